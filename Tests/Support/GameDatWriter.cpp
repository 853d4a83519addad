#include "Support/GameDatWriter.h"

namespace testsupport {

std::vector<std::uint8_t> DefaultGameDatBytes() {
  std::vector<std::uint8_t> bytes(35, 0);
  bytes[0] = 32;  // tile size
  bytes[1] = 8;   // eight-direction chips
  bytes[2] = 8;   // eight-direction moves
  bytes[3] = 1;   // MIDI used
  bytes[4] = 60;  // frame rate
  bytes[5] = 1;   // extra images under the feet
  bytes[7] = 3;   // chip patterns
  bytes[11] = 6;
  bytes[12] = 6;
  bytes[15] = 4;
  bytes[16] = 4;
  bytes[17] = 1;  // Japanese code page
  bytes[19] = 1;  // run in background
  for (int i = 22; i <= 33; ++i) bytes[static_cast<std::size_t>(i)] = 1;
  return bytes;
}

std::vector<std::int16_t> DefaultGameDatInt16s(std::int16_t editorVersion) {
  std::vector<std::int16_t> values(22, 0);
  // Seven pairs of speeds, the pair of move speed i being 2 to the power i.
  for (int i = 0; i < 7; ++i)
    values[static_cast<std::size_t>(2 * i + 1)] = values[static_cast<std::size_t>(2 * i + 2)] =
        static_cast<std::int16_t>(1 << i);
  values[15] = 10000;
  values[16] = 640;
  values[17] = 480;
  values[18] = editorVersion;
  return values;
}

std::vector<std::uint8_t> WriteGameDat(const GameDatContent& content) {
  // The body starts at file offset 10; offsets below are file offsets.
  ByteWriter body;
  body.I32(content.byteCount.value_or(static_cast<std::int32_t>(content.byteSettings.size())));
  for (std::uint8_t value : content.byteSettings) body.U8(value);
  body.I32(content.textCount.value_or(static_cast<std::int32_t>(content.texts.size())));
  for (const std::string& text : content.texts) body.String(text);
  const std::size_t formatOffsetAt = body.Size();
  body.I32(0);  // format-byte offset, patched below
  body.I32(0);  // not used by the player
  body.I32(content.int16Count.value_or(static_cast<std::int32_t>(content.int16Settings.size())));
  for (std::int16_t value : content.int16Settings) body.I16(value);
  body.I32(0).I32(0);  // two values not used by the player
  const auto formatOffset = static_cast<std::int32_t>(10 + body.Size());
  body.U8(content.formatByte);
  body.PatchI32(formatOffsetAt, content.formatOffset.value_or(formatOffset));

  DataFileOptions options;
  options.layout = DataFileLayout::GameDat;
  options.utf8 = content.utf8;
  options.scrambled = content.scrambled;
  for (int i = 0; i < 3; ++i) options.seeds[i] = content.seeds[i];
  return MakeDataFile(body.Data(), options);
}

}  // namespace testsupport
