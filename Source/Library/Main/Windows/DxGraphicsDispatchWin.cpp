// The dispatch operations that do not switch on the graphics API: the
// display's refresh rate and the step after every draw-target selection,
// which keeps the window repainted while the front screen is drawn to.
#include "../DxGraphicsDispatch.h"
#include "DxGraphicsD3D9Ops.h"
#include "DxWinAPI.h"
#include "DxWindow.h"

namespace GameLib {

namespace {

constexpr standin::UINT_PTR kFrontScreenTimerId = 32767;
constexpr standin::UINT kFrontScreenTimerPeriod = 32;

// Slower than this is no real display rate: the value is unusable.
constexpr int kLowestRefreshRate = 20;

}  // namespace

void CALLBACK FrontScreenRedrawTimerProc(standin::HWND, standin::UINT, standin::UINT_PTR, standin::DWORD) {
  WinAPI_EnsureLoaded();
  if (WinAPIData.KillTimerFunc != nullptr) WinAPIData.KillTimerFunc(WindowState.mainWindow, kFrontScreenTimerId);
  const GraphicsDrawStateRecord& d = GraphicsDrawState;
  if (d.drawTarget != DX_SCREEN_FRONT || WindowState.layeredWindow != 0) return;
  for (int slot = 1; slot < kRenderTargetSlots; ++slot)
    if (d.renderTarget[slot] > 0) return;
  if (WindowState.active != 0) Graphics_RedrawWindow();
  if (WinAPIData.SetTimerFunc != nullptr) {
    WinAPIData.SetTimerFunc(WindowState.mainWindow, kFrontScreenTimerId, kFrontScreenTimerPeriod,
                            FrontScreenRedrawTimerProc);
  }
}

int GetDisplayRefreshRate() {
  WinAPI_EnsureLoaded();
  if (WinAPIData.GetDCFunc == nullptr || WinAPIData.GetDeviceCapsFunc == nullptr) return -1;
  standin::HDC dc = WinAPIData.GetDCFunc(WindowState.mainWindow);
  if (dc == nullptr) return -1;
  const int rate = WinAPIData.GetDeviceCapsFunc(dc, standin::VREFRESH);
  if (WinAPIData.ReleaseDCFunc != nullptr) WinAPIData.ReleaseDCFunc(WindowState.mainWindow, dc);
  return rate < kLowestRefreshRate ? -1 : rate;
}

int Graphics_AfterDrawTargetSet(int target) {
  WinAPI_EnsureLoaded();
  // Direct3D 9 starts the timer through its back end (for the front screen
  // only).
  if (GraphicsApiSelector == kGraphicsApiD3D9) return Graphics_D3D9_SetDrawScreenPost(target);
  if (target == DX_SCREEN_FRONT && WinAPIData.SetTimerFunc != nullptr) {
    WinAPIData.SetTimerFunc(WindowState.mainWindow, kFrontScreenTimerId, kFrontScreenTimerPeriod,
                            FrontScreenRedrawTimerProc);
  }
  return 0;
}

}  // namespace GameLib
