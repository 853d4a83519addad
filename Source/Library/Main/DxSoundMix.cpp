// The software mixer. For each block the output asks for, it sums the
// self-mixed buffers that play, converts those at another rate than the
// output's by straight-line interpolation, keeps the sum from clipping with
// a limiter, and stores the frames in the sample format the output uses.
//
// The pass runs on the output's time-critical thread with SelfMixLock held:
// it allocates nothing and logs nothing. A block longer than the work
// buffer is mixed in work-buffer-sized pieces, which gives the same frames
// because every buffer and the limiter carry their state from one piece to
// the next. Each source layout gets its own inner loop from the templates
// below, so no loop branches on the format per sample.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>

#include "DxSound.h"
#include "DxSoundWin.h"

namespace GameLib {

namespace {

// ---- Reading one frame of a buffer -------------------------------------------------------------

enum class SampleKind { U8, S16, S24, S32, F32 };

template <SampleKind K>
inline int Sample(const unsigned char* p, const std::int16_t* table) {
  if constexpr (K == SampleKind::U8) {
    return table[p[0]];
  } else if constexpr (K == SampleKind::S16) {
    return static_cast<std::int16_t>(p[0] | (p[1] << 8));
  } else if constexpr (K == SampleKind::S24) {
    return static_cast<std::int16_t>(p[1] | (p[2] << 8));  // the upper two bytes
  } else if constexpr (K == SampleKind::S32) {
    return static_cast<std::int16_t>(p[2] | (p[3] << 8));
  } else {
    float f = 0;
    std::memcpy(&f, p, sizeof f);
    const float scaled = f * 32768.0f;
    if (!(scaled > -32768.0f)) return -32768;
    if (scaled > 32767.0f) return 32767;
    return static_cast<int>(scaled);
  }
}

template <SampleKind K>
constexpr int kSampleBytes = K == SampleKind::U8 ? 1 : K == SampleKind::S16 ? 2 : K == SampleKind::S24 ? 3 : 4;

struct StereoSample {
  int l;
  int r;
};

template <SampleKind K, bool Stereo>
inline StereoSample ReadFrame(const unsigned char* frame, const std::int16_t* table) {
  const int l = Sample<K>(frame, table);
  if constexpr (Stereo) return {l, Sample<K>(frame + kSampleBytes<K>, table)};
  return {l, l};
}

// ---- Adding a buffer into the accumulators -------------------------------------------------------

enum class Accumulate { IntScaled, IntRaw, Float };

struct MixSource {
  const unsigned char* data;
  int stride;       // block alignment
  int length;       // samples
  int loop;
  const std::int16_t* table;
  float left;       // gains
  float right;
};

// The state a buffer carries from one piece of the block to the next.
struct MixCursor {
  int position;
  double fraction;
  bool ended;
};

// A volume far above full scale (a gain of 10^15 from a level of 30,000,
// infinity past about 77,000) makes a product no int holds, and many loud
// buffers make a sum none holds. Integer accumulators therefore take each
// product cut toward zero and held to the int range, and add it held there
// too; the limiter then brings the frame down to full scale. Float
// accumulators take a product held to the same bound, in output units, so
// that no sum becomes infinite and no zero sample times an infinite gain
// becomes NaN. Every product and sum inside the range is as before.
inline std::int32_t HeldProduct(double product) {
  if (!(product > -2147483648.0)) return product != product ? 0 : INT32_MIN;
  if (product >= 2147483647.0) return INT32_MAX;
  return static_cast<std::int32_t>(product);
}
inline float HeldFloatProduct(double product) {
  constexpr double kBound = 65536.0;  // 2^31 / 32768
  if (!(product > -kBound)) return product != product ? 0.0f : static_cast<float>(-kBound);
  return product >= kBound ? static_cast<float>(kBound) : static_cast<float>(product);
}
inline void AddHeld(std::int32_t& acc, std::int32_t value) {
  acc = static_cast<std::int32_t>(std::clamp<std::int64_t>(std::int64_t{acc} + value, INT32_MIN, INT32_MAX));
}

template <Accumulate A, typename Acc>
inline void Add(Acc* acc, int l, int r, float gl, float gr) {
  if constexpr (A == Accumulate::IntScaled) {
    AddHeld(acc[0], HeldProduct(static_cast<float>(l) * gl));
    AddHeld(acc[1], HeldProduct(static_cast<float>(r) * gr));
  } else if constexpr (A == Accumulate::IntRaw) {
    AddHeld(acc[0], l);
    AddHeld(acc[1], r);
  } else {
    acc[0] += HeldFloatProduct(static_cast<float>(l) * gl);
    acc[1] += HeldFloatProduct(static_cast<float>(r) * gr);
  }
}

template <Accumulate A, typename Acc>
inline void AddInterpolated(Acc* acc, double l, double r, float gl, float gr) {
  if constexpr (A == Accumulate::IntScaled) {
    AddHeld(acc[0], HeldProduct(l * gl));
    AddHeld(acc[1], HeldProduct(r * gr));
  } else if constexpr (A == Accumulate::IntRaw) {
    AddHeld(acc[0], static_cast<std::int32_t>(l));
    AddHeld(acc[1], static_cast<std::int32_t>(r));
  } else {
    acc[0] += HeldFloatProduct(static_cast<float>(l) * gl);
    acc[1] += HeldFloatProduct(static_cast<float>(r) * gr);
  }
}

// Moves one sample on; false when a buffer that does not loop has ended.
inline bool Advance(const MixSource& s, int& position) {
  if (++position < s.length) return true;
  if (s.loop != 0) {
    position = 0;
    return true;
  }
  position = s.length;
  return false;
}

template <SampleKind K, bool Stereo, Accumulate A, typename Acc>
void MixDirect(const MixSource& s, MixCursor& c, Acc* acc, int frames) {
  for (int f = 0; f < frames; ++f, acc += 2) {
    const StereoSample v = ReadFrame<K, Stereo>(s.data + static_cast<std::size_t>(c.position) * s.stride, s.table);
    Add<A>(acc, v.l, v.r, s.left, s.right);
    if (!Advance(s, c.position)) {
      c.ended = true;
      return;
    }
  }
}

template <SampleKind K, bool Stereo, Accumulate A, typename Acc>
void MixResampled(const MixSource& s, MixCursor& c, Acc* acc, int frames, double step) {
  for (int f = 0; f < frames; ++f, acc += 2) {
    const StereoSample cur = ReadFrame<K, Stereo>(s.data + static_cast<std::size_t>(c.position) * s.stride, s.table);
    StereoSample next{0, 0};
    if (c.position + 1 < s.length) {
      next = ReadFrame<K, Stereo>(s.data + static_cast<std::size_t>(c.position + 1) * s.stride, s.table);
    } else if (s.loop != 0) {
      next = ReadFrame<K, Stereo>(s.data, s.table);
    }
    const double l = cur.l + (next.l - cur.l) * c.fraction;
    const double r = cur.r + (next.r - cur.r) * c.fraction;
    AddInterpolated<A>(acc, l, r, s.left, s.right);
    c.fraction += step;
    while (c.fraction >= 1.0) {
      c.fraction -= 1.0;
      if (!Advance(s, c.position)) {
        c.ended = true;
        c.fraction = 0;
        return;
      }
    }
  }
}

using DirectLoop = void (*)(const MixSource&, MixCursor&, void*, int);
using ResampleLoop = void (*)(const MixSource&, MixCursor&, void*, int, double);

template <SampleKind K, bool Stereo, Accumulate A>
void DirectEntry(const MixSource& s, MixCursor& c, void* acc, int frames) {
  using Acc = std::conditional_t<A == Accumulate::Float, float, std::int32_t>;
  MixDirect<K, Stereo, A>(s, c, static_cast<Acc*>(acc), frames);
}

template <SampleKind K, bool Stereo, Accumulate A>
void ResampleEntry(const MixSource& s, MixCursor& c, void* acc, int frames, double step) {
  using Acc = std::conditional_t<A == Accumulate::Float, float, std::int32_t>;
  MixResampled<K, Stereo, A>(s, c, static_cast<Acc*>(acc), frames, step);
}

template <SampleKind K, bool Stereo>
struct LoopRow {
  static constexpr DirectLoop kDirect[3] = {&DirectEntry<K, Stereo, Accumulate::IntScaled>,
                                            &DirectEntry<K, Stereo, Accumulate::IntRaw>,
                                            &DirectEntry<K, Stereo, Accumulate::Float>};
  static constexpr ResampleLoop kResample[3] = {&ResampleEntry<K, Stereo, Accumulate::IntScaled>,
                                                &ResampleEntry<K, Stereo, Accumulate::IntRaw>,
                                                &ResampleEntry<K, Stereo, Accumulate::Float>};
};

template <SampleKind K>
const DirectLoop* DirectRow(bool stereo) {
  return stereo ? LoopRow<K, true>::kDirect : LoopRow<K, false>::kDirect;
}
template <SampleKind K>
const ResampleLoop* ResampleRow(bool stereo) {
  return stereo ? LoopRow<K, true>::kResample : LoopRow<K, false>::kResample;
}

SampleKind KindOf(const standin::WAVEFORMATEX& f) {
  switch (f.wBitsPerSample) {
    case 16:
      return SampleKind::S16;
    case 24:
      return SampleKind::S24;
    case 32:
      return f.wFormatTag == standin::WAVE_FORMAT_IEEE_FLOAT ? SampleKind::F32 : SampleKind::S32;
    default:
      return SampleKind::U8;
  }
}

// ---- Limiter -----------------------------------------------------------------------------------

// Scales a frame that would clip to exactly full scale, then lets the gain
// return linearly to 1.0 over the release length.
template <typename T>
void Limit(T* acc, int frames, SelfMixLimiter& lim, T max, T min) {
  const int release = std::max(lim.Release, 1);
  for (int f = 0; f < frames; ++f, acc += 2) {
    const T L = acc[0];
    const T R = acc[1];
    float g = 1.0f;
    T l = L;
    T r = R;
    if (lim.Active != 0) {
      g = lim.Gain + (1.0f - lim.Gain) * static_cast<float>(lim.Counter) / static_cast<float>(release);
      l = static_cast<T>(static_cast<float>(L) * g);
      r = static_cast<T>(static_cast<float>(R) * g);
    }
    if (l > max || l < min) {
      lim.Gain = static_cast<float>(l > max ? max : min) / static_cast<float>(L);
      lim.Active = 1;
      lim.Counter = 0;
      g = lim.Gain;
      r = static_cast<T>(static_cast<float>(R) * lim.Gain);
    }
    if (r > max || r < min) {
      lim.Gain = static_cast<float>(r > max ? max : min) / static_cast<float>(R);
      lim.Active = 1;
      lim.Counter = 0;
      g = lim.Gain;
    } else if (lim.Active == 0) {
      continue;
    }
    acc[0] = static_cast<T>(static_cast<float>(L) * g);
    acc[1] = static_cast<T>(static_cast<float>(R) * g);
    if (++lim.Counter >= release) {
      lim.Active = 0;
      lim.Counter = 0;
    }
  }
}

// ---- Writing the block ---------------------------------------------------------------------------

inline std::int32_t Clamp16(std::int32_t v) { return std::clamp(v, -32768, 32767); }

void WriteBlock(const SelfMixFormat& format, int floatMix, const void* work, unsigned char*& out0,
                unsigned char*& out1, int step, int frames) {
  const bool mono = format.Channels == 1;
  if (floatMix != 0) {
    const auto* acc = static_cast<const float*>(work);
    for (int f = 0; f < frames; ++f, acc += 2, out0 += step, out1 += step) {
      if (mono) {
        const float v = (acc[0] + acc[1]) * 0.5f;
        std::memcpy(out0, &v, 4);
      } else {
        std::memcpy(out0, &acc[0], 4);
        std::memcpy(out1, &acc[1], 4);
      }
    }
    return;
  }
  const auto* acc = static_cast<const std::int32_t*>(work);
  auto value = [mono](const std::int32_t* a, int side) {
    return Clamp16(mono ? (a[0] + a[1]) >> 1 : a[side]);
  };
  switch (format.ValidBits) {
    case 16:
      for (int f = 0; f < frames; ++f, acc += 2, out0 += step, out1 += step) {
        const auto l = static_cast<std::int16_t>(value(acc, 0));
        std::memcpy(out0, &l, 2);
        if (!mono) {
          const auto r = static_cast<std::int16_t>(value(acc, 1));
          std::memcpy(out1, &r, 2);
        }
      }
      return;
    case 24:
      if (format.ContainerBits == 24) {
        for (int f = 0; f < frames; ++f, acc += 2, out0 += step, out1 += step) {
          for (int side = 0; side < (mono ? 1 : 2); ++side) {
            unsigned char* o = side == 0 ? out0 : out1;
            const std::int32_t v = value(acc, side);
            o[0] = 0;
            o[1] = static_cast<unsigned char>(v & 0xFF);
            o[2] = static_cast<unsigned char>((v >> 8) & 0xFF);
          }
        }
        return;
      }
      [[fallthrough]];
    case 32:
      for (int f = 0; f < frames; ++f, acc += 2, out0 += step, out1 += step) {
        for (int side = 0; side < (mono ? 1 : 2); ++side) {
          const std::int32_t v = static_cast<std::int32_t>(static_cast<std::uint32_t>(value(acc, side)) << 16);
          std::memcpy(side == 0 ? out0 : out1, &v, 4);
        }
      }
      return;
    default:
      // An output width the mixer does not write: leave the block alone.
      out0 += static_cast<std::ptrdiff_t>(step) * frames;
      out1 += static_cast<std::ptrdiff_t>(step) * frames;
      return;
  }
}

// Adds one buffer into `frames` accumulator frames; false once it ended.
bool MixBuffer(SoundBufferData* b, void* work, int frames, int floatMix, int outputRate) {
  const std::int16_t* table = SoundSystemData.Pcm8To16Table;
  if (b->Memory == nullptr || b->Length <= 0 || b->Format.nBlockAlign == 0) return false;

  float g = std::atomic_ref<float>(b->VolumeFactor).load(std::memory_order_relaxed);
  float p = std::atomic_ref<float>(b->PanFactor).load(std::memory_order_relaxed);
  float gl = g;
  float gr = g;
  bool scaled = g != 1.0f;
  if (p > 0) {
    gl = g * (1.0f - p);
    scaled = true;
  } else if (p < 0) {
    gr = g * (1.0f + p);
    scaled = true;
  }
  Accumulate mode = scaled ? Accumulate::IntScaled : Accumulate::IntRaw;
  if (floatMix != 0) {
    gl *= 1.0f / 32768.0f;
    gr *= 1.0f / 32768.0f;
    mode = Accumulate::Float;
  }

  const int rate = static_cast<int>(b->Format.nSamplesPerSec);
  if (b->Resampling == 0 && rate != outputRate) {
    b->Resampling = 1;
    b->ExactPosition = b->PlayPosition;
    b->Fraction = 0;
  }

  MixSource source{static_cast<const unsigned char*>(b->Memory->Samples), b->Format.nBlockAlign, b->Length, b->Loop,
                   table, gl, gr};
  MixCursor cursor{b->PlayPosition, 0.0, false};
  // A play position at or past the end (played again without a rewind).
  if (cursor.position < 0 || cursor.position >= b->Length) {
    if (b->Loop == 0) cursor.ended = true;
    cursor.position = 0;
    b->ExactPosition = 0;
    b->Fraction = 0;
  }

  const bool stereo = b->Format.nChannels >= 2;
  const SampleKind kind = KindOf(b->Format);
  // A block alignment too small for the samples read from each frame would
  // read past the data at the last frame: such a buffer plays nothing.
  const int bytesPerSample = kind == SampleKind::U8 ? 1 : kind == SampleKind::S16 ? 2 : kind == SampleKind::S24 ? 3 : 4;
  if (b->Format.nBlockAlign < bytesPerSample * (stereo ? 2 : 1)) cursor.ended = true;
  const int accIndex = static_cast<int>(mode);
  if (!cursor.ended) {
    if (b->Resampling == 0) {
      const DirectLoop* row = nullptr;
      switch (kind) {
        case SampleKind::U8: row = DirectRow<SampleKind::U8>(stereo); break;
        case SampleKind::S16: row = DirectRow<SampleKind::S16>(stereo); break;
        case SampleKind::S24: row = DirectRow<SampleKind::S24>(stereo); break;
        case SampleKind::S32: row = DirectRow<SampleKind::S32>(stereo); break;
        case SampleKind::F32: row = DirectRow<SampleKind::F32>(stereo); break;
      }
      row[accIndex](source, cursor, work, frames);
    } else {
      const double step =
          static_cast<double>(b->Frequency > 0 ? b->Frequency : rate) / static_cast<double>(outputRate);
      // The fraction is kept on its own: taken back out of the exact
      // position it would lose low bits at every pass.
      cursor.fraction = b->Fraction;
      if (cursor.fraction < 0 || cursor.fraction >= 1.0) cursor.fraction = 0;
      const ResampleLoop* row = nullptr;
      switch (kind) {
        case SampleKind::U8: row = ResampleRow<SampleKind::U8>(stereo); break;
        case SampleKind::S16: row = ResampleRow<SampleKind::S16>(stereo); break;
        case SampleKind::S24: row = ResampleRow<SampleKind::S24>(stereo); break;
        case SampleKind::S32: row = ResampleRow<SampleKind::S32>(stereo); break;
        case SampleKind::F32: row = ResampleRow<SampleKind::F32>(stereo); break;
      }
      row[accIndex](source, cursor, work, frames, step);
    }
  }

  if (cursor.ended) {
    b->PlayPosition = b->Length;
    b->WritePosition = b->Length;
    b->ExactPosition = b->Length;
    b->Fraction = 0;
    SoundBuf_StorePlaying(b, 0);
    return false;
  }
  b->PlayPosition = cursor.position;
  b->WritePosition = cursor.position;
  if (b->Resampling != 0) {
    b->ExactPosition = cursor.position + cursor.fraction;
    b->Fraction = cursor.fraction;
  }
  return true;
}

}  // namespace

int MixPlayingBuffers(void* out0, void* out1, int step, int frames) {
  SoundOutputState& out = SoundOutputData;
  SoundSystemState& s = SoundSystemData;
  if (out.SelfMixing == 0 || s.LocksReady == 0) return -1;
  if (frames <= 0) return 0;

  CRITSECT_LOCK(&s.SelfMixLock);
  const int outputRate = out.MixFormat.SampleRate > 0 ? out.MixFormat.SampleRate : s.OutputSampleRate;
  const int floatMix = out.FloatMix;
  auto* o0 = static_cast<unsigned char*>(out0);
  auto* o1 = static_cast<unsigned char*>(out1 != nullptr ? out1 : out0);

  if (out.WorkBuffer == nullptr || out.WorkFrames <= 0) {
    // No accumulators: the output gets silence for this block.
    for (int f = 0; f < frames; ++f, o0 += step, o1 += step) {
      const int bytes = out.MixFormat.ContainerBits / 8;
      std::memset(o0, 0, static_cast<std::size_t>(bytes));
      if (out.MixFormat.Channels != 1) std::memset(o1, 0, static_cast<std::size_t>(bytes));
    }
  } else {
    for (int done = 0; done < frames;) {
      const int piece = std::min(frames - done, out.WorkFrames);
      std::memset(out.WorkBuffer, 0, static_cast<std::size_t>(piece) * 8);
      PtrList* node = s.SelfMixBufferListFirst.Next;
      while (node != nullptr && node != &s.SelfMixBufferListLast) {
        PtrList* next = node->Next;
        auto* buffer = static_cast<SoundBufferData*>(node->Data);
        if (!MixBuffer(buffer, out.WorkBuffer, piece, floatMix, outputRate)) {
          PtrList_Remove(node);
          buffer->InMixList = 0;
        }
        node = next;
      }
      if (floatMix != 0) {
        Limit<float>(static_cast<float*>(out.WorkBuffer), piece, out.Limiter, 1.0f, -1.0f);
      } else {
        Limit<std::int32_t>(static_cast<std::int32_t*>(out.WorkBuffer), piece, out.Limiter, 32767, -32768);
      }
      WriteBlock(out.MixFormat, floatMix, out.WorkBuffer, o0, o1, step, piece);
      done += piece;
    }
  }
  out.TotalMixedFrames += static_cast<std::uint64_t>(frames);
  CritSect_Unlock(&s.SelfMixLock);
  return 0;
}

}  // namespace GameLib
