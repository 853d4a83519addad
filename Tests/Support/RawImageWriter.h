// Builds the library's raw image files for the loader tests from their
// layout, independently of the readers: "BGRA" (16-byte header, then pixels)
// and "DBIM" (fixed fields, the pixel-format bytes, optional mask block,
// palette index and palette, then the pixel data at its offset).
#pragma once

#include <cstdint>
#include <vector>

namespace testsupport {

// `bits` 8 or 16 for all four channels (any other value is written as
// given); `samples` are blue, green, red, alpha per pixel, top row first.
std::vector<std::uint8_t> BuildRawBgra(std::uint32_t width, std::uint32_t height, std::uint8_t bits,
                                       const std::vector<std::uint16_t>& samples);

struct DumpSpec {
  std::int32_t width = 1, height = 1, pitch = 4, mipCount = 0, faceCount = 0;
  // 0: the pixel data follows the header directly.
  std::uint32_t dataOffset = 0;
  std::uint8_t formatCode = 0, channelCount = 0, channelBits = 0, floatFlag = 0, pixelBytes = 4;
  bool maskBlock = true;  // the 31 bytes of widths, shifts and masks
  std::uint8_t colorBits = 32, spareLoc = 0, spareWidth = 0;
  std::uint8_t widths[4] = {8, 8, 8, 8};  // red, green, blue, alpha
  std::uint8_t locs[4] = {16, 8, 0, 24};
  std::uint32_t masks[5] = {0xFF0000, 0xFF00, 0xFF, 0xFF000000, 0};  // red, green, blue, alpha, spare
  bool palette = false;                                              // the palette index and 2^colorBits entries
  std::int32_t maxPaletteIndex = 255;
  std::vector<std::uint8_t> paletteBytes;
  std::vector<std::uint8_t> pixels;
};

std::vector<std::uint8_t> BuildDump(const DumpSpec& layout);

}  // namespace testsupport
