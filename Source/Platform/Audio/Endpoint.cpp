// The audio endpoint: the enumerator, the default render device, its audio
// client with the render client and the clock, served by the host's audio
// output.
//
// The audio client's buffer is a ring of float frames. The program writes
// into it through the render client; the host device's thread takes frames
// from it for every block it plays (silence when the ring runs dry) and
// counts them: that count is the stream's clock. A device that a test steps
// by hand waits for the program to write whatever a block needs, and at the
// end of each step until the program has filled the ring again, so that the
// program's writing thread can neither fall behind nor write at a moment of
// its own: what the device plays depends only on what the program did
// between two steps. Such a wait has no time limit: a device that gave up
// on a late writer would play silence the program never wrote and count
// it as played, so the stream's clock (what a sound's position is read
// from) would run ahead of what was mixed by as much as the machine's
// load held the writer back. It ends only once the program has written,
// stopped or let go of the stream, or the device is gone. When the host
// device goes
// away, the next call that looks at the stream sees it, answers
// AUDCLNT_E_DEVICE_INVALIDATED, and every registered notification client
// hears that the default render device changed, for each role, once.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "Audio/AudioClasses.h"
#include "Audio/ComObject.h"
#include "Host/Api/Audio.h"
#include "Host/Api/Clock.h"

namespace standin {
namespace {

constexpr REFERENCE_TIME kDefaultPeriod = 100000;  // 10 ms
constexpr REFERENCE_TIME kMinimumPeriod = 30000;   // 3 ms
constexpr const char16_t* kDeviceId = u"{0.0.0.00000000}.{standin-default-render}";
// How often a stepped device waiting for the program looks whether the
// host device went away meanwhile (a loss wakes no one); the wait itself
// has no limit.
constexpr std::chrono::milliseconds kLossCheck{50};

// The ring between the audio client and the host device.
struct RenderStream {
  std::mutex mutex;
  std::condition_variable written;  // the ring was written, or the stream stopped
  std::vector<float> ring;
  std::uint32_t capacity = 0;  // frames
  std::uint32_t channels = 2;
  std::uint32_t readFrame = 0;
  std::uint32_t queued = 0;
  bool started = false;
  std::uint64_t played = 0;

  // `gone` tells whether the host device went away.
  void Pull(float* out, std::uint32_t frames, bool stepped, const std::function<bool()>& gone) {
    std::unique_lock lock(mutex);
    if (stepped) WaitFor(lock, gone, [&] { return !started || queued >= frames; });
    std::uint32_t done = 0;
    if (started) {
      while (done < frames && queued > 0) {
        const std::uint32_t run = std::min({frames - done, queued, capacity - readFrame});
        std::memcpy(out + static_cast<std::size_t>(done) * channels,
                    ring.data() + static_cast<std::size_t>(readFrame) * channels,
                    static_cast<std::size_t>(run) * channels * sizeof(float));
        done += run;
        queued -= run;
        readFrame = (readFrame + run) % capacity;
      }
      played += frames;
    }
    std::fill(out + static_cast<std::size_t>(done) * channels, out + static_cast<std::size_t>(frames) * channels, 0.0f);
  }

  // Waits until the program has filled the ring (or stopped the stream).
  void WaitUntilFull(const std::function<bool()>& gone) {
    std::unique_lock lock(mutex);
    WaitFor(lock, gone, [this] { return !started || queued >= capacity; });
  }

  // The program lets go of the stream: a step waiting for it ends.
  void Detach() {
    {
      std::lock_guard lock(mutex);
      started = false;
    }
    written.notify_all();
  }

 private:
  template <typename Ready>
  void WaitFor(std::unique_lock<std::mutex>& lock, const std::function<bool()>& gone, Ready ready) {
    while (!written.wait_for(lock, kLossCheck, ready))
      if (gone()) return;
  }
};

// What the host device's thread reads: the stream of the client in use.
struct EndpointShared {
  std::mutex mutex;
  std::shared_ptr<RenderStream> stream;
  const host::AudioOutput* output = nullptr;  // set once the device opened
};

// ---- Notification clients -------------------------------------------------------------------

std::mutex g_clientMutex;
std::vector<IMMNotificationClient*>& Clients() {
  static std::vector<IMMNotificationClient*> clients;
  return clients;
}

void NotifyDeviceLost() {
  std::lock_guard lock(g_clientMutex);
  for (IMMNotificationClient* client : Clients()) {
    client->OnDeviceStateChanged(kDeviceId, DEVICE_STATE_UNPLUGGED);
    for (ERole role : {eConsole, eMultimedia, eCommunications})
      client->OnDefaultDeviceChanged(eRender, role, kDeviceId);
  }
}

// Whether the host device went away (or the endpoint closes).
bool DeviceGone(EndpointShared& shared) {
  std::lock_guard lock(shared.mutex);
  return shared.output == nullptr || shared.output->Lost();
}

// One opened default render device.
class Endpoint {
 public:
  static std::shared_ptr<Endpoint> Open() {
    auto endpoint = std::make_shared<Endpoint>();
    std::shared_ptr<EndpointShared> shared = endpoint->shared_;
    endpoint->output_ = host::OpenAudioOutput(host::AudioFormat{48000, 2}, [shared](float* out, std::uint32_t frames) {
      std::shared_ptr<RenderStream> stream;
      bool stepped = false;
      {
        std::lock_guard lock(shared->mutex);
        stream = shared->stream;
        stepped = shared->output != nullptr && shared->output->Stepped();
      }
      if (stream != nullptr) {
        stream->Pull(out, frames, stepped, [shared] { return DeviceGone(*shared); });
      } else {
        std::fill(out, out + static_cast<std::size_t>(frames) * 2, 0.0f);
      }
    });
    if (endpoint->output_ == nullptr) return nullptr;
    endpoint->output_->SetStepEnd([shared] {
      std::shared_ptr<RenderStream> stream;
      {
        std::lock_guard lock(shared->mutex);
        stream = shared->stream;
      }
      if (stream != nullptr) stream->WaitUntilFull([shared] { return DeviceGone(*shared); });
    });
    std::lock_guard lock(shared->mutex);
    shared->output = endpoint->output_.get();
    return endpoint;
  }
  ~Endpoint() {
    {
      std::lock_guard lock(shared_->mutex);
      shared_->output = nullptr;
    }
    output_.reset();  // the device's thread ends before the stream goes
  }

  host::AudioFormat Format() const { return output_->Format(); }
  std::uint32_t PeriodFrames() const { return output_->PeriodFrames(); }
  std::u16string Name() const { return output_->Name(); }
  void Use(std::shared_ptr<RenderStream> stream) {
    std::lock_guard lock(shared_->mutex);
    shared_->stream = std::move(stream);
  }
  void SetPaused(bool paused) { output_->SetPaused(paused); }
  // False once the device went away; the first call that sees it tells the
  // notification clients.
  bool Alive() {
    if (!output_->Lost()) return true;
    if (!lossReported_.exchange(true)) NotifyDeviceLost();
    return false;
  }

 private:
  std::shared_ptr<EndpointShared> shared_ = std::make_shared<EndpointShared>();
  std::unique_ptr<host::AudioOutput> output_;
  std::atomic<bool> lossReported_{false};
};

WAVEFORMATEXTENSIBLE MixFormatOf(const host::AudioFormat& f) {
  WAVEFORMATEXTENSIBLE x{};
  x.Format.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
  x.Format.nChannels = static_cast<WORD>(f.channels);
  x.Format.nSamplesPerSec = static_cast<DWORD>(f.sampleRate);
  x.Format.wBitsPerSample = 32;
  x.Format.nBlockAlign = static_cast<WORD>(4 * f.channels);
  x.Format.nAvgBytesPerSec = x.Format.nBlockAlign * x.Format.nSamplesPerSec;
  x.Format.cbSize = 22;
  x.Samples.wValidBitsPerSample = 32;
  x.dwChannelMask = f.channels == 1 ? 0x4u : SPEAKER_FRONT_LEFT | SPEAKER_FRONT_RIGHT;
  x.SubFormat = KSDATAFORMAT_SUBTYPE_IEEE_FLOAT;
  return x;
}

// True when the format is the mix format, as a WAVEFORMATEXTENSIBLE or as a
// plain float WAVEFORMATEX.
bool IsMixFormat(const WAVEFORMATEX* format, const WAVEFORMATEXTENSIBLE& mix) {
  if (format == nullptr) return false;
  if (format->nChannels != mix.Format.nChannels || format->nSamplesPerSec != mix.Format.nSamplesPerSec ||
      format->wBitsPerSample != 32 || format->nBlockAlign != mix.Format.nBlockAlign)
    return false;
  if (format->wFormatTag == WAVE_FORMAT_IEEE_FLOAT) return true;
  if (format->wFormatTag != WAVE_FORMAT_EXTENSIBLE || format->cbSize < 22) return false;
  WAVEFORMATEXTENSIBLE x;
  std::memcpy(&x, format, sizeof x);
  return x.SubFormat == KSDATAFORMAT_SUBTYPE_IEEE_FLOAT;
}

WAVEFORMATEX* TaskMemCopy(const WAVEFORMATEXTENSIBLE& format) {
  void* block = CoTaskMemAlloc(sizeof format);
  if (block != nullptr) std::memcpy(block, &format, sizeof format);
  return static_cast<WAVEFORMATEX*>(block);
}

// ---- Audio client -------------------------------------------------------------------------------

class AudioClient;

class RenderClient final : public ComObject<IAudioRenderClient> {
 public:
  explicit RenderClient(AudioClient* client);
  ~RenderClient() override;
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    return Answer(iid, IID_IAudioRenderClient, object);
  }
  HRESULT STDMETHODCALLTYPE GetBuffer(UINT32 frames, BYTE** data) override;
  HRESULT STDMETHODCALLTYPE ReleaseBuffer(UINT32 frames, DWORD flags) override;

 private:
  AudioClient* client_;
};

class AudioClock final : public ComObject<IAudioClock> {
 public:
  explicit AudioClock(AudioClient* client);
  ~AudioClock() override;
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    return Answer(iid, IID_IAudioClock, object);
  }
  HRESULT STDMETHODCALLTYPE GetFrequency(UINT64* frequency) override;
  HRESULT STDMETHODCALLTYPE GetPosition(UINT64* position, UINT64* qpcPosition) override;
  HRESULT STDMETHODCALLTYPE GetCharacteristics(DWORD* characteristics) override {
    if (characteristics == nullptr) return E_POINTER;
    *characteristics = 0;
    return S_OK;
  }

 private:
  AudioClient* client_;
};

class AudioClient final : public ComObject<IAudioClient> {
 public:
  explicit AudioClient(std::shared_ptr<Endpoint> endpoint)
      : endpoint_(std::move(endpoint)), mix_(MixFormatOf(endpoint_->Format())) {}
  ~AudioClient() override {
    if (stream_ != nullptr) {
      // A step still waiting for this client's writing ends first: the
      // pause waits for the block in flight.
      stream_->Detach();
      endpoint_->SetPaused(true);
      endpoint_->Use(nullptr);
    }
  }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    return Answer(iid, IID_IAudioClient, object);
  }

  HRESULT STDMETHODCALLTYPE Initialize(AUDCLNT_SHAREMODE shareMode, DWORD, REFERENCE_TIME bufferDuration,
                                       REFERENCE_TIME, const WAVEFORMATEX* format, LPCGUID) override {
    if (stream_ != nullptr) return AUDCLNT_E_ALREADY_INITIALIZED;
    if (format == nullptr) return E_POINTER;
    if (shareMode == AUDCLNT_SHAREMODE_EXCLUSIVE) return AUDCLNT_E_EXCLUSIVE_MODE_NOT_ALLOWED;
    if (!IsMixFormat(format, mix_)) return AUDCLNT_E_UNSUPPORTED_FORMAT;
    if (!endpoint_->Alive()) return AUDCLNT_E_DEVICE_INVALIDATED;
    const std::int64_t rate = mix_.Format.nSamplesPerSec;
    const REFERENCE_TIME duration = std::clamp<REFERENCE_TIME>(bufferDuration, kDefaultPeriod, 20000000);
    // At least four of the host's blocks (about 20 ms), so that the device
    // can take a block while the program, which refills every few
    // milliseconds, writes the next ones.
    const std::uint32_t frames =
        std::max(static_cast<std::uint32_t>((duration * rate + 9999999) / 10000000), 4 * endpoint_->PeriodFrames());
    auto stream = std::make_shared<RenderStream>();
    stream->capacity = frames;
    stream->channels = mix_.Format.nChannels;
    stream->ring.assign(static_cast<std::size_t>(frames) * stream->channels, 0.0f);
    staging_.assign(stream->ring.size(), 0.0f);
    stream_ = stream;
    endpoint_->Use(stream);
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE GetBufferSize(UINT32* frames) override {
    if (frames == nullptr) return E_POINTER;
    if (stream_ == nullptr) return AUDCLNT_E_NOT_INITIALIZED;
    *frames = stream_->capacity;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetStreamLatency(REFERENCE_TIME* latency) override {
    if (latency == nullptr) return E_POINTER;
    if (stream_ == nullptr) return AUDCLNT_E_NOT_INITIALIZED;
    *latency = static_cast<REFERENCE_TIME>(endpoint_->PeriodFrames()) * 10000000 / mix_.Format.nSamplesPerSec;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetCurrentPadding(UINT32* frames) override {
    if (frames == nullptr) return E_POINTER;
    if (stream_ == nullptr) return AUDCLNT_E_NOT_INITIALIZED;
    if (!endpoint_->Alive()) return AUDCLNT_E_DEVICE_INVALIDATED;
    std::lock_guard lock(stream_->mutex);
    *frames = stream_->queued;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE IsFormatSupported(AUDCLNT_SHAREMODE shareMode, const WAVEFORMATEX* format,
                                              WAVEFORMATEX** closest) override {
    if (format == nullptr) return E_POINTER;
    if (closest != nullptr) *closest = nullptr;
    if (shareMode == AUDCLNT_SHAREMODE_EXCLUSIVE) return AUDCLNT_E_UNSUPPORTED_FORMAT;
    if (IsMixFormat(format, mix_)) return S_OK;
    if (closest == nullptr) return E_POINTER;
    *closest = TaskMemCopy(mix_);
    return *closest != nullptr ? S_FALSE : E_OUTOFMEMORY;
  }
  HRESULT STDMETHODCALLTYPE GetMixFormat(WAVEFORMATEX** format) override {
    if (format == nullptr) return E_POINTER;
    *format = TaskMemCopy(mix_);
    return *format != nullptr ? S_OK : E_OUTOFMEMORY;
  }
  HRESULT STDMETHODCALLTYPE GetDevicePeriod(REFERENCE_TIME* defaultPeriod, REFERENCE_TIME* minimumPeriod) override {
    if (defaultPeriod == nullptr && minimumPeriod == nullptr) return E_POINTER;
    if (defaultPeriod != nullptr) *defaultPeriod = kDefaultPeriod;
    if (minimumPeriod != nullptr) *minimumPeriod = kMinimumPeriod;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Start() override {
    if (stream_ == nullptr) return AUDCLNT_E_NOT_INITIALIZED;
    if (!endpoint_->Alive()) return AUDCLNT_E_DEVICE_INVALIDATED;
    {
      std::lock_guard lock(stream_->mutex);
      if (stream_->started) return AUDCLNT_E_NOT_STOPPED;
      stream_->started = true;
    }
    endpoint_->SetPaused(false);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Stop() override {
    if (stream_ == nullptr) return AUDCLNT_E_NOT_INITIALIZED;
    {
      std::lock_guard lock(stream_->mutex);
      if (!stream_->started) return S_FALSE;
      stream_->started = false;
    }
    stream_->written.notify_all();
    endpoint_->SetPaused(true);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Reset() override {
    if (stream_ == nullptr) return AUDCLNT_E_NOT_INITIALIZED;
    std::lock_guard lock(stream_->mutex);
    if (stream_->started) return AUDCLNT_E_NOT_STOPPED;
    stream_->queued = 0;
    stream_->played = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetEventHandle(HANDLE) override { return AUDCLNT_E_EVENTHANDLE_NOT_EXPECTED; }
  HRESULT STDMETHODCALLTYPE GetService(REFIID iid, void** service) override {
    if (service == nullptr) return E_POINTER;
    *service = nullptr;
    if (stream_ == nullptr) return AUDCLNT_E_NOT_INITIALIZED;
    if (iid == IID_IAudioRenderClient) {
      *service = static_cast<IAudioRenderClient*>(new RenderClient(this));
      return S_OK;
    }
    if (iid == IID_IAudioClock) {
      *service = static_cast<IAudioClock*>(new AudioClock(this));
      return S_OK;
    }
    return E_NOINTERFACE;
  }

  // ---- For the render client and the clock ----
  HRESULT TakeBuffer(UINT32 frames, BYTE** data) {
    if (data == nullptr) return E_POINTER;
    *data = nullptr;
    if (!endpoint_->Alive()) return AUDCLNT_E_DEVICE_INVALIDATED;
    if (pending_ != 0) return AUDCLNT_E_OUT_OF_ORDER;
    std::lock_guard lock(stream_->mutex);
    if (frames > stream_->capacity - stream_->queued) return AUDCLNT_E_BUFFER_TOO_LARGE;
    pending_ = frames;
    *data = reinterpret_cast<BYTE*>(staging_.data());
    return S_OK;
  }
  HRESULT GiveBuffer(UINT32 frames, DWORD flags) {
    if (frames > pending_) return AUDCLNT_E_INVALID_SIZE;
    pending_ = 0;
    std::lock_guard lock(stream_->mutex);
    const std::uint32_t channels = stream_->channels;
    std::uint32_t write = (stream_->readFrame + stream_->queued) % stream_->capacity;
    for (std::uint32_t done = 0; done < frames;) {
      const std::uint32_t run = std::min(frames - done, stream_->capacity - write);
      float* to = stream_->ring.data() + static_cast<std::size_t>(write) * channels;
      if ((flags & AUDCLNT_BUFFERFLAGS_SILENT) != 0) {
        std::fill(to, to + static_cast<std::size_t>(run) * channels, 0.0f);
      } else {
        std::memcpy(to, staging_.data() + static_cast<std::size_t>(done) * channels,
                    static_cast<std::size_t>(run) * channels * sizeof(float));
      }
      done += run;
      write = (write + run) % stream_->capacity;
    }
    stream_->queued += frames;
    stream_->written.notify_all();
    return S_OK;
  }
  UINT64 Rate() const { return mix_.Format.nSamplesPerSec; }
  HRESULT Played(UINT64* position) {
    if (!endpoint_->Alive()) return AUDCLNT_E_DEVICE_INVALIDATED;
    std::lock_guard lock(stream_->mutex);
    *position = stream_->played;
    return S_OK;
  }

 private:
  std::shared_ptr<Endpoint> endpoint_;
  WAVEFORMATEXTENSIBLE mix_;
  std::shared_ptr<RenderStream> stream_;
  std::vector<float> staging_;
  std::uint32_t pending_ = 0;
};

RenderClient::RenderClient(AudioClient* client) : client_(client) { client_->AddRef(); }
RenderClient::~RenderClient() { client_->Release(); }
HRESULT RenderClient::GetBuffer(UINT32 frames, BYTE** data) { return client_->TakeBuffer(frames, data); }
HRESULT RenderClient::ReleaseBuffer(UINT32 frames, DWORD flags) { return client_->GiveBuffer(frames, flags); }

AudioClock::AudioClock(AudioClient* client) : client_(client) { client_->AddRef(); }
AudioClock::~AudioClock() { client_->Release(); }
HRESULT AudioClock::GetFrequency(UINT64* frequency) {
  if (frequency == nullptr) return E_POINTER;
  *frequency = client_->Rate();
  return S_OK;
}
HRESULT AudioClock::GetPosition(UINT64* position, UINT64* qpcPosition) {
  if (position == nullptr) return E_POINTER;
  if (qpcPosition != nullptr) *qpcPosition = host::GetClock().NowNanoseconds() / 100;
  return client_->Played(position);
}

// ---- Device, property store, enumerator ------------------------------------------------------

LPWSTR TaskMemString(std::u16string_view text) {
  auto* copy = static_cast<LPWSTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(char16_t)));
  if (copy == nullptr) return nullptr;
  std::copy(text.begin(), text.end(), copy);
  copy[text.size()] = 0;
  return copy;
}

class PropertyStore final : public ComObject<IPropertyStore> {
 public:
  explicit PropertyStore(std::u16string name) : name_(std::move(name)) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    return Answer(iid, IID_IPropertyStore, object);
  }
  HRESULT STDMETHODCALLTYPE GetCount(DWORD* count) override {
    if (count == nullptr) return E_POINTER;
    *count = 1;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetAt(DWORD index, PROPERTYKEY* key) override {
    if (key == nullptr) return E_POINTER;
    if (index != 0) return E_INVALIDARG;
    *key = PKEY_Device_FriendlyName;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetValue(REFPROPERTYKEY key, PROPVARIANT* value) override {
    if (value == nullptr) return E_POINTER;
    *value = PROPVARIANT{};
    if (key.fmtid == PKEY_Device_FriendlyName.fmtid && key.pid == PKEY_Device_FriendlyName.pid) {
      value->pwszVal = TaskMemString(name_);
      if (value->pwszVal == nullptr) return E_OUTOFMEMORY;
      value->vt = VT_LPWSTR;
    }
    return S_OK;
  }

 private:
  std::u16string name_;
};

class MMDevice final : public ComObject<IMMDevice> {
 public:
  explicit MMDevice(std::shared_ptr<Endpoint> endpoint) : endpoint_(std::move(endpoint)) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    return Answer(iid, IID_IMMDevice, object);
  }
  HRESULT STDMETHODCALLTYPE Activate(REFIID iid, DWORD, PROPVARIANT*, void** object) override {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    if (!(iid == IID_IAudioClient)) return E_NOINTERFACE;
    if (!endpoint_->Alive()) return AUDCLNT_E_DEVICE_INVALIDATED;
    *object = static_cast<IAudioClient*>(new AudioClient(endpoint_));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE OpenPropertyStore(DWORD, IPropertyStore** store) override {
    if (store == nullptr) return E_POINTER;
    *store = new PropertyStore(endpoint_->Name());
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetId(LPWSTR* id) override {
    if (id == nullptr) return E_POINTER;
    *id = TaskMemString(kDeviceId);
    return *id != nullptr ? S_OK : E_OUTOFMEMORY;
  }
  HRESULT STDMETHODCALLTYPE GetState(DWORD* state) override {
    if (state == nullptr) return E_POINTER;
    *state = endpoint_->Alive() ? DEVICE_STATE_ACTIVE : DEVICE_STATE_UNPLUGGED;
    return S_OK;
  }

 private:
  std::shared_ptr<Endpoint> endpoint_;
};

class MMDeviceEnumerator final : public ComObject<IMMDeviceEnumerator> {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    return Answer(iid, IID_IMMDeviceEnumerator, object);
  }
  HRESULT STDMETHODCALLTYPE GetDefaultAudioEndpoint(EDataFlow flow, ERole, IMMDevice** device) override {
    if (device == nullptr) return E_POINTER;
    *device = nullptr;
    if (flow != eRender) return E_NOTFOUND;  // the stand-in records nothing
    std::shared_ptr<Endpoint> endpoint = Endpoint::Open();
    if (endpoint == nullptr) return E_NOTFOUND;
    *device = new MMDevice(std::move(endpoint));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE RegisterEndpointNotificationCallback(IMMNotificationClient* client) override {
    if (client == nullptr) return E_POINTER;
    std::lock_guard lock(g_clientMutex);
    client->AddRef();
    Clients().push_back(client);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE UnregisterEndpointNotificationCallback(IMMNotificationClient* client) override {
    if (client == nullptr) return E_POINTER;
    std::lock_guard lock(g_clientMutex);
    auto& clients = Clients();
    const auto it = std::find(clients.begin(), clients.end(), client);
    if (it == clients.end()) return E_NOTFOUND;
    clients.erase(it);
    client->Release();
    return S_OK;
  }
};

}  // namespace

HRESULT CreateMMDeviceEnumerator(REFIID iid, void** object) {
  auto* enumerator = new MMDeviceEnumerator();
  const HRESULT result = enumerator->QueryInterface(iid, object);
  enumerator->Release();
  return result;
}

}  // namespace standin
