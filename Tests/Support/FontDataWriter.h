// Writes font-data images ("FNTF") for tests, from the format description
// and sharing nothing with the library's reader: a 24-byte head, then the
// rest of the header as one LZ stream (face name, the 64-byte metrics block,
// the image format, glyph records, kerning pairs), then the glyph images,
// each stored as it is or as its own LZ stream.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Support/DxArchiveWriter.h"

namespace testsupport {

struct FontDataGlyphSpec {
  std::uint32_t code = 0;
  bool compressed = false;
  std::int16_t originX = 0;
  std::int16_t top = 0;
  std::int16_t advance = 0;
  std::uint16_t width = 0;
  std::uint16_t height = 0;
  std::uint32_t pitch = 0;
  Bytes image;  // pitch x height bytes, top row first
};

struct FontDataKerningSpec {
  std::uint32_t first, second;
  std::int32_t amount;
};

struct FontDataSpec {
  std::uint16_t version = 1;
  std::u16string face;
  std::uint16_t thickness = 0, size = 16, height = 18, heightAdjust = 0;
  std::uint8_t italic = 0;
  std::uint16_t cellSize = 16, charSet = 1, codePage = 0xFFFF;
  std::int16_t baseLine = 15;
  std::uint8_t imageFormat = 0;  // 0 one bit, 1 four bits, 2 eight bits a pixel
  std::vector<FontDataGlyphSpec> glyphs;
  std::vector<FontDataKerningSpec> kerning;  // written in the order given
  bool lzMatches = true;                     // false: literal-only LZ streams
};

// The header as the reader sees it once decoded (head included), in the
// version's own layout: version 0 lacks bytes 300 to 343.
Bytes FontDataDecodedHeader(const FontDataSpec& described);
// The whole image.
Bytes MakeFontDataFile(const FontDataSpec& described);
// An image from a decoded header in the version's layout (its head's image
// data offset is set here) and the stored glyph images behind it.
Bytes AssembleFontDataFile(const Bytes& decodedHeader, const Bytes& storedImages, bool lzMatches = true);

// Glyph rows from strings of '.' and '#' (one bit a pixel, rows padded to
// whole bytes) or of hex digits (four or eight bits a pixel by `bits`).
FontDataGlyphSpec FontDataGlyphFromRows(std::uint32_t code, const std::vector<std::string>& rows, int bits,
                                        std::int16_t originX, std::int16_t top, std::int16_t advance);

}  // namespace testsupport
