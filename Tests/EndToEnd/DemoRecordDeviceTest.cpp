// The bundled demo's first frames drawn by the Direct3D 11 back end on the
// record device, held against the software renderer's frames of the same
// replay.
//
// Both runs play the demo's first frames from its data folder in this
// process, headless, on a clock of the test's own. The record run is
// started the way the player is: the stand-in setting
// STANDIN_GRAPHICS_DEVICE=record-d3d11 registers the device and its shader
// functors, Game.ini asks for hardware drawing, and the frames come to the
// host window from the record swap chain's Present.
//
// The whole first frame is held against the software renderer: the ground
// from opaque tile sets, and the images with transparency (upper-layer
// tiles, signs, characters) alpha-blended over it.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "DxGraphics.h"
#include "DxSystem.h"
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

#ifdef PLAYER_DEMO_DIR

namespace {

namespace fs = std::filesystem;
namespace rec = standin::d3d11record;
using namespace GameRuntime;
using Frame = standin::host::HeadlessHost::Frame;

const fs::path kDemo = PLAYER_DEMO_DIR;

// Time moves only by what the frame loop waits, and by 1 ms a message pass.
class StepClock final : public Game_FrameClock {
 public:
  std::int32_t Milliseconds() override { return static_cast<std::int32_t>(nowUs_ / 1'000); }
  std::uint64_t Microseconds() override { return nowUs_; }
  void WaitMilliseconds(std::int32_t milliseconds) override {
    nowUs_ += static_cast<std::uint64_t>(std::max(0, milliseconds)) * 1'000;
  }
  std::int32_t PumpMessages() override {
    nowUs_ += 1'000;
    return GameLib::ProcessWindowMessages();
  }

 private:
  std::uint64_t nowUs_ = 1'000'000;
};

// Frames kept, by the game frame at whose input step they are taken: the
// town as the game starts.
const std::map<std::uint64_t, std::string> kCheckpoints = {{8, "start"}};
constexpr std::uint64_t kLastFrame = 10;

struct FirstFrames {
  std::map<std::string, Frame> frames;
  bool hardware = false;  // the library drew through a device
  std::uint32_t presents = 0;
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

FirstFrames PlayFirstFrames(bool recordDevice) {
  FirstFrames run;
  testsupport::ScopedHeadlessHost host;
  testsupport::GameFolderFixture folder;
  folder.ActAsProgramFolder();
  fs::copy(kDemo / "Folder" / "Data", folder.DataFolder(), fs::copy_options::recursive);
  folder.WriteFile("Game.ini", recordDevice ? "[DEFAULT]\r\nSoftModeFlag=0\r\n" : "[DEFAULT]\r\nSoftModeFlag=1\r\n");
  testsupport::ResetWholeGame();
  standin::host::SetAudioBackend(standin::host::AudioBackend::Headless);
  if (recordDevice) {
    ScopedEnv setting("STANDIN_GRAPHICS_DEVICE", "record-d3d11");
    EXPECT_EQ(standin::ApplyRecordGraphicsDeviceSetting(), standin::RecordGraphicsDevice::D3D11);
  }

  StepClock clock;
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
    if (frame == kLastFrame) press(windows.front(), standin::host::EventType::WindowClose, 0);
  };

  if (StartUpGame(nullptr, "") == 0) {
    LoadDatabases(false);
    LinkDatabases();
    Game_Scene scene;
    scene.clock = &clock;
    scene.stepObserver = onStep;
    ErrorReport_SetClock(&clock);
    RunGameLoops(scene);
  }
  ErrorReport_SetClock(nullptr);
  ShutDownProgram();
  if (recordDevice) {
    run.presents = rec::GetRecord().presents;
    rec::Unregister();
    rec::ClearStandingFunctors();
  }
  standin::host::SetAudioBackend(standin::host::AudioBackend::Automatic);
  standin::host::ResetHeadlessAudioForTests();
  run.messageBoxes = host.MessageBoxes();
  testsupport::ResetWholeGame();
  return run;
}

// PLAYER_DEMO_FRAMES=<folder> keeps both runs' frames (binary PPM) for a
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

TEST(DemoOnRecordDevice, TheFirstFrameMatchesTheSoftwareRenderer) {
  const FirstFrames software = PlayFirstFrames(false);
  const FirstFrames device = PlayFirstFrames(true);
  if (const char* keep = getenv("PLAYER_DEMO_FRAMES")) {
    for (const auto& [name, frame] : software.frames) KeepFrame(fs::path(keep) / (name + "-software.ppm"), frame);
    for (const auto& [name, frame] : device.frames) KeepFrame(fs::path(keep) / (name + "-d3d11.ppm"), frame);
  }
  EXPECT_TRUE(software.messageBoxes.empty());
  EXPECT_TRUE(device.messageBoxes.empty());
  // The setting made the library choose the device, and every frame went
  // out through the record swap chain.
  EXPECT_FALSE(software.hardware);
  EXPECT_TRUE(device.hardware);
  EXPECT_GE(device.presents, kLastFrame - 2);
  ASSERT_EQ(software.frames.size(), kCheckpoints.size());
  ASSERT_EQ(device.frames.size(), kCheckpoints.size());
  const Frame& a = software.frames.at("start");
  const Frame& b = device.frames.at("start");
  ASSERT_EQ(a.width, 640);
  ASSERT_EQ(a.height, 480);
  ASSERT_EQ(b.width, a.width);
  ASSERT_EQ(b.height, a.height);
  // Every pixel agrees within 2 of 255 a channel: where an image's alpha
  // is blended over the ground the two renderers round the blend apart;
  // everywhere else they agree exactly.
  std::size_t differing = 0;
  std::size_t inexact = 0;
  for (std::int32_t y = 0; y < a.height; ++y)
    for (std::int32_t x = 0; x < a.width; ++x) {
      const std::uint32_t pa = a.Pixel(x, y), pb = b.Pixel(x, y);
      int worst = 0;
      for (int shift = 0; shift < 24; shift += 8)
        worst = std::max(worst, std::abs(static_cast<int>((pa >> shift) & 0xFF) - static_cast<int>((pb >> shift) & 0xFF)));
      differing += worst > 2 ? 1 : 0;
      inexact += worst > 0 ? 1 : 0;
    }
  EXPECT_EQ(differing, 0u);
  // The rounding stays confined to the blended edges, not spread over the
  // frame.
  EXPECT_LT(inexact, static_cast<std::size_t>(a.width * a.height / 20));
  // Over the ground the images draw at all: the leader stands at (304, 226)
  // and is not grass.
  EXPECT_NE(b.Pixel(304, 226) & 0xFFFFFFu, b.Pixel(100, 260) & 0xFFFFFFu);
  // The frame is a picture, not one flat colour: the lake and the grass
  // differ.
  EXPECT_NE(b.Pixel(10, 10) & 0xFFFFFFu, b.Pixel(100, 260) & 0xFFFFFFu);
}

}  // namespace

#endif  // PLAYER_DEMO_DIR
