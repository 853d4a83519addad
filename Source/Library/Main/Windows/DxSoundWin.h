// The sound output: the choice of one output at start-up, the sound thread
// that refills streams every 10 ms, the output's shut-down, and the platform
// halves of the buffer operations (DirectSound secondary buffers).
//
// Until the audible outputs are built, the choice ends on a null
// self-mixing output: every buffer is self-mixed and nothing calls the mixer
// on its own; whoever wants the output's frames calls MixPlayingBuffers.
#pragma once

#include <cstdint>

#include "DxSound.h"
#include "DxThread.h"

namespace GameLib {

enum SoundThreadStopState : int {
  SoundThreadStop_Running = 0,
  SoundThreadStop_Requested = 1,
  SoundThreadStop_Stopped = 2,
};

// The self-mixed output's sample format.
struct SelfMixFormat {
  std::int32_t Channels;
  std::int32_t ContainerBits;
  std::int32_t ValidBits;
  std::int32_t IsFloat;
  std::int32_t SampleRate;
  std::int32_t ExtensionSize;
};

struct SelfMixLimiter {
  std::int32_t Active;
  float Gain;
  std::int32_t Counter;   // frames since the gain was last set
  std::int32_t Release;   // frames the gain takes to return to 1.0
};

// Reads the output device's clock: position in clock ticks and ticks per
// second; 0, or -1 when the device has no clock.
using SoundDeviceClock = int (*)(std::uint64_t* position, std::uint64_t* frequency);

struct SoundOutputState {
  // Selector settings (nothing in the program sets them).
  std::int32_t UseWasapiExclusive;
  std::int32_t UseXAudio2;
  std::int32_t DirectSoundSoftwareBuffers;
  std::int32_t WasapiRuledOut;

  std::int32_t SelfMixing;
  // The DirectSound object, or the marker value 1 of a self-mixing output;
  // non-null while an output runs.
  void* DeviceObject;
  standin::IDirectSound* DirectSound;

  // Mixer.
  SelfMixFormat MixFormat;
  std::int32_t FloatMix;
  void* WorkBuffer;               // 8 bytes per frame: left and right accumulators
  std::int32_t WorkFrames;
  std::uint64_t TotalMixedFrames;
  SelfMixLimiter Limiter;

  SoundDeviceClock DeviceClock;
  std::int32_t DefaultDeviceChanged;

  // Sound thread.
  ThreadInfo SoundThread;
  std::int32_t SoundThreadStop;   // read and written through std::atomic_ref
  std::int32_t LogicalProcessorCount;
  int (*MessagePump)();           // 0 normally, -1 once the program ends
};

extern SoundOutputState SoundOutputData;

// Chooses and starts the output; 0, or -1 when one runs already or none
// could start.
int SoundOutput_Startup();
// Launches the 10 ms service thread if more than one processor was
// reported; always 0.
int SoundOutput_StartSoundThread();
// Asks the sound thread to stop, runs the message pump while it finishes its
// pass, and joins it; 0.
int SoundOutput_StopSoundThread();
int SoundOutput_Shutdown();
// 1 while an output runs, else 0.
int OutputIsReady();
// The device clock of the output in use; 0, or -1 when there is none.
int SoundOutput_GetClockPosition(std::uint64_t* position, std::uint64_t* frequency);

// What the window layer tells the sound output: the number of logical
// processors (read at start-up) and the message pump that the thread stop
// runs while it waits. A null pump runs none.
void SoundOutput_SetLogicalProcessorCount(int count);
void SoundOutput_SetMessagePump(int (*pump)());
// Installs the clock that the null output reports (null = none).
void SoundOutput_SetDeviceClock(SoundDeviceClock clock);
// Makes the next start-up use DirectSound through the given object in place
// of self-mixing (null: self-mixing again). The object stays the caller's.
void SoundOutput_UseDirectSoundDevice(standin::IDirectSound* device);

// ---- Platform halves of the buffer operations (DirectSound) -------------------------------------
int SoundBuf_CreatePlatform(SoundBufferData* buffer, std::uint32_t bytes, const standin::WAVEFORMATEX* format,
                            const SoundBufferData* source);
void SoundBuf_ReleasePlatform(SoundBufferData* buffer);
int SoundBuf_PlayPlatform(SoundBufferData* buffer, int loop);
int SoundBuf_StopPlatform(SoundBufferData* buffer);
int SoundBuf_GetPositionPlatform(SoundBufferData* buffer, std::uint32_t* playBytes, std::uint32_t* writeBytes);
int SoundBuf_SetPositionPlatform(SoundBufferData* buffer, std::uint32_t bytes);
int SoundBuf_GetFrequencyPlatform(SoundBufferData* buffer, std::uint32_t* hz);
int SoundBuf_SetFrequencyPlatform(SoundBufferData* buffer, std::uint32_t hz);
int SoundBuf_ApplyVolumePlatform(SoundBufferData* buffer);
int SoundBuf_LockPlatform(SoundBufferData* buffer, std::uint32_t offset, std::uint32_t bytes, void** area1,
                          std::uint32_t* bytes1, void** area2, std::uint32_t* bytes2);

void SoundOutput_ResetForTests();

}  // namespace GameLib
