// Glyphs through the font layer beside plain FreeType on the same face:
// a warm cache (every glyph a lookup), a cold one (every glyph fetched from
// the stand-in's GDI on FreeType and rasterised into a cell) and FreeType
// loading and rendering the same glyphs itself. Rates are in glyphs per
// second; the miss cost is the cold rate's inverse less the warm one's.
#include <benchmark/benchmark.h>
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <string>
#include <vector>

#include "DxFont.h"
#include "DxHandle.h"
#include "Windows/DxFontWin.h"

namespace {

using namespace GameLib;

// Kana, kanji and Latin letters, as a message window shows them.
std::vector<std::uint32_t> SampleCodes() {
  std::vector<std::uint32_t> codes;
  for (std::uint32_t c = 0x3042; c < 0x3042 + 40; ++c) codes.push_back(c);
  for (std::uint32_t c = 0x4E00; c < 0x4E00 + 40; ++c) codes.push_back(c);
  for (std::uint32_t c = u'A'; c <= u'Z'; ++c) codes.push_back(c);
  return codes;
}

const char16_t* const kGothic = u"\uFF2D\uFF33 \u30B4\u30B7\u30C3\u30AF";

// A font of the game's usual face at 16 pixels with `cells` cache cells.
FontHandleData* MakeFont(int type, int cells) {
  Font_ResetForTests();
  Handle_ResetForTests();
  InitializeFontHandleType();
  SetGlyphCacheCellCount(cells);
  FontCreateSettingsRecord settings;
  CaptureFontCreateSettings(&settings);
  const int handle = CreateFontHandleCore(&settings, kGothic, 16, 6, type, 1, 1, 0, -1, 0);
  return handle != -1 ? GetFontHandleData(handle) : nullptr;
}

void BM_WarmCacheGlyphs(benchmark::State& state) {
  FontHandleData* font = MakeFont(static_cast<int>(state.range(0)), 0);
  if (font == nullptr) return state.SkipWithError("no font");
  const std::vector<std::uint32_t> codes = SampleCodes();
  FontGdi_BeginGlyphs(font);
  for (std::uint32_t c : codes) CacheGlyph(font, c, 0);
  for (auto _ : state)
    for (std::uint32_t c : codes) benchmark::DoNotOptimize(CacheGlyph(font, c, 0));
  FontGdi_EndGlyphs(font);
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(codes.size()));
}

// A ring of 16 cells over more codes than that: every glyph is a miss.
void BM_ColdCacheGlyphs(benchmark::State& state) {
  FontHandleData* font = MakeFont(static_cast<int>(state.range(0)), 16);
  if (font == nullptr) return state.SkipWithError("no font");
  const std::vector<std::uint32_t> codes = SampleCodes();
  FontGdi_BeginGlyphs(font);
  for (auto _ : state)
    for (std::uint32_t c : codes) benchmark::DoNotOptimize(CacheGlyph(font, c, 0));
  FontGdi_EndGlyphs(font);
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(codes.size()));
}

// FreeType alone: load and render each glyph, bitmap (0) or 256 grey levels (1).
void BM_FreeTypeRender(benchmark::State& state) {
  FcInit();
  FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>("IPAGothic"));
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result;
  FcPattern* match = FcFontMatch(nullptr, pattern, &result);
  FcChar8* file = nullptr;
  if (match != nullptr) FcPatternGetString(match, FC_FILE, 0, &file);
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  FT_Init_FreeType(&library);
  if (file == nullptr || FT_New_Face(library, reinterpret_cast<const char*>(file), 0, &face) != 0)
    return state.SkipWithError("no face");
  FT_Set_Pixel_Sizes(face, 0, 16);
  const bool mono = state.range(0) == 0;
  const std::vector<std::uint32_t> codes = SampleCodes();
  for (auto _ : state) {
    for (std::uint32_t c : codes) {
      FT_Load_Char(face, c, FT_LOAD_NO_BITMAP | (mono ? FT_LOAD_TARGET_MONO : FT_LOAD_TARGET_NORMAL));
      FT_Render_Glyph(face->glyph, mono ? FT_RENDER_MODE_MONO : FT_RENDER_MODE_NORMAL);
      benchmark::DoNotOptimize(face->glyph->bitmap.buffer);
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(codes.size()));
  FT_Done_Face(face);
  FT_Done_FreeType(library);
  FcPatternDestroy(match);
  FcPatternDestroy(pattern);
}

}  // namespace

// Types: 0 plain, 2 antialiased (17 levels), 18 supersampled 4 x 4, 3 antialiased with edge.
BENCHMARK(BM_WarmCacheGlyphs)->Arg(DX_FONTTYPE_NORMAL)->Arg(DX_FONTTYPE_ANTIALIASING_EDGE);
BENCHMARK(BM_ColdCacheGlyphs)
    ->Arg(DX_FONTTYPE_NORMAL)
    ->Arg(DX_FONTTYPE_ANTIALIASING)
    ->Arg(DX_FONTTYPE_ANTIALIASING_4X4)
    ->Arg(DX_FONTTYPE_ANTIALIASING_EDGE);
BENCHMARK(BM_FreeTypeRender)->Arg(0)->Arg(1);
