// Every filter kind with its ordinary parameters on a graph of one flat
// colour, on the software renderer and on both Direct3D record devices:
// a flat area stays flat, the neighbourhood filters (blur, down-scale,
// resampling) give back the very colour they were handed, and where the
// result is known by hand (the colour conversion's worked values, an
// inversion, a replacement, a threshold either side of a luminance) every
// renderer gives it. Elsewhere the devices give the software renderer's
// bytes exactly: they work in the same integer steps.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "DxBaseImage.h"
#include "DxGraphics.h"
#include "DxGraphicsFilter.h"
#include "DxMovie.h"
#include "Library/Window/EachRendererFixture.h"
#include "Library/Window/WindowTestFixture.h"
#include "RendererGraphs.h"

namespace {

using namespace GameLib;
using F = GraphFilterType;

constexpr int kSide = 16;

int Kind(F f) { return static_cast<int>(f); }

// A loaded graph (with alpha) of w x h pixels of `color` (0xAARRGGBB).
int LoadedFlat(int w, int h, std::uint32_t color) {
  return filtergraphs::LoadedGraph(w, h, [color](int, int) { return color; });
}

// A drawable graph's pixels as 0xRRGGBB.
std::vector<std::uint32_t> ReadDrawable(int graph, int w, int h) {
  std::vector<std::uint32_t> pixels = filtergraphs::ReadDrawable(graph, w, h);
  for (std::uint32_t& p : pixels) p &= 0xFFFFFF;
  return pixels;
}

// The graphs a row filters from: the flat source and, for the kinds that
// read one, a second graph (a gradient, a chroma plane, a depth graph).
struct Inputs {
  int source = -1;
  int second = -1;
};

struct Row {
  const char* name;
  std::uint32_t color;  // the source's flat colour, 0xAARRGGBB
  // Makes the graphs into `in`, which outlives them: a movie's planes
  // note their own deletion there.
  std::function<void(std::uint32_t color, Inputs* in)> make;
  std::function<int(const Inputs& in, int dest)> apply;
  // The colour every renderer gives, where it is known by hand; otherwise
  // the devices give the software renderer's colour.
  std::optional<std::uint32_t> exact;
  // Which renderers run the filter: the others leave the destination.
  enum Runs { Every, DevicesOnly, D3D11Only } runs = Every;
};

// What a row asks of the renderers: a colour known by hand, or the same
// colour on all three.
std::optional<std::uint32_t> Is(std::uint32_t rgb) { return rgb; }
constexpr std::nullopt_t kAgree = std::nullopt;

void Flat(std::uint32_t color, Inputs* in) { in->source = LoadedFlat(kSide, kSide, color); }

Row Simple(const char* name, std::uint32_t color, std::function<int(int source, int dest)> apply,
           std::optional<std::uint32_t> exact, Row::Runs runs = Row::Every) {
  return {name, color, Flat, [apply](const Inputs& in, int dest) { return apply(in.source, dest); }, exact, runs};
}

// A flat gradient map of `color` (256 x 1).
void WithGradient(std::uint32_t color, std::uint32_t gradient, Inputs* in) {
  in->source = LoadedFlat(kSide, kSide, color);
  in->second = LoadedFlat(256, 1, gradient);
}

// The flat frame of luma y and chroma u, v: with `planes` as a movie hands
// it over (a one-channel luma graph and a two-channel chroma graph of half
// the size), else as two 32-bit graphs: luma in blue, U in blue and V in
// green, the other channels holding numbers of their own.
void YuvFrame(bool planes, int y, int u, int v, Inputs* in) {
  if (planes) {
    std::vector<std::uint8_t> luma(kSide * kSide, static_cast<std::uint8_t>(y));
    std::vector<std::uint8_t> chroma(kSide * kSide / 2);
    for (std::size_t i = 0; i < chroma.size(); i += 2) {
      chroma[i] = static_cast<std::uint8_t>(u);
      chroma[i + 1] = static_cast<std::uint8_t>(v);
    }
    const MoviePlanes frame{luma.data(), kSide, kSide, kSide, chroma.data(), kSide, kSide / 2, kSide / 2};
    EXPECT_EQ(Movie_UploadYuvGraphs(frame, &in->source, &in->second), 0);
    return;
  }
  in->source = LoadedFlat(kSide, kSide, 0xFF000000u | 0x3A << 16 | 0x91 << 8 | static_cast<std::uint32_t>(y));
  in->second = LoadedFlat(kSide / 2, kSide / 2,
                          0xFF000000u | 0x5C << 16 | static_cast<std::uint32_t>(v) << 8 | static_cast<std::uint32_t>(u));
}

// A red ramp 100 pixels wide: column x is (2x, 0, x).
void WithRamp(std::uint32_t color, Inputs* in) {
  in->source = LoadedFlat(kSide, kSide, color);
  BASEIMAGE image{};
  EXPECT_EQ(BaseImage_CreateARGB8(100, 1, &image), 0);
  auto* row = static_cast<std::uint32_t*>(image.Pixels);
  for (int x = 0; x < 100; ++x) row[x] = 0xFF000000u | static_cast<std::uint32_t>(x * 2 << 16 | x);
  in->second = CreateGraphFromBaseImage(&image);
  BaseImage_Free(&image);
}

std::vector<Row> Rows() {
  std::vector<Row> rows;
  const auto blt = [](F f, auto... args) {
    return [=](int s, int d) { return ApplyGraphFilterBlt(s, d, Kind(f), args...); };
  };
  constexpr std::uint32_t kOrange = 0xFFC04020;
  constexpr std::uint32_t kTeal = 0xFF10E0A0;
  constexpr std::uint32_t kGrey = 0xFF808080;
  // Premultiplied at alpha 128: (BF, 7F, 1F) straight, as the byte tables divide.
  constexpr std::uint32_t kHalfOrange = 0x80604010;

  // Neighbourhood filters hand a flat area back unchanged.
  for (const int width : {8, 16, 32}) {
    for (const int strength : {100, 400, 1100}) {
      rows.push_back(Simple("Gauss", kOrange, blt(F::Gauss, width, strength), Is(kOrange & 0xFFFFFF)));
    }
  }
  rows.push_back(Simple("Gauss", kTeal, blt(F::Gauss, 16, 1100), Is(kTeal & 0xFFFFFF)));
  for (const int divisor : {2, 4, 8}) {
    rows.push_back(Simple("DownScale", kOrange, [divisor](int s, int d) {
      // The reduced picture fills the destination's top-left corner.
      return ApplyGraphFilterRectBlt(s, d, 0, 0, kSide, kSide, 0, 0, Kind(F::DownScale), divisor);
    }, Is(kOrange & 0xFFFFFF)));
  }
  rows.push_back(Simple("Bicubic", kOrange, blt(F::Bicubic, kSide, kSide), Is(kOrange & 0xFFFFFF), Row::DevicesOnly));
  rows.push_back(Simple("Lanczos3", kOrange, blt(F::Lanczos3, kSide, kSide), Is(kOrange & 0xFFFFFF), Row::DevicesOnly));
  // Over the flat depth of a drawable graph nothing is occluded: the
  // colour graph (the depth graph again) comes through unchanged.
  rows.push_back({"SSAO", kOrange,
                  [](std::uint32_t c, Inputs* in) {
                    in->source = LoadedFlat(kSide, kSide, c);
                    in->second = CreateDrawableGraph(kSide, kSide, 0);
                    FillGraphColor(in->second, 200, 100, 50, 255);
                  },
                  [](const Inputs& in, int d) {
                    return ApplyGraphFilterBlt(in.source, d, Kind(F::SSAO), in.second, 16.0, 0.01, 1.0, 0.0, 0x000000,
                                               1.0);
                  },
                  0xC86432, Row::D3D11Only});
  // A scale of one and no offset.
  rows.push_back(Simple("FloatColorScale", kOrange,
                        blt(F::FloatColorScale, 1.0, 1.0, 1.0, 1.0, 0.0, 0.0, 0.0, 0.0), Is(kOrange & 0xFFFFFF),
                        Row::D3D11Only));

  // Colour filters.
  for (const std::uint32_t c : {kOrange, kTeal, kGrey}) {
    rows.push_back(Simple("Mono", c, blt(F::Mono, 0, 0), kAgree));
    rows.push_back(Simple("Mono", c, blt(F::Mono, -60, 40), kAgree));
    rows.push_back(Simple("BrightnessScale", c, blt(F::BrightnessScale, 50, 200), kAgree));
    rows.push_back(Simple("BrightnessScale", c, blt(F::BrightnessScale, 0, 255), kAgree));
    rows.push_back(Simple("Hsb", c, blt(F::Hsb, 0, 30, 0, 0), kAgree));
    rows.push_back(Simple("Hsb", c, blt(F::Hsb, 0, -90, 60, -40), kAgree));
    rows.push_back(Simple("Hsb", c, blt(F::Hsb, 1, 200, 0, 30), kAgree));
    rows.push_back(Simple("Invert", c, blt(F::Invert), Is(~c & 0xFFFFFF)));
    rows.push_back(Simple("Level", c, blt(F::Level, 20, 230, 150, 10, 240), kAgree));
    rows.push_back(Simple("Level", c, blt(F::Level, 0, 255, 100, 0, 255), kAgree));
    rows.push_back(Simple("PremultipliedAlpha", c, blt(F::PremultipliedAlpha), kAgree));
    rows.push_back(Simple("InterpolatedAlpha", c, blt(F::InterpolatedAlpha), Is(c & 0xFFFFFF)));
  }
  // Luminance of orange: 1224 x 192 + 2404 x 64 + 466 x 32 = 404,256, just
  // below 99 x 4096 (405,504): a threshold of 98 puts it above, 99 below.
  rows.push_back(Simple("BrightClip", kOrange, blt(F::BrightClip, 2, 98, 1, 0x102030, 255), Is(kOrange & 0xFFFFFF)));
  rows.push_back(Simple("BrightClip", kOrange, blt(F::BrightClip, 2, 99, 1, 0x102030, 255), Is(0x102030)));
  rows.push_back(Simple("BrightClip", kOrange, blt(F::BrightClip, 5, 98, 1, 0x102030, 255), Is(0x102030)));
  rows.push_back(Simple("TwoColor", kOrange, blt(F::TwoColor, 98, 0x203040, 255, 0xE0D0C0, 255), Is(0xE0D0C0)));
  rows.push_back(Simple("TwoColor", kOrange, blt(F::TwoColor, 99, 0x203040, 255, 0xE0D0C0, 255), Is(0x203040)));
  rows.push_back(Simple("Replacement", kOrange, blt(F::Replacement, 0xC0, 0x40, 0x20, 255, 1, 2, 3, 255), Is(0x010203)));
  rows.push_back(Simple("Replacement", kOrange, blt(F::Replacement, 0xC0, 0x40, 0x21, 255, 1, 2, 3, 255), Is(0xC04020)));
  // Luminance 98 picks entry 98 of a gradient that is one colour throughout.
  rows.push_back({"GradientMap", kOrange, [](std::uint32_t c, Inputs* in) { WithGradient(c, 0xFF3060A0, in); },
                  [](const Inputs& in, int d) {
                    return ApplyGraphFilterBlt(in.source, d, Kind(F::GradientMap), in.second, 0);
                  },
                  0x3060A0});

  // Over a ramp 100 pixels wide, luminance 98 picks entry 98 of 256, which
  // lies at column 98 x 100 / 256 = 38.
  rows.push_back({"GradientMap of a ramp", kOrange,
                  WithRamp,
                  [](const Inputs& in, int d) {
                    return ApplyGraphFilterBlt(in.source, d, Kind(F::GradientMap), in.second, 0);
                  },
                  0x4C0026});
  rows.push_back({"GradientMap of a ramp reversed", kOrange,
                  WithRamp,
                  [](const Inputs& in, int d) {
                    return ApplyGraphFilterBlt(in.source, d, Kind(F::GradientMap), in.second, 1);
                  }});

  // Arguments that ask for no change leave every level as it is, greys
  // stay the same grey, and a few values worked by hand.
  for (const std::uint32_t v : {0x00u, 0x10u, 0x80u, 0xFFu}) {
    const std::uint32_t grey = v * 0x010101u;
    const std::uint32_t opaque = 0xFF000000u | grey;
    rows.push_back(Simple("Level identity", opaque, blt(F::Level, 0, 255, 100, 0, 255), Is(grey)));
    rows.push_back(Simple("Level_PMA identity", opaque, blt(F::Level_PMA, 0, 255, 100, 0, 255), Is(grey)));
    rows.push_back(Simple("BrightnessScale 0..255", opaque, blt(F::BrightnessScale, 0, 255), Is(grey)));
    rows.push_back(Simple("BrightnessScale_PMA 0..255", opaque, blt(F::BrightnessScale_PMA, 0, 255), Is(grey)));
    rows.push_back(Simple("Hsb identity", opaque, blt(F::Hsb, 0, 0, 0, 0), Is(grey)));
    rows.push_back(Simple("Hsb_PMA identity", opaque, blt(F::Hsb_PMA, 0, 0, 0, 0), Is(grey)));
    rows.push_back(Simple("Mono", opaque, blt(F::Mono, 0, 0), Is(grey)));
    rows.push_back(Simple("PremultipliedAlpha of opaque", opaque, blt(F::PremultipliedAlpha), Is(grey)));
    // Output 100..200: 100 + v x 100 / 255, the nearest level.
    rows.push_back(Simple("Level output 100..200", opaque, blt(F::Level, 0, 255, 100, 100, 200),
                          Is((100 + (v * 100 + 127) / 255) * 0x010101u)));
  }
  // Colours come back whole from the hue, saturation and lightness steps.
  for (const std::uint32_t c : {0xFFC86432u, 0xFFC04020u, 0xFF10E0A0u, 0xFF01FE80u}) {
    rows.push_back(Simple("Hsb identity", c, blt(F::Hsb, 0, 0, 0, 0), Is(c & 0xFFFFFF)));
    rows.push_back(Simple("Hsb_PMA identity", c, blt(F::Hsb_PMA, 0, 0, 0, 0), Is(c & 0xFFFFFF)));
    rows.push_back(Simple("BrightnessScale 0..255", c, blt(F::BrightnessScale, 0, 255), Is(c & 0xFFFFFF)));
    rows.push_back(Simple("BrightnessScale_PMA 0..255", c, blt(F::BrightnessScale_PMA, 0, 255), Is(c & 0xFFFFFF)));
  }
  struct ByHand {
    const char* name;
    std::uint32_t color;
    std::function<int(int, int)> apply;
    std::uint32_t want;
  };
  const ByHand byHand[] = {
      // (128 - 64) / 127 x 255 = 128.5: level 129; below 64 black, above 191 white.
      {"Level 64..191", 0xFF808080, blt(F::Level, 64, 191, 100, 0, 255), 0x818181},
      {"Level 64..191", 0xFF101010, blt(F::Level, 64, 191, 100, 0, 255), 0x000000},
      {"Level 64..191", 0xFFFFFFFF, blt(F::Level, 64, 191, 100, 0, 255), 0xFFFFFF},
      // Output 0..128: 128 x 128 / 255 = 64.25.
      {"Level output 0..128", 0xFF808080, blt(F::Level, 0, 255, 100, 0, 128), 0x404040},
      {"Level output 0..128", 0xFFFFFFFF, blt(F::Level, 0, 255, 100, 0, 128), 0x808080},
      // Gamma 2: (16 / 255)^0.5 x 255 = 63.87, (128 / 255)^0.5 x 255 = 180.67.
      {"Level gamma 2", 0xFF101010, blt(F::Level, 0, 255, 200, 0, 255), 0x404040},
      {"Level gamma 2", 0xFF808080, blt(F::Level, 0, 255, 200, 0, 255), 0xB5B5B5},
      // Lightness 64 of 0..128 onto 0..255: 127.5, the nearest level up.
      {"BrightnessScale 0..128", 0xFF404040, blt(F::BrightnessScale, 0, 128), 0x808080},
      {"BrightnessScale 0..128", 0xFF101010, blt(F::BrightnessScale, 0, 128), 0x202020},
      // 0.299 x 192 + 0.587 x 64 + 0.114 x 32 = 98.62 for orange.
      {"Mono", 0xFFC04020, blt(F::Mono, 0, 0), 0x636363},
      // (200, 100, 50) is hue 20 degrees: turned by 180 to 200 degrees at the
      // same saturation and lightness, (50, 150, 200); locked at 0, red.
      {"Hsb turned 180", 0xFFC86432, blt(F::Hsb, 0, 180, 0, 0), 0x3296C8},
      {"Hsb locked at 0", 0xFFC86432, blt(F::Hsb, 1, 0, 0, 0), 0xC83232},
      // Lightness 125 of 50..200 onto 0..255: 127.5, saturation 0.6 kept.
      {"BrightnessScale 50..200", 0xFFC86432, blt(F::BrightnessScale, 50, 200), 0xCC6633},
      // Premultiplied at alpha 128: 255 x 128 / 255 and 16 x 128 / 255 = 8.03.
      {"PremultipliedAlpha", 0x80FF1080, blt(F::PremultipliedAlpha), 0x800840},
  };
  for (const ByHand& row : byHand) rows.push_back(Simple(row.name, row.color, row.apply, Is(row.want)));

  // The premultiplied forms on a half-transparent flat area.
  rows.push_back(Simple("BrightClip_PMA", kHalfOrange, blt(F::BrightClip_PMA, 5, 100, 1, 0x405060, 200), kAgree));
  rows.push_back(Simple("BrightnessScale_PMA", kHalfOrange, blt(F::BrightnessScale_PMA, 50, 200), kAgree));
  rows.push_back(Simple("Hsb_PMA", kHalfOrange, blt(F::Hsb_PMA, 0, 30, 0, 0), kAgree));
  rows.push_back(Simple("Invert_PMA", kHalfOrange, blt(F::Invert_PMA), Is(0x204070)));
  rows.push_back(Simple("Level_PMA", kHalfOrange, blt(F::Level_PMA, 20, 230, 150, 10, 240), kAgree));
  rows.push_back(Simple("TwoColor_PMA", kHalfOrange, blt(F::TwoColor_PMA, 98, 0x203040, 128, 0xE0D0C0, 255), Is(0xE0D0C0)));
  rows.push_back(Simple("Replacement_PMA", kHalfOrange,
                        blt(F::Replacement_PMA, 0xBF, 0x7F, 0x1F, 128, 0x40, 0x80, 0xC0, 255), Is(0x4080C0)));
  rows.push_back({"GradientMap_PMA", kHalfOrange, [](std::uint32_t c, Inputs* in) { WithGradient(c, 0x803060A0, in); },
                  [](const Inputs& in, int d) {
                    return ApplyGraphFilterBlt(in.source, d, Kind(F::GradientMap_PMA), in.second, 0);
                  },
                  0x183050});

  // YUV to RGB of a flat frame in studio range: black (luma 16), white
  // (luma 235, a level below 255 by the conversion's cut), and red as the
  // encoders store it (Y 81, U 90, V 240), which converts to red 254.
  struct Yuv {
    int y, u, v;
    std::uint32_t rgb;
  };
  for (const Yuv yuv : {Yuv{16, 128, 128, 0x000000}, Yuv{235, 128, 128, 0xFEFEFE}, Yuv{81, 90, 240, 0xFE0000}}) {
    for (const bool planes : {true, false}) {
      rows.push_back({planes ? "YuvToRgbUV of movie planes" : "YuvToRgbUV of 32-bit graphs", 0,
                      [=](std::uint32_t, Inputs* in) { YuvFrame(planes, yuv.y, yuv.u, yuv.v, in); },
                      [](const Inputs& in, int d) {
                        return ApplyGraphFilterBlt(in.source, d, Kind(F::YuvToRgbUV), in.second);
                      },
                      yuv.rgb});
    }
  }
  return rows;
}

// Runs every row on one renderer: the flat colour each row left in the
// destination, after checking that the area it fills is flat.
std::vector<std::uint32_t> RunRows(const std::vector<Row>& rows, const windowtest::RendererParam& renderer) {
  const bool software = renderer.device == nullptr;
  const bool d3d11 = !software && std::string(renderer.device) == "record-d3d11";
  std::vector<std::uint32_t> colors;
  for (const Row& row : rows) {
    char label[96];
    std::snprintf(label, sizeof(label), "%s of %08X on %s", row.name, row.color, renderer.name);
    SCOPED_TRACE(label);
    Inputs in;
    row.make(row.color, &in);
    const int dest = CreateDrawableGraph(kSide, kSide, 0);
    EXPECT_GE(in.source, 0);
    EXPECT_GE(dest, 0);
    EXPECT_EQ(FillGraphColor(dest, 0x5A, 0x6B, 0x7C, 255), 0);
    EXPECT_EQ(row.apply(in, dest), 0);
    const std::vector<std::uint32_t> pixels = ReadDrawable(dest, kSide, kSide);
    // The down-scale fills only the destination's top-left corner.
    const int reach = std::string(row.name) == "DownScale" ? 2 : kSide;
    for (int y = 0; y < reach; ++y) {
      for (int x = 0; x < reach; ++x) {
        EXPECT_EQ(pixels[static_cast<std::size_t>(y * kSide + x)], pixels[0]) << "at " << x << "," << y;
      }
    }
    const bool runs = row.runs == Row::Every || (row.runs == Row::DevicesOnly && !software) ||
                      (row.runs == Row::D3D11Only && d3d11);
    if (!runs) {
      EXPECT_EQ(pixels[0], 0x5A6B7Cu) << "the destination is left as it was";
    } else if (row.exact) {
      EXPECT_EQ(pixels[0], *row.exact);
    }
    colors.push_back(pixels[0]);
    if (in.second >= 0) DeleteGraphHandle(in.second);
    if (in.source >= 0) DeleteGraphHandle(in.source);
    DeleteGraphHandle(dest);
  }
  return colors;
}

class FlatAreaFilterTest : public windowtest::WindowFixture {};

TEST_F(FlatAreaFilterTest, EveryKindKeepsAFlatAreaFlatAndTheRenderersAgree) {
  const std::vector<Row> rows = Rows();
  std::vector<std::vector<std::uint32_t>> colors;
  for (const windowtest::RendererParam& renderer : windowtest::kEveryRenderer) {
    ResetAll();
    ASSERT_NO_FATAL_FAILURE(StartGraphics(renderer.device));
    colors.push_back(RunRows(rows, renderer));
    EndGraphics();
  }
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (rows[i].exact || rows[i].runs != Row::Every) continue;
    for (std::size_t device = 1; device < colors.size(); ++device) {
      EXPECT_EQ(colors[device][i], colors[0][i])
          << rows[i].name << " of " << std::hex << rows[i].color << ": software " << colors[0][i] << ", "
          << windowtest::kEveryRenderer[device].name << " " << colors[device][i];
    }
  }
}

}  // namespace
