// Rasterising: whatever image a glyph arrives as (GDI bitmaps and grey
// maps, supersampled bitmaps, font-data nibbles or bytes), it ends up as
// cache pixels in one cell.
//
// Every source is first converted to a byte per output pixel, on a 0-16,
// 0-64 or 0-255 grey scale, or kept as a bitmap, so that the writers below
// deal with five sources instead of nine. Supersampled bitmaps are
// reduced by counting set bits per L x L block through a table. Edge images
// are made by stamping a brush around every ink pixel; on an antialiased
// texture the stamps add up like layers of coverage, so two half-covered
// neighbours give a darker edge than one.
#include <algorithm>
#include <cstring>
#include <vector>

#include "DxFont.h"

namespace GameLib {

FontRasterTables FontRasterTable{};

void Font_BuildRasterTables() {
  for (int v = 0; v < 256; ++v) {
    int bits = 0;
    for (int b = v; b != 0; b >>= 1) bits += b & 1;
    FontRasterTable.bitCount[v] = static_cast<std::uint8_t>(bits);
    // The nearest of the cache's 16 levels, whose alphas are 16 L - 1 (a
    // tie goes up). It stores a level less one with 0 as empty, so level 1
    // is not kept: any covered pixel takes at least level 2 and stays lit,
    // as in a cache texture. Only a wholly covered pixel takes the top
    // level, which hides the edge beneath it as a cache texture of 64
    // levels hides it.
    FontRasterTable.cpuLevelOfAlpha[v] = static_cast<std::uint8_t>(v == 0     ? 0
                                                                   : v == 255 ? 16
                                                                              : std::clamp((v + 9) / 16, 2, 15));
  }
  for (int v = 0; v < 16; ++v) {
    FontRasterTable.to64From15[v] = static_cast<std::uint8_t>(v * 64 / 15);
    FontRasterTable.nibbleLevel[v] = static_cast<std::uint8_t>(v == 0 ? 0 : v + 1);
  }
}

int MakeFontEdgeBrush(FontHandleData* font) {
  const int t = font->edgeSize;
  BASEIMAGE& brush = font->edgeBrush;
  if (BaseImage_CreatePal8(2 * t + 1, 2 * t + 1, &brush, 0) < 0) return -1;
  brush.ColorData.Palette[0] = ColorPaletteEntry{0, 0, 0, 0};
  brush.ColorData.Palette[1] = ColorPaletteEntry{255, 255, 255, 0};
  for (int y = 0; y < brush.Height; ++y)
    std::memset(static_cast<std::uint8_t*>(brush.Pixels) + static_cast<std::ptrdiff_t>(y) * brush.Pitch, 0,
                static_cast<std::size_t>(brush.Width));
  BaseImage_DrawCircle(&brush, t, t, t, 255, 255, 255, 0, 1);
  return 0;
}

namespace {

// Rounds toward minus infinity (the metrics of glyphs left of the pen and
// above the line are negative).
int FloorDiv(int a, int b) {
  const int q = a / b;
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

int LevelOfKind(int kind) {
  switch (kind) {
    case GlyphKind_Bitmap4X4: return 4;
    case GlyphKind_Bitmap8X8: return 8;
    case GlyphKind_Bitmap16X16: return 16;
    default: return 1;
  }
}

// Whether the cache of this font takes glyphs of this kind.
bool CacheTakesKind(const FontHandleData* font, int kind) {
  const bool antialiased = FontType_IsAntialiased(font->type);
  const bool bitmap = kind == GlyphKind_Bitmap || kind == GlyphKind_TextOutput;
  if (kind < GlyphKind_Bitmap || kind > GlyphKind_Gray255) return false;
  if (font->cacheIsTexture != 0) {
    if (font->cacheBitDepth != 32) return bitmap;
    return kind != GlyphKind_Gray16;
  }
  return antialiased ? !bitmap : bitmap;
}

// The brush, visited as offsets from the ink pixel: the fixed stamps of
// the small edges as a list, the font's brush image of a larger edge pixel
// by pixel, so that it reaches the full edge size however large that is.
struct Brush {
  int count = 0;
  std::int8_t dx[9 * 9];
  std::int8_t dy[9 * 9];
  const std::uint8_t* image = nullptr;  // (2 reach + 1) square, non-zero pixels stamp
  std::ptrdiff_t pitch = 0;
  int reach = 0;

  void Add(int x, int y) {
    dx[count] = static_cast<std::int8_t>(x);
    dy[count] = static_cast<std::int8_t>(y);
    ++count;
  }
  template <class Stamp>
  void ForEach(Stamp&& stamp) const {
    for (int i = 0; i < count; ++i) stamp(dx[i], dy[i]);
    if (image == nullptr) return;
    for (int y = -reach; y <= reach; ++y) {
      const std::uint8_t* row = image + static_cast<std::ptrdiff_t>(y + reach) * pitch;
      for (int x = -reach; x <= reach; ++x)
        if (row[x + reach] != 0) stamp(x, y);
    }
  }
};

constexpr const char* kDisc2[] = {".###.", "#####", "#####", "#####", ".###."};
constexpr const char* kDisc3[] = {"...#...", ".#####.", ".#####.", "#######", ".#####.", ".#####.", "...#..."};
constexpr const char* kDisc4[] = {"..#####..", ".#######.", "#########", "#########", "#########",
                                  "#########", "#########", ".#######.", "..#####.."};

void MakeBrush(const FontHandleData* font, Brush* brush) {
  const int t = font->edgeSize;
  if (t == 1) {
    // All eight neighbours, on the CPU cache as in a cache texture: the
    // edge grows by the same square whichever renderer draws the text,
    // as the larger discs also reach the diagonal neighbours.
    for (int y = -1; y <= 1; ++y)
      for (int x = -1; x <= 1; ++x)
        if (x != 0 || y != 0) brush->Add(x, y);
    return;
  }
  const char* const* rows = t == 2 ? kDisc2 : t == 3 ? kDisc3 : t == 4 ? kDisc4 : nullptr;
  if (rows != nullptr) {
    for (int y = 0; y <= 2 * t; ++y)
      for (int x = 0; x <= 2 * t; ++x)
        if (rows[y][x] == '#') brush->Add(x - t, y - t);
    return;
  }
  // Larger edges use the font's own brush image, made at its creation as
  // 2t + 1 pixels each way.
  const BASEIMAGE& image = font->edgeBrush;
  if (image.Pixels == nullptr || image.Width != 2 * t + 1 || image.Height != 2 * t + 1) return;
  brush->image = static_cast<const std::uint8_t*>(image.Pixels);
  brush->pitch = image.Pitch;
  brush->reach = t;
}

// The coverage `e` an edge pixel has so far, joined by the stamp of an ink
// pixel of coverage `v`: the stamp fills its own share of the part of the
// pixel still bare, so two half-covering neighbours give three quarters.
// Levels run to `full`, which is 1 << `shift` (255 with a shift of 8).
int AddCoverage(int e, int v, int full, int shift) { return e + (((full - e) * v) >> shift); }

// The prepared source: one byte per final pixel (kinds 5 to 8) or a
// bitmap of one bit per pixel (kind 0).
struct Levels {
  const std::uint8_t* pixels;
  int pitch;
  int kind;
  int Get(int x, int y) const {
    const std::uint8_t* row = pixels + static_cast<std::ptrdiff_t>(y) * pitch;
    if (kind == GlyphKind_Bitmap) return (row[x >> 3] >> (7 - (x & 7))) & 1;
    return row[x];
  }
};

// Counts the set bits of the L x L block of final pixel (x, y); source rows
// outside the image count as empty.
int CountBlock(const std::uint8_t* source, int pitch, int height, int level, int x, int firstRow) {
  int count = 0;
  for (int i = 0; i < level; ++i) {
    const int row = firstRow + i;
    if (row < 0 || row >= height) continue;
    const std::uint8_t* line = source + static_cast<std::ptrdiff_t>(row) * pitch;
    if (level == 4) {
      if ((x >> 1) >= pitch) continue;
      const std::uint8_t byte = line[x >> 1];
      count += FontRasterTable.bitCount[(x & 1) == 0 ? byte >> 4 : byte & 0x0F];
    } else if (level == 8) {
      if (x < pitch) count += FontRasterTable.bitCount[line[x]];
    } else {
      if (2 * x < pitch) count += FontRasterTable.bitCount[line[2 * x]];
      if (2 * x + 1 < pitch) count += FontRasterTable.bitCount[line[2 * x + 1]];
    }
  }
  return count;
}

// Brings the source to a scale the cache writes. The work buffer holds the
// converted levels, `width` x `height` at pitch `width`.
// `fine` asks for the levels a 32-bit cache texture takes whatever the
// font's cache is (the CPU-side cache's edges are built from them), written
// into `work` (at least width x height bytes) in place of the work buffer.
Levels PrepareLevels(FontHandleData* font, int kind, const std::uint8_t* source, int pitch, int sourceHeight, int width,
                     int height, int remainder, bool fine = false, std::uint8_t* fineWork = nullptr) {
  const bool texture = font->cacheIsTexture != 0 || fine;
  const bool big = fine || (texture && font->cacheBitDepth == 32);
  std::uint8_t* work = fine ? fineWork : font->workBuffer;
  const Levels asGiven{source, pitch, kind};
  if (kind == GlyphKind_Bitmap || kind == GlyphKind_TextOutput || kind == GlyphKind_Gray16 ||
      (texture && (kind == GlyphKind_Gray64 || kind == GlyphKind_Gray255)))
    return asGiven;

  std::memset(work, 0,
              fine ? static_cast<std::size_t>(width) * static_cast<std::size_t>(height)
                   : static_cast<std::size_t>(font->workBufferSize));
  Levels out{work, width, GlyphKind_Gray16};
  if (kind >= GlyphKind_Bitmap4X4 && kind <= GlyphKind_Bitmap16X16) {
    const int level = LevelOfKind(kind);
    out.kind = !big ? GlyphKind_Gray16 : level == 16 ? GlyphKind_Gray255 : GlyphKind_Gray64;
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        const int count = CountBlock(source, pitch, sourceHeight, level, x, y * level - remainder);
        // The alpha a cache texture gives the pixel, and on the CPU-side
        // cache the level nearest it: cutting the count to a level instead
        // dropped a faint pixel the texture lights (under 2 of 16 levels).
        const int alpha = level == 16 ? std::min(count, 255) : Font_CoverageAlpha(count, level == 4 ? 16 : 64);
        const int v = !big         ? FontRasterTable.cpuLevelOfAlpha[alpha]
                      : level == 4 ? count * 4
                      : level == 8 ? count
                                   : alpha;
        work[y * width + x] = static_cast<std::uint8_t>(v);
      }
    }
    return out;
  }
  if (kind == GlyphKind_Nibbles) {
    out.kind = texture ? GlyphKind_Gray64 : GlyphKind_Gray16;
    for (int y = 0; y < height; ++y) {
      const std::uint8_t* line = source + static_cast<std::ptrdiff_t>(y) * pitch;
      for (int x = 0; x < width; ++x) {
        const int v = (x & 1) == 0 ? line[x >> 1] >> 4 : line[x >> 1] & 0x0F;
        work[y * width + x] = texture ? FontRasterTable.to64From15[v] : FontRasterTable.nibbleLevel[v];
      }
    }
    return out;
  }
  // Kinds 7 and 8 on a CPU-side cache: each pixel takes the level nearest
  // the alpha a cache texture gives it.
  for (int y = 0; y < height; ++y) {
    const std::uint8_t* line = source + static_cast<std::ptrdiff_t>(y) * pitch;
    for (int x = 0; x < width; ++x) {
      const int v = line[x];
      const int alpha = kind == GlyphKind_Gray64 ? Font_CoverageAlpha(v, 64) : v;
      work[y * width + x] = FontRasterTable.cpuLevelOfAlpha[alpha];
    }
  }
  return out;
}

// Pixels of the texture cache's CPU-side copy.
struct CacheWriter {
  BASEIMAGE* image;
  std::uint32_t white;  // white with the transparency bit or alpha clear
  std::uint32_t alphaMask;
  int alphaLoc;
  int bytes;

  std::uint8_t* At(int x, int y) const {
    return static_cast<std::uint8_t*>(image->Pixels) + static_cast<std::ptrdiff_t>(y) * image->Pitch + x * bytes;
  }
  std::uint32_t Get(int x, int y) const {
    std::uint32_t v = 0;
    std::memcpy(&v, At(x, y), static_cast<std::size_t>(bytes));
    return v;
  }
  void Put(int x, int y, std::uint32_t v) const { std::memcpy(At(x, y), &v, static_cast<std::size_t>(bytes)); }
  // White with the given alpha (0-255); a one-bit format keeps any alpha above 0.
  std::uint32_t White(int alpha) const {
    if (alphaMask == 0) return white;
    const std::uint32_t a = static_cast<std::uint32_t>(alpha) << alphaLoc;
    if (bytes == 2) return white | (alpha != 0 ? alphaMask : 0);
    return white | (a & alphaMask);
  }
};

CacheWriter MakeWriter(BASEIMAGE* image) {
  const ColorData& cd = image->ColorData;
  CacheWriter w{image, cd.RedMask | cd.GreenMask | cd.BlueMask | cd.SpareMask, cd.AlphaMask, cd.AlphaLoc,
                cd.PixelBytes};
  return w;
}

// Glyphs without edge on a texture cache.
void WriteTexturePlain(FontHandleData* font, const Levels& src, int x0, int y0, int width, int height) {
  const CacheWriter w = MakeWriter(&font->cacheImage);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const int v = src.Get(x, y);
      int alpha;
      switch (src.kind) {
        case GlyphKind_Gray64: alpha = Font_CoverageAlpha(v, 64); break;
        case GlyphKind_Gray255: alpha = v; break;
        default: alpha = v != 0 ? 255 : 0; break;
      }
      w.Put(x0 + x, y0 + y, w.White(alpha));
    }
  }
}

// Glyphs with edge on a texture cache: marks first, pixels in a final pass.
void WriteTextureEdge(FontHandleData* font, const Levels& src, int x0, int y0, int width, int height) {
  const CacheWriter w = MakeWriter(&font->cacheImage);
  const int t = font->edgeSize;
  const int edgeShift = font->cacheWidth;
  Brush brush;
  MakeBrush(font, &brush);
  const bool bits16 = font->cacheBitDepth != 32;
  // Bitmaps on a 32-bit cache count as fully covered ink on the 0-64 scale.
  const bool scale255 = src.kind == GlyphKind_Gray255;
  const int full = scale255 ? 255 : 64;
  const int shift = scale255 ? 8 : 6;
  auto level = [&](int x, int y) {
    const int v = src.Get(x, y);
    if (src.kind == GlyphKind_Bitmap || src.kind == GlyphKind_TextOutput) return v != 0 ? full : 0;
    return v;
  };

  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const int v = level(x, y);
      if (v == 0) continue;
      const int bx = x0 + t + x;
      const int by = y0 + t + y;
      w.Put(bx, by, bits16 ? 1u : static_cast<std::uint32_t>(v));
      brush.ForEach([&](int dx, int dy) {
        const int ex = bx + dx + edgeShift;
        const int ey = by + dy;
        if (bits16) {
          w.Put(ex, ey, 1);
        } else {
          w.Put(ex, ey, static_cast<std::uint32_t>(AddCoverage(static_cast<int>(w.Get(ex, ey)), v, full, shift)));
        }
      });
    }
  }

  for (int y = 0; y < height + 2 * t; ++y) {
    for (int x = 0; x < width + 2 * t; ++x) {
      const int bx = x0 + x;
      const int by = y0 + y;
      const int body = static_cast<int>(w.Get(bx, by));
      const int edge = static_cast<int>(w.Get(bx + edgeShift, by));
      if (bits16) {
        w.Put(bx, by, w.White(body != 0 ? 255 : 0));
        w.Put(bx + edgeShift, by, w.White(body == 0 && edge != 0 ? 255 : 0));
      } else if (scale255) {
        w.Put(bx, by, w.White(body));
        w.Put(bx + edgeShift, by, w.White(edge));
      } else {
        // A wholly covered body hides its edge.
        w.Put(bx, by, w.White(Font_CoverageAlpha(body, 64)));
        w.Put(bx + edgeShift, by, w.White(body == 64 ? 0 : Font_CoverageAlpha(edge, 64)));
      }
    }
  }
}

void WriteCpuPlain(FontHandleData* font, const Levels& src, std::uint8_t* cell, int width, int height) {
  const int pitch = font->cachePitch;
  if (font->cacheBitsPerPixel == 1) {
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x)
        if (src.Get(x, y) != 0) cell[y * pitch + (x >> 3)] |= static_cast<std::uint8_t>(0x80 >> (x & 7));
    return;
  }
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const int v = src.Get(x, y);
      if (v > 0) cell[y * pitch + x] = static_cast<std::uint8_t>(v - 1);
    }
}

// The level of the CPU-side cache (0, or 2 to 16) whose alpha lies
// nearest `alpha`. It stores a level less one with 0 as empty, so level 1
// is not kept: any alpha above 0 takes at least level 2 and stays lit, as
// the body's faintest levels do, where a cache texture lights it.
int CpuLevelOfAlpha(int alpha) {
  if (alpha <= 0) return 0;
  return std::max(2, (alpha + 8) / 16);
}

// `body` holds the levels the cell keeps for the glyph (0-16); `fine` the
// same glyph on the scale a cache texture takes (0-64 or 0-255; a 0-16
// source counts four to a level), from which the edge is built.
void WriteCpuEdge(FontHandleData* font, const Levels& body, const Levels& fine, std::uint8_t* cell, int width,
                  int height) {
  const int pitch = font->cachePitch;
  const int t = font->edgeSize;
  Brush brush;
  MakeBrush(font, &brush);
  const Levels& src = body;
  if (!FontType_IsAntialiased(font->type)) {
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x)
        if (src.Get(x, y) != 0) cell[(y + t) * pitch + x + t] = 1;
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        if (src.Get(x, y) == 0) continue;
        brush.ForEach([&](int dx, int dy) {
          std::uint8_t& p = cell[(y + t + dy) * pitch + x + t + dx];
          if (p != 1) p = 2;
        });
      }
    return;
  }
  // The edge levels add up from the fine levels exactly as a cache
  // texture's do, and only the sum is cut to the 16 levels the cell keeps
  // (its alpha to the nearest level's, in the high nibble less one): the
  // two caches' edges part by no more than that one cut.
  const bool scale255 = fine.kind == GlyphKind_Gray255;
  const int full = scale255 ? 255 : 64;
  const int shift = scale255 ? 8 : 6;
  const int step = fine.kind == GlyphKind_Gray16 ? 4 : 1;
  const int across = width + 2 * t;
  // Kept from glyph to glyph: a cold cache rasterises many in a row.
  thread_local std::vector<std::uint8_t> edge;
  edge.assign(static_cast<std::size_t>(across) * static_cast<std::size_t>(height + 2 * t), 0);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const int b = src.Get(x, y);
      if (b != 0) {
        std::uint8_t& p = cell[(y + t) * pitch + x + t];
        p = static_cast<std::uint8_t>((p & 0xF0) | (b - 1));
      }
      const int v = std::min(fine.Get(x, y) * step, full);
      if (v == 0) continue;
      brush.ForEach([&](int dx, int dy) {
        std::uint8_t& e = edge[static_cast<std::size_t>((y + t + dy) * across + x + t + dx)];
        e = static_cast<std::uint8_t>(AddCoverage(e, v, full, shift));
      });
    }
  for (int y = 0; y < height + 2 * t; ++y)
    for (int x = 0; x < across; ++x) {
      const int e = edge[static_cast<std::size_t>(y * across + x)];
      const int level = CpuLevelOfAlpha(scale255 ? e : Font_CoverageAlpha(e, 64));
      std::uint8_t& p = cell[y * pitch + x];
      if (level > 1) p = static_cast<std::uint8_t>((p & 0x0F) | (level - 1) << 4);
    }
}

void FreeCell(FontHandleData* font, FontGlyph* cell) {
  if (cell->inUse == 0) return;
  if (cell->codeEntry != nullptr) {
    cell->codeEntry->present = 0;
    cell->codeEntry->glyph = nullptr;
  } else {
    for (int i = 0; i < font->bigCodeCount; ++i) {
      if (font->bigCodes[i] != cell) continue;
      std::memmove(&font->bigCodes[i], &font->bigCodes[i + 1],
                   sizeof(FontGlyph*) * static_cast<std::size_t>(font->bigCodeCount - i - 1));
      --font->bigCodeCount;
      font->bigCodes[font->bigCodeCount] = nullptr;
      break;
    }
  }
  cell->codeEntry = nullptr;
  cell->inUse = 0;
}

void FindKerningPairs(FontHandleData* font, FontGlyph* cell) {
  cell->kerningPairs = nullptr;
  cell->kerningPairCount = 0;
  const std::uint32_t count = font->base.kerningPairCount;
  if (font->kerningPairs == nullptr || count == 0) return;
  FontKerningPair* begin = font->kerningPairs;
  FontKerningPair* end = begin + count;
  FontKerningPair* first = std::lower_bound(
      begin, end, cell->code, [](const FontKerningPair& pair, std::uint32_t code) { return pair.first < code; });
  std::uint32_t n = 0;
  while (first + n != end && first[n].first == cell->code) ++n;
  if (n == 0) return;
  cell->kerningPairs = first;
  cell->kerningPairCount = n;
}

void RegisterCell(FontHandleData* font, FontGlyph* cell) {
  if (cell->code > 0xFFFF || cell->variationSelector != 0) {
    if (font->bigCodeCount >= kFontBigCodeMax) {
      FontGlyph* oldest = font->bigCodes[0];
      std::memmove(&font->bigCodes[0], &font->bigCodes[1], sizeof(FontGlyph*) * (kFontBigCodeMax - 1));
      --font->bigCodeCount;
      if (oldest != nullptr) oldest->inUse = 0;
    }
    font->bigCodes[font->bigCodeCount++] = cell;
    cell->codeEntry = nullptr;
  } else {
    FontCodeTableEntry& entry = font->codeTable[cell->code];
    entry.present = 1;
    entry.glyph = cell;
    cell->codeEntry = &entry;
  }
  cell->inUse = 1;
  cell->imageGlyph = 0;
}

}  // namespace

int RasterizeGlyph(FontHandleData* font, FontGlyph* cell, std::uint32_t code, std::uint32_t variationSelector,
                   int blank, int kind, const void* pixels, int width, int height, int pitch, int originX, int top,
                   int advance, int markDirty) {
  FreeCell(font, cell);
  const bool hasImage = blank == 0 && pixels != nullptr;
  if (hasImage && !CacheTakesKind(font, kind)) return -1;

  cell->code = code;
  cell->variationSelector = variationSelector;
  FindKerningPairs(font, cell);

  // The level is the kind's whether or not the glyph has an image: a blank
  // glyph of a supersampled kind (say a space rendered at eight times the
  // size) still reports its advance at the larger size.
  const int level = LevelOfKind(kind);
  const int q = level / 4;
  const bool edge = FontType_HasEdge(font->type);
  const int t = edge ? font->edgeSize : 0;
  const bool texture = font->cacheIsTexture != 0;
  const int c = font->base.cellSize;
  const int cellX = cell->cellColumn * c;
  const int cellY = cell->cellRow * c;

  if (!hasImage) {
    cell->drawX = 0;
    cell->drawY = 0;
    cell->width = 0;
    cell->height = 0;
    cell->advance = static_cast<std::int16_t>(FloorDiv(advance + q, level) + 2 * t);
  } else {
    const int drawY = FloorDiv(top, level);
    const int remainder = top - level * drawY;
    int w = (width + level - 1) / level;
    int h = (height + remainder + level - 1) / level;
    // A glyph larger than its cell is cut to the cell: writing on would
    // reach the neighbouring cells (or beyond the cache image).
    const int room = c - (texture ? 1 : 0) - 2 * t;
    w = std::clamp(w, 0, std::max(room, 0));
    h = std::clamp(h, 0, std::max(room, 0));
    cell->drawX = static_cast<std::int16_t>(FloorDiv(originX + q, level));
    cell->drawY = static_cast<std::int16_t>(drawY);
    cell->advance = static_cast<std::int16_t>(FloorDiv(advance + q, level) + 2 * t);
    cell->width = static_cast<std::uint16_t>(w + 2 * t);
    cell->height = static_cast<std::uint16_t>(h + 2 * t);

    // Clear the cell.
    if (texture) {
      if (edge) {
        BaseImage_ClearRect(&font->cacheImage, cellX, cellY, c, c);
        BaseImage_ClearRect(&font->cacheImage, cellX + font->cacheWidth, cellY, c, c);
      } else {
        BaseImage_FillRect(&font->cacheImage, cellX, cellY, c, c, 255, 255, 255, 0);
      }
    } else {
      std::memset(font->cachePixels + static_cast<std::ptrdiff_t>(cellY) * font->cachePitch, 0,
                  static_cast<std::size_t>(c) * font->cachePitch);
    }

    const Levels levels =
        PrepareLevels(font, kind, static_cast<const std::uint8_t*>(pixels), pitch, height, w, h, remainder);
    if (texture) {
      if (edge) {
        WriteTextureEdge(font, levels, cellX + 1, cellY + 1, w, h);
      } else {
        WriteTexturePlain(font, levels, cellX + 1, cellY + 1, w, h);
      }
    } else {
      std::uint8_t* cellPixels = font->cachePixels + static_cast<std::ptrdiff_t>(cellY) * font->cachePitch;
      if (edge) {
        thread_local std::vector<std::uint8_t> fineWork;
        Levels fine = levels;
        if (FontType_IsAntialiased(font->type)) {
          fineWork.resize(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
          fine = PrepareLevels(font, kind, static_cast<const std::uint8_t*>(pixels), pitch, height, w, h, remainder,
                               true, fineWork.data());
        }
        WriteCpuEdge(font, levels, fine, cellPixels, w, h);
      } else {
        WriteCpuPlain(font, levels, cellPixels, w, h);
      }
    }
  }

  if (texture && markDirty != 0) {
    if (font->dirty == 0) {
      font->dirty = 1;
      font->dirtyLeft = cellX;
      font->dirtyTop = cellY;
      font->dirtyRight = cellX + c;
      font->dirtyBottom = cellY + c;
    } else {
      font->dirtyLeft = std::min(font->dirtyLeft, cellX);
      font->dirtyTop = std::min(font->dirtyTop, cellY);
      font->dirtyRight = std::max(font->dirtyRight, cellX + c);
      font->dirtyBottom = std::max(font->dirtyBottom, cellY + c);
    }
  }
  RegisterCell(font, cell);
  return 0;
}

}  // namespace GameLib
