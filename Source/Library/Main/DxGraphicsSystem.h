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
  // How the back end takes a new screen mode: in place (1), by rebuilding
  // its device without a restart (1), or, with both 0, by a full restart of
  // the graphics.
  std::int32_t modeChangeInPlace = 0;
  std::int32_t modeChangeRebuild = 0;
  // Device draw calls made since the counter was last cleared.
  std::uint64_t frameDrawCalls = 0;
};

// One display mode: size, colour bits and refresh rate.
struct ScreenDisplayMode {
  std::int32_t width;
  std::int32_t height;
  std::int32_t colorBits;
  std::int32_t refreshRate;
};

struct ScreenModeSettingsRecord {
  // The screen size in effect.
  std::int32_t screenWidth = 0;
  std::int32_t screenHeight = 0;
  // 0 until set.
  std::int32_t colorBits = 0;
  std::int32_t refreshRate = 0;
  // A 32-bit display mode may stand in for a 16-bit one.
  std::int32_t use32BitFor16Bit = 0;
  // The main screen size as set (0 stands for 640 x 480).
  std::int32_t mainWidth = 0;
  std::int32_t mainHeight = 0;
  std::int32_t emulate320x240 = 0;
  // How full-screen play scales (requested, and what was settled on):
  // 0 a window as large as the desktop; 1 the same if the desktop is big
  // enough, otherwise like 3; 2 a display mode n times the screen's size;
  // 3 the biggest display mode, the screen fitted in with its aspect kept.
  std::int32_t scalingModeAsked = 0;
  std::int32_t scalingModeInEffect = 0;
  std::int32_t scaleFilter = 0;
  std::int32_t scaleFilterSecond = 0;
  ScreenDisplayMode chosenMode{};
  // Where the scaled screen lies on the display, and the back end's offset
  // of the screen inside the window.
  std::int32_t destLeft = 0, destTop = 0, destRight = 0, destBottom = 0;
  std::int32_t screenOffsetX = 0, screenOffsetY = 0;
  std::int32_t changingMode = 0;
  std::int32_t displayChosen = 0;
  std::int32_t displayIndex = 0;
};

inline GraphicsSystemFlagsRecord GraphicsSystemFlags{};
inline ScreenModeSettingsRecord ScreenModeSettings{};

// The screen colour depth: 8, 16 or 32; 16 while none is set.
inline int GetScreenColorBits() { return ScreenModeSettings.colorBits == 0 ? 16 : ScreenModeSettings.colorBits; }

// 1 when drawing goes to a Direct3D device.
inline int Graphics_IsDeviceDrawing() {
  return GraphicsSystemFlags.deviceInUse != 0 && GraphicsSystemFlags.softwareDrawing == 0 ? 1 : 0;
}

// The renderer query of the library's users: before the graphics start,
// 1 unless software rendering was asked for; afterwards as
// Graphics_IsDeviceDrawing. The drawing code asks the latter.
int IsHardwareRendering();

// The device's largest texture side.
inline int Graphics_MaxTextureSize() {
  return GraphicsSystemFlags.maxTextureSize > 0 ? GraphicsSystemFlags.maxTextureSize : 4096;
}

// Render targets bound at once.
inline int Graphics_MaxRenderTargets() {
  return GraphicsSystemFlags.maxRenderTargets > 0 ? GraphicsSystemFlags.maxRenderTargets : 1;
}

// The screen flip: presents the front screen through the back end. -1
// while the library does not run or after a quit request.
int FlipScreenBase();

// Test support: both records back to their start values.
inline void Graphics_ResetSystemStateForTests() {
  GraphicsSystemFlags = GraphicsSystemFlagsRecord{};
  ScreenModeSettings = ScreenModeSettingsRecord{};
}

}  // namespace GameLib
