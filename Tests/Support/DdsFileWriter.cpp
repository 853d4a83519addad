/*
 * Lays out a DDS file as a run of little-endian 32-bit fields followed by the payload. The fields
 * go out strictly in header order, since position alone gives them their meaning. Values from the
 * spec are written unchecked, so a test can describe a malformed header.
 */
#include "Support/DdsFileWriter.h"

namespace testsupport {

namespace {

void Put32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

}  // namespace

// The inner cast stops a char of 0x80 or more from sign-extending over the higher bytes. "DXT1"
// gives 0x31545844.
std::uint32_t DdsFourCC(const char (&code)[5]) {
  return static_cast<std::uint32_t>(static_cast<std::uint8_t>(code[0])) |
         static_cast<std::uint32_t>(static_cast<std::uint8_t>(code[1])) << 8 |
         static_cast<std::uint32_t>(static_cast<std::uint8_t>(code[2])) << 16 |
         static_cast<std::uint32_t>(static_cast<std::uint8_t>(code[3])) << 24;
}

std::vector<std::uint8_t> BuildDds(const DdsSpec& layout) {
  std::vector<std::uint8_t> out(layout.magic, layout.magic + 4);
  Put32(out, layout.headerSize);
  Put32(out, layout.flags);
  Put32(out, layout.height);
  Put32(out, layout.width);
  Put32(out, layout.pitchOrLinearSize);
  Put32(out, 0);  // depth
  Put32(out, layout.mipMapCount);
  for (int i = 0; i < 11; ++i) Put32(out, 0);  // reserved
  // Pixel format: its own size, flags, FourCC, bit count, four masks.
  Put32(out, 32);
  Put32(out, layout.pixelFlags);
  Put32(out, layout.fourCC);
  Put32(out, layout.rgbBitCount);
  for (std::uint32_t mask : layout.masks) Put32(out, mask);
  Put32(out, layout.caps);
  Put32(out, layout.caps2);
  Put32(out, 0);  // caps3
  Put32(out, 0);  // caps4
  Put32(out, 0);  // reserved
  // By now 128 bytes are out, 4 of magic and 124 of header, whatever headerSize claims.
  if (layout.dx10Format.has_value()) {
    Put32(out, *layout.dx10Format);
    Put32(out, 3);  // a 2-D texture
    Put32(out, 0);  // misc flags
    Put32(out, 1);  // array size
    Put32(out, 0);  // misc flags 2
  }
  out.insert(out.end(), layout.payload.begin(), layout.payload.end());
  return out;
}

}  // namespace testsupport
