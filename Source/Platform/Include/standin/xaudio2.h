// XAudio2- and X3DAudio-shaped declarations, as the library's sound output
// drives them: an engine with a mastering voice on the host's audio output,
// source voices fed from the caller's memory through a voice callback,
// submix voices with an effect chain (the reverb), per-voice channel volumes,
// output matrices and output filters; and the 3-D calculation that turns a
// listener and an emitter into a matrix, filter coefficients, a reverb level
// and a Doppler factor.
//
// "XAudio2_8.dll" exports XAudio2Create, CreateAudioVolumeMeter,
// CreateAudioReverb, X3DAudioInitialize and X3DAudioCalculate;
// "X3DAudio1_7.dll" the last two. The engine class CLSID_XAudio2_7 makes the
// same engine for callers that initialise it themselves and read the
// device's details, and CLSID_AudioReverb_7 the same reverb effect.
#pragma once

#include "standin/audioclient.h"
#include "standin/ole32.h"
#include "standin/types.h"
#include "standin/winmm.h"

namespace standin {

using UINT32 = std::uint32_t;
using UINT64 = std::uint64_t;

// {5A508685-A254-4FBA-9B82-9A24B00306AF}
inline constexpr CLSID CLSID_XAudio2_7 = {0x5A508685, 0xA254, 0x4FBA, {0x9B, 0x82, 0x9A, 0x24, 0xB0, 0x03, 0x06, 0xAF}};
// {8BCF1F58-9FE7-4583-8AC6-E2ADC465C8BB}
inline constexpr IID IID_IXAudio2_7 = {0x8BCF1F58, 0x9FE7, 0x4583, {0x8A, 0xC6, 0xE2, 0xAD, 0xC4, 0x65, 0xC8, 0xBB}};
// {60D8DAC8-5AA1-4E8E-B597-2F5E2883D484}
inline constexpr IID IID_IXAudio2 = {0x60D8DAC8, 0x5AA1, 0x4E8E, {0xB5, 0x97, 0x2F, 0x5E, 0x28, 0x83, 0xD4, 0x84}};
// {6A93130E-1D53-41D1-A9CF-E758800BB179}
inline constexpr CLSID CLSID_AudioReverb_7 = {
    0x6A93130E, 0x1D53, 0x41D1, {0xA9, 0xCF, 0xE7, 0x58, 0x80, 0x0B, 0xB1, 0x79}};

inline constexpr UINT32 XAUDIO2_DEFAULT_CHANNELS = 0;
inline constexpr UINT32 XAUDIO2_DEFAULT_SAMPLERATE = 0;
inline constexpr UINT32 XAUDIO2_DEFAULT_PROCESSOR = 0xFFFFFFFF;
inline constexpr UINT32 XAUDIO2_COMMIT_NOW = 0;
inline constexpr UINT32 XAUDIO2_SEND_USEFILTER = 0x80;
inline constexpr UINT32 XAUDIO2_END_OF_STREAM = 0x40;
inline constexpr UINT32 XAUDIO2_MAX_BUFFERS_QUEUED = 64;
inline constexpr float XAUDIO2_MAX_FREQ_RATIO = 1024.0f;
inline constexpr float XAUDIO2_MIN_FREQ_RATIO = 1.0f / 1024.0f;
inline constexpr UINT32 XAUDIO2_MAX_CHANNELS = 64;

inline constexpr HRESULT XAUDIO2_E_INVALID_CALL = static_cast<HRESULT>(0x88960001);
inline constexpr HRESULT XAUDIO2_E_DEVICE_INVALIDATED = static_cast<HRESULT>(0x88960004);

// The stream category of a mastering voice (6: game effects).
using AUDIO_STREAM_CATEGORY = UINT32;
inline constexpr AUDIO_STREAM_CATEGORY AudioCategory_GameEffects = 6;

class IXAudio2Voice;

struct XAUDIO2_BUFFER {
  UINT32 Flags;
  UINT32 AudioBytes;
  const BYTE* pAudioData;  // kept by reference until the buffer ends
  UINT32 PlayBegin;        // frames; 0 with PlayLength 0: the whole buffer
  UINT32 PlayLength;
  UINT32 LoopBegin;
  UINT32 LoopLength;
  UINT32 LoopCount;
  void* pContext;
};

struct XAUDIO2_VOICE_STATE {
  void* pCurrentBufferContext;
  UINT32 BuffersQueued;
  UINT64 SamplesPlayed;
};

struct XAUDIO2_SEND_DESCRIPTOR {
  UINT32 Flags;  // XAUDIO2_SEND_USEFILTER
  IXAudio2Voice* pOutputVoice;
};

struct XAUDIO2_VOICE_SENDS {
  UINT32 SendCount;
  XAUDIO2_SEND_DESCRIPTOR* pSends;
};

struct XAUDIO2_EFFECT_DESCRIPTOR {
  IUnknown* pEffect;
  BOOL InitialState;
  UINT32 OutputChannels;
};

struct XAUDIO2_EFFECT_CHAIN {
  UINT32 EffectCount;
  XAUDIO2_EFFECT_DESCRIPTOR* pEffectDescriptors;
};

enum XAUDIO2_FILTER_TYPE : std::int32_t { LowPassFilter = 0, BandPassFilter = 1, HighPassFilter = 2, NotchFilter = 3 };

// Frequency is the filter's own coefficient, 2 × sin(π × cutoff / rate):
// 1.0 leaves the signal as it is, 0 takes everything away.
struct XAUDIO2_FILTER_PARAMETERS {
  XAUDIO2_FILTER_TYPE Type;
  float Frequency;
  float OneOverQ;
};

struct XAUDIO2_VOICE_DETAILS {
  UINT32 CreationFlags;
  UINT32 ActiveFlags;
  UINT32 InputChannels;
  UINT32 InputSampleRate;
};

struct XAUDIO2_DEVICE_DETAILS {
  WCHAR DeviceID[256];
  WCHAR DisplayName[256];
  UINT32 Role;
  WAVEFORMATEXTENSIBLE OutputFormat;
};

// The reverb effect's parameters (56 bytes). Delays in milliseconds, gains
// and filters in decibels, frequencies in Hz, the decay time in seconds.
struct XAUDIO2FX_REVERB_PARAMETERS {
  float WetDryMix;  // percent of the output that is reverb
  UINT32 ReflectionsDelay;
  BYTE ReverbDelay;
  BYTE RearDelay;
  BYTE PositionLeft;
  BYTE PositionRight;
  BYTE PositionMatrixLeft;
  BYTE PositionMatrixRight;
  BYTE EarlyDiffusion;
  BYTE LateDiffusion;
  BYTE LowEQGain;
  BYTE LowEQCutoff;
  BYTE HighEQGain;
  BYTE HighEQCutoff;
  float RoomFilterFreq;
  float RoomFilterMain;
  float RoomFilterHF;
  float ReflectionsGain;
  float ReverbGain;
  float DecayTime;
  float Density;
  float RoomSize;
  BOOL DisableLateField;
};
static_assert(sizeof(XAUDIO2FX_REVERB_PARAMETERS) == 56);

// Called on the engine's thread. Pass start comes before every pass of a
// started source voice with the bytes it needs queued to play the pass
// without a gap; buffer end when the voice has played a buffer out.
class IXAudio2VoiceCallback {
 public:
  virtual void STDMETHODCALLTYPE OnVoiceProcessingPassStart(UINT32 bytesRequired) = 0;
  virtual void STDMETHODCALLTYPE OnVoiceProcessingPassEnd() = 0;
  virtual void STDMETHODCALLTYPE OnStreamEnd() = 0;
  virtual void STDMETHODCALLTYPE OnBufferStart(void* context) = 0;
  virtual void STDMETHODCALLTYPE OnBufferEnd(void* context) = 0;
  virtual void STDMETHODCALLTYPE OnLoopEnd(void* context) = 0;
  virtual void STDMETHODCALLTYPE OnVoiceError(void* context, HRESULT error) = 0;

 protected:
  ~IXAudio2VoiceCallback() = default;
};

class IXAudio2Voice {
 public:
  virtual void STDMETHODCALLTYPE GetVoiceDetails(XAUDIO2_VOICE_DETAILS* details) = 0;
  // Null sends: the mastering voice alone.
  virtual HRESULT STDMETHODCALLTYPE SetOutputVoices(const XAUDIO2_VOICE_SENDS* sends) = 0;
  virtual HRESULT STDMETHODCALLTYPE EnableEffect(UINT32 index, UINT32 operationSet) = 0;
  virtual HRESULT STDMETHODCALLTYPE DisableEffect(UINT32 index, UINT32 operationSet) = 0;
  virtual void STDMETHODCALLTYPE GetEffectState(UINT32 index, BOOL* enabled) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetEffectParameters(UINT32 index, const void* parameters, UINT32 bytes,
                                                        UINT32 operationSet) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetEffectParameters(UINT32 index, void* parameters, UINT32 bytes) = 0;
  // The filter on the send to `destination` (which must use one).
  virtual HRESULT STDMETHODCALLTYPE SetOutputFilterParameters(IXAudio2Voice* destination,
                                                              const XAUDIO2_FILTER_PARAMETERS* parameters,
                                                              UINT32 operationSet) = 0;
  virtual void STDMETHODCALLTYPE GetOutputFilterParameters(IXAudio2Voice* destination,
                                                           XAUDIO2_FILTER_PARAMETERS* parameters) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetVolume(float volume, UINT32 operationSet) = 0;
  virtual void STDMETHODCALLTYPE GetVolume(float* volume) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetChannelVolumes(UINT32 channels, const float* volumes, UINT32 operationSet) = 0;
  virtual void STDMETHODCALLTYPE GetChannelVolumes(UINT32 channels, float* volumes) = 0;
  // levels[destinationChannel × sourceChannels + sourceChannel]. A null
  // destination names the voice's only one.
  virtual HRESULT STDMETHODCALLTYPE SetOutputMatrix(IXAudio2Voice* destination, UINT32 sourceChannels,
                                                    UINT32 destinationChannels, const float* levels,
                                                    UINT32 operationSet) = 0;
  virtual void STDMETHODCALLTYPE GetOutputMatrix(IXAudio2Voice* destination, UINT32 sourceChannels,
                                                 UINT32 destinationChannels, float* levels) = 0;
  // Ends the voice; no callback runs once this returns. Sends of other
  // voices to this one are dropped.
  virtual void STDMETHODCALLTYPE DestroyVoice() = 0;

 protected:
  ~IXAudio2Voice() = default;
};

class IXAudio2SourceVoice : public IXAudio2Voice {
 public:
  virtual HRESULT STDMETHODCALLTYPE Start(UINT32 flags, UINT32 operationSet) = 0;
  virtual HRESULT STDMETHODCALLTYPE Stop(UINT32 flags, UINT32 operationSet) = 0;
  virtual HRESULT STDMETHODCALLTYPE SubmitSourceBuffer(const XAUDIO2_BUFFER* buffer, const void* unused) = 0;
  virtual HRESULT STDMETHODCALLTYPE FlushSourceBuffers() = 0;
  virtual void STDMETHODCALLTYPE GetState(XAUDIO2_VOICE_STATE* state, UINT32 flags) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetFrequencyRatio(float ratio, UINT32 operationSet) = 0;
  virtual void STDMETHODCALLTYPE GetFrequencyRatio(float* ratio) = 0;

 protected:
  ~IXAudio2SourceVoice() = default;
};

class IXAudio2SubmixVoice : public IXAudio2Voice {
 protected:
  ~IXAudio2SubmixVoice() = default;
};

class IXAudio2MasteringVoice : public IXAudio2Voice {
 public:
  virtual HRESULT STDMETHODCALLTYPE GetChannelMask(DWORD* mask) = 0;

 protected:
  ~IXAudio2MasteringVoice() = default;
};

class IXAudio2 : public IUnknown {
 public:
  virtual HRESULT STDMETHODCALLTYPE CreateSourceVoice(IXAudio2SourceVoice** voice, const WAVEFORMATEX* format,
                                                      UINT32 flags, float maxFrequencyRatio,
                                                      IXAudio2VoiceCallback* callback, const XAUDIO2_VOICE_SENDS* sends,
                                                      const XAUDIO2_EFFECT_CHAIN* effects) = 0;
  virtual HRESULT STDMETHODCALLTYPE CreateSubmixVoice(IXAudio2SubmixVoice** voice, UINT32 channels, UINT32 sampleRate,
                                                      UINT32 flags, UINT32 stage, const XAUDIO2_VOICE_SENDS* sends,
                                                      const XAUDIO2_EFFECT_CHAIN* effects) = 0;
  // A null device names the default output; the device index of the engine
  // class's callers is given as its decimal number ("0").
  virtual HRESULT STDMETHODCALLTYPE CreateMasteringVoice(IXAudio2MasteringVoice** voice, UINT32 channels,
                                                         UINT32 sampleRate, UINT32 flags, LPCWSTR device,
                                                         const XAUDIO2_EFFECT_CHAIN* effects,
                                                         AUDIO_STREAM_CATEGORY category) = 0;
  virtual HRESULT STDMETHODCALLTYPE StartEngine() = 0;
  virtual void STDMETHODCALLTYPE StopEngine() = 0;
  // For the engine class: an object made by CoCreateInstance refuses to make
  // voices until this succeeds. XAudio2Create's engine is initialised.
  virtual HRESULT STDMETHODCALLTYPE Initialize(UINT32 flags, UINT32 processor) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetDeviceCount(UINT32* count) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetDeviceDetails(UINT32 index, XAUDIO2_DEVICE_DETAILS* details) = 0;

 protected:
  ~IXAudio2() = default;
};

HRESULT WINAPI XAudio2Create(IXAudio2** engine, UINT32 flags, UINT32 processor);
// The reverb effect (parameters XAUDIO2FX_REVERB_PARAMETERS) and a volume
// meter, each to be put in an effect chain.
HRESULT WINAPI CreateAudioReverb(IUnknown** effect);
HRESULT WINAPI CreateAudioVolumeMeter(IUnknown** effect);

// ---- X3DAudio ----
using X3DAUDIO_HANDLE = BYTE[20];

struct X3DAUDIO_VECTOR {
  float x;
  float y;
  float z;
};

// Angles in radians (whole cone widths); LPF, reverb and volume values scale
// the emitter's results inside the inner cone, outside the outer one, and
// in between by straight-line blending.
struct X3DAUDIO_CONE {
  float InnerAngle;
  float OuterAngle;
  float InnerVolume;
  float OuterVolume;
  float InnerLPF;
  float OuterLPF;
  float InnerReverb;
  float OuterReverb;
};

struct X3DAUDIO_LISTENER {
  X3DAUDIO_VECTOR OrientFront;
  X3DAUDIO_VECTOR OrientTop;
  X3DAUDIO_VECTOR Position;
  X3DAUDIO_VECTOR Velocity;
  X3DAUDIO_CONE* pCone;  // null: hears every direction alike
};

struct X3DAUDIO_DISTANCE_CURVE_POINT {
  float Distance;  // normalised: the emitter's distance / CurveDistanceScaler
  float DSPSetting;
};

struct X3DAUDIO_DISTANCE_CURVE {
  X3DAUDIO_DISTANCE_CURVE_POINT* pPoints;
  UINT32 PointCount;
};

struct X3DAUDIO_EMITTER {
  X3DAUDIO_CONE* pCone;
  X3DAUDIO_VECTOR OrientFront;
  X3DAUDIO_VECTOR OrientTop;
  X3DAUDIO_VECTOR Position;
  X3DAUDIO_VECTOR Velocity;
  float InnerRadius;
  float InnerRadiusAngle;
  UINT32 ChannelCount;
  float ChannelRadius;
  float* pChannelAzimuths;
  X3DAUDIO_DISTANCE_CURVE* pVolumeCurve;
  X3DAUDIO_DISTANCE_CURVE* pLFECurve;
  X3DAUDIO_DISTANCE_CURVE* pLPFDirectCurve;
  X3DAUDIO_DISTANCE_CURVE* pLPFReverbCurve;
  X3DAUDIO_DISTANCE_CURVE* pReverbCurve;
  float CurveDistanceScaler;
  float DopplerScaler;
};

struct X3DAUDIO_DSP_SETTINGS {
  float* pMatrixCoefficients;  // SrcChannelCount × DstChannelCount, source channel fastest
  float* pDelayTimes;
  UINT32 SrcChannelCount;
  UINT32 DstChannelCount;
  float LPFDirectCoefficient;  // 1.0: no filtering
  float LPFReverbCoefficient;
  float ReverbLevel;
  float DopplerFactor;
  float EmitterToListenerAngle;
  float EmitterToListenerDistance;
  float EmitterVelocityComponent;
  float ListenerVelocityComponent;
};

inline constexpr UINT32 X3DAUDIO_CALCULATE_MATRIX = 0x00000001;
inline constexpr UINT32 X3DAUDIO_CALCULATE_DELAY = 0x00000002;
inline constexpr UINT32 X3DAUDIO_CALCULATE_LPF_DIRECT = 0x00000004;
inline constexpr UINT32 X3DAUDIO_CALCULATE_LPF_REVERB = 0x00000008;
inline constexpr UINT32 X3DAUDIO_CALCULATE_REVERB = 0x00000010;
inline constexpr UINT32 X3DAUDIO_CALCULATE_DOPPLER = 0x00000020;
inline constexpr UINT32 X3DAUDIO_CALCULATE_REDIRECT_TO_LFE = 0x00020000;

// Keeps the output's speaker mask and the speed of sound in the handle.
HRESULT WINAPI X3DAudioInitialize(UINT32 speakerMask, float speedOfSound, X3DAUDIO_HANDLE instance);
void WINAPI X3DAudioCalculate(const X3DAUDIO_HANDLE instance, const X3DAUDIO_LISTENER* listener,
                              const X3DAUDIO_EMITTER* emitter, UINT32 flags, X3DAUDIO_DSP_SETTINGS* settings);

}  // namespace standin
