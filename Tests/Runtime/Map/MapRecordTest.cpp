// The map's section of save data: the writer pinned by hand, every save
// version read into the current layout, the newest written back byte for
// byte, and damaged sections refused before anything is sized by them.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "MapTestSupport.h"
#include "Runtime/Shell/ErrorReport.h"
#include "Runtime/Shell/SaveDataCursor.h"
#include "Support/MapSectionWriter.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using testsupport::MapSectionSpec;

class MapRecordTest : public MapTest {
 protected:
  static SaveDataCursor Reader(const Bytes& bytes, std::int32_t version) {
    SaveDataCursor cursor;
    cursor.BeginRead(bytes);
    cursor.formatVersion = version;
    return cursor;
  }

  // Width 2, height 1; 48 flag words 1..48; two events; a zoom and one
  // reserved value; every image name set.
  static MapSectionSpec Described() {
    MapSectionSpec s;
    s.mapId = 3;
    s.scrollX = 128;
    s.scrollY = -64;
    s.width = 2;
    s.height = 1;
    s.layers = {{{5}, {6}}, {{100000}, {7}}, {{200000}, {8}}};
    s.baseTileset = "MapChip/Base.png";
    for (int i = 1; i <= 31; ++i) s.autotiles.push_back("Auto" + std::to_string(i) + ".png");
    for (int i = 1; i <= 48; ++i) s.flags.push_back(i);
    s.events.resize(2);
    s.events[0].id = 0;
    s.events[0].halfX = 4;
    s.events[1].id = 1;
    s.events[1].graphicFile = "Chara/Ev.png";
    for (int i = 0; i < 11; ++i) s.zoom[i] = 10 + i;
    s.reserved = {42};
    const std::int32_t scroll[6] = {6, 2, 300, 200, 7, 5};
    for (int i = 0; i < 6; ++i) s.scrollMotion[i] = scroll[i];
    for (int i = 0; i < 10; ++i) s.shake[i] = 60 + i;
    return s;
  }
};

// Version 104 by hand: id, scroll; no size or layers; texts as int32
// length counting the zero; 7 autotile names; int32 flag words; the event
// count; no zoom; the reserved list.
TEST_F(MapRecordTest, WriterMatchesHandWorkedBytes) {
  MapSectionSpec s;
  s.mapId = 7;
  s.scrollX = 1;
  s.scrollY = 2;
  s.baseTileset = "a";
  s.flags = {5};
  s.reserved = {9};
  auto expected = [](bool byteFlags) {
    Bytes bytes = {7, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0, 'a', 0};
    for (int i = 0; i < 7; ++i) bytes.insert(bytes.end(), {1, 0, 0, 0, 0});
    bytes.insert(bytes.end(), {1, 0, 0, 0, 5});
    if (!byteFlags) bytes.insert(bytes.end(), {0, 0, 0});
    bytes.insert(bytes.end(), {0, 0, 0, 0, 1, 0, 0, 0, 9, 0, 0, 0});
    return bytes;
  };
  EXPECT_EQ(testsupport::WriteMapSection(s, 104), expected(false));
  // Before 100 a flag word is one byte.
  EXPECT_EQ(testsupport::WriteMapSection(s, 96), expected(true));
}

TEST_F(MapRecordTest, EveryVersionIsReadIntoTheCurrentLayout) {
  struct Case {
    std::int32_t version;
    bool sizeAndLayers, zoom, ownFlags;
    std::size_t autotiles;
  };
  const Case cases[] = {
      {96, false, false, false, 7}, {100, false, false, false, 7}, {104, false, false, false, 7},
      {105, true, false, false, 7}, {114, true, true, false, 7},   {115, true, true, true, 15},
      {137, true, true, true, 15},  {138, true, true, true, 31},   {139, true, true, true, 31},
      {140, true, true, true, 31},  {143, true, true, true, 31},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    Game_Map map;
    map.mapData.header.tilesetNumber = 1;
    map.tilesets.tilesets.resize(2);
    map.tilesets.tilesets[1].flags = {77, 78};
    map.tilesets.tilesets[1].imageFiles[0] = "FromList.png";
    map.tileset.imageFiles.fill("kept");
    const Bytes bytes = testsupport::WriteMapSection(Described(), c.version);
    SaveDataCursor cursor = Reader(bytes, c.version);
    ASSERT_TRUE(map.ReadSave(cursor, false));
    EXPECT_EQ(cursor.Remaining(), 0u);
    EXPECT_EQ(map.mapId, 3);
    EXPECT_EQ(map.scrollY, -64);
    if (c.sizeAndLayers) {
      EXPECT_EQ(map.width, 2);
      EXPECT_EQ(map.mapData.header.height, 1);
      EXPECT_EQ(map.mapData.layers[1][1][0], 7);
      EXPECT_EQ(map.mapData.layers[2][0][0], 200000);
    }
    // Before 115 the tileset comes back whole from the list.
    EXPECT_EQ(map.tileset.imageFiles[0], c.version < 115 ? "FromList.png" : "MapChip/Base.png");
    if (c.version >= 115) {
      EXPECT_EQ(map.tileset.imageFiles[c.autotiles], "Auto" + std::to_string(c.autotiles) + ".png");
      if (c.autotiles < 31) {
        EXPECT_EQ(map.tileset.imageFiles[c.autotiles + 1], "kept");
      }
    }
    if (!c.ownFlags) {
      EXPECT_EQ(map.chipTable, (std::vector<std::int32_t>{77, 78}));
    } else if (c.version < 138) {
      // 16 empty words before the old base chips at 16.
      ASSERT_EQ(map.chipTable.size(), 64u);
      EXPECT_EQ(map.chipTable[15], 16);
      EXPECT_EQ(map.chipTable[16], 0);
      EXPECT_EQ(map.chipTable[31], 0);
      EXPECT_EQ(map.chipTable[32], 17);
    } else {
      ASSERT_EQ(map.chipTable.size(), 48u);
      EXPECT_EQ(map.chipTable[16], 17);
    }
    EXPECT_EQ(map.zoom.targetX, c.zoom ? 10 : 0);
    EXPECT_EQ(map.zoom.percent, c.zoom ? 20 : 100);
    ASSERT_EQ(map.events.size(), 2u);
    EXPECT_EQ(map.events[0].halfX, 4);
    EXPECT_EQ(map.events[1].graphicFile, "Chara/Ev.png");
    EXPECT_EQ(map.reserved, std::vector<std::int32_t>{42});
    // From 143 the view's scroll and shake go on; older saves leave them at
    // rest.
    const bool motion = c.version >= 143;
    EXPECT_EQ(map.scrollDirectionX, motion ? 6 : 0);
    EXPECT_EQ(map.remainingScrollY, motion ? 200 : 0);
    EXPECT_EQ(map.scrollStepY, motion ? 5 : 4);
    EXPECT_EQ(map.shake[0].parameters[0], motion ? 60 : 0);
    EXPECT_EQ(map.shake[1].remaining, motion ? 67 : 0);
    EXPECT_EQ(map.shake[1].offset, motion ? 69 : 0);
  }
}

TEST_F(MapRecordTest, OldByteFlagsKeepTheirLowByte) {
  MapSectionSpec s = Described();
  s.flags = {0x1FF, 3};
  Game_Map map;
  map.mapData.header.tilesetNumber = 5;  // no such tileset: the save's words stay
  const Bytes bytes = testsupport::WriteMapSection(s, 96);
  SaveDataCursor cursor = Reader(bytes, 96);
  ASSERT_TRUE(map.ReadSave(cursor, false));
  EXPECT_EQ(map.chipTable, (std::vector<std::int32_t>{0xFF, 3}));
}

TEST_F(MapRecordTest, NewestVersionWritesBackByteForByte) {
  const Bytes bytes = testsupport::WriteMapSection(Described(), kCurrentSaveVersion);
  Game_Map map;
  SaveDataCursor cursor = Reader(bytes, kCurrentSaveVersion);
  ASSERT_TRUE(map.ReadSave(cursor, false));
  SaveDataCursor out;
  out.BeginWrite(true);
  map.WriteSave(out, false);
  const std::int32_t measured = out.Position();
  out.BeginWrite(false);
  map.WriteSave(out, false);
  EXPECT_EQ(out.Bytes(), bytes);
  EXPECT_EQ(measured, out.Position());

  // With the layers left out only -1 stands in their place, and reading it
  // gives empty layers of the saved size.
  MapSectionSpec leftOut = Described();
  leftOut.layersLeftOut = true;
  out.BeginWrite(false);
  map.WriteSave(out, true);
  EXPECT_EQ(out.Bytes(), testsupport::WriteMapSection(leftOut, kCurrentSaveVersion));
  Game_Map again;
  SaveDataCursor in = Reader(out.Bytes(), kCurrentSaveVersion);
  ASSERT_TRUE(again.ReadSave(in, false));
  ASSERT_EQ(again.mapData.layers[0].size(), 2u);
  EXPECT_EQ(again.mapData.layers[1][1][0], 0);
}

TEST_F(MapRecordTest, EventCountsGrowOrKeepTheMapsEvents) {
  // More saved events than the map holds: the list grows without a report
  // outside a load into the game.
  Game_Map map;
  map.events.resize(1);
  const Bytes bytes = testsupport::WriteMapSection(Described(), 140);
  SaveDataCursor cursor = Reader(bytes, 140);
  ASSERT_TRUE(map.ReadSave(cursor, false));
  EXPECT_EQ(map.events.size(), 2u);
  EXPECT_TRUE(ErrorReport_Entries().empty());

  // Fewer: the events after them keep their state.
  Game_Map bigger;
  bigger.events.resize(4);
  bigger.events[3].halfX = 99;
  SaveDataCursor again = Reader(bytes, 140);
  ASSERT_TRUE(bigger.ReadSave(again, false));
  EXPECT_EQ(bigger.events.size(), 4u);
  EXPECT_EQ(bigger.events[3].halfX, 99);
}

// A save of a map more than 10,000 tiles long keeps its layers like any
// other; a side past the map files' own bound is refused.
TEST_F(MapRecordTest, LongMapsComeBackWithTheirLayers) {
  struct Case {
    std::int32_t height;
    bool fits;
  };
  for (const auto [height, fits] : {Case{10001, true}, Case{1000001, false}}) {
    SCOPED_TRACE(height);
    MapSectionSpec s = Described();
    s.width = 1;
    s.height = height;
    s.layers.assign(3, std::vector<std::vector<std::int32_t>>(1, std::vector<std::int32_t>(height, 0)));
    s.layers[2][0].back() = 77;
    Game_Map map;
    SaveDataCursor cursor = Reader(testsupport::WriteMapSection(s, 140), 140);
    ASSERT_EQ(map.ReadSave(cursor, false), fits);
    if (!fits) continue;
    EXPECT_EQ(map.height, height);
    ASSERT_EQ(map.mapData.layers[2].size(), 1u);
    EXPECT_EQ(map.mapData.layers[2][0].back(), 77);
  }
}

TEST_F(MapRecordTest, DamagedSectionsAreRefusedBeforeAnythingIsSized) {
  struct Case {
    const char* what;
    MapSectionSpec layout;
  };
  std::vector<Case> cases;
  MapSectionSpec s = Described();
  s.flagCount = 0x7FFFFFFF;
  cases.push_back({"flag count", s});
  s = Described();
  s.eventCount = 0x10000000;
  cases.push_back({"event count", s});
  s = Described();
  s.reservedCount = -1;
  cases.push_back({"negative reserved count", s});
  s = Described();
  s.width = 10000;
  s.height = 10000;
  s.layersLeftOut = true;
  cases.push_back({"cells without layer data", s});
  s = Described();
  s.width = -2;
  cases.push_back({"negative width", s});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes bytes = testsupport::WriteMapSection(c.layout, 140);
    if (c.layout.width == 10000) bytes.resize(200);
    Game_Map map;
    SaveDataCursor cursor = Reader(bytes, 140);
    EXPECT_FALSE(map.ReadSave(cursor, false));
    EXPECT_TRUE(cursor.ShortData());
  }

  // Every cut of a whole section.
  const Bytes whole = testsupport::WriteMapSection(Described(), 140);
  for (std::size_t size = 0; size < whole.size(); ++size) {
    Game_Map map;
    SaveDataCursor cursor = Reader(Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(size)), 140);
    EXPECT_FALSE(map.ReadSave(cursor, false)) << size;
    EXPECT_TRUE(cursor.ShortData()) << size;
  }
}

}  // namespace
