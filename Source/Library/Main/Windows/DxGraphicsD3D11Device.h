// The Direct3D 11 back end's start and end: d3d11.dll and dxgi.dll loaded
// at run time, the DXGI factory (the newest one the module offers), the
// list of adapters with their outputs (built once per run), the adapter
// that shows the main window, the device of feature level 11_1 or 11_0, the
// limits the front end reads, the texture formats probed on the device and
// the ordered start-up of the back end's objects.
#pragma once

#include <cstdint>

#include "../DxBaseImage.h"
#include "standin/d3d11.h"
#include "standin/dxgi.h"

namespace GameLib {

inline constexpr int kDXGIMaxAdapters = 16;
inline constexpr int kDXGIMaxOutputs = 32;

struct DXGIAdapterEntry {
  standin::DXGI_ADAPTER_DESC desc;
  std::int32_t outputCount;
  standin::DXGI_OUTPUT_DESC outputs[kDXGIMaxOutputs];
};

// Filled on the first listing and kept for the whole run: a later start of
// the back end (after a screen-mode change) reuses it.
struct DXGIAdapterInfoRecord {
  std::int32_t count = 0;
  std::int32_t enumerated = 0;
  DXGIAdapterEntry adapters[kDXGIMaxAdapters]{};
  std::int32_t chosen = 0;
};
inline DXGIAdapterInfoRecord DXGIAdapterInfo{};

// Settings and results of the Direct3D 11 start-up that only this back
// end reads and writes. The front end's GraphicsSystemFlags receives the
// fields it shares (largest texture side, render targets, vertex-colour
// order, texture size rules).
struct D3D11StartupStateRecord {
  // Settings read.
  // A screen-mode change keeps the device and only rebuilds what hangs on
  // the screen.
  std::int32_t keepDeviceOnModeChange = 0;
  // Samples per pixel asked for the screen, and their quality; the
  // swap-chain set-up stores what it could get.
  std::int32_t screenSampleCount = 1;
  std::int32_t screenSampleQuality = 0;

  // Limits derived from the feature level.
  std::int32_t maxTextureWidth = 0;
  std::int32_t maxTextureHeight = 0;
  std::int32_t maxRenderTargets = 0;
  std::int32_t maxPrimitiveCount = 0;
  std::int32_t maxVertexIndex = 0;
  // 1 above the 9_x levels: the shader set-up may use what those lack.
  std::int32_t beyondLevel9 = 0;
  // Capability switches with fixed values on this back end (the blend
  // and pixel-centre ones go to the front end's GraphicsSystemFlags).
  std::int32_t separateAlphaBlend = 0;
  std::int32_t powerOfTwoTexturesOnly = 0;
  std::int32_t squareTexturesOnly = 0;
  std::int32_t nonPowerOfTwoConditional = 0;

  // The API name the front end shows ("DirectX 11" after the start).
  char16_t apiName[32]{};
  // Set at the end of a successful start.
  std::int32_t started = 0;
  // A sub back buffer existed before a device-keeping mode change.
  std::int32_t hadSubBackBuffer = 0;
  // The main swap chain owns the display (1) or shares the desktop (0).
  std::int32_t fullscreenState = 0;
};
inline D3D11StartupStateRecord D3D11StartupState{};

// ---- Start and end ----------------------------------------------------------
// The front end's entry: the ordered start-up; 0, or -1 with everything
// released again.
int Graphics_D3D11_Startup();
// Device, factory, adapter list, main output window, limits and formats;
// 0 or -1.
int Graphics_D3D11_SetupDevice();
// Re-issues the cached states, clears the draw targets and names the API; 0.
int Graphics_D3D11_AfterStartup();
// Everything the start-up made, the device, the factory and both modules
// released; the live-object counts written to the log. 0.
int Graphics_D3D11_Shutdown();

// ---- Modules, factory, adapters, device ---------------------------------------
int D3D11_LoadLibrary();
int D3D11_FreeLibrary();
int DXGI_LoadLibrary(int log);
int DXGI_FreeLibrary(int log);
int DXGI_CreateFactory(int log);
int DXGI_ReleaseFactory();
// Lists adapters and outputs into DXGIAdapterInfo once per run; 0 or -1.
int DXGI_EnumAdapters();
int D3D11_CreateDeviceAndContext();
int D3D11_ReleaseDevice();
// The adapter that shows `window` (a desktop rectangle): one of whose
// outputs holds it whole (the current choice first), else the one whose
// last attached output overlaps it most; `current` when nothing overlaps.
int DXGI_ChooseAdapterForRect(const standin::RECT& window, int current);

// ---- Limits and formats --------------------------------------------------------
// Writes the limits of a feature level into D3D11StartupState and the front
// end's flags; an unknown level keeps the earlier limits.
void Graphics_D3D11_ApplyFeatureLevelLimits(standin::D3D_FEATURE_LEVEL level);
// Fills D3D11FormatTable by probing the device, logging one line per row.
void Graphics_D3D11_ProbeFormats();
// "DXGI_FORMAT_..." of the formats the back end uses; null for others.
const char16_t* Graphics_D3D11_FormatName(standin::DXGI_FORMAT format);
// "D3D_FEATURE_LEVEL_..." or null.
const char16_t* Graphics_D3D11_FeatureLevelName(standin::D3D_FEATURE_LEVEL level);

// How a DXGI format lies in CPU memory; null for a format no image uses.
const ColorData* Graphics_D3D11_GetColorDataOfFormat(standin::DXGI_FORMAT format);

// ---- Running ------------------------------------------------------------------
// Puts the main swap chain into (1) or out of (0) exclusive full-screen when
// the state differs; 0.
int Graphics_D3D11_SetFullscreenState(int flag);
// Every cached state issued again after a screen rebuild; -1 without a
// device.
int Graphics_D3D11_ReissueStates();
// The device objects that hang on handles released before a restore; 0.
int Graphics_D3D11_ReleaseHandleDeviceObjects();
// The screen-sized objects (sub back buffer, depth buffer) released before
// a restore; whether a sub back buffer existed is kept for the rebuild. 0.
int Graphics_D3D11_ReleaseScreenObjects();
// A restore or an in-place mode change for the settings in force: the
// objects on handles and the screen go, the main swap chain and the screen
// objects are made anew, the handles' objects are made again and the graphs
// reloaded, every cached state is issued again and the draw target, area
// and matrices are put back. -1 without a device or when the screen cannot
// be made again.
int Graphics_D3D11_RestoreOrChangeMode();

// Adapter list, start-up state and format table back to program start
// (tests); releases nothing.
void Graphics_D3D11_Device_ResetForTests();

}  // namespace GameLib
