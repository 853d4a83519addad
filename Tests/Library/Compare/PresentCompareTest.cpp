// What the window shows after a flip, on the software renderer and on both
// Direct3D record devices: the whole client area as the host received it,
// for a plain window, zoomed windows, a maximised window with and without
// stretching, and full screen in each scaling mode. Every renderer puts the
// picture in the same place at the same size and leaves the same border
// around it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "DxGraphics.h"
#include "DxInput.h"
#include "DxWindow.h"
#include "RendererCompare.h"
#include "Support/ImageFileWriter.h"

namespace comparetest {
namespace {

constexpr int kW = 64;
constexpr int kH = 48;

// Every pixel of the screen its own colour, no two alike, none black.
std::uint32_t ScreenColor(int x, int y) {
  return static_cast<std::uint32_t>((x * 4 + 2) << 16 | (y * 5 + 2) << 8 | 0x80);
}

struct Layout {
  const char* name;
  int maximized;
  int stretch;
  double zoomX, zoomY;
  int fullScreenMode = -1;  // the full-screen scaling mode; -1 a window
};

constexpr Layout kLayouts[] = {
    {"Plain", 0, 1, 1.0, 1.0},
    {"Zoom2", 0, 1, 2.0, 2.0},
    {"Zoom1.33", 0, 1, 1.33, 1.33},
    {"ZoomWideAndLow", 0, 1, 1.5, 0.75},
    {"MaximisedStretched", 1, 1, 1.0, 1.0},
    {"MaximisedUnstretched", 1, 0, 1.0, 1.0},
    {"MaximisedUnstretchedZoom2", 1, 0, 2.0, 2.0},
    {"MaximisedUnstretchedZoom1.33", 1, 0, 1.33, 1.33},
    // The host's display is 1920 x 1080 with modes of 1920 x 1080,
    // 1280 x 720 and 640 x 480: the desktop, the desktop's own mode, the
    // tenfold mode (which scales the screen as the largest mode does) and
    // the largest mode.
    {"FullScreenDesktopWindow", 0, 1, 1.0, 1.0, 0},
    {"FullScreenDesktopMode", 0, 1, 1.0, 1.0, 1},
    {"FullScreenMultipleMode", 0, 1, 1.0, 1.0, 2},
    {"FullScreenLargestMode", 0, 1, 1.0, 1.0, 3},
};

// The Direct3D 9 adapter shows the host's display: its desktop and the
// modes it offers.
standin::d3d9record::Options HostDisplayAdapter() {
  standin::d3d9record::Options options = standin::d3d9record::DefaultOptions();
  options.displayMode = {1920, 1080, 60, standin::D3DFMT_X8R8G8B8};
  options.modes.clear();
  for (const auto& [w, h] : {std::pair{1920, 1080}, std::pair{1280, 720}, std::pair{640, 480}})
    options.modes.push_back({static_cast<standin::UINT>(w), static_cast<standin::UINT>(h), 60, standin::D3DFMT_X8R8G8B8});
  return options;
}

struct Shown {
  int width = 0, height = 0;
  std::vector<std::uint32_t> pixels;
  standin::RECT picture{};  // where the screen's corners were found
  standin::POINT cursor{};  // where the cursor moved to drawing point kMouse went, in the client area
  standin::POINT mouse{};   // the drawing point read back there
};

constexpr standin::POINT kMouse{10, 20};

// The bounding box of the pixels that are not black: the picture.
standin::RECT PictureBox(const Shown& s) {
  standin::RECT box{s.width, s.height, 0, 0};
  for (int y = 0; y < s.height; ++y)
    for (int x = 0; x < s.width; ++x) {
      if ((s.pixels[static_cast<std::size_t>(y * s.width + x)] & 0xFFFFFF) == 0) continue;
      box.left = std::min<int>(box.left, x);
      box.top = std::min<int>(box.top, y);
      box.right = std::max<int>(box.right, x + 1);
      box.bottom = std::max<int>(box.bottom, y + 1);
    }
  return box;
}

class PresentCompareTest : public RendererFixture {
 protected:
  // Each layout on a fresh start of `renderer`: the window shows nothing
  // before the flip, so that all it shows is the flip's doing.
  std::vector<Shown> ShowLayouts(Renderer renderer) {
    std::vector<Shown> shown;
    for (const Layout& l : kLayouts) {
      ResetAll();
      if (renderer == Renderer::Software) standin::d3d9record::RegisterDirectDraw();
      const standin::d3d9record::Options adapter = HostDisplayAdapter();
      StartGraphics(renderer == Renderer::Software ? nullptr : RendererName(renderer), 32, kW, kH, &adapter);
      if (::testing::Test::HasFatalFailure()) break;
      WindowState.active = 1;
      // Point sampling: a zoomed picture shows each screen pixel as a block.
      SetScreenScaleFilter(1, 0);
      if (l.fullScreenMode >= 0) {
        EXPECT_EQ(SetFullscreenScalingMode(l.fullScreenMode), 0);
        EXPECT_EQ(ChangeWindowMode(0), 0) << l.name;
      } else {
        EXPECT_EQ(SetWindowResizable(l.maximized, l.stretch), 0);
        EXPECT_EQ(SetWindowZoomRate(l.zoomX, l.zoomY), 0);
        EXPECT_EQ(SetWindowMaximizedFlag(l.maximized), 0);
      }
      ProcessWindowMessages();
      const testsupport::Bytes png = testsupport::BuildRgbPng(kW, kH, ScreenColor);
      const int graph = CreateGraphFromMemoryImage(png.data(), static_cast<int>(png.size()));
      EXPECT_GT(graph, 0);
      SelectDrawTarget(DX_SCREEN_BACK);
      DrawGraphAt(0, 0, graph, 0);
      EXPECT_EQ(PresentFrame(), 0) << l.name;
      const auto frame = host_.LastFrame(standin::window::GetWindowInfo(WindowState.mainWindow)->hostWindow);
      Shown s;
      s.width = frame.width;
      s.height = frame.height;
      s.pixels = frame.pixels;
      for (std::uint32_t& p : s.pixels) p &= 0xFFFFFF;
      s.picture = PictureBox(s);
      EXPECT_EQ(MoveMouseCursor(kMouse.x, kMouse.y), 0);
      standin::POINT cursor{};
      EXPECT_TRUE(standin::GetCursorPos(&cursor));
      s.cursor = standin::POINT{cursor.x - WindowState.clientRect.left, cursor.y - WindowState.clientRect.top};
      int mx = -1, my = -1;
      GetMouseClientPosition(&mx, &my);
      s.mouse = standin::POINT{mx, my};
      shown.push_back(s);
      EndGraphics();
    }
    shown.resize(std::size(kLayouts));
    return shown;
  }
};

// The pixels where two client images differ, at most a dozen listed.
::testing::AssertionResult SameImage(const Shown& expected, const Shown& actual) {
  if (expected.width != actual.width || expected.height != actual.height)
    return ::testing::AssertionFailure() << "client area " << actual.width << "x" << actual.height << ", not "
                                         << expected.width << "x" << expected.height;
  int differing = 0;
  std::string listed;
  for (std::size_t i = 0; i < expected.pixels.size(); ++i) {
    if (expected.pixels[i] == actual.pixels[i]) continue;
    if (++differing <= 12) {
      char text[64];
      std::snprintf(text, sizeof(text), " (%d,%d) %06X/%06X", static_cast<int>(i) % expected.width,
                    static_cast<int>(i) / expected.width, expected.pixels[i], actual.pixels[i]);
      listed += text;
    }
  }
  if (differing == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << differing << " pixels differ (expected/actual):" << listed;
}

TEST_F(PresentCompareTest, EveryRendererShowsThePictureInOnePlace) {
  const std::vector<Shown> software = ShowLayouts(Renderer::Software);
  const std::vector<Shown> d3d11 = ShowLayouts(Renderer::D3D11);
  const std::vector<Shown> d3d9 = ShowLayouts(Renderer::D3D9);
  for (std::size_t i = 0; i < std::size(kLayouts); ++i) {
    const Layout& l = kLayouts[i];
    SCOPED_TRACE(l.name);
    const Shown& s = software[i];
    // The picture: the screen times the zoom, or maximised with stretching
    // and in full screen as large as the client area (the display) holds
    // at one rate, centred in the client area.
    double zx = l.zoomX, zy = l.zoomY;
    if ((l.maximized != 0 && l.stretch != 0) || l.fullScreenMode >= 0)
      zx = zy = std::min(static_cast<double>(s.width) / kW, static_cast<double>(s.height) / kH);
    const int w = static_cast<int>(kW * zx), h = static_cast<int>(kH * zy);
    const int left = (s.width - w) / 2, top = (s.height - h) / 2;
    EXPECT_EQ(s.picture.left, left);
    EXPECT_EQ(s.picture.top, top);
    EXPECT_EQ(s.picture.right, left + w);
    EXPECT_EQ(s.picture.bottom, top + h);
    // The mouse follows the picture on every renderer: the cursor sent to
    // a drawing point lands on a pixel that shows it, and reads back as it.
    for (const Shown* r : {&s, &d3d11[i], &d3d9[i]}) {
      ASSERT_GE(r->cursor.x, 0);
      ASSERT_GE(r->cursor.y, 0);
      ASSERT_LT(r->cursor.x, r->width);
      ASSERT_LT(r->cursor.y, r->height);
      EXPECT_EQ(r->pixels[static_cast<std::size_t>(r->cursor.y * r->width + r->cursor.x)],
                ScreenColor(kMouse.x, kMouse.y));
      EXPECT_EQ(r->mouse.x, kMouse.x);
      EXPECT_EQ(r->mouse.y, kMouse.y);
    }
    EXPECT_TRUE(SameImage(s, d3d11[i])) << "record-d3d11 against software";
    EXPECT_TRUE(SameImage(s, d3d9[i])) << "record-d3d9 against software";
  }
}

}  // namespace
}  // namespace comparetest

