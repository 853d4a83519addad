// The playback buffer layer: gain and pan arithmetic at its ends, shared
// memory, positions against the device clock, locks that wrap, the own 3D
// model, and the DirectSound branch against a recording device.
#include <cmath>
#include <string>

#include "SoundTestUtil.h"
#include "Support/FakeDirectSound.h"

namespace {

using namespace GameLib;
using soundtest::PcmFormat;

TEST(SoundGainTest, LevelsAndPansAtTheirEnds) {
  EXPECT_EQ(SoundLevelToGain(-10000), 0.0f);
  EXPECT_EQ(SoundLevelToGain(-12000), 0.0f);
  EXPECT_EQ(SoundLevelToGain(0), 1.0f);
  EXPECT_FLOAT_EQ(SoundLevelToGain(-2000), 0.1f);
  EXPECT_FLOAT_EQ(SoundLevelToGain(2000), 10.0f);  // above full level on purpose
  EXPECT_FLOAT_EQ(SoundLevelToGain(-9999), 1.0011528e-05f);

  EXPECT_EQ(SoundPanToFactor(10000), 1.0f);
  EXPECT_EQ(SoundPanToFactor(-10000), -1.0f);
  EXPECT_EQ(SoundPanToFactor(0), 0.0f);
  EXPECT_FLOAT_EQ(SoundPanToFactor(9999), 1.0f - 1.0011528e-05f);
  EXPECT_FLOAT_EQ(SoundPanToFactor(-2000), -0.9f);
}

TEST(SoundGainTest, LevelAndPanFoldIntoOneVolumeAndAOneSidedPan) {
  struct Case {
    int level, pan, volume, composedPan;
  } cases[] = {
      {0, 0, 0, 0},
      {-10000, 3000, -10000, 0},  // silent: nothing left to pan
      {0, 5000, 0, 5000},
      {-2000, -3000, -2000, -3000},
      {-5000, 10000, -5000, 10000},
      {-5000, -10000, -5000, -10000},
      // 8,000 and 8,000 × 0.25 = 2,000: the pan is 10,000 − 10,000 / 8,000 × 2,000.
      {-2000, 7500, -2000, 7500},
  };
  for (const Case& c : cases) {
    std::int32_t volume = 1;
    std::int32_t pan = 1;
    SoundComposeLevelPan(c.level, c.pan, &volume, &pan);
    EXPECT_EQ(volume, c.volume) << c.level << " " << c.pan;
    EXPECT_EQ(pan, c.composedPan) << c.level << " " << c.pan;
  }
}

TEST(SoundGainTest, XAudio2VoiceLevelsCarryThePanOnOneSide) {
  SoundBufferData b{};
  b.Format = PcmFormat(1, 16, 44100);
  for (std::int32_t& v : b.Volume) v = -2000;
  b.Pan = 2000;
  float levels[kSoundVolumeSlots];
  SoundBuf_XAudio2ChannelLevels(&b, levels);
  EXPECT_FLOAT_EQ(levels[0], 0.01f);  // the left side lowered by the pan
  EXPECT_FLOAT_EQ(levels[1], 0.1f);   // a mono voice's second slot follows the first
  b.Format = PcmFormat(2, 16, 44100);
  b.Volume[1] = 0;
  b.Pan = -10000;
  SoundBuf_XAudio2ChannelLevels(&b, levels);
  EXPECT_FLOAT_EQ(levels[0], 0.1f);
  EXPECT_FLOAT_EQ(levels[1], 1e-5f);
}

class BufferTest : public soundtest::SoundTest {};

TEST_F(BufferTest, MemoryBlocksAreAlignedAndCounted) {
  SoundBufferMemory* m = AllocSoundBufferMemory(100, 1);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(m->Samples) % 16, 0u);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(m->StereoSamples) % 16, 0u);
  EXPECT_GE(static_cast<unsigned char*>(m->StereoSamples), static_cast<unsigned char*>(m->Samples) + 100);
  std::memset(m->StereoSamples, 1, 200);  // room for twice the bytes
  EXPECT_EQ(m->Size, 100u);
  EXPECT_EQ(m->RefCount, 1);
  EXPECT_EQ(RetainSoundBufferMemory(m), m);
  EXPECT_EQ(m->RefCount, 2);
  ReleaseSoundBufferMemory(m);
  ReleaseSoundBufferMemory(m);
}

TEST_F(BufferTest, DuplicatesShareTheirSamplesUntilTheLastIsReleased) {
  SoundBufferData* a = Mono16({1, 2, 3, 4}, 44100);
  SoundBuf_SetPan(a, 300);
  SoundBufferData dup{};
  ASSERT_EQ(SoundBuf_Duplicate(&dup, a, 0), 0);
  EXPECT_EQ(dup.Memory, a->Memory);
  EXPECT_EQ(a->Memory->RefCount, 2);
  EXPECT_EQ(dup.Length, 4);
  EXPECT_EQ(dup.Pan, 300);
  EXPECT_EQ(SoundBuf_Duplicate(&dup, a, 0), -1);  // already valid
  ASSERT_EQ(SoundBuf_Release(a), 0);
  EXPECT_EQ(SoundBuf_Release(a), -1);
  EXPECT_EQ(dup.Memory->RefCount, 1);
  EXPECT_EQ(static_cast<std::int16_t*>(dup.Memory->Samples)[3], 4);
  ASSERT_EQ(SoundBuf_Release(&dup), 0);
  EXPECT_EQ(SoundBuf_Play(&dup, 0), -1);
}

TEST_F(BufferTest, PositionsFrequencyAndStopping) {
  SoundBufferData* b = Mono16(std::vector<std::int16_t>(10, 0), 22050);
  EXPECT_EQ(SoundBuf_SetPosition(b, 20), -1);  // exactly the length
  EXPECT_EQ(SoundBuf_SetPosition(b, 18), 0);
  EXPECT_EQ(b->PlayPosition, 9);
  std::uint32_t play = 0;
  std::uint32_t write = 0;
  EXPECT_EQ(SoundBuf_GetPosition(b, &play, &write), 0);
  EXPECT_EQ(play, 18u);
  EXPECT_EQ(write, 18u);

  std::uint32_t hz = 0;
  EXPECT_EQ(SoundBuf_SetFrequency(b, 0), 0);
  EXPECT_EQ(b->Frequency, -1);
  EXPECT_EQ(SoundBuf_GetFrequency(b, &hz), 0);
  EXPECT_EQ(hz, 22050u);
  EXPECT_EQ(SoundBuf_SetFrequency(b, 30000), 0);
  EXPECT_EQ(SoundBuf_GetFrequency(b, &hz), 0);
  EXPECT_EQ(hz, 30000u);

  // Stopping one that never played, or twice, leaves the mixer's list as it was.
  EXPECT_EQ(SoundBuf_Stop(b, 0), 0);
  EXPECT_EQ(SoundSystemData.SelfMixBufferListFirst.Next, &SoundSystemData.SelfMixBufferListLast);
  EXPECT_EQ(SoundBuf_Play(b, 0), 0);
  EXPECT_EQ(SoundBuf_Play(b, 0), 0);
  EXPECT_EQ(SoundSystemData.SelfMixBufferListFirst.Next, &b->MixListNode);
  EXPECT_EQ(b->MixListNode.Next, &SoundSystemData.SelfMixBufferListLast);
  EXPECT_EQ(SoundBuf_Stop(b, 0), 0);
  EXPECT_EQ(SoundBuf_Stop(b, 0), 0);
  EXPECT_EQ(SoundSystemData.SelfMixBufferListFirst.Next, &SoundSystemData.SelfMixBufferListLast);
  EXPECT_EQ(SoundSystemData.SelfMixBufferListLast.Prev, &SoundSystemData.SelfMixBufferListFirst);

  EXPECT_EQ(SoundBuf_SetVolume(b, 8, 0), -1);
  std::int32_t value = 0;
  EXPECT_EQ(SoundBuf_GetVolume(b, 8, &value), -1);
}

TEST_F(BufferTest, ALockPastTheEndWrapsToTheStart) {
  SoundBufferData* b = Mono16(std::vector<std::int16_t>(10, 0), 44100);
  auto* samples = static_cast<unsigned char*>(b->Memory->Samples);
  void* a1 = nullptr;
  void* a2 = nullptr;
  std::uint32_t n1 = 0;
  std::uint32_t n2 = 0;
  ASSERT_EQ(SoundBuf_Lock(b, 16, 8, &a1, &n1, &a2, &n2), 0);
  EXPECT_EQ(a1, samples + 16);
  EXPECT_EQ(n1, 4u);
  EXPECT_EQ(a2, samples);
  EXPECT_EQ(n2, 4u);
  ASSERT_EQ(SoundBuf_Lock(b, 4, 8, &a1, &n1, &a2, &n2), 0);
  EXPECT_EQ(n1, 8u);
  EXPECT_EQ(a2, nullptr);
  EXPECT_EQ(n2, 0u);
  // Never beyond the data: an offset past the end, or more than the whole ring.
  EXPECT_EQ(SoundBuf_Lock(b, 20, 2, &a1, &n1, &a2, &n2), -1);
  ASSERT_EQ(SoundBuf_Lock(b, 18, 100, &a1, &n1, &a2, &n2), 0);
  EXPECT_EQ(n1, 2u);
  EXPECT_EQ(n2, 20u);
  EXPECT_EQ(SoundBuf_Unlock(b, a1, n1, a2, n2), 0);
}

std::uint64_t g_clockPosition = 0;
int FakeDeviceClock(std::uint64_t* position, std::uint64_t* frequency) {
  *position = g_clockPosition;
  *frequency = 88200;  // ticks at twice the output rate
  return 0;
}

TEST_F(BufferTest, ThePlayPositionFollowsTheDeviceClockBehindTheMixer) {
  SoundOutput_SetDeviceClock(&FakeDeviceClock);
  Mix(441);  // the device has played 441 frames before this buffer starts
  SoundBufferData* b = Mono16(std::vector<std::int16_t>(1000, 0), 44100);
  ASSERT_EQ(SoundBuf_Play(b, 0), 0);
  EXPECT_EQ(b->ClockBase, 441);
  Mix(600);

  struct Case {
    std::uint64_t ticks;
    int loop;
    std::uint32_t playBytes;
  } cases[] = {
      {0, 0, 0},             // before the buffer started
      {882 + 500, 0, 500},   // 250 samples in
      {882 + 2600, 0, 2000}, // past the end: the length
      {882 + 2600, 1, 600},  // looping: 1,300 mod 1,000
  };
  for (const Case& c : cases) {
    g_clockPosition = c.ticks;
    b->Loop = c.loop;
    std::uint32_t play = 1;
    std::uint32_t write = 1;
    ASSERT_EQ(SoundBuf_GetPosition(b, &play, &write), 0);
    EXPECT_EQ(play, c.playBytes) << c.ticks;
    EXPECT_EQ(write, 1200u);
  }
  // After a change of frequency the clock no longer maps onto the data.
  SoundBuf_SetFrequency(b, 44100);
  std::uint32_t play = 0;
  SoundBuf_GetPosition(b, &play, nullptr);
  EXPECT_EQ(play, 1200u);

  // The clock base goes below zero when a buffer starts from a position past
  // the frames the device has played; the position read back is still right.
  Sound_ResetForTests();
  // Still playing when the system went down: stopped, and out of the list.
  EXPECT_EQ(b->InMixList, 0);
  EXPECT_EQ(b->Playing, 0);
  SoundOutput_SetLogicalProcessorCount(1);
  ASSERT_EQ(StartupSoundSystem(), 0);
  SoundOutput_SetDeviceClock(&FakeDeviceClock);
  SoundBufferData* late = Mono16(std::vector<std::int16_t>(1000, 0), 44100);
  ASSERT_EQ(SoundBuf_SetPosition(late, 600), 0);
  ASSERT_EQ(SoundBuf_Play(late, 0), 0);
  EXPECT_EQ(late->ClockBase, -300);
  g_clockPosition = 200;
  SoundBuf_GetPosition(late, &play, nullptr);
  EXPECT_EQ(play, 800u);
}

TEST_F(BufferTest, TheOwn3DModelAttenuatesByDistanceAndCone) {
  SoundBufferData b{};
  const auto format = PcmFormat(1, 16, 44100);
  ASSERT_EQ(SoundBuf_Create(&b, 200, &format, nullptr, 1), 0);
  EXPECT_EQ(b.Needs3DApply, 1);
  EXPECT_EQ(b.Front3D[2], 1.0f);
  EXPECT_EQ(b.Top3D[1], 1.0f);

  // Radius 0: silent at any distance.
  ASSERT_EQ(SoundBuf_Set3DPosition(&b, 1, 0, 0), 0);
  ASSERT_EQ(SoundBuf_Apply3D(&b, 1), 0);
  EXPECT_EQ(b.VolumeFactor, 0.0f);

  struct Case {
    float x, y, z;
    float volume3D, pan3D, gain;
  } cases[] = {
      // Half the radius straight ahead: 0.5, about -602 hundredths.
      {0, 0, 5, 0.5f, 0.0f, 0.50003f},
      // To the right, at π from the front: the cone gives 1 − 1/6 × 0.25; a
      // positive balance leaves the level alone (level -639).
      {5, 0, 0, 0.4791667f, 0.8f, 0.47918f},
      // To the left: the balance is -0.8 and lowers the whole level (-2036).
      {-5, 0, 0, 0.4791667f, -0.8f, 0.09594f},
  };
  ASSERT_EQ(SoundBuf_Set3DRadius(&b, 10.0f), 0);
  for (const Case& c : cases) {
    ASSERT_EQ(SoundBuf_Set3DPosition(&b, c.x, c.y, c.z), 0);
    ASSERT_EQ(SoundBuf_Apply3D(&b, 0), 0);
    EXPECT_NEAR(b.Volume3D, c.volume3D, 1e-5f) << c.x;
    EXPECT_NEAR(b.Pan3D, c.pan3D, 1e-6f) << c.x;
    EXPECT_NEAR(b.VolumeFactor, c.gain, 1e-4f) << c.x;
    EXPECT_EQ(b.PanFactor, 0.0f) << c.x;
  }
  // A move smaller than 0.001 on every axis is no change.
  ASSERT_EQ(SoundBuf_Set3DPosition(&b, -5.0005f, 0, 0), 0);
  EXPECT_EQ(b.Needs3DApply, 0);
  EXPECT_EQ(b.Position3D[0], -5.0f);

  SoundBufferData* flat = Mono16({0}, 44100);
  EXPECT_EQ(SoundBuf_Set3DPosition(flat, 1, 1, 1), -1);
  EXPECT_EQ(SoundBuf_Apply3D(flat, 1), -1);
  SoundBuf_Release(&b);
}

class DirectSoundBufferTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Sound_ResetForTests();
    SoundOutput_UseDirectSoundDevice(&device_);
    ASSERT_EQ(StartupSoundSystem(), 0);
    EXPECT_EQ(SoundOutputData.SelfMixing, 0);
    EXPECT_EQ(SoundBuf_Kind(), SoundBufferKind_DirectSound);
  }
  void TearDown() override {
    Sound_ResetForTests();
    EXPECT_EQ(device_.references, 1);
  }
  testsupport::FakeDirectSound device_;
};

TEST_F(DirectSoundBufferTest, BuffersAreSecondaryBuffersWithTheirVolumeAndPanComposed) {
  // The silent buffer and the three tone buffers came first.
  ASSERT_EQ(device_.buffers.size(), 4u);
  EXPECT_EQ(device_.requestedFlags[1], 0x180E2u);
  EXPECT_EQ(device_.buffers[1]->bytes.size(), 44100u);

  SoundBufferData b{};
  const auto format = PcmFormat(2, 16, 22050);
  ASSERT_EQ(SoundBuf_Create(&b, 4000, &format, nullptr, 0), 0);
  testsupport::FakeDirectSoundBuffer& ds = *device_.buffers.back();
  EXPECT_EQ(ds.bytes.size(), 4000u);
  EXPECT_EQ(b.Length, 1000);

  SoundBuf_SetPan(&b, -3000);
  SoundBuf_SetVolume(&b, 0, -2000);
  SoundBuf_SetVolume(&b, 0, 500);  // above full level is full level
  SoundBuf_SetPan(&b, 20000);      // clamped
  EXPECT_EQ(ds.journal, (std::vector<std::string>{"SetPan -3000", "SetVolume 0", "SetPan -3000", "SetVolume -2000",
                                                  "SetPan -3000", "SetVolume 0", "SetPan 10000", "SetVolume 0"}));
  ds.journal.clear();

  EXPECT_EQ(SoundBuf_Play(&b, 1), 0);
  EXPECT_EQ(SoundBuf_IsPlaying(&b), 1);
  EXPECT_EQ(SoundBuf_SetPosition(&b, 400), 0);
  EXPECT_EQ(SoundBuf_SetFrequency(&b, 0), 0);
  EXPECT_EQ(b.Frequency, -1);
  std::uint32_t hz = 0;
  EXPECT_EQ(SoundBuf_GetFrequency(&b, &hz), 0);
  EXPECT_EQ(hz, 22050u);
  EXPECT_EQ(SoundBuf_Stop(&b, 0), 0);
  EXPECT_EQ(SoundBuf_IsPlaying(&b), 0);
  EXPECT_EQ(SoundBuf_HasPlatformBuffer(&b), 1);
  EXPECT_EQ(SoundBuf_Release(&b), 0);
  EXPECT_EQ(ds.journal, (std::vector<std::string>{"Play 1", "SetCurrentPosition 400", "SetFrequency 0", "Stop",
                                                  "Release"}));
  EXPECT_EQ(ds.references, 0);
}

TEST_F(DirectSoundBufferTest, ARefusedBufferIsAskedForAgainWithVolumeAndPanOnly) {
  device_.refusedFlags = standin::DSBCAPS_CTRLFREQUENCY;
  SoundBufferData b{};
  const auto format = PcmFormat(6, 16, 48000);
  ASSERT_EQ(SoundBuf_Create(&b, 1200, &format, nullptr, 0), 0);
  const std::vector<standin::DWORD> tail(device_.requestedFlags.end() - 2, device_.requestedFlags.end());
  EXPECT_EQ(tail, (std::vector<standin::DWORD>{0x180E2u, 0x000C2u}));

  // More than two channels: the level and the pan go as they are.
  SoundBuf_SetVolume(&b, 0, -1500);
  EXPECT_EQ(device_.buffers.back()->journal, (std::vector<std::string>{"SetVolume -1500", "SetPan 0"}));

  device_.refusedFlags = ~0u;
  SoundBufferData refused{};
  EXPECT_EQ(SoundBuf_Create(&refused, 1200, &format, nullptr, 0), -1);
  EXPECT_EQ(refused.Valid, 0);
  SoundBuf_Release(&b);
}

}  // namespace
