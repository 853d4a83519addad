// What the renderer comparisons share: the screen they draw on, the
// pictures every drawing may use, starting a renderer and reading back what
// it drew, and the channel-by-channel check of two pictures.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "Core/PathResolver.h"
#include "DxBaseFunc.h"
#include "DxGraphics.h"
#include "DxGraphicsSystem.h"
#include "DxMask.h"
#include "Library/Window/WindowTestFixture.h"
#include "Support/GameFolderFixture.h"
#include "Support/ImageFileWriter.h"
#include "Support/QuickClock.h"
#include "Windows/DxWindow.h"
#include "standin/d3d9record.h"
#include "standin/user32.h"

namespace comparetest {

using namespace GameLib;

// The rows draw in the top-left 96 x 64 of a 160 x 120 screen: draws that
// reach past the compared area are not cut by the screen's edge, and the
// renderers start, present and read back a small screen.
constexpr int kScreenW = 96;
constexpr int kScreenH = 64;
constexpr int kWindowW = 160;
constexpr int kWindowH = 120;
constexpr int kBackground = 0x203040;
constexpr standin::RECT kWhole{0, 0, kScreenW, kScreenH};

enum class Renderer { Software, D3D11, D3D9 };
inline const char* RendererName(Renderer r) {
  return r == Renderer::Software ? "software" : r == Renderer::D3D11 ? "record-d3d11" : "record-d3d9";
}

// What every row may draw with, loaded on the renderer in use.
struct Scene {
  int picture = -1;       // 16 x 16, opaque, no two neighbours alike
  int alphaPicture = -1;  // 16 x 16 with an alpha ramp
  int red = -1;           // 32 x 16 of full red
  int ramp = -1;          // 32 x 16 grey ramp, loaded as a blend graph
  int mask = -1;          // 24 x 16 checker of 4-pixel cells, a mask
  int wipe = -1;          // a screen-sized diagonal ramp, loaded as a blend graph
  int wide = -1;          // kWideW x kWideH in bands (WideColor)
  int wider = -1;         // kWiderW x kWiderH in bands
};

// Graphs wider than the software renderer's 8,191-pixel fixed-point range
// of a source and than the 65,536 pixels of its stretch, narrow the other
// way: eight bands across, the lower half of the rows a darker shade of
// each. A band spans a thousand texels and more, so that any draw that
// shows a band shows a colour the renderers sample alike.
constexpr int kWideW = 8192;
constexpr int kWideH = 4;
constexpr int kWiderW = 70000;
constexpr int kWiderH = 2;
constexpr int kWideBands = 8;

inline std::uint32_t WideColor(int width, int height, int x, int y) {
  static const std::uint32_t kBands[kWideBands] = {0xFF4020, 0x20FF40, 0x4020FF, 0xFFFF40,
                                                   0x40FFFF, 0xFF40FF, 0xC0C0C0, 0xFF8000};
  const std::uint32_t band = kBands[static_cast<std::int64_t>(x) * kWideBands / width];
  return y < height / 2 ? band : band >> 1 & 0x7F7F7F;
}

inline std::uint32_t PictureColor(int x, int y) {
  return static_cast<std::uint32_t>((x * 16 + 8) << 16 | (y * 16 + 8) << 8 | ((x * 5 + y * 11) & 15) * 16);
}

// The one allowance in levels. The software renderer's blends, tints and
// alpha draws keep their integer rules to the bit (a mix weighs by p / 256
// and rounds down, a tint scales by t / 255 and truncates), where the
// devices weigh the same mix by p / 255 in floats and round to nearest:
// the weights part by under one level and the roundings by up to one more,
// so one mix parts their channels by up to 2 (a source of 255 at alpha 254
// over 0 is 253 on software, 254 on the devices). A draw whose every step
// the two sides compute alike is held exactly.
constexpr int kRounding = 2;

// A blend graph the size of the screen that rises from 0 at the top left
// corner to 255 at the bottom right, along the diagonals.
inline testsupport::PngSpec WipeSpec() {
  testsupport::PngSpec wipe;
  wipe.width = kScreenW;
  wipe.height = kScreenH;
  for (int y = 0; y < kScreenH; ++y) {
    testsupport::Bytes line;
    for (int x = 0; x < kScreenW; ++x) line.push_back(static_cast<std::uint8_t>((x + y) * 255 / (kScreenW + kScreenH)));
    wipe.rows.push_back(line);
  }
  return wipe;
}

inline testsupport::Bytes MaskPng() {
  return testsupport::BuildRgbPng(24, 16, [](int x, int y) { return (x / 4 + y / 4) % 2 != 0 ? 0x0000FFu : 0u; });
}

// The display goes away while a frame is presented and comes back (only a
// Direct3D 9 device is lost), and the window loses the focus and gets it
// back, as when the player is switched away from: the activation finds the
// lost device and rebuilds it. Then the restore every renderer has, which
// the activation runs in exclusive full screen.
inline void LoseAndRestoreDevice() {
  standin::d3d9record::LoseDevices();
  PresentFrame();
  standin::d3d9record::RestoreDevices();
  const standin::HWND window = GetMainWindowHandle();
  standin::SendMessageW(window, standin::WM_ACTIVATE, standin::WA_INACTIVE, 0);
  standin::SendMessageW(window, standin::WM_ACTIVATE, standin::WA_ACTIVE, 0);
  EXPECT_EQ(Graphics_RestoreAfterDeviceLoss(), 0);
}

using Picture = std::vector<std::uint32_t>;

// A picture of a 16-bit screen as that screen holds it: each channel cut
// to its field (five bits of red and blue, six of green) and widened back
// to eight bits. The software renderer's pixels are such already; a
// device's screen keeps eight bits a channel (the library asks a device
// for an 8-bit screen whatever the depth, and Direct3D 9 in a window takes
// the desktop's 32 bits), and is compared at the levels the 16-bit screen
// holds.
inline Picture AtSixteenBits(const Picture& picture) {
  Picture out(picture.size());
  const auto field = [](std::uint32_t level, int bits) { return (level >> (8 - bits)) * 255 / ((1u << bits) - 1); };
  std::transform(picture.begin(), picture.end(), out.begin(), [&](std::uint32_t p) {
    return field(p >> 16 & 0xFF, 5) << 16 | field(p >> 8 & 0xFF, 6) << 8 | field(p & 0xFF, 5);
  });
  return out;
}

// The pixels (0xRRGGBB) of `area` of the back screen, row by row.
inline Picture ReadArea(const standin::RECT& area) {
  const int width = area.right - area.left;
  const int height = area.bottom - area.top;
  Picture pixels(static_cast<std::size_t>(width * height));
  BASEIMAGE image{};
  ColorData_SetXRGB8(&image.ColorData);
  image.Width = width;
  image.Height = height;
  image.Pitch = width * 4;
  image.Pixels = pixels.data();
  SelectDrawTarget(DX_SCREEN_BACK);
  EXPECT_EQ(CopyDrawTargetToBaseImage(area.left, area.top, area.right, area.bottom, &image, 0, 0), 0);
  for (std::uint32_t& pixel : pixels) pixel &= 0xFFFFFF;
  return pixels;
}

// The comparisons' tables run in slices of consecutive rows, each slice a
// test of its own (an instance of a parameterised test) that starts each
// renderer once for all its rows: CTest's shards split a table among them,
// and a row added to a table lands in a slice with no more to do.
struct Slice {
  std::size_t first = 0;  // the slice's first row
  std::size_t end = 0;    // one past its last row
};

// The number of slices `size` rows make, `perSlice` a slice.
inline int SliceCount(std::size_t size, std::size_t perSlice) {
  return static_cast<int>((size + perSlice - 1) / perSlice);
}

inline Slice SliceAt(int index, std::size_t size, std::size_t perSlice) {
  const std::size_t first = std::min(size, static_cast<std::size_t>(index) * perSlice);
  return Slice{first, std::min(size, first + perSlice)};
}

// The rows of slice `index`.
template <class Row>
std::vector<Row> RowsOf(const std::vector<Row>& rows, int index, std::size_t perSlice) {
  const Slice slice = SliceAt(index, rows.size(), perSlice);
  return std::vector<Row>(rows.begin() + static_cast<std::ptrdiff_t>(slice.first),
                          rows.begin() + static_cast<std::ptrdiff_t>(slice.end));
}

// A slice's test name: the rows it holds, "Rows20To39".
inline std::string SliceName(int index, std::size_t size, std::size_t perSlice) {
  const Slice slice = SliceAt(index, size, perSlice);
  return "Rows" + std::to_string(slice.first) + "To" + std::to_string(slice.end - 1);
}

class RendererFixture : public windowtest::WindowFixture {
 protected:
  // The comparisons look at pixels, not at time: what the library waits
  // for on the clock (the vertical blanks it times at each start and paces
  // its presents by, the loading threads' start and close) passes at once
  // instead of leaving the processor idle for a fifth of a second and more
  // at each start of a renderer.
  testsupport::QuickClock clock_;

  // Starts `renderer` on a fresh library with the comparison's window; false
  // when it could not start.
  static bool StartRenderer(Renderer renderer, int colorBits = 32) {
    ResetAll();
    // The program paces every renderer's presents through the DirectDraw
    // object, the software renderer's too, and its restore makes the
    // object again.
    if (renderer == Renderer::Software) standin::d3d9record::RegisterDirectDraw();
    StartGraphics(renderer == Renderer::Software ? nullptr : RendererName(renderer), colorBits, kWindowW, kWindowH);
    if (::testing::Test::HasFatalFailure()) return false;
    EXPECT_EQ(IsHardwareRendering() != 0, renderer != Renderer::Software);
    // The library's start fills the sine table of the fast turned draws;
    // the window fixture starts the graphics alone.
    BuildSineTable();
    return true;
  }

  static void Print(Renderer renderer, const standin::RECT& area, const Picture& picture) {
    const int width = area.right - area.left;
    for (int y = area.top; y < area.bottom; ++y) {
      std::string line = std::string(RendererName(renderer)) + " " + std::to_string(y) + ":";
      for (int x = area.left; x < area.right; ++x) {
        char text[8];
        std::snprintf(text, sizeof(text), " %06X",
                      picture[static_cast<std::size_t>((y - area.top) * width + (x - area.left))]);
        line += text;
      }
      std::printf("%s\n", line.c_str());
    }
  }

  static Picture Read(const standin::RECT& area) { return ReadArea(area); }

  // The pictures' files, encoded once a program: every renderer of every
  // slice loads them, and the encoding under the sanitizers cost more than
  // the loads.
  struct ScenePngs {
    testsupport::Bytes picture, red, wide, wider, alpha, ramp, wipe, mask;
  };
  static const ScenePngs& Pngs() {
    static const ScenePngs pngs = [] {
      ScenePngs p;
      p.picture = testsupport::BuildRgbPng(16, 16, PictureColor);
      p.red = testsupport::BuildRgbPng(32, 16, [](int, int) { return 0xFF0000u; });
      p.wide = testsupport::BuildRgbPng(kWideW, kWideH, [](int x, int y) { return WideColor(kWideW, kWideH, x, y); });
      p.wider =
          testsupport::BuildRgbPng(kWiderW, kWiderH, [](int x, int y) { return WideColor(kWiderW, kWiderH, x, y); });
      testsupport::PngSpec alpha;
      alpha.width = alpha.height = 16;
      alpha.colorType = 6;
      for (int y = 0; y < 16; ++y) {
        testsupport::Bytes line;
        for (int x = 0; x < 16; ++x) {
          const std::uint32_t c = PictureColor(x, y);
          line.insert(line.end(), {static_cast<std::uint8_t>(c >> 16), static_cast<std::uint8_t>(c >> 8),
                                   static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(x * 17)});
        }
        alpha.rows.push_back(line);
      }
      p.alpha = testsupport::BuildPng(alpha);
      testsupport::PngSpec ramp;
      ramp.width = 32;
      ramp.height = 16;
      for (int y = 0; y < 16; ++y) {
        testsupport::Bytes line;
        for (int x = 0; x < 32; ++x) line.push_back(static_cast<std::uint8_t>(x * 8));
        ramp.rows.push_back(line);
      }
      p.ramp = testsupport::BuildPng(ramp);
      p.wipe = testsupport::BuildPng(WipeSpec());
      p.mask = MaskPng();
      return p;
    }();
    return pngs;
  }

  Scene Load() {
    const ScenePngs& pngs = Pngs();
    Scene s;
    const auto fromMemory = [](const testsupport::Bytes& png) {
      return CreateGraphFromMemoryImage(png.data(), static_cast<int>(png.size()));
    };
    s.picture = fromMemory(pngs.picture);
    s.red = fromMemory(pngs.red);
    s.wide = fromMemory(pngs.wide);
    s.wider = fromMemory(pngs.wider);
    s.alphaPicture = fromMemory(pngs.alpha);
    s.ramp = LoadBlendGraph("ramp.png", pngs.ramp);
    s.wipe = LoadBlendGraph("wipe.png", pngs.wipe);
    folder_.WriteFile("mask.png", std::string(pngs.mask.begin(), pngs.mask.end()));
    s.mask = LoadMaskImageFile(standin::core::WideToUtf8(folder_.WindowsPath("mask.png")).c_str());
    EXPECT_GT(s.mask, 0);
    EXPECT_GT(s.picture, 0);
    EXPECT_GT(s.alphaPicture, 0);
    EXPECT_GT(s.red, 0);
    EXPECT_GT(s.ramp, 0);
    EXPECT_GT(s.wipe, 0);
    EXPECT_GT(s.wide, 0);
    EXPECT_GT(s.wider, 0);
    return s;
  }

  int LoadBlendGraph(const char* name, const testsupport::PngSpec& image) {
    return LoadBlendGraph(name, testsupport::BuildPng(image));
  }
  int LoadBlendGraph(const char* name, const testsupport::Bytes& png) {
    folder_.WriteFile(name, std::string(png.begin(), png.end()));
    return LoadBlendGraphFromFile(standin::core::WideToUtf8(folder_.WindowsPath(name)).c_str());
  }

  testsupport::GameFolderFixture folder_;
};

// What each side of a comparison draws without a call that bears its
// reach, one picture for each such call: where a side shows exactly what
// one of them shows, that call left the pixel as it was on that side.
struct Untouched {
  std::vector<Picture> expected;
  std::vector<Picture> actual;
};

// In a pixel's list of colours it may show (see WithinArea): any colour.
constexpr std::uint32_t kAnyShown = 0xFF000000u;

// Lists the pixels where `actual` leaves `expected` by more than the
// tolerance in a channel, at most a dozen. With a reach, a pixel may also
// stand that many pixels off: it passes when each picture holds the
// other's value within the reach around it (an edge or a texel border one
// pixel over), so that only a pixel neither picture has near it differs;
// up to `spared` such pixels pass too. Over a background of texels, where
// the side that an edge misses shows a texel the other holds nowhere near,
// `untouched` lets the pixel pass when that side shows exactly what it
// shows without the edge's call and the other side's value stands within
// the reach: one edge moved, and nothing else. With `reachable`, the
// reach at each pixel is the one it gives (one byte a pixel of the area,
// row by row; 0 holds the pixel in place); with `shows` too, a side's value
// at a pixel with a reach also stands near when it is one of the colours
// listed for that pixel (what the drawn picture may show there, where the
// neighbours that would show it are cut away; kAnyShown: any). A pixel
// `excused` marks (one byte a pixel, as `reachable`) passes whatever it
// holds; `failing`, when given, gets a byte a pixel, 1 where a pixel
// fails.
inline ::testing::AssertionResult WithinArea(const standin::RECT& area, int tolerance,
                                             const std::vector<std::uint32_t>& expected,
                                             const std::vector<std::uint32_t>& actual, int reach = 0,
                                             int spared = 0, const Untouched* untouched = nullptr,
                                             const std::vector<std::uint8_t>* reachable = nullptr,
                                             const std::vector<std::vector<std::uint32_t>>* shows = nullptr,
                                             const std::vector<std::uint8_t>* excused = nullptr,
                                             std::vector<std::uint8_t>* failing = nullptr) {
  if (expected.size() != actual.size()) return ::testing::AssertionFailure() << "no picture";
  if (failing != nullptr) failing->assign(expected.size(), 0);
  const int width = area.right - area.left;
  const int height = area.bottom - area.top;
  const auto distance = [](std::uint32_t a, std::uint32_t b) {
    int worst = 0;
    for (int shift = 0; shift < 24; shift += 8)
      worst = std::max(worst, std::abs(static_cast<int>(a >> shift & 0xFF) - static_cast<int>(b >> shift & 0xFF)));
    return worst;
  };
  // Whether `picture` holds `value` within the reach around pixel (x, y).
  const auto nearby = [&](const std::vector<std::uint32_t>& picture, int x, int y, std::uint32_t value, int reach) {
    for (int ny = std::max(0, y - reach); ny <= std::min(height - 1, y + reach); ++ny) {
      for (int nx = std::max(0, x - reach); nx <= std::min(width - 1, x + reach); ++nx) {
        if (distance(picture[static_cast<std::size_t>(ny * width + nx)], value) <= tolerance) return true;
      }
    }
    return false;
  };
  std::string listed;
  int differing = 0;
  int worstOfAll = 0;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const int worst = distance(expected[i], actual[i]);
    if (worst <= tolerance) continue;
    if (excused != nullptr && i < excused->size() && (*excused)[i] != 0) continue;
    const int x = static_cast<int>(i) % width;
    const int y = static_cast<int>(i) / width;
    const int here = reachable == nullptr ? reach : i < reachable->size() ? (*reachable)[i] : 0;
    if (here > 0) {
      const auto inShows = [&](std::uint32_t value) {
        if (shows == nullptr || i >= shows->size()) return false;
        const std::vector<std::uint32_t>& colours = (*shows)[i];
        return std::any_of(colours.begin(), colours.end(), [&](std::uint32_t colour) {
          return colour == kAnyShown || distance(colour, value) <= tolerance;
        });
      };
      const bool expectedNear = nearby(actual, x, y, expected[i], here) || inShows(expected[i]);
      const bool actualNear = nearby(expected, x, y, actual[i], here) || inShows(actual[i]);
      if (expectedNear && actualNear) continue;
      const auto left = [&](const std::vector<Picture>& without, std::uint32_t value) {
        return std::any_of(without.begin(), without.end(),
                           [&](const Picture& picture) { return picture.size() > i && picture[i] == value; });
      };
      if (untouched != nullptr && (expectedNear || actualNear) &&
          (expectedNear || left(untouched->expected, expected[i])) &&
          (actualNear || left(untouched->actual, actual[i])))
        continue;
    }
    worstOfAll = std::max(worstOfAll, worst);
    if (failing != nullptr) (*failing)[i] = 1;
    if (++differing <= 12) {
      char text[64];
      std::snprintf(text, sizeof(text), " (%d,%d) %06X/%06X", area.left + x, area.top + y, expected[i], actual[i]);
      listed += text;
    }
  }
  if (differing <= spared) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << differing << " pixels differ, by up to " << worstOfAll
                                       << " (expected/actual):" << listed;
}

}  // namespace comparetest
