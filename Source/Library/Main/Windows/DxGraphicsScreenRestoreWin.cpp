// The platform end of the screen: the display-mode change of exclusive
// full-screen play, the restore or change of the whole graphics system
// (handed to the Direct3D back end in use, or done here for the software
// renderer), the device release and lost-device check the window asks
// for on activation changes, the end of the back end, and the present of
// the software screen into the window.
#include <cstdint>

#include "DxBaseImage.h"
#include "DxGraphics.h"
#include "DxGraphicsBackend.h"
#include "DxGraphicsDDraw.h"
#include "DxGraphicsDispatch.h"
#include "DxLog.h"
#include "DxPrint.h"
#include "RuDSyncLoad.h"
#include "Windows/DxDisplayWin.h"
#include "Windows/DxGraphicsD3D11.h"
#include "Windows/DxGraphicsD3D11Device.h"
#include "Windows/DxGraphicsD3D11Screen.h"
#include "Windows/DxGraphicsD3D9.h"
#include "Windows/DxGraphicsScreenScaleWin.h"
#include "Windows/DxWinAPI.h"
#include "Windows/DxWindow.h"
#include "Windows/DxWindowFeatures.h"

namespace GameLib {

namespace {

constexpr int kErrorUnsupportedDepth = 0x01020003;
constexpr int kErrorModeRefused = 0x01020004;

// Flips that re-place the window and clear around the picture after the
// display mode changed.
constexpr int kFlipsAfterModeChange = 10;

long ChangeMode(standin::DEVMODEW* mode, standin::DWORD flags) {
  WinAPI_EnsureLoaded();
  if (WinAPIData.ChangeDisplaySettingsWFunc == nullptr) return standin::DISP_CHANGE_FAILED;
  return WinAPIData.ChangeDisplaySettingsWFunc(mode, flags);
}

// The display in use (the chosen one, else the primary), or null when the
// displays cannot be read.
const DisplayInfo* FullScreenDisplay() {
  if (Graphics_CollectDisplayInfo() != 0 || DisplayTable.count <= 0) return nullptr;
  return &DisplayTable.displays[GetDisplayInUseIndex()];
}

// The display the full screen goes to: a chosen one by its device name, so
// that its own mode changes (a bare change would change the primary
// display's); none chosen, the primary display.
long ChangeModeOfDisplayInUse(standin::DEVMODEW* mode, standin::DWORD flags) {
  WinAPI_EnsureLoaded();
  const DisplayInfo* display = ScreenModeSettings.displayChosen != 0 ? FullScreenDisplay() : nullptr;
  if (display == nullptr || WinAPIData.ChangeDisplaySettingsExWFunc == nullptr) return ChangeMode(mode, flags);
  return WinAPIData.ChangeDisplaySettingsExWFunc(display->deviceName, mode, nullptr, flags, nullptr);
}

// Where the full-screen window goes: the top-left of the display in use.
standin::POINT DisplayInUseOrigin() {
  const DisplayInfo* display = FullScreenDisplay();
  return display != nullptr ? standin::POINT{display->left, display->top} : standin::POINT{0, 0};
}

}  // namespace

int Graphics_ChangeDisplayMode() {
  ScreenModeSettingsRecord& s = ScreenModeSettings;
  char16_t line[128];
  Char_Format(CharFormat_Utf16LE, 1, CharFormat_Utf16LE, CharFormat_Utf16LE, line, 128,
              u"画面モードの変更処理を開始します %u x %u  %u bit ", s.screenWidth, s.screenHeight, s.colorBits);
  AddLogTextUTF16(line);
  IncreaseLogIndent();
  Graphics_SelectDisplayMode();
  const ScreenDisplayMode chosen = s.chosenMode;
  if (chosen.colorBits != 16 && chosen.colorBits != 32) {
    AddLogTextUTF16(u"失敗しました\n");
    AddLogTextUTF16WithErrorCode(kErrorUnsupportedDepth, u"ZOvazezが対応していない画面カラーモードが指定されました\n");
    DecreaseLogIndent();
    return -1;
  }
  AddLogTextUTF16(u"画面解像度を変更します... ");
  standin::DEVMODEW mode{};
  mode.dmSize = sizeof mode;
  mode.dmFields = standin::DM_BITSPERPEL | standin::DM_PELSWIDTH | standin::DM_PELSHEIGHT;
  mode.dmBitsPerPel = static_cast<standin::DWORD>(s.colorBits);
  mode.dmPelsWidth = static_cast<standin::DWORD>(chosen.width);
  mode.dmPelsHeight = static_cast<standin::DWORD>(chosen.height);
  if (s.refreshRate != 0) {
    mode.dmFields |= standin::DM_DISPLAYFREQUENCY;
    mode.dmDisplayFrequency = static_cast<standin::DWORD>(s.refreshRate);
  }
  bool changed = ChangeModeOfDisplayInUse(&mode, standin::CDS_FULLSCREEN) == standin::DISP_CHANGE_SUCCESSFUL;
  if (!changed) {
    // Without a rate the display takes any rate it has at that size.
    mode.dmFields &= ~standin::DM_DISPLAYFREQUENCY;
    mode.dmDisplayFrequency = 0;
    s.refreshRate = 0;
    changed = ChangeModeOfDisplayInUse(&mode, 0) == standin::DISP_CHANGE_SUCCESSFUL;
  }
  if (!changed && GraphicsSystemFlags.softwareOnlyRequested != 0) {
    // The software renderer draws any depth: a 32-bit display will do.
    mode.dmBitsPerPel = 32;
    changed = ChangeModeOfDisplayInUse(&mode, 0) == standin::DISP_CHANGE_SUCCESSFUL;
  }
  if (!changed) {
    AddLogTextUTF16WithErrorCode(kErrorModeRefused, u"画面モードの変更に失敗しました\n");
    DecreaseLogIndent();
    return -1;
  }
  ScreenRestoreState.displayModeChanged = 1;
  AddLogTextUTF16(u"成功しました\n");
  ScreenRestoreState.flipsToPlaceWindow = kFlipsAfterModeChange;
  DecreaseLogIndent();
  return 0;
}

// Every loading job, of every kind, is run to its end (on the main thread
// when no loader takes it), its requests to the main thread served, until
// none is left. Then no loader adds a handle or writes into one (a font's
// job makes its cache graph, a movie's or a model's job its graphs) while a
// walk over the handle tables deletes or changes them, or while the device
// objects go or come back. A loader thread that gets here goes on at once:
// it cannot wait for its own job.
void Graphics_FinishQueuedLoads() { ASyncLoad_CompleteAll(); }

int Graphics_RestoreOrChangeSystem(int change, int width, int height, int colorBits, int refreshRate) {
  Graphics_FinishQueuedLoads();
  // The Direct3D 9 device is rebuilt from nothing, for a restore and a mode
  // change alike, also when a deactivation already released it.
  if (GraphicsApiSelector == kGraphicsApiD3D9 && GraphicsSystemFlags.softwareDrawing == 0)
    return Graphics_D3D9_RestoreOrChangeMode(change, width, height, colorBits, refreshRate);
  if (Graphics_IsDeviceDrawing() != 0) {
    if (GraphicsApiSelector != kGraphicsApiD3D9 && GraphicsApiSelector != kGraphicsApiD3D11) return 0;
    // The back end rebuilds its device for the settings it finds.
    if (change == 1) Graphics_StoreScreenMode(width, height, colorBits, refreshRate);
    return Backend_RestoreOrChangeSetup();
  }
  DDraw_Release();
  if (change == 1) Graphics_StoreScreenMode(width, height, colorBits, refreshRate);
  Graphics_TakeAskedScalingMode();
  // The presents wait for the blank through this object. It only paces
  // them: without it (its failure is logged) the restore goes on and sets
  // the display mode, as the start does.
  DDraw_CreateForVSync();
  if (IsExclusiveFullScreen() != 0 && Graphics_ChangeDisplayMode() < 0) {
    DDraw_Release();
    return -1;
  }
  DDraw_CalibrateVSyncWait();
  return 0;
}

int Graphics_ReleaseDeviceObjects() {
  ++GraphicsWindowLink.deviceReleases;
  Graphics_FinishQueuedLoads();
  switch (GraphicsApiSelector) {
    case kGraphicsApiD3D9: return Graphics_D3D9_ReleaseDeviceObjects();
    case kGraphicsApiD3D11:
      // What hangs on handles goes first, then the screen-sized objects;
      // the device, its shaders and state objects stay for the rebuild.
      Mask_ReleaseBuffers();
      Graphics_D3D11_ReleaseHandleDeviceObjects();
      return Graphics_D3D11_ReleaseScreenObjects();
    default: return -2;
  }
}

int Graphics_CheckDeviceLost() {
  ++GraphicsWindowLink.deviceLostChecks;
  // Only a Direct3D 9 device can be lost; a Direct3D 11 device keeps its
  // objects.
  if (GraphicsApiSelector == kGraphicsApiD3D9) return Graphics_D3D9_CheckDeviceLost();
  return 0;
}

int Graphics_TerminateBackEnd() {
  int result = 0;
  if (GraphicsApiSelector == kGraphicsApiD3D11) result = Graphics_D3D11_End();
  if (GraphicsApiSelector == kGraphicsApiD3D9) result = Graphics_D3D9_TerminateBackEnd();
  GraphicsApiSelector = kGraphicsApiNone;
  GraphicsSystemFlags.shadersAvailable = 0;
  DDraw_Release();
  // The software renderer has no device end to give the desktop its own
  // mode back: a display changed for full-screen play is restored here, so
  // that a switch back to window mode finds the desktop as it was.
  if (ScreenRestoreState.displayModeChanged != 0) {
    ChangeMode(nullptr, 0);
    ScreenRestoreState.displayModeChanged = 0;
  }
  Graphics_ReleaseDisplayInfo();
  return result;
}

// ---- The software present ---------------------------------------------------------------------

namespace {

// The back-buffer image as a top-down bitmap with its channel masks.
struct ScreenBitmapInfo {
  standin::BITMAPINFOHEADER header;
  standin::DWORD masks[3];
};

ScreenBitmapInfo BitmapInfoOf(const MEMIMG& screen) {
  const bool sixteen = screen.shared->format == MEMIMG_FORMAT_RGB565;
  const int bytes = sixteen ? 2 : 4;
  ScreenBitmapInfo info{};
  info.header.biSize = sizeof info.header;
  // Rows of the image are padded to 16 bytes: 8 pixels at 16 bits, 4 at 32.
  info.header.biWidth = screen.shared->pitch / bytes;
  info.header.biHeight = -screen.height;
  info.header.biPlanes = 1;
  info.header.biBitCount = static_cast<standin::WORD>(bytes * 8);
  info.header.biCompression = standin::BI_BITFIELDS;
  if (sixteen) {
    info.masks[0] = 0xF800;
    info.masks[1] = 0x07E0;
    info.masks[2] = 0x001F;
  } else {
    info.masks[0] = 0x00FF0000;
    info.masks[1] = 0x0000FF00;
    info.masks[2] = 0x000000FF;
  }
  return info;
}

// The back screen handed whole to the layered window. The lock reads the
// current target's size, so the back screen stands as the target while it
// is locked; the previous target comes back on every return.
int PresentToLayeredWindow() {
  if (GraphicsScreenSettings.vsyncWait != 0) DDraw_WaitVSync();
  GraphicsDrawStateRecord& state = GraphicsDrawState;
  struct TargetKeeper {
    GraphicsDrawStateRecord& state;
    int target, width, height;
    ~TargetKeeper() {
      state.drawTarget = target;
      state.targetWidth = width;
      state.targetHeight = height;
    }
  } keep{state, state.drawTarget, state.targetWidth, state.targetHeight};
  int width = 0;
  int height = 0;
  GetMainScreenSize(&width, &height);
  state.drawTarget = DX_SCREEN_BACK;
  state.targetWidth = width;
  state.targetHeight = height;
  BASEIMAGE image{};
  if (Graphics_LockDrawTarget(standin::RECT{0, 0, width, height}, &image, DX_SCREEN_BACK, 0, 0, 1, 0) < 0) return -1;
  UpdateLayeredWindowImage(&image, nullptr, nullptr, 0, 0);
  Graphics_UnlockDrawTarget();
  return 0;
}

// Where the software flip puts the picture in the window's client area:
// the window's picture layout for the current zoom, client size and
// toolbar, as on the devices.
standin::RECT SoftwareWindowPictureRect() {
  int shownWidth = 0;
  int shownHeight = 0;
  Window_ShownScreenSize(&shownWidth, &shownHeight);
  double zoomX = 1.0;
  double zoomY = 1.0;
  GetWindowZoomRate(&zoomX, &zoomY);
  standin::RECT client{0, 0, Window_ZoomedLength(shownWidth, zoomX), Window_ZoomedLength(shownHeight, zoomY)};
  WinAPI_EnsureLoaded();
  if (WinAPIData.GetClientRectFunc != nullptr) WinAPIData.GetClientRectFunc(GetOutputWindowHandle(), &client);
  return Window_PictureInClientArea(client);
}

}  // namespace

int Graphics_GetWindowPictureRect(standin::RECT* out) {
  if (out == nullptr) return -1;
  if (Graphics_IsDeviceDrawing() != 0) {
    if (GraphicsApiSelector == kGraphicsApiD3D11) return Graphics_D3D11_WindowPictureRect(out);
    if (GraphicsApiSelector == kGraphicsApiD3D9) return Graphics_D3D9_WindowPictureRect(out);
    return -1;
  }
  if (!MemImg_IsReady(&SoftwareDrawTargets.screen) || WindowState.mainWindow == nullptr) return -1;
  *out = SoftwareWindowPictureRect();
  return 0;
}

int Graphics_PresentSoftwareScreen() {
  if (Graphics_IsDeviceDrawing() != 0) {
    if (GraphicsApiSelector == kGraphicsApiD3D11) return Graphics_D3D11_ScreenFlip();
    if (GraphicsApiSelector == kGraphicsApiD3D9) return Graphics_D3D9_PresentFrame();
    return 0;
  }
  const ScreenModeSettingsRecord& s = ScreenModeSettings;
  int screenWidth = 0;
  int screenHeight = 0;
  GetMainScreenSize(&screenWidth, &screenHeight);
  const MEMIMG& screen = SoftwareDrawTargets.screen;
  if (!MemImg_IsReady(&screen) || !MemImg_IsReady(&SoftwareDrawTargets.auxiliary)) return 0;
  if (GraphicsScreenSettings.vsyncWait != 0) DDraw_WaitVSync();
  if (WindowState.layeredWindow != 0 && GetLayeredFeatureState().useColorKey != 0) return PresentToLayeredWindow();
  // Only a layered present that cannot lock the screen fails: a window that
  // takes nothing (no device context, an empty destination) shows nothing.
  WinAPI_EnsureLoaded();
  const WinAPIFunctionTable& api = WinAPIData;
  if (WindowState.mainWindow == nullptr || api.GetDCFunc == nullptr || api.StretchDIBitsFunc == nullptr ||
      api.SetDIBitsToDeviceFunc == nullptr) {
    return 0;
  }
  const ScreenBitmapInfo info = BitmapInfoOf(screen);
  const auto* bitmap = reinterpret_cast<const standin::BITMAPINFO*>(&info);
  const void* pixels = screen.shared->pixelBuffer;
  const standin::HWND window = GetOutputWindowHandle();
  standin::HDC dc = api.GetDCFunc(window);
  if (dc == nullptr) return 0;
  // A picture of another size than the screen's is scaled with the
  // screen's filter: linear by the library's own scaling, point sampling by
  // the window's stretch.
  auto stretch = [&](int x, int y, int w, int h, int sourceWidth, int sourceHeight) {
    if (s.scaleFilter == 0 && api.GetClientRectFunc != nullptr) {
      standin::RECT client{0, 0, 0, 0};
      api.GetClientRectFunc(window, &client);
      const ScreenImageView image{pixels, screen.shared->pitch, sourceWidth, sourceHeight, screen.shared->colorData};
      if (Graphics_ShowScreenLinear(dc, client, image, standin::RECT{x, y, x + w, y + h}) == 0) return;
    }
    api.StretchDIBitsFunc(dc, x, y, w, h, 0, 0, sourceWidth, sourceHeight, pixels, bitmap, standin::DIB_RGB_COLORS,
                          standin::SRCCOPY);
  };
  auto copy = [&](int x, int y) {
    api.SetDIBitsToDeviceFunc(dc, x, y, static_cast<standin::DWORD>(screenWidth),
                              static_cast<standin::DWORD>(screenHeight), 0, 0, 0,
                              static_cast<standin::UINT>(screenHeight), pixels, bitmap, standin::DIB_RGB_COLORS);
  };
  if (IsWindowedMode() != 0) {
    // The window's picture layout, the one every renderer and the mouse
    // follow (the emulated small screen shown at twice its size).
    const standin::RECT dest = SoftwareWindowPictureRect();
    const int destWidth = dest.right - dest.left;
    const int destHeight = dest.bottom - dest.top;
    if (destWidth == screenWidth && destHeight == screenHeight) {
      copy(dest.left, dest.top);
    } else {
      stretch(dest.left, dest.top, destWidth, destHeight, screenWidth, screenHeight);
    }
  } else {
    if (ScreenRestoreState.flipsToPlaceWindow > 0) {
      --ScreenRestoreState.flipsToPlaceWindow;
      const standin::POINT origin = DisplayInUseOrigin();
      SetWindowPosition(origin.x, origin.y);
      if (api.GetStockObjectFunc != nullptr && api.SelectObjectFunc != nullptr && api.RectangleFunc != nullptr) {
        api.SelectObjectFunc(dc, api.GetStockObjectFunc(standin::BLACK_BRUSH));
        api.RectangleFunc(dc, 0, 0, s.chosenMode.width, s.chosenMode.height);
      }
    }
    const int mode = GetEffectiveFullscreenScalingMode();
    if (mode == 2) {
      copy(0, 0);
    } else if (mode >= 0 && mode <= 3) {
      Graphics_RefreshDisplaySize();
      stretch(s.destLeft, s.destTop, s.destRight - s.destLeft, s.destBottom - s.destTop, screenWidth, screenHeight);
    }
  }
  if (api.ReleaseDCFunc != nullptr) api.ReleaseDCFunc(window, dc);
  return 0;
}

int SoftwareGraphicsBackend::Flip() { return Graphics_PresentSoftwareScreen(); }

}  // namespace GameLib
