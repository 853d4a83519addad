// Compressed WAVE (IMA and Microsoft ADPCM) and MP3 through the converter's
// audio-compression decoders, against the reference tools on the same files:
// sox makes and decodes the ADPCM files (the output must match to the
// byte), ffmpeg makes the MP3 files, mpg123 decodes them and ffprobe lists
// their frames. The files are made at test time in a temporary folder; a
// test whose tool is not installed is skipped.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "SoundConvertTestUtil.h"
#include "Support/WaveFileWriter.h"
#include "standin/module.h"

namespace {

using namespace GameLib;
using soundtest::Converter;
using testsupport::WaveBytes;
namespace fs = std::filesystem;

// Disable masks that leave one decoder of the compression library.
constexpr int kOnlyCompressedWave = 0x7F & ~kSoundConvertSkipAcm;
constexpr int kOnlyMp3Frames = 0x7F & ~kSoundConvertSkipMp3Frames;

using soundtest::HasTool;
using soundtest::MaxDifference;

#define REQUIRE_TOOL(tool) \
  if (!HasTool(tool)) GTEST_SKIP() << tool << " is not installed (Tools/install-deps installs it)"

class SoundAcmTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = fs::temp_directory_path() / ("sound_acm_test_" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  static void TearDownTestSuite() { fs::remove_all(dir_); }
  void SetUp() override {
    SoundConvert_ResetForTests();
    ASSERT_EQ(StartupSoundConvertSystem(), 0) << "the compression library is not built in";
  }
  void TearDown() override { SoundConvert_ResetForTests(); }

  static fs::path Path(const std::string& name) { return dir_ / name; }
  static void Run(const std::string& command) { ASSERT_EQ(std::system(command.c_str()), 0) << command; }
  static std::string Output(const std::string& command) { return soundtest::CommandOutput(command); }
  static WaveBytes ReadAll(const fs::path& path) { return soundtest::ReadFileBytes(path); }
  static void WriteAll(const fs::path& path, const WaveBytes& bytes) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  }
  // The chunks of a RIFF WAVE file, in order.
  static std::vector<testsupport::WaveChunk> ChunksOf(const WaveBytes& wav) {
    std::vector<testsupport::WaveChunk> chunks;
    std::size_t at = 12;
    while (at + 8 <= wav.size()) {
      const std::uint32_t size =
          wav[at + 4] | wav[at + 5] << 8 | wav[at + 6] << 16 | static_cast<std::uint32_t>(wav[at + 7]) << 24;
      const std::size_t end = std::min<std::size_t>(wav.size(), at + 8 + size);
      chunks.push_back({std::string(wav.begin() + at, wav.begin() + at + 4), WaveBytes(wav.begin() + at + 8, wav.begin() + end)});
      at += 8 + size + (size & 1);
    }
    return chunks;
  }
  static WaveBytes DataOf(const WaveBytes& wav) {
    for (const auto& chunk : ChunksOf(wav))
      if (chunk.Id == "data") return chunk.Body;
    return {};
  }
  // A two-tone 16-bit WAVE file of `frames` frames.
  static fs::path MakeWave(const std::string& name, int channels, int rate, int frames) {
    std::vector<std::int16_t> samples;
    for (int i = 0; i < frames; ++i)
      for (int c = 0; c < channels; ++c)
        samples.push_back(static_cast<std::int16_t>(9000 * std::sin(i * (440.0 + 220.0 * c) * 2 * M_PI / rate) +
                                                    3000 * std::sin(i * 1234.5 * 2 * M_PI / rate)));
    const fs::path path = Path(name + ".wav");
    WriteAll(path, testsupport::BuildRiffWave({{"fmt ", testsupport::WaveFmtBody(1, channels, rate, 16)},
                                               {"data", testsupport::WavePcm16(samples)}}));
    return path;
  }
  // An MP3 without the informational first frame, so that every frame is audio.
  static fs::path MakeMp3(const std::string& name, int channels, int rate, int frames, const std::string& bitRate) {
    const fs::path wave = MakeWave(name, channels, rate, frames);
    const fs::path out = Path(name + ".mp3");
    Run("ffmpeg -v error -y -i " + wave.string() + " -c:a libmp3lame -b:a " + bitRate + " -write_xing 0 " +
        out.string());
    return out;
  }
  // mpg123's decoding of a file, every frame kept.
  static WaveBytes Mpg123(const fs::path& mp3) {
    const fs::path out = Path(mp3.stem().string() + "_ref.wav");
    Run("mpg123 -q --no-gapless -w " + out.string() + " " + mp3.string());
    return DataOf(ReadAll(out));
  }

  static fs::path dir_;
};
fs::path SoundAcmTest::dir_;

// ---- Frame headers ------------------------------------------------------------------------------

TEST(Mp3FrameHeaderTest, FieldsAndSizesWorkedByHand) {
  struct Case {
    std::uint8_t bytes[4];
    int layer, version, channels, padding;
    std::uint32_t rate, bitRate, length, samples;
  };
  const Case cases[] = {
      // MPEG-1 Layer III, 128 kbit/s, 44,100 Hz: 144 × 128,000 / 44,100 = 417.9.
      {{0xFF, 0xFB, 0x90, 0x64}, 2, 0, 2, 0, 44100, 128, 417, 1152},
      {{0xFF, 0xFB, 0x92, 0xC0}, 2, 0, 1, 1, 44100, 128, 418, 1152},
      // MPEG-2 Layer III, 64 kbit/s, 22,050 Hz: 72 × 64,000 / 22,050 = 208.9.
      {{0xFF, 0xF3, 0x80, 0xC4}, 2, 1, 1, 0, 22050, 64, 208, 576},
      // MPEG-2.5 Layer III, 64 kbit/s, 8,000 Hz: 72 × 64,000 / 8,000.
      {{0xFF, 0xE3, 0x88, 0x00}, 2, 2, 2, 0, 8000, 64, 576, 576},
      // MPEG-1 Layer II, 160 kbit/s: 144 × 160,000 / 44,100 = 522.4.
      {{0xFF, 0xFD, 0x90, 0x00}, 1, 0, 2, 0, 44100, 160, 522, 1152},
      // MPEG-1 Layer I, 32 kbit/s, padded: (12 × 32,000 / 44,100 + 1) × 4.
      {{0xFF, 0xFF, 0x12, 0x00}, 0, 0, 2, 1, 44100, 32, 36, 384},
      // MPEG-2 Layer II, 160 kbit/s at 24,000 Hz: 144 × 160,000 / 24,000.
      {{0xFF, 0xF5, 0xE4, 0x00}, 1, 1, 2, 0, 24000, 160, 960, 1152},
  };
  for (const Case& c : cases) {
    Mp3FrameHeader h{};
    ASSERT_EQ(ParseMp3FrameHeader(c.bytes, &h), 0) << int{c.bytes[1]};
    EXPECT_EQ(h.Layer, c.layer);
    EXPECT_EQ(h.Version, c.version);
    EXPECT_EQ(h.Channels, c.channels);
    EXPECT_EQ(h.Padding, c.padding);
    EXPECT_EQ(h.SampleRate, c.rate);
    EXPECT_EQ(h.BitRate, c.bitRate);
    EXPECT_EQ(h.FrameLength, c.length);
    EXPECT_EQ(h.SamplesPerFrame, c.samples);
  }
  const std::uint8_t refused[][4] = {
      {0xFE, 0xFB, 0x90, 0x64},  // no sync: first byte
      {0xFF, 0x1B, 0x90, 0x64},  // no sync: top bits of the second byte
      {0xFF, 0xEB, 0x90, 0x64},  // reserved version
      {0xFF, 0xF9, 0x90, 0x64},  // reserved layer
      {0xFF, 0xFB, 0xF0, 0x64},  // bit-rate index 15
      {0xFF, 0xFB, 0x9C, 0x64},  // sample-rate index 3
  };
  const int results[] = {-2, -2, -1, -1, -1, -1};
  for (int i = 0; i < 6; ++i) {
    Mp3FrameHeader h{};
    EXPECT_EQ(ParseMp3FrameHeader(refused[i], &h), results[i]) << i;
  }
}

// ---- Compressed WAVE --------------------------------------------------------------------------------

TEST_F(SoundAcmTest, AdpcmDecodesExactlyAsSoxDoes) {
  REQUIRE_TOOL("sox");
  struct Case {
    const char* encoding;
    int channels, rate, frames;
  };
  for (const Case c : {Case{"ima-adpcm", 1, 22050, 28665}, Case{"ima-adpcm", 2, 44100, 30001},
                       Case{"ms-adpcm", 1, 22050, 28665}, Case{"ms-adpcm", 2, 44100, 30001}}) {
    SCOPED_TRACE(std::string(c.encoding) + " " + std::to_string(c.channels));
    const std::string name = std::string(c.encoding) + std::to_string(c.channels);
    const fs::path pcm = MakeWave(name, c.channels, c.rate, c.frames);
    const fs::path packed = Path(name + "_packed.wav");
    const fs::path reference = Path(name + "_ref.wav");
    Run("sox " + pcm.string() + " -e " + c.encoding + " " + packed.string());
    Run("sox " + packed.string() + " -e signed-integer -b 16 " + reference.string());
    const WaveBytes expected = DataOf(ReadAll(reference));

    Converter conv(ReadAll(packed), kOnlyCompressedWave);
    ASSERT_EQ(conv.Result(), 0);
    EXPECT_EQ(conv.State().Method, SoundConvertMethod_Acm);
    EXPECT_EQ(conv.State().OutFormat.nChannels, c.channels);
    EXPECT_EQ(conv.State().OutFormat.nSamplesPerSec, static_cast<std::uint32_t>(c.rate));
    EXPECT_EQ(conv.State().OutFormat.nBlockAlign, 2 * c.channels);
    // The total comes from the library's size of the whole data: whole blocks.
    EXPECT_EQ(SoundConvert_GetTotalBytes(&conv.State()), static_cast<std::int64_t>(expected.size()));
    const WaveBytes all = conv.All();
    ASSERT_EQ(all.size(), expected.size());
    EXPECT_TRUE(all == expected);

    // A seek lands on the sample, backwards as well as forwards.
    for (const std::int64_t sample : {std::int64_t{20000}, std::int64_t{777}, std::int64_t{12345}}) {
      ASSERT_EQ(SoundConvert_SeekSample(&conv.State(), sample), 0);
      const WaveBytes piece = conv.Pull(4000);
      const std::size_t at = static_cast<std::size_t>(sample) * 2 * c.channels;
      ASSERT_EQ(piece.size(), 4000u);
      EXPECT_TRUE(std::equal(piece.begin(), piece.end(), expected.begin() + at)) << sample;
    }
  }
}

TEST_F(SoundAcmTest, FormatChunkMustComeFirstOrAfterABroadcastChunk) {
  REQUIRE_TOOL("sox");
  const fs::path pcm = MakeWave("order", 1, 22050, 8000);
  const fs::path packed = Path("order_ima.wav");
  Run("sox " + pcm.string() + " -e ima-adpcm " + packed.string());
  const auto chunks = ChunksOf(ReadAll(packed));
  ASSERT_EQ(chunks.front().Id, "fmt ");
  auto with = [&](const std::string& id, std::size_t bodySize) {
    std::vector<testsupport::WaveChunk> out{{id, WaveBytes(bodySize, 0x20)}};
    out.insert(out.end(), chunks.begin(), chunks.end());
    return testsupport::BuildRiffWave(out);
  };
  Converter plain(testsupport::BuildRiffWave(chunks), kOnlyCompressedWave);
  ASSERT_EQ(plain.Result(), 0);
  const WaveBytes expected = plain.All();
  ASSERT_FALSE(expected.empty());
  // "bext" is skipped by its size alone: an even size keeps the layout.
  Converter bext(with("bext", 602), kOnlyCompressedWave);
  ASSERT_EQ(bext.Result(), 0);
  EXPECT_EQ(bext.State().FmtChunkPosition, 12 + 8 + 602 + 8);
  EXPECT_TRUE(bext.All() == expected);
  // Any other chunk before "fmt " is refused by this decoder.
  Converter list(with("LIST", 26), kOnlyCompressedWave);
  EXPECT_EQ(list.Result(), -1);
  // A format chunk of 16 bytes has no extra bytes: IMA then takes its
  // samples per block from the block size.
  auto shortFmt = chunks;
  shortFmt.front().Body.resize(16);
  Converter bare(testsupport::BuildRiffWave(shortFmt), kOnlyCompressedWave);
  ASSERT_EQ(bare.Result(), 0);
  EXPECT_TRUE(bare.All() == expected);
}

TEST_F(SoundAcmTest, DamagedCompressedWavesAreRefused) {
  REQUIRE_TOOL("sox");
  const fs::path pcm = MakeWave("damaged", 2, 22050, 6000);
  const fs::path packed = Path("damaged_ms.wav");
  Run("sox " + pcm.string() + " -e ms-adpcm " + packed.string());
  const WaveBytes file = ReadAll(packed);
  auto chunks = ChunksOf(file);
  ASSERT_EQ(chunks.front().Id, "fmt ");
  const std::size_t dataIndex = chunks.size() - 1;
  ASSERT_EQ(chunks[dataIndex].Id, "data");

  // The format claims more coefficient pairs than its extra bytes hold.
  auto coefficients = chunks;
  coefficients[0].Body[20] = 40;
  EXPECT_EQ(Converter(testsupport::BuildRiffWave(coefficients), kOnlyCompressedWave).Result(), -1);
  // No data chunk at all.
  auto noData = chunks;
  noData.pop_back();
  EXPECT_EQ(Converter(testsupport::BuildRiffWave(noData), kOnlyCompressedWave).Result(), -1);
  // A format chunk that claims more than the file holds.
  auto longFmt = chunks;
  longFmt[0].DeclaredSize = 1 << 20;
  EXPECT_EQ(Converter(testsupport::BuildRiffWave(longFmt), kOnlyCompressedWave).Result(), -1);
  // A data chunk cut short decodes the whole blocks that are there.
  const std::size_t block = chunks[0].Body[12] | chunks[0].Body[13] << 8;
  auto cut = chunks;
  cut[dataIndex].DeclaredSize = static_cast<std::int64_t>(cut[dataIndex].Body.size());
  cut[dataIndex].Body.resize(2 * block + 5);
  Converter shortData(testsupport::BuildRiffWave(cut), kOnlyCompressedWave);
  ASSERT_EQ(shortData.Result(), 0);
  Converter whole(file, kOnlyCompressedWave);
  ASSERT_EQ(whole.Result(), 0);
  const WaveBytes all = whole.All();
  const WaveBytes two = shortData.All();
  const std::size_t perBlock = (chunks[0].Body[18] | chunks[0].Body[19] << 8) * 4u;
  ASSERT_EQ(two.size(), 2 * perBlock);
  EXPECT_TRUE(std::equal(two.begin(), two.end(), all.begin()));
}

// ---- MP3 ---------------------------------------------------------------------------------------------

TEST_F(SoundAcmTest, Mp3FrameWalkAgreesWithFfprobe) {
  REQUIRE_TOOL("ffmpeg");
  REQUIRE_TOOL("ffprobe");
  struct Case {
    const char* name;
    int channels, rate;
    const char* bitRate;
    std::uint32_t samplesPerFrame;
  };
  for (const Case c : {Case{"mpeg1", 2, 44100, "128k", 1152}, Case{"mpeg2", 1, 22050, "64k", 576}}) {
    SCOPED_TRACE(c.name);
    const fs::path mp3 = MakeMp3(c.name, c.channels, c.rate, c.rate * 3 / 2, c.bitRate);
    std::istringstream frames(Output("ffprobe -v error -select_streams a -show_entries frame=pkt_pos,nb_samples "
                                     "-of csv=p=0 " + mp3.string()));
    std::vector<std::int64_t> positions;
    std::int64_t samples = 0;
    std::string line;
    while (std::getline(frames, line)) {
      const std::size_t comma = line.find(',');
      if (comma == std::string::npos) continue;
      positions.push_back(std::stoll(line.substr(0, comma)));
      EXPECT_EQ(std::stoll(line.substr(comma + 1)), c.samplesPerFrame);
      samples += std::stoll(line.substr(comma + 1));
    }
    ASSERT_GT(positions.size(), 10u);

    const WaveBytes file = ReadAll(mp3);
    Converter conv(file, kOnlyMp3Frames);
    ASSERT_EQ(conv.Result(), 0);
    const SoundConvertState& s = conv.State();
    EXPECT_EQ(s.Method, SoundConvertMethod_Acm);
    // ffmpeg writes an ID3v2 tag first; the walk starts at the first frame.
    EXPECT_EQ(s.DataStart, positions.front());
    EXPECT_EQ(s.DataStart + s.DataSize, static_cast<std::int64_t>(file.size()));
    EXPECT_EQ(s.Acm.TotalSampleFrames, samples);
    EXPECT_EQ(s.OutFormat.nChannels, c.channels);
    EXPECT_EQ(s.OutFormat.nSamplesPerSec, static_cast<std::uint32_t>(c.rate));
    // The format handed to the library describes the first frame.
    Mp3FrameHeader first{};
    ASSERT_EQ(ParseMp3FrameHeader(file.data() + positions.front(), &first), 0);
    const auto* format = reinterpret_cast<const standin::MPEGLAYER3WAVEFORMAT*>(s.Acm.SourceFormat);
    EXPECT_EQ(format->wfx.wFormatTag, standin::WAVE_FORMAT_MPEGLAYER3);
    EXPECT_EQ(format->wfx.nAvgBytesPerSec, first.BitRate * 1000 / 8);
    EXPECT_EQ(format->wfx.cbSize, 12);
    EXPECT_EQ(format->nBlockSize, first.FrameLength);
    EXPECT_EQ(format->nCodecDelay, 700);
    EXPECT_EQ(s.OutBlockSize, s.OutFormat.nAvgBytesPerSec * 4 / 3 / s.OutFormat.nBlockAlign * s.OutFormat.nBlockAlign);
  }
}

// The low bit rates decode more than an output block from one chunk of
// 2,048 bytes (at 8 kbit/s a chunk holds two seconds): what the library's
// decoder keeps back comes out after the last chunk was taken.
TEST_F(SoundAcmTest, Mp3DecodesAsMpg123Does) {
  REQUIRE_TOOL("ffmpeg");
  REQUIRE_TOOL("mpg123");
  for (const auto& [name, channels, rate, bitRate, seconds] :
       {std::tuple{"dec1", 2, 44100, "128k", 2}, std::tuple{"dec2", 1, 22050, "48k", 2},
        std::tuple{"dec3", 1, 8000, "8k", 6}, std::tuple{"dec4", 2, 22050, "8k", 6}}) {
    SCOPED_TRACE(name);
    const fs::path mp3 = MakeMp3(name, channels, rate, rate * seconds, bitRate);
    const WaveBytes expected = Mpg123(mp3);
    Converter conv(ReadAll(mp3), kOnlyMp3Frames);
    ASSERT_EQ(conv.Result(), 0);
    const WaveBytes all = conv.All();
    // Every frame comes out, as the frame count says.
    EXPECT_EQ(static_cast<std::int64_t>(all.size()), SoundConvert_GetTotalBytes(&conv.State()));
    EXPECT_EQ(all.size(), expected.size());
    // Decoders of MP3 may round the last bit differently.
    EXPECT_LE(MaxDifference(all, expected), 2);
  }
}

// The encoder's informational first frame and its delay and padding: this
// decoder hands out every frame, the informational one as silence, as the
// frame count says, while the DirectShow decoder (and Media Foundation's)
// trims them to the encoded sound. One decoder serves a file, the first of
// the dispatcher's order that takes it, so a file plays at one length; the
// two agree sample for sample past the informational frame and the delay.
TEST_F(SoundAcmTest, Mp3WithAnInfoFrameDecodesEveryFrameWhereDirectShowTrims) {
  REQUIRE_TOOL("ffmpeg");
  const int frames = 30000;
  const fs::path wave = MakeWave("info", 2, 44100, frames);
  const fs::path mp3 = Path("info.mp3");
  Run("ffmpeg -v error -y -i " + wave.string() + " -c:a libmp3lame -b:a 128k " + mp3.string());
  const WaveBytes file = ReadAll(mp3);
  Converter acm(file, kOnlyMp3Frames);
  Converter directShow(file, 0x7F & ~kSoundConvertSkipDirectShow);
  ASSERT_EQ(acm.Result(), 0);
  ASSERT_EQ(directShow.Result(), 0);
  const WaveBytes every = acm.All();
  const WaveBytes trimmed = directShow.All();
  EXPECT_EQ(static_cast<std::int64_t>(every.size()), SoundConvert_GetTotalBytes(&acm.State()));
  EXPECT_EQ(trimmed.size(), static_cast<std::size_t>(frames) * 4);
  // The informational frame, then the encoder's 576 and the decoder's 529
  // frames of delay.
  const std::size_t lead = (1152 + 576 + 529) * 4;
  ASSERT_GT(every.size(), lead + trimmed.size());
  EXPECT_LE(MaxDifference(every, trimmed, lead, 0), 2);
  EXPECT_TRUE(std::all_of(every.begin(), every.begin() + 1152 * 4, [](std::uint8_t b) { return b == 0; }));
}

TEST_F(SoundAcmTest, Mp3TagsAndLeadingJunkAreNotDecoded) {
  REQUIRE_TOOL("ffmpeg");
  const fs::path wave = MakeWave("tags", 2, 44100, 20000);
  const fs::path mp3 = Path("tags.mp3");
  Run("ffmpeg -v error -y -i " + wave.string() + " -c:a libmp3lame -b:a 96k -write_xing 0 -id3v2_version 0 " +
      mp3.string());
  const WaveBytes frames = ReadAll(mp3);
  ASSERT_EQ(frames[0], 0xFF);
  Converter plain(frames, kOnlyMp3Frames);
  ASSERT_EQ(plain.Result(), 0);
  const WaveBytes expected = plain.All();

  // An ID3v2.4 tag with a footer (size 300, synch-safe: 0x02 0x2C), junk
  // without a frame sync, the frames, then an ID3v1 tag of 128 bytes.
  WaveBytes file = {'I', 'D', '3', 4, 0, 0x10, 0, 0, 0x02, 0x2C};
  file.resize(file.size() + 300, 0);
  const WaveBytes footer = {'3', 'D', 'I', 4, 0, 0x10, 0, 0, 0x02, 0x2C};
  file.insert(file.end(), footer.begin(), footer.end());
  const WaveBytes junk = {'j', 0xFF, 0x00, 'k', 0xFF, 0x1F};
  file.insert(file.end(), junk.begin(), junk.end());
  file.insert(file.end(), frames.begin(), frames.end());
  WaveBytes v1(128, 0xFF);
  v1[0] = 'T';
  v1[1] = 'A';
  v1[2] = 'G';
  file.insert(file.end(), v1.begin(), v1.end());

  Converter tagged(file, kOnlyMp3Frames);
  ASSERT_EQ(tagged.Result(), 0);
  EXPECT_EQ(tagged.State().DataStart, 320 + 6);
  EXPECT_EQ(tagged.State().DataSize, static_cast<std::int64_t>(frames.size()));
  EXPECT_EQ(tagged.State().Acm.TotalSampleFrames, plain.State().Acm.TotalSampleFrames);
  EXPECT_TRUE(tagged.All() == expected);

  // Bytes after the last frame without a frame sync in them (a text tag of
  // another kind): the search for the next frame runs into the end of the
  // file, the data runs to it, and every frame still counts and decodes.
  WaveBytes trailing = frames;
  const std::string text = "LYRICSBEGIN words LYRICS200";
  trailing.insert(trailing.end(), text.begin(), text.end());
  Converter after(trailing, kOnlyMp3Frames);
  ASSERT_EQ(after.Result(), 0);
  EXPECT_EQ(after.State().DataStart, 0);
  EXPECT_EQ(after.State().DataSize, static_cast<std::int64_t>(trailing.size()));
  EXPECT_EQ(after.State().Acm.TotalSampleFrames, plain.State().Acm.TotalSampleFrames);
  EXPECT_TRUE(after.All() == expected);
}

TEST_F(SoundAcmTest, Mp3WhoseRateChangesStartsAtTheHighestRateOrIsRefused) {
  REQUIRE_TOOL("ffmpeg");
  auto bare = [&](const std::string& name, int rate) {
    const fs::path wave = MakeWave(name, 1, rate, rate / 2);
    const fs::path mp3 = Path(name + ".mp3");
    Run("ffmpeg -v error -y -i " + wave.string() + " -c:a libmp3lame -b:a 64k -write_xing 0 -id3v2_version 0 " +
        mp3.string());
    return ReadAll(mp3);
  };
  const WaveBytes high = bare("rate44", 44100);
  const WaveBytes low = bare("rate22", 22050);
  // Low-rate frames first: the data starts at the first high-rate frame,
  // and the frames before it are counted all the same.
  WaveBytes lowThenHigh = low;
  lowThenHigh.insert(lowThenHigh.end(), high.begin(), high.end());
  Converter first(lowThenHigh, kOnlyMp3Frames);
  ASSERT_EQ(first.Result(), 0);
  EXPECT_EQ(first.State().DataStart, static_cast<std::int64_t>(low.size()));
  EXPECT_EQ(first.State().OutFormat.nSamplesPerSec, 44100u);
  Converter lowOnly(low, kOnlyMp3Frames);
  Converter highOnly(high, kOnlyMp3Frames);
  EXPECT_EQ(first.State().Acm.TotalSampleFrames,
            lowOnly.State().Acm.TotalSampleFrames + highOnly.State().Acm.TotalSampleFrames);
  // A change after the first frame is refused by the frame walk.
  WaveBytes highThenLow = high;
  highThenLow.insert(highThenLow.end(), low.begin(), low.end());
  EXPECT_EQ(Converter(highThenLow, kOnlyMp3Frames).Result(), -1);
}

TEST_F(SoundAcmTest, LoopStartLookAheadServesTheSeekBack) {
  REQUIRE_TOOL("ffmpeg");
  const int rate = 22050;
  const fs::path mp3 = MakeMp3("loop", 1, rate, rate * 12, "48k");
  const WaveBytes file = ReadAll(mp3);
  Converter reference(file, kOnlyMp3Frames);
  ASSERT_EQ(reference.Result(), 0);
  const WaveBytes all = reference.All();

  Converter conv(file, kOnlyMp3Frames);
  ASSERT_EQ(conv.Result(), 0);
  SoundConvertState& s = conv.State();
  const std::int64_t loopSample = 5 * rate;
  const std::int64_t loopBytes = loopSample * 2;
  SoundConvert_SetLoopStartSample(&s, loopSample);
  WaveBytes played;
  while (static_cast<std::int64_t>(played.size()) < 7 * rate * 2) {
    const WaveBytes piece = conv.Pull(3000);
    ASSERT_FALSE(piece.empty());
    played.insert(played.end(), piece.begin(), piece.end());
  }
  EXPECT_TRUE(std::equal(played.begin(), played.end(), all.begin()));
  // The look-ahead stopped within its margin before the loop start.
  EXPECT_LE(s.Acm.LookAheadOutput, loopBytes);
  EXPECT_GE(s.Acm.LookAheadOutput, loopBytes - 10240 - s.OutBlockSize);

  // Back to the loop start: the look-ahead stream becomes the main stream.
  const standin::HACMSTREAM lookAhead = s.Acm.LookAheadStream;
  const std::int64_t lookAheadConsumed = s.Acm.LookAheadConsumed;
  ASSERT_EQ(SoundConvert_SeekSample(&s, loopSample), 0);
  EXPECT_EQ(s.Acm.MainStream, lookAhead);
  EXPECT_LE(s.Acm.MainConsumed - lookAheadConsumed, 2 * 2048 * 10);
  EXPECT_EQ(s.Acm.LookAheadOutput, 0);
  EXPECT_EQ(s.PcmPosition, loopBytes);
  const WaveBytes after = conv.Pull(20000);
  ASSERT_EQ(after.size(), 20000u);
  EXPECT_TRUE(std::equal(after.begin(), after.end(), all.begin() + loopBytes));

  // A seek forward within the block moves only the read offset.
  if (s.BytesLeft < 1000) conv.Pull(static_cast<std::uint32_t>(s.BytesLeft) + 100);
  const std::int64_t here = s.PcmPosition;
  const std::int64_t consumed = s.Acm.MainConsumed;
  const std::int64_t offset = s.ReadOffset;
  ASSERT_GE(s.BytesLeft, 400);
  ASSERT_EQ(SoundConvert_SeekSample(&s, (here + 400) / 2), 0);
  EXPECT_EQ(s.Acm.MainConsumed, consumed);
  EXPECT_EQ(s.ReadOffset, offset + 400);
  const WaveBytes skipped = conv.Pull(1000);
  EXPECT_TRUE(std::equal(skipped.begin(), skipped.end(), all.begin() + here + 400));

  // Before the look-ahead's position the main stream starts over.
  SoundConvert_SetLoopStartSample(&s, 0);
  conv.Pull(100000);
  ASSERT_EQ(SoundConvert_SeekSample(&s, 100), 0);
  const WaveBytes start = conv.Pull(5000);
  EXPECT_TRUE(std::equal(start.begin(), start.end(), all.begin() + 200));
}

}  // namespace
