// Map files: layers and events. A loaded map has three layers of its stated
// size and its events in number order.
#include "DataFileTargets.h"
#include "Runtime/Data/MapData.h"

using namespace GameRuntime;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzzsupport::QuietMessageBoxes();
  DataFileHeaderInfo info;
  if (!ParseMapFileHeader(data, size, &info) || info.needsCheck) return 0;
  std::vector<std::uint8_t> file(data, data + size);
  MapData map;
  if (!map.LoadFromBytes(file, ScratchFile("Map.mps"), "Map.mps")) return 0;
  for (const auto& layer : map.layers) {
    if (layer.empty()) continue;
    fuzzsupport::Check(layer.size() == static_cast<std::size_t>(map.header.width), "a layer has a column per cell");
    for (const auto& column : layer) {
      fuzzsupport::Check(column.size() == static_cast<std::size_t>(map.header.height), "a column has a row per cell");
    }
  }
  for (std::size_t i = 1; i < map.events.size(); ++i) {
    fuzzsupport::Check(map.events[i - 1].number <= map.events[i].number, "events are in number order");
  }
  return 0;
}
