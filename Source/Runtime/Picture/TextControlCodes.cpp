#include "Runtime/Picture/TextControlCodes.h"

#include <cstdint>

namespace GameRuntime {

namespace {

// Length byte of each code that older texts may hold; 0 for codes that
// never had a two-byte form.
std::uint8_t LengthOfCode(std::uint8_t code) {
  switch (code) {
    case 1: case 5: case 6: case 9: case 11: case 14: case 15: case 16: case 19: case 20:
    case 21: case 23: case 26: case 27: case 32:
      return 2;
    case 7:
      return 3;
    case 17: case 18:
      return 4;
    case 3: case 4: case 22: case 24: case 25: case 29: case 30: case 31:
      return 5;
    case 2: case 12:
      return 6;
    default:
      return 0;
  }
}

}  // namespace

std::string UpgradeControlCodes(const std::string& text) {
  if (text.find('\x01') == std::string::npos) return text;
  std::string result = text;
  std::size_t i = 0;
  while (i < result.size()) {
    if (result[i] == '\x01' && i + 1 < result.size()) {
      const std::uint8_t length = LengthOfCode(static_cast<std::uint8_t>(result[i + 1]));
      if (length != 0) {
        result.insert(result.begin() + static_cast<std::ptrdiff_t>(i) + 1, static_cast<char>(length));
        i += length;  // onto the sequence's last byte
      }
    }
    ++i;
  }
  return result;
}

}  // namespace GameRuntime
