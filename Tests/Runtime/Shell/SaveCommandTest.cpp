// The save and load commands run by the interpreter against a small game:
// slots and file names, the path check, values read from and written into
// saves, and loads that the running event may not make.
#include <gtest/gtest.h>

#include "DxInputString.h"
#include "Runtime/Catalog/MessageCatalog.h"
#include "Runtime/Data/GameRandom.h"
#include "Runtime/Event/Interpreter.h"
#include "Runtime/Map/Party.h"
#include "Runtime/Map/RunState.h"
#include "Runtime/Shell/FrameTiming.h"
#include "Runtime/Shell/GameInput.h"
#include "Runtime/Shell/ReplayState.h"
#include "Runtime/Shell/SoundManager.h"
#include "SaveTestSupport.h"
#include "Support/CommandListBuilder.h"
#include "Support/HeadlessKeyboard.h"
#include "Support/ScriptedInputDevices.h"
#include "standin/shell32.h"

namespace {

using namespace GameRuntime;
using savetest::SaveGameTest;
using testsupport::CommandListBuilder;

constexpr std::int32_t Var(std::int32_t n) { return 2000000 + n; }
constexpr std::int32_t Str(std::int32_t n) { return 3000000 + n; }

void Set(CommandListBuilder& list, std::int32_t n, std::int32_t value) { list.Add(121, {Var(n), value, 0, 0x0C}); }

class SaveCommandTest : public SaveGameTest {
 protected:
  static void Run(CommandListBuilder& list, bool parallel = false) {
    Game_Interpreter interpreter;
    interpreter.isParallel = parallel ? 1 : 0;
    interpreter.StartOwnList(list.Build(), -1, -1);
    interpreter.Run();
  }
};

TEST_F(SaveCommandTest, SaveThenLoadASlot) {
  CommandListBuilder list;
  Set(list, 1, 5);
  list.Add(220, {0, 3});
  Set(list, 1, 9);
  list.Add(220, {1, 3});
  Set(list, 1, 100);  // not run: the load stops every interpreter for the frame
  Run(list);
  EXPECT_TRUE(folder.Exists("Save/SaveData03.sav"));
  EXPECT_EQ(Variable(1), 5);
  EXPECT_TRUE(StateReplacedFlag);
  EXPECT_EQ(Reports(), 0u);
}

TEST_F(SaveCommandTest, ValuesAreWrittenIntoAndReadFromSaves) {
  CommandListBuilder list;
  Set(list, 1, 44);
  list.Add(222, {Var(1), 4, Var(7)});  // V1 into save 4's V7
  list.Add(221, {Var(2), 4, Var(7)});  // back into V2
  Set(list, 3, Var(7));
  list.Add(221, {Var(4), 4, Var(3), 1});  // the variable named by V3's value
  list.Add(222, {Str(1), 4, Str(2)});
  list.Add(221, {Str(3), 4, Str(2)});
  list.Add(221, {Var(5), 9, Var(7)});  // a save that does not exist
  LiveVariables().SetStringValue(Str(1), nullptr, "kept text");
  LiveVariables().SetIntValue(Var(5), -3);
  Run(list);
  EXPECT_EQ(Variable(2), 44);
  EXPECT_EQ(Variable(4), 44);
  EXPECT_EQ(LiveVariables().GetStringValue(Str(3)), "kept text");
  EXPECT_EQ(Variable(5), 0);
  // The frame's flush writes the changed save.
  SaveCache().FlushDirty();
  SaveCache_Reset();
  EXPECT_EQ(SaveCache().ReadSlotInt(4, Var(7), "Save/SaveData"), 44);
}

// A value written into a save goes into the save alone: the engine strings
// that the system state holds are the save's own, as its engine values
// are, and the party's and the map events' places and graphics, which a
// save's values do not reach, are left as the running game has them. The
// save reads back what was written, and loading it brings it in.
TEST_F(SaveCommandTest, ValuesWrittenIntoASaveLeaveTheRunningGame) {
  LiveVariables().SetStringValue(9900026, nullptr, "live text");
  LiveVariables().SetStringValue(9900030, nullptr, "Live.png");
  GameParty().halfX = 2;
  const std::string leader = GameParty().graphicFile;
  CommandListBuilder list;
  list.Add(220, {0, 4});
  list.Add(222, {Str(1), 4, 9900026});  // the save's engine string 26
  list.Add(222, {Str(2), 4, 9900030});  // its panorama file
  list.Add(222, {Str(2), 4, 9900010});  // the leader's graphic: not in a save's values
  list.Add(222, {Var(1), 4, 9180002});  // the leader's half-tile x: likewise
  list.Add(222, {Var(2), 4, 9000095});  // the save's BGM volume
  list.Add(222, {Var(2), 4, 9000110});  // the random state, the restart kind and
  list.Add(222, {Var(1), 4, 9000120});  // the mouse are the running game's
  list.Add(222, {Var(2), 4, 9000071});
  list.Add(221, {Str(3), 4, 9900026});
  list.Add(221, {Str(4), 4, 9900030});
  list.Add(221, {Var(3), 4, 9000095});
  const std::uint32_t random = GameRandom(kGameRandomRead);
  const std::int32_t volume = SoundManager().bgmVolume;
  const std::int32_t restart = RestartKind;
  LiveVariables().SetIntValue(Var(2), 40);
  LiveVariables().SetStringValue(Str(1), nullptr, "saved text");
  LiveVariables().SetStringValue(Str(2), nullptr, "Saved.png");
  LiveVariables().SetIntValue(Var(1), 3);
  Run(list);
  EXPECT_EQ(LiveVariables().GetStringValue(9900026), "live text");
  EXPECT_EQ(LiveVariables().GetStringValue(9900030), "Live.png");
  EXPECT_EQ(GameParty().graphicFile, leader);
  EXPECT_EQ(GameParty().halfX, 2);
  EXPECT_EQ(LiveVariables().GetStringValue(Str(3)), "saved text");
  EXPECT_EQ(LiveVariables().GetStringValue(Str(4)), "Saved.png");
  EXPECT_EQ(Variable(3), 40);
  EXPECT_EQ(GameRandom(kGameRandomRead), random);
  EXPECT_EQ(SoundManager().bgmVolume, volume);
  EXPECT_EQ(RestartKind, restart);
  EXPECT_NE(LiveVariables().GetIntValue(9000071), 40);

  CommandListBuilder load;
  load.Add(220, {1, 4});
  Run(load);
  EXPECT_EQ(LiveVariables().GetStringValue(9900026), "saved text");
  EXPECT_EQ(LiveVariables().GetStringValue(9900030), "Saved.png");
  EXPECT_EQ(Reports(), 0u);
}

// What a save's own map and party give (the view's scroll, the leader
// moving and where it stands, the leader's graphic) reads from the save as
// it reads once the save is loaded, not from the game that runs.
TEST_F(SaveCommandTest, ASavesMapAndPartyReadAsTheLoadedSave) {
  CurrentMap().Setup(1);
  Game_Map& map = CurrentMap();
  map.scrollX = 9;
  map.scrollY = 5 * 4;
  Game_Player& leader = GameParty();
  leader.halfX = 2;
  leader.preciseX = leader.RestX() + 8;  // half a step along
  leader.SetGraphicFile("Saved.png");
  ASSERT_TRUE(SaveCache().SaveToSlot(3, "Save/SaveData"));
  map.scrollX = map.scrollY = 0;
  leader.halfX = 0;
  leader.preciseX = leader.RestX();
  leader.SetGraphicFile("Running.png");
  SaveCache_Reset();
  const std::int32_t ids[] = {9000035, 9000104, 9000105, 9180002};
  std::vector<std::int32_t> fromTheSave;
  for (const std::int32_t id : ids) fromTheSave.push_back(SaveCache().ReadSlotInt(3, id, "Save/SaveData"));
  const std::string graphic = SaveCache().ReadSlotString(3, 9900010, "Save/SaveData");
  EXPECT_EQ(leader.graphicFile, "Running.png");
  CommandListBuilder list;
  list.Add(220, {1, 3});
  Run(list);
  ASSERT_TRUE(StateReplacedFlag);
  for (std::size_t i = 0; i < std::size(ids); ++i)
    EXPECT_EQ(fromTheSave[i], LiveVariables().GetIntValue(ids[i])) << ids[i];
  EXPECT_EQ(fromTheSave[0], 1);
  EXPECT_EQ(fromTheSave[3], 2);
  EXPECT_EQ(graphic, "Saved.png");
  EXPECT_EQ(LiveVariables().GetStringValue(9900010), graphic);
}

TEST_F(SaveCommandTest, FileNamesFromStringsAndThePathCheck) {
  LiveVariables().SetStringValue(Str(1), nullptr, "Save/Named.sav");
  LiveVariables().SetStringValue(Str(2), nullptr, "Save\\\\Other.sav");  // a doubled backslash is one
  LiveVariables().SetStringValue(Str(3), nullptr, "../Outside.sav");
  CommandListBuilder list;
  list.Add(220, {0, Str(1)});
  list.Add(220, {0, Str(2)});
  list.Add(220, {0, Str(3)});
  list.Add(222, {Var(1), Str(3), Var(1)});
  Set(list, 9, 1);
  Run(list);
  EXPECT_TRUE(folder.Exists("Save/Named.sav"));
  EXPECT_TRUE(folder.Exists("Save/Other.sav"));
  EXPECT_FALSE(std::filesystem::exists(folder.Root().parent_path() / "Outside.sav"));
  ASSERT_EQ(Reports(), 2u);
  EXPECT_EQ(ErrorReport_Entries()[0].lines[0],
            LocalizeMessage(u"エラー\uFF1Aゲームフォルダ外部にはファイル出力/読込はできません([./]も使えません)"));
  EXPECT_EQ(Variable(9), 1);
}

// The held screen of command 177 is no part of a save: a loaded game shows
// its map whether the screen was held at the save, at the load, or both.
TEST_F(SaveCommandTest, ALoadedGameShowsItsMap) {
  for (const bool heldAtTheSave : {true, false})
    for (const bool heldAtTheLoad : {true, false}) {
      SCOPED_TRACE(std::to_string(heldAtTheSave) + " " + std::to_string(heldAtTheLoad));
      StateReplacedFlag = false;
      CommandListBuilder list;
      list.Add(heldAtTheSave ? 177 : 178);
      list.Add(220, {0, 3});
      list.Add(heldAtTheLoad ? 177 : 178);
      list.Add(220, {1, 3});
      Run(list);
      ASSERT_TRUE(StateReplacedFlag);
      EXPECT_EQ(LiveSystemState().mapDisplay, 1);
      // The frame that takes the loaded game up would clear these.
      RunState().reloadPending = RunState().reloadAfterLoad = 0;
    }
}

TEST_F(SaveCommandTest, ParallelEventsMayNotLoad) {
  ASSERT_TRUE(SaveCache().SaveToSlot(3, "Save/SaveData"));
  CommandListBuilder list;
  list.Add(220, {1, 3});
  Set(list, 9, 1);
  Run(list, true);
  ASSERT_EQ(Reports(), 1u);
  EXPECT_EQ(ErrorReport_Entries()[0].lines[0],
            LocalizeMessage(u"【エラー】クラッシュの危険があるため、並列実行イベント内でのロードはできません\uFF01"));
  EXPECT_EQ(Variable(9), 1);
  EXPECT_FALSE(StateReplacedFlag);
}

TEST_F(SaveCommandTest, LoadThroughARestartPlaysTheSavesReplay) {
  ASSERT_TRUE(SaveCache().SaveToSlot(3, "Save/SaveData"));
  CommandListBuilder list;
  list.Add(220, {2, 3});
  Run(list);
  EXPECT_EQ(ReplayPlayingFlag, 1);
  EXPECT_EQ(RunState().mode, kGameModeTitle);
  EXPECT_TRUE(StateReplacedFlag);
}

// A value written into a save waits in the cache for the frame's end; a
// restart later in the same frame still writes it to its file.
TEST_F(SaveCommandTest, ARestartKeepsTheSavesWrittenInItsFrame) {
  folder.ActAsProgramFolder();
  CommandListBuilder list;
  Set(list, 1, 44);
  list.Add(222, {Var(1), 4, Var(7)});
  list.Add(10001, {14});
  EXPECT_EXIT(
      {
        standin::SetShellLaunchForTesting([](const std::string&, const std::vector<std::string>&) { return true; });
        Run(list);
      },
      ::testing::ExitedWithCode(0), "");
  SaveCache_Reset();
  EXPECT_EQ(SaveCache().ReadSlotInt(4, Var(7), "Save/SaveData"), 44);
}

// A save taken while the main interpreter waits on a keyboard input copies
// that interpreter; the input stays the live game's. Dropping the snapshot
// neither cancels it nor writes the variable it types into, and a load
// ends it as cancelled.
class SaveDuringTextInputTest : public SaveCommandTest {
 protected:
  void SetUp() override {
    SaveCommandTest::SetUp();
    GameInput_ResetForTests();
    keyboard_.Start(folder.Root().string());
  }
  void TearDown() override {
    LiveSystemState().mainInterpreter = Game_Interpreter();
    keyboard_.Stop();
    GameInput_ResetForTests();
    SaveCommandTest::TearDown();
  }
  // The main interpreter opens a keyboard input appending to S0.
  static Game_Interpreter& OpenInput() {
    LiveVariables().SetStringValue(Str(0), nullptr, "old");
    CommandListBuilder input;
    input.Add(122, {Str(0), 3 | 0x100, 20});
    Game_Interpreter& main = LiveSystemState().mainInterpreter;
    main.StartOwnList(input.Build(), -1, -1);
    main.Run();
    return main;
  }
  static void ParallelSave() {
    CommandListBuilder save;
    save.Add(220, {0, 3});
    Run(save, true);
  }
  static std::string S0() { return LiveVariables().GetStringValue(Str(0)); }

  testsupport::HeadlessKeyboard keyboard_;
  testsupport::ScriptedInputDevices devices_;
};

TEST_F(SaveDuringTextInputTest, ADroppedSnapshotLeavesTheInputToTheGame) {
  Game_Interpreter& main = OpenInput();
  const std::int32_t handle = main.textInputHandle;
  ASSERT_GT(handle, 0);
  ParallelSave();
  SaveCache().Clear();
  EXPECT_EQ(GameLib::GetActiveKeyInput(), handle);
  EXPECT_EQ(RunState().textInput, 1);
  EXPECT_EQ(LiveSystemState().textInputMarker, 1);
  // A later save, and the game changes S0 before the snapshot goes.
  ParallelSave();
  LiveVariables().SetStringValue(Str(0), nullptr, "changed");
  SaveCache().Clear();
  EXPECT_EQ(S0(), "changed");

  keyboard_.Type(u"ab");
  keyboard_.Tap(standin::host::key::Enter);
  Game_InputState::Update();
  main.Run();
  EXPECT_TRUE(main.IsIdle());
  EXPECT_EQ(S0(), "oldab");
  EXPECT_EQ(LiveSystemState().textInputMarker, 0);
  EXPECT_EQ(GameLib::GetActiveKeyInput(), -1);
}

TEST_F(SaveDuringTextInputTest, ALoadEndsTheOpenInput) {
  ParallelSave();
  OpenInput();
  ASSERT_GT(LiveSystemState().mainInterpreter.textInputHandle, 0);
  ASSERT_TRUE(SaveCache().LoadFromSlot(3, true, false, "Save/SaveData"));
  EXPECT_EQ(LiveSystemState().mainInterpreter.textInputHandle, 0);
  EXPECT_EQ(GameLib::GetActiveKeyInput(), -1);
  EXPECT_EQ(RunState().textInput, 0);
}

// The test-play data reload starts the main interpreter again: its open
// input ends as a title return or a load ends it, cancelled, and no key
// reaches the box afterwards.
TEST_F(SaveDuringTextInputTest, ADataReloadEndsTheOpenInput) {
  Game_Interpreter& main = OpenInput();
  ASSERT_GT(main.textInputHandle, 0);
  ReloadGameData();
  EXPECT_EQ(main.textInputHandle, 0);
  EXPECT_EQ(GameLib::GetActiveKeyInput(), -1);
  EXPECT_EQ(RunState().textInput, 0);
  EXPECT_EQ(LiveSystemState().textInputMarker, -1);
  EXPECT_EQ(S0(), "old");
  keyboard_.Type(u"ab");
  keyboard_.Tap(standin::host::key::Enter);
  Game_InputState::Update();
  main.Run();
  EXPECT_EQ(S0(), "old");
}

}  // namespace
