// Masks: draws under a mask compared with the same draws without one, pixel
// by pixel, through a mask image made by hand; the combine types and their
// clipping checked on the mask buffer; growth with a larger target; nested
// brackets; and the device path's calls on the recording device.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "DxGraphics.h"
#include "DxMask.h"
#include "DxSystem.h"
#include "DxThread.h"
#include "RuDSyncLoad.h"
#include "Library/Graphics/GraphLoadFixture.h"

namespace {

using namespace GameLib;
using graphicstest::GraphLoadTestBase;
using testsupport::Bytes;
using testsupport::ReadSoftPixels;

constexpr int kFill = 0x00C08010;

// A PNG whose blue channel is the given mask value per pixel (red and green
// vary, so that only blue can decide).
Bytes MaskPng(int width, int height, std::uint8_t (*value)(int x, int y)) {
  return testsupport::BuildRgbPng(width, height, [value](int x, int y) {
    return static_cast<std::uint32_t>(static_cast<std::uint8_t>(x * 31)) << 16 |
           static_cast<std::uint32_t>(static_cast<std::uint8_t>(y * 17 + 3)) << 8 | value(x, y);
  });
}

std::uint8_t MaskBuffer(int x, int y) {
  return MaskScreenState.buffer[static_cast<std::ptrdiff_t>(y) * MaskScreenState.pitch + x];
}

class MaskTest : public GraphLoadTestBase {
 protected:
  std::vector<std::uint32_t> Screen() { return ReadSoftPixels(SoftwareDrawTargets.screen); }
  // A checkerboard of 4 x 4 cells as a mask image: 0 lets drawing through.
  int CheckerMask(int width, int height) {
    const std::string name = File("mask.png", MaskPng(width, height, [](int x, int y) -> std::uint8_t {
                                    return ((x / 4 + y / 4) % 2) != 0 ? 0xFF : 0;
                                  }));
    return LoadMaskImageFile(name.c_str());
  }
};

TEST_F(MaskTest, EveryOperationRefusesBeforeTheModuleStartsAndAfterItEnds) {
  StartSoftware();  // registers no mask type
  EXPECT_EQ(SetupMaskScreen(), -1);
  EXPECT_EQ(ClearMaskScreen(1), -1);
  EXPECT_EQ(EnableMaskScreen(1), -1);
  EXPECT_EQ(DrawMaskImage(0, 0, 0, DX_MASKTRANS_COPY), -1);
  EXPECT_EQ(Mask_Initialize(), 0);
  EXPECT_EQ(Mask_Initialize(), -1);
  // No mask screen yet: switching and clearing refuse, drawing a mask image
  // has nowhere to go and is no error, a bad handle is.
  EXPECT_EQ(EnableMaskScreen(1), -1);
  EXPECT_EQ(ClearMaskScreen(0), -1);
  const int mask = CheckerMask(8, 8);
  ASSERT_NE(mask, -1);
  EXPECT_EQ(DrawMaskImage(0, 0, mask, DX_MASKTRANS_COPY), 0);
  EXPECT_EQ(DrawMaskImage(0, 0, mask + 1, DX_MASKTRANS_COPY), -1);
  int w = 0, h = 0;
  EXPECT_EQ(GetMaskImageSize(&w, &h, mask), 0);
  EXPECT_EQ(w, 8);
  EXPECT_EQ(h, 8);
  EXPECT_EQ(LoadMaskImageFile(File("broken.png", Bytes{1, 2, 3}).c_str()), -1);
  EXPECT_EQ(Mask_Terminate(), 0);
  EXPECT_EQ(GetMaskImageSize(&w, &h, mask), -1);
  EXPECT_EQ(Mask_Terminate(), -1);
}

TEST_F(MaskTest, AFullMaskHoldsEveryDrawBackAndAnEmptyOneLetsItThrough) {
  StartSoftwareScreen();
  DrawRect(0, 0, 640, 480, 0x00203040, 1);
  const std::vector<std::uint32_t> before = Screen();
  ASSERT_EQ(SetupMaskScreen(), 0);
  EXPECT_EQ(MaskScreenState.enabled, 1);
  ASSERT_EQ(ClearMaskScreen(1), 0);
  DrawRect(10, 10, 100, 100, kFill, 1);
  DrawLineSegment(0, 0, 300, 200, kFill);
  EXPECT_EQ(Screen(), before);

  ASSERT_EQ(ClearMaskScreen(0), 0);
  DrawRect(10, 10, 100, 100, kFill, 1);
  ASSERT_EQ(EnableMaskScreen(0), 0);
  std::vector<std::uint32_t> masked = Screen();
  DrawRect(0, 0, 640, 480, 0x00203040, 1);
  DrawRect(10, 10, 100, 100, kFill, 1);
  EXPECT_EQ(masked, Screen());
}

// The checkerboard mask copied to (20, 16): inside it each pixel shows the
// unmasked draw where the mask image is 0 and the old screen elsewhere;
// outside it the mask screen was left fully blocking.
TEST_F(MaskTest, AMaskedDrawEqualsTheUnmaskedDrawWhereTheMaskIsZero) {
  StartSoftwareScreen();
  const int background = 0x00102030;
  DrawRect(0, 0, 640, 480, background, 1);
  const std::vector<std::uint32_t> before = Screen();
  DrawRect(0, 0, 80, 60, kFill, 1);
  DrawCircleShape(40, 30, 20, 0x00FFFFFF, 1);
  const std::vector<std::uint32_t> unmasked = Screen();
  DrawRect(0, 0, 640, 480, background, 1);

  ASSERT_EQ(Mask_Initialize(), -1);  // started with the graphics
  const int mask = CheckerMask(32, 24);
  ASSERT_NE(mask, -1);
  ASSERT_EQ(SetupMaskScreen(), 0);
  ASSERT_EQ(ClearMaskScreen(1), 0);
  ASSERT_EQ(DrawMaskImage(20, 16, mask, DX_MASKTRANS_COPY), 0);
  DrawRect(0, 0, 80, 60, kFill, 1);
  DrawCircleShape(40, 30, 20, 0x00FFFFFF, 1);
  const std::vector<std::uint32_t> masked = Screen();
  int through = 0;
  for (int y = 0; y < 60; ++y) {
    for (int x = 0; x < 80; ++x) {
      const bool inside = x >= 20 && x < 52 && y >= 16 && y < 40;
      const bool open = inside && ((x - 20) / 4 + (y - 16) / 4) % 2 == 0;
      const std::size_t i = static_cast<std::size_t>(y) * 640 + x;
      ASSERT_EQ(masked[i], open ? unmasked[i] : before[i]) << x << "," << y;
      through += open ? 1 : 0;
    }
  }
  EXPECT_EQ(through, 32 * 24 / 2);
}

TEST_F(MaskTest, CombineTypesWorkOnTheMaskBufferInsideTheDrawRegion) {
  StartSoftwareScreen();
  const std::string zeros = File("zeros.png", MaskPng(8, 8, [](int, int) -> std::uint8_t { return 0; }));
  const std::string ones = File("ones.png", MaskPng(8, 8, [](int, int) -> std::uint8_t { return 0xFF; }));
  const int zeroMask = LoadMaskImageFile(zeros.c_str());
  const int fullMask = LoadMaskImageFile(ones.c_str());
  ASSERT_EQ(SetupMaskScreen(), 0);

  ASSERT_EQ(ClearMaskScreen(1), 0);
  ASSERT_EQ(DrawMaskImage(2, 3, zeroMask, DX_MASKTRANS_AND), 0);
  EXPECT_EQ(MaskBuffer(2, 3), 0);
  EXPECT_EQ(MaskBuffer(9, 10), 0);
  EXPECT_EQ(MaskBuffer(10, 10), 0xFF);
  EXPECT_EQ(MaskBuffer(1, 3), 0xFF);

  ASSERT_EQ(ClearMaskScreen(0), 0);
  ASSERT_EQ(DrawMaskImage(2, 3, fullMask, DX_MASKTRANS_OR), 0);
  EXPECT_EQ(MaskBuffer(2, 3), 0xFF);
  EXPECT_EQ(MaskBuffer(10, 3), 0);
  // An unknown type changes nothing.
  ASSERT_EQ(DrawMaskImage(20, 20, fullMask, 3), 0);
  EXPECT_EQ(MaskBuffer(20, 20), 0);

  // Clipped to the region: only (5..8, 6..9) of the image at (1, 2) lands.
  ASSERT_EQ(ClearMaskScreen(0), 0);
  SetDrawRegion(5, 6, 100, 100);
  ASSERT_EQ(DrawMaskImage(1, 2, fullMask, DX_MASKTRANS_COPY), 0);
  EXPECT_EQ(MaskBuffer(4, 6), 0);
  EXPECT_EQ(MaskBuffer(5, 5), 0);
  EXPECT_EQ(MaskBuffer(5, 6), 0xFF);
  EXPECT_EQ(MaskBuffer(8, 9), 0xFF);
  EXPECT_EQ(MaskBuffer(9, 9), 0);
  // Wholly outside the region: nothing to do.
  EXPECT_EQ(DrawMaskImage(200, 200, fullMask, DX_MASKTRANS_COPY), 0);
  EXPECT_EQ(MaskBuffer(200, 200), 0);
  // Placed where its far edge passes the int range's end: nothing lands.
  for (const auto& [x, y] : {std::pair{INT_MAX - 3, 6}, std::pair{5, INT_MAX}, std::pair{INT_MAX, INT_MAX}}) {
    EXPECT_EQ(DrawMaskImage(x, y, fullMask, DX_MASKTRANS_COPY), 0) << x << "," << y;
  }
  EXPECT_EQ(MaskBuffer(9, 6), 0);
  EXPECT_EQ(MaskBuffer(99, 99), 0);

  EXPECT_EQ(DeleteMaskHandle(zeroMask), 0);
  EXPECT_EQ(DeleteMaskHandle(zeroMask), -1);
  EXPECT_EQ(DrawMaskImage(0, 0, zeroMask, DX_MASKTRANS_AND), -1);
}

TEST_F(MaskTest, ALargerTargetGrowsTheMaskAndKeepsItsContentsAtTheTopLeft) {
  StartSoftwareScreen();
  ASSERT_EQ(SetupMaskScreen(), 0);
  ASSERT_EQ(ClearMaskScreen(1), 0);
  MaskScreenState.buffer[5 * MaskScreenState.pitch + 7] = 0x42;
  const int big = CreateDrawableGraph(800, 500, 0);
  ASSERT_NE(big, -1);
  ASSERT_EQ(SelectDrawTarget(big), 0);
  EXPECT_EQ(MaskScreenState.width, 800);
  EXPECT_EQ(MaskScreenState.height, 500);
  EXPECT_EQ(MaskScreenState.pitch, 800);
  EXPECT_EQ(MaskBuffer(7, 5), 0x42);
  EXPECT_EQ(MaskBuffer(639, 479), 0xFF);
  EXPECT_EQ(MaskBuffer(640, 0), 0);
  EXPECT_EQ(MaskBuffer(0, 480), 0);
  EXPECT_EQ(MaskScreenState.enabled, 1);
  EXPECT_EQ(SoftwareDrawTargets.target, &MaskScreenState.drawImage);
  // A smaller target never shrinks it.
  ASSERT_EQ(SelectDrawTarget(DX_SCREEN_BACK), 0);
  EXPECT_EQ(MaskScreenState.width, 800);
  EXPECT_EQ(ReleaseMaskScreen(), 0);
  EXPECT_EQ(MaskScreenState.buffer, nullptr);
  EXPECT_EQ(MaskScreenState.enabled, 0);
  EXPECT_EQ(SoftwareDrawTargets.target, &SoftwareDrawTargets.screen);
}

TEST_F(MaskTest, NestedBracketsApplyOnceWhenTheOuterOneEnds) {
  StartSoftwareScreen();
  DrawRect(0, 0, 640, 480, 0, 1);
  const std::vector<std::uint32_t> before = Screen();
  ASSERT_EQ(SetupMaskScreen(), 0);
  const standin::RECT all{0, 0, 640, 480};
  Mask_BeginPrimitive(all);
  DrawRect(10, 10, 20, 20, kFill, 1);  // its own bracket is the inner one
  EXPECT_EQ(Screen(), before);
  Mask_EndPrimitive(all);
  const std::vector<std::uint32_t> after = Screen();
  EXPECT_EQ(after[15 * 640 + 15], static_cast<std::uint32_t>(kFill));
  EXPECT_EQ(after[5 * 640 + 5], 0u);
  EXPECT_EQ(MaskScreenState.nesting, 0);
}

// The model layer's 3-D set-up opens a bracket over the draw region and
// marks it pending; it opens the next one only once that mark is gone. A
// clear of the draw target and a flip each end the bracket and the mark,
// so the next frame's models are drawn under the mask again.
TEST_F(MaskTest, AClearOrAFlipEndsTheBracketThe3DSetUpLeftPending) {
  StartSoftwareScreen();
  LibraryRunState.initialized = 1;
  ASSERT_EQ(SetupMaskScreen(), 0);
  ASSERT_EQ(ClearMaskScreen(0), 0);
  const standin::RECT all{0, 0, 640, 480};
  const std::pair<const char*, int (*)()> ends[] = {{"clear", [] { return ClearDrawTarget(); }},
                                                    {"flip", [] { return PresentFrame(); }}};
  for (const auto& [what, end] : ends) {
    SCOPED_TRACE(what);
    // As the model layer opens it.
    ASSERT_EQ(Mask_BeginPrimitive(all), 0);
    MaskScreenState.applyPending = 1;
    end();
    EXPECT_EQ(MaskScreenState.nesting, 0);
    EXPECT_EQ(MaskScreenState.applyPending, 0);
  }
  LibraryRunState.initialized = 0;
}

TEST_F(MaskTest, AsynchronousMaskLoadsFinishBeforeFirstUse) {
  StartSoftwareScreen();
  ASyncLoad_ResetForTests();
  ASSERT_EQ(ASyncLoad_Initialize(Thread_GetCurrentId()), 0);
  ASSERT_EQ(ASyncLoad_SetupThreads(2), 0);
  const std::string good = File("good.png", MaskPng(6, 5, [](int x, int) -> std::uint8_t { return x < 3 ? 0 : 9; }));
  const std::string bad = File("bad.png", Bytes(40, 0x5A));
  SetUseASyncLoad(1);
  const int mask = LoadMaskImageFile(good.c_str());
  const int broken = LoadMaskImageFile(bad.c_str());
  SetUseASyncLoad(0);
  ASSERT_GT(mask, 0);
  ASSERT_GT(broken, 0);  // handles come back at once
  int w = 0, h = 0;
  EXPECT_EQ(GetMaskImageSize(&w, &h, mask), 0);
  EXPECT_EQ(w, 6);
  EXPECT_EQ(h, 5);
  const MaskHandleData* data = Mask_GetHandleData(mask);
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(data->pitch, 8);
  EXPECT_EQ(data->image[4 * 8 + 2], 0);
  EXPECT_EQ(data->image[4 * 8 + 3], 9);
  EXPECT_EQ(GetMaskImageSize(&w, &h, broken), -1);
}

TEST_F(MaskTest, OnTheDeviceTheMaskWorkGoesThroughTheBackEnd) {
  StartDevice();
  ASSERT_EQ(Mask_Initialize(), 0);
  const int mask = CheckerMask(16, 8);
  ASSERT_NE(mask, -1);
  device_->Clear();
  ASSERT_EQ(SetupMaskScreen(), 0);
  ASSERT_EQ(ClearMaskScreen(1), 0);
  SetDrawRegion(0, 0, 10, 100);
  ASSERT_EQ(DrawMaskImage(4, 2, mask, DX_MASKTRANS_COPY), 0);
  EXPECT_EQ(MaskBuffer(9, 2), 0xFF);  // the CPU copy is kept as well
  DrawRect(0, 0, 50, 50, kFill, 1);
  const std::vector<std::string> expected = {"MaskCreateScreen 640 480", "MaskSwitchTarget", "MaskFill 1",
                                             "MaskUpload 4 2 10 10",     "MaskBegin 0 0 10 50",
                                             "MaskApply 0 0 10 50"};
  EXPECT_EQ(device_->Calls("Mask"), expected);

  // A larger target: the device objects are made again at the new size and
  // get the kept contents back.
  device_->Clear();
  ASSERT_EQ(Mask_ResizeScreen(1, 700, 480), 0);
  const std::vector<std::string> growth = {"MaskReleaseScreen", "MaskCreateScreen 700 480",
                                           "MaskRestoreContents 640 480"};
  EXPECT_EQ(device_->Calls("Mask"), growth);

  ASSERT_EQ(ReleaseMaskScreen(), 0);
  device_->failMaskScreen = true;
  EXPECT_EQ(SetupMaskScreen(), -1);
  EXPECT_EQ(MaskScreenState.enabled, 0);
  EXPECT_EQ(Mask_Terminate(), 0);
}

}  // namespace
