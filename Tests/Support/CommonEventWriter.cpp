/*
 * Writes common event records and wraps them in one of two containers. WriteCommonEvent is the
 * shared core: it emits the fixed part, then as many extension blocks as asked for, with a marker
 * before each block and one at the end. The body writer adds a format byte, count and trailer, and
 * MakeCommonEventDat passes that on to MakeDataFile; the exported form has just a magic and a
 * count. Optional overrides replace stored markers and counts without changing the data around
 * them.
 */
#include "Support/CommonEventWriter.h"

namespace testsupport {

namespace {

// An override changes the byte written, not the path taken: which blocks follow depends on
// event.blocks alone.
std::uint8_t Marker(const CommonEventSpec& event, int place, std::uint8_t value) {
  return event.markers[static_cast<std::size_t>(place)].value_or(value);
}

}  // namespace

void WriteCommonEvent(ByteWriter& out, const CommonEventSpec& event) {
  out.U8(event.startMarker);
  out.I32(event.number);
  out.U8(event.trigger);
  out.I32(event.conditionVariable).I32(event.conditionValue);
  out.U8(event.option1).U8(event.option2);
  out.String(event.name);
  out.I32(event.commandCount.value_or(static_cast<std::int32_t>(event.commands.size())));
  for (const CommandSpec& command : event.commands) WriteCommand(out, command);
  out.I32(static_cast<std::int32_t>(event.dataBytes.size()));
  out.Bytes(event.dataBytes);
  // Without data bytes the note is left out altogether, not stored as an empty string.
  if (!event.dataBytes.empty()) out.String(event.note);

  // Marker i (0-4) opens block i + 1 when there are more blocks, and ends
  // the record otherwise; the first marker ends it with 0x8E, the later
  // ones with the value that opened the block before.
  if (event.blocks == 0) {
    out.U8(Marker(event, 0, 0x8E));
    return;
  }
  out.U8(Marker(event, 0, 0x8F));
  out.I32(static_cast<std::int32_t>(event.extStrings.size()));
  for (const std::string& text : event.extStrings) out.String(text);
  out.I32(static_cast<std::int32_t>(event.extBytes.size()));
  out.Bytes(event.extBytes);
  out.I32(static_cast<std::int32_t>(event.extStringLists.size()));
  for (const auto& list : event.extStringLists) {
    out.I32(static_cast<std::int32_t>(list.size()));
    for (const std::string& text : list) out.String(text);
  }
  out.I32(static_cast<std::int32_t>(event.extIntLists.size()));
  for (const auto& list : event.extIntLists) {
    out.I32(static_cast<std::int32_t>(list.size()));
    for (std::int32_t value : list) out.I32(value);
  }
  out.I32(static_cast<std::int32_t>(event.extValues.size()));
  for (std::int32_t value : event.extValues) out.I32(value);
  // One block gives 0x8F, the block, 0x8F; two give 0x8F, the first block, 0x90, the second, 0x90.
  // A value of blocks outside 0 to 3 matches none of these exits and runs on through the fourth
  // block.
  if (event.blocks == 1) {
    out.U8(Marker(event, 1, 0x8F));
    return;
  }
  out.U8(Marker(event, 1, 0x90));
  out.I32(event.ext2Value);
  // The format has no count here, so exactly 100 strings must go out. Further entries are dropped,
  // and each missing one takes five bytes: the length 1 and the zero.
  for (std::size_t i = 0; i < 100; ++i) out.String(i < event.ext2Strings.size() ? event.ext2Strings[i] : "");
  if (event.blocks == 2) {
    out.U8(Marker(event, 2, 0x90));
    return;
  }
  out.U8(Marker(event, 2, 0x91));
  out.String(event.ext3Text);
  if (event.blocks == 3) {
    out.U8(Marker(event, 3, 0x91));
    return;
  }
  out.U8(Marker(event, 3, 0x92));
  out.String(event.ext4Text);
  out.I32(event.returnSlot);
  out.U8(Marker(event, 4, 0x92));
}

std::vector<std::uint8_t> WriteCommonEventBody(const CommonEventFileSpec& file) {
  ByteWriter out;
  out.U8(file.formatByte);
  out.I32(file.count.value_or(static_cast<std::int32_t>(file.events.size())));
  for (const CommonEventSpec& event : file.events) WriteCommonEvent(out, event);
  out.U8(file.trailer);
  return out.Data();
}

std::vector<std::uint8_t> MakeCommonEventDat(const CommonEventFileSpec& file, DataFileOptions options) {
  options.layout = DataFileLayout::CommonEvent;
  return MakeDataFile(WriteCommonEventBody(file), options);
}

std::vector<std::uint8_t> MakeCommonFile(const std::vector<CommonEventSpec>& events, bool utf8,
                                         std::optional<std::int32_t> count) {
  ByteWriter out;
  // The flag picks the magic and nothing else. The strings are written as they stand, so the
  // caller must supply bytes in the matching encoding.
  out.I32(utf8 ? 0x030C386D : 0x030C386C);
  out.I32(count.value_or(static_cast<std::int32_t>(events.size())));
  for (const CommonEventSpec& event : events) WriteCommonEvent(out, event);
  return out.Data();
}

}  // namespace testsupport
