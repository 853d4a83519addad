/*
 * Serialises tileset descriptions into the bytes of a data file. MakeTilesetFile forces the layout
 * to Other and wraps the body from WriteTilesetBody, which writes the records through WriteTileset
 * between a counted header and a trailer.
 */
#include "Support/TilesetWriter.h"

namespace testsupport {

void WriteTileset(ByteWriter& out, const TilesetSpec& tileset, int version) {
  out.String(tileset.name);
  const std::size_t images = version >= 4 ? 32 : version == 3 ? 16 : 8;
  for (std::size_t i = 0; i < images; ++i) out.String(i < tileset.images.size() ? tileset.images[i] : "");
  out.U8(tileset.separator);
  // An override changes the stored number alone; the real tags still follow, so count and content
  // can disagree.
  out.I32(tileset.tagCount.value_or(static_cast<std::int32_t>(tileset.tags.size())));
  out.Bytes(tileset.tags);
  out.U8(tileset.secondSeparator);
  out.I32(tileset.flagCount.value_or(static_cast<std::int32_t>(tileset.flags.size())));
  for (std::int32_t flag : tileset.flags) {
    if (version == 1) out.U8(static_cast<std::uint8_t>(flag));
    else out.I32(flag);
  }
}

std::vector<std::uint8_t> WriteTilesetBody(const TilesetFileSpec& file) {
  ByteWriter out;
  // Version 1 gives 0xCF and version 4 gives 0xD2.
  out.U8(file.formatByte.value_or(static_cast<std::uint8_t>(0xCF + file.version - 1)));
  out.I32(file.count.value_or(static_cast<std::int32_t>(file.tilesets.size())));
  for (const TilesetSpec& tileset : file.tilesets) WriteTileset(out, tileset, file.version);
  out.U8(file.trailer);
  return out.Data();
}

std::vector<std::uint8_t> MakeTilesetFile(const TilesetFileSpec& file, DataFileOptions options) {
  options.layout = DataFileLayout::Other;
  return MakeDataFile(WriteTilesetBody(file), options);
}

}  // namespace testsupport
