// Sound handles: buffers taking turns, volume and pan scales, frequency,
// position and time, duplicates sharing their PCM, and the window pause.
#include <atomic>
#include <climits>
#include <limits>
#include <string>
#include <thread>

#include "DxSystem.h"
#include "SoundTestUtil.h"
#include "Support/FakeDirectSound.h"

namespace {

using namespace GameLib;
using soundtest::MakeSound;
using soundtest::PcmFormat;

SoundHandleData* Data(int handle) { return reinterpret_cast<SoundHandleData*>(Handle_GetData(handle)); }

class SoundHandleTest : public soundtest::SoundTest {
 protected:
  // One second of 16-bit mono at 44,100 Hz.
  int Mono(int buffers) { return MakeSound(PcmFormat(1, 16, 44100), nullptr, 88200, buffers); }
  static std::uint32_t PlayBytes(SoundBufferData& buffer) {
    std::uint32_t position = 0;
    SoundBuf_GetPosition(&buffer, &position, nullptr);
    return position;
  }
};

TEST(SoundTimeTest, ConversionsKeepTheFullProduct) {
  struct Case {
    int rate;
    std::int64_t in;
    std::int64_t samples;  // MillisecondsToSamples(rate, in)
    std::int64_t ms;       // SamplesToMilliseconds(rate, in)
  };
  const Case cases[] = {
      {44100, 1000, 44100, 22},
      // A millisecond's first sample: 44.1 rounds up, a sample's millisecond down.
      {44100, 1, 45, 0},
      {48000, 2000, 96000, 41},
      // 10^15 × 48,000 overflows 64 bits before the division.
      {48000, 1000000000000000, 48000000000000000, 20833333333333},
      {0, 5000, 0, 0},
      // A result past the 64-bit range stops at its largest value, never
      // wrapping to -1 (the value that means "none" to the loop setters).
      {44100, 1000000000000000000, LLONG_MAX, 22675736961451247},
      {1, LLONG_MAX, 9223372036854776, LLONG_MAX},
      {44100, -1000000000000000000, -LLONG_MAX, -22675736961451247},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MillisecondsToSamples(c.rate, c.in), c.samples) << c.rate << " " << c.in;
    EXPECT_EQ(SamplesToMilliseconds(c.rate, c.in), c.ms) << c.rate << " " << c.in;
  }
}

// A time a sound tells, set again, tells the same time, and so does any
// whole millisecond set where the rate gives every millisecond a sample of
// its own: for normal and stream sounds at the common rates, every
// millisecond of two seconds.
TEST_F(SoundHandleTest, ATimeSetTellsTheSameTimeBack) {
  for (const int rate : {8000, 11025, 22050, 32000, 44100, 48000, 96000}) {
    for (const bool stream : {false, true}) {
      SCOPED_TRACE(std::to_string(rate) + (stream ? " stream" : ""));
      const int h = MakeSound(PcmFormat(2, 16, rate), nullptr, static_cast<std::uint32_t>(rate) * 4 * 2, 1);
      if (stream) ASSERT_EQ(ConvertSoundHandleToStream(h), 0);
      for (int ms = 0; ms < 2000; ++ms) {
        ASSERT_EQ(SetSoundHandleCurrentTime(ms, h), 0);
        ASSERT_EQ(GetSoundHandleCurrentTime(h), ms);
      }
      // From sample positions: the time told, set again, tells itself.
      for (std::int64_t sample = 0; sample < rate * 2; sample += 7) {
        ASSERT_EQ(SetSoundHandleCurrentPosition(sample * 4, h), 0);
        const std::int64_t told = GetSoundHandleCurrentTime(h);
        ASSERT_EQ(SetSoundHandleCurrentTime(told, h), 0);
        ASSERT_EQ(GetSoundHandleCurrentTime(h), told) << "sample " << sample;
      }
      Handle_Delete(h);
    }
  }
}

TEST_F(SoundHandleTest, VolumeFollowsTheCurveOfTheFlag) {
  const int h = Mono(2);
  ASSERT_GE(h, 0);
  struct Case {
    int curveFlag;
    int volume;
    int level;  // 1/100 dB
  };
  const Case cases[] = {
      {0, 255, 0},      {0, 128, -1496}, {0, 1, -10000}, {0, 0, -10000}, {0, -40, -10000},
      {0, 300, 352},    {1, 128, -299},  {1, 1, -2406},  {1, 255, 0},
  };
  for (const Case& c : cases) {
    SetSoundVolumeCurveFlag(c.curveFlag);
    ASSERT_EQ(SetSoundHandleVolume(c.volume, h), 0);
    EXPECT_EQ(GetSoundHandleVolumeDb(0, h), c.level + 10000) << c.curveFlag << " " << c.volume;
    EXPECT_EQ(GetSoundHandleVolumeDb(7, h), c.level + 10000);
    EXPECT_EQ(Data(h)->Buffers[1].Volume[3], c.level);
    EXPECT_EQ(Data(h)->ChannelVolume255[5], std::max(c.volume, 0));
  }
  SetSoundVolumeCurveFlag(0);
  EXPECT_EQ(GetSoundHandleVolumeDb(8, h), -1);

  // In decibels: 0 dB is 256 on the 0..255 scale; no upper clamp.
  ASSERT_EQ(SetSoundHandleVolumeDb(10000, h), 0);
  EXPECT_EQ(Data(h)->ChannelVolume255[0], 256);
  EXPECT_EQ(GetSoundHandleVolumeDb(0, h), 10000);
  ASSERT_EQ(SetSoundHandleVolumeDb(10000 - 1496, h), 0);
  EXPECT_EQ(Data(h)->ChannelVolume255[0], 128);  // 10^(-0.2992) × 256 = 128.0…
  ASSERT_EQ(SetSoundHandleVolumeDb(-5, h), 0);
  EXPECT_EQ(GetSoundHandleVolumeDb(0, h), 0);
  EXPECT_EQ(Data(h)->ChannelVolume255[0], 2);  // 10^-2 × 256
  ASSERT_EQ(SetSoundHandleVolumeDb(10300, h), 0);
  EXPECT_EQ(GetSoundHandleVolumeDb(0, h), 10300);
  // The ends of the int range: the lowest value is the quietest level, not
  // a wrapped loud one, and the highest keeps its level with the 0..255
  // value held at the top of its range.
  ASSERT_EQ(SetSoundHandleVolumeDb(INT_MIN, h), 0);
  EXPECT_EQ(GetSoundHandleVolumeDb(0, h), 0);
  EXPECT_EQ(Data(h)->Buffers[0].Volume[0], -10000);
  EXPECT_EQ(Data(h)->ChannelVolume255[0], 2);
  ASSERT_EQ(SetSoundHandleVolumeDb(INT_MAX, h), 0);
  EXPECT_EQ(GetSoundHandleVolumeDb(0, h), INT_MAX);
  EXPECT_EQ(Data(h)->ChannelVolume255[0], INT_MAX);
}

TEST_F(SoundHandleTest, PanIsClampedAndFrequencyMinusOneIsTheDataRate) {
  const int h = Mono(3);
  const int cases[][2] = {{12000, 10000}, {-20000, -10000}, {2500, 2500}};
  for (const auto& c : cases) {
    ASSERT_EQ(SetSoundHandlePan(c[0], h), 0);
    EXPECT_EQ(GetSoundHandlePan(h), c[1]);
    EXPECT_EQ(Data(h)->Pan, c[1]);
    EXPECT_EQ(Data(h)->Buffers[2].Pan, c[1]);
  }
  EXPECT_EQ(GetSoundHandleFrequency(h), 44100);
  ASSERT_EQ(SetSoundHandleFrequency(22050, h), 0);
  EXPECT_EQ(GetSoundHandleFrequency(h), 22050);
  EXPECT_EQ(Data(h)->Buffers[1].Resampling, 1);
  ASSERT_EQ(SetSoundHandleFrequency(-1, h), 0);
  EXPECT_EQ(Data(h)->Frequency, 0);
  EXPECT_EQ(GetSoundHandleFrequency(h), 44100);
  EXPECT_EQ(Data(h)->Buffers[1].Frequency, -1);
}

TEST_F(SoundHandleTest, BuffersTakeTurnsAndGoOnWhereTheLastOneStood) {
  const int h = Mono(3);
  SoundHandleData* s = Data(h);
  ASSERT_EQ(s->BufferCount, 3);
  ASSERT_EQ(PlaySoundHandle(h, kSoundPlayBackground, 0), 0);
  EXPECT_EQ(s->CurrentBuffer, 1);
  Mix(100);
  ASSERT_EQ(PlaySoundHandle(h, kSoundPlayBackground, 0), 0);
  EXPECT_EQ(s->CurrentBuffer, 2);
  EXPECT_EQ(PlayBytes(s->Buffers[2]), 200u);  // where buffer 1 stood
  Mix(50);
  ASSERT_EQ(PlaySoundHandle(h, kSoundPlayBackground, 0), 0);
  EXPECT_EQ(s->CurrentBuffer, 0);
  EXPECT_EQ(PlayBytes(s->Buffers[0]), 300u);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(s->Buffers[i].Playing, 1) << i;
  EXPECT_EQ(CheckSoundHandlePlaying(h), 1);

  // All three play: the call starts nothing but moves the turn on.
  const std::uint32_t before = PlayBytes(s->Buffers[1]);
  EXPECT_EQ(PlaySoundHandle(h, kSoundPlayBackground, 0), 0);
  EXPECT_EQ(s->CurrentBuffer, 1);
  EXPECT_EQ(PlayBytes(s->Buffers[1]), before);

  // With the top flag the playing buffer starts again from the beginning.
  EXPECT_EQ(PlaySoundHandle(h, kSoundPlayBackground, 1), 0);
  EXPECT_EQ(s->CurrentBuffer, 2);
  EXPECT_EQ(PlayBytes(s->Buffers[2]), 0u);
  EXPECT_EQ(s->Buffers[2].Playing, 1);

  // Mode 1 lets the buffers end; mode 0 stops them at once.
  ASSERT_EQ(PlaySoundHandle(h, kSoundPlayLoop, 1), 0);
  EXPECT_EQ(s->Buffers[0].Loop, 1);
  ASSERT_EQ(StopSoundHandle(h, 1), 0);
  EXPECT_EQ(s->Buffers[0].Loop, 0);
  EXPECT_EQ(s->Buffers[0].Playing, 1);
  ASSERT_EQ(StopSoundHandle(h, 0), 0);
  EXPECT_EQ(CheckSoundHandlePlaying(h), 0);
}

// A buffer that played to its end stands there, and a position at the end
// is refused: going on from the previous buffer's place would leave the
// replay at the end, where it reports success and plays nothing. The replay
// starts from the beginning instead.
TEST_F(SoundHandleTest, ASoundPlayedToItsEndStartsAgainFromTheBeginning) {
  std::vector<std::int16_t> pcm(100);
  for (int i = 0; i < 100; ++i) pcm[static_cast<std::size_t>(i)] = static_cast<std::int16_t>(1000 + i);
  const int h = MakeSound(PcmFormat(1, 16, 44100), pcm.data(), 200, 1);
  ASSERT_EQ(PlaySoundHandle(h, kSoundPlayBackground, 0), 0);
  Mix(300);
  ASSERT_EQ(CheckSoundHandlePlaying(h), 0);
  SoundBufferData& buffer = Data(h)->Buffers[0];
  EXPECT_EQ(PlayBytes(buffer), 200u);
  EXPECT_EQ(SoundBuf_SetPosition(&buffer, 200), -1);

  ASSERT_EQ(PlaySoundHandle(h, kSoundPlayBackground, 0), 0);
  EXPECT_EQ(CheckSoundHandlePlaying(h), 1);
  EXPECT_EQ(PlayBytes(buffer), 0u);
  const std::vector<std::int16_t> heard = Left(Mix(100));
  EXPECT_EQ(heard, pcm);
}

TEST_F(SoundHandleTest, TimeSetBeforePlayingIsWhereTheSoundStarts) {
  // Three seconds of 16-bit stereo at 44,100 Hz.
  const int h = MakeSound(PcmFormat(2, 16, 44100), nullptr, 44100 * 4 * 3, 2);
  EXPECT_EQ(GetSoundHandleTotalSamples(h), 132300);
  EXPECT_EQ(GetSoundHandleTotalTime(h), 3000);
  ASSERT_EQ(SetSoundHandleCurrentTime(2000, h), 0);
  EXPECT_EQ(GetSoundHandleCurrentPosition(h), 352800);
  EXPECT_EQ(GetSoundHandleCurrentTime(h), 2000);
  ASSERT_EQ(PlaySoundHandle(h, kSoundPlayBackground, 0), 0);
  EXPECT_EQ(Data(h)->CurrentBuffer, 1);
  EXPECT_EQ(GetSoundHandleCurrentPosition(h), 352800);
  // Past the end of the data the position is refused.
  EXPECT_EQ(SetSoundHandleCurrentTime(3000, h), -1);
  EXPECT_EQ(SetSoundHandleCurrentPosition(-4, h), -1);
  // Times far beyond the end are refused too, also where samples × frame
  // size passes 64 bits: 104,573,379,102,662,358 ms are 2^62 + 22,083
  // frames, whose bytes would wrap to 88,332, half a second in.
  for (const std::int64_t ms : {std::int64_t{104573379102662358}, std::int64_t{1000000000000000000},
                                std::numeric_limits<std::int64_t>::max()}) {
    EXPECT_EQ(SetSoundHandleCurrentTime(ms, h), -1) << ms;
    EXPECT_EQ(GetSoundHandleCurrentTime(h), 2000) << ms;
  }
}

TEST_F(SoundHandleTest, AStreamRefusesTimesBeyondItsEnd) {
  const int h = MakeSound(PcmFormat(2, 16, 44100), nullptr, 44100 * 4, 1);
  ASSERT_EQ(ConvertSoundHandleToStream(h), 0);
  ASSERT_EQ(Data(h)->IsStream, 1);
  ASSERT_EQ(SetSoundHandleCurrentTime(500, h), 0);
  EXPECT_EQ(GetSoundHandleCurrentTime(h), 500);
  EXPECT_EQ(SetSoundHandleCurrentTime(104573379102662358, h), -1);
  EXPECT_EQ(SetSoundHandleCurrentTime(std::numeric_limits<std::int64_t>::max(), h), -1);
  EXPECT_EQ(GetSoundHandleCurrentTime(h), 500);
}

TEST_F(SoundHandleTest, DuplicatesShareThePcmAndItsCount) {
  std::vector<std::int16_t> pcm(400);
  for (std::size_t i = 0; i < pcm.size(); ++i) pcm[i] = static_cast<std::int16_t>(i * 3);
  const int source = MakeSound(PcmFormat(1, 16, 22050), pcm.data(), 800, 2);
  const int copy = DuplicateSoundHandle(source, 25);
  ASSERT_GE(copy, 0);
  SoundHandleData* s = Data(source);
  SoundHandleData* d = Data(copy);
  EXPECT_EQ(d->BufferCount, 10);
  EXPECT_EQ(d->Pcm, s->Pcm);
  EXPECT_EQ(*s->PcmRefCount, 2);
  EXPECT_EQ(d->Frequency, 22050);
  EXPECT_EQ(d->Buffers[9].Memory, s->Buffers[0].Memory);
  EXPECT_EQ(std::memcmp(d->Buffers[4].Memory->Samples, pcm.data(), 800), 0);

  ASSERT_EQ(Handle_Delete(source), 0);
  EXPECT_EQ(*d->PcmRefCount, 1);
  // The copy keeps the shared data alive.
  EXPECT_EQ(std::memcmp(d->Buffers[0].Memory->Samples, pcm.data(), 800), 0);
  EXPECT_EQ(PlaySoundHandle(copy, kSoundPlayBackground, 1), 0);
  EXPECT_EQ(DuplicateSoundHandle(source, 1), -1);
}

TEST_F(SoundHandleTest, PauseStopsWhatPlaysAndResumeRestartsOnlyThat) {
  const int looping = Mono(1);
  const int stopped = Mono(1);
  ASSERT_EQ(PlaySoundHandle(looping, kSoundPlayLoop, 1), 0);
  ASSERT_EQ(PlaySoundHandle(stopped, kSoundPlayBackground, 1), 0);
  ASSERT_EQ(StopSoundHandle(stopped, 0), 0);

  ASSERT_EQ(SetAllSoundHandlesPaused(1), 0);
  SoundBufferData& buffer = Data(looping)->Buffers[0];
  EXPECT_EQ(buffer.Playing, 0);
  EXPECT_EQ(CheckSoundHandlePlaying(looping), 1);  // counted as it was before the pause
  EXPECT_EQ(CheckSoundHandlePlaying(stopped), 0);
  ASSERT_EQ(SetAllSoundHandlesPaused(1), 0);        // a second pause changes nothing
  EXPECT_EQ(Data(looping)->WasPlaying[0], 1);

  ASSERT_EQ(SetAllSoundHandlesPaused(0), 0);
  EXPECT_EQ(buffer.Playing, 1);
  EXPECT_EQ(buffer.Loop, 1);
  EXPECT_EQ(Data(looping)->PausedBySystem[0], 0);
  EXPECT_EQ(Data(stopped)->Buffers[0].Playing, 0);
}

TEST_F(SoundHandleTest, PlayingToTheEndReturnsWhenTheSoundEndsOrTheProgramDoes) {
  const int h = MakeSound(PcmFormat(1, 16, 44100), nullptr, 2000, 1);
  std::atomic<bool> done{false};
  std::thread mixer([&] {
    while (!done.load()) {
      std::vector<std::int16_t> out(200);
      MixPlayingBuffers(out.data(), out.data() + 1, 4, 100);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  EXPECT_EQ(PlaySoundHandle(h, kSoundPlayNormal, 1), 0);
  EXPECT_EQ(CheckSoundHandlePlaying(h), 0);
  done = true;
  mixer.join();

  // Nothing mixes now: only the end of the program ends the wait.
  SetQuitFlag();
  EXPECT_EQ(PlaySoundHandle(h, kSoundPlayNormal, 1), 0);
  EXPECT_EQ(CheckSoundHandlePlaying(h), 1);
  ClearQuitFlag();
}

TEST_F(SoundHandleTest, BadHandlesAndAStoppedSystemAreRefused) {
  const int h = Mono(1);
  const int music = Handle_Add(HandleType_Music, 0, -1);
  for (const int bad : {-1, 0, h + 1, music}) {
    EXPECT_EQ(PlaySoundHandle(bad, 1, 1), -1) << bad;
    EXPECT_EQ(StopSoundHandle(bad, 0), -1);
    EXPECT_EQ(CheckSoundHandlePlaying(bad), -1);
    EXPECT_EQ(SetSoundHandleVolume(100, bad), -1);
    EXPECT_EQ(GetSoundHandlePan(bad), -1);
    EXPECT_EQ(GetSoundHandleCurrentTime(bad), -1);
    EXPECT_EQ(GetSoundHandleTotalSamples(bad), -1);
    EXPECT_EQ(DuplicateSoundHandle(bad, 1), -1);
    EXPECT_EQ(CreateSoundHandleBuffers(nullptr, 0, 0, 1, bad, -1, 0), -1);
  }
  // A link handle cannot make a stream sound.
  const int other = CreateSoundHandle(0, 0, 0);
  EXPECT_EQ(CreateSoundHandleBuffers(nullptr, 0, 1, 1, other, h, 0), -1);

  ASSERT_EQ(ShutdownSoundSystem(), 0);
  EXPECT_EQ(CreateSoundHandle(0, 0, 0), -1);
  EXPECT_EQ(SetAllSoundHandlesPaused(1), -1);
  EXPECT_EQ(CheckSoundHandlePlaying(h), -1);
}

TEST_F(SoundHandleTest, AStreamSoundHasOneBufferAndIsListed) {
  const int h = CreateSoundHandle(0, 0, 0);
  const auto format = PcmFormat(2, 16, 44100);
  ASSERT_EQ(CreateSoundHandleBuffers(&format, 4000, 1, 5, h, -1, 0), 0);
  EXPECT_EQ(Data(h)->BufferCount, 1);
  EXPECT_EQ(Data(h)->IsStream, 1);
  EXPECT_EQ(SoundSystemData.StreamSoundListFirst.Next->Handle, h);
  EXPECT_EQ(DuplicateSoundHandle(h, 1), -1);
  ASSERT_EQ(Handle_Delete(h), 0);
  EXPECT_EQ(SoundSystemData.StreamSoundListFirst.Next, &SoundSystemData.StreamSoundListLast);
}

// Under DirectSound every buffer holds its own copy of the samples, and a
// buffer takes its loop flag only when it starts.
class DirectSoundHandleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Sound_ResetForTests();
    SoundOutput_SetLogicalProcessorCount(1);
    SoundOutput_UseDirectSoundDevice(&device_);
    ASSERT_EQ(StartupSoundSystem(), 0);
  }
  void TearDown() override { Sound_ResetForTests(); }
  testsupport::FakeDirectSound device_;
};

TEST_F(DirectSoundHandleTest, CopiesGetThePcmAndStoppingAtTheEndRestartsWithoutLooping) {
  const auto format = PcmFormat(1, 16, 22050);
  const int h = CreateSoundHandle(0, 0, 0);
  ASSERT_EQ(CreateSoundHandleBuffers(&format, 8, 0, 1, h, -1, 0), 0);
  const std::vector<std::uint8_t> pcm = {1, 0, 0xFE, 0xFF, 3, 0, 0xFC, 0xFF};
  SoundHandleData* s = Data(h);
  s->Pcm = DXALLOC(8);
  std::memcpy(s->Pcm, pcm.data(), 8);
  s->PcmRefCount = static_cast<std::int32_t*>(DXALLOC(4));
  *s->PcmRefCount = 1;
  s->PcmBytes = 8;

  const int copy = DuplicateSoundHandle(h, 2);
  ASSERT_GE(copy, 0);
  ASSERT_EQ(device_.buffers.size(), 7u);  // the silent buffer, three tone buffers, the source's, two copies
  EXPECT_EQ(device_.buffers[5]->bytes, pcm);
  EXPECT_EQ(device_.buffers[6]->bytes, pcm);

  ASSERT_EQ(PlaySoundHandle(copy, kSoundPlayLoop, 1), 0);
  testsupport::FakeDirectSoundBuffer& ds = *device_.buffers[6];
  ASSERT_TRUE(ds.playing);
  EXPECT_EQ(ds.journal.back(), "Play 1");
  ds.journal.clear();
  ASSERT_EQ(StopSoundHandle(copy, 1), 0);
  EXPECT_EQ(ds.journal, (std::vector<std::string>{"Stop", "Play 0"}));
  EXPECT_TRUE(ds.playing);
  ASSERT_EQ(StopSoundHandle(copy, 0), 0);
  EXPECT_FALSE(ds.playing);
}

}  // namespace
