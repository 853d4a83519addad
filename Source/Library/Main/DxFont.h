// Font handles (handle type 8, "Font"): one face at one size, thickness and
// style, with its metrics, kerning pairs, a glyph cache of rasterised glyphs,
// up to 256 image glyphs and the default-font settings. The glyph cache lays
// square cells over one image (a texture when a device draws, else a CPU-side
// image) and replaces the glyph cached longest ago; the rasteriser turns the
// glyph images of the GDI back end (Windows/DxFontWin.h) into cache pixels.
#pragma once

#include <cstdint>

#include "DxBaseImage.h"
#include "DxHandle.h"
#include "DxMemImg.h"
#include "standin/gdi32.h"

namespace GameLib {

struct GraphVertex;

// ---- Font types -----------------------------------------------------------------------
// Bit 0 edge, bit 1 antialiasing, bits 4-5 the supersampling level.
inline constexpr int DX_FONTTYPE_NORMAL = 0;
inline constexpr int DX_FONTTYPE_EDGE = 1;
inline constexpr int DX_FONTTYPE_ANTIALIASING = 2;
inline constexpr int DX_FONTTYPE_ANTIALIASING_EDGE = 3;
inline constexpr int DX_FONTTYPE_ANTIALIASING_4X4 = 18;
inline constexpr int DX_FONTTYPE_ANTIALIASING_EDGE_4X4 = 19;
inline constexpr int DX_FONTTYPE_ANTIALIASING_8X8 = 34;
inline constexpr int DX_FONTTYPE_ANTIALIASING_EDGE_8X8 = 35;
inline constexpr int DX_FONTTYPE_ANTIALIASING_16X16 = 50;
inline constexpr int DX_FONTTYPE_ANTIALIASING_EDGE_16X16 = 51;

inline constexpr bool FontType_HasEdge(int type) { return (type & 1) != 0; }
inline constexpr bool FontType_IsAntialiased(int type) { return (type & 2) != 0; }
// 1, 4, 8 or 16.
inline constexpr int FontType_Level(int type) {
  switch (type & 0x30) {
    case 0x10: return 4;
    case 0x20: return 8;
    case 0x30: return 16;
    default: return 1;
  }
}

// ---- Sizes ------------------------------------------------------------------------------
inline constexpr int kFontGlyphRecords = 2025;
inline constexpr int kFontMaxCells = 2024;
// The largest glyph-cache cell, in pixels a side, of any font: the side
// that every renderer's cache holds (a Direct3D 9 texture of 4,096 pixels
// holds an edge font's cells of 2,048 in its left half), and no real font
// needs more. Larger fonts and font-data images are refused.
inline constexpr int kFontMaxCellSize = 2048;
inline constexpr int kFontCodeTableSize = 65536;
inline constexpr int kFontBigCodeMax = 1024;
inline constexpr int kFontImageGlyphMax = 256;
inline constexpr int kFontSubstituteMax = 16;
inline constexpr int kFontFaceUnits = 256;
inline constexpr int kFontHandleMax = 256;

// ---- Records ------------------------------------------------------------------------------

// The settings a font is made with, captured at creation so that later
// changes do not reach a font still being made.
struct FontCreateSettingsRecord {
  std::int32_t cpuCache;       // keep the cache in memory even on a device
  std::int32_t texture16;      // antialiased cache textures of 16 bits
  std::int32_t cellCount;      // 0 = chosen from the cell size
  std::int32_t premultiplied;  // cache pixels premultiplied
  std::int32_t keepHeight;     // no re-made font for the leading
};

struct FontCodeTableEntry;

// Sorted by (first, second), both unsigned, the first more significant.
struct FontKerningPair {
  std::uint32_t first;
  std::uint32_t second;
  std::int32_t amount;  // added to the advance when `second` follows `first`
  std::uint32_t reserved;
};
static_assert(sizeof(FontKerningPair) == 16);

// One glyph: a cache cell or an image glyph.
struct FontGlyph {
  std::uint32_t code;
  std::uint32_t variationSelector;  // U+E0100 to U+E01EF, 0 for none
  std::uint8_t inUse;
  std::uint8_t imageGlyph;
  std::int16_t drawX;  // pen to the image's top-left corner
  std::int16_t drawY;
  std::int16_t advance;
  std::uint16_t width;
  std::uint16_t height;
  std::int32_t cellIndex;  // image glyphs: the graph handle
  std::int32_t cellColumn;
  std::int32_t cellRow;
  FontKerningPair* kerningPairs;  // the first pair whose first code is this code
  std::uint32_t kerningPairCount;
  FontCodeTableEntry* codeEntry;  // null for big-code glyphs and image glyphs
};

struct FontCodeTableEntry {
  std::int32_t present;
  FontGlyph* glyph;
};

struct FontSubstitute {
  std::int32_t handle;
  std::int32_t x;
  std::int32_t y;
};

// The 64-byte metrics block (the same bytes head a font-data file).
struct FontBaseInfo {
  std::uint16_t thickness;     // GDI weight / 100
  std::uint16_t size;          // requested pixel size
  std::uint16_t height;        // one text line, edge included
  std::uint16_t heightAdjust;  // added by the leading compensation
  std::uint8_t italic;
  std::uint8_t unused9;
  std::uint16_t cellSize;  // side of a square cache cell
  std::uint16_t charSet;   // CharSetId, 0 = default
  std::uint16_t codePage;  // 0xFFFF = none
  std::int16_t baseLine;
  std::uint16_t unused18;
  std::uint32_t kerningPairCount;
  std::uint8_t reserved[40];
};
static_assert(sizeof(FontBaseInfo) == 64);

// One glyph record of a font-data image.
struct FontDataGlyph {
  std::uint32_t code;
  std::int32_t compressed;  // the image is an LZ stream
  std::int16_t originX;     // pen to the image's left column
  std::int16_t top;         // line top to the image's first row
  std::int16_t advance;
  std::uint16_t width;
  std::uint16_t height;
  std::uint32_t imageOffset;  // from the start of the glyph image data
  std::uint32_t pitch;
};

// The GDI part of a font handle.
struct FontPlatformData {
  std::int32_t outlineUnusable;  // glyphs come from text output into the DIB
  standin::HBITMAP dib;
  void* dibPixels;
  std::int32_t dibPitch;
  standin::HFONT font;
  standin::GLYPHSET* ranges;
  std::uint8_t* glyphBuffer;
  std::uint32_t glyphBufferSize;
};

// The data block of one font handle.
struct FontHandleData {
  HandleHeader header;
  FontPlatformData* platform;  // platformData below
  int* lostFlag;               // gets 1 when the handle is deleted
  std::int32_t fromFontData;

  // Fonts read from a font-data image: one block holds the tables, the
  // parsed records, a copy of the image, its decoded header and the decode
  // buffer for compressed glyph images.
  void* fontDataBlock;
  std::int32_t fontDataSize;          // bytes of the image
  const std::uint8_t* fontDataImage;  // the kept copy
  const std::uint8_t* fontDataHeader;
  std::int32_t fontDataHeaderSize;
  FontDataGlyph* fontDataGlyphs;
  std::int32_t fontDataGlyphCount;
  const std::uint8_t* fontDataImages;  // the glyph image data
  std::uint32_t fontDataImagesSize;
  std::int32_t glyphLevelKind;
  FontDataGlyph** fontDataCodeTable;  // 65,536 entries
  FontDataGlyph** fontDataBigCodes;   // records of codes above U+FFFF
  std::int32_t fontDataBigCodeCount;
  std::uint8_t* fontDataDecodeBuffer;
  std::uint32_t fontDataDecodeSize;

  // The cache: the first cellCount records are the cells.
  FontGlyph glyphs[kFontGlyphRecords];
  FontCodeTableEntry codeTable[kFontCodeTableSize];
  std::int32_t bigCodeCount;
  FontGlyph* bigCodes[kFontBigCodeMax];
  std::int32_t nextCell;
  std::int32_t cellCount;
  std::uint8_t* cachePixels;  // CPU-side cache
  std::int32_t cachePitch;
  std::int32_t cacheBitsPerPixel;  // 1 or 8
  FontKerningPair* kerningPairs;

  std::int32_t imageGlyphCount;
  FontGlyph imageGlyphs[kFontImageGlyphMax];
  std::int32_t substituteCount;
  FontSubstitute substitutes[kFontSubstituteMax];

  char faceNameChar[kFontFaceUnits];  // in the current char-string format
  char16_t faceName[kFontFaceUnits];
  FontBaseInfo base;
  std::int32_t charCodeFormat;  // -1 = the library's current format
  std::int32_t spacing;
  std::int32_t lineSpacingSet;
  std::int32_t lineSpacing;
  std::int32_t type;
  std::int32_t edgeSize;  // 0 for types without an edge
  BASEIMAGE edgeBrush;    // edge sizes above 4

  // Cache geometry and images.
  std::int32_t cacheWidth;  // the body half of a texture cache
  std::int32_t cacheHeight;
  std::int32_t cellsPerColumn;
  std::uint8_t* workBuffer;
  std::int32_t workBufferSize;
  std::int32_t cacheGraph;  // -1 none
  std::int32_t edgeGraph;   // -1 none
  std::int32_t textureMustBeCreated;
  BASEIMAGE cacheImage;        // CPU-side copy of the texture
  std::int32_t cacheBitDepth;  // 16 or 32
  std::int32_t premultiplied;
  float textureWidth;
  float textureHeight;
  float textureWidthInv;
  float textureHeightInv;
  std::int32_t dirty;
  std::int32_t dirtyLeft;
  std::int32_t dirtyTop;
  std::int32_t dirtyRight;
  std::int32_t dirtyBottom;
  std::int32_t cacheIsTexture;

  FontPlatformData platformData;
};

// The font system's globals.
struct DefaultFontStateRecord {
  std::int32_t handle = -1;
  std::int32_t builtinFallback = 0;
  std::int32_t builtinGraphs[128] = {};
  char16_t face[kFontFaceUnits] = {};
  std::int32_t size = 16;
  std::int32_t thickness = 6;
  std::int32_t type = DX_FONTTYPE_NORMAL;
  std::int32_t charSet = 0;
  std::int32_t edgeSize = 1;
  std::int32_t italic = 0;
  std::int32_t spacing = 0;
  std::int32_t charSetChanged = 0;
  // Set by a setter called before the font system starts.
  std::int32_t faceSetEarly = 0, sizeSetEarly = 0, thicknessSetEarly = 0, typeSetEarly = 0, charSetSetEarly = 0,
               edgeSizeSetEarly = 0, italicSetEarly = 0, spacingSetEarly = 0;
  std::int32_t started = 0;
  char16_t skipChar = 0;  // the full-width space
  // The cell count for fonts made from now on (0 = automatic).
  std::int32_t cellCountSetting = 0;
};
extern DefaultFontStateRecord DefaultFontState;

// ---- Font system --------------------------------------------------------------------------

// Marks the font system started, registers type 8, takes the skip
// character, settles the default settings, builds the rasteriser's tables
// and makes the default font. -1 when already started.
int InitializeFontHandleType();
// Deletes every font handle and, unless ending, makes the default font anew
// (from the old default font's values when there was one); logs its start
// and end lines around an indented block. 0.
int StartFontSystem(int ending);
// Deletes every font handle and ends type 8; -1 when not started.
int TerminateFontSystem();
// Makes every font handle again under the same handle value, with its
// spacing, line spacing and text format (after the graphics system was
// rebuilt); 0.
int RecreateAllFontHandles();
// Drops all font handles, then remakes the default one; -1 when the font
// system has not started.
int ReinitFontSystem();
// Makes or re-makes the default font when its settings changed; 0 or -1.
int EnsureDefaultFont();
// The built-in fallback: the default font made from the built-in font-data
// image, with image glyphs of the 8 x 16 sheet for the codes 0 to 127; 0, or
// -1 when the sheet cannot be decoded or cut.
int Font_MakeBuiltinDefaultFont();
bool Font_BuiltinGlyphsExist();
// Frees the decoded sheet and deletes the glyph graphs.
void Font_ReleaseBuiltin();
// Every global of the font layer back to program start (tests).
void Font_ResetForTests();

// ---- Creation -----------------------------------------------------------------------------

// The record of a font handle without resolving -2 or waiting for a load
// (for the set-up steps, which run inside the load).
FontHandleData* Font_HandleDataDirect(int handle);

void CaptureFontCreateSettings(FontCreateSettingsRecord* settings);
// The face is in the current char-string format (null = empty). A new
// handle or -1.
int CreateFontHandleByName(const char* faceName, int size, int thickness, int type, int charSet, int edgeSize,
                           int italic, int handle = -1);
int CreateFontHandleCore(const FontCreateSettingsRecord* settings, const char16_t* faceName, int size, int thickness,
                         int type, int charSet, int edgeSize, int italic, int handle, int asyncFlag);
int SetupFontHandle(const FontCreateSettingsRecord* settings, int handle, const char16_t* faceName, int size,
                    int thickness, int type, int charSet, int edgeSize, int italic, int asyncFlag);

// Fonts from font-data images ("FNTF"). Without asynchronous loading the
// image is read at once; with it, the queued job reads a copy taken here, so
// the caller's image may go as soon as the call returns. A new handle or -1.
int CreateFontHandleFromData(const FontCreateSettingsRecord* settings, const void* image, int imageSize, int edgeSize,
                             int handle, int asyncFlag);
// 0, or -1 for an image that is not a font-data image of version 0 or 1 or
// whose counts, offsets or sizes do not fit in it.
int SetupFontHandleFromData(const FontCreateSettingsRecord* settings, int handle, const void* image, int imageSize,
                            int edgeSize, int asyncFlag);
// Rasterises the glyph of a font-data font into `cell`; -1 when the font
// has no glyph for the code (or its stored image is damaged).
int FontData_GetGlyph(FontHandleData* font, FontGlyph* cell, std::uint32_t code, std::uint32_t variationSelector,
                      int markDirty);
// The metrics block as the font-data header holds it.
FontBaseInfo FontData_HeaderBaseInfo(const FontHandleData* font);

// The data of a valid font handle (-2: the default font), a pending load
// completed first; null otherwise.
FontHandleData* GetFontHandleData(int handle);

// ---- Per-handle options -------------------------------------------------------------------
int SetFontHandleSpacing(int spacing, int handle);
int SetFontHandleLineSpacing(int lineSpacing, int handle);
int SetFontHandleCharCodeFormat(int format, int handle);
int SetFontHandleLostFlag(int handle, int* flag);
int GetFontHandleCacheIsTexture(int handle);
int IsFontHandleValid(int handle);
int RemoveFontSubstitute(int handle, int substituteHandle);
int AddFontImageGlyph(int handle, const char* character, int graph, int drawX, int drawY, int advance);
int AddFontImageGlyphW(int handle, const char16_t* character, int graph, int drawX, int drawY, int advance);

// ---- Default-font settings ------------------------------------------------------------------
int SetDefaultFontFace(const char* faceName, int charSet);
int SetDefaultFontFaceW(const char16_t* faceName, int charSet);
int SetDefaultFontSize(int size);
int SetDefaultFontThickness(int thickness);
int SetDefaultFontType(int type);
int SetDefaultFontSpacing(int spacing);
int ApplyDefaultFontSettings(const char* faceName, int size, int thickness, int type, int charSet, int edgeSize,
                             int italic);
int SetGlyphCacheCellCount(int count);
// 1 when the face exists for the character set, 0 when not, -1 when the
// name cannot be converted.
int FontFaceExists(const char* faceName, int charSet);

// ---- Glyph cache ----------------------------------------------------------------------------

// Fixes the cell size and makes the cache; 0, or -1 (logged).
int CreateFontToHandle(const FontCreateSettingsRecord* settings, FontHandleData* font, int asyncFlag);
// Makes the cache texture when it must be (re)made, on the calling thread
// (a font's loading job makes it inside that job); 0 or -1.
int CreateGlyphCacheTexture(FontHandleData* font);
// Empties the cache (the pixels stay).
int ResetGlyphCache(FontHandleData* font);
// The cell that holds the glyph of (code, variation selector), or null.
FontGlyph* FindCachedGlyph(FontHandleData* font, std::uint32_t code, std::uint32_t variationSelector);
// The cached glyph, or one fetched from the GDI back end into the next cell
// of the ring (which then moves on); null when the glyph cannot be had.
// Calls on a GDI font lie between FontGdi_BeginGlyphs and FontGdi_EndGlyphs.
FontGlyph* CacheGlyph(FontHandleData* font, std::uint32_t code, std::uint32_t variationSelector);
// Decodes the first character of UTF-16 units: little-endian for format
// 1200, big-endian for any other; *bytes receives 2 or 4.
std::uint32_t ReadUtf16CodePoint(const void* text, int format, int* bytes);

// ---- Glyph rasteriser -------------------------------------------------------------------------

// The form of a glyph image handed to the rasteriser.
enum GlyphLevelKind : int {
  GlyphKind_Bitmap = 0,       // 1 bit per pixel at the font's size
  GlyphKind_Bitmap4X4 = 1,    // 1 bit per pixel, 4 times the size
  GlyphKind_Bitmap8X8 = 2,    // 8 times
  GlyphKind_Bitmap16X16 = 3,  // 16 times
  GlyphKind_Nibbles = 4,      // 4 bits per pixel, levels 0 to 15
  GlyphKind_TextOutput = 5,   // a byte per pixel, non-zero = ink
  GlyphKind_Gray16 = 6,       // a byte per pixel, levels 0 to 16
  GlyphKind_Gray64 = 7,       // a byte per pixel, levels 0 to 64
  GlyphKind_Gray255 = 8,      // a byte per pixel, levels 0 to 255
};

// The level tables (built when the font system starts).
struct FontRasterTables {
  std::uint8_t bitCount[256];
  // The CPU-side cache's level (0, or 2 to 16) of a glyph pixel a cache
  // texture gives alpha 0-255 (see Font_BuildRasterTables).
  std::uint8_t cpuLevelOfAlpha[256];
  std::uint8_t to64From15[16];
  std::uint8_t nibbleLevel[16];
};
extern FontRasterTables FontRasterTable;
void Font_BuildRasterTables();

// The alpha of a pixel covered to `level` on a scale of `top` levels (16 or
// 64): the level's share of 256, less one, and the top level wholly opaque,
// so that a fully covered pixel shows the text's own colour and a level
// reads alike on every scale (level 4 of 16 as level 16 of 64).
constexpr int Font_CoverageAlpha(int level, int top) {
  return level <= 0 ? 0 : level >= top ? 255 : level * (256 / top) - 1;
}

// The brush of an edge above 4 pixels: a filled circle of radius t in a
// (2t + 1)-square 8-bit image; 0 or -1.
int MakeFontEdgeBrush(FontHandleData* font);
// Rasterises one glyph image into `cell` and registers the cell under the
// code. Width, height, origin x, top and advance are in source pixels; a
// blank glyph (or null pixels) has no image. 0, or -1 for a kind the cache
// cannot take.
int RasterizeGlyph(FontHandleData* font, FontGlyph* cell, std::uint32_t code, std::uint32_t variationSelector,
                   int blank, int kind, const void* pixels, int width, int height, int pitch, int originX, int top,
                   int advance, int markDirty);

// ---- Text layout and drawing ---------------------------------------------------------------

// Uploads what the rasteriser changed in the CPU-side copy; 0.
int UploadGlyphCacheChanges(FontHandleData* font);
// Rasterises the listed characters into the next cells of the ring, in one
// batch of the back end; the record of the last one added, or null.
FontGlyph* AddGlyphsToCache(int count, const std::uint32_t* codes, const std::uint32_t* selectors, FontHandleData* font,
                            int markDirty);
// An image glyph (when asked), a cached glyph, or one added now; null when
// none can be had.
FontGlyph* FindGlyph(FontHandleData* font, std::uint32_t code, std::uint32_t selector, int searchImages,
                     int logFailure);
// Splits UTF-16 text into characters (code and variation selector; the
// font system's fixed arrays when null) and caches every missing glyph.
// 0, or -1 without memory for a long text.
int PrepareTextGlyphs(FontHandleData* font, const char16_t* text, int length, std::uint32_t* codes,
                      std::uint32_t* selectors, int* count);
// The passes of ProcessTextGlyphs. A text that the software renderer
// writes into a work image (to blend it whole) takes the cache glyphs there
// and draws its image glyphs, which are graphs, with the graph calls on the
// draw target. Scaled or turned, a text of a CPU-side cache is laid out on
// the draw target glyph by glyph, as the devices lay it out: each glyph on
// the quad a device would draw it on (Font_DrawSoftGlyphQuad,
// Font_DrawSoftImageQuad).
inline constexpr int kTextPassMeasure = 0;
inline constexpr int kTextPassDraw = 1;         // every glyph
inline constexpr int kTextPassCacheGlyphs = 2;  // cache glyphs only
inline constexpr int kTextPassImageGlyphs = 3;  // image glyphs only, on the draw target
inline constexpr int kTextPassSoftQuads = 4;    // every glyph on the software draw target, one quad each
// Every glyph with the graph calls, as a device draws it, also those of a
// CPU-side cache: each is drawn from a graph made for it that holds its
// texels as a cache texture holds them.
inline constexpr int kTextPassGlyphGraphs = 5;
// Lays out like kTextPassMeasure and also finds the box the cache glyphs'
// images cover, which reaches past the advances where a glyph hangs left of
// its pen or past its advance: `sizeOut` then holds six ints, the block's
// width and height and the box's left, top, right and bottom (all four 0
// when no cache glyph has an image).
inline constexpr int kTextPassMeasureInk = 6;
// Lays out (kTextPassMeasure) or draws a text; the widest line's advance,
// 0 for an empty text, -1 on failure. `sizeOut` (two ints, optional) gets
// the block's width and height.
int ProcessTextGlyphs(int pass, int x, int y, float xf, float yf, int integerPositions, int scaleOn, double scaleX,
                      double scaleY, int rotateOn, float centreX, float centreY, double angle, const char16_t* text,
                      std::uint32_t color, MEMIMG* dest, const standin::RECT* clip, FontHandleData* font,
                      std::uint32_t edgeColor, int length, int vertical, int* sizeOut);

// ---- Software glyph drawing ------------------------------------------------------------------

// The 8-bit channels of a colour argument, tinted by the draw state.
void Font_TintedChannels(std::uint32_t color, int* red, int* green, int* blue);
// A colour argument as the pixel value text is written with: tinted by the
// draw state, alpha and spare bits clear (0x00RRGGBB on a device).
std::uint32_t Font_TextPixel(std::uint32_t color);
// Writes one glyph of a CPU-side cache into `dest`, cut to `clip` and to
// the image. Horizontal: the glyph's corner is the pen (penX, penY) plus its
// draw offsets. Vertical: the glyph is turned a quarter turn clockwise, its
// right edge at penX + line height - draw offset y and its top at penY +
// draw offset x (penX being the text's x less the line offset, penY the
// text's y plus the advance). Colours are pixel values (Font_TextPixel).
void WriteSoftGlyph(MEMIMG* dest, const standin::RECT& clip, const FontHandleData* font, const FontGlyph& glyph,
                    int penX, int penY, int vertical, std::uint32_t color, std::uint32_t edgeColor);
// The pixels WriteSoftGlyph covers for that pen, before any clipping.
standin::RECT Font_SoftGlyphRect(const FontHandleData* font, const FontGlyph& glyph, int penX, int penY, int vertical);
// The key colour of the plain work image, moved on past both colours.
std::uint32_t Font_WorkImageKey(MEMIMG* work, std::uint32_t color, std::uint32_t edgeColor);
// Draws one glyph of a CPU-side cache on the software draw target, its
// cell box (the glyph with a blank pixel round it) mapped onto the quad
// `corners` (top-left, top-right, bottom-left and bottom-right of the box;
// their u and v are not read) as a device maps the box's texels onto it.
// Colours are pixel values (Font_TextPixel); the tint should be white.
void Font_DrawSoftGlyphQuad(const FontHandleData* font, const FontGlyph& glyph, const GraphVertex corners[4],
                            std::uint32_t color, std::uint32_t edgeColor);
// The same for an image glyph, the whole of its graph under the tint in
// force; -1 (nothing drawn) when the graph has no software image without a
// palette.
int Font_DrawSoftImageQuad(int graph, const GraphVertex corners[4]);
int DrawTextOnSoftScreen(int x, int y, const char16_t* text, int length, std::uint32_t color, FontHandleData* font,
                         std::uint32_t edgeColor, int vertical);
// Scaled text at (x, y), or at (xf, yf) when integerPositions is 0.
int DrawTextScaledOnSoftScreen(int x, int y, float xf, float yf, int integerPositions, double scaleX, double scaleY,
                               const char16_t* text, int length, std::uint32_t color, FontHandleData* font,
                               std::uint32_t edgeColor, int vertical);
int DrawTextRotatedOnSoftScreen(int x, int y, double scaleX, double scaleY, double centreX, double centreY,
                                double angle, const char16_t* text, int length, std::uint32_t color,
                                FontHandleData* font, std::uint32_t edgeColor, int vertical);
// Forgets the software glyph writer's colour table and frees its scratch
// image.
void Font_ResetGlyphWriter();

// Where a cache glyph's texels are drawn from: the graph of the body
// images and the graph of the edge images (of the same size) and the
// glyph's corner in them. On a cache texture the two are the cache graph
// and the view of its right half, with the reciprocals of the texture's
// size; a glyph of a CPU-side cache gets two graphs of its own (`own`),
// each holding just the glyph and a ring of one texel round it, which a
// turned glyph draws whole.
struct GlyphTexels {
  int graph = -1, edgeGraph = -1;
  int s = 0, t = 0;
  float widthInv = 0.0f, heightInv = 0.0f;
  bool own = false;
};
// Makes the graphs of one glyph of a CPU-side cache as its cell of a cache
// texture holds it: white texels carrying the body's or the edge's alpha,
// in a ring of one texel that the drawing of a cell with its border shows
// (white and clear, or black and clear for a type with an edge, as a
// cleared cell holds it). -1 when they cannot be made.
int Font_MakeGlyphGraph(const FontHandleData* font, const FontGlyph& glyph, GlyphTexels* texels);
void Font_DeleteGlyphGraph(GlyphTexels* texels);
// Sets the draw state's text-drawing flag while it lives and puts back
// the flag it found on every way out; each change makes the back end
// prepare its next draw anew.
class TextDrawingMark {
 public:
  TextDrawingMark();
  ~TextDrawingMark();
  TextDrawingMark(const TextDrawingMark&) = delete;
  TextDrawingMark& operator=(const TextDrawingMark&) = delete;

 private:
  std::int32_t was_;
};

// Whether text in the draw state's blend mode goes glyph by glyph through
// the graph calls on the software renderer (kTextPassGlyphGraphs) rather
// than whole through a work image, which holds only tinted colours on keyed
// pixels: the mode draws fully transparent texels, or inverts a texel
// before tinting it.
bool Font_SoftTextNeedsGlyphGraphs();

// Text drawn glyph by glyph with the graph calls: from the cache texture,
// or from a graph per glyph of a CPU-side cache.
int DrawTextOnDevice(int x, int y, const char16_t* text, int length, std::uint32_t color, FontHandleData* font,
                     std::uint32_t edgeColor, int vertical);
int DrawTextScaledOnDevice(int x, int y, float xf, float yf, int integerPositions, double scaleX, double scaleY,
                           const char16_t* text, int length, std::uint32_t color, FontHandleData* font,
                           std::uint32_t edgeColor, int vertical);
int DrawTextRotatedOnDevice(int x, int y, double scaleX, double scaleY, double centreX, double centreY, double angle,
                            const char16_t* text, int length, std::uint32_t color, FontHandleData* font,
                            std::uint32_t edgeColor, int vertical);

// Wide-text cores: UTF-16 text with a unit count (-1: up to the zero).
int DrawTextWithFontCore(int x, int y, const char16_t* text, int length, std::uint32_t color, int handle,
                         std::uint32_t edgeColor, int vertical);
int DrawTextScaledWithFontCore(float x, float y, double scaleX, double scaleY, const char16_t* text, int length,
                               std::uint32_t color, int handle, std::uint32_t edgeColor, int vertical);
int DrawTextScaledWithFontCoreAt(int x, int y, double scaleX, double scaleY, const char16_t* text, int length,
                                 std::uint32_t color, int handle, std::uint32_t edgeColor, int vertical);
int DrawTextRotatedWithFontCore(int x, int y, double scaleX, double scaleY, double centreX, double centreY,
                                double angle, std::uint32_t color, int handle, std::uint32_t edgeColor, int vertical,
                                const char16_t* text, int length);
// Length 0 counts the units up to the zero, cut to `maxLength` when that is
// not negative; the width in pixels or -1.
int MeasureTextWidthCore(const char16_t* text, int length, int maxLength, int handle, int vertical);
int MeasureTextWidthScaledCore(double scaleX, const char16_t* text, int length, int maxLength, int handle,
                               int vertical);
// Width and height of the whole block of lines; the widest advance or -1.
int MeasureTextSizeCore(const char16_t* text, int length, int handle, int vertical, int* width, int* height);

// ---- Queries, face lists and the handle listing -------------------------------------------

int GetFontHandleSize(int handle);
int GetFontHandleSpacing(int handle);
// Outputs are optional; the face name is cut to `faceNameUnits` units,
// terminator included. 0 or -1.
int GetFontHandleState(char16_t* faceName, int* size, int* thickness, int handle, int* type, int* charSet,
                       int* edgeSize, int* italic, int faceNameUnits = kFontFaceUnits);
// Installed faces, 64 units (bytes for the narrow form) a name; a maximum
// of 0 or less is no limit. The count, or in check-only mode 1 when the
// named face exists and 0 when not; -1 on failure.
int EnumFontFacesCore(char16_t* names, int maxCount, int filter, int byCharSet, int charSet, const char16_t* faceName,
                      int checkOnly);
int EnumFontFaces(char* names, int maxCount, int filter, int byCharSet, int charSet, const char* faceName,
                  int checkOnly);
int EnumFontFacesOfName(char16_t* names, int maxCount, const char16_t* faceName, int charSet);
// The handle-listing line of one font handle.
void DumpFontHandle(HandleHeader* data);

// ---- Public text operations (texts in the font's character-code format; -2 = default font) ----

// The format texts of the handle are read in: its own when set, else its
// character set's, else the library's; -1 for an invalid handle.
int GetFontHandleCharCodeFormat(int handle);
int GetDefaultFontHandle();
int DrawTextWithFont(int x, int y, const char* text, std::uint32_t color, int handle, std::uint32_t edgeColor = 0,
                     int vertical = 0);
int DrawTextDefaultFont(int x, int y, const char* text, std::uint32_t color, std::uint32_t edgeColor = 0);
int DrawFormattedText(int x, int y, std::uint32_t color, const char* format, ...);
int DrawTextScaledWithFont(float x, float y, double scaleX, double scaleY, const char* text, std::uint32_t color,
                           int handle, std::uint32_t edgeColor = 0, int vertical = 0);
int DrawTextRotatedWithFont(int x, int y, double scaleX, double scaleY, double centreX, double centreY, double angle,
                            std::uint32_t color, int handle, std::uint32_t edgeColor, int vertical, const char* text);
// The width of the first `length` characters (negative: all); -1 for an
// invalid handle.
int MeasureTextWidth(const char* text, int length, int handle, int vertical = 0);
int MeasureTextWidthDefaultFont(const char* text, int length, int vertical = 0);

}  // namespace GameLib
