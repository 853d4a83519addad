// SDL's audio device as a host audio output. Each output starts SDL's audio
// subsystem for itself (SDL counts the starts), so it works beside either
// host. SDL converts our float frames to what the device plays; its callback
// thread is the one that pulls. Without a sound device, SDL's dummy driver
// stands in, unless the user chose a driver (SDL_AUDIODRIVER).
#include <SDL.h>

#include <atomic>

#include "Host/Api/Audio.h"
#include "Host/Api/Host.h"

namespace standin::host {
namespace {

constexpr Uint16 kPeriodFrames = 512;

class SdlAudioOutput final : public AudioOutput {
 public:
  explicit SdlAudioOutput(AudioPull pull) : pull_(std::move(pull)) {}
  ~SdlAudioOutput() override {
    if (device_ != 0) SDL_CloseAudioDevice(device_);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
  }

  bool Open(const AudioFormat& wanted, std::string* error) {
    SDL_AudioSpec want{};
    want.freq = wanted.sampleRate > 0 ? wanted.sampleRate : 48000;
    want.format = AUDIO_F32SYS;
    want.channels = static_cast<Uint8>(wanted.channels > 0 && wanted.channels <= 8 ? wanted.channels : 2);
    want.samples = kPeriodFrames;
    want.callback = &SdlAudioOutput::Callback;
    want.userdata = this;
    SDL_AudioSpec have{};
    // The frequency may follow the device; the sample format and channel
    // count are converted by SDL, so the pull always writes float frames.
    device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
    if (device_ == 0) {
      if (error != nullptr) *error = SDL_GetError();
      return false;
    }
    format_.sampleRate = have.freq;
    format_.channels = want.channels;
    period_ = have.samples != 0 ? have.samples : kPeriodFrames;
    const char* name = SDL_GetAudioDeviceName(0, 0);
    const char* driver = SDL_GetCurrentAudioDriver();
    std::string label = name != nullptr ? name : "Default";
    if (driver != nullptr) label += std::string(" (") + driver + ")";
    name_ = Utf8ToUtf16(label);
    return true;
  }

  AudioFormat Format() const override { return format_; }
  std::uint32_t PeriodFrames() const override { return period_; }
  std::u16string Name() const override { return name_; }
  void SetPaused(bool paused) override {
    paused_.store(paused);
    SDL_PauseAudioDevice(device_, paused ? 1 : 0);
  }
  std::uint64_t PulledFrames() const override { return pulled_.load(); }
  // SDL marks a device that went away as stopped; a paused one stays paused.
  bool Lost() const override { return SDL_GetAudioDeviceStatus(device_) == SDL_AUDIO_STOPPED; }

 private:
  static void SDLCALL Callback(void* userdata, Uint8* stream, int bytes) {
    auto* self = static_cast<SdlAudioOutput*>(userdata);
    const std::uint32_t frames =
        static_cast<std::uint32_t>(bytes) / (sizeof(float) * static_cast<std::uint32_t>(self->format_.channels));
    self->pull_(reinterpret_cast<float*>(stream), frames);
    self->pulled_.fetch_add(frames);
    NoteAudioFramesPlayed(frames);
  }

  AudioPull pull_;
  SDL_AudioDeviceID device_ = 0;
  AudioFormat format_;
  std::uint32_t period_ = kPeriodFrames;
  std::u16string name_;
  std::atomic<bool> paused_{true};
  std::atomic<std::uint64_t> pulled_{0};
};

}  // namespace

std::unique_ptr<AudioOutput> OpenSdlAudioOutput(const AudioFormat& wanted, AudioPull pull, std::string* error) {
  if (!pull) return nullptr;
  auto open = [&wanted, &pull](std::string* why) -> std::unique_ptr<AudioOutput> {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
      if (why != nullptr) *why = SDL_GetError();
      return nullptr;
    }
    auto output = std::make_unique<SdlAudioOutput>(pull);
    if (!output->Open(wanted, why)) return nullptr;  // the destructor ends the subsystem start
    return output;
  };
  // Read before the first start: whether the user chose a driver, and
  // whether another output already uses SDL's audio.
  const bool driverChosen = SDL_GetHint(SDL_HINT_AUDIODRIVER) != nullptr;
  const bool firstUser = SDL_WasInit(SDL_INIT_AUDIO) == 0;
  if (auto output = open(error)) return output;
  // A machine without a sound device: SDL's dummy driver takes the frames at
  // a real device's pace, so the program runs as it would with one. Not
  // when the user chose a driver, nor under another output's driver.
  if (driverChosen || !firstUser) return nullptr;
  SDL_SetHint(SDL_HINT_AUDIODRIVER, "dummy");
  auto output = open(nullptr);
  SDL_ResetHint(SDL_HINT_AUDIODRIVER);
  return output;
}

}  // namespace standin::host
