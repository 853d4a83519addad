// The map renderer on the software renderer: which layers each pass draws,
// the autotile pieces of a cell, the visible window, scrolling with and
// without loops, shake, zoom and magnification, the tile values that name
// nothing, and the size reports of the tileset images.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "../Shell/MapDrawTestSupport.h"
#include "Runtime/Map/MapRenderer.h"
#include "Runtime/Map/SystemState.h"
#include "Runtime/Shell/ErrorReport.h"

using namespace GameRuntime;
using namespace mapdrawtest;

namespace {

class MapRendererTest : public MapDrawTest {
 protected:
  // Every piece a pass draws as "name@x,y" (name "chip k" or "water p"),
  // with the corner rounded toward zero.
  struct Recorder {
    std::vector<std::string> pieces;
    std::vector<std::vector<double>> rects;
  };

  void Observe(Game_MapRenderer& renderer, Recorder& recorder) {
    std::map<std::int32_t, std::string> names;
    const GraphicCache& cache = LiveGraphicCache();
    const auto& tiles = cache.entries[static_cast<std::size_t>(cache.nameToEntry.at("Tiles.png"))];
    for (std::size_t i = 1; i < tiles.size(); ++i) names[tiles[i]] = "chip " + std::to_string(i - 1);
    const auto& water = cache.entries[static_cast<std::size_t>(cache.nameToEntry.at("Water.png"))];
    for (std::size_t i = 1; i < water.size(); ++i) names[water[i]] = "water " + std::to_string(i - 1);
    renderer.drawObserver = [names, &recorder](std::int32_t handle, double x1, double y1, double x2, double y2) {
      const auto found = names.find(handle);
      recorder.pieces.push_back((found != names.end() ? found->second : "?") + "@" +
                                std::to_string(static_cast<int>(x1)) + "," + std::to_string(static_cast<int>(y1)));
      recorder.rects.push_back({x1, y1, x2, y2});
    };
  }

  static std::vector<std::string> At(const Recorder& recorder, const std::string& where) {
    std::vector<std::string> names;
    for (const std::string& piece : recorder.pieces)
      if (piece.size() > where.size() && piece.compare(piece.size() - where.size(), where.size(), where) == 0)
        names.push_back(piece.substr(0, piece.size() - where.size()));
    return names;
  }
};

TEST_F(MapRendererTest, PassesDrawEachLayerOnceInItsOrder) {
  // Chip 5 covers the characters (0x10), chip 6 stands among them (0x100).
  struct Case {
    const char* name;
    std::int32_t layer1, layer2;
    std::vector<std::string> pass0, pass1, pass2;
  };
  const Case cases[] = {
      {"plain under a cover", 3, 5, {"chip 0", "chip 3"}, {}, {"chip 5"}},
      {"middle under a plain tile", 6, 4, {"chip 0"}, {"chip 6", "chip 4"}, {}},
      {"cover stops the plain tile above it", 5, 4, {"chip 0"}, {}, {"chip 5", "chip 4"}},
      {"two plain tiles", 2, 4, {"chip 0", "chip 2", "chip 4"}, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Game_Map& map = MakeMap(4, 3);
    ChipFlags(5) = kTileSeeBelowCell;
    ChipFlags(6) = kTileMiddlePass;
    SetTile(1, 1, 1, c.layer1);
    SetTile(2, 1, 1, c.layer2);
    Game_MapRenderer renderer;
    Recorder recorder;
    Observe(renderer, recorder);
    MapRendererWindowMarker() = kNoLayerValue;
    renderer.DrawLayers(0, -1);
    EXPECT_EQ(At(recorder, "@16,16"), c.pass0);
    // Pass 1 of another row leaves the cell alone.
    recorder.pieces.clear();
    renderer.DrawLayers(1, 0);
    EXPECT_TRUE(At(recorder, "@16,16").empty());
    renderer.DrawLayers(1, 1);
    EXPECT_EQ(At(recorder, "@16,16"), c.pass1);
    recorder.pieces.clear();
    renderer.DrawLayers(2, -1);
    EXPECT_EQ(At(recorder, "@16,16"), c.pass2);
    (void)map;
  }
}

TEST_F(MapRendererTest, AutotileQuartersFollowShapeDigitsAndAnimation) {
  Game_Map& map = MakeMap(2, 2);
  SetTile(1, 0, 0, 200000);  // slot 0, every quarter shape 0
  SetTile(1, 1, 0, 201234);  // shapes 1, 2, 3, 4
  map.frameCounter = 3 * 20;  // animation frame 3 of the 4 frames
  Game_MapRenderer renderer;
  EXPECT_EQ(renderer.autotileFrames[0], 4);
  Recorder recorder;
  Observe(renderer, recorder);
  renderer.DrawLayers(0, -1);
  // piece = ((shape row x frames) + frame) x 2 + column, the shape row
  // 2 x digit for the upper quarters and 2 x digit + 1 for the lower ones.
  EXPECT_EQ(At(recorder, "@0,0"), (std::vector<std::string>{"chip 0", "water 6"}));
  EXPECT_EQ(At(recorder, "@8,8"), (std::vector<std::string>{"water 15"}));
  EXPECT_EQ(At(recorder, "@16,0"), (std::vector<std::string>{"chip 0", "water 22"}));   // (2 x 4 + 3) x 2
  EXPECT_EQ(At(recorder, "@24,0"), (std::vector<std::string>{"water 39"}));             // (4 x 4 + 3) x 2 + 1
  EXPECT_EQ(At(recorder, "@16,8"), (std::vector<std::string>{"water 62"}));             // (7 x 4 + 3) x 2
  EXPECT_EQ(At(recorder, "@24,8"), (std::vector<std::string>{"water 79"}));             // (9 x 4 + 3) x 2 + 1
  // On screen: the upper-left quarter of the first cell shows piece 6.
  EXPECT_EQ(Pixel(3, 3), PieceColour(6));
  EXPECT_EQ(Pixel(12, 12), PieceColour(15));
  EXPECT_EQ(Pixel(20, 3), PieceColour(22));
}


// The window covers the screen plus a row and a column on each side, and
// one more when the last row would show less than a shake could pull in.
TEST_F(MapRendererTest, VisibleWindowRows) {
  struct Case {
    std::int32_t tile, height, rows;
  };
  const Case cases[] = {{16, 240, 17}, {32, 480, 16}, {16, 480, 32}, {40, 480, 13}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.tile << " " << c.height);
    MakeMap(4, 4).tileset.imageFiles.fill("");
    GameBasicSettings().bytes[BasicSettings::kTileSize] = static_cast<std::int8_t>(c.tile);
    g_Shell.windowHeight = c.height;
    Game_MapRenderer renderer;
    MapRendererWindowMarker() = kNoLayerValue;
    renderer.DrawLayers(0, -1);
    EXPECT_EQ(MapRendererWindowMarker(), c.rows);
  }
}

// Every map cell shows chip (x + y) mod 16; scrolling moves the cell
// corners (and their white corner pixels) by the scroll, a looping map
// wraps, and a map that does not loop leaves the screen black past its
// edge.
TEST_F(MapRendererTest, ScrolledAndShakenFrames) {
  struct Case {
    const char* name;
    bool loop;
    std::int32_t scrollX, scrollY, shakeX;
    std::int32_t x, y;
    std::uint32_t expected;
  };
  const Case cases[] = {
      {"unscrolled", false, 0, 0, 0, 20, 20, ChipColour(2)},
      {"corner moved by the scroll", false, 8, 4, 0, 8, 12, 0xFFFFFF},
      {"scrolled cell", false, 8, 4, 0, 9, 13, ChipColour(2)},
      {"scrolled into the second row", false, 8, 4, 0, 3, 13, ChipColour(1)},
      {"left of a map that does not loop", false, -8, 0, 0, 3, 3, 0x000000},
      {"left of a looping map", true, -8, 0, 0, 3, 3, ChipColour(19 % 16)},
      {"above a looping map", true, 0, -8, 0, 3, 3, ChipColour(14 % 16)},
      {"shake moves the map right", false, 0, 0, 3, 3, 0, 0xFFFFFF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ClearScreen();
    Game_Map& map = MakeMap(20, 15, c.loop);
    for (std::int32_t x = 0; x < 20; ++x)
      for (std::int32_t y = 0; y < 15; ++y) SetTile(0, x, y, (x + y) % 16);
    map.shakeOffsetX = c.shakeX;
    Game_MapRenderer renderer;
    renderer.scrollX = c.scrollX;
    renderer.scrollY = c.scrollY;
    MapRendererWindowMarker() = kNoLayerValue;
    renderer.DrawLayers(0, -1);
    EXPECT_EQ(Pixel(c.x, c.y), c.expected);
  }
}

// Magnified and zoomed pieces are stretched into their cell's rectangle,
// magnified and then moved away from the zoom's centre; a zoom of 0 draws
// nothing.
TEST_F(MapRendererTest, ZoomedAndMagnifiedFrames) {
  struct Case {
    const char* name;
    std::int32_t magnification, zoom, centreX, centreY;
    std::vector<double> cell11;  // the rectangle of map cell (1, 1)
  };
  const Case cases[] = {
      {"plain", 1, 100, 0, 0, {16, 16, 32, 32}},
      {"doubled pixels", 2, 100, 0, 0, {32, 32, 64, 64}},
      {"zoom 200 about the origin", 1, 200, 0, 0, {32, 32, 64, 64}},
      {"zoom 200 about (24, 24)", 1, 200, 24, 24, {8, 8, 40, 40}},
      {"zoom 50 about (0, 0), doubled", 2, 50, 0, 0, {16, 16, 32, 32}},
      {"zoom 0", 1, 0, 0, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ClearScreen();
    Game_Map& map = MakeMap(4, 4);
    SetTile(0, 1, 1, 7);
    PixelScale = c.magnification;
    map.zoom.percent = c.zoom;
    map.zoom.centerX = c.centreX;
    map.zoom.centerY = c.centreY;
    Game_MapRenderer renderer;
    Recorder recorder;
    Observe(renderer, recorder);
    MapRendererWindowMarker() = kNoLayerValue;
    renderer.DrawLayers(0, -1);
    if (c.cell11.empty()) {
      EXPECT_TRUE(recorder.pieces.empty());
      continue;
    }
    std::vector<double> found;
    for (std::size_t i = 0; i < recorder.pieces.size(); ++i)
      if (recorder.pieces[i].rfind("chip 7@", 0) == 0) found = recorder.rects[i];
    EXPECT_EQ(found, c.cell11);
    // The stretched chip fills its rectangle on screen.
    const std::int32_t midX = static_cast<std::int32_t>((c.cell11[0] + c.cell11[2]) / 2);
    const std::int32_t midY = static_cast<std::int32_t>((c.cell11[1] + c.cell11[3]) / 2);
    EXPECT_EQ(Pixel(midX, midY), ChipColour(7));
  }
}

// Layer 2 holds chip 4 over a layer-1 value that names nothing: the layer
// is skipped and the cell goes on. The draw order is asked first: values of
// 3,300,000 to 3,399,999 read index 32, chip 0's flag word (here "cover"),
// and hold the cell back to pass 2, where they still draw nothing.
TEST_F(MapRendererTest, ValuesThatNameNothingAreSkipped) {
  struct Case {
    std::int32_t value;
    bool heldBack;
  };
  const Case cases[] = {{kEmpty, false},  {300000, false},  {3200000, false},    {3300000, true},
                        {3300001, true},  {3399999, true},  {2147483647, false}, {99, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    MakeMap(3, 3);
    ChipFlags(0) = kTileSeeBelowCell;
    SetTile(0, 1, 1, 1);
    SetTile(1, 1, 1, c.value);
    SetTile(2, 1, 1, 4);
    Game_MapRenderer renderer;
    Recorder recorder;
    Observe(renderer, recorder);
    MapRendererWindowMarker() = kNoLayerValue;
    renderer.DrawLayers(0, -1);
    const std::vector<std::string> all = {"chip 1", "chip 4"};
    EXPECT_EQ(At(recorder, "@16,16"), c.heldBack ? std::vector<std::string>{"chip 1"} : all);
    recorder.pieces.clear();
    renderer.DrawLayers(2, -1);
    EXPECT_EQ(At(recorder, "@16,16"), c.heldBack ? std::vector<std::string>{"chip 4"} : std::vector<std::string>{});
  }
}

// The image-list tile mode: chip value v shows image v + 33 of the list,
// autotile value v image v / 100000, each with its own frames, duration,
// offset and size.
TEST_F(MapRendererTest, ImageListMode) {
  WriteImage("Anim.png", 4 * kChip, kChip, [](std::int32_t x, std::int32_t) { return 0xFF000000u | CellColour(x / kChip); });
  WriteImage("Tree.png", 2 * kChip, 3 * kChip, [](std::int32_t, std::int32_t) { return 0xFF208020u; });
  Game_Map& map = MakeMap(6, 6);
  SetTile(1, 2, 2, 200000);  // image 2
  SetTile(1, 3, 2, 104444);  // empty in this mode
  SetTile(1, 4, 2, 900000);  // image 9: no file
  SetTile(2, 4, 4, 60);      // image 93: past the list
  Game_SystemState& state = LiveSystemState();
  state.values[kEvTileImageMode] = 1;
  state.mapDrawFiles.assign(34, "");
  state.mapDrawFiles[33] = "Anim.png";
  state.mapDrawFiles[2] = "Tree.png";
  for (auto& list : state.mapDrawSettings) list.assign(34, 0);
  state.mapDrawSettings[Game_MapRenderer::kImageListFrames][33] = 4;
  state.mapDrawSettings[Game_MapRenderer::kImageListDurations][33] = 10;
  state.mapDrawSettings[Game_MapRenderer::kImageListFrames][2] = 1;
  state.mapDrawSettings[Game_MapRenderer::kImageListOffsetsY][2] = -2 * kChip;
  map.frameCounter = 25;  // frame 25 / 10 = 2 of 4

  Game_MapRenderer renderer;
  EXPECT_EQ(state.mapDrawSettings[Game_MapRenderer::kImageListSizes][33], 16 * 10000 + 16);
  EXPECT_EQ(state.mapDrawSettings[Game_MapRenderer::kImageListSizes][2], 32 * 10000 + 48);
  // The cache's handles: the whole image, then its frames.
  const std::vector<std::int32_t>* anim = GraphicCacheEntryHandles(renderer.listImages[33]);
  const std::vector<std::int32_t>* tree = GraphicCacheEntryHandles(renderer.listImages[2]);
  ASSERT_TRUE(anim != nullptr && tree != nullptr);
  ASSERT_EQ(anim->size(), 5u);
  std::vector<std::string> drawn;
  renderer.drawObserver = [&](std::int32_t handle, double x1, double y1, double x2, double y2) {
    std::string name = handle == (*tree)[1] ? "tree" : "?";
    for (std::size_t f = 0; f < 4; ++f)
      if (handle == (*anim)[f + 1]) name = "frame " + std::to_string(f);
    drawn.push_back(name + "@" + std::to_string(int(x1)) + "," + std::to_string(int(y1)) + "-" +
                    std::to_string(int(x2)) + "," + std::to_string(int(y2)));
  };
  renderer.DrawLayers(0, -1);
  EXPECT_EQ(drawn.size(), 37u) << "36 cells of layer 0 and the tree";
  EXPECT_EQ(drawn[7], "frame 2@16,16-32,32");
  EXPECT_NE(std::find(drawn.begin(), drawn.end(), "tree@32,0-64,48"), drawn.end());
  EXPECT_EQ(Pixel(20, 20), CellColour(2));
  EXPECT_EQ(Pixel(40, 4), 0x208020u);

  // Magnified and zoomed: the corners (64, 64 - 32) and (128, 160 - 32)
  // are halved toward the origin.
  drawn.clear();
  PixelScale = 2;
  map.zoom.percent = 50;
  renderer.DrawLayers(0, -1);
  EXPECT_NE(std::find(drawn.begin(), drawn.end(), "tree@32,16-64,64"), drawn.end());
  // A zoom of 0 draws nothing.
  drawn.clear();
  map.zoom.percent = 0;
  renderer.DrawLayers(0, -1);
  EXPECT_TRUE(drawn.empty());
}

}  // namespace
