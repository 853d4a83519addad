// Movie handles over Theora movies made at test time, with the clock stepped
// by hand: opening from memory and from files, the clock at several rates,
// looping with the sound track, the stop at the end, seeks, pauses, the
// activation pause, and the files and handles that are refused.
#include <gtest/gtest.h>

#include <list>
#include <string>
#include <string_view>

#include "Library/Core/LogTestUtil.h"
#include "MovieTestUtil.h"
#include "Support/FakeClock.h"
#include "Support/GameFolderFixture.h"

namespace {

using namespace GameLib;
using movietest::Bytes;
using movietest::Movie;

class MovieHandleTest : public movietest::MovieTest {
 protected:
  void SetUp() override {
    movietest::MovieTest::SetUp();
    ASSERT_EQ(StartupMovieSystem(), 0);
  }
  void TearDown() override {
    Movie_ResetForTests();
    movietest::MovieTest::TearDown();
  }

  // Opens a movie image (kept by the fixture) and returns the handle.
  int Open(Bytes file, int noSound = 0) {
    images_.push_back(std::move(file));
    const Bytes& image = images_.back();
    return OpenMovieForGraph(-1, nullptr, nullptr, image.data(), image.size(), nullptr, nullptr, 0, noSound,
                             nullptr);
  }
  // The frame the movie's current image shows.
  static int Shown(int handle) {
    const BASEIMAGE* image = GetMovieFrameImage(handle);
    if (image == nullptr) return -2;
    return testsupport::ReadTheoraFrameNumber(static_cast<const std::uint8_t*>(image->Pixels), image->Pitch,
                                              image->Width, image->Height);
  }
  static int Current(int handle) { return Theora_GetCurrentFrame(GetMovieHandleData(handle)->Theora); }
  void Step(int milliseconds, int handle) {
    clock_.AdvanceMilliseconds(static_cast<std::uint64_t>(milliseconds));
    UpdateMovieHandle(handle, 0);
  }

  testsupport::FakeClock clock_;
  std::list<Bytes> images_;
};

TEST_F(MovieHandleTest, OpensFromMemoryAndFromAFileWithItsSoundTrack) {
  int width = 0;
  int height = 0;
  images_.push_back(Movie(63, 47, 10));
  const int fromMemory = OpenMovieForGraph(7, nullptr, nullptr, images_.back().data(), images_.back().size(), &width,
                                           &height, 0, 0, nullptr);
  ASSERT_GE(fromMemory, 0);
  EXPECT_EQ(HandleTypeOf(fromMemory), HandleType_Movie);
  EXPECT_EQ(width, 63);
  EXPECT_EQ(height, 47);
  const MovieHandleData* m = GetMovieHandleData(fromMemory);
  EXPECT_EQ(m->TargetGraph, 7);
  EXPECT_EQ(m->TotalTime, 333);  // trunc(1,000 / 30 x 10)
  EXPECT_EQ(m->SoundHandle, -1);  // no sound track in this file
  EXPECT_EQ(m->Paused, 1);        // a movie opens paused
  EXPECT_EQ(GetMovieHandleState(fromMemory), 0);
  EXPECT_EQ(GetMovieHandleTotalFrames(fromMemory), 10);
  EXPECT_EQ(GetMovieHandleFrameTime(fromMemory), 33333);
  EXPECT_EQ(Shown(fromMemory), 0);

  testsupport::GameFolderFixture folder;
  const Bytes withSound = Movie(64, 48, 10, 1.0);
  folder.WriteFile("Data/Intro.ogv", std::string_view(reinterpret_cast<const char*>(withSound.data()), withSound.size()));
  const int fromFile = OpenMovieForGraph(-1, nullptr, folder.WindowsPath("Data/intro.OGV").c_str(), nullptr, 0,
                                         &width, &height, 0, 0, nullptr);
  ASSERT_GE(fromFile, 0);
  const MovieHandleData* f = GetMovieHandleData(fromFile);
  EXPECT_EQ(f->MemoryImageFlag, 0);
  ASSERT_GE(f->SoundHandle, 0);
  EXPECT_EQ(f->SoundFrequency, 22050);
  EXPECT_NEAR(f->SoundTotalTime, 1000, 5);
  EXPECT_EQ(f->SoundOutlastsPicture, 1);
  ASSERT_EQ(PlayMovieHandle(fromFile, -1, 0), 0);
  EXPECT_EQ(CheckSoundHandlePlaying(f->SoundHandle), 1);
  EXPECT_EQ(Handle_Delete(fromFile), 0);
  EXPECT_EQ(GetMovieHandleData(fromFile), nullptr);
}

// A Theora movie takes its volume as the platform back ends do, from
// silence to full: past full its sound would play louder than the same
// movie as MP4 (and on the library's mix only; DirectSound stops at full).
// A picture's movie volume goes past full above 100 % (11,250 at 150 %).
TEST_F(MovieHandleTest, ATheoraMovieTakesItsVolumeFromSilenceToFullAsThePlatformsDo) {
  const int handle = Open(Movie(64, 48, 10, 1.0));
  ASSERT_GE(handle, 0);
  const int sound = GetMovieHandleData(handle)->SoundHandle;
  ASSERT_GE(sound, 0);
  for (const auto& [asked, level] :
       {std::pair{12000, 10000}, std::pair{11250, 10000}, std::pair{-5, 0}, std::pair{7000, 7000}}) {
    ASSERT_EQ(SetMovieHandleVolume(asked, handle), 0);
    EXPECT_EQ(GetSoundHandleVolumeDb(0, sound), level) << asked;
  }
}

TEST_F(MovieHandleTest, ClockFollowsTheRate) {
  // 30 frames per second: 100 ms is frame 3 at rate 1.
  struct Case {
    double rate;
    int milliseconds;
    int frame;
  } cases[] = {{1.0, 100, 3}, {0.5, 100, 1}, {0.9999999995, 100, 3}, {1.0000000001, 100, 3},
               {2.0, 100, 6}, {1.5, 1000, 45}, {0.0, 500, 0}};
  for (const Case& c : cases) {
    const int handle = Open(Movie(64, 32, 60), 1);  // wide enough for all eight bars
    ASSERT_GE(handle, 0);
    SetMovieHandlePlayRate(handle, c.rate);
    ASSERT_EQ(PlayMovieHandle(handle, -1, 0), 0);
    Step(c.milliseconds, handle);
    EXPECT_EQ(Current(handle), c.frame) << c.rate;
    EXPECT_EQ(Shown(handle), c.frame) << c.rate;
    Handle_Delete(handle);
  }
}

// A time source of the program's own drives every movie clock in place of
// the system's counter: the counter moving does nothing, the source moving
// plays the movie, a pause and play keep to the source too; with the
// source gone the counter drives the clock again.
TEST_F(MovieHandleTest, AnInstalledTimeSourceDrivesTheClock) {
  std::uint64_t now = 5'000'000;
  SetMovieTimeSource([](void* context) { return *static_cast<std::uint64_t*>(context); }, &now);
  const int handle = Open(Movie(32, 32, 60), 1);
  ASSERT_EQ(PlayMovieHandle(handle, -1, 0), 0);
  Step(1000, handle);
  EXPECT_EQ(Current(handle), 0);
  now += 100'000;  // frame 3 at 30 frames a second
  UpdateMovieHandle(handle, 0);
  EXPECT_EQ(Current(handle), 3);
  EXPECT_EQ(PauseMovieHandle(handle, 0), 0);
  now += 500'000;
  PlayMovieHandle(handle, -1, 0);
  now += 100'000;
  UpdateMovieHandle(handle, 0);
  EXPECT_EQ(Current(handle), 6);
  PauseMovieHandle(handle, 0);
  SetMovieTimeSource(nullptr, &now);
  PlayMovieHandle(handle, -1, 0);
  Step(100, handle);
  EXPECT_EQ(Current(handle), 9);
}

TEST_F(MovieHandleTest, CallbackRunsOnEveryUpdateAndSeesFrameChanges) {
  const int handle = Open(Movie(32, 32, 30), 1);
  std::vector<int> updated;
  SetMovieFrameCallback(
      handle,
      [](MovieHandleData* m, void* data) { static_cast<std::vector<int>*>(data)->push_back(m->FrameUpdated); },
      &updated);
  UpdateMovieHandle(handle, 0);  // paused: the callback still runs
  PlayMovieHandle(handle, -1, 0);
  Step(10, handle);   // still frame 0
  Step(30, handle);   // frame 1
  EXPECT_EQ(updated, (std::vector<int>{0, 0, 1}));
  EXPECT_EQ(GetMovieHandleData(handle)->CallbackRan, 1);
}

TEST_F(MovieHandleTest, LoopingMovieWrapsAndRestartsAShorterSound) {
  // 90 frames (3 s); frame 95 of the clock is frame 5 of the second round.
  const int handle = Open(Movie(32, 32, 90, 1.0));
  ASSERT_GE(handle, 0);
  const MovieHandleData* m = GetMovieHandleData(handle);
  ASSERT_GE(m->SoundHandle, 0);
  EXPECT_EQ(m->SoundOutlastsPicture, 0);
  PlayMovieHandle(handle, kSoundPlayLoop, 0);
  Step(2000, handle);
  StopSoundHandle(m->SoundHandle, 0);  // the one-second sound is over
  Step(1167, handle);
  EXPECT_EQ(Current(handle), 5);
  EXPECT_EQ(Shown(handle), 5);
  EXPECT_EQ(GetMovieHandleState(handle), 1);
  EXPECT_EQ(CheckSoundHandlePlaying(m->SoundHandle), 1);  // started again with the picture
}

// A pause whose own update crosses the loop's wrap (the movie was left
// undrawn past its end) still leaves the sound stopped under the paused
// picture, whether the caller or the window pauses it.
TEST_F(MovieHandleTest, APauseAcrossTheWrapLeavesTheSoundStopped) {
  for (const int keepPlayState : {0, 1}) {
    SCOPED_TRACE(keepPlayState);
    const int handle = Open(Movie(32, 32, 90, 1.0));
    const MovieHandleData* m = GetMovieHandleData(handle);
    ASSERT_GE(m->SoundHandle, 0);
    PlayMovieHandle(handle, kSoundPlayLoop, 0);
    Step(2800, handle);                // frame 84, the last draw
    clock_.AdvanceMilliseconds(300);  // frame 93: frame 3 of the second round
    if (keepPlayState != 0) {
      PauseMoviesForDeactivation();
    } else {
      PauseMovieHandle(handle, 0);
    }
    EXPECT_EQ(m->Paused, 1);
    EXPECT_EQ(Current(handle), 3);
    EXPECT_EQ(CheckSoundHandlePlaying(m->SoundHandle), 0);
    ResumeMoviesAfterActivation();
    Handle_Delete(handle);
  }
}

TEST_F(MovieHandleTest, LoopingMovieLeavesASoundThatOutlastsThePicture) {
  const int handle = Open(Movie(32, 32, 15, 1.0));  // half a second of pictures
  const MovieHandleData* m = GetMovieHandleData(handle);
  ASSERT_EQ(m->SoundOutlastsPicture, 1);
  PlayMovieHandle(handle, kSoundPlayLoop, 0);
  Step(400, handle);
  StopSoundHandle(m->SoundHandle, 0);
  Step(200, handle);  // wrapped to frame 3
  EXPECT_EQ(Current(handle), 3);
  EXPECT_EQ(CheckSoundHandlePlaying(m->SoundHandle), 0);
}

TEST_F(MovieHandleTest, ASoundShorterThanThePictureStaysOverOnResumeAndSeek) {
  // 3 s of pictures, 1 s of sound.
  movietest::ExpectASoundShorterThanThePictureStaysOver([&] { return Open(Movie(32, 32, 90, 1.0)); },
                                                        [&](int handle) { Step(10, handle); }, 1500, 2000);
}

TEST_F(MovieHandleTest, MovieStopsAtItsLastFrameOnlyOnceItsSoundEnded) {
  const int silent = Open(Movie(32, 32, 10), 1);
  PlayMovieHandle(silent, -1, 0);
  Step(5000, silent);
  EXPECT_EQ(Current(silent), 9);
  Step(1, silent);
  EXPECT_EQ(GetMovieHandleState(silent), 0);
  EXPECT_EQ(GetMovieHandleData(silent)->Paused, 1);

  const int withSound = Open(Movie(32, 32, 10, 1.0));
  const MovieHandleData* m = GetMovieHandleData(withSound);
  PlayMovieHandle(withSound, -1, 0);
  Step(400, withSound);
  Step(100, withSound);
  EXPECT_EQ(Current(withSound), 9);
  EXPECT_EQ(GetMovieHandleState(withSound), 1);  // the sound still plays
  StopSoundHandle(m->SoundHandle, 0);
  Step(10, withSound);
  EXPECT_EQ(GetMovieHandleState(withSound), 0);
}

TEST_F(MovieHandleTest, SeekAndTell) {
  const int handle = Open(Movie(32, 32, 30), 1);  // 1,000 ms
  EXPECT_EQ(SeekMovieHandle(handle, 1000), -1);    // exactly the total time
  EXPECT_EQ(SeekMovieHandle(handle, 999), 0);
  EXPECT_EQ(Current(handle), 29);
  EXPECT_EQ(SeekMovieHandle(handle, 200), 0);
  EXPECT_EQ(TellMovieHandle(handle), 200);
  EXPECT_EQ(Shown(handle), 6);
  // Playing on from the seek point.
  PlayMovieHandle(handle, -1, 0);
  Step(100, handle);
  EXPECT_EQ(Current(handle), 9);
  EXPECT_EQ(SeekMovieHandle(handle, 50), 0);  // backwards while playing
  Step(0, handle);
  EXPECT_EQ(Current(handle), 1);
  EXPECT_EQ(Shown(handle), 1);
}

// A told position sought again shows the same frame, at a whole rate (30)
// and at one whose frames start between milliseconds (30000/1001): a
// picture's saved position or one kept across a device loss must not step
// the movie back a frame.
TEST_F(MovieHandleTest, SeekingTheToldPositionKeepsTheFrame) {
  for (const int denominator : {1, 1001}) {
    SCOPED_TRACE(denominator);
    testsupport::TheoraMovieSpec described;
    described.Width = described.Height = 32;
    described.Frames = 30;
    described.FpsNumerator = denominator == 1 ? 30 : 30000;
    described.FpsDenominator = denominator;
    const int handle = Open(testsupport::BuildTheoraMovie(described), 1);
    for (int frame = 0; frame < 30; ++frame) {
      // A time inside the frame: just past its start.
      const int inside = static_cast<int>(frame * 1000LL * denominator / described.FpsNumerator) + 1;
      ASSERT_EQ(SeekMovieHandle(handle, inside), 0);
      ASSERT_EQ(Current(handle), frame);
      const int told = TellMovieHandle(handle);
      ASSERT_EQ(SeekMovieHandle(handle, told), 0);
      EXPECT_EQ(Current(handle), frame) << "told " << told;
      EXPECT_EQ(TellMovieHandle(handle), told);
    }
  }
}

TEST_F(MovieHandleTest, PauseHoldsTheClockAndPlayResumesFromTheSameFrame) {
  const int handle = Open(Movie(32, 32, 60), 1);
  PlayMovieHandle(handle, -1, 0);
  Step(100, handle);
  EXPECT_EQ(PauseMovieHandle(handle, 0), 0);
  EXPECT_EQ(GetMovieHandleState(handle), 0);
  Step(500, handle);
  EXPECT_EQ(Current(handle), 3);
  EXPECT_EQ(PlayMovieHandle(handle, -1, 1), 0);  // resume-only: the caller stopped it
  EXPECT_EQ(GetMovieHandleData(handle)->Paused, 1);
  PlayMovieHandle(handle, -1, 0);
  Step(100, handle);
  EXPECT_EQ(Current(handle), 6);
}

// The clock keeps the time played inside a frame through a pause and play,
// a told position sought again (on the same movie, or on a new one as a
// rebuild of the graphics makes), and a seek while playing counts from the
// seek, not from an update long before: each then shows what the movie
// played straight through shows. At 30 frames a second, 50 ms is 16.7 ms
// into frame 1 and 20 ms later is frame 2.
TEST_F(MovieHandleTest, TheTimeInsideAFrameOutlastsPausesSeeksAndAToldPosition) {
  enum class Moment { PauseAndPlay, DeactivateAndActivate, SeekTheToldPosition, ToldPositionOnANewMovie, SeekAfterALongWait };
  for (const Moment moment : {Moment::PauseAndPlay, Moment::DeactivateAndActivate, Moment::SeekTheToldPosition,
                          Moment::ToldPositionOnANewMovie, Moment::SeekAfterALongWait}) {
    SCOPED_TRACE(static_cast<int>(moment));
    int handle = Open(Movie(32, 32, 60), 1);
    PlayMovieHandle(handle, -1, 0);
    Step(50, handle);
    ASSERT_EQ(Current(handle), 1);
    const int told = TellMovieHandle(handle);
    EXPECT_EQ(told, 50);
    switch (moment) {
      case Moment::PauseAndPlay:
        PauseMovieHandle(handle, 0);
        clock_.AdvanceMilliseconds(500);
        PlayMovieHandle(handle, -1, 0);
        break;
      case Moment::DeactivateAndActivate:
        PauseMoviesForDeactivation();
        clock_.AdvanceMilliseconds(500);
        ResumeMoviesAfterActivation();
        break;
      case Moment::SeekTheToldPosition:
        ASSERT_EQ(SeekMovieHandle(handle, told), 0);
        break;
      case Moment::ToldPositionOnANewMovie:
        Handle_Delete(handle);
        handle = Open(Movie(32, 32, 60), 1);
        ASSERT_EQ(SeekMovieHandle(handle, told), 0);
        PlayMovieHandle(handle, -1, 0);
        break;
      case Moment::SeekAfterALongWait:
        clock_.AdvanceMilliseconds(500);  // the graph went undrawn
        ASSERT_EQ(SeekMovieHandle(handle, told), 0);
        break;
    }
    Step(10, handle);
    EXPECT_EQ(Current(handle), 1);
    EXPECT_EQ(TellMovieHandle(handle), 60);
    Step(10, handle);
    EXPECT_EQ(Current(handle), 2);
    EXPECT_EQ(Shown(handle), 2);
    Handle_Delete(handle);
  }
}

TEST_F(MovieHandleTest, DeactivationPausesPlayingMoviesAndActivationResumesThem) {
  const int playing = Open(Movie(32, 32, 60), 1);
  const int stopped = Open(Movie(32, 32, 60), 1);
  PlayMovieHandle(playing, -1, 0);
  PlayMovieHandle(stopped, -1, 0);
  Step(100, playing);
  PauseMovieHandle(stopped, 0);
  EXPECT_EQ(PauseMoviesForDeactivation(), 0);
  EXPECT_EQ(GetMovieHandleData(playing)->Paused, 1);
  EXPECT_EQ(GetMovieHandleState(playing), 1);  // still counts as playing
  clock_.AdvanceMilliseconds(2000);
  EXPECT_EQ(ResumeMoviesAfterActivation(), 0);
  Step(0, playing);
  EXPECT_EQ(Current(playing), 3);  // the time in the background did not count
  EXPECT_EQ(GetMovieHandleData(playing)->Paused, 0);
  EXPECT_EQ(GetMovieHandleData(stopped)->Paused, 1);
  EXPECT_EQ(GetMovieHandleState(stopped), 0);
}

TEST_F(MovieHandleTest, RefusedFilesAndHandles) {
  logtest::LogCapture log;
  const Bytes notTheora = {'R', 'I', 'F', 'F', 4, 0, 0, 0, 'W', 'A', 'V', 'E'};
  EXPECT_EQ(Open(notTheora), -1);
  EXPECT_TRUE(log.Contains("ムービーファイルオープン処理時に失敗しました"));
  EXPECT_EQ(OpenMovieForGraph(-1, nullptr, u"Z:\\no\\such\\movie.ogv", nullptr, 0, nullptr, nullptr, 0, 0, nullptr),
            -1);
  EXPECT_TRUE(log.Contains("ムービーファイルオープン処理時にエラーが発生しました"));
  EXPECT_EQ(HandleManagerArray[HandleType_Movie].Num, 0);  // nothing left behind

  const int handle = Open(Movie(32, 32, 5), 1);
  const int wrongType = MakeHandleValue(HandleType_Graph, HandleCheckOf(handle), HandleIndexOf(handle));
  for (const int bad : {-1, 0, wrongType}) {
    EXPECT_EQ(PlayMovieHandle(bad, -1, 0), -1);
    EXPECT_EQ(SeekMovieHandle(bad, 0), -1);
    EXPECT_EQ(TellMovieHandle(bad), -1);
    EXPECT_EQ(UpdateMovieHandle(bad, 0), -1);
    EXPECT_EQ(GetMovieHandleState(bad), -1);
  }
  Handle_Delete(handle);
  EXPECT_EQ(PauseMovieHandle(handle, 0), -1);  // deleted
}

TEST_F(MovieHandleTest, SystemStartsOnceAndEndsEveryMovie) {
  EXPECT_EQ(StartupMovieSystem(), -1);
  const int handle = Open(Movie(32, 32, 5), 1);
  ASSERT_GE(handle, 0);
  EXPECT_EQ(ShutdownMovieSystem(), 0);
  EXPECT_EQ(GetMovieHandleData(handle), nullptr);
  EXPECT_EQ(ShutdownMovieSystem(), -1);
  EXPECT_EQ(PauseMoviesForDeactivation(), -1);
  EXPECT_EQ(Open(Movie(32, 32, 5), 1), -1);
}

}  // namespace
