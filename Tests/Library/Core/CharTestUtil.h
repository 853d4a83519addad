// Helpers of the character-code tests: byte strings written as hex text and
// a conversion runner that guards both the source and the destination.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "DxChar.h"

namespace chartest {

// "41 E2 82 AC" -> the four bytes.
inline std::string Hex(const char* text) {
  std::string out;
  const char* p = text;
  while (*p) {
    if (*p == ' ') {
      ++p;
      continue;
    }
    char* end = nullptr;
    const char two[3] = {p[0], p[1], 0};
    out.push_back(static_cast<char>(std::strtoul(two, &end, 16)));
    p += 2;
  }
  return out;
}

inline std::string ToHex(const std::string& bytes) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : bytes) {
    if (!out.empty()) out += ' ';
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

struct Converted {
  int result;
  std::string bytes;  // the destination's first `result` bytes (or empty)
};

// The source in a heap block of exactly its own size: with a negative
// length followed by one terminator of its format, with a stated length
// as given (no terminator), so that the address checker sees any read past
// what the caller handed over.
inline std::unique_ptr<char[]> ExactSource(const std::string& source, GameLib::CharCodeFormat from,
                                           std::int32_t sourceLength) {
  const int unit = GameLib::Char_GetUnitSize(from);
  const std::size_t terminator = sourceLength >= 0 ? 0 : unit > 0 ? static_cast<std::size_t>(unit) : 4;
  std::unique_ptr<char[]> block(new char[source.size() + terminator]);
  std::memcpy(block.get(), source.data(), source.size());
  std::memset(block.get() + source.size(), 0, terminator);
  return block;
}

// Converts `source` (see ExactSource) into a buffer of `size` bytes followed
// by guard bytes that must stay untouched.
inline Converted Convert(const std::string& source, GameLib::CharCodeFormat from, GameLib::CharCodeFormat to,
                         std::size_t size, std::int32_t sourceLength = -1) {
  const auto src = ExactSource(source, from, sourceLength);
  std::vector<unsigned char> buffer(size + 16, 0xCD);
  const int result = GameLib::Char_ConvertString(src.get(), sourceLength, from, buffer.data(), size, to);
  for (std::size_t i = size; i < buffer.size(); ++i) {
    EXPECT_EQ(buffer[i], 0xCD) << "written past the destination at " << i;
  }
  Converted c{result, {}};
  if (result > 0) c.bytes.assign(reinterpret_cast<const char*>(buffer.data()), static_cast<std::size_t>(result));
  return c;
}

inline int ConvertSize(const std::string& source, GameLib::CharCodeFormat from, GameLib::CharCodeFormat to,
                       std::int32_t sourceLength = -1) {
  const auto src = ExactSource(source, from, sourceLength);
  return GameLib::Char_ConvertString(src.get(), sourceLength, from, nullptr, 0, to);
}

}  // namespace chartest
