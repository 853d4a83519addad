// The XAudio2 output's start-up and shut-down, the X3DAudio listener and the
// reverb presets.
//
// Minimal: this platform has no XAudio2 engine. Neither "XAudio2_8.dll" nor
// the version 2.7 COM class is registered, so the start-up logs its failure
// and the output choice moves on to DirectSound; when a module of that name
// is present (a test may register one), its engine cannot be driven here and
// the start fails as an engine that does not initialise. The voices, the
// reverb submixes and the X3DAudio calculation are not built. The presets and
// their conversion to the native reverb parameters are complete.
#include <cmath>
#include <cstring>

#include "DxLog.h"
#include "DxSound.h"
#include "DxSoundWin.h"
#include "DxWinAPI.h"

namespace GameLib {

namespace {

SoundOutputState& O() { return SoundOutputData; }

// The version 2.7 engine's class and interface.
// {5A508685-A254-4FBA-9B82-9A24B00306AF}
constexpr standin::CLSID kClsidXAudio2_7 = {
    0x5A508685, 0xA254, 0x4FBA, {0x9B, 0x82, 0x9A, 0x24, 0xB0, 0x03, 0x06, 0xAF}};
// {8BCF1F58-9FE7-4583-8AC6-E2ADC465C8BB}
constexpr standin::IID kIidXAudio2_7 = {0x8BCF1F58, 0x9FE7, 0x4583, {0x8A, 0xC6, 0xE2, 0xAD, 0xC4, 0x65, 0xC8, 0xBB}};

// The native parameters keep small gains and delays in single bytes.
std::uint8_t EqGain(int i) { return static_cast<std::uint8_t>(i < -8 ? 0 : i < 0 ? i + 8 : 8); }

int FailXAudio2() {
  if (O().XAudio2Module != nullptr) standin::FreeLibrary(O().XAudio2Module);
  if (O().X3DAudioModule != nullptr) standin::FreeLibrary(O().X3DAudioModule);
  O().XAudio2Module = nullptr;
  O().X3DAudioModule = nullptr;
  O().DeviceObject = nullptr;
  O().UseXAudio2 = 0;
  DecreaseLogIndent();
  return -1;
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
  p.RoomFilterMain = static_cast<float>(in.Room) / 100.0f;
  p.RoomFilterHF = static_cast<float>(in.RoomHF) / 100.0f;
  // The decay's high-frequency ratio becomes a tilt of one of the two
  // shelving filters: above 1 the low shelf drops, below 1 the high one.
  if (in.DecayHFRatio >= 1.0f) {
    const int i = static_cast<int>(std::log10(in.DecayHFRatio) * -4.0f);
    p.LowEQGain = EqGain(i);
    p.HighEQGain = 8;
    p.DecayTime = in.DecayTime * in.DecayHFRatio;
  } else {
    const int i = static_cast<int>(std::log10(in.DecayHFRatio) * 4.0f);
    p.LowEQGain = 8;
    p.HighEQGain = EqGain(i);
    p.DecayTime = in.DecayTime;
  }
  const float reflections = in.ReflectionsDelay * 1000.0f;
  p.ReflectionsDelay = reflections < 1.0f ? 1u : reflections > 299.0f ? 299u : static_cast<std::uint32_t>(reflections);
  const float reverb = in.ReverbDelay * 1000.0f;
  p.ReverbDelay = reverb >= 85.0f ? 84 : static_cast<std::uint8_t>(reverb);
  p.ReflectionsGain = static_cast<float>(in.Reflections) / 100.0f;
  p.ReverbGain = static_cast<float>(in.Reverb) / 100.0f;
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
  if (out == nullptr) return 0;
  // The callers pass 0..29; the 52 bytes are all but the late-field switch.
  std::memcpy(out, &O().ReverbPresets[index], 52);
  return 0;
}

int SoundOutput_StartXAudio2() {
  AddLogTextUTF16(u"XAudio2 の初期化を行います\n");
  IncreaseLogIndent();
  O().XAudio2Module = standin::LoadLibraryW(u"XAudio2_8.dll");
  if (O().XAudio2Module != nullptr) {
    AddLogTextUTF16(u"XAudio2_8.dll を使用します\n");
    AddLogTextUTF16(u"XAudio2 インターフェースの取得と初期化を行います....  ");
    AddLogTextUTF16(u"初期化に失敗しました\n");
    AddLogFormatUTF16(u"エラーコード %x", static_cast<unsigned>(standin::E_NOTIMPL));
    return FailXAudio2();
  }
  AddLogTextUTF16(u"XAudio2 インターフェースの取得を行います....  ");
  standin::IUnknown* engine = nullptr;
  if (WinAPIData.CoCreateInstanceFunc == nullptr ||
      WinAPIData.CoCreateInstanceFunc(kClsidXAudio2_7, nullptr, standin::CLSCTX_INPROC_SERVER, kIidXAudio2_7,
                                      reinterpret_cast<void**>(&engine)) != standin::S_OK ||
      engine == nullptr) {
    AddLogTextUTF16(u"XAudio2インターフェースの取得に失敗しました\n");
    return FailXAudio2();
  }
  // An engine object exists but cannot be initialised through an interface
  // this platform lacks.
  engine->Release();
  AddLogTextUTF16(u"成功 Ver2.7\n");
  AddLogTextUTF16(u"引き続きインターフェースの初期化処理...  ");
  AddLogTextUTF16(u"初期化に失敗しました\n");
  AddLogFormatUTF16(u"エラーコード %x", static_cast<unsigned>(standin::E_NOTIMPL));
  return FailXAudio2();
}

void SoundOutput_StopXAudio2() {
  if (O().XAudio2Module != nullptr) standin::FreeLibrary(O().XAudio2Module);
  if (O().X3DAudioModule != nullptr) standin::FreeLibrary(O().X3DAudioModule);
  O().XAudio2Module = nullptr;
  O().X3DAudioModule = nullptr;
  O().DeviceObject = nullptr;
  SoundSystemData.XAudio2Flag = 0;
}

void SoundOutput_ResetListener() {
  SoundX3DListener& l = O().X3DListener;
  l = SoundX3DListener{};
  l.Front[2] = 1.0f;
  l.Top[1] = 1.0f;
  l.InnerAngle = 2.6179941f;
  l.OuterAngle = 5.7595868f;
  l.InnerVolume = 1.0f;
  l.OuterVolume = 0.75f;
  l.InnerLowPass = 0.0f;
  l.OuterLowPass = 0.25f;
  l.InnerReverb = 0.708f;
  l.OuterReverb = 1.0f;
}

}  // namespace GameLib
