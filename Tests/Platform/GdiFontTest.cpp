// GDI fonts on FreeType: sizes as GDI reads them, glyph images in GDI's
// forms, object handles, ranges, glyph indices and the face list.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "standin/gdi32.h"
#include "standin/user32.h"

namespace {

using namespace standin;

// The cast only reinterprets the pointer, so the result lives as long as the literal passed in.
const WCHAR* W(const char16_t* text) { return reinterpret_cast<const WCHAR*>(text); }
const char16_t* const kGothic = u"\uFF2D\uFF33 \u30B4\u30B7\u30C3\u30AF";
// A FIXED holds its fraction before its whole part, so {0, 1} is 1.0 and the matrix has ones on
// the diagonal.
const MAT2 kIdentity = {{0, 1}, {0, 0}, {0, 0}, {0, 1}};

// A memory DC with a font of the face selected.
class GdiFontTest : public ::testing::Test {
 protected:
  HDC dc_ = nullptr;
  HFONT font_ = nullptr;
  HGDIOBJ previous_ = nullptr;

  // Each call overwrites the three handles without freeing them, so a second call in one test
  // needs TearDown first. A failed ASSERT leaves only this helper, not the test that called it.
  void Select(int height, const char16_t* face, int weight = FW_NORMAL, int italic = 0) {
    font_ = CreateFontW(height, 0, 0, 0, weight, static_cast<DWORD>(italic), 0, 0, SHIFTJIS_CHARSET, OUT_DEFAULT_PRECIS,
                        CLIP_DEFAULT_PRECIS, NONANTIALIASED_QUALITY, FIXED_PITCH, W(face));
    ASSERT_NE(font_, nullptr);
    dc_ = CreateCompatibleDC(nullptr);
    ASSERT_NE(dc_, nullptr);
    // The font displaced here is kept because TearDown has to put it back before font_ can be
    // deleted.
    previous_ = SelectObject(dc_, font_);
  }
  // The order matters: the font is taken out of the DC, then the DC goes, then the font, which is
  // no longer selected anywhere. The null checks cover a Select that stopped half way. The members
  // are not cleared here.
  void TearDown() override {
    if (dc_ != nullptr) {
      SelectObject(dc_, previous_);
      EXPECT_EQ(DeleteDC(dc_), TRUE);
    }
    if (font_ != nullptr) {
      EXPECT_EQ(DeleteObject(font_), TRUE);
    }
  }
  // On failure the test is marked failed and the zeroed structure is returned, so callers carry on
  // with zeros.
  TEXTMETRICW Metrics() {
    TEXTMETRICW tm{};
    EXPECT_EQ(GetTextMetricsW(dc_, &tm), TRUE);
    return tm;
  }
};

TEST_F(GdiFontTest, APositiveHeightIsTheCellAndANegativeOneTheCharacters) {
  struct Case {
    int height;
    const char16_t* face;
  };
  const Case cases[] = {{16, kGothic}, {-16, kGothic}, {24, u"Arial"}, {-24, u"Arial"}, {13, u"MS Mincho"}};
  for (const Case& c : cases) {
    Select(c.height, c.face);
    const TEXTMETRICW tm = Metrics();
    SCOPED_TRACE(c.height);
    EXPECT_EQ(tm.tmHeight, tm.tmAscent + tm.tmDescent);
    if (c.height > 0) {
      EXPECT_EQ(tm.tmHeight, c.height);
    } else {
      // The characters are -height high; the cell adds the internal leading.
      EXPECT_EQ(tm.tmHeight - tm.tmInternalLeading, -c.height);
    }
    EXPECT_GT(tm.tmAscent, tm.tmDescent);
    EXPECT_GT(tm.tmAveCharWidth, 0);
    EXPECT_GE(tm.tmMaxCharWidth, tm.tmAveCharWidth);
    EXPECT_EQ(tm.tmWeight, FW_NORMAL);
    // Each round selects a new font, so the old pair is released by hand. Clearing the handles
    // afterwards keeps the fixture's own TearDown, which runs once more after the last round, from
    // deleting them twice.
    TearDown();
    dc_ = nullptr;
    font_ = nullptr;
  }
}

TEST_F(GdiFontTest, GlyphImagesComeInGdiFormsAndSizes) {
  Select(32, kGothic);
  struct Case {
    UINT format;
    int maxLevel;
  };
  // maxLevel is the value of a fully covered pixel in the gray forms; -1 marks the one-bit form,
  // which has no levels to check.
  const Case cases[] = {{GGO_BITMAP, -1}, {GGO_GRAY2_BITMAP, 4}, {GGO_GRAY4_BITMAP, 16}, {GGO_GRAY8_BITMAP, 64}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    GLYPHMETRICS gm{};
    // With no buffer the call returns the bytes needed and fills in the metrics, which the pitch
    // below is worked out from.
    const DWORD size = GetGlyphOutlineW(dc_, 0x3042, c.format, &gm, 0, nullptr, &kIdentity);  // あ
    ASSERT_NE(size, GDI_ERROR);
    // Rows are padded to four bytes. A box 29 wide takes (29 + 31) / 32 * 4 = 4 bytes at one bit a
    // pixel, and (29 + 3) & ~3 = 32 at one byte a pixel.
    const DWORD pitch = c.maxLevel < 0 ? (gm.gmBlackBoxX + 31) / 32 * 4 : (gm.gmBlackBoxX + 3) & ~3u;
    EXPECT_EQ(size, pitch * gm.gmBlackBoxY);
    EXPECT_GT(gm.gmBlackBoxX, 16u);
    EXPECT_GT(gm.gmptGlyphOrigin.y, 16);
    EXPECT_GE(gm.gmCellIncX, 28);
    // Four spare bytes follow the image as a guard. 0xEE is 238, above the highest gray level of
    // 64, so a gray byte left unwritten would also show up in the maximum below.
    std::vector<std::uint8_t> image(size + 4, 0xEE);
    // A buffer one byte short is refused outright rather than filled in part.
    EXPECT_EQ(GetGlyphOutlineW(dc_, 0x3042, c.format, &gm, size - 1, image.data(), &kIdentity), GDI_ERROR);
    ASSERT_EQ(GetGlyphOutlineW(dc_, 0x3042, c.format, &gm, size, image.data(), &kIdentity), size);
    EXPECT_EQ(image[size], 0xEE);  // nothing written past the image
    if (c.maxLevel > 0) {
      // The search ends at size, which leaves the guard bytes out.
      const int top = *std::max_element(image.begin(), image.begin() + size);
      EXPECT_EQ(top, c.maxLevel);
    }
  }
  // The space is no failure; only the identity transformation is taken.
  GLYPHMETRICS gm{};
  // The size itself is not pinned down, since a blank glyph may need no bytes; what counts is that
  // the advance is still reported.
  EXPECT_NE(GetGlyphOutlineW(dc_, u' ', GGO_BITMAP, &gm, 0, nullptr, &kIdentity), GDI_ERROR);
  EXPECT_GT(gm.gmCellIncX, 0);
  const MAT2 doubled = {{0, 2}, {0, 0}, {0, 0}, {0, 2}};
  EXPECT_EQ(GetGlyphOutlineW(dc_, u'A', GGO_BITMAP, &gm, 0, nullptr, &doubled), GDI_ERROR);
  // The matrix is the identity here, so the refusal comes from the outline format alone.
  EXPECT_EQ(GetGlyphOutlineW(dc_, u'A', GGO_NATIVE, &gm, 0, nullptr, &kIdentity), GDI_ERROR);
}

TEST_F(GdiFontTest, AGlyphIndexFromCharacterPlacementGivesTheSameImageAsTheCode) {
  Select(20, kGothic);
  WCHAR glyphs[2] = {};
  GCP_RESULTSW results{};
  results.lStructSize = sizeof results;
  results.lpGlyphs = glyphs;
  // On the way in this is the room in the glyphs array; on return it is the number of glyphs
  // written, 1 for the single character.
  results.nGlyphs = 2;
  const DWORD extent = GetCharacterPlacementW(dc_, W(u"\u6F22"), 1, 0, &results, GCP_GLYPHSHAPE);  // 漢
  EXPECT_NE(extent, 0u);
  // The extent packs the height in the high word and the width in the low word.
  EXPECT_EQ(extent >> 16, static_cast<DWORD>(Metrics().tmHeight));
  ASSERT_EQ(results.nGlyphs, 1u);
  GLYPHMETRICS byCode{};
  GLYPHMETRICS byIndex{};
  // Both buffers start zeroed and equal in length, so comparing them whole also compares the bytes
  // past the image.
  std::vector<std::uint8_t> a(4096);
  std::vector<std::uint8_t> b(4096);
  const DWORD sizeA = GetGlyphOutlineW(dc_, 0x6F22, GGO_GRAY8_BITMAP, &byCode, 4096, a.data(), &kIdentity);
  // GGO_GLYPH_INDEX makes the second argument a glyph index instead of a character code.
  const DWORD sizeB =
      GetGlyphOutlineW(dc_, glyphs[0], GGO_GRAY8_BITMAP | GGO_GLYPH_INDEX, &byIndex, 4096, b.data(), &kIdentity);
  ASSERT_EQ(sizeA, sizeB);
  EXPECT_EQ(a, b);
  EXPECT_EQ(byCode.gmCellIncX, byIndex.gmCellIncX);
  SIZE size{};
  EXPECT_EQ(GetTextExtentPoint32W(dc_, W(u"\u6F22"), 1, &size), TRUE);
  EXPECT_EQ(size.cx, byCode.gmCellIncX);
}

TEST_F(GdiFontTest, ObjectsAreCheckedAndTheFaceReadsBackAsAsked) {
  Select(16, kGothic);
  // Select kept what the new DC held before, which shows that a DC starts with the stock system
  // font.
  EXPECT_EQ(previous_, GetStockObject(SYSTEM_FONT));
  LOGFONTW logFont{};
  EXPECT_EQ(GetObjectW(font_, sizeof logFont, &logFont), static_cast<int>(sizeof logFont));
  // The name read back is the one asked for, whatever font file stands in for it. The string is
  // built up to the terminator, so the rest of the array is not compared.
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(logFont.lfFaceName)), kGothic);
  EXPECT_EQ(logFont.lfHeight, 16);
  EXPECT_EQ(SelectObject(dc_, GetStockObject(SYSTEM_FONT)), reinterpret_cast<HGDIOBJ>(font_));
  TEXTMETRICW tm{};
  EXPECT_EQ(GetTextMetricsW(dc_, &tm), TRUE);  // the stock system font's
  EXPECT_EQ(tm.tmHeight, 16);
  SelectObject(dc_, font_);
  // Handles that are no object of ours are refused, not read.
  int stranger = 0;
  EXPECT_EQ(DeleteObject(reinterpret_cast<HGDIOBJ>(&stranger)), FALSE);
  EXPECT_EQ(DeleteDC(reinterpret_cast<HDC>(&stranger)), FALSE);
  EXPECT_EQ(GetTextMetricsW(reinterpret_cast<HDC>(&stranger), &tm), FALSE);
  // The font is valid, so only the DC can cause the refusal, reported as null rather than FALSE.
  EXPECT_EQ(SelectObject(reinterpret_cast<HDC>(&stranger), font_), nullptr);
}

TEST_F(GdiFontTest, RangesKerningAndSyntheticBold) {
  Select(16, u"Arial", FW_BOLD);
  const DWORD size = GetFontUnicodeRanges(dc_, nullptr);
  // GLYPHSET already contains one range, so a strictly larger size means room for more than one.
  ASSERT_GT(size, sizeof(GLYPHSET));
  std::vector<std::uint8_t> block(size);
  auto* set = reinterpret_cast<GLYPHSET*>(block.data());
  ASSERT_EQ(GetFontUnicodeRanges(dc_, set), size);
  EXPECT_EQ(set->cbThis, size);
  bool hasA = false;
  DWORD counted = 0;
  for (DWORD i = 0; i < set->cRanges; ++i) {
    const WCRANGE& r = set->ranges[i];
    // A range is half open: one starting at 0x20 with 95 glyphs ends before 0x7F and so contains
    // 0x41. The sum is computed as int and cannot wrap at 0xFFFF.
    hasA = hasA || (u'A' >= r.wcLow && u'A' < r.wcLow + r.cGlyphs);
    counted += r.cGlyphs;
  }
  EXPECT_TRUE(hasA);
  EXPECT_EQ(counted, set->cGlyphsSupported);
  // With no list the call returns the number of pairs, which sizes the list for the second call.
  const DWORD pairs = GetKerningPairsW(dc_, 0, nullptr);
  EXPECT_GT(pairs, 100u);
  std::vector<KERNINGPAIR> list(pairs);
  EXPECT_EQ(GetKerningPairsW(dc_, pairs, list.data()), pairs);
  EXPECT_EQ(Metrics().tmWeight, FW_BOLD);
}

TEST(GdiFaceList, WindowsFacesAreListedForTheirCharacterSets) {
  struct Found {
    std::vector<std::u16string> scripts;
  } found;
  LOGFONTW wanted{};
  wanted.lfCharSet = DEFAULT_CHARSET;
  // No terminator is copied; the zeroed structure supplies it.
  std::copy_n(kGothic, std::char_traits<char16_t>::length(kGothic), wanted.lfFaceName);
  // The lambda captures nothing so that it converts to a plain callback pointer; the results
  // travel through the LPARAM instead. Returning 1 keeps the enumeration going and becomes its
  // result.
  const auto collect = [](const LOGFONTW* logFont, const TEXTMETRICW*, DWORD type, LPARAM data) -> int {
    // The LOGFONTW is the first member of the larger structure, which is what makes the script
    // name reachable from this pointer.
    const auto* full = reinterpret_cast<const ENUMLOGFONTEXW*>(logFont);
    EXPECT_EQ(type, TRUETYPE_FONTTYPE);
    reinterpret_cast<Found*>(data)->scripts.emplace_back(reinterpret_cast<const char16_t*>(full->elfScript));
    return 1;
  };
  EXPECT_EQ(EnumFontFamiliesExW(nullptr, &wanted, collect, reinterpret_cast<LPARAM>(&found), 0), 1);
  EXPECT_NE(std::find(found.scripts.begin(), found.scripts.end(), u"\u65E5\u672C\u8A9E"), found.scripts.end());

  found.scripts.clear();
  wanted.lfCharSet = SHIFTJIS_CHARSET;
  // The old name is seven units long and the new one five, so without clearing, its last two would
  // stay on the end.
  std::fill(std::begin(wanted.lfFaceName), std::end(wanted.lfFaceName), 0);
  std::copy_n(u"Arial", 5, wanted.lfFaceName);
  // The callback is never reached, so the result is 0 instead of the callback's 1.
  EXPECT_EQ(EnumFontFamiliesExW(nullptr, &wanted, collect, reinterpret_cast<LPARAM>(&found), 0), 0);
  EXPECT_TRUE(found.scripts.empty());  // DejaVu has no Japanese
}

// The gray image of one character in a font of the face, at 32 pixels.
std::vector<std::uint8_t> GrayGlyph(const char16_t* face, char16_t character) {
  const HFONT font = CreateFontW(32, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                                 CLIP_DEFAULT_PRECIS, NONANTIALIASED_QUALITY, VARIABLE_PITCH, W(face));
  // An ASSERT cannot be used in a function that returns a value, so a failure here is recorded and
  // the function goes on.
  EXPECT_NE(font, nullptr);
  const HDC dc = CreateCompatibleDC(nullptr);
  const HGDIOBJ previous = SelectObject(dc, font);
  GLYPHMETRICS gm{};
  const DWORD size = GetGlyphOutlineW(dc, character, GGO_GRAY8_BITMAP, &gm, 0, nullptr, &kIdentity);
  // GDI_ERROR is the largest DWORD and must not be taken as a size; a failed query gives an empty
  // image.
  std::vector<std::uint8_t> image(size == GDI_ERROR ? 0 : size);
  if (!image.empty()) {
    EXPECT_EQ(GetGlyphOutlineW(dc, character, GGO_GRAY8_BITMAP, &gm, static_cast<DWORD>(image.size()), image.data(),
                               &kIdentity),
              image.size());
  }
  SelectObject(dc, previous);
  DeleteDC(dc);
  DeleteObject(font);
  return image;
}

// Any level above 0 counts as ink, so levels 0, 1 and 64 give 2. An empty image gives 0.
int InkOf(const std::vector<std::uint8_t>& image) {
  return static_cast<int>(std::count_if(image.begin(), image.end(), [](std::uint8_t level) { return level > 0; }));
}

// The Korean and Chinese faces a game may ask for are listed, so a game of
// that language finds its first choice, and they draw their own script
// (without a face of their own, fontconfig's answer has no Hangul or Han
// and every character is the missing-glyph box).
TEST(GdiFaceList, KoreanAndChineseFacesAreFoundAndDrawTheirScript) {
  struct Case {
    const char16_t* face;
    char16_t character;
  };
  const Case cases[] = {
      {u"Malgun Gothic", 0xC548},  // 안
      {u"Batang", 0xC548},
      {u"Gulim", 0xC548},
      {u"Microsoft JhengHei", 0x9AD4},  // 體
      {u"\u5FAE\u8EDF\u6B63\u9ED1\u9AD4", 0x9AD4},
      {u"PMingLiu", 0x9AD4},
      {u"\u65B0\u7D30\u660E\u9AD4", 0x9AD4},
      {u"Microsoft YaHei", 0x4F53},  // 体
      {u"\u9ED1\u4F53", 0x4F53},
      {u"SimHei", 0x4F53},
      {u"KaiTi", 0x4F53},
      {u"\u6977\u4F53", 0x4F53},
      {u"SimSun", 0x4F53},
      {u"\u5B8B\u4F53", 0x4F53},
      {u"SimSun-ExtB", 0x4F53},
      {u"\u4E2D\u6613\u5B8B\u4F53", 0x4F53},
  };
  // The missing-glyph box of the font fontconfig gives an unknown name.
  const std::vector<std::uint8_t> box = GrayGlyph(u"No Such Face", 0xC548);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(i);
    const std::u16string face = c.face;
    LOGFONTW wanted{};
    wanted.lfCharSet = DEFAULT_CHARSET;
    std::copy(face.begin(), face.end(), wanted.lfFaceName);
    // The callback counts through a pointer to this variable, passed as the LPARAM.
    int listed = 0;
    const auto count = [](const LOGFONTW*, const TEXTMETRICW*, DWORD, LPARAM data) -> int {
      ++*reinterpret_cast<int*>(data);
      return 1;
    };
    EXPECT_EQ(EnumFontFamiliesExW(nullptr, &wanted, count, reinterpret_cast<LPARAM>(&listed), 0), 1);
    EXPECT_GT(listed, 0);
    const std::vector<std::uint8_t> glyph = GrayGlyph(c.face, c.character);
    // A glyph that could not be drawn comes back empty and fails here, before the comparison with
    // the box could pass on its different length.
    EXPECT_GT(InkOf(glyph), 40);
    EXPECT_NE(glyph, box);
  }
  // Sans and serif faces differ, and so do the regions' forms of one Han
  // character (骨 is drawn differently in simplified and traditional use).
  EXPECT_NE(GrayGlyph(u"Malgun Gothic", 0xC548), GrayGlyph(u"Batang", 0xC548));
  // The images would be equal if both names led to the same font.
  EXPECT_NE(GrayGlyph(u"SimHei", 0x4F53), GrayGlyph(u"SimSun", 0x4F53));
  EXPECT_NE(GrayGlyph(u"Microsoft YaHei", 0x9AA8), GrayGlyph(u"Microsoft JhengHei", 0x9AA8));
}

}  // namespace
