// The software render state, its setters and the scale tables.
#include <gtest/gtest.h>

#include "DxMemImg.h"

namespace {

using namespace GameLib;

class RenderState : public ::testing::Test {
 protected:
  void SetUp() override { MemImg_ResetRenderState(); }
  void TearDown() override { MemImg_ResetRenderState(); }
};

TEST_F(RenderState, StartsAllZero) {
  const MemImgRenderStateData& s = MemImgRenderState;
  EXPECT_EQ(s.blendMode, 0);
  EXPECT_EQ(s.blendParam, 0);
  EXPECT_EQ(s.tint, 0u);
  EXPECT_EQ(s.defaultFormat, 0);
  EXPECT_EQ(s.drawArea.left, 0);
  EXPECT_EQ(s.drawArea.right, 0);
  EXPECT_EQ(s.drawArea.bottom, 0);
  for (int i = 0; i < 256; ++i) EXPECT_EQ(s.blendGraphFactors[i], 0) << i;
}

TEST_F(RenderState, SettersStoreAndClampTheParameterAndTintChannels) {
  const MemImgRect area{3, -4, 100, 50};
  EXPECT_EQ(MemImg_SetDrawArea(&area), 0);
  EXPECT_EQ(MemImgRenderState.drawArea.left, 3);
  EXPECT_EQ(MemImgRenderState.drawArea.top, -4);
  EXPECT_EQ(MemImgRenderState.drawArea.right, 100);
  EXPECT_EQ(MemImgRenderState.drawArea.bottom, 50);

  EXPECT_EQ(MemImg_SetDefaultFormat(1), 0);
  EXPECT_EQ(MemImgRenderState.defaultFormat, 1);

  // The parameter indexes table rows, so it never leaves 0-255; the mode is
  // stored as given (an unknown mode simply draws nothing).
  struct Case { std::int32_t mode, param, storedParam; };
  for (const Case& c : {Case{1, 128, 128}, Case{2, 300, 255}, Case{3, -7, 0}, Case{12, 255, 255}}) {
    EXPECT_EQ(MemImg_SetBlendMode(c.mode, c.param), 0);
    EXPECT_EQ(MemImgRenderState.blendMode, c.mode);
    EXPECT_EQ(MemImgRenderState.blendParam, c.storedParam) << c.param;
  }

  EXPECT_EQ(MemImg_SetDrawBright(0x12345678u), 0);
  EXPECT_EQ(MemImgRenderState.tint, 0x12345678u);
  EXPECT_EQ(MemImg_SetDrawBrightRgb(300, -1, 128), 0);
  EXPECT_EQ(MemImgRenderState.tint, 0x00FF0080u);
}

TEST_F(RenderState, NoTintIsAnyValueWithTheLow24BitsSet) {
  EXPECT_TRUE(MemImg_TintIsOff(0x00FFFFFFu));
  EXPECT_TRUE(MemImg_TintIsOff(0xABFFFFFFu));
  EXPECT_FALSE(MemImg_TintIsOff(0x00FFFFFEu));
  EXPECT_FALSE(MemImg_TintIsOff(0));
}

TEST_F(RenderState, BlendGraphFactors) {
  auto factors = [](std::int32_t border, std::int32_t range) {
    MemImg_SetBlendGraphBorder(border, range);
    return MemImgRenderState.blendGraphFactors;
  };

  for (int range : {0, 100, 255}) {
    const std::uint8_t* f = factors(0, range);
    for (int i = 0; i < 256; ++i) ASSERT_EQ(f[i], 255) << "range " << range << " index " << i;
  }
  // A border of 255 draws nothing.
  for (int range : {0, 255}) {
    const std::uint8_t* f = factors(255, range);
    for (int i = 0; i < 256; ++i) ASSERT_EQ(f[i], 0) << "range " << range << " index " << i;
  }
  {
    // A wide range at the middle border: one level below the level itself.
    const std::uint8_t* f = factors(128, 200);
    EXPECT_EQ(f[0], 0);
    EXPECT_EQ(f[64], 0x3F);
    EXPECT_EQ(f[200], 0xC7);
    EXPECT_EQ(f[255], 254);
  }
  {
    // Ranges of 0 and 1 are a step that keeps the levels from the border up.
    for (int range : {0, 1}) {
      const std::uint8_t* f = factors(128, range);
      for (int i = 0; i < 128; ++i) ASSERT_EQ(f[i], 0) << i;
      for (int i = 128; i < 256; ++i) ASSERT_EQ(f[i], 255) << i;
    }
  }
  {
    // Ranges up to 128 fade twice as steeply, up to 64 four times.
    const std::uint8_t* f = factors(64, 127);
    EXPECT_EQ(f[0], 64);
    EXPECT_EQ(f[1], 66);
    EXPECT_EQ(f[2], 68);
    EXPECT_EQ(f[3], 70);
    EXPECT_EQ(f[95], 254);
    for (int i = 96; i < 256; ++i) ASSERT_EQ(f[i], 255) << i;
    f = factors(128, 64);
    EXPECT_EQ(f[97], 0);
    EXPECT_EQ(f[98], 4);
    EXPECT_EQ(f[128], 124);
    EXPECT_EQ(f[160], 252);
    EXPECT_EQ(f[161], 255);
  }
  // Out-of-range arguments are clamped.
  const std::uint8_t* f = factors(1000, -1);
  EXPECT_EQ(f[254], 0);
  EXPECT_EQ(f[255], 0);
}

TEST(ScaleTables, MatchTheirDefinitions) {
  ASSERT_EQ(MemImg_BuildTables(), 0);
  EXPECT_EQ(MemImgTables.scale[255][255], 255);
  EXPECT_EQ(MemImgTables.scale[128][255], 128);
  EXPECT_EQ(MemImgTables.scale[200][100], 78);
  EXPECT_EQ(MemImg_SignedScaleRow(128)[-1], 0);
  EXPECT_EQ(MemImg_SignedScaleRow(255)[-255], -255);
  EXPECT_EQ(MemImg_SignedScaleRow(200)[-100], -78);  // toward zero, not -79
  EXPECT_EQ(MemImg_SignedScaleRow(200)[100], 78);

  // Every entry, against an independent computation in wide arithmetic.
  for (int c = 0; c < 256; ++c) {
    for (int n = 0; n < 256; ++n) {
      ASSERT_EQ(MemImg_ScaleRow(c)[n], static_cast<std::int32_t>((static_cast<std::int64_t>(c) * n) / 255));
    }
    for (int d = -255; d <= 255; ++d) {
      const std::int64_t product = static_cast<std::int64_t>(c) * d;
      const std::int64_t magnitude = (product < 0 ? -product : product) / 255;
      ASSERT_EQ(MemImg_SignedScaleRow(c)[d], product < 0 ? -magnitude : magnitude) << c << " " << d;
    }
  }
}

TEST(ClipRect, InvertedBecomesEmptyAndEdgesClampIntoTheClip) {
  const MemImgRect clip{0, 0, 10, 8};
  struct Case { MemImgRect in, out; };
  const Case cases[] = {
      {{2, 3, 5, 6}, {2, 3, 5, 6}},        // inside
      {{-4, -2, 20, 30}, {0, 0, 10, 8}},   // covers the clip
      {{5, 1, 2, 4}, {5, 1, 5, 4}},        // inverted: right raised to left
      {{12, 1, 15, 4}, {10, 1, 10, 4}},    // wholly right of the clip: empty
      {{1, -9, 4, -3}, {1, 0, 4, 0}},      // wholly above: empty
  };
  for (const Case& c : cases) {
    MemImgRect r = c.in;
    MemImg_ClipRect(&r, clip);
    EXPECT_EQ(r.left, c.out.left);
    EXPECT_EQ(r.top, c.out.top);
    EXPECT_EQ(r.right, c.out.right);
    EXPECT_EQ(r.bottom, c.out.bottom);
  }
}

}  // namespace
