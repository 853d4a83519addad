// Writes map files for tests: the 20-byte map header, the format byte, the
// map header fields, the three tile layers (or the -1 that stands for none),
// the events with their pages, and the trailer byte.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Support/DataFileWriter.h"
#include "Support/EventWriter.h"

namespace testsupport {

struct MapEventSpec {
  std::int32_t number = 0;
  std::string name;  // stored bytes
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::vector<std::uint8_t> eventBytes;
  std::vector<PageSpec> pages;
  // Stored values other than the real ones.
  std::optional<std::int32_t> pageCount;
  std::optional<std::int32_t> eventByteCount;
};

// An event at a tile, named "ev" and its number, with the given pages.
inline MapEventSpec EventAt(std::int32_t number, std::int32_t x, std::int32_t y, std::vector<PageSpec> pages) {
  MapEventSpec event;
  event.number = number;
  event.name = "ev" + std::to_string(number);
  event.x = x;
  event.y = y;
  event.pages = std::move(pages);
  return event;
}

struct MapSpec {
  std::uint8_t formatByte = 'f';
  std::string name;  // stored bytes
  std::int32_t tileset = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
  // All cells as stored: layers 0 to 2 in turn, each by columns (x), each
  // column by rows (y). Empty: the single -1 written instead.
  std::vector<std::int32_t> cells;
  std::vector<MapEventSpec> events;
  std::uint8_t trailer = 'f';
  std::optional<std::int32_t> eventCount;  // a stored count other than the real one
};

// The body from file offset 20 on: the unused int32, the format byte, ...,
// the trailer byte.
std::vector<std::uint8_t> WriteMapBody(const MapSpec& map);
// A whole map file; the layout of `options` is taken as the map layout.
std::vector<std::uint8_t> MakeMapFile(const MapSpec& map, DataFileOptions options = {});

}  // namespace testsupport
