// The vector span writers and span trimming of the triangle rasteriser and
// of the rotated blit against their scalar walks on the same input: every blend mode, both depths, every
// source kind, with and without tint, blend image and transparency test, at
// random parameters, draw areas, sizes (widths of 1 to 17 and wider) and
// corners, including one-to-one quads and corners whose source points lie
// outside the source. Each case draws once with the vector loops off and
// once with them on, onto copies of the same destination; the two must match
// byte for byte and nothing may land outside the destination's pixels. The
// rotated blit is drawn at random angles, scales and centres.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <random>
#include <vector>

#include "DxGraphicsQuadGrid.h"
#include "DxMemImgBlt.h"
#include "DxMemImgBltVector.h"
#include "DxMemImgRotate.h"
#include "Support/VectorWidths.h"
#include "TriangleTestHelpers.h"

namespace {

using namespace tritest;
using namespace GameLib;
using testsupport::GuardedSoftImage;
using testsupport::ReadSoftPixels;
using testsupport::SoftPixelsEqual;
using testsupport::WriteSoftPixel;

constexpr std::int32_t kModes[] = {MEMIMG_BLEND_COPY, MEMIMG_BLEND_ALPHA,  MEMIMG_BLEND_ADD, MEMIMG_BLEND_SUB,
                                   MEMIMG_BLEND_MUL,  MEMIMG_BLEND_INVSRC, MEMIMG_BLEND_MULA};

class TriangleVectorTest : public TriangleFixture {
 protected:
  struct RandomTwoWays;

  void TearDown() override {
    MemImg_SetVectorLoops(true);
    TriangleFixture::TearDown();
  }

  // Draws through `draw` with the scalar loops, then with the vector loops
  // at each width the machine has, each from `dest` as it was (its guard
  // re-armed), and compares every vector result with the scalar one.
  template <class Draw>
  static ::testing::AssertionResult SameBothWays(GuardedSoftImage& dest, Draw draw) {
    const std::vector<std::uint32_t> before = ReadSoftPixels(*dest);
    MemImg_SetVectorLoops(false);
    draw();
    const std::vector<std::uint32_t> scalar = ReadSoftPixels(*dest);
    MemImg_SetVectorLoops(true);
    ::testing::AssertionResult result = ::testing::AssertionSuccess();
    testsupport::ForEachVectorWidth([&](int bits) {
      if (!result) return;
      const std::int32_t w = dest->width;
      for (std::size_t i = 0; i < before.size(); ++i)
        WriteSoftPixel(*dest, static_cast<std::int32_t>(i) % w, static_cast<std::int32_t>(i) / w, before[i]);
      dest.Arm();
      draw();
      result = SoftPixelsEqual(*dest, scalar);
      if (!result) result << " at vector width " << bits;
    });
    return result;
  }
};

std::int32_t Range(std::mt19937& rng, std::int32_t lo, std::int32_t hi) {
  return lo + static_cast<std::int32_t>(rng() % static_cast<std::uint32_t>(hi - lo + 1));
}

void FillRandom(std::mt19937& rng, MEMIMG& image, std::uint32_t mask) {
  for (std::int32_t y = 0; y < image.height; ++y)
    for (std::int32_t x = 0; x < image.width; ++x) WriteSoftPixel(image, x, y, rng() & mask);
}

// Alpha sources get alphas 0 and 255 often, so that every branch of the
// keyed rule is taken within one vector step.
void FillAlphaSource(std::mt19937& rng, MEMIMG& image, bool is32) {
  for (std::int32_t y = 0; y < image.height; ++y) {
    for (std::int32_t x = 0; x < image.width; ++x) {
      const std::uint32_t pick = rng() % 4;
      const std::uint32_t alpha = pick == 0 ? 0 : (pick == 1 ? 255 : rng() & 0xFF);
      const std::uint32_t colour = rng() & (is32 ? 0xFFFFFFu : 0xFFFFu);
      WriteSoftPixel(image, x, y, is32 ? (alpha << 24 | colour) : (alpha << 16 | colour));
    }
  }
}

// Random texels for a source of the layout's kind: palette indices and a
// random palette, pixels with alpha (clear and solid ones often), or plain
// colours.
void FillSourceOfItsKind(std::mt19937& rng, MEMIMG& image, const SoftImageLayout& layout, bool is32) {
  if (layout.usePalette) {
    FillRandom(rng, image, 0xFF);
    for (std::uint32_t i = 0; i < 256; ++i) SetPaletteEntry(image, i, rng() & (is32 ? ~0u : 0xFFFFu));
  } else if (layout.useAlpha) {
    FillAlphaSource(rng, image, is32);
  } else {
    FillRandom(rng, image, is32 ? ~0u : 0xFFFFu);
  }
}

TEST_F(TriangleVectorTest, MatchesScalarOnRandomTriangles) {
  std::mt19937 rng(7731);
  for (int iter = 0; iter < 4000; ++iter) {
    const bool is32 = rng() % 3 != 0;
    const std::int32_t format = is32 ? MEMIMG_FORMAT_XRGB8888 : MEMIMG_FORMAT_RGB565;
    const int kindPick = static_cast<int>(rng() % 5);  // plain and alpha sources twice as often
    SoftImageLayout layout;
    layout.format = format;
    layout.usePalette = kindPick == 0 ? 1 : 0;
    layout.useAlpha = kindPick >= 3 ? 1 : 0;
    const std::int32_t sw = rng() % 3 == 0 ? Range(rng, 18, 70) : Range(rng, 1, 17);
    const std::int32_t sh = Range(rng, 1, 12);
    GuardedSoftImage src(sw, sh, layout);
    ASSERT_TRUE(src.ok());
    FillSourceOfItsKind(rng, *src, layout, is32);
    // The transparent colour is taken from the source now and then, so that
    // keyed texels occur.
    const std::uint32_t key = testsupport::ReadSoftPixel(*src, Range(rng, 0, sw - 1), Range(rng, 0, sh - 1));
    src->shared->useTransparentColor = 1;
    // A 32-bit key matches on the colour bytes, so its fourth byte may differ.
    const std::uint32_t fourth = is32 && layout.usePalette == 0 ? rng() & 0xFF000000u : 0u;
    src->shared->transparentColor = rng() % 2 == 0 ? key ^ fourth : rng() & (is32 ? ~0u : 0xFFFFu);

    const std::int32_t dw = sw + Range(rng, 1, 24), dh = sh + Range(rng, 1, 8);
    GuardedSoftImage dest(dw, dh, SoftImageLayout{format, 0, 0, 0});
    ASSERT_TRUE(dest.ok());
    FillRandom(rng, *dest, is32 ? ~0u : 0xFFFFu);

    const bool withBlend = rng() % 5 == 0;
    GuardedSoftImage blend(sw, sh, SoftImageLayout{MEMIMG_FORMAT_XRGB8888, 1, 0, 0});
    FillRandom(rng, *blend, 0xFF);
    for (int i = 0; i < 256; ++i) MemImgRenderState.blendGraphFactors[i] = static_cast<std::uint8_t>(rng());

    const std::int32_t mode = kModes[rng() % 7];
    constexpr std::int32_t kParams[] = {0, 1, 127, 128, 254, 255};
    SetBlend(mode, rng() % 2 == 0 ? kParams[rng() % 6] : Range(rng, 0, 255));
    SetTint(rng() % 4 == 0 ? rng() & 0xFFFFFF : MEMIMG_NO_TINT);
    if (rng() % 3 == 0)
      SetArea(Range(rng, -2, 4), Range(rng, -2, 3), dw - Range(rng, -2, 4), dh - Range(rng, -2, 3));
    else
      SetArea(0, 0, 1000, 1000);
    const std::int32_t trans = static_cast<std::int32_t>(rng() % 2);

    // A one-to-one quad at a random place (whole source lines, texel by
    // texel), or a random triangle whose source points may lie outside.
    std::vector<Corners> triangles;
    if (rng() % 3 == 0) {
      const std::int32_t x = Range(rng, -3, dw - 1), y = Range(rng, -2, dh - 1);
      const MemImgTriangleVertex c0{x, y, 0, 0}, c1{x + sw, y, sw, 0}, c2{x, y + sh, 0, sh},
          c3{x + sw, y + sh, sw, sh};
      triangles.push_back(Corners{c0, c1, c2});
      triangles.push_back(Corners{c1, c2, c3});
    } else {
      Corners c;
      for (auto& corner : c)
        corner = MemImgTriangleVertex{Range(rng, -4, dw + 4), Range(rng, -3, dh + 3), Range(rng, -3, sw + 3),
                                      Range(rng, -3, sh + 3)};
      triangles.push_back(c);
    }
    auto draw = [&] {
      for (const Corners& c : triangles) Draw(dest.get(), src.get(), c, trans, withBlend ? blend.get() : nullptr);
    };

    EXPECT_TRUE(SameBothWays(dest, draw))
        << "case " << iter << ": mode " << mode << (is32 ? " 32-bit" : " 16-bit") << " kind " << kindPick << " p "
        << MemImgRenderState.blendParam << " " << sw << "x" << sh << " onto " << dw << "x" << dh << " trans " << trans
        << (withBlend ? " blend" : "");
    EXPECT_TRUE(dest.VerifyGuard()) << "case " << iter;
  }
}

// Every span width from 1 to 40 and every start pixel within a vector of the
// destination line, for the combinations with vector writers: one-to-one
// (source lines loaded whole) and scaled by 3/2 (texels gathered).
TEST_F(TriangleVectorTest, VectorWritersMatchScalarAtEveryWidthAndOffset) {
  std::mt19937 rng(40);
  struct Combo {
    std::int32_t mode, param, useAlpha;
  };
  const Combo combos[] = {{MEMIMG_BLEND_COPY, 255, 0}, {MEMIMG_BLEND_COPY, 255, 1}, {MEMIMG_BLEND_ALPHA, 99, 0},
                          {MEMIMG_BLEND_ALPHA, 99, 1},  {MEMIMG_BLEND_ADD, 200, 0},  {MEMIMG_BLEND_SUB, 255, 0}};
  for (const Combo& combo : combos) {
    for (const std::int32_t trans : {0, 1}) {
      for (const bool scaled : {false, true}) {
        for (std::int32_t width = 1; width <= 40; ++width) {
          SoftImageLayout layout;
          layout.useAlpha = combo.useAlpha;
          GuardedSoftImage src(width, 2, layout);
          if (combo.useAlpha) FillAlphaSource(rng, *src, true);
          else FillRandom(rng, *src, ~0u);
          src->shared->useTransparentColor = 1;
          src->shared->transparentColor = testsupport::ReadSoftPixel(*src, width / 2, 0);
          const std::int32_t spanWidth = scaled ? width * 3 / 2 + 1 : width;
          const std::int32_t dw = spanWidth + 10;
          GuardedSoftImage dest(dw, 5, SoftImageLayout{});
          FillRandom(rng, *dest, ~0u);
          SetBlend(combo.mode, combo.param);
          const std::int32_t x = Range(rng, 0, 7);
          const MemImgTriangleVertex c0{x, 1, 0, 0}, c1{x + spanWidth, 1, width, 0}, c2{x, 3, 0, 2},
              c3{x + spanWidth, 3, width, 2};
          auto draw = [&] {
            Draw(dest.get(), src.get(), Corners{c0, c1, c2}, trans);
            Draw(dest.get(), src.get(), Corners{c1, c2, c3}, trans);
          };
          EXPECT_TRUE(SameBothWays(dest, draw)) << "mode " << combo.mode << " alpha " << combo.useAlpha << " trans "
                                                << trans << " scaled " << scaled << " width " << width << " at " << x;
          EXPECT_TRUE(dest.VerifyGuard());
        }
      }
    }
  }
}

TEST_F(TriangleVectorTest, RotatedBlitMatchesScalarOnRandomCases) {
  std::mt19937 rng(5150);
  for (int iter = 0; iter < 2500; ++iter) {
    const bool is32 = rng() % 3 != 0;
    const std::int32_t format = is32 ? MEMIMG_FORMAT_XRGB8888 : MEMIMG_FORMAT_RGB565;
    const int kindPick = static_cast<int>(rng() % 5);
    SoftImageLayout layout;
    layout.format = format;
    layout.usePalette = kindPick == 0 ? 1 : 0;
    layout.useAlpha = kindPick >= 3 ? 1 : 0;
    const std::int32_t sw = rng() % 3 == 0 ? Range(rng, 18, 60) : Range(rng, 1, 17);
    const std::int32_t sh = Range(rng, 1, 20);
    GuardedSoftImage src(sw, sh, layout);
    ASSERT_TRUE(src.ok());
    FillSourceOfItsKind(rng, *src, layout, is32);
    const std::uint32_t key = testsupport::ReadSoftPixel(*src, Range(rng, 0, sw - 1), Range(rng, 0, sh - 1));
    src->shared->useTransparentColor = 1;
    // A 32-bit key matches on the colour bytes, so its fourth byte may differ.
    const std::uint32_t fourth = is32 && layout.usePalette == 0 ? rng() & 0xFF000000u : 0u;
    src->shared->transparentColor = rng() % 2 == 0 ? key ^ fourth : rng() & (is32 ? ~0u : 0xFFFFu);

    const std::int32_t dw = Range(rng, 8, 90), dh = Range(rng, 4, 40);
    GuardedSoftImage dest(dw, dh, SoftImageLayout{format, 0, 0, 0});
    ASSERT_TRUE(dest.ok());
    FillRandom(rng, *dest, is32 ? ~0u : 0xFFFFu);
    const bool withBlend = rng() % 6 == 0;
    GuardedSoftImage blend(sw, sh, SoftImageLayout{MEMIMG_FORMAT_XRGB8888, 1, 0, 0});
    FillRandom(rng, *blend, 0xFF);
    for (int i = 0; i < 256; ++i) MemImgRenderState.blendGraphFactors[i] = static_cast<std::uint8_t>(rng());

    const std::int32_t mode = kModes[rng() % 7];
    constexpr std::int32_t kParams[] = {0, 1, 127, 128, 254, 255};
    SetBlend(mode, rng() % 2 == 0 ? kParams[rng() % 6] : Range(rng, 0, 255));
    SetTint(rng() % 4 == 0 ? rng() & 0xFFFFFF : MEMIMG_NO_TINT);
    if (rng() % 3 == 0)
      SetArea(Range(rng, -2, 6), Range(rng, -2, 4), dw - Range(rng, -2, 6), dh - Range(rng, -2, 4));
    else
      SetArea(0, 0, 1000, 1000);
    // Right angles and angle 0 now and then: whole source lines along rows.
    constexpr float kAngles[] = {0.0f, 1.5707964f, 3.1415927f, -1.5707964f};
    const float angle = rng() % 3 == 0 ? kAngles[rng() % 4] : static_cast<float>(rng() % 10000) / 1000.0f - 5.0f;
    const float scaleX = rng() % 3 == 0 ? 1.0f : 0.3f + static_cast<float>(rng() % 300) / 100.0f;
    const float scaleY = rng() % 2 == 0 ? scaleX : 0.3f + static_cast<float>(rng() % 300) / 100.0f;
    const std::int32_t cx = Range(rng, -10, dw + 10), cy = Range(rng, -10, dh + 10);
    const std::uint32_t trans = rng() % 2;
    auto draw = [&] {
      MemImg_DrawRotated(dest.get(), src.get(), cx, cy, angle, scaleX, scaleY, trans, 0, 0,
                         withBlend ? blend.get() : nullptr);
    };

    EXPECT_TRUE(SameBothWays(dest, draw))
        << "case " << iter << ": mode " << mode << (is32 ? " 32-bit" : " 16-bit") << " kind " << kindPick << " p "
        << MemImgRenderState.blendParam << " " << sw << "x" << sh << " angle " << angle << " scale " << scaleX << ","
        << scaleY << " at " << cx << "," << cy << " trans " << trans << (withBlend ? " blend" : "");
    EXPECT_TRUE(dest.VerifyGuard()) << "case " << iter;
  }
}

// A triangle drawn from an image onto itself, shifted along its lines: the
// scalar walk reads texels it has already written, and the result with the
// vector loops on must be the same smear.
TEST_F(TriangleVectorTest, ImageDrawnOntoItselfMatchesScalar) {
  std::mt19937 rng(3);
  for (const bool is32 : {true, false}) {
    for (std::int32_t shift = -5; shift <= 5; ++shift) {
      const SoftImageLayout layout{is32 ? MEMIMG_FORMAT_XRGB8888 : MEMIMG_FORMAT_RGB565, 0, 0, 0};
      GuardedSoftImage image(40, 6, layout);
      FillRandom(rng, *image, is32 ? ~0u : 0xFFFFu);
      const MemImgTriangleVertex c0{shift, 0, 0, 0}, c1{shift + 40, 0, 40, 0}, c2{shift, 6, 0, 6},
          c3{shift + 40, 6, 40, 6};
      auto draw = [&] {
        Draw(image.get(), image.get(), Corners{c0, c1, c2});
        Draw(image.get(), image.get(), Corners{c1, c2, c3});
      };
      EXPECT_TRUE(SameBothWays(image, draw)) << (is32 ? "32" : "16") << "-bit shift " << shift;
    }
  }
}

}  // namespace

// Draws one random thing two ways. Random: the source (kind, depth, and a
// key colour), a 90 x 70 destination copied once, the blend image and the
// render state (mode, parameter, tint, draw area).
struct TriangleVectorTest::RandomTwoWays {
  bool is32;
  std::int32_t sw, sh;
  GuardedSoftImage src, one, all, blend;
  const MEMIMG* blendImage;
  std::int32_t trans;

  static SoftImageLayout SourceLayout(std::mt19937& rng, bool is32) {
    SoftImageLayout layout{is32 ? MEMIMG_FORMAT_XRGB8888 : MEMIMG_FORMAT_RGB565, 0, 0, 0};
    const std::uint32_t kindPick = rng() % 5;
    layout.usePalette = kindPick == 0 ? 1 : 0;
    layout.useAlpha = kindPick >= 3 ? 1 : 0;
    return layout;
  }
  static std::int32_t Format(bool is32) { return is32 ? MEMIMG_FORMAT_XRGB8888 : MEMIMG_FORMAT_RGB565; }

  RandomTwoWays(std::mt19937& rng, bool is32_, SoftImageLayout layout, std::int32_t sw_, std::int32_t sh_)
      : is32(is32_),
        sw(sw_),
        sh(sh_),
        src(sw, sh, layout),
        one(90, 70, SoftImageLayout{Format(is32), 0, 0, 0}),
        all(90, 70, SoftImageLayout{Format(is32), 0, 0, 0}),
        blend(sw, sh, SoftImageLayout{MEMIMG_FORMAT_XRGB8888, 1, 0, 0}) {
    if (!ok()) return;
    FillSourceOfItsKind(rng, *src, layout, is32);
    src->shared->useTransparentColor = 1;
    src->shared->transparentColor = testsupport::ReadSoftPixel(*src, Range(rng, 0, sw - 1), Range(rng, 0, sh - 1));
    FillRandom(rng, *one, is32 ? ~0u : 0xFFFFu);
    for (std::int32_t y = 0; y < one->height; ++y)
      for (std::int32_t x = 0; x < one->width; ++x) WriteSoftPixel(*all, x, y, testsupport::ReadSoftPixel(*one, x, y));
    FillRandom(rng, *blend, 0xFF);
    for (int i = 0; i < 256; ++i) MemImgRenderState.blendGraphFactors[i] = static_cast<std::uint8_t>(rng());
    const bool withBlend = rng() % 5 == 0;
    SetBlend(kModes[rng() % 7], rng() % 2 == 0 ? 255 : Range(rng, 0, 255));
    SetTint(rng() % 4 == 0 ? rng() & 0xFFFFFF : MEMIMG_NO_TINT);
    if (rng() % 3 == 0)
      SetArea(Range(rng, -2, 20), Range(rng, -2, 20), one->width - Range(rng, -2, 20),
                               one->height - Range(rng, -2, 20));
    else
      SetArea(0, 0, 1000, 1000);
    trans = static_cast<std::int32_t>(rng() % 2);
    blendImage = withBlend ? blend.get() : nullptr;
  }
  bool ok() const { return src.ok() && one.ok() && all.ok() && blend.ok(); }
};

// A quad's grid of fine triangles drawn in one call leaves the pixels the
// same triangles leave drawn one by one: every blend mode and source kind,
// both depths, with tint, blend image, transparency and draw area at
// random, corners between pixels and texture points between texels (and
// whole ones, as a parallelogram's two triangles take them), some cells
// spread so far that they read their exact plane.
TEST_F(TriangleVectorTest, AGridDrawnInOneCallMatchesItsTrianglesOneByOne) {
  std::mt19937 rng(191);
  for (int iter = 0; iter < 1500; ++iter) {
    const bool is32 = rng() % 3 != 0;
    const SoftImageLayout layout = RandomTwoWays::SourceLayout(rng, is32);
    const std::int32_t sw = Range(rng, 1, 40), sh = Range(rng, 1, 30);
    RandomTwoWays draw(rng, is32, layout, sw, sh);
    ASSERT_TRUE(draw.ok());
    GuardedSoftImage &src = draw.src, &one = draw.one, &all = draw.all;
    const MEMIMG* blendImage = draw.blendImage;
    const std::int32_t trans = draw.trans;

    // A grid of cells, each cell's corners moved at random between pixels;
    // one time in eight a cell thousands of pixels wide.
    constexpr int kSide = 4, kCount = (kSide - 1) * (kSide - 1) * 2;
    double px[kSide][kSide], py[kSide][kSide];
    const double spread = rng() % 8 == 0 ? 4000.0 : Range(rng, 3, 25);
    for (int j = 0; j < kSide; ++j)
      for (int i = 0; i < kSide; ++i) {
        px[j][i] = -5 + i * spread + (rng() % 1024) / 256.0;
        py[j][i] = -5 + j * Range(rng, 3, 25) + (rng() % 1024) / 256.0;
      }
    const bool between = rng() % 4 != 0;
    MemImgTriangleVertex whole[kCount][3];
    MemImgFineCorner fine[kCount][3];
    MemImgFineTexel texels[kCount][3];
    int t = 0;
    for (int j = 0; j + 1 < kSide; ++j)
      for (int i = 0; i + 1 < kSide; ++i)
        for (const auto& tri : {std::array<int, 6>{j + 1, i, j, i, j + 1, i + 1}, std::array<int, 6>{j, i, j + 1, i + 1, j, i + 1}}) {
          for (int k = 0; k < 3; ++k) {
            const int r = tri[k * 2], c = tri[k * 2 + 1];
            const double u = between ? c * sw / (kSide - 1.0) + (rng() % 100) / 1000.0 : c * sw / (kSide - 1);
            const double v = between ? r * sh / (kSide - 1.0) : r * sh / (kSide - 1);
            whole[t][k] = {static_cast<std::int32_t>(std::floor(px[r][c] + 0.5)),
                           static_cast<std::int32_t>(std::floor(py[r][c] + 0.5)), static_cast<std::int32_t>(std::lround(u)),
                           static_cast<std::int32_t>(std::lround(v))};
            fine[t][k] = {std::llround((px[r][c] - 0.5) * 256), std::llround((py[r][c] - 0.5) * 256)};
            texels[t][k] = {u, v};
          }
          ++t;
        }
    one.Arm();
    all.Arm();
    for (int k = 0; k < kCount; ++k)
      MemImg_DrawTexturedTriangleFine(one.get(), src.get(), whole[k], fine[k], trans, blendImage,
                                      between ? texels[k] : nullptr);
    MemImg_DrawTexturedTrianglesFine(all.get(), src.get(), kCount, whole, fine, trans, blendImage,
                                     between ? texels : nullptr);
    ASSERT_TRUE(one.VerifyGuard());
    ASSERT_TRUE(all.VerifyGuard());
    ASSERT_TRUE(SoftPixelsEqual(*all, ReadSoftPixels(*one))) << "iteration " << iter;
  }
}

// A grid of points walked in one pass leaves the pixels its cells' two
// triangles each leave drawn one by one in their order: grids of 2 to 8
// points a side, cells from under a pixel to dozens wide, bent, folded over
// their neighbours (where the order decides a pixel drawn twice) or flat,
// points on the 1/256 grid and on whole pixels (edges along a row or a
// column), sometimes spread so far that a cell reads its exact plane or
// lying beyond the 32-bit range; every blend mode, source kind and depth,
// tint, blend image, transparency and draw area at random; with the vector
// loops on (a row's runs found in one vector pass and, where a vector
// writer draws, drawn together) and off.
TEST_F(TriangleVectorTest, AGridWalkedOnceMatchesItsCellsTrianglesOneByOne) {
  std::mt19937 rng(1912);
  for (int iter = 0; iter < 400; ++iter) {
    const bool is32 = rng() % 3 != 0;
    const SoftImageLayout layout = RandomTwoWays::SourceLayout(rng, is32);
    RandomTwoWays draw(rng, is32, layout, Range(rng, 1, 40), Range(rng, 1, 30));
    ASSERT_TRUE(draw.ok());
    const int side = Range(rng, 2, kMemImgGridMaxSide);
    const int shape = Range(rng, 0, 7);
    const double cellX = shape == 0 ? 4000.0 : Range(rng, 0, 30) / 2.0 + 0.3;
    const double cellY = Range(rng, 0, 24) / 2.0 + 0.2;
    const double bend = shape == 1 ? 25.0 : (shape == 2 ? 0.0 : 3.0);
    const double far = shape == 3 ? 3.0e6 : 0.0;
    const bool wholePoints = shape == 4;
    std::vector<MemImgTriangleVertex> whole(side * side);
    std::vector<MemImgFineCorner> fine(side * side);
    std::vector<MemImgFineTexel> texels(side * side);
    for (int j = 0; j < side; ++j) {
      for (int i = 0; i < side; ++i) {
        double x = -6 + i * cellX + j * (rng() % 3) + bend * ((rng() % 1024) / 1024.0 - 0.5) + far * i;
        double y = -6 + j * cellY + i * (rng() % 2) + bend * ((rng() % 1024) / 1024.0 - 0.5);
        if (wholePoints) x = std::round(x) + 0.5, y = std::round(y) + 0.5;
        const double u = i * draw.sw / (side - 1.0), v = j * draw.sh / (side - 1.0);
        const int k = j * side + i;
        whole[k] = {static_cast<std::int32_t>(std::ceil(std::round((x - 0.5) * 256) / 256)),
                    static_cast<std::int32_t>(std::ceil(std::round((y - 0.5) * 256) / 256)),
                    static_cast<std::int32_t>(std::lround(u)), static_cast<std::int32_t>(std::lround(v))};
        fine[k] = {std::llround((x - 0.5) * 256), std::llround((y - 0.5) * 256)};
        texels[k] = {u, v};
      }
    }
    std::vector<std::array<MemImgTriangleVertex, 3>> tw;
    std::vector<std::array<MemImgFineCorner, 3>> tf;
    std::vector<std::array<MemImgFineTexel, 3>> tt;
    for (int j = 0; j + 1 < side; ++j) {
      for (int i = 0; i + 1 < side; ++i) {
        const int top = j * side + i, bottom = top + side;
        for (const std::array<int, 3>& tri : {std::array<int, 3>{bottom, top, bottom + 1},
                                              std::array<int, 3>{top, bottom + 1, top + 1}}) {
          tw.push_back({whole[tri[0]], whole[tri[1]], whole[tri[2]]});
          tf.push_back({fine[tri[0]], fine[tri[1]], fine[tri[2]]});
          tt.push_back({texels[tri[0]], texels[tri[1]], texels[tri[2]]});
        }
      }
    }
    MemImg_SetVectorLoops(iter % 4 != 3);
    draw.one.Arm();
    draw.all.Arm();
    MemImg_DrawTexturedTrianglesFine(draw.one.get(), draw.src.get(), static_cast<int>(tw.size()),
                                     reinterpret_cast<const MemImgTriangleVertex(*)[3]>(tw.data()),
                                     reinterpret_cast<const MemImgFineCorner(*)[3]>(tf.data()), draw.trans,
                                     draw.blendImage, reinterpret_cast<const MemImgFineTexel(*)[3]>(tt.data()));
    MemImg_DrawTexturedGridFine(draw.all.get(), draw.src.get(), side, whole.data(), fine.data(), texels.data(),
                                draw.trans, draw.blendImage);
    ASSERT_TRUE(draw.one.VerifyGuard());
    ASSERT_TRUE(draw.all.VerifyGuard());
    ASSERT_TRUE(SoftPixelsEqual(*draw.all, ReadSoftPixels(*draw.one))) << "iteration " << iter << " shape " << shape;
  }
}

// A long row at one and a half times the size: 480 texels over 720 pixels
// from a corner on pixel 0's centre, so that every second texel border
// lies on a centre (pixels 0, 3, 6 and so on), where a pixel shows the
// texel past the border. The step along the row, 2/3 texel cut to 2^-18,
// falls short by 2/3 of a unit a pixel, which across the row passes the
// 1/512 pixel the reads stand past the centre; the tie move keeps ahead of
// that fall to the row's far end. Plain and mirrored, vector loops off and
// on.
TEST_F(TriangleVectorTest, ALongRowReadsEachCentreOnABorderPastItToItsFarEnd) {
  constexpr std::int32_t sw = 480, dw = 724;
  GuardedSoftImage src(sw, 2, SoftImageLayout{});
  ASSERT_TRUE(src.ok());
  for (std::int32_t x = 0; x < sw; ++x)
    for (std::int32_t y = 0; y < 2; ++y) WriteSoftPixel(*src, x, y, static_cast<std::uint32_t>(x));
  for (const bool mirrored : {false, true}) {
    for (const bool vector : {false, true}) {
      SCOPED_TRACE(::testing::Message() << "mirrored " << mirrored << " vector " << vector);
      GuardedSoftImage dst(dw, 3, SoftImageLayout{});
      ASSERT_TRUE(dst.ok());
      SetArea(0, 0, dw, 3);
      const float left = mirrored ? 720.5f : 0.5f, right = mirrored ? 0.5f : 720.5f;
      const float xs[4] = {left, right, left, right}, ys[4] = {0.5f, 0.5f, 2.5f, 2.5f};
      QuadGridVertex triangles[kQuadMaxTriangles][3];
      ASSERT_EQ(Graphics_QuadTriangles(xs, ys, static_cast<float>(sw), 2.0f, triangles), 2);
      MemImgTriangleVertex whole[2][3];
      MemImgFineCorner fine[2][3];
      for (int t = 0; t < 2; ++t)
        for (int k = 0; k < 3; ++k) {
          const QuadGridVertex& p = triangles[t][k];
          fine[t][k] = {std::llround((static_cast<double>(p.x) - 0.5) * 256),
                        std::llround((static_cast<double>(p.y) - 0.5) * 256)};
          whole[t][k] = {static_cast<std::int32_t>((fine[t][k].x + 255) >> 8),
                         static_cast<std::int32_t>((fine[t][k].y + 255) >> 8), static_cast<std::int32_t>(std::lround(p.u)),
                         static_cast<std::int32_t>(std::lround(p.v))};
        }
      MemImg_SetVectorLoops(vector);
      MemImg_DrawTexturedTrianglesFine(dst.get(), src.get(), 2, whole, fine, 0, nullptr, nullptr);
      MemImg_SetVectorLoops(true);
      for (std::int32_t y = 0; y < 2; ++y) {
        for (std::int32_t x = 0; x < 720; ++x) {
          // The texel under the point 1/512 pixel right of the centre.
          const std::int64_t at = mirrored ? 512 * (720 - x) - 1 : 512 * x + 1;
          ASSERT_EQ(testsupport::ReadSoftPixel(*dst, x, y) & 0xFFFFFF, static_cast<std::uint32_t>(at / 768))
              << "pixel " << x << ", " << y;
        }
      }
    }
  }
}

// An upright rectangle between pixels drawn by the stretched blit from its
// tables of texels leaves the pixels its two triangles leave, as the quad
// path makes them: every blend mode and source kind, both depths, tint,
// blend image, transparency, either axis mirrored, corners anywhere on the
// 1/256 grid or between it, sizes from under a pixel to several times the
// source, cut by the draw area and the destination's edges, with the
// vector loops off and on.
TEST_F(TriangleVectorTest, AnUprightRectangleStretchedFromTablesMatchesItsTwoTriangles) {
  std::mt19937 rng(1911);
  int drawnByBlit = 0;
  for (int iter = 0; iter < 1000; ++iter) {
    const bool is32 = rng() % 3 != 0;
    const std::int32_t format = is32 ? MEMIMG_FORMAT_XRGB8888 : MEMIMG_FORMAT_RGB565;
    SoftImageLayout layout{format, 0, 0, 0};
    const std::uint32_t kindPick = rng() % 5;
    layout.usePalette = kindPick == 0 ? 1 : 0;
    layout.useAlpha = kindPick >= 3 ? 1 : 0;
    const std::int32_t sw = Range(rng, 1, 40), sh = Range(rng, 1, 30);
    GuardedSoftImage src(sw, sh, layout);
    ASSERT_TRUE(src.ok());
    FillSourceOfItsKind(rng, *src, layout, is32);
    src->shared->useTransparentColor = 1;
    src->shared->transparentColor = testsupport::ReadSoftPixel(*src, Range(rng, 0, sw - 1), Range(rng, 0, sh - 1));
    const std::int32_t dw = 90, dh = 70;
    GuardedSoftImage quad(dw, dh, SoftImageLayout{format, 0, 0, 0}), blit(dw, dh, SoftImageLayout{format, 0, 0, 0});
    ASSERT_TRUE(quad.ok() && blit.ok());
    FillRandom(rng, *quad, is32 ? ~0u : 0xFFFFu);
    const std::vector<std::uint32_t> before = ReadSoftPixels(*quad);
    GuardedSoftImage blend(sw, sh, SoftImageLayout{MEMIMG_FORMAT_XRGB8888, 1, 0, 0});
    FillRandom(rng, *blend, 0xFF);
    for (int i = 0; i < 256; ++i) MemImgRenderState.blendGraphFactors[i] = static_cast<std::uint8_t>(rng());
    const bool withBlend = rng() % 5 == 0;
    SetBlend(kModes[rng() % 7], rng() % 2 == 0 ? 255 : Range(rng, 0, 255));
    SetTint(rng() % 4 == 0 ? rng() & 0xFFFFFF : MEMIMG_NO_TINT);
    if (rng() % 3 == 0)
      SetArea(Range(rng, -2, 20), Range(rng, -2, 20), dw - Range(rng, -2, 20), dh - Range(rng, -2, 20));
    else
      SetArea(0, 0, 1000, 1000);
    const std::int32_t trans = static_cast<std::int32_t>(rng() % 2);

    // The corners: on the 1/256 grid, or any float; the size a fraction of
    // the source's up to several times it, now and then under a pixel.
    const auto place = [&](float at) {
      return rng() % 2 == 0 ? at + static_cast<float>(rng() % 256) / 256.0f
                            : at + static_cast<float>(rng() % 100000) / 100000.0f;
    };
    const auto size = [&](std::int32_t side) {
      if (rng() % 10 == 0) return static_cast<float>(rng() % 256) / 256.0f + 0.01f;
      const float scales[] = {0.5f, 0.75f, 1.0f, 1.25f, 1.5f, 2.0f, 2.5f};
      const float scale = rng() % 2 == 0 ? scales[rng() % 7] : 0.3f + static_cast<float>(rng() % 3000) / 1000.0f;
      return place(static_cast<float>(side) * scale);
    };
    float x1 = place(static_cast<float>(Range(rng, -20, 60))), y1 = place(static_cast<float>(Range(rng, -20, 50)));
    float x2 = x1 + size(sw), y2 = y1 + size(sh);
    if (rng() % 3 == 0) std::swap(x1, x2);
    if (rng() % 3 == 0) std::swap(y1, y2);

    // The two triangles as the quad path makes them.
    const float xs[4] = {x1, x2, x1, x2}, ys[4] = {y1, y1, y2, y2};
    QuadGridVertex triangles[kQuadMaxTriangles][3];
    ASSERT_EQ(Graphics_QuadTriangles(xs, ys, static_cast<float>(sw), static_cast<float>(sh), triangles), 2);
    MemImgTriangleVertex whole[2][3];
    MemImgFineCorner fine[2][3];
    for (int t = 0; t < 2; ++t)
      for (int k = 0; k < 3; ++k) {
        const QuadGridVertex& p = triangles[t][k];
        whole[t][k] = {static_cast<std::int32_t>(std::ceil(std::round((static_cast<double>(p.x) - 0.5) * 256) / 256)),
                       static_cast<std::int32_t>(std::ceil(std::round((static_cast<double>(p.y) - 0.5) * 256) / 256)),
                       static_cast<std::int32_t>(std::lround(p.u)), static_cast<std::int32_t>(std::lround(p.v))};
        fine[t][k] = {std::llround((static_cast<double>(p.x) - 0.5) * 256),
                      std::llround((static_cast<double>(p.y) - 0.5) * 256)};
      }
    const MemImgFineCorner from{std::llround((static_cast<double>(x1) - 0.5) * 256),
                                std::llround((static_cast<double>(y1) - 0.5) * 256)};
    const MemImgFineCorner to{std::llround((static_cast<double>(x2) - 0.5) * 256),
                              std::llround((static_cast<double>(y2) - 0.5) * 256)};
    const MEMIMG* blendImage = withBlend ? blend.get() : nullptr;
    MemImg_SetVectorLoops(rng() % 4 != 0);
    quad.Arm();
    MemImg_DrawTexturedTrianglesFine(quad.get(), src.get(), 2, whole, fine, trans, blendImage, nullptr);
    for (std::size_t i = 0; i < before.size(); ++i)
      WriteSoftPixel(*blit, static_cast<std::int32_t>(i) % dw, static_cast<std::int32_t>(i) / dw, before[i]);
    blit.Arm();
    if (MemImg_DrawStretchedFine(blit.get(), src.get(), from, to, trans, blendImage)) ++drawnByBlit;
    else MemImg_DrawTexturedTrianglesFine(blit.get(), src.get(), 2, whole, fine, trans, blendImage, nullptr);
    ASSERT_TRUE(quad.VerifyGuard());
    ASSERT_TRUE(blit.VerifyGuard());
    // The triangles step along a row by the gradient cut to 2^-18 texel,
    // which may carry the point they read past a texel border it lies
    // within that drift of; the tables read it exactly. So a pixel may
    // part only in a column whose read point lies that near a border, or
    // in a row whose read point lies exactly on one: the triangles reach
    // it through sums of doubles, which may fall a hair short.
    const auto fraction = [](std::int32_t p, std::int64_t from, std::int64_t to, std::int32_t side) {
      const std::int64_t num = (2 * (std::int64_t{p} * 256 - from) + 1) * side, den = 2 * std::llabs(to - from);
      const std::int64_t rem = ((num % den) + den) % den;
      return static_cast<double>(std::min(rem, den - rem)) / static_cast<double>(den);
    };
    const auto nearBorder = [&](std::int32_t x, std::int32_t y) {
      return fraction(x, from.x, to.x, sw) <= (dw + 2) / 262144.0 || fraction(y, from.y, to.y, sh) == 0;
    };
    const std::vector<std::uint32_t> want = ReadSoftPixels(*quad), got = ReadSoftPixels(*blit);
    for (std::size_t i = 0; i < want.size(); ++i) {
      const std::int32_t x = static_cast<std::int32_t>(i) % dw, y = static_cast<std::int32_t>(i) / dw;
      ASSERT_TRUE(want[i] == got[i] || nearBorder(x, y))
          << "iteration " << iter << " pixel " << x << "," << y << " corners " << x1 << "," << y1 << " " << x2 << ","
          << y2 << " source " << sw << "x" << sh << " mode " << MemImgRenderState.blendMode << " trans " << trans
          << " kind " << kindPick << " blend " << withBlend << " 32-bit " << is32;
    }
  }
  EXPECT_GT(drawnByBlit, 700);
}

// A quad's grid laid out a row at a time holds the very floats of the
// point-by-point layout: fractional, mirrored, crossed, far and tiny quads.
TEST_F(TriangleVectorTest, AQuadGridLaidOutInRowsHoldsEachPointsOwnFloats) {
  struct Case {
    float x[4], y[4], w, h;
  };
  const Case cases[] = {
      {{10.3f, 50.8f, 8.05f, 46.8f}, {20.1f, 24.35f, 46.6f, 50.6f}, 32, 32},
      {{50.8f, 10.3f, 46.8f, 8.05f}, {46.6f, 50.6f, 20.1f, 24.35f}, 17, 3},
      {{-7999.9f, 7999.7f, -123.456f, 3.3e7f}, {1e-3f, -2.5e5f, 7777.7f, 1.1f}, 4096, 1},
      {{0.1f, 0.2f, 0.15f, 0.3f}, {0.7f, 0.71f, 0.9f, 0.95f}, 1, 3},
      {{5, 40, 40, 5}, {5, 5, 40, 40}, 640, 480},
  };
  for (const Case& c : cases) {
    QuadGridVertex grid[kQuadGridSide * kQuadGridSide];
    Graphics_LayOutQuadGrid(c.x, c.y, 0, 0, c.w, c.h, grid);
    MemImgQuadGrid rows;
    Graphics_LayOutQuadGridRows(c.x, c.y, c.w, c.h, rows.x, rows.y, rows.u, rows.v);
    for (int k = 0; k < kQuadGridSide * kQuadGridSide; ++k) {
      const QuadGridVertex& p = grid[k];
      const float got[4] = {rows.x[k], rows.y[k], rows.u[k % kQuadGridSide], rows.v[k / kQuadGridSide]};
      const float want[4] = {p.x, p.y, p.u, p.v};
      EXPECT_EQ(std::memcmp(got, want, sizeof got), 0) << "point " << k << " of quad " << (&c - cases);
    }
  }
}

// A quad's grid drawn by the vector walk of its bands leaves the pixels
// its cells' triangles leave drawn one by one, or draws nothing and says
// so: quads of every shape (turned, mirrored either way, crossed so that
// cells fold over each other, tiny, spread over a small graph so far that
// cells read their exact plane, reaching past the target or past the
// walk's range, corners on whole pixels so that edges run along rows and
// columns), every blend mode, source kind and depth, tint, blend image,
// transparency and draw area at random.
TEST_F(TriangleVectorTest, AQuadGridWalkedInVectorBandsMatchesItsCellsTrianglesOneByOne) {
  std::mt19937 rng(1913);
  // Draws walked and folded grids among them, at each vector width.
  std::map<int, std::array<int, 2>> walked;
  for (int iter = 0; iter < 800; ++iter) {
    const bool is32 = rng() % 8 != 0;
    const SoftImageLayout layout = RandomTwoWays::SourceLayout(rng, is32);
    RandomTwoWays draw(rng, is32, layout, Range(rng, 1, 40), Range(rng, 1, 30));
    ASSERT_TRUE(draw.ok());
    if (rng() % 4 != 0) SetTint(MEMIMG_NO_TINT);
    if (rng() % 4 != 0) draw.blendImage = nullptr;
    const int shape = Range(rng, 0, 9);
    const auto at = [&](double lo, double hi) { return lo + (hi - lo) * ((rng() % 4096) / 4096.0); };
    const double size = shape == 0 ? at(0.2, 4) : (shape == 1 ? at(100, 400) : at(4, 70));
    const double cx = shape == 2 ? at(-9000, 9000) : at(-10, 100), cy = at(-10, 80);
    const double turn = at(0, 6.2832), squeeze = at(0.2, 1.5);
    float xs[4], ys[4];
    for (int k = 0; k < 4; ++k) {
      // Upper left, upper right, lower left, lower right of a square,
      // turned, squeezed and bent.
      const double sx = (k % 2 == 0 ? -0.5 : 0.5) * size + at(-0.2, 0.2) * size;
      const double sy = (k < 2 ? -0.5 : 0.5) * size * squeeze + at(-0.2, 0.2) * size;
      xs[k] = static_cast<float>(cx + sx * std::cos(turn) - sy * std::sin(turn));
      ys[k] = static_cast<float>(cy + sx * std::sin(turn) + sy * std::cos(turn));
      if (shape == 3) xs[k] = std::round(xs[k]) + 0.5f, ys[k] = std::round(ys[k]) + 0.5f;
    }
    if (shape == 4) std::swap(xs[0], xs[1]), std::swap(ys[0], ys[1]);  // crossed
    if (shape == 5) std::swap(xs[0], xs[2]), std::swap(ys[0], ys[2]);  // mirrored
    if (shape == 6) std::swap(xs[1], xs[3]), std::swap(ys[1], ys[3]);  // crossed the other way
    MemImgQuadGrid grid;
    Graphics_LayOutQuadGridRows(xs, ys, static_cast<float>(draw.sw), static_cast<float>(draw.sh), grid.x, grid.y,
                                grid.u, grid.v);
    std::vector<std::array<MemImgTriangleVertex, 3>> tw;
    std::vector<std::array<MemImgFineCorner, 3>> tf;
    std::vector<std::array<MemImgFineTexel, 3>> tt;
    const auto point = [&](int i, int j, MemImgTriangleVertex& whole, MemImgFineCorner& fine, MemImgFineTexel& texel) {
      const double x = grid.x[j * kQuadGridSide + i], y = grid.y[j * kQuadGridSide + i];
      fine = {std::llround((x - 0.5) * 256), std::llround((y - 0.5) * 256)};
      whole = {static_cast<std::int32_t>((fine.x + 255) >> 8), static_cast<std::int32_t>((fine.y + 255) >> 8),
               static_cast<std::int32_t>(std::lround(grid.u[i])), static_cast<std::int32_t>(std::lround(grid.v[j]))};
      texel = {grid.u[i], grid.v[j]};
    };
    for (int j = 0; j + 1 < kQuadGridSide; ++j) {
      for (int i = 0; i + 1 < kQuadGridSide; ++i) {
        // The lower-left triangle, then the upper-right one.
        for (const std::array<int, 6>& tri : {std::array<int, 6>{i, j + 1, i, j, i + 1, j + 1},
                                              std::array<int, 6>{i, j, i + 1, j + 1, i + 1, j}}) {
          tw.emplace_back(), tf.emplace_back(), tt.emplace_back();
          for (int k = 0; k < 3; ++k) point(tri[2 * k], tri[2 * k + 1], tw.back()[k], tf.back()[k], tt.back()[k]);
        }
      }
    }
    draw.one.Arm();
    draw.all.Arm();
    const std::vector<std::uint32_t> before = ReadSoftPixels(*draw.all);
    MemImg_DrawTexturedTrianglesFine(draw.one.get(), draw.src.get(), static_cast<int>(tw.size()),
                                     reinterpret_cast<const MemImgTriangleVertex(*)[3]>(tw.data()),
                                     reinterpret_cast<const MemImgFineCorner(*)[3]>(tf.data()), draw.trans,
                                     draw.blendImage, reinterpret_cast<const MemImgFineTexel(*)[3]>(tt.data()));
    ASSERT_TRUE(draw.one.VerifyGuard());
    const std::vector<std::uint32_t> expected = ReadSoftPixels(*draw.one);
    // The walk at every width the machine has, each from the target as it
    // was.
    testsupport::ForEachVectorWidth([&](int bits) {
      const std::int32_t w = draw.all->width;
      for (std::size_t i = 0; i < before.size(); ++i)
        WriteSoftPixel(*draw.all, static_cast<std::int32_t>(i) % w, static_cast<std::int32_t>(i) / w, before[i]);
      draw.all.Arm();
      const bool byBands = MemImg_DrawQuadGridRows(draw.all.get(), draw.src.get(), grid, draw.trans, draw.blendImage);
      EXPECT_TRUE(draw.all.VerifyGuard());
      if (!byBands) {
        EXPECT_TRUE(SoftPixelsEqual(*draw.all, before)) << "iteration " << iter << " drew and said it did not";
        return;
      }
      ++walked[bits][0];
      walked[bits][1] += shape == 4 || shape == 6 ? 1 : 0;
      EXPECT_TRUE(SoftPixelsEqual(*draw.all, expected)) << "iteration " << iter << " shape " << shape;
    });
    if (HasFailure()) return;
  }
  // The walk took a fair share of the draws, folded grids among them, at
  // each width from AVX2 up (none below, where it never draws).
  for (const int bits : testsupport::VectorWidthsHere()) {
    if (bits < 256) {
      EXPECT_EQ(walked[bits][0], 0);
      continue;
    }
    EXPECT_GT(walked[bits][0], 150) << "at vector width " << bits;
    EXPECT_GT(walked[bits][1], 25) << "at vector width " << bits;
  }
}
