// Window mode, styles, zoom and the user's resizing: the drag arithmetic at
// odd screen sizes, and the main window on the headless host switched
// between styles, zoom rates and full-screen mode.
#include <cmath>
#include <vector>

#include "DxGraphicsSystem.h"
#include "Library/Window/WindowTestFixture.h"

namespace {

using namespace GameLib;
using namespace standin;

// The edge decides which side leads: left or right uses the proposed width, top or bottom the
// height, and a corner whichever gives the larger rate. The other side follows from the screen's
// proportions, so the proposed 123 in the first case plays no part.
TEST(WindowDragTest, DraggingAnEdgeKeepsTheScreensAspectRatio) {
  struct Case {
    const char* what;
    WPARAM edge;
    SIZE proposed;
    SIZE limit;
    SIZE screen;
    // Height taken off before the rate is worked out: with 20 of 500 used by the toolbar, (500 -
    // 20) / 480 gives exactly 1.0.
    int toolbar;
    SIZE expected;
    double rate;
  };
  const SIZE big{4000, 4000};
  // Worked cases: 1000 / 640 is 1.5625, and 480 times that is 750. At the corner, 700 / 640 is
  // about 1.09 and 600 / 480 is 1.25, so height leads and the width becomes 800. A width of 10
  // would give a height of 7, which is raised to 16; the width is then 16 * 640 / 480 = 21 after
  // truncation.
  const Case cases[] = {
      {"right edge to 1000", WMSZ_RIGHT, {1000, 123}, big, {640, 480}, 0, {1000, 750}, 1000.0 / 640},
      {"bottom edge to 600", WMSZ_BOTTOM, {5, 600}, big, {640, 480}, 0, {800, 600}, 600.0 / 480},
      {"corner, height leads", WMSZ_BOTTOMRIGHT, {700, 600}, big, {640, 480}, 0, {800, 600}, 600.0 / 480},
      {"corner, width leads", WMSZ_TOPLEFT, {900, 500}, big, {640, 480}, 0, {900, 675}, 900.0 / 640},
      {"too small stops at 16 high", WMSZ_RIGHT, {10, 480}, big, {640, 480}, 0, {21, 16}, 21.0 / 640},
      {"odd screen, width leads", WMSZ_RIGHT, {500, 1}, big, {333, 217}, 0, {500, 325}, 500.0 / 333},
      {"odd screen, height leads", WMSZ_TOP, {1, 400}, big, {333, 217}, 0, {613, 400}, 400.0 / 217},
      {"portrait, too small stops at 16 wide", WMSZ_LEFT, {5, 5}, big, {217, 333}, 0, {16, 24}, 16.0 / 217},
      {"held inside the display", WMSZ_RIGHT, {5000, 100}, {1914, 1051}, {640, 480}, 0, {1914, 1435}, 1914.0 / 640},
      {"toolbar left out of the rate", WMSZ_BOTTOM, {1, 500}, big, {640, 480}, 20, {666, 500}, 1.0},
  };
  for (const Case& c : cases) {
    Window_ResetForTests();
    double zx = 0;
    double zy = 0;
    const SIZE size = SizeClientForDrag(c.edge, c.proposed, c.limit, c.screen, c.toolbar, &zx, &zy);
    EXPECT_EQ(size.cx, c.expected.cx) << c.what;
    EXPECT_EQ(size.cy, c.expected.cy) << c.what;
    // Both axes get one rate, taken from the leading side and not from the truncated one: for 333
    // by 217 dragged to 400 high it is 400 / 217, while 613 / 333 would be slightly smaller.
    EXPECT_DOUBLE_EQ(zx, c.rate) << c.what;
    EXPECT_DOUBLE_EQ(zy, c.rate) << c.what;
  }
  // Without stretching the client stays between 16 and the zoomed screen.
  Window_ResetForTests();
  WindowState.noStretch = 1;
  WindowState.zoomX = 1.5;
  WindowState.zoomY = 1.0;
  // The upper bound is the screen times the zoom, 333 * 1.5 = 499.5, cut to 499, and the height of
  // 10 is raised to 16. No rate is asked for here, so both outputs are null.
  const SIZE size = SizeClientForDrag(WMSZ_BOTTOMRIGHT, {2000, 10}, big, {333, 217}, 0, nullptr, nullptr);
  EXPECT_EQ(size.cx, 499);
  EXPECT_EQ(size.cy, 16);
  // This test has no fixture to clean up after it, so noStretch and the zoom rates are cleared
  // here.
  Window_ResetForTests();
}

// Leaves opening the window to each test, because the screen size, style kind and maximised flag
// are set beforehand in some of them.
class WindowModeTest : public windowtest::WindowFixture {
 protected:
  void SetUp() override {
    WindowFixture::SetUp();
    WindowState.windowMode = 1;
  }
  void TearDown() override {
    EndMainWindow();
    // One test changes the screen size to 321 by 241; the others count on the default 640 by 480.
    ScreenModeSettings = ScreenModeSettingsRecord{};
    WindowFixture::TearDown();
  }
  // Needs an open main window, since the window's record is dereferenced unchecked.
  static SIZE ClientSize() {
    const RECT c = window::GetWindowInfo(WindowState.mainWindow)->clientRect;
    return SIZE{c.right - c.left, c.bottom - c.top};
  }
  // Looks up the host's own record of the main window, so that a test can check that a style
  // change got through to the host as well as to the window's style bits.
  std::optional<host::HeadlessHost::WindowRecord> HostWindow() {
    return host_.Window(window::GetWindowInfo(WindowState.mainWindow)->hostWindow);
  }
};

TEST_F(WindowModeTest, ZoomRatesScaleTheClientAreaOfAnOddSizedScreen) {
  ScreenModeSettings.screenWidth = 321;
  ScreenModeSettings.screenHeight = 241;
  ASSERT_EQ(InitMainWindow(), 0);
  EXPECT_EQ(ClientSize().cx, 321);
  EXPECT_EQ(ClientSize().cy, 241);
  // A vertical rate of 0 takes over the horizontal one, hence 1.5 for both; 241 * 1.5 = 361.5 is
  // truncated to 361.
  SetWindowZoomRate(1.5, 0);
  EXPECT_EQ(WindowState.zoomY, 1.5);
  EXPECT_EQ(ClientSize().cx, 481);  // 481.5 truncated
  EXPECT_EQ(ClientSize().cy, 361);
  SetWindowZoomRate(2.0, 3.0);
  EXPECT_EQ(ClientSize().cx, 642);
  EXPECT_EQ(ClientSize().cy, 723);
  // Negative rates put both axes back to 1.0.
  SetWindowZoomRate(-1, -1);
  EXPECT_EQ(WindowState.zoomX, 1.0);
  EXPECT_EQ(WindowState.zoomY, 1.0);
  EXPECT_EQ(ClientSize().cx, 321);
  EXPECT_EQ(ClientSize().cy, 241);

  // Maximised with stretching: one rate that fits the drawing inside the
  // captured client area.
  WindowState.maximized = 1;
  // Only the state is set; the real window is not maximised. The width allows 1001 / 321, about
  // 3.12, and the height 801 / 241, about 3.32, so the smaller rate is used for both axes.
  WindowState.maximizedClientRect = RECT{0, 0, 1001, 801};
  double zx = 0;
  double zy = 0;
  GetWindowZoomRate(&zx, &zy);
  EXPECT_DOUBLE_EQ(zx, 1001.0 / 321);
  EXPECT_DOUBLE_EQ(zy, 1001.0 / 321);
  // The whole width is filled: the screen times the rate truncates to the
  // client width, not a pixel less.
  EXPECT_EQ(Window_ZoomedLength(321, zx), 1001);
  WindowState.noStretch = 1;
  GetWindowZoomRate(&zx, &zy);
  EXPECT_EQ(zx, 1.0);
  WindowState.maximized = 0;
  WindowState.noStretch = 0;
}

TEST_F(WindowModeTest, DraggingTheFrameOfTheWindowResizesAroundTheOppositeEdge) {
  ASSERT_EQ(InitMainWindow(), 0);
  ASSERT_EQ(SetWindowResizable(1, 1), 0);
  RECT outer{};
  ASSERT_TRUE(GetWindowRect(WindowState.mainWindow, &outer));
  // WM_SIZING carries the outer rectangle, while the aspect ratio applies to the client area, so
  // the frame's share is measured first and subtracted below.
  const int frameWidth = (outer.right - outer.left) - ClientSize().cx;
  const int frameHeight = (outer.bottom - outer.top) - ClientSize().cy;
  RECT proposed{outer.left - 360, outer.top, outer.right, outer.bottom};  // left edge 360 further out
  // The handler rewrites the rectangle in place. The client width of 640 + 360 = 1000 calls for a
  // height of 750; the right and top edges stay put, so the extra height goes downwards.
  MainWindowProc(WindowState.mainWindow, WM_SIZING, WMSZ_LEFT, reinterpret_cast<LPARAM>(&proposed));
  EXPECT_EQ(proposed.right, outer.right);
  EXPECT_EQ(proposed.top, outer.top);
  EXPECT_EQ(proposed.right - proposed.left - frameWidth, 1000);
  EXPECT_EQ(proposed.bottom - proposed.top - frameHeight, 750);
  EXPECT_DOUBLE_EQ(WindowState.zoomX, 1.5625);
  EXPECT_DOUBLE_EQ(WindowState.zoomY, 1.5625);
}

TEST_F(WindowModeTest, StyleKindsReachTheWindowAndTheHostFrame) {
  ASSERT_EQ(InitMainWindow(), 0);
  EXPECT_TRUE(HostWindow()->bordered);
  // Kinds outside the range are refused and leave the current kind 0 in place.
  EXPECT_EQ(SelectWindowStyle(12), -1);
  EXPECT_EQ(SelectWindowStyle(-1), -1);
  EXPECT_EQ(WindowState.styleKind, 0);
  ASSERT_EQ(SelectWindowStyle(2), 0);
  auto info = window::GetWindowInfo(WindowState.mainWindow);
  EXPECT_EQ(info->style & ~WS_VISIBLE, 0x80080000u);
  EXPECT_EQ(info->exStyle, 0u);
  EXPECT_FALSE(HostWindow()->bordered);
  EXPECT_EQ(ClientSize().cx, 640);  // the drawing keeps its size without the frame
  EXPECT_EQ(ClientSize().cy, 480);
  ASSERT_EQ(SetWindowResizable(1, 1), 0);
  info = window::GetWindowInfo(WindowState.mainWindow);
  EXPECT_NE(info->style & WS_THICKFRAME, 0u);
  // The sizing frame gives the host window a border again, although style kind 2 alone had removed
  // it.
  EXPECT_TRUE(HostWindow()->bordered);
  EXPECT_TRUE(HostWindow()->resizable);
  ASSERT_EQ(SelectWindowStyle(3), 0);
  info = window::GetWindowInfo(WindowState.mainWindow);
  EXPECT_EQ(info->exStyle & 0x80u, 0x80u);
  EXPECT_EQ(ClientSize().cx, 640);
}

TEST_F(WindowModeTest, KindEightOpensMaximised) {
  // The kind is written straight into the state because no window exists yet; InitMainWindow picks
  // it up.
  WindowState.styleKind = 8;
  ASSERT_EQ(InitMainWindow(), 0);
  EXPECT_TRUE(window::GetWindowInfo(WindowState.mainWindow)->maximized);
  EXPECT_EQ(WindowState.maximized, 1);
}

// The flag maximises and restores the window itself; before the window
// exists only the flag is kept.
TEST_F(WindowModeTest, TheMaximisedFlagMaximisesAndRestoresTheWindow) {
  ASSERT_EQ(SetWindowMaximizedFlag(1), 0);
  EXPECT_EQ(GetWindowMaximizedFlag(), 1);
  // Cleared again so that the window opens at its normal size and the next call has to maximise an
  // existing window.
  ASSERT_EQ(SetWindowMaximizedFlag(0), 0);
  ASSERT_EQ(InitMainWindow(), 0);
  ASSERT_EQ(SetWindowMaximizedFlag(1), 0);
  EXPECT_TRUE(window::GetWindowInfo(WindowState.mainWindow)->maximized);
  EXPECT_EQ(GetWindowMaximizedFlag(), 1);
  // Maximising also captures the client area, which GetWindowZoomRate uses to fit the drawing.
  EXPECT_GT(WindowState.maximizedClientRect.right, 640);
  ASSERT_EQ(SetWindowMaximizedFlag(0), 0);
  EXPECT_FALSE(window::GetWindowInfo(WindowState.mainWindow)->maximized);
  EXPECT_EQ(GetWindowMaximizedFlag(), 0);
  EXPECT_EQ(ClientSize().cx, 640);
}

TEST_F(WindowModeTest, TheModeSwitchTakesTheWholeDisplayAndGivesTheWindowBack) {
  ASSERT_EQ(InitMainWindow(), 0);
  const auto before = window::GetWindowInfo(WindowState.mainWindow);
  EXPECT_EQ(ChangeWindowMode(1), 0);  // already in window mode: nothing changes
  EXPECT_TRUE(log_.Contains("ChangeWindowMode実行"));
  EXPECT_EQ(window::GetWindowInfo(WindowState.mainWindow)->windowRect.left, before->windowRect.left);

  ASSERT_EQ(ChangeWindowMode(0), 0);
  auto info = window::GetWindowInfo(WindowState.mainWindow);
  // Masking with both styles checks two things at once: the popup bit is set and no caption bit
  // remains.
  EXPECT_EQ(info->style & (WS_POPUP | WS_CAPTION), WS_POPUP);
  EXPECT_NE(info->exStyle & WS_EX_TOPMOST, 0u);
  EXPECT_EQ(ClientSize().cx, 1920);
  EXPECT_EQ(ClientSize().cy, 1080);
  EXPECT_TRUE(HostWindow()->fullscreen);
  EXPECT_FALSE(HostWindow()->bordered);

  ASSERT_EQ(ChangeWindowMode(1), 0);
  EXPECT_FALSE(HostWindow()->fullscreen);
  EXPECT_TRUE(HostWindow()->bordered);
  EXPECT_EQ(ClientSize().cx, 640);
  EXPECT_EQ(ClientSize().cy, 480);
  info = window::GetWindowInfo(WindowState.mainWindow);
  // Going back restores the earlier position as well as the size, so the switch must remember
  // where the window was.
  EXPECT_EQ(info->windowRect.left, before->windowRect.left);
  EXPECT_EQ(info->windowRect.top, before->windowRect.top);
}

TEST_F(WindowModeTest, APositionSetAfterTheStartPlacesTheWindowOnce) {
  ASSERT_EQ(InitMainWindow(), 0);
  ASSERT_EQ(SetWindowPosition(30, 40), 0);
  RECT rect{};
  ASSERT_TRUE(GetWindowRect(WindowState.mainWindow, &rect));
  EXPECT_EQ(rect.left, 30);
  EXPECT_EQ(rect.top, 40);
  // The request is used up by the move, so the flag is back at 0 once the window is placed.
  EXPECT_EQ(WindowState.positionSet, 0);
}

}  // namespace
