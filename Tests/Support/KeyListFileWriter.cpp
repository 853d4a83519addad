/*
 * Lays the fields out in the clear in a buffer that holds at least the whole layout, scrambles the
 * span before the marker, and only then cuts to the requested size, so that fixed offsets stay
 * valid for short files.
 */
#include "Support/KeyListFileWriter.h"

#include <algorithm>

namespace testsupport {

namespace {

constexpr std::size_t kLayoutSize = 23736;
constexpr std::size_t kScrambleFrom = 20;
constexpr std::size_t kMarkerAt = 23735;

struct MsvcGenerator {
  std::uint32_t state;
  int Next() {
    state = state * 214013u + 2531011u;
    return static_cast<int>((state >> 16) & 0x7FFF);
  }
};

}  // namespace

std::vector<std::uint8_t> BuildKeyListFile(const KeyListFile& file) {
  std::vector<std::uint8_t> bytes(std::max(file.size, kLayoutSize), file.filler);
  const int length = file.keyLength >= 0 ? file.keyLength : static_cast<int>(file.key.size());
  bytes[2] = file.extensionIndex;
  bytes[4] = file.seed;
  bytes[19] = static_cast<std::uint8_t>(length);
  if (length > 0) {
    // With N = 10 the step is 2270 and key byte 1 lands at 2300; k * step stays below 22705, short
    // of the marker.
    const std::size_t step = 22705 / static_cast<std::size_t>(length);
    for (std::size_t k = 0; k < file.key.size() && k < static_cast<std::size_t>(length); ++k)
      bytes[30 + k * step] = static_cast<std::uint8_t>(file.key[k]);
  }
  bytes[kMarkerAt] = file.marker;
  MsvcGenerator generator{file.seed};
  // Next() yields 15 bits, so the shift leaves 0 to 7: only the low three bits change.
  for (std::size_t i = kScrambleFrom; i < kMarkerAt; ++i)
    bytes[i] ^= static_cast<std::uint8_t>((generator.Next() >> 12) & 0xFF);
  bytes.resize(file.size);
  return bytes;
}

}  // namespace testsupport
