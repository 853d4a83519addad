// Movies drawn on each Direct3D record device, started the way the program
// starts one: a Theora movie and an MP4 (made with the ffmpeg tool at test
// time, played through Media Foundation and through DirectShow) reach the
// device as a Y graph of one 8-bit channel and a UV graph of two, and the
// YUV filter turns them into the movie graph's colour. The graph's pixels
// are held against the software path's 32-bit frame of the same movie.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "DxFont.h"
#include "DxGraphicsDispatch.h"
#include "DxGraphicsFilter.h"
#include "DxHandle.h"
#include "DxMovieTheora.h"
#include "Graphics/RecordDeviceSetting.h"
#include "Library/Window/WindowTestFixture.h"
#include "MovieTestUtil.h"
#include "Support/GameFolderFixture.h"
#include "Windows/DxMovieWin.h"
#include "Windows/DxUseCStrmBaseFilter.h"
#include "Windows/DxWinAPI.h"
#include "standin/d3d11record.h"
#include "standin/d3d9record.h"
#include "standin/dshow.h"
#include "standin/module.h"

namespace {

using namespace GameLib;
namespace fs = std::filesystem;

// The decoders' 32-bit frames come from the studio-range BT.601 conversion
// (luma 16 to 235), the YUV filter works in full-range BT.601, both as the
// library defines them. How far apart they land depends on the colour: for
// luma 40 to 95 and chroma at most 72 from 128, as in both movies here, the
// two differ by up to 15 levels in a channel (worked from the factors: at
// luma 95, U 200 the blue terms part by 0.164 x 95 - 18.6 + 0.246 x 72 =
// 14.7); the bound leaves one level for the device's float rounding.
constexpr int kTolerance = 16;
constexpr int kWidth = 64;
constexpr int kHeight = 48;
// How long a wait for the graph's thread may take before the test calls it
// a hang; the picture comes long before.
constexpr standin::DWORD kHangMs = 20000;

enum class Backend { Theora, MediaFoundation, DirectShow };

struct Device {
  const char* name;
  const char* setting;  // of STANDIN_GRAPHICS_DEVICE
  int selector;
};

class DeviceMovieTest : public windowtest::WindowFixture, public ::testing::WithParamInterface<Device> {
 protected:
  void SetUp() override {
    WindowFixture::SetUp();
    Handle_ResetForTests();
    Graphics_ResetForTests();
    Sound_ResetForTests();
    // The function table is rebuilt before the library's threads (the
    // sound thread, the loaders) start: they take their locks through it.
    WinAPI_ReleaseFunctions();
    WinAPI_LoadFunctions();
    ASSERT_EQ(StartupSoundSystem(), 0);
    BaseImage_InitModule();
    StreamDataFunctions_Fill();
    setenv("STANDIN_GRAPHICS_DEVICE", GetParam().setting, 1);
    standin::ApplyRecordGraphicsDeviceSetting();
    unsetenv("STANDIN_GRAPHICS_DEVICE");
    WindowState.windowMode = 1;
    ASSERT_EQ(SetUseHardwareRenderer(1), 0);
    ASSERT_EQ(ConfigureScreenMode(640, 480, 32, 0), 0);
    ASSERT_EQ(InitMainWindow(), 0);
    ASSERT_EQ(Graphics_Startup(), 0);
    LibraryRunState.initialized = 1;
    ASSERT_EQ(GraphicsApiSelector, GetParam().selector);
    ASSERT_GE(GetShaderModelVersion(), 200);
    ASSERT_EQ(StartupMovieSystem(), 0);
  }
  void TearDown() override {
    Movie_ResetForTests();
    Font_ResetForTests();
    EndGraphics();
    standin::SetModuleHidden(u"Mfreadwrite.dll", false);
    Sound_ResetForTests();
    WindowFixture::TearDown();
  }

  // An MP4 of one frame: luma rising from 40 to 95 across the picture over
  // four quadrants of chroma.
  fs::path Mp4() {
    const fs::path raw = folder_.Path("source.yuv");
    {
      std::ofstream out(raw, std::ios::binary);
      for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) out.put(static_cast<char>(40 + (x + y) / 2));
      const int quadrant[2][2][2] = {{{90, 170}, {170, 90}}, {{128, 128}, {200, 60}}};
      for (int plane = 0; plane < 2; ++plane)
        for (int y = 0; y < kHeight / 2; ++y)
          for (int x = 0; x < kWidth / 2; ++x)
            out.put(static_cast<char>(quadrant[y / (kHeight / 4)][x / (kWidth / 4)][plane]));
    }
    const fs::path movie = folder_.Path("Data/Clip.mp4");
    fs::create_directories(movie.parent_path());
    const std::string command = "ffmpeg -v error -y -f rawvideo -pix_fmt yuv420p -s 64x48 -r 10 -i " + raw.string() +
                                " -frames:v 1 -an -c:v mpeg4 -q:v 2 " + movie.string();
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return movie;
  }

  // DirectShow's graph hands its first picture over on a thread of its own:
  // once a renderer has taken the sample after `delivered` (the count before
  // the movie was loaded), one draw brings it into the graphs.
  static void DrawOnceDelivered(int graph, std::uint64_t delivered) {
    ASSERT_TRUE(standin::WaitForVideoSamplesDelivered(delivered + 1, kHangMs));
    ASSERT_EQ(DrawGraphAt(0, 0, graph, 0), 0);
  }

  // Loads the movie as a graph and draws it once, which brings the first
  // frame into it; then checks the graphs it went through and the colours.
  void DrawAndCompare(const std::u16string& path, Backend backend, int tolerance) {
    const std::uint64_t delivered = standin::VideoSamplesDelivered();
    const int graph = LoadGraphFromFileW(path.c_str());
    ASSERT_GT(graph, 0);
    const int movie = GetGraphHandleData(graph)->image->movieHandle;
    MovieHandleData* m = GetMovieHandleData(movie);
    ASSERT_NE(m, nullptr);
    const bool theora = backend == Backend::Theora;
    ASSERT_EQ(m->TheoraFlag != 0, theora);
    if (!theora)
      ASSERT_EQ(m->Platform->Backend,
                backend == Backend::DirectShow ? kMovieBackendDirectShow : kMovieBackendMediaFoundation);
    int& yGraph = theora ? m->Theora->YGraph : m->YGraph;
    int& uvGraph = theora ? m->Theora->UVGraph : m->UVGraph;
    if (backend == Backend::DirectShow)
      DrawOnceDelivered(graph, delivered);
    else
      ASSERT_EQ(DrawGraphAt(0, 0, graph, 0), 0);

    // One 8-bit channel of luma, two of chroma at half the size each way.
    struct Plane {
      int graph, channels, width, height;
    };
    for (const Plane& p : {Plane{yGraph, 1, kWidth, kHeight}, Plane{uvGraph, 2, kWidth / 2, kHeight / 2}}) {
      const GraphHandleData* data = GetGraphHandleData(p.graph);
      ASSERT_NE(data, nullptr) << p.channels;
      EXPECT_EQ(data->image->desc.deviceImage, 1);
      EXPECT_EQ(data->image->desc.channelCount, p.channels);
      EXPECT_EQ(data->image->desc.channelBits, 8);
      EXPECT_EQ(data->width, p.width);
      EXPECT_EQ(data->height, p.height);
    }

    // The graph's pixels, read back from the device.
    BASEIMAGE shown{};
    ASSERT_EQ(BaseImage_CreateXRGB8(kWidth, kHeight, &shown), 0);
    ASSERT_EQ(SelectDrawTarget(graph), 0);
    const int read = CopyDrawTargetToBaseImage(0, 0, kWidth, kHeight, &shown, 0, 0);
    SelectDrawTarget(DX_SCREEN_BACK);
    ASSERT_EQ(read, 0);
    // The software path's frame: the same decoded picture as 32 bits.
    const BASEIMAGE* frame = nullptr;
    if (theora) {
      Theora_UpdateFrame(m->Theora, 1, 0, 0, nullptr);
      frame = Theora_GetFrameImage(m->Theora);
    } else {
      if (backend == Backend::MediaFoundation) ASSERT_EQ(Movie_ConvertMediaFoundationFrame(m, 1, 0, nullptr), 0);
      frame = GetMovieFrameImage(movie);
    }
    ASSERT_NE(frame, nullptr);
    ASSERT_EQ(shown.Width, kWidth);
    ASSERT_EQ(shown.Height, kHeight);
    int worst = 0;
    int spread = 0;
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) {
        const auto* a = static_cast<const std::uint8_t*>(frame->Pixels) + y * frame->Pitch + x * 4;
        const auto* b = static_cast<const std::uint8_t*>(shown.Pixels) + y * shown.Pitch + x * 4;
        for (int c = 0; c < 3; ++c) {
          worst = std::max(worst, std::abs(a[c] - b[c]));
          spread = std::max(spread, std::abs(a[c] - static_cast<const std::uint8_t*>(frame->Pixels)[c]));
        }
      }
    BaseImage_Free(&shown);
    EXPECT_LE(worst, tolerance);
    EXPECT_GT(spread, 40);  // the picture is not one flat colour

    // Each graph clears its slot when it goes (with the device, or here by
    // hand), so no stale handle is ever used or deleted again.
    ASSERT_EQ(DeleteGraphHandle(yGraph), 0);
    EXPECT_EQ(yGraph, -1);
    ASSERT_EQ(DeleteGraphHandle(uvGraph), 0);
    EXPECT_EQ(uvGraph, -1);
  }

  testsupport::GameFolderFixture folder_;
};

TEST_P(DeviceMovieTest, TheoraMovieGoesThroughYAndUvGraphs) {
  folder_.WriteFile("Data/Clip.ogv", [] {
    const movietest::Bytes file = movietest::Movie(kWidth, kHeight, 1);
    return std::string(file.begin(), file.end());
  }());
  DrawAndCompare(folder_.WindowsPath("Data/Clip.ogv"), Backend::Theora, kTolerance);
}

TEST_P(DeviceMovieTest, Mp4GoesThroughYAndUvGraphs) {
  ASSERT_NE(WinAPIData.MFCreateSourceReaderFromURLFunc, nullptr) << "Media Foundation is not built in";
  Mp4();
  DrawAndCompare(folder_.WindowsPath("Data/Clip.mp4"), Backend::MediaFoundation, kTolerance);
}

// Media Foundation's reader is hidden before the set-up loads the function
// table: the table is not rebuilt while the library's threads (the sound
// thread, the loaders) read it.
class DeviceMovieDirectShowTest : public DeviceMovieTest {
 protected:
  void SetUp() override {
    standin::SetModuleHidden(u"Mfreadwrite.dll", true);
    DeviceMovieTest::SetUp();
  }
};

// DirectShow's renderer makes its 32-bit frame with the full-range
// conversion of the YUV filter itself, so the device's colours must agree
// with it within the device's float rounding.
TEST_P(DeviceMovieDirectShowTest, Mp4GoesThroughYAndUvGraphs) {
  ASSERT_EQ(WinAPIData.MFCreateSourceReaderFromURLFunc, nullptr);
  Mp4();
  DrawAndCompare(folder_.WindowsPath("Data/Clip.mp4"), Backend::DirectShow, 2);
}

// Holds the graphs' video hand-overs for as long as it lives.
struct HeldDeliveries {
  HeldDeliveries() { standin::HoldVideoDeliveries(true); }
  ~HeldDeliveries() { standin::HoldVideoDeliveries(false); }
};

// Lands a held picture at a chosen point of the game thread's work: on the
// `at`th time the game thread leaves the renderer's frame lock, the hold is
// lifted and the game thread waits there until the renderer has the
// sample. The lock is learnt as the one section a renderer call enters.
// Other threads (the sound thread) pass through the hooks untouched, also
// while the hooks are being taken out again.
class LandPictureAt {
 public:
  LandPictureAt(D_CMovieRender* renderer, int at, std::uint64_t delivered)
      : thread_(standin::GetCurrentThreadId()), countdown_(at), delivered_(delivered) {
    realEnter_ = WinAPIData.EnterCriticalSectionFunc;
    realLeave_ = WinAPIData.LeaveCriticalSectionFunc;
    active_ = this;
    WinAPIData.EnterCriticalSectionFunc = &Enter;
    MoviePlanes sizes{};
    renderer->GetPlaneSizes(&sizes);
    WinAPIData.EnterCriticalSectionFunc = realEnter_;
    WinAPIData.LeaveCriticalSectionFunc = &Leave;
  }
  ~LandPictureAt() {
    WinAPIData.LeaveCriticalSectionFunc = realLeave_;
    active_ = nullptr;
  }
  bool Landed() const { return landed_; }
  bool Reached() const { return countdown_ <= 0; }

 private:
  // The hooked thread's own: null or another thread's hook passes through.
  static LandPictureAt* Mine() {
    LandPictureAt* self = active_;
    return self != nullptr && standin::GetCurrentThreadId() == self->thread_ ? self : nullptr;
  }
  static void WINAPI Enter(standin::LPCRITICAL_SECTION section) {
    if (LandPictureAt* self = Mine(); self != nullptr && self->lock_ == nullptr) self->lock_ = section;
    realEnter_(section);
  }
  static void WINAPI Leave(standin::LPCRITICAL_SECTION section) {
    realLeave_(section);
    LandPictureAt* self = Mine();
    if (self == nullptr || section != self->lock_ || --self->countdown_ != 0) return;
    standin::HoldVideoDeliveries(false);
    self->landed_ = standin::WaitForVideoSamplesDelivered(self->delivered_ + 1, kHangMs);
  }

  static inline std::atomic<LandPictureAt*> active_{nullptr};
  static inline decltype(WinAPIData.EnterCriticalSectionFunc) realEnter_ = nullptr;
  static inline decltype(WinAPIData.LeaveCriticalSectionFunc) realLeave_ = nullptr;
  const standin::DWORD thread_;
  standin::LPCRITICAL_SECTION lock_ = nullptr;
  int countdown_;
  std::uint64_t delivered_;
  bool landed_ = false;
};

// A paused movie's graph hands over its first picture once, whenever its
// thread gets to it; landing at any point of a draw, the picture must reach
// the Y and UV graphs by the next draw, or a one-frame movie never shows.
TEST_P(DeviceMovieDirectShowTest, AFirstPictureLandingAnywhereInADrawReachesThePlanes) {
  Mp4();
  bool pastTheDraw = false;
  for (int at = 1; !pastTheDraw; ++at) {
    SCOPED_TRACE(at);
    ASSERT_LT(at, 50) << "the draw keeps taking the frame lock";
    HeldDeliveries held;
    const std::uint64_t delivered = standin::VideoSamplesDelivered();
    const int graph = LoadGraphFromFileW(folder_.WindowsPath("Data/Clip.mp4").c_str());
    ASSERT_GT(graph, 0);
    ASSERT_TRUE(standin::WaitForHeldVideoDelivery(kHangMs));
    MovieHandleData* m = GetMovieHandleData(GetGraphHandleData(graph)->image->movieHandle);
    {
      LandPictureAt land(m->Platform->Renderer, at, delivered);
      ASSERT_EQ(DrawGraphAt(0, 0, graph, 0), 0);
      pastTheDraw = !land.Reached();
      if (!pastTheDraw) ASSERT_TRUE(land.Landed());
    }
    if (pastTheDraw) {
      standin::HoldVideoDeliveries(false);
      ASSERT_TRUE(standin::WaitForVideoSamplesDelivered(delivered + 1, kHangMs));
    }
    ASSERT_EQ(DrawGraphAt(0, 0, graph, 0), 0);
    EXPECT_GE(m->YGraph, 0);
    EXPECT_GE(m->UVGraph, 0);
    ASSERT_EQ(DeleteGraphHandle(graph), 0);
  }
}

// A movie graph that stands still (never played, paused mid-way, or played
// to its end) keeps its picture in device textures only. After the device
// is lost and made again, the game seeks the movie back to where it stood
// and pauses it, as it does after each loss; the next draw must bring that
// frame back rather than leave the rebuilt textures black.
class DeviceMovieLossTest : public DeviceMovieTest {
 protected:
  // The graph's colours read back from the device, one 0xRRGGBB a pixel.
  std::vector<std::uint32_t> ColoursOnDevice(int graph) {
    BASEIMAGE shown{};
    EXPECT_EQ(BaseImage_CreateXRGB8(kWidth, kHeight, &shown), 0);
    EXPECT_EQ(SelectDrawTarget(graph), 0);
    const int read = CopyDrawTargetToBaseImage(0, 0, kWidth, kHeight, &shown, 0, 0);
    SelectDrawTarget(DX_SCREEN_BACK);
    EXPECT_EQ(read, 0);
    std::vector<std::uint32_t> colours;
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) {
        const auto* p = static_cast<const std::uint8_t*>(shown.Pixels) + y * shown.Pitch + x * 4;
        colours.push_back(p[0] | p[1] << 8 | p[2] << 16);
      }
    BaseImage_Free(&shown);
    return colours;
  }
  static bool AllBlack(const std::vector<std::uint32_t>& colours) {
    return std::all_of(colours.begin(), colours.end(), [](std::uint32_t c) { return c == 0; });
  }
  // The frame number the graph shows; -2 for a black graph, which would
  // read as frame 0.
  int FrameOnDevice(int graph) {
    std::vector<std::uint32_t> colours = ColoursOnDevice(graph);
    if (AllBlack(colours)) return -2;
    return testsupport::ReadTheoraFrameNumber(reinterpret_cast<const std::uint8_t*>(colours.data()), kWidth * 4,
                                              kWidth, kHeight);
  }
  // Loses the device and makes it again, then puts the movie back where it
  // stood and paused, as the game does after each loss.
  static void LoseAndRestore(int graph) {
    const int position = TellGraphMovieTime(graph);
    standin::d3d9record::LoseDevices();
    EXPECT_EQ(Graphics_CheckDeviceLost(), 1);
    standin::d3d9record::RestoreDevices();
    EXPECT_EQ(Graphics_CheckDeviceLost(), 1);
    ASSERT_EQ(SeekGraphMovie(graph, position), 0);
    ASSERT_EQ(PauseGraphMovie(graph, 0), 0);
  }
};

TEST_P(DeviceMovieLossTest, AStillMovieShowsItsFrameAgainAfterTheDeviceComesBack) {
  // 20 frames a second: each frame starts on a whole millisecond, so the
  // position the game keeps leads back to the same frame.
  testsupport::TheoraMovieSpec described;
  described.Width = kWidth;
  described.Height = kHeight;
  described.FpsNumerator = 20;
  described.Frames = 16;
  const movietest::Bytes file = testsupport::BuildTheoraMovie(described);
  folder_.WriteFile("Data/Clip.ogv", std::string(file.begin(), file.end()));

  struct Case {
    const char* name;
    int seekMs;  // -1: no seek
    bool play;
    int frame;
  };
  const Case cases[] = {
      {"never played", -1, false, 0},
      {"paused mid-way", 400, false, 8},
      // Played from its last frame, the movie runs out on the first draw.
      {"played to its end", 750, true, 15},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int graph = LoadGraphFromFileW(folder_.WindowsPath("Data/Clip.ogv").c_str());
    ASSERT_GT(graph, 0);
    if (c.seekMs >= 0) ASSERT_EQ(SeekGraphMovie(graph, c.seekMs), 0);
    if (c.play) ASSERT_EQ(PlayGraphMovie(graph, 1, 0), 0);
    ASSERT_EQ(DrawGraphAt(0, 0, graph, 0), 0);
    EXPECT_EQ(GetGraphMovieState(graph), 0);
    ASSERT_EQ(FrameOnDevice(graph), c.frame);
    LoseAndRestore(graph);
    ASSERT_EQ(DrawGraphAt(0, 0, graph, 0), 0);
    EXPECT_EQ(FrameOnDevice(graph), c.frame);
    ASSERT_EQ(DeleteGraphHandle(graph), 0);
  }
}

// The platform decoders keep the planes of the frame they show; a still
// movie brings no new one after the loss, so those planes go up again.
TEST_P(DeviceMovieLossTest, AStillMp4ShowsItsFrameAgainAfterTheDeviceComesBack) {
  ASSERT_NE(WinAPIData.MFCreateSourceReaderFromURLFunc, nullptr) << "Media Foundation is not built in";
  Mp4();
  const int graph = LoadGraphFromFileW(folder_.WindowsPath("Data/Clip.mp4").c_str());
  ASSERT_GT(graph, 0);
  ASSERT_EQ(DrawGraphAt(0, 0, graph, 0), 0);
  const std::vector<std::uint32_t> before = ColoursOnDevice(graph);
  ASSERT_FALSE(AllBlack(before));
  LoseAndRestore(graph);
  ASSERT_EQ(DrawGraphAt(0, 0, graph, 0), 0);
  EXPECT_EQ(ColoursOnDevice(graph), before);
}

class DeviceMovieDirectShowLossTest : public DeviceMovieLossTest {
 protected:
  void SetUp() override {
    standin::SetModuleHidden(u"Mfreadwrite.dll", true);
    DeviceMovieLossTest::SetUp();
  }
};

TEST_P(DeviceMovieDirectShowLossTest, AStillMp4ShowsItsFrameAgainAfterTheDeviceComesBack) {
  ASSERT_EQ(WinAPIData.MFCreateSourceReaderFromURLFunc, nullptr);
  Mp4();
  const std::uint64_t delivered = standin::VideoSamplesDelivered();
  const int graph = LoadGraphFromFileW(folder_.WindowsPath("Data/Clip.mp4").c_str());
  ASSERT_GT(graph, 0);
  DrawOnceDelivered(graph, delivered);
  const std::vector<std::uint32_t> before = ColoursOnDevice(graph);
  ASSERT_FALSE(AllBlack(before));
  LoseAndRestore(graph);
  ASSERT_EQ(DrawGraphAt(0, 0, graph, 0), 0);
  EXPECT_EQ(ColoursOnDevice(graph), before);
}

const Device kDevices[] = {Device{"Direct3D11", "record-d3d11", kGraphicsApiD3D11},
                           Device{"Direct3D9", "record-d3d9", kGraphicsApiD3D9}};
std::string DeviceName(const ::testing::TestParamInfo<Device>& info) { return info.param.name; }
INSTANTIATE_TEST_SUITE_P(Devices, DeviceMovieTest, ::testing::ValuesIn(kDevices), DeviceName);
INSTANTIATE_TEST_SUITE_P(Devices, DeviceMovieDirectShowTest, ::testing::ValuesIn(kDevices), DeviceName);
// The record devices lose their state only on Direct3D 9.
INSTANTIATE_TEST_SUITE_P(Devices, DeviceMovieLossTest, ::testing::Values(kDevices[1]), DeviceName);
INSTANTIATE_TEST_SUITE_P(Devices, DeviceMovieDirectShowLossTest, ::testing::Values(kDevices[1]), DeviceName);

}  // namespace
