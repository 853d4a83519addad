// The endpoint output. The library mixes everything itself, in whatever
// format the default playback device shares with other programs; a thread
// of this output wakes every few milliseconds, sees how much of the device's
// ring has been played, and fills exactly that much from the mixer. When the
// system names another default device, the notice (on a thread of the
// system) only raises a flag; the message pump then tears the output down
// and builds it again on the new device, and the buffers carry on from
// their positions.
//
// Exclusive use of the device, which searches a table of formats, exists as
// well; nothing in the program asks for it.
#include <algorithm>
#include <atomic>
#include <cstring>

#include "DxLog.h"
#include "DxSound.h"
#include "DxSoundWin.h"
#include "DxSystem.h"
#include "DxWinAPI.h"

namespace GameLib {

namespace {

SoundOutputState& O() { return SoundOutputData; }

// Takes the pointer itself by reference, so the shared field is null afterwards and a second
// SoundOutput_StopWasapi finds nothing left to release.
template <typename T>
void ReleaseAndClear(T*& object) {
  if (object != nullptr) object->Release();
  object = nullptr;
}

// Puts `clock` in place of the endpoint clock, under SelfMixLock, where the
// buffers read it. Each new clock starts at zero: its zero stands for where
// the clock before it stopped (output frames, kept in ClockStartFrames), so
// that the positions the buffers report carry on across a change of device;
// the first clock's zero is the start of the mixing. A new rate rescales the
// frame counts, so that the buffers' clock bases keep their meaning in time.
void AnchorClock(standin::IAudioClock* clock) {
  SoundSystemState& s = SoundSystemData;
  // The lock is entered only once LocksReady says it exists; the matching test at the end has to
  // stay the same.
  if (s.LocksReady != 0) CRITSECT_LOCK(&s.SelfMixLock);
  standin::IAudioClock* old = O().WasapiClock;
  if (old != nullptr) {
    // A lost device no longer tells its position: then the clock stopped
    // no earlier than the last position read from it or the frames mixed.
    std::uint64_t position = 0;
    std::uint64_t frequency = 0;
    // The frequency is tested before the position is used, so the conversion below is not given a
    // zero frequency. Without an old clock this whole block is skipped and the stored counts stay
    // as they are, as after a start that failed before it had a clock.
    const bool read = old->GetFrequency(&frequency) == standin::S_OK && frequency != 0 &&
                      old->GetPosition(&position, nullptr) == standin::S_OK;
    const std::uint64_t end = read ? SoundOutput_ClockFrames(position, frequency) : O().TotalMixedFrames;
    // Taking the larger value keeps the reported position from running backwards when the final
    // reading lies below one already handed out.
    O().ClockStartFrames = std::max(end, O().ClockLastFrames);
  }
  O().WasapiClock = clock;
  if (clock != nullptr) {
    const int rate = O().MixFormat.SampleRate;
    if (O().ClockRate <= 0) {
      O().ClockStartFrames = O().TotalMixedFrames;
    } else if (rate > 0 && rate != O().ClockRate) {
      // For example, 10 s mixed at 44100 Hz are 441000 frames; on a 48000 Hz device they become
      // about 480000, which is still 10 s.
      const double scale = static_cast<double>(rate) / O().ClockRate;
      O().TotalMixedFrames = static_cast<std::uint64_t>(static_cast<double>(O().TotalMixedFrames) * scale);
      O().ClockStartFrames = static_cast<std::uint64_t>(static_cast<double>(O().ClockStartFrames) * scale);
      O().ClockLastFrames = static_cast<std::uint64_t>(static_cast<double>(O().ClockLastFrames) * scale);
    }
    // A stop passes a null clock and leaves ClockRate alone, so the next start can still compare
    // its rate with that of the device before it.
    O().ClockRate = rate;
  }
  if (s.LocksReady != 0) CritSect_Unlock(&s.SelfMixLock);
  // Released only after the field was replaced under the lock, so a reader that holds the lock
  // cannot pick up a pointer that is about to go.
  if (old != nullptr) old->Release();
}

// The flag is a plain integer in the shared state, written by the thread that starts and stops the
// output and read by the render thread, hence the atomic access.
bool RenderThreadRuns() { return std::atomic_ref<std::int32_t>(O().WasapiThreadRun).load() != 0; }

// The exclusive-mode search: every rate, and for each rate these layouts.
struct ExclusiveLayout {
  int bits;
  int validBits;
  bool isFloat;
};
constexpr int kExclusiveRates[] = {44100, 48000, 88200, 96000, 176400, 192000};
constexpr ExclusiveLayout kExclusiveLayouts[] = {
    {16, 16, false}, {24, 24, false}, {32, 24, false}, {32, 32, false}, {32, 32, true}};
// Has to stay the product of the two table sizes above; ExclusiveFormat also relies on there being
// 5 layouts.
constexpr int kExclusiveFormatCount = 6 * 5;

standin::WAVEFORMATEXTENSIBLE StereoFormat(int rate, const ExclusiveLayout& layout) {
  standin::WAVEFORMATEXTENSIBLE f{};
  f.Format.wFormatTag = standin::WAVE_FORMAT_EXTENSIBLE;
  f.Format.nChannels = 2;
  f.Format.nSamplesPerSec = static_cast<standin::DWORD>(rate);
  f.Format.wBitsPerSample = static_cast<standin::WORD>(layout.bits);
  // Bytes in one frame of both channels: a 24-bit layout gives 2 * 24 / 8 = 6, and so 288000 bytes
  // per second at 48000 Hz.
  f.Format.nBlockAlign = static_cast<standin::WORD>(2 * layout.bits / 8);
  f.Format.nAvgBytesPerSec = f.Format.nBlockAlign * f.Format.nSamplesPerSec;
  // The number of bytes the extensible record adds after the plain WAVEFORMATEX: valid bits,
  // channel mask and subformat.
  f.Format.cbSize = 22;
  f.Samples.wValidBitsPerSample = static_cast<standin::WORD>(layout.validBits);
  f.dwChannelMask = standin::SPEAKER_FRONT_LEFT | standin::SPEAKER_FRONT_RIGHT;
  f.SubFormat = layout.isFloat ? standin::KSDATAFORMAT_SUBTYPE_IEEE_FLOAT : standin::KSDATAFORMAT_SUBTYPE_PCM;
  return f;
}

// Walks the layouts fastest: index 7 is rate 7 / 5 = 1, 48000 Hz, with layout 7 % 5 = 2, 24 valid
// bits in a 32-bit container. The index must lie in 0 to kExclusiveFormatCount - 1.
standin::WAVEFORMATEXTENSIBLE ExclusiveFormat(int index) {
  return StereoFormat(kExclusiveRates[index / 5], kExclusiveLayouts[index % 5]);
}

// AnchorClock takes the new rate from MixFormat, so this has to run after the device format is
// settled and before the new clock is anchored.
void FillMixFormat() {
  const standin::WAVEFORMATEXTENSIBLE& w = O().WasapiOutputFormat;
  O().MixFormat.Channels = w.Format.nChannels;
  O().MixFormat.ContainerBits = w.Format.wBitsPerSample;
  O().MixFormat.ValidBits = w.Samples.wValidBitsPerSample;
  O().MixFormat.IsFloat = w.SubFormat == standin::KSDATAFORMAT_SUBTYPE_IEEE_FLOAT ? 1 : 0;
  O().MixFormat.SampleRate = static_cast<std::int32_t>(w.Format.nSamplesPerSec);
  O().MixFormat.ExtensionSize = w.Format.cbSize;
}

void LogFormat() {
  const SelfMixFormat& f = O().MixFormat;
  AddLogFormatUTF16(u"チャンネル数  　   : %d ch", f.Channels);
  AddLogFormatUTF16(u"量子化ビット深度   : %d bit", f.ContainerBits);
  AddLogFormatUTF16(u"有効ビット深度　   : %d bit", f.ValidBits);
  AddLogFormatUTF16(u"サンプリングレート : %d Hz", f.SampleRate);
  AddLogFormatUTF16(f.IsFloat != 0 ? u"データ形式         : 浮動小数点型" : u"データ形式         : 整数型");
}

// Mixes `frames` frames into a device block. The mixer writes the first two
// channels; any further ones are silenced first, so that they never play
// what the block held before.
void MixInto(standin::BYTE* block, std::uint32_t frames) {
  const standin::WAVEFORMATEX& f = O().WasapiOutputFormat.Format;
  if (f.nChannels > 2) std::memset(block, 0, static_cast<std::size_t>(frames) * f.nBlockAlign);
  // The channels are interleaved: the second one starts one sample into the block and both advance
  // by a whole frame. With six 32-bit channels that is an offset of 4 bytes and a step of 24.
  MixPlayingBuffers(block, block + f.wBitsPerSample / 8, f.nBlockAlign, static_cast<int>(frames));
}

standin::DWORD WINAPI WasapiRenderThreadProc(standin::LPVOID) {
  const bool exclusive = O().UseWasapiExclusive != 0;
  // The latency counts units of 100 ns, so dividing by 20000 gives half of it in milliseconds:
  // 100000 units (10 ms) make a sleep of 5 ms. The lower bound of 1 keeps a tiny latency from
  // turning the loop into a busy one.
  const std::uint32_t sleepMs = std::max<std::int64_t>(O().WasapiLatency / 20000, 1);
  while (RenderThreadRuns()) {
    standin::IAudioClient* client = O().WasapiClient;
    standin::IAudioRenderClient* render = O().WasapiRenderClient;
    standin::BYTE* block = nullptr;
    if (!exclusive) {
      // Sleeping comes first so that each `continue` below passes through it again; a device that
      // keeps failing is then asked once per period instead of without pause.
      Thread_Sleep(sleepMs);
      standin::UINT32 queued = 0;
      if (client->GetCurrentPadding(&queued) != standin::S_OK) continue;
      // Compared before subtracting because the counts are unsigned. With a buffer of 1056 frames
      // and 480 still queued, 576 are mixed.
      const std::uint32_t free = O().WasapiBufferFrames > queued ? O().WasapiBufferFrames - queued : 0;
      if (free == 0 || render->GetBuffer(free, &block) != standin::S_OK) continue;
      MixInto(block, free);
      render->ReleaseBuffer(free, 0);
    } else {
      // The wait is limited to 2 s so that the loop gets back to the run flag, and a stop can
      // finish, even when the device no longer signals.
      const standin::DWORD waited = WinAPIData.WaitForSingleObjectFunc(O().WasapiEvent, 2000);
      if (waited != standin::WAIT_OBJECT_0) continue;
      standin::UINT32 frames = 0;
      // Each event in exclusive mode asks for a whole buffer, so the queued amount is not
      // subtracted here as it is in shared mode.
      if (client->GetBufferSize(&frames) != standin::S_OK) continue;
      if (render->GetBuffer(frames, &block) != standin::S_OK) continue;
      MixInto(block, frames);
      render->ReleaseBuffer(frames, 0);
    }
  }
  return 0;
}

// Releases what a start made so far, logs the reason and leaves the flags for
// the next pass of the choice.
int FailStart(const char16_t* message) {
  SoundOutput_StopWasapi();
  // Undoes the indent that SoundOutput_StartWasapi added, so this helper may be used only after
  // that point of the start.
  DecreaseLogIndent();
  if (message != nullptr) AddLogTextUTF16(message);
  // A failed exclusive start gives up only exclusive mode and leaves shared mode to be tried; a
  // failed shared start rules WASAPI out and ends self-mixing.
  if (O().UseWasapiExclusive != 0) {
    O().UseWasapiExclusive = 0;
  } else {
    O().WasapiRuledOut = 1;
    O().SelfMixing = 0;
  }
  return -1;
}

// Writes straight into the shared field, so a client already held there must be released first or
// its reference is lost.
standin::HRESULT ActivateClient() {
  return O().WasapiDevice->Activate(standin::IID_IAudioClient, standin::CLSCTX_ALL, nullptr,
                                    reinterpret_cast<void**>(&O().WasapiClient));
}

}  // namespace

// ---- Notification client -------------------------------------------------------------------

standin::HRESULT D_CMMNotificationClient::QueryInterface(standin::REFIID iid, void** object) {
  if (object == nullptr) return standin::E_POINTER;
  if (iid == standin::IID_IUnknown || iid == standin::IID_IMMNotificationClient) {
    AddRef();
    *object = this;
    return standin::S_OK;
  }
  *object = nullptr;
  return standin::E_NOINTERFACE;
}

standin::ULONG D_CMMNotificationClient::AddRef() {
  return static_cast<standin::ULONG>(std::atomic_ref<std::int32_t>(references_).fetch_add(1) + 1);
}

standin::ULONG D_CMMNotificationClient::Release() {
  const std::int32_t left = std::atomic_ref<std::int32_t>(references_).fetch_sub(1) - 1;
  if (left == 0) delete this;
  // Uses the local count because the object may have been deleted on the line before.
  return static_cast<standin::ULONG>(left);
}

// These notices need no reaction; only a change of the default device leads to a restart.
standin::HRESULT D_CMMNotificationClient::OnDeviceStateChanged(standin::LPCWSTR, standin::DWORD) { return 0; }
standin::HRESULT D_CMMNotificationClient::OnDeviceAdded(standin::LPCWSTR) { return 0; }
standin::HRESULT D_CMMNotificationClient::OnDeviceRemoved(standin::LPCWSTR) { return 0; }
standin::HRESULT D_CMMNotificationClient::OnPropertyValueChanged(standin::LPCWSTR, const standin::PROPERTYKEY) {
  return 0;
}

standin::HRESULT D_CMMNotificationClient::OnDefaultDeviceChanged(standin::EDataFlow flow, standin::ERole role,
                                                                 standin::LPCWSTR) {
  // The system reports a change once for each role, and this is the flow and role that
  // SoundOutput_StartWasapi asks for. Only a flag is set because a restart would unregister this
  // client from inside its own notice, which the API does not allow.
  if (flow == standin::eRender && role == standin::eConsole)
    std::atomic_ref<std::int32_t>(SoundOutputData.DefaultDeviceChanged).store(1);
  return 0;
}

// ---- Start and stop ------------------------------------------------------------------------

int SoundOutput_StartWasapi() {
  // Has to come before the first look at a WinAPIData function pointer.
  WinAPI_EnsureLoaded();
  O().SelfMixing = 1;
  AddLogTextUTF16(u"WASAPI の初期化を行います\n");
  IncreaseLogIndent();

  if (WinAPIData.CoCreateInstanceFunc == nullptr ||
      WinAPIData.CoCreateInstanceFunc(standin::CLSID_MMDeviceEnumerator, nullptr, standin::CLSCTX_ALL,
                                      standin::IID_IMMDeviceEnumerator,
                                      reinterpret_cast<void**>(&O().WasapiEnumerator)) != standin::S_OK ||
      O().WasapiEnumerator == nullptr) {
    // Cleared by hand so that the stop inside FailStart does not release whatever a failed call
    // left in the field; the other interfaces below are treated the same way.
    O().WasapiEnumerator = nullptr;
    return FailStart(u"IMMDeviceEnumerator の取得に失敗しました\n");
  }
  O().WasapiNotificationClient = new D_CMMNotificationClient();
  // Registered before the default device is looked up, so that a change falling between the two
  // steps still raises the flag.
  O().WasapiEnumerator->RegisterEndpointNotificationCallback(O().WasapiNotificationClient);

  if (O().WasapiEnumerator->GetDefaultAudioEndpoint(standin::eRender, standin::eConsole, &O().WasapiDevice) !=
          standin::S_OK ||
      O().WasapiDevice == nullptr) {
    O().WasapiDevice = nullptr;
    return FailStart(u"IMMDevice の取得に失敗しました\n");
  }

  // The device name is only for the log, so a failure here does not end the start.
  standin::IPropertyStore* store = nullptr;
  if (O().WasapiDevice->OpenPropertyStore(standin::STGM_READ, &store) == standin::S_OK && store != nullptr) {
    standin::PROPVARIANT name{};
    if (store->GetValue(standin::PKEY_Device_FriendlyName, &name) == standin::S_OK) {
      if (name.vt == standin::VT_LPWSTR && name.pwszVal != nullptr) AddLogFormatUTF16(u"デバイス名 : %s", name.pwszVal);
      // Frees the string inside the variant, and so has to follow the log line that prints it.
      if (WinAPIData.PropVariantClearFunc != nullptr) WinAPIData.PropVariantClearFunc(&name);
    }
    store->Release();
  }

  if (ActivateClient() != standin::S_OK || O().WasapiClient == nullptr) {
    O().WasapiClient = nullptr;
    return FailStart(u"オーディオクライアントの取得に失敗しました\n");
  }

  standin::REFERENCE_TIME defaultPeriod = 0;
  standin::REFERENCE_TIME minimumPeriod = 0;
  O().WasapiClient->GetDevicePeriod(&defaultPeriod, &minimumPeriod);
  AddLogFormatUTF16(u"デフォルト遅延時間 : %.3f ms", defaultPeriod / 10000.0);
  AddLogFormatUTF16(u"最小遅延時間       : %.3f ms", minimumPeriod / 10000.0);
  // A latency chosen by the user is raised to the device's minimum if it lies below: 10000 units
  // (1 ms) on a device with a minimum of 30000 becomes 30000. Zero therefore asks for the minimum,
  // and a negative value falls back to the default period.
  if (O().WasapiUserLatencyFlag != 0 && O().WasapiUserLatency >= 0) {
    O().WasapiLatency = std::max<std::int64_t>(O().WasapiUserLatency, minimumPeriod);
  } else {
    O().WasapiLatency = defaultPeriod;
  }
  AddLogFormatUTF16(u"遅延時間           : %.3f ms", O().WasapiLatency / 10000.0);

  const bool exclusive = O().UseWasapiExclusive != 0;
  if (!exclusive) {
    standin::WAVEFORMATEX* mix = nullptr;
    if (O().WasapiClient->GetMixFormat(&mix) != standin::S_OK || mix == nullptr)
      return FailStart(u"WASAPI の共有モードのサウンドフォーマットの取得に失敗しました\n");
    // A plain WAVEFORMATEX is shorter than the record: copy what it has.
    std::memset(&O().WasapiOutputFormat, 0, sizeof(O().WasapiOutputFormat));
    // The cap keeps a format with a larger extension from being copied past the end of the record.
    const std::size_t size =
        std::min<std::size_t>(sizeof(standin::WAVEFORMATEX) + mix->cbSize, sizeof(O().WasapiOutputFormat));
    std::memcpy(&O().WasapiOutputFormat, mix, size);
    // A plain format has no extension, yet FillMixFormat reads the valid bits and the subformat,
    // so both are derived here from the tag and the sample size.
    if (mix->wFormatTag != standin::WAVE_FORMAT_EXTENSIBLE) {
      O().WasapiOutputFormat.Samples.wValidBitsPerSample = mix->wBitsPerSample;
      O().WasapiOutputFormat.SubFormat = mix->wFormatTag == standin::WAVE_FORMAT_IEEE_FLOAT
                                             ? standin::KSDATAFORMAT_SUBTYPE_IEEE_FLOAT
                                             : standin::KSDATAFORMAT_SUBTYPE_PCM;
    }
    // The device allocated this block for the caller; `mix` must not be read after this.
    if (WinAPIData.CoTaskMemFreeFunc != nullptr) WinAPIData.CoTaskMemFreeFunc(mix);
  } else {
    const int rate = O().WasapiExclusiveRate > 0 ? O().WasapiExclusiveRate : 44100;
    O().WasapiOutputFormat = StereoFormat(rate, kExclusiveLayouts[0]);
    standin::WAVEFORMATEX* closest = nullptr;
    if (O().WasapiClient->IsFormatSupported(standin::AUDCLNT_SHAREMODE_EXCLUSIVE, &O().WasapiOutputFormat.Format,
                                            &closest) != standin::S_OK) {
      AddLogFormatUTF16(u"デバイスが指定のフォーマットに非対応だったため他のフォーマットでの初期化を試みます");
      bool found = false;
      // Stops at the first format the device accepts, so lower rates win over higher ones and,
      // within a rate, the earlier layout wins. The accepted format stays in WasapiOutputFormat.
      for (int i = 0; i < kExclusiveFormatCount && !found; ++i) {
        O().WasapiOutputFormat = ExclusiveFormat(i);
        found = O().WasapiClient->IsFormatSupported(standin::AUDCLNT_SHAREMODE_EXCLUSIVE,
                                                    &O().WasapiOutputFormat.Format, &closest) == standin::S_OK;
      }
      if (!found) {
        SoundOutput_StopWasapi();
        DecreaseLogIndent();
        AddLogTextUTF16(u"WASAPI の排他モードがサポートするフォーマットが見つかりませんでした\n");
        AddLogTextUTF16(u"排他モードの初期化に失敗したので共有モードの初期化を試行します\n");
        O().UseWasapiExclusive = 0;
        return -1;
      }
    }
  }
  FillMixFormat();
  LogFormat();
  // Kept so that, after the loop below, it can be told whether a retry settled on another format.
  const standin::WAVEFORMATEXTENSIBLE firstFormat = O().WasapiOutputFormat;

  const standin::AUDCLNT_SHAREMODE mode =
      exclusive ? standin::AUDCLNT_SHAREMODE_EXCLUSIVE : standin::AUDCLNT_SHAREMODE_SHARED;
  const standin::DWORD streamFlags = exclusive ? standin::AUDCLNT_STREAMFLAGS_EVENTCALLBACK : 0;
  int retryIndex = -1;  // exclusive mode: the table's format tried after each refusal
  for (;;) {
    // An event-driven exclusive stream needs a period equal to its buffer duration, while a shared
    // stream has to pass 0.
    standin::HRESULT result =
        O().WasapiClient->Initialize(mode, streamFlags, O().WasapiLatency, exclusive ? O().WasapiLatency : 0,
                                     &O().WasapiOutputFormat.Format, nullptr);
    if (result == standin::AUDCLNT_E_BUFFER_SIZE_NOT_ALIGNED) {
      AddLogFormatUTF16(
          u"オーディオクライアントの初期化が AUDCLNT_E_BUFFER_SIZE_NOT_ALIGNED "
          u"エラーで失敗しました、遅延時間を調整します");
      // After this particular error the client reports the next aligned buffer size, although it
      // was not initialized.
      standin::UINT32 frames = 0;
      O().WasapiClient->GetBufferSize(&frames);
      AddLogFormatUTF16(u"オーディオクライアントのバッファサンプル数 : %d sample", static_cast<int>(frames));
      // Turns the aligned size back into 100 ns units: 448 frames at 44100 Hz give about 101587,
      // or 10.159 ms.
      O().WasapiLatency =
          static_cast<std::int64_t>(MulDivU64(frames, 10000000, O().WasapiOutputFormat.Format.nSamplesPerSec));
      AddLogFormatUTF16(u"調整後の遅延時間   : %.1f μs ( %.3f ms )", O().WasapiLatency / 10.0,
                        O().WasapiLatency / 10000.0);
      // The client that refused cannot be used for the second attempt, so a fresh one is activated
      // from the same device.
      ReleaseAndClear(O().WasapiClient);
      if (ActivateClient() != standin::S_OK || O().WasapiClient == nullptr) {
        O().WasapiClient = nullptr;
        return FailStart(u"オーディオクライアントの再取得に失敗しました\n");
      }
      result = O().WasapiClient->Initialize(mode, streamFlags, O().WasapiLatency, exclusive ? O().WasapiLatency : 0,
                                            &O().WasapiOutputFormat.Format, nullptr);
    }
    if (result == standin::S_OK) break;
    // The index starts at -1, so the first retry takes entry 0 and the last one entry 29. After
    // that, or when no new client can be made, control falls through to the failure path.
    if (exclusive && retryIndex + 1 < kExclusiveFormatCount) {
      // Another format of the table, on a new client.
      O().WasapiOutputFormat = ExclusiveFormat(++retryIndex);
      ReleaseAndClear(O().WasapiClient);
      if (ActivateClient() == standin::S_OK && O().WasapiClient != nullptr) continue;
      O().WasapiClient = nullptr;
    }
    SoundOutput_StopWasapi();
    DecreaseLogIndent();
    AddLogFormatUTF16(u"オーディオクライアントの初期化に失敗しました　エラーコード：%08x",
                      static_cast<unsigned>(result));
    if (exclusive) {
      AddLogTextUTF16(u"排他モードでの初期化に失敗したので共有モードでの初期化を試行します\n");
      O().UseWasapiExclusive = 0;
    } else {
      O().WasapiRuledOut = 1;
      O().SelfMixing = 0;
    }
    return -1;
  }

  standin::IAudioClock* clock = nullptr;
  if (O().WasapiClient->GetService(standin::IID_IAudioClock, reinterpret_cast<void**>(&clock)) != standin::S_OK ||
      clock == nullptr)
    return FailStart(u"オーディオクロックの取得に失敗しました\n");
  // Only the exclusive retries change the format after it was logged. MixFormat is refreshed here
  // because AnchorClock reads the rate from it next.
  if (std::memcmp(&firstFormat, &O().WasapiOutputFormat, sizeof firstFormat) != 0) {
    FillMixFormat();
    AddLogFormatUTF16(u"フォーマットに変更があったためフォーマット情報を再出力");
    LogFormat();
  }
  // Hands over the reference to the clock; a later AnchorClock call releases it.
  AnchorClock(clock);

  if (exclusive) {
    // An auto-reset event, not signalled at first: each successful wait of the render thread uses
    // up one signal. It has to be set on the client before Start.
    O().WasapiEvent = WinAPIData.CreateEventAFunc != nullptr
                          ? WinAPIData.CreateEventAFunc(nullptr, standin::FALSE, standin::FALSE, nullptr)
                          : nullptr;
    if (O().WasapiEvent == nullptr) return FailStart(u"イベントオブジェクトの作成に失敗しました\n");
    if (O().WasapiClient->SetEventHandle(O().WasapiEvent) != standin::S_OK)
      return FailStart(u"イベントオブジェクトの設定に失敗しました\n");
  }

  if (O().WasapiClient->GetService(standin::IID_IAudioRenderClient,
                                   reinterpret_cast<void**>(&O().WasapiRenderClient)) != standin::S_OK ||
      O().WasapiRenderClient == nullptr) {
    O().WasapiRenderClient = nullptr;
    return FailStart(u"オーディオレンダラーの取得に失敗しました\n");
  }
  standin::UINT32 frames = 0;
  O().WasapiClient->GetBufferSize(&frames);
  // The size the device really granted, which can differ from the latency asked for; the render
  // thread works out its free space from it.
  O().WasapiBufferFrames = frames;
  standin::BYTE* block = nullptr;
  if (O().WasapiRenderClient->GetBuffer(frames, &block) == standin::S_OK && block != nullptr) {
    // Fills the whole buffer with silence, so that the stream does not begin with leftover memory
    // before the thread's first mix.
    std::memset(block, 0, static_cast<std::size_t>(frames) * O().WasapiOutputFormat.Format.nBlockAlign);
    O().WasapiRenderClient->ReleaseBuffer(frames, 0);
  }

  // A full device buffer is the largest block the render thread mixes at once, in either mode, so
  // the work buffer is sized for it.
  if (SetupSelfMixWorkBuffer(O().MixFormat.IsFloat, static_cast<int>(frames)) != 0)
    return FailStart(u"自前ミキシング作業用バッファの確保に失敗しました\n");

  // Set before the thread exists; a thread that read 0 at its first test would leave at once.
  std::atomic_ref<std::int32_t>(O().WasapiThreadRun).store(1);
  O().WasapiThread = WinAPIData.CreateThreadFunc != nullptr
                         ? WinAPIData.CreateThreadFunc(nullptr, 0, &WasapiRenderThreadProc, nullptr, 0, nullptr)
                         : nullptr;
  if (O().WasapiThread == nullptr) {
    // SoundOutput_StopWasapi clears the flag only when there is a thread, so it is taken back
    // here.
    std::atomic_ref<std::int32_t>(O().WasapiThreadRun).store(0);
    return FailStart(u"オーディオ再生用スレッドの作成に失敗しました\n");
  }
  if (WinAPIData.SetThreadPriorityFunc != nullptr)
    WinAPIData.SetThreadPriorityFunc(O().WasapiThread, standin::THREAD_PRIORITY_TIME_CRITICAL);
  O().WasapiClient->Start();
  AddLogFormatUTF16(exclusive ? u"動作モード         : 排他モード" : u"動作モード         : 共有モード");
  DecreaseLogIndent();
  AddLogTextUTF16(u"WASAPI の初期化は正常に終了しました\n");
  return 0;
}

// Can run after a complete start, a partial one or none, since each part is tested before it is
// given up. The order matters: first the thread, then what it uses, then the clock, and last the
// client and device behind them.
int SoundOutput_StopWasapi() {
  if (O().WasapiThread != nullptr) {
    // The render thread uses the client, the render client and the event without a lock, so it has
    // to be gone before any of them is released. The wait covers one sleep, or up to 2 s of event
    // wait in exclusive mode, plus the mixing under way.
    std::atomic_ref<std::int32_t>(O().WasapiThreadRun).store(0);
    if (WinAPIData.WaitForSingleObjectFunc != nullptr)
      WinAPIData.WaitForSingleObjectFunc(O().WasapiThread, standin::INFINITE);
    if (WinAPIData.CloseHandleFunc != nullptr) WinAPIData.CloseHandleFunc(O().WasapiThread);
    O().WasapiThread = nullptr;
  }
  if (O().WasapiClient != nullptr) O().WasapiClient->Stop();
  ReleaseAndClear(O().WasapiRenderClient);
  if (O().WasapiEvent != nullptr) {
    if (WinAPIData.CloseHandleFunc != nullptr) WinAPIData.CloseHandleFunc(O().WasapiEvent);
    O().WasapiEvent = nullptr;
  }
  // Done after Stop, so that the last reading is final, and before the client is released, while
  // the clock can still answer.
  AnchorClock(nullptr);
  ReleaseAndClear(O().WasapiClient);
  ReleaseAndClear(O().WasapiDevice);
  // Unregistering comes before both releases; otherwise a late notice could reach a deleted
  // client.
  if (O().WasapiEnumerator != nullptr && O().WasapiNotificationClient != nullptr)
    O().WasapiEnumerator->UnregisterEndpointNotificationCallback(O().WasapiNotificationClient);
  ReleaseAndClear(O().WasapiEnumerator);
  ReleaseAndClear(O().WasapiNotificationClient);
  return 0;
}

}  // namespace GameLib
