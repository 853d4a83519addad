// Pitch and time stretch: two small stretches and a resample worked by hand
// pin the arithmetic; then tones are stretched and re-pitched and their
// length and period measured, directly and through a load that asks for a
// pitch or speed change.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "DxSound.h"
#include "SoundTestUtil.h"
#include "Support/GameFolderFixture.h"
#include "Support/WaveFileWriter.h"

namespace {

using namespace GameLib;

constexpr double kPi = 3.14159265358979323846;

class StretchTest : public soundtest::SoundTest {
 protected:
  static int FloatSound(const std::vector<float>& samples, int rate, int channels = 1) {
    const int h = MakeSoftSound(channels, 32, rate, static_cast<std::int64_t>(samples.size()) / channels, 1);
    if (h != -1) std::memcpy(GetSoftSoundHandleData(h)->Samples, samples.data(), samples.size() * sizeof(float));
    return h;
  }
  static std::vector<float> Floats(int h) {
    const SoftSoundHandleData* s = GetSoftSoundHandleData(h);
    const auto* f = static_cast<const float*>(s->Samples);
    return std::vector<float>(f, f + s->SampleCount * s->Format.nChannels);
  }
};

// The average distance between upward zero crossings of one channel, with
// the crossing placed between the two samples by linear interpolation.
double MeasurePeriod(const std::vector<double>& x) {
  double first = -1;
  double last = -1;
  int crossings = 0;
  for (std::size_t i = 1; i < x.size(); ++i) {
    if (x[i - 1] < 0 && x[i] >= 0) {
      const double at = static_cast<double>(i - 1) + (-x[i - 1]) / (x[i] - x[i - 1]);
      if (first < 0) first = at;
      last = at;
      ++crossings;
    }
  }
  return crossings > 1 ? (last - first) / (crossings - 1) : 0;
}

template <typename T>
std::vector<double> Channel(const void* data, std::int64_t frames, int channels, int channel, double centre) {
  std::vector<double> out;
  const auto* p = static_cast<const T*>(data);
  for (std::int64_t f = 0; f < frames; ++f) out.push_back(static_cast<double>(p[f * channels + channel]) - centre);
  return out;
}

TEST_F(StretchTest, HandWorkedShorteningAndLengthening) {
  // At 200 Hz the period is searched from 1 to 4 frames over 2 frames of
  // correlation. Shortening by half: at s = 0 the best period is 3
  // (c = 1×1 + 2×8 = 17); frames 0-2 blend with 3-5: 1, (2×2 + 1×8)/3 = 4,
  // 0; the step is 3 frames and no copy. At s = 6 (c(3) = 1 + 4 = 5):
  // 1, (2×2 + 1×2)/3 = 2, 0.
  const std::vector<float> x = {1, 2, 0, 1, 8, 0, 1, 2, 0, 1, 2, 0};
  const int source = FloatSound(x, 200);
  const int shorter = MakeSoftSound(1, 32, 200, 6, 1);
  ASSERT_EQ(TimeStretchPcm(source, shorter), 0);
  EXPECT_EQ(Floats(shorter), (std::vector<float>{1, 4, 0, 1, 2, 0}));

  // Doubling the first six frames: period 3 played, then played again
  // blending back (1, (2×8 + 1×2)/3 = 6, 0); then periods of 1 at s = 3, 4
  // and 5, the last one past the source's end reading silence.
  const int six = FloatSound({1, 2, 0, 1, 8, 0}, 200);
  const int longer = MakeSoftSound(1, 32, 200, 12, 1);
  ASSERT_EQ(TimeStretchPcm(six, longer), 0);
  EXPECT_EQ(Floats(longer), (std::vector<float>{1, 2, 0, 1, 6, 0, 1, 8, 8, 0, 0, 0}));
}

// At 500,000,000 Hz every period searched (2,500,000 to 10,000,000 frames)
// reaches past twelve frames, so no correlation is positive and the
// shortest period is taken: lengthening plays the frames once and then
// silence, and shortening crossfades into a step that leaves the
// destination before it is filled, which ends in silence. The search
// costs only what the frames hold (at the rate's own reach it would take
// some 10^13 products per step and never end).
TEST_F(StretchTest, AHugeRateSearchesOnlyTheFramesThereAre) {
  const std::vector<float> x = {1, 2, 0, 1, 8, 0, 1, 2, 0, 1, 2, 0};
  const int source = FloatSound(x, 500000000);
  ASSERT_NE(source, -1);
  const int longer = MakeSoftSound(1, 32, 500000000, 24, 1);
  ASSERT_EQ(TimeStretchPcm(source, longer), 0);
  std::vector<float> want = x;
  want.resize(24, 0.0f);
  EXPECT_EQ(Floats(longer), want);
  const int shorter = MakeSoftSound(1, 32, 500000000, 6, 1);
  ASSERT_EQ(TimeStretchPcm(source, shorter), 0);
  EXPECT_EQ(Floats(shorter), std::vector<float>(6, 0.0f));
}

TEST_F(StretchTest, HandWorkedResampleOfOneFrameToTwo) {
  // Output 0 lies half a frame after the only input frame: sinc(0.5) =
  // 16,384 × 16,384 / (64 × 402) = 10,433, window 8,192 + 16,382 / 2 =
  // 16,383, weight 10,432. Output 1 lies a whole frame after it, where the
  // sinc is 0.
  const int source = FloatSound({1.0f}, 44100);
  const int destination = MakeSoftSound(1, 32, 44100, 2, 1);
  ASSERT_EQ(ResampleSoftSound(source, destination), 0);
  EXPECT_EQ(Floats(destination), (std::vector<float>{10432.0f / 16384.0f, 0.0f}));
}

TEST_F(StretchTest, RefusalsWriteNothing) {
  const int a = FloatSound({0.5f, 0.5f, 0.5f, 0.5f}, 8000);
  const int same = FloatSound({9, 9, 9, 9}, 8000);
  const int otherRate = MakeSoftSound(1, 32, 11025, 8, 1);
  const int pcm = MakeSoftSound(1, 16, 8000, 8, 0);
  const int player = MakeSoftSoundPlayer(1, 32, 8000, 1);
  EXPECT_EQ(TimeStretchPcm(a, same), -1);  // equal lengths
  EXPECT_EQ(ResampleSoftSound(a, same), -1);
  EXPECT_EQ(Floats(same), (std::vector<float>{9, 9, 9, 9}));
  EXPECT_EQ(TimeStretchPcm(a, otherRate), -1);
  EXPECT_EQ(TimeStretchPcm(a, pcm), -1);
  EXPECT_EQ(ResampleSoftSound(player, a), -1);
}

// A sine of the given period in every sample type and channel count,
// stretched to half and to twice its length: the length is the
// destination's and the period stays.
TEST_F(StretchTest, TimeStretchKeepsThePeriod) {
  struct Case {
    const char* what;
    int rate, bits, isFloat, channels;
    double period, factor, tolerance;
  };
  // The correlation window is not a whole number of periods, so the best
  // match may lie a frame off the true period, and the splices move the
  // mean period by a fraction of a frame: each case allows what it
  // measured (0, 0.31, 0.30, 0 and 1.07 frames) and little more.
  const Case cases[] = {
      {"float mono, 44,100 Hz, twice as long", 44100, 32, 1, 1, 100, 2.0, 0.01},
      {"float mono, half as long", 8000, 32, 1, 1, 100, 0.5, 0.35},
      {"16-bit stereo, twice as long", 8000, 16, 0, 2, 100, 2.0, 0.35},
      {"16-bit stereo, two thirds", 8000, 16, 0, 2, 80, 2.0 / 3, 0.01},
      {"8-bit mono, half as long", 8000, 8, 0, 1, 120, 0.5, 1.1},
  };
  for (const Case& c : cases) {
    const std::int64_t frames = c.rate / 4;
    const int source = MakeSoftSound(c.channels, c.bits, c.rate, frames, c.isFloat);
    const auto nd = static_cast<std::int64_t>(static_cast<double>(frames) * c.factor);
    const int destination = MakeSoftSound(c.channels, c.bits, c.rate, nd, c.isFloat);
    ASSERT_NE(destination, -1) << c.what;
    void* data = GetSoftSoundHandleData(source)->Samples;
    for (std::int64_t f = 0; f < frames; ++f) {
      const double v = std::sin(2 * kPi * static_cast<double>(f) / c.period);
      for (int ch = 0; ch < c.channels; ++ch) {
        const std::int64_t i = f * c.channels + ch;
        if (c.isFloat != 0) static_cast<float*>(data)[i] = static_cast<float>(0.8 * v);
        if (c.bits == 16) static_cast<std::int16_t*>(data)[i] = static_cast<std::int16_t>((ch == 0 ? 20000 : -9000) * v);
        if (c.bits == 8 && c.isFloat == 0) static_cast<std::uint8_t*>(data)[i] = static_cast<std::uint8_t>(128 + 100 * v);
      }
    }
    ASSERT_EQ(TimeStretchPcm(source, destination), 0) << c.what;
    const SoftSoundHandleData* out = GetSoftSoundHandleData(destination);
    EXPECT_EQ(out->SampleCount, nd) << c.what;
    // The steps near the end of the source splice what is left, so the
    // period is measured before them.
    const std::int64_t measured = nd * 4 / 5;
    for (int ch = 0; ch < c.channels; ++ch) {
      std::vector<double> wave;
      if (c.isFloat != 0) wave = Channel<float>(out->Samples, measured, c.channels, ch, 0);
      if (c.bits == 16) wave = Channel<std::int16_t>(out->Samples, measured, c.channels, ch, 0);
      if (c.bits == 8 && c.isFloat == 0) wave = Channel<std::uint8_t>(out->Samples, measured, c.channels, ch, 128);
      EXPECT_NEAR(MeasurePeriod(wave), c.period, c.tolerance) << c.what << " channel " << ch;
    }
    DeleteSoftSound(source);
    DeleteSoftSound(destination);
  }
}

// Near the source's end a step whose period no longer fits copies nothing
// and moves on by the previous step's length: the frames it passes over are
// written too (as silence, the source being used up), never left as they
// were. Each destination starts filled with a value no stretch can make.
TEST_F(StretchTest, EveryFrameOfTheDestinationIsWritten) {
  struct Case {
    int rate, channels;
    std::int64_t frames, destination;
  };
  const Case cases[] = {{8000, 1, 1167, 816}, {8000, 2, 3301, 2970}, {8000, 1, 1652, 1569},
                        {22050, 1, 779, 545},  {22050, 2, 1264, 884}, {8000, 1, 1167, 2334}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.frames) + " to " + std::to_string(c.destination));
    std::vector<float> tone(static_cast<std::size_t>(c.frames * c.channels));
    for (std::size_t i = 0; i < tone.size(); ++i)
      tone[i] = static_cast<float>(0.5 * std::sin(2 * kPi * 300.0 * static_cast<double>(i / c.channels) / c.rate));
    const int source = FloatSound(tone, c.rate, c.channels);
    const int destination = MakeSoftSound(c.channels, 32, c.rate, c.destination, 1);
    auto* y = static_cast<float*>(GetSoftSoundHandleData(destination)->Samples);
    std::fill(y, y + c.destination * c.channels, 1000.0f);
    ASSERT_EQ(TimeStretchPcm(source, destination), 0);
    const std::vector<float> out = Floats(destination);
    EXPECT_EQ(std::count(out.begin(), out.end(), 1000.0f), 0);
    DeleteSoftSound(source);
    DeleteSoftSound(destination);
  }
}

TEST_F(StretchTest, ResamplingChangesPitchAndLengthTogether) {
  std::vector<float> tone(2000);
  for (std::size_t i = 0; i < tone.size(); ++i) tone[i] = static_cast<float>(0.5 * std::sin(2 * kPi * i / 50.0));
  const int source = FloatSound(tone, 8000);
  const int destination = MakeSoftSound(1, 32, 8000, 3000, 1);
  ASSERT_EQ(ResampleSoftSound(source, destination), 0);
  const std::vector<float> out = Floats(destination);
  std::vector<double> middle(out.begin() + 200, out.end() - 200);
  EXPECT_NEAR(MeasurePeriod(middle), 75.0, 0.05);
  double peak = 0;
  for (const double v : middle) peak = std::max(peak, std::abs(v));
  EXPECT_NEAR(peak, 0.5, 0.02);

  // 16-bit data goes through float and back.
  const int pcmSource = MakeSoftSound(1, 16, 8000, 2000, 0);
  const int pcmDestination = MakeSoftSound(1, 16, 8000, 1000, 0);
  auto* s = static_cast<std::int16_t*>(GetSoftSoundHandleData(pcmSource)->Samples);
  for (int i = 0; i < 2000; ++i) s[i] = static_cast<std::int16_t>(16000 * std::sin(2 * kPi * i / 50.0));
  ASSERT_EQ(ResampleSoftSound(pcmSource, pcmDestination), 0);
  const std::vector<double> half =
      Channel<std::int16_t>(GetSoftSoundHandleData(pcmDestination)->Samples, 900, 1, 0, 0);
  EXPECT_NEAR(MeasurePeriod(std::vector<double>(half.begin() + 100, half.end())), 25.0, 0.05);
}

// Loads a 16-bit mono sine with a pitch or speed change in the settings;
// the handle holds float samples whose length and period are measured.
class PitchSpeedLoadTest : public StretchTest {
 protected:
  static testsupport::WaveBytes ToneWave(int frames, int rate, double period) {
    std::vector<std::int16_t> samples(static_cast<std::size_t>(frames));
    for (int i = 0; i < frames; ++i)
      samples[static_cast<std::size_t>(i)] = static_cast<std::int16_t>(12000 * std::sin(2 * kPi * i / period));
    return testsupport::BuildRiffWave(
        {{"fmt ", testsupport::WaveFmtBody(1, 1, rate, 16)}, {"data", testsupport::WavePcm16(samples)}});
  }
  static void Ask(int pitch, float pitchRate, int speed, float speedRate) {
    SoundLoadSettings& settings = SoundSystemData.LoadSettings;
    settings.PitchChange = pitch;
    settings.PitchRate = pitchRate;
    settings.SpeedChange = speed;
    settings.SpeedRate = speedRate;
  }
  static int LoadTone(int frames, int rate, double period, int pitch, float pitchRate, int speed, float speedRate) {
    const testsupport::WaveBytes file = ToneWave(frames, rate, period);
    Ask(pitch, pitchRate, speed, speedRate);
    const int handle = LoadSoundFromMemoryImage(file.data(), file.size(), 1, -1);
    Ask(0, 1.0f, 0, 1.0f);
    return handle;
  }
};

TEST_F(PitchSpeedLoadTest, PitchChangesKeepTheLengthAndSpeedChangesKeepThePitch) {
  struct Case {
    const char* what;
    int pitch;
    float pitchRate;
    int speed;
    float speedRate;
    std::int64_t frames;
    double period;
  };
  const Case cases[] = {
      {"pitch 2: one stage", 1, 2.0f, 0, 1.0f, 4000, 60},
      {"pitch 3: a halving pass, then 1.5", 1, 3.0f, 0, 1.0f, 4000, 40},
      {"pitch 8: two halving passes, then 2", 1, 8.0f, 0, 1.0f, 4000, 15},
      {"pitch 1: unchanged", 1, 1.0f, 0, 1.0f, 4000, 120},
      {"speed 0.5: half as long", 0, 1.0f, 1, 0.5f, 2000, 120},
      {"speed 2: twice as long", 0, 1.0f, 1, 2.0f, 8000, 120},
  };
  for (const Case& c : cases) {
    const int handle = LoadTone(4000, 8000, 120, c.pitch, c.pitchRate, c.speed, c.speedRate);
    ASSERT_NE(handle, -1) << c.what;
    const SoundHandleData* sound = GetSoundHandleData(handle);
    // The float WAVE of the rebuild is decoded to 16 bits like any other.
    EXPECT_EQ(sound->Format.wBitsPerSample, 16) << c.what;
    EXPECT_EQ(GetSoundHandleTotalSamples(handle), c.frames) << c.what;
    const std::vector<double> wave = Channel<std::int16_t>(sound->Pcm, c.frames - 400, 1, 0, 0);
    EXPECT_NEAR(MeasurePeriod(std::vector<double>(wave.begin() + 200, wave.end())), c.period, c.period * 0.01)
        << c.what;
    Handle_Delete(handle);
  }
  EXPECT_EQ(HandleManagerArray[HandleType_SoftSound].Num, 0) << "every temporary soft sound is gone";
}

TEST_F(PitchSpeedLoadTest, ARateThatAsksForAnEmptySoundFailsTheLoad) {
  EXPECT_EQ(LoadTone(4000, 8000, 120, 0, 1.0f, 1, 0.0f), -1);
  EXPECT_EQ(LoadTone(4000, 8000, 120, 1, -2.0f, 0, 1.0f), -1);
  EXPECT_EQ(LoadTone(4000, 8000, 120, 1, std::numeric_limits<float>::infinity(), 0, 1.0f), -1);
  EXPECT_EQ(LoadTone(4000, 8000, 120, 0, 1.0f, 1, std::numeric_limits<float>::quiet_NaN()), -1);
  EXPECT_EQ(HandleManagerArray[HandleType_Sound].Num, 0);
  EXPECT_EQ(HandleManagerArray[HandleType_SoftSound].Num, 0);
}

TEST_F(PitchSpeedLoadTest, ALoadByPathTakesTheSameRoute) {
  testsupport::GameFolderFixture folder;
  const testsupport::WaveBytes file = ToneWave(4000, 8000, 120);
  folder.WriteFile("Data/Tone.wav", std::string_view(reinterpret_cast<const char*>(file.data()), file.size()));
  Ask(0, 1.0f, 1, 2.0f);
  LoadSoundParams params{};
  InitLoadSoundParams(&params);
  const int handle = LoadSoundFile(&params, folder.WindowsPath("Data/Tone.wav").c_str(), 1, -1, 0, nullptr);
  InitLoadSoundParams(&params);
  const int missing = LoadSoundFile(&params, folder.WindowsPath("Data/None.wav").c_str(), 1, -1, 0, nullptr);
  Ask(0, 1.0f, 0, 1.0f);
  ASSERT_NE(handle, -1);
  EXPECT_EQ(GetSoundHandleTotalSamples(handle), 8000);
  EXPECT_EQ(missing, -1);
  EXPECT_EQ(HandleManagerArray[HandleType_SoftSound].Num, 0);
}

}  // namespace
