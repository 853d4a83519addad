// The sound outputs end to end: a tone played through a Sound handle is
// mixed, handed to the stand-in's endpoint or DirectSound device and taken
// by the host's audio output, where the headless sink (or SDL's disk
// driver) records it; the recording's pitch and level are measured. Also the
// device change while a sound plays, the fall-back when no device opens, the
// DirectSound start-up on a recording device, and the reverb presets.
// The headless sink is stepped by hand: each test plays a given number of
// frames, whatever the machine's load, and its render threads cannot fall
// behind it.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

#include "Audio/AudioClasses.h"
#include "Core/ComClasses.h"
#include "DxSound.h"
#include "DxSoundWin.h"
#include "Host/Api/Audio.h"
#include "Host/Api/Clock.h"
#include "Library/Core/LogTestUtil.h"
#include "SoundStreamTestUtil.h"
#include "SoundTestUtil.h"
#include "Support/FakeDirectSound.h"
#include "standin/mmdevice.h"
#include "standin/module.h"

namespace {

using namespace GameLib;
using soundtest::PcmFormat;
namespace host = standin::host;

constexpr double kPi = 3.14159265358979323846;

// One second of a 16-bit mono sine at 44,100 Hz: a whole number of periods
// for the tone frequencies used here, so that it loops without a seam.
std::vector<std::int16_t> Sine(double hz, double amplitude) {
  std::vector<std::int16_t> samples(44100);
  for (std::size_t i = 0; i < samples.size(); ++i)
    samples[i] = static_cast<std::int16_t>(std::lround(amplitude * 32767.0 * std::sin(2 * kPi * hz * i / 44100.0)));
  return samples;
}

// What a recording of one channel says about a steady tone.
struct ToneReading {
  double hz = 0;
  double rms = 0;
};

// Frequency from the rising zero crossings (with the crossing point
// interpolated between samples) and level as RMS, over `channel` of
// interleaved frames [first, first + count).
ToneReading Measure(const std::vector<float>& frames, int channels, int channel, std::size_t first, std::size_t count,
                    int rate) {
  ToneReading reading;
  double sum = 0;
  double firstCrossing = -1;
  double lastCrossing = -1;
  int crossings = 0;
  for (std::size_t i = first; i < first + count; ++i) {
    const double v = frames[i * channels + channel];
    sum += v * v;
    if (i > first) {
      const double p = frames[(i - 1) * channels + channel];
      if (p < 0 && v >= 0) {
        const double at = static_cast<double>(i - 1) + p / (p - v);
        if (firstCrossing < 0) {
          firstCrossing = at;
        } else {
          ++crossings;
        }
        lastCrossing = at;
      }
    }
  }
  reading.rms = std::sqrt(sum / static_cast<double>(count));
  if (crossings > 0) reading.hz = crossings * rate / (lastCrossing - firstCrossing);
  return reading;
}

// A part of a recording, in frames.
struct Stretch {
  std::size_t first = 0;
  std::size_t count = 0;
};

// The longest part of an interleaved recording with no run of 16 or more
// silent frames (a tone crosses zero, but never rests there that long).
Stretch LongestUnbroken(const std::vector<float>& frames, int channels) {
  const std::size_t total = frames.size() / static_cast<std::size_t>(channels);
  Stretch best;
  std::size_t start = 0;
  std::size_t silent = 0;
  for (std::size_t i = 0; i <= total; ++i) {
    const bool quiet = i < total && std::fabs(frames[i * channels]) < 1e-6f;
    silent = quiet ? silent + 1 : 0;
    if (i == total || silent == 16) {
      const std::size_t end = i == total ? total : i + 1 - silent;
      if (end > start && end - start > best.count) best = Stretch{start, end - start};
    }
    if (silent >= 16) start = i + 1;
  }
  return best;
}

// A Sound handle of 16-bit mono samples at 44,100 Hz, its buffer filled the
// way the loader fills one (through a lock, so that it works for platform
// buffers too).
int MakeMonoSound(const std::vector<std::int16_t>& samples) {
  const auto bytes = static_cast<std::uint32_t>(samples.size() * 2);
  const int handle = soundtest::MakeSound(PcmFormat(1, 16, 44100), nullptr, bytes, 1);
  if (handle < 0) return -1;
  SoundBufferData* buffer = &reinterpret_cast<SoundHandleData*>(Handle_GetData(handle))->Buffers[0];
  void* area1 = nullptr;
  void* area2 = nullptr;
  std::uint32_t bytes1 = 0;
  std::uint32_t bytes2 = 0;
  if (SoundBuf_Lock(buffer, 0, bytes, &area1, &bytes1, &area2, &bytes2) != 0 || bytes1 != bytes) return -1;
  std::memcpy(area1, samples.data(), bytes);
  SoundBuf_Unlock(buffer, area1, bytes1, area2, bytes2);
  return handle;
}

// A looping tone on a Sound handle, at a level in hundredths of a decibel.
int PlayTone(double hz, double amplitude, int levelDb) {
  const int handle = MakeMonoSound(Sine(hz, amplitude));
  if (handle < 0) return -1;
  SetSoundHandleVolumeDb(levelDb + 10000, handle);
  if (PlaySoundHandle(handle, kSoundPlayLoop, 1) != 0) return -1;
  return handle;
}

// Plays `milliseconds` on every headless sink at `rate` frames a second.
void Play(int milliseconds, int rate) {
  host::AdvanceHeadlessAudio(static_cast<std::uint32_t>(static_cast<std::int64_t>(rate) * milliseconds / 1000));
}

// Hears the stand-in's notice that the default render device changed. Made
// after the sound system registered its own client, it hears each notice
// after that client did, so the library's flag is set once it has heard.
class DeviceChangeNotice final : public standin::IMMNotificationClient {
 public:
  DeviceChangeNotice() {
    if (standin::CoCreateInstance(standin::CLSID_MMDeviceEnumerator, nullptr, standin::CLSCTX_ALL,
                                  standin::IID_IMMDeviceEnumerator,
                                  reinterpret_cast<void**>(&enumerator_)) == standin::S_OK)
      enumerator_->RegisterEndpointNotificationCallback(this);
  }
  ~DeviceChangeNotice() {
    if (enumerator_ == nullptr) return;
    enumerator_->UnregisterEndpointNotificationCallback(this);
    enumerator_->Release();
  }
  DeviceChangeNotice(const DeviceChangeNotice&) = delete;
  DeviceChangeNotice& operator=(const DeviceChangeNotice&) = delete;

  // Waits for the notice (bounded only against a hang).
  bool Heard() {
    std::unique_lock hold(mutex_);
    return changed_.wait_for(hold, std::chrono::seconds(20), [this] { return heard_; });
  }

  standin::HRESULT STDMETHODCALLTYPE QueryInterface(standin::REFIID, void** object) override {
    *object = nullptr;
    return standin::E_NOINTERFACE;
  }
  standin::ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
  standin::ULONG STDMETHODCALLTYPE Release() override { return 1; }
  standin::HRESULT STDMETHODCALLTYPE OnDeviceStateChanged(standin::LPCWSTR, standin::DWORD) override {
    return standin::S_OK;
  }
  standin::HRESULT STDMETHODCALLTYPE OnDeviceAdded(standin::LPCWSTR) override { return standin::S_OK; }
  standin::HRESULT STDMETHODCALLTYPE OnDeviceRemoved(standin::LPCWSTR) override { return standin::S_OK; }
  standin::HRESULT STDMETHODCALLTYPE OnDefaultDeviceChanged(standin::EDataFlow flow, standin::ERole role,
                                                            standin::LPCWSTR) override {
    if (flow == standin::eRender && role == standin::eConsole) {
      {
        std::lock_guard hold(mutex_);
        heard_ = true;
      }
      changed_.notify_all();
    }
    return standin::S_OK;
  }
  standin::HRESULT STDMETHODCALLTYPE OnPropertyValueChanged(standin::LPCWSTR, const standin::PROPERTYKEY) override {
    return standin::S_OK;
  }

 private:
  standin::IMMDeviceEnumerator* enumerator_ = nullptr;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool heard_ = false;
};

// Makes every headless device go away and waits until the sound system has
// heard of it.
void LoseTheDeviceAndHearIt() {
  DeviceChangeNotice notice;
  host::LoseHeadlessAudioDevices();
  ASSERT_TRUE(notice.Heard());
  ASSERT_EQ(std::atomic_ref<std::int32_t>(SoundOutputData.DefaultDeviceChanged).load(), 1);
}

// Runs the sound system on the endpoint output over the headless sink.
class SoundOutputTest : public ::testing::Test {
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
    Sound_ResetForTests();
    SoundOutput_UseNullOutputForTests(1);
    host::SetAudioBackend(host::AudioBackend::Automatic);
    host::ResetHeadlessAudioForTests();
    standin::ResetComClassesForTests();
  }

  // Plays `milliseconds` on the sink at `rate` and returns what it took.
  static std::vector<float> Record(int milliseconds, int rate) {
    host::SetHeadlessAudioCapture(true);
    Play(milliseconds, rate);
    std::vector<float> frames = host::TakeHeadlessAudioCapture();
    host::SetHeadlessAudioCapture(false);
    return frames;
  }

  // The tone's pitch and level on both channels of a stereo recording. The
  // recording may begin with the silence the output had queued before the
  // tone started: the measure takes the longest stretch without a gap,
  // which must hold a tenth of a second.
  static void ExpectTone(const std::vector<float>& frames, int rate, double hz, double amplitude) {
    const Stretch run = LongestUnbroken(frames, 2);
    ASSERT_GT(run.count, static_cast<std::size_t>(rate) / 10);
    for (int channel = 0; channel < 2; ++channel) {
      const ToneReading r = Measure(frames, 2, channel, run.first, run.count, rate);
      EXPECT_NEAR(r.hz, hz, hz * 0.005) << "channel " << channel;
      EXPECT_NEAR(r.rms, amplitude / std::sqrt(2.0), amplitude * 0.02) << "channel " << channel;
    }
  }

  logtest::LogCapture log_;
};

TEST_F(SoundOutputTest, AToneReachesTheSinkAtItsPitchAndLevel) {
  ASSERT_EQ(StartupSoundSystem(), 0);
  EXPECT_EQ(SoundOutputData.SelfMixing, 1);
  EXPECT_EQ(SoundOutputData.WasapiRuledOut, 0);
  // The stand-in's mix format: float stereo at 48 kHz.
  EXPECT_EQ(SoundOutputData.MixFormat.IsFloat, 1);
  EXPECT_EQ(SoundOutputData.FloatMix, 1);
  EXPECT_EQ(SoundOutputData.MixFormat.ContainerBits, 32);
  EXPECT_EQ(SoundOutputData.MixFormat.SampleRate, 48000);
  EXPECT_EQ(SoundOutputData.WasapiLatency, 100000);
  EXPECT_TRUE(log_.Contains("デバイス名 : Headless audio sink"));
  EXPECT_TRUE(log_.Contains("データ形式         : 浮動小数点型"));
  EXPECT_TRUE(log_.Contains("動作モード         : 共有モード"));
  EXPECT_TRUE(log_.Contains("WASAPI の初期化は正常に終了しました"));

  // 1 kHz at half of full scale, 6 dB down: about a quarter of full scale.
  ASSERT_GE(PlayTone(1000, 0.5, -600), 0);
  ExpectTone(Record(400, 48000), 48000, 1000, 0.5 * std::pow(10.0, -600 / 2000.0));

  // The device clock moves, and with it the position the handle reports.
  std::uint64_t position = 0;
  std::uint64_t frequency = 0;
  ASSERT_EQ(SoundOutput_GetClockPosition(&position, &frequency), 0);
  EXPECT_EQ(frequency, 48000u);
  EXPECT_GT(position, 48000u * 3 / 10);
}

TEST_F(SoundOutputTest, ADeviceChangeWhilePlayingRestartsTheOutputAndTheLoopPlaysOn) {
  ASSERT_EQ(StartupSoundSystem(), 0);
  const int tone = PlayTone(500, 0.4, 0);
  ASSERT_GE(tone, 0);
  Play(100, 48000);
  // Held, so that the restart's client cannot be made at the freed old
  // one's address and compare equal to it.
  standin::IAudioClient* first = SoundOutputData.WasapiClient;
  ASSERT_NE(first, nullptr);
  first->AddRef();

  // The render thread meets the lost device and the notice sets the flag.
  ASSERT_NO_FATAL_FAILURE(LoseTheDeviceAndHearIt());
  ASSERT_EQ(ProcessSoundSystemFromPump(), 0);
  EXPECT_EQ(SoundOutputData.DefaultDeviceChanged, 0);
  EXPECT_NE(SoundOutputData.WasapiClient, nullptr);
  EXPECT_NE(SoundOutputData.WasapiClient, first);
  first->Release();
  EXPECT_EQ(SoundOutputData.WasapiRuledOut, 0);
  EXPECT_EQ(CheckSoundHandlePlaying(tone), 1);
  ExpectTone(Record(300, 48000), 48000, 500, 0.4);

  // A restart that finds no device rules the output out: nothing plays and
  // the buffers answer -1, but the program goes on.
  host::SetHeadlessAudioAvailable(false);
  ASSERT_NO_FATAL_FAILURE(LoseTheDeviceAndHearIt());
  ASSERT_EQ(ProcessAudioDeviceChange(), 0);
  EXPECT_EQ(SoundOutputData.WasapiRuledOut, 1);
  EXPECT_EQ(SoundOutputData.SelfMixing, 0);
  EXPECT_EQ(SoundBuf_ApplyVolume(&reinterpret_cast<SoundHandleData*>(Handle_GetData(tone))->Buffers[0]), -1);
  EXPECT_EQ(ShutdownSoundSystem(), 0);
  EXPECT_EQ(OutputIsReady(), 0);
}

// The new device's clock starts again at zero, but what the sounds report
// must go on from where it was: a sound started with the output and one
// started later both keep their positions across the restart, and both go
// on advancing.
TEST_F(SoundOutputTest, PositionsCarryOnAcrossADeviceChange) {
  ASSERT_EQ(StartupSoundSystem(), 0);
  const std::vector<std::int16_t> quiet(44100 * 10, 0);
  const int early = MakeMonoSound(quiet);
  const int late = MakeMonoSound(quiet);
  ASSERT_GE(early, 0);
  ASSERT_GE(late, 0);
  ASSERT_EQ(PlaySoundHandle(early, kSoundPlayBackground, 1), 0);
  Play(300, 48000);
  ASSERT_EQ(PlaySoundHandle(late, kSoundPlayBackground, 1), 0);
  Play(300, 48000);
  const std::int64_t earlyBefore = GetSoundHandleCurrentPosition(early);
  const std::int64_t lateBefore = GetSoundHandleCurrentPosition(late);
  EXPECT_GT(lateBefore, 0);
  EXPECT_GT(earlyBefore, lateBefore);

  ASSERT_NO_FATAL_FAILURE(LoseTheDeviceAndHearIt());
  ASSERT_EQ(ProcessAudioDeviceChange(), 0);
  ASSERT_NE(SoundOutputData.WasapiClock, nullptr);
  const std::int64_t earlyAfter = GetSoundHandleCurrentPosition(early);
  const std::int64_t lateAfter = GetSoundHandleCurrentPosition(late);
  EXPECT_GE(earlyAfter, earlyBefore);
  EXPECT_GE(lateAfter, lateBefore);
  Play(200, 48000);
  EXPECT_GT(GetSoundHandleCurrentPosition(early), earlyAfter);
  EXPECT_GT(GetSoundHandleCurrentPosition(late), lateAfter);
  EXPECT_EQ(ShutdownSoundSystem(), 0);
}

// The stand-in's clock, but that a sleep on any thread other than the
// holder's stops while the clock is held, as a loaded machine holds the
// library's render thread (which refills the device on its own sleep
// timer). Installed while it lives.
class HoldingClock final : public host::Clock {
 public:
  HoldingClock() { host::SetClock(this); }
  ~HoldingClock() override { host::SetClock(nullptr); }
  HoldingClock(const HoldingClock&) = delete;
  HoldingClock& operator=(const HoldingClock&) = delete;

  std::uint64_t NowNanoseconds() override {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
  }
  void SleepNanoseconds(std::uint64_t nanoseconds) override {
    {
      std::unique_lock lock(mutex_);
      if (held_ && std::this_thread::get_id() != holder_) {
        parked_ = true;
        changed_.notify_all();
        changed_.wait(lock, [this] { return !held_; });
        parked_ = false;
        return;
      }
    }
    std::this_thread::sleep_for(std::chrono::nanoseconds(nanoseconds));
  }
  std::int64_t WallNanoseconds() override {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
  }

  // Holds every other sleeper, and returns once one stands still.
  void Hold() {
    std::unique_lock lock(mutex_);
    held_ = true;
    holder_ = std::this_thread::get_id();
    changed_.wait(lock, [this] { return parked_; });
  }
  void Release() {
    {
      std::lock_guard lock(mutex_);
      held_ = false;
    }
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool held_ = false;
  bool parked_ = false;
  std::thread::id holder_;
};

// Where a sound plays follows the frames stepped alone: the render thread
// held across a step (the hold ends once the device has played a block
// more than the ring held, or after 3 s without one) leaves the position of
// a sound started after it where it is without the hold. (A sound starts
// where the mixer stands, and is read where the device's clock stands.)
TEST_F(SoundOutputTest, APositionFollowsTheStepsHoweverLongTheRenderThreadIsHeld) {
  HoldingClock clock;
  std::int64_t positions[2] = {};
  for (const bool hold : {false, true}) {
    ASSERT_EQ(StartupSoundSystem(), 0);
    const std::vector<std::int16_t> quiet(44100 * 10, 0);
    const int sound = MakeMonoSound(quiet);
    ASSERT_GE(sound, 0);
    Play(100, 48000);
    std::thread releaser;
    if (hold) {
      clock.Hold();
      const std::uint64_t mark = host::PlayedAudioFrames() + SoundOutputData.WasapiBufferFrames + 256;
      releaser = std::thread([&clock, mark] {
        host::WaitForPlayedAudioFrames(mark, 3000);
        clock.Release();
      });
    }
    Play(200, 48000);
    if (releaser.joinable()) releaser.join();
    ASSERT_EQ(PlaySoundHandle(sound, kSoundPlayBackground, 1), 0);
    Play(100, 48000);
    positions[hold] = GetSoundHandleCurrentPosition(sound);
    EXPECT_EQ(ShutdownSoundSystem(), 0);
    Sound_ResetForTests();
  }
  EXPECT_GT(positions[0], 0);
  EXPECT_EQ(positions[1], positions[0]);
}

TEST_F(SoundOutputTest, AChangeOfAnotherFlowOrRoleIsNotADeviceChange) {
  ASSERT_EQ(StartupSoundSystem(), 0);
  D_CMMNotificationClient* client = SoundOutputData.WasapiNotificationClient;
  ASSERT_NE(client, nullptr);
  struct Case {
    standin::EDataFlow flow;
    standin::ERole role;
    int changed;
  };
  for (const Case c : {Case{standin::eCapture, standin::eConsole, 0}, Case{standin::eRender, standin::eMultimedia, 0},
                       Case{standin::eRender, standin::eCommunications, 0}, Case{standin::eAll, standin::eConsole, 0},
                       Case{standin::eRender, standin::eConsole, 1}}) {
    SoundOutputData.DefaultDeviceChanged = 0;
    EXPECT_EQ(client->OnDefaultDeviceChanged(c.flow, c.role, u"id"), 0);
    EXPECT_EQ(SoundOutputData.DefaultDeviceChanged, c.changed) << c.flow << " " << c.role;
  }
  SoundOutputData.DefaultDeviceChanged = 0;

  void* asked = nullptr;
  EXPECT_EQ(client->QueryInterface(standin::IID_IMMNotificationClient, &asked), standin::S_OK);
  EXPECT_EQ(asked, client);
  EXPECT_EQ(client->Release(), 2u);  // the registration holds one
  EXPECT_EQ(client->QueryInterface(standin::IID_IAudioClient, &asked), standin::E_NOINTERFACE);
  EXPECT_EQ(asked, nullptr);
}

TEST_F(SoundOutputTest, WithoutADeviceTheEndpointFailsAndDirectSoundPlaysInItsPlace) {
  host::SetHeadlessAudioAvailable(false);
  ASSERT_EQ(StartupSoundSystem(), 0);
  EXPECT_EQ(SoundOutputData.WasapiRuledOut, 1);
  EXPECT_EQ(SoundOutputData.SelfMixing, 0);
  EXPECT_EQ(SoundBuf_Kind(), SoundBufferKind_DirectSound);
  ASSERT_NE(SoundOutputData.SilentBuffer, nullptr);
  standin::DWORD status = 0;
  SoundOutputData.SilentBuffer->GetStatus(&status);
  EXPECT_EQ(status, standin::DSBSTATUS_PLAYING | standin::DSBSTATUS_LOOPING);
  for (const char* line :
       {"IMMDevice の取得に失敗しました", "DirectSound の初期化を行います",
        "DirectSound インターフェースの取得を行います....  成功",
        "Module Name : ", "Description : Primary Sound Driver",
        "最大サンプリングレート:200.00KHz 最小サンプリングレート:0.10KHz", "  Primary    16bit = OK  8bit = OK",
        "  Secondary  MONO = OK   STEREO = OK", "DirectSound の初期化は正常に終了しました"})
    EXPECT_TRUE(log_.Contains(line)) << line;

  // With no device at all the stand-in's device keeps time silently: a
  // short sound (a tenth of a second) still comes to its end.
  const int h = MakeMonoSound(std::vector<std::int16_t>(4410, 1000));
  ASSERT_GE(h, 0);
  ASSERT_EQ(PlaySoundHandle(h, kSoundPlayBackground, 1), 0);
  EXPECT_EQ(CheckSoundHandlePlaying(h), 1);
  Play(50, 44100);
  EXPECT_EQ(CheckSoundHandlePlaying(h), 1);
  Play(60, 44100);
  EXPECT_EQ(CheckSoundHandlePlaying(h), 0);

  ASSERT_EQ(ShutdownSoundSystem(), 0);
  EXPECT_TRUE(log_.Contains("DirectSound の終了処理は正常に終了しました"));
}

TEST_F(SoundOutputTest, DirectSoundInPlaceOfTheEndpointIsHeard) {
  // A machine without the endpoint interface: DirectSound plays on the sink.
  ASSERT_TRUE(standin::UnregisterComClass(standin::CLSID_MMDeviceEnumerator));
  ASSERT_EQ(StartupSoundSystem(), 0);
  EXPECT_TRUE(log_.Contains("IMMDeviceEnumerator の取得に失敗しました"));
  ASSERT_NE(SoundOutputData.DirectSound, nullptr);
  const int tone = PlayTone(1000, 0.5, -600);
  ASSERT_GE(tone, 0);
  ExpectTone(Record(400, 44100), 44100, 1000, 0.5 * std::pow(10.0, -600 / 2000.0));

  // A pan to the right side silences the left one.
  ASSERT_EQ(SetSoundHandlePan(10000, tone), 0);
  Play(50, 44100);
  const std::vector<float> panned = Record(200, 44100);
  const std::size_t frames = panned.size() / 2;
  ASSERT_GT(frames, 4410u);
  EXPECT_LT(Measure(panned, 2, 0, 2205, frames - 2205, 44100).rms, 0.001);
  EXPECT_GT(Measure(panned, 2, 1, 2205, frames - 2205, 44100).rms, 0.15);
}

TEST_F(SoundOutputTest, ExclusiveModeWithoutAFormatFallsBackToSharedMode) {
  SoundOutputData.UseWasapiExclusive = 1;
  ASSERT_EQ(StartupSoundSystem(), 0);
  EXPECT_EQ(SoundOutputData.UseWasapiExclusive, 0);
  EXPECT_EQ(SoundOutputData.SelfMixing, 1);
  EXPECT_EQ(SoundOutputData.WasapiRuledOut, 0);
  EXPECT_TRUE(log_.Contains("デバイスが指定のフォーマットに非対応だったため他のフォーマットでの初期化を試みます"));
  EXPECT_TRUE(log_.Contains("WASAPI の排他モードがサポートするフォーマットが見つかりませんでした"));
  EXPECT_TRUE(log_.Contains("動作モード         : 共有モード"));
}

// SDL's disk driver writes what the device plays to a file: the whole path
// from the handle to SDL, heard without a sound card.
TEST_F(SoundOutputTest, AToneReachesSdlsDiskDriver) {
  const std::string path = log_.Folder() + "/disk-audio.raw";
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", path.c_str(), 1);
  host::SetAudioBackend(host::AudioBackend::Sdl);
  const int started = StartupSoundSystem();
  unsetenv("SDL_AUDIODRIVER");
  unsetenv("SDL_DISKAUDIOFILE");
  ASSERT_EQ(started, 0);
  if (SoundOutputData.SelfMixing == 0) GTEST_SKIP() << "SDL's disk driver did not open";
  EXPECT_TRUE(log_.Contains("(disk)"));
  const int rate = SoundOutputData.MixFormat.SampleRate;
  // SDL's own thread plays at the driver's pace: half a second of it.
  const std::uint64_t before = host::PlayedAudioFrames();
  ASSERT_GE(PlayTone(440, 0.6, -1200), 0);
  ASSERT_TRUE(host::WaitForPlayedAudioFrames(before + static_cast<std::uint64_t>(rate) / 2, 20000));
  ASSERT_EQ(ShutdownSoundSystem(), 0);

  std::ifstream in(path, std::ios::binary);
  std::vector<float> frames;
  float v = 0;
  while (in.read(reinterpret_cast<char*>(&v), sizeof v)) frames.push_back(v);
  // The file starts with the silence played before the tone.
  ExpectTone(frames, rate, 440, 0.6 * std::pow(10.0, -1200 / 2000.0));
}

// The stand-in's setting picks the output the player plays through, with
// the endpoint there to be taken.
TEST_F(SoundOutputTest, TheSoundOutputSettingPicksTheOutput) {
  struct Case {
    const char* setting;
    SoundBufferKind kind;
  } const cases[] = {{"", SoundBufferKind_SelfMix},
                     {"directsound", SoundBufferKind_DirectSound},
                     {"xaudio2", SoundBufferKind_XAudio2},
                     {"other", SoundBufferKind_SelfMix}};
  for (const Case& c : cases) {
    Sound_ResetForTests();
    setenv("STANDIN_SOUND_OUTPUT", c.setting, 1);
    const int started = StartupSoundSystem();
    unsetenv("STANDIN_SOUND_OUTPUT");
    ASSERT_EQ(started, 0) << c.setting;
    EXPECT_EQ(SoundBuf_Kind(), c.kind) << c.setting;
  }
}

// ---- Each output with the sound thread ------------------------------------------------------

// The player runs a sound thread beside the output on any machine with more
// than one processor: it refills stream sounds and steps the buffers while
// the output's own thread (the endpoint's render thread, the XAudio2
// engine's, the DirectSound device's) plays them and the game thread starts,
// stops and restarts. Each output plays a looping stream and a looping mono
// effect with the thread on; on the endpoint output the device goes away
// mid-play and the output restarts. Under ThreadSanitizer these runs show
// any field the threads share without a lock.
TEST_F(SoundOutputTest, EachOutputPlaysAStreamAndAnEffectWithTheSoundThreadOn) {
  enum class Output { Endpoint, DirectSound, XAudio2 };
  struct Case {
    Output output;
    SoundBufferKind kind;
    const char* name;
  } const cases[] = {{Output::Endpoint, SoundBufferKind_SelfMix, "endpoint"},
                     {Output::DirectSound, SoundBufferKind_DirectSound, "DirectSound"},
                     {Output::XAudio2, SoundBufferKind_XAudio2, "XAudio2"}};
  // Plays `frames` frames on the sink: whether it took them all and any of
  // them is loud.
  auto heard = [](std::uint32_t frames) {
    host::SetHeadlessAudioCapture(true);
    host::AdvanceHeadlessAudio(frames);
    const std::vector<float> all = host::TakeHeadlessAudioCapture();
    host::SetHeadlessAudioCapture(false);
    float peak = 0;
    for (const float v : all) peak = std::max(peak, std::fabs(v));
    return all.size() >= frames * 2 && peak > 0.05f;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Sound_ResetForTests();
    standin::ResetComClassesForTests();
    SoundOutput_SetLogicalProcessorCount(2);
    if (c.output == Output::DirectSound) ASSERT_TRUE(standin::UnregisterComClass(standin::CLSID_MMDeviceEnumerator));
    if (c.output == Output::XAudio2) {
      SoundOutputData.UseXAudio2 = 1;
      SoundOutputData.WasapiRuledOut = 1;
    }
    ASSERT_EQ(StartupSoundSystem(), 0);
    ASSERT_EQ(SoundBuf_Kind(), c.kind);
    ASSERT_NE(Thread_IsValid(&SoundOutputData.SoundThread), 0);

    // A stream of half a second, so that the thread refills its ring all
    // the time, and a mono effect (played by XAudio2 from its two-channel
    // copy).
    const int stream = CreateSoundHandle(0, 0, 0);
    ASSERT_GE(stream, 0);
    LoadSoundParams params{};
    InitLoadSoundParams(&params);
    const testsupport::WaveBytes wave = soundtest::RampWave(22050);
    ASSERT_EQ(AddStreamSoundMemImage(&params, wave.data(), wave.size(), 0, stream, 2, -1, 0), 0);
    ASSERT_EQ(PlaySoundHandle(stream, kSoundPlayLoop, 1), 0);
    const int effect = PlayTone(500, 0.4, 0);
    ASSERT_GE(effect, 0);
    EXPECT_TRUE(heard(24000));

    if (c.output == Output::Endpoint) {
      ASSERT_NO_FATAL_FAILURE(LoseTheDeviceAndHearIt());
      ASSERT_EQ(ProcessSoundSystemFromPump(), 0);
      EXPECT_EQ(SoundOutputData.WasapiRuledOut, 0);
      EXPECT_TRUE(heard(24000));
    }
    EXPECT_EQ(CheckSoundHandlePlaying(stream), 1);
    EXPECT_EQ(CheckSoundHandlePlaying(effect), 1);
    ASSERT_EQ(ShutdownSoundSystem(), 0);
  }
}

// The stream refill writes samples behind the play position on the sound
// thread, and the mixer reaches them on the render thread a lap later. The
// writer here does nothing after its write that could tell the mixer about
// it (its only later signal is a relaxed flag): what hands the samples over
// must be the buffer's unlock itself.
TEST_F(SoundOutputTest, SamplesWrittenBehindThePlayPositionReachTheMixerWhole) {
  ASSERT_EQ(StartupSoundSystem(), 0);
  const std::uint32_t frames = 22050;
  const int handle = MakeMonoSound(std::vector<std::int16_t>(frames, 0));
  ASSERT_GE(handle, 0);
  ASSERT_EQ(PlaySoundHandle(handle, kSoundPlayLoop, 1), 0);
  SoundBufferData* buffer = &reinterpret_cast<SoundHandleData*>(Handle_GetData(handle))->Buffers[0];
  // The clock-based position moves: the mixer runs.
  Play(100, 48000);
  std::uint32_t start = 0;
  SoundBuf_GetPosition(buffer, &start, nullptr);
  ASSERT_GT(start, 0u);

  std::atomic<bool> written{false};
  std::atomic<bool> finish{false};
  std::thread writer([&] {
    std::uint32_t play = 0;
    SoundBuf_GetPosition(buffer, &play, nullptr);
    // A stretch well behind play: the mixer left it a moment ago.
    const std::uint32_t at = (play / 2 + frames - 12000) % frames;
    void* area1 = nullptr;
    void* area2 = nullptr;
    std::uint32_t bytes1 = 0;
    std::uint32_t bytes2 = 0;
    if (SoundBuf_Lock(buffer, at * 2, 6000 * 2, &area1, &bytes1, &area2, &bytes2) == 0) {
      for (std::uint32_t i = 0; i < bytes1 / 2; ++i) static_cast<std::int16_t*>(area1)[i] = 16000;
      for (std::uint32_t i = 0; i < bytes2 / 2; ++i) static_cast<std::int16_t*>(area2)[i] = 16000;
      SoundBuf_Unlock(buffer, area1, bytes1, area2, bytes2);
    }
    written.store(true, std::memory_order_relaxed);
    while (!finish.load(std::memory_order_relaxed)) std::this_thread::yield();
  });
  // Only the relaxed flag may tell this thread of the write: anything that
  // orders the write before this thread's steps would hand the samples over
  // on its own.
  while (!written.load(std::memory_order_relaxed)) std::this_thread::yield();
  // The mixer comes round to the stretch within the half second of the
  // ring; the sink plays it soon after.
  host::SetHeadlessAudioCapture(true);
  bool loud = false;
  for (int i = 0; i < 20 && !loud; ++i) {
    Play(50, 48000);
    for (const float v : host::TakeHeadlessAudioCapture()) loud = loud || std::fabs(v) > 0.3f;
  }
  host::SetHeadlessAudioCapture(false);
  finish.store(true, std::memory_order_relaxed);
  writer.join();
  EXPECT_TRUE(loud);
}

// ---- DirectSound start-up on a recording device -----------------------------------------------

class DirectSoundStartupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Sound_ResetForTests();
    SoundOutput_UseDirectSoundDevice(&device_);
  }
  void TearDown() override {
    Sound_ResetForTests();
    EXPECT_EQ(device_.references, 1);
  }
  testsupport::FakeDirectSound device_;
  logtest::LogCapture log_;
};

TEST_F(DirectSoundStartupTest, ThePrimaryFormatFollowsTheDeviceCapsUpTo44100Hz) {
  struct Case {
    standin::DWORD flags;
    standin::DWORD maxRate;
    int channels;
    int bits;
    int rate;
  };
  const standin::DWORD stereo16 = standin::DSCAPS_PRIMARYSTEREO | standin::DSCAPS_PRIMARY16BIT;
  for (const Case c : {Case{stereo16, 48000, 2, 16, 44100}, Case{stereo16, 22050, 2, 16, 22050},
                       Case{standin::DSCAPS_PRIMARYMONO, 96000, 1, 8, 44100},
                       Case{standin::DSCAPS_PRIMARY16BIT, 11025, 1, 16, 11025}}) {
    Sound_ResetForTests();
    device_.primary.reset();
    device_.caps.dwFlags = c.flags;
    device_.caps.dwMaxSecondarySampleRate = c.maxRate;
    SoundOutput_UseDirectSoundDevice(&device_);
    ASSERT_EQ(StartupSoundSystem(), 0);
    ASSERT_NE(device_.primary, nullptr);
    const standin::WAVEFORMATEX& f = device_.primary->primaryFormat;
    EXPECT_EQ(f.wFormatTag, standin::WAVE_FORMAT_PCM);
    EXPECT_EQ(f.nChannels, c.channels);
    EXPECT_EQ(f.wBitsPerSample, c.bits);
    EXPECT_EQ(f.nSamplesPerSec, static_cast<standin::DWORD>(c.rate));
    EXPECT_EQ(f.nBlockAlign, c.channels * c.bits / 8);
    EXPECT_EQ(f.nAvgBytesPerSec, static_cast<standin::DWORD>(c.rate * c.channels * c.bits / 8));
  }
  EXPECT_EQ(device_.primaryFlags, standin::DSBCAPS_PRIMARYBUFFER);
  EXPECT_EQ(device_.cooperativeLevel, standin::DSSCL_PRIORITY);
}

TEST_F(DirectSoundStartupTest, ASilentBufferLoopsAndARefusedOneIsLeftOut) {
  ASSERT_EQ(StartupSoundSystem(), 0);
  ASSERT_FALSE(device_.buffers.empty());
  testsupport::FakeDirectSoundBuffer& silent = *device_.buffers[0];
  EXPECT_EQ(silent.flags, 0x180E2u);
  EXPECT_EQ(silent.format.nChannels, 1);
  EXPECT_EQ(silent.format.nSamplesPerSec, 22050u);
  EXPECT_EQ(silent.format.wBitsPerSample, 16);
  EXPECT_EQ(silent.format.nAvgBytesPerSec, 44100u);
  EXPECT_EQ(silent.bytes, std::vector<std::uint8_t>(18000, 0));
  EXPECT_EQ(silent.journal, std::vector<std::string>{"Play 1"});
  ASSERT_EQ(ShutdownSoundSystem(), 0);
  EXPECT_EQ(silent.references, 0);
  EXPECT_EQ(device_.primary->references, 0);

  // Every flag refused: no silent buffer (and no tone buffers: the start fails).
  Sound_ResetForTests();
  device_.primary.reset();
  device_.buffers.clear();
  device_.refusedFlags = ~standin::DSBCAPS_PRIMARYBUFFER;
  SoundOutput_UseDirectSoundDevice(&device_);
  EXPECT_EQ(StartupSoundSystem(), -1);
  EXPECT_TRUE(log_.Contains("無音バッファの作成に失敗しました"));
}

TEST_F(DirectSoundStartupTest, AFailedInitialisationIsLoggedWithItsCode) {
  device_.initializeResult = standin::DSERR_NODRIVER;
  EXPECT_EQ(StartupSoundSystem(), -1);
  EXPECT_EQ(device_.initializeCalls, 1);
  EXPECT_TRUE(log_.Contains("引き続きインターフェースの初期化処理...  初期化に失敗しました"));
  EXPECT_TRUE(log_.Contains("エラーコード 88780078"));
  EXPECT_EQ(OutputIsReady(), 0);
}

// ---- Reverb presets ---------------------------------------------------------------------------

TEST(ReverbPresetTest, PresetsConvertToNativeParametersAsWorkedByHand) {
  // Forest: decay HF ratio 0.54 below 1, so the high shelf tilts:
  // trunc(log10(0.54) × 4) = trunc(-1.07) = -1, gain 7.
  SoundReverbParameters p{};
  ConvertI3DL2Reverb(kSoundI3DL2ReverbPresets[0], &p);
  EXPECT_EQ(p.WetDryMix, 100.0f);
  EXPECT_EQ(p.LowEQGain, 8);
  EXPECT_EQ(p.HighEQGain, 7);
  EXPECT_FLOAT_EQ(p.DecayTime, 1.49f);
  EXPECT_EQ(p.ReflectionsDelay, 162u);
  EXPECT_EQ(p.ReverbDelay, 84);  // 88 ms is past the limit
  EXPECT_FLOAT_EQ(p.RoomFilterMain, -10.0f);
  EXPECT_FLOAT_EQ(p.RoomFilterHF, -33.0f);
  EXPECT_FLOAT_EQ(p.ReflectionsGain, -25.6f);
  EXPECT_FLOAT_EQ(p.ReverbGain, -6.13f);
  EXPECT_EQ(p.EarlyDiffusion, 11);  // trunc(79 × 15 / 100)
  EXPECT_EQ(p.LateDiffusion, 11);
  EXPECT_EQ(p.Density, 100.0f);
  EXPECT_EQ(p.RoomFilterFreq, 5000.0f);
  EXPECT_EQ(p.RearDelay, 5);
  EXPECT_EQ(p.PositionLeft, 6);
  EXPECT_EQ(p.PositionMatrixRight, 27);
  EXPECT_EQ(p.LowEQCutoff, 4);
  EXPECT_EQ(p.HighEQCutoff, 6);
  EXPECT_EQ(p.RoomSize, 100.0f);
  EXPECT_EQ(p.DisableLateField, 0);

  // Default: 20 ms and 40 ms delays, full diffusion.
  ConvertI3DL2Reverb(kSoundI3DL2ReverbPresets[1], &p);
  EXPECT_EQ(p.ReflectionsDelay, 20u);
  EXPECT_EQ(p.ReverbDelay, 40);
  EXPECT_EQ(p.EarlyDiffusion, 15);
  EXPECT_FLOAT_EQ(p.RoomFilterMain, -100.0f);

  struct Case {
    float ratio;
    float reflectionsDelay;
    int low;
    int high;
    float decay;
    std::uint32_t delay;
  };
  // Ratio 2: trunc(log10(2) × -4) = -1, low gain 7, decay doubled; ratio
  // 0.001: trunc(-12) is below -8, gain 0; delays held to 1..299 ms.
  for (const Case c : {Case{2.0f, 0.0f, 7, 8, 3.0f, 1u}, Case{1.3f, 0.5f, 8, 8, 1.95f, 299u},
                       Case{0.001f, 0.0625f, 8, 0, 1.5f, 62u}}) {
    SoundI3DL2Reverb in = kSoundI3DL2ReverbPresets[1];
    in.DecayTime = 1.5f;
    in.DecayHFRatio = c.ratio;
    in.ReflectionsDelay = c.reflectionsDelay;
    ConvertI3DL2Reverb(in, &p);
    EXPECT_EQ(p.LowEQGain, c.low) << c.ratio;
    EXPECT_EQ(p.HighEQGain, c.high) << c.ratio;
    EXPECT_FLOAT_EQ(p.DecayTime, c.decay) << c.ratio;
    EXPECT_EQ(p.ReflectionsDelay, c.delay) << c.ratio;
  }
}


// ---- The outputs side by side ---------------------------------------------------------------

// One tone, at one volume, pan and frequency, sounds alike through the
// endpoint (mixed by the library), DirectSound and XAudio2 (mixed by the
// platform): the same level on each side and the same pitch. Past full
// volume is the one difference: the library's mix and XAudio2 play louder,
// DirectSound holds at full (the game's sound manager never asks for more
// than full).
TEST_F(SoundOutputTest, EachOutputPlaysAToneAtOneLevelPanAndPitch) {
  struct Setting {
    int volume, pan, frequency;
  } const settings[] = {{255, 0, -1},     {128, 0, -1},       {200, 3000, -1},    {255, -6000, -1},
                        {255, 10000, -1}, {180, 2500, 33075}, {255, 0, 66150},    {300, 0, -1}};
  struct Output {
    const char* name;
    int rate;  // of the sink the output plays on
  } const outputs[] = {{"endpoint", 48000}, {"DirectSound", 44100}, {"XAudio2", 44100}};
  for (const Setting& s : settings) {
    double left[3] = {};
    double right[3] = {};
    for (int o = 0; o < 3; ++o) {
      SCOPED_TRACE(std::string(outputs[o].name) + " at volume " + std::to_string(s.volume) + ", pan " +
                   std::to_string(s.pan) + ", frequency " + std::to_string(s.frequency));
      Sound_ResetForTests();
      standin::ResetComClassesForTests();
      host::ResetHeadlessAudioForTests();
      host::SetAudioBackend(host::AudioBackend::Headless);
      host::SetHeadlessAudioManualPacing(true);
      if (o == 1) ASSERT_TRUE(standin::UnregisterComClass(standin::CLSID_MMDeviceEnumerator));
      if (o == 2) {
        SoundOutputData.UseXAudio2 = 1;
        SoundOutputData.WasapiRuledOut = 1;
      }
      ASSERT_EQ(StartupSoundSystem(), 0);
      ASSERT_EQ(SoundBuf_Kind(), o == 0 ? SoundBufferKind_SelfMix
                                        : o == 1 ? SoundBufferKind_DirectSound : SoundBufferKind_XAudio2);
      const int handle = MakeMonoSound(Sine(441, 0.5));
      ASSERT_GE(handle, 0);
      SetSoundHandleVolume(s.volume, handle);
      SetSoundHandlePan(s.pan, handle);
      SetSoundHandleFrequency(s.frequency, handle);
      ASSERT_EQ(PlaySoundHandle(handle, kSoundPlayLoop, 1), 0);
      const int rate = outputs[o].rate;
      Play(100, rate);
      const std::vector<float> frames = Record(300, rate);
      const std::size_t n = frames.size() / 2;
      ASSERT_GT(n, static_cast<std::size_t>(rate) / 5);
      const ToneReading l = Measure(frames, 2, 0, n / 4, n / 2, rate);
      const ToneReading r = Measure(frames, 2, 1, n / 4, n / 2, rate);
      left[o] = l.rms;
      right[o] = r.rms;
      const double hz = 441.0 * (s.frequency > 0 ? s.frequency : 44100) / 44100;
      EXPECT_NEAR(l.rms > r.rms ? l.hz : r.hz, hz, hz * 0.005);
      if (o > 0 && s.volume <= 255) {
        EXPECT_NEAR(left[o], left[0], 0.002 + left[0] * 0.01);
        EXPECT_NEAR(right[o], right[0], 0.002 + right[0] * 0.01);
      }
      ASSERT_EQ(ShutdownSoundSystem(), 0);
    }
    if (s.volume > 255) {
      // trunc(log10(300 / 255) x 5,000) = 352 hundredths of a decibel more.
      const double louder = std::pow(10.0, 352 / 2000.0);
      EXPECT_NEAR(left[0], left[1] * louder, left[1] * 0.02);
      EXPECT_NEAR(left[2], left[0], left[0] * 0.01);
      EXPECT_NEAR(left[1], 0.5 / std::sqrt(2.0), 0.01);
    }
  }
}

}  // namespace
