// The XAudio2 output end to end on the stand-in's engine: the start-up of
// each version and its fall-backs with their log lines, the buffer
// operations reaching their voices, and sounds captured from the headless
// sink (advanced by hand): a mono sound panned to one side, and a 3D sound
// placed to the right whose direct path and reverb are told apart by channel,
// with the reverb ringing on until 3 s after the voice stopped.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "Audio/AudioClasses.h"
#include "Core/ComClasses.h"
#include "DxSound.h"
#include "DxSoundWin.h"
#include "Host/Api/Audio.h"
#include "Library/Core/LogTestUtil.h"
#include "SoundTestUtil.h"
#include "Support/FakeClock.h"
#include "standin/module.h"

namespace {

using namespace GameLib;
using soundtest::PcmFormat;
namespace host = standin::host;

constexpr double kPi = 3.14159265358979323846;
constexpr double kAmplitude = 0.5;

// One second of a 1 kHz 16-bit sine at 44,100 Hz (whole periods: it loops
// without a seam).
std::vector<std::int16_t> Sine() {
  std::vector<std::int16_t> samples(44100);
  for (std::size_t i = 0; i < samples.size(); ++i)
    samples[i] =
        static_cast<std::int16_t>(std::lround(kAmplitude * 32767.0 * std::sin(2 * kPi * 1000.0 * i / 44100.0)));
  return samples;
}

// RMS of a stereo capture's left (0), right (1) or right minus left (2).
double Rms(const std::vector<float>& frames, int which) {
  double sum = 0;
  const std::size_t count = frames.size() / 2;
  for (std::size_t i = 0; i < count; ++i) {
    const double l = frames[i * 2];
    const double r = frames[i * 2 + 1];
    const double v = which == 0 ? l : which == 1 ? r : r - l;
    sum += v * v;
  }
  return count > 0 ? std::sqrt(sum / static_cast<double>(count)) : 0;
}

// The number of samples of one side of a stereo capture (0 left, 1 right,
// 2 right minus left) that differ from the sine from frame `first` on at
// `gain` by more than `bound`.
int SineMismatches(const std::vector<float>& frames, std::size_t first, int side, double gain, double bound) {
  static const std::vector<std::int16_t> sine = Sine();
  int mismatches = 0;
  for (std::size_t i = 0; i < frames.size() / 2; ++i) {
    const double l = frames[i * 2];
    const double r = frames[i * 2 + 1];
    const double v = side == 0 ? l : side == 1 ? r : r - l;
    if (std::fabs(v - sine[(first + i) % sine.size()] / 32768.0 * gain) > bound) ++mismatches;
  }
  return mismatches;
}

// The mixer works in single precision: a side's sample, the source's
// sample (at most 0.5) times a float level, comes within 2^-24 of the level
// of the product worked in double (4.3e-8 of it measured at 1e-5), and so
// does the difference of two sides of levels up to 1 (5.4e-8 measured).
constexpr double kMixRounding = 0x1p-24;

class SoundXAudio2Test : public ::testing::Test {
 protected:
  void SetUp() override {
    Sound_ResetForTests();
    SoundOutput_UseNullOutputForTests(0);
    SoundOutput_SetLogicalProcessorCount(1);
    host::ResetHeadlessAudioForTests();
    host::SetAudioBackend(host::AudioBackend::Headless);
    host::SetHeadlessAudioManualPacing(true);
  }
  void TearDown() override {
    for (SoundBufferData* b : buffers_)
      if (b->Valid != 0) SoundBuf_Release(b);
    for (SoundBufferData* b : buffers_) delete b;
    Sound_ResetForTests();
    SoundOutput_UseNullOutputForTests(1);
    host::SetAudioBackend(host::AudioBackend::Automatic);
    host::ResetHeadlessAudioForTests();
    standin::ResetComClassesForTests();
    standin::RegisterModule(standin::XAudio2Module());
    standin::RegisterModule(standin::X3DAudioModule());
  }

  // Chooses XAudio2 as the stand-in's setting does, and starts.
  static int Start() {
    SoundOutputData.UseXAudio2 = 1;
    SoundOutputData.WasapiRuledOut = 1;
    if (StartupSoundSystem() != 0) return -1;
    return SoundOutput_StartSoundThread();
  }

  // A buffer of the sine, filled through a lock as the loader fills one.
  SoundBufferData* MakeBuffer(int is3D) {
    auto* b = new SoundBufferData{};
    buffers_.push_back(b);
    const std::vector<std::int16_t> sine = Sine();
    const auto bytes = static_cast<std::uint32_t>(sine.size() * 2);
    const standin::WAVEFORMATEX format = PcmFormat(1, 16, 44100);
    if (SoundBuf_Create(b, bytes, &format, nullptr, is3D) != 0) return nullptr;
    void* area1 = nullptr;
    void* area2 = nullptr;
    std::uint32_t bytes1 = 0;
    std::uint32_t bytes2 = 0;
    if (SoundBuf_Lock(b, 0, bytes, &area1, &bytes1, &area2, &bytes2) != 0) return nullptr;
    std::memcpy(area1, sine.data(), bytes1);
    SoundBuf_Unlock(b, area1, bytes1, area2, bytes2);
    return b;
  }

  static std::vector<float> Play(std::uint32_t frames) {
    host::SetHeadlessAudioCapture(true);
    host::AdvanceHeadlessAudio(frames);
    std::vector<float> captured = host::TakeHeadlessAudioCapture();
    host::SetHeadlessAudioCapture(false);
    return captured;
  }

  logtest::LogCapture log_;
  std::vector<SoundBufferData*> buffers_;
};

TEST_F(SoundXAudio2Test, EachVersionStartsAndEachMissingPieceMovesTheChoiceOn) {
  // Version 2.8 through its module.
  ASSERT_EQ(Start(), 0);
  EXPECT_EQ(SoundSystemData.XAudio2Flag, 1);
  EXPECT_EQ(SoundOutputData.XAudio2Version, 8);
  EXPECT_EQ(SoundOutputData.OutputChannelMask, 3u);
  EXPECT_EQ(SoundOutputData.OutputChannelCount, 2);
  EXPECT_EQ(SoundBuf_Kind(), SoundBufferKind_XAudio2);
  EXPECT_TRUE(log_.Contains("XAudio2 の初期化を行います"));
  EXPECT_TRUE(log_.Contains("XAudio2_8.dll を使用します"));
  EXPECT_TRUE(log_.Contains("XAudio2 インターフェースの取得と初期化を行います....  成功 Ver2.8"));
  EXPECT_TRUE(log_.Contains("XAudio2 の初期化は正常に終了しました"));
  // Preset 0 converted: reflections delay 0.162 s, reverb delay 0.088 s,
  // decay 1.49 s (its HF ratio is below 1).
  SoundReverbParameters preset{};
  ASSERT_EQ(SoundOutput_GetReverbPreset(&preset, 0), 0);
  EXPECT_EQ(preset.ReflectionsDelay, 162u);
  EXPECT_EQ(preset.ReverbDelay, 84);
  EXPECT_EQ(preset.DecayTime, 1.49f);
  EXPECT_EQ(preset.ReflectionsGain, -25.6f);
  // The last preset is there; an index outside the 30 is refused untouched.
  EXPECT_EQ(SoundOutput_GetReverbPreset(&preset, 29), 0);
  for (const int outside : {30, -1}) {
    SoundReverbParameters untouched{};
    untouched.ReverbDelay = 7;
    EXPECT_EQ(SoundOutput_GetReverbPreset(&untouched, outside), -1) << outside;
    EXPECT_EQ(untouched.ReverbDelay, 7) << outside;
  }
  // The listener has its defaults after every start-up.
  EXPECT_EQ(SoundOutputData.X3DListener.Front[2], 1.0f);
  EXPECT_EQ(SoundOutputData.X3DListener.OuterLowPass, 0.25f);
  EXPECT_EQ(SoundOutputData.X3DListener.InnerReverb, 0.708f);
  ASSERT_EQ(ShutdownSoundSystem(), 0);
  EXPECT_EQ(SoundSystemData.XAudio2Flag, 0);
  EXPECT_EQ(SoundOutputData.XAudio2Engine, nullptr);
  EXPECT_EQ(SoundOutputData.XAudio2Module, nullptr);

  // Without the 2.8 module: the 2.7 engine class and its X3DAudio module,
  // with the device's details logged.
  standin::UnregisterModule(u"XAudio2_8.dll");
  ASSERT_EQ(Start(), 0);
  EXPECT_EQ(SoundOutputData.XAudio2Version, 7);
  EXPECT_EQ(SoundOutputData.OutputChannelCount, 2);
  EXPECT_TRUE(log_.Contains("XAudio2 インターフェースの取得を行います....  成功 Ver2.7"));
  EXPECT_TRUE(log_.Contains("引き続きインターフェースの初期化処理...  成功"));
  EXPECT_TRUE(log_.Contains("X3DAudio.DLL の読み込み中... 成功"));
  EXPECT_TRUE(log_.Contains("Device Name : Stand-in sound output"));
  EXPECT_TRUE(log_.Contains("チャンネル数:2"));
  EXPECT_TRUE(log_.Contains("サンプリングレート:44100Hz"));
  // A 3D buffer makes its reverb through the effect class here.
  SoundBufferData* placed = MakeBuffer(1);
  ASSERT_NE(placed, nullptr);
  EXPECT_NE(placed->XAudio2Submix, nullptr);
  SoundBuf_Release(placed);
  ASSERT_EQ(ShutdownSoundSystem(), 0);

  // Without X3DAudio either, and then without the engine class: DirectSound.
  standin::UnregisterModule(u"X3DAudio1_7.dll");
  ASSERT_EQ(Start(), 0);
  EXPECT_TRUE(log_.Contains("失敗、X3DAudio、XAudio2は使用しません"));
  EXPECT_EQ(SoundOutputData.UseXAudio2, 0);
  EXPECT_EQ(SoundSystemData.XAudio2Flag, 0);
  EXPECT_NE(SoundOutputData.DirectSound, nullptr);
  ASSERT_EQ(ShutdownSoundSystem(), 0);
  standin::UnregisterComClass(standin::CLSID_XAudio2_7);
  ASSERT_EQ(Start(), 0);
  EXPECT_TRUE(log_.Contains("XAudio2インターフェースの取得に失敗しました"));
  EXPECT_NE(SoundOutputData.DirectSound, nullptr);
  SoundReverbParameters none{};
  EXPECT_EQ(SoundOutput_GetReverbPreset(&none, 0), -1);
}

TEST_F(SoundXAudio2Test, TheBufferOperationsReachTheirVoices) {
  ASSERT_EQ(Start(), 0);
  SoundBufferData* b = MakeBuffer(0);
  ASSERT_NE(b, nullptr);
  // A mono 2D buffer plays a two-channel voice from its copy: each sample
  // written twice by the unlock.
  EXPECT_EQ(b->XAudio2Channels, 2);
  ASSERT_NE(b->Memory->StereoSamples, nullptr);
  const auto* mono = static_cast<const std::int16_t*>(b->Memory->Samples);
  const auto* stereo = static_cast<const std::int16_t*>(b->Memory->StereoSamples);
  EXPECT_EQ(stereo[20], mono[10]);
  EXPECT_EQ(stereo[21], mono[10]);
  EXPECT_NE(mono[10], 0);
  EXPECT_EQ(SoundBuf_HasPlatformBuffer(b), 1);

  float ratio = 0;
  ASSERT_EQ(SoundBuf_SetFrequency(b, 22050), 0);
  b->XAudio2Voice->GetFrequencyRatio(&ratio);
  EXPECT_EQ(ratio, 0.5f);
  ASSERT_EQ(SoundBuf_SetFrequency(b, 0), 0);
  b->XAudio2Voice->GetFrequencyRatio(&ratio);
  EXPECT_EQ(ratio, 1.0f);

  // Playing feeds the voice; the positions follow the blocks it finished.
  ASSERT_EQ(SoundBuf_Play(b, 1), 0);
  EXPECT_EQ(SoundBuf_IsPlaying(b), 1);
  EXPECT_EQ(SoundBuf_IsPlayingPlatform(b), 1);
  Play(4410);
  std::uint32_t play = 0;
  std::uint32_t write = 0;
  ASSERT_EQ(SoundBuf_GetPosition(b, &play, &write), 0);
  EXPECT_EQ(play, write);
  EXPECT_GT(write, 0u);
  EXPECT_EQ(write % 2, 0u);
  ASSERT_EQ(SoundBuf_SetPosition(b, 44100), 0);
  ASSERT_EQ(SoundBuf_GetPosition(b, &play, &write), 0);
  EXPECT_EQ(play, 44100u);
  EXPECT_EQ(SoundBuf_SetPosition(b, 88200), -1);  // the length itself
  ASSERT_EQ(SoundBuf_Stop(b, 1), 0);
  EXPECT_EQ(SoundBuf_IsPlaying(b), 0);
  EXPECT_EQ(SoundBuf_StepCycle(b), -1);  // no reverb tail for a 2D voice

  // A duplicate shares the memory; a 3D one of a mono sound plays one
  // channel, from the samples.
  auto* copy = new SoundBufferData{};
  buffers_.push_back(copy);
  ASSERT_EQ(SoundBuf_Duplicate(copy, b, 0), 0);
  EXPECT_EQ(copy->Memory, b->Memory);
  EXPECT_EQ(b->Memory->RefCount, 2);
  auto* placed = new SoundBufferData{};
  buffers_.push_back(placed);
  ASSERT_EQ(SoundBuf_Duplicate(placed, b, 1), 0);
  EXPECT_EQ(placed->XAudio2Channels, 1);
  EXPECT_EQ(placed->Radius3D, b->Radius3D);
  ASSERT_EQ(SoundBuf_Release(b), 0);
  EXPECT_EQ(copy->Memory->RefCount, 2);
}

TEST_F(SoundXAudio2Test, AMonoSoundPannedRightIsSilentOnTheLeft) {
  ASSERT_EQ(Start(), 0);
  SoundBufferData* b = MakeBuffer(0);
  ASSERT_NE(b, nullptr);
  ASSERT_EQ(SoundBuf_Play(b, 1), 0);
  // The headless output pulls whole blocks of 1,024 frames: these counts
  // are whole blocks, so each capture starts where the last one ended.
  Play(2048);
  // In the middle both sides carry the sound's samples unchanged.
  std::vector<float> out = Play(8192);
  EXPECT_EQ(SineMismatches(out, 2048, 0, 1.0, 0.0), 0);
  EXPECT_EQ(SineMismatches(out, 2048, 1, 1.0, 0.0), 0);

  ASSERT_EQ(SoundBuf_SetPan(b, 10000), 0);
  Play(2048);
  out = Play(8192);
  // The left side is lowered by 100 dB.
  EXPECT_EQ(SineMismatches(out, 2048 + 8192 + 2048, 0, 1e-5, kMixRounding * 1e-5), 0);
  EXPECT_EQ(SineMismatches(out, 2048 + 8192 + 2048, 1, 1.0, 0.0), 0);
}

TEST_F(SoundXAudio2Test, A3DSoundIsPlacedByX3DAudioAndItsReverbRingsForThreeSeconds) {
  testsupport::FakeClock clock;
  ASSERT_EQ(Start(), 0);
  SoundBufferData* b = MakeBuffer(1);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->Radius3D, 14.0f);
  ASSERT_NE(b->XAudio2Submix, nullptr);
  standin::BOOL enabled = standin::TRUE;
  b->XAudio2Submix->GetEffectState(0, &enabled);
  EXPECT_EQ(enabled, standin::FALSE);  // until the sound plays

  // 5 to the right of the listener, who faces +z.
  ASSERT_EQ(SoundBuf_Set3DPosition(b, 5.0f, 0.0f, 0.0f), 0);
  ASSERT_EQ(SoundBuf_Apply3D(b, 0), 0);
  EXPECT_EQ(b->Needs3DApply, 0);
  ASSERT_EQ(SoundBuf_Play(b, 1), 0);
  b->XAudio2Submix->GetEffectState(0, &enabled);
  EXPECT_EQ(enabled, standin::TRUE);
  Play(22528);  // let the reverb build up (22 blocks)
  std::vector<float> out = Play(22528);

  // The direct path goes right alone; the reverb submix is mono and reaches
  // both sides alike, so right minus left is the direct path: the volume
  // curve at 5 / 14 (1 - 0.35714) times the listener's cone at 90° off its
  // axis (a sixth of the way from 1.0 to 0.75). Near the listener the
  // distance's low-pass stays open.
  const double curve = 1.0 - 5.0 / 14.0;
  const double cone = 1.0 + (kPi - 2.6179941) / (5.7595868 - 2.6179941) * (0.75 - 1.0);
  EXPECT_EQ(SineMismatches(out, 22528, 2, curve * cone, kMixRounding), 0);
  EXPECT_GT(Rms(out, 0), 0.001);            // the reverb is heard
  EXPECT_GT(Rms(out, 1), 2 * Rms(out, 0));  // and the sound is to the right

  // Stopped without turning the reverb off: the tail rings on the left.
  ASSERT_EQ(SoundBuf_Stop(b, 0), 0);
  out = Play(4410);
  EXPECT_GT(Rms(out, 0), 1e-4);
  EXPECT_EQ(Rms(out, 2), 0.0);  // no direct sound

  // The periodic step notes the stop, then keeps the effect until 3,000 ms
  // have passed.
  EXPECT_EQ(SoundBuf_StepCycle(b), 0);
  clock.AdvanceMilliseconds(2999);
  EXPECT_EQ(SoundBuf_StepCycle(b), 0);
  b->XAudio2Submix->GetEffectState(0, &enabled);
  EXPECT_EQ(enabled, standin::TRUE);
  clock.AdvanceMilliseconds(1);
  EXPECT_EQ(SoundBuf_StepCycle(b), -1);
  b->XAudio2Submix->GetEffectState(0, &enabled);
  EXPECT_EQ(enabled, standin::FALSE);
  EXPECT_EQ(SoundBuf_StepCycle(b), -1);
  out = Play(2048);
  EXPECT_EQ(Rms(out, 0), 0.0);
}

}  // namespace
