// Font files added for the process join fontconfig's application fonts and
// leave them again.
#include <gtest/gtest.h>

#include <fontconfig/fontconfig.h>

#include <filesystem>
#include <string>
#include <vector>

#include "Support/GameFolderFixture.h"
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

}  // namespace
