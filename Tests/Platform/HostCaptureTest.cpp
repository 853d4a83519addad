// Frame capture to PNG, the quit request after N frames, the settings read
// from the environment, and the choice of host.
#include <gtest/gtest.h>
#include <png.h>
#include <stdlib.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Host/Api/Host.h"
#include "Host/Headless/HeadlessHost.h"

namespace {

namespace fs = std::filesystem;
using standin::host::CaptureSettings;
using standin::host::Event;
using standin::host::EventType;
using standin::host::FrameView;
using standin::host::HeadlessHost;

// A fresh folder under the temporary folder, removed with its contents.
class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (fs::temp_directory_path() / "hostcapture-XXXXXX").string();
    path_ = mkdtemp(pattern.data());
  }
  ~TempFolder() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// Sets environment variables for one scope and puts the old values back.
class ScopedEnvironment {
 public:
  ScopedEnvironment& Set(const char* name, const char* value) {
    if (saved_.count(name) == 0) {
      const char* old = getenv(name);
      saved_[name] = old != nullptr ? std::optional<std::string>(old) : std::nullopt;
    }
    if (value != nullptr) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
    return *this;
  }
  ~ScopedEnvironment() {
    for (const auto& [name, value] : saved_) {
      if (value) {
        setenv(name.c_str(), value->c_str(), 1);
      } else {
        unsetenv(name.c_str());
      }
    }
  }

 private:
  std::map<std::string, std::optional<std::string>> saved_;
};

struct Rgb {
  int width = 0;
  int height = 0;
  std::vector<unsigned char> bytes;
};

// Reads a PNG back as 8-bit RGB through libpng's simple reader.
std::optional<Rgb> ReadPng(const fs::path& path) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return std::nullopt;
  image.format = PNG_FORMAT_RGB;
  Rgb rgb;
  rgb.width = static_cast<int>(image.width);
  rgb.height = static_cast<int>(image.height);
  rgb.bytes.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, rgb.bytes.data(), 0, nullptr)) return std::nullopt;
  return rgb;
}

standin::host::WindowId OpenWindow(HeadlessHost& host) {
  standin::host::WindowDesc desc;
  desc.clientWidth = 2;
  desc.clientHeight = 2;
  return host.CreateWindow(desc);
}

TEST(HostCapture, WritesTheChosenFramesAsPng) {
  TempFolder folder;
  HeadlessHost host;
  CaptureSettings settings;
  settings.captureFrames = {1, 3};
  settings.captureDir = (folder.path() / "shots").string();  // made when needed
  host.SetCaptureSettings(settings);
  const auto id = OpenWindow(host);

  // Frame n fills its first pixel with a colour that names it; the X byte must be dropped.
  for (std::uint32_t n = 1; n <= 3; ++n) {
    const std::uint32_t pixels[4] = {0xFF000000u | (n * 0x10u) << 16 | 0x80u << 8 | 0x01u, 0x00FFFFFF, 0x00000000,
                                     0x0000FF00};
    ASSERT_TRUE(host.Present(id, FrameView{pixels, 2, 2, 8}));
  }

  const fs::path dir = folder.path() / "shots";
  EXPECT_TRUE(fs::exists(dir / "frame-000001.png"));
  EXPECT_FALSE(fs::exists(dir / "frame-000002.png"));
  EXPECT_EQ(settings.FramePath(3), (dir / "frame-000003.png").string());
  const auto third = ReadPng(dir / "frame-000003.png");
  ASSERT_TRUE(third);
  EXPECT_EQ(third->width, 2);
  EXPECT_EQ(third->height, 2);
  EXPECT_EQ(third->bytes, (std::vector<unsigned char>{0x30, 0x80, 0x01, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0xFF, 0}));
  // Only the finished files are left: no temporary ones.
  std::size_t files = 0;
  for (const auto& entry : fs::directory_iterator(dir)) {
    EXPECT_EQ(entry.path().extension(), ".png") << entry.path();
    ++files;
  }
  EXPECT_EQ(files, 2u);
}

TEST(HostCapture, FailedCaptureIsReportedAndTheFrameStillCounts) {
  TempFolder folder;
  HeadlessHost host;
  CaptureSettings settings;
  settings.captureFrames = {1};
  // A regular file stands where the capture folder should be.
  const fs::path blocker = folder.path() / "blocker";
  { std::FILE* f = std::fopen(blocker.c_str(), "w"); std::fclose(f); }
  settings.captureDir = (blocker / "sub").string();
  host.SetCaptureSettings(settings);
  const auto id = OpenWindow(host);
  const std::uint32_t pixels[4] = {};
  testing::internal::CaptureStderr();
  EXPECT_TRUE(host.Present(id, FrameView{pixels, 2, 2, 8}));
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("frame capture failed"), std::string::npos) << err;
  EXPECT_EQ(host.PresentedFrameCount(), 1u);
}

TEST(HostCapture, QuitRequestFollowsTheLastAllowedFrameOnce) {
  HeadlessHost host;
  CaptureSettings settings;
  settings.exitAfterFrames = 2;
  host.SetCaptureSettings(settings);
  const auto id = OpenWindow(host);
  const std::uint32_t pixels[4] = {};
  Event event;

  ASSERT_TRUE(host.Present(id, FrameView{pixels, 2, 2, 8}));
  EXPECT_FALSE(host.PollEvent(event));
  ASSERT_TRUE(host.Present(id, FrameView{pixels, 2, 2, 8}));
  // The quit request comes before events that were already waiting.
  Event key;
  key.type = EventType::KeyDown;
  host.InjectEvent(key);
  ASSERT_TRUE(host.PollEvent(event));
  EXPECT_EQ(event.type, EventType::QuitRequest);
  ASSERT_TRUE(host.PollEvent(event));
  EXPECT_EQ(event.type, EventType::KeyDown);
  ASSERT_TRUE(host.Present(id, FrameView{pixels, 2, 2, 8}));
  EXPECT_FALSE(host.PollEvent(event));
}

TEST(HostCapture, SettingsComeFromTheEnvironment) {
  struct Case {
    const char* frames;
    const char* dir;
    const char* exitAfter;
    std::set<std::uint64_t> wantFrames;
    std::string wantDir;
    std::uint64_t wantExit;
  };
  const Case cases[] = {
      {nullptr, nullptr, nullptr, {}, "", 0},
      {"1,5,12", "/tmp/shots", "30", {1, 5, 12}, "/tmp/shots", 30},
      {" 7 , 2,7", nullptr, " 4 ", {2, 7}, "", 4},
      // Words that are not frame numbers, 0 and empty items are skipped.
      {"x,0,,3,-1,2y", nullptr, "ten", {3}, "", 0},
      {"", "", "", {}, "", 0},
  };
  for (const Case& c : cases) {
    ScopedEnvironment env;
    env.Set("STANDIN_CAPTURE_FRAMES", c.frames).Set("STANDIN_CAPTURE_DIR", c.dir).Set("STANDIN_EXIT_AFTER_FRAMES",
                                                                                         c.exitAfter);
    testing::internal::CaptureStderr();
    const auto settings = CaptureSettings::FromEnvironment();
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(settings.captureFrames, c.wantFrames) << (c.frames ? c.frames : "(unset)");
    EXPECT_EQ(settings.captureDir, c.wantDir);
    EXPECT_EQ(settings.exitAfterFrames, c.wantExit) << (c.exitAfter ? c.exitAfter : "(unset)");
  }
}

TEST(HostSelection, FollowsTheEnvironment) {
  struct Case {
    const char* host;
    const char* display;
    const char* wayland;
    const char* sdlDriver;
    const char* want;
  };
  // SDL's offscreen driver stands in for a display wherever SDL is expected to start.
  const Case cases[] = {
      {nullptr, nullptr, nullptr, nullptr, "headless"},
      {"headless", ":0", "wayland-0", "offscreen", "headless"},
      {"sdl", nullptr, nullptr, "offscreen", "sdl2"},
      {nullptr, ":0", nullptr, "offscreen", "sdl2"},
      {nullptr, nullptr, "wayland-0", "offscreen", "sdl2"},
      // SDL asked for but unable to start: the headless host takes over.
      {"sdl", nullptr, nullptr, "no-such-driver", "headless"},
  };
  for (const Case& c : cases) {
    ScopedEnvironment env;
    env.Set("STANDIN_HOST", c.host)
        .Set("DISPLAY", c.display)
        .Set("WAYLAND_DISPLAY", c.wayland)
        .Set("SDL_VIDEODRIVER", c.sdlDriver)
        .Set("STANDIN_EXIT_AFTER_FRAMES", "9");
    standin::host::ShutdownHost();
    testing::internal::CaptureStderr();
    auto& host = standin::host::CurrentHost();
    testing::internal::GetCapturedStderr();
    EXPECT_STREQ(host.Name(), c.want) << (c.host ? c.host : "-") << " " << (c.display ? c.display : "-");
    EXPECT_EQ(&standin::host::CurrentHost(), &host) << "chosen once";
    EXPECT_EQ(host.GetCaptureSettings().exitAfterFrames, 9u) << "capture settings from the environment";
    standin::host::ShutdownHost();
  }
}

TEST(HostSelection, AnInstalledHostWins) {
  HeadlessHost mine;
  standin::host::ScopedHostForTesting installed(mine);
  ScopedEnvironment env;
  env.Set("STANDIN_HOST", "sdl").Set("SDL_VIDEODRIVER", "offscreen");
  EXPECT_EQ(&standin::host::CurrentHost(), &mine);
}

}  // namespace
