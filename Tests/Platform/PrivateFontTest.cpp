// Font files added for the process join fontconfig's application fonts and
// leave them again.
#include <gtest/gtest.h>

#include <fontconfig/fontconfig.h>

#include <filesystem>
#include <string>
#include <vector>

#include "Support/GameFolderFixture.h"
#include "Support/TrueTypeFontWriter.h"
#include "standin/gdi32.h"

namespace {

using namespace standin;

// The files of fontconfig's application font set.
std::vector<std::string> ApplicationFontFiles() {
  std::vector<std::string> files;
  FcFontSet* set = FcConfigGetFonts(nullptr, FcSetApplication);
  for (int i = 0; set != nullptr && i < set->nfont; ++i) {
    FcChar8* file = nullptr;
    if (FcPatternGetString(set->fonts[i], FC_FILE, 0, &file) == FcResultMatch)
      files.emplace_back(reinterpret_cast<const char*>(file));
  }
  return files;
}

TEST(PrivateFont, AddedFilesJoinTheApplicationFontsUntilRemoved) {
  const std::filesystem::path source = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
  if (!std::filesystem::exists(source)) GTEST_SKIP() << "fonts-dejavu-core is not installed";
  testsupport::GameFolderFixture folder;
  std::filesystem::copy_file(source, folder.Path("Face.TTF"));
  folder.WriteFile("Text.ttf", "not a font");
  const std::string host = folder.Path("Face.TTF").string();

  // Any letter case finds the file; a missing file or one that is no font
  // adds nothing.
  EXPECT_EQ(AddFontResourceExW(folder.WindowsPath("face.ttf").c_str(), FR_PRIVATE, nullptr), 1);
  EXPECT_EQ(AddFontResourceExW(folder.WindowsPath("Face.TTF").c_str(), FR_PRIVATE, nullptr), 1);
  EXPECT_EQ(AddFontResourceExW(folder.WindowsPath("Text.ttf").c_str(), FR_PRIVATE, nullptr), 0);
  EXPECT_EQ(AddFontResourceExW(folder.WindowsPath("None.ttf").c_str(), FR_PRIVATE, nullptr), 0);
  EXPECT_EQ(AddFontResourceExW(nullptr, FR_PRIVATE, nullptr), 0);
  EXPECT_EQ(ApplicationFontFiles(), std::vector<std::string>{host});

  // Added twice, it stays until the second removal.
  EXPECT_TRUE(RemoveFontResourceExW(folder.WindowsPath("FACE.ttf").c_str(), FR_PRIVATE, nullptr));
  EXPECT_EQ(ApplicationFontFiles(), std::vector<std::string>{host});
  EXPECT_TRUE(RemoveFontResourceExW(folder.WindowsPath("Face.TTF").c_str(), FR_PRIVATE, nullptr));
  EXPECT_TRUE(ApplicationFontFiles().empty());
  EXPECT_FALSE(RemoveFontResourceExW(folder.WindowsPath("Face.TTF").c_str(), FR_PRIVATE, nullptr));
  EXPECT_FALSE(RemoveFontResourceExW(folder.WindowsPath("Text.ttf").c_str(), FR_PRIVATE, nullptr));
}

// A font file added for the process is made by its family name: its
// glyphs, advances and kerning pair are the file's, scaled to the size.
TEST(PrivateFont, AnAddedFileIsMadeByItsFamilyName) {
  testsupport::GameFolderFixture folder;
  const std::vector<std::uint8_t> file =
      testsupport::BuildTrueTypeFont(testsupport::SimpleTrueTypeFont("Fixture Private Sans"));
  folder.WriteFile("Fixture.ttf", std::string(file.begin(), file.end()));
  ASSERT_EQ(AddFontResourceExW(folder.WindowsPath("Fixture.ttf").c_str(), FR_PRIVATE, nullptr), 1);

  // 20 pixels to the em of 1000 units: "A" advances 600 units, the pair
  // "AB" moves by -80.
  HFONT font = CreateFontW(-20, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, u"Fixture Private Sans");
  ASSERT_NE(font, nullptr);
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(dc, font);
  const MAT2 identity = {{0, 1}, {0, 0}, {0, 0}, {0, 1}};
  GLYPHMETRICS glyph{};
  const DWORD size = GetGlyphOutlineW(dc, u'A', GGO_GRAY8_BITMAP, &glyph, 0, nullptr, &identity);
  EXPECT_NE(size, GDI_ERROR);
  EXPECT_EQ(glyph.gmCellIncX, 12);
  EXPECT_EQ(glyph.gmBlackBoxX, 10u);
  EXPECT_EQ(glyph.gmBlackBoxY, 14u);
  ASSERT_EQ(GetKerningPairsW(dc, 0, nullptr), 1u);
  KERNINGPAIR pair{};
  ASSERT_EQ(GetKerningPairsW(dc, 1, &pair), 1u);
  EXPECT_EQ(pair.wFirst, u'A');
  EXPECT_EQ(pair.wSecond, u'B');
  EXPECT_EQ(pair.iKernAmount, -2);
  SelectObject(dc, old);
  DeleteDC(dc);
  DeleteObject(font);
  EXPECT_TRUE(RemoveFontResourceExW(folder.WindowsPath("Fixture.ttf").c_str(), FR_PRIVATE, nullptr));
}

// A face without kerning pairs reports none into any buffer.
TEST(PrivateFont, AFaceWithoutKerningReportsNoPairs) {
  testsupport::GameFolderFixture folder;
  testsupport::TrueTypeFontSpec desc = testsupport::SimpleTrueTypeFont("Fixture Unkerned Sans");
  desc.kerning.clear();
  const std::vector<std::uint8_t> file = testsupport::BuildTrueTypeFont(desc);
  folder.WriteFile("Plain.ttf", std::string(file.begin(), file.end()));
  ASSERT_EQ(AddFontResourceExW(folder.WindowsPath("Plain.ttf").c_str(), FR_PRIVATE, nullptr), 1);
  HFONT font = CreateFontW(-20, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, u"Fixture Unkerned Sans");
  ASSERT_NE(font, nullptr);
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(dc, font);
  KERNINGPAIR pairs[4] = {};
  EXPECT_EQ(GetKerningPairsW(dc, 0, nullptr), 0u);
  EXPECT_EQ(GetKerningPairsW(dc, 4, pairs), 0u);
  SelectObject(dc, old);
  DeleteDC(dc);
  DeleteObject(font);
  EXPECT_TRUE(RemoveFontResourceExW(folder.WindowsPath("Plain.ttf").c_str(), FR_PRIVATE, nullptr));
}

// A damaged file whose cell is one font unit high must not make a cell
// height into an em of thousands of pixels: its glyphs keep to the size asked.
TEST(PrivateFont, ACellFarSmallerThanTheEmKeepsGlyphsToTheSizeAsked) {
  testsupport::GameFolderFixture folder;
  testsupport::TrueTypeFontSpec desc = testsupport::SimpleTrueTypeFont("Fixture Flat Sans");
  desc.ascender = 1;
  desc.descender = 0;
  const std::vector<std::uint8_t> file = testsupport::BuildTrueTypeFont(desc);
  folder.WriteFile("Flat.ttf", std::string(file.begin(), file.end()));
  ASSERT_EQ(AddFontResourceExW(folder.WindowsPath("Flat.ttf").c_str(), FR_PRIVATE, nullptr), 1);
  HFONT font = CreateFontW(24, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, u"Fixture Flat Sans");
  ASSERT_NE(font, nullptr);
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(dc, font);
  TEXTMETRICW metrics{};
  ASSERT_TRUE(GetTextMetricsW(dc, &metrics));
  EXPECT_EQ(metrics.tmHeight, 24);
  const MAT2 identity = {{0, 1}, {0, 0}, {0, 0}, {0, 1}};
  GLYPHMETRICS glyph{};
  ASSERT_NE(GetGlyphOutlineW(dc, u'A', GGO_GRAY8_BITMAP, &glyph, 0, nullptr, &identity), GDI_ERROR);
  EXPECT_LE(glyph.gmBlackBoxX, 24u);
  EXPECT_LE(glyph.gmBlackBoxY, 24u);
  EXPECT_LE(glyph.gmCellIncX, 24);
  SelectObject(dc, old);
  DeleteDC(dc);
  DeleteObject(font);
  EXPECT_TRUE(RemoveFontResourceExW(folder.WindowsPath("Flat.ttf").c_str(), FR_PRIVATE, nullptr));
}

// fontconfig copies overlapping memory when it strips a tab or line break
// from the start of a style name (on a face without a full name), so such
// a file is refused before fontconfig reads it; blanks and control spaces
// after the first letter are no harm.
TEST(PrivateFont, AStyleNameStartingWithAControlSpaceIsRefused) {
  struct Case {
    const char* style;
    int faces;
  };
  const Case cases[] = {{"Regular", 1}, {"  Bold", 1}, {"Bold\t\r\n", 1}, {"\tBold", 0},
                        {"  \nItalic", 0}, {"\x0B\x0C", 0},        {"\rBold Italic", 0}};
  testsupport::GameFolderFixture folder;
  int serial = 0;
  for (const Case& c : cases) {
    const std::string name = "Styled" + std::to_string(serial++) + ".ttf";
    testsupport::TrueTypeFontSpec desc = testsupport::SimpleTrueTypeFont("Fixture Styled Sans");
    desc.style = c.style;
    desc.fullName = false;
    const std::vector<std::uint8_t> file = testsupport::BuildTrueTypeFont(desc);
    folder.WriteFile(name, std::string(file.begin(), file.end()));
    const std::u16string path = folder.WindowsPath(name);
    EXPECT_EQ(AddFontResourceExW(path.c_str(), FR_PRIVATE, nullptr), c.faces) << c.style;
    EXPECT_EQ(ApplicationFontFiles().size(), static_cast<std::size_t>(c.faces)) << c.style;
    if (c.faces > 0) EXPECT_TRUE(RemoveFontResourceExW(path.c_str(), FR_PRIVATE, nullptr));
  }
}

}  // namespace
