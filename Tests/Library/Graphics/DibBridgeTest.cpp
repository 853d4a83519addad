// Images to bitmaps and back, DIB sections made from bitmaps, and the
// platform image loader: formats the built-in loaders refuse (GIF, PGM,
// PPM) decoded through the imaging component, with hand-made files.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "DxBaseImage.h"
#include "DxBaseImageDib.h"
#include "DxBaseImageLoad.h"
#include "DxMemory.h"
#include "Graphics/GdiObjects.h"
#include "Windows/DxBaseImageWic.h"
#include "standin/gdi32.h"

namespace {

using namespace GameLib;
using standin::BITMAPINFO;
using standin::BITMAPINFOHEADER;

struct Info {
  BITMAPINFOHEADER header{};
  std::uint32_t extra[256]{};  // colour table or masks
  const BITMAPINFO* Get() const { return reinterpret_cast<const BITMAPINFO*>(this); }
};

Info MakeInfo(int width, int height, int bits, std::uint32_t compression) {
  Info info;
  info.header = BITMAPINFOHEADER{sizeof(BITMAPINFOHEADER), width, height, 1, static_cast<std::uint16_t>(bits),
                                 compression, 0, 0, 0, 0, 0};
  return info;
}

class DibBridge : public ::testing::Test {
 protected:
  void SetUp() override {
    standin::gdi::ResetGdiObjects();
    BaseImage_ResetModuleForTests();
  }
  void TearDown() override {
    BaseImage_ResetModuleForTests();
    standin::gdi::ResetGdiObjects();
  }
};

TEST_F(DibBridge, TopDownBitmapsAreCopiedAndOthersGoThroughGdi) {
  // Width 5, 24 bits: rows of 15 bytes padded to 16.
  std::vector<std::uint8_t> rows(32);
  for (std::size_t i = 0; i < rows.size(); ++i) rows[i] = static_cast<std::uint8_t>(i);
  Info topDown = MakeInfo(5, -2, 24, standin::BI_RGB);
  BASEIMAGE image{};
  ASSERT_EQ(BitmapToBaseImage(topDown.Get(), rows.data(), &image), 1);
  EXPECT_EQ(image.Pitch, 16);
  EXPECT_EQ(image.ColorData.ColorBits, 24);
  EXPECT_EQ(image.ColorData.RedMask, 0x00FF0000u);
  EXPECT_NE(image.Pixels, rows.data());
  EXPECT_EQ(std::memcmp(image.Pixels, rows.data(), 32), 0);
  BaseImage_Free(&image);

  // The same pixels stored bottom-up come out the same through GDI.
  std::vector<std::uint8_t> flipped(32);
  std::memcpy(flipped.data(), rows.data() + 16, 16);
  std::memcpy(flipped.data() + 16, rows.data(), 16);
  Info bottomUp = MakeInfo(5, 2, 24, standin::BI_RGB);
  ASSERT_EQ(BitmapToBaseImage(bottomUp.Get(), flipped.data(), &image), 1);
  EXPECT_EQ(image.Pitch, 16);
  for (int y = 0; y < 2; ++y)
    EXPECT_EQ(std::memcmp(static_cast<std::uint8_t*>(image.Pixels) + y * 16, rows.data() + y * 16, 15), 0);
  BaseImage_Free(&image);

  // 16 bits with R5G6B5 masks keep their layout. The masks sit right after
  // the first 40 bytes of the header, also in the longer header forms,
  // whose own mask fields are at that place.
  for (const std::uint32_t headerSize : {40u, 108u, 124u}) {
    SCOPED_TRACE(headerSize);
    Info masks = MakeInfo(2, -1, 16, standin::BI_BITFIELDS);
    masks.header.biSize = headerSize;
    masks.extra[0] = 0xF800;
    masks.extra[1] = 0x07E0;
    masks.extra[2] = 0x001F;
    const std::uint16_t pixels565[2] = {0xF800, 0x001F};
    ASSERT_EQ(BitmapToBaseImage(masks.Get(), pixels565, &image), 1);
    EXPECT_EQ(image.ColorData.RedMask, 0xF800u);
    EXPECT_EQ(image.ColorData.GreenMask, 0x07E0u);
    EXPECT_EQ(image.ColorData.BlueMask, 0x001Fu);
    EXPECT_EQ(image.ColorData.RedLoc, 11);
    EXPECT_EQ(image.ColorData.GreenWidth, 6);
    EXPECT_EQ(image.ColorData.SpareMask, 0u);
    EXPECT_EQ(image.Pitch, 4);
    BaseImage_Free(&image);
  }

  // 24 bits with bit-field masks: top-down rows are copied under those
  // masks; bottom-up ones go to GDI, which does not draw that layout, and
  // the conversion fails instead of handing back black pixels.
  for (const int height : {-1, 1}) {
    SCOPED_TRACE(height);
    Info masks = MakeInfo(2, height, 24, standin::BI_BITFIELDS);
    masks.extra[0] = 0x00FF0000;
    masks.extra[1] = 0x0000FF00;
    masks.extra[2] = 0x000000FF;
    const std::uint8_t pixels888[8] = {1, 2, 3, 4, 5, 6, 0, 0};
    const int result = BitmapToBaseImage(masks.Get(), pixels888, &image);
    if (height > 0) {
      EXPECT_EQ(result, -1);
      EXPECT_EQ(image.Pixels, nullptr);
      continue;
    }
    ASSERT_EQ(result, 1);
    EXPECT_EQ(image.ColorData.PixelBytes, 3);
    EXPECT_EQ(image.ColorData.RedMask, 0x00FF0000u);
    EXPECT_EQ(image.Pitch, 8);
    EXPECT_EQ(std::memcmp(image.Pixels, pixels888, 6), 0);
    BaseImage_Free(&image);
  }

  // A 4-bit palette bitmap becomes 24-bit blue, green, red rows.
  Info indexed = MakeInfo(2, 1, 4, standin::BI_RGB);
  indexed.extra[1] = 0x00030201;  // blue 1, green 2, red 3
  const std::uint8_t nibbles[4] = {0x10, 0, 0, 0};
  ASSERT_EQ(BitmapToBaseImage(indexed.Get(), nibbles, &image), 1);
  const auto* p = static_cast<const std::uint8_t*>(image.Pixels);
  EXPECT_EQ(std::vector<int>(p, p + 6), (std::vector<int>{1, 2, 3, 0, 0, 0}));
  BaseImage_Free(&image);

  Info broken = MakeInfo(0, 1, 24, standin::BI_RGB);
  EXPECT_EQ(BitmapToBaseImage(broken.Get(), rows.data(), &image), -1);
  EXPECT_EQ(image.Pixels, nullptr);
}

TEST_F(DibBridge, ImagesBecomeBitmapsWithOrWithoutACopy) {
  struct Case {
    const char* name;
    int width;
    int pitch;
    int bits;  // 8 palette, 24 RGB, 32 ARGB
    int result;
    int stride;
  };
  for (const Case& c : {Case{"8 bits, stride already", 8, 8, 8, 0, 8}, Case{"8 bits, narrow pitch", 6, 6, 8, 1, 8},
                        Case{"24 bits, stride already", 4, 12, 24, 0, 12}, Case{"24 bits, wide pitch", 3, 16, 24, 1, 12},
                        Case{"32 bits, alpha dropped", 2, 8, 32, 1, 8}}) {
    SCOPED_TRACE(c.name);
    BASEIMAGE image{};
    if (c.bits == 8) {
      ColorData_SetPalette8(&image.ColorData);
      image.ColorData.Palette[7] = ColorPaletteEntry{9, 8, 7, 0};
    } else if (c.bits == 24) {
      ColorData_SetRGB24(&image.ColorData);
    } else {
      ColorData_SetARGB8(&image.ColorData);
    }
    image.Width = c.width;
    image.Height = 2;
    image.Pitch = c.pitch;
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(c.pitch) * 2);
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint8_t>(i + 1);
    image.Pixels = pixels.data();
    std::vector<std::uint8_t> infoBytes(kBaseImageBitmapInfoBytes);
    auto* info = reinterpret_cast<BITMAPINFO*>(infoBytes.data());
    void* bits = nullptr;
    ASSERT_EQ(BaseImageToBitmap(&image, info, &bits), c.result);
    EXPECT_EQ(info->bmiHeader.biHeight, -2);
    EXPECT_EQ(info->bmiHeader.biBitCount, c.bits == 8 ? 8 : 24);
    if (c.result == 0) EXPECT_EQ(bits, pixels.data());
    const auto* out = static_cast<const std::uint8_t*>(bits);
    if (c.bits == 8) {
      EXPECT_EQ(info->bmiColors[7].rgbBlue, 9);
      EXPECT_EQ(out[c.stride], pixels[static_cast<std::size_t>(c.pitch)]);  // second row starts a stride in
    } else if (c.bits == 32) {
      // Blue, green, red of each pixel; alpha gone.
      EXPECT_EQ(std::vector<int>(out, out + 6), (std::vector<int>{1, 2, 3, 5, 6, 7}));
    } else {
      EXPECT_EQ(out[c.stride], pixels[static_cast<std::size_t>(c.pitch)]);
    }
    if (c.result == 1) DXFREE(bits);
  }

  // Pixels the converter cannot read (32-bit integer channels) give no
  // bitmap, not a buffer that was never written.
  BASEIMAGE wide{};
  ColorData_SetFromMasks(&wide.ColorData, 0, 0, 0, 0, 0, 4, 32, 0);
  std::vector<std::uint8_t> widePixels(32, 0x40);
  wide.Width = 2;
  wide.Height = 1;
  wide.Pitch = 32;
  wide.Pixels = widePixels.data();
  std::vector<std::uint8_t> infoBytes(kBaseImageBitmapInfoBytes);
  void* bits = nullptr;
  EXPECT_EQ(BaseImageToBitmap(&wide, reinterpret_cast<BITMAPINFO*>(infoBytes.data()), &bits), -1);
  EXPECT_EQ(bits, nullptr);
  if (bits != nullptr) DXFREE(bits);
}

TEST_F(DibBridge, AnEightBitBitmapBecomesATopDownSectionWithItsColourTable) {
  Info info = MakeInfo(3, 2, 8, standin::BI_RGB);
  info.extra[5] = 0x00112233;
  const std::uint8_t rows[8] = {5, 0, 5, 0, 1, 2, 3, 0};  // bottom row first
  const standin::HBITMAP section = CreateDIBGraph(info.Get(), rows);
  ASSERT_NE(section, nullptr);
  standin::gdi::SectionView view;
  ASSERT_TRUE(standin::gdi::ViewSection(section, &view));
  EXPECT_TRUE(view.topDown);
  EXPECT_EQ(view.header->biBitCount, 8);
  EXPECT_EQ(view.colors[5].rgbRed, 0x11);
  EXPECT_EQ(std::vector<int>(view.bits, view.bits + 8), (std::vector<int>{1, 2, 3, 0, 5, 0, 5, 0}));
  EXPECT_TRUE(standin::DeleteObject(section));

  Info rgb = MakeInfo(1, -1, 32, standin::BI_RGB);
  const std::uint32_t pixel = 0xFF102030u;
  const standin::HBITMAP wide = CreateDIBGraph(rgb.Get(), &pixel);
  ASSERT_TRUE(standin::gdi::ViewSection(wide, &view));
  EXPECT_EQ(view.header->biBitCount, 24);
  EXPECT_EQ(std::vector<int>(view.bits, view.bits + 3), (std::vector<int>{0x30, 0x20, 0x10}));
  EXPECT_TRUE(standin::DeleteObject(wide));
}

// Bit fields are masks of 16- or 32-bit pixels: GDI draws no 24-bit bit-field
// bitmap, and the section it would have filled is not handed out empty.
TEST_F(DibBridge, ABitmapGdiCannotDrawGivesNoSection) {
  Info fields = MakeInfo(2, -1, 24, standin::BI_BITFIELDS);
  fields.extra[0] = 0xFF0000;
  fields.extra[1] = 0x00FF00;
  fields.extra[2] = 0x0000FF;
  const std::uint8_t row[8] = {1, 2, 3, 4, 5, 6, 0, 0};
  EXPECT_EQ(CreateDIBGraph(fields.Get(), row), nullptr);
}

// ---- The platform loader ----------------------------------------------------------------

// GIF89a, 2 x 2, four global colours, LZW minimum code size 2: the codes
// clear, 0, 1, 2 (3 bits each), then 3 and end (4 bits, the table having
// reached 8 entries), packed from the low bit up: 0x44 0x34 0x05.
std::vector<std::uint8_t> TinyGif() {
  return {'G', 'I', 'F', '8', '9', 'a', 2, 0, 2, 0, 0xF1, 0, 0,
          255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255,
          0x2C, 0, 0, 0, 0, 2, 0, 2, 0, 0,
          2, 3, 0x44, 0x34, 0x05, 0, 0x3B};
}

std::vector<std::uint8_t> Netpbm(const std::string& head, std::vector<std::uint8_t> body) {
  std::vector<std::uint8_t> out(head.begin(), head.end());
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

int LoadFromMemory(const std::vector<std::uint8_t>& file, BASEIMAGE* image) {
  return LoadBaseImageOrDIBWithDefaults(nullptr, file.data(), static_cast<std::int64_t>(file.size()), 1, 0, 0, 0,
                                        image, nullptr, nullptr);
}

TEST_F(DibBridge, ThePlatformLoaderReadsWhatTheBuiltInLoadersRefuse) {
  BASEIMAGE image{};
  // Before the module starts there is no factory: the image is refused.
  EXPECT_EQ(LoadFromMemory(TinyGif(), &image), -1);
  ASSERT_EQ(BaseImage_InitModule(), 0);
  ASSERT_NE(BaseImage_GetWicFactory(), nullptr);

  struct Case {
    const char* name;
    std::vector<std::uint8_t> file;
    int colorBits;
    std::uint32_t redMask;
    std::vector<std::uint32_t> argb;  // each pixel, top row first
  };
  const std::vector<Case> cases = {
      {"GIF", TinyGif(), 32, 0x00FF0000u, {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFFFFu}},
      // Grey goes through the converter into A8R8G8B8.
      {"PGM", Netpbm("P5\n2 1\n255\n", {0x10, 0xF0}), 32, 0x00FF0000u, {0xFF101010u, 0xFFF0F0F0u}},
      // 24-bit red-first pixels keep their order with the matching layout (no alpha).
      {"PPM", Netpbm("P6\n2 1\n255\n", {1, 2, 3, 4, 5, 6}), 24, 0x000000FFu, {0x00010203u, 0x00040506u}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(LoadFromMemory(c.file, &image), 0);
    EXPECT_EQ(image.ColorData.ColorBits, c.colorBits);
    EXPECT_EQ(image.ColorData.RedMask, c.redMask);
    EXPECT_EQ(image.Pitch, image.Width * c.colorBits / 8);
    std::vector<std::uint32_t> argb;
    for (int y = 0; y < image.Height; ++y)
      for (int x = 0; x < image.Width; ++x) argb.push_back(BaseImage_GetPixelARGB(&image, x, y));
    EXPECT_EQ(argb, c.argb);
    BaseImage_Free(&image);
  }
  // A header-only request still gets the pixels.
  StreamData stream{*GetMemStreamFunctions(), nullptr};
  const std::vector<std::uint8_t> gif = TinyGif();
  MemStream* memory = MemStream_Open(gif.data(), static_cast<std::uint32_t>(gif.size()));
  stream.Stream = memory;
  ASSERT_EQ(BaseImage_LoadWic(&stream, &image, 1), 0);
  EXPECT_NE(image.Pixels, nullptr);
  BaseImage_Free(&image);
  // What no decoder reads is declined, with nothing left allocated.
  const std::vector<std::uint8_t> noise = {'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'};
  MemStream* other = MemStream_Open(noise.data(), static_cast<std::uint32_t>(noise.size()));
  stream.Stream = other;
  EXPECT_EQ(BaseImage_LoadWic(&stream, &image, 0), -1);
  EXPECT_EQ(image.Pixels, nullptr);
  MemStream_Close(memory);
  MemStream_Close(other);
  EXPECT_EQ(BaseImage_EndModule(), 0);
  EXPECT_EQ(BaseImage_GetWicFactory(), nullptr);
}

}  // namespace
