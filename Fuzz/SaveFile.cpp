// Whole save files: whatever the bytes, reading never passes the data and
// never demands more memory than the file could describe, and a save that
// reads writes back. The first input byte chooses whether the header's
// seeds are cleared (so that damage reaches the sections past the check).
#include "FuzzSupport.h"
#include "Runtime/Data/BasicSettings.h"
#include "Runtime/Shell/SaveCache.h"

using namespace GameRuntime;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  GameBasicSettings().texts[BasicSettings::kGameTitle] = "Fuzz";
  std::vector<std::uint8_t> bytes(data + 1, data + size);
  if ((data[0] & 1) != 0 && bytes.size() > 9) bytes[0] = bytes[3] = bytes[9] = 0;
  Game_SaveSnapshot snapshot;
  SaveReadInfo info;
  if (ReadSaveBytes(bytes, snapshot, info) == SaveReadResult::kRead) {
    const std::vector<std::uint8_t> written = snapshot.BuildBody();
    fuzzsupport::Check(written.size() > 20 && written[20] == 0x19, "a read save writes back");
  }
  return 0;
}
