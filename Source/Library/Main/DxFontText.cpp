// Text layout over a font handle's glyph cache, and the wide-text entry
// points that draw and measure with it. One walk serves both measuring and
// drawing: the pen moves the same way in both, so a measured width is the
// width that a draw covers. Every glyph a text needs enters the cache before
// the walk, in one batch of the GDI back end and one upload of the changed
// rectangle, so that a text costs one upload however many glyphs it adds.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "DxBaseFunc.h"
#include "DxFont.h"
#include "DxFontBlendGraph.h"
#include "DxGraphics.h"
#include "DxGraphicsSystem.h"
#include "DxLog.h"
#include "DxMask.h"
#include "DxMemImg.h"
#include "DxMemory.h"
#include "Windows/DxFontWin.h"
#include "Windows/DxWindow.h"

namespace GameLib {

namespace {

constexpr int kFixedUnits = 1024;

// Texts of up to 1024 units are laid out in these, so that the common case
// allocates nothing; each call fills them afresh.
std::uint32_t g_codes[kFixedUnits];
std::uint32_t g_selectors[kFixedUnits];
std::uint32_t g_missCodes[kFixedUnits];
std::uint32_t g_missSelectors[kFixedUnits];
FontCodeTableEntry* g_marked[kFixedUnits];

bool IsVariationSelector(std::uint32_t code) { return code >= 0xE0100 && code <= 0xE01EF; }

int UnitsBeforeZero(const char16_t* text) {
  int n = 0;
  while (text[n] != 0) ++n;
  return n;
}

bool HasDevice() { return GraphicsSystemFlags.deviceInUse != 0; }

FontGlyph* FindImageGlyph(FontHandleData* font, std::uint32_t code, std::uint32_t selector) {
  for (int i = 0; i < font->imageGlyphCount; ++i) {
    FontGlyph& g = font->imageGlyphs[i];
    if (g.code == code && g.variationSelector == selector) return &g;
  }
  return nullptr;
}

// The tint of a drawing pass, sent on only when it changes.
void SetTint(std::uint32_t rgb) {
  if ((GraphicsDrawState.tint & 0xFFFFFF) == (rgb & 0xFFFFFF)) return;
  SetDrawTintRGB(static_cast<int>((rgb >> 16) & 0xFF), static_cast<int>((rgb >> 8) & 0xFF),
                 static_cast<int>(rgb & 0xFF));
}

struct Color3 {
  int r, g, b;
  std::uint32_t pixel;  // as written into an image
  std::uint32_t Rgb() const {
    return static_cast<std::uint32_t>(r) << 16 | static_cast<std::uint32_t>(g) << 8 | static_cast<std::uint32_t>(b);
  }
};

// What one walk needs besides the pen.
struct Layout {
  FontHandleData* font;
  bool draw, vertical, integer, scaled, rotated;
  bool soft;       // cache glyphs go one by one to the software draw target
  bool softQuads;  // graphs go onto the software draw target as a device maps them
  int bx, by;
  float bxf, byf;
  double sx, sy, along;
  float sine, cosine, cx, cy;
  float shift;
  Color3 text, edge;
};

// Screen corners of a glyph-sized box given in text units. Its offset from
// the layout's centre is stretched by s1 along and s2 across, rotated by
// the layout's angle, then added to the base point (x0, y0); in the order of
// a rectangle list (upper row left to right, then the lower row).
void TurnedBox(const Layout& l, double left, double top, double width, double height, double x0, double y0, double s1,
               double s2, GraphVertex corners[4]) {
  const double a = (left - l.cx) * s1;
  const double b = (top - l.cy) * s2;
  const double c = (left + width - l.cx) * s1;
  const double d = (top + height - l.cy) * s2;
  auto px = [&](double p, double q) { return static_cast<float>(x0 + p * l.cosine - q * l.sine); };
  auto py = [&](double p, double q) { return static_cast<float>(y0 + p * l.sine + q * l.cosine); };
  corners[0] = {px(a, b), py(a, b), 0, 0};
  corners[1] = {px(c, b), py(c, b), 0, 0};
  corners[2] = {px(a, d), py(a, d), 0, 0};
  corners[3] = {px(c, d), py(c, d), 0, 0};
}

// Draws a whole graph on the quad `k` (in a rectangle list's order); on the
// software target of a glyph-by-glyph pass as a device maps it, pixel by
// pixel, which the software quad drawer does not at every scale.
void DrawGraphOnBox(const Layout& l, int graph, const GraphVertex k[4]) {
  if (l.softQuads && Font_DrawSoftImageQuad(graph, k) == 0) return;
  DrawGraphOnQuadF(k[0].x, k[0].y, k[1].x, k[1].y, k[3].x, k[3].y, k[2].x, k[2].y, graph, 1);
}

// Draws a whole graph on a turned box (see TurnedBox).
void DrawGraphOnTurnedBox(const Layout& l, int graph, double left, double top, double width, double height, double x0,
                          double y0, double s1, double s2) {
  GraphVertex k[4];
  TurnedBox(l, left, top, width, height, x0, y0, s1, s2, k);
  DrawGraphOnBox(l, graph, k);
}

// Draws a cache glyph on the quad `vertices`, its cell box with the body's
// texture coordinates in `texels`: on a device the edge image (the right
// half of the cache texture) under the edge tint and then the body under
// the text tint; on the software target both at once, their colours in the
// pixels.
void DrawCachePasses(const Layout& l, const FontGlyph& g, const GlyphTexels& texels, GraphVertex vertices[4]) {
  const FontHandleData* font = l.font;
  if (l.soft) {
    SetTint(0xFFFFFF);
    Font_DrawSoftGlyphQuad(font, g, vertices, l.text.pixel, l.edge.pixel);
    return;
  }
  if (FontType_HasEdge(font->type)) {
    GraphVertex edge[4];
    for (int k = 0; k < 4; ++k) edge[k] = {vertices[k].x, vertices[k].y, vertices[k].u + 0.5f, vertices[k].v};
    SetTint(l.edge.Rgb());
    DrawGraphRectList(GraphRectList{1, edge, texels.graph, 1});
  }
  SetTint(l.text.Rgb());
  DrawGraphRectList(GraphRectList{1, vertices, texels.graph, 1});
}

// A cache glyph on a quad of its texels, rotated or upright; the vertical
// form is the quarter turn without rotation otherwise.
void DrawCacheQuad(const Layout& l, const FontGlyph& g, const GlyphTexels& texels, double left, double top, double x0,
                   double y0, double s1, double s2) {
  const double w = g.width + 2;
  const double h = g.height + 2;
  if (texels.own) {
    // The glyph's own graphs are the cell with its border, drawn whole (the
    // software renderer draws no rectangle lists).
    if (FontType_HasEdge(l.font->type)) {
      SetTint(l.edge.Rgb());
      DrawGraphOnTurnedBox(l, texels.edgeGraph, left - 1, top - 1, w, h, x0, y0, s1, s2);
    }
    SetTint(l.text.Rgb());
    DrawGraphOnTurnedBox(l, texels.graph, left - 1, top - 1, w, h, x0, y0, s1, s2);
    return;
  }
  GraphVertex vertices[4];
  TurnedBox(l, left - 1, top - 1, w, h, x0, y0, s1, s2, vertices);
  const float u0 = static_cast<float>(texels.s - 1) * texels.widthInv;
  const float u1 = static_cast<float>(texels.s + g.width + 1) * texels.widthInv;
  const float v0 = static_cast<float>(texels.t - 1) * texels.heightInv;
  const float v1 = static_cast<float>(texels.t + g.height + 1) * texels.heightInv;
  vertices[0].u = vertices[2].u = u0;
  vertices[1].u = vertices[3].u = u1;
  vertices[0].v = vertices[1].v = v0;
  vertices[2].v = vertices[3].v = v1;
  DrawCachePasses(l, g, texels, vertices);
}

// Draws one glyph with the graph calls at pen (p, q): p along the line, q
// the line offset; a cache glyph from `texels`, or in the software quad
// pass to the software target on the quad a device would draw it on.
void DrawGlyphOnDevice(const Layout& l, const FontGlyph& g, const GlyphTexels& texels, double p, double q) {
  const FontHandleData* font = l.font;
  const TextBlendGraphOff blendGraphOff;

  const bool image = g.imageGlyph != 0;
  const bool edge = !image && FontType_HasEdge(font->type);
  const int srcX = texels.s;
  const int srcY = texels.t;
  const double ox = g.drawX;
  const double oy = g.drawY;

  if (l.rotated || l.vertical) {
    // Vertical text without rotation is the quarter turn about a base point
    // moved right by one line height, so that the first column stands below
    // and left of the text position.
    double x0 = l.integer ? l.bx : l.bxf;
    double y0 = l.integer ? l.by : l.byf;
    // The device's quad and rectangle-list draws move their corners by the
    // half-pixel shift themselves. Rotated text at a float position is
    // placed on the device's own pixel centres: the shift is taken back
    // out there.
    if (!l.integer && l.rotated) {
      x0 -= l.shift;
      y0 -= l.shift;
    }
    if (l.vertical && !l.rotated) x0 += font->base.height * l.sx;
    const double s1 = l.vertical ? l.sy : l.sx;
    const double s2 = l.vertical ? l.sx : l.sy;
    const double left = p / s1 + ox;
    const double top = q / s2 + oy;
    if (image) {
      SetTint(l.text.Rgb());
      DrawGraphOnTurnedBox(l, g.cellIndex, left, top, g.width, g.height, x0, y0, s1, s2);
    } else {
      DrawCacheQuad(l, g, texels, left, top, x0, y0, s1, s2);
    }
  } else if (!l.scaled && l.integer) {
    // The pen's place in 64 bits, held to the int range: text placed near
    // its end would wrap round to the other side of the screen.
    const int x = SaturateToInt32(std::int64_t{l.bx} + g.drawX + SaturateDoubleToInt(p));
    const int y = SaturateToInt32(std::int64_t{l.by} + g.drawY + SaturateDoubleToInt(q));
    if (image) {
      SetTint(l.text.Rgb());
      DrawGraphAt(x, y, g.cellIndex, 1);
    } else {
      if (edge) {
        SetTint(l.edge.Rgb());
        DrawGraphRect(x, y, srcX, srcY, g.width, g.height, texels.edgeGraph, 1);
      }
      SetTint(l.text.Rgb());
      DrawGraphRect(x, y, srcX, srcY, g.width, g.height, texels.graph, 1);
    }
  } else if (!l.scaled) {
    const float x = static_cast<float>(l.bxf + p + ox);
    const float y = static_cast<float>(l.byf + q + oy);
    if (image) {
      SetTint(l.text.Rgb());
      DrawGraphAtF(x, y, g.cellIndex, 1);
    } else {
      if (edge) {
        SetTint(l.edge.Rgb());
        DrawGraphRectF(x - 1, y - 1, srcX - 1, srcY - 1, g.width + 2, g.height + 2, texels.edgeGraph, 1);
      }
      SetTint(l.text.Rgb());
      DrawGraphRectF(x - 1, y - 1, srcX - 1, srcY - 1, g.width + 2, g.height + 2, texels.graph, 1);
    }
  } else {
    const double bx = l.integer ? l.bx : l.bxf;
    const double by = l.integer ? l.by : l.byf;
    if (image) {
      double x1 = bx + p + ox * l.sx;
      double y1 = by + q + oy * l.sy;
      double x2 = x1 + g.width * l.sx;
      double y2 = y1 + g.height * l.sy;
      SetTint(l.text.Rgb());
      const float fx1 = static_cast<float>(x1), fy1 = static_cast<float>(y1);
      const float fx2 = static_cast<float>(x2), fy2 = static_cast<float>(y2);
      const GraphVertex corners[4] = {{fx1, fy1, 0, 0}, {fx2, fy1, 0, 0}, {fx1, fy2, 0, 0}, {fx2, fy2, 0, 0}};
      if (l.softQuads && Font_DrawSoftImageQuad(g.cellIndex, corners) == 0) return;
      if (Graphics_IsDeviceDrawing() == 0) {
        // The software renderer stretches onto whole pixels: each edge goes
        // to the first pixel whose centre it reaches, the pixels a device
        // covers with the same rectangle.
        for (double* v : {&x1, &y1, &x2, &y2}) *v = std::ceil(*v - 0.5);
      }
      SetTint(l.text.Rgb());
      DrawGraphStretchedF(static_cast<float>(x1), static_cast<float>(y1), static_cast<float>(x2),
                          static_cast<float>(y2), g.cellIndex, 1);
    } else {
      const double x1 = bx + p + (ox - 1) * l.sx;
      const double y1 = by + q + (oy - 1) * l.sy;
      const float left = static_cast<float>(x1), top = static_cast<float>(y1);
      const float x2 = static_cast<float>(x1 + (g.width + 2) * l.sx);
      const float y2 = static_cast<float>(y1 + (g.height + 2) * l.sy);
      if (l.soft) {
        GraphVertex box[4] = {{left, top, 0, 0}, {x2, top, 0, 0}, {left, y2, 0, 0}, {x2, y2, 0, 0}};
        DrawCachePasses(l, g, texels, box);
      } else {
        // A glyph's own graph goes on a quad: the software renderer stretches
        // a rectangle onto whole pixels, where a quad shows the texel under
        // each pixel centre, as a device's stretch does at any scale.
        auto pass = [&](int graph) {
          if (!texels.own)
            return DrawGraphRectStretchedF(left, top, x2, y2, srcX - 1, srcY - 1, g.width + 2, g.height + 2, graph, 1);
          const GraphVertex box[4] = {{left, top, 0, 0}, {x2, top, 0, 0}, {left, y2, 0, 0}, {x2, y2, 0, 0}};
          DrawGraphOnBox(l, graph, box);
          return 0;
        };
        if (edge) {
          SetTint(l.edge.Rgb());
          pass(texels.edgeGraph);
        }
        SetTint(l.text.Rgb());
        pass(texels.graph);
      }
    }
  }
}

// The three channels of a colour argument, tinted by the draw state.
Color3 TakeColor(std::uint32_t color) {
  Color3 c{};
  Font_TintedChannels(color, &c.r, &c.g, &c.b);
  c.pixel = Font_TextPixel(color);
  return c;
}

}  // namespace

TextDrawingMark::TextDrawingMark() : was_(GraphicsDrawState.textDrawing) {
  GraphicsDrawState.textDrawing = 1;
  GraphicsDrawState.dirty = 1;
}

TextDrawingMark::~TextDrawingMark() {
  GraphicsDrawState.textDrawing = was_;
  GraphicsDrawState.dirty = 1;
}

int UploadGlyphCacheChanges(FontHandleData* font) {
  if (font->dirty == 0) return 0;
  font->dirty = 0;
  const standin::RECT rect{font->dirtyLeft, font->dirtyTop, font->dirtyRight, font->dirtyBottom};
  if (font->cacheIsTexture == 0 || font->cacheGraph < 0) return 0;
  Graphics_TransferBaseImageRect(&font->cacheImage, nullptr, rect, rect.left, rect.top, font->cacheGraph, 0);
  if (FontType_HasEdge(font->type)) {
    const int half = font->cacheImage.Width / 2;
    const standin::RECT shifted{rect.left + half, rect.top, rect.right + half, rect.bottom};
    Graphics_TransferBaseImageRect(&font->cacheImage, nullptr, shifted, shifted.left, shifted.top, font->cacheGraph, 0);
  }
  return 0;
}

FontGlyph* AddGlyphsToCache(int count, const std::uint32_t* codes, const std::uint32_t* selectors, FontHandleData* font,
                            int markDirty) {
  if (font->cacheIsTexture != 0 && !HasDevice()) return nullptr;
  if (font->cellCount <= 0) return nullptr;
  // A system font fetches its glyphs from the GDI back end inside one batch;
  // a font-data font reads them from its own records.
  const bool system = font->fromFontData == 0;
  if (system && FontGdi_BeginGlyphs(font) < 0) return nullptr;
  FontGlyph* result = nullptr;
  for (int i = 0; i < count; ++i) {
    FontGlyph* cell = &font->glyphs[font->nextCell];
    const int got = system ? FontGdi_GetGlyph(font, cell, codes[i], selectors[i], markDirty)
                           : FontData_GetGlyph(font, cell, codes[i], selectors[i], markDirty);
    if (got < 0) {
      result = nullptr;
      continue;
    }
    if (++font->nextCell >= font->cellCount) font->nextCell = 0;
    result = cell;
  }
  UploadGlyphCacheChanges(font);
  if (system && FontGdi_EndGlyphs(font) < 0) result = nullptr;
  return result;
}

FontGlyph* FindGlyph(FontHandleData* font, std::uint32_t code, std::uint32_t selector, int searchImages,
                     int logFailure) {
  if (searchImages != 0) {
    if (FontGlyph* g = FindImageGlyph(font, code, selector); g != nullptr) return g;
  }
  if (FontGlyph* g = FindCachedGlyph(font, code, selector); g != nullptr) return g;
  if (FontGlyph* g = AddGlyphsToCache(1, &code, &selector, font, 1); g != nullptr) return g;
  if (logFailure != 0) AddLogTextUTF16(u"テキストキャッシュの追加に失敗しました\n");
  return nullptr;
}

int PrepareTextGlyphs(FontHandleData* font, const char16_t* text, int length, std::uint32_t* codes,
                      std::uint32_t* selectors, int* count) {
  if (length < 0) length = UnitsBeforeZero(text);
  if (codes == nullptr) codes = g_codes;
  if (selectors == nullptr) selectors = g_selectors;
  std::uint32_t* missCodes = g_missCodes;
  std::uint32_t* missSelectors = g_missSelectors;
  FontCodeTableEntry** marked = g_marked;
  void* block = nullptr;
  if (length > kFixedUnits) {
    block = DXALLOC(static_cast<std::size_t>(length) * (2 * sizeof(std::uint32_t) + sizeof(FontCodeTableEntry*)));
    if (block == nullptr) return -1;
    missCodes = static_cast<std::uint32_t*>(block);
    missSelectors = missCodes + length;
    marked = reinterpret_cast<FontCodeTableEntry**>(missSelectors + length);
  }
  int n = 0;
  int misses = 0;
  int markCount = 0;
  int used = 0;
  while (used < length) {
    int bytes = 0;
    const std::uint32_t code = ReadUtf16CodePoint(text + used, 1200, &bytes);
    used += bytes / 2;
    if (used > length) break;
    std::uint32_t selector = 0;
    if (used < length) {
      const std::uint32_t next = ReadUtf16CodePoint(text + used, 1200, &bytes);
      if (IsVariationSelector(next)) {
        if (used + bytes / 2 > length) {
          codes[n] = code;
          selectors[n++] = 0;
          break;
        }
        used += bytes / 2;
        selector = next;
      }
    }
    codes[n] = code;
    selectors[n++] = selector;

    if (FindImageGlyph(font, code, selector) != nullptr || misses >= font->cellCount) continue;
    if (code > 0xFFFF || selector != 0) {
      bool known = FindCachedGlyph(font, code, selector) != nullptr;
      for (int i = 0; i < misses && !known; ++i) known = missCodes[i] == code && missSelectors[i] == selector;
      if (known) continue;
    } else {
      FontCodeTableEntry& entry = font->codeTable[code];
      if (entry.present != 0) continue;
      // Marked at once so that a repeat is collected only once; the marks
      // go again before the batch registers the glyphs for real.
      entry.present = 1;
      marked[markCount++] = &entry;
    }
    missCodes[misses] = code;
    missSelectors[misses++] = selector;
  }
  for (int i = 0; i < markCount; ++i) marked[i]->present = 0;
  if (misses > 0) AddGlyphsToCache(misses, missCodes, missSelectors, font, 1);
  DXFREE(block);
  if (count != nullptr) *count = n;
  return 0;
}

int ProcessTextGlyphs(int pass, int x, int y, float xf, float yf, int integerPositions, int scaleOn, double scaleX,
                      double scaleY, int rotateOn, float centreX, float centreY, double angle, const char16_t* text,
                      std::uint32_t color, MEMIMG* dest, const standin::RECT* clip, FontHandleData* font,
                      std::uint32_t edgeColor, int length, int vertical, int* sizeOut) {
  if (font->cacheIsTexture != 0 && !HasDevice()) return -1;
  const TextDrawingMark mark;
  const bool inkBox = pass == kTextPassMeasureInk;
  if (sizeOut != nullptr) std::fill(sizeOut, sizeOut + (inkBox ? 6 : 2), 0);
  standin::RECT ink{0, 0, 0, 0};

  Layout l{};
  l.font = font;
  l.draw = pass == kTextPassDraw || pass == kTextPassCacheGlyphs || pass == kTextPassImageGlyphs ||
           pass == kTextPassSoftQuads || pass == kTextPassGlyphGraphs;
  l.soft = pass == kTextPassSoftQuads && font->cacheIsTexture == 0;
  const bool cacheGlyphs = pass != kTextPassImageGlyphs;
  const bool imageGlyphs = pass != kTextPassCacheGlyphs;
  const bool glyphGraphs = pass == kTextPassGlyphGraphs && dest == nullptr;
  l.softQuads = (l.soft || glyphGraphs) && Graphics_IsDeviceDrawing() == 0;
  l.vertical = vertical == 1;
  // Image glyphs are graphs, which the graph calls scale and turn on every
  // renderer; so are the glyphs of the glyph-graph pass, and the software
  // quad pass scales and turns a CPU-side cache's glyphs one by one.
  if ((dest != nullptr || font->cacheIsTexture == 0) && pass != kTextPassImageGlyphs && !glyphGraphs &&
      pass != kTextPassSoftQuads) {
    if (scaleOn != 0 || rotateOn != 0) return -1;
    integerPositions = 1;
    scaleX = scaleY = 1.0;
  } else if (scaleOn == 0) {
    scaleX = scaleY = 1.0;
  }
  l.integer = integerPositions != 0;
  l.scaled = scaleOn != 0;
  l.rotated = rotateOn != 0;
  l.sx = scaleX;
  l.sy = scaleY;
  if (l.rotated) {
    const double turned = l.vertical ? angle + 1.5707963267948966 : angle;
    l.sine = std::sin(static_cast<float>(turned));
    l.cosine = std::cos(static_cast<float>(turned));
    l.cx = centreX;
    l.cy = centreY;
    // Turned text is the plain draw of the same text at the same point
    // turned about that point. Vertical text stands as the plain vertical
    // draw lays it out: the first column's top edge (the glyphs' tops face
    // right) one font height right of the point.
    if (l.vertical) l.cy += static_cast<float>(font->base.height);
  } else {
    l.sine = 0.0f;
    l.cosine = 1.0f;
    l.cx = l.cy = 0.0f;
  }
  if (l.vertical && !l.rotated) {
    l.sine = 1.0f;
    l.cosine = 0.0f;
  }

  // Half the height adjustment lifts the text (moves it left when vertical).
  l.bx = x;
  l.by = y;
  l.bxf = xf;
  l.byf = yf;
  if (font->base.heightAdjust != 0 && l.rotated) {
    // The lift turns with the text: it moves the text within its own
    // frame (across the line, against the line's growth), so it goes into
    // the centre, in unscaled text units of the across axis.
    double d = (font->base.heightAdjust >> 1) * scaleY;
    if (l.integer) d = std::trunc(d);
    l.cy += static_cast<float>(l.vertical ? -d / scaleX : d / scaleY);
  } else if (font->base.heightAdjust != 0) {
    // Held to the int range: a start near its end is lifted past it.
    const double d = (font->base.heightAdjust >> 1) * scaleY;
    if (l.vertical) {
      l.bx = SaturateToInt32(std::int64_t{l.bx} - SaturateDoubleToInt(d));
      l.bxf -= static_cast<float>(d);
    } else {
      l.by = SaturateToInt32(std::int64_t{l.by} - SaturateDoubleToInt(d));
      l.byf -= static_cast<float>(d);
    }
  }
  l.along = l.vertical ? l.sy : l.sx;
  l.text = TakeColor(color);
  l.edge = TakeColor(edgeColor);

  if (text == nullptr || text[0] == 0) return 0;
  if (length < 0) length = UnitsBeforeZero(text);
  if (length == 0) return 0;

  std::uint32_t* codes = g_codes;
  std::uint32_t* selectors = g_selectors;
  void* block = nullptr;
  if (length > kFixedUnits) {
    block = DXALLOC(static_cast<std::size_t>(length) * 8);
    if (block == nullptr) return -1;
    codes = static_cast<std::uint32_t*>(block);
    selectors = codes + length;
  }
  const int lineHeight = font->base.height - font->base.heightAdjust;
  const double lineAdvance = (font->lineSpacingSet != 0 ? font->lineSpacing : lineHeight) * (l.vertical ? l.sx : l.sy);
  int n = 0;
  if (PrepareTextGlyphs(font, text, length, codes, selectors, &n) < 0) {
    DXFREE(block);
    return -1;
  }

  const std::uint32_t savedTint = GraphicsDrawState.tint & 0xFFFFFF;
  const bool onDevice = l.draw && font->cacheIsTexture != 0;
  if (l.draw) {
    l.shift = onDevice && GraphicsSystemFlags.halfPixelShift != 0 ? -0.5f : 0.0f;
    if (!FontType_HasEdge(font->type)) SetTint(l.text.Rgb());
  }

  const bool kerning = font->base.kerningPairCount > 0;
  double p = 0.0;
  double q = 0.0;
  double widest = 0.0;
  for (int i = 0; i < n; ++i) {
    const std::uint32_t code = codes[i];
    if (code == 10) {
      p = 0.0;
      q += lineAdvance;
      continue;
    }
    const FontGlyph* g = FindGlyph(font, code, selectors[i], 1, 0);
    if (inkBox && g != nullptr && g->imageGlyph == 0 && code != 32 && code != DefaultFontState.skipChar &&
        g->width != 0 && g->height != 0) {
      const std::int64_t along = SaturateDoubleToInt(p), across = SaturateDoubleToInt(q);
      const standin::RECT r =
          Font_SoftGlyphRect(font, *g, SaturateToInt32(l.vertical ? l.bx - across : l.bx + along),
                             SaturateToInt32(l.vertical ? l.by + along : l.by + across), l.vertical ? 1 : 0);
      if (ink.left >= ink.right) {
        ink = r;
      } else {
        ink = {std::min(ink.left, r.left), std::min(ink.top, r.top), std::max(ink.right, r.right),
               std::max(ink.bottom, r.bottom)};
      }
    }
    if (l.draw && g != nullptr && code != 32 && code != DefaultFontState.skipChar &&
        (g->width != 0 || g->height != 0)) {
      // Image glyphs are graphs on either path; cache glyphs of a CPU-side
      // cache are written into the destination image, when there is one.
      if (g->imageGlyph != 0) {
        if (imageGlyphs) DrawGlyphOnDevice(l, *g, GlyphTexels{}, p, q);
      } else if (onDevice) {
        if (cacheGlyphs) {
          const int cs = font->base.cellSize;
          const GlyphTexels texels{font->cacheGraph,    font->edgeGraph,       g->cellColumn * cs + 1,
                                   g->cellRow * cs + 1, font->textureWidthInv, font->textureHeightInv};
          DrawGlyphOnDevice(l, *g, texels, p, q);
        }
      } else if (l.soft) {
        DrawGlyphOnDevice(l, *g, GlyphTexels{}, p, q);
      } else if (glyphGraphs) {
        GlyphTexels texels;
        if (Font_MakeGlyphGraph(font, *g, &texels) >= 0) {
          DrawGlyphOnDevice(l, *g, texels, p, q);
          Font_DeleteGlyphGraph(&texels);
        }
      } else if (dest != nullptr && clip != nullptr && cacheGlyphs) {
        const int along = SaturateDoubleToInt(p);
        const int across = SaturateDoubleToInt(q);
        const std::int64_t bx = l.bx, by = l.by;
        WriteSoftGlyph(dest, *clip, font, *g, SaturateToInt32(l.vertical ? bx - across : bx + along),
                       SaturateToInt32(l.vertical ? by + along : by + across), l.vertical ? 1 : 0, l.text.pixel,
                       l.edge.pixel);
      }
    }
    p += (static_cast<double>(g != nullptr ? g->advance : 0) + font->spacing) * l.along;
    if (kerning && i + 1 < n) {
      const std::uint32_t next = codes[i + 1];
      if (g != nullptr) {
        for (std::uint32_t k = 0; k < g->kerningPairCount; ++k) {
          if (g->kerningPairs[k].second == next) {
            p += g->kerningPairs[k].amount * l.along;
            break;
          }
        }
      } else if (font->kerningPairs != nullptr) {
        const FontKerningPair* pairs = font->kerningPairs;
        const std::uint32_t total = font->base.kerningPairCount;
        std::uint32_t k = 0;
        while (k < total && pairs[k].first != code) ++k;
        for (; k < total && pairs[k].first == code; ++k) {
          if (pairs[k].second == next) {
            p += pairs[k].amount * l.along;
            break;
          }
        }
      }
    }
    widest = std::max(widest, p);
  }
  if (l.draw) SetTint(savedTint);
  DXFREE(block);

  const double blockHeight = lineHeight * (l.vertical ? l.sx : l.sy) + q;
  if (sizeOut != nullptr) {
    sizeOut[0] = SaturateDoubleToInt(l.vertical ? blockHeight : widest);
    sizeOut[1] = SaturateDoubleToInt(l.vertical ? widest : blockHeight);
    if (inkBox) sizeOut[2] = ink.left, sizeOut[3] = ink.top, sizeOut[4] = ink.right, sizeOut[5] = ink.bottom;
  }
  return SaturateDoubleToInt(widest);
}

// ---- Wide-text entry points -----------------------------------------------------------------------

namespace {

// The rectangle that the mask and the subtract emulation treat for one draw:
// the whole block of lines (or columns) the text covers, measured first, so
// that no later line escapes them.
standin::RECT CoveredRect(FontHandleData* font, int x, int y, double scaleX, double scaleY, const char16_t* text,
                          int length, int vertical, bool scaled) {
  int size[2] = {0, 0};
  ProcessTextGlyphs(0, x, y, static_cast<float>(x), static_cast<float>(y), 1, 0, 1.0, 1.0, 0, 0, 0, 0, text, 0, nullptr,
                    nullptr, font, 0, length, vertical, size);
  // The offset of the last line from the first at scale y; columns of
  // vertical text step left by the line height at scale x.
  const int lineHeight = font->base.height - font->base.heightAdjust;
  // A height adjustment past the height makes the line height negative.
  const std::int64_t block = vertical == 1 ? size[0] : size[1];
  const int extra = SaturateDoubleToInt(static_cast<double>(std::max<std::int64_t>(0, block - lineHeight)) *
                                        (vertical == 1 ? scaleX : scaleY));
  const standin::RECT& region = GraphicsDrawState.drawRegion;
  const int a = scaled ? 0 : font->base.heightAdjust >> 1;
  const int h = SaturateDoubleToInt(font->base.height * scaleY);
  // Text placed near the ends of the int range has edges past them.
  const std::int64_t x64 = x, y64 = y;
  if (vertical != 1) return {x, SaturateToInt32(y64 - a), region.right, SaturateToInt32(y64 + h + 3 + extra)};
  return {SaturateToInt32(x64 + a - extra), y, SaturateToInt32(x64 + 2 * a + h + 3), region.bottom};
}

bool DrawingSuppressed() { return GraphicsDrawState.drawRegionEmpty != 0; }

FontHandleData* FontForDrawing(int handle) {
  if (WindowState.active == 0 && WindowState.inActivation == 0) WaitUntilActive();
  FontHandleData* font = GetFontHandleData(handle);
  if (font == nullptr) AddLogTextUTF16(u"フォントハンドル値が異常です\n");
  return font;
}

template <class Draw>
int RunTextDraw(FontHandleData* font, standin::RECT rect, bool clampRect, Draw draw) {
  Graphics_Begin2DDraw();
  const bool emulate =
      GraphicsDrawState.blendMode == MEMIMG_BLEND_SUB && GraphicsSystemFlags.addBlendOnly != 0 && font->cacheIsTexture;
  const bool mask = MaskScreenState.enabled != 0;
  if (!emulate && !mask) return draw();
  if (clampRect) {
    const standin::RECT& r = GraphicsDrawState.drawRegion;
    rect.left = std::clamp(rect.left, r.left, r.right);
    rect.right = std::clamp(rect.right, r.left, r.right);
    rect.top = std::clamp(rect.top, r.top, r.bottom);
    rect.bottom = std::clamp(rect.bottom, r.top, r.bottom);
  }
  if (mask) Mask_BeginPrimitive(rect);
  int result;
  if (emulate) {
    Graphics_BeginSubtractBlendPass(rect);
    result = draw();
    Graphics_EndSubtractBlendPass(rect);
  } else {
    result = draw();
  }
  if (mask) Mask_EndPrimitive(rect);
  return result;
}

}  // namespace

namespace {

// The drawing pass of a text drawn glyph by glyph with the graph calls.
int GlyphByGlyphPass(const FontHandleData* font) {
  return font->cacheIsTexture != 0 ? kTextPassDraw : kTextPassGlyphGraphs;
}

}  // namespace

int DrawTextOnDevice(int x, int y, const char16_t* text, int length, std::uint32_t color, FontHandleData* font,
                     std::uint32_t edgeColor, int vertical) {
  if (font->cacheIsTexture != 0) CreateGlyphCacheTexture(font);
  const standin::RECT& region = GraphicsDrawState.drawRegion;
  ProcessTextGlyphs(GlyphByGlyphPass(font), x, y, static_cast<float>(x), static_cast<float>(y), 1, 0, 1.0, 1.0, 0, 0, 0,
                    0, text, color, nullptr, &region, font, edgeColor, length, vertical, nullptr);
  return 0;
}

int DrawTextScaledOnDevice(int x, int y, float xf, float yf, int integerPositions, double scaleX, double scaleY,
                           const char16_t* text, int length, std::uint32_t color, FontHandleData* font,
                           std::uint32_t edgeColor, int vertical) {
  if (font->cacheIsTexture != 0) CreateGlyphCacheTexture(font);
  const standin::RECT& region = GraphicsDrawState.drawRegion;
  ProcessTextGlyphs(GlyphByGlyphPass(font), x, y, xf, yf, integerPositions, 1, scaleX, scaleY, 0, 0, 0, 0, text, color,
                    nullptr, &region, font, edgeColor, length, vertical, nullptr);
  return 0;
}

int DrawTextRotatedOnDevice(int x, int y, double scaleX, double scaleY, double centreX, double centreY, double angle,
                            const char16_t* text, int length, std::uint32_t color, FontHandleData* font,
                            std::uint32_t edgeColor, int vertical) {
  if (font->cacheIsTexture != 0) CreateGlyphCacheTexture(font);
  const standin::RECT& region = GraphicsDrawState.drawRegion;
  ProcessTextGlyphs(GlyphByGlyphPass(font), x, y, static_cast<float>(x), static_cast<float>(y), 1, 1, scaleX, scaleY, 1,
                    static_cast<float>(centreX), static_cast<float>(centreY), angle, text, color, nullptr, &region,
                    font, edgeColor, length, vertical, nullptr);
  return 0;
}

int DrawTextWithFontCore(int x, int y, const char16_t* text, int length, std::uint32_t color, int handle,
                         std::uint32_t edgeColor, int vertical) {
  if (text == nullptr || text[0] == 0 || length == 0 || DrawingSuppressed()) return 0;
  FontHandleData* font = FontForDrawing(handle);
  if (font == nullptr) return -1;
  auto draw = [&] {
    return font->cacheIsTexture != 0 ? DrawTextOnDevice(x, y, text, length, color, font, edgeColor, vertical)
                                     : DrawTextOnSoftScreen(x, y, text, length, color, font, edgeColor, vertical);
  };
  const bool emulate =
      GraphicsDrawState.blendMode == MEMIMG_BLEND_SUB && GraphicsSystemFlags.addBlendOnly != 0 && font->cacheIsTexture;
  if (!emulate && MaskScreenState.enabled == 0) {
    Graphics_Begin2DDraw();
    return draw();
  }
  const standin::RECT rect = CoveredRect(font, x, y, 1.0, 1.0, text, length, vertical, false);
  const standin::RECT& region = GraphicsDrawState.drawRegion;
  if (rect.left >= region.right) return 0;
  const bool inside =
      rect.left >= region.left && rect.top >= region.top && rect.right <= region.right && rect.bottom <= region.bottom;
  return RunTextDraw(font, rect, !inside, draw);
}

int DrawTextScaledWithFontCoreImpl(int x, int y, float xf, float yf, int integerPositions, double scaleX, double scaleY,
                                   const char16_t* text, int length, std::uint32_t color, int handle,
                                   std::uint32_t edgeColor, int vertical) {
  if (text == nullptr || text[0] == 0 || length == 0 || DrawingSuppressed()) return 0;
  FontHandleData* font = FontForDrawing(handle);
  if (font == nullptr) return -1;
  auto draw = [&] {
    if (font->cacheIsTexture == 0)
      return DrawTextScaledOnSoftScreen(x, y, xf, yf, integerPositions, scaleX, scaleY, text, length, color, font,
                                        edgeColor, vertical);
    return DrawTextScaledOnDevice(x, y, xf, yf, integerPositions, scaleX, scaleY, text, length, color, font, edgeColor,
                                  vertical);
  };
  const standin::RECT rect = CoveredRect(font, x, y, scaleX, scaleY, text, length, vertical, true);
  const bool emulate =
      GraphicsDrawState.blendMode == MEMIMG_BLEND_SUB && GraphicsSystemFlags.addBlendOnly != 0 && font->cacheIsTexture;
  if ((emulate || MaskScreenState.enabled != 0) && x >= GraphicsDrawState.drawRegion.right) return 0;
  return RunTextDraw(font, rect, false, draw);
}

int DrawTextScaledWithFontCore(float x, float y, double scaleX, double scaleY, const char16_t* text, int length,
                               std::uint32_t color, int handle, std::uint32_t edgeColor, int vertical) {
  return DrawTextScaledWithFontCoreImpl(SaturateDoubleToInt(x), SaturateDoubleToInt(y), x, y, 0, scaleX, scaleY, text,
                                        length, color, handle, edgeColor, vertical);
}

int DrawTextScaledWithFontCoreAt(int x, int y, double scaleX, double scaleY, const char16_t* text, int length,
                                 std::uint32_t color, int handle, std::uint32_t edgeColor, int vertical) {
  return DrawTextScaledWithFontCoreImpl(x, y, static_cast<float>(x), static_cast<float>(y), 1, scaleX, scaleY, text,
                                        length, color, handle, edgeColor, vertical);
}

int DrawTextRotatedWithFontCore(int x, int y, double scaleX, double scaleY, double centreX, double centreY,
                                double angle, std::uint32_t color, int handle, std::uint32_t edgeColor, int vertical,
                                const char16_t* text, int length) {
  if (text == nullptr || text[0] == 0 || length == 0 || DrawingSuppressed()) return 0;
  FontHandleData* font = FontForDrawing(handle);
  if (font == nullptr) return -1;
  return RunTextDraw(font, GraphicsDrawState.drawRegion, false, [&] {
    if (font->cacheIsTexture == 0)
      return DrawTextRotatedOnSoftScreen(x, y, scaleX, scaleY, centreX, centreY, angle, text, length, color, font,
                                         edgeColor, vertical);
    return DrawTextRotatedOnDevice(x, y, scaleX, scaleY, centreX, centreY, angle, text, length, color, font, edgeColor,
                                   vertical);
  });
}

int MeasureTextWidthScaledCore(double scaleX, const char16_t* text, int length, int maxLength, int handle,
                               int vertical) {
  FontHandleData* font = GetFontHandleData(handle);
  if (font == nullptr || text == nullptr) return -1;
  if (length == 0) {
    length = UnitsBeforeZero(text);
    if (maxLength >= 0 && maxLength < length) length = maxLength;
  }
  const bool scaled = scaleX != 1.0;
  if (scaled && font->cacheIsTexture == 0) {
    // The CPU cache scales whole glyph images when it draws, so its text
    // is the unscaled width times the scale.
    const int width = ProcessTextGlyphs(0, 0, 0, 0.0f, 0.0f, 1, 0, 1.0, 1.0, 0, 0, 0, 0, text, 0, nullptr, nullptr,
                                        font, 0, length, vertical, nullptr);
    return width < 0 ? width : SaturateDoubleToInt(width * scaleX);
  }
  // The one scale is the one along the line: a column written down runs
  // along y, where the measuring pass takes the second scale.
  return ProcessTextGlyphs(0, 0, 0, 0.0f, 0.0f, 1, scaled ? 1 : 0, scaleX, vertical == 1 ? scaleX : 1.0, 0, 0, 0, 0,
                           text, 0, nullptr, nullptr, font, 0, length, vertical, nullptr);
}

int MeasureTextWidthCore(const char16_t* text, int length, int maxLength, int handle, int vertical) {
  return MeasureTextWidthScaledCore(1.0, text, length, maxLength, handle, vertical);
}

int MeasureTextSizeCore(const char16_t* text, int length, int handle, int vertical, int* width, int* height) {
  FontHandleData* font = GetFontHandleData(handle);
  if (font == nullptr || text == nullptr) return -1;
  int size[2] = {0, 0};
  const int result = ProcessTextGlyphs(0, 0, 0, 0.0f, 0.0f, 1, 0, 1.0, 1.0, 0, 0, 0, 0, text, 0, nullptr, nullptr, font,
                                       0, length, vertical, size);
  if (width != nullptr) *width = size[0];
  if (height != nullptr) *height = size[1];
  return result;
}

}  // namespace GameLib
