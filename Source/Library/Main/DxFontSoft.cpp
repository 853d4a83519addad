// Text on the software renderer: the glyph writers that copy cells of a
// CPU-side glyph cache into an image, and the three software draw routines
// that decide whether a text is written straight into the drawing target,
// first into a work image that is then blended, stretched or rotated onto
// it, or glyph by glyph with the graph calls as the devices draw it. The
// last serves the blend modes that see more of a glyph than a work image
// keeps: a cache texture's glyph is a box of white texels, clear where
// there is no ink, drawn under the text's colour as tint, and a mode that
// draws clear texels (inverting, adding or multiplying whatever the alpha)
// changes the whole box, and a mode that inverts a texel before tinting it
// turns the white ink black whatever the text's colour.
// Image glyphs are graphs and not cache cells: a text that goes through the
// work image draws them afterwards with the graph calls, at the text's own
// place, scale and turn, as the devices draw them.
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
#include <vector>

#include "DxBaseFunc.h"
#include "DxBaseImage.h"
#include "DxFont.h"
#include "DxGraphics.h"
#include "DxGraphicsSoftBlend.h"
#include "DxGraphicsSystem.h"
#include "DxMemImgBlt.h"
#include "DxMemImgRotate.h"
#include "DxMemImgTriangle.h"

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

// The written pixel for each cache byte value (entry 0 is never written).
struct GlyphTable {
  int type = -1;
  Layout layout = Layout::Byte;
  std::uint32_t colour = 0, edge = 0;
  std::uint32_t value[256] = {};
};

void BuildTable(GlyphTable* t, int type, Layout layout, std::uint32_t c, std::uint32_t d) {
  t->type = type;
  t->layout = layout;
  t->colour = c;
  t->edge = d;
  const bool sixteen = layout == Layout::Rgb565 || layout == Layout::Rgb565Alpha;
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
      // The body covers its share of the pixel over the edge: the alpha of
      // both, and a colour the body's share of the way from edge to text.
      // At most 15 x 1 + 239 = 254.
      const int bodyAlpha = LevelAlpha(body);
      const int alpha = edgeLevel * (15 - body) + bodyAlpha;
      const int f = bodyAlpha * 256 / alpha;
      const Fields mixed{df.r + ((f * (cf.r - df.r)) >> 8), df.g + ((f * (cf.g - df.g)) >> 8),
                         df.b + ((f * (cf.b - df.b)) >> 8)};
      t->value[v] = WithAlpha(JoinFields(mixed, sixteen), alpha, sixteen);
    }
  }
}

GlyphTable g_table;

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
  if (body == 15) return {255, 0};
  return {body == 0 ? 0 : LevelAlpha(body), edge == 0 ? 0 : LevelAlpha(edge)};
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

void WriteSoftGlyph(MEMIMG* dest, const standin::RECT& clip, const FontHandleData* font, const FontGlyph& glyph,
                    int penX, int penY, int vertical, std::uint32_t color, std::uint32_t edgeColor) {
  Layout layout;
  if (dest == nullptr || font->cachePixels == nullptr || !LayoutOf(dest, &layout)) return;
  const bool antialiased = FontType_IsAntialiased(font->type);
  // Antialiased text needs a pixel that carries an alpha.
  if (antialiased && layout != Layout::Rgb565Alpha && layout != Layout::Xrgb8888) return;
  const int w = glyph.width;
  const int h = glyph.height;
  const int cell = font->base.cellSize;
  // Clip to the clip rectangle and to the image itself.
  standin::RECT limit = clip;
  ClipRect(&limit, standin::RECT{0, 0, dest->width, dest->height});

  Walk walk{};
  int s = glyph.cellColumn * cell;
  int t = glyph.cellRow * cell;
  const int bytes = MemImg_BytesPerPixel(dest->shared);
  const std::ptrdiff_t pitch = dest->shared->pitch;
  if (vertical != 1) {
    // A pen near the end of the int range puts the glyph's edges past it.
    const std::int64_t left = std::int64_t{penX} + glyph.drawX, top = std::int64_t{penY} + glyph.drawY;
    standin::RECT r{SaturateToInt32(left), SaturateToInt32(top), SaturateToInt32(left + w), SaturateToInt32(top + h)};
    const standin::RECT whole = r;
    ClipRect(&r, limit);
    if (r.left >= r.right || r.top >= r.bottom) return;
    s += r.left - whole.left;
    t += r.top - whole.top;
    walk.rows = r.bottom - r.top;
    walk.columns = r.right - r.left;
    walk.base = MemImg_PixelAddress(dest, r.left, r.top);
    walk.rowStep = pitch;
    walk.columnStep = bytes;
  } else {
    // Turned clockwise: the glyph's first row becomes the rightmost column
    // and its columns run downwards, so cuts on the right drop leading rows.
    const std::int64_t right = std::int64_t{penX} + font->base.height - glyph.drawY;
    const std::int64_t top = std::int64_t{penY} + glyph.drawX;
    standin::RECT r{SaturateToInt32(right - h), SaturateToInt32(top), SaturateToInt32(right), SaturateToInt32(top + w)};
    const standin::RECT whole = r;
    ClipRect(&r, limit);
    if (r.left >= r.right || r.top >= r.bottom) return;
    s += r.top - whole.top;
    t += whole.right - r.right;
    walk.rows = r.right - r.left;
    walk.columns = r.bottom - r.top;
    walk.base = MemImg_PixelAddress(dest, r.right - 1, r.top);
    walk.rowStep = -bytes;
    walk.columnStep = pitch;
  }
  walk.source = font->cachePixels + static_cast<std::ptrdiff_t>(t) * font->cachePitch;
  walk.sourcePitch = font->cachePitch;
  walk.firstColumn = s;

  if (font->cacheBitsPerPixel == 1) {
    switch (bytes) {
      case 1: WriteBits<1>(walk, color); break;
      case 2: WriteBits<2>(walk, color); break;
      default: WriteBits<4>(walk, color); break;
    }
    return;
  }
  if (g_table.type != font->type || g_table.layout != layout || g_table.colour != color || g_table.edge != edgeColor)
    BuildTable(&g_table, font->type, layout, color, edgeColor);
  switch (bytes) {
    case 1: WriteBytes<1>(walk, g_table.value); break;
    case 2: WriteBytes<2>(walk, g_table.value); break;
    default: WriteBytes<4>(walk, g_table.value); break;
  }
}

namespace {

// The work image holds the text lifted by half the font's height
// adjustment at scale 1, a lift that its stretch scales by `across`, the
// scale across the lines (y for horizontal text, x for vertical). The text
// is lifted by half the adjustment at the scale of y, cut to whole pixels
// at whole positions, whichever way it runs: how far the text must move
// back, on the screen, along the lift.
double LiftCorrection(const FontHandleData* font, double across, double scaleY, bool integerPositions) {
  const int half = font->base.heightAdjust >> 1;
  double lift = half * scaleY;
  if (integerPositions) lift = std::trunc(lift);
  return half * across - lift;
}

// Draws `view` with its point (cx, cy), in its own pixels, on the screen
// point (x, y), scaled and turned by a right angle (sine and cosine whole),
// as the devices draw its quad: corners between pixels, each pixel whose
// centre lies inside showing the texel under its centre. A stretch or turn
// at a scale that is not whole then puts its texel borders where the
// devices put them, also when the lift leaves a fraction of a pixel.
void DrawViewAsQuad(MEMIMG* screen, const MEMIMG& view, double x, double y, double cx, double cy, double scaleX,
                    double scaleY, int sine, int cosine) {
  const std::int32_t w = view.width, h = view.height;
  MemImgTriangleVertex corner[4];
  MemImgFineCorner fine[4];
  const int u[4] = {0, w, 0, w}, v[4] = {0, 0, h, h};
  for (int i = 0; i < 4; ++i) {
    const double ax = (u[i] - cx) * scaleX, ay = (v[i] - cy) * scaleY;
    const double px = x + cosine * ax - sine * ay, py = y + sine * ax + cosine * ay;
    const double steps = static_cast<double>(kMemImgSubPixels);
    fine[i] = {static_cast<std::int64_t>(std::llround(px * steps)) - kMemImgSubPixels / 2,
               static_cast<std::int64_t>(std::llround(py * steps)) - kMemImgSubPixels / 2};
    corner[i] = {SaturateDoubleToInt(std::floor(px)), SaturateDoubleToInt(std::floor(py)), u[i], v[i]};
  }
  SoftDraw_Image(screen, view, 1, [&](MEMIMG* to, const MEMIMG* image, const MEMIMG* blend, int trans) {
    MemImg_DrawTexturedTriangleFine(to, image, &corner[0], &fine[0], trans, blend);
    MemImg_DrawTexturedTriangleFine(to, image, &corner[1], &fine[1], trans, blend);
  });
}

}  // namespace

int RenderTextToWorkImage(FontHandleData* font, const char16_t* text, int length, std::uint32_t color,
                          std::uint32_t edgeColor, int vertical, MEMIMG** workImage, int* size, standin::RECT* rect,
                          standin::RECT* savedArea, std::uint32_t* savedTint) {
  *workImage = nullptr;
  size[0] = size[1] = 0;
  *rect = standin::RECT{0, 0, 0, 0};
  *savedArea = MemImgRenderState.drawArea;
  *savedTint = GraphicsDrawState.tint & 0xFFFFFF;
  MEMIMG* target = DrawTarget();
  if (target == nullptr) return 0;
  ProcessTextGlyphs(0, 0, 0, 0.0f, 0.0f, 1, 0, 1.0, 1.0, 0, 0, 0, 0, text, color, nullptr, nullptr, font, edgeColor,
                    length, vertical, size);
  const bool antialiased = FontType_IsAntialiased(font->type);
  MEMIMG* work = WorkImageFor(antialiased);
  if (work == nullptr) return 0;
  *workImage = work;
  const standin::RECT screen = ScreenRect(work);
  *rect = standin::RECT{0, 0, size[0], size[1]};
  ClipRect(rect, screen);
  MemImg_SetDrawArea(rect);
  const std::uint32_t key = antialiased ? 0 : Font_WorkImageKey(work, color, edgeColor);
  // A measured size may be held at the end of the int range.
  standin::RECT filled{0, 0, SaturateToInt32(std::int64_t{size[0]} + 4), SaturateToInt32(std::int64_t{size[1]} + 4)};
  ClipRect(&filled, screen);
  MemImg_FillRaw(work, &filled, key);
  ProcessTextGlyphs(kTextPassCacheGlyphs, vertical == 1 ? size[0] - font->base.height : 0, 0, 0.0f, 0.0f, 1, 0, 1.0,
                    1.0, 0, 0, 0, 0, text, color, work, &filled, font, edgeColor, length, vertical, nullptr);
  SetDrawTintRGB(255, 255, 255);
  return 0;
}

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

int DrawTextOnSoftScreen(int x, int y, const char16_t* text, int length, std::uint32_t color, FontHandleData* font,
                         std::uint32_t edgeColor, int vertical) {
  if (Font_SoftTextNeedsGlyphGraphs()) return DrawTextOnDevice(x, y, text, length, color, font, edgeColor, vertical);
  MEMIMG* screen = DrawTarget();
  if (screen == nullptr) return 0;
  const GraphicsDrawStateRecord& s = GraphicsDrawState;
  const bool antialiased = FontType_IsAntialiased(font->type);
  // Glyphs that replace the pixels they light are written straight to the
  // screen, unless an alpha test may keep some of them off it.
  if (!antialiased && s.alphaTestMode == -1 &&
      (s.blendMode == MEMIMG_BLEND_COPY || (s.blendMode == MEMIMG_BLEND_ALPHA && s.blendParam == 255))) {
    ProcessTextGlyphs(1, x, y, static_cast<float>(x), static_cast<float>(y), 1, 0, 1.0, 1.0, 0, 0, 0, 0, text, color,
                      screen, &MemImgRenderState.drawArea, font, edgeColor, length, vertical, nullptr);
    return 0;
  }
  int size[2] = {0, 0};
  ProcessTextGlyphs(0, x, y, static_cast<float>(x), static_cast<float>(y), 1, 0, 1.0, 1.0, 0, 0, 0, 0, text, color,
                    nullptr, nullptr, font, edgeColor, length, vertical, size);
  const int w = size[0];
  const int h = size[1];
  const standin::RECT savedArea = MemImgRenderState.drawArea;
  const std::uint32_t savedTint = GraphicsDrawState.tint & 0xFFFFFF;
  MEMIMG* work = WorkImageFor(antialiased);
  if (work == nullptr) return 0;
  // An italic line leans past its advance by up to half a cell.
  const int boxWidth = w + (font->base.italic != 0 ? font->base.cellSize / 2 : 0);
  standin::RECT box{0, 0, boxWidth, h};
  ClipRect(&box, ScreenRect(work));
  MemImg_SetDrawArea(&box);
  MemImg_FillRaw(work, &box, antialiased ? 0 : Font_WorkImageKey(work, color, edgeColor));
  const int shift = vertical == 1 ? w - font->base.height : 0;
  ProcessTextGlyphs(kTextPassCacheGlyphs, shift, 0, static_cast<float>(shift), 0.0f, 1, 0, 1.0, 1.0, 0, 0, 0, 0, text,
                    color, work, &box, font, edgeColor, length, vertical, nullptr);
  SetDrawTintRGB(255, 255, 255);
  const int left = Edge(x, -std::int64_t{shift});
  standin::RECT shown{left, y, Edge(left, boxWidth), Edge(y, h)};
  ClipRect(&shown, savedArea);
  MemImg_SetDrawArea(&shown);
  if (shown.left < shown.right && shown.top < shown.bottom)
    SoftDraw_Image(screen, *work, 1, [&](MEMIMG* to, const MEMIMG* image, const MEMIMG* blend, int trans) {
      MemImg_DrawImage(to, image, left, y, trans, blend);
    });
  RestoreArea(savedArea, savedTint);
  if (font->imageGlyphCount > 0) {
    ProcessTextGlyphs(kTextPassImageGlyphs, x, y, static_cast<float>(x), static_cast<float>(y), 1, 0, 1.0, 1.0, 0, 0,
                      0, 0, text, color, nullptr, nullptr, font, edgeColor, length, vertical, nullptr);
  }
  return 0;
}

int DrawTextScaledOnSoftScreen(int x, int y, float xf, float yf, int integerPositions, double scaleX, double scaleY,
                               const char16_t* text, int length, std::uint32_t color, FontHandleData* font,
                               std::uint32_t edgeColor, int vertical) {
  if (Font_SoftTextNeedsGlyphGraphs())
    return DrawTextScaledOnDevice(x, y, xf, yf, integerPositions, scaleX, scaleY, text, length, color, font, edgeColor,
                                  vertical);
  MEMIMG* work = nullptr;
  int size[2];
  standin::RECT box, savedArea;
  std::uint32_t savedTint;
  RenderTextToWorkImage(font, text, length, color, edgeColor, vertical, &work, size, &box, &savedArea, &savedTint);
  MEMIMG* screen = DrawTarget();
  if (work != nullptr && screen != nullptr) {
    // The work image's corner on the screen, in fractions of a pixel: the
    // first column of vertical text stands one font height right of x.
    double leftF = integerPositions != 0 ? x : xf;
    double topF = integerPositions != 0 ? y : yf;
    if (vertical == 1) {
      leftF -= (size[0] - font->base.height) * scaleX;
      leftF += LiftCorrection(font, scaleX, scaleY, integerPositions != 0);
    } else {
      topF += LiftCorrection(font, scaleY, scaleY, integerPositions != 0);
    }
    // Placed in whole pixels as the devices show it, each pixel showing
    // the texel under its centre: the text starts at the first pixel whose
    // centre is at or past its edge (a half rounds down). Vertical glyphs,
    // whose rows run leftwards, land the same way: the devices show a
    // texture running backwards as the forward one in reverse order.
    const int left = SaturateDoubleToInt(std::ceil(leftF - 0.5));
    const int top = SaturateDoubleToInt(std::ceil(topF - 0.5));
    standin::RECT shown{left, top, Edge(left, std::int64_t{SaturateDoubleToInt((box.right - box.left) * scaleX)} + 3),
                        Edge(top, std::int64_t{SaturateDoubleToInt((box.bottom - box.top) * scaleY)} + 3)};
    ClipRect(&shown, savedArea);
    MemImg_SetDrawArea(&shown);
    // The whole work image at exactly the asked scale; the area shows only
    // the text's box of it.
    const MemImgRect into{left, top, Edge(left, SaturateDoubleToInt(work->width * scaleX)),
                          Edge(top, SaturateDoubleToInt(work->height * scaleY))};
    if (shown.left < shown.right && shown.top < shown.bottom)
      SoftDraw_Image(screen, *work, 1, [&](MEMIMG* to, const MEMIMG* image, const MEMIMG* blend, int trans) {
        MemImg_DrawStretched(to, image, &into, trans, blend);
      });
  }
  RestoreArea(savedArea, savedTint);
  if (font->imageGlyphCount > 0) {
    ProcessTextGlyphs(kTextPassImageGlyphs, x, y, xf, yf, integerPositions, 1, scaleX, scaleY, 0, 0, 0, 0, text,
                      color, nullptr, nullptr, font, edgeColor, length, vertical, nullptr);
  }
  return 0;
}

int DrawTextRotatedOnSoftScreen(int x, int y, double scaleX, double scaleY, double centreX, double centreY,
                                double angle, const char16_t* text, int length, std::uint32_t color,
                                FontHandleData* font, std::uint32_t edgeColor, int vertical) {
  if (Font_SoftTextNeedsGlyphGraphs())
    return DrawTextRotatedOnDevice(x, y, scaleX, scaleY, centreX, centreY, angle, text, length, color, font, edgeColor,
                                   vertical);
  MEMIMG* work = nullptr;
  int size[2];
  standin::RECT box, savedArea;
  std::uint32_t savedTint;
  RenderTextToWorkImage(font, text, length, color, edgeColor, vertical, &work, size, &box, &savedArea, &savedTint);
  MemImg_SetDrawArea(&savedArea);
  MEMIMG* screen = DrawTarget();
  if (work != nullptr && screen != nullptr && box.right > box.left && box.bottom > box.top) {
    MEMIMG view{};
    MemImg_MakeSubImage(&view, work, 0, 0, box.right - box.left, box.bottom - box.top);
    const double w = size[0];
    const double h = size[1];
    // The point of the work image that stands on (x, y). The work image
    // holds the text as the plain draw lays it out at its corner, lift
    // included, so the text turns and scales about that point as one
    // piece. The centre is in the text's own units: along the line, then
    // across it; vertical lines run down and follow each other leftwards
    // from the first, which stands one font height right of the point.
    double cx = centreX, cy = centreY;
    if (vertical == 1) {
      cx = size[0] - font->base.height - centreY;
      cy = centreX;
      // In the work image's own pixels; a text scaled to nothing has none.
      if (scaleX != 0.0) cx -= LiftCorrection(font, scaleX, scaleY, true) / scaleX;
    } else if (scaleY != 0.0) {
      cy -= LiftCorrection(font, scaleY, scaleY, true) / scaleY;
    }
    float sine = 0.0f, cosine = 1.0f;
    SinCosFloat(static_cast<float>(angle), &sine, &cosine);
    const bool rightAngle = std::fabs(std::fabs(sine) - std::round(std::fabs(sine))) < 1e-5 &&
                            std::fabs(std::fabs(cosine) - std::round(std::fabs(cosine))) < 1e-5;
    // Scaled across the lines by a part of a pixel, text at a right angle
    // goes as one quad; the devices also set each glyph on the pixel grid
    // along the line, which a part along the line would not show.
    const double along = vertical == 1 ? scaleY : scaleX, acrossScale = vertical == 1 ? scaleX : scaleY;
    if (rightAngle && along == std::floor(along) && acrossScale != std::floor(acrossScale) && along > 0.0 &&
        acrossScale > 0.0) {
      DrawViewAsQuad(screen, view, x, y, cx, cy, scaleX, scaleY, static_cast<int>(std::lround(sine)),
                     static_cast<int>(std::lround(cosine)));
    } else if (angle != 0.0) {
      // The rotated blit turns the view about its middle: on the pixel
      // corner it is given, or, along a side of odd length at 1:1, on the
      // middle of that pixel. The pixel is the nearest one to where the
      // turn puts the middle (sine and cosine of a right angle are a hair
      // off whole numbers).
      const int viewW = box.right - box.left, viewH = box.bottom - box.top;
      const double halfW = viewW % 2 == 1 && static_cast<float>(scaleX) == 1.0f ? 0.5 : 0.0;
      const double halfH = viewH % 2 == 1 && static_cast<float>(scaleY) == 1.0f ? 0.5 : 0.0;
      const double dx = (viewW / 2.0 - cx) * scaleX;
      const double dy = (viewH / 2.0 - cy) * scaleY;
      // Turned by about a quarter, the view's width runs down the screen.
      const bool across = std::fabs(sine) > std::fabs(cosine);
      const double screenHalfX = across ? halfH : halfW, screenHalfY = across ? halfW : halfH;
      const int atX = SaturateDoubleToInt(std::floor(x + cosine * dx - sine * dy - screenHalfX + 0.5));
      const int atY = SaturateDoubleToInt(std::floor(y + sine * dx + cosine * dy - screenHalfY + 0.5));
      SoftDraw_Image(screen, view, 1, [&](MEMIMG* to, const MEMIMG* image, const MEMIMG* blend, int trans) {
        MemImg_DrawRotated(to, image, atX, atY, static_cast<float>(angle), static_cast<float>(scaleX),
                           static_cast<float>(scaleY), static_cast<std::uint32_t>(trans), 0, 0, blend);
      });
    } else if (scaleX != 1.0 || scaleY != 1.0) {
      const int left = SaturateDoubleToInt(x - scaleX * cx);
      const int top = SaturateDoubleToInt(y - scaleY * cy);
      const MemImgRect into{left, top, Edge(left, SaturateDoubleToInt(w * scaleX)),
                            Edge(top, SaturateDoubleToInt(h * scaleY))};
      SoftDraw_Image(screen, view, 1, [&](MEMIMG* to, const MEMIMG* image, const MEMIMG* blend, int trans) {
        MemImg_DrawStretched(to, image, &into, trans, blend);
      });
    } else {
      const int atX = SaturateDoubleToInt(x - cx), atY = SaturateDoubleToInt(y - cy);
      SoftDraw_Image(screen, view, 1, [&](MEMIMG* to, const MEMIMG* image, const MEMIMG* blend, int trans) {
        MemImg_DrawImage(to, image, atX, atY, trans, blend);
      });
    }
    MemImg_Release(&view);
  }
  RestoreArea(savedArea, savedTint);
  if (font->imageGlyphCount > 0) {
    ProcessTextGlyphs(kTextPassImageGlyphs, x, y, static_cast<float>(x), static_cast<float>(y), 1, 1, scaleX, scaleY,
                      1, static_cast<float>(centreX), static_cast<float>(centreY), angle, text, color, nullptr,
                      nullptr, font, edgeColor, length, vertical, nullptr);
  }
  return 0;
}

void Font_ResetGlyphWriter() { g_table = GlyphTable{}; }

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
  auto makeGraph = [&](std::vector<std::uint32_t>& pixels) {
    BASEIMAGE image{};
    ColorData_SetARGB8(&image.ColorData);
    image.Width = w;
    image.Height = h;
    image.Pitch = w * 4;
    image.Pixels = pixels.data();
    GraphSetupParams params;
    Graphics_InitTextureSetupParams(&params, 32, 1, 0);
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
