// The YUV frame converters against libyuv's BT.601 conversions of studio
// and of full range and the exact formula, the colour edge values worked by hand, the plane
// splitters on tiny frames, and the YUV-to-RGB filter on software graphs.
#include <libyuv/convert_argb.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>
#include <utility>

#include "DxMemImgBltVector.h"
#include "FilterFixture.h"
#include "Support/TestLcg.h"
#include "Support/VectorWidths.h"
#include "Support/YuvReference.h"

namespace filtertest {
namespace {

using namespace GameLib;
using Bytes = std::vector<std::uint8_t>;

TEST(YuvColor, EdgeValues) {
  struct Case {
    YuvRange range;
    int y, u, v;
    int blue, green, red;
  };
  constexpr YuvRange kStudio = YuvRange::Studio;
  constexpr YuvRange kFull = YuvRange::Full;
  const Case cases[] = {
      {kStudio, 16, 128, 128, 0, 0, 0},         // black
      {kStudio, 126, 128, 128, 128, 128, 128},  // mid grey
      {kStudio, 235, 128, 128, 254, 254, 254},  // white, a level below the exact 255
      {kStudio, 255, 128, 255, 255, 174, 255},  // red clamps at 255
      {kStudio, 0, 0, 128, 0, 31, 0},           // blue clamps at 0
      {kStudio, 81, 90, 240, 0, 0, 254},        // pure red as the encoders store it
      {kFull, 0, 128, 128, 0, 0, 0},            // black
      {kFull, 16, 128, 128, 16, 16, 16},        // studio black is a dark grey here
      {kFull, 255, 128, 128, 255, 255, 255},    // white, exactly
      {kFull, 255, 128, 255, 255, 164, 255},    // red clamps at 255
      {kFull, 0, 0, 128, 0, 44, 0},             // blue clamps at 0
      {kFull, 76, 85, 255, 0, 0, 254},          // pure red of full range
  };
  for (const Case& c : cases) {
    std::uint8_t bgr[3];
    Yuv_ToBgr(c.y, c.u, c.v, bgr, c.range);
    EXPECT_EQ(bgr[0], c.blue) << c.y << "," << c.u << "," << c.v;
    EXPECT_EQ(bgr[1], c.green) << c.y << "," << c.u << "," << c.v;
    EXPECT_EQ(bgr[2], c.red) << c.y << "," << c.u << "," << c.v;
  }
}

// Every luma and chroma value (V in steps of 3) against the exact
// conversion of each range: each channel is the nearest level or the one
// below it, and both happen, so the allowance is as wide as it needs to be
// and no wider.
TEST(YuvColor, StaysWithinItsRoundingOfTheExactConversion) {
  for (const YuvRange range : {YuvRange::Studio, YuvRange::Full}) {
    int below = 0;
    int above = 0;
    int exactHits = 0;
    for (int y = 0; y < 256; ++y)
      for (int u = 0; u < 256; ++u)
        for (int v = 0; v < 256; v += 3) {
          std::uint8_t got[3];
          std::uint8_t want[3];
          Yuv_ToBgr(y, u, v, got, range);
          testsupport::ExactBgr(y, u, v, range == YuvRange::Full, want);
          for (int c = 0; c < 3; ++c) {
            below = std::max(below, want[c] - got[c]);
            above = std::max(above, got[c] - want[c]);
            exactHits += got[c] == want[c] ? 1 : 0;
          }
        }
    EXPECT_EQ(below, testsupport::kYuvConversionRounding) << static_cast<int>(range);
    EXPECT_EQ(above, 0) << static_cast<int>(range);
    EXPECT_GT(exactHits, 0) << static_cast<int>(range);
  }
}

// A frame in one layout and the same samples spread to one U and V per
// pixel for libyuv's 4:4:4 conversion.
struct Frame {
  Bytes data;
  Bytes y, u, v;  // width x height each
};

constexpr int kW = 16;
constexpr int kH = 8;

using Layout = std::function<Frame(testsupport::TestLcg<testsupport::LcgOutput::Mix16>&)>;

Frame Blank() {
  Frame f;
  f.y.resize(kW * kH);
  f.u.resize(kW * kH);
  f.v.resize(kW * kH);
  return f;
}

std::uint8_t Byte(testsupport::TestLcg<testsupport::LcgOutput::Mix16>& lcg) { return static_cast<std::uint8_t>(lcg.Next()); }

// Planar or semi-planar 4:2:0 and 4:1:1: the luma plane, then `chroma`.
Frame Planar(testsupport::TestLcg<testsupport::LcgOutput::Mix16>& lcg, int layout) {
  Frame f = Blank();
  for (std::uint8_t& s : f.y) s = Byte(lcg);
  f.data = f.y;
  if (layout == 0 || layout == 1) {  // YV12, NV12
    Bytes us(kW / 2 * kH / 2), vs(us.size());
    for (std::size_t i = 0; i < us.size(); ++i) us[i] = Byte(lcg), vs[i] = Byte(lcg);
    if (layout == 0) {
      f.data.insert(f.data.end(), vs.begin(), vs.end());
      f.data.insert(f.data.end(), us.begin(), us.end());
    } else {
      for (std::size_t i = 0; i < us.size(); ++i) f.data.push_back(us[i]), f.data.push_back(vs[i]);
    }
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) f.u[y * kW + x] = us[y / 2 * kW / 2 + x / 2], f.v[y * kW + x] = vs[y / 2 * kW / 2 + x / 2];
  } else {  // NV11
    for (int y = 0; y < kH; ++y) {
      for (int g = 0; g < kW / 4; ++g) {
        const std::uint8_t u = Byte(lcg), v = Byte(lcg);
        f.data.push_back(u);
        f.data.push_back(v);
        for (int i = 0; i < 4; ++i) f.u[y * kW + g * 4 + i] = u, f.v[y * kW + g * 4 + i] = v;
      }
    }
  }
  return f;
}

// Packed 4:2:2 with the byte places of Y0, U, Y1, V in each group.
Frame Packed(testsupport::TestLcg<testsupport::LcgOutput::Mix16>& lcg, int y0, int u, int y1, int v) {
  Frame f = Blank();
  f.data.resize(kW * 2 * kH);
  for (int y = 0; y < kH; ++y) {
    for (int g = 0; g < kW / 2; ++g) {
      std::uint8_t* group = &f.data[(y * kW / 2 + g) * 4];
      for (int i = 0; i < 4; ++i) group[i] = Byte(lcg);
      const int at = y * kW + g * 2;
      f.y[at] = group[y0], f.y[at + 1] = group[y1];
      f.u[at] = f.u[at + 1] = group[u];
      f.v[at] = f.v[at + 1] = group[v];
    }
  }
  return f;
}

TEST(YuvConvert, EveryLayoutMatchesLibyuvAndTheExactFormula) {
  using Converter = int (*)(const std::uint8_t*, int, int, BASEIMAGE*, YuvRange);
  struct Case {
    const char* name;
    Converter convert;
    Layout make;
  };
  const Case cases[] = {
      {"YV12", YuvConv_YV12ToXRGB32, [](auto& l) { return Planar(l, 0); }},
      {"NV12", YuvConv_NV12ToXRGB32, [](auto& l) { return Planar(l, 1); }},
      {"NV11", YuvConv_NV11ToXRGB32, [](auto& l) { return Planar(l, 2); }},
      {"YUY2", YuvConv_YUY2ToXRGB32, [](auto& l) { return Packed(l, 0, 1, 2, 3); }},
      {"UYVY", YuvConv_UYVYToXRGB32, [](auto& l) { return Packed(l, 1, 0, 3, 2); }},
      {"YVYU", YuvConv_YVYUToXRGB32, [](auto& l) { return Packed(l, 0, 3, 2, 1); }},
  };
  testsupport::TestLcg<testsupport::LcgOutput::Mix16> lcg{99};
  for (const YuvRange range : {YuvRange::Studio, YuvRange::Full})
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(range));
    const bool full = range == YuvRange::Full;
    const Frame frame = c.make(lcg);
    BASEIMAGE image{};
    ASSERT_EQ(BaseImage_CreateXRGB8(kW, kH, &image), 0);
    ASSERT_EQ(c.convert(frame.data.data(), kW, kH, &image, range), 0);
    Bytes want(kW * kH * 4);
    const auto libyuvConvert = full ? libyuv::J444ToARGB : libyuv::I444ToARGB;
    ASSERT_EQ(
        libyuvConvert(frame.y.data(), kW, frame.u.data(), kW, frame.v.data(), kW, want.data(), kW * 4, kW, kH), 0);
    // libyuv's coefficients are coarser (6-bit) and it rounds where this
    // converter cuts, so the two may part by 3 levels. Against the exact
    // formula the converter keeps to its own rounding.
    int worstLibyuv = 0;
    int worstExact = 0;
    for (int y = 0; y < kH; ++y) {
      const auto* got = static_cast<const std::uint8_t*>(image.Pixels) + y * image.Pitch;
      for (int x = 0; x < kW; ++x) {
        const int i = y * kW + x;
        std::uint8_t exact[3];
        testsupport::ExactBgr(frame.y[i], frame.u[i], frame.v[i], full, exact);
        for (int ch = 0; ch < 3; ++ch) {
          worstLibyuv = std::max(worstLibyuv, std::abs(got[x * 4 + ch] - want[i * 4 + ch]));
          worstExact = std::max(worstExact, std::abs(got[x * 4 + ch] - exact[ch]));
        }
        EXPECT_EQ(got[x * 4 + 3], 255);
      }
    }
    EXPECT_LE(worstLibyuv, 3) << c.name;
    EXPECT_LE(worstExact, testsupport::kYuvConversionRounding) << c.name;
    BaseImage_Free(&image);
  }
}

TEST(YuvConvert, OddWidthLeavesTheLastPixelAlone) {
  // YUY2, 5 wide: two groups, then a lone sample the converter skips.
  const Bytes frame = {255, 128, 255, 128, 16, 128, 16, 128, 77, 0};
  BASEIMAGE image{};
  ASSERT_EQ(BaseImage_CreateXRGB8(5, 1, &image), 0);
  auto* pixels = static_cast<std::uint32_t*>(image.Pixels);
  for (int i = 0; i < 5; ++i) pixels[i] = 0x12345678u;
  ASSERT_EQ(YuvConv_YUY2ToXRGB32(frame.data(), 5, 1, &image), 0);
  EXPECT_EQ(pixels[0], 0xFFFFFFFFu);
  EXPECT_EQ(pixels[1], 0xFFFFFFFFu);
  EXPECT_EQ(pixels[2], 0xFF000000u);
  EXPECT_EQ(pixels[3], 0xFF000000u);
  EXPECT_EQ(pixels[4], 0x12345678u);
  BaseImage_Free(&image);
}

// The converters' vector loops against their scalar loops on random frames
// of widths 2 to 70 (line tails of every length after 8- and 16-pixel
// steps), including the extreme samples 0 and 255 where the clamps bite.
TEST(YuvConvert, VectorLoopsMatchScalarOnRandomFrames) {
  using Converter = int (*)(const std::uint8_t*, int, int, BASEIMAGE*, YuvRange);
  const std::pair<const char*, Converter> converters[] = {{"YV12", YuvConv_YV12ToXRGB32},
                                                          {"NV12", YuvConv_NV12ToXRGB32},
                                                          {"YUY2", YuvConv_YUY2ToXRGB32},
                                                          {"UYVY", YuvConv_UYVYToXRGB32},
                                                          {"YVYU", YuvConv_YVYUToXRGB32}};
  testsupport::TestLcg<testsupport::LcgOutput::Mix16> lcg{5};
  for (int width = 2; width <= 70; width += 2) {
    const int height = 4;
    Bytes frame(static_cast<std::size_t>(width) * height * 2);
    for (std::uint8_t& b : frame) {
      const std::uint8_t r = Byte(lcg);
      b = r < 16 ? 0 : r > 240 ? 255 : Byte(lcg);
    }
    // Named copies: clang 14 does not let a lambda capture a structured binding.
    for (const YuvRange range : {YuvRange::Studio, YuvRange::Full})
    for (const auto& converter : converters) {
      const char* const name = converter.first;
      const Converter convert = converter.second;
      auto run = [&](bool vector) {
        BASEIMAGE image{};
        EXPECT_EQ(BaseImage_CreateXRGB8(width, height, &image), 0);
        MemImg_SetVectorLoops(vector);
        EXPECT_EQ(convert(frame.data(), width, height, &image, range), 0);
        MemImg_SetVectorLoops(true);
        Bytes out;
        for (int y = 0; y < height; ++y) {
          const auto* row = static_cast<const std::uint8_t*>(image.Pixels) + y * image.Pitch;
          out.insert(out.end(), row, row + width * 4);
        }
        BaseImage_Free(&image);
        return out;
      };
      const Bytes scalar = run(false);
      testsupport::ForEachVectorWidth([&](int) {
        EXPECT_EQ(run(true), scalar) << name << " width " << width << " range " << static_cast<int>(range);
      });
    }
  }
}

TEST(YuvConvert, PlaneSplitters) {
  using Splitter = int (*)(const std::uint8_t*, int, int, std::uint8_t*, std::uint8_t*);
  struct Case {
    const char* name;
    Splitter split;
    Bytes frame;
    Bytes luma, chroma;
  };
  // 4 x 2 frames; luma samples 1..8, chroma U in the 0x10s, V in the 0x20s.
  const Case cases[] = {
      {"YV12", YuvConv_YV12ToPlanes, {1, 2, 3, 4, 5, 6, 7, 8, 0x21, 0x22, 0x11, 0x12},
       {1, 2, 3, 4, 5, 6, 7, 8}, {0x11, 0x21, 0x12, 0x22}},
      {"NV12", YuvConv_NV12ToPlanes, {1, 2, 3, 4, 5, 6, 7, 8, 0x11, 0x21, 0x12, 0x22},
       {1, 2, 3, 4, 5, 6, 7, 8}, {0x11, 0x21, 0x12, 0x22}},
      {"NV11", YuvConv_NV11ToPlanes, {1, 2, 3, 4, 5, 6, 7, 8, 0x11, 0x21, 0x12, 0x22},
       {1, 2, 3, 4, 5, 6, 7, 8}, {0x11, 0x21, 0x12, 0x22}},
      {"YUY2", YuvConv_YUY2ToPlanes, {1, 0x11, 2, 0x21, 3, 0x12, 4, 0x22, 5, 0x13, 6, 0x23, 7, 0x14, 8, 0x24},
       {1, 2, 3, 4, 5, 6, 7, 8}, {0x11, 0x21, 0x12, 0x22, 0x13, 0x23, 0x14, 0x24}},
      {"UYVY", YuvConv_UYVYToPlanes, {0x11, 1, 0x21, 2, 0x12, 3, 0x22, 4, 0x13, 5, 0x23, 6, 0x14, 7, 0x24, 8},
       {1, 2, 3, 4, 5, 6, 7, 8}, {0x11, 0x21, 0x12, 0x22, 0x13, 0x23, 0x14, 0x24}},
      {"YVYU", YuvConv_YVYUToPlanes, {1, 0x21, 2, 0x11, 3, 0x22, 4, 0x12, 5, 0x23, 6, 0x13, 7, 0x24, 8, 0x14},
       {1, 2, 3, 4, 5, 6, 7, 8}, {0x11, 0x21, 0x12, 0x22, 0x13, 0x23, 0x14, 0x24}},
  };
  for (const Case& c : cases) {
    Bytes luma(8, 0xEE);
    Bytes chroma(c.chroma.size(), 0xEE);
    ASSERT_EQ(c.split(c.frame.data(), 4, 2, luma.data(), chroma.data()), 0) << c.name;
    EXPECT_EQ(luma, c.luma) << c.name;
    EXPECT_EQ(chroma, c.chroma) << c.name;
  }
}

using YuvFilterTest = FilterTest;

std::uint32_t Expected(int y, int u, int v, int alpha = 255, YuvRange range = YuvRange::Studio) {
  std::uint8_t bgr[3];
  Yuv_ToBgr(y, u, v, bgr, range);
  return Argb(alpha, bgr[2], bgr[1], bgr[0]);
}

TEST_F(YuvFilterTest, HalfSizeUvGraph) {
  // Luma in the blue byte of a 4 x 2 graph; U and V in blue and green of a
  // 2 x 1 UV graph (half width, half height).
  const int luma = MakeGraph(4, 2, {Argb(255, 0, 0, 10), Argb(255, 0, 0, 60), Argb(255, 0, 0, 110),
                                    Argb(255, 0, 0, 160), Argb(255, 0, 0, 210), Argb(255, 0, 0, 255),
                                    Argb(255, 0, 0, 0), Argb(255, 0, 0, 90)});
  const int uv = MakeGraph(2, 1, {Argb(255, 0, 200, 40), Argb(255, 0, 30, 220)});
  const int dest = MakeFilled(4, 2, 0);
  ASSERT_EQ(ApplyGraphFilterBlt(luma, dest, static_cast<int>(GraphFilterType::YuvToRgbUV), uv), 0);
  EXPECT_EQ(Read(dest), (Pixels{Expected(10, 40, 200), Expected(60, 40, 200), Expected(110, 220, 30),
                                Expected(160, 220, 30), Expected(210, 40, 200), Expected(255, 40, 200),
                                Expected(0, 220, 30), Expected(90, 220, 30)}));
  // Spot-check one pixel by hand: Y 10, U 40, V 200.
  EXPECT_EQ(Read(dest)[0], Argb(255, 107, 0, 0));
}

// A UV graph whose size does not divide the frame's: each pixel takes the
// U, V pair under its centre, as a device samples the UV texture, so that
// the frame shows the same colours on every renderer. Pairs name their
// column and row; the pair each pixel takes is worked by hand from
// (2x + 1) * UV size / (2 * frame size).
TEST_F(YuvFilterTest, AChromaGraphThatDoesNotDivideTheFrameIsSampledUnderEachPixelsCentre) {
  struct Case {
    int width, height, uvWidth, uvHeight;
    std::vector<int> pairs;  // the pair index (column + row * UV width) of each pixel, row by row
  };
  const Case cases[] = {
      {5, 1, 2, 1, {0, 0, 1, 1, 1}},
      {1, 5, 1, 2, {0, 0, 1, 1, 1}},
      {7, 1, 3, 1, {0, 0, 1, 1, 1, 2, 2}},
      {14, 1, 3, 1, {0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << " over " << c.uvWidth << " x " << c.uvHeight);
    Pixels lumaPixels;
    for (int i = 0; i < c.width * c.height; ++i) lumaPixels.push_back(Argb(255, 0, 0, 100 + i * 7));
    Pixels uvPixels;
    for (int i = 0; i < c.uvWidth * c.uvHeight; ++i) uvPixels.push_back(Argb(255, 0, 200 - i * 50, 30 + i * 60));
    const int luma = MakeGraph(c.width, c.height, lumaPixels);
    const int uv = MakeGraph(c.uvWidth, c.uvHeight, uvPixels);
    const int dest = MakeFilled(c.width, c.height, 0);
    ASSERT_EQ(ApplyGraphFilterBlt(luma, dest, static_cast<int>(GraphFilterType::YuvToRgbUV), uv), 0);
    Pixels expected;
    for (int i = 0; i < c.width * c.height; ++i)
      expected.push_back(Expected(100 + i * 7, 30 + c.pairs[static_cast<std::size_t>(i)] * 60,
                                  200 - c.pairs[static_cast<std::size_t>(i)] * 50));
    EXPECT_EQ(Read(dest), expected);
  }
}

// A movie frame coded in full range (the first further value 1, as the
// movie's update passes it): black at luma 0, white at 255, and the alpha
// half converted in the same range.
TEST_F(YuvFilterTest, FullRangeFrames) {
  constexpr YuvRange kFull = YuvRange::Full;
  const int luma = MakeGraph(4, 1, {Argb(255, 0, 0, 0), Argb(255, 0, 0, 255), Argb(255, 0, 0, 16),
                                    Argb(255, 0, 0, 235)});
  const int uv = MakeGraph(4, 1, {Argb(255, 0, 128, 128), Argb(255, 0, 128, 128), Argb(255, 0, 200, 40),
                                  Argb(255, 0, 128, 128)});
  const int dest = MakeFilled(4, 1, 0);
  ASSERT_EQ(ApplyGraphFilterCore(0, luma, -1, dest, 0, static_cast<int>(GraphFilterType::YuvToRgbUV), 0, 0, 4, 1, 0, 0,
                                 1, 0, 0, 0, 0, 0, uv),
            0);
  EXPECT_EQ(Read(dest), (Pixels{Argb(255, 0, 0, 0), Argb(255, 255, 255, 255), Expected(16, 40, 200, 255, kFull),
                                Argb(255, 235, 235, 235)}));
  const int split = MakeFilled(2, 1, 0);
  ASSERT_EQ(ApplyGraphFilterCore(0, luma, -1, split, 0, static_cast<int>(GraphFilterType::YuvToRgbUVRightAlpha), 0, 0, 2,
                                 1, 0, 0, 1, 0, 0, 0, 0, 0, uv),
            0);
  EXPECT_EQ(Read(split), (Pixels{Expected(0, 128, 128, Expected(16, 40, 200, 255, kFull) >> 16 & 0xFF, kFull),
                                 Expected(255, 128, 128, 235, kFull)}));
}

TEST_F(YuvFilterTest, AlphaFromTheRightHalf) {
  // Colour frame on the left, alpha frame (its luma read as red) on the right.
  const int frame = MakeGraph(4, 1, {Argb(255, 0, 0, 100), Argb(255, 0, 0, 200), Argb(255, 0, 0, 0),
                                     Argb(255, 0, 0, 255)});
  const int uv = MakeGraph(4, 1, {Argb(255, 0, 128, 128), Argb(255, 0, 128, 128), Argb(255, 0, 128, 128),
                                  Argb(255, 0, 128, 128)});
  constexpr int kKind = static_cast<int>(GraphFilterType::YuvToRgbUVRightAlpha);
  const int dest = MakeFilled(4, 1, Argb(1, 2, 3, 4));
  // The whole width is refused on the CPU path: nothing is written, and
  // the operation fails.
  ASSERT_EQ(ApplyGraphFilterRectBlt(frame, dest, 0, 0, 4, 1, 0, 0, kKind, uv), -1);
  EXPECT_EQ(Read(dest), Pixels(4, Argb(1, 2, 3, 4)));
  ASSERT_EQ(ApplyGraphFilterRectBlt(frame, dest, 0, 0, 2, 1, 0, 0, kKind, uv), 0);
  EXPECT_EQ(Read(dest), (Pixels{Argb(0, 97, 97, 97), Argb(255, 214, 214, 214), Argb(1, 2, 3, 4), Argb(1, 2, 3, 4)}));
}

}  // namespace
}  // namespace filtertest
