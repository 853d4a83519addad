// Colour filters that look at one pixel at a time (tint to grey, clip by
// luminance, lightness stretch, hue and saturation, inversion, levels,
// threshold to two colours, gradient lookup, exact-colour swap), all in
// integer fixed point.
//
// With the premultiplied flag a body reads each colour channel back to
// straight alpha first and premultiplies what it writes, both through the
// image module's byte tables.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "DxBaseFunc.h"
#include "DxGraphics.h"
#include "DxGraphicsFilter.h"
#include "DxHandle.h"

namespace GameLib {

namespace {

bool OnDevice() { return GraphicsSystemFlags.shadersAvailable == 1; }

// c * a / 255 and its inverse (0 for alpha 0, at most 255).
inline int Premultiply(int c, int a) { return MulTable[c][a]; }
inline int Unpremultiply(int c, int a) { return DivTable[c][a]; }

// Luminance in 12-bit fixed point: the weights 0.299, 0.587 and 0.114
// rounded to 1/4096 sum to exactly 4096, so a grey keeps its level.
inline int Luminance(int r, int g, int b) { return 1225 * r + 2404 * g + 467 * b; }

// A colour of four reals in 0..1 as bytes blue, green, red, alpha.
void ColorBytes(const float* color, int premultiplied, std::uint8_t* out) {
  auto toByte = [](float v) { return static_cast<std::uint8_t>(std::clamp(SaturateDoubleToInt(v * 255.0), 0, 255)); };
  out[2] = toByte(color[0]);
  out[1] = toByte(color[1]);
  out[0] = toByte(color[2]);
  out[3] = toByte(color[3]);
  if (premultiplied != 0) {
    for (int c = 0; c < 3; ++c) out[c] = static_cast<std::uint8_t>(Premultiply(out[c], out[3]));
  }
}

// Runs `apply(in, out)` over every pixel of the rectangle; the destination
// is a new image, or with `newDest` 0 the destination's current pixels.
template <typename Apply>
int EachPixel(FilterPassInfo* info, int newDest, Apply apply) {
  if (FilterPass_SetupImages(info, newDest, -1, -1, nullptr) < 0) return -1;
  const BASEIMAGE& src = info->sourceImage;
  BASEIMAGE& dst = info->destImage;
  for (int y = 0; y < info->outHeight; ++y) {
    const auto* in = static_cast<const std::uint8_t*>(src.Pixels) + static_cast<std::ptrdiff_t>(y) * src.Pitch;
    auto* out = static_cast<std::uint8_t*>(dst.Pixels) + static_cast<std::ptrdiff_t>(y) * dst.Pitch;
    for (int x = 0; x < info->outWidth; ++x, in += 4, out += 4) apply(in, out);
  }
  return FilterPass_CommitImages(info);
}

// The straight colour of a pixel as red, green, blue.
inline void StraightColor(const std::uint8_t* in, int premultiplied, int* rgb) {
  const int a = in[3];
  rgb[0] = premultiplied != 0 ? Unpremultiply(in[2], a) : in[2];
  rgb[1] = premultiplied != 0 ? Unpremultiply(in[1], a) : in[1];
  rgb[2] = premultiplied != 0 ? Unpremultiply(in[0], a) : in[0];
}

// Writes red, green, blue (each kept to its low byte) and the source alpha.
inline void PutColor(const int* rgb, int alpha, int premultiplied, std::uint8_t* out) {
  for (int c = 0; c < 3; ++c) {
    const int value = rgb[c] & 0xFF;
    out[2 - c] = static_cast<std::uint8_t>(premultiplied != 0 ? Premultiply(value, alpha) : value);
  }
  out[3] = static_cast<std::uint8_t>(alpha);
}

// Division rounded to the nearest (halves up), for d > 0.
int RoundDiv(int n, int d) {
  const int t = 2 * n + d;
  const int q = t / (2 * d);
  return t < 0 && t % (2 * d) != 0 ? q - 1 : q;
}

// A colour in the hue/saturation/lightness model, in steps fine enough that
// a colour taken apart and put together again is the same colour: hue in
// 1/256 of a sextant (0..1535, red 0, green 512, blue 1024), saturation in
// 1/65536, lightness as max + min (0..510, twice the level).
struct Hsl {
  int hue = 0;
  int sat = 0;
  int twiceLightness = 0;
};

// The chroma a full saturation reaches at a lightness.
int LightnessSpan(int twiceLightness) { return twiceLightness <= 255 ? twiceLightness : 510 - twiceLightness; }

Hsl ToHsl(const int* rgb) {
  const int mx = std::max({rgb[0], rgb[1], rgb[2]});
  const int mn = std::min({rgb[0], rgb[1], rgb[2]});
  Hsl hsl;
  hsl.twiceLightness = mx + mn;
  const int chroma = mx - mn;
  if (chroma == 0) return hsl;
  hsl.sat = std::min(65536, RoundDiv(chroma * 65536, LightnessSpan(hsl.twiceLightness)));
  int hue;
  if (rgb[0] == mx) {
    hue = RoundDiv((rgb[1] - rgb[2]) * 256, chroma);
  } else if (rgb[1] == mx) {
    hue = 512 + RoundDiv((rgb[2] - rgb[0]) * 256, chroma);
  } else {
    hue = 1024 + RoundDiv((rgb[0] - rgb[1]) * 256, chroma);
  }
  hsl.hue = hue < 0 ? hue + 1536 : hue;
  return hsl;
}

// The colour of a hue, saturation and lightness, each channel the nearest
// level.
void FromHsl(const Hsl& hsl, int* rgb) {
  // The pure colour of the hue, each channel in 0..256.
  const int f = hsl.hue & 255;
  int pure[3];
  switch ((hsl.hue >> 8) % 6) {
    case 0: pure[0] = 256, pure[1] = f, pure[2] = 0; break;
    case 1: pure[0] = 256 - f, pure[1] = 256, pure[2] = 0; break;
    case 2: pure[0] = 0, pure[1] = 256, pure[2] = f; break;
    case 3: pure[0] = 0, pure[1] = 256 - f, pure[2] = 256; break;
    case 4: pure[0] = f, pure[1] = 0, pure[2] = 256; break;
    default: pure[0] = 256, pure[1] = 0, pure[2] = 256 - f; break;
  }
  const int twice = std::clamp(hsl.twiceLightness, 0, 510);
  const int chroma = (std::clamp(hsl.sat, 0, 65536) * LightnessSpan(twice) + 32768) >> 16;
  const int twiceMin = twice - chroma;
  for (int c = 0; c < 3; ++c) rgb[c] = std::clamp((twiceMin * 256 + 2 * chroma * pure[c] + 256) >> 9, 0, 255);
}

// Entry i of the gamma table for gamma g.
int GammaEntry(int i, float g) {
  return std::clamp(static_cast<int>(std::lround(std::pow(static_cast<float>(i) / 255.0f, 1.0f / g) * 255.0f)), 0, 255);
}

float StoredDeviceGamma() {
  float gamma;
  std::memcpy(&gamma, &FilterShaderHandles[kFilterLevelGammaValueEntry], sizeof gamma);
  return gamma;
}

void StoreDeviceGamma(float gamma) {
  std::memcpy(&FilterShaderHandles[kFilterLevelGammaValueEntry], &gamma, sizeof gamma);
}

int LevelStep(int x, int inLo, int inRange, const std::int32_t* gamma, int outLo, int outRange) {
  // The input range onto the table's 0..255, rounded; an empty input range
  // becomes a hard step at its lower end.
  int k = x >= inLo ? 255 : 0;
  if (inRange > 0) k = std::clamp(((x - inLo) * 255 * 2 + inRange) / (inRange * 2), 0, 255);
  // Then the table's level onto the output range, rounded: level 255 is
  // its top and 0 its bottom, so 0..255 -> 0..255 changes nothing.
  return outLo + (gamma[k] * outRange + 127) / 255;
}

}  // namespace

int Filter_UpdateLevelGammaGraph(float gamma) {
  std::int32_t& graph = FilterShaderHandles[kFilterLevelGammaGraphEntry];
  if (graph < 0 || GetGraphHandleData(graph) == nullptr) {
    GraphSetupParams params;
    Graphics_InitTextureSetupParams(&params, 32, 0, 0);
    const int made = Graphics_CreateGraphFromSetupParams(params, 256, 1, 1, 0, 0);
    Graphics_ReleaseGraphSetupParams(&params);
    if (made < 0) return -1;
    graph = made;
    Handle_SetLostFlagPointer(made, &graph);
    StoreDeviceGamma(-10000000.0f);
  }
  if (std::fabs(StoredDeviceGamma() - gamma) > 0.0001f) {
    // Without memory for the texels the old table and its gamma stay.
    BASEIMAGE table{};
    if (BaseImage_CreateXRGB8(256, 1, &table) >= 0) {
      auto* texels = static_cast<std::uint8_t*>(table.Pixels);
      for (int i = 0; i < 256; ++i) std::memset(texels + i * 4, GammaEntry(i, gamma), 4);
      const standin::RECT whole{0, 0, 256, 1};
      Graphics_TransferBaseImage(whole, 0, 0, graph, &table, nullptr, 0, 0);
      BaseImage_Free(&table);
      StoreDeviceGamma(gamma);
    }
  }
  return graph;
}

int FilterPass_Mono(FilterPassInfo* info, float cbIn, float crIn) {
  const float cb = std::clamp(cbIn / 200.0f, -0.5f, 0.5f);
  const float cr = std::clamp(crIn / 200.0f, -0.5f, 0.5f);
  if (OnDevice()) return FilterDevice_Mono(info, cb, cr);
  const int offsets[3] = {static_cast<int>(cr * 1.402f * 255.0f * 4096.0f),
                          static_cast<int>((cb * 0.34414f - cr * 0.71414f) * 255.0f * 4096.0f),
                          static_cast<int>(cb * 1.772f * 255.0f * 4096.0f)};
  return EachPixel(info, 1, [&](const std::uint8_t* in, std::uint8_t* out) {
    const int y = Luminance(in[2], in[1], in[0]);
    for (int c = 0; c < 3; ++c) {
      out[2 - c] = static_cast<std::uint8_t>(std::clamp((y + offsets[c] + 2048) >> 12, 0, 255));
    }
    out[3] = in[3];
  });
}

int FilterPass_BrightClip(FilterPassInfo* info, int compare, float clipValue, int fill, const float* color,
                          int premultiplied) {
  if ((compare != 2 && compare != 5) || (fill == 1 && color == nullptr)) return -1;
  const float t = std::clamp(clipValue / 255.0f, 0.0f, 1.0f);
  if (OnDevice()) return FilterDevice_BrightClip(info, compare, t, fill, color, premultiplied);
  const int h = static_cast<int>(t * 255.0f * 4096.0f);
  std::uint8_t fillBytes[4] = {0, 0, 0, 0};
  const bool filling = fill != 0 && color != nullptr;
  if (filling) ColorBytes(color, premultiplied, fillBytes);
  // Clipped pixels without a fill keep what the destination holds, so the
  // destination's pixels are read first.
  return EachPixel(info, 0, [&](const std::uint8_t* in, std::uint8_t* out) {
    int rgb[3];
    StraightColor(in, premultiplied, rgb);
    const int y = Luminance(rgb[0], rgb[1], rgb[2]);
    const bool clipped = compare == 2 ? y < h : y > h;
    if (!clipped) {
      std::copy(in, in + 4, out);
    } else if (filling) {
      std::copy(fillBytes, fillBytes + 4, out);
    }
  });
}

int FilterPass_BrightnessScale(FilterPassInfo* info, int minimum, int maximum, int premultiplied) {
  const int lo = std::clamp(minimum, 0, 254);
  int hi = std::clamp(maximum, 1, 255);
  if (lo == hi) hi = lo + 1;
  if (OnDevice()) return FilterDevice_BrightnessScale(info, lo, hi, premultiplied);
  return EachPixel(info, 1, [&](const std::uint8_t* in, std::uint8_t* out) {
    int rgb[3];
    StraightColor(in, premultiplied, rgb);
    // The lightness moved from lo..hi onto the whole range; hue and
    // saturation stay.
    Hsl hsl = ToHsl(rgb);
    hsl.twiceLightness = std::clamp(RoundDiv((hsl.twiceLightness - 2 * lo) * 255, hi - lo), 0, 510);
    FromHsl(hsl, rgb);
    PutColor(rgb, in[3], premultiplied, out);
  });
}

int FilterPass_Hsb(FilterPassInfo* info, int hueKind, float hueDegrees, float saturation, float brightness,
                   int premultiplied) {
  const float h = hueKind == 0 ? std::clamp(hueDegrees / 360.0f, -0.5f, 0.5f)
                               : std::clamp(hueDegrees / 360.0f, 0.0f, 1.0f);
  const float s = std::clamp(saturation / 100.0f, -1.0f, 1.0f);
  const float b = brightness / 100.0f;
  if (OnDevice()) return FilterDevice_Hsb(info, hueKind, h * 6.0f, s, b, premultiplied);
  const int hueStep = static_cast<int>(h * 6.0f * 256.0f);
  // Beyond a whole step either way (b outside -1..1) every channel is
  // already white or black; held there, the step stays in the int range.
  const int bright = static_cast<int>(std::clamp(b, -1.0f, 1.0f) * 256.0f);
  const int satFactor = static_cast<int>((s > 0.0f ? s * 5.0f : s) * 256.0f) + 256;
  return EachPixel(info, 1, [&](const std::uint8_t* in, std::uint8_t* out) {
    int rgb[3];
    StraightColor(in, premultiplied, rgb);
    for (int& x : rgb) {
      x = bright > 0 ? x + (((255 - x) * bright) >> 8) : (x * (bright + 256)) >> 8;
      // A brightness beyond the caller range (-255..255) would leave the
      // byte range and could zero the saturation's divisor.
      x = std::clamp(x, 0, 255);
    }
    Hsl hsl = ToHsl(rgb);
    if (hueKind == 1) {
      hsl.hue = hueStep >= 1536 ? hueStep - 1536 : hueStep;
    } else {
      hsl.hue += hueStep;
      if (hsl.hue < 0) {
        hsl.hue += 1536;
      } else if (hsl.hue >= 1536) {
        hsl.hue -= 1536;
      }
    }
    hsl.sat = std::min((satFactor * hsl.sat) >> 8, 65536);
    FromHsl(hsl, rgb);
    PutColor(rgb, in[3], premultiplied, out);
  });
}

int FilterPass_Invert(FilterPassInfo* info, int premultiplied) {
  if (OnDevice()) return FilterDevice_Invert(info, premultiplied);
  return EachPixel(info, 1, [&](const std::uint8_t* in, std::uint8_t* out) {
    int rgb[3];
    StraightColor(in, premultiplied, rgb);
    for (int& x : rgb) x = 255 - x;
    PutColor(rgb, in[3], premultiplied, out);
  });
}

int FilterPass_Level(FilterPassInfo* info, float minimum, float maximum, float gamma, float outMinimum,
                     float outMaximum, int premultiplied) {
  float lo = std::clamp(minimum / 255.0f, 0.0f, 1.0f);
  const float hi = std::clamp(maximum / 255.0f, 0.0f, 1.0f);
  float outLo = std::clamp(outMinimum / 255.0f, 0.0f, 1.0f);
  const float outHi = std::clamp(outMaximum / 255.0f, 0.0f, 1.0f);
  lo = std::min(lo, hi);
  outLo = std::min(outLo, outHi);
  const float g = std::max(gamma, 0.001f);
  if (OnDevice()) {
    Filter_UpdateLevelGammaGraph(g);
    return FilterDevice_Level(info, lo, hi, g, outLo, outHi, premultiplied);
  }
  LevelGammaTable& table = FilterLevelGamma;
  if (std::fabs(table.gamma - g) > 0.0001f) {
    for (int i = 0; i < 256; ++i) table.entries[i] = GammaEntry(i, g);
    table.gamma = g;
  }
  // The ranges in whole levels (the nearest: 200 / 255 x 255 is 200).
  const int inLo = static_cast<int>(std::lround(lo * 255.0f));
  const int inRange = static_cast<int>(std::lround(hi * 255.0f)) - inLo;
  const int outLoByte = static_cast<int>(std::lround(outLo * 255.0f));
  const int outRange = static_cast<int>(std::lround(outHi * 255.0f)) - outLoByte;
  return EachPixel(info, 1, [&](const std::uint8_t* in, std::uint8_t* out) {
    int rgb[3];
    StraightColor(in, premultiplied, rgb);
    for (int& x : rgb) {
      x = LevelStep(x, inLo, inRange, table.entries, outLoByte, outRange);
    }
    PutColor(rgb, in[3], premultiplied, out);
  });
}

int FilterPass_TwoColor(FilterPassInfo* info, float threshold, const float* low, const float* high,
                        int premultiplied) {
  if (low == nullptr || high == nullptr) return -1;
  if (OnDevice()) return FilterDevice_TwoColor(info, threshold, low, high, premultiplied);
  std::uint8_t lowBytes[4];
  std::uint8_t highBytes[4];
  ColorBytes(low, premultiplied, lowBytes);
  ColorBytes(high, premultiplied, highBytes);
  // Luminance lies in 0..255 x 4096: a threshold outside -1..256 compares
  // as those ends do, and stays in the int range.
  const int t = static_cast<int>(std::clamp(threshold, -1.0f, 256.0f) * 4096.0f);
  return EachPixel(info, 1, [&](const std::uint8_t* in, std::uint8_t* out) {
    int rgb[3];
    StraightColor(in, premultiplied, rgb);
    const std::uint8_t* pick = Luminance(rgb[0], rgb[1], rgb[2]) < t ? lowBytes : highBytes;
    std::copy(pick, pick + 4, out);
  });
}

int FilterPass_GradientMap(FilterPassInfo* info, int gradientGraph, int reverse, int premultiplied) {
  // Without a gradient there is no table: the device would sample nothing.
  int gradientWidth = 0;
  int gradientHeight = 0;
  if (GetGraphSize(gradientGraph, &gradientWidth, &gradientHeight) < 0) return -1;
  if (OnDevice()) return FilterDevice_GradientMap(info, gradientGraph, reverse, premultiplied);
  BASEIMAGE gradient{};
  if (FilterPass_ReadGraphRect(gradientGraph, &gradient, nullptr) < 0) return -1;
  // 256 colours along the first row: entry i takes column i * width / 256.
  std::uint8_t table[256][4];
  const auto* row = static_cast<const std::uint8_t*>(gradient.Pixels);
  int position = 0;
  for (int i = 0; i < 256; ++i, position += gradient.Width) {
    const std::uint8_t* p = row + (position >> 8) * 4;
    std::uint8_t* entry = table[reverse != 0 ? 255 - i : i];
    std::copy(p, p + 4, entry);
    if (premultiplied != 0) {
      for (int c = 0; c < 3; ++c) entry[c] = static_cast<std::uint8_t>(Premultiply(entry[c], entry[3]));
    }
  }
  BaseImage_Free(&gradient);
  return EachPixel(info, 1, [&](const std::uint8_t* in, std::uint8_t* out) {
    int rgb[3];
    StraightColor(in, premultiplied, rgb);
    const int index = std::min(Luminance(rgb[0], rgb[1], rgb[2]) >> 12, 254);
    std::copy(table[index], table[index] + 4, out);
  });
}

int FilterPass_Replacement(FilterPassInfo* info, std::uint32_t target, std::uint32_t replacement,
                           int premultiplied) {
  if (OnDevice()) return FilterDevice_Replacement(info, target, replacement, premultiplied);
  const std::uint8_t want[4] = {static_cast<std::uint8_t>(target), static_cast<std::uint8_t>(target >> 8),
                                static_cast<std::uint8_t>(target >> 16), static_cast<std::uint8_t>(target >> 24)};
  std::uint8_t with[4] = {static_cast<std::uint8_t>(replacement), static_cast<std::uint8_t>(replacement >> 8),
                          static_cast<std::uint8_t>(replacement >> 16), static_cast<std::uint8_t>(replacement >> 24)};
  if (premultiplied != 0) {
    for (int c = 0; c < 3; ++c) with[c] = static_cast<std::uint8_t>(Premultiply(with[c], with[3]));
  }
  return EachPixel(info, 1, [&](const std::uint8_t* in, std::uint8_t* out) {
    bool match = in[3] == want[3];
    for (int c = 0; c < 3 && match; ++c) {
      match = (premultiplied != 0 ? Unpremultiply(in[c], in[3]) : in[c]) == want[c];
    }
    std::copy(match ? with : in, (match ? with : in) + 4, out);
  });
}

}  // namespace GameLib
