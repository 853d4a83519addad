// Text layout and the wide-text entry points: pen, line and column moves,
// spacing, kerning and selectors measured on the fake back end with fixed
// metrics (every figure below is worked by hand from the glyph table), and
// device draws compared with draws of the same cache cells made one by one.
#include <cmath>
#include <string>
#include <vector>

#include "DxGraphics.h"
#include "DxGraphicsSystem.h"
#include "DxMask.h"
#include "DxMemImg.h"
#include "Library/Font/FontFixture.h"

namespace fonttest {
namespace {

using namespace GameLib;
using testsupport::FakeGlyph;

class TextLayoutTest : public FontFixture {
 protected:
  // A 16-pixel line; 'A' advances 8, 'B' 6, 'V' 7, the space 4, U+3000 16,
  // every other code 10.
  void SetUpGlyphs() {
    gdi_->metrics.tmHeight = 15;
    gdi_->metrics.tmAscent = 14;
    gdi_->metrics.tmMaxCharWidth = 9;
    gdi_->glyphs[u'A'] = FakeGlyph::FromRows({"#.#", ".#."}, 1, 14, 8);
    gdi_->glyphs[u'B'] = FakeGlyph::FromRows({"##", "##", "##"}, 0, 12, 6);
    gdi_->glyphs[u'V'] = FakeGlyph::FromRows({"#"}, 2, 10, 7);
    gdi_->glyphs[u' '] = FakeGlyph::FromRows({}, 0, 0, 4);
    gdi_->glyphs[0x3000] = FakeGlyph::FromRows({}, 0, 0, 16);
    gdi_->fallback = FakeGlyph::FromRows({"#"}, 0, 14, 10);
  }
  int Font() {
    const int handle = MakeFont(DX_FONTTYPE_NORMAL);
    EXPECT_NE(handle, -1);
    EXPECT_EQ(Data(handle)->base.height, 16);
    EXPECT_EQ(Data(handle)->base.heightAdjust, 0);
    return handle;
  }
  // The journal's draw calls only.
  std::vector<std::string> Draws() const {
    std::vector<std::string> out;
    for (const std::string& line : device_->journal)
      if (line.rfind("Draw", 0) == 0 || line.rfind("SetDrawArea", 0) == 0) out.push_back(line);
    return out;
  }
};

TEST_F(TextLayoutTest, TheMeasuringPassMovesThePenByAdvancesSpacingKerningAndLines) {
  SetUpGlyphs();
  gdi_->kerning = {{u'A', u'V', -3}, {u'B', u'A', 2}};
  StartFonts();
  const int handle = Font();
  struct Case {
    const char16_t* text;
    int spacing, vertical;
    int result, width, height;
  };
  const Case cases[] = {
      {u"", 0, 0, 0, 0, 0},
      {u"A", 0, 0, 8, 8, 16},
      {u"AB", 0, 0, 14, 14, 16},
      {u"AB", 2, 0, 18, 18, 16},      // (8 + 2) + (6 + 2)
      {u"A\nBBB", 0, 0, 18, 18, 32},  // the widest line; one line advance more
      {u"AAA\nB", 0, 0, 24, 24, 32},  // the first line is the widest
      {u"A\n\nB", 0, 0, 8, 8, 48},    // an empty line still moves down
      {u"A\tB", 0, 0, 24, 24, 16},    // a tab is a glyph like any other: 8 + 10 + 6
      {u"A B\x3000"
       u"A",
       0, 0, 42, 42, 16},          // 8 + 4 + 6 + 16 + 8
      {u"AV", 0, 0, 12, 12, 16},   // 8 - 3 + 7
      {u"VA", 0, 0, 15, 15, 16},   // no pair V, A
      {u"BA", 0, 0, 16, 16, 16},   // 6 + 2 + 8
      {u"AVA", 1, 0, 23, 23, 16},  // 9 - 3 + 8 + 9
      {u"A\nB", 0, 1, 8, 32, 8},   // vertical: width and height exchanged
  };
  for (const Case& c : cases) {
    ASSERT_EQ(SetFontHandleSpacing(c.spacing, handle), 0);
    int width = -1;
    int height = -1;
    EXPECT_EQ(MeasureTextSizeCore(c.text, -1, handle, c.vertical, &width, &height), c.result)
        << std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text));
    EXPECT_EQ(width, c.width) << c.result;
    EXPECT_EQ(height, c.height) << c.result;
    EXPECT_EQ(MeasureTextWidthCore(c.text, 0, -1, handle, c.vertical), c.result);
  }
  EXPECT_EQ(GraphicsDrawState.textDrawing, 0);
}

TEST_F(TextLayoutTest, LengthsCutTheTextAndAVariationSelectorJoinsItsCharacter) {
  SetUpGlyphs();
  StartFonts();
  const int handle = Font();
  EXPECT_EQ(MeasureTextWidthCore(u"AAAAB", 3, -1, handle, 0), 24);
  EXPECT_EQ(MeasureTextWidthCore(u"AAAAB", 0, 2, handle, 0), 16);
  EXPECT_EQ(MeasureTextWidthCore(u"AAAAB", 0, 9, handle, 0), 38);
  EXPECT_EQ(MeasureTextWidthCore(u"A", 0, -1, 12345, 0), -1);

  FontHandleData* font = Data(handle);
  std::uint32_t codes[4] = {};
  std::uint32_t selectors[4] = {};
  int n = 0;
  // U+E0100 is the surrogate pair DB40 DD00; U+1F600 is D83D DE00.
  const char16_t text[] = {u'A', 0xDB40, 0xDD00, u'B', 0xD83D, 0xDE00, 0};
  ASSERT_EQ(PrepareTextGlyphs(font, text, -1, codes, selectors, &n), 0);
  ASSERT_EQ(n, 3);
  EXPECT_EQ(codes[0], 0x41u);
  EXPECT_EQ(selectors[0], 0xE0100u);
  EXPECT_EQ(codes[1], 0x42u);
  EXPECT_EQ(selectors[1], 0u);
  EXPECT_EQ(codes[2], 0x1F600u);
  // A length that ends inside the selector leaves it off.
  ASSERT_EQ(PrepareTextGlyphs(font, text, 2, codes, selectors, &n), 0);
  ASSERT_EQ(n, 1);
  EXPECT_EQ(selectors[0], 0u);
}

TEST_F(TextLayoutTest, AllMissingGlyphsAreFetchedInOneBatchAndRepeatsOnlyOnce) {
  SetUpGlyphs();
  StartFonts();
  const int handle = Font();
  gdi_->journal.clear();
  EXPECT_EQ(MeasureTextWidthCore(u"ABAB", 0, -1, handle, 0), 28);
  int reads = 0;
  for (const std::string& line : gdi_->Calls("GetGlyphOutlineW ")) reads += line.find(" read") != std::string::npos;
  EXPECT_EQ(reads, 2);
  gdi_->journal.clear();
  EXPECT_EQ(MeasureTextWidthCore(u"BA", 0, -1, handle, 0), 14);
  EXPECT_TRUE(gdi_->Calls("GetGlyphOutlineW ").empty());
}

TEST_F(TextLayoutTest, ATextWithMoreCharactersThanCellsIsLaidOutCompletely) {
  SetUpGlyphs();
  StartFonts();
  ASSERT_EQ(SetGlyphCacheCellCount(3), 0);
  const int handle = Font();
  ASSERT_EQ(Data(handle)->cellCount, 3);
  // Five distinct fallback glyphs of 10 and two of the same again.
  EXPECT_EQ(MeasureTextWidthCore(u"abcdeab", 0, -1, handle, 0), 70);
  // a, b, c in one batch, then d, e, a, b one by one round the ring of 3.
  EXPECT_EQ(Data(handle)->nextCell, 1);
}

TEST_F(TextLayoutTest, ALongTextIsLaidOutThroughAHeapBlock) {
  SetUpGlyphs();
  StartFonts();
  const int handle = Font();
  const std::u16string text(1500, u'A');
  EXPECT_EQ(MeasureTextWidthCore(text.c_str(), 0, -1, handle, 0), 1500 * 8);
}

// Draws on the recording device equal draws of the same cells, glyph by glyph.
TEST_F(TextLayoutTest, ADeviceDrawEqualsTheCellsDrawnOneByOne) {
  SetUpGlyphs();
  StartFontsOnDevice();
  const int handle = Font();
  FontHandleData* font = Data(handle);
  ASSERT_EQ(font->cacheIsTexture, 1);
  SetDrawTintRGB(255, 255, 255);
  const std::uint32_t tintBefore = GraphicsDrawState.tint;

  struct Case {
    const char16_t* text;
    int heightAdjust;
    // Each glyph: code, pen x, line offset.
    std::vector<std::vector<int>> glyphs;
  };
  const Case cases[] = {
      {u"AB", 0, {{u'A', 0, 0}, {u'B', 8, 0}}},
      {u"A B", 0, {{u'A', 0, 0}, {u'B', 12, 0}}},            // the space draws nothing
      {u"A\nB", 0, {{u'A', 0, 0}, {u'B', 0, 16}}},           // back to x, one line lower
      {u"A\nB", 5, {{u'A', 0, -2}, {u'B', 0, 16 - 5 - 2}}},  // lifted by 5 >> 1
  };
  for (const Case& c : cases) {
    font->base.heightAdjust = static_cast<std::uint16_t>(c.heightAdjust);
    ASSERT_EQ(MeasureTextWidthCore(c.text, 0, -1, handle, 0), MeasureTextWidthCore(c.text, 0, -1, handle, 0));
    device_->Clear();
    ASSERT_EQ(DrawTextWithFontCore(10, 20, c.text, -1, 0xFF0000, handle, 0, 0), 0);
    const std::vector<std::string> drawn = Draws();
    EXPECT_EQ(GraphicsDrawState.tint, tintBefore);

    device_->Clear();
    for (const std::vector<int>& g : c.glyphs) {
      const FontGlyph* glyph = FindCachedGlyph(font, static_cast<std::uint32_t>(g[0]), 0);
      ASSERT_NE(glyph, nullptr);
      const int cs = font->base.cellSize;
      DrawGraphRect(10 + glyph->drawX + g[1], 20 + glyph->drawY + g[2], glyph->cellColumn * cs + 1,
                    glyph->cellRow * cs + 1, glyph->width, glyph->height, font->cacheGraph, 1);
    }
    EXPECT_EQ(drawn, Draws()) << c.heightAdjust;
    EXPECT_FALSE(drawn.empty());
  }
}

TEST_F(TextLayoutTest, AnEdgeFontDrawsTheEdgeCellBeforeTheBodyCell) {
  SetUpGlyphs();
  StartFontsOnDevice();
  const int handle = MakeFont(DX_FONTTYPE_EDGE, 16, 1);
  ASSERT_NE(handle, -1);
  FontHandleData* font = Data(handle);
  ASSERT_GE(font->edgeGraph, 0);
  device_->Clear();
  ASSERT_EQ(DrawTextWithFontCore(10, 20, u"A", -1, 0xFFFFFF, handle, 0x000000, 0), 0);
  const std::vector<std::string> drawn = Draws();
  device_->Clear();
  const FontGlyph* g = FindCachedGlyph(font, u'A', 0);
  ASSERT_NE(g, nullptr);
  const int cs = font->base.cellSize;
  for (const int graph : {font->edgeGraph, font->cacheGraph})
    DrawGraphRect(10 + g->drawX, 20 + g->drawY, g->cellColumn * cs + 1, g->cellRow * cs + 1, g->width, g->height, graph,
                  1);
  EXPECT_EQ(drawn, Draws());
}

TEST_F(TextLayoutTest, DrawingUnderTheTextColourRestoresTheTint) {
  SetUpGlyphs();
  StartFontsOnDevice();
  const int handle = Font();
  SetDrawTintRGB(255, 255, 255);
  device_->Clear();
  ASSERT_EQ(DrawTextWithFontCore(0, 0, u"A", -1, 0x123456, handle, 0, 0), 0);
  bool sawTextTint = false;
  for (const std::string& line : device_->journal) sawTextTint |= line.find("ApplyBlendState") == 0;
  EXPECT_TRUE(sawTextTint);
  EXPECT_EQ(GraphicsDrawState.tint & 0xFFFFFF, 0xFFFFFFu);
  EXPECT_EQ(DrawTextWithFontCore(0, 0, u"", -1, 0, handle, 0, 0), 0);
  EXPECT_EQ(DrawTextWithFontCore(0, 0, u"A", 0, 0, handle, 0, 0), 0);
  EXPECT_EQ(DrawTextWithFontCore(0, 0, u"A", -1, 0, 12345, 0, 0), -1);
}

// The subtract emulation and the mask treat the whole block, so that a second
// line is subtracted like the first.
TEST_F(TextLayoutTest, TheSubtractEmulationCoversEveryLineOfTheText) {
  SetUpGlyphs();
  StartFontsOnDevice();
  const int handle = Font();
  GraphicsSystemFlags.addBlendOnly = 1;
  ASSERT_EQ(SetBlendModeAndParam(MEMIMG_BLEND_SUB, 255), 0);
  struct Case {
    const char16_t* text;
    int vertical;
    std::string box;
    double scaleX = 0, scaleY = 0;  // 0: the unscaled core
  };
  const Case cases[] = {
      {u"A", 0, "DrawFillBox 10 20 640 39"},        // 20 + 16 + 3
      {u"A\nB\nB", 0, "DrawFillBox 10 20 640 71"},  // two more lines of 16
      {u"A", 1, "DrawFillBox 100 20 119 480"},      // 100 + 16 + 3
      {u"A\nB", 1, "DrawFillBox 84 20 119 480"},    // the next column lies left
      // Scaled: lines move down by 16 x scale y, columns left by 16 x scale x.
      {u"A\nB", 0, "DrawFillBox 10 20 640 87", 1.0, 2.0},   // 20 + 32 + 3 + 32
      {u"A\nB", 1, "DrawFillBox 68 20 119 480", 2.0, 1.0},  // 100 - 32; 100 + 16 + 3
  };
  for (const Case& c : cases) {
    device_->Clear();
    const int x = c.vertical != 0 ? 100 : 10;
    if (c.scaleX == 0) {
      ASSERT_EQ(DrawTextWithFontCore(x, 20, c.text, -1, 0xFFFFFF, handle, 0, c.vertical), 0);
    } else {
      ASSERT_EQ(DrawTextScaledWithFontCoreAt(x, 20, c.scaleX, c.scaleY, c.text, -1, 0xFFFFFF, handle, 0, c.vertical),
                0);
    }
    int boxes = 0;
    for (const std::string& line : device_->journal) {
      if (line.rfind("DrawFillBox", 0) != 0) continue;
      ++boxes;
      EXPECT_EQ(line.substr(0, c.box.size()), c.box);
    }
    EXPECT_EQ(boxes, 2) << c.box;
  }
  // At or beyond the region's right edge nothing is drawn.
  device_->Clear();
  EXPECT_EQ(DrawTextWithFontCore(640, 20, u"A", -1, 0xFFFFFF, handle, 0, 0), 0);
  EXPECT_TRUE(Draws().empty());
}

// Each glyph becomes one quad of its cache cell (one pixel of border all
// round), drawn while the draw state marks a text draw. Vertical text
// turns the cell a quarter turn clockwise below the position; the next
// column lies one line advance to the left.
TEST_F(TextLayoutTest, RotatedAndVerticalTextBecomeOneQuadPerGlyph) {
  SetUpGlyphs();
  StartFontsOnDevice();
  const int handle = Font();
  ASSERT_EQ(IsHalfPixelOffsetFree(), 1);
  device_->Clear();
  ASSERT_EQ(DrawTextRotatedWithFontCore(50, 50, 1.0, 1.0, 0, 0, 0.5, 0xFFFFFF, handle, 0, 0, u"AB", -1), 0);
  EXPECT_EQ(device_->Calls("DrawRectList 1 ").size(), 2u);
  ASSERT_EQ(device_->rectListVertices.size(), 8u);
  // A's cell box runs from (0, -1) to (5, 3) about the position (its pen
  // and offsets are 0 and (1, 0), its image 3 x 2), turned by 0.5.
  const double c = std::cos(0.5), s = std::sin(0.5);
  const double corners[4][2] = {{0, -1}, {5, -1}, {0, 3}, {5, 3}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_NEAR(device_->rectListVertices[i].x, 50 + corners[i][0] * c - corners[i][1] * s, 1e-4) << i;
    EXPECT_NEAR(device_->rectListVertices[i].y, 50 + corners[i][0] * s + corners[i][1] * c, 1e-4) << i;
  }
  EXPECT_EQ(device_->rectListTextDrawing, (std::vector<int>{1, 1}));

  device_->Clear();
  ASSERT_EQ(DrawTextWithFontCore(50, 50, u"A\nB", -1, 0xFFFFFF, handle, 0, 1), 0);
  EXPECT_EQ(device_->Calls("DrawRectList 1 ").size(), 2u);
  // Each quad lists the cell's top-left corner first, then its top-right,
  // bottom-left and bottom-right ones. A (3 x 2, offsets (1, 0)): the cell's top edge stands at
  // x = 50 + 16 - 0 + 1 = 67 from y = 50 + 1 - 1 = 50 down 3 + 2 pixels,
  // its left edge 2 + 2 pixels further left. B (2 x 3, offsets (0, 2)), one
  // column of 16 to the left: top edge at x = 50 + 16 - 2 + 1 - 16 = 49 from
  // y = 50 + 0 - 1 = 49.
  const float landed[8][2] = {{67, 50}, {67, 55}, {63, 50}, {63, 55}, {49, 49}, {49, 53}, {44, 49}, {44, 53}};
  ASSERT_EQ(device_->rectListVertices.size(), 8u);
  for (int i = 0; i < 8; ++i) {
    EXPECT_NEAR(device_->rectListVertices[i].x, landed[i][0], 1e-4) << i;
    EXPECT_NEAR(device_->rectListVertices[i].y, landed[i][1], 1e-4) << i;
  }
  // The texture runs across the cell from the top-left corner: u down the
  // column, v to the left.
  const GraphVertex* v = device_->rectListVertices.data();
  EXPECT_LT(v[0].u, v[1].u);
  EXPECT_EQ(v[0].v, v[1].v);
  EXPECT_EQ(v[0].u, v[2].u);
  EXPECT_LT(v[0].v, v[2].v);
  EXPECT_EQ(device_->rectListTextDrawing, (std::vector<int>{1, 1}));
  EXPECT_EQ(GraphicsDrawState.textDrawing, 0);
}

// The CPU cache draws scaled text by scaling its glyph images, so a scaled
// measure is the unscaled width times the scale, as on a device; a column
// of text written down is measured along its length alike.
TEST_F(TextLayoutTest, ScaledMeasuresOfACpuCacheMultiplyTheUnscaledWidth) {
  SetUpGlyphs();
  StartFonts();
  const int handle = Font();
  for (const int vertical : {0, 1}) {
    SCOPED_TRACE(vertical);
    EXPECT_EQ(MeasureTextWidthScaledCore(2.0, u"AB", 0, -1, handle, vertical), 28);
    EXPECT_EQ(MeasureTextWidthScaledCore(1.5, u"AB", 0, -1, handle, vertical), 21);
    EXPECT_EQ(MeasureTextWidthScaledCore(1.0, u"AB", 0, -1, handle, vertical), 14);
  }
}

TEST_F(TextLayoutTest, ScaledMeasuresMultiplyTheAdvancesOnADevice) {
  SetUpGlyphs();
  StartFontsOnDevice();
  const int handle = Font();
  for (const int vertical : {0, 1}) {
    SCOPED_TRACE(vertical);
    EXPECT_EQ(MeasureTextWidthScaledCore(2.0, u"AB", 0, -1, handle, vertical), 28);
    EXPECT_EQ(MeasureTextWidthScaledCore(1.5, u"AB", 0, -1, handle, vertical), 21);
  }
}

}  // namespace
}  // namespace fonttest

namespace fonttest {
namespace {

using namespace GameLib;

class TextEntryTest : public TextLayoutTest {};

TEST_F(TextEntryTest, PublicOperationsConvertFromTheFontsFormat) {
  SetUpGlyphs();
  StartFonts();
  const int handle = Font();
  ASSERT_EQ(SetFontHandleCharCodeFormat(CharFormat_Utf8, handle), 0);
  EXPECT_EQ(GetFontHandleCharCodeFormat(handle), CharFormat_Utf8);
  EXPECT_EQ(GetFontHandleCharCodeFormat(12345), -1);
  // The default font's -2 is no real handle here; the text operations
  // resolve it before they ask.
  EXPECT_EQ(GetFontHandleCharCodeFormat(-2), -1);
  EXPECT_EQ(MeasureTextWidth("AB", -1, -2), MeasureTextWidth("AB", -1, DefaultFontState.handle));
  // U+3000 is three bytes of UTF-8 and one character.
  EXPECT_EQ(MeasureTextWidth("A\xE3\x80\x80"
                             "B",
                             -1, handle),
            30);
  EXPECT_EQ(MeasureTextWidth("A\xE3\x80\x80"
                             "B",
                             2, handle),
            24);
  EXPECT_EQ(MeasureTextWidth("AB", 9, handle), 14);
  EXPECT_EQ(MeasureTextWidth("AB", 0, handle), 0);
  EXPECT_EQ(MeasureTextWidth("AB", -1, 12345), -1);
  EXPECT_EQ(DrawTextWithFont(0, 0, "AB", 0, 12345), -1);
  // A text longer than the stack buffer converts through a heap block.
  const std::string longText(1200, 'B');
  EXPECT_EQ(MeasureTextWidth(longText.c_str(), -1, handle), 1200 * 6);
  EXPECT_EQ(DrawTextWithFont(0, 0, longText.c_str(), 0, handle), 0);
  // A negative format of the handle's own names none: the code page of its
  // character set serves.
  ASSERT_EQ(SetFontHandleCharCodeFormat(-2, handle), 0);
  EXPECT_EQ(GetFontHandleCharCodeFormat(handle), Data(handle)->base.codePage);
  EXPECT_EQ(MeasureTextWidth("AB", -1, handle), 14);
}

TEST_F(TextEntryTest, TheDefaultEntryPointsUseTheDefaultFontMadeAtTheStart) {
  SetUpGlyphs();
  StartFonts();
  const int made = DefaultFontState.handle;
  ASSERT_NE(made, -1);
  EXPECT_EQ(MeasureTextWidthDefaultFont("AB", -1), MeasureTextWidth("AB", -1, made));
  EXPECT_EQ(GetDefaultFontHandle(), made);
  EXPECT_EQ(DrawFormattedText(0, 0, 0xFFFFFF, "%d%s", 12, "AB"), 0);
  EXPECT_TRUE(gdi_->Calls("CreateFontW").empty());  // no second default font
}

}  // namespace
}  // namespace fonttest
