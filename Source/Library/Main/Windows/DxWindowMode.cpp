// Window mode, styles, size and zoom of the main window: the switch between
// window and full-screen mode, the twelve style kinds, the zoom rates that
// scale the drawing into the client area, the placement beside a taskbar,
// the user's resizing (which keeps the screen's aspect ratio unless the
// drawing is not stretched) and the rectangles kept while maximised.
#include <algorithm>
#include <cmath>

#include "DxGraphics.h"
#include "DxLog.h"
#include "DxSystem.h"
#include "Windows/DxDisplayWin.h"
#include "Windows/DxGraphicsD3D9Present.h"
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

bool WindowStyleHasCaption() {
  return (kWindowStyleTable[WindowState.styleKind].style & WS_CAPTION) == WS_CAPTION;
}

int SelectWindowStyle(int style) {
  if (static_cast<unsigned>(style) >= static_cast<unsigned>(kWindowStyleKinds)) return -1;
  WindowState.styleKind = style;
  if (IsWindowLikeMode() != 0) ApplyWindowStyle(1);
  HWND window = WindowState.mainWindow;
  if (window != nullptr) {
    if (WinAPIData.SetWindowPosFunc != nullptr)
      WinAPIData.SetWindowPosFunc(window, nullptr, 0, 0, 0, 0,
                                  SWP_FRAMECHANGED | SWP_NOZORDER | SWP_NOMOVE | SWP_NOSIZE);
    if (WinAPIData.UpdateWindowFunc != nullptr) WinAPIData.UpdateWindowFunc(window);
  }
  return 0;
}

int SetWindowResizable(int resizable, int stretch) {
  const int noStretch = stretch != 1 ? 1 : 0;
  if (resizable == WindowState.resizable && noStretch == WindowState.noStretch) return 0;
  WindowState.resizable = resizable;
  WindowState.noStretch = noStretch;
  if (IsWindowLikeMode() != 0) ApplyWindowStyle(1);
  return 0;
}

int SetWindowPosition(int x, int y) {
  WindowState.positionX = x;
  WindowState.positionY = y;
  WindowState.positionSet = 1;
  ApplyWindowSize();
  return 0;
}

int GetWindowStyle() { return WindowState.styleKind; }

// The window is maximised or restored by its own system command, so that
// the size message that follows captures the maximised rectangles and keeps
// the flag as a maximise by the user would. Before the window exists only
// the flag is kept.
int SetWindowMaximizedFlag(int flag) {
  const int maximized = flag != 0 ? 1 : 0;
  HWND window = WindowState.mainWindow;
  if (window == nullptr) {
    WindowState.maximized = maximized;
    return 0;
  }
  if (maximized != WindowState.maximized)
    WinAPI_SendMessage(window, WM_SYSCOMMAND, maximized != 0 ? SC_MAXIMIZE : SC_RESTORE, 0);
  return 0;
}

int GetWindowMaximizedFlag() { return WindowState.maximized; }

// Restyle first, then rebuild the screen with unchanged size, depth and
// rate: full-screen play may need its own display mode, and the device has
// to be made anew for the restyled window.
int ChangeWindowMode(int flag) {
  AddLogTextUTF16(u"ChangeWindowMode実行 \n");
  if (flag == WindowState.windowMode) return 0;
  WindowState.shownOnce = 1;
  SetWindowModeFlag(flag);
  if (WindowState.mainWindow == nullptr) return 0;
  WindowState.modeChangeInProgress = 1;
  ApplyWindowStyle(1);
  const int result = Graphics_ChangeScreenMode(-1, -1, -1, 1, -1, 0);
  WindowState.modeChangeInProgress = 0;
  if (flag == 0) WindowState.menuAutoShowCount = 0;
  return result;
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
    Window_ShownScreenSize(&screenWidth, &screenHeight);
    const RECT& m = WindowState.maximizedClientRect;
    // The largest rate at which the whole screen fits: the picture fills
    // the client area in the direction that limits it.
    zx = zy = std::min(static_cast<double>(m.right - m.left) / screenWidth,
                       static_cast<double>(m.bottom - m.top) / screenHeight);
  }
  if (zoomX != nullptr) *zoomX = zx;
  if (zoomY != nullptr) *zoomY = zy;
  return zx;
}

int Window_ZoomedLength(int length, double zoom) {
  return static_cast<int>(std::nextafter(length * zoom, HUGE_VAL));
}

RECT Window_PictureLayout(int screenWidth, int screenHeight, double zoomX, double zoomY, const RECT& client,
                          int toolbarHeight) {
  const int w = Window_ZoomedLength(screenWidth, zoomX);
  const int h = Window_ZoomedLength(screenHeight, zoomY);
  const int toolbar = std::max(0, toolbarHeight);
  const int areaWidth = client.right - client.left;
  const int areaHeight = client.bottom - client.top - toolbar;
  const int left = client.left + (areaWidth > w ? (areaWidth - w) / 2 : 0);
  const int top = client.top + toolbar + (areaHeight > h ? (areaHeight - h) / 2 : 0);
  return RECT{left, top, left + w, top + h};
}

void Window_ShownScreenSize(int* width, int* height) {
  int w = 0;
  int h = 0;
  GetMainScreenSize(&w, &h);
  // The emulated 320 x 240 screen is the window's 640 x 480 base size
  // (GetWindowBaseSize): a window shows it twice as large, zoomed and laid
  // out from there.
  if (WindowState.windowMode != 0 && ScreenModeSettings.emulate320x240 != 0) {
    w = 640;
    h = 480;
  }
  if (width != nullptr) *width = w;
  if (height != nullptr) *height = h;
}

RECT Window_PictureInClientArea(const RECT& client) {
  int screenWidth = 0;
  int screenHeight = 0;
  Window_ShownScreenSize(&screenWidth, &screenHeight);
  double zx = 1.0;
  double zy = 1.0;
  GetWindowZoomRate(&zx, &zy);
  return Window_PictureLayout(screenWidth, screenHeight, zx, zy, client, MeasureToolbarHeight());
}

int GetWindowBaseSize(int* width, int* height) {
  int w = 640;
  int h = 480;
  if (WindowState.windowMode != 0) {
    if (ScreenModeSettings.emulate320x240 == 0) GetMainScreenSize(&w, &h);
  } else {
    Graphics_SelectDisplayMode();
    w = ScreenModeSettings.chosenMode.width;
    h = ScreenModeSettings.chosenMode.height;
  }
  if (width != nullptr) *width = w;
  if (height != nullptr) *height = h;
  return h;
}

namespace {

// Where a centred window goes when a taskbar runs along one edge of the
// display: centred in the part of the display the taskbar leaves free.
POINT PlaceBesideTaskbar(const DisplayArea& display, int outerWidth, int outerHeight) {
  POINT centred{display.left + (display.width - outerWidth) / 2, display.top + (display.height - outerHeight) / 2};
  HWND taskbar = WinAPI_FindWindow(u"Shell_TrayWnd", nullptr);
  RECT bar{};
  if (taskbar == nullptr || WinAPIData.GetWindowRectFunc == nullptr || !WinAPIData.GetWindowRectFunc(taskbar, &bar))
    return centred;
  const int w = display.width;
  const int h = display.height;
  if (bar.left <= 0 && bar.top <= 0 && bar.right >= w) {  // along the top
    return POINT{centred.x, bar.bottom + (h - bar.bottom - outerHeight) / 2};
  }
  if (bar.left <= 0 && bar.top <= 0 && bar.right < w && bar.bottom >= h) {  // along the left
    return POINT{bar.right + (w - bar.right - outerWidth) / 2, centred.y};
  }
  if (bar.left <= 0 && bar.top > 0 && bar.right >= w && bar.bottom >= h) {  // along the bottom
    return POINT{centred.x, (bar.top - outerHeight) / 2};
  }
  if (bar.left > 0 && bar.top <= 0 && bar.right >= w && bar.bottom >= h) {  // along the right
    return POINT{(bar.left - outerWidth) / 2, centred.y};
  }
  // A taskbar of another shape: the client area starts at the screen origin.
  return POINT{-WindowState.frameLeft, -WindowState.frameTop};
}

// The zoom rates fit the display's DPI: both are 1, or on a scaled display
// each is the display's scale.
bool ZoomMatchesDpi(double zx, double zy) {
  int dpiX = 96;
  int dpiY = 96;
  GetMonitorDpi(&dpiX, &dpiY, -1);
  constexpr double kEpsilon = 1e-7;
  if (std::fabs(zx - 1.0) < kEpsilon && std::fabs(zy - 1.0) < kEpsilon) return true;
  return !(dpiX == 96 && dpiY == 96) && std::fabs(zx - dpiX / 96.0) < kEpsilon &&
         std::fabs(zy - dpiY / 96.0) < kEpsilon;
}

void ApplyWindowModeStyle(HWND window, int centre, int baseWidth, int baseHeight, const RECT& current,
                          const RECT& currentClient) {
  AddLogTextUTF16(u"ウインドウスタイルをウインドウモード用に変更します... ");
  const WindowStyleEntry& kind = kWindowStyleTable[WindowState.styleKind];
  const DWORD exStyle = kind.exStyle | (WindowState.layeredWindow != 0 ? WS_EX_LAYERED : 0);
  const DWORD style =
      kind.style | (WindowState.shownOnce != 0 ? WS_VISIBLE : 0) | (WindowState.resizable != 0 ? WS_THICKFRAME : 0);
  WinAPI_SetWindowLong(window, GWL_EXSTYLE, static_cast<LONG>(exStyle));
  WinAPI_SetWindowLong(window, GWL_STYLE, static_cast<LONG>(style));
  double zx = 1.0;
  double zy = 1.0;
  GetWindowZoomRate(&zx, &zy);
  const bool matchesDpi = ZoomMatchesDpi(zx, zy);
  int clientWidth = currentClient.right - currentClient.left;
  int clientHeight = currentClient.bottom - currentClient.top;
  if (WindowState.noStretch == 0) {
    clientWidth = static_cast<int>(baseWidth * zx);
    clientHeight = static_cast<int>(baseHeight * zy) + MeasureToolbarHeight();
  }
  const DisplayArea display = DisplayInUse();
  const RECT frame = MeasureWindowFrame(clientWidth, clientHeight, style, exStyle);
  int outerWidth = frame.right - frame.left;
  int outerHeight = frame.bottom - frame.top;
  // A window whose rates fit the display keeps its size, except during a
  // screen change: then the frame it has now goes around the new client
  // size. The frame is measured against the current client area, not the
  // old screen size, so that a window zoomed for the display's DPI keeps
  // fitting its drawing.
  if (WindowState.zoomInProgress == 0 && WindowState.modeChangeInProgress == 0 && matchesDpi) {
    outerWidth = current.right - current.left;
    outerHeight = current.bottom - current.top;
    if (ScreenModeSettings.changingMode != 0) {
      outerWidth = clientWidth + outerWidth - (currentClient.right - currentClient.left);
      outerHeight = clientHeight + outerHeight - (currentClient.bottom - currentClient.top);
    }
  }
  POINT place{current.left, current.top};
  if (centre == 1) place = PlaceBesideTaskbar(display, outerWidth, outerHeight);
  if (WindowState.positionSet != 0) place = POINT{WindowState.positionX, WindowState.positionY};
  if (WinAPIData.SetWindowPosFunc != nullptr) {
    WinAPIData.SetWindowPosFunc(window, HWND_NOTOPMOST, place.x, place.y, outerWidth, outerHeight, 0);
    WinAPIData.SetWindowPosFunc(window, HWND_TOP, place.x, place.y, outerWidth, outerHeight, 0);
  }
  RECT client{};
  if (WinAPIData.GetClientRectFunc != nullptr && WinAPIData.GetClientRectFunc(window, &client)) {
    POINT topLeft{0, 0};
    POINT bottomRight{client.right, client.bottom};
    if (WinAPIData.ClientToScreenFunc != nullptr) {
      WinAPIData.ClientToScreenFunc(window, &topLeft);
      WinAPIData.ClientToScreenFunc(window, &bottomRight);
    }
    WindowState.clientRect = RECT{topLeft.x, topLeft.y, bottomRight.x, bottomRight.y};
  }
  // A window larger than its display is moved so that its client area at
  // least starts on the screen.
  if (WindowState.positionSet == 0 &&
      (WindowState.clientRect.left < display.left || WindowState.clientRect.top < display.top)) {
    int x = place.x;
    int y = place.y;
    if (WindowState.clientRect.left < display.left) x = place.x - WindowState.clientRect.left;
    if (WindowState.clientRect.top < display.top) y = place.y - WindowState.clientRect.top;
    if (WinAPIData.SetWindowPosFunc != nullptr)
      WinAPIData.SetWindowPosFunc(window, HWND_TOP, x, y, outerWidth, outerHeight, 0);
    const int dx = x - place.x;
    const int dy = y - place.y;
    WindowState.clientRect = RECT{WindowState.clientRect.left + dx, WindowState.clientRect.top + dy,
                                  WindowState.clientRect.right + dx, WindowState.clientRect.bottom + dy};
  }
  SetMouseCursorVisible(WindowState.cursorVisible);
}

}  // namespace

int ApplyWindowStyle(int centre) {
  HWND window = WindowState.mainWindow;
  if (window == nullptr) return 0;
  int baseWidth = 0;
  int baseHeight = 0;
  RECT current{};
  RECT currentClient{};
  if (WinAPIData.GetWindowRectFunc != nullptr) WinAPIData.GetWindowRectFunc(window, &current);
  if (WinAPIData.GetClientRectFunc != nullptr) WinAPIData.GetClientRectFunc(window, &currentClient);
  GetWindowBaseSize(&baseWidth, &baseHeight);
  if (WindowState.windowMode != 0) {
    ApplyWindowModeStyle(window, centre, baseWidth, baseHeight, current, currentClient);
  } else {
    AddLogTextUTF16(u"ウインドウスタイルをフルスクリーンモード用に変更します... ");
    const DisplayArea display = DisplayInUse();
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
      WinAPIData.SetWindowPosFunc(window, HWND_TOPMOST, display.left, display.top, baseWidth, baseHeight, SWP_NOREDRAW);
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
    // A position given while the library starts holds until the first size
    // application after the start (the window being made drops its own).
    // During a screen change it holds as well, so that the restyling at the
    // change's end puts the window there again.
    if (WindowState.creatingWindow == 0 && LibraryRunState.starting == 0 && ScreenModeSettings.changingMode == 0)
      WindowState.positionSet = 0;
    if (WindowState.layeredWindow != 0) {
      int screenWidth = 0;
      int screenHeight = 0;
      GetMainScreenSize(&screenWidth, &screenHeight);
      rect.right = rect.left + screenWidth;
      rect.bottom = rect.top + screenHeight + (WindowStyleHasCaption() ? WindowState.captionHeight : 0);
    }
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
  // The toolbar lays itself out over the new client width; a move alone
  // brings the owner no size message to pass on.
  if (WindowState.toolbarWindow != nullptr)
    WinAPI_SendMessage(WindowState.toolbarWindow, WM_SIZE, 0, MAKELPARAM(newWidth, newHeight));
  return 0;
}

int SetDesktopComposition(int enable) {
  const int off = enable == 0 ? 1 : 0;
  if (off == WindowState.compositionOff) return 0;
  if (WinAPIData.DwmEnableCompositionFunc != nullptr) WinAPIData.DwmEnableCompositionFunc(enable != 0 ? 1 : 0);
  WindowState.compositionOff = off;
  return 0;
}

int HandleWindowSizeMessage(WPARAM wParam, LPARAM lParam) {
  HWND window = WindowState.mainWindow;
  if (window == nullptr) return 0;
  if (WinAPIData.GetWindowRectFunc != nullptr) WinAPIData.GetWindowRectFunc(window, &WindowState.windowRect);
  const bool wasMinimized = WindowState.minimized != 0;
  WindowState.minimized = wParam == SIZE_MINIMIZED ? 1 : 0;
  if (wParam == SIZE_MAXIMIZED) {
    if (WindowState.maximized == 0 && !wasMinimized) {
      RECT client{};
      if (WinAPIData.GetClientRectFunc != nullptr) WinAPIData.GetClientRectFunc(window, &client);
      // The window rectangle is taken as if the last applied rectangle had
      // been the previous capture, so that a maximise that only repeats the
      // last one keeps the earlier captures.
      const RECT& previous = WindowState.maximizedWindowRect;
      const RECT& applied = WindowState.lastMaximizedRect;
      const RECT& w = WindowState.windowRect;
      const int dx = previous.left - applied.left;
      const int dy = previous.top - applied.top;
      const RECT captured{w.left + dx, w.top + dy, w.right + dx, w.bottom + dy};
      const int same = (captured.left == previous.left) + (captured.top == previous.top) +
                       (captured.right == previous.right) + (captured.bottom == previous.bottom);
      if (same < 3) {
        WindowState.maximizedClientRect = client;
        WindowState.maximizedWindowRect = captured;
      }
    }
    WindowState.maximized = 1;
  } else {
    WindowState.maximized = 0;
  }
  // The client area changed: what the picture does not cover is bare until
  // the next presents fill it.
  Graphics_D3D9_MarkBorderDirty();
  ApplyWindowSize();
  if (WindowState.toolbarWindow != nullptr) WinAPI_SendMessage(WindowState.toolbarWindow, WM_SIZE, wParam, lParam);
  return 0;
}

namespace {

bool MovesLeftEdge(WPARAM edge) { return edge == WMSZ_LEFT || edge == WMSZ_TOPLEFT || edge == WMSZ_BOTTOMLEFT; }
bool MovesTopEdge(WPARAM edge) { return edge == WMSZ_TOP || edge == WMSZ_TOPLEFT || edge == WMSZ_TOPRIGHT; }

}  // namespace

SIZE SizeClientForDrag(WPARAM edge, SIZE proposed, SIZE limit, SIZE screen, int toolbarHeight, double* zoomX,
                       double* zoomY) {
  int width = std::min(proposed.cx, limit.cx);
  int height = std::min(proposed.cy, limit.cy);
  if (WindowState.noStretch != 0) {
    // The client may not outgrow the scaled drawing, nor shrink below 16.
    const int maxWidth = static_cast<int>(screen.cx * WindowState.zoomX);
    const int maxHeight = static_cast<int>(screen.cy * WindowState.zoomY);
    width = std::max(std::min(width, maxWidth), 16);
    height = std::max(std::min(height, maxHeight), 16);
    return SIZE{width, height};
  }
  bool widthDriven = edge == WMSZ_LEFT || edge == WMSZ_RIGHT;
  if (edge != WMSZ_LEFT && edge != WMSZ_RIGHT && edge != WMSZ_TOP && edge != WMSZ_BOTTOM)
    widthDriven = static_cast<double>(width) / screen.cx > static_cast<double>(height) / screen.cy;
  double rate = 1.0;
  if (widthDriven) {
    rate = static_cast<double>(width) / screen.cx;
    height = width * screen.cy / screen.cx;
  } else {
    rate = static_cast<double>(height - toolbarHeight) / screen.cy;
    width = height * screen.cx / screen.cy;
  }
  if (width < 16 || height < 16) {
    if (screen.cx < screen.cy) {
      width = 16;
      height = 16 * screen.cy / screen.cx;
    } else {
      height = 16;
      width = 16 * screen.cx / screen.cy;
    }
    rate = static_cast<double>(width) / screen.cx;
  }
  if (zoomX != nullptr) *zoomX = rate;
  if (zoomY != nullptr) *zoomY = rate;
  return SIZE{width, height};
}

int HandleWindowSizingMessage(WPARAM edge, RECT* proposed) {
  HWND window = WindowState.mainWindow;
  if (window == nullptr || proposed == nullptr) return 0;
  RECT windowRect{};
  RECT client{};
  if (WinAPIData.GetWindowRectFunc != nullptr) WinAPIData.GetWindowRectFunc(window, &windowRect);
  if (WinAPIData.GetClientRectFunc != nullptr) WinAPIData.GetClientRectFunc(window, &client);
  const int frameWidth = (windowRect.right - windowRect.left) - (client.right - client.left);
  const int frameHeight = (windowRect.bottom - windowRect.top) - (client.bottom - client.top);
  const DisplayArea display = DisplayInUse();
  int screenWidth = 0;
  int screenHeight = 0;
  GetMainScreenSize(&screenWidth, &screenHeight);
  double zx = WindowState.zoomX;
  double zy = WindowState.zoomY;
  const SIZE size = SizeClientForDrag(
      edge, SIZE{(proposed->right - proposed->left) - frameWidth, (proposed->bottom - proposed->top) - frameHeight},
      SIZE{display.width - frameWidth, display.height - frameHeight}, SIZE{screenWidth, screenHeight},
      MeasureToolbarHeight(), &zx, &zy);
  if (WindowState.noStretch == 0) {
    WindowState.zoomX = zx;
    WindowState.zoomY = zy;
  }
  const int outerWidth = size.cx + frameWidth;
  const int outerHeight = size.cy + frameHeight;
  if (MovesLeftEdge(edge)) {
    proposed->left = proposed->right - outerWidth;
  } else {
    proposed->right = proposed->left + outerWidth;
  }
  if (MovesTopEdge(edge)) {
    proposed->top = proposed->bottom - outerHeight;
  } else {
    proposed->bottom = proposed->top + outerHeight;
  }
  return 0;
}

RECT MeasureWindowFrame(int clientWidth, int clientHeight, std::uint32_t style, std::uint32_t exStyle) {
  RECT frame{0, 0, clientWidth, clientHeight};
  if (WinAPIData.AdjustWindowRectExFunc != nullptr) WinAPIData.AdjustWindowRectExFunc(&frame, style, FALSE, exStyle);
  WindowState.frameLeft = -frame.left;
  WindowState.frameRight = frame.right - clientWidth;
  WindowState.frameTop = -frame.top;
  WindowState.frameBottom = frame.bottom - clientHeight;
  WindowState.captionHeight = -frame.top;
  return frame;
}

}  // namespace GameLib
