// Decoding of DXT1 to DXT5 images, hand-computed blocks, sizes that are not
// multiples of 4, cube maps with mip chains, and the data-size query.
#include <gtest/gtest.h>

#include <vector>

#include "DxBaseImage.h"
#include "DxMemory.h"
#include "ImageTestUtil.h"

namespace {

using namespace GameLib;

// A block-compressed image owning a copy of the given bytes.
void MakeBlockImage(BASEIMAGE* img, int code, int width, int height, const std::vector<std::uint8_t>& data,
                    int mipCount = 0, int faceCount = 0) {
  std::memset(img, 0, sizeof(*img));
  ColorData_SetARGB8(&img->ColorData);
  img->ColorData.FormatCode = static_cast<std::uint8_t>(code);
  img->Width = width;
  img->Height = height;
  img->MipCount = mipCount;
  img->FaceCount = faceCount;
  img->Pixels = DXALLOC(data.size());
  std::memcpy(img->Pixels, data.data(), data.size());
}

std::uint32_t PixelOf(const BASEIMAGE& img, int x, int y) {
  return imagetest::Load(static_cast<const std::uint8_t*>(img.Pixels) + y * img.Pitch + x * 4, 4);
}

TEST(BlockDecode, Dxt1FourColourBlock) {
  imagetest::OwnedImage img;
  // Red and blue end points; row 0 uses indexes 0, 1, 2, 3, row 1 index 3.
  MakeBlockImage(img.get(), COLORDATA_FORMAT_DXT1, 4, 4, {0x00, 0xF8, 0x1F, 0x00, 0xE4, 0xFF, 0x00, 0x00});
  ASSERT_EQ(BaseImage_DecodeBlockCompressed(img.get(), 1), 0);
  EXPECT_EQ(img->ColorData.FormatCode, 0);
  EXPECT_EQ(img->ColorData.AlphaMask, 0xFF000000u);
  EXPECT_EQ(img->Pitch, 16);
  const std::uint32_t expected[4][4] = {
      {0xFFFF0000, 0xFF0000FF, 0xFFAA0055, 0xFF5500AA},
      {0xFF5500AA, 0xFF5500AA, 0xFF5500AA, 0xFF5500AA},
      {0xFFFF0000, 0xFFFF0000, 0xFFFF0000, 0xFFFF0000},
      {0xFFFF0000, 0xFFFF0000, 0xFFFF0000, 0xFFFF0000},
  };
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 4; ++x) EXPECT_EQ(PixelOf(img.image, x, y), expected[y][x]) << x << "," << y;
  }
}

TEST(BlockDecode, Dxt1ThreeColourModeAndWidening) {
  struct Case {
    std::uint16_t c0, c1;
    std::uint32_t color2, color3;
  };
  const Case cases[] = {
      // Equal end points use the three-colour mode: index 3 is transparent black.
      {0x07E0, 0x07E0, 0xFF00FF00, 0x00000000},
      {0x001F, 0xF800, 0xFF7F007F, 0x00000000},
      // 5- and 6-bit values widen as value * 255 / 31 and / 63.
      {0x8410, 0x8410, 0xFF838183, 0x00000000},
  };
  for (const Case& c : cases) {
    imagetest::OwnedImage img;
    MakeBlockImage(img.get(), COLORDATA_FORMAT_DXT1, 4, 1,
                   {static_cast<std::uint8_t>(c.c0), static_cast<std::uint8_t>(c.c0 >> 8),
                    static_cast<std::uint8_t>(c.c1), static_cast<std::uint8_t>(c.c1 >> 8), 0xE4, 0, 0, 0});
    ASSERT_EQ(BaseImage_DecodeBlockCompressed(img.get(), 1), 0);
    EXPECT_EQ(PixelOf(img.image, 2, 0), c.color2) << std::hex << c.c0;
    EXPECT_EQ(PixelOf(img.image, 3, 0), c.color3) << std::hex << c.c0;
  }
}

TEST(BlockDecode, Dxt3ExplicitAlpha) {
  imagetest::OwnedImage img;
  MakeBlockImage(img.get(), COLORDATA_FORMAT_DXT3, 4, 4,
                 {0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE, 0xFF, 0xFF, 0x00, 0x00, 0, 0, 0, 0});
  ASSERT_EQ(BaseImage_DecodeBlockCompressed(img.get(), 1), 0);
  for (int i = 0; i < 16; ++i) {
    EXPECT_EQ(PixelOf(img.image, i % 4, i / 4), (static_cast<std::uint32_t>(i * 17) << 24) | 0xFFFFFFu) << i;
  }
}

TEST(BlockDecode, Dxt5InterpolatedAlpha) {
  // Indexes 0..7 in both groups; white colour part.
  const std::vector<std::uint8_t> indexes = {0x88, 0xC6, 0xFA, 0x88, 0xC6, 0xFA};
  struct Case {
    std::uint8_t a0, a1;
    std::uint32_t table[8];
  };
  const Case cases[] = {
      {255, 0, {255, 0, 218, 182, 145, 109, 72, 36}},
      {0, 255, {0, 255, 51, 102, 153, 204, 0, 255}},
      {100, 100, {100, 100, 100, 100, 100, 100, 0, 255}},
  };
  for (const Case& c : cases) {
    std::vector<std::uint8_t> block = {c.a0, c.a1};
    block.insert(block.end(), indexes.begin(), indexes.end());
    block.insert(block.end(), {0xFF, 0xFF, 0, 0, 0, 0, 0, 0});
    imagetest::OwnedImage img;
    MakeBlockImage(img.get(), COLORDATA_FORMAT_DXT5, 4, 4, block);
    ASSERT_EQ(BaseImage_DecodeBlockCompressed(img.get(), 1), 0);
    for (int i = 0; i < 16; ++i) {
      EXPECT_EQ(PixelOf(img.image, i % 4, i / 4) >> 24, c.table[i % 8]) << int(c.a0) << " pixel " << i;
    }
  }
}

TEST(BlockDecode, PremultipliedFormatsUndoTheAlpha) {
  // DXT2: alpha nibbles 8, 0, 15 for pixels 0, 1, 2; colour (131, 129, 131).
  imagetest::OwnedImage dxt2;
  MakeBlockImage(dxt2.get(), COLORDATA_FORMAT_DXT2, 4, 1,
                 {0x08, 0x0F, 0, 0, 0, 0, 0, 0, 0x10, 0x84, 0x10, 0x84, 0, 0, 0, 0});
  ASSERT_EQ(BaseImage_DecodeBlockCompressed(dxt2.get(), 1), 0);
  EXPECT_EQ(PixelOf(dxt2.image, 0, 0), 0x88F5F1F5u);  // 131 * 255 / 136 = 245, 129 -> 241
  EXPECT_EQ(PixelOf(dxt2.image, 1, 0), 0x00000000u);
  EXPECT_EQ(PixelOf(dxt2.image, 2, 0), 0xFF838183u);

  // DXT4: alpha 64 saturates the white colour at 255.
  imagetest::OwnedImage dxt4;
  MakeBlockImage(dxt4.get(), COLORDATA_FORMAT_DXT4, 4, 1,
                 {64, 64, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0});
  ASSERT_EQ(BaseImage_DecodeBlockCompressed(dxt4.get(), 1), 0);
  EXPECT_EQ(PixelOf(dxt4.image, 0, 0), 0x40FFFFFFu);
}

TEST(BlockDecode, SizesNotMultiplesOfFourKeepEveryBlock) {
  // 5 x 3 pixels: 2 x 1 blocks; the second block is green.
  imagetest::OwnedImage img;
  MakeBlockImage(img.get(), COLORDATA_FORMAT_DXT1, 5, 3,
                 {0x00, 0xF8, 0x00, 0xF8, 0, 0, 0, 0, 0xE0, 0x07, 0xE0, 0x07, 0, 0, 0, 0});
  ASSERT_EQ(BaseImage_DecodeBlockCompressed(img.get(), 1), 0);
  EXPECT_EQ(img->Width, 5);
  EXPECT_EQ(img->Height, 3);
  EXPECT_EQ(img->Pitch, 32);
  EXPECT_EQ(PixelOf(img.image, 3, 2), 0xFFFF0000u);
  EXPECT_EQ(PixelOf(img.image, 4, 0), 0xFF00FF00u);
  EXPECT_EQ(PixelOf(img.image, 7, 3), 0xFF00FF00u);  // padding of the block
  int r = 0, g = 0;
  EXPECT_EQ(BaseImage_GetPixel(img.get(), 4, 2, &r, &g, nullptr, nullptr), 0);
  EXPECT_EQ(g, 255);
}

TEST(BlockDecode, CubeFacesAreReadAtTheirOwnOffsets) {
  // Six faces of 4 x 4 DXT1 with 3 mip levels each (4x4, 2x2, 1x1: 24 bytes).
  std::vector<std::uint8_t> data;
  for (int face = 0; face < 6; ++face) {
    for (int level = 0; level < 3; ++level) {
      // Top level: blue of 5 * face; mips: a red that must never be seen.
      const std::uint16_t c = level == 0 ? static_cast<std::uint16_t>(5 * face) : 0xF800;
      data.insert(data.end(), {static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(c >> 8),
                               static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(c >> 8), 0, 0, 0, 0});
    }
  }
  imagetest::OwnedImage img;
  MakeBlockImage(img.get(), COLORDATA_FORMAT_DXT1, 4, 4, data, 3, 6);
  ASSERT_EQ(BaseImage_DecodeBlockCompressed(img.get(), 1), 0);
  EXPECT_EQ(img->FaceCount, 6);
  EXPECT_EQ(img->MipCount, 1);  // only the top level of each face is kept
  for (int face = 0; face < 6; ++face) {
    EXPECT_EQ(PixelOf(img.image, 3, face * 4 + 3), 0xFF000000u | (5u * face * 255 / 31)) << face;
  }
  EXPECT_EQ(BaseImage_GetDataSize(img.get()), 6 * 64);
}

// Faces 6 pixels high: two block rows each, of which the faces keep six
// rows. Each face lies where the data size puts it (a sixth of the whole),
// its first and last rows its own colour.
TEST(BlockDecode, CubeFacesOfASideNotAMultipleOfFourFollowEachOtherAtTheirHeight) {
  std::vector<std::uint8_t> data;
  for (int face = 0; face < 6; ++face) {
    const std::uint16_t c = static_cast<std::uint16_t>(5 * face + 1);
    for (int block = 0; block < 4; ++block)
      data.insert(data.end(), {static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(c >> 8),
                               static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(c >> 8), 0, 0, 0, 0});
  }
  imagetest::OwnedImage img;
  MakeBlockImage(img.get(), COLORDATA_FORMAT_DXT1, 6, 6, data, 0, 6);
  ASSERT_EQ(BaseImage_DecodeBlockCompressed(img.get(), 1), 0);
  ASSERT_EQ(img->Pitch, 32);
  const int size = BaseImage_GetDataSize(img.get());
  ASSERT_EQ(size, 6 * 32 * 6);
  const auto* pixels = static_cast<const std::uint8_t*>(img->Pixels);
  for (int face = 0; face < 6; ++face) {
    const std::uint32_t expected = 0xFF000000u | ((5u * face + 1) * 255 / 31);
    const std::uint8_t* base = pixels + size / 6 * face;
    EXPECT_EQ(imagetest::Load(base, 4), expected) << face;
    EXPECT_EQ(imagetest::Load(base + 5 * 32 + 5 * 4, 4), expected) << face;
  }
}

TEST(BlockDecode, UnsupportedCodesAndPlainImages) {
  imagetest::OwnedImage bc7;
  MakeBlockImage(bc7.get(), COLORDATA_FORMAT_BC7, 4, 4, std::vector<std::uint8_t>(16, 0));
  void* before = bc7->Pixels;
  EXPECT_EQ(BaseImage_DecodeBlockCompressed(bc7.get(), 1), -1);
  EXPECT_EQ(bc7->Pixels, before);
  EXPECT_EQ(bc7->ColorData.FormatCode, COLORDATA_FORMAT_BC7);
  EXPECT_EQ(BaseImage_GetPixel(bc7.get(), 0, 0, nullptr, nullptr, nullptr, nullptr), -1);

  imagetest::OwnedImage plain;
  ASSERT_EQ(BaseImage_CreateARGB8(2, 2, plain.get()), 0);
  before = plain->Pixels;
  EXPECT_EQ(BaseImage_DecodeBlockCompressed(plain.get(), 1), 0);
  EXPECT_EQ(plain->Pixels, before);

  // Without the free-old flag the caller keeps the old pixels.
  imagetest::OwnedImage keep;
  MakeBlockImage(keep.get(), COLORDATA_FORMAT_DXT1, 4, 4, std::vector<std::uint8_t>(8, 0));
  void* old = keep->Pixels;
  ASSERT_EQ(BaseImage_DecodeBlockCompressed(keep.get(), 0), 0);
  EXPECT_NE(keep->Pixels, old);
  DXFREE(old);
}

TEST(BlockDecode, SizesBeyondThirtyTwoBitsAreRefusedUnchanged) {
  // Widths near the 32-bit limit: the rounding up to whole blocks must not
  // wrap to a negative block count and a bogus pitch.
  const int sizes[][2] = {{0x7FFFFFFF, 1}, {0x7FFFFFFE, 4}, {4, 0x7FFFFFFF}};
  for (const auto& size : sizes) {
    SCOPED_TRACE(testing::Message() << size[0] << "x" << size[1]);
    imagetest::OwnedImage img;
    MakeBlockImage(img.get(), COLORDATA_FORMAT_DXT1, size[0], size[1], std::vector<std::uint8_t>(8, 0));
    void* before = img->Pixels;
    EXPECT_EQ(BaseImage_DecodeBlockCompressed(img.get(), 1), -1);
    EXPECT_EQ(img->Pixels, before);
    EXPECT_EQ(img->ColorData.FormatCode, COLORDATA_FORMAT_DXT1);
    EXPECT_EQ(img->Pitch, 0);
    EXPECT_EQ(BaseImage_GetDataSize(img.get()), -1);
  }

  // A cube map whose faces would lie beyond 32 bits of data is refused; a
  // single face with the same damaged level count decodes its top level.
  imagetest::OwnedImage cube;
  MakeBlockImage(cube.get(), COLORDATA_FORMAT_DXT1, 4, 4, std::vector<std::uint8_t>(8, 0), 0x10000000, 6);
  EXPECT_EQ(BaseImage_DecodeBlockCompressed(cube.get(), 1), -1);
  EXPECT_EQ(cube->ColorData.FormatCode, COLORDATA_FORMAT_DXT1);
  imagetest::OwnedImage single;
  MakeBlockImage(single.get(), COLORDATA_FORMAT_DXT1, 4, 4, std::vector<std::uint8_t>(8, 0), 0x10000000);
  EXPECT_EQ(BaseImage_DecodeBlockCompressed(single.get(), 1), 0);
  EXPECT_EQ(single->MipCount, 1);
}

TEST(BaseImageDataSize, CountsEveryBlockLevelAndFace) {
  struct Case {
    int code, width, height, pitch, mipCount, faceCount, pixelBytes, size;
  };
  const Case cases[] = {
      {0, 5, 3, 20, 0, 0, 4, 60},
      {0, 4, 4, 16, 3, 0, 4, 64 + 16 + 4},  // mip levels of width x bytes x height
      {0, 4, 4, 16, 0, 6, 4, 6 * 64},
      {1, 5, 5, 0, 0, 0, 4, 32},          // 2 x 2 blocks
      {1, 5, 5, 0, 3, 0, 4, 32 + 8 + 8},  // chain from 8 x 8
      {1, 9, 9, 0, 2, 0, 4, 72 + 32},     // 12 x 12, then 6 x 6
      {5, 5, 5, 0, 0, 0, 4, 64},
      {5, 4, 4, 0, 3, 0, 4, 48},  // the smallest levels still take a block
      {7, 8, 4, 0, 0, 0, 4, 32},
      {8, 4, 4, 0, 0, 0, 4, -1},
      {0, 2, 1, 8, 5, 0, 4, 8 + 4 * 4},  // levels of one pixel after the first halving
      {1, 16, 16, 0, 7, 0, 4, 128 + 32 + 5 * 8},
      // Damaged level counts: the one-block and one-pixel tails are counted
      // at once, and a total beyond 32 bits is -1.
      {0, 1, 1, 4, 100000, 0, 4, 400000},
      {0, 1, 1, 4, 0x7FFFFFFF, 0, 4, -1},
      {1, 4, 4, 0, 0x7FFFFFFF, 0, 4, -1},
      {5, 8, 8, 0, 0x7FFFFFFF, 6, 4, -1},
  };
  for (const Case& c : cases) {
    BASEIMAGE img{};
    ColorData_SetARGB8(&img.ColorData);
    img.ColorData.FormatCode = static_cast<std::uint8_t>(c.code);
    img.ColorData.PixelBytes = static_cast<std::uint8_t>(c.pixelBytes);
    img.Width = c.width;
    img.Height = c.height;
    img.Pitch = c.pitch;
    img.MipCount = c.mipCount;
    img.FaceCount = c.faceCount;
    EXPECT_EQ(BaseImage_GetDataSize(&img), c.size) << c.code << " " << c.width << "x" << c.height;
  }
}

}  // namespace
