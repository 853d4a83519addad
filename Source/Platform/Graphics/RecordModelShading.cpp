/*
 * Does the lighting, fog, shadow-map and texture-mixing arithmetic for the lit and model shader
 * bodies. AddLight is called once per light and accumulates into a LightSums that the caller
 * starts at zero and later hands to the shading templates. The functions keep no state between
 * calls.
 */
#include "Graphics/RecordModelShading.h"

namespace standin::recordmodel {

float Dot(const float a[3], const float b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

float Normalise(float v[3]) {
  const float length = std::sqrt(Dot(v, v));
  if (length > 0)
    for (int i = 0; i < 3; ++i) v[i] /= length;
  return length;
}

// The order of the steps matters: range and cone can reject the light outright, ambient goes in
// before the shadow test, and the N.L-free colour goes in before surfaces facing away return.
void AddLight(const Light& l, const float position[3], const float normal[3], float power, bool shadowed,
              LightSums& sums) {
  if (l.type < 1 || l.type > 3) return;
  float toLight[3];
  float weight = 1;
  if (l.type == 3) {
    // The stored direction points away from the light, so it is negated; weight stays 1, without
    // attenuation or range.
    for (int c = 0; c < 3; ++c) toLight[c] = -l.direction[c];
    Normalise(toLight);
  } else {
    for (int c = 0; c < 3; ++c) toLight[c] = l.position[c] - position[c];
    const float distance = Normalise(toLight);
    if (distance * distance > l.rangeSquared) return;
    const float denominator = l.attenuation[0] + l.attenuation[1] * distance + l.attenuation[2] * distance * distance;
    weight = denominator > 0 ? 1 / denominator : 0;
    if (l.type == 2) {
      float axis[3] = {l.direction[0], l.direction[1], l.direction[2]};
      Normalise(axis);
      // With an outer cosine of 0.5 and an inner one of 0.9, spotScale is 2.5; a point at cosine
      // 0.7 gets 0.5, and falloff 2 makes that 0.25.
      const float cone = std::clamp((-Dot(axis, toLight) - l.cosHalfOuter) * l.spotScale, 0.0f, 1.0f);
      // Outside the outer cone a spot gives nothing whatever its falloff
      // (0^0 would give the whole light).
      if (cone <= 0) return;
      weight *= cone >= 1 || l.falloff == 1 ? cone : std::pow(cone, l.falloff);
    }
  }
  for (int c = 0; c < 3; ++c) sums.ambient[c] += l.ambient[c] * weight;
  if (shadowed) return;
  for (int c = 0; c < 3; ++c) sums.colour[c] += l.diffuse[c] * weight;
  const float lambert = Dot(normal, toLight);
  if (lambert <= 0) return;
  sums.intensity += lambert * weight;
  float eye[3] = {-position[0], -position[1], -position[2]};
  Normalise(eye);
  float half[3] = {toLight[0] + eye[0], toLight[1] + eye[1], toLight[2] + eye[2]};
  Normalise(half);
  const float highlight = std::pow(std::max(0.0f, Dot(normal, half)), power);
  for (int c = 0; c < 3; ++c) {
    sums.diffuse[c] += l.diffuse[c] * lambert * weight;
    sums.specular[c] += l.specular[c] * highlight * weight;
  }
}

// Counts through the tuples with t0 slowest: 0 is all zeros, 1 is (1,0,0,0,0,0), 2 is
// (1,1,0,0,0,0) and 83 is all threes. On false, types is left untouched.
bool SixLightTypes(int number, int types[kLights]) {
  int n = 0;
  for (int t0 = 0; t0 <= 3; ++t0)
    for (int t1 = 0; t1 <= t0; ++t1)
      for (int t2 = 0; t2 <= t1; ++t2)
        for (int t3 = 0; t3 <= t2; ++t3)
          for (int t4 = 0; t4 <= t3; ++t4)
            for (int t5 = 0; t5 <= t4; ++t5, ++n) {
              if (n != number) continue;
              const int found[kLights] = {t0, t1, t2, t3, t4, t5};
              std::copy(found, found + kLights, types);
              return true;
            }
  return false;
}

void HueOf(const float colour[3], float hue[3]) {
  const float most = std::max({colour[0], colour[1], colour[2]});
  const float least = std::min({colour[0], colour[1], colour[2]});
  // Near-black and grey colours count as having no hue, which also keeps the division below away
  // from zero. (0.5, 0.25, 0) gives (1, 0.5, 0).
  if (colour[0] + colour[1] + colour[2] < 1e-5f || most - least < 1e-5f) {
    hue[0] = hue[1] = hue[2] = 1;
    return;
  }
  for (int c = 0; c < 3; ++c) hue[c] = colour[c] / most;
}

float FogFactor(int mode, const float fog[4], float depth) {
  // A mode other than 1-3 keeps the factor at 1. In linear mode, an add of 2 and a factor of -0.1
  // give 0.5 at depth 15.
  float factor = 1;
  if (mode == 3) factor = fog[0] + depth * fog[1];
  if (mode == 1) factor = 1 / std::pow(fog[3], depth * fog[2]);
  if (mode == 2) factor = 1 / std::pow(fog[3], (depth * fog[2]) * (depth * fog[2]));
  return std::clamp(factor, 0.0f, 1.0f);
}

void ApplyFog(float out[4], float factor, const float colour[3]) {
  for (int c = 0; c < 3; ++c) out[c] = out[c] * factor + colour[c] * (1 - factor);
}

bool ShadowMapCoordinates(const float position[3], float* u, float* v) {
  const float x = position[0], y = position[1], z = position[2];
  // The borders count as inside; on false, u and v are not written.
  if (x < -1 || x > 1 || y < -1 || y > 1 || z < 0 || z > 1) return false;
  *u = x * 0.5f + 0.5f;
  *v = 0.5f - y * 0.5f;
  return true;
}

bool Occludes(const float texel[4], float depth, float bias) { return texel[3] != 0 && depth - bias > texel[0]; }

// Only the colour changes; the material's alpha stays, and an unlisted mode does nothing.
void MixSecond(int mode, const float second[4], float texel[4]) {
  for (int c = 0; c < 3; ++c) {
    if (mode == 1) texel[c] = texel[c] * (1 - second[3]) + second[c] * second[3];
    if (mode == 2) texel[c] = std::min(texel[c] + second[c], 1.0f);
    if (mode == 3) texel[c] *= second[c];
    if (mode == 4) texel[c] = std::min(texel[c] * second[c] * 2, 1.0f);
  }
}

}  // namespace standin::recordmodel
