// Movies that are not Ogg Theora, played through the Media Foundation back
// end over FFmpeg: MP4 and AVI files made with the ffmpeg tool at test time,
// their frames compared with ffmpeg's own decode; the clock, seeks and
// looping; archived movies through a private temporary copy, a copy whose
// write comes up short, and no copy left behind by an open that failed.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "DxArchive_Stream.h"
#include "Library/Core/LogTestUtil.h"
#include "MovieTestUtil.h"
#include "Support/FakeClock.h"
#include "Support/YuvReference.h"
#include "Windows/DxMovieWin.h"
#include "Windows/DxWinAPI.h"

namespace {

using namespace GameLib;
using movietest::Bytes;
using movietest::Wide;
namespace fs = std::filesystem;

constexpr int kWidth = 64;
constexpr int kHeight = 48;
constexpr int kFrames = 10;  // at 10 frames a second

// Frame f of the source: 16 x 16 blocks whose colours change with the
// block and the frame, so that a wrong frame or a shifted plane shows.
Bytes SourceFrame(int f) {
  Bytes yuv(kWidth * kHeight * 3 / 2);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) yuv[y * kWidth + x] = static_cast<std::uint8_t>(40 + 17 * (x / 16) + 29 * (y / 16) + 11 * f);
  std::uint8_t* u = yuv.data() + kWidth * kHeight;
  std::uint8_t* v = u + kWidth * kHeight / 4;
  for (int y = 0; y < kHeight / 2; ++y)
    for (int x = 0; x < kWidth / 2; ++x) {
      u[y * kWidth / 2 + x] = static_cast<std::uint8_t>(90 + 23 * (x / 8) + 7 * f);
      v[y * kWidth / 2 + x] = static_cast<std::uint8_t>(160 - 19 * (y / 8) - 5 * f);
    }
  return yuv;
}

// Points the system's temporary folder (TMPDIR) at `folder` while it lives.
class TempFolderOverride {
 public:
  explicit TempFolderOverride(const fs::path& folder) {
    const char* old = std::getenv("TMPDIR");
    had_ = old != nullptr;
    if (had_) old_ = old;
    fs::create_directories(folder);
    ::setenv("TMPDIR", folder.c_str(), 1);
  }
  ~TempFolderOverride() {
    if (had_) {
      ::setenv("TMPDIR", old_.c_str(), 1);
    } else {
      ::unsetenv("TMPDIR");
    }
  }

 private:
  bool had_ = false;
  std::string old_;
};

class PlatformMovieTest : public movietest::MovieTest {
 protected:
  static void SetUpTestSuite() {
    dir_ = fs::temp_directory_path() / ("platform_movie_test_" + std::to_string(::getpid()));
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
    WinAPI_LoadFunctions();
    ASSERT_NE(WinAPIData.MFCreateSourceReaderFromURLFunc, nullptr) << "Media Foundation is not built in";
    ASSERT_EQ(StartupMovieSystem(), 0);
    ArchiveTable_ResetForTests();
  }
  void TearDown() override {
    Movie_ResetForTests();
    ArchiveTable_ResetForTests();
    WinAPI_ReleaseFunctions();
    movietest::MovieTest::TearDown();
  }

  static void Run(const std::string& command) { ASSERT_EQ(std::system(command.c_str()), 0) << command; }

  // Encodes the source frames (with a one-second tone) into `name`, at
  // `rate` frames a second.
  static fs::path Encode(const std::string& name, const std::string& codecs, const std::string& rate = "10") {
    const fs::path out = dir_ / name;
    if (!fs::exists(out))
      Run("ffmpeg -v error -y -f rawvideo -pix_fmt yuv420p -s 64x48 -r " + rate + " -i " + (dir_ / "source.yuv").string() +
          " -f lavfi -i sine=frequency=440:sample_rate=22050:duration=1 -shortest " + codecs + " " + out.string());
    return out;
  }
  static fs::path Mp4() { return Encode("movie.mp4", "-c:v mpeg4 -q:v 2 -c:a aac"); }
  static fs::path Avi() { return Encode("movie.avi", "-c:v mpeg4 -q:v 2 -c:a pcm_s16le"); }

  // ffmpeg's own decode of the file, as planar 4:2:0 frames.
  static std::vector<Bytes> Reference(const fs::path& movie) {
    const fs::path raw = dir_ / (movie.filename().string() + ".yuv420p");
    Run("ffmpeg -v error -y -i " + movie.string() + " -f rawvideo -pix_fmt yuv420p " + raw.string());
    std::ifstream in(raw, std::ios::binary);
    std::vector<Bytes> frames;
    Bytes frame(kWidth * kHeight * 3 / 2);
    while (in.read(reinterpret_cast<char*>(frame.data()), static_cast<std::streamsize>(frame.size())))
      frames.push_back(frame);
    return frames;
  }

  static int Open(const std::u16string& path, int noSound = 0) {
    return OpenMovieForGraph(-1, nullptr, path.c_str(), nullptr, 0, nullptr, nullptr, 0, noSound, nullptr);
  }

  // The largest difference between the movie's decoded planes and a
  // reference frame of ffmpeg's decode.
  static int Difference(int handle, const Bytes& reference) {
    if (GetMovieFrameImage(handle) == nullptr) return 999;
    const MoviePlatformData* p = GetMovieHandleData(handle)->Platform;
    if (p == nullptr || p->YWidth != kWidth || p->YHeight != kHeight) return 999;
    int worst = 0;
    const std::uint8_t* u = reference.data() + kWidth * kHeight;
    const std::uint8_t* v = u + kWidth * kHeight / 4;
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) {
        worst = std::max(worst, std::abs(p->YBuffer[y * p->YPitch + x] - reference[y * kWidth + x]));
        if (x % 2 == 0 && y % 2 == 0) {
          const std::uint8_t* pair = p->UVBuffer + (y / 2) * p->UVPitch + x;
          worst = std::max(worst, std::abs(pair[0] - u[(y / 2) * (kWidth / 2) + x / 2]));
          worst = std::max(worst, std::abs(pair[1] - v[(y / 2) * (kWidth / 2) + x / 2]));
        }
      }
    return worst;
  }
  // The same for the 32-bit image against the exact conversion of the
  // reference frame's samples.
  static int ImageDifference(int handle, const Bytes& reference) {
    const BASEIMAGE* image = GetMovieFrameImage(handle);
    if (image == nullptr || image->Width != kWidth || image->Height != kHeight) return 999;
    const std::uint8_t* u = reference.data() + kWidth * kHeight;
    const std::uint8_t* v = u + kWidth * kHeight / 4;
    int worst = 0;
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) {
        const int pair = (y / 2) * (kWidth / 2) + x / 2;
        std::uint8_t exact[3];
        testsupport::ExactStudioBgr(reference[y * kWidth + x], u[pair], v[pair], exact);
        for (int c = 0; c < 3; ++c) {
          const int got = static_cast<const std::uint8_t*>(image->Pixels)[y * image->Pitch + x * 4 + c];
          worst = std::max(worst, std::abs(got - exact[c]));
        }
      }
    return worst;
  }

  static fs::path dir_;
};
fs::path PlatformMovieTest::dir_;

TEST_F(PlatformMovieTest, Mp4AndAviFramesMatchFfmpegsDecode) {
  testsupport::FakeClock clock;
  for (const fs::path& file : {Mp4(), Avi()}) {
    SCOPED_TRACE(file.string());
    const std::vector<Bytes> reference = Reference(file);
    ASSERT_EQ(reference.size(), static_cast<std::size_t>(kFrames));
    int width = 0;
    int height = 0;
    const int handle = OpenMovieForGraph(-1, nullptr, Wide(file).c_str(), nullptr, 0, &width, &height, 0, 0, nullptr);
    ASSERT_GE(handle, 0);
    EXPECT_EQ(width, kWidth);
    EXPECT_EQ(height, kHeight);
    EXPECT_EQ(GetMovieHandleTotalFrames(handle), kFrames);
    EXPECT_EQ(GetMovieHandleFrameTime(handle), 100000);
    const int sound = GetMovieHandleData(handle)->SoundHandle;
    ASSERT_GE(sound, 0);
    // Volumes are clamped to silence .. full level before they reach the sound.
    for (const auto& [asked, level] : {std::pair{12000, 10000}, std::pair{-5, 0}, std::pair{7000, 7000}}) {
      ASSERT_EQ(SetMovieHandleVolume(asked, handle), 0);
      EXPECT_EQ(GetSoundHandleVolumeDb(0, sound), level) << asked;
    }
    EXPECT_EQ(Difference(handle, reference[0]), 0);
    EXPECT_LE(ImageDifference(handle, reference[0]), testsupport::kYuvConversionRounding);

    // Played by the clock: every frame in turn, reading forward.
    ASSERT_EQ(PlayMovieHandle(handle, 1, 0), 0);
    for (int f = 1; f < kFrames; ++f) {
      clock.AdvanceMilliseconds(100);
      UpdateMovieHandle(handle, 0);
      EXPECT_EQ(Difference(handle, reference[f]), 0) << "frame " << f;
      EXPECT_LE(ImageDifference(handle, reference[f]), testsupport::kYuvConversionRounding) << "frame " << f;
    }
    EXPECT_EQ(TellMovieHandle(handle), 900);
    // Back to an earlier frame by a seek.
    ASSERT_EQ(SeekMovieHandle(handle, 350), 0);
    EXPECT_EQ(Difference(handle, reference[3]), 0);
    EXPECT_EQ(SeekMovieHandle(handle, 1000), -1);  // at the end
    Handle_Delete(handle);
  }
}

// A seek while playing puts picture and sound together at the time asked
// for, within the frame that holds it, and the picture's clock runs on
// from there.
TEST_F(PlatformMovieTest, ASeekWhilePlayingStandsAtTheTimeAskedFor) {
  testsupport::FakeClock clock;
  const int handle = Open(Wide(Mp4()));
  ASSERT_GE(handle, 0);
  const int sound = GetMovieHandleData(handle)->SoundHandle;
  ASSERT_GE(sound, 0);
  ASSERT_EQ(PlayMovieHandle(handle, 1, 0), 0);
  clock.AdvanceMilliseconds(100);
  UpdateMovieHandle(handle, 0);
  ASSERT_EQ(SeekMovieHandle(handle, 350), 0);
  EXPECT_EQ(GetMovieHandleData(handle)->Platform->ElapsedTime, 350000u);
  EXPECT_EQ(GetMovieHandleData(handle)->Platform->WantedFrame, 3);
  EXPECT_EQ(GetSoundHandleCurrentTime(sound), 350);
  EXPECT_EQ(TellMovieHandle(handle), 350);
  clock.AdvanceMilliseconds(60);
  EXPECT_EQ(TellMovieHandle(handle), 410);
  EXPECT_EQ(GetMovieHandleData(handle)->Platform->WantedFrame, 4);
  Handle_Delete(handle);
}

// At 30000/1001 frames a second no frame after the first starts on a whole
// microsecond: play right after a seek stays on the frame sought at the
// time sought, and a pause, whether just after a seek or across the loop's
// wrap, leaves the sound stopped.
TEST_F(PlatformMovieTest, PlayAndPauseKeepTheFrameAndTheSoundStopped) {
  testsupport::FakeClock clock;
  const int handle = Open(Wide(Encode("ntsc.mp4", "-c:v mpeg4 -q:v 2 -c:a aac", "30000/1001")));
  ASSERT_GE(handle, 0);
  const MovieHandleData* m = GetMovieHandleData(handle);
  ASSERT_EQ(m->Platform->RateNumerator, 30000u);
  ASSERT_EQ(m->Platform->RateDenominator, 1001u);
  ASSERT_GE(m->SoundHandle, 0);
  // 100 ms lies in frame 2 (66.73 to 100.1 ms); the position told is the
  // time sought, and a seek to it stays there.
  ASSERT_EQ(SeekMovieHandle(handle, 100), 0);
  ASSERT_EQ(PlayMovieHandle(handle, 1, 0), 0);
  EXPECT_EQ(TellMovieHandle(handle), 100);
  EXPECT_EQ(m->Platform->WantedFrame, 2);
  ASSERT_EQ(SeekMovieHandle(handle, TellMovieHandle(handle)), 0);
  EXPECT_EQ(m->Platform->WantedFrame, 2);
  ASSERT_EQ(PauseMovieHandle(handle, 0), 0);
  ASSERT_EQ(SeekMovieHandle(handle, 100), 0);
  ASSERT_EQ(PlayMovieHandle(handle, 1, 0), 0);
  ASSERT_EQ(PauseMovieHandle(handle, 0), 0);
  EXPECT_EQ(m->Platform->WantedFrame, 2);
  EXPECT_EQ(CheckSoundHandlePlaying(m->SoundHandle), 0);
  Handle_Delete(handle);

  // A looping movie left undrawn past its end: the pause's own update
  // wraps it to frame 3.
  const int looping = Open(Wide(Mp4()));
  ASSERT_GE(looping, 0);
  const MovieHandleData* l = GetMovieHandleData(looping);
  ASSERT_GE(l->SoundHandle, 0);
  ASSERT_EQ(PlayMovieHandle(looping, kMoviePlayLoopBit, 0), 0);
  clock.AdvanceMilliseconds(850);  // frame 8, the last draw
  UpdateMovieHandle(looping, 0);
  clock.AdvanceMilliseconds(500);
  ASSERT_EQ(PauseMovieHandle(looping, 0), 0);
  EXPECT_EQ(l->Platform->WantedFrame, 3);
  EXPECT_EQ(CheckSoundHandlePlaying(l->SoundHandle), 0);
  Handle_Delete(looping);
}

TEST_F(PlatformMovieTest, ASoundShorterThanThePictureStaysOverOnResumeAndSeek) {
  // One second of pictures and half a second of sound.
  const fs::path movie = dir_ / "short_sound.avi";
  Run("ffmpeg -v error -y -f rawvideo -pix_fmt yuv420p -s 64x48 -r 10 -i " + (dir_ / "source.yuv").string() +
      " -f lavfi -i sine=frequency=440:sample_rate=22050:duration=0.5 -c:v mpeg4 -q:v 2 -c:a pcm_s16le " +
      movie.string());
  testsupport::FakeClock clock;
  movietest::ExpectASoundShorterThanThePictureStaysOver([&] { return Open(Wide(movie)); },
                                                        [&](int handle) {
                                                          clock.AdvanceMilliseconds(10);
                                                          UpdateMovieHandle(handle, 0);
                                                        },
                                                        700, 800);
}

TEST_F(PlatformMovieTest, LoopingWrapsAndTheLastFrameStopsAMovieWithoutSound) {
  testsupport::FakeClock clock;
  const std::vector<Bytes> reference = Reference(Mp4());
  const int looping = Open(Wide(Mp4()), 1);
  ASSERT_GE(looping, 0);
  ASSERT_EQ(PlayMovieHandle(looping, kMoviePlayLoopBit, 0), 0);
  clock.AdvanceMilliseconds(550);
  UpdateMovieHandle(looping, 0);
  EXPECT_EQ(Difference(looping, reference[5]), 0);
  clock.AdvanceMilliseconds(750);  // frame 13 of 10: frame 3 again, by a seek
  UpdateMovieHandle(looping, 0);
  EXPECT_EQ(Difference(looping, reference[3]), 0);
  EXPECT_EQ(GetMovieHandleState(looping), 1);
  // Two frames ahead moves one frame per update.
  clock.AdvanceMilliseconds(200);
  UpdateMovieHandle(looping, 0);
  EXPECT_EQ(Difference(looping, reference[4]), 0);
  UpdateMovieHandle(looping, 0);
  EXPECT_EQ(Difference(looping, reference[5]), 0);

  const int once = Open(Wide(Mp4()), 1);
  ASSERT_EQ(PlayMovieHandle(once, 1, 0), 0);
  clock.AdvanceMilliseconds(5000);
  UpdateMovieHandle(once, 0);  // reaches the last frame
  UpdateMovieHandle(once, 0);  // and stops there
  EXPECT_EQ(Difference(once, reference[kFrames - 1]), 0);
  EXPECT_EQ(GetMovieHandleState(once), 0);
}

// An odd picture size: the reader pads the Y plane to whole chroma pairs,
// and the back end finds that layout and keeps the picture's own size.
TEST_F(PlatformMovieTest, OddSizedPicturesKeepTheirRowsAndColumns) {
  const fs::path file = dir_ / "odd.avi";
  Run("ffmpeg -v error -y -f lavfi -i testsrc=size=63x47:rate=5:duration=1 -c:v rawvideo -pix_fmt yuv420p " +
      file.string());
  const fs::path raw = dir_ / "odd.yuv";
  Run("ffmpeg -v error -y -i " + file.string() + " -f rawvideo -pix_fmt yuv420p " + raw.string());
  std::ifstream in(raw, std::ios::binary);
  Bytes first(63 * 47 + 2 * 32 * 24);
  ASSERT_TRUE(in.read(reinterpret_cast<char*>(first.data()), static_cast<std::streamsize>(first.size())));

  int width = 0;
  int height = 0;
  const int handle =
      OpenMovieForGraph(-1, nullptr, Wide(file).c_str(), nullptr, 0, &width, &height, 0, 1, nullptr);
  ASSERT_GE(handle, 0);
  EXPECT_EQ(width, 63);
  EXPECT_EQ(height, 47);
  ASSERT_NE(GetMovieFrameImage(handle), nullptr);
  const MoviePlatformData* p = GetMovieHandleData(handle)->Platform;
  int worst = 0;
  for (int y = 0; y < 47; ++y)
    for (int x = 0; x < 63; ++x) worst = std::max(worst, std::abs(p->YBuffer[y * p->YPitch + x] - first[y * 63 + x]));
  const std::uint8_t* u = first.data() + 63 * 47;
  const std::uint8_t* v = u + 32 * 24;
  for (int y = 0; y < 23; ++y)
    for (int x = 0; x < 31; ++x) {
      worst = std::max(worst, std::abs(p->UVBuffer[y * p->UVPitch + 2 * x] - u[y * 32 + x]));
      worst = std::max(worst, std::abs(p->UVBuffer[y * p->UVPitch + 2 * x + 1] - v[y * 32 + x]));
    }
  EXPECT_EQ(worst, 0);
}

TEST_F(PlatformMovieTest, PlaneLayoutsFromAlignedToPacked) {
  struct Case {
    int width, height;
    std::uint64_t length;
    MoviePlaneLayout expected;
  };
  // 64 x 48 packed: 3,072 + 2 x 768 bytes. Aligned to 16 x 32: rows 64 and
  // chroma rows 32: 4,096 + 2 x 32 x 32.
  const Case cases[] = {
      {64, 48, 4608, {64, 48, 32, 24}},
      {64, 48, 6144, {64, 64, 32, 32}},
      {64, 48, 6143, {64, 48, 32, 24}},
      {30, 22, 30 * 22 + 2 * 15 * 11, {30, 22, 15, 11}},  // only the packed layout fits
      {30, 22, 32 * 32 + 2 * 16 * 16, {32, 32, 16, 16}},
  };
  for (const Case& c : cases) {
    MoviePlaneLayout got{};
    ASSERT_TRUE(Movie_FindPlaneLayout(c.width, c.height, c.length, &got)) << c.length;
    EXPECT_EQ(got.YStride, c.expected.YStride) << c.length;
    EXPECT_EQ(got.YRows, c.expected.YRows) << c.length;
    EXPECT_EQ(got.ChromaStride, c.expected.ChromaStride) << c.length;
    EXPECT_EQ(got.ChromaRows, c.expected.ChromaRows) << c.length;
  }
  MoviePlaneLayout none{};
  EXPECT_FALSE(Movie_FindPlaneLayout(64, 48, 4607, &none));
}

TEST_F(PlatformMovieTest, ArchivedMoviePlaysFromAPrivateCopyDeletedAtClose) {
  const std::vector<Bytes> reference = Reference(Mp4());
  const std::string bytes = movietest::ArchiveFile(Mp4(), dir_ / "Movies", "Opening.mp4");

  const int handle = Open(Wide(dir_ / "Movies" / "Opening.mp4"));
  ASSERT_GE(handle, 0);
  EXPECT_EQ(Difference(handle, reference[0]), 0);
  MovieHandleData* m = GetMovieHandleData(handle);
  ASSERT_NE(m->Platform, nullptr);
  EXPECT_EQ(m->Platform->TempFileFlag, 1);
  std::string copy;
  for (const char16_t* c = m->Path; *c != 0; ++c) copy.push_back(*c == u'\\' ? '/' : static_cast<char>(*c));
  copy = copy.substr(2);  // past "Z:"
  ASSERT_TRUE(fs::exists(copy)) << copy;
  EXPECT_EQ(fs::file_size(copy), bytes.size());
  EXPECT_EQ(fs::path(copy).filename().string().rfind("tmp", 0), 0u);
  // Readable and writable by the owner alone.
  EXPECT_EQ(fs::status(copy).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  Handle_Delete(handle);
  EXPECT_FALSE(fs::exists(copy));
}

TEST_F(PlatformMovieTest, CopyCutShortFailsAndLeavesNoFile) {
  // The movie is made before the size limit, which the encoder would inherit.
  const std::u16string source = Wide(Mp4());
  const fs::path tmp = dir_ / "tmp-short";
  std::optional<TempFolderOverride> folder(std::in_place, tmp);
  // A file size limit makes the write come up short; the signal that would
  // end the process is ignored for the while.
  struct rlimit old {};
  ::getrlimit(RLIMIT_FSIZE, &old);
  const auto oldHandler = ::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old;
  small.rlim_cur = 1000;
  ::setrlimit(RLIMIT_FSIZE, &small);
  char16_t copy[kMoviePathUnits] = {};
  const int result = Movie_CopyToTempFile(source.c_str(), nullptr, copy);
  ::setrlimit(RLIMIT_FSIZE, &old);
  ::signal(SIGXFSZ, oldHandler);
  folder.reset();

  EXPECT_EQ(result, -1);
  EXPECT_TRUE(fs::is_empty(tmp));
  // Without the limit the same copy is whole.
  ASSERT_EQ(Movie_CopyToTempFile(source.c_str(), u"mp4", copy), 0);
  std::string made;
  for (const char16_t* c = copy + 2; *c != 0; ++c) made.push_back(*c == u'\\' ? '/' : static_cast<char>(*c));
  EXPECT_EQ(fs::file_size(made), fs::file_size(Mp4()));
  EXPECT_EQ(fs::path(made).extension(), ".mp4");
  fs::remove(made);
}

TEST_F(PlatformMovieTest, FilesWithoutVideoAreRefused) {
  logtest::LogCapture log;
  const fs::path sound = dir_ / "tone.mp3";
  Run("ffmpeg -v error -y -f lavfi -i sine=duration=0.5 -c:a libmp3lame " + sound.string() + " 2>/dev/null || "
      "ffmpeg -v error -y -f lavfi -i sine=duration=0.5 " + sound.string());
  EXPECT_EQ(Open(Wide(sound)), -1);
  EXPECT_TRUE(log.Contains("ムービーファイルオープン処理時にエラーが発生しました"));
  EXPECT_EQ(HandleManagerArray[HandleType_Movie].Num, 0);
}

// An archived movie that Media Foundation opens from its copy but cannot
// play (a bare MJPEG stream states no duration) goes on to DirectShow, which
// makes a copy of its own. The one Media Foundation made goes at once; when
// the movie is closed no copy is left.
TEST_F(PlatformMovieTest, ACopyOfAFailedMediaFoundationOpenIsRemoved) {
  const fs::path clip = dir_ / "clip.mjpeg";
  Run("ffmpeg -v error -y -f lavfi -i color=c=red:s=64x48:r=10:d=1 -c:v mjpeg -f mjpeg " + clip.string());
  movietest::ArchiveFile(clip, dir_ / "Clips", "Clip.mjpeg");

  const fs::path tmp = dir_ / "tmp-failed-open";
  int handle = -1;
  {
    const TempFolderOverride folder(tmp);
    handle = Open(Wide(dir_ / "Clips" / "Clip.mjpeg"));
  }
  ASSERT_GE(handle, 0);
  EXPECT_EQ(GetMovieHandleData(handle)->Platform->Backend, kMovieBackendDirectShow);
  int copies = 0;
  for (const auto& entry : fs::directory_iterator(tmp)) {
    ++copies;
    EXPECT_EQ(entry.path().extension(), ".mjpeg");
  }
  EXPECT_EQ(copies, 1);
  Handle_Delete(handle);
  EXPECT_TRUE(fs::is_empty(tmp));
}

}  // namespace
