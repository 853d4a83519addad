// The XAudio2 output: its start-up and shut-down, the X3DAudio listener, the
// reverb presets, and the XAudio2 half of the buffer operations. Every buffer
// is a source voice that its SOUNDBUFFER_CALLBACK feeds from the buffer's
// memory in blocks of a sixtieth of a second; a mono 2D buffer plays from a
// two-channel copy so that its pan reaches each side, and a 3D buffer sends
// to the mastering voice and to a submix of its own whose reverb rings on
// for 3 s after the voice stops.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "DxLog.h"
#include "DxSound.h"
#include "DxSoundWin.h"
#include "DxSystem.h"
#include "DxWinAPI.h"

namespace GameLib {

namespace {

SoundOutputState& O() { return SoundOutputData; }

// The native parameters keep small gains and delays in single bytes.
std::uint8_t EqGain(int i) { return static_cast<std::uint8_t>(i < -8 ? 0 : i < 0 ? i + 8 : 8); }

// The reverb tail rings this long after the voice stopped.
constexpr int kReverbTailMs = 3000;

// Works from the inside out: voices before the engine that made them, and the engine before the
// modules that hold its code. Each field is tested or simply cleared, so it also serves a start
// that got only part of the way.
void ReleaseEngine() {
  // A start fills only one of the two fields, depending on the engine version; looping over their
  // addresses clears both.
  for (standin::IXAudio2MasteringVoice** voice : {&O().MasteringVoice28, &O().MasteringVoice27}) {
    if (*voice != nullptr) (*voice)->DestroyVoice();
    *voice = nullptr;
  }
  if (O().XAudio2Engine != nullptr) O().XAudio2Engine->Release();
  O().XAudio2Engine = nullptr;
  if (O().XAudio2Module != nullptr) standin::FreeLibrary(O().XAudio2Module);
  if (O().X3DAudioModule != nullptr) standin::FreeLibrary(O().X3DAudioModule);
  O().XAudio2Module = nullptr;
  O().X3DAudioModule = nullptr;
  // These pointers lead into the modules just freed and must not outlive them.
  O().XAudio2CreateFunc = nullptr;
  O().CreateAudioVolumeMeterFunc = nullptr;
  O().CreateAudioReverbFunc = nullptr;
  O().X3DAudioInitializeFunc = nullptr;
  O().X3DAudioCalculateFunc = nullptr;
  O().XAudio2Version = 0;
  // DeviceObject is a second name for the engine and holds no reference of its own, so it is
  // cleared without a release.
  O().DeviceObject = nullptr;
}

// The common way out of a failed start. It takes back the one indent made by
// SoundOutput_StartXAudio2, so it fits only after that call.
int FailXAudio2() {
  ReleaseEngine();
  O().UseXAudio2 = 0;
  DecreaseLogIndent();
  return -1;
}

// Fills the table that SoundOutput_GetReverbPreset copies from and that new 3D buffers take their
// first reverb from, so it has to run before either.
void ConvertPresets() {
  for (int i = 0; i < kSoundReverbPresetCount; ++i)
    ConvertI3DL2Reverb(kSoundI3DL2ReverbPresets[i], &O().ReverbPresets[i]);
}

template <typename T>
T Entry(standin::HMODULE module, const char* name) {
  // GetProcAddress gives null for a name the module lacks, so the caller has to test the entries
  // it depends on.
  return standin::FromProc<T>(standin::GetProcAddress(module, name));
}

// Used for the mastering voice and for the submix of each 3D buffer. XAudio2 wants the targets of
// one send list to share an input rate, so both must take it from here.
int OutputRate() {
  return SoundSystemData.OutputSampleRate > 0 ? SoundSystemData.OutputSampleRate : kDefaultSoundSampleRate;
}

standin::IXAudio2MasteringVoice* Mastering() {
  return O().MasteringVoice28 != nullptr ? O().MasteringVoice28 : O().MasteringVoice27;
}

// The emitter's curves, shared by every buffer.
standin::X3DAUDIO_DISTANCE_CURVE_POINT g_volumePoints[] = {{0.0f, 1.0f}, {1.0f, 0.0f}};
standin::X3DAUDIO_DISTANCE_CURVE_POINT g_lfePoints[] = {{0.0f, 1.0f}, {0.25f, 0.0f}, {1.0f, 0.0f}};
// Distances in these curves are fractions of the emitter's CurveDistanceScaler. With a scaler of
// 14 the reverb send climbs from 0.5 to its full level at 10.5 units and falls to zero at 14.
standin::X3DAUDIO_DISTANCE_CURVE_POINT g_reverbPoints[] = {{0.0f, 0.5f}, {0.75f, 1.0f}, {1.0f, 0.0f}};
// The number has to match the points in the array. Emitters keep pointers to these curves, so they
// must live as long as the buffers do.
standin::X3DAUDIO_DISTANCE_CURVE g_volumeCurve = {g_volumePoints, 2};
standin::X3DAUDIO_DISTANCE_CURVE g_lfeCurve = {g_lfePoints, 3};
standin::X3DAUDIO_DISTANCE_CURVE g_reverbCurve = {g_reverbPoints, 3};

// The source voice goes first, since XAudio2 does not destroy a submix that another voice still
// sends to. The callback is deleted only after its voice, because the engine may call it until
// DestroyVoice returns. DestroyVoice waits for the engine's thread, which may itself be waiting
// for the mixer's lock, so that lock must not be held here. The buffer's memory is left to the
// caller.
void DestroyVoices(SoundBufferData* buffer) {
  if (buffer->XAudio2Voice != nullptr) buffer->XAudio2Voice->DestroyVoice();
  if (buffer->XAudio2Submix != nullptr) buffer->XAudio2Submix->DestroyVoice();
  if (buffer->XAudio2Reverb != nullptr) buffer->XAudio2Reverb->Release();
  delete buffer->XAudio2Callback;
  buffer->XAudio2Voice = nullptr;
  buffer->XAudio2Submix = nullptr;
  buffer->XAudio2Reverb = nullptr;
  buffer->XAudio2Callback = nullptr;
}

// True when the voice plays the memory's two-channel copy of mono data.
bool PlaysStereoCopy(const SoundBufferData* buffer) {
  // All four conditions count: a 3D buffer can share memory that has a stereo copy and still play
  // the mono samples, which shows in its XAudio2Channels of 1.
  return buffer->Memory != nullptr && buffer->Memory->StereoSamples != nullptr && buffer->XAudio2Channels == 2 &&
         buffer->Format.nChannels == 1;
}

// Writes each mono sample of `area` twice into the copy, at the same index.
void CopyToStereo(SoundBufferData* buffer, const void* area, std::uint32_t bytes) {
  if (area == nullptr || bytes == 0) return;
  const auto* samples = static_cast<const unsigned char*>(buffer->Memory->Samples);
  const auto* from = static_cast<const unsigned char*>(area);
  // Only an area inside the mono samples has a matching place in the copy; anything else is
  // ignored.
  if (from < samples || from + bytes > samples + buffer->Memory->Size) return;
  auto* copy = static_cast<unsigned char*>(buffer->Memory->StereoSamples);
  // Byte offsets double on the way across: a 16-bit sample at byte 10 lands at bytes 20 and 22 of
  // the copy.
  const std::size_t first = static_cast<std::size_t>(from - samples);
  if (buffer->Format.wBitsPerSample == 8) {
    for (std::size_t i = 0; i < bytes; ++i) copy[(first + i) * 2] = copy[(first + i) * 2 + 1] = from[i];
    return;
  }
  const std::size_t width = buffer->Format.wBitsPerSample / 8;
  // The condition leaves out an incomplete sample at the end: of 5 bytes of 16-bit data, 4 are
  // copied.
  for (std::size_t i = 0; i + width <= bytes; i += width) {
    std::memcpy(copy + (first + i) * 2, from + i, width);
    std::memcpy(copy + (first + i) * 2 + width, from + i, width);
  }
}

}  // namespace

// The I3DL2 presets: wet-dry mix, room, room HF, rolloff, decay time, decay
// HF ratio, reflections, reflections delay, reverb, reverb delay, diffusion,
// density, HF reference.
const SoundI3DL2Reverb kSoundI3DL2ReverbPresets[kSoundReverbPresetCount] = {
    {100, -1000, -3300, 0.0f, 1.49f, 0.54f, -2560, 0.162f, -613, 0.088f, 79.0f, 100.0f, 5000.0f},    // forest
    {100, -10000, 0, 0.0f, 1.00f, 0.50f, -10000, 0.020f, -10000, 0.040f, 100.0f, 100.0f, 5000.0f},   // default
    {100, -1000, -100, 0.0f, 1.49f, 0.83f, -2602, 0.007f, 200, 0.011f, 100.0f, 100.0f, 5000.0f},     // generic
    {100, -1000, -6000, 0.0f, 0.17f, 0.10f, -1204, 0.001f, 207, 0.002f, 100.0f, 100.0f, 5000.0f},    // padded cell
    {100, -1000, -454, 0.0f, 0.40f, 0.83f, -1646, 0.002f, 53, 0.003f, 100.0f, 100.0f, 5000.0f},      // room
    {100, -1000, -1200, 0.0f, 1.49f, 0.54f, -370, 0.007f, 1030, 0.011f, 100.0f, 60.0f, 5000.0f},     // bathroom
    {100, -1000, -6000, 0.0f, 0.50f, 0.10f, -1376, 0.003f, -1104, 0.004f, 100.0f, 100.0f, 5000.0f},  // living room
    {100, -1000, -300, 0.0f, 2.31f, 0.64f, -711, 0.012f, 83, 0.017f, 100.0f, 100.0f, 5000.0f},       // stone room
    {100, -1000, -476, 0.0f, 4.32f, 0.59f, -789, 0.020f, -289, 0.030f, 100.0f, 100.0f, 5000.0f},     // auditorium
    {100, -1000, -500, 0.0f, 3.92f, 0.70f, -1230, 0.020f, -2, 0.029f, 100.0f, 100.0f, 5000.0f},      // concert hall
    {100, -1000, 0, 0.0f, 2.91f, 1.30f, -602, 0.015f, -302, 0.022f, 100.0f, 100.0f, 5000.0f},        // cave
    {100, -1000, -698, 0.0f, 7.24f, 0.33f, -1166, 0.020f, 16, 0.030f, 100.0f, 100.0f, 5000.0f},      // arena
    {100, -1000, -1000, 0.0f, 10.05f, 0.23f, -602, 0.020f, 198, 0.030f, 100.0f, 100.0f, 5000.0f},    // hangar
    {100, -1000, -4000, 0.0f, 0.30f, 0.10f, -1831, 0.002f, -1630, 0.030f, 100.0f, 100.0f, 5000.0f},  // carpeted hallway
    {100, -1000, -300, 0.0f, 1.49f, 0.59f, -1219, 0.007f, 441, 0.011f, 100.0f, 100.0f, 5000.0f},     // hallway
    {100, -1000, -237, 0.0f, 2.70f, 0.79f, -1214, 0.013f, 395, 0.020f, 100.0f, 100.0f, 5000.0f},     // stone corridor
    {100, -1000, -270, 0.0f, 1.49f, 0.86f, -1204, 0.007f, -4, 0.011f, 100.0f, 100.0f, 5000.0f},      // alley
    {100, -1000, -800, 0.0f, 1.49f, 0.67f, -2273, 0.007f, -2217, 0.011f, 50.0f, 100.0f, 5000.0f},    // city
    {100, -1000, -2500, 0.0f, 1.49f, 0.21f, -2780, 0.300f, -2014, 0.100f, 27.0f, 100.0f, 5000.0f},   // mountains
    {100, -1000, -1000, 0.0f, 1.49f, 0.83f, -10000, 0.061f, 500, 0.025f, 100.0f, 100.0f, 5000.0f},   // quarry
    {100, -1000, -2000, 0.0f, 1.49f, 0.50f, -2466, 0.179f, -2514, 0.100f, 21.0f, 100.0f, 5000.0f},   // plain
    {100, -1000, 0, 0.0f, 1.65f, 1.50f, -1363, 0.008f, -1153, 0.012f, 100.0f, 100.0f, 5000.0f},      // parking lot
    {100, -1000, -1000, 0.0f, 2.81f, 0.14f, 429, 0.014f, 648, 0.021f, 80.0f, 60.0f, 5000.0f},        // sewer pipe
    {100, -1000, -4000, 0.0f, 1.49f, 0.10f, -449, 0.007f, 1700, 0.011f, 100.0f, 100.0f, 5000.0f},    // underwater
    {100, -1000, -600, 0.0f, 1.10f, 0.83f, -400, 0.005f, 500, 0.010f, 100.0f, 100.0f, 5000.0f},      // small room
    {100, -1000, -600, 0.0f, 1.30f, 0.83f, -1000, 0.010f, -200, 0.020f, 100.0f, 100.0f, 5000.0f},    // medium room
    {100, -1000, -600, 0.0f, 1.50f, 0.83f, -1600, 0.020f, -1000, 0.040f, 100.0f, 100.0f, 5000.0f},   // large room
    {100, -1000, -600, 0.0f, 1.80f, 0.70f, -1300, 0.015f, -800, 0.030f, 100.0f, 100.0f, 5000.0f},    // medium hall
    {100, -1000, -600, 0.0f, 1.80f, 0.70f, -2000, 0.030f, -1400, 0.060f, 100.0f, 100.0f, 5000.0f},   // large hall
    {100, -1000, -200, 0.0f, 1.30f, 0.90f, 0, 0.002f, 0, 0.010f, 100.0f, 75.0f, 5000.0f},            // plate
};

// Builds the result in a local record and stores it in one go at the end. The fields set first are
// constants that do not depend on the input.
void ConvertI3DL2Reverb(const SoundI3DL2Reverb& in, SoundReverbParameters* out) {
  SoundReverbParameters p{};
  p.RearDelay = 5;
  p.PositionLeft = 6;
  p.PositionRight = 6;
  p.PositionMatrixLeft = 27;
  p.PositionMatrixRight = 27;
  p.RoomSize = 100.0f;
  p.LowEQCutoff = 4;
  p.HighEQCutoff = 6;
  // The input levels are hundredths of a decibel and the output is in decibels, so -1000 becomes
  // -10.
  p.RoomFilterMain = static_cast<float>(in.Room) / 100.0f;
  p.RoomFilterHF = static_cast<float>(in.RoomHF) / 100.0f;
  // The decay's high-frequency ratio becomes a tilt of one of the two
  // shelving filters: above 1 the low shelf drops, below 1 the high one.
  if (in.DecayHFRatio >= 1.0f) {
    // The cast cuts towards zero, so small excesses change nothing: a ratio of 1.5 gives -0.70,
    // hence 0 and the flat gain of 8. The decay time is still stretched by the ratio, from 1.65 s
    // to about 2.48 s.
    const int i = static_cast<int>(std::log10(in.DecayHFRatio) * -4.0f);
    p.LowEQGain = EqGain(i);
    p.HighEQGain = 8;
    p.DecayTime = in.DecayTime * in.DecayHFRatio;
  } else {
    // A ratio of 0.54 gives about -1.07, cut to -1, and so a gain of 7; 0.83 gives -0.32, cut to
    // 0, and stays at 8. The ratio has to be above zero for the logarithm.
    const int i = static_cast<int>(std::log10(in.DecayHFRatio) * 4.0f);
    p.LowEQGain = 8;
    p.HighEQGain = EqGain(i);
    p.DecayTime = in.DecayTime;
  }
  const float reflections = in.ReflectionsDelay * 1000.0f;
  // Seconds become whole milliseconds, held within 1 to 299: a delay of 0.300 s ends at 299.
  p.ReflectionsDelay = reflections < 1.0f ? 1u : reflections > 299.0f ? 299u : static_cast<std::uint32_t>(reflections);
  const float reverb = in.ReverbDelay * 1000.0f;
  // Cut off at 84 ms, so a delay of 0.100 s is stored as 84.
  p.ReverbDelay = reverb >= 85.0f ? 84 : static_cast<std::uint8_t>(reverb);
  p.ReflectionsGain = static_cast<float>(in.Reflections) / 100.0f;
  p.ReverbGain = static_cast<float>(in.Reverb) / 100.0f;
  // Maps a percentage onto 0 to 15, dropping the fraction: 79 gives 11.85 and is stored as 11.
  p.EarlyDiffusion = static_cast<std::uint8_t>(in.Diffusion * 15.0f / 100.0f);
  p.LateDiffusion = p.EarlyDiffusion;
  p.Density = in.Density;
  p.RoomFilterFreq = in.HFReference;
  p.WetDryMix = in.WetDryMix;
  p.DisableLateField = 0;
  *out = p;
}

int SoundOutput_GetReverbPreset(SoundReverbParameters* out, int index) {
  if (SoundSystemData.XAudio2Flag == 0) return -1;
  // A null `out` writes nothing and still returns 0, whatever the index, so 0 alone does not prove
  // that a preset was copied.
  if (out == nullptr) return 0;
  // An index outside the table would copy whatever follows it.
  if (index < 0 || index >= kSoundReverbPresetCount) return -1;
  // The 52 bytes are all but the late-field switch.
  std::memcpy(out, &O().ReverbPresets[index], 52);
  return 0;
}

// The 2.8 library is tried first, and 2.7 through COM only when that library cannot be loaded.
// Once it has loaded, a later failure ends the start without trying 2.7. On success XAudio2Version
// tells the other functions which set of fields and calls to use.
int SoundOutput_StartXAudio2() {
  AddLogTextUTF16(u"XAudio2 の初期化を行います\n");
  IncreaseLogIndent();
  O().XAudio2Module = standin::LoadLibraryW(u"XAudio2_8.dll");
  if (O().XAudio2Module != nullptr) {
    AddLogTextUTF16(u"XAudio2_8.dll を使用します\n");
    standin::HMODULE m = O().XAudio2Module;
    O().XAudio2CreateFunc = Entry<decltype(&standin::XAudio2Create)>(m, "XAudio2Create");
    O().CreateAudioVolumeMeterFunc = Entry<decltype(&standin::CreateAudioVolumeMeter)>(m, "CreateAudioVolumeMeter");
    O().CreateAudioReverbFunc = Entry<decltype(&standin::CreateAudioReverb)>(m, "CreateAudioReverb");
    O().X3DAudioInitializeFunc = Entry<decltype(&standin::X3DAudioInitialize)>(m, "X3DAudioInitialize");
    O().X3DAudioCalculateFunc = Entry<decltype(&standin::X3DAudioCalculate)>(m, "X3DAudioCalculate");
    AddLogTextUTF16(u"XAudio2 インターフェースの取得と初期化を行います....  ");
    // A module without the engine's entry fails as an engine that does not
    // start; every entry is needed later, so each missing one counts.
    standin::HRESULT created = standin::E_NOINTERFACE;
    if (O().XAudio2CreateFunc != nullptr && O().CreateAudioReverbFunc != nullptr &&
        O().X3DAudioInitializeFunc != nullptr && O().X3DAudioCalculateFunc != nullptr)
      created = O().XAudio2CreateFunc(&O().XAudio2Engine, 0, standin::XAUDIO2_DEFAULT_PROCESSOR);
    // Covers both a refused creation and a missing entry, for which `created` still holds
    // E_NOINTERFACE.
    if (created != standin::S_OK || O().XAudio2Engine == nullptr) {
      AddLogTextUTF16(u"初期化に失敗しました\n");
      AddLogFormatUTF16(u"エラーコード %x", static_cast<unsigned>(created));
      return FailXAudio2();
    }
    AddLogTextUTF16(u"成功 Ver2.8\n");
    if (O().XAudio2Engine->CreateMasteringVoice(&O().MasteringVoice28, standin::XAUDIO2_DEFAULT_CHANNELS,
                                                static_cast<standin::UINT32>(OutputRate()), 0, nullptr, nullptr,
                                                standin::AudioCategory_GameEffects) != standin::S_OK) {
      AddLogTextUTF16(u"XAudio2MasteringVoiceの作成に失敗しました\n");
      return FailXAudio2();
    }
    O().XAudio2Version = 8;
  } else {
    AddLogTextUTF16(u"XAudio2 インターフェースの取得を行います....  ");
    if (WinAPIData.CoCreateInstanceFunc == nullptr ||
        WinAPIData.CoCreateInstanceFunc(standin::CLSID_XAudio2_7, nullptr, standin::CLSCTX_INPROC_SERVER,
                                        standin::IID_IXAudio2_7,
                                        reinterpret_cast<void**>(&O().XAudio2Engine)) != standin::S_OK ||
        O().XAudio2Engine == nullptr) {
      AddLogTextUTF16(u"XAudio2インターフェースの取得に失敗しました\n");
      return FailXAudio2();
    }
    AddLogTextUTF16(u"成功 Ver2.7\n");
    AddLogTextUTF16(u"引き続きインターフェースの初期化処理...  ");
    // COM only creates the 2.7 object, so it has to be initialized separately; XAudio2Create does
    // both for 2.8.
    const standin::HRESULT initialised = O().XAudio2Engine->Initialize(0, standin::XAUDIO2_DEFAULT_PROCESSOR);
    if (initialised != standin::S_OK) {
      AddLogTextUTF16(u"初期化に失敗しました\n");
      AddLogFormatUTF16(u"エラーコード %x", static_cast<unsigned>(initialised));
      return FailXAudio2();
    }
    AddLogTextUTF16(u"成功\n");
    AddLogTextUTF16(u"X3DAudio.DLL の読み込み中... ");
    // The 2.7 engine has its 3D functions in a library of their own. Its handle is kept so that
    // ReleaseEngine can free it.
    O().X3DAudioModule = standin::LoadLibraryW(u"X3DAudio1_7.dll");
    if (O().X3DAudioModule == nullptr) {
      AddLogTextUTF16(u"失敗、X3DAudio、XAudio2は使用しません\n");
      return FailXAudio2();
    }
    AddLogTextUTF16(u"成功\n");
    O().X3DAudioInitializeFunc =
        Entry<decltype(&standin::X3DAudioInitialize)>(O().X3DAudioModule, "X3DAudioInitialize");
    O().X3DAudioCalculateFunc = Entry<decltype(&standin::X3DAudioCalculate)>(O().X3DAudioModule, "X3DAudioCalculate");
    // The entries are tested only after the voice was made, so a missing 3D function leads to the
    // same message and way out as a refused voice.
    if (O().XAudio2Engine->CreateMasteringVoice(&O().MasteringVoice27, standin::XAUDIO2_DEFAULT_CHANNELS,
                                                static_cast<standin::UINT32>(OutputRate()), 0, u"0", nullptr,
                                                standin::AudioCategory_GameEffects) != standin::S_OK ||
        O().X3DAudioInitializeFunc == nullptr || O().X3DAudioCalculateFunc == nullptr) {
      AddLogTextUTF16(u"XAudio2MasteringVoiceの作成に失敗しました\n");
      return FailXAudio2();
    }
    O().XAudio2Version = 7;
  }
  // Both layouts convert alike; the 2.7 one is the first 52 bytes.
  ConvertPresets();
  O().DeviceObject = O().XAudio2Engine;
  // The engine mixes the buffers from here on, so the library's own mixer is switched off.
  O().SelfMixing = 0;
  // Set last, once every step has succeeded; SoundOutput_GetReverbPreset refuses to answer while
  // it is 0.
  SoundSystemData.XAudio2Flag = 1;
  return 0;
}

// Needs a successful SoundOutput_StartXAudio2 before it, as the voice, the engine and the 3D entry
// are used untested. Its mask and channel count shape the output matrix in
// SoundBuf_Apply3DXAudio2.
void SoundOutput_SetUpXAudio2Device() {
  if (O().XAudio2Version == 8) {
    O().MasteringVoice28->GetChannelMask(&O().OutputChannelMask);
  } else {
    standin::XAUDIO2_DEVICE_DETAILS details{};
    O().XAudio2Engine->GetDeviceDetails(0, &details);
    IncreaseLogIndent();
    AddLogFormatUTF16(u"Device Name : %s", details.DisplayName);
    AddLogFormatUTF16(u"チャンネル数:%d", details.OutputFormat.Format.nChannels);
    AddLogFormatUTF16(u"ビット精度:%dbit", details.OutputFormat.Format.wBitsPerSample);
    AddLogFormatUTF16(u"サンプリングレート:%dHz", details.OutputFormat.Format.nSamplesPerSec);
    DecreaseLogIndent();
    O().OutputChannelMask = details.OutputFormat.dwChannelMask;
  }
  // Each set bit of the mask is one speaker: the stereo mask 0x3 gives 2, a 5.1 mask such as 0x3F
  // gives 6.
  O().OutputChannelCount = std::popcount(O().OutputChannelMask);
  // The constant is the speed of sound in metres per second, so velocities given in metres per
  // second yield a natural Doppler shift.
  O().X3DAudioInitializeFunc(O().OutputChannelMask, 343.5f, O().X3DInstance);
}

// The buffers have to give up their voices first: a mastering voice cannot be destroyed while
// others send to it, and no voice outlives its engine.
void SoundOutput_StopXAudio2() {
  ReleaseEngine();
  SoundSystemData.XAudio2Flag = 0;
}

void SoundOutput_ResetListener() {
  SoundX3DListener& l = O().X3DListener;
  // Zeroes everything first, so position and velocity start at the origin and at rest.
  l = SoundX3DListener{};
  // Looks along +Z with +Y up. X3DAudio requires the two vectors to be of unit length and at right
  // angles.
  l.Front[2] = 1.0f;
  l.Top[1] = 1.0f;
  // The cone angles are in radians: 150 degrees inside and 330 degrees outside. Beyond the inner
  // cone the volume falls towards 0.75 while the low-pass and reverb values rise.
  l.InnerAngle = 2.6179941f;
  l.OuterAngle = 5.7595868f;
  l.InnerVolume = 1.0f;
  l.OuterVolume = 0.75f;
  l.InnerLowPass = 0.0f;
  l.OuterLowPass = 0.25f;
  l.InnerReverb = 0.708f;
  l.OuterReverb = 1.0f;
}

// ---- The voice callback ---------------------------------------------------------------------------

// The engine calls back on its own thread while the sound thread and the
// game thread read and move the same positions: the callbacks take the
// mixer's lock for them, as every other reader and writer does. The engine
// holds a lock of its own around each callback (so the callback's own calls
// into its voice take nothing new), and no other thread calls into a voice
// while it holds the mixer's lock: the two locks never wait for each other.
void SOUNDBUFFER_CALLBACK::OnVoiceProcessingPassStart(standin::UINT32 bytesRequired) {
  SoundBufferData* b = Buffer;
  MixLockScope lock;
  // A position set since the last pass: what the voice still holds was cut
  // from the old one (only the block being played plays on).
  if (b->XAudio2FlushPending != 0) {
    b->XAudio2FlushPending = 0;
    b->XAudio2Voice->FlushSourceBuffers();
  }
  // At 44100 Hz a block is 735 frames. The lower bound keeps a rate below 60 Hz from giving blocks
  // of no length.
  const std::uint32_t block = std::max<std::uint32_t>(1, b->Format.nSamplesPerSec / 60);
  // Counts the channels of the voice, not of the data: 16-bit mono played from its stereo copy has
  // frames of 4 bytes.
  const std::uint32_t frameSize =
      static_cast<std::uint32_t>(b->Format.wBitsPerSample) * static_cast<std::uint32_t>(b->XAudio2Channels) / 8;
  if (frameSize == 0 || b->Memory == nullptr) return;
  // Both areas hold the same number of frames, so one position serves for either.
  const auto* data =
      static_cast<const unsigned char*>(PlaysStereoCopy(b) ? b->Memory->StereoSamples : b->Memory->Samples);
  const auto length = static_cast<std::uint32_t>(b->Length);
  auto position = static_cast<std::uint32_t>(b->PlayPosition);
  std::uint32_t total = 0;
  while (total < bytesRequired) {
    // The end is looked for before a block is cut. A looping buffer goes on from frame 0 within
    // the same pass; any other is stopped, and what was already submitted stays queued.
    if (position >= length) {
      if (b->Loop == 0) {
        SoundBuf_Stop(b, 0);
        break;
      }
      position = 0;
    }
    // The block is cut short at the end of the sound: with 1000 frames and position 735 it holds
    // 265.
    std::uint32_t samples = std::min(block, length - position);
    // Never more than asked for, but always a whole sample.
    if (samples * frameSize > bytesRequired) samples = std::max<std::uint32_t>(1, bytesRequired / frameSize);
    standin::XAUDIO2_BUFFER submit{};
    submit.AudioBytes = samples * frameSize;
    // XAudio2 does not copy what is submitted; the voice reads the buffer's memory in place, so
    // that memory must outlive the queued blocks.
    submit.pAudioData = data + static_cast<std::size_t>(position) * frameSize;
    submit.pContext = b;
    // A refused block ends the pass before the position moves, so the next pass offers the same
    // frames again.
    if (b->XAudio2Voice->SubmitSourceBuffer(&submit, nullptr) != standin::S_OK) break;
    total += submit.AudioBytes;
    position += samples;
  }
  // This marks the end of what has been queued, which runs ahead of what is heard.
  b->PlayPosition = static_cast<std::int32_t>(position);
}

void SOUNDBUFFER_CALLBACK::OnBufferEnd(void*) {
  MixLockScope lock;
  // Takes the end of everything queued so far, which can lie beyond the block that has just
  // finished.
  Buffer->WritePosition = Buffer->PlayPosition;
}

// ---- XAudio2 half of the buffer operations ----------------------------------------------------------

int SoundBuf_CreateXAudio2(SoundBufferData* buffer, std::uint32_t bytes, const standin::WAVEFORMATEX* format,
                           const SoundBufferData* source, int is3D) {
  standin::IXAudio2* engine = O().XAudio2Engine;
  if (engine == nullptr) return -1;
  // With a source, its format and size are used, and `format` and `bytes` are not read; without
  // one, `format` must not be null.
  const standin::WAVEFORMATEX data = source != nullptr ? source->Format : *format;
  standin::WAVEFORMATEX voiceFormat = data;
  voiceFormat.cbSize = 0;
  const bool stereoCopy = is3D == 0 && data.nChannels == 1;
  if (stereoCopy) {
    voiceFormat.nChannels = 2;
    // The voice's description has to follow the doubled channels: 16-bit mono at 44100 Hz becomes
    // 4 bytes per frame and 176400 bytes per second.
    voiceFormat.nBlockAlign = static_cast<standin::WORD>(data.wBitsPerSample / 8 * 2);
    voiceFormat.nAvgBytesPerSec = voiceFormat.nBlockAlign * voiceFormat.nSamplesPerSec;
  }
  // The count of the data itself. It is used for the reverb and submix of a 3D buffer, which never
  // takes the stereo copy, so there it equals the voice's count.
  const auto channels = static_cast<standin::UINT32>(data.nChannels);
  buffer->XAudio2Channels = voiceFormat.nChannels;

  if (is3D != 0) {
    standin::HRESULT made = standin::E_FAIL;
    if (O().XAudio2Version == 8) {
      made = O().CreateAudioReverbFunc(&buffer->XAudio2Reverb);
    } else if (WinAPIData.CoCreateInstanceFunc != nullptr) {
      made = WinAPIData.CoCreateInstanceFunc(standin::CLSID_AudioReverb_7, nullptr, standin::CLSCTX_INPROC_SERVER,
                                             standin::IID_IUnknown, reinterpret_cast<void**>(&buffer->XAudio2Reverb));
    }
    if (made != standin::S_OK || buffer->XAudio2Reverb == nullptr) {
      // Frees whatever has been made so far, going by the fields that are not null; the buffer's
      // XAudio2 fields therefore have to be null when the function is entered.
      DestroyVoices(buffer);
      return -1;
    }
    standin::XAUDIO2_EFFECT_DESCRIPTOR effect{buffer->XAudio2Reverb, standin::TRUE, channels};
    const standin::XAUDIO2_EFFECT_CHAIN chain{1, &effect};
    if (engine->CreateSubmixVoice(&buffer->XAudio2Submix, channels, static_cast<standin::UINT32>(OutputRate()), 0, 0,
                                  nullptr, &chain) != standin::S_OK) {
      DestroyVoices(buffer);
      return -1;
    }
    // A 3D buffer starts with the first entry of the converted preset table, which start-up has to
    // have filled.
    buffer->XAudio2ReverbParameters = O().ReverbPresets[0];
    buffer->XAudio2Submix->SetEffectParameters(0, &buffer->XAudio2ReverbParameters,
                                               sizeof(buffer->XAudio2ReverbParameters), standin::XAUDIO2_COMMIT_NOW);
    // The reverb stays off until SoundBuf_PlayXAudio2 enables it, so an idle 3D buffer costs no
    // effect processing.
    buffer->XAudio2Submix->DisableEffect(0, standin::XAUDIO2_COMMIT_NOW);
  }

  // A source's memory serves when it holds what this voice reads: a mono
  // 2D voice needs the two-channel copy, which a 3D source never made.
  if (source != nullptr && (!stereoCopy || source->Memory->StereoSamples != nullptr)) {
    // Both buffers now play the same samples, so a change made through one is heard in the other.
    buffer->Memory = RetainSoundBufferMemory(source->Memory);
  } else {
    const std::uint32_t size = source != nullptr ? source->Memory->Size : bytes;
    buffer->Memory = AllocSoundBufferMemory(size, stereoCopy ? 1 : 0);
    if (buffer->Memory == nullptr) {
      DestroyVoices(buffer);
      return -1;
    }
    if (source != nullptr) {
      std::memcpy(buffer->Memory->Samples, source->Memory->Samples, size);
      // CopyToStereo takes the sample width from the buffer's own format, so that has to be set
      // first. Without a source there is nothing to copy yet; SoundBuf_UnlockXAudio2 fills the
      // stereo copy later.
      buffer->Format = data;
      CopyToStereo(buffer, buffer->Memory->Samples, size);
    }
  }

  buffer->XAudio2Callback = new SOUNDBUFFER_CALLBACK(buffer);
  // The filter flag is needed on each send, or the per-send low-pass settings of
  // SoundBuf_Apply3DXAudio2 would be refused. A 2D buffer has no submix and passes no list, so its
  // voice goes to the mastering voice by default.
  standin::XAUDIO2_SEND_DESCRIPTOR sends[2] = {{standin::XAUDIO2_SEND_USEFILTER, Mastering()},
                                               {standin::XAUDIO2_SEND_USEFILTER, buffer->XAudio2Submix}};
  const standin::XAUDIO2_VOICE_SENDS sendList{2, sends};
  // The 2.0 is the highest frequency ratio the voice will accept, so a sound can be raised by one
  // octave at most.
  if (engine->CreateSourceVoice(&buffer->XAudio2Voice, &voiceFormat, 0, 2.0f, buffer->XAudio2Callback,
                                is3D != 0 ? &sendList : nullptr, nullptr) != standin::S_OK) {
    // Cleared so that DestroyVoices does not act on a voice that was never made.
    buffer->XAudio2Voice = nullptr;
    DestroyVoices(buffer);
    ReleaseSoundBufferMemory(buffer->Memory);
    buffer->Memory = nullptr;
    return -1;
  }
  // A copy takes over the source's loudness and playing rate, but not its play position.
  if (source != nullptr) {
    float levels[kSoundVolumeSlots];
    SoundBuf_XAudio2ChannelLevels(source, levels);
    buffer->XAudio2Voice->SetChannelVolumes(static_cast<standin::UINT32>(buffer->XAudio2Channels), levels,
                                            standin::XAUDIO2_COMMIT_NOW);
    buffer->XAudio2Voice->SetFrequencyRatio(
        source->Frequency > 0 ? static_cast<float>(source->Frequency) / static_cast<float>(data.nSamplesPerSec) : 1.0f,
        standin::XAUDIO2_COMMIT_NOW);
  }
  return 0;
}

// Has to follow SoundBuf_CreateXAudio2, which sets the channel count read here. The cone is not
// linked to the emitter yet; SoundBuf_Apply3DXAudio2 does that for each calculation.
void SoundBuf_SetUpEmitter(SoundBufferData* buffer) {
  standin::X3DAUDIO_CONE& cone = buffer->EmitterCone;
  cone = standin::X3DAUDIO_CONE{0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 1.0f, 0.0f, 1.0f};
  standin::X3DAUDIO_EMITTER& e = buffer->Emitter;
  e = standin::X3DAUDIO_EMITTER{};
  e.OrientFront = {0.0f, 0.0f, 1.0f};
  e.OrientTop = {0.0f, 1.0f, 0.0f};
  e.InnerRadius = 2.0f;
  e.InnerRadiusAngle = 0.7853982f;
  e.ChannelCount = static_cast<standin::UINT32>(buffer->XAudio2Channels);
  e.ChannelRadius = 0.1f;
  std::fill(std::begin(buffer->EmitterAzimuths), std::end(buffer->EmitterAzimuths), 0.0f);
  e.pVolumeCurve = &g_volumeCurve;
  e.pLFECurve = &g_lfeCurve;
  e.pReverbCurve = &g_reverbCurve;
  // Together with the volume curve this makes the sound fade to nothing at 14 units from the
  // listener.
  e.CurveDistanceScaler = 14.0f;
  e.DopplerScaler = 1.0f;
  // The buffer's own 3D values start out equal to the emitter's, since each calculation overwrites
  // the emitter's radius and cone with them.
  buffer->Radius3D = e.CurveDistanceScaler;
  buffer->Cone3D[0] = cone.InnerAngle;
  buffer->Cone3D[1] = cone.OuterAngle;
  buffer->Cone3D[2] = cone.InnerVolume;
  buffer->Cone3D[3] = cone.OuterVolume;
}

// The memory must be released only after this, because queued blocks point into it.
void SoundBuf_ReleaseXAudio2(SoundBufferData* buffer) { DestroyVoices(buffer); }

int SoundBuf_PlayXAudio2(SoundBufferData* buffer) {
  if (buffer->XAudio2Voice == nullptr) return -1;
  // Marked as playing before the voice starts. In the other order, a callback that stops a very
  // short sound at once could have its mark overwritten.
  SoundBuf_StorePlaying(buffer, 1);
  buffer->XAudio2Voice->Start(0, standin::XAUDIO2_COMMIT_NOW);
  if (buffer->XAudio2Submix != nullptr) buffer->XAudio2Submix->EnableEffect(0, standin::XAUDIO2_COMMIT_NOW);
  // State 1 arms the reverb tail for SoundBuf_StepCycleXAudio2 and cancels one still running from
  // an earlier play.
  buffer->TailState = 1;
  buffer->TailTime = 0;
  return 0;
}

int SoundBuf_StopXAudio2(SoundBufferData* buffer, int reverbOff) {
  if (buffer->XAudio2Voice == nullptr) return -1;
  // Stop halts the voice but keeps its queued blocks, so a later start goes on from the same
  // place.
  buffer->XAudio2Voice->Stop(0, standin::XAUDIO2_COMMIT_NOW);
  // With `reverbOff` 0 the effect keeps ringing, and SoundBuf_StepCycleXAudio2 turns it off when
  // the tail is over.
  if (buffer->XAudio2Submix != nullptr && reverbOff != 0)
    buffer->XAudio2Submix->DisableEffect(0, standin::XAUDIO2_COMMIT_NOW);
  SoundBuf_StorePlaying(buffer, 0);
  return 0;
}

int SoundBuf_SetPositionXAudio2(SoundBufferData* buffer, std::uint32_t sample) {
  if (buffer->XAudio2Voice == nullptr) return -1;
  // Dropped at once; a pass that runs before the positions change queues
  // blocks of the old position, which the flag has that pass's successor
  // drop again.
  buffer->XAudio2Voice->FlushSourceBuffers();
  MixLockScope lock;
  buffer->PlayPosition = static_cast<std::int32_t>(sample);
  buffer->WritePosition = static_cast<std::int32_t>(sample);
  // Raised under the same lock as the new positions, so a pass sees either both or neither.
  buffer->XAudio2FlushPending = 1;
  return 0;
}

int SoundBuf_SetFrequencyXAudio2(SoundBufferData* buffer, std::uint32_t hz) {
  if (buffer->XAudio2Voice == nullptr) return -1;
  // Zero stands for the sound's own rate. Otherwise the ratio is relative to it: 22050 on 44100 Hz
  // data gives 0.5, one octave down.
  const float ratio = hz == 0 ? 1.0f : static_cast<float>(hz) / static_cast<float>(buffer->Format.nSamplesPerSec);
  buffer->XAudio2Voice->SetFrequencyRatio(ratio, standin::XAUDIO2_COMMIT_NOW);
  return 0;
}

int SoundBuf_ApplyVolumeXAudio2(SoundBufferData* buffer) {
  if (buffer->XAudio2Voice == nullptr) return -1;
  float levels[kSoundVolumeSlots];
  SoundBuf_XAudio2ChannelLevels(buffer, levels);
  const auto channels = static_cast<standin::UINT32>(std::min(buffer->XAudio2Channels, kSoundVolumeSlots));
  buffer->XAudio2Voice->SetChannelVolumes(channels, levels, standin::XAUDIO2_COMMIT_NOW);
  return 0;
}

int SoundBuf_UnlockXAudio2(SoundBufferData* buffer, void* area1, std::uint32_t bytes1, void* area2,
                           std::uint32_t bytes2) {
  if (buffer->XAudio2Voice == nullptr) return -1;
  // The caller has written the mono samples, but the voice reads the stereo copy, so both unlocked
  // parts are carried over. A null or empty part is skipped by CopyToStereo.
  if (PlaysStereoCopy(buffer)) {
    CopyToStereo(buffer, area1, bytes1);
    CopyToStereo(buffer, area2, bytes2);
  }
  return 0;
}

int SoundBuf_Apply3DXAudio2(SoundBufferData* buffer) {
  if (buffer->XAudio2Voice == nullptr || O().X3DAudioCalculateFunc == nullptr) return -1;
  const SoundX3DListener& l = O().X3DListener;
  standin::X3DAUDIO_CONE listenerCone{l.InnerAngle,   l.OuterAngle,   l.InnerVolume, l.OuterVolume,
                                      l.InnerLowPass, l.OuterLowPass, l.InnerReverb, l.OuterReverb};
  standin::X3DAUDIO_LISTENER listener{};
  listener.OrientFront = {l.Front[0], l.Front[1], l.Front[2]};
  listener.OrientTop = {l.Top[0], l.Top[1], l.Top[2]};
  listener.Position = {l.Position[0], l.Position[1], l.Position[2]};
  listener.Velocity = {l.Velocity[0], l.Velocity[1], l.Velocity[2]};
  listener.pCone = &listenerCone;

  // The emitter follows the buffer's 3D values.
  standin::X3DAUDIO_EMITTER emitter = buffer->Emitter;
  // Works on copies, so the buffer's stored emitter and cone stay as SoundBuf_SetUpEmitter left
  // them. The pointers into these locals are good only for the calculation below.
  standin::X3DAUDIO_CONE cone = buffer->EmitterCone;
  cone.InnerAngle = buffer->Cone3D[0];
  cone.OuterAngle = buffer->Cone3D[1];
  cone.InnerVolume = buffer->Cone3D[2];
  cone.OuterVolume = buffer->Cone3D[3];
  emitter.pCone = &cone;
  emitter.pChannelAzimuths = buffer->EmitterAzimuths;
  emitter.Position = {buffer->Position3D[0], buffer->Position3D[1], buffer->Position3D[2]};
  emitter.Velocity = {buffer->Velocity3D[0], buffer->Velocity3D[1], buffer->Velocity3D[2]};
  emitter.OrientFront = {buffer->Front3D[0], buffer->Front3D[1], buffer->Front3D[2]};
  emitter.OrientTop = {buffer->Top3D[0], buffer->Top3D[1], buffer->Top3D[2]};
  emitter.CurveDistanceScaler = buffer->Radius3D;

  const auto channels = static_cast<standin::UINT32>(buffer->XAudio2Channels);
  const auto outputs = static_cast<standin::UINT32>(O().OutputChannelCount);
  float matrix[256] = {};
  // Guards the fixed arrays: source channels times speakers must fit the matrix, and the channels
  // squared must fit the reverb levels further down.
  if (channels * outputs > 256 || channels > kSoundVolumeSlots) return -1;
  standin::X3DAUDIO_DSP_SETTINGS dsp{};
  dsp.pMatrixCoefficients = matrix;
  dsp.SrcChannelCount = channels;
  dsp.DstChannelCount = outputs;
  standin::UINT32 flags = standin::X3DAUDIO_CALCULATE_MATRIX | standin::X3DAUDIO_CALCULATE_LPF_DIRECT |
                          standin::X3DAUDIO_CALCULATE_LPF_REVERB | standin::X3DAUDIO_CALCULATE_REVERB |
                          standin::X3DAUDIO_CALCULATE_DOPPLER;
  // The redirect is asked for only when the output has a low-frequency speaker to receive it.
  if ((O().OutputChannelMask & standin::SPEAKER_LOW_FREQUENCY) != 0)
    flags |= standin::X3DAUDIO_CALCULATE_REDIRECT_TO_LFE;
  O().X3DAudioCalculateFunc(O().X3DInstance, &listener, &emitter, flags, &dsp);

  buffer->XAudio2Voice->SetFrequencyRatio(dsp.DopplerFactor, standin::XAUDIO2_COMMIT_NOW);
  buffer->XAudio2Voice->SetOutputMatrix(Mastering(), channels, outputs, matrix, standin::XAUDIO2_COMMIT_NOW);
  float reverb[kSoundVolumeSlots * kSoundVolumeSlots] = {};
  // Fills only the diagonal, so each channel feeds its own channel of the submix: for two channels
  // the levels are r, 0, 0, r.
  for (standin::UINT32 c = 0; c < channels; ++c) reverb[c * channels + c] = dsp.ReverbLevel;
  if (buffer->XAudio2Submix != nullptr)
    buffer->XAudio2Voice->SetOutputMatrix(buffer->XAudio2Submix, channels, channels, reverb,
                                          standin::XAUDIO2_COMMIT_NOW);
  constexpr float kSixthOfPi = 3.14159265f / 6.0f;
  // Turns the 0 to 1 coefficient into XAudio2's filter frequency: 1 gives 2 * sin(30 degrees) = 1,
  // fully open, and 0.5 gives about 0.52.
  const standin::XAUDIO2_FILTER_PARAMETERS direct{standin::LowPassFilter,
                                                  2.0f * std::sin(kSixthOfPi * dsp.LPFDirectCoefficient), 1.0f};
  buffer->XAudio2Voice->SetOutputFilterParameters(Mastering(), &direct, standin::XAUDIO2_COMMIT_NOW);
  if (buffer->XAudio2Submix != nullptr) {
    const standin::XAUDIO2_FILTER_PARAMETERS wet{standin::LowPassFilter,
                                                 2.0f * std::sin(kSixthOfPi * dsp.LPFReverbCoefficient), 1.0f};
    buffer->XAudio2Voice->SetOutputFilterParameters(buffer->XAudio2Submix, &wet, standin::XAUDIO2_COMMIT_NOW);
  }
  return 0;
}

// Meant to be called repeatedly: 0 means that the sound or its tail is still running, -1 that
// nothing is left to follow.
int SoundBuf_StepCycleXAudio2(SoundBufferData* buffer) {
  if (buffer->XAudio2Submix == nullptr || buffer->TailState == 0) return -1;
  if (SoundBuf_LoadPlaying(buffer) != 0) return 0;
  const int now = GetMilliSecondCount();
  if (buffer->TailState == 1) {
    // The first call that finds the voice stopped starts the clock, so the tail is measured from
    // that call and not from the stop itself.
    buffer->TailState = 2;
    buffer->TailTime = now;
    return 0;
  }
  // If the stop was noticed at 10000 ms, the effect goes off at the first call from 13000 ms on.
  if (MilliSecondsBetween(buffer->TailTime, now) < kReverbTailMs) return 0;
  buffer->TailState = 0;
  buffer->XAudio2Submix->DisableEffect(0, standin::XAUDIO2_COMMIT_NOW);
  return -1;
}

}  // namespace GameLib
