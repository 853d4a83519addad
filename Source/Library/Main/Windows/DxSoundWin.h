// The sound output: the choice of one output at start-up, the sound thread
// that refills streams every 10 ms, the output's shut-down, and the platform
// halves of the buffer operations (DirectSound secondary buffers here, XAudio2
// source voices in DxSoundWinXAudio2.cpp).
//
// The outputs, in the order the choice tries them: the endpoint output in
// shared mode (the library mixes every buffer itself and a render thread
// hands each block to the default audio device, restarting on a new device
// when the default one changes), XAudio2 when asked for (never, in this
// program unless the stand-in's sound-output setting asks for it: each
// buffer is then a source voice that its callback feeds, 3D buffers with a
// reverb submix and X3DAudio placement), and DirectSound (each buffer a
// secondary buffer of the device, with a primary format and a looping silent
// buffer that keeps the device running). Tests may replace the endpoint output by a null self-mixing
// output that nothing drives, and DirectSound by their own device.
#pragma once

#include <cstdint>

#include "DxSound.h"
#include "DxThread.h"
#include "standin/asio.h"
#include "standin/audioclient.h"
#include "standin/dmusic.h"
#include "standin/mmdevice.h"
#include "standin/xaudio2.h"

namespace GameLib {

// Listens for changes of the audio endpoints; the only one that matters is
// a new default playback device for the console role, which sets the
// output's device-changed flag for the message pump to act on.
class D_CMMNotificationClient final : public standin::IMMNotificationClient {
 public:
  standin::HRESULT STDMETHODCALLTYPE QueryInterface(standin::REFIID iid, void** object) override;
  standin::ULONG STDMETHODCALLTYPE AddRef() override;
  standin::ULONG STDMETHODCALLTYPE Release() override;
  standin::HRESULT STDMETHODCALLTYPE OnDeviceStateChanged(standin::LPCWSTR deviceId, standin::DWORD newState) override;
  standin::HRESULT STDMETHODCALLTYPE OnDeviceAdded(standin::LPCWSTR deviceId) override;
  standin::HRESULT STDMETHODCALLTYPE OnDeviceRemoved(standin::LPCWSTR deviceId) override;
  standin::HRESULT STDMETHODCALLTYPE OnDefaultDeviceChanged(standin::EDataFlow flow, standin::ERole role,
                                                            standin::LPCWSTR defaultDeviceId) override;
  standin::HRESULT STDMETHODCALLTYPE OnPropertyValueChanged(standin::LPCWSTR deviceId,
                                                            const standin::PROPERTYKEY key) override;

 private:
  ~D_CMMNotificationClient() = default;
  std::int32_t references_ = 1;  // changed through std::atomic_ref
};

// The reverb parameters of the native reverb effect (the 56-byte layout).
using SoundReverbParameters = standin::XAUDIO2FX_REVERB_PARAMETERS;
static_assert(sizeof(SoundReverbParameters) == 56);

// The listener of the X3DAudio placement, with its cone.
struct SoundX3DListener {
  float Front[3];
  float Top[3];
  float Position[3];
  float Velocity[3];
  float InnerAngle;
  float OuterAngle;
  float InnerVolume;
  float OuterVolume;
  float InnerLowPass;
  float OuterLowPass;
  float InnerReverb;
  float OuterReverb;
};

// One I3DL2 reverb description (52 bytes).
struct SoundI3DL2Reverb {
  float WetDryMix;
  std::int32_t Room;
  std::int32_t RoomHF;
  float RoomRolloffFactor;
  float DecayTime;
  float DecayHFRatio;
  std::int32_t Reflections;
  float ReflectionsDelay;
  std::int32_t Reverb;
  float ReverbDelay;
  float Diffusion;
  float Density;
  float HFReference;
};
static_assert(sizeof(SoundI3DL2Reverb) == 52);

inline constexpr int kSoundReverbPresetCount = 30;
// The I3DL2 presets in the library's order (0 forest, 1 default, ... 29 plate).
extern const SoundI3DL2Reverb kSoundI3DL2ReverbPresets[kSoundReverbPresetCount];
// One I3DL2 description as native reverb parameters.
void ConvertI3DL2Reverb(const SoundI3DL2Reverb& in, SoundReverbParameters* out);
// The first 52 bytes of the converted preset `index` (0..29); -1 unless the
// XAudio2 output runs, 0 (and nothing copied) for a null record.
int SoundOutput_GetReverbPreset(SoundReverbParameters* out, int index);

// ---- Optional outputs -------------------------------------------------------------------------
inline constexpr int kSoundAsioDriverMax = 32;

struct SoundAsioDriver {
  standin::CLSID ClassId;
  char16_t Description[256];
};

struct SoundAsioBufferSizes {
  standin::LONG Minimum;
  standin::LONG Maximum;
  standin::LONG Preferred;
  standin::LONG Granularity;
  standin::LONG Used;
};

// One ASIO sample type: name, container and valid bits, float and
// big-endian flags. Indexed by the driver's type number; unknown numbers
// have a null name.
struct SoundAsioSampleType {
  const char16_t* Name;
  std::int32_t ContainerBits;
  std::int32_t ValidBits;
  std::int32_t IsFloat;
  std::int32_t BigEndian;
};
inline constexpr int kSoundAsioSampleTypeCount = 34;
extern const SoundAsioSampleType kSoundAsioSampleTypes[kSoundAsioSampleTypeCount];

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
  std::int32_t WasapiUserLatencyFlag;
  std::int64_t WasapiUserLatency;  // 100-ns units
  std::int32_t WasapiExclusiveRate;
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
  // The output frame the endpoint clock's zero stands for, and the rate the
  // frames are counted at: a restart on a new device (whose clock starts
  // again at zero) continues from where the clock before it stopped.
  std::uint64_t ClockStartFrames;
  std::uint64_t ClockLastFrames;  // the furthest position read from the clock
  std::int32_t ClockRate;

  SoundDeviceClock DeviceClock;       // the null output's clock (tests)
  std::int32_t DefaultDeviceChanged;  // set by the notification client's thread (std::atomic_ref)

  // Endpoint output.
  standin::IMMDeviceEnumerator* WasapiEnumerator;
  D_CMMNotificationClient* WasapiNotificationClient;
  standin::IMMDevice* WasapiDevice;
  standin::IAudioClient* WasapiClient;
  standin::IAudioClock* WasapiClock;
  standin::IAudioRenderClient* WasapiRenderClient;
  standin::HANDLE WasapiEvent;  // exclusive mode
  standin::HANDLE WasapiThread;
  std::int32_t WasapiThreadRun;  // std::atomic_ref
  std::int64_t WasapiLatency;    // 100-ns units
  std::uint32_t WasapiBufferFrames;
  standin::WAVEFORMATEXTENSIBLE WasapiOutputFormat;

  // DirectSound.
  standin::IDirectSoundBuffer* PrimaryBuffer;
  standin::IDirectSoundBuffer* SilentBuffer;

  // XAudio2: version 2.8 through "XAudio2_8.dll" and its entry points, or
  // the 2.7 engine class with "X3DAudio1_7.dll".
  standin::HMODULE XAudio2Module;
  standin::HMODULE X3DAudioModule;
  decltype(&standin::XAudio2Create) XAudio2CreateFunc;
  decltype(&standin::CreateAudioVolumeMeter) CreateAudioVolumeMeterFunc;
  decltype(&standin::CreateAudioReverb) CreateAudioReverbFunc;
  decltype(&standin::X3DAudioInitialize) X3DAudioInitializeFunc;
  decltype(&standin::X3DAudioCalculate) X3DAudioCalculateFunc;
  standin::IXAudio2* XAudio2Engine;
  std::int32_t XAudio2Version;  // 8 or 7 while the engine runs
  standin::IXAudio2MasteringVoice* MasteringVoice28;
  standin::IXAudio2MasteringVoice* MasteringVoice27;
  standin::DWORD OutputChannelMask;
  std::int32_t OutputChannelCount;
  standin::X3DAUDIO_HANDLE X3DInstance;
  SoundReverbParameters ReverbPresets[kSoundReverbPresetCount];
  SoundX3DListener X3DListener;

  // Optional outputs: selector settings (never set in this program).
  std::int32_t DirectMusicMode;      // 0 none; 1 shared stereo plus reverb; 2 dynamic stereo
  std::int32_t UseAsio;
  std::int32_t AsioDriverIndex;
  std::int32_t UseWaveOut;
  std::int32_t WaveOutSampleRate;    // 0: 44,100 Hz
  std::int32_t WaveOutBlockSetting;  // frames; 0: a thirtieth of a second

  // ASIO.
  std::int32_t AsioDriverCount;
  SoundAsioDriver AsioDrivers[kSoundAsioDriverMax];
  standin::IASIO* AsioDriver;
  SoundAsioBufferSizes AsioSizes;
  standin::ASIOBufferInfo AsioBuffers[2];
  standin::ASIOCallbacks AsioCallbacks;
  std::int32_t AsioSampleType;
  standin::WAVEFORMATEXTENSIBLE SelfMixOutputFormat;

  // waveOut.
  standin::HWAVEOUT WaveOut;
  std::int32_t WaveOutStop;          // set while the output is ending
  standin::WAVEHDR* WaveOutHeaders;  // two, in front of their sample blocks
  std::int32_t WaveOutBlockFrames;

  // DirectMusic.
  standin::IDirectMusicLoader8* DirectMusicLoader;
  standin::IDirectMusicPerformance8* DirectMusicPerformance;

  // MCI music of the Music handles.
  standin::MCIDEVICEID MciDevice;
  std::int32_t MciMusicLoop;         // the playing music loops
  std::int32_t MciPlaying;
  char16_t MidiTempPath[260];
  std::int32_t MidiTempExists;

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
// An endpoint clock reading as output frames since the mixing started.
std::uint64_t SoundOutput_ClockFrames(std::uint64_t position, std::uint64_t frequency);

// What the library's start-up tells the sound output: the number of logical
// processors it read from the system and the message pump that the thread
// stop runs while it waits. A null pump runs none.
void SoundOutput_SetLogicalProcessorCount(int count);
void SoundOutput_SetMessagePump(int (*pump)());
// For tests: the rounds the sound thread has finished (its stream refills,
// buffer cycles and playing-list upkeep) since the program started, and a
// wait (at most `milliseconds`) until they reach `count`; false when the
// time runs out first.
std::uint64_t SoundOutput_GetThreadRounds();
bool SoundOutput_WaitForThreadRounds(std::uint64_t count, int milliseconds);
// Installs the clock that the null output reports (null = none).
void SoundOutput_SetDeviceClock(SoundDeviceClock clock);
// Makes the next start-ups choose the null self-mixing output in place of
// the endpoint output (0: the endpoint output again). For tests that run the
// mixer themselves; the choice is the test harness's and outlives
// SoundOutput_ResetForTests.
void SoundOutput_UseNullOutputForTests(int flag);
// Makes the next start-up skip the endpoint output and run the DirectSound
// start-up on the given object in place of one it creates (null: the normal
// choice again). The object stays the caller's.
void SoundOutput_UseDirectSoundDevice(standin::IDirectSound* device);

// ---- Endpoint output -------------------------------------------------------------------------
// 0 when the output runs; -1 after a failure, which either cleared the
// exclusive flag (shared mode is next) or ruled the output out.
int SoundOutput_StartWasapi();
// Ends the render thread and releases what the start made; safe at any time.
int SoundOutput_StopWasapi();

// ---- ASIO, waveOut and DirectMusic outputs ------------------------------------------------------
// Each start returns 0 when the output runs; -1 after a failure that cleared
// its own setting (the choice moves on). The DirectMusic start returns 1
// when the loader or performance could not be made (mode cleared, the choice
// moves on) and -1 when the sound system must stop.
int SoundOutput_StartAsio();
void SoundOutput_StopAsio();
int SoundOutput_StartWaveOut();
void SoundOutput_StopWaveOut();
int SoundOutput_StartDirectMusic();
void SoundOutput_StopDirectMusic();
// The driver callbacks.
void AsioOnBufferSwitch(standin::LONG halfIndex, standin::ASIOBool direct);
void AsioOnSampleRateChange(standin::ASIOSampleRate rate);
void CALLBACK WaveOutBlockDone(standin::HWAVEOUT device, standin::UINT message, standin::DWORD_PTR instance,
                               standin::DWORD_PTR header, standin::DWORD_PTR parameter);

// ---- Platform side of the Music handles ---------------------------------------------------------
// The main window's MCI notice: a looping song starts again from its
// beginning, anything else closes the device.
void Music_OnMciNotify();
// 1/0 by the output in use, -1 for an unknown mode.
int Music_IsPlayingPlatform(MusicHandleData* music);
int Music_StepPlatform(MusicHandleData* music);
int Music_StopPlatform(MusicHandleData* music);
int Music_ReleasePlatform(MusicHandleData* music);

// ---- XAudio2 output ---------------------------------------------------------------------------
// 0 when the engine started; -1 (setting cleared) otherwise.
int SoundOutput_StartXAudio2();
void SoundOutput_StopXAudio2();
// Gives the X3DAudio listener its defaults (every successful start-up).
void SoundOutput_ResetListener();
// After the choice: the output's channel mask and count (logging the 2.7
// device), then the X3DAudio instance.
void SoundOutput_SetUpXAudio2Device();

// The voice callback of an XAudio2 buffer: feeds the voice from the buffer's
// memory at every pass and moves the write position on at every block end.
using D_IXAudio2VoiceCallback = standin::IXAudio2VoiceCallback;
class SOUNDBUFFER_CALLBACK final : public D_IXAudio2VoiceCallback {
 public:
  explicit SOUNDBUFFER_CALLBACK(SoundBufferData* buffer) : Buffer(buffer) {}
  void STDMETHODCALLTYPE OnVoiceProcessingPassStart(standin::UINT32 bytesRequired) override;
  void STDMETHODCALLTYPE OnVoiceProcessingPassEnd() override {}
  void STDMETHODCALLTYPE OnStreamEnd() override {}
  void STDMETHODCALLTYPE OnBufferStart(void*) override {}
  void STDMETHODCALLTYPE OnBufferEnd(void* context) override;
  void STDMETHODCALLTYPE OnLoopEnd(void*) override {}
  void STDMETHODCALLTYPE OnVoiceError(void*, standin::HRESULT) override {}

  SoundBufferData* Buffer;
};

// ---- XAudio2 half of the buffer operations --------------------------------------------------------
// Creation makes the memory (shared with the source, or new with the
// two-channel copy a mono 2D voice plays from); -1 with nothing left made.
int SoundBuf_CreateXAudio2(SoundBufferData* buffer, std::uint32_t bytes, const standin::WAVEFORMATEX* format,
                           const SoundBufferData* source, int is3D);
void SoundBuf_SetUpEmitter(SoundBufferData* buffer);
void SoundBuf_ReleaseXAudio2(SoundBufferData* buffer);
int SoundBuf_PlayXAudio2(SoundBufferData* buffer);
int SoundBuf_StopXAudio2(SoundBufferData* buffer, int reverbOff);
int SoundBuf_SetPositionXAudio2(SoundBufferData* buffer, std::uint32_t sample);
int SoundBuf_SetFrequencyXAudio2(SoundBufferData* buffer, std::uint32_t hz);
int SoundBuf_ApplyVolumeXAudio2(SoundBufferData* buffer);
int SoundBuf_UnlockXAudio2(SoundBufferData* buffer, void* area1, std::uint32_t bytes1, void* area2,
                           std::uint32_t bytes2);
int SoundBuf_Apply3DXAudio2(SoundBufferData* buffer);
int SoundBuf_StepCycleXAudio2(SoundBufferData* buffer);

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
