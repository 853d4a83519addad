/*
 * Serialises a filled-in section into one byte vector, in a single pass whose order of writes is
 * the format itself. The counts come from the containers' own sizes, so the section needs no
 * separate totals. Nothing marks where a part ends, so an empty part still writes its zero count.
 */
#include "Support/VariableSectionWriter.h"

#include "Support/DataFileWriter.h"

namespace testsupport {

std::vector<std::uint8_t> WriteVariableSection(const VariableSection& section, bool int16Lengths) {
  ByteWriter out;
  auto text = [&](const std::string& value) {
    if (int16Lengths) {
      // The length counts the zero byte, so "ab" is written as 3, then its two characters and 0.
      // It must stay within 32767 to fit.
      out.I16(static_cast<std::int16_t>(value.size() + 1)).Bytes(value).U8(0);
    } else {
      out.String(value);
    }
  };
  out.I32(section.randomState);
  out.I32(static_cast<std::int32_t>(section.maps.size()));
  for (const auto& map : section.maps) {
    out.I32(static_cast<std::int32_t>(map.size()));
    for (const auto& event : map) {
      // One byte holds the slot count, so an event can have at most 255 values.
      out.U8(static_cast<std::uint8_t>(event.size()));
      for (std::int32_t value : event) out.I32(value);
    }
  }
  out.I32(static_cast<std::int32_t>(section.sets.size()));
  for (const auto& set : section.sets) {
    out.I32(static_cast<std::int32_t>(set.size()));
    for (std::int32_t value : set) out.I32(value);
  }
  out.I32(static_cast<std::int32_t>(section.strings.size()));
  for (const std::string& value : section.strings) text(value);
  out.I32(static_cast<std::int32_t>(section.commonInts.size()));
  for (const auto& entry : section.commonInts) {
    out.U8(static_cast<std::uint8_t>(entry.size()));
    for (std::int32_t value : entry) out.I32(value);
  }
  out.I32(static_cast<std::int32_t>(section.commonStrings.size()));
  for (const auto& entry : section.commonStrings) {
    out.U8(static_cast<std::uint8_t>(entry.size()));
    for (const std::string& value : entry) text(value);
  }
  return out.Data();
}

}  // namespace testsupport
