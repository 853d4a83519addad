// Read-only questions about font handles, the list of installed faces and
// the line each font handle gets in the handle listing. The face list is
// collected into a buffer that grows with what the back end reports, so a
// call costs memory in proportion to the faces found, not a fixed block.
#include <cstring>

#include "DxBaseFunc.h"
#include "DxChar.h"
#include "DxFont.h"
#include "DxLog.h"
#include "DxMemory.h"
#include "Windows/DxFontWin.h"

namespace GameLib {

namespace {

// The whole value must match, since flags are not tested one by one: a combination without a case
// of its own is logged as Null.
const char16_t* FontTypeName(int type) {
  switch (type) {
    case DX_FONTTYPE_NORMAL: return u"DX_FONTTYPE_NORMAL";
    case DX_FONTTYPE_EDGE: return u"DX_FONTTYPE_EDGE";
    case DX_FONTTYPE_ANTIALIASING: return u"DX_FONTTYPE_ANTIALIASING";
    case DX_FONTTYPE_ANTIALIASING_EDGE: return u"DX_FONTTYPE_ANTIALIASING_EDGE";
    case DX_FONTTYPE_ANTIALIASING_4X4: return u"DX_FONTTYPE_ANTIALIASING_4X4";
    case DX_FONTTYPE_ANTIALIASING_EDGE_4X4: return u"DX_FONTTYPE_ANTIALIASING_EDGE_4X4";
    case DX_FONTTYPE_ANTIALIASING_8X8: return u"DX_FONTTYPE_ANTIALIASING_8X8";
    case DX_FONTTYPE_ANTIALIASING_EDGE_8X8: return u"DX_FONTTYPE_ANTIALIASING_EDGE_8X8";
    case DX_FONTTYPE_ANTIALIASING_16X16: return u"DX_FONTTYPE_ANTIALIASING_16X16";
    case DX_FONTTYPE_ANTIALIASING_EDGE_16X16: return u"DX_FONTTYPE_ANTIALIASING_EDGE_16X16";
    default: return u"Null";
  }
}

// Runs the back end's enumeration into `names` when given; otherwise into
// a buffer of its own that doubles while the back end fills it to the brim,
// so that an unlimited list never needs a block fixed in advance.
int RunEnumeration(FontEnumRecord record, int charSetSwitch, int charSetId, char16_t** collected) {
  // The caller's array cannot be grown here, so one pass has to do. A maxCount of 0 is passed on
  // as it is, and `collected` is left untouched.
  if (record.names != nullptr) {
    if (FontGdi_EnumFontNames(&record, charSetSwitch, charSetId) < 0) return -1;
    return record.count;
  }
  // A caller's limit fixes the capacity. Without one, 256 names is only the first try.
  int capacity = record.maxCount > 0 ? record.maxCount : 256;
  for (;;) {
    // Each name has a fixed slot of kFontEnumNameUnits UTF-16 units at two bytes each, so with 64
    // units the first try takes 256 * 64 * 2 = 32768 bytes.
    auto* buffer = static_cast<char16_t*>(DXALLOC(static_cast<std::size_t>(capacity) * kFontEnumNameUnits * 2));
    if (buffer == nullptr) return -1;
    // Every try starts from a fresh copy, so nothing the back end wrote last time carries over and
    // record.maxCount still tells whether the caller set a limit.
    FontEnumRecord attempt = record;
    attempt.names = buffer;
    attempt.count = 0;
    attempt.maxCount = capacity;
    if (FontGdi_EnumFontNames(&attempt, charSetSwitch, charSetId) < 0) {
      DXFREE(buffer);
      return -1;
    }
    // Only a count below the capacity proves that the list is complete. Exactly 256 names in 256
    // slots may have been cut off, so the enumeration runs again with 512. Under a caller's limit
    // a full buffer is a valid answer.
    if (attempt.count < capacity || record.maxCount > 0) {
      // Ownership passes to the caller, who must release the buffer with DXFREE. Without
      // `collected` only the count was wanted.
      if (collected != nullptr) {
        *collected = buffer;
      } else {
        DXFREE(buffer);
      }
      return attempt.count;
    }
    DXFREE(buffer);
    capacity *= 2;
  }
}

}  // namespace

int GetFontHandleSize(int handle) {
  const FontHandleData* font = GetFontHandleData(handle);
  return font != nullptr ? font->base.size : -1;
}

int GetFontHandleSpacing(int handle) {
  const FontHandleData* font = GetFontHandleData(handle);
  return font != nullptr ? font->spacing : -1;
}

// Each output pointer may be null to skip that value. A bad handle returns -1 before any of them
// is written.
int GetFontHandleState(char16_t* faceName, int* size, int* thickness, int handle, int* type, int* charSet,
                       int* edgeSize, int* italic, int faceNameUnits) {
  const FontHandleData* font = GetFontHandleData(handle);
  if (font == nullptr) return -1;
  if (faceName != nullptr && faceNameUnits > 0) {
    int i = 0;
    // faceNameUnits includes the terminator, so one unit is held back for it: with 4 units,
    // "Arial" comes out as "Ari" and a 0.
    for (; i + 1 < faceNameUnits && i < kFontFaceUnits && font->faceName[i] != 0; ++i) faceName[i] = font->faceName[i];
    faceName[i] = 0;
  }
  if (size != nullptr) *size = font->base.size;
  if (thickness != nullptr) *thickness = font->base.thickness;
  if (type != nullptr) *type = font->type;
  if (charSet != nullptr) *charSet = font->base.charSet;
  if (edgeSize != nullptr) *edgeSize = font->edgeSize;
  if (italic != nullptr) *italic = font->base.italic;
  return 0;
}

int EnumFontFacesCore(char16_t* names, int maxCount, int filter, int byCharSet, int charSet, const char16_t* faceName,
                      int checkOnly) {
  FontEnumRecord record{};
  record.faceName = faceName;
  // A check stores no names and needs no growing buffer. It selects by charSet whatever byCharSet
  // says, and returns the record's `found` instead of a count.
  if (checkOnly != 0) {
    if (FontGdi_EnumFontNames(&record, 1, charSet) < 0) return -1;
    return record.found;
  }
  record.names = names;
  record.maxCount = maxCount > 0 ? maxCount : 0;
  // The filter applies only when faces are not selected by character set.
  record.japaneseOnly = byCharSet != 0 ? 0 : filter;
  return RunEnumeration(record, byCharSet, charSet, nullptr);
}

int EnumFontFacesOfName(char16_t* names, int maxCount, const char16_t* faceName, int charSet) {
  FontEnumRecord record{};
  record.names = names;
  record.maxCount = maxCount > 0 ? maxCount : 0;
  record.faceName = faceName;
  return RunEnumeration(record, 1, charSet, nullptr);
}

int EnumFontFaces(char* names, int maxCount, int filter, int byCharSet, int charSet, const char* faceName,
                  int checkOnly) {
  const CharCodeFormat format = GetCharCodeFormat();
  char16_t stackName[512];
  char16_t* wideName = nullptr;
  char16_t* heapName = nullptr;
  if (faceName != nullptr) {
    const int units = Char_StrLength(format, faceName);
    // The size is in bytes, with 16 spare units and then double the room. stackName holds 1024
    // bytes, so a name of 240 units just fits and one of 241 needs 1028 and goes to the heap.
    const std::size_t need = (static_cast<std::size_t>(units) + 16) * 2 * sizeof(char16_t);
    wideName = stackName;
    if (need > sizeof stackName) {
      heapName = static_cast<char16_t*>(DXALLOC(need));
      if (heapName == nullptr) return -1;
      wideName = heapName;
    }
    wideName[0] = 0;
    Char_ConvertString(faceName, -1, format, wideName, need > sizeof stackName ? need : sizeof stackName,
                       CharFormat_Utf16LE);
  }
  // Without a list to fill there is nothing to convert back, so the UTF-16 version's result is
  // returned directly.
  if (checkOnly != 0 || names == nullptr) {
    const int result = EnumFontFacesCore(nullptr, maxCount, filter, byCharSet, charSet, wideName, checkOnly);
    DXFREE(heapName);
    return result;
  }
  FontEnumRecord record{};
  record.faceName = wideName;
  // Zero or less means no limit, in which case `names` must have room for every face the back end
  // reports.
  record.maxCount = maxCount > 0 ? maxCount : 0;
  record.japaneseOnly = byCharSet != 0 ? 0 : filter;
  char16_t* collected = nullptr;
  // record.names stays null so that the names land in a UTF-16 buffer first. On failure the count
  // is -1 and `collected` stays null, so the loop below does not run.
  const int count = RunEnumeration(record, byCharSet, charSet, &collected);
  // Each name goes into its own 64 bytes of the caller's list, cut to fit.
  for (int i = 0; i < count; ++i) {
    // The stride is the same number on both sides but in different units: name 2 starts at byte
    // 128 here and at UTF-16 unit 128, byte 256, in `collected`.
    char* slot = names + static_cast<std::size_t>(i) * kFontEnumNameUnits;
    std::memset(slot, 0, kFontEnumNameUnits);
    Char_ConvertString(collected + static_cast<std::size_t>(i) * kFontEnumNameUnits, -1, CharFormat_Utf16LE, slot,
                       kFontEnumNameUnits, format);
  }
  DXFREE(collected);
  DXFREE(heapName);
  return count;
}

void DumpFontHandle(HandleHeader* data) {
  // The cast relies on the handle header being at the very start of FontHandleData.
  const auto* font = reinterpret_cast<const FontHandleData*>(data);
  if (font->fromFontData != 0) {
    // The figures of the image's own header, before the cache rounded them.
    const FontBaseInfo base = FontData_HeaderBaseInfo(font);
    AddLogFormatW(u"Handle:0x%08x IsFontFile:true  FontName:%s FontType:%s Size:%d Thickness:%d Height:%d",
                  static_cast<unsigned>(font->header.Handle), font->faceName, FontTypeName(font->type),
                  static_cast<int>(base.size), static_cast<int>(base.thickness), static_cast<int>(base.height));
    return;
  }
  AddLogFormatW(u"Handle:0x%08x IsFontFile:false FontName:%s FontType:%s Size:%d Thickness:%d Height:%d",
                static_cast<unsigned>(font->header.Handle), font->faceName, FontTypeName(font->type),
                static_cast<int>(font->base.size), static_cast<int>(font->base.thickness),
                static_cast<int>(font->base.height));
}

}  // namespace GameLib
