// Direct3D 11 render-target work. One textured quad copies a texture into
// a target (screen, masks, filters use it). Drawing normally goes into a
// screen-sized texture of our own, brought into the swap chain at each
// flip, so the window may scale or crop it. Also here: clears of the bound
// targets, fills of and copies into drawable graphs, the 128-cube lookup
// that maps a colour to its brightest form, the packed draw colour, the
// release of every device object, and the flip itself.
#pragma once

#include <cstdint>

#include "standin/d3d11.h"
#include "standin/types.h"

namespace GameLib {

struct GraphHandleData;

struct D3D11ScreenRecord {
  // -- Sub back buffer.
  std::int32_t subWidth = 0, subHeight = 0;
  standin::ID3D11Texture2D* subMultisample = nullptr;  // only with screen multisampling
  standin::ID3D11Texture2D* subTexture = nullptr;
  standin::ID3D11RenderTargetView* subTarget = nullptr;  // on the multisample texture when there is one
  standin::ID3D11ShaderResourceView* subView = nullptr;
  standin::DXGI_FORMAT subFormat = standin::DXGI_FORMAT_UNKNOWN;
  // Memory-transfer mode only: the CPU screen converted to the texture's
  // format when the two layouts differ (subWidth x subHeight x bytes).
  void* conversion = nullptr;
  std::int32_t conversionPitch = 0;

  // -- The full-brightness lookup volume.
  standin::ID3D11Texture3D* volume = nullptr;
  standin::ID3D11ShaderResourceView* volumeView = nullptr;

  // -- States of the plain copy.
  standin::ID3D11BlendState* copyBlend = nullptr;
  standin::ID3D11BlendState* copyAlphaBlend = nullptr;
  standin::ID3D11SamplerState* copySamplers[3]{};  // point, bilinear, point with wrap
  standin::ID3D11RasterizerState* copyRasterizer = nullptr;
  standin::ID3D11DepthStencilState* copyDepthStencil = nullptr;

  // -- Screen settings of the flip; the player keeps these values (tests
  // change them).
  // The front end draws the screen in CPU memory (SoftwareDrawTargets.screen)
  // and the device only shows it; `memoryLayout` is that image's pixel
  // layout: 0 R5G6B5, 1 16-bit with masks F800/07C0/003E, 2 X1R5G5B5,
  // 3 X8B8G8R8, 4 X8R8G8B8.
  std::int32_t memoryTransfer = 0;
  std::int32_t memoryLayout = 4;
  // Only this part of the screen is shown (clipped to the screen).
  std::int32_t flipSourceSet = 0;
  standin::RECT flipSource{};
  // Which output window the flip shows (the main one unless set).
  std::int32_t outputIndex = -1;

  // -- Counters.
  std::uint64_t drawCalls = 0;  // device draw calls made here
  std::uint64_t presents = 0;

  // -- What the last flip did (tests).
  standin::RECT lastSource{};
  standin::RECT lastDest{};
};
inline D3D11ScreenRecord D3D11Screen{};

// The link to the shadow-map handles, filled when the back end starts
// (Graphics_ConnectDeviceModules); null: no handle is a shadow map.
struct D3D11ScreenSeamsRecord {
  // The render-target view of a shadow-map handle (null: not one).
  standin::ID3D11RenderTargetView* (*shadowMapTargetView)(int handle) = nullptr;
};
inline D3D11ScreenSeamsRecord D3D11ScreenSeams{};

// ---- Plain copy -----------------------------------------------------------------------

// Makes the missing copy states; 0, or -1 at the first failure (what was
// made stays).
int Graphics_D3D11_SimpleCopy_Setup();
int Graphics_D3D11_SimpleCopy_Terminate();
// One quad from `source` into `destView`; a null rectangle means the whole
// texture on that side. The context is set directly; afterwards only what
// the copy touched is put back as the state cache knows it. `quad`, when
// given, replaces the rectangles: for each corner in strip order (TL, TR,
// BL, BR) 21 floats, of which floats 0-1 are the target pixel position and
// 2-17 the eight coordinate pairs (18-20 are ignored). `thirdWrap` samples
// the third texture with repeat addressing. Always 0; a missing texture or
// view draws nothing.
int Graphics_D3D11_SimpleCopy(standin::ID3D11Texture2D* source, standin::ID3D11ShaderResourceView* sourceView,
                              const standin::RECT* sourceRect, standin::ID3D11Texture2D* dest,
                              standin::ID3D11RenderTargetView* destView, const standin::RECT* destRect, int bilinear,
                              int alphaBlend, standin::ID3D11VertexShader* vertexShader,
                              standin::ID3D11PixelShader* pixelShader, standin::ID3D11Texture2D* second,
                              standin::ID3D11ShaderResourceView* secondView, const standin::RECT* secondRect,
                              const float* quad, standin::ID3D11ShaderResourceView* thirdView, int thirdWrap);

// ---- Sub back buffer ------------------------------------------------------------------

// 0 when it exists or was made; -1 without a device or on a failure.
int Graphics_D3D11_SubBackBuffer_Setup();
// Releases it; 1 when there was one, else 0.
int Graphics_D3D11_SubBackBuffer_Terminate();
// The format the sub back buffer takes in memory-transfer mode for a CPU
// layout (0-4), and whether conversion memory is needed for it.
standin::DXGI_FORMAT Graphics_D3D11_MemoryScreenFormat(int layout, int* needsConversion);

// ---- Render-target operations -----------------------------------------------------------

// Clears each bound draw target to the background colour and the depth
// buffer to 1; 0.
int Graphics_D3D11_ClearDrawTargets();
// Clears `rect` (draw-target pixels; null for the whole target) of the
// current draw target to the background colour. A rectangle, or a
// sub-graph's part of its parent, is filled by stretching a texel of that
// colour over it, so the rest of the texture keeps its pixels. 0, -1 when
// the texel cannot be made.
int Graphics_D3D11_ClearDrawTargetRect(const standin::RECT* rect);
// 0 on success; 2 for a graph that cannot be drawn into; -1 when the device
// or the graph is missing. The graph comes as its record, which the caller
// has looked up: a loader filling a graph inside that graph's own load
// cannot look it up again without waiting for itself. `fromLoader` runs the
// device work on the main thread.
int Graphics_D3D11_FillGraph(GraphHandleData* graph, int red, int green, int blue, int alpha, int fromLoader = 0);
// Copies `source` of the source graph's face `surface` at mip level `mip`
// (0 or less: the screen) to (x, y) of the destination graph. 0 or -1.
int Graphics_D3D11_CopyToGraph(int destGraph, int sourceGraph, int lockOptions, const standin::RECT& source, int x,
                               int y, int surface = 0, int mip = 0);

// ---- Full-brightness volume --------------------------------------------------------------

int Graphics_D3D11_MaxLuminanceVolume_Create();
void Graphics_D3D11_MaxLuminanceVolume_Release();

// ---- Draw colour ------------------------------------------------------------------------

std::uint32_t Graphics_D3D11_GetDrawVertexColor();
int Graphics_D3D11_RefreshDrawColor();

// ---- Release and end -----------------------------------------------------------------------

// Every device object of the back end, the device and the factory, in the
// order that keeps each owner alive while what hangs on it goes; 0.
int Graphics_D3D11_ReleaseDeviceObjects();
// The release above, then the expanded shader packs; 0.
int Graphics_D3D11_TerminateBackEnd();

// ---- Flip ----------------------------------------------------------------------------------

// Shows the frame: the sub back buffer brought into the back buffer, then
// the swap chain presented (or the layered window updated). 0 or -1.
int Graphics_D3D11_ScreenFlip();
// Where the flip puts the picture in the output window's client area
// (client coordinates). 0, or -1 without a device or an output window.
int Graphics_D3D11_WindowPictureRect(standin::RECT* out);

// The module's record and seams back to program start (tests); releases
// nothing.
void Graphics_D3D11_Screen_ResetForTests();

}  // namespace GameLib
