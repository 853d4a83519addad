// Every public graph draw call, drawn with a texel-coded graph on the
// software renderer and on both Direct3D record devices: each texel's
// colour names its column and row, so every screen pixel says which texel
// it shows. Each renderer's texel map must equal the one worked out from
// where the call puts the graph, and so the three are equal.
//
// The expected map: the call places the graph by a map of texel space
// onto the screen, and a pixel shows the texel under its centre, a centre
// on a left or top edge belonging to the shape and one on a right or bottom
// edge not, as every rasterizer here covers a triangle. A position, a
// stretch, a mirror, a right-angle turn or a tile of a grid is an affine
// map worked out whole; a quad is worked out as the triangles it is drawn
// as: two when it is a parallelogram, else a grid of 7 x 7 cells whose
// corners are placed bilinearly, each cell cut from its top-left to its
// bottom-right corner; with a blend graph set, two between the corners cut
// to whole pixels, whatever the shape, each pixel weighed by the blend
// level of the texel it shows; a graph that a device holds in two textures is
// drawn from each as the parts of the same triangles on its side of the
// border between them. A texel outside the rectangle the call asks for
// never shows. A turned draw at a whole position turns about that point;
// at a fractional one about the middle of the pixel the position falls
// in, moved back half a pixel across an edge that a turn lays along pixel
// centres. Turns and tiles are drawn at scales whose texel borders fall on
// pixel centres (1.5, 2.5, 0.75) too: there a pixel shows the texel right
// of or below the border. A cell under a blend graph shows each texel
// weighed by the level under it in the whole graph.
//
// A graph of odd sides turned at 1:1 keeps its middle texel on the
// centre's pixel; at other scales its exact middle lands on the centre.
//
// Positions take any fraction: the fixed ones where the rules used to part
// (.5, .25, .75, .6) and fractions drawn at random, each axis its own.
// Corners are placed on the renderer's grid before the centres are tested:
// 1/256 pixel on the software renderer and on Direct3D 11, and on
// Direct3D 9 1/16 pixel with pixel centres on whole coordinates, so that a
// corner within 1/32 pixel of a pixel's centre covers it there and not on
// the others; the grid is worked into the expected map, not spared, for
// the points where a border between two textures cuts a triangle too. The
// one pixel the map spares is a quad's where a texel border passes within
// 1/256 pixel of its centre (see kQuadTie).
//
// Where the renderers may part by their own arithmetic (filtered sampling,
// turns by other angles), the random sequences say so.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "DxBaseImage.h"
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
constexpr int kTexelSlack = 7;  // the blend and alpha rounding, and a 16-bit screen's levels
std::uint32_t TexelColor(int c, int r) {
  return static_cast<std::uint32_t>((c * 16 + 8) << 16 | (r * 16 + 8) << 8 | kTexelBlue);
}

// The blend graph's level at texel (c, r): a texel in four is 0, which the
// fade leaves out, the others take one of six levels from 80 to 110, so
// that a neighbour's level, a column or a row over, is another one.
int BlendLevel(int c, int r) {
  const int k = (c + 3 * r) % 8;
  return k % 4 == 3 ? 0 : 80 + 6 * k;
}
// The fade of the blend rows: a border of 85 and a range of 128 weigh a
// level twice, so the six levels draw the texel at weights 160 to 244 over
// the background, 12 apart, and level 0 not at all.
constexpr int kFadeBorder = 85;
constexpr int kFadeRange = 128;
int FadeWeight(int level) { return std::min(255, 2 * level); }

// The graphs of the rows. Split is a 16 x 8 part of a graph wider than
// either device's largest texture (16,384 texels on Direct3D 11, 4,096 on
// Direct3D 9), taken across the border of its last texture: on a device
// its texels lie in two textures, 8 columns in each.
enum class G { Plain, Alpha, Sheet, Odd, Glyph, Split };
struct GraphSize {
  int w, h;
};
constexpr GraphSize kSizes[] = {{8, 6}, {8, 6}, {16, 8}, {5, 3}, {4, 6}, {16, 8}};
constexpr int kSplitParentW = 16384 + 8;
constexpr int kSplitX = kSplitParentW - 16;
constexpr double kSplitBorder = 8;  // the column the second texture starts at
int W(G g) { return kSizes[static_cast<int>(g)].w; }
int H(G g) { return kSizes[static_cast<int>(g)].h; }

struct Graphs {
  int graph[6] = {-1, -1, -1, -1, -1, -1};
  int font = -1;
  int blend = -1;  // levels coded by texel, see BlendLevel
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

// A quad drawn with DrawGraphOnQuadF: its corners in the call's order
// (top-left, top-right, bottom-right, bottom-left of the graph).
// `blended`: drawn with a blend graph set; `clip`: the draw region.
struct QuadPlacement {
  G graph;
  double x[4], y[4];
  bool blended = false;
  standin::RECT clip = kWindow;
};

// The texel map of the window: -1 where nothing is drawn, else
// column + row x 16.
using TexelMap = std::vector<int>;

// The expected map, and for each pixel of a free quad the texel beyond the
// borders that pass within kQuadTie pixel of its centre, its column and
// row each across its border or not (-1 for none).
// To settle a centre that lies exactly on a border, each renderer reads a
// quad's texture a hair from the centre: on a quad drawn whole, right and
// down where a coordinate runs along a screen axis and forward along the
// texture where it is slanted, the software renderer by a 256th of a
// pixel's worth of texels and the devices by a 512th; on the grid of
// cells the software renderer by a 65536th and the devices by their
// interpolation's rounding. A border that close to a centre (the nearer
// the rarer) goes to either side, on a quad drawn whole only one ahead of
// the centre the way the reads move. This is the comparison's allowance
// for quads; every other pixel, and every pixel of the other draws, is
// exact.
constexpr double kQuadTie = 1.0 / 256;
struct ExpectedMap {
  TexelMap texel;
  TexelMap tie;
};

// Steps per pixel of the grid a renderer puts corners on.
int CornerSteps(Renderer renderer) { return renderer == Renderer::D3D9 ? 16 : 256; }

// A coordinate placed on the grid: pixel centres lie on it at every step
// count, so the centres' side of an edge is settled there.
double OnGrid(double v, int steps) { return std::nearbyint((v - 0.5) * steps) / steps + 0.5; }

void Cover(ExpectedMap& map, const Placement& p, int steps) {
  Map m = p.map;
  if (m.b == 0 && m.c == 0) {
    // The edges of the rectangle drawn go onto the grid each, and the
    // texels between them spread evenly.
    const double left = OnGrid(m.ox + m.a * p.u0, steps), right = OnGrid(m.ox + m.a * p.u1, steps);
    const double top = OnGrid(m.oy + m.d * p.v0, steps), bottom = OnGrid(m.oy + m.d * p.v1, steps);
    m.a = (right - left) / (p.u1 - p.u0);
    m.d = (bottom - top) / (p.v1 - p.v0);
    m.ox = left - m.a * p.u0;
    m.oy = top - m.d * p.v0;
  } else {
    m.ox = OnGrid(m.ox, steps);
    m.oy = OnGrid(m.oy, steps);
  }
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
        for (int x = fromX; x < toX; ++x) map.texel[static_cast<std::size_t>(y * kWindowW + x)] = u + v * 16;
      }
    }
  }
}

// A point of a quad: where on the screen, and which point of the graph.
struct QuadPoint {
  double x, y, u, v;
};

// The pixels whose centres a triangle holds, each showing the texel under
// its centre. Corners are taken on the grid in whole steps and the centres
// tested exactly there; an edge holds a centre on it when it is a left or
// top edge.
void CoverTriangle(ExpectedMap& map, QuadPoint a, QuadPoint b, QuadPoint c, int steps, const GraphSize& size,
                   const standin::RECT& clip = kWindow, bool oneSided = false) {
  const auto at = [steps](double v) { return static_cast<std::int64_t>(std::nearbyint((v - 0.5) * steps)); };
  std::int64_t xs[3] = {at(a.x), at(b.x), at(c.x)}, ys[3] = {at(a.y), at(b.y), at(c.y)};
  const QuadPoint* pts[3] = {&a, &b, &c};
  std::int64_t area = (xs[1] - xs[0]) * (ys[2] - ys[0]) - (ys[1] - ys[0]) * (xs[2] - xs[0]);
  if (area == 0) return;
  if (area < 0) {
    std::swap(xs[1], xs[2]);
    std::swap(ys[1], ys[2]);
    std::swap(pts[1], pts[2]);
    area = -area;
  }
  std::int64_t bias[3];
  for (int i = 0; i < 3; ++i) {
    const int from = (i + 1) % 3, to = (i + 2) % 3;
    const std::int64_t dx = xs[to] - xs[from], dy = ys[to] - ys[from];
    bias[i] = dy < 0 || (dy == 0 && dx > 0) ? 0 : -1;
  }
  // How far the texture moves a pixel across and a pixel down, and so the
  // texels a tie's reach spans.
  double ux = 0, uy = 0, vx = 0, vy = 0;
  for (int i = 0; i < 3; ++i) {
    const int from = (i + 1) % 3, to = (i + 2) % 3;
    const double across = -static_cast<double>(ys[to] - ys[from]) * steps / static_cast<double>(area);
    const double down = static_cast<double>(xs[to] - xs[from]) * steps / static_cast<double>(area);
    ux += across * pts[i]->u, uy += down * pts[i]->u, vx += across * pts[i]->v, vy += down * pts[i]->v;
  }
  const double reachU = (std::fabs(ux) + std::fabs(uy)) * kQuadTie, reachV = (std::fabs(vx) + std::fabs(vy)) * kQuadTie;
  // Which way a tie goes on a triangle of whole texture points: every
  // renderer reads a coordinate that runs along a screen axis a hair right
  // and down of the centre, a slanted one a hair forward along the
  // texture, so only a border that lies that hair ahead of the centre may
  // go to either side (+1: toward the next texel, -1: the one before).
  const auto side = [oneSided](double perX, double perY) {
    if (!oneSided) return 0;
    const double tiny = 1e-9 * (std::fabs(perX) + std::fabs(perY));
    const double move = std::fabs(perX) <= tiny || std::fabs(perY) <= tiny ? perX + perY : 1.0;
    return move > 0 ? 1 : move < 0 ? -1 : 0;
  };
  const int sideU = side(ux, uy), sideV = side(vx, vy);
  for (int py = std::max<int>(clip.top, 0); py < std::min<int>(clip.bottom, kWindowH); ++py) {
    for (int px = std::max<int>(clip.left, 0); px < std::min<int>(clip.right, kWindowW); ++px) {
      const std::int64_t sx = std::int64_t{px} * steps, sy = std::int64_t{py} * steps;
      std::int64_t w[3];
      bool inside = true;
      for (int i = 0; i < 3; ++i) {
        const int from = (i + 1) % 3, to = (i + 2) % 3;
        w[i] = (xs[to] - xs[from]) * (sy - ys[from]) - (ys[to] - ys[from]) * (sx - xs[from]);
        inside = inside && w[i] + bias[i] >= 0;
      }
      if (!inside) continue;
      double u = 0, v = 0;
      for (int i = 0; i < 3; ++i) {
        u += static_cast<double>(w[i]) * pts[i]->u;
        v += static_cast<double>(w[i]) * pts[i]->v;
      }
      u /= static_cast<double>(area);
      v /= static_cast<double>(area);
      const int column = std::clamp(static_cast<int>(std::floor(u)), 0, size.w - 1);
      const int row = std::clamp(static_cast<int>(std::floor(v)), 0, size.h - 1);
      const std::size_t at = static_cast<std::size_t>(py * kWindowW + px);
      map.texel[at] = column + row * 16;
      // The texel across a border that passes within kQuadTie pixel of the
      // centre.
      // A border exactly at the reach (the corners on the 1/256 grid put
      // one on the software renderer's read point) is within it.
      const auto across = [](double t, int whole, int last, double reach, int towards) {
        const double from = t - whole, edge = reach + 1e-9;
        if (towards <= 0 && from <= edge && whole > 0) return whole - 1;
        if (towards >= 0 && from >= 1 - edge && whole < last) return whole + 1;
        return whole;
      };
      const int otherColumn = across(u, column, size.w - 1, reachU, sideU);
      const int otherRow = across(v, row, size.h - 1, reachV, sideV);
      map.tie[at] = otherColumn != column || otherRow != row ? otherColumn + otherRow * 16 : -1;
    }
  }
}

// Whether opposite sides of a quad (top-left, top-right, bottom-left,
// bottom-right) match within a pixel: such a quad is drawn as one plane.
bool Parallelogram(const QuadPoint c[4]) {
  return std::fabs((c[1].x - c[0].x) - (c[3].x - c[2].x)) < 1.0 && std::fabs((c[1].y - c[0].y) - (c[3].y - c[2].y)) < 1.0 &&
         std::fabs((c[2].x - c[0].x) - (c[3].x - c[1].x)) < 1.0 && std::fabs((c[2].y - c[0].y) - (c[3].y - c[1].y)) < 1.0;
}

// A triangle of a graph that a device holds in two textures, the second
// from texel column `border` on: each texture draws the part of it on its
// side of the border, a fan from the part's point of least u (then v); the
// points where the border cuts an edge are worked out from the edge's ends
// taken in the order of their u, in floats, and go onto the grid as every
// corner does.
void CoverSplitTriangle(ExpectedMap& map, const QuadPoint (&t)[3], double border, int steps, const GraphSize& size) {
  const auto cut = [border](QuadPoint p, QuadPoint q) {
    if (q.u < p.u || (q.u == p.u && q.v < p.v)) std::swap(p, q);
    const double f = (border - p.u) / (q.u - p.u);
    const auto mix = [f](double a, double b) { return static_cast<double>(static_cast<float>(a + (b - a) * f)); };
    return QuadPoint{mix(p.x, q.x), mix(p.y, q.y), border, mix(p.v, q.v)};
  };
  for (const bool left : {true, false}) {
    std::vector<QuadPoint> part;
    for (int k = 0; k < 3; ++k) {
      const QuadPoint &p = t[k], &q = t[(k + 1) % 3];
      const bool pIn = left ? p.u <= border : p.u >= border, qIn = left ? q.u <= border : q.u >= border;
      if (pIn) part.push_back(p);
      if (pIn != qIn) part.push_back(cut(p, q));
    }
    if (part.size() < 3) continue;
    std::rotate(part.begin(), std::min_element(part.begin(), part.end(), [](const QuadPoint& a, const QuadPoint& b) {
                  return a.u < b.u || (a.u == b.u && a.v < b.v);
                }), part.end());
    for (std::size_t k = 1; k + 1 < part.size(); ++k) CoverTriangle(map, part[0], part[k], part[k + 1], steps, size);
  }
}

// `split`: the renderer holds a graph of kind Split in two textures.
void CoverQuad(ExpectedMap& map, const QuadPlacement& q, int steps, bool split) {
  const GraphSize size = kSizes[static_cast<int>(q.graph)];
  // Two triangles through whole texture points settle their ties by one
  // rule on every renderer; the grid's points between texels by each
  // device's interpolation.
  bool wholeTexels = false;
  const auto cover = [&](const QuadPoint& a, const QuadPoint& b, const QuadPoint& c) {
    if (split && q.graph == G::Split) {
      const QuadPoint t[3] = {a, b, c};
      CoverSplitTriangle(map, t, kSplitBorder, steps, size);
    } else {
      CoverTriangle(map, a, b, c, steps, size, q.clip, wholeTexels);
    }
  };
  const double w = size.w, h = size.h;
  // Top-left, top-right, bottom-left, bottom-right.
  QuadPoint c[4] = {{q.x[0], q.y[0], 0, 0}, {q.x[1], q.y[1], w, 0}, {q.x[3], q.y[3], 0, h}, {q.x[2], q.y[2], w, h}};
  // With a blend graph every shape is two triangles between corners cut to
  // whole pixels.
  if (q.blended) {
    for (QuadPoint& p : c) p.x = std::trunc(p.x), p.y = std::trunc(p.y);
  }
  if (q.blended || Parallelogram(c)) {
    wholeTexels = true;
    cover(c[0], c[1], c[2]);
    cover(c[1], c[2], c[3]);
    return;
  }
  // The grid's points in floats, stepped as the renderers step them.
  constexpr int kCells = 7;
  QuadPoint grid[kCells + 1][kCells + 1];
  const auto f = [](double v) { return static_cast<float>(v); };
  for (int j = 0; j <= kCells; ++j) {
    const float lx = f(c[0].x) + j * (f(c[2].x) - f(c[0].x)) / 7.0f, ly = f(c[0].y) + j * (f(c[2].y) - f(c[0].y)) / 7.0f;
    const float rx = f(c[1].x) + j * (f(c[3].x) - f(c[1].x)) / 7.0f, ry = f(c[1].y) + j * (f(c[3].y) - f(c[1].y)) / 7.0f;
    for (int i = 0; i <= kCells; ++i) {
      grid[j][i] = {lx + i * (rx - lx) / 7.0f, ly + i * (ry - ly) / 7.0f, w * i / kCells, h * j / kCells};
    }
  }
  for (int j = 0; j < kCells; ++j) {
    for (int i = 0; i < kCells; ++i) {
      cover(grid[j + 1][i], grid[j][i], grid[j + 1][i + 1]);
      cover(grid[j][i], grid[j + 1][i + 1], grid[j][i + 1]);
    }
  }
}

ExpectedMap Expected(const std::vector<Placement>& placements, const std::vector<QuadPlacement>& quads, int steps,
                     bool split = false) {
  ExpectedMap map{TexelMap(static_cast<std::size_t>(kWindowW * kWindowH), -1),
                  TexelMap(static_cast<std::size_t>(kWindowW * kWindowH), -1)};
  for (const Placement& p : placements) Cover(map, p, steps);
  for (const QuadPlacement& q : quads) CoverQuad(map, q, steps, split);
  return map;
}

// A pixel read back as the texel it shows: -1 for the background, -2 for
// a colour that is neither.
int Decode(std::uint32_t pixel) {
  const int red = static_cast<int>(pixel >> 16 & 0xFF), green = static_cast<int>(pixel >> 8 & 0xFF),
            blue = static_cast<int>(pixel & 0xFF);
  // The background within a 16-bit screen's rounding.
  const auto near = [pixel](int shift) {
    return std::abs(static_cast<int>(pixel >> shift & 0xFF) - (kBackground >> shift & 0xFF)) <= 8;
  };
  if (near(0) && near(8) && near(16)) return -1;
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

constexpr double kQuarter = 1.57079632679489661923;
constexpr double kQuarterTurn = kQuarter;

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

// The graph centred on (x, y) as the turned draws centre it. At a whole
// position a graph of even sides turns about the pixel's top-left corner,
// one of odd sides at 1:1 about its middle, where its middle texel lies.
// At a fractional one it turns about the middle of the pixel the position
// falls in; a turn that then lays an edge along a row or a column of pixel
// centres moves back half a pixel across it, onto pixel edges.
Map Centred(G g, double x, double y, double scale, int quarters, bool turnX, bool turnY) {
  const double odd = W(g) % 2 == 1 && scale == 1.0 ? 0.5 : 0.0;
  double px = std::trunc(x) + odd, py = std::trunc(y) + odd;
  if (x != std::trunc(x) || y != std::trunc(y)) {
    px = std::trunc(x) + 0.5, py = std::trunc(y) + 0.5;
    if (quarters % 4 != 0) {
      // Half the turned graph's extent across the screen and down it.
      const double across = (quarters % 2 == 0 ? W(g) : H(g)) * scale / 2;
      const double down = (quarters % 2 == 0 ? H(g) : W(g)) * scale / 2;
      if (across == std::floor(across)) px -= 0.5;
      if (down == std::floor(down)) py -= 0.5;
    }
  }
  return Turn(g, px, py, W(g) / 2.0, H(g) / 2.0, scale, quarters, turnX, turnY);
}

// A rectangle (sx, sy, w, h) of the graph with its top-left on (x, y),
// stretched by (fx, fy), mirrored by a negative factor.
Placement Cut(G g, double x, double y, int sx, int sy, int w, int h, double fx, double fy) {
  const Map m{fx < 0 ? x - fx * w - fx * sx : x - fx * sx, fy < 0 ? y - fy * h - fy * sy : y - fy * sy, fx, 0, 0, fy};
  return {g, m, sx, sy, sx + w, sy + h};
}

// The tiles a side of DrawGraphTiled's grid over (x1, y1, x2, y2): odd,
// enough to cover the rectangle turned any way.
int TilesASide(G g, int x1, int y1, int x2, int y2, double scale) {
  const double diagonal = std::sqrt(double(x2 - x1) * (x2 - x1) + double(y2 - y1) * (y2 - y1));
  const int n = static_cast<int>(diagonal / (std::min(W(g), H(g)) * scale) + 2);
  return n % 2 == 0 ? n + 1 : n;
}

// Where tile (col, row) of a grid of n a side has its texel (0, 0), from
// the rectangle's centre in graph pixels, before the scale and the turn.
std::pair<double, double> TileOrigin(G g, int n, int scrollX, int scrollY, int col, int row) {
  const int w = W(g), h = H(g);
  return {col * w - scrollX % w - n * w / 2, row * h - scrollY % h - n * h / 2};
}

// The tiles of DrawGraphTiled(x1, y1, x2, y2, scrollX, scrollY, scale,
// quarters of a turn): a grid about the rectangle's centre, cut to the
// rectangle.
std::vector<Placement> Tiles(G g, int x1, int y1, int x2, int y2, int scrollX, int scrollY, double scale,
                             int quarters) {
  const int n = TilesASide(g, x1, y1, x2, y2, scale);
  const double cx = x1 + (x2 - x1) * 0.5, cy = y1 + (y2 - y1) * 0.5;
  std::vector<Placement> out;
  for (int row = 0; row < n; ++row) {
    for (int col = 0; col < n; ++col) {
      const auto [lx, ly] = TileOrigin(g, n, scrollX, scrollY, col, row);
      Placement p = Whole(g, Turn(g, cx, cy, -lx, -ly, scale, quarters, false, false));
      p.clip = standin::RECT{x1, y1, x2, y2};
      out.push_back(p);
    }
  }
  return out;
}

// A whole graph's placement as the quad of its corners, cut to its clip.
QuadPlacement AsQuad(const Placement& p) {
  const Map& m = p.map;
  const double w = W(p.graph), h = H(p.graph);
  QuadPlacement q{p.graph, {m.ox, m.ox + m.a * w, m.ox + m.a * w + m.b * h, m.ox + m.b * h},
                  {m.oy, m.oy + m.c * w, m.oy + m.c * w + m.d * h, m.oy + m.d * h}};
  q.clip = p.clip;
  return q;
}

// ---- The rows ----------------------------------------------------------------------------------------

struct Row {
  std::string name;
  std::function<void(const Graphs&)> draw;
  std::vector<Placement> expected;
  std::vector<QuadPlacement> quads = {};
};

// The fractions of the positions, x and y: the fixed ones, then pairs
// drawn at random from a fixed seed. Only the fixed ones turn the graph.
struct Fraction {
  double x, y;
  bool turns;
};
std::vector<Fraction> Fractions() {
  std::vector<Fraction> out;
  for (const double f : {0.0, 0.5, 0.25, 0.75, 0.6}) out.push_back({f, f, true});
  std::mt19937 random(182);
  for (int i = 0; i < 6; ++i) {
    const double fx = static_cast<double>(random() % 999 + 1) / 1000, fy = static_cast<double>(random() % 999 + 1) / 1000;
    out.push_back({fx, fy, false});
  }
  return out;
}

// Convex quads of random shape from a fixed seed, each with its corners
// at random fractions: trapezoids, kites, a card turning about an upright
// axis (perspective), any convex shape, and each of them mirrored by its
// corners' order. Corners in the call's order.
std::vector<std::pair<std::string, QuadPlacement>> RandomQuads() {
  std::mt19937 random(184);
  const auto between = [&](double low, double high) {
    return low + (high - low) * static_cast<double>(random() % 100000) / 100000.0;
  };
  // Held to floats, as the call takes them.
  const auto f = [](double v) { return static_cast<double>(static_cast<float>(v)); };
  std::vector<std::pair<std::string, QuadPlacement>> out;
  for (int i = 0; i < 24; ++i) {
    double x[4], y[4];
    const double cx = between(40, 120), cy = between(35, 85);
    std::string kind;
    switch (i % 4) {
      case 0: {
        kind = "Trapezoid";
        const double top = between(10, 70), bottom = between(10, 70), h = between(8, 60), shift = between(-20, 20);
        x[0] = cx - top / 2, x[1] = cx + top / 2, x[2] = cx + shift + bottom / 2, x[3] = cx + shift - bottom / 2;
        y[0] = y[1] = cy - h / 2, y[2] = y[3] = cy + h / 2;
        break;
      }
      case 1: {
        kind = "Kite";
        const double a = between(8, 35), up = between(6, 25), down = between(10, 30);
        x[0] = cx, y[0] = cy - up, x[1] = cx + a, y[1] = cy, x[2] = cx, y[2] = cy + down, x[3] = cx - a, y[3] = cy;
        break;
      }
      case 2: {
        kind = "Card";
        const double w = between(10, 70), left = between(10, 60), right = between(10, 60);
        x[0] = x[3] = cx - w / 2, x[1] = x[2] = cx + w / 2;
        y[0] = cy - left / 2, y[3] = cy + left / 2, y[1] = cy - right / 2, y[2] = cy + right / 2;
        break;
      }
      default: {
        kind = "Convex";
        // Four angles, one in each quarter turn, on radii of their own.
        for (int k = 0; k < 4; ++k) {
          const double angle = (k - 1.5 + between(-0.4, 0.4)) * kQuarterTurn;
          const double r = between(12, 34);
          x[k] = cx + r * std::cos(angle), y[k] = cy + r * std::sin(angle);
        }
        break;
      }
    }
    QuadPlacement q{G::Sheet, {}, {}};
    // Every second one mirrored: the top-left and top-right corners change
    // places, and the bottom ones.
    const bool mirrored = i / 4 % 2 == 1;
    for (int k = 0; k < 4; ++k) {
      const int from = mirrored ? (k < 2 ? 1 - k : 5 - k) : k;
      q.x[k] = f(x[from]), q.y[k] = f(y[from]);
    }
    out.push_back({kind + (mirrored ? "Mirrored" : "") + std::to_string(i), q});
  }
  return out;
}

std::string Pos(double v) {
  char text[16];
  std::snprintf(text, sizeof(text), "%g", v);
  return text;
}

const char* Mirror(bool turnX, bool turnY) { return turnX ? (turnY ? "MirroredBoth" : "MirroredX") : turnY ? "MirroredY" : ""; }

// The scales the tiled rows draw at.
std::vector<double> TileScales() {
  std::vector<double> scales{1.0, 2.0, 0.6};
  for (int eighths = 4; eighths <= 24; ++eighths)
    if (eighths != 8 && eighths != 16) scales.push_back(eighths / 8.0);
  return scales;
}

std::vector<Row> BuildRows() {
  std::vector<Row> rows;
  const auto add = [&](std::string name, std::function<void(const Graphs&)> draw, std::vector<Placement> expected) {
    rows.push_back({std::move(name), std::move(draw), std::move(expected)});
  };
  const G P = G::Plain;

  // At a position: whole, half and quarter pixels; the float calls, and the
  // integer ones at whole positions.
  for (const Fraction& fraction : Fractions()) {
    const double fx = fraction.x, fy = fraction.y;
    // Held to floats, as the calls take them.
    const double x = static_cast<float>(20 + fx), y = static_cast<float>(30 + fy);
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
    // Stretched by fractions at the random fractions, where no pixel centre
    // falls on a texel border; a negative factor mirrors the graph by
    // reversed corners, the graph's left edge on the right.
    if (!fraction.turns) {
      for (const auto& pair : {std::pair{1.5, 2.5}, std::pair{0.5, 1.5}, std::pair{2.5, 0.75}, std::pair{-1.5, 2.5},
                               std::pair{0.5, -1.5}, std::pair{-2.5, -0.75}, std::pair{1.25, 1.75},
                               std::pair{-1.25, 0.625}, std::pair{0.625, -2.125}}) {
        const double fxs = pair.first, fys = pair.second;
        const double left = x, right = static_cast<float>(x + std::fabs(fxs) * W(P)), top = y,
                     bottom = static_cast<float>(y + std::fabs(fys) * H(P));
        const double x1 = fxs < 0 ? right : left, x2 = fxs < 0 ? left : right;
        const double y1 = fys < 0 ? bottom : top, y2 = fys < 0 ? top : bottom;
        add("DrawGraphStretchedF" + at + "x" + Pos(fxs) + "," + Pos(fys),
            [=](const Graphs& g) { DrawGraphStretchedF(float(x1), float(y1), float(x2), float(y2), g[P], 0); },
            {Whole(P, Map{x1, y1, (x2 - x1) / W(P), 0, 0, (y2 - y1) / H(P)})});
      }
      continue;
    }
    // Turned about the centre, mirrored and not, at 1 and 2 times the size
    // and at scales where texel borders fall on pixel centres and between
    // (every other texel, every fourth, every eighth).
    for (const int quarters : {0, 1, 2, 3}) {
      for (const double scale : {1.0, 2.0, 1.5, 0.75, 2.5, 1.25, 0.625, 1.75, 2.125}) {
        for (const auto& pair : {std::pair{false, false}, std::pair{true, false}, std::pair{false, true},
                                     std::pair{true, true}}) {
      const auto tx = pair.first;
      const auto ty = pair.second;
          const double cx = static_cast<float>(60 + fx), cy = static_cast<float>(60 + fy);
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
          if (fx != 0.0 || fy != 0.0 || (scale != 1.0 && scale != 2.0)) continue;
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

  // A turn of none about the graph's own point (3, 2) at a fractional
  // scale is a stretch between fractional edges, mirrored here.
  for (const auto& pair : {std::pair{true, false}, std::pair{true, true}, std::pair{false, true}}) {
    const auto tx = pair.first;
    const auto ty = pair.second;
    add(std::string("DrawGraphRotatedXY") + Mirror(tx, ty) + "x1.4",
        [=](const Graphs& g) { DrawGraphRotatedXY(60, 60, 3, 2, 1.4, 1.4, 0.0, g[P], 0, tx, ty); },
        {Whole(P, Turn(P, 60, 60, 3, 2, 1.4, 0, tx, ty))});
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
  // pixel; at other sizes its middle lands on the centre.
  for (const int quarters : {0, 1, 2, 3}) {
    for (const double scale : {1.0, 2.0, 1.5, 0.75}) {
      add("DrawGraphRotatedFOdd" + std::to_string(quarters * 90) + "x" + Pos(scale),
          [=](const Graphs& g) { DrawGraphRotatedF(60, 60, scale, quarters * kQuarter, g[G::Odd], 0); },
          {Whole(G::Odd, Centred(G::Odd, 60, 60, scale, quarters, false, false))});
    }
  }

  // Tiles at 1:1, twice the size, at every eighth from a half to three
  // (at most of them texel borders fall on pixel centres somewhere) and at
  // 0.6, straight and turned by every quarter, over a rectangle whose
  // centre lies on a whole pixel, scrolled by odd and even numbers of
  // texels; over a wider one at each of these scales turned, scrolled by
  // none and two rows. A scale whose texel borders land within a float's
  // rounding of a centre (3.3) is left out: there the library's float
  // corners, which the devices are given too, and this map's exact ones
  // part.
  struct TileRect {
    int x1, y1, x2, y2;
  };
  for (const double scale : TileScales()) {
    for (const int quarters : {0, 1, 2, 3}) {
      for (const auto& [area, scroll] :
           {std::pair{TileRect{10, 20, 50, 44}, std::pair{3, 5}}, std::pair{TileRect{10, 20, 50, 44}, std::pair{1, 0}},
            std::pair{TileRect{10, 20, 50, 44}, std::pair{0, 7}}, std::pair{TileRect{10, 20, 50, 44}, std::pair{11, 2}},
            std::pair{TileRect{10, 20, 50, 44}, std::pair{8, 2}}, std::pair{TileRect{10, 20, 90, 84}, std::pair{0, 2}},
            std::pair{TileRect{10, 20, 90, 84}, std::pair{3, 5}}}) {
        const TileRect rect = area;
        const int scrollX = scroll.first, scrollY = scroll.second;
        const bool wide = rect.x2 == 90;
        if ((scale == 1.0 || scale == 2.0) && scrollX != 3) continue;
        if (wide && quarters == 0) continue;
        const std::vector<Placement> tiles = Tiles(P, rect.x1, rect.y1, rect.x2, rect.y2, scrollX, scrollY, scale, quarters);
        Row row{std::string("DrawGraphTiled") + (wide ? "Wide" : "") + "x" + Pos(scale) + "Turned" +
                    std::to_string(quarters * 90) + "Scrolled" + std::to_string(scrollX) + "," + std::to_string(scrollY),
                [=](const Graphs& g) {
                  DrawGraphTiled(rect.x1, rect.y1, rect.x2, rect.y2, scrollX, scrollY, scale, quarters * kQuarter, g[P],
                                 0);
                },
                {}};
        if (quarters == 0) {
          row.expected = tiles;
        } else {
          // Turned tiles are drawn as quads on every renderer, with a quad's
          // allowance where a texel border meets a pixel centre.
          for (const Placement& t : tiles) row.quads.push_back(AsQuad(t));
        }
        rows.push_back(std::move(row));
      }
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
  // Text with the image glyph at the fractions, 1:1 and twice the size.
  for (const Fraction& fraction : Fractions()) {
    const double x = static_cast<float>(20 + fraction.x), y = static_cast<float>(30 + fraction.y);
    for (const double scale : {1.0, 2.0}) {
      add("TextImageGlyphScaled" + Pos(scale) + "(" + Pos(x) + "," + Pos(y) + ")",
          [=](const Graphs& g) { DrawTextScaledWithFont(float(x), float(y), scale, scale, "A", 0xFFFFFF, g.font); },
          {Whole(T, Stretch(T, x + scale, y + 2 * scale, scale, scale))});
    }
  }

  // Quads of any convex shape, and the two that first showed the software
  // renderer's two triangles against the devices' grid.
  const auto quad = [&](const std::string& name, const QuadPlacement& q) {
    const G which = q.graph;
    rows.push_back({"DrawGraphOnQuadF" + name,
                    [=](const Graphs& g) {
                      DrawGraphOnQuadF(float(q.x[0]), float(q.y[0]), float(q.x[1]), float(q.y[1]), float(q.x[2]),
                                       float(q.y[2]), float(q.x[3]), float(q.y[3]), g[which], 0);
                    },
                    {},
                    {q}});
  };
  quad("Slanted", {G::Sheet, {10, 50, 46, 8}, {10, 14, 40, 36}});
  quad("SlantedSmall", {G::Plain, {4, 36, 34, 2}, {4, 6, 36, 33}});
  for (const auto& [name, q] : RandomQuads()) quad(name, q);
  // A graph whose texels lie in two textures on the devices is mapped
  // onto a quad as one graph, whatever the device's largest texture: a
  // shape that is not a parallelogram on one grid of 7 x 7 cells, one that
  // is within a pixel as two triangles.
  quad("SplitSlanted", {G::Split, {10, 50, 46, 8}, {10, 14, 40, 36}});
  quad("SplitNearlyParallelogram", {G::Split, {10.25, 74.5, 75.25, 10.75}, {20.5, 30.25, 70.75, 60.5}});
  for (const auto& [name, q] : RandomQuads()) {
    if (name.find("Mirrored") != std::string::npos && name.find("Convex") == std::string::npos) continue;
    QuadPlacement split = q;
    split.graph = G::Split;
    quad("Split" + name, split);
  }
  return rows;
}

// The table, built once a program: every slice's name and every slice's
// test reads it, and building it is costly under the sanitizers.
const std::vector<Row>& Rows() {
  static const std::vector<Row> rows = BuildRows();
  return rows;
}

// Quads drawn with the blend graph set for a border fade: whole and
// fractional corners, parallelograms and other shapes, a graph a device
// holds in two textures.
std::vector<Row> BuildBlendRows() {
  std::vector<Row> rows;
  const auto quad = [&](const std::string& name, QuadPlacement q) {
    q.blended = true;
    rows.push_back({"DrawGraphOnQuadFBlended" + name,
                    [=](const Graphs& g) {
                      SetBlendGraph(g.blend, 1, kFadeBorder, kFadeRange);
                      DrawGraphOnQuadF(float(q.x[0]), float(q.y[0]), float(q.x[1]), float(q.y[1]), float(q.x[2]),
                                       float(q.y[2]), float(q.x[3]), float(q.y[3]), g[q.graph], 0);
                      SetBlendGraph(-1, 0, 0);
                    },
                    {},
                    {q}});
  };
  quad("Slanted", {G::Sheet, {10, 50, 46, 8}, {10, 14, 40, 36}});
  quad("SlantedBetweenPixels", {G::Sheet, {10.25, 50.75, 46.5, 8.6}, {10.6, 14.25, 40.75, 36.5}});
  quad("SlantedSmall", {G::Plain, {4, 36, 34, 2}, {4, 6, 36, 33}});
  quad("Parallelogram", {G::Sheet, {10, 42, 50, 18}, {20, 14, 38, 44}});
  quad("ParallelogramBetweenPixels", {G::Sheet, {10.5, 42.5, 50.5, 18.5}, {20.25, 14.25, 38.25, 44.25}});
  quad("NearlyParallelogram", {G::Sheet, {10.75, 42.5, 50.75, 18.25}, {20.5, 14.9, 38.1, 44.75}});
  quad("Upright", {G::Plain, {20, 36, 36, 20}, {30, 30, 42, 42}});
  quad("UprightBetweenPixels", {G::Plain, {20.6, 36.6, 36.6, 20.6}, {30.3, 30.3, 42.3, 42.3}});
  quad("UprightMirrored", {G::Plain, {36.5, 20.5, 20.5, 36.5}, {30, 30, 42, 42}});
  quad("SplitSlanted", {G::Split, {10, 50, 46, 8}, {10, 14, 40, 36}});
  quad("SplitParallelogramBetweenPixels", {G::Split, {10.5, 42.5, 50.5, 18.5}, {20.25, 14.25, 38.25, 44.25}});
  for (const auto& [name, q] : RandomQuads()) {
    quad(name, q);
    if (name.find("Mirrored") != std::string::npos) continue;
    QuadPlacement split = q;
    split.graph = G::Split;
    quad("Split" + name, split);
  }
  // Cells of a sprite sheet: the blend graph lies over the whole sheet,
  // each texel of the cell weighed by the level under it in the sheet, as
  // the integer rectangle draw lays it, at every fraction, mirrored and
  // stretched.
  for (const double f : {0.0, 0.5, 0.25, 0.37}) {
    const double x = static_cast<float>(30 + f), y = static_cast<float>(20 + f);
    const std::string at = "(" + Pos(x) + "," + Pos(y) + ")";
    for (const auto& flips : {std::pair{false, false}, std::pair{true, false}, std::pair{false, true},
                              std::pair{true, true}}) {
      const bool tx = flips.first, ty = flips.second;
      rows.push_back({std::string("DrawGraphRectFBlended") + Mirror(tx, ty) + at,
                      [=](const Graphs& g) {
                        SetBlendGraph(g.blend, 1, kFadeBorder, kFadeRange);
                        DrawGraphRectF(float(x), float(y), 4, 2, 8, 5, g[G::Sheet], 0, tx, ty);
                        SetBlendGraph(-1, 0, 0);
                      },
                      {Cut(G::Sheet, x, y, 4, 2, 8, 5, tx ? -1 : 1, ty ? -1 : 1)}});
    }
    rows.push_back({"DrawGraphRectStretchedFBlended" + at,
                    [=](const Graphs& g) {
                      SetBlendGraph(g.blend, 1, kFadeBorder, kFadeRange);
                      DrawGraphRectStretchedF(float(x), float(y), float(x + 12), float(y + 8), 8, 1, 4, 4,
                                              g[G::Sheet], 0);
                      SetBlendGraph(-1, 0, 0);
                    },
                    {Cut(G::Sheet, x, y, 8, 1, 4, 4, 3, 2)}});
    rows.push_back({"DrawGraphRectStretchedFBlendedMirrored" + at,
                    [=](const Graphs& g) {
                      SetBlendGraph(g.blend, 1, kFadeBorder, kFadeRange);
                      DrawGraphRectStretchedF(float(x + 6), float(y + 8), float(x), float(y), 8, 1, 4, 4,
                                              g[G::Sheet], 0);
                      SetBlendGraph(-1, 0, 0);
                    },
                    {Cut(G::Sheet, x, y, 8, 1, 4, 4, -1.5, -2)}});
  }
  // Turned under a blend graph at fractional positions: about the middle of
  // the position's pixel, with no move back off pixel centres, as the
  // devices turn a graph with its blend graph.
  for (const double f : {0.5, 0.25}) {
    for (const int quarters : {1, 2}) {
      for (const double scale : {1.0, 1.5}) {
        const double x = 60 + f, y = 60 + 3 * f / 2;
        rows.push_back({"DrawGraphRotatedFBlended" + std::to_string(quarters * 90) + "x" + Pos(scale) + "(" + Pos(x) +
                            "," + Pos(y) + ")",
                        [=](const Graphs& g) {
                          SetBlendGraph(g.blend, 1, kFadeBorder, kFadeRange);
                          DrawGraphRotatedF(float(x), float(y), scale, quarters * kQuarter, g[G::Sheet], 0);
                          SetBlendGraph(-1, 0, 0);
                        },
                        {Whole(G::Sheet, Turn(G::Sheet, 60.5, 60.5, W(G::Sheet) / 2.0, H(G::Sheet) / 2.0, scale,
                                              quarters, false, false))}});
      }
    }
  }
  for (const auto& flips : {std::pair{false, false}, std::pair{true, true}}) {
    const bool tx = flips.first, ty = flips.second;
    rows.push_back({std::string("DrawGraphRectBlended") + Mirror(tx, ty),
                    [=](const Graphs& g) {
                      SetBlendGraph(g.blend, 1, kFadeBorder, kFadeRange);
                      DrawGraphRect(30, 20, 4, 2, 8, 5, g[G::Sheet], 0, tx, ty);
                      SetBlendGraph(-1, 0, 0);
                    },
                    {Cut(G::Sheet, 30, 20, 4, 2, 8, 5, tx ? -1 : 1, ty ? -1 : 1)}});
  }
  // Turned and scaled tiles: each tile is a free quad with the graph's
  // corners, cut to the rectangle. The rectangles' centres lie on a whole
  // pixel and between pixels.
  struct TileCase {
    int x1, y1, x2, y2;
    double scale, angle;
  };
  const TileCase tileCases[] = {{10, 20, 50, 44, 1.0, 0.3},  {10, 20, 51, 45, 1.0, 0.3},  {12, 10, 60, 50, 1.5, -0.7},
                                {11, 11, 60, 50, 1.5, 2.0},  {8, 8, 56, 48, 0.75, 1.2},   {9, 8, 56, 49, 2.5, 4.0},
                                {10, 20, 50, 44, 1.5, 0.0},  {11, 21, 50, 44, 0.75, 0.0}, {10, 10, 60, 54, 2.0, 0.45},
                                {10, 20, 50, 44, 1.0, kQuarter}, {11, 21, 50, 44, 2.0, kQuarter},
                                {10, 20, 50, 44, 1.0, 2 * kQuarter}, {11, 20, 50, 44, 1.5, 3 * kQuarter},
                                {10, 20, 60, 50, 1.1, 0.0}, {11, 21, 60, 50, 1.3, 0.0}};
  for (const TileCase& t : tileCases) {
    const G g = G::Sheet;
    Row row{"DrawGraphTiledBlended" + std::to_string(t.x2 - t.x1) + "x" + std::to_string(t.y2 - t.y1) + "At" +
                Pos(t.scale) + "Turned" + Pos(t.angle),
            [=](const Graphs& graphs) {
              SetBlendGraph(graphs.blend, 1, kFadeBorder, kFadeRange);
              DrawGraphTiled(t.x1, t.y1, t.x2, t.y2, 3, 5, t.scale, t.angle, graphs[g], 0);
              SetBlendGraph(-1, 0, 0);
            },
            {}};
    // The grid about the rectangle's centre, as Tiles lays it out.
    const int w = W(g), h = H(g), n = TilesASide(g, t.x1, t.y1, t.x2, t.y2, t.scale);
    const double cx = t.x1 + (t.x2 - t.x1) * 0.5, cy = t.y1 + (t.y2 - t.y1) * 0.5;
    const double cosine = std::cos(t.angle) * t.scale, sine = std::sin(t.angle) * t.scale;
    // Each corner on the grid of 1/256 pixel before the cut to whole
    // pixels, so that a turn's rounding does not move a tile by a pixel.
    const auto at = [&](double lx, double ly) {
      const auto onGrid = [](double v) { return std::nearbyint(v * 256) / 256; };
      return std::pair{onGrid(cx + lx * cosine - ly * sine), onGrid(cy + lx * sine + ly * cosine)};
    };
    for (int r = 0; r < n; ++r) {
      for (int c = 0; c < n; ++c) {
        const auto [lx, ly] = TileOrigin(g, n, 3, 5, c, r);
        const auto [x0, y0] = at(lx, ly);
        const auto [x1, y1] = at(lx + w, ly);
        const auto [x2, y2] = at(lx + w, ly + h);
        const auto [x3, y3] = at(lx, ly + h);
        row.quads.push_back({g, {x0, x1, x2, x3}, {y0, y1, y2, y3}, true, standin::RECT{t.x1, t.y1, t.x2, t.y2}});
      }
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

// The table, built once a program: every slice's name and every slice's
// test reads it, and building it is costly under the sanitizers.
const std::vector<Row>& BlendRows() {
  static const std::vector<Row> rows = BuildBlendRows();
  return rows;
}

// ---- Drawing and comparing ---------------------------------------------------------------------

class TexelMapCompareTest : public RendererFixture {
 protected:
  // The graphs' files, encoded once a program: every renderer of every
  // slice loads them, and the 16,392-pixel-wide parent of the split graph
  // took longer to encode under the sanitizers than to load.
  struct GraphPngs {
    testsupport::Bytes coded[5];  // G::Plain to G::Glyph
    testsupport::Bytes wide, levels;
  };
  static const GraphPngs& Pngs() {
    static const GraphPngs pngs = [] {
      GraphPngs p;
      for (const G which : {G::Plain, G::Alpha, G::Sheet, G::Odd, G::Glyph}) {
        const int w = W(which), h = H(which);
        p.coded[static_cast<int>(which)] =
            which == G::Alpha
                ? testsupport::BuildRgbaPng(w, h, [](int x, int y) { return 0xFF000000u | TexelColor(x, y); })
                : testsupport::BuildRgbPng(w, h, TexelColor);
      }
      p.wide = testsupport::BuildRgbPng(kSplitParentW, H(G::Split), [](int x, int y) {
        return x >= kSplitX ? TexelColor(x - kSplitX, y) : 0u;
      });
      // Grey, so that every channel holds the level.
      p.levels = testsupport::BuildRgbPng(16, 8, [](int x, int y) {
        const std::uint32_t level = static_cast<std::uint32_t>(BlendLevel(x, y));
        return level << 16 | level << 8 | level;
      });
      return p;
    }();
    return pngs;
  }

  static int FromMemory(const testsupport::Bytes& png) {
    return CreateGraphFromMemoryImage(png.data(), static_cast<int>(png.size()));
  }

  static Graphs LoadGraphs() {
    const GraphPngs& pngs = Pngs();
    Graphs g;
    for (const G which : {G::Plain, G::Alpha, G::Sheet, G::Odd, G::Glyph}) {
      g.graph[static_cast<int>(which)] = FromMemory(pngs.coded[static_cast<int>(which)]);
      EXPECT_GT(g[which], 0);
    }
    const int parent = FromMemory(pngs.wide);
    EXPECT_GT(parent, 0);
    g.graph[static_cast<int>(G::Split)] = CreateSubGraph(kSplitX, 0, W(G::Split), H(G::Split), parent);
    EXPECT_GT(g[G::Split], 0);
    g.blend = FromMemory(pngs.levels);
    EXPECT_GT(g.blend, 0);
    g.font = CreateFontHandleByName(nullptr, 16, 3, DX_FONTTYPE_NORMAL, -1, 0, 0);
    EXPECT_GE(g.font, 0);
    EXPECT_EQ(AddFontImageGlyph(g.font, "A", g[G::Glyph], 1, 2, W(G::Glyph)), 0);
    return g;
  }

  // [renderer][row]: each row's picture made a map by `decode`.
  static std::vector<std::vector<TexelMap>> DrawAll(const std::vector<Row>& rows, int depth,
                                                    TexelMap (*decode)(const Picture&)) {
    std::vector<std::vector<TexelMap>> at;
    for (const Renderer renderer : {Renderer::Software, Renderer::D3D11, Renderer::D3D9}) {
      std::vector<TexelMap> maps;
      if (StartRenderer(renderer, depth)) {
        const Graphs graphs = LoadGraphs();
        for (const Row& row : rows) {
          SetBlendModeAndParam(0, 255);
          SetDrawTintRGB(255, 255, 255);
          SelectDrawTarget(DX_SCREEN_BACK);
          SetDrawRegion(0, 0, kWindowW, kWindowH);
          DrawRect(0, 0, kWindowW, kWindowH,
                   static_cast<int>(MakeScreenColor(kBackground >> 16, kBackground >> 8 & 0xFF, kBackground & 0xFF)), 1);
          row.draw(graphs);
          maps.push_back(decode(ReadArea(kWindow)));
        }
      }
      EndGraphics();
      maps.resize(rows.size());
      at.push_back(std::move(maps));
    }
    return at;
  }
};

std::string Texel(int t) {
  if (t == -1) return "--";
  if (t == -2) return "??";
  char text[8];
  std::snprintf(text, sizeof(text), "%X%X", t % 16, t / 16);
  return text;
}

// Whether `actual` is the texel across a border of the tie, in its
// column, its row or both: each border is settled on its own.
bool WithinTie(int expected, int tie, int actual) {
  if (tie < 0 || expected < 0 || actual < 0) return false;
  const bool column = actual % 16 == expected % 16 || actual % 16 == tie % 16;
  const bool row = actual / 16 == expected / 16 || actual / 16 == tie / 16;
  return column && row;
}

// The pixels where `actual` leaves `expected`, the first dozen listed as
// (x,y) expected/actual, a texel written as its column and row in hex.
::testing::AssertionResult SameMap(const ExpectedMap& expectedMap, const TexelMap& actual) {
  const TexelMap& expected = expectedMap.texel;
  if (expected.size() != actual.size()) return ::testing::AssertionFailure() << "no picture";
  int differing = 0;
  std::string listed;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    if (expected[i] == actual[i] || WithinTie(expected[i], expectedMap.tie[i], actual[i])) continue;
    if (++differing <= 12) {
      listed += " (" + std::to_string(i % kWindowW) + "," + std::to_string(i / kWindowW) + ") " + Texel(expected[i]) +
                "/" + Texel(actual[i]);
    }
  }
  if (differing == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << differing << " pixels differ (expected/actual):" << listed;
}

// The colour of a pixel that shows texel `t` (-1: none) through the fade:
// the texel over the background by its blend level's weight.
std::uint32_t Faded(int t) {
  const int weight = t < 0 ? 0 : FadeWeight(BlendLevel(t % 16, t / 16));
  const std::uint32_t texel = t < 0 ? 0 : TexelColor(t % 16, t / 16);
  std::uint32_t out = 0;
  for (const int shift : {0, 8, 16}) {
    const int from = kBackground >> shift & 0xFF, to = static_cast<int>(texel >> shift & 0xFF);
    out |= static_cast<std::uint32_t>(from + (to - from) * weight / 255) << shift;
  }
  return out;
}

// The blend's rounding, on each renderer its own.
constexpr int kFadeSlack = 3;

// Whether each pixel of `actual` (the picture's colours) shows the texel
// the map expects, or one a tie allows, through that texel's blend level.
::testing::AssertionResult SameFadedPicture(const ExpectedMap& expectedMap, const TexelMap& actual) {
  const TexelMap& expected = expectedMap.texel;
  if (expected.size() != actual.size()) return ::testing::AssertionFailure() << "no picture";
  const auto near = [](std::uint32_t a, std::uint32_t b) {
    for (const int shift : {0, 8, 16}) {
      if (std::abs(static_cast<int>(a >> shift & 0xFF) - static_cast<int>(b >> shift & 0xFF)) > kFadeSlack) return false;
    }
    return true;
  };
  int differing = 0;
  std::string listed;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const int e = expected[i], tie = expectedMap.tie[i];
    const std::uint32_t pixel = static_cast<std::uint32_t>(actual[i]);
    bool shown = near(pixel, Faded(e));
    for (const int column : {e % 16, tie % 16}) {
      for (const int row : {e / 16, tie / 16}) {
        shown = shown || (e >= 0 && tie >= 0 && near(pixel, Faded(column + row * 16)));
      }
    }
    if (shown) continue;
    if (++differing <= 12) {
      char colour[16];
      std::snprintf(colour, sizeof(colour), "%06X", pixel & 0xFFFFFF);
      listed += " (" + std::to_string(i % kWindowW) + "," + std::to_string(i / kWindowW) + ") " + Texel(e) + "/" +
                colour + " " + Texel(Decode(pixel));
    }
  }
  if (differing == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << differing << " pixels differ (expected texel/actual colour, its texel "
                                                       "unfaded):"
                                       << listed;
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

// Whether every quad of a row is drawn as two triangles through its whole
// texture points (a parallelogram of one texture): there a border on a
// pixel's centre lies exactly on it on the software renderer and on
// Direct3D 11 alike, whose corners share a grid, and both settle it by the
// same rule, so their maps are equal pixel for pixel, ties and all.
bool SettlesTiesAlike(const Row& row) {
  for (const QuadPlacement& q : row.quads) {
    const QuadPoint c[4] = {{q.x[0], q.y[0], 0, 0}, {q.x[1], q.y[1], 0, 0}, {q.x[3], q.y[3], 0, 0}, {q.x[2], q.y[2], 0, 0}};
    if (q.graph == G::Split || !(q.blended || Parallelogram(c))) return false;
  }
  return true;
}

void CheckEveryRow(const std::vector<Row>& rows, const std::vector<std::vector<TexelMap>>& drawn) {
  const char* dump = std::getenv("TEXEL_DUMP");
  for (std::size_t i = 0; i < rows.size(); ++i) {
    for (const Renderer renderer : {Renderer::Software, Renderer::D3D11, Renderer::D3D9}) {
      const ExpectedMap expected =
          Expected(rows[i].expected, rows[i].quads, CornerSteps(renderer), renderer != Renderer::Software);
      const TexelMap& map = drawn[static_cast<std::size_t>(renderer)][i];
      if (dump != nullptr && rows[i].name.find(dump) != std::string::npos) Dump(rows[i].name, renderer, map);
      EXPECT_TRUE(SameMap(expected, map)) << rows[i].name << " on " << RendererName(renderer);
    }
    if (!rows[i].quads.empty() && SettlesTiesAlike(rows[i])) {
      const ExpectedMap direct3D11{drawn[static_cast<std::size_t>(Renderer::D3D11)][i],
                                   TexelMap(drawn[static_cast<std::size_t>(Renderer::D3D11)][i].size(), -1)};
      EXPECT_TRUE(SameMap(direct3D11, drawn[static_cast<std::size_t>(Renderer::Software)][i]))
          << rows[i].name << ": software against record-d3d11";
    }
  }
}

// The rows a slice of a table holds, each slice a test.
constexpr std::size_t kRowsPerSlice = 24;

class TexelMapRowsTest : public TexelMapCompareTest, public ::testing::WithParamInterface<int> {};

TEST_P(TexelMapRowsTest, EveryRendererShowsEachTexelWhereTheCallPutsIt) {
  const std::vector<Row> rows = RowsOf(Rows(), GetParam(), kRowsPerSlice);
  CheckEveryRow(rows, DrawAll(rows, 32, DecodeAll));
}

// The same rows on a screen of 16 bits a pixel.
TEST_P(TexelMapRowsTest, EveryRendererShowsEachTexelWhereTheCallPutsItOnASixteenBitScreen) {
  const std::vector<Row> rows = RowsOf(Rows(), GetParam(), kRowsPerSlice);
  CheckEveryRow(rows, DrawAll(rows, 16, DecodeAll));
}

INSTANTIATE_TEST_SUITE_P(Slices, TexelMapRowsTest, ::testing::Range(0, SliceCount(Rows().size(), kRowsPerSlice)),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return SliceName(info.param, Rows().size(), kRowsPerSlice);
                         });

class TexelMapBlendTest : public TexelMapCompareTest, public ::testing::WithParamInterface<int> {};

// A quad, a tile or a cell drawn with a blend graph: each pixel shows its
// texel weighed by the blend level of that same texel, on every renderer.
TEST_P(TexelMapBlendTest, AQuadWithABlendGraphShowsEachTexelByItsOwnBlendLevel) {
  const std::vector<Row> rows = RowsOf(BlendRows(), GetParam(), kRowsPerSlice);
  const std::vector<std::vector<TexelMap>> drawn =
      DrawAll(rows, 32, [](const Picture& picture) { return TexelMap(picture.begin(), picture.end()); });
  for (std::size_t i = 0; i < rows.size(); ++i) {
    for (const Renderer renderer : {Renderer::Software, Renderer::D3D11, Renderer::D3D9}) {
      const ExpectedMap expected =
          Expected(rows[i].expected, rows[i].quads, CornerSteps(renderer), renderer != Renderer::Software);
      EXPECT_TRUE(SameFadedPicture(expected, drawn[static_cast<std::size_t>(renderer)][i]))
          << rows[i].name << " on " << RendererName(renderer);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Slices, TexelMapBlendTest, ::testing::Range(0, SliceCount(BlendRows().size(), kRowsPerSlice)),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return SliceName(info.param, BlendRows().size(), kRowsPerSlice);
                         });

// The expected maps pinned by cases worked by hand.
TEST(TexelMapExpected, PlacesTexelsByThePixelCentres) {
  const auto at = [](const TexelMap& m, int x, int y) { return m[static_cast<std::size_t>(y * kWindowW + x)]; };
  // 1:1 at 10.5: pixel 10's centre lies on the graph's left edge, which
  // holds it; pixel 18's on the right edge, which does not.
  const TexelMap half = Expected({Whole(G::Plain, Stretch(G::Plain, 10.5, 10.5, 1, 1))}, {}, 256).texel;
  EXPECT_EQ(at(half, 10, 10), 0);
  EXPECT_EQ(at(half, 17, 15), 7 + 5 * 16);
  EXPECT_EQ(at(half, 18, 10), -1);
  EXPECT_EQ(at(half, 10, 16), -1);
  // Mirrored at 10.5: the same pixels, texel 7 first and texel 0 last, each
  // once.
  const TexelMap mirrored = Expected({Whole(G::Plain, Stretch(G::Plain, 10.5, 10, -1, 1))}, {}, 256).texel;
  for (int x = 10; x < 18; ++x) EXPECT_EQ(at(mirrored, x, 10), 17 - x) << x;
  EXPECT_EQ(at(mirrored, 18, 10), -1);
  // An 8 x 6 graph a quarter turn about (10, 10): columns 7..12, rows
  // 6..13; source row 0 in column 12, source column i in row 6 + i.
  const TexelMap quarter = Expected({Whole(G::Plain, Centred(G::Plain, 10, 10, 1, 1, false, false))}, {}, 256).texel;
  EXPECT_EQ(at(quarter, 12, 6), 0);
  EXPECT_EQ(at(quarter, 7, 6), 5 * 16);
  EXPECT_EQ(at(quarter, 12, 13), 7);
  EXPECT_EQ(at(quarter, 6, 6), -1);
  EXPECT_EQ(at(quarter, 13, 6), -1);
  // Twice the size at 20.5: texel 0 on pixels 20 and 21.
  const TexelMap twice = Expected({Whole(G::Plain, Stretch(G::Plain, 20.5, 20, 2, 1))}, {}, 256).texel;
  EXPECT_EQ(at(twice, 20, 20), 0);
  EXPECT_EQ(at(twice, 21, 20), 0);
  EXPECT_EQ(at(twice, 22, 20), 1);
  // A mirrored cell: the asked texels only, right to left.
  const TexelMap cell = Expected({Cut(G::Sheet, 20, 20, 4, 2, 4, 4, -1, 1)}, {}, 256).texel;
  EXPECT_EQ(at(cell, 20, 20), 7 + 2 * 16);
  EXPECT_EQ(at(cell, 23, 20), 4 + 2 * 16);
  EXPECT_EQ(at(cell, 24, 20), -1);
}

// A quad's texel border 1/256 pixel ahead of a centre, the way the
// renderers read past it, may go to either side; one twice as far, or one
// behind the centre, may not. The graph at 1:1 from 10.5 + d: pixel 11's
// centre lies 1 - d into texel 0.
TEST(TexelMapExpected, SparesOnlyAQuadsBorderWithinAHairOfACentre) {
  const auto at11 = [](double d) {
    const double x = 10.5 + d;
    const ExpectedMap map = Expected({}, {QuadPlacement{G::Sheet, {x, x + 16, x + 16, x}, {10, 10, 18, 18}}}, 256);
    return std::pair{map.texel[10 * kWindowW + 11], map.tie[10 * kWindowW + 11]};
  };
  EXPECT_EQ(at11(1.0 / 256), (std::pair{0, 1}));
  EXPECT_EQ(at11(2.0 / 256), (std::pair{0, -1}));
  // Every renderer reads an upright quad a hair right of the centre: a
  // border a hair behind it, or a hair ahead of it on the quad mirrored
  // (the texture running left), is read alike.
  EXPECT_EQ(at11(-1.0 / 256), (std::pair{1, -1}));
  const auto mirrored11 = [](double d) {
    const double x = 10.5 + d;
    const ExpectedMap map = Expected({}, {QuadPlacement{G::Sheet, {x + 16, x, x, x + 16}, {10, 10, 18, 18}}}, 256);
    return std::pair{map.texel[10 * kWindowW + 11], map.tie[10 * kWindowW + 11]};
  };
  EXPECT_EQ(mirrored11(1.0 / 256), (std::pair{15, 14}));
  EXPECT_EQ(mirrored11(-1.0 / 256), (std::pair{14, -1}));
  // Near a column border and a row border both, each goes either way on
  // its own; a texel two columns over does not pass.
  EXPECT_TRUE(WithinTie(12 + 7 * 16, 11 + 6 * 16, 11 + 7 * 16));
  EXPECT_TRUE(WithinTie(12 + 7 * 16, 11 + 6 * 16, 12 + 6 * 16));
  EXPECT_FALSE(WithinTie(12 + 7 * 16, 11 + 6 * 16, 10 + 7 * 16));
  EXPECT_FALSE(WithinTie(12 + 7 * 16, -1, 11 + 7 * 16));
  // An affine draw spares nothing.
  const ExpectedMap plain = Expected({Whole(G::Sheet, Stretch(G::Sheet, 10.5 + 1.0 / 256, 10, 1, 1))}, {}, 256);
  EXPECT_EQ(plain.tie[10 * kWindowW + 11], -1);
  // Direct3D 9's corner grid: at 10.52 its pixel 10 is covered, on the
  // finer grid not.
  const auto first = [](int steps) {
    return Expected({Whole(G::Sheet, Stretch(G::Sheet, 10.52, 10, 1, 1))}, {}, steps).texel[10 * kWindowW + 10];
  };
  EXPECT_EQ(first(16), 0);
  EXPECT_EQ(first(256), -1);
}

}  // namespace
}  // namespace comparetest
