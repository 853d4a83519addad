// The record device's rasteriser. Each vertex runs the bound vertex
// functor; clip-space outputs are clipped (near, far, and a wide guard
// band), divided by w and mapped through the viewport, while screen-space
// outputs (the pre-transformed 2-D path) are taken as pixels, from the
// target's corner or, when the functor says so, from the viewport's. Either
// kind lands only inside the viewport: a screen-space output stands for a
// shader that maps pixels into the viewport. Primitives are drawn as
// points, line lists and strips, triangle lists and strips into the bound
// render target.
//
// Coverage follows Direct3D 11: vertex positions snap to 1/256 pixel, a
// pixel is sampled at its centre (x + 0.5, y + 0.5), and a centre lying
// exactly on a triangle edge belongs to the triangle only when the edge is
// a top or a left edge, so triangles that share an edge cover each of its
// pixels once. The edge tests run on the snapped integers in 64 bits, so
// ties are decided exactly. Lines cover the pixels whose diamond they cross
// without ending inside it; a point covers the one pixel whose centre lies
// in the unit square about it.
//
// Each covered pixel runs the bound pixel functor on attributes
// interpolated at the centre (weighted by 1/w for perspective), then the
// stencil and depth tests, the blend of render target 0 and its write mask.
//
// Mip levels: triangles are walked in 2 x 2 pixel quads. When a bound view
// has several mips (or its sampler filters differently when minifying),
// the pixel functor first runs on all four pixels of a quad, helper pixels
// outside the triangle included, noting the coordinates of each Sample
// call; call k of every pixel then takes its level of detail from the
// differences of call k's coordinates between the quad's top-left pixel and
// its right and lower neighbours (coarse derivatives, as graphics hardware
// takes them), scaled to texels of the view's first mip:
// lod = log2(max(|d(u,v)/dx|, |d(u,v)/dy|)). Lines and points sample the
// first level.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <optional>

#include "BlockTexel.h"
#include "D3D11BaseShaderFunctors.h"
#include "D3D11RecordInternal.h"
#include "RecordBandCut.h"
#include "RecordByteChannels.h"
#include "RecordFilterShaders.h"
#include "RecordLineCover.h"
#include "RecordLitShaders.h"
#include "RecordLive2DShaders.h"
#include "RecordStencil.h"

namespace standin::d3d11record {

namespace detail {

namespace {

float Unorm(std::uint32_t value, std::uint32_t max) { return static_cast<float>(value) / static_cast<float>(max); }

std::uint32_t ToUnorm(float value, std::uint32_t max) {
  if (!(value > 0.0f)) return 0;  // NaN stores 0
  if (value >= 1.0f) return max;
  return static_cast<std::uint32_t>(value * static_cast<float>(max) + 0.5f);
}

float HalfToFloat(std::uint16_t h) {
  const std::uint32_t sign = (h & 0x8000u) << 16;
  std::uint32_t exponent = (h >> 10) & 0x1F;
  std::uint32_t mantissa = h & 0x3FF;
  std::uint32_t bits;
  if (exponent == 0) {
    if (mantissa == 0) {
      bits = sign;
    } else {
      exponent = 127 - 15 + 1;
      while ((mantissa & 0x400) == 0) {
        mantissa <<= 1;
        --exponent;
      }
      bits = sign | (exponent << 23) | ((mantissa & 0x3FF) << 13);
    }
  } else if (exponent == 31) {
    bits = sign | 0x7F800000u | (mantissa << 13);
  } else {
    bits = sign | ((exponent + 127 - 15) << 23) | (mantissa << 13);
  }
  float f;
  std::memcpy(&f, &bits, 4);
  return f;
}

std::uint16_t FloatToHalf(float f) {
  std::uint32_t bits;
  std::memcpy(&bits, &f, 4);
  const std::uint16_t sign = static_cast<std::uint16_t>((bits >> 16) & 0x8000u);
  const int exponent = static_cast<int>((bits >> 23) & 0xFF) - 127 + 15;
  const std::uint32_t mantissa = bits & 0x7FFFFF;
  if (((bits >> 23) & 0xFF) == 0xFF) return static_cast<std::uint16_t>(sign | 0x7C00 | (mantissa != 0 ? 0x200 : 0));
  if (exponent >= 31) return static_cast<std::uint16_t>(sign | 0x7C00);
  if (exponent <= 0) {
    if (exponent < -10) return sign;
    const std::uint32_t m = mantissa | 0x800000;
    return static_cast<std::uint16_t>(sign | ((m >> (14 - exponent)) + ((m >> (13 - exponent)) & 1)));
  }
  const std::uint32_t rounded = (static_cast<std::uint32_t>(exponent) << 10 | (mantissa >> 13)) + ((mantissa >> 12) & 1);
  return static_cast<std::uint16_t>(sign | rounded);
}

template <class T>
T Read(const std::uint8_t* p) {
  T v;
  std::memcpy(&v, p, sizeof(T));
  return v;
}
template <class T>
void Write(std::uint8_t* p, T v) {
  std::memcpy(p, &v, sizeof(T));
}

// LoadTexel and StoreTexel with the 8-bit four-channel formats (the back
// buffers' and most textures') worked here, inline, and every other format
// passed on; the pixel loops call these.
[[gnu::always_inline]] inline Color LoadFast(DXGI_FORMAT format, const std::uint8_t* t);
[[gnu::always_inline]] inline void StoreFast(DXGI_FORMAT format, std::uint8_t* t, const Color& c);

}  // namespace

Color LoadTexel(DXGI_FORMAT format, const std::uint8_t* t) {
  switch (format) {
    case DXGI_FORMAT_R8G8B8A8_UNORM:
    case DXGI_FORMAT_B8G8R8A8_UNORM:
    case DXGI_FORMAT_B8G8R8X8_UNORM: return LoadFast(format, t);
    case DXGI_FORMAT_R8_UNORM: return {Unorm(t[0], 255), 0, 0, 1};
    case DXGI_FORMAT_A8_UNORM: return {0, 0, 0, Unorm(t[0], 255)};
    case DXGI_FORMAT_R8G8_UNORM: return {Unorm(t[0], 255), Unorm(t[1], 255), 0, 1};
    case DXGI_FORMAT_B5G6R5_UNORM: {
      const auto v = Read<std::uint16_t>(t);
      return {Unorm(v >> 11, 31), Unorm((v >> 5) & 63, 63), Unorm(v & 31, 31), 1};
    }
    case DXGI_FORMAT_B5G5R5A1_UNORM: {
      const auto v = Read<std::uint16_t>(t);
      return {Unorm((v >> 10) & 31, 31), Unorm((v >> 5) & 31, 31), Unorm(v & 31, 31), Unorm(v >> 15, 1)};
    }
    case DXGI_FORMAT_B4G4R4A4_UNORM: {
      const auto v = Read<std::uint16_t>(t);
      return {Unorm((v >> 8) & 15, 15), Unorm((v >> 4) & 15, 15), Unorm(v & 15, 15), Unorm(v >> 12, 15)};
    }
    case DXGI_FORMAT_R16G16B16A16_UNORM:
      return {Unorm(Read<std::uint16_t>(t), 65535), Unorm(Read<std::uint16_t>(t + 2), 65535),
              Unorm(Read<std::uint16_t>(t + 4), 65535), Unorm(Read<std::uint16_t>(t + 6), 65535)};
    case DXGI_FORMAT_R16G16_UNORM:
      return {Unorm(Read<std::uint16_t>(t), 65535), Unorm(Read<std::uint16_t>(t + 2), 65535), 0, 1};
    case DXGI_FORMAT_R16_UNORM:
    case DXGI_FORMAT_R16_TYPELESS:
    case DXGI_FORMAT_D16_UNORM: return {Unorm(Read<std::uint16_t>(t), 65535), 0, 0, 1};
    case DXGI_FORMAT_R16G16B16A16_FLOAT:
      return {HalfToFloat(Read<std::uint16_t>(t)), HalfToFloat(Read<std::uint16_t>(t + 2)),
              HalfToFloat(Read<std::uint16_t>(t + 4)), HalfToFloat(Read<std::uint16_t>(t + 6))};
    case DXGI_FORMAT_R16G16_FLOAT:
      return {HalfToFloat(Read<std::uint16_t>(t)), HalfToFloat(Read<std::uint16_t>(t + 2)), 0, 1};
    case DXGI_FORMAT_R16_FLOAT: return {HalfToFloat(Read<std::uint16_t>(t)), 0, 0, 1};
    case DXGI_FORMAT_R32G32B32A32_FLOAT:
      return {Read<float>(t), Read<float>(t + 4), Read<float>(t + 8), Read<float>(t + 12)};
    case DXGI_FORMAT_R32G32_FLOAT: return {Read<float>(t), Read<float>(t + 4), 0, 1};
    case DXGI_FORMAT_R32_FLOAT:
    case DXGI_FORMAT_D32_FLOAT:
    case DXGI_FORMAT_R32_TYPELESS: return {Read<float>(t), 0, 0, 1};
    case DXGI_FORMAT_D24_UNORM_S8_UINT:
    case DXGI_FORMAT_R24G8_TYPELESS:
    case DXGI_FORMAT_R24_UNORM_X8_TYPELESS: return {Unorm(Read<std::uint32_t>(t) & 0xFFFFFFu, 0xFFFFFFu), 0, 0, 1};
    default: return {};
  }
}

void StoreTexel(DXGI_FORMAT format, std::uint8_t* t, const Color& c) {
  switch (format) {
    case DXGI_FORMAT_R8G8B8A8_UNORM:
    case DXGI_FORMAT_B8G8R8A8_UNORM:
    case DXGI_FORMAT_B8G8R8X8_UNORM: StoreFast(format, t, c); break;
    case DXGI_FORMAT_R8_UNORM: t[0] = static_cast<std::uint8_t>(ToUnorm(c.r, 255)); break;
    case DXGI_FORMAT_A8_UNORM: t[0] = static_cast<std::uint8_t>(ToUnorm(c.a, 255)); break;
    case DXGI_FORMAT_R8G8_UNORM:
      t[0] = static_cast<std::uint8_t>(ToUnorm(c.r, 255));
      t[1] = static_cast<std::uint8_t>(ToUnorm(c.g, 255));
      break;
    case DXGI_FORMAT_B5G6R5_UNORM:
      Write<std::uint16_t>(t, static_cast<std::uint16_t>(ToUnorm(c.r, 31) << 11 | ToUnorm(c.g, 63) << 5 | ToUnorm(c.b, 31)));
      break;
    case DXGI_FORMAT_B5G5R5A1_UNORM:
      Write<std::uint16_t>(t, static_cast<std::uint16_t>(ToUnorm(c.a, 1) << 15 | ToUnorm(c.r, 31) << 10 |
                                                         ToUnorm(c.g, 31) << 5 | ToUnorm(c.b, 31)));
      break;
    case DXGI_FORMAT_B4G4R4A4_UNORM:
      Write<std::uint16_t>(t, static_cast<std::uint16_t>(ToUnorm(c.a, 15) << 12 | ToUnorm(c.r, 15) << 8 |
                                                         ToUnorm(c.g, 15) << 4 | ToUnorm(c.b, 15)));
      break;
    case DXGI_FORMAT_R16G16B16A16_UNORM:
      Write<std::uint16_t>(t, static_cast<std::uint16_t>(ToUnorm(c.r, 65535)));
      Write<std::uint16_t>(t + 2, static_cast<std::uint16_t>(ToUnorm(c.g, 65535)));
      Write<std::uint16_t>(t + 4, static_cast<std::uint16_t>(ToUnorm(c.b, 65535)));
      Write<std::uint16_t>(t + 6, static_cast<std::uint16_t>(ToUnorm(c.a, 65535)));
      break;
    case DXGI_FORMAT_R16G16_UNORM:
      Write<std::uint16_t>(t, static_cast<std::uint16_t>(ToUnorm(c.r, 65535)));
      Write<std::uint16_t>(t + 2, static_cast<std::uint16_t>(ToUnorm(c.g, 65535)));
      break;
    case DXGI_FORMAT_R16_UNORM:
    case DXGI_FORMAT_R16_TYPELESS:
    case DXGI_FORMAT_D16_UNORM: Write<std::uint16_t>(t, static_cast<std::uint16_t>(ToUnorm(c.r, 65535))); break;
    case DXGI_FORMAT_R16G16B16A16_FLOAT:
      Write(t, FloatToHalf(c.r));
      Write(t + 2, FloatToHalf(c.g));
      Write(t + 4, FloatToHalf(c.b));
      Write(t + 6, FloatToHalf(c.a));
      break;
    case DXGI_FORMAT_R16G16_FLOAT:
      Write(t, FloatToHalf(c.r));
      Write(t + 2, FloatToHalf(c.g));
      break;
    case DXGI_FORMAT_R16_FLOAT: Write(t, FloatToHalf(c.r)); break;
    case DXGI_FORMAT_R32G32B32A32_FLOAT:
      Write(t, c.r);
      Write(t + 4, c.g);
      Write(t + 8, c.b);
      Write(t + 12, c.a);
      break;
    case DXGI_FORMAT_R32G32_FLOAT:
      Write(t, c.r);
      Write(t + 4, c.g);
      break;
    case DXGI_FORMAT_R32_FLOAT:
    case DXGI_FORMAT_D32_FLOAT:
    case DXGI_FORMAT_R32_TYPELESS: Write(t, c.r); break;
    case DXGI_FORMAT_D24_UNORM_S8_UINT:
    case DXGI_FORMAT_R24G8_TYPELESS:
    case DXGI_FORMAT_R24_UNORM_X8_TYPELESS:
      Write<std::uint32_t>(t, (Read<std::uint32_t>(t) & 0xFF000000u) | ToUnorm(c.r, 0xFFFFFFu));
      break;
    default: break;
  }
}

namespace {

Color LoadFast(DXGI_FORMAT format, const std::uint8_t* t) {
  const float* unorm = recordchannels::kByteChannels.value;
  switch (format) {
    case DXGI_FORMAT_R8G8B8A8_UNORM: return {unorm[t[0]], unorm[t[1]], unorm[t[2]], unorm[t[3]]};
    case DXGI_FORMAT_B8G8R8A8_UNORM: return {unorm[t[2]], unorm[t[1]], unorm[t[0]], unorm[t[3]]};
    case DXGI_FORMAT_B8G8R8X8_UNORM: return {unorm[t[2]], unorm[t[1]], unorm[t[0]], 1.0f};
    default: return LoadTexel(format, t);
  }
}

void StoreFast(DXGI_FORMAT format, std::uint8_t* t, const Color& c) {
  switch (format) {
    case DXGI_FORMAT_R8G8B8A8_UNORM:
      t[0] = static_cast<std::uint8_t>(ToUnorm(c.r, 255));
      t[1] = static_cast<std::uint8_t>(ToUnorm(c.g, 255));
      t[2] = static_cast<std::uint8_t>(ToUnorm(c.b, 255));
      t[3] = static_cast<std::uint8_t>(ToUnorm(c.a, 255));
      break;
    case DXGI_FORMAT_B8G8R8A8_UNORM:
    case DXGI_FORMAT_B8G8R8X8_UNORM:
      t[0] = static_cast<std::uint8_t>(ToUnorm(c.b, 255));
      t[1] = static_cast<std::uint8_t>(ToUnorm(c.g, 255));
      t[2] = static_cast<std::uint8_t>(ToUnorm(c.r, 255));
      t[3] = format == DXGI_FORMAT_B8G8R8X8_UNORM ? 255 : static_cast<std::uint8_t>(ToUnorm(c.a, 255));
      break;
    default: StoreTexel(format, t, c); break;
  }
}

}  // namespace

// Here rather than beside the swap chain: this file's pixel loops are built
// optimised (and, in the dev build, without the sanitizers), and every
// present of every test on this device passes through this loop.
void ResolveToXrgb(DXGI_FORMAT format, Surface& s, std::uint8_t* out) {
  const UINT bytes = Describe(format).pixelBytes;
  const float n = static_cast<float>(s.samples);
  for (UINT y = 0; y < s.height; ++y) {
    std::uint8_t* to = out + static_cast<std::size_t>(y) * s.width * 4;
    if (s.samples == 1) {
      // One sample: the sum is the colour itself and dividing by 1 keeps it.
      const std::uint8_t* from = s.Sample(0) + static_cast<std::size_t>(y) * s.rowPitch;
      for (UINT x = 0; x < s.width; ++x, from += bytes, to += 4) {
        const Color c = LoadFast(format, from);
        StoreFast(DXGI_FORMAT_B8G8R8X8_UNORM, to, Color{c.r, c.g, c.b, 1});
      }
      continue;
    }
    for (UINT x = 0; x < s.width; ++x, to += 4) {
      Color sum;
      for (UINT k = 0; k < s.samples; ++k) {
        const Color c = LoadFast(
            format, s.Sample(k) + static_cast<std::size_t>(y) * s.rowPitch + static_cast<std::size_t>(x) * bytes);
        sum.r += c.r;
        sum.g += c.g;
        sum.b += c.b;
      }
      StoreFast(DXGI_FORMAT_B8G8R8X8_UNORM, to, Color{sum.r / n, sum.g / n, sum.b / n, 1});
    }
  }
}

// ---- Functors ----------------------------------------------------------------

namespace {

std::map<std::uint64_t, PixelFunctor>& Functors() {
  static std::map<std::uint64_t, PixelFunctor> map;
  return map;
}

std::map<std::uint64_t, VertexFunctor>& VertexFunctors() {
  static std::map<std::uint64_t, VertexFunctor> map;
  return map;
}

std::vector<void (*)()>& Standing() {
  static std::vector<void (*)()> list;
  return list;
}

std::uint64_t Key(UINT group, UINT index) { return static_cast<std::uint64_t>(group) << 32 | index; }

}  // namespace

const PixelFunctor* FindPixelFunctor(UINT group, UINT index) {
  auto it = Functors().find(Key(group, index));
  return it == Functors().end() ? nullptr : &it->second;
}

const VertexFunctor* FindVertexFunctor(UINT group, UINT index) {
  auto it = VertexFunctors().find(Key(group, index));
  return it == VertexFunctors().end() ? nullptr : &it->second;
}

void RegisterBuiltinFunctors() {
  // Functors a test bound before are forgotten, so no test sees another's.
  Functors().clear();
  VertexFunctors().clear();
  RegisterVertexFunctor(0, 0, [](const VertexInput& in, VertexOutput& out) {
    if (!in.Element("POSITION", 0, out.position) && !in.Element("SV_POSITION", 0, out.position)) {
      in.Element("POSITIONT", 0, out.position);
    }
    out.position[3] = 1.0f;
    out.screenSpace = true;
    if (!in.Element("COLOR", 0, out.color)) std::fill(out.color, out.color + 4, 1.0f);
    if (!in.Element("COLOR", 1, out.specular)) std::fill(out.specular, out.specular + 4, 1.0f);
    float uv[4];
    for (UINT set = 0; set < 2; ++set) {
      in.Element("TEXCOORD", set, uv);
      out.uv[set][0] = uv[0];
      out.uv[set][1] = uv[1];
    }
  });
  RegisterPixelFunctor(0, 0, [](const PixelInput& in, float out[4]) {
    std::copy(in.color, in.color + 4, out);
    return true;
  });
  auto textured = [](const PixelInput& in, float out[4]) {
    float texel[4];
    in.Sample(0, in.uv[0][0], in.uv[0][1], texel);
    for (int i = 0; i < 4; ++i) out[i] = in.color[i] * texel[i];
  };
  RegisterPixelFunctor(0, 1, [textured](const PixelInput& in, float out[4]) {
    textured(in, out);
    return true;
  });
  RegisterPixelFunctor(0, 2, [textured](const PixelInput& in, float out[4]) {
    textured(in, out);
    const std::vector<std::uint8_t>& constants = in.Constants(0);
    if (constants.size() < 8) return true;
    std::uint32_t comparison;
    float reference;
    std::memcpy(&comparison, constants.data(), 4);
    std::memcpy(&reference, constants.data() + 4, 4);
    return AlphaTestPasses(comparison, out[3], reference);
  });
  // The library's own packs, then what programs and tests add.
  d3d11basefunctors::RegisterBaseShaderFunctors();
  recordfilters::RegisterD3D11FilterShaders();
  recordlit::RegisterD3D11LitShaders();
  recordlit::RegisterD3D11ModelShaders();
  recordlive2d::RegisterD3D11Live2DShaders();
  // A copy, so an installer may add installers without upsetting the walk.
  const std::vector<void (*)()> standing = Standing();
  for (void (*install)() : standing) install();
}

// ---- Sampling ----------------------------------------------------------------

namespace {

// Maps a texel coordinate into 0..size-1 by the address mode; -1 means the
// border colour.
int Address(int i, int size, UINT mode) {
  switch (mode) {
    case D3D11_TEXTURE_ADDRESS_WRAP: return ((i % size) + size) % size;
    case D3D11_TEXTURE_ADDRESS_MIRROR: {
      const int period = 2 * size;
      int m = ((i % period) + period) % period;
      return m < size ? m : period - 1 - m;
    }
    case D3D11_TEXTURE_ADDRESS_BORDER: return i < 0 || i >= size ? -1 : i;
    default: return std::clamp(i, 0, size - 1);
  }
}

// Filter bits: 0x1 linear between mips, 0x4 linear magnification, 0x10
// linear minification; anisotropic filters (0x40) count as linear.
bool MipLinear(UINT filter) { return (filter & 0x1) != 0 || (filter & 0x40) != 0; }
bool MagLinear(UINT filter) { return (filter & 0x4) != 0 || (filter & 0x40) != 0; }
bool MinLinear(UINT filter) { return (filter & 0x10) != 0 || (filter & 0x40) != 0; }

D3D11_SAMPLER_DESC SamplerFor(const BoundState& state, UINT slot) {
  if (state.samplerBound[slot]) return state.samplers[slot];
  D3D11_SAMPLER_DESC sampler{};
  sampler.Filter = D3D11_FILTER_MIN_MAG_MIP_LINEAR;
  sampler.AddressU = sampler.AddressV = sampler.AddressW = D3D11_TEXTURE_ADDRESS_CLAMP;
  sampler.MaxLOD = 3.402823466e+38f;
  return sampler;
}

// The block kind of a block-compressed format the device samples.
std::optional<blocktexel::Kind> BlockKind(DXGI_FORMAT format) {
  switch (format) {
    case DXGI_FORMAT_BC1_UNORM: return blocktexel::Kind::kBc1;
    case DXGI_FORMAT_BC2_UNORM: return blocktexel::Kind::kBc2;
    case DXGI_FORMAT_BC3_UNORM: return blocktexel::Kind::kBc3;
    default: return std::nullopt;
  }
}

// What sampling one slot needs, settled once a draw: the view, its sampler
// and how its format is read.
struct SlotSampler {
  const ViewCore* view = nullptr;
  D3D11_SAMPLER_DESC sampler{};
  UINT pixelBytes = 0;
  UINT blockBytes = 0;
  std::optional<blocktexel::Kind> blocks;
};

SlotSampler SamplerForSlot(const DrawTarget& target, const BoundState& state, UINT slot) {
  SlotSampler s;
  s.view = target.textures[slot];
  if (s.view == nullptr) return s;
  s.sampler = SamplerFor(state, slot);
  const FormatInfo info = Describe(s.view->format);
  s.pixelBytes = info.pixelBytes;
  s.blockBytes = info.blockBytes;
  s.blocks = BlockKind(s.view->format);
  return s;
}

// One mip level of a view, filtered point or linear.
Color FilterLevel(const SlotSampler& slot, UINT level, bool linear, float u, float v) {
  const ViewCore& view = *slot.view;
  const D3D11_SAMPLER_DESC& sampler = slot.sampler;
  const UINT index = view.firstMip + level + view.firstSlice * view.resource->mipLevels;
  if (index >= view.resource->subresources.size()) return {};
  const Surface& s = view.resource->subresources[index];
  const UINT bytes = slot.pixelBytes;
  const std::optional<blocktexel::Kind>& blocks = slot.blocks;
  if ((bytes == 0 && !blocks) || s.width == 0 || s.height == 0) return {};
  const int w = static_cast<int>(s.width);
  const int h = static_cast<int>(s.height);
  const DXGI_FORMAT format = view.format;
  auto texel = [&](int x, int y) __attribute__((always_inline)) {
    const int ax = Address(x, w, sampler.AddressU);
    const int ay = Address(y, h, sampler.AddressV);
    if (ax < 0 || ay < 0) {
      return Color{sampler.BorderColor[0], sampler.BorderColor[1], sampler.BorderColor[2], sampler.BorderColor[3]};
    }
    if (blocks) {
      // The texel is decoded out of its 4 x 4 block; rows are rows of blocks.
      const std::uint8_t* block = s.bytes.data() + static_cast<std::size_t>(ay / 4) * s.rowPitch +
                                  static_cast<std::size_t>(ax / 4) * slot.blockBytes;
      const std::uint32_t argb = blocktexel::Decode(*blocks, block, ax, ay);
      const float* unorm = recordchannels::kByteChannels.value;
      return Color{unorm[(argb >> 16) & 0xFF], unorm[(argb >> 8) & 0xFF], unorm[argb & 0xFF], unorm[argb >> 24]};
    }
    return LoadFast(format,
                    s.bytes.data() + static_cast<std::size_t>(ay) * s.rowPitch + static_cast<std::size_t>(ax) * bytes);
  };
  // Far or odd coordinates are tamed first: every address mode repeats or
  // clamps long before, and the texel numbers must fit an int.
  auto tame = [](float t) { return std::isfinite(t) ? std::clamp(t, -65536.0f, 65536.0f) : 0.0f; };
  u = tame(u);
  v = tame(v);
  if (!linear) return texel(static_cast<int>(std::floor(u * w)), static_cast<int>(std::floor(v * h)));
  const float fx = u * w - 0.5f;
  const float fy = v * h - 0.5f;
  const int x0 = static_cast<int>(std::floor(fx));
  const int y0 = static_cast<int>(std::floor(fy));
  const float ax = fx - x0;
  const float ay = fy - y0;
  const Color c00 = texel(x0, y0), c10 = texel(x0 + 1, y0), c01 = texel(x0, y0 + 1), c11 = texel(x0 + 1, y0 + 1);
  auto mix = [&](float a, float b, float cc, float d) {
    return (a * (1 - ax) + b * ax) * (1 - ay) + (cc * (1 - ax) + d * ax) * ay;
  };
  return {mix(c00.r, c10.r, c01.r, c11.r), mix(c00.g, c10.g, c01.g, c11.g), mix(c00.b, c10.b, c01.b, c11.b),
          mix(c00.a, c10.a, c01.a, c11.a)};
}

// Samples a view at a level of detail: above 0 the texture is minified and
// the minification filter applies, else the magnification filter. The
// level is the nearest one (point mip filter) or a blend of the two about
// it (linear), within the view's mips.
Color SampleView(const SlotSampler& slot, float lod, float u, float v) {
  const ViewCore& view = *slot.view;
  const D3D11_SAMPLER_DESC& sampler = slot.sampler;
  lod += sampler.MipLODBias;
  lod = std::min(std::max(lod, sampler.MinLOD), sampler.MaxLOD);
  if (!(lod == lod)) lod = 0;  // NaN
  const bool minify = lod > 0.0f;
  const bool linear = minify ? MinLinear(sampler.Filter) : MagLinear(sampler.Filter);
  const float last = static_cast<float>(view.mipLevels > 0 ? view.mipLevels - 1 : 0);
  const float level = std::clamp(lod, 0.0f, last);
  if (!MipLinear(sampler.Filter)) {
    return FilterLevel(slot, static_cast<UINT>(std::floor(level + 0.5f)), linear, u, v);
  }
  const UINT low = static_cast<UINT>(std::floor(level));
  const float t = level - static_cast<float>(low);
  const Color a = FilterLevel(slot, low, linear, u, v);
  if (t == 0.0f) return a;
  const Color b = FilterLevel(slot, low + 1, linear, u, v);
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t};
}

// The level of detail of a coordinate change of (dudx, dvdx) one pixel
// across and (dudy, dvdy) one pixel down, in the view's first mip texels.
float LevelOfDetail(const ViewCore& view, const float gradient[4]) {
  const UINT index = view.firstMip + view.firstSlice * view.resource->mipLevels;
  if (index >= view.resource->subresources.size()) return 0;
  const Surface& s = view.resource->subresources[index];
  const float w = static_cast<float>(s.width), h = static_cast<float>(s.height);
  const float across = std::hypot(gradient[0] * w, gradient[1] * h);
  const float down = std::hypot(gradient[2] * w, gradient[3] * h);
  const float rho = std::max(across, down);
  return rho > 0 ? std::log2(rho) : -1000.0f;
}

class Pixel final : public PixelInput {
 public:
  Pixel(const DrawTarget& target, const BoundState& state) : target_(target) {
    for (UINT slot = 0; slot < D3D11_COMMONSHADER_SAMPLER_SLOT_COUNT; ++slot)
      slots_[slot] = SamplerForSlot(target, state, slot);
  }

  // Gathering: Sample notes each call's coordinates (and samples level 0);
  // otherwise call k takes its level from gradient k of the quad.
  void Gather(std::vector<float>* calls) {
    gathering_ = calls;
    gathering_->clear();
  }
  void Use(const std::vector<float>* gradients) {
    gathering_ = nullptr;
    gradients_ = gradients;
    call_ = 0;
  }

  void Sample(UINT slot, float u, float v, float out[4]) const override {
    float lod = 0;
    if (gathering_ != nullptr) {
      gathering_->push_back(u);
      gathering_->push_back(v);
    } else if (gradients_ != nullptr) {
      const std::size_t k = call_++;
      if (slot < D3D11_COMMONSHADER_SAMPLER_SLOT_COUNT && target_.textures[slot] != nullptr &&
          (k + 1) * 4 <= gradients_->size()) {
        lod = LevelOfDetail(*target_.textures[slot], gradients_->data() + k * 4);
      }
    }
    SampleLevel(slot, u, v, lod, out);
  }

  void SampleLevel(UINT slot, float u, float v, float lod, float out[4]) const override {
    std::fill(out, out + 4, 0.0f);
    if (slot >= D3D11_COMMONSHADER_SAMPLER_SLOT_COUNT || target_.textures[slot] == nullptr) return;
    const Color c = SampleView(slots_[slot], lod, u, v);
    out[0] = c.r;
    out[1] = c.g;
    out[2] = c.b;
    out[3] = c.a;
  }

  const std::vector<std::uint8_t>& Constants(UINT slot) const override {
    static const std::vector<std::uint8_t> kEmpty;
    if (target_.pixelConstants == nullptr || slot >= 14) return kEmpty;
    return target_.pixelConstants[slot];
  }

 private:
  const DrawTarget& target_;
  SlotSampler slots_[D3D11_COMMONSHADER_SAMPLER_SLOT_COUNT];
  std::vector<float>* gathering_ = nullptr;
  const std::vector<float>* gradients_ = nullptr;
  mutable std::size_t call_ = 0;
};

// ---- Vertex input -------------------------------------------------------------

// Vertex formats the stand-in's format list leaves out: three floats, and
// four unsigned bytes read as whole numbers.
constexpr DXGI_FORMAT kFloat3 = static_cast<DXGI_FORMAT>(6);
constexpr DXGI_FORMAT kByte4Uint = static_cast<DXGI_FORMAT>(30);

struct LayoutElement {
  std::string semantic;
  UINT index = 0;
  DXGI_FORMAT format = DXGI_FORMAT_UNKNOWN;
  UINT offset = 0;
  bool argb = false;  // a 0xAARRGGBB word of the stride-found 2-D types
};

std::vector<LayoutElement> FindElements(const DrawTarget& target, UINT stride) {
  std::vector<LayoutElement> elements;
  if (target.layout != nullptr) {
    UINT running = 0;
    for (UINT i = 0; i < target.layoutCount; ++i) {
      const D3D11_INPUT_ELEMENT_DESC& e = target.layout[i];
      if (e.InputSlot != 0) continue;
      const UINT offset = e.AlignedByteOffset == 0xFFFFFFFFu ? running : e.AlignedByteOffset;
      const FormatInfo info = Describe(e.Format);
      running = offset + (info.pixelBytes != 0 ? info.pixelBytes : 12);
      LayoutElement element;
      element.semantic = e.SemanticName != nullptr ? e.SemanticName : "";
      for (char& c : element.semantic) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      element.index = e.SemanticIndex;
      element.format = e.Format;
      element.offset = offset;
      elements.push_back(element);
    }
    return elements;
  }
  // Without an input layout the 2-D vertex types are recognised by their
  // stride: x y z rhw, then the colour word 0xAARRGGBB, then the texture
  // coordinates (after the specular word in the 40-byte type).
  elements.push_back(
      {"POSITION", 0, stride >= 16 ? DXGI_FORMAT_R32G32B32A32_FLOAT : kFloat3, 0, false});
  if (stride >= 20) elements.push_back({"COLOR", 0, DXGI_FORMAT_B8G8R8A8_UNORM, 16, true});
  if (stride == 40) {
    elements.push_back({"COLOR", 1, DXGI_FORMAT_B8G8R8A8_UNORM, 20, true});
    elements.push_back({"TEXCOORD", 0, DXGI_FORMAT_R32G32_FLOAT, 24, false});
    elements.push_back({"TEXCOORD", 1, DXGI_FORMAT_R32G32_FLOAT, 32, false});
  } else if (stride >= 28) {
    elements.push_back({"TEXCOORD", 0, DXGI_FORMAT_R32G32_FLOAT, 20, false});
  }
  return elements;
}

// Bytes the vertex formats take, for the stride check; 0 for unknown ones.
UINT ElementBytes(DXGI_FORMAT format) {
  if (format == kFloat3) return 12;
  if (format == kByte4Uint) return 4;
  return Describe(format).pixelBytes;
}

bool DecodeElement(const LayoutElement& e, const std::uint8_t* p, UINT stride, float out[4]) {
  out[0] = out[1] = out[2] = 0;
  out[3] = 1;
  const UINT bytes = ElementBytes(e.format);
  if (bytes == 0 || e.offset + bytes > stride) return false;
  const std::uint8_t* at = p + e.offset;
  if (e.format == DXGI_FORMAT_R32G32B32A32_FLOAT || e.format == kFloat3 || e.format == DXGI_FORMAT_R32G32_FLOAT ||
      e.format == DXGI_FORMAT_R32_FLOAT) {
    for (UINT i = 0; i < bytes / 4; ++i) out[i] = Read<float>(at + 4 * i);
    return true;
  }
  if (e.format == kByte4Uint) {
    for (int i = 0; i < 4; ++i) out[i] = at[i];
    return true;
  }
  const Color c = LoadTexel(e.format, at);
  out[0] = c.r;
  out[1] = c.g;
  out[2] = c.b;
  out[3] = c.a;
  return true;
}

class VertexReader final : public VertexInput {
 public:
  VertexReader(const std::vector<LayoutElement>& elements, const std::vector<std::uint8_t>* constants)
      : elements_(elements), constants_(constants) {}

  bool Element(const char* semantic, UINT index, float out[4]) const override {
    std::string name = semantic != nullptr ? semantic : "";
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (const LayoutElement& e : elements_) {
      if (e.index == index && e.semantic == name) return DecodeElement(e, bytes, stride, out);
    }
    out[0] = out[1] = out[2] = 0;
    out[3] = 1;
    return false;
  }

  const std::vector<std::uint8_t>& Constants(UINT slot) const override {
    static const std::vector<std::uint8_t> kEmpty;
    if (constants_ == nullptr || slot >= 14) return kEmpty;
    return constants_[slot];
  }

 private:
  const std::vector<LayoutElement>& elements_;
  const std::vector<std::uint8_t>* constants_;
};

// Attributes carried from the vertex functor to the pixel functor: colour,
// specular, two texture coordinate sets and six extra outputs.
constexpr int kExtraRows = 6;
constexpr int kAttributes = 4 + 4 + 4 + 4 * kExtraRows;

// How many leading attributes of a triangle's vertices can differ from 0:
// the rest interpolate to 0 and need no work (most 2-D draws leave every
// extra output empty).
int UsedAttributes(const float* a, const float* b, const float* c) {
  int used = kAttributes;
  while (used > 0 && a[used - 1] == 0 && b[used - 1] == 0 && c[used - 1] == 0) --used;
  return used;
}

struct ClipVertex {
  float position[4]{};
  bool screen = false;
  bool relative = false;  // screen pixels from the viewport's corner
  float attributes[kAttributes]{};
};

ClipVertex Pack(const VertexOutput& out) {
  ClipVertex v;
  std::copy(out.position, out.position + 4, v.position);
  v.screen = out.screenSpace;
  v.relative = out.screenSpace && out.viewportRelative;
  std::copy(out.color, out.color + 4, v.attributes);
  std::copy(out.specular, out.specular + 4, v.attributes + 4);
  v.attributes[8] = out.uv[0][0];
  v.attributes[9] = out.uv[0][1];
  v.attributes[10] = out.uv[1][0];
  v.attributes[11] = out.uv[1][1];
  for (int i = 0; i < kExtraRows; ++i) std::copy(out.extra[i], out.extra[i] + 4, v.attributes + 12 + 4 * i);
  return v;
}

// A vertex on the screen: x and y in pixels, z the depth, and 1/w for
// perspective-correct interpolation (1 for screen-space vertices).
struct Vertex {
  double x = 0, y = 0;
  float z = 0;
  double invW = 1;
  float attributes[kAttributes]{};
};

// ---- Output merger -------------------------------------------------------------

float Factor(UINT factor, int channel, const float src[4], const float dst[4], const float constant[4]) {
  const bool alpha = channel == 3;
  switch (factor) {
    case D3D11_BLEND_ZERO: return 0;
    case D3D11_BLEND_ONE: return 1;
    case D3D11_BLEND_SRC_COLOR:
    case D3D11_BLEND_SRC1_COLOR: return src[channel];
    case D3D11_BLEND_INV_SRC_COLOR:
    case D3D11_BLEND_INV_SRC1_COLOR: return 1 - src[channel];
    case D3D11_BLEND_SRC_ALPHA:
    case D3D11_BLEND_SRC1_ALPHA: return src[3];
    case D3D11_BLEND_INV_SRC_ALPHA:
    case D3D11_BLEND_INV_SRC1_ALPHA: return 1 - src[3];
    case D3D11_BLEND_DEST_ALPHA: return dst[3];
    case D3D11_BLEND_INV_DEST_ALPHA: return 1 - dst[3];
    case D3D11_BLEND_DEST_COLOR: return dst[channel];
    case D3D11_BLEND_INV_DEST_COLOR: return 1 - dst[channel];
    case D3D11_BLEND_SRC_ALPHA_SAT: return alpha ? 1.0f : std::min(src[3], 1 - dst[3]);
    case D3D11_BLEND_BLEND_FACTOR: return constant[channel];
    case D3D11_BLEND_INV_BLEND_FACTOR: return 1 - constant[channel];
    default: return 0;
  }
}

float Operate(UINT op, float s, float d, float sf, float df) {
  switch (op) {
    case D3D11_BLEND_OP_SUBTRACT: return s * sf - d * df;
    case D3D11_BLEND_OP_REV_SUBTRACT: return d * df - s * sf;
    case D3D11_BLEND_OP_MIN: return std::min(s, d);
    case D3D11_BLEND_OP_MAX: return std::max(s, d);
    default: return s * sf + d * df;
  }
}

bool DepthPasses(UINT func, float z, float stored) {
  switch (func) {
    case D3D11_COMPARISON_NEVER: return false;
    case D3D11_COMPARISON_LESS: return z < stored;
    case D3D11_COMPARISON_EQUAL: return z == stored;
    case D3D11_COMPARISON_LESS_EQUAL: return z <= stored;
    case D3D11_COMPARISON_GREATER: return z > stored;
    case D3D11_COMPARISON_NOT_EQUAL: return z != stored;
    case D3D11_COMPARISON_GREATER_EQUAL: return z >= stored;
    default: return true;
  }
}

D3D11_DEPTH_STENCIL_DESC DepthStencilFor(const BoundState& state) {
  if (state.depthStencilBound) return state.depthStencil;
  // The device's default: depth test "less" with writes, no stencil.
  D3D11_DEPTH_STENCIL_DESC desc{};
  desc.DepthEnable = 1;
  desc.DepthWriteMask = D3D11_DEPTH_WRITE_MASK_ALL;
  desc.DepthFunc = D3D11_COMPARISON_LESS;
  desc.StencilReadMask = desc.StencilWriteMask = 0xFF;
  desc.FrontFace = {D3D11_STENCIL_OP_KEEP, D3D11_STENCIL_OP_KEEP, D3D11_STENCIL_OP_KEEP, D3D11_COMPARISON_ALWAYS};
  desc.BackFace = desc.FrontFace;
  return desc;
}

int EvenBelow(int value) { return value - (((value % 2) + 2) % 2); }

class Rasterizer {
 public:
  Rasterizer(const RecordedDraw& draw, const DrawTarget& target)
      : draw_(draw),
        target_(target),
        elements_(FindElements(target, draw.stride)),
        pixel_(target, draw.state),
        depthStencil_(DepthStencilFor(draw.state)) {
    const ViewCore& rt = *target.renderTarget;
    const UINT index = rt.firstMip + rt.firstSlice * rt.resource->mipLevels;
    if (index < rt.resource->subresources.size()) surface_ = &rt.resource->subresources[index];
    if (surface_ != nullptr) {
      clip_[0] = 0;
      clip_[1] = 0;
      clip_[2] = static_cast<int>(surface_->width);
      clip_[3] = static_cast<int>(surface_->height);
      if (target.scissorEnable) {
        clip_[0] = std::max(clip_[0], static_cast<int>(target.scissor.left));
        clip_[1] = std::max(clip_[1], static_cast<int>(target.scissor.top));
        clip_[2] = std::min(clip_[2], static_cast<int>(target.scissor.right));
        clip_[3] = std::min(clip_[3], static_cast<int>(target.scissor.bottom));
      }
    }
    if (target.depth != nullptr) {
      const ViewCore& d = *target.depth;
      const UINT di = d.firstMip + d.firstSlice * d.resource->mipLevels;
      if (di < d.resource->subresources.size()) depth_ = &d.resource->subresources[di];
    }
    // Primitives land only inside the viewport (the render target's and
    // the scissor's rectangle without one).
    const D3D11_VIEWPORT& vp = draw.state.viewport;
    hasViewport_ = draw.state.viewportCount > 0 && vp.Width > 0 && vp.Height > 0;
    std::copy(clip_, clip_ + 4, viewportClip_);
    if (hasViewport_) {
      viewportClip_[0] = std::max(clip_[0], static_cast<int>(std::floor(vp.TopLeftX)));
      viewportClip_[1] = std::max(clip_[1], static_cast<int>(std::floor(vp.TopLeftY)));
      viewportClip_[2] = std::min(clip_[2], static_cast<int>(std::ceil(vp.TopLeftX + vp.Width)));
      viewportClip_[3] = std::min(clip_[3], static_cast<int>(std::ceil(vp.TopLeftY + vp.Height)));
    }
    // Levels of detail are worked out only where they can matter: a view
    // with several mips, or a sampler whose filters differ between
    // magnification and minification.
    for (UINT slot = 0; slot < D3D11_COMMONSHADER_SAMPLER_SLOT_COUNT; ++slot) {
      if (target.textures[slot] == nullptr) continue;
      const D3D11_SAMPLER_DESC sampler = SamplerFor(draw.state, slot);
      if (target.textures[slot]->mipLevels > 1 || MinLinear(sampler.Filter) != MagLinear(sampler.Filter)) {
        needLevels_ = true;
      }
    }
    depthClip_ = !draw.state.rasterizerBound || draw.state.rasterizer.DepthClipEnable != 0;
    targetFormat_ = rt.format;
    targetBytes_ = Describe(rt.format).pixelBytes;
    if (target.depth != nullptr) depthBytes_ = Describe(target.depth->format).pixelBytes;
    const D3D11_BLEND_DESC& blend = draw.state.blend;
    blendOn_ = draw.state.blendBound && blend.RenderTarget[0].BlendEnable;
    writeMask_ = draw.state.blendBound ? blend.RenderTarget[0].RenderTargetWriteMask : 0xF;
  }

  void Run() {
    if (surface_ == nullptr || draw_.stride == 0 || draw_.vertices.empty()) return;
    const std::uint32_t n = draw_.vertexCount;
    // Kept between draws: a batch of a few thousand vertices would otherwise
    // be allocated and cleared afresh for every draw of it.
    static thread_local std::vector<ClipVertex> shaded;
    if (shaded.size() < n) shaded.resize(n);
    VertexReader reader(elements_, target_.vertexConstants);
    reader.stride = draw_.stride;
    for (std::uint32_t i = 0; i < n; ++i) {
      reader.vertexId = i;
      reader.bytes = draw_.vertices.data() + static_cast<std::size_t>(i) * draw_.stride;
      VertexOutput out;
      if (target_.vertexShader != nullptr) (*target_.vertexShader)(reader, out);
      shaded[i] = Pack(out);
    }
    auto v = [&](std::uint32_t i) -> const ClipVertex& { return shaded[i]; };
    switch (draw_.state.topology) {
      case D3D11_PRIMITIVE_TOPOLOGY_POINTLIST:
        for (std::uint32_t i = 0; i < n; ++i) Point(v(i));
        break;
      case D3D11_PRIMITIVE_TOPOLOGY_LINELIST:
        for (std::uint32_t i = 0; i + 1 < n; i += 2) Line(v(i), v(i + 1));
        break;
      case D3D11_PRIMITIVE_TOPOLOGY_LINESTRIP:
        for (std::uint32_t i = 0; i + 1 < n; ++i) Line(v(i), v(i + 1));
        break;
      case D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST:
        for (std::uint32_t i = 0; i + 2 < n; i += 3) Triangle(v(i), v(i + 1), v(i + 2));
        break;
      case D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP:
        // Odd triangles swap their first two vertices so that every
        // triangle of the strip keeps the first one's winding.
        for (std::uint32_t i = 0; i + 2 < n; ++i) {
          if (i % 2 == 0) {
            Triangle(v(i), v(i + 1), v(i + 2));
          } else {
            Triangle(v(i + 1), v(i), v(i + 2));
          }
        }
        break;
      default: break;
    }
  }

 private:
  static std::int64_t Snap(double value) { return static_cast<std::int64_t>(std::llround(value * 256.0)); }
  // A pixel index from a position in pixels, held well inside the int
  // range: a vertex that reached the rasteriser as not-a-number or infinite
  // (an infinite coordinate clips to one) must not leave the type, and the
  // index still clips away.
  static int PixelIndex(double pixels) {
    if (!(pixels == pixels)) return kFarPixel;
    return static_cast<int>(std::clamp(pixels, -static_cast<double>(kFarPixel), static_cast<double>(kFarPixel)));
  }
  static constexpr int kFarPixel = 1 << 28;
  // Narrows [lo, hi] of the segment p + t (q - p) to where it lies within
  // kFarPixel / 2 of the origin on this axis; false when none of it does.
  static bool CutToBand(double p, double q, double& lo, double& hi) {
    if (!std::isfinite(p) || !std::isfinite(q)) return false;
    const double band = kFarPixel / 2;
    const double d = q - p;
    for (const double edge : {-band, band}) {
      const bool below = edge < 0;
      const bool pOut = below ? p < edge : p > edge;
      const bool qOut = below ? q < edge : q > edge;
      if (pOut && qOut) return false;
      if (pOut) lo = std::max(lo, (edge - p) / d);
      if (qOut) hi = std::min(hi, (edge - p) / d);
    }
    return lo <= hi;
  }

  // ---- Clipping and the viewport ----

  // Signed distances to the planes a clip-space primitive is cut by: near
  // (z >= 0), far (z <= w, with depth clipping), w above zero, and a guard
  // band 64 viewports wide that keeps the snapped edge arithmetic within
  // 64 bits (every pixel outside the viewport is dropped later anyway).
  int Planes(const ClipVertex& v, float out[7]) const {
    const float x = v.position[0], y = v.position[1], z = v.position[2], w = v.position[3];
    int n = 0;
    out[n++] = z;
    out[n++] = w - 1e-6f;
    out[n++] = 64 * w - x;
    out[n++] = 64 * w + x;
    out[n++] = 64 * w - y;
    out[n++] = 64 * w + y;
    if (depthClip_) out[n++] = w - z;
    return n;
  }

  static ClipVertex Mix(const ClipVertex& a, const ClipVertex& b, float t) {
    ClipVertex m;
    for (int i = 0; i < 4; ++i) m.position[i] = a.position[i] + (b.position[i] - a.position[i]) * t;
    for (int i = 0; i < kAttributes; ++i) m.attributes[i] = a.attributes[i] + (b.attributes[i] - a.attributes[i]) * t;
    return m;
  }

  Vertex Project(const ClipVertex& c) const {
    Vertex v;
    std::copy(c.attributes, c.attributes + kAttributes, v.attributes);
    const D3D11_VIEWPORT& vp = draw_.state.viewport;
    if (c.screen) {
      v.x = c.position[0];
      v.y = c.position[1];
      if (c.relative && hasViewport_) {
        v.x += vp.TopLeftX;
        v.y += vp.TopLeftY;
      }
      v.z = c.position[2];
      v.invW = 1;
      return v;
    }
    const double invW = 1.0 / static_cast<double>(c.position[3]);
    v.x = vp.TopLeftX + (1.0 + c.position[0] * invW) * vp.Width * 0.5;
    v.y = vp.TopLeftY + (1.0 - c.position[1] * invW) * vp.Height * 0.5;
    v.z = static_cast<float>(vp.MinDepth + c.position[2] * invW * (vp.MaxDepth - vp.MinDepth));
    v.invW = invW;
    return v;
  }

  void Triangle(const ClipVertex& a, const ClipVertex& b, const ClipVertex& c) {
    if (a.screen && b.screen && c.screen) {
      RasterTriangle(Project(a), Project(b), Project(c), viewportClip_);
      return;
    }
    if (!hasViewport_) return;  // nothing maps clip space to pixels
    // Sutherland-Hodgman against each plane; the rest is a convex polygon
    // drawn as a fan, whose shared edges the fill rule covers once.
    std::vector<ClipVertex> polygon = {a, b, c}, next;
    float probe[7];
    const int planes = Planes(a, probe);
    for (int plane = 0; plane < planes && !polygon.empty(); ++plane) {
      next.clear();
      for (std::size_t i = 0; i < polygon.size(); ++i) {
        const ClipVertex& p = polygon[i];
        const ClipVertex& q = polygon[(i + 1) % polygon.size()];
        float dp[7], dq[7];
        Planes(p, dp);
        Planes(q, dq);
        if (dp[plane] >= 0) next.push_back(p);
        if ((dp[plane] >= 0) != (dq[plane] >= 0)) next.push_back(Mix(p, q, dp[plane] / (dp[plane] - dq[plane])));
      }
      polygon.swap(next);
    }
    if (polygon.size() < 3) return;
    std::vector<Vertex> projected;
    for (const ClipVertex& v : polygon) projected.push_back(Project(v));
    for (std::size_t i = 1; i + 1 < projected.size(); ++i) {
      RasterTriangle(projected[0], projected[i], projected[i + 1], viewportClip_);
    }
  }

  // ---- Triangles ----

  // The 64-bit edge arithmetic holds corners within this many pixels of
  // the origin (products of two snapped differences stay below 2^63 up to
  // about 5.9 million). A triangle that reaches farther, as a screen-space
  // draw given far-off corners does, is first cut to this band, as a
  // device's guard band does: every pixel it covers on any target lies
  // well inside the band, so the pieces cover the same pixels.
  static constexpr double kEdgeBand = 4194304.0;

  static bool WithinEdgeBand(const Vertex& v) { return std::fabs(v.x) <= kEdgeBand && std::fabs(v.y) <= kEdgeBand; }

  // The point a fraction t of the way from p to q on the screen. Depth runs
  // linearly there; 1/w too, and the attributes weighted by it.
  static Vertex MixOnScreen(const Vertex& p, const Vertex& q, double t) {
    Vertex m;
    m.x = p.x + (q.x - p.x) * t;
    m.y = p.y + (q.y - p.y) * t;
    m.z = static_cast<float>(p.z + (static_cast<double>(q.z) - p.z) * t);
    m.invW = p.invW + (q.invW - p.invW) * t;
    const double inv = m.invW != 0 ? 1.0 / m.invW : 0.0;
    for (int i = 0; i < kAttributes; ++i) {
      const double pa = p.attributes[i] * p.invW, qa = q.attributes[i] * q.invW;
      m.attributes[i] = m.invW != 0 ? static_cast<float>((pa + (qa - pa) * t) * inv)
                                    : p.attributes[i] + (q.attributes[i] - p.attributes[i]) * static_cast<float>(t);
    }
    return m;
  }

  void RasterTriangle(const Vertex& a, const Vertex& b, const Vertex& c, const int rect[4]) {
    // A corner that is not a finite number has no place to snap to: the
    // triangle is dropped, as the Direct3D 9 rasteriser drops one.
    const bool finite = std::isfinite(a.x) && std::isfinite(a.y) && std::isfinite(b.x) && std::isfinite(b.y) &&
                        std::isfinite(c.x) && std::isfinite(c.y);
    if (!finite) return;
    if (WithinEdgeBand(a) && WithinEdgeBand(b) && WithinEdgeBand(c)) {
      RasterBandTriangle(a, b, c, rect);
      return;
    }
    std::vector<Vertex> polygon = {a, b, c};
    CutPolygonToBand(polygon, kEdgeBand, MixOnScreen);
    // What is left is convex and keeps the winding: drawn as a fan.
    for (std::size_t i = 1; i + 1 < polygon.size(); ++i)
      RasterBandTriangle(polygon[0], polygon[i], polygon[i + 1], rect);
  }

  void RasterBandTriangle(const Vertex& a, const Vertex& b0, const Vertex& c0, const int rect[4]) {
    Vertex b = b0, c = c0;
    const std::int64_t ax = Snap(a.x), ay = Snap(a.y);
    std::int64_t bx = Snap(b.x), by = Snap(b.y), cx = Snap(c.x), cy = Snap(c.y);
    // With y pointing down, a positive area is a clockwise triangle. The
    // corners lie within the edge band here, so 64 bits hold the products.
    std::int64_t area = (bx - ax) * (cy - ay) - (by - ay) * (cx - ax);
    if (area == 0) return;
    const D3D11_RASTERIZER_DESC& rs = draw_.state.rasterizer;
    const UINT cull = draw_.state.rasterizerBound ? rs.CullMode : D3D11_CULL_BACK;
    const bool frontCcw = draw_.state.rasterizerBound && rs.FrontCounterClockwise;
    const bool front = (area > 0) != frontCcw;
    if ((cull == D3D11_CULL_BACK && !front) || (cull == D3D11_CULL_FRONT && front)) return;
    if (area < 0) {
      std::swap(b, c);
      std::swap(bx, cx);
      std::swap(by, cy);
      area = -area;
    }
    // A triangle whose box holds no pixel centre (one far under a pixel)
    // covers none: it is done before any set-up.
    auto holdsCentre = [](std::int64_t p, std::int64_t q, std::int64_t r) {
      const double low = static_cast<double>(std::min({p, q, r}) - 128) / 256.0;
      const double high = static_cast<double>(std::max({p, q, r}) - 128) / 256.0;
      return std::ceil(low) <= std::floor(high);
    };
    if (!holdsCentre(ax, bx, cx) || !holdsCentre(ay, by, cy)) return;
    const std::int64_t X[3] = {ax, bx, cx}, Y[3] = {ay, by, cy};
    const Vertex* V[3] = {&a, &b, &c};
    int x0 = PixelIndex(std::floor(std::min({ax, bx, cx}) / 256.0)) - 1;
    int x1 = PixelIndex(std::ceil(std::max({ax, bx, cx}) / 256.0)) + 1;
    int y0 = PixelIndex(std::floor(std::min({ay, by, cy}) / 256.0)) - 1;
    int y1 = PixelIndex(std::ceil(std::max({ay, by, cy}) / 256.0)) + 1;
    x0 = EvenBelow(std::max(x0, rect[0]));
    y0 = EvenBelow(std::max(y0, rect[1]));
    x1 = std::min(x1, rect[2] - 1);
    y1 = std::min(y1, rect[3] - 1);
    // The pixels are visited in 2 x 2 quads, so that a sample's level of
    // detail can come from its neighbours' coordinates.
    float attributes[4][kAttributes];
    const int used = UsedAttributes(a.attributes, b.attributes, c.attributes);
    attributesUsed_ = used;
    for (auto& pixel : attributes) std::fill(pixel + used, pixel + kAttributes, 0.0f);
    float depth[4];
    bool covered[4];
    // Each edge, opposite vertex e, as its run and rise, and whether a
    // centre lying on it belongs to the triangle: in this winding a top
    // edge runs right along a row and a left edge runs up the screen.
    std::int64_t EX[3], EY[3];
    bool topLeft[3];
    for (int e = 0; e < 3; ++e) {
      const int p = (e + 1) % 3, q = (e + 2) % 3;
      EX[e] = X[q] - X[p];
      EY[e] = Y[q] - Y[p];
      topLeft[e] = EY[e] < 0 || (EY[e] == 0 && EX[e] > 0);
    }
    for (int qy = y0; qy <= y1; qy += 2) {
      for (int qx = x0; qx <= x1; qx += 2) {
        bool any = false;
        for (int k = 0; k < 4; ++k) {
          const int px = qx + (k & 1), py = qy + (k >> 1);
          const std::int64_t sx = static_cast<std::int64_t>(px) * 256 + 128;
          const std::int64_t sy = static_cast<std::int64_t>(py) * 256 + 128;
          std::int64_t w[3];
          bool inside = px >= rect[0] && py >= rect[1] && px < rect[2] && py < rect[3];
          for (int e = 0; e < 3; ++e) {
            const int p = (e + 1) % 3;
            w[e] = EX[e] * (sy - Y[p]) - EY[e] * (sx - X[p]);
            inside = inside && (w[e] > 0 || (w[e] == 0 && topLeft[e]));
          }
          covered[k] = inside;
          any = any || inside;
          if (!inside && !needLevels_) continue;  // no helper pixels needed
          // Depth runs linearly on the screen; the attributes are weighted
          // by 1/w for perspective (helper pixels outside extrapolate).
          double l[3], sum = 0;
          for (int e = 0; e < 3; ++e) {
            l[e] = static_cast<double>(w[e]) * V[e]->invW;
            sum += l[e];
          }
          const double inv = sum != 0 ? 1.0 / sum : 0.0;
          for (int i = 0; i < used; ++i) {
            attributes[k][i] = static_cast<float>((l[0] * V[0]->attributes[i] + l[1] * V[1]->attributes[i] +
                                                   l[2] * V[2]->attributes[i]) *
                                                  inv);
          }
          depth[k] = static_cast<float>((w[0] * static_cast<double>(V[0]->z) + w[1] * static_cast<double>(V[1]->z) +
                                         w[2] * static_cast<double>(V[2]->z)) /
                                        static_cast<double>(area));
        }
        if (!any) continue;
        const std::vector<float>* gradients = nullptr;
        if (needLevels_) {
          for (int k = 0; k < 4; ++k) {
            Fill(qx + (k & 1), qy + (k >> 1), depth[k], attributes[k], front);
            pixel_.Gather(&calls_[k]);
            float ignored[4];
            if (target_.pixelShader != nullptr) (*target_.pixelShader)(pixel_, ignored);
          }
          // Coarse differences: across from the top-left pixel to its right
          // neighbour, down to the one below it, for every sample call.
          gradients_.clear();
          const std::size_t calls = calls_[0].size() / 2;
          for (std::size_t i = 0; i < calls; ++i) {
            const bool across = calls_[1].size() / 2 > i, down = calls_[2].size() / 2 > i;
            gradients_.push_back(across ? calls_[1][2 * i] - calls_[0][2 * i] : 0.0f);
            gradients_.push_back(across ? calls_[1][2 * i + 1] - calls_[0][2 * i + 1] : 0.0f);
            gradients_.push_back(down ? calls_[2][2 * i] - calls_[0][2 * i] : 0.0f);
            gradients_.push_back(down ? calls_[2][2 * i + 1] - calls_[0][2 * i + 1] : 0.0f);
          }
          gradients = &gradients_;
        }
        for (int k = 0; k < 4; ++k) {
          if (!covered[k]) continue;
          pixel_.Use(gradients);
          Shade(qx + (k & 1), qy + (k >> 1), depth[k], attributes[k], front);
        }
      }
    }
  }

  // ---- Lines and points ----

  void Line(const ClipVertex& a, const ClipVertex& b) {
    if (a.screen && b.screen) {
      // The 2-D path hands in the caller's pixels as they are: a line that
      // reaches far past the target is cut to a band around it first (the
      // walk counts pixels in ints), and one that is not a number draws
      // nothing.
      const Vertex pa = Project(a), pb = Project(b);
      double lo = 0, hi = 1;
      if (!CutToBand(pa.x, pb.x, lo, hi) || !CutToBand(pa.y, pb.y, lo, hi)) return;
      if (lo == 0 && hi == 1) {
        RasterLine(pa, pb, viewportClip_);
      } else {
        // A mixed vertex keeps the ends' screen-space flags.
        auto at = [&](double t) {
          ClipVertex m = Mix(a, b, static_cast<float>(t));
          m.screen = a.screen;
          m.relative = a.relative;
          return Project(m);
        };
        RasterLine(at(lo), at(hi), viewportClip_);
      }
      return;
    }
    if (!hasViewport_) return;
    float da[7], db[7];
    const int planes = Planes(a, da);
    Planes(b, db);
    float lo = 0, hi = 1;
    for (int i = 0; i < planes; ++i) {
      if (da[i] < 0 && db[i] < 0) return;
      if (da[i] < 0) lo = std::max(lo, da[i] / (da[i] - db[i]));
      if (db[i] < 0) hi = std::min(hi, da[i] / (da[i] - db[i]));
    }
    if (lo > hi) return;
    RasterLine(Project(Mix(a, b, lo)), Project(Mix(a, b, hi)), viewportClip_);
  }

  void RasterLine(const Vertex& from, const Vertex& to, const int rect[4]) {
    attributesUsed_ = kAttributes;
    const double fx = Snap(from.x) / 256.0, fy = Snap(from.y) / 256.0;
    const double tx = Snap(to.x) / 256.0, ty = Snap(to.y) / 256.0;
    record::CoverLine(fx, fy, tx, ty, 0.5, rect, [&](int px, int py, double k) {
      // Perspective-correct weights of the two ends.
      const double wa = (1 - k) * from.invW, wb = k * to.invW;
      const double inv = wa + wb != 0 ? 1.0 / (wa + wb) : 0.0;
      float attributes[kAttributes];
      for (int i = 0; i < kAttributes; ++i) {
        attributes[i] = static_cast<float>((wa * from.attributes[i] + wb * to.attributes[i]) * inv);
      }
      pixel_.Use(nullptr);
      Shade(px, py, static_cast<float>(from.z + (to.z - from.z) * k), attributes, true);
    });
  }

  void Point(const ClipVertex& c) {
    const int* rect = viewportClip_;
    if (!c.screen) {
      if (!hasViewport_) return;
      float d[7];
      const int planes = Planes(c, d);
      for (int i = 0; i < planes; ++i) {
        if (d[i] < 0) return;
      }
    }
    const Vertex p = Project(c);
    const int px = PixelIndex(record::PointPixel(Snap(p.x) / 256.0, 0.5));
    const int py = PixelIndex(record::PointPixel(Snap(p.y) / 256.0, 0.5));
    if (px < rect[0] || py < rect[1] || px >= rect[2] || py >= rect[3]) return;
    pixel_.Use(nullptr);
    attributesUsed_ = kAttributes;
    Shade(px, py, p.z, p.attributes, true);
  }

  // ---- Pixels ----

  // Hands the pixel functor its inputs. The extra outputs are copied only
  // when the primitive can set them (attributesUsed_) or a primitive
  // before did: otherwise the pixel's fields are 0 already, as the
  // attributes beyond the used ones are. (Every copy is of a fixed size: a
  // copy of a varying count becomes a library call, which the address
  // checker's run-time library in the test programs works slowly.)
  void Fill(int px, int py, float z, const float attributes[kAttributes], bool front) {
    pixel_.x = px + 0.5f;
    pixel_.y = py + 0.5f;
    pixel_.depth = z;
    pixel_.frontFacing = front;
    std::copy(attributes, attributes + 4, pixel_.color);
    std::copy(attributes + 4, attributes + 8, pixel_.specular);
    pixel_.uv[0][0] = attributes[8];
    pixel_.uv[0][1] = attributes[9];
    pixel_.uv[1][0] = attributes[10];
    pixel_.uv[1][1] = attributes[11];
    if (attributesUsed_ > 12 || extrasFilled_) {
      for (int i = 0; i < kExtraRows; ++i) std::copy(attributes + 12 + 4 * i, attributes + 16 + 4 * i, pixel_.extra[i]);
    }
    extrasFilled_ = attributesUsed_ > 12;
  }

  void Shade(int px, int py, float z, const float attributes[kAttributes], bool front) {
    Fill(px, py, z, attributes, front);
    float out[4] = {0, 0, 0, 0};
    if (target_.pixelShader != nullptr && !(*target_.pixelShader)(pixel_, out)) return;
    if (!DepthStencilTest(px, py, z, front)) return;
    const DXGI_FORMAT format = targetFormat_;
    const std::size_t offset =
        static_cast<std::size_t>(py) * surface_->rowPitch + static_cast<std::size_t>(px) * targetBytes_;
    const D3D11_RENDER_TARGET_BLEND_DESC& rt = draw_.state.blend.RenderTarget[0];
    for (UINT sample = 0; sample < surface_->samples; ++sample) {
      std::uint8_t* texel = surface_->Sample(sample) + offset;
      float result[4];
      if (!blendOn_ && writeMask_ == 0xF) {
        // Neither blend nor mask reads the target: the colour goes as it is.
        StoreFast(format, texel, Color{out[0], out[1], out[2], out[3]});
        continue;
      }
      const Color old = LoadFast(format, texel);
      const float dst[4] = {old.r, old.g, old.b, old.a};
      for (int ch = 0; ch < 4; ++ch) {
        if (!blendOn_) {
          result[ch] = out[ch];
          continue;
        }
        const UINT sf = ch == 3 ? rt.SrcBlendAlpha : rt.SrcBlend;
        const UINT df = ch == 3 ? rt.DestBlendAlpha : rt.DestBlend;
        const UINT op = ch == 3 ? rt.BlendOpAlpha : rt.BlendOp;
        result[ch] = Operate(op, out[ch], dst[ch], Factor(sf, ch, out, dst, target_.blendFactor),
                             Factor(df, ch, out, dst, target_.blendFactor));
      }
      for (int ch = 0; ch < 4; ++ch) {
        if ((writeMask_ & (1u << ch)) == 0) result[ch] = dst[ch];
      }
      StoreFast(format, texel, Color{result[0], result[1], result[2], result[3]});
    }
  }

  // The stencil test (D24S8 views only), then the depth test; the stencil
  // value changes by the face's operation for the outcome, under the write
  // mask.
  bool DepthStencilTest(int px, int py, float z, bool front) {
    if (depth_ == nullptr) return true;
    const D3D11_DEPTH_STENCIL_DESC& ds = depthStencil_;
    const DXGI_FORMAT format = target_.depth->format;
    const bool stencil = ds.StencilEnable != 0 && format == DXGI_FORMAT_D24_UNORM_S8_UINT;
    if (ds.DepthEnable == 0 && !stencil) return true;
    if (px >= static_cast<int>(depth_->width) || py >= static_cast<int>(depth_->height)) return false;
    const UINT bytes = depthBytes_;
    std::uint8_t* texel =
        depth_->bytes.data() + static_cast<std::size_t>(py) * depth_->rowPitch + static_cast<std::size_t>(px) * bytes;
    const D3D11_DEPTH_STENCILOP_DESC& face = front ? ds.FrontFace : ds.BackFace;
    const std::uint8_t reference = static_cast<std::uint8_t>(draw_.state.stencilRef);
    auto update = [&](UINT op) {
      if (!stencil) return;
      const std::uint8_t value = recordstencil::Operate(op, texel[3], reference);
      texel[3] = static_cast<std::uint8_t>((texel[3] & ~ds.StencilWriteMask) | (value & ds.StencilWriteMask));
    };
    if (stencil && !DepthPasses(face.StencilFunc, static_cast<float>(reference & ds.StencilReadMask),
                                static_cast<float>(texel[3] & ds.StencilReadMask))) {
      update(face.StencilFailOp);
      return false;
    }
    const float clamped = std::clamp(z, 0.0f, 1.0f);
    if (ds.DepthEnable != 0) {
      // Compare at the stored precision, as the depth buffer does.
      std::uint8_t probe[4];
      std::memcpy(probe, texel, std::min<UINT>(4, bytes));
      StoreTexel(format, probe, Color{clamped, 0, 0, 0});
      if (!DepthPasses(ds.DepthFunc, LoadTexel(format, probe).r, LoadTexel(format, texel).r)) {
        update(face.StencilDepthFailOp);
        return false;
      }
    }
    update(face.StencilPassOp);
    if (ds.DepthEnable != 0 && ds.DepthWriteMask == D3D11_DEPTH_WRITE_MASK_ALL) {
      StoreTexel(format, texel, Color{clamped, 0, 0, 0});
    }
    return true;
  }

  const RecordedDraw& draw_;
  const DrawTarget& target_;
  std::vector<LayoutElement> elements_;
  Pixel pixel_;
  D3D11_DEPTH_STENCIL_DESC depthStencil_;
  Surface* surface_ = nullptr;
  Surface* depth_ = nullptr;
  // The render target's format and how the output merger treats it, fixed
  // for the draw.
  DXGI_FORMAT targetFormat_ = DXGI_FORMAT_UNKNOWN;
  UINT targetBytes_ = 0;
  UINT depthBytes_ = 0;
  bool blendOn_ = false;
  UINT writeMask_ = 0xF;
  // Leading attributes the primitive being drawn can set, and whether the
  // pixel's extra outputs may hold values from the pixels before.
  int attributesUsed_ = kAttributes;
  bool extrasFilled_ = true;
  int clip_[4] = {0, 0, 0, 0};
  int viewportClip_[4] = {0, 0, 0, 0};
  bool hasViewport_ = false;
  bool depthClip_ = true;
  bool needLevels_ = false;
  std::vector<float> calls_[4];
  std::vector<float> gradients_;
};

}  // namespace

void Rasterize(const RecordedDraw& draw, const DrawTarget& target) {
  if (target.renderTarget == nullptr) return;
  Rasterizer(draw, target).Run();
}

}  // namespace detail

void RegisterPixelFunctor(UINT group, UINT index, PixelFunctor functor) {
  detail::Functors()[detail::Key(group, index)] = std::move(functor);
}

void RegisterVertexFunctor(UINT group, UINT index, VertexFunctor functor) {
  detail::VertexFunctors()[detail::Key(group, index)] = std::move(functor);
}

void AddStandingFunctors(void (*install)()) {
  if (install == nullptr) return;
  std::vector<void (*)()>& list = detail::Standing();
  if (std::find(list.begin(), list.end(), install) != list.end()) return;
  list.push_back(install);
  install();
}

void ClearStandingFunctors() { detail::Standing().clear(); }

bool AlphaTestPasses(UINT comparison, float alpha, float reference) {
  return detail::DepthPasses(comparison, alpha, reference);
}

std::vector<std::uint8_t> MakeShaderToken(UINT stage, UINT group, UINT index) {
  std::vector<std::uint8_t> token(kShaderTokenSize, 0);
  std::memcpy(token.data(), "RDSH", 4);
  token[4] = 1;
  token[6] = static_cast<std::uint8_t>(stage);
  for (int i = 0; i < 4; ++i) {
    token[8 + i] = static_cast<std::uint8_t>(group >> (8 * i));
    token[12 + i] = static_cast<std::uint8_t>(index >> (8 * i));
  }
  return token;
}

bool ParseShaderToken(const void* code, std::size_t size, UINT* stage, UINT* group, UINT* index) {
  // The Live2D layer's packs name their shaders in a token of their own.
  if (recordlive2d::ParseToken(code, size, 11, stage, group, index)) return true;
  if (code == nullptr || size != kShaderTokenSize) return false;
  const auto* p = static_cast<const std::uint8_t*>(code);
  if (std::memcmp(p, "RDSH", 4) != 0 || p[4] != 1 || p[5] != 0 || p[7] != 0 || p[6] > 2) return false;
  std::uint32_t g = 0, i = 0;
  for (int k = 0; k < 4; ++k) {
    g |= static_cast<std::uint32_t>(p[8 + k]) << (8 * k);
    i |= static_cast<std::uint32_t>(p[12 + k]) << (8 * k);
  }
  *stage = p[6];
  *group = g;
  *index = i;
  return true;
}

}  // namespace standin::d3d11record
