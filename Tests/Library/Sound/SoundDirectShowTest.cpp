// The converter's DirectShow decoder of MP3: the stand-in's filter graph
// decodes the file image from memory through the library's memory reader
// and a sample grabber. MP3 files are made with ffmpeg at test time and the
// output is compared with mpg123's decoding of the same file; a test whose
// tool is missing is skipped.
#include <gtest/gtest.h>

#include <unistd.h>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Core/ComClasses.h"
#include "Library/Core/LogTestUtil.h"
#include "SoundConvertTestUtil.h"
#include "Support/WaveFileWriter.h"
#include "Windows/DxWinAPI.h"
#include "standin/dshow.h"

namespace {

using namespace GameLib;
using soundtest::Converter;
using soundtest::HasTool;
using soundtest::MaxDifference;
using testsupport::WaveBytes;
namespace fs = std::filesystem;

constexpr int kOnlyDirectShow = 0x7F & ~kSoundConvertSkipDirectShow;

#define REQUIRE_TOOL(tool) \
  if (!HasTool(tool)) GTEST_SKIP() << tool << " is not installed (Tools/install-deps installs it)"

class SoundDirectShowTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = fs::temp_directory_path() / ("sound_dshow_test_" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  static void TearDownTestSuite() { fs::remove_all(dir_); }
  void SetUp() override {
    WinAPI_ReleaseFunctions();
    WinAPI_LoadFunctions();
    SoundConvert_ResetForTests();
    standin::ResetComClassesForTests();
  }
  void TearDown() override {
    standin::ResetComClassesForTests();
    SoundConvert_ResetForTests();
    WinAPI_ReleaseFunctions();
  }

  static fs::path Path(const std::string& name) { return dir_ / name; }
  static void Run(const std::string& command) { ASSERT_EQ(std::system(command.c_str()), 0) << command; }
  static WaveBytes ReadAll(const fs::path& path) { return soundtest::ReadFileBytes(path); }

  // A two-tone MP3 without the informational first frame, so that every
  // frame is sound.
  static fs::path MakeMp3(const std::string& name, int channels, int rate, int frames, const std::string& bitRate) {
    std::vector<std::int16_t> samples;
    for (int i = 0; i < frames; ++i)
      for (int c = 0; c < channels; ++c)
        samples.push_back(static_cast<std::int16_t>(9000 * std::sin(i * (440.0 + 220.0 * c) * 2 * M_PI / rate) +
                                                    3000 * std::sin(i * 1234.5 * 2 * M_PI / rate)));
    const fs::path wave = Path(name + ".wav");
    const WaveBytes bytes = testsupport::BuildRiffWave(
        {{"fmt ", testsupport::WaveFmtBody(1, channels, rate, 16)}, {"data", testsupport::WavePcm16(samples)}});
    std::ofstream(wave, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    const fs::path out = Path(name + ".mp3");
    Run("ffmpeg -v error -y -i " + wave.string() + " -c:a libmp3lame -b:a " + bitRate +
        " -write_xing 0 -id3v2_version 0 " + out.string());
    return out;
  }
  // mpg123's decoding, every frame kept, as raw 16-bit samples.
  static WaveBytes Mpg123(const fs::path& mp3) {
    const fs::path out = Path(mp3.stem().string() + "_ref.raw");
    Run("mpg123 -q --no-gapless -s " + mp3.string() + " > " + out.string());
    return ReadAll(out);
  }

  static fs::path dir_;
};
fs::path SoundDirectShowTest::dir_;

TEST_F(SoundDirectShowTest, Mp3DecodesAsMpg123Does) {
  REQUIRE_TOOL("ffmpeg");
  REQUIRE_TOOL("mpg123");
  for (const auto& [name, channels, rate] : {std::tuple{"ds1", 2, 44100}, std::tuple{"ds2", 1, 22050}}) {
    SCOPED_TRACE(name);
    const fs::path mp3 = MakeMp3(name, channels, rate, rate * 2, channels == 2 ? "128k" : "48k");
    const WaveBytes expected = Mpg123(mp3);
    Converter conv(ReadAll(mp3), kOnlyDirectShow);
    ASSERT_EQ(conv.Result(), 0);
    const SoundConvertState& s = conv.State();
    EXPECT_EQ(s.Method, SoundConvertMethod_DirectShowMp3);
    EXPECT_EQ(s.OutFormat.nChannels, channels);
    EXPECT_EQ(s.OutFormat.nSamplesPerSec, static_cast<std::uint32_t>(rate));
    EXPECT_EQ(s.OutFormat.wBitsPerSample, 16);
    EXPECT_EQ(s.OutFormat.nBlockAlign, 2 * channels);
    EXPECT_EQ(s.OutBlockSize, s.OutFormat.nAvgBytesPerSec);
    const WaveBytes all = conv.All();
    EXPECT_EQ(static_cast<std::int64_t>(all.size()), SoundConvert_GetTotalBytes(&conv.State()));
    EXPECT_EQ(all.size(), expected.size());
    // Decoders of MP3 may round the last bit differently.
    EXPECT_LE(MaxDifference(all, expected), 2);
  }
}

TEST_F(SoundDirectShowTest, SeeksMoveInThePcmAndPastTheEndTheDataEnds) {
  REQUIRE_TOOL("ffmpeg");
  REQUIRE_TOOL("mpg123");
  const fs::path mp3 = MakeMp3("seek", 2, 44100, 44100, "128k");
  const WaveBytes expected = Mpg123(mp3);
  Converter conv(ReadAll(mp3), kOnlyDirectShow);
  ASSERT_EQ(conv.Result(), 0);
  for (const std::int64_t sample : {std::int64_t{30000}, std::int64_t{7}, std::int64_t{0}}) {
    SCOPED_TRACE(sample);
    ASSERT_EQ(SoundConvert_SeekSample(&conv.State(), sample), 0);
    EXPECT_EQ(conv.State().PcmPosition, sample * 4);
    const WaveBytes piece = conv.Pull(4000);
    ASSERT_EQ(piece.size(), 4000u);
    EXPECT_LE(MaxDifference(piece, expected, 0, static_cast<std::size_t>(sample) * 4), 2);
  }
  // Beyond the decoded sound nothing is copied from outside the buffer.
  const std::int64_t frames = static_cast<std::int64_t>(expected.size() / 4);
  ASSERT_EQ(SoundConvert_SeekSample(&conv.State(), frames + 1000), 0);
  EXPECT_TRUE(conv.Pull(4000).empty());
  ASSERT_EQ(SoundConvert_SeekSample(&conv.State(), frames - 10), 0);
  EXPECT_EQ(conv.Pull(4000).size(), 40u);
}

// High-rate frames, then low-rate ones: the frame walk refuses the file,
// and the graph decodes the whole of it into one buffer at one rate.
TEST_F(SoundDirectShowTest, Mp3WhoseRateChangesDecodesIntoOneBuffer) {
  REQUIRE_TOOL("ffmpeg");
  WaveBytes file = ReadAll(MakeMp3("mixed44", 1, 44100, 22050, "64k"));
  const WaveBytes low = ReadAll(MakeMp3("mixed22", 1, 22050, 11025, "64k"));
  file.insert(file.end(), low.begin(), low.end());
  ASSERT_EQ(StartupSoundConvertSystem(), 0);
  Converter conv(file);
  ASSERT_EQ(conv.Result(), 0);
  EXPECT_EQ(conv.State().Method, SoundConvertMethod_DirectShowMp3);
  // One second of sound in all (and the encoder's padding of each half),
  // at whichever of the two rates the decoder settled on.
  const std::uint32_t rate = conv.State().OutFormat.nSamplesPerSec;
  EXPECT_TRUE(rate == 44100 || rate == 22050) << rate;
  EXPECT_NEAR(static_cast<double>(conv.All().size()), 2.0 * rate, 0.3 * rate);
}

TEST_F(SoundDirectShowTest, FailuresAreLoggedAndLeaveNothingBehind) {
  logtest::LogCapture log;
  // Bytes that hold no sound: the graph cannot be built.
  WaveBytes noise(5000);
  for (std::size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<std::uint8_t>(i * 37 + 11);
  EXPECT_EQ(Converter(noise, kOnlyDirectShow).Result(), -1);
  EXPECT_TRUE(log.Contains("グラフの構築に失敗しました"));

  // Without DirectShow's classes (a machine without it) the first creation fails.
  if (!HasTool("ffmpeg")) return;
  const WaveBytes mp3 = ReadAll(MakeMp3("missing", 1, 22050, 5000, "48k"));
  standin::UnregisterComClass(standin::CLSID_NullRenderer);
  EXPECT_EQ(Converter(mp3, kOnlyDirectShow).Result(), -1);
  EXPECT_TRUE(log.Contains("MP3変換用 NullRender の作成に失敗しました"));
  standin::ResetComClassesForTests();
  standin::UnregisterComClass(standin::CLSID_FilterGraph);
  EXPECT_EQ(Converter(mp3, kOnlyDirectShow).Result(), -1);
  EXPECT_TRUE(log.Contains("MP3変換用 IGraphBuilder の作成に失敗しました"));
  standin::ResetComClassesForTests();
  EXPECT_EQ(Converter(mp3, kOnlyDirectShow).Result(), 0);
}

}  // namespace
