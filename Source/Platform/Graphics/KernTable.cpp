#include "Graphics/KernTable.h"

namespace standin::gdi {

namespace {

std::uint16_t U16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] << 8 | p[1]); }

}  // namespace

std::vector<KernEntry> ReadKernTable(const std::uint8_t* data, std::size_t size) {
  std::vector<KernEntry> pairs;
  if (data == nullptr || size < 4 || U16(data) != 0) return pairs;
  const int tables = U16(data + 2);
  std::size_t at = 4;
  for (int t = 0; t < tables && at + 6 <= size; ++t) {
    const std::size_t length = U16(data + at + 2);
    const std::uint16_t coverage = U16(data + at + 4);
    // Format in the high byte; bit 0 horizontal, bit 1 minimum values,
    // bit 2 cross-stream.
    const bool usable = (coverage >> 8) == 0 && (coverage & 0x7) == 0x1;
    const std::size_t body = at + 6;
    std::size_t next = at + length;
    if (usable && body + 8 <= size) {
      // The pair count, not the 16-bit subtable length, says how far the
      // pairs go: the length wraps in fonts with more than 10,920 pairs.
      const std::size_t count = U16(data + body);
      std::size_t p = body + 8;
      for (std::size_t i = 0; i < count && p + 6 <= size; ++i, p += 6)
        pairs.push_back({U16(data + p), U16(data + p + 2), static_cast<std::int16_t>(U16(data + p + 4))});
      // The next subtable starts after these pairs at the earliest: a
      // damaged length cannot make later subtables read the same bytes
      // again (and so ask for far more pairs than the table holds).
      if (next < p) next = p;
    }
    if (length < 6) break;  // a length that would not move on ends the walk
    at = next;
  }
  return pairs;
}

}  // namespace standin::gdi
