// One map as the editor saved it: name, tileset number, size, three tile
// layers and the map events with their pages, kept sorted by event number.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Runtime/Data/EventData.h"

namespace GameRuntime {

class DataFileCursor;
struct DataFileHeaderInfo;

struct MapHeader {
  // The name defaults to the catalogue's "none" text in the message language.
  MapHeader();

  std::string name;
  std::u16string wideName;  // not read from the file
  std::int32_t tilesetNumber = 0;
  std::int32_t width = 20;
  std::int32_t height = 15;
  std::int32_t eventCount = 0;

  // Name, tileset number, width, height and event count. False when the
  // file ends first.
  bool Read(DataFileCursor& cursor);
};

struct MapEventData {
  MapEventData();

  std::int32_t number = -1;
  std::string name;
  std::u16string wideName;  // not read from the file
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t pageCount = 1;  // as the file gave it
  std::vector<std::uint8_t> eventBytes;
  std::vector<EventPage> pages;  // a new record holds one default page

  // The fields up to and including the event bytes (an unused int32 comes
  // first). The event bytes grow to the stored count when fewer. False when
  // the file is damaged: a negative page or byte count, or one that cannot
  // fit in what remains.
  bool ReadHeader(DataFileCursor& cursor);
  // Releases the event bytes and both names.
  void ClearFields();
};

class MapData {
 public:
  static constexpr std::size_t kWorkAreaSize = 5120;
  static constexpr std::int32_t kEmptyCell = 100000;
  // Bounds on the size of a map. A map with layer data is bounded by the
  // bytes it holds; one stored without them could otherwise make the loader
  // build gigabytes of cells, so its sides and the cells of one of its
  // layers are bounded. Every side is bounded so that positions along it,
  // in quarter pixels of the largest tile and doubled by the parallax step,
  // stay within 32 bits.
  static constexpr std::int32_t kMaxSide = 1000000;
  static constexpr std::int32_t kMaxSideWithoutLayerData = 10000;
  static constexpr std::int64_t kMaxCellsWithoutLayerData = std::int64_t{1} << 22;

  // Default header, zeroed work area, no events, 20 x 15 empty layers.
  MapData();

  // Loads `fileName` (relative to the full data-folder path); true on
  // success. A missing file: its message box, and the map stays as it was.
  // Not a map, or damaged: the map error box, and the map is left empty
  // (default header, no layers, no events). A failed check byte, or damage
  // in a file that carries one: the file is renamed and the program ends.
  bool Load(const std::string& fileName);
  // The same from the file's bytes (unscrambled in place); `path` is the
  // file that a failed check renames.
  bool LoadFromBytes(std::vector<std::uint8_t>& file, const std::string& path,
                     const std::string& fileName);

  // Three layers of `width` columns of `height` cells, all empty.
  void ResizeLayers();
  // Index of the first event with this number, or -1.
  int FindEventIndex(std::int32_t eventNumber) const;

  std::array<std::uint8_t, kWorkAreaSize> workArea{};
  MapHeader header;
  std::vector<std::vector<std::int32_t>> layers[3];  // layer, column x, row y
  std::vector<MapEventData> events;                  // sorted by number

 private:
  void Clear();
  bool ReportNotAMap(const std::string& fileName);
  bool ReportDamaged(const DataFileHeaderInfo& info, const std::string& path, const std::string& fileName);
};

}  // namespace GameRuntime
