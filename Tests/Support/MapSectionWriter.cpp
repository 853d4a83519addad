/*
 * Serialises a map description into the save layout of one version by appending to a single
 * ByteWriter in stored order. Version tests decide which groups appear and how wide the flag words
 * are. Counts come from the vectors unless the spec overrides them, so a test can store a count
 * that disagrees with the elements after it.
 */
#include "Support/MapSectionWriter.h"

#include "Support/DataFileWriter.h"

namespace testsupport {

std::vector<std::uint8_t> WriteMapSection(const MapSectionSpec& s, std::int32_t version) {
  ByteWriter out;
  out.I32(s.mapId).I32(s.scrollX).I32(s.scrollY);
  if (version >= 105) {
    out.I32(s.width).I32(s.height);
    if (s.layersLeftOut) {
      out.I32(-1);
    } else {
      for (std::size_t layer = 0; layer < 3; ++layer)
        for (std::int32_t x = 0; x < s.width; ++x)
          for (std::int32_t y = 0; y < s.height; ++y) {
            std::int32_t value = 0;
            // The sizes are tested from the outside in, so a short or ragged layer reads as 0.
            // Width 2, height 1 and layers {{{5}}} give 5, 0 and then four zeros for the two
            // absent layers.
            if (layer < s.layers.size() && static_cast<std::size_t>(x) < s.layers[layer].size() &&
                static_cast<std::size_t>(y) < s.layers[layer][x].size())
              value = s.layers[layer][x][y];
            out.I32(value);
          }
    }
  }
  out.String(s.baseTileset);
  // Version 114 gets 7 names, 115 gets 15 and 138 gets 31; names in the spec beyond that number
  // are dropped.
  const std::size_t autotiles = version < 115 ? 7 : version < 138 ? 15 : 31;
  for (std::size_t i = 0; i < autotiles; ++i) out.String(i < s.autotiles.size() ? s.autotiles[i] : "");
  out.I32(s.flagCount.value_or(static_cast<std::int32_t>(s.flags.size())));
  for (std::int32_t word : s.flags) {
    // Before 100 a word keeps just its low 8 bits: 0x1FF is stored as 0xFF.
    if (version >= 100)
      out.I32(word);
    else
      out.U8(static_cast<std::uint8_t>(word));
  }
  out.I32(s.eventCount.value_or(static_cast<std::int32_t>(s.events.size())));
  for (const CharacterRecordSpec& event : s.events) out.Bytes(WriteCharacterRecord(event, version));
  if (version >= 114)
    for (std::int32_t value : s.zoom) out.I32(value);
  out.I32(s.reservedCount.value_or(static_cast<std::int32_t>(s.reserved.size())));
  for (std::int32_t value : s.reserved) out.I32(value);
  if (version >= 143) {
    for (std::int32_t value : s.scrollMotion) out.I32(value);
    for (std::int32_t value : s.shake) out.I32(value);
  }
  return out.Data();
}

}  // namespace testsupport
