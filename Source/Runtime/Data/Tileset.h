// Tilesets: the images a map is drawn from and a setting for every tile,
// read from "BasicData/TileSetData.dat". The file went through four format
// versions; every older one is brought to the layout of version 4.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace GameRuntime {

class DataFileCursor;

struct Tileset {
  static constexpr std::size_t kImageCount = 32;

  // 32 tag bytes 0, 1, ..., 31 and 32 zero tile flags.
  Tileset();

  std::string name;
  std::array<std::string, kImageCount> imageFiles;
  std::u16string wideName;                                  // not read
  std::array<std::u16string, kImageCount> wideImageFiles;   // not read
  // One entry per tile: entries 0-31 belong to the 32 image slots of the
  // version-4 layout, the entries after them to the tiles of the base image.
  std::vector<std::uint8_t> tags;
  std::vector<std::int32_t> flags;

  // Reads one record of format `version` (1-4) and brings it to the
  // version-4 layout. A separator other than 0xFF shows its message and
  // reading goes on. False when the file is damaged (a negative count or
  // one that cannot fit in what remains).
  bool Read(DataFileCursor& cursor, std::int32_t version);
};

// The format version (1-4) of the last tileset file loaded.
extern std::int32_t TilesetFormatVersion;

class TilesetList {
 public:
  TilesetList();  // one default record

  // Loads "BasicData/TileSetData.dat" below the full data-folder path: 1 on
  // success, else 0 (silently for a missing file or an unknown format byte,
  // with the read-error box for a wrong trailer or damage). A failed check
  // byte, or damage in a file that carries one, renames it to ".broken" and
  // exits with code 1. After a failure the list holds what was read up to
  // it.
  int Load();
  // The same from the file's bytes (unscrambled in place); `path` is what a
  // failed check renames.
  int LoadFromBytes(std::vector<std::uint8_t>& file, const std::string& path);

  std::vector<Tileset> tilesets;  // index = tileset number
};

// The format version back to 4. For tests.
void Tileset_ResetForTests();

}  // namespace GameRuntime
