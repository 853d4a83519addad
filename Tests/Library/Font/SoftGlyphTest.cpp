// Glyphs of a CPU-side cache written into software images: the pixel rules
// of every font type at each destination layout worked by hand, clipping in
// both orientations, the direct and the work-image routes of the software
// draw, and the positions compared with the device path's.
#include <algorithm>
#include <limits>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "DxGraphics.h"
#include "DxGraphicsSystem.h"
#include "DxMemImg.h"
#include "Library/Font/FontFixture.h"
#include "Support/FontDataWriter.h"

namespace fonttest {
namespace {

using namespace GameLib;
using testsupport::FontDataGlyphFromRows;
using testsupport::FontDataSpec;
using Pixels = std::set<std::pair<int, int>>;

// A font-data described of line height 14, no height adjustment, cell 16.
FontDataSpec Spec(int format, std::vector<testsupport::FontDataGlyphSpec> glyphs) {
  FontDataSpec described;
  described.face = u"Soft";
  described.height = 14;
  described.cellSize = 16;
  described.imageFormat = static_cast<std::uint8_t>(format);
  described.glyphs = std::move(glyphs);
  return described;
}

class SoftGlyphTest : public FontFixture {
 protected:
  MEMIMG image_{};

  void TearDown() override {
    MemImg_Release(&image_);
    FontFixture::TearDown();
  }
  void StartSoftwareScreen() {
    StartFonts();
    MemImg_BuildTables();
    ASSERT_EQ(Graphics_CreateSoftwareScreens(), 0);
    MemImg_FillRaw(&SoftwareDrawTargets.screen, nullptr, 0);
  }
  int FromDescription(const FontDataSpec& described, int edge = 0) {
    const testsupport::Bytes image = testsupport::MakeFontDataFile(described);
    FontCreateSettingsRecord settings;
    CaptureFontCreateSettings(&settings);
    return CreateFontHandleFromData(&settings, image.data(), static_cast<int>(image.size()), edge, -1, 0);
  }
  // A 32 x 32 destination: format 0 or 1, with or without an alpha byte.
  void MakeImage(int format, int alpha) {
    MemImg_Release(&image_);
    image_ = MEMIMG{};
    ASSERT_EQ(MemImg_Setup(&image_, 32, 32, -1, 0, format, 0, alpha, 0, nullptr), 0);
    MemImg_FillRaw(&image_, nullptr, 0);
  }
  std::uint32_t At(const MEMIMG& image, int x, int y) const {
    const std::uint8_t* p = MemImg_PixelAddress(&image, x, y);
    switch (MemImg_BytesPerPixel(image.shared)) {
      case 1: return *p;
      case 2: return MemImg_Load16(p);
      default: return MemImg_Load32(p);
    }
  }
  // Every pixel that differs from `background`.
  Pixels Inked(const MEMIMG& image, std::uint32_t background = 0) const {
    Pixels out;
    for (int y = 0; y < image.height; ++y)
      for (int x = 0; x < image.width; ++x)
        if (At(image, x, y) != background) out.insert({x, y});
    return out;
  }
  // Caches the glyph of `code` and puts `bytes` into the first row of its cell.
  const FontGlyph* GlyphWithCells(int handle, std::uint32_t code, const std::vector<std::uint8_t>& bytes) {
    FontHandleData* font = Data(handle);
    const FontGlyph* g = FindGlyph(font, code, 0, 0, 0);
    if (g == nullptr) return nullptr;
    std::uint8_t* row = font->cachePixels + g->cellRow * font->base.cellSize * font->cachePitch;
    std::copy(bytes.begin(), bytes.end(), row);
    return g;
  }
};

TEST_F(SoftGlyphTest, EachCacheValueIsWrittenByTheRuleOfItsTypeAndLayout) {
  StartFonts();
  // Cells of one row whose bytes the test writes; the glyph is 8 x 1.
  const std::string wide(8, '8');
  struct Case {
    const char* what;
    int format, edge, imageFormat, alpha;
    std::uint32_t c, d;
    std::vector<std::uint8_t> cells;
    std::vector<std::uint32_t> expected;  // 0 = unchanged
  };
  const Case cases[] = {
      // Eight bits take the low byte of each colour.
      {"edge, 8 bits", 0, 1, MEMIMG_FORMAT_CHANNEL8, 0, 0x1234, 0x56, {1, 2, 0}, {0x34, 0x56, 0}},
      {"edge, 16 bits", 0, 1, MEMIMG_FORMAT_RGB565, 0, 0xF800, 0x001F, {0, 1, 2, 7}, {0, 0xF800, 0x001F, 0x001F}},
      {"edge, 32 bits", 0, 1, MEMIMG_FORMAT_XRGB8888, 0, 0x123456, 0xABCDEF, {1, 0, 9}, {0x123456, 0, 0xABCDEF}},
      // A byte L holds level L + 1 of 16, alpha 16 (L + 1) - 1 over the
      // text colour; the top level is opaque.
      {"antialiased, 32 bits", 1, 0, MEMIMG_FORMAT_XRGB8888, 1, 0xFF8040, 0, {15, 1, 0, 8},
       {0xFFFF8040, 0x1FFF8040, 0, 0x8FFF8040}},
      {"antialiased, 16 bits", 1, 0, MEMIMG_FORMAT_RGB565, 1, 0xFFFF, 0, {15, 4}, {0x00FFFFFF, 0x004FFFFF}},
      // The body over the edge as a device blends the edge and then the
      // body: weights ab x 255 for the body and ae x (255 - ab) for the
      // edge, the alpha their sum in 255ths, the colour their weighted mean.
      // Body 15: the text colour at 255. Body 8 (alpha 143) over edge 15
      // (255): weights 36465 and 28560, alpha 255, red 255 x 36465 / 65025
      // = 143, green 72, blue (64 x 36465 + 16 x 28560) / 65025 = 43. No
      // body, edge 4: the edge colour at 79.
      {"antialiased edge, 32 bits", 1, 1, MEMIMG_FORMAT_XRGB8888, 1, 0xFF8040, 0x000010, {0x0F, 0xF8, 0x40, 0},
       {0xFFFF8040, 0xFF8F482B, 0x4F000010, 0}},
      // Body 4 (alpha 79) over edge 2 (47) from red to black: weights 20145
      // and 47 x 176 = 8272, alpha 28417 / 255 = 111, red 255 x 8272 /
      // 28417 = 74 to the nearest.
      {"antialiased edge, part covered", 1, 1, MEMIMG_FORMAT_XRGB8888, 1, 0x000000, 0xFF0000, {0x24}, {0x6F4A0000}},
      // 16 bits: the fields are 5, 6 and 5 bits wide; 31 x 36465 / 65025 =
      // 17, 63 x 36465 / 65025 = 35 to the nearest.
      {"antialiased edge, 16 bits", 1, 1, MEMIMG_FORMAT_RGB565, 1, 0xFFFF, 0x0000, {0xF8}, {0x00FF8C71}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int handle =
        FromDescription(Spec(c.format, {FontDataGlyphFromRows(u'A', {wide}, c.format == 0 ? 1 : 4, 0, 0, 8)}), c.edge);
    ASSERT_NE(handle, -1);
    const FontGlyph* g = GlyphWithCells(handle, u'A', c.cells);
    ASSERT_NE(g, nullptr);
    MakeImage(c.imageFormat, c.alpha);
    // The edge moves the glyph by the edge size; pen (0, 0) puts column 0 of
    // the cell at x = drawX.
    WriteSoftGlyph(&image_, standin::RECT{0, 0, 32, 32}, Data(handle), *g, -g->drawX, -g->drawY, 0, c.c, c.d);
    for (std::size_t i = 0; i < c.expected.size(); ++i) EXPECT_EQ(At(image_, static_cast<int>(i), 0), c.expected[i]) << i;
    Handle_Delete(handle);
  }

  // One-bit cells at 16 and 32 bits, across a byte boundary.
  const int handle = FromDescription(Spec(0, {FontDataGlyphFromRows(u'A', {"#.#....##"}, 1, 0, 0, 9)}));
  const FontGlyph* g = FindGlyph(Data(handle), u'A', 0, 0, 0);
  for (int format : {MEMIMG_FORMAT_RGB565, MEMIMG_FORMAT_XRGB8888}) {
    MakeImage(format, 0);
    WriteSoftGlyph(&image_, standin::RECT{0, 0, 32, 32}, Data(handle), *g, 4, 5, 0, 0x1234, 0);
    EXPECT_EQ(Inked(image_), (Pixels{{4, 5}, {6, 5}, {11, 5}, {12, 5}}));
    EXPECT_EQ(At(image_, 11, 5), 0x1234u);
  }
  // Antialiased text needs room for an alpha: a two-byte image is left alone.
  const int smooth = FromDescription(Spec(1, {FontDataGlyphFromRows(u'A', {"f"}, 4, 0, 0, 1)}));
  MakeImage(MEMIMG_FORMAT_RGB565, 0);
  WriteSoftGlyph(&image_, standin::RECT{0, 0, 32, 32}, Data(smooth), *FindGlyph(Data(smooth), u'A', 0, 0, 0), 0, 0, 0,
                 0xFFFFFF, 0);
  EXPECT_TRUE(Inked(image_).empty());
}

TEST_F(SoftGlyphTest, AGlyphHalfOutsideTheClipIsWrittenOnlyInsideItInBothOrientations) {
  StartFonts();
  // Rows "##." and "..#", drawn 1 right and 2 down of the pen; line height 14.
  const int handle = FromDescription(Spec(0, {FontDataGlyphFromRows(u'A', {"##.", "..#"}, 1, 1, 2, 4)}));
  ASSERT_NE(handle, -1);
  const FontGlyph* g = FindGlyph(Data(handle), u'A', 0, 0, 0);
  ASSERT_NE(g, nullptr);
  struct Case {
    int vertical;
    standin::RECT clip;
    Pixels expected;
  };
  // Vertical at pen (10, 20): the right edge is 10 + 14 - 2 = 22, the top
  // 20 + 1; glyph row 0 fills column 21, row 1 column 20.
  const Case cases[] = {
      {0, {0, 0, 32, 32}, {{11, 22}, {12, 22}, {13, 23}}},
      {0, {12, 0, 32, 32}, {{12, 22}, {13, 23}}},
      {0, {0, 23, 32, 32}, {{13, 23}}},
      {0, {0, 0, 13, 23}, {{11, 22}, {12, 22}}},
      {1, {0, 0, 32, 32}, {{21, 21}, {21, 22}, {20, 23}}},
      {1, {0, 0, 21, 32}, {{20, 23}}},            // the right cut drops glyph rows from the top
      {1, {21, 0, 32, 32}, {{21, 21}, {21, 22}}},  // the left cut drops them from the bottom
      {1, {0, 22, 32, 32}, {{21, 22}, {20, 23}}},  // the top cut drops glyph columns
      {1, {0, 0, 32, 23}, {{21, 21}, {21, 22}}},
      {1, {30, 30, 32, 32}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.vertical << " " << c.clip.left << "," << c.clip.top);
    MakeImage(MEMIMG_FORMAT_XRGB8888, 0);
    WriteSoftGlyph(&image_, c.clip, Data(handle), *g, 10, 20, c.vertical, 0xFFFFFF, 0);
    EXPECT_EQ(Inked(image_), c.expected);
  }
}

TEST_F(SoftGlyphTest, PlainTextGoesStraightIntoTheScreenOnlyWhenItMayOverwriteIt) {
  StartSoftwareScreen();
  const int handle = FromDescription(Spec(0, {FontDataGlyphFromRows(u'A', {"##", "#."}, 1, 0, 0, 3)}));
  ASSERT_NE(handle, -1);
  MEMIMG& screen = SoftwareDrawTargets.screen;
  const std::uint32_t c = MakeScreenColor(200, 100, 50) & 0xFFFFFF;
  const Pixels glyphs{{10, 20}, {11, 20}, {10, 21}, {13, 20}, {14, 20}, {13, 21}};
  struct Case {
    int mode, param;
    bool straight;
  };
  for (const Case k : {Case{0, 0, true}, Case{1, 255, true}, Case{1, 254, false}, Case{2, 128, false}}) {
    SCOPED_TRACE(k.mode * 1000 + k.param);
    MemImg_FillRaw(&screen, nullptr, 0);
    SetBlendModeAndParam(k.mode, k.param);
    ASSERT_EQ(DrawTextWithFontCore(10, 20, u"AA", -1, c, handle, 0, 0), 0);
    EXPECT_EQ(Inked(screen), glyphs);
    // Through the work image alpha 254 or half an addition over black is a
    // shade off the colour; straight it is the colour itself.
    EXPECT_EQ(At(screen, 10, 20) == c, k.straight);
    EXPECT_EQ(GraphicsDrawState.tint & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_EQ(MemImgRenderState.drawArea.right, 640);
  }
}

// A spacing as wide as the int range moves the pen past the end of the
// range after the first glyph: that glyph is drawn, the next lies far off.
TEST_F(SoftGlyphTest, ASpacingAsWideAsTheIntRangeLeavesTheFirstGlyphInPlace) {
  StartSoftwareScreen();
  const int handle = FromDescription(Spec(0, {FontDataGlyphFromRows(u'A', {"##", "#."}, 1, 0, 0, 3)}));
  ASSERT_NE(handle, -1);
  ASSERT_EQ(SetFontHandleSpacing(std::numeric_limits<int>::max(), handle), 0);
  MEMIMG& screen = SoftwareDrawTargets.screen;
  MemImg_FillRaw(&screen, nullptr, 0);
  for (int vertical : {0, 1}) {
    SCOPED_TRACE(vertical);
    ASSERT_EQ(DrawTextWithFontCore(10, 20, u"AA", -1, MakeScreenColor(255, 255, 255), handle, 0, vertical), 0);
  }
  EXPECT_FALSE(Inked(screen).empty());
}

TEST_F(SoftGlyphTest, VerticalTextThroughTheWorkImageKeepsEveryColumnWithTheFirstAtX) {
  StartSoftwareScreen();
  const int handle = FromDescription(Spec(0, {FontDataGlyphFromRows(u'A', {"##", "#."}, 1, 0, 0, 3)}));
  ASSERT_NE(handle, -1);
  MEMIMG& screen = SoftwareDrawTargets.screen;
  const std::uint32_t c = MakeScreenColor(255, 255, 255) & 0xFFFFFF;
  std::vector<Pixels> drawn;
  for (int param : {255, 128}) {
    MemImg_FillRaw(&screen, nullptr, 0);
    SetBlendModeAndParam(1, param);
    ASSERT_EQ(DrawTextWithFontCore(100, 50, u"A\nA", -1, c, handle, 0, 1), 0);
    drawn.push_back(Inked(screen));
  }
  EXPECT_EQ(drawn[0], drawn[1]);
  // Two columns of 14, the second to the left of the first; each glyph is
  // turned: rows "##" and "#." give columns right - 1 and right - 2.
  const Pixels expected{{113, 50}, {113, 51}, {112, 50}, {99, 50}, {99, 51}, {98, 50}};
  EXPECT_EQ(drawn[0], expected);
}

TEST_F(SoftGlyphTest, TheWorkImageKeyMovesPastBothColoursAndKeepsWhereItStopped) {
  StartSoftwareScreen();
  const int handle = FromDescription(Spec(0, {FontDataGlyphFromRows(u'A', {"#"}, 1, 0, 0, 1)}));
  ASSERT_NE(handle, -1);
  SetBlendModeAndParam(1, 128);
  ASSERT_EQ(DrawTextWithFontCore(0, 0, u"A", -1, 0, handle, 1, 0), 0);  // text 0, edge 1
  MEMIMG* work = &SoftwareDrawTargets.workImage;
  ASSERT_NE(MemImg_IsReady(work), 0);
  EXPECT_EQ(work->shared->transparentColor, 2u);
  EXPECT_EQ(Font_WorkImageKey(work, 2, 3), 4u);
  EXPECT_EQ(Font_WorkImageKey(work, 9, 9), 4u);
}

// An edge of any size reaches that many pixels from the ink: a one-pixel
// glyph with edge size 20 draws a disc 41 pixels across, its ink in the
// middle, straight out 20 pixels but not into the corners.
TEST_F(SoftGlyphTest, AWideEdgeReachesItsFullSize) {
  StartSoftwareScreen();
  gdi_->glyphs[u'.'] = testsupport::FakeGlyph::FromRows({"#"}, 0, 14, 4);
  const int handle = MakeFont(DX_FONTTYPE_EDGE, 16, 20);
  ASSERT_NE(handle, -1);
  MEMIMG& screen = SoftwareDrawTargets.screen;
  const std::uint32_t ink = MakeScreenColor(255, 255, 255) & 0xFFFFFF;
  const std::uint32_t edge = MakeScreenColor(255, 0, 0) & 0xFFFFFF;
  ASSERT_EQ(DrawTextWithFontCore(100, 100, u".", -1, ink, handle, edge, 0), 0);
  const Pixels inked = Inked(screen);
  ASSERT_FALSE(inked.empty());
  int left = 640, top = 480, right = -1, bottom = -1;
  for (const auto& [x, y] : inked) {
    left = std::min(left, x);
    top = std::min(top, y);
    right = std::max(right, x);
    bottom = std::max(bottom, y);
  }
  EXPECT_EQ(right - left + 1, 41);
  EXPECT_EQ(bottom - top + 1, 41);
  const int cx = left + 20, cy = top + 20;
  EXPECT_EQ(At(screen, cx, cy) & 0xFFFFFF, ink);
  for (const auto& [x, y] : {std::pair{left, cy}, std::pair{right, cy}, std::pair{cx, top}, std::pair{cx, bottom}})
    EXPECT_EQ(At(screen, x, y) & 0xFFFFFF, edge) << x << ", " << y;
  EXPECT_EQ(inked.count({left, top}), 0u);
  EXPECT_EQ(static_cast<int>(inked.size()), 1 + static_cast<int>(std::count_if(inked.begin(), inked.end(), [&](auto p) {
                                              return (At(screen, p.first, p.second) & 0xFFFFFF) == edge;
                                            })));
}

TEST_F(SoftGlyphTest, AntialiasedTextIsBlendedByItsLevelsThroughTheAlphaWorkImage) {
  StartSoftwareScreen();
  const int handle = FromDescription(Spec(1, {FontDataGlyphFromRows(u'A', {"f80"}, 4, 0, 0, 3)}));
  ASSERT_NE(handle, -1);
  MEMIMG& screen = SoftwareDrawTargets.screen;
  ASSERT_EQ(DrawTextWithFontCore(5, 6, u"A", -1, MakeScreenColor(255, 255, 255), handle, 0, 0), 0);
  EXPECT_EQ(Inked(screen), (Pixels{{5, 6}, {6, 6}}));
  // Nibble 15 is the top level, opaque; nibble 8 level 9 of 16, alpha
  // 143; over black.
  EXPECT_EQ(static_cast<int>(At(screen, 5, 6) & 0xFF), 255);
  EXPECT_NEAR(static_cast<int>(At(screen, 6, 6) & 0xFF), 143, 1);
}

TEST_F(SoftGlyphTest, ScaledAndRotatedTextIsCopiedFromTheWorkImage) {
  StartSoftwareScreen();
  const int handle = FromDescription(Spec(0, {FontDataGlyphFromRows(u'A', {"#"}, 1, 1, 1, 3)}));
  ASSERT_NE(handle, -1);
  MEMIMG& screen = SoftwareDrawTargets.screen;
  const std::uint32_t c = MakeScreenColor(255, 255, 255);
  struct Case {
    const char* what;
    int rotate;
    double scale, angle, centre;
    Pixels expected;
  };
  const Case cases[] = {
      // At scale 1 the stretch is a plain copy.
      {"scaled 1", 0, 1.0, 0.0, 0.0, {{11, 21}}},
      {"scaled 2", 0, 2.0, 0.0, 0.0, {{12, 22}, {13, 22}, {12, 23}, {13, 23}}},
      {"rotated 0 about (1, 1)", 1, 1.0, 0.0, 1.0, {{10, 20}}},
      {"rotated 0 at scale 2", 1, 2.0, 0.0, 0.0, {{12, 22}, {13, 22}, {12, 23}, {13, 23}}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    MemImg_FillRaw(&screen, nullptr, 0);
    if (k.rotate != 0) {
      ASSERT_EQ(DrawTextRotatedWithFontCore(10, 20, k.scale, k.scale, k.centre, k.centre, k.angle, c, handle, 0, 0,
                                            u"A", -1),
                0);
    } else {
      ASSERT_EQ(DrawTextScaledWithFontCoreAt(10, 20, k.scale, k.scale, u"A", -1, c, handle, 0, 0), 0);
    }
    EXPECT_EQ(Inked(screen), k.expected);
    EXPECT_EQ(MemImgRenderState.drawArea.right, 640);
  }
  // A half turn about the text's centre keeps a one-pixel glyph's box in place.
  MemImg_FillRaw(&screen, nullptr, 0);
  ASSERT_EQ(DrawTextRotatedWithFontCore(10, 20, 1.0, 1.0, 0, 0, 3.14159265358979, c, handle, 0, 0, u"A", -1), 0);
  EXPECT_EQ(Inked(screen).size(), 1u);
}

// Text bound for a graph smaller than the screen is put together in the
// screen-sized work image: a line wider than the graph keeps the columns
// that scaling or an offset brings into it.
TEST_F(SoftGlyphTest, TextIntoASmallGraphKeepsTheColumnsBeyondTheGraphsWidth) {
  StartSoftwareScreen();
  const int handle = FromDescription(Spec(0, {FontDataGlyphFromRows(u'A', {"##", "##"}, 1, 1, 1, 4)}));
  ASSERT_NE(handle, -1);
  const int graph = CreateDrawableGraph(32, 16, 0);
  ASSERT_GT(graph, 0);
  ASSERT_EQ(SelectDrawTarget(graph), 0);
  const MEMIMG& image = GetGraphHandleData(graph)->softImage;
  const std::uint32_t c = MakeScreenColor(255, 255, 255);
  const std::u16string line(16, u'A');  // ink at x = 1, 2, 5, 6, ..., 61, 62
  enum Kind { kScaled, kRotated, kShifted };
  for (const Kind kind : {kScaled, kRotated, kShifted}) {
    SCOPED_TRACE(kind);
    MemImg_FillRaw(&GetGraphHandleData(graph)->softImage, nullptr, 0);
    SetBlendModeAndParam(kind == kShifted ? 1 : 0, kind == kShifted ? 128 : 255);
    if (kind == kScaled) {
      ASSERT_EQ(DrawTextScaledWithFontCoreAt(0, 2, 0.5, 0.5, line.c_str(), -1, c, handle, 0, 0), 0);
    } else if (kind == kRotated) {
      ASSERT_EQ(DrawTextRotatedWithFontCore(0, 2, 0.5, 0.5, 0, 0, 0.0, c, handle, 0, 0, line.c_str(), -1), 0);
    } else {
      ASSERT_EQ(DrawTextWithFontCore(-32, 2, line.c_str(), -1, c, handle, 0, 0), 0);
    }
    std::set<int> columns;
    for (const auto& [x, y] : Inked(image)) columns.insert(x);
    ASSERT_FALSE(columns.empty());
    // Runs of neighbouring inked columns, one per glyph: all sixteen at
    // half scale (the last at x = 30 or 31); shifted, the eight that end
    // in the graph (the last at 61 - 32 = 29 and 30).
    int runs = 0;
    for (int x : columns) runs += columns.count(x - 1) == 0 ? 1 : 0;
    EXPECT_EQ(runs, kind == kShifted ? 8 : 16);
    EXPECT_GE(*columns.rbegin(), 29);
  }
  SetBlendModeAndParam(0, 255);
}

TEST_F(SoftGlyphTest, GlyphsLandWhereTheDevicePathPutsTheirRectangles) {
  // Solid glyphs, so that each one's inked box is its rectangle.
  const FontDataSpec described = Spec(0, {FontDataGlyphFromRows(u'A', {"###", "###"}, 1, 1, 2, 5),
                                     FontDataGlyphFromRows(u'B', {"##", "##", "##"}, 1, 0, 4, 3)});
  const char16_t* text = u"AB\nBA";
  // The device narrows the draw area to each glyph's rectangle in turn.
  StartFontsOnDevice();
  int handle = FromDescription(described);
  ASSERT_NE(handle, -1);
  ASSERT_EQ(Data(handle)->cacheIsTexture, 1);
  device_->Clear();
  ASSERT_EQ(DrawTextWithFontCore(10, 20, text, -1, 0xFFFFFF, handle, 0, 0), 0);
  Pixels onDevice;
  for (const std::string& line : device_->Calls("SetDrawArea")) {
    std::istringstream in(line.substr(12));
    int l, t, r, b;
    in >> l >> t >> r >> b;
    if (r - l > 3 || b - t > 3) continue;  // the region put back
    for (int y = t; y < b; ++y)
      for (int x = l; x < r; ++x) onDevice.insert({x, y});
  }
  Font_ResetForTests();
  Graphics_ResetForTests();
  device_.reset();

  StartSoftwareScreen();
  handle = FromDescription(described);
  ASSERT_NE(handle, -1);
  ASSERT_EQ(DrawTextWithFontCore(10, 20, text, -1, MakeScreenColor(255, 255, 255), handle, 0, 0), 0);
  EXPECT_EQ(Inked(SoftwareDrawTargets.screen), onDevice);
  EXPECT_EQ(onDevice.size(), 2u * (6 + 6));
}

}  // namespace
}  // namespace fonttest
