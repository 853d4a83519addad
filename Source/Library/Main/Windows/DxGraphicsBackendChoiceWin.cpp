// The choice of the drawing back end at graphics start-up and the settings
// that steer it, which only count before the library starts; the GDI-use
// setting; and the few dispatched device operations that sit with them.
//
// On Linux the stand-in registers no Direct3D module, so both device
// start-ups fail and the software renderer is chosen; with one of the
// stand-in's record devices registered that back end's start succeeds and
// is kept.
#include "DxGraphics.h"
#include "DxGraphicsDDraw.h"
#include "DxGraphicsDispatch.h"
#include "DxMovie.h"
#include "DxSystem.h"
#include "Windows/DxGraphicsD3D11.h"
#include "Windows/DxGraphicsD3D11Device.h"
#include "Windows/DxGraphicsD3D11Ops.h"
#include "Windows/DxGraphicsD3D9.h"
#include "Windows/DxGraphicsD3D9Ops.h"
#include "Windows/DxGraphicsD3D9Present.h"

namespace GameLib {

namespace {

bool LibraryStarted() { return LibraryRunState.initialized != 0; }

}  // namespace

int Graphics_StartBackEnd() {
  Graphics_ConnectDeviceModules();
  // Whether shaders run is the word of the device that starts now: a device
  // tried before it, or ended by a restore or a mode change, no longer
  // speaks for it, and the software renderer runs the filters and movie
  // conversions on the processor.
  GraphicsSystemFlags.shadersAvailable = 0;
  if (GraphicsSystemFlags.softwareOnlyRequested == 0) {
    if (GraphicsBackendChoice.direct3D11Forbidden == 0) {
      GraphicsApiSelector = kGraphicsApiD3D11;
      if (Graphics_D3D11_Startup() == 0) return 0;
    }
    GraphicsApiSelector = kGraphicsApiD3D9;
    if (Graphics_D3D9_Startup() == 0) return 0;
    GraphicsApiSelector = kGraphicsApiNone;
  }
  // The vertical-blank object only paces the presents: without it the
  // software renderer still draws.
  DDraw_CreateForVSync();
  if (IsExclusiveFullScreen() != 0 && Graphics_ChangeDisplayMode() < 0) {
    DDraw_Release();
    return -1;
  }
  DDraw_CalibrateVSyncWait();
  return 0;
}

// The step each back end runs once the whole graphics start-up is done.
int Graphics_AfterStartBackEnd() {
  if (GraphicsApiSelector == kGraphicsApiD3D11 && Graphics_D3D11_HasDevice()) return Graphics_D3D11_AfterStartup();
  if (GraphicsApiSelector == kGraphicsApiD3D9 && D3D9_HasDevice()) return Graphics_D3D9_AfterStartup();
  return 0;
}

int Graphics_SetUseDirect3D11(int flag) {
  if (LibraryStarted()) return -1;
  GraphicsBackendChoice.direct3D11Forbidden = flag == 0 ? 1 : 0;
  return 0;
}

int SetUseHardwareAcceleration(int flag) {
  if (LibraryStarted()) return -1;
  GraphicsSystemFlags.softwareOnlyRequested = flag == 0 ? 1 : 0;
  return 0;
}

int SelectGraphicsApi(int kind) {
  if (LibraryStarted() || static_cast<unsigned>(kind) > 3) return -1;
  if (kind == 0) return SetUseHardwareRenderer(0);
  SetUseHardwareRenderer(1);
  SetUseHardwareAcceleration(1);
  if (kind == 1) {
    Graphics_SetUseDirect3D11(0);
    GraphicsBackendChoice.direct3D9Selected = 1;
  } else {
    Graphics_SetUseDirect3D11(1);
    GraphicsBackendChoice.direct3D9Selected = 0;
  }
  return 0;
}

// A Direct3D 9 device shows GDI drawing (dialogs, menus) over its frames
// only in its dialog-box mode; the mode is first switched off, so that a
// repeated call starts from a known state.
int SetUseGDI(int flag) {
  GraphicsUseGdiFlag = flag;
  if (Graphics_IsDeviceDrawing() != 0 && GraphicsApiSelector == kGraphicsApiD3D9 && D3D9_HasDevice()) {
    Graphics_SetDialogBoxMode(0);
    if (flag != 0) Graphics_SetDialogBoxMode(1);
  }
  return 0;
}

int Graphics_SetDialogBoxMode(int flag) {
  if (GraphicsApiSelector == kGraphicsApiD3D9) return Graphics_D3D9_SetDialogBoxMode(flag);
  return 0;
}

// ---- Dispatched operations ----------------------------------------------------------------------

int Graphics_LockDrawTargetDevice(const standin::RECT& rect, BASEIMAGE* image, GraphHandleData* graph, int readOnly,
                                  int surface, int mip, int piece) {
  if (GraphicsApiSelector == kGraphicsApiD3D9)
    return Graphics_D3D9_LockDrawTarget(rect, image, graph, surface, readOnly, piece, mip);
  if (GraphicsApiSelector == kGraphicsApiD3D11)
    return Graphics_D3D11_LockDrawTarget(rect, image, graph, surface, mip, piece);
  return 0;
}

int Graphics_UnlockDrawTargetDevice() {
  if (GraphicsApiSelector == kGraphicsApiD3D9) return Graphics_D3D9_UnlockDrawTarget();
  if (GraphicsApiSelector == kGraphicsApiD3D11) return Graphics_D3D11_UnlockDrawTarget();
  return 0;
}

int Graphics_GraphCallbackDevicePart(int graph, void* data) {
  if (GraphicsApiSelector != kGraphicsApiD3D9) return 0;
  const auto* movie = static_cast<const MovieHandleData*>(data);
  return Graphics_D3D9_CopyMovieFrameOf(movie != nullptr ? movie->Theora : nullptr, GetGraphHandleData(graph));
}

int Graphics_ReapplyDrawState() {
  if (GraphicsApiSelector == kGraphicsApiD3D11 && Graphics_D3D11_HasDevice()) return Graphics_D3D11_ReapplyAllStates();
  if (GraphicsApiSelector == kGraphicsApiD3D9 && D3D9_HasDevice()) return Graphics_D3D9_ReapplyAllStates();
  return 0;
}

// Direct3D 9 gives back the pooled system-memory objects left idle; the
// other back ends keep nothing waiting.
int Graphics_PeriodicDeviceRelease() {
  if (GraphicsApiSelector == kGraphicsApiD3D9 && D3D9_HasDevice()) return Graphics_D3D9_PeriodicRelease();
  return 0;
}

}  // namespace GameLib
