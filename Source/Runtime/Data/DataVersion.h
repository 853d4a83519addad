// The behaviour switches chosen by the data version of the basic settings.
//
// Games made with older editors keep the text layout, window and picture
// behaviour they were made with: each switch below takes its newer form
// from a fixed data version on. Every switch lives in the one table of
// DataVersion.cpp, so a threshold is written once and the code that asks
// names what changes, not a number.
#pragma once

#include <cstdint>

namespace GameRuntime {

enum class DataVersionRule : std::int32_t {
  // Text layout: a line's height starts at the font size before its first
  // character, an empty line advances by it, and moves and positions no
  // longer count as placed characters.
  LineStartsAtFontSize,
  // Text layout: a vertical position resets the running line height, and
  // message font sizes are no longer capped at 80 / 128.
  PositionResetsLineHeight,
  // Text: rotation of drawn text, the newer ruby reveal accounting and the
  // ruby head counting as uncounted bytes.
  RotatedTextAndRubyReveal,
  // Choice window: frame, cursor and mouse rectangles from the margin
  // values (engine values 26 and 27, which older data keeps at -999 and
  // cannot set), content size without the 26 extra pixels.
  ChoiceWindowMargins,
  // Pictures: rotation with separate x and y zoom about the cell centre.
  PictureRotationPerAxis,
  // Pictures: the mouse-over test follows rotation and free transforms.
  PictureMouseOverRotated,
  // Pictures numbered below 0 take the screen tone into their tint.
  NegativePicturesTakeScreenTone,
  // A free-form show sets angle 0 and zoom 100 whatever it is given.
  FreeFormShowsUnrotated,
  // The message window opens after the wait its own command recorded.
  MessageOpenDelayFromCommand,
  // Reading a row of the variable database past its end no longer adds
  // rows.
  VariableDbReadsDoNotGrow,
  // Keyboard text input of events: Escape ends an input only where
  // cancelling is allowed (older data ends every input with it).
  TextInputEscapeNeedsCancel,
  // Keyboard text input of events: the length asked for counts UTF-8 bytes
  // of UTF-8 data as it is (older data, and data in other code pages, get
  // half as much again).
  TextInputLengthAsGiven,
};

// The first data version with the newer behaviour of `rule`.
std::int32_t FirstDataVersionOf(DataVersionRule rule);

// True when data of `version` gets the newer behaviour of `rule`.
bool DataVersionFollows(DataVersionRule rule, std::int32_t version);
// The same for the loaded game (the basic settings' data version).
bool DataVersionFollows(DataVersionRule rule);

}  // namespace GameRuntime
