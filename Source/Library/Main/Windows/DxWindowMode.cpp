// Window mode, styles, size and zoom of the main window. The zoom rates,
// the base size and the size application are complete; the style
// application keeps the window centred on its display without the taskbar
// placement, and the user's aspect-keeping resize is not handled yet.
#include <algorithm>

#include "DxGraphics.h"
#include "DxLog.h"
#include "Windows/DxDisplayWin.h"
#include "Windows/DxWinAPI.h"
#include "Windows/DxWindow.h"

namespace GameLib {

using namespace standin;

const WindowStyleEntry kWindowStyleTable[kWindowStyleKinds] = {
    {SW_SHOW, 0x80CA0000u, 0x100}, {SW_SHOW, 0x80080000u, 0x100},          {SW_SHOW, 0x80080000u, 0},
    {SW_SHOW, 0x80CA0000u, 0x80},  {SW_SHOW, 0x80080000u, 0x80},           {SW_SHOW, 0x80C80000u, 0x100},
    {SW_SHOW, 0x80CA0000u, 0x100}, {SW_SHOW, 0x80CB0000u, 0x100},          {SW_SHOWMAXIMIZED, 0x81CB0000u, 0x100},
    {SW_SHOW, 0x80CA0000u, 0x100}, {SW_SHOW, 0x80CB0000u, 0x100},          {SW_SHOW, 0x80C00000u, 0x100},
};

namespace {


struct DisplayArea {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
  int desktopWidth = 0;
  int desktopHeight = 0;
};

DisplayArea DisplayInUse() {
  DisplayArea area;
  if (Graphics_CollectDisplayInfo() == 0 && DisplayTable.count > 0) {
    const DisplayInfo& d = DisplayTable.displays[GetDisplayInUseIndex()];
    area = DisplayArea{d.left, d.top, d.width, d.height, d.desktopWidth, d.desktopHeight};
  } else if (WinAPIData.GetSystemMetricsFunc != nullptr) {
    area.width = area.desktopWidth = WinAPIData.GetSystemMetricsFunc(SM_CXSCREEN);
    area.height = area.desktopHeight = WinAPIData.GetSystemMetricsFunc(SM_CYSCREEN);
  }
  return area;
}

}  // namespace

int SetWindowModeFlag(int flag) {
  WindowState.windowMode = flag;
  AddLogTextUTF16(flag != 0 ? u"ウインドウモードフラグが立てられました\n" : u"ウインドウモードフラグが倒されました\n");
  return 0;
}

int GetWindowModeFlag() { return WindowState.windowMode; }

int SelectWindowStyle(int style) {
  if (style < 0 || style >= kWindowStyleKinds) return -1;
  WindowState.styleKind = style;
  if (WindowState.mainWindow != nullptr && IsWindowLikeMode() != 0) ApplyWindowStyle(0);
  return 0;
}

int GetWindowStyle() { return WindowState.styleKind; }

// Minimal: the flag is kept for the zoom and style rules; maximising and
// restoring the window itself come with the window sizing.
int SetWindowMaximizedFlag(int flag) {
  WindowState.maximized = flag != 0 ? 1 : 0;
  return 0;
}

int GetWindowMaximizedFlag() { return WindowState.maximized; }

int ChangeWindowMode(int flag) {
  AddLogTextUTF16(u"ChangeWindowMode実行 \n");
  if (flag == WindowState.windowMode) return 0;
  WindowState.shownOnce = 1;
  SetWindowModeFlag(flag);
  if (WindowState.mainWindow == nullptr) return 0;
  WindowState.modeChangeInProgress = 1;
  ApplyWindowStyle(1);
  WindowState.modeChangeInProgress = 0;
  if (flag == 0) WindowState.menuAutoShowCount = 0;
  return 0;
}

int SetWindowZoomRate(double zoomX, double zoomY) {
  if (zoomY <= 0) zoomY = zoomX;
  if (zoomX == WindowState.zoomX && zoomY == WindowState.zoomY) return 0;
  WindowState.zoomSet = 1;
  WindowState.zoomX = zoomX <= 0 ? 1.0 : zoomX;
  WindowState.zoomY = zoomY <= 0 ? 1.0 : zoomY;
  if (IsWindowLikeMode() != 0) {
    WindowState.zoomInProgress = 1;
    ApplyWindowStyle(1);
    WindowState.zoomInProgress = 0;
  }
  return 0;
}

double GetWindowZoomRate(double* zoomX, double* zoomY) {
  if (WindowState.zoomX <= 0) WindowState.zoomX = 1.0;
  if (WindowState.zoomY <= 0) WindowState.zoomY = 1.0;
  double zx = WindowState.zoomX;
  double zy = WindowState.zoomY;
  if (WindowState.windowMode == 0 && GetEffectiveFullscreenScalingMode() != 0) {
    zx = zy = 1.0;
  } else if (WindowState.maximized != 0 && WindowState.noStretch == 0) {
    int screenWidth = 0;
    int screenHeight = 0;
    GetMainScreenSize(&screenWidth, &screenHeight);
    const RECT& m = WindowState.maximizedClientRect;
    zx = zy = std::min(static_cast<double>(m.right - m.left - 1) / screenWidth,
                       static_cast<double>(m.bottom - m.top - 1) / screenHeight);
  }
  if (zoomX != nullptr) *zoomX = zx;
  if (zoomY != nullptr) *zoomY = zy;
  return zx;
}

int GetWindowBaseSize(int* width, int* height) {
  int w = 640;
  int h = 480;
  if (WindowState.windowMode != 0) {
    if (GraphicsWindowLink.emulate320x240 == 0) GetMainScreenSize(&w, &h);
  } else {
    Graphics_SelectDisplayMode();
    w = GraphicsWindowLink.chosenModeWidth;
    h = GraphicsWindowLink.chosenModeHeight;
  }
  if (width != nullptr) *width = w;
  if (height != nullptr) *height = h;
  return h;
}

int ApplyWindowStyle(int centre) {
  HWND window = WindowState.mainWindow;
  if (window == nullptr) return 0;
  int baseWidth = 0;
  int baseHeight = 0;
  GetWindowBaseSize(&baseWidth, &baseHeight);
  const DisplayArea display = DisplayInUse();
  RECT current{};
  if (WinAPIData.GetWindowRectFunc != nullptr) WinAPIData.GetWindowRectFunc(window, &current);
  if (WindowState.windowMode != 0) {
    AddLogTextUTF16(u"ウインドウスタイルをウインドウモード用に変更します... ");
    const WindowStyleEntry& kind = kWindowStyleTable[WindowState.styleKind];
    DWORD exStyle = kind.exStyle | (WindowState.layeredWindow != 0 ? WS_EX_LAYERED : 0);
    DWORD style = kind.style | (WindowState.shownOnce != 0 ? WS_VISIBLE : 0) |
                  (WindowState.resizable != 0 ? WS_THICKFRAME : 0);
    WinAPI_SetWindowLong(window, GWL_EXSTYLE, static_cast<LONG>(exStyle));
    WinAPI_SetWindowLong(window, GWL_STYLE, static_cast<LONG>(style));
    double zx = 1.0;
    double zy = 1.0;
    GetWindowZoomRate(&zx, &zy);
    const int clientWidth = static_cast<int>(baseWidth * zx);
    const int clientHeight = static_cast<int>(baseHeight * zy) + MeasureToolbarHeight();
    RECT frame{0, 0, clientWidth, clientHeight};
    if (WinAPIData.AdjustWindowRectExFunc != nullptr) WinAPIData.AdjustWindowRectExFunc(&frame, style, FALSE, exStyle);
    WindowState.frameLeft = -frame.left;
    WindowState.frameRight = frame.right - clientWidth;
    WindowState.frameTop = -frame.top;
    WindowState.frameBottom = frame.bottom - clientHeight;
    WindowState.captionHeight = -frame.top;
    const int outerWidth = frame.right - frame.left;
    const int outerHeight = frame.bottom - frame.top;
    int x = current.left;
    int y = current.top;
    if (centre == 1) {
      x = display.left + (display.width - outerWidth) / 2;
      y = display.top + (display.height - outerHeight) / 2;
    }
    if (WindowState.positionSet != 0) {
      x = WindowState.positionX;
      y = WindowState.positionY;
    }
    if (WinAPIData.SetWindowPosFunc != nullptr) {
      WinAPIData.SetWindowPosFunc(window, HWND_NOTOPMOST, x, y, outerWidth, outerHeight, SWP_FRAMECHANGED);
      WinAPIData.SetWindowPosFunc(window, HWND_TOP, x, y, outerWidth, outerHeight, 0);
    }
    RECT client{};
    if (WinAPIData.GetClientRectFunc != nullptr && WinAPIData.GetClientRectFunc(window, &client)) {
      POINT topLeft{0, 0};
      if (WinAPIData.ClientToScreenFunc != nullptr) WinAPIData.ClientToScreenFunc(window, &topLeft);
      WindowState.clientRect = RECT{topLeft.x, topLeft.y, topLeft.x + client.right, topLeft.y + client.bottom};
    }
    SetMouseCursorVisible(WindowState.cursorVisible);
  } else {
    AddLogTextUTF16(u"ウインドウスタイルをフルスクリーンモード用に変更します... ");
    WinAPI_SetWindowLong(window, GWL_EXSTYLE, static_cast<LONG>(WS_EX_TOPMOST));
    WinAPI_SetWindowLong(window, GWL_STYLE, static_cast<LONG>(WS_POPUP));
    WindowState.clientRect = RECT{display.left, display.top, display.left + display.width, display.top + display.height};
    const int mode = GetEffectiveFullscreenScalingMode();
    if (mode == 2 || mode == 3) {
      WindowState.clientRect.right = display.left + baseWidth;
      WindowState.clientRect.bottom = display.top + baseHeight;
    }
    if (WinAPIData.ShowWindowFunc != nullptr) WinAPIData.ShowWindowFunc(window, SW_SHOW);
    if (WinAPIData.UpdateWindowFunc != nullptr) WinAPIData.UpdateWindowFunc(window);
    if (WinAPIData.SetWindowPosFunc != nullptr)
      WinAPIData.SetWindowPosFunc(window, HWND_TOPMOST, display.left, display.top, baseWidth, baseHeight,
                                  SWP_NOREDRAW | SWP_FRAMECHANGED);
    SetMouseCursorVisible(0);
  }
  AddLogTextUTF16(u"完了\n");
  if (WinAPIData.SetActiveWindowFunc != nullptr) WinAPIData.SetActiveWindowFunc(window);
  ApplyDragFileAccept();
  WinAPI_PostMessage(window, WM_SETCURSOR, reinterpret_cast<WPARAM>(window), 0);
  return 0;
}

int ApplyWindowSize() {
  HWND window = WindowState.mainWindow;
  if (window == nullptr || IsWindowLikeMode() == 0) return 0;
  int targetWidth = 0;
  int targetHeight = 0;
  if (WindowState.windowMode != 0) {
    int baseWidth = 0;
    int baseHeight = 0;
    GetWindowBaseSize(&baseWidth, &baseHeight);
    double zx = 1.0;
    double zy = 1.0;
    GetWindowZoomRate(&zx, &zy);
    targetWidth = static_cast<int>(baseWidth * zx);
    targetHeight = static_cast<int>(baseHeight * zy);
  } else {
    const DisplayArea display = DisplayInUse();
    targetWidth = display.desktopWidth;
    targetHeight = display.desktopHeight;
  }
  RECT windowRect{};
  RECT client{};
  if (WinAPIData.GetWindowRectFunc != nullptr) WinAPIData.GetWindowRectFunc(window, &windowRect);
  if (WinAPIData.GetClientRectFunc == nullptr || !WinAPIData.GetClientRectFunc(window, &client)) return 0;
  const int clientWidth = client.right - client.left;
  const int clientHeight = client.bottom - client.top;
  WindowState.clientRect.right = WindowState.clientRect.left + clientWidth;
  WindowState.clientRect.bottom = WindowState.clientRect.top + clientHeight;
  int newWidth = targetWidth;
  int newHeight = targetHeight;
  if (WindowState.noStretch != 0) {
    newWidth = std::min(targetWidth, clientWidth);
    newHeight = std::min(targetHeight, clientHeight);
  }
  RECT rect = windowRect;
  rect.right = windowRect.right + (newWidth - clientWidth);
  rect.bottom = windowRect.bottom + (newHeight - clientHeight) + (WindowState.noStretch == 0 ? MeasureToolbarHeight() : 0);
  if (WindowState.positionSet != 0) {
    const int dx = WindowState.positionX - rect.left;
    const int dy = WindowState.positionY - rect.top;
    rect = RECT{rect.left + dx, rect.top + dy, rect.right + dx, rect.bottom + dy};
  } else if (WindowState.maximized != 0) {
    rect = WindowState.maximizedWindowRect;
    WindowState.lastMaximizedRect = rect;
  }
  if (WinAPIData.MoveWindowFunc != nullptr)
    WinAPIData.MoveWindowFunc(window, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, TRUE);
  if (IsWindowLikeMode() != 0 && WindowState.shownOnce == 0) {
    WindowState.shownOnce = 1;
    ApplyWindowStyle(1);
  }
  return 0;
}

int SetDesktopComposition(int enable) {
  const int off = enable == 0 ? 1 : 0;
  if (off == WindowState.compositionOff) return 0;
  if (WinAPIData.DwmEnableCompositionFunc != nullptr) WinAPIData.DwmEnableCompositionFunc(enable != 0 ? 1 : 0);
  WindowState.compositionOff = off;
  return 0;
}

int HandleWindowSizeMessage(WPARAM wParam, LPARAM) {
  HWND window = WindowState.mainWindow;
  if (window == nullptr) return 0;
  if (WinAPIData.GetWindowRectFunc != nullptr) WinAPIData.GetWindowRectFunc(window, &WindowState.windowRect);
  const bool wasMinimized = WindowState.minimized != 0;
  WindowState.minimized = wParam == SIZE_MINIMIZED ? 1 : 0;
  if (wParam == SIZE_MAXIMIZED) {
    if (WindowState.maximized == 0 && !wasMinimized) {
      RECT client{};
      if (WinAPIData.GetClientRectFunc != nullptr) WinAPIData.GetClientRectFunc(window, &client);
      WindowState.maximizedClientRect = client;
      WindowState.maximizedWindowRect = WindowState.windowRect;
    }
    WindowState.maximized = 1;
  } else {
    WindowState.maximized = 0;
  }
  ApplyWindowSize();
  return 0;
}

int HandleWindowSizingMessage(WPARAM, RECT*) { return 0; }

}  // namespace GameLib
