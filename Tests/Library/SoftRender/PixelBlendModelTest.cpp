// The rotated blit's per-pixel rules against a model written per channel
// from the rule tables (the columns by blend image, alpha source and alpha
// 255 with transparency, the source terms of add and subtract, the
// per-channel outcome of the packed sum and difference, the bytes written):
// every variant of both depths, direct and palette sources, on random
// pixels with alphas and factors at their ends.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>

#include "DxMemImgPixelBlend.h"
#include "PixelStepPicker.h"
#include "RotateTestHelpers.h"
#include "Support/TestLcg.h"

namespace {

using namespace rottest;
using namespace GameLib;

using Ch = std::array<std::int64_t, 3>;  // red, green, blue

struct Variant {
  bool is32;
  bool palette;
  std::int32_t mode;  // 0, 1, 2, 3, 4, 10, 11
  bool blend, tint, alpha, trans;
  std::int64_t p;
  std::string Name() const {
    return std::string(is32 ? "32-bit" : "16-bit") + (palette ? " palette" : (alpha ? " alpha" : " plain")) +
           " mode " + std::to_string(mode) + " p " + std::to_string(p) + (blend ? " blend" : "") +
           (tint ? " tint" : "") + (trans ? " trans" : "");
  }
};

constexpr std::uint32_t kTint = 0x00C8FE40;  // red 200, green 254, blue 64
constexpr std::int64_t kTintCh[3] = {200, 254, 64};

std::int64_t Scale(std::int64_t t, std::int64_t n) { return t * n / 255; }
// d + floor((c - d) k / 2^n).
std::int64_t L(std::int64_t c, std::int64_t d, std::int64_t k, int n) { return (d * (std::int64_t{1} << n) + (c - d) * k) >> n; }
// d + (p (c - d) / 255 truncated toward zero).
std::int64_t P(std::int64_t c, std::int64_t d, std::int64_t p) { return d + p * (c - d) / 255; }

// The expected destination after one pixel. `raw` is the source pixel (the
// index of a palette source), `color` its colour word, `a` its alpha.
std::uint32_t Expected(const Variant& v, std::uint32_t key, std::uint32_t raw, std::uint32_t color, std::int64_t a,
                       std::int64_t f, std::uint32_t dest) {
  const bool w = v.is32;
  // A plain 32-bit source's key matches the colour bytes alone.
  const std::uint32_t keyBits = w && !v.palette ? 0x00FFFFFFu : 0xFFFFFFFFu;
  if (v.trans && !v.alpha && ((raw ^ key) & keyBits) == 0) return dest;
  bool whole = !v.alpha;
  if (v.alpha && v.trans) {
    const bool skipsZero = v.mode <= 4 || (!w && v.mode == 10);
    if (a == 0 && skipsZero) return dest;
    whole = a == 255;
  }
  const int bits[3] = {w ? 8 : 5, w ? 8 : 6, w ? 8 : 5};
  const std::int64_t maxima[3] = {w ? 255 : 31, w ? 255 : 63, w ? 255 : 31};
  Ch s, d;
  if (w) {
    s = {(color >> 16) & 0xFF, (color >> 8) & 0xFF, color & 0xFF};
    d = {(dest >> 16) & 0xFF, (dest >> 8) & 0xFF, dest & 0xFF};
  } else {
    s = {(color >> 11) & 0x1F, (color >> 5) & 0x3F, color & 0x1F};
    d = {(dest >> 11) & 0x1F, (dest >> 5) & 0x3F, dest & 0x1F};
  }
  Ch c = s;
  for (int i = 0; i < 3; ++i) {
    if (v.mode == 10) c[i] = maxima[i] - c[i];
    if (v.tint) c[i] = Scale(kTintCh[i], c[i]);
  }
  auto pack = [&](const Ch& o, std::uint32_t top) {
    return w ? top << 24 | static_cast<std::uint32_t>(o[0] << 16 | o[1] << 8 | o[2])
             : static_cast<std::uint32_t>(o[0] << 11 | o[1] << 5 | o[2]);
  };
  const std::uint32_t top = dest >> 24;
  const std::int64_t p = v.p;
  Ch out{};
  switch (v.mode) {
    case 0:
      if (whole && !v.blend && !v.tint) return w ? color : color & 0xFFFF;
      for (int i = 0; i < 3; ++i) {
        out[i] = whole ? (v.blend ? L(c[i], d[i], f, 8) : c[i]) : (v.blend ? L(c[i], d[i], f * a, 16) : L(c[i], d[i], a, 8));
      }
      return pack(out, top);
    case 1:
    case 10:
    case 11:
      for (int i = 0; i < 3; ++i) {
        const std::int64_t x = v.mode == 11 ? c[i] * d[i] >> bits[i] : c[i];
        if (whole) out[i] = v.blend ? L(x, d[i], f * p, 16) : (w ? L(x, d[i], p, 8) : P(x, d[i], p));
        else out[i] = v.blend ? L(x, d[i], f * a * p, 24) : L(x, d[i], a * p, 16);
      }
      if (v.mode == 11 && !w && !whole && !v.blend && !v.tint) {
        // Green with five more fraction bits.
        out[1] = d[1] + (((c[1] * d[1] / 2 - 32 * d[1]) * a * p) >> 21);
      }
      return pack(out, top);
    case 4:
      // The product, toward which a partial pixel's alpha moves the target.
      for (int i = 0; i < 3; ++i) {
        const int n = bits[i];
        const std::int64_t product = v.blend ? d[i] * c[i] * f >> (n + 8) : d[i] * c[i] >> n;
        out[i] = whole ? product : L(product, d[i], a, 8);
      }
      return pack(out, top);
    default: {  // 2 and 3: the source term, then the packed operation
      Ch q{};
      for (int i = 0; i < 3; ++i) {
        if (w) {
          q[i] = whole ? (v.blend ? c[i] * f * p >> 16 : Scale(p, c[i])) : (v.blend ? c[i] * f * a * p >> 24 : c[i] * a * p >> 16);
        } else if (whole) {
          q[i] = Scale(p, v.blend ? c[i] * f >> 8 : c[i]);
        } else if (v.blend) {
          q[i] = Scale(p, c[i] * f * a >> 16);
        } else {
          q[i] = Scale(p, v.tint ? Scale(kTintCh[i], s[i] * a >> 8) : s[i] * a >> 8);
        }
      }
      // Each channel saturates on its own; a 32-bit sum's fourth byte is 1
      // when red overflowed.
      if (v.mode == 2) {
        for (int i = 0; i < 3; ++i) out[i] = std::min(maxima[i], d[i] + q[i]);
        return pack(out, w && d[0] + q[0] > maxima[0] ? 1 : 0);
      }
      for (int i = 0; i < 3; ++i) out[i] = std::max<std::int64_t>(0, d[i] - q[i]);
      return pack(out, 0);
    }
  }
}

using steppick::StepFn;

StepFn PickStep(const Variant& v) {
  PixelBlendMode mode;
  switch (v.mode) {
    case 0: mode = PixelBlendMode::Copy; break;
    case 1: mode = PixelBlendMode::Alpha; break;
    case 2: mode = PixelBlendMode::Add; break;
    case 3: mode = PixelBlendMode::Sub; break;
    case 4: mode = PixelBlendMode::Mul; break;
    case 10: mode = PixelBlendMode::InvSrc; break;
    default: mode = PixelBlendMode::MulAlpha; break;
  }
  return steppick::PickStep({mode, v.is32, v.palette, v.blend, v.tint, v.alpha, v.trans});
}

using Lcg = testsupport::TestLcg<testsupport::LcgOutput::Mix16>;

class PixelBlendModel : public RotateFixture {};

// The pixel steps that the rotated blit and the textured triangles share the
// rules of, checked one pixel at a time. Blend mode 1 at 255 draws with the
// copy rules and is checked there; the parameter ends that draw nothing are
// the selection's, tested with the blit.
TEST_F(PixelBlendModel, EveryVariantFollowsItsRuleTable) {
  constexpr std::int32_t kModes[] = {0, 1, 2, 3, 4, 10, 11};
  constexpr std::int64_t kParams[] = {0, 1, 128, 254, 255};
  constexpr std::uint32_t kAlphas[] = {0, 255, 1, 254, 128};
  SoftImage source32(1, 1, SoftImageLayout{MEMIMG_FORMAT_XRGB8888, 1, 0, 0});
  SoftImage source16(1, 1, SoftImageLayout{MEMIMG_FORMAT_RGB565, 1, 0, 0});
  Lcg rng{9};
  for (auto& b : MemImgRenderState.blendGraphFactors) b = static_cast<std::uint8_t>(rng.Next());
  MemImgRenderState.blendGraphFactors[0] = 0;
  MemImgRenderState.blendGraphFactors[255] = 255;
  for (bool is32 : {true, false}) {
    MEMIMG& palSource = is32 ? *source32 : *source16;
    for (int i = 0; i < (is32 ? 1024 : 512); ++i) palSource.shared->palette[i] = static_cast<std::uint8_t>(rng.Next());
    for (std::int32_t mode : kModes) {
      for (std::int64_t p : kParams) {
        if ((mode == 1 && (p == 0 || p == 255)) || ((mode == 2 || mode == 3) && p == 0)) continue;
        for (int flags = 0; flags < 32; ++flags) {
          const Variant v{is32, (flags & 16) != 0, mode, (flags & 1) != 0, (flags & 2) != 0, (flags & 4) != 0,
                          (flags & 8) != 0, p};
          if (v.palette && v.alpha) continue;
          SCOPED_TRACE(v.Name());
          const StepFn step = PickStep(v);
          ASSERT_NE(step, nullptr);
          PixelBlendParams prm = PixelBlend_MakeParams(palSource.shared, v.tint ? kTint : MEMIMG_NO_TINT,
                                                       static_cast<std::uint32_t>(p));
          for (int n = 0; n < 400; ++n) {
            std::uint32_t raw = rng.Next();
            std::int64_t a = 255;
            if (v.palette) {
              raw &= 0xFF;
            } else if (v.alpha) {
              a = n < 5 ? kAlphas[n] : (rng.Next() & 0xFF);
              raw = is32 ? (raw & 0x00FFFFFFu) | static_cast<std::uint32_t>(a) << 24
                         : (raw & 0xFF00FFFFu) | static_cast<std::uint32_t>(a) << 16;
            } else if (!is32) {
              raw &= 0xFFFF;
            }
            // A key taken from the pixel differs from it in the fourth byte
            // now and then; the parameters hold a plain 32-bit key without it.
            const bool plain32 = is32 && !v.palette && !v.alpha;
            const std::uint32_t key =
                n % 3 == 0 ? raw ^ (plain32 ? rng.Next() & 0xFF000000u : 0u) : rng.Next() & (is32 ? ~0u : 0xFFFFu);
            prm.transparentColor = plain32 ? key & 0x00FFFFFFu : key;
            std::uint32_t color;
            if (v.palette) {
              color = is32 ? MemImg_Load32(palSource.shared->palette + 4 * raw)
                           : MemImg_Load16(palSource.shared->palette + 2 * raw);
            } else {
              color = is32 ? raw : raw & 0xFFFF;
            }
            const std::uint32_t blendByte = n % 5 == 0 ? 0 : (n % 5 == 1 ? 255 : rng.Next() & 0xFF);
            const std::int64_t f = MemImgRenderState.blendGraphFactors[blendByte];
            const std::uint32_t dest = is32 ? rng.Next() : rng.Next() & 0xFFFF;
            std::uint8_t sp[4], dp[4];
            MemImg_Store32(sp, raw);
            if (is32) MemImg_Store32(dp, dest);
            else MemImg_Store16(dp, dest);
            step(dp, sp, blendByte, prm);
            const std::uint32_t got = is32 ? MemImg_Load32(dp) : MemImg_Load16(dp);
            const std::uint32_t want = Expected(v, key, raw, color, a, f, dest);
            ASSERT_EQ(got, want) << std::hex << "source 0x" << raw << " colour 0x" << color << " dest 0x" << dest
                                 << " key 0x" << key << std::dec << " a " << a << " f " << f;
          }
        }
      }
    }
  }
}

}  // namespace
