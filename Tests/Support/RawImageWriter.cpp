#include "Support/RawImageWriter.h"

namespace testsupport {

namespace {

void Put32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

}  // namespace

std::vector<std::uint8_t> BuildRawBgra(std::uint32_t width, std::uint32_t height, std::uint8_t bits,
                                       const std::vector<std::uint16_t>& samples) {
  std::vector<std::uint8_t> out{'B', 'G', 'R', 'A', bits, bits, bits, bits};
  Put32(out, width);
  Put32(out, height);
  for (std::uint16_t sample : samples) {
    out.push_back(static_cast<std::uint8_t>(sample));
    if (bits == 16) out.push_back(static_cast<std::uint8_t>(sample >> 8));
  }
  return out;
}

std::vector<std::uint8_t> BuildDump(const DumpSpec& spec) {
  std::vector<std::uint8_t> out{'D', 'B', 'I', 'M'};
  Put32(out, static_cast<std::uint32_t>(spec.width));
  Put32(out, static_cast<std::uint32_t>(spec.height));
  Put32(out, static_cast<std::uint32_t>(spec.pitch));
  Put32(out, static_cast<std::uint32_t>(spec.mipCount));
  Put32(out, static_cast<std::uint32_t>(spec.faceCount));
  const std::size_t offsetAt = out.size();
  Put32(out, spec.dataOffset);
  Put32(out, static_cast<std::uint32_t>(spec.pixels.size()));
  Put32(out, 0);  // high half of the size
  out.insert(out.end(), {spec.formatCode, spec.channelCount, spec.channelBits, spec.floatFlag, spec.pixelBytes});
  if (spec.maskBlock) {
    out.insert(out.end(), {spec.colorBits, spec.spareLoc, spec.spareWidth});
    out.insert(out.end(), spec.widths, spec.widths + 4);
    out.insert(out.end(), spec.locs, spec.locs + 4);
    for (std::uint32_t mask : spec.masks) Put32(out, mask);
  }
  if (spec.palette) {
    Put32(out, static_cast<std::uint32_t>(spec.maxPaletteIndex));
    out.insert(out.end(), spec.paletteBytes.begin(), spec.paletteBytes.end());
  }
  std::uint32_t offset = spec.dataOffset;
  if (offset == 0) {
    offset = static_cast<std::uint32_t>(out.size());
    for (int i = 0; i < 4; ++i) out[offsetAt + i] = static_cast<std::uint8_t>(offset >> (8 * i));
  }
  if (out.size() < offset) out.resize(offset, 0);
  out.insert(out.end(), spec.pixels.begin(), spec.pixels.end());
  return out;
}

}  // namespace testsupport
