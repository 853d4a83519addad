// The BMP and TGA loaders over files from the fixture writers: every bit
// count and row order, bit fields, run-length codes with deltas and
// absolute blocks, colour maps, the four TGA orientations with and without
// the footer, the refused headers, and every truncation of the fixtures.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "DxBaseImage.h"
#include "DxBaseImageLoad.h"
#include "DxMemory.h"
#include "DxWinAPI.h"
#include "ImageLoadTestUtil.h"
#include "Library/Core/LogTestUtil.h"

namespace {

using namespace GameLib;
using imagetest::OwnedImage;
using imagetest::RunLoader;
using testsupport::Bytes;

// The first `bytes` bytes of every row.
std::vector<Bytes> Rows(OwnedImage& image, int bytes) {
  // Rows come back in the order image.Row numbers them. The bytes between the given length and the
  // pitch are left out, so padding cannot make a comparison fail.
  std::vector<Bytes> rows;
  for (int y = 0; y < image->Height; ++y) rows.emplace_back(image.Row(y), image.Row(y) + bytes);
  return rows;
}

// Entry i is stored as blue i, green 2i, red 255 - i and a zero fourth byte, so the channels tell
// a swapped order apart. Entry 1 is 1, 2, 254, 0, the values the tests look for. Green wraps at
// 256 from entry 128 on.
Bytes Palette(int entries) {
  Bytes p;
  for (int i = 0; i < entries; ++i) {
    p.insert(p.end(), {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i * 2), static_cast<std::uint8_t>(255 - i), 0});
  }
  return p;
}

// Cuts the file to every length from 0 to one byte short and wants -1 each time, with a fresh
// image for each cut. It suits files whose last byte the loader needs; the whole file is not tried
// here, so callers load it themselves first.
void ExpectEveryTruncationFails(GameLib::BaseImageLoader loader, const Bytes& file) {
  for (std::size_t n = 0; n < file.size(); ++n) {
    OwnedImage image;
    EXPECT_EQ(RunLoader(loader, Bytes(file.begin(), file.begin() + n), image), -1) << "cut to " << n;
  }
}

// ---- BMP ----------------------------------------------------------------------------------

TEST(BmpLoaderTest, UncompressedBitCountsInBothRowOrders) {
  // One set of rows and one expected picture serve both height signs, so fileRows is given top row
  // first and BuildBmp has to put the rows in file order.
  struct Case {
    int bitCount;
    int width;
    std::vector<Bytes> fileRows;  // packed as stored
    std::vector<Bytes> expected;  // output rows
    int pixelBytes;
    std::uint32_t alphaMask;
    // A 1-bit file reports 15, the same as a 4-bit one, although it has just two colours. The
    // formats without a palette report 0.
    int maxPaletteIndex;
  };
  // The leftmost pixel sits in the highest bits: 0xB1 is 1011 0001 and gives 1 0 1 1 0 0 0 1, then
  // the top two bits of 0x80 give 1 0. With five 4-bit pixels, the low nibble of the third byte is
  // unused.
  const Case cases[] = {
      {1, 10, {{0xB1, 0x80}, {0x4E, 0x40}}, {{1, 0, 1, 1, 0, 0, 0, 1, 1, 0}, {0, 1, 0, 0, 1, 1, 1, 0, 0, 1}}, 1, 0, 15},
      {4, 5, {{0x1F, 0x30, 0x90}, {0x00, 0xAB, 0xC0}}, {{1, 15, 3, 0, 9}, {0, 0, 10, 11, 12}}, 1, 0, 15},
      {8, 3, {{0, 7, 255}, {1, 2, 3}}, {{0, 7, 255}, {1, 2, 3}}, 1, 0, 255},
      {16, 2, {{0x1F, 0x7C, 0xE0, 0x83}, {1, 2, 3, 4}}, {{0x1F, 0x7C, 0xE0, 0x83}, {1, 2, 3, 4}}, 2, 0, 0},
      {24, 2, {{1, 2, 3, 4, 5, 6}, {7, 8, 9, 10, 11, 12}}, {{1, 2, 3, 4, 5, 6}, {7, 8, 9, 10, 11, 12}}, 3, 0, 0},
      {32, 1, {{1, 2, 3, 0x80}, {4, 5, 6, 0}}, {{1, 2, 3, 0x80}, {4, 5, 6, 0}}, 4, 0xFF000000u, 0},
  };
  for (const Case& c : cases) {
    // A positive height stores the bottom row first, a negative one the top row first.
    for (int sign : {1, -1}) {
      SCOPED_TRACE(std::to_string(c.bitCount) + " bits, height sign " + std::to_string(sign));
      testsupport::BmpSpec layout;
      layout.width = c.width;
      layout.height = 2 * sign;
      layout.bitCount = c.bitCount;
      if (c.bitCount <= 8) layout.palette = Palette(1 << c.bitCount);
      layout.rows = c.fileRows;
      const Bytes file = testsupport::BuildBmp(layout);
      OwnedImage image;
      ASSERT_EQ(RunLoader(BaseImage_LoadBmp, file, image), 0);
      EXPECT_EQ(image->Width, c.width);
      // The sign of the height selects the row order and must not reach the image: -2 in the
      // header still gives 2.
      EXPECT_EQ(image->Height, 2);
      EXPECT_EQ(image->ColorData.PixelBytes, c.pixelBytes);
      EXPECT_EQ(image->ColorData.AlphaMask, c.alphaMask);
      EXPECT_EQ(image->ColorData.MaxPaletteIndex, c.maxPaletteIndex);
      // Rows are padded to four bytes, so the ten index bytes of the 1-bit case need a pitch of at
      // least 12.
      EXPECT_EQ(image->Pitch % 4, 0);
      EXPECT_EQ(Rows(image, c.width * c.pixelBytes), c.expected);
      if (c.bitCount <= 8) {
        EXPECT_EQ(image->ColorData.Palette[1].Green, 2);
        EXPECT_EQ(image->ColorData.Palette[1].Red, 254);
        EXPECT_EQ(image->ColorData.Palette[1].Alpha, 0);
      }
      // Without bit fields a 16-bit pixel is 5-5-5 with red on top. The second pixel, 0x83E0, also
      // has the spare top bit set, and the row comparison above shows that it is kept.
      if (c.bitCount == 16) EXPECT_EQ(image->ColorData.RedMask, 0x7C00u);
      ExpectEveryTruncationFails(BaseImage_LoadBmp, file);
    }
  }
}

// A palette shorter than the bit count allows ends where the pixels begin;
// the entries it leaves out are zero.
TEST(BmpLoaderTest, ShortPalettesEndAtThePixelData) {
  // The size is stated apart from the layout, so the test can check that the fixture really is
  // short of palette entries.
  struct Case {
    int bitCount;
    int side;
    int entries;
    std::size_t fileSize;
  };
  // Both sizes are 54 header bytes, four bytes an entry and rows padded to four: 54 + 64 + 256 =
  // 374, and 54 + 8 + 4 * 4 = 78, where the two packed bytes of a 4-bit row take up four.
  for (const Case& c : {Case{8, 16, 16, 374}, Case{4, 4, 2, 78}}) {
    SCOPED_TRACE(std::to_string(c.bitCount) + " bits, " + std::to_string(c.entries) + " entries");
    testsupport::BmpSpec layout;
    layout.width = c.side;
    layout.height = c.side;
    layout.bitCount = c.bitCount;
    layout.palette = Palette(c.entries);
    std::vector<Bytes> expected;
    for (int y = 0; y < c.side; ++y) {
      Bytes indexes, packed;
      // The diagonal pattern uses all stored entries and makes neighbouring rows differ, so a
      // palette length taken wrongly would shift the pixels visibly.
      for (int x = 0; x < c.side; ++x) indexes.push_back(static_cast<std::uint8_t>((x + y) % c.entries));
      for (int x = 0; x < c.side; ++x) {
        if (c.bitCount == 8) {
          packed.push_back(indexes[x]);
        } else if (x % 2 == 0) {
          // Two pixels share a byte, the left one in the high nibble: 0 and 1 give 0x01. Reading
          // indexes[x + 1] relies on an even side.
          packed.push_back(static_cast<std::uint8_t>(indexes[x] << 4 | indexes[x + 1]));
        }
      }
      expected.push_back(indexes);
      layout.rows.push_back(packed);
    }
    const Bytes file = testsupport::BuildBmp(layout);
    // With a full palette the 8-bit file would be 54 + 1024 + 256 = 1334 bytes, and the test would
    // no longer cover the short case.
    ASSERT_EQ(file.size(), c.fileSize);
    OwnedImage image;
    ASSERT_EQ(RunLoader(BaseImage_LoadBmp, file, image), 0);
    EXPECT_EQ(Rows(image, c.side), expected);
    const ColorPaletteEntry& lastStored = image->ColorData.Palette[c.entries - 1];
    EXPECT_EQ(lastStored.Red, 255 - (c.entries - 1));
    EXPECT_EQ(lastStored.Green, 2 * (c.entries - 1));
    // The bottom row directly follows the palette in the file. In the 8-bit case it starts 15, 0,
    // 1, so a loader that read on past the stored entries would leave a sum of 16 here instead of
    // 0.
    const ColorPaletteEntry& firstMissing = image->ColorData.Palette[c.entries];
    EXPECT_EQ(firstMissing.Blue + firstMissing.Green + firstMissing.Red, 0);
    ExpectEveryTruncationFails(BaseImage_LoadBmp, file);
  }
}

TEST(BmpLoaderTest, BitFieldsReadDirectlyOrThroughGdi) {
  // Where direct is true the stored bytes come out unchanged and the masks describe them.
  // spareMask holds the pixel bits that none of the three masks claims, such as 0x8000 beside
  // 5-5-5; it is compared for the direct cases alone.
  struct Case {
    int bitCount;
    std::uint32_t r, g, b;
    bool direct;
    std::uint32_t spareMask;
  };
  const Case cases[] = {
      {16, 0xF800, 0x07E0, 0x001F, true, 0},
      {16, 0x7C00, 0x03E0, 0x001F, true, 0x8000},
      {32, 0x00FF0000, 0x0000FF00, 0x000000FF, true, 0xFF000000u},
      {32, 0xFF000000u, 0x00FF0000, 0x0000FF00, true, 0x000000FF},
      {16, 0x0F00, 0x00F0, 0x000F, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.bitCount) + " bits, red mask " + std::to_string(c.r));
    testsupport::BmpSpec layout;
    layout.width = 1;
    layout.bitCount = c.bitCount;
    layout.compression = 3;
    layout.masks = {c.r, c.g, c.b};
    // All bytes are equal, so the pixel has the same value in either byte order: 0x5A5A or
    // 0x5A5A5A5A.
    layout.rows = {Bytes(c.bitCount / 8, 0x5A)};
    const Bytes file = testsupport::BuildBmp(layout);
    OwnedImage header;
    // The header-only load comes first, because it shows which way the loader has chosen before
    // any pixels are read.
    ASSERT_EQ(RunLoader(BaseImage_LoadBmp, file, header, 1), 0);
    OwnedImage image;
    if (c.direct) {
      EXPECT_EQ(header->ColorData.RedMask, c.r);
      EXPECT_EQ(header->ColorData.SpareMask, c.spareMask);
      ASSERT_EQ(RunLoader(BaseImage_LoadBmp, file, image), 0);
      EXPECT_EQ(Rows(image, c.bitCount / 8), std::vector<Bytes>{Bytes(c.bitCount / 8, 0x5A)});
    } else {
      // Other masks go to GDI: the header says 24 bits with no pitch, and
      // GDI widens each 4-bit channel of 0x5A5A by repeating it (0xA to
      // 0xAA, 0x5 to 0x55) into blue, green, red bytes.
      EXPECT_EQ(header->ColorData.PixelBytes, 3);
      EXPECT_EQ(header->Pitch, 0);
      ASSERT_EQ(RunLoader(BaseImage_LoadBmp, file, image), 0);
      EXPECT_EQ(image->ColorData.PixelBytes, 3);
      // From 0x5A5A the red mask 0x0F00 takes 0xA, green 0x00F0 takes 0x5 and blue 0x000F takes
      // 0xA; the top nibble belongs to no channel and is dropped.
      EXPECT_EQ(Rows(image, 3), (std::vector<Bytes>{Bytes{0xAA, 0x55, 0xAA}}));
    }
  }
}

TEST(BmpLoaderTest, RunLengthCodesWithDeltaAndAbsoluteBlocks) {
  // RLE8, 4 x 3, bottom-up: a run of two 5s on the bottom row, a delta one
  // right and one up, a 7, end of line, an absolute block 9 8 7 (padded),
  // end of bitmap. Pixels the codes skip stay 0.
  testsupport::BmpSpec layout;
  layout.width = 4;
  layout.height = 3;
  layout.bitCount = 8;
  layout.compression = 1;
  layout.palette = Palette(256);
  // After the run the position is x 2 on the bottom row, and the delta 1, 1 moves it to x 3 on the
  // middle row, where the 7 lands. End of line goes to x 0 of the top row. The absolute block has
  // three bytes, so a fourth pads it to an even count.
  layout.data = {2, 5, 0, 2, 1, 1, 1, 7, 0, 0, 0, 3, 9, 8, 7, 0, 0, 1};
  const Bytes rle8 = testsupport::BuildBmp(layout);
  OwnedImage image;
  ASSERT_EQ(RunLoader(BaseImage_LoadBmp, rle8, image), 0);
  EXPECT_EQ(Rows(image, 4), (std::vector<Bytes>{{9, 8, 7, 0}, {0, 0, 0, 7}, {5, 5, 0, 0}}));
  EXPECT_EQ(image->Pitch, 4);
  // The last byte cut off is the 1 of the end-of-bitmap code, so codes that stop without that mark
  // are refused even when the pixels are already there.
  ExpectEveryTruncationFails(BaseImage_LoadBmp, rle8);

  // RLE4, 6 x 1, top-down: a run of three (1 2 1), an absolute block of
  // three nibbles 3 4 5, end of bitmap.
  layout.width = 6;
  // The layout is reused, so each field that differs from the RLE8 case has to be set again. The
  // negative height puts the first decoded row at the top.
  layout.height = -1;
  layout.bitCount = 4;
  layout.compression = 2;
  layout.palette = Palette(16);
  // A run alternates the two nibbles of its colour byte, high first, so 3, 0x12 gives 1 2 1. The
  // absolute block's three nibbles fill two bytes with the last nibble unused; two is already
  // even, so no pad byte follows as it did in RLE8.
  layout.data = {3, 0x12, 0, 3, 0x34, 0x50, 0, 1};
  const Bytes rle4 = testsupport::BuildBmp(layout);
  ASSERT_EQ(RunLoader(BaseImage_LoadBmp, rle4, image), 0);
  EXPECT_EQ(Rows(image, 6), (std::vector<Bytes>{{1, 2, 1, 3, 4, 5}}));
  EXPECT_EQ(image->Pitch, 8);
  ExpectEveryTruncationFails(BaseImage_LoadBmp, rle4);

  // Runs past the right edge are cut, deltas past the top end the decoding.
  layout.width = 2;
  layout.height = 2;
  layout.bitCount = 8;
  layout.compression = 1;
  layout.palette = Palette(256);
  // The run of 200 fills the two pixels of the bottom row and stops there. The delta of 50 rows
  // leaves a picture two rows high, which ends the decoding but not in failure: the load returns 0
  // and the top row stays 0.
  layout.data = {200, 3, 0, 2, 0, 50, 0, 1};
  ASSERT_EQ(RunLoader(BaseImage_LoadBmp, testsupport::BuildBmp(layout), image), 0);
  EXPECT_EQ(Rows(image, 2), (std::vector<Bytes>{{0, 0}, {3, 3}}));
}

TEST(BmpLoaderTest, DamagedHeadersAreRefused) {
  testsupport::BmpSpec layout;
  layout.width = 2;
  layout.rows = {Bytes(6, 1)};
  const Bytes good = testsupport::BuildBmp(layout);
  OwnedImage image;
  // The unpatched file has to load, so that a refusal below is owed to the changed field alone.
  ASSERT_EQ(RunLoader(BaseImage_LoadBmp, good, image), 0);
  // Writes v little-endian over four bytes of a copy. The offsets used are those of the file and
  // info headers: 10 is the start of the pixel data, 18 the width and 22 the height.
  auto patched = [&](std::size_t at, std::uint32_t v) {
    Bytes b = good;
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    return b;
  };
  EXPECT_EQ(RunLoader(BaseImage_LoadBmp, patched(10, 1000), image), -1);         // data offset past the end
  EXPECT_EQ(RunLoader(BaseImage_LoadBmp, patched(18, 0), image), -1);            // width 0
  EXPECT_EQ(RunLoader(BaseImage_LoadBmp, patched(18, 0xFFFFFFFF), image), -1);  // width -1
  EXPECT_EQ(RunLoader(BaseImage_LoadBmp, patched(22, 0x7FFFFFFF), image), -1);  // rows not in the file
  // This is the lowest 32-bit integer, whose negation does not fit in 32 bits, so a loader cannot
  // simply flip the sign to get the row count.
  EXPECT_EQ(RunLoader(BaseImage_LoadBmp, patched(22, 0x80000000u), image), -1);
  Bytes notBmp = good;
  notBmp[1] = 'A';
  EXPECT_EQ(RunLoader(BaseImage_LoadBmp, notBmp, image), -1);
}

// Files that only GDI can read are drawn into the image a band of rows at a
// time: the image is the load's one lasting allocation, and no DIB section
// of the whole picture is made beside it.
class BmpThroughGdiTest : public ::testing::Test {
 protected:
  // The API table is loaded before the pointer is saved and replaced, so that saved_ holds a
  // usable function and the loading does not come after the hook. The recorded maximum is static
  // and would otherwise carry over from the test before.
  void SetUp() override {
    WinAPI_EnsureLoaded();
    saved_ = WinAPIData.CreateDIBSectionFunc;
    WinAPIData.CreateDIBSectionFunc = &RecordSection;
    largestSection_ = 0;
  }
  // WinAPIData outlives the fixture, so the hook has to be taken out again for the tests that
  // follow.
  void TearDown() override { WinAPIData.CreateDIBSectionFunc = saved_; }

  // Stands in for the DIB section call: it notes the size asked for and passes the request on. As
  // a static function it cannot reach saved_, so it calls the standin function by name.
  static standin::HBITMAP WINAPI RecordSection(standin::HDC dc, const standin::BITMAPINFO* info, standin::UINT usage,
                                               void** bits, standin::HANDLE section, standin::DWORD offset) {
    const standin::BITMAPINFOHEADER& h = info->bmiHeader;
    // The height is widened before it is negated, so the lowest 32-bit value does not overflow.
    const std::int64_t rows = h.biHeight < 0 ? -static_cast<std::int64_t>(h.biHeight) : h.biHeight;
    // Row bits are rounded up to whole 32-bit words: 3,000 pixels of 24 bits are 72,000 bits, or
    // 9,000 bytes.
    const std::int64_t stride = (static_cast<std::int64_t>(h.biWidth) * h.biBitCount + 31) / 32 * 4;
    // The size is recorded before the section is made, so a request that fails counts too.
    largestSection_ = std::max(largestSection_, rows * stride);
    return standin::CreateDIBSection(dc, info, usage, bits, section, offset);
  }

  // The most one section may take, 1 MiB. At 13,824 pixels of 24 bits a row is 41,472 bytes, so 25
  // rows fit.
  static constexpr std::int64_t kBandBytes = 1 << 20;
  static inline std::int64_t largestSection_ = 0;
  decltype(WinAPIData.CreateDIBSectionFunc) saved_ = nullptr;
};

TEST_F(BmpThroughGdiTest, AnUndrawableFileCostsOneImageSizedAllocation) {
  // 409 bytes naming 13,824 x 10,240 pixels in an encoding GDI does not
  // draw (compression 4): the image stays black, and the only lasting block
  // is the 24-bit picture itself.
  testsupport::BmpSpec layout;
  layout.width = 13824;
  layout.height = 10240;
  layout.bitCount = 24;
  layout.compression = 4;
  // The file and info headers take 14 + 40 = 54 bytes, and filler makes up the rest of the 409.
  layout.data = Bytes(409 - 54, 0x11);
  const Bytes file = testsupport::BuildBmp(layout);
  ASSERT_EQ(file.size(), 409u);
  OwnedImage image;
  // Both counters are compared as differences, so blocks that were already live do not matter.
  const int blocksBefore = GetMemAllocCount();
  const std::uint32_t bytesBefore = GetMemAllocTotalSize();
  ASSERT_EQ(RunLoader(BaseImage_LoadBmp, file, image), 0);
  // 41,472 bytes a row times 10,240 rows is 424,673,280, which fits the 32-bit counter. The row
  // length is already a multiple of four, so there is no padding to add.
  const std::uint32_t imageBytes = 13824u * 3 * 10240;
  EXPECT_EQ(image->Pitch, 13824 * 3);
  EXPECT_EQ(GetMemAllocCount() - blocksBefore, 1);
  EXPECT_EQ(GetMemAllocTotalSize() - bytesBefore, imageBytes);
  // Shows that the hook was reached; without this the upper bound below would also hold if no
  // section had been made.
  EXPECT_GT(largestSection_, 0);
  EXPECT_LE(largestSection_, kBandBytes);
  EXPECT_EQ(Rows(image, 3)[10239], Bytes(3, 0));
}

TEST_F(BmpThroughGdiTest, APictureAboveAGibibyteIsRefusedUnmade) {
  // 16,384 x 22,000 pixels of 24 bits are just over 2^30 bytes, the most a
  // DIB section holds.
  testsupport::BmpSpec layout;
  // A row is 49,152 bytes, and 22,000 of them make 1,081,344,000, against 1,073,741,824 for 2^30.
  layout.width = 16384;
  layout.height = 22000;
  layout.compression = 4;
  layout.data = Bytes(64, 0x11);
  OwnedImage image;
  const int blocksBefore = GetMemAllocCount();
  EXPECT_EQ(RunLoader(BaseImage_LoadBmp, testsupport::BuildBmp(layout), image), -1);
  // The refusal leaves no block behind, and the image keeps its null pixel pointer.
  EXPECT_EQ(GetMemAllocCount(), blocksBefore);
  EXPECT_EQ(image->Pixels, nullptr);
}

TEST_F(BmpThroughGdiTest, BandsMakeTheWholePictureInBothRowOrders) {
  // 16-bit bit fields of 4 bits each, which GDI widens by repeating the
  // nibble. The picture is three bands high; a header that says it is the
  // 124-byte kind keeps its masks where the 40-byte one has them.
  const int width = 3000;
  // A row of the 24-bit output is 9,000 bytes, so a band of at most 1 MiB holds no more than 116
  // rows, and 237 rows need at least three bands.
  const int height = 237;
  // The first pixel of row y is 13y, at most 3,068 and so below the 12-bit limit. All rows
  // therefore start differently, and a band drawn at the wrong place or upside down shows up.
  auto value = [](int x, int y) { return static_cast<std::uint16_t>((x * 7 + y * 13) & 0x0FFF); };
  std::vector<Bytes> rows(height);
  std::vector<Bytes> expected(height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const std::uint16_t v = value(x, y);
      rows[y].insert(rows[y].end(), {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8)});
      // Multiplying a nibble by 17 repeats it: 0xA becomes 0xAA. The low nibble is blue, so the
      // output order is blue, green, red.
      expected[y].insert(expected[y].end(),
                         {static_cast<std::uint8_t>((v & 0xF) * 17), static_cast<std::uint8_t>(((v >> 4) & 0xF) * 17),
                          static_cast<std::uint8_t>(((v >> 8) & 0xF) * 17)});
    }
  }
  for (int sign : {1, -1}) {
    for (std::uint32_t headerSize : {40u, 124u}) {
      SCOPED_TRACE("height sign " + std::to_string(sign) + ", header " + std::to_string(headerSize));
      testsupport::BmpSpec layout;
      layout.width = width;
      layout.height = height * sign;
      layout.bitCount = 16;
      layout.compression = 3;
      layout.masks = {0x0F00, 0x00F0, 0x000F};
      layout.headerSize = headerSize;
      layout.rows = rows;
      OwnedImage image;
      ASSERT_EQ(RunLoader(BaseImage_LoadBmp, testsupport::BuildBmp(layout), image), 0);
      EXPECT_EQ(image->ColorData.PixelBytes, 3);
      EXPECT_TRUE(Rows(image, width * 3) == expected);
      EXPECT_LE(largestSection_, kBandBytes);
      // Two full bands are 2,097,152 bytes, just under the picture's 2,133,000, so the height
      // cannot be lowered much before this check fails. The maximum runs on through all four
      // passes.
      EXPECT_LT(largestSection_ * 2, static_cast<std::int64_t>(image->Pitch) * height);
    }
  }
}

// ---- TGA ----------------------------------------------------------------------------------

Bytes Ramp(std::size_t n) {
  Bytes b(n);
  // Neighbouring bytes differ by 7, or by 10 where i reaches a multiple of 5, so shifted or
  // swapped bytes are noticed. Values wrap at 256.
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(i * 7 + (i / 5) * 3);
  return b;
}

TEST(TgaLoaderTest, EveryDepthOrientationAndEncodingGivesTheSamePixels) {
  for (int bits : {16, 24, 32}) {
    const int bytes = bits / 8;
    // Runs and singles both occur: pairs of equal pixels among a ramp.
    Bytes values = Ramp(static_cast<std::size_t>(5 * 3 * bytes));
    // Copies the first pixel over the second; at 24 bits the picture then starts 0 7 14 0 7 14.
    std::copy(values.begin(), values.begin() + bytes, values.begin() + bytes);
    std::vector<Bytes> expected;
    // The expected rows are cut from the values top row first and left to right, whatever the
    // descriptor, so BuildTga has to reorder the pixels for each orientation.
    for (int y = 0; y < 3; ++y) expected.emplace_back(values.begin() + y * 5 * bytes, values.begin() + (y + 1) * 5 * bytes);
    for (int type : {2, 10}) {
      // Bit 0x20 means the top row is stored first and bit 0x10 that rows run from right to left;
      // 0x00 is bottom row first, left to right.
      for (int descriptor : {0x00, 0x10, 0x20, 0x30}) {
        for (bool footer : {false, true}) {
          SCOPED_TRACE(std::to_string(bits) + " bits, type " + std::to_string(type) + ", descriptor " +
                       std::to_string(descriptor) + (footer ? ", footer" : ""));
          testsupport::TgaSpec layout;
          layout.type = type;
          layout.width = 5;
          layout.height = 3;
          layout.pixelDepth = bits;
          layout.descriptor = descriptor;
          layout.imageId = {'i', 'd'};
          layout.values = values;
          layout.footer = footer;
          const Bytes file = testsupport::BuildTga(layout);
          OwnedImage image;
          ASSERT_EQ(RunLoader(BaseImage_LoadTga, file, image), 0);
          // TGA rows are packed: five 24-bit pixels give a pitch of 15, where the BMP loader
          // rounds up to a multiple of four.
          EXPECT_EQ(image->Pitch, 5 * bytes);
          EXPECT_EQ(image->ColorData.PixelBytes, bytes);
          EXPECT_EQ(image->ColorData.AlphaMask, bits == 32 ? 0xFF000000u : 0u);
          EXPECT_EQ(Rows(image, 5 * bytes), expected);
          // With a footer, a cut could fall behind the last pixel and leave the picture whole, so
          // truncation is tried on files without one.
          if (!footer && descriptor == 0) ExpectEveryTruncationFails(BaseImage_LoadTga, file);
        }
      }
    }
  }
}

TEST(TgaLoaderTest, ColourMappedImagesUseTheTableFromTheFirstEntry) {
  // Entries 2, 3 and 4 stored (24-bit); indexes 0 and 1 find zeros.
  for (int type : {1, 9}) {
    SCOPED_TRACE(type);
    testsupport::TgaSpec layout;
    layout.type = type;
    layout.width = 4;
    layout.colorMapType = 1;
    layout.firstEntry = 2;
    layout.colorMapLength = 3;
    layout.entryBits = 24;
    layout.colorMap = {10, 11, 12, 20, 21, 22, 30, 31, 32};
    // Index 2 is the first stored entry and 4 the third; 0 lies below firstEntry and gives black.
    // The two equal indexes side by side form a run for type 9. The output holds three colour
    // bytes a pixel, not indexes.
    layout.values = {2, 4, 4, 0};
    const Bytes file = testsupport::BuildTga(layout);
    OwnedImage image;
    ASSERT_EQ(RunLoader(BaseImage_LoadTga, file, image), 0);
    EXPECT_EQ(Rows(image, 12), (std::vector<Bytes>{{10, 11, 12, 30, 31, 32, 30, 31, 32, 0, 0, 0}}));
    ExpectEveryTruncationFails(BaseImage_LoadTga, file);
  }
}

TEST(TgaLoaderTest, ColourMapOfATrueColourImageIsSkipped) {
  testsupport::TgaSpec layout;
  layout.width = 2;
  layout.colorMapType = 1;
  layout.colorMapLength = 2;
  layout.entryBits = 16;
  // Two 16-bit entries take four bytes. A loader that did not step over them would start the row
  // with 1 2 3 4 instead of 5 6 7.
  layout.colorMap = {1, 2, 3, 4};
  layout.values = {5, 6, 7, 8, 9, 10};
  OwnedImage image;
  ASSERT_EQ(RunLoader(BaseImage_LoadTga, testsupport::BuildTga(layout), image), 0);
  EXPECT_EQ(Rows(image, 6), (std::vector<Bytes>{{5, 6, 7, 8, 9, 10}}));
}

TEST(TgaLoaderTest, RefusedHeaders) {
  struct Case {
    const char* name;
    // The edit changes a single field of a layout that is otherwise the same in all cases, so the
    // name of the case says what was refused.
    void (*edit)(testsupport::TgaSpec&);
  };
  const Case cases[] = {
      {"grey", [](testsupport::TgaSpec& s) { s.type = 3; }},
      {"type 11", [](testsupport::TgaSpec& s) { s.type = 11; }},
      {"type 0", [](testsupport::TgaSpec& s) { s.type = 0; }},
      {"x origin", [](testsupport::TgaSpec& s) { s.xOrigin = 1; }},
      {"y origin", [](testsupport::TgaSpec& s) { s.yOrigin = 3; }},
      {"8 bits", [](testsupport::TgaSpec& s) { s.pixelDepth = 8; }},
      {"wider than 32768", [](testsupport::TgaSpec& s) { s.width = 32769; }},
      {"zero height", [](testsupport::TgaSpec& s) { s.height = 0; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::TgaSpec layout;
    layout.values = {1, 2, 3};
    c.edit(layout);
    OwnedImage image;
    // The header-only load makes sure the header itself is refused. A full load of the
    // 32,769-pixel width could fail merely because the file holds three bytes of pixels.
    EXPECT_EQ(RunLoader(BaseImage_LoadTga, testsupport::BuildTga(layout), image, 1), -1);
  }
  // The header-only load of a good file allocates nothing.
  testsupport::TgaSpec layout;
  layout.width = 3;
  layout.height = 2;
  layout.pixelDepth = 16;
  // 3 x 2 pixels of two bytes each.
  layout.values = Bytes(12, 1);
  OwnedImage image;
  ASSERT_EQ(RunLoader(BaseImage_LoadTga, testsupport::BuildTga(layout), image, 1), 0);
  EXPECT_EQ(image->Pixels, nullptr);
  // Unlike the BMP files that go to GDI, the header alone already settles the pitch here: three
  // pixels of two bytes.
  EXPECT_EQ(image->Pitch, 6);
  EXPECT_EQ(image->ColorData.RedMask, 0x7C00u);
}

}  // namespace
