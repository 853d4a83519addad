// The graph's default sound renderer: 16-bit PCM samples go into a queue
// that the host's audio output drains on its own thread. The output plays
// while the filter runs and stands while it is paused; a stop or a flush
// (a seek) empties the queue. The volume is an attenuation in hundredths
// of a decibel (0 full, -10000 silent) applied as the output pulls; the
// graph's play rate speeds the sound up or slows it down, pitch and all,
// so that it keeps step with the pictures.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>

#include "DShow/Filters.h"
#include "Host/Api/Audio.h"
#include "standin/winmm.h"

namespace standin::dshow {

namespace {

constexpr GUID kAudioRendererClass = {0xe30629d1, 0x27e5, 0x11ce, {0x87, 0x5d, 0x00, 0x60, 0x8c, 0xb7, 0x80, 0x66}};

// What the renderer and the output's thread share.
struct SoundQueue {
  std::mutex lock;
  std::deque<float> frames;  // interleaved in the output's layout
  std::atomic<LONG> volume{0};
  std::atomic<double> rate{1.0};
  double position = 0;  // the fraction of a queued frame already played

  // Frames at the play rate (nearest frame), so that a new rate applies
  // to what is queued as well.
  void Pull(float* out, std::uint32_t count, int channels) {
    const LONG level = volume.load();
    const float gain = level <= -10000 ? 0.0f : static_cast<float>(std::pow(10.0, level / 2000.0));
    const double step = rate.load();
    const std::size_t wanted = static_cast<std::size_t>(count) * channels;
    std::lock_guard hold(lock);
    const std::size_t queued = frames.size() / channels;
    std::size_t written = 0;
    for (; written < wanted; written += channels, position += step) {
      const auto at = static_cast<std::size_t>(position);
      if (at >= queued) break;
      for (int c = 0; c < channels; ++c) out[written + c] = frames[at * channels + c] * gain;
    }
    std::fill(out + written, out + wanted, 0.0f);
    const std::size_t played = std::min(static_cast<std::size_t>(position), queued);
    frames.erase(frames.begin(), frames.begin() + static_cast<std::ptrdiff_t>(played * channels));
    position = played < queued ? position - static_cast<double>(played) : 0;
  }
};

class AudioRenderer final : public Filter {
 public:
  AudioRenderer() : Filter(kAudioRendererClass) { input_ = AddPin(PINDIR_INPUT); }
  ~AudioRenderer() override { output_.reset(); }  // the output's thread ends before the queue goes

  HRESULT Accepts(Pin*, const AM_MEDIA_TYPE& type) override {
    if (type.majortype != MEDIATYPE_Audio || type.subtype != MEDIASUBTYPE_PCM) return S_FALSE;
    if (type.pbFormat == nullptr || type.cbFormat < sizeof(WAVEFORMATEX)) return S_OK;  // kept, not played
    const auto* format = reinterpret_cast<const WAVEFORMATEX*>(type.pbFormat);
    return format->wBitsPerSample == 16 && format->nChannels >= 1 && format->nChannels <= 8 &&
                   format->nSamplesPerSec > 0
               ? S_OK
               : S_FALSE;
  }
  void Disconnected(Pin*) override {
    open_ = false;
    output_.reset();
    Clear();
  }

  // On the source's thread, while the output is open (the game thread
  // opens it before the graph leaves the stopped state).
  HRESULT Received(Pin*, IMediaSample* sample) override {
    if (!open_.load()) return S_OK;
    BYTE* data = nullptr;
    if (sample->GetPointer(&data) != S_OK || data == nullptr) return S_OK;
    const LONG length = sample->GetActualDataLength();
    const int inChannels = inChannels_;
    const std::size_t inFrames = static_cast<std::size_t>(std::max<LONG>(length, 0)) / (2 * inChannels);
    // To the output's rate (nearest sample) and layout (a missing channel
    // repeats the last one the stream has).
    const double step = static_cast<double>(inRate_) / outRate_;
    std::vector<float> converted;
    std::lock_guard hold(queue_->lock);
    for (; position_ < static_cast<double>(inFrames); position_ += step) {
      const std::size_t at = static_cast<std::size_t>(position_);
      for (int c = 0; c < outChannels_; ++c) {
        std::int16_t value = 0;
        std::memcpy(&value, data + (at * inChannels + std::min(c, inChannels - 1)) * 2, 2);
        converted.push_back(static_cast<float>(value) / 32768.0f);
      }
    }
    position_ -= static_cast<double>(inFrames);
    queue_->frames.insert(queue_->frames.end(), converted.begin(), converted.end());
    return S_OK;
  }
  void Flushed(Pin*) override { Clear(); }

  std::atomic<LONG>* Volume() { return &queue_->volume; }
  void SetRate(double rate) { queue_->rate = rate; }

 protected:
  void StateChanged(FILTER_STATE, FILTER_STATE to) override {
    if (to != State_Stopped) OpenOutput();
    if (to == State_Stopped) Clear();
    if (output_ != nullptr) output_->SetPaused(to != State_Running);
  }

 private:
  // The host's output in the stream's layout, opened once the type is
  // known; false when the stream cannot be played (its volume still holds).
  bool OpenOutput() {
    if (output_ != nullptr) return true;
    if (failed_ || !input_->Connected()) return false;
    const AM_MEDIA_TYPE& type = input_->Type();
    if (type.pbFormat == nullptr || type.cbFormat < sizeof(WAVEFORMATEX)) {
      failed_ = true;
      return false;
    }
    const auto* format = reinterpret_cast<const WAVEFORMATEX*>(type.pbFormat);
    inChannels_ = format->nChannels;
    inRate_ = static_cast<int>(format->nSamplesPerSec);
    std::shared_ptr<SoundQueue> queue = queue_;
    const host::AudioFormat wanted{inRate_, std::min(inChannels_, 2)};
    auto channels = std::make_shared<int>(wanted.channels);
    auto pull = [queue, channels](float* out, std::uint32_t frames) { queue->Pull(out, frames, *channels); };
    output_ = host::OpenAudioOutput(wanted, pull);
    if (output_ == nullptr) output_ = host::OpenSilentAudioOutput(wanted, pull);
    if (output_ == nullptr) {
      failed_ = true;
      return false;
    }
    outRate_ = std::max(output_->Format().sampleRate, 1);
    outChannels_ = std::max(output_->Format().channels, 1);
    *channels = outChannels_;  // the output opens paused: nothing pulls yet
    output_->SetPaused(State() != State_Running);
    open_ = true;
    return true;
  }
  void Clear() {
    std::lock_guard hold(queue_->lock);
    position_ = 0;
    queue_->position = 0;
    queue_->frames.clear();
  }

  Pin* input_ = nullptr;
  std::shared_ptr<SoundQueue> queue_ = std::make_shared<SoundQueue>();
  std::unique_ptr<host::AudioOutput> output_;
  bool failed_ = false;
  std::atomic<bool> open_{false};
  int inChannels_ = 1;
  int inRate_ = 1;
  int outChannels_ = 1;
  int outRate_ = 1;
  double position_ = 0;  // where the next input frame falls, in input frames (under the queue's lock)
};

}  // namespace

void SetAudioRendererRate(IBaseFilter* filter, double rate) {
  if (auto* renderer = dynamic_cast<AudioRenderer*>(filter)) renderer->SetRate(rate);
}

Filter* NewAudioRenderer() { return new AudioRenderer; }

bool IsAudioRenderer(IBaseFilter* filter, std::atomic<LONG>** volume) {
  auto* renderer = dynamic_cast<AudioRenderer*>(filter);
  if (renderer == nullptr) return false;
  *volume = renderer->Volume();
  return true;
}

}  // namespace standin::dshow
