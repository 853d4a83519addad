#include "Graphics/RecordLitShaders.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "Graphics/D3D11BaseShaderFunctors.h"
#include "Graphics/RecordBaseShaderKinds.h"
#include "Graphics/RecordModelShading.h"
#include "standin/d3d11record.h"

namespace standin::recordlit {

namespace {

namespace rec = standin::d3d11record;
namespace model = standin::recordmodel;

constexpr UINT kCommonSlot = 0;
constexpr UINT kVertexTransformSlot = 1;
constexpr UINT kShadowMatrixSlot = 2;
constexpr UINT kShadowParamSlot = 2;
constexpr UINT kBoneSlot = 3;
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
// each, from extra[1][3] on; a model's tangent and binormal in extra[4]
// and extra[5].
float* ShadowSlot(float extra[6][4], int map, int axis) {
  const int at = 7 + map * 3 + axis;
  return &extra[at / 4][at % 4];
}
void ShadowPosition(const float extra[6][4], int map, float position[3]) {
  for (int axis = 0; axis < 3; ++axis) {
    const int at = 7 + map * 3 + axis;
    position[axis] = extra[at / 4][at % 4];
  }
}

// Row r of a matrix stored column by column.
float Row(const float* m, int r, const float p[4]) {
  return m[r * 4] * p[0] + m[r * 4 + 1] * p[1] + m[r * 4 + 2] * p[2] + m[r * 4 + 3] * p[3];
}

const float* Common(const std::vector<std::uint8_t>& bytes) {
  return bytes.size() >= kCommonBytes ? rec::ConstantFloats(bytes) : nullptr;
}

// Light `i` of the common constants.
model::Light LightOf(const float* common, int i) {
  const float* l = common + i * kLightFloats;
  model::Light light;
  std::memcpy(&light.type, l, 4);
  std::copy(l + 4, l + 7, light.position);
  light.rangeSquared = l[7];
  std::copy(l + 8, l + 11, light.direction);
  light.falloff = l[11];
  std::copy(l + 12, l + 15, light.diffuse);
  light.cosHalfOuter = l[15];
  std::copy(l + 16, l + 19, light.specular);
  light.spotScale = l[19];
  std::copy(l + 20, l + 23, light.ambient);
  std::copy(l + 24, l + 27, light.attenuation);
  return light;
}

// Whether light `light` is in the shadow of any map at this pixel.
bool InShadow(const rec::PixelInput& in, int light) {
  if (light >= model::kShadowMaps) return false;
  const std::vector<std::uint8_t>& params = in.Constants(kShadowParamSlot);
  const float* p = params.size() >= 96 ? rec::ConstantFloats(params) : nullptr;
  for (int map = 0; map < model::kShadowMaps; ++map) {
    if (p != nullptr && p[map * 8 + 2 + light] == 0) continue;
    float position[3], u, v;
    ShadowPosition(in.extra, map, position);
    if (!model::ShadowMapCoordinates(position, &u, &v)) continue;
    float texel[4];
    in.SampleLevel(model::kShadowMapFirstSlot + static_cast<UINT>(map), u, v, 0, texel);
    if (model::Occludes(texel, position[2], p != nullptr ? p[map * 8] : 0)) return true;
  }
  return false;
}

// The six lights' sums at a view-space point; `shadow`: test each light
// against the shadow maps.
model::LightSums SumLights(const float* common, const float position[3], const float normal[3],
                           const rec::PixelInput* shadow) {
  model::LightSums sums;
  for (int i = 0; i < model::kLights; ++i) {
    const model::Light light = LightOf(common, i);
    if (light.type != 0)
      model::AddLight(light, position, normal, common[kPower], shadow != nullptr && InShadow(*shadow, i), sums);
  }
  return sums;
}

// The lit colours from the sums: diffuse source x diffuse light + ambient
// light + the material's ambient-emissive term; specular source x specular
// light.
void Combine(const float* common, const model::LightSums& sums, const float diffuseBase[4],
             const float specularBase[4], float diffuse[4], float specular[4]) {
  for (int c = 0; c < 3; ++c) {
    diffuse[c] =
        std::clamp(diffuseBase[c] * sums.diffuse[c] + sums.ambient[c] + common[kAmbientEmissive + c], 0.0f, 1.0f);
    specular[c] = std::clamp(specularBase[c] * sums.specular[c], 0.0f, 1.0f);
  }
  diffuse[3] = diffuseBase[3];
  specular[3] = 0;
}

struct Transformed {
  float world[4], view[4];
  float rows[12];  // the world matrix the vertex was placed with
};

// The world rows of a vertex: the world matrix, or for skinned vertices
// (`skinning` sets of four bone indices and weights) the weighted sum of
// their bones' matrices, three rows each from float index x 4 of vertex
// constant slot 3 (the indices already count rows).
void WorldRows(const rec::VertexInput& in, const float* f, int skinning, float rows[12]) {
  std::copy(f + kWorld, f + kWorld + 12, rows);
  if (skinning == 0) return;
  const std::vector<std::uint8_t>& boneBytes = in.Constants(kBoneSlot);
  const float* bones = rec::ConstantFloats(boneBytes);
  const std::size_t count = boneBytes.size() / 4;
  float sum[12] = {};
  bool any = false;
  for (int set = 0; set < skinning; ++set) {
    float index[4], weight[4];
    if (!in.Element("BLENDINDICES", static_cast<UINT>(set), index) ||
        !in.Element("BLENDWEIGHT", static_cast<UINT>(set), weight))
      continue;
    for (int k = 0; k < 4; ++k) {
      const std::size_t at = static_cast<std::size_t>(index[k]) * 4;
      if (weight[k] == 0 || at + 12 > count) continue;
      for (int i = 0; i < 12; ++i) sum[i] += weight[k] * bones[at + i];
      any = true;
    }
  }
  if (any) std::copy(sum, sum + 12, rows);
}

// Places the vertex: clip position, view-space position and normal, fog,
// texture coordinates and, with shadow maps, the shadow-map positions.
// `skinning` (0-2) sets of bones move a model vertex. False when the
// transforms are not bound.
bool Place(const rec::VertexInput& in, rec::VertexOutput& out, int fogMode, bool shadow, float normal[3],
           Transformed& t, int skinning = 0) {
  const std::vector<std::uint8_t>& transforms = in.Constants(kVertexTransformSlot);
  const std::vector<std::uint8_t>& commonBytes = in.Constants(kCommonSlot);
  if (transforms.size() < kTransformBytes) return false;
  const float* f = rec::ConstantFloats(transforms);
  WorldRows(in, f, skinning, t.rows);
  float p[4];
  in.Element("POSITION", 0, p);
  p[3] = 1;
  t.world[0] = Row(t.rows, 0, p), t.world[1] = Row(t.rows, 1, p), t.world[2] = Row(t.rows, 2, p);
  t.world[3] = 1;
  for (int r = 0; r < 3; ++r) t.view[r] = Row(f + kView, r, t.world);
  t.view[3] = 1;
  for (int r = 0; r < 4; ++r) out.position[r] = Row(f + kProjection, r, t.view);
  float n[4] = {0, 0, 0, 0};
  in.Element("NORMAL", 0, n);
  n[3] = 0;
  float worldNormal[4] = {Row(t.rows, 0, n), Row(t.rows, 1, n), Row(t.rows, 2, n), 0};
  for (int r = 0; r < 3; ++r) normal[r] = Row(f + kView, r, worldNormal);
  model::Normalise(normal);
  float uv[4];
  for (UINT set = 0; set < 2; ++set) {
    if (!in.Element("TEXCOORD", set, uv)) continue;
    out.uv[set][0] = uv[0];
    out.uv[set][1] = uv[1];
  }
  std::copy(t.view, t.view + 3, out.extra[0]);
  const float* common = Common(commonBytes);
  out.extra[0][3] = common != nullptr ? model::FogFactor(fogMode, common + kFog, t.view[2]) : 1;
  if (shadow) {
    const std::vector<std::uint8_t>& matrices = in.Constants(kShadowMatrixSlot);
    const float* m = matrices.size() >= 192 ? rec::ConstantFloats(matrices) : nullptr;
    for (int map = 0; map < model::kShadowMaps; ++map) {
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

// Fog from the vertex stage's factor.
void Fog(const rec::PixelInput& in, float out[4]) {
  if (const float* common = Common(in.Constants(kCommonSlot)); common != nullptr)
    model::ApplyFog(out, in.extra[0][3], common + kFogColor);
}

// Texture 0 times the colour, plus the specular colour, then fog, the
// shader kind and the alpha test.
bool Finish(const rec::PixelInput& in, int kind, int alphaTest, const float diffuse[4], const float specular[4],
            float out[4]) {
  float texel[4];
  in.Sample(0, in.uv[0][0], in.uv[0][1], texel);
  for (int c = 0; c < 3; ++c) out[c] = std::min(texel[c] * diffuse[c] + specular[c], 1.0f);
  out[3] = texel[3] * diffuse[3];
  Fog(in, out);
  float factor[4];
  d3d11basefunctors::FactorColor(in, factor);
  recordbase::ApplyKind(kind, factor, out);
  return d3d11basefunctors::AlphaTest(in, alphaTest, out[3]);
}

// ---- Models ------------------------------------------------------------------------------

constexpr int kParam = 56;  // the outline width, in the vertex transforms

// What a model vertex index names: skinning S (0-2), bump B, fog mode F,
// shadow maps read M.
struct ModelVertexKey {
  int skinning, bump, fog, shadow;
};
ModelVertexKey DecodeModelVertex(int smbf) {
  return ModelVertexKey{smbf / 16, smbf / 8 % 2, smbf / 2 % 4, smbf % 2};
}

// A model vertex placed for lighting in the pixel stage: the sources as
// its colours, the view-space normal in extra[1] and, for a normal-mapped
// list, the view-space tangent and binormal in extra[4] and extra[5].
void PlaceModelVertex(const ModelVertexKey& key, const rec::VertexInput& in, rec::VertexOutput& out) {
  float normal[3];
  Transformed t;
  const float* common = Common(in.Constants(kCommonSlot));
  if (common == nullptr || !Place(in, out, key.fog, key.shadow != 0, normal, t, key.skinning)) return;
  std::copy(normal, normal + 3, out.extra[1]);
  Sources(in, common, out.color, out.specular);
  if (key.bump == 0) return;
  const float* f = rec::ConstantFloats(in.Constants(kVertexTransformSlot));
  const char* names[2] = {"TANGENT", "BINORMAL"};
  for (int v = 0; v < 2; ++v) {
    float axis[4] = {0, 0, 0, 0};
    in.Element(names[v], 0, axis);
    axis[3] = 0;
    const float world[4] = {Row(t.rows, 0, axis), Row(t.rows, 1, axis), Row(t.rows, 2, axis), 0};
    float view[3] = {Row(f + kView, 0, world), Row(f + kView, 1, world), Row(f + kView, 2, world)};
    model::Normalise(view);
    std::copy(view, view + 3, out.extra[4 + v]);
  }
}

// The look of material variant V: 0 plain; 1-3 a second texture laid over
// by alpha, added or multiplied; 4-7 toon type 1 (+1 the diffuse
// gradation multiplies, +2 the specular gradation); 8 and 9 toon type 2
// with the sphere map added or multiplied (an empty sphere slot leaves
// the colour).
model::Look ModelLook(int variant) {
  model::Look look;
  if (variant >= 1 && variant <= 3) look.second = variant;
  if (variant >= 4 && variant <= 7) {
    look.toon = 1;
    look.gradationModulates = (variant - 4) % 2 == 1;
    look.specularGradation = variant >= 6;
  }
  if (variant == 8 || variant == 9) {
    look.toon = 2;
    look.gradationModulates = true;
    look.sphere = variant == 8 ? 1 : 2;
  }
  look.specularMap = true;  // an empty slot reads white
  return look;
}

// One model pixel. `lit`: lights from the constants at the interpolated
// (or normal-mapped) normal; otherwise the vertex stage's colour. The
// factor colour's alpha (the model's opacity) scales alpha.
bool ModelPixel(const rec::PixelInput& in, const model::Look& look, int alphaTest, bool shadow, bool lit,
                float out[4]) {
  const float* common = Common(in.Constants(kCommonSlot));
  model::Surface surface;
  std::copy(in.color, in.color + 4, surface.diffuse);
  std::copy(in.specular, in.specular + 3, surface.specular);
  float texel[4];
  model::MaterialTexel(in, look, in.uv[0], in.uv[1], texel);
  float normal[3] = {in.extra[1][0], in.extra[1][1], in.extra[1][2]};
  model::Normalise(normal);
  if (lit && common != nullptr) {
    const float view[3] = {normal[0], normal[1], normal[2]};
    const bool mapped = in.extra[4][0] != 0 || in.extra[4][1] != 0 || in.extra[4][2] != 0;
    if (mapped) model::MapNormal(in, in.uv[0], in.extra[4], in.extra[5], normal);
    std::copy(common + kAmbientEmissive, common + kAmbientEmissive + 3, surface.ambientEmissive);
    const model::LightSums sums = SumLights(common, in.extra[0], normal, shadow ? &in : nullptr);
    model::ShadeLit(in, look, surface, sums, texel, in.uv[0], view, out);
  } else {
    model::ShadeUnlit(surface, texel, out);
  }
  Fog(in, out);
  float factor[4];
  d3d11basefunctors::FactorColor(in, factor);
  out[3] *= factor[3];
  return d3d11basefunctors::AlphaTest(in, alphaTest, out[3]);
}

}  // namespace

void RegisterD3D11ModelShaders() {
  // Vertex shaders. Plain (unlit, or lit in the pixel stage) and lit in
  // the vertex stage's slot place the vertex the same way: every model
  // body lights per pixel, the light combination in the index only names
  // which lights the constants hold.
  for (int index = 0; index < 192; ++index) {
    const ModelVertexKey key = DecodeModelVertex(index / 2);
    rec::RegisterVertexFunctor(kGroupModelPlainVS, static_cast<UINT>(index),
                               [key](const rec::VertexInput& in, rec::VertexOutput& out) {
                                 PlaceModelVertex(key, in, out);
                               });
  }
  for (int index = 0; index < 960; ++index) {
    const ModelVertexKey key = DecodeModelVertex(index / 20);
    rec::RegisterVertexFunctor(kGroupModelVertexLitVS, static_cast<UINT>(index),
                               [key](const rec::VertexInput& in, rec::VertexOutput& out) {
                                 PlaceModelVertex(key, in, out);
                               });
  }
  // Outline: the vertex pushed out along its world normal by the outline
  // width, in the material's (outline) colour.
  for (int index = 0; index < 24; ++index) {
    const int shadow = index % 2, fog = index / 2 % 4, skinning = index / 8;
    rec::RegisterVertexFunctor(
        kGroupModelOutlineVS, static_cast<UINT>(index),
        [shadow, fog, skinning](const rec::VertexInput& in, rec::VertexOutput& out) {
          float normal[3];
          Transformed t;
          const float* common = Common(in.Constants(kCommonSlot));
          if (common == nullptr || !Place(in, out, fog, shadow != 0, normal, t, skinning)) return;
          const float* f = rec::ConstantFloats(in.Constants(kVertexTransformSlot));
          float n[4] = {0, 0, 0, 0};
          in.Element("NORMAL", 0, n);
          n[3] = 0;
          float world[3] = {Row(t.rows, 0, n), Row(t.rows, 1, n), Row(t.rows, 2, n)};
          model::Normalise(world);
          float moved[4] = {t.world[0] + world[0] * f[kParam], t.world[1] + world[1] * f[kParam],
                            t.world[2] + world[2] * f[kParam], 1};
          float view[4] = {Row(f + kView, 0, moved), Row(f + kView, 1, moved), Row(f + kView, 2, moved), 1};
          for (int r = 0; r < 4; ++r) out.position[r] = Row(f + kProjection, r, view);
          std::copy(common + kMaterialDiffuse, common + kMaterialDiffuse + 4, out.color);
        });
  }
  // Into a shadow map: the light-space depth, as the lit pack's.
  for (int index = 0; index < 6; ++index) {
    const int skinning = index / 2;
    rec::RegisterVertexFunctor(kGroupModelShadowMapVS, static_cast<UINT>(index),
                               [skinning](const rec::VertexInput& in, rec::VertexOutput& out) {
                                 float normal[3];
                                 Transformed t;
                                 if (!Place(in, out, 0, false, normal, t, skinning)) return;
                                 out.extra[2][0] = out.position[2];
                                 out.extra[2][1] = out.position[3];
                               });
  }
  // Pixel shaders. The special material kinds 3-8 draw the material
  // unlit, without fog.
  for (int index = 0; index < 12; ++index) {
    const int alphaTest = index % 2;
    rec::RegisterPixelFunctor(kGroupModelSpecialPS, static_cast<UINT>(index),
                              [alphaTest](const rec::PixelInput& in, float out[4]) {
                                model::Surface surface;
                                std::copy(in.color, in.color + 4, surface.diffuse);
                                float texel[4];
                                in.Sample(model::kMaterialSlot, in.uv[0][0], in.uv[0][1], texel);
                                model::ShadeUnlit(surface, texel, out);
                                float factor[4];
                                d3d11basefunctors::FactorColor(in, factor);
                                out[3] *= factor[3];
                                return d3d11basefunctors::AlphaTest(in, alphaTest, out[3]);
                              });
  }
  for (int index = 0; index < 4; ++index) {
    const int alphaTest = index % 2;
    const bool outline = index >= 2;
    rec::RegisterPixelFunctor(kGroupModelShadowOutlinePS, static_cast<UINT>(index),
                              [alphaTest, outline](const rec::PixelInput& in, float out[4]) {
                                if (!outline) {
                                  const float depth = in.extra[2][1] != 0 ? in.extra[2][0] / in.extra[2][1] : 1;
                                  out[0] = out[1] = out[2] = depth;
                                  out[3] = 1;
                                  float texel[4];
                                  in.Sample(0, in.uv[0][0], in.uv[0][1], texel);
                                  return alphaTest == 0 || d3d11basefunctors::AlphaTest(in, 1, texel[3]);
                                }
                                std::copy(in.color, in.color + 4, out);
                                if (const float* common = Common(in.Constants(kCommonSlot)); common != nullptr)
                                  for (int c = 0; c < 3; ++c)
                                    out[c] = out[c] * in.extra[0][3] + common[kFogColor + c] * (1 - in.extra[0][3]);
                                float factor[4];
                                d3d11basefunctors::FactorColor(in, factor);
                                out[3] *= factor[3];
                                return d3d11basefunctors::AlphaTest(in, alphaTest, out[3]);
                              });
  }
  // Plain: unlit at (V * 2 + M) * 2 + A, lit per pixel 40 further on.
  for (int index = 0; index < 80; ++index) {
    const int alphaTest = index % 2, shadow = index / 2 % 2, variant = index % 40 / 4;
    const bool lit = index >= 40;
    rec::RegisterPixelFunctor(kGroupModelPlainPS, static_cast<UINT>(index),
                              [alphaTest, shadow, variant, lit](const rec::PixelInput& in, float out[4]) {
                                return ModelPixel(in, ModelLook(variant), alphaTest, shadow != 0, lit, out);
                              });
  }
  // Lit, at ((C3 * 2 + M) * 10 + V) * 2 + A.
  for (int index = 0; index < 384; ++index) {
    const int alphaTest = index % 2, variant = index / 2 % 10, shadow = index / 20 % 2;
    rec::RegisterPixelFunctor(kGroupModelVertexLitPS, static_cast<UINT>(index),
                              [alphaTest, shadow, variant](const rec::PixelInput& in, float out[4]) {
                                return ModelPixel(in, ModelLook(variant), alphaTest, shadow != 0, true, out);
                              });
  }
}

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
                                model::Normalise(normal);
                                const model::LightSums sums =
                                    SumLights(common, in.extra[0], normal, shadow ? &in : nullptr);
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
                                 model::LightSums lit, dark;
                                 for (int i = 0; i < model::kLights; ++i) {
                                   const model::Light light = LightOf(common, i);
                                   if (light.type == 0) continue;
                                   model::AddLight(light, t.view, normal, common[kPower], false, lit);
                                   model::AddLight(light, t.view, normal, common[kPower], i < model::kShadowMaps, dark);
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
                                for (int i = 0; shadow && i < model::kShadowMaps; ++i) dark = dark || InShadow(in, i);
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
