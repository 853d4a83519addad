// "TileSetData.dat" of every version: a loaded list is in the newest layout.
#include "DataFileTargets.h"
#include "Runtime/Data/Tileset.h"

using namespace GameRuntime;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzzsupport::QuietMessageBoxes();
  if (!LoadableWithoutCheck(data, size, DataFileKind::Other)) return 0;
  Tileset_ResetForTests();
  std::vector<std::uint8_t> file(data, data + size);
  TilesetList list;
  if (list.LoadFromBytes(file, ScratchFile("TileSetData.dat")) != 1) return 0;
  for (const Tileset& tileset : list.tilesets) {
    // The newest layout keeps an entry for each of the 32 image slots.
    fuzzsupport::Check(tileset.tags.size() >= Tileset::kImageCount && tileset.flags.size() >= Tileset::kImageCount,
                       "every tileset has the entries of its image slots");
  }
  return 0;
}
