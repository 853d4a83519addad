// The scene's map drawing: the draw order's buckets traced as the list of
// codes it yields (characters among tile rows), its lists and limits, the
// sprites the scene makes, and one whole map frame with autotiles and
// characters compared with the golden frame in Tests/Golden.
//
// Run with PLAYER_UPDATE_GOLDEN=1 to write the golden frame anew (then look
// at it before committing it).
#include <gtest/gtest.h>

#include <png.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "MapDrawTestSupport.h"
#include "Runtime/Event/SystemValues.h"
#include "Runtime/Map/SystemState.h"
#include "Runtime/Picture/GraphicCache.h"
#include "Runtime/Shell/Scene.h"
#include "Support/RuntimeWalk.h"

using namespace GameRuntime;
using namespace mapdrawtest;

namespace {

class SceneMapTest : public MapDrawTest {
 protected:
  void SetUp() override {
    MapDrawTest::SetUp();
    GameBasicSettings().bytes[BasicSettings::kChipPatterns] = 3;
    GameBasicSettings().bytes[5] = 0;
  }

  // An event showing "Hero.png" standing on tile (x, y).
  static Game_Event& AddEvent(std::int32_t x, std::int32_t y) {
    Game_Event& event = CurrentMap().events.emplace_back();
    event.characterId = static_cast<std::int32_t>(CurrentMap().events.size()) - 1;
    event.SetGraphicFile("Hero.png");
    event.PlaceAt(x, y, 0);
    return event;
  }
  static void PlaceParty(std::int32_t x, std::int32_t y, std::size_t followers) {
    Game_Player& party = GameParty();
    party.SetGraphicFile("Hero.png");
    party.PlaceAt(x, y, 0);
    party.followers.assign(followers, Game_Character());
  }

  // Every code of one pass over the draw order.
  static std::vector<std::int32_t> Trace(Game_MapDrawOrder& order, std::int32_t y0) {
    std::vector<std::int32_t> codes;
    order.Build();
    for (std::int32_t code = 0; code != Game_MapDrawOrder::kEndCode && codes.size() < 1000;) {
      code = order.Next(y0);
      codes.push_back(code);
    }
    return codes;
  }
  static std::vector<std::int32_t> Rows(std::int32_t first, std::int32_t last) {
    std::vector<std::int32_t> codes;
    for (std::int32_t r = first; r <= last; ++r) codes.push_back(-1000 - r);
    return codes;
  }
  static std::vector<std::int32_t> Join(std::initializer_list<std::vector<std::int32_t>> parts) {
    std::vector<std::int32_t> all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
  }
};

// The sprites name graphic cache entries and are bound to their
// characters. A cache emptied under them (the title's clear does so before
// the reload that makes them anew) and a map event added behind the
// scene's back are named by the walk; making the sprites anew mends both.
TEST_F(SceneMapTest, TheWalkNamesSpritesThatLostTheirEntriesOrCharacters) {
  MakeMap(10, 8);
  AddEvent(2, 2);
  PlaceParty(5, 4, 0);
  Game_Scene scene;
  scene.ResetSprites();
  ASSERT_GE(scene.playerSprite.chipEntry, 0);
  ASSERT_GE(scene.eventSprites.at(0).chipEntry, 0);
  EXPECT_EQ(testsupport::WalkRuntimeState(&scene), std::vector<std::string>{});

  ReleaseGraphicCache();
  const std::vector<std::string> emptied = testsupport::WalkRuntimeState(&scene);
  for (const std::string& line :
       {"player sprite chipEntry: " + std::to_string(scene.playerSprite.chipEntry) + " is outside 0 to -1",
        "event sprite[0] chipEntry: " + std::to_string(scene.eventSprites[0].chipEntry) + " is outside 0 to -1"})
    EXPECT_NE(std::find(emptied.begin(), emptied.end(), line), emptied.end()) << line;
  scene.ResetSprites();
  EXPECT_EQ(testsupport::WalkRuntimeState(&scene), std::vector<std::string>{});

  // The event list grew into new memory: the first sprite's character is
  // gone with the old.
  AddEvent(3, 3);
  EXPECT_EQ(testsupport::WalkRuntimeState(&scene),
            (std::vector<std::string>{"event sprites: 1 for 2 map events", "event sprite[0] is not bound to its character"}));
  scene.ResetSprites();
  EXPECT_EQ(testsupport::WalkRuntimeState(&scene), std::vector<std::string>{});
}

TEST_F(SceneMapTest, BucketsPerTileRow) {
  struct Case {
    std::int32_t tile, pixels;
  };
  for (const Case& c : {Case{16, 2}, Case{32, 4}, Case{40, 5}, Case{48, 4}}) {
    EXPECT_EQ(Game_MapDrawOrder::PixelsPerBucket(c.tile), c.pixels) << c.tile;
  }
}

// 16-pixel chips: 2 pixels per bucket, 8 buckets to a tile row. A
// character on tile row y stands in bucket 8y + 8 (its feet at 16y + 16).
// The map of 8 rows is no taller than the screen, so the lists hold
// 8 x 9 + 16 + 1 buckets, and the middle list yields a tile row after each
// eighth bucket: row base - 1 at scroll 0 (row -1 becomes -2).
TEST_F(SceneMapTest, DrawOrderInterleavesCharactersWithTileRows) {
  MakeMap(10, 8);
  AddEvent(1, 2);                       // 0: among the rows
  AddEvent(3, 1).passThrough = true;    // 1: under every row
  AddEvent(2, 4).drawOnTop = true;      // 2: over every row
  AddEvent(5, 2);                       // 3: same bucket as the leader, filled first
  PlaceParty(4, 2, 2);
  GameParty().followers[0].PlaceAt(4, 1, 0);
  GameParty().followers[1].PlaceAt(4, 0, 0);

  Game_MapDrawOrder order;
  const std::vector<std::int32_t> expected =
      Join({{1}, Rows(-2, -2), {-12}, Rows(0, 0), {-11}, Rows(1, 1), {0, 3, -10}, Rows(2, 10), {2, -1}});
  EXPECT_EQ(Trace(order, 0), expected);
  EXPECT_EQ(order.lists[1].size(), 89u);

  // Scrolled down 20 pixels the rows follow the buckets 6, 14, ... and
  // the first row is the one at the screen's top.
  CurrentMap().scrollY = 20 * 4;
  CurrentMap().events.clear();
  GameParty().followers.clear();
  EXPECT_EQ(Trace(order, 20), Join({Rows(1, 1), {-10}, Rows(2, 11), {-1}}));
}

TEST_F(SceneMapTest, LeaderTakesItsFollowersAlong) {
  MakeMap(10, 40);
  struct Case {
    const char* name;
    bool onTop, passThrough;
    std::size_t list;
  };
  const Case cases[] = {{"among the rows", false, false, 1},
                        {"over every row", true, true, 2},
                        {"under every row", false, true, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PlaceParty(2, 2, 5);
    for (Game_Character& follower : GameParty().followers) follower.PlaceAt(2, 1, 0);
    GameParty().drawOnTop = c.onTop;
    GameParty().passThrough = c.passThrough;
    Game_MapDrawOrder order;
    order.Build();
    for (std::size_t list = 0; list < 3; ++list) {
      std::vector<std::int32_t> codes;
      for (const auto& bucket : order.lists[list]) codes.insert(codes.end(), bucket.begin(), bucket.end());
      EXPECT_EQ(codes, list == c.list ? (std::vector<std::int32_t>{-15, -14, -13, -12, -11, -10})
                                      : std::vector<std::int32_t>{});
    }
    // The taller map has no extra rows of buckets.
    EXPECT_EQ(order.lists[0].size(), 8u * 41 + 1);
  }
}

// The raised view and the image-list tile mode keep at least one row
// above the map and move the buckets down by it; a zoom of 0 counts as 1.
TEST_F(SceneMapTest, RaisedViewKeepsARowAboveTheMap) {
  MakeMap(10, 40).zoom.percent = 0;
  PlaceParty(2, 2, 0);
  struct Case {
    std::int32_t raised, imageMode, rowOffset;
    std::int32_t storedOffset, bucketOffset;
  };
  const Case cases[] = {{0, 0, 0, 0, 0}, {1, 0, 0, -1, 8}, {0, 1, 0, -1, 8}, {1, 0, -3, -3, 24}, {1, 0, 2, -1, 8}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.raised << c.imageMode << c.rowOffset);
    LiveSystemState().raisedViewMode = c.raised;
    LiveSystemState().values[kEvTileImageMode] = c.imageMode;
    RunState().mapRowOffset = c.rowOffset;
    Game_MapDrawOrder order;
    order.Build();
    EXPECT_EQ(RunState().mapRowOffset, c.storedOffset);
    EXPECT_EQ(order.bucketOffset, c.bucketOffset);
    EXPECT_EQ(order.lists[1].size(), static_cast<std::size_t>(8 * 41 + c.bucketOffset + 1));
  }
}

// A figure standing on a tile keeps its place on the tile as the view
// scrolls, at scroll positions below 0 too (a transfer near the left or
// top edge of a looping map gives them), on a game shown doubled and under
// a shake of the map as well: the drawn frame holds the body's first pixel
// column and row the same distance past the ground's tile corners (white
// pixels) at every quarter-pixel scroll, on both axes.
TEST_F(SceneMapTest, AStandingFigureKeepsItsPlaceOnTheGroundAtEveryScroll) {
  struct Case {
    std::int32_t magnification, shake;
    std::vector<std::int32_t> scrolls;
  };
  const Case cases[] = {
      {1, 0, {8, 6, 4, 2, 1, 0, -1, -2, -4, -5, -6, -8, -10, -64, -66, -1086, -1088}},
      {2, 0, {8, 6, 2, 1, 0, -1, -5, -6, -10, -66, -250}},
      {1, 3, {6, 1, 0, -1, -5, -66}},
      {2, -5, {6, 1, 0, -1, -5, -66}},
  };
  for (const Case& c : cases) {
    PixelScale = c.magnification;
    Game_Map& map = MakeMap(40, 30, true);
    PlaceParty(10, 8, 0);
    RunState().chipReload = 0;
    Game_Scene scene;
    scene.clock = &frameClock_;
    const std::int32_t tile = kChip * c.magnification;
    // The ground's phase: where the tile corners fall, modulo a tile.
    const auto corner = [tile](bool across) {
      for (std::int32_t at = 0; at < tile; ++at)
        if (Pixel(across ? at : 2 * tile, across ? 2 * tile : at) == 0xFFFFFF) return at;
      return -1;
    };
    // The body's first column (across) or row within the screen's middle.
    const auto body = [&c](bool across) {
      const std::int32_t m = c.magnification;
      for (std::int32_t at = 0; at < 480; ++at) {
        const std::uint32_t p = across ? Pixel(at, (8 * kChip + kChip / 2) * m) : Pixel((10 * kChip + kChip / 2) * m, at);
        if ((p >> 16) == 0xF0) return at;
      }
      return -1;
    };
    std::int32_t offsets[2] = {-1, -1};
    for (const std::int32_t scroll : c.scrolls) {
      for (const bool across : {true, false}) {
        SCOPED_TRACE(testing::Message() << "doubled " << (c.magnification == 2) << ", shake " << c.shake << ", scroll "
                                        << scroll << (across ? " across" : " down"));
        map.scrollX = across ? scroll : 0;
        map.scrollY = across ? 0 : scroll;
        map.shake[0] = map.shake[1] = {};
        (across ? map.shake[1] : map.shake[0]).offset = c.shake * 2048 / kChip;
        scene.frameTiming.drawFlag = 1;
        scene.frameTiming.drawAccumulator = 1.0f;
        ClearScreen();
        scene.RunFrame();
        ASSERT_EQ(scene.frameTiming.drawn, 1);
        ASSERT_EQ(across ? map.shakeOffsetX : map.shakeOffsetY, c.shake);
        ASSERT_GE(corner(across), 0);
        ASSERT_GE(body(across), 0);
        const std::int32_t offset = ((body(across) - corner(across)) % tile + tile) % tile;
        std::int32_t& kept = offsets[across ? 0 : 1];
        if (kept < 0) kept = offset;
        EXPECT_EQ(offset, kept);
      }
    }
  }
}

// A panorama or fog that follows the map whole (divisor 1) moves with the
// ground pixel for pixel as the view scrolls by parts of a pixel: its
// lines keep their distance from the ground's tile corners at every
// quarter-pixel scroll, across and down. The ground covers the top left of
// a 60 x 40 map; the panorama shows through the empty rest, and the fog's
// lines (on a ground of the transparent black) are drawn over everything.
TEST_F(SceneMapTest, ALayerFollowingTheMapWholeMovesWithTheGround) {
  WriteImage("Pano.png", 640, 480, [](std::int32_t x, std::int32_t y) {
    if (x % kChip == 0) return 0xFFFFFFFFu;
    return y % kChip == 0 ? 0xFF00FF00u : 0xFF404040u;
  });
  WriteImage("Fog.png", 640, 480, [](std::int32_t x, std::int32_t y) {
    if (x % kChip == kChip / 2) return 0xFFFF00FFu;
    return y % kChip == kChip / 2 ? 0xFF00FFFFu : 0u;
  });
  Game_Map& map = MakeMap(60, 40);
  for (std::int32_t x = 0; x < 60; ++x)
    for (std::int32_t y = 0; y < 40; ++y)
      if (x >= 30 || y >= 20) SetTile(0, x, y, kEmpty);
  RunState().chipReload = 0;
  LiveSystemState().values[65] = 255;
  for (const bool fog : {false, true}) {
    SCOPED_TRACE(fog ? "fog" : "panorama");
    SetSystemString(30, fog ? "" : "Pano.png\n0\n0\n1");
    SetSystemString(31, fog ? "Fog.png\n0\n0\n1" : "");
    Game_Scene scene;
    scene.clock = &frameClock_;
    // The first pixel of `colour` along a tile's length from `from`.
    const auto first = [](bool across, std::int32_t at, std::int32_t from, std::uint32_t colour) {
      for (std::int32_t i = 0; i < kChip; ++i)
        if (Pixel(across ? from + i : at, across ? at : from + i) == colour) return i;
      return -1;
    };
    std::int32_t kept[2] = {-1, -1};
    for (const std::int32_t scroll : {0, 1, 2, 3, 4, 5, 6, 7, 9, 14, 17, 19}) {
      for (const bool across : {true, false}) {
        SCOPED_TRACE(testing::Message() << scroll << (across ? " across" : " down"));
        map.scrollX = across ? scroll : 0;
        map.scrollY = across ? 0 : scroll;
        scene.frameTiming.drawFlag = 1;
        scene.frameTiming.drawAccumulator = 1.0f;
        ClearScreen();
        scene.RunFrame();
        ASSERT_EQ(scene.frameTiming.drawn, 1);
        const std::int32_t ground = first(across, 2 * kChip, 0, 0xFFFFFF);
        std::int32_t layer = 0;
        if (fog) {
          layer = across ? first(true, 403, 560, 0xFF00FF) : first(false, 563, 400, 0x00FFFF);
        } else {
          layer = across ? first(true, 403, 560, 0xFFFFFF) : first(false, 563, 400, 0x00FF00);
        }
        ASSERT_GE(ground, 0);
        ASSERT_GE(layer, 0);
        const std::int32_t apart = ((layer - ground) % kChip + kChip) % kChip;
        std::int32_t& firstApart = kept[across ? 0 : 1];
        if (firstApart < 0) firstApart = apart;
        EXPECT_EQ(apart, firstApart);
      }
    }
  }
}

// ---- The whole map frame ----

std::vector<std::uint8_t> ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// The golden frame decoded by libpng as 0xRRGGBB pixels; empty when it
// cannot be read.
std::vector<std::uint32_t> DecodeGolden(const std::vector<std::uint8_t>& file, std::int32_t w, std::int32_t h) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_memory(&image, file.data(), file.size()) == 0) return {};
  image.format = PNG_FORMAT_RGB;
  if (static_cast<std::int32_t>(image.width) != w || static_cast<std::int32_t>(image.height) != h) {
    png_image_free(&image);
    return {};
  }
  std::vector<std::uint8_t> rgb(PNG_IMAGE_SIZE(image));
  if (png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr) == 0) return {};
  std::vector<std::uint32_t> pixels;
  for (std::size_t i = 0; i + 2 < rgb.size(); i += 3)
    pixels.push_back((std::uint32_t{rgb[i]} << 16) | (std::uint32_t{rgb[i + 1]} << 8) | rgb[i + 2]);
  return pixels;
}

// A 12 x 8 map: a chequer of chips 8-11, a pond of the animated autotile
// (frame 1), a cover chip 5 over a standing event's head, a middle chip 6
// in front of the leader's row, a bush chip 7 with an event in it, a faded
// event, a flashing event and two followers in a line.
TEST_F(SceneMapTest, MapFrameMatchesTheGoldenFrame) {
  constexpr std::int32_t kW = 12, kH = 8;
  Game_Map& map = MakeMap(kW, kH);
  for (std::int32_t x = 0; x < kW; ++x)
    for (std::int32_t y = 0; y < kH; ++y) SetTile(0, x, y, 8 + (x + y) % 4);
  const std::int32_t pond[2][3] = {{200123, 200000, 203210}, {201111, 204444, 202222}};
  for (std::int32_t y = 0; y < 2; ++y)
    for (std::int32_t x = 0; x < 3; ++x) SetTile(1, 1 + x, 1 + y, pond[y][x]);
  map.frameCounter = 20;
  ChipFlags(5) = kTileSeeBelowCell;
  ChipFlags(6) = kTileMiddlePass;
  ChipFlags(7) = kTileBush;
  SetTile(2, 7, 3, 5);
  SetTile(1, 5, 4, 6);
  SetTile(1, 9, 6, 7);

  AddEvent(7, 4);                        // under the cover chip
  AddEvent(9, 6).direction = 4;          // in the bush, facing left
  Game_Event& faded = AddEvent(2, 5);
  faded.opacity = 128;
  faded.direction = 6;
  Game_Event& flashing = AddEvent(10, 2);
  flashing.direction = 8;
  flashing.flashColour = (200 << 16) | (100 << 8) | 100;
  flashing.flashDuration = 10;
  flashing.flashRemaining = 10;
  PlaceParty(5, 4, 2);
  GameParty().pattern = 1;
  GameParty().followers[0].SetGraphicFile("Hero.png");
  GameParty().followers[0].PlaceAt(4, 4, 0);
  GameParty().followers[0].direction = 6;
  GameParty().followers[1].SetGraphicFile("Hero.png");
  GameParty().followers[1].PlaceAt(3, 4, 0);
  GameParty().followers[1].direction = 6;
  GameParty().followers[1].pattern = 2;
  RunState().chipReload = 0;

  Game_Scene scene;
  std::vector<std::int32_t> codes;
  scene.drawOrderObserver = [&codes](std::int32_t code) { codes.push_back(code); };
  ClearScreen();
  scene.DrawMap();
  // Every character is drawn once.
  for (std::int32_t code : {0, 1, 2, 3, -10, -11, -12}) EXPECT_EQ(std::count(codes.begin(), codes.end(), code), 1) << code;

  const std::int32_t w = kW * kChip, h = kH * kChip;
  std::vector<std::uint32_t> frame;
  for (std::int32_t y = 0; y < h; ++y)
    for (std::int32_t x = 0; x < w; ++x) frame.push_back(Pixel(x, y));
  const std::filesystem::path golden = std::filesystem::path(PLAYER_TEST_GOLDEN_DIR) / "MapFrame.png";
  if (std::getenv("PLAYER_UPDATE_GOLDEN") != nullptr) {
    const testsupport::Bytes png =
        testsupport::BuildRgbPng(w, h, [&frame](int x, int y) { return frame[static_cast<std::size_t>(y * w + x)]; });
    std::filesystem::create_directories(golden.parent_path());
    std::ofstream(golden, std::ios::binary).write(reinterpret_cast<const char*>(png.data()),
                                                  static_cast<std::streamsize>(png.size()));
    GTEST_SKIP() << "golden frame written to " << golden;
  }
  const std::vector<std::uint32_t> expected = DecodeGolden(ReadFile(golden), w, h);
  ASSERT_EQ(expected.size(), frame.size()) << "cannot read " << golden;
  std::int32_t differing = 0;
  for (std::size_t i = 0; i < frame.size(); ++i) {
    if (frame[i] == expected[i]) continue;
    if (++differing <= 5)
      ADD_FAILURE() << "pixel (" << i % w << ", " << i / w << "): " << std::hex << frame[i] << " expected "
                    << expected[i];
  }
  EXPECT_EQ(differing, 0);
}

}  // namespace
