/*
 * Serialises a map description into the bytes that follow the file header, then has MakeDataFile
 * turn them into a whole file. An overridden count changes the stored number alone; the events,
 * pages and bytes written after it stay the real ones.
 */
#include "Support/MapWriter.h"

namespace testsupport {

std::vector<std::uint8_t> WriteMapBody(const MapSpec& map) {
  ByteWriter out;
  out.I32(0);  // not used by the player
  out.U8(map.formatByte);
  out.String(map.name);
  out.I32(map.tileset).I32(map.width).I32(map.height);
  out.I32(map.eventCount.value_or(static_cast<std::int32_t>(map.events.size())));
  // Width and height play no part here: an empty list gives one -1, and a filled list is written
  // as it stands, whatever its length.
  if (map.cells.empty()) {
    out.I32(-1);
  } else {
    for (std::int32_t cell : map.cells) out.I32(cell);
  }
  for (const MapEventSpec& event : map.events) {
    out.U8(0x6F);  // event marker
    out.I32(0);    // not used by the player
    out.I32(event.number);
    out.String(event.name);
    out.I32(event.x).I32(event.y);
    out.I32(event.pageCount.value_or(static_cast<std::int32_t>(event.pages.size())));
    out.I32(event.eventByteCount.value_or(static_cast<std::int32_t>(event.eventBytes.size())));
    out.Bytes(event.eventBytes);
    for (const PageSpec& page : event.pages) WritePage(out, page);
    out.U8(0x70);  // event end
  }
  out.U8(map.trailer);
  return out.Data();
}

std::vector<std::uint8_t> MakeMapFile(const MapSpec& map, DataFileOptions options) {
  // The options are a by-value copy, so setting the layout leaves the caller's object unchanged.
  options.layout = DataFileLayout::Map;
  return MakeDataFile(WriteMapBody(map), options);
}

}  // namespace testsupport
