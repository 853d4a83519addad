// Every pixel-loop variant of the rotated blit (format x source kind x blend
// mode x blend image x tint x transparency) on small images with
// pseudo-random pixels, checked against invariants: nothing is written
// outside the draw area or the destination, modes 1-3 at parameter 0 change
// nothing, mode 1 at 255 equals mode 0, a turned draw changes something, and
// an unturned draw equals the same pixels drawn one at a time.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "RotateTestHelpers.h"

namespace {

using namespace rottest;
using namespace GameLib;
using testsupport::GuardedSoftImage;
using testsupport::ReadSoftPixel;
using testsupport::WriteSoftPixel;

enum Kind { kPalette, kPlain, kAlpha };

struct Combo {
  std::int32_t format;
  Kind kind;
  std::int32_t mode;
  bool blend;
  bool tint;
  bool trans;

  std::string Name() const {
    static const char* const kinds[] = {"palette", "plain", "alpha"};
    return std::string(format == MEMIMG_FORMAT_XRGB8888 ? "32-bit " : "16-bit ") + kinds[kind] + " mode " +
           std::to_string(mode) + (blend ? " blend" : "") + (tint ? " tint" : "") + (trans ? " trans" : "");
  }
};

std::vector<Combo> AllCombos() {
  std::vector<Combo> all;
  for (std::int32_t format : {MEMIMG_FORMAT_RGB565, MEMIMG_FORMAT_XRGB8888})
    for (Kind kind : {kPalette, kPlain, kAlpha})
      for (std::int32_t mode : {0, 1, 2, 3, 4, 10, 11})
        for (bool blend : {false, true})
          for (bool tint : {false, true})
            for (bool trans : {false, true}) all.push_back({format, kind, mode, blend, tint, trans});
  return all;
}

constexpr std::int32_t kSrcW = 5, kSrcH = 4, kDstSize = 14;
constexpr std::uint32_t kKeyIndex = 3;

// A source of the combination's kind with pseudo-random pixels. Alpha
// sources include alpha 0 and 255; one pixel equals the transparent colour.
struct Source {
  SoftImage image;
  SoftImage blend;

  Source(const Combo& c, std::mt19937& rng)
      : image(kSrcW, kSrcH, Layout(c.format, c.kind == kAlpha, c.kind == kPalette)),
        blend(kSrcW + 1, kSrcH + 1, Layout(MEMIMG_FORMAT_CHANNEL8)) {
    const bool is32 = c.format == MEMIMG_FORMAT_XRGB8888;
    std::uniform_int_distribution<std::uint32_t> any;
    const std::uint32_t alphas[] = {0, 255, 1, 128, 254, 77};
    std::vector<std::uint32_t> pixels;
    for (std::int32_t i = 0; i < kSrcW * kSrcH; ++i) {
      std::uint32_t v = any(rng);
      if (c.kind == kPalette) {
        v &= 7;
      } else if (c.kind == kAlpha) {
        const std::uint32_t a = alphas[i % 6];
        v = is32 ? (v & 0x00FFFFFF) | a << 24 : (v & 0xFFFF) | a << 16;
      } else if (!is32) {
        v &= 0xFFFF;
      }
      pixels.push_back(v);
    }
    for (std::int32_t i = 0; i < kSrcW * kSrcH; ++i) {
      WriteSoftPixel(*image, i % kSrcW, i / kSrcW, pixels[static_cast<std::size_t>(i)]);
    }
    if (c.kind == kPalette) {
      for (std::uint32_t e = 0; e < 256; ++e) {
        if (is32) MemImg_Store32(image->shared->palette + 4 * e, any(rng) & 0x00FFFFFF);
        else MemImg_Store16(image->shared->palette + 2 * e, any(rng) & 0xFFFF);
      }
      WriteSoftPixel(*image, 1, 1, kKeyIndex);
      image->shared->transparentColor = kKeyIndex;
    } else {
      image->shared->transparentColor = pixels[6];
    }
    for (std::int32_t y = 0; y <= kSrcH; ++y)
      for (std::int32_t x = 0; x <= kSrcW; ++x) WriteSoftPixel(*blend, x, y, any(rng) & 0xFF);
  }
};

class RotateSweepTest : public RotateFixture {
 protected:
  void SetUp() override {
    RotateFixture::SetUp();
    for (int i = 0; i < 256; ++i) MemImgRenderState.blendGraphFactors[i] = static_cast<std::uint8_t>((i * 37) & 0xFF);
  }

  static void Prepare(const Combo& c, std::int32_t p) {
    SetBlend(c.mode, p);
    SetTint(c.tint ? 0x00C08040u : MEMIMG_NO_TINT);
  }

  // Destination with pseudo-random pixels, armed.
  static void Scramble(GuardedSoftImage& dest, std::uint32_t seed) {
    std::mt19937 rng(seed);
    for (std::int32_t y = 0; y < dest->height; ++y)
      for (std::int32_t x = 0; x < dest->width; ++x) WriteSoftPixel(*dest, x, y, rng());
    dest.Arm();
  }

  static void Draw(GuardedSoftImage& dest, Source& s, const Combo& c, std::int32_t mirror = 0) {
    RotOpts o;
    o.angle = 0.5235988f;
    o.scaleX = 1.25f;
    o.scaleY = 0.9f;
    o.trans = c.trans ? 1 : 0;
    o.mirrorX = mirror;
    o.blend = c.blend ? s.blend.get() : nullptr;
    DrawRot(dest.get(), s.image.get(), 7, 7, o);
  }
};

const MemImgRect kArea{3, 2, 11, 12};

TEST_F(RotateSweepTest, NothingOutsideTheDrawAreaAndATurnedDrawChangesSomething) {
  std::mt19937 rng(19);
  for (const Combo& c : AllCombos()) {
    Source s(c, rng);
    Prepare(c, 128);
    for (std::int32_t mirror : {0, 1}) {
      GuardedSoftImage dest(kDstSize, kDstSize, Layout(c.format));
      Scramble(dest, 5);
      SetArea(kArea.left, kArea.top, kArea.right, kArea.bottom);
      Draw(dest, s, c, mirror);
      EXPECT_TRUE(dest.VerifyOnlyInside(kArea)) << c.Name() << " mirror " << mirror;
      EXPECT_FALSE(dest.VerifyUnchanged()) << c.Name() << " mirror " << mirror << " drew nothing";
    }
    // A draw area reaching past the destination is cut at its edges.
    GuardedSoftImage small(6, 5, Layout(c.format));
    Scramble(small, 6);
    SetArea(-20, -20, 40, 40);
    Draw(small, s, c);
    EXPECT_TRUE(small.VerifyGuard()) << c.Name();
  }
}

TEST_F(RotateSweepTest, ParameterZeroAndFullWeight) {
  std::mt19937 rng(23);
  for (const Combo& c : AllCombos()) {
    Source s(c, rng);
    SetArea(0, 0, kDstSize, kDstSize);
    if (c.mode >= 1 && c.mode <= 3 && !(c.mode == 3 && c.kind == kPalette)) {
      GuardedSoftImage dest(kDstSize, kDstSize, Layout(c.format));
      Scramble(dest, 7);
      Prepare(c, 0);
      Draw(dest, s, c);
      EXPECT_TRUE(dest.VerifyUnchanged()) << c.Name() << " at 0";
    }
    if (c.mode == 1) {
      GuardedSoftImage full(kDstSize, kDstSize, Layout(c.format));
      GuardedSoftImage copy(kDstSize, kDstSize, Layout(c.format));
      Scramble(full, 8);
      Scramble(copy, 8);
      Prepare(c, 255);
      Draw(full, s, c);
      Combo asCopy = c;
      asCopy.mode = 0;
      Prepare(asCopy, 77);
      Draw(copy, s, asCopy);
      EXPECT_TRUE(testsupport::SoftImagesEqual(*full, *copy)) << c.Name() << " at 255";
    }
  }
}

TEST_F(RotateSweepTest, UnturnedDrawEqualsPixelByPixelDraws) {
  std::mt19937 rng(29);
  for (const Combo& c : AllCombos()) {
    Source s(c, rng);
    Prepare(c, 100);
    SetArea(0, 0, kDstSize, kDstSize);
    GuardedSoftImage whole(kDstSize, kDstSize, Layout(c.format));
    Scramble(whole, 9);
    RotOpts o;
    o.trans = c.trans ? 1 : 0;
    o.blend = c.blend ? s.blend.get() : nullptr;
    // The source's top-left pixel lands on (x - 2, y - 2).
    DrawRot(whole.get(), s.image.get(), 6, 6, o);
    EXPECT_TRUE(whole.VerifyOnlyInside(MemImgRect{4, 4, 4 + kSrcW, 4 + kSrcH})) << c.Name();

    // The same pixels one at a time: a 1 x 1 sub-image of the source and of
    // the blend image on a 1 x 1 sub-image of the destination.
    GuardedSoftImage single(kDstSize, kDstSize, Layout(c.format));
    Scramble(single, 9);
    for (std::int32_t y = 0; y < kSrcH; ++y) {
      for (std::int32_t x = 0; x < kSrcW; ++x) {
        MEMIMG srcPixel{}, blendPixel{}, destPixel{};
        MemImg_MakeSubImage(&srcPixel, s.image.get(), x, y, 1, 1);
        MemImg_MakeSubImage(&blendPixel, s.blend.get(), x, y, 1, 1);
        MemImg_MakeSubImage(&destPixel, single.get(), 4 + x, 4 + y, 1, 1);
        o.blend = c.blend ? &blendPixel : nullptr;
        DrawRot(&destPixel, &srcPixel, 0, 0, o);
        MemImg_Release(&srcPixel);
        MemImg_Release(&blendPixel);
        MemImg_Release(&destPixel);
      }
    }
    EXPECT_TRUE(testsupport::SoftImagesEqual(*whole, *single)) << c.Name();
  }
}

}  // namespace
