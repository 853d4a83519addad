// DIB sections and regions held in memory: every bitmap layout drawn into a
// section (hand-worked pixels, both row orders), run-length bitmaps, the
// section's own colour table kept, reading rows back, object bookkeeping and
// region arithmetic.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Graphics/GdiObjects.h"
#include "standin/gdi32.h"

namespace {

using namespace standin;

struct Rgb {
  int r, g, b;
  bool operator==(const Rgb&) const = default;
};

// A header followed by room for 256 colours (or three masks).
struct Info {
  BITMAPINFOHEADER header{};
  RGBQUAD colors[256]{};
  const BITMAPINFO* Get() const { return reinterpret_cast<const BITMAPINFO*>(this); }
};

Info MakeInfo(int width, int height, int bits, DWORD compression) {
  Info info;
  info.header = BITMAPINFOHEADER{sizeof(BITMAPINFOHEADER), width, height, 1, static_cast<WORD>(bits), compression,
                                 0, 0, 0, 0, 0};
  // Palette: 0 black, 1 red, 2 green, 3 blue (stored blue, green, red).
  info.colors[1] = RGBQUAD{0, 0, 255, 0};
  info.colors[2] = RGBQUAD{0, 255, 0, 0};
  info.colors[3] = RGBQUAD{255, 0, 0, 0};
  return info;
}

// Rows given top first, unpadded; laid out with 4-byte strides in the
// header's row order.
std::vector<std::uint8_t> LayRows(const std::vector<std::vector<std::uint8_t>>& topFirst, int width, int bits,
                                  bool topDown) {
  const std::size_t stride = (static_cast<std::size_t>(width) * bits + 31) / 32 * 4;
  std::vector<std::uint8_t> out(stride * topFirst.size(), 0);
  for (std::size_t y = 0; y < topFirst.size(); ++y) {
    const std::size_t stored = topDown ? y : topFirst.size() - 1 - y;
    std::memcpy(out.data() + stored * stride, topFirst[y].data(), topFirst[y].size());
  }
  return out;
}

class GdiObjects : public ::testing::Test {
 protected:
  void SetUp() override { gdi::ResetGdiObjects(); }
  void TearDown() override { gdi::ResetGdiObjects(); }

  // Draws the bitmap into a new 24-bit top-down section and reads its pixels.
  static std::vector<Rgb> DrawInto24(const Info& info, const void* bits) {
    const int width = info.header.biWidth;
    const int height = info.header.biHeight < 0 ? -info.header.biHeight : info.header.biHeight;
    Info target = MakeInfo(width, -height, 24, BI_RGB);
    void* sectionBits = nullptr;
    const HBITMAP section = CreateDIBSection(nullptr, target.Get(), DIB_RGB_COLORS, &sectionBits, nullptr, 0);
    EXPECT_NE(section, nullptr);
    const HDC dc = CreateCompatibleDC(nullptr);
    const HGDIOBJ old = SelectObject(dc, section);
    EXPECT_NE(old, nullptr);
    EXPECT_EQ(SetDIBitsToDevice(dc, 0, 0, width, height, 0, 0, 0, height, bits, info.Get(), DIB_RGB_COLORS), height);
    SelectObject(dc, old);
    DeleteDC(dc);
    std::vector<Rgb> out;
    const std::size_t stride = (static_cast<std::size_t>(width) * 3 + 3) / 4 * 4;
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        const auto* p = static_cast<const std::uint8_t*>(sectionBits) + y * stride + x * 3;
        out.push_back({p[2], p[1], p[0]});
      }
    EXPECT_TRUE(DeleteObject(section));
    return out;
  }
};

struct LayoutCase {
  const char* name;
  int bits;
  DWORD compression;
  DWORD masks[3];
  std::vector<std::vector<std::uint8_t>> rows;  // 2 x 2, top row first, unpadded
  std::vector<Rgb> expected;                    // top-left, top-right, bottom-left, bottom-right
};

TEST_F(GdiObjects, EveryLayoutDrawsIntoASectionInBothRowOrders) {
  const Rgb red{255, 0, 0}, green{0, 255, 0}, blue{0, 0, 255}, black{0, 0, 0};
  const std::vector<LayoutCase> cases = {
      {"1 bit", 1, BI_RGB, {}, {{0x80}, {0x40}}, {red, black, black, red}},
      {"4 bits", 4, BI_RGB, {}, {{0x12}, {0x30}}, {red, green, blue, black}},
      {"8 bits", 8, BI_RGB, {}, {{1, 2}, {3, 0}}, {red, green, blue, black}},
      // X1R5G5B5: the channel 16 widens to 16 * 255 / 31 = 131, as a DIB
      // drawn straight into a window does.
      {"16 bits 555", 16, BI_RGB, {}, {{0x00, 0x7C, 0xE0, 0x03}, {0x1F, 0x00, 0x10, 0x42}},
       {red, green, blue, {131, 131, 131}}},
      // R5G6B5 through masks: 0x0841 holds 1, 2 and 1, each widening to 8.
      {"16 bits 565", 16, BI_BITFIELDS, {0xF800, 0x07E0, 0x001F},
       {{0x00, 0xF8, 0xE0, 0x07}, {0x1F, 0x00, 0x41, 0x08}}, {red, green, blue, {8, 8, 8}}},
      {"24 bits", 24, BI_RGB, {}, {{30, 20, 10, 3, 2, 1}, {0, 0, 255, 255, 255, 255}},
       {{10, 20, 30}, {1, 2, 3}, red, {255, 255, 255}}},
      {"32 bits", 32, BI_RGB, {}, {{30, 20, 10, 99, 3, 2, 1, 99}, {0, 0, 255, 0, 255, 0, 0, 0}},
       {{10, 20, 30}, {1, 2, 3}, red, blue}},
      {"32 bits masks", 32, BI_BITFIELDS, {0x000000FF, 0x0000FF00, 0x00FF0000},
       {{30, 20, 10, 0, 3, 2, 1, 0}, {0, 0, 255, 0, 255, 0, 0, 0}}, {{30, 20, 10}, {3, 2, 1}, blue, red}},
  };
  for (const LayoutCase& c : cases) {
    for (bool topDown : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (topDown ? " top-down" : " bottom-up"));
      Info info = MakeInfo(2, topDown ? -2 : 2, c.bits, c.compression);
      if (c.compression == BI_BITFIELDS) std::memcpy(info.colors, c.masks, sizeof c.masks);
      const std::vector<std::uint8_t> bits = LayRows(c.rows, 2, c.bits, topDown);
      EXPECT_EQ(DrawInto24(info, bits.data()), c.expected);
    }
  }
}

TEST_F(GdiObjects, RunLengthBitmapsDecodeWithinTheirSize) {
  // 4 x 2, bottom row first: 3 x green, 1 x blue, end of line; absolute run
  // 1 0 2 3, end of bitmap.
  const std::vector<std::uint8_t> rle8 = {3, 2, 1, 3, 0, 0, 0, 4, 1, 0, 2, 3, 0, 1};
  Info info = MakeInfo(4, 2, 8, BI_RLE8);
  info.header.biSizeImage = static_cast<DWORD>(rle8.size());
  const Rgb red{255, 0, 0}, green{0, 255, 0}, blue{0, 0, 255}, black{0, 0, 0};
  EXPECT_EQ(DrawInto24(info, rle8.data()), (std::vector<Rgb>{red, black, green, blue, green, green, green, blue}));

  // RLE4: runs alternate the two nibbles. One row of 3 pixels: 1 2 1.
  const std::vector<std::uint8_t> rle4 = {3, 0x12, 0, 1};
  Info info4 = MakeInfo(3, 1, 4, BI_RLE4);
  info4.header.biSizeImage = static_cast<DWORD>(rle4.size());
  EXPECT_EQ(DrawInto24(info4, rle4.data()), (std::vector<Rgb>{red, green, red}));

  // A run cut off by the size stops the decoding; what was not reached stays index 0.
  Info cut = MakeInfo(4, 1, 8, BI_RLE8);
  cut.header.biSizeImage = 2;
  const std::vector<std::uint8_t> truncated = {2, 1, 0, 4, 1, 1, 1, 1};
  EXPECT_EQ(DrawInto24(cut, truncated.data()), (std::vector<Rgb>{red, red, black, black}));
}

TEST_F(GdiObjects, AnEightBitSectionKeepsIndicesOfTheSamePalette) {
  // Indices 0 and 4 are both black: a colour search would turn 4 into 0.
  Info info = MakeInfo(4, -1, 8, BI_RGB);
  void* bits = nullptr;
  const HBITMAP section = CreateDIBSection(nullptr, info.Get(), DIB_RGB_COLORS, &bits, nullptr, 0);
  ASSERT_NE(section, nullptr);
  const HDC dc = CreateCompatibleDC(nullptr);
  SelectObject(dc, section);
  const std::uint8_t row[4] = {4, 1, 0, 3};
  Info bottomUp = MakeInfo(4, 1, 8, BI_RGB);
  EXPECT_EQ(SetDIBitsToDevice(dc, 0, 0, 4, 1, 0, 0, 0, 1, row, bottomUp.Get(), DIB_RGB_COLORS), 1);
  EXPECT_EQ(std::memcmp(bits, row, 4), 0);

  DIBSECTION ds{};
  ASSERT_EQ(GetObjectA(section, sizeof ds, &ds), static_cast<int>(sizeof ds));
  EXPECT_EQ(ds.dsBm.bmWidth, 4);
  EXPECT_EQ(ds.dsBm.bmWidthBytes, 4);
  EXPECT_EQ(ds.dsBm.bmBitsPixel, 8);
  EXPECT_EQ(ds.dsBm.bmBits, bits);
  EXPECT_EQ(ds.dsBmih.biHeight, -1);
  gdi::SectionView view;
  ASSERT_TRUE(gdi::ViewSection(section, &view));
  EXPECT_EQ(view.colorCount, 256);
  EXPECT_EQ(view.colors[1].rgbRed, 255);

  // Selected into a device context, the section cannot be deleted.
  EXPECT_FALSE(DeleteObject(section));
  DeleteDC(dc);
  EXPECT_TRUE(DeleteObject(section));
  EXPECT_FALSE(DeleteObject(section));
}

TEST_F(GdiObjects, RowsReadBackInAnotherLayout) {
  Info info = MakeInfo(3, -2, 24, BI_RGB);
  void* bits = nullptr;
  const HBITMAP section = CreateDIBSection(nullptr, info.Get(), DIB_RGB_COLORS, &bits, nullptr, 0);
  ASSERT_NE(section, nullptr);
  const std::vector<std::uint8_t> rows = LayRows({{1, 2, 3, 4, 5, 6, 7, 8, 9}, {10, 11, 12, 13, 14, 15, 16, 17, 18}},
                                                 3, 24, true);
  EXPECT_EQ(SetDIBits(nullptr, section, 0, 2, rows.data(), info.Get(), DIB_RGB_COLORS), 2);
  EXPECT_EQ(std::memcmp(bits, rows.data(), rows.size()), 0);

  Info query{};
  query.header.biSize = sizeof(BITMAPINFOHEADER);
  EXPECT_EQ(GetDIBits(nullptr, section, 0, 0, nullptr, reinterpret_cast<BITMAPINFO*>(&query), DIB_RGB_COLORS), 1);
  EXPECT_EQ(query.header.biWidth, 3);
  EXPECT_EQ(query.header.biHeight, -2);
  EXPECT_EQ(query.header.biBitCount, 24);
  EXPECT_EQ(query.header.biSizeImage, 24u);

  // As 32-bit bottom-up rows: the bottom row comes first, the fourth byte 0.
  Info asked = MakeInfo(3, 2, 32, BI_RGB);
  std::vector<std::uint8_t> out(24, 0xEE);
  EXPECT_EQ(GetDIBits(nullptr, section, 0, 2, out.data(), reinterpret_cast<BITMAPINFO*>(&asked), DIB_RGB_COLORS), 2);
  EXPECT_EQ(out, (std::vector<std::uint8_t>{10, 11, 12, 0, 13, 14, 15, 0, 16, 17, 18, 0, 1, 2, 3, 0, 4, 5, 6, 0, 7, 8,
                                            9, 0}));
}

TEST_F(GdiObjects, SectionsRefuseImpossibleHeaders) {
  struct Bad {
    const char* name;
    int width, height, bits;
    DWORD compression;
  };
  for (const Bad& b : {Bad{"no width", 0, 4, 24, BI_RGB}, Bad{"no height", 4, 0, 24, BI_RGB},
                       Bad{"odd depth", 4, 4, 12, BI_RGB}, Bad{"run-length", 4, 4, 8, BI_RLE8},
                       Bad{"too wide", 40000, 1, 8, BI_RGB}, Bad{"too large", 32768, 32768, 32, BI_RGB}}) {
    SCOPED_TRACE(b.name);
    Info info = MakeInfo(b.width, b.height, b.bits, b.compression);
    int dummy = 0;
    void* bits = &dummy;
    EXPECT_EQ(CreateDIBSection(nullptr, info.Get(), DIB_RGB_COLORS, &bits, nullptr, 0), nullptr);
    EXPECT_EQ(bits, nullptr);
  }
}

TEST_F(GdiObjects, RegionsCombineIntoBandsOfSpans) {
  const HRGN a = CreateRectRgn(0, 0, 4, 4);
  const HRGN b = CreateRectRgn(2, 2, 6, 6);
  const HRGN result = CreateRectRgn(0, 0, 0, 0);
  struct Case {
    int mode;
    int kind;
    std::vector<RECT> rects;
  };
  const std::vector<Case> cases = {
      {RGN_OR, COMPLEXREGION, {{0, 0, 4, 2}, {0, 2, 6, 4}, {2, 4, 6, 6}}},
      {RGN_AND, SIMPLEREGION, {{2, 2, 4, 4}}},
      {RGN_DIFF, COMPLEXREGION, {{0, 0, 4, 2}, {0, 2, 2, 4}}},
      {RGN_XOR, COMPLEXREGION, {{0, 0, 4, 2}, {0, 2, 2, 4}, {4, 2, 6, 4}, {2, 4, 6, 6}}},
      {RGN_COPY, SIMPLEREGION, {{0, 0, 4, 4}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    EXPECT_EQ(CombineRgn(result, a, b, c.mode), c.kind);
    const std::vector<RECT> rects = gdi::RegionRects(result);
    ASSERT_EQ(rects.size(), c.rects.size());
    for (std::size_t i = 0; i < rects.size(); ++i) {
      EXPECT_EQ(rects[i].left, c.rects[i].left);
      EXPECT_EQ(rects[i].top, c.rects[i].top);
      EXPECT_EQ(rects[i].right, c.rects[i].right);
      EXPECT_EQ(rects[i].bottom, c.rects[i].bottom);
    }
  }
  // A region less itself is empty; rows joined again make one rectangle.
  EXPECT_EQ(CombineRgn(result, a, a, RGN_XOR), NULLREGION);
  RECT box{1, 1, 1, 1};
  EXPECT_EQ(GetRgnBox(result, &box), NULLREGION);
  EXPECT_EQ(box.right, 0);
  const HRGN row0 = CreateRectRgn(1, 0, 3, 1);
  const HRGN row1 = CreateRectRgn(1, 1, 3, 2);
  EXPECT_EQ(CombineRgn(result, row0, row1, RGN_OR), SIMPLEREGION);
  EXPECT_EQ(GetRgnBox(result, &box), SIMPLEREGION);
  EXPECT_EQ(box.left, 1);
  EXPECT_EQ(box.bottom, 2);
  EXPECT_TRUE(PtInRegion(result, 2, 1));
  EXPECT_FALSE(PtInRegion(result, 3, 1));
  EXPECT_EQ(CombineRgn(result, a, nullptr, RGN_OR), ERROR);
  EXPECT_EQ(CombineRgn(result, a, b, 9), ERROR);
  // A region held by a window cannot be deleted.
  gdi::SetRegionHeld(a, true);
  EXPECT_FALSE(DeleteObject(a));
  gdi::SetRegionHeld(a, false);
  EXPECT_TRUE(DeleteObject(a));
}

}  // namespace
