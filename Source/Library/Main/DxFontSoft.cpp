// Text on the software renderer: the glyph writers that copy cells of a
// CPU-side glyph cache into an image, and the three software draw routines.
// Upright text at scale 1 is written straight into the drawing target or
// first into a work image that is then blended onto it; image glyphs are
// graphs and not cache cells: such a text draws them afterwards with the
// graph calls. Scaled or turned text is laid out glyph by glyph by the same
// walk as on the devices, each cache glyph scaled and turned onto the quad a
// device would draw it on, so that a glyph at a pen position between pixels
// lights the pixels it lights there.
// The blend modes that see more of a glyph than a work image keeps go glyph
// by glyph with the graph calls, as the devices draw: a cache texture's
// glyph is a box of white texels, clear where there is no ink, drawn under
// the text's colour as tint, and a mode that draws clear texels (inverting,
// adding or multiplying whatever the alpha) changes the whole box, and a
// mode that inverts a texel before tinting it turns the white ink black
// whatever the text's colour.
//
// Every writer works from a table of the 256 cache byte values of the font's
// type: 0 leaves the pixel alone and any other value is replaced by its
// entry, so one loop per destination pixel size serves every type, and the
// loop holds no decision besides the source value. The table is rebuilt only
// when the font type, the colours or the destination layout change.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

#include "DxBaseFunc.h"
#include "DxBaseImage.h"
#include "DxFont.h"
#include "DxFontBlendGraph.h"
#include "DxGraphics.h"
#include "DxGraphicsSoftBlend.h"
#include "DxGraphicsSystem.h"
#include "DxMemImgBlt.h"
#include "DxMemImgTriangle.h"
#include "Windows/DxGraphicsDeviceTexel.h"

namespace GameLib {

namespace {

// An edge of a text's box: its start plus its extent, held to the int range
// (text placed near the end of the range has edges past it).
int Edge(std::int64_t start, std::int64_t extent) { return SaturateToInt32(start + extent); }

// The pixel layouts a glyph can be written in.
enum class Layout { Byte, Rgb565, Rgb565Alpha, Xrgb8888 };

// One byte per pixel, R5G6B5, R5G6B5 with an alpha byte, X8R8G8B8 (the
// fourth byte carries the alpha of antialiased text).
bool LayoutOf(const MEMIMG* image, Layout* layout) {
  const MEMIMG_SHARED* s = image->shared;
  if (s->hasPalette != 0) return false;
  switch (MemImg_BytesPerPixel(s)) {
    case 1: *layout = Layout::Byte; return true;
    case 2: *layout = Layout::Rgb565; return s->format == MEMIMG_FORMAT_RGB565;
    case 4: *layout = s->format == MEMIMG_FORMAT_RGB565 ? Layout::Rgb565Alpha : Layout::Xrgb8888; return true;
    default: return false;
  }
}

struct Fields {
  int r, g, b;
};

Fields SplitFields(std::uint32_t c, bool sixteen) {
  if (sixteen) return {static_cast<int>((c >> 11) & 31), static_cast<int>((c >> 5) & 63), static_cast<int>(c & 31)};
  return {static_cast<int>((c >> 16) & 255), static_cast<int>((c >> 8) & 255), static_cast<int>(c & 255)};
}

std::uint32_t JoinFields(Fields f, bool sixteen) {
  if (sixteen)
    return static_cast<std::uint32_t>(f.r) << 11 | static_cast<std::uint32_t>(f.g) << 5 |
           static_cast<std::uint32_t>(f.b);
  return static_cast<std::uint32_t>(f.r) << 16 | static_cast<std::uint32_t>(f.g) << 8 | static_cast<std::uint32_t>(f.b);
}

// A colour with an alpha: in the third byte beside R5G6B5, in the top byte
// of X8R8G8B8.
std::uint32_t WithAlpha(std::uint32_t colour, int alpha, bool sixteen) {
  return colour | static_cast<std::uint32_t>(alpha) << (sixteen ? 16 : 24);
}

// The alpha of a cache byte of an antialiased type: a level less one on
// the 16-level scale, whose alpha is that of the level on the scale, as the
// cache texture's on its 64.
int LevelAlpha(int stored) { return Font_CoverageAlpha(stored + 1, 16); }

// Whether a cache texture of the type hides a glyph's edge under a wholly
// covered body pixel: 16 x 16 sampling keeps 255 levels and the edge
// beneath, the other types' 64 levels clear it.
bool FullBodyHidesEdge(int type) { return type != DX_FONTTYPE_ANTIALIASING_EDGE_16X16; }

// Which of an antialiased edged glyph's two images a writer writes: both
// laid into one pixel, or the edge's or the body's alone, for a text whose
// edge and body are blended onto the target one after the other.
enum class GlyphLayer { Both, Edge, Body };
GlyphLayer g_layer = GlyphLayer::Both;

// The written pixel for each cache byte value (entry 0 is never written;
// in a layer of its own, an entry 0 is not written either).
struct GlyphTable {
  int type = -1;
  Layout layout = Layout::Byte;
  GlyphLayer layer = GlyphLayer::Both;
  std::uint32_t colour = 0, edge = 0;
  std::uint32_t value[256] = {};
};

void BuildTable(GlyphTable* t, int type, Layout layout, std::uint32_t c, std::uint32_t d, GlyphLayer layer) {
  t->type = type;
  t->layout = layout;
  t->layer = layer;
  t->colour = c;
  t->edge = d;
  const bool sixteen = layout == Layout::Rgb565 || layout == Layout::Rgb565Alpha;
  if (layer != GlyphLayer::Both && FontType_IsAntialiased(type) && FontType_HasEdge(type)) {
    // Each image as a cache texture holds it.
    const bool hides = FullBodyHidesEdge(type);
    t->value[0] = 0;
    for (int v = 1; v < 256; ++v) {
      const int body = v & 15, edgeLevel = v >> 4;
      if (layer == GlyphLayer::Body)
        t->value[v] = body == 0 ? 0 : WithAlpha(c, body == 15 ? 255 : LevelAlpha(body), sixteen);
      else
        t->value[v] = (hides && body == 15) || edgeLevel == 0 ? 0 : WithAlpha(d, LevelAlpha(edgeLevel), sixteen);
    }
    return;
  }
  if (!FontType_IsAntialiased(type)) {
    // One-bit cells use entry 1; edge cells 1 for the body and above for the edge.
    t->value[1] = c;
    for (int v = 2; v < 256; ++v) t->value[v] = FontType_HasEdge(type) ? d : c;
    return;
  }
  if (!FontType_HasEdge(type)) {
    for (int v = 1; v < 256; ++v) t->value[v] = WithAlpha(c, LevelAlpha(std::min(v, 15)), sixteen);
    return;
  }
  const Fields cf = SplitFields(c, sixteen);
  const Fields df = SplitFields(d, sixteen);
  for (int v = 1; v < 256; ++v) {
    const int body = v & 15;
    const int edgeLevel = v >> 4;
    if (body == 15) {
      t->value[v] = WithAlpha(c, 255, sixteen);
    } else if (body == 0) {
      t->value[v] = WithAlpha(d, LevelAlpha(edgeLevel), sixteen);
    } else {
      // The body laid over the edge, as a device blends the edge's image
      // and then the body's onto the target: the edge shows through what
      // the body leaves uncovered. In 255ths of 255ths, the body weighs
      // ab x 255 and the edge ae x (255 - ab); the pixel's alpha is their
      // sum and its colour their weighted mean, both rounded once.
      const int bodyAlpha = LevelAlpha(body);
      const int bodyWeight = bodyAlpha * 255;
      const int edgeWeight = (edgeLevel == 0 ? 0 : LevelAlpha(edgeLevel)) * (255 - bodyAlpha);
      const int total = bodyWeight + edgeWeight;
      const auto mix = [&](int text, int edge) { return (text * bodyWeight + edge * edgeWeight + total / 2) / total; };
      const Fields mixed{mix(cf.r, df.r), mix(cf.g, df.g), mix(cf.b, df.b)};
      t->value[v] = WithAlpha(JoinFields(mixed, sixteen), (total + 127) / 255, sixteen);
    }
  }
}

// One table per layer, so that a text writing each glyph's edge and body
// apart does not rebuild a table for every glyph.
GlyphTable g_tables[3];

const GlyphTable& TableFor(int type, Layout layout, std::uint32_t c, std::uint32_t d, GlyphLayer layer) {
  GlyphTable& t = g_tables[static_cast<int>(layer)];
  if (t.type != type || t.layout != layout || t.colour != c || t.edge != d || t.layer != layer)
    BuildTable(&t, type, layout, c, d, layer);
  return t;
}

// The alphas a cache byte gives the texels of the body's and the edge's
// images of a cache texture (a wholly covered body hides its edge).
struct TexelAlphas {
  int body, edge;
};

TexelAlphas CellTexelAlphas(int type, int v) {
  if (v == 0) return {0, 0};
  if (!FontType_IsAntialiased(type))
    return FontType_HasEdge(type) && v != 1 ? TexelAlphas{0, 255} : TexelAlphas{255, 0};
  if (!FontType_HasEdge(type)) return {LevelAlpha(std::min(v, 15)), 0};
  const int body = v & 15, edge = v >> 4;
  if (body == 15 && FullBodyHidesEdge(type)) return {255, 0};
  return {body == 0 ? 0 : body == 15 ? 255 : LevelAlpha(body), edge == 0 ? 0 : LevelAlpha(edge)};
}

// The glyph's source and destination walk: glyph row r and column c (both
// from the first kept one) land at base + r * rowStep + c * columnStep.
struct Walk {
  const std::uint8_t* source;  // first kept glyph row
  int sourcePitch;
  int firstColumn;  // in the cache row
  int rows, columns;
  std::uint8_t* base;
  std::ptrdiff_t rowStep, columnStep;
};

template <int Bytes>
void Store(std::uint8_t* p, std::uint32_t v) {
  if constexpr (Bytes == 1) {
    *p = static_cast<std::uint8_t>(v);
  } else if constexpr (Bytes == 2) {
    MemImg_Store16(p, v);
  } else {
    MemImg_Store32(p, v);
  }
}

template <int Bytes>
void WriteBytes(const Walk& w, const std::uint32_t* table) {
  for (int r = 0; r < w.rows; ++r) {
    const std::uint8_t* src = w.source + static_cast<std::ptrdiff_t>(r) * w.sourcePitch + w.firstColumn;
    std::uint8_t* dst = w.base + r * w.rowStep;
    for (int c = 0; c < w.columns; ++c, dst += w.columnStep)
      if (const std::uint8_t v = src[c]; v != 0) Store<Bytes>(dst, table[v]);
  }
}

// Antialiased pixels (4 bytes, the alpha in the third byte beside R5G6B5 or
// in the top byte of X8R8G8B8) laid over what the work image holds: where
// glyphs overlap (a negative spacing, an italic or a glyph reaching past
// its advance) the later one covers the earlier as the devices' blend of
// one glyph after the other does, and leaves the earlier ink that its own
// partly covered pixels let through. An entry of 0 leaves its pixel.
void LayOver(std::uint8_t* dst, std::uint32_t over, bool sixteen) {
  const int shift = sixteen ? 16 : 24;
  const std::uint32_t under = MemImg_Load32(dst);
  const int underAlpha = static_cast<int>(under >> shift & 0xFF);
  const int overAlpha = static_cast<int>(over >> shift & 0xFF);
  if (overAlpha == 255) {
    MemImg_Store32(dst, over);
    return;
  }
  // In 255ths of 255ths, as the table mixes an edge under a body.
  const int overWeight = overAlpha * 255;
  const int underWeight = underAlpha * (255 - overAlpha);
  const int total = overWeight + underWeight;
  const Fields o = SplitFields(over, sixteen), u = SplitFields(under, sixteen);
  const auto mix = [&](int a, int b) { return (a * overWeight + b * underWeight + total / 2) / total; };
  MemImg_Store32(dst, WithAlpha(JoinFields(Fields{mix(o.r, u.r), mix(o.g, u.g), mix(o.b, u.b)}, sixteen),
                                (total + 127) / 255, sixteen));
}

void WriteOverBytes(const Walk& w, const std::uint32_t* table, bool sixteen) {
  // A clear pixel, which most are, takes the entry as it is.
  const int alphaByte = sixteen ? 2 : 3;
  for (int r = 0; r < w.rows; ++r) {
    const std::uint8_t* src = w.source + static_cast<std::ptrdiff_t>(r) * w.sourcePitch + w.firstColumn;
    std::uint8_t* dst = w.base + r * w.rowStep;
    for (int c = 0; c < w.columns; ++c, dst += w.columnStep) {
      const std::uint32_t over = table[src[c]];
      if (over == 0) continue;
      if (dst[alphaByte] == 0) {
        MemImg_Store32(dst, over);
      } else {
        LayOver(dst, over, sixteen);
      }
    }
  }
}

// One-bit cells, most significant bit first; whole zero bytes are skipped.
template <int Bytes>
void WriteBits(const Walk& w, std::uint32_t colour) {
  for (int r = 0; r < w.rows; ++r) {
    const std::uint8_t* src = w.source + static_cast<std::ptrdiff_t>(r) * w.sourcePitch;
    std::uint8_t* dst = w.base + r * w.rowStep;
    int c = 0;
    while (c < w.columns) {
      const int bit = w.firstColumn + c;
      const std::uint8_t byte = static_cast<std::uint8_t>(src[bit >> 3] << (bit & 7));
      const int inByte = std::min(8 - (bit & 7), w.columns - c);
      for (int k = 0; k < inByte; ++k)
        if ((byte & (0x80 >> k)) != 0) Store<Bytes>(dst + (c + k) * w.columnStep, colour);
      c += inByte;
    }
  }
}

// Whether a glyph's ink meets a pixel of the image already written: not
// the key of a keyed work image, or with an alpha in an antialiased one.
bool InkMeetsWritten(const Walk& w, bool oneBit, const MEMIMG* image, int bytes, bool antialiased) {
  const MEMIMG_SHARED* shared = image->shared;
  const std::uint32_t key = MemImg_KeyValue(shared);
  const std::uint32_t keyMask = MemImg_KeyIgnoresFourthByte(shared) ? MEMIMG_KEY_BITS_32 : 0xFFFFFFFFu;
  const int alphaByte = shared->format == MEMIMG_FORMAT_RGB565 ? 2 : 3;
  const auto written = [&](const std::uint8_t* p) {
    if (antialiased) return p[alphaByte] != 0;
    const std::uint32_t v = bytes == 1 ? *p : bytes == 2 ? MemImg_Load16(p) : MemImg_Load32(p) & keyMask;
    return v != key;
  };
  for (int r = 0; r < w.rows; ++r) {
    const std::uint8_t* src = w.source + static_cast<std::ptrdiff_t>(r) * w.sourcePitch;
    const std::uint8_t* dst = w.base + r * w.rowStep;
    for (int c = 0; c < w.columns; ++c) {
      const int at = w.firstColumn + c;
      const bool ink = oneBit ? (src[at >> 3] & (0x80 >> (at & 7))) != 0 : src[at] != 0;
      if (ink && written(dst + c * w.columnStep)) return true;
    }
  }
  return false;
}

// A text's work image blended onto the target before a glyph whose ink
// meets ink already in it, under a draw state that blends a pixel drawn
// twice otherwise than once (see WorkImageFlush).
std::function<void()> g_workFlush;
const MEMIMG* g_flushedWork = nullptr;
standin::RECT g_writtenBox{0, 0, 0, 0};

// While set, an antialiased edged glyph written to the work image `g_splitWork`
// leaves its body there and writes its edge into `g_splitEdges`, an image
// of the same placement blended onto the target before the work image.
const MEMIMG* g_splitWork = nullptr;
MEMIMG* g_splitEdges = nullptr;

// A row of a glyph mapped onto a quad as the devices map it: made here, in
// the glyph image's format, and then drawn 1:1.
MEMIMG g_scaledGlyph;
// The edges of an antialiased edged text written apart from its bodies.
MEMIMG g_edgeWork;

// A view of w x h pixels of `scratch`, which grows to hold them in the
// format of `like`, its key as `like` keys. False without memory.
bool ScratchImageLike(MEMIMG& scratch, const MEMIMG& like, int w, int h, MEMIMG* view) {
  const MEMIMG_SHARED* want = like.shared;
  const bool ready = MemImg_IsReady(&scratch) != 0;
  if (!ready || scratch.shared->format != want->format || scratch.shared->hasAlpha != want->hasAlpha ||
      scratch.width < w || scratch.height < h) {
    const int width = ready ? std::max(w, scratch.width) : w, height = ready ? std::max(h, scratch.height) : h;
    if (ready) MemImg_Release(&scratch);
    scratch = MEMIMG{};
    if (MemImg_Setup(&scratch, width, height, -1, 0, want->format, 0, want->hasAlpha, 0, nullptr) < 0) {
      scratch = MEMIMG{};
      return false;
    }
  }
  scratch.shared->transparentColor = want->transparentColor;
  scratch.shared->useTransparentColor = want->useTransparentColor;
  *view = MEMIMG{};
  MemImg_MakeSubImage(view, &scratch, 0, 0, w, h);
  return MemImg_IsReady(view) != 0;
}

// ---- Work images -------------------------------------------------------------------------------

// The graphics front end's two screen-sized work images: one keyed by a
// transparent colour for plain text, one with an alpha for antialiased
// text. Being as large as the screen, they hold a whole line also when the
// text goes to a smaller graph and is then scaled, turned or shifted into it.
MEMIMG* WorkImageFor(bool antialiased) {
  MEMIMG& image = antialiased ? SoftwareDrawTargets.workAlphaImage : SoftwareDrawTargets.workImage;
  return MemImg_IsReady(&image) != 0 ? &image : nullptr;
}

standin::RECT ScreenRect(const MEMIMG* work) { return standin::RECT{0, 0, work->width, work->height}; }

MEMIMG* DrawTarget() {
  MEMIMG* target = SoftwareDrawTargets.target;
  return target != nullptr && MemImg_IsReady(target) != 0 ? target : nullptr;
}

void RestoreArea(const standin::RECT& area, std::uint32_t tint) {
  MemImg_SetDrawArea(&area);
  SetDrawTintRGB(static_cast<int>((tint >> 16) & 0xFF), static_cast<int>((tint >> 8) & 0xFF),
                 static_cast<int>(tint & 0xFF));
}

}  // namespace

void Font_TintedChannels(std::uint32_t color, int* red, int* green, int* blue) {
  SplitScreenColor(color, red, green, blue);
  const std::uint32_t tint = GraphicsDrawState.tint & 0xFFFFFF;
  if (tint == 0xFFFFFF) return;
  *red = *red * static_cast<int>((tint >> 16) & 0xFF) / 255;
  *green = *green * static_cast<int>((tint >> 8) & 0xFF) / 255;
  *blue = *blue * static_cast<int>(tint & 0xFF) / 255;
}

std::uint32_t Font_TextPixel(std::uint32_t color) {
  int r = 0, g = 0, b = 0;
  Font_TintedChannels(color, &r, &g, &b);
  const bool tinted = (GraphicsDrawState.tint & 0xFFFFFF) != 0xFFFFFF;
  if (Graphics_IsDeviceDrawing() != 0)
    return tinted ? static_cast<std::uint32_t>(r) << 16 | static_cast<std::uint32_t>(g) << 8 |
                        static_cast<std::uint32_t>(b)
                  : color & 0xFFFFFF;
  const ColorData* cd = MemImg_GetColorData(GetScreenColorBits() == 16 ? 0 : 1, 0, 0);
  if (!tinted) return color & (cd->RedMask | cd->GreenMask | cd->BlueMask);
  // Tinted channels go back into the format's fields, cut to their widths.
  return static_cast<std::uint32_t>(r >> (8 - cd->RedWidth)) << cd->RedLoc |
         static_cast<std::uint32_t>(g >> (8 - cd->GreenWidth)) << cd->GreenLoc |
         static_cast<std::uint32_t>(b >> (8 - cd->BlueWidth)) << cd->BlueLoc;
}

standin::RECT Font_SoftGlyphRect(const FontHandleData* font, const FontGlyph& glyph, int penX, int penY, int vertical) {
  // A pen near the end of the int range puts the glyph's edges past it.
  const int w = glyph.width, h = glyph.height;
  if (vertical != 1) {
    const std::int64_t left = std::int64_t{penX} + glyph.drawX, top = std::int64_t{penY} + glyph.drawY;
    return {SaturateToInt32(left), SaturateToInt32(top), SaturateToInt32(left + w), SaturateToInt32(top + h)};
  }
  const std::int64_t right = std::int64_t{penX} + font->base.height - glyph.drawY;
  const std::int64_t top = std::int64_t{penY} + glyph.drawX;
  return {SaturateToInt32(right - h), SaturateToInt32(top), SaturateToInt32(right), SaturateToInt32(top + w)};
}

void WriteSoftGlyph(MEMIMG* dest, const standin::RECT& clip, const FontHandleData* font, const FontGlyph& glyph,
                    int penX, int penY, int vertical, std::uint32_t color, std::uint32_t edgeColor) {
  Layout layout;
  if (dest == nullptr || font->cachePixels == nullptr || !LayoutOf(dest, &layout)) return;
  const bool antialiased = FontType_IsAntialiased(font->type);
  // Antialiased text needs a pixel that carries an alpha.
  if (antialiased && layout != Layout::Rgb565Alpha && layout != Layout::Xrgb8888) return;
  const int cell = font->base.cellSize;
  // Clip to the clip rectangle and to the image itself.
  standin::RECT limit = clip;
  ClipRect(&limit, standin::RECT{0, 0, dest->width, dest->height});

  MEMIMG* const edges = antialiased && FontType_HasEdge(font->type) && dest == g_splitWork ? g_splitEdges : nullptr;
  if (edges != nullptr) ClipRect(&limit, standin::RECT{0, 0, edges->width, edges->height});

  Walk walk{};
  int s = glyph.cellColumn * cell;
  int t = glyph.cellRow * cell;
  const int bytes = MemImg_BytesPerPixel(dest->shared);
  const standin::RECT whole = Font_SoftGlyphRect(font, glyph, penX, penY, vertical);
  standin::RECT r = whole;
  ClipRect(&r, limit);
  if (r.left >= r.right || r.top >= r.bottom) return;
  if (vertical != 1) {
    s += r.left - whole.left;
    t += r.top - whole.top;
    walk.rows = r.bottom - r.top;
    walk.columns = r.right - r.left;
  } else {
    // Turned clockwise: the glyph's first row becomes the rightmost column
    // and its columns run downwards, so cuts on the right drop leading rows.
    s += r.top - whole.top;
    t += whole.right - r.right;
    walk.rows = r.right - r.left;
    walk.columns = r.bottom - r.top;
  }
  walk.source = font->cachePixels + static_cast<std::ptrdiff_t>(t) * font->cachePitch;
  walk.sourcePitch = font->cachePitch;
  walk.firstColumn = s;
  // The walk's destination in an image, a turned glyph's first row in
  // its rightmost column.
  const auto placedOn = [&](MEMIMG* image) {
    Walk placed = walk;
    const std::ptrdiff_t pitch = image->shared->pitch;
    placed.base = MemImg_PixelAddress(image, vertical != 1 ? r.left : r.right - 1, r.top);
    placed.rowStep = vertical != 1 ? pitch : -bytes;
    placed.columnStep = vertical != 1 ? bytes : pitch;
    return placed;
  };
  walk = placedOn(dest);
  const Walk edgeWalk = edges != nullptr ? placedOn(edges) : Walk{};
  if (g_workFlush && dest == g_flushedWork) {
    // Only a glyph whose box meets the boxes written since the last flush
    // can meet their ink.
    standin::RECT met = r;
    ClipRect(&met, g_writtenBox);
    const bool oneBit = font->cacheBitsPerPixel == 1;
    if (met.left < met.right && met.top < met.bottom &&
        (InkMeetsWritten(walk, oneBit, dest, bytes, antialiased) ||
         (edges != nullptr && InkMeetsWritten(edgeWalk, oneBit, edges, bytes, antialiased)))) {
      g_workFlush();
      g_writtenBox = standin::RECT{0, 0, 0, 0};
    }
    g_writtenBox = g_writtenBox.left < g_writtenBox.right
                       ? standin::RECT{std::min(g_writtenBox.left, r.left), std::min(g_writtenBox.top, r.top),
                                       std::max(g_writtenBox.right, r.right), std::max(g_writtenBox.bottom, r.bottom)}
                       : r;
  }

  if (font->cacheBitsPerPixel == 1) {
    switch (bytes) {
      case 1: WriteBits<1>(walk, color); break;
      case 2: WriteBits<2>(walk, color); break;
      default: WriteBits<4>(walk, color); break;
    }
    return;
  }
  const bool sixteen = layout == Layout::Rgb565Alpha;
  if (edges != nullptr)
    WriteOverBytes(edgeWalk, TableFor(font->type, layout, color, edgeColor, GlyphLayer::Edge).value, sixteen);
  const GlyphLayer layer = edges != nullptr                              ? GlyphLayer::Body
                           : antialiased && FontType_HasEdge(font->type) ? g_layer
                                                                         : GlyphLayer::Both;
  const std::uint32_t* table = TableFor(font->type, layout, color, edgeColor, layer).value;
  if (antialiased) {
    // Antialiased pixels are 4 bytes wide.
    WriteOverBytes(walk, table, sixteen);
    return;
  }
  switch (bytes) {
    case 1: WriteBytes<1>(walk, table); break;
    case 2: WriteBytes<2>(walk, table); break;
    default: WriteBytes<4>(walk, table); break;
  }
}

namespace {

// Whether an antialiased edged text goes onto the target as the devices
// draw it, its edge's image blended first and then its body's, each on
// its own: under any draw state in which blending the two laid together
// would give another picture (a blend at part strength fades the edge
// beneath the body's partly covered pixels where the devices fade it; an
// adding mode adds it; an alpha test tests each image's own alpha). Laid
// together they are blended once, which is the same picture.
bool EdgeAndBodyBlendApart(const FontHandleData* font) {
  if (!FontType_IsAntialiased(font->type) || !FontType_HasEdge(font->type)) return false;
  const GraphicsDrawStateRecord& s = GraphicsDrawState;
  return s.alphaTestMode != -1 ||
         !(s.blendMode == MEMIMG_BLEND_COPY || (s.blendMode == MEMIMG_BLEND_ALPHA && s.blendParam == 255));
}

// The layers an antialiased edged text is written and blended in, one
// after the other.
struct LayerPasses {
  GlyphLayer layers[2];
  int count;
};
LayerPasses LayersOf(const FontHandleData* font) {
  if (EdgeAndBodyBlendApart(font)) return {{GlyphLayer::Edge, GlyphLayer::Body}, 2};
  return {{GlyphLayer::Both, GlyphLayer::Both}, 1};
}

// Whether a pixel two glyphs ink would be blended otherwise once than
// twice: under any state but a copy or a whole alpha blend, and under an
// alpha test, which tests each glyph's own alpha. A whole alpha blend of
// antialiased ink is exact once the glyphs are laid over each other in the
// work image; plain ink under it is opaque, the later glyph's the one shown.
bool WorkImageNeedsFlush() {
  const GraphicsDrawStateRecord& s = GraphicsDrawState;
  return s.alphaTestMode != -1 ||
         !(s.blendMode == MEMIMG_BLEND_COPY || (s.blendMode == MEMIMG_BLEND_ALPHA && s.blendParam == 255));
}

// Installs a work image's flush for as long as it lives.
class FlushScope {
 public:
  FlushScope(bool on, const MEMIMG* work, std::function<void()> flush) {
    if (!on) return;
    g_workFlush = std::move(flush);
    g_flushedWork = work;
    g_writtenBox = standin::RECT{0, 0, 0, 0};
  }
  ~FlushScope() {
    g_workFlush = nullptr;
    g_flushedWork = nullptr;
  }
  FlushScope(const FlushScope&) = delete;
  FlushScope& operator=(const FlushScope&) = delete;
};

// Splits the glyphs written to `work` into their bodies there and their
// edges in `edges`, for as long as it lives.
class SplitScope {
 public:
  SplitScope(const MEMIMG* work, MEMIMG* edges) {
    g_splitWork = work;
    g_splitEdges = edges;
  }
  ~SplitScope() {
    g_splitWork = nullptr;
    g_splitEdges = nullptr;
  }
  SplitScope(const SplitScope&) = delete;
  SplitScope& operator=(const SplitScope&) = delete;
};

// Sets the writers' layer for as long as it lives.
class LayerScope {
 public:
  explicit LayerScope(GlyphLayer layer) { g_layer = layer; }
  ~LayerScope() { g_layer = GlyphLayer::Both; }
  LayerScope(const LayerScope&) = delete;
  LayerScope& operator=(const LayerScope&) = delete;
};

}  // namespace

std::uint32_t Font_WorkImageKey(MEMIMG* work, std::uint32_t color, std::uint32_t edgeColor) {
  // The key colour of the plain work image must differ from both colours
  // the text is written in (on a 32-bit image in the colour bytes, which
  // are all its key compares); it keeps the value it moved to.
  const std::uint32_t c = Font_TextPixel(color);
  const std::uint32_t d = Font_TextPixel(edgeColor);
  const std::uint32_t bits = MemImg_KeyIgnoresFourthByte(work->shared) ? MEMIMG_KEY_BITS_32 : 0xFFFFFFFFu;
  std::uint32_t key = work->shared->transparentColor;
  while ((key & bits) == (c & bits) || (key & bits) == (d & bits)) ++key;
  work->shared->transparentColor = key;
  work->shared->useTransparentColor = 1;
  return key;
}

namespace {

// The cache glyphs of an upright text at scale 1; true when its image
// glyphs were drawn with them.
bool DrawCacheGlyphsOnSoftScreen(MEMIMG* screen, int x, int y, const char16_t* text, int length, std::uint32_t color,
                                 FontHandleData* font, std::uint32_t edgeColor, int vertical) {
  const GraphicsDrawStateRecord& s = GraphicsDrawState;
  const bool antialiased = FontType_IsAntialiased(font->type);
  // Glyphs that replace the pixels they light are written straight to the
  // screen, unless an alpha test may keep some of them off it.
  if (!antialiased && s.alphaTestMode == -1 &&
      (s.blendMode == MEMIMG_BLEND_COPY || (s.blendMode == MEMIMG_BLEND_ALPHA && s.blendParam == 255))) {
    ProcessTextGlyphs(kTextPassDraw, x, y, static_cast<float>(x), static_cast<float>(y), 1, 0, 1.0, 1.0, 0, 0, 0, 0,
                      text, color, screen, &MemImgRenderState.drawArea, font, edgeColor, length, vertical, nullptr);
    return true;
  }
  int size[6] = {};
  ProcessTextGlyphs(kTextPassMeasureInk, x, y, static_cast<float>(x), static_cast<float>(y), 1, 0, 1.0, 1.0, 0, 0, 0,
                    0, text, color, nullptr, nullptr, font, edgeColor, length, vertical, size);
  const int w = size[0];
  const int h = size[1];
  const standin::RECT savedArea = MemImgRenderState.drawArea;
  const std::uint32_t savedTint = GraphicsDrawState.tint & 0xFFFFFF;
  MEMIMG* work = WorkImageFor(antialiased);
  if (work == nullptr) return false;
  // The text's block, an italic line leaning past its advance by up to half
  // a cell, and every glyph's image, which may hang past the block (a 4 x 4
  // glyph's width is rounded up and its advance to the nearest pixel).
  const int boxWidth = w + (font->base.italic != 0 ? font->base.cellSize / 2 : 0);
  const int shift = vertical == 1 ? w - font->base.height : 0;
  const int left = Edge(x, -std::int64_t{shift});
  standin::RECT shown{left, y, Edge(left, boxWidth), Edge(y, h)};
  if (size[2] < size[4] && size[3] < size[5]) {
    shown = {std::min<int>(shown.left, size[2]), std::min<int>(shown.top, size[3]),
             std::max<int>(shown.right, size[4]), std::max<int>(shown.bottom, size[5])};
  }
  // Only the part within the draw area goes through the work image, its
  // corner on the work image's: a text longer than the screen, or one
  // starting left of it, keeps every glyph that shows.
  ClipRect(&shown, savedArea);
  standin::RECT box{0, 0, shown.right - shown.left, shown.bottom - shown.top};
  ClipRect(&box, ScreenRect(work));
  if (box.left >= box.right || box.top >= box.bottom) return false;
  shown.right = shown.left + box.right;
  shown.bottom = shown.top + box.bottom;
  const int penX = SaturateToInt32(std::int64_t{x} - shown.left);
  const int penY = SaturateToInt32(std::int64_t{y} - shown.top);
  // An antialiased edged text whose edge and body blend apart goes onto
  // the target in runs of glyphs whose ink does not meet, each run's edges
  // and then its bodies: within a run that is the devices' order, each
  // glyph's edge and then its body, glyph after glyph. A run ends where a
  // glyph meets ink written before (the work image's flush), so a glyph's
  // edge over the body of the glyph before covers it as on the devices.
  const bool split = EdgeAndBodyBlendApart(font);
  MEMIMG edges{};
  if (split && !ScratchImageLike(g_edgeWork, *work, box.right, box.bottom, &edges)) return false;
  const std::uint32_t clear = antialiased ? 0 : Font_WorkImageKey(work, color, edgeColor);
  const auto blendWork = [&] {
    SetDrawTintRGB(255, 255, 255);
    MemImg_SetDrawArea(&shown);
    {
      const TextDrawingMark mark;
      if (split) SoftDraw_ImageAt(screen, edges, shown.left, shown.top, 1);
      SoftDraw_ImageAt(screen, *work, shown.left, shown.top, 1);
    }
    RestoreArea(savedArea, savedTint);
  };
  const auto clearWork = [&] {
    MemImg_SetDrawArea(&box);
    MemImg_FillRaw(work, &box, clear);
    if (split) MemImg_FillRaw(&edges, &box, 0);
  };
  clearWork();
  {
    const SplitScope splitScope(split ? work : nullptr, split ? &edges : nullptr);
    // Glyphs whose ink meets go onto the target in turn, as the devices
    // draw one glyph after the other, where a pixel blended twice differs
    // from one blended once.
    const FlushScope flush(WorkImageNeedsFlush(), work, [&] {
      blendWork();
      clearWork();
    });
    ProcessTextGlyphs(kTextPassCacheGlyphs, penX, penY, static_cast<float>(penX), static_cast<float>(penY), 1, 0, 1.0,
                      1.0, 0, 0, 0, 0, text, color, work, &box, font, edgeColor, length, vertical, nullptr);
  }
  blendWork();
  if (split) MemImg_Release(&edges);
  return false;
}

}  // namespace

int DrawTextOnSoftScreen(int x, int y, const char16_t* text, int length, std::uint32_t color, FontHandleData* font,
                         std::uint32_t edgeColor, int vertical) {
  if (Font_SoftTextNeedsGlyphGraphs()) return DrawTextOnDevice(x, y, text, length, color, font, edgeColor, vertical);
  MEMIMG* screen = DrawTarget();
  if (screen == nullptr) return 0;
  bool imageGlyphsDrawn = false;
  {
    const TextBlendGraphOff blendGraphOff;
    imageGlyphsDrawn = DrawCacheGlyphsOnSoftScreen(screen, x, y, text, length, color, font, edgeColor, vertical);
  }
  if (font->imageGlyphCount > 0 && !imageGlyphsDrawn) {
    ProcessTextGlyphs(kTextPassImageGlyphs, x, y, static_cast<float>(x), static_cast<float>(y), 1, 0, 1.0, 1.0, 0, 0, 0,
                      0, text, color, nullptr, nullptr, font, edgeColor, length, vertical, nullptr);
  }
  return 0;
}

namespace {

// One half of a glyph's quad as the devices raster it, its corners on their
// grid (1/kMemImgSubPixels pixel; the centre of pixel p lies at p x
// kMemImgSubPixels + kMemImgSubPixels / 2): it holds a pixel whose centre
// lies inside, or on an edge that is a top or a left edge, so the two
// halves share their diagonal's pixels; the glyph's texture coordinates are
// weighed at the centre by its distances from the three edges.
struct GridTriangle {
  std::int64_t x[3], y[3];
  double u[3], v[3];
  bool topOrLeft[3];
  bool empty;

  GridTriangle(const std::int64_t* cx, const std::int64_t* cy, const GraphVertex* c, int a, int b, int d) {
    const int order[3] = {a, b, d};
    for (int i = 0; i < 3; ++i) x[i] = cx[order[i]], y[i] = cy[order[i]], u[i] = c[order[i]].u, v[i] = c[order[i]].v;
    const __int128 area =
        static_cast<__int128>(x[1] - x[0]) * (y[2] - y[0]) - static_cast<__int128>(y[1] - y[0]) * (x[2] - x[0]);
    empty = area == 0;
    // Clockwise on the screen (y down), which puts the inside on the
    // positive side of every edge.
    if (area < 0) std::swap(x[1], x[2]), std::swap(y[1], y[2]), std::swap(u[1], u[2]), std::swap(v[1], v[2]);
    for (int e = 0; e < 3; ++e) {
      const std::int64_t ex = x[(e + 2) % 3] - x[(e + 1) % 3], ey = y[(e + 2) % 3] - y[(e + 1) % 3];
      topOrLeft[e] = ey < 0 || (ey == 0 && ex > 0);
    }
  }

  // The three edge values at the centre of pixel (px, py), each the
  // distance from the edge facing a corner times the edge's length, and
  // their steps one pixel to the right; `Wide` holds every product exactly.
  template <class Wide>
  void StartRow(std::int64_t px, std::int64_t py, Wide w[3], Wide step[3]) const {
    const std::int64_t sx = px * kMemImgSubPixels + kMemImgSubPixels / 2;
    const std::int64_t sy = py * kMemImgSubPixels + kMemImgSubPixels / 2;
    for (int e = 0; e < 3; ++e) {
      const int p = (e + 1) % 3, q = (e + 2) % 3;
      const std::int64_t ex = x[q] - x[p], ey = y[q] - y[p];
      w[e] = static_cast<Wide>(ex) * (sy - y[p]) - static_cast<Wide>(ey) * (sx - x[p]);
      step[e] = -static_cast<Wide>(ey) * kMemImgSubPixels;
    }
  }

  // The texture coordinates along a row that starts with the edge values
  // `w` and steps by `step`: at the k-th pixel (u0 + k du, v0 + k dv), the
  // corners' coordinates weighed by the edge values, which sum to twice the
  // triangle's area everywhere. False for a triangle of no area.
  template <class Wide>
  bool RowTexels(const Wide w[3], const Wide step[3], double* u0, double* du, double* v0, double* dv) const {
    const double weight[3] = {static_cast<double>(w[0]), static_cast<double>(w[1]), static_cast<double>(w[2])};
    const double sum = weight[0] + weight[1] + weight[2];
    if (empty || sum == 0) return false;
    const double by[3] = {static_cast<double>(step[0]), static_cast<double>(step[1]), static_cast<double>(step[2])};
    *u0 = (weight[0] * u[0] + weight[1] * u[1] + weight[2] * u[2]) / sum;
    *v0 = (weight[0] * v[0] + weight[1] * v[1] + weight[2] * v[2]) / sum;
    *du = (by[0] * u[0] + by[1] * u[1] + by[2] * u[2]) / sum;
    *dv = (by[0] * v[0] + by[1] * v[1] + by[2] * v[2]) / sum;
    return true;
  }
};

// The texel of n that a coordinate falls in, the first or last for one
// before or past them (a positive coordinate truncates to its floor).
inline int TexelIndex(double t, int n) { return t > 0.0 ? static_cast<int>(std::min(t, n - 1.0)) : 0; }

// A finite corner on the devices' grid, held within 2^52 steps.
std::int64_t OnGrid(float v) {
  const double steps = static_cast<double>(v) * static_cast<double>(kMemImgSubPixels);
  constexpr double kFar = static_cast<double>(std::int64_t{1} << 52);
  return std::llround(std::clamp(steps, -kFar, kFar));
}

// Draws `image` onto the quad `corners` (its top-left, top-right,
// bottom-left and bottom-right) as a device maps a texture onto it: each
// pixel whose centre the quad holds shows the texel under that centre, row
// by row through the software kernels.
// A glyph's box, whose clear texels hold `clear` (with `wholeBox`), goes
// through the kernels in one piece, the pixels outside the quad holding
// that clear value too: text goes this way only in the blend modes where a
// clear texel leaves its pixel as it was.
void DrawOnDeviceQuad(MEMIMG* screen, const MEMIMG& image, const GraphVertex corners[4], bool wholeBox = false,
                      std::uint32_t clear = 0) {
  const int w = image.width, h = image.height;
  if (w <= 0 || h <= 0) return;
  // A corner that is no number has no place, and the devices drop its quad.
  for (int i = 0; i < 4; ++i)
    if (!std::isfinite(corners[i].x) || !std::isfinite(corners[i].y)) return;
  // The texels at the corners, moved as the devices move them so that a
  // pixel centre on a texel border goes to the texel they show there.
  GraphVertex quad[4];
  const float u[4] = {0.0f, static_cast<float>(w), 0.0f, static_cast<float>(w)};
  const float v[4] = {0.0f, 0.0f, static_cast<float>(h), static_cast<float>(h)};
  for (int i = 0; i < 4; ++i) quad[i] = {corners[i].x, corners[i].y, u[i], v[i]};
  Graphics_DeviceTexelTieBreak(quad);
  std::int64_t X[4], Y[4];
  for (int i = 0; i < 4; ++i) X[i] = OnGrid(corners[i].x), Y[i] = OnGrid(corners[i].y);
  const GridTriangle halves[2] = {GridTriangle(X, Y, quad, 0, 1, 2), GridTriangle(X, Y, quad, 3, 2, 1)};
  // The pixels whose centres the corners span, inside the draw area.
  auto firstCentre = [](std::int64_t at) {  // the first pixel whose centre lies at or past `at`
    const std::int64_t n = at - kMemImgSubPixels / 2;
    return n >= 0 ? (n + kMemImgSubPixels - 1) / kMemImgSubPixels : -((-n) / kMemImgSubPixels);
  };
  const standin::RECT& area = MemImgRenderState.drawArea;
  const std::int64_t left = std::max<std::int64_t>({firstCentre(*std::min_element(X, X + 4)), area.left, 0});
  const std::int64_t right =
      std::min<std::int64_t>({firstCentre(*std::max_element(X, X + 4) + 1), area.right, screen->width});
  const std::int64_t top = std::max<std::int64_t>({firstCentre(*std::min_element(Y, Y + 4)), area.top, 0});
  const std::int64_t bottom =
      std::min<std::int64_t>({firstCentre(*std::max_element(Y, Y + 4) + 1), area.bottom, screen->height});
  MEMIMG scaled{};
  if (left >= right || top >= bottom ||
      !ScratchImageLike(g_scaledGlyph, image, static_cast<int>(right - left),
                        wholeBox ? static_cast<int>(bottom - top) : 1, &scaled))
    return;
  if (wholeBox) {
    const MemImgRect all{0, 0, scaled.width, scaled.height};
    MemImg_FillRaw(&scaled, &all, clear);
  }
  const int bytes = MemImg_BytesPerPixel(image.shared);
  // Each row's run of held pixels goes through the kernels as an image of
  // its own, so that no pixel outside the quad is drawn.
  auto drawRun = [&](std::int64_t from, std::int64_t to, std::int64_t row) {
    if (wholeBox) return;
    MEMIMG run{};
    MemImg_MakeSubImage(&run, &scaled, static_cast<int>(from - left), 0, static_cast<int>(to - from), 1);
    SoftDraw_ImageAt(screen, run, static_cast<int>(from), static_cast<int>(row), 1);
    MemImg_Release(&run);
  };
  // The edge values step along a row by whole numbers; 64 bits hold them
  // while every corner and pixel centre lies within 2^28 steps of the
  // origin, which any quad on a screen does.
  const std::uint8_t* texels = image.pixels;
  const std::intptr_t pitch = image.shared->pitch;
  auto copyTexel = [&](std::uint8_t* to, int column, int row) {
    const std::uint8_t* from = texels + row * pitch + static_cast<std::intptr_t>(column) * bytes;
    if (bytes == 4)
      std::memcpy(to, from, 4);
    else if (bytes == 2)
      std::memcpy(to, from, 2);
    else
      std::memcpy(to, from, static_cast<std::size_t>(bytes));
  };
  auto walk = [&](auto zero) {
    using Wide = decltype(zero);
    for (std::int64_t py = top; py < bottom; ++py) {
      std::uint8_t* to = MemImg_PixelAddress(&scaled, 0, wholeBox ? static_cast<int>(py - top) : 0);
      std::int64_t runStart = -1;
      Wide w0[3], step0[3], w1[3], step1[3];
      halves[0].StartRow(left, py, w0, step0);
      halves[1].StartRow(left, py, w1, step1);
      double u0[2] = {}, du[2] = {}, v0[2] = {}, dv[2] = {};
      const bool some[2] = {halves[0].RowTexels(w0, step0, &u0[0], &du[0], &v0[0], &dv[0]),
                            halves[1].RowTexels(w1, step1, &u0[1], &du[1], &v0[1], &dv[1])};
      // The edge values in locals, so that they stay in registers; a pixel
      // lies in a half when each value reaches its least (0 on a top or
      // left edge, else 1).
      Wide a0 = w0[0], a1 = w0[1], a2 = w0[2], b0 = w1[0], b1 = w1[1], b2 = w1[2];
      const Wide sa0 = step0[0], sa1 = step0[1], sa2 = step0[2], sb0 = step1[0], sb1 = step1[1], sb2 = step1[2];
      const Wide la0 = halves[0].topOrLeft[0] ? 0 : 1;
      const Wide la1 = halves[0].topOrLeft[1] ? 0 : 1, la2 = halves[0].topOrLeft[2] ? 0 : 1;
      const Wide lb0 = halves[1].topOrLeft[0] ? 0 : 1;
      const Wide lb1 = halves[1].topOrLeft[1] ? 0 : 1, lb2 = halves[1].topOrLeft[2] ? 0 : 1;
      for (std::int64_t px = left; px < right; ++px, to += bytes) {
        // A half of no area holds no pixel.
        const bool inFirst = some[0] & (a0 >= la0) & (a1 >= la1) & (a2 >= la2);
        const bool inSecond = some[1] & (b0 >= lb0) & (b1 >= lb1) & (b2 >= lb2);
        const int half = inFirst ? 0 : inSecond ? 1 : -1;
        a0 += sa0, a1 += sa1, a2 += sa2, b0 += sb0, b1 += sb1, b2 += sb2;
        if (half < 0) {
          if (runStart >= 0) drawRun(runStart, px, py);
          runStart = -1;
          continue;
        }
        const double k = static_cast<double>(px - left);
        const double tu = u0[half] + k * du[half], tv = v0[half] + k * dv[half];
        copyTexel(to, TexelIndex(tu, w), TexelIndex(tv, h));
        if (runStart < 0) runStart = px;
      }
      if (runStart >= 0) drawRun(runStart, right, py);
    }
  };
  constexpr std::int64_t kNear = std::int64_t{1} << 28;
  bool near = std::max(std::abs(left), std::abs(right)) * kMemImgSubPixels < kNear &&
              std::max(std::abs(top), std::abs(bottom)) * kMemImgSubPixels < kNear;
  for (int i = 0; i < 4; ++i) near = near && std::abs(X[i]) < kNear && std::abs(Y[i]) < kNear;
  if (near)
    walk(std::int64_t{0});
  else
    walk(__int128{0});
  if (wholeBox) SoftDraw_ImageAt(screen, scaled, static_cast<int>(left), static_cast<int>(top), 1);
  MemImg_Release(&scaled);
}

}  // namespace

void Font_DrawSoftGlyphQuad(const FontHandleData* font, const FontGlyph& glyph, const GraphVertex corners[4],
                            std::uint32_t color, std::uint32_t edgeColor) {
  MEMIMG* screen = DrawTarget();
  const bool antialiased = FontType_IsAntialiased(font->type);
  MEMIMG* work = WorkImageFor(antialiased);
  if (screen == nullptr || work == nullptr) return;
  // The glyph's cell box, a blank pixel round the glyph, at the work
  // image's corner.
  const int boxW = glyph.width + 2, boxH = glyph.height + 2;
  if (boxW > work->width || boxH > work->height) return;
  const standin::RECT box{0, 0, boxW, boxH};
  const LayerPasses passes = LayersOf(font);
  for (int i = 0; i < passes.count; ++i) {
    const LayerScope layer(passes.layers[i]);
    MemImg_FillRaw(work, &box, antialiased ? 0 : work->shared->transparentColor);
    WriteSoftGlyph(work, box, font, glyph, 1 - glyph.drawX, 1 - glyph.drawY, 0, color, edgeColor);
    MEMIMG boxView{};
    MemImg_MakeSubImage(&boxView, work, 0, 0, boxW, boxH);
    DrawOnDeviceQuad(screen, boxView, corners, true, antialiased ? 0 : work->shared->transparentColor);
    MemImg_Release(&boxView);
  }
}

int Font_DrawSoftImageQuad(int graph, const GraphVertex corners[4]) {
  MEMIMG* screen = DrawTarget();
  const GraphHandleData* data = GetGraphHandleData(graph);
  if (screen == nullptr || data == nullptr || MemImg_IsReady(&data->softImage) == 0 ||
      data->softImage.shared->hasPalette != 0)
    return -1;
  DrawOnDeviceQuad(screen, data->softImage, corners);
  return 0;
}

namespace {

// Scaled or turned text of a CPU-side cache: every glyph laid out by the
// text walk the devices take and drawn on its own quad. The plain work
// image's key is chosen once for the text's colours.
template <class Walk>
void DrawGlyphByGlyph(FontHandleData* font, std::uint32_t color, std::uint32_t edgeColor, Walk walk) {
  const standin::RECT savedArea = MemImgRenderState.drawArea;
  const std::uint32_t savedTint = GraphicsDrawState.tint & 0xFFFFFF;
  MEMIMG* work = WorkImageFor(FontType_IsAntialiased(font->type));
  if (work == nullptr || DrawTarget() == nullptr) return;
  if (!FontType_IsAntialiased(font->type)) Font_WorkImageKey(work, color, edgeColor);
  walk();
  RestoreArea(savedArea, savedTint);
}

}  // namespace

int DrawTextScaledOnSoftScreen(int x, int y, float xf, float yf, int integerPositions, double scaleX, double scaleY,
                               const char16_t* text, int length, std::uint32_t color, FontHandleData* font,
                               std::uint32_t edgeColor, int vertical) {
  if (Font_SoftTextNeedsGlyphGraphs())
    return DrawTextScaledOnDevice(x, y, xf, yf, integerPositions, scaleX, scaleY, text, length, color, font, edgeColor,
                                  vertical);
  DrawGlyphByGlyph(font, color, edgeColor, [&] {
    ProcessTextGlyphs(kTextPassSoftQuads, x, y, xf, yf, integerPositions, 1, scaleX, scaleY, 0, 0, 0, 0, text, color,
                      nullptr, nullptr, font, edgeColor, length, vertical, nullptr);
  });
  return 0;
}

int DrawTextRotatedOnSoftScreen(int x, int y, double scaleX, double scaleY, double centreX, double centreY,
                                double angle, const char16_t* text, int length, std::uint32_t color,
                                FontHandleData* font, std::uint32_t edgeColor, int vertical) {
  if (Font_SoftTextNeedsGlyphGraphs())
    return DrawTextRotatedOnDevice(x, y, scaleX, scaleY, centreX, centreY, angle, text, length, color, font, edgeColor,
                                   vertical);
  DrawGlyphByGlyph(font, color, edgeColor, [&] {
    ProcessTextGlyphs(kTextPassSoftQuads, x, y, static_cast<float>(x), static_cast<float>(y), 1, 1, scaleX, scaleY, 1,
                      static_cast<float>(centreX), static_cast<float>(centreY), angle, text, color, nullptr, nullptr,
                      font, edgeColor, length, vertical, nullptr);
  });
  return 0;
}

void Font_ResetGlyphWriter() {
  for (GlyphTable& table : g_tables) table = GlyphTable{};
  for (MEMIMG* scratch : {&g_scaledGlyph, &g_edgeWork}) {
    if (MemImg_IsReady(scratch) != 0) MemImg_Release(scratch);
    *scratch = MEMIMG{};
  }
}

int Font_MakeGlyphGraph(const FontHandleData* font, const FontGlyph& glyph, GlyphTexels* texels) {
  *texels = GlyphTexels{};
  if (font->cachePixels == nullptr) return -1;
  const bool edge = FontType_HasEdge(font->type);
  const int w = glyph.width + 2, h = glyph.height + 2;
  const std::size_t area = static_cast<std::size_t>(w) * h;
  std::vector<std::uint32_t> body(area, edge ? 0u : 0x00FFFFFFu), edges(edge ? area : 0, 0u);
  const int cell = font->base.cellSize;
  const int s = glyph.cellColumn * cell;
  for (int y = 0; y < glyph.height; ++y) {
    const std::uint8_t* row =
        font->cachePixels + static_cast<std::ptrdiff_t>(glyph.cellRow * cell + y) * font->cachePitch;
    const std::size_t at = static_cast<std::size_t>(y + 1) * w + 1;
    for (int x = 0; x < glyph.width; ++x) {
      const int v = font->cacheBitsPerPixel == 1 ? (row[(s + x) >> 3] >> (7 - ((s + x) & 7))) & 1 : row[s + x];
      const TexelAlphas a = CellTexelAlphas(font->type, v);
      body[at + x] = static_cast<std::uint32_t>(a.body) << 24 | 0xFFFFFF;
      if (edge) edges[at + x] = static_cast<std::uint32_t>(a.edge) << 24 | 0xFFFFFF;
    }
  }
  // The glyph's graphs take the draw target's depth, as every other graph
  // on it does: the kernels draw an image only onto a target of its own
  // format, and a 32-bit glyph drew nothing on a 16-bit screen.
  const MEMIMG* target = DrawTarget();
  const int bits = target != nullptr && target->shared->format == MEMIMG_FORMAT_RGB565 ? 16 : 32;
  auto makeGraph = [&](std::vector<std::uint32_t>& pixels) {
    BASEIMAGE image{};
    ColorData_SetARGB8(&image.ColorData);
    image.Width = w;
    image.Height = h;
    image.Pitch = w * 4;
    image.Pixels = pixels.data();
    GraphSetupParams params;
    Graphics_InitTextureSetupParams(&params, bits, 1, 0);
    const int graph = Graphics_CreateGraphFromSetupParams(params, w, h, 1, 0, 0);
    Graphics_ReleaseGraphSetupParams(&params);
    if (graph >= 0 && Graphics_TransferBaseImageRect(&image, nullptr, standin::RECT{0, 0, w, h}, 0, 0, graph, 0) < 0) {
      DeleteGraphHandle(graph);
      return -1;
    }
    return graph;
  };
  texels->own = true;
  texels->graph = makeGraph(body);
  if (edge) texels->edgeGraph = makeGraph(edges);
  if (texels->graph < 0 || (edge && texels->edgeGraph < 0)) {
    Font_DeleteGlyphGraph(texels);
    return -1;
  }
  texels->s = texels->t = 1;
  return 0;
}

void Font_DeleteGlyphGraph(GlyphTexels* texels) {
  if (texels->edgeGraph >= 0) DeleteGraphHandle(texels->edgeGraph);
  if (texels->graph >= 0) DeleteGraphHandle(texels->graph);
  *texels = GlyphTexels{};
}

bool Font_SoftTextNeedsGlyphGraphs() { return SoftBlend_ModeSeesTexelsApartFromTint(GraphicsDrawState.blendMode); }

}  // namespace GameLib
