#include "Runtime/Data/CommonEvent.h"

#include <algorithm>

#include "Runtime/Catalog/MessageCatalog.h"
#include "Runtime/Data/DataFile.h"
#include "Runtime/Data/RuntimeFormat.h"
#include "Runtime/Data/RuntimeGlobals.h"
#include "standin/user32.h"

namespace GameRuntime {

namespace {

// The fewest bytes a stored record takes: start marker, number, trigger,
// condition variable and value, two option bytes, name count, command
// count, data-byte count and the first version marker.
constexpr std::size_t kMinRecordBytes = 29;
// The fewest bytes a stored command takes.
constexpr std::size_t kMinCommandBytes = 4;

constexpr std::uint8_t kMarkerBase = 0x8E;   // the record ends after its note
constexpr std::uint8_t kMarkerBlock1 = 0x8F;
constexpr std::uint8_t kMarkerBlock2 = 0x90;
constexpr std::uint8_t kMarkerBlock3 = 0x91;
constexpr std::uint8_t kMarkerBlock4 = 0x92;

constexpr std::uint8_t kFormatBytes[] = {0x8F, 0x90, 0xC9};
constexpr std::uint8_t kTrailerBytes[] = {0x8F, 0x90};

constexpr std::int32_t kMagicCodePage = 0x030C386C;
constexpr std::int32_t kMagicUtf8 = 0x030C386D;

void ShowVersionMessage() {
  ShowLoaderMessageBox(
      LocalizeMessage(u"読み込み失敗"),
      LocalizeMessage(u"コモンイベントファイルの読み込みに失敗しました。\r\nデータのバージョンが違う可能性があります、最新ツールでロードしてください。"),
      standin::MB_OK);
}

// Reads `count` strings into the first entries of `strings`, growing it to
// `count` when shorter.
bool ReadStrings(DataFileCursor& cursor, std::int32_t count, std::vector<std::string>& strings) {
  if (!cursor.CountFits(count, 4)) return false;
  if (strings.size() < static_cast<std::size_t>(count)) strings.resize(static_cast<std::size_t>(count));
  for (std::int32_t i = 0; i < count && !cursor.Damaged(); ++i)
    strings[static_cast<std::size_t>(i)] = cursor.ReadString();
  return !cursor.Damaged();
}

bool ReadValues(DataFileCursor& cursor, std::int32_t count, std::vector<std::int32_t>& values) {
  if (!cursor.CountFits(count, 4)) return false;
  if (values.size() < static_cast<std::size_t>(count)) values.resize(static_cast<std::size_t>(count));
  for (std::int32_t i = 0; i < count; ++i) values[static_cast<std::size_t>(i)] = cursor.ReadInt32();
  return !cursor.Damaged();
}

// Lists of lists: the outer count, then per list its count and entries.
template <typename List, typename ReadList>
bool ReadLists(DataFileCursor& cursor, std::vector<List>& lists, ReadList readList) {
  const std::int32_t count = cursor.ReadInt32();
  if (cursor.Damaged() || !cursor.CountFits(count, 4)) return false;
  if (lists.size() < static_cast<std::size_t>(count)) lists.resize(static_cast<std::size_t>(count));
  for (std::int32_t j = 0; j < count; ++j) {
    const std::int32_t inner = cursor.ReadInt32();
    if (cursor.Damaged() || !readList(cursor, inner, lists[static_cast<std::size_t>(j)])) return false;
  }
  return true;
}

}  // namespace

CommonEvent::CommonEvent()
    : commands(1), extStrings(11), extBytes(10, 0), extStringLists(10), extIntLists(10), extValues(5, 0) {}

bool CommonEvent::Read(DataFileCursor& cursor) {
  extStrings.assign(11, std::string());
  extBytes.assign(10, 0);
  extStringLists.assign(10, {});
  extIntLists.assign(10, {});
  extValues.assign(5, 0);

  // The list ends with the end marker whatever happens below.
  commands.assign(1, EventCommand{});
  commands[0].args[0] = -1;
  // A damaged read leaves the cursor marked; every decision below that rests
  // on a read byte looks at that mark first.
  if (cursor.ReadByte() == 0) return false;  // a zero start marker, or no byte left
  number = cursor.ReadInt32();
  trigger = cursor.ReadByte();
  conditionVariable = cursor.ReadInt32();
  conditionValue = cursor.ReadInt32();
  option1 = cursor.ReadByte();
  option2 = cursor.ReadByte();
  name = cursor.ReadString();

  const std::int32_t commandCount = cursor.ReadInt32();
  if (cursor.Damaged() || commandCount < 1 || !cursor.CountFits(commandCount, kMinCommandBytes))
    return false;
  commands.clear();
  bool readAll = true;
  for (std::int32_t i = 0; i < commandCount && readAll; ++i) {
    commands.emplace_back();
    readAll = commands.back().Read(cursor);
  }
  if (commands.back().args.empty()) commands.back().args.resize(1);
  commands.back().args[0] = -1;
  if (!readAll) return false;

  const std::int32_t dataCount = cursor.ReadInt32();
  if (cursor.Damaged() || !cursor.CountFits(dataCount, 1)) return false;
  if (dataBytes.size() < static_cast<std::size_t>(dataCount)) dataBytes.resize(static_cast<std::size_t>(dataCount));
  cursor.ReadBytes(dataBytes.data(), static_cast<std::size_t>(dataCount));
  if (dataCount >= 1) note = cursor.ReadString();

  const std::uint8_t marker1 = cursor.ReadByte();
  if (cursor.Damaged() || marker1 == 0) return false;
  if (marker1 == kMarkerBase) return true;
  if (marker1 != kMarkerBlock1 && marker1 != kMarkerBlock2) ShowVersionMessage();

  // First extension block.
  if (!ReadStrings(cursor, cursor.ReadInt32(), extStrings)) return false;
  const std::int32_t byteCount = cursor.ReadInt32();
  if (cursor.Damaged() || !cursor.CountFits(byteCount, 1)) return false;
  extBytes.assign(static_cast<std::size_t>(byteCount), 0);
  cursor.ReadBytes(extBytes.data(), extBytes.size());
  if (!ReadLists(cursor, extStringLists, ReadStrings)) return false;
  if (!ReadLists(cursor, extIntLists, ReadValues)) return false;
  if (!ReadValues(cursor, cursor.ReadInt32(), extValues)) return false;

  const std::uint8_t marker2 = cursor.ReadByte();
  if (cursor.Damaged() || marker2 == 0) return false;
  if (marker2 == kMarkerBlock1) return true;
  if (marker2 != kMarkerBlock2) {
    ShowVersionMessage();
    return true;
  }
  ext2Value = cursor.ReadInt32();
  for (std::string& text : ext2Strings) text = cursor.ReadString();
  if (cursor.Damaged()) return false;

  const std::uint8_t marker3 = cursor.ReadByte();
  if (cursor.Damaged() || marker3 == 0) return false;
  if (marker3 == kMarkerBlock2) return true;
  if (marker3 != kMarkerBlock3) {
    ShowVersionMessage();
    return true;
  }
  ext3Text = cursor.ReadString();
  if (cursor.Damaged()) return false;

  const std::uint8_t marker4 = cursor.ReadByte();
  if (cursor.Damaged() || marker4 == 0) return false;
  if (marker4 == kMarkerBlock3) return true;
  if (marker4 != kMarkerBlock4) {
    ShowVersionMessage();
    return true;
  }
  ext4Text = cursor.ReadString();
  returnSlot = cursor.ReadInt32();
  if (cursor.Damaged()) return false;

  const std::uint8_t marker5 = cursor.ReadByte();
  if (cursor.Damaged()) return false;
  if (marker5 != kMarkerBlock4) ShowVersionMessage();
  return true;
}

// ---- The list -----------------------------------------------------------------------------

namespace {

std::vector<CommonEvent>& List() {
  static std::vector<CommonEvent> list(1);
  return list;
}

void Renumber() {
  std::vector<CommonEvent>& list = List();
  for (std::size_t i = 0; i < list.size(); ++i) list[i].number = static_cast<std::int32_t>(i);
}

int ReportDamagedFile(const std::string& path) {
  ShowLoaderMessageBox("Error",
                       FormatMessageUtf8(LocalizeMessage(u"コモンイベントファイル \"%s\"が破損しています。"),
                                         path.c_str()),
                       standin::MB_OK | standin::MB_TOPMOST);
  return 0;
}

// Damage past the end of the data: the loader's box, then the way of a
// failed check when the file carries a check byte.
int ReportDamagedBody(const DataFileHeaderInfo& info, const std::string& path) {
  ReportDamagedFile(path);
  FailIfCheckedFileDamaged(info, path.c_str());
  return 0;
}

}  // namespace

std::vector<CommonEvent>& CommonEventList() { return List(); }

void ResizeCommonEvents(std::int32_t count) {
  List().resize(count > 0 ? static_cast<std::size_t>(count) : 0);
  Renumber();
}

void DestroyCommonEventList() { std::vector<CommonEvent>().swap(List()); }

void CommonEvents_ResetForTests() { List().assign(1, CommonEvent{}); }

int LoadCommonEvents() {
  const std::string path = DataFolderText() + "BasicData/CommonEvent.dat";
  std::vector<std::uint8_t> file;
  if (!ReadDataFileWhole(path, file)) {
    ShowLoaderMessageBox(LocalizeMessage(u"読み込みエラー"),
                         LocalizeMessage(u"コモンイベントデータの読み込みに失敗しました"), standin::MB_OK);
    return 0;
  }
  return LoadCommonEventsFromBytes(file, path);
}

int LoadCommonEventsFromBytes(std::vector<std::uint8_t>& file, const std::string& path) {
  DataFileHeaderInfo info;
  if (!ParseDataFileHeader(file.data(), file.size(), DataFileKind::CommonEvent, &info))
    return ReportDamagedFile(path);
  DataFileCursor cursor;
  OpenDataFileBody(file, info, path, cursor);
  const std::uint8_t format = cursor.ReadByte();
  if (cursor.Damaged()) return ReportDamagedBody(info, path);
  if (std::find(std::begin(kFormatBytes), std::end(kFormatBytes), format) == std::end(kFormatBytes)) return 0;

  const std::int32_t count = cursor.ReadInt32();
  if (cursor.Damaged() || !cursor.CountFits(count, kMinRecordBytes)) return ReportDamagedBody(info, path);
  // The list takes the stored count first (the count was checked against
  // the bytes left), so a damaged record leaves exactly that many entries.
  ResizeCommonEvents(count);
  std::vector<CommonEvent>& list = List();
  for (std::int32_t i = 0; i < count; ++i) {
    if (!list[static_cast<std::size_t>(i)].Read(cursor)) {
      Renumber();
      return cursor.Damaged() ? ReportDamagedBody(info, path) : ReportDamagedFile(path);
    }
  }
  Renumber();

  const std::uint8_t trailer = cursor.ReadByte();
  if (cursor.Damaged()) return ReportDamagedBody(info, path);
  if (std::find(std::begin(kTrailerBytes), std::end(kTrailerBytes), trailer) == std::end(kTrailerBytes))
    return 0;
  // Bytes after the trailer are neither read nor checked.
  CheckDataFileBody(file, info, cursor.Position(), path);
  return 1;
}

int LoadCommonEventFile(const std::string& path, std::int32_t index) {
  std::vector<std::uint8_t> file;
  if (!ReadDataFileWhole(path, file)) return -1;
  return LoadCommonEventFileFromBytes(file, index);
}

int LoadCommonEventFileFromBytes(const std::vector<std::uint8_t>& file, std::int32_t index) {
  DataFileCursor cursor(file.data(), file.size());
  const std::int32_t magic = cursor.ReadInt32();
  if (cursor.Damaged() || (magic != kMagicCodePage && magic != kMagicUtf8)) return -1;
  cursor.SetUtf8(magic == kMagicUtf8);
  const std::int32_t count = cursor.ReadInt32();
  if (index < 0 || cursor.Damaged() || !cursor.CountFits(count, kMinRecordBytes)) return -1;

  std::vector<CommonEvent>& list = List();
  const std::size_t oldLength = list.size();
  const std::size_t needed = static_cast<std::size_t>(index) + static_cast<std::size_t>(count);
  if (needed > static_cast<std::size_t>(INT32_MAX)) return -1;
  ResizeCommonEvents(static_cast<std::int32_t>(std::max(oldLength, needed)));
  // Every record is taken as far as it reads: a record the editor ends with
  // a zero version marker counts as damaged in the data file, but here the
  // next record simply follows it. The cursor never reads past the file, so
  // a cut file leaves its last records as far as they were read.
  for (std::int32_t i = 0; i < count; ++i) {
    CommonEvent& event = list[static_cast<std::size_t>(index) + static_cast<std::size_t>(i)];
    event.Read(cursor);
    event.number = index + i;
  }
  return count;
}

}  // namespace GameRuntime
