// Add mode and subtract mode hold each colour channel at its own limits on
// every renderer and every kind of draw: a channel that overflows stays at
// 255 and one that goes below zero stays at 0, without touching the channel
// next to it, and every bit of an unsaturated channel is kept.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "DxBaseImage.h"
#include "DxGraphics.h"
#include "Library/Window/EachRendererFixture.h"

namespace {

using namespace GameLib;

constexpr int kAdd = 2;
constexpr int kSub = 3;

// The amount a channel c brings at blend parameter p: c * p / 255. The
// channel values of the table scale exactly or far from a rounding edge at
// p = 128 (255 -> 128, 128 -> 64), so rounding up or down gives the same.
std::uint32_t Amount(std::uint32_t c, int p) { return c * static_cast<std::uint32_t>(p) / 255; }

// The hand-worked result: each channel saturated on its own.
std::uint32_t Expected(int mode, std::uint32_t dest, std::uint32_t src, int p) {
  std::uint32_t out = 0;
  for (int shift = 0; shift <= 16; shift += 8) {
    const auto d = static_cast<std::int32_t>((dest >> shift) & 0xFF);
    const auto a = static_cast<std::int32_t>(Amount((src >> shift) & 0xFF, p));
    const std::int32_t v = mode == kAdd ? std::min(d + a, 255) : std::max(d - a, 0);
    out |= static_cast<std::uint32_t>(v) << shift;
  }
  return out;
}

struct Case {
  int mode, param;
  std::uint32_t dest, src;
};

const Case kCases[] = {
    {kAdd, 255, 0x008000, 0x008000},  // green overflows: red stays 0
    {kAdd, 255, 0x00FF01, 0x0001FF},  // green and blue overflow
    {kAdd, 255, 0xFF0000, 0x010000},  // red overflows
    {kAdd, 255, 0x010101, 0x010101},  // the lowest bits add up
    {kAdd, 255, 0x204060, 0x102030},  // nothing saturates
    {kAdd, 128, 0x00C000, 0x00FF00},  // green overflows after scaling
    {kAdd, 128, 0xC0C0C0, 0x808080},  // every channel: 0xC0 + 0x40
    {kSub, 255, 0x000000, 0x000000},  // nothing from black stays black
    {kSub, 255, 0x204060, 0x408020},  // red and green go below zero
    {kSub, 255, 0x030303, 0x010101},  // the lowest bits subtract
    {kSub, 128, 0x000080, 0x80FF80},  // red, green held; blue 0x80 - 0x40
    {kSub, 128, 0x808080, 0xFF0000},  // red 0x80 - 0x80
};

std::string Hex(std::uint32_t v) {
  char text[16];
  std::snprintf(text, sizeof text, "%06X", v);
  return text;
}

class SaturatedBlendTest : public windowtest::EachRendererFixture {
 protected:
  static constexpr int kSide = 40;  // wide enough for the wide loops of the blits

  // A graph of one colour.
  static int Plain(std::uint32_t colour) {
    std::vector<std::uint32_t> pixels(kSide * kSide, colour);
    const BASEIMAGE image = windowtest::ImageOver(pixels.data(), kSide, kSide, false);
    return CreateGraphFromBaseImage(&image);
  }

  // Fills the screen with `dest`, draws `draw` in the case's mode and
  // returns the pixel at (x, y).
  template <class Draw>
  static std::uint32_t Run(const Case& c, int x, int y, Draw draw) {
    EXPECT_EQ(SelectDrawTarget(DX_SCREEN_BACK), 0);
    EXPECT_EQ(SetBlendModeAndParam(0, 255), 0);
    EXPECT_EQ(DrawRect(0, 0, 128, 128, static_cast<int>(c.dest), 1), 0);
    EXPECT_EQ(SetBlendModeAndParam(c.mode, c.param), 0);
    EXPECT_EQ(draw(), 0);
    EXPECT_EQ(SetBlendModeAndParam(0, 255), 0);
    return static_cast<std::uint32_t>(GetDrawTargetPixel(x, y)) & 0xFFFFFF;
  }
};

TEST_P(SaturatedBlendTest, EveryDrawSaturatesEachChannelOnItsOwn) {
  for (const Case& c : kCases) {
    const std::string what = std::string(c.mode == kAdd ? "add " : "sub ") + std::to_string(c.param) + " " +
                             Hex(c.dest) + " with " + Hex(c.src);
    const std::uint32_t want = Expected(c.mode, c.dest, c.src, c.param);
    const int graph = Plain(c.src);
    ASSERT_NE(graph, -1) << what;
    const int col = static_cast<int>(c.src);
    struct Draw {
      const char* name;
      int x, y;
      std::uint32_t got;
    };
    const Draw draws[] = {
        {"graph", 30, 20, Run(c, 30, 20, [&] { return DrawGraphAt(10, 10, graph, 0); })},
        {"stretched", 50, 30, Run(c, 50, 30, [&] { return DrawGraphStretched(10, 10, 100, 70, graph, 0); })},
        {"turned", 60, 60, Run(c, 60, 60, [&] { return DrawGraphRotatedF(60.0f, 60.0f, 1.0, 0.5, graph, 0); })},
        {"box", 30, 20, Run(c, 30, 20, [&] { return DrawRect(10, 10, 60, 40, col, 1); })},
        {"line", 30, 20, Run(c, 30, 20, [&] { return DrawLineSegment(5, 20, 70, 20, col); })},
        {"triangle", 30, 30, Run(c, 30, 30, [&] { return DrawTriangleShape(10, 10, 90, 20, 20, 80, col, 1); })},
        {"circle", 40, 40, Run(c, 40, 40, [&] { return DrawCircleShape(40, 40, 20, col, 1); })},
    };
    for (const Draw& d : draws) EXPECT_EQ(Hex(d.got), Hex(want)) << d.name << ": " << what;
    EXPECT_EQ(DeleteGraphHandle(graph), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(EachRenderer, SaturatedBlendTest, ::testing::ValuesIn(windowtest::kEveryRenderer),
                         windowtest::RendererParamName);

}  // namespace
