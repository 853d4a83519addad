/*
 * Builds two raw image formats byte by byte, with multi-byte numbers stored low byte first. Sizes,
 * codes and samples are written as given, so a test can describe a file whose fields disagree with
 * its data.
 */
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
    // At 16 bits the sample 0x1234 is stored as 34 12; at other depths just the low byte, 34, is
    // kept.
    if (bits == 16) out.push_back(static_cast<std::uint8_t>(sample >> 8));
  }
  return out;
}

std::vector<std::uint8_t> BuildDump(const DumpSpec& layout) {
  std::vector<std::uint8_t> out{'D', 'B', 'I', 'M'};
  Put32(out, static_cast<std::uint32_t>(layout.width));
  Put32(out, static_cast<std::uint32_t>(layout.height));
  Put32(out, static_cast<std::uint32_t>(layout.pitch));
  Put32(out, static_cast<std::uint32_t>(layout.mipCount));
  Put32(out, static_cast<std::uint32_t>(layout.faceCount));
  // The place of the offset field is kept because the header's length is known only after the
  // optional mask block and palette are written.
  const std::size_t offsetAt = out.size();
  Put32(out, layout.dataOffset);
  Put32(out, static_cast<std::uint32_t>(layout.pixels.size()));
  Put32(out, 0);  // high half of the size
  out.insert(out.end(), {layout.formatCode, layout.channelCount, layout.channelBits, layout.floatFlag, layout.pixelBytes});
  if (layout.maskBlock) {
    out.insert(out.end(), {layout.colorBits, layout.spareLoc, layout.spareWidth});
    out.insert(out.end(), layout.widths, layout.widths + 4);
    out.insert(out.end(), layout.locs, layout.locs + 4);
    for (std::uint32_t mask : layout.masks) Put32(out, mask);
  }
  if (layout.palette) {
    Put32(out, static_cast<std::uint32_t>(layout.maxPaletteIndex));
    out.insert(out.end(), layout.paletteBytes.begin(), layout.paletteBytes.end());
  }
  std::uint32_t offset = layout.dataOffset;
  // An offset of 0 is replaced by the real header length. With the default spec the fixed fields
  // take 41 bytes and the mask block 31, so 72 is patched in at byte 24.
  if (offset == 0) {
    offset = static_cast<std::uint32_t>(out.size());
    for (int i = 0; i < 4; ++i) out[offsetAt + i] = static_cast<std::uint8_t>(offset >> (8 * i));
  }
  // An offset beyond the header is reached with zero bytes. A smaller one cuts nothing off: the
  // pixels then follow the header, while the stored offset stays as given.
  if (out.size() < offset) out.resize(offset, 0);
  out.insert(out.end(), layout.pixels.begin(), layout.pixels.end());
  return out;
}

}  // namespace testsupport
