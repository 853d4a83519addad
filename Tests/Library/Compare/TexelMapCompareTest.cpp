// Every public graph draw call, drawn with a texel-coded graph on the
// software renderer and on both Direct3D record devices: each texel's
// colour names its column and row, so every screen pixel says which texel
// it shows. Each renderer's texel map must equal the one worked out from
// where the call puts the graph, and so the three are equal.
//
// The expected map: the call places the graph by an affine map of texel
// space onto the screen (a position, a whole-factor stretch, a right-angle
// turn, a mirror, or a tile of a grid). Texel (i, j) covers the image of
// [i, i + 1] x [j, j + 1], and a pixel shows the texel whose footprint holds
// the pixel's centre, a footprint holding its left and top edges and not
// its right and bottom ones, as every rasterizer here covers a triangle.
// At 1:1 each texel shows once, mirrored or not, at any position whose
// fraction is under one half. A texel outside the rectangle the call asks
// for never shows. Turned draws keep the centre's whole pixel (the
// position's fraction is cut off), as a turn at a fractional position does
// on every renderer.
//
// A graph of odd sides turned at 1:1 keeps its middle texel on the
// centre's pixel; at other scales its exact middle lands on the centre.
//
// Positions are whole, .5 and .25, where cutting the fraction off (as the
// software path does with a float position) and covering pixel centres
// (as the devices do) give the same pixels; a negative position is whole.
//
// The table holds every renderer to one answer. Where the renderers may
// part by their own arithmetic (filtered sampling, turns by other angles,
// stretches by fractions), the random sequences' list of such draws says
// so.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "DxFont.h"
#include "DxGraphics.h"
#include "RendererCompare.h"
#include "Support/ImageFileWriter.h"

namespace comparetest {
namespace {

// The whole window is compared, so that draws partly off each side of the
// screen are seen up to the edge.
constexpr standin::RECT kWindow{0, 0, kWindowW, kWindowH};

// Texel (c, r): red names the column, green the row, in steps of 16 from 8,
// blue marks a texel; the background's blue (0x40) is far from it.
constexpr int kTexelBlue = 0xC0;
constexpr int kTexelSlack = 6;  // the blend and alpha rounding of the renderers
std::uint32_t TexelColor(int c, int r) {
  return static_cast<std::uint32_t>((c * 16 + 8) << 16 | (r * 16 + 8) << 8 | kTexelBlue);
}

// The graphs of the rows.
enum class G { Plain, Alpha, Sheet, Odd, Glyph };
struct GraphSize {
  int w, h;
};
constexpr GraphSize kSizes[] = {{8, 6}, {8, 6}, {16, 8}, {5, 3}, {4, 6}};
int W(G g) { return kSizes[static_cast<int>(g)].w; }
int H(G g) { return kSizes[static_cast<int>(g)].h; }

struct Graphs {
  int graph[5] = {-1, -1, -1, -1, -1};
  int font = -1;
  int operator[](G g) const { return graph[static_cast<int>(g)]; }
};

// Screen = (ox + a u + b v, oy + c u + d v) for texel-space point (u, v).
struct Map {
  double ox, oy, a, b, c, d;
};

// One draw of a row's expected map: the graph, where it goes, the texels
// shown (right and bottom excluded) and the draw region.
struct Placement {
  G graph;
  Map map;
  int u0, v0, u1, v1;
  standin::RECT clip = kWindow;
};

// The texel map of the window: -1 where nothing is drawn, else
// column + row x 16.
using TexelMap = std::vector<int>;

TexelMap Expected(const std::vector<Placement>& placements) {
  TexelMap map(static_cast<std::size_t>(kWindowW * kWindowH), -1);
  for (const Placement& p : placements) {
    const Map& m = p.map;
    const standin::RECT clip{std::max(p.clip.left, 0), std::max(p.clip.top, 0), std::min<int>(p.clip.right, kWindowW),
                             std::min<int>(p.clip.bottom, kWindowH)};
    for (int v = p.v0; v < p.v1; ++v) {
      for (int u = p.u0; u < p.u1; ++u) {
        const double x0 = m.ox + m.a * u + m.b * v, y0 = m.oy + m.c * u + m.d * v;
        const double x1 = m.ox + m.a * (u + 1) + m.b * (v + 1), y1 = m.oy + m.c * (u + 1) + m.d * (v + 1);
        const double left = std::min(x0, x1), right = std::max(x0, x1);
        const double top = std::min(y0, y1), bottom = std::max(y0, y1);
        const int fromX = std::max<int>(clip.left, static_cast<int>(std::ceil(left - 0.5)));
        const int toX = std::min<int>(clip.right, static_cast<int>(std::ceil(right - 0.5)));
        const int fromY = std::max<int>(clip.top, static_cast<int>(std::ceil(top - 0.5)));
        const int toY = std::min<int>(clip.bottom, static_cast<int>(std::ceil(bottom - 0.5)));
        for (int y = fromY; y < toY; ++y) {
          for (int x = fromX; x < toX; ++x) map[static_cast<std::size_t>(y * kWindowW + x)] = u + v * 16;
        }
      }
    }
  }
  return map;
}

// A pixel read back as the texel it shows: -1 for the background, -2 for
// a colour that is neither.
int Decode(std::uint32_t pixel) {
  const int red = static_cast<int>(pixel >> 16 & 0xFF), green = static_cast<int>(pixel >> 8 & 0xFF),
            blue = static_cast<int>(pixel & 0xFF);
  if (pixel == kBackground) return -1;
  if (std::abs(blue - kTexelBlue) > kTexelSlack) return -2;
  // 16 c + 8 within the slack divides by 16 to c.
  const int cc = red / 16, rr = green / 16;
  if (std::abs(red - (cc * 16 + 8)) > kTexelSlack || std::abs(green - (rr * 16 + 8)) > kTexelSlack) return -2;
  return cc + rr * 16;
}

TexelMap DecodeAll(const Picture& picture) {
  TexelMap map(picture.size());
  std::transform(picture.begin(), picture.end(), map.begin(), Decode);
  return map;
}

// ---- The placements of the calls -------------------------------------------------------------------

Placement Whole(G g, Map m) { return {g, m, 0, 0, W(g), H(g)}; }

// At (x, y), stretched to fx and fy times the size; a negative factor
// mirrors the graph within the same box.
Map Stretch(G g, double x, double y, double fx, double fy) {
  return {fx < 0 ? x - fx * W(g) : x, fy < 0 ? y - fy * H(g) : y, fx, 0, 0, fy};
}

// Graph point (cx, cy) on screen point (px, py), scaled, mirrored within
// the graph's own box, then turned by `quarters` quarter turns clockwise.
Map Turn(G g, double px, double py, double cx, double cy, double scale, int quarters, bool turnX, bool turnY) {
  const double sx = turnX ? -scale : scale, sy = turnY ? -scale : scale;
  const double tx = (turnX ? W(g) - cx : -cx) * scale, ty = (turnY ? H(g) - cy : -cy) * scale;
  // local = (sx u + tx, sy v + ty); turned clockwise on a screen whose y
  // grows downward: (lx, ly) -> (-ly, lx) a quarter.
  double a = sx, b = 0, c = 0, d = sy, ox = tx, oy = ty;
  for (int k = 0; k < (quarters % 4 + 4) % 4; ++k) {
    const double na = -c, nb = -d, nc = a, nd = b, nox = -oy, noy = ox;
    a = na, b = nb, c = nc, d = nd, ox = nox, oy = noy;
  }
  return {px + ox, py + oy, a, b, c, d};
}

// The graph centred on (x, y) as the turned draws centre it: the centre's
// whole pixel. A graph of even sides turns about that pixel's top-left
// corner, one of odd sides about its middle, where its middle texel lies.
Map Centred(G g, double x, double y, double scale, int quarters, bool turnX, bool turnY) {
  const double odd = W(g) % 2 == 1 && scale == 1.0 ? 0.5 : 0.0;
  return Turn(g, std::trunc(x) + odd, std::trunc(y) + odd, W(g) / 2.0, H(g) / 2.0, scale, quarters, turnX, turnY);
}

// A rectangle (sx, sy, w, h) of the graph with its top-left on (x, y),
// stretched by (fx, fy), mirrored by a negative factor.
Placement Cut(G g, double x, double y, int sx, int sy, int w, int h, double fx, double fy) {
  const Map m{fx < 0 ? x - fx * w - fx * sx : x - fx * sx, fy < 0 ? y - fy * h - fy * sy : y - fy * sy, fx, 0, 0, fy};
  return {g, m, sx, sy, sx + w, sy + h};
}

// The tiles of DrawGraphTiled(x1, y1, x2, y2, scrollX, scrollY, scale,
// quarters of a turn): a grid about the rectangle's centre, cut to the
// rectangle.
std::vector<Placement> Tiles(G g, int x1, int y1, int x2, int y2, int scrollX, int scrollY, int scale, int quarters) {
  const int w = W(g), h = H(g);
  const int offX = scrollX % w, offY = scrollY % h;
  const double diagonal = std::sqrt(double(x2 - x1) * (x2 - x1) + double(y2 - y1) * (y2 - y1));
  int n = static_cast<int>(diagonal / (std::min(w, h) * scale) + 2);
  if (n % 2 == 0) ++n;
  const double cx = x1 + (x2 - x1) * 0.5, cy = y1 + (y2 - y1) * 0.5;
  std::vector<Placement> out;
  for (int row = 0; row < n; ++row) {
    for (int col = 0; col < n; ++col) {
      // The tile's texel (0, 0) lies at local (col w - offX - n w / 2, ...)
      // from the centre, in graph pixels.
      const double lx = col * w - offX - n * w / 2, ly = row * h - offY - n * h / 2;
      Placement p = Whole(g, Turn(g, cx, cy, -lx, -ly, scale, quarters, false, false));
      p.clip = standin::RECT{x1, y1, x2, y2};
      out.push_back(p);
    }
  }
  return out;
}

// ---- The rows ----------------------------------------------------------------------------------------

struct Row {
  std::string name;
  std::function<void(const Graphs&)> draw;
  std::vector<Placement> expected;
};

constexpr double kQuarter = 1.57079632679489661923;

std::string Pos(double v) {
  char text[16];
  std::snprintf(text, sizeof(text), "%g", v);
  return text;
}

const char* Mirror(bool turnX, bool turnY) { return turnX ? (turnY ? "MirroredBoth" : "MirroredX") : turnY ? "MirroredY" : ""; }

std::vector<Row> Rows() {
  std::vector<Row> rows;
  const auto add = [&](std::string name, std::function<void(const Graphs&)> draw, std::vector<Placement> expected) {
    rows.push_back({std::move(name), std::move(draw), std::move(expected)});
  };
  const G P = G::Plain;

  // At a position: whole, half and quarter pixels; the float calls, and the
  // integer ones at whole positions.
  for (const double f : {0.0, 0.5, 0.25}) {
    const double x = 20 + f, y = 30 + f;
    const std::string at = "(" + Pos(x) + "," + Pos(y) + ")";
    add("DrawGraphAtF" + at, [=](const Graphs& g) { DrawGraphAtF(float(x), float(y), g[P], 0); },
        {Whole(P, Stretch(P, x, y, 1, 1))});
    for (const auto& pair : {std::pair{true, false}, std::pair{false, true}, std::pair{true, true}}) {
      const auto tx = pair.first;
      const auto ty = pair.second;
      add(std::string("DrawGraphFlippedF") + Mirror(tx, ty) + at,
          [=](const Graphs& g) { DrawGraphFlippedF(float(x), float(y), g[P], 0, tx, ty); },
          {Whole(P, Stretch(P, x, y, tx ? -1 : 1, ty ? -1 : 1))});
    }
    // Whole-factor stretches in one axis or both, and mirrored by reversed
    // corners.
    for (const auto& pair : {std::pair{2, 2}, std::pair{2, 1}, std::pair{1, 3}, std::pair{-2, 1}, std::pair{1, -2},
                                 std::pair{-3, -2}}) {
      const auto fx = pair.first;
      const auto fy = pair.second;
      const double left = x, right = x + std::abs(fx) * W(P), top = y, bottom = y + std::abs(fy) * H(P);
      add("DrawGraphStretchedF" + at + "x" + std::to_string(fx) + "," + std::to_string(fy),
          [=](const Graphs& g) {
            DrawGraphStretchedF(float(fx < 0 ? right : left), float(fy < 0 ? bottom : top),
                                float(fx < 0 ? left : right), float(fy < 0 ? top : bottom), g[P], 0);
          },
          {Whole(P, Stretch(P, x, y, fx, fy))});
    }
    // Cells of a sprite sheet, whole, mirrored and stretched.
    for (const auto& pair : {std::pair{false, false}, std::pair{true, false}, std::pair{false, true},
                                 std::pair{true, true}}) {
      const auto tx = pair.first;
      const auto ty = pair.second;
      add(std::string("DrawGraphRectF") + Mirror(tx, ty) + at,
          [=](const Graphs& g) { DrawGraphRectF(float(x), float(y), 4, 2, 4, 4, g[G::Sheet], 0, tx, ty); },
          {Cut(G::Sheet, x, y, 4, 2, 4, 4, tx ? -1 : 1, ty ? -1 : 1)});
    }
    add("DrawGraphRectStretchedF" + at,
        [=](const Graphs& g) {
          DrawGraphRectStretchedF(float(x), float(y), float(x + 8), float(y + 12), 8, 0, 4, 4, g[G::Sheet], 0);
        },
        {Cut(G::Sheet, x, y, 8, 0, 4, 4, 2, 3)});
    // Quads at 1:1 and twice the size; mirrored by their corners.
    add("DrawGraphOnQuadF" + at,
        [=](const Graphs& g) {
          DrawGraphOnQuadF(float(x), float(y), float(x + 8), float(y), float(x + 8), float(y + 6), float(x),
                           float(y + 6), g[P], 0);
        },
        {Whole(P, Stretch(P, x, y, 1, 1))});
    add("DrawGraphOnQuadFx2" + at,
        [=](const Graphs& g) {
          DrawGraphOnQuadF(float(x), float(y), float(x + 16), float(y), float(x + 16), float(y + 12), float(x),
                           float(y + 12), g[P], 0);
        },
        {Whole(P, Stretch(P, x, y, 2, 2))});
    add("DrawGraphOnQuadFMirroredX" + at,
        [=](const Graphs& g) {
          DrawGraphOnQuadF(float(x + 8), float(y), float(x), float(y), float(x), float(y + 6), float(x + 8),
                           float(y + 6), g[P], 0);
        },
        {Whole(P, Stretch(P, x, y, -1, 1))});
    // Quads turned by their corners' order: the graph's top-left corner on
    // each corner of a box in turn, mirrored by the order's direction.
    for (const int quarters : {1, 2, 3}) {
      for (const bool mirrored : {false, true}) {
        for (const int scale : {1, 2}) {
          // The graph's x and y axes on the screen.
          static const int kAxes[4][2] = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}};
          const int* ax = kAxes[quarters];
          const int* ay = kAxes[(quarters + (mirrored ? 3 : 1)) % 4];
          const double w = 8.0 * scale, h = 6.0 * scale;
          // The box's top-left at (x, y) + (40, 0).
          const double ox = x + 40 + (ax[0] < 0 ? w : 0) + (ay[0] < 0 ? h : 0);
          const double oy = y + (ax[1] < 0 ? w : 0) + (ay[1] < 0 ? h : 0);
          const Map m{ox, oy, ax[0] * double(scale), ay[0] * double(scale), ax[1] * double(scale), ay[1] * double(scale)};
          add("DrawGraphOnQuadFTurned" + std::to_string(quarters * 90) + (mirrored ? "Mirrored" : "") + "x" +
                  std::to_string(scale) + at,
              [=](const Graphs& g) {
                const auto px = [&](double u, double v) { return float(m.ox + m.a * u + m.b * v); };
                const auto py = [&](double u, double v) { return float(m.oy + m.c * u + m.d * v); };
                DrawGraphOnQuadF(px(0, 0), py(0, 0), px(8, 0), py(8, 0), px(8, 6), py(8, 6), px(0, 6), py(0, 6), g[P], 0);
              },
              {Whole(P, m)});
        }
      }
    }
    // Turned about the centre, mirrored and not, at 1 and 2 times the size.
    for (const int quarters : {0, 1, 2, 3}) {
      for (const double scale : {1.0, 2.0}) {
        for (const auto& pair : {std::pair{false, false}, std::pair{true, false}, std::pair{false, true},
                                     std::pair{true, true}}) {
      const auto tx = pair.first;
      const auto ty = pair.second;
          const double cx = 60 + f, cy = 60 + f;
          const std::string name = std::to_string(quarters * 90) + "x" + Pos(scale) + Mirror(tx, ty) + "(" + Pos(cx) +
                                   "," + Pos(cy) + ")";
          add("DrawGraphRotatedF" + name,
              [=](const Graphs& g) { DrawGraphRotatedF(float(cx), float(cy), scale, quarters * kQuarter, g[P], 0, tx, ty); },
              {Whole(P, Centred(P, cx, cy, scale, quarters, tx, ty))});
          add("DrawGraphRotatedFastF" + name,
              [=](const Graphs& g) {
                DrawGraphRotatedFastF(float(cx), float(cy), float(scale), float(quarters * kQuarter), g[P], 0, tx, ty);
              },
              {Whole(P, Centred(P, cx, cy, scale, quarters, tx, ty))});
          if (f != 0.0) continue;
          // About the graph's own point (3, 2), which lands on the position.
          add("DrawGraphRotatedXY" + name,
              [=](const Graphs& g) {
                DrawGraphRotatedXY(60, 60, 3, 2, scale, scale, quarters * kQuarter, g[P], 0, tx, ty);
              },
              {Whole(P, Turn(P, 60, 60, 3, 2, scale, quarters, tx, ty))});
          add("DrawGraphRotatedXYFast" + name,
              [=](const Graphs& g) {
                DrawGraphRotatedXYFast(60, 60, 3, 2, float(scale), float(scale), float(quarters * kQuarter), g[P], 0, tx,
                                       ty);
              },
              {Whole(P, Turn(P, 60, 60, 3, 2, scale, quarters, tx, ty))});
        }
      }
    }
  }

  // The integer calls at whole positions.
  add("DrawGraphAt", [](const Graphs& g) { DrawGraphAt(20, 30, g[P], 0); }, {Whole(P, Stretch(P, 20, 30, 1, 1))});
  add("DrawGraphFlippedMirroredBoth", [](const Graphs& g) { DrawGraphFlipped(20, 30, g[P], 0, 1, 1); },
      {Whole(P, Stretch(P, 20, 30, -1, -1))});
  add("DrawGraphStretchedMirrored", [](const Graphs& g) { DrawGraphStretched(36, 30, 20, 48, g[P], 0); },
      {Whole(P, Stretch(P, 20, 30, -2, 3))});
  for (const auto& pair : {std::pair{false, false}, std::pair{true, false}, std::pair{false, true},
                               std::pair{true, true}}) {
      const auto tx = pair.first;
      const auto ty = pair.second;
    add(std::string("DrawGraphRect") + Mirror(tx, ty),
        [=](const Graphs& g) { DrawGraphRect(20, 30, 4, 2, 4, 4, g[G::Sheet], 0, tx, ty); },
        {Cut(G::Sheet, 20, 30, 4, 2, 4, 4, tx ? -1 : 1, ty ? -1 : 1)});
  }
  // A graph with an alpha channel, opaque, drawn with and without its
  // transparency.
  add("DrawGraphAtAlphaGraph",
      [](const Graphs& g) {
        DrawGraphAt(20, 30, g[G::Alpha], 1);
        DrawGraphAt(40, 30, g[G::Alpha], 0);
        DrawGraphRotatedF(80, 60, 1.0, kQuarter, g[G::Alpha], 1);
      },
      {Whole(G::Alpha, Stretch(G::Alpha, 20, 30, 1, 1)), Whole(G::Alpha, Stretch(G::Alpha, 40, 30, 1, 1)),
       Whole(G::Alpha, Centred(G::Alpha, 80, 60, 1, 1, false, false))});
  // An odd-sized graph: at 1:1 its middle texel lands on the centre's
  // pixel; twice the size, its middle lands on the centre.
  for (const int quarters : {0, 1, 2, 3}) {
    for (const double scale : {1.0, 2.0}) {
      add("DrawGraphRotatedFOdd" + std::to_string(quarters * 90) + "x" + Pos(scale),
          [=](const Graphs& g) { DrawGraphRotatedF(60, 60, scale, quarters * kQuarter, g[G::Odd], 0); },
          {Whole(G::Odd, Centred(G::Odd, 60, 60, scale, quarters, false, false))});
    }
  }

  // Tiles at 1:1 and twice the size, straight and a quarter turn, over a
  // rectangle whose centre lies on a whole pixel.
  for (const int scale : {1, 2}) {
    for (const int quarters : {0, 1}) {
      add("DrawGraphTiledx" + std::to_string(scale) + "Turned" + std::to_string(quarters * 90),
          [=](const Graphs& g) { DrawGraphTiled(10, 20, 50, 44, 3, 5, scale, quarters * kQuarter, g[P], 0); },
          Tiles(P, 10, 20, 50, 44, 3, 5, scale, quarters));
    }
  }

  // Partly off each side of the screen.
  add("OffTheScreenAt",
      [](const Graphs& g) {
        DrawGraphAt(-3, 50, g[P], 0);
        DrawGraphAt(kWindowW - 5, 50, g[P], 0);
        DrawGraphAt(60, -2, g[P], 0);
        DrawGraphAt(60, kWindowH - 4, g[P], 0);
      },
      {Whole(P, Stretch(P, -3, 50, 1, 1)), Whole(P, Stretch(P, kWindowW - 5, 50, 1, 1)),
       Whole(P, Stretch(P, 60, -2, 1, 1)), Whole(P, Stretch(P, 60, kWindowH - 4, 1, 1))});
  add("OffTheScreenStretchedMirrored",
      [](const Graphs& g) {
        DrawGraphStretched(13, 50, -3, 62, g[P], 0);
        DrawGraphStretched(kWindowW - 5, 50, kWindowW + 11, 62, g[P], 0);
        DrawGraphStretched(60, 10, 76, -2, g[P], 0);
        DrawGraphStretched(60, kWindowH - 4, 76, kWindowH + 8, g[P], 0);
      },
      {Whole(P, Stretch(P, -3, 50, -2, 2)), Whole(P, Stretch(P, kWindowW - 5, 50, 2, 2)),
       Whole(P, Stretch(P, 60, -2, 2, -2)), Whole(P, Stretch(P, 60, kWindowH - 4, 2, 2))});
  add("OffTheScreenTurned",
      [](const Graphs& g) {
        DrawGraphRotatedF(1, 50, 1.0, kQuarter, g[P], 0);
        DrawGraphRotatedF(kWindowW - 1, 50, 1.0, 3 * kQuarter, g[P], 0, 1, 0);
        DrawGraphRotatedF(60, 1, 2.0, 2 * kQuarter, g[P], 0);
        DrawGraphRotatedF(100, kWindowH - 2, 1.0, kQuarter, g[P], 0, 0, 1);
      },
      {Whole(P, Centred(P, 1, 50, 1, 1, false, false)), Whole(P, Centred(P, kWindowW - 1, 50, 1, 3, true, false)),
       Whole(P, Centred(P, 60, 1, 2, 2, false, false)), Whole(P, Centred(P, 100, kWindowH - 2, 1, 1, false, true))});
  add("OffTheScreenCutAndQuad",
      [](const Graphs& g) {
        DrawGraphRect(-2, 50, 4, 2, 4, 4, g[G::Sheet], 0, 1, 0);
        DrawGraphRectF(kWindowW - 2.5f, 50, 4, 2, 4, 4, g[G::Sheet], 0);
        DrawGraphOnQuadF(60, -3, 68, -3, 68, 3, 60, 3, g[P], 0);
        DrawGraphOnQuadF(100.5f, kWindowH - 3.5f, 108.5f, kWindowH - 3.5f, 108.5f, kWindowH + 2.5f, 100.5f,
                         kWindowH + 2.5f, g[P], 0);
      },
      {Cut(G::Sheet, -2, 50, 4, 2, 4, 4, -1, 1), Cut(G::Sheet, kWindowW - 2.5, 50, 4, 2, 4, 4, 1, 1),
       Whole(P, Stretch(P, 60, -3, 1, 1)), Whole(P, Stretch(P, 100.5, kWindowH - 3.5, 1, 1))});
  // Quads and mirrored turns (the software four-corner draw) partly off
  // each side.
  for (const int side : {0, 1, 2, 3}) {
    const int x = side == 0 ? -3 : side == 1 ? kWindowW - 5 : 60;
    const int y = side == 2 ? -3 : side == 3 ? kWindowH - 4 : 60;
    const std::string where = std::to_string(x) + "," + std::to_string(y);
    add("OffTheScreenQuad(" + where + ")",
        [=](const Graphs& g) {
          DrawGraphOnQuadF(float(x), float(y), float(x + 8), float(y), float(x + 8), float(y + 6), float(x),
                           float(y + 6), g[P], 0);
          DrawGraphOnQuadF(float(x + 16), float(y + 20), float(x), float(y + 20), float(x), float(y + 32),
                           float(x + 16), float(y + 32), g[P], 0);
        },
        {Whole(P, Stretch(P, x, y, 1, 1)), Whole(P, Stretch(P, x, y + 20, -2, 2))});
    add("OffTheScreenTurnedMirrored(" + where + ")",
        [=](const Graphs& g) { DrawGraphRotatedF(float(x + 4), float(y + 3), 1.0, 0.0, g[P], 0, 1, 1); },
        {Whole(P, Centred(P, x + 4, y + 3, 1, 0, true, true))});
  }
  add("OffTheScreenTiled", [](const Graphs& g) { DrawGraphTiled(-6, 100, 20, 130, 0, 0, 1.0, 0.0, g[P], 0); },
      Tiles(P, -6, 100, 20, 130, 0, 0, 1, 0));

  // Text with an image glyph: upright, scaled and turned. The glyph's graph
  // is drawn 1 right and 2 down from the pen.
  const G T = G::Glyph;
  add("TextImageGlyph", [=](const Graphs& g) { DrawTextWithFont(20, 30, "A", 0xFFFFFF, g.font); },
      {Whole(T, Stretch(T, 21, 32, 1, 1))});
  for (const auto& pair : {std::pair{2, 2}, std::pair{3, 1}, std::pair{1, 2}}) {
      const auto sx = pair.first;
      const auto sy = pair.second;
    add("TextImageGlyphScaled" + std::to_string(sx) + "x" + std::to_string(sy),
        [=](const Graphs& g) { DrawTextScaledWithFont(20, 30, sx, sy, "A", 0xFFFFFF, g.font); },
        {Whole(T, Stretch(T, 20 + sx, 30 + 2 * sy, sx, sy))});
  }
  for (const int quarters : {1, 2, 3}) {
    for (const double scale : {1.0, 2.0}) {
      // Turned about the text's point (0, 0), which lands on (60, 60).
      add("TextImageGlyphTurned" + std::to_string(quarters * 90) + "x" + Pos(scale),
          [=](const Graphs& g) {
            DrawTextRotatedWithFont(60, 60, scale, scale, 0, 0, quarters * kQuarter, 0xFFFFFF, g.font, 0, 0, "A");
          },
          {Whole(T, Turn(T, 60, 60, -1, -2, scale, quarters, false, false))});
    }
  }
  return rows;
}

// ---- Drawing and comparing ---------------------------------------------------------------------

class TexelMapCompareTest : public RendererFixture {
 protected:
  static int Coded(G which, bool alpha) {
    const int w = W(which), h = H(which);
    const testsupport::Bytes png =
        alpha ? testsupport::BuildRgbaPng(w, h, [](int x, int y) { return 0xFF000000u | TexelColor(x, y); })
              : testsupport::BuildRgbPng(w, h, TexelColor);
    return CreateGraphFromMemoryImage(png.data(), static_cast<int>(png.size()));
  }

  static Graphs LoadGraphs() {
    Graphs g;
    for (const G which : {G::Plain, G::Alpha, G::Sheet, G::Odd, G::Glyph}) {
      g.graph[static_cast<int>(which)] = Coded(which, which == G::Alpha);
      EXPECT_GT(g[which], 0);
    }
    g.font = CreateFontHandleByName(nullptr, 16, 3, DX_FONTTYPE_NORMAL, -1, 0, 0);
    EXPECT_GE(g.font, 0);
    EXPECT_EQ(AddFontImageGlyph(g.font, "A", g[G::Glyph], 1, 2, W(G::Glyph)), 0);
    return g;
  }

  // Each row's texel map on each renderer, drawn once for the program.
  static const std::vector<std::vector<TexelMap>>& DrawnOnce(const std::vector<Row>& rows) {
    static std::vector<std::vector<TexelMap>> drawn;
    if (!drawn.empty()) return drawn;
    for (const Renderer renderer : {Renderer::Software, Renderer::D3D11, Renderer::D3D9}) {
      std::vector<TexelMap> maps;
      if (StartRenderer(renderer)) {
        const Graphs graphs = LoadGraphs();
        for (const Row& row : rows) {
          SetBlendModeAndParam(0, 255);
          SetDrawTintRGB(255, 255, 255);
          SelectDrawTarget(DX_SCREEN_BACK);
          SetDrawRegion(0, 0, kWindowW, kWindowH);
          DrawRect(0, 0, kWindowW, kWindowH, kBackground, 1);
          row.draw(graphs);
          maps.push_back(DecodeAll(ReadArea(kWindow)));
        }
      }
      EndGraphics();
      maps.resize(rows.size());
      drawn.push_back(std::move(maps));
    }
    return drawn;
  }
};

std::string Texel(int t) {
  if (t == -1) return "--";
  if (t == -2) return "??";
  char text[8];
  std::snprintf(text, sizeof(text), "%X%X", t % 16, t / 16);
  return text;
}

// The pixels where `actual` leaves `expected`, the first dozen listed as
// (x,y) expected/actual, a texel written as its column and row in hex.
::testing::AssertionResult SameMap(const TexelMap& expected, const TexelMap& actual) {
  if (expected.size() != actual.size()) return ::testing::AssertionFailure() << "no picture";
  int differing = 0;
  std::string listed;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    if (expected[i] == actual[i]) continue;
    if (++differing <= 12) {
      listed += " (" + std::to_string(i % kWindowW) + "," + std::to_string(i / kWindowW) + ") " + Texel(expected[i]) +
                "/" + Texel(actual[i]);
    }
  }
  if (differing == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << differing << " pixels differ (expected/actual):" << listed;
}

// The texels a renderer drew for a row, line by line as x:texel, for a
// look at a failing row: TEXEL_DUMP=<part of the row's name>.
void Dump(const std::string& name, Renderer renderer, const TexelMap& map) {
  for (int y = 0; y < kWindowH; ++y) {
    std::string line;
    for (int x = 0; x < kWindowW; ++x) {
      const int t = map[static_cast<std::size_t>(y * kWindowW + x)];
      if (t != -1) line += " " + std::to_string(x) + ":" + Texel(t);
    }
    if (!line.empty()) std::printf("%s %s y%d:%s\n", name.c_str(), RendererName(renderer), y, line.c_str());
  }
}

TEST_F(TexelMapCompareTest, EveryRendererShowsEachTexelWhereTheCallPutsIt) {
  const std::vector<Row> rows = Rows();
  const auto& drawn = DrawnOnce(rows);
  const char* dump = std::getenv("TEXEL_DUMP");
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const TexelMap expected = Expected(rows[i].expected);
    for (const Renderer renderer : {Renderer::Software, Renderer::D3D11, Renderer::D3D9}) {
      const TexelMap& map = drawn[static_cast<std::size_t>(renderer)][i];
      if (dump != nullptr && rows[i].name.find(dump) != std::string::npos) Dump(rows[i].name, renderer, map);
      EXPECT_TRUE(SameMap(expected, map)) << rows[i].name << " on " << RendererName(renderer);
    }
  }
}

// The expected maps pinned by cases worked by hand.
TEST(TexelMapExpected, PlacesTexelsByThePixelCentres) {
  const auto at = [](const TexelMap& m, int x, int y) { return m[static_cast<std::size_t>(y * kWindowW + x)]; };
  // 1:1 at 10.5: pixel 10's centre lies on the graph's left edge, which
  // holds it; pixel 18's on the right edge, which does not.
  const TexelMap half = Expected({Whole(G::Plain, Stretch(G::Plain, 10.5, 10.5, 1, 1))});
  EXPECT_EQ(at(half, 10, 10), 0);
  EXPECT_EQ(at(half, 17, 15), 7 + 5 * 16);
  EXPECT_EQ(at(half, 18, 10), -1);
  EXPECT_EQ(at(half, 10, 16), -1);
  // Mirrored at 10.5: the same pixels, texel 7 first and texel 0 last, each
  // once.
  const TexelMap mirrored = Expected({Whole(G::Plain, Stretch(G::Plain, 10.5, 10, -1, 1))});
  for (int x = 10; x < 18; ++x) EXPECT_EQ(at(mirrored, x, 10), 17 - x) << x;
  EXPECT_EQ(at(mirrored, 18, 10), -1);
  // An 8 x 6 graph a quarter turn about (10, 10): columns 7..12, rows
  // 6..13; source row 0 in column 12, source column i in row 6 + i.
  const TexelMap quarter = Expected({Whole(G::Plain, Centred(G::Plain, 10, 10, 1, 1, false, false))});
  EXPECT_EQ(at(quarter, 12, 6), 0);
  EXPECT_EQ(at(quarter, 7, 6), 5 * 16);
  EXPECT_EQ(at(quarter, 12, 13), 7);
  EXPECT_EQ(at(quarter, 6, 6), -1);
  EXPECT_EQ(at(quarter, 13, 6), -1);
  // Twice the size at 20.5: texel 0 on pixels 20 and 21.
  const TexelMap twice = Expected({Whole(G::Plain, Stretch(G::Plain, 20.5, 20, 2, 1))});
  EXPECT_EQ(at(twice, 20, 20), 0);
  EXPECT_EQ(at(twice, 21, 20), 0);
  EXPECT_EQ(at(twice, 22, 20), 1);
  // A mirrored cell: the asked texels only, right to left.
  const TexelMap cell = Expected({Cut(G::Sheet, 20, 20, 4, 2, 4, 4, -1, 1)});
  EXPECT_EQ(at(cell, 20, 20), 7 + 2 * 16);
  EXPECT_EQ(at(cell, 23, 20), 4 + 2 * 16);
  EXPECT_EQ(at(cell, 24, 20), -1);
}

}  // namespace
}  // namespace comparetest
