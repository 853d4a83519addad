#include "Runtime/Data/MapData.h"

#include <utility>

#include "Runtime/Catalog/MessageCatalog.h"
#include "Runtime/Data/DataFile.h"
#include "Runtime/Data/RuntimeFormat.h"
#include "Runtime/Data/RuntimeGlobals.h"
#include "standin/user32.h"

namespace GameRuntime {

namespace {

// The fewest bytes a stored event takes (marker, unused int32, number, name
// count, x, y, page count, byte count, end byte), and a page (marker, graphic
// number, file-name count, four display bytes, trigger, conditions, route
// options and step count, command count, option count, end byte).
constexpr std::size_t kMinEventBytes = 30;
constexpr std::size_t kMinPageBytes = 69;

constexpr std::uint8_t kFormatOld = 'e';
constexpr std::uint8_t kFormatNew = 'f';

}  // namespace

MapHeader::MapHeader() : name(LocalizeMessage(u"なし")) {}

bool MapHeader::Read(DataFileCursor& cursor) {
  name = cursor.ReadString();
  tilesetNumber = cursor.ReadInt32();
  width = cursor.ReadInt32();
  height = cursor.ReadInt32();
  eventCount = cursor.ReadInt32();
  return !cursor.Damaged();
}

MapEventData::MapEventData() : pages(1) {}

bool MapEventData::ReadHeader(DataFileCursor& cursor) {
  cursor.SkipBytes(4);
  number = cursor.ReadInt32();
  name = cursor.ReadString();
  x = cursor.ReadInt32();
  y = cursor.ReadInt32();
  pageCount = cursor.ReadInt32();
  const std::int32_t byteCount = cursor.ReadInt32();
  if (cursor.Damaged() || !cursor.CountFits(byteCount, 1)) return false;
  if (eventBytes.size() < static_cast<std::size_t>(byteCount))
    eventBytes.resize(static_cast<std::size_t>(byteCount));
  cursor.ReadBytes(eventBytes.data(), static_cast<std::size_t>(byteCount));
  // Every page takes at least kMinPageBytes, so a count that cannot fit is
  // refused before any page is made.
  return !cursor.Damaged() && cursor.CountFits(pageCount, kMinPageBytes);
}

void MapEventData::ClearFields() {
  std::vector<std::uint8_t>().swap(eventBytes);
  std::string().swap(name);
  std::u16string().swap(wideName);
}

MapData::MapData() { ResizeLayers(); }

void MapData::ResizeLayers() {
  const std::size_t columns = header.width > 0 ? static_cast<std::size_t>(header.width) : 0;
  const std::size_t rows = header.height > 0 ? static_cast<std::size_t>(header.height) : 0;
  for (auto& layer : layers) layer.assign(columns, std::vector<std::int32_t>(rows, kEmptyCell));
}

int MapData::FindEventIndex(std::int32_t eventNumber) const {
  for (std::size_t i = 0; i < events.size(); ++i)
    if (events[i].number == eventNumber) return static_cast<int>(i);
  return -1;
}

void MapData::Clear() {
  workArea.fill(0);
  header = MapHeader();
  for (auto& layer : layers) std::vector<std::vector<std::int32_t>>().swap(layer);
  std::vector<MapEventData>().swap(events);
}

bool MapData::ReportDamaged(const DataFileHeaderInfo& info, const std::string& path,
                            const std::string& fileName) {
  ReportNotAMap(fileName);
  FailIfCheckedFileDamaged(info, path.c_str());
  return false;
}

bool MapData::ReportNotAMap(const std::string& fileName) {
  Clear();
  ShowLoaderMessageBox(
      LocalizeMessage(u"マップ移動エラー"),
      FormatMessageUtf8(
          LocalizeMessage(u"エラー\uFF1Aマップデータ %s が破損しているか、\r\nマップファイル形式ではありません。"),
          fileName.c_str()),
      standin::MB_OK);
  return false;
}

bool MapData::Load(const std::string& fileName) {
  const std::string path = FullDataFolderPath() + fileName;
  std::vector<std::uint8_t> file;
  if (fileName.empty() || !ReadDataFileWhole(path, file)) {
    const std::string text =
        fileName.empty()
            ? std::string(LocalizeMessage(u"マップファイル名が設定されていないマップに移動しようとしました。"))
            : FormatMessageUtf8(LocalizeMessage(u"マップファイル %s がありません"), path.c_str());
    ShowLoaderMessageBox(LocalizeMessage(u"読み込みエラー"), text, standin::MB_OKCANCEL);
    return false;
  }
  return LoadFromBytes(file, path, fileName);
}

bool MapData::LoadFromBytes(std::vector<std::uint8_t>& file, const std::string& path,
                            const std::string& fileName) {
  Clear();
  DataFileHeaderInfo info;
  if (!ParseMapFileHeader(file.data(), file.size(), &info)) return ReportNotAMap(fileName);
  DataFileCursor cursor;
  OpenDataFileBody(file, info, path, cursor);
  cursor.SkipBytes(4);
  const std::uint8_t format = cursor.ReadByte();
  if (cursor.Damaged()) return ReportDamaged(info, path, fileName);
  if (format != kFormatOld && format != kFormatNew) return ReportNotAMap(fileName);

  if (!header.Read(cursor)) return ReportDamaged(info, path, fileName);
  const std::int64_t width = header.width;
  const std::int64_t height = header.height;
  if (width < 0 || height < 0) return ReportDamaged(info, path, fileName);
  // Sizes above the bounds are refused with the map box alone: they are not
  // proof of damage.
  if (width > kMaxSide || height > kMaxSide) return ReportNotAMap(fileName);
  const std::int64_t cells = width * height;

  // The layer block is the single int32 -1, or every cell of the three
  // layers (none at all for a map without cells, where the next bytes may
  // be the trailer alone: the look ahead does not count as a read).
  bool noLayerData = false;
  if (cursor.Remaining() >= 4) {
    const std::int32_t positionBeforeLayers = cursor.Position();
    noLayerData = cursor.ReadInt32() == -1;
    if (!noLayerData) cursor.SeekTo(positionBeforeLayers);
  }
  if (noLayerData) {
    if (width > kMaxSideWithoutLayerData || height > kMaxSideWithoutLayerData || cells > kMaxCellsWithoutLayerData)
      return ReportNotAMap(fileName);
  } else if (!cursor.CountFits(3 * cells, 4)) {
    return ReportDamaged(info, path, fileName);
  }
  ResizeLayers();
  if (!noLayerData) {
    for (auto& layer : layers)
      for (auto& column : layer)
        for (std::int32_t& cell : column) cell = cursor.ReadInt32();
  }

  if (!cursor.CountFits(header.eventCount, kMinEventBytes)) return ReportDamaged(info, path, fileName);
  for (std::int32_t e = 0; e < header.eventCount; ++e) {
    events.emplace_back();
    MapEventData& event = events.back();
    cursor.SkipBytes(1);
    if (!event.ReadHeader(cursor)) return ReportDamaged(info, path, fileName);
    for (std::int32_t p = 0; p < event.pageCount; ++p) {
      if (p > 0) event.pages.emplace_back();
      if (!event.pages[static_cast<std::size_t>(p)].Read(cursor)) return ReportDamaged(info, path, fileName);
    }
    cursor.SkipBytes(1);
    // One insertion step: equal numbers keep their file order.
    for (std::size_t i = events.size() - 1; i > 0 && events[i - 1].number > events[i].number; --i)
      std::swap(events[i - 1], events[i]);
  }
  cursor.SkipBytes(1);  // trailer, not tested
  if (cursor.Damaged()) return ReportDamaged(info, path, fileName);

  // Bytes after the trailer are neither read nor checked.
  CheckDataFileBody(file, info, cursor.Position(), path);
  return true;
}

}  // namespace GameRuntime
