// A frame of pictures: DrawPictures over 1,000 and 10,000 pictures that lie
// on screen (every one drawn) or wholly off it (every one culled), beside
// its peer: a plain loop that makes the same stretched draws from
// rectangles worked out beforehand, with the same blend and tint calls
// around each. Both run over text graphics calls that do no drawing work,
// so the ratio is the picture layer's own cost per picture. The update
// pass that drops erased pictures runs over the same lists.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "Runtime/Data/BasicSettings.h"
#include "Runtime/Picture/Picture.h"
#include "Runtime/Picture/PictureDraw.h"
#include "Runtime/Picture/PicturePasses.h"
#include "Runtime/Picture/TextGraphics.h"

namespace {

using namespace GameRuntime;

// Takes every call and keeps a running sum so nothing is optimised away.
class NullPictureGraphics final : public TextGraphics {
 public:
  int DrawGraphStretched(int x1, int y1, int x2, int y2, int graph) override {
    sink_ += x1 + y1 + x2 + y2 + graph;
    return 0;
  }
  int SetBlendMode(int mode, int param) override {
    sink_ += mode + param;
    return 0;
  }
  int SetDrawTint(int red, int green, int blue) override {
    sink_ += red + green + blue;
    return 0;
  }
  void SetDrawFilterMode(int mode) override { sink_ += mode; }
  long long sink_ = 0;
};

struct Setup {
  NullPictureGraphics graphics;
  Setup() {
    SetTextGraphicsForTests(&graphics);
    GameBasicSettings().int16s[BasicSettings::kScreenWidth] = 640;
    GameBasicSettings().int16s[BasicSettings::kScreenHeight] = 480;
  }
  ~Setup() {
    SetTextGraphicsForTests(nullptr);
    LivePictures_ResetForTests();
  }
};

// `count` pictures of 32 x 32 numbered from 0, spread over the screen or
// placed 1,000 pixels to its right, each a little way into a move.
void FillPictures(std::int32_t count, bool offScreen) {
  Game_PictureList& list = LivePictures();
  list.Clear(false);
  list.pictures.reserve(static_cast<std::size_t>(count));
  for (std::int32_t i = 0; i < count; ++i) {
    Game_Picture p;
    p.number = i;
    p.unloaded = 0;
    p.graph = 1 + i % 8;
    p.cellGraphs = {p.graph};
    p.cellWidth = p.cellWidthStart = p.cellHeight = p.cellHeightStart = 32;
    p.x = (i * 37) % 600 + (offScreen ? 1000 : 0);
    p.xStart = p.x - 10;
    p.y = p.yStart = (i * 53) % 440;
    p.opacity = p.opacityStart = 255;
    p.anchor = p.anchorStart = static_cast<std::int16_t>(i % 7);
    p.totalFrames = 30;
    p.remainingFrames = 10;
    list.pictures.push_back(std::move(p));
  }
  list.RebuildSkipTable();
}

void BM_DrawPictures(benchmark::State& state) {
  Setup setup;
  const auto count = static_cast<std::int32_t>(state.range(0));
  FillPictures(count, state.range(1) != 0);
  for (auto _ : state) DrawPictures(kPictureLayerBelowWindows);
  benchmark::DoNotOptimize(setup.graphics.sink_);
  state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_DrawPictures)->ArgNames({"pictures", "culled"})->ArgsProduct({{1000, 10000}, {0, 1}});

// The peer: the rectangles the pictures end up drawn at, drawn straight.
void BM_PlainStretchLoop(benchmark::State& state) {
  Setup setup;
  const auto count = static_cast<std::int32_t>(state.range(0));
  FillPictures(count, false);
  struct Rect {
    int x1, y1, x2, y2, graph;
  };
  std::vector<Rect> rects;
  for (Game_Picture& p : LivePictures().pictures) {
    DrawPicture(p, 0);
    rects.push_back({static_cast<int>(p.drawnLeft), static_cast<int>(p.drawnTop), static_cast<int>(p.drawnRight),
                     static_cast<int>(p.drawnBottom), p.graph});
  }
  TextGraphics& calls = CurrentTextGraphics();
  for (auto _ : state) {
    for (const Rect& r : rects) {
      calls.SetBlendMode(1, 255);
      calls.SetDrawTint(255, 255, 255);
      calls.DrawGraphStretched(r.x1, r.y1, r.x2, r.y2, r.graph);
      calls.SetBlendMode(0, 255);
      calls.SetDrawTint(255, 255, 255);
    }
  }
  benchmark::DoNotOptimize(setup.graphics.sink_);
  state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_PlainStretchLoop)->ArgName("pictures")->Arg(1000)->Arg(10000);

// The update over a list where every third picture is erased, in runs of
// one; the list is filled again outside the timing.
void BM_UpdatePictures(benchmark::State& state) {
  Setup setup;
  const auto count = static_cast<std::int32_t>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    FillPictures(count, false);
    for (std::size_t i = 0; i < LivePictures().pictures.size(); i += 3) LivePictures().pictures[i].erased = 1;
    state.ResumeTiming();
    UpdatePictures();
  }
  state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_UpdatePictures)->ArgName("pictures")->Arg(1000)->Arg(10000);

}  // namespace
