// Filling software images from CPU-side images, copies between software
// images, the transparency run table and the premultiplied copy.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "DxBaseImage.h"
#include "DxMemImg.h"
#include "DxMemImgBltVector.h"
#include "Support/SoftRenderImages.h"
#include "Support/VectorWidths.h"

namespace {

using namespace GameLib;
using testsupport::GuardedSoftImage;
using testsupport::SoftImage;
using testsupport::SoftImageLayout;
using testsupport::SoftPixelsEqual;

// A CPU-side image over its own bytes, written from the format description
// by hand: little-endian pixels of bits / 8 bytes, rows 3 bytes longer than
// needed so that the pitch is honoured.
struct TestBaseImage {
  BASEIMAGE image{};
  std::vector<std::uint8_t> bytes;

  TestBaseImage(std::int32_t width, std::int32_t height, int bits, std::uint32_t red, std::uint32_t green,
                std::uint32_t blue, std::uint32_t alpha, const std::vector<std::uint32_t>& pixels) {
    ColorData_SetFromMasks(&image.ColorData, bits, red, green, blue, alpha, 0, 0, 0);
    const int pixelBytes = bits / 8;
    image.Width = width;
    image.Height = height;
    image.Pitch = width * pixelBytes + 3;
    bytes.assign(static_cast<std::size_t>(image.Pitch) * height, 0xCD);
    for (std::size_t i = 0; i < pixels.size(); ++i) {
      std::uint8_t* p = bytes.data() + (i / width) * image.Pitch + (i % width) * pixelBytes;
      for (int b = 0; b < pixelBytes; ++b) p[b] = static_cast<std::uint8_t>(pixels[i] >> (8 * b));
    }
    image.Pixels = bytes.data();
  }
  const BASEIMAGE* get() const { return &image; }
};

TestBaseImage Xrgb8(std::int32_t w, std::int32_t h, const std::vector<std::uint32_t>& pixels) {
  return TestBaseImage(w, h, 32, 0x00FF0000, 0x0000FF00, 0x000000FF, 0, pixels);
}
TestBaseImage Argb8(std::int32_t w, std::int32_t h, const std::vector<std::uint32_t>& pixels) {
  return TestBaseImage(w, h, 32, 0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000, pixels);
}
TestBaseImage Rgb24(std::int32_t w, std::int32_t h, const std::vector<std::uint32_t>& pixels) {
  return TestBaseImage(w, h, 24, 0x00FF0000, 0x0000FF00, 0x000000FF, 0, pixels);
}
// 8-bit palette image; entry i of the palette gets `colors[i]` as 0x00RRGGBB.
TestBaseImage Pal8(std::int32_t w, std::int32_t h, const std::vector<std::uint32_t>& indices,
                   const std::vector<std::uint32_t>& colors) {
  TestBaseImage base(w, h, 8, 0x00FF0000, 0x0000FF00, 0x000000FF, 0, indices);
  for (std::size_t i = 0; i < colors.size(); ++i) {
    base.image.ColorData.Palette[i] = ColorPaletteEntry{static_cast<std::uint8_t>(colors[i]),
                                                        static_cast<std::uint8_t>(colors[i] >> 8),
                                                        static_cast<std::uint8_t>(colors[i] >> 16), 0x77};
  }
  return base;
}

MEMIMG MakeImage(std::int32_t w, std::int32_t h, std::int32_t format, std::int32_t palette, std::int32_t alpha,
             std::uint32_t key, std::int32_t auxiliary) {
  MEMIMG image{};
  EXPECT_EQ(MemImg_Setup(&image, w, h, -1, key, format, palette, alpha, auxiliary, nullptr), 0);
  return image;
}

int FullCopy(const TestBaseImage& base, MEMIMG* dest, std::int32_t useKey, const TestBaseImage* alpha = nullptr) {
  return MemImg_CopyFromBaseImage(base.get(), alpha != nullptr ? alpha->get() : nullptr, dest, 0, 0,
                                  base.image.Width, base.image.Height, 0, 0, useKey);
}

std::vector<std::uint8_t> RunCodes(const MEMIMG& image, std::size_t count) {
  return std::vector<std::uint8_t>(image.shared->runTable, image.shared->runTable + count);
}

TEST(MemImgConvert, PlainColourImages) {
  {
    // Same layout: copied as it is, the fourth byte included.
    const std::vector<std::uint32_t> pixels = {0x00102030, 0xFF000000, 0x00FFFFFF, 0x12345678};
    SoftImage dest(2, 2, SoftImageLayout{1, 0, 0, 0});
    EXPECT_EQ(FullCopy(Xrgb8(2, 2, pixels), dest.get(), 1), 0);
    EXPECT_TRUE(SoftPixelsEqual(*dest, pixels));
    EXPECT_EQ(dest->shared->useTransparentColor, 1);
    EXPECT_EQ(FullCopy(Xrgb8(2, 2, pixels), dest.get(), 0), 0);
    EXPECT_EQ(dest->shared->useTransparentColor, 0);
  }
  {
    // 24-bit colour into R5G6B5: each channel keeps its high bits.
    SoftImage dest(3, 1, SoftImageLayout{0, 0, 0, 0});
    EXPECT_EQ(FullCopy(Rgb24(3, 1, {0x1080FF, 0xFFFFFF, 0x000000}), dest.get(), 0), 0);
    EXPECT_TRUE(SoftPixelsEqual(*dest, {0x141F, 0xFFFF, 0x0000}));
  }
}

TEST(MemImgConvert, AlphaImages) {
  {
    SoftImage dest(3, 1, SoftImageLayout{1, 0, 1, 0});
    const std::vector<std::uint32_t> pixels = {0x80102030, 0x00FFFFFF, 0xFF405060};
    EXPECT_EQ(FullCopy(Argb8(3, 1, pixels), dest.get(), 0), 0);
    EXPECT_TRUE(SoftPixelsEqual(*dest, pixels));
    EXPECT_EQ(dest->shared->useTransparentColor, 1);  // alpha images keep theirs
  }
  {
    // 16-bit with alpha: the R5G6B5 word in bytes 0-1, the alpha in byte 2.
    SoftImage dest(2, 1, SoftImageLayout{0, 0, 1, 0});
    EXPECT_EQ(FullCopy(Argb8(2, 1, {0x801080FF, 0x00FFFFFF}), dest.get(), 0), 0);
    EXPECT_EQ(testsupport::ReadSoftPixel(*dest, 0, 0) & 0xFFFFFF, 0x80141Fu);
    EXPECT_EQ(testsupport::ReadSoftPixel(*dest, 1, 0) & 0xFFFFFF, 0x00FFFFu);
  }
  {
    // A separate alpha image gives the alpha channel from its red values.
    SoftImage dest(2, 1, SoftImageLayout{1, 0, 1, 0});
    const TestBaseImage alpha = Xrgb8(2, 1, {0x00400000, 0x00C01122});
    EXPECT_EQ(FullCopy(Rgb24(2, 1, {0x112233, 0x445566}), dest.get(), 0, &alpha), 0);
    EXPECT_TRUE(SoftPixelsEqual(*dest, {0x40112233, 0xC0445566}));
  }
}

TEST(MemImgConvert, TheKeyColourBecomesAlphaInAlphaImages) {
  // The image keeps its key as a raw pixel value; a 16-bit key is compared
  // as the colour it stands for.
  struct Case { std::int32_t format; std::uint32_t key; };
  for (const Case& c : {Case{1, 0x00FF00FF}, Case{0, 0xF81F}}) {
    SCOPED_TRACE(c.format);
    SoftImage dest(3, 1, SoftImageLayout{c.format, 0, 1, c.key});
    ASSERT_EQ(FullCopy(Rgb24(3, 1, {0xFF00FF, 0x00FF00, 0xFF00FF}), dest.get(), 1), 0);
    const int alphaShift = c.format == 1 ? 24 : 16;
    EXPECT_EQ(testsupport::ReadSoftPixel(*dest, 0, 0) >> alphaShift & 0xFF, 0u);
    EXPECT_EQ(testsupport::ReadSoftPixel(*dest, 1, 0) >> alphaShift & 0xFF, 0xFFu);
    EXPECT_EQ(testsupport::ReadSoftPixel(*dest, 2, 0) >> alphaShift & 0xFF, 0u);
    // Without the flag every pixel is opaque.
    ASSERT_EQ(FullCopy(Rgb24(3, 1, {0xFF00FF, 0x00FF00, 0xFF00FF}), dest.get(), 0), 0);
    EXPECT_EQ(testsupport::ReadSoftPixel(*dest, 0, 0) >> alphaShift & 0xFF, 0xFFu);
  }
}

TEST(MemImgConvert, PaletteImagesTakeTheIndicesAndThePalette) {
  std::vector<std::uint32_t> colors(16);
  for (std::uint32_t i = 0; i < 16; ++i) colors[i] = i * 0x111111;
  colors[3] = 0x1080FF;  // red 0x10, green 0x80, blue 0xFF
  const TestBaseImage base = Pal8(4, 2, {0, 3, 15, 7, 1, 2, 3, 4}, colors);

  for (std::int32_t format : {0, 1}) {
    SCOPED_TRACE(format);
    SoftImage dest(4, 2, SoftImageLayout{format, 1, 0, 0});
    EXPECT_EQ(FullCopy(base, dest.get(), 1), 0);
    EXPECT_TRUE(SoftPixelsEqual(*dest, {0, 3, 15, 7, 1, 2, 3, 4}));
    const MEMIMG_SHARED* s = dest->shared;
    EXPECT_EQ(s->paletteCount, 16);
    EXPECT_EQ(s->useTransparentColor, 1);
    if (format == 0) {
      EXPECT_EQ(MemImg_Load16(s->palette + 3 * 2), 0x141Fu);
      EXPECT_EQ(MemImg_Load16(s->palette + 15 * 2), Rgb565FromRgb888(0xFF, 0xFF, 0xFF));
      EXPECT_EQ(std::memcmp(s->paletteCopy, s->palette, 512), 0);
    } else {
      const std::uint8_t entry[4] = {0xFF, 0x80, 0x10, 0x00};  // the fourth palette byte is not taken
      EXPECT_EQ(std::memcmp(s->palette + 3 * 4, entry, 4), 0);
      EXPECT_EQ(MemImg_Load32(s->palette + 5 * 4), 0x555555u);
      EXPECT_EQ(std::memcmp(s->paletteCopy, s->palette, 1024), 0);
    }
  }
}

TEST(MemImgConvert, SingleChannelImagesTakeTheRedValue) {
  const TestBaseImage base = Xrgb8(3, 1, {0x00A01020, 0xFF00FFFF, 0x007F0000});
  SoftImage eight(3, 1, SoftImageLayout{2, 0, 0, 0});
  eight->shared->runTableValid = 1;  // any conversion makes them stale
  eight->shared->premultipliedValid = 1;
  EXPECT_EQ(FullCopy(base, eight.get(), 1), 0);
  EXPECT_TRUE(SoftPixelsEqual(*eight, {0xA0, 0x00, 0x7F}));
  EXPECT_EQ(eight->shared->runTableValid, 0);
  EXPECT_EQ(eight->shared->premultipliedValid, 0);

  SoftImage sixteen(3, 1, SoftImageLayout{3, 0, 0, 0});
  EXPECT_EQ(FullCopy(base, sixteen.get(), 1), 0);
  EXPECT_TRUE(SoftPixelsEqual(*sixteen, {0xA0, 0x00, 0x7F}));

  const TestBaseImage grey = Pal8(2, 1, {1, 2}, {0x000000, 0x404040, 0xC0C0C0});
  EXPECT_EQ(FullCopy(grey, eight.get(), 0), 0);
  EXPECT_EQ(testsupport::ReadSoftPixel(*eight, 0, 0), 0x40u);
  EXPECT_EQ(testsupport::ReadSoftPixel(*eight, 1, 0), 0xC0u);

  // Nothing to convert: nothing written, flags cleared, success.
  eight->shared->runTableValid = 1;
  const std::vector<std::uint32_t> before = testsupport::ReadSoftPixels(*eight);
  EXPECT_EQ(MemImg_CopyFromBaseImage(base.get(), nullptr, eight.get(), 0, 0, 0, 1, 0, 0, 0), 0);
  EXPECT_TRUE(SoftPixelsEqual(*eight, before));
  EXPECT_EQ(eight->shared->runTableValid, 0);
}

TEST(MemImgConvert, RunTableOfKeyedImages) {
  // Row 0: three keyed pixels then 67 others; row 1: one run longer than 64.
  std::vector<std::uint32_t> pixels(140, 0x00123456);
  pixels[0] = pixels[1] = pixels[2] = 0x00FF00FF;
  MEMIMG image = MakeImage(70, 2, 1, 0, 0, 0x00FF00FF, 1);
  ASSERT_EQ(FullCopy(Xrgb8(70, 2, pixels), &image, 1), 0);
  EXPECT_EQ(image.shared->runTableValid, 1);
  EXPECT_EQ(image.shared->premultipliedValid, 0);
  EXPECT_EQ(RunCodes(image, 7), (std::vector<std::uint8_t>{0x02, 0x7F, 0x42, 0xC0, 0x7F, 0x45, 0xC0}));
  MemImg_Release(&image);

  // The fourth byte takes no part: 0xFF000000 is the key 0, 0x00000001 not.
  image = MakeImage(3, 1, 1, 0, 0, 0, 1);
  ASSERT_EQ(FullCopy(Xrgb8(3, 1, {0x00000000, 0xFF000000, 0x00000001}), &image, 1), 0);
  EXPECT_EQ(RunCodes(image, 3), (std::vector<std::uint8_t>{0x01, 0x40, 0xC0}));
  MemImg_Release(&image);

  // 16-bit: the word is compared; a key above 0xFFFF never matches.
  for (std::uint32_t key : {0xF81Fu, 0x1F81Fu}) {
    image = MakeImage(3, 1, 0, 0, 0, key, 1);
    ASSERT_EQ(FullCopy(Rgb24(3, 1, {0xFF00FF, 0xFF00FF, 0x00FF00}), &image, 1), 0);
    if (key == 0xF81F) {
      EXPECT_EQ(RunCodes(image, 3), (std::vector<std::uint8_t>{0x01, 0x40, 0xC0}));
    } else {
      EXPECT_EQ(RunCodes(image, 2), (std::vector<std::uint8_t>{0x42, 0xC0}));
    }
    MemImg_Release(&image);
  }

  // Palette images compare the index.
  image = MakeImage(4, 1, 1, 1, 0, 2, 1);
  ASSERT_EQ(FullCopy(Pal8(4, 1, {2, 2, 1, 2}, {0, 0, 0}), &image, 1), 0);
  EXPECT_EQ(RunCodes(image, 4), (std::vector<std::uint8_t>{0x01, 0x40, 0x00, 0xC0}));
  MemImg_Release(&image);
}

TEST(MemImgConvert, RunTableAndPremultipliedCopyOfAlphaImages) {
  MEMIMG image = MakeImage(6, 1, 1, 0, 1, 0, 1);
  ASSERT_EQ(FullCopy(Argb8(6, 1, {0x00FFFFFF, 0x00000000, 0x80C86432, 0xFF102030, 0xFF000000, 0xFFFFFFFF}),
                     &image, 0),
            0);
  EXPECT_EQ(RunCodes(image, 4), (std::vector<std::uint8_t>{0x01, 0x80, 0x42, 0xC0}));
  const std::uint8_t* pre = MemImg_PremultipliedPixels(&image);
  ASSERT_EQ(pre, image.shared->premultipliedBuffer);
  EXPECT_EQ(image.shared->premultipliedValid, 1);
  // (200, 100, 50) at alpha 128 -> 100, 50, 25; alpha 255 keeps 255 * 255 >> 8 = 254.
  EXPECT_EQ(MemImg_Load32(pre + 2 * 4), 0x80643219u);
  EXPECT_EQ(MemImg_Load32(pre + 0 * 4), 0x00000000u);
  EXPECT_EQ(MemImg_Load32(pre + 5 * 4), 0xFFFEFEFEu);
  MemImg_Release(&image);

  // 16-bit alpha image: each field scaled in place, alpha in byte 2, byte 3 zero.
  image = MakeImage(2, 1, 0, 0, 1, 0, 1);
  ASSERT_EQ(FullCopy(Argb8(2, 1, {0x80FFFFFF, 0x40000000}), &image, 0), 0);
  EXPECT_EQ(RunCodes(image, 2), (std::vector<std::uint8_t>{0x81, 0xC0}));
  pre = MemImg_PremultipliedPixels(&image);
  ASSERT_NE(pre, nullptr);
  EXPECT_EQ(MemImg_Load32(pre), static_cast<std::uint32_t>(0x80 << 16 | Rgb565Pack(15, 31, 15)));
  MemImg_Release(&image);
}

// A whole conversion computes the premultiplied copy at once; a later fill
// leaves the flags and the copy alone; sub-images find the copy at their own
// pixel; a conversion of part of the image drops it again.
TEST(MemImgConvert, PremultipliedCopyIsMadeByTheWholeConversion) {
  MEMIMG image = MakeImage(2, 2, 1, 0, 1, 0, 1);
  ASSERT_EQ(FullCopy(Argb8(2, 2, {0x80C86432, 0xFF102030, 0x00FFFFFF, 0x40FFFFFF}), &image, 0), 0);
  EXPECT_EQ(image.shared->premultipliedValid, 1);
  const MemImgRect first{0, 0, 1, 1};
  MemImg_FillRaw(&image, &first, 0x80FFFFFFu);
  EXPECT_EQ(image.shared->premultipliedValid, 1);
  EXPECT_EQ(MemImg_Load32(MemImg_PremultipliedPixels(&image)), 0x80643219u);  // the converted pixel
  MEMIMG sub{};
  MemImg_MakeSubImage(&sub, &image, 1, 1, 1, 1);
  const std::uint8_t* pre = MemImg_PremultipliedPixels(&sub);
  ASSERT_NE(pre, nullptr);
  EXPECT_EQ(MemImg_Load32(pre), 0x403F3F3Fu);  // 255 * 64 >> 8 = 63
  MemImg_Release(&sub);
  EXPECT_EQ(MemImg_CopyFromBaseImage(Argb8(1, 1, {0xFF000000}).get(), nullptr, &image, 0, 0, 1, 1, 0, 0, 0), 0);
  EXPECT_EQ(MemImg_PremultipliedPixels(&image), nullptr);
  MemImg_Release(&image);
}

// The run table and the premultiplied copy come out the same with the
// vector loops on and off, on random rows where runs of each class are long
// and short, cross the 64-pixel run limit and end at the row's end.
TEST(MemImgConvert, RunTableAndPremultipliedCopyMatchTheScalarLoops) {
  std::uint32_t seed = 12345;
  auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
  for (int round = 0; round < 30; ++round) {
    const std::int32_t w = 1 + static_cast<std::int32_t>(next() % 150);
    const std::int32_t h = 3;
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(w) * h);
    std::uint32_t alpha = 0;
    for (std::uint32_t& p : pixels) {
      // A new alpha class now and then, so that runs have every length.
      if (next() % 9 == 0) alpha = (next() >> 8) % 3 == 0 ? 0 : (next() % 2 == 0 ? 255 : 1 + next() % 254);
      p = (alpha == 0 || alpha == 255 ? alpha : 1 + next() % 254) << 24 | (next() >> 8);
    }
    auto build = [&](bool vector) {
      MemImg_SetVectorLoops(vector);
      MEMIMG image = MakeImage(w, h, 1, 0, 1, 0, 1);
      EXPECT_EQ(FullCopy(Argb8(w, h, pixels), &image, 0), 0);
      const std::uint8_t* premultiplied = MemImg_PremultipliedPixels(&image);
      MemImg_SetVectorLoops(true);
      // The codes up to the end code of the last row.
      std::vector<std::uint8_t> out;
      for (std::int32_t ends = 0; ends < h;) {
        out.push_back(image.shared->runTable[out.size()]);
        if (out.back() == MEMIMG_RUN_END) ++ends;
      }
      for (std::int32_t y = 0; y < h; ++y) {
        const std::uint8_t* row = premultiplied + static_cast<std::ptrdiff_t>(y) * image.shared->pitch;
        out.insert(out.end(), row, row + w * 4);
      }
      MemImg_Release(&image);
      return out;
    };
    const std::vector<std::uint8_t> scalar = build(false);
    testsupport::ForEachVectorWidth([&](int) { EXPECT_EQ(build(true), scalar) << "width " << w; });
  }
}

// Rows whose class changes sit at the edges of 64-pixel words, and runs
// longer than the 64-pixel limit that cross those edges: the codes built
// with the vector loops on and off agree, and a few are worked by hand.
TEST(MemImgConvert, RunTableOfAlphaRowsAtWordEdges) {
  struct Case {
    std::int32_t width;
    std::vector<std::pair<std::int32_t, std::uint32_t>> runs;  // (length, alpha), repeated to the width
    std::vector<std::uint8_t> codes;                            // expected row codes, when worked by hand
  };
  const Case cases[] = {
      {1, {{1, 0x80}}, {0x80, 0xC0}},
      {64, {{64, 0xFF}}, {0x7F, 0xC0}},
      {65, {{64, 0x00}, {1, 0xFF}}, {0x3F, 0x40, 0xC0}},
      {200, {{200, 0x7F}}, {0xBF, 0xBF, 0xBF, 0x87, 0xC0}},
      {130, {{63, 0x00}, {2, 0xFF}, {65, 0x10}}, {0x3E, 0x41, 0xBF, 0x80, 0xC0}},
      {129, {{128, 0xFF}, {1, 0x00}}, {0x7F, 0x7F, 0x00, 0xC0}},
      {300, {{1, 0x00}, {1, 0xFF}, {1, 0x20}}, {}},
      {257, {{70, 0x00}, {59, 0x01}, {3, 0xFE}, {64, 0xFF}}, {}},
  };
  for (const Case& c : cases) {
    std::vector<std::uint32_t> pixels;
    for (std::size_t i = 0; static_cast<std::int32_t>(pixels.size()) < c.width; ++i) {
      const auto& [length, alpha] = c.runs[i % c.runs.size()];
      for (std::int32_t n = 0; n < length && static_cast<std::int32_t>(pixels.size()) < c.width; ++n) {
        pixels.push_back(alpha << 24 | (0x10203u * static_cast<std::uint32_t>(pixels.size() % 7)));
      }
    }
    auto build = [&](bool vector) {
      MemImg_SetVectorLoops(vector);
      MEMIMG image = MakeImage(c.width, 2, 1, 0, 1, 0, 1);
      std::vector<std::uint32_t> twoRows = pixels;
      twoRows.insert(twoRows.end(), pixels.rbegin(), pixels.rend());
      EXPECT_EQ(FullCopy(Argb8(c.width, 2, twoRows), &image, 0), 0);
      MemImg_SetVectorLoops(true);
      std::vector<std::uint8_t> out;
      for (std::int32_t ends = 0; ends < 2;) {
        out.push_back(image.shared->runTable[out.size()]);
        if (out.back() == MEMIMG_RUN_END) ++ends;
      }
      MemImg_Release(&image);
      return out;
    };
    const std::vector<std::uint8_t> vector = build(true);
    const std::vector<std::uint8_t> scalar = build(false);
    testsupport::ForEachVectorWidth([&](int) { EXPECT_EQ(build(true), scalar) << "width " << c.width; });
    if (!c.codes.empty()) {
      EXPECT_EQ(std::vector<std::uint8_t>(vector.begin(), vector.begin() + static_cast<std::ptrdiff_t>(c.codes.size())),
                c.codes)
          << "width " << c.width;
    }
  }
}

TEST(MemImgConvert, PartialConversionsLeaveTheAuxiliaryDataInvalid) {
  MEMIMG image = MakeImage(4, 2, 1, 0, 1, 0, 1);
  const TestBaseImage base = Argb8(4, 2, std::vector<std::uint32_t>(8, 0xFF112233));
  ASSERT_EQ(FullCopy(base, &image, 0), 0);
  ASSERT_EQ(image.shared->runTableValid, 1);
  // One pixel narrower than the image.
  EXPECT_EQ(MemImg_CopyFromBaseImage(base.get(), nullptr, &image, 0, 0, 3, 2, 0, 0, 0), 0);
  EXPECT_EQ(image.shared->runTableValid, 0);
  EXPECT_EQ(MemImg_PremultipliedPixels(&image), nullptr);
  // A full-size conversion into a sub-image covers only part of the block.
  ASSERT_EQ(FullCopy(base, &image, 0), 0);
  MEMIMG sub{};
  MemImg_MakeSubImage(&sub, &image, 1, 0, 3, 2);
  EXPECT_EQ(MemImg_CopyFromBaseImage(base.get(), nullptr, &sub, 0, 0, 3, 2, 0, 0, 0), 0);
  EXPECT_EQ(image.shared->runTableValid, 0);
  MemImg_Release(&sub);
  // An empty rectangle is refused and changes nothing.
  ASSERT_EQ(FullCopy(base, &image, 0), 0);
  EXPECT_LT(MemImg_CopyFromBaseImage(base.get(), nullptr, &image, 0, 0, 4, 0, 0, 0, 0), 0);
  EXPECT_EQ(image.shared->runTableValid, 1);
  MemImg_Release(&image);
}

TEST(MemImgConvert, RectanglesAreClippedToBothImages) {
  const TestBaseImage base = Xrgb8(3, 3, {0x11, 0x12, 0x13, 0x21, 0x22, 0x23, 0x31, 0x32, 0x33});
  struct Case {
    const char* what;
    std::int32_t sx, sy, w, h, dx, dy;
    MemImgRect written;
    std::vector<std::uint32_t> expected;  // the 4x3 destination afterwards
    int result;
  };
  const Case cases[] = {
      {"inside", 1, 1, 2, 2, 2, 0, {2, 0, 4, 2}, {0, 0, 0x22, 0x23, 0, 0, 0x32, 0x33, 0, 0, 0, 0}, 0},
      {"destination left and above", 0, 0, 3, 3, -1, -2, {0, 0, 2, 1}, {0x32, 0x33, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0},
      {"destination right and below", 0, 0, 3, 3, 3, 2, {3, 2, 4, 3}, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x11}, 0},
      {"source past the base image", 2, 1, 5, 5, 0, 0, {0, 0, 1, 2}, {0x23, 0, 0, 0, 0x33, 0, 0, 0, 0, 0, 0, 0}, 0},
      {"source left of the base image", -2, 0, 3, 1, 0, 0, {2, 0, 3, 1}, {0, 0, 0x11, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0},
      {"wholly outside", 0, 0, 3, 3, 4, 0, {0, 0, 0, 0}, std::vector<std::uint32_t>(12, 0), -1},
      {"negative width", 0, 0, -3, 3, 0, 0, {0, 0, 0, 0}, std::vector<std::uint32_t>(12, 0), -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GuardedSoftImage dest(4, 3, SoftImageLayout{1, 0, 0, 0}, 0);
    const int result =
        MemImg_CopyFromBaseImage(base.get(), nullptr, dest.get(), c.sx, c.sy, c.w, c.h, c.dx, c.dy, 0);
    EXPECT_EQ(result < 0, c.result < 0) << result;
    EXPECT_TRUE(dest.VerifyOnlyInside(c.written));
    EXPECT_TRUE(SoftPixelsEqual(*dest, c.expected));
  }

  // An alpha image smaller than the base limits the rectangle too.
  GuardedSoftImage dest(3, 3, SoftImageLayout{1, 0, 1, 0}, 0);
  const TestBaseImage alpha = Xrgb8(2, 1, {0x00FF0000, 0x00FF0000});
  EXPECT_EQ(FullCopy(base, dest.get(), 0, &alpha), 0);
  EXPECT_TRUE(dest.VerifyOnlyInside(MemImgRect{0, 0, 2, 1}));
}

TEST(MemImgCopyImage, ConvertsBetweenImagesInsideBothOfThem) {
  SoftImage src(3, 2, SoftImageLayout{1, 0, 0, 0}, {0x010101, 0x020202, 0x030303, 0x040404, 0x050505, 0x060606});
  {
    GuardedSoftImage dest(4, 4, SoftImageLayout{1, 0, 0, 0}, 0);
    const MemImgRect rect{1, 0, 3, 2};
    EXPECT_GE(MemImg_CopyImage(dest.get(), src.get(), &rect, 3, 1), 0);
    EXPECT_TRUE(dest.VerifyOnlyInside(MemImgRect{3, 1, 4, 3}));
    EXPECT_EQ(testsupport::ReadSoftPixel(*dest, 3, 1), 0x020202u);
    EXPECT_EQ(testsupport::ReadSoftPixel(*dest, 3, 2), 0x050505u);
  }
  {
    // The whole source into a 16-bit image, converting.
    GuardedSoftImage dest(3, 2, SoftImageLayout{0, 0, 0, 0}, 0);
    EXPECT_GE(MemImg_CopyImage(dest.get(), src.get(), nullptr, 0, 0), 0);
    EXPECT_TRUE(dest.VerifyGuard());
    EXPECT_EQ(testsupport::ReadSoftPixel(*dest, 2, 1), Rgb565FromRgb888(6, 6, 6));
  }
  {
    GuardedSoftImage dest(2, 2, SoftImageLayout{1, 0, 0, 0}, 0);
    const MemImgRect inverted{2, 0, 1, 2};
    EXPECT_LT(MemImg_CopyImage(dest.get(), src.get(), &inverted, 0, 0), 0);
    EXPECT_LT(MemImg_CopyImage(dest.get(), src.get(), nullptr, 2, 0), 0);
    EXPECT_TRUE(dest.VerifyUnchanged());
  }
}

TEST(MemImgCopyImage, OverlappingCopiesWithinOneImage) {
  // 3x3, pixel (x, y) = 10 * y + x; shift the top-left 2x2 by one pixel
  // down and right, then back up and left.
  SoftImage image(3, 3, SoftImageLayout{1, 0, 0, 0}, {0, 1, 2, 10, 11, 12, 20, 21, 22});
  const MemImgRect topLeft{0, 0, 2, 2};
  EXPECT_GE(MemImg_CopyImage(image.get(), image.get(), &topLeft, 1, 1), 0);
  EXPECT_TRUE(SoftPixelsEqual(*image, {0, 1, 2, 10, 0, 1, 20, 10, 11}));
  const MemImgRect bottomRight{1, 1, 3, 3};
  EXPECT_GE(MemImg_CopyImage(image.get(), image.get(), &bottomRight, 0, 0), 0);
  EXPECT_TRUE(SoftPixelsEqual(*image, {0, 1, 2, 10, 11, 1, 20, 10, 11}));
}

TEST(MemImgCopyImage, PaletteAndSingleChannelSources) {
  for (std::int32_t format : {0, 1}) {
    SCOPED_TRACE(format);
    MEMIMG src = MakeImage(2, 1, format, 1, 0, 0, 0);
    ASSERT_EQ(FullCopy(Pal8(2, 1, {1, 2}, {0, 0xF80000, 0x0000F8}), &src, 0), 0);
    SoftImage dest(2, 1, SoftImageLayout{format, 0, 0, 0});
    EXPECT_GE(MemImg_CopyImage(dest.get(), &src, nullptr, 0, 0), 0);
    const std::uint32_t mask = format == 0 ? 0xFFFFu : 0xFFFFFFu;
    EXPECT_EQ(testsupport::ReadSoftPixel(*dest, 0, 0) & mask, format == 0 ? 0xF800u : 0xF80000u);
    EXPECT_EQ(testsupport::ReadSoftPixel(*dest, 1, 0) & mask, format == 0 ? 0x001Fu : 0x0000F8u);

    // Index to index keeps the indices and leaves the destination palette.
    MEMIMG indices = MakeImage(2, 1, format, 1, 0, 0, 0);
    EXPECT_GE(MemImg_CopyImage(&indices, &src, nullptr, 0, 0), 0);
    EXPECT_TRUE(SoftPixelsEqual(indices, {1, 2}));
    EXPECT_EQ(MemImg_Load16(indices.shared->palette + 2), 0u);
    MemImg_Release(&indices);
    MemImg_Release(&src);
  }

  SoftImage channel(3, 1, SoftImageLayout{2, 0, 0, 0}, {0x00, 0x7F, 0xFF});
  SoftImage copy(3, 1, SoftImageLayout{2, 0, 0, 0});
  EXPECT_GE(MemImg_CopyImage(copy.get(), channel.get(), nullptr, 0, 0), 0);
  EXPECT_TRUE(SoftPixelsEqual(*copy, {0x00, 0x7F, 0xFF}));
}

}  // namespace
