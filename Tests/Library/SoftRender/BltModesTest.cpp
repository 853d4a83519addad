// Copy mode and alpha mode of the one-to-one image blit: the hand-computed
// pixel values, the parameter's special values, and a sweep of every variant
// against a model written from the closed-form weighted sums.
#include <array>

#include "BltFixture.h"

namespace {

using namespace blttest;
using testsupport::GuardedSoftImage;
using testsupport::ReadSoftPixel;
using testsupport::SoftImage;

enum class Kind { Plain, Palette, Alpha };

SoftImageLayout LayoutOf(std::int32_t format, Kind kind, std::uint32_t key = 0) {
  return {format, kind == Kind::Palette ? 1 : 0, kind == Kind::Alpha ? 1 : 0, key};
}

// ---------------------------------------------------------------------------
// Single pixels with values worked out by hand.

// A 32-bit grey of value v with a fourth byte.
constexpr std::uint32_t Grey(std::uint32_t v, std::uint32_t fourth = 0) { return fourth << 24 | v * 0x010101u; }
constexpr std::uint32_t Red16(std::uint32_t r) { return r << 11; }
constexpr std::uint32_t Green16(std::uint32_t g) { return g << 5; }
// A 16-bit alpha pixel: the word in bytes 0-1, alpha in byte 2.
constexpr std::uint32_t Alpha16(std::uint32_t word, std::uint32_t a) { return a << 16 | word; }

struct PixelCase {
  const char* what;
  std::int32_t format;
  Kind kind;
  std::int32_t flag;
  std::uint32_t tint;
  std::int32_t factor;  // -1: no blend image
  std::int32_t mode, p;
  std::uint32_t src, dest, expected;
};

constexpr std::uint32_t kNoTint = MEMIMG_NO_TINT;

const PixelCase kPixelCases[] = {
    // Copy mode: factor mix.
    {"factor 128, 255 over 0", k32, Kind::Plain, 0, kNoTint, 128, 0, 0, Grey(255), Grey(0, 0x5A), Grey(127, 0x5A)},
    {"factor 128, 0 over 255", k32, Kind::Plain, 0, kNoTint, 128, 0, 0, Grey(0), Grey(255), Grey(127)},
    {"factor 255, 255 over 0", k32, Kind::Plain, 0, kNoTint, 255, 0, 0, Grey(255), Grey(0), Grey(254)},
    {"factor 0 leaves the destination", k32, Kind::Plain, 0, kNoTint, 0, 0, 0, Grey(255), Grey(9, 1), Grey(9, 1)},
    // Copy mode: alpha mix (flag on, alpha 1-254).
    {"alpha 128, 255 over 0", k32, Kind::Alpha, 1, kNoTint, -1, 0, 0, Grey(255, 128), Grey(0, 7), Grey(127, 7)},
    {"alpha 128, 0 over 255", k32, Kind::Alpha, 1, kNoTint, -1, 0, 0, Grey(0, 128), Grey(255), Grey(127)},
    {"alpha 1, 255 over 0", k32, Kind::Alpha, 1, kNoTint, -1, 0, 0, Grey(255, 1), Grey(0), Grey(0)},
    {"alpha 1, 0 over 255", k32, Kind::Alpha, 1, kNoTint, -1, 0, 0, Grey(0, 1), Grey(255), Grey(254)},
    {"alpha 100, 250 over 10", k32, Kind::Alpha, 1, kNoTint, -1, 0, 0, Grey(250, 100), Grey(10), Grey(103)},
    {"16-bit alpha 128, red 31 over 0", k16, Kind::Alpha, 1, kNoTint, -1, 0, 0, Alpha16(Red16(31), 128), 0,
     Red16(15)},
    {"16-bit alpha 128, red 0 over 31", k16, Kind::Alpha, 1, kNoTint, -1, 0, 0, Alpha16(0, 128), Red16(31),
     Red16(15)},
    {"16-bit alpha 128, green 63 over 0", k16, Kind::Alpha, 1, kNoTint, -1, 0, 0, Alpha16(Green16(63), 128), 0,
     Green16(31)},
    // Copy mode: factor-alpha mix.
    {"f 255 a 254, 255 over 0", k32, Kind::Alpha, 1, kNoTint, 255, 0, 0, Grey(255, 254), Grey(0), Grey(252)},
    {"f 255 a 254, 0 over 255", k32, Kind::Alpha, 1, kNoTint, 255, 0, 0, Grey(0, 254), Grey(255), Grey(2)},
    {"f 128 a 128, 255 over 0", k32, Kind::Alpha, 1, kNoTint, 128, 0, 0, Grey(255, 128), Grey(0), Grey(63)},
    {"f 128 a 128, 0 over 255", k32, Kind::Alpha, 1, kNoTint, 128, 0, 0, Grey(0, 128), Grey(255), Grey(191)},
    {"16-bit f 255 a 254, red 31 over 0", k16, Kind::Alpha, 1, kNoTint, 255, 0, 0, Alpha16(Red16(31), 254), 0,
     Red16(30)},
    // Copy mode: alpha sources with the flag on and off.
    {"flag on, alpha 0 skipped", k32, Kind::Alpha, 1, kNoTint, -1, 0, 0, Grey(200, 0), Grey(3, 4), Grey(3, 4)},
    {"flag on, alpha 255 stored whole", k32, Kind::Alpha, 1, kNoTint, -1, 0, 0, Grey(200, 255), Grey(3, 4),
     Grey(200, 255)},
    {"flag off, alpha 0 stored whole", k32, Kind::Alpha, 0, kNoTint, -1, 0, 0, Grey(200, 0), Grey(3, 4),
     Grey(200, 0)},
    {"flag off, 16-bit alpha 0 stored whole", k16, Kind::Alpha, 0, kNoTint, -1, 0, 0, Alpha16(0x1234, 0), 0xFFFF,
     0x1234},
    {"flag off with a tint mixes alpha 255: 254", k32, Kind::Alpha, 0, 0x00FFFFFF - 1, -1, 0, 0,
     0xFFFF0000u, 0, 0x00FE0000},
    {"flag on with a tint stores alpha 255 exactly", k32, Kind::Alpha, 1, 0x00FFFFFE, -1, 0, 0, 0xFFFF0000u,
     Grey(0, 9), 0x09FF0000},
    {"flag off with a blend image mixes alpha 0: nothing", k32, Kind::Alpha, 0, kNoTint, 255, 0, 0, Grey(200, 0),
     Grey(3, 4), Grey(3, 4)},
    {"keyed pixel skipped whatever its factor", k32, Kind::Plain, 1, kNoTint, 255, 0, 0, 0x00ABCDEF, Grey(1),
     Grey(1)},
    {"palette entry stored with its fourth byte", k32, Kind::Palette, 0, kNoTint, -1, 0, 0, 0x33445566, Grey(0, 9),
     0x33445566},
    {"palette entry under a tint keeps the destination's fourth byte", k32, Kind::Palette, 0, 0x00FFFFFE, -1, 0, 0,
     0x33FFFFFF, Grey(0, 9), 0x09FFFFFE},
    {"copy mode ignores p", k32, Kind::Plain, 0, kNoTint, -1, 0, 77, 0x33445566, 0, 0x33445566},

    // Alpha mode.
    {"p 128, 255 over 0", k32, Kind::Plain, 0, kNoTint, -1, 1, 128, Grey(255, 1), Grey(0, 0x5A), Grey(127, 0x5A)},
    {"p 128, 0 over 255", k32, Kind::Plain, 0, kNoTint, -1, 1, 128, Grey(0), Grey(255), Grey(127)},
    {"p 1, 255 over 200", k32, Kind::Plain, 0, kNoTint, -1, 1, 1, Grey(255), Grey(200), Grey(200)},
    {"p 1, 0 over 200", k32, Kind::Plain, 0, kNoTint, -1, 1, 1, Grey(0), Grey(200), Grey(199)},
    {"16-bit p 128, red 31 over 0", k16, Kind::Plain, 0, kNoTint, -1, 1, 128, Red16(31), 0, Red16(15)},
    {"16-bit p 128, red 0 over 31", k16, Kind::Plain, 0, kNoTint, -1, 1, 128, 0, Red16(31), Red16(16)},
    {"16-bit p 128, green 63 over 0", k16, Kind::Plain, 0, kNoTint, -1, 1, 128, Green16(63), 0, Green16(31)},
    {"f 255 p 254, 255 over 0", k32, Kind::Plain, 0, kNoTint, 255, 1, 254, Grey(255), Grey(0), Grey(252)},
    {"f 255 p 254, 0 over 1", k32, Kind::Plain, 0, kNoTint, 255, 1, 254, Grey(0), Grey(1), Grey(0)},
    {"alpha 255 flag on, 2 over 0", k32, Kind::Alpha, 1, kNoTint, -1, 1, 128, Grey(2, 255), Grey(0), Grey(1)},
    {"alpha 255 flag off, 2 over 0", k32, Kind::Alpha, 0, kNoTint, -1, 1, 128, Grey(2, 255), Grey(0), Grey(0)},
    {"16-bit alpha 255 flag on, red 0 over 31", k16, Kind::Alpha, 1, kNoTint, -1, 1, 128, Alpha16(0, 255),
     Red16(31), Red16(16)},
    {"16-bit alpha 255 flag off, red 0 over 31", k16, Kind::Alpha, 0, kNoTint, -1, 1, 128, Alpha16(0, 255),
     Red16(31), Red16(15)},
    {"p 200 a 100, 10 over 250", k32, Kind::Alpha, 1, kNoTint, -1, 1, 200, Grey(10, 100), Grey(250, 0x77),
     Grey(176, 0x77)},
    {"p 128 f 128 a 128, 255 over 0", k32, Kind::Alpha, 1, kNoTint, 128, 1, 128, Grey(255, 128), Grey(0),
     Grey(31)},
    {"tint before the mix", k32, Kind::Plain, 0, 0x00800000, -1, 1, 128, 0x00FFFFFF, 0, 0x00400000},
    {"p 255 is copy mode", k32, Kind::Alpha, 0, kNoTint, -1, 1, 255, Grey(200, 0), Grey(3, 4), Grey(200, 0)},
    {"p 0 draws nothing", k32, Kind::Plain, 0, kNoTint, -1, 1, 0, Grey(200), Grey(3, 4), Grey(3, 4)},
};

TEST_F(BltTest, HandComputedPixelsOfCopyAndAlphaMode) {
  IdentityFactors();
  for (const PixelCase& c : kPixelCases) {
    SCOPED_TRACE(c.what);
    MemImg_SetBlendMode(c.mode, c.p);
    MemImg_SetDrawBright(c.tint);
    SoftImage src(1, 1, LayoutOf(c.format, c.kind, 0x00ABCDEF), {c.kind == Kind::Palette ? 3u : c.src});
    if (c.kind == Kind::Palette) MemImg_Store32(src->shared->palette + 4 * 3, c.src);
    SoftImage blend(1, 1, {2}, {static_cast<std::uint32_t>(c.factor < 0 ? 0 : c.factor)});
    SoftImage dst(1, 1, {c.format}, {c.dest});
    MemImg_DrawImage(dst.get(), src.get(), 0, 0, c.flag, c.factor < 0 ? nullptr : blend.get());
    EXPECT_EQ(ReadSoftPixel(*dst, 0, 0), c.expected) << std::hex << "got 0x" << ReadSoftPixel(*dst, 0, 0);
  }
}

// ---------------------------------------------------------------------------
// The model: each pixel in the closed form floor((d (2^n - K) + c K) / 2^n).

struct Settings {
  std::int32_t format;
  Kind kind;
  bool tint;
  bool blend;
  std::int32_t flag;
  std::int32_t mode, p;
};

constexpr std::uint32_t kTint = 0x00C8FE40;  // red 200, green 254, blue 64

std::array<std::int64_t, 3> Fields(std::int32_t format, std::uint32_t v) {
  if (format == k32) return {(v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF};
  return {(v >> 11) & 0x1F, (v >> 5) & 0x3F, v & 0x1F};
}

std::uint32_t Pack(std::int32_t format, const std::array<std::int64_t, 3>& f, std::uint32_t dest) {
  if (format == k32) return (dest & 0xFF000000u) | static_cast<std::uint32_t>(f[0] << 16 | f[1] << 8 | f[2]);
  return static_cast<std::uint32_t>(f[0] << 11 | f[1] << 5 | f[2]);
}

std::uint32_t Weighted(std::int32_t format, const std::array<std::int64_t, 3>& c, std::uint32_t dest, std::int64_t k,
                       int n) {
  std::array<std::int64_t, 3> d = Fields(format, dest);
  for (int i = 0; i < 3; ++i) d[i] = (d[i] * ((std::int64_t{1} << n) - k) + c[i] * k) >> n;
  return Pack(format, d, dest);
}

// raw: the source pixel (index of a palette source); color: its colour.
std::uint32_t ModelPixel(const Settings& s, std::uint32_t key, std::uint32_t raw, std::uint32_t color,
                         std::int64_t f, std::uint32_t dest) {
  const bool alpha = s.kind == Kind::Alpha;
  const std::int64_t a = alpha ? (s.format == k32 ? raw >> 24 : (raw >> 16) & 0xFF) : 255;
  std::array<std::int64_t, 3> c = Fields(s.format, color);
  if (s.tint) {
    const std::int64_t t[3] = {200, 254, 64};
    for (int i = 0; i < 3; ++i) c[i] = t[i] * c[i] / 255;
  }
  // Skip, whole (opaque) or partial.
  bool partial = false;
  if (!alpha) {
    if (s.flag != 0 && raw == key) return dest;
  } else if (s.flag != 0) {
    if (a == 0) return dest;
    partial = a != 255;
  } else {
    partial = !(s.mode == 0 || s.p == 255) || s.tint || s.blend;
  }
  if (s.mode == 1 && s.p == 0) return dest;
  if (s.mode == 0 || s.p == 255) {
    if (partial) return s.blend ? Weighted(s.format, c, dest, f * a, 16) : Weighted(s.format, c, dest, a, 8);
    if (s.blend) return Weighted(s.format, c, dest, f, 8);
    if (s.tint) return Pack(s.format, c, dest);
    return s.format == k32 ? color : color & 0xFFFF;
  }
  const std::int64_t p = s.p;
  if (partial) return s.blend ? Weighted(s.format, c, dest, p * f * a, 24) : Weighted(s.format, c, dest, p * a, 16);
  if (s.blend) return Weighted(s.format, c, dest, p * f, 16);
  if (s.format == k32) return Weighted(s.format, c, dest, p, 8);
  std::array<std::int64_t, 3> d = Fields(s.format, dest);
  for (int i = 0; i < 3; ++i) d[i] += p * (c[i] - d[i]) / 255;  // truncates toward zero
  return Pack(s.format, d, dest);
}

// Draws a 9 x 7 random source at (-2, 1) into a guarded 8 x 8 destination
// whose draw area stops one column and one line short of its edges, and
// checks every pixel against the model and every byte outside the drawn
// rectangle.
void CheckAgainstModel(const Settings& s, std::mt19937& rng) {
  SCOPED_TRACE(::testing::Message() << "format " << s.format << " kind " << static_cast<int>(s.kind) << " tint "
                                    << s.tint << " blend " << s.blend << " flag " << s.flag << " mode " << s.mode
                                    << " p " << s.p);
  const std::uint32_t key = s.kind == Kind::Palette ? 9 : (s.format == k32 ? 0x01ABCDEF : 0xABCD);
  const SoftImageLayout layout = LayoutOf(s.format, s.kind, key);
  const std::vector<std::uint32_t> pixels = RandomSourcePixels(rng, 9 * 7, layout);
  SoftImage src(9, 7, layout, pixels);
  if (s.kind == Kind::Palette) RandomPalette(rng, *src);
  const std::vector<std::uint32_t> bytes = RandomValues(rng, 9 * 7, 0xFF);
  SoftImage blend(9, 7, {2}, bytes);
  GuardedSoftImage dst(8, 8, {s.format});
  const std::vector<std::uint32_t> before = RandomValues(rng, 64, s.format == k32 ? 0xFFFFFFFF : 0xFFFF);
  FillPixels(*dst, before);
  dst.Arm();

  MemImg_SetBlendMode(s.mode, s.p);
  MemImg_SetDrawBright(s.tint ? kTint : MEMIMG_NO_TINT);
  MemImg_DrawImage(dst.get(), src.get(), -2, 1, s.flag, s.blend ? blend.get() : nullptr);

  EXPECT_TRUE(dst.VerifyOnlyInside({0, 1, 7, 7}));
  for (std::int32_t y = 1; y < 7; ++y) {
    for (std::int32_t x = 0; x < 7; ++x) {
      const std::size_t si = static_cast<std::size_t>((y - 1) * 9 + x + 2);
      const std::uint32_t raw = pixels[si];
      std::uint32_t color = raw;
      if (s.kind == Kind::Palette) {
        const std::uint8_t* entry = src->shared->palette + raw * (s.format == k32 ? 4 : 2);
        color = s.format == k32 ? MemImg_Load32(entry) : MemImg_Load16(entry);
      }
      const std::int64_t f = MemImgRenderState.blendGraphFactors[bytes[si]];
      const std::uint32_t want = ModelPixel(s, key, raw, color, f, before[static_cast<std::size_t>(y * 8 + x)]);
      const std::uint32_t got = ReadSoftPixel(*dst, x, y);
      if (got != want) {
        ADD_FAILURE() << "pixel (" << x << ", " << y << ") source 0x" << std::hex << raw << " dest 0x"
                      << before[static_cast<std::size_t>(y * 8 + x)] << std::dec << " factor " << f << ": got 0x"
                      << std::hex << got << ", want 0x" << want;
        return;
      }
    }
  }
}

TEST_F(BltTest, EveryVariantOfCopyAndAlphaModeMatchesTheModel) {
  std::mt19937 rng(1401);
  for (int i = 0; i < 256; ++i) MemImgRenderState.blendGraphFactors[i] = static_cast<std::uint8_t>(rng());
  MemImgRenderState.blendGraphFactors[0] = 0;
  MemImgRenderState.blendGraphFactors[255] = 255;
  SetArea(0, 0, 7, 7);
  struct ModeP {
    std::int32_t mode, p;
  };
  for (const std::int32_t format : {k16, k32}) {
    for (const Kind kind : {Kind::Plain, Kind::Palette, Kind::Alpha}) {
      for (const bool tint : {false, true}) {
        for (const bool blend : {false, true}) {
          for (const std::int32_t flag : {0, 1}) {
            for (const ModeP m : {ModeP{0, 0}, ModeP{0, 200}, ModeP{1, 1}, ModeP{1, 128}, ModeP{1, 254}}) {
              CheckAgainstModel({format, kind, tint, blend, flag, m.mode, m.p}, rng);
            }
          }
        }
      }
    }
  }
}

// ---------------------------------------------------------------------------
// The parameter's special values, on the run-code path and both per-pixel
// loops of every variant.

TEST_F(BltTest, AlphaModeAt255EqualsCopyModeAndAt0ChangesNothing) {
  std::mt19937 rng(255);
  for (int i = 0; i < 256; ++i) MemImgRenderState.blendGraphFactors[i] = static_cast<std::uint8_t>(rng());
  for (const std::int32_t format : {k16, k32}) {
    for (const Kind kind : {Kind::Plain, Kind::Palette, Kind::Alpha}) {
      const SoftImageLayout layout = LayoutOf(format, kind, kind == Kind::Palette ? 9 : 0x1234);
      RunImage src(70, 3, layout);
      ASSERT_TRUE(src.ok());
      FillPixels(*src, RandomSourcePixels(rng, 70 * 3, layout));
      if (kind == Kind::Palette) RandomPalette(rng, *src);
      src.BuildRuns();
      SoftImage blend(70, 3, {2}, RandomValues(rng, 70 * 3, 0xFF));
      const std::vector<std::uint32_t> background = RandomValues(rng, 70 * 3, format == k32 ? 0xFFFFFFFF : 0xFFFF);
      for (const std::uint32_t tint : {MEMIMG_NO_TINT, kTint}) {
        for (const bool withBlend : {false, true}) {
          for (const std::int32_t flag : {0, 1, 2}) {
            SCOPED_TRACE(::testing::Message() << "format " << format << " kind " << static_cast<int>(kind)
                                              << " tint " << std::hex << tint << std::dec << " blend " << withBlend
                                              << " flag " << flag);
            MemImg_SetDrawBright(tint);
            const MEMIMG* b = withBlend ? blend.get() : nullptr;
            SoftImage byCopy(70, 3, {format}, background);
            SoftImage byCopyOtherP(70, 3, {format}, background);
            SoftImage byAlpha255(70, 3, {format}, background);
            GuardedSoftImage byAlpha0(70, 3, {format});
            FillPixels(*byAlpha0, background);
            byAlpha0.Arm();
            MemImg_SetBlendMode(MEMIMG_BLEND_COPY, 0);
            MemImg_DrawImage(byCopy.get(), src.get(), 0, 0, flag, b);
            MemImg_SetBlendMode(MEMIMG_BLEND_COPY, 128);
            MemImg_DrawImage(byCopyOtherP.get(), src.get(), 0, 0, flag, b);
            MemImg_SetBlendMode(MEMIMG_BLEND_ALPHA, 255);
            MemImg_DrawImage(byAlpha255.get(), src.get(), 0, 0, flag, b);
            MemImg_SetBlendMode(MEMIMG_BLEND_ALPHA, 0);
            MemImg_DrawImage(byAlpha0.get(), src.get(), 0, 0, flag, b);
            EXPECT_TRUE(testsupport::SoftImagesEqual(*byAlpha255, *byCopy));
            EXPECT_TRUE(testsupport::SoftImagesEqual(*byCopyOtherP, *byCopy));
            EXPECT_TRUE(byAlpha0.VerifyUnchanged());
          }
        }
      }
    }
  }
}

}  // namespace
