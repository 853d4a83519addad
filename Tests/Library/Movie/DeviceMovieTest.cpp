// Movies drawn on each renderer, started the way the program starts one: a
// Theora movie and MP4s (made with the ffmpeg tool at test time, played
// through Media Foundation and through DirectShow). On a record device the
// frame reaches the device as a Y graph of one 8-bit channel and a UV graph
// of two, and the YUV filter turns them into the movie graph's colour; on
// the software renderer the decoder's 32-bit frame goes into the graph.
// Either way the graph shows exactly the decoder's own frame, and that
// frame is the exact conversion of the stream's samples within the
// conversion's rounding.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <ostream>
#include <string>
#include <tuple>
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
#include "Support/YuvReference.h"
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

// The library on one renderer with the sound and movie systems started.
class MovieRendererFixture : public windowtest::WindowFixture {
 protected:
  void StartOn(const Device& renderer) {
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
    const bool device = renderer.setting != nullptr;
    if (device) {
      setenv("STANDIN_GRAPHICS_DEVICE", renderer.setting, 1);
      standin::ApplyRecordGraphicsDeviceSetting();
      unsetenv("STANDIN_GRAPHICS_DEVICE");
    }
    WindowState.windowMode = 1;
    ASSERT_EQ(SetUseHardwareRenderer(device ? 1 : 0), 0);
    ASSERT_EQ(ConfigureScreenMode(640, 480, 32, 0), 0);
    ASSERT_EQ(InitMainWindow(), 0);
    ASSERT_EQ(Graphics_Startup(), 0);
    LibraryRunState.initialized = 1;
    ASSERT_EQ(GraphicsApiSelector, renderer.selector);
    if (device) ASSERT_GE(GetShaderModelVersion(), 200);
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

  // The pixels (blue, green, red, x) of the top-left kWidth x kHeight of
  // `target` (a graph, or the back screen), read back through it as a draw
  // target.
  static std::vector<std::uint8_t> ReadTarget(int target) {
    std::vector<std::uint8_t> pixels(kWidth * kHeight * 4);
    BASEIMAGE image{};
    ColorData_SetXRGB8(&image.ColorData);
    image.Width = kWidth;
    image.Height = kHeight;
    image.Pitch = kWidth * 4;
    image.Pixels = pixels.data();
    EXPECT_EQ(SelectDrawTarget(target), 0);
    EXPECT_EQ(CopyDrawTargetToBaseImage(0, 0, kWidth, kHeight, &image, 0, 0), 0);
    SelectDrawTarget(DX_SCREEN_BACK);
    return pixels;
  }

  // The decoder's own 32-bit frame of the movie's current picture, as the
  // software path takes it.
  static const BASEIMAGE* DecodersFrame(int movie) {
    MovieHandleData* m = GetMovieHandleData(movie);
    if (m->TheoraFlag != 0) {
      Theora_UpdateFrame(m->Theora, 1, 0, 0, nullptr);
      return Theora_GetFrameImage(m->Theora);
    }
    if (m->Platform->Backend == kMovieBackendMediaFoundation &&
        Movie_ConvertMediaFoundationFrame(m, 1, 0, nullptr) != 0)
      return nullptr;
    return GetMovieFrameImage(movie);
  }

  testsupport::GameFolderFixture folder_;
};

class DeviceMovieTest : public MovieRendererFixture, public ::testing::WithParamInterface<Device> {
 protected:
  void SetUp() override { StartOn(GetParam()); }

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
  // frame into it; then checks the graphs it went through and that the
  // device shows the decoder's own frame.
  void DrawAndCompare(const std::u16string& path, Backend backend) {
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
    const std::vector<std::uint8_t> shown = ReadTarget(graph);
    const BASEIMAGE* frame = DecodersFrame(movie);
    ASSERT_NE(frame, nullptr);
    int worst = 0;
    int spread = 0;
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) {
        const auto* a = static_cast<const std::uint8_t*>(frame->Pixels) + y * frame->Pitch + x * 4;
        const std::uint8_t* b = &shown[(y * kWidth + x) * 4];
        for (int c = 0; c < 3; ++c) {
          worst = std::max(worst, std::abs(a[c] - b[c]));
          spread = std::max(spread, std::abs(a[c] - static_cast<const std::uint8_t*>(frame->Pixels)[c]));
        }
      }
    EXPECT_EQ(worst, 0);
    EXPECT_GT(spread, 40);  // the picture is not one flat colour

    // Each graph clears its slot when it goes (with the device, or here by
    // hand), so no stale handle is ever used or deleted again.
    ASSERT_EQ(DeleteGraphHandle(yGraph), 0);
    EXPECT_EQ(yGraph, -1);
    ASSERT_EQ(DeleteGraphHandle(uvGraph), 0);
    EXPECT_EQ(uvGraph, -1);
  }
};

TEST_P(DeviceMovieTest, TheoraMovieGoesThroughYAndUvGraphs) {
  folder_.WriteFile("Data/Clip.ogv", [] {
    const movietest::Bytes file = movietest::Movie(kWidth, kHeight, 1);
    return std::string(file.begin(), file.end());
  }());
  DrawAndCompare(folder_.WindowsPath("Data/Clip.ogv"), Backend::Theora);
}

TEST_P(DeviceMovieTest, Mp4GoesThroughYAndUvGraphs) {
  ASSERT_NE(WinAPIData.MFCreateSourceReaderFromURLFunc, nullptr) << "Media Foundation is not built in";
  Mp4();
  DrawAndCompare(folder_.WindowsPath("Data/Clip.mp4"), Backend::MediaFoundation);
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

TEST_P(DeviceMovieDirectShowTest, Mp4GoesThroughYAndUvGraphs) {
  ASSERT_EQ(WinAPIData.MFCreateSourceReaderFromURLFunc, nullptr);
  Mp4();
  DrawAndCompare(folder_.WindowsPath("Data/Clip.mp4"), Backend::DirectShow);
}

// ---- Colours on every renderer ------------------------------------------------------------

struct ColourClip {
  const char* name;
  Backend backend;
  const char* encoder;      // of the ffmpeg tool
  const char* pixelFormat;  // the stream's; the yuvj ones mark it full range
  // The chroma sample a pixel takes: the one that covers it in the stream's
  // own planes (the library's Theora decoder), or the top-left one of its
  // 2 x 2 block, as the platform's readers hand every format over in 4:2:0.
  bool blockChroma;

  bool FullRange() const { return std::string(pixelFormat).starts_with("yuvj"); }
  bool Mjpeg() const { return std::string(encoder) == "mjpeg"; }
  int ChromaShiftX() const { return std::string(pixelFormat).ends_with("444p") ? 0 : 1; }
  int ChromaShiftY() const { return std::string(pixelFormat).ends_with("420p") ? 1 : 0; }
};

void PrintTo(const ColourClip& clip, std::ostream* out) { *out << clip.name; }

const ColourClip kColourClips[] = {
    {"Theora420", Backend::Theora, "libtheora", "yuv420p", false},
    {"Theora422", Backend::Theora, "libtheora", "yuv422p", false},
    {"Theora444", Backend::Theora, "libtheora", "yuv444p", false},
    {"MediaFoundation420", Backend::MediaFoundation, "libx264", "yuv420p", true},
    {"MediaFoundation422", Backend::MediaFoundation, "libx264", "yuv422p", true},
    {"MediaFoundation444", Backend::MediaFoundation, "libx264", "yuv444p", true},
    {"DirectShow420", Backend::DirectShow, "libx264", "yuv420p", true},
    {"DirectShow422", Backend::DirectShow, "libx264", "yuv422p", true},
    {"DirectShow444", Backend::DirectShow, "libx264", "yuv444p", true},
    // Streams coded in full range: H.264 with its full-range flag and
    // motion JPEG, whose samples are JPEG's.
    {"MediaFoundationFull420", Backend::MediaFoundation, "libx264", "yuvj420p", true},
    {"MediaFoundationFull422", Backend::MediaFoundation, "libx264", "yuvj422p", true},
    {"MediaFoundationFull444", Backend::MediaFoundation, "libx264", "yuvj444p", true},
    {"MediaFoundationMjpeg422", Backend::MediaFoundation, "mjpeg", "yuvj422p", true},
    {"DirectShowFull420", Backend::DirectShow, "libx264", "yuvj420p", true},
    {"DirectShowFull422", Backend::DirectShow, "libx264", "yuvj422p", true},
    {"DirectShowFull444", Backend::DirectShow, "libx264", "yuvj444p", true},
    {"DirectShowMjpeg420", Backend::DirectShow, "mjpeg", "yuvj420p", true},
};

// A movie of one frame in each renderer, back end and pixel format: what the
// screen shows is the decoder's own frame, to the level, and that frame is
// the exact conversion of the samples the stream decodes to (read back by
// the ffmpeg tool), in the range the stream is coded in, within the
// conversion's rounding. The picture spans black to white in luma, each
// quadrant a different chroma.
class MovieColourTest : public MovieRendererFixture,
                        public ::testing::WithParamInterface<std::tuple<ColourClip, Device>> {
 protected:
  void SetUp() override {
    if (std::get<0>(GetParam()).backend == Backend::DirectShow) standin::SetModuleHidden(u"Mfreadwrite.dll", true);
    StartOn(std::get<1>(GetParam()));
  }

  static bool Run(const std::string& command) { return std::system(command.c_str()) == 0; }

  // A clip as the ffmpeg tool made and decoded it: made once a program and
  // written again into each case's folder, so that the three renderers'
  // cases of a clip (listed one after another, and so mostly in one shard)
  // start the tool twice between them, not six times.
  struct MadeClip {
    bool made = false;
    std::string file;                  // the movie's bytes
    std::vector<std::uint8_t> planes;  // its first frame as the tool decodes it
  };
  static std::map<std::string, MadeClip>& MadeClips() {
    static std::map<std::string, MadeClip> clips;
    return clips;
  }

  // The clip's file, or empty when this ffmpeg cannot make it; `planes` is
  // given its first frame as the ffmpeg tool decodes it.
  fs::path Make(const ColourClip& clip, std::vector<std::uint8_t>& planes) {
    const char* extension = clip.backend == Backend::Theora ? "ogv" : clip.Mjpeg() ? "avi" : "mp4";
    const fs::path movie = folder_.Path(std::string("Data/Clip.") + extension);
    const auto known = MadeClips().find(clip.name);
    if (known != MadeClips().end()) {
      if (!known->second.made) return {};
      fs::create_directories(movie.parent_path());
      std::ofstream(movie, std::ios::binary) << known->second.file;
      planes = known->second.planes;
      return movie;
    }
    MadeClip& made = MadeClips()[clip.name];
    if (MakeWithTheTool(clip, movie).empty()) return {};
    std::ifstream in(movie, std::ios::binary);
    made.file.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    made.planes = Decoded(movie);
    made.made = true;
    planes = made.planes;
    return movie;
  }

  // Makes the clip at `movie` with the ffmpeg tool; empty when this ffmpeg
  // cannot make it.
  fs::path MakeWithTheTool(const ColourClip& clip, const fs::path& movie) {
    const fs::path raw = folder_.Path("source.yuv");
    {
      std::ofstream out(raw, std::ios::binary);
      for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) out.put(static_cast<char>(4 + (x * 4 + y) * 247 / (kWidth * 4 + kHeight)));
      const int quadrant[2][2][2] = {{{90, 240}, {240, 110}}, {{128, 128}, {54, 34}}};
      for (int plane = 0; plane < 2; ++plane)
        for (int y = 0; y < kHeight; ++y)
          for (int x = 0; x < kWidth; ++x) out.put(static_cast<char>(quadrant[y * 2 / kHeight][x * 2 / kWidth][plane]));
    }
    fs::create_directories(movie.parent_path());
    const std::string quality = clip.backend == Backend::Theora || clip.Mjpeg() ? " -q:v 10" : " -crf 4";
    // The samples are taken as the stream's range, so that none is moved.
    const std::string source = clip.FullRange() ? "yuvj444p" : "yuv444p";
    if (!Run("ffmpeg -v quiet -y -f rawvideo -pix_fmt " + source + " -s 64x48 -r 10 -i " + raw.string() +
             " -frames:v 1 -an -c:v " + clip.encoder + " -pix_fmt " + clip.pixelFormat + quality + " " +
             movie.string()))
      return {};
    return movie;
  }

  // The stream's first frame as the ffmpeg tool decodes it: its planes, in
  // the stream's own format.
  std::vector<std::uint8_t> Decoded(const fs::path& movie) {
    const fs::path planes = folder_.Path("decoded.yuv");
    EXPECT_TRUE(Run("ffmpeg -v error -y -i " + movie.string() + " -frames:v 1 -f rawvideo " + planes.string()));
    std::ifstream in(planes, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  // The back screen's pixels (blue, green, red, x) with the graph drawn.
  static std::vector<std::uint8_t> Shown(int graph) {
    EXPECT_EQ(DrawGraphAt(0, 0, graph, 0), 0);
    return ReadTarget(DX_SCREEN_BACK);
  }
};

TEST_P(MovieColourTest, TheScreenShowsTheDecodersFrameAndItsExactColours) {
  const ColourClip& clip = std::get<0>(GetParam());
  std::vector<std::uint8_t> planes;
  const fs::path file = Make(clip, planes);
  if (file.empty()) GTEST_SKIP() << "this ffmpeg cannot encode " << clip.pixelFormat << " with " << clip.encoder;
  // Chroma plane sizes by the stream's subsampling.
  const int shiftX = clip.ChromaShiftX();
  const int shiftY = clip.ChromaShiftY();
  const int chromaW = kWidth >> shiftX;
  const int chromaH = kHeight >> shiftY;
  ASSERT_EQ(planes.size(), static_cast<std::size_t>(kWidth * kHeight + 2 * chromaW * chromaH));

  const std::uint64_t delivered = standin::VideoSamplesDelivered();
  const int graph = LoadGraphFromFileW(folder_.WindowsPath("Data/" + file.filename().string()).c_str());
  ASSERT_GT(graph, 0);
  const int movie = GetGraphHandleData(graph)->image->movieHandle;
  MovieHandleData* m = GetMovieHandleData(movie);
  ASSERT_NE(m, nullptr);
  ASSERT_EQ(m->TheoraFlag != 0, clip.backend == Backend::Theora);
  if (clip.backend == Backend::DirectShow) {
    ASSERT_EQ(m->Platform->Backend, kMovieBackendDirectShow);
    ASSERT_TRUE(standin::WaitForVideoSamplesDelivered(delivered + 1, kHangMs));
  } else if (clip.backend == Backend::MediaFoundation) {
    ASSERT_EQ(m->Platform->Backend, kMovieBackendMediaFoundation);
  }
  const std::vector<std::uint8_t> shown = Shown(graph);
  const BASEIMAGE* frame = DecodersFrame(movie);
  ASSERT_NE(frame, nullptr);

  int fromFrame = 0;
  int fromExact = 0;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      const std::uint8_t* got = &shown[(y * kWidth + x) * 4];
      const auto* decoded = static_cast<const std::uint8_t*>(frame->Pixels) + y * frame->Pitch + x * 4;
      const int cx = (clip.blockChroma ? x & ~1 : x) >> shiftX;
      const int cy = (clip.blockChroma ? y & ~1 : y) >> shiftY;
      std::uint8_t exact[3];
      testsupport::ExactBgr(planes[y * kWidth + x], planes[kWidth * kHeight + cy * chromaW + cx],
                            planes[kWidth * kHeight + chromaW * chromaH + cy * chromaW + cx], clip.FullRange(), exact);
      for (int c = 0; c < 3; ++c) {
        fromFrame = std::max(fromFrame, std::abs(got[c] - decoded[c]));
        fromExact = std::max(fromExact, std::abs(got[c] - exact[c]));
      }
    }
  EXPECT_EQ(fromFrame, 0);
  EXPECT_LE(fromExact, testsupport::kYuvConversionRounding);
  ASSERT_EQ(DeleteGraphHandle(graph), 0);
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
    const std::vector<std::uint8_t> pixels = ReadTarget(graph);
    std::vector<std::uint32_t> colours;
    for (std::size_t i = 0; i < pixels.size(); i += 4)
      colours.push_back(pixels[i] | pixels[i + 1] << 8 | pixels[i + 2] << 16);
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

// At 30000/1001 frames a second frame 30 starts at exactly 1,001 ms and
// frame 31 between milliseconds: the position the game keeps must lead
// back to the same frame, from the library's Theora decoder and from Media
// Foundation (the same movie re-encoded as MP4).
TEST_P(DeviceMovieLossTest, AStillMovieShowsItsFrameAgainAfterTheDeviceComesBack) {
  testsupport::TheoraMovieSpec described;
  described.Width = kWidth;
  described.Height = kHeight;
  described.FpsNumerator = 30000;
  described.FpsDenominator = 1001;
  described.Frames = 32;
  const movietest::Bytes file = testsupport::BuildTheoraMovie(described);
  folder_.WriteFile("Data/Clip.ogv", std::string(file.begin(), file.end()));
  const std::string command = "ffmpeg -v error -y -i " + folder_.Path("Data/Clip.ogv").string() +
                              " -c:v mpeg4 -q:v 2 -an " + folder_.Path("Data/Clip.mp4").string();
  ASSERT_EQ(std::system(command.c_str()), 0) << command;

  struct Case {
    const char* name;
    int seekMs;  // -1: no seek
    bool play;
    int frame;
  };
  const Case cases[] = {
      {"never played", -1, false, 0},
      {"paused mid-way", 1002, false, 30},
      // Played from its last frame, the movie runs out on the first draw.
      {"played to its end", 1035, true, 31},
  };
  for (const char* movie : {"Data/Clip.ogv", "Data/Clip.mp4"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(movie) + ", " + c.name);
      const int graph = LoadGraphFromFileW(folder_.WindowsPath(movie).c_str());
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
const Device kRenderers[] = {Device{"Software", nullptr, kGraphicsApiNone}, kDevices[0], kDevices[1]};
std::string DeviceName(const ::testing::TestParamInfo<Device>& info) { return info.param.name; }
INSTANTIATE_TEST_SUITE_P(Renderers, MovieColourTest,
                         ::testing::Combine(::testing::ValuesIn(kColourClips), ::testing::ValuesIn(kRenderers)),
                         [](const ::testing::TestParamInfo<std::tuple<ColourClip, Device>>& info) {
                           return std::string(std::get<1>(info.param).name) + std::get<0>(info.param).name;
                         });
INSTANTIATE_TEST_SUITE_P(Devices, DeviceMovieTest, ::testing::ValuesIn(kDevices), DeviceName);
INSTANTIATE_TEST_SUITE_P(Devices, DeviceMovieDirectShowTest, ::testing::ValuesIn(kDevices), DeviceName);
// The record devices lose their state only on Direct3D 9.
INSTANTIATE_TEST_SUITE_P(Devices, DeviceMovieLossTest, ::testing::Values(kDevices[1]), DeviceName);
INSTANTIATE_TEST_SUITE_P(Devices, DeviceMovieDirectShowLossTest, ::testing::Values(kDevices[1]), DeviceName);

}  // namespace
