// Save files and the save cache: slot names, the file frame against the
// writer pinned by hand, saving and loading the game, saves of every older
// version, damaged and foreign saves, failed writes, and single values read
// from and written into saves.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "Core/FileFaults.h"
#include "Runtime/Catalog/MessageCatalog.h"
#include "Runtime/Data/CommonEvent.h"
#include "Runtime/Data/DataFile.h"
#include "Runtime/Data/RuntimeGlobals.h"
#include "Runtime/Event/SystemValues.h"
#include "Runtime/Picture/FontCache.h"
#include "Runtime/Picture/PictureRecord.h"
#include "Runtime/Shell/IniSettings.h"
#include "Runtime/Shell/ReplayState.h"
#include "Runtime/Shell/SaveDataCursor.h"
#include "SaveTestSupport.h"
#include "Support/RecordingTextGraphics.h"
#include "Support/TestLcg.h"

namespace {

using namespace GameRuntime;
using savetest::Bytes;
using savetest::SaveGameTest;

constexpr const char* kStem = "Save/SaveData";

TEST(SaveFileName, SlotsNameTheirFilesInsideTheGameFolder) {
  // Names are checked against the game folder, which a game run earlier in
  // the same program may have left pointing at its removed folder: with
  // none set, the current folder stands for it.
  RuntimeGlobals_ResetForTests();
  struct Case {
    std::int32_t slot;
    const char* stem;
    const char* expected;  // null: refused
  };
  const Case cases[] = {
      {3, kStem, "Save/SaveData03.sav"},
      {7, kStem, "Save/SaveData07.sav"},
      {120, kStem, "Save/SaveData120.sav"},
      {0, "Save/Extra.sav", "Save/Extra.sav"},
      {-1, kStem, nullptr},
      {0, "../x.sav", nullptr},
      {5, "../x.sav", nullptr},  // every slot, not only 0, stays inside
      {0, "C:/x.sav", nullptr},
      {0, "", nullptr},
  };
  for (const Case& c : cases) {
    const std::optional<std::string> name = SaveSlotFileName(c.slot, c.stem);
    EXPECT_EQ(name.value_or("<refused>"), c.expected != nullptr ? c.expected : "<refused>") << c.slot << c.stem;
  }
}

// The writer's frame by hand: 20 header bytes with the seeds at 0, 3 and
// 9, the body's sum at 2, 'U' at 6 and 0 at 8; with all seeds 0 the body
// stays plain.
TEST(SaveFileFrame, WriterMatchesHandWorkedBytesAndTheReaderUndoesIt) {
  const std::uint8_t noSeeds[3] = {0, 0, 0};
  const Bytes plain = testsupport::SealSaveBody({0x19, 0x20, 0x19}, noSeeds, true);
  ASSERT_EQ(plain.size(), 23u);
  EXPECT_EQ(plain[0], 0);
  EXPECT_EQ(plain[2], 0x52);  // 0x19 + 0x20 + 0x19
  EXPECT_EQ(plain[3], 0);
  EXPECT_EQ(plain[6], 'U');
  EXPECT_EQ(plain[8], 0);
  EXPECT_EQ(plain[9], 0);
  EXPECT_EQ(Bytes(plain.begin() + 20, plain.end()), (Bytes{0x19, 0x20, 0x19}));

  // Scrambled by the writer, unscrambled and checked by the reader.
  const std::uint8_t seeds[3] = {0x11, 0, 0xE3};
  Bytes body(300);
  for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<std::uint8_t>(i * 7);
  Bytes file = testsupport::SealSaveBody(body, seeds, false);
  EXPECT_NE(Bytes(file.begin() + 20, file.end()), body);
  bool utf8 = true;
  ASSERT_EQ(UnsealSaveFile(file, utf8), SaveUnsealResult::kOk);
  EXPECT_FALSE(utf8);
  EXPECT_EQ(Bytes(file.begin() + 20, file.end()), body);
  EXPECT_TRUE(SaveCheckHolds(file, file.size()));
  // The sum covers the body up to the given end only, never the bytes after.
  EXPECT_FALSE(SaveCheckHolds(file, file.size() - 1));

  // The runtime's sealing undone by the writer's own scrambler.
  Bytes sealed(20);
  sealed.insert(sealed.end(), body.begin(), body.end());
  SealSaveFile(sealed, seeds, 1234);
  EXPECT_EQ(sealed[0], 0x11);
  EXPECT_EQ(sealed[9], 0xE3);
  EXPECT_EQ(sealed[6], 'U');
  testsupport::ScrambleBytes(sealed, 20, sealed.size(), seeds);
  EXPECT_EQ(Bytes(sealed.begin() + 20, sealed.end()), body);
  EXPECT_EQ(sealed[2], testsupport::SumBytes(sealed, 20, sealed.size()));

  // A wrong check byte, and a file without a body.
  Bytes bad = testsupport::SealSaveBody(body, seeds, true, 0);
  EXPECT_EQ(UnsealSaveFile(bad, utf8), SaveUnsealResult::kOk);
  EXPECT_FALSE(SaveCheckHolds(bad, bad.size()));
  Bytes header(20);
  EXPECT_EQ(UnsealSaveFile(header, utf8), SaveUnsealResult::kTooShort);
}

// ---- Saving and loading the game ----------------------------------------------------------

TEST_F(SaveGameTest, LoadingASaveGivesBackTheSavedGame) {
  struct Case {
    const char* what;
    std::function<void()> change;  // applied before saving
    std::function<void()> check;   // after the load
  };
  const std::vector<Case> cases = {
      {"variable", [] { LiveVariables().SetIntValue(2000005, 77); }, [] { EXPECT_EQ(Variable(5), 77); }},
      {"string variable", [] { LiveVariables().SetStringValue(3000002, nullptr, "日本語"); },
       [] { EXPECT_EQ(LiveVariables().GetStringValue(3000002), "日本語"); }},
      {"engine value", [] { LiveSystemState().values[kEvLineSpacing] = 13; },
       [] { EXPECT_EQ(LiveSystemState().values[kEvLineSpacing], 13); }},
      {"leader", [] { GameParty().halfX = 6; }, [] { EXPECT_EQ(GameParty().halfX, 6); }},
      {"map",
       [] {
         CurrentMap().scrollX = 96;
         CurrentMap().events[1].halfY = 4;
       },
       [] {
         EXPECT_EQ(CurrentMap().mapId, 1);
         EXPECT_EQ(CurrentMap().scrollX, 96);
         EXPECT_EQ(CurrentMap().events[1].halfY, 4);
       }},
      {"tile changed by a command", [] { CurrentMap().mapData.layers[0][2][2] = 5; },
       [] {
         EXPECT_EQ(CurrentMap().mapData.layers[0][2][2], 5);
         EXPECT_EQ(RunState().tileLayerReload, 0);
       }},
      {"layers left out",
       [] {
         LiveSystemState().values[127] = 1;
         CurrentMap().mapData.layers[0][2][2] = 5;
       },
       [] {
         // They come back from the map file at the next frame.
         EXPECT_EQ(RunState().tileLayerReload, 1);
         EXPECT_EQ(CurrentMap().mapData.layers[0][2][2], 0);
       }},
      {"variable database", [] { VariableDatabase.SetCellInt(0, 1, 0, 555); },
       [] { EXPECT_EQ(VariableDatabase.GetCellInt(0, 1, 0), 555); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    c.change();
    ASSERT_TRUE(SaveCache().SaveToSlot(4, kStem));
    EXPECT_TRUE(folder.Exists("Save/SaveData04.sav"));
    // The game goes on and changes, then the save comes back.
    LiveVariables().SetIntValue(2000005, -1);
    GameParty().halfX = 0;
    CurrentMap().scrollX = 0;
    ASSERT_TRUE(SaveCache().LoadFromSlot(4, true, false, kStem));
    c.check();
    EXPECT_EQ(LiveSystemState().values[25], 4);  // the slot loaded last
    EXPECT_EQ(RunState().reloadPending, 1);
    EXPECT_EQ(Reports(), 0u);
    // A load into the game empties the cache.
    EXPECT_FALSE(SaveCache().Holds("Save/SaveData04.sav"));
    TearDown();
  }
}

// The frame skip in force belongs to the player, not to the save: a load
// keeps it, and with it the share of frames drawn.
TEST_F(SaveGameTest, TheFrameSkipInForceOutlastsALoad) {
  constexpr float kShareDrawn[3] = {1.0f, 0.5f, 0.25f};
  for (const std::int32_t saved : {0, 1, 2}) {
    const std::int32_t inForce = (saved + 1) % 3;  // changed with F5 after the save
    SCOPED_TRACE(saved);
    SetSystemValue(LiveVariables(), kEvFrameSkip, saved);
    ASSERT_TRUE(SaveCache().SaveToSlot(2, kStem));
    SetSystemValue(LiveVariables(), kEvFrameSkip, inForce);
    ASSERT_TRUE(SaveCache().LoadFromSlot(2, true, false, kStem));
    EXPECT_EQ(LiveSystemState().values[kEvFrameSkip], inForce);
    EXPECT_EQ(IniSettings().frameSkip, inForce);
    EXPECT_EQ(LiveSystemState().speedFactor, kShareDrawn[inForce]);
  }
  IniSettings_ResetForTests();
}

// A save made while the game had fewer common events than it has now: the
// self values of the common events added since read empty after the load,
// never the values the running game gave them.
TEST_F(SaveGameTest, CommonEventsAddedSinceTheSaveLoadEmpty) {
  ResizeCommonEvents(1);
  LiveVariables().Reset();
  ASSERT_TRUE(SaveCache().SaveToSlot(3, kStem));

  ResizeCommonEvents(3);
  LiveVariables().GrowCommonSelf();
  LiveVariables().SetIntValue(15000201, 41);  // common event 2, number 1
  LiveVariables().SetStringValue(15000206, nullptr, "kept");  // common event 2, text 6
  LiveVariables().SetIntValue(15000001, 7);  // common event 0, in the save
  ASSERT_TRUE(SaveCache().LoadFromSlot(3, true, false, kStem));

  EXPECT_EQ(LiveVariables().GetIntValue(15000001), 0);
  EXPECT_EQ(LiveVariables().GetIntValue(15000201), 0);
  EXPECT_EQ(LiveVariables().GetStringValue(15000206), "");
  EXPECT_EQ(Reports(), 0u);
  ResizeCommonEvents(0);
}

TEST_F(SaveGameTest, SavesOfEveryOlderVersionLoad) {
  for (std::int16_t version : {96, 100, 104, 105, 114, 115, 137, 138, 139, 140, 141, 142, 143, 144}) {
    SCOPED_TRACE(version);
    folder.WriteFile("Save/SaveData02.sav", savetest::AsText(testsupport::WriteSaveFile(SaveSpec(version, version))));
    SaveCache().Clear();
    EXPECT_EQ(SaveCache().ReadSlotInt(2, 2000001, kStem), version);
    EXPECT_EQ(SaveCache().ReadSlotString(2, 3000002, kStem), "text");
    ASSERT_TRUE(SaveCache().LoadFromSlot(2, true, false, kStem));
    EXPECT_EQ(Variable(1), version);
    EXPECT_EQ(VariableDatabase.GetCellInt(0, 1, 0), version);
    EXPECT_EQ(Reports(), 0u);
  }
}

TEST_F(SaveGameTest, CodePageSavesAreReadAsUtf8) {
  GameBasicSettings().texts[BasicSettings::kGameTitle] = "セーブ";
  testsupport::SaveFileSpec layout = SaveSpec(138, 5);
  layout.utf8 = false;
  layout.title = "\x83\x5A\x81\x5B\x83\x75";  // the same title in code page 932
  layout.variables.strings[2] = "\x82\xA0";   // あ
  folder.WriteFile("Save/SaveData01.sav", savetest::AsText(testsupport::WriteSaveFile(layout)));
  EXPECT_EQ(SaveCache().ReadSlotString(1, 3000002, kStem), "あ");
  EXPECT_EQ(SaveCache().ReadSlotInt(1, 2000001, kStem), 5);
  EXPECT_EQ(Reports(), 0u);
}

// While a save is applied the game is half replaced, and what its readers
// meet is not reported: a map file with fewer events than the save, a
// picture whose file is gone. The load itself goes through.
TEST_F(SaveGameTest, ReportsRaisedWhileASaveIsAppliedAreDropped) {
  testsupport::SaveFileSpec layout = SaveSpec(140, 1);
  layout.map.events.resize(3);
  layout.map.events[2].halfX = 6;
  layout.pictures.resize(1);
  layout.pictures[0].number = 4;
  layout.pictures[0].text = "Picture/gone.png";
  folder.WriteFile("Save/SaveData01.sav", savetest::AsText(testsupport::WriteSaveFile(layout)));
  // A quiet read grows the snapshot's list without a word.
  EXPECT_EQ(SaveCache().ReadSlotInt(1, 2000001, kStem), 1);
  EXPECT_EQ(Reports(), 0u);
  ASSERT_TRUE(SaveCache().LoadFromSlot(1, true, false, kStem));
  ASSERT_EQ(CurrentMap().events.size(), 3u);
  EXPECT_EQ(CurrentMap().events[2].halfX, 6);
  ASSERT_EQ(LivePictures().pictures.size(), 1u);
  EXPECT_EQ(LivePictures().pictures[0].fileName, "Picture/gone.png");
  EXPECT_EQ(Reports(), 0u);
  EXPECT_EQ(RunState().reloadPending, 1);
}

// Engine value 25 names the slot saved or loaded last, in the running game
// as in the save: a save sets it where the game reads it at once, a
// refused save leaves it.
TEST_F(SaveGameTest, TheLastSlotIsTheOneSavedOrLoadedLast) {
  constexpr std::int32_t kLastSlot = 9000025;
  ASSERT_TRUE(SaveCache().SaveToSlot(4, kStem));
  EXPECT_EQ(LiveVariables().GetIntValue(kLastSlot), 4);
  ASSERT_TRUE(SaveCache().SaveToSlot(7, kStem));
  EXPECT_EQ(LiveVariables().GetIntValue(kLastSlot), 7);
  EXPECT_EQ(SaveCache().ReadSlotInt(4, kLastSlot, kStem), 4);
  EXPECT_FALSE(SaveCache().SaveToSlot(0, "../x.sav"));
  EXPECT_EQ(LiveVariables().GetIntValue(kLastSlot), 7);
  ASSERT_TRUE(SaveCache().LoadFromSlot(4, true, false, kStem));
  EXPECT_EQ(LiveVariables().GetIntValue(kLastSlot), 4);
  EXPECT_EQ(Reports(), 0u);
}

// A save made before the game swapped its variable database's two fields
// loads into the fields the files give now: both lose their saved cells,
// which is reported once the loaded game runs (not dropped with the reports
// of the half-applied load), and every row has a cell for each field.
TEST_F(SaveGameTest, SavedCellsTheChangedGameLosesAreReportedOnceTheGameRuns) {
  VariableDatabase.SetCellInt(0, 1, 0, 77);
  ASSERT_TRUE(SaveCache().SaveToSlot(1, kStem));
  WriteDb(kVariableDatabaseBase, {savetest::IntType(2, {2000, 1000})}, {savetest::Def("V", 2, 2)});
  ASSERT_TRUE(SaveCache().LoadFromSlot(1, true, false, kStem));
  EXPECT_EQ(Reports(), 0u);
  RunState().reloadPending = 0;
  ShowHeldErrorReports();
  EXPECT_EQ(Reports(), 2u);
  EXPECT_EQ(VariableDatabase.GetCellString(0, 1, 0), "");
  EXPECT_EQ(VariableDatabase.GetCellInt(0, 1, 1), 0);
  EXPECT_TRUE(VariableDatabase.SetCellString(0, 1, 0, "written"));
}

// The same older save, with the changed game's databases loaded as a game
// updated since the save starts with them: looking into the save (the
// reads of single values, as a save menu built from events does) reports
// nothing, however often; the load reports each lost field once, when the
// loaded game runs. A write of one value into such a save puts the whole
// save back in the game's present shape, so the loss is reported there,
// and the save written back loads without a report.
TEST_F(SaveGameTest, AnOlderSaveIsReportedOncePerLostFieldWhenItLosesThem) {
  LiveVariables().SetIntValue(2000001, 5);
  ASSERT_TRUE(SaveCache().SaveToSlot(1, kStem));
  ASSERT_TRUE(SaveCache().SaveToSlot(2, kStem));
  SaveCache_Reset();
  WriteDb(kVariableDatabaseBase, {savetest::IntType(2, {2000, 1000})}, {savetest::Def("V", 2, 2)});
  LoadDatabases(false);
  LinkDatabases();
  for (int round = 0; round < 3; ++round) {
    for (const std::int32_t slot : {1, 2}) {
      EXPECT_EQ(SaveCache().ReadSlotInt(slot, 2000001, kStem), 5);
      EXPECT_EQ(SaveCache().ReadSlotString(slot, 3000002, kStem), "");
    }
    SaveCache_Reset();  // as after a return to the title: the files are read again
  }
  EXPECT_EQ(Reports(), 0u);

  ASSERT_TRUE(SaveCache().LoadFromSlot(1, true, false, kStem));
  EXPECT_EQ(Reports(), 0u);
  RunState().reloadPending = 0;
  ShowHeldErrorReports();
  EXPECT_EQ(Reports(), 2u);
  EXPECT_EQ(Variable(1), 5);

  EXPECT_EQ(SaveCache().ReadSlotInt(2, 2000001, kStem), 5);
  EXPECT_EQ(Reports(), 2u);
  SaveCache().WriteSlotInt(2, 2000002, 9, kStem);
  SaveCache().WriteSlotInt(2, 2000003, 8, kStem);
  EXPECT_EQ(Reports(), 4u);
  SaveCache().FlushDirty();
  SaveCache_Reset();
  EXPECT_EQ(SaveCache().ReadSlotInt(2, 2000002, kStem), 9);
  ASSERT_TRUE(SaveCache().LoadFromSlot(2, true, false, kStem));
  ShowHeldErrorReports();
  EXPECT_EQ(Reports(), 4u);
  EXPECT_EQ(Variable(3), 8);
}

// ---- Damaged and foreign saves ------------------------------------------------------------

TEST_F(SaveGameTest, DamagedAndForeignSavesAreReportedAndMovedAside) {
  struct Case {
    const char* what;
    std::function<void(testsupport::SaveFileSpec&)> change;
    const char* movedTo;
    bool reported;
  };
  const std::vector<Case> cases = {
      {"first mark", [](auto& s) { s.firstMark = 0x18; }, "Save/SaveData01.sav.broken", true},
      {"last mark", [](auto& s) { s.lastMark = 0x00; }, "Save/SaveData01.sav.broken", true},
      {"201 spare bytes", [](auto& s) { s.tail.assign(201, 0); }, "Save/SaveData01.sav.broken", true},
      {"another game", [](auto& s) { s.title = "Other"; }, "Save/SaveData01.sav.anotherGame", true},
      {"newer version", [](auto& s) { s.version = GameRuntime::kCurrentSaveVersion + 1; },
       "Save/SaveData01.sav.anotherGame", true},
      {"cut inside a section", [](auto& s) { s.map.eventCount = 3; }, "Save/SaveData01.sav.broken", true},
      // A route position below 0 would make the route runner read before
      // the first step.
      {"event's route position -1", [](auto& s) { s.map.events[1].routeIndex = -1; }, "Save/SaveData01.sav.broken",
       true},
      {"event's saved route position -1", [](auto& s) { s.map.events[0].savedRouteIndex = -1; },
       "Save/SaveData01.sav.broken", true},
      {"leader's route position -1", [](auto& s) { s.party.leader.routeIndex = -1; }, "Save/SaveData01.sav.broken",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    testsupport::SaveFileSpec layout = SaveSpec(140, 9);
    c.change(layout);
    folder.WriteFile("Save/SaveData01.sav", savetest::AsText(testsupport::WriteSaveFile(layout)));
    const std::int32_t before = Variable(1);
    EXPECT_FALSE(SaveCache().LoadFromSlot(1, true, false, kStem));
    EXPECT_EQ(Variable(1), before);  // the running game is untouched
    EXPECT_EQ(Reports(), c.reported ? 1u : 0u);
    EXPECT_TRUE(folder.Exists(c.movedTo));
    EXPECT_FALSE(folder.Exists("Save/SaveData01.sav"));
    // The slot is empty now: a look into it finds nothing and says nothing.
    EXPECT_EQ(SaveCache().ReadSlotInt(1, 2000001, kStem), 0);
    EXPECT_EQ(Reports(), c.reported ? 1u : 0u);
    TearDown();
  }
}

// A save whose check byte fails ends the program as every other checked
// file does: it is moved aside, and no other file is written or removed.
// The check covers the body up to the last mark: a check byte that matches
// only the sum with the spare bytes after that mark fails too.
TEST_F(SaveGameTest, AFailedCheckByteMovesTheSaveAsideAndEndsTheProgram) {
  GTEST_FLAG_SET(death_test_style, "fast");
  for (const bool spareBytes : {false, true}) {
    SCOPED_TRACE(spareBytes);
    testsupport::SaveFileSpec layout = SaveSpec(140, 4);
    if (spareBytes) layout.tail.assign(3, 0x41);
    const Bytes body = testsupport::WriteSaveBody(layout);
    const std::uint8_t wholeSum = testsupport::SumBytes(body, 0, body.size());
    layout.checkByteOverride = spareBytes ? wholeSum : wholeSum ^ 0x5A;
    const std::string damaged = savetest::AsText(testsupport::WriteSaveFile(layout));
    folder.WriteFile("Save/SaveData01.sav", damaged);
    folder.WriteFile("Save/SaveData02.sav", "other");
    std::filesystem::remove(folder.Path("Save/SaveData01.sav.broken"));
    const auto count = [this]() {
      const auto it = std::filesystem::recursive_directory_iterator(folder.Root());
      return std::distance(begin(it), end(it));
    };
    const auto before = count();
    EXPECT_EXIT(SaveCache().LoadFromSlot(1, true, false, kStem), testing::ExitedWithCode(1), "");
    EXPECT_FALSE(folder.Exists("Save/SaveData01.sav"));
    EXPECT_EQ(folder.ReadFile("Save/SaveData01.sav.broken"), damaged);
    EXPECT_EQ(folder.ReadFile("Save/SaveData02.sav"), "other");
    EXPECT_EQ(count(), before);
  }
}

TEST_F(SaveGameTest, SpareBytesUpTo200AreAcceptedAndBrokenNamesAreNotReused) {
  testsupport::SaveFileSpec layout = SaveSpec(140, 3);
  // The check byte sums the body up to the last mark, without the spare bytes.
  const Bytes body = testsupport::WriteSaveBody(layout);
  layout.checkByteOverride = testsupport::SumBytes(body, 0, body.size());
  layout.tail.assign(199, 0xEE);  // with the last mark, 200 bytes after the replay marker
  folder.WriteFile("Save/SaveData01.sav", savetest::AsText(testsupport::WriteSaveFile(layout)));
  EXPECT_EQ(SaveCache().ReadSlotInt(1, 2000001, kStem), 3);

  folder.WriteFile("Save/SaveData02.sav.broken", "older");
  layout.tail.assign(250, 0);
  folder.WriteFile("Save/SaveData02.sav", savetest::AsText(testsupport::WriteSaveFile(layout)));
  EXPECT_EQ(SaveCache().ReadSlotInt(2, 2000001, kStem), 0);
  EXPECT_EQ(folder.ReadFile("Save/SaveData02.sav.broken"), "older");
  EXPECT_TRUE(folder.Exists("Save/SaveData02.sav.brokenx"));
}

TEST_F(SaveGameTest, EveryCutAndRandomDamageIsReportedWithoutACrash) {
  SaveFile_SetSeedsForTests(std::vector<std::uint8_t>{0, 0, 0});  // a plain body: damage reaches the readers
  LiveVariables().SetIntValue(2000001, 31);
  ASSERT_TRUE(SaveCache().SaveToSlot(1, kStem));
  const std::string whole = folder.ReadFile("Save/SaveData01.sav");
  ASSERT_GT(whole.size(), 100u);

  for (std::size_t size = 0; size < whole.size(); size += size < 64 ? 1 : 29) {
    folder.WriteFile("Save/SaveData01.sav", whole.substr(0, size));
    SaveCache().Clear();
    EXPECT_EQ(SaveCache().ReadSlotInt(1, 2000001, kStem), 0) << size;
    // Short files keep their name; cuts inside the sections are moved aside.
    if (size <= 21) {
      EXPECT_TRUE(folder.Exists("Save/SaveData01.sav")) << size;
    }
    std::filesystem::remove_all(folder.Path("Save"));
    folder.MakeFolder("Save");
  }

  testsupport::TestLcg<> random{7};
  for (int round = 0; round < 100; ++round) {
    std::string damaged = whole;
    for (int flips = random.In(1, 4); flips > 0; --flips)
      damaged[static_cast<std::size_t>(random.In(20, static_cast<std::int32_t>(whole.size()) - 1))] =
          static_cast<char>(random.Next());
    folder.WriteFile("Save/SaveData01.sav", damaged);
    SaveCache().Clear();
    SaveCache().ReadSlotInt(1, 2000001, kStem);
    std::filesystem::remove_all(folder.Path("Save"));
    folder.MakeFolder("Save");
  }
}

// ---- Writes that fail ---------------------------------------------------------------------

TEST_F(SaveGameTest, TheFirstSaveMakesAMissingSaveFolder) {
  std::filesystem::remove_all(folder.Path("Save"));
  LiveVariables().SetIntValue(2000001, 21);
  ASSERT_TRUE(SaveCache().SaveToSlot(2, kStem));
  SaveCache().Clear();
  EXPECT_EQ(SaveCache().ReadSlotInt(2, 2000001, kStem), 21);

  // A value written into a save of a folder not made yet.
  std::filesystem::remove_all(folder.Path("Save"));
  SaveCache_Reset();
  SaveCache().WriteSlotInt(3, 2000001, 31, kStem);
  EXPECT_TRUE(folder.Exists("Save/SaveData03.sav"));
  SaveCache().FlushDirty();
  SaveCache_Reset();
  EXPECT_EQ(SaveCache().ReadSlotInt(3, 2000001, kStem), 31);
  EXPECT_EQ(Reports(), 0u);
}

// A save folder that is a link (a shared save folder) is written and read
// through the link, which stays a link.
TEST_F(SaveGameTest, ASaveFolderThatIsALinkIsUsed) {
  testsupport::GameFolderFixture shared;
  std::filesystem::remove_all(folder.Path("Save"));
  std::filesystem::create_directory_symlink(shared.Root(), folder.Path("Save"));
  LiveVariables().SetIntValue(2000001, 21);
  ASSERT_TRUE(SaveCache().SaveToSlot(2, kStem));
  EXPECT_TRUE(shared.Exists("SaveData02.sav"));
  EXPECT_TRUE(std::filesystem::is_symlink(folder.Path("Save")));
  SaveCache_Reset();
  EXPECT_EQ(SaveCache().ReadSlotInt(2, 2000001, kStem), 21);
  EXPECT_EQ(Reports(), 0u);
}

TEST_F(SaveGameTest, AWriteThatFailsHalfwayLeavesTheOldSave) {
  LiveVariables().SetIntValue(2000001, 11);
  ASSERT_TRUE(SaveCache().SaveToSlot(1, kStem));
  const std::string old = folder.ReadFile("Save/SaveData01.sav");

  LiveVariables().SetIntValue(2000001, 12);
  standin::SetWriteFileBudgetForTests(100);
  EXPECT_FALSE(SaveCache().SaveToSlot(1, kStem));
  standin::ClearWriteFileBudgetForTests();
  EXPECT_EQ(folder.ReadFile("Save/SaveData01.sav"), old);
  ASSERT_EQ(Reports(), 1u);
  EXPECT_EQ(ErrorReport_Entries()[0].lines[0],
            LocalizeMessage(u"セーブ処理エラー\uFF1Aハードディスク容量が足りませんでした"));
  int entries = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder.Path("Save"))) ++entries;
  EXPECT_EQ(entries, 1);  // no temporary file left behind

  // A slot write whose flush fails stays changed and is written later.
  SaveCache().Clear();
  SaveCache().WriteSlotInt(1, 2000001, 13, kStem);
  standin::SetWriteFileBudgetForTests(50);
  SaveCache().FlushDirty();
  standin::ClearWriteFileBudgetForTests();
  EXPECT_EQ(folder.ReadFile("Save/SaveData01.sav"), old);
  EXPECT_TRUE(SaveCache().IsDirty("Save/SaveData01.sav"));
  SaveCache().FlushDirty();
  EXPECT_FALSE(SaveCache().IsDirty("Save/SaveData01.sav"));
  SaveCache().Clear();
  EXPECT_EQ(SaveCache().ReadSlotInt(1, 2000001, kStem), 13);
}

// The picture count of a save is 16 bits wide: a game showing more pictures
// than it holds is not saved at all, rather than saved with pictures lost.
TEST_F(SaveGameTest, MorePicturesThanASaveHoldsFailTheSave) {
  // Shown in runs of fewer than 10,000, which show without a warning.
  for (std::int32_t first = 1; first <= kMostSavedPictures; first += 9000)
    ShowPictures(first, std::min(first + 8999, kMostSavedPictures), "<SQUARE>", PictureShowArgs{}, false);
  ASSERT_EQ(Reports(), 0u);
  ASSERT_TRUE(SaveCache().SaveToSlot(1, kStem));
  const std::string old = folder.ReadFile("Save/SaveData01.sav");

  ShowPictures(kMostSavedPictures + 1, kMostSavedPictures + 6, "<SQUARE>", PictureShowArgs{}, false);
  ASSERT_EQ(LivePictures().pictures.size(), static_cast<std::size_t>(kMostSavedPictures) + 6);
  EXPECT_FALSE(SaveCache().SaveToSlot(1, kStem));
  EXPECT_TRUE(folder.ReadFile("Save/SaveData01.sav") == old) << "the old save is kept";
  ASSERT_EQ(Reports(), 1u);
  EXPECT_EQ(ErrorReport_Entries()[0].lines[0], LocalizeMessage(u"【セーブエラー】"));
  EXPECT_NE(ErrorReport_Entries()[0].lines[1].find("32773"), std::string::npos);
}

TEST_F(SaveGameTest, NothingIsSavedWhileAReplayPlays) {
  ReplayPlayingFlag = 1;
  EXPECT_TRUE(SaveCache().SaveToSlot(1, kStem));
  ReplayPlayingFlag = 0;
  EXPECT_FALSE(folder.Exists("Save/SaveData01.sav"));
}

// ---- Single values ------------------------------------------------------------------------

TEST_F(SaveGameTest, SlotValuesAreReadAndWrittenThroughTheCache) {
  // A missing save reads 0 and is remembered as missing.
  EXPECT_EQ(SaveCache().ReadSlotInt(6, 2000001, kStem), 0);
  EXPECT_TRUE(SaveCache().KnownMissing("Save/SaveData06.sav"));
  folder.WriteFile("Save/SaveData06.sav", savetest::AsText(testsupport::WriteSaveFile(SaveSpec(140, 8))));
  EXPECT_EQ(SaveCache().ReadSlotInt(6, 2000001, kStem), 0);  // the disk is not asked again

  // Writing into a save that does not exist makes an empty file at once and
  // the whole save at the flush; the value reads back from the cache.
  SaveCache().WriteSlotInt(7, 2000003, 70, kStem);
  SaveCache().WriteSlotString(7, 3000001, "seven", kStem);
  EXPECT_EQ(folder.ReadFile("Save/SaveData07.sav"), "");
  EXPECT_TRUE(folder.Exists("Save/SaveData07.sav"));
  EXPECT_EQ(SaveCache().ReadSlotInt(7, 2000003, kStem), 70);
  SaveCache().FlushDirty();
  SaveCache_Reset();
  EXPECT_EQ(SaveCache().ReadSlotInt(7, 2000003, kStem), 70);
  EXPECT_EQ(SaveCache().ReadSlotString(7, 3000001, kStem), "seven");

  // A write into an existing save keeps its other values.
  folder.WriteFile("Save/SaveData08.sav", savetest::AsText(testsupport::WriteSaveFile(SaveSpec(139, 8))));
  SaveCache().WriteSlotInt(8, 2000002, 2, kStem);
  SaveCache().FlushDirty();
  SaveCache_Reset();
  EXPECT_EQ(SaveCache().ReadSlotInt(8, 2000001, kStem), 8);
  EXPECT_EQ(SaveCache().ReadSlotInt(8, 2000002, kStem), 2);

  // Refused: negative slots and variables bound to the running event.
  EXPECT_EQ(SaveCache().ReadSlotString(-1, 3000001, kStem),
            LocalizeMessage(u"ERROR -1番目以下のデータを読みに行っています"));
  EXPECT_EQ(SaveCache().ReadSlotInt(-1, 2000001, kStem), 0);
  SaveCache().WriteSlotInt(-1, 2000001, 5, kStem);
  SaveCache().WriteSlotInt(8, 1100001, 5, kStem);
  SaveCache().WriteSlotString(8, 1600005, "x", kStem);
  EXPECT_FALSE(SaveCache().IsDirty("Save/SaveData08.sav"));
  EXPECT_EQ(Reports(), 0u);
}

// A folder in the save file's place takes no value: each write is refused
// and reported at once, and nothing is left to be tried again every frame.
TEST_F(SaveGameTest, AFolderInTheSavesPlaceRefusesSlotValuesWithAReport) {
  folder.MakeFolder("Save/SaveData09.sav");
  SaveCache().WriteSlotInt(9, 2000001, 9, kStem);
  EXPECT_EQ(Reports(), 1u);
  EXPECT_FALSE(SaveCache().IsDirty("Save/SaveData09.sav"));
  SaveCache().FlushDirty();
  SaveCache().WriteSlotString(9, 3000001, "nine", kStem);
  EXPECT_EQ(Reports(), 2u);
  EXPECT_FALSE(SaveCache().IsDirty("Save/SaveData09.sav"));
  for (const auto& entry : ErrorReport_Entries()) {
    EXPECT_EQ(entry.lines[0],
              LocalizeMessage(u"エラー\uFF1Aセーブデータが保存できませんでした、ファイルのアクセス権限を確認してください"));
    EXPECT_EQ(entry.lines[1], "Save/SaveData09.sav");
  }
  EXPECT_TRUE(std::filesystem::is_directory(folder.Path("Save/SaveData09.sav")));
}

// The faces a game asks for per slot are part of its saved state; a load
// brings them back and gives every slot its face again: an installed face
// is used, a missing one falls back to the slot's configured face or the
// language's face, and the state tells which (1, -1, 0 for none asked).
TEST_F(SaveGameTest, TheFontFacesAGameAsksForComeBackWithALoad) {
  testsupport::RecordingTextGraphics graphics;
  graphics.installedFaces = {"Meiryo", "Round"};
  GameBasicSettings().texts[5] = "Own Face";  // slot 2's configured face
  SelectLanguageFonts();
  ASSERT_EQ(FontCache().defaultFace, "Meiryo");
  LiveSystemState().fontFaces = {"", "Round", "Missing", "Missing", "Round"};
  ASSERT_TRUE(SaveCache().SaveToSlot(6, kStem));
  LiveSystemState().fontFaces.assign(5, "");
  LiveSystemState().fontName.clear();

  ASSERT_TRUE(SaveCache().LoadFromSlot(6, true, false, kStem));
  const Game_SystemState& state = LiveSystemState();
  EXPECT_EQ(state.fontFaces, (std::vector<std::string>{"", "Round", "Missing", "Missing", "Round"}));
  EXPECT_EQ(state.fontValues, (std::vector<std::int32_t>{0, 1, -1, -1, 1}));
  EXPECT_EQ(state.fontName, "Round");
  EXPECT_EQ(FontCache().slotFaces, (std::vector<std::string>{"Meiryo", "Round", "Own Face", "Meiryo"}));
  EXPECT_EQ(Reports(), 0u);
}

// Reading a save for one of its values must not touch the running program;
// only a load into the game hands over the message language it carries.
TEST_F(SaveGameTest, OnlyALoadIntoTheGameTakesTheSavedMessageLanguage) {
  MessageLanguage = 0;
  LiveSystemState().savedMessageLanguage = 1;
  ASSERT_TRUE(SaveCache().SaveToSlot(5, kStem));
  LiveSystemState().savedMessageLanguage = -1;
  SaveCache_Reset();
  EXPECT_EQ(SaveCache().ReadSlotInt(5, 2000001, kStem), 0);
  EXPECT_EQ(MessageLanguage, 0);
  ASSERT_TRUE(SaveCache().LoadFromSlot(5, true, false, kStem));
  EXPECT_EQ(MessageLanguage, 1);
  MessageLanguage = 0;
}

}  // namespace
