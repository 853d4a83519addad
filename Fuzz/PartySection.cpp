// The party's save section: whatever the bytes, reading never passes the
// data, a cut is never read as success, the party keeps five followers, and
// what was read writes back.
#include "FuzzSupport.h"
#include "Runtime/Map/Party.h"
#include "Runtime/Shell/SaveDataCursor.h"

using namespace GameRuntime;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte chooses the save's text form and format version (96-159).
  SaveDataCursor cursor;
  cursor.BeginRead(std::vector<std::uint8_t>(data + 1, data + size));
  cursor.textIsUtf8 = (data[0] & 0x80) == 0;
  cursor.formatVersion = 96 + (data[0] & 0x3F);
  Game_Party party;
  const bool ok = party.ReadSave(cursor);
  fuzzsupport::Check(cursor.Position() >= 0 && static_cast<std::size_t>(cursor.Position()) <= size - 1,
                     "the cursor stays inside the data");
  fuzzsupport::Check(!(ok && cursor.ShortData()), "a cut is never read as success");
  fuzzsupport::Check(party.followers.size() == 5, "always five followers");
  if (ok) {
    SaveDataCursor out;
    out.BeginWrite(true);
    party.WriteSave(out);
    const std::int32_t measured = out.Position();
    out.BeginWrite(false);
    party.WriteSave(out);
    fuzzsupport::Check(out.Position() == measured, "the measuring pass gives the written size");
  }
  return 0;
}
