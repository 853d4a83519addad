// Soft sounds: their formats, the PCM and float conversions at the ends of
// each range (8 to 32 bits), refusals between plain soft sounds and players,
// a load from a WAVE image, and a player heard through the mixer as it is fed
// from its queue, runs dry, is fed again, and is paused with the window.
#include <cstring>
#include <limits>
#include <vector>

#include "DxSound.h"
#include "SoundTestUtil.h"
#include "Support/WaveFileWriter.h"

namespace {

using namespace GameLib;

class SoftSoundTest : public soundtest::SoundTest {};

TEST_F(SoftSoundTest, FormatsFollowTheFloatFlag) {
  struct Case {
    int channels, bits, isFloat;
    int wantBits, wantAlign, wantTag;
  };
  const Case cases[] = {
      {1, 8, 0, 8, 1, 1},
      {2, 16, 0, 16, 4, 1},
      {1, 16, 1, 32, 4, 3},  // the float flag wins over the bits given
      {2, 8, 1, 32, 8, 3},
      {1, 24, 0, 24, 3, 1},
      {2, 32, 0, 32, 8, 1},
      {12, 16, 0, 16, 24, 1},  // more channels than a speaker layout names
  };
  for (const Case& c : cases) {
    const int h = MakeSoftSound(c.channels, c.bits, 22050, 10, c.isFloat);
    ASSERT_NE(h, -1);
    const SoftSoundHandleData* soft = GetSoftSoundHandleData(h);
    EXPECT_EQ(soft->Format.wBitsPerSample, c.wantBits);
    EXPECT_EQ(soft->Format.nBlockAlign, c.wantAlign);
    EXPECT_EQ(soft->Format.wFormatTag, c.wantTag);
    EXPECT_EQ(soft->Format.nAvgBytesPerSec, static_cast<standin::DWORD>(22050 * c.wantAlign));
    int channels = 0, bits = 0, rate = 0, isFloat = -1;
    EXPECT_EQ(GetSoftSoundFormat(h, &channels, &bits, &rate, &isFloat), 0);
    EXPECT_EQ(channels, c.channels);
    EXPECT_EQ(bits, c.wantBits);
    EXPECT_EQ(rate, 22050);
    EXPECT_EQ(isFloat, c.isFloat);
    EXPECT_EQ(GetSoftSoundSampleCount(h), 10);
    EXPECT_EQ(DeleteSoftSound(h), 0);
    EXPECT_EQ(GetSoftSoundSampleCount(h), -1);
  }
  // Only formats whose sizes would wrap, or whose samples nothing can read,
  // are refused, and they leave no handle behind.
  struct Refused {
    int channels, bits, rate;
  };
  const Refused refused[] = {
      {0, 16, 44100},       // no channel
      {1, 16, 0},           // no rate
      {1, 12, 44100},       // a width the conversions cannot read
      {1, 0, 44100},        {1, 40, 44100},
      {40000, 16, 44100},   // a frame too large for its 16-bit size
      {8000, 32, 192000},   // a second too large for 31 bits
  };
  for (const Refused& r : refused) {
    EXPECT_EQ(MakeSoftSound(r.channels, r.bits, r.rate, 10, 0), -1) << r.channels << " " << r.bits << " " << r.rate;
  }
  EXPECT_EQ(HandleManagerArray[HandleType_SoftSound].Num, 0);
}

// A count whose byte size passes what one block can hold is refused, also
// where count × frame size wraps 64 bits to a few bytes (a conversion would
// then walk the whole count over that block).
TEST_F(SoftSoundTest, SampleCountsBeyondOneBlockAreRefused) {
  struct Case {
    int channels, bits, isFloat;
    std::int64_t count;
  };
  const Case cases[] = {
      {1, 16, 1, (std::int64_t{1} << 62) + 16},  // 4-byte frames: 2^64 + 64 bytes wraps to 64
      {2, 16, 0, (std::int64_t{1} << 62) + 16},
      {2, 32, 1, (std::int64_t{1} << 61) + 1},  // 8-byte frames: wraps to 8
      {1, 8, 0, std::numeric_limits<std::int64_t>::max()},
      {1, 16, 0, 0x7FFFFFF9},  // 0xFFFFFFF2 bytes: just past the largest block
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MakeSoftSound(c.channels, c.bits, 44100, c.count, c.isFloat), -1) << c.count;
  }
  // A template's format is measured the same way.
  const int model = MakeSoftSound(2, 32, 44100, 1, 1);
  ASSERT_NE(model, -1);
  EXPECT_EQ(MakeSoftSoundBase(0, 1, 8, 8000, (std::int64_t{1} << 61) + 1, 0, model, 0), -1);
  EXPECT_EQ(DeleteSoftSound(model), 0);
  EXPECT_EQ(HandleManagerArray[HandleType_SoftSound].Num, 0);
}

TEST_F(SoftSoundTest, ConversionsAtTheEndsOfEachRange) {
  // 8-bit: (b - 127) / 128; 16-bit: v / 32,768.
  const int pcm8 = MakeSoftSound(1, 8, 44100, 4, 0);
  const int pcm16 = MakeSoftSound(1, 16, 44100, 4, 0);
  const int fl = MakeSoftSound(1, 32, 44100, 4, 1);
  const std::uint8_t bytes[4] = {0, 127, 255, 128};
  std::memcpy(GetSoftSoundHandleData(pcm8)->Samples, bytes, 4);
  ASSERT_EQ(ConvertSoftSoundPcmToFloat(pcm8, fl), 0);
  auto* f = static_cast<float*>(GetSoftSoundHandleData(fl)->Samples);
  EXPECT_EQ(std::vector<float>(f, f + 4), (std::vector<float>{-0.9921875f, 0.0f, 1.0f, 0.0078125f}));

  const std::int16_t words[4] = {-32768, 0, 16384, 32767};
  std::memcpy(GetSoftSoundHandleData(pcm16)->Samples, words, 8);
  ASSERT_EQ(ConvertSoftSoundPcmToFloat(pcm16, fl), 0);
  EXPECT_EQ(std::vector<float>(f, f + 4), (std::vector<float>{-1.0f, 0.0f, 0.5f, 32767.0f / 32768.0f}));

  // Back: trunc(f × 32,768) and trunc(f × 128 + 127), clamped; a value
  // that is not a number counts as 0.
  auto* w = static_cast<std::int16_t*>(GetSoftSoundHandleData(pcm16)->Samples);
  auto* b = static_cast<std::uint8_t*>(GetSoftSoundHandleData(pcm8)->Samples);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    float in[4];
    std::int16_t want16[4];
    std::uint8_t want8[4];
  };
  const Case cases[] = {
      {{1.0f, -1.0f, -0.25f, 0.5f}, {32767, -32768, -8192, 16384}, {255, 0, 95, 191}},
      {{2.0f, -3.0f, 1e30f, -1e30f}, {32767, -32768, 32767, -32768}, {255, 0, 255, 0}},
      {{nan, 0.0f, -0.0001f, 0.0001f}, {0, 0, -3, 3}, {127, 127, 126, 127}},
  };
  for (const Case& c : cases) {
    std::memcpy(f, c.in, sizeof c.in);
    ASSERT_EQ(ConvertSoftSoundFloatToPcm(fl, pcm16), 0);
    ASSERT_EQ(ConvertSoftSoundFloatToPcm(fl, pcm8), 0);
    EXPECT_EQ(std::vector<std::int16_t>(w, w + 4), std::vector<std::int16_t>(c.want16, c.want16 + 4)) << c.in[0];
    EXPECT_EQ(std::vector<std::uint8_t>(b, b + 4), std::vector<std::uint8_t>(c.want8, c.want8 + 4)) << c.in[0];
  }
}

// 24-bit: v / 2^23 and back trunc(f × 2^23); 32-bit: v / 2^31 and back
// trunc(f × 2^31); both clamped at the ends of their range.
TEST_F(SoftSoundTest, WideIntegerSamplesConvertBothWays) {
  const int fl = MakeSoftSound(1, 32, 44100, 4, 1);
  auto* f = static_cast<float*>(GetSoftSoundHandleData(fl)->Samples);
  const int pcm24 = MakeSoftSound(1, 24, 44100, 4, 0);
  const std::uint8_t packed[12] = {0x00, 0x00, 0x80, 0xFF, 0xFF, 0x7F, 0x00, 0x00, 0x40, 0xFF, 0xFF, 0xFF};
  std::memcpy(GetSoftSoundHandleData(pcm24)->Samples, packed, sizeof packed);
  ASSERT_EQ(ConvertSoftSoundPcmToFloat(pcm24, fl), 0);
  EXPECT_EQ(std::vector<float>(f, f + 4), (std::vector<float>{-1.0f, 8388607.0f / 8388608.0f, 0.5f, -1.0f / 8388608.0f}));

  const int pcm32 = MakeSoftSound(1, 32, 44100, 4, 0);
  const std::int32_t words[4] = {std::numeric_limits<std::int32_t>::min(), 0, 1 << 30, -(1 << 29)};
  std::memcpy(GetSoftSoundHandleData(pcm32)->Samples, words, sizeof words);
  ASSERT_EQ(ConvertSoftSoundPcmToFloat(pcm32, fl), 0);
  EXPECT_EQ(std::vector<float>(f, f + 4), (std::vector<float>{-1.0f, 0.0f, 0.5f, -0.25f}));

  const float in[4] = {1.0f, -2.0f, 0.5f, -0.25f};
  std::memcpy(f, in, sizeof in);
  ASSERT_EQ(ConvertSoftSoundFloatToPcm(fl, pcm24), 0);
  const std::uint8_t want24[12] = {0xFF, 0xFF, 0x7F, 0x00, 0x00, 0x80, 0x00, 0x00, 0x40, 0x00, 0x00, 0xE0};
  const auto* got24 = static_cast<const std::uint8_t*>(GetSoftSoundHandleData(pcm24)->Samples);
  EXPECT_EQ(std::vector<std::uint8_t>(got24, got24 + 12), std::vector<std::uint8_t>(want24, want24 + 12));
  ASSERT_EQ(ConvertSoftSoundFloatToPcm(fl, pcm32), 0);
  const auto* got32 = static_cast<const std::int32_t*>(GetSoftSoundHandleData(pcm32)->Samples);
  EXPECT_EQ(std::vector<std::int32_t>(got32, got32 + 4),
            (std::vector<std::int32_t>{std::numeric_limits<std::int32_t>::max(),
                                       std::numeric_limits<std::int32_t>::min(), 1 << 30, -(1 << 29)}));
}

TEST_F(SoftSoundTest, MismatchedPairsAndPlayersAreRefused) {
  const int pcm = MakeSoftSound(1, 16, 44100, 4, 0);
  const int fl = MakeSoftSound(1, 32, 44100, 4, 1);
  const int longer = MakeSoftSound(1, 32, 44100, 5, 1);
  const int stereo = MakeSoftSound(2, 32, 44100, 4, 1);
  const int pcm8 = MakeSoftSound(1, 8, 44100, 4, 0);
  const int player = MakeSoftSoundPlayer(1, 16, 44100, 0);
  ASSERT_NE(player, -1);
  struct Case {
    const char* what;
    int result;
  };
  const Case cases[] = {
      {"float to float as PCM to float", ConvertSoftSoundPcmToFloat(fl, fl)},
      {"PCM to PCM as float to PCM", ConvertSoftSoundFloatToPcm(pcm, pcm8)},
      {"different lengths", ConvertSoftSoundPcmToFloat(pcm, longer)},
      {"different channels", ConvertSoftSoundPcmToFloat(pcm, stereo)},
      {"copy across bits", CopySoftSoundData(pcm, pcm8)},
      {"copy across tags", CopySoftSoundData(pcm, fl)},
      {"a player as source", ConvertSoftSoundPcmToFloat(player, fl)},
      {"player format", GetSoftSoundFormat(player, nullptr, nullptr, nullptr, nullptr)},
      {"player sample count", static_cast<int>(GetSoftSoundSampleCount(player))},
      {"player deleted as plain", DeleteSoftSound(player)},
      {"plain deleted as player", DeleteSoftSoundPlayer(pcm)},
  };
  for (const Case& c : cases) EXPECT_EQ(c.result, -1) << c.what;
  EXPECT_EQ(DeleteSoftSoundPlayer(player), 0);
}

TEST_F(SoftSoundTest, LoadsAWaveImageWhole) {
  const std::vector<std::int16_t> samples = {1, -2, 300, -400, 32767, -32768};
  const testsupport::WaveBytes file = testsupport::BuildRiffWave(
      {{"fmt ", testsupport::WaveFmtBody(1, 2, 22050, 16)}, {"data", testsupport::WavePcm16(samples)}});
  const int h = LoadSoftSoundFromMemoryImage(file.data(), file.size());
  ASSERT_NE(h, -1);
  int channels = 0, bits = 0, rate = 0, isFloat = -1;
  ASSERT_EQ(GetSoftSoundFormat(h, &channels, &bits, &rate, &isFloat), 0);
  EXPECT_EQ(channels, 2);
  EXPECT_EQ(bits, 16);
  EXPECT_EQ(rate, 22050);
  EXPECT_EQ(isFloat, 0);
  ASSERT_EQ(GetSoftSoundSampleCount(h), 3);
  const auto* s = static_cast<const std::int16_t*>(GetSoftSoundHandleData(h)->Samples);
  EXPECT_EQ(std::vector<std::int16_t>(s, s + 6), samples);

  // 24-bit PCM comes through unchanged.
  const std::vector<std::int32_t> wide = {-8388608, 8388607, 1, -1};
  const testsupport::WaveBytes file24 = testsupport::BuildRiffWave(
      {{"fmt ", testsupport::WaveFmtBody(1, 1, 44100, 24)}, {"data", testsupport::WavePcm24(wide)}});
  const int h24 = LoadSoftSoundFromMemoryImage(file24.data(), file24.size());
  ASSERT_NE(h24, -1);
  ASSERT_EQ(GetSoftSoundFormat(h24, &channels, &bits, &rate, &isFloat), 0);
  EXPECT_EQ(channels, 1);
  EXPECT_EQ(bits, 24);
  ASSERT_EQ(GetSoftSoundSampleCount(h24), 4);
  const testsupport::WaveBytes bytes24 = testsupport::WavePcm24(wide);
  const auto* s24 = static_cast<const std::uint8_t*>(GetSoftSoundHandleData(h24)->Samples);
  EXPECT_EQ(testsupport::WaveBytes(s24, s24 + bytes24.size()), bytes24);
  EXPECT_EQ(DeleteSoftSound(h24), 0);

  const std::uint8_t junk[16] = {'R', 'I', 'F', 'F'};
  EXPECT_EQ(LoadSoftSoundFromMemoryImage(junk, sizeof junk), -1);
  EXPECT_EQ(HandleManagerArray[HandleType_SoftSound].Num, 1);
}

// Runs `passes` rounds of the sound thread's feed and 256 frames of the
// mixer; returns the left channel heard.
std::vector<std::int16_t> FeedAndMix(int passes) {
  std::vector<std::int16_t> heard;
  for (int i = 0; i < passes; ++i) {
    EXPECT_EQ(ProcessSoftSoundPlayers(), 0);
    std::vector<std::int16_t> out(512, 0x5555);
    EXPECT_EQ(MixPlayingBuffers(out.data(), out.data() + 1, 4, 256), 0);
    for (std::size_t f = 0; f < out.size(); f += 2) heard.push_back(out[f]);
  }
  return heard;
}

std::vector<std::int16_t> Counting(int count, int base) {
  std::vector<std::int16_t> v(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) v[static_cast<std::size_t>(i)] = static_cast<std::int16_t>(base + i);
  return v;
}

TEST_F(SoftSoundTest, APlayerPlaysItsQueueThenSilenceThenNewData) {
  const int player = MakeSoftSoundPlayer(1, 16, 44100, 0);
  ASSERT_NE(player, -1);
  SoftSoundHandleData* p = GetSoftSoundPlayerData(player);
  // 8/256 s of 16-bit mono at 44,100 Hz is 2,756.25 bytes, rounded up to
  // whole frames; one second of buffer.
  EXPECT_EQ(p->RefillNear, 2758);
  EXPECT_EQ(p->BufferBytes, 88200u);

  const std::vector<std::int16_t> first = Counting(3000, 1);
  ASSERT_EQ(AddSoftSoundPlayerData(player, first.data(), 3000), 0);
  EXPECT_EQ(p->QueuedSamples, 3000);
  ASSERT_EQ(StartSoftSoundPlayer(player), 0);

  std::vector<std::int16_t> heard = FeedAndMix(20);  // 5,120 frames
  for (int f = 0; f < 3000; ++f) ASSERT_EQ(heard[static_cast<std::size_t>(f)], f + 1) << f;
  for (std::size_t f = 3000; f < heard.size(); ++f) ASSERT_EQ(heard[f], 0) << f;
  EXPECT_EQ(p->QueuedSamples, 0);
  EXPECT_EQ(p->EndPassed, 1);  // the play position went past the last data

  // New data after the end clears the end mark and is heard in one piece.
  const std::vector<std::int16_t> second = Counting(500, 7000);
  ASSERT_EQ(AddSoftSoundPlayerData(player, second.data(), 500), 0);
  heard = FeedAndMix(20);
  std::size_t start = 0;
  while (start < heard.size() && heard[start] == 0) ++start;
  ASSERT_LT(start + 500, heard.size());
  for (int i = 0; i < 500; ++i) ASSERT_EQ(heard[start + static_cast<std::size_t>(i)], 7000 + i) << i;
  EXPECT_EQ(heard[start + 500], 0);
}

TEST_F(SoftSoundTest, PausingStopsPlayingPlayersAndResumesOnlyThose) {
  const int playing = MakeSoftSoundPlayer(1, 16, 44100, 0);
  const int idle = MakeSoftSoundPlayer(1, 16, 44100, 0);
  const std::vector<std::int16_t> data = Counting(4000, 1);
  ASSERT_EQ(AddSoftSoundPlayerData(playing, data.data(), 4000), 0);
  ASSERT_EQ(StartSoftSoundPlayer(playing), 0);
  FeedAndMix(1);

  ASSERT_EQ(SetAllSoftSoundPlayersPaused(1), 0);
  SoftSoundHandleData* p = GetSoftSoundPlayerData(playing);
  EXPECT_EQ(SoundBuf_IsPlaying(&p->Buffer), 0);
  EXPECT_EQ(p->PausedBySystem, 1);
  EXPECT_EQ(GetSoftSoundPlayerData(idle)->PausedBySystem, 0);
  const std::vector<std::int16_t> paused = FeedAndMix(2);
  for (const std::int16_t v : paused) ASSERT_EQ(v, 0);

  // Resumed where it stopped: frame 257 follows.
  ASSERT_EQ(SetAllSoftSoundPlayersPaused(0), 0);
  EXPECT_EQ(SoundBuf_IsPlaying(&p->Buffer), 1);
  EXPECT_EQ(SoundBuf_IsPlaying(&GetSoftSoundPlayerData(idle)->Buffer), 0);
  EXPECT_EQ(FeedAndMix(1)[0], 257);

  // Before start-up the request is refused but still recorded for the window.
  Sound_ResetForTests();
  EXPECT_EQ(SetAllSoftSoundPlayersPaused(1), -1);
  EXPECT_EQ(GetSoundPauseState().softSoundPlayersPaused, 1);
  EXPECT_EQ(GetSoundPauseState().pauseCalls, 1);
}

}  // namespace
