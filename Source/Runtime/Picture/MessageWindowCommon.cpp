/*
 * Holds the screen measures, the reveal step with its end test and the dismiss test; the reveal's
 * state lives in the text box passed in, so nothing is kept here.
 */
#include "Runtime/Picture/MessageWindowCommon.h"

#include <algorithm>
#include <cmath>

#include "Runtime/Data/BasicSettings.h"
#include "Runtime/Map/SystemState.h"
#include "Runtime/Shell/FrameTiming.h"
#include "Runtime/Shell/GameInput.h"
#include "Runtime/Shell/GameMain.h"

namespace GameRuntime {

// DrawPicture's helpers divide by this result, so it must not be zero.
std::int32_t WindowMagnification() { return PixelScale > 0 ? PixelScale : 1; }

std::int32_t DeviceScreenWidth() {
  return g_Shell.windowWidth > 0 ? g_Shell.windowWidth : GameBasicSettings().ScreenWidth() * WindowMagnification();
}

std::int32_t DeviceScreenHeight() {
  return g_Shell.windowHeight > 0 ? g_Shell.windowHeight : GameBasicSettings().ScreenHeight() * WindowMagnification();
}

void AdvanceReveal(Game_TextBox& box) {
  const std::int32_t frames = FrameTiming().framesPerUpdate;
  box.previousRevealed = box.revealed;
  // Speed counts units per 30 frames: speed 15 over 2 frames adds 1.0. This test precedes the
  // countdown below, so the update that ends a frame wait still reveals nothing.
  if (box.keyWait == 0 && box.frameWaitCounter <= 0)
    box.revealed = std::min(kRevealLimit, box.revealed + frames * box.speed / 30.0);
  if (box.frameWaitCounter >= 1) box.frameWaitCounter -= frames;
}

bool StillRevealing(const Game_TextBox& box) {
  return std::floor(box.revealed) + box.uncountedBytes < static_cast<double>(box.workingText.size());
}

bool WindowDismissPressed() {
  const Game_InputState& input = InputState();
  return input.confirmPressed != 0 || input.cancelPressed != 0 ||
         (LiveSystemState().values[kWindowMouseInputValue] == 1 && input.mousePressed[0] != 0);
}

}  // namespace GameRuntime
