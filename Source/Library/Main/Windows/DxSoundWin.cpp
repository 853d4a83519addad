// The sound output's start-up and shut-down, the sound thread, and the
// DirectSound half of the buffer operations.
#include "DxSoundWin.h"

#include <algorithm>
#include <atomic>

#include "DxLog.h"
#include "DxSound.h"
#include "DxWinAPI.h"

namespace GameLib {

SoundOutputState SoundOutputData;

namespace {

SoundOutputState& O() { return SoundOutputData; }

// Set by SoundOutput_UseDirectSoundDevice; the output start-up takes it.
standin::IDirectSound* g_directSoundDevice = nullptr;

// The frames one block of the null self-mixing output holds.
constexpr int kNullOutputBlockFrames = 2048;

std::int32_t LoadStop() { return std::atomic_ref<std::int32_t>(O().SoundThreadStop).load(); }
void StoreStop(std::int32_t value) { std::atomic_ref<std::int32_t>(O().SoundThreadStop).store(value); }

// Stands in for the endpoint output until it exists: a self-mixing output of
// 16-bit stereo at the sound system's rate that nothing drives on its own.
int StartNullSelfMixOutput() {
  if (g_directSoundDevice != nullptr) return -1;
  O().SelfMixing = 1;
  O().MixFormat = SelfMixFormat{2, 16, 16, 0, SoundSystemData.OutputSampleRate, 0};
  if (SetupSelfMixWorkBuffer(0, kNullOutputBlockFrames) != 0) {
    O().SelfMixing = 0;
    return -1;
  }
  return 0;
}

void SoundThreadProc(ThreadInfo*, void*) {
  HandleManager& sound = HandleManagerArray[HandleType_Sound];
  HandleManager& softSound = HandleManagerArray[HandleType_SoftSound];
  while (LoadStop() != SoundThreadStop_Requested && SoundSystemData.Initialized != 0) {
    CRITSECT_LOCK(&sound.Lock);
    ProcessStreamSounds();
    ProcessSoundBufferCycles();
    RefreshPlayingSoundList();
    CritSect_Unlock(&sound.Lock);

    CRITSECT_LOCK(&softSound.Lock);
    ProcessSoftSoundPlayers();
    CritSect_Unlock(&softSound.Lock);

    Thread_Sleep(10);
  }
  StoreStop(SoundThreadStop_Stopped);
}

int RunPump() { return O().MessagePump != nullptr ? O().MessagePump() : 0; }

}  // namespace

int OutputIsReady() { return O().DeviceObject != nullptr ? 1 : 0; }

int SoundOutput_Startup() {
  WinAPI_EnsureLoaded();
  if (O().DeviceObject != nullptr) return -1;

  // The DirectMusic, ASIO and waveOut selectors are never set in this
  // program, so the choice starts at the endpoint output.
  for (;;) {
    if (O().WasapiRuledOut == 0) {
      if (StartNullSelfMixOutput() == 0) {
        O().DeviceObject = reinterpret_cast<void*>(std::uintptr_t{1});
        return 0;
      }
      O().WasapiRuledOut = 1;
      continue;
    }
    if (O().UseXAudio2 != 0) {
      // No XAudio2 engine exists on this platform.
      O().UseXAudio2 = 0;
      continue;
    }
    if (g_directSoundDevice == nullptr) return -1;
    g_directSoundDevice->AddRef();
    O().DirectSound = g_directSoundDevice;
    O().DeviceObject = g_directSoundDevice;
    O().SelfMixing = 0;
    return 0;
  }
}

int SoundOutput_StartSoundThread() {
  WinAPI_EnsureLoaded();
  O().SoundThread = ThreadInfo{};
  StoreStop(SoundThreadStop_Running);
  if (O().LogicalProcessorCount > 1 && Thread_Launch(&O().SoundThread, &SoundThreadProc, nullptr) == 0) {
    if (WinAPIData.SetThreadPriorityFunc != nullptr)
      WinAPIData.SetThreadPriorityFunc(O().SoundThread.ThreadHandle, standin::THREAD_PRIORITY_TIME_CRITICAL);
    // A library thread suspends itself before it runs: resume it once it has.
    while (Thread_Resume(&O().SoundThread) == 0) Thread_Sleep(1);
  }
  if (O().SelfMixing == 0 && O().DirectSound != nullptr)
    AddLogTextUTF16(u"DirectSound の初期化は正常に終了しました\n");
  return 0;
}

int SoundOutput_StopSoundThread() {
  WinAPI_EnsureLoaded();
  if (Thread_IsValid(&O().SoundThread) == 0) return 0;
  StoreStop(SoundThreadStop_Requested);
  // The pump keeps the window answering while the thread ends its pass; the
  // wait for the thread itself does not end early when the program quits,
  // because everything the thread touches is freed after this call.
  int ended = RunPump();
  while (ended == 0 && LoadStop() == SoundThreadStop_Requested) {
    Thread_Sleep(2);
    ended = RunPump();
  }
  if (WinAPIData.WaitForSingleObjectFunc != nullptr)
    WinAPIData.WaitForSingleObjectFunc(O().SoundThread.ThreadHandle, standin::INFINITE);
  Thread_Close(&O().SoundThread);
  return 0;
}

int SoundOutput_Shutdown() {
  WinAPI_EnsureLoaded();
  if (O().WasapiRuledOut == 0) {
    O().SelfMixing = 0;
    O().DeviceObject = nullptr;
    return 0;
  }
  if (O().DirectSound != nullptr) {
    O().DirectSound->Release();
    O().DirectSound = nullptr;
    O().DeviceObject = nullptr;
    AddLogTextUTF16(u"DirectSound の終了処理は正常に終了しました\n");
  }
  return 0;
}

int SoundOutput_GetClockPosition(std::uint64_t* position, std::uint64_t* frequency) {
  if (O().DeviceClock == nullptr) return -1;
  return O().DeviceClock(position, frequency);
}

void SoundOutput_SetLogicalProcessorCount(int count) { O().LogicalProcessorCount = count; }
void SoundOutput_SetMessagePump(int (*pump)()) { O().MessagePump = pump; }
void SoundOutput_SetDeviceClock(SoundDeviceClock clock) { O().DeviceClock = clock; }

void SoundOutput_UseDirectSoundDevice(standin::IDirectSound* device) {
  g_directSoundDevice = device;
  O().WasapiRuledOut = device != nullptr ? 1 : 0;
}

void SoundOutput_ResetForTests() {
  if (O().DirectSound != nullptr) O().DirectSound->Release();
  g_directSoundDevice = nullptr;
  O() = SoundOutputState{};
}

// ---- DirectSound half of the buffer operations -----------------------------------------------------

int SoundBuf_CreatePlatform(SoundBufferData* buffer, std::uint32_t bytes, const standin::WAVEFORMATEX* format,
                            const SoundBufferData* source) {
  if (O().DirectSound == nullptr) return -1;
  standin::WAVEFORMATEX wave = source != nullptr ? source->Format : *format;
  standin::DSBUFFERDESC desc{};
  desc.dwSize = sizeof(desc);
  desc.dwBufferBytes = source != nullptr ? static_cast<std::uint32_t>(source->Format.nBlockAlign) *
                                               static_cast<std::uint32_t>(source->Length)
                                         : bytes;
  desc.lpwfxFormat = &wave;
  // Full control first; a device that refuses it gets volume and pan only.
  const standin::DWORD storage = O().DirectSoundSoftwareBuffers != 0 ? standin::DSBCAPS_LOCSOFTWARE
                                                                     : standin::DSBCAPS_STATIC;
  const standin::DWORD full = standin::DSBCAPS_GETCURRENTPOSITION2 | standin::DSBCAPS_GLOBALFOCUS |
                              standin::DSBCAPS_CTRLVOLUME | standin::DSBCAPS_CTRLPAN | standin::DSBCAPS_CTRLFREQUENCY;
  const standin::DWORD reduced = standin::DSBCAPS_CTRLVOLUME | standin::DSBCAPS_CTRLPAN;
  standin::IDirectSoundBuffer* created = nullptr;
  desc.dwFlags = full | storage;
  if (O().DirectSound->CreateSoundBuffer(&desc, &created, nullptr) != standin::S_OK || created == nullptr) {
    created = nullptr;
    desc.dwFlags = reduced | storage;
    if (O().DirectSound->CreateSoundBuffer(&desc, &created, nullptr) != standin::S_OK || created == nullptr)
      return -1;
  }
  buffer->DSBuffer = created;
  return 0;
}

void SoundBuf_ReleasePlatform(SoundBufferData* buffer) {
  if (buffer->DSBuffer != nullptr) {
    buffer->DSBuffer->Release();
    buffer->DSBuffer = nullptr;
  }
}

int SoundBuf_PlayPlatform(SoundBufferData* buffer, int loop) {
  if (buffer->DSBuffer == nullptr) return -1;
  return buffer->DSBuffer->Play(0, 0, loop != 0 ? standin::DSBPLAY_LOOPING : 0) == standin::S_OK ? 0 : -1;
}

int SoundBuf_StopPlatform(SoundBufferData* buffer) {
  if (buffer->DSBuffer == nullptr) return -1;
  buffer->DSBuffer->Stop();
  return 0;
}

int SoundBuf_IsPlayingPlatform(SoundBufferData* buffer) {
  if (buffer->Valid == 0 || buffer->DSBuffer == nullptr) return -1;
  standin::DWORD status = 0;
  if (buffer->DSBuffer->GetStatus(&status) != standin::S_OK) return -1;
  return (status & standin::DSBSTATUS_PLAYING) != 0 ? 1 : 0;
}

int SoundBuf_GetPositionPlatform(SoundBufferData* buffer, std::uint32_t* playBytes, std::uint32_t* writeBytes) {
  if (buffer->DSBuffer == nullptr) return -1;
  buffer->DSBuffer->GetCurrentPosition(playBytes, writeBytes);
  return 0;
}

int SoundBuf_SetPositionPlatform(SoundBufferData* buffer, std::uint32_t bytes) {
  if (buffer->DSBuffer == nullptr) return -1;
  buffer->DSBuffer->SetCurrentPosition(bytes);
  return 0;
}

int SoundBuf_GetFrequencyPlatform(SoundBufferData* buffer, std::uint32_t* hz) {
  if (buffer->DSBuffer == nullptr) return -1;
  standin::DWORD frequency = 0;
  if (buffer->DSBuffer->GetFrequency(&frequency) != standin::S_OK) return -1;
  *hz = frequency;
  return 0;
}

int SoundBuf_SetFrequencyPlatform(SoundBufferData* buffer, std::uint32_t hz) {
  if (buffer->DSBuffer == nullptr) return -1;
  buffer->DSBuffer->SetFrequency(hz);
  return 0;
}

int SoundBuf_ApplyVolumePlatform(SoundBufferData* buffer) {
  if (buffer->DSBuffer == nullptr) return -1;
  const int channels = std::min<int>(buffer->Format.nChannels, 8);
  if (channels > 2) {
    buffer->DSBuffer->SetVolume(std::clamp(buffer->Volume[0], kSoundVolumeMin, 0));
    buffer->DSBuffer->SetPan(buffer->Pan);
    return 0;
  }
  const std::int32_t level =
      buffer->Is3D != 0 ? SoundBuf_Level3D(buffer) : std::clamp(buffer->Volume[0], kSoundVolumeMin, 0);
  std::int32_t volume = 0;
  std::int32_t pan = 0;
  SoundComposeLevelPan(level, buffer->Pan, &volume, &pan);
  buffer->DSBuffer->SetPan(pan);
  buffer->DSBuffer->SetVolume(volume);
  return 0;
}

int SoundBuf_LockPlatform(SoundBufferData* buffer, std::uint32_t offset, std::uint32_t bytes, void** area1,
                          std::uint32_t* bytes1, void** area2, std::uint32_t* bytes2) {
  if (buffer->DSBuffer == nullptr) return -1;
  return buffer->DSBuffer->Lock(offset, bytes, area1, bytes1, area2, bytes2, 0) == standin::S_OK ? 0 : -1;
}

int SoundBuf_UnlockPlatform(SoundBufferData* buffer, void* area1, std::uint32_t bytes1, void* area2,
                            std::uint32_t bytes2) {
  if (buffer->Valid == 0 || buffer->DSBuffer == nullptr) return -1;
  return buffer->DSBuffer->Unlock(area1, bytes1, area2, bytes2) == standin::S_OK ? 0 : -1;
}

}  // namespace GameLib
