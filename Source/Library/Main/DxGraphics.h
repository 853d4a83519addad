// The graphics front end's global draw settings.
//
// Only the fields that the finished subsystems read are present so far; the
// record grows here, field by field, as the front end is built.
#pragma once

#include <cstdint>

#include "DxGraphicsSystem.h"

namespace GameLib {

struct GraphicsDrawStateRecord {
  // Non-zero: the model layer keeps its frame and bone matrices as
  // Matrix3x4D instead of Matrix3x4F. Off unless set; a reset of the draw
  // state keeps it.
  std::int32_t modelMatrixDoublePrecision = 0;
};

// The one draw-state record of the library.
inline GraphicsDrawStateRecord GraphicsDrawState{};

// ---- Set-up state read by the on-screen log -----------------------------------------
// Minimal form until the graphics system is built: nothing sets it up yet.

struct GraphicsSetupStateRecord {
  std::int32_t setUp = 0;         // the graphics system is set up
  std::int32_t hardwareMode = 0;  // drawing goes to a device of a back end
  std::int32_t apiSelector = 0;   // 1 Direct3D 9, 2 Direct3D 11
  void* deviceObject = nullptr;   // the device-side object of the Direct3D 9 back end
};

inline GraphicsSetupStateRecord GraphicsSetupState{};

// The device-side object kept by the graphics layer; null when none.
inline void* Graphics_GetDirectDraw7() { return GraphicsSetupState.deviceObject; }

// The screen size set for the graphics mode; 640 x 480 when unset.
inline void GetMainScreenSize(int* width, int* height) {
  const bool set = ScreenModeSettings.screenWidth > 0 && ScreenModeSettings.screenHeight > 0;
  if (width != nullptr) *width = set ? ScreenModeSettings.screenWidth : 640;
  if (height != nullptr) *height = set ? ScreenModeSettings.screenHeight : 480;
}

}  // namespace GameLib

// ---- What the window layer asks of the graphics front end ------------------------------------
// Minimal forms until the screen and device code is built: no device exists,
// the screen is presented by nobody yet, and the counters let tests see
// which of these the window layer called.

namespace GameLib {

struct GraphicsWindowLinkRecord {
  std::int32_t fullscreenResolutionMode = 0;  // in effect: 0 desktop-size window, 1 to 3 real mode changes
  std::int32_t displayChosen = 0;             // a display index was chosen
  std::int32_t displayIndex = 0;
  std::int32_t startupOrFlipInProgress = 0;   // graphics start-up or a screen flip is under way
  std::int32_t backgroundColorSet = 0;
  std::uint8_t backgroundRed = 0;
  std::uint8_t backgroundGreen = 0;
  std::uint8_t backgroundBlue = 0;
  std::int32_t drawTarget = -2;               // a graph handle; -2 and -4 name the two screens (back, front)
  std::int32_t maskScreenEnabled = 0;
  std::int32_t vsyncWait = 1;
  std::int32_t restoreCallbackSet = 0;
  std::int32_t emulate320x240 = 0;
  std::int32_t chosenModeWidth = 0;           // the full-screen display mode chosen
  std::int32_t chosenModeHeight = 0;
  // Calls seen, for tests.
  std::int32_t deviceLostChecks = 0;
  std::int32_t restores = 0;
  std::int32_t deviceReleases = 0;
  std::int32_t redraws = 0;
};

inline GraphicsWindowLinkRecord GraphicsWindowLink{};

int IsWindowedMode();

inline int GetEffectiveFullscreenScalingMode() { return GraphicsWindowLink.fullscreenResolutionMode; }
inline int IsExclusiveFullScreen() { return IsWindowedMode() == 0 && GetEffectiveFullscreenScalingMode() != 0 ? 1 : 0; }
inline void GetMainScreenSizeAndBits(int* width, int* height, int* bits) {
  GetMainScreenSize(width, height);
  if (bits != nullptr) *bits = GetScreenColorBits();
}
inline int Graphics_CheckDeviceLost() {
  ++GraphicsWindowLink.deviceLostChecks;
  return 0;
}
inline int Graphics_RestoreAfterDeviceLoss() {
  ++GraphicsWindowLink.restores;
  return 0;
}
inline int Graphics_ReleaseDeviceObjects() {
  ++GraphicsWindowLink.deviceReleases;
  return 0;
}
inline int Graphics_RedrawWindow() {
  ++GraphicsWindowLink.redraws;
  return 0;
}
inline int GetDrawTargetHandle() { return GraphicsWindowLink.drawTarget; }
inline int IsMaskScreenEnabled() { return GraphicsWindowLink.maskScreenEnabled; }
inline int EnableMaskScreen(int flag) {
  GraphicsWindowLink.maskScreenEnabled = flag;
  return 0;
}
inline int HasGraphRestoreCallback() { return GraphicsWindowLink.restoreCallbackSet; }
inline int GetVSyncWait() { return GraphicsWindowLink.vsyncWait; }
inline int SetVSyncWait(int flag) {
  GraphicsWindowLink.vsyncWait = flag;
  return 0;
}
// Full-screen window coordinates to drawing coordinates: one to one until
// the scaled full-screen modes are built.
inline int ConvertWindowToScreenPos(int x, int y, int* outX, int* outY) {
  if (outX != nullptr) *outX = x;
  if (outY != nullptr) *outY = y;
  return 0;
}
// Chooses the full-screen display mode: the drawing size until display modes are chosen.
inline int Graphics_SelectDisplayMode() {
  GetMainScreenSize(&GraphicsWindowLink.chosenModeWidth, &GraphicsWindowLink.chosenModeHeight);
  return 0;
}

}  // namespace GameLib
