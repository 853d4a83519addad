// Shared parts of the stream and loader tests: ramp sounds whose every frame
// names its own index, so that a slip of one sample anywhere shows, and a
// fixture that plays the null output in 10 ms passes, refilling streams
// after each pass as the sound thread does, with a device clock that
// follows the mixer.
#pragma once

#include <cstdint>
#include <vector>

#include "SoundTestUtil.h"
#include "Support/WaveFileWriter.h"

namespace soundtest {

// A 16-bit stereo frame carries value v as left = v mod 32,768 and right =
// v / 32,768, both non-negative, so the mixer passes them unchanged.
inline std::vector<std::int16_t> RampSamples(int frames, int base) {
  std::vector<std::int16_t> samples;
  samples.reserve(static_cast<std::size_t>(frames) * 2);
  for (int i = 0; i < frames; ++i) {
    const int v = base + i;
    samples.push_back(static_cast<std::int16_t>(v & 0x7FFF));
    samples.push_back(static_cast<std::int16_t>(v >> 15));
  }
  return samples;
}

inline testsupport::WaveBytes RampWave(int frames, int base = 0, int rate = 44100,
                                       const std::vector<testsupport::WaveChunk>& extra = {}) {
  std::vector<testsupport::WaveChunk> chunks = {{"fmt ", testsupport::WaveFmtBody(1, 2, rate, 16)},
                                                {"data", testsupport::WavePcm16(RampSamples(frames, base))}};
  chunks.insert(chunks.end(), extra.begin(), extra.end());
  return testsupport::BuildRiffWave(chunks);
}

inline int RampValue(std::int16_t left, std::int16_t right) { return left | right << 15; }

inline std::uint64_t g_clockLag = 0;
// The device has played what the mixer produced, less a lag.
inline int MixerClock(std::uint64_t* position, std::uint64_t* frequency) {
  const std::uint64_t mixed = GameLib::SoundOutputData.TotalMixedFrames;
  *position = mixed > g_clockLag ? mixed - g_clockLag : 0;
  *frequency = 44100;
  return 0;
}

class StreamTest : public SoundTest {
 protected:
  void SetUp() override {
    SoundTest::SetUp();
    g_clockLag = 0;
    GameLib::SoundOutput_SetDeviceClock(&MixerClock);
  }

  // Plays `passes` passes of 10 ms (441 frames at 44,100 Hz), refilling the
  // streams after each; returns the ramp value of every frame heard.
  static std::vector<int> Play(int passes) {
    std::vector<int> heard;
    heard.reserve(static_cast<std::size_t>(passes) * 441);
    for (int p = 0; p < passes; ++p) {
      const std::vector<std::int16_t> mixed = Mix(441);
      for (std::size_t i = 0; i < mixed.size(); i += 2) heard.push_back(RampValue(mixed[i], mixed[i + 1]));
      GameLib::ProcessStreamSounds();
    }
    return heard;
  }

  static GameLib::SoundHandleData* Data(int handle) { return GameLib::GetSoundHandleData(handle); }
};

}  // namespace soundtest
