// Movies through the DirectShow back end (Media Foundation hidden): the
// stand-in's filter graph renders MP4 and AVI files made with ffmpeg at
// test time into the library's renderer filter. Pictures are compared with
// ffmpeg's own decode; the graph plays on a real clock, so the tests wait
// for it (without asserting how long anything took).
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "DxArchive_Stream.h"
#include "DxGraphicsFilter.h"
#include "Host/Api/Audio.h"
#include "Library/Core/LogTestUtil.h"
#include "MovieTestUtil.h"
#include "Windows/DxMovieWin.h"
#include "Windows/DxUseCStrmBaseFilter.h"
#include "Windows/DxWinAPI.h"
#include "standin/dshow.h"
#include "standin/module.h"

namespace {

using namespace GameLib;
namespace host = standin::host;
using movietest::Bytes;
using movietest::Wide;
namespace fs = std::filesystem;

constexpr int kWidth = 64;
constexpr int kHeight = 48;
constexpr int kFrames = 10;  // at 10 frames a second
// How long a wait for the graph's thread may take before the test calls it
// a hang; the picture comes long before.
constexpr standin::DWORD kHangMs = 20000;

// Frame f: blocks whose colours change with the block and the frame.
Bytes SourceFrame(int f) {
  Bytes yuv(kWidth * kHeight * 3 / 2);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x)
      yuv[y * kWidth + x] = static_cast<std::uint8_t>(40 + 17 * (x / 16) + 29 * (y / 16) + 13 * f);
  std::uint8_t* u = yuv.data() + kWidth * kHeight;
  std::uint8_t* v = u + kWidth * kHeight / 4;
  for (int y = 0; y < kHeight / 2; ++y)
    for (int x = 0; x < kWidth / 2; ++x) {
      u[y * kWidth / 2 + x] = static_cast<std::uint8_t>(90 + 23 * (x / 8) + 7 * f);
      v[y * kWidth / 2 + x] = static_cast<std::uint8_t>(160 - 19 * (y / 8) - 5 * f);
    }
  return yuv;
}

class DirectShowMovieTest : public movietest::MovieTest {
 protected:
  static void SetUpTestSuite() {
    dir_ = fs::temp_directory_path() / ("dshow_movie_test_" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    std::ofstream raw(dir_ / "source.yuv", std::ios::binary);
    for (int f = 0; f < kFrames; ++f) {
      const Bytes frame = SourceFrame(f);
      raw.write(reinterpret_cast<const char*>(frame.data()), static_cast<std::streamsize>(frame.size()));
    }
  }
  static void TearDownTestSuite() { fs::remove_all(dir_); }

  void SetUp() override {
    movietest::MovieTest::SetUp();
    WinAPI_ReleaseFunctions();
    standin::SetModuleHidden(u"Mfreadwrite.dll", true);
    WinAPI_LoadFunctions();
    ASSERT_EQ(StartupMovieSystem(), 0);
    ArchiveTable_ResetForTests();
    // Planes as well as the 32-bit frame, so both can be compared.
    D_CMovieRender::SetShaderModelForTests(300);
  }
  void TearDown() override {
    host::SetAudioBackend(host::AudioBackend::Automatic);
    host::ResetHeadlessAudioForTests();
    D_CMovieRender::SetShaderModelForTests(-1);
    Movie_ResetForTests();
    ArchiveTable_ResetForTests();
    WinAPI_ReleaseFunctions();
    standin::SetModuleHidden(u"Mfreadwrite.dll", false);
    movietest::MovieTest::TearDown();
  }

  static void Run(const std::string& command) { ASSERT_EQ(std::system(command.c_str()), 0) << command; }
  static fs::path Encode(const std::string& name, const std::string& codecs) {
    const fs::path out = dir_ / name;
    if (!fs::exists(out))
      Run("ffmpeg -v error -y -f rawvideo -pix_fmt yuv420p -s 64x48 -r 10 -i " + (dir_ / "source.yuv").string() +
          " -f lavfi -i sine=frequency=440:sample_rate=22050:duration=1 -shortest " + codecs + " " + out.string());
    return out;
  }
  static fs::path Mp4() { return Encode("movie.mp4", "-c:v mpeg4 -q:v 2 -c:a aac"); }
  static fs::path Avi() { return Encode("movie.avi", "-c:v mpeg4 -q:v 2 -c:a pcm_s16le"); }
  static std::vector<Bytes> Decode(const fs::path& movie, const std::string& format) {
    const fs::path raw = dir_ / (movie.filename().string() + "." + format);
    Run("ffmpeg -v error -y -i " + movie.string() + " -f rawvideo -pix_fmt " + format + " " + raw.string());
    std::ifstream in(raw, std::ios::binary);
    std::vector<Bytes> frames;
    Bytes frame(format == "bgra" ? kWidth * kHeight * 4 : kWidth * kHeight * 3 / 2);
    while (in.read(reinterpret_cast<char*>(frame.data()), static_cast<std::streamsize>(frame.size())))
      frames.push_back(frame);
    return frames;
  }
  static int Open(const fs::path& path, int* width = nullptr, int* height = nullptr) {
    return OpenMovieForGraph(-1, nullptr, Wide(path).c_str(), nullptr, 0, width, height, 0, 0, nullptr);
  }

  // Waits until the graph's renderer has taken the picture after
  // `delivered` (the count read before the open or seek that brings it),
  // then updates the movie as the game would, which takes the frame.
  static bool UpdateOnceDelivered(int handle, std::uint64_t delivered) {
    if (!standin::WaitForVideoSamplesDelivered(delivered + 1, kHangMs)) return false;
    UpdateMovieHandle(handle, 0);
    return GetMovieHandleData(handle)->FrameUpdated != 0;
  }

  // Waits (updating the movie as the game would) until `done` holds.
  static bool WaitFor(int handle, const std::function<bool()>& done) {
    return movietest::StepMovieUntil(
        handle,
        [&] {
          UpdateMovieHandle(handle, 0);
          return true;
        },
        done);
  }

  // The largest difference of the renderer's Y and UV planes from a
  // reference frame of ffmpeg's decode (yuv420p); 999 without planes.
  static int PlaneDifference(int handle, const Bytes& reference) {
    D_CMovieRender* r = GetMovieHandleData(handle)->Platform->Renderer;
    if (r->YWidth != kWidth || r->YHeight != kHeight || r->UVWidth != kWidth / 2 || r->UVHeight != kHeight / 2)
      return 999;
    Bytes y(static_cast<std::size_t>(r->YPitch) * r->YHeight);
    Bytes uv(static_cast<std::size_t>(r->UVPitch) * r->UVHeight);
    // The planes under the renderer's lock; its new-frame flag may already be taken.
    r->NewFrame = 1;
    if (!r->CopyPlanes(y.data(), uv.data())) return 999;
    int worst = 0;
    const std::uint8_t* u = reference.data() + kWidth * kHeight;
    const std::uint8_t* v = u + kWidth * kHeight / 4;
    for (int row = 0; row < kHeight; ++row)
      for (int x = 0; x < kWidth; ++x) {
        worst = std::max(worst, std::abs(y[row * r->YPitch + x] - reference[row * kWidth + x]));
        if (x % 2 == 0 && row % 2 == 0) {
          const std::uint8_t* pair = uv.data() + (row / 2) * r->UVPitch + x;
          worst = std::max(worst, std::abs(pair[0] - u[(row / 2) * (kWidth / 2) + x / 2]));
          worst = std::max(worst, std::abs(pair[1] - v[(row / 2) * (kWidth / 2) + x / 2]));
        }
      }
    return worst;
  }
  // The reference frame that the renderer's planes are closest to.
  static int ShownFrame(int handle, const std::vector<Bytes>& reference) {
    int best = -1;
    int bestDifference = 1 << 30;
    for (std::size_t f = 0; f < reference.size(); ++f) {
      const int difference = PlaneDifference(handle, reference[f]);
      if (difference < bestDifference) {
        best = static_cast<int>(f);
        bestDifference = difference;
      }
    }
    return best;
  }
  // The movie's 32-bit frame against the graphics front end's conversion of
  // a reference frame (yuv420p, turned into YV12's plane order).
  static int ImageDifference(int handle, const Bytes& reference) {
    const BASEIMAGE* image = GetMovieFrameImage(handle);
    if (image == nullptr || image->Width != kWidth || image->Height != kHeight) return 999;
    Bytes yv12(reference);
    const std::size_t luma = kWidth * kHeight;
    const std::size_t chroma = luma / 4;
    std::copy(reference.begin() + luma + chroma, reference.begin() + luma + 2 * chroma, yv12.begin() + luma);
    std::copy(reference.begin() + luma, reference.begin() + luma + chroma, yv12.begin() + luma + chroma);
    BASEIMAGE expected{};
    if (BaseImage_CreateXRGB8(kWidth, kHeight, &expected) != 0 ||
        YuvConv_YV12ToXRGB32(yv12.data(), kWidth, kHeight, &expected) != 0)
      return 999;
    int worst = 0;
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x)
        for (int c = 0; c < 3; ++c) {
          const int got = static_cast<const std::uint8_t*>(image->Pixels)[y * image->Pitch + x * 4 + c];
          const int want = static_cast<const std::uint8_t*>(expected.Pixels)[y * expected.Pitch + x * 4 + c];
          worst = std::max(worst, std::abs(got - want));
        }
    BaseImage_Free(&expected);
    return worst;
  }

  static fs::path dir_;
};
fs::path DirectShowMovieTest::dir_;

TEST_F(DirectShowMovieTest, Mp4AndAviFramesMatchFfmpegsDecode) {
  for (const fs::path& file : {Mp4(), Avi()}) {
    SCOPED_TRACE(file.string());
    const std::vector<Bytes> reference = Decode(file, "yuv420p");
    ASSERT_EQ(reference.size(), static_cast<std::size_t>(kFrames));
    int width = 0;
    int height = 0;
    std::uint64_t delivered = standin::VideoSamplesDelivered();
    const int handle = Open(file, &width, &height);
    ASSERT_GE(handle, 0);
    MovieHandleData* m = GetMovieHandleData(handle);
    ASSERT_EQ(m->Platform->Backend, kMovieBackendDirectShow);
    EXPECT_EQ(width, kWidth);
    EXPECT_EQ(height, kHeight);
    EXPECT_EQ(GetMovieHandleTotalFrames(handle), kFrames);
    EXPECT_EQ(GetMovieHandleFrameTime(handle), 100000);
    // Volumes are clamped to silence .. full level; the graph takes them
    // as attenuation in hundredths of a decibel.
    for (const auto& [asked, level] : {std::pair{12000, 0}, std::pair{-5, -10000}, std::pair{7000, -3000}}) {
      ASSERT_EQ(SetMovieHandleVolume(asked, handle), 0);
      standin::LONG volume = 1;
      ASSERT_EQ(m->Platform->BasicAudio->get_Volume(&volume), standin::S_OK);
      EXPECT_EQ(volume, level) << asked;
    }

    // Paused after the open, the graph shows its first picture.
    ASSERT_TRUE(UpdateOnceDelivered(handle, delivered));
    EXPECT_EQ(PlaneDifference(handle, reference[0]), 0);

    // A seek while paused shows the frame that holds the time.
    m->FrameUpdated = 0;
    delivered = standin::VideoSamplesDelivered();
    ASSERT_EQ(SeekMovieHandle(handle, 350), 0);
    ASSERT_TRUE(UpdateOnceDelivered(handle, delivered));
    EXPECT_EQ(ShownFrame(handle, reference), 3);
    EXPECT_EQ(PlaneDifference(handle, reference[3]), 0);
    // The 32-bit image follows the planes.
    EXPECT_EQ(ImageDifference(handle, reference[3]), 0);
    // The movie tells the time sought, within the frame it shows.
    EXPECT_EQ(TellMovieHandle(handle), 350);

    // Played to the end, a movie that does not loop stops on its last frame.
    ASSERT_EQ(PlayMovieHandle(handle, 1, 0), 0);
    ASSERT_TRUE(WaitFor(handle, [&] { return GetMovieHandleState(handle) == 0; }));
    EXPECT_EQ(TellMovieHandle(handle), 900);
    EXPECT_EQ(PlaneDifference(handle, reference[kFrames - 1]), 0);
    Handle_Delete(handle);
  }
}

// The state is asked of the graph: a movie held by the window's pause and
// moved to its end in the meantime has stopped, and the window's return
// does not start it again.
TEST_F(DirectShowMovieTest, AMovieHeldAtItsEndByTheWindowPauseReportsItStopped) {
  const int handle = Open(Mp4());
  ASSERT_GE(handle, 0);
  MovieHandleData* m = GetMovieHandleData(handle);
  ASSERT_EQ(m->Platform->Backend, kMovieBackendDirectShow);
  ASSERT_EQ(PlayMovieHandle(handle, 1, 0), 0);
  ASSERT_EQ(PauseMoviesForDeactivation(), 0);
  EXPECT_EQ(m->PlayState, 1);  // held, it still counts as playing
  ASSERT_EQ(SeekMovieHandle(handle, 1000), 0);
  EXPECT_EQ(GetMovieHandleState(handle), 0);
  ASSERT_EQ(ResumeMoviesAfterActivation(), 0);
  EXPECT_EQ(m->Paused, 1);
  Handle_Delete(handle);
}

// A looping movie paused at its end is paused there: the pause does not
// first start the loop's next round on the graph. Its first picture has
// come before the seek, and none comes after a seek to the end: the told
// time is the seek's, not that of the picture from before it.
TEST_F(DirectShowMovieTest, APauseOfALoopingMovieAtItsEndPausesTheGraph) {
  const std::uint64_t delivered = standin::VideoSamplesDelivered();
  const int handle = Open(Mp4());
  ASSERT_GE(handle, 0);
  MovieHandleData* m = GetMovieHandleData(handle);
  ASSERT_EQ(PlayMovieHandle(handle, kMoviePlayLoopBit, 0), 0);
  ASSERT_TRUE(standin::WaitForVideoSamplesDelivered(delivered + 1, kHangMs));
  ASSERT_EQ(SeekMovieHandle(handle, 1000), 0);  // as if left undrawn up to its end
  ASSERT_EQ(PauseMovieHandle(handle, 1), 0);
  standin::OAFilterState state = standin::State_Running;
  ASSERT_EQ(m->Platform->Control->GetState(1000, &state), standin::S_OK);
  EXPECT_EQ(state, standin::State_Paused);
  EXPECT_EQ(m->Paused, 1);
  EXPECT_EQ(m->PlayState, 1);
  EXPECT_GE(TellMovieHandle(handle), 900);
  Handle_Delete(handle);
}

// Without Y and UV planes (the software renderer's case) every frame is
// converted into the 32-bit image the movie hands out.
TEST_F(DirectShowMovieTest, WithoutPlanesEveryFrameBecomesThe32BitImage) {
  D_CMovieRender::SetShaderModelForTests(100);
  const std::vector<Bytes> reference = Decode(Mp4(), "yuv420p");
  std::uint64_t delivered = standin::VideoSamplesDelivered();
  const int handle = Open(Mp4());
  ASSERT_GE(handle, 0);
  MovieHandleData* m = GetMovieHandleData(handle);
  EXPECT_EQ(m->Platform->Renderer->PlaneBuffer, nullptr);
  ASSERT_TRUE(UpdateOnceDelivered(handle, delivered));
  EXPECT_EQ(ImageDifference(handle, reference[0]), 0);
  m->FrameUpdated = 0;
  delivered = standin::VideoSamplesDelivered();
  ASSERT_EQ(SeekMovieHandle(handle, 650), 0);
  ASSERT_TRUE(UpdateOnceDelivered(handle, delivered));
  EXPECT_EQ(ImageDifference(handle, reference[6]), 0);
  Handle_Delete(handle);
}

// The renderer's buffers while frames flow: a looping movie runs on the
// graph's thread while the game thread takes frames and then closes it in
// the middle of play (the sanitizers see any buffer used after it went).
TEST_F(DirectShowMovieTest, LoopingMovieRestartsAndClosesWhileFramesFlow) {
  const int handle = Open(Mp4());
  ASSERT_GE(handle, 0);
  MovieHandleData* m = GetMovieHandleData(handle);
  ASSERT_EQ(PlayMovieHandle(handle, kMoviePlayLoopBit, 0), 0);
  // Past the end it starts again at the beginning.
  ASSERT_TRUE(WaitFor(handle, [&] { return TellMovieHandle(handle) >= 800; }));
  ASSERT_TRUE(WaitFor(handle, [&] { return TellMovieHandle(handle) < 500; }));
  EXPECT_EQ(m->PlayState, 1);
  int frames = 0;
  ASSERT_TRUE(WaitFor(handle, [&] {
    if (m->FrameUpdated != 0) ++frames;
    m->FrameUpdated = 0;
    GetMovieFrameImage(handle);
    return frames >= 5;
  }));
  Handle_Delete(handle);
}

TEST_F(DirectShowMovieTest, ArchivedMoviePlaysFromAPrivateCopyWithItsExtension) {
  const std::vector<Bytes> reference = Decode(Mp4(), "yuv420p");
  movietest::ArchiveFile(Mp4(), dir_ / "Movies", "Opening.mp4");

  const std::uint64_t delivered = standin::VideoSamplesDelivered();
  const int handle = Open(dir_ / "Movies" / "Opening.mp4");
  ASSERT_GE(handle, 0);
  MovieHandleData* m = GetMovieHandleData(handle);
  EXPECT_EQ(m->Platform->Backend, kMovieBackendDirectShow);
  EXPECT_EQ(m->Platform->TempFileFlag, 1);
  std::string copy;
  for (const char16_t* c = m->Path; *c != 0; ++c) copy.push_back(*c == u'\\' ? '/' : static_cast<char>(*c));
  copy = copy.substr(2);  // past "Z:"
  ASSERT_TRUE(fs::exists(copy)) << copy;
  EXPECT_EQ(fs::path(copy).extension(), ".mp4");
  EXPECT_EQ(fs::status(copy).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  ASSERT_TRUE(UpdateOnceDelivered(handle, delivered));
  EXPECT_EQ(PlaneDifference(handle, reference[0]), 0);
  Handle_Delete(handle);
  EXPECT_FALSE(fs::exists(copy));
}

// An odd-sized picture reaches the renderer padded to whole chroma pairs
// (its last column and row repeated), since the renderer finds its YV12
// planes from the size alone; the picture itself is ffmpeg's decode.
TEST_F(DirectShowMovieTest, OddSizedMovieIsPaddedToWholeChromaPairs) {
  constexpr int w = 33;
  constexpr int h = 25;
  constexpr int pw = w + 1;
  constexpr int ph = h + 1;
  constexpr int cw = (w + 1) / 2;
  constexpr int ch = (h + 1) / 2;
  const fs::path movie = dir_ / "odd.mp4";
  Run("ffmpeg -v error -y -f lavfi -i testsrc=size=33x25:rate=10:duration=0.5 -c:v mpeg4 -q:v 2 -pix_fmt yuv420p " +
      movie.string());
  const fs::path raw = dir_ / "odd.yuv";
  Run("ffmpeg -v error -y -i " + movie.string() + " -frames:v 1 -f rawvideo -pix_fmt yuv420p " + raw.string());
  std::ifstream in(raw, std::ios::binary);
  Bytes reference(w * h + 2 * cw * ch);
  ASSERT_TRUE(in.read(reinterpret_cast<char*>(reference.data()), static_cast<std::streamsize>(reference.size())));
  const std::uint8_t* refU = reference.data() + w * h;
  const std::uint8_t* refV = refU + cw * ch;

  int width = 0;
  int height = 0;
  const std::uint64_t delivered = standin::VideoSamplesDelivered();
  const int handle = Open(movie, &width, &height);
  ASSERT_GE(handle, 0);
  MovieHandleData* m = GetMovieHandleData(handle);
  ASSERT_EQ(m->Platform->Backend, kMovieBackendDirectShow);
  // The renderer takes its size from the bitmap, which is the padded one.
  EXPECT_EQ(width, pw);
  EXPECT_EQ(height, ph);
  ASSERT_TRUE(UpdateOnceDelivered(handle, delivered));

  D_CMovieRender* r = m->Platform->Renderer;
  ASSERT_EQ(r->YWidth, pw);
  ASSERT_EQ(r->YHeight, ph);
  ASSERT_EQ(r->UVWidth, cw);
  ASSERT_EQ(r->UVHeight, ch);
  Bytes y(static_cast<std::size_t>(r->YPitch) * r->YHeight);
  Bytes uv(static_cast<std::size_t>(r->UVPitch) * r->UVHeight);
  r->NewFrame = 1;
  ASSERT_TRUE(r->CopyPlanes(y.data(), uv.data()));
  // The padded YV12 picture the renderer should have been given.
  Bytes yv12(pw * ph + 2 * cw * ch);
  int worst = 0;
  for (int row = 0; row < ph; ++row)
    for (int x = 0; x < pw; ++x) {
      const std::uint8_t want = reference[std::min(row, h - 1) * w + std::min(x, w - 1)];
      yv12[row * pw + x] = want;
      worst = std::max(worst, std::abs(y[row * r->YPitch + x] - want));
    }
  for (int row = 0; row < ch; ++row)
    for (int x = 0; x < cw; ++x) {
      yv12[pw * ph + row * cw + x] = refV[row * cw + x];
      yv12[pw * ph + cw * ch + row * cw + x] = refU[row * cw + x];
      const std::uint8_t* pair = uv.data() + row * r->UVPitch + x * 2;
      worst = std::max(worst, std::abs(pair[0] - refU[row * cw + x]));
      worst = std::max(worst, std::abs(pair[1] - refV[row * cw + x]));
    }
  EXPECT_EQ(worst, 0);

  const BASEIMAGE* image = GetMovieFrameImage(handle);
  ASSERT_NE(image, nullptr);
  ASSERT_EQ(image->Width, pw);
  ASSERT_EQ(image->Height, ph);
  BASEIMAGE expected{};
  ASSERT_EQ(BaseImage_CreateXRGB8(pw, ph, &expected), 0);
  ASSERT_EQ(YuvConv_YV12ToXRGB32(yv12.data(), pw, ph, &expected), 0);
  int imageWorst = 0;
  for (int row = 0; row < ph; ++row)
    for (int x = 0; x < pw * 4; ++x)
      if (x % 4 != 3)
        imageWorst =
            std::max(imageWorst, std::abs(static_cast<const std::uint8_t*>(image->Pixels)[row * image->Pitch + x] -
                                          static_cast<const std::uint8_t*>(expected.Pixels)[row * expected.Pitch + x]));
  BaseImage_Free(&expected);
  EXPECT_EQ(imageWorst, 0);
  Handle_Delete(handle);
}

// The pitch of a captured tone: rising zero crossings over the time
// between the first and the last of them, summed over the stretches
// between gaps of silence (where a busy machine left the output without
// data); 0 when there are too few.
double Pitch(const std::vector<float>& samples, int rate) {
  double cycles = 0;
  double span = 0;
  double first = -1;
  double last = -1;
  int crossings = 0;
  int zeros = 0;
  const auto close = [&] {
    if (crossings >= 2) {
      cycles += crossings - 1;
      span += last - first;
    }
    first = last = -1;
    crossings = 0;
  };
  for (std::size_t i = 1; i < samples.size(); ++i) {
    zeros = samples[i] == 0 ? zeros + 1 : 0;
    if (zeros == 8) close();
    const bool gapStarts = samples[i] == 0 && i + 1 < samples.size() && samples[i + 1] == 0;
    if (samples[i - 1] < 0 && samples[i] >= 0 && !gapStarts) {
      const double at = static_cast<double>(i - 1) + samples[i - 1] / (samples[i - 1] - samples[i]);
      if (first < 0) first = at;
      last = at;
      ++crossings;
    }
  }
  close();
  return cycles < 2 ? 0 : cycles * rate / span;
}
float Peak(const std::vector<float>& samples) {
  float peak = 0;
  for (float sample : samples) peak = std::max(peak, std::abs(sample));
  return peak;
}
std::size_t Sounding(const std::vector<float>& samples) {
  return static_cast<std::size_t>(std::ranges::count_if(samples, [](float sample) { return sample != 0; }));
}

// A movie's sound plays through the graph's sound renderer on the host's
// output: 500 Hz for its first second and 1000 Hz for the next, so that
// what the headless sink took shows where the sound was. A pause stops
// the output, a seek drops the sound queued before it, and the volume
// scales what plays down to silence; the play rate shifts its pitch.
TEST_F(DirectShowMovieTest, SoundPlaysInStepWithTheGraph) {
  host::ResetHeadlessAudioForTests();
  host::SetAudioBackend(host::AudioBackend::Headless);
  // The sink takes frames only when the test asks: what it took then does
  // not depend on how late a busy machine ran its thread or this one.
  host::SetHeadlessAudioManualPacing(true);
  constexpr int kRate = 22050;
  const fs::path movie = dir_ / "tone.avi";
  Run("ffmpeg -v error -y -f lavfi -i testsrc=size=64x48:rate=10:duration=2 -f lavfi -i "
      "\"aevalsrc=0.5*sin(2*PI*if(lt(t\\,1)\\,500\\,1000)*t):s=22050:d=2\" -c:v mpeg4 -c:a pcm_s16le " +
      movie.string());
  const int handle = Open(movie);
  ASSERT_GE(handle, 0);
  // Plays from `from` until the movie's clock passes `until`, has the
  // output take that stretch of the movie's sound (at the play rate), then
  // pauses and hands back what the output played. The renderer queues
  // sound ahead of the clock, so the stretch is there once the clock has
  // passed it.
  const auto play = [&](int from, int until, double rate = 1.0) {
    EXPECT_EQ(PlayMovieHandle(handle, 1, 0), 0);
    EXPECT_TRUE(WaitFor(handle, [&] { return TellMovieHandle(handle) >= until; }));
    host::SetHeadlessAudioCapture(true);
    host::AdvanceHeadlessAudio(static_cast<std::uint32_t>((until - from) * kRate / 1000 / rate));
    EXPECT_EQ(PauseMovieHandle(handle, 0), 0);
    return host::TakeHeadlessAudioCapture();
  };

  const std::vector<float> start = play(0, 700);
  ASSERT_GT(Sounding(start), static_cast<std::size_t>(kRate / 4));
  EXPECT_NEAR(Pitch(start, kRate), 500, 10);
  const float full = Peak(start);
  EXPECT_NEAR(full, 0.5f, 0.02f);

  // Paused, the output takes nothing.
  host::SetHeadlessAudioCapture(true);
  host::AdvanceHeadlessAudio(kRate / 5);
  EXPECT_TRUE(host::TakeHeadlessAudioCapture().empty());

  // After a seek into the second half only its tone plays, though the
  // first half's sound was queued ahead of the pause.
  ASSERT_EQ(SeekMovieHandle(handle, 1200), 0);
  const std::vector<float> later = play(1200, 1600);
  ASSERT_GT(Sounding(later), static_cast<std::size_t>(kRate / 4));
  EXPECT_NEAR(Pitch(later, kRate), 1000, 20);

  // Volume 8000 of 10000 is 20 dB down; 0 is silence, while the output
  // still plays.
  ASSERT_EQ(SeekMovieHandle(handle, 0), 0);
  ASSERT_EQ(SetMovieHandleVolume(8000, handle), 0);
  const std::vector<float> softer = play(0, 500);
  EXPECT_NEAR(Peak(softer), full / 10, full / 50);
  EXPECT_NEAR(Pitch(softer, kRate), 500, 10);
  ASSERT_EQ(SetMovieHandleVolume(0, handle), 0);
  const std::vector<float> silent = play(500, 900);
  EXPECT_GT(silent.size(), 0u);
  EXPECT_EQ(Peak(silent), 0.0f);

  // At twice the speed the first second's tone plays an octave up.
  ASSERT_EQ(SeekMovieHandle(handle, 0), 0);
  ASSERT_EQ(SetMovieHandleVolume(10000, handle), 0);
  ASSERT_EQ(SetMovieHandlePlayRate(handle, 2.0), 0);
  const std::vector<float> faster = play(0, 800, 2.0);
  ASSERT_GT(Sounding(faster), static_cast<std::size_t>(kRate / 8));
  EXPECT_NEAR(Pitch(faster, kRate), 1000, 20);
  Handle_Delete(handle);
}

// A control over the graph's own whose Run and Pause can be made to fail.
class RefusingControl final : public standin::IMediaControl {
 public:
  explicit RefusingControl(standin::IMediaControl* inner) : inner_(inner) {}
  bool refuse = false;
  standin::HRESULT STDMETHODCALLTYPE QueryInterface(standin::REFIID iid, void** object) override {
    return inner_->QueryInterface(iid, object);
  }
  standin::ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  standin::ULONG STDMETHODCALLTYPE Release() override { return 1; }
  standin::HRESULT STDMETHODCALLTYPE Run() override { return refuse ? standin::E_FAIL : inner_->Run(); }
  standin::HRESULT STDMETHODCALLTYPE Pause() override { return refuse ? standin::E_FAIL : inner_->Pause(); }
  standin::HRESULT STDMETHODCALLTYPE Stop() override { return inner_->Stop(); }
  standin::HRESULT STDMETHODCALLTYPE GetState(standin::LONG milliseconds, standin::OAFilterState* state) override {
    return inner_->GetState(milliseconds, state);
  }

 private:
  standin::IMediaControl* inner_;
};

// A pause or a play that the graph refuses is reported and leaves the movie
// as it was: playing, or paused.
TEST_F(DirectShowMovieTest, APauseOrPlayTheGraphRefusesLeavesTheMovieAsItWas) {
  const int handle = Open(Avi());
  ASSERT_GE(handle, 0);
  MovieHandleData* m = GetMovieHandleData(handle);
  standin::IMediaControl* own = m->Platform->Control;
  RefusingControl control(own);
  m->Platform->Control = &control;
  ASSERT_EQ(PlayMovieHandle(handle, 1, 0), 0);
  control.refuse = true;
  EXPECT_EQ(PauseMovieHandle(handle, 0), -1);
  EXPECT_EQ(m->Paused, 0);
  EXPECT_EQ(m->PlayState, 1);
  control.refuse = false;
  ASSERT_EQ(PauseMovieHandle(handle, 0), 0);
  control.refuse = true;
  EXPECT_EQ(PlayMovieHandle(handle, 2, 0), -1);
  EXPECT_EQ(m->Paused, 1);
  EXPECT_EQ(m->PlayState, 0);
  EXPECT_EQ(m->PlayType, 1);
  m->Platform->Control = own;
  Handle_Delete(handle);
}

TEST_F(DirectShowMovieTest, FailuresAreLoggedAndReleaseTheGraph) {
  logtest::LogCapture log;
  // A file without pictures: the graph cannot render it.
  const fs::path sound = dir_ / "tone.wav";
  Run("ffmpeg -v error -y -f lavfi -i sine=duration=0.5 " + sound.string());
  EXPECT_EQ(Open(sound), -1);
  EXPECT_TRUE(log.Contains("Movie File Open Error : "));
  EXPECT_EQ(HandleManagerArray[HandleType_Movie].Num, 0);
}

}  // namespace
