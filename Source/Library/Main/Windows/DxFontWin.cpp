// The GDI font back end. A font is made at its size times the supersampling
// level and, when GDI reports leading, made once more so much taller that
// its characters without the leading are as high as asked. Metrics are then
// divided back by the level. Glyph images are fetched one at a time between
// FontGdi_BeginGlyphs and FontGdi_EndGlyphs on one memory DC.
#include "Windows/DxFontWin.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "DxChar.h"
#include "DxLog.h"
#include "DxMemory.h"
#include "Windows/DxWinAPI.h"
#include "Windows/DxWindow.h"

namespace GameLib {

using namespace standin;

namespace {

// The face asked for when the font has no name. Its letters and the space between the words must
// match GDI's face name exactly, full-width letters included.
constexpr const char16_t* kGothicFace = u"\uFF2D\uFF33 \u30B4\u30B7\u30C3\u30AF";  // ＭＳ ゴシック

// Glyph fetching keeps one DC for the whole font system: batches never
// overlap, and they all run on the game thread.
struct GlyphFetchState {
  // Null between batches. FontGdi_GetGlyph refuses to work and FontGdi_EndGlyphs does nothing
  // while it is null.
  HDC dc = nullptr;
  HGDIOBJ previousFont = nullptr;
  // Set only for a font drawn through the DIB section, where a bitmap is selected besides the
  // font.
  HGDIOBJ previousBitmap = nullptr;
  // Read once per batch; the ascent turns a glyph's origin into a distance from the top of the
  // cell.
  TEXTMETRICW metrics{};
};
GlyphFetchState g_fetch;

// A FIXED is written as fraction, then whole part, so {0, 1} is 1.0 and the outline is neither
// scaled nor turned.
const MAT2 kIdentity = {{0, 1}, {0, 0}, {0, 0}, {0, 1}};

// Entries of the table can be null, so the direct calls made through it here test the entry first.
WinAPIFunctionTable& T() { return WinAPIData; }

// The pixels belong to the DIB section and go with it, so their pointer is only cleared and never
// freed by itself.
void DeleteDibSection(FontPlatformData* p) {
  if (p->dib != nullptr && T().DeleteObjectFunc != nullptr) T().DeleteObjectFunc(p->dib);
  p->dib = nullptr;
  p->dibPixels = nullptr;
  p->dibPitch = 0;
}

// Everything the font made so far, after a failed step.
void ReleaseAfterFailure(FontHandleData* font) {
  // The kerning table is freed here because FontGdi_ReleaseFont leaves it alone. Callers close
  // their DC first, since GDI does not delete a font that is still selected into one.
  DXFREE(font->kerningPairs);
  font->kerningPairs = nullptr;
  FontGdi_ReleaseFont(font);
}

// A positive height asks GDI for a cell height, internal leading included, which is why
// FontGdi_CreateFont has to correct for leading. Thickness counts in hundreds of GDI weight: 4
// gives 400, normal, and 7 gives 700, bold. A null face leaves the choice to GDI.
HFONT MakeFont(int height, const FontHandleData* font, int italic, int charSet, const char16_t* face) {
  return WinAPI_CreateFont(height, 0, 0, 0, font->base.thickness * 100, static_cast<DWORD>(italic), 0, 0,
                           static_cast<DWORD>(charSet), OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, NONANTIALIASED_QUALITY,
                           FIXED_PITCH, face);
}

// Exact comparison, case included; both strings must end in a zero.
bool SameName(const char16_t* a, const char16_t* b) {
  for (int i = 0;; ++i) {
    if (a[i] != b[i]) return false;
    if (a[i] == 0) return true;
  }
}

// Whether the face is listed for the character set; the comparison skips a
// leading at sign of the face name.
bool FaceListedForCharSet(const char16_t* face, int charSetId) {
  const char16_t* wanted = face[0] == u'@' ? face + 1 : face;
  char16_t local[16 * kFontEnumNameUnits];
  FontEnumRecord record{};
  record.names = local;
  record.maxCount = 16;
  record.faceName = face;
  FontGdi_EnumFontNames(&record, 1, charSetId);
  char16_t* names = local;
  // A full first list may have been cut short, so the wanted face could be missing from it. The
  // enumeration then runs again from a cleared record with room for 256 names on the heap, as the
  // first count would otherwise carry over.
  if (record.count >= 16) {
    constexpr int kMore = 256;
    names = static_cast<char16_t*>(DXALLOC(sizeof(char16_t) * kFontEnumNameUnits * kMore));
    // Without memory the face counts as unlisted, and the caller falls back to character set 0.
    if (names == nullptr) return false;
    record = FontEnumRecord{};
    record.names = names;
    record.maxCount = kMore;
    record.faceName = face;
    FontGdi_EnumFontNames(&record, 1, charSetId);
  }
  bool listed = false;
  for (int i = 0; i < record.count && !listed; ++i) listed = SameName(names + i * kFontEnumNameUnits, wanted);
  if (names != local) DXFREE(names);
  return listed;
}

// Reads the font object's face name back into the font.
void ReadFaceNameBack(FontHandleData* font) {
  // If the query fails or neither function is there, the name the font already had stays as it is.
  if (T().WideUsable != 0 && T().GetObjectWFunc != nullptr) {
    LOGFONTW logFont{};
    if (T().GetObjectWFunc(font->platform->font, sizeof logFont, &logFont) == 0) return;
    int i = 0;
    // Stops one unit short of LF_FACESIZE, so the zero written after the loop stays within that
    // length.
    for (; i < LF_FACESIZE - 1 && logFont.lfFaceName[i] != 0; ++i) font->faceName[i] = logFont.lfFaceName[i];
    font->faceName[i] = 0;
  } else if (T().GetObjectAFunc != nullptr) {
    LOGFONTA logFont{};
    if (T().GetObjectAFunc(font->platform->font, sizeof logFont, &logFont) == 0) return;
    // The conversion is given -1 as its length and relies on a terminator, so one is forced into
    // the last byte.
    logFont.lfFaceName[LF_FACESIZE - 1] = 0;
    Char_ConvertString(logFont.lfFaceName, -1, GetCharCodeFormat(), font->faceName, sizeof font->faceName,
                       CharFormat_Utf16LE);
  }
}

// Puts the old font back before the DC goes, so that the caller may then delete the font made for
// it. A null DC is ignored, which lets failure paths call this at any stage.
void CloseDc(HDC dc, HGDIOBJ previousFont) {
  if (dc == nullptr) return;
  if (previousFont != nullptr && T().SelectObjectFunc != nullptr) T().SelectObjectFunc(dc, previousFont);
  if (T().DeleteDCFunc != nullptr) T().DeleteDCFunc(dc);
}

// Reads the kerning pairs into the font's sorted table; false on a failed
// allocation (logged).
bool ReadKerningPairs(FontHandleData* font, HDC dc, int level) {
  if (T().GetKerningPairsWFunc == nullptr) return true;
  // With no buffer GDI returns only the number of pairs; the second call below fills the table.
  const DWORD count = T().GetKerningPairsWFunc(dc, 0, nullptr);
  font->base.kerningPairCount = count;
  if (count == 0) return true;
  auto* read = static_cast<KERNINGPAIR*>(DXALLOC(sizeof(KERNINGPAIR) * count));
  if (read == nullptr) {
    AddLogTextUTF16(u"カーニングペア情報を一時的に格納するメモリの確保に失敗しました in CFont");
    return false;
  }
  font->kerningPairs = static_cast<FontKerningPair*>(DXCALLOC(sizeof(FontKerningPair) * count));
  if (font->kerningPairs == nullptr) {
    DXFREE(read);
    AddLogTextUTF16(u"カーニングペア情報を格納するメモリの確保に失敗しました in CFont");
    return false;
  }
  // Held to the allocated count, so a larger answer from the second call cannot lead the loops
  // past either table.
  const DWORD got = std::min(T().GetKerningPairsWFunc(dc, count, read), count);
  // The table is kept as if every pair were inserted in front of the
  // entries with an equal or larger key: among equal keys the later pair
  // leads. Sorting the reversed list stably builds the same order.
  std::reverse(read, read + got);
  // The first character fills the upper 16 bits and the second the lower, so pairs sort by first
  // character and then by second.
  auto key = [](const KERNINGPAIR& p) { return static_cast<std::uint32_t>(p.wFirst) << 16 | p.wSecond; };
  std::stable_sort(read, read + got, [&](const KERNINGPAIR& a, const KERNINGPAIR& b) { return key(a) < key(b); });
  for (DWORD i = 0; i < got; ++i) {
    font->kerningPairs[i].first = read[i].wFirst;
    font->kerningPairs[i].second = read[i].wSecond;
    // Brings the amount down from the enlarged font to the asked size. At level 4 an amount of 7
    // becomes (7 + 1) / 4 = 2, while 6 gives 1; division cuts toward zero, so -7 gives -1.
    font->kerningPairs[i].amount = (read[i].iKernAmount + level / 4) / level;
  }
  // The table may hold fewer pairs than first counted; only the filled entries are to be searched.
  font->base.kerningPairCount = got;
  DXFREE(read);
  return true;
}

}  // namespace

// Ids not listed, 0 among them, give DEFAULT_CHARSET. FontGdi_CreateFont relies on this when it
// sets the id to 0 for a face that lacks the wanted set.
int FontGdi_CharSetOf(int charSetId) {
  switch (charSetId) {
    case 1: return SHIFTJIS_CHARSET;
    case 2: return HANGEUL_CHARSET;
    case 3: return CHINESEBIG5_CHARSET;
    case 4: return GB2312_CHARSET;
    case 5:
    case 6: return ANSI_CHARSET;
    default: return DEFAULT_CHARSET;
  }
}

// Makes the GDI font, fills the handle's metrics, character ranges and kerning table from it, and
// returns 0, or -1 on failure. A failure after the loop has begun releases what was made so far. A
// font that comes from font data is left untouched and counts as success.
int FontGdi_CreateFont(const FontCreateSettingsRecord* settings, FontHandleData* font, int autoCharSet) {
  if (font->fromFontData != 0) return 0;
  if (WindowState.destroyed != 0) return -1;
  WinAPI_EnsureLoaded();
  FontPlatformData* p = font->platform;
  const int level = FontType_Level(font->type);
  const int requested = level * font->base.size;
  int adjust = 0;
  bool corrected = false;
  int firstHeight = 0;
  bool charSetChecked = false;
  TEXTMETRICW tm{};
  HDC dc = nullptr;
  HGDIOBJ previousFont = nullptr;

  // Runs at most twice: the first pass measures the leading, the second makes the taller font, and
  // the corrected flag then ends the loop. The loop leaves with its DC open and the font selected,
  // because the queries below it still need both.
  for (;;) {
    // Drops the font of the first pass before its pointer is overwritten; on that first pass it
    // drops any font the handle still held.
    FontGdi_DeleteFontObject(font);
    if (font->faceName[0] != 0) {
      if (autoCharSet != 0 && !charSetChecked) {
        // The check enumerates fonts, and its answer stays in the font's charSet, so the second
        // pass need not repeat it.
        charSetChecked = true;
        if (!FaceListedForCharSet(font->faceName, font->base.charSet)) font->base.charSet = 0;
      }
      const int charSet = FontGdi_CharSetOf(font->base.charSet);
      // If the wanted character set yields no font, the default set and then Shift-JIS are tried
      // with the same face and height.
      p->font = MakeFont(requested + adjust, font, font->base.italic, charSet, font->faceName);
      if (p->font == nullptr)
        p->font = MakeFont(requested + adjust, font, font->base.italic, DEFAULT_CHARSET, font->faceName);
      if (p->font == nullptr)
        p->font = MakeFont(requested + adjust, font, font->base.italic, SHIFTJIS_CHARSET, font->faceName);
      if (p->font == nullptr) {
        AddLogTextUTF16(u"指定のフォントの作成に失敗しました\n");
        ReleaseAfterFailure(font);
        return -1;
      }
    } else {
      // No name was given. The retries drop the italic style first and then the face name as well.
      p->font =
          MakeFont(requested + adjust, font, font->base.italic, FontGdi_CharSetOf(font->base.charSet), kGothicFace);
      font->faceName[0] = 0;
      if (p->font == nullptr) p->font = MakeFont(requested + adjust, font, 0, DEFAULT_CHARSET, kGothicFace);
      if (p->font == nullptr) p->font = MakeFont(requested + adjust, font, 0, DEFAULT_CHARSET, nullptr);
      if (p->font == nullptr) {
        AddLogTextUTF16(u"フォントの作成に失敗しました\n");
        ReleaseAfterFailure(font);
        return -1;
      }
    }
    // After this a font made without a name normally carries one, so a second pass takes the named
    // branch above.
    ReadFaceNameBack(font);

    dc = T().CreateCompatibleDCFunc != nullptr ? T().CreateCompatibleDCFunc(nullptr) : nullptr;
    if (dc == nullptr) {
      AddLogTextUTF16(u"デバイスコンテキストの取得に失敗しました\n");
      ReleaseAfterFailure(font);
      return -1;
    }
    previousFont = T().SelectObjectFunc != nullptr ? T().SelectObjectFunc(dc, p->font) : nullptr;
    WinAPI_GetTextMetrics(dc, &tm);

    // Both kinds of leading count, although only the internal part lies within tmHeight.
    const int leading = tm.tmInternalLeading + tm.tmExternalLeading;
    const bool keepHeight = settings != nullptr && settings->keepHeight != 0;
    // A font that would be all leading has no height to make up for: the
    // correction would divide by zero or ask for a negative size.
    if (corrected || keepHeight || leading <= 0 || leading >= tm.tmHeight) break;
    // Kept so that heightAdjust can later tell how much the correction added.
    firstHeight = tm.tmHeight;
    corrected = true;
    // Solves for the height whose part without leading equals the requested one; the result is
    // negative. With 48 requested, a first height of 48 and a leading of 12, this is 48 / (0.25 -
    // 1) = -64.
    const float scaled =
        static_cast<float>(requested) / (static_cast<float>(leading) / static_cast<float>(firstHeight) - 1.0f);
    // Continuing that example, -(-64 + 48) = 16, so the next pass asks for 64; a quarter of it is
    // leading and 48 remain.
    adjust = -(static_cast<int>(scaled) + requested);
    // The font must be out of the DC before the next pass deletes it.
    CloseDc(dc, previousFont);
    dc = nullptr;
  }

  // The metrics fields are 16 bits wide: a giant font's sizes are held at
  // their top, where the glyph cache refuses them, rather than wrapped to a
  // small cell its glyphs would not fit.
  const auto held = [](std::int64_t v) { return static_cast<std::uint16_t>(std::clamp<std::int64_t>(v, 0, 0xFFFF)); };
  // In units of the asked size: growing from 48 to 64 at level 4 is recorded as 4.
  font->base.heightAdjust = held(corrected ? (tm.tmHeight - firstHeight) / level : 0);
  // The cell is wider than the widest character, and wider still for slanted ones. For a maximum
  // width of 40 at level 4 the plain cell is 40 / 4 + 4 = 14, and the italic one (40 * 135 / 4 +
  // 540) / 100 = 18. The 64-bit product keeps the multiplication from overflowing.
  font->base.cellSize = held(font->base.italic != 0 ? (std::int64_t{tm.tmMaxCharWidth} * 135 / level + 540) / 100
                                                    : tm.tmMaxCharWidth / level + 4);
  font->base.height = held(tm.tmHeight / level + 1);
  // Rounded to the nearest pixel at the higher levels: an ascent of 35 at level 4 is 8 with 3 left
  // over, which gives 9. The cap is that of the signed 16-bit field.
  font->base.baseLine = static_cast<std::int16_t>(
      std::min<std::int64_t>(tm.tmAscent / level + (tm.tmAscent % level >= level / 2 ? 1 : 0), INT16_MAX));

  GLYPHMETRICS gm{};
  // A space serves as the probe. If GDI gives no outline data even for it, as with raster fonts,
  // the flag sends the font through the DIB section in FontGdi_CreateCacheDib and
  // FontGdi_GetGlyph.
  if (WinAPI_GetGlyphOutline(dc, u' ', GGO_BITMAP, &gm, 0, nullptr, &kIdentity) == GDI_ERROR) p->outlineUnusable = 1;

  if (T().GetFontUnicodeRangesFunc != nullptr) {
    // The first call returns the size in bytes of the variable-length GLYPHSET, the second fills
    // it.
    const DWORD size = T().GetFontUnicodeRangesFunc(dc, nullptr);
    if (size > 0) {
      p->ranges = static_cast<GLYPHSET*>(DXALLOC(size));
      if (p->ranges == nullptr) {
        AddLogTextUTF16(u"フォントが持つ文字の情報を格納するメモリの確保に失敗しました");
        CloseDc(dc, previousFont);
        ReleaseAfterFailure(font);
        return -1;
      }
      T().GetFontUnicodeRangesFunc(dc, p->ranges);
    }
  }
  if (!ReadKerningPairs(font, dc, level)) {
    CloseDc(dc, previousFont);
    ReleaseAfterFailure(font);
    return -1;
  }
  CloseDc(dc, previousFont);
  return 0;
}

// Opens a batch: FontGdi_GetGlyph works only after this succeeded, and FontGdi_EndGlyphs must
// follow to give the DC back.
int FontGdi_BeginGlyphs(FontHandleData* font) {
  WinAPI_EnsureLoaded();
  FontPlatformData* p = font->platform;
  // Cleared first, so that a failure below leaves a null DC and later glyph calls fail instead of
  // using an old one.
  g_fetch = GlyphFetchState{};
  HDC dc = T().CreateCompatibleDCFunc != nullptr ? T().CreateCompatibleDCFunc(nullptr) : nullptr;
  HGDIOBJ previous = dc != nullptr && T().SelectObjectFunc != nullptr ? T().SelectObjectFunc(dc, p->font) : nullptr;
  if (dc == nullptr || previous == nullptr) {
    if (dc != nullptr && T().DeleteDCFunc != nullptr) T().DeleteDCFunc(dc);
    AddLogTextUTF16(u"テキストキャッシュサーフェスのデバイスコンテキストの取得に失敗しました");
    return -1;
  }
  g_fetch.dc = dc;
  g_fetch.previousFont = previous;
  WinAPI_GetTextMetrics(dc, &g_fetch.metrics);
  if (p->outlineUnusable != 0) {
    // FontGdi_CreateCacheDib must have made the section by now, since text output lands in it.
    if (T().SelectObjectFunc != nullptr) g_fetch.previousBitmap = T().SelectObjectFunc(dc, p->dib);
    if (T().SetTextColorFunc != nullptr) T().SetTextColorFunc(dc, 0x00FFFFFF);
    if (T().SetBkColorFunc != nullptr) T().SetBkColorFunc(dc, 0);
    // Opaque mode paints the black background along with the white text, so each character wipes
    // what the previous one left beneath it.
    if (T().SetBkModeFunc != nullptr) T().SetBkModeFunc(dc, OPAQUE);
  }
  return 0;
}

// Fetches one glyph image and hands it to RasterizeGlyph, which fills the cell. Returns -1 when
// there is no open batch, when the font lacks the character and has substitutes, or when GDI or an
// allocation fails.
int FontGdi_GetGlyph(FontHandleData* font, FontGlyph* cell, std::uint32_t code, std::uint32_t variationSelector,
                     int markDirty) {
  FontPlatformData* p = font->platform;
  HDC dc = g_fetch.dc;
  if (dc == nullptr) return -1;
  // Blank characters still go through measuring, because their advance width is needed; only their
  // image is left out.
  const bool blank = code == 0x20 || (DefaultFontState.skipChar != 0 && code == DefaultFontState.skipChar);

  // Checked only for fonts with substitutes; without them a character the font lacks still goes to
  // GDI.
  if (font->substituteCount > 0 && p->ranges != nullptr) {
    bool inside = false;
    for (DWORD i = 0; i < p->ranges->cRanges && !inside; ++i) {
      const WCRANGE& r = p->ranges->ranges[i];
      // The range is half open: a wcLow of 0x41 with 26 glyphs covers 0x41 to 0x5A.
      inside = code >= r.wcLow && code < static_cast<std::uint32_t>(r.wcLow) + r.cGlyphs;
    }
    if (!inside) return -1;
  }

  char16_t text[16] = {};
  // The byte count is halved into UTF-16 units. A code above 0xFFFF takes two units, so with a
  // selector that is also above 0xFFFF the text is four units long.
  int units = Char_PutCharCode(code, CharFormat_Utf16LE, text) / 2;
  if (variationSelector != 0) units += Char_PutCharCode(variationSelector, CharFormat_Utf16LE, text + units) / 2;

  if (p->outlineUnusable != 0) {
    SIZE size{};
    WinAPI_GetTextExtentPoint32(dc, text, units, &size);
    WinAPI_TextOut(dc, 0, 0, text, units);
    return RasterizeGlyph(font, cell, code, variationSelector, blank ? 1 : 0, GlyphKind_TextOutput, p->dibPixels,
                          size.cx, size.cy, p->dibPitch, 0, 0, size.cx, markDirty);
  }

  // The supersampled types also fetch one-bit images; their kind tells RasterizeGlyph at which
  // level the image was drawn.
  UINT format = GGO_BITMAP;
  int kind = GlyphKind_Bitmap;
  switch (font->type) {
    case DX_FONTTYPE_ANTIALIASING_4X4:
    case DX_FONTTYPE_ANTIALIASING_EDGE_4X4: kind = GlyphKind_Bitmap4X4; break;
    case DX_FONTTYPE_ANTIALIASING_8X8:
    case DX_FONTTYPE_ANTIALIASING_EDGE_8X8: kind = GlyphKind_Bitmap8X8; break;
    case DX_FONTTYPE_ANTIALIASING_16X16:
    case DX_FONTTYPE_ANTIALIASING_EDGE_16X16: kind = GlyphKind_Bitmap16X16; break;
    case DX_FONTTYPE_ANTIALIASING:
    case DX_FONTTYPE_ANTIALIASING_EDGE:
      // 64 levels for a 32-bit texture cache and for a CPU-side cache,
      // which takes them down to its 16 itself, keeping every covered
      // pixel lit: the faint edge pixels are then the same whether the
      // glyph is drawn from a texture or on the CPU. A 16-bit texture
      // cache keeps one bit of alpha and takes 16 levels.
      if (font->cacheIsTexture == 0 || font->cacheBitDepth == 32) {
        format = GGO_GRAY8_BITMAP;
        kind = GlyphKind_Gray64;
      } else {
        format = GGO_GRAY4_BITMAP;
        kind = GlyphKind_Gray16;
      }
      break;
    default: break;
  }

  // Holds a character code by default. The branch below replaces it with a glyph index, and the
  // format must then say so, or GDI would read the index as a character.
  UINT character = code;
  if (code > 0xFFFF || variationSelector != 0) {
    if (variationSelector != 0) {
      // A variant glyph is the first glyph Uniscribe shapes for the pair.
      if (T().ScriptItemizeFunc == nullptr || T().ScriptShapeFunc == nullptr) {
        AddLogTextUTF16(u"Win32API ScriptShape 又は Win32 ScriptItemize が使用できませんでした\n");
        return -1;
      }
      // One entry more than the 2 passed as the maximum, because ScriptItemize adds a closing
      // item.
      SCRIPT_ITEM items[3] = {};
      int itemCount = 0;
      WORD shaped[22] = {};
      WORD clusters[16] = {};
      SCRIPT_VISATTR attributes[22] = {};
      int glyphCount = 0;
      SCRIPT_CACHE cache = nullptr;
      const auto* wide = reinterpret_cast<const WCHAR*>(text);
      if (T().ScriptItemizeFunc(wide, units, 2, nullptr, nullptr, items, &itemCount) < 0 ||
          T().ScriptShapeFunc(dc, &cache, wide, units, 22, &items[0].a, shaped, clusters, attributes, &glyphCount) <
              0 ||
          glyphCount < 1) {
        AddLogTextUTF16(u"Win32API ScriptShape による異体字のグリフインデックスの取得に失敗しました\n");
        return -1;
      }
      character = shaped[0];
    }
    char16_t glyphs[2] = {};
    GCP_RESULTSW results{};
    results.lStructSize = sizeof results;
    results.lpGlyphs = reinterpret_cast<LPWSTR>(glyphs);
    results.nGlyphs = 2;
    if (variationSelector == 0) {
      // A code above 0xFFFF does not fit GetGlyphOutline's character argument, so the surrogate
      // pair is turned into the font's glyph index here.
      if (WinAPI_GetCharacterPlacement(dc, text, units, 0, &results, GCP_GLYPHSHAPE) == 0) {
        AddLogTextUTF16(u"Win32API GetCharacterPlacement が失敗しました\n");
        return -1;
      }
      character = glyphs[0];
    }
    format |= GGO_GLYPH_INDEX;
  }

  GLYPHMETRICS gm{};
  // Without a buffer this returns the image size and fills the metrics, which suffices for blank
  // glyphs. Zero bytes is a valid answer for a glyph with no ink.
  const DWORD size = WinAPI_GetGlyphOutline(dc, character, format, &gm, 0, nullptr, &kIdentity);
  if (size == GDI_ERROR) {
    AddLogTextUTF16(u"Win32API GetGlyphOutline が失敗しました\n");
    return -1;
  }
  if (blank || size == 0)
    return RasterizeGlyph(font, cell, code, variationSelector, 1, kind, nullptr, 0, 0, 0, 0, 0, gm.gmCellIncX, 0);

  // The mask removes the GGO_GLYPH_INDEX bit, which would otherwise make a one-bit format look
  // grey.
  const bool gray = (format & 0x7F) != GGO_BITMAP;
  // Grey images use one byte per pixel, plain ones one bit, and rows are padded to 4 bytes. A
  // width of 13 gives 16 bytes in grey and, in one-bit form, 2 bytes padded to 4.
  const DWORD pitch = ((gray ? gm.gmBlackBoxX : (gm.gmBlackBoxX + 7) / 8) + 3) & ~3u;
  // A box without width would make the next line divide by zero.
  if (pitch == 0) return -1;
  const DWORD rows = size / pitch;
  const int level = kind >= GlyphKind_Bitmap4X4 && kind <= GlyphKind_Bitmap16X16 ? 4 << (kind - 1) : 1;
  const DWORD frontRows = static_cast<DWORD>(level);
  // Leaves zeroed rows around the image, as many as the level in front and one behind. A grey
  // glyph of 10 rows with a pitch of 16 at level 1 needs (1 + 10 + 1) * 16 = 192 bytes.
  const std::uint64_t needed = static_cast<std::uint64_t>(frontRows + rows + 1) * pitch;
  // Caps the buffer at 256 MiB, which also keeps the casts to 32 bits below from cutting the size.
  if (needed > 0x10000000u) return -1;
  // The buffer stays with the font and only grows, so most glyphs need no allocation once a large
  // one has been fetched.
  if (p->glyphBufferSize < needed) {
    DXFREE(p->glyphBuffer);
    // Zeroed before the allocation, so that after a failure the size agrees with the null pointer
    // and the next glyph tries again.
    p->glyphBufferSize = 0;
    p->glyphBuffer = static_cast<std::uint8_t*>(DXALLOC(static_cast<std::uint32_t>(needed)));
    if (p->glyphBuffer == nullptr) {
      AddLogTextUTF16(u"アンチエイリアス文字取得用バッファの確保に失敗しました");
      return -1;
    }
    p->glyphBufferSize = static_cast<std::uint32_t>(needed);
  }
  // Clears what an earlier glyph left, in the surrounding rows as well as in the image.
  std::memset(p->glyphBuffer, 0, p->glyphBufferSize);
  std::uint8_t* image = p->glyphBuffer + static_cast<std::size_t>(frontRows) * pitch;
  if (WinAPI_GetGlyphOutline(dc, character, format, &gm, size, image, &kIdentity) == GDI_ERROR) {
    AddLogTextUTF16(u"Win32API GetGlyphOutline が失敗しました\n");
    return -1;
  }
  // GDI measures the origin upward from the baseline, the cell downward from its top: with an
  // ascent of 40 and an origin at 30 the image starts 10 rows down.
  return RasterizeGlyph(font, cell, code, variationSelector, 0, kind, image, static_cast<int>(gm.gmBlackBoxX),
                        static_cast<int>(rows), static_cast<int>(pitch), gm.gmptGlyphOrigin.x,
                        g_fetch.metrics.tmAscent - gm.gmptGlyphOrigin.y, gm.gmCellIncX, markDirty);
}

// Does nothing without an open batch, so it may follow a failed FontGdi_BeginGlyphs. The old
// objects go back before the DC is deleted, which frees the font and the section for deletion.
int FontGdi_EndGlyphs(FontHandleData* font) {
  if (g_fetch.dc == nullptr) return 0;
  if (T().SelectObjectFunc != nullptr) {
    T().SelectObjectFunc(g_fetch.dc, g_fetch.previousFont);
    if (font->platform->outlineUnusable != 0 && g_fetch.previousBitmap != nullptr)
      T().SelectObjectFunc(g_fetch.dc, g_fetch.previousBitmap);
  }
  if (T().DeleteDCFunc != nullptr) T().DeleteDCFunc(g_fetch.dc);
  g_fetch = GlyphFetchState{};
  return 0;
}

// Must run after FontGdi_CreateFont, whose outlineUnusable flag, GDI font and cell size it reads.
// Fonts with usable outlines need no section and leave at once.
int FontGdi_CreateCacheDib(const FontCreateSettingsRecord*, FontHandleData* font, int) {
  FontPlatformData* p = font->platform;
  p->dib = nullptr;
  p->dibPixels = nullptr;
  p->dibPitch = 0;
  if (p->outlineUnusable == 0) return 0;
  WinAPI_EnsureLoaded();

  // The DC is closed before the release so that the font is no longer selected when it is deleted.
  auto fail = [&](HDC dc, HGDIOBJ previous, const char16_t* message) {
    if (message != nullptr) AddLogTextUTF16(message);
    CloseDc(dc, previous);
    ReleaseAfterFailure(font);
    return -1;
  };
  HDC dc = T().CreateCompatibleDCFunc != nullptr ? T().CreateCompatibleDCFunc(nullptr) : nullptr;
  if (dc == nullptr) return fail(nullptr, nullptr, u"デバイスコンテキストの取得に失敗しました\n");
  HGDIOBJ previous = T().SelectObjectFunc != nullptr ? T().SelectObjectFunc(dc, p->font) : nullptr;

  // Text output draws no grey levels: antialiased types fall back to the
  // plain type with or without edge.
  if (FontType_IsAntialiased(font->type))
    font->type = FontType_HasEdge(font->type) ? DX_FONTTYPE_EDGE : DX_FONTTYPE_NORMAL;

  const int c = font->base.cellSize;
  auto* info = static_cast<BITMAPINFO*>(DXCALLOC(sizeof(BITMAPINFOHEADER) + 256 * sizeof(RGBQUAD)));
  if (info == nullptr) return fail(dc, previous, u"メモリの確保に失敗しました in CFont");
  info->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info->bmiHeader.biWidth = c;
  // A negative height makes the rows run from top to bottom, so the first byte of the section is
  // the top left pixel.
  info->bmiHeader.biHeight = -c;
  info->bmiHeader.biPlanes = 1;
  info->bmiHeader.biBitCount = 8;
  info->bmiHeader.biCompression = BI_RGB;
  info->bmiHeader.biSizeImage = static_cast<DWORD>(c * c);
  // The colour table holds palette indices (DIB_PAL_COLORS). Entry i names
  // palette entry i, so that entry 0 is the palette's black and the white
  // text lands on an entry of its own: a table of zeros would make every
  // entry black and the glyphs could not be told from the background.
  auto* indices = reinterpret_cast<WORD*>(reinterpret_cast<std::uint8_t*>(info) + sizeof(BITMAPINFOHEADER));
  for (WORD i = 0; i < 256; ++i) indices[i] = i;
  void* bits = nullptr;
  p->dib = T().CreateDIBSectionFunc != nullptr ? T().CreateDIBSectionFunc(dc, info, DIB_PAL_COLORS, &bits, nullptr, 0)
                                               : nullptr;
  DXFREE(info);
  if (p->dib == nullptr) return fail(dc, previous, u"フォントキャッシュ用の DIB の作成に失敗しました in CFont");
  // This memory is owned by the section and is valid only until DeleteDibSection runs.
  p->dibPixels = bits;
  BITMAP bitmap{};
  // The row length is asked for rather than taken as the width, because DIB rows are padded to 4
  // bytes: a cell of 18 has rows of 20.
  if (T().GetObjectWFunc != nullptr) T().GetObjectWFunc(p->dib, sizeof bitmap, &bitmap);
  p->dibPitch = bitmap.bmWidthBytes;
  CloseDc(dc, previous);
  return 0;
}

namespace {

bool StartsWithAt(const WCHAR* name) { return name[0] == u'@'; }

bool IsJapaneseScript(const WCHAR* script) {
  return SameName(reinterpret_cast<const char16_t*>(script), u"\u65E5\u672C\u8A9E") ||  // 日本語
         SameName(reinterpret_cast<const char16_t*>(script), u"\u65E5\u6587");          // 日文
}

// Copies a taken name into the next slot unless it is there already; 0
// stops the enumeration once the maximum is reached.
int TakeName(FontEnumRecord* record, const WCHAR* name) {
  // Zero filled, and at most 63 units are copied, so the name always ends in a zero and longer
  // names are cut.
  char16_t slot[kFontEnumNameUnits] = {};
  for (int i = 0; i < kFontEnumNameUnits - 1 && name[i] != 0; ++i) slot[i] = name[i];
  // GDI can report one face several times, for instance once per style or character set.
  for (int i = 0; i < record->count; ++i)
    if (SameName(record->names + i * kFontEnumNameUnits, slot)) return 1;
  std::memcpy(record->names + record->count * kFontEnumNameUnits, slot, sizeof slot);
  ++record->count;
  // With a maximum of 16, storing the sixteenth name returns 0, so no call writes past the
  // caller's slots. A maximum of 0 means the caller vouches for the room.
  return record->maxCount != 0 && record->count >= record->maxCount ? 0 : 1;
}

// Used when no character set is asked for. It can limit the list to TrueType faces with a Japanese
// script, but does not report existence: a record without names is left unchanged.
int CALLBACK EnumFontFamProc(const LOGFONTW* logFont, const TEXTMETRICW*, DWORD fontType, LPARAM data) {
  auto* record = reinterpret_cast<FontEnumRecord*>(data);
  const auto* full = reinterpret_cast<const ENUMLOGFONTEXW*>(logFont);
  if (record->japaneseOnly != 0 && (fontType != TRUETYPE_FONTTYPE || !IsJapaneseScript(full->elfScript))) return 1;
  // Names with a leading at sign are the variants for vertical writing; they are left out of the
  // list.
  if (StartsWithAt(full->elfFullName)) return 1;
  if (record->names == nullptr) return 1;
  return TakeName(record, logFont->lfFaceName);
}

int CALLBACK EnumFontFamProcEx(const LOGFONTW* logFont, const TEXTMETRICW*, DWORD, LPARAM data) {
  auto* record = reinterpret_cast<FontEnumRecord*>(data);
  const auto* full = reinterpret_cast<const ENUMLOGFONTEXW*>(logFont);
  if (StartsWithAt(full->elfFullName)) return 1;
  if (record->names == nullptr) {
    // A record without name slots only asks whether any face matches.
    record->found = 1;
    return 1;
  }
  return TakeName(record, logFont->lfFaceName);
}

}  // namespace

// Appends to the record, so the caller clears count and found beforehand. The switch picks both
// the character set filter and the callback; a negative id with the switch on matches every
// character set. The result is 0 whatever was found.
int FontGdi_EnumFontNames(FontEnumRecord* record, int charSetSwitch, int charSetId) {
  WinAPI_EnsureLoaded();
  HDC dc = T().GetDCFunc != nullptr ? T().GetDCFunc(nullptr) : nullptr;
  LOGFONTW logFont{};
  logFont.lfCharSet =
      static_cast<BYTE>(charSetSwitch != 0 && charSetId >= 0 ? FontGdi_CharSetOf(charSetId) : DEFAULT_CHARSET);
  // Copies at most 31 units, which leaves the zero at the end of the 32-unit field. An empty name
  // lists all faces.
  if (record->faceName != nullptr)
    for (int i = 0; i < 31 && record->faceName[i] != 0; ++i) logFont.lfFaceName[i] = record->faceName[i];
  WinAPI_EnumFontFamiliesEx(dc, &logFont, charSetSwitch != 0 ? EnumFontFamProcEx : EnumFontFamProc,
                            reinterpret_cast<LPARAM>(record), 0);
  if (dc != nullptr && T().ReleaseDCFunc != nullptr) T().ReleaseDCFunc(nullptr, dc);
  return 0;
}

// Returns the font's platform part to its empty state. Pointers are cleared as they are released,
// so a second call finds nothing left; neither the font nor the section may still be selected into
// a DC.
int FontGdi_ReleaseFont(FontHandleData* font) {
  FontPlatformData* p = font->platform;
  if (p == nullptr) return 0;
  DXFREE(p->glyphBuffer);
  p->glyphBuffer = nullptr;
  p->glyphBufferSize = 0;
  FontGdi_DeleteFontObject(font);
  DeleteDibSection(p);
  DXFREE(p->ranges);
  p->ranges = nullptr;
  return 0;
}

// Deletes the GDI font alone and leaves the ranges, the section and the glyph buffer in place, as
// FontGdi_CreateFont needs between its passes.
int FontGdi_DeleteFontObject(FontHandleData* font) {
  FontPlatformData* p = font->platform;
  if (p != nullptr && p->font != nullptr) {
    if (T().DeleteObjectFunc != nullptr) T().DeleteObjectFunc(p->font);
    p->font = nullptr;
  }
  return 0;
}

// Only forgets the handles; an open DC is not deleted, so a batch should be ended first.
void FontGdi_ResetForTests() { g_fetch = GlyphFetchState{}; }

}  // namespace GameLib
