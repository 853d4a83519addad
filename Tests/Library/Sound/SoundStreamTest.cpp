// Stream sounds played through the null output in 10 ms passes: ring sizes
// and refill amounts, loop jumps to the exact sample with the position
// going back when the jump is heard, several sources in turn, the silent
// tail and the stop behind it, stop after the loop, resume and restart,
// seeks, and refused adds.
#include <atomic>
#include <cstdlib>
#include <functional>
#include <thread>

#include "DxSound.h"
#include "SoundStreamTestUtil.h"
#include "Support/FakeDirectSound.h"
#include "Support/GameFolderFixture.h"

namespace {

using namespace GameLib;
using soundtest::RampWave;
using testsupport::WaveBytes;

class SoundStreamTest : public soundtest::StreamTest {
 protected:
  // A stream sound from a memory image.
  static int StreamFromImage(const WaveBytes& file) {
    SetSoundLoadMode(2);
    const int handle = LoadSoundFromMemoryImage(file.data(), file.size(), 3, -1);
    SetSoundLoadMode(0);
    return handle;
  }
  static int Looping(int frames, std::int64_t loopPoint, std::int64_t loopStart) {
    const int handle = StreamFromImage(RampWave(frames));
    EXPECT_EQ(SetSoundHandleLoopPointSample(loopPoint, handle), 0);
    EXPECT_EQ(SetSoundHandleLoopStartSample(loopStart, handle), 0);
    return handle;
  }
  // Plays until the stream stops (at most `limit` passes); the frames heard
  // and the pass after which it no longer played.
  static std::vector<int> PlayToStop(int handle, int limit, int* stoppedAfter) {
    std::vector<int> heard;
    *stoppedAfter = -1;
    for (int pass = 0; pass < limit; ++pass) {
      const std::vector<int> more = Play(1);
      heard.insert(heard.end(), more.begin(), more.end());
      if (CheckSoundHandlePlaying(handle) == 0) {
        *stoppedAfter = pass;
        break;
      }
    }
    return heard;
  }
};

TEST_F(SoundStreamTest, TheRingAndTheFirstFillFollowWhetherTheSourceIsAFile) {
  testsupport::GameFolderFixture folder;
  const WaveBytes wave = RampWave(44100 * 14);
  folder.WriteFile("Data/Long.wav", std::string_view(reinterpret_cast<const char*>(wave.data()), wave.size()));
  struct Case {
    int kind;
    std::uint32_t ring;
    std::int32_t firstFill;
    int fileFlag;
  } const cases[] = {
      {2, 176400, 132300, 0},    // one second; three quarters ahead
      {3, 2293200, 2249100, 1},  // 13 s; 12.75 s ahead
  };
  for (const Case& c : cases) {
    SetSoundLoadMode(c.kind);
    LoadSoundParams params{};
    InitLoadSoundParams(&params);
    const int handle = LoadSoundFile(&params, folder.WindowsPath("Data/Long.wav").c_str(), 1, -1, 0, nullptr);
    ASSERT_GE(handle, 0) << c.kind;
    SoundHandleData* sound = Data(handle);
    EXPECT_EQ(sound->IsStream, 1);
    EXPECT_EQ(sound->StreamBufferSize, c.ring) << c.kind;
    EXPECT_EQ(sound->StreamWritePosition, c.firstFill) << c.kind;
    EXPECT_EQ(sound->StreamGuardPosition, 0);
    EXPECT_EQ(sound->StreamFileFlag, c.fileFlag);
    EXPECT_EQ(GetSoundHandleTotalSamples(handle), 44100 * 14);
    if (c.kind == 3) {
      // One second played without a refill: 2,072,700 bytes ahead are
      // 6,016/512 s, 128/512 s short of the 12 s threshold: 44,100 bytes,
      // which end exactly at the end of the ring.
      ASSERT_EQ(PlaySoundHandle(handle, kSoundPlayBackground, 1), 0);
      Mix(44100);
      ProcessStreamSounds();
      EXPECT_EQ(sound->StreamWritePosition, 0);
      EXPECT_EQ(sound->StreamGuardPosition, 44100);
      const std::vector<int> heard = Play(20);
      for (std::size_t i = 0; i < heard.size(); ++i) ASSERT_EQ(heard[i], static_cast<int>(44100 + i)) << i;
    }
    EXPECT_EQ(Handle_Delete(handle), 0);
  }
}

TEST_F(SoundStreamTest, RefillsAnEighthOfASecondOnceAheadAndInBulkWhenBehind) {
  const int handle = StreamFromImage(RampWave(44100 * 5));
  ASSERT_GE(handle, 0);
  SoundHandleData* sound = Data(handle);
  ASSERT_EQ(PlaySoundHandle(handle, kSoundPlayBackground, 1), 0);
  EXPECT_EQ(sound->StreamWritePosition, 132300);

  // 441 frames played: 130,536 bytes ahead is above 0.375 s, so the refill
  // is R / 8 = 22,050 rounded down to a frame: 22,048.
  std::vector<int> heard = Play(1);
  EXPECT_EQ(sound->StreamWritePosition, 154348);
  EXPECT_EQ(sound->StreamGuardPosition, 22048);
  // Play (3,528) is behind the guard: nothing is written.
  Play(1);
  EXPECT_EQ(sound->StreamWritePosition, 154348);

  // 26,460 frames played without a refill: 48,508 bytes ahead are 140/512 s,
  // 52/512 s short of the threshold: 52 × 176,400 / 512 = 17,915, rounded
  // down to 17,912.
  Mix(26460 - 882);
  ProcessStreamSounds();
  EXPECT_EQ(sound->StreamWritePosition, 154348 + 17912);
  EXPECT_EQ(sound->StreamGuardPosition, 154348 + 17912 - 132300);
  heard = Play(10);
  for (std::size_t i = 0; i < heard.size(); ++i) ASSERT_EQ(heard[i], static_cast<int>(26460 + i)) << i;
}

TEST_F(SoundStreamTest, ALoopJumpLandsOnTheExactSampleAndThePositionGoesBackWhenItIsHeard) {
  // Plays 0 .. 49,999 once, then 1,000 .. 49,999 for ever.
  auto expected = [](std::int64_t n) { return n < 50000 ? n : 1000 + (n - 50000) % 49000; };
  for (const std::uint64_t lag : {0, 300}) {
    soundtest::g_clockLag = lag;
    const int handle = Looping(60000, 1000, 50000);
    ASSERT_GE(handle, 0);
    ASSERT_EQ(PlaySoundHandle(handle, kSoundPlayLoop, 1), 0);
    std::int64_t heard = 0;
    for (int pass = 0; pass < 400; ++pass) {
      for (const int v : Play(1)) ASSERT_EQ(v, expected(heard++)) << "lag " << lag << " frame " << heard - 1;
      // What the device has played, by its clock.
      const std::int64_t played = std::max<std::int64_t>(heard - static_cast<std::int64_t>(lag), 0);
      ASSERT_EQ(GetSoundHandleCurrentPosition(handle), expected(played) * 4) << "lag " << lag << " pass " << pass;
      ASSERT_EQ(GetSoundHandleCurrentTime(handle), SamplesToMilliseconds(44100, expected(played)));
    }
    EXPECT_EQ(CheckSoundHandlePlaying(handle), 1);
    EXPECT_EQ(Handle_Delete(handle), 0);
  }

  // Play standing exactly on the jump: the next frame heard is the loop
  // point, and so is the position.
  soundtest::g_clockLag = 0;
  const int handle = Looping(60000, 1000, 50000);
  ASSERT_EQ(PlaySoundHandle(handle, kSoundPlayLoop, 1), 0);
  Play(50000 / 441);
  Mix(50000 % 441);
  EXPECT_EQ(GetSoundHandleCurrentPosition(handle), 1000 * 4);
  ProcessStreamSounds();
  EXPECT_EQ(Play(1).front(), 1000);
  EXPECT_EQ(GetSoundHandleCurrentPosition(handle), (1000 + 441) * 4);
}

TEST_F(SoundStreamTest, TwoSourcesPlayInTurnAndEitherLoopAsAWholeOrEndAfterTheLast) {
  struct Case {
    int playType;
    bool ends;
  } const cases[] = {{kSoundPlayLoop, false}, {kSoundPlayBackground, true}};
  for (const Case& c : cases) {
    const int handle = CreateSoundHandle(0, 0, 0);
    LoadSoundParams params{};
    InitLoadSoundParams(&params);
    const WaveBytes a = RampWave(20000, 0);
    const WaveBytes b = RampWave(15000, 100000);
    ASSERT_EQ(AddStreamSoundMemImage(&params, a.data(), a.size(), 0, handle, 2, -1, 0), 0);
    ASSERT_EQ(AddStreamSoundMemImage(&params, b.data(), b.size(), 0, handle, 2, -1, 0), 0);
    EXPECT_EQ(GetSoundHandleTotalSamples(handle), 35000);
    ASSERT_EQ(PrepareStreamForPlay(handle, 0), 0);
    ASSERT_EQ(PlaySoundHandle(handle, c.playType, 0), 0);

    int stoppedAfter = -1;
    const std::vector<int> heard = PlayToStop(handle, 200, &stoppedAfter);
    for (std::size_t i = 0; i < heard.size(); ++i) {
      const std::size_t n = c.ends ? i : i % 35000;
      const int want = n < 20000 ? static_cast<int>(n) : n < 35000 ? static_cast<int>(100000 + n - 20000) : 0;
      ASSERT_EQ(heard[i], want) << c.playType << " frame " << i;
    }
    if (c.ends) {
      // Stopped right after the pass that carried play past the data.
      EXPECT_EQ(stoppedAfter, 35000 / 441);
      EXPECT_EQ(GetSoundHandleCurrentPosition(handle), 0);
    } else {
      EXPECT_EQ(stoppedAfter, -1);
      // The jump back to the first source resets the position.
      EXPECT_EQ(GetSoundHandleCurrentPosition(handle), static_cast<std::int64_t>(heard.size() % 35000) * 4);
    }
    EXPECT_EQ(Handle_Delete(handle), 0);
  }
}

TEST_F(SoundStreamTest, AFinishedStreamPlaysSilenceBehindItsDataAndStopsOncePlayHasPassedIt) {
  // Ending within the first fill, and ending during the regular refills
  // after the ring went round twice (stale ring data would show).
  for (const int frames : {30000, 100000}) {
    const int handle = StreamFromImage(RampWave(frames));
    ASSERT_EQ(PlaySoundHandle(handle, kSoundPlayBackground, 1), 0);
    int stoppedAfter = -1;
    std::vector<int> heard = PlayToStop(handle, 400, &stoppedAfter);
    EXPECT_EQ(stoppedAfter, frames / 441) << frames;
    ASSERT_EQ(heard.size(), static_cast<std::size_t>(stoppedAfter + 1) * 441);
    for (std::size_t i = 0; i < heard.size(); ++i)
      ASSERT_EQ(heard[i], i < static_cast<std::size_t>(frames) ? static_cast<int>(i) : 0) << frames << " " << i;
    // Back at the start: played again, it begins with its first frame.
    EXPECT_EQ(GetSoundHandleCurrentPosition(handle), 0);
    ASSERT_EQ(PlaySoundHandle(handle, kSoundPlayBackground, 0), 0);
    heard = Play(2);
    for (std::size_t i = 0; i < heard.size(); ++i) ASSERT_EQ(heard[i], static_cast<int>(i));
    EXPECT_EQ(Handle_Delete(handle), 0);
  }
}

// The silence written behind the data on the first fill: 127 for 8-bit
// samples, 0 for 16-bit ones, for an eighth of a second (5,512 and 11,024
// bytes at 44,100 Hz mono).
TEST_F(SoundStreamTest, SilenceBehindTheDataIs127For8BitAnd0For16BitSamples) {
  struct Case {
    int bits;
    std::uint32_t dataBytes, silenceBytes;
    std::uint8_t silence;
  };
  const Case cases[] = {{8, 1000, 5512, 127}, {16, 2000, 11024, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bits);
    const WaveBytes file = testsupport::BuildRiffWave(
        {{"fmt ", testsupport::WaveFmtBody(1, 1, 44100, c.bits)}, {"data", WaveBytes(c.dataBytes, 200)}});
    const int handle = StreamFromImage(file);
    ASSERT_EQ(PlaySoundHandle(handle, kSoundPlayBackground, 1), 0);
    const SoundBufferMemory* memory = Data(handle)->Buffers[0].Memory;
    ASSERT_NE(memory, nullptr);
    ASSERT_GE(memory->Size, c.dataBytes + c.silenceBytes + 1);
    const auto* bytes = static_cast<const std::uint8_t*>(memory->Samples);
    EXPECT_EQ(bytes[c.dataBytes - 1], 200);
    for (std::uint32_t i = c.dataBytes; i < c.dataBytes + c.silenceBytes; ++i) ASSERT_EQ(bytes[i], c.silence) << i;
    EXPECT_EQ(Handle_Delete(handle), 0);
  }
}

TEST_F(SoundStreamTest, StoppingAfterTheLoopEndsTheSoundAtTheEndOfThePass) {
  const int handle = Looping(60000, 1000, 50000);
  ASSERT_EQ(PlaySoundHandle(handle, kSoundPlayLoop, 1), 0);
  // 20 passes in, the ring holds data up to frame 44,099: the jump back is
  // not written yet.
  std::vector<int> heard = Play(20);
  ASSERT_EQ(StopSoundHandle(handle, 1), 0);
  EXPECT_EQ(CheckSoundHandlePlaying(handle), 1);
  int stoppedAfter = -1;
  const std::vector<int> rest = PlayToStop(handle, 200, &stoppedAfter);
  heard.insert(heard.end(), rest.begin(), rest.end());
  EXPECT_EQ(stoppedAfter + 20, 50000 / 441);
  for (std::size_t i = 0; i < heard.size(); ++i) ASSERT_EQ(heard[i], i < 50000 ? static_cast<int>(i) : 0) << i;
}

TEST_F(SoundStreamTest, PlayingAStoppedStreamResumesAndTheTopFlagStartsItOver) {
  const int handle = StreamFromImage(RampWave(100000));
  ASSERT_EQ(PlaySoundHandle(handle, kSoundPlayBackground, 1), 0);
  Play(50);
  ASSERT_EQ(StopSoundHandle(handle, 0), 0);
  EXPECT_EQ(CheckSoundHandlePlaying(handle), 0);
  EXPECT_EQ(GetSoundHandleCurrentPosition(handle), 22050 * 4);
  Play(3);  // silence while stopped; the stream does not move

  ASSERT_EQ(PlaySoundHandle(handle, kSoundPlayBackground, 0), 0);
  std::vector<int> heard = Play(2);
  for (std::size_t i = 0; i < heard.size(); ++i) ASSERT_EQ(heard[i], static_cast<int>(22050 + i));
  // Playing without the top flag while it plays is refused.
  EXPECT_EQ(PlaySoundHandle(handle, kSoundPlayBackground, 0), -1);

  ASSERT_EQ(PlaySoundHandle(handle, kSoundPlayBackground, 1), 0);
  heard = Play(2);
  for (std::size_t i = 0; i < heard.size(); ++i) ASSERT_EQ(heard[i], static_cast<int>(i));
}

TEST_F(SoundStreamTest, SeeksLandOnAWholeFrameAndOnesBeyondTheEndAreRefused) {
  const int handle = StreamFromImage(RampWave(100000));
  ASSERT_EQ(PlaySoundHandle(handle, kSoundPlayBackground, 1), 0);
  Play(5);
  struct Case {
    std::function<int()> seek;
    int result;
    int next;  // the frame heard next
  } const cases[] = {
      {[&] { return SetSoundHandleCurrentTime(1000, handle); }, 0, 44100},
      // Beyond the end: refused, and play goes on where it was.
      {[&] { return SetSoundHandleCurrentTime(3000, handle); }, -1, 44100 + 441},
      // Inside a frame: the frame's start.
      {[&] { return SetSoundHandleCurrentPosition(5000 * 4 + 2, handle); }, 0, 5000},
      {[&] { return SetSoundHandleCurrentPosition(100000 * 4, handle); }, 0, 0},  // the very end: silence
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.seek(), c.result) << c.next;
    const std::vector<int> heard = Play(1);
    EXPECT_EQ(heard.front(), c.next);
    EXPECT_EQ(CheckSoundHandlePlaying(handle), c.next == 0 ? 0 : 1);
  }
}

// A sound at a rate the output's does not divide, started at any moment:
// the time it tells while it plays and after a stop is what the mixer
// played of it, the same for a normal sound and a stream (the mixer's
// running fraction may leave it a sample short of the exact count). The
// device here has played all that was mixed; the clock base rounded at the
// start could read a sample past the mixer then, and the stop stepped the
// stream's ring back by that sample, which it counted as a lap (a second
// more at 11,025 Hz, the whole sound from a file).
TEST_F(SoundStreamTest, ASoundAtAnotherRateTellsWhatWasPlayedWhenStoppedAndResumed) {
  for (const int rate : {11025, 32000, 22050}) {
    const WaveBytes file = testsupport::BuildRiffWave(
        {{"fmt ", testsupport::WaveFmtBody(1, 1, rate, 16)},
         {"data", testsupport::WavePcm16(std::vector<std::int16_t>(static_cast<std::size_t>(rate) * 3, 100))}});
    for (int before = 0; before < 4; ++before) {
      std::int64_t told[2][3] = {};
      for (const int kind : {0, 2}) {
        SCOPED_TRACE(std::to_string(rate) + " Hz, kind " + std::to_string(kind) + ", " + std::to_string(before) +
                     " passes before");
        Play(before);
        SetSoundLoadMode(kind);
        const int handle = LoadSoundFromMemoryImage(file.data(), file.size(), 1, -1);
        SetSoundLoadMode(0);
        ASSERT_GE(handle, 0);
        ASSERT_EQ(Data(handle)->IsStream, kind == 2 ? 1 : 0);
        ASSERT_EQ(PlaySoundHandle(handle, kSoundPlayBackground, 1), 0);
        Play(30);
        std::int64_t* t = told[kind / 2];
        t[0] = GetSoundHandleCurrentTime(handle);
        ASSERT_EQ(StopSoundHandle(handle, 0), 0);
        t[1] = GetSoundHandleCurrentTime(handle);
        const std::int64_t samples = GetSoundHandleCurrentPosition(handle) / 2;
        // 30 passes of 441 frames, read on by rate / 44,100 of a sample each.
        EXPECT_LE(std::abs(samples - 30 * 441 * static_cast<std::int64_t>(rate) / 44100), 1);
        EXPECT_EQ(t[1], samples * 1000 / rate);
        EXPECT_EQ(t[0], t[1]);
        // A normal sound resumes from the whole sample it stood on, while
        // the stream's ring reads on from within it: their times may part
        // by the millisecond that the fraction of a sample can tip.
        ASSERT_EQ(PlaySoundHandle(handle, kSoundPlayBackground, 0), 0);
        Play(10);
        t[2] = GetSoundHandleCurrentTime(handle);
        EXPECT_LE(std::abs(t[2] - (samples + 4410 * static_cast<std::int64_t>(rate) / 44100) * 1000 / rate), 1);
        Handle_Delete(handle);
      }
      EXPECT_EQ(told[0][0], told[1][0]) << rate << " Hz, " << before << " passes before";
      EXPECT_EQ(told[0][1], told[1][1]) << rate << " Hz, " << before << " passes before";
    }
  }
}

TEST_F(SoundStreamTest, AddsOfAnotherFormatOrBeyondThreeSourcesAreRefused) {
  const int handle = CreateSoundHandle(0, 0, 0);
  LoadSoundParams params{};
  InitLoadSoundParams(&params);
  const WaveBytes a = RampWave(1000);
  const WaveBytes slower = RampWave(1000, 0, 22050);
  auto add = [&](const WaveBytes& file) {
    return AddStreamSoundMemImage(&params, file.data(), file.size(), 0, handle, 2, -1, 0);
  };
  ASSERT_EQ(add(a), 0);
  EXPECT_EQ(add(slower), -1);
  EXPECT_EQ(add(a), 0);
  EXPECT_EQ(add(a), 0);
  EXPECT_EQ(add(a), -1);
  EXPECT_EQ(Data(handle)->StreamSourceCount, 3);
  EXPECT_EQ(GetSoundHandleTotalSamples(handle), 3000);
  // Two or more sources take no loop points and no seek.
  EXPECT_EQ(SetSoundHandleLoopPointSample(10, handle), -1);
  EXPECT_EQ(SetSoundHandleCurrentPosition(0, handle), -1);
}

// Under DirectSound the ring is the platform buffer, locked in one or two
// areas; the test plays the device by moving its position by hand.
class DirectSoundStreamTest : public ::testing::Test {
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

TEST_F(DirectSoundStreamTest, TheLoopCarriesAcrossTheWrapOfThePlatformRing) {
  const WaveBytes file = RampWave(60000);
  SetSoundLoadMode(2);
  const int handle = LoadSoundFromMemoryImage(file.data(), file.size(), 1, -1);
  SetSoundLoadMode(0);
  ASSERT_GE(handle, 0);
  ASSERT_EQ(SetSoundHandleLoopPointSample(1000, handle), 0);
  ASSERT_EQ(SetSoundHandleLoopStartSample(50000, handle), 0);
  ASSERT_EQ(PlaySoundHandle(handle, kSoundPlayLoop, 1), 0);
  testsupport::FakeDirectSoundBuffer& ds = *device_.buffers.back();
  ASSERT_EQ(ds.bytes.size(), 176400u);
  ASSERT_TRUE(ds.playing);

  auto expected = [](std::int64_t n) { return n < 50000 ? n : 1000 + (n - 50000) % 49000; };
  std::int64_t heard = 0;
  for (int pass = 0; pass < 400; ++pass) {
    // The device plays 441 frames (1,764 bytes) per pass.
    for (int f = 0; f < 441; ++f) {
      const std::uint32_t at = (ds.position + static_cast<std::uint32_t>(f) * 4) % 176400;
      const auto left = static_cast<std::int16_t>(ds.bytes[at] | ds.bytes[at + 1] << 8);
      const auto right = static_cast<std::int16_t>(ds.bytes[at + 2] | ds.bytes[at + 3] << 8);
      ASSERT_EQ(soundtest::RampValue(left, right), expected(heard)) << "frame " << heard;
      ++heard;
    }
    ds.position = (ds.position + 1764) % 176400;
    ProcessStreamSounds();
    ASSERT_EQ(GetSoundHandleCurrentPosition(handle), expected(heard) * 4) << "pass " << pass;
  }
}

// Returns once the sound thread has run a whole round begun after the call.
bool SoundThreadRoundPassed() {
  return SoundOutput_WaitForThreadRounds(SoundOutput_GetThreadRounds() + 2, 20000);
}

// With the sound thread refilling beside an output thread and the game's
// calls, nothing deadlocks and every step leaves the stream whole.
TEST(StreamThreadTest, LoadPlaySeekStopAndDeleteWhileTheThreadRefills) {
  Sound_ResetForTests();
  SoundOutput_SetLogicalProcessorCount(4);
  ASSERT_EQ(StartupSoundSystem(), 0);
  ASSERT_EQ(Thread_IsValid(&SoundOutputData.SoundThread), 1);
  std::atomic<bool> mixing{true};
  std::thread output([&mixing] {
    std::vector<std::int16_t> block(2 * 441);
    // A device's pace: 441 frames every 5 ms or so.
    while (mixing) {
      MixPlayingBuffers(block.data(), block.data() + 1, 4, 441);
      Thread_Sleep(5);
    }
  });
  const WaveBytes file = RampWave(30000);
  for (int round = 0; round < 10; ++round) {
    SetSoundLoadMode(round % 2 == 0 ? 2 : 0);
    const int handle = LoadSoundFromMemoryImage(file.data(), file.size(), 1, -1);
    ASSERT_GE(handle, 0);
    ASSERT_EQ(SetSoundHandleLoopPointSample(100, handle), 0);
    ASSERT_EQ(SetSoundHandleLoopStartSample(20000, handle), 0);
    ASSERT_EQ(PlaySoundHandle(handle, kSoundPlayLoop, 1), 0);
    EXPECT_TRUE(SoundThreadRoundPassed());
    EXPECT_EQ(SetSoundHandleCurrentPosition(4 * 10000, handle), 0);
    EXPECT_TRUE(SoundThreadRoundPassed());
    EXPECT_EQ(StopSoundHandle(handle, round % 3 == 0 ? 1 : 0), 0);
    EXPECT_GE(GetSoundHandleCurrentPosition(handle), 0);
    if (round % 2 == 0) {
      EXPECT_EQ(Handle_Delete(handle), 0);
    }
  }
  mixing = false;
  output.join();
  SetSoundLoadMode(0);
  EXPECT_EQ(ShutdownSoundSystem(), 0);
  Sound_ResetForTests();
}

}  // namespace
