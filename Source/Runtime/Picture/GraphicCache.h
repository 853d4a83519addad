// The image cache of the game runtime, keyed by file name.
//
// The map layers (tilesets, autotiles, character chips, panorama, fog) and
// the inline images of message text load their images here: each file is
// read and made into a graph once, optionally cut into a grid of cells
// (sub-graphs that share the whole image), and every later user gets the
// same handles. Entries are only ever added; the game shell empties the
// cache as a whole, refills it in place after a device loss and rebuilds it
// after a data reload.
//
// Names are relative to the base path (game folder + data folder) and are
// compared byte by byte, so "a.png" and "A.png" are two entries. A name
// whose path would leave the game folder is refused like a missing file.
// Files are read through the library's file layer, so archive entries load
// like loose files. Game thread only.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace GameRuntime {

// An open file of the game's data (a name relative to the data folder),
// read through the library's file layer. A name whose path leaves the game
// folder opens nothing, as if missing.
class GameDataFile {
 public:
  explicit GameDataFile(const std::string& name);
  ~GameDataFile() { Close(); }
  GameDataFile(const GameDataFile&) = delete;
  GameDataFile& operator=(const GameDataFile&) = delete;

  bool IsOpen() const { return handle_ != 0; }
  // The full library path: base path + name.
  const std::string& Path() const { return path_; }
  // The whole file. Empty when its size is unknown or beyond what a graph
  // can be made from; a short read keeps what was read.
  std::vector<unsigned char> ReadAll();
  void Close();

 private:
  std::string path_;
  int handle_ = 0;
};

struct GraphicCache {
  // Name to index into the three vectors below.
  std::map<std::string, std::int32_t> nameToEntry;
  // Per entry: [0] is the full image, its cells follow in reading order
  // (rows top down, each row left to right).
  std::vector<std::vector<std::int32_t>> entries;
  std::vector<std::int32_t> columnCounts;
  std::vector<std::int32_t> rowCounts;

  // The handle list of a cached name, or null. Looking adds nothing.
  const std::vector<std::int32_t>* Find(const std::string& name) const;
};

GraphicCache& LiveGraphicCache();

// The handles of entry `entry` of the live cache, or null for -1 and for
// entries that are gone.
const std::vector<std::int32_t>* GraphicCacheEntryHandles(std::int32_t entry);
// The entry of a cached name in the live cache, or -1.
std::int32_t GraphicCacheEntryOf(const std::string& name);

// Loads `name` into the cache unless it is there. With splitMode 0 the two
// numbers count columns and rows, with splitMode 1 they give a cell's pixel
// size; whichever load comes first fixes the cells. True when the name is cached
// afterwards (and for an empty name, which loads nothing); false after a
// reported failure, which leaves nothing in the cache.
bool LoadGraphic(const std::string& name, std::int32_t first, std::int32_t second, std::int32_t splitMode);

// Mode 0 (after a device loss) refills each full image from its file in
// place: handle values and the cells built on them survive. Mode 1 (after a
// data reload) replaces all handles, cutting the new images by the counts
// stored at the first load.
// A missing file stops the walk with false, leaving the entries after it
// untouched.
bool ReLoadGraphic(std::int32_t reloadMode);

// Deletes every cached handle and empties the cache. Always true.
bool ReleaseGraphicCache();

// Loads an image outside the cache; the caller owns the handles. With a
// cell list and more than one column or row, the list is replaced by the
// whole image followed by its cells. The whole-image handle, or -1 (a
// missing file is reported unless `quiet`).
std::int32_t LoadDivGraphic(const std::string& name, std::int32_t columns, std::int32_t rows,
                            std::vector<std::int32_t>* cellList, bool quiet);

// True for names ending in ".avi", ".mp4", ".mpg" or ".ogv" in any letter
// case.
bool IsMovieFileName(const std::string& name);

// An empty cache without deleting handles. For tests.
void GraphicCache_ResetForTests();

}  // namespace GameRuntime
