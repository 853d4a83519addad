// Operations on whole images: clipped converting copies, clears and fills,
// circles, single pixels, mirroring, derived images, halving and the
// palette query.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <utility>
#include <vector>

#include "DxBaseImage.h"
#include "DxMemory.h"
#include "ImageTestUtil.h"

namespace {

using namespace GameLib;
using imagetest::Load;
using imagetest::OwnedImage;
using imagetest::Store;

// Reads the stored bits straight from memory, without going through BaseImage_GetPixel, so a fault
// in the library's own pixel access cannot hide in the checks. Coordinates are not checked: they
// must lie inside the image. Load takes PixelBytes bytes into 32 bits, so 16-byte float pixels are
// read with LoadF instead.
std::uint32_t Px(const BASEIMAGE& img, int x, int y) {
  return Load(static_cast<const std::uint8_t*>(img.Pixels) + y * img.Pitch + x * img.ColorData.PixelBytes,
              img.ColorData.PixelBytes);
}

// The counterpart of Px: stores the raw value with no colour conversion, so on a palettised image
// v is an index. x and y must lie inside the image.
void SetPx(BASEIMAGE& img, int x, int y, std::uint32_t v) {
  Store(static_cast<std::uint8_t*>(img.Pixels) + y * img.Pitch + x * img.ColorData.PixelBytes, img.ColorData.PixelBytes,
        v);
}

// Goes pixel by pixel up to Width, so the padding at the end of each row keeps its bytes. Tests
// that care about padding use memset over Pitch instead.
void FillAll(BASEIMAGE& img, std::uint32_t v) {
  for (int y = 0; y < img.Height; ++y) {
    for (int x = 0; x < img.Width; ++x) SetPx(img, x, y, v);
  }
}

// The image as rows of '#' (pixel equal to `on`) and '.' characters.
std::vector<std::string> Map(const BASEIMAGE& img, std::uint32_t on) {
  // Compares whole raw values, so a pixel with the right colour but a different top byte shows as
  // '.'. A '.' only says "not equal to on", not which value is there.
  std::vector<std::string> rows;
  for (int y = 0; y < img.Height; ++y) {
    std::string row;
    for (int x = 0; x < img.Width; ++x) row += Px(img, x, y) == on ? '#' : '.';
    rows.push_back(row);
  }
  return rows;
}

TEST(BaseImageBlt, ClipsLikeTheCallerExpects) {
  struct Case {
    int sx, sy, w, h, dx, dy;
  };
  const Case cases[] = {
      {-3, 0, 4, 1, 0, 0},   // source x -3: column 0 lands at destination x 3, width 1
      {0, -1, 2, 3, 1, 1},   // source y -1
      {1, 1, 3, 3, -1, -2},  // negative destination
      {0, 0, 4, 4, 2, 3},    // cut at the destination's edge
      {2, 0, 9, 9, 0, 0},    // cut at the source's edge
      {0, 0, 2, 2, 5, 0},    // nothing left
      {-5, 0, 4, 4, 0, 0},   // nothing left
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.sx << "," << c.sy << " " << c.w << "x" << c.h << " -> " << c.dx << ","
                                    << c.dy);
    // New images for each case, so that no case sees pixels copied by an earlier one.
    OwnedImage src, dest;
    ASSERT_EQ(BaseImage_CreateARGB8(4, 4, src.get()), 0);
    ASSERT_EQ(BaseImage_CreateARGB8(5, 5, dest.get()), 0);
    for (int y = 0; y < 4; ++y) {
      // Each source pixel holds its own coordinates, so a copy that is off by one row or column
      // gives a wrong value. The top byte 0x80 keeps all of them apart from the 0x11111111
      // background.
      for (int x = 0; x < 4; ++x) SetPx(src.image, x, y, 0x80000000u | (y << 8) | x);
    }
    FillAll(dest.image, 0x11111111);
    EXPECT_EQ(BaseImage_BltRect(c.sx, c.sy, c.w, c.h, c.dx, c.dy, src.get(), dest.get()), 0);
    for (int y = 0; y < 5; ++y) {
      for (int x = 0; x < 5; ++x) {
        // The pixel the unclipped copy would bring here, if it exists.
        const int sx = x - c.dx + c.sx;
        // Worked for {1, 1, 3, 3, -1, -2}: destination (0, 0) maps back to source (2, 3), which is
        // in both the rectangle and the source. Destination (0, 1) maps to row 4, outside both, so
        // the background is expected there. Only (0, 0) and (1, 0) change.
        const int sy = y - c.dy + c.sy;
        const bool inRect = sx >= c.sx && sx < c.sx + c.w && sy >= c.sy && sy < c.sy + c.h;
        const bool inSource = sx >= 0 && sx < 4 && sy >= 0 && sy < 4;
        const std::uint32_t want = inRect && inSource ? (0x80000000u | (sy << 8) | sx) : 0x11111111u;
        EXPECT_EQ(Px(dest.image, x, y), want) << x << "," << y;
      }
    }
  }
}

// Corners and sizes at the ends of the int range: clipping one side moves
// the other past the range's end, where nothing is left to copy, and the
// destination keeps its pixels.
TEST(BaseImageBlt, ClippingAtTheRangesEndsCopiesNothing) {
  struct Case {
    int sx, sy, w, h, dx, dy;
  };
  // For example, {-1, 0, 4, 4, INT_MAX, 0} drops one source column, which would move the
  // destination to INT_MAX + 1. With INT_MIN as the destination x, the source corner would have to
  // move right by 2^31, and a width of INT_MIN + 1 less 4 passes the lower end. Signed overflow is
  // undefined in C++, so the clipping has to reach "nothing left" without relying on wrapped
  // values.
  const Case cases[] = {{INT_MIN, 0, 4, 4, 0, 0},      {0, INT_MIN, 4, 4, 0, 0},      {0, 0, 4, 4, INT_MIN, 0},
                        {0, 0, 4, 4, 0, INT_MIN},      {-1, 0, 4, 4, INT_MAX, 0},     {0, -1, 4, 4, 0, INT_MAX},
                        {-4, 0, INT_MIN + 1, 4, 0, 0}, {0, 0, INT_MIN + 1, 4, -4, 0}, {1, 0, 4, 4, -INT_MAX, 0}};
  // One pair of images serves all cases: none may write a pixel, so a single check of the
  // destination after the loop covers them together. The return value is still 0, as an empty copy
  // is not an error.
  OwnedImage src, dest;
  ASSERT_EQ(BaseImage_CreateARGB8(4, 4, src.get()), 0);
  ASSERT_EQ(BaseImage_CreateARGB8(5, 5, dest.get()), 0);
  FillAll(src.image, 0x80FFFFFF);
  FillAll(dest.image, 0x11111111);
  for (const Case& c : cases) {
    EXPECT_EQ(BaseImage_BltRect(c.sx, c.sy, c.w, c.h, c.dx, c.dy, src.get(), dest.get()), 0)
        << c.sx << "," << c.sy << " " << c.w << "x" << c.h << " -> " << c.dx << "," << c.dy;
  }
  for (int y = 0; y < 5; ++y) {
    for (int x = 0; x < 5; ++x) EXPECT_EQ(Px(dest.image, x, y), 0x11111111u) << x << "," << y;
  }
}

TEST(BaseImageBlt, ConvertsDecodesAndRemapsPalettes) {
  OwnedImage pal, argb;
  ASSERT_EQ(BaseImage_CreatePal8(2, 1, pal.get(), 0), 0);
  ASSERT_EQ(BaseImage_CreateARGB8(2, 1, argb.get()), 0);
  SetPx(pal.image, 0, 0, 7);
  SetPx(pal.image, 1, 0, 56);
  EXPECT_EQ(BaseImage_BltAll(0, 0, pal.get(), argb.get()), 0);
  EXPECT_EQ(Px(argb.image, 0, 0), 0xFFFF0000u);
  EXPECT_EQ(Px(argb.image, 1, 0), 0xFF00FF55u);  // bit 5 of 56 feeds green and blue

  // Palettes that differ are remapped by colour.
  OwnedImage gray;
  // The image is created with pal's format and its palette is replaced afterwards, which leaves
  // two 8-bit images whose indices stand for different colours.
  ASSERT_EQ(BaseImage_CreateFromColorData(2, 1, gray.get(), &pal->ColorData), 0);
  ColorData_SetGray8(&gray->ColorData);
  SetPx(pal.image, 0, 0, 255);
  SetPx(pal.image, 1, 0, 0);
  EXPECT_EQ(BaseImage_BltAll(0, 0, pal.get(), gray.get()), 0);
  EXPECT_EQ(Px(gray.image, 0, 0), 255u);
  EXPECT_EQ(Px(gray.image, 1, 0), 0u);

  // A block-compressed source is decoded first.
  OwnedImage dxt;
  ColorData_SetARGB8(&dxt->ColorData);
  dxt->ColorData.FormatCode = COLORDATA_FORMAT_DXT1;
  dxt->Width = 4;
  dxt->Height = 4;
  // A DXT1 block covers 4 x 4 pixels in 8 bytes, so this is the whole image.
  dxt->Pixels = DXALLOC(8);
  // Both 16-bit end colours are 0x07E0, low byte first, which is pure green in 5-6-5. The four
  // index bytes are 0, so all 16 pixels take the first colour.
  const std::uint8_t block[8] = {0xE0, 0x07, 0xE0, 0x07, 0, 0, 0, 0};
  std::memcpy(dxt->Pixels, block, 8);
  EXPECT_EQ(BaseImage_BltRect(1, 1, 2, 1, 0, 0, dxt.get(), argb.get()), 0);
  // The source image itself is changed by the copy: its format code is no longer DXT1 afterwards.
  // Callers cannot expect a compressed source to stay compressed.
  EXPECT_EQ(dxt->ColorData.FormatCode, 0);
  EXPECT_EQ(Px(argb.image, 1, 0), 0xFF00FF00u);
}

TEST(BaseImageFill, ClearAndFillRectangles) {
  OwnedImage img;
  ASSERT_EQ(BaseImage_CreateXRGB8(4, 3, img.get()), 0);
  FillAll(img.image, 0x01010101);
  // Columns -5 to 4 are clipped to 0 to 3, which fills row 1. The alpha argument is 0, yet the
  // stored top byte is 0xFF, because this format has no alpha channel and its spare byte is
  // written full.
  EXPECT_EQ(BaseImage_FillRect(img.get(), -5, 1, 10, 1, 255, 0, 0, 0), 0);
  EXPECT_EQ(Map(img.image, 0xFFFF0000u), (std::vector<std::string>{"....", "####", "...."}));

  struct Refused {
    int x, y, w, h;
  };
  // A start at or past the right or bottom edge, or a size of zero or less, returns -1. This is
  // not symmetric with the left side, where a rectangle wholly outside returns 0.
  for (const Refused& r : {Refused{4, 0, 1, 1}, Refused{0, 3, 1, 1}, Refused{0, 0, 0, 1}, Refused{0, 0, 1, -1}}) {
    EXPECT_EQ(BaseImage_FillRect(img.get(), r.x, r.y, r.w, r.h, 1, 2, 3, 4), -1);
    EXPECT_EQ(BaseImage_ClearRect(img.get(), r.x, r.y, r.w, r.h), -1);
  }
  // Entirely left of the image: nothing drawn, not an error.
  EXPECT_EQ(BaseImage_ClearRect(img.get(), -9, 0, 5, 5), 0);
  // Rows -1 to 0 and columns 2 to 10 leave only (2, 0) and (3, 0). Clearing writes 0 to all four
  // bytes, the spare one included, unlike a fill with black.
  EXPECT_EQ(BaseImage_ClearRect(img.get(), 2, -1, 9, 2), 0);
  EXPECT_EQ(Map(img.image, 0u), (std::vector<std::string>{"..##", "....", "...."}));

  // 24-bit images take the packed colour's three low bytes.
  OwnedImage rgb;
  ASSERT_EQ(BaseImage_CreateRGB24(3, 2, rgb.get()), 0);
  // Marks the padding as well as the pixels. A row has 3 * 3 = 9 pixel bytes, so byte 9 is the
  // first padding byte of row 0 and must still be 0xEE after the fill.
  std::memset(rgb->Pixels, 0xEE, static_cast<std::size_t>(rgb->Pitch) * 2);
  EXPECT_EQ(BaseImage_Fill(rgb.get(), 1, 2, 3, 4), 0);
  EXPECT_EQ(Map(rgb.image, 0x010203u), (std::vector<std::string>{"###", "###"}));
  EXPECT_EQ(static_cast<std::uint8_t*>(rgb->Pixels)[9], 0xEE);  // row padding untouched

  // 8-bit images use the red value as the index.
  OwnedImage pal;
  ASSERT_EQ(BaseImage_CreatePal8(2, 2, pal.get(), 0), 0);
  EXPECT_EQ(BaseImage_Fill(pal.get(), 200, 0, 0, 0), 0);
  EXPECT_EQ(Px(pal.image, 1, 1), 200u);

  // Float images get value / 255 in each channel.
  OwnedImage f;
  ASSERT_EQ(BaseImage_CreateARGBF32(1, 1, f.get()), 0);
  EXPECT_EQ(BaseImage_Fill(f.get(), 255, 0, 51, 255), 0);
  const auto* fp = static_cast<const std::uint8_t*>(f->Pixels);
  EXPECT_EQ(imagetest::LoadF(fp), 1.0f);
  // Channels are four bytes each in the order red, green, blue, alpha, so offset 8 is blue: 51 /
  // 255 = 0.2.
  EXPECT_EQ(imagetest::LoadF(fp + 8), 0.2f);
}

TEST(BaseImageCircle, OutlinesAndDiscs) {
  struct Case {
    int radius;
    int fill;
    std::vector<std::string> map;
  };
  // The centre is (3, 3) in a 7 x 7 image, so radius 3 just touches columns and rows 0 and 6.
  const Case cases[] = {
      {0, 0, {".......", ".......", ".......", "...#...", ".......", ".......", "......."}},
      {0, 1, {".......", ".......", ".......", "...#...", ".......", ".......", "......."}},
      {1, 0, {".......", ".......", "...#...", "..#.#..", "...#...", ".......", "......."}},
      {2, 0, {".......", "..###..", ".#...#.", ".#...#.", ".#...#.", "..###..", "......."}},
      {2, 1, {".......", "..###..", ".#####.", ".#####.", ".#####.", "..###..", "......."}},
      {3, 1, {"..###..", ".#####.", "#######", "#######", "#######", ".#####.", "..###.."}},
      // A negative radius: the outline keeps its four axis points at that
      // distance, the disc has no span to draw.
      {-2, 0, {".......", "...#...", ".......", ".#...#.", ".......", "...#...", "......."}},
      {-2, 1, {".......", ".......", ".......", ".......", ".......", ".......", "......."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "radius " << c.radius << " fill " << c.fill);
    OwnedImage img;
    ASSERT_EQ(BaseImage_CreateXRGB8(7, 7, img.get()), 0);
    FillAll(img.image, 0);
    // Taken after the image is created, so that the image's own allocation is not counted as a
    // leak of the drawing call.
    const int before = GetMemAllocCount();
    EXPECT_EQ(BaseImage_DrawCircle(img.get(), 3, 3, c.radius, 0, 0, 255, 0, c.fill), 0);
    EXPECT_EQ(GetMemAllocCount(), before);  // the row table is freed
    EXPECT_EQ(Map(img.image, 0xFF0000FFu), c.map);
  }

  // Points and spans outside the image are skipped; palettised images get
  // the nearest palette colour.
  OwnedImage pal;
  ASSERT_EQ(BaseImage_CreatePal8(3, 3, pal.get(), 0), 0);
  std::memset(pal->Pixels, 0, static_cast<std::size_t>(pal->Pitch) * 3);
  // The lower right quarter of the radius 2 disc is all that falls inside: rows 0 and 1 reach x =
  // 2, row 2 only x = 1. Index 7 is the entry that decodes to pure red.
  EXPECT_EQ(BaseImage_DrawCircle(pal.get(), 0, 0, 2, 255, 0, 0, 0, 1), 0);
  EXPECT_EQ(Map(pal.image, 7), (std::vector<std::string>{"###", "###", "##."}));
  // An outline whose points all lie outside changes nothing.
  EXPECT_EQ(BaseImage_DrawCircle(pal.get(), -1, -1, 1, 0, 255, 0, 0, 0), 0);
  // That outline has the points (-1, -2), (-2, -1), (0, -1) and (-1, 0). Each has a negative
  // coordinate, so none is drawn.
  EXPECT_EQ(Map(pal.image, 7), (std::vector<std::string>{"###", "###", "##."}));
  EXPECT_EQ(Px(pal.image, 2, 2), 0u);
  // Centres at the ends of the int range, whose sums with the radius pass
  // them: nothing of those circles lies in the image.
  const std::pair<int, int> farCentres[] = {{INT_MAX - 2, 1}, {1, INT_MAX - 2}, {INT_MIN + 2, 1}, {1, INT_MIN + 2}};
  // INT_MAX - 2 plus radius 4 is two past the top of the range. A wrapped sum could make a span
  // seem to cross the image, so both the outline and the disc are tried.
  for (const int fill : {0, 1}) {
    for (const auto& [x, y] : farCentres) {
      EXPECT_EQ(BaseImage_DrawCircle(pal.get(), x, y, 4, 0, 255, 0, 0, fill), 0) << x << "," << y << " " << fill;
    }
  }
  EXPECT_EQ(Map(pal.image, 7), (std::vector<std::string>{"###", "###", "##."}));
  // Map shows any index other than 7 as '.', so it cannot tell an untouched pixel from a green
  // one. This checks that the last pixel still holds 0.
  EXPECT_EQ(Px(pal.image, 2, 2), 0u);
}

TEST(BaseImagePixel, GetAndSetByFormat) {
  OwnedImage rgb565;
  const ColorData format565 = imagetest::FromMasks(16, 0xF800, 0x07E0, 0x1F, 0);
  ASSERT_EQ(BaseImage_CreateFromColorData(2, 2, rgb565.get(), &format565), 0);
  // Channels are cut to their field widths: 255 >> 3 = 31, 130 >> 2 = 32 and 8 >> 3 = 1.
  EXPECT_EQ(BaseImage_SetPixel(rgb565.get(), 1, 1, 255, 130, 8, 0), 0);
  EXPECT_EQ(Px(rgb565.image, 1, 1), (31u << 11) | (32u << 5) | 1u);
  int r = -1, g = -1, b = -1, a = -1;
  EXPECT_EQ(BaseImage_GetPixel(rgb565.get(), 1, 1, &r, &g, &b, &a), 0);
  EXPECT_EQ(r, 255);
  // GetPixel scales a field to the full byte range: 32 * 255 / 63 is 129 rounded down, and 31
  // becomes 255. The 130 that was set does not come back. Alpha, which has no bits here, is
  // written as 0.
  EXPECT_EQ(g, 129);
  EXPECT_EQ(b, 8);
  EXPECT_EQ(a, 0);
  // GetPixelARGB only shifts the fields up, so the same pixel reads differently from GetPixel: 31
  // << 3 = 0xF8, 32 << 2 = 0x80 and 1 << 3 = 0x08.
  EXPECT_EQ(BaseImage_GetPixelARGB(rgb565.get(), 1, 1), 0x00F88008u);

  // The first coordinate outside on either side of a 2 x 2 image.
  for (int xy : {-1, 2}) {
    EXPECT_EQ(BaseImage_GetPixel(rgb565.get(), xy, 0, &r, nullptr, nullptr, nullptr), -1);
    EXPECT_EQ(BaseImage_SetPixel(rgb565.get(), 0, xy, 1, 2, 3, 4), -1);
  }

  OwnedImage pal;
  ASSERT_EQ(BaseImage_CreatePal8(1, 1, pal.get(), 1), 0);
  EXPECT_EQ(BaseImage_SetPixel(pal.get(), 0, 0, 250, 0, 0, 0), 0);
  EXPECT_EQ(Px(pal.image, 0, 0), 7u);
  EXPECT_EQ(BaseImage_GetPixel(pal.get(), 0, 0, &r, &g, &b, &a), 0);
  // The value read is that of the palette entry chosen, not the 250 that was set.
  EXPECT_EQ(r, 255);
  EXPECT_EQ(a, 255);

  const ColorData a1555 = imagetest::FromMasks(16, 0x7C00, 0x03E0, 0x001F, 0x8000);
  OwnedImage alpha16;
  ASSERT_EQ(BaseImage_CreateFromColorData(1, 1, alpha16.get(), &a1555), 0);
  SetPx(alpha16.image, 0, 0, 0xFFFF);
  // With every bit set, the one alpha bit moves to the top of its byte, 0x80, and each five-bit
  // field gives 0xF8. Nothing fills the low bits, so full alpha does not read as 0xFF.
  EXPECT_EQ(BaseImage_GetPixelARGB(alpha16.get(), 0, 0), 0x80F8F8F8u);

  // With zero width and height no coordinate is valid. The return value is a colour, so this case
  // gives 0 and not -1.
  BASEIMAGE empty{};
  EXPECT_EQ(BaseImage_GetPixelARGB(&empty, 0, 0), 0u);
}

TEST(BaseImagePixel, FloatChannelsClampWhenReadAsBytes) {
  OwnedImage f;
  ASSERT_EQ(BaseImage_CreateARGBF32(2, 1, f.get()), 0);
  EXPECT_EQ(BaseImage_SetPixel(f.get(), 1, 0, 255, 51, 0, 102), 0);
  // Pixels are 16 bytes, so pixel 1 starts at offset 16, with green at 20 and alpha at 28: 102 /
  // 255 = 0.4.
  auto* p = static_cast<std::uint8_t*>(f->Pixels);
  EXPECT_EQ(imagetest::LoadF(p + 16), 1.0f);
  EXPECT_EQ(imagetest::LoadF(p + 20), 0.2f);
  EXPECT_EQ(imagetest::LoadF(p + 28), 0.4f);
  imagetest::StoreF(p, 1.5f);
  imagetest::StoreF(p + 4, -0.5f);
  imagetest::StoreF(p + 8, 0.5f);
  imagetest::StoreF(p + 12, 1000.0f);
  int r = -1, g = -1, b = -1, a = -1;
  EXPECT_EQ(BaseImage_GetPixel(f.get(), 0, 0, &r, &g, &b, &a), 0);
  EXPECT_EQ(r, 255);
  EXPECT_EQ(g, 0);
  // 0.5 * 255 = 127.5 is cut to 127, not rounded up.
  EXPECT_EQ(b, 127);
  EXPECT_EQ(a, 255);

  // Half floats: only the channels present are written and read.
  OwnedImage h;
  const ColorData half2 = imagetest::Channels(2, 16, 1);
  ASSERT_EQ(BaseImage_CreateFromColorData(1, 1, h.get(), &half2), 0);
  EXPECT_EQ(BaseImage_SetPixel(h.get(), 0, 0, 255, 0, 9, 9), 0);
  // 0x3C00 is 1.0 as a half float. Red takes the low 16 bits and green the high ones; the 9s given
  // for blue and alpha have no place to go.
  EXPECT_EQ(Px(h.image, 0, 0), 0x00003C00u);
  // A marker value: GetPixel must leave the output of a channel the format lacks as it was. This
  // differs from the 5-6-5 case, where the missing alpha is written as 0.
  b = -7;
  EXPECT_EQ(BaseImage_GetPixel(h.get(), 0, 0, &r, &g, &b, nullptr), 0);
  EXPECT_EQ(r, 255);
  EXPECT_EQ(g, 0);
  EXPECT_EQ(b, -7);

  // Integer channels read back as bytes: 16-bit ones give their high byte.
  OwnedImage c16;
  const ColorData words2 = imagetest::Channels(2, 16, 0);
  ASSERT_EQ(BaseImage_CreateFromColorData(1, 1, c16.get(), &words2), 0);
  SetPx(c16.image, 0, 0, 0xABCD1234u);
  EXPECT_EQ(BaseImage_GetPixel(c16.get(), 0, 0, &r, &g, &b, nullptr), 0);
  EXPECT_EQ(r, 0x12);
  EXPECT_EQ(g, 0xAB);

  // 16-bit integer channels cannot be set.
  OwnedImage w;
  const ColorData words = imagetest::Channels(1, 16, 0);
  ASSERT_EQ(BaseImage_CreateFromColorData(1, 1, w.get(), &words), 0);
  // Reading this kind of channel works, as shown above, but writing it is refused with -1.
  EXPECT_EQ(BaseImage_SetPixel(w.get(), 0, 0, 1, 2, 3, 4), -1);
}

TEST(BaseImageFlip, RowsAndColumns) {
  OwnedImage img;
  ASSERT_EQ(BaseImage_CreateRGB24(3, 3, img.get()), 0);
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 3; ++x) SetPx(img.image, x, y, 0x100u * y + x);
  }
  // The two flips build on each other: after the vertical one row 0 holds the old row 2 and the
  // middle row stays. The horizontal one then completes a half turn, so (0, 0) holds the old (2,
  // 2), 0x202.
  EXPECT_EQ(BaseImage_FlipVertical(img.get()), 0);
  EXPECT_EQ(Px(img.image, 1, 0), 0x201u);
  EXPECT_EQ(Px(img.image, 1, 1), 0x101u);
  EXPECT_EQ(Px(img.image, 2, 2), 0x002u);
  EXPECT_EQ(BaseImage_FlipHorizontal(img.get()), 0);
  EXPECT_EQ(Px(img.image, 0, 0), 0x202u);
  EXPECT_EQ(Px(img.image, 1, 0), 0x201u);
  EXPECT_EQ(Px(img.image, 2, 2), 0x000u);

  // A wide 32-bit image, many rows.
  OwnedImage big;
  ASSERT_EQ(BaseImage_CreateARGB8(300, 5, big.get()), 0);
  for (int y = 0; y < 5; ++y) {
    // Columns stay below 1000, so each value names its pixel. After both flips (x, y) holds the
    // old (299 - x, 4 - y): (150, 2) gets 2 * 1000 + 149 = 2149.
    for (int x = 0; x < 300; ++x) SetPx(big.image, x, y, y * 1000u + x);
  }
  EXPECT_EQ(BaseImage_FlipVertical(big.get()), 0);
  EXPECT_EQ(BaseImage_FlipHorizontal(big.get()), 0);
  EXPECT_EQ(Px(big.image, 0, 0), 4299u);
  EXPECT_EQ(Px(big.image, 299, 4), 0u);
  EXPECT_EQ(Px(big.image, 150, 2), 2149u);

  BASEIMAGE zero{};
  // Gives the image a valid pixel format, so that the missing size and pixels are what is left to
  // refuse.
  ColorData_SetARGB8(&zero.ColorData);
  EXPECT_EQ(BaseImage_FlipHorizontal(&zero), -1);
  zero.ColorData.FormatCode = COLORDATA_FORMAT_DXT1;
  EXPECT_EQ(BaseImage_FlipVertical(&zero), -1);
}

TEST(BaseImageDerive, SharesPixelsWithinBounds) {
  OwnedImage img;
  ASSERT_EQ(BaseImage_CreateARGB8(5, 4, img.get()), 0);
  // A plain BASEIMAGE and not an OwnedImage: its pixels belong to img, which has to outlive it,
  // and must not be freed a second time.
  BASEIMAGE sub{};
  // The right and bottom corners are exclusive: columns 1 to 3 and rows 2 to 3 give 3 x 2. The
  // pitch stays that of the parent, since rows still lie that far apart. Pixel (2, 1) of the part
  // is therefore (3, 3) of the parent.
  ASSERT_EQ(BaseImage_Derive(img.get(), 1, 2, 4, 4, &sub), 0);
  EXPECT_EQ(sub.Width, 3);
  EXPECT_EQ(sub.Height, 2);
  EXPECT_EQ(sub.Pitch, img->Pitch);
  EXPECT_EQ(sub.Pixels, static_cast<std::uint8_t*>(img->Pixels) + 2 * img->Pitch + 4);
  EXPECT_EQ(BaseImage_SetPixel(&sub, 2, 1, 1, 2, 3, 4), 0);
  EXPECT_EQ(Px(img.image, 3, 3), 0x04010203u);

  struct Bad {
    int x1, y1, x2, y2;
  };
  // In order: a negative left, an empty width, a right edge past 5, an empty height and a bottom
  // edge past 4.
  for (const Bad& b : {Bad{-1, 0, 2, 2}, Bad{2, 0, 2, 2}, Bad{0, 0, 6, 2}, Bad{0, 3, 2, 3}, Bad{0, 0, 2, 5}}) {
    EXPECT_EQ(BaseImage_Derive(img.get(), b.x1, b.y1, b.x2, b.y2, &sub), -1);
  }
  // An image with several mip levels is refused even though the rectangle is valid; with the count
  // back at 1 the same call succeeds.
  img->MipCount = 5;
  EXPECT_EQ(BaseImage_Derive(img.get(), 0, 0, 1, 1, &sub), -1);
  img->MipCount = 1;
  EXPECT_EQ(BaseImage_Derive(img.get(), 0, 0, 1, 1, &sub), 0);
}

TEST(BaseImageHalfScale, AveragesPairsAndBlocks) {
  const ColorData xrgb = imagetest::FromMasks(32, 0xFF0000, 0xFF00, 0xFF, 0);
  const std::uint32_t block[4] = {0xFF0000FF, 0xFF0000FF, 0xFF0000FE, 0xFF000000};
  std::uint32_t out[4] = {0, 0, 0, 0};
  // The coordinates after the pitches are the destination corner (1, 1), the source corner (0, 0)
  // and the source size 2 x 2. At 8 bytes a row, destination (1, 1) is out[3].
  ASSERT_EQ(BaseImage_HalfScaleBlt(&xrgb, out, 8, block, 8, 1, 1, 0, 0, 2, 2), 0);
  EXPECT_EQ(out[3], 191u);  // 764 / 4, spare byte 0
  EXPECT_EQ(out[0], 0u);

  // An odd size other than 1 has no partner for its last column or row and is refused.
  EXPECT_EQ(BaseImage_HalfScaleBlt(&xrgb, out, 8, block, 8, 0, 0, 0, 0, 3, 2), -1);
  EXPECT_EQ(BaseImage_HalfScaleBlt(&xrgb, out, 8, block, 8, 0, 0, 0, 0, 2, 3), -1);

  // One column: vertical pairs; one row: horizontal pairs; 1 x 1: a copy.
  const ColorData rgb565 = imagetest::FromMasks(16, 0xF800, 0x07E0, 0x001F, 0);
  const std::uint16_t column[4] = {0xF800, 0x0800, 0x07E0, 0x0001};  // 1 wide, 4 high
  std::uint16_t out16[4] = {0, 0, 0, 0};
  ASSERT_EQ(BaseImage_HalfScaleBlt(&rgb565, out16, 2, column, 2, 0, 0, 0, 0, 1, 4), 0);
  // Each channel is averaged apart and rounded down: red (31 + 1) / 2 = 16. The second pair gives
  // green 63 / 2 = 31 and blue 1 / 2 = 0, so no bits carry from one field into the next.
  EXPECT_EQ(out16[0], 16u << 11);
  EXPECT_EQ(out16[1], (31u << 5) | 0u);
  ASSERT_EQ(BaseImage_HalfScaleBlt(&rgb565, out16, 8, column, 8, 0, 0, 0, 0, 4, 1), 0);
  EXPECT_EQ(out16[0], 16u << 11);
  EXPECT_EQ(out16[1], (31u << 5) | 0u);
  // Source x 2 goes to destination x 3, so column[2] must arrive unchanged in out16[3].
  ASSERT_EQ(BaseImage_HalfScaleBlt(&rgb565, out16, 8, column, 8, 3, 0, 2, 0, 1, 1), 0);
  EXPECT_EQ(out16[3], 0x07E0u);

  const ColorData rgb24 = imagetest::FromMasks(24, 0xFF0000, 0xFF00, 0xFF, 0);
  std::uint8_t small[12] = {};
  // A 24-bit format is accepted only where no averaging is needed: the 1 x 1 copy works, 2 x 2
  // returns -1.
  EXPECT_EQ(BaseImage_HalfScaleBlt(&rgb24, small, 6, small, 6, 0, 0, 0, 0, 1, 1), 0);
  EXPECT_EQ(BaseImage_HalfScaleBlt(&rgb24, small, 6, small, 6, 0, 0, 0, 0, 2, 2), -1);
}

TEST(BaseImagePalette, LargestIndexUsed) {
  OwnedImage img;
  ASSERT_EQ(BaseImage_CreatePal8(5, 3, img.get(), 0), 0);
  for (int y = 0; y < 3; ++y) {
    // Fifteen pixels run through 0 to 7, so the largest index is 7. Rows are 5 pixels wide, which
    // puts byte 6 in the padding of row 0.
    for (int x = 0; x < 5; ++x) SetPx(img.image, x, y, (x + y * 5) % 8);
  }
  // Padding bytes of a row do not count.
  static_cast<std::uint8_t*>(img->Pixels)[6] = 250;
  EXPECT_EQ(BaseImage_GetMaxPaletteIndex(img.get()), 7);
  SetPx(img.image, 1, 0, 255);
  EXPECT_EQ(BaseImage_GetMaxPaletteIndex(img.get()), 255);

  OwnedImage argb;
  ASSERT_EQ(BaseImage_CreateARGB8(1, 1, argb.get()), 0);
  // An image without a palette gives -1, which no index can equal.
  EXPECT_EQ(BaseImage_GetMaxPaletteIndex(argb.get()), -1);
}

}  // namespace
