// The image fixture writers pinned by bytes worked out by hand from the
// format descriptions, so that the loader tests built on them stand on
// something other than the writers' own reading of the formats.
#include <gtest/gtest.h>

#include "Support/ImageFileWriter.h"

namespace {

using testsupport::Bytes;

TEST(ImageFileWriterTest, PngPiecesMatchHandWorkedBytes) {
  // IEND: empty data, CRC-32 of "IEND" is AE 42 60 82.
  EXPECT_EQ(testsupport::PngChunk("IEND", {}),
            (Bytes{0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82}));
  // Samples fill bytes from the high bits; 16-bit samples are big-endian.
  EXPECT_EQ(testsupport::PngPackRow({1, 0, 1, 1, 0, 0, 0, 1, 1}, 1), (Bytes{0xB1, 0x80}));
  EXPECT_EQ(testsupport::PngPackRow({3, 0, 2}, 2), (Bytes{0xC8}));
  EXPECT_EQ(testsupport::PngPackRow({0x1234}, 16), (Bytes{0x12, 0x34}));

  // Row 10 20 30 40 over 11 100 12 100 with two bytes per pixel.
  const Bytes row{10, 20, 30, 40};
  const Bytes above{11, 100, 12, 100};
  EXPECT_EQ(testsupport::PngFilterRow(0, row, above, 2), row);
  EXPECT_EQ(testsupport::PngFilterRow(1, row, above, 2), (Bytes{10, 20, 20, 20}));
  EXPECT_EQ(testsupport::PngFilterRow(2, row, above, 2), (Bytes{255, 176, 18, 196}));
  EXPECT_EQ(testsupport::PngFilterRow(3, row, above, 2), (Bytes{5, 226, 19, 236}));
  // Paeth picks above, above, upper left, left in turn.
  EXPECT_EQ(testsupport::PngFilterRow(4, row, above, 2), (Bytes{255, 176, 19, 20}));
  // First row: Average halves the left byte only.
  EXPECT_EQ(testsupport::PngFilterRow(3, row, {}, 2), (Bytes{10, 20, 25, 30}));
}

TEST(ImageFileWriterTest, PngInterlacedScanlinesFollowTheSevenPasses) {
  // 3 x 3 grey: pass 1 holds (0,0); passes 2 and 3 are empty; pass 4 (2,0);
  // pass 5 (0,2) and (2,2); pass 6 (1,0) and (1,2); pass 7 rows 1: (0..2,1).
  testsupport::PngSpec layout;
  layout.width = 3;
  layout.height = 3;
  layout.interlace = 1;
  layout.rows = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}};
  EXPECT_EQ(testsupport::PngScanlines(layout),
            (Bytes{0, 1, 0, 3, 0, 7, 9, 0, 2, 0, 8, 0, 4, 5, 6}));
}

TEST(ImageFileWriterTest, BmpOneRedPixel) {
  testsupport::BmpSpec layout;
  layout.rows = {{1, 2, 3}};
  const Bytes expected = {'B', 'M', 58, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0,  // file header
                          40, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 24, 0,  // size, w, h, planes, bits
                          0, 0, 0, 0, 4, 0, 0, 0, 0x13, 0x0B, 0, 0, 0x13, 0x0B, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                          1, 2, 3, 0};
  EXPECT_EQ(testsupport::BuildBmp(layout), expected);
  // Bottom-up rows are stored last row first.
  layout.height = 2;
  layout.rows = {{1, 2, 3}, {4, 5, 6}};
  const Bytes twoRows = testsupport::BuildBmp(layout);
  EXPECT_EQ(Bytes(twoRows.begin() + 54, twoRows.end()), (Bytes{4, 5, 6, 0, 1, 2, 3, 0}));
}

TEST(ImageFileWriterTest, TgaHeaderOrderAndPackets) {
  testsupport::TgaSpec layout;
  layout.width = 2;
  layout.values = {1, 2, 3, 4, 5, 6};
  EXPECT_EQ(testsupport::BuildTga(layout),
            (Bytes{0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 1, 0, 24, 0x20, 1, 2, 3, 4, 5, 6}));
  layout.descriptor = 0x30;  // right to left
  const Bytes mirrored = testsupport::BuildTga(layout);
  EXPECT_EQ(Bytes(mirrored.begin() + 18, mirrored.end()), (Bytes{4, 5, 6, 1, 2, 3}));
  EXPECT_EQ(testsupport::TgaRunLength({7, 7, 7, 1, 2}, 1), (Bytes{0x82, 7, 0x01, 1, 2}));
  layout.footer = true;
  const Bytes withFooter = testsupport::BuildTga(layout);
  ASSERT_EQ(withFooter.size(), 18u + 6 + 26);
  EXPECT_EQ(std::string(withFooter.end() - 18, withFooter.end() - 1), "TRUEVISION-XFILE.");
}

TEST(ImageFileWriterTest, TiffLittleEndianLayout) {
  testsupport::TiffSpec layout;
  layout.pixels = {10, 20, 30};
  const Bytes tiff = testsupport::BuildTiff(layout);
  // Header with the IFD at 26: pixels at 8, bits per sample at 11, one strip
  // offset at 17 and count at 21, a pad byte.
  EXPECT_EQ(Bytes(tiff.begin(), tiff.begin() + 17), (Bytes{'I', 'I', 42, 0, 26, 0, 0, 0, 10, 20, 30, 8, 0, 8, 0, 8, 0}));
  // Ten entries; the first is ImageWidth, LONG, count 1, value 1.
  EXPECT_EQ(Bytes(tiff.begin() + 26, tiff.begin() + 40), (Bytes{10, 0, 0, 1, 4, 0, 1, 0, 0, 0, 1, 0, 0, 0}));
  EXPECT_EQ(tiff.size(), 26u + 2 + 10 * 12 + 4);
}

}  // namespace
