// The bundled demo's first frames drawn by each Direct3D back end on its
// record device, held against the software renderer's frames of the same
// replay.
//
// Every run plays the demo's first frames from its data folder in this
// process, headless, on a clock of the test's own. A record run is
// started the way the player is: the stand-in setting
// STANDIN_GRAPHICS_DEVICE (record-d3d11 or record-d3d9) registers the
// device, which binds its own shader bodies; Game.ini asks for hardware
// drawing, and the frames come to the host window from the device's
// Present.
//
// The replay walks the leader one step up, onto the spot that starts the
// demo's effects; the checkpoint frame then holds the town with its
// characters and, along the bottom, those effects: a picture through the device's
// hue-saturation filter, one through its Gaussian blur, one cut by a
// screen mask, and a movie picture. Each device's frame is held against
// the software renderer's pixel by pixel, within a tolerance stated below.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "DxGraphics.h"
#include "DxSystem.h"
#include "EndToEndSupport.h"
#include "Graphics/RecordDeviceSetting.h"
#include "Host/Api/Audio.h"
#include "Runtime/Shell/ErrorReport.h"
#include "Runtime/Shell/FrameTiming.h"
#include "Runtime/Shell/GameMain.h"
#include "Runtime/Shell/Scene.h"
#include "Support/GameFolderFixture.h"
#include "Support/HeadlessHost.h"
#include "Support/WholeGameReset.h"
#include "standin/d3d11record.h"
#include "standin/d3d9record.h"

#ifdef PLAYER_DEMO_DIR

namespace {

namespace fs = std::filesystem;
namespace rec11 = standin::d3d11record;
namespace rec9 = standin::d3d9record;
using namespace GameRuntime;
using Frame = standin::host::HeadlessHost::Frame;

const fs::path kDemo = PLAYER_DEMO_DIR;

// Frames kept, by the game frame at whose input step they are taken: the
// town with the effects on screen.
const std::map<std::uint64_t, std::string> kCheckpoints = {{40, "effects"}};
constexpr std::uint64_t kLastFrame = 42;
// Keys pressed: up for eight frames from frame 10, a step onto the spot
// that starts the effects.
namespace key = standin::host::key;
struct KeyPress {
  std::uint64_t frame;
  std::uint32_t key;
  std::uint64_t hold;
};
const KeyPress kPresses[] = {{10, key::Up, 8}};

enum class Renderer { Software, D3D11, D3D9 };

struct FirstFrames {
  std::map<std::string, Frame> frames;
  bool hardware = false;  // the library drew through a device
  std::uint64_t presents = 0;
  std::uint64_t drawCalls = 0;
  std::size_t unboundTokens = 0;
  std::vector<testsupport::ScopedHeadlessHost::Host::MessageBoxRecord> messageBoxes;
};

// Sets an environment variable for one scope.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = getenv(name)) old_ = old, had_ = true;
    setenv(name, value, 1);
  }
  ~ScopedEnv() { had_ ? setenv(name_, old_.c_str(), 1) : unsetenv(name_); }

 private:
  const char* name_;
  std::string old_;
  bool had_ = false;
};

FirstFrames PlayFirstFrames(Renderer renderer) {
  FirstFrames run;
  testsupport::ScopedHeadlessHost host;
  testsupport::GameFolderFixture folder;
  folder.ActAsProgramFolder();
  fs::copy(kDemo / "Folder" / "Data", folder.DataFolder(), fs::copy_options::recursive);
  const bool device = renderer != Renderer::Software;
  folder.WriteFile("Game.ini", device ? "[DEFAULT]\r\nSoftModeFlag=0\r\n" : "[DEFAULT]\r\nSoftModeFlag=1\r\n");
  testsupport::ResetWholeGame();
  standin::host::SetAudioBackend(standin::host::AudioBackend::Headless);
  if (device) {
    const bool d3d9 = renderer == Renderer::D3D9;
    ScopedEnv setting("STANDIN_GRAPHICS_DEVICE", d3d9 ? "record-d3d9" : "record-d3d11");
    EXPECT_EQ(standin::ApplyRecordGraphicsDeviceSetting(),
              d3d9 ? standin::RecordGraphicsDevice::D3D9 : standin::RecordGraphicsDevice::D3D11);
  }

  endtoend::SteppedFrameClock clock;
  std::uint64_t frame = 0;
  const auto press = [&](standin::host::WindowId window, standin::host::EventType type, std::uint32_t code) {
    standin::host::Event event;
    event.type = type;
    event.window = window;
    event.key = code;
    host.host().InjectEvent(event);
  };
  const auto onStep = [&](const char* step) {
    if (std::string_view(step) != "UpdateInput") return;
    ++frame;
    const auto windows = host.Windows();
    if (windows.empty()) return;
    if (const auto it = kCheckpoints.find(frame); it != kCheckpoints.end()) {
      run.frames[it->second] = host.LastFrame(windows.front());
      run.hardware = GameLib::IsHardwareRendering() != 0;
    }
    for (const KeyPress& p : kPresses) {
      if (frame == p.frame) press(windows.front(), standin::host::EventType::KeyDown, p.key);
      if (frame == p.frame + p.hold) press(windows.front(), standin::host::EventType::KeyUp, p.key);
    }
    if (frame == kLastFrame) press(windows.front(), standin::host::EventType::WindowClose, 0);
  };

  endtoend::RunGame(clock, onStep);
  if (renderer == Renderer::D3D11) {
    run.presents = rec11::GetRecord().presents;
    run.drawCalls = rec11::GetRecord().drawCount;
    run.unboundTokens = rec11::GetRecord().unboundTokens.size();
    rec11::Unregister();
  } else if (renderer == Renderer::D3D9) {
    run.presents = rec9::GetRecord().presents;
    run.drawCalls = rec9::GetRecord().drawCount;
    run.unboundTokens = rec9::GetRecord().unboundTokens.size();
    rec9::Unregister();
    rec9::UnregisterDirectDraw();
  }
  standin::host::SetAudioBackend(standin::host::AudioBackend::Automatic);
  standin::host::ResetHeadlessAudioForTests();
  run.messageBoxes = host.MessageBoxes();
  testsupport::ResetWholeGame();
  return run;
}

// The software renderer's run, played once for both devices.
const FirstFrames& SoftwareFrames() {
  static const FirstFrames frames = PlayFirstFrames(Renderer::Software);
  return frames;
}

// PLAYER_DEMO_FRAMES=<folder> keeps the runs' frames (binary PPM) for a
// look by eye.
void KeepFrame(const fs::path& path, const Frame& frame) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  out << "P6\n" << frame.width << " " << frame.height << "\n255\n";
  for (std::int32_t y = 0; y < frame.height; ++y)
    for (std::int32_t x = 0; x < frame.width; ++x) {
      const std::uint32_t c = frame.Pixel(x, y);
      const char rgb[3] = {static_cast<char>(c >> 16), static_cast<char>(c >> 8), static_cast<char>(c)};
      out.write(rgb, 3);
    }
}

int WorstChannel(std::uint32_t a, std::uint32_t b) {
  int worst = 0;
  for (int shift = 0; shift < 24; shift += 8)
    worst = std::max(worst, std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)));
  return worst;
}

// Screen rectangles of the effects (their picture coordinates doubled):
// the hue-turned and the blurred banner, where the device's float shaders
// and the software renderer's integer filters round apart, the masked
// banner and the movie.
struct Area {
  std::int32_t left, top, right, bottom;
  bool Holds(std::int32_t x, std::int32_t y) const { return x >= left && x < right && y >= top && y < bottom; }
};
const Area kFilteredAreas[] = {{16, 160, 208, 224}, {224, 160, 416, 224}};
const Area kMaskedArea{16, 232, 208, 296};
const Area kMovieArea{224, 232, 352, 328};

// Every channel agrees within 2, where the two renderers round an alpha
// blend apart; the blurred banner too (2 measured: every renderer blurs
// once across and once down in the same integer steps, and the blend that
// puts the banner on the screen rounds apart).
constexpr int kTolerance = 2;

// The demo's movie has one frame: dark bars (luma 40) over four quadrants
// of chroma (Cb, Cr 90, 170 / 170, 90 / 128, 128 / 200, 60). The centre of
// each quadrant in movie pixels and its colour by the studio-range BT.601
// conversion, worked by hand: luma 40 gives 1.164 x 24 = 27.9, and the
// chroma terms add 1.596 x 42 = 67 red to the first quadrant, 2.018 x 42 =
// 84.8 blue to the second, nothing to the third and 2.018 x 72 = 145.3 blue
// to the fourth. The picture is drawn at twice its size.
struct MovieSample {
  std::int32_t x, y;
  std::uint32_t rgb;
};
constexpr MovieSample kMovieSamples[] = {
    {20, 12, 0x5E0800}, {52, 12, 0x002A70}, {20, 36, 0x1B1B1B}, {52, 36, 0x0037AD}};
// The codec moves a sample by a few levels.
constexpr int kMovieCodecTolerance = 6;
// The devices draw the movie as Y and UV graphs through the YUV filter,
// which reads them as full-range BT.601, while the software renderer's
// frame comes from the decoder's studio-range conversion: the two differ by
// up to 16 levels in the movie's colours (15 measured).
constexpr int kMovieTolerance = 16;

// The worst channel difference between the frame's movie picture and the
// movie's own colours.
int MovieDifference(const Frame& frame) {
  int worst = 0;
  for (const MovieSample& s : kMovieSamples)
    worst = std::max(worst, WorstChannel(frame.Pixel(kMovieArea.left + 2 * s.x, kMovieArea.top + 2 * s.y), s.rgb));
  return worst;
}

class DemoOnRecordDevice : public ::testing::TestWithParam<Renderer> {};

TEST_P(DemoOnRecordDevice, TheEffectsFrameMatchesTheSoftwareRenderer) {
  const Renderer renderer = GetParam();
  const char* name = renderer == Renderer::D3D9 ? "d3d9" : "d3d11";
  const FirstFrames& software = SoftwareFrames();
  const FirstFrames device = PlayFirstFrames(renderer);
  if (const char* keep = getenv("PLAYER_DEMO_FRAMES")) {
    for (const auto& [checkpoint, frame] : software.frames)
      KeepFrame(fs::path(keep) / (checkpoint + "-software.ppm"), frame);
    for (const auto& [checkpoint, frame] : device.frames)
      KeepFrame(fs::path(keep) / (checkpoint + "-" + name + ".ppm"), frame);
  }
  // The figures of the run, for the log.
  std::printf("[ %s ] %llu frames presented, %llu draw calls, %zu shader tokens without a body\n", name,
              static_cast<unsigned long long>(device.presents), static_cast<unsigned long long>(device.drawCalls),
              device.unboundTokens);
  EXPECT_TRUE(software.messageBoxes.empty());
  EXPECT_TRUE(device.messageBoxes.empty());
  // The setting made the library choose the device, every frame went out
  // through its Present, and every shader it drew with has a body.
  EXPECT_FALSE(software.hardware);
  EXPECT_TRUE(device.hardware);
  EXPECT_GE(device.presents, kLastFrame - 2);
  EXPECT_GT(device.drawCalls, device.presents);
  EXPECT_EQ(device.unboundTokens, 0u);
  ASSERT_EQ(software.frames.size(), kCheckpoints.size());
  ASSERT_EQ(device.frames.size(), kCheckpoints.size());
  const Frame& a = software.frames.at("effects");
  const Frame& b = device.frames.at("effects");
  ASSERT_EQ(a.width, 640);
  ASSERT_EQ(a.height, 480);
  ASSERT_EQ(b.width, a.width);
  ASSERT_EQ(b.height, a.height);
  std::size_t differing = 0;
  std::size_t inexact = 0;
  int worstBlurred = 0;
  for (std::int32_t y = 0; y < a.height; ++y)
    for (std::int32_t x = 0; x < a.width; ++x) {
      const int worst = WorstChannel(a.Pixel(x, y), b.Pixel(x, y));
      const bool filtered = std::any_of(std::begin(kFilteredAreas), std::end(kFilteredAreas),
                                        [&](const Area& f) { return f.Holds(x, y); });
      const bool blurred = kFilteredAreas[1].Holds(x, y);
      if (blurred) worstBlurred = std::max(worstBlurred, worst);
      const bool movie = kMovieArea.Holds(x, y);
      differing += worst > (movie ? kMovieTolerance : kTolerance) ? 1 : 0;
      inexact += worst > 0 && !filtered && !movie ? 1 : 0;
    }
  EXPECT_EQ(differing, 0u) << "worst inside the blurred banner: " << worstBlurred;
  // Outside the filtered banners and the movie, the rounding stays confined
  // to blended edges and the masked banner: 5,964 pixels differ at all on
  // both devices, and one more is a draw that rounds where it did not.
  constexpr std::size_t kInexactPixels = 5964;
  EXPECT_LE(inexact, kInexactPixels) << inexact << " inexact pixels";

  // The effects are there at all: the hue-turned banner is not the plain
  // one's colour (seen through the mask at the same place of the
  // picture), the masked banner shows the ground through the mask's bars,
  // and the movie is not grass.
  const auto same = [&](std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1) {
    return (b.Pixel(x0, y0) & 0xFFFFFFu) == (b.Pixel(x1, y1) & 0xFFFFFFu);
  };
  EXPECT_FALSE(same(kFilteredAreas[0].left + 8, 190, kMaskedArea.left + 8, 262));
  EXPECT_FALSE(same(kMaskedArea.left + 8, 262, kMaskedArea.left + 24, 262));
  EXPECT_FALSE(same(kMovieArea.left + 16, kMovieArea.top + 16, 560, 300));
  // The movie picture shows the movie's frame on both renderers.
  EXPECT_LE(MovieDifference(a), kMovieCodecTolerance);
  EXPECT_LE(MovieDifference(b), kMovieTolerance);
}

INSTANTIATE_TEST_SUITE_P(Devices, DemoOnRecordDevice, ::testing::Values(Renderer::D3D11, Renderer::D3D9),
                         [](const ::testing::TestParamInfo<Renderer>& info) {
                           return std::string(info.param == Renderer::D3D9 ? "Direct3D9" : "Direct3D11");
                         });

// The setting's values: the two devices by name, anything else (reported)
// and nothing leave the software renderer.
TEST(RecordDeviceSetting, NamesEachDevice) {
  EXPECT_EQ(standin::ParseRecordGraphicsDevice("record-d3d11"), standin::RecordGraphicsDevice::D3D11);
  EXPECT_EQ(standin::ParseRecordGraphicsDevice("record-d3d9"), standin::RecordGraphicsDevice::D3D9);
  EXPECT_EQ(standin::ParseRecordGraphicsDevice("record-d3d10"), standin::RecordGraphicsDevice::None);
  EXPECT_EQ(standin::ParseRecordGraphicsDevice(""), standin::RecordGraphicsDevice::None);
  EXPECT_EQ(standin::ParseRecordGraphicsDevice(nullptr), standin::RecordGraphicsDevice::None);
}

}  // namespace

#endif  // PLAYER_DEMO_DIR
