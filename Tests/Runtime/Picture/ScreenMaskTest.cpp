// The screen-mask record over the library's own mask screen (software
// graphics on a 640 x 480 screen): stamps and their log, resets, and the
// replay of the log after a loss, compared byte for byte with the mask
// screen it rebuilds. The screen captures of the system state run on the
// same library set-up.
#include <gtest/gtest.h>

#include <cstring>

#include "DxChar.h"
#include "DxGraphics.h"
#include "DxHandle.h"
#include "DxMask.h"
#include "DxSoftImage.h"
#include "PictureSourceTestSupport.h"
#include "Runtime/Shell/FrameTiming.h"
#include "Support/ImageFileWriter.h"

namespace {

using Entry = std::array<std::int32_t, 3>;

class ScreenMaskTest : public PictureSourceTest {
 protected:
  void SetUp() override {
    PictureSourceTest::SetUp();
    GameLib::Handle_ResetForTests();
    GameLib::Graphics_ResetForTests();
    GameLib::Char_ResetForTests();
    GameLib::SetCharCodeFormat(GameLib::CharFormat_Utf8);
    GameLib::ScreenModeSettings.screenWidth = 640;
    GameLib::ScreenModeSettings.screenHeight = 480;
    GameLib::ScreenModeSettings.colorBits = 32;
    ASSERT_EQ(GameLib::Graphics_Startup(), 0);
    GameLib::SoftImage_ResetForTests();
    ASSERT_EQ(GameLib::SoftImage_RegisterHandleType(), 0);
    // Two mask images: a 16 x 8 one whose left half is 0xFF and a 100 x 50
    // one of vertical stripes 0x0F / 0xF0.
    WriteMask("half.png", 16, 8, [](int x, int) { return x < 8 ? 0xFF : 0x00; });
    WriteMask("stripes.png", 100, 50, [](int x, int) { return x % 2 == 0 ? 0x0F : 0xF0; });
  }
  void TearDown() override {
    // The capture images go with the handle tables, before the system
    // state that holds them is reset.
    GameLib::SoftImage_ResetForTests();
    GameLib::Graphics_ResetForTests();
    GameLib::Handle_ResetForTests();
    GameLib::Char_ResetForTests();
    PixelScale = 1;
    PictureSourceTest::TearDown();
  }

  template <typename Value>
  void WriteMask(const std::string& name, int width, int height, Value value) {
    // Red and green never decide.
    const testsupport::Bytes bytes = testsupport::BuildRgbPng(
        width, height, [&value](int x, int y) { return 0x337700u | static_cast<std::uint8_t>(value(x, y)); });
    folder_.WriteFile("Data/" + name, std::string(bytes.begin(), bytes.end()));
  }

  static std::vector<std::uint8_t> MaskBytes() {
    const GameLib::MaskScreenStateRecord& m = GameLib::MaskScreenState;
    if (m.buffer == nullptr) return {};
    return std::vector<std::uint8_t>(m.buffer, m.buffer + static_cast<std::ptrdiff_t>(m.pitch) * m.height);
  }
  static std::uint8_t MaskAt(int x, int y) {
    return GameLib::MaskScreenState.buffer[static_cast<std::ptrdiff_t>(y) * GameLib::MaskScreenState.pitch + x];
  }
};

}  // namespace

TEST_F(ScreenMaskTest, StampsAreMagnifiedCentredAndClampedAsLogged) {
  PixelScale = 2;
  LoadMaskGraphic(10, 20, 1, 0, "half.png");
  PixelScale = 1;
  LoadMaskGraphic(0, 0, 1, 1, "stripes.png");
  LoadMaskGraphic(-20000, 5, 0, 0, "half.png");
  LoadMaskGraphic(0, 0, 2, 0, "half.png");  // another combine kind does nothing
  const Game_ScreenMask& mask = ScreenMask();
  EXPECT_EQ(mask.maskMode, 1);
  EXPECT_EQ(mask.log, (std::vector<Entry>{{kMaskClearMarker, -1, 0}, {20, 40, 1}, {-50, -25, 1}, {-9998, 5, 0}}));
  EXPECT_EQ(mask.logNames, (std::vector<std::string>{"", "half.png", "stripes.png", "half.png"}));
  EXPECT_EQ(mask.cache.size(), 2u);
  // ORed in where it was logged: the left half of the first stamp.
  EXPECT_EQ(MaskAt(20, 40), 0xFF);
  EXPECT_EQ(MaskAt(27, 47), 0xFF);
  EXPECT_EQ(MaskAt(28, 40), 0x00);
  EXPECT_EQ(MaskAt(0, 0), 0x0F);  // centred: screen x 0 is stripe column 50
  EXPECT_EQ(MaskAt(1, 0), 0xF0);
  EXPECT_TRUE(ErrorReport_Entries().empty());
}

TEST_F(ScreenMaskTest, AClearOrFillRestartsTheLog) {
  ScreenMask().Set(-1, 5, 6, 0, "ignored");
  for (int i = 0; i < 3; ++i) LoadMaskGraphic(i * 10, 0, 1, 0, "half.png");
  EXPECT_EQ(ScreenMask().log.size(), 4u);
  ScreenMask().Set(-1, 0, 0, 1, "");
  EXPECT_EQ(ScreenMask().log, (std::vector<Entry>{{kMaskClearMarker, -1, 1}}));
  EXPECT_EQ(ScreenMask().logNames, (std::vector<std::string>{""}));
  // Other operations, and anything while the log is replayed, log nothing.
  ScreenMask().Set(2, 1, 1, 1, "x");
  ScreenMask().recording = 0;
  ScreenMask().Set(1, 1, 1, 1, "x");
  EXPECT_EQ(ScreenMask().log.size(), 1u);
}

TEST_F(ScreenMaskTest, AReplayAfterALossRebuildsTheSameMask) {
  LoadMaskGraphic(100, 100, 1, 0, "stripes.png");
  LoadMaskGraphic(120, 110, 0, 0, "half.png");
  LoadMaskGraphic(300, 200, 1, 1, "half.png");
  // The Effect command's fill, then more stamps over it.
  ASSERT_EQ(GameLib::ClearMaskScreen(1), 0);
  ScreenMask().Set(-1, -1, -1, 1, "");
  LoadMaskGraphic(10, 10, 0, 0, "stripes.png");
  LoadMaskGraphic(400, 300, 0, 1, "half.png");
  const std::vector<std::uint8_t> before = MaskBytes();
  const std::vector<Entry> log = ScreenMask().log;
  ASSERT_FALSE(before.empty());
  EXPECT_EQ(MaskAt(10, 10), 0x0F);
  EXPECT_EQ(MaskAt(11, 10), 0xF0);
  EXPECT_EQ(MaskAt(5, 5), 0xFF);

  // The device goes: the mask's contents and handles are lost.
  ASSERT_EQ(GameLib::ClearMaskScreen(0), 0);
  GameLib::DeleteAllMaskHandles();
  ReloadScreenMasks();
  EXPECT_EQ(MaskBytes(), before);
  EXPECT_EQ(ScreenMask().log, log);
  EXPECT_EQ(ScreenMask().recording, 1);
  EXPECT_EQ(ScreenMask().maskMode, 1);
  EXPECT_EQ(ScreenMask().cache.size(), 2u);
  EXPECT_TRUE(ErrorReport_Entries().empty());

  // Reloading the picture graphics ends with the same replay.
  ASSERT_EQ(GameLib::ClearMaskScreen(1), 0);
  ReloadPictureGraphics(0);
  EXPECT_EQ(MaskBytes(), before);
}

TEST_F(ScreenMaskTest, AReplayOfAGameThatNeverUsedMasksLeavesAnEmptyMaskScreen) {
  ReloadScreenMasks();
  EXPECT_EQ(ScreenMask().maskMode, 1);
  EXPECT_EQ(GameLib::MaskScreenState.screenExists, 1);
  const std::vector<std::uint8_t> bytes = MaskBytes();
  EXPECT_EQ(std::count(bytes.begin(), bytes.end(), 0), static_cast<std::ptrdiff_t>(bytes.size()));
  EXPECT_TRUE(ScreenMask().log.empty());
}

TEST_F(ScreenMaskTest, AResetClearsTheScreenTheLogAndTheCache) {
  ResetScreenMasks();  // no mask screen yet: nothing to clear or log
  EXPECT_EQ(ScreenMask().maskMode, 0);
  EXPECT_TRUE(ScreenMask().log.empty());

  LoadMaskGraphic(0, 0, 1, 0, "stripes.png");
  ResetScreenMasks();
  EXPECT_EQ(ScreenMask().maskMode, 1);
  EXPECT_EQ(ScreenMask().log, (std::vector<Entry>{{kMaskClearMarker, -1, 0}}));
  EXPECT_TRUE(ScreenMask().cache.empty());
  const std::vector<std::uint8_t> bytes = MaskBytes();
  EXPECT_EQ(std::count(bytes.begin(), bytes.end(), 0), static_cast<std::ptrdiff_t>(bytes.size()));
  EXPECT_EQ(GameLib::Mask_GetHandleData(0x7FFFFFFF), nullptr);
}

TEST_F(ScreenMaskTest, AMissingMaskIsReportedOnceAndStillLogged) {
  LoadMaskGraphic(0, 0, 1, 0, "gone.png");
  LoadMaskGraphic(5, 5, 1, 0, "gone.png");
  LoadMaskGraphic(5, 5, 1, 0, "../../outside.png");  // would leave the game folder
  ASSERT_EQ(ErrorReport_Entries().size(), 2u);
  const ErrorReportEntry& report = ErrorReport_Entries()[0];
  EXPECT_EQ(report.lines[0], L(u"■LoadGraphic error:以下のファイルが見つかりません"));
  EXPECT_EQ(report.lines[1], "gone.png");
  EXPECT_EQ(report.lines[2], L(u"ファイル読み込みエラー\u3000※このままプレイを続行すると強制終了の恐れがあります"));
  EXPECT_TRUE(report.flushSaves);
  EXPECT_EQ(ScreenMask().log.size(), 4u);
  EXPECT_EQ(ScreenMask().cache.at("gone.png"), -1);
  const std::vector<std::uint8_t> bytes = MaskBytes();
  EXPECT_EQ(std::count(bytes.begin(), bytes.end(), 0), static_cast<std::ptrdiff_t>(bytes.size()));
  // The replay asks for the files again.
  ReloadScreenMasks();
  EXPECT_EQ(ErrorReport_Entries().size(), 4u);
}

// Mask names are read as the file system takes them: any name that stays
// inside the game folder loads.
TEST_F(ScreenMaskTest, NamesInsideTheGameFolderLoad) {
  WriteMask("50%.png", 16, 8, [](int, int) { return 0xFF; });
  for (const char* name : {"50%.png", "./half.png", "../Data/stripes.png"}) {
    LoadMaskGraphic(0, 0, 1, 0, name);
    EXPECT_NE(ScreenMask().cache.at(name), -1) << name;
  }
  EXPECT_TRUE(ErrorReport_Entries().empty());
}

TEST_F(ScreenMaskTest, ScreenCapturesAreTakenOnceUnlessARecaptureIsAsked) {
  Game_SystemState& state = LiveSystemState();
  EXPECT_EQ(state.CaptureScreen(3), 0);
  ASSERT_EQ(state.CaptureScreen(2), 1);  // none yet
  const std::int32_t first = state.captureGraph[1];
  int width = 0, height = 0;
  ASSERT_EQ(GameLib::GetGraphSize(first, &width, &height), 0);
  EXPECT_EQ(width, 640);
  EXPECT_EQ(height, 480);
  EXPECT_EQ(state.captureGraph[0], -1);

  EXPECT_EQ(state.CaptureScreen(2), 0);  // no request
  state.recaptureRequest[1] = 1;
  EXPECT_EQ(state.CaptureScreen(2), 0);  // one was taken this frame already
  state.capturedThisUpdate[1] = 0;
  ASSERT_EQ(state.CaptureScreen(2), 1);
  EXPECT_NE(state.captureGraph[1], first);
  // The recapture deleted the graph it replaced.
  EXPECT_EQ(GameLib::IsValidGraph(first), 0);
  EXPECT_EQ(GameLib::IsValidGraph(state.captureGraph[1]), 1);
  EXPECT_EQ(state.recaptureRequest[1], 0);
  EXPECT_EQ(state.CaptureScreen(1), 1);  // the map layer has its own slot
  EXPECT_NE(state.captureGraph[0], -1);
}
