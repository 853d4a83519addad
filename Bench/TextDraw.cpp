// A message of 200 characters (five lines of 40, kana, kanji and Latin
// letters) laid out and drawn onto the software screen through the font
// layer with a warm glyph cache, beside SDL2_ttf rendering the same lines of
// the same face into a surface. Rates are messages per second; plain (one
// bit) and antialiased text are measured on both sides.
#include <SDL2/SDL_ttf.h>
#include <benchmark/benchmark.h>
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <pixman.h>

#include <algorithm>
#include <vector>

#include <string>

#include "BenchVectorWidth.h"
#include "DxBaseImage.h"
#include "DxFont.h"
#include "DxGraphics.h"
#include "DxGraphicsSystem.h"
#include "DxHandle.h"
#include "DxMemImg.h"

namespace {

using namespace GameLib;

// Five lines of 40 characters.
std::u16string Message() {
  const std::u16string line =
      u"\u3042\u3044\u3046\u3048\u304A\u4E00\u4E8C\u4E09\u56DB\u4E94"
      u"The quick brown fox jumps over";
  std::u16string text;
  for (int i = 0; i < 5; ++i) {
    if (i > 0) text += u'\n';
    text += line;
  }
  return text;
}

std::string Utf8(const std::u16string& text) {
  std::string out;
  for (char16_t c : text) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

const char16_t* const kGothic = u"\uFF2D\uFF33 \u30B4\u30B7\u30C3\u30AF";

// A software screen (640 x 480 unless asked otherwise) at 32 bits and a
// font of the gothic face at 16 pixels.
int StartSoftwareText(int type, int width = 640, int height = 480) {
  Font_ResetForTests();
  Graphics_ResetForTests();
  Handle_ResetForTests();
  ScreenModeSettings.screenWidth = width;
  ScreenModeSettings.screenHeight = height;
  ScreenModeSettings.colorBits = 32;
  Graphics_RegisterHandleTypes();
  GraphicsSetupState.setUp = 1;
  Graphics_ResetDrawState();
  MemImg_BuildTables();
  Graphics_CreateSoftwareScreens();
  InitializeFontHandleType();
  FontCreateSettingsRecord settings;
  CaptureFontCreateSettings(&settings);
  return CreateFontHandleCore(&settings, kGothic, 16, 6, type, 1, -1, 0, -1, 0);
}

void BM_LayoutMessage(benchmark::State& state) {
  const int font = StartSoftwareText(static_cast<int>(state.range(0)));
  if (font == -1) return state.SkipWithError("no font");
  const std::u16string text = Message();
  int width = 0, height = 0;
  for (auto _ : state) benchmark::DoNotOptimize(MeasureTextSizeCore(text.c_str(), -1, font, 0, &width, &height));
  state.SetItemsProcessed(state.iterations());
}

void BM_DrawMessage(benchmark::State& state) {
  const int font = StartSoftwareText(static_cast<int>(state.range(0)));
  if (font == -1) return state.SkipWithError("no font");
  const std::u16string text = Message();
  const std::uint32_t white = MakeScreenColor(255, 255, 255);
  for (auto _ : state) {
    DrawTextWithFontCore(8, 8, text.c_str(), -1, white, font, 0, 0);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
}

// The message in inverting blend mode (9), which draws each glyph's whole
// box, glyph by glyph through the graph calls.
void BM_DrawMessageInverted(benchmark::State& state) {
  const int font = StartSoftwareText(static_cast<int>(state.range(0)));
  if (font == -1) return state.SkipWithError("no font");
  const std::u16string text = Message();
  const std::uint32_t white = MakeScreenColor(255, 255, 255);
  SetBlendModeAndParam(9, 255);
  for (auto _ : state) {
    DrawTextWithFontCore(8, 8, text.c_str(), -1, white, font, 0, 0);
    benchmark::ClobberMemory();
  }
  SetBlendModeAndParam(0, 255);
  state.SetItemsProcessed(state.iterations());
}

// The message drawn at 1.5 x 1.5 and turned a quarter, which goes glyph by
// glyph, each glyph mapped onto its own quad; the screen is tall enough to
// hold the whole turned message.
void BM_DrawMessageScaledTurned(benchmark::State& state) {
  const int font = StartSoftwareText(static_cast<int>(state.range(0)), 640, 1200);
  if (font == -1) return state.SkipWithError("no font");
  const std::u16string text = Message();
  const std::uint32_t white = MakeScreenColor(255, 255, 255);
  const double quarter = 1.5707963267948966;
  for (auto _ : state) {
    DrawTextRotatedWithFontCore(400, 8, 1.5, 1.5, 0.0, 0.0, quarter, white, font, 0, 0, text.c_str(), -1);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
}

// The message at half strength (alpha blend 128): an antialiased edged
// font blends its edges' image and then its bodies', as the devices do.
void BM_DrawMessageFaded(benchmark::State& state) {
  const int font = StartSoftwareText(static_cast<int>(state.range(0)));
  if (font == -1) return state.SkipWithError("no font");
  const std::u16string text = Message();
  const std::uint32_t white = MakeScreenColor(255, 255, 255);
  const std::uint32_t red = MakeScreenColor(255, 0, 0);
  SetBlendModeAndParam(1, 128);
  for (auto _ : state) {
    DrawTextWithFontCore(8, 8, text.c_str(), -1, white, font, red, 0);
    benchmark::ClobberMemory();
  }
  SetBlendModeAndParam(0, 255);
  state.SetItemsProcessed(state.iterations());
}

std::string GothicFile() {
  FcInit();
  FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>("IPAGothic"));
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result;
  FcPattern* match = FcFontMatch(nullptr, pattern, &result);
  FcChar8* file = nullptr;
  std::string path;
  if (match != nullptr && FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch)
    path = reinterpret_cast<const char*>(file);
  if (match != nullptr) FcPatternDestroy(match);
  FcPatternDestroy(pattern);
  return path;
}

// SDL2_ttf: each line rendered into a surface (solid: one bit; blended:
// antialiased) and freed, its glyph cache warm after the first pass.
void BM_SdlTtfMessage(benchmark::State& state) {
  const std::string path = GothicFile();
  if (path.empty() || TTF_Init() != 0) return state.SkipWithError("no SDL2_ttf face");
  TTF_Font* font = TTF_OpenFont(path.c_str(), 16);
  if (font == nullptr) return state.SkipWithError("no SDL2_ttf font");
  std::vector<std::string> lines;
  const std::string all = Utf8(Message());
  for (std::size_t start = 0; start <= all.size();) {
    const std::size_t end = all.find('\n', start);
    lines.push_back(all.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  const SDL_Color white{255, 255, 255, 255};
  const bool blended = state.range(0) != 0;
  for (auto _ : state) {
    for (const std::string& line : lines) {
      SDL_Surface* s =
          blended ? TTF_RenderUTF8_Blended(font, line.c_str(), white) : TTF_RenderUTF8_Solid(font, line.c_str(), white);
      benchmark::DoNotOptimize(s);
      SDL_FreeSurface(s);
    }
  }
  state.SetItemsProcessed(state.iterations());
  TTF_CloseFont(font);
  TTF_Quit();
}

void BM_SdlTtfLayout(benchmark::State& state) {
  const std::string path = GothicFile();
  if (path.empty() || TTF_Init() != 0) return state.SkipWithError("no SDL2_ttf face");
  TTF_Font* font = TTF_OpenFont(path.c_str(), 16);
  if (font == nullptr) return state.SkipWithError("no SDL2_ttf font");
  const std::string all = Utf8(Message());
  int w = 0, h = 0;
  for (auto _ : state) benchmark::DoNotOptimize(TTF_SizeUTF8(font, all.c_str(), &w, &h));
  state.SetItemsProcessed(state.iterations());
  TTF_CloseFont(font);
  TTF_Quit();
}

// The message in an edged antialiased font (4 x 4) under alpha blend at
// 160, as a game's message window draws it over its picture.
constexpr int kEdgedAlpha = 160;

void BM_DrawMessageEdgedAlpha(benchmark::State& state) {
  const int font = StartSoftwareText(DX_FONTTYPE_ANTIALIASING_EDGE_4X4);
  if (font == -1) return state.SkipWithError("no font");
  const std::u16string text = Message();
  const std::uint32_t white = MakeScreenColor(255, 255, 255);
  SetBlendModeAndParam(1, kEdgedAlpha);
  for (auto _ : state) {
    DrawTextWithFontCore(8, 8, text.c_str(), -1, white, font, 0, 0);
    benchmark::ClobberMemory();
  }
  SetBlendModeAndParam(0, 255);
  state.SetItemsProcessed(state.iterations());
}

// pixman's peer: the same face's glyphs at 16 pixels rendered by FreeType
// into 8-bit masks, each with an edge mask a pixel wider all round (the
// glyph's coverage spread to its neighbours), kept in pixman's glyph cache;
// a frame composites the edges of the five lines in black and then the
// glyphs in white, both at alpha 160, over a 640 x 480 screen.
void BM_DrawMessageEdgedAlpha_Pixman(benchmark::State& state) {
  const std::string path = GothicFile();
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  if (path.empty() || FT_Init_FreeType(&library) != 0) return state.SkipWithError("no FreeType");
  if (FT_New_Face(library, path.c_str(), 0, &face) != 0 || FT_Set_Pixel_Sizes(face, 0, 16) != 0) {
    FT_Done_FreeType(library);
    return state.SkipWithError("no face");
  }
  pixman_glyph_cache_t* cache = pixman_glyph_cache_create();
  const std::u16string text = Message();
  std::vector<pixman_glyph_t> bodies, edges;
  int penX = 8, penY = 8 + 14;
  pixman_glyph_cache_freeze(cache);
  for (char16_t c : text) {
    if (c == u'\n') {
      penX = 8;
      penY += 16;
      continue;
    }
    if (FT_Load_Char(face, c, FT_LOAD_RENDER) != 0) continue;
    const FT_GlyphSlot g = face->glyph;
    const int w = static_cast<int>(g->bitmap.width), h = static_cast<int>(g->bitmap.rows);
    if (pixman_glyph_cache_lookup(cache, reinterpret_cast<void*>(std::uintptr_t{c}), nullptr) == nullptr && w > 0 &&
        h > 0) {
      pixman_image_t* body = pixman_image_create_bits(PIXMAN_a8, w, h, nullptr, 0);
      pixman_image_t* edge = pixman_image_create_bits(PIXMAN_a8, w + 2, h + 2, nullptr, 0);
      auto* bodyBits = reinterpret_cast<std::uint8_t*>(pixman_image_get_data(body));
      auto* edgeBits = reinterpret_cast<std::uint8_t*>(pixman_image_get_data(edge));
      const int bodyStride = pixman_image_get_stride(body), edgeStride = pixman_image_get_stride(edge);
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
          const std::uint8_t v = g->bitmap.buffer[y * g->bitmap.pitch + x];
          bodyBits[y * bodyStride + x] = v;
          for (int dy = 0; dy < 3; ++dy)
            for (int dx = 0; dx < 3; ++dx) {
              std::uint8_t& e = edgeBits[(y + dy) * edgeStride + x + dx];
              e = std::max(e, v);
            }
        }
      pixman_glyph_cache_insert(cache, reinterpret_cast<void*>(std::uintptr_t{c}), nullptr, -g->bitmap_left,
                                g->bitmap_top, body);
      pixman_glyph_cache_insert(cache, reinterpret_cast<void*>(std::uintptr_t{c}), reinterpret_cast<void*>(1),
                                -g->bitmap_left + 1, g->bitmap_top + 1, edge);
      pixman_image_unref(body);
      pixman_image_unref(edge);
    }
    if (const void* glyph = pixman_glyph_cache_lookup(cache, reinterpret_cast<void*>(std::uintptr_t{c}), nullptr)) {
      bodies.push_back({penX, penY, glyph});
      edges.push_back({penX, penY,
                       pixman_glyph_cache_lookup(cache, reinterpret_cast<void*>(std::uintptr_t{c}),
                                                 reinterpret_cast<void*>(1))});
    }
    penX += static_cast<int>(g->advance.x >> 6);
  }
  pixman_glyph_cache_thaw(cache);
  std::vector<std::uint32_t> pixels(640 * 480, 0xFF306090u);
  pixman_image_t* screen = pixman_image_create_bits(PIXMAN_x8r8g8b8, 640, 480, pixels.data(), 640 * 4);
  const auto level = static_cast<std::uint16_t>(kEdgedAlpha * 257);
  const pixman_color_t black{0, 0, 0, level}, white{level, level, level, level};
  pixman_image_t* edgeColour = pixman_image_create_solid_fill(&black);
  pixman_image_t* bodyColour = pixman_image_create_solid_fill(&white);
  for (auto _ : state) {
    pixman_composite_glyphs(PIXMAN_OP_OVER, edgeColour, screen, PIXMAN_a8, 0, 0, 0, 0, 0, 0, 640, 480, cache,
                            static_cast<int>(edges.size()), edges.data());
    pixman_composite_glyphs(PIXMAN_OP_OVER, bodyColour, screen, PIXMAN_a8, 0, 0, 0, 0, 0, 0, 640, 480, cache,
                            static_cast<int>(bodies.size()), bodies.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
  pixman_image_unref(edgeColour);
  pixman_image_unref(bodyColour);
  pixman_image_unref(screen);
  pixman_glyph_cache_destroy(cache);
  FT_Done_Face(face);
  FT_Done_FreeType(library);
}

}  // namespace

// Font types: 0 plain, 18 antialiased (4 x 4); SDL2_ttf: 0 solid, 1 blended.
BENCHMARK(BM_LayoutMessage)->Arg(DX_FONTTYPE_NORMAL);
BENCHMARK(BM_SdlTtfLayout);
BENCHMARK(BM_DrawMessage)
    ->Arg(DX_FONTTYPE_NORMAL)
    ->Arg(DX_FONTTYPE_ANTIALIASING_4X4)
    ->Arg(DX_FONTTYPE_ANTIALIASING_EDGE);
BENCHMARK(BM_DrawMessageFaded)->Arg(DX_FONTTYPE_ANTIALIASING_EDGE)->Arg(DX_FONTTYPE_ANTIALIASING_EDGE_4X4);
BENCHMARK(BM_DrawMessageInverted)->Arg(DX_FONTTYPE_NORMAL)->Arg(DX_FONTTYPE_ANTIALIASING_4X4);
BENCHMARK(BM_DrawMessageScaledTurned)->Arg(DX_FONTTYPE_NORMAL)->Arg(DX_FONTTYPE_ANTIALIASING_4X4);
BENCHMARK(BM_SdlTtfMessage)->Arg(0)->Arg(1);
BENCHMARK(BM_DrawMessageEdgedAlpha);
BENCHMARK(BM_DrawMessageEdgedAlpha_Pixman);
