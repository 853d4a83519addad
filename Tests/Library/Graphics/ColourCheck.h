// Colour helpers of the tests that hold renderers against each other.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace windowtest {

// 0xAARRGGBB as eight hex digits, for messages.
inline std::string Hex(std::uint32_t v) {
  char text[16];
  std::snprintf(text, sizeof text, "%08X", v);
  return text;
}

// Whether two 0xRRGGBB colours differ by at most one level in each channel:
// the software renderer weighs a blend level in 256ths, the devices in
// 255ths.
inline bool WithinALevel(std::uint32_t a, std::uint32_t b) {
  for (int shift = 0; shift <= 16; shift += 8) {
    const int d = static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF);
    if (d < -1 || d > 1) return false;
  }
  return true;
}

}  // namespace windowtest
