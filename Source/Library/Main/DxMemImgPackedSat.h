// Saturating sum and difference of whole pixel words, each channel on its
// own: a channel that overflows is held at its largest value, one that goes
// below zero is held at 0, and no carry or borrow ever reaches the channel
// above. Every software loop of add mode and subtract mode (blits, shape
// spans, the rotated walk, triangles) goes through these, so all of them
// give the same pixels as the devices, which saturate per channel too.
//
// The form is the usual packed one: the channels are added without their top
// bits, so no carry leaves a channel, the top bits are put back with an
// exclusive or, and the channels that overflowed (or borrowed) are found from
// the top bits of both operands and the partial result and filled with ones
// (or cleared).
#pragma once

#include <cstdint>

namespace GameLib::packedsat {

// X8R8G8B8: d + a per colour byte. The fourth byte of the result is 1 when
// red saturated and 0 otherwise (what stored pictures have always shown
// there).
inline std::uint32_t Add32(std::uint32_t d, std::uint32_t a) {
  constexpr std::uint32_t kTop = 0x00808080u;
  constexpr std::uint32_t kLow = 0x007F7F7Fu;
  d &= 0x00FFFFFFu;
  a &= 0x00FFFFFFu;
  const std::uint32_t x = d ^ a;
  const std::uint32_t s = (d & kLow) + (a & kLow);
  const std::uint32_t over = ((d & a) | (s & x)) & kTop;
  const std::uint32_t fill = (over << 1) - (over >> 7);
  return (s ^ (x & kTop)) | fill | ((over << 1) & 0x01000000u);
}

// X8R8G8B8: d - a per colour byte, held at 0; the fourth byte becomes 0.
inline std::uint32_t Sub32(std::uint32_t d, std::uint32_t a) {
  constexpr std::uint32_t kTop = 0x00808080u;
  d &= 0x00FFFFFFu;
  a &= 0x00FFFFFFu;
  const std::uint32_t s = (d | kTop) - (a & ~kTop & 0x00FFFFFFu);
  const std::uint32_t r = s ^ ((d ^ a ^ kTop) & kTop);
  const std::uint32_t under = ((~d & a) | (~(d ^ a) & r)) & kTop;
  const std::uint32_t clear = (under << 1) - (under >> 7);
  return r & ~clear & 0x00FFFFFFu;
}

// R5G6B5 (top bits: red 15, green 10, blue 4). A field's fill runs from its
// top bit down to its lowest bit: red and blue are 5 wide, green 6.
inline std::uint32_t Fill565(std::uint32_t top) {
  return (top << 1) - (((top & 0x8010u) >> 4) | ((top & 0x0400u) >> 5));
}

// R5G6B5: d + a per field, each held at its largest value.
inline std::uint32_t Add16(std::uint32_t d, std::uint32_t a) {
  constexpr std::uint32_t kTop = 0x8410u;
  constexpr std::uint32_t kLow = 0x7BEFu;
  d &= 0xFFFFu;
  a &= 0xFFFFu;
  const std::uint32_t x = d ^ a;
  const std::uint32_t s = (d & kLow) + (a & kLow);
  const std::uint32_t over = ((d & a) | (s & x)) & kTop;
  return ((s ^ (x & kTop)) | Fill565(over)) & 0xFFFFu;
}

// R5G6B5: d - a per field, held at 0.
inline std::uint32_t Sub16(std::uint32_t d, std::uint32_t a) {
  constexpr std::uint32_t kTop = 0x8410u;
  constexpr std::uint32_t kLow = 0x7BEFu;
  d &= 0xFFFFu;
  a &= 0xFFFFu;
  const std::uint32_t s = (d | kTop) - (a & kLow);
  const std::uint32_t r = s ^ ((d ^ a ^ kTop) & kTop);
  const std::uint32_t under = ((~d & a) | (~(d ^ a) & r)) & kTop;
  return r & ~Fill565(under) & 0xFFFFu;
}

}  // namespace GameLib::packedsat
