/*
 * Assembles WAVE files in memory by appending little-endian fields to byte vectors. The body
 * builders and sample encoders produce chunk bodies, which the caller wraps in chunks and hands to
 * one of the two file builders. Both builders lay out the chunks first, because the sizes in the
 * file header depend on the finished length.
 */
#include "Support/WaveFileWriter.h"

#include <cstring>

namespace testsupport {

namespace {

void Put16(WaveBytes& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}
void Put32(WaveBytes& out, std::uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}
void Put64(WaveBytes& out, std::uint64_t v) {
  Put32(out, static_cast<std::uint32_t>(v));
  Put32(out, static_cast<std::uint32_t>(v >> 32));
}
// A short id is filled with spaces, so "fmt" becomes "fmt ", and a longer one is cut to four
// characters.
void PutId(WaveBytes& out, const std::string& id) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(i < static_cast<int>(id.size()) ? id[i] : ' '));
}

void PutChunk(WaveBytes& out, const WaveChunk& chunk, bool rf64) {
  PutId(out, chunk.Id);
  // In RF64 the marker replaces the 32-bit size of a data chunk, so its DeclaredSize has no effect
  // there.
  const bool bigData = rf64 && chunk.Id == "data";
  const std::uint64_t size = chunk.DeclaredSize >= 0 ? static_cast<std::uint64_t>(chunk.DeclaredSize) : chunk.Body.size();
  Put32(out, bigData ? 0xFFFFFFFFu : static_cast<std::uint32_t>(size));
  out.insert(out.end(), chunk.Body.begin(), chunk.Body.end());
  // The pad follows the real body length, not the declared one, and is left out of the chunk's
  // size: a 3-byte body gives size 3 and 12 bytes in all.
  if (chunk.Body.size() % 2 != 0) out.push_back(0);
}

}  // namespace

WaveBytes WaveFmtBody(int tag, int channels, int rate, int bits, int bodySize) {
  WaveBytes body;
  // Two channels of 16 bits give 4 bytes a frame, and at 44100 Hz a byte rate of 176400.
  const int align = channels * bits / 8;
  Put16(body, static_cast<std::uint32_t>(tag));
  Put16(body, static_cast<std::uint32_t>(channels));
  Put32(body, static_cast<std::uint32_t>(rate));
  Put32(body, static_cast<std::uint32_t>(rate * align));
  Put16(body, static_cast<std::uint32_t>(align));
  Put16(body, static_cast<std::uint32_t>(bits));
  Put16(body, 0);
  // 18 bytes stand here, so a size of 16 drops the extension size and 40 adds 22 zeros.
  body.resize(static_cast<std::size_t>(bodySize), 0);
  return body;
}

WaveBytes WaveSmplBody(std::uint32_t start, std::uint32_t end) {
  WaveBytes body;
  Put32(body, 0);      // manufacturer
  Put32(body, 0);      // product
  Put32(body, 22676);  // sample period in nanoseconds
  Put32(body, 60);     // MIDI unity note
  Put32(body, 0);      // pitch fraction
  Put32(body, 0);      // SMPTE format
  Put32(body, 0);      // SMPTE offset
  Put32(body, 1);      // sample loops
  Put32(body, 0);      // sampler data bytes
  Put32(body, 0);      // loop: cue point id
  Put32(body, 0);      // loop: type (forward)
  Put32(body, start);
  Put32(body, end);
  Put32(body, 0);      // fraction
  Put32(body, 0);      // play count (endless)
  return body;
}

WaveBytes BuildRiffWave(const std::vector<WaveChunk>& chunks) {
  WaveBytes inner;
  PutId(inner, "WAVE");
  for (const WaveChunk& chunk : chunks) PutChunk(inner, chunk, false);
  WaveBytes out;
  PutId(out, "RIFF");
  // Counts "WAVE", chunk headers and pad bytes, but not these first 8 bytes: a lone 16-byte fmt
  // body gives 4 + 8 + 16 = 28.
  Put32(out, static_cast<std::uint32_t>(inner.size()));
  out.insert(out.end(), inner.begin(), inner.end());
  return out;
}

WaveBytes BuildRf64Wave(const std::vector<WaveChunk>& chunks, std::uint64_t sampleCount) {
  WaveBytes tail;
  std::uint64_t dataSize = 0;
  for (const WaveChunk& chunk : chunks) {
    PutChunk(tail, chunk, true);
    // With several data chunks the last one's length is kept; with none it stays 0.
    if (chunk.Id == "data") dataSize = chunk.Body.size();
  }
  WaveBytes out;
  PutId(out, "RF64");
  Put32(out, 0xFFFFFFFFu);
  PutId(out, "WAVE");
  PutId(out, "ds64");
  Put32(out, 28);
  // The 36 is the ds64 chunk's 8-byte header plus its 28-byte body.
  Put64(out, 4 + 36 + tail.size());  // "WAVE", the ds64 chunk and the rest
  Put64(out, dataSize);
  Put64(out, sampleCount);
  Put32(out, 0);  // table entries
  out.insert(out.end(), tail.begin(), tail.end());
  return out;
}

WaveBytes WavePcm8(const std::vector<std::uint8_t>& samples) { return samples; }

WaveBytes WavePcm16(const std::vector<std::int16_t>& samples) {
  WaveBytes out;
  for (std::int16_t s : samples) Put16(out, static_cast<std::uint16_t>(s));
  return out;
}

// Keeps the low 24 bits in two's complement, so -1 becomes FF FF FF; values beyond 24 bits lose
// their top byte.
WaveBytes WavePcm24(const std::vector<std::int32_t>& samples) {
  WaveBytes out;
  for (std::int32_t s : samples) {
    const auto v = static_cast<std::uint32_t>(s);
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
    out.push_back(static_cast<std::uint8_t>(v >> 16));
  }
  return out;
}

WaveBytes WaveFloat32(const std::vector<float>& samples) {
  WaveBytes out;
  for (float f : samples) {
    std::uint32_t bits = 0;
    // Copies the bit pattern instead of converting the value: 1.0f is 0x3F800000, stored as 00 00
    // 80 3F.
    std::memcpy(&bits, &f, 4);
    Put32(out, bits);
  }
  return out;
}

}  // namespace testsupport
