// The "BGRA" and "DBIM" loaders against files from the raw image writer
// (pinned by hand-computed bytes), and their refusal of dumps whose sizes
// do not agree.
#include <gtest/gtest.h>

#include "DxBaseImage.h"
#include "DxBaseImageLoad.h"
#include "ImageLoadTestUtil.h"
#include "Support/RawImageWriter.h"

namespace {

using namespace GameLib;
using imagetest::OwnedImage;
using imagetest::RunLoader;
using testsupport::Bytes;
using testsupport::DumpSpec;

TEST(RawImageWriterTest, BytesMatchTheLayoutsWorkedByHand) {
  // The header is 16 bytes: the tag, one bit count for each of the four channels, then width and
  // height as 32-bit little-endian values. Samples follow low byte first, so 0x1234 is stored as
  // 0x34, 0x12.
  EXPECT_EQ(testsupport::BuildRawBgra(1, 1, 16, {0x1234, 2, 3, 4}),
            (Bytes{'B', 'G', 'R', 'A', 16, 16, 16, 16, 1, 0, 0, 0, 1, 0, 0, 0, 0x34, 0x12, 2, 0, 3, 0, 4, 0}));
  DumpSpec layout;
  layout.pixels = {9, 8, 7, 6};
  const Bytes dump = testsupport::BuildDump(layout);
  // The four pixel bytes come straight after 72 bytes of header, the same 72 that is stored at
  // offset 24 below.
  ASSERT_EQ(dump.size(), 72u + 4u);
  EXPECT_EQ(Bytes(dump.begin(), dump.begin() + 8), (Bytes{'D', 'B', 'I', 'M', 1, 0, 0, 0}));
  EXPECT_EQ(Bytes(dump.begin() + 24, dump.begin() + 48),
            (Bytes{72, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4, 32, 0, 0, 8, 8, 8, 8}));
  // The channel shifts come first, red at 16 and alpha at 24, then the red mask 0x00FF0000 in
  // little-endian order.
  EXPECT_EQ(Bytes(dump.begin() + 48, dump.begin() + 56), (Bytes{16, 8, 0, 24, 0, 0, 0xFF, 0}));
  EXPECT_EQ(Bytes(dump.end() - 4, dump.end()), (Bytes{9, 8, 7, 6}));
}

TEST(RawBgraLoaderTest, EightAndSixteenBitChannelsGiveArgb8) {
  OwnedImage image;
  ASSERT_EQ(RunLoader(BaseImage_LoadRawBgra, testsupport::BuildRawBgra(2, 1, 8, {1, 2, 3, 4, 5, 6, 7, 8}), image), 0);
  // Two pixels of four bytes each give a pitch of 8, with no padding.
  EXPECT_EQ(image->Pitch, 8);
  EXPECT_EQ(image->ColorData.AlphaMask, 0xFF000000u);
  EXPECT_EQ(Bytes(image.Row(0), image.Row(0) + 8), (Bytes{1, 2, 3, 4, 5, 6, 7, 8}));
  // 16-bit channels keep their high byte: 0x12FF gives 0x12.
  ASSERT_EQ(
      RunLoader(BaseImage_LoadRawBgra,
                testsupport::BuildRawBgra(1, 2, 16, {0x12FF, 0x3400, 0x56AB, 0xFFFF, 1, 0x100, 0x200, 0x300}), image),
      0);
  // The low byte is dropped without rounding: 0x56AB gives 0x56, and in the next row a sample of 1
  // gives 0.
  EXPECT_EQ(Bytes(image.Row(0), image.Row(0) + 4), (Bytes{0x12, 0x34, 0x56, 0xFF}));
  EXPECT_EQ(Bytes(image.Row(1), image.Row(1) + 4), (Bytes{0, 1, 2, 3}));

  // The short file holds 15 of the 16 samples that 2 x 2 pixels of four channels need. In the last
  // case 0x10000 * 0x10000 is 2^32, which wraps to 0 in 32 bits, so a size check done in that
  // width would find four bytes enough.
  struct Case {
    const char* name;
    Bytes file;
  } refused[] = {
      {"mixed channel bits",
       [] {
         Bytes b = testsupport::BuildRawBgra(1, 1, 8, {1, 2, 3, 4});
         // Bytes 4 to 7 hold the channel bit counts, so this makes the last one differ from the
         // other three.
         b[7] = 16;
         return b;
       }()},
      {"zero width", testsupport::BuildRawBgra(0, 1, 8, {})},
      {"pixels cut short", testsupport::BuildRawBgra(2, 2, 16, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15})},
      {"width times height past the data", testsupport::BuildRawBgra(0x10000, 0x10000, 8, {1, 2, 3, 4})},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(RunLoader(BaseImage_LoadRawBgra, c.file, image), -1);
    // The image is the one the successful loads above filled, so this also shows that no earlier
    // pixels remain after a refusal.
    EXPECT_EQ(image->Pixels, nullptr);
  }
}

TEST(DumpLoaderTest, MaskChannelAndPaletteDumpsLoadTheirFormat) {
  // A8R8G8B8 with the mask block.
  DumpSpec argb;
  argb.width = 2;
  argb.height = 2;
  // A row needs 2 * 4 = 8 bytes, so each one carries 4 bytes of padding and two rows take 24. The
  // loaded image keeps that pitch and the padding bytes.
  argb.pitch = 12;
  argb.pixels = Bytes(24, 0x5A);
  OwnedImage image;
  ASSERT_EQ(RunLoader(BaseImage_LoadDump, testsupport::BuildDump(argb), image), 0);
  EXPECT_EQ(image->ColorData.RedMask, 0xFF0000u);
  EXPECT_EQ(image->ColorData.AlphaLoc, 24);
  EXPECT_EQ(image->Pitch, 12);
  EXPECT_EQ(Bytes(image.Row(1), image.Row(1) + 12), Bytes(12, 0x5A));

  // A float channel format stops after the five format bytes.
  DumpSpec floats;
  floats.channelCount = 4;
  floats.channelBits = 32;
  floats.floatFlag = 1;
  // Four channels of 32 bits make 16 bytes, and the pitch below is one such pixel.
  floats.pixelBytes = 16;
  floats.pitch = 16;
  floats.maskBlock = false;
  floats.pixels = Bytes(16, 0x3F);
  ASSERT_EQ(RunLoader(BaseImage_LoadDump, testsupport::BuildDump(floats), image), 0);
  EXPECT_EQ(image->ColorData.ChannelCount, 4);
  EXPECT_EQ(image->ColorData.FloatFlag, 1);

  // Eight colour bits carry the palette index and 256 entries.
  DumpSpec pal;
  pal.pixelBytes = 1;
  pal.colorBits = 8;
  // Three one-byte indices are padded to a pitch of 4.
  pal.pitch = 4;
  pal.width = 3;
  pal.palette = true;
  pal.maxPaletteIndex = 2;
  pal.paletteBytes = Bytes(1024, 0);
  // Palette entries are four bytes with red third, so entry 2 has its red at byte 10.
  pal.paletteBytes[2 * 4 + 2] = 0xEE;  // entry 2 red
  pal.pixels = {2, 1, 0, 0};
  ASSERT_EQ(RunLoader(BaseImage_LoadDump, testsupport::BuildDump(pal), image), 0);
  EXPECT_EQ(image->ColorData.MaxPaletteIndex, 2);
  EXPECT_EQ(image->ColorData.Palette[2].Red, 0xEE);
  EXPECT_EQ(image.Row(0)[0], 2);

  // A mip chain loads when the data holds every level: 2 x 2 rows at
  // pitch 12, then the 1 x 1 level.
  DumpSpec chain = argb;
  chain.mipCount = 2;
  // The top level takes 2 * 12 = 24 bytes and the 1 x 1 level 4 more.
  chain.pixels = Bytes(28, 0x11);
  ASSERT_EQ(RunLoader(BaseImage_LoadDump, testsupport::BuildDump(chain), image), 0);
  EXPECT_EQ(image->MipCount, 2);

  // Header only: the format and size, no pixels.
  ASSERT_EQ(RunLoader(BaseImage_LoadDump, testsupport::BuildDump(argb), image, 1), 0);
  // The same image held the mip chain's pixels just before, so null here means the header-only
  // load left none behind.
  EXPECT_EQ(image->Pixels, nullptr);
  EXPECT_EQ(image->Width, 2);
}

TEST(DumpLoaderTest, DumpsWhoseSizesDisagreeAreRefused) {
  struct Case {
    const char* name;
    // Each edit breaks the agreeing layout built in the loop below. For example, a pitch of 7 is
    // one byte short of a 2 * 4 byte row, and six faces would need 6 * 16 = 96 bytes where 16 are
    // present.
    void (*edit)(DumpSpec&);
  } cases[] = {
      {"pitch shorter than a row", [](DumpSpec& s) { s.pitch = 7; }},
      {"data shorter than the rows", [](DumpSpec& s) { s.pixels.pop_back(); }},
      {"data offset past the end",
       [](DumpSpec& s) {
         s.dataOffset = 200;
         s.pixels.clear();
         s.height = 0;
       }},
      {"zero height", [](DumpSpec& s) { s.height = 0; }},
      {"unknown block format",
       [](DumpSpec& s) {
         s.formatCode = 12;
         s.maskBlock = false;
       }},
      {"channel bytes disagree",
       [](DumpSpec& s) { s.channelCount = 2, s.channelBits = 8, s.pixelBytes = 4, s.maskBlock = false; }},
      {"face count of 3", [](DumpSpec& s) { s.faceCount = 3; }},
      {"cube map without six faces of data", [](DumpSpec& s) { s.faceCount = 6; }},
      // 16 bytes hold the top level but not the 1 x 1 level after it.
      {"mip levels past the data", [](DumpSpec& s) { s.mipCount = 2; }},
      // Six DXT1 faces of one block each, where each face's chain of three
      // levels needs three blocks.
      {"block cube map whose faces lack their mip levels",
       [](DumpSpec& s) {
         // A 4 x 4 DXT1 level is one block of 8 bytes, so the 48 bytes cover the six top levels
         // exactly, while the full chains need 6 * 3 * 8 = 144. Counting only the top levels would
         // let this dump through.
         s.formatCode = 1, s.maskBlock = false, s.width = 4, s.height = 4;
         s.faceCount = 6, s.mipCount = 3, s.pixels = Bytes(48, 0);
       }},
      {"palette index past 255",
       [](DumpSpec& s) {
         // The pitch, pixel data and 1024-byte palette are all large enough here, which leaves the
         // index of 256 as the only thing out of range.
         s.colorBits = 8, s.pixelBytes = 1, s.palette = true, s.maxPaletteIndex = 256, s.paletteBytes = Bytes(1024);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The layout is rebuilt for each case so that one edit can't carry over into the next. Two
    // rows at pitch 8 match the 16 pixel bytes exactly, which is why removing a single byte is
    // enough to be refused.
    DumpSpec layout;
    layout.width = 2;
    layout.height = 2;
    layout.pitch = 8;
    layout.pixels = Bytes(16, 1);
    c.edit(layout);
    OwnedImage image;
    EXPECT_EQ(RunLoader(BaseImage_LoadDump, testsupport::BuildDump(layout), image), -1);
    EXPECT_EQ(image->Pixels, nullptr);
  }
}

}  // namespace
