// Each byte value over 255 as a float, as the division gives it, worked
// out at compile time: both record devices read 8-bit channels in their
// pixel loops as often as anything, and a division each time showed in
// their profiles. A lookup gives the very float the division gives.
#pragma once

namespace standin::recordchannels {

struct ByteChannels {
  float value[256];
};

inline constexpr ByteChannels kByteChannels = [] {
  ByteChannels table{};
  for (int i = 0; i < 256; ++i) table.value[i] = static_cast<float>(i) / 255.0f;
  return table;
}();

}  // namespace standin::recordchannels
