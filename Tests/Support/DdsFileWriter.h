// Builds DDS files for the loader tests from the format's own description,
// independently of the library's reader: the "DDS " magic, the 124-byte
// surface header with its 32-byte pixel format, the optional 20-byte "DX10"
// header, then the payload as given.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace testsupport {

struct DdsSpec {
  char magic[4] = {'D', 'D', 'S', ' '};
  std::uint32_t headerSize = 124;
  std::uint32_t flags = 0x1007;  // caps, height, width, pixel format
  std::uint32_t height = 1;
  std::uint32_t width = 1;
  std::uint32_t pitchOrLinearSize = 0;
  std::uint32_t mipMapCount = 0;
  std::uint32_t pixelFlags = 0;
  std::uint32_t fourCC = 0;
  std::uint32_t rgbBitCount = 0;
  std::uint32_t masks[4] = {0, 0, 0, 0};  // red, green, blue, alpha
  std::uint32_t caps = 0x1000;
  std::uint32_t caps2 = 0;
  std::optional<std::uint32_t> dx10Format;  // written after the header when set
  std::vector<std::uint8_t> payload;
};

// The four characters as the little-endian number a FourCC field holds.
std::uint32_t DdsFourCC(const char (&code)[5]);

std::vector<std::uint8_t> BuildDds(const DdsSpec& layout);

}  // namespace testsupport
