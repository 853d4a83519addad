// Maths wrappers that the library calls instead of the C runtime directly.
// The float versions compute in double precision and round the result to
// float.
#pragma once

#include <cmath>

namespace GameLib {

inline float SqrtFloat(float value) {
  return static_cast<float>(std::sqrt(static_cast<double>(value)));
}

inline double SqrtDouble(double value) { return std::sqrt(value); }

// Sine first, then cosine.
inline void SinCosFloat(float angle, float* sine, float* cosine) {
  const double a = angle;
  *sine = static_cast<float>(std::sin(a));
  *cosine = static_cast<float>(std::cos(a));
}

inline void SinCosDouble(double angle, double* sine, double* cosine) {
  *sine = std::sin(angle);
  *cosine = std::cos(angle);
}

}  // namespace GameLib
