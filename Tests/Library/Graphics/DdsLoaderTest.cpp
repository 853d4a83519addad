// The DDS loader against files from the test DDS writer (itself pinned by
// hand-computed bytes): the numeric format table, mask and block formats,
// the extended header, cube maps, mip chains and damaged files.
#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include <squish.h>

#include "DxBaseImage.h"
#include "DxBaseImageLoad.h"
#include "ImageLoadTestUtil.h"
#include "Support/DdsFileWriter.h"
#include "Support/TestLcg.h"

namespace {

using namespace GameLib;
using imagetest::OwnedImage;
using imagetest::RunLoader;
using testsupport::BuildDds;
using testsupport::Bytes;
using testsupport::DdsFourCC;
using testsupport::DdsSpec;

Bytes Counting(std::size_t n) {
  Bytes b(n);
  std::iota(b.begin(), b.end(), std::uint8_t{1});
  return b;
}

DdsSpec Numeric(std::uint32_t code, std::uint32_t width, std::uint32_t height, std::size_t payload) {
  DdsSpec layout;
  layout.width = width;
  layout.height = height;
  layout.pixelFlags = 0x4;
  layout.fourCC = code;
  layout.payload = Counting(payload);
  return layout;
}

TEST(DdsFileWriterTest, HeaderBytesMatchTheLayoutWorkedByHand) {
  DdsSpec layout;
  layout.width = 2;
  layout.height = 3;
  layout.pixelFlags = 0x41;
  layout.rgbBitCount = 32;
  layout.masks[0] = 0x00FF0000;
  layout.masks[3] = 0xFF000000;
  layout.caps2 = 0xFE00;
  layout.payload = {0xAB};
  const Bytes file = BuildDds(layout);
  ASSERT_EQ(file.size(), 129u);
  EXPECT_EQ(Bytes(file.begin(), file.begin() + 20),
            (Bytes{'D', 'D', 'S', ' ', 0x7C, 0, 0, 0, 0x07, 0x10, 0, 0, 3, 0, 0, 0, 2, 0, 0, 0}));
  EXPECT_EQ(Bytes(file.begin() + 76, file.begin() + 96),
            (Bytes{0x20, 0, 0, 0, 0x41, 0, 0, 0, 0, 0, 0, 0, 0x20, 0, 0, 0, 0, 0, 0xFF, 0}));
  EXPECT_EQ(Bytes(file.begin() + 104, file.begin() + 116), (Bytes{0, 0, 0, 0xFF, 0, 0x10, 0, 0, 0, 0xFE, 0, 0}));
  EXPECT_EQ(file[128], 0xAB);
  EXPECT_EQ(DdsFourCC("DXT1"), 0x31545844u);
  layout.dx10Format = 98;
  const Bytes extended = BuildDds(layout);
  ASSERT_EQ(extended.size(), 149u);
  EXPECT_EQ(Bytes(extended.begin() + 128, extended.begin() + 136), (Bytes{98, 0, 0, 0, 3, 0, 0, 0}));
}

// Every row of the numeric table, with the format it must give.
TEST(DdsLoaderTest, NumericFormatCodesGiveTheirPixelFormats) {
  struct Row {
    std::uint32_t code;
    int pixelBytes, colorBits;
    std::uint32_t red, alpha;
    int channels, channelBits, isFloat;
  } rows[] = {
      {20, 3, 24, 0xFF0000, 0, 0, 0, 0},
      {21, 4, 32, 0xFF0000, 0xFF000000, 0, 0, 0},
      {22, 4, 32, 0xFF0000, 0, 0, 0, 0},
      {23, 2, 16, 0xF800, 0, 0, 0, 0},
      {24, 2, 16, 0x7C00, 0, 0, 0, 0},
      {25, 2, 16, 0x7C00, 0x8000, 0, 0, 0},
      {26, 2, 16, 0x0F00, 0xF000, 0, 0, 0},
      {27, 1, 8, 0xE0, 0, 0, 0, 0},
      {29, 2, 16, 0xE0, 0xFF00, 0, 0, 0},
      {30, 2, 16, 0x0F00, 0, 0, 0, 0},
      {31, 4, 32, 0x3FF, 0xC0000000, 0, 0, 0},
      {32, 4, 32, 0xFF, 0xFF000000, 0, 0, 0},
      {33, 4, 32, 0xFF, 0, 0, 0, 0},
      {34, 4, 0, 0, 0, 2, 16, 0},
      {35, 4, 32, 0x3FF00000, 0xC0000000, 0, 0, 0},
      {36, 8, 0, 0, 0, 4, 16, 0},
      {81, 2, 0, 0, 0, 1, 16, 0},
      {111, 2, 0, 0, 0, 1, 16, 1},
      {112, 4, 0, 0, 0, 2, 16, 1},
      {113, 8, 0, 0, 0, 4, 16, 1},
      {114, 4, 0, 0, 0, 1, 32, 1},
      {115, 8, 0, 0, 0, 2, 32, 1},
      {116, 16, 0, 0, 0, 4, 32, 1},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.code);
    const Bytes file = BuildDds(Numeric(r.code, 3, 2, static_cast<std::size_t>(r.pixelBytes) * 6));
    OwnedImage image;
    ASSERT_EQ(RunLoader(BaseImage_LoadDds, file, image), 0);
    const ColorData& cd = image->ColorData;
    EXPECT_EQ(cd.PixelBytes, r.pixelBytes);
    EXPECT_EQ(cd.ChannelCount, r.channels);
    if (r.channels == 0) {
      EXPECT_EQ(cd.ColorBits, r.colorBits);
      EXPECT_EQ(cd.RedMask, r.red);
      EXPECT_EQ(cd.AlphaMask, r.alpha);
    } else {
      EXPECT_EQ(cd.ChannelBits, r.channelBits);
      EXPECT_EQ(cd.FloatFlag, r.isFloat);
    }
    EXPECT_EQ(image->Width, 3);
    EXPECT_EQ(image->Height, 2);
    EXPECT_EQ(image->Pitch, 3 * r.pixelBytes);
    EXPECT_EQ(image->MipCount, 0);
    EXPECT_EQ(image->FaceCount, 0);
    const auto* pixels = static_cast<const std::uint8_t*>(image->Pixels);
    EXPECT_EQ(Bytes(pixels, pixels + r.pixelBytes * 6), Bytes(file.begin() + 128, file.end()));
  }
}

TEST(DdsLoaderTest, MagicAndPixelFormatFlagsDecideWhatIsAccepted) {
  struct Case {
    const char* name;
    int expected;
    void (*edit)(DdsSpec&);
  } cases[] = {
      {"fourth magic byte not a space", 0, [](DdsSpec& s) { s.magic[3] = 'X'; }},
      {"wrong magic", -1, [](DdsSpec& s) { s.magic[2] = 'T'; }},
      {"numeric code with flags 0x5", -1, [](DdsSpec& s) { s.pixelFlags = 0x5; }},
      {"unknown numeric code", -1, [](DdsSpec& s) { s.fourCC = 28; }},
      {"neither FourCC nor RGB", -1, [](DdsSpec& s) { s.pixelFlags = 0x2; }},
      {"header size below 4", -1, [](DdsSpec& s) { s.headerSize = 3; }},
      {"zero width", -1, [](DdsSpec& s) { s.width = 0; }},
      {"pitch shorter than a row", -1, [](DdsSpec& s) { s.flags |= 0x8, s.pitchOrLinearSize = 7; }},
      {"one byte of pixels missing", -1, [](DdsSpec& s) { s.payload.pop_back(); }},
      // A longer header is skipped: its surplus is taken from the payload.
      {"header longer than 124 bytes", 0, [](DdsSpec& s) { s.headerSize = 128, s.payload.resize(20); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DdsSpec layout = Numeric(21, 2, 2, 16);
    c.edit(layout);
    OwnedImage image;
    EXPECT_EQ(RunLoader(BaseImage_LoadDds, BuildDds(layout), image), c.expected);
    if (c.expected != 0) EXPECT_EQ(image->Pixels, nullptr);
  }
}

TEST(DdsLoaderTest, RgbMaskFormatsAndTheirTwoChannelSpecialCases) {
  struct Case {
    std::uint32_t bits, red, green, blue, alpha;
    int pixelBytes, channels;
  } cases[] = {
      {32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000, 4, 0},
      {16, 0xF800, 0x07E0, 0x001F, 0, 2, 0},
      {8, 0xFF, 0, 0, 0, 1, 1},
      {16, 0xFF00, 0xFF, 0, 0, 2, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bits * 1000 + c.channels);
    DdsSpec layout;
    layout.width = 2;
    layout.height = 2;
    layout.pixelFlags = c.alpha != 0 ? 0x41 : 0x40;
    layout.rgbBitCount = c.bits;
    layout.masks[0] = c.red;
    layout.masks[1] = c.green;
    layout.masks[2] = c.blue;
    layout.masks[3] = c.alpha;
    layout.payload = Counting(4 * c.pixelBytes);
    OwnedImage image;
    ASSERT_EQ(RunLoader(BaseImage_LoadDds, BuildDds(layout), image), 0);
    EXPECT_EQ(image->ColorData.PixelBytes, c.pixelBytes);
    EXPECT_EQ(image->ColorData.ChannelCount, c.channels);
    if (c.channels != 0) EXPECT_EQ(image->ColorData.ChannelBits, 8);
    if (c.channels == 0) EXPECT_EQ(image->ColorData.GreenMask, c.green);
  }
}

DdsSpec Block(const char (&code)[5], std::uint32_t width, std::uint32_t height, std::size_t payload) {
  DdsSpec layout;
  layout.width = width;
  layout.height = height;
  layout.pixelFlags = 0x4;
  layout.fourCC = DdsFourCC(code);
  layout.payload = Counting(payload);
  return layout;
}

void WithMips(DdsSpec& layout, std::uint32_t count) {
  layout.flags |= 0x20000;
  layout.caps |= 0x400008;
  layout.mipMapCount = count;
}

// Partial blocks count whole (5 x 5 takes 2 x 2 blocks), and the levels of
// a chain are counted from the 4-aligned size (5 x 5 as 8 x 8).
TEST(DdsLoaderTest, BlockFormatsReadWholeBlocksForEveryLevel) {
  struct Case {
    const char* name;
    DdsSpec layout;
    int formatCode, colorBits, mipCount;
    std::size_t bytes;
  };
  DdsSpec dxt1Mips = Block("DXT1", 5, 5, 48);
  WithMips(dxt1Mips, 3);
  DdsSpec bc7 = Block("DX10", 4, 4, 16);
  bc7.dx10Format = 98;
  DdsSpec bc7Srgb = bc7;
  bc7Srgb.dx10Format = 99;
  const Case cases[] = {
      {"DXT1 5x5", Block("DXT1", 5, 5, 32), COLORDATA_FORMAT_DXT1, 4, 0, 32},
      {"DXT1 5x5 three levels", dxt1Mips, COLORDATA_FORMAT_DXT1, 4, 3, 48},
      {"DXT3 9x2", Block("DXT3", 9, 2, 48), COLORDATA_FORMAT_DXT3, 8, 0, 48},
      {"DXT5 1x1", Block("DXT5", 1, 1, 16), COLORDATA_FORMAT_DXT5, 8, 0, 16},
      {"BC7", bc7, COLORDATA_FORMAT_BC7, 8, 0, 16},
      {"BC7 sRGB", bc7Srgb, COLORDATA_FORMAT_BC7_SRGB, 8, 0, 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes file = BuildDds(c.layout);
    OwnedImage image;
    ASSERT_EQ(RunLoader(BaseImage_LoadDds, file, image), 0);
    EXPECT_EQ(image->ColorData.FormatCode, c.formatCode);
    EXPECT_EQ(image->ColorData.ColorBits, c.colorBits);
    EXPECT_EQ(image->Pitch, 0);
    EXPECT_EQ(image->MipCount, c.mipCount);
    const auto* pixels = static_cast<const std::uint8_t*>(image->Pixels);
    EXPECT_EQ(Bytes(pixels, pixels + c.bytes), Bytes(file.end() - c.bytes, file.end()));
    // One byte fewer is not enough.
    Bytes shortFile = file;
    shortFile.pop_back();
    EXPECT_EQ(RunLoader(BaseImage_LoadDds, shortFile, image), -1);
  }
  DdsSpec other = Block("DX10", 4, 4, 16);
  other.dx10Format = 71;
  OwnedImage image;
  EXPECT_EQ(RunLoader(BaseImage_LoadDds, BuildDds(other), image), -1);
}

// Random blocks of each DXT format, loaded from a DDS file and decoded by the
// library, against libsquish's decode of the same blocks; 10 x 6 leaves
// partial blocks at the right and bottom edges. The colour ends are drawn
// in both orders, so DXT1's three-colour mode comes up too. Alpha and the
// layout agree exactly. The colours part by one rounding: libsquish widens
// a 5- or 6-bit end by repeating its top bits, which is the nearest level,
// while the library multiplies by 255, divides by 31 or 63 and drops the
// fraction (a 5-bit 16 is 131 against 132). Both then take the colours a
// third, two thirds or half way between the ends with the same integer
// division, so every colour is libsquish's or exactly one level below it,
// never above and never two below; and the run must show that level, or
// the allowance has outlived its reason. DXT1's transparent texel is black
// on both sides.
constexpr int kEndWideningBelow = 1;

TEST(DdsLoaderTest, DxtBlocksDecodeAsLibsquishDecodesThem) {
  struct Case {
    const char code[5];
    int flags;
    std::size_t blockBytes;
  } cases[] = {{"DXT1", squish::kDxt1, 8}, {"DXT3", squish::kDxt3, 16}, {"DXT5", squish::kDxt5, 16}};
  constexpr int kWidth = 10;
  constexpr int kHeight = 6;
  testsupport::TestLcg<> random{0x5EED};
  int below = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    for (int round = 0; round < 8; ++round) {
      DdsSpec layout = Block(c.code, kWidth, kHeight, 0);
      layout.payload.resize(3 * 2 * c.blockBytes);
      for (auto& b : layout.payload) b = static_cast<std::uint8_t>(random.Next());
      OwnedImage image;
      ASSERT_EQ(RunLoader(BaseImage_LoadDds, BuildDds(layout), image), 0);
      ASSERT_EQ(BaseImage_DecodeBlockCompressed(image.get(), 1), 0);
      std::vector<std::uint8_t> rgba(kWidth * kHeight * 4);
      squish::DecompressImage(rgba.data(), kWidth, kHeight, layout.payload.data(), c.flags);
      const std::vector<std::uint32_t> ours = imagetest::ToArgb(*image.get());
      for (int i = 0; i < kWidth * kHeight; ++i) {
        SCOPED_TRACE(testing::Message() << "round " << round << " pixel " << i % kWidth << "," << i / kWidth);
        ASSERT_EQ(ours[i] >> 24, rgba[i * 4 + 3]);
        const std::uint8_t* theirs = &rgba[i * 4];
        for (int channel = 0; channel < 3; ++channel) {
          const int step = static_cast<int>(ours[i] >> (16 - 8 * channel) & 0xFF) - theirs[channel];
          ASSERT_LE(step, 0) << "channel " << channel;
          ASSERT_GE(step, -kEndWideningBelow) << "channel " << channel;
          below += step != 0 ? 1 : 0;
        }
      }
    }
  }
  EXPECT_GT(below, 0);
}

TEST(DdsLoaderTest, CubeMapsNeedAllSixFaceBits) {
  DdsSpec cube = Numeric(21, 2, 2, 6 * 16);
  cube.caps2 = 0xFE00;
  OwnedImage image;
  ASSERT_EQ(RunLoader(BaseImage_LoadDds, BuildDds(cube), image), 0);
  EXPECT_EQ(image->FaceCount, 6);
  const auto* pixels = static_cast<const std::uint8_t*>(image->Pixels);
  EXPECT_EQ(Bytes(pixels, pixels + 96), cube.payload);

  cube.caps2 = 0xFE00 & ~0x2000u;
  ASSERT_EQ(RunLoader(BaseImage_LoadDds, BuildDds(cube), image), 0);
  EXPECT_EQ(image->FaceCount, 0);
  pixels = static_cast<const std::uint8_t*>(image->Pixels);
  EXPECT_EQ(Bytes(pixels, pixels + 16), Bytes(cube.payload.begin(), cube.payload.begin() + 16));
}

// A short mip chain keeps the levels held in full; a cube map cannot be
// split into faces when it is short, so it is refused.
TEST(DdsLoaderTest, MipChainsKeepOnlyTheLevelsTheFileHolds) {
  struct Case {
    const char* name;
    std::uint32_t mips, caps2;
    std::size_t payload;
    int result, mipCount;
  } cases[] = {
      {"full chain 4x4", 3, 0, 64 + 16 + 4, 0, 3},   {"last level cut", 3, 0, 64 + 16 + 3, 0, 2},
      {"first level cut", 3, 0, 63, -1, 0},          {"count far past 1x1", 0x7FFFFFFF, 0, 64 + 16 + 4 + 4 * 5, 0, 8},
      {"cube full", 2, 0xFE00, 6 * (64 + 16), 0, 2}, {"cube cut", 2, 0xFE00, 6 * (64 + 16) - 1, -1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DdsSpec layout = Numeric(21, 4, 4, c.payload);
    WithMips(layout, c.mips);
    layout.caps2 = c.caps2;
    OwnedImage image;
    ASSERT_EQ(RunLoader(BaseImage_LoadDds, BuildDds(layout), image), c.result);
    if (c.result != 0) continue;
    EXPECT_EQ(image->MipCount, c.mipCount);
    EXPECT_EQ(image->Pitch, 16);
  }
  // The levels are unpadded rows whatever pitch the header states, and the
  // image says so: a stated pitch of 2 GB would send row reads far past the
  // 84 bytes held.
  for (const std::uint32_t stated : {16u, 32u, 0x78000000u}) {
    SCOPED_TRACE(stated);
    DdsSpec padded = Numeric(21, 4, 4, 64 + 16 + 4);
    WithMips(padded, 3);
    padded.flags |= 0x8;
    padded.pitchOrLinearSize = stated;
    OwnedImage image;
    ASSERT_EQ(RunLoader(BaseImage_LoadDds, BuildDds(padded), image), 0);
    EXPECT_EQ(image->MipCount, 3);
    EXPECT_EQ(image->Pitch, 16);
  }
  // Without the mip-map caps the count is ignored.
  DdsSpec layout = Numeric(21, 4, 4, 64);
  layout.flags |= 0x20000;
  layout.mipMapCount = 3;
  OwnedImage image;
  ASSERT_EQ(RunLoader(BaseImage_LoadDds, BuildDds(layout), image), 0);
  EXPECT_EQ(image->MipCount, 0);
  // A level whose size passes 64 bits is refused, not taken modulo 2^64:
  // 536903681 x 2147352580 pixels of 16 bytes would come to 64 bytes.
  DdsSpec huge = Numeric(116, 536903681u, 2147352580u, 64);
  WithMips(huge, 1);
  EXPECT_EQ(RunLoader(BaseImage_LoadDds, BuildDds(huge), image), -1);
}

TEST(DdsLoaderTest, HeaderOnlyDescribesWithoutPixels) {
  DdsSpec layout = Numeric(21, 3, 2, 24);
  layout.flags |= 0x8;
  layout.pitchOrLinearSize = 12;
  OwnedImage image;
  ASSERT_EQ(RunLoader(BaseImage_LoadDds, BuildDds(layout), image, 1), 0);
  EXPECT_EQ(image->Pixels, nullptr);
  EXPECT_EQ(image->Width, 3);
  EXPECT_EQ(image->Pitch, 0);
  // The stated pitch is kept when the pixels are read.
  layout.flags |= 0x8;
  layout.pitchOrLinearSize = 16;
  layout.payload = Counting(32);
  ASSERT_EQ(RunLoader(BaseImage_LoadDds, BuildDds(layout), image), 0);
  EXPECT_EQ(image->Pitch, 16);
}

// A loaded DXT1 cube map decodes face by face, each from its own place.
TEST(DdsLoaderTest, ADxt1CubeMapDecodesEachFace) {
  DdsSpec layout = Block("DXT1", 4, 4, 0);
  layout.caps2 = 0xFE00;
  for (int face = 0; face < 6; ++face) {
    // Colour 0 is a shade of red per face, every index 0: the whole face is that colour.
    const std::uint16_t red = static_cast<std::uint16_t>((face + 1) * 4) << 11;
    layout.payload.insert(layout.payload.end(),
                        {static_cast<std::uint8_t>(red), static_cast<std::uint8_t>(red >> 8), 0, 0, 0, 0, 0, 0});
  }
  const Bytes file = BuildDds(layout);
  OwnedImage image;
  ASSERT_EQ(RunLoader(BaseImage_LoadDds, file, image), 0);
  ASSERT_EQ(image->FaceCount, 6);
  ASSERT_EQ(BaseImage_DecodeBlockCompressed(image.get(), 1), 0);
  ASSERT_EQ(image->ColorData.FormatCode, 0);
  const auto* pixels = static_cast<const std::uint8_t*>(image->Pixels);
  for (int face = 0; face < 6; ++face) {
    const int red5 = (face + 1) * 4;
    const int expected = red5 * 255 / 31;  // 4 -> 32, 8 -> 65, 12 -> 98
    EXPECT_EQ(pixels[face * 64 + 2], expected) << face;
    EXPECT_EQ(pixels[face * 64 + 63 - 1], expected) << face;
  }
}

}  // namespace
