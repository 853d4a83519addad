// Changing a sound's pitch or its speed at load time, on soft sounds.
//
// The time stretch cuts the sound into pieces one period long, found by
// correlation between 5 and 20 ms: to shorten it, two periods are blended
// into one and the following stretch is copied; to lengthen it, one period
// is played twice, the repeat fading back into itself. The pitch stays, as
// only whole periods are dropped or repeated. A pitch change is a stretch
// followed by resampling back to the old length, with a windowed sinc read
// from the sound system's fixed-point sine table.
#include <algorithm>
#include <cstring>

#include "DxLog.h"
#include "DxMemory.h"
#include "DxSound.h"

namespace GameLib {

namespace {

bool IsFloat(const standin::WAVEFORMATEX& f) { return f.wFormatTag == standin::WAVE_FORMAT_IEEE_FLOAT; }

bool SameFormat(const standin::WAVEFORMATEX& a, const standin::WAVEFORMATEX& b) {
  return a.wFormatTag == b.wFormatTag && a.nChannels == b.nChannels && a.nSamplesPerSec == b.nSamplesPerSec &&
         a.wBitsPerSample == b.wBitsPerSample;
}

// The arithmetic of each sample type: the correlation term and its sum,
// the crossfade, and the value of silence.
template <typename T>
struct StretchOps;

template <>
struct StretchOps<float> {
  using Sum = float;
  static constexpr float kSilence = 0.0f;
  static Sum Term(float a, float b) { return a * b; }
  static float Fade(float a, float b, std::int64_t p, std::int64_t k) {
    return (static_cast<float>(p - k) * a + static_cast<float>(k) * b) / static_cast<float>(p);
  }
};

template <>
struct StretchOps<std::int16_t> {
  using Sum = std::int32_t;
  static constexpr std::int16_t kSilence = 0;
  static Sum Term(std::int16_t a, std::int16_t b) { return static_cast<std::int32_t>(a) * b / 32768; }
  static std::int16_t Fade(std::int16_t a, std::int16_t b, std::int64_t p, std::int64_t k) {
    return static_cast<std::int16_t>(((p - k) * a + k * b) / p);
  }
};

template <>
struct StretchOps<std::uint8_t> {
  using Sum = std::int32_t;
  // Silence is the centre value, so a read past the end counts as 0 in the
  // correlation once centred.
  static constexpr std::uint8_t kSilence = 128;
  static Sum Term(std::uint8_t a, std::uint8_t b) { return (static_cast<int>(a) - 128) * (static_cast<int>(b) - 128) / 128; }
  static std::uint8_t Fade(std::uint8_t a, std::uint8_t b, std::int64_t p, std::int64_t k) {
    return static_cast<std::uint8_t>(((p - k) * a + k * b) / p);
  }
};

// One stretch of source x (ns frames) into destination y (nd frames) of
// `Channels` interleaved channels.
template <typename T, int Channels>
class Stretcher {
  using Ops = StretchOps<T>;

 public:
  Stretcher(const T* x, std::int64_t ns, T* y, std::int64_t nd, int rate) : x_(x), ns_(ns), y_(y), nd_(nd) {
    // Rates below 200 Hz would give a shortest period of 0, with which a
    // step could stand still: every length is kept at least one frame.
    maxPeriod_ = std::max<std::int64_t>(static_cast<std::int64_t>(rate * 0.02), 1);
    minPeriod_ = std::clamp<std::int64_t>(static_cast<std::int64_t>(rate * 0.005), 1, maxPeriod_);
    corrLength_ = static_cast<std::int64_t>(rate * 0.01);
    ratio_ = nd > 0 ? static_cast<std::int64_t>(512.0 * static_cast<double>(ns) / static_cast<double>(nd)) : 512;
  }

  void Run() {
    if (nd_ <= 0) return;
    // A shortening by less than 1/512 has no step size; it is a plain copy
    // of the first frames.
    if (ns_ > nd_ && ratio_ <= 512) {
      for (std::int64_t k = 0; k < nd_; ++k) CopyFrame(k, k);
      return;
    }
    const bool shorten = ns_ > nd_;
    std::int64_t s = 0;
    std::int64_t d = 0;
    std::int64_t n = 0;
    if (2 * maxPeriod_ < ns_) {
      while (d + 2 * maxPeriod_ < nd_) {
        n = shorten ? ShortenStep(s, d, n, false) : LengthenStep(s, d, n, false);
        if (s + 2 * maxPeriod_ >= ns_) break;
      }
    }
    while (s < ns_) {
      if (d >= nd_) return;
      n = shorten ? ShortenStep(s, d, n, true) : LengthenStep(s, d, n, true);
    }
    if (d >= nd_) return;
    for (std::int64_t k = d; k < nd_; ++k)
      for (int c = 0; c < Channels; ++c) y_[k * Channels + c] = Ops::kSilence;
  }

 private:
  T X(std::int64_t frame, int c) const { return frame < ns_ ? x_[frame * Channels + c] : Ops::kSilence; }
  void Y(std::int64_t frame, int c, T value) {
    if (frame < nd_) y_[frame * Channels + c] = value;
  }
  void CopyFrame(std::int64_t to, std::int64_t from) {
    for (int c = 0; c < Channels; ++c) Y(to, c, X(from, c));
  }

  // The best period at s, by correlation on the first channel; ties keep the
  // shorter period. A frame past the source's end reads as silence, whose
  // term is 0: the search stops where the frames do, so its cost follows
  // the sound rather than the rate (at a rate of millions the periods and
  // the correlation reach millions of frames past any short sound).
  std::int64_t SearchPeriod(std::int64_t s) const {
    typename Ops::Sum best = 0;
    std::int64_t bestPeriod = minPeriod_;
    const std::int64_t lastPeriod = std::min(maxPeriod_, ns_ - s - 1);
    for (std::int64_t p = minPeriod_; p <= lastPeriod; ++p) {
      typename Ops::Sum sum = 0;
      const std::int64_t terms = std::min(corrLength_, ns_ - s - p);
      for (std::int64_t k = 0; k < terms; ++k) sum += Ops::Term(X(s + k, 0), X(s + p + k, 0));
      if (sum > best) {
        best = sum;
        bestPeriod = p;
      }
    }
    return bestPeriod;
  }

  // Two periods become one, then a stretch is copied. Returns the step's n.
  std::int64_t ShortenStep(std::int64_t& s, std::int64_t& d, std::int64_t previousN, bool tail) {
    const std::int64_t p = SearchPeriod(s);
    // Frames past the destination's end are not written: the loops stop there.
    for (std::int64_t k = 0; k < std::min(p, nd_ - d); ++k)
      for (int c = 0; c < Channels; ++c) Y(d + k, c, Ops::Fade(X(s + k, c), X(s + p + k, c), p, k));
    std::int64_t n = previousN;
    if (!tail || (d + p < nd_ && s + 2 * p < ns_)) {
      n = (p * 262144 / (ratio_ - 512) + 256) / 512;
      std::int64_t copy = n - p;
      if (s + 2 * p + copy > ns_) copy = ns_ - 2 * p - s;
      if (d + p + copy > nd_) copy = nd_ - p - d;
      n = p + copy;
      for (std::int64_t k = 0; k < copy; ++k) CopyFrame(d + p + k, s + 2 * p + k);
    } else {
      // The period no longer fits, and the step moves on by the previous
      // length: the frames it passes over still get the stretch they stand
      // for (silence past the source's end), not whatever they held.
      for (std::int64_t k = 0; k < n - p; ++k) CopyFrame(d + p + k, s + 2 * p + k);
    }
    s += p + n;
    d += n;
    return n;
  }

  // One period is played, then played again fading back into itself, then a
  // stretch is copied. Returns the step's n.
  std::int64_t LengthenStep(std::int64_t& s, std::int64_t& d, std::int64_t previousN, bool tail) {
    const std::int64_t p = SearchPeriod(s);
    for (std::int64_t k = 0; k < std::min(p, nd_ - d); ++k) {
      for (int c = 0; c < Channels; ++c) {
        Y(d + k, c, X(s + k, c));
        Y(d + p + k, c, Ops::Fade(X(s + p + k, c), X(s + k, c), p, k));
      }
    }
    std::int64_t n = previousN;
    if (!tail || (d + 2 * p < nd_ && s + p < ns_)) {
      n = (ratio_ * p * 512 / (512 - ratio_) + 256) / 512;
      std::int64_t copy = n - p;
      if (s + n > ns_) copy = ns_ - s - p;
      if (d + 2 * p + copy > nd_) copy = nd_ - d - 2 * p;
      n = p + copy;
      for (std::int64_t k = 0; k < copy; ++k) CopyFrame(d + 2 * p + k, s + p + k);
    } else {
      // As in ShortenStep: the frames passed over are written too.
      for (std::int64_t k = 0; k < n - p; ++k) CopyFrame(d + 2 * p + k, s + p + k);
    }
    s += n;
    d += p + n;
    return n;
  }

  const T* x_;
  std::int64_t ns_;
  T* y_;
  std::int64_t nd_;
  std::int64_t maxPeriod_ = 1;
  std::int64_t minPeriod_ = 1;
  std::int64_t corrLength_ = 0;
  std::int64_t ratio_ = 512;
};

template <typename T>
void StretchTyped(const SoftSoundHandleData* s, SoftSoundHandleData* d) {
  const auto* x = static_cast<const T*>(s->Samples);
  auto* y = static_cast<T*>(d->Samples);
  const int rate = static_cast<int>(s->Format.nSamplesPerSec);
  if (s->Format.nChannels == 1) {
    Stretcher<T, 1>(x, s->SampleCount, y, d->SampleCount, rate).Run();
  } else {
    Stretcher<T, 2>(x, s->SampleCount, y, d->SampleCount, rate).Run();
  }
}

// Both soft sounds plain, of one format and of different lengths.
bool StretchPair(int source, int destination, SoftSoundHandleData** s, SoftSoundHandleData** d) {
  *s = GetSoftSoundHandleData(source);
  *d = GetSoftSoundHandleData(destination);
  return *s != nullptr && *d != nullptr && SameFormat((*s)->Format, (*d)->Format) &&
         (*s)->SampleCount != (*d)->SampleCount;
}

void ResampleFloat(const SoftSoundHandleData* source, SoftSoundHandleData* destination) {
  const std::int16_t* sine = SoundSystemData.SoundSineTable;
  const int channels = source->Format.nChannels;
  const std::int64_t ns = source->SampleCount;
  const std::int64_t nd = destination->SampleCount;
  const auto* x = static_cast<const float*>(source->Samples);
  auto* y = static_cast<float*>(destination->Samples);
  std::memset(y, 0, static_cast<std::size_t>(nd) * destination->Format.nBlockAlign);
  if (ns <= 0) return;
  std::int64_t i = 0;
  std::int64_t f = 0;
  for (std::int64_t k = 0; k < nd; ++k) {
    const std::int64_t u = std::clamp<std::int64_t>((f != 0 ? i + 1 : i) - 64, 0, ns - 1);
    const std::int64_t v = std::clamp<std::int64_t>(i + 64, 0, ns - 1);
    f += ns;
    while (f >= nd) {
      f -= nd;
      ++i;
    }
    std::int64_t t = (i - u) * 128 + f * 128 / nd;
    for (std::int64_t j = u; j <= v; ++j, t -= 128) {
      // sin(pi d) / (pi d) with d = t / 128 in 14 bits (402 stands for
      // 128 pi), under the window 0.5 + 0.5 cos(2 pi d / 257).
      const std::int64_t sinc = t == 0 ? 16384 : sine[(t * 256) & 0xFFFF] * 16384 / (t * 402);
      const std::int64_t window = 8192 + sine[(t * 65536 / 32896 + 16384) & 0xFFFF] / 2;
      const float weight = static_cast<float>(window * sinc / 16384);
      for (int c = 0; c < channels; ++c) y[k * channels + c] += weight * x[j * channels + c] / 16384.0f;
    }
  }
}

// A length scaled by a rate as the settings give it; -1 when the result is
// empty, not a number or beyond any sound that could be held.
std::int64_t ScaledLength(float scaled) {
  if (!(scaled >= 1.0f && scaled < 4.0e12f)) return -1;
  return static_cast<std::int64_t>(scaled);
}

// A float soft sound of the given one's channels and rate.
int MakeFloatLike(const SoftSoundHandleData* model, std::int64_t samples) {
  return MakeSoftSound(model->Format.nChannels, 32, static_cast<int>(model->Format.nSamplesPerSec), samples, 1);
}

}  // namespace

int TimeStretchPcm(int source, int destination) {
  SoftSoundHandleData* s = nullptr;
  SoftSoundHandleData* d = nullptr;
  if (!StretchPair(source, destination, &s, &d)) return -1;
  if (s->Format.nChannels != 1 && s->Format.nChannels != 2) return 0;
  if (IsFloat(s->Format)) {
    StretchTyped<float>(s, d);
  } else if (s->Format.wBitsPerSample == 16) {
    StretchTyped<std::int16_t>(s, d);
  } else if (s->Format.wBitsPerSample == 8) {
    StretchTyped<std::uint8_t>(s, d);
  }
  return 0;
}

int ResampleSoftSound(int source, int destination) {
  SoftSoundHandleData* s = nullptr;
  SoftSoundHandleData* d = nullptr;
  if (!StretchPair(source, destination, &s, &d)) return -1;
  if (IsFloat(s->Format)) {
    if (s->Format.nChannels == 1 || s->Format.nChannels == 2) ResampleFloat(s, d);
    return 0;
  }
  // PCM goes through float copies of both lengths.
  const int floatSource = MakeFloatLike(s, s->SampleCount);
  const int floatDestination = MakeFloatLike(s, d->SampleCount);
  int result = -1;
  if (floatSource != -1 && floatDestination != -1 && ConvertSoftSoundPcmToFloat(source, floatSource) == 0 &&
      ResampleSoftSound(floatSource, floatDestination) == 0)
    result = ConvertSoftSoundFloatToPcm(floatDestination, destination);
  if (floatSource != -1) DeleteSoftSound(floatSource);
  if (floatDestination != -1) DeleteSoftSound(floatDestination);
  return result;
}

int RebuildSoundWithPitchAndSpeed(int handle, const LoadSoundParams* params, int softSound, int bufferCount,
                                  void*) {
  const SoftSoundHandleData* source = GetSoftSoundHandleData(softSound);
  if (source == nullptr || params == nullptr) return -1;
  int work = MakeFloatLike(source, source->SampleCount);
  if (work == -1) return -1;
  int temporary = -1;
  auto fail = [&](int code) {
    if (temporary != -1) DeleteSoftSound(temporary);
    DeleteSoftSound(work);
    return code;
  };
  const int copied = IsFloat(source->Format) ? CopySoftSoundData(softSound, work)
                                             : ConvertSoftSoundPcmToFloat(softSound, work);
  if (copied != 0) return fail(-1);
  const std::int64_t length = source->SampleCount;

  if (params->PitchChange != 0) {
    float rate = params->PitchRate;
    // A rate that no sound could be stretched by (not a number, endless, or
    // far beyond any length) is refused before the octave passes, which
    // would otherwise halve an endless rate for ever.
    if (ScaledLength(static_cast<float>(length) * rate) < 1) return fail(-3);
    if (rate > 2.0f) {
      // Octave by octave: twice as long at the same pitch, then back to the
      // old length, one octave higher.
      temporary = MakeFloatLike(source, length * 2);
      if (temporary == -1) return fail(-2);
      do {
        TimeStretchPcm(work, temporary);
        ResampleSoftSound(temporary, work);
        rate /= 2.0f;
      } while (rate > 2.0f);
      DeleteSoftSound(temporary);
      temporary = -1;
    }
    // A rate of 0 or below would ask for an empty sound: refused.
    const std::int64_t stretched = ScaledLength(static_cast<float>(length) * rate);
    if (stretched < 1) return fail(-3);
    temporary = MakeFloatLike(source, stretched);
    if (temporary == -1) return fail(-3);
    TimeStretchPcm(work, temporary);
    ResampleSoftSound(temporary, work);
    DeleteSoftSound(temporary);
    temporary = -1;
  }

  int result = work;
  if (params->SpeedChange != 0) {
    const std::int64_t stretched = ScaledLength(params->SpeedRate * static_cast<float>(length));
    if (stretched < 1) return fail(-4);
    temporary = MakeFloatLike(source, stretched);
    if (temporary == -1) return fail(-4);
    TimeStretchPcm(work, temporary);
    result = temporary;
  }

  const SoftSoundHandleData* out = GetSoftSoundHandleData(result);
  if (out == nullptr) return fail(-5);
  void* image = nullptr;
  std::uint64_t imageSize = 0;
  if (BuildWaveFileImage(&image, &imageSize, &out->Format, out->Samples,
                         static_cast<std::uint64_t>(out->SampleCount) * out->Format.nBlockAlign) != 0)
    return fail(-6);
  LoadSoundParams plain = *params;
  plain.LoadKind = 0;
  plain.PitchChange = 0;
  plain.SpeedChange = 0;
  const int loaded = LoadSoundMemByMemImageBase(&plain, handle, image, imageSize, bufferCount, -1, 0);
  DXFREE(image);
  return loaded != 0 ? fail(-7) : fail(0);
}

}  // namespace GameLib
