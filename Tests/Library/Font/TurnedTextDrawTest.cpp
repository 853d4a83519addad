// Text turned and scaled on the software renderer and on both Direct3D
// record devices: a glyph of the font turned by a quarter turn lands where
// the upright text turned about the same point lands, and an image glyph
// (a graph whose texels name their own column and row) shows every texel
// where the draw's scale or turn puts it, whichever way the renderer lays
// the text out.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "DxBaseImage.h"
#include "DxFont.h"
#include "DxGraphics.h"
#include "DxHandle.h"
#include "Library/Window/EachRendererFixture.h"
#include "Support/QuickClock.h"

namespace {

using namespace GameLib;

constexpr double kQuarterTurn = 1.5707963267948966;
constexpr int kArea = 100;  // the screen square read back
constexpr int kGlyphW = 4, kGlyphH = 6;

void ClearScreen() {
  ASSERT_EQ(SelectDrawTarget(DX_SCREEN_BACK), 0);
  ASSERT_EQ(DrawRect(0, 0, 640, 480, 0, 1), 0);
}

// Texel (x, y) of the image glyph as red 0x20 + 16x, green 0x20 + 16y,
// blue 0xFF.
std::uint32_t TexelColor(int x, int y) {
  return static_cast<std::uint32_t>((0x20 + 16 * x) << 16 | (0x20 + 16 * y) << 8 | 0xFF);
}

// The screen square as one two-letter cell per pixel: ".." for the black
// background, a texel's column and row, "??" for any other colour.
std::vector<std::string> ReadTexelMap() {
  std::vector<std::string> map(kArea * kArea, "..");
  for (int j = 0; j < kArea; ++j) {
    for (int i = 0; i < kArea; ++i) {
      const std::uint32_t c = static_cast<std::uint32_t>(GetDrawTargetPixel(i, j)) & 0xFFFFFF;
      const int r = static_cast<int>(c >> 16), g = static_cast<int>(c >> 8 & 0xFF);
      std::string& cell = map[static_cast<std::size_t>(j * kArea + i)];
      if (c == 0) continue;
      if ((c & 0xFF) == 0xFF && r >= 0x20 && g >= 0x20 && (r - 0x20) % 16 == 0 && (g - 0x20) % 16 == 0)
        cell = std::string{static_cast<char>('0' + (r - 0x20) / 16), static_cast<char>('0' + (g - 0x20) / 16)};
      else
        cell = "??";
    }
  }
  return map;
}

std::string Show(const std::vector<std::string>& map) {
  std::string text;
  for (int j = 0; j < kArea; ++j) {
    bool any = false;
    std::string line;
    for (int i = 0; i < kArea; ++i) {
      line += map[static_cast<std::size_t>(j * kArea + i)] + ' ';
      any = any || map[static_cast<std::size_t>(j * kArea + i)] != "..";
    }
    if (any) text += "row " + std::to_string(j) + ": " + line + '\n';
  }
  return text;
}

// Which screen pixels a draw lights, read in one copy of the square.
std::vector<bool> LitMap() {
  std::vector<std::uint32_t> pixels(kArea * kArea);
  BASEIMAGE image = windowtest::ImageOver(pixels.data(), kArea, kArea, false);
  EXPECT_EQ(CopyDrawTargetToBaseImage(0, 0, kArea, kArea, &image, 0, 0), 0);
  std::vector<bool> lit(kArea * kArea);
  for (std::size_t i = 0; i < lit.size(); ++i) lit[i] = (pixels[i] & 0xFFFFFF) != 0;
  return lit;
}

std::string ShowLit(const std::vector<bool>& lit) {
  std::string text;
  for (int j = 0; j < kArea; ++j) {
    std::string line;
    for (int i = 0; i < kArea; ++i) line += lit[static_cast<std::size_t>(j * kArea + i)] ? '#' : '.';
    if (line.find('#') != std::string::npos) text += "row " + std::to_string(j) + ": " + line + '\n';
  }
  return text;
}

// Draws a list of draws on each renderer in turn, each renderer started
// afresh, and compares the pixels every draw lit on software with those it
// lit on the record devices.
class AcrossRenderersFixture : public windowtest::EveryRendererInTurnFixture {
 protected:
  // The draws are compared, not timed: what the renderers' starts and ends
  // wait for on the clock passes at once.
  testsupport::QuickClock clock_;

  using LitMaps = std::vector<std::vector<std::vector<bool>>>;  // per renderer, per draw

  // `drawOne(i)` draws draw i on a cleared screen, which is then read;
  // empty when a draw fails fatally.
  LitMaps LitMapsOnEveryRenderer(std::size_t count, const std::function<void(std::size_t)>& drawOne) {
    LitMaps maps;
    OnEveryRendererInTurn([&] {
      std::vector<std::vector<bool>> ofRenderer;
      for (std::size_t i = 0; i < count; ++i) {
        ClearScreen();
        if (!HasFatalFailure()) drawOne(i);
        if (HasFatalFailure()) return;
        ofRenderer.push_back(LitMap());
      }
      maps.push_back(std::move(ofRenderer));
    });
    if (HasFatalFailure()) return {};
    return maps;
  }

  static void ExpectDevicesLightWhatSoftwareLights(const LitMaps& maps, std::size_t i) {
    EXPECT_EQ(ShowLit(maps[0][i]), ShowLit(maps[1][i])) << "software against record-d3d11";
    EXPECT_EQ(ShowLit(maps[0][i]), ShowLit(maps[2][i])) << "software against record-d3d9";
  }
};

class TurnedTextAcrossRenderersTest : public AcrossRenderersFixture {};

// "Wg" of a plain font turned about its point (3, 5) on (50, 50) by each
// right angle, at scale 1 and 2, written across and down: every renderer
// lights the same pixels.
TEST_F(TurnedTextAcrossRenderersTest, RightAngleTurnsLightTheSamePixelsOnEveryRenderer) {
  struct Draw {
    double angle, scale;
    int vertical;
  };
  std::vector<Draw> draws;
  for (const int vertical : {0, 1})
    for (const double scale : {1.0, 2.0})
      for (int quarters = 0; quarters <= 3; ++quarters) draws.push_back({quarters * kQuarterTurn, scale, vertical});
  const LitMaps maps = LitMapsOnEveryRenderer(draws.size(), [&](std::size_t i) {
    const Draw& d = draws[i];
    const int font = CreateFontHandleByName("Arial", 16, -1, DX_FONTTYPE_NORMAL, -1, -1, 0);
    ASSERT_GE(font, 0);
    ASSERT_EQ(DrawTextRotatedWithFont(50, 50, d.scale, d.scale, 3.0, 5.0, d.angle, 0xFFFFFF, font, 0, d.vertical, "Wg"), 0);
    Handle_Delete(font);
  });
  ASSERT_EQ(maps.size(), 3u);
  for (std::size_t i = 0; i < draws.size(); ++i) {
    SCOPED_TRACE("angle " + std::to_string(draws[i].angle) + ", scale " + std::to_string(draws[i].scale) +
                 (draws[i].vertical != 0 ? ", vertical" : ""));
    EXPECT_NE(ShowLit(maps[0][i]), "");
    ExpectDevicesLightWhatSoftwareLights(maps, i);
  }
}

class TurnedTextDrawTest : public windowtest::EachRendererFixture {
 protected:
  testsupport::QuickClock clock_;  // the draws are compared, not timed
};

// An image glyph 4 x 6 set at (1, 2) of its cell, in text drawn upright,
// scaled by 2 and by 3 and 2, and turned a quarter turn about the text's
// point at scale 1 and 2, in plain, antialiased and edged fonts (an
// antialiased text goes through a work image on software), and added onto the screen
// (which sends any text through the work image on software). The font's
// height adjustment lifts the text's base point by `lift` pixels at scale
// 1, found from the upright draw. Added, every texel shows once.
TEST_P(TurnedTextDrawTest, AnImageGlyphShowsEveryTexelWhereTheScaleOrTurnPutsIt) {
  std::vector<std::uint32_t> pixels;
  for (int y = 0; y < kGlyphH; ++y)
    for (int x = 0; x < kGlyphW; ++x) pixels.push_back(TexelColor(x, y));
  const BASEIMAGE image = windowtest::ImageOver(pixels.data(), kGlyphW, kGlyphH, false);
  const int graph = CreateGraphFromBaseImage(&image);
  ASSERT_GT(graph, 0);
  constexpr int kDrawX = 1, kDrawY = 2;
  for (const int type :
       {DX_FONTTYPE_NORMAL, DX_FONTTYPE_ANTIALIASING, DX_FONTTYPE_EDGE, DX_FONTTYPE_ANTIALIASING_EDGE}) {
    SCOPED_TRACE("font type " + std::to_string(type));
    const int font = CreateFontHandleByName("Arial", 16, -1, type, -1, -1, 0);
    ASSERT_GE(font, 0);
    ASSERT_EQ(AddFontImageGlyph(font, "A", graph, kDrawX, kDrawY, kGlyphW + 2), 0);

    ASSERT_NO_FATAL_FAILURE(ClearScreen());
    ASSERT_EQ(DrawTextWithFont(10, 10, "A", 0xFFFFFF, font), 0);
    const std::vector<std::string> upright = ReadTexelMap();
    int lift = -1;
    for (int y = 0; y < kArea && lift < 0; ++y)
      if (upright[static_cast<std::size_t>(y * kArea + 10 + kDrawX)] == "00") lift = 10 + kDrawY - y;
    ASSERT_GE(lift, 0);
    ASSERT_LE(lift, 3);

    // Texel (i, j) at every screen pixel `place` gives it.
    using Place = std::function<void(int i, int j, const std::function<void(int x, int y)>& at)>;
    auto expected = [](const Place& place) {
      std::vector<std::string> map(kArea * kArea, "..");
      for (int j = 0; j < kGlyphH; ++j)
        for (int i = 0; i < kGlyphW; ++i)
          place(i, j, [&](int x, int y) {
            map[static_cast<std::size_t>(y * kArea + x)] =
                std::string{static_cast<char>('0' + i), static_cast<char>('0' + j)};
          });
      return map;
    };
    auto scaled = [&](int sx, int sy, int from = 10) {
      return [=](int i, int j, const std::function<void(int, int)>& at) {
        for (int a = 0; a < sx; ++a)
          for (int b = 0; b < sy; ++b) at(from + sx * (kDrawX + i) + a, from + sy * (kDrawY + j - lift) + b);
      };
    };
    // The upright draw at (30, 20) turned clockwise about that point, lift
    // and all: text pixel (p, q) lands on screen pixel (30 - (q - lift) - 1,
    // 20 + p) at scale 1.
    auto turned = [&](int s) {
      return [=](int i, int j, const std::function<void(int, int)>& at) {
        for (int a = 0; a < s; ++a)
          for (int b = 0; b < s; ++b) at(30 - s * (kDrawY + j - lift) - 1 - b, 20 + s * (kDrawX + i) + a);
      };
    };
    struct Case {
      const char* what;
      std::function<int()> draw;
      Place place;
    };
    const Case cases[] = {
        {"upright", [&] { return DrawTextWithFont(10, 10, "A", 0xFFFFFF, font); }, scaled(1, 1)},
        {"scaled by 2", [&] { return DrawTextScaledWithFont(10.0f, 10.0f, 2.0, 2.0, "A", 0xFFFFFF, font); },
         scaled(2, 2)},
        {"scaled by 3 and 2", [&] { return DrawTextScaledWithFont(10.0f, 10.0f, 3.0, 2.0, "A", 0xFFFFFF, font); },
         scaled(3, 2)},
        {"scaled by 2 at 10.75",
         [&] { return DrawTextScaledWithFont(10.75f, 10.75f, 2.0, 2.0, "A", 0xFFFFFF, font); }, scaled(2, 2, 11)},
        {"turned a quarter turn",
         [&] { return DrawTextRotatedWithFont(30, 20, 1.0, 1.0, 0.0, 0.0, kQuarterTurn, 0xFFFFFF, font, 0, 0, "A"); },
         turned(1)},
        {"turned a quarter turn at scale 2",
         [&] { return DrawTextRotatedWithFont(30, 20, 2.0, 2.0, 0.0, 0.0, kQuarterTurn, 0xFFFFFF, font, 0, 0, "A"); },
         turned(2)},
    };
    for (const int blend : {0, 2}) {
      for (const Case& c : cases) {
        ASSERT_NO_FATAL_FAILURE(ClearScreen());
        // Added onto the black screen the texels keep their colours.
        ASSERT_EQ(SetBlendModeAndParam(blend, 255), 0);
        ASSERT_EQ(c.draw(), 0) << c.what;
        ASSERT_EQ(SetBlendModeAndParam(0, 255), 0);
        EXPECT_EQ(Show(ReadTexelMap()), Show(expected(c.place))) << c.what << (blend != 0 ? ", added" : "");
      }
    }
    // Written down, the turning call at angle 0 shows the glyph where the
    // plain vertical draw does.
    ASSERT_NO_FATAL_FAILURE(ClearScreen());
    ASSERT_EQ(DrawTextWithFont(30, 20, "A\nA", 0xFFFFFF, font, 0, 1), 0);
    const std::vector<std::string> down = ReadTexelMap();
    ASSERT_NE(Show(down), "");
    ASSERT_NO_FATAL_FAILURE(ClearScreen());
    ASSERT_EQ(DrawTextRotatedWithFont(30, 20, 1.0, 1.0, 0.0, 0.0, 0.0, 0xFFFFFF, font, 0, 1, "A\nA"), 0);
    EXPECT_EQ(Show(ReadTexelMap()), Show(down)) << "vertical, turned by 0";
    Handle_Delete(font);
  }
  ASSERT_EQ(DeleteGraphHandle(graph), 0);
}

INSTANTIATE_TEST_SUITE_P(Renderers, TurnedTextDrawTest, ::testing::ValuesIn(windowtest::kEveryRenderer),
                         windowtest::RendererParamName);

}  // namespace

namespace {

// Pixel (x, y) of a map turned a quarter turn clockwise about the point
// (px, py): the pixel whose square the turn puts it on.
std::vector<bool> TurnedAbout(const std::vector<bool>& lit, int px, int py) {
  std::vector<bool> out(kArea * kArea);
  for (int y = 0; y < kArea; ++y)
    for (int x = 0; x < kArea; ++x) {
      if (!lit[static_cast<std::size_t>(y * kArea + x)]) continue;
      const int tx = px - (y - py) - 1, ty = py + (x - px);
      if (tx >= 0 && tx < kArea && ty >= 0 && ty < kArea) out[static_cast<std::size_t>(ty * kArea + tx)] = true;
    }
  return out;
}

class VerticalTurnedTextTest : public windowtest::EachRendererFixture {
 protected:
  testsupport::QuickClock clock_;  // the draws are compared, not timed
};

// Vertical text of two columns drawn with the turning call lands where
// the plain vertical draw at the same point lands: unturned, and at a
// quarter turn where that draw turned about the point lands, at scale 1
// and 2, with and without an edge.
TEST_P(VerticalTurnedTextTest, TurnedVerticalTextLandsWhereThePlainVerticalTextTurnedLands) {
  for (const int type : {DX_FONTTYPE_NORMAL, DX_FONTTYPE_EDGE}) {
    SCOPED_TRACE("font type " + std::to_string(type));
    const int font = CreateFontHandleByName("Arial", 16, -1, type, -1, -1, 0);
    ASSERT_GE(font, 0);
    for (const double scale : {1.0, 2.0}) {
      SCOPED_TRACE("scale " + std::to_string(scale));
      ASSERT_NO_FATAL_FAILURE(ClearScreen());
      if (scale == 1.0)
        ASSERT_EQ(DrawTextWithFont(40, 20, "A\nA", 0xFFFFFF, font, 0x808080, 1), 0);
      else
        ASSERT_EQ(DrawTextScaledWithFont(40.0f, 20.0f, scale, scale, "A\nA", 0xFFFFFF, font, 0x808080, 1), 0);
      const std::vector<bool> plain = LitMap();
      ASSERT_NE(ShowLit(plain), "");
      ASSERT_NO_FATAL_FAILURE(ClearScreen());
      ASSERT_EQ(DrawTextRotatedWithFont(40, 20, scale, scale, 0.0, 0.0, 0.0, 0xFFFFFF, font, 0x808080, 1, "A\nA"), 0);
      EXPECT_EQ(ShowLit(LitMap()), ShowLit(plain)) << "unturned";
      ASSERT_NO_FATAL_FAILURE(ClearScreen());
      ASSERT_EQ(
          DrawTextRotatedWithFont(40, 20, scale, scale, 0.0, 0.0, kQuarterTurn, 0xFFFFFF, font, 0x808080, 1, "A\nA"),
          0);
      EXPECT_EQ(ShowLit(LitMap()), ShowLit(TurnedAbout(plain, 40, 20))) << "a quarter turn";
    }
    Handle_Delete(font);
  }
}

INSTANTIATE_TEST_SUITE_P(Renderers, VerticalTurnedTextTest, ::testing::ValuesIn(windowtest::kEveryRenderer),
                         windowtest::RendererParamName);

}  // namespace

namespace {

class ScaledTextAtFractionsTest : public AcrossRenderersFixture {};

// Scaled text at a fractional position shows each pixel what lies under
// its centre, on every renderer alike: at a whole scale that is the draw at
// a whole position, the first pixel centre at or past the fraction (a half
// rounds down), for vertical glyphs, whose rows run leftwards, as well.
TEST_F(ScaledTextAtFractionsTest, ScaledTextAtAFractionLandsOnTheSamePixelsOnEveryRenderer) {
  struct Draw {
    float x, y;
    double scale;
    int vertical;
    int type;
  };
  std::vector<Draw> draws;
  for (const int type : {DX_FONTTYPE_NORMAL, DX_FONTTYPE_EDGE})
    for (const int vertical : {0, 1})
      for (const double scale : {1.0, 2.0})
        for (const float f : {0.25f, 0.5f, 0.75f}) draws.push_back({30.0f + f, 20.0f + f, scale, vertical, type});
  const LitMaps maps = LitMapsOnEveryRenderer(draws.size(), [&](std::size_t i) {
    const Draw& d = draws[i];
    SCOPED_TRACE("at " + std::to_string(d.x) + ", scale " + std::to_string(d.scale) +
                 (d.vertical != 0 ? ", vertical" : "") + ", font type " + std::to_string(d.type));
    const int font = CreateFontHandleByName("Arial", 16, -1, d.type, -1, -1, 0);
    ASSERT_GE(font, 0);
    const float wholeX = std::ceil(d.x - 0.5f);
    const float wholeY = std::ceil(d.y - 0.5f);
    ASSERT_EQ(DrawTextScaledWithFont(wholeX, wholeY, d.scale, d.scale, "A\nW", 0xFFFFFF, font, 0x808080, d.vertical), 0);
    const std::vector<bool> atWhole = LitMap();
    ASSERT_NO_FATAL_FAILURE(ClearScreen());
    ASSERT_EQ(DrawTextScaledWithFont(d.x, d.y, d.scale, d.scale, "A\nW", 0xFFFFFF, font, 0x808080, d.vertical), 0);
    EXPECT_EQ(ShowLit(LitMap()), ShowLit(atWhole));
    Handle_Delete(font);
  });
  ASSERT_EQ(maps.size(), 3u);
  for (std::size_t i = 0; i < draws.size(); ++i) {
    SCOPED_TRACE("at " + std::to_string(draws[i].x) + ", scale " + std::to_string(draws[i].scale) +
                 (draws[i].vertical != 0 ? ", vertical" : "") + ", font type " + std::to_string(draws[i].type));
    ExpectDevicesLightWhatSoftwareLights(maps, i);
  }
}

}  // namespace

namespace {

class EdgedTextAcrossRenderersTest : public AcrossRenderersFixture {};

// An edged font's edge grows from every ink pixel by the same brush on
// every renderer, whether its glyphs are cached on the CPU or in a texture:
// "A" and "W" with edge sizes 1 to 5, upright and written down.
TEST_F(EdgedTextAcrossRenderersTest, TheEdgeLightsTheSamePixelsOnEveryRenderer) {
  struct Draw {
    int edge, vertical;
  };
  std::vector<Draw> draws;
  for (const int vertical : {0, 1})
    for (int edge = 1; edge <= 5; ++edge) draws.push_back({edge, vertical});
  const LitMaps maps = LitMapsOnEveryRenderer(draws.size(), [&](std::size_t i) {
    const int font = CreateFontHandleByName("Arial", 16, -1, DX_FONTTYPE_EDGE, -1, draws[i].edge, 0);
    ASSERT_GE(font, 0);
    ASSERT_EQ(DrawTextWithFont(30, 20, "AW", 0xFFFFFF, font, 0x808080, draws[i].vertical), 0);
    Handle_Delete(font);
  });
  ASSERT_EQ(maps.size(), 3u);
  for (std::size_t i = 0; i < draws.size(); ++i) {
    SCOPED_TRACE("edge size " + std::to_string(draws[i].edge) + (draws[i].vertical != 0 ? ", vertical" : ""));
    EXPECT_NE(ShowLit(maps[0][i]), "");
    ExpectDevicesLightWhatSoftwareLights(maps, i);
  }
}

}  // namespace

namespace {

class AntialiasedLevelsTest : public windowtest::EachRendererFixture {
 protected:
  testsupport::QuickClock clock_;  // the draws are compared, not timed
};

// The stem of an "I" wholly covers its pixels: in every antialiased type,
// with and without edge, they show the text's colour, on every renderer,
// as a box of that colour under the same blend shows it.
TEST_P(AntialiasedLevelsTest, AFullyCoveredPixelShowsTheTextColour) {
  for (const int blend : {255, 254, 128}) {
    const int mode = blend == 255 ? 0 : 1;
    ASSERT_NO_FATAL_FAILURE(ClearScreen());
    ASSERT_EQ(SetBlendModeAndParam(mode, blend), 0);
    ASSERT_EQ(DrawRect(0, 0, 4, 4, 0xFFFFFF, 1), 0);
    ASSERT_EQ(SetBlendModeAndParam(0, 255), 0);
    const int box = GetDrawTargetPixel(1, 1) & 0xFFFFFF;
    for (const int type : {DX_FONTTYPE_ANTIALIASING, DX_FONTTYPE_ANTIALIASING_EDGE, DX_FONTTYPE_ANTIALIASING_4X4,
                           DX_FONTTYPE_ANTIALIASING_EDGE_4X4, DX_FONTTYPE_ANTIALIASING_8X8,
                           DX_FONTTYPE_ANTIALIASING_16X16, DX_FONTTYPE_ANTIALIASING_EDGE_16X16}) {
      SCOPED_TRACE("font type " + std::to_string(type) + ", blend " + std::to_string(blend));
      const int font = CreateFontHandleByName("Arial", 32, -1, type, -1, -1, 0);
      ASSERT_GE(font, 0);
      ASSERT_NO_FATAL_FAILURE(ClearScreen());
      ASSERT_EQ(SetBlendModeAndParam(mode, blend), 0);
      ASSERT_EQ(DrawTextWithFont(10, 10, "I", 0xFFFFFF, font, 0), 0);
      ASSERT_EQ(SetBlendModeAndParam(0, 255), 0);
      int brightest = 0;
      for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 60; ++x) brightest = std::max(brightest, GetDrawTargetPixel(x, y) & 0xFFFFFF);
      EXPECT_EQ(brightest, box);
      Handle_Delete(font);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Renderers, AntialiasedLevelsTest, ::testing::ValuesIn(windowtest::kEveryRenderer),
                         windowtest::RendererParamName);

}  // namespace

namespace {

class LiftedTextAcrossRenderersTest : public AcrossRenderersFixture {};

// A font's height adjustment lifts its text by half the adjustment at the
// scale of y, also when the text is written down and the lift moves it
// left: with unequal scales, scaled and turned text lands on the same
// pixels on every renderer, also at a scale of y (2.5) that cuts the lift
// to whole pixels and leaves the text half a pixel off the grid.
TEST_F(LiftedTextAcrossRenderersTest, TheLiftFollowsTheScaleOfYOnEveryRenderer) {
  struct Draw {
    double scaleX, scaleY, angle;
    int vertical;
    bool turning;  // the turning call, else the scaling one
  };
  std::vector<Draw> draws;
  for (const int vertical : {0, 1})
    for (const auto& [sx, sy] : {std::pair{3.0, 2.0}, std::pair{2.0, 3.0}}) {
      draws.push_back({sx, sy, 0.0, vertical, false});
      draws.push_back({sx, sy, 0.0, vertical, true});
      draws.push_back({sx, sy, kQuarterTurn, vertical, true});
    }
  // A scale of y that leaves half a pixel of the lift, upright and turned.
  for (const double sx : {1.0, 2.0}) {
    draws.push_back({sx, 2.5, 0.0, 0, false});
    draws.push_back({sx, 2.5, 0.0, 0, true});
    draws.push_back({sx, 2.5, kQuarterTurn, 0, true});
  }
  const LitMaps maps = LitMapsOnEveryRenderer(draws.size(), [&](std::size_t i) {
    const Draw& d = draws[i];
    const int font = CreateFontHandleByName("Arial", 16, -1, DX_FONTTYPE_NORMAL, -1, -1, 0);
    ASSERT_GE(font, 0);
    // A lift of at least one pixel.
    ASSERT_GE(GetFontHandleData(font)->base.heightAdjust, 2);
    if (d.turning)
      ASSERT_EQ(DrawTextRotatedWithFont(50, 40, d.scaleX, d.scaleY, 0.0, 0.0, d.angle, 0xFFFFFF, font, 0, d.vertical,
                                        "Ag"),
                0);
    else
      ASSERT_EQ(DrawTextScaledWithFont(50.0f, 40.0f, d.scaleX, d.scaleY, "Ag", 0xFFFFFF, font, 0, d.vertical), 0);
    Handle_Delete(font);
  });
  ASSERT_EQ(maps.size(), 3u);
  for (std::size_t i = 0; i < draws.size(); ++i) {
    SCOPED_TRACE("scales " + std::to_string(draws[i].scaleX) + " and " + std::to_string(draws[i].scaleY) +
                 (draws[i].turning ? ", turned by " + std::to_string(draws[i].angle) : "") +
                 (draws[i].vertical != 0 ? ", vertical" : ""));
    EXPECT_NE(ShowLit(maps[0][i]), "");
    ExpectDevicesLightWhatSoftwareLights(maps, i);
  }
}

}  // namespace

namespace {

class AntialiasedTextAcrossRenderersTest : public AcrossRenderersFixture {};

// An antialiased font's glyphs take the same grey levels from the font back
// end whether they are cached on the CPU or in a texture, so the faintest
// edge pixels light on every renderer alike, with and without edge.
TEST_F(AntialiasedTextAcrossRenderersTest, TheFaintestLevelsLightTheSamePixelsOnEveryRenderer) {
  const int types[] = {DX_FONTTYPE_ANTIALIASING, DX_FONTTYPE_ANTIALIASING_EDGE};
  const LitMaps maps = LitMapsOnEveryRenderer(std::size(types), [&](std::size_t i) {
    const int font = CreateFontHandleByName("Arial", 16, -1, types[i], -1, -1, 0);
    ASSERT_GE(font, 0);
    ASSERT_EQ(DrawTextWithFont(30, 20, "AWg", 0xFFFFFF, font, 0x808080), 0);
    Handle_Delete(font);
  });
  ASSERT_EQ(maps.size(), 3u);
  for (std::size_t i = 0; i < std::size(types); ++i) {
    SCOPED_TRACE("font type " + std::to_string(types[i]));
    EXPECT_NE(ShowLit(maps[0][i]), "");
    ExpectDevicesLightWhatSoftwareLights(maps, i);
  }
}

}  // namespace

namespace {

class GlyphByGlyphTextAcrossRenderersTest : public AcrossRenderersFixture {
 protected:
  struct Draw {
    int type, vertical;
    double scaleX, scaleY;
    double angle;  // negative: the scaling call
  };

  // "Ag" drawn as each entry says: scaled at (30, 20), or turned about its
  // point (50, 50).
  LitMaps LitMapsOf(const std::vector<Draw>& draws) {
    return LitMapsOnEveryRenderer(draws.size(), [&](std::size_t i) {
      const Draw& d = draws[i];
      const int font = CreateFontHandleByName("Arial", 16, -1, d.type, -1, -1, 0);
      ASSERT_GE(font, 0);
      if (d.angle < 0)
        ASSERT_EQ(
            DrawTextScaledWithFont(30.0f, 20.0f, d.scaleX, d.scaleY, "Ag", 0xFFFFFF, font, 0x808080, d.vertical), 0);
      else
        ASSERT_EQ(DrawTextRotatedWithFont(50, 50, d.scaleX, d.scaleY, 0.0, 0.0, d.angle, 0xFFFFFF, font, 0x808080,
                                          d.vertical, "Ag"),
                  0);
      Handle_Delete(font);
    });
  }

  static std::string What(const Draw& d) {
    return "font type " + std::to_string(d.type) + ", scales " + std::to_string(d.scaleX) + " and " +
           std::to_string(d.scaleY) + (d.angle < 0 ? ", scaled" : ", turned by " + std::to_string(d.angle)) +
           (d.vertical != 0 ? ", vertical" : "");
  }
};

// At a scale along the line that is not whole, each glyph stands at a pen
// position between pixels, and a turn that runs the glyph's texels against
// the screen's axes shows them from that glyph's own lit pixels: "Ag"
// scaled, and turned by each right angle, written across and down, plain,
// edged and antialiased, lights the same pixels on every renderer.
TEST_F(GlyphByGlyphTextAcrossRenderersTest, RightAngleTurnsAtAPartScaleLightTheSamePixelsOnEveryRenderer) {
  std::vector<Draw> draws;
  for (const int type : {DX_FONTTYPE_NORMAL, DX_FONTTYPE_EDGE, DX_FONTTYPE_ANTIALIASING})
    for (const int vertical : {0, 1})
      for (const auto& [sx, sy] : {std::pair{2.5, 1.0}, std::pair{1.0, 2.5}, std::pair{1.25, 2.5}})
        for (int quarters = -1; quarters <= 3; ++quarters)
          draws.push_back({type, vertical, sx, sy, quarters < 0 ? -1.0 : quarters * kQuarterTurn});
  const LitMaps maps = LitMapsOf(draws);
  ASSERT_EQ(maps.size(), 3u);
  for (std::size_t i = 0; i < draws.size(); ++i) {
    SCOPED_TRACE(What(draws[i]));
    EXPECT_NE(ShowLit(maps[0][i]), "");
    ExpectDevicesLightWhatSoftwareLights(maps, i);
  }
}

// The record devices place corners on their hardware's grids, 1/256 pixel
// on Direct3D 11 (and so the software renderer) and 1/16 on Direct3D 9, so
// on a slanted glyph edge or texel border a pixel centre that near it may
// fall on either side: record-d3d9 may light a pixel otherwise than
// record-d3d11 only where the shape record-d3d11 lights has an edge, next
// to a pixel on the other side of it. The pixels it lights otherwise
// elsewhere, listed.
std::string LitOtherwiseAwayFromTheEdges(const std::vector<bool>& d3d11, const std::vector<bool>& d3d9) {
  std::string away;
  for (int y = 0; y < kArea; ++y)
    for (int x = 0; x < kArea; ++x) {
      const std::size_t at = static_cast<std::size_t>(y * kArea + x);
      if (d3d11[at] == d3d9[at]) continue;
      bool edge = false;
      for (const auto& [dx, dy] : {std::pair{1, 0}, std::pair{-1, 0}, std::pair{0, 1}, std::pair{0, -1}}) {
        const int nx = x + dx, ny = y + dy;
        if (nx >= 0 && nx < kArea && ny >= 0 && ny < kArea)
          edge = edge || d3d11[static_cast<std::size_t>(ny * kArea + nx)] != d3d11[at];
      }
      if (!edge) away += "(" + std::to_string(x) + "," + std::to_string(y) + ") ";
    }
  return away;
}

// Turned by other angles, each glyph's quad has slanted edges: software
// lights the pixels record-d3d11 lights, whose grid it shares, and
// record-d3d9 differs from them only along the edges of what they light.
TEST_F(GlyphByGlyphTextAcrossRenderersTest, OtherTurnsLightThePixelsOfTheDirect3D11Grid) {
  std::vector<Draw> draws;
  for (const int type : {DX_FONTTYPE_NORMAL, DX_FONTTYPE_EDGE})
    for (const int vertical : {0, 1})
      for (const auto& [sx, sy] : {std::pair{2.5, 1.0}, std::pair{1.0, 2.5}})
        for (const double angle : {0.3, 1.0, 2.5}) draws.push_back({type, vertical, sx, sy, angle});
  const LitMaps maps = LitMapsOf(draws);
  ASSERT_EQ(maps.size(), 3u);
  for (std::size_t i = 0; i < draws.size(); ++i) {
    SCOPED_TRACE(What(draws[i]));
    EXPECT_NE(ShowLit(maps[0][i]), "");
    EXPECT_EQ(ShowLit(maps[0][i]), ShowLit(maps[1][i])) << "software against record-d3d11";
    EXPECT_EQ(LitOtherwiseAwayFromTheEdges(maps[1][i], maps[2][i]), "") << "record-d3d9 against record-d3d11";
  }
}

}  // namespace

namespace {

class ImageGlyphAtPartScalesTest : public AcrossRenderersFixture {};

// An image glyph of texels that name their own column and row, twice in a
// line at 2.25 x 1.5, scaled and turned by each right angle: the second
// glyph's pen stands between pixels and texel borders fall on pixel centres,
// and every renderer shows the same texel on every pixel.
TEST_F(ImageGlyphAtPartScalesTest, EveryRendererShowsTheSameTexels) {
  std::vector<std::uint32_t> pixels;
  for (int y = 0; y < kGlyphH; ++y)
    for (int x = 0; x < kGlyphW; ++x) pixels.push_back(TexelColor(x, y));
  std::vector<std::vector<std::string>> maps[3];
  int r = 0;
  for (const windowtest::RendererParam& renderer : windowtest::kEveryRenderer) {
    SCOPED_TRACE(renderer.name);
    ResetAll();
    StartGraphics(renderer.device);
    ASSERT_FALSE(HasFatalFailure());
    const BASEIMAGE image = windowtest::ImageOver(pixels.data(), kGlyphW, kGlyphH, false);
    const int graph = CreateGraphFromBaseImage(&image);
    ASSERT_GT(graph, 0);
    const int font = CreateFontHandleByName("Arial", 16, -1, DX_FONTTYPE_NORMAL, -1, -1, 0);
    ASSERT_GE(font, 0);
    ASSERT_EQ(AddFontImageGlyph(font, "A", graph, 1, 2, kGlyphW + 1), 0);
    for (int quarters = -1; quarters <= 3; ++quarters) {
      ASSERT_NO_FATAL_FAILURE(ClearScreen());
      if (quarters < 0)
        ASSERT_EQ(DrawTextScaledWithFont(20.0f, 20.0f, 2.25, 1.5, "AA", 0xFFFFFF, font), 0);
      else
        ASSERT_EQ(DrawTextRotatedWithFont(50, 50, 2.25, 1.5, 0.0, 0.0, quarters * kQuarterTurn, 0xFFFFFF, font, 0, 0,
                                          "AA"),
                  0);
      maps[r].push_back(ReadTexelMap());
    }
    Handle_Delete(font);
    ASSERT_EQ(DeleteGraphHandle(graph), 0);
    EndGraphics();
    ++r;
  }
  for (std::size_t i = 0; i < maps[0].size(); ++i) {
    SCOPED_TRACE(i == 0 ? std::string("scaled") : "turned " + std::to_string(i - 1) + " quarters");
    EXPECT_NE(Show(maps[0][i]), "");
    EXPECT_EQ(Show(maps[0][i]), Show(maps[1][i])) << "software against record-d3d11";
    EXPECT_EQ(Show(maps[0][i]), Show(maps[2][i])) << "software against record-d3d9";
  }
}

}  // namespace

namespace {

class ScaledColumnsTest : public windowtest::EachRendererFixture {
 protected:
  testsupport::QuickClock clock_;  // the draws are compared, not timed
};

// Vertical text scaled 2 x 1.5 at a place between pixels: "A\nA" lights
// what "A" alone lights at the point and what it lights twice the line
// advance further left, so each column is placed as a text of its own.
TEST_P(ScaledColumnsTest, ALineFeedStartsTheNextColumnOneScaledLineAdvanceLeft) {
  const int font = CreateFontHandleByName("Arial", 16, -1, DX_FONTTYPE_EDGE, -1, -1, 0);
  ASSERT_GE(font, 0);
  const FontHandleData* data = GetFontHandleData(font);
  const int advance = data->base.height - data->base.heightAdjust;
  constexpr double kScaleX = 2.0, kScaleY = 1.5;
  auto draw = [&](float x, const char* text) {
    ClearScreen();
    EXPECT_EQ(DrawTextScaledWithFont(x, 20.25f, kScaleX, kScaleY, text, 0xFFFFFF, font, 0x808080, 1), 0);
    return LitMap();
  };
  const std::vector<bool> first = draw(60.5f, "A");
  const std::vector<bool> second = draw(static_cast<float>(60.5 - advance * kScaleX), "A");
  std::vector<bool> both(first.size());
  for (std::size_t i = 0; i < both.size(); ++i) both[i] = first[i] || second[i];
  ASSERT_NE(ShowLit(first), "");
  EXPECT_EQ(ShowLit(draw(60.5f, "A\nA")), ShowLit(both));
  Handle_Delete(font);
}

INSTANTIATE_TEST_SUITE_P(Renderers, ScaledColumnsTest, ::testing::ValuesIn(windowtest::kEveryRenderer),
                         windowtest::RendererParamName);

}  // namespace
