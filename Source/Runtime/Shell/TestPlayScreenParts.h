// Pieces shared by the test-play screens: the screen's measures, the font
// they use, darkened rectangles, coloured text and the poll of their waits.
#pragma once

#include <cstdint>
#include <string>

namespace GameRuntime {

class Game_FrameClock;
class TextGraphics;

namespace testplay {

struct ScreenMeasures {
  std::int32_t width = 0;   // W, drawing pixels
  std::int32_t height = 0;  // H
  std::int32_t scale = 1;   // pixel magnification, 1 or 2
  std::int32_t chip = 32;   // tile size of the game
};
ScreenMeasures Measure();

// The default font as the screens draw: the catalogue's face for the
// debug screens, size 11, type 2, thickness 5.
void UseScreenFont(TextGraphics& calls);
// A black rectangle drawn with alpha blending at `alpha`; blending is off
// again afterwards.
void Darken(TextGraphics& calls, std::int32_t alpha, std::int32_t x1, std::int32_t y1, std::int32_t x2,
            std::int32_t y2);
// `text` with the default font.
void Write(TextGraphics& calls, std::int32_t x, std::int32_t y, const std::string& text, int red, int green, int blue);
// A rectangle in (red, green, blue), filled or as an outline.
void Box(TextGraphics& calls, std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2, int red, int green,
         int blue, bool filled);

// One message pass of a modal wait: true when the program is to end, after
// setting the game mode to quit.
bool QuitRequested(Game_FrameClock& clock);
// Deletes the background and gives the default font the message font size
// back (the face, type and thickness stay).
void CloseScreen(TextGraphics& calls, int background);
// Notes the background of the list that is open, for as long as it lives:
// also a list left at once because the program is to end lets go of it.
class OpenBackground {
 public:
  explicit OpenBackground(int background);
  ~OpenBackground();
  OpenBackground(const OpenBackground&) = delete;
  OpenBackground& operator=(const OpenBackground&) = delete;
};

// The kept page and shift of the two lists back to 0.
void ResetPictureListPage();
void ResetVariableListShift();

}  // namespace testplay
}  // namespace GameRuntime
