// Software graphs drawn whole with transparency after their pixels changed:
// every way of rewriting a graph's pixels gives, drawn whole, what the same
// graph shows drawn one pixel off the screen's left edge (the clipped
// draw), and what its pixels say. And a drawable graph drawn onto itself,
// the two rectangles overlapping in each direction, reads the source as it
// was before the draw, with transparency on and off.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "Core/VirtualMemory.h"
#include "DxBaseImage.h"
#include "DxGraphics.h"
#include "DxGraphicsFilter.h"
#include "DxMemory.h"
#include "Library/Graphics/GraphLoadFixture.h"

namespace {

using namespace GameLib;
using graphicstest::GraphColors;
using graphicstest::GraphLoadTestBase;
using graphicstest::PatternColor;
using testsupport::ReadSoftPixel;

constexpr int kW = 16;
constexpr int kH = 8;
constexpr std::uint32_t kKey = 0xFF00FF;
constexpr std::uint32_t kBackground = 0x102030;
constexpr std::uint32_t kGreen = 0x00FF00;
// Where the whole draw and the clipped draw land on the screen.
constexpr int kWholeX = 100, kWholeY = 100;
constexpr int kClippedY = 300;

// The keyed picture: the four left columns hold the transparent colour.
std::uint32_t Keyed(int x, int y) { return x < 4 ? kKey : PatternColor(x, y); }

testsupport::Bytes RgbPng(const std::function<std::uint32_t(int, int)>& color) {
  return testsupport::BuildRgbPng(kW, kH, color);
}

// Opaque pattern colours with alpha 0 in the left columns and half alpha in
// the two after them.
testsupport::Bytes RgbaPng() {
  return testsupport::BuildRgbaPng(kW, kH, [](int x, int y) {
    const std::uint32_t alpha = x < 4 ? 0 : (x < 6 ? 128 : 255);
    return alpha << 24 | (PatternColor(x, y) & 0xFFFFFF);
  });
}

// Palette entries 0 to 3 are colours, entry 4 the transparent colour, which
// the left columns use.
testsupport::Bytes PalettePng() {
  testsupport::PngSpec png;
  png.width = kW;
  png.height = kH;
  png.colorType = 3;
  png.palette = {0x20, 0x40, 0x60, 0x80, 0xA0, 0xC0, 0x00, 0xFF, 0x00, 0x11, 0x22, 0x33, 0xFF, 0x00, 0xFF};
  for (int y = 0; y < kH; ++y) {
    testsupport::Bytes row;
    for (int x = 0; x < kW; ++x) row.push_back(static_cast<std::uint8_t>(x < 4 ? 4 : (x + y) % 4));
    png.rows.push_back(row);
  }
  return testsupport::BuildPng(png);
}

class WholeDrawTest : public GraphLoadTestBase {
 protected:
  void SetUp() override {
    GraphLoadTestBase::SetUp();
    StartSoftwareScreen();
    SetGraphTransparentColor(255, 0, 255);
  }

  int Load(const std::string& name, const testsupport::Bytes& bytes) {
    const int graph = LoadGraphFromFile(File(name, bytes).c_str());
    EXPECT_NE(graph, -1) << name;
    return graph;
  }

  static std::uint32_t Screen(int x, int y) { return ReadSoftPixel(SoftwareDrawTargets.screen, x, y) & 0xFFFFFF; }

  // Draws the graph whole and one pixel off the left edge over the
  // background; the columns both show must agree.
  static ::testing::AssertionResult WholeMatchesClipped(int graph) {
    DrawRect(0, 0, 640, 480, static_cast<int>(kBackground), 1);
    DrawGraphAt(kWholeX, kWholeY, graph, 1);
    DrawGraphAt(-1, kClippedY, graph, 1);
    std::ostringstream out;
    int differing = 0;
    for (int y = 0; y < kH; ++y) {
      for (int x = 1; x < kW; ++x) {
        const std::uint32_t whole = Screen(kWholeX + x, kWholeY + y);
        const std::uint32_t clipped = Screen(x - 1, kClippedY + y);
        if (whole != clipped && differing++ < 4) {
          out << " (" << x << ", " << y << ") whole " << std::hex << whole << " clipped " << clipped << std::dec;
        }
      }
    }
    if (differing == 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << differing << " pixels differ:" << out.str();
  }
};

TEST_F(WholeDrawTest, GraphsDrawnWholeAfterTheirPixelsChangedMatchTheClippedDraw) {
  struct Case {
    const char* name;
    // Makes the graph and changes its pixels through public calls.
    std::function<int()> make;
    int x, y;  // a pixel of the graph and the colour its whole draw must show
    std::uint32_t shown;
  };
  const auto loaded = [this] { return Load("keyed.png", RgbPng(Keyed)); };
  const Case cases[] = {
      {"loaded, unchanged", loaded, 1, 1, kBackground},
      {"filled with a colour", [&] {
         const int g = loaded();
         EXPECT_EQ(FillGraphColor(g, 0, 255, 0, 255), 0);
         return g;
       },
       1, 1, kGreen},
      {"filled with the transparent colour", [&] {
         const int g = loaded();
         EXPECT_EQ(FillGraphColor(g, 255, 0, 255, 255), 0);
         return g;
       },
       9, 1, kBackground},
      {"rectangle filled over the keyed columns", [&] {
         const int g = loaded();
         EXPECT_EQ(FillGraphRect(g, 0, 0, 4, kH, 0, 255, 0, 255), 0);
         return g;
       },
       2, 5, kGreen},
      {"screen captured into it", [&] {
         const int g = loaded();
         DrawRect(200, 200, 200 + kW, 200 + kH, static_cast<int>(kGreen), 1);
         DrawRect(208, 200, 200 + kW, 200 + kH, static_cast<int>(kKey), 1);
         EXPECT_EQ(CaptureDrawTargetToGraph(200, 200, 200 + kW, 200 + kH, g), 0);
         return g;
       },
       1, 1, kGreen},
      {"another graph copied into it", [&] {
         const int g = loaded();
         const int other = Load("plain.png", RgbPng(PatternColor));
         EXPECT_EQ(Graphics_CopyGraphRect(other, 0, 0, 0, 0, kW, kH, 0, 0, g), 0);
         return g;
       },
       1, 1, PatternColor(1, 1)},
      {"drawn into after a whole transfer", [&] {
         const int g = CreateDrawableGraph(kW, kH, 0);
         BASEIMAGE image{};
         EXPECT_EQ(BaseImage_CreateXRGB8(kW, kH, &image), 0);
         for (int y = 0; y < kH; ++y)
           for (int x = 0; x < kW; ++x) {
             const std::uint32_t c = Keyed(x, y);
             BaseImage_SetPixel(&image, x, y, static_cast<int>(c >> 16), static_cast<int>(c >> 8 & 0xFF),
                                static_cast<int>(c & 0xFF), 255);
           }
         EXPECT_EQ(TransferImageToGraph(nullptr, nullptr, nullptr, 0, &image, nullptr, 0, 0, g), 0);
         BaseImage_Free(&image);
         EXPECT_EQ(SelectDrawTarget(g), 0);
         DrawRect(0, 0, 4, kH, static_cast<int>(kGreen), 1);
         DrawRect(8, 0, 12, kH, static_cast<int>(kKey), 1);
         EXPECT_EQ(SelectDrawTarget(DX_SCREEN_BACK), 0);
         return g;
       },
       1, 1, kGreen},
      {"8-bit palette image kept as a palette", [&] {
         EXPECT_EQ(SetGraphCreateOptionB(1), 0);
         const int g = Load("palette.png", PalettePng());
         EXPECT_NE(GetGraphHandleData(g)->softImage.shared->hasPalette, 0);
         return g;
       },
       1, 1, kBackground},
      {"blended from a source whose alpha was rewritten", [&] {
         const int source = Load("alpha.png", RgbaPng());
         // The opaque columns become clear.
         EXPECT_EQ(FillGraphRect(source, 6, 0, 4, kH, 0, 255, 0, 0), 0);
         const int blend = Load("blend.png", RgbaPng());
         const int out = Load("out.png", RgbaPng());
         EXPECT_EQ(ApplyGraphFilterCore(1, source, blend, out, 255, static_cast<int>(GraphBlendType::Add), 0, 0, kW,
                                        kH, 0, 0, 0, 0, 0, 0, 0, 0),
                   0);
         return out;
       },
       7, 3, kBackground},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int graph = c.make();
    ASSERT_GE(graph, 0);
    EXPECT_TRUE(WholeMatchesClipped(graph));
    EXPECT_EQ(Screen(kWholeX + c.x, kWholeY + c.y), c.shown);
    DeleteGraphHandle(graph);
  }
}

// A 32-bit graph without alpha whose pixels hold the transparent colour
// keys them out whatever wrote them: the loader's converter and the
// screen's packing set the spare fourth byte, while palette entries, the
// add and subtract modes and the screen's first fill leave other values
// there. Each writer makes the four left columns key-coloured (magenta).
TEST_F(WholeDrawTest, KeyColouredPixelsAreLeftOutWhicheverWriterMadeThem) {
  // A drawable graph filled with one colour, then `left` over the four left
  // columns or `right` over the rest.
  const auto filled = [](std::uint32_t all, std::uint32_t left, std::uint32_t right) {
    const int g = CreateDrawableGraph(kW, kH, 0);
    auto rgb = [](std::uint32_t c, int shift) { return static_cast<int>(c >> shift & 0xFF); };
    EXPECT_EQ(FillGraphColor(g, rgb(all, 16), rgb(all, 8), rgb(all, 0), 255), 0);
    if (left != all) EXPECT_EQ(FillGraphRect(g, 0, 0, 4, kH, rgb(left, 16), rgb(left, 8), rgb(left, 0), 255), 0);
    if (right != all)
      EXPECT_EQ(FillGraphRect(g, 4, 0, kW - 4, kH, rgb(right, 16), rgb(right, 8), rgb(right, 0), 255), 0);
    return g;
  };
  // Draws `source` into `target` in a blend mode with transparency off.
  const auto drawInto = [](int target, int source, int mode) {
    EXPECT_EQ(SelectDrawTarget(target), 0);
    SetBlendModeAndParam(mode, 255);
    EXPECT_EQ(DrawGraphAt(0, 0, source, 0), 0);
    SetBlendModeAndParam(0, 0);
    EXPECT_EQ(SelectDrawTarget(DX_SCREEN_BACK), 0);
    DeleteGraphHandle(source);
    return target;
  };
  struct Case {
    const char* name;
    std::function<int()> make;
    std::uint32_t shown;  // what pixel (9, 1) of the graph shows
  };
  const Case cases[] = {
      {"the screen's first fill, captured",
       [&] {
         // Software screens made anew start in the background colour (the
         // start-up clears them again at once), here the transparent one.
         GraphicsScreenSettings.backgroundColor[0] = 255;
         GraphicsScreenSettings.backgroundColor[1] = 0;
         GraphicsScreenSettings.backgroundColor[2] = 255;
         EXPECT_EQ(Graphics_ReleaseSoftwareScreens(), 0);
         EXPECT_EQ(Graphics_CreateSoftwareScreens(), 0);
         DrawRect(204, 200, 200 + kW, 200 + kH, static_cast<int>(kGreen), 1);
         const int g = CreateDrawableGraph(kW, kH, 0);
         EXPECT_EQ(CaptureDrawTargetToGraph(200, 200, 200 + kW, 200 + kH, g), 0);
         return g;
       },
       kGreen},
      {"palette entries copied whole",
       [&] {
         EXPECT_EQ(SetGraphCreateOptionB(1), 0);
         const int palette = Load("palette.png", PalettePng());
         EXPECT_NE(GetGraphHandleData(palette)->softImage.shared->hasPalette, 0);
         return drawInto(CreateDrawableGraph(kW, kH, 0), palette, MEMIMG_BLEND_COPY);
       },
       0x00FF00},  // entry (9 + 1) % 4
      {"added onto black",
       [&] { return drawInto(filled(kGreen, 0, kGreen), filled(kKey, kKey, kKey), MEMIMG_BLEND_ADD); }, 0xFFFFFF},
      {"subtracted from white",
       // Green taken from white leaves magenta; blue leaves yellow.
       [&] {
         return drawInto(filled(0xFFFFFF, 0xFFFFFF, 0xFFFFFF), filled(kGreen, kGreen, 0x0000FF), MEMIMG_BLEND_SUB);
       },
       0xFFFF00},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int graph = c.make();
    ASSERT_GE(graph, 0);
    // The writer left a fourth byte other than the key's.
    EXPECT_NE(ReadSoftPixel(GetGraphHandleData(graph)->softImage, 0, 0) >> 24, 0xFFu);
    EXPECT_TRUE(WholeMatchesClipped(graph));
    for (int y = 0; y < kH; ++y) {
      for (int x = 0; x < 4; ++x) EXPECT_EQ(Screen(kWholeX + x, kWholeY + y), kBackground) << x << ", " << y;
    }
    EXPECT_EQ(Screen(kWholeX + 9, kWholeY + 1), c.shown);
    DeleteGraphHandle(graph);
  }
}

// Drawn onto itself, a graph's pixels move as a whole: each pixel the draw
// covers takes the source pixel from before the draw, in every direction
// of overlap, with transparency on (no pixel holds the key) and off.
TEST_F(WholeDrawTest, AGraphDrawnOntoItselfReadsItsPixelsFromBeforeTheDraw) {
  constexpr int kSide = 24, kTall = 12;
  struct Shift {
    int dx, dy;
  } shifts[] = {{3, 2}, {-3, -2}, {5, -1}, {-5, 1}, {0, 4}, {0, -4}, {7, 0}, {-7, 0}, {1, 1}};
  BASEIMAGE image{};
  ASSERT_EQ(BaseImage_CreateXRGB8(kSide, kTall, &image), 0);
  for (int y = 0; y < kTall; ++y)
    for (int x = 0; x < kSide; ++x) {
      const std::uint32_t c = PatternColor(x, y);
      BaseImage_SetPixel(&image, x, y, static_cast<int>(c >> 16), static_cast<int>(c >> 8 & 0xFF),
                         static_cast<int>(c & 0xFF), 255);
    }
  const int graph = CreateDrawableGraph(kSide, kTall, 0);
  ASSERT_GE(graph, 0);
  for (const Shift& s : shifts) {
    std::vector<std::uint32_t> expected;
    for (int y = 0; y < kTall; ++y) {
      for (int x = 0; x < kSide; ++x) {
        const int sx = x - s.dx, sy = y - s.dy;
        const bool covered = sx >= 0 && sy >= 0 && sx < kSide && sy < kTall;
        expected.push_back(covered ? PatternColor(sx, sy) : PatternColor(x, y));
      }
    }
    for (const int trans : {0, 1}) {
      ASSERT_EQ(TransferImageToGraph(nullptr, nullptr, nullptr, 0, &image, nullptr, 0, 0, graph), 0);
      ASSERT_EQ(SelectDrawTarget(graph), 0);
      DrawGraphAt(s.dx, s.dy, graph, trans);
      ASSERT_EQ(SelectDrawTarget(DX_SCREEN_BACK), 0);
      EXPECT_EQ(GraphColors(graph), expected) << "shift " << s.dx << ", " << s.dy << " transparency " << trans;
    }
  }
  BaseImage_Free(&image);
}

// The copy a self-draw reads from comes from the library's allocator; when
// it cannot be had the draw is left out (the program goes on), and with the
// memory back the same draw moves the pixels.
TEST_F(WholeDrawTest, ASelfDrawWithoutMemoryForItsCopyIsLeftOut) {
  constexpr int kSide = 512;  // the copy takes about 1 MB
  const int graph = CreateDrawableGraph(kSide, kSide, 0);
  ASSERT_GE(graph, 0);
  ASSERT_EQ(FillGraphColor(graph, 0, 255, 0, 255), 0);
  ASSERT_EQ(FillGraphRect(graph, 0, 0, 1, kSide, 255, 0, 0, 255), 0);
  ASSERT_EQ(SelectDrawTarget(graph), 0);
  // No new memory from the system, and the heap's room taken in blocks of
  // 256 KB.
  standin::SetVirtualAllocFailuresForTests(1 << 20, 0);
  std::vector<void*> held;
  while (void* block = DXALLOC(256 << 10)) held.push_back(block);
  DrawGraphAt(1, 0, graph, 0);
  for (void* block : held) DXFREE(block);
  standin::ClearVirtualAllocFailuresForTests();
  EXPECT_EQ(ReadSoftPixel(GetGraphHandleData(graph)->softImage, 1, 5) & 0xFFFFFF, kGreen);
  DrawGraphAt(1, 0, graph, 0);
  EXPECT_EQ(ReadSoftPixel(GetGraphHandleData(graph)->softImage, 1, 5) & 0xFFFFFF, 0xFF0000u);
  ASSERT_EQ(SelectDrawTarget(DX_SCREEN_BACK), 0);
  DeleteGraphHandle(graph);
}
}  // namespace
