// The stretched image blit: the mapping of destination pixel centres to
// source pixels (enlarged, reduced, mirrored, clipped), the hand-over to the
// one-to-one blit, refused calls, guard bands, the blend image's stepping,
// and every variant of every blend mode against the per-channel model.
#include <algorithm>
#include <climits>

#include "BltModel.h"
#include "DxMemImgBltVector.h"
#include "DxMemImgTriangle.h"

namespace {

using namespace blttest;
using testsupport::GuardedSoftImage;
using testsupport::SoftImagesEqual;
using testsupport::SoftPixelsEqual;
using testsupport::WriteSoftPixel;

// A source w x h whose pixel (i, j) is 0x01000000 | j << 8 | i.
std::vector<std::uint32_t> Coordinates(std::int32_t w, std::int32_t h) {
  std::vector<std::uint32_t> out;
  for (std::int32_t j = 0; j < h; ++j) {
    for (std::int32_t i = 0; i < w; ++i) out.push_back(0x01000000u | static_cast<std::uint32_t>(j << 8 | i));
  }
  return out;
}

// Source column of destination offset dx in an unclipped side of `side`
// pixels, from the closed form: the column under the point 1/512 pixel past
// the pixel's centre, right of it on the screen also where the side is
// mirrored (there the unmirrored offset side - 1 - dx, read 1/512 back).
std::int32_t ClosedForm(std::int32_t dx, std::int32_t side, std::int32_t sourceSide, bool mirrored) {
  const __int128 from = mirrored ? __int128{side} - 1 - dx : __int128{dx};
  return static_cast<std::int32_t>((512 * from + 256 + (mirrored ? -1 : 1)) * sourceSide / (512 * __int128{side}));
}

TEST_F(BltTest, StretchMapsColumnsByTheWorkedExamples) {
  struct Case {
    const char* what;
    std::int32_t sourceWidth;
    MemImgRect rect;
    std::vector<std::int32_t> columns;  // source column shown at destination columns 0, 1, ...
  };
  const Case cases[] = {
      {"4 into 8", 4, {0, 0, 8, 1}, {0, 0, 1, 1, 2, 2, 3, 3}},
      {"4 into 8, reversed corners", 4, {8, 0, 0, 1}, {3, 3, 2, 2, 1, 1, 0, 0}},
      // Centres 0.3, 0.9, 1.5, 2.1 and 2.7 source pixels in; 1.67, 5 and 8.33.
      {"3 into 5", 3, {0, 0, 5, 1}, {0, 0, 1, 2, 2}},
      {"10 into 3", 10, {0, 0, 3, 1}, {1, 5, 8}},
      {"4 into {-3, 5} clipped at 0", 4, {-3, 0, 5, 1}, {1, 2, 2, 3, 3}},
      {"4 into {5, -3} clipped at 0", 4, {5, 0, -3, 1}, {2, 1, 1, 0, 0}},
      {"4 into 4 mirrored", 4, {4, 0, 0, 1}, {3, 2, 1, 0}},
      // Source column 1 starts 40000 pixels into the side, at destination
      // column 2.
      {"2 into 80000, cut near its middle", 2, {-39998, 0, 40002, 1}, {0, 0, 1, 1}},
      {"2 into 80000 mirrored", 2, {40002, 0, -39998, 1}, {1, 1, 0, 0}},
      // Wide sources: 65,537 into 2 reads columns (k + 0.5 + 1/512) * 65537
      // / 2, cut; 70,000 into 3 (k + 0.5 + 1/512) * 70000 / 3, and mirrored
      // (2 - k + 0.5 - 1/512) * 70000 / 3, a point 1/512 pixel right of
      // each centre on the screen either way: 1/512 pixel spans some 46
      // source columns here, 64 at 65,537 into 2.
      {"65537 into 2", 65537, {0, 0, 2, 1}, {16448, 49216}},
      {"70000 into 3", 70000, {0, 0, 3, 1}, {11712, 35045, 58378}},
      {"70000 into 3 mirrored", 70000, {3, 0, 0, 1}, {58287, 34954, 11621}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SoftImage src(c.sourceWidth, 1, {k32}, Coordinates(c.sourceWidth, 1));
    const auto n = static_cast<std::int32_t>(c.columns.size());
    GuardedSoftImage dst(n + 2, 1, {k32}, 0x40);
    SetArea(0, 0, n, 1);
    MemImg_DrawStretched(dst.get(), src.get(), &c.rect, 0, nullptr);
    std::vector<std::uint32_t> want;
    for (const std::int32_t column : c.columns) want.push_back(0x01000000u | static_cast<std::uint32_t>(column));
    want.push_back(0x40);
    want.push_back(0x40);
    EXPECT_TRUE(SoftPixelsEqual(*dst, want));
    EXPECT_TRUE(dst.VerifyOnlyInside({0, 0, n, 1}));
  }
}

// Rectangles of every kind on both axes: every destination pixel shows the
// source pixel of the closed form, whatever part of the rectangle the draw
// area clips away, and nothing outside the clipped rectangle changes.
TEST_F(BltTest, StretchFollowsTheClosedFormOnBothAxesUnderClipping) {
  struct Case {
    std::int32_t sw, sh;
    MemImgRect rect;
    MemImgRect area;
  };
  const Case cases[] = {
      {5, 3, {1, 2, 14, 9}, {0, 0, 20, 12}},        // enlarged
      {7, 9, {2, 1, 5, 4}, {0, 0, 20, 12}},         // reduced
      {5, 3, {14, 9, 1, 2}, {0, 0, 20, 12}},        // enlarged, both axes mirrored
      {7, 9, {5, 1, 2, 11}, {0, 0, 20, 12}},        // reduced in x and mirrored, enlarged in y
      {3, 4, {-7, -5, 17, 13}, {2, 3, 15, 10}},     // clipped on every side
      {3, 4, {17, 13, -7, -5}, {2, 3, 15, 10}},     // and mirrored
      {6, 6, {3, 2, 9, 8}, {0, 0, 5, 5}},           // source size but clipped: hand-over
      {6, 6, {9, 2, 3, 8}, {4, 3, 20, 12}},         // source size, mirrored, clipped
      {1, 1, {0, 0, 20, 12}, {0, 0, 20, 12}},       // one pixel everywhere
      {40, 30, {0, 0, 1, 1}, {0, 0, 20, 12}},       // down to one pixel
      // Sides of 32,768 pixels and more, whose 16.16 values pass 2^31.
      {3, 4, {-40000, -33000, 40000, 33013}, {2, 3, 15, 10}},
      {5, 3, {60000, 9, -60000, -70000}, {0, 0, 20, 12}},  // mirrored
      {2, 2, {-1000000000, 5, 1000000000, 6}, {0, 0, 20, 12}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.sw << "x" << c.sh << " into {" << c.rect.left << ", " << c.rect.top
                                      << ", " << c.rect.right << ", " << c.rect.bottom << "}");
    SoftImage src(c.sw, c.sh, {k32}, Coordinates(c.sw, c.sh));
    GuardedSoftImage dst(20, 12, {k32}, 0x40);
    SetArea(c.area.left, c.area.top, c.area.right, c.area.bottom);
    MemImg_DrawStretched(dst.get(), src.get(), &c.rect, 0, nullptr);
    const std::int32_t left = std::min(c.rect.left, c.rect.right), right = std::max(c.rect.left, c.rect.right);
    const std::int32_t top = std::min(c.rect.top, c.rect.bottom), bottom = std::max(c.rect.top, c.rect.bottom);
    const MemImgRect drawn{std::max(left, c.area.left), std::max(top, c.area.top), std::min(right, c.area.right),
                           std::min(bottom, c.area.bottom)};
    EXPECT_TRUE(dst.VerifyOnlyInside(drawn));
    for (std::int32_t y = drawn.top; y < drawn.bottom; ++y) {
      for (std::int32_t x = drawn.left; x < drawn.right; ++x) {
        const std::int32_t i = ClosedForm(x - left, right - left, c.sw, c.rect.right < c.rect.left);
        const std::int32_t j = ClosedForm(y - top, bottom - top, c.sh, c.rect.bottom < c.rect.top);
        ASSERT_EQ(ReadSoftPixel(*dst, x, y), 0x01000000u | static_cast<std::uint32_t>(j << 8 | i))
            << "at " << x << ", " << y;
      }
    }
  }
}

TEST_F(BltTest, StretchRefusesWhatItCannotDraw) {
  struct Case {
    const char* what;
    MemImgRect rect;
    std::int32_t sw, sh;
    SoftImageLayout dst;
    std::int32_t mode;
    bool draws;
  };
  const Case cases[] = {
      {"control: an enlargement draws", {0, 0, 6, 4}, 3, 2, {k32}, 0, true},
      {"control: a side of 32767 draws its clipped part", {-32760, 0, 7, 4}, 3, 2, {k32}, 0, true},
      {"control: a side of 32768 as well", {-32761, 0, 7, 4}, 3, 2, {k32}, 0, true},
      {"control: a side spanning the whole int range as well", {INT_MIN, 0, INT_MAX, 4}, 3, 2, {k32}, 0, true},
      {"x1 = x2", {2, 0, 2, 4}, 3, 2, {k32}, 0, false},
      {"y1 = y2", {0, 3, 6, 3}, 3, 2, {k32}, 0, false},
      {"wholly right of the draw area", {6, 0, 12, 4}, 3, 2, {k32}, 0, false},
      {"wholly above the draw area", {0, -9, 6, 0}, 3, 2, {k32}, 0, false},
      {"a source of width 0", {0, 0, 6, 4}, 0, 2, {k32}, 0, false},
      {"a source of height 0", {0, 0, 6, 4}, 3, 0, {k32}, 0, false},
      {"formats differ", {0, 0, 6, 4}, 3, 2, {k16}, 0, false},
      {"palette destination", {0, 0, 6, 4}, 3, 2, {k32, 1}, 0, false},
      {"alpha destination", {0, 0, 6, 4}, 3, 2, {k32, 0, 1}, 0, false},
      {"mode 5", {0, 0, 6, 4}, 3, 2, {k32}, 5, false},
      {"mode 9", {0, 0, 6, 4}, 3, 2, {k32}, 9, false},
      {"mode 12", {0, 0, 6, 4}, 3, 2, {k32}, 12, false},
      {"mode -1", {0, 0, 6, 4}, 3, 2, {k32}, -1, false},
      {"alpha mode at p 0", {0, 0, 6, 4}, 3, 2, {k32}, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetArea(0, 0, 6, 4);
    MemImg_SetBlendMode(c.mode, 0);
    // A 3 x 2 image whose record claims the case's size.
    SoftImage src(3, 2, {k32}, std::vector<std::uint32_t>(6, 0x00123456));
    src->width = c.sw;
    src->height = c.sh;
    GuardedSoftImage dst(6, 4, c.dst, 0x40);
    MemImg_DrawStretched(dst.get(), src.get(), &c.rect, 0, nullptr);
    if (c.draws) {
      EXPECT_EQ(ReadSoftPixel(*dst, 5, 3), 0x00123456u);
      EXPECT_TRUE(dst.VerifyGuard());
    } else {
      EXPECT_TRUE(dst.VerifyUnchanged());
    }
    src->width = 3;
    src->height = 2;
  }
}

// A rectangle of the source's size that is not mirrored is the one-to-one
// blit, run-code path included; mirrored on one axis it is the source
// mirrored pixel for pixel.
TEST_F(BltTest, StretchAtTheSourceSizeHandsOverOrMirrors) {
  std::mt19937 rng(1101);
  for (int i = 0; i < 256; ++i) MemImgRenderState.blendGraphFactors[i] = static_cast<std::uint8_t>(rng());
  const SoftImageLayout layouts[] = {{k16, 0, 1, 0}, {k32, 0, 0, 0x00ABCDEF}, {k32, 1, 0, 9}};
  for (const SoftImageLayout& layout : layouts) {
    RunImage src(70, 3, layout);
    ASSERT_TRUE(src.ok());
    const std::vector<std::uint32_t> pixels = RandomSourcePixels(rng, 70 * 3, layout);
    FillPixels(*src, pixels);
    if (layout.usePalette) RandomPalette(rng, *src);
    // A run table that claims every pixel is drawn whole: only the
    // run-code path draws the keyed and alpha-0 pixels.
    std::uint8_t* codes = src.get()->shared->runTable;
    for (int line = 0; line < 3; ++line) {
      *codes++ = 64 + 63;
      *codes++ = 64 + 5;
      *codes++ = MEMIMG_RUN_END;
    }
    src.get()->shared->runTableValid = 1;
    const std::vector<std::uint32_t> background = RandomValues(rng, 72 * 5, layout.format == k32 ? ~0u : 0xFFFF);
    for (const std::int32_t mode : {0, 2, 11}) {
      SCOPED_TRACE(::testing::Message() << "format " << layout.format << " palette " << layout.usePalette
                                        << " mode " << mode);
      MemImg_SetBlendMode(mode, 200);
      SoftImage byImage(72, 5, {layout.format}, background);
      SoftImage byStretch(72, 5, {layout.format}, background);
      MemImg_DrawImage(byImage.get(), src.get(), 1, 1, 1, nullptr);
      const MemImgRect rect{1, 1, 71, 4};
      MemImg_DrawStretched(byStretch.get(), src.get(), &rect, 1, nullptr);
      EXPECT_TRUE(SoftImagesEqual(*byStretch, *byImage));
    }
    // Mirrored left to right it equals the one-to-one blit of the mirrored
    // pixels (flag on: with it off, an alpha source is stored whole by the
    // one-to-one blit but mixed by the stretched one).
    MemImg_SetBlendMode(MEMIMG_BLEND_COPY, 0);
    std::vector<std::uint32_t> mirrored(pixels.size());
    for (std::size_t y = 0; y < 3; ++y) {
      for (std::size_t x = 0; x < 70; ++x) mirrored[y * 70 + x] = pixels[y * 70 + 69 - x];
    }
    SoftImage flipped(70, 3, layout, mirrored);
    if (layout.usePalette) std::copy_n(src.get()->shared->palette, 1024, flipped->shared->palette);
    SoftImage byMirror(72, 5, {layout.format}, background);
    SoftImage byFlipped(72, 5, {layout.format}, background);
    const MemImgRect reversed{71, 1, 1, 4};
    MemImg_DrawStretched(byMirror.get(), src.get(), &reversed, 1, nullptr);
    MemImg_DrawImage(byFlipped.get(), flipped.get(), 1, 1, 1, nullptr);
    EXPECT_TRUE(SoftImagesEqual(*byMirror, *byFlipped));
  }
}

TEST_F(BltTest, StretchReadsTheBlendImageAtTheSourcePixelMirroredWithIt) {
  // Blend byte of source (i, j) is 40 j + 10 i + 5; with factor = byte,
  // white over black gives byte - 1.
  IdentityFactors();
  std::vector<std::uint32_t> bytes;
  for (std::int32_t j = 0; j < 2; ++j) {
    for (std::int32_t i = 0; i < 3; ++i) bytes.push_back(static_cast<std::uint32_t>(40 * j + 10 * i + 5));
  }
  SoftImage blend(3, 2, {2}, bytes);
  SoftImage white(3, 2, {k32}, std::vector<std::uint32_t>(6, 0x00FFFFFF));
  for (const bool mirror : {false, true}) {
    SCOPED_TRACE(mirror ? "mirrored in both axes" : "not mirrored");
    SoftImage dst(6, 4, {k32}, std::vector<std::uint32_t>(24, 0));
    const MemImgRect rect = mirror ? MemImgRect{6, 4, 0, 0} : MemImgRect{0, 0, 6, 4};
    MemImg_DrawStretched(dst.get(), white.get(), &rect, 0, blend.get());
    for (std::int32_t y = 0; y < 4; ++y) {
      for (std::int32_t x = 0; x < 6; ++x) {
        const std::int32_t i = mirror ? 2 - x / 2 : x / 2;
        const std::int32_t j = mirror ? 1 - y / 2 : y / 2;
        ASSERT_EQ(ReadSoftPixel(*dst, x, y), static_cast<std::uint32_t>(40 * j + 10 * i + 4) * 0x010101u)
            << x << "," << y;
      }
    }
  }
}

TEST_F(BltTest, StretchKeysEachSourcePixelOnceForAllItCovers) {
  // Keyed pixels and alpha-0 pixels leave all three destination pixels they
  // cover unchanged; a 16-bit alpha source steps 4 bytes per source pixel.
  SoftImage keyed(2, 1, {k32, 0, 0, 0x00ABCDEF}, {0x00ABCDEF, 0x00010203});
  SoftImage dst32(6, 1, {k32}, std::vector<std::uint32_t>(6, 0x40));
  const MemImgRect rect{0, 0, 6, 1};
  MemImg_DrawStretched(dst32.get(), keyed.get(), &rect, 1, nullptr);
  EXPECT_TRUE(SoftPixelsEqual(*dst32, {0x40, 0x40, 0x40, 0x00010203, 0x00010203, 0x00010203}));

  SoftImage alpha16(3, 1, {k16, 0, 1}, {Alpha16(0x1111, 0), Alpha16(0x2222, 255), Alpha16(0x3333, 0)});
  SoftImage dst16(6, 1, {k16}, std::vector<std::uint32_t>(6, 0x40));
  MemImg_DrawStretched(dst16.get(), alpha16.get(), &rect, 1, nullptr);
  EXPECT_TRUE(SoftPixelsEqual(*dst16, {0x40, 0x40, 0x2222, 0x2222, 0x40, 0x40}));
}

// Every variant of every mode, through random enlargements, reductions and
// mirrors clipped by the draw area, against the model at the closed-form
// source pixel of each destination pixel.
struct ModeP {
  std::int32_t mode, p;
};

void CheckStretchAgainstModel(const Settings& s, const MemImgRect& rect, std::mt19937& rng) {
  SCOPED_TRACE(::testing::Message() << "format " << s.format << " kind " << static_cast<int>(s.kind) << " tint "
                                    << s.tint << " blend " << s.blend << " flag " << s.flag << " mode " << s.mode
                                    << " p " << s.p << " rect {" << rect.left << ", " << rect.top << ", "
                                    << rect.right << ", " << rect.bottom << "}");
  constexpr std::int32_t sw = 5, sh = 4;
  const std::uint32_t key = s.kind == Kind::Palette ? 9 : (s.format == k32 ? 0x01ABCDEF : 0xABCD);
  const SoftImageLayout layout = LayoutOf(s.format, s.kind, key);
  const std::vector<std::uint32_t> pixels = RandomSourcePixels(rng, sw * sh, layout);
  SoftImage src(sw, sh, layout, pixels);
  if (s.kind == Kind::Palette) RandomPalette(rng, *src);
  const std::vector<std::uint32_t> bytes = RandomValues(rng, sw * sh, 0xFF);
  SoftImage blend(sw, sh, {2}, bytes);
  GuardedSoftImage dst(12, 10, {s.format});
  const std::vector<std::uint32_t> before = RandomValues(rng, 120, s.format == k32 ? 0xFFFFFFFF : 0xFFFF);
  FillPixels(*dst, before);
  dst.Arm();

  MemImg_SetBlendMode(s.mode, s.p);
  MemImg_SetDrawBright(s.tint ? kTint : MEMIMG_NO_TINT);
  MemImg_DrawStretched(dst.get(), src.get(), &rect, s.flag, s.blend ? blend.get() : nullptr);

  const MemImgRect area = MemImgRenderState.drawArea;
  const std::int32_t left = std::min(rect.left, rect.right), right = std::max(rect.left, rect.right);
  const std::int32_t top = std::min(rect.top, rect.bottom), bottom = std::max(rect.top, rect.bottom);
  const MemImgRect drawn{std::max(left, area.left), std::max(top, area.top), std::min(right, area.right),
                         std::min(bottom, area.bottom)};
  EXPECT_TRUE(dst.VerifyOnlyInside(drawn));
  for (std::int32_t y = drawn.top; y < drawn.bottom; ++y) {
    for (std::int32_t x = drawn.left; x < drawn.right; ++x) {
      const std::int32_t i = ClosedForm(x - left, right - left, sw, rect.right < rect.left);
      const std::int32_t j = ClosedForm(y - top, bottom - top, sh, rect.bottom < rect.top);
      const std::size_t si = static_cast<std::size_t>(j * sw + i);
      const std::uint32_t raw = pixels[si];
      const std::int64_t f = MemImgRenderState.blendGraphFactors[bytes[si]];
      const std::uint32_t old = before[static_cast<std::size_t>(y * 12 + x)];
      const std::uint32_t want = ModelPixel(s, key, raw, ColorOf(*src, raw), f, old);
      const std::uint32_t got = ReadSoftPixel(*dst, x, y);
      if (got != want) {
        ADD_FAILURE() << "pixel (" << x << ", " << y << ") source 0x" << std::hex << raw << " dest 0x" << old
                      << std::dec << " factor " << f << ": got 0x" << std::hex << got << ", want 0x" << want;
        return;
      }
    }
  }
}

TEST_F(BltTest, EveryVariantOfEveryModeStretchedMatchesTheModel) {
  std::mt19937 rng(1110);
  for (int i = 0; i < 256; ++i) MemImgRenderState.blendGraphFactors[i] = static_cast<std::uint8_t>(rng());
  MemImgRenderState.blendGraphFactors[0] = 0;
  MemImgRenderState.blendGraphFactors[255] = 255;
  SetArea(1, 1, 11, 9);
  const MemImgRect rects[] = {{0, 0, 11, 9}, {12, 10, 2, 1}, {3, 8, 6, 5}, {-2, 2, 9, 6}};
  const ModeP modes[] = {{0, 0},  {1, 100}, {1, 255},  {2, 255},  {2, 90},   {2, 0},  {3, 255},
                         {3, 0},  {4, 0},   {10, 0},   {10, 255}, {11, 140}, {11, 0}, {11, 255}};
  for (const std::int32_t format : {k16, k32}) {
    for (const Kind kind : {Kind::Plain, Kind::Palette, Kind::Alpha}) {
      for (const bool tint : {false, true}) {
        for (const bool blend : {false, true}) {
          for (const std::int32_t flag : {0, 1}) {
            for (std::size_t m = 0; m < std::size(modes); ++m) {
              const Settings s{format, kind, tint, blend, flag, modes[m].mode, modes[m].p, true};
              CheckStretchAgainstModel(s, rects[(m + static_cast<std::size_t>(flag)) % std::size(rects)], rng);
            }
          }
        }
      }
    }
  }
}

}  // namespace

// The stretch between fine corners (1/256 pixel, 0 the centre of pixel 0)
// shows at each pixel whose centre it covers the texel under the point
// 1/512 pixel past the centre, (512 p + 1 - 2 from) side / (2 (to - from))
// cut down and held to the source, read on the centre's side of a border
// across and past it down; keyed texels leave their pixel. Worked by hand
// first, then random corners and sizes through every vector width, the
// runs of eight gathered texels and the pixels after them alike.
TEST_F(BltTest, AFineStretchShowsTheTexelUnderEachPixelAtEveryVectorWidth) {
  struct Hand {
    MemImgFineCorner from, to;
    std::int32_t sourceWidth;
    std::vector<std::int32_t> columns;  // from pixel 0 on
  };
  // 2 texels over 4 pixels from pixel 0's centre: numerators 1024 p + 1
  // over 2048. 4 over 5: 2048 p + 3 over 2560, so 0, 0, 1, 2, 3. Reversed,
  // 4 over 5 from 1280 down to 0: (512 p + 1 - 2560) 4 - 1 over -2560.
  const Hand hands[] = {
      {{0, 0}, {1024, 256}, 2, {0, 0, 1, 1}},
      {{0, 0}, {1280, 256}, 4, {0, 0, 1, 2, 3}},
      {{1280, 0}, {0, 256}, 4, {3, 3, 2, 1, 0}},
  };
  for (const Hand& h : hands) {
    SoftImage src(h.sourceWidth, 1, {k32}, Coordinates(h.sourceWidth, 1));
    const auto n = static_cast<std::int32_t>(h.columns.size());
    GuardedSoftImage dst(n + 1, 1, {k32}, 0x40);
    ASSERT_TRUE(MemImg_DrawStretchedFine(dst.get(), src.get(), h.from, h.to, 0, nullptr));
    std::vector<std::uint32_t> want;
    for (const std::int32_t column : h.columns) want.push_back(0x01000000u | static_cast<std::uint32_t>(column));
    want.push_back(0x40);
    EXPECT_TRUE(SoftPixelsEqual(*dst, want)) << h.sourceWidth << " over " << n;
  }

  std::mt19937 rng(5150);
  const auto range = [&](std::int32_t lo, std::int32_t hi) {
    return lo + static_cast<std::int32_t>(rng() % static_cast<std::uint32_t>(hi - lo + 1));
  };
  const auto floorDivide = [](__int128 a, __int128 b) {
    const __int128 q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
  };
  const auto firstCentre = [&](std::int64_t fine) {
    return static_cast<std::int32_t>(std::clamp<__int128>(-floorDivide(-fine, 256), -1, 1000));
  };
  const auto texel = [&](std::int32_t p, std::int64_t from, std::int64_t to, std::int32_t side, bool across) {
    const __int128 q = floorDivide((2 * (__int128{p} * 256 - from) + 1) * side - (across ? 1 : 0), 2 * (__int128{to} - from));
    return static_cast<std::int32_t>(std::clamp<__int128>(q, 0, side - 1));
  };
  const std::uint32_t key = 0x00123456;
  for (int iter = 0; iter < 600; ++iter) {
    const std::int32_t sw = range(1, 40), sh = range(1, 6), dw = 90, dh = 12;
    std::vector<std::uint32_t> texels(static_cast<std::size_t>(sw * sh));
    for (std::uint32_t& t : texels) t = rng() % 4 == 0 ? (rng() & 0xFF000000u) | key : rng();
    SoftImage src(sw, sh, {k32, 0, 0, key}, texels);
    MemImgFineCorner from{range(-3000, 20000), range(-400, 2000)};
    MemImgFineCorner to{from.x + range(1, 30000), from.y + range(1, 3000)};
    if (iter % 8 == 7) {
      // A span past 2^51 fine steps with a texel border near the screen.
      const std::int64_t span = (std::int64_t{1} << 51) + range(0, 1 << 30);
      from.x = -static_cast<std::int64_t>(__int128{span} * range(1, sw) / sw) + range(-9000, 9000);
      to.x = from.x + span;
    }
    if (rng() % 3 == 0) to.x = from.x - (to.x - from.x);
    const std::int32_t trans = static_cast<std::int32_t>(rng() % 2);
    std::vector<std::uint32_t> before(static_cast<std::size_t>(dw * dh));
    for (std::uint32_t& b : before) b = rng();
    std::vector<std::uint32_t> want = before;
    const std::int32_t left = std::max(0, firstCentre(std::min(from.x, to.x)));
    const std::int32_t right = std::min(dw, firstCentre(std::max(from.x, to.x)));
    const std::int32_t top = std::max(0, firstCentre(from.y)), bottom = std::min(dh, firstCentre(to.y));
    for (std::int32_t y = top; y < bottom; ++y) {
      for (std::int32_t x = left; x < right; ++x) {
        const std::uint32_t t = texels[static_cast<std::size_t>(texel(y, from.y, to.y, sh, false) * sw +
                                                                texel(x, from.x, to.x, sw, true))];
        if (trans == 0 || (t & MEMIMG_KEY_BITS_32) != key) want[static_cast<std::size_t>(y * dw + x)] = t;
      }
    }
    for (const int width : {0, 256, 128, -1}) {
      SCOPED_TRACE(testing::Message() << "iteration " << iter << " width " << width << " corners " << from.x << ","
                                      << from.y << " " << to.x << "," << to.y << " source " << sw << "x" << sh);
      MemImg_SetVectorLoops(width >= 0);
      MemImg_SetVectorWidthLimit(std::max(width, 0));
      GuardedSoftImage dst(dw, dh, {k32}, 0);
      for (std::int32_t i = 0; i < dw * dh; ++i)
        WriteSoftPixel(*dst, i % dw, i / dw, before[static_cast<std::size_t>(i)]);
      dst.Arm();
      ASSERT_TRUE(MemImg_DrawStretchedFine(dst.get(), src.get(), from, to, trans, nullptr));
      ASSERT_TRUE(dst.VerifyGuard());
      ASSERT_TRUE(SoftPixelsEqual(*dst, want));
    }
  }
  MemImg_SetVectorLoops(true);
  MemImg_SetVectorWidthLimit(0);
}
