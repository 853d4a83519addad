// Fonts through GDI: each font handle gets a GDI font whose text metrics,
// character ranges and kerning table fill the handle; glyph images are
// fetched one by one for the cache; a font whose outlines GDI cannot hand
// out draws through a small DIB section instead; installed faces can be
// listed. GDI is reached only through the run-time function table.
#pragma once

#include <cstdint>

#include "DxFont.h"

namespace GameLib {

// What the face enumeration callbacks fill.
struct FontEnumRecord {
  char16_t* names;  // slots of 64 units; null = only test for existence
  int count;
  int maxCount;  // 0 = no limit
  int japaneseOnly;
  int found;
  const char16_t* faceName;  // null = every face
};
inline constexpr int kFontEnumNameUnits = 64;

// The GDI charset of a CharSetId.
int FontGdi_CharSetOf(int charSetId);

int FontGdi_CreateFont(const FontCreateSettingsRecord* settings, FontHandleData* font, int autoCharSet);
int FontGdi_BeginGlyphs(FontHandleData* font);
int FontGdi_GetGlyph(FontHandleData* font, FontGlyph* cell, std::uint32_t code, std::uint32_t variationSelector,
                     int markDirty);
int FontGdi_EndGlyphs(FontHandleData* font);
int FontGdi_CreateCacheDib(const FontCreateSettingsRecord* settings, FontHandleData* font, int asyncFlag);
int FontGdi_EnumFontNames(FontEnumRecord* record, int charSetSwitch, int charSetId);
int FontGdi_ReleaseFont(FontHandleData* font);
int FontGdi_DeleteFontObject(FontHandleData* font);

// Forgets the glyph-fetching state (tests).
void FontGdi_ResetForTests();

}  // namespace GameLib
