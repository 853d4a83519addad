// Fonts made from font-data images: the test-side writer pinned by bytes
// worked out by hand from the format, then images of the writer read back
// (metrics, glyphs of each image format, kerning, big codes, version 0),
// damaged images refused, and font-data handles re-made under their value.
#include <string>
#include <vector>

#include "DxGraphics.h"
#include "DxHandle.h"
#include "DxMemImg.h"
#include "DxThread.h"
#include "RuDSyncLoad.h"
#include "Library/Font/FontFixture.h"
#include "Support/FontDataWriter.h"

namespace fonttest {
namespace {

using namespace GameLib;
using testsupport::Bytes;
using testsupport::FontDataGlyphFromRows;
using testsupport::FontDataSpec;

// Face "AB", metrics 3/12/14/2, italic, cell 16, character set 1 with code
// page 932, base line -2; one glyph 'A' of 3 x 2 pixels and one kerning pair.
FontDataSpec SmallSpec() {
  FontDataSpec described;
  described.face = u"AB";
  described.thickness = 3;
  described.size = 12;
  described.height = 14;
  described.heightAdjust = 2;
  described.italic = 1;
  described.cellSize = 16;
  described.charSet = 1;
  described.codePage = 932;
  described.baseLine = -2;
  described.glyphs = {FontDataGlyphFromRows(u'A', {"#.#", ".#."}, 1, 1, 2, 5)};
  described.kerning = {{u'A', u'B', -1}};
  return described;
}

Bytes Slice(const Bytes& b, std::size_t from, std::size_t count) {
  return Bytes(b.begin() + static_cast<std::ptrdiff_t>(from), b.begin() + static_cast<std::ptrdiff_t>(from + count));
}

class FontDataTest : public FontFixture {
 protected:
  int FromImage(const Bytes& image, int edgeSize = 0) {
    FontCreateSettingsRecord settings;
    CaptureFontCreateSettings(&settings);
    return CreateFontHandleFromData(&settings, image.data(), static_cast<int>(image.size()), edgeSize, -1, 0);
  }
  // The cache bytes of the glyph of `code` (caching it first), row by row.
  std::vector<Bytes> CellRows(int handle, std::uint32_t code, int rows, int bytes) {
    FontHandleData* font = Data(handle);
    const FontGlyph* g = FindGlyph(font, code, 0, 0, 0);
    EXPECT_NE(g, nullptr);
    std::vector<Bytes> out;
    if (g == nullptr) return out;
    const int c = font->base.cellSize;
    for (int y = 0; y < rows; ++y)
      out.push_back(Slice(Bytes(font->cachePixels + (g->cellRow * c + y) * font->cachePitch,
                                font->cachePixels + (g->cellRow * c + y + 1) * font->cachePitch),
                          0, static_cast<std::size_t>(bytes)));
    return out;
  }
};

TEST_F(FontDataTest, TheWriterLaysOutHeadHeaderRecordsAndKerningAsWorkedByHand) {
  const FontDataSpec described = SmallSpec();
  const Bytes h = testsupport::FontDataDecodedHeader(described);
  ASSERT_EQ(h.size(), 412u + 32 + 16);
  EXPECT_EQ(Slice(h, 0, 24), (Bytes{'F', 'N', 'T', 'F', 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(Slice(h, 24, 6), (Bytes{'A', 0, 'B', 0, 0, 0}));
  EXPECT_EQ(Slice(h, 280, 24), (Bytes{3, 0, 12, 0, 14, 0, 2, 0, 1, 0, 16, 0, 1, 0, 0xA4, 0x03, 0xFE, 0xFF, 0, 0, 1, 0,
                                       0, 0}));
  EXPECT_EQ(h[344], 0);
  EXPECT_EQ(Slice(h, 412, 32), (Bytes{0x41, 0, 0, 0, 0, 0, 1, 0, 2, 0, 5, 0, 3, 0, 2, 0,
                                      0,    0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(Slice(h, 444, 16), (Bytes{0x41, 0, 0, 0, 0x42, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0}));

  // The file: head with the image data offset, the LZ stream of the rest,
  // then the one-bit rows 101 and 010.
  const Bytes file = testsupport::MakeFontDataFile(described);
  const Bytes block = testsupport::EncodeArchiveLZ(Slice(h, 24, h.size() - 24));
  ASSERT_EQ(file.size(), 24 + block.size() + 2);
  const std::size_t start = 24 + block.size();
  EXPECT_EQ(Slice(file, 8, 4), (Bytes{static_cast<std::uint8_t>(start), static_cast<std::uint8_t>(start >> 8), 0, 0}));
  EXPECT_EQ(Slice(file, 24, block.size()), block);
  EXPECT_EQ(Slice(file, start, 2), (Bytes{0xA0, 0x40}));

  // Version 0 drops the 44 bytes from 300: the image format sits at 300, the
  // record at 368, and there is no kerning.
  FontDataSpec old = described;
  old.version = 0;
  old.imageFormat = 2;
  const Bytes h0 = testsupport::FontDataDecodedHeader(old);
  ASSERT_EQ(h0.size(), 368u + 32);
  EXPECT_EQ(h0[4], 0);
  EXPECT_EQ(h0[300], 2);
  EXPECT_EQ(Slice(h0, 368, 4), (Bytes{0x41, 0, 0, 0}));

  // Four- and eight-bit rows: hex digits, high nibble first; 8 stands for 136.
  EXPECT_EQ(FontDataGlyphFromRows(1, {"f3#"}, 4, 0, 0, 0).image, (Bytes{0xF3, 0xF0}));
  EXPECT_EQ(FontDataGlyphFromRows(1, {"8#"}, 8, 0, 0, 0).image, (Bytes{136, 255}));
}

TEST_F(FontDataTest, AnImageIsReadBackWithItsMetricsFaceGlyphsAndKerning) {
  StartFonts();
  for (bool compressed : {false, true}) {
    SCOPED_TRACE(compressed);
    FontDataSpec described = SmallSpec();
    described.glyphs[0].compressed = compressed;
    const int handle = FromImage(testsupport::MakeFontDataFile(described));
    ASSERT_NE(handle, -1);
    FontHandleData* font = Data(handle);
    EXPECT_EQ(font->fromFontData, 1);
    EXPECT_EQ(font->type, DX_FONTTYPE_NORMAL);
    EXPECT_EQ(std::u16string(font->faceName), u"AB");
    EXPECT_EQ(font->base.size, 12);
    EXPECT_EQ(font->base.thickness, 3);
    EXPECT_EQ(font->base.heightAdjust, 2);
    EXPECT_EQ(font->base.italic, 1);
    EXPECT_EQ(font->base.baseLine, -2);
    EXPECT_EQ(font->base.kerningPairCount, 1u);
    EXPECT_EQ(GetFontHandleCharCodeFormat(handle), 932);
    // The cache rounds the line to 14 and the cell to 16.
    EXPECT_EQ(font->base.height, 14);
    EXPECT_EQ(font->base.cellSize, 16);

    EXPECT_EQ(CellRows(handle, u'A', 3, 1), (std::vector<Bytes>{{0xA0}, {0x40}, {0x00}}));
    const FontGlyph* a = FindGlyph(font, u'A', 0, 0, 0);
    EXPECT_EQ(a->drawX, 1);
    EXPECT_EQ(a->drawY, 2);
    EXPECT_EQ(a->advance, 5);
    // 'B' has no record: it takes no cell and moves the pen by the spacing
    // only; the pair A-B moves it back by one.
    EXPECT_EQ(MeasureTextWidthCore(u"AA", 0, -1, handle, 0), 10);
    EXPECT_EQ(MeasureTextWidthCore(u"AB", 0, -1, handle, 0), 4);
    EXPECT_EQ(FindCachedGlyph(font, u'B', 0), nullptr);
    Handle_Delete(handle);
  }
}

TEST_F(FontDataTest, TheImageFormatChoosesTheTypeAndTheEdgeSizeAddsAnEdge) {
  StartFonts();
  struct Case {
    int format, edge, type;
    std::vector<std::string> rows;
    Bytes cell;  // first row of the cell
  };
  const Case cases[] = {
      {0, 0, DX_FONTTYPE_NORMAL, {"#.#"}, {0xA0}},
      {1, 0, DX_FONTTYPE_ANTIALIASING_4X4, {"f30"}, {15, 3, 0}},  // nibbles kept as levels
      {2, 0, DX_FONTTYPE_ANTIALIASING_8X8, {"#80"}, {15, 8, 0}},  // 255 and 136 at their nearest levels less one
      {0, 1, DX_FONTTYPE_EDGE, {"#"}, {2, 2, 2}},                 // row 0 of the cell is edge
      {1, -3, DX_FONTTYPE_ANTIALIASING_4X4, {"8"}, {8}},           // a negative edge size is none
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format * 10 + c.edge);
    FontDataSpec described = SmallSpec();
    described.imageFormat = static_cast<std::uint8_t>(c.format);
    described.glyphs = {FontDataGlyphFromRows(u'A', c.rows, c.format == 0 ? 1 : c.format == 1 ? 4 : 8, 0, 0, 4)};
    const int handle = FromImage(testsupport::MakeFontDataFile(described), c.edge);
    ASSERT_NE(handle, -1);
    EXPECT_EQ(Data(handle)->type, c.type);
    EXPECT_EQ(Data(handle)->edgeSize, c.edge > 0 ? c.edge : 0);
    EXPECT_EQ(CellRows(handle, u'A', 1, static_cast<int>(c.cell.size()))[0], c.cell);
    Handle_Delete(handle);
  }
}

TEST_F(FontDataTest, VersionZeroReadsItsFormatAtThreeHundredAndCodesAboveFfffComeFromTheirList) {
  StartFonts();
  FontDataSpec described = SmallSpec();
  described.version = 0;
  described.imageFormat = 1;
  described.glyphs = {FontDataGlyphFromRows(0x1F600, {"f"}, 4, 0, 0, 9), FontDataGlyphFromRows(u'A', {"1"}, 4, 0, 0, 3)};
  const int handle = FromImage(testsupport::MakeFontDataFile(described));
  ASSERT_NE(handle, -1);
  FontHandleData* font = Data(handle);
  EXPECT_EQ(font->type, DX_FONTTYPE_ANTIALIASING_4X4);
  EXPECT_EQ(font->base.kerningPairCount, 0u);
  EXPECT_EQ(font->kerningPairs, nullptr);
  EXPECT_EQ(MeasureTextWidthCore(u"\U0001F600A\U0001F601", 0, -1, handle, 0), 12);
  EXPECT_EQ(CellRows(handle, 0x1F600, 1, 1)[0], Bytes{15});
  EXPECT_EQ(FindCachedGlyph(font, 0x1F601, 0), nullptr);
  // A variant of a character is not in a font-data image.
  EXPECT_EQ(FindGlyph(font, u'A', 0xE0100, 0, 0), nullptr);
}

TEST_F(FontDataTest, DamagedOrForeignImagesAreRefusedWithoutAHandle) {
  StartFonts();
  FontDataSpec described = SmallSpec();
  described.glyphs.push_back(FontDataGlyphFromRows(u'C', {"##"}, 1, 0, 0, 3));
  described.glyphs.back().compressed = true;
  const Bytes good = testsupport::MakeFontDataFile(described);
  const Bytes header = testsupport::FontDataDecodedHeader(described);
  const Bytes images(good.end() - static_cast<std::ptrdiff_t>(good.size() - good[8] - good[9] * 256), good.end());
  ASSERT_NE(FromImage(good), -1);

  auto withHeader = [&](std::size_t offset, Bytes bytes) {
    Bytes h = header;
    std::copy(bytes.begin(), bytes.end(), h.begin() + static_cast<std::ptrdiff_t>(offset));
    return testsupport::AssembleFontDataFile(h, images);
  };
  auto patched = [&](std::size_t offset, Bytes bytes) {
    Bytes f = good;
    std::copy(bytes.begin(), bytes.end(), f.begin() + static_cast<std::ptrdiff_t>(offset));
    return f;
  };
  struct Case {
    const char* what;
    Bytes image;
  };
  const Case cases[] = {
      {"magic", patched(3, {'X'})},
      {"version 2", patched(4, {2})},
      {"short head", Slice(good, 0, 23)},
      {"header stream cut", Slice(good, 0, 40)},
      {"image data past the end", patched(8, {0xFF, 0xFF, 0, 0})},
      {"glyph count", withHeader(16, {3})},
      {"kerning count", withHeader(300, {2})},
      {"image format 3", withHeader(344, {3})},
      {"no cell and no line", withHeader(284, {0, 0, 0, 0, 0, 0, 0, 0})},
      {"huge cell", withHeader(290, {0xFF, 0xFF})},
      {"glyph image past the end", withHeader(412 + 16, {0x40})},
      {"pitch below the width", withHeader(412 + 12, {9})},
      {"decode buffer too small", withHeader(12, {0})},
      {"decode buffer beyond reason", withHeader(12, {0, 0, 0, 0x40})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(FromImage(c.image), -1);
  }
  EXPECT_EQ(FromImage({}), -1);
  EXPECT_EQ(HandleManagerArray[HandleType_Font].Num, 2);  // the default font and the good one
}

TEST_F(FontDataTest, AnAsynchronousSetUpReadsTheImageOnALoaderAndAFailureLeavesNoHandle) {
  StartFonts();
  ASyncLoad_ResetForTests();
  ASSERT_EQ(ASyncLoad_Initialize(Thread_GetCurrentId()), 0);
  ASSERT_EQ(ASyncLoad_SetupThreads(2), 0);
  const Bytes good = testsupport::MakeFontDataFile(SmallSpec());
  Bytes bad = good;
  bad[4] = 7;
  FontCreateSettingsRecord settings;
  CaptureFontCreateSettings(&settings);
  const int handle = CreateFontHandleFromData(&settings, good.data(), static_cast<int>(good.size()), 0, -1, 1);
  const int failed = CreateFontHandleFromData(&settings, bad.data(), static_cast<int>(bad.size()), 0, -1, 1);
  ASSERT_NE(handle, -1);
  ASSERT_NE(failed, -1);
  EXPECT_EQ(MeasureTextWidthCore(u"AA", 0, -1, handle, 0), 10);
  // The failing job may still be running on its loader: wait for it under
  // the handle lock before looking, as the job deletes the handle.
  EXPECT_EQ(Handle_WaitASyncLoad(failed), -1);
  EXPECT_EQ(IsFontHandleValid(failed), 0);
  ASyncLoad_ResetForTests();
  EXPECT_EQ(HandleManagerArray[HandleType_Font].Num, 2);  // the default font and the good one
}

TEST_F(FontDataTest, ReCreationRemakesAFontDataHandleUnderItsValueWithItsOptions) {
  StartFonts();
  const int handle = FromImage(testsupport::MakeFontDataFile(SmallSpec()), 2);
  ASSERT_NE(handle, -1);
  ASSERT_EQ(SetFontHandleSpacing(3, handle), 0);
  ASSERT_EQ(SetFontHandleLineSpacing(30, handle), 0);
  DumpFontHandle(&Data(handle)->header);
  EXPECT_TRUE(logFile_.Contains(
      "IsFontFile:true  FontName:AB FontType:DX_FONTTYPE_EDGE Size:12 Thickness:3 Height:14"));
  ASSERT_EQ(RecreateAllFontHandles(), 0);
  FontHandleData* font = Data(handle);
  ASSERT_NE(font, nullptr);
  EXPECT_EQ(font->fromFontData, 1);
  EXPECT_EQ(font->edgeSize, 2);
  EXPECT_EQ(font->spacing, 3);
  EXPECT_EQ(font->lineSpacing, 30);
  // 'A' advances 5 plus twice the edge, plus the spacing.
  EXPECT_EQ(MeasureTextWidthCore(u"A", 0, -1, handle, 0), 12);
}

}  // namespace
}  // namespace fonttest

namespace fonttest {
namespace {

using namespace GameLib;

class BuiltinFontTest : public FontFixture {};

TEST_F(BuiltinFontTest, WithoutAnySystemFontTheDefaultFontDrawsFromTheBuiltInSheet) {
  gdi_->refusedFaces = {u"\uFF2D\uFF33 \u30B4\u30B7\u30C3\u30AF", u""};
  StartFonts();
  MemImg_BuildTables();
  ASSERT_EQ(Graphics_CreateSoftwareScreens(), 0);
  MEMIMG& screen = SoftwareDrawTargets.screen;
  MemImg_FillRaw(&screen, nullptr, 0);

  ASSERT_EQ(EnsureDefaultFont(), 0);
  const int handle = DefaultFontState.handle;
  ASSERT_NE(handle, -1);
  EXPECT_EQ(DefaultFontState.builtinFallback, 1);
  const FontHandleData* font = Data(handle);
  EXPECT_EQ(font->fromFontData, 1);
  EXPECT_EQ(std::u16string(font->faceName), u"\uFF2D\uFF33 \u30B4\u30B7\u30C3\u30AF");
  EXPECT_EQ(font->base.size, 16);
  EXPECT_EQ(font->imageGlyphCount, 128);
  // Every code up to 127 is 8 pixels wide; above that there is no glyph.
  EXPECT_EQ(MeasureTextWidthCore(u"Ab~", 0, -1, -2, 0), 24);
  EXPECT_EQ(MeasureTextWidthCore(u"\u3042", 0, -1, -2, 0), 0);
  EXPECT_EQ(EnsureDefaultFont(), 0);
  EXPECT_EQ(DefaultFontState.handle, handle);

  // 'A' begins with rows 01110 and 10001 in columns 1 to 5 from row 5.
  const std::uint32_t white = MakeScreenColor(255, 255, 255) & 0xFFFFFF;
  ASSERT_EQ(DrawTextWithFontCore(10, 20, u"A", -1, white, -2, 0, 0), 0);
  auto at = [&](int x, int y) { return MemImg_Load32(MemImg_PixelAddress(&screen, x, y)) & 0xFFFFFF; };
  EXPECT_EQ(at(12, 25), white);
  EXPECT_EQ(at(14, 25), white);
  EXPECT_EQ(at(11, 25), 0u);
  EXPECT_EQ(at(15, 25), 0u);
  EXPECT_EQ(at(11, 26), white);
  EXPECT_EQ(at(15, 26), white);
  EXPECT_EQ(at(12, 26), 0u);
  EXPECT_EQ(at(10, 20), 0u);  // the magenta ground is keyed out

  // A lost glyph graph has the font and its graphs made again.
  DeleteGraphHandle(DefaultFontState.builtinGraphs[65]);
  EXPECT_EQ(DefaultFontState.builtinGraphs[65], -1);
  ASSERT_EQ(EnsureDefaultFont(), 0);
  EXPECT_EQ(DefaultFontState.builtinFallback, 1);
  EXPECT_NE(DefaultFontState.builtinGraphs[65], -1);
  EXPECT_EQ(MeasureTextWidthCore(u"A", 0, -1, -2, 0), 8);

  ASSERT_EQ(TerminateFontSystem(), 0);
  EXPECT_EQ(DefaultFontState.builtinGraphs[0], 0);
}

}  // namespace
}  // namespace fonttest
