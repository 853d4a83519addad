// GDI fonts over FreeType and fontconfig: font objects, the state of memory
// and window device contexts (the objects selected into them and their
// text colours), text metrics, glyph bitmaps, text output, Unicode ranges,
// kerning pairs, glyph indices and the face enumeration.
//
// The faces a game names are Windows faces; each is mapped to an installed
// family (the Japanese gothic and mincho faces to the IPA fonts, the Korean
// and Chinese faces to Noto CJK, the common Latin faces to DejaVu) and
// fontconfig picks the file. Sizes follow GDI: a
// positive height asks for the cell height (ascent plus descent of the
// font's Windows metrics), a negative one for the em height, and the text
// metrics are derived from the font's tables at that size the way GDI
// derives them. Glyph bitmaps come in GDI's forms: one bit per pixel with
// rows padded to 4 bytes, or one byte per pixel on 5, 17 or 65 levels.
//
// Handles are pointers to records that the stand-in keeps in one registry,
// so a stale or foreign handle is recognised and refused instead of being
// read. FreeType is not safe across threads for one library object: every
// call below runs under one lock (fonts of asynchronous loads are made on
// loader threads).
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_MULTIPLE_MASTERS_H
#include FT_SFNT_NAMES_H
#include FT_TRUETYPE_IDS_H
#include FT_SYNTHESIS_H
#include FT_TRUETYPE_TABLES_H
#include FT_TRUETYPE_TAGS_H
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "Core/AnsiText.h"
#include "Core/PathResolver.h"
#include "Graphics/GdiObjects.h"
#include "Graphics/KernTable.h"
#include "Window/WindowManager.h"
#include "standin/gdi32.h"

namespace standin {

namespace {

// ---- Face names ---------------------------------------------------------------------------

struct FaceAlias {
  const char16_t* windowsName;
  const char* family;
};

// Windows faces and the installed families that stand for them.
const FaceAlias kFaceAliases[] = {
    {u"\uFF2D\uFF33 \u30B4\u30B7\u30C3\u30AF", "IPAGothic"},  // ＭＳ ゴシック
    {u"MS Gothic", "IPAGothic"},
    {u"\uFF2D\uFF33 \uFF30\u30B4\u30B7\u30C3\u30AF", "IPAPGothic"},  // ＭＳ Ｐゴシック
    {u"MS PGothic", "IPAPGothic"},
    {u"MS UI Gothic", "IPAPGothic"},
    {u"\u30E1\u30A4\u30EA\u30AA", "IPAPGothic"},  // メイリオ
    {u"Meiryo", "IPAPGothic"},
    {u"Meiryo UI", "IPAPGothic"},
    {u"\u6E38\u30B4\u30B7\u30C3\u30AF", "IPAPGothic"},  // 游ゴシック
    {u"Yu Gothic", "IPAPGothic"},
    {u"Yu Gothic UI", "IPAPGothic"},
    {u"\uFF2D\uFF33 \u660E\u671D", "IPAMincho"},  // ＭＳ 明朝
    {u"MS Mincho", "IPAMincho"},
    {u"\uFF2D\uFF33 \uFF30\u660E\u671D", "IPAPMincho"},  // ＭＳ Ｐ明朝
    {u"MS PMincho", "IPAPMincho"},
    {u"\u6E38\u660E\u671D", "IPAPMincho"},  // 游明朝
    {u"Yu Mincho", "IPAPMincho"},
    // Korean and Chinese faces: each region's own Noto CJK face, so that
    // the Han characters the regions share take that region's forms; the
    // gothic (hei) faces stand for the sans, the Batang, Ming, Song and Kai
    // faces for the serif.
    {u"Malgun Gothic", "Noto Sans CJK KR"},
    {u"Gulim", "Noto Sans CJK KR"},
    {u"Batang", "Noto Serif CJK KR"},
    {u"Microsoft JhengHei", "Noto Sans CJK TC"},
    {u"\u5FAE\u8EDF\u6B63\u9ED1\u9AD4", "Noto Sans CJK TC"},  // 微軟正黑體
    {u"PMingLiu", "Noto Serif CJK TC"},
    {u"\u65B0\u7D30\u660E\u9AD4", "Noto Serif CJK TC"},  // 新細明體
    {u"Microsoft YaHei", "Noto Sans CJK SC"},
    {u"\u9ED1\u4F53", "Noto Sans CJK SC"},  // 黑体
    {u"SimHei", "Noto Sans CJK SC"},
    {u"KaiTi", "Noto Serif CJK SC"},
    {u"\u6977\u4F53", "Noto Serif CJK SC"},  // 楷体
    {u"SimSun", "Noto Serif CJK SC"},
    {u"\u5B8B\u4F53", "Noto Serif CJK SC"},  // 宋体
    {u"SimSun-ExtB", "Noto Serif CJK SC"},
    {u"\u4E2D\u6613\u5B8B\u4F53", "Noto Serif CJK SC"},  // 中易宋体
    {u"Arial", "DejaVu Sans"},
    {u"Tahoma", "DejaVu Sans"},
    {u"Verdana", "DejaVu Sans"},
    {u"Segoe UI", "DejaVu Sans"},
    {u"MS Sans Serif", "DejaVu Sans"},
    {u"Microsoft Sans Serif", "DejaVu Sans"},
    {u"Calibri", "DejaVu Sans"},
    {u"Times New Roman", "DejaVu Serif"},
    {u"Georgia", "DejaVu Serif"},
    {u"Cambria", "DejaVu Serif"},
    {u"Courier New", "DejaVu Sans Mono"},
    {u"Courier", "DejaVu Sans Mono"},
    {u"Consolas", "DejaVu Sans Mono"},
    {u"Lucida Console", "DejaVu Sans Mono"},
};

char16_t FoldCase(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c; }

bool SameFace(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (FoldCase(a[i]) != FoldCase(b[i])) return false;
  return true;
}

std::u16string FaceOf(const WCHAR* name, std::size_t limit) {
  std::u16string face;
  if (name != nullptr)
    for (std::size_t i = 0; i < limit && name[i] != 0; ++i) face.push_back(static_cast<char16_t>(name[i]));
  return face;
}

// The family fontconfig is asked for.
std::string FamilyFor(const std::u16string& face) {
  for (const FaceAlias& alias : kFaceAliases)
    if (SameFace(face, alias.windowsName)) return alias.family;
  if (face.empty()) return "sans-serif";
  return core::WideToUtf8(face);
}

// ---- Objects ------------------------------------------------------------------------------

struct FontObject {
  LOGFONTW logFont{};
  FT_Face face = nullptr;
  int ppem = 0;
  bool embolden = false;
  bool oblique = false;
  TEXTMETRICW metrics{};
  bool kerningRead = false;
  std::vector<KERNINGPAIR> kerning;
  // The last glyph image made, in GDI's layout: callers ask for the size
  // first and then for the image, and the second call takes it from here.
  struct {
    bool valid = false;
    FT_UInt index = 0;
    UINT kind = 0;
    GLYPHMETRICS metrics{};
    std::vector<std::uint8_t> image;
  } last;
};

HGDIOBJ StockObject(int index) {
  return reinterpret_cast<HGDIOBJ>(gdi::kStockObjectBase + static_cast<std::uintptr_t>(index));
}
// The stock object a handle stands for, or -1.
int StockIndex(const void* object) {
  const auto value = reinterpret_cast<std::uintptr_t>(object);
  return value >= gdi::kStockObjectBase && value <= gdi::kStockObjectBase + DC_PEN
             ? static_cast<int>(value - gdi::kStockObjectBase)
             : -1;
}
bool IsStockObject(HGDIOBJ object) { return StockIndex(object) >= 0; }
bool IsStockFont(HGDIOBJ object) {
  const int index = StockIndex(object);
  return index >= OEM_FIXED_FONT && index <= DEFAULT_GUI_FONT && index != DEFAULT_PALETTE;
}
bool IsStockPen(HGDIOBJ object) {
  const int index = StockIndex(object);
  return index == WHITE_PEN || index == BLACK_PEN || index == NULL_PEN || index == DC_PEN;
}

// What a device context holds: the objects selected into it (by handle;
// fonts of the registry or stock fonts) and its text colours. Memory device
// contexts live in the object registry; a window's device context has its
// state from GetDC or BeginPaint until it is released.
struct DcState {
  HGDIOBJ font = StockObject(SYSTEM_FONT);
  HGDIOBJ brush = StockObject(WHITE_BRUSH);
  HGDIOBJ pen = StockObject(BLACK_PEN);
  COLORREF textColor = 0;
  COLORREF backColor = 0x00FFFFFF;
  int backMode = OPAQUE;
};

enum class ObjectKind { Font, MemoryDc };

struct FontState {
  std::mutex mutex;
  FT_Library library = nullptr;
  bool fontconfigReady = false;
  std::unordered_map<const void*, ObjectKind> objects;
  std::unordered_map<HDC, DcState> windowDcs;
  std::map<int, FontObject*> stockFonts;  // made when first drawn with or measured
  std::vector<std::string> privateFonts;  // host paths, once per addition
};

// Never destroyed: the stock fonts live as long as the process.
FontState& S() {
  static FontState* state = new FontState;
  return *state;
}

FontObject* FontOf(const void* handle) {
  auto it = S().objects.find(handle);
  return it != S().objects.end() && it->second == ObjectKind::Font ? static_cast<FontObject*>(const_cast<void*>(handle))
                                                                   : nullptr;
}

DcState* MemoryDcOf(const void* handle) {
  auto it = S().objects.find(handle);
  return it != S().objects.end() && it->second == ObjectKind::MemoryDc
             ? static_cast<DcState*>(const_cast<void*>(handle))
             : nullptr;
}

// The state of a memory DC or of a live window's DC; null for anything else.
DcState* DcOf(HDC dc) {
  if (DcState* memory = MemoryDcOf(dc)) return memory;
  if (window::WindowFromDc(dc) == nullptr) return nullptr;
  return &S().windowDcs[dc];
}

FontObject* MakeFont(const LOGFONTW& logFont);

// The stock fonts draw with the faces a Japanese desktop gives them: the
// user-interface gothic at 9 points for the dialog fonts, the gothic at a
// 16-pixel cell for the system and fixed fonts.
FontObject* StockFont(int index) {
  auto found = S().stockFonts.find(index);
  if (found != S().stockFonts.end()) return found->second;
  LOGFONTW logFont{};
  const bool dialog = index == DEFAULT_GUI_FONT || index == ANSI_VAR_FONT;
  const bool fixed = index == OEM_FIXED_FONT || index == ANSI_FIXED_FONT || index == SYSTEM_FIXED_FONT;
  logFont.lfHeight = dialog ? -12 : 16;
  logFont.lfWeight = FW_NORMAL;
  logFont.lfCharSet = SHIFTJIS_CHARSET;
  const char16_t* face = fixed ? u"MS Gothic" : u"MS UI Gothic";
  for (int i = 0; face[i] != 0; ++i) logFont.lfFaceName[i] = face[i];
  FontObject* font = MakeFont(logFont);
  if (font != nullptr) S().stockFonts[index] = font;
  return font;
}

// The font a handle names: one of the registry or a stock font.
FontObject* ResolveFont(const void* handle) {
  if (FontObject* font = FontOf(handle)) return font;
  return IsStockFont(const_cast<void*>(handle)) ? StockFont(StockIndex(handle)) : nullptr;
}

// The font selected into a DC.
FontObject* SelectedFont(HDC dc) {
  DcState* state = DcOf(dc);
  return state != nullptr ? ResolveFont(state->font) : nullptr;
}

bool EnsureLibraries() {
  FontState& s = S();
  if (s.library == nullptr && FT_Init_FreeType(&s.library) != 0) {
    s.library = nullptr;
    return false;
  }
  if (!s.fontconfigReady) s.fontconfigReady = FcInit() == FcTrue;
  return s.fontconfigReady;
}

// ---- Making a font ----------------------------------------------------------------------------

std::int64_t RoundDiv(std::int64_t value, std::int64_t divisor) {
  return value >= 0 ? (value + divisor / 2) / divisor : -((-value + divisor / 2) / divisor);
}

// The Windows vertical metrics of the face in font units.
void WindowsMetrics(FT_Face face, std::int64_t* ascent, std::int64_t* descent) {
  const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
  if (os2 != nullptr && os2->usWinAscent + os2->usWinDescent > 0) {
    *ascent = os2->usWinAscent;
    *descent = os2->usWinDescent;
  } else {
    *ascent = face->ascender;
    *descent = -face->descender;
  }
  // A cell far smaller than the em (a damaged file) would scale a positive
  // height into an enormous em, and every glyph image with it (a cell of one
  // unit turns 24 pixels into an em of tens of thousands); such metrics are
  // taken as missing and the cell is the em itself.
  if (*ascent + *descent <= 0 || *ascent + *descent < face->units_per_EM / 4) {
    *ascent = face->units_per_EM;
    *descent = 0;
  }
}

int CharSetOfFace(FT_Face face, BYTE requested) {
  if (requested != DEFAULT_CHARSET) return requested;
  return FT_Get_Char_Index(face, 0x3042) != 0 ? SHIFTJIS_CHARSET : ANSI_CHARSET;  // あ
}

void FillMetrics(FontObject* font, int height) {
  FT_Face face = font->face;
  const std::int64_t upem = face->units_per_EM > 0 ? face->units_per_EM : 1000;
  std::int64_t winAscent = 0;
  std::int64_t winDescent = 0;
  WindowsMetrics(face, &winAscent, &winDescent);
  TEXTMETRICW& tm = font->metrics;
  if (height > 0) {
    font->ppem = static_cast<int>(std::max<std::int64_t>(1, RoundDiv(height * upem, winAscent + winDescent)));
    tm.tmAscent = static_cast<LONG>(RoundDiv(winAscent * height, winAscent + winDescent));
    tm.tmDescent = height - tm.tmAscent;
  } else {
    font->ppem = height < 0 ? -height : 16;
    tm.tmAscent = static_cast<LONG>(RoundDiv(winAscent * font->ppem, upem));
    tm.tmDescent = static_cast<LONG>(RoundDiv(winDescent * font->ppem, upem));
  }
  tm.tmHeight = tm.tmAscent + tm.tmDescent;
  tm.tmInternalLeading = std::max<LONG>(0, tm.tmHeight - font->ppem);
  const auto* hhea = static_cast<const TT_HoriHeader*>(FT_Get_Sfnt_Table(face, FT_SFNT_HHEA));
  std::int64_t gap = 0;
  if (hhea != nullptr)
    gap = std::max<std::int64_t>(0, hhea->Line_Gap - ((winAscent + winDescent) - (hhea->Ascender - hhea->Descender)));
  tm.tmExternalLeading = static_cast<LONG>(RoundDiv(gap * font->ppem, upem));
  const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
  std::int64_t average = os2 != nullptr ? os2->xAvgCharWidth : 0;
  if (average <= 0) average = upem / 2;
  tm.tmAveCharWidth = static_cast<LONG>(std::max<std::int64_t>(1, RoundDiv(average * font->ppem, upem)));
  tm.tmMaxCharWidth =
      static_cast<LONG>(std::max<std::int64_t>(1, RoundDiv((face->bbox.xMax - face->bbox.xMin) * font->ppem, upem)));
  tm.tmWeight = font->logFont.lfWeight > 0 ? font->logFont.lfWeight : FW_NORMAL;
  tm.tmOverhang = 0;
  tm.tmDigitizedAspectX = 96;
  tm.tmDigitizedAspectY = 96;
  tm.tmFirstChar = 0x20;
  tm.tmLastChar = 0xFFFC;
  tm.tmDefaultChar = 0x1F;
  tm.tmBreakChar = 0x20;
  tm.tmItalic = font->logFont.lfItalic != 0 ? 1 : 0;
  tm.tmUnderlined = font->logFont.lfUnderline;
  tm.tmStruckOut = font->logFont.lfStrikeOut;
  // TMPF_FIXED_PITCH (bit 0) is set for proportional faces; vector and
  // TrueType bits always.
  tm.tmPitchAndFamily = static_cast<BYTE>((FT_IS_FIXED_WIDTH(face) ? 0 : 1) | 0x02 | 0x04);
  tm.tmCharSet = static_cast<BYTE>(CharSetOfFace(face, font->logFont.lfCharSet));
}

FontObject* MakeFont(const LOGFONTW& logFont) {
  if (!EnsureLibraries()) return nullptr;
  const std::u16string face = FaceOf(logFont.lfFaceName, LF_FACESIZE);
  const std::string family = FamilyFor(face);

  FcPattern* pattern = FcPatternCreate();
  if (pattern == nullptr) return nullptr;
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
  const int weight = logFont.lfWeight > 0 ? logFont.lfWeight : FW_NORMAL;
  FcPatternAddInteger(pattern, FC_WEIGHT, FcWeightFromOpenType(std::clamp(weight, 1, 1000)));
  FcPatternAddInteger(pattern, FC_SLANT, logFont.lfItalic != 0 ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
  FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
  if (logFont.lfCharSet == SHIFTJIS_CHARSET)
    FcPatternAddString(pattern, FC_LANG, reinterpret_cast<const FcChar8*>("ja"));
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcPattern* match = FcFontMatch(nullptr, pattern, &result);
  FcPatternDestroy(pattern);
  if (match == nullptr) return nullptr;

  FcChar8* file = nullptr;
  int index = 0;
  int matchedWeight = FC_WEIGHT_REGULAR;
  int matchedSlant = FC_SLANT_ROMAN;
  FcPatternGetString(match, FC_FILE, 0, &file);
  FcPatternGetInteger(match, FC_INDEX, 0, &index);
  FcPatternGetInteger(match, FC_WEIGHT, 0, &matchedWeight);
  FcPatternGetInteger(match, FC_SLANT, 0, &matchedSlant);
  FT_Face ftFace = nullptr;
  const bool opened =
      file != nullptr && FT_New_Face(S().library, reinterpret_cast<const char*>(file), index, &ftFace) == 0;
  FcPatternDestroy(match);
  if (!opened) return nullptr;
  if (FT_Select_Charmap(ftFace, FT_ENCODING_UNICODE) != 0 && !FT_IS_SCALABLE(ftFace)) {
    FT_Done_Face(ftFace);
    return nullptr;
  }

  auto font = std::make_unique<FontObject>();
  font->logFont = logFont;
  font->face = ftFace;
  // GDI makes bold and italic faces the font lacks by thickening and
  // slanting the outlines.
  font->embolden = weight >= FW_SEMIBOLD && matchedWeight < FC_WEIGHT_DEMIBOLD;
  font->oblique = logFont.lfItalic != 0 && matchedSlant == FC_SLANT_ROMAN;
  FillMetrics(font.get(), logFont.lfHeight);
  if (FT_Set_Pixel_Sizes(ftFace, 0, static_cast<FT_UInt>(font->ppem)) != 0) {
    FT_Done_Face(ftFace);
    return nullptr;
  }
  FontObject* raw = font.release();
  S().objects.emplace(raw, ObjectKind::Font);
  return raw;
}

void FreeFont(FontObject* font) {
  // A DC that still holds the font goes back to the system font.
  for (auto& [handle, kind] : S().objects)
    if (kind == ObjectKind::MemoryDc) {
      auto* dc = static_cast<DcState*>(const_cast<void*>(handle));
      if (dc->font == font) dc->font = StockObject(SYSTEM_FONT);
    }
  for (auto& [handle, dc] : S().windowDcs)
    if (dc.font == font) dc.font = StockObject(SYSTEM_FONT);
  S().objects.erase(font);
  if (font->face != nullptr) FT_Done_Face(font->face);
  delete font;
}

// Loads and optionally renders one glyph; false when the face has none.
bool LoadGlyph(FontObject* font, FT_UInt glyphIndex, bool mono, bool render) {
  FT_Int32 flags = FT_LOAD_NO_BITMAP | (mono ? FT_LOAD_TARGET_MONO : FT_LOAD_TARGET_NORMAL);
  if (FT_Load_Glyph(font->face, glyphIndex, flags) != 0) return false;
  FT_GlyphSlot slot = font->face->glyph;
  if (slot->format == FT_GLYPH_FORMAT_OUTLINE) {
    if (font->oblique) FT_GlyphSlot_Oblique(slot);
    if (font->embolden) FT_GlyphSlot_Embolden(slot);
  }
  if (!render) return true;
  return FT_Render_Glyph(slot, mono ? FT_RENDER_MODE_MONO : FT_RENDER_MODE_NORMAL) == 0;
}

int AdvanceOf(FontObject* font, std::uint32_t code) {
  const FT_UInt index = FT_Get_Char_Index(font->face, code);
  if (!LoadGlyph(font, index, false, false)) return 0;
  return static_cast<int>((font->face->glyph->advance.x + 32) >> 6);
}

// Decodes UTF-16 into code points (a lone surrogate stands for itself).
std::vector<std::uint32_t> CodePoints(const WCHAR* text, int length) {
  std::vector<std::uint32_t> codes;
  for (int i = 0; text != nullptr && i < length; ++i) {
    std::uint32_t c = text[i];
    if ((c & 0xFC00) == 0xD800 && i + 1 < length && (text[i + 1] & 0xFC00) == 0xDC00) {
      c = 0x10000 + ((c & 0x3FF) << 10) + (text[i + 1] & 0x3FFu);
      ++i;
    }
    codes.push_back(c);
  }
  return codes;
}

// ---- Kerning --------------------------------------------------------------------------------

// The pairs of the legacy 'kern' table as GDI reports them: character
// codes (the lowest code of each glyph) and amounts in pixels.
void ReadKerning(FontObject* font) {
  font->kerningRead = true;
  FT_Face face = font->face;
  FT_ULong length = 0;
  if (FT_Load_Sfnt_Table(face, TTAG_kern, 0, nullptr, &length) != 0 || length < 4) return;
  std::vector<FT_Byte> table(length);
  if (FT_Load_Sfnt_Table(face, TTAG_kern, 0, table.data(), &length) != 0) return;
  const std::vector<gdi::KernEntry> entries = gdi::ReadKernTable(table.data(), table.size());
  if (entries.empty()) return;
  std::map<FT_UInt, std::uint32_t> charOfGlyph;
  FT_UInt glyph = 0;
  for (FT_ULong code = FT_Get_First_Char(face, &glyph); glyph != 0; code = FT_Get_Next_Char(face, code, &glyph))
    if (code <= 0xFFFF) charOfGlyph.emplace(glyph, static_cast<std::uint32_t>(code));
  const std::int64_t upem = face->units_per_EM > 0 ? face->units_per_EM : 1000;
  for (const gdi::KernEntry& entry : entries) {
    const auto left = charOfGlyph.find(entry.left);
    const auto right = charOfGlyph.find(entry.right);
    if (left == charOfGlyph.end() || right == charOfGlyph.end()) continue;
    KERNINGPAIR pair{};
    pair.wFirst = static_cast<WORD>(left->second);
    pair.wSecond = static_cast<WORD>(right->second);
    pair.iKernAmount = static_cast<int>(RoundDiv(static_cast<std::int64_t>(entry.value) * font->ppem, upem));
    font->kerning.push_back(pair);
  }
}

// ---- Names fontconfig cannot take -----------------------------------------------------------

namespace {

// A tab, line feed, vertical tab, form feed or carriage return.
bool IsControlSpace(std::uint32_t code) { return code >= 0x09 && code <= 0x0D; }

// Whether the first character after any blanks is a control space. Names
// of Unicode records are UTF-16BE; the other encodings spell these
// characters as single bytes.
bool BeginsWithControlSpace(const FT_SfntName& name) {
  const bool utf16 = name.platform_id == TT_PLATFORM_APPLE_UNICODE ||
                     (name.platform_id == TT_PLATFORM_MICROSOFT &&
                      (name.encoding_id == TT_MS_ID_SYMBOL_CS || name.encoding_id == TT_MS_ID_UNICODE_CS ||
                       name.encoding_id == TT_MS_ID_UCS_4)) ||
                     (name.platform_id == TT_PLATFORM_ISO && name.encoding_id == TT_ISO_ID_10646);
  const std::size_t step = utf16 ? 2 : 1;
  for (std::size_t at = 0; at + step <= name.string_len; at += step) {
    const std::uint32_t code = utf16 ? (name.string[at] << 8 | name.string[at + 1]) : name.string[at];
    if (code != ' ') return IsControlSpace(code);
  }
  return false;
}

// Whether a face has a style name that starts, after any blanks, with a
// control space: the subfamily names of its name table, those its named
// instances use, or the style FreeType gives it. fontconfig strips such
// a start with an overlapping memcpy when it makes the face's full name
// (fontconfig 2.14 does; the copy's result is undefined), so a file with
// one is refused before fontconfig reads it. No working font names its
// style that way.
bool HasStyleFontconfigMishandles(FT_Library library, FT_Face face) {
  if (face->style_name != nullptr) {
    const char* style = face->style_name;
    while (*style == ' ') ++style;
    if (IsControlSpace(static_cast<unsigned char>(*style))) return true;
  }
  if (!FT_IS_SFNT(face)) return false;
  std::set<FT_UInt> styleIds = {TT_NAME_ID_FONT_SUBFAMILY, TT_NAME_ID_TYPOGRAPHIC_SUBFAMILY,
                                TT_NAME_ID_WWS_SUBFAMILY};
  FT_MM_Var* variations = nullptr;
  if (FT_HAS_MULTIPLE_MASTERS(face) && FT_Get_MM_Var(face, &variations) == 0) {
    for (FT_UInt i = 0; i < variations->num_namedstyles; ++i) styleIds.insert(variations->namedstyle[i].strid);
    FT_Done_MM_Var(library, variations);
  }
  const FT_UInt names = FT_Get_Sfnt_Name_Count(face);
  for (FT_UInt i = 0; i < names; ++i) {
    FT_SfntName name{};
    if (FT_Get_Sfnt_Name(face, i, &name) == 0 && styleIds.count(name.name_id) != 0 && BeginsWithControlSpace(name))
      return true;
  }
  return false;
}

}  // namespace

// ---- Face enumeration --------------------------------------------------------------------

struct FamilyInfo {
  std::u16string name;
  std::set<int> charSets;
  bool fixedPitch = false;
};

std::vector<FamilyInfo> ListFamilies() {
  std::map<std::u16string, FamilyInfo> families;
  FcPattern* pattern = FcPatternCreate();
  FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
  FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, FC_LANG, FC_SPACING, nullptr);
  FcFontSet* set = FcFontList(nullptr, pattern, objects);
  FcObjectSetDestroy(objects);
  FcPatternDestroy(pattern);
  if (set == nullptr) return {};
  struct LangCharSet {
    const char* lang;
    int charSet;
  };
  const LangCharSet kLangs[] = {{"en", ANSI_CHARSET},
                                {"ja", SHIFTJIS_CHARSET},
                                {"ko", HANGEUL_CHARSET},
                                {"zh-cn", GB2312_CHARSET},
                                {"zh-tw", CHINESEBIG5_CHARSET}};
  for (int i = 0; i < set->nfont; ++i) {
    FcPattern* font = set->fonts[i];
    FcLangSet* langs = nullptr;
    FcPatternGetLangSet(font, FC_LANG, 0, &langs);
    int spacing = FC_PROPORTIONAL;
    FcPatternGetInteger(font, FC_SPACING, 0, &spacing);
    FcChar8* name = nullptr;
    for (int n = 0; FcPatternGetString(font, FC_FAMILY, n, &name) == FcResultMatch; ++n) {
      const std::u16string family = core::Utf8ToWide(reinterpret_cast<const char*>(name));
      if (family.empty()) continue;
      FamilyInfo& info = families[family];
      info.name = family;
      info.fixedPitch = spacing == FC_MONO;
      for (const LangCharSet& l : kLangs)
        if (langs != nullptr && FcLangSetHasLang(langs, reinterpret_cast<const FcChar8*>(l.lang)) == FcLangEqual)
          info.charSets.insert(l.charSet);
      if (info.charSets.empty()) info.charSets.insert(ANSI_CHARSET);
    }
  }
  FcFontSetDestroy(set);
  // The Windows names stand for their installed families.
  for (const FaceAlias& alias : kFaceAliases) {
    const auto target = families.find(core::Utf8ToWide(alias.family));
    if (target == families.end()) continue;
    FamilyInfo info = target->second;
    info.name = alias.windowsName;
    families.emplace(info.name, info);
  }
  std::vector<FamilyInfo> list;
  for (auto& [name, info] : families) list.push_back(info);
  return list;
}

const char16_t* ScriptName(int charSet) {
  switch (charSet) {
    case SHIFTJIS_CHARSET: return u"\u65E5\u672C\u8A9E";  // 日本語
    case HANGEUL_CHARSET: return u"Hangul";
    case GB2312_CHARSET: return u"CHINESE_GB2312";
    case CHINESEBIG5_CHARSET: return u"CHINESE_BIG5";
    default: return u"Western";
  }
}

void CopyName(WCHAR* destination, std::size_t room, std::u16string_view name) {
  const std::size_t n = std::min(name.size(), room - 1);
  for (std::size_t i = 0; i < n; ++i) destination[i] = name[i];
  destination[n] = 0;
}

}  // namespace

// ---- Device contexts and objects ----------------------------------------------------------

HDC WINAPI CreateCompatibleDC(HDC) {
  std::lock_guard lock(S().mutex);
  auto* dc = new DcState;
  S().objects.emplace(dc, ObjectKind::MemoryDc);
  return reinterpret_cast<HDC>(dc);
}

BOOL WINAPI DeleteDC(HDC dc) {
  if (window::DisplayFromDc(dc, nullptr)) return TRUE;
  std::lock_guard lock(S().mutex);
  DcState* memory = MemoryDcOf(dc);
  if (memory == nullptr) return FALSE;
  gdi::ForgetDc(dc);
  S().objects.erase(memory);
  delete memory;
  return TRUE;
}

// Fonts, brushes and pens are selected into memory and window DCs, bitmaps
// into memory DCs only. A DC starts with the system font, the white brush
// and the black pen.
HGDIOBJ WINAPI SelectObject(HDC dc, HGDIOBJ object) {
  std::lock_guard lock(S().mutex);
  DcState* state = DcOf(dc);
  if (state == nullptr) return nullptr;
  // Bitmaps are kept by the bitmap registry (GdiObjects.cpp).
  if (HGDIOBJ previousBitmap = nullptr; MemoryDcOf(dc) != nullptr && gdi::SelectBitmap(dc, object, &previousBitmap))
    return previousBitmap;
  HGDIOBJ* slot = nullptr;
  if (FontOf(object) != nullptr || IsStockFont(object)) {
    slot = &state->font;
  } else if (IsStockPen(object)) {
    slot = &state->pen;
  } else if (gdi::IsBrush(object)) {
    slot = &state->brush;
  } else {
    return nullptr;
  }
  HGDIOBJ previous = *slot;
  *slot = object;
  return previous;
}

BOOL WINAPI DeleteObject(HGDIOBJ object) {
  if (IsStockObject(object)) return TRUE;
  std::lock_guard lock(S().mutex);
  FontObject* font = FontOf(object);
  if (font == nullptr) return gdi::DeleteObject(object) ? TRUE : FALSE;
  FreeFont(font);
  return TRUE;
}

HGDIOBJ WINAPI GetStockObject(int index) {
  if (index < 0 || index > 19) return nullptr;
  return StockObject(index);
}

int WINAPI GetObjectW(HANDLE object, int size, LPVOID buffer) {
  std::lock_guard lock(S().mutex);
  FontObject* font = ResolveFont(object);
  if (font == nullptr) return gdi::GetObject(object, size, buffer);
  if (buffer == nullptr) return sizeof(LOGFONTW);
  if (size < static_cast<int>(sizeof(LOGFONTW))) return 0;
  std::memcpy(buffer, &font->logFont, sizeof(LOGFONTW));
  return sizeof(LOGFONTW);
}

int WINAPI GetObjectA(HANDLE object, int size, LPVOID buffer) {
  if (gdi::IsBitmap(object)) return gdi::GetObject(object, size, buffer);
  LOGFONTW wide{};
  if (GetObjectW(object, sizeof wide, &wide) == 0) return 0;
  if (buffer == nullptr) return sizeof(LOGFONTA);
  if (size < static_cast<int>(sizeof(LOGFONTA))) return 0;
  LOGFONTA narrow{};
  std::memcpy(&narrow, &wide, offsetof(LOGFONTA, lfFaceName));
  const std::string face = core::WideToAnsi(FaceOf(wide.lfFaceName, LF_FACESIZE));
  std::memcpy(narrow.lfFaceName, face.data(), std::min<std::size_t>(face.size(), LF_FACESIZE - 1));
  std::memcpy(buffer, &narrow, sizeof narrow);
  return sizeof(LOGFONTA);
}

// ---- Fonts --------------------------------------------------------------------------------

HFONT WINAPI CreateFontW(int height, int width, int escapement, int orientation, int weight, DWORD italic,
                         DWORD underline, DWORD strikeOut, DWORD charSet, DWORD outPrecision, DWORD clipPrecision,
                         DWORD quality, DWORD pitchAndFamily, LPCWSTR faceName) {
  LOGFONTW logFont{};
  logFont.lfHeight = height;
  logFont.lfWidth = width;
  logFont.lfEscapement = escapement;
  logFont.lfOrientation = orientation;
  logFont.lfWeight = weight;
  logFont.lfItalic = static_cast<BYTE>(italic != 0 ? 1 : 0);
  logFont.lfUnderline = static_cast<BYTE>(underline != 0 ? 1 : 0);
  logFont.lfStrikeOut = static_cast<BYTE>(strikeOut != 0 ? 1 : 0);
  logFont.lfCharSet = static_cast<BYTE>(charSet);
  logFont.lfOutPrecision = static_cast<BYTE>(outPrecision);
  logFont.lfClipPrecision = static_cast<BYTE>(clipPrecision);
  logFont.lfQuality = static_cast<BYTE>(quality);
  logFont.lfPitchAndFamily = static_cast<BYTE>(pitchAndFamily);
  CopyName(logFont.lfFaceName, LF_FACESIZE, FaceOf(faceName, LF_FACESIZE - 1));
  std::lock_guard lock(S().mutex);
  return reinterpret_cast<HFONT>(MakeFont(logFont));
}

HFONT WINAPI CreateFontA(int height, int width, int escapement, int orientation, int weight, DWORD italic,
                         DWORD underline, DWORD strikeOut, DWORD charSet, DWORD outPrecision, DWORD clipPrecision,
                         DWORD quality, DWORD pitchAndFamily, LPCSTR faceName) {
  const std::u16string face = faceName != nullptr ? core::AnsiToWide(faceName) : std::u16string();
  return CreateFontW(height, width, escapement, orientation, weight, italic, underline, strikeOut, charSet,
                     outPrecision, clipPrecision, quality, pitchAndFamily, reinterpret_cast<LPCWSTR>(face.c_str()));
}

BOOL WINAPI GetTextMetricsW(HDC dc, LPTEXTMETRICW metrics) {
  std::lock_guard lock(S().mutex);
  FontObject* font = SelectedFont(dc);
  if (font == nullptr || metrics == nullptr) return FALSE;
  *metrics = font->metrics;
  return TRUE;
}

BOOL WINAPI GetTextMetricsA(HDC dc, LPTEXTMETRICA metrics) {
  TEXTMETRICW wide{};
  if (metrics == nullptr || GetTextMetricsW(dc, &wide) == FALSE) return FALSE;
  std::memcpy(metrics, &wide, offsetof(TEXTMETRICA, tmFirstChar));
  metrics->tmFirstChar = 0x20;
  metrics->tmLastChar = 0xFF;
  metrics->tmDefaultChar = 0x1F;
  metrics->tmBreakChar = 0x20;
  metrics->tmItalic = wide.tmItalic;
  metrics->tmUnderlined = wide.tmUnderlined;
  metrics->tmStruckOut = wide.tmStruckOut;
  metrics->tmPitchAndFamily = wide.tmPitchAndFamily;
  metrics->tmCharSet = wide.tmCharSet;
  return TRUE;
}

// Only the identity transformation is honoured; the glyph forms other than
// bitmaps and grey maps (outlines, curves) are refused.
DWORD WINAPI GetGlyphOutlineW(HDC dc, UINT character, UINT format, LPGLYPHMETRICS metrics, DWORD bufferSize,
                              LPVOID buffer, const MAT2* matrix) {
  const UINT kind = format & ~(GGO_GLYPH_INDEX | GGO_UNHINTED);
  int levels = 0;
  switch (kind) {
    case GGO_METRICS:
    case GGO_BITMAP: break;
    case GGO_GRAY2_BITMAP: levels = 4; break;
    case GGO_GRAY4_BITMAP: levels = 16; break;
    case GGO_GRAY8_BITMAP: levels = 64; break;
    default: return GDI_ERROR;
  }
  if (matrix == nullptr || metrics == nullptr) return GDI_ERROR;
  const MAT2 identity = {{0, 1}, {0, 0}, {0, 0}, {0, 1}};
  if (std::memcmp(matrix, &identity, sizeof identity) != 0) return GDI_ERROR;

  std::lock_guard lock(S().mutex);
  FontObject* font = SelectedFont(dc);
  if (font == nullptr) return GDI_ERROR;
  const FT_UInt index = (format & GGO_GLYPH_INDEX) != 0 ? character : FT_Get_Char_Index(font->face, character);
  auto& last = font->last;
  if (!last.valid || last.index != index || last.kind != kind) {
    last.valid = false;
    const bool mono = kind == GGO_BITMAP;
    if (!LoadGlyph(font, index, mono, kind != GGO_METRICS)) return GDI_ERROR;
    FT_GlyphSlot slot = font->face->glyph;
    const FT_Bitmap& bitmap = slot->bitmap;
    const bool empty = kind == GGO_METRICS || bitmap.width == 0 || bitmap.rows == 0;
    GLYPHMETRICS& m = last.metrics;
    m = GLYPHMETRICS{};
    m.gmBlackBoxX = empty ? 1 : bitmap.width;
    m.gmBlackBoxY = empty ? 1 : bitmap.rows;
    m.gmptGlyphOrigin.x = empty ? 0 : slot->bitmap_left;
    m.gmptGlyphOrigin.y = empty ? 0 : slot->bitmap_top;
    m.gmCellIncX = static_cast<SHORT>((slot->advance.x + 32) >> 6);
    last.image.clear();
    if (!empty) {
      const DWORD pitch = mono ? ((bitmap.width + 31) / 32) * 4 : (bitmap.width + 3) & ~3u;
      last.image.assign(static_cast<std::size_t>(pitch) * bitmap.rows, 0);
      for (unsigned y = 0; y < bitmap.rows; ++y) {
        const std::uint8_t* row = bitmap.buffer + static_cast<std::ptrdiff_t>(y) * bitmap.pitch;
        std::uint8_t* target = last.image.data() + static_cast<std::size_t>(y) * pitch;
        if (mono) {
          std::memcpy(target, row, (bitmap.width + 7) / 8);
        } else {
          for (unsigned x = 0; x < bitmap.width; ++x)
            target[x] = static_cast<std::uint8_t>((row[x] * levels + 127) / 255);
        }
      }
    }
    last.index = index;
    last.kind = kind;
    last.valid = true;
  }
  *metrics = last.metrics;
  const DWORD size = static_cast<DWORD>(last.image.size());
  if (size == 0 || buffer == nullptr || bufferSize == 0) return size;
  if (bufferSize < size) return GDI_ERROR;
  std::memcpy(buffer, last.image.data(), size);
  return size;
}

DWORD WINAPI GetGlyphOutlineA(HDC dc, UINT character, UINT format, LPGLYPHMETRICS metrics, DWORD bufferSize,
                              LPVOID buffer, const MAT2* matrix) {
  UINT code = character;
  if ((format & GGO_GLYPH_INDEX) == 0 && character > 0x7F) {
    const char bytes[3] = {static_cast<char>(character > 0xFF ? character >> 8 : character),
                           static_cast<char>(character > 0xFF ? character & 0xFF : 0), 0};
    const std::u16string wide = core::AnsiToWide(bytes);
    code = wide.empty() ? 0 : wide[0];
  }
  return GetGlyphOutlineW(dc, code, format, metrics, bufferSize, buffer, matrix);
}

DWORD WINAPI GetFontUnicodeRanges(HDC dc, LPGLYPHSET glyphSet) {
  std::lock_guard lock(S().mutex);
  FontObject* font = SelectedFont(dc);
  if (font == nullptr) return 0;
  std::vector<WCRANGE> ranges;
  DWORD total = 0;
  FT_UInt glyph = 0;
  for (FT_ULong code = FT_Get_First_Char(font->face, &glyph); glyph != 0 && code <= 0xFFFF;
       code = FT_Get_Next_Char(font->face, code, &glyph)) {
    ++total;
    if (!ranges.empty() && ranges.back().wcLow + ranges.back().cGlyphs == code && ranges.back().cGlyphs < 0xFFFF) {
      ++ranges.back().cGlyphs;
    } else {
      ranges.push_back(WCRANGE{static_cast<WCHAR>(code), 1});
    }
  }
  const DWORD size =
      static_cast<DWORD>(offsetof(GLYPHSET, ranges) + std::max<std::size_t>(ranges.size(), 1) * sizeof(WCRANGE));
  if (glyphSet == nullptr) return size;
  glyphSet->cbThis = size;
  glyphSet->flAccel = 0;
  glyphSet->cGlyphsSupported = total;
  glyphSet->cRanges = static_cast<DWORD>(ranges.size());
  if (!ranges.empty()) std::memcpy(glyphSet->ranges, ranges.data(), ranges.size() * sizeof(WCRANGE));
  return size;
}

DWORD WINAPI GetKerningPairsW(HDC dc, DWORD pairCount, LPKERNINGPAIR pairs) {
  std::lock_guard lock(S().mutex);
  FontObject* font = SelectedFont(dc);
  if (font == nullptr) return 0;
  if (!font->kerningRead) ReadKerning(font);
  if (pairs == nullptr) return static_cast<DWORD>(font->kerning.size());
  const DWORD n = std::min<DWORD>(pairCount, static_cast<DWORD>(font->kerning.size()));
  // A face without pairs has no storage to copy from.
  if (n > 0) std::memcpy(pairs, font->kerning.data(), n * sizeof(KERNINGPAIR));
  return n;
}

// The extent of the text on one line: width in the low word, height in the
// high word.
DWORD WINAPI GetCharacterPlacementW(HDC dc, LPCWSTR text, int count, int, LPGCP_RESULTSW results, DWORD) {
  std::lock_guard lock(S().mutex);
  FontObject* font = SelectedFont(dc);
  if (font == nullptr || count < 0) return 0;
  const std::vector<std::uint32_t> codes = CodePoints(text, count);
  std::int64_t width = 0;
  UINT written = 0;
  for (std::uint32_t code : codes) {
    width += AdvanceOf(font, code);
    if (results != nullptr && results->lpGlyphs != nullptr && written < results->nGlyphs)
      results->lpGlyphs[written++] = static_cast<WCHAR>(FT_Get_Char_Index(font->face, code));
  }
  if (results != nullptr) {
    results->nGlyphs = written;
    results->nMaxFit = static_cast<int>(codes.size());
  }
  const DWORD extent = static_cast<DWORD>(std::clamp<std::int64_t>(width, 0, 0xFFFF)) |
                       static_cast<DWORD>(std::clamp<LONG>(font->metrics.tmHeight, 0, 0xFFFF)) << 16;
  return extent != 0 ? extent : 1;
}

DWORD WINAPI GetCharacterPlacementA(HDC dc, LPCSTR text, int count, int maxExtent, LPGCP_RESULTSA results,
                                    DWORD flags) {
  const std::u16string wide = text != nullptr ? core::AnsiToWide(std::string_view(text, std::max(count, 0))) : u"";
  GCP_RESULTSW wideResults{};
  if (results != nullptr) {
    wideResults.lStructSize = sizeof wideResults;
    wideResults.lpGlyphs = results->lpGlyphs;
    wideResults.nGlyphs = results->nGlyphs;
  }
  const DWORD extent =
      GetCharacterPlacementW(dc, reinterpret_cast<LPCWSTR>(wide.c_str()), static_cast<int>(wide.size()), maxExtent,
                             results != nullptr ? &wideResults : nullptr, flags);
  if (results != nullptr) {
    results->nGlyphs = wideResults.nGlyphs;
    results->nMaxFit = wideResults.nMaxFit;
  }
  return extent;
}

BOOL WINAPI GetTextExtentPoint32W(HDC dc, LPCWSTR text, int length, SIZE* size) {
  std::lock_guard lock(S().mutex);
  FontObject* font = SelectedFont(dc);
  if (font == nullptr || size == nullptr || length < 0) return FALSE;
  std::int64_t width = 0;
  for (std::uint32_t code : CodePoints(text, length)) width += AdvanceOf(font, code);
  size->cx = static_cast<LONG>(width);
  size->cy = font->metrics.tmHeight;
  return TRUE;
}

BOOL WINAPI GetTextExtentPoint32A(HDC dc, LPCSTR text, int length, SIZE* size) {
  const std::u16string wide = text != nullptr ? core::AnsiToWide(std::string_view(text, std::max(length, 0))) : u"";
  return GetTextExtentPoint32W(dc, reinterpret_cast<LPCWSTR>(wide.c_str()), static_cast<int>(wide.size()), size);
}

COLORREF WINAPI SetTextColor(HDC dc, COLORREF color) {
  std::lock_guard lock(S().mutex);
  DcState* state = DcOf(dc);
  if (state == nullptr) return CLR_INVALID;
  const COLORREF previous = state->textColor;
  state->textColor = color & 0x00FFFFFFu;
  return previous;
}

COLORREF WINAPI SetBkColor(HDC dc, COLORREF color) {
  std::lock_guard lock(S().mutex);
  DcState* state = DcOf(dc);
  if (state == nullptr) return CLR_INVALID;
  const COLORREF previous = state->backColor;
  state->backColor = color & 0x00FFFFFFu;
  return previous;
}

int WINAPI SetBkMode(HDC dc, int mode) {
  std::lock_guard lock(S().mutex);
  DcState* state = DcOf(dc);
  if (state == nullptr || (mode != TRANSPARENT && mode != OPAQUE)) return 0;
  const int previous = state->backMode;
  state->backMode = mode;
  return previous;
}

// ---- Text output ----------------------------------------------------------------------------

namespace {

// A glyph's coverage, 0 to 255 per pixel, placed relative to the text's origin.
struct PlacedGlyph {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> coverage;
};

std::uint32_t Blend(std::uint32_t ink, std::uint32_t under, int coverage) {
  std::uint32_t out = 0;
  for (int shift = 0; shift < 24; shift += 8) {
    const int a = static_cast<int>(ink >> shift & 0xFF);
    const int b = static_cast<int>(under >> shift & 0xFF);
    out |= static_cast<std::uint32_t>(b + ((a - b) * coverage + (a >= b ? 127 : -127)) / 255) << shift;
  }
  return out;
}

// Lays the glyphs out from the pen position 0 on the top line of the cell;
// returns the advance of the whole text. A font made without antialiasing
// draws one-bit glyphs.
int LayOutText(FontObject* font, const std::vector<std::uint32_t>& codes, std::vector<PlacedGlyph>* glyphs) {
  const bool mono = font->logFont.lfQuality == NONANTIALIASED_QUALITY;
  int pen = 0;
  for (std::uint32_t code : codes) {
    const FT_UInt index = FT_Get_Char_Index(font->face, code);
    if (!LoadGlyph(font, index, mono, true)) continue;
    const FT_GlyphSlot slot = font->face->glyph;
    const FT_Bitmap& bitmap = slot->bitmap;
    PlacedGlyph glyph;
    glyph.left = pen + slot->bitmap_left;
    glyph.top = font->metrics.tmAscent - slot->bitmap_top;
    glyph.width = static_cast<int>(bitmap.width);
    glyph.height = static_cast<int>(bitmap.rows);
    glyph.coverage.resize(static_cast<std::size_t>(glyph.width) * static_cast<std::size_t>(glyph.height));
    const bool oneBit = bitmap.pixel_mode == FT_PIXEL_MODE_MONO;
    for (int y = 0; y < glyph.height; ++y) {
      const std::uint8_t* row = bitmap.buffer + static_cast<std::ptrdiff_t>(y) * bitmap.pitch;
      for (int x = 0; x < glyph.width; ++x)
        glyph.coverage[static_cast<std::size_t>(y * glyph.width + x)] =
            oneBit ? ((row[x / 8] >> (7 - x % 8) & 1) != 0 ? 255 : 0) : row[x];
    }
    pen += static_cast<int>((slot->advance.x + 32) >> 6);
    if (glyph.width > 0 && glyph.height > 0) glyphs->push_back(std::move(glyph));
  }
  return pen;
}

}  // namespace

// Text with its cell's top-left corner at (x, y): the glyphs of the selected
// font in the text colour, blended by their grey levels over the background
// colour (over the cell, OPAQUE) or over what is there (TRANSPARENT).
BOOL WINAPI TextOutW(HDC dc, int x, int y, LPCWSTR text, int length) {
  if (length < 0 || (text == nullptr && length > 0)) return FALSE;
  std::lock_guard lock(S().mutex);
  DcState* state = DcOf(dc);
  FontObject* font = state != nullptr ? ResolveFont(state->font) : nullptr;
  if (font == nullptr) return FALSE;
  std::vector<PlacedGlyph> glyphs;
  const int advance = LayOutText(font, CodePoints(text, length), &glyphs);
  const std::uint32_t ink = gdi::RgbOf(state->textColor);
  const std::uint32_t back = gdi::RgbOf(state->backColor);
  const bool opaque = state->backMode == OPAQUE;
  const int cellHeight = font->metrics.tmHeight;
  const bool drawn = gdi::DrawOn(dc, [&](gdi::Surface& surface) {
    if (opaque) surface.Fill(x, y, x + advance, y + cellHeight, back);
    for (const PlacedGlyph& glyph : glyphs) {
      for (int gy = 0; gy < glyph.height; ++gy) {
        const int py = y + glyph.top + gy;
        if (py < 0 || py >= surface.Height()) continue;
        for (int gx = 0; gx < glyph.width; ++gx) {
          const int px = x + glyph.left + gx;
          const int coverage = glyph.coverage[static_cast<std::size_t>(gy * glyph.width + gx)];
          if (coverage == 0 || px < 0 || px >= surface.Width()) continue;
          surface.Put(px, py, Blend(ink, opaque ? back : surface.Get(px, py), coverage));
        }
      }
    }
  });
  return drawn ? TRUE : FALSE;
}

BOOL WINAPI TextOutA(HDC dc, int x, int y, LPCSTR text, int length) {
  if (length < 0 || (text == nullptr && length > 0)) return FALSE;
  const std::u16string wide = length > 0 ? core::AnsiToWide(std::string_view(text, length)) : u"";
  return TextOutW(dc, x, y, reinterpret_cast<LPCWSTR>(wide.c_str()), static_cast<int>(wide.size()));
}

namespace gdi {

bool DrawStateOf(HDC dc, DrawState* out) {
  std::lock_guard lock(S().mutex);
  DcState* state = DcOf(dc);
  if (state == nullptr) return false;
  out->brush = state->brush;
  const int pen = StockIndex(state->pen);
  out->penHollow = pen == NULL_PEN;
  out->penColor = pen == WHITE_PEN ? 0x00FFFFFFu : 0;
  return true;
}

bool GlyphIndexOf(HDC dc, std::uint32_t code, std::uint32_t selector, std::uint32_t* index) {
  std::lock_guard lock(S().mutex);
  FontObject* font = SelectedFont(dc);
  if (font == nullptr) return false;
  // A face without the sequence (or without format 14 in its cmap) answers
  // 0, and the character's own glyph stands for it.
  const FT_UInt variant = selector != 0 ? FT_Face_GetCharVariantIndex(font->face, code, selector) : 0;
  *index = variant != 0 ? variant : FT_Get_Char_Index(font->face, code);
  return true;
}

void ReleaseWindowDc(HDC dc) {
  std::lock_guard lock(S().mutex);
  S().windowDcs.erase(dc);
}

void ResetWindowDcs() {
  std::lock_guard lock(S().mutex);
  S().windowDcs.clear();
}

}  // namespace gdi

// ---- Private fonts and face enumeration --------------------------------------------------

// Private fonts join fontconfig's application font set for this process.
// That set cannot lose a single file, so a removal clears it and adds the
// files still held back.
int WINAPI AddFontResourceExW(LPCWSTR name, DWORD, PVOID) {
  if (name == nullptr) return 0;
  std::lock_guard lock(S().mutex);
  const std::optional<std::string> path = core::ResolveHostPath(name, false);
  if (!path || !EnsureLibraries()) return 0;
  FT_Face face = nullptr;
  if (FT_New_Face(S().library, path->c_str(), -1, &face) != 0) return 0;
  const int faces = static_cast<int>(face->num_faces);
  FT_Done_Face(face);
  for (int index = 0; index < faces; ++index) {
    if (FT_New_Face(S().library, path->c_str(), index, &face) != 0) continue;
    const bool refused = HasStyleFontconfigMishandles(S().library, face);
    FT_Done_Face(face);
    if (refused) return 0;
  }
  // A file added again is counted, so that it stays until its last removal.
  std::vector<std::string>& fonts = S().privateFonts;
  const bool known = std::find(fonts.begin(), fonts.end(), *path) != fonts.end();
  const auto* file = reinterpret_cast<const FcChar8*>(path->c_str());
  if (faces <= 0 || (!known && FcConfigAppFontAddFile(nullptr, file) != FcTrue)) return 0;
  fonts.push_back(*path);
  return faces;
}

BOOL WINAPI RemoveFontResourceExW(LPCWSTR name, DWORD, PVOID) {
  if (name == nullptr) return FALSE;
  std::lock_guard lock(S().mutex);
  const std::optional<std::string> path = core::ResolveHostPath(name, false);
  std::vector<std::string>& fonts = S().privateFonts;
  const auto found = path ? std::find(fonts.begin(), fonts.end(), *path) : fonts.end();
  if (found == fonts.end()) return FALSE;
  fonts.erase(found);
  if (std::find(fonts.begin(), fonts.end(), *path) != fonts.end()) return TRUE;
  FcConfigAppFontClear(nullptr);
  std::set<std::string> kept(fonts.begin(), fonts.end());
  for (const std::string& file : kept) FcConfigAppFontAddFile(nullptr, reinterpret_cast<const FcChar8*>(file.c_str()));
  return TRUE;
}

// One call per face and character set; with DEFAULT_CHARSET every character
// set a face covers, else only the one asked for. A face name narrows the
// list to that face. The result is the callback's last answer, 0 when it
// was never called.
int WINAPI EnumFontFamiliesExW(HDC, LPLOGFONTW logFont, FONTENUMPROCW callback, LPARAM data, DWORD) {
  if (logFont == nullptr || callback == nullptr) return 0;
  std::vector<FamilyInfo> families;
  {
    std::lock_guard lock(S().mutex);
    if (!EnsureLibraries()) return 0;
    families = ListFamilies();
  }
  const std::u16string wanted = FaceOf(logFont->lfFaceName, LF_FACESIZE);
  int result = 0;
  for (const FamilyInfo& family : families) {
    if (!wanted.empty() && !SameFace(wanted, family.name)) continue;
    for (int charSet : family.charSets) {
      if (logFont->lfCharSet != DEFAULT_CHARSET && charSet != logFont->lfCharSet) continue;
      ENUMLOGFONTEXW full{};
      full.elfLogFont.lfHeight = 16;
      full.elfLogFont.lfWeight = FW_NORMAL;
      full.elfLogFont.lfCharSet = static_cast<BYTE>(charSet);
      full.elfLogFont.lfOutPrecision = OUT_STROKE_PRECIS;
      full.elfLogFont.lfClipPrecision = 2;
      full.elfLogFont.lfQuality = DRAFT_QUALITY;
      full.elfLogFont.lfPitchAndFamily = static_cast<BYTE>(family.fixedPitch ? FIXED_PITCH : VARIABLE_PITCH);
      CopyName(full.elfLogFont.lfFaceName, LF_FACESIZE, family.name);
      CopyName(full.elfFullName, LF_FULLFACESIZE, family.name);
      CopyName(full.elfStyle, LF_FACESIZE, u"Regular");
      CopyName(full.elfScript, LF_FACESIZE, ScriptName(charSet));
      NEWTEXTMETRICEXW metrics{};
      metrics.ntmTm.tmHeight = 16;
      metrics.ntmTm.tmWeight = FW_NORMAL;
      metrics.ntmTm.tmCharSet = static_cast<BYTE>(charSet);
      metrics.ntmTm.tmPitchAndFamily = static_cast<BYTE>((family.fixedPitch ? 0 : 1) | 0x02 | 0x04);
      metrics.ntmTm.ntmFlags = 0x40;  // NTM_REGULAR
      result = callback(&full.elfLogFont, reinterpret_cast<const TEXTMETRICW*>(&metrics), TRUETYPE_FONTTYPE, data);
      if (result == 0) return 0;
    }
  }
  return result;
}

int WINAPI EnumFontFamiliesExA(HDC, LPLOGFONTA, FONTENUMPROCA, LPARAM, DWORD) { return 0; }

}  // namespace standin
