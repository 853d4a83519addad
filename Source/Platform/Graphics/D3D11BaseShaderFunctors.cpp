#include "D3D11BaseShaderFunctors.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "Graphics/RecordBaseShaderKinds.h"
#include "standin/d3d11record.h"

namespace standin::d3d11basefunctors {

namespace {

using recordbase::ApplyBlendTable;
using recordbase::ApplyKind;
using recordbase::TintAndApplyKind;
namespace rec = standin::d3d11record;

constexpr UINT kVertexTransformSlot = 1;
constexpr std::size_t kVertexTransformBytes = 256;

float Float(const std::vector<std::uint8_t>& bytes, int offset, float none) {
  if (bytes.size() < static_cast<std::size_t>(offset) + 4) return none;
  float value;
  std::memcpy(&value, bytes.data() + offset, 4);
  return value;
}

std::int32_t Int(const std::vector<std::uint8_t>& bytes, int offset, std::int32_t none) {
  if (bytes.size() < static_cast<std::size_t>(offset) + 4) return none;
  std::int32_t value;
  std::memcpy(&value, bytes.data() + offset, 4);
  return value;
}

// The image texel with switches M and D applied.
void Image(const rec::PixelInput& in, int set, int m, int d, float out[4]) {
  in.Sample(0, in.uv[set][0], in.uv[set][1], out);
  if (m != 0) {
    const std::vector<std::uint8_t>& c = in.Constants(kPixelBaseSlot);
    for (int i = 0; i < 3; ++i) out[i] = Float(c, kPixelBaseIgnoreTextureColor + 4 * i, out[i]);
  }
  if (d != 0) out[3] = 1.0f;
}

// Row r of a matrix the state cache stored column by column.
float Row(const float* m, int r, const float p[4]) {
  return m[r * 4] * p[0] + m[r * 4 + 1] * p[1] + m[r * 4 + 2] * p[2] + m[r * 4 + 3] * p[3];
}

// The 2-D shaders take a vertex from draw-area pixels to clip space by the
// anti-viewport matrix (the first four rows of the transform buffer), and
// the device maps clip space onto the viewport. The library sets the
// viewport to the draw area's size, so the pair only moves the vertex from
// the draw area's corner to the viewport's: the vertex is given relative
// to the draw area's corner, worked out from the matrix (the corner lies
// on whole pixels), and placed by the device. Without the matrix the
// vertex stays in target pixels.
void DrawAreaToViewport(const rec::VertexInput& in, rec::VertexOutput& out) {
  const std::vector<std::uint8_t>& t = in.Constants(kVertexTransformSlot);
  if (t.size() < 8 * sizeof(float)) return;
  const float* f = rec::ConstantFloats(t);
  if (f[0] == 0.0f || f[5] == 0.0f) return;
  // Clip x is -1 at the area's left edge and clip y +1 at its top.
  const double left = std::round((-1.0 - static_cast<double>(f[3])) / static_cast<double>(f[0]));
  const double top = std::round((1.0 - static_cast<double>(f[7])) / static_cast<double>(f[5]));
  out.position[0] = static_cast<float>(out.position[0] - left);
  out.position[1] = static_cast<float>(out.position[1] - top);
  out.viewportRelative = true;
}

void StandardVertex(int type, const rec::VertexInput& in, rec::VertexOutput& out) {
  float p[4];
  if (!in.Element("POSITION", 0, p) && !in.Element("SV_POSITION", 0, p)) in.Element("POSITIONT", 0, p);
  if (!in.Element("COLOR", 0, out.color)) std::fill(out.color, out.color + 4, 1.0f);
  if (!in.Element("COLOR", 1, out.specular)) std::fill(out.specular, out.specular + 4, 0.0f);
  float uv[4];
  for (UINT set = 0; set < 2; ++set) {
    if (!in.Element("TEXCOORD", set, uv)) continue;
    out.uv[set][0] = uv[0];
    out.uv[set][1] = uv[1];
  }
  if (type < 3) {
    std::copy(p, p + 3, out.position);
    out.position[3] = 1.0f;
    out.screenSpace = true;
    DrawAreaToViewport(in, out);
    return;
  }
  const std::vector<std::uint8_t>& t = in.Constants(kVertexTransformSlot);
  if (t.size() < kVertexTransformBytes) return;
  const float* f = rec::ConstantFloats(t);
  p[3] = 1.0f;
  float world[4] = {Row(f + 44, 0, p), Row(f + 44, 1, p), Row(f + 44, 2, p), 1.0f};
  float view[4] = {Row(f + 32, 0, world), Row(f + 32, 1, world), Row(f + 32, 2, world), 1.0f};
  for (int r = 0; r < 4; ++r) out.position[r] = Row(f + 16, r, view);
}

// The mask's value at the pixel: the drawing to `out`, the mask texel to
// `mask`.
void MaskPair(const rec::PixelInput& in, float out[4], float mask[4]) {
  in.Sample(0, in.uv[0][0], in.uv[0][1], out);
  in.Sample(1, in.uv[1][0], in.uv[1][1], mask);
}

}  // namespace

void FactorColor(const rec::PixelInput& in, float out[4]) {
  const std::vector<std::uint8_t>& c = in.Constants(kPixelBaseSlot);
  for (int i = 0; i < 4; ++i) out[i] = Float(c, kPixelBaseFactorColor + 4 * i, 1.0f);
}

bool AlphaTest(const rec::PixelInput& in, int variantA, float alpha) {
  const std::vector<std::uint8_t>& c = in.Constants(kPixelBaseSlot);
  if (c.size() < static_cast<std::size_t>(kPixelBaseAlphaTestCompare) + 4) return true;
  const float reference = Float(c, kPixelBaseAlphaTestRef, -1.0f);
  const std::uint32_t comparison =
      variantA != 0 ? static_cast<std::uint32_t>(Int(c, kPixelBaseAlphaTestCompare, 8)) : 5u;
  // The test reads the alpha at the eight bits the target keeps, as the
  // other device's fixed test does: an alpha a hair under the reference
  // that rounds to it passes.
  const float stored = std::round(std::clamp(alpha, 0.0f, 1.0f) * 255.0f) / 255.0f;
  return rec::AlphaTestPasses(comparison, stored, reference);
}

void RegisterBaseShaderFunctors() {
  for (int type = 0; type < 7; ++type) {
    rec::RegisterVertexFunctor(
        kGroupStandardVS, static_cast<UINT>(type),
        [type](const rec::VertexInput& in, rec::VertexOutput& out) { StandardVertex(type, in, out); });
  }
  rec::RegisterPixelFunctor(kGroupMaskPS, 0, [](const rec::PixelInput& in, float out[4]) {
    float mask[4];
    MaskPair(in, out, mask);
    return mask[0] == 0.0f;
  });
  rec::RegisterPixelFunctor(kGroupInverseMaskPS, 0, [](const rec::PixelInput& in, float out[4]) {
    float mask[4];
    MaskPair(in, out, mask);
    return mask[0] != 0.0f;
  });
  constexpr int kChannelOf[4] = {3, 0, 1, 2};  // a, r, g, b
  for (UINT c = 0; c < 4; ++c) {
    for (UINT group : {kGroupMaskChannelPS, kGroupInverseMaskChannelPS}) {
      const int channel = kChannelOf[c];
      const bool inverse = group == kGroupInverseMaskChannelPS;
      rec::RegisterPixelFunctor(group, c, [channel, inverse](const rec::PixelInput& in, float out[4]) {
        float mask[4];
        MaskPair(in, out, mask);
        out[3] = inverse ? mask[channel] : 1.0f - mask[channel];
        return true;
      });
    }
  }
  // The multiplying kind lightens the colour toward white as its alpha
  // falls, so that the blend parameter weighs the multiply. The factor
  // colour of the 2-D shaders is no colour to lighten toward: it starts
  // zeroed and holds the blend graph's weights.
  static constexpr float kWhite[4] = {1.0f, 1.0f, 1.0f, 1.0f};
  for (int k = 0; k < 7; ++k) {
    for (int a = 0; a < 2; ++a) {
      rec::RegisterPixelFunctor(kGroupUntexturedPS, static_cast<UINT>(k * 2 + a),
                                [k, a](const rec::PixelInput& in, float out[4]) {
                                  std::copy(in.color, in.color + 4, out);
                                  ApplyKind(k, kWhite, out);
                                  return AlphaTest(in, a, out[3]);
                                });
    }
  }
  for (int table = 0; table < 4; ++table) {
    for (int index = 0; index < 56; ++index) {
      const int k = index / 8, m = index / 4 % 2, d = index / 2 % 2, a = index % 2;
      rec::RegisterPixelFunctor(kGroupTexturedPS, static_cast<UINT>(table * 56 + index),
                                [table, k, m, d, a](const rec::PixelInput& in, float out[4]) {
                                  float factor[4];
                                  FactorColor(in, factor);
                                  float image[4];
                                  // The plain table has one coordinate set; the blend tables keep
                                  // the image's in set 1. The plain variant's full alpha holds
                                  // for the cross-fade's result too: a cross-fade drawn without
                                  // the image's alpha is written whole, as the fixed stages of
                                  // the other device and the software renderer write it; the
                                  // other blend tables weigh that full alpha.
                                  const bool crossFade = table == 1;
                                  Image(in, table == 0 ? 0 : 1, m, crossFade ? 0 : d, image);
                                  if (table != 0) {
                                    float blend[4];
                                    in.Sample(1, in.uv[0][0], in.uv[0][1], blend);
                                    ApplyBlendTable(table, blend, factor, image);
                                  }
                                  if (crossFade && d != 0) image[3] = 1.0f;
                                  TintAndApplyKind(k, kWhite, image, in.color, out);
                                  return AlphaTest(in, a, out[3]);
                                });
    }
  }
  rec::RegisterPixelFunctor(kGroupSimpleCopyPS, 0, [](const rec::PixelInput& in, float out[4]) {
    in.Sample(0, in.uv[0][0], in.uv[0][1], out);
    return true;
  });
  // The copy quads come in clip space with two coordinate pairs (24-byte
  // vertices) or eight (72-byte vertices; pairs 2-7 go to the extras).
  rec::RegisterVertexFunctor(kGroupSimpleCopyVS, 0, [](const rec::VertexInput& in, rec::VertexOutput& out) {
    float p[4], t0[4], t1[4];
    in.Element("POSITION", 0, p);
    in.Element("TEXCOORD", 0, t0);
    in.Element("TEXCOORD", 1, t1);
    out.position[0] = p[0];
    out.position[1] = p[1];
    out.position[2] = 0.0f;
    out.position[3] = 1.0f;
    out.uv[0][0] = t0[0];
    out.uv[0][1] = t0[1];
    out.uv[1][0] = t1[0];
    out.uv[1][1] = t1[1];
  });
  rec::RegisterVertexFunctor(kGroupSimpleCopy8VS, 0, [](const rec::VertexInput& in, rec::VertexOutput& out) {
    float p[4], t[4];
    in.Element("POSITION", 0, p);
    out.position[0] = p[0];
    out.position[1] = p[1];
    out.position[2] = 0.0f;
    out.position[3] = 1.0f;
    for (unsigned i = 0; i < 8; ++i) {
      in.Element("TEXCOORD", i, t);
      float* slot = i < 2 ? out.uv[i] : &out.extra[(i - 2) / 2][(i - 2) % 2 * 2];
      slot[0] = t[0];
      slot[1] = t[1];
    }
  });
}

}  // namespace standin::d3d11basefunctors
