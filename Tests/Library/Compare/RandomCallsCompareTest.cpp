// Short random sequences of drawing calls, drawn on the software renderer
// and on both Direct3D record devices and held against each other as the
// comparison table's rows are. Where the table keeps one place, one draw
// region and one call at a time, a sequence picks its draw target (the
// screen, a graph, a sub-graph at its parent's corner, at its edge, partly
// outside it, a sub-graph of a sub-graph), its draw region (whole,
// narrowed, empty, outside), its mask (off, letting everything through,
// holding a pattern) and one to four calls, each with its blend mode and
// parameter, tint, transparency and colour. The graph draws take the
// picture, a plain graph or one of the scene's graphs 8,192 and 70,000
// pixels wide; between two calls the screen size or the window mode may
// change, or the device be lost and restored. Sequences of their own run on
// a 16-bit screen (see AtSixteenBits).
//
// A sequence that parts the renderers is shrunk, a step at a time, to the
// shortest and plainest one that still does, and printed as code to paste
// into a test.
//
// The fixed seeds run in the test command. A longer run:
//   COMPARE_SEQUENCES=10000 COMPARE_SEED=1 test_library_compare
//     --gtest_filter='*RandomCalls*'
// or `bash Tools/fuzz --compare 10000 1`. COMPARE_FIRST=750 starts the
// run at sequence 750 of the seed, in a batch of its own: the way to draw
// again what came before a difference in its batch; COMPARE_ONLY=817,833
// draws just those sequences, in one start.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "DxBaseFunc.h"
#include "DxFont.h"
#include "DxGraphics.h"
#include "DxMask.h"
#include "DrawCallTable.h"
#include "RendererCompare.h"
#include "Windows/DxGraphicsDeviceTexel.h"
#include "Windows/DxWindow.h"
#include "standin/d3d9record.h"
#include "standin/user32.h"

namespace comparetest {
namespace {

// ---- Sequences -----------------------------------------------------------------------------------

enum class TargetKind { Screen, Graph, SubAtCorner, SubAtEdge, SubPartlyOutside, SubOfSub };
enum class RegionKind { Whole, Narrowed, Empty, Outside };
enum class MaskKind { Off, Open, Pattern };
enum class CallKind {
  Graph,
  AlphaGraph,
  FilledBox,
  BoxOutline,
  Line,
  Circle,
  Ellipse,
  Text,
  Clear,
  ClearRect,
  FillGraph,
  // Drawn in copy mode without tint; held pixel for pixel but where Reach
  // says.
  Stretched,
  Turned,
  TurnedAboutAPoint,
  Quad,
  Tiled,
  ThickLine,
  FilledTriangle,
  // A rectangle of the picture at 1:1 (or mirrored), widths up to the int
  // range's end; held pixel for pixel.
  GraphRect,
  // A cell of the picture inside it at a position with a fraction
  // (DrawGraphRectF, in all four flips) or stretched between two such
  // corners (DrawGraphRectStretchedF); held pixel for pixel.
  GraphRectF,
};
constexpr int kCallKinds = static_cast<int>(CallKind::GraphRectF) + 1;

const char* const kTargetNames[] = {"screen", "graph", "sub-graph at the corner", "sub-graph at the edge",
                                    "sub-graph partly outside", "sub-graph of a sub-graph"};

struct Call {
  CallKind kind = CallKind::FilledBox;
  int mode = 0;  // blend mode and parameter set before the call
  int param = 255;
  int tint = 0xFFFFFF;
  int trans = 0;
  int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  int colour = 0xFFFFFF;
  // The geometric kinds: two more corners of a quad or a triangle's third
  // corner (x3, y3), a source position (x3, y3) and size (x4, y4) of a
  // rectangle draw, the scroll of a tiled draw (x3, y3), the scale in
  // thousandths, the angle in thousandths of a radian, the mirror flags, a
  // line's thickness, and whether the plain red graph or one of the wide
  // graphs (1 kWideW, 2 kWiderW across) is drawn rather than the picture.
  int x3 = 0, y3 = 0, x4 = 0, y4 = 0;
  int scaleMilli = 1000, angleMilli = 0;
  // Quarter turns of a placed draw (see Placed), or -1: the angle is
  // angleMilli.
  int quarters = -1;
  // A placed draw: whole positions near the target, whole-factor scales and
  // quarter turns of the picture or the red graph, where every renderer
  // shows each texel on the same pixel.
  bool placed = false;
  int turnX = 0, turnY = 0;
  int thickness = 1;
  bool red = false;
  int wide = 0;
  // The fractions of a cell's float corners, in 256ths of a pixel, and
  // whether it is stretched between (x1, y1) and (x2, y2).
  int fracX = 0, fracY = 0;
  bool stretchedCell = false;
  // A blend graph set for the draw (0 none, 1 the ramp, 2 the wipe), its
  // kind (0 a cross-fade at `border`, 1 a border fade at `border` over
  // `range`, 2 the graph's levels as they are), with its border value and
  // range.
  int blend = 0;
  int blendKind = 1;
  int border = 0, range = 0;
  // Which of the calls that draw alike draws it: DrawGraphAt, DrawGraphAtF,
  // DrawGraphFlipped or DrawGraphFlippedF (0-3) for the graph kinds;
  // DrawRect or DrawFilledBox / DrawBoxOutline (0-1) for the boxes;
  // DrawGraphStretched or DrawGraphStretchedF (0-1); the turns with double
  // or float scale and angle (0-1); a triangle filled or outlined (0-1);
  // 4: a border fade drawn by DrawGraphWithBlendGraph.
  int form = 0;
  // A text's edge colour; a graph fill's alpha.
  int edgeColour = 0;
  int alpha = 255;
  // Set for the sequence it lies in: the mask screen is on.
  bool masked = false;
};

// What may come between two calls of a sequence: the screen size changed
// (ConfigureScreenMode), full screen and back (ChangeWindowMode), the
// device lost and restored. A screen change restarts the graphics, which
// deletes every graph and mask; a restored device keeps the handles but
// not what was drawn. Either way the sequence draws its background, fills
// its parent graph and sets up its target, region and mask again, and the
// calls after it are compared.
enum class Interruption { None, ScreenSize, WindowMode, DeviceLoss };
const char* const kInterruptions[] = {"", "ChangeScreenSize()", "SwitchToFullScreenAndBack()",
                                      "LoseAndRestoreDevice()"};

struct Sequence {
  Interruption interruption = Interruption::None;
  std::size_t interruptAt = 0;  // before this call; the number of calls: after the last
  TargetKind target = TargetKind::Screen;
  RegionKind region = RegionKind::Whole;
  standin::RECT regionRect{};  // narrowed, empty or outside
  MaskKind mask = MaskKind::Off;
  int maskX = 0, maskY = 0;
  int maskType = DX_MASKTRANS_COPY;  // how the pattern meets the open mask under it
  std::vector<Call> calls;
};

// The parent graph of the graph targets, and where each target lies in it.
constexpr int kParentW = 48;
constexpr int kParentH = 32;
constexpr int kParentX = 24;  // where the parent is shown on the screen
constexpr int kParentY = 16;

// The size of the draw target a sequence draws into.
void TargetSize(TargetKind target, int* width, int* height) {
  switch (target) {
    case TargetKind::Screen: *width = kScreenW, *height = kScreenH; return;
    case TargetKind::Graph: *width = kParentW, *height = kParentH; return;
    case TargetKind::SubOfSub: *width = 16, *height = 12; return;
    // Cut at the parent's edge.
    case TargetKind::SubPartlyOutside: *width = 12, *height = 8; return;
    default: *width = 20, *height = 14; return;
  }
}

// Combinations in which the renderers part by rules of their own (kApart
// below); the generator leaves them out, and
// ExclusionsPartTheRenderersJustInsideAndNotJustOutside draws each just
// inside and just outside. Every call kind is drawn in every blend mode
// (-1 to 32) and tint; filtered draws are never generated (the table of
// calls holds them). Stretched, turned, quad and tiled draws, thick lines
// and filled triangles, slivers too, are held pixel for pixel but for the
// allowance of Reach below.

// The smallest height of a filled triangle (or of the triangle of a
// quad's first three corners): twice its area over its longest side.
double Thinnest(const Call& c) {
  const double ax = c.x1, ay = c.y1, bx = c.x2, by = c.y2, cx = c.x3, cy = c.y3;
  const double twiceArea = std::abs((bx - ax) * (cy - ay) - (by - ay) * (cx - ax));
  const double longest =
      std::max({std::hypot(bx - ax, by - ay), std::hypot(cx - bx, cy - by), std::hypot(ax - cx, ay - cy)});
  return longest == 0.0 ? 0.0 : twiceArea / longest;
}

struct Apart {
  const char* what;
  bool (*matches)(const Call& call);
};
const Apart kApart[] = {
    // A graph fill on the devices draws a box into the graph as the draw
    // target, and an active mask screen cuts it; the software renderer
    // fills the graph's image directly.
    {"a graph fill while the mask screen is on", [](const Call& c) { return c.kind == CallKind::FillGraph && c.masked; }},
};

bool Allowed(const Call& call) {
  for (const Apart& apart : kApart) {
    if (apart.matches(call)) return false;
  }
  return true;
}

// A small generator of its own (splitmix64), so that a seed draws the same
// sequences on every library.
class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed) {}
  std::uint32_t Next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return static_cast<std::uint32_t>((z ^ (z >> 31)) >> 32);
  }
  // lo..hi, both included.
  int Range(int lo, int hi) { return lo + static_cast<int>(Next() % static_cast<std::uint32_t>(hi - lo + 1)); }
  bool OneIn(int n) { return Range(1, n) == 1; }

 private:
  std::uint64_t state_;
};

int Colour(Random& r) {
  static const int kColours[] = {0xFFFFFF, 0x000000, 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00, 0xC08020, 0x40C0A0};
  return r.OneIn(2) ? kColours[r.Range(0, 7)] : static_cast<int>(r.Next() & 0xFFFFFF);
}

// A coordinate of a geometric draw: near the target, or far past it, up
// to 2^24, where floats still hold every whole pixel (the devices take
// positions as floats). The farthest draw the plain graph, so that only
// the edges that cross the target are compared.
int FarCoordinate(Random& r, int size, bool* farthest) {
  constexpr int kLimit = 1 << 24;
  switch (r.Range(0, 3)) {
    case 0: return r.Range(-10, size + 10);
    case 1: return (r.OneIn(2) ? -1 : 1) * r.Range(8000, 40000);
    case 2: return (r.OneIn(2) ? -1 : 1) * r.Range(40000, 300000);
    default: *farthest = true; return (r.OneIn(2) ? -1 : 1) * r.Range(300000, kLimit);
  }
}

// A scale of a turned draw in thousandths: small, near 1, or up to 3000.
int ScaleMilli(Random& r) {
  switch (r.Range(0, 2)) {
    case 0: return r.Range(2000, 8000);
    case 1: return r.Range(8000, 100000);
    default: return r.Range(100000, 3000000);
  }
}

// The height of a wide graph (1 kWideW, 2 kWiderW across).
int WideHeight(int wide) { return wide == 1 ? kWideH : kWiderH; }

// A scale in thousandths for a wide graph: eight pixels high and more, and
// at most 2^24 pixels across.
int WideScaleMilli(Random& r, int wide) { return r.Range(8000 / WideHeight(wide), wide == 1 ? 2000000 : 200000); }

// A placed graph draw: the 16 x 16 picture or the red graph at whole
// positions near the target, stretched by whole factors, turned by quarter
// turns and mirrored; tiles over a rectangle whose middle is a whole pixel.
void Placed(Random& r, int width, int height, Call& c) {
  c.placed = true;
  c.wide = 0;
  c.red = r.OneIn(3);
  c.scaleMilli = 1000 * r.Range(1, 3);
  c.quarters = r.Range(0, 3);
  c.angleMilli = 0;
  c.turnX = r.Range(0, 1);
  c.turnY = r.Range(0, 1);
  const int along = 16 * r.Range(1, 3);
  const int across = 16 * r.Range(1, 3);
  switch (c.kind) {
    case CallKind::Stretched:
      c.x1 = r.Range(-24, width + 8);
      c.y1 = r.Range(-24, height + 8);
      c.x2 = c.x1 + (r.OneIn(3) ? -along : along);
      c.y2 = c.y1 + (r.OneIn(3) ? -across : across);
      break;
    case CallKind::Turned:
    case CallKind::TurnedAboutAPoint:
      c.x1 = r.Range(-8, width + 8);
      c.y1 = r.Range(-8, height + 8);
      c.x2 = r.Range(0, 16);
      c.y2 = r.Range(0, 16);
      break;
    case CallKind::Quad: {
      // The graph's top-left corner on a corner of a box, its x axis along
      // one side and its y axis along the other, either way round.
      static const int kAxes[4][2] = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}};
      const int* ax = kAxes[c.quarters];
      const int* ay = kAxes[(c.quarters + (c.turnX != 0 ? 3 : 1)) % 4];
      c.x1 = r.Range(-24, width + 8);
      c.y1 = r.Range(-24, height + 8);
      c.x2 = c.x1 + ax[0] * along, c.y2 = c.y1 + ax[1] * along;
      c.x3 = c.x2 + ay[0] * across, c.y3 = c.y2 + ay[1] * across;
      c.x4 = c.x1 + ay[0] * across, c.y4 = c.y1 + ay[1] * across;
      break;
    }
    case CallKind::Tiled:
      c.x1 = r.Range(-10, width + 10);
      c.y1 = r.Range(-10, height + 10);
      c.x2 = c.x1 + 2 * r.Range(-width / 2, width / 2);
      c.y2 = c.y1 + 2 * r.Range(-height / 2, height / 2);
      c.x3 = r.Range(-40, 40);
      c.y3 = r.Range(-40, 40);
      break;
    default: break;
  }
}

// A blend mode and its parameter, one call in two: the library's modes
// -1 to 32, the four a game draws with most (alpha, add, subtract,
// multiply) one time in two of those.
void RandomBlend(Random& r, Call& c) {
  if (!r.OneIn(2)) return;
  c.mode = r.OneIn(2) ? r.Range(1, 4) : r.Range(-1, 32);
  c.param = r.OneIn(3) ? 255 : r.Range(0, 255);
}

// A blend graph (the ramp or the wipe) with its border and range, set for
// one call in four: a graph draw lays it under the graph, text and shapes
// draw as without it.
void RandomBlendGraph(Random& r, Call& c) {
  if (!r.OneIn(4)) return;
  c.blend = r.Range(1, 2);
  c.blendKind = r.OneIn(2) ? 1 : r.OneIn(2) ? 0 : 2;
  c.border = r.Range(0, 255);
  // The ranges a game uses most, and any other one time in four.
  static const int kRanges[] = {1, 64, 128, 255};
  c.range = r.OneIn(4) ? r.Range(0, 255) : kRanges[r.Range(0, 3)];
}

// The geometric kinds.
void RandomGeometry(Random& r, int width, int height, Call& c) {
  bool farthest = false;
  // One in three of the graph draws takes a wide graph; a draw that would
  // squeeze its rows or bands under two pixels takes the red graph instead.
  const bool graphDraw = c.kind >= CallKind::Stretched && c.kind <= CallKind::Tiled;
  if (graphDraw && r.OneIn(2)) {
    Placed(r, width, height, c);
    return;
  }
  c.wide = graphDraw && r.OneIn(3) ? r.Range(1, 2) : 0;
  switch (c.kind) {
    case CallKind::Stretched:
      if (r.OneIn(2)) {
        // About a point of the target, up to thousands of times the size.
        const int cx = r.Range(0, width), cy = r.Range(0, height);
        const int hw = r.Range(20, 200000), hh = r.Range(20, 200000);
        c.x1 = cx - hw, c.x2 = cx + hw, c.y1 = cy - hh, c.y2 = cy + hh;
        if (r.OneIn(3)) std::swap(c.x1, c.x2);
        if (r.OneIn(3)) std::swap(c.y1, c.y2);
      } else {
        c.x1 = FarCoordinate(r, width, &farthest);
        c.y1 = FarCoordinate(r, height, &farthest);
        c.x2 = FarCoordinate(r, width, &farthest);
        c.y2 = FarCoordinate(r, height, &farthest);
      }
      break;
    case CallKind::Turned:
    case CallKind::TurnedAboutAPoint:
      c.x1 = r.OneIn(2) ? r.Range(0, width) : FarCoordinate(r, width, &farthest);
      c.y1 = r.OneIn(2) ? r.Range(0, height) : FarCoordinate(r, height, &farthest);
      c.x2 = c.wide != 0 ? r.Range(0, c.wide == 1 ? kWideW : kWiderW) : r.Range(0, 16);
      c.y2 = r.Range(0, c.wide != 0 ? WideHeight(c.wide) : 16);
      // A point to turn about outside the graph one time in four.
      if (c.wide == 0 && r.OneIn(4)) c.x2 = r.Range(-40, 56), c.y2 = r.Range(-40, 56);
      c.scaleMilli = c.wide != 0 ? WideScaleMilli(r, c.wide) : r.OneIn(6) ? 1000 : ScaleMilli(r);
      // Straight one time in four: a turn about a point at angle 0 is a
      // stretch between float corners (a flipped draw at scale 1).
      c.angleMilli = r.OneIn(4) ? 0 : r.Range(-6283, 6283);
      c.turnX = r.Range(0, 1);
      c.turnY = r.Range(0, 1);
      break;
    case CallKind::Tiled: {
      c.x1 = r.OneIn(2) ? r.Range(-10, width + 10) : FarCoordinate(r, width, &farthest);
      c.y1 = r.OneIn(2) ? r.Range(-10, height + 10) : FarCoordinate(r, height, &farthest);
      c.x2 = r.OneIn(2) ? r.Range(-10, width + 10) : FarCoordinate(r, width, &farthest);
      c.y2 = r.OneIn(2) ? r.Range(-10, height + 10) : FarCoordinate(r, height, &farthest);
      c.x3 = r.OneIn(4) ? r.Range(-100000, 100000) : r.Range(-40, 40);
      c.y3 = r.OneIn(4) ? r.Range(-100000, 100000) : r.Range(-40, 40);
      c.angleMilli = r.OneIn(2) ? 0 : r.Range(-6283, 6283);
      // Tiles four pixels and more: the picture at whole scales, straight,
      // over a rectangle whose middle lies on a whole pixel, so that every
      // tile corner does; the red graph at any scale and angle.
      const bool whole = c.angleMilli == 0 && (c.x2 - c.x1) % 2 == 0 && (c.y2 - c.y1) % 2 == 0;
      c.scaleMilli = c.wide != 0           ? WideScaleMilli(r, c.wide)
                     : whole && r.OneIn(2) ? 1000 * r.Range(1, 4)
                                           : r.Range(250, 8000);
      break;
    }
    case CallKind::Quad:
    case CallKind::FilledTriangle:
    case CallKind::ThickLine: {
      c.x1 = FarCoordinate(r, width, &farthest);
      c.y1 = FarCoordinate(r, height, &farthest);
      c.x2 = FarCoordinate(r, width, &farthest);
      c.y2 = FarCoordinate(r, height, &farthest);
      c.x3 = FarCoordinate(r, width, &farthest);
      c.y3 = FarCoordinate(r, height, &farthest);
      // Corners 1, 2 and 4 are picked; a quad is one time in two a
      // parallelogram, whose corner 3 closes it, else of any shape, of a
      // graph of at most 8,191 texels a side with all four corners within
      // 4,000 pixels of the target: beyond either the software renderer
      // walks a cell of its grid from its corners' whole pixels and whole
      // texture points, which can move a texel border several pixels.
      c.x4 = c.x3;
      c.y4 = c.y3;
      if (c.kind != CallKind::Quad || r.OneIn(2)) {
        c.x3 = c.x2 + c.x4 - c.x1;
        c.y3 = c.y2 + c.y4 - c.y1;
      } else {
        const auto near = [&r](int size) { return r.OneIn(2) ? r.Range(-10, size + 10) : r.Range(-4000, 4000); };
        c.x1 = near(width), c.y1 = near(height), c.x2 = near(width), c.y2 = near(height);
        c.x3 = near(width), c.y3 = near(height), c.x4 = near(width), c.y4 = near(height);
        c.wide = 0;
      }
      c.thickness = r.OneIn(4) ? r.Range(32768, 200000) : r.OneIn(4) ? r.Range(41, 32767) : r.Range(2, 40);
      // A quad of a wide graph is eight pixels high a row and more.
      if (c.wide != 0 && Thinnest(c) < 8.0 * WideHeight(c.wide)) c.wide = 0;
      break;
    }
    case CallKind::GraphRectF:
      c.x1 = r.OneIn(8) ? FarCoordinate(r, width, &farthest) : r.Range(-20, width + 4);
      c.y1 = r.OneIn(8) ? FarCoordinate(r, height, &farthest) : r.Range(-20, height + 4);
      c.fracX = r.OneIn(4) ? 128 : r.Range(0, 255);
      c.fracY = r.OneIn(4) ? 128 : r.Range(0, 255);
      c.x3 = r.Range(0, 15);
      c.y3 = r.Range(0, 15);
      c.x4 = r.Range(1, 16 - c.x3);
      c.y4 = r.Range(1, 16 - c.y3);
      c.stretchedCell = r.OneIn(3);
      c.x2 = c.x1 + (r.OneIn(3) ? -1 : 1) * r.Range(1, 40);
      c.y2 = c.y1 + (r.OneIn(3) ? -1 : 1) * r.Range(1, 40);
      c.turnX = c.stretchedCell ? 0 : r.Range(0, 1);
      c.turnY = c.stretchedCell ? 0 : r.Range(0, 1);
      break;
    case CallKind::GraphRect:
      c.x1 = r.OneIn(3) ? FarCoordinate(r, width, &farthest) : r.Range(-20, width + 4);
      c.y1 = r.OneIn(3) ? FarCoordinate(r, height, &farthest) : r.Range(-20, height + 4);
      c.x3 = r.Range(-20, 36);
      c.y3 = r.Range(-20, 36);
      c.x4 = r.OneIn(2) ? r.Range(0, 40) : r.Range(INT_MAX - 100, INT_MAX);
      c.y4 = r.OneIn(2) ? r.Range(0, 40) : r.Range(INT_MAX - 100, INT_MAX);
      c.turnX = r.Range(0, 1);
      c.turnY = r.Range(0, 1);
      break;
    default: break;
  }
  // The picture, whose texels each name their column and row, in every
  // graph draw at any scale and angle, one time in two; the plain red
  // graph in the rest, in the wide graphs' draws (their bands are the
  // texels there) and in the draws with a corner or a centre 300,000
  // pixels and more away, where the devices hold a position in floats a
  // few hundredths of a pixel apart and only the edges that cross the
  // target are compared.
  c.red = c.wide == 0 && c.kind != CallKind::GraphRect && c.kind != CallKind::GraphRectF && (farthest || r.OneIn(2));
  // The float forms: a stretch between the same whole corners, and a turn
  // with its scale and angle held to floats.
  if (c.kind == CallKind::Stretched || c.kind == CallKind::Turned || c.kind == CallKind::TurnedAboutAPoint)
    c.form = r.Range(0, 1);
  // A triangle's outline one time in two.
  if (c.kind == CallKind::FilledTriangle) c.form = r.Range(0, 1);
}

Call RandomCall(Random& r, int width, int height, bool masked) {
  Call c;
  for (;;) {
    c = Call{};
    c.kind = static_cast<CallKind>(r.Range(0, kCallKinds - 1));
    if (c.kind >= CallKind::Stretched) {
      RandomGeometry(r, width, height, c);
      // A blend graph set for one call in four, but of the wide graphs,
      // which it does not cover: a blend graph whose last column and row
      // reach on past its edge is drawn by the blend-graph comparison's
      // small blend graph (BlendGraphCompareTest), and the seeds keep the
      // sequences they draw.
      if (c.wide == 0) RandomBlendGraph(r, c);
      RandomBlend(r, c);
      if (r.OneIn(4)) c.tint = static_cast<int>(r.Next() & 0xFFFFFF);
      c.trans = r.Range(0, 1);
      c.colour = Colour(r);
      c.masked = masked;
      if (Allowed(c)) return c;
      continue;
    }
    RandomBlend(r, c);
    RandomBlendGraph(r, c);
    if (r.OneIn(4)) c.tint = static_cast<int>(r.Next() & 0xFFFFFF);
    c.trans = r.Range(0, 1);
    c.x1 = r.Range(-10, width + 4);
    c.y1 = r.Range(-10, height + 4);
    c.x2 = r.Range(-10, width + 4);
    c.y2 = r.Range(-10, height + 4);
    // One time in eight the corners (a ring's centre, a text's place, a
    // fill's corner) lie anywhere up to 2^24 pixels away.
    if (r.OneIn(8)) {
      bool farthest = false;
      c.x1 = FarCoordinate(r, width, &farthest);
      c.y1 = FarCoordinate(r, height, &farthest);
      c.x2 = FarCoordinate(r, width, &farthest);
      c.y2 = FarCoordinate(r, height, &farthest);
    }
    c.colour = Colour(r);
    // Rings: the outline of one pixel or the filled shape, thicker rings,
    // and now and then a thickness of 0 or less, which every renderer
    // refuses. Radii of 1 to 16, and one time in four up to 400, whose
    // outline crosses the target as a shallow arc.
    if (c.kind == CallKind::Circle || c.kind == CallKind::Ellipse) {
      c.thickness = r.OneIn(2) ? 1 : r.OneIn(5) ? r.Range(-1, 0) : r.OneIn(5) ? r.Range(10, 400) : r.Range(2, 9);
      if (r.OneIn(4)) c.x3 = r.Range(17, 400), c.y3 = r.Range(17, 400);
    }
    // The graph draws by each of their calls, at a position far off the
    // target one time in eight (nothing shows, and nothing may go wrong).
    if (c.kind == CallKind::Graph || c.kind == CallKind::AlphaGraph) {
      c.form = r.Range(0, 3);
      if (c.form >= 2) c.turnX = r.Range(0, 1), c.turnY = r.Range(0, 1);
      if (r.OneIn(8)) {
        bool farthest = false;
        c.x1 = FarCoordinate(r, width, &farthest);
        c.y1 = FarCoordinate(r, height, &farthest);
      }
    }
    // A border fade of a graph drawn at its place, one time in three by the
    // call that takes the blend graph with it.
    if (c.kind == CallKind::Graph && c.blend != 0 && c.blendKind == 1 && r.OneIn(3)) c.form = 4;
    if (c.kind == CallKind::FilledBox || c.kind == CallKind::BoxOutline) c.form = r.Range(0, 1);
    if (c.kind == CallKind::Text) c.edgeColour = Colour(r);
    // A graph fill at any alpha.
    if (c.kind == CallKind::FillGraph) c.alpha = r.OneIn(2) ? 255 : r.Range(0, 255);
    // Outlines mostly with their corners in order, as the table's are;
    // one in four as drawn, out of order or without width or height.
    if (c.kind == CallKind::BoxOutline && !r.OneIn(4)) {
      if (c.x2 < c.x1) std::swap(c.x1, c.x2);
      if (c.y2 < c.y1) std::swap(c.y1, c.y2);
    }
    // A thin line asked with a thickness of 0 or less is the thin line.
    if (c.kind == CallKind::Line && r.OneIn(4)) c.thickness = r.Range(-1, 0);
    c.masked = masked;
    if (Allowed(c)) return c;
  }
}

Sequence RandomSequence(Random& r) {
  Sequence q;
  q.target = static_cast<TargetKind>(r.Range(0, 5));
  int width = 0;
  int height = 0;
  TargetSize(q.target, &width, &height);
  q.region = static_cast<RegionKind>(r.OneIn(2) ? 0 : r.Range(1, 3));
  switch (q.region) {
    case RegionKind::Whole: break;
    case RegionKind::Narrowed: {
      const int left = r.Range(0, width - 2);
      const int top = r.Range(0, height - 2);
      q.regionRect = standin::RECT{left, top, r.Range(left + 1, width), r.Range(top + 1, height)};
      break;
    }
    case RegionKind::Empty: {
      const int x = r.Range(0, width);
      const int y = r.Range(0, height);
      q.regionRect = standin::RECT{x, y, x, y};
      break;
    }
    case RegionKind::Outside: {
      const int x = width + r.Range(0, 6);
      q.regionRect = standin::RECT{x, 0, x + r.Range(1, 10), height};
      break;
    }
  }
  q.mask = static_cast<MaskKind>(r.OneIn(2) ? 0 : r.Range(1, 2));
  q.maskX = r.Range(-12, width);
  q.maskY = r.Range(-8, height);
  if (q.mask == MaskKind::Pattern) q.maskType = r.Range(DX_MASKTRANS_AND, DX_MASKTRANS_COPY);
  const int count = r.Range(1, 4);
  for (int i = 0; i < count; ++i) q.calls.push_back(RandomCall(r, width, height, q.mask != MaskKind::Off));
  // One sequence in ten is interrupted: each restart of the graphics
  // costs as much as a few dozen sequences.
  if (r.OneIn(10)) {
    q.interruption = static_cast<Interruption>(r.Range(1, 3));
    q.interruptAt = static_cast<std::size_t>(r.Range(0, count));
  }
  return q;
}

// ---- Drawing and printing --------------------------------------------------------------------------

std::string Hex(int value) {
  char text[16];
  std::snprintf(text, sizeof(text), "0x%06X", value);
  return text;
}

// A value in thousandths, written as a decimal number.
std::string Milli(int value) {
  char text[32];
  std::snprintf(text, sizeof(text), "%.3f", value / 1000.0);
  return text;
}

constexpr double kQuarterTurn = 1.57079632679489661923;

// Whether a turn takes its scale and angle as floats.
bool FloatTurn(const Call& c) {
  return c.form == 1 && (c.kind == CallKind::Turned || c.kind == CallKind::TurnedAboutAPoint);
}

// A call's angle in radians and its scale, as the call passes them, and
// the angle as the code that gives it.
double Angle(const Call& c) {
  const double angle = c.quarters >= 0 ? c.quarters * kQuarterTurn : c.angleMilli / 1000.0;
  return FloatTurn(c) ? static_cast<float>(angle) : angle;
}
double Scale(const Call& c) {
  const double scale = c.scaleMilli / 1000.0;
  return FloatTurn(c) ? static_cast<float>(scale) : scale;
}
std::string AngleText(const Call& c) {
  if (c.quarters < 0) return Milli(c.angleMilli);
  char text[32];
  std::snprintf(text, sizeof(text), "%.17g", Angle(c));
  return text;
}

std::string Args(std::initializer_list<int> values) {
  std::string out;
  for (int v : values) out += (out.empty() ? "" : ", ") + std::to_string(v);
  return out;
}

// ---- A 16-bit screen -----------------------------------------------------------------------------

// The depth of the screen the sequences draw on: 32, or 16 while the
// sequences of a 16-bit screen run. There each colour a call takes is the
// value MakeScreenColor makes of it, as a game passes it: a 16-bit pixel on
// the software renderer, 0xFFRRGGBB on a device.
int g_screenBits = 32;

// Holds the sequences of one scope on a screen of `bits`, 32 again after.
class ScreenDepth {
 public:
  explicit ScreenDepth(int bits) { g_screenBits = bits; }
  ~ScreenDepth() { g_screenBits = 32; }
  ScreenDepth(const ScreenDepth&) = delete;
  ScreenDepth& operator=(const ScreenDepth&) = delete;
};

int ScreenColour(int colour) {
  if (g_screenBits != 16) return colour;
  return static_cast<int>(MakeScreenColor(colour >> 16 & 0xFF, colour >> 8 & 0xFF, colour & 0xFF));
}
std::string ColourText(int colour) {
  if (g_screenBits != 16) return Hex(colour);
  return "MakeScreenColor(" + Args({colour >> 16 & 0xFF, colour >> 8 & 0xFF, colour & 0xFF}) + ")";
}

// Each step of a sequence is run or, given a text, only written down as a
// line of code.
class Steps {
 public:
  explicit Steps(std::string* code) : code_(code) {}
  template <class F>
  void operator()(const std::string& line, F&& run) {
    if (code_ != nullptr) {
      *code_ += "  " + line + ";\n";
    } else {
      run();
    }
  }

 private:
  std::string* code_;
};

void RunCall(Steps& step, const Scene& s, const Call& c, int target, const char* targetName) {
  step("SetBlendModeAndParam(" + Args({c.mode, c.param}) + ")", [&] { SetBlendModeAndParam(c.mode, c.param); });
  if (c.tint != 0xFFFFFF) {
    const int red = c.tint >> 16 & 0xFF;
    const int green = c.tint >> 8 & 0xFF;
    const int blue = c.tint & 0xFF;
    step("SetDrawTintRGB(" + Args({red, green, blue}) + ")", [&] { SetDrawTintRGB(red, green, blue); });
  }
  const char* blendName = c.blend == 1 ? "s.ramp" : "s.wipe";
  const int blendGraph = c.blend == 1 ? s.ramp : s.wipe;
  // DrawGraphWithBlendGraph takes its blend graph with it.
  const bool blendWithDraw = c.kind == CallKind::Graph && c.form == 4;
  if (c.blend != 0 && !blendWithDraw) {
    const char* name = blendName;
    switch (c.blendKind) {
      case 0:
        step(std::string("SetBlendGraph(") + name + ", 0, " + std::to_string(c.border) + ")",
             [&] { SetBlendGraph(blendGraph, 0, c.border); });
        break;
      case 1:
        step(std::string("SetBlendGraph(") + name + ", 1, " + Args({c.border, c.range}) + ")",
             [&] { SetBlendGraph(blendGraph, 1, c.border, c.range); });
        break;
      default: step(std::string("SetBlendGraph(") + name + ", 2)", [&] { SetBlendGraph(blendGraph, 2); }); break;
    }
  }
  const std::string corners = Args({c.x1, c.y1, c.x2, c.y2});
  const std::string colour = ColourText(c.colour);
  const int screenColour = ScreenColour(c.colour);
  const int graph = c.wide == 1 ? s.wide : c.wide == 2 ? s.wider : c.red ? s.red : s.picture;
  const char* graphName = c.wide == 1 ? "s.wide" : c.wide == 2 ? "s.wider" : c.red ? "s.red" : "s.picture";
  switch (c.kind) {
    case CallKind::Graph:
    case CallKind::AlphaGraph: {
      const bool alpha = c.kind == CallKind::AlphaGraph;
      const int drawn = alpha ? s.alphaPicture : s.picture;
      const std::string tail = std::string(alpha ? ", s.alphaPicture, " : ", s.picture, ") + std::to_string(c.trans);
      const std::string turns = ", " + Args({c.turnX, c.turnY});
      const std::string whole = Args({c.x1, c.y1});
      const std::string floats = std::to_string(c.x1) + ".0f, " + std::to_string(c.y1) + ".0f";
      const float fx = static_cast<float>(c.x1), fy = static_cast<float>(c.y1);
      switch (c.form) {
        case 0: step("DrawGraphAt(" + whole + tail + ")", [&] { DrawGraphAt(c.x1, c.y1, drawn, c.trans); }); break;
        case 1: step("DrawGraphAtF(" + floats + tail + ")", [&] { DrawGraphAtF(fx, fy, drawn, c.trans); }); break;
        case 2:
          step("DrawGraphFlipped(" + whole + tail + turns + ")",
               [&] { DrawGraphFlipped(c.x1, c.y1, drawn, c.trans, c.turnX, c.turnY); });
          break;
        case 4:
          step("DrawGraphWithBlendGraph(" + whole + tail + ", " + blendName + ", " + Args({c.border, c.range}) + ")",
               [&] { DrawGraphWithBlendGraph(c.x1, c.y1, drawn, c.trans, blendGraph, c.border, c.range); });
          break;
        default:
          step("DrawGraphFlippedF(" + floats + tail + turns + ")",
               [&] { DrawGraphFlippedF(fx, fy, drawn, c.trans, c.turnX, c.turnY); });
          break;
      }
      break;
    }
    case CallKind::FilledBox:
      if (c.form == 1) {
        step("DrawFilledBox(" + corners + ", " + colour + ")",
             [&] { DrawFilledBox(c.x1, c.y1, c.x2, c.y2, screenColour); });
      } else {
        step("DrawRect(" + corners + ", " + colour + ", 1)", [&] { DrawRect(c.x1, c.y1, c.x2, c.y2, screenColour, 1); });
      }
      break;
    case CallKind::BoxOutline:
      if (c.form == 1) {
        step("DrawBoxOutline(" + corners + ", " + colour + ")",
             [&] { DrawBoxOutline(c.x1, c.y1, c.x2, c.y2, screenColour); });
      } else {
        step("DrawRect(" + corners + ", " + colour + ", 0)", [&] { DrawRect(c.x1, c.y1, c.x2, c.y2, screenColour, 0); });
      }
      break;
    case CallKind::Line: {
      const std::string thickness = c.thickness != 1 ? ", " + std::to_string(c.thickness) : "";
      step("DrawLineSegment(" + corners + ", " + colour + thickness + ")",
           [&] { DrawLineSegment(c.x1, c.y1, c.x2, c.y2, screenColour, c.thickness); });
      break;
    }
    case CallKind::Circle: {
      const int radius = c.x3 > 0 ? c.x3 : (c.x2 & 15) + 1;
      const std::string thickness = c.thickness != 1 ? ", " + std::to_string(c.thickness) : "";
      step("DrawCircleShape(" + Args({c.x1, c.y1, radius}) + ", " + colour + ", " + std::to_string(c.trans) +
               thickness + ")",
           [&] { DrawCircleShape(c.x1, c.y1, radius, screenColour, c.trans, c.thickness); });
      break;
    }
    case CallKind::Ellipse: {
      const int rx = c.x3 > 0 ? c.x3 : (c.x2 & 15) + 1;
      const int ry = c.y3 > 0 ? c.y3 : (c.y2 & 15) + 1;
      const std::string thickness = c.thickness != 1 ? ", " + std::to_string(c.thickness) : "";
      step("DrawEllipseShape(" + Args({c.x1, c.y1, rx, ry}) + ", " + colour + ", " + std::to_string(c.trans) +
               thickness + ")",
           [&] { DrawEllipseShape(c.x1, c.y1, rx, ry, screenColour, c.trans, c.thickness); });
      break;
    }
    case CallKind::Text:
      step("DrawTextDefaultFont(" + Args({c.x1, c.y1}) + ", \"Ab\", " + colour + ", " + ColourText(c.edgeColour) + ")",
           [&] {
             DrawTextDefaultFont(c.x1, c.y1, "Ab", static_cast<std::uint32_t>(screenColour),
                                 static_cast<std::uint32_t>(ScreenColour(c.edgeColour)));
           });
      break;
    case CallKind::Stretched:
      if (c.form == 1) {
        const auto f = [](int v) { return static_cast<float>(v); };
        step("DrawGraphStretchedF(" + corners + ", " + graphName + ", " + std::to_string(c.trans) + ")",
             [&] { DrawGraphStretchedF(f(c.x1), f(c.y1), f(c.x2), f(c.y2), graph, c.trans); });
      } else {
        step("DrawGraphStretched(" + corners + ", " + graphName + ", " + std::to_string(c.trans) + ")",
             [&] { DrawGraphStretched(c.x1, c.y1, c.x2, c.y2, graph, c.trans); });
      }
      break;
    case CallKind::Turned: {
      const char* name = FloatTurn(c) ? "DrawGraphRotatedFastF(" : "DrawGraphRotatedF(";
      step(name + Args({c.x1, c.y1}) + ", " + Milli(c.scaleMilli) + ", " + AngleText(c) + ", " + graphName + ", " +
               Args({c.trans, c.turnX, c.turnY}) + ")",
           [&] {
             const float x = static_cast<float>(c.x1), y = static_cast<float>(c.y1);
             if (FloatTurn(c)) {
               DrawGraphRotatedFastF(x, y, static_cast<float>(Scale(c)), static_cast<float>(Angle(c)), graph, c.trans,
                                     c.turnX, c.turnY);
             } else {
               DrawGraphRotatedF(x, y, Scale(c), Angle(c), graph, c.trans, c.turnX, c.turnY);
             }
           });
      break;
    }
    case CallKind::TurnedAboutAPoint: {
      const char* name = FloatTurn(c) ? "DrawGraphRotatedXYFast(" : "DrawGraphRotatedXY(";
      step(name + corners + ", " + Milli(c.scaleMilli) + ", " + Milli(c.scaleMilli) + ", " + AngleText(c) + ", " +
               graphName + ", " + Args({c.trans, c.turnX, c.turnY}) + ")",
           [&] {
             if (FloatTurn(c)) {
               const float scale = static_cast<float>(Scale(c));
               DrawGraphRotatedXYFast(c.x1, c.y1, c.x2, c.y2, scale, scale, static_cast<float>(Angle(c)), graph,
                                      c.trans, c.turnX, c.turnY);
             } else {
               DrawGraphRotatedXY(c.x1, c.y1, c.x2, c.y2, Scale(c), Scale(c), Angle(c), graph, c.trans, c.turnX,
                                  c.turnY);
             }
           });
      break;
    }
    case CallKind::Quad:
      step("DrawGraphOnQuadF(" + corners + ", " + Args({c.x3, c.y3, c.x4, c.y4}) + ", " + graphName + ", " +
               std::to_string(c.trans) + ")",
           [&] {
             const auto f = [](int v) { return static_cast<float>(v); };
             DrawGraphOnQuadF(f(c.x1), f(c.y1), f(c.x2), f(c.y2), f(c.x3), f(c.y3), f(c.x4), f(c.y4), graph, c.trans);
           });
      break;
    case CallKind::Tiled:
      step("DrawGraphTiled(" + corners + ", " + Args({c.x3, c.y3}) + ", " + Milli(c.scaleMilli) + ", " +
               AngleText(c) + ", " + graphName + ", " + std::to_string(c.trans) + ")",
           [&] {
             DrawGraphTiled(c.x1, c.y1, c.x2, c.y2, c.x3, c.y3, Scale(c), Angle(c), graph,
                            c.trans);
           });
      break;
    case CallKind::ThickLine:
      step("DrawLineSegment(" + corners + ", " + colour + ", " + std::to_string(c.thickness) + ")",
           [&] { DrawLineSegment(c.x1, c.y1, c.x2, c.y2, screenColour, c.thickness); });
      break;
    case CallKind::FilledTriangle:
      step("DrawTriangleShape(" + corners + ", " + Args({c.x3, c.y3}) + ", " + colour + ", " +
               std::to_string(c.form == 0 ? 1 : 0) + ")",
           [&] { DrawTriangleShape(c.x1, c.y1, c.x2, c.y2, c.x3, c.y3, screenColour, c.form == 0 ? 1 : 0); });
      break;
    case CallKind::GraphRect:
      step("DrawGraphRect(" + Args({c.x1, c.y1, c.x3, c.y3, c.x4, c.y4}) + ", s.picture, " +
               Args({c.trans, c.turnX, c.turnY}) + ")",
           [&] { DrawGraphRect(c.x1, c.y1, c.x3, c.y3, c.x4, c.y4, s.picture, c.trans, c.turnX, c.turnY); });
      break;
    case CallKind::GraphRectF: {
      const float x1 = static_cast<float>(c.x1) + static_cast<float>(c.fracX) / 256.0f;
      const float y1 = static_cast<float>(c.y1) + static_cast<float>(c.fracY) / 256.0f;
      const float x2 = static_cast<float>(c.x2) + static_cast<float>(c.fracX) / 256.0f;
      const float y2 = static_cast<float>(c.y2) + static_cast<float>(c.fracY) / 256.0f;
      const auto text = [](float v) {
        char out[32];
        std::snprintf(out, sizeof(out), "%.8gf", static_cast<double>(v));
        return std::string(out);
      };
      if (c.stretchedCell) {
        step("DrawGraphRectStretchedF(" + text(x1) + ", " + text(y1) + ", " + text(x2) + ", " + text(y2) + ", " +
                 Args({c.x3, c.y3, c.x4, c.y4}) + ", s.picture, " + std::to_string(c.trans) + ")",
             [&] { DrawGraphRectStretchedF(x1, y1, x2, y2, c.x3, c.y3, c.x4, c.y4, s.picture, c.trans); });
      } else {
        step("DrawGraphRectF(" + text(x1) + ", " + text(y1) + ", " + Args({c.x3, c.y3, c.x4, c.y4}) +
                 ", s.picture, " + Args({c.trans, c.turnX, c.turnY}) + ")",
             [&] { DrawGraphRectF(x1, y1, c.x3, c.y3, c.x4, c.y4, s.picture, c.trans, c.turnX, c.turnY); });
      }
      break;
    }
    case CallKind::Clear: step("ClearDrawTarget()", [] { ClearDrawTarget(); }); break;
    case CallKind::ClearRect: {
      const standin::RECT rect{c.x1, c.y1, c.x2, c.y2};
      step("const standin::RECT rect{" + corners + "}; ClearDrawTargetRect(&rect)",
           [&] { ClearDrawTargetRect(&rect); });
      break;
    }
    case CallKind::FillGraph: {
      // A graph target is filled in part; on the screen the parent graph
      // stands in (made for every sequence).
      const int w = c.x2 & 63;
      const int h = c.y2 & 63;
      const int red = c.colour >> 16 & 0xFF;
      const int green = c.colour >> 8 & 0xFF;
      const int blue = c.colour & 0xFF;
      step(std::string("FillGraphRect(") + targetName + ", " + Args({c.x1, c.y1, w, h, red, green, blue, c.alpha}) + ")",
           [&] { FillGraphRect(target, c.x1, c.y1, w, h, red, green, blue, c.alpha); });
      break;
    }
  }
  if (c.tint != 0xFFFFFF) step("SetDrawTintRGB(255, 255, 255)", [] { SetDrawTintRGB(255, 255, 255); });
  if (c.blend != 0 && !blendWithDraw) step("SetBlendGraph(-1, 0, 0)", [] { SetBlendGraph(-1, 0, 0); });
}

// ---- Interruptions -----------------------------------------------------------------------------------

// The screen's size moved between the comparison's window and one a
// little larger, the size kept as the next change finds it, at the depth
// the screen runs at (a device runs a 16-bit request at the 32 bits its
// screen holds).
void ChangeScreenSize() {
  int width = 0;
  int height = 0;
  GetMainScreenSize(&width, &height);
  const bool start = width == kWindowW && height == kWindowH;
  EXPECT_EQ(
      ConfigureScreenMode(start ? kWindowW + 16 : kWindowW, start ? kWindowH + 8 : kWindowH, GetScreenColorBits(), 0),
      0);
}

void SwitchToFullScreenAndBack() {
  EXPECT_EQ(ChangeWindowMode(0), 0);
  EXPECT_EQ(ChangeWindowMode(1), 0);
}

// Draws the sequence on the renderer running and reads the compared area
// back; with `code`, writes the sequence down instead. `reload` loads the
// scene again once a screen change has deleted its graphs.
Picture DrawSequence(Scene& s, const Sequence& q, const std::function<void(Scene&)>& reload,
                     std::string* code = nullptr) {
  Steps step(code);
  SetBlendModeAndParam(0, 255);
  SetDrawTintRGB(255, 255, 255);
  SelectDrawTarget(DX_SCREEN_BACK);
  SetDrawRegion(0, 0, kWindowW, kWindowH);
  if (code == nullptr) DrawRect(0, 0, kScreenW, kScreenH, ScreenColour(kBackground), 1);
  // The parent graph is made for every sequence, so that a graph fill on
  // the screen has a graph to fill.
  int parent = -1;
  int middle = -1;
  int sub = -1;
  const auto makeGraphs = [&](const char* declared) {
    const std::string d = declared;
    step(d + "parent = CreateDrawableGraph(" + Args({kParentW, kParentH}) + ", 0)",
         [&] { parent = CreateDrawableGraph(kParentW, kParentH, 0); });
    const auto makeSub = [&](int x, int y, int w, int h) {
      step(d + "sub = CreateSubGraph(" + Args({x, y, w, h}) + ", parent)",
           [&] { sub = CreateSubGraph(x, y, w, h, parent); });
    };
    switch (q.target) {
      case TargetKind::Screen:
      case TargetKind::Graph: break;
      case TargetKind::SubAtCorner: makeSub(0, 0, 20, 14); break;
      case TargetKind::SubAtEdge: makeSub(kParentW - 20, 6, 20, 14); break;
      case TargetKind::SubPartlyOutside: makeSub(kParentW - 12, kParentH - 8, 20, 14); break;
      case TargetKind::SubOfSub:
        step(d + "middle = CreateSubGraph(8, 4, 32, 24, parent)",
             [&] { middle = CreateSubGraph(8, 4, 32, 24, parent); });
        step(d + "sub = CreateSubGraph(6, 5, 16, 12, middle)", [&] { sub = CreateSubGraph(6, 5, 16, 12, middle); });
        break;
    }
  };
  const bool onScreen = q.target == TargetKind::Screen;
  const bool onParent = q.target == TargetKind::Graph;
  const char* targetName = onScreen ? "DX_SCREEN_BACK" : onParent ? "parent" : "sub";
  const auto target = [&] { return onScreen ? DX_SCREEN_BACK : onParent ? parent : sub; };
  // The parent filled, the target selected, the region and the mask set.
  const auto setUp = [&] {
    step("FillGraphColor(parent, 64, 32, 128, 255)", [&] { FillGraphColor(parent, 64, 32, 128, 255); });
    if (!onScreen) step(std::string("SelectDrawTarget(") + targetName + ")", [&] { SelectDrawTarget(target()); });
    if (q.region != RegionKind::Whole) {
      const standin::RECT& r = q.regionRect;
      step("SetDrawRegion(" + Args({r.left, r.top, r.right, r.bottom}) + ")",
           [&] { SetDrawRegion(r.left, r.top, r.right, r.bottom); });
    }
    if (q.mask != MaskKind::Off) step("SetupMaskScreen()", [] { SetupMaskScreen(); });
    if (q.mask == MaskKind::Pattern) {
      step("DrawMaskImage(" + Args({q.maskX, q.maskY}) + ", s.mask, " + std::to_string(q.maskType) + ")",
           [&] { DrawMaskImage(q.maskX, q.maskY, s.mask, q.maskType); });
    }
  };
  const auto interrupt = [&] {
    // The mask screen goes first, so that the background is drawn whole.
    if (q.mask != MaskKind::Off) step("ReleaseMaskScreen()", [] { ReleaseMaskScreen(); });
    switch (q.interruption) {
      case Interruption::None: return;
      case Interruption::ScreenSize: step(kInterruptions[1], [] { ChangeScreenSize(); }); break;
      case Interruption::WindowMode: step(kInterruptions[2], [] { SwitchToFullScreenAndBack(); }); break;
      case Interruption::DeviceLoss: step(kInterruptions[3], [] { LoseAndRestoreDevice(); }); break;
    }
    if (q.interruption != Interruption::DeviceLoss) {
      step("s = Load()", [&] { reload(s); });
      makeGraphs("");
    }
    step("SelectDrawTarget(DX_SCREEN_BACK)", [] { SelectDrawTarget(DX_SCREEN_BACK); });
    step("SetDrawRegion(" + Args({0, 0, kWindowW, kWindowH}) + ")", [] { SetDrawRegion(0, 0, kWindowW, kWindowH); });
    step("SetBlendModeAndParam(0, 255)", [] { SetBlendModeAndParam(0, 255); });
    step("DrawRect(" + Args({0, 0, kScreenW, kScreenH}) + ", " + ColourText(kBackground) + ", 1)",
         [] { DrawRect(0, 0, kScreenW, kScreenH, ScreenColour(kBackground), 1); });
    setUp();
  };
  makeGraphs("const int ");
  setUp();
  // The graph a fill reaches: the target when it is a graph.
  const char* filledName = onScreen ? "parent" : targetName;
  for (std::size_t i = 0; i <= q.calls.size(); ++i) {
    if (q.interruption != Interruption::None && i == q.interruptAt) interrupt();
    if (i < q.calls.size()) RunCall(step, s, q.calls[i], onScreen ? parent : target(), filledName);
  }
  if (q.mask != MaskKind::Off) step("ReleaseMaskScreen()", [] { ReleaseMaskScreen(); });
  step("SetBlendModeAndParam(0, 255)", [] { SetBlendModeAndParam(0, 255); });
  if (!onScreen) step("SelectDrawTarget(DX_SCREEN_BACK)", [] { SelectDrawTarget(DX_SCREEN_BACK); });
  step("DrawGraphAt(" + Args({kParentX, kParentY}) + ", parent, 0)", [&] { DrawGraphAt(kParentX, kParentY, parent, 0); });
  if (code != nullptr) return {};
  SetDrawRegion(0, 0, kWindowW, kWindowH);
  for (const int graph : {sub, middle, parent}) {
    if (graph >= 0) DeleteGraphHandle(graph);
  }
  return ReadArea(kWhole);
}

// Whether a call draws an untextured shape, whose tint every renderer
// works alike: each channel times its tint byte over 255, truncated.
bool Untextured(const Call& c) {
  return c.kind == CallKind::FilledBox || c.kind == CallKind::BoxOutline || c.kind == CallKind::Line ||
         c.kind == CallKind::Circle || c.kind == CallKind::Ellipse;
}

// Blending, a tint of a graph or of text, and alpha part the renderers'
// channels by their rounding; a tinted or alpha source blended rounds
// twice. Calls drawn over each other add up their roundings.
int Tolerance(const Sequence& q) {
  int tolerance = 0;
  for (const Call& c : q.calls) {
    const bool tinted = c.tint != 0xFFFFFF && !Untextured(c);
    const bool rounds = c.mode != 0 || tinted || c.kind == CallKind::AlphaGraph || c.blend != 0;
    const bool twice = c.mode != 0 && (tinted || c.kind == CallKind::AlphaGraph || c.blend != 0);
    tolerance += twice ? kRounding + 1 : rounds ? kRounding : 0;
  }
  return tolerance;
}

// One step of a five-bit field, widened: 255 / 31, 8 or 9 levels.
constexpr int kSixteenBitStep = 9;

// The allowance of a 16-bit screen: the software renderer works each mix
// and tint on the fields of its 16-bit pixels, a device on eight bits a
// channel, cut to the field only when compared. The software side holds
// the pixel under the call at its field's levels and truncates the colour
// scaled by the blend parameter (or the tint, the source's alpha, a blend
// graph's level) on the field, each up to a step below the eight-bit
// value, so the two may land two steps of the field apart for each call
// that mixes or tints (a subtract at 180 of red 58 from 64 leaves field 4
// on software, 23 = field 2 on a device).
int SixteenBitTolerance(const Sequence& q) {
  int steps = 0;
  for (const Call& c : q.calls) {
    steps += c.mode != 0 || c.tint != 0xFFFFFF || c.kind == CallKind::AlphaGraph || c.blend != 0 ? 2 : 0;
  }
  return steps * kSixteenBitStep;
}

// The allowances of the random sequences, each a pixel's reach (a pixel
// passes when the other picture holds its value a pixel away, or when one
// side shows what it shows without the call that bears the reach and the
// other side's value stands a pixel away: see WithinArea) and no pixel
// spared beyond it. Every draw is held pixel for pixel but these. A graph
// turned or tiled (turned or at a scale that is no whole number) so large
// that it spans 2^20 pixels or more (8,192 texels wide at a scale of 128,
// 70,000 at 15): the devices place its corners, and those of each texture
// piece a wide graph is held in, in floats, and carry its texture
// coordinates as floats, a 2^-24 of the texture's width apart; at that
// size either stands up to a pixel from the exact plane, so an edge or a
// texel border may stand a pixel to either side.
bool Stepped(const Call& c) {
  const bool turned = c.kind == CallKind::Turned || c.kind == CallKind::TurnedAboutAPoint ||
                      (c.kind == CallKind::Tiled && (c.angleMilli != 0 || c.scaleMilli % 1000 != 0));
  if (c.placed || !turned) return false;
  const std::int64_t width = c.wide == 1 ? kWideW : c.wide == 2 ? kWiderW : c.red ? 32 : 16;
  return width * c.scaleMilli >= std::int64_t{1000} << 20;
}
// And on both devices a shape or graph draw with a corner 2^20 pixels or
// more away: a device cuts a triangle that reaches past 2^20 pixels there
// and places the cut corners in floats, an eighth of a pixel apart at that
// distance, and Direct3D 9's half-pixel shift rounds a corner past 2^23
// pixels to a whole one; either moves an edge near the target by up to a
// pixel.
bool FarCorner(const Call& c) {
  if (c.kind < CallKind::Stretched || c.kind > CallKind::FilledTriangle) return false;
  const int values[] = {c.x1, c.y1, c.x2, c.y2, c.x3, c.y3, c.x4, c.y4};
  return std::any_of(std::begin(values), std::end(values), [](int v) { return std::abs(std::int64_t{v}) >= 1 << 20; });
}

// ---- Where a picture's edges and texel borders may part -------------------------------------------

// A draw whose corners lie between pixels is placed by each renderer on
// its own grid: Direct3D 11 and the software renderer's triangles move each
// corner to the nearest 1/256 pixel, Direct3D 9 to the nearest 1/16, and
// the software renderer's rotate walk follows the turn in steps of 2^-18
// texel through an 18-bit sine and cosine. Every point of a triangle is a
// weighed mean of its corners, so no point of the picture, edge or texel
// border, moves farther on either axis than its corners do. A pixel can
// then show another texel, or the background, on two renderers only where
// an edge or a texel border passes within that distance of its centre; the
// allowances below mark those pixels, worked out from where the call puts
// its picture, and a pixel's reach holds there alone.

// A triangle of a draw: its corners on the target (pixel centres at whole
// coordinates plus a half) and the graph's texel coordinates at them.
struct Piece {
  double x[3], y[3], u[3], v[3];
};

struct QuadCorner {
  double x, y, u, v;
};

// What a call lays on its target.
struct Laid {
  std::vector<Piece> pieces;
  // The graph's size in texels and which texels tell apart: 0 none (the
  // plain red graph, a shape), 1 each texel (the picture), 2 each band and
  // half of a wide graph.
  int w = 1, h = 1;
  int texels = 0;
  // The one colour of a picture without texels told apart: the red graph,
  // a thick line's colour.
  std::uint32_t colour = 0xFF0000;
  // How far a corner may stand from the exact plane before any grid: the
  // library works corners in floats, four roundings of the largest
  // coordinate and the angle's own rounding carried out to the farthest
  // corner; and how far from the exact plane the software renderer reads a
  // pixel centre: its triangles move a corner up to 1/512 pixel onto their
  // 1/256 grid and, where their texture points are whole texels, read each
  // centre 1/256 pixel right and down of it, which settles a border
  // through the centre; the rotate walk its own error (see
  // SoftwareWalkError).
  double floatError = 0;
  double softwareError = 3.0 / 512;
  // Drawn over a blend graph (the texels told apart are those of the blend
  // graph, read at the graph's own texel) or in a blend mode: a pixel shows
  // a mix, not a texel's colour, and a pixel under two pieces the mix of
  // both.
  bool blended = false;
  // Else a texel shows each channel times the tint's over 255, truncated.
  std::uint32_t tint = 0xFFFFFF;
};

// A quad by its top-left, top-right, bottom-right and bottom-left corners,
// as the renderers draw it: two triangles when it is a parallelogram
// within a pixel, else a grid of 7 x 7 cells whose corners lie bilinearly
// between the four, each cut from its top-left to its bottom-right corner,
// cell after cell along each row, the lower left triangle first. The
// pieces keep the order they are drawn in: where a quad folds over itself
// the one drawn last shows.
void AddQuad(Laid& laid, const QuadCorner& tl, const QuadCorner& tr, const QuadCorner& br, const QuadCorner& bl) {
  const auto triangle = [&laid](const QuadCorner& a, const QuadCorner& b, const QuadCorner& c) {
    laid.pieces.push_back(Piece{{a.x, b.x, c.x}, {a.y, b.y, c.y}, {a.u, b.u, c.u}, {a.v, b.v, c.v}});
  };
  const bool parallelogram = std::fabs((tr.x - tl.x) - (br.x - bl.x)) < 1.0 && std::fabs((tr.y - tl.y) - (br.y - bl.y)) < 1.0 &&
                             std::fabs((bl.x - tl.x) - (br.x - tr.x)) < 1.0 && std::fabs((bl.y - tl.y) - (br.y - tr.y)) < 1.0;
  if (parallelogram) {
    triangle(tl, tr, bl);
    triangle(tr, br, bl);
    return;
  }
  constexpr int kCells = 7;
  const auto at = [&](int i, int j) {
    const double s = static_cast<double>(i) / kCells, t = static_cast<double>(j) / kCells;
    const auto mix = [&](double a, double b, double c, double d) {
      return (1 - s) * (1 - t) * a + s * (1 - t) * b + s * t * c + (1 - s) * t * d;
    };
    return QuadCorner{mix(tl.x, tr.x, br.x, bl.x), mix(tl.y, tr.y, br.y, bl.y), mix(tl.u, tr.u, br.u, bl.u),
                      mix(tl.v, tr.v, br.v, bl.v)};
  };
  for (int j = 0; j < kCells; ++j) {
    for (int i = 0; i < kCells; ++i) {
      triangle(at(i, j), at(i + 1, j + 1), at(i, j + 1));
      triangle(at(i, j), at(i + 1, j), at(i + 1, j + 1));
    }
  }
}

// Where the target's pixel (0, 0) lies on the compared screen.
void TargetOrigin(TargetKind target, int* x, int* y) {
  int inParentX = 0, inParentY = 0;
  switch (target) {
    case TargetKind::Screen: *x = *y = 0; return;
    case TargetKind::Graph:
    case TargetKind::SubAtCorner: break;
    case TargetKind::SubAtEdge: inParentX = kParentW - 20, inParentY = 6; break;
    case TargetKind::SubPartlyOutside: inParentX = kParentW - 12, inParentY = kParentH - 8; break;
    case TargetKind::SubOfSub: inParentX = 8 + 6, inParentY = 4 + 5; break;
  }
  *x = kParentX + inParentX;
  *y = kParentY + inParentY;
}

// The software rotate walk (a turn neither mirrored nor reaching past
// 8,191 pixels or texels, which go as two triangles) maps each pixel back
// through a sine and cosine cut to 18 bits, up to 2^-18 off each, and steps
// by gradients rounded to 2^-18 texel: a pixel `distance` from the turn's
// centre reads up to 2 x 2^-18 of that distance away, and the steps add
// half a unit each for every row and column walked, a texel's worth of
// pixels (the scale) each.
double SoftwareWalkError(double distance, double scale) {
  return 2.0 * distance / 262144.0 + (1.0 + kScreenW + kScreenH) / 524288.0 * scale;
}

// What a call lays, for the calls whose corners may lie between pixels: a
// graph turned, turned about a point, on a quad or tiled (but a placed
// one), a cell at a fraction and a thick line (nothing where such a call
// lays its picture on whole pixels or off the screen). False for any other
// call.
bool Lay(const Call& c, int originX, int originY, Laid* out, int pieceWidth = 0) {
  Laid laid;
  laid.w = c.wide == 1 ? kWideW : c.wide == 2 ? kWiderW : c.red ? 32 : 16;
  laid.h = c.wide == 1 ? kWideH : c.wide == 2 ? kWiderH : 16;
  laid.texels = c.wide != 0 ? 2 : c.red && c.blend == 0 ? 0 : 1;
  laid.blended = c.blend != 0 || c.mode != 0;
  laid.tint = static_cast<std::uint32_t>(c.tint);
  // Under a blend graph a quad, a tile, and a graph turned about its own
  // point and scaled, is drawn on its corners cut to whole pixels as two
  // triangles whatever its shape.
  const auto addBlended = [&laid](QuadCorner tl, QuadCorner tr, QuadCorner br, QuadCorner bl) {
    for (QuadCorner* k : {&tl, &tr, &br, &bl}) k->x = std::trunc(k->x), k->y = std::trunc(k->y);
    laid.pieces.push_back(Piece{{tl.x, tr.x, bl.x}, {tl.y, tr.y, bl.y}, {tl.u, tr.u, bl.u}, {tl.v, tr.v, bl.v}});
    laid.pieces.push_back(Piece{{tr.x, bl.x, br.x}, {tr.y, bl.y, br.y}, {tr.u, bl.u, br.u}, {tr.v, bl.v, br.v}});
  };
  const auto addQuad = [&](const QuadCorner& tl, const QuadCorner& tr, const QuadCorner& br, const QuadCorner& bl) {
    if (c.blend != 0)
      addBlended(tl, tr, br, bl);
    else
      AddQuad(laid, tl, tr, br, bl);
  };
  const double w = laid.w, h = laid.h, scale = Scale(c), angle = Angle(c);
  // The turn's sine and cosine as the library lays its corners: the fast
  // forms read the sine table, whose angle lies on a step of 2 pi / 65536,
  // up to half a step off the call's.
  double sn = std::sin(angle), cs = std::cos(angle);
  if (FloatTurn(c)) {
    float sine = 0.0f, cosine = 1.0f;
    FastSinCos(static_cast<float>(angle), &sine, &cosine);
    sn = sine, cs = cosine;
  }
  // The turn point and the farthest corner's distance from it.
  double turnX = 0, turnY = 0;
  // Turned about the graph's middle, on (turnX, turnY); a mirror reads the
  // graph from its other side.
  const auto turnAboutMiddle = [&] {
    const double sx = c.turnX != 0 ? -scale : scale, sy = c.turnY != 0 ? -scale : scale;
    const auto at = [&](double u, double v) {
      const double dx = (u - w / 2) * sx, dy = (v - h / 2) * sy;
      return QuadCorner{turnX + dx * cs - dy * sn, turnY + dy * cs + dx * sn, u, v};
    };
    AddQuad(laid, at(0, 0), at(w, 0), at(w, h), at(0, h));
  };
  // A turn about a point at scale 1 is the turn about the graph's middle,
  // where the float sine and cosine carry it (on a whole number within
  // 1e-5 of it); off whole pixels, on the middle of the pixel it falls in.
  const bool aboutMiddle =
      c.kind == CallKind::TurnedAboutAPoint && !c.placed && c.scaleMilli == 1000 && c.angleMilli != 0;
  switch (c.placed ? CallKind::Graph : aboutMiddle ? CallKind::Turned : c.kind) {
    case CallKind::Turned: {
      turnX = c.x1, turnY = c.y1;
      if (aboutMiddle) {
        float sine = 0.0f, cosine = 1.0f;
        (FloatTurn(c) ? FastSinCos : SinCosFloat)(static_cast<float>(angle), &sine, &cosine);
        const float ox = static_cast<float>(w) * 0.5f - static_cast<float>(c.x2);
        const float oy = static_cast<float>(h) * 0.5f - static_cast<float>(c.y2);
        const auto settled = [](float v) { return std::fabs(v - std::nearbyint(v)) < 0.00001f ? std::nearbyint(v) : v; };
        const float x = settled(ox * cosine - oy * sine + static_cast<float>(c.x1));
        const float y = settled(ox * sine + oy * cosine + static_cast<float>(c.y1));
        turnX = x, turnY = y;
        if (x != std::trunc(x) || y != std::trunc(y)) turnX = std::trunc(x) + 0.5, turnY = std::trunc(y) + 0.5;
      }
      turnAboutMiddle();
      break;
    }
    case CallKind::TurnedAboutAPoint: {
      // The graph's point (x2, y2) on (x1, y1); a mirror turns the graph
      // over within the same box.
      turnX = c.x1, turnY = c.y1;
      const auto at = [&](double u, double v) {
        const double ox = (c.turnX != 0 ? w - u - c.x2 : u - c.x2) * scale;
        const double oy = (c.turnY != 0 ? h - v - c.y2 : v - c.y2) * scale;
        return QuadCorner{turnX + cs * ox - sn * oy, turnY + cs * oy + sn * ox, u, v};
      };
      // Straight, it is a stretch between its float corners (a flipped
      // draw at scale 1), which keeps them under a blend graph too.
      if (angle == 0)
        AddQuad(laid, at(0, 0), at(w, 0), at(w, h), at(0, h));
      else
        addQuad(at(0, 0), at(w, 0), at(w, h), at(0, h));
      break;
    }
    case CallKind::Quad:
      addQuad({double(c.x1), double(c.y1), 0, 0}, {double(c.x2), double(c.y2), w, 0}, {double(c.x3), double(c.y3), w, h},
              {double(c.x4), double(c.y4), 0, h});
      break;
    case CallKind::Stretched: {
      // A stretch between whole pixels; a device draws a graph wider than
      // its largest texture (`pieceWidth`) a texture piece at a time, each
      // piece's corners where its share of the stretch falls, between
      // pixels.
      int widths[kMaxTexturePieces] = {laid.w};
      const int count =
          pieceWidth > 0 && laid.w > pieceWidth ? Graphics_ListTexturePieceSizes(laid.w, widths, 0, 0, pieceWidth, 0) : 1;
      const double scaleX = (double(c.x2) - c.x1) / w;
      double u = 0;
      for (int i = 0; i < count && u < w; ++i) {
        const double end = std::min(w, u + widths[i]);
        const double left = c.x1 + u * scaleX, right = c.x1 + end * scaleX;
        AddQuad(laid, {left, double(c.y1), u, 0}, {right, double(c.y1), end, 0}, {right, double(c.y2), end, h},
                {left, double(c.y2), u, h});
        u = end;
      }
      break;
    }
    case CallKind::Tiled: {
      // The tiles where the library lays them, corner for corner in its
      // floats (every renderer draws those same corners).
      const standin::RECT r{std::min(c.x1, c.x2), std::min(c.y1, c.y2), std::max(c.x1, c.x2), std::max(c.y1, c.y2)};
      TileGrid grid{};
      if (!Graphics_LayOutTileGrid(r, c.x3, c.y3, scale, angle, laid.w, laid.h, &grid)) break;
      float rowX = grid.startX, rowY = grid.startY;
      // The compared screen, in the target's pixels.
      const standin::RECT seen{-originX, -originY, kScreenW - originX, kScreenH - originY};
      standin::RECT inside = r;
      inside.left = std::max(inside.left, seen.left), inside.top = std::max(inside.top, seen.top);
      inside.right = std::min(inside.right, seen.right), inside.bottom = std::min(inside.bottom, seen.bottom);
      if (inside.left >= inside.right || inside.top >= inside.bottom) break;
      // The library cuts the columns it looks for at its draw target's
      // size, which is whatever the last renderer left (nothing, once the
      // graphics have ended): here the compared screen cuts them.
      struct Target {
        std::int32_t width = GraphicsDrawState.targetWidth, height = GraphicsDrawState.targetHeight;
        Target(const standin::RECT& r) { GraphicsDrawState.targetWidth = r.right, GraphicsDrawState.targetHeight = r.bottom; }
        ~Target() { GraphicsDrawState.targetWidth = width, GraphicsDrawState.targetHeight = height; }
      } target(inside);
      for (int row = 0; row < grid.count; ++row, rowX += grid.rowX, rowY += grid.rowY) {
        int first = 0, last = -1;
        if (!Graphics_TileColumnsReaching(grid, rowX, rowY, inside, &first, &last)) continue;
        TileRowWalk walk(grid, rowX, rowY, first);
        for (int column = first; column <= last; ++column, walk.Step()) {
          addQuad({walk.x, walk.y, 0, 0}, {walk.x + grid.columnX, walk.y + grid.columnY, w, 0},
                  {walk.belowX + grid.columnX, walk.belowY + grid.columnY, w, h}, {walk.belowX, walk.belowY, 0, h});
        }
      }
      break;
    }
    case CallKind::GraphRectF: {
      // A cell of the picture at a fraction, mirrored or stretched; under a
      // blend graph too (the whole graph stretched so that the cell lands
      // there, cut to the pixels whose centres the cell covers).
      const double fx = c.fracX / 256.0, fy = c.fracY / 256.0;
      const double left = c.x1 + fx, top = c.y1 + fy;
      const double right = c.stretchedCell ? c.x2 + fx : left + c.x4, bottom = c.stretchedCell ? c.y2 + fy : top + c.y4;
      double u0 = c.x3, u1 = c.x3 + c.x4, v0 = c.y3, v1 = c.y3 + c.y4;
      if (c.turnX != 0) std::swap(u0, u1);
      if (c.turnY != 0) std::swap(v0, v1);
      AddQuad(laid, {left, top, u0, v0}, {right, top, u1, v0}, {right, bottom, u1, v1}, {left, bottom, u0, v1});
      break;
    }
    case CallKind::ThickLine: {
      // The rectangle around the line, half the thickness to each side; an
      // odd thickness along an axis is a box of whole pixels. The line's
      // ends name pixels, and run through their centres.
      const double dx = double(c.x2) - c.x1, dy = double(c.y2) - c.y1, length = std::hypot(dx, dy);
      const double x1 = c.x1 + 0.5, y1 = c.y1 + 0.5, x2 = c.x2 + 0.5, y2 = c.y2 + 0.5;
      laid.texels = 0;
      laid.colour = static_cast<std::uint32_t>(c.colour);
      if (length == 0 || (c.thickness % 2 == 1 && (dx == 0 || dy == 0))) break;
      const double k = c.thickness * 0.5 / length, ox = k * dy, oy = -k * dx;
      AddQuad(laid, {x1 + ox, y1 + oy, 0, 0}, {x2 + ox, y2 + oy, 1, 0}, {x2 - ox, y2 - oy, 1, 1},
              {x1 - ox, y1 - oy, 0, 1});
      break;
    }
    default: return false;
  }
  double largest = 0, farthest = 0;
  for (const Piece& p : laid.pieces) {
    for (int i = 0; i < 3; ++i) {
      largest = std::max({largest, std::fabs(p.x[i]), std::fabs(p.y[i])});
      farthest = std::max(farthest, std::hypot(p.x[i] - turnX, p.y[i] - turnY));
    }
  }
  laid.floatError = (4.0 * largest + std::fabs(angle) * farthest) / 16777216.0;
  // The walk: a turn along neither mirror whose corners and sides stay
  // within 8,191 pixels; its farthest pixel from the centre is a corner
  // of the compared screen.
  if ((c.kind == CallKind::Turned || aboutMiddle) && !c.placed && c.turnX == 0 && c.turnY == 0 && largest <= 8191 &&
      laid.w <= 8191) {
    double distance = 0;
    for (const double sx : {-originX, kScreenW - originX})
      for (const double sy : {-originY, kScreenH - originY}) distance = std::max(distance, std::hypot(sx - turnX, sy - turnY));
    laid.softwareError = SoftwareWalkError(distance, scale);
  }
  // The software renderer turns a graph by the call's own angle, not the
  // table's: on a fast turn its picture parts from the devices' by the
  // table's error carried out to the farthest corner.
  if ((c.kind == CallKind::Turned && !c.placed) || aboutMiddle)
    laid.softwareError += (std::fabs(sn - std::sin(angle)) + std::fabs(cs - std::cos(angle))) * farthest;
  *out = std::move(laid);
  return true;
}

// What piece `p` of a laid picture shows at a point: -1 nothing, else which
// texel (or band and half of a wide graph); 0 for one colour.
long PieceShows(const Laid& laid, const Piece& p, double x, double y) {
  const double area = (p.x[1] - p.x[0]) * (p.y[2] - p.y[0]) - (p.y[1] - p.y[0]) * (p.x[2] - p.x[0]);
  if (area == 0) return -1;
  double l[3];
  for (int i = 0; i < 3; ++i) {
    const int a = (i + 1) % 3, b = (i + 2) % 3;
    l[i] = ((p.x[b] - p.x[a]) * (y - p.y[a]) - (p.y[b] - p.y[a]) * (x - p.x[a])) / area;
    if (l[i] < 0) return -1;
  }
  if (laid.texels == 0) return 0;
  const double u = l[0] * p.u[0] + l[1] * p.u[1] + l[2] * p.u[2];
  const double v = l[0] * p.v[0] + l[1] * p.v[1] + l[2] * p.v[2];
  const long column = std::clamp(static_cast<long>(std::floor(u)), 0L, static_cast<long>(laid.w - 1));
  const long row = std::clamp(static_cast<long>(std::floor(v)), 0L, static_cast<long>(laid.h - 1));
  if (laid.texels == 1) return column + row * laid.w;
  return column * kWideBands / laid.w * 2 + (row < laid.h / 2 ? 0 : 1);
}

// What a laid picture shows at a point of its target: -1 nothing, else
// what its pieces show there. Of pieces drawn over each other the last
// shows; over a blend graph each mixes into what the ones before it left,
// so the texels of all of them, in their order, tell apart what it shows.
long ShownAt(const Laid& laid, double x, double y) {
  if (!laid.blended) {
    for (auto piece = laid.pieces.rbegin(); piece != laid.pieces.rend(); ++piece) {
      const long shown = PieceShows(laid, *piece, x, y);
      if (shown >= 0) return shown;
    }
    return -1;
  }
  const long kinds = static_cast<long>(laid.w) * laid.h + 1;
  long mixed = 0;
  for (const Piece& p : laid.pieces) {
    const long shown = PieceShows(laid, p, x, y);
    if (shown >= 0) mixed = mixed * kinds + shown + 1;
  }
  return mixed - 1;
}

// The colour of the texel (or band, or shape) where ShownAt gives `id` (0
// or more), before a tint.
std::uint32_t ColourOf(const Laid& laid, long id) {
  if (laid.texels == 0) return laid.colour;
  if (laid.texels == 1) return PictureColor(static_cast<int>(id % laid.w), static_cast<int>(id / laid.w));
  const long band = id / 2;
  const int column = static_cast<int>((band * laid.w + kWideBands - 1) / kWideBands);
  return WideColor(laid.w, laid.h, column, id % 2 == 0 ? 0 : laid.h - 1);
}

// One byte a pixel of the compared screen (kWhole): the reach a pixel
// may part by, 0 where it may not.
using Marks = std::vector<std::uint8_t>;

// For each pixel of the compared screen, the colours the laid pictures
// may show there within the bound of an allowance: where a border passes
// that near the centre, the texels on both sides of it. A pixel whose
// neighbours the draw region or the draw's own rectangle cuts away has
// nowhere else to find what stands across the border.
using Shows = std::vector<std::vector<std::uint32_t>>;

void AddShown(const Laid& laid, std::size_t pixel, long id, Shows* shows) {
  if (shows == nullptr || id < 0 || laid.blended) return;
  std::vector<std::uint32_t>& colours = (*shows)[pixel];
  std::uint32_t colour = ColourOf(laid, id);
  if (laid.tint != 0xFFFFFF) {
    std::uint32_t tinted = 0;
    for (const int shift : {0, 8, 16}) tinted |= (colour >> shift & 0xFF) * (laid.tint >> shift & 0xFF) / 255 << shift;
    colour = tinted;
  }
  if (std::find(colours.begin(), colours.end(), colour) == colours.end()) colours.push_back(colour);
}

// The farthest a pixel reaches for what lies across a border near it.
constexpr int kFarthestReach = 8;

// The screen's pixels that show what a sequence's calls draw: inside
// `shows` (the target's place on the screen within its draw region) and
// outside `covered` (the parent graph, drawn over a screen target last).
struct Seen {
  standin::RECT shows{0, 0, kScreenW, kScreenH};
  standin::RECT covered{0, 0, 0, 0};
  bool operator()(int x, int y) const {
    return x >= shows.left && x < shows.right && y >= shows.top && y < shows.bottom &&
           !(x >= covered.left && x < covered.right && y >= covered.top && y < covered.bottom);
  }
};
Seen g_seen;

// Marks pixel (x, y) of the screen, which may show any of `shown` (what
// the picture shows at points near its centre), with the reach to the
// nearest pixels whose centres show each of them: a shallow edge moved by
// a hair moves where it crosses a row by many times that.
void Mark(const Laid& laid, int originX, int originY, int x, int y, const long (&shown)[4], Marks& marks,
          Shows* shows) {
  int reach = 1;
  bool cutOff = false;
  for (const long id : shown) {
    bool found = false;
    for (int k = 1; k <= kFarthestReach && !found; ++k) {
      for (int ny = y - k; ny <= y + k && !found; ++ny) {
        for (int nx = x - k; nx <= x + k && !found; ++nx) {
          if (std::max(std::abs(nx - x), std::abs(ny - y)) != k || !g_seen(nx, ny)) continue;
          if (ShownAt(laid, nx + 0.5 - originX, ny + 0.5 - originY) == id) {
            found = true;
            reach = std::max(reach, k);
          }
        }
      }
    }
    if (!found) {
      reach = kFarthestReach;
      cutOff = true;
    }
  }
  const auto pixel = static_cast<std::size_t>(y * kScreenW + x);
  marks[pixel] = static_cast<std::uint8_t>(std::max<int>(marks[pixel], reach));
  for (const long id : shown) AddShown(laid, pixel, id, shows);
  // A mix at the edge of what it shows (a draw one pixel high or wide, or
  // cut by the draw region, the target's edge or the parent drawn over it)
  // with no seen pixel showing one of the sides has nothing to be held
  // against: the mix of the other side over what lies under this very
  // pixel is drawn nowhere else. Such a pixel may show any colour; only the
  // pixels the border passes this near are spared.
  const auto edge = [&](int nx, int ny) {
    return !g_seen(nx, ny) || ShownAt(laid, nx + 0.5 - originX, ny + 0.5 - originY) < 0;
  };
  if (cutOff && laid.blended && shows != nullptr &&
      (edge(x - 1, y) || edge(x + 1, y) || edge(x, y - 1) || edge(x, y + 1))) {
    std::vector<std::uint32_t>& colours = (*shows)[pixel];
    if (std::find(colours.begin(), colours.end(), kAnyShown) == colours.end()) colours.push_back(kAnyShown);
  }
}

// Marks each pixel of the screen with an edge or a texel border of `laid`
// within `distance` of its centre on either axis: the square of that half
// side about the centre holds two things shown (a border that crosses the
// square leaves two of its corners on either side; a texel is far larger
// than the square).
void MarkBorders(const Laid& laid, double distance, int originX, int originY, Marks& marks, Shows* shows = nullptr) {
  if (laid.pieces.empty()) return;
  double left = HUGE_VAL, top = HUGE_VAL, right = -HUGE_VAL, bottom = -HUGE_VAL;
  for (const Piece& p : laid.pieces) {
    for (int i = 0; i < 3; ++i) {
      left = std::min(left, p.x[i]), right = std::max(right, p.x[i]);
      top = std::min(top, p.y[i]), bottom = std::max(bottom, p.y[i]);
    }
  }
  for (int y = 0; y < kScreenH; ++y) {
    for (int x = 0; x < kScreenW; ++x) {
      const double cx = x + 0.5 - originX, cy = y + 0.5 - originY;
      if (cx + distance < left || cx - distance > right || cy + distance < top || cy - distance > bottom) continue;
      const long shown[4] = {ShownAt(laid, cx - distance, cy - distance), ShownAt(laid, cx + distance, cy - distance),
                             ShownAt(laid, cx - distance, cy + distance), ShownAt(laid, cx + distance, cy + distance)};
      if (shown[1] != shown[0] || shown[2] != shown[0] || shown[3] != shown[0])
        Mark(laid, originX, originY, x, y, shown, marks, shows);
    }
  }
}

// Direct3D 9's grid: each corner moved to the nearest 1/16 pixel from the
// float the library gives it (pixel centres on whole coordinates there).
// False when a corner's float error may reach across a rounding midpoint,
// which leaves the grid's choice open.
bool OnDirect3D9Grid(const Laid& laid, Laid* out) {
  *out = laid;
  const double open = laid.floatError * 16;
  for (Piece& p : out->pieces) {
    for (double* v : {p.x, p.y}) {
      for (int i = 0; i < 3; ++i) {
        const double steps = (static_cast<double>(static_cast<float>(v[i])) - 0.5) * 16;
        if (std::fabs(std::fabs(steps - std::floor(steps)) - 0.5) <= open) return false;
        v[i] = std::round(steps) / 16 + 0.5;
      }
    }
  }
  return true;
}

// Moves the texture coordinates of each piece of a picture slanted on the
// screen as the devices settle a texel tie there: the library's tie rule
// moves them forward along the texture by 1/512 pixel's worth, which the
// software renderer's turn does not. Direct3D 11's bound of 1/512 pixel
// about the exact picture takes that in; Direct3D 9's grid may leave a
// border nearer a centre than the move, and then shows the texel past it.
void SettleTiesAsTheDevicesDo(Laid* laid) {
  if (laid->texels == 0) return;
  struct Corner {
    float x, y, u, v;
  };
  // The sequences draw with nearest sampling.
  struct Nearest {
    int mode = GraphicsDrawState.samplingMode;
    Nearest() { GraphicsDrawState.samplingMode = 0; }
    ~Nearest() { GraphicsDrawState.samplingMode = mode; }
  } nearest;
  for (Piece& p : laid->pieces) {
    // Each piece maps its texture affinely, so three of its corners tell
    // the move; the texture is taken from the first corner, which keeps a
    // wide graph's coordinates exact in floats.
    Corner c[4];
    for (int i = 0; i < 3; ++i) {
      c[i] = {static_cast<float>(p.x[i]), static_cast<float>(p.y[i]), static_cast<float>(p.u[i] - p.u[0]),
              static_cast<float>(p.v[i] - p.v[0])};
    }
    c[3] = c[2];
    Graphics_DeviceTexelTieBreak(c);
    for (int i = 0; i < 3; ++i) p.u[i] += c[0].u, p.v[i] += c[0].v;
  }
}

// The pixels where Direct3D 9 and the software renderer may part under a
// call: those whose centre shows another texel (or nothing) on the picture
// laid through the corners as Direct3D 9 moves them (a slanted picture's
// texture moved as the devices settle ties) than on the exact one, and
// those with a border of either picture within the software renderer's
// and the floats' error of the centre. Where the grid's choice is open,
// every pixel within 1/32 pixel and those errors of a border.
void MarkDirect3D9Grid(const Laid& laid, int originX, int originY, Marks& marks, Shows* shows = nullptr,
                       bool slanted = false) {
  const double own = laid.softwareError + laid.floatError;
  Laid moved;
  if (!OnDirect3D9Grid(laid, &moved)) {
    MarkBorders(laid, 1.0 / 32 + own, originX, originY, marks, shows);
    return;
  }
  if (slanted) SettleTiesAsTheDevicesDo(&moved);
  for (int y = 0; y < kScreenH; ++y) {
    for (int x = 0; x < kScreenW; ++x) {
      const double cx = x + 0.5 - originX, cy = y + 0.5 - originY;
      const long exact = ShownAt(laid, cx, cy), onGrid = ShownAt(moved, cx, cy);
      if (exact == onGrid) continue;
      Mark(laid, originX, originY, x, y, {exact, onGrid, exact, onGrid}, marks, shows);
      // The grid's mix: a mixing draw shows at a pixel whose centre the
      // grid carries across a border the other side mixed over what lies
      // under that very pixel. Over a ground that changes from pixel to
      // pixel (a picture drawn 1:1 beneath) no other pixel holds that mix:
      // the pixels that show the other side mix it over other ground. Such
      // a pixel may show any colour; only the pixels the grid moves so are
      // spared, not those a border passes within the floats' error of.
      if (laid.blended && shows != nullptr) {
        std::vector<std::uint32_t>& colours = (*shows)[static_cast<std::size_t>(y * kScreenW + x)];
        if (std::find(colours.begin(), colours.end(), kAnyShown) == colours.end()) colours.push_back(kAnyShown);
      }
    }
  }
  MarkBorders(laid, own, originX, originY, marks, shows);
  MarkBorders(moved, own, originX, originY, marks, shows);
}

// Every texel the picture shows within `distance` of each seen pixel's
// centre on either axis, read on a grid of points an eighth of that
// apart: what a picture whose corners may stand that far from the exact
// plane can show there. A mixing draw shows there the texel across a
// border mixed over what lies under that very pixel, which over a ground
// that changes from pixel to pixel no other pixel holds: where two texels
// (or the picture and nothing) lie that near, any colour.
void ShowsAround(const Laid& laid, double distance, int originX, int originY, Shows* shows) {
  if (shows == nullptr) return;
  constexpr int kSteps = 8;
  for (int y = 0; y < kScreenH; ++y) {
    for (int x = 0; x < kScreenW; ++x) {
      if (!g_seen(x, y)) continue;
      const auto pixel = static_cast<std::size_t>(y * kScreenW + x);
      const long first = ShownAt(laid, x + 0.5 - originX - distance, y + 0.5 - originY - distance);
      bool several = false;
      for (int j = 0; j <= kSteps; ++j) {
        for (int i = 0; i <= kSteps; ++i) {
          const double px = x + 0.5 - originX + distance * (2.0 * i / kSteps - 1);
          const double py = y + 0.5 - originY + distance * (2.0 * j / kSteps - 1);
          const long shown = ShownAt(laid, px, py);
          several = several || shown != first;
          AddShown(laid, pixel, shown, shows);
        }
      }
      if (several && laid.blended) (*shows)[pixel].push_back(kAnyShown);
    }
  }
}

// The picture slanted (turned or tiled by an angle other than 0, or on a
// quad other than a placed one): Direct3D 11 and the software renderer
// each move a corner up to half their grid's step (1/512 pixel) or the
// walk's error, and both the floats' error.
bool Slanted(const Call& c) {
  if (c.placed) return false;
  switch (c.kind) {
    case CallKind::Quad: return true;
    case CallKind::Turned:
    case CallKind::TurnedAboutAPoint:
    case CallKind::Tiled: return c.angleMilli != 0;
    default: return false;
  }
}
// Direct3D 9's grid meets every graph draw whose corners may lie between
// pixels and thick lines: the slanted ones, and straight turns and tiles
// at any scale, cells at a fraction.
bool OnDirect3D9GridAlone(const Call& c) {
  if (c.placed) return false;
  switch (c.kind) {
    case CallKind::Turned:
    case CallKind::TurnedAboutAPoint:
    case CallKind::Tiled:
    case CallKind::ThickLine: return true;
    case CallKind::GraphRectF: return c.fracX != 0 || c.fracY != 0;
    default: return false;
  }
}

// A wide graph stretched (not placed): the devices hold it in texture
// pieces no wider than their largest texture (PieceWidth) and draw each
// piece between the points its share of the stretch reaches, which lie
// between pixels and go onto each device's grid. A piece narrower than a
// pixel moves its texel borders by that grid's step across the piece, not
// the graph.
bool StretchedInPieces(const Call& c) { return c.kind == CallKind::Stretched && !c.placed && c.wide != 0; }
int PieceWidth(Renderer device) { return device == Renderer::D3D9 ? 4096 : 16384; }

// Whether a call bears an allowance on a device.
bool Bears(const Call& c, Renderer device) {
  return Stepped(c) || FarCorner(c) || Slanted(c) || StretchedInPieces(c) ||
         (device == Renderer::D3D9 && OnDirect3D9GridAlone(c));
}
int Reach(const Sequence& q, Renderer device) {
  return std::any_of(q.calls.begin(), q.calls.end(), [&](const Call& c) { return Bears(c, device); }) ? 1 : 0;
}

// The pixels of the compared screen where a device may part from the
// software renderer by a pixel's reach under sequence `q`: every pixel
// under a graph spanning 2^20 pixels or a corner that far, else the
// borders each call that bears an allowance lays. With `shows`, the
// colours each pixel may show by those allowances: near the borders, and
// under a graph spanning 2^20 pixels every texel within a pixel of the
// centre.
Marks Reachable(const Sequence& q, Renderer device, Shows* shows = nullptr) {
  Marks marks(static_cast<std::size_t>(kScreenW * kScreenH), 0);
  int originX = 0, originY = 0;
  TargetOrigin(q.target, &originX, &originY);
  int width = 0, height = 0;
  TargetSize(q.target, &width, &height);
  standin::RECT area{0, 0, width, height};
  if (q.region != RegionKind::Whole) {
    area.left = std::max(area.left, q.regionRect.left), area.top = std::max(area.top, q.regionRect.top);
    area.right = std::min(area.right, q.regionRect.right), area.bottom = std::min(area.bottom, q.regionRect.bottom);
  }
  g_seen = Seen{};
  g_seen.shows = {area.left + originX, area.top + originY, area.right + originX, area.bottom + originY};
  if (q.target == TargetKind::Screen) {
    g_seen.covered = {kParentX, kParentY, kParentX + kParentW, kParentY + kParentH};
  } else {
    g_seen.shows.left = std::max<int>(g_seen.shows.left, kParentX), g_seen.shows.top = std::max<int>(g_seen.shows.top, kParentY);
    g_seen.shows.right = std::min<int>(g_seen.shows.right, kParentX + kParentW);
    g_seen.shows.bottom = std::min<int>(g_seen.shows.bottom, kParentY + kParentH);
  }
  if (shows != nullptr) shows->assign(marks.size(), {});
  for (const Call& c : q.calls) {
    if (!Bears(c, device)) continue;
    Laid laid;
    const bool laidOut = !FarCorner(c) && Lay(c, originX, originY, &laid, PieceWidth(device));
    if (Stepped(c) && laidOut) {
      for (std::uint8_t& mark : marks) mark = std::max<std::uint8_t>(mark, 1);
      ShowsAround(laid, 1.0, originX, originY, shows);
      continue;
    }
    if (!laidOut) {
      // Every pixel within a pixel's reach; the later calls still list
      // the colours their own borders let a pixel show.
      for (std::uint8_t& mark : marks) mark = std::max<std::uint8_t>(mark, 1);
      continue;
    }
    if (device == Renderer::D3D9) {
      MarkDirect3D9Grid(laid, originX, originY, marks, shows, Slanted(c));
    } else {
      MarkBorders(laid, 1.0 / 512 + laid.softwareError + laid.floatError, originX, originY, marks, shows);
    }
  }
  return marks;
}

// `q` without its call `i`.
Sequence Without(const Sequence& q, std::size_t i) {
  Sequence s = q;
  s.calls.erase(s.calls.begin() + static_cast<std::ptrdiff_t>(i));
  if (s.interruptAt > i) --s.interruptAt;
  return s;
}

// A sequence of call `c` alone, on the screen.
Sequence Alone(const Call& c) {
  Sequence q;
  q.calls = {c};
  return q;
}

// `q` up to its call `i`, the calls after it left out (and an
// interruption after it).
Sequence Through(const Sequence& q, std::size_t i) {
  Sequence s = q;
  s.calls.resize(i + 1);
  if (s.interruptAt > i) s.interruption = Interruption::None, s.interruptAt = 0;
  return s;
}

std::string Code(const Sequence& q) {
  std::string code;
  Scene none;
  DrawSequence(none, q, [](Scene&) {}, &code);
  return code;
}

// ---- Running -----------------------------------------------------------------------------------------

// Sequences drawn in one start of each renderer.
constexpr int kBatch = 250;

class RandomCallsCompareTest : public RendererFixture {
 protected:
  // Each sequence drawn on each renderer: [renderer][sequence].
  std::vector<std::vector<Picture>> DrawAll(const std::vector<Sequence>& sequences) {
    std::vector<std::vector<Picture>> drawn;
    for (Renderer renderer : {Renderer::Software, Renderer::D3D11, Renderer::D3D9}) {
      std::vector<Picture> pictures;
      SCOPED_TRACE(RendererName(renderer));
      if (StartRenderer(renderer, g_screenBits)) {
        Scene scene = Load();
        const auto reload = [this](Scene& s) { s = Load(); };
        for (const Sequence& q : sequences) pictures.push_back(DrawSequence(scene, q, reload));
      }
      EndGraphics();
      pictures.resize(sequences.size());
      drawn.push_back(std::move(pictures));
    }
    return drawn;
  }

  // Draws the sequences and expects the renderers alike in each; `label`
  // heads each failure's message.
  void ExpectAlike(const std::vector<Sequence>& sequences, const std::string& label = {}) {
    const std::vector<std::vector<Picture>> drawn = DrawAll(sequences);
    ASSERT_EQ(drawn.size(), 3u);
    for (std::size_t i = 0; i < sequences.size(); ++i) {
      std::string why;
      EXPECT_FALSE(Differs(sequences[i], drawn, i, &why)) << label << Code(sequences[i]) << why;
    }
  }

  // Draws the sequences `make` gives on a screen of each depth in turn and
  // expects the renderers alike on each.
  void ExpectAlikeOnEachDepth(std::initializer_list<int> depths, const std::function<std::vector<Sequence>()>& make) {
    for (const int bits : depths) {
      const ScreenDepth depth(bits);
      ExpectAlike(make(), std::to_string(bits) + " bits:\n");
    }
  }

  // Whether a device parts from the software renderer in the pictures of
  // sequence `i`; `why` gets the check's message. Where a pixel is left
  // over that the reach alone does not pass, the sequence is drawn again
  // without each call that bears the reach, in a start of its own, for
  // WithinArea's untouched sides; and where one is still left, up to each
  // such call that later calls follow. A later call may draw over the
  // neighbours that show what lies across a border the reach allows (text
  // over the edge of a turned graph): a pixel that neither side's later
  // calls changed passes where it passed just after the call that bears
  // the reach; one that later calls drew over on both sides passes where
  // the software renderer draws them over the device's colour just after
  // that call to what the device shows (a mix over a border the reach
  // allows). What earlier sequences of a batch left behind is not drawn
  // again there: where it mattered, the pictures drawn again part from
  // what the batch drew and the pixel still fails.
  bool Differs(const Sequence& q, const std::vector<std::vector<Picture>>& drawn, std::size_t i,
               std::string* why = nullptr) {
    std::vector<std::size_t> bearing;
    std::vector<std::vector<Picture>> without;
    std::vector<Sequence> prefixes;
    std::vector<std::vector<Picture>> throughCall;
    bool differs = false;
    // A 16-bit screen's pictures at its own levels.
    const bool sixteen = g_screenBits == 16;
    const auto held = [sixteen](const Picture& p) { return sixteen ? AtSixteenBits(p) : p; };
    const int tolerance = sixteen ? SixteenBitTolerance(q) : Tolerance(q);
    // The pixels the allowances of a sequence's calls mark with a reach,
    // and the colours they let each show.
    const auto allowances = [sixteen](const Sequence& s, Renderer renderer, Shows* shows) {
      const Marks marks = Reachable(s, renderer, shows);
      if (sixteen) {
        for (std::vector<std::uint32_t>& colours : *shows) {
          for (std::uint32_t& colour : colours)
            if (colour != kAnyShown) colour = AtSixteenBits({colour})[0];
        }
      }
      return marks;
    };
    for (const std::size_t device : {1u, 2u}) {
      const Renderer renderer = static_cast<Renderer>(device);
      const int reach = Reach(q, renderer);
      const Picture software = held(drawn[0][i]);
      const Picture shown = held(drawn[device][i]);
      ::testing::AssertionResult within = WithinArea(kWhole, tolerance, software, shown);
      if (!within && reach > 0) {
        // A pixel's reach where the calls' allowances mark the pixel, and
        // the colours they let it show.
        Shows shows;
        const Marks marks = allowances(q, renderer, &shows);
        within = WithinArea(kWhole, tolerance, software, shown, reach, 0, nullptr, &marks, &shows);
        if (!within) {
          if (bearing.empty()) {
            std::vector<Sequence> variants;
            for (std::size_t c = 0; c < q.calls.size(); ++c) {
              // Direct3D 9's calls take in Direct3D 11's.
              if (Bears(q.calls[c], Renderer::D3D9)) {
                bearing.push_back(c);
                variants.push_back(Without(q, c));
                prefixes.push_back(Through(q, c));
              }
            }
            without = DrawAll(variants);
          }
          Untouched untouched;
          for (std::size_t v = 0; v < bearing.size(); ++v) {
            if (!Bears(q.calls[bearing[v]], renderer)) continue;
            untouched.expected.push_back(held(without[0][v]));
            untouched.actual.push_back(held(without[device][v]));
          }
          Marks failing;
          within = WithinArea(kWhole, tolerance, software, shown, reach, 0, &untouched, &marks, &shows, nullptr,
                              &failing);
          if (!within && bearing.front() + 1 < q.calls.size()) {
            if (throughCall.empty()) throughCall = DrawAll(prefixes);
            Marks excused(failing.size(), 0);
            // Pixels that pass just after a call that bears the reach, where
            // the device showed another colour than the software renderer,
            // and which later calls drew over on both sides.
            std::vector<std::pair<std::size_t, std::size_t>> carried;
            for (std::size_t v = 0; v < bearing.size(); ++v) {
              if (!Bears(q.calls[bearing[v]], renderer) || bearing[v] + 1 == q.calls.size()) continue;
              const Picture before = held(throughCall[0][v]);
              const Picture beforeShown = held(throughCall[device][v]);
              Shows beforeShows;
              const Marks beforeMarks = allowances(prefixes[v], renderer, &beforeShows);
              Marks beforeFailing;
              WithinArea(kWhole, tolerance, before, beforeShown, reach, 0, nullptr, &beforeMarks, &beforeShows, nullptr,
                         &beforeFailing);
              for (std::size_t p = 0; p < failing.size(); ++p) {
                if (failing[p] == 0 || beforeFailing[p] != 0) continue;
                if (before[p] == software[p] && beforeShown[p] == shown[p])
                  excused[p] = 1;
                else if (before[p] != beforeShown[p])
                  carried.emplace_back(v, p);
              }
            }
            // Such a pixel passes where the software renderer, given the
            // device's colour there just after that call, draws the later
            // calls over it to what the device shows: the later calls
            // treated the colour the reach allowed alike on both sides.
            constexpr std::size_t kMostCarried = 4;
            std::vector<Sequence> over;
            std::vector<std::size_t> overPixel;
            int originX = 0, originY = 0;
            TargetOrigin(q.target, &originX, &originY);
            for (const auto& [v, p] : carried) {
              if (excused[p] != 0 || over.size() == kMostCarried) continue;
              Call paint;
              paint.kind = CallKind::FilledBox;
              paint.form = 1;
              paint.x1 = static_cast<int>(p % kScreenW) - originX, paint.y1 = static_cast<int>(p / kScreenW) - originY;
              paint.x2 = paint.x1 + 1, paint.y2 = paint.y1 + 1;
              paint.colour = static_cast<int>(throughCall[device][v][p] & 0xFFFFFF);
              Sequence s = q;
              s.calls.insert(s.calls.begin() + static_cast<std::ptrdiff_t>(bearing[v] + 1), paint);
              if (s.interruptAt > bearing[v]) ++s.interruptAt;
              over.push_back(s);
              overPixel.push_back(p);
            }
            if (!over.empty()) {
              const std::vector<std::vector<Picture>> painted = DrawAll(over);
              for (std::size_t k = 0; k < over.size(); ++k) {
                const std::size_t p = overPixel[k];
                if (WithinArea({0, 0, 1, 1}, tolerance, {held(painted[0][k])[p]}, {shown[p]})) excused[p] = 1;
              }
            }
            within =
                WithinArea(kWhole, tolerance, software, shown, reach, 0, &untouched, &marks, &shows, &excused);
          }
        }
      }
      if (within) continue;
      differs = true;
      if (why != nullptr) {
        *why += std::string(RendererName(renderer)) + " against software: " + within.message() + "\n";
      }
    }
    return differs;
  }

  // Each sequence one step simpler than `q`: a call left out, the target,
  // region or mask made plain, a call's blend, tint or transparency taken
  // away.
  static std::vector<Sequence> Simpler(const Sequence& q) {
    std::vector<Sequence> out;
    const auto add = [&](const Sequence& s) {
      for (const Call& c : s.calls) {
        if (!Allowed(c)) return;
      }
      out.push_back(s);
    };
    if (q.interruption != Interruption::None) {
      Sequence s = q;
      s.interruption = Interruption::None;
      add(s);
    }
    for (std::size_t i = 0; q.calls.size() > 1 && i < q.calls.size(); ++i) add(Without(q, i));
    if (q.mask != MaskKind::Off) {
      Sequence s = q;
      s.mask = q.mask == MaskKind::Pattern ? MaskKind::Open : MaskKind::Off;
      add(s);
    }
    if (q.region != RegionKind::Whole) {
      Sequence s = q;
      s.region = RegionKind::Whole;
      add(s);
    }
    if (q.target != TargetKind::Screen && q.target != TargetKind::Graph) {
      Sequence s = q;
      s.target = TargetKind::Graph;
      add(s);
    }
    if (q.target != TargetKind::Screen) {
      Sequence s = q;
      s.target = TargetKind::Screen;
      add(s);
    }
    for (std::size_t i = 0; i < q.calls.size(); ++i) {
      const Call& c = q.calls[i];
      const auto change = [&](auto edit) {
        Sequence s = q;
        edit(s.calls[i]);
        add(s);
      };
      if (c.mode != 0 || c.param != 255) change([](Call& e) { e.mode = 0, e.param = 255; });
      if (c.param != 255) change([](Call& e) { e.param = 255; });
      if (c.tint != 0xFFFFFF) change([](Call& e) { e.tint = 0xFFFFFF; });
      if (c.trans != 0) change([](Call& e) { e.trans = 0; });
      if (c.colour != 0xFFFFFF) change([](Call& e) { e.colour = 0xFFFFFF; });
      if (c.blend != 0) change([](Call& e) { e.blend = 0; });
      if (!c.red && c.wide == 0 && c.kind >= CallKind::Stretched && c.kind <= CallKind::Tiled)
        change([](Call& e) { e.red = true; });
      if ((c.kind == CallKind::Circle || c.kind == CallKind::Ellipse || c.kind == CallKind::Line) && c.thickness != 1)
        change([](Call& e) { e.thickness = 1; });
    }
    return out;
  }

  // `q` shrunk to a sequence that still parts the renderers and has no
  // simpler one that does.
  Sequence Shrink(Sequence q) {
    for (;;) {
      const std::vector<Sequence> candidates = Simpler(q);
      if (candidates.empty()) return q;
      const std::vector<std::vector<Picture>> drawn = DrawAll(candidates);
      std::size_t found = candidates.size();
      for (std::size_t i = 0; i < candidates.size() && found == candidates.size(); ++i) {
        if (Differs(candidates[i], drawn, i)) found = i;
      }
      if (found == candidates.size()) return q;
      q = candidates[found];
    }
  }

  // Draws `count` sequences from `seed` in batches, starting at sequence
  // `first` (the ones before it are drawn from the generator and passed
  // over, so that a batch can be drawn again from any place); each
  // difference is shrunk, printed and reported. With `only` given, just
  // those sequences of the range are drawn, in one batch in that order,
  // each printed as code before: the way to find which earlier sequence
  // leaves behind what a later one needs to differ. Returns the number of
  // differences.
  int Run(std::uint64_t seed, int count, int first = 0, const std::vector<int>& only = {}) {
    Random random(seed);
    std::vector<std::pair<int, Sequence>> numbered;
    for (int i = 0; i < first + count; ++i) {
      Sequence q = RandomSequence(random);
      if (i >= first && (only.empty() || std::find(only.begin(), only.end(), i) != only.end()))
        numbered.emplace_back(i, std::move(q));
    }
    if (!only.empty()) {
      std::stable_sort(numbered.begin(), numbered.end(), [&](const auto& a, const auto& b) {
        return std::find(only.begin(), only.end(), a.first) < std::find(only.begin(), only.end(), b.first);
      });
      for (const auto& [number, q] : numbered) std::printf("sequence %d:\n%s", number, Code(q).c_str());
    }
    const std::size_t batch = only.empty() ? kBatch : numbered.size();
    int differences = 0;
    for (std::size_t done = 0; done < numbered.size(); done += batch) {
      std::vector<Sequence> sequences;
      for (std::size_t i = done; i < std::min(numbered.size(), done + batch); ++i)
        sequences.push_back(numbered[i].second);
      const std::vector<std::vector<Picture>> drawn = DrawAll(sequences);
      for (std::size_t i = 0; i < sequences.size(); ++i) {
        std::string asDrawn;
        if (!Differs(sequences[i], drawn, i, &asDrawn)) continue;
        ++differences;
        const Sequence shrunk = Shrink(sequences[i]);
        const std::vector<std::vector<Picture>> again = DrawAll({shrunk});
        std::string why;
        // The shrinker draws its candidates one after the other in one
        // start, so a difference that needs what earlier sequences left
        // behind (a screen size, a device restored) can shrink to a
        // sequence that draws alike on its own: then the sequence as drawn
        // is printed too, with its place in the batch.
        const bool alone = Differs(shrunk, again, 0, &why);
        ADD_FAILURE() << "seed " << seed << ", sequence " << numbered[done + i].first << " on the "
                      << kTargetNames[static_cast<int>(shrunk.target)] << ", shrunk to:\n"
                      << Code(shrunk) << why
                      << (alone ? std::string()
                                : "the shrunk sequence draws alike when drawn alone; it differed as sequence " +
                                      std::to_string(i) + " of its batch of " + std::to_string(sequences.size()) +
                                      ", drawn as:\n" + Code(sequences[i]) + asDrawn);
      }
    }
    return differences;
  }
};

// What the table of draw calls says the sequences draw, they draw: every
// call listed for them, each number over its range (never outside it, and
// within two fifths of its width of either end: the far values come in
// bands of their own, the farthest drawn one time in dozens) and each
// choice at every value.
TEST(RandomCallsGenerator, DrawsEveryParameterOverTheRangeTheTableGivesIt) {
  DrawnInputs inputs;
  Random r(31);
  for (int i = 0; i < 20000; ++i) inputs.Note(Code(RandomSequence(r)));
  std::string unmet;
  for (const std::string& line : UnmetClaims(inputs, kSequences, 0.4)) unmet += line + "\n";
  EXPECT_EQ(unmet, "");
}

// The sequence printed for a shrunk difference is the one drawn, what an
// interruption makes again included: pinned by a sequence written by hand.
TEST(RandomCallsCode, PrintsTheCallsInTheOrderTheyAreDrawn) {
  Sequence q;
  q.target = TargetKind::SubAtCorner;
  q.region = RegionKind::Narrowed;
  q.regionRect = standin::RECT{1, 2, 10, 12};
  q.mask = MaskKind::Open;
  Call box;
  box.kind = CallKind::FilledBox;
  box.mode = 1;
  box.param = 128;
  box.x1 = 20;
  box.y1 = 12;
  box.x2 = 4;
  box.y2 = 2;
  box.colour = 0xC08020;
  q.calls = {box, box};
  q.interruption = Interruption::ScreenSize;
  q.interruptAt = 1;
  EXPECT_EQ(Code(q),
            "  const int parent = CreateDrawableGraph(48, 32, 0);\n"
            "  const int sub = CreateSubGraph(0, 0, 20, 14, parent);\n"
            "  FillGraphColor(parent, 64, 32, 128, 255);\n"
            "  SelectDrawTarget(sub);\n"
            "  SetDrawRegion(1, 2, 10, 12);\n"
            "  SetupMaskScreen();\n"
            "  SetBlendModeAndParam(1, 128);\n"
            "  DrawRect(20, 12, 4, 2, 0xC08020, 1);\n"
            "  ReleaseMaskScreen();\n"
            "  ChangeScreenSize();\n"
            "  s = Load();\n"
            "  parent = CreateDrawableGraph(48, 32, 0);\n"
            "  sub = CreateSubGraph(0, 0, 20, 14, parent);\n"
            "  SelectDrawTarget(DX_SCREEN_BACK);\n"
            "  SetDrawRegion(0, 0, 160, 120);\n"
            "  SetBlendModeAndParam(0, 255);\n"
            "  DrawRect(0, 0, 96, 64, 0x203040, 1);\n"
            "  FillGraphColor(parent, 64, 32, 128, 255);\n"
            "  SelectDrawTarget(sub);\n"
            "  SetDrawRegion(1, 2, 10, 12);\n"
            "  SetupMaskScreen();\n"
            "  SetBlendModeAndParam(1, 128);\n"
            "  DrawRect(20, 12, 4, 2, 0xC08020, 1);\n"
            "  ReleaseMaskScreen();\n"
            "  SetBlendModeAndParam(0, 255);\n"
            "  SelectDrawTarget(DX_SCREEN_BACK);\n"
            "  DrawGraphAt(24, 16, parent, 0);\n");
}

// A seed gives the same sequences every time, and they stay inside the
// generator's list of what the renderers hold equal.
TEST(RandomCallsGenerator, ASeedGivesTheSameAllowedSequences) {
  Random first(7);
  Random second(7);
  for (int i = 0; i < 200; ++i) {
    const Sequence a = RandomSequence(first);
    EXPECT_EQ(Code(a), Code(RandomSequence(second)));
    ASSERT_GE(a.calls.size(), 1u);
    ASSERT_LE(a.calls.size(), 4u);
    for (const Call& c : a.calls) EXPECT_TRUE(Allowed(c)) << Code(a);
  }
}

// The generator leaves out no input but those kApart names: every call
// kind comes in every blend mode from -1 to 32, tinted and under each blend
// graph (a wide graph under none), placed draws as well; turns at angle 0
// and at scale 1, and a turn about a point straight under a blend graph.
TEST(RandomCallsGenerator, MakesEveryCallKindInEveryBlendModeAndUnderEveryBlendGraph) {
  constexpr int kModes = 34;  // -1 to 32
  std::vector<std::vector<bool>> modes(kCallKinds, std::vector<bool>(kModes, false));
  std::vector<std::vector<bool>> blends(kCallKinds, std::vector<bool>(3, false));
  std::vector<bool> tinted(kCallKinds, false);
  bool straight = false, unscaled = false, straightBlended = false, placedMixed = false;
  Random random(12);
  for (int i = 0; i < 50000; ++i) {
    for (const Call& c : RandomSequence(random).calls) {
      const auto kind = static_cast<std::size_t>(c.kind);
      modes[kind][static_cast<std::size_t>(c.mode + 1)] = true;
      blends[kind][static_cast<std::size_t>(c.blend)] = true;
      tinted[kind] = tinted[kind] || c.tint != 0xFFFFFF;
      placedMixed = placedMixed || (c.placed && c.mode > 4 && c.blend != 0);
      if (c.kind == CallKind::Turned || c.kind == CallKind::TurnedAboutAPoint) {
        straight = straight || (!c.placed && c.angleMilli == 0);
        unscaled = unscaled || (!c.placed && c.scaleMilli == 1000);
        straightBlended = straightBlended || (c.kind == CallKind::TurnedAboutAPoint && !c.placed &&
                                              c.angleMilli == 0 && c.blend != 0);
      }
    }
  }
  for (int kind = 0; kind < kCallKinds; ++kind) {
    for (int mode = -1; mode <= 32; ++mode) {
      EXPECT_TRUE(modes[static_cast<std::size_t>(kind)][static_cast<std::size_t>(mode + 1)])
          << "kind " << kind << ", mode " << mode;
    }
    EXPECT_TRUE(tinted[static_cast<std::size_t>(kind)]) << "kind " << kind;
    for (int blend = 1; blend <= 2; ++blend)
      EXPECT_TRUE(blends[static_cast<std::size_t>(kind)][static_cast<std::size_t>(blend)])
          << "kind " << kind << ", blend graph " << blend;
  }
  EXPECT_TRUE(straight);
  EXPECT_TRUE(unscaled);
  EXPECT_TRUE(straightBlended);
  EXPECT_TRUE(placedMixed);
}

// Which calls bear an allowance, and where: a graph spanning 2^20 pixels
// or a corner that far marks every pixel; a slanted picture on either
// device, and on Direct3D 9 alone any graph draw whose corners may lie
// between pixels, mark the pixels near its edges and texel borders only;
// a placed draw, a whole cell and straight tiles on Direct3D 11 nothing.
TEST(RandomCallsGenerator, ReachesAPixelOnlyWhereAnAllowanceSaysSo) {
  const auto marked = [](Call c, Renderer device) {
    Sequence q;
    q.calls = {c};
    if (Reach(q, device) == 0) return 0;
    const Marks marks = Reachable(q, device);
    return static_cast<int>(std::count_if(marks.begin(), marks.end(), [](std::uint8_t m) { return m != 0; }));
  };
  constexpr int kAll = kScreenW * kScreenH;
  Call quad;
  quad.kind = CallKind::Quad;
  quad.red = true;
  quad.x1 = 2, quad.y1 = 3, quad.x2 = 40, quad.y2 = 5, quad.x3 = 44, quad.y3 = 30, quad.x4 = 6, quad.y4 = 28;
  // Its edges cross some 100 pixels; few centres lie that near them.
  EXPECT_LT(marked(quad, Renderer::D3D11), 10);
  EXPECT_LT(marked(quad, Renderer::D3D9), 10);
  Call free = quad;
  free.x3 = 45;
  EXPECT_GT(marked(free, Renderer::D3D9), 0);
  EXPECT_LT(marked(free, Renderer::D3D9), 40);
  Call far = quad;
  far.x2 = (1 << 20) - 5, far.x3 = far.x2 + 4;
  EXPECT_LT(marked(far, Renderer::D3D11), kAll);
  far.x2 = (1 << 20) - 4, far.x3 = far.x2 + 4;
  EXPECT_EQ(marked(far, Renderer::D3D11), kAll);
  Call turned;
  turned.kind = CallKind::Turned;
  turned.red = true;
  turned.angleMilli = 700;
  turned.wide = 1;
  turned.scaleMilli = 127999;
  EXPECT_LT(marked(turned, Renderer::D3D11), kAll);
  turned.scaleMilli = 128000;
  EXPECT_EQ(marked(turned, Renderer::D3D11), kAll);
  turned.placed = true;
  EXPECT_EQ(marked(turned, Renderer::D3D11), 0);
  EXPECT_EQ(marked(turned, Renderer::D3D9), 0);
  // The picture at 2.5, turned a thousandth of a radian about (40, 30):
  // its texel borders cross the screen in 34 lines, and only the pixels
  // next to one are marked.
  Call slanted;
  slanted.kind = CallKind::Turned;
  slanted.x1 = 40, slanted.y1 = 30;
  slanted.angleMilli = 1;
  slanted.scaleMilli = 2500;
  EXPECT_GT(marked(slanted, Renderer::D3D11), 0);
  EXPECT_LT(marked(slanted, Renderer::D3D11), kAll / 8);
  Call tiles = slanted;
  tiles.kind = CallKind::Tiled;
  tiles.x1 = 0, tiles.y1 = 0, tiles.x2 = 60, tiles.y2 = 40;
  EXPECT_GT(marked(tiles, Renderer::D3D11), 0);
  tiles.angleMilli = 0;
  EXPECT_EQ(marked(tiles, Renderer::D3D11), 0);
  // Straight tiles at 2 from a whole corner: every border on a whole
  // pixel, where both grids put it, half a pixel from every centre.
  tiles.scaleMilli = 2000;
  EXPECT_EQ(marked(tiles, Renderer::D3D9), 0);
  Call cell;
  cell.kind = CallKind::GraphRectF;
  cell.x1 = 10, cell.y1 = 10, cell.x3 = 2, cell.y3 = 3, cell.x4 = 8, cell.y4 = 6;
  EXPECT_EQ(marked(cell, Renderer::D3D9), 0);
  // At 10 + 1/64 Direct3D 9 moves the cell's edges and texel borders back
  // onto whole pixels, half a pixel from every centre: nothing moves. At
  // 10.5 + 1/64 it moves them onto the centres of columns 10 to 18, which
  // each show the texel right of the border there (column 10 the cell's
  // first, column 18 the background): those 9 columns of the cell's 6
  // rows.
  cell.fracX = 4;
  EXPECT_EQ(marked(cell, Renderer::D3D11), 0);
  EXPECT_EQ(marked(cell, Renderer::D3D9), 0);
  cell.fracX = 132;
  EXPECT_EQ(marked(cell, Renderer::D3D9), 6 * 9);
}

// The bound at its edge: a texel border leaning a quarter of the bound a
// row (in the picture's columns 1 and 2 at x = 2.5 + (y + 0.5) x lean)
// marks the pixels of column 2 in the rows where it passes within the
// bound of the centre (rows 0 to 3) and not one more.
TEST(RandomCallsGenerator, MarksThePixelsWithinTheBoundOfABorderAndNoMore) {
  constexpr double kBound = 1.0 / 512;
  constexpr double kLean = kBound / 4;
  Laid laid;
  laid.texels = 1;
  laid.w = laid.h = 16;
  const double left = 0.5, top = 0, height = 16;
  // Texel columns two pixels wide, the border between columns 0 and 1 at
  // x = 2.5 on row y = 0 leaning right by kLean a pixel down.
  AddQuad(laid, {left, top, 0, 0}, {left + 32, top, 16, 0}, {left + 32 + height * kLean, top + height, 16, 16},
          {left + height * kLean, top + height, 0, 16});
  Marks marks(static_cast<std::size_t>(kScreenW * kScreenH), 0);
  MarkBorders(laid, kBound, 0, 0, marks);
  for (int y = 0; y < 8; ++y) {
    EXPECT_EQ(marks[static_cast<std::size_t>(y * kScreenW + 2)] != 0, y < 4) << "row " << y;
    EXPECT_EQ(marks[static_cast<std::size_t>(y * kScreenW + 1)], 0) << "row " << y;
    EXPECT_EQ(marks[static_cast<std::size_t>(y * kScreenW + 3)], 0) << "row " << y;
  }
}

// Over a background of texels, a white edge one pixel over: the software
// side leaves column 1 as it was, the device covers it. The pixel passes
// only while the side that lacks the other's value nearby shows exactly
// what it shows without the call, and the other's value stands a pixel
// away.
TEST(RandomCallsReach, PassesAnEdgeMovedOverTexelsAndNothingElse) {
  constexpr int kW = 5;
  constexpr int kH = 3;
  const standin::RECT area{0, 0, kW, kH};
  Picture background;
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) background.push_back(static_cast<std::uint32_t>(x * 40 << 16 | y * 40 << 8 | 0x80));
  }
  const auto edgeFrom = [&](int column) {
    Picture p = background;
    for (int y = 0; y < kH; ++y) {
      for (int x = column; x < kW; ++x) p[static_cast<std::size_t>(y * kW + x)] = 0xFFFFFF;
    }
    return p;
  };
  constexpr std::size_t kPixel = kW + 1;  // (1, 1)
  struct Case {
    const char* what;
    std::uint32_t software, device;  // at (1, 1)
    bool withUntouched;
    bool passes;
  };
  const std::uint32_t texel = background[kPixel];
  const Case cases[] = {
      {"the edge a pixel over", texel, 0xFFFFFF, true, true},
      {"the same with no pictures drawn without the call", texel, 0xFFFFFF, false, false},
      {"a third value over the untouched texel", texel, 0x123456, true, false},
      {"a texel from two pixels away over the edge", background[4], 0xFFFFFF, true, false},
      {"white a level off over the untouched texel", texel, 0xFEFEFE, true, false},
  };
  for (const Case& c : cases) {
    Picture software = edgeFrom(2);
    Picture device = edgeFrom(1);
    software[kPixel] = c.software;
    device[kPixel] = c.device;
    Untouched untouched{{background}, {background}};
    EXPECT_EQ(static_cast<bool>(WithinArea(area, 0, software, device, 1, 0, c.withUntouched ? &untouched : nullptr)),
              c.passes)
        << c.what;
    // Either side may be the one the edge misses.
    EXPECT_EQ(static_cast<bool>(WithinArea(area, 0, device, software, 1, 0, c.withUntouched ? &untouched : nullptr)),
              c.passes)
        << c.what << ", sides swapped";
  }
}

// A 16-bit screen's allowance at its edge: a subtract of blue 0xC8 at 128
// over 0xFA leaves field 19 of 31 on the software screen and 150 (field
// 18) on a device; one mixing call lets that step and one more pass, a
// copy none, and three steps apart do not pass with one call. A copy
// through a blend graph mixes by the graph's levels, and is allowed as a
// blend mode is.
TEST(RandomCallsSixteenBit, AllowsAStepOfAFieldForEachCallThatMixes) {
  const standin::RECT pixel{0, 0, 1, 1};
  const Picture software = AtSixteenBits({19u * 255 / 31});
  EXPECT_EQ(AtSixteenBits({0x0000FA}), Picture{0x0000FF});
  EXPECT_EQ(AtSixteenBits({0x808080}), (Picture{0x838183}));
  Call copy;
  Call subtract;
  subtract.mode = 3;
  subtract.param = 128;
  Sequence mixed;
  mixed.calls = {subtract};
  Sequence copied;
  copied.calls = {copy};
  EXPECT_TRUE(WithinArea(pixel, SixteenBitTolerance(mixed), software, AtSixteenBits({150})));
  EXPECT_TRUE(WithinArea(pixel, SixteenBitTolerance(mixed), software, AtSixteenBits({136})));
  EXPECT_FALSE(WithinArea(pixel, SixteenBitTolerance(copied), software, AtSixteenBits({150})));
  EXPECT_FALSE(WithinArea(pixel, SixteenBitTolerance(mixed), software, AtSixteenBits({135})));
  Call throughBlendGraph;
  throughBlendGraph.kind = CallKind::Turned;
  throughBlendGraph.blend = 2;
  Sequence blended;
  blended.calls = {throughBlendGraph};
  EXPECT_TRUE(WithinArea(pixel, SixteenBitTolerance(blended), software, AtSixteenBits({136})));
  EXPECT_FALSE(WithinArea(pixel, SixteenBitTolerance(blended), software, AtSixteenBits({135})));
}

// The red graph turned under the wipe on a 16-bit screen (sequence 252 of
// seed 18901): the software renderer mixes each pixel by the wipe's level
// on the screen's fields, the devices on eight bits a channel, and 285
// pixels land a step of a field apart.
TEST_F(RandomCallsCompareTest, ABlendGraphMixesOnASixteenBitScreenWithinAStepOfAField) {
  const ScreenDepth depth(16);
  Call turned;
  turned.kind = CallKind::TurnedAboutAPoint;
  turned.red = true;
  turned.x1 = 1, turned.y1 = 12, turned.x2 = 10, turned.y2 = 15;
  turned.scaleMilli = 3316, turned.angleMilli = -5749;
  turned.turnY = 1;
  turned.blend = 2, turned.border = 73, turned.range = 128;
  Sequence q;
  q.calls = {turned};
  const std::vector<std::vector<Picture>> drawn = DrawAll({q});
  ASSERT_EQ(drawn.size(), 3u);
  // The pictures part, by a step of a field at most.
  EXPECT_NE(AtSixteenBits(drawn[0][0]), AtSixteenBits(drawn[1][0]));
  std::string why;
  EXPECT_FALSE(Differs(q, drawn, 0, &why)) << why;
}

// Direct3D 9's grid at its edge: the wide graph at 6.799, turned to 0.95
// degrees short of a half turn about (63, 29), lays its top edge through
// row 14 at a slope of 1/60, 0.012 and 0.029 pixel outside the centres of
// (9, 14) and (10, 14) and 0.046 outside (11, 14). Direct3D 9 moves the
// edge's far corners onto its 1/16-pixel grid, 0.029 pixel outward, over
// the first two and not the third; the software renderer and Direct3D 11
// leave both outside. The allowance marks the two (with the reach to the
// band two pixels along the row) and not the third, and passes the
// picture only with them.
TEST_F(RandomCallsCompareTest, Direct3D9sGridMovesAShallowEdgeOverTheCentresItPassesAndNoOthers) {
  Call turned;
  turned.kind = CallKind::Turned;
  turned.wide = 1;
  turned.x1 = 63, turned.y1 = 29;
  turned.scaleMilli = 6799;
  turned.angleMilli = -3125;
  Sequence q;
  q.calls = {turned};
  const auto at = [](int x, int y) { return static_cast<std::size_t>(y * kScreenW + x); };
  const Marks d3d9 = Reachable(q, Renderer::D3D9);
  EXPECT_NE(d3d9[at(9, 14)], 0);
  EXPECT_NE(d3d9[at(10, 14)], 0);
  EXPECT_EQ(d3d9[at(12, 14)], 0);
  EXPECT_EQ(d3d9[at(13, 14)], 0);
  const Marks d3d11 = Reachable(q, Renderer::D3D11);
  EXPECT_EQ(d3d11[at(10, 14)], 0);
  EXPECT_EQ(d3d11[at(11, 14)], 0);
  const std::vector<std::vector<Picture>> drawn = DrawAll({q});
  ASSERT_EQ(drawn.size(), 3u);
  EXPECT_NE(drawn[0][0][at(10, 14)], drawn[2][0][at(10, 14)]);
  EXPECT_EQ(drawn[0][0][at(11, 14)], drawn[2][0][at(11, 14)]);
  EXPECT_TRUE(WithinArea(kWhole, 0, drawn[0][0], drawn[1][0]));
  std::string why;
  EXPECT_FALSE(Differs(q, drawn, 0, &why)) << why;
}

// Borders whose far side no neighbouring pixel shows, drawn on all three
// renderers: a draw region one column wide under a mirrored turn of the
// wide graph at 752 (a border the devices' floats may move a pixel); tiles
// at .986 over a rectangle one column wide (a texel border Direct3D 9's
// grid moves over the column's centres); the 70,000-texel graph mirrored
// into three pixels, where the border between bands 3 and 4 lies on the
// centre of column 62 and Direct3D 9 draws a texture piece of 4,096 texels
// a sixth of a pixel wide from corners on its 1/16 grid; a tinted cell one
// pixel high. Each pixel passes
// by the two texels its allowance lists there and by no others: a third
// band's colour, which neither picture holds near it, fails.
TEST_F(RandomCallsCompareTest, APixelCutOffFromItsNeighboursPassesWithTheTexelsItsAllowanceListsAndNoOthers) {
  struct Case {
    const char* what;
    Call call;
    standin::RECT region;  // narrowed, or empty for the whole target
    int x, y;
    Renderer device;
    std::uint32_t software, shown, stranger;
  };
  Call turned;
  turned.kind = CallKind::Turned;
  turned.x1 = 10, turned.y1 = 0;
  turned.scaleMilli = 752475, turned.angleMilli = 2629;
  turned.wide = 1, turned.turnX = 1, turned.turnY = 1;
  Call tiles;
  tiles.kind = CallKind::Tiled;
  tiles.x1 = 8, tiles.y1 = 10, tiles.x2 = 7, tiles.y2 = -1, tiles.x3 = 29, tiles.y3 = -35;
  tiles.scaleMilli = 986;
  Call stretched;
  stretched.kind = CallKind::Stretched;
  stretched.x1 = 64, stretched.y1 = -8, stretched.x2 = 61, stretched.y2 = 20897;
  stretched.wide = 2;
  // A cell one pixel high, mirrored and tinted (sequence 149 of seed
  // 18942): Direct3D 9's grid moves a row border over the row's centres,
  // and the pixel passes by the two texels tinted.
  Call cell;
  cell.kind = CallKind::GraphRectF;
  cell.stretchedCell = true;
  cell.x1 = 44, cell.fracX = 229, cell.y1 = 63, cell.fracY = 89, cell.x2 = 4, cell.y2 = 62;
  cell.x3 = 11, cell.y3 = 0, cell.x4 = 1, cell.y4 = 13;
  cell.tint = 0x7CABE0;
  const Case cases[] = {
      {"a mirrored turn in a region one column wide", turned, {17, 1, 18, 14}, 17, 13, Renderer::D3D11, 0x7F7F20,
       0x207F7F, 0x7F207F},
      {"a tinted cell one pixel high", cell, {}, 10, 62, Renderer::D3D9, 0x597046, 0x597B00, 0x59869A},
      {"tiles one column wide", tiles, {}, 7, 0, Renderer::D3D9, 0x580890, 0x480840, 0x6808E0},
      {"a mirrored stretch across texture pieces", stretched, {}, 62, 0, Renderer::D3D9, 0xFFFF40, 0x40FFFF,
       0xFF40FF},
  };
  std::vector<Sequence> sequences;
  for (const Case& c : cases) {
    Sequence q;
    q.calls = {c.call};
    if (c.region.right != 0) q.region = RegionKind::Narrowed, q.regionRect = c.region;
    sequences.push_back(q);
  }
  const std::vector<std::vector<Picture>> drawn = DrawAll(sequences);
  ASSERT_EQ(drawn.size(), 3u);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    const auto pixel = static_cast<std::size_t>(c.y * kScreenW + c.x);
    const auto device = static_cast<std::size_t>(c.device);
    EXPECT_EQ(drawn[0][i][pixel], c.software) << c.what;
    EXPECT_EQ(drawn[device][i][pixel], c.shown) << c.what;
    Shows shows;
    Reachable(sequences[i], c.device, &shows);
    EXPECT_NE(std::find(shows[pixel].begin(), shows[pixel].end(), c.software), shows[pixel].end()) << c.what;
    EXPECT_NE(std::find(shows[pixel].begin(), shows[pixel].end(), c.shown), shows[pixel].end()) << c.what;
    EXPECT_EQ(std::find(shows[pixel].begin(), shows[pixel].end(), c.stranger), shows[pixel].end()) << c.what;
    std::string why;
    EXPECT_FALSE(Differs(sequences[i], drawn, i, &why)) << c.what << ": " << why;
    std::vector<std::vector<Picture>> stranger = drawn;
    stranger[device][i][pixel] = c.stranger;
    EXPECT_TRUE(Differs(sequences[i], stranger, i)) << c.what;
  }
}

// The wide graph at 4, turned by 14 and 26 thousandths of a radian about a
// centre 16,300 pixels left of its right end on the screen, plain and
// mirrored: both go as two triangles through the turned corners. Built
// from the sine and cosine cut to 18 bits, the software renderer's corners
// stood up to a sixteenth of a pixel off and 7 to 9 pixels along the
// edges parted from both devices, which agree; the corners now come from
// the sine and cosine themselves, and all three agree pixel for pixel.
TEST_F(RandomCallsCompareTest, AFarOrMirroredTurnLaysItsCornersWhereTheDevicesDo) {
  std::vector<Sequence> sequences;
  for (const int mirror : {0, 1}) {
    for (const int angleMilli : {14, 26}) {
      Call turned;
      turned.kind = CallKind::Turned;
      turned.wide = 1;
      turned.scaleMilli = 4000;
      turned.angleMilli = angleMilli;
      turned.turnX = mirror;
      turned.x1 = static_cast<int>(std::lround(60 - 16384 * std::cos(angleMilli / 1000.0)));
      turned.y1 = static_cast<int>(std::lround(30 - 16384 * std::sin(angleMilli / 1000.0)));
      sequences.push_back(Alone(turned));
    }
  }
  const std::vector<std::vector<Picture>> drawn = DrawAll(sequences);
  ASSERT_EQ(drawn.size(), 3u);
  for (std::size_t i = 0; i < sequences.size(); ++i) {
    const Call& c = sequences[i].calls[0];
    const std::string what = "angle " + std::to_string(c.angleMilli) + ", mirror " + std::to_string(c.turnX);
    EXPECT_EQ(drawn[1][i], drawn[2][i]) << what;
    EXPECT_TRUE(WithinArea(kWhole, 0, drawn[1][i], drawn[0][i])) << what;
    EXPECT_NE(std::count(drawn[0][i].begin(), drawn[0][i].end(), static_cast<std::uint32_t>(kBackground)),
              kScreenW * kScreenH)
        << what;
  }
}

// A thick line's rectangle runs through the centres of the pixels its ends
// name: the far side of the line from (-10, 1) to (-2, 15), 27 thick, passes
// 0.003 pixel from the centre of (5, 11), which Direct3D 9's grid lights
// and the others do not. The allowance marks that pixel (and the picture
// passes); laid half a pixel off, it marked nothing near and the pixel
// failed.
TEST_F(RandomCallsCompareTest, AThickLinesSidesRunWhereItsEndsNamePixelCentres) {
  Call line;
  line.kind = CallKind::ThickLine;
  line.x1 = -10, line.y1 = 1, line.x2 = -2, line.y2 = 15;
  line.thickness = 27;
  Sequence q;
  q.calls = {line};
  const std::vector<std::vector<Picture>> drawn = DrawAll({q});
  ASSERT_EQ(drawn.size(), 3u);
  constexpr std::size_t kPixel = 11 * kScreenW + 5;
  EXPECT_EQ(drawn[0][0][kPixel], static_cast<std::uint32_t>(kBackground));
  EXPECT_EQ(drawn[2][0][kPixel], 0xFFFFFFu);
  EXPECT_NE(Reachable(q, Renderer::D3D9)[kPixel], 0);
  EXPECT_EQ(Reachable(q, Renderer::D3D9)[kPixel + 2], 0);
  std::string why;
  EXPECT_FALSE(Differs(q, drawn, 0, &why)) << why;
}

// A quad whose sides cross, drawn under a blend graph as two triangles on
// its whole corners, or as its grid of cells in a blend mode the software
// kernels lack: where the triangles fold over each other every renderer
// mixes the graph into the target under each of them, as the devices draw
// triangle after triangle. The software renderer mixed a border fade, and
// such a mode, through its blend table once a pixel (at (0, 0) of the far
// quad EE0405 where the devices show FE0000, over 704 pixels).
TEST_F(RandomCallsCompareTest, AQuadWhoseSidesCrossMixesItsGraphUnderEachTriangle) {
  struct Case {
    const char* what;
    int corners[8];
    int blend, border, range;
    int mode;
    TargetKind target;
    int x, y;  // a pixel of the screen under two triangles
  };
  const Case cases[] = {
      {"far corners under the wipe", {-1372, -1570, 0, 3359, -2619, 16, 20, -2749}, 2, 30, 128, 0,
       TargetKind::Screen, 0, 0},
      {"near corners under the ramp", {20, 4, 60, 50, 44, 10, 4, 50}, 1, 110, 64, 0, TargetKind::Screen, 23, 45},
      {"a grid in blend mode 5", {20, 4, 60, 50, 44, 10, 4, 50}, 0, 0, 0, 5, TargetKind::Graph, 24 + 33, 16 + 20},
  };
  std::vector<Sequence> sequences;
  for (const Case& c : cases) {
    Call quad;
    quad.kind = CallKind::Quad;
    quad.red = true;
    quad.x1 = c.corners[0], quad.y1 = c.corners[1], quad.x2 = c.corners[2], quad.y2 = c.corners[3];
    quad.x3 = c.corners[4], quad.y3 = c.corners[5], quad.x4 = c.corners[6], quad.y4 = c.corners[7];
    quad.blend = c.blend, quad.border = c.border, quad.range = c.range;
    quad.mode = c.mode, quad.param = 128;
    Sequence q;
    q.target = c.target;
    q.calls = {quad};
    sequences.push_back(q);
  }
  const std::vector<std::vector<Picture>> drawn = DrawAll(sequences);
  ASSERT_EQ(drawn.size(), 3u);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto pixel = static_cast<std::size_t>(cases[i].y * kScreenW + cases[i].x);
    EXPECT_NE(drawn[0][i][pixel], static_cast<std::uint32_t>(kBackground)) << cases[i].what;
    EXPECT_EQ(drawn[0][i][pixel], drawn[1][i][pixel]) << cases[i].what;
    EXPECT_EQ(drawn[0][i][pixel], drawn[2][i][pixel]) << cases[i].what;
    std::string why;
    EXPECT_FALSE(Differs(sequences[i], drawn, i, &why)) << cases[i].what << ": " << why;
  }
}

// Borders the allowances once missed, each drawn on all three renderers
// where a device and the software renderer show the pixels named on either
// side of a texel border near their centres:
// - a graph turned about its own point, mirrored, over the ramp: drawn on
//   its whole corners as two triangles, its pixels show the ramp's texels,
//   whose borders pass 0.0026 pixel from the centres (the red graph's own
//   texels are all alike);
// - a quad whose sides cross, on Direct3D 9's grid: a pixel under two cells
//   shows the cell drawn last;
// - the same quad over the wipe, two triangles: a pixel under both mixes
//   the texels of both, the first triangle's border 0.001 texel from it;
// - a cell stretched over the ramp (sequence 820 of seed 18942): drawn on
//   its float corners, cut to the pixels whose centres it covers, its
//   right edge 3/256 pixel right of column 2's centres, which Direct3D 9's
//   grid puts on them; laid on its corners cut to whole pixels, the edge
//   marked nothing there;
// - the picture turned with both mirrors: the software renderer reads its
//   triangles' whole texture points 1/256 pixel right and down of each
//   centre, and a border 0.0047 pixel from (23, 11) lies between, beyond
//   the 1/512 pixel the allowance of Direct3D 9 once gave it.
// The allowance marks the pixels (a few of the screen's) and the pictures
// pass. Since the software renderer settles a centre on a border as the
// devices do, the first, third and fourth draw alike on all three there,
// and are held to pass.
TEST_F(RandomCallsCompareTest, TheAllowancesMarkTheBordersOfBlendGraphsFoldedQuadsAndTheSoftwareReadPoint) {
  struct Pixel {
    int x, y;
  };
  struct Case {
    const char* what;
    Call call;
    std::vector<Renderer> devices;  // those that part from software at the pixels
    std::vector<Pixel> pixels;
  };
  Call turned;
  turned.kind = CallKind::TurnedAboutAPoint;
  turned.x1 = 43, turned.y1 = 7, turned.x2 = 8, turned.y2 = 5;
  turned.scaleMilli = 4614, turned.angleMilli = 376;
  turned.red = true, turned.turnX = 1;
  turned.blend = 1, turned.border = 110, turned.range = 64;
  Call crossed;
  crossed.kind = CallKind::Quad;
  crossed.x1 = 52, crossed.y1 = 22, crossed.x2 = -6, crossed.y2 = 147;
  crossed.x3 = 52, crossed.y3 = -4, crossed.x4 = 6, crossed.y4 = -10;
  Call crossedOverWipe = crossed;
  crossedOverWipe.blend = 2, crossedOverWipe.border = 115, crossedOverWipe.range = 255;
  Call cell;
  cell.kind = CallKind::GraphRectF;
  cell.stretchedCell = true;
  cell.x1 = -13, cell.fracX = 131, cell.y1 = 8, cell.fracY = 112, cell.x2 = 2, cell.y2 = 14;
  cell.x3 = 8, cell.y3 = 11, cell.x4 = 8, cell.y4 = 5;
  cell.blend = 1, cell.border = 87, cell.range = 64;
  Call mirrored;
  mirrored.kind = CallKind::Turned;
  mirrored.x1 = 27, mirrored.y1 = 15;
  mirrored.scaleMilli = 4604, mirrored.angleMilli = -412;
  mirrored.turnX = 1, mirrored.turnY = 1;
  const Case cases[] = {
      {"a mirrored turn about a point over the ramp", turned, {}, {}},
      {"a quad whose sides cross", crossed, {Renderer::D3D9}, {{22, 2}, {29, 11}, {25, 48}}},
      {"a quad whose sides cross, over the wipe", crossedOverWipe, {}, {}},
      {"a turn with both mirrors", mirrored, {}, {}},
      {"a cell over the ramp, its right edge 3/256 pixel right of a centre", cell, {Renderer::D3D9},
       {{2, 8}, {2, 13}}},
  };
  std::vector<Sequence> sequences;
  for (const Case& c : cases) {
    sequences.push_back(Alone(c.call));
  }
  const std::vector<std::vector<Picture>> drawn = DrawAll(sequences);
  ASSERT_EQ(drawn.size(), 3u);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    for (const Renderer device : c.devices) {
      const Marks marks = Reachable(sequences[i], device);
      const auto marked = std::count_if(marks.begin(), marks.end(), [](std::uint8_t m) { return m != 0; });
      EXPECT_LT(marked, kScreenW * kScreenH / 8) << c.what << " on " << RendererName(device);
      for (const Pixel& p : c.pixels) {
        const auto at = static_cast<std::size_t>(p.y * kScreenW + p.x);
        EXPECT_NE(drawn[0][i][at], drawn[static_cast<std::size_t>(device)][i][at])
            << c.what << " at " << p.x << "," << p.y << " on " << RendererName(device);
        EXPECT_NE(marks[at], 0) << c.what << " at " << p.x << "," << p.y << " on " << RendererName(device);
      }
    }
    std::string why;
    EXPECT_FALSE(Differs(sequences[i], drawn, i, &why)) << c.what << ": " << why;
  }
}

// A tinted shape in the blend modes the software renderer draws through
// its blend table (5-9, 12-32): the table took the shape's colour untinted
// (a white circle under the tint 40, 221, 113 in mode 17 white where the
// devices show 29DE73, sequence 24 of seed 2 on a 16-bit screen). Boxes,
// rings and lines, on both depths.
TEST_F(RandomCallsCompareTest, ATintedShapeBlendedThroughTheTableIsTinted) {
  ExpectAlikeOnEachDepth({32, 16}, [] {
    std::vector<Sequence> sequences;
    for (const CallKind kind : {CallKind::FilledBox, CallKind::Circle, CallKind::Line}) {
      for (const int mode : {5, 17, 26}) {
        Call c;
        c.kind = kind;
        c.mode = mode, c.param = 200;
        c.tint = 0x28DD71;
        c.x1 = 4, c.y1 = 6, c.x2 = 40, c.y2 = 30;
        c.thickness = 3;
        sequences.push_back(Alone(c));
      }
    }
    return sequences;
  });
}

// A graph turned about its own point at angle 0 under a blend graph is a
// stretch between its float corners on every renderer (a flipped draw at
// scale 1), not the two triangles on corners cut to whole pixels that a
// turn under a blend graph is: at scales that put its edges and texel
// borders between pixels, plain and mirrored, Direct3D 11 draws it as the
// software renderer does pixel for pixel, and the allowance of Direct3D 9's
// grid, laid through the float corners, passes its picture.
TEST_F(RandomCallsCompareTest, AStraightTurnAboutAPointUnderABlendGraphIsAStretch) {
  std::vector<Sequence> sequences;
  for (const int scaleMilli : {1000, 1500, 2500, 3300}) {
    for (const int mirror : {0, 1}) {
      Call c;
      c.kind = CallKind::TurnedAboutAPoint;
      c.x1 = 41, c.y1 = 29, c.x2 = 5, c.y2 = 7;
      c.scaleMilli = scaleMilli;
      c.turnX = mirror;
      c.blend = 1 + mirror, c.border = 90, c.range = 128;
      sequences.push_back(Alone(c));
    }
  }
  const std::vector<std::vector<Picture>> drawn = DrawAll(sequences);
  ASSERT_EQ(drawn.size(), 3u);
  for (std::size_t i = 0; i < sequences.size(); ++i) {
    EXPECT_EQ(drawn[0][i], drawn[1][i]) << Code(sequences[i]);
    EXPECT_GT(std::count_if(drawn[0][i].begin(), drawn[0][i].end(),
                            [](std::uint32_t p) { return p != static_cast<std::uint32_t>(kBackground); }),
              100)
        << Code(sequences[i]);
    std::string why;
    EXPECT_FALSE(Differs(sequences[i], drawn, i, &why)) << Code(sequences[i]) << why;
  }
}

// A graph laid along the screen's axes shows at each pixel the texel under
// the point 1/512 pixel right of and below its centre, on every renderer
// and by each of the software renderer's paths for it: a stretch between
// float corners (a straight turn about a point), two triangles (the same
// turned a quarter) and the walk of a graph turned about its middle. Each
// draw puts texel borders 1/1024 pixel past some centres (read after the
// border) and 3/1024 past others (read before it: the software renderer
// read 1/256 pixel past the centre, and showed the texel after them); the
// first draw is sequence 1210 of seed 18942, where the border of columns 11
// and 12 lies 0.0029 pixel right of column 70's centres.
TEST_F(RandomCallsCompareTest, AGraphAlongTheAxesReadsEachTexel1Over512PastThePixelCentre) {
  struct Case {
    CallKind kind;
    int x, y, cx, cy, scaleMilli, quarters, turnY;
    // Pixels that show the texel of the pixel beside them, and pixels that
    // show another (left of and above the parent graph drawn last).
    std::vector<std::array<int, 4>> same, other;
  };
  const Case cases[] = {
      {CallKind::TurnedAboutAPoint, 35, 27, 10, 15, 17751, -1, 1, {{70, 5, 69, 5}}, {{71, 5, 70, 5}}},
      {CallKind::TurnedAboutAPoint, 0, 0, 0, 0, 2167, -1, 0, {{6, 10, 7, 10}, {19, 10, 18, 10}, {10, 6, 10, 7}, {10, 19, 10, 18}},
       {{6, 10, 5, 10}, {20, 10, 19, 10}, {10, 6, 10, 5}, {10, 20, 10, 19}}},
      {CallKind::TurnedAboutAPoint, 0, 0, 0, 16, 2167, 1, 1, {{6, 10, 7, 10}, {19, 10, 18, 10}, {10, 6, 10, 7}, {10, 19, 10, 18}},
       {{6, 10, 5, 10}, {20, 10, 19, 10}, {10, 6, 10, 5}, {10, 20, 10, 19}}},
      // Borders 3/1024 pixel past the centres of column 14 and row 12.
      {CallKind::Turned, 12, 10, 0, 0, 2503, -1, 0, {{14, 5, 13, 5}, {5, 12, 5, 11}}, {{15, 5, 14, 5}, {5, 13, 5, 12}}},
  };
  std::vector<Sequence> sequences;
  for (const Case& k : cases) {
    Call c;
    c.kind = k.kind;
    c.x1 = k.x, c.y1 = k.y, c.x2 = k.cx, c.y2 = k.cy;
    c.scaleMilli = k.scaleMilli;
    c.quarters = k.quarters;
    c.turnY = k.turnY;
    sequences.push_back(Sequence{});
    sequences.back().calls = {c};
  }
  const std::vector<std::vector<Picture>> drawn = DrawAll(sequences);
  ASSERT_EQ(drawn.size(), 3u);
  for (std::size_t i = 0; i < sequences.size(); ++i) {
    const Picture& software = drawn[0][i];
    const auto at = [&](int x, int y) { return software[static_cast<std::size_t>(y * kScreenW + x)]; };
    for (const std::array<int, 4>& p : cases[i].same)
      EXPECT_EQ(at(p[0], p[1]), at(p[2], p[3])) << Code(sequences[i]) << p[0] << "," << p[1];
    for (const std::array<int, 4>& p : cases[i].other)
      EXPECT_NE(at(p[0], p[1]), at(p[2], p[3])) << Code(sequences[i]) << p[0] << "," << p[1];
    EXPECT_TRUE(WithinArea(kWhole, 0, drawn[1][i], software)) << Code(sequences[i]) << "record-d3d11 against software";
    std::string why;
    EXPECT_FALSE(Differs(sequences[i], drawn, i, &why)) << Code(sequences[i]) << why;
  }
}

// A graph 1,000 texels wide stretched between whole pixels over 999: texel
// k begins at 0.999 k, which lies a few thousandths of a pixel past a
// centre near the middle (texel 497 0.003 pixel past pixel 496's). The
// software renderer stepped its columns in 16 fraction bits, which put
// those borders up to 0.007 pixel early, and read the texel past them at
// pixels 496 and 497, where the devices read the texel under the point
// 1/512 pixel past the centre. Every renderer reads that point, mirrored
// too (right of the centre on the screen).
TEST_F(RandomCallsCompareTest, AWideGraphStretchedBetweenWholePixelsReadsEachTexel1Over512PastTheCentre) {
  std::vector<Picture> drawn;
  for (const Renderer renderer : {Renderer::Software, Renderer::D3D11, Renderer::D3D9}) {
    SCOPED_TRACE(RendererName(renderer));
    Picture rows;
    if (StartRenderer(renderer)) {
      // Red and green the column, blue the row.
      const testsupport::Bytes png = testsupport::BuildRgbPng(
          1000, 2, [](int x, int y) { return static_cast<std::uint32_t>((x & 0xFF) << 16 | (x >> 8) << 8 | y * 64); });
      const int wide = CreateGraphFromMemoryImage(png.data(), static_cast<int>(png.size()));
      EXPECT_GT(wide, 0);
      // The 999 pixels in views of the screen's width, plain and mirrored.
      for (const bool mirrored : {false, true}) {
        for (int left = 0; left < 999; left += kScreenW) {
          DrawRect(0, 0, kScreenW, kScreenH, kBackground, 1);
          EXPECT_EQ(mirrored ? DrawGraphStretched(999 - left, 0, -left, 4, wide, 0)
                             : DrawGraphStretched(-left, 0, 999 - left, 4, wide, 0),
                    0);
          const Picture p = ReadArea(kWhole);
          rows.insert(rows.end(), p.begin(), p.begin() + kScreenW);
        }
      }
    }
    EndGraphics();
    drawn.push_back(std::move(rows));
  }
  ASSERT_EQ(drawn[0].size(), 2u * 11 * kScreenW);
  const auto column = [](std::uint32_t p) { return static_cast<int>((p >> 16 & 0xFF) | (p >> 8 & 0xFF) << 8); };
  for (std::size_t i = 0; i < drawn[0].size(); ++i) {
    const int x = static_cast<int>(i / kScreenW % 11) * kScreenW + static_cast<int>(i % kScreenW);
    if (x >= 999) continue;
    const bool mirrored = i >= 11 * kScreenW;
    const std::int64_t from = mirrored ? 998 - x : x;
    const int want = static_cast<int>((512 * from + 256 + (mirrored ? -1 : 1)) * 1000 / (512 * 999));
    ASSERT_EQ(column(drawn[0][i]), want) << "pixel " << x << (mirrored ? " mirrored" : "");
    ASSERT_EQ(drawn[1][i], drawn[0][i]) << "pixel " << x << (mirrored ? " mirrored" : "") << ", record-d3d11";
    ASSERT_EQ(drawn[2][i], drawn[0][i]) << "pixel " << x << (mirrored ? " mirrored" : "") << ", record-d3d9";
  }
}

// A quad whose texel borders pass exactly through pixel centres: the
// picture at sqrt(5) the size, slanted so that its columns run one way or
// the other along the screen's diagonals, turned by a quarter and mirrored,
// each corner on a pixel centre. The devices read a slanted coordinate a
// hair forward along the texture and one along a screen axis a hair right
// and down; the software renderer read every coordinate right and down
// and showed the texel before the border where the texture runs back
// along the diagonal (240 pixels of the first). All three show the same
// texels, pixel for pixel.
TEST_F(RandomCallsCompareTest, AQuadSettlesACentreOnATexelBorderAsTheDevicesDo) {
  struct Case {
    const char* what;
    float corners[8];
  };
  const Case cases[] = {
      {"slanted, columns running back", {30.5f, 40.5f, 46.5f, 8.5f, 78.5f, 24.5f, 62.5f, 56.5f}},
      {"slanted, columns running forward", {30.5f, 8.5f, 62.5f, 24.5f, 46.5f, 56.5f, 14.5f, 40.5f}},
      {"slanted, turned a half", {78.5f, 24.5f, 62.5f, 56.5f, 30.5f, 40.5f, 46.5f, 8.5f}},
      {"slanted, mirrored", {46.5f, 8.5f, 30.5f, 40.5f, 62.5f, 56.5f, 78.5f, 24.5f}},
      {"turned a quarter", {42.5f, 10.5f, 42.5f, 42.5f, 10.5f, 42.5f, 10.5f, 10.5f}},
      {"mirrored", {42.5f, 10.5f, 10.5f, 10.5f, 10.5f, 42.5f, 42.5f, 42.5f}},
  };
  std::vector<std::vector<Picture>> drawn;
  for (const Renderer renderer : {Renderer::Software, Renderer::D3D11, Renderer::D3D9}) {
    SCOPED_TRACE(RendererName(renderer));
    std::vector<Picture> pictures;
    if (StartRenderer(renderer)) {
      const Scene s = Load();
      for (const Case& c : cases) {
        DrawRect(0, 0, kScreenW, kScreenH, kBackground, 1);
        const float* k = c.corners;
        EXPECT_EQ(DrawGraphOnQuadF(k[0], k[1], k[2], k[3], k[4], k[5], k[6], k[7], s.picture, 0), 0);
        pictures.push_back(ReadArea(kWhole));
      }
    }
    EndGraphics();
    pictures.resize(std::size(cases));
    drawn.push_back(std::move(pictures));
  }
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_GT(std::count_if(drawn[0][i].begin(), drawn[0][i].end(),
                            [](std::uint32_t p) { return p != static_cast<std::uint32_t>(kBackground); }),
              500)
        << cases[i].what;
    EXPECT_TRUE(WithinArea(kWhole, 0, drawn[1][i], drawn[0][i])) << cases[i].what << ", record-d3d11 against software";
    EXPECT_TRUE(WithinArea(kWhole, 0, drawn[2][i], drawn[0][i])) << cases[i].what << ", record-d3d9 against software";
  }
}

// A soft border fade in a blend mode that blends nothing (6, 7, -1, and 32
// with the caller's blending left off): the software renderer and
// Direct3D 11 write the texels the fade keeps whole; Direct3D 9 switched
// blending on for the fade with the row's factors and drew them black
// (sequence 382 of seed 18942). Mode 14 copies and mode 1 blends alike on
// all three.
TEST_F(RandomCallsCompareTest, ABorderFadeInAModeThatBlendsNothingWritesTheTexelsWhole) {
  std::vector<Sequence> sequences;
  for (const int mode : {6, 7, -1, 32, 14, 1}) {
    Call c;
    c.kind = CallKind::Stretched;
    c.red = true;
    c.x1 = 10, c.y1 = 10, c.x2 = 60, c.y2 = 50;
    c.mode = mode, c.param = 255;
    c.blend = 2, c.border = 76, c.range = 255;
    sequences.push_back(Alone(c));
  }
  const std::vector<std::vector<Picture>> drawn = DrawAll(sequences);
  ASSERT_EQ(drawn.size(), 3u);
  constexpr std::size_t kInside = 20 * kScreenW + 20;
  for (std::size_t i = 0; i < sequences.size(); ++i) {
    const int mode = sequences[i].calls[0].mode;
    if (mode != 1) EXPECT_EQ(drawn[0][i][kInside], 0xFF0000u) << "mode " << mode;
    EXPECT_EQ(drawn[2][i][kInside], drawn[0][i][kInside]) << "mode " << mode;
    std::string why;
    EXPECT_FALSE(Differs(sequences[i], drawn, i, &why)) << "mode " << mode << ": " << why;
  }
}

// Sequence 159 of seed 778 on a 16-bit screen, and its siblings: the
// picture, with and without its alpha, in blend mode 32 (the user's blend,
// writing the colour unweighed) at parameter 1 under the wipe merged by
// kind 0 or 2. Where the texel's weighed alpha rounds to 0 at eight bits
// the devices' alpha test drops it; the software renderer drops it too,
// and writes the others whole.
TEST_F(RandomCallsCompareTest, ATexelWhoseWeighedAlphaRoundsToNothingIsDroppedAsTheDevicesTestIt) {
  std::vector<Sequence> sequences;
  for (const int blendKind : {0, 2}) {
    for (const bool alpha : {false, true}) {
      for (const int param : {1, 2, 128}) {
        Call c;
        c.kind = alpha ? CallKind::AlphaGraph : CallKind::Graph;
        c.x1 = 16, c.y1 = -5;
        c.mode = 32, c.param = param;
        c.blend = 2, c.blendKind = blendKind, c.border = 128;
        sequences.push_back(Alone(c));
      }
    }
  }
  const std::vector<std::vector<Picture>> drawn = DrawAll(sequences);
  ASSERT_EQ(drawn.size(), 3u);
  for (std::size_t i = 0; i < sequences.size(); ++i) {
    const Call& c = sequences[i].calls[0];
    std::string why;
    EXPECT_FALSE(Differs(sequences[i], drawn, i, &why))
        << "kind " << c.blendKind << " alpha " << (c.kind == CallKind::AlphaGraph) << " param " << c.param << ": "
        << why;
  }
}

// The cell one pixel high of sequence 149 of seed 18942, in blend mode 9:
// Direct3D 9's grid moves a row border over the row's centres, and no other
// pixel shows the mix of the other row over what lies under it. Those
// pixels, and only those, may show any colour; the cell in copy mode lists
// its two texels instead, and the middle row of a cell three pixels high
// has neighbours to hold each pixel against but at its two ends.
TEST_F(RandomCallsCompareTest, AMixCutOffFromItsNeighboursMayShowAnyColourThereAlone) {
  Call cell;
  cell.kind = CallKind::GraphRectF;
  cell.stretchedCell = true;
  cell.x1 = 44, cell.fracX = 229, cell.y1 = 63, cell.fracY = 89, cell.x2 = 4, cell.y2 = 62;
  cell.x3 = 11, cell.y3 = 0, cell.x4 = 1, cell.y4 = 13;
  cell.mode = 9, cell.param = 255;
  const auto anyAt = [](const Call& c) {
    Sequence q;
    q.calls = {c};
    Shows shows;
    Reachable(q, Renderer::D3D9, &shows);
    std::vector<std::size_t> pixels;
    for (std::size_t i = 0; i < shows.size(); ++i) {
      if (std::find(shows[i].begin(), shows[i].end(), kAnyShown) != shows[i].end()) pixels.push_back(i);
    }
    return pixels;
  };
  const std::vector<std::size_t> any = anyAt(cell);
  EXPECT_NE(std::find(any.begin(), any.end(), std::size_t{62 * kScreenW + 10}), any.end());
  for (const std::size_t i : any) EXPECT_EQ(i / kScreenW, 62u) << i % kScreenW << "," << i / kScreenW;
  Call copied = cell;
  copied.mode = 0;
  EXPECT_TRUE(anyAt(copied).empty());
  Call taller = cell;
  taller.y2 = 60;
  for (const std::size_t i : anyAt(taller)) {
    const std::size_t x = i % kScreenW, y = i / kScreenW;
    EXPECT_TRUE(y != 61 || x == 5 || x == 44) << x << "," << y;
  }
  Sequence q;
  q.calls = {cell};
  const std::vector<std::vector<Picture>> drawn = DrawAll({q});
  ASSERT_EQ(drawn.size(), 3u);
  std::string why;
  EXPECT_FALSE(Differs(q, drawn, 0, &why)) << why;
}

// Exclusions at their edge: a call just inside parts the renderers for
// the reason the exclusion names, and the nearest call outside it, which
// the generator makes, draws alike. Each call lies outside the parent
// graph drawn over the screen's middle last (a graph fill shows through
// it). An exclusion whose inside no longer parts them fails here.
TEST_F(RandomCallsCompareTest, ExclusionsPartTheRenderersJustInsideAndNotJustOutside) {
  struct Case {
    const char* what;
    Call inside, outside;
    MaskKind mask = MaskKind::Off;  // of the inside's sequence
  };
  const auto call = [](CallKind kind, int x1, int y1, int x2, int y2) {
    Call c;
    c.kind = kind;
    c.x1 = x1, c.y1 = y1, c.x2 = x2, c.y2 = y2;
    c.colour = 0xC08020;
    return c;
  };
  const auto with = [](Call c, const std::function<void(Call&)>& change) {
    change(c);
    return c;
  };
  const Call fill = call(CallKind::FillGraph, 4, 4, 20, 14);
  const Case cases[] = {
      {"a graph fill while the mask screen is on", with(fill, [](Call& c) { c.masked = true; }), fill,
       MaskKind::Pattern},
  };
  std::vector<Sequence> sequences;
  for (const Case& c : cases) {
    Sequence inside;
    inside.mask = c.mask;
    inside.calls = {c.inside};
    Sequence outside;
    outside.calls = {c.outside};
    sequences.push_back(inside);
    sequences.push_back(outside);
    // The calls lie where the exclusion's own test puts them.
    const auto named = std::find_if(std::begin(kApart), std::end(kApart),
                                    [&](const Apart& a) { return std::string(a.what) == c.what; });
    ASSERT_NE(named, std::end(kApart)) << c.what;
    EXPECT_TRUE(named->matches(c.inside)) << c.what;
    EXPECT_TRUE(Allowed(c.outside)) << c.what;
  }
  const std::vector<std::vector<Picture>> drawn = DrawAll(sequences);
  ASSERT_EQ(drawn.size(), 3u);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    std::string why;
    EXPECT_TRUE(Differs(sequences[2 * i], drawn, 2 * i)) << cases[i].what << ", inside:\n" << Code(sequences[2 * i]);
    EXPECT_FALSE(Differs(sequences[2 * i + 1], drawn, 2 * i + 1, &why))
        << cases[i].what << ", outside:\n" << Code(sequences[2 * i + 1]) << why;
  }
}

// Text in every blend mode on either depth. A mode that inverts the
// texels (10) draws the glyphs one by one as graphs, and on a 16-bit
// screen those graphs were made 32-bit, which the kernels draw onto no
// 16-bit target: the text vanished there (sequence 487 of seed 18946),
// where the devices draw it black.
TEST_F(RandomCallsCompareTest, TextDrawsAlikeInEveryBlendModeOnEitherDepth) {
  ExpectAlikeOnEachDepth({16, 32}, [] {
    std::vector<Sequence> sequences;
    for (int mode = -1; mode <= 32; ++mode) {
      Call text;
      text.kind = CallKind::Text;
      text.mode = mode, text.param = mode == 10 ? 255 : 160;
      text.x1 = 16, text.y1 = 9;
      text.colour = 0x80C020;
      sequences.push_back(Alone(text));
    }
    return sequences;
  });
}

// A one-pixel outline whose walk reaches a pixel twice (mirrored points
// that meet: the ends of a tall ellipse's middle column, a circle's
// diagonals) is blended there twice on every renderer, in the modes the
// kernels draw and in those the blend table draws: the table blended each
// pixel of the outline once, and the ellipse of sequence 776 of seed 18945
// added its colour once where the devices added it twice.
TEST_F(RandomCallsCompareTest, AnOutlineBlendsAPixelItsWalkReachesTwiceTwice) {
  ExpectAlikeOnEachDepth({32, 16}, [] {
    std::vector<Sequence> sequences;
    for (const int mode : {22, 2, 5, 13, 20}) {
      for (const CallKind kind : {CallKind::Ellipse, CallKind::Circle}) {
        Call c;
        c.kind = kind;
        c.mode = mode, c.param = 200;
        c.x1 = 12, c.y1 = 30, c.x2 = 2, c.y2 = 9;  // radii 3 and 10, a circle of 3
        c.colour = 0xD52C29;
        sequences.push_back(Alone(c));
      }
    }
    return sequences;
  });
}

// A tinted subtract turned at 16.995 over a picture drawn 1:1 (sequence 345
// of seed 18941): Direct3D 9's grid moves the corners by up to 1/32 pixel,
// which carries the border between texel rows 1 and 2 over the centre of
// (73, 16). There it subtracts texel (4, 2) from what lies under that very
// pixel; the pixels that show texel (4, 2) subtract it from other texels of
// the picture beneath. That pixel, and only the pixels the grid moves so,
// may show any colour; the same draw copying lists the two texels instead,
// and Direct3D 11 spares none of them.
TEST_F(RandomCallsCompareTest, AMixWhoseBorderDirect3D9sGridMovesOverItsGroundMayShowAnyColourThere) {
  Call ground;
  ground.kind = CallKind::GraphRect;
  ground.x1 = 55, ground.y1 = 7, ground.x3 = -16, ground.y3 = 1, ground.x4 = 2147483644, ground.y4 = 15;
  ground.turnY = 1;
  Call turn;
  turn.kind = CallKind::TurnedAboutAPoint;
  turn.mode = 3, turn.tint = 0x83F9E6;
  turn.x1 = 6, turn.y1 = 4, turn.x2 = 0, turn.y2 = 2, turn.scaleMilli = 16995, turn.angleMilli = -6100;
  Sequence q;
  q.calls = {ground, turn};
  // The seen pixels spared (not those under the parent graph drawn last).
  const auto anyAt = [](const Sequence& s, Renderer device) {
    Shows shows;
    Reachable(s, device, &shows);
    std::vector<std::size_t> pixels;
    for (std::size_t i = 0; i < shows.size(); ++i) {
      if (g_seen(static_cast<int>(i % kScreenW), static_cast<int>(i / kScreenW)) &&
          std::find(shows[i].begin(), shows[i].end(), kAnyShown) != shows[i].end())
        pixels.push_back(i);
    }
    return pixels;
  };
  const std::size_t moved = 16 * kScreenW + 73;
  const std::vector<std::size_t> any = anyAt(q, Renderer::D3D9);
  EXPECT_NE(std::find(any.begin(), any.end(), moved), any.end());
  for (const std::size_t next : {moved - 1, moved + 1, moved - kScreenW, moved + kScreenW})
    EXPECT_EQ(std::find(any.begin(), any.end(), next), any.end()) << next % kScreenW << "," << next / kScreenW;
  // Every pixel spared shows one texel on the exact picture and another on
  // the one Direct3D 9's grid moves.
  Laid laid, onGrid;
  ASSERT_TRUE(Lay(turn, 0, 0, &laid, PieceWidth(Renderer::D3D9)));
  ASSERT_TRUE(OnDirect3D9Grid(laid, &onGrid));
  for (const std::size_t i : any) {
    const double cx = static_cast<double>(i % kScreenW) + 0.5, cy = static_cast<double>(i / kScreenW) + 0.5;
    EXPECT_NE(ShownAt(laid, cx, cy), ShownAt(onGrid, cx, cy)) << i % kScreenW << "," << i / kScreenW;
  }
  Sequence copied = q;
  copied.calls[1].mode = 0, copied.calls[1].tint = 0xFFFFFF;
  EXPECT_TRUE(anyAt(copied, Renderer::D3D9).empty());
  EXPECT_TRUE(anyAt(q, Renderer::D3D11).empty());
  const std::vector<std::vector<Picture>> drawn = DrawAll({q});
  ASSERT_EQ(drawn.size(), 3u);
  std::string why;
  EXPECT_FALSE(Differs(q, drawn, 0, &why)) << why;
}

// Pixels where the software renderer and Direct3D 11 show the texel before
// a border and Direct3D 9 the texel past it: Direct3D 9's allowance marks
// each and lists both colours there, and leaves the pixels beside it on
// its row unmarked. Gives the allowance's marks.
struct PartedPixel {
  int x, y;
  std::uint32_t before, past;
};
Marks ExpectDirect3D9Parts(const Sequence& q, const std::vector<std::vector<Picture>>& drawn,
                           std::initializer_list<PartedPixel> parted) {
  const auto at = [](int x, int y) { return static_cast<std::size_t>(y * kScreenW + x); };
  Shows shows;
  const Marks marks = Reachable(q, Renderer::D3D9, &shows);
  for (const PartedPixel& p : parted) {
    EXPECT_EQ(drawn[0][0][at(p.x, p.y)] & 0xFFFFFF, p.before) << p.x << "," << p.y;
    EXPECT_EQ(drawn[1][0][at(p.x, p.y)] & 0xFFFFFF, p.before) << p.x << "," << p.y;
    EXPECT_EQ(drawn[2][0][at(p.x, p.y)] & 0xFFFFFF, p.past) << p.x << "," << p.y;
    EXPECT_NE(marks[at(p.x, p.y)], 0) << p.x << "," << p.y;
    EXPECT_EQ(marks[at(p.x - 1, p.y)], 0) << p.x - 1 << "," << p.y;
    EXPECT_EQ(marks[at(p.x + 1, p.y)], 0) << p.x + 1 << "," << p.y;
    const std::vector<std::uint32_t>& may = shows[at(p.x, p.y)];
    for (const std::uint32_t colour : {p.before, p.past})
      EXPECT_NE(std::find(may.begin(), may.end(), colour), may.end()) << p.x << "," << p.y;
  }
  return marks;
}

// The picture turned by -6.021 on the parent graph (sequence 5185 of seed
// 777): on Direct3D 9's grid the borders of texel column 13 and row 13
// pass 0.001 texel past the centres of the screen's pixels (60, 32) and
// (53, 34), and the devices' forward move of a slanted picture's texture
// by 1/512 pixel's worth carries them over: Direct3D 9 shows the texel past
// them, the software renderer and Direct3D 11 the one before. Those two
// pixels may part on Direct3D 9, each showing either texel, and every
// pixel the move adds to the allowance has a border within 1/512 pixel of
// its centre on the grid's picture.
TEST_F(RandomCallsCompareTest, Direct3D9ShowsTheTexelPastABorderTheTieMoveCarriesOverACentre) {
  Call turned;
  turned.kind = CallKind::Turned;
  turned.x1 = 32, turned.y1 = 14;
  turned.angleMilli = -6021;
  Sequence q;
  q.target = TargetKind::Graph;
  q.calls = {turned};
  const std::vector<std::vector<Picture>> drawn = DrawAll({q});
  ASSERT_EQ(drawn.size(), 3u);
  const Marks marks = ExpectDirect3D9Parts(
      q, drawn, {{60, 32, PictureColor(12, 9), PictureColor(13, 9)}, {53, 34, PictureColor(6, 12), PictureColor(6, 13)}});
  int originX = 0, originY = 0;
  TargetOrigin(q.target, &originX, &originY);
  Laid laid, onGrid;
  ASSERT_TRUE(Lay(turned, originX, originY, &laid, PieceWidth(Renderer::D3D9)));
  ASSERT_TRUE(OnDirect3D9Grid(laid, &onGrid));
  Marks unsettled(marks.size(), 0);
  MarkDirect3D9Grid(laid, originX, originY, unsettled);
  for (std::size_t i = 0; i < marks.size(); ++i) {
    if (marks[i] == 0 || unsettled[i] != 0) continue;
    const double cx = static_cast<double>(i % kScreenW) + 0.5 - originX, cy = static_cast<double>(i / kScreenW) + 0.5 - originY;
    const double d = 1.0 / 512;
    const long shown = ShownAt(onGrid, cx, cy);
    EXPECT_TRUE(ShownAt(onGrid, cx - d, cy - d) != shown || ShownAt(onGrid, cx + d, cy - d) != shown ||
                ShownAt(onGrid, cx - d, cy + d) != shown || ShownAt(onGrid, cx + d, cy + d) != shown)
        << i % kScreenW << "," << i / kScreenW;
  }
  std::string why;
  EXPECT_FALSE(Differs(q, drawn, 0, &why)) << why;
}

// The fast turn reads the sine table: DrawGraphRotatedFastF(76, 15, 6.937,
// -3.794, picture, 0, 0, 1) (sequence 1402 of seed 9090) turns the devices'
// corners 1.4e-5 radian past the call's angle, which carries each corner
// over a midpoint of Direct3D 9's 1/16 grid: the border between columns 7
// and 8 of the picture passes 0.014 pixel left of the centre of (95, 40),
// where Direct3D 9 shows column 8 and the software renderer, turning by
// the call's own angle, column 7 (and the same for columns 9 and 10 at
// (89, 55)). Laid by the call's angle, the grid carried no corner over and
// neither pixel was allowed.
TEST_F(RandomCallsCompareTest, AFastTurnIsLaidByTheSineTableAsTheDevicesLayIt) {
  Call turned;
  turned.kind = CallKind::Turned;
  turned.form = 1;
  turned.x1 = 76, turned.y1 = 15;
  turned.scaleMilli = 6937;
  turned.angleMilli = -3794;
  turned.turnY = 1;
  const Sequence q = Alone(turned);
  const std::vector<std::vector<Picture>> drawn = DrawAll({q});
  ASSERT_EQ(drawn.size(), 3u);
  ExpectDirect3D9Parts(q, drawn,
                       {{95, 40, PictureColor(7, 12), PictureColor(8, 12)}, {89, 55, PictureColor(9, 13), PictureColor(10, 13)}});
  std::string why;
  EXPECT_FALSE(Differs(q, drawn, 0, &why)) << why;
}

// The wide graph turned about a point at 703.974 and mirrored on the
// parent graph, then the picture mixed over it at 103 (sequence 4833 of
// seed 20261218): the border between the graph's halves passes 0.006
// pixel from the centre of the screen's pixel (61, 33), where the floats
// of corners 4.6 million pixels out may move it two pixels, and there
// Direct3D 9 shows the upper half and the software renderer the lower,
// each then mixed with the picture. The pixel passes: the software
// renderer mixes the picture over Direct3D 9's colour just after the turn
// to what Direct3D 9 shows. Another colour there fails.
TEST_F(RandomCallsCompareTest, AColourTheReachAllowsPassesThroughTheLaterCallsThatMixOverIt) {
  Call turned;
  turned.kind = CallKind::TurnedAboutAPoint;
  turned.x1 = 22, turned.y1 = 21, turned.x2 = 6546, turned.y2 = 2;
  turned.scaleMilli = 703974, turned.angleMilli = -3363;
  turned.wide = 1, turned.turnX = 1;
  Call quad;
  quad.kind = CallKind::Quad;
  quad.x1 = 23, quad.y1 = 29, quad.x2 = 55, quad.y2 = 29, quad.x3 = 55, quad.y3 = -19, quad.x4 = 23, quad.y4 = -19;
  quad.mode = 1, quad.param = 103;
  Sequence q;
  q.target = TargetKind::Graph;
  q.calls = {turned, quad};
  std::vector<std::vector<Picture>> drawn = DrawAll({q});
  ASSERT_EQ(drawn.size(), 3u);
  const std::size_t pixel = 33 * kScreenW + 61;
  EXPECT_NE(drawn[0][0][pixel] & 0xFFFFFF, drawn[2][0][pixel] & 0xFFFFFF);
  std::string why;
  EXPECT_FALSE(Differs(q, drawn, 0, &why)) << why;
  drawn[2][0][pixel] ^= 0x404040;
  EXPECT_TRUE(Differs(q, drawn, 0));
}

// Calls the generator once left out, which the renderers now draw alike,
// each with a pixel worked by hand that shows what a game expects:
// multiplied text darkens its glyphs and leaves the rest of its cell; an
// alpha graph without transparency is drawn opaque, a texel of alpha 0
// too, tinted or mixed by the blend parameter alone; a box outline takes
// its corners in either order and draws nothing without width or height;
// a blended outline one pixel wide or high blends each pixel once; a
// tinted graph fill is tinted (each channel times the tint over 255,
// truncated) on every renderer.
TEST_F(RandomCallsCompareTest, CallsOnceLeftOutDrawAlikeAsAGameExpects) {
  struct Case {
    const char* what;
    Call call;
    int x, y;            // a pixel of the screen
    std::uint32_t want;  // its colour, or kAny
  };
  constexpr std::uint32_t kAny = 0xFFFFFFFFu;
  const auto call = [](CallKind kind, int x1, int y1, int x2, int y2, int mode, int param) {
    Call c;
    c.kind = kind;
    c.x1 = x1, c.y1 = y1, c.x2 = x2, c.y2 = y2;
    c.mode = mode, c.param = param;
    c.colour = 0xC08020;
    return c;
  };
  const auto with = [](Call c, const std::function<void(Call&)>& change) {
    change(c);
    return c;
  };
  const Call text = call(CallKind::Text, 4, 4, 0, 0, 4, 255);
  const Call alpha = call(CallKind::AlphaGraph, 4, 4, 0, 0, 0, 255);
  // Pixels 2 to 19 across, 3 to 13 down, clear of the parent graph.
  const Call outline = call(CallKind::BoxOutline, 2, 3, 20, 14, 0, 255);
  const Case cases[] = {
      // 0xC0 x 0x20 / 255 = 0x18, 0x80 x 0x30 / 255 = 0x18, 0x20 x 0x40 / 255 = 8.
      {"text multiplied, a glyph pixel", text, 7, 6, 0x181808},
      {"text multiplied, a pixel of its cell outside the glyphs", text, 4, 4, kBackground},
      {"text multiplied at 128, tinted", with(text, [](Call& c) { c.param = 128, c.tint = 0x7F8F56; }), 7, 6, kAny},
      // Texel (0, 0) has alpha 0: drawn all the same.
      {"an alpha graph opaque, tinted", with(alpha, [](Call& c) { c.tint = 0x7F8F56; }), 4, 4, kAny},
      {"an alpha graph opaque, mixed at 128",
       with(alpha, [](Call& c) { c.mode = 1, c.param = 128; }), 4, 4, kAny},
      {"an alpha graph opaque, added at 200", with(alpha, [](Call& c) { c.mode = 2, c.param = 200; }), 4, 4, kAny},
      {"an alpha graph opaque, multiplied", with(alpha, [](Call& c) { c.mode = 4; }), 4, 4, kAny},
      {"an alpha graph multiplied at 128 through its alpha",
       with(alpha, [](Call& c) { c.mode = 4, c.param = 128, c.trans = 1; }), 4, 4, kBackground},
      {"an outline with its corners swapped, its first corner",
       with(outline, [](Call& c) { std::swap(c.x1, c.x2), std::swap(c.y1, c.y2); }), 2, 3, 0xC08020},
      {"an outline with its corners swapped, past its last corner",
       with(outline, [](Call& c) { std::swap(c.x1, c.x2), std::swap(c.y1, c.y2); }), 20, 13, kBackground},
      {"an outline without width", with(outline, [](Call& c) { c.x2 = c.x1; }), 2, 3, kBackground},
      {"an outline without height, blended",
       with(outline, [](Call& c) { c.y2 = c.y1, c.mode = 1, c.param = 128; }), 10, 3, kBackground},
      // 0x20 + 0xA0 x 128 / 255 = 0x70, 0x30 + 0x50 x 128 / 255 = 0x58,
      // 0x40 - 0x20 x 128 / 255 = 0x30; twice would give 0x98.
      {"an outline one pixel wide, mixed at 128",
       with(outline, [](Call& c) { c.x2 = c.x1 + 1, c.mode = 1, c.param = 128; }), 2, 8, 0x705830},
      // 0x20 + 0xC0 x 128 / 255 = 0x80, 0x30 + 0x40, 0x40 + 0x10.
      {"an outline one pixel high, added at 128",
       with(outline, [](Call& c) { c.y2 = c.y1 + 1, c.mode = 2, c.param = 128; }), 10, 3, 0x807050},
      // On the parent graph, shown at (24, 16): 0xC0 x 127 / 255 = 0x5F,
      // 0x80 x 143 / 255 = 0x47, 0x20 x 86 / 255 = 0x0A.
      {"a graph fill tinted", with(call(CallKind::FillGraph, 4, 4, 20, 14, 0, 255), [](Call& c) { c.tint = 0x7F8F56; }),
       30, 22, 0x5F470A},
  };
  std::vector<Sequence> sequences;
  for (const Case& c : cases) {
    EXPECT_TRUE(Allowed(c.call)) << c.what;
    sequences.push_back(Alone(c.call));
  }
  const std::vector<std::vector<Picture>> drawn = DrawAll(sequences);
  ASSERT_EQ(drawn.size(), 3u);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    std::string why;
    EXPECT_FALSE(Differs(sequences[i], drawn, i, &why)) << c.what << ":\n" << Code(sequences[i]) << why;
    if (c.want == kAny) continue;
    for (std::size_t r = 0; r < 3; ++r) {
      EXPECT_EQ(drawn[r][i][static_cast<std::size_t>(c.y * kScreenW + c.x)], c.want)
          << c.what << " on " << RendererName(static_cast<Renderer>(r));
    }
  }
}

// Triangles and parallelogram quads thinner than four pixels, down to
// under one, the triangles copied and the quads mixed, which the generator
// once left out: every renderer lights the same pixels.
TEST_F(RandomCallsCompareTest, SliversDrawAlike) {
  const int corners[][6] = {{2, 2, 60, 3, 2, 4},   {2, 2, 60, 5, 3, 3},     {2, 2, 70, 10, 4, 3},
                            {5, 5, 5, 14, 6, 9},   {1, 1, 80, 12, 40, 8},   {2, 2, 60, 4, 2, 5},
                            {3, 3, 50, 13, 10, 6}, {0, 0, 95, 60, 90, 60}};
  std::vector<Sequence> sequences;
  for (const auto& k : corners) {
    for (const CallKind kind : {CallKind::FilledTriangle, CallKind::Quad}) {
      Call c;
      c.kind = kind;
      c.x1 = k[0], c.y1 = k[1], c.x2 = k[2], c.y2 = k[3], c.x3 = k[4], c.y3 = k[5];
      if (kind == CallKind::Quad) {
        c.x4 = c.x3, c.y4 = c.y3, c.x3 = c.x2 + c.x4 - c.x1, c.y3 = c.y2 + c.y4 - c.y1;
        c.mode = 1, c.param = 160;
      }
      ASSERT_LT(Thinnest(c), 4.0);
      sequences.push_back(Alone(c));
    }
  }
  ExpectAlike(sequences);
}

// A turn about a point by a quarter, mirrored, at 2, under the wipe (the
// calls of sequence 115 of seed 18947, once two pixels of another texel on
// one renderer): the quad goes on its corners cut to whole pixels, where
// the float sine and cosine leave a corner a hair below a whole number, and
// every renderer cuts it alike. Plain and mirrored, copied and in a mode the
// blend table draws, on a graph target and on either depth.
TEST_F(RandomCallsCompareTest, AMirroredQuarterTurnUnderABlendGraphDrawsAlike) {
  ExpectAlikeOnEachDepth({32, 16}, [] {
    std::vector<Sequence> sequences;
    for (const int mirror : {1, 0}) {
      for (const int mode : {0, 21}) {
        Call c;
        c.kind = CallKind::TurnedAboutAPoint;
        c.placed = true;
        c.x1 = 18, c.y1 = -3, c.x2 = 3, c.y2 = 10;
        c.scaleMilli = 2000;
        c.quarters = 1;
        c.turnX = mirror;
        c.mode = mode;
        c.tint = mode != 0 ? 0x7661B9 : 0xFFFFFF;
        c.blend = 2, c.border = 62, c.range = 128;
        Sequence q;
        q.target = TargetKind::Graph;
        q.calls = {c};
        sequences.push_back(q);
      }
    }
    return sequences;
  });
}

// The red graph turned about its point (8, 11) on (3, 8) by a quarter, a
// half and three quarters, plain and mirrored, under the wipe at range 1
// (sequence 3669 of seed 7340033): the turn's centre lies on a whole pixel,
// where a turn about the graph's middle draws it, but the float sine of a
// half turn put it 5e-7 above and below whole numbers. Below one it was
// taken for a fraction and the graph's texel borders lay on pixel centres,
// where the software renderer and each device read the wipe's texels
// their own way: a diagonal of 12 or 13 pixels parted Direct3D 9 from the
// others mirrored and Direct3D 11 plain. Each renderer now draws each such
// turn as the turn about the graph's middle on that whole pixel.
TEST_F(RandomCallsCompareTest, ATurnAboutAPointByQuartersLiesOnWholePixelsUnderABlendGraph) {
  std::vector<Sequence> sequences;
  for (const int quarters : {1, 2, 3}) {
    for (const int mirror : {0, 1}) {
      Call about;
      about.kind = CallKind::TurnedAboutAPoint;
      about.placed = true;
      about.red = true;
      about.x1 = 8, about.y1 = 3, about.x2 = 8, about.y2 = 11;
      about.quarters = quarters;
      about.turnY = mirror;
      about.blend = 2, about.border = 25, about.range = 1;
      // The graph's middle (16, 8) stands (8, -3) from its point; turned.
      static const int kCos[] = {1, 0, -1, 0}, kSin[] = {0, 1, 0, -1};
      Call middle = about;
      middle.kind = CallKind::Turned;
      middle.x1 = 8 + 8 * kCos[quarters] + 3 * kSin[quarters];
      middle.y1 = 3 + 8 * kSin[quarters] - 3 * kCos[quarters];
      sequences.push_back(Alone(about));
      sequences.push_back(Alone(middle));
    }
  }
  const std::vector<std::vector<Picture>> drawn = DrawAll(sequences);
  ASSERT_EQ(drawn.size(), 3u);
  for (std::size_t i = 0; i < sequences.size(); i += 2) {
    std::string why;
    EXPECT_FALSE(Differs(sequences[i], drawn, i, &why)) << Code(sequences[i]) << why;
    for (std::size_t r = 0; r < 3; ++r)
      EXPECT_EQ(drawn[r][i], drawn[r][i + 1]) << Code(sequences[i]) << RendererName(static_cast<Renderer>(r));
  }
}

// Turns about a point at scale 1 (sequences 1542, 3495, 4523 and 4979 of
// seed 9001): the library draws each as the turn about the graph's middle,
// at the centre its float sine and cosine give, which lies off whole pixels
// and goes onto the middle of the pixel it falls in, up to half a pixel
// from the exact turn. Laid as the exact turn, the allowances marked the
// pixels near borders half a pixel from those Direct3D 9's grid moves over
// centres (a column of 8 pixels along a border at 1.621, single pixels at
// the edges of the red graph); laid where it is drawn, every pixel passes.
TEST_F(RandomCallsCompareTest, ATurnAboutAPointAtScaleOneIsLaidAboutTheMiddleWhereItIsDrawn) {
  struct Case {
    int x1, y1, x2, y2, angleMilli;
    bool red;
    int turnX, turnY;
  };
  const Case cases[] = {{1, 2, 11, 7, 1621, false, 0, 0},
                        {16, 3, 16, 14, -2393, true, 0, 1},
                        {8, 5, 1, 3, 3099, true, 1, 0},
                        {1, 0, 7, 0, 5453, true, 1, 1}};
  std::vector<Sequence> sequences;
  for (const Case& k : cases) {
    Call c;
    c.kind = CallKind::TurnedAboutAPoint;
    c.x1 = k.x1, c.y1 = k.y1, c.x2 = k.x2, c.y2 = k.y2;
    c.angleMilli = k.angleMilli;
    c.red = k.red;
    c.turnX = k.turnX, c.turnY = k.turnY;
    sequences.push_back(Alone(c));
  }
  ExpectAlike(sequences);
}

// The picture tiled at 3, turned three quarters, then the 70,000-texel
// graph added at 165.6 over it, turned by -4.841 and mirrored both ways
// (it spans 2^20 pixels; sequence 4108 of seed 9001, on the graph): at
// (50, 34) Direct3D 11 adds the band next to the one the software renderer
// adds, over a texel of the ground that no neighbour has under that band.
// A mixing draw spanning 2^20 pixels may show any colour where a border
// passes within a pixel of the centre.
TEST_F(RandomCallsCompareTest, AMixSpanning2To20PixelsOverAGroundOfTexelsMayShowAnyColourNearABorder) {
  Call ground;
  ground.kind = CallKind::Tiled;
  ground.placed = true;
  ground.x1 = 52, ground.y1 = 39, ground.x2 = 24, ground.y2 = 9, ground.x3 = -2, ground.y3 = -14;
  ground.scaleMilli = 3000, ground.quarters = 3;
  Call turned;
  turned.kind = CallKind::Turned;
  turned.x1 = 7, turned.y1 = 21;
  turned.scaleMilli = 165561, turned.angleMilli = -4841;
  turned.wide = 2, turned.turnX = 1, turned.turnY = 1;
  turned.mode = 2, turned.param = 255;
  Sequence q;
  q.target = TargetKind::Graph;
  q.calls = {ground, turned};
  const std::vector<std::vector<Picture>> drawn = DrawAll({q});
  ASSERT_EQ(drawn.size(), 3u);
  std::string why;
  EXPECT_FALSE(Differs(q, drawn, 0, &why)) << why;
}

// The wide graph added at 1014.6, turned by -5.559 and mirrored (it spans
// 2^20 pixels: each pixel may show what stands a pixel away), then text
// over its top left (sequence 196 of seed 9001): at (11, 0) the software
// renderer shows one band's mix and Direct3D 11 the next, and the text
// covers the neighbours that showed the first band's mix on Direct3D 11.
// Just after the turned graph the pixel passes by its reach, and the text
// leaves it alone on both sides, so it passes; a colour that neither side
// drew, on a pixel of the text, fails.
TEST_F(RandomCallsCompareTest, APixelPassesByItsReachWhereLaterCallsCoverItsNeighbours) {
  Call turned;
  turned.kind = CallKind::Turned;
  turned.x1 = 12, turned.y1 = 0;
  turned.scaleMilli = 1014615, turned.angleMilli = -5559;
  turned.wide = 1, turned.turnY = 1;
  turned.mode = 2, turned.param = 255;
  Call text;
  text.kind = CallKind::Text;
  text.x1 = -5, text.y1 = -7;
  Sequence q;
  q.calls = {turned, text};
  const std::vector<std::vector<Picture>> drawn = DrawAll({q});
  ASSERT_EQ(drawn.size(), 3u);
  EXPECT_NE(drawn[0][0], drawn[1][0]);
  std::string why;
  EXPECT_FALSE(Differs(q, drawn, 0, &why)) << why;
  std::vector<std::vector<Picture>> changed = drawn;
  changed[1][0][static_cast<std::size_t>(2 * kScreenW + 5)] = 0x123456;
  EXPECT_TRUE(Differs(q, changed, 0));
}

// A thin line under the mask screen whose thickness is below 1 (sequence
// 2412 of seed 777: DrawLineSegment(10, 5, 9, 4, white, -1) on the graph):
// its bracket shrinks by the thickness on each side to nothing, so nothing
// is carried through the mask and the target keeps its pixels. Direct3D 11
// showed the line's first pixel. Lines of thickness -1, 0 and 1, steep,
// flat and level, on the screen and on the graph.
TEST_F(RandomCallsCompareTest, AThinLineUnderTheMaskIsCarriedOnlyWithinItsBracket) {
  const int lines[][4] = {{10, 5, 9, 4}, {3, 3, 30, 12}, {20, 2, 20, 40}, {40, 8, 6, 8}};
  std::vector<Sequence> sequences;
  for (const TargetKind target : {TargetKind::Graph, TargetKind::Screen}) {
    for (const int thickness : {-1, 0, 1}) {
      for (const auto& k : lines) {
        Call c;
        c.kind = CallKind::Line;
        c.x1 = k[0], c.y1 = k[1], c.x2 = k[2], c.y2 = k[3];
        c.thickness = thickness;
        Sequence q = Alone(c);
        q.target = target;
        q.mask = MaskKind::Open;
        sequences.push_back(q);
      }
    }
  }
  ExpectAlike(sequences);
}

// The red graph at 3, turned three quarters about (29, -7), under the ramp
// as it is, in mode 32 with its blending left off (sequence 4557 of seed
// 777): the texels are written whole over the graph's area but where
// the ramp's level is 0: the devices' blend rows for the ramp's kinds 0
// and 2 drop a texel of alpha 0 in every row that blends, which mode 32's
// row does whatever the user's own blending says. Under each kind of blend graph, in modes 32, 0 and 1, the
// turn in doubles and in floats.
TEST_F(RandomCallsCompareTest, AGraphTurnedUnderARampInAModeThatBlendsNothingWritesItsTexels) {
  std::vector<Sequence> sequences;
  for (const int kind : {2, 0, 1}) {
    for (const int mode : {32, 0, 1}) {
      for (const int form : {0, 1}) {
        Call c;
        c.kind = CallKind::Turned;
        c.red = true;
        c.x1 = 29, c.y1 = -7;
        c.scaleMilli = 3000, c.quarters = 3, c.angleMilli = 4712;
        c.form = form;
        c.mode = mode, c.param = 255;
        c.blend = 1, c.blendKind = kind, c.border = 100, c.range = 200;
        sequences.push_back(Alone(c));
      }
    }
  }
  ExpectAlike(sequences);
}

// A cell of the picture stretched under the wipe (sequence 4025 of seed
// 777: column 14, rows 1 to 14, from (0.348, 3.5) to (38.348, 6.5), the
// wipe's levels as they are): every renderer mixes by the level of the
// wipe's texel under the pixel. Cells at 1:1 and stretched, each also
// mirrored both ways, under each kind of blend graph. The cell is drawn as the whole picture within a
// region cut to the pixels the cell covers, and the centres of row 3 fall
// on the border between the picture's rows 0 and 1 (the cell's top edge),
// where every renderer shows row 1: Direct3D 9's position grid would move
// the whole picture's top (2.786 after its half-pixel shift) to 2.8125 and
// with it that border below the centres, showing row 0, outside the cell,
// on all 38 pixels, unless the quad is cut to the cell's own edges.
TEST_F(RandomCallsCompareTest, ACellUnderAWipeMixesByTheWipesTexelUnderEachPixel) {
  std::vector<Sequence> sequences;
  for (const int kind : {2, 0, 1}) {
    for (const bool stretched : {true, false}) {
      for (const bool mirrored : {false, true}) {
        Call c;
        c.kind = CallKind::GraphRectF;
        c.x1 = 0, c.y1 = 3, c.x2 = 38, c.y2 = 6;
        // Stretched from the far corners, or turned over on both axes.
        if (mirrored && stretched) std::swap(c.x1, c.x2), std::swap(c.y1, c.y2);
        c.turnX = c.turnY = mirrored && !stretched ? 1 : 0;
        c.fracX = 89, c.fracY = 128;
        c.x3 = 14, c.y3 = 1, c.x4 = 1, c.y4 = 14;
        c.stretchedCell = stretched;
        c.blend = 2, c.blendKind = kind, c.border = 100, c.range = 200;
        sequences.push_back(Alone(c));
      }
    }
  }
  ExpectAlike(sequences);
}

// COMPARE_ONLY of a longer run: sequence numbers apart by commas (817,833).
std::vector<int> OnlySequences() {
  std::vector<int> only;
  for (const char* p = std::getenv("COMPARE_ONLY"); p != nullptr && *p != '\0';) {
    char* end = nullptr;
    only.push_back(static_cast<int>(std::strtol(p, &end, 10)));
    p = *end != '\0' ? end + 1 : end;
  }
  return only;
}

// The sequences of the fixed seed the test command draws, in slices of
// consecutive sequences, each slice a test that starts each renderer once.
constexpr int kSequences = 120;
constexpr int kSequencesPerSlice = 4;

class RandomCallsSliceTest : public RandomCallsCompareTest, public ::testing::WithParamInterface<int> {};

TEST_P(RandomCallsSliceTest, TheRenderersAgreeOnRandomCallSequences) {
  const char* countText = std::getenv("COMPARE_SEQUENCES");
  const char* seedText = std::getenv("COMPARE_SEED");
  const char* firstText = std::getenv("COMPARE_FIRST");
  if (countText != nullptr) {
    // A run asked for in the environment is drawn whole by the first slice.
    if (GetParam() != 0) return;
    const int count = std::atoi(countText);
    const std::uint64_t seed = seedText != nullptr ? std::strtoull(seedText, nullptr, 10) : 1;
    const int first = firstText != nullptr ? std::atoi(firstText) : 0;
    std::printf("%d sequences from seed %llu, from sequence %d\n", count, static_cast<unsigned long long>(seed), first);
    EXPECT_EQ(Run(seed, count, first, OnlySequences()), 0);
    return;
  }
  // The fixed seed of the test command: this slice's sequences, a batch
  // that each renderer draws in one start.
  const Slice slice = SliceAt(GetParam(), kSequences, kSequencesPerSlice);
  EXPECT_EQ(Run(1, static_cast<int>(slice.end - slice.first), static_cast<int>(slice.first)), 0);
}

INSTANTIATE_TEST_SUITE_P(Slices, RandomCallsSliceTest, ::testing::Range(0, SliceCount(kSequences, kSequencesPerSlice)),
                         [](const ::testing::TestParamInfo<int>& info) {
                           const Slice slice = SliceAt(info.param, kSequences, kSequencesPerSlice);
                           return "Sequences" + std::to_string(slice.first) + "To" + std::to_string(slice.end - 1);
                         });

// The same on a 16-bit screen, its colours made by MakeScreenColor and its
// pictures compared at the levels it holds, 60 sequences of another seed in
// slices. COMPARE_SIXTEEN_BIT=1 runs the longer run of COMPARE_SEQUENCES and
// COMPARE_SEED (from COMPARE_FIRST, or just COMPARE_ONLY, as above) in the
// first slice.
constexpr int kSixteenBitSequences = 60;

class RandomCallsSixteenBitSliceTest : public RandomCallsCompareTest, public ::testing::WithParamInterface<int> {};

TEST_P(RandomCallsSixteenBitSliceTest, TheRenderersAgreeOnRandomCallSequencesOnASixteenBitScreen) {
  const ScreenDepth depth(16);
  const char* countText = std::getenv("COMPARE_SEQUENCES");
  const char* seedText = std::getenv("COMPARE_SEED");
  if (countText != nullptr && std::getenv("COMPARE_SIXTEEN_BIT") != nullptr) {
    if (GetParam() != 0) return;
    const std::uint64_t seed = seedText != nullptr ? std::strtoull(seedText, nullptr, 10) : 2;
    const char* firstText = std::getenv("COMPARE_FIRST");
    const int first = firstText != nullptr ? std::atoi(firstText) : 0;
    std::printf("%s sequences from seed %llu on a 16-bit screen, from sequence %d\n", countText,
                static_cast<unsigned long long>(seed), first);
    EXPECT_EQ(Run(seed, std::atoi(countText), first, OnlySequences()), 0);
    return;
  }
  const Slice slice = SliceAt(GetParam(), kSixteenBitSequences, kSequencesPerSlice);
  EXPECT_EQ(Run(2, static_cast<int>(slice.end - slice.first), static_cast<int>(slice.first)), 0);
}

INSTANTIATE_TEST_SUITE_P(Slices, RandomCallsSixteenBitSliceTest,
                         ::testing::Range(0, SliceCount(kSixteenBitSequences, kSequencesPerSlice)),
                         [](const ::testing::TestParamInfo<int>& info) {
                           const Slice slice = SliceAt(info.param, kSixteenBitSequences, kSequencesPerSlice);
                           return "Sequences" + std::to_string(slice.first) + "To" + std::to_string(slice.end - 1);
                         });

}  // namespace
}  // namespace comparetest
