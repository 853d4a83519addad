// Text of every font type drawn on the software renderer and on both
// Direct3D record devices over the comparison's background. The devices
// draw from the same cache texture and must agree exactly; the software
// renderer draws from its CPU-side cache, which keeps other levels, and is
// held to the devices within them. Beside the fixed rows at 1:1, random
// rows draw every type at any size from 6 to 100 with edges of 1 to 4, at
// fractional places, scaled and turned, under every blend mode, a blend
// graph of each kind and an alpha test.
//
// The random rows of the test command come from a fixed seed. A longer run:
//   TEXT_COMPARE_ROWS=5000 TEXT_COMPARE_SEED=7 test_library_compare
//     --gtest_filter='*TextCompare*Random*'
// TEXT_COMPARE_FIRST=N starts at row N, to share a long run between
// processes; TEXT_COMPARE_DUMP=N prints the pictures of row N when it
// parts the renderers.
// A row that parts the renderers is printed as the calls that draw it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "DxFont.h"
#include "DxGraphics.h"
#include "DxGraphicsSoftBlend.h"
#include "DxHandle.h"
#include "DrawCallTable.h"
#include "RendererCompare.h"
#include "Windows/DxGraphicsD3D11StateCache.h"
#include "standin/d3d9record.h"

namespace comparetest {
namespace {

// The levels a CPU-side cache keeps. It holds 16 levels of ink, stored less
// one, so that the lowest level is not kept, where a cache texture keeps
// 64 (255 for 16 x 16 sampling):
// - plain and edged bitmaps are the same on both caches;
// - 4 x 4 sampling counts the same 16 levels on both: the pixels part by
//   the lowest level, which the CPU-side cache drops, and by an edge's
//   coverage stored to the nearest of 16;
// - the other antialiased types cut their 64 or 256 levels to 16 (the
//   body down, by up to a level), and both caches add up an edge from the
//   same fine levels, the CPU-side one then cutting it to the nearest of
//   its 16: a pixel that mixes the two parts by up to two levels.
// A level is 16 of 255 in alpha; over the background the text's colours
// stand at most 0xDF from it, and the software renderer's blend of the
// text's work image rounds by up to kRounding besides.
constexpr int kLevelAlpha = 16;
constexpr int kWidestSpan = 0xFF - 0x20;
constexpr int LevelsTolerance(int levels, int span = kWidestSpan) {
  return std::min(255, (levels * kLevelAlpha * span + 254) / 255 + (levels > 0 ? kRounding : 0));
}

struct FontCase {
  const char* name;
  int type;
  int edge;
  int levels;  // the CPU-side cache's levels the software picture may part by
};

constexpr FontCase kFonts[] = {
    {"Plain", DX_FONTTYPE_NORMAL, 0, 0},
    {"Edged", DX_FONTTYPE_EDGE, 1, 0},
    {"EdgedTwo", DX_FONTTYPE_EDGE, 2, 0},
    {"Antialiased", DX_FONTTYPE_ANTIALIASING, 0, 2},
    {"AntialiasedEdged", DX_FONTTYPE_ANTIALIASING_EDGE, 1, 2},
    {"AntialiasedEdgedTwo", DX_FONTTYPE_ANTIALIASING_EDGE, 2, 2},
    {"Antialiased4x4", DX_FONTTYPE_ANTIALIASING_4X4, 0, 1},
    {"AntialiasedEdged4x4", DX_FONTTYPE_ANTIALIASING_EDGE_4X4, 1, 1},
    {"Antialiased8x8", DX_FONTTYPE_ANTIALIASING_8X8, 0, 2},
    {"AntialiasedEdged8x8", DX_FONTTYPE_ANTIALIASING_EDGE_8X8, 1, 2},
    {"Antialiased16x16", DX_FONTTYPE_ANTIALIASING_16X16, 0, 2},
    {"AntialiasedEdged16x16", DX_FONTTYPE_ANTIALIASING_EDGE_16X16, 1, 2},
};

// The fonts a slice of the table holds, each slice a test.
constexpr std::size_t kFontsPerSlice = 4;

class TextCompareTest : public RendererFixture, public ::testing::WithParamInterface<int> {
 protected:
  // This test's slice of the table.
  std::vector<FontCase> Fonts() const {
    return RowsOf(std::vector<FontCase>(std::begin(kFonts), std::end(kFonts)), GetParam(), kFontsPerSlice);
  }

  // Each font's text on `renderer`, in table order. COMPARE_DUMP=<font
  // name> prints the font's picture.
  std::vector<Picture> DrawFonts(Renderer renderer, const std::vector<FontCase>& fonts) {
    std::vector<Picture> pictures;
    if (StartRenderer(renderer)) {
      for (const FontCase& f : fonts) {
        SetDrawRegion(0, 0, kWindowW, kWindowH);
        DrawRect(0, 0, kScreenW, kScreenH, kBackground, 1);
        const int font = CreateFontHandleByName(nullptr, 16, 3, f.type, -1, f.edge, 0);
        EXPECT_GT(font, 0) << f.name;
        DrawTextWithFont(4, 4, "Wg", 0xFFFFFF, font, 0xFF0000);
        DrawTextWithFont(40, 30, "Ag", 0xFFFF00, font, 0x0000FF, 1);
        pictures.push_back(Read(kWhole));
        if (const char* dump = getenv("COMPARE_DUMP"); dump != nullptr && std::string(dump) == f.name)
          Print(renderer, kWhole, pictures.back());
      }
    }
    EndGraphics();
    pictures.resize(fonts.size());
    return pictures;
  }
};

TEST_P(TextCompareTest, EveryFontTypeDrawsItsTextAlikeOnEveryRenderer) {
  const std::vector<FontCase> fonts = Fonts();
  const std::vector<Picture> software = DrawFonts(Renderer::Software, fonts);
  const std::vector<Picture> d3d11 = DrawFonts(Renderer::D3D11, fonts);
  const std::vector<Picture> d3d9 = DrawFonts(Renderer::D3D9, fonts);
  for (std::size_t i = 0; i < fonts.size(); ++i) {
    const FontCase& f = fonts[i];
    SCOPED_TRACE(f.name);
    // Text was drawn at all.
    EXPECT_NE(software[i], Picture(software[i].size(), kBackground));
    EXPECT_TRUE(WithinArea(kWhole, 0, d3d11[i], d3d9[i])) << "record-d3d9 against record-d3d11";
    EXPECT_TRUE(WithinArea(kWhole, LevelsTolerance(f.levels), d3d11[i], software[i]))
        << "software against record-d3d11";
  }
}

INSTANTIATE_TEST_SUITE_P(Slices, TextCompareTest, ::testing::Range(0, SliceCount(std::size(kFonts), kFontsPerSlice)),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return SliceName(info.param, std::size(kFonts), kFontsPerSlice);
                         });

// ---- Random rows ---------------------------------------------------------------------------------

constexpr int kFontTypes[] = {DX_FONTTYPE_NORMAL,
                              DX_FONTTYPE_EDGE,
                              DX_FONTTYPE_ANTIALIASING,
                              DX_FONTTYPE_ANTIALIASING_EDGE,
                              DX_FONTTYPE_ANTIALIASING_4X4,
                              DX_FONTTYPE_ANTIALIASING_EDGE_4X4,
                              DX_FONTTYPE_ANTIALIASING_8X8,
                              DX_FONTTYPE_ANTIALIASING_EDGE_8X8,
                              DX_FONTTYPE_ANTIALIASING_16X16,
                              DX_FONTTYPE_ANTIALIASING_EDGE_16X16};

// One text drawn under one draw state.
struct TextRow {
  int type = DX_FONTTYPE_NORMAL;
  int size = 16;
  int thickness = -1;
  int edge = 1;
  std::string text = "Wg";
  enum Call { Upright, Scaled, Turned } call = Upright;
  int vertical = 0;
  float x = 4.0f, y = 4.0f;  // whole for the upright and turned calls
  double sx = 1.0, sy = 1.0, angle = 0.0;
  std::uint32_t colour = 0xFFFFFF, edgeColour = 0xFF0000;
  int mode = 0, param = 255;
  int blendKind = -1, blendParam = 0, blendRange = 0;  // -1: no blend graph
  int testMode = -1, testRef = 0;
  int italic = 0;
  int spacing = 0;  // the font's character spacing

  // The calls that draw the row, to paste into a test (`wipe` the
  // screen-sized blend graph).
  std::string Code() const {
    char line[512];
    std::string code;
    std::snprintf(line, sizeof line, "const int font = CreateFontHandleByName(nullptr, %d, %d, %d, -1, %d, %d);\n", size,
                  thickness, type, edge, italic);
    code += line;
    if (spacing != 0) code += "SetFontHandleSpacing(" + std::to_string(spacing) + ", font);\n";
    if (mode != 0 || param != 255)
      code += "SetBlendModeAndParam(" + std::to_string(mode) + ", " + std::to_string(param) + ");\n";
    if (blendKind == 0) code += "SetBlendGraph(wipe, 0, " + std::to_string(blendParam) + ");\n";
    if (blendKind == 1)
      code += "SetBlendGraph(wipe, 1, " + std::to_string(blendParam) + ", " + std::to_string(blendRange) + ");\n";
    if (blendKind == 2) code += "SetBlendGraph(wipe, 2);\n";
    if (testMode != -1)
      code += "SetAlphaTestMode(" + std::to_string(testMode) + ", " + std::to_string(testRef) + ");\n";
    switch (call) {
      case Upright:
        std::snprintf(line, sizeof line, "DrawTextWithFont(%d, %d, \"%s\", 0x%06X, font, 0x%06X, %d);\n",
                      static_cast<int>(x), static_cast<int>(y), text.c_str(), colour, edgeColour, vertical);
        break;
      case Scaled:
        std::snprintf(line, sizeof line,
                      "DrawTextScaledWithFont(%gf, %gf, %g, %g, \"%s\", 0x%06X, font, 0x%06X, %d);\n", x, y, sx, sy,
                      text.c_str(), colour, edgeColour, vertical);
        break;
      case Turned:
        std::snprintf(line, sizeof line,
                      "DrawTextRotatedWithFont(%d, %d, %g, %g, 0.0, 0.0, %.17g, 0x%06X, font, 0x%06X, %d, \"%s\");\n",
                      static_cast<int>(x), static_cast<int>(y), sx, sy, angle, colour, edgeColour, vertical,
                      text.c_str());
        break;
    }
    return code + line;
  }
};

// A small generator of its own (splitmix64), so that a seed draws the
// same rows on every host.
class TextRandom {
 public:
  explicit TextRandom(std::uint64_t seed) : state_(seed) {}
  std::uint64_t Next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  int Range(int low, int high) { return low + static_cast<int>(Next() % static_cast<std::uint64_t>(high - low + 1)); }
  bool Chance(int percent) { return Range(0, 99) < percent; }
  template <class T, std::size_t N>
  const T& Pick(const T (&items)[N]) {
    return items[Range(0, static_cast<int>(N) - 1)];
  }

 private:
  std::uint64_t state_;
};

// The ranges a row's values are drawn from. A range's draw takes one
// number of the stream whatever its bounds, so each generation draws its
// rows from the same numbers: a row that once parted the renderers is
// drawn again by its seed, number and the generation that drew it.
struct RowRanges {
  int smallest, largest;  // font sizes
  std::vector<double> scales;
};
// Sizes from 8 to 64, whole and common fractional scales.
const RowRanges kFirstRanges{8, 64, {1.0, 1.0, 0.37, 0.75, 1.5, 2.0}};
// Sizes from 6 to 100 (a 4 x 4 glyph at 11, 13, 55 or 97 reaches a column
// past its advance), and scales whose texel borders fall between or on
// pixel centres at other steps (1.25 puts one on a centre every four).
const RowRanges kRanges{6, 100, {1.0, 1.0, 0.37, 0.75, 1.5, 2.0, 1.25, 0.6, 2.5, 3.3}};

TextRow RandomRow(TextRandom& r, const RowRanges& ranges = kRanges) {
  TextRow row;
  static const char* const kTexts[] = {"Wg5", "Ag", "W", "iq", "Wg", "M@"};
  static const int kThickness[] = {-1, -1, 1, 3, 5, 8};
  static const float kFractions[] = {0.0f, 0.25f, 0.37f, 0.5f, 0.75f};
  const auto scale = [&] { return ranges.scales[static_cast<std::size_t>(r.Range(0, static_cast<int>(ranges.scales.size()) - 1))]; };
  row.type = r.Pick(kFontTypes);
  row.size = r.Range(ranges.smallest, ranges.largest);
  row.thickness = r.Pick(kThickness);
  row.edge = r.Range(1, 4);
  row.text = r.Pick(kTexts);
  row.vertical = r.Chance(20) ? 1 : 0;
  row.colour = static_cast<std::uint32_t>(r.Next() & 0xFFFFFF);
  // The edge colour's draw leaves 40 bits unused: one row in five is
  // italic by them, so that each row still takes the draws it took before
  // and the rows kept by their seed and number stay what they were.
  const std::uint64_t edgeDraw = r.Next();
  row.edgeColour = static_cast<std::uint32_t>(edgeDraw & 0xFFFFFF);
  row.italic = (edgeDraw >> 32) % 5 == 0 ? 1 : 0;
  // One row in four, by more of those bits, sets the glyphs closer or
  // further apart, so that their images overlap.
  row.spacing = (edgeDraw >> 40) % 4 == 0 ? static_cast<int>((edgeDraw >> 44) % 9) - 6 : 0;
  row.x = static_cast<float>(r.Range(0, 12));
  row.y = static_cast<float>(r.Range(0, 12));
  // Written down, the first column stands one line left of the place.
  if (row.vertical == 1) row.x += 40.0f;
  switch (r.Range(0, 2)) {
    case 0: row.call = TextRow::Upright; break;
    case 1:
      row.call = TextRow::Scaled;
      row.x += r.Pick(kFractions);
      row.y += r.Pick(kFractions);
      row.sx = scale();
      row.sy = r.Chance(50) ? row.sx : scale();
      break;
    default:
      row.call = TextRow::Turned;
      row.x += 30.0f;
      row.y += 20.0f;
      row.sx = scale();
      row.sy = r.Chance(50) ? row.sx : scale();
      row.angle = r.Chance(50) ? r.Range(0, 3) * 1.5707963267948966 : static_cast<double>(r.Range(0, 6283)) / 1000.0;
      break;
  }
  if (r.Chance(60)) {
    row.mode = r.Range(-1, 32);
    row.param = r.Chance(30) ? 255 : r.Range(0, 255);
  }
  if (r.Chance(25)) {
    row.blendKind = r.Range(0, 2);
    row.blendParam = r.Range(0, 255);
    static const int kRanges[] = {0, 1, 64, 255};
    row.blendRange = r.Pick(kRanges);
  }
  if (r.Chance(20)) {
    row.testMode = r.Range(1, 8);
    row.testRef = r.Range(0, 255);
  }
  return row;
}

// Direct3D 9 puts a triangle's corners on a grid of 1/16 pixel, Direct3D
// 11 (and the software renderer) on one of 1/256: a glyph's edge scaled or
// turned onto a point within 1/32 pixel of a pixel's centre lands on
// either side of it, and a texel border so placed moves with it. At a
// small scale a pixel spans several texels, so a whole column or row of a
// glyph's box may show other texels (or none) on Direct3D 9. The two
// devices' pictures are held apart only at the pixels where Direct3D 9's
// own triangles, their corners put on the finer grid instead, cover
// otherwise or show another texel; everywhere else they agree exactly.
// Both devices take a texel from the coordinate as a float holds it, which
// the grids' two places of a centre may round onto a border or off it, so
// the texels are counted from floats here too.
// A float holds a coordinate in the texture's right half (an edge image)
// sixteen or more times more coarsely than one near its left side (the
// body): a centre that lies within that rounding short of a texel border
// shows the texel past it in the edge pass and the one before it in the
// body pass, where the software renderer, which counts in doubles, shows
// the one before in both. `rounded`, when given, receives the pixels where
// the devices' texel (on the finer grid) is not the one under the centre.
class Direct3D9Grid {
 public:
  Direct3D9Grid(int textureWidth, int textureHeight)
      : width_(std::max(1, textureWidth)), height_(std::max(1, textureHeight)) {}

  // Marks in `pixels` (the comparison's screen) every pixel the draws'
  // triangles cover otherwise or show another texel of on the two grids.
  void Mark(const std::vector<standin::d3d9record::RecordedDraw>& draws, std::vector<bool>* pixels,
            std::vector<bool>* rounded = nullptr) const {
    for (const standin::d3d9record::RecordedDraw& draw : draws) {
      const standin::DWORD fvf = draw.state.fvf;
      if ((fvf & standin::D3DFVF_POSITION_MASK) != standin::D3DFVF_XYZRHW || draw.stride == 0) continue;
      const std::size_t texAt = 16 + ((fvf & standin::D3DFVF_DIFFUSE) != 0 ? 4 : 0) +
                                ((fvf & standin::D3DFVF_SPECULAR) != 0 ? 4 : 0);
      const bool textured = (fvf & standin::D3DFVF_TEXCOUNT_MASK) != 0;
      std::vector<Corner> corners;
      for (std::size_t at = 0; at + draw.stride <= draw.vertices.size(); at += draw.stride) {
        Corner c{};
        std::memcpy(&c.x, &draw.vertices[at], 4);
        std::memcpy(&c.y, &draw.vertices[at + 4], 4);
        if (textured) {
          std::memcpy(&c.u, &draw.vertices[at + texAt], 4);
          std::memcpy(&c.v, &draw.vertices[at + texAt + 4], 4);
        }
        corners.push_back(c);
      }
      const auto vertex = [&](std::size_t k) -> const Corner* {
        const std::size_t index = draw.indices.empty() ? k : draw.indices[k];
        return index < corners.size() ? &corners[index] : nullptr;
      };
      const std::size_t count = draw.indices.empty() ? corners.size() : draw.indices.size();
      for (standin::UINT t = 0; t < draw.primitiveCount; ++t) {
        std::size_t k[3];
        if (draw.type == standin::D3DPT_TRIANGLELIST) {
          k[0] = 3 * t, k[1] = 3 * t + 1, k[2] = 3 * t + 2;
        } else if (draw.type == standin::D3DPT_TRIANGLESTRIP) {
          k[0] = t, k[1] = t + 1, k[2] = t + 2;
        } else if (draw.type == standin::D3DPT_TRIANGLEFAN) {
          k[0] = 0, k[1] = t + 1, k[2] = t + 2;
        } else {
          break;
        }
        if (k[2] >= count) break;
        const Corner* a = vertex(k[0]);
        const Corner* b = vertex(k[1]);
        const Corner* c = vertex(k[2]);
        if (a != nullptr && b != nullptr && c != nullptr) MarkTriangle(*a, *b, *c, textured, pixels, rounded);
      }
    }
  }

 private:
  struct Corner {
    float x, y, u, v;
  };
  // Whether a triangle on a grid of `steps` a pixel covers the pixel whose
  // centre is (px, py), on whole coordinates as Direct3D 9 puts them, and
  // the texel it shows there.
  struct Sample {
    bool covered;
    long long texel;   // as the devices count it, from floats
    bool nearBorder;   // the centre within a float step of a texel border
  };
  Sample At(const Corner* v[3], long long steps, int px, int py) const {
    long long x[3], y[3];
    for (int i = 0; i < 3; ++i)
      x[i] = std::llround(static_cast<double>(v[i]->x) * steps), y[i] = std::llround(static_cast<double>(v[i]->y) * steps);
    long long area = (x[1] - x[0]) * (y[2] - y[0]) - (y[1] - y[0]) * (x[2] - x[0]);
    if (area == 0) return {false, 0, false};
    int order[3] = {0, 1, 2};
    if (area < 0) std::swap(order[1], order[2]), area = -area;
    long long w[3];
    for (int i = 0; i < 3; ++i) {
      const int from = order[(i + 1) % 3], to = order[(i + 2) % 3];
      const long long dx = x[to] - x[from], dy = y[to] - y[from];
      w[i] = dx * (py * steps - y[from]) - dy * (px * steps - x[from]);
      const bool topLeft = dy < 0 || (dy == 0 && dx > 0);
      if (w[i] + (topLeft ? 0 : -1) < 0) return {false, 0, false};
    }
    double u = 0, vv = 0;
    for (int i = 0; i < 3; ++i) {
      u += static_cast<double>(w[i]) * v[order[i]]->u;
      vv += static_cast<double>(w[i]) * v[order[i]]->v;
    }
    u /= static_cast<double>(area), vv /= static_cast<double>(area);
    // A float's step at the coordinate, in texels: the devices' rounding,
    // and about what Direct3D 9's corners, moved by half a pixel in
    // floats, place the centre apart from Direct3D 11's by.
    const auto near = [](double t, int size) {
      const float f = static_cast<float>(t);
      const double step = (static_cast<double>(std::nextafter(f, INFINITY)) - f) * size;
      const double at = t * size;
      return std::fabs(at - std::nearbyint(at)) <= step;
    };
    const float fu = static_cast<float>(u) * static_cast<float>(width_);
    const float fv = static_cast<float>(vv) * static_cast<float>(height_);
    return {true, static_cast<long long>(std::floor(fv)) * (1ll << 32) + static_cast<long long>(std::floor(fu)),
            near(u, width_) || near(vv, height_)};
  }

  void MarkTriangle(const Corner& a, const Corner& b, const Corner& c, bool textured, std::vector<bool>* pixels,
                    std::vector<bool>* rounded) const {
    const Corner* v[3] = {&a, &b, &c};
    for (const Corner* p : v)
      if (!std::isfinite(p->x) || !std::isfinite(p->y) || std::fabs(p->x) > 1e6f || std::fabs(p->y) > 1e6f) return;
    const int left = std::max(0, static_cast<int>(std::floor(std::min({a.x, b.x, c.x}))) - 1);
    const int right = std::min(kScreenW - 1, static_cast<int>(std::ceil(std::max({a.x, b.x, c.x}))) + 1);
    const int top = std::max(0, static_cast<int>(std::floor(std::min({a.y, b.y, c.y}))) - 1);
    const int bottom = std::min(kScreenH - 1, static_cast<int>(std::ceil(std::max({a.y, b.y, c.y}))) + 1);
    for (int py = top; py <= bottom; ++py) {
      for (int px = left; px <= right; ++px) {
        const Sample coarse = At(v, 16, px, py), fine = At(v, 256, px, py);
        const std::size_t at = static_cast<std::size_t>(py * kScreenW + px);
        if (coarse.covered != fine.covered || (coarse.covered && coarse.texel != fine.texel)) (*pixels)[at] = true;
        if (rounded != nullptr && textured && fine.covered && fine.nearBorder) (*rounded)[at] = true;
      }
    }
  }

  int width_, height_;
};

// An alpha test draws a pixel or leaves it whole, as its alpha lies on one
// side of the reference or the other; the two caches' alphas part by up to
// the CPU-side cache's levels the font's type parts by (RowLevels, 16 of
// 255 each: a texel of 7 of 64 levels is 28 on a cache texture and 0 on
// the CPU-side cache, which cuts it to its lowest level and drops that),
// so where the reference lies between them the renderers decide apart.
// Both renderers draw the text again with the reference those levels lower
// and higher (and one more, so that a test of "or equal" decides alike at
// its edge too); under
// a test of equality, with a test that every pixel passes and one that
// none passes (one alpha decides, which either cache may hold). A pixel
// agrees when one renderer's picture at the reference lies within the
// tolerance of one of the other's three pictures: the software one's near
// the device's, or the device's near the software's, since a reference
// moved past an end of 0-255 is held there (a test of "greater than 255"
// drops the edge of alpha 255 as well as the body that straddles it, and
// only the other renderer's picture with the reference moved the other way
// shows the body passing beside its edge).
// The levels of the CPU-side cache a row's software picture may part by.
int RowLevels(const TextRow& row) {
  for (const FontCase& f : kFonts)
    if (f.type == row.type) return f.levels;
  return 0;
}

int TestStraddle(const TextRow& row) { return RowLevels(row) * kLevelAlpha + 1; }

// What a row's software picture may part from the devices' by: the
// CPU-side cache's levels (LevelsTolerance), and a blend's rounding
// (kRounding) for each blend at part strength: one for a plain or edged
// font, whose blend a level allowance holds already for an antialiased
// one, and one more for an antialiased edged font, whose edge and body are
// blended one after the other.
// A level of alpha moves a pixel by what the mode makes of it: a mode
// that mixes the text's colour with the target by the alpha (or copies)
// moves it by at most kWidestSpan of 255 over the background, one that
// adds, takes away or multiplies by the alpha by up to 255 of 255, and
// one that scales the colour by 4 first by four times that.
int LevelSpan(const TextRow& row) {
  const int mode = row.mode == -1 ? -1 : std::clamp(row.mode, 0, kD3D11BlendRows - 1);
  if (mode == -1) return kWidestSpan;
  const D3D11BlendRow& blend = kD3D11BlendTable[Graphics_D3D11_BlendRowOfMode(mode)];
  if (blend.shaderKind == 3 || blend.shaderKind == 6) return 4 * 255;
  const auto& t = blend.target;
  const bool mixes = t.BlendEnable == 0 || (t.SrcBlend == standin::D3D11_BLEND_SRC_ALPHA &&
                                            t.DestBlend == standin::D3D11_BLEND_INV_SRC_ALPHA);
  return mixes ? kWidestSpan : 255;
}

int RowTolerance(const TextRow& row) {
  const bool mixed = !(row.mode == 0 || (row.mode == 1 && row.param == 255));
  const int levels = RowLevels(row);
  if (levels == 0) return mixed ? kRounding : 0;
  return std::min(255, LevelsTolerance(levels, LevelSpan(row)) + (mixed && FontType_HasEdge(row.type) ? kRounding : 0));
}

int ChannelDistance(std::uint32_t a, std::uint32_t b) {
  int worst = 0;
  for (int shift = 0; shift < 24; shift += 8)
    worst = std::max(worst, std::abs(static_cast<int>(a >> shift & 0xFF) - static_cast<int>(b >> shift & 0xFF)));
  return worst;
}

class TextRowsTest : public RendererFixture {
 protected:
  // Each row on `renderer`; empty pictures when it cannot start.
  // `grid`, when given, receives for each row on Direct3D 9 the pixels its
  // grid may part from Direct3D 11's, and `rounded` those where the
  // devices show a texel other than the one under the centre (see
  // Direct3D9Grid).
  std::vector<Picture> DrawRows(Renderer renderer, const std::vector<TextRow>& rows,
                                std::vector<std::vector<bool>>* grid = nullptr,
                                std::vector<std::vector<bool>>* rounded = nullptr) {
    std::vector<Picture> pictures;
    if (grid != nullptr) grid->assign(rows.size(), std::vector<bool>(static_cast<std::size_t>(kScreenW * kScreenH)));
    if (rounded != nullptr)
      rounded->assign(rows.size(), std::vector<bool>(static_cast<std::size_t>(kScreenW * kScreenH)));
    if (StartRenderer(renderer)) {
      const int wipe = WipeGraph();
      for (const TextRow& row : rows) {
        SetDrawRegion(0, 0, kWindowW, kWindowH);
        DrawRect(0, 0, kScreenW, kScreenH, kBackground, 1);
        const int font = CreateFontHandleByName(nullptr, row.size, row.thickness, row.type, -1, row.edge, row.italic);
        EXPECT_GT(font, 0) << row.Code();
        if (row.spacing != 0) SetFontHandleSpacing(row.spacing, font);
        const std::uint64_t drawsBefore = standin::d3d9record::GetRecord().drawCount;
        SetBlendModeAndParam(row.mode, row.param);
        if (row.blendKind == 0) SetBlendGraph(wipe, 0, row.blendParam);
        if (row.blendKind == 1) SetBlendGraph(wipe, 1, row.blendParam, row.blendRange);
        if (row.blendKind == 2) SetBlendGraph(wipe, 2);
        if (row.testMode != -1) SetAlphaTestMode(row.testMode, row.testRef);
        const char* text = row.text.c_str();
        switch (row.call) {
          case TextRow::Upright:
            DrawTextWithFont(static_cast<int>(row.x), static_cast<int>(row.y), text, row.colour, font, row.edgeColour,
                             row.vertical);
            break;
          case TextRow::Scaled:
            DrawTextScaledWithFont(row.x, row.y, row.sx, row.sy, text, row.colour, font, row.edgeColour, row.vertical);
            break;
          case TextRow::Turned:
            DrawTextRotatedWithFont(static_cast<int>(row.x), static_cast<int>(row.y), row.sx, row.sy, 0.0, 0.0,
                                    row.angle, row.colour, font, row.edgeColour, row.vertical, text);
            break;
        }
        SetAlphaTestMode(-1, 0);
        SetBlendGraph(-1, 0, 0);
        SetBlendModeAndParam(0, 255);
        Graphics_FlushVertices();
        std::vector<standin::d3d9record::RecordedDraw> textDraws;
        if (grid != nullptr && renderer == Renderer::D3D9) {
          // The row's draws are the journal's latest; it holds a few
          // hundred of a frame, far more than a row makes.
          const standin::d3d9record::Record& record = standin::d3d9record::GetRecord();
          const std::uint64_t drawn = record.drawCount - drawsBefore;
          EXPECT_LE(drawn, record.draws.size()) << row.Code();
          textDraws.assign(record.draws.end() - static_cast<std::ptrdiff_t>(std::min<std::uint64_t>(drawn, record.draws.size())),
                           record.draws.end());
        }
        pictures.push_back(Read(kWhole));
        if (grid != nullptr && renderer == Renderer::D3D9) {
          const FontHandleData* data = GetFontHandleData(font);
          if (data != nullptr && data->textureWidthInv > 0 && data->textureHeightInv > 0)
            Direct3D9Grid(static_cast<int>(std::lround(1.0 / data->textureWidthInv)),
                          static_cast<int>(std::lround(1.0 / data->textureHeightInv)))
                .Mark(textDraws, &(*grid)[pictures.size() - 1],
                      rounded != nullptr ? &(*rounded)[pictures.size() - 1] : nullptr);
        }
        Handle_Delete(font);
      }
    }
    EndGraphics();
    pictures.resize(rows.size());
    return pictures;
  }

  int WipeGraph() {
    const int graph = LoadBlendGraph("wipe.png", WipeSpec());
    EXPECT_GT(graph, 0);
    return graph;
  }

  // Draws the rows on the three renderers and holds them against each
  // other; the number of rows that part them. Each such row is printed.
  int Compare(const std::vector<TextRow>& rows, int firstNumber) {
    // An antialiased text under an alpha test is drawn again by the
    // software renderer and Direct3D 11 with the reference a level lower
    // and higher (see TestStraddle).
    std::vector<TextRow> drawn = rows;
    std::vector<std::size_t> lower(rows.size(), 0), higher(rows.size(), 0);
    for (std::size_t i = 0; i < rows.size(); ++i) {
      if (rows[i].testMode == -1 || RowLevels(rows[i]) == 0) continue;
      TextRow moved = rows[i];
      const bool equality = rows[i].testMode == 3 || rows[i].testMode == 6;
      if (equality) moved.testMode = 1;
      moved.testRef = equality ? rows[i].testRef : std::max(0, rows[i].testRef - TestStraddle(rows[i]));
      lower[i] = drawn.size();
      drawn.push_back(moved);
      if (equality) moved.testMode = 8;
      moved.testRef = equality ? rows[i].testRef : std::min(255, rows[i].testRef + TestStraddle(rows[i]));
      higher[i] = drawn.size();
      drawn.push_back(moved);
    }
    const std::vector<Picture> software = DrawRows(Renderer::Software, drawn);
    const std::vector<Picture> d3d11 = DrawRows(Renderer::D3D11, drawn);
    std::vector<std::vector<bool>> grid, rounded;
    const std::vector<Picture> d3d9 = DrawRows(Renderer::D3D9, rows, &grid, &rounded);
    int parted = 0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
      const TextRow& row = rows[i];
      Picture held = d3d9[i];
      for (std::size_t p = 0; p < held.size() && p < grid[i].size(); ++p)
        if (grid[i][p]) held[p] = d3d11[i][p];
      const ::testing::AssertionResult devices = WithinArea(kWhole, 0, d3d11[i], held);
      Picture device = d3d11[i];
      // Where the devices' float coordinate rounds onto the next texel, the
      // software renderer shows the one under the centre.
      for (std::size_t p = 0; p < device.size() && p < rounded[i].size(); ++p)
        if (rounded[i][p]) device[p] = software[i][p];
      if (lower[i] != 0) {
        // Each pixel as the device picture nearest the software one shows
        // it, or, where none lies within the tolerance and a software
        // picture lies within it of the device's, as the software one.
        const int tolerance = RowTolerance(row);
        for (std::size_t p = 0; p < device.size(); ++p) {
          for (const std::size_t other : {lower[i], higher[i]})
            if (ChannelDistance(d3d11[other][p], software[i][p]) < ChannelDistance(device[p], software[i][p]))
              device[p] = d3d11[other][p];
          if (ChannelDistance(device[p], software[i][p]) <= tolerance) continue;
          for (const std::size_t other : {lower[i], higher[i]})
            if (ChannelDistance(software[other][p], d3d11[i][p]) <= tolerance) device[p] = software[i][p];
        }
      }
      const ::testing::AssertionResult soft = WithinArea(kWhole, RowTolerance(row), device, software[i]);
      if (devices && soft) continue;
      ++parted;
      std::printf("row %d:\n%s", firstNumber + static_cast<int>(i), row.Code().c_str());
      if (!devices) std::printf("  record-d3d9 against record-d3d11: %s\n", devices.message());
      if (const char* dump = std::getenv("TEXT_COMPARE_DUMP");
          dump != nullptr && std::atoi(dump) == firstNumber + static_cast<int>(i)) {
        Print(Renderer::Software, kWhole, software[i]);
        Print(Renderer::D3D11, kWhole, d3d11[i]);
        Print(Renderer::D3D9, kWhole, d3d9[i]);
      }
      if (!soft) std::printf("  software against record-d3d11: %s\n", soft.message());
    }
    return parted;
  }

  // Rows `start` to `count` - 1 of the seed, drawn in batches; the rows
  // that part the renderers.
  int Run(std::uint64_t seed, int count, int start = 0) {
    TextRandom random(seed);
    for (int i = 0; i < start; ++i) RandomRow(random);
    int parted = 0;
    constexpr int kBatch = 200;
    for (int first = start; first < count; first += kBatch) {
      std::vector<TextRow> rows;
      for (int i = first; i < std::min(count, first + kBatch); ++i) rows.push_back(RandomRow(random));
      parted += Compare(rows, first);
      if (::testing::Test::HasFatalFailure()) break;
    }
    return parted;
  }
};

// Edged antialiased text, where the two caches' edges and the passes of
// a blend part most: under a half alpha blend, a border fade and an alpha
// test, at sizes from 12 to 48, with edges of 2 to 4, scaled by fractions
// and whole steps, in a bold face upright, scaled and turned a quarter.
TEST_F(TextRowsTest, EdgedAntialiasedTextDrawsAlikeAtEverySizeAndUnderABlendState) {
  std::vector<TextRow> rows;
  const auto add = [&](int type, int size, int edge, const char* text, auto&& change) {
    TextRow row;
    row.type = type;
    row.size = size;
    row.edge = edge;
    row.text = text;
    row.colour = 0xFFFFFF;
    row.edgeColour = 0xFF0000;
    change(row);
    rows.push_back(row);
  };
  const auto as = [](auto&&) {};
  for (const int type : {DX_FONTTYPE_ANTIALIASING_EDGE, DX_FONTTYPE_ANTIALIASING_EDGE_8X8}) {
    add(type, 16, 1, "W", [](TextRow& r) { r.mode = 1, r.param = 128; });
    add(type, 16, 1, "W", [](TextRow& r) { r.blendKind = 1, r.blendParam = 100, r.blendRange = 64; });
    add(type, 16, 1, "W", [](TextRow& r) { r.testMode = 5, r.testRef = 128; });
    for (const int size : {12, 24, 28, 32, 40, 44, 48}) add(type, size, 1, "Wg5", as);
    for (const int edge : {2, 3, 4}) add(type, 32, edge, "Wg5", as);
    for (const double scale : {1.5, 0.75, 0.37})
      add(type, 16, 1, "Wg5", [=](TextRow& r) { r.call = TextRow::Scaled, r.sx = r.sy = scale; });
  }
  for (const int size : {14, 16}) add(DX_FONTTYPE_ANTIALIASING_EDGE_4X4, size, 1, "4x4", as);
  add(DX_FONTTYPE_ANTIALIASING_EDGE, 16, 1, "Wg", [](TextRow& r) { r.thickness = 5; });
  add(DX_FONTTYPE_ANTIALIASING_EDGE, 16, 1, "Wg",
      [](TextRow& r) { r.thickness = 5, r.call = TextRow::Scaled, r.sx = r.sy = 2.0; });
  add(DX_FONTTYPE_ANTIALIASING_EDGE, 16, 1, "Wg",
      [](TextRow& r) { r.thickness = 5, r.call = TextRow::Turned, r.x = 40, r.y = 4, r.angle = 1.5707963267948966; });
  EXPECT_EQ(Compare(rows, 0), 0);
}

// Glyphs whose image reaches past the pen's advance or starts left of the
// pen: a 4 x 4 font rounds its advance to the nearest pixel and its width
// up, so "5" in a thin or bold face at 11 and 13, and in the plain face at
// 14 with an edge of 2, has a last column past its advance; "j" hangs left
// of its pen. Each is drawn whole, upright (through the work image, under
// a blend or not), down the page and at the screen's left edge, and so is
// a line that starts left of the screen and ends past its right edge.
TEST_F(TextRowsTest, GlyphsReachingPastTheirAdvanceDrawWhole) {
  struct Face {
    int size, thickness, edge;
  };
  std::vector<TextRow> rows;
  for (const int type : {DX_FONTTYPE_ANTIALIASING_4X4, DX_FONTTYPE_ANTIALIASING_EDGE_4X4}) {
    for (const Face face : {Face{11, 5, 1}, Face{13, 1, 1}, Face{14, -1, 2}}) {
      TextRow row;
      row.type = type;
      row.size = face.size;
      row.thickness = face.thickness;
      row.edge = face.edge;
      row.text = "5";
      row.x = row.y = 3;
      row.colour = 0x8F979F;
      row.edgeColour = 0xD20A0D;
      rows.push_back(row);
      row.mode = 1, row.param = 200;
      rows.push_back(row);
      row.mode = 0, row.param = 255;
      row.vertical = 1, row.x = 40;
      rows.push_back(row);
    }
    TextRow lean;
    lean.type = type;
    lean.size = 24;
    lean.text = "j5j";
    lean.x = 0;
    lean.y = 3;
    rows.push_back(lean);
    // A line wider than the screen, starting left of it.
    lean.text = "Wg5Wg5Wg5";
    lean.x = -20;
    rows.push_back(lean);
  }
  EXPECT_EQ(Compare(rows, 0), 0);
}

// Text leaves the blend graph as it found it, of each kind: a graph drawn
// after the text is drawn through the same blend graph as one drawn before.
TEST_F(TextRowsTest, TextLeavesTheBlendGraphOfEachKindAsItWas) {
  for (const Renderer renderer : {Renderer::Software, Renderer::D3D11, Renderer::D3D9}) {
    SCOPED_TRACE(RendererName(renderer));
    ASSERT_TRUE(StartRenderer(renderer));
    const int wipe = WipeGraph();
    const testsupport::Bytes png = testsupport::BuildRgbPng(32, 16, PictureColor);
    const int picture = CreateGraphFromMemoryImage(png.data(), static_cast<int>(png.size()));
    ASSERT_GT(picture, 0);
    const int font = CreateFontHandleByName(nullptr, 16, -1, DX_FONTTYPE_ANTIALIASING_EDGE, -1, 1, 0);
    const std::function<void()> kinds[] = {[&] { SetBlendGraph(wipe, 0, 96); }, [&] { SetBlendGraph(wipe, 2); },
                                           [&] { SetBlendGraph(wipe, 1, 128, 64); }};
    for (std::size_t k = 0; k < std::size(kinds); ++k) {
      SCOPED_TRACE("kind " + std::to_string(k));
      const auto drawGraph = [&] {
        DrawRect(0, 0, kScreenW, kScreenH, kBackground, 1);
        kinds[k]();
        DrawGraphAt(8, 8, picture, 1);
        const Picture drawn = Read(kWhole);
        SetBlendGraph(-1, 0, 0);
        return drawn;
      };
      const Picture before = drawGraph();
      DrawRect(0, 0, kScreenW, kScreenH, kBackground, 1);
      kinds[k]();
      DrawTextWithFont(50, 30, "Wg", 0xFFFFFF, font, 0xFF0000);
      DrawTextScaledWithFont(50.5f, 30.5f, 1.5, 1.5, "Wg", 0xFFFFFF, font, 0xFF0000);
      DrawGraphAt(8, 8, picture, 1);
      SetBlendGraph(-1, 0, 0);
      const Picture after = Read(kWhole);
      const standin::RECT graphArea{8, 8, 40, 24};
      const auto cut = [&](const Picture& p) {
        Picture part;
        for (int y = graphArea.top; y < graphArea.bottom; ++y)
          for (int x = graphArea.left; x < graphArea.right; ++x)
            part.push_back(p[static_cast<std::size_t>(y * kScreenW + x)]);
        return part;
      };
      EXPECT_TRUE(WithinArea(graphArea, 0, cut(before), cut(after)));
    }
    Handle_Delete(font);
    EndGraphics();
  }
}

// A plain or edged font in blend mode 0 under an alpha test that lets
// alpha 0 through: the clear texels round the glyphs are left as they were
// on every renderer, and the ink is drawn whole or not at all as its alpha
// passes. Upright, scaled between pixels and turned, under tests that
// pass alpha 0 alone (at most 0), alpha 0 and full ink (not 128), and
// every alpha.
TEST_F(TextRowsTest, KeyedTextUnderATestPassingAlphaZeroLeavesItsBoxClear) {
  struct Test {
    int mode, ref;
    bool inkPasses;
  };
  const Test tests[] = {{4, 0, false}, {6, 128, true}, {8, 0, true}};
  std::vector<TextRow> rows, untested;
  std::vector<bool> inkPasses;
  for (const int type : {DX_FONTTYPE_NORMAL, DX_FONTTYPE_EDGE}) {
    for (const Test& test : tests) {
      for (const TextRow::Call call : {TextRow::Upright, TextRow::Scaled, TextRow::Turned}) {
        TextRow row;
        row.type = type;
        row.size = 20;
        row.edge = 2;
        row.text = "Wg";
        row.colour = 0x40C0FF;
        row.edgeColour = 0xFF2000;
        row.call = call;
        if (call == TextRow::Scaled) row.x = row.y = 4.5f, row.sx = row.sy = 1.5;
        if (call == TextRow::Turned) row.x = 40, row.y = 20, row.angle = 0.5;
        untested.push_back(row);
        row.testMode = test.mode;
        row.testRef = test.ref;
        rows.push_back(row);
        inkPasses.push_back(test.inkPasses);
      }
    }
  }
  const Picture blank(static_cast<std::size_t>((kWhole.right - kWhole.left) * (kWhole.bottom - kWhole.top)), kBackground);
  for (const Renderer renderer : {Renderer::Software, Renderer::D3D11, Renderer::D3D9}) {
    SCOPED_TRACE(RendererName(renderer));
    const std::vector<Picture> tested = DrawRows(renderer, rows);
    const std::vector<Picture> plain = DrawRows(renderer, untested);
    for (std::size_t i = 0; i < rows.size(); ++i) {
      ASSERT_NE(plain[i], blank) << rows[i].Code();
      EXPECT_TRUE(WithinArea(kWhole, 0, inkPasses[i] ? plain[i] : blank, tested[i])) << rows[i].Code();
    }
  }
}

// Random rows that once parted the renderers, drawn again by their seed
// and number: antialiased text under an alpha test whose reference lies
// near an end of 0-255 (greater than 243 or 248, at least 250, not 255) or
// on a level (not 127, not 159), a 16 x 16 font in the modes that add or
// take away its colour by its alpha (22 scales the colour by 4 first), and
// text scaled or turned at .37, where a glyph's edge column on Direct3D
// 9's grid shows other texels. From the sizes up to 100 and the finer
// scales: edged text turned or scaled at sizes above 40, where a centre
// lies within a float's step of an edge texel's border (the edge image
// in the texture's right half), and an 8 x 8 font under a test of at most
// 3, whose faint texels the CPU-side cache holds at 0.
TEST_F(TextRowsTest, RowsThatOncePartedTheRenderersDrawAlike) {
  struct Once {
    std::uint64_t seed;
    int number;
    const RowRanges* ranges;
  };
  const Once once[] = {{8, 19, &kFirstRanges},      {8, 650, &kFirstRanges},  {8, 1356, &kFirstRanges},
                       {8, 765, &kFirstRanges},     {7, 298, &kFirstRanges},  {7, 555, &kFirstRanges},
                       {7, 125, &kFirstRanges},     {8, 1370, &kFirstRanges}, {8, 107, &kFirstRanges},
                       {8, 2107, &kFirstRanges},    {8, 430, &kFirstRanges},  {7, 148, &kFirstRanges},
                       {8, 103, &kFirstRanges},     {7, 29, &kFirstRanges},   {4242, 261, &kFirstRanges},
                       {9001, 241, &kRanges},       {9001, 326, &kRanges},    {9001, 1390, &kRanges},
                       {9001, 2328, &kRanges},      {9001, 2572, &kRanges},   {9001, 2630, &kRanges},
                       {9001, 4510, &kRanges},      {31337, 938, &kRanges},   {31337, 1077, &kRanges},
                       {31337, 3628, &kRanges},     {31337, 4698, &kRanges},  {4242, 886, &kRanges}};
  std::vector<TextRow> rows;
  for (const Once& row : once) {
    TextRandom random(row.seed);
    for (int i = 0; i < row.number; ++i) RandomRow(random, *row.ranges);
    rows.push_back(RandomRow(random, *row.ranges));
  }
  EXPECT_EQ(Compare(rows, 0), 0);
}

// Direct3D9Grid at its edge: a quad whose left side lies 1/32 pixel less
// a hair right of a column of pixel centres covers that column on the
// coarse grid only; a hair more, or a whole pixel, on neither. Texels move
// only with corners the grids place apart.
TEST(TextRowsAllowance, Direct3D9GridSparesOnlyThePixelsTheGridsPartOn) {
  const auto quad = [](float left, float uLeft, float uRight = 1.0f) {
    struct Vertex {
      float x, y, z, rhw, u, v;
    };
    const float right = 20.0f, top = 4.0f, bottom = 8.0f;
    const Vertex v[6] = {{left, top, 0, 1, uLeft, 0},     {right, top, 0, 1, uRight, 0},
                         {left, bottom, 0, 1, uLeft, 1},  {right, bottom, 0, 1, uRight, 1},
                         {left, bottom, 0, 1, uLeft, 1},  {right, top, 0, 1, uRight, 0}};
    standin::d3d9record::RecordedDraw draw;
    draw.type = standin::D3DPT_TRIANGLELIST;
    draw.primitiveCount = 2;
    draw.vertexCount = 6;
    draw.stride = sizeof(Vertex);
    draw.state.fvf = standin::D3DFVF_XYZRHW | standin::D3DFVF_TEX1;
    draw.vertices.resize(sizeof v);
    std::memcpy(draw.vertices.data(), v, sizeof v);
    return std::vector<standin::d3d9record::RecordedDraw>{draw};
  };
  const auto marked = [](const std::vector<standin::d3d9record::RecordedDraw>& draws, int textureWidth) {
    std::vector<bool> pixels(static_cast<std::size_t>(kScreenW * kScreenH));
    Direct3D9Grid(textureWidth, 1).Mark(draws, &pixels);
    std::vector<int> columns;
    for (int x = 0; x < kScreenW; ++x)
      if (pixels[static_cast<std::size_t>(5 * kScreenW + x)]) columns.push_back(x);
    return columns;
  };
  EXPECT_EQ(marked(quad(10.03f, 0.0f), 1), std::vector<int>{10});
  EXPECT_EQ(marked(quad(10.035f, 0.0f), 1), std::vector<int>{});
  EXPECT_EQ(marked(quad(10.0f, 0.0f), 1), std::vector<int>{});
  // Ten texels: from corners on both grids each centre shows the same
  // texel; with the left side moved by the coarse grid, every centre lies
  // on a texel border there and not on the fine grid.
  EXPECT_EQ(marked(quad(10.0f, 0.05f), 10), std::vector<int>{});
  EXPECT_EQ(marked(quad(10.03f, 0.0f), 10).size(), 10u);

  // One texel a pixel of a texture 1024 wide from column 4, each centre as
  // far from a texel border as the left side's coordinate is: a float's
  // step there is 2^-24 (1/16384 texel) in the right half, a sixteenth of
  // that near its left side.
  const auto rounded = [&](float uLeft) {
    std::vector<bool> pixels(static_cast<std::size_t>(kScreenW * kScreenH)), near = pixels;
    Direct3D9Grid(1024, 1).Mark(quad(4.0f, uLeft, uLeft + 16.0f / 1024.0f), &pixels, &near);
    int columns = 0;
    for (int x = 0; x < kScreenW; ++x) columns += near[static_cast<std::size_t>(5 * kScreenW + x)] ? 1 : 0;
    return columns;
  };
  const float step = std::ldexp(1.0f, -24);
  EXPECT_EQ(rounded(0.5f - step / 2), 16);  // a step short of each border
  EXPECT_EQ(rounded(0.5f + step), 16);      // a step past it
  EXPECT_EQ(rounded(0.5f + 2 * step), 0);
  EXPECT_EQ(rounded(0.5f + 0.5f / 1024.0f), 0);
  EXPECT_EQ(rounded(1.0f / 128.0f + step), 0);  // as near, in the left half
}

TEST_F(TextRowsTest, RandomTextRowsDrawAlikeOnEveryRenderer) {
  const char* countText = std::getenv("TEXT_COMPARE_ROWS");
  const char* seedText = std::getenv("TEXT_COMPARE_SEED");
  const int count = countText != nullptr ? std::atoi(countText) : 60;
  const char* firstText = std::getenv("TEXT_COMPARE_FIRST");
  const std::uint64_t seed = seedText != nullptr ? std::strtoull(seedText, nullptr, 10) : 1;
  const int first = firstText != nullptr ? std::atoi(firstText) : 0;
  if (countText != nullptr)
    std::printf("text rows %d to %d from seed %llu\n", first, count - 1, static_cast<unsigned long long>(seed));
  EXPECT_EQ(Run(seed, count, first), 0);
}

// What the table of draw calls says the random rows draw, they draw:
// every call and parameter listed for them over its range and at each of
// its values (see RandomCallsGenerator for the rule).
TEST(TextRowsGenerator, DrawsEveryParameterOverTheRangeTheTableGivesIt) {
  DrawnInputs inputs;
  TextRandom random(3);
  for (int i = 0; i < 20000; ++i) inputs.Note(RandomRow(random).Code());
  std::string unmet;
  for (const std::string& line : UnmetClaims(inputs, kText, 0.4)) unmet += line + "\n";
  EXPECT_EQ(unmet, "");
}


// "AgWm" at 20 pixels, white on a red edge, its glyphs set `spacing`
// pixels apart from their advances.
TextRow OverlappingRow(int type, int spacing) {
  TextRow row;
  row.type = type;
  row.size = 20;
  row.spacing = spacing;
  row.text = "AgWm";
  row.colour = 0xFFFFFF;
  row.edgeColour = 0xFF0000;
  return row;
}

// Glyphs set so close that their images overlap, by a negative spacing and
// leaning italics: each glyph covers the one before where it is inked and
// lets it through where it is not, on every renderer, under the plain
// blend and at part strength (where a pixel two glyphs ink is blended
// twice, as the devices draw one glyph after the other).
TEST_F(TextRowsTest, OverlappingGlyphsDrawAlikeOnEveryRenderer) {
  std::vector<TextRow> rows;
  for (const int type : kFontTypes)
    for (const int spacing : {-3, -6})
      for (const int italic : {0, 1}) {
        TextRow row = OverlappingRow(type, spacing);
        row.italic = italic;
        rows.push_back(row);
        row.mode = 1;
        row.param = 160;
        rows.push_back(row);
        row.call = TextRow::Scaled;
        row.sx = row.sy = 1.5;
        row.vertical = 1;
        row.x = 50.25f;
        rows.push_back(row);
      }
  EXPECT_EQ(Compare(rows, 0), 0);
}

// Edged antialiased text whose glyphs overlap, upright and turned down,
// under the draw states that blend a glyph's edge and its body apart: a
// blend at part strength, an adding blend and an alpha test. The devices
// blend each glyph's edge and then its body, glyph after glyph, so where a
// glyph's edge lies over the body of the glyph before, the edge shows (a
// line's edges all blended before its bodies showed the body there, by up
// to 105).
TEST_F(TextRowsTest, OverlappingEdgedAntialiasedGlyphsAtPartStrength) {
  std::vector<TextRow> rows;
  for (const int type : {DX_FONTTYPE_ANTIALIASING_EDGE, DX_FONTTYPE_ANTIALIASING_EDGE_4X4,
                         DX_FONTTYPE_ANTIALIASING_EDGE_8X8, DX_FONTTYPE_ANTIALIASING_EDGE_16X16})
    for (const int vertical : {0, 1}) {
      TextRow row = OverlappingRow(type, -6);
      row.vertical = vertical;
      row.mode = 1;
      row.param = 160;
      rows.push_back(row);
      row.mode = 2;
      row.param = 200;
      rows.push_back(row);
      row.mode = 1;
      row.param = 255;
      row.testMode = 5;
      row.testRef = 100;
      rows.push_back(row);
    }
  EXPECT_EQ(Compare(rows, 0), 0);
}

// Edged text sampled 16 x 16, white on a red edge, kana, kanji and ASCII
// at sizes 12 to 24: on from one to three edge pixels a glyph the body
// covers a block by 16 to 31 of its 256 samples, which the devices show as
// a faint trace of white over the edge (alpha 31 or less), and which the
// CPU-side cache has to keep at its lowest stored level, not drop.
TEST_F(TextRowsTest, EdgedSixteenBySixteenFaintBodyOverTheEdge) {
  std::vector<TextRow> rows;
  for (const char* text : {"\xE3\x81\x82\xE6\xBC\xA2g", "Wg@"})
    for (const int size : {12, 20, 24})
      for (const int edge : {1, 2}) {
        TextRow row;
        row.type = DX_FONTTYPE_ANTIALIASING_EDGE_16X16;
        row.size = size;
        row.edge = edge;
        row.text = text;
        row.colour = 0xFFFFFF;
        row.edgeColour = 0xFF0000;
        row.x = row.y = 2;
        rows.push_back(row);
      }
  EXPECT_EQ(Compare(rows, 0), 0);
}
}  // namespace
}  // namespace comparetest
