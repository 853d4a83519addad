// One map frame on the software screen, 640 x 480 with 32-pixel chips: the
// scene's map drawing (three tile layers with autotiles on the middle one,
// 50 walking map events and the leader sorted among the tile rows) and a
// message window frame of 600 x 120 pixels blended over it. Its peer draws
// the same pieces with a bare loop of draw calls and no renderer logic
// (no draw order, passes or cell choice), so the ratio is what the map
// renderer, the sprites and the draw order add to the blits themselves.
// The "fps" counter is frames per second on one core.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "DxBaseImage.h"
#include "DxGraphics.h"
#include "Runtime/Data/BasicSettings.h"
#include "Runtime/Map/GameMap.h"
#include "Runtime/Map/MapRenderer.h"
#include "Runtime/Map/SystemState.h"
#include "Runtime/Picture/GraphicCache.h"
#include "Runtime/Shell/FrameTiming.h"
#include "Runtime/Shell/GameMain.h"
#include "Runtime/Shell/Scene.h"

namespace {

using namespace GameRuntime;

constexpr int kChip = 32;
constexpr int kMapWidth = 40;
constexpr int kMapHeight = 30;
constexpr int kEvents = 50;

// A graph of w x h pixels of a colour pattern, with transparent pixels
// where `holes` says so.
int MakeGraph(int w, int h, bool holes) {
  GameLib::BASEIMAGE image{};
  GameLib::BaseImage_CreateARGB8(w, h, &image);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const bool hole = holes && ((x % 16) < 3 || (y % 24) < 4);
      GameLib::BaseImage_SetPixel(&image, x, y, x * 5 % 256, y * 3 % 256, (x + y) % 256, hole ? 0 : 255);
    }
  const int graph = GameLib::CreateGraphFromBaseImage(&image, nullptr);
  GameLib::BaseImage_Free(&image);
  return graph;
}

// Puts an image into the graphic cache under `name`, cut into cells of
// cw x ch, as the cache's loader would.
void CacheImage(const std::string& name, int w, int h, int cw, int ch, bool holes) {
  GraphicCache& cache = LiveGraphicCache();
  std::vector<std::int32_t> handles{MakeGraph(w, h, holes)};
  for (int y = 0; y + ch <= h; y += ch)
    for (int x = 0; x + cw <= w; x += cw) handles.push_back(GameLib::CreateSubGraph(x, y, cw, ch, handles[0]));
  cache.nameToEntry[name] = static_cast<std::int32_t>(cache.entries.size());
  cache.entries.push_back(handles);
  cache.columnCounts.push_back(w / cw);
  cache.rowCounts.push_back(h / ch);
}

class MapFrameSetup {
 public:
  MapFrameSetup() {
    GameLib::Graphics_ResetForTests();
    GameLib::ScreenModeSettings.screenWidth = 640;
    GameLib::ScreenModeSettings.screenHeight = 480;
    GameLib::ScreenModeSettings.colorBits = 32;
    GameLib::Graphics_Startup();
    GraphicCache_ResetForTests();
    g_Shell.windowWidth = 640;
    g_Shell.windowHeight = 480;
    PixelScale = 1;
    GameBasicSettings().bytes[BasicSettings::kTileSize] = kChip;
    GameBasicSettings().bytes[BasicSettings::kChipPatterns] = 3;
    GameBasicSettings().bytes[5] = 0;

    CacheImage("Tiles.png", 8 * kChip, 8 * kChip, kChip, kChip, false);
    CacheImage("Water.png", 3 * kChip, 5 * kChip, kChip / 2, kChip / 2, false);
    CacheImage("Hero.png", 3 * 32, 4 * 48, 32, 48, true);
    skin_ = MakeGraph(48, 48, false);

    Game_Map& map = CurrentMap();
    map.mapId = 1;
    map.width = kMapWidth;
    map.height = kMapHeight;
    map.tileset.imageFiles.fill("");
    map.tileset.imageFiles[0] = "Tiles.png";
    map.tileset.imageFiles[1] = "Water.png";
    map.chipTable.assign(32 + 64, 0);
    map.chipTable[32 + 5] = kTileSeeBelowCell;
    for (int layer = 0; layer < 3; ++layer)
      map.mapData.layers[layer].assign(kMapWidth, std::vector<std::int32_t>(kMapHeight, MapData::kEmptyCell));
    for (int x = 0; x < kMapWidth; ++x)
      for (int y = 0; y < kMapHeight; ++y) {
        map.mapData.layers[0][x][y] = (x + y) % 8;
        if ((x + y) % 2 == 0) map.mapData.layers[1][x][y] = 200000 + (x % 5) * 1000 + (y % 5) * 100 + 11;
        if ((x * 3 + y) % 4 == 0) map.mapData.layers[2][x][y] = 5;
      }
    for (int i = 0; i < kEvents; ++i) {
      Game_Event& event = map.events.emplace_back();
      event.SetGraphicFile("Hero.png");
      event.PlaceAt(i % 10 * 2, i / 10 * 3, 0);
      event.direction = static_cast<std::int16_t>(2 + 2 * (i % 4));
      event.pattern = static_cast<std::int16_t>(i % 3);
      event.moving = true;
    }
    GameParty().SetGraphicFile("Hero.png");
    GameParty().PlaceAt(10, 7, 0);
    RunState().chipReload = 0;
    scene_ = std::make_unique<Game_Scene>();
  }
  ~MapFrameSetup() {
    scene_.reset();
    GameMap_ResetForTests();
    GraphicCache_ResetForTests();
    GameLib::Graphics_Shutdown();
    GameLib::Graphics_ResetForTests();
  }
  MapFrameSetup(const MapFrameSetup&) = delete;
  MapFrameSetup& operator=(const MapFrameSetup&) = delete;

  // A window frame from a 48 x 48 skin: four 16 x 16 corners, four
  // stretched edges and a stretched middle, blended at 200.
  void DrawWindowFrame() const {
    constexpr int x1 = 20, y1 = 340, x2 = 620, y2 = 460, e = 16;
    GameLib::SetBlendModeAndParam(1, 200);
    const int pieces[9][8] = {{0, 0, x1, y1, x1 + e, y1 + e},           {e, 0, x1 + e, y1, x2 - e, y1 + e},
                              {2 * e, 0, x2 - e, y1, x2, y1 + e},       {0, e, x1, y1 + e, x1 + e, y2 - e},
                              {e, e, x1 + e, y1 + e, x2 - e, y2 - e},   {2 * e, e, x2 - e, y1 + e, x2, y2 - e},
                              {0, 2 * e, x1, y2 - e, x1 + e, y2},       {e, 2 * e, x1 + e, y2 - e, x2 - e, y2},
                              {2 * e, 2 * e, x2 - e, y2 - e, x2, y2}};
    for (const auto& p : pieces)
      GameLib::DrawGraphRectStretchedF(static_cast<float>(p[2]), static_cast<float>(p[3]), static_cast<float>(p[4]),
                                       static_cast<float>(p[5]), p[0], p[1], e, e, skin_, 1);
    GameLib::SetBlendModeAndParam(0, 255);
  }

  Game_Scene& scene() { return *scene_; }

 private:
  std::unique_ptr<Game_Scene> scene_;
  int skin_ = -1;
};

void BM_MapFrame(benchmark::State& state) {
  MapFrameSetup setup;
  Game_Map& map = CurrentMap();
  std::int32_t frame = 0;
  for (auto _ : state) {
    map.frameCounter = frame;
    map.scrollX = (frame % 64) * 4;
    Game_Scene& scene = setup.scene();
    scene.mapRenderer.scrollX = ScrollPixel(map.scrollX);
    scene.mapRenderer.scrollY = ScrollPixel(map.scrollY);
    scene.DrawMap();
    setup.DrawWindowFrame();
    ++frame;
  }
  state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MapFrame)->Unit(benchmark::kMicrosecond);

// The same blits in a bare loop: every visible cell's three layers (the
// autotiles as four quarters), 51 character cells and the window frame.
void BM_PlainBlits(benchmark::State& state) {
  MapFrameSetup setup;
  const GraphicCache& cache = LiveGraphicCache();
  const auto& tiles = cache.entries[static_cast<std::size_t>(cache.nameToEntry.at("Tiles.png"))];
  const auto& water = cache.entries[static_cast<std::size_t>(cache.nameToEntry.at("Water.png"))];
  const auto& hero = cache.entries[static_cast<std::size_t>(cache.nameToEntry.at("Hero.png"))];
  const Game_Map& map = CurrentMap();
  std::int32_t frame = 0;
  for (auto _ : state) {
    const int sx = frame % 64;
    GameLib::SetBlendModeAndParam(0, 255);
    for (int layer = 0; layer < 3; ++layer)
      for (int r = -1; r < 16; ++r)
        for (int c = -1; c < 21; ++c) {
          const int mx = (c + sx / kChip + kMapWidth) % kMapWidth;
          const int my = (r + kMapHeight) % kMapHeight;
          const int v = map.mapData.layers[layer][mx][my];
          const int x = c * kChip - sx % kChip, y = r * kChip;
          if (v < MapData::kEmptyCell) {
            GameLib::DrawGraphAt(x, y, tiles[static_cast<std::size_t>(v) + 1], 1);
          } else if (v != MapData::kEmptyCell) {
            for (int q = 0; q < 4; ++q)
              GameLib::DrawGraphAt(x + (q & 1) * 16, y + (q / 2) * 16, water[static_cast<std::size_t>(1 + q)], 1);
          }
        }
    for (int i = 0; i <= kEvents; ++i)
      GameLib::DrawGraphAt((i % 10) * 64 - sx, (i / 10) * 96 + 8, hero[static_cast<std::size_t>(1 + i % 12)], 1);
    setup.DrawWindowFrame();
    ++frame;
  }
  state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PlainBlits)->Unit(benchmark::kMicrosecond);

}  // namespace
