// Cells of a sprite sheet drawn on the 640 x 480 software screen: 200
// DrawGraphRect calls a frame, each a 32 x 32 cell of an ARGB sheet of 32 x
// 32 up to 1024 x 1024 (the argument), plainly, under an alpha test, in
// blend mode 9 mirrored (through the blend table) and through a border
// fade. A cell's cost should follow the cell, not the sheet it is cut from:
// each kind at every sheet size near its own time on a 32 x 32 sheet.
//
// Beside them, frames of other software draws that share the same paths:
// 40 graphs on quads with fractional corners, 40 fractional stretched
// draws, 40 turns at 45 degrees and scale 1.5, a screen tiled at scale 1.5
// and a set of shapes.
//
// Each frame of graph draws, and the cells through a border fade, stand
// beside pixman drawing the same pixels through the same transform with
// the nearest filter (named as the draw with _Pixman added): an affine one
// for the stretches, turns and tiles, a projective one for the free quads,
// and a mask of the fade's levels for the cells.
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "DxBaseImage.h"
#include "DxGraphics.h"
#include "DxGraphicsColorMath.h"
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

// pixman's side of a frame: a 640 x 480 screen and a graph of `side` x
// `side` with the sheet's texels (premultiplied where it has alpha), in the
// formats the draws read, released at the end.
struct PixmanFrame {
  softbench::Image screen{640, 480, MEMIMG_FORMAT_XRGB8888, false, false};
  softbench::Image graph;
  pixman_image_t* dst = nullptr;
  pixman_image_t* src = nullptr;
  PixmanFrame(int side, bool alpha) : graph(side, side, MEMIMG_FORMAT_XRGB8888, alpha, false) {
    for (int y = 0; y < side; ++y) {
      for (int x = 0; x < side; ++x) {
        const std::uint32_t r = x * 255 / side, g = y * 255 / side, b = (x ^ y) & 255;
        const std::uint32_t a = alpha ? ((x + y) * 8) & 255 : 255;
        graph.Row(y)[x] = a << 24 | (r * a / 255) << 16 | (g * a / 255) << 8 | (b * a / 255);
      }
    }
    dst = screen.Pixman(PIXMAN_x8r8g8b8);
    src = graph.Pixman(alpha ? PIXMAN_a8r8g8b8 : PIXMAN_x8r8g8b8);
    pixman_image_set_filter(src, PIXMAN_FILTER_NEAREST, nullptr, 0);
  }
  ~PixmanFrame() {
    pixman_image_unref(src);
    pixman_image_unref(dst);
  }
  PixmanFrame(const PixmanFrame&) = delete;
  PixmanFrame& operator=(const PixmanFrame&) = delete;
  // The source point of screen point (x, y): m[0] x + m[1] y + m[2] across,
  // m[3] x + m[4] y + m[5] down, over m[6] x + m[7] y + m[8].
  void Transform(const double m[9]) {
    pixman_transform_t t;
    for (int i = 0; i < 9; ++i) t.matrix[i / 3][i % 3] = pixman_double_to_fixed(m[i]);
    pixman_image_set_transform(src, &t);
  }
  void Affine(double a, double b, double c, double d, double e, double f) {
    const double m[9] = {a, b, c, d, e, f, 0, 0, 1};
    Transform(m);
  }
  // Composites the screen pixels from (x0, y0) to (x1, y1), exclusive,
  // clipped to the screen; screen and source share one coordinate frame.
  void Composite(pixman_op_t op, int x0, int y0, int x1, int y1, pixman_image_t* mask = nullptr) {
    x0 = std::max(x0, 0), y0 = std::max(y0, 0), x1 = std::min(x1, 640), y1 = std::min(y1, 480);
    if (x1 > x0 && y1 > y0) pixman_image_composite32(op, src, mask, dst, x0, y0, 0, 0, x0, y0, x1 - x0, y1 - y0);
  }
};

// The pixels whose centres lie from a to b: from the first to one past the
// last.
int FirstCentre(double a) { return static_cast<int>(std::ceil(a - 0.5)); }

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
// pixman's peer of the cells through a border fade: each cell of the sheet
// composited over the screen through the same cell of a mask that holds
// for each texel the weight the fade gives its blend level (the blue of
// the blend graph, (x ^ y) & 255, at border 128 and range 64).
void BM_CellsBorderFade_Pixman(benchmark::State& state) {
  const int side = static_cast<int>(state.range(0));
  PixmanFrame frame(side, true);
  std::vector<std::uint32_t> levels(static_cast<std::size_t>(side) * side / 4);
  auto* bytes = reinterpret_cast<std::uint8_t*>(levels.data());
  for (int y = 0; y < side; ++y)
    for (int x = 0; x < side; ++x)
      bytes[y * side + x] = static_cast<std::uint8_t>(Graphics_BlendBorderWeight(128, 64, (x ^ y) & 255));
  pixman_image_t* mask = pixman_image_create_bits(PIXMAN_a8, side, side, levels.data(), side);
  const int perRow = side / kCell;
  const int cells = perRow * perRow;
  for (auto _ : state) {
    for (int i = 0; i < kCellsAFrame; ++i) {
      const int cell = (i * 7) % cells;
      const int sx = (cell % perRow) * kCell, sy = (cell / perRow) * kCell;
      pixman_image_composite32(PIXMAN_OP_OVER, frame.src, mask, frame.dst, sx, sy, sx, sy, (i * 53) % (640 - kCell),
                               (i * 37) % (480 - kCell), kCell, kCell);
    }
    benchmark::ClobberMemory();
  }
  pixman_image_unref(mask);
  SetRate(state, kCellsAFrame * kCell * kCell);
}

BENCHMARK(BM_CellsPlain)->RangeMultiplier(2)->Range(32, 1024)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CellsAlphaTest)->RangeMultiplier(2)->Range(32, 1024)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CellsMode9Mirrored)->RangeMultiplier(2)->Range(32, 1024)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CellsBorderFade)->RangeMultiplier(2)->Range(32, 1024)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CellsBorderFade_Pixman)->RangeMultiplier(2)->Range(32, 1024)->Unit(benchmark::kMicrosecond);

void QuadCorners(int i, int side, float out[8]);

// 40 graphs of `side` x `side` (the argument) on quads whose corners fall
// between pixels, each a little turned and narrowed at one side; in blend
// mode 0 from a graph without alpha, and in mode 1 from one with alpha.
void FrameQuads(benchmark::State& state, bool alpha) {
  Screen screen;
  const int side = static_cast<int>(state.range(0));
  const int graph = MakeSheet(side, alpha);
  SetBlendModeAndParam(alpha ? 1 : 0, 255);
  for (auto _ : state) {
    for (int i = 0; i < 40; ++i) {
      float c[8];
      QuadCorners(i, side, c);
      DrawGraphOnQuadF(c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7], graph, 1);
    }
    benchmark::ClobberMemory();
  }
  SetRate(state, 40 * side * side);
}
// The corners of quad i of a frame of graphs of `side`: upper left, upper
// right, lower right, lower left.
void QuadCorners(int i, int side, float out[8]) {
  const float k = static_cast<float>(side) / 64.0f;
  const float x = static_cast<float>((i * 53) % 560) + 0.3f, y = static_cast<float>((i * 37) % 400) + 0.7f;
  const float c[8] = {x + 2.25f * k, y, x + 66.5f * k, y + 3.75f * k, x + 62.4f * k, y + 60.6f * k, x, y + 64.2f * k};
  std::copy(c, c + 8, out);
}

// pixman's peer: the projective map of each quad onto the graph, composited
// over the quad's bounding box (outside the graph nothing is drawn).
void FrameQuadsPixman(benchmark::State& state, bool alpha) {
  const int side = static_cast<int>(state.range(0));
  PixmanFrame frame(side, alpha);
  double maps[40][9];
  int boxes[40][4];
  for (int i = 0; i < 40; ++i) {
    float c[8];
    QuadCorners(i, side, c);
    // The square's corners (0, 0), (1, 0), (1, 1), (0, 1) to the quad's.
    const double x0 = c[0], y0 = c[1], x1 = c[2], y1 = c[3], x2 = c[4], y2 = c[5], x3 = c[6], y3 = c[7];
    const double dx1 = x1 - x2, dx2 = x3 - x2, dx3 = x0 - x1 + x2 - x3;
    const double dy1 = y1 - y2, dy2 = y3 - y2, dy3 = y0 - y1 + y2 - y3;
    const double den = dx1 * dy2 - dx2 * dy1;
    const double g = (dx3 * dy2 - dx2 * dy3) / den, h = (dx1 * dy3 - dx3 * dy1) / den;
    const double m[9] = {x1 - x0 + g * x1, x3 - x0 + h * x3, x0, y1 - y0 + g * y1, y3 - y0 + h * y3, y0, g, h, 1};
    // Its inverse (the adjugate over the determinant), scaled to the graph.
    const double adj[9] = {m[4] * m[8] - m[5] * m[7], m[2] * m[7] - m[1] * m[8], m[1] * m[5] - m[2] * m[4],
                           m[5] * m[6] - m[3] * m[8], m[0] * m[8] - m[2] * m[6], m[2] * m[3] - m[0] * m[5],
                           m[3] * m[7] - m[4] * m[6], m[1] * m[6] - m[0] * m[7], m[0] * m[4] - m[1] * m[3]};
    const double det = m[0] * adj[0] + m[1] * adj[3] + m[2] * adj[6];
    for (int k = 0; k < 9; ++k) maps[i][k] = adj[k] / det * (k < 6 ? side : 1);
    boxes[i][0] = static_cast<int>(std::floor(std::min({x0, x1, x2, x3})));
    boxes[i][1] = static_cast<int>(std::floor(std::min({y0, y1, y2, y3})));
    boxes[i][2] = static_cast<int>(std::ceil(std::max({x0, x1, x2, x3})));
    boxes[i][3] = static_cast<int>(std::ceil(std::max({y0, y1, y2, y3})));
  }
  for (auto _ : state) {
    for (int i = 0; i < 40; ++i) {
      frame.Transform(maps[i]);
      frame.Composite(PIXMAN_OP_OVER, boxes[i][0], boxes[i][1], boxes[i][2], boxes[i][3]);
    }
    benchmark::ClobberMemory();
  }
  SetRate(state, 40 * side * side);
}

void BM_FrameQuadsFractional(benchmark::State& state) { FrameQuads(state, false); }
void BM_FrameQuadsFractional_Pixman(benchmark::State& state) { FrameQuadsPixman(state, false); }
void BM_FrameQuadsFractionalAlpha_Pixman(benchmark::State& state) { FrameQuadsPixman(state, true); }
void BM_FrameQuadsFractionalAlpha(benchmark::State& state) { FrameQuads(state, true); }
BENCHMARK(BM_FrameQuadsFractional)->Arg(32)->Arg(64)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FrameQuadsFractional_Pixman)->Arg(32)->Arg(64)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FrameQuadsFractionalAlpha)->Arg(32)->Arg(64)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FrameQuadsFractionalAlpha_Pixman)->Arg(32)->Arg(64)->Unit(benchmark::kMicrosecond);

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
// pixman's peer: the same stretches, each the affine map of the pixels
// whose centres it covers onto the graph.
void FrameStretchedPixman(benchmark::State& state, bool alpha) {
  PixmanFrame frame(static_cast<int>(state.range(0)), alpha);
  const double side = static_cast<double>(state.range(0));
  const double w = static_cast<float>(side * 1.25), h = static_cast<float>(side * 1.125);
  for (auto _ : state) {
    for (int i = 0; i < 40; ++i) {
      const double x = static_cast<float>((i * 53) % 540) + 0.4f, y = static_cast<float>((i * 37) % 400) + 0.6f;
      frame.Affine(side / w, 0, -x * side / w, 0, side / h, -y * side / h);
      frame.Composite(alpha ? PIXMAN_OP_OVER : PIXMAN_OP_SRC, FirstCentre(x), FirstCentre(y), FirstCentre(x + w),
                      FirstCentre(y + h));
    }
    benchmark::ClobberMemory();
  }
  SetRate(state, static_cast<std::int64_t>(40 * w * h));
}

void BM_FrameStretchedFractional(benchmark::State& state) { FrameStretched(state, false); }
void BM_FrameStretchedFractional_Pixman(benchmark::State& state) { FrameStretchedPixman(state, false); }
void BM_FrameStretchedFractionalAlpha_Pixman(benchmark::State& state) { FrameStretchedPixman(state, true); }
void BM_FrameStretchedFractionalAlpha(benchmark::State& state) { FrameStretched(state, true); }
BENCHMARK(BM_FrameStretchedFractional)->Arg(32)->Arg(64)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FrameStretchedFractional_Pixman)->Arg(32)->Arg(64)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FrameStretchedFractionalAlpha)->Arg(32)->Arg(64)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FrameStretchedFractionalAlpha_Pixman)->Arg(32)->Arg(64)->Unit(benchmark::kMicrosecond);

// 40 graphs of `side` x `side` turned by 45 degrees and scaled by 1.5 about
// fractional centres, from a graph without alpha drawn with transparency
// in blend mode 0.
constexpr double kEighthTurn = 0.78539816339744831;

void BM_FrameTurned(benchmark::State& state) {
  Screen screen;
  const int side = static_cast<int>(state.range(0));
  const int graph = MakeSheet(side, false);
  SetBlendModeAndParam(0, 255);
  for (auto _ : state) {
    for (int i = 0; i < 40; ++i) {
      const float x = static_cast<float>((i * 53) % 540 + 50) + 0.4f, y = static_cast<float>((i * 37) % 380 + 50) + 0.6f;
      DrawGraphRotatedF(x, y, 1.5, kEighthTurn, graph, 1);
    }
    benchmark::ClobberMemory();
  }
  SetRate(state, static_cast<std::int64_t>(40 * side * side * 2.25));
}

// pixman's peer: the affine map of each turned graph's bounding box onto
// the graph, composited over the screen (outside the graph nothing).
void BM_FrameTurned_Pixman(benchmark::State& state) {
  const int side = static_cast<int>(state.range(0));
  PixmanFrame frame(side, false);
  const double c = std::cos(kEighthTurn) / 1.5, s = std::sin(kEighthTurn) / 1.5;
  const double half = side * 1.5 * (std::cos(kEighthTurn) + std::sin(kEighthTurn)) / 2;
  for (auto _ : state) {
    for (int i = 0; i < 40; ++i) {
      const double x = static_cast<float>((i * 53) % 540 + 50) + 0.4f, y = static_cast<float>((i * 37) % 380 + 50) + 0.6f;
      frame.Affine(c, s, side / 2.0 - c * x - s * y, -s, c, side / 2.0 + s * x - c * y);
      frame.Composite(PIXMAN_OP_OVER, static_cast<int>(std::floor(x - half)), static_cast<int>(std::floor(y - half)),
                      static_cast<int>(std::ceil(x + half)), static_cast<int>(std::ceil(y + half)));
    }
    benchmark::ClobberMemory();
  }
  SetRate(state, static_cast<std::int64_t>(40 * side * side * 2.25));
}
BENCHMARK(BM_FrameTurned)->Arg(32)->Arg(64)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FrameTurned_Pixman)->Arg(32)->Arg(64)->Unit(benchmark::kMicrosecond);

// The whole screen tiled with a graph of `side` x `side` scaled by 1.5,
// scrolled by a few pixels, in blend mode 0.
void BM_FrameTiled(benchmark::State& state) {
  Screen screen;
  const int side = static_cast<int>(state.range(0));
  const int graph = MakeSheet(side, false);
  SetBlendModeAndParam(0, 255);
  for (auto _ : state) {
    DrawGraphTiled(0, 0, 640, 480, 5, 7, 1.5, 0.0, graph, 0);
    benchmark::ClobberMemory();
  }
  SetRate(state, 640 * 480);
}

// pixman's peer: the graph repeated, scaled by 1.5 and moved by the same
// scroll, over the whole screen.
void BM_FrameTiled_Pixman(benchmark::State& state) {
  const int side = static_cast<int>(state.range(0));
  PixmanFrame frame(side, false);
  pixman_image_set_repeat(frame.src, PIXMAN_REPEAT_NORMAL);
  frame.Affine(1 / 1.5, 0, 5 / 1.5, 0, 1 / 1.5, 7 / 1.5);
  for (auto _ : state) {
    frame.Composite(PIXMAN_OP_SRC, 0, 0, 640, 480);
    benchmark::ClobberMemory();
  }
  SetRate(state, 640 * 480);
}
BENCHMARK(BM_FrameTiled)->Arg(32)->Arg(64)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FrameTiled_Pixman)->Arg(32)->Arg(64)->Unit(benchmark::kMicrosecond);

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
