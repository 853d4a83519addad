// Shared set-up of the sound tests: a started sound system on the null
// self-mixing output (one logical processor unless a test says otherwise, so
// that no sound thread runs beside the test), buffers filled from sample
// lists, and the mixer run into interleaved 16-bit stereo.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "DxMemory.h"
#include "DxSound.h"
#include "DxSoundWin.h"

namespace soundtest {

// The tests of this suite run the mixer themselves: the sound system starts
// on the null output unless a test asks for the endpoint output.
class NullOutputEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { GameLib::SoundOutput_UseNullOutputForTests(1); }
};
inline ::testing::Environment* const kNullOutputEnvironment =
    ::testing::AddGlobalTestEnvironment(new NullOutputEnvironment);

// A Sound handle of `count` buffers holding `bytes` bytes of PCM (a copy of
// `pcm` when given, else zeros), set up the way the loader leaves one: the
// handle owns the PCM and its reference count, and plays at the data's rate.
inline int MakeSound(const standin::WAVEFORMATEX& format, const void* pcm, std::uint32_t bytes, int count,
                     int keepFlag = 0) {
  const int handle = GameLib::CreateSoundHandle(0, keepFlag, 0);
  if (handle < 0) return -1;
  if (GameLib::CreateSoundHandleBuffers(&format, bytes, 0, count, handle, -1, 0) != 0) {
    GameLib::Handle_Delete(handle);
    return -1;
  }
  auto* sound = reinterpret_cast<GameLib::SoundHandleData*>(GameLib::Handle_GetData(handle));
  sound->Pcm = DXCALLOC(bytes);
  sound->PcmRefCount = static_cast<std::int32_t*>(DXALLOC(sizeof(std::int32_t)));
  *sound->PcmRefCount = 1;
  sound->PcmBytes = bytes;
  sound->Frequency = static_cast<std::int32_t>(format.nSamplesPerSec);
  if (pcm != nullptr && bytes > 0) {
    std::memcpy(sound->Pcm, pcm, bytes);
    std::memcpy(sound->Buffers[0].Memory->Samples, pcm, bytes);
  }
  return handle;
}

inline standin::WAVEFORMATEX PcmFormat(int channels, int bits, int rate, int tag = standin::WAVE_FORMAT_PCM) {
  standin::WAVEFORMATEX f{};
  f.wFormatTag = static_cast<standin::WORD>(tag);
  f.nChannels = static_cast<standin::WORD>(channels);
  f.nSamplesPerSec = static_cast<standin::DWORD>(rate);
  f.wBitsPerSample = static_cast<standin::WORD>(bits);
  f.nBlockAlign = static_cast<standin::WORD>(channels * bits / 8);
  f.nAvgBytesPerSec = f.nBlockAlign * f.nSamplesPerSec;
  return f;
}

class SoundTest : public ::testing::Test {
 protected:
  void SetUp() override {
    GameLib::Sound_ResetForTests();
    GameLib::SoundOutput_SetLogicalProcessorCount(processors_);
    ASSERT_EQ(GameLib::StartupSoundSystem(), 0);
  }
  void TearDown() override {
    for (GameLib::SoundBufferData* b : buffers_)
      if (b->Valid != 0) GameLib::SoundBuf_Release(b);
    for (GameLib::SoundBufferData* b : buffers_) delete b;
    GameLib::Sound_ResetForTests();
  }

  // A buffer holding the given raw bytes, owned by the fixture.
  GameLib::SoundBufferData* MakeBuffer(const standin::WAVEFORMATEX& format, const void* data, std::uint32_t bytes) {
    auto* b = new GameLib::SoundBufferData{};
    buffers_.push_back(b);
    EXPECT_EQ(GameLib::SoundBuf_Create(b, bytes, &format, nullptr, 0), 0);
    if (b->Valid != 0 && bytes > 0) std::memcpy(b->Memory->Samples, data, bytes);
    return b;
  }
  GameLib::SoundBufferData* Mono16(const std::vector<std::int16_t>& samples, int rate) {
    return MakeBuffer(PcmFormat(1, 16, rate), samples.data(), static_cast<std::uint32_t>(samples.size() * 2));
  }
  // Interleaved left, right.
  GameLib::SoundBufferData* Stereo16(const std::vector<std::int16_t>& samples, int rate) {
    return MakeBuffer(PcmFormat(2, 16, rate), samples.data(), static_cast<std::uint32_t>(samples.size() * 2));
  }

  // Mixes `frames` frames of the 16-bit stereo null output.
  static std::vector<std::int16_t> Mix(int frames) {
    std::vector<std::int16_t> out(static_cast<std::size_t>(frames) * 2, 0x5555);
    EXPECT_EQ(GameLib::MixPlayingBuffers(out.data(), out.data() + 1, 4, frames), 0);
    return out;
  }
  static std::vector<std::int16_t> Left(const std::vector<std::int16_t>& mixed) {
    std::vector<std::int16_t> left;
    for (std::size_t i = 0; i < mixed.size(); i += 2) left.push_back(mixed[i]);
    return left;
  }

  int processors_ = 1;
  std::vector<GameLib::SoundBufferData*> buffers_;
};

}  // namespace soundtest
