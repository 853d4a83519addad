// Draw-target access on the software screen: captures and copies equal what
// was drawn, refused rectangles leave everything alone, pixels, clearing,
// the lock and the rectangle clip; soft-image captures; and the same
// operations handed to the recording device.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DxBaseImage.h"
#include "DxGraphics.h"
#include "DxSoftImage.h"
#include "Library/Graphics/GraphLoadFixture.h"

namespace {

using namespace GameLib;
using graphicstest::GraphColors;
using graphicstest::GraphLoadTestBase;
using graphicstest::PatternColors;
using graphicstest::PatternPng;
using testsupport::ReadSoftPixel;

// Adds a known picture on the screen and a way to read it back. Expected colours come from the
// same pattern functions that made the picture, so a test only states which part of the pattern
// should appear where.
class DrawTargetAccessTest : public GraphLoadTestBase {
 protected:
  // The pattern drawn at (0, 0) of the screen over a background.
  void DrawPattern(int width, int height) {
    // The whole screen is filled first, so a pixel outside the pattern has the known colour
    // 0x010203.
    DrawRect(0, 0, 640, 480, 0x00010203, 1);
    const int graph = LoadGraphFromFile(File("pattern.png", PatternPng(width, height)).c_str());
    // A failed ASSERT leaves only this helper, and the calling test carries on.
    ASSERT_NE(graph, -1);
    ASSERT_EQ(DrawGraphAt(0, 0, graph, 0), 0);
    // The pixels are on the screen by now, so the graph is no longer needed.
    DeleteGraphHandle(graph);
  }
  // The top byte is masked off, as only the colour is compared.
  std::uint32_t ScreenPixel(int x, int y) { return ReadSoftPixel(SoftwareDrawTargets.screen, x, y) & 0xFFFFFF; }
};

TEST(ClipRectTest, InvertedRectanglesAreEmptyAndEdgesClampIntoTheBounds) {
  struct Case {
    // In the first row left clamps from 10 to 8, and right, being smaller, is raised to meet it,
    // so an inverted rectangle ends with no area instead of a negative one. In the fourth row
    // right moves from 2 up to 5. A rectangle wholly outside collapses onto the nearest corner of
    // the bounds.
    standin::RECT in, bounds, out;
  } cases[] = {
      {{10, 10, 5, 5}, {0, 0, 8, 8}, {8, 8, 8, 8}},
      {{2, 3, 6, 7}, {0, 0, 8, 8}, {2, 3, 6, 7}},
      {{-4, -2, 20, 30}, {1, 1, 8, 9}, {1, 1, 8, 9}},
      {{5, 5, 2, 9}, {0, 0, 10, 10}, {5, 5, 5, 9}},
      {{-9, -9, -3, -3}, {0, 0, 10, 10}, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    standin::RECT r = c.in;
    ClipRect(&r, c.bounds);
    EXPECT_EQ(r.left, c.out.left);
    EXPECT_EQ(r.top, c.out.top);
    EXPECT_EQ(r.right, c.out.right);
    EXPECT_EQ(r.bottom, c.out.bottom);
  }
}

TEST_F(DrawTargetAccessTest, CapturesAndCopiesEqualWhatWasDrawn) {
  StartSoftwareScreen();
  DrawPattern(24, 16);
  const int capture = CreateDrawableGraph(10, 6, 0);
  // Right and bottom are exclusive: 4 to 14 by 3 to 9 is the graph's 10 by 6.
  ASSERT_EQ(CaptureDrawTargetToGraph(4, 3, 14, 9, capture), 0);
  EXPECT_EQ(GraphColors(capture), PatternColors(4, 3, 10, 6));
  // Exactly the graph's size, or nothing happens.
  EXPECT_EQ(CaptureDrawTargetToGraph(4, 3, 15, 9, capture), -1);
  EXPECT_EQ(CaptureDrawTargetToGraph(4, 3, 14, 8, capture), -1);
  EXPECT_EQ(CaptureDrawTargetToGraph(0, 0, 10, 6, capture + 1), -1);

  // Graph to graph, to a place inside the destination.
  const int dest = CreateDrawableGraph(12, 12, 0);
  // Filled with black, so that pixels the copy must not touch read 0.
  FillGraphColor(dest, 0, 0, 0, 255);
  // Takes the 4 by 3 block from (2, 1) to (6, 4) and puts it at (5, 7), so it covers x 5 to 8 and
  // y 7 to 9. The capture itself began at (4, 3), so its pixel (2, 1) is pattern pixel (6, 4), and
  // the last one copied, (5, 3), is (9, 6).
  ASSERT_EQ(Graphics_CopyGraphRect(capture, 0, 0, 2, 1, 6, 4, 5, 7, dest), 0);
  const std::vector<std::uint32_t> colors = GraphColors(dest);
  EXPECT_EQ(colors[7 * 12 + 5], graphicstest::PatternColor(6, 4));
  EXPECT_EQ(colors[9 * 12 + 8], graphicstest::PatternColor(9, 6));
  // One pixel to the left of the block and one row below it stay black.
  EXPECT_EQ(colors[7 * 12 + 4], 0u);
  EXPECT_EQ(colors[10 * 12 + 5], 0u);
  // Any non-graph source is the screen.
  ASSERT_EQ(Graphics_CopyGraphRect(DX_SCREEN_BACK, 0, 0, 0, 0, 3, 3, 0, 0, dest), 0);
  EXPECT_EQ(GraphColors(dest)[2 * 12 + 2], graphicstest::PatternColor(2, 2));

  struct Refused {
    // In order: starts left of the source, no width, bottom above top, wider than the 10 columns,
    // taller than the 6 rows, then past the destination's right edge (9 + 4 is more than 12) and
    // past its bottom edge.
    int x1, y1, x2, y2, dx, dy;
  } refused[] = {{-1, 0, 2, 2, 0, 0}, {3, 0, 3, 2, 0, 0}, {0, 2, 2, 1, 0, 0},
                 {0, 0, 11, 2, 0, 0}, {0, 0, 2, 7, 0, 0}, {0, 0, 4, 4, 9, 0}, {0, 0, 4, 4, 0, 9}};
  const std::vector<std::uint32_t> unchanged = GraphColors(dest);
  for (const Refused& r : refused) {
    EXPECT_EQ(Graphics_CopyGraphRect(capture, 0, 0, r.x1, r.y1, r.x2, r.y2, r.dx, r.dy, dest), -1)
        << r.x1 << " " << r.y1 << " " << r.x2 << " " << r.y2 << " " << r.dx << " " << r.dy;
  }
  // A refused copy must not write even the part that would have fitted.
  EXPECT_EQ(GraphColors(dest), unchanged);
  EXPECT_EQ(Graphics_CopyGraphRect(capture, 0, 0, 0, 0, 2, 2, 0, 0, dest + 1), -1);
}

TEST_F(DrawTargetAccessTest, CopiesIntoCpuImagesConvertAndCheckTheImageSize) {
  StartSoftwareScreen();
  DrawPattern(8, 8);
  BASEIMAGE image{};
  ASSERT_EQ(BaseImage_CreateRGB24(6, 5, &image), 0);
  BaseImage_Fill(&image, 9, 9, 9, 255);
  // A 4 by 3 block from (2, 1) goes to (1, 2) and exactly reaches the corner (4, 4), which
  // therefore shows the pattern at (5, 3).
  ASSERT_EQ(CopyDrawTargetToBaseImage(2, 1, 6, 4, &image, 1, 2), 0);
  int r = 0, g = 0, b = 0, a = 0;
  BaseImage_GetPixel(&image, 1, 2, &r, &g, &b, &a);
  EXPECT_EQ(static_cast<std::uint32_t>(r << 16 | g << 8 | b), graphicstest::PatternColor(2, 1));
  BaseImage_GetPixel(&image, 4, 4, &r, &g, &b, &a);
  EXPECT_EQ(static_cast<std::uint32_t>(r << 16 | g << 8 | b), graphicstest::PatternColor(5, 3));
  BaseImage_GetPixel(&image, 0, 0, &r, &g, &b, &a);
  EXPECT_EQ(r, 9);
  // Too small at that destination, empty or starting outside: refused.
  EXPECT_EQ(CopyDrawTargetToBaseImage(0, 0, 6, 4, &image, 1, 0), -1);
  EXPECT_EQ(CopyDrawTargetToBaseImage(0, 0, 4, 4, &image, 0, 2), -1);
  EXPECT_EQ(CopyDrawTargetToBaseImage(3, 0, 3, 4, &image, 0, 0), -1);
  EXPECT_EQ(CopyDrawTargetToBaseImage(-1, 0, 3, 4, &image, 0, 0), -1);
  // Neither the successful copy nor the refused ones may leave the target locked.
  EXPECT_EQ(Graphics_IsDrawTargetLocked(), 0);
  BaseImage_Free(&image);
}

TEST_F(DrawTargetAccessTest, SoftImagesCaptureTheScreenWhenTheyAreLargeEnough) {
  StartSoftwareScreen();
  DrawPattern(16, 16);
  // The handle type has to be registered before soft images can be made, and is taken away again
  // at the end.
  ASSERT_EQ(SoftImage_RegisterHandleType(), 0);
  const int whole = CreateSoftImageXRGB8(640, 480);
  // One column short of the screen, which is enough to have the full capture refused.
  const int narrow = CreateSoftImageXRGB8(639, 480);
  ASSERT_EQ(CaptureScreenToSoftImage(0, 0, 640, 480, whole), 0);
  BASEIMAGE* image = SoftImage_GetBaseImage(whole);
  EXPECT_EQ(BaseImage_GetPixelARGB(image, 5, 7) & 0xFFFFFF, graphicstest::PatternColor(5, 7));
  EXPECT_EQ(BaseImage_GetPixelARGB(image, 639, 479) & 0xFFFFFF, 0x010203u);
  EXPECT_EQ(CaptureScreenToSoftImage(0, 0, 640, 480, narrow), -1);
  EXPECT_EQ(CaptureScreenToSoftImage(5, 0, 5, 10, whole), -1);
  EXPECT_EQ(CaptureScreenToSoftImage(0, 0, 4, 4, narrow + 1), -1);
  DeleteSoftImageHandle(whole);
  // The capture that worked before is refused once the handle is deleted.
  EXPECT_EQ(CaptureScreenToSoftImage(0, 0, 4, 4, whole), -1);
  SoftImage_UnregisterHandleType();
}

TEST_F(DrawTargetAccessTest, PixelsClearsAndLocksWorkOnTheCurrentTarget) {
  StartSoftwareScreen();
  DrawPattern(8, 8);
  EXPECT_EQ(static_cast<std::uint32_t>(GetDrawTargetPixel(3, 2)) & 0xFFFFFF, graphicstest::PatternColor(3, 2));
  EXPECT_EQ(GetDrawTargetPixel(640, 0), -1);
  EXPECT_EQ(GetDrawTargetPixel(0, 480), -1);
  EXPECT_EQ(GetDrawTargetPixel(-1, 0), -1);

  GraphicsScreenSettings.backgroundColor[0] = 0x11;
  GraphicsScreenSettings.backgroundColor[1] = 0x22;
  GraphicsScreenSettings.backgroundColor[2] = 0x33;
  // Covers pixels 2 and 3 in both directions; (4, 4) is outside and keeps the pattern.
  const standin::RECT part{2, 2, 4, 4};
  ASSERT_EQ(ClearDrawTargetRect(&part), 0);
  EXPECT_EQ(ScreenPixel(2, 2), 0x112233u);
  EXPECT_EQ(ScreenPixel(3, 3), 0x112233u);
  EXPECT_EQ(ScreenPixel(4, 4), graphicstest::PatternColor(4, 4));
  // A left edge of -1 asks for the whole target to be cleared, not for a clipped rectangle, so the
  // far corner changes too.
  const standin::RECT negative{-1, 5, 6, 6};
  ASSERT_EQ(ClearDrawTargetRect(&negative), 0);
  EXPECT_EQ(ScreenPixel(0, 0), 0x112233u);
  EXPECT_EQ(ScreenPixel(639, 479), 0x112233u);

  // A graph as the target: its pixels, not the screen's.
  const int graph = CreateDrawableGraph(4, 4, 0);
  FillGraphColor(graph, 0x44, 0x55, 0x66, 255);
  ASSERT_EQ(SelectDrawTarget(graph), 0);
  EXPECT_EQ(static_cast<std::uint32_t>(GetDrawTargetPixel(1, 1)) & 0xFFFFFF, 0x445566u);
  EXPECT_EQ(GetDrawTargetPixel(4, 0), -1);

  BASEIMAGE locked{};
  // Five columns do not fit the 4 by 4 target. The refusal must leave no lock behind.
  EXPECT_EQ(Graphics_LockDrawTarget(standin::RECT{0, 0, 5, 4}, &locked, -1, 0, 0, 1, 0), -1);
  EXPECT_EQ(Graphics_IsDrawTargetLocked(), 0);
  ASSERT_EQ(Graphics_LockDrawTarget(standin::RECT{1, 2, 3, 4}, &locked, -1, 0, 0, 1, 0), 0);
  EXPECT_EQ(Graphics_IsDrawTargetLocked(), 1);
  EXPECT_EQ(locked.Width, 2);
  EXPECT_EQ(locked.Height, 2);
  EXPECT_EQ(locked.MipCount, 0);
  // Coordinates in the locked image count from the rectangle's corner, so (1, 1) is target pixel
  // (2, 3).
  EXPECT_EQ(BaseImage_GetPixelARGB(&locked, 1, 1) & 0xFFFFFF, 0x445566u);
  EXPECT_EQ(Graphics_UnlockDrawTarget(), 0);
  // A second unlock finds nothing locked and still returns 0.
  EXPECT_EQ(Graphics_UnlockDrawTarget(), 0);
  EXPECT_EQ(Graphics_IsDrawTargetLocked(), 0);

  int w = 0, h = 0;
  // Each level halves and rounds down, but never below 1: the width goes 9, 4, 2, 1, and the
  // height 4, 2, 1 and stays at 1.
  Graphics_MipLevelSize(9, 4, 3, &w, &h);
  EXPECT_EQ(w, 1);
  EXPECT_EQ(h, 1);
  Graphics_MipLevelSize(9, 40, 2, &w, &h);
  EXPECT_EQ(w, 2);
  EXPECT_EQ(h, 10);
}

TEST_F(DrawTargetAccessTest, OnTheDeviceTheBackEndAnswers) {
  StartDevice();
  device_->pixelValue = 0x123456;
  EXPECT_EQ(GetDrawTargetPixel(5, 6), 0x123456);
  // Refused before the device is asked, which is why the journal below holds only the read at (5,
  // 6).
  EXPECT_EQ(GetDrawTargetPixel(640, 6), -1);
  const standin::RECT negative{-1, 0, 4, 4};
  EXPECT_EQ(ClearDrawTargetRect(&negative), 0);
  const standin::RECT part{1, 2, 3, 4};
  EXPECT_EQ(ClearDrawTargetRect(&part), 0);
  const std::vector<std::string> clears = {"ClearDrawTarget all", "ClearDrawTarget 1 2 3 4"};
  EXPECT_EQ(device_->Calls("ClearDrawTarget"), clears);
  EXPECT_EQ(device_->Calls("GetDrawTargetPixel"), std::vector<std::string>{"GetDrawTargetPixel 5 6"});
  const int graph = CreateDrawableGraph(16, 16, 0);
  ASSERT_NE(graph, -1);
  // The journal is compared as a whole at the end, so it must start empty here.
  device_->Clear();
  EXPECT_EQ(CaptureDrawTargetToGraph(2, 3, 18, 19, graph), 0);
  BASEIMAGE locked{};
  // Refused in front of the device, so this attempt has no entry in the expected journal.
  ASSERT_EQ(Graphics_LockDrawTarget(standin::RECT{0, 0, 8, 8}, &locked, graph, -1, 2, 1, 0), -1);  // level 2 is 4 x 4
  ASSERT_EQ(Graphics_LockDrawTarget(standin::RECT{0, 0, 4, 4}, &locked, graph, -1, 2, 1, 0), 0);
  EXPECT_EQ(BaseImage_GetPixelARGB(&locked, 0, 0) & 0xFFFFFF, 0x000200u);
  Graphics_UnlockDrawTarget();
  // The second unlock must not reach the device; the journal expects a single UnlockDrawTarget.
  Graphics_UnlockDrawTarget();
  // With the device itself failing, the attempt is journalled but yields -1, and no lock may count
  // as held.
  device_->failLock = true;
  EXPECT_EQ(Graphics_LockDrawTarget(standin::RECT{0, 0, 4, 4}, &locked, graph, 0, 0, 1, 0), -1);
  // The -1 passed in the successful lock arrives at the device as 0.
  const std::vector<std::string> expected = {
      "CopyGraphRect " + std::to_string(graph) + " 0 " + std::to_string(GraphicsDrawState.drawTarget) +
          " 0 0 640 480 2 3 18 19 0 0",
      "LockDrawTarget 0 0 4 4 " + std::to_string(graph) + " 0 2 1", "UnlockDrawTarget",
      "LockDrawTarget 0 0 4 4 " + std::to_string(graph) + " 0 0 1"};
  EXPECT_EQ(device_->journal, expected);
  EXPECT_EQ(device_->locksHeld, 0);
}

}  // namespace
