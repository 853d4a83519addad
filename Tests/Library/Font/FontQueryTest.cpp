// Font handle queries and the face lists, on the fake back end.
#include <string>
#include <vector>

#include "Library/Font/FontFixture.h"

namespace fonttest {
namespace {

using namespace GameLib;

// Checks what callers can read back about fonts: the settings behind a handle, the names of
// installed faces, and what survives a rebuild of the font system. Each test sets up the fake back
// end's metrics or faces, starts the fonts, then compares the library's answers with known values.
// Metrics are set before the start, so fonts made afterwards are measured with them.
class FontQueryTest : public FontFixture {};

TEST_F(FontQueryTest, QueriesReadTheHandleAndCutTheFaceNameToTheCallersBuffer) {
  gdi_->metrics.tmHeight = 15;
  gdi_->metrics.tmMaxCharWidth = 9;
  StartFonts();
  EXPECT_EQ(GetFontHandleSize(-2), 16);  // makes the default font
  const int handle = MakeFont(DX_FONTTYPE_EDGE, 20, 2);
  ASSERT_NE(handle, -1);
  ASSERT_EQ(SetFontHandleSpacing(3, handle), 0);
  EXPECT_EQ(GetFontHandleSpacing(handle), 3);
  EXPECT_EQ(GetFontHandleSize(handle), 20);
  EXPECT_EQ(GetFontHandleSize(12345), -1);
  // Three slots hold two characters and the terminator, so "Fake" comes back as "Fa". The x filler
  // makes a missing terminator show.
  char16_t face[3] = {u'x', u'x', u'x'};
  int size = 0, thickness = 0, type = -1, charSet = -1, edge = 0, italic = -1;
  ASSERT_EQ(GetFontHandleState(face, &size, &thickness, handle, &type, &charSet, &edge, &italic, 3), 0);
  EXPECT_EQ(std::u16string(face), u"Fa");
  EXPECT_EQ(size, 20);
  EXPECT_EQ(thickness, 6);
  EXPECT_EQ(type, DX_FONTTYPE_EDGE);
  EXPECT_EQ(edge, 2);
  EXPECT_EQ(italic, 0);
  EXPECT_EQ(GetFontHandleState(nullptr, nullptr, nullptr, 12345, nullptr, nullptr, nullptr, nullptr), -1);
}

TEST_F(FontQueryTest, TheFaceListHoldsEveryFaceAndNoMoreThanAsked) {
  StartFonts();
  for (int i = 0; i < 300; ++i) {
    const std::string name = "Face" + std::to_string(i);
    gdi_->faces.push_back({std::u16string(name.begin(), name.end()), standin::ANSI_CHARSET});
  }
  // "Fake" and 300 others; the list grows past its first 256 slots.
  EXPECT_EQ(EnumFontFaces(nullptr, 0, 0, 0, 0, nullptr, 0), 301);
  // Five slots of 64 bytes, filled with non-zero bytes so that the length check below depends on
  // terminators the call itself writes.
  std::vector<char> names(5 * 64, 'x');
  ASSERT_EQ(EnumFontFaces(names.data(), 5, 0, 0, 0, nullptr, 0), 5);
  for (int i = 0; i < 5; ++i) EXPECT_LT(std::string(&names[i * 64]).size(), 64u) << i;
  EXPECT_EQ(EnumFontFaces(nullptr, 0, 0, 1, 0, "Fake", 1), 1);
  EXPECT_EQ(EnumFontFaces(nullptr, 0, 0, 1, 0, "Nowhere", 1), 0);
}

}  // namespace
}  // namespace fonttest

namespace fonttest {
namespace {

using namespace GameLib;

TEST_F(FontQueryTest, ReCreationKeepsHandleValuesAndTheirOptions) {
  gdi_->metrics.tmHeight = 15;
  gdi_->metrics.tmMaxCharWidth = 9;
  StartFonts();
  const int handle = MakeFont(DX_FONTTYPE_EDGE, 20, 2);
  ASSERT_NE(handle, -1);
  ASSERT_EQ(SetFontHandleSpacing(3, handle), 0);
  ASSERT_EQ(SetFontHandleLineSpacing(30, handle), 0);
  ASSERT_EQ(SetFontHandleCharCodeFormat(CharFormat_Utf8, handle), 0);
  // Counted once the font exists, so an equal count afterwards means each re-created font replaced
  // its old one instead of adding to it.
  const int fontsBefore = gdi_->liveFonts;
  ASSERT_EQ(RecreateAllFontHandles(), 0);
  EXPECT_EQ(gdi_->liveFonts, fontsBefore);
  FontHandleData* font = Data(handle);
  ASSERT_NE(font, nullptr);
  EXPECT_EQ(font->base.size, 20);
  EXPECT_EQ(font->edgeSize, 2);
  EXPECT_EQ(font->spacing, 3);
  EXPECT_EQ(font->lineSpacingSet, 1);
  EXPECT_EQ(font->lineSpacing, 30);
  EXPECT_EQ(GetFontHandleCharCodeFormat(handle), CharFormat_Utf8);

  // Unlike re-creation, this drops the caller's handle, yet a default font handle is there
  // afterwards.
  ASSERT_EQ(ReinitFontSystem(), 0);
  EXPECT_EQ(Data(handle), nullptr);
  EXPECT_NE(DefaultFontState.handle, -1);
}

}  // namespace
}  // namespace fonttest
