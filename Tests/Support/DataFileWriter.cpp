/*
 * Provides the byte buffer the other writers append to, and wraps a finished body as a data file.
 * MakeDataFile sums the plain body, lays out the header for the chosen layout, appends the body
 * and any bytes after the trailer, and scrambles last. That order matters, since the check byte
 * describes the unscrambled body.
 */
#include "Support/DataFileWriter.h"

namespace testsupport {

ByteWriter& ByteWriter::U8(std::uint8_t value) {
  data_.push_back(value);
  return *this;
}

ByteWriter& ByteWriter::I16(std::int16_t value) {
  const auto bits = static_cast<std::uint16_t>(value);
  data_.push_back(static_cast<std::uint8_t>(bits & 0xFF));
  data_.push_back(static_cast<std::uint8_t>(bits >> 8));
  return *this;
}

// Lowest byte first, whatever the host's byte order; going through unsigned makes the shifts well
// defined for negative values. -2 becomes FE FF FF FF.
ByteWriter& ByteWriter::I32(std::int32_t value) {
  const auto bits = static_cast<std::uint32_t>(value);
  for (int shift = 0; shift < 32; shift += 8) data_.push_back(static_cast<std::uint8_t>(bits >> shift));
  return *this;
}

ByteWriter& ByteWriter::Bytes(std::string_view bytes) {
  data_.insert(data_.end(), bytes.begin(), bytes.end());
  return *this;
}

ByteWriter& ByteWriter::Bytes(const std::vector<std::uint8_t>& bytes) {
  data_.insert(data_.end(), bytes.begin(), bytes.end());
  return *this;
}

// The length counts the closing zero: "ab" is stored as 3 in four bytes, the two letters and a
// zero.
ByteWriter& ByteWriter::String(std::string_view bytes) {
  I32(static_cast<std::int32_t>(bytes.size() + 1));
  Bytes(bytes);
  return U8(0);
}

// Overwrites four bytes already written and never grows the buffer; at() throws if any of them
// lies past the end.
void ByteWriter::PatchI32(std::size_t offset, std::int32_t value) {
  const auto bits = static_cast<std::uint32_t>(value);
  for (int i = 0; i < 4; ++i) data_.at(offset + i) = static_cast<std::uint8_t>(bits >> (8 * i));
}

// Each pass starts its own generator from its own seed and draws one number per byte it touches.
// Counted from start, byte 1 is changed by the first pass only, byte 2 by the first two and byte
// 10 by all three. XOR undoes itself, so the same numbers from the same start restore the bytes.
void ScrambleBytes(std::vector<std::uint8_t>& bytes, std::size_t start, std::size_t end,
                   const std::uint8_t seeds[3]) {
  const std::size_t steps[3] = {1, 2, 5};
  for (int pass = 0; pass < 3; ++pass) {
    WriterRand rand(seeds[pass]);
    for (std::size_t p = start; p < end; p += steps[pass])
      bytes[p] = static_cast<std::uint8_t>(bytes[p] ^ (rand.Next() >> 12));
  }
}

// Keeps the sum modulo 256: bytes 200 and 100 add up to 300 and give 44.
std::uint8_t SumBytes(const std::vector<std::uint8_t>& bytes, std::size_t start, std::size_t end) {
  unsigned sum = 0;
  for (std::size_t p = start; p < end; ++p) sum += bytes[p];
  return static_cast<std::uint8_t>(sum);
}

std::vector<std::uint8_t> MakeDataFile(const std::vector<std::uint8_t>& body,
                                       const DataFileOptions& options) {
  // A negative override means the real sum. Bytes after the trailer are not part of it.
  const std::uint8_t sum = options.checkByteOverride >= 0
                               ? static_cast<std::uint8_t>(options.checkByteOverride)
                               : SumBytes(body, 0, body.size());
  std::vector<std::uint8_t> file;
  if (options.layout == DataFileLayout::Map) {
    // Seeds at 0, 3, 9; check byte at 2; "VELKM" at 10-14 when plain; 'U'
    // at 16; the other bytes are not read.
    file.assign(20, 0);
    file[0] = options.seeds[0];
    file[2] = sum;
    file[3] = options.seeds[1];
    file[9] = options.seeds[2];
    if (!options.scrambled) {
      const char plain[5] = {'V', 'E', 'L', 'K', 'M'};
      for (int i = 0; i < 5; ++i) file[10 + i] = static_cast<std::uint8_t>(plain[i]);
    }
    file[16] = options.utf8 ? 'U' : 0;
  } else {
    file.assign(10, 0);
    file[1] = 'V';
    file[4] = 'E';
    file[5] = 'L';
    file[7] = 'K';
    if (options.layout == DataFileLayout::GameDat) {
      // Seeds at 0, 8, 6; 'U' at 9; plain marker 'M' at 8.
      file[0] = options.seeds[0];
      file[6] = options.seeds[2];
      // Offset 8 has two uses in this layout: the second seed when scrambled, the marker when
      // plain. The sum is not stored here.
      file[8] = options.scrambled ? options.seeds[1] : 'M';
      file[9] = options.utf8 ? 'U' : 0;
    } else {
      // Seeds at 0, 3, 9; check byte at 2; 'U' at 6; plain marker at 8.
      file[0] = options.seeds[0];
      file[3] = options.seeds[1];
      file[9] = options.seeds[2];
      file[6] = options.utf8 ? 'U' : 0;
      file[8] = options.scrambled ? 0 : (options.layout == DataFileLayout::CommonEvent ? 'C' : 'M');
      file[2] = sum;
    }
  }
  // 20 for a map, 10 for the other layouts. Scrambling begins here, so the header with its seeds
  // stays readable, while the bytes after the trailer are scrambled along with the body.
  const std::size_t bodyStart = file.size();
  file.insert(file.end(), body.begin(), body.end());
  file.insert(file.end(), options.afterTrailer.begin(), options.afterTrailer.end());
  const bool anySeed = options.seeds[0] != 0 || options.seeds[1] != 0 || options.seeds[2] != 0;
  if (options.scrambled && anySeed) ScrambleBytes(file, bodyStart, file.size(), options.seeds);
  return file;
}

}  // namespace testsupport
