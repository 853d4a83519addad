// The glyph cache of a font handle: square cells of one size laid over one
// image, numbered down each column and then across, and replaced in ring
// order so that the glyph cached longest ago makes room. When a device
// draws, the image is a texture with a CPU-side copy (the rasteriser writes
// the copy, the changed rectangle is uploaded later); otherwise it is one
// column of cells in memory that the software renderer reads directly.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "DxFont.h"
#include "DxGraphics.h"
#include "DxGraphicsSystem.h"
#include "DxLog.h"
#include "DxMemory.h"
#include "Windows/DxFontWin.h"

namespace GameLib {

namespace {

// The texture side grows by doubling from 8 until the cache covers the goal;
// the cell count is capped by the 2,025 records (one is kept spare).
void ChooseTextureSize(const FontHandleData* font, int cellSetting, int* width, int* height, int* cells) {
  const int c = font->base.cellSize;
  const int largest = Graphics_MaxTextureSize();
  const int widthLimit = std::min(FontType_HasEdge(font->type) ? largest / 2 : largest, 8192);
  const int heightLimit = std::min(largest, 8192);
  int screenWidth = 0;
  int screenHeight = 0;
  GetMainScreenSize(&screenWidth, &screenHeight);
  // In 64 bits: a large screen's area times 85 passes the range of an int.
  const std::int64_t areaGoal = static_cast<std::int64_t>(screenWidth) * screenHeight * 85 / 100;

  int w = 8;
  int h = 8;
  int n = (8 / c) * (8 / c);
  while (n < kFontMaxCells) {
    if (cellSetting > 0 ? n >= cellSetting : static_cast<std::int64_t>(w) * h >= areaGoal && n >= 10) break;
    if (w < widthLimit) {
      if (h < heightLimit && h < w) {
        h *= 2;
      } else {
        w *= 2;
      }
    } else if (h >= heightLimit) {
      break;
    } else {
      h *= 2;
    }
    n = (w / c) * (h / c);
  }
  *width = w;
  *height = h;
  *cells = std::min(n, kFontMaxCells);
}

}  // namespace

int CreateFontToHandle(const FontCreateSettingsRecord* settings, FontHandleData* font, int asyncFlag) {
  const std::int64_t edge = FontType_HasEdge(font->type) ? font->edgeSize : 0;
  std::int64_t wideCell = font->base.cellSize + 2 * edge;
  wideCell = (wideCell + 7) & ~std::int64_t{7};
  std::int64_t wideHeight = font->base.height + 2 * edge;
  wideHeight = (wideHeight + 1) & ~std::int64_t{1};
  if (wideCell < wideHeight) wideCell = wideHeight;
  // A cell larger than every renderer's cache can hold is refused on every
  // renderer alike, before anything is made for it: a texture cache could
  // hold none of its glyphs, and a CPU cache would ask for gigabytes.
  if (wideCell > kFontMaxCellSize) {
    AddLogTextUTF16(u"フォントの文字が大きすぎて文字キャッシュに入りません\n");
    return -1;
  }
  const int cell = static_cast<int>(wideCell);
  const int height = static_cast<int>(wideHeight);
  font->base.cellSize = static_cast<std::uint16_t>(cell);
  font->base.height = static_cast<std::uint16_t>(height);
  // The text-output surface comes first: a font whose outlines cannot be
  // read loses its antialiasing there, and the cache must be made in the
  // format of the type the font ends up with.
  if (FontGdi_CreateCacheDib(settings, font, asyncFlag) < 0) return -1;

  const int cellSetting = settings != nullptr ? settings->cellCount : 0;
  font->cacheIsTexture = Graphics_IsDeviceDrawing();
  font->cacheBitDepth = FontType_IsAntialiased(font->type) && font->cacheIsTexture != 0 ? 32 : 16;
  font->dirty = 0;
  font->dirtyLeft = font->dirtyTop = font->dirtyRight = font->dirtyBottom = 0;

  if (font->cacheIsTexture != 0) {
    int w = 0;
    int h = 0;
    int n = 0;
    ChooseTextureSize(font, cellSetting, &w, &h, &n);
    // A device whose largest texture cannot hold one cell refuses the font
    // too: a cache without cells would measure and draw nothing.
    if (n < 1) {
      AddLogTextUTF16(u"フォントの文字が大きすぎて文字キャッシュに入りません\n");
      return -1;
    }
    font->cacheWidth = w;
    font->cacheHeight = h;
    font->cellCount = n;
    font->cellsPerColumn = h / cell;

    const bool antialiased = FontType_IsAntialiased(font->type);
    const ColorData* format =
        LookupTextureColorData(antialiased ? 1 : 0, antialiased ? 0 : 1, 0, font->cacheBitDepth == 32 ? 1 : 0);
    BASEIMAGE& image = font->cacheImage;
    std::memset(&image, 0, sizeof image);
    if (format != nullptr) image.ColorData = *format;
    image.Width = FontType_HasEdge(font->type) ? 2 * w : w;
    image.Height = h;
    image.Pitch = image.ColorData.PixelBytes * image.Width;
    image.Pixels = format != nullptr ? DXALLOC(static_cast<std::size_t>(image.Pitch) * h) : nullptr;
    if (image.Pixels == nullptr) {
      AddLogTextUTF16(u"文字キャッシュ基本イメージ用のメモリの確保に失敗しました\n");
      return -1;
    }
    BaseImage_Fill(&image, 255, 255, 255, 0);

    font->textureMustBeCreated = 1;
    if (CreateGlyphCacheTexture(font) < 0) {
      AddLogTextUTF16(u"テクスチャ文字キャッシュの作成に失敗しました\n");
      font->cacheIsTexture = 0;
      font->cacheBitDepth = 16;
      font->textureMustBeCreated = 0;
      BaseImage_Free(&font->cacheImage);
    }
  }

  if (font->cacheIsTexture == 0) {
    int n = cellSetting > 0 ? cellSetting : std::max(0x50000 / (cell * cell), 20);
    n = std::min(n, kFontMaxCells);
    font->cellCount = n;
    font->cacheWidth = cell;
    font->cacheHeight = cell * n;
    font->cellsPerColumn = n;
    font->cacheBitsPerPixel = font->type == DX_FONTTYPE_NORMAL ? 1 : 8;
    font->cachePitch = (font->cacheBitsPerPixel * cell + 7) / 8;
    font->cachePixels =
        static_cast<std::uint8_t*>(DXCALLOC(static_cast<std::size_t>(font->cachePitch) * font->cacheHeight));
    if (font->cachePixels == nullptr) {
      AddLogTextUTF16(u"フォントのキャッシュ用メモリの確保に失敗しました in CreateFontToHandle");
      return -1;
    }
  }

  font->workBufferSize = (cell + 4) * (cell + 4);
  font->workBuffer = static_cast<std::uint8_t*>(DXALLOC(font->workBufferSize));
  if (font->workBuffer == nullptr) {
    AddLogTextUTF16(u"フォントの作業用バッファの作成に失敗しました\n");
    return -1;
  }
  ResetGlyphCache(font);
  return 0;
}

int CreateGlyphCacheTexture(FontHandleData* font) {
  if (font->textureMustBeCreated != 1) return 0;
  font->textureMustBeCreated = 0;

  GraphSetupParams params;
  if (FontType_IsAntialiased(font->type)) {
    Graphics_InitTextureSetupParams(&params, font->cacheBitDepth, 1, 0);
  } else {
    Graphics_InitTextureSetupParams(&params, 16, 0, 1);
  }
  // The cache outlives DeleteAllGraphs, as a graph made with creation
  // option C off does. The flag goes into this graph's own set-up: the
  // caller's option is never switched, since a font set up on a loader
  // thread would race the caller's graphs made meanwhile.
  params.keepUntilShutdown = 1;
  const int w = font->cacheWidth;
  const int h = font->cacheHeight;
  const bool edge = FontType_HasEdge(font->type);
  // Made at once on this thread, also when this is a font's loading job:
  // queued as a job of its own it would wait for a free loader thread while
  // this one, waiting for it, holds one.
  font->cacheGraph = Graphics_CreateGraphFromSetupParams(params, edge ? 2 * w : w, h, 1, 0, 0, 0);
  font->edgeGraph = -1;
  if (font->cacheGraph >= 0 && edge)
    font->edgeGraph = CreateSubGraphF(0, w, static_cast<float>(w), 0, 0.0f, w, static_cast<float>(w), h,
                                      static_cast<float>(h), font->cacheGraph);
  Graphics_ReleaseGraphSetupParams(&params);
  if (font->cacheGraph < 0) return -1;

  SetGraphLostNotify(font->cacheGraph, &font->textureMustBeCreated);
  int textureWidth = 0;
  int textureHeight = 0;
  GetGraphTextureSize(font->cacheGraph, &textureWidth, &textureHeight);
  font->textureWidth = static_cast<float>(textureWidth);
  font->textureHeight = static_cast<float>(textureHeight);
  font->textureWidthInv = textureWidth > 0 ? 1.0f / font->textureWidth : 0.0f;
  font->textureHeightInv = textureHeight > 0 ? 1.0f / font->textureHeight : 0.0f;
  ResetGlyphCache(font);
  return 0;
}

int ResetGlyphCache(FontHandleData* font) {
  std::memset(font->codeTable, 0, sizeof font->codeTable);
  std::memset(font->glyphs, 0, sizeof font->glyphs);
  std::memset(font->bigCodes, 0, sizeof font->bigCodes);
  font->bigCodeCount = 0;
  const int perColumn = font->cellsPerColumn > 0 ? font->cellsPerColumn : 1;
  for (int i = 0; i < font->cellCount; ++i) {
    font->glyphs[i].cellIndex = i;
    font->glyphs[i].cellColumn = i / perColumn;
    font->glyphs[i].cellRow = i % perColumn;
  }
  font->nextCell = 0;
  return 0;
}

FontGlyph* FindCachedGlyph(FontHandleData* font, std::uint32_t code, std::uint32_t variationSelector) {
  if (code <= 0xFFFF && variationSelector == 0) {
    const FontCodeTableEntry& entry = font->codeTable[code];
    return entry.present != 0 ? entry.glyph : nullptr;
  }
  for (int i = 0; i < font->bigCodeCount; ++i) {
    FontGlyph* glyph = font->bigCodes[i];
    if (glyph->code == code && glyph->variationSelector == variationSelector) return glyph;
  }
  return nullptr;
}

FontGlyph* CacheGlyph(FontHandleData* font, std::uint32_t code, std::uint32_t variationSelector) {
  if (FontGlyph* cached = FindCachedGlyph(font, code, variationSelector); cached != nullptr) return cached;
  if (font->cellCount <= 0) return nullptr;
  FontGlyph* cell = &font->glyphs[font->nextCell];
  const int got = font->fromFontData != 0 ? FontData_GetGlyph(font, cell, code, variationSelector, 1)
                                          : FontGdi_GetGlyph(font, cell, code, variationSelector, 1);
  if (got < 0) return nullptr;
  if (++font->nextCell >= font->cellCount) font->nextCell = 0;
  return cell;
}

std::uint32_t ReadUtf16CodePoint(const void* text, int format, int* bytes) {
  const auto* p = static_cast<const std::uint8_t*>(text);
  auto unit = [&](int i) -> std::uint32_t {
    const std::uint32_t a = p[2 * i];
    const std::uint32_t b = p[2 * i + 1];
    return format == 1200 ? a | b << 8 : a << 8 | b;
  };
  const std::uint32_t first = unit(0);
  // A high surrogate pairs with the unit after it, unless that unit ends the
  // text: the terminator is never taken into a character.
  if ((first & 0xFC00) == 0xD800 && unit(1) != 0) {
    const std::uint32_t second = unit(1);
    if (bytes != nullptr) *bytes = 4;
    return (((first & 0x3FF) << 10) | (second & 0x3FF)) + 0x10000;
  }
  if (bytes != nullptr) *bytes = 2;
  return first;
}

}  // namespace GameLib
