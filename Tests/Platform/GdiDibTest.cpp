// Device-independent bitmaps drawn to a window: the formats read, bottom-up
// and top-down rows, scaling, the framebuffer kept between blits, and the
// calls refused without presenting anything.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <vector>

#include "Support/HeadlessHost.h"
#include "Window/WindowManager.h"
#include "standin/gdi32.h"
#include "standin/user32.h"

namespace {

using namespace standin;

// A header followed by three bit-field masks, as BI_BITFIELDS bitmaps carry.
struct InfoWithMasks {
  BITMAPINFOHEADER header;
  DWORD masks[3];
};

InfoWithMasks Info(int width, int height, int bits, DWORD compression, DWORD r = 0, DWORD g = 0, DWORD b = 0) {
  InfoWithMasks info{};
  info.header.biSize = sizeof info.header;
  info.header.biWidth = width;
  info.header.biHeight = height;
  info.header.biPlanes = 1;
  info.header.biBitCount = static_cast<WORD>(bits);
  info.header.biCompression = compression;
  info.masks[0] = r;
  info.masks[1] = g;
  info.masks[2] = b;
  return info;
}

const BITMAPINFO* AsInfo(const InfoWithMasks& info) { return reinterpret_cast<const BITMAPINFO*>(&info); }

class GdiDibTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window::ResetWindowState();
    char pattern[] = "/tmp/standin-dib-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = pattern;
    window::SetLockFolderForTesting(folder_);
    WNDCLASSEXW cls{};
    cls.cbSize = sizeof cls;
    cls.lpfnWndProc = DefWindowProcW;
    cls.lpszClassName = u"DibClass";
    RegisterClassExW(&cls);
    // A popup has no frame: its client area is the 4 x 2 window.
    window_ =
        CreateWindowExW(0, u"DibClass", u"", WS_POPUP | WS_VISIBLE, 0, 0, 4, 2, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(window_, nullptr);
    hostWindow_ = window::GetWindowInfo(window_)->hostWindow;
  }
  void TearDown() override {
    window::ResetWindowState();
    window::SetLockFolderForTesting("");
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }

  std::vector<std::uint32_t> Frame() const { return host_.LastFrame(hostWindow_).pixels; }

  testsupport::ScopedHeadlessHost host_;
  std::string folder_;
  HWND window_ = nullptr;
  host::WindowId hostWindow_ = host::kNoWindow;
};

TEST_F(GdiDibTest, BlitsConvertEachFormatIntoTheWindowsFramebuffer) {
  HDC dc = GetDC(window_);
  // 32 bits, top-down, 2 x 2, one to one at (1, 0).
  const std::uint32_t rgb32[4] = {0x00112233, 0xFF445566, 0x00778899, 0x00AABBCC};
  const InfoWithMasks info32 = Info(2, -2, 32, BI_RGB);
  EXPECT_EQ(SetDIBitsToDevice(dc, 1, 0, 2, 2, 0, 0, 0, 2, rgb32, AsInfo(info32), DIB_RGB_COLORS), 2);
  // The unused top byte is dropped.
  EXPECT_EQ(Frame(), (std::vector<std::uint32_t>{0, 0x112233, 0x445566, 0, 0, 0x778899, 0xAABBCC, 0}));

  // 16 bits R5G6B5 by bit fields: full channels and a mid grey, whose
  // channels widen as 16 * 255 / 31 -> 131 and 32 * 255 / 63 -> 129, cut
  // as the library splits a 16-bit screen colour.
  const std::uint16_t rgb565[4] = {0xF800, 0x07E0, 0x001F, 0x8410};
  const InfoWithMasks info565 = Info(2, -2, 16, BI_BITFIELDS, 0xF800, 0x07E0, 0x001F);
  EXPECT_EQ(SetDIBitsToDevice(dc, 0, 0, 2, 2, 0, 0, 0, 2, rgb565, AsInfo(info565), DIB_RGB_COLORS), 2);
  EXPECT_EQ(Frame(), (std::vector<std::uint32_t>{0xFF0000, 0x00FF00, 0x445566, 0, 0x0000FF, 0x838183, 0xAABBCC, 0}));

  // 24 bits, bottom-up (the lower row comes first), 1 x 2 rows padded to
  // four bytes, stretched to 2 x 2 at (2, 0).
  const std::uint8_t bgr24[8] = {0x01, 0x02, 0x03, 0, 0x0A, 0x0B, 0x0C, 0};
  const InfoWithMasks info24 = Info(1, 2, 24, BI_RGB);
  EXPECT_EQ(StretchDIBits(dc, 2, 0, 2, 2, 0, 0, 1, 2, bgr24, AsInfo(info24), DIB_RGB_COLORS, SRCCOPY), 2);
  EXPECT_EQ(Frame(), (std::vector<std::uint32_t>{0xFF0000, 0x00FF00, 0x0C0B0A, 0x0C0B0A, 0x0000FF, 0x838183, 0x030201,
                                                 0x030201}));

  // 16 bits BI_RGB is X1R5G5B5; halved by StretchDIBits from 2 x 2 to 1 x 1,
  // which shows the source pixel under its centre, (1, 1).
  const std::uint16_t rgb555[4] = {0x7C00, 0x03E0, 0x001F, 0x7FFF};
  const InfoWithMasks info555 = Info(2, -2, 16, BI_RGB);
  EXPECT_EQ(StretchDIBits(dc, 0, 0, 1, 1, 0, 0, 2, 2, rgb555, AsInfo(info555), DIB_RGB_COLORS, SRCCOPY), 2);
  EXPECT_EQ(Frame()[0], 0xFFFFFFu);

  // 32 bits, bottom-up, 3 x 1 read from column 1 and doubled across the
  // framebuffer's 4 x 2; the top byte is dropped here too.
  const std::uint32_t row32[3] = {0x00010203, 0xFF123456, 0x80ABCDEF};
  const InfoWithMasks info32Up = Info(3, 1, 32, BI_RGB);
  EXPECT_EQ(StretchDIBits(dc, 0, 0, 4, 2, 1, 0, 2, 1, row32, AsInfo(info32Up), DIB_RGB_COLORS, SRCCOPY), 1);
  EXPECT_EQ(Frame(), (std::vector<std::uint32_t>{0x123456, 0x123456, 0xABCDEF, 0xABCDEF, 0x123456, 0x123456, 0xABCDEF,
                                                 0xABCDEF}));
  EXPECT_EQ(host_.PresentedFrames(), 5u);
  ReleaseDC(window_, dc);
}

TEST_F(GdiDibTest, RefusedBlitsPresentNothing) {
  HDC dc = GetDC(window_);
  const std::uint32_t pixels[4] = {1, 2, 3, 4};
  const InfoWithMasks good = Info(2, -2, 32, BI_RGB);
  InfoWithMasks palette = Info(2, -2, 8, BI_RGB);
  InfoWithMasks rle = Info(2, -2, 8, BI_RLE8);
  HDC memory = CreateCompatibleDC(nullptr);
  struct Case {
    const char* what;
    HDC dc;
    const void* bits;
    const InfoWithMasks* info;
    int srcX, srcY, srcW, srcH;
    DWORD rop;
  };
  const Case cases[] = {
      {"no window behind the context", memory, pixels, &good, 0, 0, 2, 2, SRCCOPY},
      {"no bits", dc, nullptr, &good, 0, 0, 2, 2, SRCCOPY},
      {"source beyond the bitmap", dc, pixels, &good, 1, 0, 2, 2, SRCCOPY},
      {"palette bitmap", dc, pixels, &palette, 0, 0, 2, 2, SRCCOPY},
      {"run-length bitmap", dc, pixels, &rle, 0, 0, 2, 2, SRCCOPY},
      {"other raster operation", dc, pixels, &good, 0, 0, 2, 2, 0x00EE0086},
      {"empty source", dc, pixels, &good, 0, 0, 0, 2, SRCCOPY},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(
        StretchDIBits(c.dc, 0, 0, 2, 2, c.srcX, c.srcY, c.srcW, c.srcH, c.bits, AsInfo(*c.info), DIB_RGB_COLORS, c.rop),
        0)
        << c.what;
  }
  // Rows other than the whole bitmap are not taken one band at a time.
  EXPECT_EQ(SetDIBitsToDevice(dc, 0, 0, 2, 1, 0, 0, 0, 1, pixels, AsInfo(good), DIB_RGB_COLORS), 0);
  EXPECT_EQ(host_.PresentedFrames(), 0u);
  DeleteDC(memory);
  ReleaseDC(window_, dc);
}

}  // namespace
