#include "Graphics/RecordFilterShaders.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

#include "standin/d3d11record.h"
#include "standin/d3d9record.h"

namespace standin::recordfilters {

namespace {

// One pixel of a filter pass as both back ends present it.
class FilterPixel {
 public:
  virtual ~FilterPixel() = default;
  // Texture 0 the pass source, 1 the second graph, 2 the third (Direct3D
  // 11's noise texture).
  virtual void Sample(unsigned texture, float u, float v, float out[4]) const = 0;
  // Coordinate pair i (0-7) of the pixel.
  virtual float U(int pair) const = 0;
  virtual float V(int pair) const = 0;
  // Constant float i (register i / 4, lane i % 4); 0 past what was written.
  virtual float C(int i) const = 0;
  bool d3d9 = false;
};

using Body = std::function<bool(const FilterPixel& in, float out[4])>;

float Clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }

void Source(const FilterPixel& in, float out[4]) { in.Sample(0, in.U(0), in.V(0), out); }

int ToByte(float v) { return v == v ? static_cast<int>(std::clamp(v * 255.0f + 0.5f, 0.0f, 255.0f)) : 0; }

// The luminance of a colour in 12-bit steps, as the front end computes
// it: the weights that constants `first` to `first + 2` hold (0.299, 0.587
// and 0.114) in 1/4096, rounded (1225, 2404 and 467, which sum to 4096),
// times the colour's bytes. A threshold compared with it therefore falls
// on the same side on every renderer.
int LumaSteps(const FilterPixel& in, int first, const float c[4]);

// A level in 0..1 (times 255 x 4096) as the front end's threshold, truncated.
int LevelSteps(float level) {
  return level == level ? static_cast<int>(std::clamp(level, -1.0f, 2.0f) * 255.0f * 4096.0f) : 0;
}

// Premultiplied twins work on straight colour: divide before, multiply
// after, on the texture's bytes as the front end's tables do (c x 255 / a
// held to 255, and c x a / 255, each truncated), so that a colour compared
// or thresholded after the division is the same byte on every renderer.
void Unpremultiply(float c[4]) {
  const int a = ToByte(c[3]);
  for (int i = 0; i < 3; ++i) c[i] = a == 0 ? 0.0f : static_cast<float>(std::min(255, ToByte(c[i]) * 255 / a)) / 255.0f;
}
void Premultiply(float c[4]) {
  const int a = ToByte(c[3]);
  for (int i = 0; i < 3; ++i) c[i] = static_cast<float>(ToByte(c[i]) * a / 255) / 255.0f;
}

int LumaSteps(const FilterPixel& in, int first, const float c[4]) {
  int y = 0;
  for (int i = 0; i < 3; ++i) y += static_cast<int>(std::lround(in.C(first + i) * 4096.0f)) * ToByte(c[i]);
  return y;
}

// A colour body over straight colour, with its premultiplied twin. A body
// split in two passes divides before the first and multiplies after the
// second only: the straight colour goes through the work texture between
// them, so the division is not made twice.
Body Straight(bool premultiplied, std::function<bool(const FilterPixel&, float[4])> body, bool divide = true,
              bool multiply = true) {
  return [premultiplied, body, divide, multiply](const FilterPixel& in, float out[4]) {
    float c[4];
    Source(in, c);
    if (premultiplied && divide) Unpremultiply(c);
    std::copy(c, c + 4, out);
    if (!body(in, out)) return false;
    if (premultiplied && multiply) Premultiply(out);
    return true;
  };
}

// ---- Hue, saturation and brightness -----------------------------------------------------

// The filter works in the front end's own integer steps on the 8-bit
// colour (hue in 1/256 of a sextant, saturation in 1/65536, lightness in
// half levels), so that the device gives the software renderer's bytes.

// Brightness first: towards black (b <= 0) or white, b in 1/256.
void BrightenBytes(int bright, int rgb[3]) {
  for (int i = 0; i < 3; ++i) {
    const int x = rgb[i];
    rgb[i] = std::clamp(bright > 0 ? x + (((255 - x) * bright) >> 8) : (x * (bright + 256)) >> 8, 0, 255);
  }
}

// Division rounded to the nearest (halves up), for d > 0.
int RoundDiv(int n, int d) {
  const int t = 2 * n + d;
  const int q = t / (2 * d);
  return t < 0 && t % (2 * d) != 0 ? q - 1 : q;
}

// The front end's colour model: hue in 1/256 of a sextant (0..1535),
// saturation in 1/65536, lightness as max + min (0..510); a colour taken
// apart and put together again is the same colour.
struct Hsl {
  int hue = 0;
  int sat = 0;
  int twiceLightness = 0;
};

int LightnessSpan(int twiceLightness) { return twiceLightness <= 255 ? twiceLightness : 510 - twiceLightness; }

Hsl ToHsl(const int rgb[3]) {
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

void FromHsl(const Hsl& hsl, int rgb[3]) {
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
  for (int i = 0; i < 3; ++i) rgb[i] = std::clamp((twiceMin * 256 + 2 * chroma * pure[i] + 256) >> 9, 0, 255);
}

// Then the hue turned by `hueStep` (or, locked, replaced by it) and the
// saturation scaled by satFactor / 256, back to bytes.
void ShiftHueBytes(int hueStep, int satFactor, bool hueLock, int rgb[3]) {
  Hsl hsl = ToHsl(rgb);
  if (hueLock) {
    hsl.hue = hueStep >= 1536 ? hueStep - 1536 : hueStep;
  } else {
    hsl.hue += hueStep;
    if (hsl.hue < 0) {
      hsl.hue += 1536;
    } else if (hsl.hue >= 1536) {
      hsl.hue -= 1536;
    }
  }
  hsl.hue = std::clamp(hsl.hue, 0, 1535);
  hsl.sat = std::min((satFactor * hsl.sat) >> 8, 65536);
  FromHsl(hsl, rgb);
}

// The lightness stretch: the lightness moved from lo..hi onto the whole
// range, rounded, with the hue and saturation kept (the channels are not
// stretched one by one, which would turn the hue).
void StretchLightnessBytes(int lo, int hi, int rgb[3]) {
  Hsl hsl = ToHsl(rgb);
  hsl.twiceLightness = std::clamp(RoundDiv((hsl.twiceLightness - 2 * lo) * 255, std::max(hi - lo, 1)), 0, 510);
  FromHsl(hsl, rgb);
}

// The constants as the front end computed its own steps from them.
// Each is held to the range the front end's clamps give it (hue 0..6 turns
// of a sextant, saturation -1..5, brightness -1..1: beyond a whole step the
// channels are already white or black), so that no constant leaves the int
// range.
int Steps(float value, float low, float high) {
  return value == value ? static_cast<int>(std::clamp(value, low, high) * 256.0f) : 0;
}
int HueStep(const FilterPixel& in) { return Steps(in.C(0), -6.0f, 6.0f); }
int SatFactor(const FilterPixel& in) { return Steps(in.C(1), -1.0f, 5.0f) + 256; }
int Bright(const FilterPixel& in) { return Steps(in.C(2), -1.0f, 1.0f); }

// Runs `step` on the pixel's colour as bytes and writes the result back.
template <typename Step>
void OnBytes(float c[4], Step step) {
  int rgb[3] = {ToByte(c[0]), ToByte(c[1]), ToByte(c[2])};
  step(rgb);
  for (int i = 0; i < 3; ++i) c[i] = static_cast<float>(rgb[i]) / 255.0f;
}

// ---- Blends ----------------------------------------------------------------------------------

// The blend kinds of the archive in order (the channel mix has no entry).
constexpr int kBlendKinds[16] = {0, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

// The blends work in the front end's integer steps on the bytes: each
// channel moves from the source toward the kind's function of source and
// blend by the blend alpha times the ratio (r in 1/256), in 16.16 fixed
// point; the alpha kinds mix the alphas as well.
int OverlayBytes(int s, int b, bool testOnBlend) {
  const int test = testOnBlend ? b : s;
  if (test < 128) return (2 * s * b) >> 8;
  return std::min(255, ((2 * ((256 - b) * s + 256 * b)) >> 8) - 255);
}

int BlendChannel(int kind, int s, int b) {
  switch (kind) {
    case 2: return (s * b) >> 8;
    case 3: return s - b >= 0 ? s - b : 0;
    case 4: return std::min(s + b, 255);
    case 5: return 255 - (((255 - b) * (255 - s)) >> 8);
    case 6: return OverlayBytes(s, b, false);
    case 7: return b == 255 ? 255 : std::min(255, (s * 256) / (255 - b));
    case 8: return std::max(0, 255 + ((s - 255) * 256) / (b + 1));
    case 9: return std::min(s, b);
    case 10: return std::max(s, b);
    case 11: {
      const float bf = static_cast<float>(b) / 255.0f;
      const float e = b < 128 ? 2.0f * (1.0f - bf) : 0.5f / bf;
      return std::clamp(static_cast<int>(255.0f * std::pow(static_cast<float>(s) / 255.0f, e)), 0, 255);
    }
    case 12: return OverlayBytes(s, b, true);
    case 13: return std::min(255, (2 * ((128 - b) * s + 128 * b)) >> 8);
    default: return b;
  }
}

void BlendBytes(int kind, int r, const int s[4], const int b[4], int out[4]) {
  const int sa = s[3], ba = b[3];
  if (kind == 14) {
    const int weight = (ba * r) >> 8;
    const auto d = static_cast<std::uint32_t>(sa * (256 - weight) + weight * 256);
    if (d == 0) {
      std::fill(out, out + 4, 0);
      return;
    }
    for (int i = 0; i < 3; ++i) {
      out[i] = static_cast<int>((static_cast<std::uint32_t>(s[i] * sa * (256 - weight)) +
                                 static_cast<std::uint32_t>(b[i] * weight * 256)) /
                                d);
    }
    out[3] = static_cast<int>(d >> 8);
  } else if (kind == 15) {
    const int weight = (ba * r) >> 8;
    const int alpha = (sa * (256 - weight) + weight * 256) >> 8;
    if (alpha == 0) {
      std::fill(out, out + 4, 0);
      return;
    }
    for (int i = 0; i < 3; ++i) out[i] = std::min(255, (b[i] * weight + s[i] * sa) / alpha);
    out[3] = alpha;
  } else if (kind == 16) {
    for (int i = 0; i < 3; ++i) out[i] = s[i];
    out[3] = ((sa * 65536 + (((sa * ba) >> 8) - sa) * r * 255) >> 16) & 0xFF;
  } else {
    const int k = r * ba;
    for (int i = 0; i < 3; ++i) out[i] = ((s[i] * 65536 + (BlendChannel(kind, s[i], b[i]) - s[i]) * k) >> 16) & 0xFF;
    out[3] = sa;
  }
}

// Constant 0 is the blend ratio, 0..1.
Body BlendBody(int kind, bool premultiplied) {
  return [kind, premultiplied](const FilterPixel& in, float out[4]) {
    float s[4], b[4];
    Source(in, s);
    in.Sample(1, in.U(1), in.V(1), b);
    if (premultiplied) {
      Unpremultiply(s);
      Unpremultiply(b);
    }
    const float ratio = in.C(0);
    const int r = ratio == ratio ? static_cast<int>(std::clamp(ratio, 0.0f, 1.0f) * 256.0f) : 0;
    int sb[4], bb[4], result[4];
    for (int i = 0; i < 4; ++i) {
      sb[i] = ToByte(s[i]);
      bb[i] = ToByte(b[i]);
    }
    BlendBytes(kind, r, sb, bb, result);
    for (int i = 0; i < 4; ++i) out[i] = static_cast<float>(result[i]) / 255.0f;
    if (premultiplied) Premultiply(out);
    return true;
  };
}

// The channel mix: output channel i takes selector i (0-3 the source's red,
// green, blue, alpha, 4-7 the second graph's); other codes give 0. The
// bytes are copied as they are, premultiplied or not, as the front end's
// body copies them: its premultiplied form differs in its shader's name
// only.
bool Mix(const FilterPixel& in, const int select[4], float out[4]) {
  float s[4], b[4];
  Source(in, s);
  in.Sample(1, in.U(1), in.V(1), b);
  for (int i = 0; i < 4; ++i) {
    const int k = select[i];
    out[i] = k >= 0 && k < 4 ? s[k] : (k >= 4 && k < 8 ? b[k - 4] : 0.0f);
  }
  return true;
}

// The selectors as the pass wrote them (Direct3D 9 puts the ratio first).
Body MixFromConstants() {
  return [](const FilterPixel& in, float out[4]) {
    const int first = in.d3d9 ? 4 : 0;
    int select[4];
    for (int i = 0; i < 4; ++i) select[i] = static_cast<int>(std::floor(in.C(first + i)));
    return Mix(in, select, out);
  };
}

// ---- Neighbourhoods --------------------------------------------------------------------------

// The separable Gaussian: w0 at the pixel, then one bilinear read on each
// side per further weight at that tap's offset.
// In the front end's 16.16 steps: the weights truncated, the centre's
// taking what the others leave of one, each bilinear tap the mean of a
// pair of texels (offsets 2j - 1 and 2j), the sum rounded to a level.
Body GaussBody(int taps) {
  return [taps](const FilterPixel& in, float out[4]) {
    const auto weight = [&](int j) { return in.C(in.d3d9 ? 4 + j : j); };
    const auto offset = [&](int j, int axis) { return in.C(in.d3d9 ? (5 + j) * 4 + axis : 16 + j * 2 + axis); };
    std::int64_t fixed[16] = {};
    std::int64_t outer = 0;
    for (int j = 1; j < taps; ++j) {
      const float w = weight(j);
      fixed[j] = w == w ? static_cast<std::int64_t>(std::clamp(w, 0.0f, 1.0f) * 65536.0f) : 0;
      outer += 2 * fixed[j];
    }
    fixed[0] = 65536 - outer;
    float c[4];
    Source(in, c);
    std::int64_t sums[4];
    for (int i = 0; i < 4; ++i) sums[i] = 2 * fixed[0] * ToByte(c[i]);
    for (int j = 1; j < taps; ++j) {
      const float du = offset(j, 0), dv = offset(j, 1);
      float a[4], b[4];
      in.Sample(0, in.U(0) + du, in.V(0) + dv, a);
      in.Sample(0, in.U(0) - du, in.V(0) - dv, b);
      for (int i = 0; i < 4; ++i) sums[i] += fixed[j] * std::lround((a[i] + b[i]) * 255.0f * 2.0f);
    }
    for (int i = 0; i < 4; ++i) {
      out[i] = static_cast<float>(std::clamp<std::int64_t>((sums[i] + 65536) >> 17, 0, 255)) / 255.0f;
    }
    return true;
  };
}

// The box average: each bilinear tap reads the mean of a 2 x 2 block, and
// the blocks' sum over the whole box is divided by the box's texel count
// and truncated, as the front end's shift does.
Body DownScaleBody(int count) {
  return [count](const FilterPixel& in, float out[4]) {
    int sums[4] = {0, 0, 0, 0};
    for (int t = 0; t < count; ++t) {
      const int at = in.d3d9 ? t * 4 : t * 2;
      float c[4];
      in.Sample(0, in.U(0) + in.C(at), in.V(0) + in.C(at + 1), c);
      for (int i = 0; i < 4; ++i) sums[i] += static_cast<int>(std::lround(c[i] * 255.0f * 4.0f));
    }
    for (int i = 0; i < 4; ++i) out[i] = static_cast<float>(sums[i] / (count * 4)) / 255.0f;
    return true;
  };
}

float Cubic(float x) {
  // Catmull-Rom (a = -0.5).
  x = std::fabs(x);
  if (x < 1.0f) return 1.5f * x * x * x - 2.5f * x * x + 1.0f;
  if (x < 2.0f) return -0.5f * x * x * x + 2.5f * x * x - 4.0f * x + 2.0f;
  return 0.0f;
}

float Lanczos3(float x) {
  x = std::fabs(x);
  if (x < 1e-6f) return 1.0f;
  if (x >= 3.0f) return 0.0f;
  constexpr float kPi = 3.14159265358979f;
  return 3.0f * std::sin(kPi * x) * std::sin(kPi * x / 3.0f) / (kPi * kPi * x * x);
}

// Resampling around the pixel's source position, found from its first
// coordinate pair: bicubic reads 4 x 4 texels, Lanczos-3 6 x 6.
Body ResampleBody(bool lanczos) {
  return [lanczos](const FilterPixel& in, float out[4]) {
    const float tw = in.C(0), th = in.C(1);
    if (tw <= 0.0f || th <= 0.0f) return false;
    // Bicubic's pair 0 sits 1.5 texels left and up of the position,
    // Lanczos-3's 0.5 left and 2.5 up.
    const float u = in.U(0) + (lanczos ? 0.5f : 1.5f) / tw;
    const float v = in.V(0) + (lanczos ? 2.5f : 1.5f) / th;
    const float x = u * tw - 0.5f, y = v * th - 0.5f;
    const float x0 = std::floor(x), y0 = std::floor(y);
    const int reach = lanczos ? 3 : 2;
    float sum[4] = {0, 0, 0, 0};
    float total = 0.0f;
    for (int j = 1 - reach; j <= reach; ++j) {
      for (int i = 1 - reach; i <= reach; ++i) {
        const float wx = lanczos ? Lanczos3(x - (x0 + i)) : Cubic(x - (x0 + i));
        const float wy = lanczos ? Lanczos3(y - (y0 + j)) : Cubic(y - (y0 + j));
        const float w = wx * wy;
        float c[4];
        in.Sample(0, (x0 + i + 0.5f) / tw, (y0 + j + 0.5f) / th, c);
        for (int k = 0; k < 4; ++k) sum[k] += c[k] * w;
        total += w;
      }
    }
    for (int k = 0; k < 4; ++k) out[k] = Clamp01(total != 0.0f ? sum[k] / total : sum[k]);
    return true;
  };
}

// ---- YUV -------------------------------------------------------------------------------------

// Luma, U and V come from the sample lanes that constants 4 to 6 name (0
// red to 3 alpha): luma from the source, U and V from the chroma graph when
// there is one, else from the source too. The conversion is the library's
// 14-bit fixed point with the factors of the frame's range in constants 8
// to 13 (luma offset, luma, red from V, green from U, green from V, blue
// from U), so that a frame comes out the same on the device and on the
// CPU. The right alpha kinds take the alpha from the right half's luma, as
// its red.
Body YuvBody(bool rightAlpha, bool separate) {
  return [rightAlpha, separate](const FilterPixel& in, float out[4]) {
    const auto lane = [&](int i) { return std::clamp(static_cast<int>(std::floor(in.C(i))), 0, 3); };
    const auto factor = [&](int i) { return static_cast<int>(in.C(8 + i)); };
    const auto pixel = [&](float u, float v, float rgb[3]) {
      float y[4];
      in.Sample(0, u, v, y);
      float c[4];
      if (separate) {
        in.Sample(1, u * in.C(0), v * in.C(1), c);
      } else {
        std::copy(y, y + 4, c);
      }
      const int luma = factor(1) * (ToByte(y[lane(4)]) - factor(0));
      const int cu = ToByte(c[lane(5)]) - 128;
      const int cv = ToByte(c[lane(6)]) - 128;
      const auto level = [](int sum) { return static_cast<float>(std::clamp(sum >> 14, 0, 255)) / 255.0f; };
      rgb[0] = level(luma + factor(2) * cv);
      rgb[1] = level(luma - factor(3) * cu - factor(4) * cv);
      rgb[2] = level(luma + factor(5) * cu);
    };
    pixel(in.U(0), in.V(0), out);
    out[3] = 1.0f;
    if (rightAlpha) {
      float right[3];
      pixel(in.U(0) + in.C(2), in.V(0), right);
      out[3] = right[0];
    }
    return true;
  };
}

// ---- Ambient occlusion ---------------------------------------------------------------------

// Pass 0: the share of 16 kernel taps around the pixel whose depth lies
// nearer than its own by more than p2, within a radius of p1 pixels,
// scaled by p3; written as 1 - occlusion in every channel.
bool SsaoOcclusion(const FilterPixel& in, float out[4]) {
  const float tw = in.C(6), th = in.C(7);
  if (tw <= 0.0f || th <= 0.0f) return false;
  const float radius = in.C(0) > 0.0f ? in.C(0) : 8.0f;
  const float bias = in.C(1);
  const float strength = in.C(2) > 0.0f ? in.C(2) : 1.0f;
  float d[4];
  in.Sample(1, in.U(0), in.V(0), d);
  int occluded = 0;
  constexpr int kTaps = 16;
  for (int i = 0; i < kTaps; ++i) {
    const int at = (10 + i * 4) * 4;
    float s[4];
    in.Sample(1, in.U(0) + in.C(at) * radius / tw, in.V(0) + in.C(at + 1) * radius / th, s);
    if (s[0] < d[0] - bias) ++occluded;
  }
  const float visible = Clamp01(1.0f - strength * static_cast<float>(occluded) / kTaps);
  out[0] = out[1] = out[2] = visible;
  out[3] = 1.0f;
  return true;
}

// Pass 1: a 4 x 4 box blur of the occlusion.
bool SsaoBlur(const FilterPixel& in, float out[4]) {
  const float tw = in.C(4), th = in.C(5);
  if (tw <= 0.0f || th <= 0.0f) return false;
  std::fill(out, out + 4, 0.0f);
  for (int y = -2; y < 2; ++y) {
    for (int x = -2; x < 2; ++x) {
      float c[4];
      in.Sample(0, in.U(0) + (x + 0.5f) / tw, in.V(0) + (y + 0.5f) / th, c);
      for (int i = 0; i < 4; ++i) out[i] += c[i] / 16.0f;
    }
  }
  return true;
}

// Pass 2: the colour graph pulled towards the occlusion colour by the
// occlusion times the ratio.
bool SsaoMix(const FilterPixel& in, float out[4]) {
  float occlusion[4], colour[4];
  Source(in, occlusion);
  in.Sample(1, in.U(1), in.V(1), colour);
  const float k = Clamp01((1.0f - occlusion[0]) * in.C(4));
  for (int i = 0; i < 3; ++i) out[i] = colour[i] + (in.C(i) - colour[i]) * k;
  out[3] = colour[3];
  return true;
}

// ---- The table of bodies ---------------------------------------------------------------------

// Every filter token with its body, for one back end.
template <typename Register>
void RegisterAll(bool d3d9, Register add) {
  // The luminance plus each channel's offset (constants 4 to 6), in 12-bit
  // steps rounded to the nearest level as the front end rounds them.
  add(kMono, Straight(false, [](const FilterPixel& in, float c[4]) {
        const int y = LumaSteps(in, 0, c);
        for (int i = 0; i < 3; ++i) {
          const int offset = static_cast<int>(in.C(4 + i) * 255.0f * 4096.0f);
          c[i] = static_cast<float>(std::clamp((y + offset + 2048) >> 12, 0, 255)) / 255.0f;
        }
        return true;
      }));
  for (int v = 0; v < 3; ++v) add(kGauss8 + v, GaussBody(4 << v));
  add(kDownScale2, DownScaleBody(1));
  add(kDownScale2 + 1, DownScaleBody(4));
  add(kDownScale2 + 2, DownScaleBody(16));
  for (int variant = 0; variant < 8; ++variant) {
    const bool fill = (variant / 2) % 2 != 0, greater = variant / 4 != 0, pma = variant % 2 != 0;
    add(kBrightClip + variant, [fill, greater, pma](const FilterPixel& in, float out[4]) {
      float c[4];
      Source(in, c);
      float straight[4] = {c[0], c[1], c[2], c[3]};
      if (pma) Unpremultiply(straight);
      const int y = LumaSteps(in, 4, straight);
      const int h = LevelSteps(in.C(0));
      const bool clipped = greater ? y > h : y < h;
      if (!clipped) {
        std::copy(c, c + 4, out);
        return true;
      }
      if (!fill) return false;
      for (int i = 0; i < 4; ++i) out[i] = in.C(8 + i);
      if (pma) Premultiply(out);
      return true;
    });
  }
  for (int pma = 0; pma < 2; ++pma) {
    // Constant 0 is lo / 255 and constant 1 is 255 / (hi - lo).
    add(kBrightnessScale + pma, Straight(pma != 0, [](const FilterPixel& in, float c[4]) {
          const int lo = ToByte(in.C(0));
          const float step = in.C(1);
          const int range = step > 0.0f ? static_cast<int>(std::lround(255.0f / step)) : 255;
          OnBytes(c, [&](int rgb[3]) { StretchLightnessBytes(lo, lo + std::max(range, 1), rgb); });
          return true;
        }));
    for (int lock = 0; lock < 2; ++lock) {
      add((lock != 0 ? kHsbHueLock : kHsbBase) + pma, Straight(pma != 0, [lock](const FilterPixel& in, float c[4]) {
            OnBytes(c, [&](int rgb[3]) {
              BrightenBytes(Bright(in), rgb);
              ShiftHueBytes(HueStep(in), SatFactor(in), lock != 0, rgb);
            });
            return true;
          }));
    }
    if (d3d9) {
      // Two passes through a work texture: the brightness, then the hue
      // and saturation; the bytes between them are whole, so the split
      // loses nothing.
      add(kHsbToHsl + pma, Straight(
                                pma != 0,
                                [](const FilterPixel& in, float c[4]) {
                                  OnBytes(c, [&](int rgb[3]) { BrightenBytes(Bright(in), rgb); });
                                  return true;
                                },
                                true, false));
      add(kHslToRgb + pma, Straight(
                                pma != 0,
                                [](const FilterPixel& in, float c[4]) {
                                  OnBytes(c, [&](int rgb[3]) { ShiftHueBytes(HueStep(in), SatFactor(in), false, rgb); });
                                  return true;
                                },
                                false, true));
    }
    add(kInvert + pma, Straight(pma != 0, [](const FilterPixel&, float c[4]) {
          for (int i = 0; i < 3; ++i) c[i] = 1.0f - c[i];
          return true;
        }));
    // In the front end's byte steps (constants 4 to 7: the input range's
    // low end and width, the output range's, in levels): the input range
    // onto 0..255 rounded, the gamma table's entry there (texel x of a
    // table 256 texels wide), onto the output range rounded.
    add(kLevel + pma, Straight(pma != 0, [](const FilterPixel& in, float c[4]) {
          const int inLo = static_cast<int>(in.C(4)), inRange = static_cast<int>(in.C(5));
          const int outLo = static_cast<int>(in.C(6)), outRange = static_cast<int>(in.C(7));
          for (int i = 0; i < 3; ++i) {
            const int x = ToByte(c[i]);
            int k = x >= inLo ? 255 : 0;
            if (inRange > 0) k = std::clamp(((x - inLo) * 255 * 2 + inRange) / (inRange * 2), 0, 255);
            float g[4];
            in.Sample(1, (static_cast<float>(k) + 0.5f) / 256.0f, 0.5f, g);
            // The table stores its bytes in every colour channel; blue is
            // the same under either byte order.
            c[i] = static_cast<float>((outLo + (ToByte(g[2]) * outRange + 127) / 255) & 0xFF) / 255.0f;
          }
          return true;
        }));
    add(kTwoColor + pma, Straight(pma != 0, [](const FilterPixel& in, float c[4]) {
          // Constant 3 is the threshold / 255: a whole threshold times 4096.
          const int from = LumaSteps(in, 0, c) < static_cast<int>(std::lround(in.C(3) * 255.0f * 4096.0f)) ? 4 : 8;
          for (int i = 0; i < 4; ++i) c[i] = in.C(from + i);
          return true;
        }));
    for (int reverse = 0; reverse < 2; ++reverse) {
      // The front end's table of 256 colours: entry i (255 - i reversed)
      // is column i x width / 256 of the gradient's first row (constant 4
      // the gradient's width, 5 its texture's); the luminance's whole
      // level, at most 254, picks the entry.
      add(kGradientMap + reverse * 2 + pma, Straight(pma != 0, [reverse](const FilterPixel& in, float c[4]) {
            const int index = std::min(LumaSteps(in, 0, c) >> 12, 254);
            const int entry = reverse != 0 ? 255 - index : index;
            const int width = static_cast<int>(in.C(4));
            const float textureWidth = in.C(5);
            if (width <= 0 || textureWidth <= 0.0f) return false;
            const int column = (entry * width) >> 8;
            in.Sample(1, (static_cast<float>(column) + 0.5f) / textureWidth, 0.0f, c);
            return true;
          }));
    }
    add(kReplacement + pma, [pma](const FilterPixel& in, float out[4]) {
      float c[4];
      Source(in, c);
      float straight[4] = {c[0], c[1], c[2], c[3]};
      if (pma != 0) Unpremultiply(straight);
      bool same = true;
      for (int i = 0; i < 4; ++i) same = same && std::fabs(straight[i] - in.C(i)) < 0.5f / 255.0f;
      if (!same) {
        std::copy(c, c + 4, out);
        return true;
      }
      for (int i = 0; i < 4; ++i) out[i] = in.C(4 + i);
      if (pma != 0) Premultiply(out);
      return true;
    });
  }
  // The conversion filter multiplies by the alpha (c x a / 255 truncated,
  // as the front end's table does): an opaque pixel keeps its colour.
  add(kPremultipliedAlpha, [](const FilterPixel& in, float out[4]) {
    Source(in, out);
    Premultiply(out);
    return true;
  });
  add(kInterpolatedAlpha, [](const FilterPixel& in, float out[4]) {
    Source(in, out);
    if (out[3] <= 0.0f) {
      std::fill(out, out + 4, 0.0f);
      return true;
    }
    Unpremultiply(out);
    return true;
  });
  for (int v = 0; v < 4; ++v) add(kYuv + v, YuvBody(v >= 2, v % 2 != 0));
  add(kBicubic, ResampleBody(false));
  add(kLanczos3, ResampleBody(true));
  if (!d3d9) {
    add(kSsao, SsaoOcclusion);
    add(kSsao + 1, SsaoBlur);
    add(kSsao + 2, SsaoMix);
    add(kFloatColorScale, [](const FilterPixel& in, float out[4]) {
      Source(in, out);
      for (int i = 0; i < 4; ++i) out[i] = out[i] * in.C(i) + in.C(4 + i);
      return true;
    });
  }
  for (int pma = 0; pma < 2; ++pma) {
    for (int k = 0; k < 16; ++k) add(kBlend + pma * 16 + k, BlendBody(kBlendKinds[k], pma != 0));
    add(kMixBase + pma, MixFromConstants());
  }
  for (int t = 0; t < 32; ++t) add(kMixNamed + t, MixFromConstants());
}

// The bank entries carry their selectors in their index (the premultiplied
// form in its lowest bit).
Body BankBody(int index) {
  const int code = index / 2;
  const int select[4] = {code >> 6 & 3, code >> 4 & 3, code >> 2 & 3, code & 3};
  return [select](const FilterPixel& in, float out[4]) { return Mix(in, select, out); };
}

// ---- The two back ends -----------------------------------------------------------------------

class D3D11Pixel final : public FilterPixel {
 public:
  explicit D3D11Pixel(const d3d11record::PixelInput& in)
      : in_(in), constants_(in.Constants(kD3D11FilterConstantSlot)) {}
  void Sample(unsigned texture, float u, float v, float out[4]) const override { in_.Sample(texture, u, v, out); }
  float U(int pair) const override { return Pair(pair)[0]; }
  float V(int pair) const override { return Pair(pair)[1]; }
  float C(int i) const override {
    if (i < 0 || static_cast<std::size_t>(i) * 4 + 4 > constants_.size()) return 0.0f;
    return d3d11record::ConstantFloats(constants_)[i];
  }

 private:
  // Pairs 0 and 1 are the two coordinate sets, 2-7 the extras two a row.
  const float* Pair(int pair) const {
    if (pair < 2) return in_.uv[pair];
    return &in_.extra[(pair - 2) / 2][(pair - 2) % 2 * 2];
  }
  const d3d11record::PixelInput& in_;
  const std::vector<std::uint8_t>& constants_;
};

class D3D9Pixel final : public FilterPixel {
 public:
  explicit D3D9Pixel(const d3d9record::PixelInput& in) : in_(in) { d3d9 = true; }
  void Sample(unsigned texture, float u, float v, float out[4]) const override { in_.Sample(texture, u, v, out); }
  float U(int pair) const override { return in_.tex[pair][0]; }
  float V(int pair) const override { return in_.tex[pair][1]; }
  float C(int i) const override {
    if (i < 0) return 0.0f;
    const float* reg = in_.Float(static_cast<UINT>(i / 4));
    return reg != nullptr ? reg[i % 4] : 0.0f;
  }

 private:
  const d3d9record::PixelInput& in_;
};

}  // namespace

void RegisterD3D11FilterShaders() {
  const auto add = [](UINT group, UINT index, Body body) {
    d3d11record::RegisterPixelFunctor(
        group, index, [body](const d3d11record::PixelInput& in, float out[4]) { return body(D3D11Pixel(in), out); });
  };
  RegisterAll(false, [&](int token, Body body) { add(kD3D11FilterGroup, static_cast<UINT>(token), std::move(body)); });
  for (int i = 0; i < 512; ++i) add(kD3D11MixBankGroup, static_cast<UINT>(i), BankBody(i));
}

void RegisterD3D9FilterShaders() {
  const auto add = [](UINT group, UINT index, Body body) {
    d3d9record::RegisterPixelFunctor(
        group, index, [body](const d3d9record::PixelInput& in, float out[4]) { return body(D3D9Pixel(in), out); });
  };
  RegisterAll(true, [&](int token, Body body) { add(kD3D9FilterGroup, static_cast<UINT>(token), std::move(body)); });
  for (int i = 0; i < 512; ++i) add(kD3D9MixBankGroup, static_cast<UINT>(i), BankBody(i));
}

}  // namespace standin::recordfilters
