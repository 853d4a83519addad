// The sound system's start-up and shut-down, its tables and handle types, the
// periodic list work, and the sound thread's life: it runs only with more
// than one logical processor, and its stop always waits for it to finish.
#include <atomic>
#include <thread>

#include "DxMemory.h"
#include "DxSystem.h"
#include "SoundTestUtil.h"
#include "Support/FakeClock.h"
#include "Support/FakeDirectSound.h"

namespace {

using namespace GameLib;
using soundtest::PcmFormat;

// Links a handle into the playing list the way playing it will.
void ListAsPlaying(int handle) {
  auto* sound = reinterpret_cast<SoundHandleData*>(Handle_GetData(handle));
  CRITSECT_LOCK(&SoundSystemData.PlayingSoundListLock);
  HandleList_Insert(&SoundSystemData.PlayingSoundListFirst, &sound->PlayingNode, handle, sound);
  sound->InPlayingList = 1;
  CritSect_Unlock(&SoundSystemData.PlayingSoundListLock);
}

int PlayingListCount() {
  int count = 0;
  for (HandleList* n = SoundSystemData.PlayingSoundListFirst.Next; n != &SoundSystemData.PlayingSoundListLast;
       n = n->Next)
    ++count;
  return count;
}

SoundBufferData& FirstBuffer(int handle) {
  return reinterpret_cast<SoundHandleData*>(Handle_GetData(handle))->Buffers[0];
}

class SoundSystemTest : public soundtest::SoundTest {};

TEST_F(SoundSystemTest, StartUpFillsTheTablesAndSetsTheSystemUp) {
  const SoundSystemState& s = SoundSystemData;
  EXPECT_EQ(s.Initialized, 1);
  EXPECT_EQ(s.OutputSampleRate, 44100);
  EXPECT_EQ(s.SoundSineTable[0], 0);
  EXPECT_EQ(s.SoundSineTable[16384], 16384);
  EXPECT_EQ(s.SoundSineTable[32768], 0);
  EXPECT_EQ(s.SoundSineTable[49152], -16384);
  EXPECT_EQ(s.SoundSineTable[8192], 11585);  // 16,384 × sin(π/4), truncated
  EXPECT_EQ(s.Pcm8To16Table[0], -32768);
  EXPECT_EQ(s.Pcm8To16Table[128], 128);
  EXPECT_EQ(s.Pcm8To16Table[255], 32767);
  EXPECT_EQ(s.Listener.Front[2], 1.0f);
  EXPECT_EQ(s.Listener.Right[0], 1.0f);
  EXPECT_EQ(s.Listener.OuterVolume, 0.75f);
  EXPECT_EQ(s.LoadSettings.OggBytesPerSample, 2);
  EXPECT_EQ(s.LoadSettings.PitchRate, 1.0f);

  EXPECT_EQ(HandleManagerArray[HandleType_Sound].MaxNum, 32768);
  EXPECT_EQ(HandleManagerArray[HandleType_SoftSound].MaxNum, 8192);
  EXPECT_EQ(HandleManagerArray[HandleType_Music].MaxNum, 256);
  EXPECT_EQ(OutputIsReady(), 1);
  EXPECT_EQ(SoundOutputData.SelfMixing, 1);
  EXPECT_EQ(SoundOutputData.Limiter.Release, 22050);
  for (const BeepToneBuffer& tone : s.BeepTones) {
    EXPECT_EQ(tone.Buffer.Valid, 1);
    EXPECT_EQ(tone.Buffer.Length, 22050);
    EXPECT_EQ(tone.Buffer.Format.nSamplesPerSec, 44100u);
  }

  EXPECT_EQ(StartupSoundSystem(), -1);  // already started
  EXPECT_EQ(SoundSystemData.Initialized, 1);

  ASSERT_EQ(ShutdownSoundSystem(), 0);
  EXPECT_EQ(s.Initialized, 0);
  EXPECT_EQ(OutputIsReady(), 0);
  EXPECT_EQ(HandleManagerArray[HandleType_Sound].Initialized, 0);
  EXPECT_EQ(s.BeepTones[0].Buffer.Valid, 0);
  EXPECT_EQ(DeleteAllSoundHandles(), -1);
  EXPECT_EQ(ProcessStreamSounds(), -1);
  EXPECT_EQ(ProcessSoundBufferCycles(), -1);
  EXPECT_EQ(RefreshPlayingSoundList(), -1);
  EXPECT_EQ(DeleteFinishedAutoDeleteSounds(), -1);
  EXPECT_EQ(ProcessSoftSoundPlayers(), -1);

  // A rate set beforehand is kept.
  ASSERT_EQ(SetSoundOutputSampleRate(48000), 0);
  ASSERT_EQ(StartupSoundSystem(), 0);
  EXPECT_EQ(s.OutputSampleRate, 48000);
  EXPECT_EQ(SoundOutputData.MixFormat.SampleRate, 48000);
  EXPECT_EQ(SoundOutputData.Limiter.Release, 24000);
}

TEST_F(SoundSystemTest, AFailedOutputLeavesNothingBehind) {
  ASSERT_EQ(ShutdownSoundSystem(), 0);
  testsupport::FakeDirectSound device;  // the last resort, failing too
  device.initializeResult = standin::DSERR_NODRIVER;
  SoundOutput_UseDirectSoundDevice(&device);
  EXPECT_EQ(StartupSoundSystem(), -1);
  EXPECT_EQ(SoundSystemData.Initialized, 0);
  EXPECT_EQ(SoundSystemData.LocksReady, 0);
  EXPECT_EQ(HandleManagerArray[HandleType_Sound].Initialized, 0);
  EXPECT_EQ(OutputIsReady(), 0);
  EXPECT_EQ(device.references, 1);
  SoundOutput_UseDirectSoundDevice(nullptr);
  EXPECT_EQ(StartupSoundSystem(), 0);
}

TEST_F(SoundSystemTest, DeleteAllKeepsMarkedHandlesUntilShutDown) {
  const auto format = PcmFormat(1, 16, 44100);
  const int kept = soundtest::MakeSound(format, nullptr, 100, 1, 1);
  const int plain = soundtest::MakeSound(format, nullptr, 100, 3, 0);
  ASSERT_GE(kept, 0);
  ASSERT_GE(plain, 0);
  EXPECT_EQ(reinterpret_cast<SoundHandleData*>(Handle_GetData(plain))->BufferCount, 3);
  ASSERT_EQ(SoundBuf_Play(&FirstBuffer(plain), 1), 0);
  ASSERT_EQ(DeleteAllSoundHandles(), 0);
  EXPECT_NE(Handle_GetData(kept), nullptr);
  EXPECT_EQ(Handle_GetData(plain), nullptr);
  // The playing buffer left the mixer with its handle.
  EXPECT_EQ(SoundSystemData.SelfMixBufferListFirst.Next, &SoundSystemData.SelfMixBufferListLast);

  int lostFlag = 0;
  Handle_SetLostFlagPointer(kept, &lostFlag);
  ASSERT_EQ(ShutdownSoundSystem(), 0);
  EXPECT_EQ(lostFlag, -1);
}

TEST_F(SoundSystemTest, ThePlayingListDropsFinishedAndDeletedHandles) {
  const auto format = PcmFormat(1, 16, 44100);
  const int playing = soundtest::MakeSound(format, nullptr, 100, 1, 0);
  const int finished = soundtest::MakeSound(format, nullptr, 100, 1, 0);
  const int deleted = soundtest::MakeSound(format, nullptr, 100, 1, 0);
  ASSERT_EQ(SoundBuf_Play(&FirstBuffer(playing), 1), 0);
  ListAsPlaying(playing);
  ListAsPlaying(finished);
  ListAsPlaying(deleted);
  ASSERT_EQ(PlayingListCount(), 3);

  ASSERT_EQ(Handle_Delete(deleted), 0);
  EXPECT_EQ(PlayingListCount(), 2);
  ASSERT_EQ(RefreshPlayingSoundList(), 0);
  EXPECT_EQ(PlayingListCount(), 1);
  EXPECT_EQ(SoundSystemData.PlayingSoundListFirst.Next->Handle, playing);
  EXPECT_EQ(reinterpret_cast<SoundHandleData*>(Handle_GetData(finished))->InPlayingList, 0);

  // A buffer paused by the system counts as playing when it was playing.
  auto* sound = reinterpret_cast<SoundHandleData*>(Handle_GetData(playing));
  SoundBuf_Stop(&sound->Buffers[0], 0);
  sound->PausedBySystem[0] = 1;
  sound->WasPlaying[0] = 1;
  ASSERT_EQ(RefreshPlayingSoundList(), 0);
  EXPECT_EQ(PlayingListCount(), 1);
  sound->WasPlaying[0] = 0;
  ASSERT_EQ(ProcessSoundSystemFromPump(), 0);  // no thread: the pump refreshes
  EXPECT_EQ(PlayingListCount(), 0);

  // Self-mixed buffers have no reverb tail to wait for: the 3D step drops
  // every listed handle at once.
  CRITSECT_LOCK(&SoundSystemData.Sound3DPlayingListLock);
  HandleList_Insert(&SoundSystemData.Sound3DPlayingListFirst, &sound->Sound3DPlayingNode, playing, sound);
  sound->In3DPlayingList = 1;
  CritSect_Unlock(&SoundSystemData.Sound3DPlayingListLock);
  ASSERT_EQ(ProcessSoundBufferCycles(), 0);
  EXPECT_EQ(sound->In3DPlayingList, 0);
  EXPECT_EQ(SoundSystemData.Sound3DPlayingListFirst.Next, &SoundSystemData.Sound3DPlayingListLast);
}

// The test primes a tone by hand (the program never starts one). When its
// write position leads the play position by at most 5,512 samples, the
// service writes 5,512 more from the waveform, wrapping around the ring.
TEST_F(SoundSystemTest, APlayingToneIsRefilledAheadOfItsPlayPosition) {
  BeepToneBuffer& tone = SoundSystemData.BeepTones[1];
  tone.WaveLength = 3;
  tone.Wave = static_cast<std::int16_t*>(DXALLOC(3 * sizeof(std::int16_t)));
  tone.Wave[0] = 7;
  tone.Wave[1] = 8;
  tone.Wave[2] = 9;
  auto* samples = static_cast<std::int16_t*>(tone.Buffer.Memory->Samples);
  ASSERT_EQ(SoundBuf_SetPosition(&tone.Buffer, 2 * 20000), 0);
  tone.WritePosition = 21000;
  ASSERT_EQ(SoundBuf_Play(&tone.Buffer, 1), 0);

  ASSERT_EQ(ProcessStreamSounds(), 0);
  EXPECT_EQ(tone.WritePosition, (21000 + 5512) % 22050);
  EXPECT_EQ(samples[20999], 0);
  EXPECT_EQ(samples[21000], 7);
  EXPECT_EQ(samples[22049], 9);  // the 1,050th sample written: wave index 1,049 mod 3 = 2
  EXPECT_EQ(samples[0], 7);      // then around the ring: index 1,050 mod 3 = 0
  EXPECT_EQ(samples[4461], 7);   // the last one written: index 5,511 mod 3 = 0
  EXPECT_EQ(samples[4462], 0);
  EXPECT_EQ(tone.WaveIndex, 5512 % 3);

  // Now 5,512 + 1,000 ahead: too far, nothing more is written.
  ASSERT_EQ(ProcessStreamSounds(), 0);
  EXPECT_EQ(tone.WritePosition, 4462);

  // A stop asked for 16 ms ago or more runs at the next service.
  tone.StopPending = 1;
  tone.StopTime = GetMilliSecondCount() - 16;
  ASSERT_EQ(ProcessStreamSounds(), 0);
  EXPECT_EQ(SoundBuf_IsPlaying(&tone.Buffer), 0);
  EXPECT_EQ(tone.StopPending, 0);
}

// The delayed volume restore and stop wait their 16 ms across the wrap of
// the 31-bit millisecond count as anywhere else; a clock that went back
// still counts as time passed.
TEST_F(SoundSystemTest, ToneDelaysCountAcrossTheMillisecondWrap) {
  testsupport::FakeClock clock;
  clock.SetMonotonic((0x7FFFFFFFull - 4) * 1'000'000);
  BeepToneBuffer& tone = SoundSystemData.BeepTones[0];
  ASSERT_EQ(SoundBuf_Play(&tone.Buffer, 1), 0);
  tone.VolumeRestorePending = 1;
  tone.VolumeRestoreTime = GetMilliSecondCount();
  tone.StopPending = 1;
  tone.StopTime = GetMilliSecondCount();
  clock.AdvanceMilliseconds(10);  // 5 ms past the wrap
  ASSERT_EQ(ProcessStreamSounds(), 0);
  EXPECT_EQ(tone.VolumeRestorePending, 1);
  EXPECT_EQ(tone.StopPending, 1);
  EXPECT_EQ(SoundBuf_IsPlaying(&tone.Buffer), 1);
  clock.AdvanceMilliseconds(6);
  ASSERT_EQ(ProcessStreamSounds(), 0);
  EXPECT_EQ(tone.VolumeRestorePending, 0);
  EXPECT_EQ(tone.StopPending, 0);
  EXPECT_EQ(SoundBuf_IsPlaying(&tone.Buffer), 0);

  ASSERT_EQ(SoundBuf_Play(&tone.Buffer, 1), 0);
  tone.StopPending = 1;
  tone.StopTime = GetMilliSecondCount() + 100;
  ASSERT_EQ(ProcessStreamSounds(), 0);
  EXPECT_EQ(tone.StopPending, 0);
}

TEST_F(SoundSystemTest, OneProcessorStartsNoThread) {
  EXPECT_EQ(Thread_IsValid(&SoundOutputData.SoundThread), 0);
}

// With the thread running: it refreshes the playing list on its own, and
// start-up and shut-down in a loop free nothing under a running pass, while
// another thread mixes.
TEST(SoundThreadTest, StartAndStopInALoopWithTheThreadRunning) {
  Sound_ResetForTests();
  SoundOutput_SetLogicalProcessorCount(4);
  const auto format = PcmFormat(2, 16, 22050);
  for (int round = 0; round < 20; ++round) {
    ASSERT_EQ(StartupSoundSystem(), 0);
    ASSERT_EQ(Thread_IsValid(&SoundOutputData.SoundThread), 1);

    std::atomic<bool> mixing{true};
    std::thread output([&mixing] {
      std::vector<std::int16_t> block(2 * 256);
      while (mixing) MixPlayingBuffers(block.data(), block.data() + 1, 4, 256);
    });
    int handles[4];
    for (int& h : handles) {
      h = soundtest::MakeSound(format, nullptr, 4000, 2, 0);
      ASSERT_GE(h, 0);
      ASSERT_EQ(SoundBuf_Play(&FirstBuffer(h), h == handles[0] ? 0 : 1), 0);
      CRITSECT_LOCK(&HandleManagerArray[HandleType_Sound].Lock);
      ListAsPlaying(h);
      CritSect_Unlock(&HandleManagerArray[HandleType_Sound].Lock);
    }
    if (round % 5 == 0) {
      // A stopped handle leaves the list through the thread alone.
      CRITSECT_LOCK(&HandleManagerArray[HandleType_Sound].Lock);
      SoundBuf_Stop(&FirstBuffer(handles[3]), 0);
      CritSect_Unlock(&HandleManagerArray[HandleType_Sound].Lock);
      // The thread writes the flag under the list's lock: read it there.
      auto listed = [&handles] {
        CRITSECT_LOCK(&SoundSystemData.PlayingSoundListLock);
        const int inList = reinterpret_cast<SoundHandleData*>(Handle_GetData(handles[3]))->InPlayingList;
        CritSect_Unlock(&SoundSystemData.PlayingSoundListLock);
        return inList != 0;
      };
      // A round that began after the stop has looked at the list.
      ASSERT_TRUE(SoundOutput_WaitForThreadRounds(SoundOutput_GetThreadRounds() + 2, 5000));
      EXPECT_FALSE(listed());
    }
    if (round % 2 == 0) Handle_Delete(handles[1]);

    mixing = false;
    output.join();
    ASSERT_EQ(ShutdownSoundSystem(), 0);
    EXPECT_EQ(SoundOutputData.SoundThreadStop, SoundThreadStop_Stopped);
    EXPECT_EQ(Thread_IsValid(&SoundOutputData.SoundThread), 0);
  }
  Sound_ResetForTests();
}

std::atomic<int> g_pumpCalls{0};
int PumpAtProgramEnd() {
  ++g_pumpCalls;
  return -1;
}

TEST(SoundThreadTest, TheStopWaitsForTheThreadEvenWhenThePumpReportsTheEnd) {
  Sound_ResetForTests();
  SoundOutput_SetLogicalProcessorCount(2);
  SoundOutput_SetMessagePump(&PumpAtProgramEnd);
  g_pumpCalls = 0;
  const std::uint64_t rounds = SoundOutput_GetThreadRounds();
  ASSERT_EQ(StartupSoundSystem(), 0);
  ASSERT_TRUE(SoundOutput_WaitForThreadRounds(rounds + 1, 5000));  // the thread runs
  ASSERT_EQ(SoundOutput_StopSoundThread(), 0);
  EXPECT_EQ(g_pumpCalls, 1);
  EXPECT_EQ(SoundOutputData.SoundThreadStop, SoundThreadStop_Stopped);
  EXPECT_EQ(ShutdownSoundSystem(), 0);
  Sound_ResetForTests();
}

}  // namespace
