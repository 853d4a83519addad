// The Direct3D 9 back end's end of frame and its recovery.
//
// A frame ends by drawing what is batched, closing the scene, bringing the
// sub back buffer (when one exists) into the real back buffer and showing
// the back buffer in the window at the place the window's layout gives it.
// The strips of the client area around that place are painted for a few
// frames after the window says they were uncovered.
//
// A lost device is never reset: the whole back end is ended and started
// again, the device-owned objects and graphs are made again and every
// cached state is sent to the new device.
#pragma once

#include <cstdint>

#include "standin/d3d9.h"

namespace GameLib {

struct GraphImageOrig;

struct D3D9PresentRecord {
  // -- Sub back buffer: an image of the screen's size drawn into instead
  // of the back buffer and scaled into it at present.
  std::int32_t subWidth = 0, subHeight = 0;
  standin::D3DFORMAT subFormat = standin::D3DFMT_UNKNOWN;
  standin::IDirect3DTexture9* subTexture = nullptr;
  standin::IDirect3DSurface9* subSurface = nullptr;

  // -- Front-end settings read when a frame is shown.
  // `softwareScreen`: drawing happens on the CPU and the device is used
  // only to show the result; `softwareScreenKind` names the CPU image's
  // pixel layout (0-4).
  std::int32_t softwareScreen = 0;
  std::int32_t softwareScreenKind = 0;
  // Part of the screen to show (when set).
  std::int32_t screenClipSet = 0;
  standin::RECT screenClip{};
  // A window the program asked to present into instead of the output
  // window.
  standin::HWND presentTarget = nullptr;
  // Zoom of a fixed client size, used in place of the window zoom when set.
  std::int32_t fixedClientZoomSet = 0;
  double fixedClientZoomX = 1.0, fixedClientZoomY = 1.0;

  // -- Border repaint: the window marks the border dirty; the next three
  // presents fill the strips around the picture.
  std::int32_t borderDirty = 0;
  std::int32_t borderCountdown = 0;

  // -- The program's callbacks around a restore.
  void (*beforeRestore)(void* data) = nullptr;
  void* beforeRestoreData = nullptr;
  void (*afterRestore)(void* data) = nullptr;
  void* afterRestoreData = nullptr;


  // -- What the last present did (read by tests and by the repaint).
  standin::RECT lastSource{};
  standin::RECT lastDest{};
  std::int32_t lastPresented = 0;  // 1 when the swap chain was asked to show the frame
  std::uint64_t drawCalls = 0;
  std::uint64_t borderStripsFilled = 0;
  std::uint64_t restores = 0;
};
inline D3D9PresentRecord D3D9Present{};

// Puts the frame on the screen. -1 drops this frame only; the caller just
// goes on with the next.
int Graphics_D3D9_PresentFrame();
// Where the present puts the picture in the output window's client area
// (client coordinates): the window's picture layout (Window_PictureLayout)
// for the current zoom, client size and toolbar. 0, or -1 without a device.
int Graphics_D3D9_WindowPictureRect(standin::RECT* out);
// Creates the sub back buffer unless it is already there; 0 or -1.
int Graphics_D3D9_SetupSubBackBuffer();
// Whether frames are drawn into the sub back buffer and shown from it (a
// window, a scaled full screen, a clip or a software screen): the flip
// makes it when it is missing.
bool Graphics_D3D9_FramesGoThroughSubBackBuffer();
// Releases the sub back buffer (the back end's end).
void Graphics_D3D9_ReleaseSubBackBuffer();
// Stretches the `source` part of the sub back buffer over the flip
// destination rectangle of the real back buffer; 0 or -1.
int Graphics_D3D9_CopySubBackBufferToBackBuffer(const standin::RECT& source);
// Rebuilds the device: a restore with `change` 0, a switch to the given
// screen mode with 1; 0.
int Graphics_D3D9_RestoreOrChangeMode(int change, int width, int height, int colorBits, int refreshRate);
// Sends every cached state to the device again; -1 without a device.
int Graphics_D3D9_ReissueStates();
int Graphics_D3D9_SetDialogBoxMode(int flag);
// With `flag` set, starts the front end's 32 ms redraw timer on the main
// window (FrontScreenRedrawTimerProc).
int Graphics_D3D9_StartFlipTimer(int flag);
// A drawable image drawn through a multisampled surface: what was drawn is
// resolved into the texture's level-0 surface `surface` (a cube face, else
// 0). Nothing to do when the image draws straight into its texture; 0.
int Graphics_D3D9_CopyRenderSurfaceToTexture(const GraphImageOrig* image, int surface);
// Primitives a draw of `vertices` vertices of `kind` makes (0 for unknown
// kinds and for too few vertices).
int Graphics_D3D9_PrimitiveCount(int kind, int vertices);

// Lost-device test of the window's activation: ends an open scene; 1 when
// the device is lost, then a device the display gave back is rebuilt at
// once; 0 when it is fine or there is none.
int Graphics_D3D9_CheckDeviceLost();

// -- Layout pieces (pure; tests work them by hand)
// The strips of `client` not covered by `dest` (top, bottom, left, right
// in that order, empty ones left out); the number written to `out`.
int Graphics_D3D9_BorderStrips(const standin::RECT& client, const standin::RECT& dest, standin::RECT out[4]);
// The window marks the strips around the picture as needing paint.
void Graphics_D3D9_MarkBorderDirty();
// The format of the sub back buffer in the software-screen mode for a CPU
// layout kind, tried against the device; 0 when none fits.
standin::D3DFORMAT Graphics_D3D9_SoftwareScreenFormat(int kind);

void Graphics_D3D9_PresentResetForTests();

}  // namespace GameLib
