// The map's section of save data: map id, view position, the tile layers
// (or -1 when the game keeps them out of saves), the tileset's image names,
// the flag words, one character record per map event, the zoom, the
// reserved list, and the view's scroll and shake under way. Older save
// versions lack some of these and are read into the current layout.
#include <algorithm>
#include <cstddef>

#include "Runtime/Catalog/MessageCatalog.h"
#include "Runtime/Event/ErrorPosition.h"
#include "Runtime/Map/GameMap.h"
#include "Runtime/Map/RunState.h"
#include "Runtime/Shell/ErrorReport.h"
#include "Runtime/Shell/SaveDataCursor.h"

namespace GameRuntime {

namespace {

// Save versions that changed the record.
constexpr std::int32_t kFirstWithWordFlags = 100;  // flag words as int32, not bytes
constexpr std::int32_t kFirstWithLayers = 105;     // width, height and the tile layers
constexpr std::int32_t kFirstWithZoom = 114;
constexpr std::int32_t kFirstWith15Autotiles = 115;  // and the save's own flag words
constexpr std::int32_t kFirstWith31Autotiles = 138;  // base chips from index 32, not 16
constexpr std::int32_t kFirstWithViewMotion = 143;   // the scroll and the shake under way

// Before 138 a tileset had 15 autotiles: its base chips began at index 16,
// and 16 empty words move them to where they are now.
constexpr std::size_t kOldBaseChipIndex = 16;
constexpr std::size_t kAddedAutotileWords = 16;

constexpr std::int32_t kLayersLeftOut = -1;
// No character record is smaller than this (ids, position, flags, two
// empty routes and the counts): a count of events is checked against it.
constexpr std::size_t kSmallestCharacterRecord = 48;

std::int32_t AutotileNameCount(std::int32_t version) {
  if (version < kFirstWith15Autotiles) return 7;
  if (version < kFirstWith31Autotiles) return 15;
  return 31;
}

void ReportFewerEvents() {
  ShowErrorReport(
      true,
      LocalizeMessage(u"【警告】エディットにより、これから表示しようとしているマップのイベント数が、"
                      u"セーブ時より少なくなっています\uFF01"),
      LocalizeMessage(u"安全のため、この後、マップを再移動するなどして、マップの再読み込みを行ってください。"),
      LocalizeMessage(u"このままイベントを起動させると、IDズレや強制終了エラーが発生する可能性があります"));
}

}  // namespace

bool Game_Map::WriteSave(SaveDataCursor& cursor, bool layersLeftOut) const {
  cursor.PutInt32(mapId);
  cursor.PutInt32(scrollX);
  cursor.PutInt32(scrollY);
  cursor.PutInt32(width);
  cursor.PutInt32(height);
  if (layersLeftOut) {
    cursor.PutInt32(kLayersLeftOut);
  } else {
    // Exactly width x height cells per layer, column by column; a layer
    // that holds fewer (a map still being built) is padded with 0.
    for (const auto& layer : mapData.layers) {
      for (std::int32_t x = 0; x < width; ++x) {
        const std::vector<std::int32_t>* column =
            static_cast<std::size_t>(x) < layer.size() ? &layer[static_cast<std::size_t>(x)] : nullptr;
        for (std::int32_t y = 0; y < height; ++y) {
          const bool held = column != nullptr && static_cast<std::size_t>(y) < column->size();
          cursor.PutInt32(held ? (*column)[static_cast<std::size_t>(y)] : 0);
        }
      }
    }
  }
  for (const std::string& name : tileset.imageFiles) cursor.PutLongString(name);
  cursor.PutInt32(static_cast<std::int32_t>(chipTable.size()));
  for (std::int32_t word : chipTable) cursor.PutInt32(word);
  cursor.PutInt32(static_cast<std::int32_t>(events.size()));
  for (const Game_Event& event : events) event.WriteSave(cursor);
  for (std::int32_t value :
       {zoom.targetX, zoom.startX, zoom.targetY, zoom.startY, zoom.targetPercent, zoom.startPercent, zoom.totalFrames,
        zoom.framesLeft, zoom.centerX, zoom.centerY, zoom.percent})
    cursor.PutInt32(value);
  cursor.PutInt32(static_cast<std::int32_t>(reserved.size()));
  for (std::int32_t value : reserved) cursor.PutInt32(value);
  for (std::int32_t value :
       {scrollDirectionX, scrollDirectionY, remainingScrollX, remainingScrollY, scrollStepX, scrollStepY})
    cursor.PutInt32(value);
  for (const ShakeAxis& axis : shake) {
    for (std::int32_t value : {axis.parameters[0], axis.parameters[1], axis.remaining, axis.sign, axis.offset})
      cursor.PutInt32(value);
  }
  return true;
}

bool Game_Map::ReadSave(SaveDataCursor& cursor, bool apply) {
  const std::int32_t version = cursor.formatVersion;
  std::int32_t savedMapId = 0;
  if (!cursor.GetInt32(savedMapId)) return false;
  if (apply && savedMapId >= 0) Setup(savedMapId);
  mapId = savedMapId;
  if (!cursor.GetInt32(scrollX) || !cursor.GetInt32(scrollY)) return false;

  if (version >= kFirstWithLayers) {
    std::int32_t savedWidth = 0;
    std::int32_t savedHeight = 0;
    if (!cursor.GetInt32(savedWidth) || !cursor.GetInt32(savedHeight)) return false;
    if (savedWidth < 0 || savedHeight < 0 || savedWidth > MapData::kMaxSide || savedHeight > MapData::kMaxSide) {
      cursor.SetShortData();
      return false;
    }
    width = mapData.header.width = savedWidth;
    height = mapData.header.height = savedHeight;
    // The next value is looked at without taking it: -1 marks layers left
    // out, anything else is the first cell.
    if (cursor.Remaining() < 4) {
      cursor.SetShortData();
      return false;
    }
    const std::uint8_t* next = cursor.Bytes().data() + cursor.Position();
    const std::uint32_t peeked = static_cast<std::uint32_t>(next[0]) | (static_cast<std::uint32_t>(next[1]) << 8) |
                                 (static_cast<std::uint32_t>(next[2]) << 16) |
                                 (static_cast<std::uint32_t>(next[3]) << 24);
    if (static_cast<std::int32_t>(peeked) == kLayersLeftOut) {
      cursor.Skip(4);
      // Nothing in the save bounds these cells: the map file's own limit does.
      if (savedWidth > MapData::kMaxSideWithoutLayerData || savedHeight > MapData::kMaxSideWithoutLayerData ||
          std::int64_t{savedWidth} * savedHeight > MapData::kMaxCellsWithoutLayerData) {
        cursor.SetShortData();
        return false;
      }
      // The layers come back from the map file at the next frame.
      mapData.ResizeLayers();
      for (auto& layer : mapData.layers)
        for (auto& column : layer) std::fill(column.begin(), column.end(), 0);
      if (apply) RunState().tileLayerReload = 1;
    } else {
      if (apply) RunState().tileLayerReload = 0;
      if (!cursor.CountFits(std::int64_t{3} * savedWidth * savedHeight, 4)) return false;
      for (auto& layer : mapData.layers) {
        layer.assign(static_cast<std::size_t>(savedWidth),
                     std::vector<std::int32_t>(static_cast<std::size_t>(savedHeight)));
        for (auto& column : layer)
          for (std::int32_t& cell : column)
            if (!cursor.GetInt32(cell)) return false;
      }
    }
  }

  std::string name;
  if (!cursor.GetLongString(name)) return false;
  tileset.imageFiles[0] = name;
  const std::int32_t autotiles = AutotileNameCount(version);
  for (std::int32_t n = 1; n <= autotiles; ++n) {
    if (!cursor.GetLongString(name)) return false;
    tileset.imageFiles[static_cast<std::size_t>(n)] = name;
  }

  std::int32_t flagCount = 0;
  if (!cursor.GetInt32(flagCount)) return false;
  const std::size_t flagBytes = version >= kFirstWithWordFlags ? 4 : 1;
  if (!cursor.CountFits(flagCount, flagBytes)) return false;
  chipTable.assign(static_cast<std::size_t>(flagCount), 0);
  for (std::int32_t& word : chipTable) {
    if (flagBytes == 4) {
      if (!cursor.GetInt32(word)) return false;
    } else {
      std::uint8_t low = 0;
      if (!cursor.GetByte(low)) return false;
      word = low;
    }
  }
  if (version < kFirstWith31Autotiles && chipTable.size() > kOldBaseChipIndex)
    chipTable.insert(chipTable.begin() + static_cast<std::ptrdiff_t>(kOldBaseChipIndex), kAddedAutotileWords, 0);

  std::int32_t eventCount = 0;
  if (!cursor.GetInt32(eventCount)) return false;
  if (!cursor.CountFits(eventCount, kSmallestCharacterRecord)) return false;
  if (events.size() < static_cast<std::size_t>(eventCount)) {
    events.resize(static_cast<std::size_t>(eventCount));
    if (apply) ReportFewerEvents();
  }
  for (std::int32_t n = 0; n < eventCount; ++n) {
    if (!events[static_cast<std::size_t>(n)].ReadSave(cursor)) return false;
  }

  if (version >= kFirstWithZoom) {
    for (std::int32_t* value :
         {&zoom.targetX, &zoom.startX, &zoom.targetY, &zoom.startY, &zoom.targetPercent, &zoom.startPercent,
          &zoom.totalFrames, &zoom.framesLeft, &zoom.centerX, &zoom.centerY, &zoom.percent}) {
      if (!cursor.GetInt32(*value)) return false;
    }
  }

  std::int32_t reservedCount = 0;
  if (!cursor.GetInt32(reservedCount)) return false;
  if (!cursor.CountFits(reservedCount, 4)) return false;
  reserved.assign(static_cast<std::size_t>(reservedCount), 0);
  for (std::int32_t& value : reserved) {
    if (!cursor.GetInt32(value)) return false;
  }
  // A scroll and a shake under way (an endless shake above all) go on after
  // a load; older saves load the view at rest.
  if (version >= kFirstWithViewMotion) {
    for (std::int32_t* value : {&scrollDirectionX, &scrollDirectionY, &remainingScrollX, &remainingScrollY,
                                &scrollStepX, &scrollStepY}) {
      if (!cursor.GetInt32(*value)) return false;
    }
    for (ShakeAxis& axis : shake) {
      for (std::int32_t* value : {&axis.parameters[0], &axis.parameters[1], &axis.remaining, &axis.sign, &axis.offset}) {
        if (!cursor.GetInt32(*value)) return false;
      }
    }
  }

  if (version < kFirstWith15Autotiles) {
    // These saves kept no flag words of their own worth having: the
    // tileset's come back.
    const std::int32_t number = mapData.header.tilesetNumber;
    if (number >= 0 && static_cast<std::size_t>(number) < tilesets.tilesets.size()) {
      tileset = tilesets.tilesets[static_cast<std::size_t>(number)];
      chipTable = tileset.flags;
    }
  }
  return true;
}

}  // namespace GameRuntime
