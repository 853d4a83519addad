/*
 * Gives the test-play screens their measures, drawing calls, quit poll and clean-up. A modal list
 * measures the screen, notes its background in an OpenBackground, sets the font, draws, polls
 * QuitRequested while it waits and ends with CloseScreen. The noted handle is file state that
 * OpenDebugListBackground reads from outside the testplay namespace.
 */
#include "Runtime/Shell/TestPlayScreenParts.h"

#include "Runtime/Catalog/MessageCatalog.h"
#include "Runtime/Data/BasicSettings.h"
#include "Runtime/Map/GameMap.h"
#include "Runtime/Map/RunState.h"
#include "Runtime/Map/SystemState.h"
#include "Runtime/Picture/TextGraphics.h"
#include "Runtime/Shell/FrameTiming.h"
#include "Runtime/Shell/GameMain.h"
#include "Runtime/Shell/TestPlayScreens.h"

namespace GameRuntime::testplay {

namespace {
// The library's handle of its default font.
constexpr int kDefaultFont = -2;
}  // namespace

ScreenMeasures Measure() {
  ScreenMeasures screen;
  screen.width = g_Shell.windowWidth;
  screen.height = g_Shell.windowHeight;
  // A magnification of 0 or below becomes 1, because the variable list divides the screen width by
  // it.
  screen.scale = PixelScale > 0 ? PixelScale : 1;
  screen.chip = MapChipSize();
  return screen;
}

void UseScreenFont(TextGraphics& calls) {
  calls.SetDefaultFontFace(LocalizeMessage(u"Meiryo"), -1);
  calls.SetDefaultFontSize(11);
  calls.SetDefaultFontType(2);
  calls.SetDefaultFontThickness(5);
}

// Ends in blend mode 0 at 255 whatever was set before, so a caller with its own blend mode must
// set it again.
void Darken(TextGraphics& calls, std::int32_t alpha, std::int32_t x1, std::int32_t y1, std::int32_t x2,
            std::int32_t y2) {
  calls.SetBlendMode(1, alpha);
  calls.DrawRect(x1, y1, x2, y2, calls.MakeColor(0, 0, 0), 1);
  calls.SetBlendMode(0, 255);
}

void Write(TextGraphics& calls, std::int32_t x, std::int32_t y, const std::string& text, int red, int green,
           int blue) {
  calls.DrawText(x, y, text, calls.MakeColor(red, green, blue), kDefaultFont, 0);
}

void Box(TextGraphics& calls, std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2, int red, int green,
         int blue, bool filled) {
  calls.DrawRect(x1, y1, x2, y2, calls.MakeColor(red, green, blue), filled ? 1 : 0);
}

bool QuitRequested(Game_FrameClock& clock) {
  if (clock.PumpMessages() == 0) return false;
  RunState().mode = kGameModeQuit;
  return true;
}

// A background of -1 means there is no graph to delete. The size comes from the live system state,
// not from a value kept when the screen opened.
void CloseScreen(TextGraphics& calls, int background) {
  if (background != -1) calls.DeleteGraph(background);
  calls.SetDefaultFontSize(LiveSystemState().values[kEvMessageFontSize]);
}

namespace {
int g_OpenBackground = -1;
}  // namespace

// Only notes the handle; deleting the graph is left to CloseScreen. The destructor writes -1, not
// the earlier value, so two of these must not overlap.
OpenBackground::OpenBackground(int background) { g_OpenBackground = background; }
OpenBackground::~OpenBackground() { g_OpenBackground = -1; }

}  // namespace GameRuntime::testplay

namespace GameRuntime {

std::int32_t OpenDebugListBackground() { return testplay::g_OpenBackground; }

}  // namespace GameRuntime
