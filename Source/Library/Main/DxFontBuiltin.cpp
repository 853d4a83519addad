// The built-in fallback font: when no system font can be made for the
// default settings, the default font becomes a font-data font without
// glyphs of its own whose codes 0 to 127 are image glyphs cut from a small
// 8 x 16 glyph sheet. The sheet is kept as Base64 text of an LZ-packed BMP
// (made at build time) and decoded once, on first use.
#include <cstring>

#include "DxArchive_Decode.h"
#include "DxFont.h"
#include "DxGraphics.h"
#include "DxMemory.h"
#include "DxSystem.h"
#include "DxFontBuiltinData.inc"

namespace GameLib {

namespace {

// The decoded sheet (a BMP file image), kept for later use.
std::uint8_t* g_sheet = nullptr;
std::uint32_t g_sheetSize = 0;

bool DecodeSheet() {
  if (g_sheet != nullptr) return true;
  // Base64 to the LZ stream in place, in a copy of the text.
  const std::size_t textSize = sizeof kBuiltinGlyphSheet;
  auto* packed = static_cast<char*>(DXALLOC(textSize));
  if (packed == nullptr) return false;
  std::memcpy(packed, kBuiltinGlyphSheet, textSize);
  const std::uint32_t packedSize = DecodeBase64(packed, packed);
  const std::int64_t size = Archive_DecodeLZChecked(packed, packedSize, nullptr);
  if (size > 0) g_sheet = static_cast<std::uint8_t*>(DXALLOC(static_cast<std::size_t>(size)));
  if (g_sheet != nullptr && Archive_DecodeLZChecked(packed, packedSize, g_sheet) != size) {
    DXFREE(g_sheet);
    g_sheet = nullptr;
  }
  DXFREE(packed);
  g_sheetSize = g_sheet != nullptr ? static_cast<std::uint32_t>(size) : 0;
  return g_sheet != nullptr;
}

bool GlyphGraphsExist() {
  for (int graph : DefaultFontState.builtinGraphs)
    if (graph == 0 || graph == -1) return false;
  return true;
}

}  // namespace

bool Font_BuiltinGlyphsExist() { return GlyphGraphsExist(); }

int Font_MakeBuiltinDefaultFont() {
  DefaultFontStateRecord& s = DefaultFontState;
  FontCreateSettingsRecord settings;
  CaptureFontCreateSettings(&settings);
  s.handle = CreateFontHandleFromData(&settings, kBuiltinFontImage, static_cast<int>(sizeof kBuiltinFontImage), 0, -1,
                                      GetUseASyncLoad());
  if (!DecodeSheet()) return -1;
  if (!GlyphGraphsExist()) {
    const int optionC = GetGraphCreateOptionC();
    int red = 0, green = 0, blue = 0;
    GetGraphTransparentColor(&red, &green, &blue);
    SetGraphTransparentColor(255, 0, 255);
    SetGraphCreateOptionC(0);
    const int made = CreateDividedGraphsFromMemoryImage(g_sheet, static_cast<int>(g_sheetSize), 128, 16, 8, 8, 16,
                                                        s.builtinGraphs);
    SetGraphTransparentColor(red, green, blue);
    if (made >= 0)
      for (int& graph : s.builtinGraphs) Handle_SetLostFlagPointer(graph, &graph);
    SetGraphCreateOptionC(optionC);
    if (made < 0) {
      for (int& graph : s.builtinGraphs) graph = 0;
      return -1;
    }
  }
  for (int code = 0; code < 128; ++code) {
    const char16_t text[2] = {static_cast<char16_t>(code), 0};
    AddFontImageGlyphW(s.handle, text, s.builtinGraphs[code], 0, 0, 8);
  }
  s.builtinFallback = 1;
  if (s.handle != -1) Handle_SetLostFlagPointer(s.handle, &s.handle);
  return 0;
}

void Font_ReleaseBuiltin() {
  DXFREE(g_sheet);
  g_sheet = nullptr;
  g_sheetSize = 0;
  for (int& graph : DefaultFontState.builtinGraphs) {
    if (graph != 0 && graph != -1) DeleteGraphHandle(graph);
    graph = 0;
  }
}

}  // namespace GameLib
