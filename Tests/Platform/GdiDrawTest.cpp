// GDI drawing into DIB sections and window framebuffers: brushes, filled
// rectangles, outlined rectangles, copies between surfaces and text output
// in every depth drawn to, the palette-index sections of the library's
// text-output fonts, and window device contexts (their state, and the frame
// the host gets when painting ends).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Graphics/GdiObjects.h"
#include "Support/HeadlessHost.h"
#include "Window/WindowManager.h"
#include "standin/gdi32.h"
#include "standin/user32.h"

namespace {

using namespace standin;

const WCHAR* W(const char16_t* text) { return reinterpret_cast<const WCHAR*>(text); }

// A header with room for 256 colour entries, or 256 palette indices.
struct Info {
  BITMAPINFOHEADER header{};
  RGBQUAD colors[256]{};
  const BITMAPINFO* Get() const { return reinterpret_cast<const BITMAPINFO*>(this); }
};

// A section selected into its own memory DC; pixels are read back as
// 0x00RRGGBB from the bytes the way the DIB layout lays them out.
struct Section {
  HDC dc = nullptr;
  HBITMAP bitmap = nullptr;
  HGDIOBJ previous = nullptr;
  std::uint8_t* bits = nullptr;
  int width = 0, height = 0, bpp = 0;
  bool topDown = true;
  Info info;

  Section(int w, int h, int bitCount, bool top = true, const std::vector<RGBQUAD>& table = {}) {
    width = w;
    height = h;
    bpp = bitCount;
    topDown = top;
    info.header = BITMAPINFOHEADER{
        sizeof(BITMAPINFOHEADER),        w, top ? -h : h, 1, static_cast<WORD>(bitCount), BI_RGB, 0, 0, 0, 0,
        static_cast<DWORD>(table.size())};
    for (std::size_t i = 0; i < table.size(); ++i) info.colors[i] = table[i];
    void* memory = nullptr;
    bitmap = CreateDIBSection(nullptr, info.Get(), DIB_RGB_COLORS, &memory, nullptr, 0);
    bits = static_cast<std::uint8_t*>(memory);
    dc = CreateCompatibleDC(nullptr);
    previous = SelectObject(dc, bitmap);
  }
  ~Section() {
    SelectObject(dc, previous);
    DeleteDC(dc);
    DeleteObject(bitmap);
  }
  int Stride() const { return (width * bpp + 31) / 32 * 4; }
  const std::uint8_t* Row(int y) const { return bits + (topDown ? y : height - 1 - y) * Stride(); }
  int Index(int x, int y) const { return Row(y)[x]; }
  std::uint32_t Pixel(int x, int y) const {
    const std::uint8_t* p = Row(y);
    if (bpp == 8) {
      const RGBQUAD& q = info.colors[p[x]];
      return static_cast<std::uint32_t>(q.rgbRed << 16 | q.rgbGreen << 8 | q.rgbBlue);
    }
    p += x * (bpp / 8);
    return static_cast<std::uint32_t>(p[2] << 16 | p[1] << 8 | p[0]);
  }
};

// Black, white, red, dark red, as the table stores them (blue, green, red).
const std::vector<RGBQUAD> kTable = {{0, 0, 0, 0}, {255, 255, 255, 0}, {0, 0, 255, 0}, {0, 0, 128, 0}};

// Ink: a pixel clearly darker than the light backgrounds drawn under it.
bool Ink(std::uint32_t rgb) { return (rgb >> 16 & 0xFF) < 0x80 && (rgb >> 8 & 0xFF) < 0x80 && (rgb & 0xFF) < 0x80; }

class GdiDraw : public ::testing::Test {
 protected:
  void SetUp() override { gdi::ResetGdiObjects(); }
  void TearDown() override { gdi::ResetGdiObjects(); }
};

// One table over the depths drawn to: the brush's colour lands as such in
// 24 and 32 bits and as the nearest table entry in 8 bits (150, 0, 0 is
// 22 from dark red and 105 from red). Right and bottom edges stay out.
TEST_F(GdiDraw, FillRectAndRectangleDrawInEveryDepth) {
  struct Case {
    int bpp;
    bool topDown;
    std::uint32_t brush;  // as read back
  };
  for (const Case& c :
       {Case{8, true, 0x800000}, Case{24, true, 0x960000}, Case{24, false, 0x960000}, Case{32, false, 0x960000}}) {
    SCOPED_TRACE(testing::Message() << c.bpp << (c.topDown ? " top-down" : " bottom-up"));
    Section s(6, 5, c.bpp, c.topDown, c.bpp == 8 ? kTable : std::vector<RGBQUAD>{});
    const HBRUSH red = CreateSolidBrush(RGB(150, 0, 0));
    ASSERT_NE(red, nullptr);
    const RECT all{0, 0, 6, 5};
    EXPECT_EQ(FillRect(s.dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH))), 1);
    const RECT part{1, 1, 3, 3};
    EXPECT_EQ(FillRect(s.dc, &part, red), 1);
    EXPECT_EQ(s.Pixel(1, 1), c.brush);
    EXPECT_EQ(s.Pixel(2, 2), c.brush);
    EXPECT_EQ(s.Pixel(3, 2), 0xFFFFFFu);
    EXPECT_EQ(s.Pixel(2, 3), 0xFFFFFFu);
    EXPECT_EQ(s.Pixel(0, 0), 0xFFFFFFu);

    // Rectangle: the black pen round the edge, the brush inside; corners
    // given the wrong way round are put right.
    SelectObject(s.dc, red);
    EXPECT_EQ(SelectObject(s.dc, GetStockObject(BLACK_PEN)), GetStockObject(BLACK_PEN));
    EXPECT_EQ(Rectangle(s.dc, 6, 5, 1, 0), TRUE);
    for (int x = 1; x < 6; ++x) {
      EXPECT_EQ(s.Pixel(x, 0), 0u) << x;
      EXPECT_EQ(s.Pixel(x, 4), 0u) << x;
    }
    for (int y = 0; y < 5; ++y) {
      EXPECT_EQ(s.Pixel(1, y), 0u) << y;
      EXPECT_EQ(s.Pixel(5, y), 0u) << y;
      EXPECT_EQ(s.Pixel(0, y), 0xFFFFFFu) << y;
    }
    EXPECT_EQ(s.Pixel(2, 1), c.brush);
    EXPECT_EQ(s.Pixel(4, 3), c.brush);
    // A hollow brush leaves the inside as it was.
    SelectObject(s.dc, GetStockObject(NULL_BRUSH));
    FillRect(s.dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    EXPECT_EQ(Rectangle(s.dc, 0, 0, 6, 5), TRUE);
    EXPECT_EQ(s.Pixel(2, 2), 0xFFFFFFu);
    EXPECT_EQ(s.Pixel(0, 2), 0u);
    SelectObject(s.dc, GetStockObject(WHITE_BRUSH));
    EXPECT_EQ(DeleteObject(red), TRUE);
  }
}

TEST_F(GdiDraw, BrushesAreCheckedObjects) {
  const HBRUSH brush = CreateSolidBrush(RGB(1, 2, 3));
  ASSERT_NE(brush, nullptr);
  Section s(2, 2, 32);
  const RECT r{0, 0, 2, 2};
  EXPECT_EQ(FillRect(s.dc, &r, brush), 1);
  EXPECT_EQ(s.Pixel(1, 1), 0x010203u);
  EXPECT_EQ(DeleteObject(brush), TRUE);
  // A deleted brush, a null one and a stranger draw nothing.
  int stranger = 0;
  for (HBRUSH bad : {brush, static_cast<HBRUSH>(nullptr), reinterpret_cast<HBRUSH>(&stranger)}) {
    EXPECT_EQ(FillRect(s.dc, &r, bad), 0);
    EXPECT_EQ(SelectObject(s.dc, bad), nullptr);
  }
  EXPECT_EQ(DeleteObject(brush), FALSE);
  // Stock brushes are never deleted; a DC without a surface draws nothing.
  EXPECT_EQ(DeleteObject(GetStockObject(BLACK_BRUSH)), TRUE);
  const HDC bare = CreateCompatibleDC(nullptr);
  EXPECT_EQ(FillRect(bare, &r, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH))), 0);
  DeleteDC(bare);
}

// SRCCOPY cuts the rectangle to the source; a part of it before the
// source's origin lands where it would have.
TEST_F(GdiDraw, BitBltCopiesBetweenDepths) {
  Section source(3, 2, 32, false);
  const std::uint32_t pattern[6] = {0xFF0000, 0x800000, 0xFFFFFF, 0x000000, 0x123456, 0xFF0000};
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) {
      const HBRUSH b = CreateSolidBrush(static_cast<COLORREF>(
          (pattern[y * 3 + x] >> 16) | (pattern[y * 3 + x] & 0xFF00) | (pattern[y * 3 + x] & 0xFF) << 16));
      const RECT r{x, y, x + 1, y + 1};
      FillRect(source.dc, &r, b);
      DeleteObject(b);
    }
  Section wide(4, 3, 24);
  EXPECT_EQ(BitBlt(wide.dc, 1, 1, 3, 2, source.dc, 0, 0, SRCCOPY), TRUE);
  EXPECT_EQ(wide.Pixel(1, 1), 0xFF0000u);
  EXPECT_EQ(wide.Pixel(3, 1), 0xFFFFFFu);
  EXPECT_EQ(wide.Pixel(2, 2), 0x123456u);
  EXPECT_EQ(wide.Pixel(0, 1), 0u);

  // Into 8 bits by the nearest entry; from source (-1, 1) the copy starts
  // one column in.
  Section indexed(3, 1, 8, true, kTable);
  EXPECT_EQ(BitBlt(indexed.dc, 0, 0, 3, 1, source.dc, -1, 1, SRCCOPY), TRUE);
  EXPECT_EQ(indexed.Index(0, 0), 0);  // not reached
  EXPECT_EQ(indexed.Index(1, 0), 0);  // black
  EXPECT_EQ(indexed.Index(2, 0), 0);  // 0x123456 is nearest black
  EXPECT_EQ(BitBlt(indexed.dc, 0, 0, 2, 1, source.dc, 0, 0, SRCCOPY), TRUE);
  EXPECT_EQ(indexed.Index(0, 0), 2);  // red
  EXPECT_EQ(indexed.Index(1, 0), 3);  // dark red
  EXPECT_EQ(BitBlt(indexed.dc, 0, 0, 2, 1, source.dc, 0, 0, 0x00EE0086), FALSE);
}

// Text in the text colour over the background colour across the cell
// (OPAQUE) or over what is there (TRANSPARENT), in every depth.
TEST_F(GdiDraw, TextOutBlendsTheGlyphsInTheTextColour) {
  for (int bpp : {8, 24, 32}) {
    SCOPED_TRACE(bpp);
    std::vector<RGBQUAD> grey(256);
    for (int i = 0; i < 256; ++i) grey[i] = RGBQUAD{BYTE(i), BYTE(i), BYTE(i), 0};
    Section s(40, 24, bpp, true, bpp == 8 ? grey : std::vector<RGBQUAD>{});
    const HFONT font = CreateFontW(20, 0, 0, 0, FW_NORMAL, 0, 0, 0, ANSI_CHARSET, 0, 0, 0, 0, W(u"Arial"));
    ASSERT_NE(font, nullptr);
    const HGDIOBJ previousFont = SelectObject(s.dc, font);
    const RECT all{0, 0, 40, 24};
    FillRect(s.dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    SetTextColor(s.dc, RGB(0, 0, 0));
    SetBkColor(s.dc, RGB(128, 128, 128));
    EXPECT_EQ(SetBkMode(s.dc, OPAQUE), OPAQUE);
    SIZE size{};
    ASSERT_EQ(GetTextExtentPoint32W(s.dc, W(u"H"), 1, &size), TRUE);
    EXPECT_EQ(TextOutW(s.dc, 2, 1, W(u"H"), 1), TRUE);
    int ink = 0, background = 0;
    for (int y = 1; y < 1 + size.cy; ++y)
      for (int x = 2; x < 2 + size.cx; ++x) {
        const std::uint32_t p = s.Pixel(x, y);
        ink += p == 0 ? 1 : 0;
        background += p == 0x808080 ? 1 : 0;
      }
    // The H's two stems are solid ink; the rest of the cell is the background.
    EXPECT_GT(ink, 2 * (size.cy / 2));
    EXPECT_GT(background, size.cx * size.cy / 3);
    EXPECT_EQ(s.Pixel(1, 5), 0xFFFFFFu);
    EXPECT_EQ(s.Pixel(2 + size.cx, 5), 0xFFFFFFu);
    EXPECT_EQ(s.Pixel(5, 1 + size.cy), 0xFFFFFFu);

    // TRANSPARENT: no background, white text over the drawn H's stem.
    FillRect(s.dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    SetBkMode(s.dc, TRANSPARENT);
    SetTextColor(s.dc, RGB(0, 0, 255));
    EXPECT_EQ(TextOutA(s.dc, 2, 1, "H", 1), TRUE);
    int blue = 0, grey128 = 0;
    for (int y = 0; y < 24; ++y)
      for (int x = 0; x < 40; ++x) {
        const std::uint32_t p = s.Pixel(x, y);
        blue += (bpp == 8 ? p != 0xFFFFFF : p == 0x0000FF) ? 1 : 0;
        grey128 += p == 0x808080 ? 1 : 0;
      }
    EXPECT_GT(blue, size.cy / 2);
    if (bpp != 8) EXPECT_EQ(grey128, 0);
    SelectObject(s.dc, previousFont);
    DeleteObject(font);
  }
}

// The library's text-output fonts draw white on black into an 8-bit
// top-down section whose colour table holds palette indices, and take the
// bytes that are not 0 as ink. The indices name the default palette's
// colours (past its twenty entries they wrap); entry i naming palette
// entry i gives white an entry of its own, while a table of zeros makes
// every entry black and leaves no ink at all.
TEST_F(GdiDraw, PaletteIndexSectionsGetInkWhereTheGlyphIs) {
  struct Case {
    const char* name;
    bool identity;
    bool ink;
  };
  for (const Case& c : {Case{"entry i names palette entry i", true, true}, Case{"all entries name 0", false, false}}) {
    SCOPED_TRACE(c.name);
    const HDC dc = CreateCompatibleDC(nullptr);
    const HFONT font = CreateFontW(-20, 0, 0, 0, FW_NORMAL, 0, 0, 0, SHIFTJIS_CHARSET, 0, 0, NONANTIALIASED_QUALITY, 0,
                                   W(u"\uFF2D\uFF33 \u30B4\u30B7\u30C3\u30AF"));
    ASSERT_NE(font, nullptr);
    const HGDIOBJ previousFont = SelectObject(dc, font);
    const int cell = 28;
    Info info;
    info.header = BITMAPINFOHEADER{sizeof(BITMAPINFOHEADER), cell, -cell, 1, 8, BI_RGB, DWORD(cell * cell), 0, 0, 0, 0};
    auto* indices = reinterpret_cast<WORD*>(info.colors);
    for (WORD i = 0; i < 256; ++i) indices[i] = c.identity ? i : 0;
    void* bits = nullptr;
    const HBITMAP dib = CreateDIBSection(dc, info.Get(), DIB_PAL_COLORS, &bits, nullptr, 0);
    ASSERT_NE(dib, nullptr);
    BITMAP bitmap{};
    ASSERT_EQ(GetObjectW(dib, sizeof bitmap, &bitmap), static_cast<int>(sizeof bitmap));
    const HGDIOBJ previousBitmap = SelectObject(dc, dib);
    SetTextColor(dc, 0x00FFFFFF);
    SetBkColor(dc, 0);
    SetBkMode(dc, OPAQUE);
    SIZE size{};
    ASSERT_EQ(GetTextExtentPoint32W(dc, W(u"\u3042"), 1, &size), TRUE);  // あ
    ASSERT_EQ(TextOutW(dc, 0, 0, W(u"\u3042"), 1), TRUE);
    const auto* pixels = static_cast<const std::uint8_t*>(bits);
    int ink = 0;
    for (int y = 0; y < size.cy; ++y)
      for (int x = 0; x < size.cx; ++x) ink += pixels[y * bitmap.bmWidthBytes + x] != 0 ? 1 : 0;
    if (c.ink) {
      EXPECT_GT(ink, 20);
      EXPECT_LT(ink, size.cx * size.cy / 2);
    } else {
      EXPECT_EQ(ink, 0);
    }
    SelectObject(dc, previousBitmap);
    SelectObject(dc, previousFont);
    // The table as the section holds it: 0 black, 1 dark red, 19 white,
    // 20 wrapped round to black.
    if (c.identity) {
      Info read;
      read.header.biSize = sizeof(BITMAPINFOHEADER);
      read.header.biWidth = cell;
      read.header.biHeight = -cell;
      read.header.biPlanes = 1;
      read.header.biBitCount = 8;
      std::vector<std::uint8_t> rows(static_cast<std::size_t>(cell) * cell);
      ASSERT_EQ(GetDIBits(dc, dib, 0, cell, rows.data(), const_cast<BITMAPINFO*>(read.Get()), DIB_RGB_COLORS), cell);
      EXPECT_EQ(read.colors[0].rgbRed + read.colors[0].rgbGreen + read.colors[0].rgbBlue, 0);
      EXPECT_EQ(read.colors[1].rgbRed, 128);
      EXPECT_EQ(read.colors[1].rgbBlue, 0);
      EXPECT_EQ(read.colors[19].rgbRed + read.colors[19].rgbGreen + read.colors[19].rgbBlue, 3 * 255);
      EXPECT_EQ(read.colors[20].rgbRed + read.colors[20].rgbGreen + read.colors[20].rgbBlue, 0);
    }
    DeleteObject(dib);
    DeleteObject(font);
    DeleteDC(dc);
  }
}

// Every DC starts with the system font, which measures and draws; the
// dialog font is the smaller one.
TEST_F(GdiDraw, StockFontsMeasureAndDraw) {
  Section s(60, 20, 32);
  TEXTMETRICW system{};
  ASSERT_EQ(GetTextMetricsW(s.dc, &system), TRUE);
  EXPECT_EQ(system.tmHeight, 16);
  EXPECT_EQ(SelectObject(s.dc, GetStockObject(DEFAULT_GUI_FONT)), GetStockObject(SYSTEM_FONT));
  TEXTMETRICW dialog{};
  ASSERT_EQ(GetTextMetricsW(s.dc, &dialog), TRUE);
  EXPECT_GE(dialog.tmHeight, 12);
  EXPECT_LT(dialog.tmHeight, system.tmHeight);
  LOGFONTW logFont{};
  EXPECT_EQ(GetObjectW(GetStockObject(DEFAULT_GUI_FONT), sizeof logFont, &logFont), static_cast<int>(sizeof logFont));
  EXPECT_EQ(logFont.lfHeight, -12);
  const RECT all{0, 0, 60, 20};
  FillRect(s.dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  EXPECT_EQ(TextOutW(s.dc, 0, 0, W(u"\u30ED\u30B0"), 2), TRUE);  // ログ
  int ink = 0;
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 60; ++x) ink += Ink(s.Pixel(x, y)) ? 1 : 0;
  EXPECT_GT(ink, 10);
}

// A window's DC: drawing waits in the framebuffer until painting ends, and
// reaches the host then only when it changed a pixel; released, the DC
// forgets its colours.
class GdiWindowDraw : public ::testing::Test {
 protected:
  // The host keeps the window class's lock file in a folder of its own.
  void SetUp() override {
    window::ResetWindowState();
    WNDCLASSEXW cls{};
    cls.cbSize = sizeof cls;
    cls.lpfnWndProc = DefWindowProcW;
    cls.lpszClassName = W(u"DrawClass");
    RegisterClassExW(&cls);
    window_ = CreateWindowExW(0, W(u"DrawClass"), W(u""), WS_POPUP | WS_VISIBLE, 0, 0, 40, 30, nullptr, nullptr,
                              nullptr, nullptr);
    ASSERT_NE(window_, nullptr);
    hostWindow_ = window::GetWindowInfo(window_)->hostWindow;
  }
  void TearDown() override { window::ResetWindowState(); }
  std::uint64_t Frames() const { return host_.Window(hostWindow_)->presentedFrames; }

  testsupport::ScopedHeadlessHost host_;
  HWND window_ = nullptr;
  host::WindowId hostWindow_ = host::kNoWindow;
};

TEST_F(GdiWindowDraw, DrawingReachesTheHostWhenPaintingEndsIfItChangedAnything) {
  const std::uint64_t before = Frames();
  // A black background on the black framebuffer changes nothing: no frame.
  PAINTSTRUCT paint{};
  HDC dc = BeginPaint(window_, &paint);
  ASSERT_NE(dc, nullptr);
  EXPECT_EQ(FillRect(dc, &paint.rcPaint, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH))), 1);
  EXPECT_EQ(EndPaint(window_, &paint), TRUE);
  EXPECT_EQ(Frames(), before);

  dc = GetDC(window_);
  const RECT box{0, 0, 40, 30};
  FillRect(dc, &box, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  SetTextColor(dc, RGB(0, 0, 0));
  EXPECT_EQ(SetBkMode(dc, TRANSPARENT), OPAQUE);
  SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
  EXPECT_EQ(TextOutW(dc, 2, 2, W(u"Ab"), 2), TRUE);
  EXPECT_EQ(Frames(), before);  // not yet
  EXPECT_EQ(ReleaseDC(window_, dc), 1);
  ASSERT_EQ(Frames(), before + 1);
  const auto frame = host_.LastFrame(hostWindow_);
  ASSERT_EQ(frame.width, 40);
  int ink = 0;
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 40; ++x) ink += Ink(frame.Pixel(x, y)) ? 1 : 0;
  EXPECT_GT(ink, 5);
  EXPECT_EQ(frame.Pixel(39, 29), 0xFFFFFFu);

  // Released, the DC is back to its defaults; the same drawing again sends nothing.
  dc = GetDC(window_);
  EXPECT_EQ(SetBkMode(dc, TRANSPARENT), OPAQUE);
  EXPECT_EQ(SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT)), GetStockObject(SYSTEM_FONT));
  FillRect(dc, &box, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  TextOutW(dc, 2, 2, W(u"Ab"), 2);
  ReleaseDC(window_, dc);
  EXPECT_EQ(Frames(), before + 1);

  // A window's DC copies to and from memory DCs.
  Section s(4, 4, 32);
  EXPECT_EQ(BitBlt(s.dc, 0, 0, 4, 4, dc, 36, 26, SRCCOPY), TRUE);
  EXPECT_EQ(s.Pixel(3, 3), 0xFFFFFFu);
  const HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
  const RECT r{0, 0, 4, 4};
  FillRect(s.dc, &r, red);
  DeleteObject(red);
  dc = GetDC(window_);
  EXPECT_EQ(BitBlt(dc, 36, 26, 8, 8, s.dc, 0, 0, SRCCOPY), TRUE);
  ReleaseDC(window_, dc);
  EXPECT_EQ(Frames(), before + 2);
  EXPECT_EQ(host_.LastFrame(hostWindow_).Pixel(39, 29), 0xFF0000u);
  EXPECT_EQ(host_.LastFrame(hostWindow_).Pixel(35, 29), 0xFFFFFFu);
}

}  // namespace
