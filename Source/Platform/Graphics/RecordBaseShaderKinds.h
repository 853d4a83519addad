// The steps shared by both record devices' base 2-D pixel shaders: how a
// blend-graph table mixes the blend texel into the image, and what each
// shader kind does to a texel's colour (channels 0-2) given its alpha and
// the factor colour.
#pragma once

#include <algorithm>

namespace standin::recordbase {

// Tables 1-3: cross-fade to the blend texel by the factor's alpha, fade the
// image's alpha by the blend texel offset by the factor's alpha and weighted
// by its colour, or multiply it by the blend texel's alpha. Table 0 has no
// blend graph.
inline void ApplyBlendTable(int table, const float blend[4], const float factor[4], float image[4]) {
  if (table == 1) {
    for (int i = 0; i < 4; ++i) image[i] = blend[i] * factor[3] + image[i] * (1 - factor[3]);
  } else if (table == 2) {
    // The factor's alpha moves the weighted texel before the weights scale
    // it: a border fade of range 64 reaches from alpha 0 to 1 over 64 steps
    // of the blend texel, centred on the border.
    const float fade =
        (blend[0] + factor[3]) * factor[0] + (blend[1] + factor[3]) * factor[1] + (blend[2] + factor[3]) * factor[2];
    image[3] *= std::clamp(fade, 0.0f, 1.0f);
  } else if (table != 0) {
    image[3] *= blend[3];
  }
}

inline void ApplyKind(int kind, const float factor[4], float c[4]) {
  const float a = c[3];
  for (int i = 0; i < 3; ++i) {
    float v = c[i];
    switch (kind) {
      case 1: v = v * a + factor[i] * (1 - a); break;
      case 2: v = 1 - v; break;
      case 3: v = std::min(v * 4, 1.0f); break;
      case 4: v = v * a; break;
      case 5: v = (1 - v) * a; break;
      case 6: v = std::min(v * 4, 1.0f) * a; break;
      default: break;
    }
    c[i] = v;
  }
}

// A texel of the image through the vertex colour (the tint) and the shader
// kind. The inverting kinds invert the image before the tint colours it, as
// the software renderer and the stage programs do.
inline void TintAndApplyKind(int kind, const float factor[4], float image[4], const float colour[4], float out[4]) {
  const bool inverts = kind == 2 || kind == 5;
  if (inverts)
    for (int i = 0; i < 3; ++i) image[i] = 1 - image[i];
  for (int i = 0; i < 4; ++i) out[i] = image[i] * colour[i];
  ApplyKind(inverts ? (kind == 5 ? 4 : 0) : kind, factor, out);
}

}  // namespace standin::recordbase
