/*
 * Recognises the named Live2D shader tokens and supplies processor-side bodies for them on the
 * Direct3D 9 and Direct3D 11 record devices. ParseToken turns a token's name into its place in the
 * name lists, and the two Register functions bind a body under that same place, so list order ties
 * the two together. Each bound functor wraps its device's constants and textures in the Registers
 * and Sampler callbacks, then calls PlaceVertex or ShadePixel, which know nothing of either
 * device. The mask coordinates that PlaceVertex works out travel through a spare interpolator to
 * ShadePixel.
 */
#include "Graphics/RecordLive2DShaders.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>

#include "standin/d3d11record.h"
#include "standin/d3d9record.h"

namespace standin::recordlive2d {

namespace {

constexpr char kMagic[4] = {'L', '2', 'D', 'S'};
// The four magic bytes and three 4-byte words; the name starts right after them.
constexpr std::size_t kHeaderBytes = 16;

// The enumerators stand in the order of kVertexNames and kPixelNames, because the place in those
// lists is the shader number. In PixelShader the premultiplied kinds must also stay last, since
// ShadePixel finds them with one comparison.
enum VertexShader { kSetupMaskVS, kNormalVS, kMaskedVS };
enum PixelShader {
  kSetupMaskPS,
  kNormalPS,
  kMaskedPS,
  kMaskedInvertedPS,
  kNormalPmaPS,
  kMaskedPmaPS,
  kMaskedInvertedPmaPS
};

// Builds the value byte by byte, so the token needs no alignment and reads as little-endian on any
// host.
std::uint32_t Word(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// Row r of a 4 x 4 matrix held as four registers, applied to p.
float Row(const float* m, int r, const float p[4]) {
  return m[r * 4] * p[0] + m[r * 4 + 1] * p[1] + m[r * 4 + 2] * p[2] + m[r * 4 + 3] * p[3];
}

// The device-independent halves of the bodies. `reg` gives a register of
// four floats (zeros when unset).
using Registers = std::function<const float*(int)>;

struct Placed {
  float position[4];
  float mask[2];  // where the vertex falls on the mask texture (u, v)
};

// Registers 0-3 give the output position and 4-7 the mask position. Only the mask position is
// divided by its w here; out.position keeps its own w undivided.
Placed PlaceVertex(const Registers& reg, const float xy[2]) {
  const float p[4] = {xy[0], xy[1], 0, 1};
  Placed out{};
  float projection[16], clip[16];
  for (int r = 0; r < 4; ++r) {
    std::copy(reg(r), reg(r) + 4, projection + r * 4);
    std::copy(reg(4 + r), reg(4 + r) + 4, clip + r * 4);
  }
  for (int r = 0; r < 4; ++r) out.position[r] = Row(projection, r, p);
  const float w = Row(clip, 3, p);
  // A zero w puts the vertex at the mask's centre (0.5, 0.5) instead of dividing by zero.
  // Otherwise y is flipped, as texture v runs downwards: clip (-1, 1) becomes (0, 0).
  const float x = w != 0 ? Row(clip, 0, p) / w : 0, y = w != 0 ? Row(clip, 1, p) / w : 0;
  out.mask[0] = x * 0.5f + 0.5f;
  out.mask[1] = 0.5f - y * 0.5f;
  return out;
}

using Sampler = std::function<void(UINT slot, float u, float v, float out[4])>;

// Texture 0 is sampled for every shader, as even the mask set-up needs its alpha. The set-up then
// returns early; the others tint, premultiply and, if masked, scale by texture 1.
bool ShadePixel(int shader, const Registers& reg, const Sampler& sample, const float uv[2], const float mask[2],
                float out[4]) {
  float texel[4];
  sample(0, uv[0], uv[1], texel);
  const float* base = reg(0);
  const float* channel = reg(1);
  if (shader == kSetupMaskPS) {
    // The mask set-up only draws inside its rectangle (clip-space units,
    // read back from the mask coordinates).
    const float x = mask[0] * 2 - 1, y = 1 - mask[1] * 2;
    // The edges count as inside. A pixel outside gets four zeros and the function still returns
    // true.
    const bool inside = x >= base[0] && x <= base[2] && y >= base[1] && y <= base[3];
    for (int i = 0; i < 4; ++i) out[i] = inside ? channel[i] * texel[3] : 0.0f;
    return true;
  }
  const bool premultiplied = shader >= kNormalPmaPS;
  for (int i = 0; i < 4; ++i) out[i] = texel[i] * base[i];
  // Both ways give premultiplied output. With base alpha 0.5 and a white base colour, a plain
  // texel of red 0.8, alpha 0.5 gives 0.8 x 0.25 = 0.2; the same texel stored premultiplied has
  // red 0.4 and gives 0.4 x 0.5 = 0.2.
  const float scale = premultiplied ? base[3] : out[3];
  for (int i = 0; i < 3; ++i) out[i] *= scale;
  const bool masked = shader == kMaskedPS || shader == kMaskedInvertedPS || shader == kMaskedPmaPS ||
                      shader == kMaskedInvertedPmaPS;
  if (!masked) return true;
  float m[4];
  sample(1, mask[0], mask[1], m);
  // Clamping keeps the value in 0-1, so the inversion below can't go negative.
  float value = std::clamp(m[0] * channel[0] + m[1] * channel[1] + m[2] * channel[2] + m[3] * channel[3], 0.0f, 1.0f);
  if (shader == kMaskedInvertedPS || shader == kMaskedInvertedPmaPS) value = 1 - value;
  // Alpha is scaled with the colour, which keeps the result premultiplied.
  for (int i = 0; i < 4; ++i) out[i] *= value;
  return true;
}

// Stands in for a register that the bound buffer is too short to hold.
constexpr float kZero[4] = {0, 0, 0, 0};

// Register c of a constant buffer's bytes.
const float* BufferRegister(const std::vector<std::uint8_t>& bytes, int c) {
  // Register c must fit whole: c = 7 needs 128 bytes.
  if (bytes.size() < static_cast<std::size_t>(c + 1) * 16) return kZero;
  return d3d11record::ConstantFloats(bytes) + c * 4;
}

}  // namespace

bool ParseToken(const void* code, std::size_t size, UINT api, UINT* stage, UINT* group, UINT* index) {
  // Beyond the header at least one byte is needed, for the name's terminating zero.
  if (code == nullptr || size < kHeaderBytes + 1) return false;
  const auto* p = static_cast<const std::uint8_t*>(code);
  if (std::memcmp(p, kMagic, 4) != 0 || Word(p + 4) != 1 || Word(p + 8) > 1 || Word(p + 12) != api) return false;
  // The name ends at its zero, within the bytes and the longest name.
  const std::size_t room = std::min(size - kHeaderBytes, kMaxNameBytes + 1);
  std::string name;
  for (std::size_t i = 0;; ++i) {
    // Running out of room before a zero rejects the token; a name of 64 characters still passes,
    // with its zero as the 65th byte.
    if (i == room) return false;
    const char c = static_cast<char>(p[kHeaderBytes + i]);
    if (c == '\0') break;
    name += c;
  }
  const UINT s = Word(p + 8);
  const char* const* names = s == 0 ? kVertexNames : kPixelNames;
  const std::size_t count = s == 0 ? std::size(kVertexNames) : std::size(kPixelNames);
  // The outputs are written only on a match, so a caller must not read them after false.
  for (std::size_t i = 0; i < count; ++i) {
    if (name != names[i]) continue;
    *stage = s;
    *group = api == 9 ? kD3D9Live2DGroup : kD3D11Live2DGroup;
    *index = static_cast<UINT>(i);
    return true;
  }
  return false;
}

void RegisterD3D11Live2DShaders() {
  namespace rec = d3d11record;
  for (UINT shader = 0; shader < std::size(kVertexNames); ++shader) {
    // All vertex indices get the same body; mask coordinates are worked out even for shaders that
    // ignore them.
    rec::RegisterVertexFunctor(kD3D11Live2DGroup, shader, [](const rec::VertexInput& in, rec::VertexOutput& out) {
      const Registers reg = [&in](int c) { return BufferRegister(in.Constants(0), c); };
      float xy[4], uv[4];
      in.Element("POSITION", 0, xy);
      in.Element("TEXCOORD", 0, uv);
      const Placed placed = PlaceVertex(reg, xy);
      std::copy(placed.position, placed.position + 4, out.position);
      out.uv[0][0] = uv[0], out.uv[0][1] = uv[1];
      out.extra[0][0] = placed.mask[0], out.extra[0][1] = placed.mask[1];
      std::fill(out.color, out.color + 4, 1.0f);
    });
  }
  for (UINT shader = 0; shader < std::size(kPixelNames); ++shader) {
    // The shader number is captured by value because the functor outlives the loop. The inner
    // callbacks hold references to the input and serve only for this call.
    rec::RegisterPixelFunctor(kD3D11Live2DGroup, shader, [shader](const rec::PixelInput& in, float out[4]) {
      const Registers reg = [&in](int c) { return BufferRegister(in.Constants(0), c); };
      const Sampler sample = [&in](UINT slot, float u, float v, float texel[4]) { in.Sample(slot, u, v, texel); };
      return ShadePixel(static_cast<int>(shader), reg, sample, in.uv[0], in.extra[0], out);
    });
  }
}

void RegisterD3D9Live2DShaders() {
  namespace rec = d3d9record;
  for (UINT shader = 0; shader < std::size(kVertexNames); ++shader) {
    rec::RegisterVertexFunctor(kD3D9Live2DGroup, shader, [](const rec::VertexInput& in, rec::VertexOutput& out) {
      // Here constants come from the device's float registers, and the mask coordinates use the
      // second texture coordinate set.
      const Registers reg = [&in](int c) { return in.Float(static_cast<UINT>(c)); };
      float xy[4], uv[4];
      in.Element(D3DDECLUSAGE_POSITION, 0, xy);
      in.Element(D3DDECLUSAGE_TEXCOORD, 0, uv);
      const Placed placed = PlaceVertex(reg, xy);
      std::copy(placed.position, placed.position + 4, out.position);
      out.tex[0][0] = uv[0], out.tex[0][1] = uv[1];
      out.tex[1][0] = placed.mask[0], out.tex[1][1] = placed.mask[1];
    });
  }
  for (UINT shader = 0; shader < std::size(kPixelNames); ++shader) {
    rec::RegisterPixelFunctor(kD3D9Live2DGroup, shader, [shader](const rec::PixelInput& in, float out[4]) {
      const Registers reg = [&in](int c) { return in.Float(static_cast<UINT>(c)); };
      const Sampler sample = [&in](UINT slot, float u, float v, float texel[4]) { in.Sample(slot, u, v, texel); };
      return ShadePixel(static_cast<int>(shader), reg, sample, in.tex[0], in.tex[1], out);
    });
  }
}

}  // namespace standin::recordlive2d
