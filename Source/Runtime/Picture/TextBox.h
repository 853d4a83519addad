// Game_TextBox: the state the message renderer carries from frame to frame
// while one text is laid out and revealed. The message and choice windows are
// text boxes with fields of their own, and each picture record carries one
// for string pictures. A plain value: the renderer and the owners read and
// write the fields directly, and copies are member-wise.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace GameRuntime {

struct Game_TextBox {
  // The empty state: pen, counters and slot 0, size 24, speed 240, pixel
  // unit 1, the colour table to be built, no edge or shadow colour, and the
  // ruby size of the live system state.
  Game_TextBox();

  // The copy of `sourceText` that a layout pass walks byte by byte.
  std::string workingText;
  // What the owner wants shown (UTF-8 with control sequences); owners write
  // only this field.
  std::string sourceText;
  // `sourceText` as last prepared. The renderer prepares anew when the two
  // differ or workingText is empty; owners clear this to force it.
  std::string previousSourceText;
  // Screen position of pen (0, 0).
  float originX = 0.0f;
  float originY = 0.0f;
  // Layout state of a pass, in pen units.
  std::int32_t penX = 0;
  std::int32_t penY = 0;
  std::int32_t lineIndex = 0;
  std::int32_t position = 0;  // byte index into workingText
  std::int32_t colorIndex = 0;
  std::int32_t fontSize = 24;  // text units
  std::int32_t edgeSize = 0;   // 0-9
  // Reveal units per second and units shown so far.
  double speed = 240.0;
  double revealed = 0.0;
  double previousRevealed = 0.0;
  std::uint8_t instant = 0;  // a preparation reveals everything at once
  // Per line, from the last measuring pass. A zero height means an empty
  // line, which the choice window reads as a disabled option.
  std::vector<std::int32_t> lineWidths;  // text units
  std::vector<std::int32_t> lineTops;    // text units
  std::vector<std::int32_t> lineHeights;
  std::vector<std::int32_t> linePenWidths;  // pen units
  std::int32_t fontSlot = 0;                // 0-3
  std::uint8_t choiceLayout = 0;
  std::uint8_t keyWait = 0;  // reveal stops until the owner clears it
  std::uint8_t closeAtEnd = 0;
  std::int32_t frameWaitPosition = 0;
  std::int32_t frameWaitCounter = 0;
  std::int32_t keyWaitPosition = 0;
  std::int32_t widestLine = 0;     // text units
  std::int32_t widestPenLine = 0;  // pen units
  // Bytes of workingText that are not reveal units (control sequences and
  // the second bytes of wide characters).
  std::int32_t uncountedBytes = 0;
  // Text units times this, halved, give pen units.
  std::int32_t pixelUnit = 1;
  std::uint8_t colorTableDirty = 1;
  std::int32_t edgeColorIndex = -1;  // -1 black
  std::int32_t shadowColorIndex = -1;
  std::vector<std::uint32_t> colorTable;  // screen colours of system database type 12
  std::int32_t rubyFontSize = 0;

  // Fully shown once the revealed units and the uncounted bytes cover the
  // working text.
  bool FullyRevealed() const { return revealed + uncountedBytes >= static_cast<double>(workingText.size()); }
};

}  // namespace GameRuntime
