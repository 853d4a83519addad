#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "MapTestSupport.h"
#include "Runtime/Data/CommonEvent.h"
#include "Runtime/Data/Database.h"
#include "Runtime/Shell/SoundManager.h"
#include "Support/CommonEventWriter.h"
#include "Support/DatabaseWriter.h"
#include "Support/GameFolderFixture.h"
#include "Support/HeadlessHost.h"
#include "Support/TilesetWriter.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

std::string AsText(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// Fields of the map settings (system-database type 0) in the order the
// runtime reads them.
enum MapField : std::int32_t {
  kFileField,
  kBgmField,
  kBgsField,
  kLoopField,
  kPanoramaField,
  kBgmFileField,
  kBgsFileField,
  kPanoramaTextField,
};
const std::vector<std::int32_t> kMapFieldCodes = {2000, 1000, 1001, 1002, 1003, 2001, 2002, 2003};

// A game folder with a tileset file and map files, and the map settings in
// the system database.
class GameMapTest : public MapTest {
 protected:
  void SetUp() override {
    MapTest::SetUp();
    g_Shell.exeFolder = ShellFolder(folder_.WindowsPath());
    g_Shell.basePath = ShellFolder(folder_.WindowsPath("Data"));
    g_Shell.dataFolderName = g_Shell.basePath;
  }

  // Tileset 1 of two: images, 40 flag words and tags of its own.
  static testsupport::TilesetFileSpec Tilesets() {
    testsupport::TilesetFileSpec file;
    file.tilesets.resize(2);
    testsupport::TilesetSpec& second = file.tilesets[1];
    second.name = "Town";
    second.images = {"base.png", "water.png"};
    for (std::int32_t i = 0; i < 40; ++i) {
      second.flags.push_back(i == 33 ? 0xF : 0);
      second.tags.push_back(static_cast<std::uint8_t>(i % 7));
    }
    return file;
  }

  static testsupport::MapEventSpec Event(std::int32_t number, const std::string& name, std::int32_t x, std::int32_t y) {
    testsupport::MapEventSpec event;
    event.number = number;
    event.name = name;
    event.x = x;
    event.y = y;
    event.pages.resize(1);
    return event;
  }

  // A 4 x 3 map on tileset 1 with three events, two of them named alike.
  static testsupport::MapSpec TownMap() {
    testsupport::MapSpec map = MapSpecOf(4, 3, {{0, 1, 1, 1}});
    map.name = "Town";
    map.tileset = 1;
    map.events = {Event(0, "door", 1, 2), Event(3, "chest", 3, 0), Event(7, "door", 2, 2)};
    return map;
  }

  void WriteMap(const std::string& name, const testsupport::MapSpec& map) {
    folder_.WriteFile("Data/" + name, AsText(testsupport::MakeMapFile(map)));
  }
  void WriteTilesets() {
    folder_.WriteFile("Data/BasicData/TileSetData.dat", AsText(testsupport::MakeTilesetFile(Tilesets())));
  }

  // Map settings in type 0: rows 0-2 name "MapData/Town.mps" and
  // "MapData/Field.mps" (twice), BGM entry 4, BGS entry -1, no loop, no
  // panorama setting.
  static void AddMapSettings(std::vector<std::int32_t> codes = kMapFieldCodes) {
    ASSERT_EQ(AddType(SystemDatabase, codes, 3), 0);
    for (std::int32_t row = 0; row < 3; ++row) {
      SystemDatabase.SetCellString(0, row, kFileField, row == 0 ? "MapData/Town.mps" : "MapData/Field.mps");
      SystemDatabase.SetCellInt(0, row, kBgmField, 4);
      SystemDatabase.SetCellInt(0, row, kBgsField, -1);
      SystemDatabase.SetCellInt(0, row, kLoopField, 0);
      if (codes.size() > kPanoramaField) SystemDatabase.SetCellInt(0, row, kPanoramaField, -2);
    }
  }

  // A ready game: tilesets loaded, maps written, map settings in place and
  // one always-parallel common event (index 1).
  void PrepareGame() {
    WriteTilesets();
    WriteMap("MapData/Town.mps", TownMap());
    WriteMap("MapData/Field.mps", MapSpecOf(5, 5, {}));
    AddMapSettings();
    ASSERT_EQ(CurrentMap().tilesets.Load(), 1);
    ResizeCommonEvents(3);
    CommonEventList()[1].trigger = 0x23;
  }

  testsupport::GameFolderFixture folder_;
};

TEST_F(GameMapTest, SetupTakesTheMapFileAndItsTileset) {
  PrepareGame();
  Game_Map& map = CurrentMap();
  map.scrollX = 99;
  map.scrollY = 77;
  map.pageRefresh = 1;
  map.StartScroll(1000, 1000, 3);
  map.Setup(0);

  EXPECT_EQ(RunState().mode, 1);
  EXPECT_EQ(map.mapId, 0);
  EXPECT_EQ(map.width, 4);
  EXPECT_EQ(map.height, 3);
  EXPECT_EQ(map.GetWidth(), 4);
  EXPECT_EQ(map.GetHeight(), 3);
  EXPECT_EQ(map.mapData.header.name, "Town");
  EXPECT_EQ(map.tilesetNumber, 1);
  EXPECT_EQ(map.tileset.imageFiles[0], "base.png");
  EXPECT_EQ(map.tileset.imageFiles[1], "water.png");
  EXPECT_EQ(map.chipTable, map.tilesets.tilesets[1].flags);
  EXPECT_EQ(map.savedChipTable, map.chipTable);
  EXPECT_EQ(map.tagTable, map.tilesets.tilesets[1].tags);
  EXPECT_FALSE(map.IsCellPassable(2, 2));  // chip 1 at tile (1, 1) has flag word 0xF

  EXPECT_EQ(map.scrollX, 0);
  EXPECT_EQ(map.scrollY, 0);
  EXPECT_EQ(map.pageRefresh, 0);
  EXPECT_EQ(map.remainingScrollX, 0);
  EXPECT_EQ(map.remainingScrollY, 0);
  EXPECT_EQ(map.scrollDirectionX, 0);
  EXPECT_EQ(map.scrollStepX, 4);
  EXPECT_EQ(map.scrollStepY, 4);

  ASSERT_EQ(map.events.size(), 3u);
  EXPECT_EQ(map.events[1].characterId, 3);
  EXPECT_EQ(map.events[1].mapId, 0);
  EXPECT_EQ(map.events[1].halfX, 6);  // tiles to half tiles
  EXPECT_EQ(map.events[1].halfY, 0);
  EXPECT_EQ(map.events[1].data.pages.size(), 1u);
  EXPECT_EQ(map.FindEvent(7), &map.events[2]);
  // The later of two events of the same name wins.
  EXPECT_EQ(map.eventNames, (std::map<std::string, std::int32_t>{{"door", 7}, {"chest", 3}}));

  // The parallel common events get their runner at the first set-up only;
  // a reset removes them.
  ASSERT_EQ(map.runners.size(), 1u);
  EXPECT_EQ(map.runners[0].commonIndex, 1);
  EXPECT_EQ(map.runners[0].interpreters.size(), 1u);
  map.runners[0].interpreters.clear();
  map.Setup(1);
  EXPECT_EQ(map.mapId, 1);
  EXPECT_EQ(map.width, 5);
  EXPECT_TRUE(map.events.empty());
  ASSERT_EQ(map.runners.size(), 1u);
  EXPECT_TRUE(map.runners[0].interpreters.empty());  // kept as it was
  map.Reset();
  EXPECT_EQ(map.mapId, -1);
  EXPECT_TRUE(map.runners.empty());
  EXPECT_EQ(map.width, 5);  // the contents stay
}

TEST_F(GameMapTest, LoopFlagsFromTheMapSettings) {
  PrepareGame();
  struct LoopCase {
    std::int32_t setting;
    bool loopX, loopY;
  };
  const LoopCase cases[] = {{0, false, false}, {1, true, false}, {2, false, true}, {3, true, true}, {4, false, false}};
  for (const LoopCase& c : cases) {
    SCOPED_TRACE(c.setting);
    SystemDatabase.SetCellInt(0, 0, kLoopField, c.setting);
    CurrentMap().Setup(0);
    EXPECT_EQ(CurrentMap().loopX, c.loopX);
    EXPECT_EQ(CurrentMap().loopY, c.loopY);
  }
}

// The panorama setting: a number of -1 or more is taken as it is; -3 reads
// the file name, speeds and divisor from a text of lines; other values
// change nothing.
TEST_F(GameMapTest, PanoramaFromTheMapSettings) {
  PrepareGame();
  struct PanoramaCase {
    const char* name;
    std::int32_t setting;
    std::string text;
    std::int32_t number, speedX, speedY, divisor;
    std::string file;
    bool reload;
  };
  const PanoramaCase cases[] = {
      {"an image number", 5, "", 5, 11, 12, 13, "old.png", false},
      {"none", -1, "", -1, 11, 12, 13, "old.png", false},
      {"another negative value", -2, "x.png", 9, 11, 12, 13, "old.png", false},
      {"a file with its settings", -3, "sky.png\r\n-4\r\n8\r\n2", 9, -4, 8, 2, "sky.png", true},
      {"a line without a number", -3, "sky.png\nfast\n3", 9, 0, 3, 0, "sky.png", true},
      {"an empty text", -3, "", -1, 0, 0, 0, "", false},
  };
  for (const PanoramaCase& c : cases) {
    SCOPED_TRACE(c.name);
    Game_SystemState& state = LiveSystemState();
    state.values[66] = 9;
    state.values[67] = 11;
    state.values[68] = 12;
    state.panoramaExtra = 13;
    state.panoramaFile = "old.png";
    state.panoramaReload = false;
    SystemDatabase.SetCellInt(0, 0, kPanoramaField, c.setting);
    SystemDatabase.SetCellString(0, 0, kPanoramaTextField, c.text);
    CurrentMap().Setup(0);
    EXPECT_EQ(state.values[66], c.number);
    EXPECT_EQ(state.values[67], c.speedX);
    EXPECT_EQ(state.values[68], c.speedY);
    EXPECT_EQ(state.panoramaExtra, c.divisor);
    EXPECT_EQ(state.panoramaFile, c.file);
    EXPECT_EQ(state.panoramaReload, c.reload);
  }
}

// Map settings of fewer than five fields have no panorama setting at all.
TEST_F(GameMapTest, ShortMapSettingsLeaveThePanorama) {
  WriteTilesets();
  WriteMap("MapData/Town.mps", TownMap());
  AddMapSettings({2000, 1000, 1001, 1002});
  LiveSystemState().values[66] = 9;
  CurrentMap().Setup(0);
  EXPECT_EQ(CurrentMap().mapId, 0);
  EXPECT_EQ(LiveSystemState().values[66], 9);
  EXPECT_EQ(Reports(), 0u);
}

// A map file that cannot be read quits the game; a tileset number outside
// the list gives a tileset of defaults.
TEST_F(GameMapTest, SetupFailures) {
  PrepareGame();
  testsupport::ScopedHeadlessHost host;
  SystemDatabase.SetCellString(0, 2, kFileField, "MapData/None.mps");
  CurrentMap().Setup(2);
  EXPECT_EQ(RunState().mode, -1);
  EXPECT_EQ(CurrentMap().mapId, 2);
  EXPECT_EQ(host.MessageBoxes().size(), 1u);

  RunState().mode = 1;
  testsupport::MapSpec far = TownMap();
  far.tileset = 9;
  WriteMap("MapData/Town.mps", far);
  CurrentMap().Setup(0);
  EXPECT_EQ(RunState().mode, 1);
  EXPECT_EQ(CurrentMap().tilesetNumber, 9);
  EXPECT_EQ(CurrentMap().chipTable, Tileset().flags);
  EXPECT_EQ(CurrentMap().tagTable, Tileset().tags);
}

// Reading the tile layers again leaves the events and everything else.
TEST_F(GameMapTest, ReloadTileLayersTakesOnlyTheLayers) {
  PrepareGame();
  Game_Map& map = CurrentMap();
  map.Setup(0);
  map.events[0].halfX = 40;
  map.scrollX = 12;
  testsupport::MapSpec changed = TownMap();
  changed.cells[0] = 5;  // layer 0, tile (0, 0)
  changed.events.clear();
  WriteMap("MapData/Town.mps", changed);
  map.ReloadTileLayers(0);
  EXPECT_EQ(map.mapData.layers[0][0][0], 5);
  ASSERT_EQ(map.events.size(), 3u);
  EXPECT_EQ(map.events[0].halfX, 40);
  EXPECT_EQ(map.mapData.events.size(), 3u);
  EXPECT_EQ(map.scrollX, 12);

  testsupport::ScopedHeadlessHost host;
  folder_.WriteFile("Data/MapData/Town.mps", "not a map");
  map.ReloadTileLayers(0);
  EXPECT_EQ(RunState().mode, -1);
  EXPECT_EQ(map.mapData.layers[0][0][0], 5);
}

// Pages are refreshed only while a map is shown; the request is cleared in
// any case. The update consumes a pending request first.
TEST_F(GameMapTest, PageRefreshNeedsAMap) {
  PrepareGame();
  Game_Map& map = CurrentMap();
  map.Setup(0);
  map.mapId = -1;
  // An erased event loses its page at the next refresh.
  map.events[0].erased = true;
  map.events[2].erased = true;
  map.pageRefresh = 1;
  map.RefreshEventPages();
  EXPECT_EQ(map.pageRefresh, 0);
  EXPECT_EQ(map.events[0].activePage, 0);

  map.mapId = 0;
  map.pageRefresh = 1;
  LiveVariables().nextSelfMap = -1;
  map.Update();
  EXPECT_EQ(map.pageRefresh, 0);
  EXPECT_EQ(map.events[0].activePage, -1);
  EXPECT_EQ(map.events[2].activePage, -1);
  EXPECT_EQ(LiveVariables().nextSelfMap, 0);
  map.events[0].erased = false;
  map.Update();
  EXPECT_EQ(map.events[0].activePage, -1);
}

// The frame counter wraps to 0 instead of reaching 2,400,000, and stands
// still on a frame whose events were cut short by a loaded save.
TEST_F(GameMapTest, FrameCounter) {
  PrepareGame();
  Game_Map& map = CurrentMap();
  map.Setup(0);
  map.frameCounter = 2399998;
  map.Update();
  EXPECT_EQ(map.frameCounter, 2399999);
  map.Update();
  EXPECT_EQ(map.frameCounter, 0);
  StateReplacedFlag = true;
  map.Update();
  EXPECT_EQ(map.frameCounter, 0);
  StateReplacedFlag = false;
}

// What the map settings ask to play: an entry, a file for -3 when the file
// field exists, nothing for other values.
TEST_F(GameMapTest, MapMusicChoice) {
  PrepareGame();
  Game_Map& map = CurrentMap();
  map.Setup(0);
  using Choice = Game_Map::SoundChoice;
  struct MusicCase {
    std::int32_t setting;
    Choice::Source source;
    std::int32_t entry;
    std::string file;
  };
  const MusicCase cases[] = {
      {4, Choice::kEntry, 4, ""},  {-1, Choice::kEntry, -1, ""}, {-3, Choice::kFile, -1, "town.ogg"},
      {-2, Choice::kNone, -1, ""}, {-4, Choice::kNone, -1, ""},
  };
  for (std::int32_t kind : {0, 1}) {
    for (const MusicCase& c : cases) {
      SCOPED_TRACE(testing::Message() << "kind " << kind << " setting " << c.setting);
      SystemDatabase.SetCellInt(0, 0, kind == 0 ? kBgmField : kBgsField, c.setting);
      SystemDatabase.SetCellString(0, 0, kind == 0 ? kBgmFileField : kBgsFileField, "town.ogg");
      const Choice choice = map.GetMapSound(kind);
      EXPECT_EQ(choice.source, c.source);
      EXPECT_EQ(choice.entry, c.entry);
      EXPECT_EQ(choice.fileName, c.file);
    }
  }

  SystemDatabase.SetCellInt(0, 0, kBgmField, -2);
  SystemDatabase.SetCellInt(0, 0, kBgsField, -3);
  // No BGM is played, yet its volume jumps to the last database volume
  // scaled by the BGM setting; the BGS given by name takes the sound
  // command's volume (100).
  SoundSlots().lastBgmEntryVolume = 80;
  SoundSlots().lastBgsEntryVolume = 30;
  LiveSystemState().values[100] = 50;
  map.PlayMapBgm();
  EXPECT_EQ(LiveSystemState().bgmPlay[0], 80);
  EXPECT_EQ(SoundManager().bgmVolume, 40);
  EXPECT_EQ(SoundManager().bgmFadeTotal, 1);
  EXPECT_EQ(SoundManager().bgmFadeLeft, 0);
  EXPECT_EQ(LiveSystemState().bgsPlay[0], 100);
  EXPECT_EQ(SoundSlots().lastBgsEntryVolume, 100);
  EXPECT_EQ(SoundManager().bgsFadeTotal, 1);

  // A setting far past 100 scales the volume without overflowing on the way.
  LiveSystemState().values[100] = 50000000;
  SoundSlots().lastBgmEntryVolume = 80;
  map.PlayMapBgm();
  EXPECT_EQ(SoundManager().bgmVolume, 40000000);
}

// Without the file fields a setting of -3 plays nothing.
TEST_F(GameMapTest, MapMusicByFileNeedsTheFileField) {
  WriteTilesets();
  WriteMap("MapData/Town.mps", TownMap());
  AddMapSettings({2000, 1000, 1001, 1002, 1003, 2001});
  SystemDatabase.SetCellInt(0, 0, kBgmField, -3);
  SystemDatabase.SetCellInt(0, 0, kBgsField, -3);
  CurrentMap().Setup(0);
  EXPECT_EQ(CurrentMap().GetMapSound(0).source, Game_Map::SoundChoice::kFile);
  EXPECT_EQ(CurrentMap().GetMapSound(1).source, Game_Map::SoundChoice::kNone);
}

// The test-play reload reads the data files again and sets the map up anew
// while the view stays where it was.
TEST_F(GameMapTest, ReloadGameDataKeepsTheView) {
  testsupport::ScopedHeadlessHost host;
  WriteTilesets();
  WriteMap("MapData/Town.mps", TownMap());
  testsupport::DbTypeSpec settings;
  settings.codes = kMapFieldCodes;
  settings.rows.push_back({{3, -1, 1, -2}, {"MapData/Town.mps", "", "", ""}});
  testsupport::DbDefSpec settingsDef;
  settingsDef.name = "maps";
  testsupport::DbTypeSpec user;
  user.codes = {1000};
  user.rows.push_back({{1}, {}});
  testsupport::DbDefSpec userDef;
  userDef.name = "user";
  folder_.WriteFile("Data/BasicData/SysDataBase.dat",
                    AsText(testsupport::DbContentsFile({settings}, 0xC1, testsupport::DataFileOptions{})));
  folder_.WriteFile("Data/BasicData/SysDataBase.project", AsText(testsupport::DbProjectFile({settingsDef}, 0xC1)));
  folder_.WriteFile("Data/BasicData/DataBase.dat",
                    AsText(testsupport::DbContentsFile({user}, 0xC1, testsupport::DataFileOptions{})));
  folder_.WriteFile("Data/BasicData/DataBase.project", AsText(testsupport::DbProjectFile({userDef}, 0xC1)));
  testsupport::CommonEventFileSpec commons;
  commons.events.resize(3);
  for (std::int32_t i = 0; i < 3; ++i) commons.events[static_cast<std::size_t>(i)].number = i;
  commons.events[2].trigger = 0x22;
  folder_.WriteFile("Data/BasicData/CommonEvent.dat", AsText(testsupport::MakeCommonEventDat(commons)));

  Game_Map& map = CurrentMap();
  map.mapId = 0;
  map.scrollX = 123;
  map.scrollY = 456;
  map.runners.resize(4);
  LiveSystemState().values[66] = 9;
  ReloadGameData();

  EXPECT_TRUE(host.MessageBoxes().empty());
  EXPECT_EQ(RunState().mode, 1);
  EXPECT_EQ(CommonEventList().size(), 3u);
  EXPECT_EQ(SystemDatabase.GetCellString(0, 0, kFileField), "MapData/Town.mps");
  EXPECT_EQ(map.tilesets.tilesets.size(), 2u);
  EXPECT_EQ(map.mapId, 0);
  EXPECT_EQ(map.events.size(), 3u);
  EXPECT_TRUE(map.loopX);
  EXPECT_FALSE(map.loopY);
  ASSERT_EQ(map.runners.size(), 1u);
  EXPECT_EQ(map.runners[0].commonIndex, 2);
  EXPECT_EQ(LiveSystemState().values[66], -1);
  EXPECT_EQ(SoundManager().bgmFadeTotal, 1);  // the map's music was started
  EXPECT_EQ(map.scrollX, 123);
  EXPECT_EQ(map.scrollY, 456);
}

}  // namespace
