// The legacy TrueType 'kern' table, as GDI reads it: the pairs of the
// format-0 subtables that kern horizontally (neither minimum values nor
// cross-stream), in font units, by glyph index. The table comes from the
// font file: every count and length is checked against the bytes there are.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace standin::gdi {

struct KernEntry {
  std::uint16_t left;  // glyph indices
  std::uint16_t right;
  std::int16_t value;  // font units
};

// The usable pairs in table order; none for another version (the Apple
// layout starts with version 1) or a table too short for its header.
std::vector<KernEntry> ReadKernTable(const std::uint8_t* data, std::size_t size);

}  // namespace standin::gdi
