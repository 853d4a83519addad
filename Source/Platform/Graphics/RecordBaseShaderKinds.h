// The colour step shared by both record devices' base 2-D pixel shaders:
// what each shader kind does to a texel's colour (channels 0-2) before the
// blend, given its alpha and the factor colour.
#pragma once

#include <algorithm>

namespace standin::recordbase {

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

}  // namespace standin::recordbase
