// ColorData makers, BASEIMAGE creators and freeing, and the image module's
// start, end and lookup tables.
#include <gtest/gtest.h>

#include "DxBaseImage.h"
#include "DxBaseImageWic.h"
#include "DxMemory.h"
#include "ImageTestUtil.h"

namespace {

using namespace GameLib;
using imagetest::OwnedImage;

// Expected results for one maker. Green, red and blue widths and locations have no columns, since
// the loop checks them against the masks; spare describes the bits that no channel claims.
struct MakerCase {
  const char* name;
  int (*make)(ColorData*);
  int pixelBytes;
  std::uint32_t red, green, blue, alpha, spare;
  int spareLoc, spareWidth;
  int maxPaletteIndex;
};

// ColorData_SetPal8 takes an alpha flag besides the record, so these two wrappers fix the flag to
// fit the one-argument pointer in MakerCase.
int MakePal8NoAlpha(ColorData* cd) { return ColorData_SetPal8(cd, 0); }
int MakePal8Alpha(ColorData* cd) { return ColorData_SetPal8(cd, 1); }

TEST(ColorDataMakers, FillSizesMasksWidthsAndLocations) {
  const MakerCase cases[] = {
      {"ARGB8", ColorData_SetARGB8, 4, 0xFF0000, 0xFF00, 0xFF, 0xFF000000, 0, 0, 0, 0},
      {"ABGR8", ColorData_SetABGR8, 4, 0xFF, 0xFF00, 0xFF0000, 0xFF000000, 0, 0, 0, 0},
      {"XRGB8", ColorData_SetXRGB8, 4, 0xFF0000, 0xFF00, 0xFF, 0, 0xFF000000, 24, 8, 0},
      {"RGB24", ColorData_SetRGB24, 3, 0xFF0000, 0xFF00, 0xFF, 0, 0, 0, 0, 0},
      {"BGR24", ColorData_SetBGR24, 3, 0xFF, 0xFF00, 0xFF0000, 0, 0, 0, 0, 0},
      {"R5G6B5", ColorData_SetR5G6B5, 2, 0xF800, 0x07E0, 0x001F, 0, 0, 0, 0, 0},
      {"X1R5G5B5", ColorData_SetX1R5G5B5, 2, 0x7C00, 0x03E0, 0x001F, 0, 0x8000, 15, 1, 0},
      {"Gray8", ColorData_SetGray8, 1, 0xFF0000, 0xFF00, 0xFF, 0, 0xFF000000, 24, 8, 255},
      {"Palette8", ColorData_SetPalette8, 1, 0xFF0000, 0xFF00, 0xFF, 0, 0xFF000000, 24, 8, 255},
      {"Pal8", MakePal8NoAlpha, 1, 0xFF0000, 0xFF00, 0xFF, 0, 0xFF000000, 24, 8, 255},
      {"Pal8 alpha", MakePal8Alpha, 1, 0xFF0000, 0xFF00, 0xFF, 0xFF000000, 0, 0, 0, 255},
  };
  for (const MakerCase& c : cases) {
    SCOPED_TRACE(c.name);
    ColorData cd;
    // Filling the record with 0xCD makes a field that a maker forgets to write show up as garbage
    // instead of passing as a lucky 0.
    std::memset(&cd, 0xCD, sizeof(cd));
    ASSERT_EQ(c.make(&cd), 0);
    EXPECT_EQ(cd.FormatCode, 0);
    EXPECT_EQ(cd.ChannelCount, 0);
    EXPECT_EQ(cd.ChannelBits, 0);
    EXPECT_EQ(cd.FloatFlag, 0);
    EXPECT_EQ(cd.PixelBytes, c.pixelBytes);
    // For the one-byte formats this gives 8 bits, although their masks describe 32-bit palette
    // entries.
    EXPECT_EQ(cd.ColorBits, c.pixelBytes * 8);
    EXPECT_EQ(cd.RedMask, c.red);
    EXPECT_EQ(cd.GreenMask, c.green);
    EXPECT_EQ(cd.BlueMask, c.blue);
    EXPECT_EQ(cd.AlphaMask, c.alpha);
    EXPECT_EQ(cd.SpareMask, c.spare);
    EXPECT_EQ(cd.SpareLoc, c.spareLoc);
    EXPECT_EQ(cd.SpareWidth, c.spareWidth);
    EXPECT_EQ(cd.MaxPaletteIndex, c.maxPaletteIndex);
    // Widths and locations follow the masks.
    EXPECT_EQ(cd.RedMask, ((1u << cd.RedWidth) - 1) << cd.RedLoc);
    // For R5G6B5, width 6 at location 5 gives 63 << 5 = 0x07E0.
    EXPECT_EQ(cd.GreenMask, ((1u << cd.GreenWidth) - 1) << cd.GreenLoc);
    EXPECT_EQ(cd.BlueMask, ((1u << cd.BlueWidth) - 1) << cd.BlueLoc);
    // With no alpha the expected mask is plainly 0 and AlphaLoc stays out of the shift, so the
    // location goes unchecked for those formats.
    EXPECT_EQ(cd.AlphaMask, cd.AlphaWidth == 0 ? 0u : ((1ull << cd.AlphaWidth) - 1) << cd.AlphaLoc);
  }
}

TEST(ColorDataMakers, Palettes) {
  ColorData gray;
  ColorData_SetGray8(&gray);
  EXPECT_EQ(gray.Palette[77].Red, 77);
  EXPECT_EQ(gray.Palette[77].Green, 77);
  EXPECT_EQ(gray.Palette[77].Blue, 77);
  EXPECT_EQ(gray.Palette[77].Alpha, 0);

  ColorData pal;
  ColorData_SetPal8(&pal, 0);
  // Entry 32 sets bit 5, which counts for green and blue alike.
  EXPECT_EQ(pal.Palette[255].Red, 255);
  EXPECT_EQ(pal.Palette[255].Green, 255);
  EXPECT_EQ(pal.Palette[255].Blue, 255);
  EXPECT_EQ(pal.Palette[32].Red, 0);
  // 145 is 4 * 255 / 7 and 85 is 1 * 255 / 3, with the fractions dropped; in the same way the red
  // of entry 3 is 3 * 255 / 7 = 109.
  EXPECT_EQ(pal.Palette[32].Green, 145);
  EXPECT_EQ(pal.Palette[32].Blue, 85);
  EXPECT_EQ(pal.Palette[3].Red, 109);
  EXPECT_EQ(pal.Palette[32].Alpha, 0);
  ColorData_SetPal8(&pal, 1);
  EXPECT_EQ(pal.Palette[32].Alpha, 255);

  // The plain palette maker leaves the palette alone.
  pal.Palette[9] = ColorPaletteEntry{1, 2, 3, 4};
  ColorData_SetPalette8(&pal);
  // The braces fill the entry in member order, blue first and alpha last, so 1 and 4 are the
  // values written above.
  EXPECT_EQ(pal.Palette[9].Blue, 1);
  EXPECT_EQ(pal.Palette[9].Alpha, 4);
}

TEST(ColorDataMakers, FromMasks) {
  ColorData cd;
  ColorData_SetFromMasks(&cd, 32, 0x00FF0000, 0x0000FF00, 0x000000FF, 0, 0, 0, 0);
  // The three masks claim 24 of the 32 bits; the 8 left over at the top become the spare mask.
  EXPECT_EQ(cd.SpareMask, 0xFF000000u);
  EXPECT_EQ(cd.SpareLoc, 24);
  EXPECT_EQ(cd.SpareWidth, 8);
  EXPECT_EQ(cd.PixelBytes, 4);

  ColorData_SetFromMasks(&cd, 16, 0xF800, 0x07E0, 0x001F, 0, 0, 0, 0);
  // The three masks together cover 0xFFFF, so a 16-bit pixel has nothing to spare.
  EXPECT_EQ(cd.SpareMask, 0u);
  EXPECT_EQ(cd.GreenLoc, 5);
  EXPECT_EQ(cd.GreenWidth, 6);

  // A zero red mask leaves the red fields 0; a mask with a gap counts only
  // its first run.
  ColorData_SetFromMasks(&cd, 16, 0, 0x0F0F, 0x00F0, 0, 0, 0, 0);
  EXPECT_EQ(cd.RedMask, 0u);
  EXPECT_EQ(cd.RedLoc, 0);
  EXPECT_EQ(cd.RedWidth, 0);
  EXPECT_EQ(cd.GreenLoc, 0);
  EXPECT_EQ(cd.GreenWidth, 4);
  // The spare mask is worked out from the whole masks, gaps included: 0x0F0F and 0x00F0 claim
  // 0x0FFF, leaving 0xF000 of the 16 bits, even though the green width stops at the first run.
  EXPECT_EQ(cd.SpareMask, 0xF000u);

  // Channel formats: everything but the channel fields and the size is 0.
  std::memset(&cd, 0xAB, sizeof(cd));
  // A nonzero channel count takes precedence over the bit count and the masks passed with it. The
  // pixel size then comes from the channels: 4 * 16 bits is 8 bytes.
  ColorData_SetFromMasks(&cd, 32, 0xFF, 0xFF00, 0xFF0000, 0, 4, 16, 1);
  EXPECT_EQ(cd.ChannelCount, 4);
  EXPECT_EQ(cd.ChannelBits, 16);
  EXPECT_EQ(cd.FloatFlag, 1);
  EXPECT_EQ(cd.PixelBytes, 8);
  EXPECT_EQ(cd.ColorBits, 0);
  EXPECT_EQ(cd.RedMask, 0u);
  EXPECT_EQ(cd.Palette[200].Red, 0);
}

TEST(ColorDataMakers, UpdateSpareMask) {
  ColorData cd = imagetest::FromMasks(32, 0xFF0000, 0xFF00, 0xFF, 0);
  cd.AlphaMask = 0xFF000000;
  cd.AlphaWidth = 8;
  cd.AlphaLoc = 24;
  // Editing the masks by hand leaves the spare mask stale until this call. Alpha now takes the top
  // 8 bits, which were the spare ones, so none remain.
  ColorData_UpdateSpareMask(&cd);
  EXPECT_EQ(cd.SpareMask, 0u);
  EXPECT_EQ(cd.SpareLoc, 24);  // left as it was
  cd.AlphaMask = 0x0F000000;
  cd.AlphaWidth = 4;
  ColorData_UpdateSpareMask(&cd);
  // Alpha now claims only bits 24-27, so bits 28-31 are spare again.
  EXPECT_EQ(cd.SpareMask, 0xF0000000u);
}

TEST(BaseImageCreators, PitchAndFormat) {
  struct Case {
    int (*create)(int, int, BASEIMAGE*);
    int width;
    int pitch;
    int pixelBytes;
  };
  // Rows are padded to a multiple of 4 bytes: 5 RGB24 pixels take 15 bytes and get a pitch of 16,
  // while 4 take 12 and need no padding.
  const Case cases[] = {
      {BaseImage_CreateRGB24, 5, 16, 3}, {BaseImage_CreateRGB24, 4, 12, 3},    {BaseImage_CreateARGB8, 3, 12, 4},
      {BaseImage_CreateXRGB8, 1, 4, 4},  {BaseImage_CreateARGBF32, 3, 48, 16}, {BaseImage_CreateRGB24, 0, 0, 3},
  };
  for (const Case& c : cases) {
    OwnedImage img;
    // Nonzero values here show that a successful creation clears both fields; a refused one leaves
    // them, as the next test checks.
    img->MipCount = 7;
    img->FaceCount = 6;
    ASSERT_EQ(c.create(c.width, 2, img.get()), 0);
    EXPECT_EQ(img->Width, c.width);
    EXPECT_EQ(img->Height, 2);
    EXPECT_EQ(img->Pitch, c.pitch);
    EXPECT_EQ(img->ColorData.PixelBytes, c.pixelBytes);
    // This holds for the zero-width case too: its pitch is 0, yet it still gets a non-null pixel
    // pointer.
    EXPECT_NE(img->Pixels, nullptr);
    EXPECT_EQ(img->MipCount, 0);
    EXPECT_EQ(img->FaceCount, 0);
  }

  OwnedImage pal;
  ASSERT_EQ(BaseImage_CreatePal8(5, 3, pal.get(), 1), 0);
  EXPECT_EQ(pal->Pitch, 8);
  EXPECT_EQ(pal->ColorData.AlphaMask, 0xFF000000u);
  EXPECT_EQ(pal->ColorData.Palette[7].Red, 255);

  OwnedImage f;
  ASSERT_EQ(BaseImage_CreateARGBF32(2, 2, f.get()), 0);
  EXPECT_EQ(f->ColorData.ChannelCount, 4);
  EXPECT_EQ(f->ColorData.ChannelBits, 32);
  EXPECT_EQ(f->ColorData.FloatFlag, 1);

  ColorData cd = imagetest::FromMasks(16, 0xF800, 0x07E0, 0x001F, 0);
  OwnedImage copy;
  ASSERT_EQ(BaseImage_CreateFromColorData(3, 2, copy.get(), &cd), 0);
  // 3 pixels of 2 bytes make 6, padded to 8.
  EXPECT_EQ(copy->Pitch, 8);
  EXPECT_EQ(std::memcmp(&copy->ColorData, &cd, sizeof(cd)), 0);
}

TEST(BaseImageCreators, RefusedAllocationLeavesPixelsNullAndMipFields) {
  OwnedImage img;
  img->MipCount = 3;
  img->FaceCount = 6;
  // More bytes than the allocator can count.
  EXPECT_EQ(BaseImage_CreateARGB8(40000, 40000, img.get()), -1);
  // 40000 * 4 * 40000 is 6,400,000,000 bytes, beyond the 4,294,967,295 that 32 bits can hold. The
  // size and pitch are still filled in on failure, so a caller must go by the return value or the
  // null pixels, not by the width.
  EXPECT_EQ(img->Pixels, nullptr);
  EXPECT_EQ(img->Width, 40000);
  EXPECT_EQ(img->Pitch, 160000);
  EXPECT_EQ(img->MipCount, 3);
  EXPECT_EQ(img->FaceCount, 6);
}

TEST(BaseImageCreators, RowsTooWideForThirtyTwoBitsAreRefused) {
  // Widths whose row byte count wraps in 32 bits (to 0, to a negative value,
  // or to a small positive one) must not give an image with a short pitch.
  const int widths[] = {0x40000000, 0x60000000, 0x7FFFFFFF, 0x40000001};
  for (const int width : widths) {
    SCOPED_TRACE(width);
    OwnedImage img;
    // At 4 bytes a pixel the widths wrap in turn to 0, to 0x80000000, to -4 and to 4; the last
    // would pass for a one-pixel row.
    EXPECT_EQ(BaseImage_CreateARGB8(width, 1, img.get()), -1);
    EXPECT_EQ(img->Pixels, nullptr);
    EXPECT_GE(img->Pitch, 0);
  }
  OwnedImage rgb;
  // 0x55555556 * 3 is 0x100000002, which wraps to 2.
  EXPECT_EQ(BaseImage_CreateRGB24(0x55555556, 1, rgb.get()), -1);
  EXPECT_EQ(rgb->Pixels, nullptr);
}

TEST(BaseImageCreators, FreeReleasesPixelsAndZeroesTheRecord) {
  // The count is compared with its value at the start, because other allocations may be live
  // already.
  const int before = GetMemAllocCount();
  BASEIMAGE img{};
  ASSERT_EQ(BaseImage_CreateARGB8(4, 4, &img), 0);
  EXPECT_EQ(GetMemAllocCount(), before + 1);
  EXPECT_EQ(BaseImage_Free(&img), 0);
  EXPECT_EQ(GetMemAllocCount(), before);
  const BASEIMAGE zero{};
  EXPECT_EQ(std::memcmp(&img, &zero, sizeof(img)), 0);

  // Null pixels: only zeroes the record.
  img.Width = 9;
  EXPECT_EQ(BaseImage_Free(&img), 0);
  EXPECT_EQ(img.Width, 0);
}

// The started flag and the lookup tables are global, so each test resets the module on both sides
// and neither inherits a started module nor leaves one behind.
class ImageModule : public ::testing::Test {
 protected:
  void SetUp() override { BaseImage_ResetModuleForTests(); }
  void TearDown() override { BaseImage_ResetModuleForTests(); }
};

TEST_F(ImageModule, StartBuildsTablesOnceAndEndNeedsAStart) {
  EXPECT_EQ(BaseImage_EndModule(), -1);
  EXPECT_EQ(BaseImage_IsWicAfterBuiltinLoaders(), 0);
  ASSERT_EQ(BaseImage_InitModule(), 0);
  EXPECT_EQ(BaseImage_IsModuleStarted(), 1);
  // The platform codec starts first, makes its factory and puts its loader
  // after the built-in ones.
  EXPECT_EQ(BaseImage_IsWicAfterBuiltinLoaders(), 1);
  EXPECT_NE(BaseImage_GetWicFactory(), nullptr);

  // The table clamps a value to 0-255 by lookup, indexed by the value plus ClampTableOffset. The
  // checks run from -512 to 767, with both edges: -1 gives 0 and 256 gives 255.
  EXPECT_EQ(ClampTable[ClampTableOffset - 512], 0);
  EXPECT_EQ(ClampTable[ClampTableOffset - 1], 0);
  EXPECT_EQ(ClampTable[ClampTableOffset + 0], 0);
  EXPECT_EQ(ClampTable[ClampTableOffset + 200], 200);
  EXPECT_EQ(ClampTable[ClampTableOffset + 256], 255);
  EXPECT_EQ(ClampTable[ClampTableOffset + 767], 255);

  const auto& studio = YuvTables[static_cast<int>(YuvRange::Studio)];
  // Entries are fixed-point products in which 16384 stands for 1.0. Tables 0 and 3 scale the index
  // less 128, and tables 1 and 2 scale its negative, so index 200 gives -72 in table 2.
  EXPECT_EQ(studio[0][255], 26148 * 127);
  EXPECT_EQ(studio[1][0], 6406 * 128);
  EXPECT_EQ(studio[2][200], 13320 * -72);
  EXPECT_EQ(studio[3][128], 0);
  // Table 4 takes 16 off the index in the studio range; the full range below subtracts nothing and
  // scales by exactly 1.0.
  EXPECT_EQ(studio[4][0], 19070 * -16);
  const auto& full = YuvTables[static_cast<int>(YuvRange::Full)];
  EXPECT_EQ(full[0][255], 22970 * 127);
  EXPECT_EQ(full[3][0], 29032 * -128);
  EXPECT_EQ(full[4][0], 0);
  EXPECT_EQ(full[4][255], 16384 * 255);

  EXPECT_EQ(MulTable[255][255], 255);
  // Products are divided by 255 and rounded down: 128 * 2 / 255 gives 1, and 100 * 200 / 255 gives
  // 78.
  EXPECT_EQ(MulTable[128][2], 1);
  EXPECT_EQ(MulTable[100][200], 78);
  // Entry [a][b] is a * 255 / b rounded down and capped at 255, with 0 for a zero divisor. 100
  // over 50 would be 510 and is capped; 50 over 100 is 127.5 and gives 127.
  EXPECT_EQ(DivTable[10][0], 0);
  EXPECT_EQ(DivTable[100][50], 255);
  EXPECT_EQ(DivTable[50][100], 127);
  // Dividing does not fully undo multiplying: 100 weighted by 200 became 78 above, and 78 over 200
  // comes back as 99.
  EXPECT_EQ(DivTable[78][200], 99);

  // A second start is refused and changes nothing.
  MulTable[3][3] = 77;
  EXPECT_EQ(BaseImage_InitModule(), -1);
  // The planted 77 would be overwritten if the refused start rebuilt the tables.
  EXPECT_EQ(MulTable[3][3], 77);
  // 0 is the entry's proper value, as 3 * 3 / 255 rounds down to 0.
  MulTable[3][3] = 0;

  EXPECT_EQ(BaseImage_EndModule(), 0);
  EXPECT_EQ(BaseImage_IsModuleStarted(), 0);
  EXPECT_EQ(BaseImage_EndModule(), -1);
}

}  // namespace
