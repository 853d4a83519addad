// The glyph cache: cell size, the choice of texture or CPU-side cells and
// their number, ring replacement, the big-code list and a lost texture.
#include <string>

#include "DxGraphics.h"
#include "Library/Font/FontFixture.h"

namespace fonttest {
namespace {

using namespace GameLib;

class GlyphCacheTest : public FontFixture {
 protected:
  void SetMetrics(int maxCharWidth, int height) {
    gdi_->metrics.tmMaxCharWidth = maxCharWidth;
    gdi_->metrics.tmHeight = height;
  }
  // How often the back end was asked for the image of `code`.
  int Fetches(std::uint32_t code) const {
    int n = 0;
    for (const std::string& line : gdi_->Calls("GetGlyphOutlineW " + std::to_string(code) + " "))
      n += line.find(" read") != std::string::npos;
    return n;
  }
};

TEST_F(GlyphCacheTest, TheCellIsRoundedUpToEightGrowsByTheEdgeAndIsNeverLowerThanTheLine) {
  StartFonts();
  struct Case {
    int maxCharWidth, tmHeight, type, edge, italic;
    int cell, height;
  };
  const Case cases[] = {
      {9, 15, DX_FONTTYPE_NORMAL, -1, 0, 16, 16},             // 13 -> 16
      {9, 17, DX_FONTTYPE_NORMAL, -1, 0, 18, 18},             // 13 -> 16, but the line is 18
      {16, 15, DX_FONTTYPE_EDGE, 2, 0, 24, 20},               // 20 + 4, 16 + 4
      {16, 15, DX_FONTTYPE_NORMAL, -1, 1, 32, 16},            // italic: (16 x 135 + 540) / 100 = 27
      {64, 63, DX_FONTTYPE_ANTIALIASING_4X4, -1, 0, 24, 16},  // 64 / 4 + 4, 63 / 4 + 1
  };
  for (const Case& c : cases) {
    SetMetrics(c.maxCharWidth, c.tmHeight);
    const int handle = MakeFont(c.type, 16, c.edge, u"Fake", 1, c.italic);
    ASSERT_NE(handle, -1);
    const FontHandleData* font = Data(handle);
    EXPECT_EQ(font->base.cellSize, c.cell) << c.maxCharWidth << " " << c.tmHeight;
    EXPECT_EQ(font->base.height, c.height) << c.maxCharWidth << " " << c.tmHeight;
  }
}

TEST_F(GlyphCacheTest, ACpuCacheHoldsAFixedAreaOfCellsWithinItsLimits) {
  StartFonts();
  struct Case {
    int maxCharWidth, setting, cell, cells;
  };
  const Case cases[] = {
      {60, 0, 64, 80},     // 0x50000 / 4096
      {196, 0, 200, 20},   // the fewest
      {4, 0, 8, 2024},     // the most
      {60, 100, 64, 100},  // as asked
      {4, 5000, 8, 2024},  // asked beyond the most
  };
  for (const Case& c : cases) {
    SetMetrics(c.maxCharWidth, 5);
    SetGlyphCacheCellCount(c.setting);
    const FontHandleData* font = Data(MakeFont(DX_FONTTYPE_ANTIALIASING));
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->base.cellSize, c.cell);
    EXPECT_EQ(font->cellCount, c.cells);
    EXPECT_EQ(font->cacheIsTexture, 0);
    EXPECT_EQ(font->cacheBitsPerPixel, 8);
    EXPECT_EQ(font->cachePitch, c.cell);
    EXPECT_EQ(font->cacheHeight, c.cell * c.cells);
    EXPECT_EQ(font->workBufferSize, (c.cell + 4) * (c.cell + 4));
  }
  SetGlyphCacheCellCount(0);
  SetMetrics(20, 15);
  const FontHandleData* plain = Data(MakeFont(DX_FONTTYPE_NORMAL));
  EXPECT_EQ(plain->cacheBitsPerPixel, 1);
  EXPECT_EQ(plain->cachePitch, 3);  // 24 bits
}

TEST_F(GlyphCacheTest, ATextureGrowsByDoublingUntilItCoversTheScreenGoalOrTheAskedCells) {
  StartFontsOnDevice(4096);
  // 640 x 480 screen: the goal is 261,120 pixels; 24-pixel cells.
  SetMetrics(20, 15);
  const FontHandleData* font = Data(MakeFont(DX_FONTTYPE_ANTIALIASING));
  EXPECT_EQ(font->cacheIsTexture, 1);
  EXPECT_EQ(font->cacheBitDepth, 32);
  EXPECT_EQ(font->cacheWidth, 512);
  EXPECT_EQ(font->cacheHeight, 512);
  EXPECT_EQ(font->cellCount, 441);
  EXPECT_EQ(font->cellsPerColumn, 21);
  EXPECT_GE(font->cacheGraph, 0);
  EXPECT_EQ(font->edgeGraph, -1);
  EXPECT_EQ(font->textureWidth, 512.0f);
  EXPECT_EQ(font->textureWidthInv, 1.0f / 512.0f);
  EXPECT_EQ(font->cacheImage.Width, 512);
  EXPECT_EQ(font->cacheImage.ColorData.PixelBytes, 4);
  // Cells run down each column first.
  EXPECT_EQ(font->glyphs[22].cellColumn, 1);
  EXPECT_EQ(font->glyphs[22].cellRow, 1);

  // Asked for 100 cells of 16: 128 x 64 holds 32, 128 x 128 64, 256 x 128 128.
  SetGlyphCacheCellCount(100);
  SetMetrics(12, 15);
  const FontHandleData* asked = Data(MakeFont(DX_FONTTYPE_EDGE, 16, 0));
  EXPECT_EQ(asked->cacheWidth, 256);
  EXPECT_EQ(asked->cacheHeight, 128);
  EXPECT_EQ(asked->cellCount, 128);
  EXPECT_EQ(asked->cacheBitDepth, 16);
  // An edge font's texture is twice as wide; the edge graph is its right half.
  EXPECT_EQ(asked->cacheImage.Width, 512);
  EXPECT_GE(asked->edgeGraph, 0);
  int width = 0;
  int height = 0;
  GetGraphSize(asked->edgeGraph, &width, &height);
  EXPECT_EQ(width, 256);
  EXPECT_EQ(height, 128);
}

TEST_F(GlyphCacheTest, AnEightKScreensGoalIsReachedOnlyAtTheCellLimit) {
  StartFontsOnDevice(8192);
  // 7680 x 4320 x 85 % is 28,200,960 pixels: long before it the texture
  // holds all 2,024 cells (2048 x 1024 of 24-pixel cells: 85 x 42).
  ScreenModeSettings.screenWidth = 7680;
  ScreenModeSettings.screenHeight = 4320;
  SetMetrics(20, 15);
  const FontHandleData* font = Data(MakeFont(DX_FONTTYPE_ANTIALIASING));
  EXPECT_EQ(font->cacheWidth, 2048);
  EXPECT_EQ(font->cacheHeight, 1024);
  EXPECT_EQ(font->cellCount, 2024);
}

TEST_F(GlyphCacheTest, ATextureThatCannotBeMadeLeavesTheFontACpuCache) {
  StartFontsOnDevice(4096);
  device_->failTextures = true;
  const FontHandleData* font = Data(MakeFont(DX_FONTTYPE_ANTIALIASING));
  ASSERT_NE(font, nullptr);
  EXPECT_EQ(font->cacheIsTexture, 0);
  EXPECT_NE(font->cachePixels, nullptr);
  EXPECT_EQ(font->cacheImage.Pixels, nullptr);
  EXPECT_TRUE(logFile_.Contains("テクスチャ文字キャッシュの作成に失敗しました"));
}

TEST_F(GlyphCacheTest, TheRingReplacesTheGlyphCachedLongestAgo) {
  StartFonts();
  SetGlyphCacheCellCount(3);
  FontHandleData* font = Data(MakeFont(DX_FONTTYPE_NORMAL));
  ASSERT_EQ(font->cellCount, 3);
  struct Step {
    char16_t code;
    int cell;
    int fetchesSoFar;  // of this code
  };
  const Step steps[] = {
      {u'A', 0, 1},  // the ring fills
      {u'B', 1, 1},  // ...
      {u'C', 2, 1},  // ...
      {u'A', 0, 1},  // still cached
      {u'D', 0, 1},  // takes A's cell
      {u'A', 1, 2},  // fetched again, into B's cell
      {u'C', 2, 1},  // still cached
      {u'B', 2, 2},  // takes C's cell
      {u'C', 0, 2},  // takes D's cell
  };
  ASSERT_EQ(FontGdi_BeginGlyphs(font), 0);
  for (const Step& s : steps) {
    const FontGlyph* glyph = CacheGlyph(font, s.code, 0);
    ASSERT_NE(glyph, nullptr);
    EXPECT_EQ(glyph->cellIndex, s.cell) << static_cast<char>(s.code);
    EXPECT_EQ(Fetches(s.code), s.fetchesSoFar) << static_cast<char>(s.code);
  }
  FontGdi_EndGlyphs(font);
  EXPECT_EQ(FindCachedGlyph(font, u'D', 0), nullptr);
  EXPECT_EQ(font->codeTable[u'D'].present, 0);
  EXPECT_EQ(font->codeTable[u'C'].glyph, &font->glyphs[0]);
}

TEST_F(GlyphCacheTest, TheThousandAndTwentyFifthBigCodeDropsTheFirst) {
  StartFonts();
  SetMetrics(4, 5);  // 8-pixel cells: 2,024 of them
  FontHandleData* font = Data(MakeFont(DX_FONTTYPE_NORMAL));
  ASSERT_EQ(font->cellCount, 2024);
  ASSERT_EQ(FontGdi_BeginGlyphs(font), 0);
  for (std::uint32_t i = 0; i <= kFontBigCodeMax; ++i) ASSERT_NE(CacheGlyph(font, 0x20000 + i, 0), nullptr) << i;
  FontGdi_EndGlyphs(font);
  EXPECT_EQ(font->bigCodeCount, kFontBigCodeMax);
  EXPECT_EQ(FindCachedGlyph(font, 0x20000, 0), nullptr);
  EXPECT_EQ(font->glyphs[0].inUse, 0);
  EXPECT_EQ(FindCachedGlyph(font, 0x20001, 0), &font->glyphs[1]);
  EXPECT_EQ(font->bigCodes[kFontBigCodeMax - 1], &font->glyphs[kFontBigCodeMax]);
  // Big codes take their glyph index from the character placement.
  EXPECT_EQ(gdi_->Calls("GetCharacterPlacementW 131072 16").size(), 1u);
  EXPECT_EQ(gdi_->Calls("GetGlyphOutlineW " + std::to_string((0x20000 + 0x100) & 0xFFFF) + " 129").size(), 2u);
}

TEST_F(GlyphCacheTest, ALostTextureIsMadeAgainAndEveryGlyphRasterisedAnew) {
  StartFontsOnDevice(4096);
  FontHandleData* font = Data(MakeFont(DX_FONTTYPE_NORMAL));
  ASSERT_EQ(FontGdi_BeginGlyphs(font), 0);
  ASSERT_NE(CacheGlyph(font, u'A', 0), nullptr);
  ASSERT_NE(CacheGlyph(font, u'B', 0), nullptr);
  // Both cells are waiting for the upload.
  const int c = font->base.cellSize;
  EXPECT_EQ(font->dirty, 1);
  EXPECT_EQ(font->dirtyLeft, 0);
  EXPECT_EQ(font->dirtyTop, 0);
  EXPECT_EQ(font->dirtyRight, c);
  EXPECT_EQ(font->dirtyBottom, 2 * c);

  const int old = font->cacheGraph;
  ASSERT_EQ(DeleteGraphHandle(old), 0);  // what a device loss does to it
  EXPECT_EQ(font->textureMustBeCreated, 1);
  ASSERT_EQ(CreateGlyphCacheTexture(font), 0);
  EXPECT_EQ(font->textureMustBeCreated, 0);
  EXPECT_EQ(IsValidGraph(font->cacheGraph), 1);
  EXPECT_EQ(FindCachedGlyph(font, u'A', 0), nullptr);
  ASSERT_NE(CacheGlyph(font, u'A', 0), nullptr);
  FontGdi_EndGlyphs(font);
  EXPECT_EQ(Fetches(u'A'), 2);
  EXPECT_EQ(CreateGlyphCacheTexture(font), 0);  // nothing to do
}

TEST_F(GlyphCacheTest, Utf16CodePointsAreReadInEitherByteOrder) {
  struct Case {
    std::vector<std::uint8_t> bytes;
    int format;
    std::uint32_t code;
    int size;
  };
  const Case cases[] = {
      {{0x3D, 0xD8, 0x00, 0xDE}, 1200, 0x1F600, 4},
      {{0xD8, 0x3D, 0xDE, 0x00}, 1201, 0x1F600, 4},
      {{0x00, 0x00}, 1200, 0, 2},
      {{0x42, 0x30, 0x00, 0x00}, 1200, 0x3042, 2},
      {{0x30, 0x42, 0x00, 0x00}, 1201, 0x3042, 2},
      // A high surrogate just before the end stands alone: the terminator
      // is not taken into it.
      {{0x3D, 0xD8, 0x00, 0x00}, 1200, 0xD83D, 2},
  };
  for (const Case& c : cases) {
    int size = 0;
    EXPECT_EQ(ReadUtf16CodePoint(c.bytes.data(), c.format, &size), c.code);
    EXPECT_EQ(size, c.size);
  }
}

}  // namespace
}  // namespace fonttest
