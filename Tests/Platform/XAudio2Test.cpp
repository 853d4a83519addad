// The stand-in's XAudio2 engine and X3DAudio calculation: voices built and
// refused, a source voice fed through its callback and heard on the
// headless sink (advanced by hand, so nothing here waits on the clock),
// channel volumes, output matrices and filters, the reverb submix and its
// tail, and the 3-D calculation against hand-worked cases.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "Audio/AudioClasses.h"
#include "Host/Api/Audio.h"
#include "standin/module.h"
#include "standin/ole32.h"
#include "standin/xaudio2.h"

namespace {

using namespace standin;
namespace host = standin::host;

constexpr int kRate = 48000;

// Counts what the engine reports and feeds a constant level on request.
class Feeder final : public IXAudio2VoiceCallback {
 public:
  void OnVoiceProcessingPassStart(UINT32 bytes) override {
    ++passes;
    requested += bytes;
    if (voice == nullptr || !feed) return;
    while (bytes > 0) {
      const UINT32 chunk = std::min<UINT32>(bytes, static_cast<UINT32>(samples.size() * 2));
      XAUDIO2_BUFFER b{};
      b.AudioBytes = chunk;
      b.pAudioData = reinterpret_cast<const BYTE*>(samples.data());
      b.pContext = this;
      ASSERT_EQ(voice->SubmitSourceBuffer(&b, nullptr), S_OK);
      bytes -= chunk;
    }
  }
  void OnVoiceProcessingPassEnd() override {}
  void OnStreamEnd() override {}
  void OnBufferStart(void*) override { ++starts; }
  void OnBufferEnd(void* context) override {
    ++ends;
    EXPECT_EQ(context, this);
  }
  void OnLoopEnd(void*) override {}
  void OnVoiceError(void*, HRESULT) override {}

  IXAudio2SourceVoice* voice = nullptr;
  std::vector<std::int16_t> samples = std::vector<std::int16_t>(480, 16384);  // half scale
  bool feed = true;
  int passes = 0;
  std::uint64_t requested = 0;
  int starts = 0;
  int ends = 0;
};

WAVEFORMATEX Mono16(int rate) {
  return WAVEFORMATEX{WAVE_FORMAT_PCM, 1, static_cast<DWORD>(rate), static_cast<DWORD>(rate) * 2, 2, 16, 0};
}

// Mean square of one channel of an interleaved stereo capture over [from, to).
double Power(const std::vector<float>& frames, int channel, std::size_t from, std::size_t to) {
  double sum = 0;
  for (std::size_t i = from; i < to; ++i) sum += static_cast<double>(frames[i * 2 + channel]) * frames[i * 2 + channel];
  return to > from ? sum / static_cast<double>(to - from) : 0;
}

class XAudio2Test : public ::testing::Test {
 protected:
  void SetUp() override {
    host::ResetHeadlessAudioForTests();
    host::SetAudioBackend(host::AudioBackend::Headless);
    host::SetHeadlessAudioManualPacing(true);
    ASSERT_EQ(XAudio2Create(&engine_, 0, XAUDIO2_DEFAULT_PROCESSOR), S_OK);
  }
  void TearDown() override {
    if (master_ != nullptr) master_->DestroyVoice();
    if (engine_ != nullptr) engine_->Release();
    host::SetAudioBackend(host::AudioBackend::Automatic);
    host::ResetHeadlessAudioForTests();
  }

  // Plays `frames` frames of the graph into a fresh capture.
  static std::vector<float> Play(std::uint32_t frames) {
    host::SetHeadlessAudioCapture(true);
    host::AdvanceHeadlessAudio(frames);
    std::vector<float> captured = host::TakeHeadlessAudioCapture();
    host::SetHeadlessAudioCapture(false);
    return captured;
  }

  IXAudio2* engine_ = nullptr;
  IXAudio2MasteringVoice* master_ = nullptr;
};

TEST_F(XAudio2Test, VoicesAreBuiltAndRefusedAsTheCallsAsk) {
  IXAudio2SourceVoice* source = nullptr;
  IXAudio2SubmixVoice* submix = nullptr;
  const WAVEFORMATEX mono = Mono16(kRate);
  // Nothing plays before the mastering voice exists.
  EXPECT_EQ(engine_->CreateSourceVoice(&source, &mono, 0, 2.0f, nullptr, nullptr, nullptr), XAUDIO2_E_INVALID_CALL);
  EXPECT_EQ(engine_->CreateSubmixVoice(&submix, 2, kRate, 0, 0, nullptr, nullptr), XAUDIO2_E_INVALID_CALL);
  ASSERT_EQ(engine_->CreateMasteringVoice(&master_, 0, kRate, 0, nullptr, nullptr, AudioCategory_GameEffects), S_OK);
  IXAudio2MasteringVoice* second = nullptr;
  EXPECT_EQ(engine_->CreateMasteringVoice(&second, 0, kRate, 0, nullptr, nullptr, 6), XAUDIO2_E_INVALID_CALL);
  DWORD mask = 0;
  ASSERT_EQ(master_->GetChannelMask(&mask), S_OK);
  EXPECT_EQ(mask, SPEAKER_FRONT_LEFT | SPEAKER_FRONT_RIGHT);
  XAUDIO2_VOICE_DETAILS details{};
  master_->GetVoiceDetails(&details);
  EXPECT_EQ(details.InputChannels, 2u);
  EXPECT_EQ(details.InputSampleRate, static_cast<UINT32>(kRate));

  struct FormatCase {
    WAVEFORMATEX format;
    HRESULT result;
  };
  const FormatCase formats[] = {
      {Mono16(22050), S_OK},
      {WAVEFORMATEX{WAVE_FORMAT_PCM, 2, 44100, 44100 * 4, 4, 16, 0}, S_OK},
      {WAVEFORMATEX{WAVE_FORMAT_PCM, 1, 44100, 44100, 1, 8, 0}, S_OK},
      {WAVEFORMATEX{WAVE_FORMAT_IEEE_FLOAT, 1, 44100, 44100 * 4, 4, 32, 0}, S_OK},
      {WAVEFORMATEX{WAVE_FORMAT_PCM, 1, 44100, 44100 * 2, 4, 16, 0}, E_INVALIDARG},  // block does not fit
      {WAVEFORMATEX{WAVE_FORMAT_PCM, 0, 44100, 0, 0, 16, 0}, E_INVALIDARG},
      {WAVEFORMATEX{2, 1, 44100, 44100, 2, 4, 0}, E_INVALIDARG},  // compressed
  };
  for (const FormatCase& c : formats) {
    EXPECT_EQ(engine_->CreateSourceVoice(&source, &c.format, 0, 2.0f, nullptr, nullptr, nullptr), c.result)
        << c.format.nChannels << " channels, " << c.format.wBitsPerSample << " bits";
    if (source != nullptr) source->DestroyVoice();
    source = nullptr;
  }

  // Sends reach submixes and the mastering voice; a submix serves only later
  // stages.
  ASSERT_EQ(engine_->CreateSubmixVoice(&submix, 1, 0, 0, 1, nullptr, nullptr), S_OK);
  IXAudio2SubmixVoice* early = nullptr;
  XAUDIO2_SEND_DESCRIPTOR toSubmix{0, submix};
  const XAUDIO2_VOICE_SENDS sends{1, &toSubmix};
  EXPECT_EQ(engine_->CreateSubmixVoice(&early, 1, kRate, 0, 1, &sends, nullptr), XAUDIO2_E_INVALID_CALL);
  EXPECT_EQ(engine_->CreateSubmixVoice(&early, 1, 22050, 0, 0, &sends, nullptr), E_INVALIDARG);  // not the output rate
  ASSERT_EQ(engine_->CreateSourceVoice(&source, &mono, 0, 2.0f, nullptr, &sends, nullptr), S_OK);
  const float levels[2] = {1.0f, 0.5f};
  EXPECT_EQ(source->SetOutputMatrix(master_, 1, 2, levels, 0), E_INVALIDARG);  // not a destination
  EXPECT_EQ(source->SetOutputMatrix(nullptr, 1, 1, levels, 0), S_OK);          // the only one
  const XAUDIO2_FILTER_PARAMETERS low{LowPassFilter, 0.5f, 1.0f};
  EXPECT_EQ(source->SetOutputFilterParameters(submix, &low, 0), XAUDIO2_E_INVALID_CALL);  // send without filter
  EXPECT_EQ(source->SetChannelVolumes(2, levels, 0), E_INVALIDARG);
  EXPECT_EQ(source->SetFrequencyRatio(5.0f, 0), S_OK);
  float ratio = 0;
  source->GetFrequencyRatio(&ratio);
  EXPECT_EQ(ratio, 2.0f);  // held at the voice's maximum
  XAUDIO2_BUFFER empty{};
  EXPECT_EQ(source->SubmitSourceBuffer(&empty, nullptr), E_INVALIDARG);
  // A destination that goes first takes the sends to it along.
  submix->DestroyVoice();
  EXPECT_EQ(source->SetOutputMatrix(nullptr, 1, 1, levels, 0), E_INVALIDARG);
  source->DestroyVoice();

  // The engine class waits for Initialize, once.
  IXAudio2* classEngine = nullptr;
  ASSERT_EQ(CoCreateInstance(CLSID_XAudio2_7, nullptr, CLSCTX_INPROC_SERVER, IID_IXAudio2_7,
                             reinterpret_cast<void**>(&classEngine)),
            S_OK);
  IXAudio2MasteringVoice* classMaster = nullptr;
  EXPECT_EQ(classEngine->CreateMasteringVoice(&classMaster, 0, kRate, 0, u"0", nullptr, 6), XAUDIO2_E_INVALID_CALL);
  EXPECT_EQ(classEngine->Initialize(0, XAUDIO2_DEFAULT_PROCESSOR), S_OK);
  EXPECT_EQ(classEngine->Initialize(0, XAUDIO2_DEFAULT_PROCESSOR), XAUDIO2_E_INVALID_CALL);
  XAUDIO2_DEVICE_DETAILS device{};
  ASSERT_EQ(classEngine->GetDeviceDetails(0, &device), S_OK);
  EXPECT_EQ(device.OutputFormat.dwChannelMask, 3u);
  EXPECT_EQ(classEngine->GetDeviceDetails(1, &device), E_INVALIDARG);
  EXPECT_EQ(classEngine->CreateMasteringVoice(&classMaster, 0, kRate, 0, u"1", nullptr, 6), E_INVALIDARG);
  classEngine->Release();

  // The modules export what the sound output looks up.
  for (const char16_t* name : {u"XAudio2_8.dll", u"X3DAudio1_7.dll"}) {
    const HMODULE module = LoadLibraryW(name);
    ASSERT_NE(module, nullptr);
    EXPECT_NE(GetProcAddress(module, "X3DAudioCalculate"), nullptr);
    FreeLibrary(module);
  }
}

TEST_F(XAudio2Test, ASourceVoiceIsFedByItsCallbackAndHeardThroughItsMatrix) {
  ASSERT_EQ(engine_->CreateMasteringVoice(&master_, 0, kRate, 0, nullptr, nullptr, 6), S_OK);
  Feeder feeder;
  const WAVEFORMATEX mono = Mono16(kRate);
  ASSERT_EQ(engine_->CreateSourceVoice(&feeder.voice, &mono, 0, 2.0f, &feeder, nullptr, nullptr), S_OK);

  // Not started: no pass reaches it.
  std::vector<float> out = Play(2048);
  EXPECT_EQ(feeder.passes, 0);
  ASSERT_EQ(feeder.voice->Start(0, 0), S_OK);
  out = Play(4800);
  ASSERT_EQ(out.size(), 4864u * 2);  // whole periods of 256 frames
  // One pass per 10 ms (480 frames); the first asks for a pass and one frame.
  EXPECT_GE(feeder.passes, 10);
  EXPECT_GT(feeder.ends, 0);
  EXPECT_EQ(feeder.starts, feeder.ends + 1);
  // A mono voice reaches both sides at full level by default.
  for (std::size_t i = 0; i < 4800; ++i) {
    ASSERT_EQ(out[i * 2], 0.5f) << i;
    ASSERT_EQ(out[i * 2 + 1], 0.5f) << i;
  }

  // Channel volume, voice volume and the matrix multiply.
  const float quarter = 0.25f;
  ASSERT_EQ(feeder.voice->SetChannelVolumes(1, &quarter, 0), S_OK);
  ASSERT_EQ(feeder.voice->SetVolume(2.0f, 0), S_OK);
  const float leftOnly[2] = {1.0f, 0.0f};
  ASSERT_EQ(feeder.voice->SetOutputMatrix(master_, 1, 2, leftOnly, 0), S_OK);
  out = Play(1024);
  EXPECT_EQ(out[600], 0.25f);
  EXPECT_EQ(out[601], 0.0f);

  // Starved, the voice is silent; stopped, it is asked for nothing.
  feeder.feed = false;
  Play(2048);
  out = Play(512);
  EXPECT_EQ(out[200], 0.0f);
  ASSERT_EQ(feeder.voice->Stop(0, 0), S_OK);
  const int passes = feeder.passes;
  Play(1024);
  EXPECT_EQ(feeder.passes, passes);
  feeder.voice->DestroyVoice();
}

TEST_F(XAudio2Test, AFilteredSendLowersHighFrequenciesOnly) {
  ASSERT_EQ(engine_->CreateMasteringVoice(&master_, 0, kRate, 0, nullptr, nullptr, 6), S_OK);
  Feeder feeder;
  // A square wave at the Nyquist rate (alternating samples) and a constant.
  for (std::size_t i = 0; i < feeder.samples.size(); ++i) feeder.samples[i] = i % 2 == 0 ? 16384 : -16384;
  const WAVEFORMATEX mono = Mono16(kRate);
  XAUDIO2_SEND_DESCRIPTOR send{XAUDIO2_SEND_USEFILTER, master_};
  const XAUDIO2_VOICE_SENDS sends{1, &send};
  ASSERT_EQ(engine_->CreateSourceVoice(&feeder.voice, &mono, 0, 2.0f, &feeder, &sends, nullptr), S_OK);
  feeder.voice->Start(0, 0);
  // Coefficient 1.0 passes everything.
  std::vector<float> out = Play(2048);
  EXPECT_EQ(Power(out, 0, 1000, 2000), 0.25);
  const XAUDIO2_FILTER_PARAMETERS low{LowPassFilter, 2.0f * std::sin(3.14159265f * 1000.0f / kRate), 1.0f};
  ASSERT_EQ(feeder.voice->SetOutputFilterParameters(master_, &low, 0), S_OK);
  out = Play(4096);
  EXPECT_LT(Power(out, 0, 3000, 4000), 0.25 * 0.01);  // 20 dB down at least
  feeder.samples.assign(feeder.samples.size(), 16384);
  Play(4096);
  out = Play(2048);
  // The constant passes: the settled filter, in single precision, holds it
  // within a few units in the last place (three measured: the power 8.9e-8
  // below 0.25).
  EXPECT_NEAR(Power(out, 0, 1000, 2000), 0.25, 0x1p-23);
  feeder.voice->DestroyVoice();
}

TEST_F(XAudio2Test, TheReverbSubmixRingsOnAfterItsInputEndsOnlyWhileEnabled) {
  ASSERT_EQ(engine_->CreateMasteringVoice(&master_, 0, kRate, 0, nullptr, nullptr, 6), S_OK);
  IUnknown* reverb = nullptr;
  ASSERT_EQ(CreateAudioReverb(&reverb), S_OK);
  XAUDIO2_EFFECT_DESCRIPTOR effect{reverb, TRUE, 1};
  const XAUDIO2_EFFECT_CHAIN chain{1, &effect};
  IXAudio2SubmixVoice* submix = nullptr;
  XAUDIO2_EFFECT_DESCRIPTOR wrong{reverb, TRUE, 2};
  const XAUDIO2_EFFECT_CHAIN wrongChain{1, &wrong};
  EXPECT_EQ(engine_->CreateSubmixVoice(&submix, 1, kRate, 0, 0, nullptr, &wrongChain), E_INVALIDARG);
  ASSERT_EQ(engine_->CreateSubmixVoice(&submix, 1, kRate, 0, 0, nullptr, &chain), S_OK);
  reverb->Release();  // the chain holds it
  XAUDIO2FX_REVERB_PARAMETERS p{};
  ASSERT_EQ(submix->GetEffectParameters(0, &p, sizeof(p)), S_OK);
  p.WetDryMix = 100.0f;
  p.ReflectionsDelay = 10;
  p.ReverbDelay = 20;
  p.RoomFilterMain = 0;
  p.ReflectionsGain = 0;
  p.ReverbGain = 0;
  p.DecayTime = 1.5f;
  p.RoomSize = 100;
  ASSERT_EQ(submix->SetEffectParameters(0, &p, sizeof(p), 0), S_OK);
  EXPECT_EQ(submix->SetEffectParameters(0, &p, 52, 0), E_INVALIDARG);

  Feeder feeder;
  const WAVEFORMATEX mono = Mono16(kRate);
  XAUDIO2_SEND_DESCRIPTOR send{0, submix};
  const XAUDIO2_VOICE_SENDS sends{1, &send};
  ASSERT_EQ(engine_->CreateSourceVoice(&feeder.voice, &mono, 0, 2.0f, &feeder, &sends, nullptr), S_OK);

  // 50 ms of input, then silence: the wet signal starts only after the
  // reflections delay, and the tail is still there 200 ms after the input.
  feeder.voice->Start(0, 0);
  std::vector<float> out = Play(2400);
  EXPECT_EQ(Power(out, 0, 0, 400), 0.0);  // before the first reflection (10 ms)
  EXPECT_GT(Power(out, 0, 500, 2400), 1e-4);
  feeder.feed = false;
  Play(9600);
  out = Play(9600);
  const double tail = Power(out, 0, 0, 4800);
  const double later = Power(out, 0, 4800, 9600);
  EXPECT_GT(tail, 1e-6);
  EXPECT_LT(later, tail);  // and it decays

  // Disabled, the submix passes its input as it is.
  ASSERT_EQ(submix->DisableEffect(0, 0), S_OK);
  BOOL enabled = TRUE;
  submix->GetEffectState(0, &enabled);
  EXPECT_EQ(enabled, FALSE);
  feeder.feed = true;
  Play(1024);
  out = Play(1024);
  EXPECT_EQ(out[500], 0.5f);
  feeder.voice->DestroyVoice();
  submix->DestroyVoice();
}

// ---- X3DAudio ----

struct Placement {
  const char* what;
  X3DAUDIO_VECTOR emitter;
  float left;
  float right;
  float reverb;
};

TEST(X3DAudioTest, TheCalculationPlacesAMonoEmitterAroundTheListener) {
  X3DAUDIO_HANDLE instance{};
  EXPECT_EQ(X3DAudioInitialize(0, 343.5f, instance), E_INVALIDARG);
  ASSERT_EQ(X3DAudioInitialize(SPEAKER_FRONT_LEFT | SPEAKER_FRONT_RIGHT, 343.5f, instance), S_OK);
  X3DAUDIO_LISTENER listener{};
  listener.OrientFront = {0, 0, 1};
  listener.OrientTop = {0, 1, 0};
  X3DAUDIO_DISTANCE_CURVE_POINT points[] = {{0.0f, 1.0f}, {1.0f, 0.0f}};
  X3DAUDIO_DISTANCE_CURVE linear{points, 2};
  X3DAUDIO_EMITTER emitter{};
  emitter.OrientFront = {0, 0, 1};
  emitter.OrientTop = {0, 1, 0};
  emitter.ChannelCount = 1;
  emitter.CurveDistanceScaler = 10.0f;
  emitter.DopplerScaler = 1.0f;
  emitter.pVolumeCurve = &linear;
  emitter.pReverbCurve = &linear;

  // Hand-worked: distance d of 10 gives volume 1 - d / 10 on the linear
  // curve, split by constant power: straight ahead cos 45° on each side;
  // 90° to the right sin(90°) = 1 puts it all right; at 30° to the left
  // the side value is -0.5 and the angle (1 - 0.5) × 45°.
  const float c45 = 0.70710678f;
  const Placement cases[] = {
      {"ahead, 5 away", {0, 0, 5}, 0.5f * c45, 0.5f * c45, 0.5f},
      {"right, 2 away", {2, 0, 0}, 0.0f, 0.8f, 0.8f},
      {"left, 5 away", {-5, 0, 0}, 0.5f, 0.0f, 0.5f},
      {"30 degrees left, 4 away",
       {-2.0f, 0, 3.4641016f},
       0.6f * std::cos(0.39269908f),
       0.6f * std::sin(0.39269908f),
       0.6f},
      {"beyond the curve", {0, 0, 12}, 0.0f, 0.0f, 0.0f},
  };
  for (const Placement& c : cases) {
    emitter.Position = c.emitter;
    float matrix[2] = {};
    X3DAUDIO_DSP_SETTINGS dsp{};
    dsp.pMatrixCoefficients = matrix;
    dsp.SrcChannelCount = 1;
    dsp.DstChannelCount = 2;
    X3DAudioCalculate(instance, &listener, &emitter,
                      X3DAUDIO_CALCULATE_MATRIX | X3DAUDIO_CALCULATE_REVERB | X3DAUDIO_CALCULATE_DOPPLER, &dsp);
    // Worked in single precision through sines and cosines: within gtest's
    // four units in the last place (one measured); a side the sound is not
    // on is exactly 0.
    EXPECT_FLOAT_EQ(matrix[0], c.left) << c.what;
    EXPECT_FLOAT_EQ(matrix[1], c.right) << c.what;
    EXPECT_EQ(dsp.ReverbLevel, c.reverb) << c.what;
    EXPECT_EQ(dsp.DopplerFactor, 1.0f) << c.what;
  }

  // Inside the inner radius the sound is drawn to the middle.
  emitter.InnerRadius = 4.0f;
  emitter.Position = {2, 0, 0};
  float matrix[2] = {};
  X3DAUDIO_DSP_SETTINGS dsp{};
  dsp.pMatrixCoefficients = matrix;
  dsp.SrcChannelCount = 1;
  dsp.DstChannelCount = 2;
  X3DAudioCalculate(instance, &listener, &emitter, X3DAUDIO_CALCULATE_MATRIX, &dsp);
  EXPECT_EQ(matrix[0], 0.8f * std::cos(0.75f * 0.78539816f * 2.0f));
  EXPECT_EQ(matrix[1], 0.8f * std::sin(0.75f * 0.78539816f * 2.0f));

  // An emitter coming closer at a tenth of the speed of sound sounds higher:
  // 343.5 / (343.5 - 34.35).
  emitter.Velocity = {-34.35f, 0, 0};
  X3DAudioCalculate(instance, &listener, &emitter, X3DAUDIO_CALCULATE_DOPPLER, &dsp);
  EXPECT_EQ(dsp.DopplerFactor, 1.0f / 0.9f);

  // The listener's cone lowers what is behind it; its low-pass value is
  // added to the curve's coefficient.
  X3DAUDIO_CONE cone{3.14159265f / 2, 3.14159265f, 1.0f, 0.5f, 0.0f, 0.25f, 1.0f, 1.0f};
  listener.pCone = &cone;
  emitter.Velocity = {0, 0, 0};
  emitter.InnerRadius = 0;
  emitter.Position = {0, 0, -5};
  X3DAudioCalculate(instance, &listener, &emitter, X3DAUDIO_CALCULATE_MATRIX | X3DAUDIO_CALCULATE_LPF_DIRECT, &dsp);
  EXPECT_FLOAT_EQ(matrix[0], 0.25f * c45);
  EXPECT_EQ(dsp.LPFDirectCoefficient, 1.0f);  // 0.875 + 0.25, capped
}

}  // namespace
