/*
 * Serialises a font description into an FNTF image byte by byte, all integers little-endian. The
 * decoded header is built first, with the image data offset left at zero. Assembly then compresses
 * everything after the first 24 bytes, and only at that point is the offset known and patched in.
 * Glyph offsets in the header and the image bytes behind it come from separate passes over the
 * same glyph list, so both must use the same order and the same LZ setting.
 */
#include "Support/FontDataWriter.h"

#include <algorithm>

namespace testsupport {

namespace {

void Put(Bytes& out, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

Bytes StoredImage(const FontDataGlyphSpec& g, bool matches) {
  return g.compressed ? EncodeArchiveLZ(g.image, matches) : g.image;
}

}  // namespace

Bytes FontDataDecodedHeader(const FontDataSpec& described) {
  Bytes h;
  // Head: magic, version, two unread bytes, image data offset (filled in by
  // MakeFontDataFile), the largest decoded glyph image, record counts.
  h.insert(h.end(), {'F', 'N', 'T', 'F'});
  // The head must come to exactly 24 bytes, because AssembleFontDataFile cuts there and patches
  // bytes 8 to 11.
  Put(h, described.version, 2);
  Put(h, 0, 2);
  Put(h, 0, 4);
  // Only compressed glyphs count towards this, so it stays 0 when all images are stored as they
  // are.
  std::size_t largest = 0;
  for (const auto& g : described.glyphs)
    if (g.compressed) largest = std::max(largest, g.image.size());
  Put(h, largest, 4);
  Put(h, described.glyphs.size(), 4);
  Put(h, std::count_if(described.glyphs.begin(), described.glyphs.end(), [](const auto& g) { return g.code > 0xFFFF; }), 4);
  // Offset 24: the face name, 128 UTF-16 units.
  for (std::size_t i = 0; i < 128; ++i) Put(h, i < described.face.size() ? described.face[i] : 0, 2);
  // Offset 280: the metrics block.
  Put(h, described.thickness, 2);
  Put(h, described.size, 2);
  Put(h, described.height, 2);
  Put(h, described.heightAdjust, 2);
  Put(h, described.italic, 1);
  Put(h, 0, 1);
  Put(h, described.cellSize, 2);
  Put(h, described.charSet, 2);
  Put(h, described.codePage, 2);
  Put(h, static_cast<std::uint16_t>(described.baseLine), 2);
  Put(h, 0, 2);
  if (described.version >= 1) {
    Put(h, described.kerning.size(), 4);
    h.insert(h.end(), 40, 0);
  }
  // Image format, then 67 unread bytes.
  Put(h, described.imageFormat, 1);
  h.insert(h.end(), 67, 0);
  // Glyph records: offsets count from the start of the glyph image data.
  std::uint32_t offset = 0;
  // Each record is 32 bytes. The offset grows by the stored size, not the decoded one: a 100-byte
  // image that packs to 40 puts the next glyph at 40.
  for (const auto& g : described.glyphs) {
    Put(h, g.code, 4);
    Put(h, g.compressed ? 1 : 0, 1);
    Put(h, 0, 1);
    Put(h, static_cast<std::uint16_t>(g.originX), 2);
    Put(h, static_cast<std::uint16_t>(g.top), 2);
    Put(h, static_cast<std::uint16_t>(g.advance), 2);
    Put(h, g.width, 2);
    Put(h, g.height, 2);
    Put(h, offset, 4);
    Put(h, g.pitch, 4);
    h.insert(h.end(), 8, 0);
    offset += static_cast<std::uint32_t>(StoredImage(g, described.lzMatches).size());
  }
  if (described.version >= 1) {
    for (const auto& k : described.kerning) {
      Put(h, k.first, 4);
      Put(h, k.second, 4);
      Put(h, static_cast<std::uint32_t>(k.amount), 4);
      Put(h, 0, 4);
    }
  }
  return h;
}

Bytes AssembleFontDataFile(const Bytes& decodedHeader, const Bytes& storedImages, bool lzMatches) {
  // The first 24 bytes stay outside the LZ stream, so the offset can still be written once the
  // packed size is known.
  const Bytes block = EncodeArchiveLZ(Bytes(decodedHeader.begin() + 24, decodedHeader.end()), lzMatches);
  Bytes file(decodedHeader.begin(), decodedHeader.begin() + 24);
  const std::size_t imageStart = 24 + block.size();
  for (int i = 0; i < 4; ++i) file[8 + i] = static_cast<std::uint8_t>(imageStart >> (8 * i));
  file.insert(file.end(), block.begin(), block.end());
  file.insert(file.end(), storedImages.begin(), storedImages.end());
  return file;
}

Bytes MakeFontDataFile(const FontDataSpec& described) {
  Bytes images;
  for (const auto& g : described.glyphs) {
    const Bytes stored = StoredImage(g, described.lzMatches);
    images.insert(images.end(), stored.begin(), stored.end());
  }
  return AssembleFontDataFile(FontDataDecodedHeader(described), images, described.lzMatches);
}

FontDataGlyphSpec FontDataGlyphFromRows(std::uint32_t code, const std::vector<std::string>& rows, int bits,
                                        std::int16_t originX, std::int16_t top, std::int16_t advance) {
  FontDataGlyphSpec g;
  g.code = code;
  g.originX = originX;
  g.top = top;
  g.advance = advance;
  g.height = static_cast<std::uint16_t>(rows.size());
  g.width = static_cast<std::uint16_t>(rows.empty() ? 0 : rows[0].size());
  // Rows round up to whole bytes: 9 pixels at one bit give (9 + 7) / 8 = 2 bytes. Width comes from
  // the first row and sizes the line buffer, so no later row may be longer.
  g.pitch = static_cast<std::uint32_t>((g.width * bits + 7) / 8);
  for (const std::string& row : rows) {
    Bytes line(g.pitch, 0);
    for (std::size_t x = 0; x < row.size(); ++x) {
      const char c = row[x];
      int v = c == '#' ? (1 << bits) - 1 : c == '.' ? 0 : std::stoi(std::string(1, c), nullptr, 16);
      if (bits == 8 && c != '#' && c != '.') v *= 17;  // a hex digit d stands for d x 17 on 0-255
      const std::size_t bit = x * static_cast<std::size_t>(bits);
      // The leftmost pixel takes the highest bits. At four bits, x = 0 shifts by 4 and x = 1 by 0,
      // so "a3" becomes 0xA3.
      line[bit / 8] |= static_cast<std::uint8_t>(v << (8 - bits - bit % 8));
    }
    g.image.insert(g.image.end(), line.begin(), line.end());
  }
  return g;
}

}  // namespace testsupport
