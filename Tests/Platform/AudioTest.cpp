// The stand-in's audio: the headless sink that paces and records, the audio
// endpoint with its client, render client, clock and device notices, and
// the DirectSound device.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "Audio/AudioClasses.h"
#include "Host/Api/Audio.h"
#include "standin/audioclient.h"
#include "standin/dsound.h"
#include "standin/mmdevice.h"

namespace {

using namespace standin;
namespace host = standin::host;

void Wait(int milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

class AudioTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host::ResetHeadlessAudioForTests();
    host::SetAudioBackend(host::AudioBackend::Headless);
  }
  void TearDown() override {
    host::SetAudioBackend(host::AudioBackend::Automatic);
    host::ResetHeadlessAudioForTests();
  }

  // The default render endpoint's client in shared mode at the mix format
  // with a 10 ms ring, and its render service.
  struct SharedStream {
    IMMDeviceEnumerator* enumerator = nullptr;
    IMMDevice* device = nullptr;
    IAudioClient* client = nullptr;
    IAudioRenderClient* render = nullptr;
    UINT32 capacity = 0;
  };
  SharedStream stream_;

  void OpenSharedStream() {
    SharedStream& s = stream_;
    ASSERT_EQ(CoCreateInstance(CLSID_MMDeviceEnumerator, nullptr, CLSCTX_ALL, IID_IMMDeviceEnumerator,
                               reinterpret_cast<void**>(&s.enumerator)),
              S_OK);
    ASSERT_EQ(s.enumerator->GetDefaultAudioEndpoint(eRender, eConsole, &s.device), S_OK);
    ASSERT_EQ(s.device->Activate(IID_IAudioClient, CLSCTX_ALL, nullptr, reinterpret_cast<void**>(&s.client)), S_OK);
    WAVEFORMATEX* mix = nullptr;
    ASSERT_EQ(s.client->GetMixFormat(&mix), S_OK);
    ASSERT_EQ(s.client->Initialize(AUDCLNT_SHAREMODE_SHARED, 0, 100000, 0, mix, nullptr), S_OK);
    CoTaskMemFree(mix);
    ASSERT_EQ(s.client->GetBufferSize(&s.capacity), S_OK);
    ASSERT_EQ(s.client->GetService(IID_IAudioRenderClient, reinterpret_cast<void**>(&s.render)), S_OK);
  }

  void CloseSharedStream() {
    stream_.render->Release();
    stream_.client->Release();
    stream_.device->Release();
    stream_.enumerator->Release();
    stream_ = SharedStream{};
  }
};

TEST_F(AudioTest, TheHeadlessSinkPullsInRealTimeAndRecordsEveryFrame) {
  float next = 0;
  auto pull = [&next](float* out, std::uint32_t frames) {
    for (std::uint32_t i = 0; i < frames; ++i, next += 1) out[i] = next;
  };
  host::SetHeadlessAudioCapture(true);
  const std::uint64_t playedBefore = host::PlayedAudioFrames();
  auto sink = host::OpenHeadlessAudioOutput(host::AudioFormat{8000, 1}, pull);
  ASSERT_NE(sink, nullptr);
  EXPECT_EQ(sink->Format().sampleRate, 8000);
  // A window in which nothing may be pulled: the sink opened paused.
  Wait(30);
  EXPECT_EQ(sink->PulledFrames(), 0u);
  const auto started = std::chrono::steady_clock::now();
  sink->SetPaused(false);
  // The pace against the real clock is what is measured here, so real time
  // is let pass: at least 250 ms, and on until the sink's thread has taken
  // eight blocks (a busy machine may hold it back for a while; it must get
  // there in the end).
  Wait(250);
  const auto giveUp = started + std::chrono::seconds(30);
  while (sink->PulledFrames() < 8 * 256 && std::chrono::steady_clock::now() < giveUp) Wait(5);
  sink->SetPaused(true);
  const auto elapsed =
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started).count();
  const std::uint64_t pulled = sink->PulledFrames();
  // Never ahead of the clock (whole blocks of 256 frames are taken once they
  // are due), and it keeps pulling.
  const auto due = static_cast<std::uint64_t>(elapsed) * 8000 / 1000000;
  EXPECT_LE(pulled, due);
  EXPECT_GE(pulled, 8u * 256);
  EXPECT_EQ(host::PlayedAudioFrames() - playedBefore, pulled);
  sink.reset();
  const std::vector<float> recorded = host::TakeHeadlessAudioCapture();
  ASSERT_EQ(recorded.size(), pulled);
  for (std::size_t i = 0; i < recorded.size(); ++i) ASSERT_EQ(recorded[i], static_cast<float>(i));

  // A lost device stops pulling; an unavailable one does not open.
  sink = host::OpenHeadlessAudioOutput(host::AudioFormat{8000, 1}, pull);
  sink->SetPaused(false);
  host::LoseHeadlessAudioDevices();
  EXPECT_TRUE(sink->Lost());
  const std::uint64_t atLoss = sink->PulledFrames();
  // A window in which nothing more may be pulled.
  Wait(50);
  EXPECT_EQ(sink->PulledFrames(), atLoss);
  host::SetHeadlessAudioAvailable(false);
  EXPECT_EQ(host::OpenHeadlessAudioOutput(host::AudioFormat{8000, 1}, pull), nullptr);
  EXPECT_NE(host::OpenSilentAudioOutput(host::AudioFormat{8000, 1}, pull), nullptr);
}

// A silent sink keeps the time of an emulated device that found no real
// one: a test that steps the sinks by hand steps it too, and no device loss
// stops it, since it stands for no device.
TEST_F(AudioTest, ASilentSinkIsSteppedByHandAndOutlivesADeviceLoss) {
  std::uint64_t calls = 0;
  auto pull = [&calls](float* out, std::uint32_t frames) {
    std::fill(out, out + frames, 0.0f);
    ++calls;
  };
  host::SetHeadlessAudioManualPacing(true);
  auto silent = host::OpenSilentAudioOutput(host::AudioFormat{8000, 1}, pull);
  ASSERT_NE(silent, nullptr);
  silent->SetPaused(false);
  host::AdvanceHeadlessAudio(1000);
  EXPECT_EQ(silent->PulledFrames(), 1024u);
  host::LoseHeadlessAudioDevices();
  EXPECT_FALSE(silent->Lost());
  host::AdvanceHeadlessAudio(256);
  EXPECT_EQ(silent->PulledFrames(), 1280u);
  EXPECT_EQ(calls, 5u);
}

// Switching the pacing back to the clock wakes every sink while their
// pacing threads read the clock; several sinks running, switched to and fro
// many times, must never leave the switch and a pacing thread waiting for
// each other.
TEST_F(AudioTest, SwitchingThePacingWhileSinksRunNeverHangs) {
  auto pull = [](float* out, std::uint32_t frames) { std::fill(out, out + frames, 0.0f); };
  std::vector<std::unique_ptr<host::AudioOutput>> sinks;
  for (int i = 0; i < 4; ++i) {
    sinks.push_back(host::OpenHeadlessAudioOutput(host::AudioFormat{8000, 1}, pull));
    ASSERT_NE(sinks.back(), nullptr);
    sinks.back()->SetPaused(false);
  }
  std::mutex mutex;
  std::condition_variable ended;
  bool done = false;
  std::thread toggler([&] {
    for (int i = 0; i < 2000; ++i) {
      host::SetHeadlessAudioManualPacing(true);
      host::SetHeadlessAudioManualPacing(false);
    }
    std::lock_guard lock(mutex);
    done = true;
    ended.notify_all();
  });
  std::unique_lock lock(mutex);
  if (!ended.wait_for(lock, std::chrono::seconds(60), [&] { return done; })) {
    // The threads wait for each other for good: nothing can end them.
    ADD_FAILURE() << "switching the pacing hung";
    std::fflush(stdout);
    std::_Exit(1);
  }
  lock.unlock();
  toggler.join();
}

// Counts the notices of a new default device.
class CountingClient final : public IMMNotificationClient {
 public:
  HRESULT QueryInterface(REFIID, void** object) override {
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++references; }
  ULONG Release() override { return --references; }
  HRESULT OnDeviceStateChanged(LPCWSTR, DWORD) override { return S_OK; }
  HRESULT OnDeviceAdded(LPCWSTR) override { return S_OK; }
  HRESULT OnDeviceRemoved(LPCWSTR) override { return S_OK; }
  HRESULT OnDefaultDeviceChanged(EDataFlow flow, ERole role, LPCWSTR) override {
    changes.emplace_back(flow, role);
    return S_OK;
  }
  HRESULT OnPropertyValueChanged(LPCWSTR, const PROPERTYKEY) override { return S_OK; }
  std::vector<std::pair<EDataFlow, ERole>> changes;
  ULONG references = 1;
};

TEST_F(AudioTest, TheEndpointPlaysWhatTheRenderClientQueuesAndReportsALostDevice) {
  IMMDeviceEnumerator* enumerator = nullptr;
  ASSERT_EQ(CoCreateInstance(CLSID_MMDeviceEnumerator, nullptr, CLSCTX_ALL, IID_IMMDeviceEnumerator,
                             reinterpret_cast<void**>(&enumerator)),
            S_OK);
  CountingClient notices;
  ASSERT_EQ(enumerator->RegisterEndpointNotificationCallback(&notices), S_OK);
  IMMDevice* device = nullptr;
  EXPECT_EQ(enumerator->GetDefaultAudioEndpoint(eCapture, eConsole, &device), E_NOTFOUND);
  ASSERT_EQ(enumerator->GetDefaultAudioEndpoint(eRender, eConsole, &device), S_OK);

  IPropertyStore* store = nullptr;
  ASSERT_EQ(device->OpenPropertyStore(STGM_READ, &store), S_OK);
  PROPVARIANT name{};
  ASSERT_EQ(store->GetValue(PKEY_Device_FriendlyName, &name), S_OK);
  ASSERT_EQ(name.vt, VT_LPWSTR);
  EXPECT_EQ(std::u16string(name.pwszVal), u"Headless audio sink");
  EXPECT_EQ(PropVariantClear(&name), S_OK);
  EXPECT_EQ(name.vt, VT_EMPTY);
  store->Release();

  IAudioClient* client = nullptr;
  ASSERT_EQ(device->Activate(IID_IAudioClient, CLSCTX_ALL, nullptr, reinterpret_cast<void**>(&client)), S_OK);
  WAVEFORMATEX* mix = nullptr;
  ASSERT_EQ(client->GetMixFormat(&mix), S_OK);
  EXPECT_EQ(mix->wFormatTag, WAVE_FORMAT_EXTENSIBLE);
  EXPECT_EQ(mix->nChannels, 2);
  EXPECT_EQ(mix->nSamplesPerSec, 48000u);
  EXPECT_EQ(mix->wBitsPerSample, 32);
  EXPECT_EQ(mix->cbSize, 22);

  // Shared mode in the mix format only.
  WAVEFORMATEX pcm16{WAVE_FORMAT_PCM, 2, 48000, 192000, 4, 16, 0};
  WAVEFORMATEX* closest = nullptr;
  EXPECT_EQ(client->IsFormatSupported(AUDCLNT_SHAREMODE_SHARED, &pcm16, &closest), S_FALSE);
  ASSERT_NE(closest, nullptr);
  EXPECT_EQ(closest->nSamplesPerSec, 48000u);
  CoTaskMemFree(closest);
  EXPECT_EQ(client->Initialize(AUDCLNT_SHAREMODE_EXCLUSIVE, 0, 100000, 100000, mix, nullptr),
            AUDCLNT_E_EXCLUSIVE_MODE_NOT_ALLOWED);
  EXPECT_EQ(client->Initialize(AUDCLNT_SHAREMODE_SHARED, 0, 100000, 0, &pcm16, nullptr), AUDCLNT_E_UNSUPPORTED_FORMAT);
  UINT32 frames = 0;
  EXPECT_EQ(client->GetBufferSize(&frames), AUDCLNT_E_NOT_INITIALIZED);
  ASSERT_EQ(client->Initialize(AUDCLNT_SHAREMODE_SHARED, 0, 100000, 0, mix, nullptr), S_OK);
  EXPECT_EQ(client->Initialize(AUDCLNT_SHAREMODE_SHARED, 0, 100000, 0, mix, nullptr), AUDCLNT_E_ALREADY_INITIALIZED);
  CoTaskMemFree(mix);
  ASSERT_EQ(client->GetBufferSize(&frames), S_OK);
  EXPECT_EQ(frames, 1024u);  // four of the sink's blocks: more than 10 ms

  IAudioRenderClient* render = nullptr;
  IAudioClock* clock = nullptr;
  ASSERT_EQ(client->GetService(IID_IAudioRenderClient, reinterpret_cast<void**>(&render)), S_OK);
  ASSERT_EQ(client->GetService(IID_IAudioClock, reinterpret_cast<void**>(&clock)), S_OK);
  BYTE* data = nullptr;
  EXPECT_EQ(render->GetBuffer(frames + 1, &data), AUDCLNT_E_BUFFER_TOO_LARGE);
  ASSERT_EQ(render->GetBuffer(600, &data), S_OK);
  auto* samples = reinterpret_cast<float*>(data);
  BYTE* second = nullptr;
  EXPECT_EQ(render->GetBuffer(1, &second), AUDCLNT_E_OUT_OF_ORDER);
  for (int i = 0; i < 1200; ++i) samples[i] = static_cast<float>(i + 1);
  EXPECT_EQ(render->ReleaseBuffer(601, 0), AUDCLNT_E_INVALID_SIZE);  // the buffer stays held
  ASSERT_EQ(render->ReleaseBuffer(600, 0), S_OK);
  UINT32 queued = 0;
  ASSERT_EQ(client->GetCurrentPadding(&queued), S_OK);
  EXPECT_EQ(queued, 600u);
  EXPECT_EQ(render->GetBuffer(425, &data), AUDCLNT_E_BUFFER_TOO_LARGE);

  // Started, the sink takes the queued frames in order and then silence,
  // and the clock counts all of them: three of its blocks take the 600
  // frames and 168 of silence.
  host::SetHeadlessAudioCapture(true);
  const std::uint64_t playedBefore = host::PlayedAudioFrames();
  ASSERT_EQ(client->Start(), S_OK);
  EXPECT_EQ(client->Start(), AUDCLNT_E_NOT_STOPPED);
  ASSERT_TRUE(host::WaitForPlayedAudioFrames(playedBefore + 768, 20000));
  EXPECT_EQ(client->GetCurrentPadding(&queued), S_OK);
  EXPECT_EQ(queued, 0u);
  ASSERT_EQ(client->Stop(), S_OK);
  const std::vector<float> played = host::TakeHeadlessAudioCapture();
  ASSERT_GE(played.size(), 1536u);
  for (int i = 0; i < 1200; ++i) ASSERT_EQ(played[i], static_cast<float>(i + 1)) << i;
  EXPECT_EQ(played[1200], 0.0f);
  UINT64 frequency = 0;
  UINT64 position = 0;
  EXPECT_EQ(clock->GetFrequency(&frequency), S_OK);
  EXPECT_EQ(frequency, 48000u);
  EXPECT_EQ(clock->GetPosition(&position, nullptr), S_OK);
  EXPECT_GE(position, 768u);
  EXPECT_LE(position, played.size() / 2);

  // The lost device: the next call sees it, and the client hears of a new
  // default render device for each role, once.
  host::LoseHeadlessAudioDevices();
  EXPECT_EQ(client->GetCurrentPadding(&queued), AUDCLNT_E_DEVICE_INVALIDATED);
  EXPECT_EQ(render->GetBuffer(1, &data), AUDCLNT_E_DEVICE_INVALIDATED);
  EXPECT_EQ(notices.changes, (std::vector<std::pair<EDataFlow, ERole>>{
                                 {eRender, eConsole}, {eRender, eMultimedia}, {eRender, eCommunications}}));

  render->Release();
  clock->Release();
  client->Release();
  device->Release();
  EXPECT_EQ(enumerator->UnregisterEndpointNotificationCallback(&notices), S_OK);
  EXPECT_EQ(enumerator->UnregisterEndpointNotificationCallback(&notices), E_NOTFOUND);
  EXPECT_EQ(notices.references, 1u);
  enumerator->Release();
}

// A writer that refills the ring every 5 ms, as a program's render thread
// does, must not decide what a stepped device plays: every step takes the
// written frames in order, without a gap of silence, and ends only once the
// ring is full again, so a change the program makes between two steps is
// heard at the same frame however late its thread runs.
TEST_F(AudioTest, ASteppedEndpointPlaysEveryWrittenFrameAndEndsEachStepWithAFullRing) {
  host::SetHeadlessAudioManualPacing(true);
  ASSERT_NO_FATAL_FAILURE(OpenSharedStream());
  IAudioClient* const client = stream_.client;
  IAudioRenderClient* const render = stream_.render;
  const UINT32 capacity = stream_.capacity;

  // Frame n holds n + 1 in both channels. The writer's own pace of 5 ms,
  // whatever moments it falls on, is what the steps must not depend on.
  std::atomic<bool> writing{true};
  std::thread writer([&] {
    float next = 1;
    while (writing.load()) {
      Wait(5);
      UINT32 queued = 0;
      if (client->GetCurrentPadding(&queued) != S_OK || queued == capacity) continue;
      BYTE* data = nullptr;
      if (render->GetBuffer(capacity - queued, &data) != S_OK) continue;
      auto* samples = reinterpret_cast<float*>(data);
      for (UINT32 i = 0; i < capacity - queued; ++i, next += 1) samples[2 * i] = samples[2 * i + 1] = next;
      render->ReleaseBuffer(capacity - queued, 0);
    }
  });

  host::SetHeadlessAudioCapture(true);
  ASSERT_EQ(client->Start(), S_OK);
  std::vector<UINT32> paddingAfterStep;
  for (std::uint32_t step : {768u, 256u, 1024u, 512u, 768u, 1280u, 256u}) {
    host::AdvanceHeadlessAudio(step);
    UINT32 queued = 0;
    EXPECT_EQ(client->GetCurrentPadding(&queued), S_OK);
    paddingAfterStep.push_back(queued);
  }
  writing.store(false);
  writer.join();
  EXPECT_EQ(client->Stop(), S_OK);
  EXPECT_EQ(paddingAfterStep, std::vector<UINT32>(7, capacity));
  const std::vector<float> played = host::TakeHeadlessAudioCapture();
  EXPECT_EQ(played.size(), 2u * 4864u);
  std::size_t firstWrong = 0;
  while (firstWrong < played.size() && played[firstWrong] == static_cast<float>(firstWrong / 2 + 1)) ++firstWrong;
  EXPECT_EQ(firstWrong, played.size());

  CloseSharedStream();
}

// A writer held back (as a loaded machine holds a program's render thread)
// across a step: the device waits for it however long that is. It plays no
// silence the program never wrote, and its clock, which sound positions are
// read from, stays on what was written and played. The hold ends once the
// device has played a block past the ring, or after 3 s without one; only
// a device that gave up on the writer plays that block before the release.
TEST_F(AudioTest, ASteppedEndpointWaitsForAHeldWriterWithoutPlayingSilence) {
  host::SetHeadlessAudioManualPacing(true);
  ASSERT_NO_FATAL_FAILURE(OpenSharedStream());
  IAudioClient* const client = stream_.client;
  IAudioRenderClient* const render = stream_.render;
  const UINT32 capacity = stream_.capacity;
  IAudioClock* clock = nullptr;
  ASSERT_EQ(client->GetService(IID_IAudioClock, reinterpret_cast<void**>(&clock)), S_OK);

  // Frame n holds n + 1; the writer fills the ring whenever it runs and is
  // not held.
  std::mutex mutex;
  std::condition_variable changed;
  bool held = false, parked = false;
  float next = 1;
  const auto fill = [&] {
    UINT32 queued = 0;
    if (client->GetCurrentPadding(&queued) != S_OK || queued == capacity) return;
    BYTE* data = nullptr;
    if (render->GetBuffer(capacity - queued, &data) != S_OK) return;
    auto* samples = reinterpret_cast<float*>(data);
    for (UINT32 i = 0; i < capacity - queued; ++i, next += 1) samples[2 * i] = samples[2 * i + 1] = next;
    render->ReleaseBuffer(capacity - queued, 0);
  };
  // The ring starts full of the program's frames.
  fill();
  std::atomic<bool> writing{true};
  std::thread writer([&] {
    while (writing.load()) {
      {
        std::unique_lock lock(mutex);
        parked = held;
        changed.notify_all();
        changed.wait(lock, [&] { return !held; });
        parked = false;
      }
      Wait(2);
      fill();
    }
  });

  host::SetHeadlessAudioCapture(true);
  ASSERT_EQ(client->Start(), S_OK);
  host::AdvanceHeadlessAudio(768);
  {
    std::unique_lock lock(mutex);
    held = true;
    changed.wait(lock, [&] { return parked; });
  }
  // The ring is full again (each step ends so) and the writer stands still:
  // the held step plays the ring out and then needs the writer for its last
  // two blocks.
  const std::uint64_t start = host::PlayedAudioFrames();
  std::thread releaser([&] {
    host::WaitForPlayedAudioFrames(start + capacity + 256, 3000);
    {
      std::lock_guard lock(mutex);
      held = false;
    }
    changed.notify_all();
  });
  host::AdvanceHeadlessAudio(capacity + 512);
  releaser.join();
  UINT64 position = 0;
  ASSERT_EQ(clock->GetPosition(&position, nullptr), S_OK);
  writing.store(false);
  writer.join();
  UINT32 queued = 0;
  ASSERT_EQ(client->GetCurrentPadding(&queued), S_OK);
  EXPECT_EQ(client->Stop(), S_OK);

  // The clock counts the frames the program wrote and the device took from
  // the ring, as many as were stepped.
  const std::uint64_t played = 768 + capacity + 512;
  EXPECT_EQ(position, played);
  EXPECT_EQ(static_cast<std::uint64_t>(next) - 1 - queued, position);
  const std::vector<float> heard = host::TakeHeadlessAudioCapture();
  EXPECT_EQ(heard.size(), 2 * played);
  std::size_t firstWrong = 0;
  while (firstWrong < heard.size() && heard[firstWrong] == static_cast<float>(firstWrong / 2 + 1)) ++firstWrong;
  EXPECT_EQ(firstWrong, heard.size()) << "frame " << firstWrong / 2 << " holds " << heard[firstWrong];

  clock->Release();
  CloseSharedStream();
}

TEST_F(AudioTest, DirectSoundBuffersKeepTheirControlsAndAOneShotEndsOnTime) {
  // The device's sink is stepped by hand, so that the one-shot's end can be
  // placed to the block.
  host::SetHeadlessAudioManualPacing(true);
  IDirectSound* sound = nullptr;
  ASSERT_EQ(
      CoCreateInstance(CLSID_DirectSound, nullptr, CLSCTX_ALL, IID_IDirectSound, reinterpret_cast<void**>(&sound)),
      S_OK);
  WAVEFORMATEX format{WAVE_FORMAT_PCM, 1, 22050, 44100, 2, 16, 0};
  DSBUFFERDESC desc{sizeof(DSBUFFERDESC), DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLPAN, 2205, 0, &format, {}};
  IDirectSoundBuffer* buffer = nullptr;
  EXPECT_EQ(sound->CreateSoundBuffer(&desc, &buffer, nullptr), DSERR_UNINITIALIZED);
  ASSERT_EQ(sound->Initialize(nullptr), S_OK);
  EXPECT_EQ(sound->Initialize(nullptr), DSERR_ALREADYINITIALIZED);
  EXPECT_EQ(sound->CreateSoundBuffer(&desc, &buffer, nullptr), DSERR_PRIOLEVELNEEDED);
  ASSERT_EQ(sound->SetCooperativeLevel(nullptr, DSSCL_PRIORITY), S_OK);
  EXPECT_EQ(sound->CreateSoundBuffer(&desc, &buffer, nullptr), DSERR_INVALIDPARAM);  // not whole samples
  desc.dwBufferBytes = 2206;
  WAVEFORMATEX float32{WAVE_FORMAT_IEEE_FLOAT, 1, 22050, 88200, 4, 32, 0};
  desc.lpwfxFormat = &float32;
  EXPECT_EQ(sound->CreateSoundBuffer(&desc, &buffer, nullptr), DSERR_BADFORMAT);
  desc.lpwfxFormat = &format;
  ASSERT_EQ(sound->CreateSoundBuffer(&desc, &buffer, nullptr), S_OK);

  // Controls not asked for are refused; those asked for check their range.
  EXPECT_EQ(buffer->SetFrequency(11025), DSERR_CONTROLUNAVAIL);
  EXPECT_EQ(buffer->SetVolume(1), DSERR_INVALIDPARAM);
  EXPECT_EQ(buffer->SetPan(-10000), S_OK);
  EXPECT_EQ(buffer->SetFormat(&format), DSERR_INVALIDCALL);

  // A lock past the end wraps to the start.
  LPVOID area1 = nullptr;
  LPVOID area2 = nullptr;
  DWORD bytes1 = 0;
  DWORD bytes2 = 0;
  ASSERT_EQ(buffer->Lock(2000, 1000, &area1, &bytes1, &area2, &bytes2, 0), S_OK);
  EXPECT_EQ(bytes1, 206u);
  EXPECT_EQ(bytes2, 794u);
  EXPECT_NE(area2, nullptr);
  EXPECT_EQ(buffer->Unlock(area1, bytes1, area2, bytes2), S_OK);

  // 1,103 samples at 22,050 Hz: 50 ms, 2,206 frames of the device's 44,100
  // a second, then the buffer stops by itself: still playing after eight of
  // the sink's blocks of 256 frames, stopped within the ninth.
  ASSERT_EQ(buffer->Play(0, 0, 0), S_OK);
  DWORD status = 0;
  buffer->GetStatus(&status);
  EXPECT_EQ(status, DSBSTATUS_PLAYING);
  host::AdvanceHeadlessAudio(2048);
  buffer->GetStatus(&status);
  EXPECT_EQ(status, DSBSTATUS_PLAYING);
  host::AdvanceHeadlessAudio(256);
  buffer->GetStatus(&status);
  EXPECT_EQ(status, 0u);
  buffer->Release();
  sound->Release();

  // The enumeration: the primary driver, then the one device.
  std::vector<std::u16string> names;
  auto collect = [](GUID*, LPCWSTR description, LPCWSTR, LPVOID context) -> BOOL {
    static_cast<std::vector<std::u16string>*>(context)->push_back(description);
    return TRUE;
  };
  ASSERT_EQ(DirectSoundEnumerateW(collect, &names), S_OK);
  EXPECT_EQ(names, (std::vector<std::u16string>{u"Primary Sound Driver", u"Stand-in sound output"}));
}

}  // namespace
