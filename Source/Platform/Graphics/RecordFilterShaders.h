// C++ bodies for the record devices' graph-filter shaders. Each filter
// archive names its shaders by file, and every file holds a token; the
// token index is the same for both devices where both archives hold the
// file (group 301 on Direct3D 11, 1401 on Direct3D 9). The channel mix
// also has a bank of 512 tokens per device (groups 201 and 1201), indexed
// by the four selectors as base-4 digits, times two, plus 1 for
// premultiplied alpha.
//
// In a pass, texture 0 is the image being filtered, read at coordinate
// pair 0; texture 1 (blend graph, chroma, gamma table or gradient) is read
// at pair 1. Direct3D 11 hands the numbers over in the filter constant
// buffer (pixel slot 3), Direct3D 9 in float registers from c0, and a few
// kinds lay them out differently on each; FilterPixel hides that, so each
// body is written once.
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
