// Builds the editor's binary data files for tests, from the format
// description and independently of the runtime's readers: little-endian
// fields, strings with their int32 byte count (the zero byte included), the
// 10-byte headers, and the seeded scrambling with its one-byte sum (the
// writer's own copy of the C runtime generator).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace testsupport {

class ByteWriter {
 public:
  ByteWriter& U8(std::uint8_t value);
  ByteWriter& I8(std::int8_t value) { return U8(static_cast<std::uint8_t>(value)); }
  ByteWriter& I16(std::int16_t value);
  ByteWriter& I32(std::int32_t value);
  ByteWriter& Bytes(std::string_view bytes);
  ByteWriter& Bytes(const std::vector<std::uint8_t>& bytes);
  // int32 count (text bytes + 1), the bytes as given (UTF-8 or code-page
  // bytes), then a zero byte.
  ByteWriter& String(std::string_view bytes);

  std::size_t Size() const { return data_.size(); }
  std::vector<std::uint8_t>& Data() { return data_; }
  const std::vector<std::uint8_t>& Data() const { return data_; }
  // Overwrites four bytes at `offset` (for counts and offsets known late).
  void PatchI32(std::size_t offset, std::int32_t value);

 private:
  std::vector<std::uint8_t> data_;
};

// The generator of the original C runtime: state * 214013 + 2531011, result
// bits 16-30.
class WriterRand {
 public:
  explicit WriterRand(std::uint32_t seed) : state_(seed) {}
  int Next() {
    state_ = state_ * 214013u + 2531011u;
    return static_cast<int>((state_ >> 16) & 0x7FFF);
  }

 private:
  std::uint32_t state_;
};

// XORs bytes [start, end) with the three seeded streams (every byte, every
// second, every fifth; each value rand() >> 12). Seeds of 0 still run their
// pass: whether to scramble at all is the caller's choice.
void ScrambleBytes(std::vector<std::uint8_t>& bytes, std::size_t start, std::size_t end,
                   const std::uint8_t seeds[3]);
// The 8-bit sum of bytes [start, end).
std::uint8_t SumBytes(const std::vector<std::uint8_t>& bytes, std::size_t start, std::size_t end);

// Game.dat, CommonEvent.dat and the other 10-byte headers (database
// contents, tilesets), and the 20-byte header of map files.
enum class DataFileLayout { GameDat, CommonEvent, Other, Map };

struct DataFileOptions {
  DataFileLayout layout = DataFileLayout::Other;
  bool utf8 = true;
  // With `scrambled` the plain marker is left out and the body (and the
  // bytes after it) scrambled with the seeds; when all three seeds are 0 no
  // pass runs, as readers skip every pass then. Otherwise the marker is
  // written and the body kept.
  bool scrambled = false;
  std::uint8_t seeds[3] = {0, 0, 0};
  // Files other than Game.dat: the header's check byte is the sum of the
  // plain body, unless this overrides it.
  int checkByteOverride = -1;
  // Bytes after the body's last byte (the trailer): scrambled with the body
  // but not part of the check byte's sum.
  std::vector<std::uint8_t> afterTrailer;
};

// A whole file: the header (10 bytes, or 20 for maps) followed by `body`
// (plain bytes, ending with the trailer) and `afterTrailer`.
std::vector<std::uint8_t> MakeDataFile(const std::vector<std::uint8_t>& body,
                                       const DataFileOptions& options);

}  // namespace testsupport
