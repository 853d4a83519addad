// Font files over any bytes, through the stand-in's GDI fonts: the file is
// added as a private font, and a font of its family is made (plain, and
// bold italic so that the outlines are thickened and slanted), measured and
// drawn glyph by glyph; its kerning pairs and character ranges are read.
// What a call reports as the size it needs is the size it fills.
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdio>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "standin/gdi32.h"

namespace {

using namespace standin;

// The family name and a few character codes of the file's first face, read
// by FreeType itself; an empty name when it has none usable as a face name.
std::u16string FamilyOf(const std::uint8_t* data, std::size_t size, std::vector<std::uint32_t>* codes) {
  static FT_Library library = [] {
    FT_Library made = nullptr;
    FT_Init_FreeType(&made);
    return made;
  }();
  FT_Face face = nullptr;
  if (library == nullptr || FT_New_Memory_Face(library, data, static_cast<FT_Long>(size), 0, &face) != 0) return {};
  std::u16string family;
  if (face->family_name != nullptr)
    for (const char* c = face->family_name; *c != '\0'; ++c)
      family += static_cast<char16_t>(static_cast<unsigned char>(*c));
  FT_UInt glyph = 0;
  for (FT_ULong code = FT_Get_First_Char(face, &glyph); glyph != 0 && codes->size() < 8;
       code = FT_Get_Next_Char(face, code, &glyph))
    codes->push_back(static_cast<std::uint32_t>(code));
  FT_Done_Face(face);
  if (family.empty() || family.size() >= LF_FACESIZE) return {};
  return family;
}

void Exercise(const std::u16string& family, const std::vector<std::uint32_t>& codes, bool boldItalic) {
  HFONT font = CreateFontW(boldItalic ? 24 : -16, 0, 0, 0, boldItalic ? FW_BOLD : FW_NORMAL, boldItalic ? 1 : 0, 0, 0,
                           DEFAULT_CHARSET, 0, 0, 0, 0, reinterpret_cast<LPCWSTR>(family.c_str()));
  if (font == nullptr) return;
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(dc, font);
  TEXTMETRICW metrics{};
  GetTextMetricsW(dc, &metrics);
  const MAT2 identity = {{0, 1}, {0, 0}, {0, 0}, {0, 1}};
  std::u16string text;
  for (const std::uint32_t code : codes) {
    if (code < 0x10000) text += static_cast<char16_t>(code);
    for (const UINT format : {GGO_METRICS, GGO_BITMAP, GGO_GRAY8_BITMAP}) {
      GLYPHMETRICS glyph{};
      const DWORD size = GetGlyphOutlineW(dc, code, format, &glyph, 0, nullptr, &identity);
      if (size == GDI_ERROR) continue;
      fuzzsupport::Check(glyph.gmBlackBoxX >= 1 && glyph.gmBlackBoxY >= 1, "a glyph has a box");
      if (size == 0) continue;
      std::vector<std::uint8_t> image(size);
      fuzzsupport::Check(GetGlyphOutlineW(dc, code, format, &glyph, size, image.data(), &identity) == size,
                         "a glyph image fills the size reported");
    }
  }
  SIZE extent{};
  GetTextExtentPoint32W(dc, reinterpret_cast<LPCWSTR>(text.c_str()), static_cast<int>(text.size()), &extent);
  const DWORD pairs = GetKerningPairsW(dc, 0, nullptr);
  std::vector<KERNINGPAIR> kerning(pairs + 1);
  fuzzsupport::Check(GetKerningPairsW(dc, pairs + 1, kerning.data()) == pairs, "the kerning pairs reported come");
  const DWORD rangeBytes = GetFontUnicodeRanges(dc, nullptr);
  if (rangeBytes > 0) {
    std::vector<std::uint8_t> ranges(rangeBytes);
    fuzzsupport::Check(GetFontUnicodeRanges(dc, reinterpret_cast<LPGLYPHSET>(ranges.data())) == rangeBytes,
                       "the character ranges fill the size reported");
  }
  SelectObject(dc, old);
  DeleteDC(dc);
  DeleteObject(font);
}

}  // namespace

// fontconfig keeps a few bytes of its configuration for the life of the
// process.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Every input gets a file name of its own, so that nothing cached for an
  // earlier file of the same name is taken for this one.
  static unsigned serial = 0;
  const std::string name = "font" + std::to_string(serial++) + ".ttf";
  const std::string hostPath = fuzzsupport::ScratchHostFolder() + "/" + name;
  fuzzsupport::WriteHostFile(hostPath, data, size);
  std::u16string path = fuzzsupport::ScratchWindowsFolder() + u"\\";
  for (const char c : name) path += static_cast<char16_t>(c);
  const auto* widePath = reinterpret_cast<LPCWSTR>(path.c_str());
  if (AddFontResourceExW(widePath, FR_PRIVATE, nullptr) > 0) {
    std::vector<std::uint32_t> codes = {u'A', 0x3042};
    const std::u16string family = FamilyOf(data, size, &codes);
    if (!family.empty()) {
      Exercise(family, codes, false);
      Exercise(family, codes, true);
    }
    fuzzsupport::Check(RemoveFontResourceExW(widePath, FR_PRIVATE, nullptr) != FALSE, "an added font can be removed");
  }
  std::remove(hostPath.c_str());
  return 0;
}
