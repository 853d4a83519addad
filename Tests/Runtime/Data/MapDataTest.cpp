#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "DataTestSupport.h"
#include "Runtime/Data/MapData.h"
#include "Runtime/Data/RuntimeFormat.h"
#include "Support/GameFolderFixture.h"
#include "Support/HeadlessHost.h"
#include "Support/MapWriter.h"
#include "standin/user32.h"

using namespace GameRuntime;

namespace {

using Bytes = std::vector<std::uint8_t>;
using testsupport::DataFileOptions;
using testsupport::MapEventSpec;
using testsupport::MapSpec;
using testsupport::PageSpec;

constexpr const char16_t* kNotAMapKey =
    u"エラー\uFF1Aマップデータ %s が破損しているか、\r\nマップファイル形式ではありません。";

class MapDataTest : public RuntimeDataTest {
 protected:
  static std::u16string NotAMapText(const std::string& fileName) {
    return Utf8ToWide(FormatMessageUtf8(LocalizeMessage(kNotAMapKey), fileName.c_str()).c_str());
  }

  static MapEventSpec Event(std::int32_t number, const std::string& name, int pages = 1) {
    MapEventSpec event;
    event.number = number;
    event.name = name;
    event.x = number * 2;
    event.y = 3;
    event.eventBytes = {1, 2, 3};
    for (int p = 0; p < pages; ++p) {
      PageSpec page;
      page.graphicNumber = 100 + p;
      page.commands.resize(2);
      page.commands[0].args = {101};
      event.pages.push_back(page);
    }
    return event;
  }

  // A 2 x 3 map whose cell (layer l, column x, row y) holds l*100 + x*10 + y.
  static MapSpec SampleMap() {
    MapSpec map;
    map.name = "Town";
    map.tileset = 4;
    map.width = 2;
    map.height = 3;
    for (int l = 0; l < 3; ++l)
      for (int x = 0; x < 2; ++x)
        for (int y = 0; y < 3; ++y) map.cells.push_back(l * 100 + x * 10 + y);
    map.events = {Event(5, "five"), Event(2, "two a"), Event(9, "nine", 3), Event(2, "two b", 0)};
    return map;
  }

  static bool LoadBytes(MapData& map, Bytes file, const std::string& path = "Map001.mps") {
    return map.LoadFromBytes(file, path, "Map001.mps");
  }
};

// The map writer against bytes worked out by hand from the layout.
TEST_F(MapDataTest, WriterPinnedByHand) {
  MapSpec map;
  map.name = "A";
  map.tileset = 2;
  map.width = 1;
  map.height = 1;
  map.cells = {1, 2, 3};
  const Bytes body = {0, 0, 0, 0, 'f', 2, 0, 0, 0, 'A', 0, 2, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0,
                      1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 'f'};
  EXPECT_EQ(testsupport::WriteMapBody(map), body);

  // Plain: "VELKM" at 10-14, 'U' at 16, the sum of the body (281 & 0xFF)
  // at 2; bytes after the trailer are not summed.
  DataFileOptions options;
  options.afterTrailer = {0xEE, 0xEE};
  Bytes expected = {0, 0, 0x19, 0, 0, 0, 0, 0, 0, 0, 'V', 'E', 'L', 'K', 'M', 0, 'U', 0, 0, 0};
  expected.insert(expected.end(), body.begin(), body.end());
  expected.insert(expected.end(), {0xEE, 0xEE});
  EXPECT_EQ(testsupport::MakeMapFile(map, options), expected);

  // Scrambled with three zero seeds: no marker, and no pass runs.
  options.scrambled = true;
  options.utf8 = false;
  Bytes unscrambled = expected;
  for (int i = 10; i < 15; ++i) unscrambled[static_cast<std::size_t>(i)] = 0;
  unscrambled[16] = 0;
  EXPECT_EQ(testsupport::MakeMapFile(map, options), unscrambled);

  // Seeds (1, 0, 0): the passes start at offset 20. Offset 20 takes the
  // first value of each pass (41 >> 12, 38 >> 12, 38 >> 12: all 0); offset
  // 21 only the second value of the first pass (18467 >> 12 = 4).
  options.seeds[0] = 1;
  const Bytes scrambled = testsupport::MakeMapFile(map, options);
  EXPECT_EQ(scrambled[0], 1);
  EXPECT_EQ(scrambled[20], 0);
  EXPECT_EQ(scrambled[21], 4);
}

TEST_F(MapDataTest, Defaults) {
  const MapData map;
  EXPECT_EQ(map.header.name, LocalizeMessage(u"なし"));
  EXPECT_EQ(map.header.width, 20);
  EXPECT_EQ(map.header.height, 15);
  EXPECT_EQ(map.header.eventCount, 0);
  for (const auto& layer : map.layers) {
    ASSERT_EQ(layer.size(), 20u);
    for (const auto& column : layer) EXPECT_EQ(column, std::vector<std::int32_t>(15, 100000));
  }
  EXPECT_TRUE(map.events.empty());
  const MapEventData event;
  EXPECT_EQ(event.number, -1);
  EXPECT_EQ(event.pageCount, 1);
  EXPECT_EQ(event.pages.size(), 1u);
}

// Both format bytes, plain and scrambled bodies, UTF-8 and code-page names,
// with and without bytes after the trailer.
TEST_F(MapDataTest, EveryVersionLoads) {
  struct Case {
    const char* name;
    std::uint8_t formatByte;
    bool utf8, scrambled;
    std::uint8_t seeds[3];
    Bytes afterTrailer;
  };
  const Case cases[] = {
      {"plain UTF-8, format f", 'f', true, false, {0, 0, 0}, {}},
      {"plain code page, format e", 'e', false, false, {0, 0, 0}, {}},
      {"plain with a seed byte is checked", 'f', true, false, {0, 0, 4}, {}},
      {"scrambled UTF-8", 'f', true, true, {11, 22, 33}, {}},
      {"scrambled code page, bytes after the trailer", 'e', false, true, {200, 1, 0}, {1, 2, 3, 4, 5, 6, 7}},
      {"scrambled with zero seeds", 'f', true, true, {0, 0, 0}, {9}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MapSpec layout = SampleMap();
    layout.formatByte = c.formatByte;
    layout.name = c.utf8 ? "\xE7\x94\xBA" : "\x92\xAC";  // the kanji for town
    layout.events[0].name = c.utf8 ? "\xE3\x81\x82" : "\x82\xA0";
    DataFileOptions options;
    options.utf8 = c.utf8;
    options.scrambled = c.scrambled;
    for (int i = 0; i < 3; ++i) options.seeds[i] = c.seeds[i];
    options.afterTrailer = c.afterTrailer;
    testsupport::ScopedHeadlessHost host;
    MapData map;
    ASSERT_TRUE(LoadBytes(map, testsupport::MakeMapFile(layout, options)));
    EXPECT_TRUE(host.MessageBoxes().empty());
    EXPECT_EQ(map.header.name, "\xE7\x94\xBA");
    EXPECT_EQ(map.header.tilesetNumber, 4);
    EXPECT_EQ(map.header.width, 2);
    EXPECT_EQ(map.header.height, 3);
    EXPECT_EQ(map.header.eventCount, 4);
    for (int l = 0; l < 3; ++l) {
      ASSERT_EQ(map.layers[l].size(), 2u);
      for (int x = 0; x < 2; ++x) {
        ASSERT_EQ(map.layers[l][x].size(), 3u);
        for (int y = 0; y < 3; ++y) EXPECT_EQ(map.layers[l][x][y], l * 100 + x * 10 + y);
      }
    }
    ASSERT_EQ(map.events.size(), 4u);
    EXPECT_EQ(map.events[2].name, "\xE3\x81\x82");
    EXPECT_EQ(map.events[2].x, 10);
    EXPECT_EQ(map.events[2].eventBytes, (Bytes{1, 2, 3}));
    EXPECT_EQ(map.events[2].pages[0].graphicNumber, 100);
    EXPECT_EQ(map.events[2].pages[0].commands.back().Code(), -1);
  }
}

// Events come out sorted by number, equal numbers in file order; page
// count 0 keeps the one default page unread.
TEST_F(MapDataTest, EventsSortedByNumberWithTheirPages) {
  MapData map;
  ASSERT_TRUE(LoadBytes(map, testsupport::MakeMapFile(SampleMap())));
  std::vector<std::int32_t> numbers;
  std::vector<std::string> names;
  for (const MapEventData& event : map.events) {
    numbers.push_back(event.number);
    names.push_back(event.name);
  }
  EXPECT_EQ(numbers, (std::vector<std::int32_t>{2, 2, 5, 9}));
  EXPECT_EQ(names, (std::vector<std::string>{"two a", "two b", "five", "nine"}));
  EXPECT_EQ(map.FindEventIndex(2), 0);
  EXPECT_EQ(map.FindEventIndex(9), 3);
  EXPECT_EQ(map.FindEventIndex(7), -1);

  const MapEventData& noPages = map.events[1];
  EXPECT_EQ(noPages.pageCount, 0);
  ASSERT_EQ(noPages.pages.size(), 1u);
  EXPECT_EQ(noPages.pages[0].graphicNumber, -1);  // the default page
  const MapEventData& three = map.events[3];
  ASSERT_EQ(three.pages.size(), 3u);
  EXPECT_EQ(three.pages[2].graphicNumber, 102);

  // A longer stored byte list grows the event bytes; the events of a
  // second load replace the first.
  MapSpec layout;
  layout.width = 1;
  layout.height = 1;
  layout.events = {Event(1, "one")};
  layout.events[0].eventBytes = Bytes(12, 7);
  ASSERT_TRUE(LoadBytes(map, testsupport::MakeMapFile(layout)));
  ASSERT_EQ(map.events.size(), 1u);
  EXPECT_EQ(map.events[0].eventBytes, Bytes(12, 7));
}

// A long side is no sign of damage: a map 10,001 tiles wide or high loads
// with its cells. Without them such a map is refused with the map box, as
// are sides whose pixel positions would leave 32 bits.
TEST_F(MapDataTest, LongMapsLoadUpToTheSideBound) {
  struct Case {
    std::int32_t width, height;
    bool cells, loads;
  };
  const Case cases[] = {
      {10001, 1, true, true},         {1, 10001, true, true},         {10001, 2, false, false},
      {1, 1000000, true, true},       {1, 1000001, true, false},      {1000001, 1, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << (c.cells ? " with cells" : ""));
    MapSpec layout;
    layout.width = c.width;
    layout.height = c.height;
    const std::int64_t count = std::int64_t{c.width} * c.height;
    if (c.cells) {
      layout.cells.resize(static_cast<std::size_t>(3 * count));
      for (std::size_t i = 0; i < layout.cells.size(); ++i) layout.cells[i] = static_cast<std::int32_t>(i % 7);
    }
    testsupport::ScopedHeadlessHost host;
    MapData map;
    EXPECT_EQ(LoadBytes(map, testsupport::MakeMapFile(layout)), c.loads);
    if (!c.loads) {
      ASSERT_EQ(host.MessageBoxes().size(), 1u);
      EXPECT_EQ(host.MessageBoxes()[0].text, NotAMapText("Map001.mps"));
      continue;
    }
    EXPECT_TRUE(host.MessageBoxes().empty());
    ASSERT_EQ(map.layers[2].size(), static_cast<std::size_t>(c.width));
    const std::vector<std::int32_t>& last = map.layers[2].back();
    ASSERT_EQ(last.size(), static_cast<std::size_t>(c.height));
    EXPECT_EQ(last.back(), c.cells ? static_cast<std::int32_t>((3 * count - 1) % 7) : 100000);
  }
}

// A layer block of -1 leaves every cell empty, and the next bytes are the
// first event; a map without cells needs no layer block at all.
TEST_F(MapDataTest, MapsWithoutLayerData) {
  MapSpec layout = SampleMap();
  layout.cells.clear();
  MapData map;
  ASSERT_TRUE(LoadBytes(map, testsupport::MakeMapFile(layout)));
  for (const auto& layer : map.layers) {
    ASSERT_EQ(layer.size(), 2u);
    for (const auto& column : layer) EXPECT_EQ(column, std::vector<std::int32_t>(3, 100000));
  }
  EXPECT_EQ(map.events.size(), 4u);

  // Width 0: the layer block holds no cells, and the trailer follows the
  // header at once.
  layout = MapSpec();
  layout.width = 0;
  layout.height = 5;
  layout.cells = {};
  Bytes body = testsupport::WriteMapBody(layout);
  body.erase(body.end() - 5, body.end() - 1);  // drop the -1
  testsupport::DataFileOptions options;
  options.layout = testsupport::DataFileLayout::Map;
  ASSERT_TRUE(LoadBytes(map, testsupport::MakeDataFile(body, options)));
  for (const auto& layer : map.layers) EXPECT_TRUE(layer.empty());
}

// Format bytes other than 'e' and 'f', cut files and counts that cannot fit
// are reported with the map error box and leave the map empty; nothing is
// renamed.
TEST_F(MapDataTest, DamagedMapsAreReported) {
  struct Case {
    const char* name;
    std::function<void(MapSpec&)> change;
  };
  const Case cases[] = {
      {"format byte g", [](MapSpec& m) { m.formatByte = 'g'; }},
      {"format byte of the other file kinds", [](MapSpec& m) { m.formatByte = 0xC3; }},
      {"negative width", [](MapSpec& m) { m.width = -2; m.cells.clear(); }},
      {"huge width without layer data", [](MapSpec& m) { m.width = 0x7FFFFFFF; m.cells.clear(); }},
      {"too many empty cells", [](MapSpec& m) { m.width = 5000; m.height = 5000; m.cells.clear(); }},
      {"more cells than stored", [](MapSpec& m) { m.height = 4; }},
      {"huge event count", [](MapSpec& m) { m.eventCount = 0x7FFFFFFF; }},
      {"negative event count", [](MapSpec& m) { m.eventCount = -1; }},
      {"more events than stored", [](MapSpec& m) { m.eventCount = 5; }},
      {"huge page count", [](MapSpec& m) { m.events[1].pageCount = 0x40000000; }},
      {"negative page count", [](MapSpec& m) { m.events[1].pageCount = -1; }},
      {"huge event byte count", [](MapSpec& m) { m.events[0].eventByteCount = 0x7FFFFFF0; }},
      {"negative event byte count", [](MapSpec& m) { m.events[0].eventByteCount = -3; }},
      {"huge command count in a page", [](MapSpec& m) { m.events[2].pages[1].commandCount = 0x7FFFFFFF; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MapSpec layout = SampleMap();
    c.change(layout);
    testsupport::ScopedHeadlessHost host;
    MapData map;
    EXPECT_FALSE(LoadBytes(map, testsupport::MakeMapFile(layout)));
    const auto boxes = host.MessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, Utf8ToWide(LocalizeMessage(u"マップ移動エラー")));
    EXPECT_EQ(boxes[0].text, NotAMapText("Map001.mps"));
    EXPECT_EQ(boxes[0].type, standin::MB_OK);
    EXPECT_EQ(map.header.width, 20);
    EXPECT_TRUE(map.events.empty());
    for (const auto& layer : map.layers) EXPECT_TRUE(layer.empty());
  }
}

// Every cut of a map without a check byte is reported with the map box and
// never read past (the sanitizers watch the reads); random damage either
// loads or is reported.
TEST_F(MapDataTest, EveryCutIsReported) {
  {
    const Bytes whole = testsupport::MakeMapFile(SampleMap());
    testsupport::ScopedHeadlessHost host;
    for (std::size_t size = 0; size < whole.size(); ++size) {
      SCOPED_TRACE(size);
      MapData map;
      EXPECT_FALSE(LoadBytes(map, Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(size))));
      EXPECT_TRUE(map.events.empty());
    }
    EXPECT_EQ(host.MessageBoxes().size(), whole.size());
  }
  const Bytes whole = testsupport::MakeMapFile(SampleMap());
  std::mt19937 random(1212);
  testsupport::ScopedHeadlessHost host;
  std::size_t failures = 0;
  for (int round = 0; round < 500; ++round) {
    Bytes damaged = whole;
    damaged[20 + random() % (damaged.size() - 20)] ^= static_cast<std::uint8_t>(1 + random() % 255);
    MapData map;
    if (!LoadBytes(map, damaged)) ++failures;
  }
  EXPECT_EQ(host.MessageBoxes().size(), failures);
}

// A body that fails its check renames the map file and ends the program;
// the check covers the body up to and including the trailer, never the
// bytes after it.
TEST_F(MapDataTest, CheckByteCoversTheBodyUpToTheTrailer) {
  GTEST_FLAG_SET(death_test_style, "fast");
  testsupport::GameFolderFixture folder;
  g_Shell.basePath = ShellFolder(folder.WindowsPath("Data"));
  auto write = [&](const Bytes& file) {
    folder.WriteFile("Data/Map001.mps", std::string(file.begin(), file.end()));
  };
  DataFileOptions options;
  options.scrambled = true;
  options.seeds[0] = 3;
  options.seeds[1] = 9;
  options.afterTrailer = {0x55, 0x66, 0x77};
  write(testsupport::MakeMapFile(SampleMap(), options));
  MapData map;
  ASSERT_TRUE(map.Load("Map001.mps"));
  EXPECT_EQ(map.events.size(), 4u);

  // A plain file whose seed bytes are zero is never checked.
  DataFileOptions unchecked;
  unchecked.checkByteOverride = 0x12;
  write(testsupport::MakeMapFile(SampleMap(), unchecked));
  ASSERT_TRUE(map.Load("Map001.mps"));

  // With a non-zero seed byte the wrong check byte fails.
  unchecked.seeds[0] = 1;
  write(testsupport::MakeMapFile(SampleMap(), unchecked));
  EXPECT_EXIT(map.Load("Map001.mps"), testing::ExitedWithCode(1), "");
  EXPECT_TRUE(folder.Exists("Data/Map001.mps.broken"));
  EXPECT_FALSE(folder.Exists("Data/Map001.mps"));
}

// Damage in a file that carries a check byte could never pass the check: it
// takes the same way, so the file is renamed and the program ends. Sizes
// above the loader's own bounds are no proof of damage and only refused.
TEST_F(MapDataTest, DamageInACheckedFileGoesTheBrokenWay) {
  GTEST_FLAG_SET(death_test_style, "fast");
  DataFileOptions options;
  options.scrambled = true;
  options.seeds[0] = 7;
  const Bytes whole = testsupport::MakeMapFile(SampleMap(), options);
  for (std::size_t size : {std::size_t{24}, whole.size() / 2, whole.size() - 1}) {
    SCOPED_TRACE(size);
    testsupport::GameFolderFixture folder;
    g_Shell.basePath = ShellFolder(folder.WindowsPath("Data"));
    folder.WriteFile("Data/Map001.mps", std::string(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(size)));
    MapData map;
    EXPECT_EXIT(map.Load("Map001.mps"), testing::ExitedWithCode(1), "");
    EXPECT_TRUE(folder.Exists("Data/Map001.mps.broken"));
  }
  MapSpec huge = SampleMap();
  huge.width = 20000;
  huge.cells.clear();
  testsupport::ScopedHeadlessHost host;
  MapData map;
  EXPECT_FALSE(LoadBytes(map, testsupport::MakeMapFile(huge, options)));
  EXPECT_EQ(host.MessageBoxes().size(), 1u);
}

TEST_F(MapDataTest, MissingFilesAreReportedAndTheMapKept) {
  testsupport::GameFolderFixture folder;
  g_Shell.basePath = ShellFolder(folder.WindowsPath("Data"));
  const Bytes file = testsupport::MakeMapFile(SampleMap());
  folder.WriteFile("Data/MapData/Field.mps", std::string(file.begin(), file.end()));
  testsupport::ScopedHeadlessHost host;
  MapData map;
  ASSERT_TRUE(map.Load("mapdata/FIELD.mps"));  // letter case does not matter
  EXPECT_TRUE(host.MessageBoxes().empty());

  EXPECT_FALSE(map.Load("MapData/None.mps"));
  EXPECT_FALSE(map.Load(""));
  const auto boxes = host.MessageBoxes();
  ASSERT_EQ(boxes.size(), 2u);
  for (const auto& box : boxes) {
    EXPECT_EQ(box.caption, Utf8ToWide(LocalizeMessage(u"読み込みエラー")));
    EXPECT_EQ(box.type, standin::MB_OKCANCEL);
  }
  EXPECT_EQ(boxes[0].text, Utf8ToWide(FormatMessageUtf8(LocalizeMessage(u"マップファイル %s がありません"),
                                                        (g_Shell.basePath + "MapData/None.mps").c_str())
                                          .c_str()));
  EXPECT_EQ(boxes[1].text, Utf8ToWide(LocalizeMessage(u"マップファイル名が設定されていないマップに移動しようとしました。")));
  EXPECT_EQ(map.events.size(), 4u);  // kept
}

}  // namespace
