// Writes small TrueType font files for tests, from the font file format
// alone: an offset table and table records (tag, checksum, offset, length,
// sorted by tag, every table on a 4-byte boundary) for the tables head,
// hhea, maxp, OS/2 (version 1), hmtx, cmap (one Windows Unicode format-4
// subtable), loca (long offsets), glyf (simple glyphs of on-curve points),
// name (Windows Unicode records in UTF-16BE: family, style, full name
// unless left out, PostScript name), post (version 3) and, when
// pairs are given, kern (version 0, one horizontal format-0 subtable).
// Every number is big-endian.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

struct TrueTypePoint {
  std::int16_t x = 0;
  std::int16_t y = 0;
};

struct TrueTypeGlyph {
  std::uint16_t code = 0;  // the character the cmap maps to it
  std::uint16_t advance = 500;
  std::vector<std::vector<TrueTypePoint>> contours;  // on-curve points; none: an empty glyph
};

struct TrueTypeKernPair {
  std::uint16_t left = 0;  // glyph indexes (the .notdef glyph is 0)
  std::uint16_t right = 0;
  std::int16_t value = 0;
};

struct TrueTypeFontSpec {
  std::string family = "Fixture Sans";  // ASCII
  std::string style = "Regular";        // ASCII, the subfamily name
  bool fullName = true;                 // a full name record, family and style
  std::uint16_t unitsPerEm = 1000;
  std::int16_t ascender = 800;
  std::int16_t descender = -200;
  std::uint16_t weight = 400;
  // Glyph 0 (.notdef, empty) comes first; these follow as glyphs 1, 2, ...
  // with codes in rising order.
  std::vector<TrueTypeGlyph> glyphs;
  std::vector<TrueTypeKernPair> kerning;
};

std::vector<std::uint8_t> BuildTrueTypeFont(const TrueTypeFontSpec& desc);

// A font of the given family with glyphs for "A", "B", "i" and a space:
// squares and a bar, and a kerning pair for "AB".
TrueTypeFontSpec SimpleTrueTypeFont(const std::string& family);

}  // namespace testsupport
