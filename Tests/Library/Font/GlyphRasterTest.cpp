// The glyph rasteriser: glyphs of every level kind, from the fake back end
// or handed in directly, against cells worked out by hand.
#include <cstring>
#include <string>
#include <vector>

#include "Library/Font/FontFixture.h"

namespace fonttest {
namespace {

using namespace GameLib;
using testsupport::FakeGlyph;

class GlyphRasterTest : public FontFixture {
 protected:
  // Fetches one glyph of the fake back end into the font's cache.
  const FontGlyph* Fetch(FontHandleData* font, std::uint32_t code) {
    if (FontGdi_BeginGlyphs(font) != 0) return nullptr;
    const FontGlyph* glyph = CacheGlyph(font, code, 0);
    FontGdi_EndGlyphs(font);
    return glyph;
  }
  // A byte of a CPU-side cell (8 bits per pixel), or the bit of a 1-bit cell.
  static int Cpu(const FontHandleData* font, const FontGlyph* glyph, int x, int y) {
    const int c = font->base.cellSize;
    const std::uint8_t* row = font->cachePixels + (glyph->cellRow * c + y) * font->cachePitch;
    if (font->cacheBitsPerPixel == 1) return (row[x >> 3] >> (7 - (x & 7))) & 1;
    return row[x];
  }
  // Alpha (or the transparency bit as 0/255) of a texture-cache pixel,
  // counted from the cell's corner; `edge` reads the edge half.
  static int Alpha(const FontHandleData* font, const FontGlyph* glyph, int x, int y, bool edge = false) {
    const int c = font->base.cellSize;
    const BASEIMAGE& image = font->cacheImage;
    const int px = glyph->cellColumn * c + x + (edge ? font->cacheWidth : 0);
    const int py = glyph->cellRow * c + y;
    std::uint32_t v = 0;
    std::memcpy(&v, static_cast<const std::uint8_t*>(image.Pixels) + py * image.Pitch + px * image.ColorData.PixelBytes,
                image.ColorData.PixelBytes);
    const std::uint32_t a = (v & image.ColorData.AlphaMask) >> image.ColorData.AlphaLoc;
    return image.ColorData.AlphaWidth == 1 ? (a != 0 ? 255 : 0) : static_cast<int>(a);
  }
};

TEST_F(GlyphRasterTest, APlainBitmapIsCopiedIntoAOneBitCellWithItsMetrics) {
  StartFonts();
  gdi_->glyphs[u'A'] = FakeGlyph::FromRows({"#.#", ".#."}, 1, 14, 8);  // top = ascent 14 - 14
  FontHandleData* font = Data(MakeFont(DX_FONTTYPE_NORMAL));
  const FontGlyph* g = Fetch(font, u'A');
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(gdi_->Calls("GetGlyphOutlineW 65 1").size(), 2u);  // size, then image
  EXPECT_EQ(g->drawX, 1);
  EXPECT_EQ(g->drawY, 0);
  EXPECT_EQ(g->width, 3);
  EXPECT_EQ(g->height, 2);
  EXPECT_EQ(g->advance, 8);
  const int c = font->base.cellSize;
  EXPECT_EQ(font->cachePixels[0], 0xA0);
  EXPECT_EQ(font->cachePixels[font->cachePitch], 0x40);
  for (int y = 2; y < c; ++y) EXPECT_EQ(font->cachePixels[y * font->cachePitch], 0) << y;
}

TEST_F(GlyphRasterTest, GreyLevelsAreStoredMinusOneOnACpuCacheAndAsAlphaOnATexture) {
  StartFonts();
  gdi_->glyphs[u'G'] = FakeGlyph::FromRows({"4#", "8."}, 0, 14, 3);  // 16 64 / 32 0 on 0-64
  FontHandleData* cpu = Data(MakeFont(DX_FONTTYPE_ANTIALIASING));
  const FontGlyph* g = Fetch(cpu, u'G');
  ASSERT_NE(g, nullptr);
  // 65 levels, taken to the nearest of the cache's 17.
  EXPECT_EQ(gdi_->Calls("GetGlyphOutlineW 71 6").size(), 2u);
  EXPECT_EQ(Cpu(cpu, g, 0, 0), 3);                             // 4 - 1
  EXPECT_EQ(Cpu(cpu, g, 1, 0), 15);                            // 16 - 1
  EXPECT_EQ(Cpu(cpu, g, 0, 1), 7);                             // 8 - 1
  EXPECT_EQ(Cpu(cpu, g, 1, 1), 0);
  // The faintest level a texture cache shows stays lit: level 2, the
  // cache's lowest.
  gdi_->glyphs[u'H'] = FakeGlyph::FromRows({"1#"}, 0, 14, 3);  // 4 64 on 0-64
  const FontGlyph* faint = Fetch(cpu, u'H');
  ASSERT_NE(faint, nullptr);
  EXPECT_EQ(Cpu(cpu, faint, 0, 0), 1);
}

TEST_F(GlyphRasterTest, OnABigTextureSixtyFiveLevelsBecomeAlphaInStepsOfFourTheTopOneOpaque) {
  StartFontsOnDevice();
  gdi_->glyphs[u'G'] = FakeGlyph::FromRows({"4#", "8."}, 0, 14, 3);
  FontHandleData* font = Data(MakeFont(DX_FONTTYPE_ANTIALIASING));
  const FontGlyph* g = Fetch(font, u'G');
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(gdi_->Calls("GetGlyphOutlineW 71 6").size(), 2u);  // 65 levels
  // The image starts one pixel in from the cell's corner.
  EXPECT_EQ(Alpha(font, g, 0, 0), 0);
  EXPECT_EQ(Alpha(font, g, 1, 1), 63);   // 16 x 4 - 1
  EXPECT_EQ(Alpha(font, g, 2, 1), 255);  // 64: wholly covered
  EXPECT_EQ(Alpha(font, g, 1, 2), 127);  // 32 x 4 - 1
  EXPECT_EQ(Alpha(font, g, 2, 2), 0);
}

TEST_F(GlyphRasterTest, ASupersampledGlyphCountsItsBlocksFromTheRowsAboveItsImage) {
  StartFonts();
  // At level 4: top 6 = 4 x 1 + 2, so the first final row covers the two
  // empty rows above the image and its first two rows; origin -6 gives
  // (-6 + 1) / 4 rounded down = -2.
  gdi_->glyphs[u'S'] = FakeGlyph::FromRows({"####", "####", "####", "####"}, -6, 14 - 6, 32);
  FontHandleData* font = Data(MakeFont(DX_FONTTYPE_ANTIALIASING_4X4));
  EXPECT_EQ(gdi_->Calls("CreateFontW 64 ").size(), 1u);  // made 4 times larger
  const FontGlyph* g = Fetch(font, u'S');
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(gdi_->Calls("GetGlyphOutlineW 83 1").size(), 2u);
  EXPECT_EQ(g->drawX, -2);
  EXPECT_EQ(g->drawY, 1);
  EXPECT_EQ(g->width, 1);
  EXPECT_EQ(g->height, 2);
  EXPECT_EQ(g->advance, 8);          // (32 + 1) / 4
  EXPECT_EQ(Cpu(font, g, 0, 0), 7);  // 8 of 16 sub-pixels: level 8, stored 7
  EXPECT_EQ(Cpu(font, g, 0, 1), 7);
}

TEST_F(GlyphRasterTest, FullAndHalfCoverageOfEverySupersamplingLevel) {
  struct Case {
    int type;
    bool device;
    std::vector<std::string> rows;
    int want;  // the stored level (CPU) or the body alpha (texture)
  };
  const std::string full4 = "####";
  const std::string full8 = "########";
  const std::string full16 = "################";
  const Case cases[] = {
      {DX_FONTTYPE_ANTIALIASING_4X4, false, {full4, full4, full4, full4}, 15},
      {DX_FONTTYPE_ANTIALIASING_4X4, true, {full4, full4, full4, full4}, 255},  // 64: wholly covered
      {DX_FONTTYPE_ANTIALIASING_EDGE_4X4, true, {full4, full4, full4, full4}, 255},
      {DX_FONTTYPE_ANTIALIASING_8X8, false, {full8, "", full8, "", full8, "", full8, ""}, 7},   // 32 / 4 - 1
      {DX_FONTTYPE_ANTIALIASING_8X8, true, {full8, "", full8, "", full8, "", full8, ""}, 127},  // 32 x 4 - 1
      {DX_FONTTYPE_ANTIALIASING_16X16, false, std::vector<std::string>(16, full16), 15},
      {DX_FONTTYPE_ANTIALIASING_16X16, true, std::vector<std::string>(16, full16), 255},  // 256 held as 255
      {DX_FONTTYPE_ANTIALIASING_EDGE_16X16, false, std::vector<std::string>(16, full16), 15},
      // Faint coverage the devices light (alpha 15 or 24) keeps the lowest
      // stored level (1, alpha 31) on the CPU-side cache.
      {DX_FONTTYPE_ANTIALIASING_4X4, false, {"#..."}, 1},
      {DX_FONTTYPE_ANTIALIASING_8X8, false, {"####...."}, 1},
      {DX_FONTTYPE_ANTIALIASING_EDGE_16X16, false, {full16, "########........"}, 1},
      {DX_FONTTYPE_ANTIALIASING_EDGE_16X16, true, {full16, "########........"}, 24},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type * 10 + c.device);
    if (c.device) {
      StartFontsOnDevice();
    } else {
      StartFonts();
    }
    std::vector<std::string> rows = c.rows;
    for (std::string& row : rows)
      if (row.empty()) row.assign(rows[0].size(), '.');
    gdi_->glyphs[u'F'] = FakeGlyph::FromRows(rows, 0, 14, 16);  // top 0
    FontHandleData* font = Data(MakeFont(c.type, 16, 1));
    const FontGlyph* g = Fetch(font, u'F');
    ASSERT_NE(g, nullptr);
    const int t = font->edgeSize;
    EXPECT_EQ(g->width, 1 + 2 * t);
    EXPECT_EQ(c.device ? Alpha(font, g, 1 + t, 1 + t) : Cpu(font, g, t, t) & 0x0F, c.want);
    Font_ResetForTests();
    ASSERT_EQ(Graphics_TerminateHandleTypes(), 0);
    device_.reset();
  }
}

TEST_F(GlyphRasterTest, EdgeBrushesStampAroundEveryInkPixel) {
  StartFonts();
  gdi_->glyphs[u'.'] = FakeGlyph::FromRows({"#"}, 0, 14, 4);
  // Expected CPU cells of DX_FONTTYPE_EDGE: 1 ink, 2 edge.
  struct Case {
    int edge;
    std::vector<std::string> cell;
  };
  const Case cases[] = {
      {1, {"222", "212", "222"}},  // all eight neighbours, as in a cache texture
      {2, {".222.", "22222", "22122", "22222", ".222."}},
      {3, {"...2...", ".22222.", ".22222.", "2221222", ".22222.", ".22222.", "...2..."}},
      {4,
       {"..22222..", ".2222222.", "222222222", "222222222", "222212222", "222222222", "222222222", ".2222222.",
        "..22222.."}},
  };
  for (const Case& c : cases) {
    FontHandleData* font = Data(MakeFont(DX_FONTTYPE_EDGE, 16, c.edge));
    const FontGlyph* g = Fetch(font, u'.');
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->width, 1 + 2 * c.edge);
    EXPECT_EQ(g->advance, 4 + 2 * c.edge);
    for (int y = 0; y < static_cast<int>(c.cell.size()); ++y) {
      std::string row;
      for (int x = 0; x < static_cast<int>(c.cell.size()); ++x) {
        const int v = Cpu(font, g, x, y);
        row.push_back(v == 0 ? '.' : static_cast<char>('0' + v));
      }
      EXPECT_EQ(row, c.cell[static_cast<std::size_t>(y)]) << "edge " << c.edge << " row " << y;
    }
  }
  // Above 4 pixels the font's disc brush: radius 5 reaches 5 pixels straight
  // out but not the diagonal (4, 4).
  FontHandleData* wide = Data(MakeFont(DX_FONTTYPE_EDGE, 16, 5));
  const FontGlyph* g = Fetch(wide, u'.');
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(Cpu(wide, g, 5, 5), 1);
  EXPECT_EQ(Cpu(wide, g, 0, 5), 2);
  EXPECT_EQ(Cpu(wide, g, 5, 10), 2);
  EXPECT_EQ(Cpu(wide, g, 1, 1), 0);
}

TEST_F(GlyphRasterTest, OnATextureEdgeSizeOneReachesTheDiagonalNeighbours) {
  StartFontsOnDevice();
  gdi_->glyphs[u'.'] = FakeGlyph::FromRows({"#"}, 0, 14, 4);
  FontHandleData* font = Data(MakeFont(DX_FONTTYPE_EDGE, 16, 1));
  const FontGlyph* g = Fetch(font, u'.');
  ASSERT_NE(g, nullptr);
  // Body at (2, 2) of the cell: set in the body half, clear in the edge half.
  EXPECT_EQ(Alpha(font, g, 2, 2), 255);
  EXPECT_EQ(Alpha(font, g, 2, 2, true), 0);
  for (int y = 1; y <= 3; ++y)
    for (int x = 1; x <= 3; ++x) {
      if (x == 2 && y == 2) continue;
      EXPECT_EQ(Alpha(font, g, x, y), 0);
      EXPECT_EQ(Alpha(font, g, x, y, true), 255) << x << "," << y;
    }
  EXPECT_EQ(Alpha(font, g, 0, 0, true), 0);
}

TEST_F(GlyphRasterTest, OverlappingStampsAddUpLikeLayersOfCoverage) {
  StartFontsOnDevice();
  gdi_->glyphs[u'-'] = FakeGlyph::FromRows({"8.8"}, 0, 14, 4);  // levels 32, 0, 32
  FontHandleData* font = Data(MakeFont(DX_FONTTYPE_ANTIALIASING_EDGE, 16, 1));
  const FontGlyph* g = Fetch(font, u'-');
  ASSERT_NE(g, nullptr);
  // The body starts at (1 + 1, 1 + 1). Between the two ink pixels the edge
  // gets 32 from the first, then 32 + (64 - 32) x 32 / 64 = 48: alpha
  // 4 x 48 - 1. Left of the first only one stamp: 4 x 32 - 1.
  EXPECT_EQ(Alpha(font, g, 3, 2, true), 191);
  EXPECT_EQ(Alpha(font, g, 3, 2), 0);
  EXPECT_EQ(Alpha(font, g, 1, 2, true), 127);
  EXPECT_EQ(Alpha(font, g, 2, 2), 127);  // body 32: 4 x 32 - 1
  EXPECT_EQ(Alpha(font, g, 2, 2, true), 0);
}

TEST_F(GlyphRasterTest, AntialiasedEdgesOnACpuCacheAddUpAsOnATextureAndKeepTheNearestLevel) {
  StartFonts();
  gdi_->glyphs[u'-'] = FakeGlyph::FromRows({"8.8#"}, 0, 14, 4);                           // 17 levels: 8, 0, 8, 16
  FontHandleData* font = Data(MakeFont(DX_FONTTYPE_ANTIALIASING_EDGE_16X16 - 48, 16, 1));  // type 3
  const FontGlyph* g = Fetch(font, u'-');
  ASSERT_NE(g, nullptr);
  // On the texture's 64 levels a level 8 of 16 is 32. Between the two
  // level-8 pixels 32, then 32 + 32 x 32 / 64 = 48: level 12, stored 11;
  // the largest level alone would keep 8.
  EXPECT_EQ(Cpu(font, g, 1, 1), 0x07);  // body 8 - 1, not reached by a neighbour
  EXPECT_EQ(Cpu(font, g, 2, 1), 0xB0);
  EXPECT_EQ(Cpu(font, g, 0, 1), 0x70);  // one stamp
  EXPECT_EQ(Cpu(font, g, 2, 0), 0xB0);  // diagonal to both level-8 pixels
  EXPECT_EQ(Cpu(font, g, 3, 1), 0xF7);  // body 8 beside the full pixel: edge 16
  EXPECT_EQ(Cpu(font, g, 3, 0), 0xF0);  // diagonal of the full pixel: the brush takes all eight neighbours
  EXPECT_EQ(Cpu(font, g, 5, 2), 0xF0);
}

TEST_F(GlyphRasterTest, ASpaceHasOnlyAnAdvanceAndAnEdgeTypeSpaceAdvancesFurther) {
  StartFonts();
  gdi_->glyphs[u' '] = FakeGlyph::FromRows({}, 0, 0, 5);
  gdi_->glyphs[0x3000] = FakeGlyph::FromRows({"##"}, 0, 14, 16);  // blank whatever GDI draws
  DefaultFontState.skipChar = u'\u3000';
  FontHandleData* plain = Data(MakeFont(DX_FONTTYPE_NORMAL));
  const FontGlyph* space = Fetch(plain, u' ');
  ASSERT_NE(space, nullptr);
  EXPECT_EQ(space->width, 0);
  EXPECT_EQ(space->height, 0);
  EXPECT_EQ(space->advance, 5);
  const FontGlyph* wide = Fetch(plain, 0x3000);
  ASSERT_NE(wide, nullptr);
  EXPECT_EQ(wide->width, 0);
  EXPECT_EQ(wide->advance, 16);
  FontHandleData* edged = Data(MakeFont(DX_FONTTYPE_EDGE, 16, 2));
  const FontGlyph* edgedSpace = Fetch(edged, u' ');
  ASSERT_NE(edgedSpace, nullptr);
  EXPECT_EQ(edgedSpace->advance, 9);
  EXPECT_EQ(edgedSpace->width, 0);
}

// A blank glyph of a supersampled font comes with the advance of the font
// made 4, 8 or 16 times larger; like a glyph with an image it is brought
// back by (advance + level / 4) / level, an edge adding twice its size.
TEST_F(GlyphRasterTest, ABlankGlyphAdvancesByItsKindsLevelWithOrWithoutAnEdge) {
  gdi_->glyphs[u' '] = FakeGlyph::FromRows({}, 0, 0, 45);
  gdi_->glyphs[u'A'] = FakeGlyph::FromRows({"#"}, 0, 14, 64);
  StartFonts();
  struct Case {
    int type;
    int edge;
    int space;  // the width of " "
    int line;   // the width of "A A"
  };
  const Case cases[] = {
      {DX_FONTTYPE_NORMAL, -1, 45, 64 + 45 + 64},
      {DX_FONTTYPE_ANTIALIASING_4X4, -1, 11, 16 + 11 + 16},  // (45 + 1) / 4, (64 + 1) / 4
      {DX_FONTTYPE_ANTIALIASING_8X8, -1, 5, 8 + 5 + 8},      // (45 + 2) / 8, (64 + 2) / 8
      {DX_FONTTYPE_ANTIALIASING_16X16, -1, 3, 4 + 3 + 4},    // (45 + 4) / 16, (64 + 4) / 16
      {DX_FONTTYPE_EDGE, 2, 49, 68 + 49 + 68},
      {DX_FONTTYPE_ANTIALIASING_EDGE_4X4, 2, 15, 20 + 15 + 20},
      {DX_FONTTYPE_ANTIALIASING_EDGE_8X8, 2, 9, 12 + 9 + 12},
      {DX_FONTTYPE_ANTIALIASING_EDGE_16X16, 2, 7, 8 + 7 + 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    const int handle = CreateFontHandleByName("Fake", 16, 6, c.type, 1, c.edge, 0);
    ASSERT_NE(handle, -1);
    EXPECT_EQ(MeasureTextWidth(" ", -1, handle), c.space);
    EXPECT_EQ(MeasureTextWidth("A A", -1, handle), c.line);
    EXPECT_EQ(Handle_Delete(handle), 0);
  }
}

TEST_F(GlyphRasterTest, FontDataKindsAreBroughtToTheCacheScale) {
  const std::uint8_t nibbles[] = {0x0F, 0x80};  // 0, 15, 8
  const std::uint8_t bytes[] = {255, 128, 0};
  struct Case {
    bool device;
    int kind;
    const std::uint8_t* pixels;
    int want[3];
  };
  const Case cases[] = {
      {false, GlyphKind_Nibbles, nibbles, {0, 15, 8}},    // 0, 16 - 1, 9 - 1
      {true, GlyphKind_Nibbles, nibbles, {0, 255, 135}},  // 64, then 8 x 64 / 15 = 34: 34 x 4 - 1
      {false, GlyphKind_Gray255, bytes, {15, 7, 0}},      // 16 - 1, 128 x 16 / 255 = 8: 7
      {true, GlyphKind_Gray255, bytes, {255, 128, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind * 10 + c.device);
    if (c.device) {
      StartFontsOnDevice();
    } else {
      StartFonts();
    }
    FontHandleData* font = Data(MakeFont(DX_FONTTYPE_ANTIALIASING));
    FontGlyph* cell = &font->glyphs[0];
    ASSERT_EQ(RasterizeGlyph(font, cell, u'K', 0, 0, c.kind, c.pixels, 3, 1, 3, 0, 0, 4, 1), 0);
    for (int x = 0; x < 3; ++x)
      EXPECT_EQ(c.device ? Alpha(font, cell, 1 + x, 1) : Cpu(font, cell, x, 0), c.want[x]) << x;
    Font_ResetForTests();
    ASSERT_EQ(Graphics_TerminateHandleTypes(), 0);
    device_.reset();
  }
}

TEST_F(GlyphRasterTest, AKindTheCacheCannotTakeLeavesTheCellFree) {
  StartFonts();
  FontHandleData* font = Data(MakeFont(DX_FONTTYPE_ANTIALIASING));
  const std::uint8_t bits[] = {0x80};
  EXPECT_EQ(RasterizeGlyph(font, &font->glyphs[0], u'X', 0, 0, GlyphKind_Bitmap, bits, 1, 1, 1, 0, 0, 4, 1), -1);
  EXPECT_EQ(font->glyphs[0].inUse, 0);
  EXPECT_EQ(font->codeTable[u'X'].present, 0);
}

TEST_F(GlyphRasterTest, RecachingACellClearsTheEntryOfTheGlyphItHeld) {
  StartFonts();
  FontHandleData* font = Data(MakeFont(DX_FONTTYPE_NORMAL));
  FontGlyph* cell = &font->glyphs[4];
  const std::uint8_t bits[] = {0x80};
  ASSERT_EQ(RasterizeGlyph(font, cell, u'A', 0, 0, GlyphKind_Bitmap, bits, 1, 1, 1, 0, 0, 4, 1), 0);
  ASSERT_EQ(font->codeTable[u'A'].glyph, cell);
  ASSERT_EQ(RasterizeGlyph(font, cell, u'B', 0, 0, GlyphKind_Bitmap, bits, 1, 1, 1, 0, 0, 4, 1), 0);
  EXPECT_EQ(font->codeTable[u'A'].present, 0);
  EXPECT_EQ(font->codeTable[u'A'].glyph, nullptr);
  EXPECT_EQ(font->codeTable[u'B'].glyph, cell);
  EXPECT_EQ(cell->codeEntry, &font->codeTable[u'B']);
  // A glyph with a variation selector lives in the big-code list.
  ASSERT_EQ(RasterizeGlyph(font, cell, u'B', 0xE0100, 0, GlyphKind_Bitmap, bits, 1, 1, 1, 0, 0, 4, 1), 0);
  EXPECT_EQ(font->codeTable[u'B'].present, 0);
  EXPECT_EQ(FindCachedGlyph(font, u'B', 0xE0100), cell);
  EXPECT_EQ(FindCachedGlyph(font, u'B', 0), nullptr);
}

TEST_F(GlyphRasterTest, AGlyphLargerThanItsCellIsCutToTheCell) {
  StartFonts();
  gdi_->metrics.tmMaxCharWidth = 4;  // 8-pixel cells
  gdi_->metrics.tmHeight = 5;
  gdi_->glyphs[u'W'] = FakeGlyph::FromRows(std::vector<std::string>(20, std::string(20, '#')), 0, 14, 20);
  FontHandleData* font = Data(MakeFont(DX_FONTTYPE_EDGE, 16, 1));
  ASSERT_EQ(font->base.cellSize, 16);  // 4 + 4 + 2, rounded up
  const FontGlyph* g = Fetch(font, u'W');
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->width, 16);  // 14 + 2 x 1
  EXPECT_EQ(g->height, 16);
  EXPECT_EQ(g->advance, 22);
  EXPECT_EQ(Cpu(font, g, 14, 14), 1);
  EXPECT_EQ(Cpu(font, g, 15, 14), 2);
  for (int x = 0; x < 16; ++x) EXPECT_EQ(font->cachePixels[16 * font->cachePitch + x], 0);  // the next cell
}

TEST_F(GlyphRasterTest, WithoutReadableOutlinesGlyphsComeFromTextOutputIntoTheDib) {
  StartFonts();
  gdi_->outlinesFail = true;
  gdi_->glyphs[u'T'] = FakeGlyph::FromRows({"#.", ".#"}, 0, 14, 2);
  FontHandleData* font = Data(MakeFont(DX_FONTTYPE_ANTIALIASING));
  EXPECT_EQ(font->type, DX_FONTTYPE_NORMAL);  // text output draws no grey levels
  EXPECT_EQ(font->cacheBitsPerPixel, 1);      // and the cache is made for that type
  EXPECT_EQ(font->platform->outlineUnusable, 1);
  // An 8-bit top-down section whose table names palette entry i at entry i
  // (the white text must not land on the black background's entry).
  EXPECT_EQ(gdi_->Calls("CreateDIBSection").front(), "CreateDIBSection " + std::to_string(font->base.cellSize) + " -" +
                                                         std::to_string(font->base.cellSize) + " 8 1 0 1 19");
  const FontGlyph* g = Fetch(font, u'T');
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(gdi_->Calls("TextOutW 84").size(), 1u);
  EXPECT_EQ(g->width, 2);
  EXPECT_EQ(g->height, 2);
  EXPECT_EQ(g->advance, 2);
  EXPECT_EQ(Cpu(font, g, 0, 0), 1);
  EXPECT_EQ(Cpu(font, g, 1, 0), 0);
  EXPECT_EQ(Cpu(font, g, 1, 1), 1);
}

}  // namespace
}  // namespace fonttest
