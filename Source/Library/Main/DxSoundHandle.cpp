// The Sound handle operations: a handle and its playback buffers are made
// here, copied, started and stopped; its level, balance, rate, play
// position and length are set and read; and every sound is held while the
// window is in the background.
//
// A normal sound keeps its whole PCM in memory; its up to ten buffers share
// that one block and take turns, so that the same effect can overlap itself.
// The current buffer is the one most recently prepared for playing, and
// position, frequency and volume queries read it.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "DxBaseFunc.h"
#include "DxLog.h"
#include "DxMemory.h"
#include "DxSound.h"
#include "DxSoundWin.h"
#include "DxSystem.h"
#include "DxWindow.h"
#include "RuDSyncLoad.h"

namespace GameLib {

namespace {

SoundSystemState& S() { return SoundSystemData; }

thread_local int t_loadingHandle = -1;

// The handle's record, or null while no output runs or for a value that is
// not a live Sound handle. A handle still loading is finished first (on the
// main thread; elsewhere it counts as absent), unless its own load job asks.
// A job that failed has deleted the handle.
SoundHandleData* ValidSound(int handle) {
  if (OutputIsReady() == 0) return nullptr;
  const PendingLoad pending = handle == t_loadingHandle ? PendingLoad::Ignore : PendingLoad::FinishOrAbsent;
  return reinterpret_cast<SoundHandleData*>(Handle_GetLoadedData(handle, HandleType_Sound, pending));
}

int BufferCount(const SoundHandleData* sound) { return std::clamp(sound->BufferCount, 0, kSoundHandleBufferMax); }

SoundBufferData* CurrentBuffer(SoundHandleData* sound) {
  const int current = sound->CurrentBuffer;
  if (current < 0 || current >= kSoundHandleBufferMax) return nullptr;
  return &sound->Buffers[current];
}

// The volume curve: 10 decibels per decade of the 0..255 scale when the
// curve flag is set, else 50.
double VolumeCurveFactor() { return S().VolumeCurveFlag != 0 ? 10.0 : 50.0; }

void JoinList(CriticalSectionInfo* lock, HandleList* head, HandleList* node, std::int32_t* inList, int handle,
              SoundHandleData* sound) {
  CRITSECT_LOCK(lock);
  if (*inList == 0) {
    HandleList_Insert(head, node, handle, sound);
    *inList = 1;
  }
  CritSect_Unlock(lock);
}

// Moves to the next buffer in turn and sets it up to play: 0 ready, 1 it
// still plays and the top flag is clear, -1 no usable buffer.
int PrepareNextSoundBuffer(SoundHandleData* sound, int topFlag) {
  std::uint32_t position = 0;
  if (SoundBufferData* previous = CurrentBuffer(sound); previous != nullptr && previous->Valid != 0)
    SoundBuf_GetPosition(previous, &position, nullptr);
  // A buffer that played to its end stands after its last sample; going on
  // from there would play nothing, so it goes on from the start.
  if (position >= sound->PcmBytes && sound->IsStream == 0) position = 0;

  const int count = std::max(BufferCount(sound), 1);
  sound->CurrentBuffer = sound->CurrentBuffer + 1 >= count ? 0 : sound->CurrentBuffer + 1;
  SoundBufferData* buffer = &sound->Buffers[sound->CurrentBuffer];
  if (buffer->Valid == 0) return -1;
  const int playing = SoundBuf_IsPlaying(buffer);
  if (playing == -1) return -1;
  if (playing == 1) {
    if (topFlag == 0) return 1;
    SoundBuf_Stop(buffer, 0);
  }
  SoundBuf_SetPosition(buffer, topFlag != 0 ? 0 : position);

  std::memcpy(buffer->Volume, sound->ChannelVolumeDb, sizeof(buffer->Volume));
  SoundBuf_ApplyVolume(buffer);
  SoundBuf_SetPan(buffer, std::clamp(sound->Pan, kSoundPanLeft, kSoundPanRight));
  // Only a real change of rate goes to the buffer, whose clock mapping a
  // frequency change resets.
  const std::int32_t wanted = sound->Frequency > 0 ? sound->Frequency : -1;
  const std::int32_t rate = static_cast<std::int32_t>(buffer->Format.nSamplesPerSec);
  const std::int32_t have = buffer->Frequency > 0 ? buffer->Frequency : -1;
  if ((wanted > 0 ? wanted : rate) != (have > 0 ? have : rate))
    SoundBuf_SetFrequency(buffer, static_cast<std::uint32_t>(wanted > 0 ? wanted : 0));

  if (sound->Is3D != 0) {
    SoundBuf_Set3DPosition(buffer, sound->Position3D[0], sound->Position3D[1], sound->Position3D[2]);
    SoundBuf_Set3DRadius(buffer, sound->Radius3D);
    SoundBuf_Set3DVelocity(buffer, sound->Velocity3D[0], sound->Velocity3D[1], sound->Velocity3D[2]);
    if (buffer->Is3D != 0 && buffer->Needs3DApply != 0) SoundBuf_Apply3D(buffer, 0);
  }
  return 0;
}

}  // namespace

SoundHandleData* GetSoundHandleData(int handle) { return ValidSound(handle); }

int Sound_GetLoadingHandleOnThread() { return t_loadingHandle; }
void Sound_SetLoadingHandleOnThread(int handle) { t_loadingHandle = handle; }

// ---- Conversions ---------------------------------------------------------------------------------

namespace {

// value × multiplier / divisor, truncated toward zero. A result beyond the
// signed range stops at its largest magnitude: cast as it is, the unsigned
// quotient could come out as -1, which the loop setters read as "none".
std::int64_t ScaleSigned(std::int64_t value, std::uint64_t multiplier, std::uint64_t divisor) {
  const std::uint64_t magnitude = value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
  const std::uint64_t scaled = MulDivU64(magnitude, multiplier, divisor);
  const auto result = static_cast<std::int64_t>(std::min<std::uint64_t>(scaled, INT64_MAX));
  return value < 0 ? -result : result;
}

}  // namespace

std::int64_t MillisecondsToSamples(int rate, std::int64_t milliseconds) {
  if (rate <= 0) return 0;
  const std::int64_t samples = ScaleSigned(milliseconds, static_cast<std::uint64_t>(rate), 1000);
  // The product's remainder from the factors' remainders.
  const std::uint64_t magnitude =
      milliseconds < 0 ? 0 - static_cast<std::uint64_t>(milliseconds) : static_cast<std::uint64_t>(milliseconds);
  if ((magnitude % 1000) * (static_cast<std::uint64_t>(rate) % 1000) % 1000 == 0 || samples == INT64_MAX ||
      samples == -INT64_MAX)
    return samples;
  return milliseconds < 0 ? samples - 1 : samples + 1;
}

std::int64_t SamplesToMilliseconds(int rate, std::int64_t samples) {
  if (rate <= 0) return 0;
  return ScaleSigned(samples, 1000, static_cast<std::uint64_t>(rate));
}

// ---- Creation ------------------------------------------------------------------------------------

int CreateSoundHandle(int is3D, int keepFlag, int asyncFlag, int reuseHandle) {
  if (OutputIsReady() == 0) return -1;
  const int handle = Handle_Add(HandleType_Sound, asyncFlag, reuseHandle);
  if (handle < 0) return -1;
  auto* sound = reinterpret_cast<SoundHandleData*>(Handle_GetData(handle));
  sound->Is3D = is3D != 0 ? 1 : 0;
  sound->KeepFlag = keepFlag;
  if (sound->Is3D != 0) {
    CRITSECT_LOCK(&S().Sound3DListLock);
    HandleList_Insert(&S().Sound3DListFirst, &sound->Sound3DNode, handle, sound);
    CritSect_Unlock(&S().Sound3DListLock);
  }
  return handle;
}

int CreateSoundHandleBuffers(const standin::WAVEFORMATEX* format, std::uint32_t bytes, int streamFlag, int count,
                             int handle, int linkHandle, int) {
  SoundHandleData* sound = ValidSound(handle);
  if (sound == nullptr) return -1;
  SoundHandleData* link = nullptr;
  if (linkHandle != -1) {
    link = ValidSound(linkHandle);
    if (link == nullptr || streamFlag != 0) return -1;
    format = &link->Format;
    bytes = link->PcmBytes;
  }
  if (format == nullptr) return -1;
  const standin::WAVEFORMATEX ownFormat = *format;

  if (streamFlag == 0) {
    count = std::clamp(count, 1, kSoundHandleBufferMax);
    int made = 0;
    for (; made < count; ++made) {
      SoundBufferData* buffer = &sound->Buffers[made];
      int result = -1;
      if (link != nullptr) {
        result = SoundBuf_Duplicate(buffer, &link->Buffers[0], sound->Is3D);
        if (result != 0 && made == 0) result = SoundBuf_Create(buffer, bytes, &ownFormat, nullptr, sound->Is3D);
      } else if (made == 0) {
        result = SoundBuf_Create(buffer, bytes, &ownFormat, nullptr, sound->Is3D);
      } else {
        result = SoundBuf_Duplicate(buffer, &sound->Buffers[0], sound->Is3D);
      }
      if (result != 0) {
        if (made == 0) {
          AddLogTextUTF16(u"DirectSoundBuffer の作成に失敗しました\n");
          return -1;
        }
        break;
      }
    }
    sound->BufferCount = made;
  } else {
    if (SoundBuf_Create(&sound->Buffers[0], bytes, &ownFormat, nullptr, sound->Is3D) != 0) {
      AddLogTextUTF16(u"ストリーム風サウンドバッファの作成に失敗しました\n");
      return -1;
    }
    sound->BufferCount = 1;
  }
  sound->Format = ownFormat;
  sound->CurrentBuffer = 0;
  sound->IsStream = streamFlag != 0 ? 1 : 0;
  if (sound->IsStream != 0) {
    CRITSECT_LOCK(&S().StreamSoundListLock);
    HandleList_Insert(&S().StreamSoundListFirst, &sound->StreamNode, handle, sound);
    CritSect_Unlock(&S().StreamSoundListLock);
  }
  return 0;
}

int DuplicateSoundHandle(int source, int count) {
  SoundHandleData* original = ValidSound(source);
  if (original == nullptr || original->IsStream != 0) return -1;
  const int handle = CreateSoundHandle(original->Is3D, original->KeepFlag, 0);
  if (handle < 0) return -1;
  auto* sound = reinterpret_cast<SoundHandleData*>(Handle_GetData(handle));
  sound->Format = original->Format;
  sound->Pcm = original->Pcm;
  sound->PcmBytes = original->PcmBytes;
  sound->PcmRefCount = original->PcmRefCount;
  if (sound->PcmRefCount != nullptr) ++*sound->PcmRefCount;

  const int buffers = sound->Is3D != 0 ? 1 : std::min(count, kSoundHandleBufferMax);
  if (CreateSoundHandleBuffers(nullptr, 0, 0, buffers, handle, source, 0) != 0) {
    AddLogTextUTF16(u"複製サウンドの DirectSoundBuffer の作成に失敗しました\n");
    Handle_Delete(handle);
    return -1;
  }
  sound->Frequency = static_cast<std::int32_t>(sound->Format.nSamplesPerSec);
  if (FillSoundHandleBuffers(sound) != 0) {
    Handle_Delete(handle);
    return -1;
  }
  return handle;
}

int FillSoundHandleBuffers(SoundHandleData* sound) {
  if (sound->Pcm == nullptr || sound->PcmBytes == 0) return 0;
  for (int i = 0; i < BufferCount(sound); ++i) {
    void* area1 = nullptr;
    void* area2 = nullptr;
    std::uint32_t bytes1 = 0;
    std::uint32_t bytes2 = 0;
    if (SoundBuf_Lock(&sound->Buffers[i], 0, sound->PcmBytes, &area1, &bytes1, &area2, &bytes2) != 0) {
      AddLogTextUTF16(u"サウンドデータの転送に失敗しました_1");
      return -1;
    }
    const auto* pcm = static_cast<const unsigned char*>(sound->Pcm);
    if (area1 != nullptr && area1 != pcm) std::memmove(area1, pcm, std::min(bytes1, sound->PcmBytes));
    if (area2 != nullptr && bytes1 < sound->PcmBytes)
      std::memmove(area2, pcm + bytes1, std::min(bytes2, sound->PcmBytes - bytes1));
    if (SoundBuf_Unlock(&sound->Buffers[i], area1, bytes1, area2, bytes2) != 0) {
      AddLogTextUTF16(u"サウンドデータの転送に失敗しました_2");
      return -1;
    }
  }
  return 0;
}

// ---- Playing -------------------------------------------------------------------------------------

int PlaySoundHandle(int handle, int playType, int topFlag) {
  WaitUntilActive();
  SoundHandleData* sound = ValidSound(handle);
  if (sound == nullptr) return -1;
  if (sound->IsStream != 0) {
    if (PlayStreamSoundHandle(sound, playType, topFlag) != 0) return -1;
  } else {
    if (PrepareNextSoundBuffer(sound, topFlag) == 1) return 0;
    if (SoundBuf_Play(&sound->Buffers[sound->CurrentBuffer], playType == kSoundPlayLoop ? 1 : 0) != 0) return -1;
  }
  if (sound->Is3D != 0)
    JoinList(&S().Sound3DPlayingListLock, &S().Sound3DPlayingListFirst, &sound->Sound3DPlayingNode,
             &sound->In3DPlayingList, handle, sound);
  JoinList(&S().PlayingSoundListLock, &S().PlayingSoundListFirst, &sound->PlayingNode, &sound->InPlayingList, handle,
           sound);

  if (playType == kSoundPlayNormal) {
    for (;;) {
      if (ProcessWindowMessagesCore() != 0) break;
      if (CheckSoundHandlePlaying(handle) != 1) break;
      Thread_Sleep(1);
    }
  }
  return 0;
}

int StopSoundHandle(int handle, int mode) {
  SoundHandleData* sound = ValidSound(handle);
  if (sound == nullptr) return -1;
  if (sound->IsStream != 0) return StopStreamSoundHandle(sound, mode);

  for (int i = 0; i < BufferCount(sound); ++i) {
    SoundBufferData* buffer = &sound->Buffers[i];
    if (mode == 0) {
      // The sound thread reads these under the handle lock.
      SoundHandleLock lock;
      sound->PausedBySystem[i] = 0;
      sound->WasPlaying[i] = 0;
    }
    const int playing = SoundBuf_IsPlaying(buffer);
    if (playing == -1) return -1;
    if (playing == 0) continue;
    if (mode == 0) {
      SoundBuf_Stop(buffer, 0);
    } else if (SoundBuf_Kind() == SoundBufferKind_DirectSound) {
      // The platform buffer takes the loop flag only when it starts.
      SoundBuf_Stop(buffer, 0);
      SoundBuf_Play(buffer, 0);
    } else {
      CRITSECT_LOCK(&S().SelfMixLock);
      buffer->Loop = 0;
      CritSect_Unlock(&S().SelfMixLock);
    }
  }
  return 0;
}

int CheckSoundHandlePlaying(int handle) {
  SoundHandleData* sound = ValidSound(handle);
  if (sound == nullptr) return -1;
  if (sound->IsStream != 0) return CheckStreamSoundHandlePlaying(sound);
  for (int i = 0; i < BufferCount(sound); ++i) {
    if (sound->PausedBySystem[i] != 0) {
      if (sound->WasPlaying[i] != 0) return 1;
    } else if (SoundBuf_IsPlaying(&sound->Buffers[i]) == 1) {
      return 1;
    }
  }
  return 0;
}

// ---- Volume, pan and frequency ------------------------------------------------------------------

int SetSoundHandleVolume(int volume, int handle) {
  SoundHandleData* sound = ValidSound(handle);
  if (sound == nullptr) return -1;
  const int v = std::max(volume, 0);
  std::int32_t level = kSoundVolumeMin;
  if (v != 0) {
    const double db = Log10Double(v / 255.0) * VolumeCurveFactor() * 100.0;
    level = std::max(static_cast<std::int32_t>(std::trunc(db)), kSoundVolumeMin);
  }
  for (int i = 0; i < BufferCount(sound); ++i) SoundBuf_SetVolumeAll(&sound->Buffers[i], level);
  for (int i = 0; i < kSoundVolumeSlots; ++i) {
    sound->ChannelVolume255[i] = v;
    sound->ChannelVolumeDb[i] = level;
  }
  return 0;
}

int SetSoundHandleVolumeDb(int volume, int handle) {
  SoundHandleData* sound = ValidSound(handle);
  if (sound == nullptr) return -1;
  // In 64 bits: the lowest values must not wrap round to loud levels.
  const auto level = static_cast<std::int32_t>(
      std::clamp<std::int64_t>(static_cast<std::int64_t>(volume) - 10000, kSoundVolumeMin, INT32_MAX));
  for (int i = 0; i < BufferCount(sound); ++i) SoundBuf_SetVolumeAll(&sound->Buffers[i], level);
  // 0 dB is 256 on this scale: the division lifts the power just above 1.
  const double linear = std::pow(10.0, level / (VolumeCurveFactor() * 100.0)) / 0.9999999999 * 256.0;
  for (int i = 0; i < kSoundVolumeSlots; ++i) {
    sound->ChannelVolumeDb[i] = level;
    sound->ChannelVolume255[i] = SaturateDoubleToInt(linear);
  }
  return 0;
}

int GetSoundHandleVolumeDb(int slot, int handle) {
  SoundHandleData* sound = ValidSound(handle);
  if (sound == nullptr || slot < 0 || slot >= kSoundVolumeSlots) return -1;
  std::int32_t level = 0;
  SoundBufferData* buffer = CurrentBuffer(sound);
  if (buffer == nullptr || SoundBuf_GetVolume(buffer, slot, &level) != 0) return -1;
  return level + 10000;
}

int SetSoundHandlePan(int pan, int handle) {
  SoundHandleData* sound = ValidSound(handle);
  if (sound == nullptr) return -1;
  const std::int32_t clamped = std::clamp(pan, kSoundPanLeft, kSoundPanRight);
  for (int i = 0; i < BufferCount(sound); ++i) SoundBuf_SetPan(&sound->Buffers[i], clamped);
  sound->Pan = clamped;
  return 0;
}

int GetSoundHandlePan(int handle) {
  SoundHandleData* sound = ValidSound(handle);
  if (sound == nullptr) return -1;
  std::int32_t pan = 0;
  SoundBufferData* buffer = CurrentBuffer(sound);
  if (buffer == nullptr || SoundBuf_GetPan(buffer, &pan) != 0) return -1;
  return pan;
}

int SetSoundHandleFrequency(int frequency, int handle) {
  SoundHandleData* sound = ValidSound(handle);
  if (sound == nullptr) return -1;
  // -1 (and any other negative value) is the data's own rate.
  const std::int32_t hz = std::max(frequency, 0);
  for (int i = 0; i < BufferCount(sound); ++i)
    SoundBuf_SetFrequency(&sound->Buffers[i], static_cast<std::uint32_t>(hz));
  sound->Frequency = hz;
  return 0;
}

int GetSoundHandleFrequency(int handle) {
  SoundHandleData* sound = ValidSound(handle);
  if (sound == nullptr) return -1;
  std::uint32_t hz = 0;
  SoundBufferData* buffer = CurrentBuffer(sound);
  if (buffer == nullptr || SoundBuf_GetFrequency(buffer, &hz) != 0) return -1;
  return static_cast<int>(hz);
}

// ---- Position and length -------------------------------------------------------------------------

std::int64_t GetSoundHandleCurrentPosition(int handle) {
  SoundHandleData* sound = ValidSound(handle);
  if (sound == nullptr) return -1;
  if (sound->IsStream != 0) return GetStreamSoundHandleCurrentPosition(sound);
  std::uint32_t position = 0;
  SoundBufferData* buffer = CurrentBuffer(sound);
  if (buffer == nullptr || SoundBuf_GetPosition(buffer, &position, nullptr) != 0) return -1;
  return position;
}

int SetSoundHandleCurrentPosition(std::int64_t bytes, int handle) {
  SoundHandleData* sound = ValidSound(handle);
  if (sound == nullptr || bytes < 0) return -1;
  if (sound->IsStream != 0) return SetStreamSoundHandleCurrentPosition(sound, bytes);
  SoundBufferData* buffer = CurrentBuffer(sound);
  if (buffer == nullptr || bytes > 0xFFFFFFFFll) return -1;
  return SoundBuf_SetPosition(buffer, static_cast<std::uint32_t>(bytes));
}

std::int64_t GetSoundHandleCurrentTime(int handle) {
  SoundHandleData* sound = ValidSound(handle);
  if (sound == nullptr || sound->Format.nBlockAlign == 0) return -1;
  const std::int64_t position = GetSoundHandleCurrentPosition(handle);
  if (position < 0) return -1;
  const int rate = static_cast<int>(sound->Format.nSamplesPerSec);
  const std::int64_t time = SamplesToMilliseconds(rate, position / sound->Format.nBlockAlign);
  // A stream counts its position across loops; it never reads past its end.
  if (sound->IsStream != 0) return std::min(time, SamplesToMilliseconds(rate, sound->StreamTotalSamples));
  return time;
}

int SetSoundHandleCurrentTime(std::int64_t milliseconds, int handle) {
  SoundHandleData* sound = ValidSound(handle);
  if (sound == nullptr || milliseconds < 0) return -1;
  const std::int64_t samples = MillisecondsToSamples(static_cast<int>(sound->Format.nSamplesPerSec), milliseconds);
  // A byte position past the 64-bit range lies past every sound's end; the
  // product must not wrap back into the sound.
  const std::int64_t align = sound->Format.nBlockAlign;
  if (align > 0 && samples > INT64_MAX / align) return -1;
  return SetSoundHandleCurrentPosition(samples * align, handle);
}

std::int64_t GetSoundHandleTotalSamples(int handle) {
  SoundHandleData* sound = ValidSound(handle);
  if (sound == nullptr) return -1;
  if (sound->IsStream != 0) return sound->StreamTotalSamples;
  if (sound->Format.nBlockAlign == 0) return -1;
  return sound->PcmBytes / sound->Format.nBlockAlign;
}

std::int64_t GetSoundHandleTotalTime(int handle) {
  SoundHandleData* sound = ValidSound(handle);
  if (sound == nullptr) return -1;
  const std::int64_t samples = GetSoundHandleTotalSamples(handle);
  if (samples < 0) return -1;
  return SamplesToMilliseconds(static_cast<int>(sound->Format.nSamplesPerSec), samples);
}

// ---- Pause of every sound --------------------------------------------------------------------------

void SoundBuf_PauseForWindow(SoundBufferData* buffer, int pauseFlag, std::int32_t* pausedBySystem,
                             std::int32_t* wasPlaying) {
  if (buffer->Valid == 0 || (SoundBuf_Kind() != SoundBufferKind_SelfMix && SoundBuf_HasPlatformBuffer(buffer) == 0))
    return;
  if (pauseFlag != 0) {
    if (*pausedBySystem != 0) return;
    const int playing = SoundBuf_IsPlaying(buffer);
    if (playing == -1) return;
    *pausedBySystem = 1;
    *wasPlaying = playing;
    if (playing == 1) SoundBuf_Stop(buffer, 0);
  } else {
    if (*pausedBySystem != 0 && *wasPlaying != 0) SoundBuf_Play(buffer, buffer->Loop);
    *pausedBySystem = 0;
  }
}

int SetAllSoundHandlesPaused(int pauseFlag) {
  if (S().Initialized == 0) return -1;
  HandleManager& manager = HandleManagerArray[HandleType_Sound];
  CRITSECT_LOCK(&manager.Lock);
  for (HandleList* node = S().PlayingSoundListFirst.Next; node != nullptr && node != &S().PlayingSoundListLast;
       node = node->Next) {
    auto* sound = static_cast<SoundHandleData*>(node->Data);
    for (int i = 0; i < kSoundHandleBufferMax; ++i)
      SoundBuf_PauseForWindow(&sound->Buffers[i], pauseFlag, &sound->PausedBySystem[i], &sound->WasPlaying[i]);
  }
  CritSect_Unlock(&manager.Lock);
  return 0;
}

}  // namespace GameLib
