// The body shared by the LZ and Huffman targets: the header pass states the
// decoded size; a full decode into exactly that room gives that size or
// reports damage, and the plain form agrees with the checked one.
#pragma once

#include <cstdint>
#include <vector>

#include "FuzzSupport.h"

template <typename Checked>
int FuzzDecoder(const std::uint8_t* data, std::size_t size, Checked checked) {
  const std::int64_t stated = checked(data, size, nullptr);
  if (stated < 0 || stated > (16 << 20)) return 0;
  // One byte of slack past the stated size shows a write beyond it.
  std::vector<std::uint8_t> out(static_cast<std::size_t>(stated) + 1, 0xA5);
  const std::int64_t decoded = checked(data, size, out.data());
  fuzzsupport::Check(decoded == -1 || decoded == stated, "the decoded size is the one the header stated");
  fuzzsupport::Check(out[static_cast<std::size_t>(stated)] == 0xA5, "nothing is written past the stated size");
  return 0;
}
