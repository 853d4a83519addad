// Cells of a sprite sheet drawn on the 640 x 480 software screen: 200
// DrawGraphRect calls a frame, each a 32 x 32 cell of an ARGB sheet of 32 x
// 32 up to 1024 x 1024 (the argument), plainly, under an alpha test, in
// blend mode 9 mirrored (through the blend table) and through a border
// fade. A cell's cost should follow the cell, not the sheet it is cut from:
// each kind at every sheet size near its own time on a 32 x 32 sheet.
//
// Beside them, frames of other software draws that share the same paths:
// 40 graphs on quads with fractional corners, 40 fractional stretched
// draws and a set of shapes.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "DxBaseImage.h"
#include "DxGraphics.h"
#include "SoftBenchImage.h"

namespace {

using namespace GameLib;
using softbench::SetRate;

constexpr int kCell = 32;
constexpr int kCellsAFrame = 200;

// A graph of `side` x `side`: colours that change along both axes, and with
// `alpha` an alpha that steps through every level along the diagonal so
// that an alpha test keeps some texels of every cell and drops others.
int MakeSheet(int side, bool alpha) {
  return softbench::MakeGraph(side, alpha, [side](int x, int y, int* c) {
    c[0] = x * 255 / side, c[1] = y * 255 / side, c[2] = (x ^ y) & 255, c[3] = ((x + y) * 8) & 255;
  });
}

// The graphics started on a 32-bit software screen, the blend mode and
// alpha test put back at the end.
class Screen {
 public:
  Screen() : screen_(32) {}
  ~Screen() {
    SetAlphaTestMode(-1, 0);
    SetBlendModeAndParam(0, 255);
  }
  Screen(const Screen&) = delete;
  Screen& operator=(const Screen&) = delete;

 private:
  softbench::SoftScreen screen_;
};

enum class Kind { Plain, AlphaTest, Mode9Mirrored, BorderFade };

// One frame: 200 cells taken in turn from every cell of the sheet, spread
// over the screen.
void Cells(benchmark::State& state, Kind kind) {
  const int side = static_cast<int>(state.range(0));
  Screen screen;
  const int sheet = MakeSheet(side, true);
  int fade = -1;
  switch (kind) {
    case Kind::Plain: SetBlendModeAndParam(1, 255); break;
    case Kind::AlphaTest:
      SetBlendModeAndParam(1, 255);
      SetAlphaTestMode(5, 128);
      break;
    case Kind::Mode9Mirrored: SetBlendModeAndParam(9, 255); break;
    case Kind::BorderFade: {
      fade = MakeSheet(side, false);
      SetBlendModeAndParam(1, 255);
      const int params[2] = {128, 64};
      SetBlendGraphParameters(fade, 1, params);
      break;
    }
  }
  const int perRow = side / kCell;
  const int cells = perRow * perRow;
  const int turn = kind == Kind::Mode9Mirrored ? 1 : 0;
  for (auto _ : state) {
    for (int i = 0; i < kCellsAFrame; ++i) {
      const int cell = (i * 7) % cells;
      DrawGraphRect((i * 53) % (640 - kCell), (i * 37) % (480 - kCell), (cell % perRow) * kCell,
                    (cell / perRow) * kCell, kCell, kCell, sheet, 1, turn, 0);
    }
    benchmark::ClobberMemory();
  }
  const int none[2] = {0, 0};
  if (fade != -1) SetBlendGraphParameters(-1, 1, none);
  SetRate(state, kCellsAFrame * kCell * kCell);
}

void BM_CellsPlain(benchmark::State& state) { Cells(state, Kind::Plain); }
void BM_CellsAlphaTest(benchmark::State& state) { Cells(state, Kind::AlphaTest); }
void BM_CellsMode9Mirrored(benchmark::State& state) { Cells(state, Kind::Mode9Mirrored); }
void BM_CellsBorderFade(benchmark::State& state) { Cells(state, Kind::BorderFade); }
BENCHMARK(BM_CellsPlain)->RangeMultiplier(2)->Range(32, 1024)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CellsAlphaTest)->RangeMultiplier(2)->Range(32, 1024)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CellsMode9Mirrored)->RangeMultiplier(2)->Range(32, 1024)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CellsBorderFade)->RangeMultiplier(2)->Range(32, 1024)->Unit(benchmark::kMicrosecond);

// 40 graphs of `side` x `side` (the argument) on quads whose corners fall
// between pixels, each a little turned and narrowed at one side; in blend
// mode 0 from a graph without alpha, and in mode 1 from one with alpha.
void FrameQuads(benchmark::State& state, bool alpha) {
  Screen screen;
  const int side = static_cast<int>(state.range(0));
  const float k = static_cast<float>(side) / 64.0f;
  const int graph = MakeSheet(side, alpha);
  SetBlendModeAndParam(alpha ? 1 : 0, 255);
  for (auto _ : state) {
    for (int i = 0; i < 40; ++i) {
      const float x = static_cast<float>((i * 53) % 560) + 0.3f, y = static_cast<float>((i * 37) % 400) + 0.7f;
      DrawGraphOnQuadF(x + 2.25f * k, y, x + 66.5f * k, y + 3.75f * k, x + 62.4f * k, y + 60.6f * k, x, y + 64.2f * k,
                       graph, 1);
    }
    benchmark::ClobberMemory();
  }
  SetRate(state, 40 * side * side);
}
void BM_FrameQuadsFractional(benchmark::State& state) { FrameQuads(state, false); }
void BM_FrameQuadsFractionalAlpha(benchmark::State& state) { FrameQuads(state, true); }
BENCHMARK(BM_FrameQuadsFractional)->Arg(32)->Arg(64)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FrameQuadsFractionalAlpha)->Arg(32)->Arg(64)->Unit(benchmark::kMicrosecond);

// 40 graphs of `side` x `side` stretched by 1.25 across and 1.125 down at
// fractional positions, as the quads.
void FrameStretched(benchmark::State& state, bool alpha) {
  Screen screen;
  const int side = static_cast<int>(state.range(0));
  const int graph = MakeSheet(side, alpha);
  SetBlendModeAndParam(alpha ? 1 : 0, 255);
  const float w = static_cast<float>(side) * 1.25f, h = static_cast<float>(side) * 1.125f;
  for (auto _ : state) {
    for (int i = 0; i < 40; ++i) {
      const float x = static_cast<float>((i * 53) % 540) + 0.4f, y = static_cast<float>((i * 37) % 400) + 0.6f;
      DrawGraphStretchedF(x, y, x + w, y + h, graph, 1);
    }
    benchmark::ClobberMemory();
  }
  SetRate(state, static_cast<std::int64_t>(40 * w * h));
}
void BM_FrameStretchedFractional(benchmark::State& state) { FrameStretched(state, false); }
void BM_FrameStretchedFractionalAlpha(benchmark::State& state) { FrameStretched(state, true); }
BENCHMARK(BM_FrameStretchedFractional)->Arg(32)->Arg(64)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FrameStretchedFractionalAlpha)->Arg(32)->Arg(64)->Unit(benchmark::kMicrosecond);

// Boxes, outlines, lines, circles, ovals and triangles, ten of each, half
// blended.
void BM_FrameShapes(benchmark::State& state) {
  Screen screen;
  for (auto _ : state) {
    for (int i = 0; i < 10; ++i) {
      const int x = (i * 53) % 560, y = (i * 37) % 400;
      const int colour = static_cast<int>(MakeScreenColor(i * 25, 255 - i * 25, 128));
      SetBlendModeAndParam(i % 2 == 0 ? 0 : 1, 160);
      DrawFilledBox(x, y, x + 40, y + 30, colour);
      DrawBoxOutline(x + 5, y + 5, x + 60, y + 50, colour);
      DrawLineSegment(x, y, x + 70, y + 45, colour);
      DrawCircleShape(x + 30, y + 30, 20, colour, 1);
      DrawEllipseShape(x + 40, y + 20, 25, 12, colour, 0);
      DrawTriangleShape(x, y + 60, x + 40, y + 10, x + 70, y + 70, colour, 1);
    }
    benchmark::ClobberMemory();
  }
  SetBlendModeAndParam(0, 255);
}
BENCHMARK(BM_FrameShapes)->Unit(benchmark::kMicrosecond);

}  // namespace
