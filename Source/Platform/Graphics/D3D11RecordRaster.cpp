// The record device's rasteriser: pre-transformed vertices (x and y in
// render-target pixels, z the depth) drawn as points, line lists and
// strips, triangle lists and strips into the bound render target.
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
// interpolated linearly at the centre, then the depth test, the blend of
// render target 0 and its write mask.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>

#include "D3D11RecordInternal.h"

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

}  // namespace

Color LoadTexel(DXGI_FORMAT format, const std::uint8_t* t) {
  switch (format) {
    case DXGI_FORMAT_R8G8B8A8_UNORM: return {Unorm(t[0], 255), Unorm(t[1], 255), Unorm(t[2], 255), Unorm(t[3], 255)};
    case DXGI_FORMAT_B8G8R8A8_UNORM: return {Unorm(t[2], 255), Unorm(t[1], 255), Unorm(t[0], 255), Unorm(t[3], 255)};
    case DXGI_FORMAT_B8G8R8X8_UNORM: return {Unorm(t[2], 255), Unorm(t[1], 255), Unorm(t[0], 255), 1.0f};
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
    case DXGI_FORMAT_R24G8_TYPELESS: return {Unorm(Read<std::uint32_t>(t) & 0xFFFFFFu, 0xFFFFFFu), 0, 0, 1};
    default: return {};
  }
}

void StoreTexel(DXGI_FORMAT format, std::uint8_t* t, const Color& c) {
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
      Write<std::uint32_t>(t, (Read<std::uint32_t>(t) & 0xFF000000u) | ToUnorm(c.r, 0xFFFFFFu));
      break;
    default: break;
  }
}

// ---- Pixel functors --------------------------------------------------------

namespace {

std::map<std::uint64_t, PixelFunctor>& Functors() {
  static std::map<std::uint64_t, PixelFunctor> map;
  return map;
}

std::uint64_t Key(UINT group, UINT index) { return static_cast<std::uint64_t>(group) << 32 | index; }

}  // namespace

const PixelFunctor* FindPixelFunctor(UINT group, UINT index) {
  auto it = Functors().find(Key(group, index));
  if (it == Functors().end()) it = Functors().find(Key(0, 0));
  return it == Functors().end() ? nullptr : &it->second;
}

void RegisterBuiltinFunctors() {
  // Functors a test bound before are forgotten, so no test sees another's.
  Functors().clear();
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

class Pixel final : public PixelInput {
 public:
  Pixel(const DrawTarget& target, const BoundState& state) : target_(target), state_(state) {}

  void Sample(UINT slot, float u, float v, float out[4]) const override {
    std::fill(out, out + 4, 0.0f);
    if (slot >= D3D11_COMMONSHADER_SAMPLER_SLOT_COUNT || target_.textures[slot] == nullptr) return;
    const ViewCore& view = *target_.textures[slot];
    const UINT index = view.firstMip + view.firstSlice * view.resource->mipLevels;
    if (index >= view.resource->subresources.size()) return;
    const Surface& s = view.resource->subresources[index];
    const UINT bytes = Describe(view.format).pixelBytes;
    if (bytes == 0) return;
    D3D11_SAMPLER_DESC sampler{};
    if (state_.samplerBound[slot]) {
      sampler = state_.samplers[slot];
    } else {
      sampler.Filter = D3D11_FILTER_MIN_MAG_MIP_LINEAR;
      sampler.AddressU = sampler.AddressV = D3D11_TEXTURE_ADDRESS_CLAMP;
    }
    const int w = static_cast<int>(s.width);
    const int h = static_cast<int>(s.height);
    auto texel = [&](int x, int y) {
      const int ax = Address(x, w, sampler.AddressU);
      const int ay = Address(y, h, sampler.AddressV);
      if (ax < 0 || ay < 0) {
        return Color{sampler.BorderColor[0], sampler.BorderColor[1], sampler.BorderColor[2], sampler.BorderColor[3]};
      }
      return LoadTexel(view.format, s.bytes.data() + static_cast<std::size_t>(ay) * s.rowPitch +
                                        static_cast<std::size_t>(ax) * bytes);
    };
    // Bit 0x4 selects linear magnification; anisotropic filtering is
    // treated as linear.
    const bool linear = (sampler.Filter & 0x4) != 0;
    Color c;
    if (!linear) {
      c = texel(static_cast<int>(std::floor(u * w)), static_cast<int>(std::floor(v * h)));
    } else {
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
      c = {mix(c00.r, c10.r, c01.r, c11.r), mix(c00.g, c10.g, c01.g, c11.g), mix(c00.b, c10.b, c01.b, c11.b),
           mix(c00.a, c10.a, c01.a, c11.a)};
    }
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
  const BoundState& state_;
};

// ---- Vertex decoding ---------------------------------------------------------

struct Vertex {
  double x = 0, y = 0;
  float z = 0;
  float attributes[12]{};  // diffuse rgba, specular rgba, uv0, uv1
};

struct Layout {
  int position = 0;
  int diffuse = -1;
  bool diffuseRgba = false;
  int specular = -1;
  bool specularRgba = false;
  int uv[2] = {-1, -1};
};

Layout FindLayout(const DrawTarget& target, UINT stride) {
  Layout l;
  if (target.layout != nullptr) {
    UINT running = 0;
    for (UINT i = 0; i < target.layoutCount; ++i) {
      const D3D11_INPUT_ELEMENT_DESC& e = target.layout[i];
      const UINT offset = e.AlignedByteOffset == 0xFFFFFFFFu ? running : e.AlignedByteOffset;
      const FormatInfo info = Describe(e.Format);
      running = offset + (info.pixelBytes != 0 ? info.pixelBytes : 12);
      const std::string name = e.SemanticName != nullptr ? e.SemanticName : "";
      if (name == "POSITION" || name == "SV_POSITION" || name == "POSITIONT") {
        l.position = static_cast<int>(offset);
      } else if (name == "COLOR" && e.SemanticIndex == 0) {
        l.diffuse = static_cast<int>(offset);
        l.diffuseRgba = e.Format == DXGI_FORMAT_R8G8B8A8_UNORM;
      } else if (name == "COLOR" && e.SemanticIndex == 1) {
        l.specular = static_cast<int>(offset);
        l.specularRgba = e.Format == DXGI_FORMAT_R8G8B8A8_UNORM;
      } else if (name == "TEXCOORD" && e.SemanticIndex < 2) {
        l.uv[e.SemanticIndex] = static_cast<int>(offset);
      }
    }
    return l;
  }
  // Without an input layout the 2-D vertex types are recognised by their
  // stride: x y z rhw, then the colour word 0xAARRGGBB, then the texture
  // coordinates (after the specular word in the 40-byte type).
  if (stride >= 20) l.diffuse = 16;
  if (stride == 40) {
    l.specular = 20;
    l.uv[0] = 24;
    l.uv[1] = 32;
  } else if (stride >= 28) {
    l.uv[0] = 20;
  }
  return l;
}

Vertex Decode(const RecordedDraw& draw, std::uint32_t index, const Layout& l) {
  Vertex v;
  const std::uint8_t* p = draw.vertices.data() + static_cast<std::size_t>(index) * draw.stride;
  auto has = [&](int offset, int bytes) { return offset >= 0 && static_cast<UINT>(offset + bytes) <= draw.stride; };
  if (has(l.position, 12)) {
    v.x = Read<float>(p + l.position);
    v.y = Read<float>(p + l.position + 4);
    v.z = Read<float>(p + l.position + 8);
  }
  auto colour = [&](int offset, bool rgba, float* out) {
    if (!has(offset, 4)) {
      std::fill(out, out + 4, 1.0f);
      return;
    }
    const std::uint8_t* c = p + offset;
    out[0] = (rgba ? c[0] : c[2]) / 255.0f;
    out[1] = c[1] / 255.0f;
    out[2] = (rgba ? c[2] : c[0]) / 255.0f;
    out[3] = c[3] / 255.0f;
  };
  colour(l.diffuse, l.diffuseRgba, v.attributes);
  colour(l.specular, l.specularRgba, v.attributes + 4);
  for (int set = 0; set < 2; ++set) {
    if (has(l.uv[set], 8)) {
      v.attributes[8 + set * 2] = Read<float>(p + l.uv[set]);
      v.attributes[9 + set * 2] = Read<float>(p + l.uv[set] + 4);
    }
  }
  return v;
}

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

class Rasterizer {
 public:
  Rasterizer(const RecordedDraw& draw, const DrawTarget& target)
      : draw_(draw), target_(target), layout_(FindLayout(target, draw.stride)), pixel_(target, draw.state) {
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
  }

  void Run() {
    if (surface_ == nullptr || draw_.stride == 0 || draw_.vertices.empty()) return;
    const std::uint32_t n = draw_.vertexCount;
    auto v = [&](std::uint32_t i) { return Decode(draw_, i, layout_); };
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

  void Triangle(const Vertex& a, const Vertex& b0, const Vertex& c0) {
    Vertex b = b0, c = c0;
    const std::int64_t ax = Snap(a.x), ay = Snap(a.y);
    std::int64_t bx = Snap(b.x), by = Snap(b.y), cx = Snap(c.x), cy = Snap(c.y);
    // With y pointing down, a positive area is a clockwise triangle.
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
    const std::int64_t X[3] = {ax, bx, cx}, Y[3] = {ay, by, cy};
    const Vertex* V[3] = {&a, &b, &c};
    int x0 = static_cast<int>(std::floor(std::min({ax, bx, cx}) / 256.0)) - 1;
    int x1 = static_cast<int>(std::ceil(std::max({ax, bx, cx}) / 256.0)) + 1;
    int y0 = static_cast<int>(std::floor(std::min({ay, by, cy}) / 256.0)) - 1;
    int y1 = static_cast<int>(std::ceil(std::max({ay, by, cy}) / 256.0)) + 1;
    x0 = std::max(x0, clip_[0]);
    y0 = std::max(y0, clip_[1]);
    x1 = std::min(x1, clip_[2] - 1);
    y1 = std::min(y1, clip_[3] - 1);
    for (int py = y0; py <= y1; ++py) {
      for (int px = x0; px <= x1; ++px) {
        const std::int64_t sx = static_cast<std::int64_t>(px) * 256 + 128;
        const std::int64_t sy = static_cast<std::int64_t>(py) * 256 + 128;
        std::int64_t w[3];
        bool inside = true;
        for (int e = 0; e < 3 && inside; ++e) {
          const int p = (e + 1) % 3, q = (e + 2) % 3;  // edge opposite vertex e
          const std::int64_t ex = X[q] - X[p];
          const std::int64_t ey = Y[q] - Y[p];
          w[e] = ex * (sy - Y[p]) - ey * (sx - X[p]);
          // In this winding a top edge runs right along a row and a left
          // edge runs up the screen.
          const bool topLeft = ey < 0 || (ey == 0 && ex > 0);
          inside = w[e] > 0 || (w[e] == 0 && topLeft);
        }
        if (!inside) continue;
        float attributes[12];
        const double inv = 1.0 / static_cast<double>(area);
        for (int k = 0; k < 12; ++k) {
          attributes[k] = static_cast<float>((w[0] * static_cast<double>(V[0]->attributes[k]) +
                                              w[1] * static_cast<double>(V[1]->attributes[k]) +
                                              w[2] * static_cast<double>(V[2]->attributes[k])) *
                                             inv);
        }
        const float z = static_cast<float>((w[0] * static_cast<double>(V[0]->z) + w[1] * static_cast<double>(V[1]->z) +
                                            w[2] * static_cast<double>(V[2]->z)) *
                                           inv);
        Shade(px, py, z, attributes);
      }
    }
  }

  void Line(const Vertex& from, const Vertex& to) {
    const double fx = Snap(from.x) / 256.0, fy = Snap(from.y) / 256.0;
    const double tx = Snap(to.x) / 256.0, ty = Snap(to.y) / 256.0;
    const double dx = tx - fx, dy = ty - fy;
    const double length2 = dx * dx + dy * dy;
    const int x0 = std::max(static_cast<int>(std::floor(std::min(fx, tx))) - 1, clip_[0]);
    const int x1 = std::min(static_cast<int>(std::floor(std::max(fx, tx))) + 1, clip_[2] - 1);
    const int y0 = std::max(static_cast<int>(std::floor(std::min(fy, ty))) - 1, clip_[1]);
    const int y1 = std::min(static_cast<int>(std::floor(std::max(fy, ty))) + 1, clip_[3] - 1);
    for (int py = y0; py <= y1; ++py) {
      for (int px = x0; px <= x1; ++px) {
        const double cx = px + 0.5, cy = py + 0.5;
        // The open diamond |x - cx| + |y - cy| < 0.5 as four half-planes;
        // along the segment each is a + b * k for k in [0, 1].
        double lo = 0.0, hi = 1.0;
        bool empty = false;
        for (const double s : {-1.0, 1.0}) {
          for (const double t : {-1.0, 1.0}) {
            const double a = s * (fx - cx) + t * (fy - cy);
            const double b = s * dx + t * dy;
            if (b == 0.0) {
              if (a >= 0.5) empty = true;
            } else if (b > 0.0) {
              hi = std::min(hi, (0.5 - a) / b);
            } else {
              lo = std::max(lo, (0.5 - a) / b);
            }
          }
        }
        if (empty || !(lo < hi)) continue;
        if (std::fabs(tx - cx) + std::fabs(ty - cy) < 0.5) continue;  // the line ends inside
        double k = length2 > 0 ? ((cx - fx) * dx + (cy - fy) * dy) / length2 : 0.0;
        k = std::clamp(k, 0.0, 1.0);
        float attributes[12];
        for (int i = 0; i < 12; ++i) {
          attributes[i] = static_cast<float>(from.attributes[i] + (to.attributes[i] - from.attributes[i]) * k);
        }
        Shade(px, py, static_cast<float>(from.z + (to.z - from.z) * k), attributes);
      }
    }
  }

  void Point(const Vertex& p) {
    const int px = static_cast<int>(std::ceil(Snap(p.x) / 256.0 - 1.0));
    const int py = static_cast<int>(std::ceil(Snap(p.y) / 256.0 - 1.0));
    if (px < clip_[0] || py < clip_[1] || px >= clip_[2] || py >= clip_[3]) return;
    Shade(px, py, p.z, p.attributes);
  }

  void Shade(int px, int py, float z, const float attributes[12]) {
    pixel_.x = px + 0.5f;
    pixel_.y = py + 0.5f;
    pixel_.depth = z;
    std::copy(attributes, attributes + 4, pixel_.color);
    std::copy(attributes + 4, attributes + 8, pixel_.specular);
    pixel_.uv[0][0] = attributes[8];
    pixel_.uv[0][1] = attributes[9];
    pixel_.uv[1][0] = attributes[10];
    pixel_.uv[1][1] = attributes[11];
    float out[4] = {0, 0, 0, 0};
    if (target_.pixelShader != nullptr && !(*target_.pixelShader)(pixel_, out)) return;
    if (!DepthTest(px, py, z)) return;
    const DXGI_FORMAT format = target_.renderTarget->format;
    const UINT bytes = Describe(format).pixelBytes;
    const D3D11_BLEND_DESC& blend = draw_.state.blend;
    const bool blendOn = draw_.state.blendBound && blend.RenderTarget[0].BlendEnable;
    const UINT mask = draw_.state.blendBound ? blend.RenderTarget[0].RenderTargetWriteMask : 0xF;
    for (UINT sample = 0; sample < surface_->samples; ++sample) {
      std::uint8_t* texel = surface_->Sample(sample) + static_cast<std::size_t>(py) * surface_->rowPitch +
                            static_cast<std::size_t>(px) * bytes;
      const Color old = LoadTexel(format, texel);
      const float dst[4] = {old.r, old.g, old.b, old.a};
      float result[4];
      for (int ch = 0; ch < 4; ++ch) {
        if (!blendOn) {
          result[ch] = out[ch];
          continue;
        }
        const D3D11_RENDER_TARGET_BLEND_DESC& rt = blend.RenderTarget[0];
        const UINT sf = ch == 3 ? rt.SrcBlendAlpha : rt.SrcBlend;
        const UINT df = ch == 3 ? rt.DestBlendAlpha : rt.DestBlend;
        const UINT op = ch == 3 ? rt.BlendOpAlpha : rt.BlendOp;
        result[ch] = Operate(op, out[ch], dst[ch], Factor(sf, ch, out, dst, target_.blendFactor),
                             Factor(df, ch, out, dst, target_.blendFactor));
      }
      for (int ch = 0; ch < 4; ++ch) {
        if ((mask & (1u << ch)) == 0) result[ch] = dst[ch];
      }
      StoreTexel(format, texel, Color{result[0], result[1], result[2], result[3]});
    }
  }

  bool DepthTest(int px, int py, float z) {
    if (depth_ == nullptr) return true;
    const D3D11_DEPTH_STENCIL_DESC& ds = draw_.state.depthStencil;
    const bool enabled = draw_.state.depthStencilBound ? ds.DepthEnable != 0 : true;
    if (!enabled) return true;
    if (px >= static_cast<int>(depth_->width) || py >= static_cast<int>(depth_->height)) return false;
    const UINT func = draw_.state.depthStencilBound ? ds.DepthFunc : D3D11_COMPARISON_LESS;
    const UINT write = draw_.state.depthStencilBound ? ds.DepthWriteMask : D3D11_DEPTH_WRITE_MASK_ALL;
    const DXGI_FORMAT format = target_.depth->format;
    std::uint8_t* texel = depth_->bytes.data() + static_cast<std::size_t>(py) * depth_->rowPitch +
                          static_cast<std::size_t>(px) * Describe(format).pixelBytes;
    const float clamped = std::clamp(z, 0.0f, 1.0f);
    // Compare at the stored precision, as the depth buffer does.
    std::uint8_t probe[4];
    std::memcpy(probe, texel, 4 <= Describe(format).pixelBytes ? 4 : Describe(format).pixelBytes);
    StoreTexel(format, probe, Color{clamped, 0, 0, 0});
    if (!DepthPasses(func, LoadTexel(format, probe).r, LoadTexel(format, texel).r)) return false;
    if (write == D3D11_DEPTH_WRITE_MASK_ALL) StoreTexel(format, texel, Color{clamped, 0, 0, 0});
    return true;
  }

  const RecordedDraw& draw_;
  const DrawTarget& target_;
  Layout layout_;
  Pixel pixel_;
  Surface* surface_ = nullptr;
  Surface* depth_ = nullptr;
  int clip_[4] = {0, 0, 0, 0};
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
