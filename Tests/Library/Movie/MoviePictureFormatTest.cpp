// Movies in every picture format FFmpeg's decoders put out, loaded as graphs
// on the software renderer and played: clips made with the ffmpeg tool at
// test time, red for their first half and blue for the second, with Media
// Foundation present and hidden. Formats the Media Foundation reader cannot
// deliver as IYUV go to DirectShow, whose renderer takes them in their own
// format where it can; the graph shows red at the start and blue once the
// clock is past the half. Files whose pictures no decoder reads are refused
// at the open, with DirectShow's log line.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <ostream>
#include <string>

#include "DxGraphics.h"
#include "Library/Core/LogTestUtil.h"
#include "MovieTestUtil.h"
#include "Support/SoftRenderImages.h"
#include "Windows/DxMovieWin.h"
#include "Windows/DxUseCStrmBaseFilter.h"
#include "Windows/DxWinAPI.h"
#include "standin/module.h"

namespace {

using namespace GameLib;
using movietest::Wide;
namespace fs = std::filesystem;

struct Clip {
  const char* name;
  const char* file;
  const char* encoder;
  const char* pixelFormat;  // what the encoder is given
  const char* extra;        // further options of the encode
  bool mediaFoundation;     // whether the Media Foundation reader delivers it
  int rendererFormat;       // the format the DirectShow renderer is given
  // How far a channel may come back from the colour the clip was made
  // from: what the format itself keeps of it (below), nothing else.
  int stored;
};

void PrintTo(const Clip& clip, std::ostream* out) { *out << clip.name; }

// What the formats keep: 5-bit channels hold 255 as 31, shown as 248 (7
// below); YUV holds red and blue as samples rounded to whole levels, which
// the studio-range conversion (a level of rounding of its own) brings back
// within 2; the 10-bit stream, cut to 8 bits, within 2 as well; Cinepak's
// vectors within 1; the palette's nearest entries within 3.
constexpr Clip kClips[] = {
    {"Cinepak", "cinepak.avi", "cinepak", "rgb24", "", false, MovieRenderFormat_RGB32, 1},
    {"MsVideo1", "msvideo1.avi", "msvideo1", "rgb555le", "", false, MovieRenderFormat_RGB555, 7},
    {"RawBgr24", "bgr24.avi", "rawvideo", "bgr24", "", false, MovieRenderFormat_RGB24, 0},
    {"RawRgb565", "rgb565.mov", "rawvideo", "rgb565le", "", false, MovieRenderFormat_RGB565, 7},
    {"QuickTimeRle", "qtrle.mov", "qtrle", "rgb24", "", false, MovieRenderFormat_RGB32, 0},
    {"H264TenBit", "h264_10.mp4", "libx264", "yuv420p10le", "", false, MovieRenderFormat_YV12, 2},
    {"RawYuyv", "yuyv.avi", "rawvideo", "yuyv422", "", false, MovieRenderFormat_YUY2, 2},
    // Colours picked from the palette, not dithered between its entries.
    {"RawPalette", "pal8.avi", "rawvideo", "pal8", "-sws_dither none", false, MovieRenderFormat_RGB8, 3},
    // 8-bit 4:2:0, which both back ends take.
    {"Mpeg4", "mpeg4.mp4", "mpeg4", "yuv420p", "-q:v 2", true, MovieRenderFormat_YV12, 2},
};

// What a command prints, or "" when it cannot be run.
std::string Output(const std::string& command) {
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  if (pipe == nullptr) return {};
  std::string text;
  std::array<char, 4096> chunk{};
  while (std::fgets(chunk.data(), static_cast<int>(chunk.size()), pipe.get()) != nullptr) text += chunk.data();
  return text;
}

// Why this ffmpeg cannot make the clip, or "" when it can.
std::string CannotEncode(const Clip& clip) {
  const std::string help = Output(std::string("ffmpeg -hide_banner -h encoder=") + clip.encoder + " 2>&1");
  if (help.empty() || help.find("is not recognized") != std::string::npos)
    return std::string("this ffmpeg has no ") + clip.encoder + " encoder";
  const std::size_t listed = help.find("Supported pixel formats:");
  if (listed == std::string::npos) return {};
  const std::string formats = " " + help.substr(listed, help.find('\n', listed) - listed) + " ";
  if (formats.find(std::string(" ") + clip.pixelFormat + " ") == std::string::npos)
    return std::string("this ffmpeg's ") + clip.encoder + " encoder cannot encode " + clip.pixelFormat;
  return {};
}

// Clips in a folder of the suite's own, on the software renderer, with
// Media Foundation present unless `hidden_` says otherwise.
class MovieClipTest : public movietest::MovieGraphicsTest {
 protected:
  static void SetUpTestSuite() {
    dir_ = fs::temp_directory_path() / ("movie_picture_format_test_" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  static void TearDownTestSuite() { fs::remove_all(dir_); }

  void SetUp() override {
    movietest::MovieGraphicsTest::SetUp();
    WinAPI_ReleaseFunctions();
    standin::SetModuleHidden(u"Mfreadwrite.dll", hidden_);
    WinAPI_LoadFunctions();
  }
  void TearDown() override {
    movietest::MovieGraphicsTest::TearDown();
    WinAPI_ReleaseFunctions();
    standin::SetModuleHidden(u"Mfreadwrite.dll", false);
  }

  // Half a second of red, then half a second of blue, at 10 frames a
  // second; `options` go to the encoder.
  static fs::path Make(const std::string& name, const std::string& options) {
    const fs::path out = dir_ / name;
    if (fs::exists(out)) return out;
    const std::string colour = ":s=64x48:r=10:d=0.5,format=rgb24";
    const std::string command = "ffmpeg -v error -y -f lavfi -i color=c=red" + colour + " -f lavfi -i color=c=blue" +
                                colour + " -filter_complex [0][1]concat=n=2:v=1:a=0 " + options + " " + out.string();
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return out;
  }

  // The largest difference of the graph's pixels from `colour` (0xRRGGBB).
  static int Difference(int graph, std::uint32_t colour) {
    const GraphHandleData* data = GetGraphHandleData(graph);
    int worst = 0;
    for (std::uint32_t pixel : testsupport::ReadSoftPixels(data->image->softImage))
      for (int shift : {0, 8, 16})
        worst = std::max(
            worst, std::abs(static_cast<int>((pixel >> shift) & 0xFF) - static_cast<int>((colour >> shift) & 0xFF)));
    return worst;
  }

  // Draws the graph (which moves its movie on) until `done` holds, for a
  // few seconds at most; DirectShow delivers pictures on its own thread.
  static bool DrawUntil(int graph, const std::function<bool()>& done) {
    return movietest::StepMovieUntil(
        GetGraphHandleData(graph)->image->movieHandle, [&] { return DrawGraphAt(0, 0, graph, 0) == 0; }, done);
  }

  bool hidden_ = false;
  static fs::path dir_;
};
fs::path MovieClipTest::dir_;

class MoviePictureFormatTest : public MovieClipTest, public ::testing::WithParamInterface<std::tuple<Clip, bool>> {
 protected:
  void SetUp() override {
    hidden_ = std::get<1>(GetParam());
    MovieClipTest::SetUp();
  }
};

TEST_P(MoviePictureFormatTest, ShowsItsPictureAtTheStartAndPastTheHalf) {
  const Clip& clip = std::get<0>(GetParam());
  const std::string cannot = CannotEncode(clip);
  if (!cannot.empty()) GTEST_SKIP() << cannot;
  const fs::path file =
      Make(clip.file, std::string("-c:v ") + clip.encoder + " -pix_fmt " + clip.pixelFormat + " " + clip.extra);
  const int graph = LoadGraphFromFileW(Wide(file).c_str());
  ASSERT_GT(graph, 0);
  const MovieHandleData* m = GetMovieHandleData(GetGraphHandleData(graph)->image->movieHandle);
  ASSERT_NE(m, nullptr);
  ASSERT_NE(m->Platform, nullptr);
  const bool directShow = hidden_ || !clip.mediaFoundation;
  ASSERT_EQ(m->Platform->Backend, directShow ? kMovieBackendDirectShow : kMovieBackendMediaFoundation);
  if (directShow) EXPECT_EQ(m->Platform->Renderer->FormatCode, clip.rendererFormat);

  // Red at the start (DirectShow's paused graph brings its first picture
  // on its own thread).
  DrawUntil(graph, [&] { return Difference(graph, 0xFF0000) <= clip.stored; });
  EXPECT_LE(Difference(graph, 0xFF0000), clip.stored);

  // Played past the half, blue.
  ASSERT_EQ(PlayGraphMovie(graph, 1, 0), 0);
  DrawUntil(graph, [&] { return TellGraphMovieTime(graph) >= 600 && Difference(graph, 0x0000FF) <= clip.stored; });
  EXPECT_GE(TellGraphMovieTime(graph), 600);
  EXPECT_LE(Difference(graph, 0x0000FF), clip.stored);
  DeleteGraphHandle(graph);
}

INSTANTIATE_TEST_SUITE_P(, MoviePictureFormatTest, ::testing::Combine(::testing::ValuesIn(kClips), ::testing::Bool()),
                         [](const ::testing::TestParamInfo<std::tuple<Clip, bool>>& info) {
                           return std::string(std::get<0>(info.param).name) +
                                  (std::get<1>(info.param) ? "WithoutMediaFoundation" : "");
                         });

// A video stream whose pictures do not decode (each packet damaged), or
// which holds none, is refused by both back ends: the graph is not made,
// and DirectShow's open logs its line with the file's path.
TEST_F(MovieClipTest, FilesWhosePicturesNoDecoderReadsAreRefused) {
  for (const auto& [name, damage] :
       {std::pair{"damaged.avi", "noise=amount=1"}, std::pair{"empty.avi", "noise=drop=1"}}) {
    SCOPED_TRACE(name);
    const fs::path file = Make(name, std::string("-c:v cinepak -bsf:v ") + damage);
    logtest::LogCapture log;
    EXPECT_EQ(LoadGraphFromFileW(Wide(file).c_str()), -1);
    std::string windowsPath = "Z:" + file.string();
    std::replace(windowsPath.begin(), windowsPath.end(), '/', '\\');
    EXPECT_TRUE(log.Contains("Movie File Open Error : " + windowsPath)) << log.Bytes();
    EXPECT_EQ(HandleManagerArray[HandleType_Movie].Num, 0);
  }
}

}  // namespace
