// The software mixer: sums, gains and pan, the limiter, linear resampling,
// the end and the wrap of a buffer, source sample widths and output formats.
#include <climits>
#include <cmath>

#include "SoundTestUtil.h"

namespace {

using namespace GameLib;
using soundtest::PcmFormat;

class MixTest : public soundtest::SoundTest {};

TEST_F(MixTest, NoPlayingBufferGivesSilenceAndTheFrameCountStillAdvances) {
  const std::uint64_t before = SoundOutputData.TotalMixedFrames;
  const auto out = Mix(300);
  for (std::int16_t v : out) ASSERT_EQ(v, 0);
  EXPECT_EQ(SoundOutputData.TotalMixedFrames, before + 300);
  EXPECT_EQ(MixPlayingBuffers(nullptr, nullptr, 4, 0), 0);
}

TEST_F(MixTest, BuffersAddUpWithTheirGainAndPan) {
  SoundBufferData* a = Stereo16({1000, -2000, 3000, 4000}, 44100);
  SoundBufferData* b = Mono16({100, 200}, 44100);
  ASSERT_EQ(SoundBuf_Play(a, 1), 0);
  ASSERT_EQ(SoundBuf_Play(b, 1), 0);
  EXPECT_EQ(Mix(2), (std::vector<std::int16_t>{1100, -1900, 3200, 4200}));

  // -2,000 hundredths of a decibel is a gain of 0.1; each product truncates.
  ASSERT_EQ(SoundBuf_SetVolume(a, 0, -2000), 0);
  const auto scaled = Mix(2);
  EXPECT_EQ(scaled, (std::vector<std::int16_t>{200, -100, 500, 600}));

  // Pan right to the end silences the left side and leaves the right whole.
  ASSERT_EQ(SoundBuf_SetVolume(a, 0, 0), 0);
  ASSERT_EQ(SoundBuf_SetPan(a, 10000), 0);
  ASSERT_EQ(SoundBuf_Stop(b, 0), 0);
  EXPECT_EQ(Mix(2), (std::vector<std::int16_t>{0, -2000, 0, 4000}));
  ASSERT_EQ(SoundBuf_SetPan(a, -10000), 0);
  EXPECT_EQ(Mix(2), (std::vector<std::int16_t>{1000, 0, 3000, 0}));
}

TEST_F(MixTest, SourceWidthsReadTheirUpperSixteenBits) {
  // 8-bit unsigned through the table, 24-bit and 32-bit by their upper two
  // bytes, 32-bit float scaled by 32,768.
  const std::uint8_t u8[] = {0, 128, 255};
  const std::uint8_t s24[] = {0xFF, 0x34, 0x12, 0x00, 0x00, 0x80};
  const std::uint8_t s32[] = {0xFF, 0xFF, 0xCC, 0xED};
  const float f32[] = {0.5f, -1.5f};
  struct Case {
    standin::WAVEFORMATEX format;
    const void* data;
    std::uint32_t bytes;
    std::vector<std::int16_t> left;
  } cases[] = {
      {PcmFormat(1, 8, 44100), u8, 3, {-32768, 128, 32767}},
      {PcmFormat(1, 24, 44100), s24, 6, {0x1234, -32768}},
      {PcmFormat(1, 32, 44100), s32, 4, {static_cast<std::int16_t>(0xEDCC)}},
      {PcmFormat(1, 32, 44100, standin::WAVE_FORMAT_IEEE_FLOAT), f32, 8, {16384, -32768}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format.wBitsPerSample);
    SoundBufferData* b = MakeBuffer(c.format, c.data, c.bytes);
    ASSERT_EQ(SoundBuf_Play(b, 0), 0);
    const auto out = Mix(static_cast<int>(c.left.size()));
    EXPECT_EQ(Left(out), c.left);
    EXPECT_EQ(b->Playing, 0);
  }
}

TEST_F(MixTest, ABlockAlignmentTooSmallForItsSamplesPlaysNothing) {
  // Two 16-bit channels need four bytes a frame; this format claims two.
  standin::WAVEFORMATEX format = PcmFormat(2, 16, 44100);
  format.nBlockAlign = 2;
  const std::int16_t data[] = {1000, 1000, 1000};
  SoundBufferData* b = MakeBuffer(format, data, sizeof data);
  ASSERT_EQ(SoundBuf_Play(b, 1), 0);
  EXPECT_EQ(Mix(2), (std::vector<std::int16_t>{0, 0, 0, 0}));
  EXPECT_EQ(b->Playing, 0);
}

TEST_F(MixTest, ANonLoopingBufferEndsInsideTheBlock) {
  SoundBufferData* b = Mono16({5, 6, 7}, 44100);
  ASSERT_EQ(SoundBuf_Play(b, 0), 0);
  EXPECT_EQ(Left(Mix(5)), (std::vector<std::int16_t>{5, 6, 7, 0, 0}));
  EXPECT_EQ(SoundBuf_IsPlaying(b), 0);
  EXPECT_EQ(b->InMixList, 0);
  EXPECT_EQ(b->PlayPosition, 3);
  std::uint32_t play = 0;
  std::uint32_t write = 0;
  EXPECT_EQ(SoundBuf_GetPosition(b, &play, &write), 0);
  EXPECT_EQ(write, 6u);

  // Played again without a rewind it has nothing left to give.
  ASSERT_EQ(SoundBuf_Play(b, 0), 0);
  EXPECT_EQ(Left(Mix(2)), (std::vector<std::int16_t>{0, 0}));
  EXPECT_EQ(b->Playing, 0);
}

TEST_F(MixTest, ALoopingBufferOfOneHundredSamplesWrapsFourTimesInABlockOf441) {
  std::vector<std::int16_t> ramp(100);
  for (int i = 0; i < 100; ++i) ramp[static_cast<std::size_t>(i)] = static_cast<std::int16_t>(i);
  SoundBufferData* b = Mono16(ramp, 44100);
  ASSERT_EQ(SoundBuf_Play(b, 1), 0);
  const auto left = Left(Mix(441));
  for (int f = 0; f < 441; ++f) ASSERT_EQ(left[static_cast<std::size_t>(f)], f % 100) << f;
  EXPECT_EQ(b->PlayPosition, 41);
  EXPECT_EQ(SoundBuf_IsPlaying(b), 1);
}

TEST_F(MixTest, HalfTheOutputRateGivesTwoFramesPerSampleTheSecondHalfway) {
  SoundBufferData* b = Mono16({0, 1000, -1000, 3000}, 22050);
  ASSERT_EQ(SoundBuf_Play(b, 0), 0);
  // The last sample of a buffer that does not loop fades towards 0.
  EXPECT_EQ(Left(Mix(9)), (std::vector<std::int16_t>{0, 500, 1000, 0, -1000, 1000, 3000, 1500, 0}));
  EXPECT_EQ(b->Playing, 0);
  EXPECT_EQ(b->PlayPosition, 4);
}

// 22,050 Hz into 48,000 Hz: each output frame n reads the source at
// n × 22,050 / 48,000, between two samples by straight-line interpolation.
TEST_F(MixTest, ResamplingFrom22050To48000FollowsTheLinearReference) {
  SoundOutputData.MixFormat.SampleRate = 48000;

  // Worked by hand: step 0.459375; frame 3 reads 1000 + (-999 - 1000) × 0.378125.
  SoundBufferData* pinned = Mono16({0, 1000, -999, 3001, 0}, 22050);
  ASSERT_EQ(SoundBuf_Play(pinned, 0), 0);
  EXPECT_EQ(Left(Mix(6)), (std::vector<std::int16_t>{0, 459, 918, 244, -674, 188}));
  SoundBuf_Stop(pinned, 0);

  // A longer looping signal against the closed form (the mixer sums the
  // step frame by frame, so a truncation may land one off).
  std::vector<std::int16_t> wave(997);
  for (std::size_t i = 0; i < wave.size(); ++i)
    wave[i] = static_cast<std::int16_t>(std::lround(12000.0 * std::sin(0.031 * static_cast<double>(i)) +
                                                    5000.0 * std::sin(0.57 * static_cast<double>(i))));
  SoundBufferData* b = Mono16(wave, 22050);
  ASSERT_EQ(SoundBuf_Play(b, 1), 0);
  std::vector<std::int16_t> left;
  for (int block = 0; block < 5; ++block) {
    const auto part = Left(Mix(487));
    left.insert(left.end(), part.begin(), part.end());
  }
  const double step = 22050.0 / 48000.0;
  for (std::size_t n = 0; n < left.size(); ++n) {
    const double t = static_cast<double>(n) * step;
    const std::size_t i = static_cast<std::size_t>(t) % wave.size();
    const std::size_t j = (i + 1) % wave.size();
    const double expected = wave[i] + (wave[j] - wave[i]) * (t - std::floor(t));
    ASSERT_NEAR(left[n], std::trunc(expected), 1.0) << n;
  }
}

TEST_F(MixTest, ASetFrequencyResamplesEvenAtTheOutputRate) {
  SoundBufferData* b = Mono16({0, 400, 800, 1200, 1600}, 44100);
  ASSERT_EQ(SoundBuf_SetFrequency(b, 22050), 0);
  ASSERT_EQ(SoundBuf_Play(b, 0), 0);
  EXPECT_EQ(Left(Mix(3)), (std::vector<std::int16_t>{0, 200, 400}));
  EXPECT_DOUBLE_EQ(b->ExactPosition, 1.5);
  // Back to the data's rate: the mixer still resamples until the position
  // is whole again, then plays sample by sample.
  ASSERT_EQ(SoundBuf_SetFrequency(b, 0), 0);
  EXPECT_EQ(b->Frequency, -1);
  EXPECT_EQ(b->Resampling, 1);
  EXPECT_EQ(Left(Mix(2)), (std::vector<std::int16_t>{600, 1000}));
}

TEST_F(MixTest, TheLimiterScalesAClippingFrameToFullScaleAndReleasesLinearly) {
  SoundOutputData.Limiter.Release = 100;
  std::vector<std::int16_t> loud(300, 10000);
  loud[0] = 32767;
  SoundBufferData* a = Mono16(loud, 44100);
  SoundBufferData* b = Mono16(loud, 44100);
  ASSERT_EQ(SoundBuf_Play(a, 0), 0);
  ASSERT_EQ(SoundBuf_Play(b, 0), 0);

  // The first frame sums to 65,534: gain 0.5 brings it to exactly 32,767.
  // The gain then climbs by 0.5 / 100 per frame: 0.625 at frame 25, 0.75 at
  // frame 50, and the limiter lets go at frame 100. The state carries over
  // from one call to the next.
  const auto first = Left(Mix(1));
  const auto rest = Left(Mix(120));
  EXPECT_EQ(first[0], 32767);
  EXPECT_EQ(rest[24], 12500);
  EXPECT_EQ(rest[49], 15000);
  EXPECT_EQ(rest[99], 20000);
  EXPECT_EQ(rest[119], 20000);
  EXPECT_EQ(SoundOutputData.Limiter.Active, 0);
  for (std::size_t i = 1; i < 99; ++i) ASSERT_LE(rest[i - 1], rest[i]);
}

TEST_F(MixTest, TheLimiterActsOnEitherSideAndOnNegativePeaks) {
  SoundOutputData.Limiter.Release = 1000;
  struct Case {
    std::vector<std::int16_t> frame;  // left, right of each of two equal buffers
    std::int16_t left;
    std::int16_t right;
  } cases[] = {
      {{1000, 32767}, 1000, 32767},     // right clips: gain 0.5 on both sides
      {{-32768, 2000}, -32768, 2000},   // negative left peak: gain 0.5
      {{20000, -32768}, 20000, -32768}, // both clip: the right side, tested last, sets gain 0.5
  };
  for (const Case& c : cases) {
    SoundOutputData.Limiter = SelfMixLimiter{0, 0.0f, 0, 1000};
    SoundBufferData* a = Stereo16(c.frame, 44100);
    SoundBufferData* b = Stereo16(c.frame, 44100);
    SoundBuf_Play(a, 0);
    SoundBuf_Play(b, 0);
    const auto out = Mix(1);
    EXPECT_EQ(out[0], c.left) << c.frame[0] << "," << c.frame[1];
    EXPECT_EQ(out[1], c.right) << c.frame[0] << "," << c.frame[1];
  }
}

TEST_F(MixTest, OutputFormatsAndAMonoOutputGetTheAverage) {
  // One stereo frame of left 4,660 (0x1234) and right 2,000.
  const std::vector<std::int16_t> frame{0x1234, 2000};
  struct Case {
    SelfMixFormat format;
    int stepBytes;
    std::vector<std::uint8_t> bytes;
  } cases[] = {
      {{2, 16, 16, 0, 44100, 0}, 4, {0x34, 0x12, 0xD0, 0x07}},
      {{1, 16, 16, 0, 44100, 0}, 2, {0x02, 0x0D}},  // (4,660 + 2,000) >> 1 = 3,330
      {{2, 24, 24, 0, 44100, 0}, 6, {0x00, 0x34, 0x12, 0x00, 0xD0, 0x07}},
      {{2, 32, 24, 0, 44100, 0}, 8, {0x00, 0x00, 0x34, 0x12, 0x00, 0x00, 0xD0, 0x07}},
      {{1, 32, 32, 0, 44100, 0}, 4, {0x00, 0x00, 0x02, 0x0D}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stepBytes);
    SoundOutputData.MixFormat = c.format;
    SoundBufferData* b = Stereo16(frame, 44100);
    SoundBuf_Play(b, 0);
    std::vector<std::uint8_t> out(static_cast<std::size_t>(c.stepBytes), 0xEE);
    const int half = c.format.Channels == 1 ? 0 : c.stepBytes / 2;
    ASSERT_EQ(MixPlayingBuffers(out.data(), out.data() + half, c.stepBytes, 1), 0);
    EXPECT_EQ(out, c.bytes);
  }

  // Float output: samples scaled by 1 / 32,768, mono as the mean.
  ASSERT_EQ(SetupSelfMixWorkBuffer(1, 64), 0);
  SoundOutputData.MixFormat = SelfMixFormat{2, 32, 32, 1, 44100, 0};
  SoundBufferData* b = Stereo16({16384, -8192}, 44100);
  SoundBuf_Play(b, 0);
  float stereo[2] = {9, 9};
  ASSERT_EQ(MixPlayingBuffers(&stereo[0], &stereo[1], 8, 1), 0);
  EXPECT_EQ(stereo[0], 0.5f);
  EXPECT_EQ(stereo[1], -0.25f);
  SoundOutputData.MixFormat.Channels = 1;
  b = Stereo16({16384, -8192}, 44100);
  SoundBuf_Play(b, 0);
  float mono = 9;
  ASSERT_EQ(MixPlayingBuffers(&mono, &mono, 4, 1), 0);
  EXPECT_EQ(mono, 0.125f);
}

TEST_F(MixTest, ABlockLongerThanTheWorkBufferMixesAsOne) {
  std::vector<std::int16_t> wave(333);
  for (std::size_t i = 0; i < wave.size(); ++i) wave[i] = static_cast<std::int16_t>((i * 7919) % 60000 - 30000);
  auto run = [&](int workFrames) {
    Sound_ResetForTests();
    SoundOutput_SetLogicalProcessorCount(1);
    EXPECT_EQ(StartupSoundSystem(), 0);
    EXPECT_EQ(SetupSelfMixWorkBuffer(0, workFrames), 0);
    SoundBufferData* loud = Mono16(wave, 32000);
    SoundBufferData* other = Mono16(wave, 44100);
    SoundBuf_SetPan(other, 1200);
    SoundBuf_Play(loud, 1);
    SoundBuf_Play(other, 0);
    auto out = Mix(1000);
    SoundBuf_Release(loud);
    SoundBuf_Release(other);
    return out;
  };
  EXPECT_EQ(run(7), run(4096));
}

// Volumes far above full scale, as a game's database may ask for: 30,000
// on the 0..255 scale (a level of 10,354, a gain of about 151,000), a
// level of 30,000 (a gain of 10^15) and the int range's top (an infinite
// gain), three sounds at once, played at the output's rate and resampled,
// into an integer and a float output. Every frame keeps its sample's sign
// at full scale, and silence stays silence: a product or a sum past the int
// range used to wrap it (or become NaN), flipping loud frames over.
TEST_F(MixTest, AVolumeFarAboveFullScaleIsLimitedToFullScaleWithItsSign) {
  const std::vector<std::int16_t> samples{30000, -30000, 0, 15000};
  struct Case {
    const char* what;
    int volume;  // 0..255 scale, or -1 for the decibel call
    int volumeDb;
    int rate;
    bool floatOutput;
  } cases[] = {
      {"volume 30,000", 30000, 0, 44100, false},    {"level 30,000 dB/100", -1, 10000 + 30000, 44100, false},
      {"infinite gain", -1, INT_MAX, 44100, false}, {"resampled", 30000, 0, 22050, false},
      {"float output", 30000, 0, 44100, true},      {"float output, infinite gain", -1, INT_MAX, 44100, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Sound_ResetForTests();
    SoundOutput_SetLogicalProcessorCount(1);
    ASSERT_EQ(StartupSoundSystem(), 0);
    if (c.floatOutput) {
      ASSERT_EQ(SetupSelfMixWorkBuffer(1, 64), 0);
      SoundOutputData.MixFormat = SelfMixFormat{2, 32, 32, 1, 44100, 0};
    }
    for (int i = 0; i < 3; ++i) {
      const int h = soundtest::MakeSound(PcmFormat(1, 16, c.rate), samples.data(), 8, 1);
      ASSERT_GE(h, 0);
      ASSERT_EQ(c.volume >= 0 ? SetSoundHandleVolume(c.volume, h) : SetSoundHandleVolumeDb(c.volumeDb, h), 0);
      ASSERT_EQ(PlaySoundHandle(h, kSoundPlayLoop, 0), 0);
    }
    // The source frame each output frame starts from: at half the rate
    // every second output frame lies halfway to the next sample.
    const int frames = c.rate == 44100 ? 4 : 8;
    std::vector<double> left(static_cast<std::size_t>(frames));
    if (c.floatOutput) {
      std::vector<float> out(static_cast<std::size_t>(frames) * 2, 9.0f);
      ASSERT_EQ(MixPlayingBuffers(out.data(), out.data() + 1, 8, frames), 0);
      for (int f = 0; f < frames; ++f)
        left[static_cast<std::size_t>(f)] = out[static_cast<std::size_t>(f) * 2] * 32768.0;
    } else {
      const auto out = Left(Mix(frames));
      for (int f = 0; f < frames; ++f) left[static_cast<std::size_t>(f)] = out[static_cast<std::size_t>(f)];
    }
    for (int f = 0; f < frames; ++f) {
      SCOPED_TRACE(f);
      const double at = c.rate == 44100 ? f : f / 2.0;
      const int i = static_cast<int>(at);
      const double sample =
          samples[static_cast<std::size_t>(i)] +
          (samples[static_cast<std::size_t>((i + 1) % 4)] - samples[static_cast<std::size_t>(i)]) * (at - i);
      const double v = left[static_cast<std::size_t>(f)];
      if (sample > 0) {
        EXPECT_GE(v, 32700.0);
        EXPECT_LE(v, 32768.0);
      } else if (sample < 0) {
        EXPECT_LE(v, -32700.0);
        EXPECT_GE(v, -32768.0);
      } else {
        EXPECT_EQ(v, 0.0);
      }
    }
  }
  Sound_ResetForTests();
}

TEST_F(MixTest, TheMixerRefusesWhenSelfMixingIsOff) {
  SoundOutputData.SelfMixing = 0;
  std::int16_t out[2] = {1, 1};
  EXPECT_EQ(MixPlayingBuffers(out, out + 1, 4, 1), -1);
  EXPECT_EQ(out[0], 1);
  SoundOutputData.SelfMixing = 1;
}

}  // namespace
