// The pictures' save section: whatever the bytes, reading never passes the
// data, never sizes a list by a count the data cannot hold, a cut is never
// read as success, and what was read writes back at the measured size.
#include "FuzzSupport.h"
#include "Runtime/Picture/Picture.h"
#include "Runtime/Shell/SaveDataCursor.h"

using namespace GameRuntime;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte chooses the save's text form and format version (96-159).
  SaveDataCursor cursor;
  cursor.BeginRead(std::vector<std::uint8_t>(data + 1, data + size));
  cursor.textIsUtf8 = (data[0] & 0x80) == 0;
  cursor.formatVersion = 96 + (data[0] & 0x3F);
  Game_PictureList list;
  const bool ok = list.RestoreAfterLoad(cursor, false);
  fuzzsupport::Check(cursor.Position() >= 0 && static_cast<std::size_t>(cursor.Position()) <= size - 1,
                     "the cursor stays inside the data");
  fuzzsupport::Check(!(ok && cursor.ShortData()), "a cut is never read as success");
  fuzzsupport::Check(list.pictures.size() <= 32767, "at most the count's pictures");
  std::size_t filterValues = 0;
  for (const Game_Picture& picture : list.pictures) {
    for (const std::vector<std::int32_t>& entry : picture.filterList) filterValues += entry.size() + 1;
  }
  fuzzsupport::Check(filterValues * 4 <= size, "filters never outnumber the bytes that held them");
  if (ok) {
    SaveDataCursor out;
    out.BeginWrite(true);
    list.WriteSave(out);
    const std::int32_t measured = out.Position();
    out.BeginWrite(false);
    list.WriteSave(out);
    fuzzsupport::Check(out.Position() == measured, "the measuring pass gives the written size");
  }
  return 0;
}
