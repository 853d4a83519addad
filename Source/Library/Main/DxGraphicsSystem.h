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

  // Device capabilities, filled by the back end when it starts.
  // Largest texture side the device takes (0 = unknown: 4096 is assumed).
  std::int32_t maxTextureSize = 0;
  // 0: texture sides must be powers of two; 1: any size; 2: any size under
  // conditions the back end meets for plain 2-D textures.
  std::int32_t textureSizeRule = 0;
  // Textures must be square.
  std::int32_t squareTexturesOnly = 0;
  // The device's viewport y axis points up (always, or on render targets).
  std::int32_t viewportUpsideDown = 0;
  std::int32_t renderTargetViewportUpsideDown = 0;
  // Render targets bound at once (0 = 1).
  std::int32_t maxRenderTargets = 0;
  // The device runs user shaders.
  std::int32_t shadersAvailable = 0;
  // How packed vertex colours lay out their channels. 1: as an A8R8G8B8
  // word, blue lowest. 0: red and blue trade places, which Direct3D 11 wants
  // at its 9_x feature levels. The device start-up sets it.
  std::int32_t vertexColorOrder = 0;
  // Set while the graphics system shuts down.
  std::int32_t shuttingDown = 0;
  // The program's graph-restore function; null until the start-up stores
  // the built-in reloader.
  void (*graphRestore)() = nullptr;
  // The device cannot subtract: blend mode 3 is emulated.
  std::int32_t addBlendOnly = 0;
  // Integer draws are shifted by half a pixel on this device.
  std::int32_t halfPixelShift = 0;
  // Performance-counter values of the last and the previous flip.
  std::uint64_t lastFlipTime = 0;
  std::uint64_t previousFlipTime = 0;
};

struct ScreenModeSettingsRecord {
  std::int32_t screenWidth = 0;
  std::int32_t screenHeight = 0;
  // 0 until set.
  std::int32_t colorBits = 0;
  std::int32_t refreshRate = 0;
  // A 32-bit display mode may stand in for a 16-bit one.
  std::int32_t use32BitFor16Bit = 0;
};

inline GraphicsSystemFlagsRecord GraphicsSystemFlags{};
inline ScreenModeSettingsRecord ScreenModeSettings{};

// The screen colour depth: 8, 16 or 32; 16 while none is set.
inline int GetScreenColorBits() { return ScreenModeSettings.colorBits == 0 ? 16 : ScreenModeSettings.colorBits; }

// Minimal: stores the screen mode (colour bits 8, 16 or 32, 0 standing for
// 16) for the next start of the graphics; changing the mode of running
// graphics comes with the screen module. -1 for bad values.
inline int ConfigureScreenMode(int width, int height, int colorBits, int refreshRate) {
  if (width <= 0 || height <= 0 || (colorBits != 0 && colorBits != 8 && colorBits != 16 && colorBits != 32)) return -1;
  ScreenModeSettings.screenWidth = width;
  ScreenModeSettings.screenHeight = height;
  ScreenModeSettings.colorBits = colorBits == 0 ? 16 : colorBits;
  ScreenModeSettings.refreshRate = refreshRate;
  return 0;
}

// 1 when drawing goes to a Direct3D device.
inline int Graphics_IsDeviceDrawing() {
  return GraphicsSystemFlags.deviceInUse != 0 && GraphicsSystemFlags.softwareDrawing == 0 ? 1 : 0;
}

// 1 when drawing goes to a device (the name the drawing code uses).
inline int IsHardwareRendering() { return Graphics_IsDeviceDrawing(); }

// The device's largest texture side.
inline int Graphics_MaxTextureSize() {
  return GraphicsSystemFlags.maxTextureSize > 0 ? GraphicsSystemFlags.maxTextureSize : 4096;
}

// Render targets bound at once.
inline int Graphics_MaxRenderTargets() {
  return GraphicsSystemFlags.maxRenderTargets > 0 ? GraphicsSystemFlags.maxRenderTargets : 1;
}

// Presents the front screen. Until the screen module is built there is no
// window surface to present to.
inline int FlipScreenBase() { return 0; }

// Test support: both records back to their start values.
inline void Graphics_ResetSystemStateForTests() {
  GraphicsSystemFlags = GraphicsSystemFlagsRecord{};
  ScreenModeSettings = ScreenModeSettingsRecord{};
}

}  // namespace GameLib
