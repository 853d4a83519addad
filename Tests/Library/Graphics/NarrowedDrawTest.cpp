// A draw cut by a narrow draw region, on the 32- and 16-bit software
// screens and on both Direct3D record devices: inside the region it shows
// exactly what the same draw shows over the whole screen, and outside it
// nothing. Cells cut from a sheet (plain and mirrored), and a sheet
// stretched larger, smaller and mirrored (once without transparency) and
// turned, each in blend mode 1, under an alpha test, in blend mode 9 and
// through a cross-fading blend graph: the draws whose software path takes
// only the texels the region lets it reach. The stretches put no pixel
// centre of a narrowed row exactly on a texel border, where the devices'
// rounding of a clipped quad may fall either way.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "DxBaseImage.h"
#include "DxGraphics.h"
#include "Library/Window/EachRendererFixture.h"

namespace {

using namespace GameLib;

constexpr int kSheetW = 64;
constexpr int kSheetH = 48;
// The area drawn in and read back.
constexpr int kAreaW = 160;
constexpr int kAreaH = 120;
constexpr int kBackground = 0x406080;

// The back screen's pixels over the area, 0xRRGGBB.
std::vector<std::uint32_t> ReadArea() {
  std::vector<std::uint32_t> pixels(static_cast<std::size_t>(kAreaW) * kAreaH);
  BASEIMAGE image = windowtest::ImageOver(pixels.data(), kAreaW, kAreaH, false);
  EXPECT_EQ(CopyDrawTargetToBaseImage(0, 0, kAreaW, kAreaH, &image, 0, 0), 0);
  for (std::uint32_t& p : pixels) p &= 0xFFFFFF;
  return pixels;
}

// A sheet whose every texel differs from its neighbours in colour, and
// whose alpha steps across every level, so that a texel read in another's
// place shows and an alpha test keeps some texels of any part and drops
// others.
int MakeSheet(bool alpha, int salt) {
  std::vector<std::uint32_t> pixels(static_cast<std::size_t>(kSheetW) * kSheetH);
  for (int y = 0; y < kSheetH; ++y) {
    for (int x = 0; x < kSheetW; ++x) {
      const std::uint32_t a = static_cast<std::uint32_t>((x * 37 + y * 23 + salt) * 5) & 0xFF;
      pixels[static_cast<std::size_t>(y) * kSheetW + x] = a << 24 | static_cast<std::uint32_t>(x * 4 + salt) << 16 |
                                                          static_cast<std::uint32_t>(y * 5) << 8 |
                                                          static_cast<std::uint32_t>((x * 7 + y * 11) & 0xFF);
    }
  }
  const BASEIMAGE image = windowtest::ImageOver(pixels.data(), kSheetW, kSheetH, alpha);
  return CreateGraphFromBaseImage(&image);
}

struct Screen {
  const char* name;
  const char* device;  // STANDIN_GRAPHICS_DEVICE, or null for the software renderer
  int colorBits;
};

const Screen kScreens[] = {{"software", nullptr, 32},
                           {"software_16bit", nullptr, 16},
                           {"record_d3d11", "record-d3d11", 32},
                           {"record_d3d9", "record-d3d9", 32}};

class NarrowedDrawTest : public windowtest::WindowFixture, public ::testing::WithParamInterface<Screen> {
 protected:
  void SetUp() override {
    WindowFixture::SetUp();
    ASSERT_NO_FATAL_FAILURE(StartGraphics(GetParam().device, GetParam().colorBits));
  }
  void TearDown() override {
    EndGraphics();
    WindowFixture::TearDown();
  }
};

TEST_P(NarrowedDrawTest, InsideANarrowRegionADrawShowsWhatItShowsWhole) {
  const int sheet = MakeSheet(true, 0);
  const int fade = MakeSheet(true, 90);
  ASSERT_GT(sheet, 0);
  ASSERT_GT(fade, 0);
  ASSERT_EQ(SelectDrawTarget(DX_SCREEN_BACK), 0);

  struct Draw {
    const char* name;
    std::function<int()> run;
  };
  const Draw draws[] = {
      {"cell", [&] { return DrawGraphRect(20, 14, 24, 8, 32, 24, sheet, 1); }},
      {"mirrored cell", [&] { return DrawGraphRect(20, 14, 24, 8, 32, 24, sheet, 1, 1, 0); }},
      {"cell upside down", [&] { return DrawGraphRect(20, 14, 8, 16, 40, 24, sheet, 1, 0, 1); }},
      {"larger", [&] { return DrawGraphStretched(6, 4, 6 + 141, 4 + 101, sheet, 1); }},
      {"larger, opaque", [&] { return DrawGraphStretched(6, 4, 6 + 141, 4 + 101, sheet, 0); }},
      {"smaller", [&] { return DrawGraphStretched(10, 12, 10 + 37, 12 + 29, sheet, 1); }},
      {"larger mirrored", [&] { return DrawGraphStretched(150, 4, 50, 107, sheet, 1); }},
      {"smaller mirrored", [&] { return DrawGraphStretched(60, 50, 20, 20, sheet, 1); }},
      {"turned larger", [&] { return DrawGraphRotatedF(80.0f, 60.0f, 1.5, 0.5, sheet, 1); }},
      {"turned smaller mirrored", [&] { return DrawGraphRotatedF(40.0f, 30.0f, 0.7, -0.4, sheet, 1, 1, 1); }},
  };
  struct Kind {
    const char* name;
    std::function<void()> set, reset;
  };
  const int ratio[1] = {100};
  const int none[1] = {0};
  const Kind kinds[] = {
      {"alpha", [] { SetBlendModeAndParam(1, 255); }, [] {}},
      {"alpha test", [] { SetBlendModeAndParam(1, 200), SetAlphaTestMode(5, 128); }, [] { SetAlphaTestMode(-1, 0); }},
      {"mode 9", [] { SetBlendModeAndParam(9, 255); }, [] {}},
      {"cross-fade", [&] { SetBlendModeAndParam(1, 255), SetBlendGraphParameters(fade, 0, ratio); },
       [&] { SetBlendGraphParameters(-1, 0, none); }},
  };
  // Regions a few pixels wide and high at the draws' edges and inside.
  const standin::RECT regions[] = {{0, 0, 27, 160}, {33, 17, 41, 23}, {44, 0, 160, 19}, {5, 30, 160, 31}};

  ASSERT_EQ(DrawRect(0, 0, 640, 480, kBackground, 1), 0);
  const std::vector<std::uint32_t> blank = ReadArea();
  for (const Kind& kind : kinds) {
    for (const Draw& draw : draws) {
      SCOPED_TRACE(std::string(kind.name) + ", " + draw.name);
      ASSERT_EQ(DrawRect(0, 0, 640, 480, kBackground, 1), 0);
      kind.set();
      ASSERT_EQ(draw.run(), 0);
      kind.reset();
      SetBlendModeAndParam(0, 255);
      const std::vector<std::uint32_t> whole = ReadArea();
      for (const standin::RECT& r : regions) {
        ASSERT_EQ(DrawRect(0, 0, 640, 480, kBackground, 1), 0);
        ASSERT_EQ(SetDrawRegion(r.left, r.top, r.right, r.bottom), 0);
        kind.set();
        ASSERT_EQ(draw.run(), 0);
        kind.reset();
        SetBlendModeAndParam(0, 255);
        ASSERT_EQ(SetDrawRegion(0, 0, 640, 480), 0);
        const std::vector<std::uint32_t> narrowed = ReadArea();
        int wrong = 0, firstX = -1, firstY = -1;
        for (int y = 0; y < kAreaH; ++y) {
          for (int x = 0; x < kAreaW; ++x) {
            const bool inside = x >= r.left && x < r.right && y >= r.top && y < r.bottom;
            const std::size_t i = static_cast<std::size_t>(y) * kAreaW + x;
            if (narrowed[i] != (inside ? whole[i] : blank[i]) && wrong++ == 0) firstX = x, firstY = y;
          }
        }
        EXPECT_EQ(wrong, 0) << "region (" << r.left << ", " << r.top << ")-(" << r.right << ", " << r.bottom
                            << "), first at " << firstX << ", " << firstY;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Screens, NarrowedDrawTest, ::testing::ValuesIn(kScreens),
                         [](const ::testing::TestParamInfo<Screen>& info) { return std::string(info.param.name); });

}  // namespace
