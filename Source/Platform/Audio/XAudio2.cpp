// The stand-in's XAudio2 engine. One graph per engine: source voices read
// the buffers their owner queues (resampled to the output rate by straight-
// line interpolation, at their frequency ratio), scale them by their channel
// volumes and volume, and add them through each send's filter and matrix
// into a submix or the mastering voice; submixes run their effect chain (the
// reverb) and send on; the mastering voice hands the sum to the host's audio
// output, whose thread drives the whole graph in passes of 10 ms.
//
// All voice calls and the passes hold one re-entrant lock, so a voice
// callback may call back into its voice, and a destroyed voice is never
// called back again.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <iterator>
#include <memory>
#include <mutex>
#include <vector>

#include "Audio/AudioClasses.h"
#include "Audio/ComObject.h"
#include "Core/BuiltinModules.h"
#include "Host/Api/Audio.h"
#include "standin/xaudio2.h"

namespace standin {
namespace {

// The rate asked for when CreateMasteringVoice is given a sample rate of 0, and the one
// GetDeviceDetails reports. The opened output may settle on another rate, so the graph itself
// works from master_->rate and not from this constant.
constexpr int kDefaultRate = 44100;
// Render divides the output rate by this to size a pass: 44100 / 100 gives 441 frames, 48000 / 100
// gives 480. The division is whole, so 11025 gives 110 frames, slightly under 10 ms.
constexpr int kPassesPerSecond = 100;

// Amplitude gain, hence the divisor 20: 0 dB gives 1, -10 dB about 0.316 and -20 dB 0.1. Very low
// levels such as -1000 dB underflow to 0, which is plain silence.
float DecibelsToGain(float db) { return std::pow(10.0f, db / 20.0f); }

// ---- Reverb ----

// A feedback comb with a damping low-pass in its loop, then the early
// reflections as one tap: a small room model that the effect's parameters
// steer (delays, gains, decay time, high-frequency damping, diffusion and
// the wet share).
class ReverbEffect final : public ComObject<IUnknown> {
 public:
  ReverbEffect() {
    params_.WetDryMix = 100.0f;
    params_.ReflectionsDelay = 5;
    params_.ReverbDelay = 5;
    params_.EarlyDiffusion = 8;
    params_.LateDiffusion = 8;
    params_.RoomFilterFreq = 5000.0f;
    params_.ReflectionsGain = -10.0f;
    params_.DecayTime = 1.0f;
    params_.Density = 100.0f;
    params_.RoomSize = 100.0f;
  }
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    return Answer(iid, IID_IUnknown, object);
  }

  void SetParameters(const XAUDIO2FX_REVERB_PARAMETERS& p) {
    // The values are stored as given, so Parameters() hands back exactly what was set. Range
    // limits are applied later, where Prepare and Process read them. Clearing the channels also
    // throws away the tail that is still ringing.
    params_ = p;
    channels_.clear();  // the delay lines take the new sizes at the next pass
  }
  const XAUDIO2FX_REVERB_PARAMETERS& Parameters() const { return params_; }

  // In place on `frames` interleaved frames of `channels`.
  void Process(float* data, std::uint32_t frames, std::uint32_t channels, int rate) {
    // An empty channel list, left by construction or by SetParameters, differs from any real
    // channel count and so brings Prepare here before the first sample. A change of channel count
    // or rate does the same and starts again from silence.
    if (channels_.size() != channels || rate_ != rate) Prepare(channels, rate);
    const float mix = std::clamp(params_.WetDryMix, 0.0f, 100.0f) / 100.0f;
    const float room = DecibelsToGain(params_.RoomFilterMain);
    const float early = room * DecibelsToGain(params_.ReflectionsGain);
    // The four combs are summed, so each gets a quarter of the late gain. With a ReverbGain and
    // RoomFilterMain of 0 dB this gives 0.25.
    const float late = room * DecibelsToGain(params_.ReverbGain) / static_cast<float>(kCombs);
    // A stronger high-frequency cut gives more damping: 0 dB gives 0, and -20 dB gives (1 - 0.1) ×
    // 0.5 = 0.45, which is also the ceiling. Staying well below 1 keeps the low-pass in the comb
    // loop from freezing on its old value.
    const float damp = std::clamp(1.0f - DecibelsToGain(params_.RoomFilterHF), 0.0f, 0.9f) * 0.5f;
    // The all-pass coefficient, at most 0.5. The default LateDiffusion of 8 gives 0.5 × 8 / 15,
    // about 0.27; values past 15 count as 15.
    const float diffusion = 0.5f * static_cast<float>(std::min<int>(params_.LateDiffusion, 15)) / 15.0f;
    for (std::uint32_t c = 0; c < channels; ++c) {
      Channel& ch = channels_[c];
      for (std::uint32_t f = 0; f < frames; ++f) {
        float& sample = data[static_cast<std::size_t>(f) * channels + c];
        const float in = sample;
        // The input goes into the ring before the taps are read, and both taps count back from
        // this slot. The ring holds lateStart_ + 1 frames, so the longer tap still reaches a frame
        // that has not been overwritten. Adding the size before subtracting keeps the unsigned
        // index from wrapping below zero.
        ch.pre[ch.preAt] = in;
        const std::size_t reflectionsTap = (ch.preAt + ch.pre.size() - reflections_) % ch.pre.size();
        const std::size_t lateTap = (ch.preAt + ch.pre.size() - lateStart_) % ch.pre.size();
        ch.preAt = (ch.preAt + 1) % ch.pre.size();
        const float lateIn = ch.pre[lateTap];
        float sum = 0;
        for (int k = 0; k < kCombs; ++k) {
          Comb& comb = ch.combs[k];
          // The oldest sample is read before its slot is overwritten, so the line's length is the
          // comb's delay. The damped copy goes back into the loop while the undamped one goes to
          // the output: each trip round loses more treble, yet the first echo keeps its full
          // brightness.
          const float out = comb.line[comb.at];
          comb.filtered = out * (1.0f - damp) + comb.filtered * damp;
          comb.line[comb.at] = lateIn + comb.filtered * comb.feedback;
          comb.at = (comb.at + 1) % comb.line.size();
          sum += out;
        }
        // One all-pass smears the comb echoes by the diffusion.
        const float delayed = ch.allpass[ch.allpassAt];
        // A Schroeder all-pass: the stored value holds the input plus a share of the output, and
        // the output is the delayed value minus the same share of the input. Using one coefficient
        // in both places is what spreads the echoes in time without colouring the long-term
        // spectrum.
        const float diffused = delayed - diffusion * sum;
        ch.allpass[ch.allpassAt] = sum + diffusion * diffused;
        ch.allpassAt = (ch.allpassAt + 1) % ch.allpass.size();
        const float wet = early * ch.pre[reflectionsTap] + late * diffused;
        // The dry signal falls as the wet one rises: a WetDryMix of 100 leaves no direct sound,
        // and 0 returns the input unchanged while the delay lines keep filling.
        sample = in * (1.0f - mix) + wet * mix;
      }
    }
  }

 private:
  static constexpr int kCombs = 4;
  // One recirculating delay. `at` marks the slot that is both the oldest sample and the next to be
  // written; `filtered` is the low-pass state that carries over from sample to sample.
  struct Comb {
    std::vector<float> line;
    std::size_t at = 0;
    float feedback = 0;
    float filtered = 0;
  };
  // Everything one channel remembers between passes. Channels share nothing, so Process can run
  // each over the whole block before it turns to the next.
  struct Channel {
    std::vector<float> pre;
    std::size_t preAt = 0;
    Comb combs[kCombs];
    std::vector<float> allpass;
    std::size_t allpassAt = 0;
  };

  void Prepare(std::uint32_t channels, int rate) {
    rate_ = rate;
    // Milliseconds to frames, rounded down but never below 1. A line of length 0 would make the
    // modulo steps in Process divide by zero. At 44100 Hz, 5 ms is 220.5 and becomes 220 frames.
    const auto frames = [rate](float ms) {
      return std::max<std::size_t>(1, static_cast<std::size_t>(ms * rate / 1000));
    };
    reflections_ = frames(static_cast<float>(std::clamp<UINT32>(params_.ReflectionsDelay, 0, 300)));
    // The late delay is counted from the reflections, not from the direct sound. With the defaults
    // at 44100 Hz that is 220 + 220 = 440 frames, and so a pre-delay ring of 441.
    lateStart_ = reflections_ + frames(static_cast<float>(std::min<int>(params_.ReverbDelay, 85)));
    // Room size shortens the combs to no less than about half: size 100 keeps 29.7 ms, and size 50
    // gives 29.7 × 0.75, about 22.3 ms.
    const float scale = std::clamp(params_.RoomSize, 1.0f, 100.0f) / 100.0f;
    const float decay = std::max(params_.DecayTime, 0.1f);
    static constexpr float kCombMs[kCombs] = {29.7f, 37.1f, 41.1f, 43.7f};
    // Fresh channels put every index and filter state back to zero together with the new line
    // lengths. An old index could lie beyond the end of a shorter line.
    channels_.assign(channels, Channel{});
    for (std::uint32_t c = 0; c < channels; ++c) {
      Channel& ch = channels_[c];
      ch.pre.assign(lateStart_ + 1, 0.0f);
      for (int k = 0; k < kCombs; ++k) {
        // Stereo channels get slightly different lengths so that the tail
        // is not the same on both sides.
        const float ms = kCombMs[k] * (0.5f + 0.5f * scale) + 0.37f * static_cast<float>(c);
        ch.combs[k].line.assign(frames(ms), 0.0f);
        // Falls by 60 dB over the decay time.
        ch.combs[k].feedback = std::pow(10.0f, -3.0f * (ms / 1000.0f) / decay);
      }
      ch.allpass.assign(frames(5.0f), 0.0f);
    }
  }

  XAUDIO2FX_REVERB_PARAMETERS params_{};
  std::vector<Channel> channels_;
  int rate_ = 0;
  // These starting values are the smallest Prepare can produce, one frame for each of the two
  // delays.
  std::size_t reflections_ = 1;
  std::size_t lateStart_ = 2;
};

// Measures nothing the library asks for: passes its input on.
class VolumeMeterEffect final : public ComObject<IUnknown> {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    return Answer(iid, IID_IUnknown, object);
  }
};

// ---- Voices ----

class Engine;
struct VoiceCore;

// A send's low-pass: the two-pole state-variable filter whose coefficient
// the filter parameters give (1.0 passes everything).
struct SendFilter {
  // A frequency of 1.0 on a low-pass lets the signal through, so a send that asked for a filter
  // sounds unfiltered until SetOutputFilterParameters changes it.
  XAUDIO2_FILTER_PARAMETERS parameters{LowPassFilter, 1.0f, 1.0f};
  // The filter's two running states, one entry for each channel of the sending voice. MakeSends
  // sizes them, and Run must not be called before that.
  std::vector<float> low;
  std::vector<float> band;

  float Run(std::uint32_t channel, float in) {
    const float f = std::clamp(parameters.Frequency, 0.0f, 1.0f);
    // At the top of its range (2 × sin(π / 6) in single precision falls just
    // short of 1) the low-pass passes the signal as it is.
    if (parameters.Type == LowPassFilter && f >= 0.9999f) return in;
    float& l = low[channel];
    float& b = band[channel];
    // The order matters: the low state moves with the old band state, then the high part is taken,
    // then the band state moves. From rest with f = 0.5, OneOverQ = 1 and a steady input of 1, the
    // low output is 0, then 0.25, then 0.5625 on its way to 1. All filter types share these
    // states, so a change of type does not restart the filter.
    l += f * b;
    const float h = in - l - parameters.OneOverQ * b;
    b += f * h;
    switch (parameters.Type) {
      case LowPassFilter: return l;
      case BandPassFilter: return b;
      case HighPassFilter: return h;
      case NotchFilter: return l + h;
    }
    return in;
  }
};

struct Send {
  // Not owned. Engine::Detach removes the send when the target voice is destroyed, which keeps
  // this pointer valid for as long as the entry exists.
  VoiceCore* target = nullptr;
  bool useFilter = false;
  std::vector<float> matrix;  // target channels × own channels
  SendFilter filter;
};

struct EffectSlot {
  // Holds a reference, taken in MakeEffects and given back in DestroyVoice or when creation fails.
  // `reverb` is the same object seen as its own class, null for other effects, and carries no
  // reference of its own.
  IUnknown* object = nullptr;
  ReverbEffect* reverb = nullptr;
  bool enabled = false;
};

// A copy of the submitted descriptor; the sample data stays in the owner's memory, so that memory
// must remain valid until OnBufferEnd or a flush. `begin` and `length` hold the play range already
// resolved into frames, and `started` makes sure OnBufferStart is sent once.
struct QueuedBuffer {
  XAUDIO2_BUFFER buffer{};
  UINT32 begin = 0;  // frames
  UINT32 length = 0;
  bool started = false;
};

enum class VoiceKind { Source, Submix, Master };

// The state of any voice, in a form the engine can walk without knowing which interface the voice
// has. It lives inside its Voice object, and the engine lists it by address. The engine's lock
// guards the fields that change after creation.
struct VoiceCore {
  Engine* engine = nullptr;
  IXAudio2Voice* self = nullptr;
  VoiceKind kind = VoiceKind::Source;
  UINT32 channels = 0;
  UINT32 rate = 0;
  UINT32 stage = 0;
  float volume = 1.0f;
  std::vector<float> channelVolumes;
  std::vector<Send> sends;
  std::vector<EffectSlot> effects;
  // Pass clears this at the start of each pass, and Deliver adds into it from every voice that
  // sends here. It is laid out as interleaved frames of this voice's own channel count.
  std::vector<float> input;  // submix and mastering voices: the pass's sum

  // Source voices.
  WAVEFORMATEX format{};
  IXAudio2VoiceCallback* callback = nullptr;
  float maxRatio = 2.0f;
  float ratio = 1.0f;
  bool started = false;
  std::deque<QueuedBuffer> queue;
  // Stays below the head buffer's length whenever RunSource reads a frame. The fraction is the
  // position between two source frames and carries over from pass to pass and from buffer to
  // buffer, which keeps resampling free of clicks at the joins.
  double cursor = 0;  // frames into the head buffer's play range
  UINT64 played = 0;

  // The mastering voice.
  std::unique_ptr<host::AudioOutput> output;
  DWORD mask = 0;
};

// The default matrix of a send: channel i to channel i, a mono voice to every
// channel of the target at full level, and the surplus channels of a wider
// voice onto the target's channels in turn.
std::vector<float> DefaultMatrix(UINT32 source, UINT32 target) {
  // Rows are target channels and columns source channels, at d × source + s, the layout Deliver
  // reads. Six channels into two put 0, 2 and 4 on the left and 1, 3 and 5 on the right. Two into
  // six fill the first two rows and leave the other target channels silent.
  std::vector<float> m(static_cast<std::size_t>(source) * target, 0.0f);
  for (UINT32 d = 0; d < target; ++d) {
    if (source == 1) {
      m[d] = 1.0f;
      continue;
    }
    for (UINT32 s = d; s < source; s += target) m[static_cast<std::size_t>(d) * source + s] = 1.0f;
  }
  return m;
}

float ReadSample(const WAVEFORMATEX& f, const BYTE* frame, UINT32 channel) {
  switch (f.wBitsPerSample) {
    // Eight-bit PCM is unsigned with silence at 128, so 0 becomes -1 and 255 about 0.992. The
    // wider formats are signed.
    case 8: return (static_cast<float>(frame[channel]) - 128.0f) / 128.0f;
    case 16: {
      std::int16_t v = 0;
      // Copied byte by byte because the owner's buffer need not be aligned for the sample type.
      std::memcpy(&v, frame + channel * 2, 2);
      return static_cast<float>(v) / 32768.0f;
    }
    case 24: {
      const BYTE* p = frame + channel * 3;
      // The three little-endian bytes go to the top of a 32-bit word, so that the shift back down
      // by 8 carries the sign with it. FF FF FF becomes FFFFFF00, then -1, rather than 16777215.
      const std::int32_t v =
          static_cast<std::int32_t>(static_cast<std::uint32_t>(p[0]) << 8 | static_cast<std::uint32_t>(p[1]) << 16 |
                                    static_cast<std::uint32_t>(p[2]) << 24) >>
          8;
      return static_cast<float>(v) / 8388608.0f;
    }
    case 32: {
      float v = 0;
      std::memcpy(&v, frame + channel * 4, 4);
      return v;
    }
  }
  return 0.0f;
}

bool PlayableFormat(const WAVEFORMATEX* f) {
  // The lower rate limit and the non-zero channel count also protect later arithmetic: RunSource's
  // step stays above zero, and the block size is never 0 when SubmitSourceBuffer divides by it.
  if (f == nullptr || f->nChannels == 0 || f->nChannels > XAUDIO2_MAX_CHANNELS || f->nSamplesPerSec < 1000 ||
      f->nSamplesPerSec > 200000)
    return false;
  const bool pcm = f->wFormatTag == WAVE_FORMAT_PCM &&
                   (f->wBitsPerSample == 8 || f->wBitsPerSample == 16 || f->wBitsPerSample == 24);
  const bool real = f->wFormatTag == WAVE_FORMAT_IEEE_FLOAT && f->wBitsPerSample == 32;
  // The block size must match the packed layout exactly, such as 2 × 16 / 8 = 4 bytes for 16-bit
  // stereo. ReadSample computes channel offsets from the sample width alone and would read outside
  // the frame if it did not.
  return (pcm || real) && f->nBlockAlign == f->nChannels * f->wBitsPerSample / 8;
}

// The engine lists its voices but does not own them: each one deletes itself in DestroyVoice, and
// until then its reference keeps the engine alive. The mastering voice's output thread enters
// through Render, everything else comes from the owner's threads or from callbacks inside a pass.
class Engine final : public ComObject<IXAudio2> {
 public:
  explicit Engine(bool initialised) : initialised_(initialised) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    return Answer(iid, {IID_IUnknown, IID_IXAudio2, IID_IXAudio2_7}, object);
  }
  HRESULT STDMETHODCALLTYPE CreateSourceVoice(IXAudio2SourceVoice** voice, const WAVEFORMATEX* format, UINT32 flags,
                                              float maxFrequencyRatio, IXAudio2VoiceCallback* callback,
                                              const XAUDIO2_VOICE_SENDS* sends,
                                              const XAUDIO2_EFFECT_CHAIN* effects) override;
  HRESULT STDMETHODCALLTYPE CreateSubmixVoice(IXAudio2SubmixVoice** voice, UINT32 channels, UINT32 sampleRate,
                                              UINT32 flags, UINT32 stage, const XAUDIO2_VOICE_SENDS* sends,
                                              const XAUDIO2_EFFECT_CHAIN* effects) override;
  HRESULT STDMETHODCALLTYPE CreateMasteringVoice(IXAudio2MasteringVoice** voice, UINT32 channels, UINT32 sampleRate,
                                                 UINT32 flags, LPCWSTR device, const XAUDIO2_EFFECT_CHAIN* effects,
                                                 AUDIO_STREAM_CATEGORY category) override;
  HRESULT STDMETHODCALLTYPE StartEngine() override {
    std::lock_guard lock(mutex_);
    // While the engine is stopped, Render returns silence and makes no passes, so play positions
    // stand still and no voice callback fires.
    running_ = true;
    return S_OK;
  }
  void STDMETHODCALLTYPE StopEngine() override {
    std::lock_guard lock(mutex_);
    running_ = false;
  }
  HRESULT STDMETHODCALLTYPE Initialize(UINT32, UINT32) override {
    std::lock_guard lock(mutex_);
    // Engines from XAudio2Create come already initialised and refuse this call. Those from
    // CreateXAudio2EngineObject need it once before any voice can be created.
    if (initialised_) return XAUDIO2_E_INVALID_CALL;
    initialised_ = true;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetDeviceCount(UINT32* count) override {
    if (count == nullptr) return E_INVALIDARG;
    *count = 1;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetDeviceDetails(UINT32 index, XAUDIO2_DEVICE_DETAILS* details) override;

  std::recursive_mutex& Mutex() { return mutex_; }
  // The voice behind an interface pointer of this engine, or null.
  VoiceCore* Find(IXAudio2Voice* voice) {
    // Compares addresses and never looks behind the pointer it was given, so a null pointer or one
    // to a destroyed voice simply finds nothing.
    for (VoiceCore* v : voices_)
      if (v->self == voice) return v;
    return nullptr;
  }
  VoiceCore* Master() { return master_; }
  void Remove(VoiceCore* voice);
  // Drops every send to `voice`: what went there is no longer heard.
  void Detach(const VoiceCore* voice) {
    // Must run before the voice leaves memory, since Deliver follows each send's target without
    // checking it again.
    for (VoiceCore* v : voices_)
      v->sends.erase(
          std::remove_if(v->sends.begin(), v->sends.end(), [voice](const Send& s) { return s.target == voice; }),
          v->sends.end());
  }
  HRESULT MakeSends(VoiceCore* voice, const XAUDIO2_VOICE_SENDS* sends);
  HRESULT MakeEffects(VoiceCore* voice, const XAUDIO2_EFFECT_CHAIN* effects);

  // The host device's pull: whole passes of the graph.
  void Render(float* out, std::uint32_t frames);

 private:
  void Pass(float* out, std::uint32_t frames);
  void RunSource(VoiceCore* voice, std::uint32_t frames, std::vector<float>& scratch);
  static void Deliver(VoiceCore* voice, std::vector<float>& signal, std::uint32_t frames);

  // Re-entrant because callbacks run in the middle of a pass with the lock held, and a callback
  // that submits a buffer or reads its voice's state takes it again on the same thread.
  std::recursive_mutex mutex_;
  bool initialised_;
  bool running_ = true;
  std::vector<VoiceCore*> voices_;
  VoiceCore* master_ = nullptr;
};

// One implementation of the voice calls for all three voice interfaces.
template <typename Interface>
class Voice : public Interface {
 public:
  // A voice keeps its engine alive until it is destroyed.
  Voice(Engine* engine, VoiceKind kind) {
    // Paired with the Release in the destructor, so a voice dropped halfway through creation also
    // gives its engine reference back.
    engine->AddRef();
    core_.engine = engine;
    core_.kind = kind;
    core_.self = this;
  }
  virtual ~Voice() { core_.engine->Release(); }
  VoiceCore& Core() { return core_; }

  void STDMETHODCALLTYPE GetVoiceDetails(XAUDIO2_VOICE_DETAILS* details) override {
    if (details == nullptr) return;
    std::lock_guard lock(core_.engine->Mutex());
    *details = XAUDIO2_VOICE_DETAILS{0, 0, core_.channels, core_.rate};
  }
  HRESULT STDMETHODCALLTYPE SetOutputVoices(const XAUDIO2_VOICE_SENDS* sends) override {
    // The mastering voice is the end of the graph and has no sends to replace.
    if (core_.kind == VoiceKind::Master) return XAUDIO2_E_INVALID_CALL;
    std::lock_guard lock(core_.engine->Mutex());
    return core_.engine->MakeSends(&core_, sends);
  }
  HRESULT STDMETHODCALLTYPE EnableEffect(UINT32 index, UINT32) override { return SetEffectState(index, true); }
  HRESULT STDMETHODCALLTYPE DisableEffect(UINT32 index, UINT32) override { return SetEffectState(index, false); }
  void STDMETHODCALLTYPE GetEffectState(UINT32 index, BOOL* enabled) override {
    std::lock_guard lock(core_.engine->Mutex());
    if (enabled != nullptr && index < core_.effects.size()) *enabled = core_.effects[index].enabled ? TRUE : FALSE;
  }
  HRESULT STDMETHODCALLTYPE SetEffectParameters(UINT32 index, const void* parameters, UINT32 bytes, UINT32) override {
    std::lock_guard lock(core_.engine->Mutex());
    if (index >= core_.effects.size() || parameters == nullptr) return E_INVALIDARG;
    ReverbEffect* reverb = core_.effects[index].reverb;
    // The reverb is the one effect that takes parameters here, and the byte count is the sole
    // check that the untyped block is the expected structure. Other effects answer E_INVALIDARG.
    if (reverb == nullptr || bytes != sizeof(XAUDIO2FX_REVERB_PARAMETERS)) return E_INVALIDARG;
    XAUDIO2FX_REVERB_PARAMETERS p{};
    std::memcpy(&p, parameters, sizeof(p));
    reverb->SetParameters(p);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetEffectParameters(UINT32 index, void* parameters, UINT32 bytes) override {
    std::lock_guard lock(core_.engine->Mutex());
    if (index >= core_.effects.size() || parameters == nullptr) return E_INVALIDARG;
    ReverbEffect* reverb = core_.effects[index].reverb;
    if (reverb == nullptr || bytes != sizeof(XAUDIO2FX_REVERB_PARAMETERS)) return E_INVALIDARG;
    std::memcpy(parameters, &reverb->Parameters(), sizeof(XAUDIO2FX_REVERB_PARAMETERS));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetOutputFilterParameters(IXAudio2Voice* destination,
                                                      const XAUDIO2_FILTER_PARAMETERS* parameters, UINT32) override {
    std::lock_guard lock(core_.engine->Mutex());
    Send* send = FindSend(destination);
    // A filter can be set just on sends made with XAUDIO2_SEND_USEFILTER. Deliver ignores the
    // filter of any other send, so accepting the values would have no audible effect.
    if (send == nullptr || parameters == nullptr || !send->useFilter) return XAUDIO2_E_INVALID_CALL;
    if (parameters->Frequency < 0 || parameters->Frequency > 1.0f || parameters->OneOverQ <= 0 ||
        parameters->OneOverQ > 1.5f)
      return E_INVALIDARG;
    send->filter.parameters = *parameters;
    return S_OK;
  }
  void STDMETHODCALLTYPE GetOutputFilterParameters(IXAudio2Voice* destination,
                                                   XAUDIO2_FILTER_PARAMETERS* parameters) override {
    std::lock_guard lock(core_.engine->Mutex());
    Send* send = FindSend(destination);
    if (send != nullptr && parameters != nullptr) *parameters = send->filter.parameters;
  }
  HRESULT STDMETHODCALLTYPE SetVolume(float volume, UINT32) override {
    // Written as a negated comparison so that NaN, for which every comparison is false, is refused
    // as well. Negative volumes pass and invert the signal.
    if (!(std::fabs(volume) <= 16777216.0f)) return E_INVALIDARG;
    std::lock_guard lock(core_.engine->Mutex());
    core_.volume = volume;
    return S_OK;
  }
  void STDMETHODCALLTYPE GetVolume(float* volume) override {
    std::lock_guard lock(core_.engine->Mutex());
    if (volume != nullptr) *volume = core_.volume;
  }
  HRESULT STDMETHODCALLTYPE SetChannelVolumes(UINT32 channels, const float* volumes, UINT32) override {
    std::lock_guard lock(core_.engine->Mutex());
    if (core_.kind == VoiceKind::Master || volumes == nullptr || channels != core_.channels) return E_INVALIDARG;
    core_.channelVolumes.assign(volumes, volumes + channels);
    return S_OK;
  }
  void STDMETHODCALLTYPE GetChannelVolumes(UINT32 channels, float* volumes) override {
    std::lock_guard lock(core_.engine->Mutex());
    if (volumes != nullptr && channels == core_.channels) std::copy_n(core_.channelVolumes.data(), channels, volumes);
  }
  HRESULT STDMETHODCALLTYPE SetOutputMatrix(IXAudio2Voice* destination, UINT32 sourceChannels,
                                            UINT32 destinationChannels, const float* levels, UINT32) override {
    std::lock_guard lock(core_.engine->Mutex());
    Send* send = FindSend(destination);
    // Both counts must match the two voices exactly, because Deliver indexes the matrix with the
    // voices' own channel counts and not with those passed here.
    if (send == nullptr || levels == nullptr || sourceChannels != core_.channels ||
        destinationChannels != send->target->channels)
      return E_INVALIDARG;
    send->matrix.assign(levels, levels + static_cast<std::size_t>(sourceChannels) * destinationChannels);
    return S_OK;
  }
  void STDMETHODCALLTYPE GetOutputMatrix(IXAudio2Voice* destination, UINT32 sourceChannels, UINT32 destinationChannels,
                                         float* levels) override {
    std::lock_guard lock(core_.engine->Mutex());
    Send* send = FindSend(destination);
    if (send != nullptr && levels != nullptr && sourceChannels == core_.channels &&
        destinationChannels == send->target->channels)
      std::copy(send->matrix.begin(), send->matrix.end(), levels);
  }
  void STDMETHODCALLTYPE DestroyVoice() override {
    // Declared outside the locked block so that the output can be moved out under the lock and
    // destroyed after it. The output's thread may be waiting for the engine's lock in Render;
    // ending that thread with the lock held would wait for ever.
    std::unique_ptr<host::AudioOutput> output;
    Engine* engine = core_.engine;
    {
      std::lock_guard lock(engine->Mutex());
      // Sends to this voice go first, then its place in the engine's list, both under one lock. A
      // pass therefore sees the voice either fully connected or not at all.
      engine->Detach(&core_);
      output = std::move(core_.output);
      engine->Remove(&core_);
    }
    output.reset();  // the device's thread ends outside the lock it takes
    for (EffectSlot& e : core_.effects) e.object->Release();
    // The last step, since the destructor's Release may free the engine together with the mutex.
    // The lock taken above has to be given up before this.
    delete this;
  }

 protected:
  Send* FindSend(IXAudio2Voice* destination) {
    // A null destination means the single send, and is refused as ambiguous when the voice has
    // none or several.
    if (destination == nullptr) return core_.sends.size() == 1 ? &core_.sends[0] : nullptr;
    for (Send& s : core_.sends)
      if (s.target->self == destination) return &s;
    return nullptr;
  }
  HRESULT SetEffectState(UINT32 index, bool enabled) {
    std::lock_guard lock(core_.engine->Mutex());
    if (index >= core_.effects.size()) return E_INVALIDARG;
    core_.effects[index].enabled = enabled;
    return S_OK;
  }

  VoiceCore core_;
};

class SourceVoice final : public Voice<IXAudio2SourceVoice> {
 public:
  explicit SourceVoice(Engine* engine) : Voice(engine, VoiceKind::Source) {}

  HRESULT STDMETHODCALLTYPE Start(UINT32, UINT32) override {
    std::lock_guard lock(core_.engine->Mutex());
    core_.started = true;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Stop(UINT32, UINT32) override {
    std::lock_guard lock(core_.engine->Mutex());
    core_.started = false;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SubmitSourceBuffer(const XAUDIO2_BUFFER* buffer, const void*) override {
    if (buffer == nullptr || buffer->pAudioData == nullptr || buffer->AudioBytes == 0) return E_INVALIDARG;
    std::lock_guard lock(core_.engine->Mutex());
    // The check comes before the buffer is examined further, so a full queue reports
    // XAUDIO2_E_INVALID_CALL whatever the play range is.
    if (core_.queue.size() >= XAUDIO2_MAX_BUFFERS_QUEUED) return XAUDIO2_E_INVALID_CALL;
    const UINT32 frames = buffer->AudioBytes / core_.format.nBlockAlign;
    // PlayBegin is tested first, so the unsigned subtraction after it cannot wrap. Comparing
    // against the remainder also avoids adding two values that might overflow.
    if (frames == 0 || buffer->PlayBegin >= frames || buffer->PlayLength > frames - buffer->PlayBegin)
      return E_INVALIDARG;
    QueuedBuffer queued;
    queued.buffer = *buffer;
    queued.begin = buffer->PlayBegin;
    // A PlayLength of 0 means to the end. For 400 bytes of 4-byte frames there are 100 frames, and
    // a PlayBegin of 20 then gives a length of 80. The length is never 0, which the end-of-buffer
    // loop in RunSource relies on to find a frame in the head buffer.
    queued.length = buffer->PlayLength != 0 ? buffer->PlayLength : frames - buffer->PlayBegin;
    core_.queue.push_back(queued);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE FlushSourceBuffers() override {
    std::lock_guard lock(core_.engine->Mutex());
    // The buffer being played plays on; those waiting are dropped.
    if (!core_.queue.empty() && core_.queue.front().started) {
      core_.queue.erase(core_.queue.begin() + 1, core_.queue.end());
    } else {
      core_.queue.clear();
      // The position belonged to the head buffer just dropped. Left in place, it would start the
      // next buffer partway in, or beyond its end.
      core_.cursor = 0;
    }
    return S_OK;
  }
  void STDMETHODCALLTYPE GetState(XAUDIO2_VOICE_STATE* state, UINT32) override {
    if (state == nullptr) return;
    std::lock_guard lock(core_.engine->Mutex());
    state->pCurrentBufferContext = core_.queue.empty() ? nullptr : core_.queue.front().buffer.pContext;
    state->BuffersQueued = static_cast<UINT32>(core_.queue.size());
    state->SamplesPlayed = core_.played;
  }
  HRESULT STDMETHODCALLTYPE SetFrequencyRatio(float ratio, UINT32) override {
    // Zero, negative and NaN ratios are refused, while values merely out of range are clamped:
    // with a maxRatio of 2, asking for 3 plays at 2. The step in RunSource must stay positive.
    if (!(ratio > 0)) return E_INVALIDARG;
    std::lock_guard lock(core_.engine->Mutex());
    core_.ratio = std::clamp(ratio, XAUDIO2_MIN_FREQ_RATIO, core_.maxRatio);
    return S_OK;
  }
  void STDMETHODCALLTYPE GetFrequencyRatio(float* ratio) override {
    std::lock_guard lock(core_.engine->Mutex());
    if (ratio != nullptr) *ratio = core_.ratio;
  }
};

class SubmixVoice final : public Voice<IXAudio2SubmixVoice> {
 public:
  explicit SubmixVoice(Engine* engine) : Voice(engine, VoiceKind::Submix) {}
};

class MasteringVoice final : public Voice<IXAudio2MasteringVoice> {
 public:
  explicit MasteringVoice(Engine* engine) : Voice(engine, VoiceKind::Master) {}
  HRESULT STDMETHODCALLTYPE GetChannelMask(DWORD* mask) override {
    if (mask == nullptr) return E_INVALIDARG;
    std::lock_guard lock(core_.engine->Mutex());
    *mask = core_.mask;
    return S_OK;
  }
};

// The usual speaker positions of 1 to 8 channels.
DWORD MaskForChannels(UINT32 channels) {
  // Each mask has as many bits set as there are channels: 0x3 is front left and right for stereo,
  // 0x3F the six speakers of 5.1.
  static constexpr DWORD kMasks[] = {0x4, 0x3, 0x7, 0x33, 0x37, 0x3F, 0x13F, 0x63F};
  return channels >= 1 && channels <= 8 ? kMasks[channels - 1] : 0;
}

void Engine::Remove(VoiceCore* voice) {
  voices_.erase(std::remove(voices_.begin(), voices_.end(), voice), voices_.end());
  if (master_ == voice) master_ = nullptr;
}

HRESULT Engine::MakeSends(VoiceCore* voice, const XAUDIO2_VOICE_SENDS* sends) {
  // The new list is built and checked in full before it replaces the old one, so a call that fails
  // leaves the voice's routing as it was.
  std::vector<Send> made;
  if (sends == nullptr) {
    // With no send list the voice goes to the mastering voice, which must therefore exist first.
    // An explicit list with a count of 0 is different: it is accepted and leaves the voice
    // unheard.
    if (master_ == nullptr) return XAUDIO2_E_INVALID_CALL;
    Send s;
    s.target = master_;
    made.push_back(s);
  } else {
    if (sends->SendCount > 0 && sends->pSends == nullptr) return E_INVALIDARG;
    for (UINT32 i = 0; i < sends->SendCount; ++i) {
      VoiceCore* target = Find(sends->pSends[i].pOutputVoice);
      if (target == nullptr || target == voice || target->kind == VoiceKind::Source) return E_INVALIDARG;
      // Submixes send only to later stages, so every pass runs them in order.
      if (voice->kind == VoiceKind::Submix && target->kind == VoiceKind::Submix && target->stage <= voice->stage)
        return XAUDIO2_E_INVALID_CALL;
      Send s;
      s.target = target;
      s.useFilter = (sends->pSends[i].Flags & XAUDIO2_SEND_USEFILTER) != 0;
      made.push_back(s);
    }
  }
  for (Send& s : made) {
    // New sends start from the default matrix and a silent filter. Levels set earlier with
    // SetOutputMatrix do not survive a change of routing, even to the same target.
    s.matrix = DefaultMatrix(voice->channels, s.target->channels);
    s.filter.low.assign(voice->channels, 0.0f);
    s.filter.band.assign(voice->channels, 0.0f);
  }
  voice->sends = std::move(made);
  return S_OK;
}

HRESULT Engine::MakeEffects(VoiceCore* voice, const XAUDIO2_EFFECT_CHAIN* effects) {
  if (effects == nullptr) return S_OK;
  if (effects->EffectCount > 0 && effects->pEffectDescriptors == nullptr) return E_INVALIDARG;
  // All descriptors are checked before the first reference is taken, so a bad entry late in the
  // chain leaves nothing to undo.
  for (UINT32 i = 0; i < effects->EffectCount; ++i) {
    const XAUDIO2_EFFECT_DESCRIPTOR& d = effects->pEffectDescriptors[i];
    // Effects keep the channel count here.
    if (d.pEffect == nullptr || d.OutputChannels != voice->channels) return E_INVALIDARG;
  }
  for (UINT32 i = 0; i < effects->EffectCount; ++i) {
    const XAUDIO2_EFFECT_DESCRIPTOR& d = effects->pEffectDescriptors[i];
    d.pEffect->AddRef();
    // The cast is made once here, so that neither a pass nor a parameter call has to find out what
    // kind of effect it has.
    voice->effects.push_back(EffectSlot{d.pEffect, dynamic_cast<ReverbEffect*>(d.pEffect), d.InitialState != FALSE});
  }
  return S_OK;
}

HRESULT Engine::CreateSourceVoice(IXAudio2SourceVoice** voice, const WAVEFORMATEX* format, UINT32,
                                  float maxFrequencyRatio, IXAudio2VoiceCallback* callback,
                                  const XAUDIO2_VOICE_SENDS* sends, const XAUDIO2_EFFECT_CHAIN* effects) {
  if (voice == nullptr) return E_INVALIDARG;
  *voice = nullptr;
  if (!PlayableFormat(format)) return E_INVALIDARG;
  std::lock_guard lock(mutex_);
  if (!initialised_) return XAUDIO2_E_INVALID_CALL;
  // Until release() at the end, a failure destroys the half-made voice and so returns its engine
  // reference. Nothing else can see it, because it joins voices_ last.
  auto made = std::make_unique<SourceVoice>(this);
  VoiceCore& core = made->Core();
  core.format = *format;
  core.format.cbSize = 0;
  core.channels = format->nChannels;
  core.rate = format->nSamplesPerSec;
  core.channelVolumes.assign(core.channels, 1.0f);
  core.callback = callback;
  // Fixed for the life of the voice; SetFrequencyRatio uses it as its upper limit.
  core.maxRatio = std::clamp(maxFrequencyRatio, XAUDIO2_MIN_FREQ_RATIO, XAUDIO2_MAX_FREQ_RATIO);
  HRESULT result = MakeSends(&core, sends);
  // Skipped after a failed MakeSends, so that the first error is the one the caller receives.
  if (SUCCEEDED(result)) result = MakeEffects(&core, effects);
  if (FAILED(result)) {
    for (EffectSlot& e : core.effects) e.object->Release();
    return result;
  }
  voices_.push_back(&core);
  *voice = made.release();
  return S_OK;
}

HRESULT Engine::CreateSubmixVoice(IXAudio2SubmixVoice** voice, UINT32 channels, UINT32 sampleRate, UINT32, UINT32 stage,
                                  const XAUDIO2_VOICE_SENDS* sends, const XAUDIO2_EFFECT_CHAIN* effects) {
  if (voice == nullptr) return E_INVALIDARG;
  *voice = nullptr;
  if (channels == 0 || channels > XAUDIO2_MAX_CHANNELS) return E_INVALIDARG;
  std::lock_guard lock(mutex_);
  if (!initialised_) return XAUDIO2_E_INVALID_CALL;
  if (master_ == nullptr) return XAUDIO2_E_INVALID_CALL;
  // A submix mixes at the output's rate.
  if (sampleRate != XAUDIO2_DEFAULT_SAMPLERATE && sampleRate != master_->rate) return E_INVALIDARG;
  auto made = std::make_unique<SubmixVoice>(this);
  VoiceCore& core = made->Core();
  core.channels = channels;
  // The rate comes from the mastering voice even when the caller asked for the default. Source
  // voices are resampled to that rate before delivery, so submixes can add frame to frame without
  // any resampling.
  core.rate = master_->rate;
  core.stage = stage;
  core.channelVolumes.assign(channels, 1.0f);
  HRESULT result = MakeSends(&core, sends);
  if (SUCCEEDED(result)) result = MakeEffects(&core, effects);
  if (FAILED(result)) {
    for (EffectSlot& e : core.effects) e.object->Release();
    return result;
  }
  voices_.push_back(&core);
  *voice = made.release();
  return S_OK;
}

HRESULT Engine::CreateMasteringVoice(IXAudio2MasteringVoice** voice, UINT32 channels, UINT32 sampleRate, UINT32,
                                     LPCWSTR device, const XAUDIO2_EFFECT_CHAIN* effects, AUDIO_STREAM_CATEGORY) {
  if (voice == nullptr) return E_INVALIDARG;
  *voice = nullptr;
  if (channels > 8) return E_INVALIDARG;
  // The one device answers to the default (null) and to index "0".
  if (device != nullptr && !(device[0] == u'0' && device[1] == 0)) return E_INVALIDARG;
  // A unique_lock, as it must be released while the host opens the device and taken again to enter
  // the new voice.
  std::unique_lock lock(mutex_);
  if (!initialised_) return XAUDIO2_E_INVALID_CALL;
  if (master_ != nullptr) return XAUDIO2_E_INVALID_CALL;
  lock.unlock();
  const host::AudioFormat wanted{sampleRate != 0 ? static_cast<std::int32_t>(sampleRate) : kDefaultRate,
                                 channels != 0 ? static_cast<std::int32_t>(channels) : 2};
  auto pull = [this](float* out, std::uint32_t frames) { Render(out, frames); };
  std::unique_ptr<host::AudioOutput> output = host::OpenAudioOutput(wanted, pull);
  // Without a device the graph runs on a silent clock, as the DirectSound
  // device does, so voices still play and end on time.
  if (output == nullptr) output = host::OpenSilentAudioOutput(wanted, pull);
  if (output == nullptr) return XAUDIO2_E_DEVICE_INVALIDATED;
  lock.lock();
  auto made = std::make_unique<MasteringVoice>(this);
  VoiceCore& core = made->Core();
  // Taken from the opened output, which need not match the request. Render must fill frames in the
  // layout the device pulls, so the device's own format decides.
  core.channels = static_cast<UINT32>(output->Format().channels);
  core.rate = static_cast<UINT32>(output->Format().sampleRate);
  core.mask = MaskForChannels(core.channels);
  core.channelVolumes.assign(core.channels, 1.0f);
  if (FAILED(MakeEffects(&core, effects))) {
    for (EffectSlot& e : core.effects) e.object->Release();
    // Unlocked by hand so that `made` and `output` are destroyed without the lock held, for the
    // same reason as in DestroyVoice.
    lock.unlock();
    return E_INVALIDARG;
  }
  core.output = std::move(output);
  voices_.push_back(&core);
  master_ = &core;
  // A plain pointer kept for the call after the lock is released, since the voice now owns the
  // output and `made` no longer holds the voice.
  host::AudioOutput* started = core.output.get();
  *voice = made.release();
  // Started outside the engine's lock: the output's pull takes the output's
  // own lock and then this one (in Render), so taking them here in the other
  // order would set up a deadlock. The voice is not the caller's yet, so
  // nothing can destroy the output in between.
  lock.unlock();
  started->SetPaused(false);
  return S_OK;
}

HRESULT Engine::GetDeviceDetails(UINT32 index, XAUDIO2_DEVICE_DETAILS* details) {
  if (details == nullptr || index != 0) return E_INVALIDARG;
  *details = XAUDIO2_DEVICE_DETAILS{};
  const std::u16string id = u"0";
  const std::u16string name = u"Stand-in sound output";
  // The structure was cleared just before, so the copied text ends in a zero without one being
  // written. This identifier is the string CreateMasteringVoice accepts.
  std::copy(id.begin(), id.end(), details->DeviceID);
  std::copy(name.begin(), name.end(), details->DisplayName);
  details->Role = 0xF;  // the default device for every role
  WAVEFORMATEXTENSIBLE& f = details->OutputFormat;
  f.Format.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
  f.Format.nChannels = 2;
  f.Format.nSamplesPerSec = kDefaultRate;
  f.Format.wBitsPerSample = 32;
  // Two channels of 4-byte floats, so 8 bytes a frame and 44100 × 8 = 352800 bytes a second.
  f.Format.nBlockAlign = 8;
  f.Format.nAvgBytesPerSec = kDefaultRate * 8;
  // The bytes that WAVEFORMATEXTENSIBLE adds after its WAVEFORMATEX part.
  f.Format.cbSize = 22;
  f.Samples.wValidBitsPerSample = 32;
  f.dwChannelMask = SPEAKER_FRONT_LEFT | SPEAKER_FRONT_RIGHT;
  f.SubFormat = KSDATAFORMAT_SUBTYPE_IEEE_FLOAT;
  return S_OK;
}

void Engine::Render(float* out, std::uint32_t frames) {
  std::lock_guard lock(mutex_);
  const UINT32 channels = master_ != nullptr ? master_->channels : 2;
  // A silent block still has to be written in full, as the device plays whatever the buffer holds.
  // The pull can also arrive while the mastering voice is being destroyed, after Remove has
  // cleared master_.
  if (master_ == nullptr || !running_) {
    std::fill(out, out + static_cast<std::size_t>(frames) * channels, 0.0f);
    return;
  }
  const std::uint32_t quantum = std::max<std::uint32_t>(1, master_->rate / kPassesPerSecond);
  while (frames > 0) {
    // The last pass of a request may be short: 1000 frames at 44100 Hz run as 441, 441 and 118.
    // Every part of the graph must therefore take the pass length as an argument.
    const std::uint32_t n = std::min(frames, quantum);
    Pass(out, n);
    out += static_cast<std::size_t>(n) * channels;
    frames -= n;
  }
}

// Adds `signal` (frames × the voice's channels) through every send of the
// voice into its targets, after the voice's volumes.
void Engine::Deliver(VoiceCore* voice, std::vector<float>& signal, std::uint32_t frames) {
  const UINT32 channels = voice->channels;
  // The volumes are applied in place, once and before the loop over the sends, so that all targets
  // get the same level. The caller's block is changed by this and is not reused afterwards.
  for (std::uint32_t f = 0; f < frames; ++f)
    for (UINT32 c = 0; c < channels; ++c)
      signal[static_cast<std::size_t>(f) * channels + c] *= voice->channelVolumes[c] * voice->volume;
  std::vector<float> filtered(channels);
  for (Send& send : voice->sends) {
    VoiceCore* target = send.target;
    const UINT32 targetChannels = target->channels;
    for (std::uint32_t f = 0; f < frames; ++f) {
      const float* in = &signal[static_cast<std::size_t>(f) * channels];
      // The filter runs on the voice's own channels ahead of the matrix. Its states belong to the
      // send, so two sends of one voice can filter the same signal differently.
      for (UINT32 c = 0; c < channels; ++c) filtered[c] = send.useFilter ? send.filter.Run(c, in[c]) : in[c];
      float* to = &target->input[static_cast<std::size_t>(f) * targetChannels];
      for (UINT32 d = 0; d < targetChannels; ++d) {
        const float* row = &send.matrix[static_cast<std::size_t>(d) * channels];
        float sum = 0;
        for (UINT32 c = 0; c < channels; ++c) sum += row[c] * filtered[c];
        // Adds rather than assigns, since several voices may feed one target in the same pass.
        to[d] += sum;
      }
    }
  }
}

void Engine::RunSource(VoiceCore* v, std::uint32_t frames, std::vector<float>& scratch) {
  // Source frames advanced for each output frame. A 22050 Hz voice at ratio 1 into 44100 Hz gives
  // 0.5, and doubling the ratio gives 1, an octave higher.
  const double step = static_cast<double>(v->ratio) * v->rate / master_->rate;
  const UINT32 align = v->format.nBlockAlign;
  if (v->callback != nullptr) {
    // What the queue lacks for this pass, one frame more for the blend.
    std::uint64_t queued = 0;
    for (const QueuedBuffer& q : v->queue) queued += q.length;
    const auto consumed = static_cast<std::uint64_t>(v->cursor);
    // For 441 frames at a step of 0.5 this is 221 + 1 = 222. With 100 frames left in the queue and
    // 2-byte frames, the callback is told that 122 × 2 = 244 bytes are missing.
    const auto needed = static_cast<std::uint64_t>(std::ceil(frames * step)) + 1;
    const std::uint64_t have = queued > consumed ? queued - consumed : 0;
    const std::uint64_t missing = needed > have ? needed - have : 0;
    // Called before the queue is read for output, so that buffers the owner submits inside the
    // callback are heard in this very pass.
    v->callback->OnVoiceProcessingPassStart(static_cast<UINT32>(std::min<std::uint64_t>(missing * align, 0x7FFFFFFF)));
  }
  // Zeroed in full because the loop below stops when the queue runs dry, and what it did not reach
  // must be silence.
  scratch.assign(static_cast<std::size_t>(frames) * v->channels, 0.0f);
  // The frame `ahead` frames past the head buffer's current one, looking
  // into later buffers; null past the queue's end.
  auto frameAt = [v, align](std::size_t index, UINT32 ahead) -> const BYTE* {
    // Walks the queue by play lengths: with buffers of 100 and 50 frames, index 99 with one ahead
    // is 100, which lands on the first frame of the second buffer. That lets interpolation run
    // across a join without a gap.
    std::uint64_t at = index + ahead;
    for (const QueuedBuffer& q : v->queue) {
      if (at < q.length) return q.buffer.pAudioData + (static_cast<std::size_t>(q.begin) + at) * align;
      at -= q.length;
    }
    return nullptr;
  };
  for (std::uint32_t f = 0; f < frames && !v->queue.empty(); ++f) {
    QueuedBuffer& head = v->queue.front();
    // Catches the first buffer after a start or after the queue ran dry. Buffers that follow
    // another directly are marked in the loop further down.
    if (!head.started) {
      head.started = true;
      if (v->callback != nullptr) v->callback->OnBufferStart(head.buffer.pContext);
    }
    const auto index = static_cast<std::size_t>(v->cursor);
    const float fraction = static_cast<float>(v->cursor - static_cast<double>(index));
    const BYTE* a = frameAt(index, 0);
    const BYTE* b = frameAt(index, 1);
    for (UINT32 c = 0; c < v->channels; ++c) {
      const float sa = ReadSample(v->format, a, c);
      // With nothing queued after the last frame, that frame is held instead of being blended
      // towards silence.
      const float sb = b != nullptr ? ReadSample(v->format, b, c) : sa;
      scratch[static_cast<std::size_t>(f) * v->channels + c] = sa + (sb - sa) * fraction;
    }
    v->cursor += step;
    // A loop and not a single test, because one step can pass over several very short buffers.
    // Normally one ends: at a step of 2, position 99 of 100 becomes 101, and the next buffer
    // starts at position 1.
    while (!v->queue.empty() && v->cursor >= v->queue.front().length) {
      // Copied and removed before the callbacks run, so that a GetState inside OnBufferEnd no
      // longer counts it and a full queue has room for a new buffer. A buffer submitted there
      // takes up the remaining position without a break.
      QueuedBuffer ended = v->queue.front();
      v->queue.pop_front();
      v->cursor -= ended.length;
      v->played += ended.length;
      if (v->callback != nullptr) {
        v->callback->OnBufferEnd(ended.buffer.pContext);
        if ((ended.buffer.Flags & XAUDIO2_END_OF_STREAM) != 0) v->callback->OnStreamEnd();
      }
      // Looks at the queue afresh, as the callbacks may have added to it or flushed it. The owner
      // thus sees the end of one buffer, then the end of the stream if flagged, then the start of
      // the next.
      if (!v->queue.empty() && !v->queue.front().started) {
        v->queue.front().started = true;
        if (v->callback != nullptr) v->callback->OnBufferStart(v->queue.front().buffer.pContext);
      }
    }
    if (v->queue.empty()) v->cursor = 0;  // starved: the rest of the pass is silent
  }
  Deliver(v, scratch, frames);
  if (v->callback != nullptr) v->callback->OnVoiceProcessingPassEnd();
}

void Engine::Pass(float* out, std::uint32_t frames) {
  // Cleared and sized before any voice delivers, since Deliver adds and passes differ in length.
  for (VoiceCore* v : voices_)
    if (v->kind != VoiceKind::Source) v->input.assign(static_cast<std::size_t>(frames) * v->channels, 0.0f);
  std::vector<float> scratch;
  // A callback may destroy other voices of this engine: walk a copy and skip
  // the ones gone.
  const std::vector<VoiceCore*> sources = [this] {
    std::vector<VoiceCore*> list;
    for (VoiceCore* v : voices_)
      if (v->kind == VoiceKind::Source) list.push_back(v);
    return list;
  }();
  for (VoiceCore* v : sources) {
    // The search has to come first: a voice that a callback destroyed is a dangling address, and
    // the test of `started` may look behind it only once it is known to be listed.
    if (std::find(voices_.begin(), voices_.end(), v) == voices_.end() || !v->started) continue;
    RunSource(v, frames, scratch);
  }
  // Gathered after the sources have run, so that a submix destroyed by a callback is not in the
  // list.
  std::vector<VoiceCore*> submixes;
  for (VoiceCore* v : voices_)
    if (v->kind == VoiceKind::Submix) submixes.push_back(v);
  // MakeSends lets a submix feed only submixes of a higher stage, so in this order every input is
  // complete before it is read. Submixes of equal stage cannot feed each other, and keep the order
  // of their creation.
  std::stable_sort(submixes.begin(), submixes.end(),
                   [](const VoiceCore* a, const VoiceCore* b) { return a->stage < b->stage; });
  for (VoiceCore* v : submixes) {
    for (EffectSlot& e : v->effects)
      if (e.enabled && e.reverb != nullptr) e.reverb->Process(v->input.data(), frames, v->channels, v->rate);
    Deliver(v, v->input, frames);
  }
  const UINT32 channels = master_->channels;
  // The mastering voice has no sends, so its volumes are applied here on the way into the device's
  // buffer.
  for (std::size_t i = 0; i < static_cast<std::size_t>(frames) * channels; ++i)
    out[i] = master_->input[i] * master_->volume * master_->channelVolumes[i % channels];
}

// ---- X3DAudio ----

struct Vec {
  float x, y, z;
};
Vec ToVec(const X3DAUDIO_VECTOR& v) { return {v.x, v.y, v.z}; }
Vec Sub(Vec a, Vec b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
float Dot(Vec a, Vec b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec Cross(Vec a, Vec b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
float Length(Vec a) { return std::sqrt(Dot(a, a)); }
Vec Scale(Vec a, float s) { return {a.x * s, a.y * s, a.z * s}; }
Vec Normal(Vec a) {
  const float l = Length(a);
  // A vector too short to have a direction becomes straight ahead along z, which spares the
  // callers a division by zero and an orientation full of NaN.
  return l > 1e-7f ? Scale(a, 1.0f / l) : Vec{0, 0, 1};
}

// What the handle keeps.
struct X3DInstance {
  UINT32 mask;
  float speedOfSound;
};
// The state is copied into the caller's handle bytes and back out, so it has to fit. Anything
// added to X3DInstance must be plain data for the same reason.
static_assert(sizeof(X3DInstance) <= sizeof(X3DAUDIO_HANDLE));

// The curve's value at `distance` (straight lines between its points, held
// beyond the ends), or `fallback` for a null curve.
float Curve(const X3DAUDIO_DISTANCE_CURVE* curve, float distance, float fallback) {
  if (curve == nullptr || curve->pPoints == nullptr || curve->PointCount == 0) return fallback;
  const X3DAUDIO_DISTANCE_CURVE_POINT* p = curve->pPoints;
  if (distance <= p[0].Distance) return p[0].DSPSetting;
  // Takes the first point at or beyond the distance, which relies on the points rising in
  // distance. Between (0, 1) and (1, 0), a distance of 0.25 gives 0.75. Two points at one distance
  // make a step: that distance itself gives the earlier value, anything past it starts from the
  // later one.
  for (UINT32 i = 1; i < curve->PointCount; ++i) {
    if (distance <= p[i].Distance) {
      const float span = p[i].Distance - p[i - 1].Distance;
      const float t = span > 0 ? (distance - p[i - 1].Distance) / span : 1.0f;
      return p[i - 1].DSPSetting + t * (p[i].DSPSetting - p[i - 1].DSPSetting);
    }
  }
  return p[curve->PointCount - 1].DSPSetting;
}

// The cone's volume, low-pass and reverb values for a direction `angle`
// radians off its axis (compared with the half widths).
struct ConeValues {
  float volume = 1.0f;
  float lpf = 0.0f;
  float reverb = 1.0f;
};
ConeValues InCone(const X3DAUDIO_CONE* cone, float angle, ConeValues none) {
  if (cone == nullptr) return none;
  // The cone's angles are full widths, while `angle` is measured from the axis, hence the
  // doubling. With an inner angle of 90 and an outer of 180 degrees, 67.5 degrees off the axis is
  // a width of 135 and gives t = 0.5.
  const float width = 2.0f * angle;
  float t = 0;
  if (width <= cone->InnerAngle) {
    t = 0;
  } else if (width >= cone->OuterAngle) {
    t = 1;
  } else {
    // Reached only when the width lies strictly between the two angles, so the divisor cannot be 0
    // even for a cone whose angles are equal.
    t = (width - cone->InnerAngle) / (cone->OuterAngle - cone->InnerAngle);
  }
  return {cone->InnerVolume + t * (cone->OuterVolume - cone->InnerVolume),
          cone->InnerLPF + t * (cone->OuterLPF - cone->InnerLPF),
          cone->InnerReverb + t * (cone->OuterReverb - cone->InnerReverb)};
}

// The index of a speaker in the output's channel order, or -1.
int SpeakerIndex(UINT32 mask, UINT32 speaker) {
  if ((mask & speaker) == 0) return -1;
  int index = 0;
  // Channels are stored in the order of the mask bits, so the index is the number of set bits
  // below the speaker's own. For mask 0x3F the low-frequency speaker, bit 0x8, has three below it
  // and gets index 3. `speaker` must be a single bit.
  for (UINT32 bit = 1; bit < speaker; bit <<= 1)
    if ((mask & bit) != 0) ++index;
  return index;
}

}  // namespace

HRESULT WINAPI XAudio2Create(IXAudio2** engine, UINT32, UINT32) {
  // The new object's first reference passes to the caller.
  if (engine == nullptr) return E_INVALIDARG;
  *engine = new Engine(true);
  return S_OK;
}

HRESULT WINAPI CreateAudioReverb(IUnknown** effect) {
  if (effect == nullptr) return E_INVALIDARG;
  *effect = new ReverbEffect();
  return S_OK;
}

HRESULT WINAPI CreateAudioVolumeMeter(IUnknown** effect) {
  if (effect == nullptr) return E_INVALIDARG;
  *effect = new VolumeMeterEffect();
  return S_OK;
}

HRESULT CreateXAudio2EngineObject(REFIID iid, void** object) {
  auto* engine = new Engine(false);
  // QueryInterface takes the caller's reference, and the Release then gives up the one from
  // construction. If the interface is not supported, that Release is the last and frees the
  // engine.
  const HRESULT result = engine->QueryInterface(iid, object);
  engine->Release();
  return result;
}

HRESULT CreateAudioReverbObject(REFIID iid, void** object) {
  auto* reverb = new ReverbEffect();
  const HRESULT result = reverb->QueryInterface(iid, object);
  reverb->Release();
  return result;
}

HRESULT WINAPI X3DAudioInitialize(UINT32 speakerMask, float speedOfSound, X3DAUDIO_HANDLE instance) {
  // The speed is tested as a negated comparison so that NaN is refused too. The Doppler division
  // later depends on its being above zero.
  if (instance == nullptr || speakerMask == 0 || !(speedOfSound > 0)) return E_INVALIDARG;
  const X3DInstance made{speakerMask, speedOfSound};
  std::memset(instance, 0, sizeof(X3DAUDIO_HANDLE));
  std::memcpy(instance, &made, sizeof(made));
  return S_OK;
}

// The emitter is placed around the listener (left-handed: right = top ×
// front). Its distance, divided by the curve scaler, reads the volume, LFE,
// low-pass and reverb curves (null curves: volume 1 / distance past 1,
// low-pass 1 then 0.75 at distance 1 direct and 0.75 for the reverb path,
// reverb 1 falling to 0 at distance 1). The listener's and the emitter's
// cones scale volume and reverb; their low-pass values are added to the
// curves' coefficients, capped at 1. A mono emitter is panned by its
// direction with constant power over the front left and right speakers,
// drawn to the centre inside its inner radius.
void WINAPI X3DAudioCalculate(const X3DAUDIO_HANDLE instance, const X3DAUDIO_LISTENER* listener,
                              const X3DAUDIO_EMITTER* emitter, UINT32 flags, X3DAUDIO_DSP_SETTINGS* settings) {
  if (instance == nullptr || listener == nullptr || emitter == nullptr || settings == nullptr) return;
  X3DInstance handle{};
  std::memcpy(&handle, instance, sizeof(handle));

  const Vec front = Normal(ToVec(listener->OrientFront));
  const Vec top = Normal(ToVec(listener->OrientTop));
  // With top (0, 1, 0) and front (0, 0, 1) this gives (1, 0, 0). It has unit length as long as the
  // two orientation vectors are perpendicular.
  const Vec right = Cross(top, front);
  const Vec offset = Sub(ToVec(emitter->Position), ToVec(listener->Position));
  const float distance = Length(offset);
  // An emitter at the listener's own position has no direction and is treated as lying straight
  // ahead, which pans it to the centre.
  const Vec toEmitter = distance > 1e-7f ? Scale(offset, 1.0f / distance) : front;
  const float scaler = emitter->CurveDistanceScaler > 0 ? emitter->CurveDistanceScaler : 1.0f;
  const float normalised = distance / scaler;

  // Rounding can push the product of two unit vectors just past 1, where acos would return NaN.
  const float facing = std::clamp(Dot(toEmitter, front), -1.0f, 1.0f);
  const ConeValues heard = InCone(listener->pCone, std::acos(facing), {});
  const Vec emitterFront = Normal(ToVec(emitter->OrientFront));
  // Negated because toEmitter points from the listener outwards, while the emitter's cone needs
  // the direction back to the listener. An emitter that faces the listener gives 1 and an angle of
  // 0.
  const float emitted = std::clamp(-Dot(toEmitter, emitterFront), -1.0f, 1.0f);
  const ConeValues sent = InCone(emitter->pCone, std::acos(emitted), {});

  const float volume =
      Curve(emitter->pVolumeCurve, normalised, 1.0f / std::max(normalised, 1.0f)) * heard.volume * sent.volume;
  settings->EmitterToListenerDistance = distance;
  settings->EmitterToListenerAngle = std::acos(emitted);

  if ((flags & X3DAUDIO_CALCULATE_MATRIX) != 0 && settings->pMatrixCoefficients != nullptr) {
    const UINT32 src = settings->SrcChannelCount;
    const UINT32 dst = settings->DstChannelCount;
    float* m = settings->pMatrixCoefficients;
    // Only the front pair and the low-frequency speaker are written below, so the other entries
    // keep this 0.
    std::fill(m, m + static_cast<std::size_t>(src) * dst, 0.0f);
    const int left = SpeakerIndex(handle.mask, SPEAKER_FRONT_LEFT);
    const int rightIndex = SpeakerIndex(handle.mask, SPEAKER_FRONT_RIGHT);
    // Measured from the front towards the right: straight ahead is 0, hard right is pi / 2 and
    // behind is pi. The sine taken later folds the rear onto the front, so a sound directly behind
    // is centred too.
    const float azimuth = std::atan2(Dot(toEmitter, right), Dot(toEmitter, front));
    // Inside the inner radius the offset to the side shrinks in proportion: at distance 1 within a
    // radius of 2, a sound hard right pans only halfway.
    const float spread = emitter->InnerRadius > 0 ? std::min(distance / emitter->InnerRadius, 1.0f) : 1.0f;
    for (UINT32 c = 0; c < src; ++c) {
      const float channelAzimuth =
          src > 1 && emitter->pChannelAzimuths != nullptr ? emitter->pChannelAzimuths[c] : 0.0f;
      const float side = std::sin(azimuth + channelAzimuth) * spread;  // -1 left .. 1 right
      // Maps the side onto a quarter circle. In the centre the angle is pi / 4 and both speakers
      // get about 0.707, hard right it is pi / 2 with 0 and 1. The squares always add up to 1, so
      // the power stays level as a sound moves across.
      const float angle = (side + 1.0f) * 0.78539816f;
      if (left >= 0 && rightIndex >= 0 && left < static_cast<int>(dst) && rightIndex < static_cast<int>(dst)) {
        // Hard right the float nearest pi / 2 has a cosine of -4.4e-8: the
        // side the sound is not on gets 0, never a level below it.
        m[static_cast<std::size_t>(left) * src + c] = std::max(0.0f, std::cos(angle)) * volume;
        m[static_cast<std::size_t>(rightIndex) * src + c] = std::max(0.0f, std::sin(angle)) * volume;
      } else {
        m[c] = volume;  // a single speaker takes everything
      }
    }
    const int lfe = SpeakerIndex(handle.mask, SPEAKER_LOW_FREQUENCY);
    if ((flags & X3DAUDIO_CALCULATE_REDIRECT_TO_LFE) != 0 && lfe >= 0 && lfe < static_cast<int>(dst)) {
      const float level = Curve(emitter->pLFECurve, normalised, volume);
      // Shared among the source channels so that their sum reaches the level once: 0.8 from two
      // channels is 0.4 each.
      for (UINT32 c = 0; c < src; ++c) m[static_cast<std::size_t>(lfe) * src + c] = level / static_cast<float>(src);
    }
  }
  if ((flags & X3DAUDIO_CALCULATE_DELAY) != 0 && settings->pDelayTimes != nullptr)
    std::fill(settings->pDelayTimes, settings->pDelayTimes + settings->DstChannelCount, 0.0f);
  if ((flags & X3DAUDIO_CALCULATE_LPF_DIRECT) != 0) {
    const float curve =
        Curve(emitter->pLPFDirectCurve, normalised, normalised >= 1.0f ? 0.75f : 1.0f - 0.25f * normalised);
    // A cone may lower the coefficient as well as raise it, so the sum is held at both ends to
    // stay a valid filter value.
    settings->LPFDirectCoefficient = std::clamp(curve + heard.lpf + sent.lpf, 0.0f, 1.0f);
  }
  if ((flags & X3DAUDIO_CALCULATE_LPF_REVERB) != 0) {
    const float curve = Curve(emitter->pLPFReverbCurve, normalised, 0.75f);
    settings->LPFReverbCoefficient = std::clamp(curve + heard.lpf + sent.lpf, 0.0f, 1.0f);
  }
  if ((flags & X3DAUDIO_CALCULATE_REVERB) != 0) {
    const float curve = Curve(emitter->pReverbCurve, normalised, std::max(0.0f, 1.0f - normalised));
    settings->ReverbLevel = curve * heard.reverb * sent.reverb;
  }
  if ((flags & X3DAUDIO_CALCULATE_DOPPLER) != 0) {
    // Velocities along the line between the two, each kept below the speed
    // of sound so that the factor stays finite.
    const float c = handle.speedOfSound;
    const float limit = c * 0.5f;
    const float scale = emitter->DopplerScaler;
    const float listenerSpeed =
        distance > 1e-7f ? std::clamp(Dot(ToVec(listener->Velocity), toEmitter) * scale, -limit, limit) : 0.0f;
    // Both speeds are positive when the two are closing in on each other, hence the minus sign for
    // the emitter. The scaler is applied before the limit, so an exaggerated effect is still
    // bounded.
    const float emitterSpeed =
        distance > 1e-7f ? std::clamp(-Dot(ToVec(emitter->Velocity), toEmitter) * scale, -limit, limit) : 0.0f;
    settings->ListenerVelocityComponent = listenerSpeed;
    settings->EmitterVelocityComponent = emitterSpeed;
    // With the limits at half the speed of sound, the factor stays between 0.5 / 1.5, a third, and
    // 1.5 / 0.5, three. At a speed of sound of 340, an emitter approaching at 34 gives 340 / 306,
    // about 1.11, a rise in pitch.
    settings->DopplerFactor = (c + listenerSpeed) / (c - emitterSpeed);
  }
}

namespace {
// The X3DAudio functions appear in this table and in the next, so both modules resolve to the same
// implementations.
const ProcExport kXAudio2Exports[] = {
    STANDIN_EXPORT(XAudio2Create, Implemented),     STANDIN_EXPORT(CreateAudioVolumeMeter, Emulated),
    STANDIN_EXPORT(CreateAudioReverb, Implemented), STANDIN_EXPORT(X3DAudioInitialize, Implemented),
    STANDIN_EXPORT(X3DAudioCalculate, Implemented),
};
const ProcExport kX3DAudioExports[] = {
    STANDIN_EXPORT(X3DAudioInitialize, Implemented),
    STANDIN_EXPORT(X3DAudioCalculate, Implemented),
};
}  // namespace

const ModuleDefinition& XAudio2Module() {
  // Built on first use and kept for the life of the process, so the returned reference stays
  // valid. The table it points to is static as well.
  static const ModuleDefinition module{u"XAudio2_8.dll", kXAudio2Exports, std::size(kXAudio2Exports)};
  return module;
}

const ModuleDefinition& X3DAudioModule() {
  static const ModuleDefinition module{u"X3DAudio1_7.dll", kX3DAudioExports, std::size(kX3DAudioExports)};
  return module;
}

}  // namespace standin
