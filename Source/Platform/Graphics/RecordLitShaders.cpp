#include "Graphics/RecordLitShaders.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "Graphics/D3D11BaseShaderFunctors.h"
#include "Graphics/RecordBaseShaderKinds.h"
#include "standin/d3d11record.h"

namespace standin::recordlit {

namespace {

namespace rec = standin::d3d11record;

constexpr UINT kCommonSlot = 0;
constexpr UINT kVertexTransformSlot = 1;
constexpr UINT kShadowMatrixSlot = 2;
constexpr UINT kShadowParamSlot = 2;
constexpr int kLights = 6;
constexpr int kLightFloats = 28;
constexpr int kMaterialDiffuse = 168, kMaterialSpecular = 172, kAmbientEmissive = 176, kPower = 180;
constexpr int kFog = 184, kFogColor = 188;
constexpr std::size_t kCommonBytes = 768;
constexpr int kProjection = 16, kView = 32, kWorld = 44;
constexpr int kDiffuseSource = 60, kSpecularSource = 61, kSpecularSwitch = 62;
constexpr std::size_t kTransformBytes = 256;

// What the vertex stage hands the pixel stage beside colours and
// coordinates: extra[0] the view-space position and the fog factor;
// extra[1] the view-space normal (or, lit per vertex, the colour that
// stays in shadow); then the three shadow-map positions, three floats
// each, from extra[1][3] on.
float* ShadowSlot(float extra[4][4], int map, int axis) {
  const int at = 7 + map * 3 + axis;
  return &extra[at / 4][at % 4];
}
float ShadowValue(const float extra[4][4], int map, int axis) {
  const int at = 7 + map * 3 + axis;
  return extra[at / 4][at % 4];
}

// Row r of a matrix stored column by column.
float Row(const float* m, int r, const float p[4]) {
  return m[r * 4] * p[0] + m[r * 4 + 1] * p[1] + m[r * 4 + 2] * p[2] + m[r * 4 + 3] * p[3];
}

float Dot(const float a[3], const float b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

float Normalise(float v[3]) {
  const float length = std::sqrt(Dot(v, v));
  if (length > 0)
    for (int i = 0; i < 3; ++i) v[i] /= length;
  return length;
}

const float* Common(const std::vector<std::uint8_t>& bytes) {
  return bytes.size() >= kCommonBytes ? rec::ConstantFloats(bytes) : nullptr;
}

std::int32_t LightType(const float* common, int light) {
  std::int32_t type;
  std::memcpy(&type, common + light * kLightFloats, 4);
  return type;
}

// The fog factor (1 no fog) of a view-space depth for fog mode 1 (exp),
// 2 (exp2) or 3 (linear).
float FogFactor(int mode, const float* common, float depth) {
  const float* f = common + kFog;
  float factor = 1;
  if (mode == 3) factor = f[0] + depth * f[1];
  if (mode == 1) factor = 1 / std::pow(f[3], depth * f[2]);
  if (mode == 2) factor = 1 / std::pow(f[3], (depth * f[2]) * (depth * f[2]));
  return std::clamp(factor, 0.0f, 1.0f);
}

struct LightSums {
  float diffuse[3]{}, specular[3]{}, ambient[3]{};
};

// Adds light `i`'s terms at a view-space point. `shadowed` keeps only the
// ambient term.
void AddLight(const float* common, int i, const float position[3], const float normal[3], bool shadowed,
              LightSums& sums) {
  const float* l = common + i * kLightFloats;
  const std::int32_t type = LightType(common, i);
  float toLight[3];
  float weight = 1;
  if (type == 3) {
    for (int c = 0; c < 3; ++c) toLight[c] = -l[8 + c];
    Normalise(toLight);
  } else {
    for (int c = 0; c < 3; ++c) toLight[c] = l[4 + c] - position[c];
    const float distance = Normalise(toLight);
    if (distance * distance > l[7]) return;
    const float denominator = l[24] + l[25] * distance + l[26] * distance * distance;
    weight = denominator > 0 ? 1 / denominator : 0;
    if (type == 2) {
      float axis[3] = {l[8], l[9], l[10]};
      Normalise(axis);
      const float rho = -Dot(axis, toLight);
      const float cone = std::clamp((rho - l[15]) * l[19], 0.0f, 1.0f);
      weight *= l[11] == 1 ? cone : std::pow(cone, l[11]);
    }
  }
  for (int c = 0; c < 3; ++c) sums.ambient[c] += l[20 + c] * weight;
  if (shadowed) return;
  const float lambert = std::max(0.0f, Dot(normal, toLight));
  if (lambert <= 0) return;
  float eye[3] = {-position[0], -position[1], -position[2]};
  Normalise(eye);
  float half[3] = {toLight[0] + eye[0], toLight[1] + eye[1], toLight[2] + eye[2]};
  Normalise(half);
  const float highlight = std::pow(std::max(0.0f, Dot(normal, half)), common[kPower]);
  for (int c = 0; c < 3; ++c) {
    sums.diffuse[c] += l[12 + c] * lambert * weight;
    sums.specular[c] += l[16 + c] * highlight * weight;
  }
}

// The lit colours from the sums: diffuse source x diffuse light + ambient
// light + the material's ambient-emissive term; specular source x specular
// light.
void Combine(const float* common, const LightSums& sums, const float diffuseBase[4], const float specularBase[4],
             float diffuse[4], float specular[4]) {
  for (int c = 0; c < 3; ++c) {
    diffuse[c] =
        std::clamp(diffuseBase[c] * sums.diffuse[c] + sums.ambient[c] + common[kAmbientEmissive + c], 0.0f, 1.0f);
    specular[c] = std::clamp(specularBase[c] * sums.specular[c], 0.0f, 1.0f);
  }
  diffuse[3] = diffuseBase[3];
  specular[3] = 0;
}

// Whether light `light` is in the shadow of any map at this pixel.
bool InShadow(const rec::PixelInput& in, int light) {
  if (light >= kShadowMaps) return false;
  const std::vector<std::uint8_t>& params = in.Constants(kShadowParamSlot);
  const float* p = params.size() >= 96 ? rec::ConstantFloats(params) : nullptr;
  for (int map = 0; map < kShadowMaps; ++map) {
    if (p != nullptr && p[map * 8 + 2 + light] == 0) continue;
    const float x = ShadowValue(in.extra, map, 0), y = ShadowValue(in.extra, map, 1), z = ShadowValue(in.extra, map, 2);
    if (x < -1 || x > 1 || y < -1 || y > 1 || z < 0 || z > 1) continue;
    float texel[4];
    in.SampleLevel(kShadowMapFirstSlot + static_cast<UINT>(map), x * 0.5f + 0.5f, 0.5f - y * 0.5f, 0, texel);
    if (texel[3] == 0) continue;  // no map bound
    const float bias = p != nullptr ? p[map * 8] : 0;
    if (z - bias > texel[0]) return true;
  }
  return false;
}

struct Transformed {
  float world[4], view[4];
};

// Places the vertex: clip position, view-space position and normal, fog,
// texture coordinates and, with shadow maps, the shadow-map positions.
// False when the transforms are not bound.
bool Place(const rec::VertexInput& in, rec::VertexOutput& out, int fogMode, bool shadow, float normal[3],
           Transformed& t) {
  const std::vector<std::uint8_t>& transforms = in.Constants(kVertexTransformSlot);
  const std::vector<std::uint8_t>& commonBytes = in.Constants(kCommonSlot);
  if (transforms.size() < kTransformBytes) return false;
  const float* f = rec::ConstantFloats(transforms);
  float p[4];
  in.Element("POSITION", 0, p);
  p[3] = 1;
  t.world[0] = Row(f + kWorld, 0, p), t.world[1] = Row(f + kWorld, 1, p), t.world[2] = Row(f + kWorld, 2, p);
  t.world[3] = 1;
  for (int r = 0; r < 3; ++r) t.view[r] = Row(f + kView, r, t.world);
  t.view[3] = 1;
  for (int r = 0; r < 4; ++r) out.position[r] = Row(f + kProjection, r, t.view);
  float n[4] = {0, 0, 0, 0};
  in.Element("NORMAL", 0, n);
  n[3] = 0;
  float worldNormal[4] = {Row(f + kWorld, 0, n), Row(f + kWorld, 1, n), Row(f + kWorld, 2, n), 0};
  for (int r = 0; r < 3; ++r) normal[r] = Row(f + kView, r, worldNormal);
  Normalise(normal);
  float uv[4];
  for (UINT set = 0; set < 2; ++set) {
    if (!in.Element("TEXCOORD", set, uv)) continue;
    out.uv[set][0] = uv[0];
    out.uv[set][1] = uv[1];
  }
  std::copy(t.view, t.view + 3, out.extra[0]);
  const float* common = Common(commonBytes);
  out.extra[0][3] = common != nullptr ? FogFactor(fogMode, common, t.view[2]) : 1;
  if (shadow) {
    const std::vector<std::uint8_t>& matrices = in.Constants(kShadowMatrixSlot);
    const float* m = matrices.size() >= 192 ? rec::ConstantFloats(matrices) : nullptr;
    for (int map = 0; map < kShadowMaps; ++map) {
      float s[4] = {0, 0, -1, 1};
      if (m != nullptr)
        for (int r = 0; r < 4; ++r) s[r] = Row(m + map * 16, r, t.world);
      // A point behind the light's projection is outside every map.
      if (s[3] <= 0) s[0] = s[1] = s[2] = -2, s[3] = 1;
      for (int axis = 0; axis < 3; ++axis) *ShadowSlot(out.extra, map, axis) = s[axis] / s[3];
    }
  }
  return true;
}

// The diffuse and specular sources: the vertex's colours or the material's.
void Sources(const rec::VertexInput& in, const float* common, float diffuse[4], float specular[4]) {
  const float* f = rec::ConstantFloats(in.Constants(kVertexTransformSlot));
  float vertexDiffuse[4], vertexSpecular[4];
  if (!in.Element("COLOR", 0, vertexDiffuse)) std::fill(vertexDiffuse, vertexDiffuse + 4, 1.0f);
  if (!in.Element("COLOR", 1, vertexSpecular)) std::fill(vertexSpecular, vertexSpecular + 4, 0.0f);
  for (int c = 0; c < 4; ++c) {
    diffuse[c] = f[kDiffuseSource] != 0 ? vertexDiffuse[c] : common[kMaterialDiffuse + c];
    specular[c] = f[kSpecularSwitch] == 0   ? 0
                  : f[kSpecularSource] != 0 ? vertexSpecular[c]
                                            : common[kMaterialSpecular + c];
  }
}

// Texture 0 times the colour, plus the specular colour, then fog, the
// shader kind and the alpha test.
bool Finish(const rec::PixelInput& in, int kind, int alphaTest, const float diffuse[4], const float specular[4],
            float out[4]) {
  float texel[4];
  in.Sample(0, in.uv[0][0], in.uv[0][1], texel);
  for (int c = 0; c < 3; ++c) out[c] = std::min(texel[c] * diffuse[c] + specular[c], 1.0f);
  out[3] = texel[3] * diffuse[3];
  if (const float* common = Common(in.Constants(kCommonSlot)); common != nullptr) {
    const float fog = in.extra[0][3];
    for (int c = 0; c < 3; ++c) out[c] = out[c] * fog + common[kFogColor + c] * (1 - fog);
  }
  float factor[4];
  d3d11basefunctors::FactorColor(in, factor);
  recordbase::ApplyKind(kind, factor, out);
  return d3d11basefunctors::AlphaTest(in, alphaTest, out[3]);
}

}  // namespace

void RegisterD3D11LitShaders() {
  // Lit per pixel: the vertex stage places the vertex and hands the
  // sources on; the pixel stage lights with the interpolated normal.
  for (int index = 0; index < 8; ++index) {
    const int fog = index % 4;
    const bool shadow = index >= 4;
    rec::RegisterVertexFunctor(kGroupPixelLitVS, static_cast<UINT>(index),
                               [fog, shadow](const rec::VertexInput& in, rec::VertexOutput& out) {
                                 float normal[3];
                                 Transformed t;
                                 const float* common = Common(in.Constants(kCommonSlot));
                                 if (common == nullptr || !Place(in, out, fog, shadow, normal, t)) return;
                                 std::copy(normal, normal + 3, out.extra[1]);
                                 Sources(in, common, out.color, out.specular);
                               });
  }
  for (int index = 0; index < 2 * 7 * 84 * 2; ++index) {
    const int alphaTest = index % 2, kind = index / 2 % 7;
    const bool shadow = index / 14 >= 84;
    rec::RegisterPixelFunctor(kGroupPixelLitPS, static_cast<UINT>(index),
                              [alphaTest, kind, shadow](const rec::PixelInput& in, float out[4]) {
                                const float* common = Common(in.Constants(kCommonSlot));
                                if (common == nullptr) return false;
                                float normal[3] = {in.extra[1][0], in.extra[1][1], in.extra[1][2]};
                                Normalise(normal);
                                LightSums sums;
                                for (int i = 0; i < kLights; ++i)
                                  if (LightType(common, i) != 0)
                                    AddLight(common, i, in.extra[0], normal, shadow && InShadow(in, i), sums);
                                float diffuse[4], specular[4];
                                Combine(common, sums, in.color, in.specular, diffuse, specular);
                                return Finish(in, kind, alphaTest, diffuse, specular, out);
                              });
  }
  // Lit per vertex: the vertex stage lights; with shadow maps it also hands
  // on the colour that stays in shadow (the lights' ambient terms only).
  for (int index = 0; index < 160; ++index) {
    const int fog = index / 20 % 4;
    const bool shadow = index / 20 >= 4;
    rec::RegisterVertexFunctor(kGroupVertexLitVS, static_cast<UINT>(index),
                               [fog, shadow](const rec::VertexInput& in, rec::VertexOutput& out) {
                                 float normal[3];
                                 Transformed t;
                                 const float* common = Common(in.Constants(kCommonSlot));
                                 if (common == nullptr || !Place(in, out, fog, shadow, normal, t)) return;
                                 float diffuseBase[4], specularBase[4];
                                 Sources(in, common, diffuseBase, specularBase);
                                 LightSums lit, dark;
                                 for (int i = 0; i < kLights; ++i) {
                                   if (LightType(common, i) == 0) continue;
                                   AddLight(common, i, t.view, normal, false, lit);
                                   AddLight(common, i, t.view, normal, i < kShadowMaps, dark);
                                 }
                                 Combine(common, lit, diffuseBase, specularBase, out.color, out.specular);
                                 float shade[4], none[4];
                                 Combine(common, dark, diffuseBase, specularBase, shade, none);
                                 std::copy(shade, shade + 3, out.extra[1]);
                               });
  }
  for (int index = 0; index < 2 * 7 * 20; ++index) {
    const int alphaTest = index % 2, kind = index / 2 % 7;
    const bool shadow = index / 14 >= 10;
    rec::RegisterPixelFunctor(kGroupVertexLitPS, static_cast<UINT>(index),
                              [alphaTest, kind, shadow](const rec::PixelInput& in, float out[4]) {
                                float diffuse[4];
                                std::copy(in.color, in.color + 4, diffuse);
                                float specular[4];
                                std::copy(in.specular, in.specular + 4, specular);
                                bool dark = false;
                                for (int i = 0; shadow && i < kShadowMaps; ++i) dark = dark || InShadow(in, i);
                                if (dark) {
                                  std::copy(in.extra[1], in.extra[1] + 3, diffuse);
                                  std::fill(specular, specular + 3, 0.0f);
                                }
                                return Finish(in, kind, alphaTest, diffuse, specular, out);
                              });
  }
  // Unlit: the vertex's colour.
  for (int fog = 0; fog < 4; ++fog) {
    rec::RegisterVertexFunctor(kGroupUnlitVS, static_cast<UINT>(fog),
                               [fog](const rec::VertexInput& in, rec::VertexOutput& out) {
                                 float normal[3];
                                 Transformed t;
                                 if (!Place(in, out, fog, false, normal, t)) return;
                                 if (!in.Element("COLOR", 0, out.color)) std::fill(out.color, out.color + 4, 1.0f);
                                 if (!in.Element("COLOR", 1, out.specular))
                                   std::fill(out.specular, out.specular + 4, 0.0f);
                               });
  }
  for (int index = 0; index < 14; ++index) {
    const int alphaTest = index % 2, kind = index / 2;
    rec::RegisterPixelFunctor(kGroupUnlitPS, static_cast<UINT>(index),
                              [alphaTest, kind](const rec::PixelInput& in, float out[4]) {
                                const float none[4] = {0, 0, 0, 0};
                                return Finish(in, kind, alphaTest, in.color, none, out);
                              });
  }
  // Into a shadow map: the light-space depth z / w, in every channel, with
  // alpha 1 so a map that was drawn can be told from an empty slot.
  for (UINT index = 0; index < 2; ++index) {
    rec::RegisterVertexFunctor(kGroupShadowMapVS, index, [](const rec::VertexInput& in, rec::VertexOutput& out) {
      float normal[3];
      Transformed t;
      if (!Place(in, out, 0, false, normal, t)) return;
      out.extra[2][0] = out.position[2];
      out.extra[2][1] = out.position[3];
    });
  }
  for (int alphaTest = 0; alphaTest < 2; ++alphaTest) {
    rec::RegisterPixelFunctor(kGroupShadowMapPS, static_cast<UINT>(alphaTest),
                              [alphaTest](const rec::PixelInput& in, float out[4]) {
                                float texel[4];
                                in.Sample(0, in.uv[0][0], in.uv[0][1], texel);
                                const float depth = in.extra[2][1] != 0 ? in.extra[2][0] / in.extra[2][1] : 1;
                                out[0] = out[1] = out[2] = depth;
                                out[3] = 1;
                                return alphaTest == 0 || d3d11basefunctors::AlphaTest(in, 1, texel[3]);
                              });
  }
}

}  // namespace standin::recordlit
