/*
 * Builds a save file in two steps: the sections are appended in a fixed order to a plain body,
 * then a 20-byte header goes in front and the body is scrambled in place. Either step can be
 * called alone, so an altered body can still be sealed.
 */
#include "Support/SaveFileWriter.h"

#include "Support/DataFileWriter.h"

namespace testsupport {

// Reads values by the index of codes without a check, so values needs at least as many items.
std::vector<std::uint8_t> ReplaySection(const std::vector<std::uint8_t>& codes,
                                        const std::vector<std::int32_t>& values) {
  ByteWriter out;
  out.U8(1).I32(static_cast<std::int32_t>(codes.size()));
  for (std::size_t i = 0; i < codes.size(); ++i) {
    out.U8(codes[i]);
    if (codes[i] < 250) {
      // Keeps only the low 8 bits: 300 is written as 44.
      out.U8(static_cast<std::uint8_t>(values[i]));
    } else {
      out.I32(values[i]);
    }
  }
  return out.Data();
}

std::vector<std::uint8_t> WriteSaveBody(const SaveFileSpec& s) {
  ByteWriter out;
  out.U8(s.firstMark);
  out.I16(static_cast<std::int16_t>(s.title.size() + 1)).Bytes(s.title).U8(0);
  out.I16(s.version);
  out.Bytes(WriteMapSection(s.map, s.version));
  out.Bytes(WriteSystemStateSection(s.system, s.version));
  out.Bytes(WriteVariableSection(s.variables, s.version < 111));
  out.Bytes(WritePartySection(s.party, s.version));
  out.Bytes(WritePictureSection(s.pictures, s.version));
  out.Bytes(DbSaveSection(s.variableDb));
  out.Bytes(s.replay);
  out.U8(s.lastMark);
  out.Bytes(s.tail);
  return out.Data();
}

std::vector<std::uint8_t> SealSaveBody(const std::vector<std::uint8_t>& body, const std::uint8_t seeds[3], bool utf8,
                                       int checkByteOverride) {
  std::vector<std::uint8_t> file(20);
  for (std::size_t i = 0; i < file.size(); ++i) file[i] = static_cast<std::uint8_t>(0xA0 + i);  // filler
  file.insert(file.end(), body.begin(), body.end());
  file[0] = seeds[0];
  file[3] = seeds[1];
  file[9] = seeds[2];
  // Summed before the scrambling below, so it covers the plain body; an override of 0 or more
  // replaces it, cut to 8 bits.
  file[2] = checkByteOverride >= 0 ? static_cast<std::uint8_t>(checkByteOverride) : SumBytes(file, 20, file.size());
  file[6] = utf8 ? 'U' : 'S';
  file[8] = 0;
  // Starts at byte 20, which leaves the seeds in the header readable.
  if ((seeds[0] | seeds[1] | seeds[2]) != 0) ScrambleBytes(file, 20, file.size(), seeds);
  return file;
}

std::vector<std::uint8_t> WriteSaveFile(const SaveFileSpec& s) {
  return SealSaveBody(WriteSaveBody(s), s.seeds, s.utf8, s.checkByteOverride);
}

}  // namespace testsupport
