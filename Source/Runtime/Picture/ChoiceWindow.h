// The choice window lists up to ten options, one per line. Around them it
// stretches a 3 x 3 skin whose opacity rises over a few frames; a second
// 3 x 3 skin, animated and throbbing in opacity, marks the option under
// the cursor. The vertical keys step through the options (wrapping round,
// passing over lines without a character). Confirm, cancel, two extra keys
// or a click end it with a system sound, and the waiting interpreter finds
// the option's index plus 2 in the branch result it named. Under a message
// the window holds back until the message has come out in full, and it
// takes the message down when it closes.
//
// Positions are game pixels; drawing multiplies them by the magnification.
// The scene owns the one instance; it runs ahead of the message window in
// each frame and is drawn over it. Game thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Runtime/Picture/TextBox.h"

namespace GameRuntime {

class Game_Interpreter;

class Game_ChoiceWindow : public Game_TextBox {
 public:
  // Lays its text out as choices; LoadImages loads the window's images.
  Game_ChoiceWindow();
  ~Game_ChoiceWindow();
  Game_ChoiceWindow(const Game_ChoiceWindow&) = delete;
  Game_ChoiceWindow& operator=(const Game_ChoiceWindow&) = delete;

  // Loads both skins again from the window-image rows 1 and 2 (row 2's
  // second cell counts the cursor's animation frames), cut into 3 x 3
  // cells per animation frame. Run at start-up, after a data reload and
  // when the device has been lost.
  void LoadImages();
  // Deletes every frame and cursor graph.
  void ReleaseImages();
  // Once per frame, before the message window.
  void Update();
  // Once per drawn frame, after the message window; draws only while the
  // window is shown.
  void Draw();
  // Closes the window and delivers the chosen index (plus 2) to the
  // waiting interpreter, if any.
  void Reset();

  // Plays a system sound effect; the sound manager's unless replaced (tests
  // record the sounds through it).
  std::function<void(std::int32_t)> playSound;

  // The frame is drawn for this choice; engine value 14 sets it when a
  // choice opens (values other than 0 and 1 keep the last setting).
  std::int32_t frameShown = 0;
  std::uint8_t open = 0;
  // [0] the whole image, then the cells row by row; the cursor's frame f
  // uses cells 9f + 1 to 9f + 9.
  std::vector<std::int32_t> frameCells;
  std::vector<std::int32_t> cursorCells;
  std::int32_t frameCellWidth = 0;
  std::int32_t cursorCellWidth = 0;
  std::int32_t frameCellHeight = 0;
  std::int32_t cursorCellHeight = 0;
  std::int32_t cursorFrames = 1;
  std::int32_t cursorCounter = 0;
  std::int32_t cursorImage = -1;
  std::int32_t frameAlpha = 0;  // 0-255
  std::int32_t pulsePhase = 0;
  std::int32_t pulseValue = 0;  // 185-255 once updated
  std::int32_t chosen = 0;
  std::int32_t active = 0;  // 1 while the window is shown
  std::int32_t windowX = 0;
  std::int32_t windowY = 0;
  std::int32_t contentWidth = 0;
  std::int32_t contentHeight = 0;
  std::int32_t openDelay = 0;
  std::uint8_t frameLoaded = 0;
  std::uint8_t cursorLoaded = 0;

  // A rectangle in game pixels.
  struct Rect {
    std::int32_t left = 0, top = 0, right = 0, bottom = 0;
  };
  // Where the frame is drawn.
  Rect FrameRect() const;
  // Where the cursor sits on option `line`; the mouse picks an option
  // inside the same rectangle.
  Rect OptionRect(std::int32_t line) const;
  // An option whose line holds no character cannot be chosen.
  bool OptionEnabled(std::int32_t option) const;

 private:
  void Open();
  void Move(std::int32_t step);
  void DrawNineSlice(const std::vector<std::int32_t>& cells, std::size_t first, std::int32_t cellWidth,
                     std::int32_t cellHeight, const Rect& rect) const;
};

// The choice command's hand-over: the window opens with `options` (at most
// 10 are taken) on its next update, and `waiting` waits (its waitMessage)
// until the choice ends; its branch result `resultSlot` then holds the
// chosen index plus 2, cancelValue plus 2 on cancel, 100 and 101 for the
// extra keys. `cancelValue` -1 forbids cancelling; `flags` as in
// Game_MessageExchange::choiceFlags. `choiceCount` is how many options
// can be chosen (at most 10), -1 for one per option. When every option is
// empty nothing opens: the slot gets cancelValue plus 2 at once, nobody
// waits, and the result is false.
bool OpenChoices(const std::vector<std::string>& options, std::int32_t cancelValue, std::int32_t flags,
                 Game_Interpreter& waiting, std::int32_t resultSlot, std::int32_t choiceCount = -1);

}  // namespace GameRuntime
