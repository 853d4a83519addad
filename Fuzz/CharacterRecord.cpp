// A character's save record: whatever the bytes, reading never passes the
// data, a cut is never read as success, and what was read writes back.
#include "SaveSectionFuzz.h"
#include "Runtime/Map/Character.h"

using namespace GameRuntime;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  SaveDataCursor cursor;
  fuzzsupport::BeginSectionRead(cursor, data, size);
  Game_Character character;
  const bool ok = character.ReadSave(cursor);
  fuzzsupport::CheckSectionRead(cursor, ok, size);
  fuzzsupport::Check(character.overlayFiles.size() <= 5, "at most five overlays");
  if (ok) fuzzsupport::CheckSectionWritesBack([&](SaveDataCursor& out) { character.WriteSave(out); });
  return 0;
}
