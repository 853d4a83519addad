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
