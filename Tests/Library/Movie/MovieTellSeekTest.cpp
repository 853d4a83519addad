// A position a movie tells, sought again, shows the frame it was told
// from: for every frame of movies at the common rates (whole ones, and
// NTSC's and film's, whose frames start between milliseconds) on each back
// end. The game keeps a still movie picture's told position and seeks it
// back after a load and after the device is lost, so a told start that
// fell in the frame before would step the picture back each time. The
// Theora movie is made with the fixture writer, whose bars show the frame
// number; the MP4 is the same movie re-encoded by the ffmpeg tool.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "MovieTestUtil.h"
#include "Support/FakeClock.h"
#include "Windows/DxMovieWin.h"
#include "Windows/DxWinAPI.h"
#include "standin/dshow.h"
#include "standin/module.h"

namespace {

using namespace GameLib;
using movietest::Wide;
namespace fs = std::filesystem;

// Past frame 60 at every rate, where 30000/1001 meets its second whole
// multiple of a millisecond (frames 30 and 60 start at 1,001 and 2,002 ms).
constexpr int kFrames = 62;
// How long a wait for DirectShow's thread may take before the test calls it
// a hang; the picture comes long before.
constexpr standin::DWORD kHangMs = 20000;

struct Rate {
  const char* name;
  int numerator, denominator;
};
constexpr Rate kRates[] = {{"Ntsc", 30000, 1001}, {"Film", 24000, 1001}, {"Pal", 25, 1}, {"Sixty", 60, 1}};

enum class Backend { Theora, MediaFoundation, DirectShow };
constexpr Backend kBackends[] = {Backend::Theora, Backend::MediaFoundation, Backend::DirectShow};

const char* BackendName(Backend b) {
  return b == Backend::Theora ? "Theora" : b == Backend::MediaFoundation ? "MediaFoundation" : "DirectShow";
}
void PrintTo(Backend b, std::ostream* out) { *out << BackendName(b); }
void PrintTo(const Rate& rate, std::ostream* out) { *out << rate.numerator << "/" << rate.denominator; }

class MovieTellSeekTest : public movietest::MovieTest, public ::testing::WithParamInterface<std::tuple<Backend, Rate>> {
 protected:
  static void SetUpTestSuite() {
    dir_ = fs::temp_directory_path() / ("movie_tell_seek_test_" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  static void TearDownTestSuite() { fs::remove_all(dir_); }

  void SetUp() override {
    movietest::MovieTest::SetUp();
    WinAPI_ReleaseFunctions();
    standin::SetModuleHidden(u"Mfreadwrite.dll", backend() == Backend::DirectShow);
    WinAPI_LoadFunctions();
    ASSERT_EQ(StartupMovieSystem(), 0);
  }
  void TearDown() override {
    Movie_ResetForTests();
    WinAPI_ReleaseFunctions();
    standin::SetModuleHidden(u"Mfreadwrite.dll", false);
    movietest::MovieTest::TearDown();
  }

  static Backend backend() { return std::get<0>(GetParam()); }
  static const Rate& rate() { return std::get<1>(GetParam()); }

  // The movie at the rate, as Theora or as MP4.
  static fs::path Make() {
    const std::string stem = (dir_ / rate().name).string();
    const fs::path ogv = stem + ".ogv";
    if (!fs::exists(ogv)) {
      testsupport::TheoraMovieSpec described;
      described.FpsNumerator = rate().numerator;
      described.FpsDenominator = rate().denominator;
      described.Frames = kFrames;
      const movietest::Bytes file = testsupport::BuildTheoraMovie(described);
      std::ofstream(ogv, std::ios::binary)
          .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
    }
    if (backend() == Backend::Theora) return ogv;
    const fs::path mp4 = stem + ".mp4";
    if (!fs::exists(mp4)) {
      const std::string command = "ffmpeg -v error -y -i " + ogv.string() + " -c:v mpeg4 -q:v 2 -an " + mp4.string();
      EXPECT_EQ(std::system(command.c_str()), 0) << command;
    }
    return mp4;
  }

  // Opens the movie. DirectShow's graph brings its first picture on its own
  // thread; it is waited for here, so that no picture but the one a seek
  // asks for can come after the count a seek below reads.
  static int Open(const fs::path& file) {
    const std::uint64_t delivered = standin::VideoSamplesDelivered();
    const int handle = OpenMovieForGraph(-1, nullptr, Wide(file).c_str(), nullptr, 0, nullptr, nullptr, 0, 1, nullptr);
    if (handle >= 0 && backend() == Backend::DirectShow)
      EXPECT_TRUE(standin::WaitForVideoSamplesDelivered(delivered + 1, kHangMs));
    return handle;
  }

  // The frame number the movie shows, once the picture the last seek asked
  // for is in (DirectShow brings it on its own thread: `delivered` is its
  // count of pictures before the seek).
  static int Shown(int handle, std::uint64_t delivered) {
    MovieHandleData* m = GetMovieHandleData(handle);
    const BASEIMAGE* image = nullptr;
    if (backend() == Backend::Theora) {
      Theora_UpdateFrame(m->Theora, 1, 0, 0, nullptr);
      image = Theora_GetFrameImage(m->Theora);
    } else {
      if (backend() == Backend::DirectShow) {
        EXPECT_TRUE(standin::WaitForVideoSamplesDelivered(delivered + 1, kHangMs));
        UpdateMovieHandle(handle, 0);
      }
      image = GetMovieFrameImage(handle);
    }
    if (image == nullptr || image->Pixels == nullptr) return -2;
    return testsupport::ReadTheoraFrameNumber(static_cast<const std::uint8_t*>(image->Pixels), image->Pitch,
                                              image->Width, image->Height);
  }

  // Seeks and returns the frame shown then.
  static int SeekAndShow(int handle, int milliseconds) {
    const std::uint64_t delivered = standin::VideoSamplesDelivered();
    EXPECT_EQ(SeekMovieHandle(handle, milliseconds), 0) << milliseconds;
    return Shown(handle, delivered);
  }

  static fs::path dir_;
};
fs::path MovieTellSeekTest::dir_;

TEST_P(MovieTellSeekTest, AToldPositionSoughtAgainShowsTheSameFrame) {
  const fs::path file = Make();
  const int handle = Open(file);
  ASSERT_GE(handle, 0);
  const MovieHandleData* m = GetMovieHandleData(handle);
  ASSERT_EQ(m->TheoraFlag != 0, backend() == Backend::Theora);
  if (backend() != Backend::Theora)
    ASSERT_EQ(m->Platform->Backend,
              backend() == Backend::DirectShow ? kMovieBackendDirectShow : kMovieBackendMediaFoundation);
  ASSERT_EQ(GetMovieHandleTotalFrames(handle), kFrames);
  for (int frame = 0; frame < kFrames; ++frame) {
    SCOPED_TRACE(frame);
    // A millisecond past the frame's start, which lies inside it.
    const int inside =
        static_cast<int>(static_cast<std::int64_t>(frame) * 1000 * rate().denominator / rate().numerator) + 1;
    ASSERT_EQ(SeekAndShow(handle, inside), frame) << "sought " << inside;
    const int told = TellMovieHandle(handle);
    EXPECT_EQ(SeekAndShow(handle, told), frame) << "told " << told;
    EXPECT_EQ(TellMovieHandle(handle), told);
  }
  Handle_Delete(handle);
}

// The frame that holds `milliseconds` at the movie's exact rate.
int FrameAtMs(std::int64_t milliseconds, const Rate& rate) {
  return static_cast<int>(milliseconds * rate.numerator / (std::int64_t{1000} * rate.denominator));
}

// Times inside frames that start between milliseconds, each well before
// the movie's last frame.
std::vector<int> TimesInside(const Rate& rate) {
  std::vector<int> times;
  const std::int64_t end = std::int64_t{kFrames - 2} * 1000 * rate.denominator / rate.numerator;
  for (const int t : {459, 500, 1000, 1230})
    if (t + 100 < end) times.push_back(t);
  return times;
}

// A seek while paused puts every back end's clock at the time sought, not
// at the start of its frame: the tell gives that time back.
TEST_P(MovieTellSeekTest, APausedSeekTellsTheTimeSought) {
  const fs::path file = Make();
  const int handle = Open(file);
  ASSERT_GE(handle, 0);
  for (const int t : TimesInside(rate())) {
    SCOPED_TRACE(t);
    EXPECT_EQ(SeekAndShow(handle, t), FrameAtMs(t, rate()));
    EXPECT_EQ(TellMovieHandle(handle), t);
  }
  Handle_Delete(handle);
}

// Played and paused at any point of a frame (the clock moved on by a
// prime number of microseconds each time), the movie tells a time that
// shows the frame it was paused on. The library's own clock drives the
// Theora and Media Foundation back ends; DirectShow's graph plays on a
// clock of its own, and its position is told through the frame that holds
// it, as the seeks above show.
class MoviePausedTellSeekTest : public MovieTellSeekTest {};

// On the back ends that run on the library's clock, a movie played, told,
// sought back to the told time, paused and played again keeps its time
// through each step, as the picture keeps its frame.
TEST_P(MoviePausedTellSeekTest, TellSeekPauseAndPlayKeepTheClocksTime) {
  testsupport::FakeClock clock;
  const fs::path file = Make();
  const int handle = Open(file);
  ASSERT_GE(handle, 0);
  const auto playFor = [&](int milliseconds) {
    ASSERT_EQ(PlayMovieHandle(handle, 1, 0), 0);
    clock.AdvanceMilliseconds(static_cast<std::uint64_t>(milliseconds));
    ASSERT_EQ(PauseMovieHandle(handle, 0), 0);
  };
  for (const int t : TimesInside(rate())) {
    SCOPED_TRACE(t);
    ASSERT_EQ(SeekMovieHandle(handle, 0), 0);
    playFor(t);
    EXPECT_EQ(Shown(handle, 0), FrameAtMs(t, rate()));
    const int told = TellMovieHandle(handle);
    EXPECT_EQ(told, t);
    ASSERT_EQ(SeekMovieHandle(handle, told), 0);
    playFor(30);
    EXPECT_EQ(Shown(handle, 0), FrameAtMs(told + 30, rate()));
    EXPECT_EQ(TellMovieHandle(handle), told + 30);
    playFor(30);
    EXPECT_EQ(Shown(handle, 0), FrameAtMs(told + 60, rate()));
    EXPECT_EQ(TellMovieHandle(handle), told + 60);
  }
  Handle_Delete(handle);
}

TEST_P(MoviePausedTellSeekTest, APausedMovieToldAndSoughtShowsTheFrameItStoodOn) {
  testsupport::FakeClock clock;
  const fs::path file = Make();
  const int handle = Open(file);
  ASSERT_GE(handle, 0);
  const std::int64_t end = static_cast<std::int64_t>(kFrames - 1) * 1000000 * rate().denominator / rate().numerator;
  int last = -1;
  for (std::int64_t played = 7919; played < end; played += 7919) {
    // From the start, played for `played` microseconds and paused.
    ASSERT_EQ(SeekMovieHandle(handle, 0), 0);
    ASSERT_EQ(PlayMovieHandle(handle, 1, 0), 0);
    clock.Advance(static_cast<std::uint64_t>(played) * 1000);
    ASSERT_EQ(PauseMovieHandle(handle, 0), 0);
    const int frame = Shown(handle, 0);
    ASSERT_GE(frame, last);
    last = frame;
    const int told = TellMovieHandle(handle);
    EXPECT_EQ(SeekAndShow(handle, told), frame) << "paused after " << played << " us, told " << told;
  }
  EXPECT_EQ(last, kFrames - 2);
  Handle_Delete(handle);
}

// The last frame runs to the movie's exact end, which lies between two
// milliseconds at most rates: a seek to the last millisecond before it
// shows the last frame on either back end, and the first millisecond at or
// past it is refused on both (Theora refused the last millisecond too, at
// the end rounded down).
TEST_P(MoviePausedTellSeekTest, TheLastMillisecondBeforeTheEndShowsTheLastFrame) {
  const fs::path file = Make();
  const int handle = Open(file);
  ASSERT_GE(handle, 0);
  const std::int64_t endUs = std::int64_t{kFrames} * 1000000 * rate().denominator / rate().numerator;
  const int pastEnd = static_cast<int>((endUs + 999) / 1000);
  EXPECT_EQ(SeekAndShow(handle, pastEnd - 1), kFrames - 1);
  EXPECT_EQ(TellMovieHandle(handle), pastEnd - 1);
  EXPECT_EQ(SeekMovieHandle(handle, pastEnd), -1);
  EXPECT_EQ(TellMovieHandle(handle), pastEnd - 1);
  Handle_Delete(handle);
}

// DirectShow's graph plays on a clock of its own and hands its pictures to
// the renderer on a thread of its own, so a movie paused while playing may
// stand on a picture older than the graph's position: the next one was due
// but not yet handed over. The hold on the graphs' hand-overs makes that
// moment: the movie is let play until a number of pictures came, the next
// one is held at the renderer's door (its time reached, so the position is
// past its start) and the movie is paused there. Then the told position,
// sought again, shows the picture the movie stood on; the held picture,
// let go after the seek, is dropped by it.
class DirectShowPausedTellSeekTest : public MovieTellSeekTest {};

// Holds the graphs' video hand-overs while it lives.
class HeldPictures {
 public:
  HeldPictures() { standin::HoldVideoDeliveries(true); }
  ~HeldPictures() { Release(); }
  void Release() {
    if (held_) standin::HoldVideoDeliveries(false);
    held_ = false;
  }

 private:
  bool held_ = true;
};

TEST_P(DirectShowPausedTellSeekTest, PausedWhileAPictureWasDueToldAndSoughtShowsThePictureItStoodOn) {
  const fs::path file = Make();
  const int handle = Open(file);
  ASSERT_GE(handle, 0);
  ASSERT_EQ(GetMovieHandleData(handle)->Platform->Backend, kMovieBackendDirectShow);
  for (const int played : {1, 2, 4, 7}) {
    SCOPED_TRACE(played);
    ASSERT_EQ(SeekAndShow(handle, 0), 0);
    const std::uint64_t before = standin::VideoSamplesDelivered();
    ASSERT_EQ(PlayMovieHandle(handle, 1, 0), 0);
    ASSERT_TRUE(standin::WaitForVideoSamplesDelivered(before + played, kHangMs));
    HeldPictures held;
    ASSERT_TRUE(standin::WaitForHeldVideoDelivery(kHangMs));
    ASSERT_EQ(PauseMovieHandle(handle, 0), 0);
    UpdateMovieHandle(handle, 0);
    const BASEIMAGE* image = GetMovieFrameImage(handle);
    const int stood = testsupport::ReadTheoraFrameNumber(static_cast<const std::uint8_t*>(image->Pixels),
                                                         image->Pitch, image->Width, image->Height);
    ASSERT_GE(stood, played);
    const int told = TellMovieHandle(handle);
    const std::uint64_t delivered = standin::VideoSamplesDelivered();
    ASSERT_EQ(SeekMovieHandle(handle, told), 0);
    held.Release();
    EXPECT_EQ(Shown(handle, delivered), stood) << "told " << told;
    EXPECT_EQ(TellMovieHandle(handle), told);
  }
  Handle_Delete(handle);
}

INSTANTIATE_TEST_SUITE_P(, DirectShowPausedTellSeekTest,
                         ::testing::Combine(::testing::Values(Backend::DirectShow), ::testing::ValuesIn(kRates)),
                         [](const ::testing::TestParamInfo<std::tuple<Backend, Rate>>& info) {
                           return std::string(BackendName(std::get<0>(info.param))) + std::get<1>(info.param).name;
                         });

INSTANTIATE_TEST_SUITE_P(, MoviePausedTellSeekTest,
                         ::testing::Combine(::testing::Values(Backend::Theora, Backend::MediaFoundation),
                                            ::testing::ValuesIn(kRates)),
                         [](const ::testing::TestParamInfo<std::tuple<Backend, Rate>>& info) {
                           return std::string(BackendName(std::get<0>(info.param))) + std::get<1>(info.param).name;
                         });

INSTANTIATE_TEST_SUITE_P(, MovieTellSeekTest,
                         ::testing::Combine(::testing::ValuesIn(kBackends), ::testing::ValuesIn(kRates)),
                         [](const ::testing::TestParamInfo<std::tuple<Backend, Rate>>& info) {
                           return std::string(BackendName(std::get<0>(info.param))) + std::get<1>(info.param).name;
                         });

}  // namespace
