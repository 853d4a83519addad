// The textured triangle writers against the per-pixel rules of the rotated
// blit: both follow the same pixel rules per blend mode, source kind, blend
// image, tint, alpha and transparency, so a triangle that maps a source one
// to one must leave on each pixel it draws once what the rotated blit's
// pixel step leaves there. The two are written apart, so a slip in either
// shows as a difference. Flat-colour triangles without a tint likewise give
// the solid-colour rule of the shapes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DxMemImgPixelBlend.h"
#include "DxMemImgShapeColor.h"
#include "PixelStepPicker.h"
#include "TriangleTestHelpers.h"
#include "Support/TestLcg.h"

namespace {

using namespace tritest;
using namespace GameLib;
using testsupport::ReadSoftPixel;
using testsupport::WriteSoftPixel;

enum Kind { kPalette, kPlain, kAlpha };

struct Combo {
  bool is32;
  Kind kind;
  std::int32_t mode;
  bool blend;
  bool tint;
  bool trans;
  std::int32_t p;

  std::string Name() const {
    static const char* const kinds[] = {"palette", "plain", "alpha"};
    return std::string(is32 ? "32-bit " : "16-bit ") + kinds[kind] + " mode " + std::to_string(mode) + " p " +
           std::to_string(p) + (blend ? " blend" : "") + (tint ? " tint" : "") + (trans ? " trans" : "");
  }
};

using steppick::StepFn;

// The rotated blit's pixel step for one combination, picked at run time.
StepFn PickStep(PixelBlendMode mode, const Combo& c) {
  return steppick::PickStep({mode, c.is32, c.kind == kPalette, c.blend, c.tint, c.kind == kAlpha, c.trans});
}

using Lcg = testsupport::TestLcg<testsupport::LcgOutput::Mix13>;

constexpr std::int32_t kSize = 16;

class TriangleRule : public TriangleFixture {
 protected:
  void SetUp() override {
    TriangleFixture::SetUp();
    Lcg rng{5};
    for (auto& f : MemImgRenderState.blendGraphFactors) f = static_cast<std::uint8_t>(rng.Next());
    MemImgRenderState.blendGraphFactors[0] = 0;
    MemImgRenderState.blendGraphFactors[1] = 255;
  }
};

// Every textured writer at parameters that reach the formulas and their
// ends: on the pixels of one triangle mapping the source one to one, the
// writer gives the rotated blit's per-pixel result.
TEST_F(TriangleRule, EveryTexturedWriterGivesThePerPixelRuleOfItsMode) {
  constexpr std::int32_t kModes[] = {0, 1, 2, 3, 4, 10, 11};
  constexpr std::int32_t kParams[] = {0, 1, 128, 254, 255};
  int compared = 0;
  int drawn = 0;  // calls that changed the destination
  for (bool is32 : {true, false}) {
    for (std::int32_t mode : kModes) {
      for (std::int32_t p : kParams) {
        for (Kind kind : {kPalette, kPlain, kAlpha}) {
          for (int flags = 0; flags < 8; ++flags) {
            const Combo c{is32, kind, mode, (flags & 1) != 0, (flags & 2) != 0, (flags & 4) != 0, p};
            SCOPED_TRACE(c.Name());
            SetBlend(mode, p);
            SetTint(c.tint ? 0x00C8FE40u : MEMIMG_NO_TINT);
            const std::int32_t format = is32 ? MEMIMG_FORMAT_XRGB8888 : MEMIMG_FORMAT_RGB565;
            Lcg rng{static_cast<std::uint32_t>(mode * 977 + p * 31 + kind * 7 + flags + (is32 ? 5000 : 0))};

            SoftImage source(kSize, kSize, SoftImageLayout{format, kind == kPalette ? 1 : 0, kind == kAlpha ? 1 : 0, 0});
            if (kind == kPalette) {
              for (std::uint32_t i = 0; i < 256; ++i) SetPaletteEntry(*source, i, rng.Next() & (is32 ? ~0u : 0xFFFFu));
            }
            static const std::uint32_t kAlphas[] = {0, 255, 128, 1, 254, 77};
            for (std::int32_t i = 0; i < kSize * kSize; ++i) {
              std::uint32_t v = rng.Next();
              if (kind == kPalette) v &= 0xFF;
              if (kind == kPlain && !is32) v &= 0xFFFF;
              if (kind == kAlpha) {
                const std::uint32_t a = kAlphas[i % 6];
                v = is32 ? (v & 0x00FFFFFFu) | a << 24 : (v & 0x0000FFFFu) | a << 16;
              }
              WriteSoftPixel(*source, i % kSize, i / kSize, v);
            }
            // Every seventh texel equals the transparent colour.
            const std::uint32_t key = ReadSoftPixel(*source, 3, 3);
            source->shared->transparentColor = key;
            for (std::int32_t i = 0; i < kSize * kSize; i += 7) WriteSoftPixel(*source, i % kSize, i / kSize, key);

            SoftImage blend(kSize, kSize, SoftImageLayout{MEMIMG_FORMAT_CHANNEL8, 0, 0, 0});
            for (std::int32_t i = 0; i < kSize * kSize; ++i) WriteSoftPixel(*blend, i % kSize, i / kSize, rng.Next() & 0xFF);

            SoftImage dest(kSize, kSize, SoftImageLayout{format, 0, 0, 0});
            for (std::int32_t i = 0; i < kSize * kSize; ++i) {
              const std::uint32_t v = rng.Next();
              WriteSoftPixel(*dest, i % kSize, i / kSize, is32 ? v : v & 0xFFFF);
            }
            std::vector<std::uint32_t> before = testsupport::ReadSoftPixels(*dest);
            SoftImage expected(kSize, kSize, SoftImageLayout{format, 0, 0, 0});
            for (std::int32_t i = 0; i < kSize * kSize; ++i) {
              WriteSoftPixel(*expected, i % kSize, i / kSize, ReadSoftPixel(*dest, i % kSize, i / kSize));
            }

            // The rotated blit's rules, pixel by pixel, on the upper-left
            // half that the triangle below covers.
            const PixelBlendChoice choice =
                PixelBlend_Choose(mode, p, kind == kPalette ? PixelSource::Palette : PixelSource::Direct);
            if (choice.draws) {
              const StepFn step = PickStep(choice.mode, c);
              ASSERT_NE(step, nullptr);
              const PixelBlendParams prm =
                  PixelBlend_MakeParams(source->shared, MemImgRenderState.tint, static_cast<std::uint32_t>(p));
              const std::int32_t texelBytes = kind == kPalette ? 1 : (is32 || kind == kAlpha ? 4 : 2);
              for (std::int32_t y = 0; y < kSize; ++y) {
                for (std::int32_t x = 0; x + y <= kSize && x < kSize; ++x) {
                  std::uint8_t* dp = expected->pixels + y * expected->shared->pitch + x * (is32 ? 4 : 2);
                  const std::uint8_t* sp = source->pixels + y * source->shared->pitch + x * texelBytes;
                  step(dp, sp, blend->pixels[y * blend->shared->pitch + x], prm);
                }
              }
            }

            Draw(dest.get(), source.get(), Corners{{{0, 0, 0, 0}, {kSize, 0, kSize, 0}, {0, kSize, 0, kSize}}},
                 c.trans ? 1 : 0, c.blend ? blend.get() : nullptr);
            ASSERT_TRUE(testsupport::SoftImagesEqual(*dest, *expected));
            ++compared;
            if (choice.draws) {
              bool changed = false;
              for (std::int32_t i = 0; i < kSize * kSize && !changed; ++i) {
                changed = ReadSoftPixel(*dest, i % kSize, i / kSize) != (is32 ? before[i] : before[i] & 0xFFFF);
              }
              if (changed) ++drawn;
            }
          }
        }
      }
    }
  }
  EXPECT_EQ(compared, 2 * 7 * 5 * 24);
  // Only alpha at 0, add at 0 and subtract at 0 on direct sources draw
  // nothing; a few weights too small to move any channel may pass unseen.
  EXPECT_GT(drawn, compared * 3 / 4);
}

// Every flat-colour writer, untinted, at parameters 0, 1, 128, 254 and 255:
// the pixels of the triangle take the shapes' solid-colour rule of the same
// mode, and a mode or parameter that draws nothing leaves every pixel.
TEST_F(TriangleRule, FlatWritersGiveTheSolidColourRuleOfTheShapes) {
  constexpr std::int32_t kModes[] = {0, 1, 2, 3, 4, 5, 10, 11, 12, -1};
  constexpr std::int32_t kParams[] = {0, 1, 128, 254, 255};
  constexpr std::int32_t kSide = kSize + 2;
  for (bool is32 : {true, false}) {
    for (std::int32_t mode : kModes) {
      for (std::int32_t p : kParams) {
        SCOPED_TRACE(::testing::Message() << (is32 ? "32-bit" : "16-bit") << " mode " << mode << " p " << p);
        SetBlend(mode, p);
        const std::int32_t format = is32 ? MEMIMG_FORMAT_XRGB8888 : MEMIMG_FORMAT_RGB565;
        Lcg rng{static_cast<std::uint32_t>(mode * 131 + p * 7 + (is32 ? 1 : 0) + 64)};
        const std::uint32_t colour = is32 ? rng.Next() : rng.Next() & 0xFFFF;
        SoftImage dest(kSide, kSide, SoftImageLayout{format, 0, 0, 0});
        SoftImage expected(kSide, kSide, SoftImageLayout{format, 0, 0, 0});
        for (std::int32_t i = 0; i < kSide * kSide; ++i) {
          const std::uint32_t v = is32 ? rng.Next() : rng.Next() & 0xFFFF;
          WriteSoftPixel(*dest, i % kSide, i / kSide, v);
          WriteSoftPixel(*expected, i % kSide, i / kSide, v);
        }
        ShapeColor k;
        if (ShapeColor_Prepare(expected.get(), colour, &k)) {
          ShapeDispatch(k, [&](auto op) {
            for (std::int32_t y = 0; y < kSize; ++y) {
              // Centres on the slanted side, a right edge, are left out.
              for (std::int32_t x = 0; x < kSize - y; ++x) op(MemImg_PixelAddress(expected.get(), x, y));
            }
          });
        }
        Draw(dest.get(), nullptr, Flat(0, 0, kSize, 0, 0, kSize), 0, nullptr, colour);
        ASSERT_TRUE(testsupport::SoftImagesEqual(*dest, *expected));
      }
    }
  }
}

}  // namespace
