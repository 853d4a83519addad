// The error log and the error report: the log's CR LF lines and its
// recreation, reports dropped while the game is not running, the shortened
// paths, the debug text and the last error text, the bounded record of
// reports, and the modal report on the headless screen answered by a
// scripted key, a held key or a close, with the debug window refreshed
// while it waits.
#include "DxFont.h"
#include "DxWindow.h"
#include "Runtime/Data/DebugWindow.h"
#include "Runtime/Data/RuntimeFormat.h"
#include "Runtime/Data/RuntimeText.h"
#include "Runtime/Event/SystemValues.h"
#include "Runtime/Map/RunState.h"
#include "Runtime/Picture/Picture.h"
#include "Runtime/Shell/FunctionKeys.h"
#include "Runtime/Shell/GameInput.h"
#include "Runtime/Shell/GraphicsReload.h"
#include "Runtime/Shell/IniSettings.h"
#include "ShellTestSupport.h"
#include "Support/CommonEventWriter.h"
#include "Support/DatabaseWriter.h"
#include "Support/MapWriter.h"

using namespace GameRuntime;
using shelltest::ShellScreenTest;
using shelltest::ShellTest;

namespace {

using ErrorLogTest = ShellTest;

// Each line and its CR LF go through a text-mode stream, so lines end
// CR CR LF, as the game's log has always had them.
TEST_F(ErrorLogTest, LinesAreAppendedWithTextModeLineEnds) {
  EXPECT_TRUE(AppendErrorLog("first"));
  EXPECT_TRUE(AppendErrorLog("zweite Zeile"));
  EXPECT_EQ(folder_.Read("Game_ErrorLog.txt"), "first\r\r\nzweite Zeile\r\r\n");
}

// A log that cannot be opened is made anew; when that fails too nothing in
// its way is harmed.
TEST_F(ErrorLogTest, ALogInTheWayIsRecreatedOrLeftAlone) {
  std::filesystem::create_directory(folder_.Folder() / "Game_ErrorLog.txt");
  std::ofstream(folder_.Folder() / "Game_ErrorLog.txt" / "keep.txt") << "kept";
  EXPECT_FALSE(AppendErrorLog("line"));
  EXPECT_EQ(folder_.Read("Game_ErrorLog.txt/keep.txt"), "kept");
}

// Reports are dropped while a reload is pending or the game is not running.
TEST_F(ShellTest, ReportsOutsideTheRunningGameAreDropped) {
  struct Case {
    std::uint8_t reload;
    std::int32_t mode;
    bool logged;
  };
  const Case cases[] = {{1, 1, false}, {0, 0, false}, {0, -1, false}, {0, 1, true}};
  for (const Case& c : cases) {
    ErrorReport_Reset();
    RunState().reloadPending = c.reload;
    RunState().mode = c.mode;
    std::filesystem::remove(folder_.Folder() / "Game_ErrorLog.txt");
    ShowErrorReport(false, "a", "b", "c");
    EXPECT_EQ(ErrorReport_Entries().size(), c.logged ? 1u : 0u) << int(c.reload) << " " << c.mode;
    EXPECT_EQ(folder_.Read("Game_ErrorLog.txt").empty(), !c.logged);
  }
}

// Without a screen the report is logged, shortened, added to the debug text
// with the place of the running command, and kept as the last error.
TEST_F(ShellTest, ReportsAreLoggedWithShortenedPaths) {
  g_Shell.exeFolder = "/games/velk/";
  CurrentPosition = InterpreterPosition{3, -1, 7};
  ShowErrorReport(true, "file /games/velk/Data/a.png", "file /games/velk/Data/a.png", "/games/velk/Map.mps");
  ASSERT_EQ(ErrorReport_Entries().size(), 1u);
  const ErrorReportEntry& entry = ErrorReport_Entries().back();
  EXPECT_TRUE(entry.flushSaves);
  EXPECT_EQ(entry.lines[0], "Data/a.png");
  EXPECT_EQ(entry.lines[1], "file /games/velk/Data/a.png");
  EXPECT_EQ(entry.lines[2], "Map.mps");
  EXPECT_EQ(folder_.Read("Game_ErrorLog.txt"),
            "Data/a.png\r\r\nfile /games/velk/Data/a.png\r\r\nMap.mps\r\r\n--------------------\r\r\n");
  EXPECT_EQ(RunState().lastErrorText, "Data/a.png\nfile /games/velk/Data/a.png\nMap.mps");
  const std::string place = " -->[MapEv3/" + FormatMessageUtf8(LocalizeMessage(u"%d行]"), 7);
  EXPECT_EQ(DebugText().text, "Data/a.png\r\nfile /games/velk/Data/a.png\r\nMap.mps\r\n" + place + "\r\n");
  // The report refreshed the debug window itself; closed, that only clears
  // the mark.
  EXPECT_FALSE(DebugText().changed);
  EXPECT_EQ(GetSystemString(54), RunState().lastErrorText);
  EXPECT_EQ(RunState().mode, 1);
}

// A game that errs every frame reports for the whole run: the record of
// reports keeps the latest ones, the last error text the very last.
TEST_F(ShellTest, TheRecordOfReportsKeepsOnlyTheLatest) {
  for (int i = 0; i < 200; ++i) ShowErrorReport(false, "report " + std::to_string(i), "", "");
  const auto& entries = ErrorReport_Entries();
  ASSERT_EQ(entries.size(), 64u);
  EXPECT_EQ(entries.front().lines[0], "report 136");
  EXPECT_EQ(entries.back().lines[0], "report 199");
  EXPECT_EQ(GetSystemString(54), "report 199\n\n");
  // The error log keeps every one of them.
  EXPECT_NE(folder_.Read("Game_ErrorLog.txt").find("report 0\r\r\n"), std::string::npos);
}

class ErrorReportScreenTest : public ShellScreenTest {
 protected:
  void SetUp() override {
    ShellScreenTest::SetUp();
    ErrorReport_SetClock(&frameClock_);
    LiveSystemState().values[kEvMessageFontSize] = 22;
  }
  // Z, the first key slot's default.
  static constexpr std::uint32_t kKeyZ = 29;

  // Shows a report during which `key` goes down at the first wait.
  void ReportWhilePressing(std::uint32_t key) {
    frameClock_.onWait = [this, key](std::int32_t wait) {
      if (wait == 1) Inject(standin::host::EventType::KeyDown, key);
    };
    ShowErrorReport(false, "message", "", "");
    frameClock_.onWait = nullptr;
  }
  // Lets `key` go and reads the keys as the next frame does.
  void ReleaseAndReadKeys(std::uint32_t key) {
    Inject(standin::host::EventType::KeyUp, key);
    clock_.AdvanceMilliseconds(20);
    GameLib::ProcessWindowMessages();
    Game_InputState::Update();
  }
};

// The report shows its frame and waits: a key pressed by the script ends
// it at the next poll; a key held from the start ends it after 11 polls.
TEST_F(ErrorReportScreenTest, TheModalReportWaitsForConfirm) {
  struct Case {
    bool heldBefore;
    std::int32_t pressAtWait;  // 0: none
    std::int32_t waits;
  };
  const Case cases[] = {{false, 3, 3}, {true, 0, 10}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.heldBefore);
    Inject(standin::host::EventType::KeyUp, kKeyZ);
    clock_.AdvanceMilliseconds(2);
    GameLib::ProcessWindowMessages();
    // The frame before the report read the keys as they are.
    if (c.heldBefore) Inject(standin::host::EventType::KeyDown, kKeyZ);
    clock_.AdvanceMilliseconds(2);
    GameLib::ProcessWindowMessages();
    Game_InputState::Update();
    frameClock_.waits = 0;
    frameClock_.onWait = [&](std::int32_t wait) {
      if (wait == c.pressAtWait) Inject(standin::host::EventType::KeyDown, kKeyZ);
    };
    const std::uint64_t framesBefore = host_.PresentedFrames();
    ShowErrorReport(false, "message", "detail", "place");
    EXPECT_EQ(frameClock_.waits, c.waits);
    EXPECT_EQ(host_.PresentedFrames(), framesBefore + 1);
    EXPECT_EQ(RunState().mode, 1);
    EXPECT_EQ(GameLib::DefaultFontState.size, 22);
  }
  // The frame shows the dark green band (rows 192 to 287) behind the text.
  const auto frame = host_.LastFrame(hostWindow_);
  ASSERT_EQ(frame.width, 640);
  // Green 50 blended at 240 of 255 over black: the renderer's rounding
  // gives a little less than 50.
  const std::uint32_t band = frame.Pixel(630, 250) & 0xFFFFFF;
  EXPECT_EQ(band & 0xFF00FF, 0u);
  EXPECT_GE(band >> 8, 44u);
  EXPECT_LT(band >> 8, 50u);
  EXPECT_EQ(frame.Pixel(630, 300) & 0xFFFFFF, 0u);
}

// The wait reads the game's input: numpad Enter counts as confirm as it
// does in play, and so does a click of the left mouse button.
TEST_F(ErrorReportScreenTest, NumpadEnterAndTheMouseEndTheWait) {
  constexpr std::uint32_t kKeypadEnter = 88;
  struct Case {
    const char* name;
    standin::host::EventType type;
  };
  for (const Case& c : {Case{"numpad Enter", standin::host::EventType::KeyDown},
                        Case{"left button", standin::host::EventType::MouseButtonDown}}) {
    SCOPED_TRACE(c.name);
    frameClock_.waits = 0;
    frameClock_.onWait = [&](std::int32_t wait) {
      if (wait != 2) return;
      standin::host::Event event;
      event.type = c.type;
      event.window = hostWindow_;
      event.key = kKeypadEnter;
      event.button = standin::host::button::Left;
      event.x = 320;
      event.y = 240;
      host_.host().InjectEvent(event);
    };
    ShowErrorReport(false, "message", "detail", "place");
    EXPECT_EQ(frameClock_.waits, 2);
    EXPECT_EQ(RunState().mode, 1);
    Inject(standin::host::EventType::KeyUp, kKeypadEnter);
    standin::host::Event up;
    up.type = standin::host::EventType::MouseButtonUp;
    up.window = hostWindow_;
    up.button = standin::host::button::Left;
    host_.host().InjectEvent(up);
    clock_.AdvanceMilliseconds(20);
    GameLib::ProcessWindowMessages();
    Game_InputState::Update();
  }
}

// On a headless host that stands in for a missing display nobody can
// press a key: the report still shows its frame and is logged, its lines
// go to the terminal, and the game goes on without waiting.
TEST_F(ErrorReportScreenTest, NobodyToAnswerTheReportTheGameGoesOn) {
  host_.host().SetAttended(false);
  frameClock_.waits = 0;
  const std::uint64_t framesBefore = host_.PresentedFrames();
  ShowErrorReport(false, "message", "detail", "");
  EXPECT_EQ(frameClock_.waits, 0);
  EXPECT_EQ(host_.PresentedFrames(), framesBefore + 1);
  EXPECT_EQ(RunState().mode, 1);
  EXPECT_EQ(GameLib::DefaultFontState.size, 22);
  ASSERT_EQ(host_.host().NoticeLog().size(), 1u);
  EXPECT_EQ(host_.host().NoticeLog()[0].text, u"message\r\ndetail");
  EXPECT_EQ(host_.host().NoticeLog()[0].caption, LocalizeMessageWide(u"エラー"));
  EXPECT_NE(folder_.Read("Game_ErrorLog.txt").find("message"), std::string::npos);
  EXPECT_TRUE(host_.MessageBoxes().empty());
}

// The debug window shows the report while the game still waits on it, not
// only once the player has answered it.
TEST_F(ErrorReportScreenTest, TheDebugWindowShowsTheReportDuringTheWait) {
  DebugWindow_Open(g_Shell.instance);
  ASSERT_NE(DebugWindow().textBox, nullptr);
  CurrentPosition = InterpreterPosition{-1, -1, 4};
  std::u16string shownDuringWait;
  frameClock_.waits = 0;
  frameClock_.onWait = [&](std::int32_t wait) {
    if (wait == 1) shownDuringWait = standin::window::GetWindowInfo(DebugWindow().textBox)->title;
    if (wait == 2) Inject(standin::host::EventType::KeyDown, kKeyZ);
  };
  ShowErrorReport(false, "broken picture", "detail", "place");
  EXPECT_EQ(frameClock_.waits, 2);
  const std::string place = " -->[" + FormatMessageUtf8(LocalizeMessage(u"%d行]"), 4);
  EXPECT_EQ(shownDuringWait, Utf8ToWide(("broken picture\r\ndetail\r\nplace\r\n" + place + "\r\n").c_str()));
  EXPECT_FALSE(DebugText().changed);
  DebugWindow_Close();
}

// Closing the window while the report waits ends the game at once.
TEST_F(ErrorReportScreenTest, ClosingTheWindowDuringTheWaitQuits) {
  frameClock_.onWait = [&](std::int32_t wait) {
    if (wait == 2) Inject(standin::host::EventType::WindowClose);
  };
  ShowErrorReport(false, "message", "", "");
  EXPECT_EQ(RunState().mode, -1);
  EXPECT_EQ(InterpreterStepCount, kInterpreterStepLimit);
  EXPECT_LE(frameClock_.waits, 3);
}

// In test play F11 during a report asks for the data reload, which replaces
// the event lists and the event runners; the report may have stopped an
// event command in the middle, so the reload waits for the frame's own pass
// over the function keys.
TEST_F(ErrorReportScreenTest, DataReloadAskedForDuringAReportWaitsForTheFramePass) {
  constexpr std::uint32_t kKeyF11 = 68;
  // The game's data for the reload: empty databases and common events, and
  // map 0, an empty 20 x 15 map, in the system database's first of its 11
  // types.
  const auto write = [&](const std::string& name, const std::vector<std::uint8_t>& bytes) {
    const std::filesystem::path file = folder_.Folder() / "Data" / name;
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  };
  const auto emptyDb = testsupport::DbContentsFile({}, 0xC1, testsupport::DataFileOptions{});
  const auto emptyProject = testsupport::DbProjectFile({}, 0xC1);
  testsupport::DbTypeSpec maps;
  maps.codes = {2000, 1000, 1001, 1002};
  maps.rows.push_back({{-2, -2, 0}, {"MapData/Start.mps"}});
  std::vector<testsupport::DbTypeSpec> systemTypes(11);
  systemTypes[0] = maps;
  write("BasicData/SysDataBase.dat", testsupport::DbContentsFile(systemTypes, 0xC1, testsupport::DataFileOptions{}));
  write("BasicData/SysDataBase.project", testsupport::DbProjectFile(std::vector<testsupport::DbDefSpec>(11), 0xC1));
  for (const char* name : {"DataBase", "CDataBase"}) {
    write(std::string("BasicData/") + name + ".dat", emptyDb);
    write(std::string("BasicData/") + name + ".project", emptyProject);
  }
  testsupport::CommonEventFileSpec commons;
  commons.events.resize(1);
  write("BasicData/CommonEvent.dat", testsupport::MakeCommonEventDat(commons));
  testsupport::MapSpec start;
  start.width = 20;
  start.height = 15;
  write("MapData/Start.mps", testsupport::MakeMapFile(start));

  g_Shell.basePath = (folder_.Folder() / "Data").string() + "/";
  CurrentMap().mapId = 0;
  g_Shell.testPlay = 1;
  ReportWhilePressing(kKeyF11);
  EXPECT_EQ(RunState().reloadPending, 0);
  EXPECT_EQ(RunState().clearScreenRequest, 0);
  ReleaseAndReadKeys(kKeyF11);
  HandleFunctionKeys(frameClock_);
  EXPECT_EQ(RunState().reloadPending, 1);
  EXPECT_EQ(RunState().clearScreenRequest, 1);
  // Done once.
  RunState().reloadPending = 0;
  HandleFunctionKeys(frameClock_);
  EXPECT_EQ(RunState().reloadPending, 0);
  g_Shell.testPlay = 0;
}

// F12 pressed in the frame in which a report is raised, before the frame's
// pass over the function keys: the report's wait reads the key again as
// held, yet the press still sends the game back to the title.
TEST_F(ErrorReportScreenTest, ResetPressedInTheReportsFrameStillCounts) {
  constexpr std::uint32_t kKeyF12 = 69;
  IniSettings().f12Reset = 1;
  GameBasicSettings().bytes[26] = 1;
  Inject(standin::host::EventType::KeyDown, kKeyF12);
  clock_.AdvanceMilliseconds(20);
  GameLib::ProcessWindowMessages();
  Game_InputState::Update();
  ASSERT_NE(InputState().functionKeys[fkey::kF12Pressed], 0);
  ShowErrorReport(false, "message", "", "");
  HandleFunctionKeys(frameClock_);
  EXPECT_EQ(RunState().mode, kGameModeTitle);
  ReleaseAndReadKeys(kKeyF12);
}

// F12 during a report sends the game back to the title at once, but the
// pictures and caches go only at the frame's pass: the report may have
// stopped a picture show that still holds its picture.
TEST_F(ErrorReportScreenTest, ResetAskedForDuringAReportClearsAtTheFramePass) {
  constexpr std::uint32_t kKeyF12 = 69;
  IniSettings().f12Reset = 1;
  GameBasicSettings().bytes[26] = 1;
  ShowStringPictures(1, 1, "shown", PictureShowArgs{});
  ASSERT_NE(LivePictures().Find(1), nullptr);
  ReportWhilePressing(kKeyF12);
  EXPECT_EQ(RunState().mode, kGameModeTitle);
  EXPECT_EQ(LiveSystemState().values[120], 1);
  EXPECT_NE(LivePictures().Find(1), nullptr);
  ReleaseAndReadKeys(kKeyF12);
  HandleFunctionKeys(frameClock_);
  EXPECT_EQ(LivePictures().Find(1), nullptr);

  // A clean-up still pending when the game has already started anew is
  // dropped: the new game's pictures stay.
  RunState().mode = kGameModeRunning;
  RunState().reloadPending = 0;
  frameClock_.waits = 0;
  ReportWhilePressing(kKeyF12);
  ASSERT_EQ(RunState().mode, kGameModeTitle);
  ReleaseAndReadKeys(kKeyF12);
  RunState().mode = kGameModeRunning;
  ShowStringPictures(1, 1, "new game", PictureShowArgs{});
  HandleFunctionKeys(frameClock_);
  EXPECT_NE(LivePictures().Find(1), nullptr);
}

// F11 during a report in full screen leaves it: that restarts the library's
// graphics and reloads the game's, under a picture show the report may have
// stopped halfway. The switch waits for the frame's own pass.
TEST_F(ErrorReportScreenTest, LeavingFullScreenAskedForDuringAReportWaitsForTheFramePass) {
  constexpr std::uint32_t kKeyF11 = 68;
  GameBasicSettings().bytes[25] = 1;
  IniSettings().windowModeFlag = 0;
  GameLib::ChangeWindowMode(0);
  GraphicsReload_ResetForTests();
  ReportWhilePressing(kKeyF11);
  EXPECT_EQ(GraphicsReloadCount(), 0);
  EXPECT_EQ(GameLib::GetWindowModeFlag(), 0);
  ReleaseAndReadKeys(kKeyF11);
  HandleFunctionKeys(frameClock_);
  EXPECT_EQ(GraphicsReloadCount(), 1);
  EXPECT_EQ(GameLib::GetWindowModeFlag(), 1);
  EXPECT_EQ(IniSettings().windowModeFlag, 1);
  // Done once.
  HandleFunctionKeys(frameClock_);
  EXPECT_EQ(GraphicsReloadCount(), 1);
  GraphicsReload_ResetForTests();
}

}  // namespace
