// The sound output's start-up and shut-down, the sound thread, the
// DirectSound output (device start-up, primary and silent buffers, the
// device log) and the DirectSound half of the buffer operations. The
// endpoint output is in DxSoundWinWasapi.cpp, XAudio2 in DxSoundWinXAudio2.cpp.
#include "DxSoundWin.h"

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstring>
#include <string_view>

#include "DxBaseFunc.h"
#include "DxLog.h"
#include "DxSound.h"
#include "DxStepCount.h"
#include "DxWinAPI.h"

namespace GameLib {

// Starts one sound output, services streams from a thread while it runs, shuts it down again and
// carries out the buffer operations on DirectSound secondary buffers. Start-up tries the outputs
// in a fixed order and records the winner in this shared state, where a non-null DeviceObject
// means that an output runs; shut-down reads the same fields to decide what to release. The sound
// thread is started after the output and has to be joined before the output is shut down, because
// it works on the sounds under their handle managers' locks. The two sides of that stop talk
// through SoundThreadStop alone.
SoundOutputState SoundOutputData;

namespace {

SoundOutputState& O() { return SoundOutputData; }

// Set by SoundOutput_UseDirectSoundDevice; the output start-up takes it.
standin::IDirectSound* g_directSoundDevice = nullptr;
// Lives outside SoundOutputState, so the whole-structure assignment in SoundOutput_ResetForTests
// leaves it as it is; g_directSoundDevice is cleared there by a line of its own.
int g_useNullOutput = 0;

// The frames one block of the null self-mixing output holds.
constexpr int kNullOutputBlockFrames = 2048;

// The silent buffer: 9,000 samples of 16-bit mono at 22,050 Hz.
constexpr std::uint32_t kSilentBufferBytes = 18000;

// The field is a plain integer reached through atomic_ref. A std::atomic member would take away
// the structure's copy assignment, which SoundOutput_ResetForTests relies on.
std::int32_t LoadStop() { return std::atomic_ref<std::int32_t>(O().SoundThreadStop).load(); }
void StoreStop(std::int32_t value) { std::atomic_ref<std::int32_t>(O().SoundThreadStop).store(value); }

// A self-mixing output of 16-bit stereo at the sound system's rate that
// nothing drives on its own: the tests that run the mixer themselves use it.
int StartNullSelfMixOutput() {
  O().SelfMixing = 1;
  // In field order: two channels, 16-bit container, 16 valid bits, integer samples, the system's
  // rate, no format extension.
  O().MixFormat = SelfMixFormat{2, 16, 16, 0, SoundSystemData.OutputSampleRate, 0};
  if (SetupSelfMixWorkBuffer(0, kNullOutputBlockFrames) != 0) {
    // The start-up loop moves on to another output after this failure, and later code reads
    // SelfMixing to tell a mixing output from DirectSound, so the flag must not stay set.
    O().SelfMixing = 0;
    return -1;
  }
  return 0;
}

// Formats a log entry with the library's print engine and adds it as it is
// (no line feed appended).
void LogFormatAsIs(const char16_t* format, ...) {
  char16_t buffer[512];
  va_list arguments;
  va_start(arguments, format);
  FormatWideStringV(buffer, 512, format, arguments);
  va_end(arguments);
  AddLogTextUTF16(buffer);
}

// Gives back one reference and clears both pointers even for a null device. DeviceObject has to go
// too, or OutputIsReady would still report an output and the next start-up would be refused.
void ReleaseDirectSound(standin::IDirectSound* device) {
  if (device != nullptr) device->Release();
  O().DirectSound = nullptr;
  O().DeviceObject = nullptr;
}

// A secondary buffer with full control first; a device that refuses it gets
// one with volume and pan control only.
standin::IDirectSoundBuffer* CreateDirectSoundSecondaryBuffer(standin::WAVEFORMATEX* format, std::uint32_t bytes) {
  standin::DSBUFFERDESC desc{};
  desc.dwSize = sizeof(desc);
  desc.dwBufferBytes = bytes;
  desc.lpwfxFormat = format;
  // The storage flag is added to both attempts below, so the fallback gives up controls but not
  // the chosen kind of memory.
  const standin::DWORD storage =
      O().DirectSoundSoftwareBuffers != 0 ? standin::DSBCAPS_LOCSOFTWARE : standin::DSBCAPS_STATIC;
  const standin::DWORD full = standin::DSBCAPS_GETCURRENTPOSITION2 | standin::DSBCAPS_GLOBALFOCUS |
                              standin::DSBCAPS_CTRLVOLUME | standin::DSBCAPS_CTRLPAN | standin::DSBCAPS_CTRLFREQUENCY;
  // The reduced set drops frequency control, the finer position reporting and global focus, so
  // such a buffer falls silent when another program's window has the focus.
  const standin::DWORD reduced = standin::DSBCAPS_CTRLVOLUME | standin::DSBCAPS_CTRLPAN;
  // Only dwFlags differs between the two attempts. A call that reports success but yields no
  // object counts as a refusal as well.
  for (const standin::DWORD flags : {full, reduced}) {
    standin::IDirectSoundBuffer* created = nullptr;
    desc.dwFlags = flags | storage;
    if (O().DirectSound->CreateSoundBuffer(&desc, &created, nullptr) == standin::S_OK && created != nullptr)
      return created;
  }
  return nullptr;
}

// Creation, initialisation, cooperative level and primary buffer; -1 (with
// the device object null) when one of them fails.
int StartDirectSound() {
  AddLogTextUTF16(u"DirectSound の初期化を行います\n");
  AddLogTextUTF16(u"DirectSound インターフェースの取得を行います....  ");
  standin::IDirectSound* device = nullptr;
  if (g_directSoundDevice != nullptr) {
    // The reference taken here is the one that ReleaseDirectSound gives back on a failure or at
    // shut-down, which leaves the caller's own reference intact.
    g_directSoundDevice->AddRef();
    device = g_directSoundDevice;
  } else if (WinAPIData.CoCreateInstanceFunc == nullptr ||
             WinAPIData.CoCreateInstanceFunc(standin::CLSID_DirectSound, nullptr, standin::CLSCTX_ALL,
                                             standin::IID_IDirectSound,
                                             reinterpret_cast<void**>(&device)) != standin::S_OK ||
             device == nullptr) {
    // There is no object to release on this path; the call only clears the stored pointers.
    ReleaseDirectSound(nullptr);
    AddLogTextUTF16(u"DirectSoundインターフェースの取得に失敗しました\n");
    return -1;
  }
  AddLogTextUTF16(u"成功\n");
  AddLogTextUTF16(u"引き続きインターフェースの初期化処理...  ");
  // A DirectSound object made through COM must be initialised before its other methods work. The
  // null argument selects the default playback device.
  const standin::HRESULT initialised = device->Initialize(nullptr);
  if (initialised != standin::S_OK) {
    AddLogTextUTF16(u"初期化に失敗しました\n");
    AddLogFormatUTF16(u"エラーコード %x", static_cast<unsigned>(initialised));
    ReleaseDirectSound(device);
    return -1;
  }
  AddLogTextUTF16(u"成功\n");

  const standin::HWND desktop =
      WinAPIData.GetDesktopWindowFunc != nullptr ? WinAPIData.GetDesktopWindowFunc() : nullptr;
  // Priority level is what allows SetUpDirectSoundDevice to set the primary buffer's format later;
  // at the normal level DirectSound refuses that.
  if (device->SetCooperativeLevel(desktop, standin::DSSCL_PRIORITY) != standin::S_OK) {
    AddLogTextUTF16(u"DirectSoundの協調レベルの設定に失敗しました\n");
    ReleaseDirectSound(device);
    return -1;
  }

  // For a primary buffer DirectSound requires the size to be 0 and the format pointer to be null,
  // so both keep the zeros of the initialiser.
  standin::DSBUFFERDESC primary{};
  primary.dwSize = sizeof(primary);
  primary.dwFlags =
      standin::DSBCAPS_PRIMARYBUFFER | (O().DirectSoundSoftwareBuffers != 0 ? standin::DSBCAPS_LOCSOFTWARE : 0);
  standin::IDirectSoundBuffer* primaryBuffer = nullptr;
  if (device->CreateSoundBuffer(&primary, &primaryBuffer, nullptr) != standin::S_OK || primaryBuffer == nullptr) {
    AddLogTextUTF16(u"DirectSoundのプライマリサウンドバッファの作成に失敗しました\n");
    ReleaseDirectSound(device);
    return -1;
  }
  // The state is filled in only after every step has worked. Until then the device is held by the
  // local pointer alone, and each failure path has just that one object to release.
  O().PrimaryBuffer = primaryBuffer;
  O().DirectSound = device;
  O().DeviceObject = device;
  O().SelfMixing = 0;
  return 0;
}

// Lists the devices through the enumeration of "DSound.DLL".
standin::BOOL WINAPI LogDirectSoundDevice(standin::GUID*, standin::LPCWSTR description, standin::LPCWSTR module,
                                          standin::LPVOID) {
  AddLogFormatUTF16(u"Module Name : %15s   Description : %s ", module != nullptr ? module : u"",
                    description != nullptr ? description : u"");
  // TRUE asks the enumeration to go on to the next device; FALSE would end the list here.
  return standin::TRUE;
}

const char16_t* YesNo(standin::DWORD flags, standin::DWORD bit) { return (flags & bit) != 0 ? u"OK" : u"NO"; }

void LogDirectSoundDevice() {
  // DirectSound needs dwSize before the call. The other fields start at zero, so whatever GetCaps
  // does not fill in is logged as 0 or NO.
  standin::DSCAPS caps{};
  caps.dwSize = sizeof(caps);
  O().DirectSound->GetCaps(&caps);
  AddLogTextUTF16(u"DirectSound デバイスを列挙します\n");
  // The library is loaded at run time just for the list. Without it, or without its function, a
  // message is logged and the capability lines below still follow.
  const standin::HMODULE dsound = standin::LoadLibraryW(u"DSound.DLL");
  if (dsound == nullptr) {
    AddLogTextUTF16(u"DSOUND.DLL のロードに失敗しました\n");
  } else {
    const auto enumerate = standin::FromProc<decltype(&standin::DirectSoundEnumerateW)>(
        standin::GetProcAddress(dsound, "DirectSoundEnumerateW"));
    if (enumerate == nullptr) {
      AddLogTextUTF16(u"DirectSound デバイスの列挙用関数のポインタ取得に失敗しました\n");
    } else {
      enumerate(&LogDirectSoundDevice, nullptr);
    }
  }
  // The divisor is 1000, so a rate of 44100 is logged as 44.10KHz; the memory sizes below also
  // count 1000 bytes to the KB.
  AddLogFormatUTF16(u"最大サンプリングレート:%.2fKHz 最小サンプリングレート:%.2fKHz ",
                    caps.dwMaxSecondarySampleRate / 1000.0, caps.dwMinSecondarySampleRate / 1000.0);
  LogFormatAsIs(u"総サウンドメモリ領域:%.2fKB 空きサウンドメモリ領域:%.2fKB \n", caps.dwTotalHwMemBytes / 1000.0,
                caps.dwFreeHwMemBytes / 1000.0);
  AddLogTextUTF16(u"利用可能サンプリング精度\n");
  AddLogFormatUTF16(u"  Primary    16bit = %s  8bit = %s ", YesNo(caps.dwFlags, standin::DSCAPS_PRIMARY16BIT),
                    YesNo(caps.dwFlags, standin::DSCAPS_PRIMARY8BIT));
  LogFormatAsIs(u"  Secondary  16bit = %s  8bit = %s \n", YesNo(caps.dwFlags, standin::DSCAPS_SECONDARY16BIT),
                YesNo(caps.dwFlags, standin::DSCAPS_SECONDARY8BIT));
  AddLogTextUTF16(u"利用可能チャンネル\n");
  AddLogFormatUTF16(u"  Primary    MONO = %s   STEREO = %s ", YesNo(caps.dwFlags, standin::DSCAPS_PRIMARYMONO),
                    YesNo(caps.dwFlags, standin::DSCAPS_PRIMARYSTEREO));
  LogFormatAsIs(u"  Secondary  MONO = %s   STEREO = %s \n", YesNo(caps.dwFlags, standin::DSCAPS_SECONDARYMONO),
                YesNo(caps.dwFlags, standin::DSCAPS_SECONDARYSTEREO));
  // Freed only now because the enumeration function and its code live in this module.
  if (dsound != nullptr) standin::FreeLibrary(dsound);
}

// The primary format, the looping silent buffer and the device log.
void SetUpDirectSoundDevice() {
  standin::DSCAPS caps{};
  caps.dwSize = sizeof(caps);
  O().DirectSound->GetCaps(&caps);
  standin::WAVEFORMATEX primary{};
  primary.wFormatTag = standin::WAVE_FORMAT_PCM;
  // The format follows what the device reports: stereo and 16 bits where supported, otherwise mono
  // and 8 bits.
  primary.nChannels = (caps.dwFlags & standin::DSCAPS_PRIMARYSTEREO) != 0 ? 2 : 1;
  primary.wBitsPerSample = (caps.dwFlags & standin::DSCAPS_PRIMARY16BIT) != 0 ? 16 : 8;
  // The rate is capped at 44,100 Hz. A stereo 16-bit device reporting a maximum of 200,000 gets
  // 44,100 Hz, a block of 2 * 16 / 8 = 4 bytes and 44,100 * 4 = 176,400 bytes per second.
  primary.nSamplesPerSec = std::min<standin::DWORD>(caps.dwMaxSecondarySampleRate, 44100);
  primary.nBlockAlign = static_cast<standin::WORD>(primary.nChannels * primary.wBitsPerSample / 8);
  primary.nAvgBytesPerSec = primary.nSamplesPerSec * primary.nBlockAlign;
  // A refused format is only logged; the start-up goes on with the format the primary buffer
  // already has.
  if (O().PrimaryBuffer->SetFormat(&primary) != standin::S_OK)
    AddLogTextUTF16(u"DirectSoundのプライマリサウンドバッファのフォーマット設定に失敗しました\n");

  // Looping silence keeps the device running between sounds.
  standin::WAVEFORMATEX silent{};
  silent.wFormatTag = standin::WAVE_FORMAT_PCM;
  silent.nChannels = 1;
  silent.nSamplesPerSec = 22050;
  silent.wBitsPerSample = 16;
  silent.nBlockAlign = 2;
  silent.nAvgBytesPerSec = 44100;
  // The 18,000 bytes at 44,100 bytes per second loop about every 0.41 seconds. Failing to make
  // this buffer does not fail the start-up.
  O().SilentBuffer = CreateDirectSoundSecondaryBuffer(&silent, kSilentBufferBytes);
  if (O().SilentBuffer == nullptr) {
    AddLogFormatUTF16(u"無音バッファの作成に失敗しました");
  } else {
    void* area1 = nullptr;
    void* area2 = nullptr;
    standin::DWORD bytes1 = 0;
    standin::DWORD bytes2 = 0;
    // Lock can hand out the range in two pieces, so both are cleared when present, and Unlock must
    // get back the same pointers and sizes.
    if (O().SilentBuffer->Lock(0, kSilentBufferBytes, &area1, &bytes1, &area2, &bytes2, 0) != standin::S_OK) {
      AddLogFormatUTF16(u"無音バッファのロックに失敗しました");
      // A buffer that could not be cleared is dropped rather than played, since its contents are
      // undefined; the null pointer makes shut-down pass over it.
      O().SilentBuffer->Release();
      O().SilentBuffer = nullptr;
    } else {
      // Zero bytes are silence for signed 16-bit samples; unsigned 8-bit data would need 128
      // instead.
      if (area1 != nullptr) std::memset(area1, 0, bytes1);
      if (area2 != nullptr) std::memset(area2, 0, bytes2);
      O().SilentBuffer->Unlock(area1, bytes1, area2, bytes2);
      O().SilentBuffer->Play(0, 0, standin::DSBPLAY_LOOPING);
    }
  }
  LogDirectSoundDevice();
}

// The sound thread's finished rounds, for tests that wait for one. Never
// destroyed: the thread may still raise it as the program ends.
StepCount& Rounds() {
  static auto* const rounds = new StepCount;
  return *rounds;
}

void SoundThreadProc(ThreadInfo*, void*) {
  HandleManager& sound = HandleManagerArray[HandleType_Sound];
  HandleManager& softSound = HandleManagerArray[HandleType_SoftSound];
  // Two things end the loop: a stop request, or the sound system no longer being marked as
  // initialised. Both are looked at once per round, so a round that has begun is completed.
  while (LoadStop() != SoundThreadStop_Requested && SoundSystemData.Initialized != 0) {
    // The two managers are locked one after the other and not together, so this loop imposes no
    // order between the two locks.
    CRITSECT_LOCK(&sound.Lock);
    ProcessStreamSounds();
    ProcessSoundBufferCycles();
    RefreshPlayingSoundList();
    CritSect_Unlock(&sound.Lock);

    CRITSECT_LOCK(&softSound.Lock);
    ProcessSoftSoundPlayers();
    CritSect_Unlock(&softSound.Lock);

    // Raised after both passes and outside the locks, so a counted round has really finished its
    // work.
    Rounds().Raise();
    // The 10 ms come on top of the time the work takes, so rounds start slightly more than 10 ms
    // apart.
    Thread_Sleep(10);
  }
  // Leaving the Requested state is what ends the pumping loop in SoundOutput_StopSoundThread. It
  // is the last thing the thread does with the shared state.
  StoreStop(SoundThreadStop_Stopped);
}

// The stand-in's sound-output setting: STANDIN_SOUND_OUTPUT=xaudio2 makes
// the player pass over the endpoint output and take XAudio2, as a program
// that sets the XAudio2 selector does; =directsound passes over the
// endpoint alone, so that DirectSound plays, as on a machine whose endpoint
// output does not start.
void ApplySoundOutputSetting() {
  char16_t value[16] = {};
  const standin::DWORD length = standin::GetEnvironmentVariableW(u"STANDIN_SOUND_OUTPUT", value, 16);
  // The result is 0 when the variable is missing or empty. When the value does not fit it is the
  // size needed, terminator included, so 16 or more means the buffer holds no usable text and the
  // setting is ignored.
  if (length == 0 || length >= 16) return;
  const std::u16string_view setting(value);
  if (setting == u"xaudio2") O().UseXAudio2 = 1;
  // The endpoint output comes before XAudio2 in the choice, so asking for XAudio2 must rule it out
  // as well. The comparison is exact, including case.
  if (setting == u"xaudio2" || setting == u"directsound") O().WasapiRuledOut = 1;
}

// A missing pump counts as 0, so the waiting loop goes on as if the program were still running.
int RunPump() { return O().MessagePump != nullptr ? O().MessagePump() : 0; }

}  // namespace

// Tests DeviceObject rather than DirectSound, because a self-mixing output has only the marker
// value there.
int OutputIsReady() { return O().DeviceObject != nullptr ? 1 : 0; }

int SoundOutput_Startup() {
  WinAPI_EnsureLoaded();
  if (O().DeviceObject != nullptr) return -1;
  ApplySoundOutputSetting();

  // The DirectMusic, ASIO and waveOut selectors are never set in this
  // program; with all three clear the choice starts at the endpoint output.
  for (;;) {
    // Each pass tries the first output whose selector still stands. The loop ends because a failed
    // start clears its own selector or rules its output out, so `continue` reaches the next
    // choice; a start that failed without doing so would be tried for ever.
    if (O().DirectMusicMode == 1 || O().DirectMusicMode == 2) {
      const int started = SoundOutput_StartDirectMusic();
      if (started == 0) break;
      // A negative result ends the whole start-up, while a positive one means the mode was cleared
      // and the next output may be tried.
      if (started < 0) return -1;
      continue;
    }
    if (O().UseAsio != 0) {
      if (SoundOutput_StartAsio() == 0) break;
      continue;
    }
    if (O().UseWaveOut != 0) {
      if (SoundOutput_StartWaveOut() == 0) break;
      continue;
    }
    if (O().WasapiRuledOut == 0) {
      const int started = g_useNullOutput != 0 ? StartNullSelfMixOutput() : SoundOutput_StartWasapi();
      if (started == 0) {
        // A marker, not an address: it makes DeviceObject non-null and must not be dereferenced or
        // released.
        O().DeviceObject = reinterpret_cast<void*>(std::uintptr_t{1});
        break;
      }
      // The endpoint start cleared the exclusive flag or ruled itself out.
      if (g_useNullOutput != 0) O().WasapiRuledOut = 1;
      continue;
    }
    if (O().UseXAudio2 != 0) {
      if (SoundOutput_StartXAudio2() == 0) break;
      continue;
    }
    // DirectSound is the last choice, so its failure is the failure of the start-up.
    if (StartDirectSound() != 0) return -1;
    break;
  }
  // A device that belongs to a DirectMusic performance is left alone: no primary format is set and
  // no silent buffer is made for it.
  if (O().SelfMixing == 0 && O().DirectSound != nullptr && O().DirectMusicPerformance == nullptr)
    SetUpDirectSoundDevice();
  if (SoundSystemData.XAudio2Flag != 0) SoundOutput_SetUpXAudio2Device();
  SoundOutput_ResetListener();
  return 0;
}

int SoundOutput_StartSoundThread() {
  WinAPI_EnsureLoaded();
  O().SoundThread = ThreadInfo{};
  // Must come before the launch, because a Requested value still standing would end the thread at
  // its first test.
  StoreStop(SoundThreadStop_Running);
  // The count is 0 until SoundOutput_SetLogicalProcessorCount is called, so that call has to come
  // first. With 0 or 1 no thread is made, and the function still returns 0.
  if (O().LogicalProcessorCount > 1 && Thread_Launch(&O().SoundThread, &SoundThreadProc, nullptr) == 0) {
    if (WinAPIData.SetThreadPriorityFunc != nullptr)
      WinAPIData.SetThreadPriorityFunc(O().SoundThread.ThreadHandle, standin::THREAD_PRIORITY_TIME_CRITICAL);
    // A library thread suspends itself before it runs: resume it once it has.
    while (Thread_Resume(&O().SoundThread) == 0) Thread_Sleep(1);
  }
  if (O().SelfMixing == 0 && O().DirectSound != nullptr)
    AddLogTextUTF16(u"DirectSound の初期化は正常に終了しました\n");
  if (SoundSystemData.XAudio2Flag != 0) {
    DecreaseLogIndent();
    AddLogTextUTF16(u"XAudio2 の初期化は正常に終了しました\n");
  }
  return 0;
}

int SoundOutput_StopSoundThread() {
  WinAPI_EnsureLoaded();
  // With no thread there is nobody to answer a request, so the wait below must not be entered.
  if (Thread_IsValid(&O().SoundThread) == 0) return 0;
  StoreStop(SoundThreadStop_Requested);
  // The pump keeps the window answering while the thread ends its pass; the
  // wait for the thread itself does not end early when the program quits,
  // because everything the thread touches is freed after this call.
  int ended = RunPump();
  // Ends when the thread stores Stopped or the pump reports the program's end. In both cases the
  // join below still follows, since Stopped is stored shortly before the thread itself is gone.
  while (ended == 0 && LoadStop() == SoundThreadStop_Requested) {
    Thread_Sleep(2);
    ended = RunPump();
  }
  if (WinAPIData.WaitForSingleObjectFunc != nullptr)
    WinAPIData.WaitForSingleObjectFunc(O().SoundThread.ThreadHandle, standin::INFINITE);
  // The handle may be closed only after the join, which waits on it.
  Thread_Close(&O().SoundThread);
  return 0;
}

int SoundOutput_Shutdown() {
  WinAPI_EnsureLoaded();
  // Read before the stop call, so that the answer still holds if that call clears the pointers.
  const bool directMusic = O().DirectMusicPerformance != nullptr || O().DirectMusicLoader != nullptr;
  SoundOutput_StopDirectMusic();
  // One output runs at a time, so the first branch that recognises its own objects does its
  // clean-up and returns.
  if (O().WaveOut != nullptr || O().WaveOutHeaders != nullptr) {
    SoundOutput_StopWaveOut();
    O().SelfMixing = 0;
    O().DeviceObject = nullptr;
    return 0;
  }
  if (O().AsioDriver != nullptr) {
    SoundOutput_StopAsio();
    O().SelfMixing = 0;
    O().DeviceObject = nullptr;
    return 0;
  }
  if (directMusic && O().DirectSound != nullptr) {
    // The performance made the device and handed out one reference to it.
    ReleaseDirectSound(O().DirectSound);
    return 0;
  }
  // The start-up loop gets past the endpoint output only once it is ruled out. A clear flag at
  // this point therefore means the endpoint or null output, not XAudio2 or DirectSound.
  if (O().WasapiRuledOut == 0) {
    SoundOutput_StopWasapi();
    O().SelfMixing = 0;
    O().DeviceObject = nullptr;
    return 0;
  }
  if (O().XAudio2Engine != nullptr || O().XAudio2Module != nullptr || O().X3DAudioModule != nullptr) {
    SoundOutput_StopXAudio2();
    return 0;
  }
  // Walks the addresses of the two fields so that each can be set to null. The buffers go before
  // the device that made them.
  for (standin::IDirectSoundBuffer** buffer : {&O().PrimaryBuffer, &O().SilentBuffer}) {
    if (*buffer != nullptr) {
      (*buffer)->Stop();
      (*buffer)->Release();
      *buffer = nullptr;
    }
  }
  if (O().DirectSound != nullptr) {
    ReleaseDirectSound(O().DirectSound);
    AddLogTextUTF16(u"DirectSound の終了処理は正常に終了しました\n");
  }
  // An endpoint output ruled out by a failed restart leaves only its marker.
  O().DeviceObject = nullptr;
  return 0;
}

int SoundOutput_GetClockPosition(std::uint64_t* position, std::uint64_t* frequency) {
  if (O().WasapiClock != nullptr) {
    // The endpoint clock takes precedence; the installed DeviceClock is asked only when there is
    // no endpoint clock.
    if (O().WasapiClock->GetFrequency(frequency) != standin::S_OK ||
        O().WasapiClock->GetPosition(position, nullptr) != standin::S_OK)
      return -1;
    // Both values are divisors, here and in SoundOutput_ClockFrames, so zero in either skips the
    // adjustment and the raw position is returned.
    if (O().ClockRate > 0 && *frequency != 0) {
      // Has to run before the start offset is added to the position, because
      // SoundOutput_ClockFrames adds ClockStartFrames itself. With 96,000 start frames, a rate of
      // 48,000 and 10,000,000 ticks per second, a raw 5,000,000 is recorded as 120,000 frames and
      // returned as 5,000,000 + 20,000,000 = 25,000,000 ticks. The maximum keeps the recorded
      // position from going back.
      O().ClockLastFrames = std::max(O().ClockLastFrames, SoundOutput_ClockFrames(*position, *frequency));
      *position += static_cast<std::uint64_t>(static_cast<double>(O().ClockStartFrames) *
                                              static_cast<double>(*frequency) / O().ClockRate);
    }
    return 0;
  }
  if (O().DeviceClock == nullptr) return -1;
  return O().DeviceClock(position, frequency);
}

// Converts ticks to seconds, then to frames, and adds the frames counted before this clock began.
// The frequency must not be 0.
std::uint64_t SoundOutput_ClockFrames(std::uint64_t position, std::uint64_t frequency) {
  return O().ClockStartFrames + static_cast<std::uint64_t>(static_cast<double>(position) * O().ClockRate /
                                                           static_cast<double>(frequency));
}

void SoundOutput_SetLogicalProcessorCount(int count) { O().LogicalProcessorCount = count; }
void SoundOutput_SetMessagePump(int (*pump)()) { O().MessagePump = pump; }

std::uint64_t SoundOutput_GetThreadRounds() { return Rounds().Get(); }

// The count is a running total, so a caller waiting for one more round passes
// SoundOutput_GetThreadRounds() plus 1 or more.
bool SoundOutput_WaitForThreadRounds(std::uint64_t count, int milliseconds) {
  return Rounds().WaitFor(milliseconds, [&](std::uint64_t rounds) { return rounds >= count; });
}
void SoundOutput_SetDeviceClock(SoundDeviceClock clock) { O().DeviceClock = clock; }

void SoundOutput_UseNullOutputForTests(int flag) { g_useNullOutput = flag; }

void SoundOutput_UseDirectSoundDevice(standin::IDirectSound* device) {
  // The pointer is kept without a reference until StartDirectSound takes one, so the object must
  // live until then.
  g_directSoundDevice = device;
  O().WasapiRuledOut = device != nullptr ? 1 : 0;
}

void SoundOutput_ResetForTests() {
  if (O().DeviceObject != nullptr) SoundOutput_Shutdown();
  // Shut-down skips the endpoint clean-up when that output is ruled out, so it is called here in
  // any case, while the state still holds its pointers.
  SoundOutput_StopWasapi();
  g_directSoundDevice = nullptr;
  // Zeroes everything, including the message pump, device clock, processor count and selectors,
  // which have to be set again before the next start.
  O() = SoundOutputState{};
}

// ---- DirectSound half of the buffer operations -----------------------------------------------------

int SoundBuf_CreatePlatform(SoundBufferData* buffer, std::uint32_t bytes, const standin::WAVEFORMATEX* format,
                            const SoundBufferData* source) {
  if (O().DirectSound == nullptr) return -1;
  // With a source, its format and length decide and both `format` and `bytes` are ignored, so
  // `format` may be null only in that case.
  standin::WAVEFORMATEX wave = source != nullptr ? source->Format : *format;
  // Length counts sample frames: 44,100 of them at 4 bytes each make a buffer of 176,400 bytes. No
  // samples are copied here.
  const std::uint32_t size = source != nullptr ? static_cast<std::uint32_t>(source->Format.nBlockAlign) *
                                                     static_cast<std::uint32_t>(source->Length)
                                               : bytes;
  buffer->DSBuffer = CreateDirectSoundSecondaryBuffer(&wave, size);
  return buffer->DSBuffer != nullptr ? 0 : -1;
}

void SoundBuf_ReleasePlatform(SoundBufferData* buffer) {
  if (buffer->DSBuffer != nullptr) {
    buffer->DSBuffer->Release();
    // The null pointer makes a second release do nothing and the other DirectSound operations
    // return -1.
    buffer->DSBuffer = nullptr;
  }
}

int SoundBuf_PlayPlatform(SoundBufferData* buffer, int loop) {
  if (buffer->DSBuffer == nullptr) return -1;
  // Play starts from the buffer's current position and does not rewind; a caller wanting the
  // beginning sets the position first.
  return buffer->DSBuffer->Play(0, 0, loop != 0 ? standin::DSBPLAY_LOOPING : 0) == standin::S_OK ? 0 : -1;
}

int SoundBuf_StopPlatform(SoundBufferData* buffer) {
  if (buffer->DSBuffer == nullptr) return -1;
  // Stopping keeps the current position, so a later Play carries on from there.
  buffer->DSBuffer->Stop();
  return 0;
}

int SoundBuf_IsPlayingPlatform(SoundBufferData* buffer) {
  // An XAudio2 voice is looked for first, and its playing state comes from the flag kept for the
  // buffer. The result has three values: 1 playing, 0 stopped, and -1 for an invalid buffer or
  // failed query, so it cannot be used as a plain truth value.
  if (buffer->Valid != 0 && buffer->XAudio2Voice != nullptr) return SoundBuf_LoadPlaying(buffer);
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
  // Read into a local first, so the caller's value stays unchanged when the query fails, as it
  // does on a buffer made without frequency control.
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
  // Above two channels only the first channel's volume is used and the pan is passed on directly,
  // without the 3D level or the combining step below.
  if (channels > 2) {
    // DirectSound volumes are attenuations in hundredths of a decibel, with 0 as full level, so
    // values above 0 are cut to 0.
    buffer->DSBuffer->SetVolume(std::clamp(buffer->Volume[0], kSoundVolumeMin, 0));
    buffer->DSBuffer->SetPan(buffer->Pan);
    return 0;
  }
  const std::int32_t level =
      buffer->Is3D != 0 ? SoundBuf_Level3D(buffer) : std::clamp(buffer->Volume[0], kSoundVolumeMin, 0);
  std::int32_t volume = 0;
  std::int32_t pan = 0;
  // Volume and pan are worked out together from the level and the buffer's pan, so a change to
  // either means setting both again.
  SoundComposeLevelPan(level, buffer->Pan, &volume, &pan);
  buffer->DSBuffer->SetPan(pan);
  buffer->DSBuffer->SetVolume(volume);
  return 0;
}

int SoundBuf_LockPlatform(SoundBufferData* buffer, std::uint32_t offset, std::uint32_t bytes, void** area1,
                          std::uint32_t* bytes1, void** area2, std::uint32_t* bytes2) {
  if (buffer->DSBuffer == nullptr) return -1;
  // A range running past the end comes back in two areas: in an 18,000-byte buffer, offset 16,000
  // with 4,000 bytes gives 2,000 at the end and 2,000 at the start. Without a wrap the second area
  // is null.
  return buffer->DSBuffer->Lock(offset, bytes, area1, bytes1, area2, bytes2, 0) == standin::S_OK ? 0 : -1;
}

int SoundBuf_UnlockPlatform(SoundBufferData* buffer, void* area1, std::uint32_t bytes1, void* area2,
                            std::uint32_t bytes2) {
  // Unlocking is shared by both outputs, so a buffer with an XAudio2 voice is sent on before the
  // DirectSound pointer is looked at.
  if (buffer->Valid != 0 && buffer->XAudio2Voice != nullptr)
    return SoundBuf_UnlockXAudio2(buffer, area1, bytes1, area2, bytes2);
  if (buffer->Valid == 0 || buffer->DSBuffer == nullptr) return -1;
  // Takes the pointers from the matching lock, with the byte counts actually written to each area.
  return buffer->DSBuffer->Unlock(area1, bytes1, area2, bytes2) == standin::S_OK ? 0 : -1;
}

}  // namespace GameLib
