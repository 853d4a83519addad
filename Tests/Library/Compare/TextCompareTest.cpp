// Text of every font type drawn at 1:1 on the software renderer and on
// both Direct3D record devices, white with a red edge on the comparison's
// background. The devices draw from the same cache texture and must agree
// exactly; the software renderer draws from its CPU-side cache, which keeps
// other levels, and is held to the devices within them.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "DxFont.h"
#include "DxGraphics.h"
#include "RendererCompare.h"

namespace comparetest {
namespace {

// The levels a CPU-side cache keeps. It holds 16 levels of ink, stored less
// one, so that the lowest level is not kept, where a cache texture keeps
// 64 (255 for 16 x 16 sampling):
// - plain and edged bitmaps are the same on both caches;
// - 4 x 4 sampling counts the same 16 levels on both: the pixels part by
//   the lowest level, which the CPU-side cache drops, and by an edge's
//   coverage stored to the nearest of 16;
// - the other antialiased types take their 16 levels from a coarser grey
//   (GDI's 4-bit grey map, or the 64 or 256 samples cut to 16), which an
//   edge adds up over its neighbours: up to two levels.
// A level is 16 of 255 in alpha; over the background the text's colours
// stand at most 0xDF from it, and the software renderer's blend of the
// text's work image rounds by up to kRounding besides.
constexpr int kLevelAlpha = 16;
constexpr int kWidestSpan = 0xFF - 0x20;
constexpr int LevelsTolerance(int levels) {
  return (levels * kLevelAlpha * kWidestSpan + 254) / 255 + (levels > 0 ? kRounding : 0);
}

struct FontCase {
  const char* name;
  int type;
  int edge;
  int levels;  // the CPU-side cache's levels the software picture may part by
};

constexpr FontCase kFonts[] = {
    {"Plain", DX_FONTTYPE_NORMAL, 0, 0},
    {"Edged", DX_FONTTYPE_EDGE, 1, 0},
    {"EdgedTwo", DX_FONTTYPE_EDGE, 2, 0},
    {"Antialiased", DX_FONTTYPE_ANTIALIASING, 0, 2},
    {"AntialiasedEdged", DX_FONTTYPE_ANTIALIASING_EDGE, 1, 2},
    {"AntialiasedEdgedTwo", DX_FONTTYPE_ANTIALIASING_EDGE, 2, 2},
    {"Antialiased4x4", DX_FONTTYPE_ANTIALIASING_4X4, 0, 1},
    {"AntialiasedEdged4x4", DX_FONTTYPE_ANTIALIASING_EDGE_4X4, 1, 1},
    {"Antialiased8x8", DX_FONTTYPE_ANTIALIASING_8X8, 0, 2},
    {"AntialiasedEdged8x8", DX_FONTTYPE_ANTIALIASING_EDGE_8X8, 1, 2},
    {"Antialiased16x16", DX_FONTTYPE_ANTIALIASING_16X16, 0, 2},
    {"AntialiasedEdged16x16", DX_FONTTYPE_ANTIALIASING_EDGE_16X16, 1, 2},
};

// The fonts a slice of the table holds, each slice a test.
constexpr std::size_t kFontsPerSlice = 4;

class TextCompareTest : public RendererFixture, public ::testing::WithParamInterface<int> {
 protected:
  // This test's slice of the table.
  std::vector<FontCase> Fonts() const {
    return RowsOf(std::vector<FontCase>(std::begin(kFonts), std::end(kFonts)), GetParam(), kFontsPerSlice);
  }

  // Each font's text on `renderer`, in table order. COMPARE_DUMP=<font
  // name> prints the font's picture.
  std::vector<Picture> DrawFonts(Renderer renderer, const std::vector<FontCase>& fonts) {
    std::vector<Picture> pictures;
    if (StartRenderer(renderer)) {
      for (const FontCase& f : fonts) {
        SetDrawRegion(0, 0, kWindowW, kWindowH);
        DrawRect(0, 0, kScreenW, kScreenH, kBackground, 1);
        const int font = CreateFontHandleByName(nullptr, 16, 3, f.type, -1, f.edge, 0);
        EXPECT_GT(font, 0) << f.name;
        DrawTextWithFont(4, 4, "Wg", 0xFFFFFF, font, 0xFF0000);
        DrawTextWithFont(40, 30, "Ag", 0xFFFF00, font, 0x0000FF, 1);
        pictures.push_back(Read(kWhole));
        if (const char* dump = getenv("COMPARE_DUMP"); dump != nullptr && std::string(dump) == f.name)
          Print(renderer, kWhole, pictures.back());
      }
    }
    EndGraphics();
    pictures.resize(fonts.size());
    return pictures;
  }
};

TEST_P(TextCompareTest, EveryFontTypeDrawsItsTextAlikeOnEveryRenderer) {
  const std::vector<FontCase> fonts = Fonts();
  const std::vector<Picture> software = DrawFonts(Renderer::Software, fonts);
  const std::vector<Picture> d3d11 = DrawFonts(Renderer::D3D11, fonts);
  const std::vector<Picture> d3d9 = DrawFonts(Renderer::D3D9, fonts);
  for (std::size_t i = 0; i < fonts.size(); ++i) {
    const FontCase& f = fonts[i];
    SCOPED_TRACE(f.name);
    // Text was drawn at all.
    EXPECT_NE(software[i], Picture(software[i].size(), kBackground));
    EXPECT_TRUE(WithinArea(kWhole, 0, d3d11[i], d3d9[i])) << "record-d3d9 against record-d3d11";
    EXPECT_TRUE(WithinArea(kWhole, LevelsTolerance(f.levels), d3d11[i], software[i]))
        << "software against record-d3d11";
  }
}

INSTANTIATE_TEST_SUITE_P(Slices, TextCompareTest, ::testing::Range(0, SliceCount(std::size(kFonts), kFontsPerSlice)),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return SliceName(info.param, std::size(kFonts), kFontsPerSlice);
                         });

}  // namespace
}  // namespace comparetest
