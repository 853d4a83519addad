/*
 * Replaces gdi32.dll with a registered module whose functions answer from a FakeFontBackend. Those
 * functions take no context argument, so they reach the backend's glyphs, metrics, refusal lists
 * and journal through the static `current`. Fonts, device contexts and DIBs live in file-wide
 * maps, and the address of each object serves as its handle. A caller makes a DC, selects a font
 * or a DIB into it, and then measures or draws. The maps and `current` are shared, so only one
 * backend should exist at a time.
 */
#include "Support/FakeFontBackend.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "Core/PathResolver.h"
#include "Windows/DxWinAPI.h"
#include "standin/module.h"

namespace testsupport {

using namespace standin;

FakeFontBackend* FakeFontBackend::current = nullptr;

namespace {

// Both pointers are borrowed from the maps below, so a selected object has to outlive its use
// through this DC.
struct FakeDc {
  const LOGFONTW* font = nullptr;
  std::vector<std::uint8_t>* dib = nullptr;
};

// Each key is the address of the object the entry owns. A handle is looked up by value and not
// dereferenced first, so an unknown one is simply not found.
std::map<const void*, std::unique_ptr<LOGFONTW>> g_fonts;
std::map<const void*, std::unique_ptr<FakeDc>> g_dcs;
std::map<const void*, std::unique_ptr<std::vector<std::uint8_t>>> g_dibs;
constexpr int kDibSide = 64;
// Glyph indices that GetCharacterPlacementW handed out, by index.
std::map<UINT, std::uint32_t> g_codeOfIndex;

// Needs a live backend, since `current` is null before construction and after destruction.
FakeFontBackend& B() { return *FakeFontBackend::current; }

std::string Utf8(const WCHAR* text) {
  std::u16string wide;
  // Stops at the zero or after LF_FACESIZE characters, so a name that fills its array without a
  // zero is not overrun; a null text gives an empty string.
  for (int i = 0; text != nullptr && text[i] != 0 && i < LF_FACESIZE; ++i) wide.push_back(text[i]);
  return core::WideToUtf8(wide);
}

FakeDc* DcOf(HDC dc) {
  auto it = g_dcs.find(dc);
  return it != g_dcs.end() ? it->second.get() : nullptr;
}

const FakeGlyph& GlyphOf(std::uint32_t code) {
  auto it = B().glyphs.find(code);
  return it != B().glyphs.end() ? it->second : B().fallback;
}

// When set, `metricsFor` wins over the fixed metrics and is given the requested height, which lets
// a test vary the metrics with the font size.
TEXTMETRICW MetricsOf(const LOGFONTW* font) { return B().metricsFor ? B().metricsFor(font->lfHeight) : B().metrics; }

HFONT WINAPI FakeCreateFontW(int height, int, int, int, int weight, DWORD italic, DWORD, DWORD, DWORD charSet, DWORD,
                             DWORD, DWORD, DWORD, LPCWSTR face) {
  auto font = std::make_unique<LOGFONTW>();
  font->lfHeight = height;
  font->lfWeight = weight;
  font->lfItalic = static_cast<BYTE>(italic);
  font->lfCharSet = static_cast<BYTE>(charSet);
  // Copying at most LF_FACESIZE - 1 characters leaves the last one zero, as make_unique cleared
  // the structure; the loops that read the name back depend on that.
  for (int i = 0; face != nullptr && i < LF_FACESIZE - 1 && face[i] != 0; ++i) font->lfFaceName[i] = face[i];
  const std::string name = Utf8(font->lfFaceName);
  B().journal.push_back("CreateFontW " + std::to_string(height) + " " + std::to_string(weight) + " " +
                        std::to_string(italic) + " " + std::to_string(charSet) + " " + name);
  std::u16string wideName;
  for (int i = 0; font->lfFaceName[i] != 0; ++i) wideName.push_back(font->lfFaceName[i]);
  // Refusal comes after the journal entry, so failed attempts are logged too, but they do not
  // count as live fonts.
  if (B().refusedCharSets.count(static_cast<int>(charSet)) != 0 || B().refusedFaces.count(wideName) != 0)
    return nullptr;
  // The address is taken before the move, which leaves `font` null.
  const void* key = font.get();
  g_fonts.emplace(key, std::move(font));
  ++B().liveFonts;
  return reinterpret_cast<HFONT>(const_cast<void*>(key));
}

HDC WINAPI FakeCreateCompatibleDC(HDC) {
  auto dc = std::make_unique<FakeDc>();
  const void* key = dc.get();
  g_dcs.emplace(key, std::move(dc));
  ++B().liveDcs;
  return reinterpret_cast<HDC>(const_cast<void*>(key));
}

BOOL WINAPI FakeDeleteDC(HDC dc) {
  if (g_dcs.erase(dc) == 0) return FALSE;
  --B().liveDcs;
  return TRUE;
}

// This handle is in none of the maps. Selecting it therefore clears the DC's font, which is how a
// caller puts the old font back: selecting font A first returns this handle, and selecting this
// handle then returns A.
const HGDIOBJ kStockFont = reinterpret_cast<HGDIOBJ>(static_cast<std::uintptr_t>(0x7C00000D));

HGDIOBJ WINAPI FakeSelectObject(HDC dc, HGDIOBJ object) {
  FakeDc* d = DcOf(dc);
  if (d == nullptr) return nullptr;
  // DIBs are tried first and leave the selected font alone. The answer is the stock handle even if
  // another DIB was selected before.
  if (auto it = g_dibs.find(object); it != g_dibs.end()) {
    d->dib = it->second.get();
    return kStockFont;
  }
  HGDIOBJ previous = d->font != nullptr ? reinterpret_cast<HGDIOBJ>(const_cast<LOGFONTW*>(d->font)) : kStockFont;
  auto it = g_fonts.find(object);
  d->font = it != g_fonts.end() ? it->second.get() : nullptr;
  return previous;
}

BOOL WINAPI FakeDeleteObject(HGDIOBJ object) {
  if (g_fonts.erase(object) != 0) {
    --B().liveFonts;
    return TRUE;
  }
  return g_dibs.erase(object) != 0 ? TRUE : FALSE;
}

BOOL WINAPI FakeGetTextMetricsW(HDC dc, LPTEXTMETRICW metrics) {
  FakeDc* d = DcOf(dc);
  if (d == nullptr || d->font == nullptr) return FALSE;
  *metrics = MetricsOf(d->font);
  return TRUE;
}

int WINAPI FakeGetObjectW(HANDLE object, int size, LPVOID buffer) {
  // A buffer too small for the structure falls through to the final return of 0, as an unknown
  // handle does.
  if (auto it = g_fonts.find(object); it != g_fonts.end() && size >= static_cast<int>(sizeof(LOGFONTW))) {
    std::memcpy(buffer, it->second.get(), sizeof(LOGFONTW));
    return sizeof(LOGFONTW);
  }
  if (auto it = g_dibs.find(object); it != g_dibs.end() && size >= static_cast<int>(sizeof(BITMAP))) {
    BITMAP bitmap{};
    bitmap.bmWidth = kDibSide;
    bitmap.bmHeight = kDibSide;
    bitmap.bmWidthBytes = kDibSide;
    bitmap.bmBitsPixel = 8;
    bitmap.bmBits = it->second->data();
    std::memcpy(buffer, &bitmap, sizeof bitmap);
    return sizeof bitmap;
  }
  return 0;
}

DWORD WINAPI FakeGetGlyphOutlineW(HDC dc, UINT character, UINT format, LPGLYPHMETRICS metrics, DWORD size,
                                  LPVOID buffer, const MAT2*) {
  B().journal.push_back("GetGlyphOutlineW " + std::to_string(character) + " " + std::to_string(format) +
                        (buffer != nullptr ? " read" : ""));
  if (B().outlinesFail || DcOf(dc) == nullptr) return GDI_ERROR;
  std::uint32_t code = character;
  // With this flag `character` is a glyph index, and only indices that FakeGetCharacterPlacementW
  // has handed out can be turned back into a code.
  if ((format & GGO_GLYPH_INDEX) != 0) {
    auto it = g_codeOfIndex.find(character);
    if (it == g_codeOfIndex.end()) return GDI_ERROR;
    code = it->second;
  }
  const FakeGlyph& g = GlyphOf(code);
  *metrics = GLYPHMETRICS{};
  // The black box is at least 1 by 1 even for a glyph without ink. Such a glyph is recognised by
  // the returned size of 0, with its metrics, advance included, already filled in.
  metrics->gmBlackBoxX = static_cast<UINT>(std::max(g.width, 1));
  metrics->gmBlackBoxY = static_cast<UINT>(std::max(g.height, 1));
  metrics->gmptGlyphOrigin.x = g.originX;
  metrics->gmptGlyphOrigin.y = g.originY;
  metrics->gmCellIncX = static_cast<SHORT>(g.advance);
  if (g.width == 0 || g.height == 0) return 0;
  // Masks off the glyph index flag so that only the bitmap format is compared.
  const UINT kind = format & 0x7F;
  const bool bits = kind == GGO_BITMAP;
  // Rows are padded to a multiple of 4 bytes. A glyph 10 wide takes 2 bytes as a bitmap, padded to
  // 4, and 10 bytes in grey, padded to 12; at 5 rows that makes 20 and 60 bytes.
  const DWORD pitch = ((bits ? (g.width + 7) / 8 : g.width) + 3) & ~3;
  const DWORD needed = pitch * static_cast<DWORD>(g.height);
  // A null buffer asks for the size only, so callers usually call twice and both calls appear in
  // the journal, the second marked "read".
  if (buffer == nullptr) return needed;
  if (size < needed) return GDI_ERROR;
  auto* out = static_cast<std::uint8_t*>(buffer);
  std::memset(out, 0, needed);
  for (int y = 0; y < g.height; ++y)
    for (int x = 0; x < g.width; ++x) {
      const int v = g.levels[static_cast<std::size_t>(y * g.width + x)];
      if (bits) {
        // The leftmost pixel is the highest bit: x = 10 sets 0x20 in byte 1 of the row.
        if (v > 0) out[y * pitch + x / 8] |= static_cast<std::uint8_t>(0x80 >> (x & 7));
      } else {
        // Levels are kept on a scale of 0 to 64, so GRAY4 divides by 4 and full ink becomes 16.
        out[y * pitch + x] = static_cast<std::uint8_t>(kind == GGO_GRAY4_BITMAP ? v / 4 : v);
      }
    }
  return needed;
}

DWORD WINAPI FakeGetFontUnicodeRanges(HDC, LPGLYPHSET) { return 0; }

DWORD WINAPI FakeGetKerningPairsW(HDC, DWORD count, LPKERNINGPAIR pairs) {
  if (pairs == nullptr) return static_cast<DWORD>(B().kerning.size());
  const DWORD n = std::min<DWORD>(count, static_cast<DWORD>(B().kerning.size()));
  std::copy_n(B().kerning.begin(), n, pairs);
  return n;
}

// The glyph index of a code is code + 0x100 (kept for GetGlyphOutlineW).
DWORD WINAPI FakeGetCharacterPlacementW(HDC, LPCWSTR text, int count, int, LPGCP_RESULTSW results, DWORD flags) {
  std::uint32_t code = text[0];
  // Joins a surrogate pair into one code: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
  if ((code & 0xFC00) == 0xD800 && count > 1) code = 0x10000 + ((code & 0x3FF) << 10) + (text[1] & 0x3FFu);
  B().journal.push_back("GetCharacterPlacementW " + std::to_string(code) + " " + std::to_string(flags));
  // Only 16 bits fit in the result, so 0x1F600 gets index 0xF700. The map keeps the full code;
  // when two codes share an index, the later one takes it over.
  const UINT index = (code + 0x100) & 0xFFFF;
  g_codeOfIndex[index] = code;
  // On entry nGlyphs is the room in lpGlyphs, and on return it is the number of glyphs, always 1
  // here.
  if (results->nGlyphs > 0) results->lpGlyphs[0] = static_cast<WCHAR>(index);
  results->nGlyphs = 1;
  return 0x00100010;
}

int WINAPI FakeEnumFontFamiliesExW(HDC, LPLOGFONTW logFont, FONTENUMPROCW callback, LPARAM data, DWORD) {
  std::u16string wanted;
  for (int i = 0; logFont->lfFaceName[i] != 0; ++i) wanted.push_back(logFont->lfFaceName[i]);
  B().journal.push_back("EnumFontFamiliesExW " + std::to_string(logFont->lfCharSet) + " " + Utf8(logFont->lfFaceName));
  int result = 0;
  for (const FakeFace& face : B().faces) {
    // An empty name lists the faces of every name, and DEFAULT_CHARSET likewise matches any
    // character set.
    if (!wanted.empty() && wanted != face.name) continue;
    if (logFont->lfCharSet != DEFAULT_CHARSET && logFont->lfCharSet != face.charSet) continue;
    ENUMLOGFONTEXW full{};
    for (std::size_t i = 0; i < face.name.size() && i < LF_FACESIZE - 1; ++i) {
      full.elfLogFont.lfFaceName[i] = face.name[i];
      full.elfFullName[i] = face.name[i];
    }
    full.elfLogFont.lfCharSet = static_cast<BYTE>(face.charSet);
    const std::u16string script = face.japanese ? u"\u65E5\u672C\u8A9E" : u"Western";
    std::copy(script.begin(), script.end(), full.elfScript);
    NEWTEXTMETRICEXW metrics{};
    result = callback(&full.elfLogFont, reinterpret_cast<const TEXTMETRICW*>(&metrics), TRUETYPE_FONTTYPE, data);
    // A callback result of 0 ends the listing. The last result is returned, so 0 also means that
    // no face matched.
    if (result == 0) break;
  }
  return result;
}

BOOL WINAPI FakeGetTextExtentPoint32W(HDC, LPCWSTR text, int, SIZE* size) {
  // Measures the ink box of the first character only, not its advance.
  const FakeGlyph& g = GlyphOf(text[0]);
  size->cx = g.width;
  size->cy = g.height;
  return TRUE;
}

// Draws the glyph's ink as 255 into the selected DIB at (0, 0).
BOOL WINAPI FakeTextOutW(HDC dc, int, int, LPCWSTR text, int) {
  B().journal.push_back("TextOutW " + std::to_string(text[0]));
  FakeDc* d = DcOf(dc);
  if (d == nullptr || d->dib == nullptr) return FALSE;
  const FakeGlyph& g = GlyphOf(text[0]);
  // The whole DIB is cleared first, so no ink from an earlier glyph remains; the loops clip larger
  // glyphs to its sides.
  std::fill(d->dib->begin(), d->dib->end(), 0);
  for (int y = 0; y < g.height && y < kDibSide; ++y)
    for (int x = 0; x < g.width && x < kDibSide; ++x)
      (*d->dib)[static_cast<std::size_t>(y * kDibSide + x)] =
          g.levels[static_cast<std::size_t>(y * g.width + x)] != 0 ? 255 : 0;
  return TRUE;
}

// Logged with the colour usage; a table of palette indices (usage 1) adds
// its entries 0, 1 and 19.
HBITMAP WINAPI FakeCreateDIBSection(HDC, const BITMAPINFO* info, UINT usage, void** bits, HANDLE, DWORD) {
  std::string line = "CreateDIBSection " + std::to_string(info->bmiHeader.biWidth) + " " +
                     std::to_string(info->bmiHeader.biHeight) + " " + std::to_string(info->bmiHeader.biBitCount) + " " +
                     std::to_string(usage);
  if (usage == DIB_PAL_COLORS) {
    // The index table starts right after the header, whose length is biSize, and must hold at
    // least 20 entries because entry 19 is read.
    const auto* indices =
        reinterpret_cast<const WORD*>(reinterpret_cast<const std::uint8_t*>(info) + info->bmiHeader.biSize);
    for (int entry : {0, 1, 19}) line += " " + std::to_string(indices[entry]);
  }
  B().journal.push_back(line);
  // The pixels are always 64 by 64 at one byte each, whatever the header asks for. The requested
  // size is only journalled, and FakeGetObjectW reports the real one.
  auto dib = std::make_unique<std::vector<std::uint8_t>>(kDibSide * kDibSide);
  *bits = dib->data();
  const void* key = dib.get();
  // Moving the pointer does not move the vector, so both `*bits` and the key stay valid until the
  // entry is erased.
  g_dibs.emplace(key, std::move(dib));
  return reinterpret_cast<HBITMAP>(const_cast<void*>(key));
}

COLORREF WINAPI FakeSetTextColor(HDC, COLORREF) { return 0; }
COLORREF WINAPI FakeSetBkColor(HDC, COLORREF) { return 0; }
int WINAPI FakeSetBkMode(HDC, int) { return OPAQUE; }

// Pairs an export name with the function of that name prefixed by Fake, so a new export needs both
// a FakeX function and a line in the table.
#define FAKE_EXPORT(name) \
  { #name, ToProc(&Fake##name), ProcTier::Emulated }
const ProcExport kExports[] = {
    FAKE_EXPORT(CreateFontW),
    FAKE_EXPORT(CreateCompatibleDC),
    FAKE_EXPORT(DeleteDC),
    FAKE_EXPORT(SelectObject),
    FAKE_EXPORT(DeleteObject),
    FAKE_EXPORT(GetTextMetricsW),
    FAKE_EXPORT(GetObjectW),
    FAKE_EXPORT(GetGlyphOutlineW),
    FAKE_EXPORT(GetFontUnicodeRanges),
    FAKE_EXPORT(GetKerningPairsW),
    FAKE_EXPORT(GetCharacterPlacementW),
    FAKE_EXPORT(EnumFontFamiliesExW),
    FAKE_EXPORT(GetTextExtentPoint32W),
    FAKE_EXPORT(TextOutW),
    FAKE_EXPORT(CreateDIBSection),
    FAKE_EXPORT(SetTextColor),
    FAKE_EXPORT(SetBkColor),
    FAKE_EXPORT(SetBkMode),
};
#undef FAKE_EXPORT
const ModuleDefinition kModule{u"gdi32.dll", kExports, std::size(kExports)};

}  // namespace

// Builds a glyph from text rows, one character per pixel: '#' is full ink (64), '1' to '9' give 4
// to 36, 'a' to 'f' give 40 to 60, and anything else is blank. The width comes from the first row
// and pixels are later found at y * width + x, so all rows must be equally long.
FakeGlyph FakeGlyph::FromRows(const std::vector<std::string>& rows, int originX, int originY, int advance) {
  FakeGlyph g;
  g.height = static_cast<int>(rows.size());
  g.width = rows.empty() ? 0 : static_cast<int>(rows[0].size());
  g.originX = originX;
  g.originY = originY;
  g.advance = advance;
  for (const std::string& row : rows)
    for (char c : row) {
      int v = 0;
      if (c == '#')
        v = 64;
      else if (c >= '1' && c <= '9')
        v = (c - '0') * 4;
      else if (c >= 'a' && c <= 'f')
        v = (c - 'a' + 10) * 4;
      g.levels.push_back(static_cast<std::uint8_t>(v));
    }
  return g;
}

FakeFontBackend::FakeFontBackend() {
  current = this;
  metrics.tmHeight = 16;
  metrics.tmAscent = 14;
  metrics.tmDescent = 2;
  metrics.tmAveCharWidth = 8;
  metrics.tmMaxCharWidth = 16;
  // A solid 2 by 2 block that GlyphOf returns for codes without a glyph of their own.
  fallback = FakeGlyph::FromRows({"##", "##"}, 0, 10, 8);
  RegisterModule(kModule);
  GameLib::WinAPI_ReleaseFunctions();
}

FakeFontBackend::~FakeFontBackend() {
  GameLib::WinAPI_ReleaseFunctions();
  ResetModuleRegistry();
  g_fonts.clear();
  g_dcs.clear();
  g_dibs.clear();
  g_codeOfIndex.clear();
  // Cleared last, since an export called during the steps above would still go through B().
  current = nullptr;
}

std::vector<std::string> FakeFontBackend::Calls(const std::string& prefix) const {
  std::vector<std::string> out;
  for (const std::string& line : journal)
    if (line.compare(0, prefix.size(), prefix) == 0) out.push_back(line);
  return out;
}

}  // namespace testsupport
