// Screen colour values, packing and splitting pixels, colour record makers.
#include <gtest/gtest.h>

#include "DxBaseImage.h"
#include "DxGraphicsSystem.h"
#include "ImageTestUtil.h"

namespace {

using namespace GameLib;

class ScreenColor : public ::testing::Test {
 protected:
  void SetUp() override { Graphics_ResetSystemStateForTests(); }
  void TearDown() override { Graphics_ResetSystemStateForTests(); }
};

TEST_F(ScreenColor, DeviceFormIsOpaqueArgb) {
  GraphicsSystemFlags.deviceInUse = 1;
  EXPECT_EQ(MakeScreenColor(255, 128, 0), 0xFFFF8000u);
  EXPECT_EQ(MakeScreenColor(1, 2, 3), 0xFF010203u);
  int r = -1, g = -1, b = -1;
  SplitScreenColor(0xFFFF8000u, &r, &g, &b);
  EXPECT_EQ(r, 255);
  EXPECT_EQ(g, 128);
  EXPECT_EQ(b, 0);

  // A device in software mode draws through the software screen.
  GraphicsSystemFlags.softwareDrawing = 1;
  EXPECT_EQ(MakeScreenColor(255, 128, 0), 0xFC00u);
}

TEST_F(ScreenColor, SoftwareScreenFormats) {
  // 16 bits while no depth is set.
  EXPECT_EQ(MakeScreenColor(255, 128, 0), 0xFC00u);
  int r = -1, g = -1, b = -1;
  SplitScreenColor(0xFC00u, &r, &g, &b);
  EXPECT_EQ(r, 255);
  EXPECT_EQ(g, 129);  // 32 * 255 / 63
  EXPECT_EQ(b, 0);

  ScreenModeSettings.colorBits = 32;
  EXPECT_EQ(MakeScreenColor(255, 128, 7), 0xFFFF8007u);
  SplitScreenColor(0xFF123456u, &r, &g, &b);
  EXPECT_EQ(r, 0x12);
  EXPECT_EQ(g, 0x34);
  EXPECT_EQ(b, 0x56);
}

TEST(PackColor, MaskFormatsSetSpareBits) {
  ColorData xrgb;
  ColorData_SetXRGB8(&xrgb);
  EXPECT_EQ(ColorData_PackColor(&xrgb, 1, 2, 3, 0), 0xFF010203u);

  ColorData argb;
  ColorData_SetARGB8(&argb);
  EXPECT_EQ(ColorData_PackColor(&argb, 1, 2, 3, 0x80), 0x80010203u);

  ColorData x555;
  ColorData_SetX1R5G5B5(&x555);
  EXPECT_EQ(ColorData_PackColor(&x555, 255, 8, 7, 0), 0x8000u | (31u << 10) | (1u << 5));

  // Channel formats of 8-bit channels: red in the lowest byte.
  const ColorData c2 = imagetest::Channels(2, 8, 0);
  EXPECT_EQ(ColorData_PackColor(&c2, 0x11, 0x22, 0x33, 0x44), 0x2211u);
  const ColorData c4 = imagetest::Channels(4, 8, 0);
  EXPECT_EQ(ColorData_PackColor(&c4, 0x11, 0x22, 0x33, 0x44), 0x44332211u);

  // Wider than 8 bits: the value moves up.
  const ColorData a2r10 = imagetest::FromMasks(32, 0x3FF00000, 0x000FFC00, 0x000003FF, 0xC0000000);
  EXPECT_EQ(ColorData_PackColor(&a2r10, 255, 0, 1, 255), 0xC0000000u | (1020u << 20) | 4u);
}

TEST(PackColor, PalettisedGivesNearestIndexLowestOnTie) {
  ColorData pal;
  ColorData_SetPal8(&pal, 0);
  EXPECT_EQ(ColorData_PackColor(&pal, 255, 0, 0, 0), 7u);
  // Entries 127 and 255 are both white (bit 5 feeds green and blue).
  EXPECT_EQ(ColorData_PackColor(&pal, 255, 255, 255, 0), 127u);
  EXPECT_EQ(ColorData_PackColor(&pal, 0, 0, 0, 99), 0u);

  ColorData_SetPalette8(&pal);
  for (auto& e : pal.Palette) e = ColorPaletteEntry{0, 0, 0, 0};
  pal.Palette[10] = ColorPaletteEntry{0, 0, 100, 0};
  pal.Palette[4] = ColorPaletteEntry{0, 0, 120, 0};
  pal.Palette[200] = ColorPaletteEntry{0, 0, 120, 0};
  // 110 is as near to 100 as to 120: the lowest index wins.
  EXPECT_EQ(ColorData_PackColor(&pal, 110, 0, 0, 0), 4u);
  EXPECT_EQ(ColorData_PackColor(&pal, 104, 0, 0, 0), 10u);
}

TEST(SplitPixel, EightBitAndScaledChannels) {
  ColorData xrgb;
  ColorData_SetXRGB8(&xrgb);
  int r = -1, g = -1, b = -1, a = 77;
  ColorData_SplitPixel(&xrgb, 0x00102030u, &r, &g, &b, &a);
  EXPECT_EQ(r, 0x10);
  EXPECT_EQ(g, 0x20);
  EXPECT_EQ(b, 0x30);
  EXPECT_EQ(a, 77);  // no alpha channel: left as it was

  ColorData rgb565;
  ColorData_SetR5G6B5(&rgb565);
  ColorData_SplitPixel(&rgb565, 0xFFFF, &r, &g, &b, &a);
  EXPECT_EQ(r, 255);
  EXPECT_EQ(g, 255);
  EXPECT_EQ(b, 255);
  EXPECT_EQ(a, 0);
  ColorData_SplitPixel(&rgb565, 16u << 11, &r, nullptr, nullptr, nullptr);
  EXPECT_EQ(r, 131);

  // 8-bit colour with a narrower alpha: the alpha is scaled.
  const ColorData a2 = imagetest::FromMasks(32, 0xFF0000, 0xFF00, 0xFF, 0x03000000);
  ColorData_SplitPixel(&a2, 0x02000000u, nullptr, nullptr, nullptr, &a);
  EXPECT_EQ(a, 170);

  const ColorData a4444 = imagetest::FromMasks(16, 0x0F00, 0x00F0, 0x000F, 0xF000);
  ColorData_SplitPixel(&a4444, 0x8F01, &r, &g, &b, &a);
  EXPECT_EQ(a, 136);
  EXPECT_EQ(r, 255);
  EXPECT_EQ(g, 0);
  EXPECT_EQ(b, 17);
}

TEST(ColorRecords, MakeColorFAndU8) {
  ColorF out{};
  const ColorF copy = MakeColorF(&out, 0.25f, 0.5f, 0.75f, 1.0f);
  EXPECT_EQ(out.r, 0.25f);
  EXPECT_EQ(out.a, 1.0f);
  EXPECT_EQ(copy.b, 0.75f);
  EXPECT_EQ(MakeColorU8(1, 2, 3, 4), 0x04010203u);
  // Each channel is cut to its byte range before it is combined.
  EXPECT_EQ(MakeColorU8(0x1FF, 0x1FF, 0x1FF, 0), 0x00FFFFFFu);
}

}  // namespace
