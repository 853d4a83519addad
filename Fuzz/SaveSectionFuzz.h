// Shared steps of the fuzz targets for save sections: the first input byte
// chooses the save's text form and format version, the reader must stay
// inside the data and never take a cut for success, and what it read must
// write back at the size its measuring pass gives.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "FuzzSupport.h"
#include "Runtime/Shell/SaveDataCursor.h"

namespace fuzzsupport {

// Starts `cursor` reading the input after its first byte (size >= 1): bit 7
// clear means UTF-8 text, the low six bits give format version 96-159.
inline void BeginSectionRead(GameRuntime::SaveDataCursor& cursor, const std::uint8_t* data, std::size_t size) {
  cursor.BeginRead(std::vector<std::uint8_t>(data + 1, data + size));
  cursor.textIsUtf8 = (data[0] & 0x80) == 0;
  cursor.formatVersion = 96 + (data[0] & 0x3F);
}

// The reader's result against where the cursor stopped.
inline void CheckSectionRead(const GameRuntime::SaveDataCursor& cursor, bool ok, std::size_t size) {
  Check(cursor.Position() >= 0 && static_cast<std::size_t>(cursor.Position()) <= size - 1,
        "the cursor stays inside the data");
  Check(!(ok && cursor.ShortData()), "a cut is never read as success");
}

// Writes the section back twice, measuring and then for real.
template <typename Write>
void CheckSectionWritesBack(Write write) {
  GameRuntime::SaveDataCursor out;
  out.BeginWrite(true);
  write(out);
  const std::int32_t measured = out.Position();
  out.BeginWrite(false);
  write(out);
  Check(out.Position() == measured, "the measuring pass gives the written size");
}

}  // namespace fuzzsupport
