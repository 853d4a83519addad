// GDI-shaped declarations of the stand-in: device contexts, fonts and glyph
// outlines, text output, brushes, regions and device-independent bitmaps.
// Text output, brushes, rectangles and blits between device contexts refuse
// with the documented failure result.
#pragma once

#include "standin/types.h"
#include "standin/user32.h"  // DEVMODEA/W for CreateDCA/W

namespace standin {

// ---- Fonts ----------------------------------------------------------------------
inline constexpr int LF_FACESIZE = 32;
// Both sizes count characters including the terminator, so a face name has at most 31 characters
// and a full name at most 63.
inline constexpr int LF_FULLFACESIZE = 64;

struct LOGFONTA {
  // The sign selects what is measured: positive is the cell height, negative the character height
  // without internal leading, and 0 a default size. For 12 points at 96 dots per inch, -(12 * 96 /
  // 72) gives -16.
  LONG lfHeight;
  LONG lfWidth;
  // Angles are in tenths of a degree, so 900 is a quarter turn.
  LONG lfEscapement;
  LONG lfOrientation;
  LONG lfWeight;
  BYTE lfItalic;
  BYTE lfUnderline;
  BYTE lfStrikeOut;
  BYTE lfCharSet;
  BYTE lfOutPrecision;
  BYTE lfClipPrecision;
  BYTE lfQuality;
  BYTE lfPitchAndFamily;
  CHAR lfFaceName[LF_FACESIZE];
};
struct LOGFONTW {
  LONG lfHeight;
  LONG lfWidth;
  LONG lfEscapement;
  LONG lfOrientation;
  LONG lfWeight;
  BYTE lfItalic;
  BYTE lfUnderline;
  BYTE lfStrikeOut;
  BYTE lfCharSet;
  BYTE lfOutPrecision;
  BYTE lfClipPrecision;
  BYTE lfQuality;
  BYTE lfPitchAndFamily;
  WCHAR lfFaceName[LF_FACESIZE];
};
// Five LONGs and eight BYTEs make 28 bytes; the face name adds 32 as CHAR or 64 as WCHAR. The
// second sum holds only where WCHAR has 16 bits, so this also catches a build with a wider one.
static_assert(sizeof(LOGFONTA) == 60 && sizeof(LOGFONTW) == 92);
using LPLOGFONTA = LOGFONTA*;
using LPLOGFONTW = LOGFONTW*;

struct TEXTMETRICA {
  // The height is the sum of ascent and descent; external leading is extra space between lines and
  // is not part of it.
  LONG tmHeight;
  LONG tmAscent;
  LONG tmDescent;
  LONG tmInternalLeading;
  LONG tmExternalLeading;
  LONG tmAveCharWidth;
  LONG tmMaxCharWidth;
  LONG tmWeight;
  LONG tmOverhang;
  LONG tmDigitizedAspectX;
  LONG tmDigitizedAspectY;
  BYTE tmFirstChar;
  BYTE tmLastChar;
  BYTE tmDefaultChar;
  BYTE tmBreakChar;
  BYTE tmItalic;
  BYTE tmUnderlined;
  BYTE tmStruckOut;
  // The lowest bit reads opposite to what one expects: in GDI it is set for a variable-pitch font
  // and clear for a fixed-pitch one.
  BYTE tmPitchAndFamily;
  BYTE tmCharSet;
};
struct TEXTMETRICW {
  LONG tmHeight;
  LONG tmAscent;
  LONG tmDescent;
  LONG tmInternalLeading;
  LONG tmExternalLeading;
  LONG tmAveCharWidth;
  LONG tmMaxCharWidth;
  LONG tmWeight;
  LONG tmOverhang;
  LONG tmDigitizedAspectX;
  LONG tmDigitizedAspectY;
  WCHAR tmFirstChar;
  WCHAR tmLastChar;
  WCHAR tmDefaultChar;
  WCHAR tmBreakChar;
  BYTE tmItalic;
  BYTE tmUnderlined;
  BYTE tmStruckOut;
  BYTE tmPitchAndFamily;
  BYTE tmCharSet;
};
// Eleven LONGs take 44 bytes. The narrow form adds nine BYTEs for 53, padded to 56; the wide form
// adds four WCHARs and five BYTEs for 57, padded to 60.
static_assert(sizeof(TEXTMETRICA) == 56 && sizeof(TEXTMETRICW) == 60);
static_assert(offsetof(TEXTMETRICW, tmItalic) == 52 && offsetof(TEXTMETRICW, tmCharSet) == 56);
using LPTEXTMETRICA = TEXTMETRICA*;
using LPTEXTMETRICW = TEXTMETRICW*;

// The text metrics that font enumeration passes for outline fonts.
struct NEWTEXTMETRICA {
  // The fields down to tmCharSet repeat TEXTMETRICA in order and type. Keep them in step, because
  // enumeration callbacks receive this record through a TEXTMETRICA pointer.
  LONG tmHeight;
  LONG tmAscent;
  LONG tmDescent;
  LONG tmInternalLeading;
  LONG tmExternalLeading;
  LONG tmAveCharWidth;
  LONG tmMaxCharWidth;
  LONG tmWeight;
  LONG tmOverhang;
  LONG tmDigitizedAspectX;
  LONG tmDigitizedAspectY;
  BYTE tmFirstChar;
  BYTE tmLastChar;
  BYTE tmDefaultChar;
  BYTE tmBreakChar;
  BYTE tmItalic;
  BYTE tmUnderlined;
  BYTE tmStruckOut;
  BYTE tmPitchAndFamily;
  BYTE tmCharSet;
  DWORD ntmFlags;
  // The size of the em square in the font's design units, as are the cell height and average width
  // after it; these do not scale with the selected size.
  UINT ntmSizeEM;
  UINT ntmCellHeight;
  UINT ntmAvgWidth;
};
struct NEWTEXTMETRICW {
  LONG tmHeight;
  LONG tmAscent;
  LONG tmDescent;
  LONG tmInternalLeading;
  LONG tmExternalLeading;
  LONG tmAveCharWidth;
  LONG tmMaxCharWidth;
  LONG tmWeight;
  LONG tmOverhang;
  LONG tmDigitizedAspectX;
  LONG tmDigitizedAspectY;
  WCHAR tmFirstChar;
  WCHAR tmLastChar;
  WCHAR tmDefaultChar;
  WCHAR tmBreakChar;
  BYTE tmItalic;
  BYTE tmUnderlined;
  BYTE tmStruckOut;
  BYTE tmPitchAndFamily;
  BYTE tmCharSet;
  DWORD ntmFlags;
  UINT ntmSizeEM;
  UINT ntmCellHeight;
  UINT ntmAvgWidth;
};
// Two bit sets: 128 bits for Unicode ranges and 64 bits for code pages, 24 bytes in all.
struct FONTSIGNATURE {
  DWORD fsUsb[4];
  DWORD fsCsb[2];
};
struct NEWTEXTMETRICEXA {
  // Must stay the first member, so that a pointer to the metrics is also a pointer to the whole
  // record.
  NEWTEXTMETRICA ntmTm;
  FONTSIGNATURE ntmFontSig;
};
struct NEWTEXTMETRICEXW {
  NEWTEXTMETRICW ntmTm;
  FONTSIGNATURE ntmFontSig;
};
// The shared metrics end after padding at 56 or 60 bytes, and the four 32-bit ntm fields add 16.
static_assert(sizeof(NEWTEXTMETRICA) == 72 && sizeof(NEWTEXTMETRICW) == 76);
static_assert(sizeof(NEWTEXTMETRICEXA) == 96 && sizeof(NEWTEXTMETRICEXW) == 100);

struct ENUMLOGFONTEXA {
  // Must stay first: a callback gets a LOGFONTA pointer and casts it to reach the names behind it.
  LOGFONTA elfLogFont;
  BYTE elfFullName[LF_FULLFACESIZE];
  BYTE elfStyle[LF_FACESIZE];
  BYTE elfScript[LF_FACESIZE];
};
struct ENUMLOGFONTEXW {
  LOGFONTW elfLogFont;
  WCHAR elfFullName[LF_FULLFACESIZE];
  WCHAR elfStyle[LF_FACESIZE];
  WCHAR elfScript[LF_FACESIZE];
};
// Narrow: 60 + 64 + 32 + 32 = 188. Wide: 92 + 2 * (64 + 32 + 32) = 348.
static_assert(sizeof(ENUMLOGFONTEXA) == 188 && sizeof(ENUMLOGFONTEXW) == 348);

// Called once per enumerated face; the records are really ENUMLOGFONTEX and
// NEWTEXTMETRICEX for outline fonts. Returning 0 stops the enumeration.
using FONTENUMPROCA = int(CALLBACK*)(const LOGFONTA* logFont, const TEXTMETRICA* metrics, DWORD fontType, LPARAM data);
using FONTENUMPROCW = int(CALLBACK*)(const LOGFONTW* logFont, const TEXTMETRICW* metrics, DWORD fontType, LPARAM data);
// One bit of the callback's `fontType`, so test it with AND and not by equality.
inline constexpr DWORD TRUETYPE_FONTTYPE = 0x0004;

inline constexpr LONG FW_NORMAL = 400;
inline constexpr LONG FW_SEMIBOLD = 600;
inline constexpr LONG FW_BOLD = 700;

inline constexpr BYTE ANSI_CHARSET = 0;
// In a LOGFONT given to font enumeration this asks for all character sets, whereas ANSI_CHARSET,
// being 0, is a real choice that a zeroed structure makes.
inline constexpr BYTE DEFAULT_CHARSET = 1;
inline constexpr BYTE SHIFTJIS_CHARSET = 128;
inline constexpr BYTE HANGEUL_CHARSET = 129;
inline constexpr BYTE GB2312_CHARSET = 134;
inline constexpr BYTE CHINESEBIG5_CHARSET = 136;

inline constexpr BYTE OUT_DEFAULT_PRECIS = 0;
inline constexpr BYTE OUT_STROKE_PRECIS = 3;
inline constexpr BYTE CLIP_DEFAULT_PRECIS = 0;
inline constexpr BYTE DRAFT_QUALITY = 1;
inline constexpr BYTE NONANTIALIASED_QUALITY = 3;
inline constexpr BYTE FIXED_PITCH = 1;
inline constexpr BYTE VARIABLE_PITCH = 2;

// Unicode coverage of a font.
struct WCRANGE {
  // A range runs from wcLow to wcLow + cGlyphs - 1: 0x20 with 95 glyphs ends at 0x7E.
  WCHAR wcLow;
  USHORT cGlyphs;
};
// A variable-length record whose declared size already includes one range. With n ranges it takes
// 16 + 4 * n bytes, so 10 ranges need 56; allocate by that sum and not by sizeof.
struct GLYPHSET {
  DWORD cbThis;
  DWORD flAccel;
  DWORD cGlyphsSupported;
  DWORD cRanges;
  WCRANGE ranges[1];  // cRanges entries
};
static_assert(sizeof(WCRANGE) == 4 && sizeof(GLYPHSET) == 20);
using LPGLYPHSET = GLYPHSET*;

struct KERNINGPAIR {
  WORD wFirst;
  WORD wSecond;
  // Added to the normal advance between the two characters; a negative amount moves them closer
  // together.
  int iKernAmount;
};
static_assert(sizeof(KERNINGPAIR) == 8);
using LPKERNINGPAIR = KERNINGPAIR*;

// ---- Glyph outlines -----------------------------------------------------------------
// 16.16 fixed-point number: fract is the fraction, value the integer part.
struct FIXED {
  // The fraction counts upwards even for negative numbers: 1.5 is value 1 with fract 0x8000, and
  // -0.5 is value -1 with fract 0x8000.
  WORD fract;
  SHORT value;
};
// The 2x2 transform applied to an outline. The identity has value 1 in eM11 and eM22 and zeros
// elsewhere; an all-zero matrix would collapse the glyph.
struct MAT2 {
  FIXED eM11;
  FIXED eM12;
  FIXED eM21;
  FIXED eM22;
};
struct GLYPHMETRICS {
  UINT gmBlackBoxX;
  UINT gmBlackBoxY;
  // The upper left corner of the black box relative to the glyph's origin on the baseline, with y
  // growing upwards. A row position in a top-down image is therefore the baseline minus this y.
  POINT gmptGlyphOrigin;
  SHORT gmCellIncX;
  SHORT gmCellIncY;
};
static_assert(sizeof(FIXED) == 4 && sizeof(MAT2) == 16 && sizeof(GLYPHMETRICS) == 20);
using LPGLYPHMETRICS = GLYPHMETRICS*;
inline constexpr UINT GGO_METRICS = 0;
inline constexpr UINT GGO_BITMAP = 1;
inline constexpr UINT GGO_NATIVE = 2;
// The gray formats give one byte per pixel with rows padded to 4 bytes, so a box 10 wide has
// 12-byte rows. The values run from 0 to 4, 16 and 64 for the three formats, not to 255, and must
// be scaled before use as alpha.
inline constexpr UINT GGO_GRAY2_BITMAP = 4;
inline constexpr UINT GGO_GRAY4_BITMAP = 5;
inline constexpr UINT GGO_GRAY8_BITMAP = 6;
// This and GGO_UNHINTED are flags to OR onto one of the formats above, which are plain numbers and
// do not combine with each other.
inline constexpr UINT GGO_GLYPH_INDEX = 0x0080;
inline constexpr UINT GGO_UNHINTED = 0x0100;
// Check for this before using a result as a byte count: as an unsigned value it would pass for a
// buffer of almost 4 GB. A result of 0 is different, as a blank glyph such as a space has no
// bitmap data.
inline constexpr DWORD GDI_ERROR = 0xFFFFFFFFu;

// ---- Character placement -------------------------------------------------------------
struct GCP_RESULTSA {
  DWORD lStructSize;
  LPSTR lpOutString;
  UINT* lpOrder;
  int* lpDx;
  int* lpCaretPos;
  LPSTR lpClass;
  LPWSTR lpGlyphs;
  // Goes both ways: the caller sets the capacity of the arrays, and the call replaces it with the
  // number of entries used.
  UINT nGlyphs;
  int nMaxFit;
};
// Differs from the narrow form in lpOutString alone; lpGlyphs is wide and lpClass narrow in both.
struct GCP_RESULTSW {
  DWORD lStructSize;
  LPWSTR lpOutString;
  UINT* lpOrder;
  int* lpDx;
  int* lpCaretPos;
  LPSTR lpClass;
  LPWSTR lpGlyphs;
  UINT nGlyphs;
  int nMaxFit;
};
using LPGCP_RESULTSA = GCP_RESULTSA*;
using LPGCP_RESULTSW = GCP_RESULTSW*;
inline constexpr DWORD GCP_GLYPHSHAPE = 0x0010;

// ---- Bitmaps ---------------------------------------------------------------------------
struct BITMAPINFOHEADER {
  DWORD biSize;
  // In pixels, while rows are padded to 4 bytes: the stride is (width * bits + 31) / 32 * 4. Three
  // pixels of 24 bits give 103 / 32 = 3 words, so 12 bytes and not 9.
  LONG biWidth;
  LONG biHeight;  // negative: rows run top-down
  WORD biPlanes;
  WORD biBitCount;
  DWORD biCompression;
  DWORD biSizeImage;
  LONG biXPelsPerMeter;
  LONG biYPelsPerMeter;
  // For bitmaps of up to 8 bits, 0 means a full palette of 2 to the power of biBitCount entries.
  DWORD biClrUsed;
  DWORD biClrImportant;
};
struct RGBQUAD {
  // Blue comes first in memory, while a COLORREF keeps red in its lowest byte, so converting
  // between them swaps the two.
  BYTE rgbBlue;
  BYTE rgbGreen;
  BYTE rgbRed;
  BYTE rgbReserved;
};
struct BITMAPINFO {
  BITMAPINFOHEADER bmiHeader;
  RGBQUAD bmiColors[1];  // palette or bit-field masks follow the header
};
// BITMAPINFO counts one colour entry. A full 8-bit palette needs 40 + 256 * 4 = 1064 bytes, so
// such a header has to be allocated larger than the type.
static_assert(sizeof(BITMAPINFOHEADER) == 40 && sizeof(RGBQUAD) == 4 && sizeof(BITMAPINFO) == 44);
// What GetObject reports for a bitmap.
struct BITMAP {
  LONG bmType;
  LONG bmWidth;
  LONG bmHeight;
  LONG bmWidthBytes;
  WORD bmPlanes;
  WORD bmBitsPixel;
  LPVOID bmBits;
};
// What GetObject reports for a DIB section.
struct DIBSECTION {
  BITMAP dsBm;
  BITMAPINFOHEADER dsBmih;
  DWORD dsBitfields[3];
  HANDLE dshSection;
  DWORD dsOffset;
};
inline constexpr DWORD BI_RGB = 0;
inline constexpr DWORD BI_RLE8 = 1;
inline constexpr DWORD BI_RLE4 = 2;
// The pixel layout is given by three DWORD masks for red, green and blue in place of a palette,
// directly after the header.
inline constexpr DWORD BI_BITFIELDS = 3;
inline constexpr UINT DIB_RGB_COLORS = 0;
// The colour table then holds 16-bit indices into the device context's palette instead of
// RGBQUADs.
inline constexpr UINT DIB_PAL_COLORS = 1;

// Raster operations.
inline constexpr DWORD SRCCOPY = 0x00CC0020;

// ---- Device contexts, objects and regions ----------------------------------------------
inline constexpr int TRANSPARENT = 1;
inline constexpr int OPAQUE = 2;
// Not a possible colour, since an RGB COLORREF has 0 in its top byte; white is 0x00FFFFFF.
inline constexpr COLORREF CLR_INVALID = 0xFFFFFFFFu;

// Stock objects.
inline constexpr int WHITE_BRUSH = 0;
inline constexpr int LTGRAY_BRUSH = 1;
inline constexpr int GRAY_BRUSH = 2;
inline constexpr int DKGRAY_BRUSH = 3;
inline constexpr int BLACK_BRUSH = 4;
inline constexpr int NULL_BRUSH = 5;
inline constexpr int WHITE_PEN = 6;
inline constexpr int BLACK_PEN = 7;
inline constexpr int NULL_PEN = 8;
// The numbering skips 9, so the stock objects do not form an unbroken range.
inline constexpr int OEM_FIXED_FONT = 10;
inline constexpr int ANSI_FIXED_FONT = 11;
inline constexpr int ANSI_VAR_FONT = 12;
inline constexpr int SYSTEM_FONT = 13;
inline constexpr int DEVICE_DEFAULT_FONT = 14;
inline constexpr int DEFAULT_PALETTE = 15;
inline constexpr int SYSTEM_FIXED_FONT = 16;
inline constexpr int DEFAULT_GUI_FONT = 17;
inline constexpr int DC_BRUSH = 18;
inline constexpr int DC_PEN = 19;

// GetDeviceCaps indices.
inline constexpr int HORZRES = 8;
inline constexpr int VERTRES = 10;
inline constexpr int BITSPIXEL = 12;
inline constexpr int PLANES = 14;
inline constexpr int LOGPIXELSX = 88;
inline constexpr int LOGPIXELSY = 90;
inline constexpr int VREFRESH = 116;
// The desktop pair has the vertical index first, the reverse of HORZRES and VERTRES.
inline constexpr int DESKTOPVERTRES = 117;
inline constexpr int DESKTOPHORZRES = 118;

// CombineRgn modes and region kinds.
inline constexpr int ERROR = 0;
// An empty region is a successful result with its own kind; 0 alone is the failure. These kinds
// share numbers with the RGN_ modes below, so the two sets must not be mixed up.
inline constexpr int NULLREGION = 1;
inline constexpr int SIMPLEREGION = 2;
inline constexpr int COMPLEXREGION = 3;
inline constexpr int RGN_AND = 1;
inline constexpr int RGN_OR = 2;
inline constexpr int RGN_XOR = 3;
// The one mode that depends on the order of its sources: it keeps what is in the first and not in
// the second. RGN_COPY ignores the second.
inline constexpr int RGN_DIFF = 4;
inline constexpr int RGN_COPY = 5;
// SelectObject's failure result for a region: the 32-bit value 0xFFFFFFFF
// sign-extended to pointer size, as handles from 32-bit values are.
inline const HGDIOBJ HGDI_ERROR = reinterpret_cast<HGDIOBJ>(static_cast<INT_PTR>(-1));

// ---- Procedures --------------------------------------------------------------------
// Adds the font file for this process (FR_PRIVATE) and returns how many
// faces it holds, 0 on failure.
inline constexpr DWORD FR_PRIVATE = 0x10;
int WINAPI AddFontResourceExW(LPCWSTR name, DWORD flags, PVOID reserved);
// Takes the name and flags that the font was added with; a font added as FR_PRIVATE is not matched
// without that flag.
BOOL WINAPI RemoveFontResourceExW(LPCWSTR name, DWORD flags, PVOID reserved);
HANDLE WINAPI AddFontMemResourceEx(PVOID fontData, DWORD size, PVOID reserved, DWORD* fontCount);
BOOL WINAPI RemoveFontMemResourceEx(HANDLE fontHandle);
// Called with a null glyph set, GDI returns the size in bytes to allocate for the second call.
DWORD WINAPI GetFontUnicodeRanges(HDC dc, LPGLYPHSET glyphSet);
int WINAPI GetDeviceCaps(HDC dc, int index);
int WINAPI EnumFontFamiliesExA(HDC dc, LPLOGFONTA logFont, FONTENUMPROCA callback, LPARAM data, DWORD flags);
int WINAPI EnumFontFamiliesExW(HDC dc, LPLOGFONTW logFont, FONTENUMPROCW callback, LPARAM data, DWORD flags);
HFONT WINAPI CreateFontA(int height, int width, int escapement, int orientation, int weight, DWORD italic,
                         DWORD underline, DWORD strikeOut, DWORD charSet, DWORD outPrecision, DWORD clipPrecision,
                         DWORD quality, DWORD pitchAndFamily, LPCSTR faceName);
HFONT WINAPI CreateFontW(int height, int width, int escapement, int orientation, int weight, DWORD italic,
                         DWORD underline, DWORD strikeOut, DWORD charSet, DWORD outPrecision, DWORD clipPrecision,
                         DWORD quality, DWORD pitchAndFamily, LPCWSTR faceName);
BOOL WINAPI GetTextMetricsA(HDC dc, LPTEXTMETRICA metrics);
BOOL WINAPI GetTextMetricsW(HDC dc, LPTEXTMETRICW metrics);
BOOL WINAPI GetTextExtentPoint32A(HDC dc, LPCSTR text, int length, SIZE* size);
BOOL WINAPI GetTextExtentPoint32W(HDC dc, LPCWSTR text, int length, SIZE* size);
DWORD WINAPI GetCharacterPlacementA(HDC dc, LPCSTR text, int count, int maxExtent, LPGCP_RESULTSA results, DWORD flags);
DWORD WINAPI GetCharacterPlacementW(HDC dc, LPCWSTR text, int count, int maxExtent, LPGCP_RESULTSW results,
                                    DWORD flags);
// Usually called twice: a null buffer of size 0 yields the number of bytes needed, and a second
// call with the same arguments fills them.
DWORD WINAPI GetGlyphOutlineA(HDC dc, UINT character, UINT format, LPGLYPHMETRICS metrics, DWORD bufferSize,
                              LPVOID buffer, const MAT2* matrix);
DWORD WINAPI GetGlyphOutlineW(HDC dc, UINT character, UINT format, LPGLYPHMETRICS metrics, DWORD bufferSize,
                              LPVOID buffer, const MAT2* matrix);
BOOL WINAPI TextOutA(HDC dc, int x, int y, LPCSTR text, int length);
BOOL WINAPI TextOutW(HDC dc, int x, int y, LPCWSTR text, int length);
COLORREF WINAPI SetTextColor(HDC dc, COLORREF color);
COLORREF WINAPI SetBkColor(HDC dc, COLORREF color);
int WINAPI SetBkMode(HDC dc, int mode);
HDC WINAPI CreateCompatibleDC(HDC dc);
HDC WINAPI CreateDCA(LPCSTR driver, LPCSTR device, LPCSTR port, const DEVMODEA* devMode);
HDC WINAPI CreateDCW(LPCWSTR driver, LPCWSTR device, LPCWSTR port, const DEVMODEW* devMode);
int WINAPI GetObjectA(HANDLE object, int size, LPVOID buffer);
int WINAPI GetObjectW(HANDLE object, int size, LPVOID buffer);
HGDIOBJ WINAPI GetStockObject(int index);
// Returns the object that was selected before. Keep it and select it back before deleting the new
// one, as an object must not be deleted while a device context holds it. For a region the result
// is a region kind instead.
HGDIOBJ WINAPI SelectObject(HDC dc, HGDIOBJ object);
BOOL WINAPI DeleteObject(HGDIOBJ object);
BOOL WINAPI DeleteDC(HDC dc);
HBRUSH WINAPI CreateSolidBrush(COLORREF color);
BOOL WINAPI Rectangle(HDC dc, int left, int top, int right, int bottom);
BOOL WINAPI BitBlt(HDC destination, int x, int y, int width, int height, HDC source, int sourceX, int sourceY,
                   DWORD rasterOperation);
// `bits` receives the address of the pixels. With a null section they belong to the bitmap and go
// away with DeleteObject, so the pointer must not outlive it.
HBITMAP WINAPI CreateDIBSection(HDC dc, const BITMAPINFO* info, UINT usage, void** bits, HANDLE section, DWORD offset);
int WINAPI StretchDIBits(HDC dc, int destinationX, int destinationY, int destinationWidth, int destinationHeight,
                         int sourceX, int sourceY, int sourceWidth, int sourceHeight, const void* bits,
                         const BITMAPINFO* info, UINT usage, DWORD rasterOperation);
int WINAPI SetDIBitsToDevice(HDC dc, int destinationX, int destinationY, DWORD width, DWORD height, int sourceX,
                             int sourceY, UINT startScan, UINT lineCount, const void* bits, const BITMAPINFO* info,
                             UINT usage);
// The right and bottom edges lie outside: a region from 0 to 10 contains x = 9 but not x = 10.
HRGN WINAPI CreateRectRgn(int left, int top, int right, int bottom);
// The destination must be an existing region, whose old contents are replaced; it may be one of
// the sources.
int WINAPI CombineRgn(HRGN destination, HRGN source1, HRGN source2, int mode);
// With null `pairs` the result is the number of pairs, which sizes the array for the second call.
DWORD WINAPI GetKerningPairsW(HDC dc, DWORD pairCount, LPKERNINGPAIR pairs);
// The smallest rectangle around a region; the result is the region's kind.
int WINAPI GetRgnBox(HRGN region, LPRECT box);
BOOL WINAPI PtInRegion(HRGN region, int x, int y);
// Rows of a bitmap read into or written from a device-independent layout.
int WINAPI GetDIBits(HDC dc, HBITMAP bitmap, UINT startScan, UINT lineCount, LPVOID bits, BITMAPINFO* info,
                     UINT usage);
int WINAPI SetDIBits(HDC dc, HBITMAP bitmap, UINT startScan, UINT lineCount, const void* bits, const BITMAPINFO* info,
                     UINT usage);

}  // namespace standin
