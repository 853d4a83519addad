// The opt-in Direct3D 9 record device. Registering it adds a "d3d9.dll"
// module whose Direct3DCreate9 and Direct3DCreate9Ex make an in-memory
// Direct3D object: its adapter reports the capabilities, formats and depth
// matches the options give, its devices keep every resource's bytes in the
// pool it was made in (with the lock, update, copy and read-back rules of
// those pools), keep the render, sampler, stage, light, transform and
// constant states they are given, and draw for real into their render
// targets with the fixed-function stages, Direct3D 9 pixel centres and
// the top-left fill rule. A present shows the back buffer in the device
// window through the host, so frames are counted and captured as any other.
// Every call is noted in a journal and every draw is kept with its vertices
// and the states in force. A device can be made to go lost. Draws with a
// shader bound are recorded but not drawn (no shader code runs here).
// Nothing is registered by default, so programs never meet it.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "standin/d3d9.h"

namespace standin::d3d9record {

// What CheckDeviceFormat answers for one format: the usages it allows and
// the resource kinds it can be made as (bit 1 << D3DRTYPE_...).
struct FormatSupport {
  D3DFORMAT format = D3DFMT_UNKNOWN;
  DWORD usages = 0;
  DWORD resourceKinds = 0;
};

struct Options {
  D3DCAPS9 caps{};
  // Formats the adapter accepts (CheckDeviceFormat); see DefaultFormats.
  std::vector<FormatSupport> formats;
  // Render-target / depth format pairs that CheckDepthStencilMatch refuses.
  std::vector<std::pair<D3DFORMAT, D3DFORMAT>> depthMismatches;
  // The desktop's display mode and the full-screen modes offered per format.
  D3DDISPLAYMODE displayMode{640, 480, 60, D3DFMT_X8R8G8B8};
  std::vector<D3DDISPLAYMODE> modes;
  // The highest multisample count the back-buffer formats accept (0 none)
  // and the quality levels each count offers.
  D3DMULTISAMPLE_TYPE maxMultiSample = 0;
  DWORD multiSampleQualities = 1;
  std::string driver = "standin.drv";
  std::string description = "Stand-in record adapter";
  // d3d9.dll has no Direct3DCreate9Ex export.
  bool withoutCreate9Ex = false;
  // Direct3DCreate9Ex fails with D3DERR_NOTAVAILABLE.
  bool failCreate9Ex = false;
  // Direct3DCreate9 gives null.
  bool failCreate9 = false;
  // Results of the next device creations, one per CreateDevice or
  // CreateDeviceEx call in order (S_OK entries succeed); when used up,
  // every creation succeeds.
  std::vector<HRESULT> createDeviceResults;
};

// The caps of a shader-model-3 adapter with eight stages, 4096 x 4096
// textures, blend operations, separate alpha blending, the temporary stage
// register and linear StretchRect filtering.
D3DCAPS9 DefaultCaps();
// The colour, depth, index and compressed formats such an adapter offers.
std::vector<FormatSupport> DefaultFormats();
// Options with DefaultCaps, DefaultFormats and a few display modes.
Options DefaultOptions();

// The states a draw was issued with.
struct DrawState {
  DWORD renderStates[D3DRS_COUNT]{};
  DWORD stageStates[8][D3DTSS_COUNT]{};
  DWORD samplerStates[8][D3DSAMP_COUNT]{};
  bool textureBound[8]{};
  // Which objects were bound, for comparing with the ones a test made (the
  // record holds no reference: never call through these).
  const void* textures[8]{};
  const void* renderTarget = nullptr;
  D3DVIEWPORT9 viewport{};
  RECT scissor{};
  DWORD fvf = 0;
  bool declarationBound = false;
  bool vertexShaderBound = false;
  bool pixelShaderBound = false;
};

struct RecordedDraw {
  D3DPRIMITIVETYPE type = 0;
  UINT primitiveCount = 0;
  UINT vertexCount = 0;
  UINT stride = 0;
  DrawState state;
  // The vertices the draw read (vertexCount * stride bytes, from the first
  // vertex it used) and, for indexed draws, the indices rebased to them.
  std::vector<std::uint8_t> vertices;
  std::vector<std::uint32_t> indices;
  // Pixels the draw wrote into render target 0 (0 when a shader was bound:
  // shader draws are recorded but not rasterised).
  std::uint64_t pixelsWritten = 0;
};

struct Record {
  // One line per call that changes something, e.g. "CreateDeviceEx 0x80",
  // "SetRenderState 27 1", "DrawPrimitiveUP 5 2".
  std::vector<std::string> calls;
  std::vector<RecordedDraw> draws;
  // Parameters and behaviour flags of the last device made.
  D3DPRESENT_PARAMETERS presentParameters{};
  DWORD behaviourFlags = 0;
  bool lastDeviceExtended = false;
  // Presents that showed a frame (in the device window, through the host).
  std::uint64_t presents = 0;
  // Vertex (0) and pixel (1) float constants as last set, 4 floats each.
  std::vector<float> floatConstants[2];
  // Integer (4 per register) and boolean (1 per register) constants, the same way.
  std::vector<std::int32_t> intConstants[2];
  std::vector<std::int32_t> boolConstants[2];
  // Lights as last set, by index, and the enabled switches.
  std::vector<D3DLIGHT9> lights;
  std::vector<bool> lightEnabled;
};

// Registers "d3d9.dll" with the record device (replacing an earlier
// registration) and clears the record and any device loss.
void Register(const Options& options = DefaultOptions());
// Removes the module again. Objects already made stay usable.
void Unregister();
Record& GetRecord();
// Forgets the calls and draws.
void Clear();

// Every device goes lost: TestCooperativeLevel and Present report
// D3DERR_DEVICELOST and new devices cannot be made until RestoreDevices.
void LoseDevices();
// The display is back: existing devices report D3DERR_DEVICENOTRESET (they
// must be released and made again); new devices can be made.
void RestoreDevices();

// How many objects of the record device (Direct3D objects, devices, swap
// chains, resources, declarations, shaders) are alive: 0 once a program
// has released everything it made.
std::int64_t LiveObjects();

// The pixels of a surface of any colour format the device draws, as
// 0xAARRGGBB row after row (formats without alpha read as opaque). Reads
// the memory directly, whatever the pool or lock rules; for tests.
std::vector<std::uint32_t> ReadPixels(IDirect3DSurface9* surface);

}  // namespace standin::d3d9record

// ---- DirectDraw 7 ---------------------------------------------------------------------------
namespace standin::d3d9record {

struct DirectDrawOptions {
  // The display's refresh rate in hertz; 0 takes the host's first display
  // (60 when the host reports none).
  DWORD refreshRate = 0;
};

// Registers the DirectDraw 7 object: "ddraw.dll" with DirectDrawCreateEx
// and the COM class CLSID_DirectDraw7. A vertical-blank wait sleeps on the
// host clock until the next whole multiple of the refresh period, so a
// test's fake clock drives it and the program waits for real.
void RegisterDirectDraw(const DirectDrawOptions& options = DirectDrawOptions{});
void UnregisterDirectDraw();
// The vertical-blank waits made since RegisterDirectDraw.
std::uint64_t DirectDrawWaits();

}  // namespace standin::d3d9record
