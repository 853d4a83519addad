// The graphics system's flags and screen-mode settings that the image and
// colour code reads. Only the fields read so far are present; the records
// grow here as the graphics front end is built.
#pragma once

#include <cstdint>

namespace GameLib {

struct GraphicsSystemFlagsRecord {
  // Non-zero while a Direct3D device draws.
  std::int32_t deviceInUse = 0;
  // Software renderer asked for before start-up, and in use.
  std::int32_t softwareOnlyRequested = 0;
  std::int32_t softwareDrawing = 0;
};

struct ScreenModeSettingsRecord {
  std::int32_t screenWidth = 0;
  std::int32_t screenHeight = 0;
  // 0 until set.
  std::int32_t colorBits = 0;
  std::int32_t refreshRate = 0;
};

inline GraphicsSystemFlagsRecord GraphicsSystemFlags{};
inline ScreenModeSettingsRecord ScreenModeSettings{};

// The screen colour depth: 8, 16 or 32; 16 while none is set.
inline int GetScreenColorBits() { return ScreenModeSettings.colorBits == 0 ? 16 : ScreenModeSettings.colorBits; }

// 1 when drawing goes to a Direct3D device.
inline int Graphics_IsDeviceDrawing() {
  return GraphicsSystemFlags.deviceInUse != 0 && GraphicsSystemFlags.softwareDrawing == 0 ? 1 : 0;
}

// Test support: both records back to their start values.
inline void Graphics_ResetSystemStateForTests() {
  GraphicsSystemFlags = GraphicsSystemFlagsRecord{};
  ScreenModeSettings = ScreenModeSettingsRecord{};
}

}  // namespace GameLib
