// What the window shows after a flip, on the software renderer and on both
// Direct3D record devices: the whole client area as the host received it,
// for a plain window, zoomed windows, a maximised window with and without
// stretching, and full screen in each scaling mode, under either screen
// scale filter. Every renderer puts the picture in the same place at the
// same size, fills it with the same pixels and leaves the same border
// around it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "DxGraphics.h"
#include "DxInput.h"
#include "DxWindow.h"
#include "RendererCompare.h"
#include "Support/ImageFileWriter.h"
#include "Support/WindowLayout.h"

namespace comparetest {
namespace {

constexpr int kW = 64;
constexpr int kH = 48;

// Every pixel of the screen its own colour, no two alike, none black, and
// far from its neighbours: red and green step through the columns and rows
// in a scattered order, blue is a checkerboard. A filter that weighs two
// texels wrongly, or samples half a texel off, changes the picture by many
// levels.
std::uint32_t ScreenColor(int x, int y) {
  const int red = (x * 29) % kW * 4 + 2, green = (y * 19) % kH * 5 + 2, blue = (x + y) % 2 != 0 ? 0xC0 : 0x40;
  return static_cast<std::uint32_t>(red << 16 | green << 8 | blue);
}

using Layout = testsupport::WindowLayout;

constexpr Layout kLayouts[] = {
    {"Plain", 0, 1, 1.0, 1.0},
    {"Zoom2", 0, 1, 2.0, 2.0},
    {"Zoom1.33", 0, 1, 1.33, 1.33},
    {"ZoomWideAndLow", 0, 1, 1.5, 0.75},
    {"MaximisedStretched", 1, 1, 1.0, 1.0},
    {"MaximisedUnstretched", 1, 0, 1.0, 1.0},
    {"MaximisedUnstretchedZoom2", 1, 0, 2.0, 2.0},
    {"MaximisedUnstretchedZoom1.33", 1, 0, 1.33, 1.33},
    // Taller than the client area: the picture starts at its top and shows
    // what fits, at its own scale.
    {"MaximisedUnstretchedTooTall", 1, 0, 25.5, 25.5},
    // The host's display is 1920 x 1080 with modes of 1920 x 1080,
    // 1280 x 720 and 640 x 480: the desktop, the desktop's own mode, the
    // tenfold mode (which scales the screen as the largest mode does) and
    // the largest mode.
    {"FullScreenDesktopWindow", 0, 1, 1.0, 1.0, 0},
    {"FullScreenDesktopMode", 0, 1, 1.0, 1.0, 1},
    {"FullScreenMultipleMode", 0, 1, 1.0, 1.0, 2},
    {"FullScreenLargestMode", 0, 1, 1.0, 1.0, 3},
};

// The Direct3D 9 adapter shows the host's display: its desktop and the
// modes it offers.
standin::d3d9record::Options HostDisplayAdapter() {
  standin::d3d9record::Options options = standin::d3d9record::DefaultOptions();
  options.displayMode = {1920, 1080, 60, standin::D3DFMT_X8R8G8B8};
  options.modes.clear();
  for (const auto& [w, h] : {std::pair{1920, 1080}, std::pair{1280, 720}, std::pair{640, 480}})
    options.modes.push_back({static_cast<standin::UINT>(w), static_cast<standin::UINT>(h), 60, standin::D3DFMT_X8R8G8B8});
  return options;
}

struct Shown {
  int width = 0, height = 0;
  std::vector<std::uint32_t> pixels;
  standin::RECT picture{};  // where the screen's corners were found
  standin::POINT cursor{};  // where the cursor moved to drawing point kMouse went, in the client area
  standin::POINT mouse{};   // the drawing point read back there
};

constexpr standin::POINT kMouse{10, 20};

// The bounding box of the pixels that are not black: the picture.
standin::RECT PictureBox(const Shown& s) {
  standin::RECT box{s.width, s.height, 0, 0};
  for (int y = 0; y < s.height; ++y)
    for (int x = 0; x < s.width; ++x) {
      if ((s.pixels[static_cast<std::size_t>(y * s.width + x)] & 0xFFFFFF) == 0) continue;
      box.left = std::min<int>(box.left, x);
      box.top = std::min<int>(box.top, y);
      box.right = std::max<int>(box.right, x + 1);
      box.bottom = std::max<int>(box.bottom, y + 1);
    }
  return box;
}

class PresentCompareTest : public RendererFixture {
 protected:
  // The client area the main window showed last, and where the picture is
  // in it.
  Shown LastShown() {
    Shown s;
    auto frame = host_.LastFrame(standin::window::GetWindowInfo(WindowState.mainWindow)->hostWindow);
    s.width = frame.width;
    s.height = frame.height;
    s.pixels = std::move(frame.pixels);
    for (std::uint32_t& p : s.pixels) p &= 0xFFFFFF;
    s.picture = PictureBox(s);
    return s;
  }

  // Each of `layouts` on a fresh start of `renderer` with a screen of
  // `colorBits`, shown under each of `filters` in turn (the screen scale
  // filter: 1 point sampling, 0 linear): the window shows nothing before
  // the first flip, and a black screen flipped before each later one, so
  // that all it shows is that flip's doing. One start serves every filter:
  // a full-screen start fills and flips a display's worth of pixels.
  // The result holds the layouts' pictures for each filter.
  std::vector<std::vector<Shown>> ShowLayouts(Renderer renderer, std::span<const int> filters,
                                              std::span<const Layout> layouts, int colorBits) {
    std::vector<std::vector<Shown>> shown(filters.size());
    const testsupport::Bytes png = testsupport::BuildRgbPng(kW, kH, ScreenColor);
    for (const Layout& l : layouts) {
      ResetAll();
      if (renderer == Renderer::Software) standin::d3d9record::RegisterDirectDraw();
      const standin::d3d9record::Options adapter = HostDisplayAdapter();
      StartGraphics(renderer == Renderer::Software ? nullptr : RendererName(renderer), colorBits, kW, kH, &adapter);
      if (::testing::Test::HasFatalFailure()) break;
      WindowState.active = 1;
      SetScreenScaleFilter(filters.front(), 0);
      testsupport::ApplyWindowLayout(l);
      ProcessWindowMessages();
      const int graph = CreateGraphFromMemoryImage(png.data(), static_cast<int>(png.size()));
      EXPECT_GT(graph, 0);
      for (std::size_t f = 0; f < filters.size(); ++f) {
        SetScreenScaleFilter(filters[f], 0);
        SelectDrawTarget(DX_SCREEN_BACK);
        if (f > 0) {
          EXPECT_EQ(ClearDrawTarget(), 0);
          EXPECT_EQ(PresentFrame(), 0) << l.name << ": the black screen";
        }
        DrawGraphAt(0, 0, graph, 0);
        EXPECT_EQ(PresentFrame(), 0) << l.name;
        Shown s = LastShown();
        EXPECT_EQ(MoveMouseCursor(kMouse.x, kMouse.y), 0);
        standin::POINT cursor{};
        EXPECT_TRUE(standin::GetCursorPos(&cursor));
        s.cursor = standin::POINT{cursor.x - WindowState.clientRect.left, cursor.y - WindowState.clientRect.top};
        int mx = -1, my = -1;
        GetMouseClientPosition(&mx, &my);
        s.mouse = standin::POINT{mx, my};
        shown[f].push_back(std::move(s));
      }
      EndGraphics();
    }
    for (std::vector<Shown>& each : shown) each.resize(layouts.size());
    return shown;
  }

  // Every layout on every renderer under each of `filters`: the software
  // picture's place is checked and the mouse followed on each renderer,
  // then `check`(filter, layout, picture, software, record-d3d11,
  // record-d3d9).
  template <class Check>
  void CompareLayouts(std::span<const int> filters, Check check, std::span<const Layout> layouts, int colorBits);
  // The same under one filter, `check` without the filter.
  template <class Check>
  void CompareLayouts(int filter, Check check, std::span<const Layout> layouts = kLayouts, int colorBits = 32) {
    const int filters[] = {filter};
    CompareLayouts(
        std::span<const int>(filters),
        [&](int, const Layout& l, const standin::RECT& picture, const Shown& s, const Shown& d3d11,
            const Shown& d3d9) { check(l, picture, s, d3d11, d3d9); },
        layouts, colorBits);
  }
};

// The pixels where two client images differ, at most a dozen listed.
::testing::AssertionResult SameImage(const Shown& expected, const Shown& actual) {
  if (expected.width != actual.width || expected.height != actual.height)
    return ::testing::AssertionFailure() << "client area " << actual.width << "x" << actual.height << ", not "
                                         << expected.width << "x" << expected.height;
  int differing = 0;
  std::string listed;
  for (std::size_t i = 0; i < expected.pixels.size(); ++i) {
    if (expected.pixels[i] == actual.pixels[i]) continue;
    if (++differing <= 12) {
      char text[64];
      std::snprintf(text, sizeof(text), " (%d,%d) %06X/%06X", static_cast<int>(i) % expected.width,
                    static_cast<int>(i) / expected.width, expected.pixels[i], actual.pixels[i]);
      listed += text;
    }
  }
  if (differing == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << differing << " pixels differ (expected/actual):" << listed;
}

// The picture's rectangle in the client area for a layout: the screen
// times the zoom, or maximised with stretching and in full screen as large
// as the client area (the display) holds at one rate, centred where the
// client area is larger.
standin::RECT ExpectedPicture(const Layout& l, const Shown& s) {
  double zx = l.zoomX, zy = l.zoomY;
  if ((l.maximized != 0 && l.stretch != 0) || l.fullScreenMode >= 0)
    zx = zy = std::min(static_cast<double>(s.width) / kW, static_cast<double>(s.height) / kH);
  const int w = static_cast<int>(kW * zx), h = static_cast<int>(kH * zy);
  const int left = std::max(0, (s.width - w) / 2), top = std::max(0, (s.height - h) / 2);
  return standin::RECT{left, top, left + w, top + h};
}

// What the window shows of the picture: the part inside the client area,
// which the bounding box of its pixels must be.
void ExpectShownPart(const Shown& s, const standin::RECT& picture) {
  EXPECT_EQ(s.picture.left, picture.left);
  EXPECT_EQ(s.picture.top, picture.top);
  EXPECT_EQ(s.picture.right, std::min<int>(picture.right, s.width));
  EXPECT_EQ(s.picture.bottom, std::min<int>(picture.bottom, s.height));
}

// The screen pixel under the centre of client pixel `at` of a picture that
// spans `from` to `from + length` for `screen` screen pixels.
int TexelUnder(int at, int from, int length, int screen) {
  return static_cast<int>((2 * static_cast<std::int64_t>(at - from) + 1) * screen / (2 * std::int64_t{length}));
}

// The mouse follows the picture on every renderer: the cursor sent to a
// drawing point lands on a pixel of the picture whose centre lies over that
// screen pixel, and reads back as it.
void ExpectMouseFollowsPicture(const Shown& r, const standin::RECT& picture) {
  ASSERT_GE(r.cursor.x, picture.left);
  ASSERT_GE(r.cursor.y, picture.top);
  ASSERT_LT(r.cursor.x, picture.right);
  ASSERT_LT(r.cursor.y, picture.bottom);
  EXPECT_EQ(TexelUnder(r.cursor.x, picture.left, picture.right - picture.left, kW), kMouse.x);
  EXPECT_EQ(TexelUnder(r.cursor.y, picture.top, picture.bottom - picture.top, kH), kMouse.y);
  EXPECT_EQ(r.mouse.x, kMouse.x);
  EXPECT_EQ(r.mouse.y, kMouse.y);
}

template <class Check>
void PresentCompareTest::CompareLayouts(std::span<const int> filters, Check check, std::span<const Layout> layouts,
                                        int colorBits) {
  const auto software = ShowLayouts(Renderer::Software, filters, layouts, colorBits);
  const auto d3d11 = ShowLayouts(Renderer::D3D11, filters, layouts, colorBits);
  const auto d3d9 = ShowLayouts(Renderer::D3D9, filters, layouts, colorBits);
  for (std::size_t f = 0; f < filters.size(); ++f)
    for (std::size_t i = 0; i < layouts.size(); ++i) {
      const Layout& l = layouts[i];
      SCOPED_TRACE(std::string(l.name) + (filters[f] != 0 ? ", point sampled" : ", linear"));
      const Shown &s = software[f][i], &d11 = d3d11[f][i], &d9 = d3d9[f][i];
      const standin::RECT picture = ExpectedPicture(l, s);
      ExpectShownPart(s, picture);
      for (const Shown* r : {&s, &d11, &d9}) ExpectMouseFollowsPicture(*r, picture);
      check(filters[f], l, picture, s, d11, d9);
    }
}

// The layouts a slice of the table holds, each slice a test of each
// filter: a full-screen layout fills and filters a display's worth of
// pixels on each renderer.
constexpr std::size_t kLayoutsPerSlice = 1;

class PresentSliceTest : public PresentCompareTest, public ::testing::WithParamInterface<int> {
 protected:
  std::span<const Layout> SliceLayouts() const {
    const Slice slice = SliceAt(GetParam(), std::size(kLayouts), kLayoutsPerSlice);
    return std::span<const Layout>(kLayouts).subspan(slice.first, slice.end - slice.first);
  }
};

TEST_P(PresentSliceTest, EveryRendererShowsThePointSampledPictureInOnePlace) {
  CompareLayouts(1, [](const Layout&, const standin::RECT&, const Shown& s, const Shown& d3d11, const Shown& d3d9) {
    // Point sampling: the cursor's pixel shows the screen pixel itself.
    for (const Shown* r : {&s, &d3d11, &d3d9})
      EXPECT_EQ(r->pixels[static_cast<std::size_t>(r->cursor.y * r->width + r->cursor.x)],
                ScreenColor(kMouse.x, kMouse.y));
    EXPECT_TRUE(SameImage(s, d3d11)) << "record-d3d11 against software";
    EXPECT_TRUE(SameImage(s, d3d9)) << "record-d3d9 against software";
  }, SliceLayouts());
}

// The linear filter as every renderer applies it: a client pixel's centre,
// mapped into the screen, lies between four screen pixel centres (the edge
// pixels repeated past the edges) and takes their channels weighted by its
// distance from each; the result is rounded to the nearest level, half a
// level up. Along x the centre of pixel i of a picture w wide lies at
// ((2i + 1) * kW - w) / (2w) screen pixels: the weights are fractions of
// 2w (and 2h down), and a channel is a fraction of 4wh, worked out exactly.
//
// The one allowance, kFloatReach: the devices weigh in 32-bit floats. A
// texture coordinate near 1 is a float with steps of 2^-23, which across
// the 64 pixels of the screen puts a weight up to 2^-17 off, and a channel
// of at most 255 levels up to 255 * 2^-17 < 1/512 of a level off. A device
// may therefore round the other way a channel that lies within 1/512 of a
// level of half way (exact halves among them), and nothing else.
constexpr double kFloatReach = 1.0 / 512;

struct LinearPictureModel {
  standin::RECT picture{};
  std::vector<std::uint8_t> levels;  // red, green, blue of each pixel
  std::vector<double> fromHalf;      // how far each channel lies from half way, in levels
};

LinearPictureModel ModelLinearPicture(const standin::RECT& picture,
                                      std::uint32_t (*screen)(int x, int y) = ScreenColor) {
  LinearPictureModel m;
  m.picture = picture;
  const std::int64_t w = picture.right - picture.left, h = picture.bottom - picture.top;
  auto axis = [](std::int64_t at, std::int64_t length, int screen, int* first, std::int64_t* weight) {
    const std::int64_t position = (2 * at + 1) * screen - length;  // in 1/(2 length) screen pixels
    const std::int64_t step = 2 * length;
    const std::int64_t whole = position >= 0 ? position / step : -((-position + step - 1) / step);
    *first = static_cast<int>(whole);
    *weight = position - whole * step;
  };
  const std::int64_t denominator = 4 * w * h;
  m.levels.reserve(static_cast<std::size_t>(w * h * 3));
  m.fromHalf.reserve(static_cast<std::size_t>(w * h * 3));
  for (std::int64_t y = 0; y < h; ++y) {
    int y0 = 0;
    std::int64_t fy = 0;
    axis(y, h, kH, &y0, &fy);
    for (std::int64_t x = 0; x < w; ++x) {
      int x0 = 0;
      std::int64_t fx = 0;
      axis(x, w, kW, &x0, &fx);
      for (int shift : {16, 8, 0}) {
        auto channel = [&](int sx, int sy) {
          return static_cast<std::int64_t>(screen(std::clamp(sx, 0, kW - 1), std::clamp(sy, 0, kH - 1)) >> shift &
                                           0xFF);
        };
        const std::int64_t top = channel(x0, y0) * (2 * w - fx) + channel(x0 + 1, y0) * fx;
        const std::int64_t bottom = channel(x0, y0 + 1) * (2 * w - fx) + channel(x0 + 1, y0 + 1) * fx;
        const std::int64_t scaled = top * (2 * h - fy) + bottom * fy;
        m.levels.push_back(static_cast<std::uint8_t>((2 * scaled + denominator) / (2 * denominator)));
        const std::int64_t twice = (2 * scaled) % (2 * denominator);
        m.fromHalf.push_back(static_cast<double>(twice > denominator ? twice - denominator : denominator - twice) /
                             static_cast<double>(2 * denominator));
      }
    }
  }
  return m;
}

constexpr double kExact = -1;

// A renderer's picture against the model: exact, or with `reach` the
// allowance above. `rounded` counts the channels it rounded the other way.
::testing::AssertionResult MatchesLinearModel(const Shown& shown, const LinearPictureModel& m, double reach,
                                              int* rounded = nullptr) {
  int wrong = 0, other = 0;
  std::string listed;
  const int w = m.picture.right - m.picture.left;
  for (std::size_t i = 0; i < m.levels.size(); ++i) {
    const int pixel = static_cast<int>(i / 3), shift = 16 - 8 * static_cast<int>(i % 3);
    const int x = m.picture.left + pixel % w, y = m.picture.top + pixel / w;
    if (x >= shown.width || y >= shown.height) continue;  // outside the client area
    const int level = static_cast<int>(shown.pixels[static_cast<std::size_t>(y * shown.width + x)] >> shift & 0xFF);
    if (level == m.levels[i]) continue;
    if (std::abs(level - m.levels[i]) == 1 && m.fromHalf[i] <= reach) {
      ++other;
      continue;
    }
    if (++wrong <= 12) {
      char text[96];
      std::snprintf(text, sizeof(text), " (%d,%d)>>%d %d/%d (%.6f from half)", x, y, shift, m.levels[i], level,
                    m.fromHalf[i]);
      listed += text;
    }
  }
  if (rounded != nullptr) *rounded = other;
  if (wrong == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << wrong << " channels differ (expected/actual):" << listed;
}

TEST_P(PresentSliceTest, EveryRendererShowsTheLinearlyFilteredPictureAlike) {
  CompareLayouts(
      0, [](const Layout& l, const standin::RECT& picture, const Shown& s, const Shown& d3d11, const Shown& d3d9) {
        const LinearPictureModel model = ModelLinearPicture(picture);
        // The software renderer and Direct3D 9 in a window scale the picture
        // with exact weights; the devices' own filters weigh in floats.
        EXPECT_TRUE(MatchesLinearModel(s, model, kExact)) << "software";
        const bool d3d9Scales = l.fullScreenMode < 0;
        EXPECT_TRUE(MatchesLinearModel(d3d9, model, d3d9Scales ? kExact : kFloatReach)) << "record-d3d9";
        int rounded = 0;
        EXPECT_TRUE(MatchesLinearModel(d3d11, model, kFloatReach, &rounded)) << "record-d3d11";
        // The allowance is in use: at zoom 1.33 the weights make channels that
        // lie half way, and the device rounds some of them down.
        if (l.name == std::string("Zoom1.33")) {
          EXPECT_GT(rounded, 0);
          EXPECT_FALSE(MatchesLinearModel(d3d11, model, kExact));
        }
        // Around the picture every renderer leaves the same border.
        auto border = [&](const Shown& r) {
          Shown outside = r;
          for (int y = picture.top; y < std::min<int>(picture.bottom, r.height); ++y)
            for (int x = picture.left; x < std::min<int>(picture.right, r.width); ++x)
              outside.pixels[static_cast<std::size_t>(y * r.width + x)] = 0;
          return outside;
        };
        EXPECT_TRUE(SameImage(border(s), border(d3d11))) << "record-d3d11 against software";
        EXPECT_TRUE(SameImage(border(s), border(d3d9))) << "record-d3d9 against software";
      },
      SliceLayouts());
}

INSTANTIATE_TEST_SUITE_P(Slices, PresentSliceTest,
                         ::testing::Range(0, SliceCount(std::size(kLayouts), kLayoutsPerSlice)),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return SliceName(info.param, std::size(kLayouts), kLayoutsPerSlice);
                         });

// ---- The mouse at every scale ----------------------------------------------------------------

// Where the mouse goes and what it reads, against what the window shows:
// the cursor moved to each point of the screen lands on a pixel that shows
// that point (point sampling: the point's own colour) and reads back as it;
// and the cursor put on any pixel of the picture reads the point that pixel
// shows. Below scale 1 a picture has fewer pixels than the screen has
// points, and a point no pixel shows cannot be reached: the cursor moved
// there lands on a pixel that shows a neighbouring point, one away, and
// reads that point. `name` names the layout in the failures, at most a few
// of each kind listed.
class MouseSweep {
 public:
  MouseSweep(const std::string& name, const std::vector<std::uint32_t>& pixels, int width, int height)
      : name_(name), pixels_(pixels), width_(width), height_(height) {}

  void Run() {
    Shown s;
    s.width = width_;
    s.height = height_;
    s.pixels = pixels_;
    const standin::RECT picture = PictureBox(s);
    if (picture.right <= picture.left || picture.bottom <= picture.top) {
      ADD_FAILURE() << name_ << ": no picture";
      return;
    }
    // Which points some pixel of the picture shows, along each axis.
    std::vector<bool> shownX(kW), shownY(kH);
    for (int x = picture.left; x < picture.right; ++x)
      if (const int at = Shows(x, picture.top).x; at >= 0) shownX[static_cast<std::size_t>(at)] = true;
    for (int y = picture.top; y < picture.bottom; ++y)
      if (const int at = Shows(picture.left, y).y; at >= 0) shownY[static_cast<std::size_t>(at)] = true;
    int moves = 0, reads = 0;
    std::string listed;
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        EXPECT_EQ(GameLib::MoveMouseCursor(x, y), 0);
        standin::POINT cursor{};
        EXPECT_TRUE(standin::GetCursorPos(&cursor));
        const int cx = cursor.x - GameLib::WindowState.clientRect.left;
        const int cy = cursor.y - GameLib::WindowState.clientRect.top;
        int mx = -1, my = -1;
        GameLib::GetMouseClientPosition(&mx, &my);
        const bool inside = cx >= 0 && cy >= 0 && cx < width_ && cy < height_;
        const bool readOk = (mx == x || (!shownX[x] && std::abs(mx - x) == 1)) &&
                            (my == y || (!shownY[y] && std::abs(my - y) == 1));
        const bool shownOk = inside && mx >= 0 && my >= 0 && mx < kW && my < kH && Pixel(cx, cy) == ScreenColor(mx, my);
        if (readOk && shownOk) continue;
        if (++moves <= 6) {
          char text[112];
          std::snprintf(text, sizeof text, " (%d,%d) moved to (%d,%d) read (%d,%d);", x, y, cx, cy, mx, my);
          listed += text;
        }
      }
    // Every pixel along the picture's middle row and column, the edges too.
    const int midX = (picture.left + std::min<int>(picture.right, width_)) / 2;
    const int midY = (picture.top + std::min<int>(picture.bottom, height_)) / 2;
    auto readAt = [&](int px, int py) {
      standin::SetCursorPos(GameLib::WindowState.clientRect.left + px, GameLib::WindowState.clientRect.top + py);
      int mx = -1, my = -1;
      GameLib::GetMouseClientPosition(&mx, &my);
      const standin::POINT shown = Shows(px, py);
      if (mx == shown.x && my == shown.y) return;
      if (++reads <= 6) {
        char text[112];
        std::snprintf(text, sizeof text, " pixel (%d,%d) shows (%d,%d), read (%d,%d);", px, py,
                      static_cast<int>(shown.x), static_cast<int>(shown.y), mx, my);
        listed += text;
      }
    };
    for (int px = picture.left; px < std::min<int>(picture.right, width_); ++px) readAt(px, midY);
    for (int py = picture.top; py < std::min<int>(picture.bottom, height_); ++py) readAt(midX, py);
    EXPECT_EQ(moves + reads, 0) << name_ << ": " << moves << " points moved to wrongly, " << reads
                                << " pixels read wrongly:" << listed;
  }

 private:
  std::uint32_t Pixel(int x, int y) const { return pixels_[static_cast<std::size_t>(y * width_ + x)]; }
  // The point a pixel of the picture shows, found by its colour: every
  // point of the screen has a colour of its own.
  standin::POINT Shows(int px, int py) const {
    if (points_.empty())
      for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) points_.emplace(ScreenColor(x, y), standin::POINT{x, y});
    const auto found = points_.find(Pixel(px, py));
    return found != points_.end() ? found->second : standin::POINT{-100, -100};
  }

  std::string name_;
  const std::vector<std::uint32_t>& pixels_;
  int width_, height_;
  mutable std::unordered_map<std::uint32_t, standin::POINT> points_;
};

class PresentMouseTest : public PresentCompareTest {
 protected:
  // The mouse round trip on `renderer`: a window at every zoom from 1 to 3
  // in steps of 0.05 (the vertical zoom running through the range in
  // another order, so that most zooms differ across and down) and at a few
  // between the steps, and below 1 from 0.95 to 0.5; then maximised with
  // and without stretching, and full screen in every scaling mode. Point
  // sampling, so that each pixel shows one point. The zooms are whole
  // twentieths, or hundredths, divided once.
  void SweepEveryScale(Renderer renderer) {
    const testsupport::Bytes png = testsupport::BuildRgbPng(kW, kH, ScreenColor);
    auto start = [&]() {
      ResetAll();
      if (renderer == Renderer::Software) standin::d3d9record::RegisterDirectDraw();
      const standin::d3d9record::Options adapter = HostDisplayAdapter();
      StartGraphics(renderer == Renderer::Software ? nullptr : RendererName(renderer), 32, kW, kH, &adapter);
      if (::testing::Test::HasFatalFailure()) return false;
      WindowState.active = 1;
      SetScreenScaleFilter(1, 0);
      return true;
    };
    // Kept across the sweeps: a window-sized frame read afresh at every
    // zoom would be allocated (and its pages faulted in) each time.
    testsupport::ScopedHeadlessHost::Host::Frame frame;
    auto sweep = [&](const std::string& name) {
      const int graph = CreateGraphFromMemoryImage(png.data(), static_cast<int>(png.size()));
      EXPECT_GT(graph, 0);
      SelectDrawTarget(DX_SCREEN_BACK);
      DrawGraphAt(0, 0, graph, 0);
      EXPECT_EQ(PresentFrame(), 0);
      DeleteGraphHandle(graph);
      host_.CopyLastFrame(standin::window::GetWindowInfo(WindowState.mainWindow)->hostWindow, frame);
      for (std::uint32_t& p : frame.pixels) p &= 0xFFFFFF;
      const standin::RECT& c = WindowState.clientRect;
      if (frame.width != c.right - c.left || frame.height != c.bottom - c.top) {
        ADD_FAILURE() << name << ": the frame is not the client area's size";
        return;
      }
      MouseSweep(name, frame.pixels, frame.width, frame.height).Run();
    };
    if (!start()) return;
    std::vector<std::pair<double, double>> zooms;
    for (int k = 20; k <= 60; ++k) zooms.emplace_back(k / 20.0, (20 + k * 37 % 41) / 20.0);
    for (const auto& [x, y] : {std::pair{101, 125}, std::pair{133, 133}, std::pair{199, 101}, std::pair{299, 251}})
      zooms.emplace_back(x / 100.0, y / 100.0);
    for (int k = 19; k >= 10; --k) zooms.emplace_back(k / 20.0, (29 - k) / 20.0);
    for (const auto& [zx, zy] : zooms) {
      EXPECT_EQ(SetWindowZoomRate(zx, zy), 0);
      ProcessWindowMessages();
      char name[48];
      std::snprintf(name, sizeof name, "zoom %.2f x %.2f", zx, zy);
      sweep(name);
    }
    EndGraphics();
    for (const Layout& l : {kLayouts[4], kLayouts[5], kLayouts[7], kLayouts[9], kLayouts[10], kLayouts[11],
                            kLayouts[12]}) {
      if (!start()) return;
      testsupport::ApplyWindowLayout(l);
      ProcessWindowMessages();
      sweep(l.name);
      EndGraphics();
    }
  }
};

TEST_F(PresentMouseTest, OnSoftwareTheMouseReachesAndReadsEveryPointAtEveryScale) {
  SweepEveryScale(Renderer::Software);
}
TEST_F(PresentMouseTest, OnRecordD3D11TheMouseReachesAndReadsEveryPointAtEveryScale) {
  SweepEveryScale(Renderer::D3D11);
}
TEST_F(PresentMouseTest, OnRecordD3D9TheMouseReachesAndReadsEveryPointAtEveryScale) {
  SweepEveryScale(Renderer::D3D9);
}

// A 16-bit screen (five bits of red, six of green, five of blue) in a few
// layouts: twice, a third larger, maximised with stretching and the largest
// full-screen mode. A display without 16-bit modes (the headless one, as
// every current display) runs a full screen at 32 bits instead.
constexpr Layout kLayouts16[] = {kLayouts[1], kLayouts[2], kLayouts[4], kLayouts[12]};

// A screen pixel as a 16-bit screen holds it and the software present
// shows it again at eight bits a channel: each channel keeps its top bits,
// widened by 255 / (2^bits - 1) and cut to a whole level.
std::uint32_t ScreenColor16(int x, int y) {
  const std::uint32_t c = ScreenColor(x, y);
  auto widen = [](std::uint32_t level, int bits) { return (level >> (8 - bits)) * 255 / ((1u << bits) - 1); };
  return widen(c >> 16 & 0xFF, 5) << 16 | widen(c >> 8 & 0xFF, 6) << 8 | widen(c & 0xFF, 5);
}

// On a 16-bit screen every renderer puts the picture in the same place and
// the mouse follows it, the software present shows the 16-bit screen
// point-sampled or linearly filtered exactly, and the two devices show the
// same point-sampled picture.
// One layout a slice: each draws a full-screen display's worth of pixels.
class PresentSixteenBitTest : public PresentCompareTest, public ::testing::WithParamInterface<int> {
 protected:
  std::span<const Layout> SliceLayouts() const {
    return std::span<const Layout>(kLayouts16).subspan(static_cast<std::size_t>(GetParam()), 1);
  }
};

TEST_P(PresentSixteenBitTest, EveryRendererPlacesA16BitScreenAlike) {
  // Point sampled, then linearly filtered, on one start of each renderer.
  constexpr int kFilters[] = {1, 0};
  CompareLayouts(
      kFilters,
      [](int filter, const Layout& layout, const standin::RECT& picture, const Shown& s, const Shown& d3d11,
         const Shown& d3d9) {
        const auto colour = layout.fullScreenMode >= 0 ? ScreenColor : ScreenColor16;
        if (filter != 0) {
          EXPECT_EQ(s.pixels[static_cast<std::size_t>(s.cursor.y * s.width + s.cursor.x)], colour(kMouse.x, kMouse.y));
          EXPECT_TRUE(SameImage(d3d11, d3d9)) << "record-d3d9 against record-d3d11";
        } else {
          EXPECT_TRUE(MatchesLinearModel(s, ModelLinearPicture(picture, colour), kExact)) << "software";
        }
      },
      SliceLayouts(), 16);
}

INSTANTIATE_TEST_SUITE_P(Slices, PresentSixteenBitTest, ::testing::Range(0, static_cast<int>(std::size(kLayouts16))),
                         [](const ::testing::TestParamInfo<int>& info) {
                           std::string name = kLayouts16[info.param].name;
                           std::replace(name.begin(), name.end(), '.', '_');
                           return name;
                         });

// ---- A picture of another size than the screen, a display off the desktop's origin ----------

// A 320 x 240 screen (the size the small-screen emulation draws), every
// pixel its own colour and none black.
constexpr int kSmallW = 320;
constexpr int kSmallH = 240;
std::uint32_t SmallScreenColor(int x, int y) { return static_cast<std::uint32_t>(0x100000 | x << 8 | y); }

// The devices' picture against the software one's, with one allowance: a
// window pixel whose centre lies exactly on the border between two screen
// pixels (a scale such as 4.5 puts every ninth one there) is point sampled
// from either of them, the software present taking the lower right one
// and a device's sampling, in floating point, either. Every other pixel is
// the same.
::testing::AssertionResult SameSmallPicture(const Shown& software, const Shown& device) {
  if (software.width != device.width || software.height != device.height) return SameImage(software, device);
  const standin::RECT& p = software.picture;
  // Whether the centre of pixel `at` of a picture from `from` of `length`
  // pixels showing `points` falls on a border between two of them.
  auto onBorder = [](int at, int from, int length, int points) {
    return (2 * static_cast<std::int64_t>(at - from) + 1) * points % (2 * std::int64_t{length}) == 0;
  };
  int differing = 0;
  std::string listed;
  for (int y = 0; y < software.height; ++y)
    for (int x = 0; x < software.width; ++x) {
      const std::uint32_t a = software.pixels[static_cast<std::size_t>(y * software.width + x)];
      const std::uint32_t b = device.pixels[static_cast<std::size_t>(y * software.width + x)];
      if (a == b) continue;
      const int dx = std::abs(static_cast<int>(a >> 8 & 0xFFF) - static_cast<int>(b >> 8 & 0xFFF));
      const int dy = std::abs(static_cast<int>(a & 0xFF) - static_cast<int>(b & 0xFF));
      const bool tieX = onBorder(x, p.left, p.right - p.left, kSmallW);
      const bool tieY = onBorder(y, p.top, p.bottom - p.top, kSmallH);
      if ((a & 0xF00000) == 0x100000 && (b & 0xF00000) == 0x100000 && dx <= (tieX ? 1 : 0) && dy <= (tieY ? 1 : 0))
        continue;
      if (++differing <= 12) {
        char text[64];
        std::snprintf(text, sizeof(text), " (%d,%d) %06X/%06X", x, y, a, b);
        listed += text;
      }
    }
  if (differing == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << differing << " pixels differ (software/device):" << listed;
}

// The headless host's display, and a second one of another size right of
// it.
standin::host::DisplayInfo HostDisplay(int x, int width, int height) {
  standin::host::DisplayInfo d;
  d.x = x;
  d.width = width;
  d.height = height;
  d.dpiX = d.dpiY = 96;
  d.modes = {{width, height, 32, 60}, {640, 480, 32, 60}};
  return d;
}

// The small-screen emulation shows its 320 x 240 screen as a 640 x 480
// picture, which a window zooms, centres and a maximised window stretches
// as any picture; and a full screen on the second display shows the
// picture there. On every renderer the window shows the same pixels, the
// picture keeps the screen's shape, the cursor sent to a drawing point
// lands on a pixel that shows that point, and reads back as it. A scale
// of 4.5 (240 lines on 1080) puts window pixels on the borders the
// allowance above names.
TEST_F(PresentCompareTest, TheEmulatedSmallScreenAndASecondDisplayShowAndReadAlike) {
  struct Showing {
    const char* name;
    int emulate;
    int secondDisplay;  // where a second display starts on the desktop; 0 none
    Layout layout;
  };
  const Showing showings[] = {
      {"emulated, plain", 1, 0, {"", 0, 1, 1.0, 1.0}},
      {"emulated, zoom 1.5", 1, 0, {"", 0, 1, 1.5, 1.5}},
      {"emulated, maximised stretched", 1, 0, {"", 1, 1, 1.0, 1.0}},
      {"emulated, maximised unstretched", 1, 0, {"", 1, 0, 1.0, 1.0}},
      {"emulated, full screen desktop", 1, 0, {"", 0, 1, 1.0, 1.0, 0}},
      {"second display, window", 0, 1920, {"", 0, 1, 1.0, 1.0}},
      {"second display, full screen desktop", 0, 1920, {"", 0, 1, 1.0, 1.0, 0}},
      {"second display left of the first, full screen desktop", 0, -1280, {"", 0, 1, 1.0, 1.0, 0}},
      {"second display, full screen in its largest mode", 0, 1920, {"", 0, 1, 1.0, 1.0, 3}},
  };
  const testsupport::Bytes png = testsupport::BuildRgbPng(kSmallW, kSmallH, SmallScreenColor);
  // The Direct3D 9 adapters offer the displays' modes (the record device's
  // adapters share one list).
  standin::d3d9record::Options adapters = HostDisplayAdapter();
  adapters.modes.push_back({1280, 1024, 60, standin::D3DFMT_X8R8G8B8});
  const standin::POINT points[] = {{0, 0}, {5, 7}, {160, 120}, {101, 203}, {kSmallW - 1, kSmallH - 1}};
  for (const Showing& showing : showings) {
    SCOPED_TRACE(showing.name);
    Shown shown[3];
    const Renderer renderers[] = {Renderer::Software, Renderer::D3D11, Renderer::D3D9};
    for (int r = 0; r < 3; ++r) {
      SCOPED_TRACE(RendererName(renderers[r]));
      ResetAll();
      host_.host().SetDisplays(showing.secondDisplay != 0
                                   ? std::vector{HostDisplay(0, 1920, 1080),
                                                 HostDisplay(showing.secondDisplay, 1280, 1024)}
                                   : std::vector{HostDisplay(0, 1920, 1080)});
      if (renderers[r] == Renderer::Software) standin::d3d9record::RegisterDirectDraw();
      StartGraphics(renderers[r] == Renderer::Software ? nullptr : RendererName(renderers[r]), 32, kSmallW, kSmallH,
                    &adapters, [&] {
                      if (showing.emulate != 0) EXPECT_EQ(EnableSmallScreenEmulation(1), 0);
                      if (showing.secondDisplay != 0) EXPECT_EQ(SelectDisplay(1), 0);
                    });
      if (::testing::Test::HasFatalFailure()) return;
      WindowState.active = 1;
      SetScreenScaleFilter(1, 0);
      testsupport::ApplyWindowLayout(showing.layout);
      ProcessWindowMessages();
      const int graph = CreateGraphFromMemoryImage(png.data(), static_cast<int>(png.size()));
      EXPECT_GT(graph, 0);
      SelectDrawTarget(DX_SCREEN_BACK);
      DrawGraphAt(0, 0, graph, 0);
      EXPECT_EQ(PresentFrame(), 0);
      Shown& s = shown[r];
      s = LastShown();
      const int w = s.picture.right - s.picture.left, h = s.picture.bottom - s.picture.top;
      EXPECT_LE(std::abs(w * kSmallH - h * kSmallW), kSmallW) << w << "x" << h << " does not keep the screen's shape";
      for (const standin::POINT& point : points) {
        EXPECT_EQ(MoveMouseCursor(point.x, point.y), 0);
        standin::POINT cursor{};
        EXPECT_TRUE(standin::GetCursorPos(&cursor));
        const int cx = cursor.x - WindowState.clientRect.left, cy = cursor.y - WindowState.clientRect.top;
        const bool inside = cx >= 0 && cy >= 0 && cx < s.width && cy < s.height;
        EXPECT_TRUE(inside && s.pixels[static_cast<std::size_t>(cy * s.width + cx)] ==
                                  SmallScreenColor(point.x, point.y))
            << "point (" << point.x << "," << point.y << ") moved to (" << cx << "," << cy << ")";
        int mx = -1, my = -1;
        GetMouseClientPosition(&mx, &my);
        EXPECT_EQ(mx, point.x);
        EXPECT_EQ(my, point.y);
      }
      EndGraphics();
    }
    EXPECT_TRUE(SameSmallPicture(shown[0], shown[1])) << "record-d3d11 against software";
    EXPECT_TRUE(SameSmallPicture(shown[0], shown[2])) << "record-d3d9 against software";
  }
}

}  // namespace
}  // namespace comparetest
