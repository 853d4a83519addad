// Ogg Vorbis and Opus through the converter, checked against the reference
// command-line decoders on the same files. The files are made at test time
// from generated WAVE files with oggenc and opusenc (Tools/install-deps
// installs them); a missing tool fails the test.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

#include "SoundConvertTestUtil.h"
#include "Support/WaveFileWriter.h"

namespace {

using namespace GameLib;
using soundtest::Converter;
using testsupport::WaveBytes;
namespace fs = std::filesystem;

class SoundOggTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = fs::temp_directory_path() / ("sound_ogg_test_" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  static void TearDownTestSuite() { fs::remove_all(dir_); }

  static fs::path Path(const std::string& name) { return dir_ / name; }
  static void Run(const std::string& command) { ASSERT_EQ(std::system(command.c_str()), 0) << command; }
  static WaveBytes ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return WaveBytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // The "data" chunk of a decoder's output.
  static WaveBytes DataOf(const WaveBytes& wav) {
    std::size_t at = 12;
    while (at + 8 <= wav.size()) {
      const std::uint32_t size = wav[at + 4] | wav[at + 5] << 8 | wav[at + 6] << 16 | static_cast<std::uint32_t>(wav[at + 7]) << 24;
      if (std::equal(wav.begin() + at, wav.begin() + at + 4, "data"))
        return WaveBytes(wav.begin() + at + 8, wav.begin() + std::min<std::size_t>(wav.size(), at + 8 + size));
      at += 8 + size + (size & 1);
    }
    return {};
  }
  // A two-tone 16-bit WAVE file of `frames` frames.
  static fs::path MakeWave(const std::string& name, int channels, int rate, int frames) {
    std::vector<std::int16_t> samples;
    for (int i = 0; i < frames; ++i)
      for (int c = 0; c < channels; ++c)
        samples.push_back(static_cast<std::int16_t>(
            9000 * std::sin(i * (440.0 + 220.0 * c) * 2 * M_PI / rate) + 3000 * std::sin(i * 1234.5 * 2 * M_PI / rate)));
    const WaveBytes file = testsupport::BuildRiffWave(
        {{"fmt ", testsupport::WaveFmtBody(1, channels, rate, 16)}, {"data", testsupport::WavePcm16(samples)}});
    const fs::path path = Path(name + ".wav");
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), file.size());
    return path;
  }
  static fs::path Vorbis(const std::string& name, const fs::path& wave, const std::vector<std::string>& comments) {
    std::string command = "oggenc -Q";
    for (const std::string& c : comments) command += " -c '" + c + "'";
    const fs::path out = Path(name + ".ogg");
    Run(command + " -o " + out.string() + " " + wave.string());
    return out;
  }

  static fs::path dir_;
};
fs::path SoundOggTest::dir_;

// The largest difference of `count` 16-bit samples of `a` and `b`, each from
// the given sample index on.
int MaxDifference(const std::vector<std::uint8_t>& a, std::size_t atA, const WaveBytes& b, std::size_t atB,
                  std::size_t count) {
  int worst = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t ia = (atA + i) * 2;
    const std::size_t ib = (atB + i) * 2;
    if (ia + 1 >= a.size() || ib + 1 >= b.size()) return 65536;
    const int x = static_cast<std::int16_t>(a[ia] | a[ia + 1] << 8);
    const int y = static_cast<std::int16_t>(b[ib] | b[ib + 1] << 8);
    worst = std::max(worst, std::abs(x - y));
  }
  return worst;
}

std::int64_t Frames(const std::vector<std::uint8_t>& pcm, int align) { return static_cast<std::int64_t>(pcm.size()) / align; }

TEST_F(SoundOggTest, VorbisDecodesAsTheReferenceDecoderDoes) {
  const fs::path ogg = Vorbis("stereo", MakeWave("stereo", 2, 44100, 22050), {});
  Run("oggdec -Q -o " + Path("stereo16.wav").string() + " " + ogg.string());
  Run("oggdec -Q -b 8 -s 0 -o " + Path("stereo8.wav").string() + " " + ogg.string());
  const WaveBytes expected16 = DataOf(ReadAll(Path("stereo16.wav")));
  const WaveBytes expected8 = DataOf(ReadAll(Path("stereo8.wav")));
  ASSERT_EQ(expected16.size(), 22050u * 4);

  for (const int variant : {0, 1}) {
    Converter conv(ReadAll(ogg), 0, 2, variant);
    ASSERT_EQ(conv.Result(), 0);
    const standin::WAVEFORMATEX& f = conv.State().OutFormat;
    EXPECT_EQ(conv.State().Method, SoundConvertMethod_OggVorbis);
    EXPECT_EQ(f.nChannels, 2);
    EXPECT_EQ(f.nSamplesPerSec, 44100u);
    EXPECT_EQ(f.wBitsPerSample, 16);
    EXPECT_EQ(f.nBlockAlign, 4);
    EXPECT_EQ(f.nAvgBytesPerSec, 176400u);
    EXPECT_EQ(SoundConvert_GetTotalBytes(&conv.State()), static_cast<std::int64_t>(expected16.size()));
    EXPECT_TRUE(conv.All() == expected16);
  }
  // Pulled in pieces that do not match the 4,096-byte blocks.
  {
    Converter conv(ReadAll(ogg));
    std::vector<std::uint8_t> pulled;
    for (;;) {
      const auto piece = conv.Pull(1234);
      pulled.insert(pulled.end(), piece.begin(), piece.end());
      if (piece.size() < 1234) break;
    }
    EXPECT_TRUE(pulled == expected16);
    EXPECT_EQ(SoundConvert_IsEnd(&conv.State()), 1);
  }
  // One byte per sample: unsigned 8-bit, block align = channels.
  {
    Converter conv(ReadAll(ogg), 0, 1);
    ASSERT_EQ(conv.Result(), 0);
    EXPECT_EQ(conv.State().OutFormat.wBitsPerSample, 8);
    EXPECT_EQ(conv.State().OutFormat.nBlockAlign, 2);
    EXPECT_EQ(SoundConvert_GetTotalBytes(&conv.State()), 22050 * 2);
    EXPECT_TRUE(conv.All() == expected8);
  }
}

TEST_F(SoundOggTest, VorbisSeeksLandOnTheSample) {
  const fs::path ogg = Vorbis("seek", MakeWave("seek", 2, 44100, 30000), {});
  Run("oggdec -Q -o " + Path("seek16.wav").string() + " " + ogg.string());
  const WaveBytes expected = DataOf(ReadAll(Path("seek16.wav")));
  Converter conv(ReadAll(ogg));
  ASSERT_EQ(conv.Result(), 0);
  conv.All();  // at the end
  for (const std::int64_t sample : {0, 1, 4410, 17777, 29990, 5}) {
    SoundConvert_SeekSample(&conv.State(), sample);
    EXPECT_EQ(conv.State().PcmPosition, sample * 4);
    const auto got = conv.Pull(40);
    ASSERT_EQ(got.size(), 40u) << sample;
    EXPECT_TRUE(std::equal(got.begin(), got.end(), expected.begin() + sample * 4)) << sample;
  }
}

TEST_F(SoundOggTest, VorbisLoopCommentsGiveTheLoopArea) {
  const fs::path wave = MakeWave("loop", 1, 8000, 2000);
  struct Case {
    const char* name;
    std::vector<std::string> comments;
    std::int64_t start, end;  // -2: the total sample count
  };
  const Case cases[] = {
      {"start and length", {"LOOPSTART=44100", "LOOPLENGTH=88200"}, 44100, 132300},
      {"start alone", {"LOOPSTART=1000"}, 1000, -2},
      {"length alone", {"LOOPLENGTH=500"}, 0, 500},
      {"length 0 alone", {"LOOPLENGTH=0"}, -1, -1},
      {"lower-case tag", {"loopstart=5"}, -1, -1},
      {"no comments", {}, -1, -1},
      {"not a number", {"LOOPSTART=abc"}, 0, -2},
      {"later comment wins", {"LOOPSTART=10", "TITLE=x", "LOOPSTART=20", "LOOPLENGTH=5"}, 20, 25},
  };
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path ogg = Vorbis("loop" + std::to_string(index++), wave, c.comments);
    Converter conv(ReadAll(ogg));
    ASSERT_EQ(conv.Result(), 0);
    std::int64_t start = 0;
    std::int64_t end = 0;
    EXPECT_EQ(SoundConvert_GetLoopArea(&conv.State(), &start, &end), c.start < 0 ? -1 : 0);
    EXPECT_EQ(start, c.start);
    EXPECT_EQ(end, c.end == -2 ? 2000 : c.end);
  }
}

TEST_F(SoundOggTest, OpusDecodesAt48kHzAsTheReferenceDecoderDoes) {
  const fs::path wave = MakeWave("opus", 2, 44100, 22050);
  const fs::path opus = Path("opus.opus");
  Run("opusenc --quiet " + wave.string() + " " + opus.string());
  Run("opusdec --quiet --rate 48000 --no-dither " + opus.string() + " " + Path("opusdec.wav").string());
  const WaveBytes expected = DataOf(ReadAll(Path("opusdec.wav")));
  ASSERT_EQ(expected.size(), 24000u * 4);  // half a second at 48,000 Hz

  Converter conv(ReadAll(opus));
  ASSERT_EQ(conv.Result(), 0);
  const standin::WAVEFORMATEX& f = conv.State().OutFormat;
  EXPECT_EQ(conv.State().Method, SoundConvertMethod_Opus);
  EXPECT_EQ(f.nChannels, 2);
  EXPECT_EQ(f.nSamplesPerSec, 48000u);
  EXPECT_EQ(f.wBitsPerSample, 16);
  EXPECT_EQ(f.nBlockAlign, 4);
  EXPECT_EQ(SoundConvert_GetTotalBytes(&conv.State()), 4 * 24000);
  std::int64_t start = 0;
  EXPECT_EQ(SoundConvert_GetLoopArea(&conv.State(), &start, nullptr), -1);
  const auto all = conv.All();
  ASSERT_EQ(Frames(all, 4), 24000);
  // opusfile adds noise-shaped dither when it rounds to 16 bits and the
  // reference decoder is told not to, so the two differ by a few steps; a
  // frame out of place would differ by hundreds.
  EXPECT_LE(MaxDifference(all, 0, expected, 0, 24000 * 2), 32);

  // A seek lands on its sample: exactly the frames after it remain. (The
  // decoder restarts from a point before the target, so the samples just
  // after a seek differ from an unbroken decode and are not compared.)
  for (const std::int64_t sample : {12000, 100, 23990}) {
    SoundConvert_SeekSample(&conv.State(), sample);
    EXPECT_EQ(conv.State().PcmPosition, sample * 4);
    EXPECT_EQ(Frames(conv.Pull(200000), 4), 24000 - sample) << sample;
  }
  // Back to the start after the end: the whole sound again.
  SoundConvert_SeekSample(&conv.State(), 0);
  EXPECT_EQ(SoundConvert_IsEnd(&conv.State()), 0);
  const auto again = conv.Pull(200000);
  ASSERT_EQ(Frames(again, 4), 24000);
  EXPECT_LE(MaxDifference(again, 0, expected, 0, 24000 * 2), 32);
}

TEST_F(SoundOggTest, EachDecoderRefusesTheOthersFiles) {
  const fs::path wave = MakeWave("order", 1, 8000, 800);
  const fs::path ogg = Vorbis("order", wave, {});
  const fs::path opus = Path("order.opus");
  Run("opusenc --quiet " + wave.string() + " " + opus.string());
  // Media Foundation, the last resort, would read both.
  EXPECT_EQ(Converter(ReadAll(ogg), kSoundConvertSkipOggVorbis | kSoundConvertSkipMediaFoundation).Result(), -1);
  EXPECT_EQ(Converter(ReadAll(opus), kSoundConvertSkipOpus | kSoundConvertSkipMediaFoundation).Result(), -1);
  Converter vorbisFirst(ReadAll(ogg));
  EXPECT_EQ(vorbisFirst.State().Method, SoundConvertMethod_OggVorbis);
  Converter opusLater(ReadAll(opus));
  EXPECT_EQ(opusLater.State().Method, SoundConvertMethod_Opus);
  EXPECT_EQ(Converter(WaveBytes(300, 0x4F)).Result(), -1);
}

}  // namespace
