// Database contents (".dat") and definitions (".project"): the input's first
// four bytes give the length of the contents part, the rest is the
// definitions. Cells of a loaded database are read back through the checked
// accessors.
#include <cstring>

#include "DataFileTargets.h"
#include "Runtime/Data/Database.h"

using namespace GameRuntime;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  fuzzsupport::QuietMessageBoxes();
  std::uint32_t split = 0;
  std::memcpy(&split, data, 4);
  data += 4;
  size -= 4;
  if (split > size) split = static_cast<std::uint32_t>(size);
  if (!LoadableWithoutCheck(data, split, DataFileKind::Other)) return 0;
  Databases_ResetForTests();
  std::vector<std::uint8_t> contents(data, data + split);
  const std::vector<std::uint8_t> definitions(data + split, data + size);
  Game_Database database;
  if (database.LoadContents("Fuzz", ScratchFile("Fuzz.dat"), contents) == 1) {
    database.LoadDefinitions("Fuzz", definitions);
  }
  return 0;
}
