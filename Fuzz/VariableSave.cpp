// The variable store's save section: whatever the bytes, reading never
// passes the data, and a read that reports success used the section whole
// or stopped at the end of a valid section.
#include "FuzzSupport.h"
#include "Runtime/Event/Variables.h"
#include "Runtime/Shell/SaveDataCursor.h"

using namespace GameRuntime;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte chooses the save's text form and format version.
  SaveDataCursor cursor;
  cursor.BeginRead(std::vector<std::uint8_t>(data + 1, data + size));
  cursor.textIsUtf8 = (data[0] & 1) != 0;
  cursor.formatVersion = (data[0] & 2) != 0 ? 200 : 100;
  Game_Variables store;
  const bool ok = store.ReadSave(cursor, (data[0] & 4) != 0);
  fuzzsupport::Check(cursor.Position() >= 0 && static_cast<std::size_t>(cursor.Position()) <= size - 1,
                     "the cursor stays inside the data");
  fuzzsupport::Check(!(ok && cursor.ShortData()), "a cut is never read as success");
  fuzzsupport::Check(store.variableSets.size() <= 9999, "the set count stays in its range");
  return 0;
}
