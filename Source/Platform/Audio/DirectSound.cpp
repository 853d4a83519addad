// The stand-in's DirectSound device: secondary buffers kept in memory and
// mixed by the device itself into the host's audio output, so that their
// play cursors move as the device plays them. When no host device opens, a
// silent output paced by the clock takes its place: the buffers then play
// and end on time without being heard. The primary buffer only keeps its
// format. "DSound.DLL" offers the enumeration of this one device.
//
// The mix adds 8- or 16-bit PCM buffers of one or two channels, each at its
// own frequency (straight-line interpolation between samples), with its
// volume and pan as levels in hundredths of a decibel.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <memory>
#include <mutex>
#include <vector>

#include "Audio/AudioClasses.h"
#include "Audio/ComObject.h"
#include "Core/BuiltinModules.h"
#include "Host/Api/Audio.h"

namespace standin {
namespace {

constexpr int kOutputRate = 44100;
constexpr DWORD kCaps = DSCAPS_PRIMARYMONO | DSCAPS_PRIMARYSTEREO | DSCAPS_PRIMARY8BIT | DSCAPS_PRIMARY16BIT |
                        DSCAPS_CONTINUOUSRATE | DSCAPS_EMULDRIVER | DSCAPS_SECONDARYMONO | DSCAPS_SECONDARYSTEREO |
                        DSCAPS_SECONDARY8BIT | DSCAPS_SECONDARY16BIT;

float LevelGain(LONG level) {
  return level <= DSBVOLUME_MIN ? 0.0f : std::pow(10.0f, static_cast<float>(level) / 2000.0f);
}

// A secondary buffer's samples and playing state, shared by the buffer
// object and the device's mixer.
struct Voice {
  DWORD flags = 0;
  WAVEFORMATEX format{};
  std::vector<std::uint8_t> bytes;
  DWORD frames = 0;
  double cursor = 0;  // frames
  bool playing = false;
  bool looping = false;
  LONG volume = 0;
  LONG pan = 0;
  DWORD frequency = 0;  // 0: the data's own

  float Sample(DWORD frame, int channel) const {
    const std::size_t at = static_cast<std::size_t>(frame) * format.nBlockAlign +
                           static_cast<std::size_t>(format.nChannels > 1 ? channel : 0) * (format.wBitsPerSample / 8);
    if (format.wBitsPerSample == 8) return (static_cast<float>(bytes[at]) - 128.0f) / 128.0f;
    const auto v = static_cast<std::int16_t>(bytes[at] | (bytes[at + 1] << 8));
    return static_cast<float>(v) / 32768.0f;
  }
};

struct Mixer {
  std::mutex mutex;
  std::vector<std::shared_ptr<Voice>> voices;
  int rate = kOutputRate;
  int channels = 2;

  void Pull(float* out, std::uint32_t frames) {
    std::fill(out, out + static_cast<std::size_t>(frames) * channels, 0.0f);
    std::lock_guard lock(mutex);
    for (const std::shared_ptr<Voice>& v : voices) {
      if (!v->playing || v->frames == 0) continue;
      const double step = static_cast<double>(v->frequency != 0 ? v->frequency : v->format.nSamplesPerSec) / rate;
      const float gain = LevelGain(v->volume);
      const float left = gain * (v->pan > 0 ? LevelGain(-v->pan) : 1.0f);
      const float right = gain * (v->pan < 0 ? LevelGain(v->pan) : 1.0f);
      for (std::uint32_t f = 0; f < frames && v->playing; ++f) {
        const auto at = static_cast<DWORD>(v->cursor);
        const double fraction = v->cursor - at;
        DWORD next = at + 1;
        if (next >= v->frames) next = v->looping ? 0 : at;
        for (int c = 0; c < std::min(channels, 2); ++c) {
          const float a = v->Sample(at, c);
          const float b = v->Sample(next, c);
          out[static_cast<std::size_t>(f) * channels + c] +=
              (a + (b - a) * static_cast<float>(fraction)) * (c == 0 ? left : right);
        }
        v->cursor += step;
        if (v->cursor >= v->frames) {
          if (v->looping) {
            v->cursor = std::fmod(v->cursor, static_cast<double>(v->frames));
          } else {
            v->cursor = 0;
            v->playing = false;
          }
        }
      }
    }
  }
};

class SoundBuffer final : public ComObject<IDirectSoundBuffer> {
 public:
  SoundBuffer(std::shared_ptr<Mixer> mixer, std::shared_ptr<Voice> voice)
      : mixer_(std::move(mixer)), voice_(std::move(voice)) {}
  // The primary buffer.
  SoundBuffer() = default;
  ~SoundBuffer() override {
    if (mixer_ == nullptr) return;
    std::lock_guard lock(mixer_->mutex);
    auto& voices = mixer_->voices;
    voices.erase(std::remove(voices.begin(), voices.end(), voice_), voices.end());
  }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    return Answer(iid, IID_IDirectSoundBuffer, object);
  }
  HRESULT STDMETHODCALLTYPE GetCurrentPosition(LPDWORD playCursor, LPDWORD writeCursor) override {
    if (voice_ == nullptr) {
      if (playCursor != nullptr) *playCursor = 0;
      if (writeCursor != nullptr) *writeCursor = 0;
      return S_OK;
    }
    std::lock_guard lock(mixer_->mutex);
    const DWORD align = voice_->format.nBlockAlign;
    const auto play = static_cast<DWORD>(voice_->cursor) * align;
    // The write cursor runs about 10 ms ahead of the play cursor.
    const DWORD lead = (voice_->format.nSamplesPerSec / 100) * align;
    const auto size = static_cast<DWORD>(voice_->bytes.size());
    if (playCursor != nullptr) *playCursor = play;
    if (writeCursor != nullptr) *writeCursor = voice_->playing ? (play + lead) % size : play;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetFrequency(LPDWORD frequency) override {
    if (frequency == nullptr) return DSERR_INVALIDPARAM;
    if (voice_ == nullptr || (voice_->flags & DSBCAPS_CTRLFREQUENCY) == 0) return DSERR_CONTROLUNAVAIL;
    std::lock_guard lock(mixer_->mutex);
    *frequency = voice_->frequency != 0 ? voice_->frequency : voice_->format.nSamplesPerSec;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetStatus(LPDWORD status) override {
    if (status == nullptr) return DSERR_INVALIDPARAM;
    if (voice_ == nullptr) {
      *status = primaryPlaying_ ? DSBSTATUS_PLAYING | DSBSTATUS_LOOPING : 0;
      return S_OK;
    }
    std::lock_guard lock(mixer_->mutex);
    *status = (voice_->playing ? DSBSTATUS_PLAYING : 0) | (voice_->playing && voice_->looping ? DSBSTATUS_LOOPING : 0);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Lock(DWORD offset, DWORD bytes, LPVOID* area1, LPDWORD bytes1, LPVOID* area2,
                                 LPDWORD bytes2, DWORD flags) override {
    if (voice_ == nullptr) return DSERR_PRIOLEVELNEEDED;
    if (area1 == nullptr || bytes1 == nullptr) return DSERR_INVALIDPARAM;
    const auto size = static_cast<DWORD>(voice_->bytes.size());
    if ((flags & DSBLOCK_FROMWRITECURSOR) != 0) GetCurrentPosition(nullptr, &offset);
    if ((flags & DSBLOCK_ENTIREBUFFER) != 0) bytes = size;
    if (offset >= size || bytes == 0 || bytes > size) return DSERR_INVALIDPARAM;
    std::uint8_t* data = voice_->bytes.data();
    *area1 = data + offset;
    const DWORD first = std::min(bytes, size - offset);
    *bytes1 = first;
    if (area2 != nullptr) *area2 = first < bytes ? data : nullptr;
    if (bytes2 != nullptr) *bytes2 = bytes - first;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Play(DWORD, DWORD, DWORD flags) override {
    if (voice_ == nullptr) {
      primaryPlaying_ = true;
      return S_OK;
    }
    std::lock_guard lock(mixer_->mutex);
    voice_->playing = true;
    voice_->looping = (flags & DSBPLAY_LOOPING) != 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetCurrentPosition(DWORD position) override {
    if (voice_ == nullptr) return DSERR_INVALIDCALL;
    if (position >= voice_->bytes.size()) return DSERR_INVALIDPARAM;
    std::lock_guard lock(mixer_->mutex);
    voice_->cursor = position / voice_->format.nBlockAlign;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetVolume(LONG volume) override {
    if (voice_ == nullptr || (voice_->flags & DSBCAPS_CTRLVOLUME) == 0) return DSERR_CONTROLUNAVAIL;
    if (volume < DSBVOLUME_MIN || volume > DSBVOLUME_MAX) return DSERR_INVALIDPARAM;
    std::lock_guard lock(mixer_->mutex);
    voice_->volume = volume;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetPan(LONG pan) override {
    if (voice_ == nullptr || (voice_->flags & DSBCAPS_CTRLPAN) == 0) return DSERR_CONTROLUNAVAIL;
    if (pan < DSBPAN_LEFT || pan > DSBPAN_RIGHT) return DSERR_INVALIDPARAM;
    std::lock_guard lock(mixer_->mutex);
    voice_->pan = pan;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetFrequency(DWORD frequency) override {
    if (voice_ == nullptr || (voice_->flags & DSBCAPS_CTRLFREQUENCY) == 0) return DSERR_CONTROLUNAVAIL;
    if (frequency != 0 && (frequency < DSBFREQUENCY_MIN || frequency > DSBFREQUENCY_MAX)) return DSERR_INVALIDPARAM;
    std::lock_guard lock(mixer_->mutex);
    voice_->frequency = frequency;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Stop() override {
    if (voice_ == nullptr) {
      primaryPlaying_ = false;
      return S_OK;
    }
    std::lock_guard lock(mixer_->mutex);
    voice_->playing = false;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Unlock(LPVOID, DWORD, LPVOID, DWORD) override {
    return voice_ == nullptr ? DSERR_INVALIDCALL : S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetFormat(const WAVEFORMATEX* format) override {
    if (voice_ != nullptr) return DSERR_INVALIDCALL;
    if (format == nullptr) return DSERR_INVALIDPARAM;
    if (format->wFormatTag != WAVE_FORMAT_PCM || format->nChannels < 1 || format->nChannels > 2 ||
        (format->wBitsPerSample != 8 && format->wBitsPerSample != 16) || format->nSamplesPerSec < DSBFREQUENCY_MIN ||
        format->nSamplesPerSec > DSBFREQUENCY_MAX)
      return DSERR_BADFORMAT;
    primaryFormat_ = *format;
    return S_OK;
  }

 private:
  std::shared_ptr<Mixer> mixer_;
  std::shared_ptr<Voice> voice_;
  bool primaryPlaying_ = false;
  WAVEFORMATEX primaryFormat_{};
};

bool PlayableFormat(const WAVEFORMATEX* f) {
  return f != nullptr && f->wFormatTag == WAVE_FORMAT_PCM && f->nChannels >= 1 && f->nChannels <= 2 &&
         (f->wBitsPerSample == 8 || f->wBitsPerSample == 16) &&
         f->nBlockAlign == f->nChannels * f->wBitsPerSample / 8 && f->nSamplesPerSec >= DSBFREQUENCY_MIN &&
         f->nSamplesPerSec <= DSBFREQUENCY_MAX;
}

class DirectSoundDevice final : public ComObject<IDirectSound> {
 public:
  ~DirectSoundDevice() override {
    output_.reset();  // the device's thread ends before the mixer goes
  }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    return Answer(iid, IID_IDirectSound, object);
  }

  HRESULT STDMETHODCALLTYPE Initialize(const GUID*) override {
    if (output_ != nullptr) return DSERR_ALREADYINITIALIZED;
    std::shared_ptr<Mixer> mixer = mixer_;
    auto pull = [mixer](float* out, std::uint32_t frames) { mixer->Pull(out, frames); };
    output_ = host::OpenAudioOutput(host::AudioFormat{kOutputRate, 2}, pull);
    if (output_ == nullptr) output_ = host::OpenSilentAudioOutput(host::AudioFormat{kOutputRate, 2}, pull);
    if (output_ == nullptr) return DSERR_NODRIVER;
    {
      std::lock_guard lock(mixer_->mutex);
      mixer_->rate = output_->Format().sampleRate;
      mixer_->channels = output_->Format().channels;
    }
    output_->SetPaused(false);
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE SetCooperativeLevel(HWND, DWORD level) override {
    if (output_ == nullptr) return DSERR_UNINITIALIZED;
    if (level < DSSCL_NORMAL || level > 3) return DSERR_INVALIDPARAM;
    level_ = level;
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE GetCaps(DSCAPS* caps) override {
    if (caps == nullptr || caps->dwSize != sizeof(DSCAPS)) return DSERR_INVALIDPARAM;
    if (output_ == nullptr) return DSERR_UNINITIALIZED;
    *caps = DSCAPS{};
    caps->dwSize = sizeof(DSCAPS);
    caps->dwFlags = kCaps;
    caps->dwMinSecondarySampleRate = DSBFREQUENCY_MIN;
    caps->dwMaxSecondarySampleRate = DSBFREQUENCY_MAX;
    caps->dwPrimaryBuffers = 1;
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE CreateSoundBuffer(LPCDSBUFFERDESC description, LPDIRECTSOUNDBUFFER* buffer,
                                              IUnknown* outer) override {
    if (buffer == nullptr || description == nullptr || description->dwSize != sizeof(DSBUFFERDESC))
      return DSERR_INVALIDPARAM;
    *buffer = nullptr;
    if (outer != nullptr) return CLASS_E_NOAGGREGATION;
    if (output_ == nullptr) return DSERR_UNINITIALIZED;
    if (level_ == 0) return DSERR_PRIOLEVELNEEDED;
    if ((description->dwFlags & DSBCAPS_PRIMARYBUFFER) != 0) {
      if (description->lpwfxFormat != nullptr || description->dwBufferBytes != 0) return DSERR_INVALIDPARAM;
      *buffer = new SoundBuffer();
      return S_OK;
    }
    if (!PlayableFormat(description->lpwfxFormat)) return DSERR_BADFORMAT;
    const DWORD bytes = description->dwBufferBytes;
    const DWORD align = description->lpwfxFormat->nBlockAlign;
    if (bytes < DSBSIZE_MIN || bytes > DSBSIZE_MAX || bytes % align != 0) return DSERR_INVALIDPARAM;
    auto voice = std::make_shared<Voice>();
    voice->flags = description->dwFlags;
    voice->format = *description->lpwfxFormat;
    voice->format.cbSize = 0;
    voice->bytes.assign(bytes, voice->format.wBitsPerSample == 8 ? 0x80 : 0);
    voice->frames = bytes / align;
    {
      std::lock_guard lock(mixer_->mutex);
      mixer_->voices.push_back(voice);
    }
    *buffer = new SoundBuffer(mixer_, std::move(voice));
    return S_OK;
  }

 private:
  std::shared_ptr<Mixer> mixer_ = std::make_shared<Mixer>();
  std::unique_ptr<host::AudioOutput> output_;
  DWORD level_ = 0;
};

}  // namespace

HRESULT CreateDirectSoundObject(REFIID iid, void** object) {
  auto* device = new DirectSoundDevice();
  const HRESULT result = device->QueryInterface(iid, object);
  device->Release();
  return result;
}

// The one device, after the primary driver entry that every list starts with.
HRESULT WINAPI DirectSoundEnumerateW(LPDSENUMCALLBACKW callback, LPVOID context) {
  if (callback == nullptr) return DSERR_INVALIDPARAM;
  if (callback(nullptr, u"Primary Sound Driver", u"", context) == FALSE) return S_OK;
  GUID device = {0x5E7A2D10, 0x0001, 0x4D5A, {0x53, 0x54, 0x41, 0x4E, 0x44, 0x49, 0x4E, 0x31}};
  callback(&device, u"Stand-in sound output", u"standin-audio", context);
  return S_OK;
}

HRESULT WINAPI DirectSoundCreate(const GUID* device, LPDIRECTSOUND* directSound, IUnknown* outer) {
  if (directSound == nullptr) return DSERR_INVALIDPARAM;
  *directSound = nullptr;
  if (outer != nullptr) return CLASS_E_NOAGGREGATION;
  void* object = nullptr;
  const HRESULT created = CreateDirectSoundObject(IID_IDirectSound, &object);
  if (FAILED(created)) return created;
  auto* sound = static_cast<IDirectSound*>(object);
  const HRESULT initialised = sound->Initialize(device);
  if (FAILED(initialised)) {
    sound->Release();
    return initialised;
  }
  *directSound = sound;
  return S_OK;
}

namespace {
const ProcExport kDSoundExports[] = {
    STANDIN_EXPORT(DirectSoundEnumerateW, Implemented),
    STANDIN_EXPORT(DirectSoundCreate, Implemented),
};
}  // namespace

const ModuleDefinition& DSoundModule() {
  static const ModuleDefinition module{u"DSound.DLL", kDSoundExports, std::size(kDSoundExports)};
  return module;
}

}  // namespace standin
