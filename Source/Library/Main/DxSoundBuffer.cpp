// The playback buffer layer. Every operation tests the buffer kind first:
// self-mixed buffers are handled here on the library's own data, the others
// go to their platform half (Windows/DxSoundWin.cpp for DirectSound,
// Windows/DxSoundWinXAudio2.cpp for XAudio2 voices).
#include <algorithm>
#include <atomic>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "DxBaseFunc.h"
#include "DxMath.h"
#include "DxSound.h"
#include "DxSoundWin.h"

namespace GameLib {

namespace {

SoundSystemState& S() { return SoundSystemData; }

// The mixer reads the gain factors without the lock: store them whole.
void StoreFactor(float& field, float value) { std::atomic_ref<float>(field).store(value, std::memory_order_relaxed); }

// Bytes in one sample frame, over all channels. Positions and lengths in this layer are kept in
// frames, so byte values from callers are divided or multiplied by this.
int BlockAlign(const SoundBufferData* buffer) { return buffer->Format.nBlockAlign; }
int DataRate(const SoundBufferData* buffer) { return static_cast<int>(buffer->Format.nSamplesPerSec); }

// The rate of the mixed output, used as a divisor when the device clock is matched to a buffer. A
// rate of 0 in the mix format or in the system state counts as not set and falls through to the
// next choice.
int OutputRate() {
  const int rate = SoundOutputData.MixFormat.SampleRate;
  return rate > 0 ? rate : (S().OutputSampleRate > 0 ? S().OutputSampleRate : kDefaultSoundSampleRate);
}

// Turns the stored level and pan into the two factors the mixer reads. Volume[0] stands for the
// whole buffer here. A 3D buffer first gets its level from SoundBuf_Level3D, which already holds
// distance and cone, and then has the caller's pan folded in.
void ApplySelfMixVolume(SoundBufferData* buffer) {
  if (buffer->Is3D == 0) {
    StoreFactor(buffer->VolumeFactor, SoundLevelToGain(buffer->Volume[0]));
    StoreFactor(buffer->PanFactor, SoundPanToFactor(buffer->Pan));
    return;
  }
  std::int32_t volume = 0;
  std::int32_t pan = 0;
  SoundComposeLevelPan(SoundBuf_Level3D(buffer), buffer->Pan, &volume, &pan);
  StoreFactor(buffer->VolumeFactor, SoundLevelToGain(volume));
  StoreFactor(buffer->PanFactor, SoundPanToFactor(pan));
}

// The library's own 3D model: distance attenuation inside the radius, the
// listener's cone, and a side balance from the direction to the source.
void ApplyOwn3DModel(SoundBufferData* buffer) {
  const SoundListener3D& l = S().Listener;
  const Vector3F d{buffer->Position3D[0] - l.Position[0], buffer->Position3D[1] - l.Position[1],
                   buffer->Position3D[2] - l.Position[2]};
  const float dist = VectorLength(d);
  // A source exactly at the listener has length 0. The tiny floor keeps the divisions below
  // defined: the direction becomes the zero vector and the attenuation stays close to 1.
  const float m = std::max(dist, 1e-13f);
  // Linear falloff: with a radius of 100, a source 25 away gets 0.75. A radius of 0 takes the
  // first branch, because m is above 0, so nothing is divided by it.
  const float attenuation = m > buffer->Radius3D ? 0.0f : 1.0f - m / buffer->Radius3D;
  const Vector3F u{d.x / m, d.y / m, d.z / m};
  const Vector3F front{l.Front[0], l.Front[1], l.Front[2]};
  const Vector3F right{l.Right[0], l.Right[1], l.Right[2]};
  // Rounding can push a dot product of unit vectors just past 1.
  const float facing = std::clamp(VectorDot(u, front), -1.0f, 1.0f);
  // The angle off the front direction is doubled so that it compares with full cone widths: a
  // source 45 degrees off the front counts as 90 degrees.
  const float angle = 2.0f * AcosFloat(facing);
  float cone = 0;
  if (angle < l.InnerAngle) {
    cone = l.InnerVolume;
  } else if (angle > l.OuterAngle) {
    cone = l.OuterVolume;
  } else {
    // Between the two cones the volume moves linearly. With angles 1 and 3 and volumes 1.0 and
    // 0.5, an angle of 2 gives 1.0 + 0.5 * -0.5 = 0.75.
    cone = l.InnerVolume + (angle - l.InnerAngle) / (l.OuterAngle - l.InnerAngle) * (l.OuterVolume - l.InnerVolume);
  }
  buffer->Volume3D = cone * attenuation;
  // Stopping at 0.8 keeps the factor 1 + Pan3D in SoundBuf_Level3D at 0.2 or more, so a source
  // fully to one side is lowered but not silenced.
  buffer->Pan3D = std::clamp(VectorDot(u, right), -0.8f, 0.8f);
  // Volume3D and Pan3D are only inputs. The sound changes once the volume is worked out again from
  // them.
  SoundBuf_ApplyVolume(buffer);
}

// Shared by the position and velocity setters; field must point at three floats of the same
// buffer. Returns -1 for a buffer that is not 3D, and 0 when the change is too small to matter.
int Set3DVector(SoundBufferData* buffer, float* field, float x, float y, float z) {
  if (buffer->Is3D == 0) return -1;
  // The comparison is with the stored vector, which stays as it is on this path. Many tiny steps
  // therefore add up until one axis is 0.001 away, and are then taken over together.
  if (std::fabs(field[0] - x) < 0.001f && std::fabs(field[1] - y) < 0.001f && std::fabs(field[2] - z) < 0.001f)
    return 0;
  field[0] = x;
  field[1] = y;
  field[2] = z;
  // Set before the call below, since SoundBuf_Apply3D without force returns early while the flag
  // is clear. If the buffer is not playing, the flag stays set and a later apply picks the change
  // up.
  buffer->Needs3DApply = 1;
  if (buffer->Valid != 0 && SoundBuf_IsPlaying(buffer) == 1) SoundBuf_Apply3D(buffer, 0);
  return 0;
}

}  // namespace

// ---- Gain and pan arithmetic ---------------------------------------------------------------------

float SoundLevelToGain(std::int32_t level) {
  // Levels are hundredths of a decibel: 0 gives 1.0 and -2000 gives 0.1. The power alone would not
  // reach 0, so the lowest level is turned into real silence here.
  if (level <= kSoundVolumeMin) return 0.0f;
  return PowFloat(10.0f, static_cast<float>(level) / 2000.0f);
}

// Gives the signed share by which the far side is lowered, from -1 (left) to 1 (right). A pan of
// 2000 leaves 10^-1 = 0.1 on the other side, so the factor is 0.9; -2000 gives -0.9.
float SoundPanToFactor(std::int32_t pan) {
  if (pan <= kSoundPanLeft) return -1.0f;
  if (pan >= kSoundPanRight) return 1.0f;
  if (pan == 0) return 0.0f;
  const float lowered = 1.0f - PowFloat(10.0f, static_cast<float>(-std::abs(pan)) / 2000.0f);
  return pan > 0 ? lowered : -lowered;
}

// Folds a level and a pan into one pair by working out a linear value for both sides. The louder
// side becomes the volume, and the ratio of the quieter one to it becomes the pan. Level -2000
// with pan 5000 gives a = 8000, left 4000 and right 8000, hence volume -2000 and pan 10000 - 5000
// = 5000.
void SoundComposeLevelPan(std::int32_t level, std::int32_t pan, std::int32_t* volume, std::int32_t* composedPan) {
  // Moves a level of -10000..0 to 0..10000. The products below then stay within 100,000,000, which
  // fits 32 bits. At level -10000 both sides are 0 and take the equal branch, so no division by 0
  // happens.
  const std::int32_t a = level + 10000;
  const std::int32_t left = a * (pan >= 0 ? 10000 - pan : 10000) / 10000;
  const std::int32_t right = a * (pan < 0 ? 10000 + pan : 10000) / 10000;
  if (left > right) {
    *composedPan = -10000 - static_cast<std::int32_t>((-10000.0f / static_cast<float>(left)) * static_cast<float>(right));
    *volume = left - 10000;
  } else if (left < right) {
    *composedPan = 10000 - static_cast<std::int32_t>((10000.0f / static_cast<float>(right)) * static_cast<float>(left));
    *volume = right - 10000;
  } else {
    *composedPan = 0;
    *volume = left - 10000;
  }
}

// Combines the caller's level with the results of the 3D model and converts back to hundredths of
// a decibel, within -10000..0. With Volume[0] = 0, Pan3D = -0.5 and Volume3D = 0.5 the product is
// 0.25, which gives about -1204.
std::int32_t SoundBuf_Level3D(const SoundBufferData* buffer) {
  float left = PowFloat(10.0f, static_cast<float>(buffer->Volume[0]) / 2000.0f);
  if (buffer->Pan3D < 0) left *= 1.0f + buffer->Pan3D;
  // The right slot's level would be lowered by a positive balance, but one
  // level serves both sides here, so only the left one counts.
  const float product = buffer->Volume3D * left;
  // Zero has no logarithm, so the most negative float stands in for it and ends at -10000 below.
  const float logarithm = product == 0.0f ? -FLT_MAX : static_cast<float>(Log10Double(product));
  const float level = 100.0f * 20.0f * logarithm;
  // Written as a negated comparison so that a NaN also ends as the lowest level instead of
  // reaching the integer conversion.
  if (!(level > -10000.0f)) return -10000;
  if (level > 0.0f) return 0;
  return static_cast<std::int32_t>(level);
}

// Fills one linear level per slot. Pan is applied to mono and stereo data alone; with more
// channels the slot levels are returned as they are.
void SoundBuf_XAudio2ChannelLevels(const SoundBufferData* buffer, float levels[kSoundVolumeSlots]) {
  for (int i = 0; i < kSoundVolumeSlots; ++i)
    levels[i] = PowFloat(10.0f, static_cast<float>(buffer->Volume[i]) / 2000.0f);
  const int channels = buffer->Format.nChannels;
  if (channels > 2) return;
  // Mono data has one level, which both sides share before the pan lowers one of them.
  if (channels <= 1) levels[1] = levels[0];
  // Panning lowers the opposite side and leaves the near one alone: a pan of -2000 multiplies slot
  // 1 by 0.1, and slot 0 keeps its level.
  if (buffer->Pan < 0) levels[1] *= PowFloat(10.0f, static_cast<float>(buffer->Pan) / 2000.0f);
  if (buffer->Pan > 0) levels[0] *= PowFloat(10.0f, static_cast<float>(-buffer->Pan) / 2000.0f);
}

// ---- Creation and release ----------------------------------------------------------------------

SoundBufferKind SoundBuf_Kind() {
  // Self mixing wins over the XAudio2 flag. The kind is read from global state on each call and is
  // not kept in the buffer, so a change of output also changes the path taken by buffers that
  // already exist.
  if (SoundOutputData.SelfMixing != 0) return SoundBufferKind_SelfMix;
  if (S().XAudio2Flag != 0) return SoundBufferKind_XAudio2;
  return SoundBufferKind_DirectSound;
}

// Sets up a buffer either from a format and a byte count or as a duplicate of source; with a
// source, bytes and format are not needed by the self-mixed path or the common setup. Returns -1
// if the buffer is already valid, if the source is not, or if the block alignment is 0, which is a
// divisor later.
int SoundBuf_Create(SoundBufferData* buffer, std::uint32_t bytes, const standin::WAVEFORMATEX* format,
                    SoundBufferData* source, int is3D) {
  if (buffer->Valid != 0) return -1;
  if (source != nullptr ? (source->Valid == 0 || source->Format.nBlockAlign == 0)
                        : (format == nullptr || format->nBlockAlign == 0))
    return -1;
  // The handles are cleared before the switch, so whatever the chosen kind creates is stored after
  // this and is not wiped.
  buffer->Is3D = is3D;
  buffer->TailState = 0;
  buffer->TailTime = 0;
  buffer->Memory = nullptr;
  buffer->DSBuffer = nullptr;
  buffer->XAudio2Voice = nullptr;
  buffer->XAudio2Submix = nullptr;
  buffer->XAudio2Reverb = nullptr;
  buffer->XAudio2Callback = nullptr;
  buffer->XAudio2FlushPending = 0;

  switch (SoundBuf_Kind()) {
    case SoundBufferKind_SelfMix:
      // A duplicate takes a hold on the source's sample memory instead of allocating by size.
      // SoundBuf_Release gives that hold back for each buffer separately.
      buffer->Memory = source != nullptr ? RetainSoundBufferMemory(source->Memory) : AllocSoundBufferMemory(bytes, 0);
      if (buffer->Memory == nullptr) return -1;
      break;
    case SoundBufferKind_DirectSound:
      if (SoundBuf_CreatePlatform(buffer, bytes, format, source) != 0) return -1;
      break;
    case SoundBufferKind_XAudio2:
      if (SoundBuf_CreateXAudio2(buffer, bytes, format, source, is3D) != 0) return -1;
      break;
  }

  SoundBuf_StorePlaying(buffer, 0);
  buffer->WritePosition = 0;
  buffer->PlayPosition = 0;
  buffer->ExactPosition = 0;
  buffer->Fraction = 0;
  buffer->Resampling = 0;
  buffer->Loop = 0;
  StoreFactor(buffer->PanFactor, 0.0f);
  StoreFactor(buffer->VolumeFactor, 1.0f);
  buffer->ClockBaseValid = 0;
  buffer->ClockBase = 0;
  buffer->FrequencyChanged = 0;
  buffer->InMixList = 0;
  buffer->MixListNode = PtrList{};

  // A duplicate inherits the sound settings and the format, but not the playing state: position,
  // loop flag and clock base were reset above.
  if (source != nullptr) {
    buffer->Pan = source->Pan;
    std::memcpy(buffer->Volume, source->Volume, sizeof(buffer->Volume));
    buffer->Frequency = source->Frequency;
    buffer->Length = source->Length;
    buffer->Format = source->Format;
  } else {
    buffer->Pan = 0;
    std::memset(buffer->Volume, 0, sizeof(buffer->Volume));
    // -1 means that the data plays at its own rate. SoundBuf_GetFrequency turns it back into a
    // real number for callers.
    buffer->Frequency = -1;
    buffer->Format = *format;
    // The length is in whole frames and an incomplete last one is dropped: 1003 bytes at 4 bytes
    // per frame give 250.
    buffer->Length = static_cast<std::int32_t>(bytes / format->nBlockAlign);
  }

  if (is3D != 0) {
    // Marks the 3D state as not applied yet, so the first SoundBuf_Apply3D does its work even
    // without force.
    buffer->Needs3DApply = 1;
    if (SoundBuf_Kind() == SoundBufferKind_XAudio2) SoundBuf_SetUpEmitter(buffer);
    if (source != nullptr) {
      std::memcpy(buffer->Position3D, source->Position3D, sizeof(buffer->Position3D));
      std::memcpy(buffer->Front3D, source->Front3D, sizeof(buffer->Front3D));
      std::memcpy(buffer->Top3D, source->Top3D, sizeof(buffer->Top3D));
      std::memcpy(buffer->Velocity3D, source->Velocity3D, sizeof(buffer->Velocity3D));
      std::memcpy(buffer->Cone3D, source->Cone3D, sizeof(buffer->Cone3D));
      buffer->Radius3D = source->Radius3D;
    } else {
      // A new 3D buffer starts at the origin, at rest, facing along +z with +y up.
      const float front[3] = {0, 0, 1};
      const float top[3] = {0, 1, 0};
      std::memset(buffer->Position3D, 0, sizeof(buffer->Position3D));
      std::memcpy(buffer->Front3D, front, sizeof(front));
      std::memcpy(buffer->Top3D, top, sizeof(top));
      std::memset(buffer->Velocity3D, 0, sizeof(buffer->Velocity3D));
    }
  }
  // Set last: after a failure above the buffer still counts as not created, and the other
  // operations refuse it.
  buffer->Valid = 1;
  return 0;
}

// Passing 0 bytes and no format works because SoundBuf_Create takes both from the source when
// there is one.
int SoundBuf_Duplicate(SoundBufferData* buffer, SoundBufferData* source, int is3D) {
  return SoundBuf_Create(buffer, 0, nullptr, source, is3D);
}

// Takes the buffer out of playback before its memory is given up, so the mixer does not read
// samples that are gone. A second release returns -1, because Valid is cleared at the end.
int SoundBuf_Release(SoundBufferData* buffer) {
  if (buffer->Valid == 0) return -1;
  // The mixer takes a buffer whose data ended out of its list: the list
  // flag is read under its lock.
  bool inMixList = false;
  {
    MixLockScope guard;
    inMixList = buffer->InMixList != 0;
  }
  if (SoundBuf_LoadPlaying(buffer) == 1 || inMixList) SoundBuf_Stop(buffer, 1);
  if (inMixList) {
    // Mixed until the output went away (a restart on a new device failed):
    // the stop went to the platform half, but the mix list still holds it.
    MixLockScope guard;
    // Tested again under this lock, because SoundBuf_Stop or the mixer may have unlinked the node
    // since the flag was read.
    if (buffer->InMixList != 0) PtrList_Remove(&buffer->MixListNode);
    buffer->InMixList = 0;
  }
  // Both platform halves are called whatever the current kind is, since the output may have
  // changed after the buffer was created.
  SoundBuf_ReleasePlatform(buffer);
  SoundBuf_ReleaseXAudio2(buffer);
  ReleaseSoundBufferMemory(buffer->Memory);
  buffer->Memory = nullptr;
  buffer->Valid = 0;
  return 0;
}

// ---- Playing ------------------------------------------------------------------------------------

int SoundBuf_IsPlaying(SoundBufferData* buffer) {
  if (buffer->Valid == 0) return -1;
  if (SoundBuf_Kind() == SoundBufferKind_DirectSound) return SoundBuf_IsPlayingPlatform(buffer);
  return SoundBuf_LoadPlaying(buffer);
}

int SoundBuf_Play(SoundBufferData* buffer, int loop) {
  if (buffer->Valid == 0) return -1;
  {
    // The mixer and the voice callback read the flag under the lock, while
    // the buffer may be playing already.
    MixLockScope guard;
    buffer->Loop = loop;
  }
  switch (SoundBuf_Kind()) {
    case SoundBufferKind_SelfMix: {
      MixLockScope guard;
      // Playing a buffer that is already listed must not insert its node twice. Its clock base is
      // kept as well, so a repeated call updates the loop flag without disturbing the reported
      // position.
      if (buffer->InMixList == 0) {
        PtrList_Insert(S().SelfMixBufferListLast.Prev, &buffer->MixListNode, buffer);
        buffer->InMixList = 1;
        const double frames = static_cast<double>(SoundOutputData.TotalMixedFrames);
        // Puts the mixer's total on the buffer's own rate and takes off the start position. With
        // 96000 frames mixed at 48000 Hz, data at 44100 Hz and a start at 100, the base is 88200 -
        // 100 = 88100. When the device clock reaches 88200, SoundBuf_GetPosition gets 100 again.
        buffer->ClockBase = static_cast<std::int64_t>(frames * DataRate(buffer) / OutputRate()) - buffer->PlayPosition;
        buffer->ClockBaseValid = 1;
      }
      SoundBuf_StorePlaying(buffer, 1);
      return 0;
    }
    case SoundBufferKind_DirectSound:
      return SoundBuf_PlayPlatform(buffer, loop);
    case SoundBufferKind_XAudio2: return SoundBuf_PlayXAudio2(buffer);
  }
  return -1;
}

// For a self-mixed buffer the positions are left alone, so a later play goes on from the same
// place. The reverbOff argument matters to XAudio2 voices alone.
int SoundBuf_Stop(SoundBufferData* buffer, int reverbOff) {
  if (buffer->Valid == 0) return -1;
  switch (SoundBuf_Kind()) {
    case SoundBufferKind_SelfMix: {
      MixLockScope guard;
      // A buffer whose data ended may have left the list already, and its node must not be removed
      // a second time.
      if (buffer->InMixList != 0) {
        PtrList_Remove(&buffer->MixListNode);
        buffer->InMixList = 0;
      }
      SoundBuf_StorePlaying(buffer, 0);
      return 0;
    }
    case SoundBufferKind_DirectSound:
      return SoundBuf_StopPlatform(buffer);
    case SoundBufferKind_XAudio2: return SoundBuf_StopXAudio2(buffer, reverbOff);
  }
  return -1;
}

// ---- Position and frequency ------------------------------------------------------------------------

int SoundBuf_GetPosition(SoundBufferData* buffer, std::uint32_t* playBytes, std::uint32_t* writeBytes) {
  if (buffer->Valid == 0) return -1;
  if (SoundBuf_Kind() == SoundBufferKind_DirectSound)
    return SoundBuf_GetPositionPlatform(buffer, playBytes, writeBytes);

  MixLockScope guard;
  const std::uint32_t align = static_cast<std::uint32_t>(BlockAlign(buffer));
  if (writeBytes != nullptr) *writeBytes = static_cast<std::uint32_t>(buffer->WritePosition) * align;
  if (playBytes == nullptr) return 0;
  *playBytes = static_cast<std::uint32_t>(buffer->WritePosition) * align;
  // A voice's positions are the end of the last block it finished.
  if (SoundBuf_Kind() == SoundBufferKind_XAudio2) return 0;

  // What is audible now: the device clock mapped back onto the buffer, as
  // long as the data plays at its own rate since the clock base was fixed.
  std::uint64_t position = 0;
  std::uint64_t frequency = 0;
  // The clock can be used only while it maps straight onto the data. SoundBuf_SetPosition clears
  // ClockBaseValid and SoundBuf_SetFrequency sets FrequencyChanged; in both cases the mixer's
  // position already stored is the answer.
  if (SoundBuf_LoadPlaying(buffer) != 0 && buffer->ClockBaseValid != 0 && buffer->FrequencyChanged == 0 &&
      (buffer->Frequency == -1 || buffer->Frequency == DataRate(buffer)) &&
      SoundOutput_GetClockPosition(&position, &frequency) == 0 && frequency != 0) {
    const double rate = static_cast<double>(DataRate(buffer));
    const double heard = rate * static_cast<double>(position) / static_cast<double>(frequency);
    // A device that has played all that was mixed (to within a sample) is
    // heard where the mixer stands. The clock base was rounded down at the
    // start, so the clock may then read one sample past the mixer: a stop,
    // which reports the mixer's position, would go back a sample, and a
    // stream would take that step back for a lap of its ring.
    const double mixed = rate * static_cast<double>(SoundOutputData.TotalMixedFrames) / OutputRate();
    if (heard > mixed - 1.0 && heard < mixed + 1.0) return 0;
    const std::int64_t s = static_cast<std::int64_t>(heard);
    std::int64_t k = 0;
    // Before the clock reaches the base, nothing from this start has been heard yet, so k stays at
    // 0.
    if (s >= buffer->ClockBase) {
      k = s - buffer->ClockBase;
      // With base 1000, length 500 and s = 1720 the distance is 720: a looping buffer reports 220,
      // a single run stops at 500. The length test also avoids a remainder by 0.
      if (k >= buffer->Length) k = buffer->Loop != 0 && buffer->Length > 0 ? k % buffer->Length : buffer->Length;
    }
    *playBytes = static_cast<std::uint32_t>(k) * align;
  }
  return 0;
}

// Moves playback to the frame holding the given byte, rounding down: byte 10 at 4 bytes per frame
// is frame 2. A position at or past the end is refused, which also rules out any position in an
// empty buffer.
int SoundBuf_SetPosition(SoundBufferData* buffer, std::uint32_t bytes) {
  if (buffer->Valid == 0 || BlockAlign(buffer) == 0) return -1;
  const std::uint32_t sample = bytes / static_cast<std::uint32_t>(BlockAlign(buffer));
  if (sample >= static_cast<std::uint32_t>(buffer->Length)) return -1;
  switch (SoundBuf_Kind()) {
    case SoundBufferKind_SelfMix: {
      MixLockScope guard;
      // The whole, exact and fractional positions describe one place, so they change together
      // under the mixer's lock.
      buffer->PlayPosition = static_cast<std::int32_t>(sample);
      buffer->WritePosition = static_cast<std::int32_t>(sample);
      buffer->ExactPosition = static_cast<double>(sample);
      buffer->Fraction = 0;
      // The position is a whole sample again, so data at its own rate can go back to being read
      // without resampling.
      if (buffer->Frequency < 0 || buffer->Frequency == DataRate(buffer)) buffer->Resampling = 0;
      // The old base no longer matches the position. SoundBuf_Play fixes a new one when it next
      // puts the buffer into the mix list; until then the mixer's position is reported.
      buffer->ClockBaseValid = 0;
      return 0;
    }
    case SoundBufferKind_DirectSound:
      return SoundBuf_SetPositionPlatform(buffer, bytes);
    case SoundBufferKind_XAudio2: return SoundBuf_SetPositionXAudio2(buffer, sample);
  }
  return -1;
}

int SoundBuf_GetFrequency(SoundBufferData* buffer, std::uint32_t* hz) {
  if (buffer->Valid == 0) return -1;
  if (SoundBuf_Kind() == SoundBufferKind_DirectSound) return SoundBuf_GetFrequencyPlatform(buffer, hz);
  *hz = static_cast<std::uint32_t>(buffer->Frequency > 0 ? buffer->Frequency : DataRate(buffer));
  return 0;
}

// Sets the playing rate, where 0 returns to the data's own. The shared fields change under the
// lock, which is let go before the platform half is told.
int SoundBuf_SetFrequency(SoundBufferData* buffer, std::uint32_t hz) {
  if (buffer->Valid == 0) return -1;
  {
    // The mixer moves the exact position: change the mode under its lock.
    MixLockScope guard;
    buffer->Frequency = hz == 0 ? -1 : static_cast<std::int32_t>(hz);
    if (buffer->Frequency > 0 && buffer->Frequency != DataRate(buffer)) {
      buffer->Resampling = 1;
      // Resampling starts from the whole play position with no fraction left over from an earlier
      // rate.
      buffer->ExactPosition = buffer->PlayPosition;
      buffer->Fraction = 0;
    } else if (std::fabs(buffer->ExactPosition - buffer->PlayPosition) < 0.0001) {
      buffer->Resampling = 0;
    }
    // From here on the distance run by the clock is not a plain count of the buffer's frames, so
    // SoundBuf_GetPosition stops using it.
    buffer->FrequencyChanged = 1;
  }
  if (SoundBuf_Kind() == SoundBufferKind_DirectSound) SoundBuf_SetFrequencyPlatform(buffer, hz);
  if (SoundBuf_Kind() == SoundBufferKind_XAudio2) SoundBuf_SetFrequencyXAudio2(buffer, hz);
  return 0;
}

// ---- Volume and pan ----------------------------------------------------------------------------

int SoundBuf_GetPan(SoundBufferData* buffer, std::int32_t* pan) {
  if (buffer->Valid == 0) return -1;
  *pan = buffer->Pan;
  return 0;
}

// The pan is limited to the valid range before it is stored, so SoundBuf_GetPan may return a
// different value from the one passed in.
int SoundBuf_SetPan(SoundBufferData* buffer, std::int32_t pan) {
  if (buffer->Valid == 0) return -1;
  buffer->Pan = std::clamp(pan, kSoundPanLeft, kSoundPanRight);
  return SoundBuf_ApplyVolume(buffer);
}

int SoundBuf_GetVolume(SoundBufferData* buffer, int slot, std::int32_t* volume) {
  if (buffer->Valid == 0 || slot < 0 || slot >= kSoundVolumeSlots) return -1;
  *volume = buffer->Volume[slot];
  return 0;
}

// The level is stored as given, without a limit. For self-mixed buffers a slot other than 0 is
// kept but has no effect on the gain.
int SoundBuf_SetVolume(SoundBufferData* buffer, int slot, std::int32_t volume) {
  if (buffer->Valid == 0 || slot < 0 || slot >= kSoundVolumeSlots) return -1;
  buffer->Volume[slot] = volume;
  return SoundBuf_ApplyVolume(buffer);
}

// Fills the slots first and applies once, so no mixture of old and new levels is sent out in
// between.
int SoundBuf_SetVolumeAll(SoundBufferData* buffer, std::int32_t volume) {
  if (buffer->Valid == 0) return -1;
  for (std::int32_t& slot : buffer->Volume) slot = volume;
  return SoundBuf_ApplyVolume(buffer);
}

// The common last step after a change of volume, pan or 3D result. The self-mixed path takes no
// lock, because its two factors are stored atomically.
int SoundBuf_ApplyVolume(SoundBufferData* buffer) {
  if (buffer->Valid == 0) return -1;
  switch (SoundBuf_Kind()) {
    case SoundBufferKind_SelfMix:
      ApplySelfMixVolume(buffer);
      return 0;
    case SoundBufferKind_DirectSound:
      return SoundBuf_ApplyVolumePlatform(buffer);
    case SoundBufferKind_XAudio2: return SoundBuf_ApplyVolumeXAudio2(buffer);
  }
  return -1;
}

// ---- Lock ----------------------------------------------------------------------------------------

int SoundBuf_Lock(SoundBufferData* buffer, std::uint32_t offset, std::uint32_t bytes, void** area1,
                  std::uint32_t* bytes1, void** area2, std::uint32_t* bytes2) {
  if (buffer->Valid == 0) return -1;
  if (SoundBuf_Kind() == SoundBufferKind_DirectSound)
    return SoundBuf_LockPlatform(buffer, offset, bytes, area1, bytes1, area2, bytes2);
  const std::uint32_t align = static_cast<std::uint32_t>(BlockAlign(buffer));
  const std::uint32_t length = static_cast<std::uint32_t>(buffer->Length);
  const std::uint32_t o = offset / align;
  const std::uint32_t n = bytes / align;
  // The start must lie inside the data. A length that runs past the end is allowed and handled as
  // a wrap.
  if (buffer->Memory == nullptr || o >= length) return -1;
  auto* samples = static_cast<unsigned char*>(buffer->Memory->Samples);
  *area1 = samples + offset;
  if (o + n > length) {
    // Wraps to the start of the data; never more than the whole buffer.
    *bytes1 = (length - o) * align;
    *area2 = samples;
    *bytes2 = std::min(o + n - length, length) * align;
  } else {
    *bytes1 = bytes;
    *area2 = nullptr;
    *bytes2 = 0;
  }
  return 0;
}

int SoundBuf_Unlock(SoundBufferData* buffer, void* area1, std::uint32_t bytes1, void* area2, std::uint32_t bytes2) {
  if (buffer->Valid == 0) return -1;
  if (SoundBuf_Kind() == SoundBufferKind_DirectSound)
    return SoundBuf_UnlockPlatform(buffer, area1, bytes1, area2, bytes2);
  // The mixer and the voice callback read the samples on their own threads
  // once the play position reaches them; taking their lock here hands them
  // what was just written whole.
  MixLockScope guard;
  // The voice's half runs with the mixer's lock still held.
  if (SoundBuf_Kind() == SoundBufferKind_XAudio2) return SoundBuf_UnlockXAudio2(buffer, area1, bytes1, area2, bytes2);
  return 0;
}

// ---- 3D ------------------------------------------------------------------------------------------

int SoundBuf_Set3DPosition(SoundBufferData* buffer, float x, float y, float z) {
  return Set3DVector(buffer, buffer->Position3D, x, y, z);
}

// ApplyOwn3DModel does not read the velocity, but a change still marks the buffer and runs the
// model again while it plays.
int SoundBuf_Set3DVelocity(SoundBufferData* buffer, float x, float y, float z) {
  return Set3DVector(buffer, buffer->Velocity3D, x, y, z);
}

// Follows the same pattern as Set3DVector: small changes are ignored, the buffer is marked, and
// the result is applied at once only while it plays.
int SoundBuf_Set3DRadius(SoundBufferData* buffer, float radius) {
  if (buffer->Is3D == 0) return -1;
  if (std::fabs(buffer->Radius3D - radius) < 0.001f) return 0;
  buffer->Radius3D = radius;
  buffer->Needs3DApply = 1;
  if (buffer->Valid != 0 && SoundBuf_IsPlaying(buffer) == 1) SoundBuf_Apply3D(buffer, 0);
  return 0;
}

// Without force, a buffer with nothing changed costs no work. Force is for cases where the buffer
// itself did not change but its result may have, such as a moved listener.
int SoundBuf_Apply3D(SoundBufferData* buffer, int force) {
  if (buffer->Valid == 0 || buffer->Is3D == 0) return -1;
  if (force == 0 && buffer->Needs3DApply == 0) return 0;
  // On failure the mark stays set, so the next call tries again.
  if (SoundBuf_Apply3DPlatform(buffer) != 0) return -1;
  buffer->Needs3DApply = 0;
  return 0;
}

// DirectSound buffers use the library's own model too. Its result reaches them through
// SoundBuf_ApplyVolume; XAudio2 voices have their own calculation.
int SoundBuf_Apply3DPlatform(SoundBufferData* buffer) {
  if (SoundBuf_Kind() == SoundBufferKind_XAudio2) return SoundBuf_Apply3DXAudio2(buffer);
  ApplyOwn3DModel(buffer);
  return 0;
}

int SoundBuf_StepCycle(SoundBufferData* buffer) {
  // Only XAudio2 voices keep a reverb tail running after they stop.
  if (SoundBuf_Kind() != SoundBufferKind_XAudio2) return -1;
  return SoundBuf_StepCycleXAudio2(buffer);
}

// Gives 0 for a self-mixed buffer, whose creation leaves both handles null.
int SoundBuf_HasPlatformBuffer(const SoundBufferData* buffer) {
  return buffer->DSBuffer != nullptr || buffer->XAudio2Voice != nullptr ? 1 : 0;
}

}  // namespace GameLib
