// The pictures' save section: whatever the bytes, reading never passes the
// data, never sizes a list by a count the data cannot hold, a cut is never
// read as success, and what was read writes back at the measured size.
#include "SaveSectionFuzz.h"
#include "Runtime/Picture/Picture.h"

using namespace GameRuntime;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  SaveDataCursor cursor;
  fuzzsupport::BeginSectionRead(cursor, data, size);
  Game_PictureList list;
  const bool ok = list.RestoreAfterLoad(cursor, false);
  fuzzsupport::CheckSectionRead(cursor, ok, size);
  fuzzsupport::Check(list.pictures.size() <= 32767, "at most the count's pictures");
  std::size_t filterValues = 0;
  for (const Game_Picture& picture : list.pictures) {
    for (const std::vector<std::int32_t>& entry : picture.filterList) filterValues += entry.size() + 1;
  }
  fuzzsupport::Check(filterValues * 4 <= size, "filters never outnumber the bytes that held them");
  if (ok) fuzzsupport::CheckSectionWritesBack([&](SaveDataCursor& out) { list.WriteSave(out); });
  return 0;
}
