// The opt-in Direct3D 11 record device. Registering it adds a "d3d11.dll"
// module whose D3D11CreateDevice makes an in-memory device, and a
// "dxgi.dll" module with factories, adapters, outputs and swap chains made
// from a configurable description. Buffers and textures hold their bytes
// (every mip, array slice, cube face and sample) and can be mapped, copied,
// resolved and read back; state objects keep their descriptions; every
// draw is kept with a copy of the vertices it read and the states bound at
// that moment, and is rasterised into the bound render target by a
// software rasteriser with Direct3D 11's coverage rules. Vertex and pixel
// shaders are C++ functors bound through shader tokens (below). It is not
// registered by default, so programs never meet it.
//
// Register binds the library's own shader packs itself: the base pack's
// 2-D, mask and copy shaders and every graph-filter shader
// (Graphics/D3D11BaseShaderFunctors.h, Graphics/RecordFilterShaders.h).
//
// Binding functors from library-side code or tests
// -------------------------------------------------
// A shader pack holds tokens (MakeShaderToken) in its own container; the
// code that owns the pack binds a functor to each (group, index) it uses:
//
//   void BindMyShaders() {
//     using namespace standin::d3d11record;
//     RegisterVertexFunctor(40, 0, [](const VertexInput& in, VertexOutput& out) {
//       float p[4];
//       in.Element("POSITION", 0, p);               // as the input layout reads it
//       const std::vector<std::uint8_t>& b0 = in.Constants(0);
//       if (b0.size() < 64) return;                 // no matrix bound
//       const float* m = ConstantFloats(b0);
//       ...                                         // out.position in clip space
//     });
//     RegisterPixelFunctor(40, 1, [](const PixelInput& in, float out[4]) {
//       in.Sample(0, in.uv[0][0], in.uv[0][1], out);
//       return true;                                // false discards the pixel
//     });
//   }
//   standin::d3d11record::AddStandingFunctors(&BindMyShaders);
//
// Register forgets every functor a test bound, then runs the standing
// installers again, so a pack's functors survive from test to test while
// one test's extra functors never leak into the next. Calling
// AddStandingFunctors again with the same installer does nothing, so the
// pack's set-up code may call it every time it runs. Group 0 holds the
// device's built-in functors; packs take any other group. Without the
// device registered the functors are simply never called.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "standin/d3d11.h"

namespace standin::d3d11record {

// The pipeline state in force when a draw was issued. A slot with no
// object bound keeps a zeroed description and a false `...Bound` flag.
struct BoundState {
  D3D11_PRIMITIVE_TOPOLOGY topology = 0;
  bool rasterizerBound = false;
  D3D11_RASTERIZER_DESC rasterizer{};
  bool blendBound = false;
  D3D11_BLEND_DESC blend{};
  bool depthStencilBound = false;
  D3D11_DEPTH_STENCIL_DESC depthStencil{};
  bool samplerBound[D3D11_COMMONSHADER_SAMPLER_SLOT_COUNT]{};
  D3D11_SAMPLER_DESC samplers[D3D11_COMMONSHADER_SAMPLER_SLOT_COUNT]{};
  D3D11_VIEWPORT viewport{};
  UINT viewportCount = 0;
  UINT renderTargetCount = 0;
  // Shader-resource slot 0 holds a view (a texture is bound).
  bool textureBound = false;
  // The stencil reference given with the depth-stencil state.
  UINT stencilRef = 0;
};

// The draws a journal that is not kept holds at least (the latest of the
// frame, or all of them when fewer).
inline constexpr std::size_t kLatestDraws = 256;

struct RecordedDraw {
  BoundState state;
  UINT stride = 0;
  UINT vertexCount = 0;
  // vertexCount * stride bytes, as the draw read them.
  std::vector<std::uint8_t> vertices;
};

struct Record {
  // One line per context call with its arguments, e.g.
  // "IASetPrimitiveTopology 2", "Draw 6 0", "OMSetRenderTargets 1 view 3
  // null" (views by the number of their making since Register, "null", or
  // "other" for a view no record device made), and one per DXGI call
  // ("Present 1 0").
  std::vector<std::string> calls;
  std::vector<RecordedDraw> draws;
  // The state bound now.
  BoundState current;
  // Data last written to each constant buffer bound to the vertex (0) or
  // pixel (1) stage, by slot (up to 14 slots).
  std::vector<std::uint8_t> constants[2][14];
  // Creations counted for `Options::failCreationAt`.
  UINT creations = 0;
  // Device, context and DXGI calls made from another thread than the one
  // that called Register, by method name.
  std::vector<std::string> offThreadCalls;
  UINT presents = 0;
  // Draw calls since Register, whether or not the journal still holds them.
  std::uint64_t drawCount = 0;
  // Shader tokens (stage 0 vertex, 1 pixel; group; index) that a draw
  // bound without a functor, each once, in the order met. Such a draw is
  // recorded but not rasterised, and a line goes to stderr.
  struct Token {
    UINT stage, group, index;
  };
  std::vector<Token> unboundTokens;
};

// One adapter of the DXGI factory, with the desktop rectangles of its
// outputs.
struct AdapterLayout {
  std::u16string description = u"Record Adapter";
  UINT vendorId = 0x1AF4;
  std::size_t videoMemory = 256u << 20;
  std::vector<RECT> outputs = {RECT{0, 0, 1920, 1080}};
};

struct Options {
  // The highest feature level the device offers; it offers every level
  // from 9_1 up to this one.
  D3D_FEATURE_LEVEL featureLevel = D3D_FEATURE_LEVEL_11_0;
  // D3D11CreateDevice fails with E_FAIL.
  bool failCreateDevice = false;
  // CreateBuffer fails with E_OUTOFMEMORY.
  bool failCreateBuffer = false;
  // The Nth creation (1-based, counting every Create... of the devices since
  // Register) fails with E_OUTOFMEMORY; 0 never.
  UINT failCreationAt = 0;
  // Module faults: a module not registered at all, or registered without
  // its creation export.
  bool registerD3D11 = true;
  bool exportCreateDevice = true;
  bool registerDxgi = true;
  bool exportCreateFactory2 = true;
  // Formats the device refuses: no support bits, and textures and views of
  // them fail with E_INVALIDARG.
  std::vector<DXGI_FORMAT> refusedFormats;
  // Sample counts (powers of two) up to this one are offered for every
  // render-target format, each with `qualityLevels` quality levels.
  UINT maxSampleCount = 8;
  UINT qualityLevels = 1;
  // The factory's adapters, and which factory interfaces it offers.
  std::vector<AdapterLayout> adapters = {AdapterLayout{}};
  bool offerFactory2 = true;
  bool offerFactory6 = true;
  // Present gives `presentFault` on its Nth call (1-based) and every call
  // after it; 0 never.
  UINT failPresentAt = 0;
  HRESULT presentFault = DXGI_ERROR_DEVICE_REMOVED;
  // A device or context call from another thread than the one that called
  // Register aborts the program (otherwise it is only counted).
  bool abortOffThread = false;
  // False: the call and draw journal is emptied at every Present, so that
  // a program drawing for hours does not keep every frame's draws, and
  // within a frame it holds only the latest draws (at least kLatestDraws
  // of them, at most twice as many) and the latest calls (the counters and
  // the rest of the record stay).
  bool keepJournal = true;
};

// ---- Shader tokens ---------------------------------------------------------
// No shader compiler exists here, so shader byte code is a 16-byte token
// that names a C++ functor:
//   bytes 0-3   magic "RDSH"
//   bytes 4-5   format version, 1 (little-endian)
//   bytes 6-7   stage: 0 vertex, 1 pixel, 2 geometry
//   bytes 8-11  group (little-endian 32-bit): which family of shaders
//   bytes 12-15 index within the group (little-endian 32-bit)
// Shader packs keep their own container (size prefix, Base64, LZ, blob
// table or archive) around these tokens. Creating a shader from anything
// else fails with E_INVALIDARG. A draw whose vertex or pixel token has no
// functor is an error: it is noted in Record::unboundTokens, reported on
// stderr and not rasterised.
inline constexpr std::size_t kShaderTokenSize = 16;
std::vector<std::uint8_t> MakeShaderToken(UINT stage, UINT group, UINT index);
// Reads a token; false when the bytes are no token.
bool ParseShaderToken(const void* code, std::size_t size, UINT* stage, UINT* group, UINT* index);

// What a pixel functor sees of one pixel. The attributes are the vertex
// functor's outputs, interpolated with perspective correction.
class PixelInput {
 public:
  virtual ~PixelInput() = default;
  float x = 0, y = 0;            // the pixel centre
  float depth = 0;               // interpolated z, after the viewport
  bool frontFacing = true;       // lines and points are front-facing
  float color[4]{};              // interpolated diffuse colour, r g b a in 0..1
  float specular[4]{};           // interpolated specular colour
  float uv[2][2]{};              // the two texture coordinate sets
  float extra[6][4]{};           // the vertex functor's other outputs
  // Samples the texture bound at `slot` with the sampler at the same slot
  // (linear filtering and clamping when none is bound, as the device's
  // default sampler does); transparent black for an empty slot. The mip
  // level comes from how fast the coordinates of this call change across
  // the 2 x 2 pixel quad the pixel belongs to (the same call of the other
  // three pixels); line and point pixels sample level 0 magnified.
  virtual void Sample(UINT slot, float u, float v, float out[4]) const = 0;
  // Samples at an explicit level of detail (0 the view's first mip).
  virtual void SampleLevel(UINT slot, float u, float v, float lod, float out[4]) const = 0;
  // The bytes last written to pixel-stage constant buffer `slot` (empty
  // when none is bound).
  virtual const std::vector<std::uint8_t>& Constants(UINT slot) const = 0;
};
// Writes the pixel's colour to `out` (r g b a); false discards the pixel.
using PixelFunctor = std::function<bool(const PixelInput& in, float out[4])>;

// What a vertex functor sees of one vertex.
class VertexInput {
 public:
  virtual ~VertexInput() = default;
  UINT vertexId = 0;                    // its place in the draw (indexed: in the index list)
  const std::uint8_t* bytes = nullptr;  // the vertex as the buffer holds it
  UINT stride = 0;
  // Reads the element of the bound input layout with this semantic name
  // and index as four floats (missing components 0, 0, 0, 1; colours in
  // 0..1, r g b a); false (and 0, 0, 0, 1) when there is no such element.
  // Without an input layout the 2-D vertex types are found by their
  // stride: POSITION float4 at 0, COLOR 0 at 16 (0xAARRGGBB), TEXCOORD 0 at
  // 20, or for the 40-byte type COLOR 1 at 20, TEXCOORD 0 at 24 and 1 at 32.
  virtual bool Element(const char* semantic, UINT index, float out[4]) const = 0;
  // The bytes last written to vertex-stage constant buffer `slot`.
  virtual const std::vector<std::uint8_t>& Constants(UINT slot) const = 0;
};

// What a vertex functor writes. `position` is in clip space: the device
// clips to 0 <= z <= w (the far plane only while the rasteriser state's
// depth clip is on), divides by w and maps x and y through the viewport
// (x = left + (1 + x/w) * width / 2, y = top + (1 - y/w) * height / 2,
// z = min + z/w * (max - min)). A functor that sets `screenSpace` gives x
// and y in render-target pixels and z as the depth: no clipping, no
// viewport and no perspective (the pre-transformed 2-D path). While no
// viewport is set, clip-space primitives are not drawn. A screen-space
// functor that also sets `viewportRelative` gives x and y in pixels from
// the viewport's top-left corner: the device moves them there and cuts at
// the viewport's edges, as a shader that maps a draw area of the
// viewport's size into clip space would draw.
struct VertexOutput {
  float position[4] = {0, 0, 0, 1};
  bool screenSpace = false;
  bool viewportRelative = false;
  float color[4] = {1, 1, 1, 1};
  float specular[4] = {0, 0, 0, 0};
  float uv[2][2]{};
  float extra[6][4]{};
};
using VertexFunctor = std::function<void(const VertexInput& in, VertexOutput& out)>;

// A constant buffer's bytes as floats (null when empty): element i is the
// i-th 32-bit value, so register c of a buffer starts at float 4 * c. The
// buffer holds bytes.size() / 4 floats; a functor checks the size before
// reading a register the buffer may not have.
inline const float* ConstantFloats(const std::vector<std::uint8_t>& bytes) {
  return bytes.empty() ? nullptr : reinterpret_cast<const float*>(bytes.data());
}

// Binds a functor to a pixel token (replacing an earlier one) until the
// next Register, which forgets every functor but the built-in and standing
// ones. Group 0 holds the built-in pixel functors:
//   0  the vertex colour
//   1  the vertex colour times texture 0
//   2  as 1, then the alpha test: pixel constant buffer 0 holds the
//      comparison (a D3D11_COMPARISON_ value, 32-bit) at byte 0 and the
//      reference alpha (float, 0..1) at byte 4
void RegisterPixelFunctor(UINT group, UINT index, PixelFunctor functor);
// Binds a functor to a vertex token the same way. Group 0 index 0 is the
// built-in pass-through: it takes POSITION's x and y as render-target
// pixels and z as the depth (screenSpace), and hands COLOR 0, COLOR 1 and
// TEXCOORD 0 and 1 on. Draws without a vertex shader, and draws whose
// vertex token has no functor, use it.
void RegisterVertexFunctor(UINT group, UINT index, VertexFunctor functor);
// Adds an installer that Register runs (after the built-in functors) every
// time, and runs it once now; adding the same one again does nothing.
// ClearStandingFunctors forgets every installer (for tests of this list).
void AddStandingFunctors(void (*install)());
void ClearStandingFunctors();
// True when `alpha` passes `comparison` against `reference`.
bool AlphaTestPasses(UINT comparison, float alpha, float reference);

// Registers "d3d11.dll" and "dxgi.dll" with the record device (replacing an
// earlier registration) as the options say, clears the record and resets
// the functors to the built-in and standing ones. The calling thread becomes the
// main thread of the off-thread check.
void Register(const Options& options = Options{});
// Removes both modules again. Devices already made stay usable.
void Unregister();
// What the devices made since the last Register or Clear have recorded.
Record& GetRecord();
// Forgets the calls and draws (the bound state stays).
void Clear();

// Objects of the record devices and factories alive now (devices,
// contexts, resources, views, states, shaders, DXGI objects).
long LiveObjects();

// A copy of one subresource of a record resource, rows packed at their
// row pitch (`rowPitch` and `depthPitch` receive them); one sample of a
// multisampled surface. Empty for a foreign pointer or a bad index.
std::vector<std::uint8_t> ReadSubresource(ID3D11Resource* resource, UINT subresource, UINT* rowPitch = nullptr,
                                          UINT* depthPitch = nullptr, UINT sample = 0);
// Overwrites one subresource (one sample of it) with `bytes`, laid out as
// ReadSubresource gives them; false for a size mismatch. Tests use it to
// give the samples of a multisampled surface different values.
bool WriteSubresource(ID3D11Resource* resource, UINT subresource, const std::vector<std::uint8_t>& bytes,
                      UINT sample = 0);
// One 32-bit pixel of a 4-byte-per-pixel 2-D subresource (0 outside).
std::uint32_t ReadPixel(ID3D11Resource* resource, UINT subresource, UINT x, UINT y);
// The swap chain's current back buffer image as presented last (empty
// before the first Present); its width and height.
std::vector<std::uint8_t> LastPresented(IDXGISwapChain* swapChain, UINT* width, UINT* height);

}  // namespace standin::d3d11record
