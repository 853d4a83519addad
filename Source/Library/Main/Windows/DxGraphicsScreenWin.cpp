// The screen module. It keeps the screen size, depth and rate and changes
// them at run time (in place, through a device rebuild, or by restarting
// the graphics, which falls back to 640 x 480 when a mode will not start);
// it picks the display mode used full screen, maps mouse positions between
// the window and the scaled screen, and shows each finished frame.
//
// The flip ends in the back end's present; the software one is in
// DxGraphicsScreenRestoreWin.cpp.
#include <cstring>
#include <iterator>

#include "DxBaseImage.h"
#include "DxFont.h"
#include "DxGraphics.h"
#include "DxGraphicsBackend.h"
#include "DxGraphicsDispatch.h"
#include "DxLog.h"
#include "DxMath.h"
#include "DxMemImgShape.h"
#include "DxSoftImage.h"
#include "DxSystem.h"
#include "Windows/DxDisplayWin.h"
#include "Windows/DxWinAPI.h"
#include "Windows/DxWindow.h"

namespace GameLib {

namespace {

constexpr ScreenDisplayMode kNoMode{-1, -1, -1, -1};

// The display the screen module works on: the chosen one, else the default.
const DisplayInfo* DisplayInUse() {
  if (Graphics_CollectDisplayInfo() < 0 || DisplayTable.displays == nullptr || DisplayTable.count <= 0) return nullptr;
  return &DisplayTable.displays[GetDisplayInUseIndex()];
}

// Without a display table, the desktop comes from GetSystemMetrics and the
// depth and refresh rate from GetDeviceCaps on the screen's context.
ScreenDisplayMode SystemDesktopMode() {
  WinAPI_EnsureLoaded();
  ScreenDisplayMode mode{640, 480, 32, 60};
  if (WinAPIData.GetSystemMetricsFunc != nullptr) {
    mode.width = WinAPIData.GetSystemMetricsFunc(standin::SM_CXSCREEN);
    mode.height = WinAPIData.GetSystemMetricsFunc(standin::SM_CYSCREEN);
  }
  if (WinAPIData.GetDCFunc != nullptr && WinAPIData.GetDeviceCapsFunc != nullptr) {
    standin::HDC dc = WinAPIData.GetDCFunc(nullptr);
    if (dc != nullptr) {
      mode.colorBits = WinAPIData.GetDeviceCapsFunc(dc, standin::BITSPIXEL);
      mode.refreshRate = WinAPIData.GetDeviceCapsFunc(dc, standin::VREFRESH);
      if (WinAPIData.ReleaseDCFunc != nullptr) WinAPIData.ReleaseDCFunc(nullptr, dc);
    }
  }
  return mode;
}

ScreenDisplayMode DesktopMode(const DisplayInfo* display) {
  if (display == nullptr) return SystemDesktopMode();
  return ScreenDisplayMode{display->desktopWidth, display->desktopHeight, display->colorBits, display->refreshRate};
}

void ScreenSizeOrDefault(int* width, int* height) {
  *width = ScreenModeSettings.screenWidth > 0 ? ScreenModeSettings.screenWidth : 640;
  *height = ScreenModeSettings.screenHeight > 0 ? ScreenModeSettings.screenHeight : 480;
}

std::int64_t Area(const DisplayModeRecord& mode) {
  return static_cast<std::int64_t>(mode.width) * static_cast<std::int64_t>(mode.height);
}

// The largest mode of the display for scaling the screen into it.
ScreenDisplayMode LargestMode(const DisplayInfo* display, int bits, int rate) {
  if (display == nullptr) return kNoMode;
  int a = -1;  // largest with the bits and the rate
  int b = -1;  // largest of all
  int c = -1;  // largest with the bits
  for (int i = 0; i < display->modeCount; ++i) {
    const DisplayModeRecord& m = display->modes[i];
    const bool bitsMatch = m.colorBits == bits;
    if (bitsMatch && (rate == 0 || m.refreshRate == rate) && (a < 0 || Area(m) > Area(display->modes[a]))) a = i;
    if (b < 0 || Area(m) > Area(display->modes[b])) b = i;
    if (bitsMatch && (c < 0 || Area(m) > Area(display->modes[c]))) c = i;
  }
  int pick = c;
  if (b >= 0 && (c < 0 || Area(display->modes[b]) > Area(display->modes[c])))
    pick = a >= 0 && Area(display->modes[b]) <= Area(display->modes[a]) ? a : b;
  if (pick < 0 || pick >= display->modeCount) return kNoMode;
  const DisplayModeRecord& m = display->modes[pick];
  return ScreenDisplayMode{m.width, m.height, m.colorBits, m.refreshRate};
}

// Mode 2: the mode whose size is the smallest integer multiple of the
// screen. Returns the scaling mode that results (2 for an exact fit in the
// screen's bits and rate, else 3), or 0 when no mode is a multiple.
int MultipleMode(const DisplayInfo* display, int width, int height, int bits, int rate, ScreenDisplayMode* out) {
  if (display == nullptr) return 0;
  int best[3] = {-1, -1, -1};  // bits and rate, bits, any
  int factor[3] = {0, 0, 0};
  for (int i = 0; i < display->modeCount; ++i) {
    const DisplayModeRecord& m = display->modes[i];
    if (m.width % width != 0 || m.height % height != 0) continue;
    const int k = m.width / width;
    if (k < 1 || m.height / height != k) continue;
    const bool bitsMatch = m.colorBits == bits;
    const bool rateMatch = rate == 0 || m.refreshRate == rate;
    const int kinds[3] = {bitsMatch && rateMatch, bitsMatch, 1};
    for (int kind = 0; kind < 3; ++kind)
      if (kinds[kind] != 0 && (best[kind] < 0 || k < factor[kind])) {
        best[kind] = i;
        factor[kind] = k;
      }
    if (kinds[0] != 0 && k == 1) break;
  }
  for (int kind = 0; kind < 3; ++kind) {
    if (best[kind] < 0) continue;
    const DisplayModeRecord& m = display->modes[best[kind]];
    *out = ScreenDisplayMode{m.width, m.height, m.colorBits, m.refreshRate};
    return kind == 0 && factor[kind] == 1 ? 2 : 3;
  }
  return 0;
}

// One attempt of the full restart at the given mode.
bool RestartAt(int width, int height, int bits, int rate) {
  Graphics_StoreScreenMode(width, height, bits, rate);
  // The display mode is chosen for this attempt's size.
  Graphics_TakeAskedScalingMode();
  return Graphics_Startup() == 0;
}

bool FitsDisplay(int width, int height) {
  if (Graphics_CollectDisplayInfo() < 0 || DisplayTable.count <= 0) return true;
  int maxWidth = 0;
  int maxHeight = 0;
  if (ScreenModeSettings.displayChosen != 0) {
    const DisplayInfo& d = DisplayTable.displays[GetDisplayInUseIndex()];
    maxWidth = d.width;
    maxHeight = d.height;
  } else {
    for (int i = 0; i < DisplayTable.count; ++i) {
      if (DisplayTable.displays[i].width > maxWidth) maxWidth = DisplayTable.displays[i].width;
      if (DisplayTable.displays[i].height > maxHeight) maxHeight = DisplayTable.displays[i].height;
    }
  }
  return width <= maxWidth && height <= maxHeight;
}

bool LibraryRunning() { return LibraryRunState.initialized != 0; }

// The default font's settings, kept over a restart of the graphics (which
// ends the font system and with it the default font).
struct SavedDefaultFont {
  bool saved = false;
  char16_t face[kFontFaceUnits]{};
  int size = 0, thickness = 0, type = 0, charSet = 0, edgeSize = 0, italic = 0, spacing = 0;

  void Save() {
    const int handle = DefaultFontState.handle;
    if (GraphicsSetupState.setUp == 0 || handle < 0 || IsFontHandleValid(handle) == 0) return;
    saved = GetFontHandleState(face, &size, &thickness, handle, &type, &charSet, &edgeSize, &italic,
                               kFontFaceUnits) == 0;
    spacing = GetFontHandleSpacing(handle);
  }
  // Given while the font system is down, the settings wait for its start.
  void PutBack() const {
    if (!saved) return;
    SetDefaultFontFaceW(face, charSet);
    SetDefaultFontSize(size);
    SetDefaultFontThickness(thickness);
    SetDefaultFontType(type);
    SetDefaultFontSpacing(spacing);
    // No setter of their own takes these two before the start.
    DefaultFontState.edgeSize = edgeSize;
    DefaultFontState.edgeSizeSetEarly = 1;
    DefaultFontState.italic = italic;
    DefaultFontState.italicSetEarly = 1;
  }
};

// A rebuild of the device without a restart loses every object that lives
// on it: they are deleted (fonts made again) before the device comes back.
void DeleteDeviceObjects() {
  DeleteAllGraphs();
  Handle_DeleteAll(HandleType_ShadowMap, nullptr);
  Graphics_ReleasePooledTextures();
  ReinitFontSystem();
  Handle_DeleteAll(HandleType_Mask, nullptr);
  Handle_DeleteAll(HandleType_Model, nullptr);
  Handle_DeleteAll(HandleType_ModelBase, nullptr);
  Handle_DeleteAll(HandleType_Live2DModel, nullptr);
  DeleteAllSoftImages();
  Handle_DeleteAll(HandleType_VertexBuffer, nullptr);
  Handle_DeleteAll(HandleType_IndexBuffer, nullptr);
  if (GraphicsSetupState.setUp != 0) {
    Handle_DeleteAll(HandleType_ShaderConstantBuffer, nullptr);
    Handle_DeleteAll(HandleType_Shader, nullptr);
    DeleteAllLights();
  }
}

}  // namespace

// ---- The flip ------------------------------------------------------------------------------------

namespace {

// Set while the on-screen log draws into the screen: a flip asked for from
// inside that drawing (a window repaint) does nothing.
bool drawingLogOverFrame = false;

// Draws the on-screen log over the whole screen, opaque and untinted, and
// puts the region, blend and tint back.
void DrawLogOverFrame() {
  GraphicsDrawStateRecord& d = GraphicsDrawState;
  const standin::RECT region = d.drawRegion;
  const int blendMode = d.blendMode;
  const int blendParam = d.blendParam;
  const std::uint32_t tint = d.tint;
  int width = 0;
  int height = 0;
  GetMainScreenSize(&width, &height);
  SetDrawRegion(0, 0, width, height);
  SetBlendModeAndParam(MEMIMG_BLEND_COPY, 0);
  SetDrawTintRGB(255, 255, 255);
  drawingLogOverFrame = true;
  DrawLogScreen();
  drawingLogOverFrame = false;
  SetDrawRegion(region.left, region.top, region.right, region.bottom);
  SetBlendModeAndParam(blendMode, blendParam);
  SetDrawTintRGB(static_cast<int>((tint >> 16) & 0xFF), static_cast<int>((tint >> 8) & 0xFF),
                 static_cast<int>(tint & 0xFF));
}

}  // namespace

int FlipScreenBase() {
  if (drawingLogOverFrame) return 0;
  // A flip may run inside the graphics start-up, which keeps the flag set.
  const int busyBefore = GraphicsWindowLink.startupOrFlipInProgress;
  GraphicsWindowLink.startupOrFlipInProgress = 1;
  int result = -1;
  if (LibraryRunning() && GetQuitFlag() == 0) {
    Mask_EndOpenBracket();
    if (GetLogScreenEnabled() != 0) DrawLogOverFrame();
    result = Backend_Flip();
    GraphicsSystemFlags.previousFlipTime = GraphicsSystemFlags.lastFlipTime;
    GraphicsSystemFlags.lastFlipTime = GetPerfCount();
  }
  GraphicsWindowLink.startupOrFlipInProgress = busyBefore;
  return result;
}

int PresentFrame() { return FlipScreenBase(); }

int Graphics_RedrawWindow() {
  ++GraphicsWindowLink.redraws;
  if (Graphics_IsDeviceDrawing() != 0) Backend_RefreshTargetState(1);
  return FlipScreenBase();
}

// ---- Settings -------------------------------------------------------------------------------------

void Graphics_StoreScreenMode(int width, int height, int colorBits, int refreshRate) {
  Graphics_SetMainScreenSize(width, height);
  ScreenModeSettings.refreshRate = refreshRate;
  ScreenModeSettings.colorBits = colorBits;
  MemImg_SetDefaultFormat(colorBits == 32 ? MEMIMG_FORMAT_XRGB8888 : MEMIMG_FORMAT_RGB565);
}

int Graphics_SetMainScreenSize(int width, int height) {
  ScreenModeSettings.screenWidth = width;
  ScreenModeSettings.screenHeight = height;
  ScreenModeSettings.mainWidth = width;
  ScreenModeSettings.mainHeight = height;
  // The 3-D projection takes its default aspect from the screen.
  SetProjectionScreenSize(width == 0 ? 640 : width, height == 0 ? 480 : height);
  return 0;
}

const ColorData* Graphics_GetScreenColorData(int index) {
  struct Masks {
    int bits;
    std::uint32_t red, green, blue;
  };
  static constexpr Masks kMasks[] = {
      {16, 0xF800u, 0x07E0u, 0x001Fu},
      {16, 0xF800u, 0x07C0u, 0x003Eu},
      {16, 0x7C00u, 0x03E0u, 0x001Fu},
      {32, 0x000000FFu, 0x0000FF00u, 0x00FF0000u},
      {32, 0x00FF0000u, 0x0000FF00u, 0x000000FFu},
  };
  static ColorData table[std::size(kMasks)];
  static bool built = false;
  if (index < 0 || index >= static_cast<int>(std::size(kMasks))) return nullptr;
  if (!built) {
    for (std::size_t i = 0; i < std::size(kMasks); ++i)
      ColorData_SetFromMasks(&table[i], kMasks[i].bits, kMasks[i].red, kMasks[i].green, kMasks[i].blue, 0, 0, 0, 0);
    built = true;
  }
  return &table[index];
}

int ConfigureScreenMode(int width, int height, int colorBits, int refreshRate) {
  if (ScreenModeSettings.emulate320x240 != 0) {
    width = 320;
    height = 240;
  } else if (width <= 0 || height <= 0) {
    return -1;
  }
  if (colorBits == 0) colorBits = 16;
  if (colorBits != 8 && colorBits != 16 && colorBits != 32) return -1;
  if (!LibraryRunning()) {
    Graphics_StoreScreenMode(width, height, colorBits, refreshRate);
    return 0;
  }
  const int oldWidth = ScreenModeSettings.screenWidth;
  const int oldHeight = ScreenModeSettings.screenHeight;
  const int oldBits = ScreenModeSettings.colorBits;
  const int oldRate = ScreenModeSettings.refreshRate;
  Graphics_ChangeScreenMode(width, height, colorBits, 0, refreshRate, 0);
  const ScreenModeSettingsRecord& s = ScreenModeSettings;
  if (s.screenWidth == width && s.screenHeight == height) {
    if (IsExclusiveFullScreen() != 0 || (s.colorBits == colorBits && s.refreshRate == refreshRate)) return 0;
  }
  const bool unchanged =
      s.screenWidth == oldWidth && s.screenHeight == oldHeight && s.colorBits == oldBits && s.refreshRate == oldRate;
  if (unchanged || s.screenWidth != 640 || s.screenHeight != 480) return -1;
  return IsExclusiveFullScreen() != 0 || (s.colorBits == 16 && s.refreshRate == 0) ? -2 : -1;
}

int Graphics_ChangeScreenMode(int width, int height, int colorBits, int force, int refreshRate, int forceRestart) {
  ScreenModeSettings.changingMode = 1;
  Graphics_FlushPendingDraw();
  ScreenModeSettingsRecord& s = ScreenModeSettings;
  if (width == -1) width = s.screenWidth;
  if (height == -1) height = s.screenHeight;
  if (colorBits == -1) colorBits = s.colorBits;
  if (refreshRate == -1) refreshRate = s.refreshRate;
  if (width == s.screenWidth && height == s.screenHeight && colorBits == s.colorBits && refreshRate == s.refreshRate &&
      force == 0 && forceRestart == 0) {
    s.changingMode = 0;
    return 0;
  }
  AddLogTextUTF16(u"画面モード変更処理を開始します\n");
  SavedDefaultFont defaultFont;
  defaultFont.Save();
  const int oldWidth = s.screenWidth;
  const int oldHeight = s.screenHeight;
  const int oldBits = s.colorBits;
  const int oldRate = s.refreshRate;
  if (!LibraryRunning() && LibraryRunState.starting == 0) {
    s.changingMode = 0;
    return 0;
  }
  const bool windowLike = IsWindowedMode() != 0 || s.scalingModeAsked == 0;
  if (GraphicsSystemFlags.modeChangeInPlace != 0 && forceRestart == 0) {
    if (windowLike && !FitsDisplay(width, height)) {
      s.changingMode = 0;
      return 0;
    }
    Graphics_RestoreOrChangeSystem(1, width, height, colorBits, refreshRate);
    if (GraphicsSystemFlags.deviceInUse == 0 || GraphicsSystemFlags.softwareDrawing != 0) {
      Graphics_ReleaseSoftwareScreens();
      Graphics_CreateSoftwareScreens();
    }
    if (windowLike) ApplyWindowStyle(0);
  } else if (GraphicsSystemFlags.modeChangeRebuild != 0 && forceRestart == 0) {
    DeleteDeviceObjects();
    Graphics_RestoreOrChangeSystem(1, width, height, colorBits, refreshRate);
    if (GraphicsSystemFlags.deviceInUse == 0 || GraphicsSystemFlags.softwareDrawing != 0) {
      Graphics_ReleaseSoftwareScreens();
      Graphics_CreateSoftwareScreens();
    }
    SelectDrawTarget(DX_SCREEN_FRONT);
    int w = 0;
    int h = 0;
    GetMainScreenSize(&w, &h);
    SetDrawRegion(0, 0, w, h);
    SetBlendModeAndParam(MEMIMG_BLEND_COPY, 255);
    if ((GraphicsDrawState.tint & 0xFFFFFF) != 0xFFFFFF) SetDrawTintRGB(255, 255, 255);
    if (GraphicsDrawState.samplingMode != 0) SetDrawFilterMode(0);
    SetBlendGraphParameters(-1, 0, nullptr);
  } else {
    if (GraphicsSetupState.setUp != 0) Graphics_Shutdown();
    // A failed start may have taken the font settings already: each attempt
    // gets them again.
    auto restartAt = [&](int w, int h, int bits, int rate) {
      defaultFont.PutBack();
      return RestartAt(w, h, bits, rate);
    };
    bool started = restartAt(width, height, colorBits, refreshRate);
    if (!started && width == 320 && height == 240) {
      Graphics_SetMainScreenSize(640, 480);
      EnableSmallScreenEmulation(1);
      defaultFont.PutBack();
      started = Graphics_Startup() == 0;
    }
    if (!started) started = restartAt(oldWidth, oldHeight, oldBits, oldRate);
    if (!started) started = restartAt(640, 480, 16, 0);
    if (!started) started = restartAt(640, 480, 32, 0);
    if (!started) {
      AddLogTextUTF16(u"予期せぬ画面モード変更不能現象が起きました2\n");
      s.changingMode = 0;
      return -1;
    }
    if (windowLike) ApplyWindowStyle(0);
    AddLogTextUTF16(u"画面モード変更処理は正常に終了しました\n");
    ProcessWindowMessages();
    SelectDrawTarget(GraphicsDrawState.drawTarget);
    if (Graphics_IsDeviceDrawing() != 0) {
      Graphics_RefreshShaderSelection();
      for (int slot = 1; slot < Graphics_MaxRenderTargets(); ++slot) Graphics_SetRenderTarget(slot, -1, 0, 0);
    }
    ApplyDragFileAccept();
    s.changingMode = 0;
    return 0;
  }
  AddLogTextUTF16(u"画面モード変更処理は正常に終了しました\n");
  ApplyDragFileAccept();
  s.changingMode = 0;
  return 0;
}

int EnableSmallScreenEmulation(int flag) {
  if (LibraryRunning()) return -1;
  ScreenModeSettings.emulate320x240 = flag;
  if (flag != 0) {
    ConfigureScreenMode(320, 240, ScreenModeSettings.colorBits, ScreenModeSettings.refreshRate);
    SetScreenScaleFilter(1, 0);
  }
  return 0;
}

int SetFullscreenScalingMode(int mode) {
  ScreenModeSettingsRecord& s = ScreenModeSettings;
  if (s.scalingModeAsked == mode && s.scalingModeInEffect == mode) return 0;
  s.scalingModeAsked = mode;
  s.scalingModeInEffect = mode;
  if (IsWindowedMode() == 0 && LibraryRunning()) {
    ApplyWindowStyle(0);
    Graphics_ChangeScreenMode(-1, -1, -1, 1, -1, 0);
  }
  return 0;
}

int SetScreenScaleFilter(int filter, int second) {
  ScreenModeSettings.scaleFilter = filter;
  ScreenModeSettings.scaleFilterSecond = second;
  return 0;
}

int SelectDisplay(int index) {
  if (Graphics_CollectDisplayInfo() < 0) return -1;
  if (index < 0) {
    standin::POINT cursor{0, 0};
    if (WinAPIData.GetCursorPosFunc == nullptr || WinAPIData.GetCursorPosFunc(&cursor) == 0) return -1;
    index = -1;
    for (int i = 0; i < DisplayTable.count; ++i) {
      const DisplayInfo& d = DisplayTable.displays[i];
      if (cursor.x >= d.left && cursor.x < d.right && cursor.y >= d.top && cursor.y < d.bottom) {
        index = i;
        break;
      }
    }
    if (index < 0) return -1;
  }
  if (index >= DisplayTable.count) return -1;
  ScreenModeSettings.displayIndex = index;
  ScreenModeSettings.displayChosen = 1;
  return 0;
}

int SetUseHardwareRenderer(int flag) {
  if (LibraryRunning()) return -1;
  GraphicsSystemFlags.softwareOnlyRequested = flag == 0 ? 1 : 0;
  return 0;
}

int IsHardwareRendering() {
  if (GraphicsSetupState.setUp == 0 && !LibraryRunning()) return GraphicsSystemFlags.softwareOnlyRequested == 0 ? 1 : 0;
  return Graphics_IsDeviceDrawing();
}

int SetVSyncWait(int flag) {
  if (LibraryRunning() && GraphicsScreenSettings.vsyncChangeAllowedAtRunTime == 0) return -1;
  GraphicsScreenSettings.vsyncWait = flag;
  return 0;
}

int GetVSyncWait() { return GraphicsScreenSettings.vsyncWait != 0 ? 1 : 0; }

// ---- Display modes and positions -------------------------------------------------------------

void Graphics_TakeAskedScalingMode() {
  ScreenModeSettings.scalingModeInEffect = ScreenModeSettings.scalingModeAsked;
  if (IsWindowedMode() == 0) Graphics_SelectDisplayMode();
}

namespace {

// Chooses the display mode for the scaling mode asked, at the screen's
// size, depth and rate.
void ChooseDisplayMode(const DisplayInfo* display) {
  ScreenModeSettingsRecord& s = ScreenModeSettings;
  int mode = s.scalingModeAsked;
  s.scalingModeInEffect = mode;
  if (mode > 3) return;
  const int width = s.screenWidth;
  const int height = s.screenHeight;
  if (mode == 2) {
    ScreenDisplayMode found{};
    const int effect = MultipleMode(display, width, height, s.colorBits, s.refreshRate, &found);
    if (effect != 0) {
      s.chosenMode = found;
      s.scalingModeInEffect = effect;
      return;
    }
    // No multiple at all: the display mode is chosen as for mode 1, and the
    // mode in effect stays 2 (the screen is shown unscaled) unless the
    // desktop is too small and it becomes 3.
    mode = 1;
  }
  if (mode == 1) {
    const ScreenDisplayMode desktop = DesktopMode(display);
    if (desktop.width >= width && desktop.height >= height) {
      s.chosenMode = desktop;
      return;
    }
    mode = 3;
    s.scalingModeInEffect = 3;
  }
  if (mode == 0) {
    s.chosenMode = DesktopMode(display);
    return;
  }
  s.chosenMode = LargestMode(display, s.colorBits, s.refreshRate);
}

bool OffersMode(const DisplayInfo& display, int width, int height, int bits) {
  for (int i = 0; i < display.modeCount; ++i) {
    const DisplayModeRecord& m = display.modes[i];
    if (m.width == width && m.height == height && m.colorBits == bits) return true;
  }
  return false;
}

}  // namespace

int Graphics_SelectDisplayMode() {
  ScreenModeSettingsRecord& s = ScreenModeSettings;
  if (s.screenWidth == 0 || s.screenHeight == 0) Graphics_SetMainScreenSize(640, 480);
  if (s.colorBits == 0) {
    s.colorBits = 16;
    MemImg_SetDefaultFormat(MEMIMG_FORMAT_RGB565);
  }
  const DisplayInfo* display = DisplayInUse();
  ChooseDisplayMode(display);
  // A 16-bit screen on a display that has no 16-bit mode of the size chosen
  // (displays of today have none at all) becomes a 32-bit screen of the
  // same size, whichever call brought it to full screen: the start, a mode
  // change or a switch from window mode. The start-up's check does the
  // same before the graphics start.
  const bool changesMode = s.scalingModeInEffect >= 1 && s.scalingModeInEffect <= 3;
  if (changesMode && s.colorBits == 16 && s.use32BitFor16Bit == 0 && display != nullptr &&
      !OffersMode(*display, s.chosenMode.width, s.chosenMode.height, 16)) {
    Graphics_StoreScreenMode(s.screenWidth, s.screenHeight, 32, s.refreshRate);
    ChooseDisplayMode(display);
  }
  return 0;
}

int Graphics_RefreshDisplaySize() {
  ScreenModeSettingsRecord& s = ScreenModeSettings;
  const int mode = s.scalingModeInEffect;
  if (mode == 2 || mode > 3) return 0;
  int displayWidth = 0;
  int displayHeight = 0;
  if (mode == 3) {
    displayWidth = s.chosenMode.width;
    displayHeight = s.chosenMode.height;
  } else {
    const ScreenDisplayMode desktop = DesktopMode(DisplayInUse());
    displayWidth = desktop.width;
    displayHeight = desktop.height;
  }
  if (displayWidth <= 0 || displayHeight <= 0) return -1;
  int screenWidth = 0;
  int screenHeight = 0;
  ScreenSizeOrDefault(&screenWidth, &screenHeight);
  int width = displayHeight * screenWidth / screenHeight;
  int height = displayHeight;
  if (width >= displayWidth) {
    height = displayWidth * screenHeight / screenWidth;
    width = displayWidth;
  }
  s.destLeft = (displayWidth - width) / 2;
  s.destTop = (displayHeight - height) / 2;
  s.destRight = s.destLeft + width;
  s.destBottom = s.destTop + height;
  return 0;
}

int ConvertWindowToScreenPos(int x, int y, int* outX, int* outY) {
  const ScreenModeSettingsRecord& s = ScreenModeSettings;
  const int mode = s.scalingModeInEffect;
  if (mode > 3) return 0;
  int rx = 0;
  int ry = 0;
  if (mode == 2) {
    rx = x - s.screenOffsetX;
    ry = y - s.screenOffsetY;
  } else {
    if (Graphics_RefreshDisplaySize() < 0 || s.destRight == s.destLeft || s.destBottom == s.destTop) return -1;
    int screenWidth = 0;
    int screenHeight = 0;
    ScreenSizeOrDefault(&screenWidth, &screenHeight);
    // The same rule as a zoomed window's: the point under the pixel's
    // centre, so that a click lands where the cursor shows it.
    rx = PicturePixelToPoint(x - s.screenOffsetX - s.destLeft, s.destRight - s.destLeft, screenWidth);
    ry = PicturePixelToPoint(y - s.screenOffsetY - s.destTop, s.destBottom - s.destTop, screenHeight);
  }
  if (outX != nullptr) *outX = rx;
  if (outY != nullptr) *outY = ry;
  return 0;
}

int ConvertScreenToWindowPos(int x, int y, int* outX, int* outY) {
  const ScreenModeSettingsRecord& s = ScreenModeSettings;
  const int mode = s.scalingModeInEffect;
  if (mode > 3) return 0;
  int rx = x;
  int ry = y;
  if (mode != 2) {
    if (Graphics_RefreshDisplaySize() < 0) return -1;
    int screenWidth = 0;
    int screenHeight = 0;
    ScreenSizeOrDefault(&screenWidth, &screenHeight);
    // The pixel that shows the point, which reads back as that point.
    rx = PointToPicturePixel(x, s.destRight - s.destLeft, screenWidth) + s.destLeft;
    ry = PointToPicturePixel(y, s.destBottom - s.destTop, screenHeight) + s.destTop;
  }
  if (outX != nullptr) *outX = rx;
  if (outY != nullptr) *outY = ry;
  return 0;
}

int GetDisplayCount() {
  if (Graphics_CollectDisplayInfo() < 0) return -1;
  return DisplayTable.count;
}

int GetDisplayModeCount(int display) {
  if (Graphics_CollectDisplayInfo() < 0 || display < 0 || display >= DisplayTable.count) return -1;
  return DisplayTable.displays[display].modeCount;
}

ScreenDisplayMode GetDisplayModeEntry(int modeIndex, int display) {
  if (Graphics_CollectDisplayInfo() < 0 || display < 0 || display >= DisplayTable.count) return kNoMode;
  const DisplayInfo& d = DisplayTable.displays[display];
  if (modeIndex < 0 || modeIndex >= d.modeCount) return kNoMode;
  const DisplayModeRecord& m = d.modes[modeIndex];
  return ScreenDisplayMode{m.width, m.height, m.colorBits, m.refreshRate};
}

void Graphics_ResetScreenForTests() {
  ScreenModeSettings = ScreenModeSettingsRecord{};
  GraphicsWindowLink = GraphicsWindowLinkRecord{};
  ScreenRestoreState = ScreenRestoreStateRecord{};
  ResetProjectionScreenSize();
}

}  // namespace GameLib
