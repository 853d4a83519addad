// What the graph-filter pixel shaders of both Direct3D back ends compute,
// as record-device functors. The back ends' filter archives name each
// shader by file; its record-device token carries an index that both back
// ends share where they name the same file (Direct3D 11 group 301,
// Direct3D 9 group 1401), and each back end has a 512-entry channel-mix
// bank (groups 201 and 1201) at ((r x 4 + g) x 4 + b) x 4 + a, doubled,
// plus the premultiplied flag.
//
// A filter pass draws the source at texture 0 with its coordinates in set
// 0; the blend, chroma, gamma-table or gradient graph is texture 1 at set 1.
// The two back ends pass their constants in different places (the
// Direct3D 11 filter constant buffer at pixel slot 3, the Direct3D 9 float
// registers c0 upwards) and, for a few kinds, in different layouts; the
// bodies are written once over FilterPixel, which hides both.
#pragma once

#include <cstdint>

namespace standin::recordfilters {

inline constexpr std::uint32_t kD3D11FilterGroup = 301;
inline constexpr std::uint32_t kD3D11MixBankGroup = 201;
inline constexpr std::uint32_t kD3D9FilterGroup = 1401;
inline constexpr std::uint32_t kD3D9MixBankGroup = 1201;
// The Direct3D 11 filter constant buffer's pixel slot.
inline constexpr unsigned kD3D11FilterConstantSlot = 3;

// Token indices of the filter archives (shared by both back ends).
enum FilterToken : int {
  kMono = 0,
  kGauss8 = 1,      // 8, 16, 32 pixels
  kDownScale2 = 4,  // x2, x4, x8
  kBrightClip = 7,  // 8: (fill + 2 greater) x 2 + premultiplied
  kBrightnessScale = 15,
  kHsbBase = 17,
  kHsbHueLock = 19,
  kInvert = 21,
  kLevel = 23,
  kTwoColor = 25,
  kGradientMap = 27,  // 4: reverse x 2 + premultiplied
  kReplacement = 31,
  kPremultipliedAlpha = 33,
  kInterpolatedAlpha = 34,
  kYuv = 35,  // 4: right alpha x 2 + separate chroma
  kBicubic = 39,
  kLanczos3 = 40,
  kSsao = 41,  // 3 passes
  kFloatColorScale = 44,
  kBlend = 45,      // 32: the blend kinds without the channel mix
  kMixBase = 77,    // 2
  kMixNamed = 79,   // 32 named single-channel variants
  kHsbToHsl = 111,  // Direct3D 9 without hue lock: the brightness pass (2), then the hue pass (2)
  kHslToRgb = 113,
};

// Bind every filter token (and the channel-mix bank) of one back end.
void RegisterD3D11FilterShaders();
void RegisterD3D9FilterShaders();

}  // namespace standin::recordfilters
