// The part of the lit and model shader bodies that both record devices
// compute alike; each device reads its own constant layout into these
// records and hands its pixel input (anything with Sample(slot, u, v,
// out)) to the templates.
//
// Lighting follows the classic fixed-function model: every light adds a
// Lambert term N.L, a Blinn highlight (N.H)^power with the eye at the
// view-space origin, and its ambient colour, each scaled by distance
// attenuation 1 / (a0 + a1 d + a2 d^2) and, for spots, by how far the
// angle lies between the outer and the inner cone, raised to the falloff;
// a point past the range gets nothing, and neither does a point outside a
// spot's outer cone. A light in shadow keeps only its ambient term.
//
// A model pixel starts from the material texture (slot 0), with a second
// texture (slot 7, coordinate set 1) laid over it by its alpha, added,
// multiplied or multiplied twice. Plain materials: texture x (diffuse
// source x diffuse light + ambient light + ambient-emissive) + specular
// source x highlight. The toon kinds follow what the processor-side toon
// lighting of the model code computes per vertex, here per pixel:
//   type 1: the lit diffuse colour (light, ambient and ambient-emissive
//     terms) gives a hue (each channel over the largest) that tints the
//     diffuse source, and its largest channel looks up the diffuse
//     gradation (slot 3); the gradation multiplies the colour (gradation
//     blend 2) or is laid over it by its alpha (blend 0). The highlight is
//     added plainly, or with the specular gradation switch its hue tints
//     the specular source and its largest channel looks up the specular
//     gradation (slot 4).
//   type 2: the lights' colours without N.L tint the diffuse source, plus
//     the ambient terms; the sum of N.L looks up the diffuse gradation,
//     which multiplies the colour (neither device's shader choice carries
//     a gradation blend for this type); a sphere map (slot 5) read at the
//     view-space normal is added or multiplied before the gradation; the
//     highlight is added last.
// A specular map (slot 2) scales the highlight; a normal map (slot 1)
// turns the normal by the interpolated tangent frame. The special
// material kinds 3-8 draw the material unlit: texture x diffuse source.
#pragma once

#include <algorithm>
#include <cmath>

namespace standin::recordmodel {

inline constexpr unsigned kMaterialSlot = 0, kNormalMapSlot = 1, kSpecularMapSlot = 2;
inline constexpr unsigned kDiffuseGradationSlot = 3, kSpecularGradationSlot = 4, kSphereSlot = 5;
inline constexpr unsigned kSecondTextureSlot = 7, kShadowMapFirstSlot = 8;
inline constexpr int kShadowMaps = 3;
inline constexpr int kLights = 6;

// One light as both devices hand it to the shaders; positions and
// directions in view space, the ambient colour already times the
// material's ambient colour.
struct Light {
  int type = 0;  // 0 off, 1 point, 2 spot, 3 directional
  float position[3]{}, direction[3]{};
  float diffuse[3]{}, specular[3]{}, ambient[3]{};
  float rangeSquared = 0, falloff = 0;
  float attenuation[3]{};
  float cosHalfOuter = 0;  // cosine of half the outer cone
  float spotScale = 0;     // reciprocal of how far the inner half-angle's cosine exceeds that
};

struct LightSums {
  float diffuse[3]{};   // colour x N.L x weight
  float specular[3]{};  // colour x highlight x weight
  float ambient[3]{};   // ambient x weight
  float colour[3]{};    // colour x weight, without N.L (toon type 2)
  float intensity = 0;  // N.L x weight (toon type 2)
};

float Dot(const float a[3], const float b[3]);
// Scales v to length 1 (a zero vector stays); gives the old length.
float Normalise(float v[3]);

// Adds one light's terms at a view-space point with a unit normal.
void AddLight(const Light& light, const float position[3], const float normal[3], float power, bool shadowed,
              LightSums& sums);

// The light types of six-light combination `number` (0-83, the numbering
// of non-increasing type tuples the shader packs use); false past the
// last.
bool SixLightTypes(int number, int types[kLights]);

// Each of r, g, b over the largest; all 1 for a colour without hue.
void HueOf(const float colour[3], float hue[3]);

// The fog factor (1 no fog) of a view-space depth for fog mode 1 (exp),
// 2 (exp2) or 3 (linear); `fog` holds linear add, linear factor, density
// and e.
float FogFactor(int mode, const float fog[4], float depth);
// Mixes the fog colour in by the factor.
void ApplyFog(float out[4], float factor, const float colour[3]);

// A point in a shadow map's projection (x, y in -1..1, depth 0..1): the
// map's texel coordinates, or false when the point lies outside it.
bool ShadowMapCoordinates(const float position[3], float* u, float* v);
// Whether a map texel (depth in its first channel; an empty slot samples
// alpha 0) hides a point of this depth.
bool Occludes(const float texel[4], float depth, float bias);

// What a model pixel draws, from the shader's index or variant.
struct Look {
  int second = 0;  // 0 none, 1 laid over by alpha, 2 added, 3 multiplied, 4 multiplied twice
  int toon = 0;    // 0 plain, 1 or 2
  bool gradationModulates = false;
  bool specularGradation = false;
  int sphere = 0;  // 0 none, 1 added, 2 multiplied
  bool specularMap = false;
  bool normalMap = false;
};

// The colours a pixel starts from.
struct Surface {
  float diffuse[4]{};          // diffuse source (alpha too)
  float specular[3]{};         // specular source, 0 with specular off
  float ambientEmissive[3]{};  // global ambient x material ambient + emissive
};

// Combines a second texture colour into the material's.
void MixSecond(int mode, const float second[4], float texel[4]);

template <class In>
void MaterialTexel(const In& in, const Look& look, const float uv0[2], const float uv1[2], float texel[4]) {
  in.Sample(kMaterialSlot, uv0[0], uv0[1], texel);
  if (look.second == 0) return;
  float second[4];
  in.Sample(kSecondTextureSlot, uv1[0], uv1[1], second);
  MixSecond(look.second, second, texel);
}

// Turns a unit normal by the normal map's texel in the tangent frame.
template <class In>
void MapNormal(const In& in, const float uv0[2], const float tangent[3], const float binormal[3], float normal[3]) {
  float bump[4];
  in.Sample(kNormalMapSlot, uv0[0], uv0[1], bump);
  for (int c = 0; c < 3; ++c)
    normal[c] = tangent[c] * (bump[0] * 2 - 1) + binormal[c] * (bump[1] * 2 - 1) + normal[c] * (bump[2] * 2 - 1);
  Normalise(normal);
}

// The lit colour of a model pixel (before fog and the factor colour's
// alpha). `viewNormal` is the normal the sphere map is read at.
template <class In>
void ShadeLit(const In& in, const Look& look, const Surface& s, const LightSums& sums, const float texel[4],
              const float uv0[2], const float viewNormal[3], float out[4]) {
  float diffuse[3], highlight[3];
  if (look.toon == 1) {
    float light[3], hue[3];
    for (int c = 0; c < 3; ++c) light[c] = sums.diffuse[c] + sums.ambient[c] + s.ambientEmissive[c];
    HueOf(light, hue);
    for (int c = 0; c < 3; ++c) diffuse[c] = std::clamp(hue[c] * s.diffuse[c], 0.0f, 1.0f);
  } else if (look.toon == 2) {
    for (int c = 0; c < 3; ++c)
      diffuse[c] = std::clamp(sums.ambient[c] + s.ambientEmissive[c] + s.diffuse[c] * sums.colour[c], 0.0f, 1.0f);
  } else {
    for (int c = 0; c < 3; ++c)
      diffuse[c] =
          std::clamp(s.diffuse[c] * sums.diffuse[c] + sums.ambient[c] + s.ambientEmissive[c], 0.0f, 1.0f);
  }
  for (int c = 0; c < 3; ++c) out[c] = texel[c] * diffuse[c];
  out[3] = texel[3] * s.diffuse[3];

  if (look.toon == 2 && look.sphere != 0) {
    float sphere[4];
    in.Sample(kSphereSlot, 0.5f + 0.5f * viewNormal[0], 0.5f - 0.5f * viewNormal[1], sphere);
    // An empty slot (no sphere texture) leaves the colour.
    const bool empty = sphere[0] == 0 && sphere[1] == 0 && sphere[2] == 0 && sphere[3] == 0;
    for (int c = 0; c < 3 && !empty; ++c)
      out[c] = look.sphere == 1 ? std::min(out[c] + sphere[c], 1.0f) : out[c] * sphere[c];
  }
  if (look.toon != 0) {
    float light[3];
    for (int c = 0; c < 3; ++c) light[c] = sums.diffuse[c] + sums.ambient[c] + s.ambientEmissive[c];
    const float at = std::clamp(look.toon == 1 ? std::max({light[0], light[1], light[2]}) : sums.intensity, 0.0f, 1.0f);
    float gradation[4];
    in.Sample(kDiffuseGradationSlot, at, at, gradation);
    for (int c = 0; c < 3; ++c)
      out[c] = look.gradationModulates ? out[c] * gradation[c]
                                       : gradation[c] * gradation[3] + out[c] * (1 - gradation[3]);
  }

  if (look.toon == 1 && look.specularGradation) {
    float hue[3];
    HueOf(sums.specular, hue);
    const float at = std::clamp(std::max({sums.specular[0], sums.specular[1], sums.specular[2]}), 0.0f, 1.0f);
    float gradation[4];
    in.Sample(kSpecularGradationSlot, at, at, gradation);
    for (int c = 0; c < 3; ++c) highlight[c] = std::clamp(gradation[c] * hue[c] * s.specular[c], 0.0f, 1.0f);
  } else {
    for (int c = 0; c < 3; ++c) highlight[c] = std::clamp(s.specular[c] * sums.specular[c], 0.0f, 1.0f);
  }
  if (look.specularMap) {
    float map[4];
    in.Sample(kSpecularMapSlot, uv0[0], uv0[1], map);
    // An empty slot leaves the highlight.
    const bool empty = map[0] == 0 && map[1] == 0 && map[2] == 0 && map[3] == 0;
    for (int c = 0; c < 3 && !empty; ++c) highlight[c] *= map[c];
  }
  for (int c = 0; c < 3; ++c) out[c] = std::min(out[c] + highlight[c], 1.0f);
}

// An unlit model pixel, and the special material kinds: texture x the
// diffuse source.
inline void ShadeUnlit(const Surface& s, const float texel[4], float out[4]) {
  for (int c = 0; c < 4; ++c) out[c] = texel[c] * s.diffuse[c];
}

}  // namespace standin::recordmodel
