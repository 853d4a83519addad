// The party's save section: whatever the bytes, reading never passes the
// data, a cut is never read as success, the party keeps five followers, and
// what was read writes back.
#include "SaveSectionFuzz.h"
#include "Runtime/Map/Party.h"

using namespace GameRuntime;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  SaveDataCursor cursor;
  fuzzsupport::BeginSectionRead(cursor, data, size);
  Game_Player party;
  const bool ok = party.ReadSave(cursor);
  fuzzsupport::CheckSectionRead(cursor, ok, size);
  fuzzsupport::Check(party.followers.size() == 5, "always five followers");
  if (ok) fuzzsupport::CheckSectionWritesBack([&](SaveDataCursor& out) { party.WriteSave(out); });
  return 0;
}
