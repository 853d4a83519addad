// The one-to-one image blit: refusals, clipping to the draw area and the
// destination, the colour key, the tint, the blend image's stepping, the
// choice between the run-code and the per-pixel path and their agreement,
// and damaged run tables.
#include <algorithm>
#include <climits>

#include "BltFixture.h"
#include "Support/VectorWidths.h"

namespace {

using namespace blttest;
using testsupport::GuardedSoftImage;
using testsupport::ReadSoftPixel;
using testsupport::SoftImage;
using testsupport::SoftPixelsEqual;

// The two control rows carry the test. Without them, a setup in which nothing is ever drawn would
// pass all the refusals; with them, a refused row differs from a drawing one in the single
// property its label names.
TEST_F(BltTest, RefusedCallsLeaveTheDestinationUnchanged) {
  // Which blend image goes with the call: none, a matching one, or one that is wrong in pixel
  // size, width or height.
  enum Blend { kNone, kByte, kTwoBytes, kNarrow, kShort };
  struct Case {
    const char* what;
    SoftImageLayout src, dst;
    std::int32_t mode;
    Blend blend;
    std::int32_t x;
    // True for the controls; otherwise the destination must keep every byte.
    bool draws;
  };
  const Case cases[] = {
      {"control: a valid call draws", {k32}, {k32}, 0, kNone, 0, true},
      {"control: a blend image as large as the source", {k32}, {k32}, 0, kByte, 0, true},
      {"formats differ", {k16}, {k32}, 0, kNone, 0, false},
      {"formats differ the other way", {k32}, {k16}, 0, kNone, 0, false},
      {"palette destination", {k32}, {k32, 1}, 0, kNone, 0, false},
      {"alpha destination", {k32}, {k32, 0, 1}, 0, kNone, 0, false},
      {"single 8-bit channel", {2}, {2}, 0, kNone, 0, false},
      {"single 16-bit channel", {3}, {3}, 0, kNone, 0, false},
      {"mode 5", {k32}, {k32}, 5, kNone, 0, false},
      {"mode 9", {k32}, {k32}, 9, kNone, 0, false},
      {"mode 12", {k32}, {k32}, 12, kNone, 0, false},
      {"mode -1", {k32}, {k32}, -1, kNone, 0, false},
      {"blend image of two bytes per pixel", {k32}, {k32}, 0, kTwoBytes, 0, false},
      {"blend image one column narrower", {k32}, {k32}, 0, kNarrow, 0, false},
      {"blend image one line shorter", {k32}, {k32}, 0, kShort, 0, false},
      {"source at the draw area's right edge", {k32}, {k32}, 0, kNone, 6, false},
  };
  IdentityFactors();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetArea(0, 0, 6, 4);
    // Written straight into the state, so that the invalid mode numbers are what the draw itself
    // finds there and not what a setter made of them.
    MemImgRenderState.blendMode = c.mode;
    SoftImage src(3, 2, c.src, {1, 2, 3, 4, 5, 6});
    // Gives the pixel that the controls look at a colour far from the background 0x40. Palette
    // sources are left out because their pixels are indices, and formats above k32 because they
    // have a single channel.
    if (c.src.format <= k32 && c.src.usePalette == 0) testsupport::WriteSoftPixel(*src, 0, 0, 0x00FFFFFF);
    GuardedSoftImage dst(6, 4, c.dst, 0x40);
    SoftImage byteBlend(3, 2, {2}, {200, 200, 200, 200, 200, 200});
    SoftImage wordBlend(3, 2, {3}, {200, 200, 200, 200, 200, 200});
    SoftImage narrow(2, 2, {2}, {200, 200, 200, 200});
    SoftImage shortOne(3, 1, {2}, {200, 200, 200});
    // No blend image is passed as a null pointer, which is a valid call and not a refusal.
    const MEMIMG* blend = c.blend == kByte       ? byteBlend.get()
                          : c.blend == kTwoBytes ? wordBlend.get()
                          : c.blend == kNarrow   ? narrow.get()
                          : c.blend == kShort    ? shortOne.get()
                                                 : nullptr;
    MemImg_DrawImage(dst.get(), src.get(), c.x, 1, 0, blend);
    if (c.draws) {
      // Source pixel (0, 0) lands here, as the draw position is (c.x, 1).
      EXPECT_NE(ReadSoftPixel(*dst, c.x, 1), 0x40u);
      EXPECT_TRUE(dst.VerifyOnlyInside({c.x, 1, c.x + 3, 3}));
    } else {
      EXPECT_TRUE(dst.VerifyUnchanged());
    }
  }
}

// A 10 x 10 source whose pixel (x, y) is 0x01000000 | y << 8 | x.
std::vector<std::uint32_t> CoordinatePixels(std::int32_t w, std::int32_t h) {
  std::vector<std::uint32_t> out;
  for (std::int32_t y = 0; y < h; ++y) {
    // Both coordinates can be read back from the value: pixel (3, 2) is 0x01000203. This holds
    // while width and height are at most 256, since x would otherwise run into the bits of y.
    for (std::int32_t x = 0; x < w; ++x) out.push_back(0x01000000u | static_cast<std::uint32_t>(y << 8 | x));
  }
  return out;
}

// Both halves draw at (-3, 2), so three source columns are cut off and seven remain. The first
// half checks that the source is read from column 3 on, the second that the blend image starts at
// the same column and not at its own first one.
TEST_F(BltTest, ClipsToTheDrawAreaAndReadsTheBlendImageAtSourceCoordinates) {
  SoftImage src(10, 10, {k32}, CoordinatePixels(10, 10));
  SetArea(0, 0, 100, 100);
  {
    GuardedSoftImage dst(20, 20, {k32}, 0xDEADBEEF);
    MemImg_DrawImage(dst.get(), src.get(), -3, 2, 0, nullptr);
    EXPECT_TRUE(dst.VerifyOnlyInside({0, 2, 7, 12}));
    for (std::int32_t y = 2; y < 12; ++y) {
      for (std::int32_t x = 0; x < 7; ++x) {
        // The draw offset is undone here: destination (0, 2) must show source (3, 0), which is
        // 0x01000003, and destination (6, 11) shows (9, 9).
        ASSERT_EQ(ReadSoftPixel(*dst, x, y), 0x01000000u | static_cast<std::uint32_t>((y - 2) << 8 | (x + 3)))
            << x << "," << y;
      }
    }
  }
  // Blend byte of source (i, j) is 16 i + j + 2; with factor = byte, white
  // over black gives byte - 1 in every channel.
  std::vector<std::uint32_t> bytes;
  // The bytes run from 2 to 155. They fit the 8-bit channel and differ for each pixel, as j stays
  // below 16, so reading the wrong column or line gives a wrong value.
  for (std::int32_t j = 0; j < 10; ++j) {
    for (std::int32_t i = 0; i < 10; ++i) bytes.push_back(static_cast<std::uint32_t>(16 * i + j + 2));
  }
  SoftImage blend(10, 10, {2}, bytes);
  SoftImage white(10, 10, {k32}, std::vector<std::uint32_t>(100, 0x00FFFFFF));
  IdentityFactors();
  GuardedSoftImage dst(20, 20, {k32}, 0);
  MemImg_DrawImage(dst.get(), white.get(), -3, 2, 0, blend.get());
  EXPECT_TRUE(dst.VerifyOnlyInside({0, 2, 7, 12}));
  for (std::int32_t y = 2; y < 12; ++y) {
    for (std::int32_t x = 0; x < 7; ++x) {
      // For destination (0, 2) this is 16 * 3 + 0 + 2 - 1 = 49. A blit that began at blend column
      // 0 would give 1.
      const std::uint32_t b = static_cast<std::uint32_t>(16 * (x + 3) + (y - 2) + 2) - 1;
      // Multiplying by 0x010101 copies the value into three channels without a carry, as it is
      // below 256: 49 gives 0x313131. The fourth byte stays at the destination's 0.
      ASSERT_EQ(ReadSoftPixel(*dst, x, y), b * 0x010101u) << x << "," << y;
    }
  }
}

TEST_F(BltTest, WritesOnlyInsideBothTheDrawAreaAndTheDestination) {
  struct Case {
    MemImgRect area;
    std::int32_t x, y;
    // Left, top, right and bottom, the last two exclusive; all zeros means that nothing may be
    // written.
    MemImgRect written;
  };
  // The source is 10 x 10 and the destination 8 x 6. The last two rows put the clipping sums
  // beyond 32 bits: INT_MAX - 3 plus the width 10 overflows, and so does the width of an area that
  // reaches from INT_MIN to INT_MAX.
  const Case cases[] = {
      {{0, 0, 1000, 1000}, 2, 1, {2, 1, 8, 6}},     // draw area larger than the destination
      {{-50, -50, 50, 50}, -4, -3, {0, 0, 6, 6}},   // and reaching left of and above it
      {{3, 2, 6, 5}, 0, 0, {3, 2, 6, 5}},           // draw area inside the destination
      {{0, 0, 1000, 1000}, 8, 0, {0, 0, 0, 0}},     // at the destination's right edge
      {{0, 0, 1000, 1000}, INT_MAX - 3, 0, {0, 0, 0, 0}},
      {{INT_MIN, INT_MIN, INT_MAX, INT_MAX}, INT_MIN, INT_MIN, {0, 0, 0, 0}},
  };
  for (const std::int32_t format : {k16, k32}) {
    SoftImage src(10, 10, {format}, std::vector<std::uint32_t>(100, 0x1234));
    for (const Case& c : cases) {
      SCOPED_TRACE(::testing::Message() << "format " << format << " at " << c.x << "," << c.y);
      SetArea(c.area.left, c.area.top, c.area.right, c.area.bottom);
      GuardedSoftImage dst(8, 6, {format}, 0x77);
      MemImg_DrawImage(dst.get(), src.get(), c.x, c.y, 0, nullptr);
      EXPECT_TRUE(dst.VerifyOnlyInside(c.written));
      // VerifyOnlyInside is also satisfied when nothing is drawn, so the first and last pixel of
      // the rectangle are read to show that the drawing reaches both corners.
      if (c.written.right > c.written.left) {
        EXPECT_EQ(ReadSoftPixel(*dst, c.written.left, c.written.top), 0x1234u);
        EXPECT_EQ(ReadSoftPixel(*dst, c.written.right - 1, c.written.bottom - 1), 0x1234u);
      }
    }
  }
}

TEST_F(BltTest, ColourKeyComparesTheIndexTheWordOrTheColourBytes) {
  struct Case {
    const char* what;
    SoftImageLayout layout;
    std::int32_t flag;
    std::uint32_t pixel;
    bool drawn;
  };
  // The oversized keys have low parts equal to the pixel, 0x0105 to index 5 and 0x11234 to 0x1234.
  // A comparison that cut the key down to the pixel's width would wrongly skip them. An alpha
  // source is drawn even when its pixel equals the key.
  const Case cases[] = {
      {"palette key above 255 never matches", {k32, 1, 0, 0x0105}, 1, 5, true},
      {"palette index equal to the key", {k32, 1, 0, 5}, 1, 5, false},
      {"palette index next to the key", {k32, 1, 0, 5}, 1, 6, true},
      {"32-bit pixel equal in all four bytes", {k32, 0, 0, 0x11223344}, 1, 0x11223344, false},
      {"32-bit pixel differing only in the fourth byte", {k32, 0, 0, 0x11223344}, 1, 0x00223344, false},
      {"32-bit key differing only in the fourth byte", {k32, 0, 0, 0xFF223344}, 1, 0x11223344, false},
      {"32-bit pixel differing in red", {k32, 0, 0, 0x11223344}, 1, 0x11233344, true},
      {"16-bit word equal to the key", {k16, 0, 0, 0x1234}, 1, 0x1234, false},
      {"16-bit key above 0xFFFF never matches", {k16, 0, 0, 0x11234}, 1, 0x1234, true},
      {"alpha source equal to the key", {k32, 0, 1, 0xFF112233}, 1, 0xFF112233, true},
      {"flag off", {k32, 0, 0, 0x11223344}, 0, 0x11223344, true},
      {"flag 2 keys like 1", {k32, 0, 0, 0x11223344}, 2, 0x11223344, false},
      {"flag -1 keys like 1", {k32, 0, 0, 0x11223344}, -1, 0x11223344, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SoftImage src(1, 1, c.layout, {c.pixel});
    std::uint32_t expected = c.pixel;
    if (c.layout.usePalette) {
      // Each entry holds its own index in the second byte, so the stored colour tells which entry
      // was used: index 5 gives 0xAA000500. Shifting binds tighter than the or.
      for (std::uint32_t i = 0; i < 256; ++i) MemImg_Store32(src->shared->palette + 4 * i, 0xAA000000u | i << 8);
      expected = 0xAA000000u | c.pixel << 8;
    }
    // The destination starts at a value no row would draw, so a skipped pixel can be told from a
    // drawn one.
    SoftImage dst(1, 1, {c.layout.format}, {0xBEEF});
    MemImg_DrawImage(dst.get(), src.get(), 0, 0, c.flag, nullptr);
    EXPECT_EQ(ReadSoftPixel(*dst, 0, 0), c.drawn ? expected : 0xBEEFu);
  }
  // The source's own use-transparent-colour flag 0 turns the key off.
  SoftImage src(1, 1, {k32, 0, 0, 0x11223344}, {0x11223344});
  // Pixel and key are equal and the call's flag is 1, so the pixel would be skipped if the image's
  // own flag did not count.
  src->shared->useTransparentColor = 0;
  SoftImage dst(1, 1, {k32}, {0xBEEF});
  MemImg_DrawImage(dst.get(), src.get(), 0, 0, 1, nullptr);
  EXPECT_EQ(ReadSoftPixel(*dst, 0, 0), 0x11223344u);
}

TEST_F(BltTest, TintScalesEachSourceChannelOnItsOwnRange) {
  struct Case {
    std::int32_t format;
    bool palette;
    std::uint32_t tint, pixel, dest, expected;
  };
  // A tinted channel is channel * tint / 255, rounded down. In 16 bits the field keeps its own
  // range: red 31 under tint 128 is 3968 / 255 = 15, and green 63 becomes 31.
  const Case cases[] = {
      // Low 24 bits all set: no tint, whatever bits 24-31 hold; the whole value is stored.
      {k32, false, 0x00FFFFFF, 0x12FFFFFF, 0x77000000, 0x12FFFFFF},
      {k32, false, 0xABFFFFFF, 0x12FFFFFF, 0x77000000, 0x12FFFFFF},
      // Blue 254: 255 -> 254; the destination keeps its fourth byte.
      {k32, false, 0x00FFFFFE, 0x12FFFFFF, 0x77000000, 0x77FFFFFE},
      {k32, true, 0x00FFFFFE, 0x33FFFFFF, 0x77000000, 0x77FFFFFE},
      {k32, false, 0x00800000, 0x00FFFFFF, 0x77000000, 0x77800000},
      {k32, false, 0x00C86432, 0x00808080, 0, 0x00643219},  // 200*128/255, 100*128/255, 50*128/255
      {k16, false, 0x00FFFFFE, 0xFFFF, 0, 0xFFFE},          // blue field 31 -> 30
      {k16, false, 0x00800000, 0xFFFF, 0, 15u << 11},       // red field 31 -> 15, green and blue 0
      {k16, false, 0x00008000, 0xFFFF, 0, 31u << 5},        // green field 63 -> 31
      {k16, true, 0x01FFFFFF, 0xF81F, 0x1234, 0xF81F},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << std::hex << "tint 0x" << c.tint << " pixel 0x" << c.pixel);
    MemImg_SetDrawBright(c.tint);
    // For a palette source the pixel is index 7, and the row's colour goes into that palette
    // entry, whose size is four or two bytes depending on the format.
    SoftImage src(1, 1, {c.format, c.palette ? 1 : 0}, {c.palette ? 7u : c.pixel});
    if (c.palette) {
      if (c.format == k32) MemImg_Store32(src->shared->palette + 4 * 7, c.pixel);
      else MemImg_Store16(src->shared->palette + 2 * 7, c.pixel);
    }
    SoftImage dst(1, 1, {c.format}, {c.dest});
    MemImg_DrawImage(dst.get(), src.get(), 0, 0, 0, nullptr);
    EXPECT_EQ(ReadSoftPixel(*dst, 0, 0), c.expected);
  }
}

TEST_F(BltTest, KeyedPixelStillConsumesItsBlendImageByte) {
  IdentityFactors();
  SoftImage src(3, 1, {k32, 0, 0, 0x00ABCDEF}, {0x00FFFFFF, 0x00ABCDEF, 0x00FFFFFF});
  SoftImage blend(3, 1, {2}, {10, 20, 30});
  SoftImage dst(3, 1, {k32}, {0, 0x55, 0});
  MemImg_DrawImage(dst.get(), src.get(), 0, 0, 1, blend.get());
  // The bytes 10 and 30 give 9 and 29. If the skipped pixel did not step the blend image on, the
  // third pixel would use byte 20 and come out as 19.
  EXPECT_TRUE(SoftPixelsEqual(*dst, {9 * 0x010101u, 0x55, 29 * 0x010101u}));
}

// A 4 x 3 source whose run table claims every pixel is transparent: the run
// path draws nothing, the per-pixel path draws it all.
TEST_F(BltTest, RunCodePathOnlyForAWholeUnclippedImageWithFlagOne) {
  // The table and the pixels contradict each other on purpose, so a single destination pixel shows
  // which path ran.
  struct Case {
    const char* what;
    std::int32_t x, flag;
    bool invalidTable, noKey, subImage;
    bool runPath;
  };
  const Case cases[] = {
      {"whole image, flag 1", 0, 1, false, false, false, true},
      {"clipped by one column", -1, 1, false, false, false, false},
      {"flag 2", 0, 2, false, false, false, false},
      {"table not valid", 0, 1, true, false, false, false},
      {"source's key off", 0, 1, false, true, false, false},
      {"sub-image of the same size", 0, 1, false, false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RunImage src(4, 3, {k32, 0, 0, 0x99});
    ASSERT_TRUE(src.ok());
    FillPixels(*src, std::vector<std::uint32_t>(12, 0x00123456));
    std::uint8_t* codes = src.get()->shared->runTable;
    for (int line = 0; line < 3; ++line) {
      // A code below 64 skips its value plus one pixels, so 3 covers the 4-pixel line, and 0xC0
      // ends the line. Each line therefore takes two bytes.
      codes[2 * line] = 3;  // skip 4
      codes[2 * line + 1] = 0xC0;
    }
    src.get()->shared->runTableValid = c.invalidTable ? 0 : 1;
    if (c.noKey) src.get()->shared->useTransparentColor = 0;
    MEMIMG sub{};
    const MEMIMG* drawn = src.get();
    if (c.subImage) {
      MemImg_MakeSubImage(&sub, src.get(), 0, 0, 4, 3);
      // A view with its own first-pixel pointer: shifted to the image's second line.
      sub.pixels += src.get()->shared->pitch;
      // With its start moved down one line, the view may cover only the two lines that are left; a
      // height of 3 would read past the image.
      sub.height = 2;
      drawn = &sub;
    }
    SoftImage dst(4, 3, {k32}, std::vector<std::uint32_t>(12, 0x40));
    MemImg_DrawImage(dst.get(), drawn, c.x, 0, c.flag, nullptr);
    // Column 1 lies within the drawn part both at x 0 and at x -1, so one probe serves all rows.
    EXPECT_EQ(ReadSoftPixel(*dst, 1, 0), c.runPath ? 0x40u : 0x00123456u);
    // The view was made from src, so it is released while that image still exists.
    if (c.subImage) MemImg_Release(&sub);
  }
}

// Every source layout, with and without tint and blend image, in every
// blend mode: the run-code path equals the per-pixel path with the flag on.
// The images are 70 pixels wide, so lines hold runs of the 64-pixel limit.
TEST_F(BltTest, RunCodePathGivesThePixelsOfThePerPixelPath) {
  std::mt19937 rng(14);
  const SoftImageLayout layouts[] = {
      {k16, 0, 0, 0x1234}, {k16, 1, 0, 9}, {k16, 0, 1, 0}, {k32, 0, 0, 0x00ABCDEF}, {k32, 1, 0, 9}, {k32, 0, 1, 0},
  };
  struct ModeCase {
    std::int32_t mode, p;
  };
  for (int i = 0; i < 256; ++i) MemImgRenderState.blendGraphFactors[i] = static_cast<std::uint8_t>(rng());
  for (const SoftImageLayout& layout : layouts) {
    RunImage src(70, 4, layout);
    ASSERT_TRUE(src.ok());
    FillPixels(*src, RandomSourcePixels(rng, 70 * 4, layout));
    if (layout.usePalette) RandomPalette(rng, *src);
    src.BuildRuns();
    SoftImage blend(70, 4, {2}, RandomValues(rng, 70 * 4, 0xFF));
    // The 70 x 4 image is drawn at (1, 1) on 72 x 5, which leaves a border on the left, the right
    // and the top. It is not clipped, as a clipped image would not take the run path and the
    // comparison would prove nothing.
    const std::vector<std::uint32_t> background =
        RandomValues(rng, 72 * 5, layout.format == k32 ? 0xFFFFFFFF : 0xFFFF);
    for (const ModeCase m : {ModeCase{0, 0}, ModeCase{1, 77}, ModeCase{1, 255}, ModeCase{2, 200}, ModeCase{2, 255},
                             ModeCase{3, 0}, ModeCase{3, 200}, ModeCase{3, 255}, ModeCase{4, 0}, ModeCase{10, 90},
                             ModeCase{11, 200}}) {
      for (const std::uint32_t tint : {MEMIMG_NO_TINT, 0x00C08040u}) {
        for (const bool withBlend : {false, true}) {
          SCOPED_TRACE(::testing::Message() << "format " << layout.format << " palette " << layout.usePalette
                                            << " alpha " << layout.useAlpha << " mode " << m.mode << " p " << m.p
                                            << " tint " << std::hex << tint << " blend " << withBlend);
          MemImg_SetBlendMode(m.mode, m.p);
          MemImg_SetDrawBright(tint);
          SoftImage byRuns(72, 5, {layout.format}, background);
          SoftImage byPixels(72, 5, {layout.format}, background);
          // The validity flag is the only thing that differs between the two draws; flag 1 and the
          // blend image are the same for both. It is set again on each pass because the second
          // draw leaves it at 0.
          src.get()->shared->runTableValid = 1;
          MemImg_DrawImage(byRuns.get(), src.get(), 1, 1, 1, withBlend ? blend.get() : nullptr);
          src.get()->shared->runTableValid = 0;
          MemImg_DrawImage(byPixels.get(), src.get(), 1, 1, 1, withBlend ? blend.get() : nullptr);
          EXPECT_TRUE(testsupport::SoftImagesEqual(*byRuns, *byPixels));
        }
      }
    }
  }
}

// A keyed plain source and an opaque alpha source (whose whole-call vector
// walk keeps the same guards), at every vector width.
TEST_F(BltTest, DamagedRunTableNeverDrawsOutsideTheSourceLines) {
  struct Case {
    const char* what;
    // Codes from 64 up draw the value minus 64 plus one pixels: 64 + 9 stands for 10 pixels, more
    // than the 4-pixel line holds.
    std::vector<std::uint8_t> codes;
    std::vector<std::uint32_t> expected;  // the 6 x 3 destination
  };
  const std::uint32_t S = 0x00ABCDEF, o = 0x40;
  const Case cases[] = {
      {"runs longer than the line are cut at its end",
       {64 + 9, 0xC0, 64 + 3, 0xC0},
       {S, S, S, S, o, o, /**/ S, S, S, S, o, o, /**/ o, o, o, o, o, o}},
      {"a line that covers the width without ending stops the call",
       {64 + 3, 64 + 3, 0xC0, 64 + 3, 0xC0},
       {S, S, S, S, o, o, /**/ o, o, o, o, o, o, /**/ o, o, o, o, o, o}},
      {"a line that ends early leaves the rest undrawn",
       {64 + 1, 0xC0, 1, 64 + 1, 0xC0},
       {S, S, o, o, o, o, /**/ o, o, S, S, o, o, /**/ o, o, o, o, o, o}},
  };
  for (const std::uint32_t alpha : {0u, 1u}) {
    // The opaque alpha source's pixel is copied with its alpha byte.
    const std::uint32_t drawn = alpha != 0 ? S | 0xFF000000u : S;
    // An ASSERT in here returns only from the lambda, so a failure ends the cases of one width and
    // the remaining widths still run.
    testsupport::ForEachVectorWidth([&](int) {
      for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.what << (alpha != 0 ? ", alpha source" : ", keyed source"));
        RunImage src(4, 2, {k32, 0, static_cast<std::int32_t>(alpha), 0x99});
        ASSERT_TRUE(src.ok());
        FillPixels(*src, std::vector<std::uint32_t>(8, drawn));
        std::copy(c.codes.begin(), c.codes.end(), src.get()->shared->runTable);
        // Marks the hand-written codes as usable. Without it the draw would go pixel by pixel and
        // never read the damaged table.
        src.get()->shared->runTableValid = 1;
        GuardedSoftImage dst(6, 3, {k32}, o);
        MemImg_DrawImage(dst.get(), src.get(), 0, 0, 1, nullptr);
        // This bound is the same for all rows, however long the runs claim to be: the 4 x 2 pixels
        // of the source.
        EXPECT_TRUE(dst.VerifyOnlyInside({0, 0, 4, 2}));
        std::vector<std::uint32_t> expected = c.expected;
        // The expected tables are written with S, the keyed source's pixel. For the alpha source
        // this puts 0xFFABCDEF in its place; for the keyed one it changes nothing.
        std::replace(expected.begin(), expected.end(), S, drawn);
        EXPECT_TRUE(SoftPixelsEqual(*dst, expected));
      }
    });
  }
}

}  // namespace
