// The blits' vector loops against the scalar loops on the same input: every
// blend mode, both depths, every source kind and transparency path, with and
// without tint and blend image, at random parameters, positions, draw areas
// and widths of 1 to 17 pixels and more, from unaligned line starts. Each
// case draws once with the vector loops off and once with them on, onto
// copies of the same destination, and the two must match byte for byte.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "BltFixture.h"
#include "DxMemImgBltVector.h"
#include "Support/VectorWidths.h"

namespace blttest {
namespace {

constexpr std::int32_t kModes[] = {MEMIMG_BLEND_COPY, MEMIMG_BLEND_ALPHA,  MEMIMG_BLEND_ADD, MEMIMG_BLEND_SUB,
                                   MEMIMG_BLEND_MUL,  MEMIMG_BLEND_INVSRC, MEMIMG_BLEND_MULA};

class BltVectorTest : public BltTest {
 protected:
  void TearDown() override {
    MemImg_SetVectorLoops(true);
    BltTest::TearDown();
  }

  // Draws through `draw` with the scalar loops and then with the vector
  // loops at each width the machine has, each onto `dest` as it was, and
  // compares every vector result with the scalar one.
  template <class Draw>
  static ::testing::AssertionResult SameBothWays(MEMIMG& dest, Draw draw) {
    const std::vector<std::uint32_t> before = testsupport::ReadSoftPixels(dest);
    MemImg_SetVectorLoops(false);
    draw();
    const std::vector<std::uint32_t> scalar = testsupport::ReadSoftPixels(dest);
    MemImg_SetVectorLoops(true);
    ::testing::AssertionResult result = ::testing::AssertionSuccess();
    testsupport::ForEachVectorWidth([&](int bits) {
      if (!result) return;
      FillPixels(dest, before);
      draw();
      result = testsupport::SoftPixelsEqual(dest, scalar);
      if (!result) result << " at vector width " << bits;
    });
    return result;
  }
};

std::uint32_t PickParam(std::mt19937& rng) {
  constexpr std::uint32_t kEdges[] = {0, 1, 127, 254, 255};
  return rng() % 2 == 0 ? kEdges[rng() % 5] : rng() % 256;
}

TEST_F(BltVectorTest, OneToOneMatchesScalarOnRandomCases) {
  std::mt19937 rng(77);
  for (int iter = 0; iter < 3000; ++iter) {
    const std::int32_t format = rng() % 2 == 0 ? k32 : k16;
    const int kindPick = static_cast<int>(rng() % 4);  // alpha sources twice as often
    SoftImageLayout layout;
    layout.format = format;
    layout.usePalette = kindPick == 0 ? 1 : 0;
    layout.useAlpha = kindPick >= 2 ? 1 : 0;
    layout.transparentColor = rng() & (layout.usePalette ? 0xFF : (format == k32 ? 0xFFFFFFFFu : 0xFFFF));

    const std::int32_t sw =
        rng() % 3 == 0 ? 18 + static_cast<std::int32_t>(rng() % 140) : 1 + static_cast<std::int32_t>(rng() % 17);
    const std::int32_t sh = 1 + static_cast<std::int32_t>(rng() % 4);
    RunImage src(sw, sh, layout);
    ASSERT_TRUE(src.ok());
    FillPixels(*src, RandomSourcePixels(rng, sw * sh, layout));
    if (layout.usePalette) RandomPalette(rng, *src);
    src.BuildRuns();

    // The destination is wider than the source, so the draw starts at any
    // pixel of a line and runs past either edge now and then.
    const std::int32_t dw = sw + 1 + static_cast<std::int32_t>(rng() % 9);
    const std::int32_t dh = sh + 2;
    SoftImageLayout destLayout;
    destLayout.format = format;
    testsupport::SoftImage dest(dw, dh, destLayout, RandomValues(rng, dw * dh, format == k32 ? ~0u : 0xFFFF));

    const bool withBlend = rng() % 4 == 0;
    testsupport::SoftImage blend(sw, sh, SoftImageLayout{MEMIMG_FORMAT_XRGB8888, 1, 0, 0},
                                 RandomValues(rng, sw * sh, 0xFF));
    for (int i = 0; i < 256; ++i) MemImgRenderState.blendGraphFactors[i] = static_cast<std::uint8_t>(rng());

    const std::int32_t mode = kModes[rng() % 7];
    MemImg_SetBlendMode(mode, static_cast<std::int32_t>(PickParam(rng)));
    MemImg_SetDrawBright(rng() % 3 == 0 ? rng() & 0xFFFFFF : MEMIMG_NO_TINT);
    if (rng() % 4 == 0)
      SetArea(static_cast<std::int32_t>(rng() % 3), 0, dw - static_cast<std::int32_t>(rng() % 3), dh);
    else
      SetArea(0, 0, 1000, 1000);
    const std::int32_t x = static_cast<std::int32_t>(rng() % (dw + 2)) - 2;
    const std::int32_t y = static_cast<std::int32_t>(rng() % 3) - 1;
    const std::int32_t transFlag = static_cast<std::int32_t>(rng() % 3);

    EXPECT_TRUE(SameBothWays(
        *dest, [&] { MemImg_DrawImage(dest.get(), src.get(), x, y, transFlag, withBlend ? blend.get() : nullptr); }))
        << "case " << iter << ": mode " << mode << " format " << format << " kind " << kindPick << " p "
        << MemImgRenderState.blendParam << " " << sw << "x" << sh << " at " << x << "," << y << " flag " << transFlag
        << (withBlend ? " blend" : "");
  }
}

// The stretched blit spreads each source line out once and draws it with
// the line loops: random modes, depths, source kinds, flags, tints, blend
// images, enlargements, reductions and mirrored axes, clipped at random.
TEST_F(BltVectorTest, StretchedMatchesScalarOnRandomCases) {
  std::mt19937 rng(91);
  for (int iter = 0; iter < 1500; ++iter) {
    const std::int32_t format = rng() % 3 == 0 ? k16 : k32;
    const int kindPick = static_cast<int>(rng() % 4);
    SoftImageLayout layout;
    layout.format = format;
    layout.usePalette = kindPick == 0 ? 1 : 0;
    layout.useAlpha = kindPick >= 2 ? 1 : 0;
    layout.transparentColor = rng() & (layout.usePalette ? 0xFF : (format == k32 ? 0xFFFFFFFFu : 0xFFFF));
    const std::int32_t sw = 1 + static_cast<std::int32_t>(rng() % 24);
    const std::int32_t sh = 1 + static_cast<std::int32_t>(rng() % 5);
    RunImage src(sw, sh, layout);
    ASSERT_TRUE(src.ok());
    FillPixels(*src, RandomSourcePixels(rng, sw * sh, layout));
    if (layout.usePalette) RandomPalette(rng, *src);

    const std::int32_t rw = 1 + static_cast<std::int32_t>(rng() % 40);
    const std::int32_t rh = 1 + static_cast<std::int32_t>(rng() % 7);
    const std::int32_t dw = rw + 4;
    const std::int32_t dh = rh + 2;
    SoftImageLayout destLayout;
    destLayout.format = format;
    testsupport::SoftImage dest(dw, dh, destLayout, RandomValues(rng, dw * dh, format == k32 ? ~0u : 0xFFFF));
    const bool withBlend = rng() % 5 == 0;
    testsupport::SoftImage blend(sw, sh, SoftImageLayout{MEMIMG_FORMAT_XRGB8888, 1, 0, 0},
                                 RandomValues(rng, sw * sh, 0xFF));
    for (int i = 0; i < 256; ++i) MemImgRenderState.blendGraphFactors[i] = static_cast<std::uint8_t>(rng());

    const std::int32_t mode = kModes[rng() % 7];
    MemImg_SetBlendMode(mode, static_cast<std::int32_t>(rng() % 2 == 0 ? 255 : PickParam(rng)));
    MemImg_SetDrawBright(rng() % 4 == 0 ? rng() & 0xFFFFFF : MEMIMG_NO_TINT);
    SetArea(static_cast<std::int32_t>(rng() % 3), 0, dw - static_cast<std::int32_t>(rng() % 3), dh);
    const std::int32_t x = static_cast<std::int32_t>(rng() % 6) - 2;
    const std::int32_t y = static_cast<std::int32_t>(rng() % 3) - 1;
    MemImgRect rect{x, y, x + rw, y + rh};
    if (rng() % 3 == 0) std::swap(rect.left, rect.right);
    if (rng() % 4 == 0) std::swap(rect.top, rect.bottom);
    const std::int32_t transFlag = static_cast<std::int32_t>(rng() % 2);

    EXPECT_TRUE(SameBothWays(
        *dest,
        [&] { MemImg_DrawStretched(dest.get(), src.get(), &rect, transFlag, withBlend ? blend.get() : nullptr); }))
        << "case " << iter << ": mode " << mode << " format " << format << " kind " << kindPick << " p "
        << MemImgRenderState.blendParam << " " << sw << "x" << sh << " to " << rect.left << "," << rect.top << ","
        << rect.right << "," << rect.bottom << " flag " << transFlag << (withBlend ? " blend" : "");
  }
}

// The variants with vector loops (32-bit copy of alpha sources, add and
// subtract at p = 255, the alpha blend of plain and alpha sources at a
// strength from 1 to 254), every transparency path, at every width up to
// 40 and from every pixel offset within a vector of the destination line;
// lines from 256 pixels on also first step to an aligned destination.
TEST_F(BltVectorTest, VectorisedVariantsMatchScalarAtEveryWidthAndOffset) {
  std::mt19937 rng(17);
  std::vector<std::int32_t> widths;
  for (std::int32_t width = 1; width <= 40; ++width) widths.push_back(width);
  for (std::int32_t width = 255; width <= 263; ++width) widths.push_back(width);
  const std::pair<std::int32_t, std::int32_t> modes[] = {{MEMIMG_BLEND_COPY, 255}, {MEMIMG_BLEND_ADD, 255},
                                                         {MEMIMG_BLEND_SUB, 255},  {MEMIMG_BLEND_ALPHA, 1},
                                                         {MEMIMG_BLEND_ALPHA, 160}, {MEMIMG_BLEND_ALPHA, 254}};
  for (const auto& [mode, param] : modes) {
    for (const std::int32_t useAlpha : {0, 1}) {
      for (const std::int32_t transFlag : {0, 1, 2}) {
        for (const std::int32_t width : widths) {
          SoftImageLayout layout;
          layout.useAlpha = useAlpha;
          layout.transparentColor = 0x00405060;
          RunImage src(width, 3, layout);
          ASSERT_TRUE(src.ok());
          FillPixels(*src, RandomSourcePixels(rng, width * 3, layout));
          src.BuildRuns();
          const std::int32_t dw = width + 8;
          testsupport::SoftImage dest(dw, 4, SoftImageLayout{}, RandomValues(rng, dw * 4, ~0u));
          MemImg_SetBlendMode(mode, param);
          const std::int32_t x = static_cast<std::int32_t>(rng() % 8);
          EXPECT_TRUE(SameBothWays(*dest, [&] { MemImg_DrawImage(dest.get(), src.get(), x, 1, transFlag, nullptr); }))
              << "mode " << mode << " at " << param << " alpha " << useAlpha << " flag " << transFlag << " width " << width << " at " << x;
        }
      }
    }
  }
}

// The mix of a 32-bit alpha source for every pair of source and destination
// byte in each colour byte (red takes (x, y), green (y, x), blue (x ^ y,
// 255 - x) over a 256 x 256 image) at each of eight alphas: clear, opaque
// and a few around the ends and the middle. Each image cycles through the
// eight along its lines, four pixels apiece (runs of clear, partial and
// opaque pixels, four-pixel steps of one alpha) or one pixel apiece (every
// step mixing all three kinds), each start of the cycle in turn, so every
// pair meets every alpha. Keyed by alpha pixel by pixel and along the run
// table.
TEST_F(BltVectorTest, AlphaMixMatchesScalarForEveryBytePair) {
  constexpr std::uint32_t kAlphas[] = {0, 1, 2, 127, 128, 129, 254, 255};
  std::mt19937 rng(29);
  SoftImageLayout layout;
  layout.useAlpha = 1;
  std::vector<std::uint32_t> destPixels(256 * 256);
  for (std::uint32_t y = 0; y < 256; ++y) {
    for (std::uint32_t x = 0; x < 256; ++x) destPixels[y * 256 + x] = (rng() & 0xFF000000u) | y << 16 | x << 8 | (255 - x);
  }
  testsupport::SoftImage dest(256, 256, SoftImageLayout{}, destPixels);
  MemImg_SetBlendMode(MEMIMG_BLEND_COPY, 255);
  for (const std::uint32_t pixelsPerAlpha : {4u, 1u}) {
    for (std::uint32_t start = 0; start < 8; ++start) {
      RunImage src(256, 256, layout);
      ASSERT_TRUE(src.ok());
      std::vector<std::uint32_t> pixels(256 * 256);
      for (std::uint32_t y = 0; y < 256; ++y) {
        for (std::uint32_t x = 0; x < 256; ++x)
          pixels[y * 256 + x] = kAlphas[(x / pixelsPerAlpha + start) % 8] << 24 | x << 16 | y << 8 | (x ^ y);
      }
      FillPixels(*src, pixels);
      src.BuildRuns();
      for (const std::int32_t transFlag : {1, 2}) {
        FillPixels(*dest, destPixels);
        EXPECT_TRUE(SameBothWays(*dest, [&] { MemImg_DrawImage(dest.get(), src.get(), 0, 0, transFlag, nullptr); }))
            << pixelsPerAlpha << " pixels an alpha from " << start << " flag " << transFlag;
      }
    }
  }
}

// Add and subtract at p = 255, plain and keyed, over random pixels at every
// drawn length from 0 to 67 (and 255 to 263, where the line first steps to
// an aligned destination) and every pixel offset within 64 bytes of the
// destination. Both images are a whole number of 64-byte lines wide and the
// clip area cuts the line to its length, so one offset of each length puts
// source and destination alike within 64 bytes (the widest registers' case)
// and the others not.
TEST_F(BltVectorTest, AddAndSubtractMatchScalarAtEveryLengthAndAlignment) {
  std::mt19937 rng(23);
  std::vector<std::int32_t> lengths;
  for (std::int32_t length = 0; length <= 67; ++length) lengths.push_back(length);
  for (std::int32_t length = 255; length <= 263; ++length) lengths.push_back(length);
  for (const std::int32_t mode : {MEMIMG_BLEND_ADD, MEMIMG_BLEND_SUB}) {
    for (const std::int32_t transFlag : {0, 1}) {
      for (const std::int32_t length : lengths) {
        SoftImageLayout layout;
        layout.transparentColor = 0x00405060;
        const std::int32_t sw = (length + 16) & ~15;
        std::vector<std::uint32_t> pixels = RandomValues(rng, sw * 3, ~0u);
        for (std::size_t i = 0; i < pixels.size(); i += 5) pixels[i] = layout.transparentColor | (rng() & 0xFF000000u);
        testsupport::SoftImage src(sw, 3, layout, pixels);
        const std::int32_t dw = sw + 16;
        testsupport::SoftImage dest(dw, 4, SoftImageLayout{}, RandomValues(rng, dw * 4, ~0u));
        MemImg_SetBlendMode(mode, 255);
        for (std::int32_t x = 0; x < 16; ++x) {
          SetArea(0, 0, x + length, 4);
          EXPECT_TRUE(SameBothWays(*dest, [&] { MemImg_DrawImage(dest.get(), src.get(), x, 1, transFlag, nullptr); }))
              << "mode " << mode << " flag " << transFlag << " length " << length << " at " << x;
        }
      }
    }
  }
}

// Add and subtract of whole images onto images of the same size, whose
// lines follow each other without a gap (widths of a multiple of four
// pixels) or with one (other widths), beside a destination wider than the
// source and a clip area one pixel narrower than both: the lines are drawn
// as one long line only where both images' lines are gapless and drawn
// whole, and every case must match the scalar loops.
TEST_F(BltVectorTest, WholeImageAddAndSubtractMatchScalarWithAndWithoutLineGaps) {
  std::mt19937 rng(31);
  for (const std::int32_t mode : {MEMIMG_BLEND_ADD, MEMIMG_BLEND_SUB}) {
    for (const std::int32_t transFlag : {0, 1}) {
      for (const std::int32_t w : {4, 5, 8, 17, 64, 68}) {
        for (const std::int32_t h : {1, 3}) {
          for (const int shape : {0, 1, 2}) {  // same size, wider destination, narrower clip
            SoftImageLayout layout;
            layout.transparentColor = 0x00405060;
            std::vector<std::uint32_t> pixels = RandomValues(rng, w * h, ~0u);
            for (std::size_t i = 0; i < pixels.size(); i += 7) pixels[i] = layout.transparentColor;
            testsupport::SoftImage src(w, h, layout, pixels);
            const std::int32_t dw = shape == 1 ? w + 4 : w;
            testsupport::SoftImage dest(dw, h, SoftImageLayout{}, RandomValues(rng, dw * h, ~0u));
            MemImg_SetBlendMode(mode, 255);
            SetArea(0, 0, shape == 2 ? w - 1 : dw, h);
            EXPECT_TRUE(SameBothWays(*dest, [&] { MemImg_DrawImage(dest.get(), src.get(), 0, 0, transFlag, nullptr); }))
                << "mode " << mode << " flag " << transFlag << " " << w << "x" << h << " shape " << shape;
          }
        }
      }
    }
  }
}

// An image drawn onto itself a few pixels along its own lines: the scalar
// loop then reads pixels it has already written, and the vector loops must
// give the same smeared result.
TEST_F(BltVectorTest, ImageDrawnOntoItselfMatchesScalar) {
  std::mt19937 rng(5);
  for (const std::int32_t mode : {MEMIMG_BLEND_COPY, MEMIMG_BLEND_ADD, MEMIMG_BLEND_SUB, MEMIMG_BLEND_ALPHA}) {
    for (std::int32_t shift = -5; shift <= 5; ++shift) {
      for (const std::int32_t transFlag : {0, 2}) {
        SoftImageLayout layout;
        layout.transparentColor = 0x00102030;
        std::vector<std::uint32_t> pixels = RandomValues(rng, 40 * 3, ~0u);
        for (std::size_t i = 0; i < pixels.size(); i += 3) pixels[i] = layout.transparentColor;
        testsupport::SoftImage image(40, 3, layout, pixels);
        MemImg_SetBlendMode(mode, mode == MEMIMG_BLEND_ALPHA ? 200 : 255);
        EXPECT_TRUE(
            SameBothWays(*image, [&] { MemImg_DrawImage(image.get(), image.get(), shift, 0, transFlag, nullptr); }))
            << "mode " << mode << " shift " << shift << " flag " << transFlag;
      }
    }
  }
}

}  // namespace
}  // namespace blttest
