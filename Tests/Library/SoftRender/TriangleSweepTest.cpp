// Every span writer on tiny images: nothing is written outside the draw area
// (guard bands around the destination), the parameter cases that must leave
// the destination alone do, and blend mode 1 at 255 draws as mode 0.
#include <gtest/gtest.h>

#include <string>

#include "TriangleTestHelpers.h"
#include "Support/TestLcg.h"

namespace {

using namespace tritest;
using namespace GameLib;
using testsupport::GuardedSoftImage;
using testsupport::ReadSoftPixels;
using testsupport::WriteSoftPixel;

enum Kind { kPalette, kPlain, kAlpha, kFlat };

struct Combo {
  int bits;
  Kind kind;
  std::int32_t mode;
  bool blend;
  bool tint;
  bool trans;

  std::string Name() const {
    static const char* const kinds[] = {"palette", "plain", "alpha", "flat"};
    return std::to_string(bits) + "-bit " + kinds[kind] + " mode " + std::to_string(mode) +
           (blend ? " blend" : "") + (tint ? " tint" : "") + (trans ? " trans" : "");
  }
};

constexpr std::int32_t kModes[] = {0, 1, 2, 3, 4, 10, 11};

// The 350 combinations: per format and mode, 8 palette, 16 plain or alpha
// and one flat-colour writer.
std::vector<Combo> AllWriters() {
  std::vector<Combo> all;
  for (int bits : {32, 16}) {
    for (std::int32_t mode : kModes) {
      for (Kind kind : {kPalette, kPlain, kAlpha}) {
        for (int flags = 0; flags < 8; ++flags) all.push_back({bits, kind, mode, (flags & 1) != 0, (flags & 2) != 0, (flags & 4) != 0});
      }
      all.push_back({bits, kFlat, mode, false, false, false});
    }
  }
  return all;
}

// Deterministic pseudo-random values.
using Lcg = testsupport::TestLcg<testsupport::LcgOutput::Mix13>;

constexpr std::int32_t kSize = 7;
const MemImgRect kArea{1, 1, 6, 6};

class TriangleSweep : public TriangleFixture {
 protected:
  void SetUp() override {
    TriangleFixture::SetUp();
    Lcg rng{7};
    for (auto& f : MemImgRenderState.blendGraphFactors) f = static_cast<std::uint8_t>(rng.Next());
  }

  // A 4 x 4 source of the combination's kind whose texels include
  // transparent ones and alphas of 0, 255 and between.
  static void FillSource(SoftImage& source, const Combo& c) {
    Lcg rng{static_cast<std::uint32_t>(c.bits * 131 + c.kind)};
    for (std::uint32_t i = 0; i < 256; ++i) {
      if (c.kind == kPalette) SetPaletteEntry(*source, i, rng.Next() & (c.bits == 32 ? 0xFFFFFFFFu : 0xFFFFu));
    }
    for (std::int32_t i = 0; i < 16; ++i) {
      std::uint32_t v = rng.Next();
      if (c.kind == kPalette) v &= 0xFF;
      else if (c.kind == kPlain && c.bits == 16) v &= 0xFFFF;
      if (c.kind == kAlpha) {
        static const std::uint32_t alphas[] = {0, 255, 128, 1};
        const std::uint32_t a = alphas[i % 4];
        v = c.bits == 32 ? (v & 0x00FFFFFFu) | a << 24 : (v & 0xFF00FFFFu) | a << 16;
      }
      WriteSoftPixel(*source, i % 4, i / 4, v);
    }
    // The transparent colour is the raw value of texel (1, 1).
    source->shared->transparentColor = testsupport::ReadSoftPixel(*source, 1, 1);
  }

  static SoftImageLayout DestLayout(int bits) {
    return SoftImageLayout{bits == 32 ? MEMIMG_FORMAT_XRGB8888 : MEMIMG_FORMAT_RGB565, 0, 0, 0};
  }

  static void FillDest(GuardedSoftImage& dest) {
    Lcg rng{99};
    for (std::int32_t y = 0; y < kSize; ++y) {
      for (std::int32_t x = 0; x < kSize; ++x) WriteSoftPixel(*dest, x, y, rng.Next());
    }
    dest.Arm();
  }

  // A quad larger than the area and a triangle reaching out of the
  // destination.
  static void DrawShapes(MEMIMG* dest, const MEMIMG* source, const Combo& c, const MEMIMG* blend) {
    const std::int32_t trans = c.trans ? 1 : 0;
    if (c.kind == kFlat) {
      Draw(dest, nullptr, Flat(-2, 0, 9, -1, 3, 9), 0, nullptr, 0x5A3C9E17u);
      return;
    }
    DrawQuad(dest, source, -1, -1, 8, 8, trans, blend);
    Draw(dest, source, Corners{{{6, -3, 0, 0}, {9, 7, 3, 1}, {0, 5, 1, 3}}}, trans, blend);
  }
};

TEST_F(TriangleSweep, EveryWriterKeepsItsInvariants) {
  const std::vector<Combo> combos = AllWriters();
  ASSERT_EQ(combos.size(), 350u);
  SoftImage blend(4, 4, SoftImageLayout{MEMIMG_FORMAT_CHANNEL8, 0, 0, 0},
                  {0, 1, 2, 3, 64, 128, 200, 255, 9, 17, 33, 77, 101, 150, 222, 254});
  for (const Combo& c : combos) {
    SCOPED_TRACE(c.Name());
    const std::int32_t format = c.bits == 32 ? MEMIMG_FORMAT_XRGB8888 : MEMIMG_FORMAT_RGB565;
    SoftImage source(4, 4, SoftImageLayout{format, c.kind == kPalette, c.kind == kAlpha, 0});
    if (c.kind != kFlat) FillSource(source, c);
    const MEMIMG* blendImage = c.blend ? blend.get() : nullptr;
    SetTint(c.tint ? 0x00A0C050u : MEMIMG_NO_TINT);
    SetArea(kArea.left, kArea.top, kArea.right, kArea.bottom);

    for (std::int32_t param : {0, 128, 255}) {
      SetBlend(c.mode, param);
      GuardedSoftImage dest(kSize, kSize, DestLayout(c.bits));
      FillDest(dest);
      DrawShapes(dest.get(), source.get(), c, blendImage);
      EXPECT_TRUE(dest.VerifyOnlyInside(kArea)) << "p " << param;

      const bool mustKeep = param == 0 && (c.mode == 1 || c.mode == 2 || c.mode == 10 || c.mode == 11 ||
                                           (c.mode == 3 && c.kind != kPalette));
      if (mustKeep) {
        EXPECT_TRUE(dest.VerifyUnchanged()) << "p 0";
      }
    }

    // Blend mode 1 at 255 draws what mode 0 draws; mode 4 ignores the
    // parameter.
    auto picture = [&](std::int32_t mode, std::int32_t param) {
      SetBlend(mode, param);
      GuardedSoftImage dest(kSize, kSize, DestLayout(c.bits));
      FillDest(dest);
      DrawShapes(dest.get(), source.get(), c, blendImage);
      return ReadSoftPixels(*dest);
    };
    if (c.mode == 1) {
      EXPECT_EQ(picture(1, 255), picture(0, 255));
    }
    if (c.mode == 4) {
      EXPECT_EQ(picture(4, 0), picture(4, 255));
    }
  }
}

// A flat-colour triangle ignores the transparency flag and a blend image.
TEST_F(TriangleSweep, FlatTrianglesIgnoreTransparencyAndBlendImage) {
  SoftImage blend(8, 8, SoftImageLayout{MEMIMG_FORMAT_CHANNEL8, 0, 0, 0});
  for (int bits : {32, 16}) {
    for (std::int32_t mode : kModes) {
      SetBlend(mode, 128);
      GuardedSoftImage plain(kSize, kSize, DestLayout(bits));
      GuardedSoftImage withExtras(kSize, kSize, DestLayout(bits));
      FillDest(plain);
      FillDest(withExtras);
      Draw(plain.get(), nullptr, Flat(0, 0, 6, 1, 2, 6), 0, nullptr, 0x12345678u);
      Draw(withExtras.get(), nullptr, Flat(0, 0, 6, 1, 2, 6), 1, blend.get(), 0x12345678u);
      EXPECT_EQ(ReadSoftPixels(*plain), ReadSoftPixels(*withExtras)) << bits << "-bit mode " << mode;
    }
  }
}

}  // namespace
