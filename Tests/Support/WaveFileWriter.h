// Builds WAVE files byte by byte for the sound converter tests, from the
// RIFF WAVE and RF64 descriptions and independently of the library's reader:
// chunks with their pad byte, "fmt " records of any length, sample-loop
// ("smpl") chunks, the RF64 form with its "ds64" sizes, and sample data in
// 8-bit (unsigned), 16-bit, 24-bit and 32-bit float.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

using WaveBytes = std::vector<std::uint8_t>;

struct WaveChunk {
  std::string Id;                   // four characters
  WaveBytes Body;
  // The size written in the header; the body's length when negative. A
  // size larger than the body makes a chunk that claims more than it holds.
  std::int64_t DeclaredSize = -1;
};

// A "fmt " body for the given tag, channel count, rate and bits; the frame
// size is channels × bits / 8 and the byte rate that times the rate, the
// extension size 0. The body is cut, or padded with zeros, to `bodySize`.
WaveBytes WaveFmtBody(int tag, int channels, int rate, int bits, int bodySize = 16);
// A "smpl" body with one sample loop from `start` to `end` (60 bytes).
WaveBytes WaveSmplBody(std::uint32_t start, std::uint32_t end);

// "RIFF", the size of all that follows, "WAVE", then each chunk (header,
// body, a pad byte after an odd body).
WaveBytes BuildRiffWave(const std::vector<WaveChunk>& chunks);
// "RF64" with a size of 0xFFFFFFFF, "WAVE", a 28-byte "ds64" chunk (the
// 64-bit RIFF size, data size and sample count, no table), then the chunks;
// the "data" chunk's 32-bit size reads 0xFFFFFFFF.
WaveBytes BuildRf64Wave(const std::vector<WaveChunk>& chunks, std::uint64_t sampleCount);

// Sample data, little-endian, channels interleaved as given.
WaveBytes WavePcm8(const std::vector<std::uint8_t>& samples);
WaveBytes WavePcm16(const std::vector<std::int16_t>& samples);
WaveBytes WavePcm24(const std::vector<std::int32_t>& samples);
WaveBytes WaveFloat32(const std::vector<float>& samples);

}  // namespace testsupport
