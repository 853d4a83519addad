// The opt-in Direct3D 9 record device. Registering it adds a "d3d9.dll"
// module whose Direct3DCreate9 and Direct3DCreate9Ex make an in-memory
// Direct3D object: its adapter reports the capabilities, formats and depth
// matches the options give, its devices keep every resource's bytes in the
// pool it was made in (with the lock, update, copy and read-back rules of
// those pools), keep the render, sampler, stage, light, transform and
// constant states they are given, and draw for real into their render
// targets with the fixed-function stages, Direct3D 9 pixel centres and
// the top-left fill rule; textures are sampled through their mip chains
// (the sampler's mip filter, bias and most detailed level), and the
// stencil (D24S8, one- or two-sided) and point size states apply. A
// present shows the back buffer in the device
// window through the host, so frames are counted and captured as any other.
// Every call is noted in a journal and every draw is kept with its vertices
// and the states in force. A device can be made to go lost.
//
// Shaders: no shader code runs here. A shader made from a shader token
// (below) whose (group, index) has a functor runs that C++ functor; a draw
// whose bound vertex or pixel shader has no functor (other code, or a token
// nobody bound) is an error: recorded but not drawn, noted in
// Record::unboundTokens and reported on stderr. Register binds the
// library's own base, mask and graph-filter shaders itself
// (Graphics/D3D9BaseShaderFunctors.h, Graphics/RecordFilterShaders.h);
// tests bind further functors the same way as on the Direct3D 11 record
// device:
//
//   void BindMyShaders() {
//     using namespace standin::d3d9record;
//     RegisterPixelFunctor(40, 0, [](const PixelInput& in, float out[4]) {
//       in.Sample(0, in.tex[0][0], in.tex[0][1], out);
//       const float* c = in.Float(0);          // pixel float register c0
//       for (int i = 0; i < 4; ++i) out[i] *= c[i];
//       return true;                           // false discards the pixel
//     });
//   }
//   standin::d3d9record::AddStandingFunctors(&BindMyShaders);
//
// Register forgets the functors a test bound and runs the standing
// installers again. Nothing is registered by default, so programs never
// meet the device.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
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

// The draws a journal that is not kept holds at least (the latest of the
// frame, or all of them when fewer).
inline constexpr std::size_t kLatestDraws = 256;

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
  // False: the call and draw journal is emptied at every Present, so that
  // a program drawing for hours does not keep every frame's draws, and
  // within a frame it holds only the latest draws (at least kLatestDraws
  // of them, at most twice as many) and the latest calls.
  bool keepJournal = true;
  // Direct3DCreate9Ex fails with D3DERR_NOTAVAILABLE.
  bool failCreate9Ex = false;
  // Direct3DCreate9 gives null.
  bool failCreate9 = false;
  // CreateOffscreenPlainSurface fails with D3DERR_OUTOFVIDEOMEMORY (a
  // system short of memory for staging surfaces).
  bool failOffscreenPlainSurfaces = false;
  // Results of the next device creations, one per CreateDevice or
  // CreateDeviceEx call in order (S_OK entries succeed); when used up,
  // every creation succeeds.
  std::vector<HRESULT> createDeviceResults;
  // Where pixel centres sit: at whole coordinates plus this offset. 0 is
  // Direct3D 9; 0.5 stands for hardware sampling at half coordinates, for
  // code that measures the centres.
  float pixelCentreOffset = 0;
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
  const void* vertexShader = nullptr;
  const void* pixelShader = nullptr;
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
  // Pixels the draw wrote into render target 0 (0 when a bound shader has
  // no functor: such draws are recorded but not rasterised).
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
  // The adapter (display) the last device was made on.
  UINT lastDeviceAdapter = 0;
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
  // Draw calls since Register, whether or not the journal still holds them.
  std::uint64_t drawCount = 0;
  // Shader tokens (stage 0 vertex, 1 pixel; group; index) that a draw
  // bound without a functor, each once, in the order met; each is also
  // reported on stderr.
  struct Token {
    UINT stage, group, index;
  };
  std::vector<Token> unboundTokens;
};

// ---- Shader tokens -------------------------------------------------------------
// Direct3D 9 takes shader code as 32-bit words up to the end word
// 0x0000FFFF, with no size. A token is a short stream of that shape:
//   word 0  version: 0xFFFE0000 (vertex) or 0xFFFF0000 (pixel) | major << 8 | minor
//   word 1  0x0003FFFE, a comment of the next three words
//   word 2  0x48534452, the bytes "RDSH"
//   word 3  group
//   word 4  index within the group
//   word 5  0x0000FFFF, the end
// 24 bytes, little-endian; shader archives and blob tables hold them as
// their files and entries.
// `stage` 0 vertex, 1 pixel.
std::vector<DWORD> MakeShaderToken(UINT stage, UINT group, UINT index, UINT major = 3, UINT minor = 0);
// Reads a token from code running to its end word; false when it is none.
bool ParseShaderToken(const DWORD* code, UINT* stage, UINT* group, UINT* index);

// What a vertex functor sees of one vertex.
class VertexInput {
 public:
  virtual ~VertexInput() = default;
  UINT vertexId = 0;                    // the vertex's number within the draw's vertices
  const std::uint8_t* bytes = nullptr;  // the vertex as stream 0 holds it
  UINT stride = 0;
  // The element of the bound declaration (or the FVF's matching part) with
  // this usage (D3DDECLUSAGE_...) and index as four floats: missing
  // components 0, 0, 0, 1; D3DCOLOR and UBYTE4N as 0..1 r g b a. False (and
  // 0, 0, 0, 1) when there is no such element.
  virtual bool Element(BYTE usage, BYTE index, float out[4]) const = 0;
  // Vertex shader constant registers: four floats, four integers, one
  // boolean; registers never set read as zero.
  virtual const float* Float(UINT reg) const = 0;
  virtual const std::int32_t* Int(UINT reg) const = 0;
  virtual bool Bool(UINT reg) const = 0;
};

// What a vertex functor writes. `position` is in clip space: the device
// divides by w and maps it through the viewport (x = X + (1 + x/w) * Width
// / 2, y = Y + (1 - y/w) * Height / 2, z = MinZ + z/w * (MaxZ - MinZ));
// primitives with a vertex at w <= 0 are dropped. With `screenSpace` the
// position is x, y in pixels, z, and rhw in the fourth component, as a
// pre-transformed vertex. `pointSize` above 0 replaces the point size
// render state for this vertex. The eight texture coordinate sets carry
// four components each, as shader outputs do.
struct VertexOutput {
  float position[4] = {0, 0, 0, 1};
  bool screenSpace = false;
  float diffuse[4] = {1, 1, 1, 1};
  float specular[4] = {0, 0, 0, 0};
  float tex[8][4]{};
  float pointSize = 0;
};
using VertexFunctor = std::function<void(const VertexInput& in, VertexOutput& out)>;

// What a pixel functor sees of one pixel (Direct3D 9 pixel centres: x and
// y are whole numbers).
class PixelInput {
 public:
  virtual ~PixelInput() = default;
  float x = 0, y = 0;
  float depth = 0;
  bool frontFacing = true;  // the triangle is clockwise on the screen (lines, points: true)
  float diffuse[4]{};       // r g b a, interpolated with perspective
  float specular[4]{};
  float tex[8][4]{};
  // Samples the texture of sampler `sampler` with its sampler states. The
  // mip level comes from how the coordinates of this call change from this
  // pixel to its right and lower neighbours (the functor is run on them
  // first to find out); lines and points sample the most detailed level.
  virtual void Sample(UINT sampler, float u, float v, float out[4]) const = 0;
  virtual const float* Float(UINT reg) const = 0;
  virtual const std::int32_t* Int(UINT reg) const = 0;
  virtual bool Bool(UINT reg) const = 0;
};
// Writes the pixel's colour (r g b a); false discards the pixel. The
// texture stages, the specular sum and fog do not apply to its result; the
// alpha test, stencil, depth and blending do.
using PixelFunctor = std::function<bool(const PixelInput& in, float out[4])>;

void RegisterVertexFunctor(UINT group, UINT index, VertexFunctor functor);
void RegisterPixelFunctor(UINT group, UINT index, PixelFunctor functor);
// Binds a whole group at once: the first draw with a token of the group
// whose index has no functor of its own asks `make` for one (an empty
// functor leaves the token unbound). For groups of many thousand tokens
// that are told apart by their index's digits.
void RegisterVertexFunctorGroup(UINT group, std::function<VertexFunctor(UINT index)> make);
void RegisterPixelFunctorGroup(UINT group, std::function<PixelFunctor(UINT index)> make);
// Adds an installer that Register runs every time (and runs it once now);
// adding the same one again does nothing. ClearStandingFunctors forgets
// every installer.
void AddStandingFunctors(void (*install)());
void ClearStandingFunctors();

// Registers "d3d9.dll" with the record device (replacing an earlier
// registration) and clears the record and any device loss. Functors bound
// since the last Register are forgotten and the standing installers run.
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
// The stencil values of a D24S8 surface row after row (empty for other
// formats); for tests.
std::vector<std::uint8_t> ReadStencil(IDirect3DSurface9* surface);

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
// The plain surfaces that failOffscreenPlainSurfaces refused since the
// program started, and a wait (at most `milliseconds`) until they reach
// `count`; false when the time runs out first.
std::uint64_t RefusedPlainSurfaces();
bool WaitForRefusedPlainSurfaces(std::uint64_t count, DWORD milliseconds);

}  // namespace standin::d3d9record
