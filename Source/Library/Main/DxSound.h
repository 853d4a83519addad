// The sound front end: the sound system's global record, its three handle
// types (Sound, SoftSound, Music), the lists and locks that every sound
// operation shares, the periodic entry points that keep sounds going, the
// playback buffer layer and the software mixer.
//
// A playback buffer (SoundBufferData) is one block of PCM with its own
// position, volume, pan, frequency and optional 3D placement. The output
// chosen at start-up decides, once for every buffer, how buffers play:
// self-mixed (the library keeps the samples and MixPlayingBuffers adds up
// every playing buffer for the output), as DirectSound secondary buffers, or
// as XAudio2 source voices. The platform halves of the buffer operations and
// the output start-up are in Windows/DxSoundWin.*.
//
// Lock order: a handle-type lock (Sound or SoftSound) first, then at most one
// of the four list locks; SelfMixLock is taken last, on its own or under any
// of them. All locks are re-entrant.
#pragma once

#include <atomic>
#include <cstdint>

#include "DxFile.h"
#include "DxHandle.h"
#include "DxRingBuffer.h"
#include "DxSoundConvert.h"
#include "DxThread.h"
#include "standin/dsound.h"
#include "standin/winmm.h"
#include "standin/xaudio2.h"

namespace GameLib {

class SOUNDBUFFER_CALLBACK;

// ---- Levels ---------------------------------------------------------------------------
// Volume levels are in 1/100 dB, 0 being full level and -10,000 silence; a
// pan of -10,000 sounds on the left side only, 10,000 on the right only.
inline constexpr int kSoundVolumeMin = -10000;
inline constexpr int kSoundPanLeft = -10000;
inline constexpr int kSoundPanRight = 10000;
inline constexpr int kSoundVolumeSlots = 8;

// ---- Buffer memory ----------------------------------------------------------------------
// Reference-counted sample memory that self-mixed buffers and their
// duplicates share. One allocation holds this record and the samples.
struct SoundBufferMemory {
  void* Samples;        // 16-byte aligned
  void* StereoSamples;  // the two-channel copy of an XAudio2 mono voice, else null
  std::uint32_t Size;   // bytes of Samples
  std::int32_t RefCount;
};

// ---- Playback buffer ----------------------------------------------------------------------
enum SoundBufferKind : int {
  SoundBufferKind_SelfMix = 0,
  SoundBufferKind_DirectSound = 1,
  SoundBufferKind_XAudio2 = 2,
};

struct SoundBufferData {
  std::int32_t Valid;
  std::int32_t Pan;
  std::int32_t Volume[kSoundVolumeSlots];
  std::int32_t Frequency;         // Hz; -1 = the data's own rate
  std::int32_t FrequencyChanged;  // the device clock no longer maps to the data
  std::int32_t Length;            // samples (frames)
  standin::WAVEFORMATEX Format;
  SoundBufferMemory* Memory;      // self-mixed and XAudio2 kinds
  std::int32_t Playing;           // only through SoundBuf_LoadPlaying / SoundBuf_StorePlaying
  std::int32_t WritePosition;     // samples
  std::int32_t PlayPosition;      // samples: the next one to mix
  double ExactPosition;           // play position with its fraction while resampling
  double Fraction;                // the fraction alone, kept exact from one mixing pass to the next
  std::int32_t Resampling;
  std::int32_t Loop;
  // Written by the game thread, read by the mixer without a lock (whole
  // 32-bit stores through SoundBuf_StoreFactor).
  float PanFactor;                // -1.0 left only .. 1.0 right only
  float VolumeFactor;             // linear gain
  std::int32_t TailState;         // XAudio2 reverb tail
  std::int32_t TailTime;
  std::int32_t ClockBaseValid;
  std::int64_t ClockBase;         // buffer sample at device-clock sample 0
  std::int32_t InMixList;
  PtrList MixListNode;
  std::int32_t Is3D;
  float Position3D[3];
  float Front3D[3];
  float Top3D[3];
  float Velocity3D[3];
  float Cone3D[4];                // inner angle, outer angle, inner volume, outer volume
  float Radius3D;
  std::int32_t Needs3DApply;
  float Volume3D;                 // own 3D model: distance-and-cone gain
  float Pan3D;                    // own 3D model: -0.8 .. 0.8
  // Platform part.
  standin::IDirectSoundBuffer* DSBuffer;
  standin::IXAudio2SourceVoice* XAudio2Voice;
  standin::IXAudio2SubmixVoice* XAudio2Submix;  // 3D only: the reverb path
  standin::IUnknown* XAudio2Reverb;             // 3D only: the submix's effect
  SOUNDBUFFER_CALLBACK* XAudio2Callback;
  standin::XAUDIO2FX_REVERB_PARAMETERS XAudio2ReverbParameters;
  std::int32_t XAudio2Channels;       // the voice's: two for a mono 2D buffer
  std::int32_t XAudio2FlushPending;   // a new position: the voice's queue is dropped at its next pass
  standin::X3DAUDIO_EMITTER Emitter;  // its cone and azimuths are pointed at when used
  standin::X3DAUDIO_CONE EmitterCone;
  float EmitterAzimuths[kSoundVolumeSlots];
};

// The playing flag is cleared by the mixing thread when the data ends and
// read by the sound thread and the game thread, which do not all hold the
// mixer's lock: it is read and written whole, as an atomic.
inline std::int32_t SoundBuf_LoadPlaying(SoundBufferData* buffer) {
  return std::atomic_ref<std::int32_t>(buffer->Playing).load(std::memory_order_acquire);
}
inline void SoundBuf_StorePlaying(SoundBufferData* buffer, std::int32_t playing) {
  std::atomic_ref<std::int32_t>(buffer->Playing).store(playing, std::memory_order_release);
}

// ---- Handle records -----------------------------------------------------------------------
inline constexpr int kSoundHandleBufferMax = 10;
inline constexpr int kSoundHandleMaxCount = 32768;
inline constexpr int kSoftSoundHandleMaxCount = 8192;
inline constexpr int kMusicHandleMaxCount = 256;

// ---- Stream sources ---------------------------------------------------------------------
// Up to three sources are played in sequence; the record keeps room for a
// fourth.
inline constexpr int kStreamSoundSourceRoom = 4;
inline constexpr int kStreamSoundSourceMax = 3;
// Where a source's data lives while it plays.
inline constexpr int kStreamSourcePcmImage = 0;   // decoded PCM, held as a WAVE image
inline constexpr int kStreamSourceFileImage = 2;  // the compressed file, held in memory
inline constexpr int kStreamSourceFile = 3;       // read from the caller's stream while playing
// A loop count whose low byte is this loops the source without end.
inline constexpr int kStreamLoopEndless = 255;

struct StreamSoundSource {
  std::int32_t LoopCount;
  std::int32_t Kind;
  void* Image;  // the WAVE image (kind 0) or the file image (kind 2); null for kind 3
  std::int64_t ImageSize;
  StreamData Stream;               // a memory stream over Image (kinds 0 and 2)
  std::int64_t LoopPoint;          // sample frames; where an endless loop resumes
  std::int64_t LoopStartPosition;  // sample frames; where reading jumps back; -1 none
  SoundConvertState Convert;
};

// A Sound handle: one sound's PCM with up to ten buffers that play it, or a
// stream sound that refills its one buffer while it plays.
struct SoundHandleData {
  HandleHeader Header;
  HandleList Sound3DNode;
  std::int32_t Is3D;
  std::int32_t In3DPlayingList;
  HandleList Sound3DPlayingNode;
  std::int32_t InPlayingList;
  HandleList PlayingNode;
  std::int32_t InAutoDeleteList;
  HandleList AutoDeleteNode;
  std::int32_t KeepFlag;          // survives DeleteAllSoundHandles
  std::int32_t BufferCount;
  std::int32_t PausedBySystem[kSoundHandleBufferMax];
  std::int32_t WasPlaying[kSoundHandleBufferMax];
  SoundBufferData Buffers[kSoundHandleBufferMax];
  standin::WAVEFORMATEX Format;
  std::int32_t IsStream;
  HandleList StreamNode;
  std::int32_t StreamActive;
  std::int32_t StreamPlaying;
  std::int64_t StreamTotalSamples;  // sample frames of the whole stream sound
  std::uint32_t PcmBytes;
  void* Pcm;
  std::int32_t* PcmRefCount;      // shared by duplicates
  std::int32_t CurrentBuffer;
  std::int32_t ReverbFlag;
  std::int32_t ChannelVolumeDb[kSoundVolumeSlots];
  std::int32_t ChannelVolume255[kSoundVolumeSlots];
  std::int32_t Pan;
  std::int32_t Frequency;
  float Position3D[3];
  float Radius3D;
  float Velocity3D[3];

  // Stream sound fields. Positions in the buffer are bytes; StreamActive
  // means prepared for playing and refilled by the sound thread.
  std::int32_t StreamPlayType;
  std::int32_t StreamLinkHandle;  // always -1: no loader shares a buffer
  std::int32_t StreamLinkerCount;
  std::int32_t StreamOwnerHandle;
  std::int32_t StreamDeletePending;
  std::uint32_t StreamBufferSize;
  std::int32_t StreamWritePosition;  // -800: nothing written since the last preparation
  std::int32_t StreamGuardPosition;  // oldest buffer byte still wanted
  StreamSoundSource StreamSources[kStreamSoundSourceRoom];
  std::uint8_t StreamCloseFlags[kStreamSoundSourceRoom];
  std::int32_t StreamSourceCount;
  std::int32_t StreamCurrentSource;
  std::int32_t StreamLoopCounter;
  std::int64_t StreamBytesRead;    // PCM bytes taken from the current source
  std::int32_t StreamFileFlag;     // a source reads from a file while playing
  std::int64_t StreamPlayedBytes;  // the play position within the sound, across loops
  std::uint32_t StreamLastBufferPosition;
  std::uint8_t StreamEndOfData;
  std::uint8_t StreamWrapPending;
  std::uint8_t StreamPlayedThrough;
  std::int64_t StreamWrapTarget;  // played bytes at the pending jump's destination
  std::int32_t StreamStopAfterLoop;
  std::uint32_t StreamEndBufferPosition;
  std::uint32_t StreamEndPlayPosition;
  std::uint32_t StreamWrapBufferPosition;
};

// A SoftSound handle: either a plain array of samples that the library
// processes itself, or a player, a small streaming voice that plays the
// samples queued into its ring buffer.
struct SoftSoundHandleData {
  HandleHeader Header;
  std::int32_t IsPlayer;
  standin::WAVEFORMATEX Format;   // PCM (tag 1) or float (tag 3, 32 bits)
  // Plain soft sound.
  std::int64_t SampleCount;       // sample frames
  void* Samples;                  // SampleCount × block align bytes
  // Player.
  HandleList PlayerNode;
  std::int32_t QueuedSamples;     // frames waiting in Queue
  RingBuffer Queue;
  std::int32_t PausedBySystem;
  std::int32_t WasPlaying;
  SoundBufferData Buffer;         // one second, looping
  std::uint32_t BufferBytes;
  std::int32_t WritePosition;     // bytes
  std::int32_t EndPosition;       // bytes where the queued data ran out; -1 none
  std::int32_t LastPlayPosition;  // bytes
  std::int32_t EndPassed;
  std::int32_t RefillFar;         // 51/256 s in bytes (kept, unused)
  std::int32_t RefillNear;        // 8/256 s in bytes: how far ahead the feed stays
  std::int32_t Playing;
};

// A Music handle: one piece of MIDI music for the platform's music player.
struct MusicHandleData {
  HandleHeader Header;
  std::int32_t Playing;
  std::int32_t PlayState;         // the segment was seen playing
  std::int32_t Volume;            // 0..255
  void* MidiData;                 // MemAlloc block, zeroed before it is freed
  std::uint32_t MidiDataSize;
  void* PlatformMusic;            // the platform's segment object
};

// The music that plays now: a Sound handle (kind 1) or a Music handle.
inline constexpr int kCurrentMusicIsSound = 1;
struct CurrentMusicRecord {
  std::int32_t Handle;            // -1 none
  std::int32_t Kind;
};
extern CurrentMusicRecord CurrentMusic;

// ---- Tone buffers -------------------------------------------------------------------------
inline constexpr int kBeepToneBufferCount = 3;
inline constexpr int kBeepToneSamples = 22050;  // half a second of 16-bit mono at 44,100 Hz
inline constexpr int kBeepToneRefill = 5512;

struct BeepToneBuffer {
  SoundBufferData Buffer;
  std::int32_t WritePosition;
  std::int32_t WaveIndex;
  std::int32_t WaveLength;
  std::int16_t* Wave;             // allocated with MemAlloc
  std::int32_t VolumeRestorePending;
  std::int32_t VolumeRestoreTime;
  std::int32_t StopPending;
  std::int32_t StopTime;
};

// ---- The sound system ----------------------------------------------------------------------
inline constexpr int kSoundSineTableSize = 65536;
inline constexpr int kDefaultSoundSampleRate = 44100;

struct SoundListener3D {
  float Position[3];
  float Front[3];
  float InnerAngle;
  float OuterAngle;
  float InnerVolume;
  float OuterVolume;
  float Right[3];
};

struct SoundLoadSettings {
  std::int32_t LoadKind;
  std::int32_t PitchChange;
  float PitchRate;
  std::int32_t SpeedChange;
  float SpeedRate;
  std::int32_t OggBytesPerSample;
  std::int32_t IgnoreLoopPoints;
  std::int32_t DecoderDisableBits;
  std::int32_t DecoderVariant;
  std::int64_t LoopStartTime;
  std::int64_t LoopStartSample;
  std::int64_t LoopEndTime;
  std::int64_t LoopEndSample;
};

// The load settings as one load sees them, taken when the load starts.
struct LoadSoundParams {
  std::int32_t KeepFlag;
  std::int32_t Is3D;
  std::int32_t LoadKind;  // 0 PCM in memory, 2 stream from a memory image, 3 stream from the file
  std::int32_t PitchChange;
  float PitchRate;
  std::int32_t SpeedChange;
  float SpeedRate;
  std::int64_t LoopStartTime;  // ms
  std::int64_t LoopStartSample;
  std::int64_t LoopEndTime;  // ms
  std::int64_t LoopEndSample;
  std::int32_t IgnoreLoopPoints;
  std::int32_t DecoderDisableBits;
  std::int32_t OggBytesPerSample;
  std::int32_t DecoderVariant;
};

// A loop range is asked for when the two times or the two samples differ.
inline bool LoopRangeRequested(const LoadSoundParams* params) {
  return params->LoopStartTime != params->LoopEndTime || params->LoopStartSample != params->LoopEndSample;
}

struct SoundSystemState {
  std::int32_t Initialized;
  std::int32_t OutputSampleRate;
  SoundListener3D Listener;
  std::int32_t VolumeCurveFlag;
  std::int32_t XAudio2Flag;
  SoundLoadSettings LoadSettings;

  HandleList Sound3DListFirst, Sound3DListLast;
  HandleList Sound3DPlayingListFirst, Sound3DPlayingListLast;
  HandleList PlayingSoundListFirst, PlayingSoundListLast;
  HandleList StreamSoundListFirst, StreamSoundListLast;
  HandleList SoftSoundPlayerListFirst, SoftSoundPlayerListLast;
  HandleList AutoDeleteSoundListFirst, AutoDeleteSoundListLast;
  PtrList SelfMixBufferListFirst, SelfMixBufferListLast;

  CriticalSectionInfo Sound3DListLock;
  CriticalSectionInfo Sound3DPlayingListLock;
  CriticalSectionInfo SelfMixLock;
  CriticalSectionInfo PlayingSoundListLock;
  CriticalSectionInfo StreamSoundListLock;
  std::int32_t LocksReady;        // the five locks exist

  std::int16_t SoundSineTable[kSoundSineTableSize];
  std::int16_t Pcm8To16Table[256];
  BeepToneBuffer BeepTones[kBeepToneBufferCount];
  std::int32_t PlayingBeepTone;   // -1 none
};

extern SoundSystemState SoundSystemData;

// Holds SelfMixLock for a scope. The lock exists only between the sound
// system's start-up and its shut-down; outside that span no mixer or voice
// runs to race with, and the scope takes nothing.
class MixLockScope {
 public:
  MixLockScope() : locked_(SoundSystemData.LocksReady != 0) {
    if (locked_) CRITSECT_LOCK(&SoundSystemData.SelfMixLock);
  }
  ~MixLockScope() {
    if (locked_) CritSect_Unlock(&SoundSystemData.SelfMixLock);
  }
  MixLockScope(const MixLockScope&) = delete;
  MixLockScope& operator=(const MixLockScope&) = delete;

 private:
  bool locked_;
};

// ---- Start-up and shut-down ------------------------------------------------------------------
// Returns 0; -1 on a second call, or when any step fails, after undoing
// what it had built.
int StartupSoundSystem();
// 0, or -1 when the output shut-down fails.
int ShutdownSoundSystem();
// Removes all Sound handles except those marked to be kept; -1 while the
// system is down.
int DeleteAllSoundHandles();
// Sets the output rate used by the next start-up (0 = 44,100 Hz).
int SetSoundOutputSampleRate(int rate);
int SetSoundVolumeCurveFlag(int flag);

// ---- Periodic work ----------------------------------------------------------------------------
// Each returns -1 without doing anything while no output exists.
int ProcessStreamSounds();
int ProcessSoftSoundPlayers();
int ProcessSoundBufferCycles();
int RefreshPlayingSoundList();
int DeleteFinishedAutoDeleteSounds();
int ProcessMusicHandles();
int ProcessAudioDeviceChange();
// The message pump's share of the sound work: the four thread entries when
// there is no sound thread, then the auto-delete sweep, the music step and
// the device-change check.
int ProcessSoundSystemFromPump();
// Stops and deletes the current music at the library end; 0.
int StopCurrentMusic();

// ---- Handle-type callbacks ---------------------------------------------------------------------
void SoundHandle_Init(HandleHeader* data);
int SoundHandle_Delete(HandleHeader* data);
void SoundHandle_Dump(HandleHeader* data);
int SoftSoundHandle_Delete(HandleHeader* data);
void MusicHandle_Init(HandleHeader* data);
int MusicHandle_Delete(HandleHeader* data);

// ---- Sound handles -----------------------------------------------------------------------------
// Every operation returns -1 while no output runs or for a value that is not
// a valid Sound handle.
inline constexpr int kSoundPlayNormal = 0;      // returns once the sound ended
inline constexpr int kSoundPlayBackground = 1;
inline constexpr int kSoundPlayLoop = 3;

// samples × 1,000 / rate through a 128-bit product, truncated toward zero:
// the millisecond a sample plays in (a rate of 0 gives 0).
std::int64_t SamplesToMilliseconds(int rate, std::int64_t samples);
// ms × rate / 1,000 through a 128-bit product, rounded away from zero: the
// first sample of that millisecond. A time told by SamplesToMilliseconds
// and set again tells the same time (a position rounded down would fall in
// the millisecond before wherever the rate is not a whole number of samples
// a millisecond, at 44,100 Hz nearly everywhere). A rate of 0 gives 0.
std::int64_t MillisecondsToSamples(int rate, std::int64_t milliseconds);

// The handle's record, or null while no output runs or for a value that is
// not a live Sound handle.
SoundHandleData* GetSoundHandleData(int handle);
// A new, empty Sound handle, or -1.
// With `reuseHandle` (not -1) the new handle takes over that value.
int CreateSoundHandle(int is3D, int keepFlag, int asyncFlag, int reuseHandle = -1);
// Makes the handle's buffers: `count` buffers sharing one block of `bytes`
// bytes for a normal sound (fewer when a later one cannot be made), or the
// single buffer of a stream sound. With a link handle (-1 = none) the format
// and size come from it and the buffers share its sample memory. 0 or -1.
int CreateSoundHandleBuffers(const standin::WAVEFORMATEX* format, std::uint32_t bytes, int streamFlag, int count,
                             int handle, int linkHandle, int asyncFlag);
// A new handle that plays the source's PCM with `count` buffers (at most
// ten; one for a 3D sound), or -1. Stream sounds cannot be duplicated.
int DuplicateSoundHandle(int source, int count);
int PlaySoundHandle(int handle, int playType, int topFlag);
// Mode 0 stops now; mode 1 lets each playing buffer run on to its end.
int StopSoundHandle(int handle, int mode);
// 1 playing, 0 not, -1 bad handle.
int CheckSoundHandlePlaying(int handle);
int SetSoundHandleVolume(int volume, int handle);          // 0..255
int SetSoundHandleVolumeDb(int volume, int handle);        // 1/100 dB + 10,000
int GetSoundHandleVolumeDb(int slot, int handle);          // 1/100 dB + 10,000
int SetSoundHandlePan(int pan, int handle);
int GetSoundHandlePan(int handle);
int SetSoundHandleFrequency(int frequency, int handle);    // -1 = the data's own rate
int GetSoundHandleFrequency(int handle);
std::int64_t GetSoundHandleCurrentPosition(int handle);    // bytes
int SetSoundHandleCurrentPosition(std::int64_t bytes, int handle);
std::int64_t GetSoundHandleCurrentTime(int handle);        // ms
int SetSoundHandleCurrentTime(std::int64_t milliseconds, int handle);
std::int64_t GetSoundHandleTotalSamples(int handle);
std::int64_t GetSoundHandleTotalTime(int handle);
// Stops (1) or restarts (0) every playing sound for a window that lost or
// regained the focus; 0, or -1 before start-up.
int SetAllSoundHandlesPaused(int pauseFlag);
// One buffer's share of the window pause: 1 stops a playing buffer and marks
// it, 0 restarts a marked buffer that was playing and clears the mark.
// Buffers that no output plays are left alone.
void SoundBuf_PauseForWindow(SoundBufferData* buffer, int pauseFlag, std::int32_t* pausedBySystem,
                             std::int32_t* wasPlaying);

// Holds the Sound handle-type lock for a scope: the lock the sound thread
// keeps for its whole pass.
class SoundHandleLock {
 public:
  SoundHandleLock() : lock_(&HandleManagerArray[HandleType_Sound].Lock) { CRITSECT_LOCK(lock_); }
  ~SoundHandleLock() { CritSect_Unlock(lock_); }
  SoundHandleLock(const SoundHandleLock&) = delete;
  SoundHandleLock& operator=(const SoundHandleLock&) = delete;

 private:
  CriticalSectionInfo* lock_;
};

// ---- Stream sounds: what the handle operations hand over to the stream layer ----------------------
int PlayStreamSoundHandle(SoundHandleData* sound, int playType, int topFlag);
int StopStreamSoundHandle(SoundHandleData* sound);
// Mode 0 stops now; mode 1 ends the sound after the current pass of its
// last source.
int StopStreamSoundHandle(SoundHandleData* sound, int mode);
int CheckStreamSoundHandlePlaying(SoundHandleData* sound);
std::int64_t GetStreamSoundHandleCurrentPosition(SoundHandleData* sound);
int SetStreamSoundHandleCurrentPosition(SoundHandleData* sound, std::int64_t bytes);

// ---- Stream sounds ------------------------------------------------------------------------------
// Adds one source to a Sound handle (a fresh handle becomes a stream sound).
// `closeFlag` gets 1 when the caller should close its stream now, 0 when the
// source keeps reading it (kind 3). 0 or -1.
int AddSreamSound(LoadSoundParams* params, const StreamData* stream, int loopCount, int handle, int kind,
                  int* closeFlag, int linkHandle, int asyncFlag);
int AddStreamSoundFile(LoadSoundParams* params, const char16_t* path, int loopCount, int handle, int kind,
                       int linkHandle, int asyncFlag);
int AddStreamSoundMemImage(LoadSoundParams* params, const void* image, std::uint64_t size, int loopCount, int handle,
                           int kind, int linkHandle, int asyncFlag);
// Readies a stream that is not active: its source is sought to where
// reading stands and the ring gets its initial data.
int PrepareStreamForPlay(int handle, int asyncFlag);
// One refill step; -1 when the play position lies outside the written span.
int ProcessStreamSound(int handle, int asyncFlag);
// Advances the played bytes to the buffer's play position (-1: read it).
int UpdateStreamPlayPosition(int handle, std::int64_t bufferPosition, int asyncFlag);
int GetStreamBuffer(SoundHandleData* sound, SoundBufferData** buffer, int takeOver);
int SeekStreamSound(std::int64_t bytes, int handle, int asyncFlag);
// Ends the converters and frees the images and streams of every source.
void ReleaseStreamSoundSources(SoundHandleData* sound);
// Copies the handle's PCM into each of its buffers; 0 or -1 (logged).
int FillSoundHandleBuffers(SoundHandleData* sound);

// ---- Loading and loop points -----------------------------------------------------------------------
void InitLoadSoundParams(LoadSoundParams* params);
// 0..3 (1 is stored as 0); -1 for any other value.
int SetSoundLoadMode(int kind);
int SetSoundLoadIgnoreLoopPoints(int flag);
// A new Sound handle from a sound file image (the image stays the caller's),
// or -1. With asynchronous loading on (GetUseASyncLoad) the handle comes back
// at once, marked as loading, and a load job fills it from its own copy of
// the image (the caller may free the image once the call returns); a
// failed job deletes the handle.
int LoadSoundFromMemoryImage(const void* image, std::uint64_t size, int bufferCount, int linkHandle);
// A new Sound handle from a sound file, or -1; loaded as a job, as above,
// when `asyncFlag` is set or asynchronous loading is on.
int LoadSoundFile(LoadSoundParams* params, const char16_t* path, int bufferCount, int linkHandle, int asyncFlag,
                  void* asyncJob);
// The Sound or SoftSound handle whose load job runs on the calling thread,
// or -1: the job reaches its own handle without waiting for itself.
int Sound_GetLoadingHandleOnThread();
void Sound_SetLoadingHandleOnThread(int handle);
// Runs `load` as the load job of `handle` on this thread and records its
// result on the handle; a failure deletes it.
template <typename Load>
void Sound_RunLoadJob(int handle, Load&& load) {
  const int outer = Sound_GetLoadingHandleOnThread();
  Sound_SetLoadingHandleOnThread(handle);
  const int result = load();
  Sound_SetLoadingHandleOnThread(outer);
  Handle_FinishASyncLoad(handle, result, result != 0);
}
// What a queued sound or soft-sound load reads: an absolute path, or the
// job's own copy of a file image.
struct QueuedSoundSource {
  const char16_t* path = nullptr;
  const void* image = nullptr;
  std::uint64_t size = 0;
};
// Packs the source among a job's parameters (the ASyncParam_* rules); -1
// when it cannot be packed.
int Sound_PutQueuedSource(void* block, int* offset, const char16_t* path, const void* image, std::uint64_t size);
QueuedSoundSource Sound_GetQueuedSource(const void* block, int* offset);
// Path in the current char-string format; a "wav" file streams from the
// file, anything else from a memory image.
int LoadBackgroundMusic(const char* path);
int LoadBackgroundMusicW(const char16_t* path);
int LoadSoundMemByMemImageBase(LoadSoundParams* params, int handle, const void* image, std::uint64_t size,
                               int bufferCount, int linkHandle, int asyncFlag);
// The loop points of a "_loop.txt" side file in sample frames; 0 or -1.
int ReadLoopTextFile(const char16_t* path, std::int64_t* loopStart, std::int64_t* loopEnd);
// The same for the file's bytes already in memory.
int ReadLoopTextImage(const void* image, std::uint64_t size, std::int64_t* loopStart, std::int64_t* loopEnd);
// The side file's path for a sound path, bounded by `bytes`.
int MakeLoopTextPath(const char16_t* soundPath, char16_t* out, std::size_t bytes);
int ApplyLoopSamples(std::int64_t start, std::int64_t end, int handle);
int ApplyLoopTimes(std::int64_t start, std::int64_t end, int handle);
// Position -1 removes the setting. 0 or -1.
int SetSoundHandleLoopPointSample(std::int64_t sample, int handle);
int SetSoundHandleLoopPointTime(std::int64_t milliseconds, int handle);
int SetSoundHandleLoopStartSample(std::int64_t sample, int handle);
int SetSoundHandleLoopStartTime(std::int64_t milliseconds, int handle);
// Rebuilds a normal sound as a stream; the handle value stays.
int ConvertSoundHandleToStream(int handle);
// Whole files and streams in one MemAlloc block that the caller frees.
int ReadWholeFile(const char16_t* path, void** image, std::uint64_t* size, int logFlag);
int ReadWholeStream(const StreamData* stream, void** image, std::uint64_t* size);
// A RIFF WAVE image of the PCM in one MemAlloc block.
int BuildWaveFileImage(void** image, std::uint64_t* size, const standin::WAVEFORMATEX* format, const void* pcm,
                       std::uint64_t pcmSize);

// ---- Buffer memory ---------------------------------------------------------------------------
// count + 32 bytes, or 3 × count + 64 with the two-channel copy; null when
// out of memory.
SoundBufferMemory* AllocSoundBufferMemory(std::uint32_t bytes, int withStereoCopy);
SoundBufferMemory* RetainSoundBufferMemory(SoundBufferMemory* memory);
// Drops one reference and frees the block at 0.
void ReleaseSoundBufferMemory(SoundBufferMemory* memory);
// Records the float-mix flag and the block size for the mixer and makes a
// zeroed work buffer of frames × 8 bytes; 0 or -1 (logged).
int SetupSelfMixWorkBuffer(int floatMix, int frames);

// ---- Playback buffer layer ------------------------------------------------------------------
// The kind every buffer has under the output in use.
SoundBufferKind SoundBuf_Kind();
int SoundBuf_Create(SoundBufferData* buffer, std::uint32_t bytes, const standin::WAVEFORMATEX* format,
                    SoundBufferData* source, int is3D);
int SoundBuf_Duplicate(SoundBufferData* buffer, SoundBufferData* source, int is3D);
int SoundBuf_Release(SoundBufferData* buffer);
int SoundBuf_IsPlaying(SoundBufferData* buffer);
int SoundBuf_Play(SoundBufferData* buffer, int loop);
int SoundBuf_Stop(SoundBufferData* buffer, int reverbOff);
int SoundBuf_GetPosition(SoundBufferData* buffer, std::uint32_t* playBytes, std::uint32_t* writeBytes);
int SoundBuf_SetPosition(SoundBufferData* buffer, std::uint32_t bytes);
int SoundBuf_GetFrequency(SoundBufferData* buffer, std::uint32_t* hz);
int SoundBuf_SetFrequency(SoundBufferData* buffer, std::uint32_t hz);
int SoundBuf_GetPan(SoundBufferData* buffer, std::int32_t* pan);
int SoundBuf_SetPan(SoundBufferData* buffer, std::int32_t pan);
int SoundBuf_GetVolume(SoundBufferData* buffer, int slot, std::int32_t* volume);
int SoundBuf_SetVolume(SoundBufferData* buffer, int slot, std::int32_t volume);
int SoundBuf_SetVolumeAll(SoundBufferData* buffer, std::int32_t volume);
int SoundBuf_ApplyVolume(SoundBufferData* buffer);
int SoundBuf_Lock(SoundBufferData* buffer, std::uint32_t offset, std::uint32_t bytes, void** area1,
                  std::uint32_t* bytes1, void** area2, std::uint32_t* bytes2);
int SoundBuf_Unlock(SoundBufferData* buffer, void* area1, std::uint32_t bytes1, void* area2, std::uint32_t bytes2);
int SoundBuf_Set3DPosition(SoundBufferData* buffer, float x, float y, float z);
int SoundBuf_Set3DVelocity(SoundBufferData* buffer, float x, float y, float z);
int SoundBuf_Set3DRadius(SoundBufferData* buffer, float radius);
int SoundBuf_Apply3D(SoundBufferData* buffer, int force);
// -1 when nothing more is to be done (always, unless XAudio2 plays).
int SoundBuf_StepCycle(SoundBufferData* buffer);
int SoundBuf_HasPlatformBuffer(const SoundBufferData* buffer);
int SoundBuf_IsPlayingPlatform(SoundBufferData* buffer);
int SoundBuf_Apply3DPlatform(SoundBufferData* buffer);
int SoundBuf_UnlockPlatform(SoundBufferData* buffer, void* area1, std::uint32_t bytes1, void* area2,
                            std::uint32_t bytes2);

// ---- Gain and pan arithmetic ---------------------------------------------------------------------
// 10^(level / 2,000), 0 at -10,000 and below.
float SoundLevelToGain(std::int32_t level);
// -1.0 / 1.0 at the ends, 0 at the centre, else sign × (1 − 10^(−|pan| / 2,000)).
float SoundPanToFactor(std::int32_t pan);
// Folds a level (already within -10,000..0) and a pan into one volume and a
// pan that lowers only the quieter side, the form DirectSound takes.
void SoundComposeLevelPan(std::int32_t level, std::int32_t pan, std::int32_t* volume, std::int32_t* composedPan);
// The level of a 3D buffer: its first slot lowered by the own 3D model's
// gain and a negative side balance, in -10,000..0.
std::int32_t SoundBuf_Level3D(const SoundBufferData* buffer);
// Per-channel linear levels of an XAudio2 voice: eight slots, a mono or
// stereo voice's second slot carrying the first slot's level and the pan.
void SoundBuf_XAudio2ChannelLevels(const SoundBufferData* buffer, float levels[kSoundVolumeSlots]);

// ---- Software mixer ------------------------------------------------------------------------------
// Adds every playing self-mixed buffer into `frames` output frames: out0 and
// out1 are the first and second channel of the first frame, `step` the bytes
// from one frame to the next. 0, or -1 when self-mixing is off.
int MixPlayingBuffers(void* out0, void* out1, int step, int frames);

// Clears every value of the sound system, its output and the mixer. For tests.
void Sound_ResetForTests();
// Clears the record of the window layer's pause requests. For tests.
void SoftSound_ResetPauseStateForTests();

// ---- Pausing soft-sound players while the window is inactive ---------------------------
// What the window layer last asked of the players, with the number of pause
// and resume requests: the window tests read it.
struct SoundPauseStateRecord {
  std::int32_t softSoundPlayersPaused;
  std::int32_t pauseCalls;   // calls with 1
  std::int32_t resumeCalls;  // calls with 0
};

// 1 stops every playing soft-sound player and remembers it; 0 restarts them.
// 0, or -1 before start-up or while no output runs.
int SetAllSoftSoundPlayersPaused(int flag);
// The MIDI output's notification step (the main window's MCI notice).
int ProcessMidiNotification();
const SoundPauseStateRecord& GetSoundPauseState();

// ---- Soft sounds ---------------------------------------------------------------------------------
// A plain soft sound of the given format; bits are 32 whenever the float
// flag is set. A new handle, or -1.
int MakeSoftSound(int channels, int bits, int rate, std::int64_t sampleCount, int isFloat);
// The full form: a player when `isPlayer` is set, the format of
// `templateHandle` (not -1) in place of the given one. Waits while the
// window is inactive; -1 before start-up.
int MakeSoftSoundBase(int isPlayer, int channels, int bits, int rate, std::int64_t sampleCount, int isFloat,
                      int templateHandle, int asyncFlag);
// Sets up a fresh SoftSound handle; 0 or -1.
int AddSoftSoundData(int handle, int isPlayer, int channels, int bits, int rate, int isFloat,
                     std::int64_t sampleCount);
// Decodes a whole sound file (by path, or the image when the path is null)
// into a plain soft sound; a new handle or -1. With `asyncFlag` the decoding
// is queued as a loading job and the handle comes back at once (the job
// keeps its own copy of the image); the public loads set it while
// asynchronous loading is on.
int LoadSoftSoundBase(const LoadSoundParams* params, const char16_t* path, const void* image, std::uint64_t size,
                      int asyncFlag);
int LoadSoftSound(const char16_t* path);
int LoadSoftSoundFromMemoryImage(const void* image, std::uint64_t size);
// Plain soft sounds only; a player is refused with -1.
int DeleteSoftSound(int handle);
int GetSoftSoundFormat(int handle, int* channels, int* bits, int* rate, int* isFloat);
std::int64_t GetSoftSoundSampleCount(int handle);
// The record of a live plain soft sound, else null.
SoftSoundHandleData* GetSoftSoundHandleData(int handle);
// Source and destination: plain, equal sample count and channels; the
// directions must fit the operation. 0 or -1.
int ConvertSoftSoundPcmToFloat(int source, int destination);
int ConvertSoftSoundFloatToPcm(int source, int destination);
int CopySoftSoundData(int source, int destination);

// Players. These feed and start one: queued frames go into the ring buffer,
// and ProcessSoftSoundPlayers moves them into the playing buffer.
int MakeSoftSoundPlayer(int channels, int bits, int rate, int isFloat);
int DeleteSoftSoundPlayer(int handle);
int AddSoftSoundPlayerData(int handle, const void* samples, std::int32_t frames);
int StartSoftSoundPlayer(int handle);
int StopSoftSoundPlayer(int handle);
// The player's record (null for anything else).
SoftSoundHandleData* GetSoftSoundPlayerData(int handle);

// ---- Pitch and time stretch ------------------------------------------------------------------------
// Loads the soft sound's samples, changed in pitch and/or stretched in time
// as the settings ask, into `handle` as a float WAVE. 0, or -1..-7 for the
// step that failed.
int RebuildSoundWithPitchAndSpeed(int handle, const LoadSoundParams* params, int softSound, int bufferCount,
                                  void* asyncJob);
// Fills the destination (a different length) with the source's sound at the
// same pitch. 0, or -1 when refused.
int TimeStretchPcm(int source, int destination);
// Fills the destination with the source resampled to its length. 0 or -1.
int ResampleSoftSound(int source, int destination);

// ---- Music handles -----------------------------------------------------------------------------------
// 1 playing, 0 not, -1 bad handle or no output.
int CheckMusicHandlePlaying(int handle);
int StopMusicHandle(int handle);
// A new, empty Music handle (volume 255) holding a copy of the MIDI data
// (none when null), or -1.
int CreateMusicHandle(const void* midiData, std::uint32_t size);

}  // namespace GameLib
