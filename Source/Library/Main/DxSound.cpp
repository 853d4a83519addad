// The sound system's start-up and shut-down, its handle types, lists, locks
// and tables, the tone buffers and the periodic work that the sound thread
// and the message pump share.
#include "DxSound.h"

#include <atomic>
#include <cstring>

#include "DxBaseFunc.h"
#include "DxLog.h"
#include "DxMemory.h"
#include "DxSystem.h"
#include "DxSoundWin.h"

namespace GameLib {

// Brings the sound system up and down and runs its recurring work, all on this one shared state.
// StartupSoundSystem registers the handle types, then sets up locks, lists and tables, then opens
// the output, starts the thread and makes the tone buffers. ShutdownSoundSystem undoes this and
// also cleans up after a start-up that failed part way. Sound handles are linked into lists while
// they play or stream, and the periodic passes walk those lists, service what is there and unlink
// or delete what has finished.
SoundSystemState SoundSystemData;

namespace {

SoundSystemState& S() { return SoundSystemData; }
HandleManager& SoundManager() { return HandleManagerArray[HandleType_Sound]; }

void FillTables() {
  constexpr float kPi = 3.14159265358979f;
  // One step of the index is 1/65536 of a full turn and 16384 stands for 1.0, so an index of 8192,
  // an eighth of a turn, gives about 11585.
  for (int i = 0; i < kSoundSineTableSize; ++i) {
    const float angle = static_cast<float>(i) * (1.0f / 65536.0f) * 2.0f * kPi;
    float sine = 0;
    float cosine = 0;
    SinCosFloat(angle, &sine, &cosine);
    S().SoundSineTable[i] = static_cast<std::int16_t>(sine * 16384.0f);
  }
  // Multiplying by 257 spreads 0 to 255 over the whole 16-bit range: 0 gives -32768, 128 gives 128
  // and 255 gives 32767.
  for (int i = 0; i < 256; ++i) S().Pcm8To16Table[i] = static_cast<std::int16_t>(i * 257 - 32768);
}

void ResetListenerAndLoadSettings() {
  SoundListener3D& l = S().Listener;
  l = SoundListener3D{};
  l.Front[2] = 1.0f;
  l.InnerAngle = 2.6179941f;
  l.OuterAngle = 5.7595868f;
  l.InnerVolume = 1.0f;
  l.OuterVolume = 0.75f;
  l.Right[0] = 1.0f;
  SoundLoadSettings& p = S().LoadSettings;
  p = SoundLoadSettings{};
  p.PitchRate = 1.0f;
  p.SpeedRate = 1.0f;
  p.OggBytesPerSample = 2;
}

// ---- Handle predicates -------------------------------------------------------------------

int KeepSoundHandle(HandleHeader* data) { return reinterpret_cast<SoundHandleData*>(data)->KeepFlag; }
// This predicate and the next are opposites: for any soft sound handle exactly one gives a nonzero
// answer, so the two passes of DeleteSoundHandlesOfThisRun together cover them all.
int KeepSoftSoundPlayer(HandleHeader* data) { return reinterpret_cast<SoftSoundHandleData*>(data)->IsPlayer; }
int KeepPlainSoftSound(HandleHeader* data) {
  return reinterpret_cast<SoftSoundHandleData*>(data)->IsPlayer != 0 ? 0 : 1;
}

void DeleteSoundHandlesOfThisRun() {
  // Does nothing while Initialized is 0, which is why start-up sets that flag before it comes here
  // and shut-down tests it.
  DeleteAllSoundHandles();
  Handle_DeleteAll(HandleType_SoftSound, &KeepSoftSoundPlayer);
  Handle_DeleteAll(HandleType_SoftSound, &KeepPlainSoftSound);
}

// ---- Tone buffers -------------------------------------------------------------------------

standin::WAVEFORMATEX ToneFormat() {
  // The derived fields have to agree: one 16-bit channel is 2 bytes a block, and 44100 blocks make
  // 88200 bytes a second. The tone code counts on this format with its factor 2 between samples
  // and bytes.
  standin::WAVEFORMATEX format{};
  format.wFormatTag = standin::WAVE_FORMAT_PCM;
  format.nChannels = 1;
  format.nSamplesPerSec = 44100;
  format.nAvgBytesPerSec = 88200;
  format.nBlockAlign = 2;
  format.wBitsPerSample = 16;
  return format;
}

int CreateBeepToneBuffers() {
  const standin::WAVEFORMATEX format = ToneFormat();
  for (BeepToneBuffer& tone : S().BeepTones) {
    // A tone that still holds a buffer is not overwritten; the call fails instead. On any failure
    // the buffers made so far stay, and the shut-down that StartupSoundSystem then runs releases
    // them.
    if (tone.Buffer.Valid != 0) return -1;
    tone.WritePosition = 0;
    tone.VolumeRestorePending = 0;
    tone.VolumeRestoreTime = 0;
    tone.StopPending = 0;
    tone.StopTime = 0;
    if (SoundBuf_Create(&tone.Buffer, kBeepToneSamples * 2, &format, nullptr, 0) != 0) {
      AddLogTextUTF16(u"BEEP音用のサウンドバッファの作成に失敗しました\n");
      return -1;
    }
  }
  return 0;
}

void ReleaseBeepToneBuffers() {
  for (BeepToneBuffer& tone : S().BeepTones) {
    if (tone.Buffer.Valid != 0) {
      if (SoundBuf_IsPlaying(&tone.Buffer) == 1) SoundBuf_Stop(&tone.Buffer, 0);
      SoundBuf_Release(&tone.Buffer);
    }
    DXFREE(tone.Wave);
    // Clearing the record drops the freed wave pointer and sets Valid to 0, which
    // CreateBeepToneBuffers needs on the next start-up.
    std::memset(&tone, 0, sizeof(tone));
  }
  S().PlayingBeepTone = -1;
}

// Keeps a playing tone's ring of samples ahead of its play position, and
// runs the delayed volume restore and stop 16 ms after they were asked for.
void ServiceBeepTones() {
  const int now = GetMilliSecondCount();
  for (BeepToneBuffer& tone : S().BeepTones) {
    if (tone.Buffer.Valid == 0 || SoundBuf_IsPlaying(&tone.Buffer) != 1) continue;
    std::uint32_t playBytes = 0;
    SoundBuf_GetPosition(&tone.Buffer, &playBytes, nullptr);
    const int play = static_cast<int>(playBytes / 2);
    // How many samples the write position leads the play position around the ring: with play 50
    // before the end and the write position at 100, the difference is negative and adding the ring
    // size brings it to 150.
    int ahead = tone.WritePosition - play;
    if (ahead < 0) ahead += kBeepToneSamples;
    // Tops up only when the lead is at most one refill, so each pass asks for no more than
    // kBeepToneRefill samples and the rest of the ring stays as it is. Equal positions give 0 and
    // are skipped.
    if (ahead >= 1 && ahead <= kBeepToneRefill && tone.Wave != nullptr && tone.WaveLength > 0) {
      void* area1 = nullptr;
      void* area2 = nullptr;
      std::uint32_t bytes1 = 0;
      std::uint32_t bytes2 = 0;
      // The span may cross the end of the ring, in which case it comes as two areas; offset and
      // length are in bytes, twice the sample counts.
      if (SoundBuf_Lock(&tone.Buffer, static_cast<std::uint32_t>(tone.WritePosition) * 2, kBeepToneRefill * 2,
                        &area1, &bytes1, &area2, &bytes2) == 0) {
        auto fill = [&tone](void* area, std::uint32_t bytes) {
          auto* out = static_cast<std::int16_t*>(area);
          for (std::uint32_t i = 0; i < bytes / 2; ++i) {
            // WaveIndex lives in the tone and carries on from the last refill, so the repeated
            // wave joins without a jump. WritePosition wraps separately, at the ring's length.
            out[i] = tone.Wave[tone.WaveIndex];
            if (++tone.WaveIndex >= tone.WaveLength) tone.WaveIndex = 0;
            if (++tone.WritePosition >= kBeepToneSamples) tone.WritePosition = 0;
          }
        };
        if (area1 != nullptr) fill(area1, bytes1);
        if (area2 != nullptr) fill(area2, bytes2);
        SoundBuf_UnlockPlatform(&tone.Buffer, area1, bytes1, area2, bytes2);
      }
    }
    // Spans are taken in the count's 31 bits: right across its wrap, and a
    // clock that went backwards reads as a long span, so it counts as time
    // passed.
    if (tone.VolumeRestorePending != 0 && MilliSecondsBetween(tone.VolumeRestoreTime, now) >= 16) {
      tone.Buffer.Volume[0] = 0;
      SoundBuf_ApplyVolume(&tone.Buffer);
      tone.VolumeRestorePending = 0;
      tone.VolumeRestoreTime = 0;
    }
    if (tone.StopPending != 0 && MilliSecondsBetween(tone.StopTime, now) >= 16) {
      SoundBuf_Stop(&tone.Buffer, 0);
      tone.StopPending = 0;
      tone.StopTime = 0;
    }
  }
}

// ---- Playing test --------------------------------------------------------------------------

// True while one of the handle's buffers is audible. A buffer that the
// window pause stopped answers with what it did before the pause; a buffer
// that gives no answer keeps the handle in its list.
int SoundHandlePlays(SoundHandleData* sound) {
  if (sound->IsStream != 0) return sound->StreamPlaying != 0 ? 1 : 0;
  for (int i = 0; i < sound->BufferCount && i < kSoundHandleBufferMax; ++i) {
    if (sound->PausedBySystem[i] != 0) {
      if (sound->WasPlaying[i] != 0) return 1;
      continue;
    }
    const int playing = SoundBuf_IsPlaying(&sound->Buffers[i]);
    if (playing != 0) return 1;
  }
  return 0;
}

SoundHandleData* SoundOfNode(const HandleList* node) {
  HandleHeader* header = Handle_GetData(node->Handle);
  return header != nullptr ? reinterpret_cast<SoundHandleData*>(header) : nullptr;
}

}  // namespace

// ---- Buffer memory -----------------------------------------------------------------------------

SoundBufferMemory* AllocSoundBufferMemory(std::uint32_t bytes, int withStereoCopy) {
  // The record, then the samples from the next 16-byte boundary, then (for a
  // mono XAudio2 voice) room for the two-channel copy.
  const std::uint32_t head = (static_cast<std::uint32_t>(sizeof(SoundBufferMemory)) + 15u) & ~15u;
  // The spare bytes pay for the alignment, up to 15 for each aligned area. The copy takes twice
  // the mono size, so 1000 bytes need head + 3032 with it and head + 1016 without. The sum is made
  // in 64 bits so that it cannot wrap before the test below.
  const std::uint64_t total = withStereoCopy != 0 ? std::uint64_t{head} + 3ull * bytes + 32 : std::uint64_t{head} + bytes + 16;
  if (total > 0xFFFFFFFFull) return nullptr;
  auto* block = static_cast<unsigned char*>(DXALLOC(total));
  if (block == nullptr) return nullptr;
  auto align = [](unsigned char* p) {
    return reinterpret_cast<unsigned char*>((reinterpret_cast<std::uintptr_t>(p) + 15u) & ~std::uintptr_t{15});
  };
  auto* memory = reinterpret_cast<SoundBufferMemory*>(block);
  unsigned char* samples = align(block + sizeof(SoundBufferMemory));
  memory->Samples = samples;
  memory->StereoSamples = withStereoCopy != 0 ? align(samples + bytes) : nullptr;
  // A new buffer is silent rather than whatever the heap held before.
  std::memset(samples, 0, bytes);
  if (memory->StereoSamples != nullptr) std::memset(memory->StereoSamples, 0, 2ull * bytes);
  memory->Size = bytes;
  memory->RefCount = 1;
  return memory;
}

SoundBufferMemory* RetainSoundBufferMemory(SoundBufferMemory* memory) {
  if (memory != nullptr) ++memory->RefCount;
  return memory;
}

void ReleaseSoundBufferMemory(SoundBufferMemory* memory) {
  if (memory == nullptr) return;
  // Both sample areas lie inside the one block, so this single free ends them too; pointers to
  // them must not be used after the last release.
  if (--memory->RefCount <= 0) DXFREE(memory);
}

int SetupSelfMixWorkBuffer(int floatMix, int frames) {
  SoundOutputState& out = SoundOutputData;
  // The old buffer goes first, so a call with no frames just frees it, as shut-down does.
  // WorkFrames stays 0 until the new memory is there, and so never promises room that failed to be
  // allocated.
  DXFREE(out.WorkBuffer);
  out.WorkBuffer = nullptr;
  out.WorkFrames = 0;
  out.FloatMix = floatMix;
  if (frames <= 0) return 0;
  out.WorkBuffer = DXCALLOC(static_cast<std::uint64_t>(frames) * 8);
  if (out.WorkBuffer == nullptr) {
    AddLogTextUTF16(u"自前ミキシング処理用のメモリの確保に失敗しました\n");
    return -1;
  }
  out.WorkFrames = frames;
  return 0;
}

// ---- Start-up and shut-down ------------------------------------------------------------------

int SetSoundOutputSampleRate(int rate) {
  // 0 is accepted and means that StartupSoundSystem chooses the default rate.
  if (rate < 0) return -1;
  S().OutputSampleRate = rate;
  return 0;
}

int SetSoundVolumeCurveFlag(int flag) {
  S().VolumeCurveFlag = flag;
  return 0;
}

int StartupSoundSystem() {
  if (S().Initialized != 0) return -1;
  if (S().OutputSampleRate == 0) S().OutputSampleRate = kDefaultSoundSampleRate;

  if (Handle_RegisterType(HandleType_Sound, sizeof(SoundHandleData), kSoundHandleMaxCount, &SoundHandle_Init,
                          &SoundHandle_Delete, &SoundHandle_Dump, "Sound") != 0 ||
      Handle_RegisterType(HandleType_SoftSound, sizeof(SoftSoundHandleData), kSoftSoundHandleMaxCount, nullptr,
                          &SoftSoundHandle_Delete, nullptr, "SoftSound") != 0 ||
      Handle_RegisterType(HandleType_Music, sizeof(MusicHandleData), kMusicHandleMaxCount, &MusicHandle_Init,
                          &MusicHandle_Delete, nullptr, "Music") != 0) {
    // Shut-down also serves as the undo for a start-up that stops half way; it tests LocksReady,
    // so locks that were not yet made are passed over.
    ShutdownSoundSystem();
    return -1;
  }

  CritSect_Init(&S().Sound3DListLock);
  CritSect_Init(&S().Sound3DPlayingListLock);
  CritSect_Init(&S().SelfMixLock);
  CritSect_Init(&S().PlayingSoundListLock);
  CritSect_Init(&S().StreamSoundListLock);
  // Set only when all five locks exist; SoundHandle_Delete and ShutdownSoundSystem look here
  // before they take or delete one.
  S().LocksReady = 1;
  // Each list runs between two fixed end nodes, so a walk starts at First.Next and ends at the
  // address of Last.
  HandleList_Init(&S().Sound3DListFirst, &S().Sound3DListLast);
  HandleList_Init(&S().Sound3DPlayingListFirst, &S().Sound3DPlayingListLast);
  HandleList_Init(&S().PlayingSoundListFirst, &S().PlayingSoundListLast);
  HandleList_Init(&S().StreamSoundListFirst, &S().StreamSoundListLast);
  HandleList_Init(&S().SoftSoundPlayerListFirst, &S().SoftSoundPlayerListLast);
  HandleList_Init(&S().AutoDeleteSoundListFirst, &S().AutoDeleteSoundListLast);
  PtrList_Init(&S().SelfMixBufferListFirst, &S().SelfMixBufferListLast);

  FillTables();
  SoundOutputData.TotalMixedFrames = 0;
  SoundOutputData.ClockStartFrames = 0;
  SoundOutputData.ClockLastFrames = 0;
  SoundOutputData.ClockRate = 0;
  SoundOutputData.Limiter = SelfMixLimiter{};
  S().PlayingBeepTone = -1;

  if (SoundOutput_Startup() != 0) {
    ShutdownSoundSystem();
    return -1;
  }
  ResetListenerAndLoadSettings();
  S().Initialized = 1;
  DeleteSoundHandlesOfThisRun();

  if (SoundOutput_StartSoundThread() != 0) {
    ShutdownSoundSystem();
    return -1;
  }
  if (SoundOutputData.SelfMixing != 0) {
    // A peak is let go over half a second of output.
    CRITSECT_LOCK(&S().SelfMixLock);
    // At 48000 frames a second this is 24000. The lock is needed because the output may already be
    // calling the mixer.
    SoundOutputData.Limiter.Release = S().OutputSampleRate / 2;
    CritSect_Unlock(&S().SelfMixLock);
  }

  // The thread services the tone buffers under the Sound handle lock, and
  // may already be running.
  CRITSECT_LOCK(&SoundManager().Lock);
  // The result is kept until the lock is released: ShutdownSoundSystem joins the thread, and a
  // thread waiting for this lock would never finish.
  const int tones = CreateBeepToneBuffers();
  CritSect_Unlock(&SoundManager().Lock);
  if (tones != 0) {
    ShutdownSoundSystem();
    return -1;
  }
  return 0;
}

int ShutdownSoundSystem() {
  AddLogTextUTF16(u"サウンド関連の終了処理... ");

  // The thread is joined here, so nothing below runs beside one of its passes.
  SoundOutput_StopSoundThread();
  ReleaseBeepToneBuffers();

  if (S().Initialized != 0) DeleteSoundHandlesOfThisRun();
  Handle_DeleteAll(HandleType_Music, nullptr);
  // The types end before the list locks are deleted, because SoundHandle_Delete takes those locks
  // to unlink a handle.
  Handle_TerminateType(HandleType_Sound);
  Handle_TerminateType(HandleType_SoftSound);
  Handle_TerminateType(HandleType_Music);

  // LocksReady stays set here, since the mixer's lock is still in use and the later block tests
  // the flag again.
  if (S().LocksReady != 0) {
    CritSect_Delete(&S().Sound3DListLock);
    CritSect_Delete(&S().Sound3DPlayingListLock);
    CritSect_Delete(&S().PlayingSoundListLock);
    CritSect_Delete(&S().StreamSoundListLock);
  }

  if (SoundOutput_Shutdown() != 0) return -1;

  // The mixer's lock goes once no output can call the mixer any more. A
  // buffer that outlives the system (one no handle owns) is stopped first,
  // so that it keeps no links into a list that the next start-up empties.
  if (S().LocksReady != 0) {
    PtrList* node = S().SelfMixBufferListFirst.Next;
    while (node != nullptr && node != &S().SelfMixBufferListLast) {
      auto* buffer = static_cast<SoundBufferData*>(node->Data);
      node = node->Next;
      buffer->InMixList = 0;
      SoundBuf_StorePlaying(buffer, 0);
    }
    PtrList_Init(&S().SelfMixBufferListFirst, &S().SelfMixBufferListLast);
    CritSect_Delete(&S().SelfMixLock);
  }
  S().LocksReady = 0;
  SetupSelfMixWorkBuffer(0, 0);
  S().Initialized = 0;
  AddLogTextUTF16(u"完了\n");
  return 0;
}

int DeleteAllSoundHandles() {
  if (S().Initialized == 0) return -1;
  Handle_DeleteAll(HandleType_Sound, &KeepSoundHandle);
  return 0;
}

// ---- Handle-type callbacks ---------------------------------------------------------------------

void SoundHandle_Init(HandleHeader* data) {
  auto* sound = reinterpret_cast<SoundHandleData*>(data);
  for (int i = 0; i < kSoundVolumeSlots; ++i) {
    sound->ChannelVolume255[i] = 255;
    sound->ChannelVolumeDb[i] = 0;
  }
  sound->Radius3D = 14.0f;
  sound->Pan = 0;
  sound->Frequency = 0;
  // With these at 0, SoundHandle_Delete takes a handle that never entered a list for one that
  // needs no unlinking.
  sound->Is3D = 0;
  sound->In3DPlayingList = 0;
  sound->InPlayingList = 0;
  sound->InAutoDeleteList = 0;
}

int SoundHandle_Delete(HandleHeader* data) {
  auto* sound = reinterpret_cast<SoundHandleData*>(data);
  SoundSystemState& s = S();

  // The sound stops first, then the handle leaves the lists that other passes walk, and only then
  // are its buffers and samples released; in another order a pass could reach freed memory.
  if (sound->IsStream != 0) {
    sound->StreamPlaying = 0;
    if (sound->Buffers[0].Valid != 0) SoundBuf_Stop(&sound->Buffers[0], 0);
  } else if (sound->Buffers[0].Valid != 0) {
    for (int i = 0; i < sound->BufferCount && i < kSoundHandleBufferMax; ++i)
      if (sound->Buffers[i].Valid != 0) SoundBuf_Stop(&sound->Buffers[i], 0);
  }

  if (s.LocksReady != 0) {
    if (sound->Is3D != 0) {
      CRITSECT_LOCK(&s.Sound3DListLock);
      HandleList_Remove(&sound->Sound3DNode);
      CritSect_Unlock(&s.Sound3DListLock);
      CRITSECT_LOCK(&s.Sound3DPlayingListLock);
      // Read under the lock, as ProcessSoundBufferCycles may take the handle off the list and
      // clear the flag at the same time.
      if (sound->In3DPlayingList != 0) {
        sound->In3DPlayingList = 0;
        HandleList_Remove(&sound->Sound3DPlayingNode);
      }
      CritSect_Unlock(&s.Sound3DPlayingListLock);
    }
    CRITSECT_LOCK(&s.PlayingSoundListLock);
    if (sound->InPlayingList != 0) {
      sound->InPlayingList = 0;
      HandleList_Remove(&sound->PlayingNode);
    }
    CritSect_Unlock(&s.PlayingSoundListLock);
  }
  if (sound->InAutoDeleteList != 0) {
    sound->InAutoDeleteList = 0;
    HandleList_Remove(&sound->AutoDeleteNode);
  }

  if (sound->IsStream == 0) {
    for (SoundBufferData& buffer : sound->Buffers)
      if (buffer.Valid != 0) SoundBuf_Release(&buffer);
    // The samples can be shared by several handles through one counter; the last handle frees both
    // the samples and the counter, and the others just forget their pointers below.
    if (sound->PcmRefCount != nullptr && --*sound->PcmRefCount <= 0) {
      DXFREE(sound->Pcm);
      DXFREE(sound->PcmRefCount);
    }
    sound->Pcm = nullptr;
    sound->PcmRefCount = nullptr;
  } else {
    if (s.LocksReady != 0) {
      // The node leaves the list before the sources are released, so ProcessStreamSounds, which
      // walks under this lock, cannot meet a stream without them.
      CRITSECT_LOCK(&s.StreamSoundListLock);
      HandleList_Remove(&sound->StreamNode);
      CritSect_Unlock(&s.StreamSoundListLock);
    }
    ReleaseStreamSoundSources(sound);
    if (sound->Buffers[0].Valid != 0) SoundBuf_Release(&sound->Buffers[0]);
  }
  return 0;
}

void SoundHandle_Dump(HandleHeader* data) {
  auto* sound = reinterpret_cast<SoundHandleData*>(data);
  const standin::WAVEFORMATEX& f = sound->Format;
  if (sound->IsStream != 0) {
    AddLogFormatUTF16(u"Handle:0x%08x Type:Stream SamplePerSec:%d BitsPerSample:%d Channels:%d", data->Handle,
                      static_cast<int>(f.nSamplesPerSec), static_cast<int>(f.wBitsPerSample),
                      static_cast<int>(f.nChannels));
  } else {
    const int samples = f.nBlockAlign != 0 ? static_cast<int>(sound->PcmBytes / f.nBlockAlign) : 0;
    AddLogFormatUTF16(u"Handle:0x%08x Type:Normal SamplePerSec:%d BitsPerSample:%d Channels:%d Samples:%d",
                      data->Handle, static_cast<int>(f.nSamplesPerSec), static_cast<int>(f.wBitsPerSample),
                      static_cast<int>(f.nChannels), samples);
  }
}

// ---- Periodic work ----------------------------------------------------------------------------

int ProcessStreamSounds() {
  if (OutputIsReady() == 0) return -1;
  SoundSystemState& s = S();
  HandleManager& manager = SoundManager();
  if (manager.Initialized == 0) return 0;
  // The handle lock comes first and the list lock second; taking them the other way round
  // elsewhere could deadlock.
  CRITSECT_LOCK(&manager.Lock);
  CRITSECT_LOCK(&s.StreamSoundListLock);
  // The step to Next follows the call, so ProcessStreamSound has to leave the current node linked.
  for (HandleList* node = s.StreamSoundListFirst.Next; node != nullptr && node != &s.StreamSoundListLast;
       node = node->Next)
    ProcessStreamSound(node->Handle, 0);
  CritSect_Unlock(&s.StreamSoundListLock);
  // Still under the Sound handle lock, which is what guards the tone buffers, but without the list
  // lock, which they do not need.
  ServiceBeepTones();
  CritSect_Unlock(&manager.Lock);
  return 0;
}

int ProcessSoundBufferCycles() {
  if (OutputIsReady() == 0) return -1;
  SoundSystemState& s = S();
  CRITSECT_LOCK(&s.Sound3DPlayingListLock);
  HandleList* node = s.Sound3DPlayingListFirst.Next;
  while (node != nullptr && node != &s.Sound3DPlayingListLast) {
    HandleList* next = node->Next;
    auto* sound = static_cast<SoundHandleData*>(node->Data);
    int busy = 0;
    // No early exit: each valid buffer has to be stepped in every pass, even when an earlier one
    // already made the handle busy. Only when all of them answer -1 does the handle leave the
    // list.
    for (int i = 0; i < sound->BufferCount && i < kSoundHandleBufferMax; ++i)
      if (sound->Buffers[i].Valid != 0 && SoundBuf_StepCycle(&sound->Buffers[i]) != -1) busy = 1;
    if (busy == 0) {
      sound->In3DPlayingList = 0;
      HandleList_Remove(node);
    }
    node = next;
  }
  CritSect_Unlock(&s.Sound3DPlayingListLock);
  return 0;
}

int RefreshPlayingSoundList() {
  if (OutputIsReady() == 0) return -1;
  SoundSystemState& s = S();
  CRITSECT_LOCK(&s.PlayingSoundListLock);
  HandleList* node = s.PlayingSoundListFirst.Next;
  while (node != nullptr && node != &s.PlayingSoundListLast) {
    HandleList* next = node->Next;
    SoundHandleData* sound = SoundOfNode(node);
    // Finishing only takes the handle off the list; the handle itself lives on.
    if (sound != nullptr && SoundHandlePlays(sound) == 0) {
      sound->InPlayingList = 0;
      HandleList_Remove(node);
    }
    node = next;
  }
  CritSect_Unlock(&s.PlayingSoundListLock);
  return 0;
}

int DeleteFinishedAutoDeleteSounds() {
  if (OutputIsReady() == 0) return -1;
  SoundSystemState& s = S();
  HandleList* node = s.AutoDeleteSoundListFirst.Next;
  while (node != nullptr && node != &s.AutoDeleteSoundListLast) {
    // Has to be read now: the node is part of the handle's data, and Handle_Delete ends both.
    HandleList* next = node->Next;
    SoundHandleData* sound = SoundOfNode(node);
    if (sound != nullptr && SoundHandlePlays(sound) == 0) Handle_Delete(node->Handle);
    node = next;
  }
  return 0;
}

int ProcessAudioDeviceChange() {
  // The notice comes on a system thread; the restart runs here, on the game
  // thread, where nothing else starts or stops the output. The sound
  // thread's passes read what the restart rewrites (the output kind, its
  // format, its clock), so the restart holds the two handle locks those
  // passes run under, in their order: no pass runs half on the old output
  // and half on the new one.
  if (std::atomic_ref<std::int32_t>(SoundOutputData.DefaultDeviceChanged).exchange(0) == 0) return 0;
  HandleManager& sound = SoundManager();
  HandleManager& softSound = HandleManagerArray[HandleType_SoftSound];
  const bool soundLock = sound.Initialized != 0;
  const bool softSoundLock = softSound.Initialized != 0;
  if (soundLock) CRITSECT_LOCK(&sound.Lock);
  if (softSoundLock) CRITSECT_LOCK(&softSound.Lock);
  // The notice was cleared before the restart, so one that arrives meanwhile is seen by the next
  // call.
  SoundOutput_StopWasapi();
  SoundOutput_StartWasapi();
  if (softSoundLock) CritSect_Unlock(&softSound.Lock);
  if (soundLock) CritSect_Unlock(&sound.Lock);
  return 0;
}

int ProcessSoundSystemFromPump() {
  // Without a sound thread the pump does these passes itself. The work after this block runs here
  // in either case.
  if (Thread_IsValid(&SoundOutputData.SoundThread) == 0) {
    ProcessStreamSounds();
    ProcessSoftSoundPlayers();
    ProcessSoundBufferCycles();
    RefreshPlayingSoundList();
  }
  DeleteFinishedAutoDeleteSounds();
  ProcessMusicHandles();
  ProcessAudioDeviceChange();
  return 0;
}

void Sound_ResetForTests() {
  SoftSound_ResetPauseStateForTests();
  if (SoundSystemData.Initialized != 0 || SoundSystemData.LocksReady != 0) ShutdownSoundSystem();
  // Frees the waves before the memset below would lose their pointers.
  for (BeepToneBuffer& tone : SoundSystemData.BeepTones) DXFREE(tone.Wave);
  std::memset(&SoundSystemData, 0, sizeof(SoundSystemData));
  SoundSystemData.PlayingBeepTone = -1;
  CurrentMusic = CurrentMusicRecord{-1, 0};
  SoundOutput_ResetForTests();
}

}  // namespace GameLib
