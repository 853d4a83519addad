// The editor's database files (contents ".dat" and type definitions
// ".project"), the loading and linking of the three global databases, and
// the variable database's section of save data.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "DxSystem.h"
#include "Runtime/Catalog/MessageCatalog.h"
#include "Runtime/Data/DataFile.h"
#include "Runtime/Data/Database.h"
#include "Runtime/Data/RuntimeFormat.h"
#include "Runtime/Data/RuntimeGlobals.h"
#include "Runtime/Data/RuntimeText.h"
#include "Runtime/Picture/TextControlCodes.h"
#include "Runtime/Shell/ErrorReport.h"
#include "Runtime/Shell/SaveDataCursor.h"
#include "standin/kernel32.h"
#include "standin/user32.h"

namespace GameRuntime {

namespace {

constexpr std::uint8_t kSaveSectionByte = 0x6F;
// Rows without slots occupy no bytes, so their count cannot be checked
// against the data; this many are always allowed (far above the 10,000 rows
// that data numbers reach), more only as far as bytes remain.
constexpr std::int64_t kRowsWithoutSlots = 65536;

// UTF-8 flag of the last contents file read; its definition file follows it.
bool g_LastContentsUtf8 = false;

bool IsFormatByte(std::uint8_t value) {
  return value == kDatabaseFormatOldest || value == kDatabaseFormatMiddle || value == kDatabaseFormatNewest;
}

// The record readers run over two cursors: the data-file cursor of the
// editor's files and the save-data cursor. Each source reads bounded
// values and tells whether `count` items of `minBytes` each can remain.
class DataFileSource {
 public:
  explicit DataFileSource(DataFileCursor& cursor) : cursor_(cursor) {}
  bool Int32(std::int32_t& value) {
    value = cursor_.ReadInt32();
    return !cursor_.Damaged();
  }
  bool String(std::string& text) {
    text = cursor_.ReadString();
    return !cursor_.Damaged();
  }
  std::size_t Remaining() const { return cursor_.Remaining(); }
  void Fail() { cursor_.MarkDamaged(); }
  DataFileCursor& Cursor() { return cursor_; }

 private:
  DataFileCursor& cursor_;
};

class SaveSource {
 public:
  explicit SaveSource(SaveDataCursor& cursor) : cursor_(cursor) {}
  bool Int32(std::int32_t& value) { return cursor_.ReadInt32(value); }
  // int32 C, then C bytes holding the text and its zero byte.
  bool String(std::string& text) {
    std::int32_t length = 0;
    if (!Int32(length)) return false;
    if (length < 0 || static_cast<std::size_t>(length) > cursor_.Remaining()) {
      Fail();
      return false;
    }
    std::string bytes(static_cast<std::size_t>(length), '\0');
    if (!cursor_.ReadBytes(bytes.data(), bytes.size())) return false;
    bytes.resize(std::strlen(bytes.c_str()));
    if (!cursor_.textIsUtf8) bytes = CodedTextToUtf8(bytes, CurrentCodePageLocale());
    if (cursor_.formatVersion < kFirstSaveWithControlLengths) bytes = UpgradeControlCodes(bytes);
    text = std::move(bytes);
    return true;
  }
  std::size_t Remaining() const { return cursor_.Remaining(); }
  void Fail() { cursor_.SetShortData(); }
  SaveDataCursor& Cursor() { return cursor_; }

 private:
  SaveDataCursor& cursor_;
};

// True when `count` items of at least `minBytes` bytes each can still be
// read; a count of items that take no bytes is bounded as kRowsWithoutSlots
// says. Marks the source damaged otherwise.
template <typename Source>
bool CountFits(Source& in, std::int32_t count, std::size_t minBytes) {
  bool fits = count >= 0;
  if (fits && minBytes == 0) {
    fits = count <= std::max<std::int64_t>(kRowsWithoutSlots, static_cast<std::int64_t>(in.Remaining()));
  } else if (fits) {
    fits = static_cast<std::size_t>(count) <= in.Remaining() / minBytes;
  }
  if (!fits) in.Fail();
  return fits;
}

template <typename Source>
bool ReadRowCells(Source& in, DatabaseRow& row, std::int32_t intSlots, std::int32_t stringSlots) {
  row.ints.assign(static_cast<std::size_t>(std::max(intSlots, 0)), 0);
  row.strings.assign(static_cast<std::size_t>(std::max(stringSlots, 0)), std::string());
  for (std::int32_t& value : row.ints)
    if (!in.Int32(value)) return false;
  for (std::string& text : row.strings)
    if (!in.String(text)) return false;
  return true;
}

template <typename Source>
bool ReadTypeRecord(Source& in, DatabaseTypeData& type) {
  std::int32_t first = 0;
  if (!in.Int32(first)) return false;
  std::int32_t fieldCount = first;
  if (first < 0) {
    type.recordMarker = first;
    if (first <= -2 && !in.Int32(type.dataNameMode)) return false;
    if (!in.Int32(fieldCount)) return false;
  }
  if (!CountFits(in, fieldCount, 4)) return false;
  type.fieldCodes.assign(static_cast<std::size_t>(fieldCount), 0);
  for (std::int32_t& code : type.fieldCodes)
    if (!in.Int32(code)) return false;
  const std::int32_t ints = type.IntSlotCount();
  const std::int32_t strings = type.StringSlotCount();
  std::int32_t rowCount = 0;
  if (!in.Int32(rowCount)) return false;
  // Every int takes 4 bytes and every string at least its 4-byte count.
  if (!CountFits(in, rowCount, 4 * static_cast<std::size_t>(ints + strings))) return false;
  // Rows start empty and take their slots in one step each: large databases
  // hold millions of rows, and their allocations are most of the load's time.
  type.rows.clear();
  type.rows.reserve(static_cast<std::size_t>(rowCount));
  for (std::int32_t r = 0; r < rowCount; ++r) {
    DatabaseRow& row = type.rows.emplace_back(DatabaseRow{{}, {}});
    if (!row.Read(in.Cursor(), ints, strings)) return false;
  }
  return true;
}

void ShowDamagedFileBox(const std::string& name) {
  const std::string text = FormatMessageUtf8(
      LocalizeMessage(u"データベースファイル\n%sが\n破損しているか、バージョンが古い可能性があります。"), name.c_str());
  const std::u16string wide = Utf8ToWide(text.c_str());
  standin::MessageBoxW(nullptr, wide.c_str(), u"MsgBox", standin::MB_OK);
}

// A contents body that runs past its end: the database's own box, then,
// for a file that carries a check byte, the way of a failed check.
std::int32_t ReportDamagedContents(const std::string& base, const DataFileHeaderInfo& header, const std::string& path) {
  ShowDamagedFileBox(base);
  FailIfCheckedFileDamaged(header, path.c_str());
  return 0;
}

[[noreturn]] void FailMissingFile(const std::string& path) {
  const std::string text = FormatMessageUtf8(
      LocalizeMessage(u"データベースファイル読み込みに失敗、強制終了します。\n\r\n\r%s\r\nのファイルがあるか確認してください"),
      path.c_str());
  const std::u16string wide = Utf8ToWide(text.c_str());
  const std::u16string caption = Utf8ToWide(LocalizeMessage(u"読み込みエラー"));
  standin::MessageBoxW(nullptr, wide.c_str(), caption.c_str(), standin::MB_OK);
  // The library ends in order (its log closed, its devices released)
  // before the process goes.
  GameLib::TerminateLibrary();
  standin::ExitProcess(1);
}

// Reads the records of a definition file's bytes into `defs`. A damaged
// file keeps the records read whole and shows its box.
bool ReadDefinitions(const std::vector<std::uint8_t>& bytes, const std::string& displayName, bool utf8,
                     std::uint8_t formatByte, std::vector<DatabaseTypeDef>& defs) {
  DataFileCursor cursor(bytes.data(), bytes.size(), utf8);
  const std::int32_t count = cursor.ReadInt32();
  defs.clear();
  // A record holds at least its name, two counts and its memo.
  if (!cursor.Damaged() && cursor.CountFits(count, 16)) {
    defs.resize(static_cast<std::size_t>(count));
    for (std::size_t i = 0; i < defs.size(); ++i) {
      if (!defs[i].Read(cursor, formatByte)) {
        defs.resize(i);
        break;
      }
    }
  }
  if (!cursor.Damaged()) return true;
  ShowDamagedFileBox(displayName);
  return false;
}

// The same from the file at `path`; a missing file ends the program.
bool ReadDefinitionFile(const std::string& path, const std::string& displayName, bool utf8,
                        std::uint8_t formatByte, std::vector<DatabaseTypeDef>& defs) {
  std::vector<std::uint8_t> bytes;
  if (!ReadDataFileWhole(path, bytes)) FailMissingFile(path);
  return ReadDefinitions(bytes, displayName, utf8, formatByte, defs);
}

void BuildNameIndex(const Game_Database& db, DatabaseNameIndex& index) {
  index = DatabaseNameIndex{};
  const std::int32_t types = db.TypeCount();
  index.dataNames.resize(static_cast<std::size_t>(types));
  index.fieldNames.resize(static_cast<std::size_t>(types));
  // From the highest number down, so that a repeated name keeps its lowest.
  for (std::int32_t t = types - 1; t >= 0; --t) {
    index.typeNames[db.GetTypeName(t)] = t;
    auto& data = index.dataNames[static_cast<std::size_t>(t)];
    for (std::int32_t d = db.GetDataCount(t) - 1; d >= 0; --d) data[db.GetDataName(t, d, 0)] = d;
    auto& fields = index.fieldNames[static_cast<std::size_t>(t)];
    for (std::int32_t f = db.GetFieldCount(t) - 1; f >= 0; --f) fields[db.GetFieldName(t, f)] = f;
  }
}

}  // namespace

bool DatabaseRow::Read(DataFileCursor& cursor, std::int32_t intSlots, std::int32_t stringSlots) {
  DataFileSource source(cursor);
  return ReadRowCells(source, *this, intSlots, stringSlots);
}

bool DatabaseRow::Read(SaveDataCursor& cursor, std::int32_t intSlots, std::int32_t stringSlots) {
  SaveSource source(cursor);
  return ReadRowCells(source, *this, intSlots, stringSlots);
}

bool DatabaseTypeData::Read(DataFileCursor& cursor) {
  DataFileSource source(cursor);
  return ReadTypeRecord(source, *this);
}

bool DatabaseTypeData::Read(SaveDataCursor& cursor) {
  SaveSource source(cursor);
  return ReadTypeRecord(source, *this);
}

bool DatabaseTypeDef::Read(DataFileCursor& cursor, std::uint8_t formatByte) {
  DatabaseTypeDef& def = *this;
  auto readStrings = [&cursor](std::vector<std::string>& list, std::int32_t count) {
    if (!cursor.CountFits(count, 4)) return false;
    list.resize(static_cast<std::size_t>(count));
    for (std::string& text : list) {
      text = cursor.ReadString();
      if (cursor.Damaged()) return false;
    }
    return true;
  };
  // A count above the list it fills is refused as damage.
  auto countWithin = [&cursor](std::int32_t count, std::size_t limit) {
    if (count >= 0 && static_cast<std::size_t>(count) <= limit) return true;
    cursor.MarkDamaged();
    return false;
  };

  def.name = cursor.ReadString();
  const std::int32_t fieldCount = cursor.ReadInt32();
  if (cursor.Damaged() || !readStrings(def.fieldNames, fieldCount)) return false;
  const std::int32_t dataCount = cursor.ReadInt32();
  if (cursor.Damaged() || !readStrings(def.dataNames, dataCount)) return false;
  const std::size_t fields = static_cast<std::size_t>(fieldCount);
  def.fieldTexts.resize(fields);
  def.fieldTextLists.resize(fields);
  def.fieldValueLists.resize(fields);
  def.fieldDefaults.resize(fields, 0);
  def.memo = cursor.ReadString();
  if (cursor.Damaged()) return false;
  if (formatByte == kDatabaseFormatOldest) return true;

  const std::int32_t byteCount = cursor.ReadInt32();
  if (cursor.Damaged() || !countWithin(byteCount, def.fieldBytes.size())) return false;
  if (!cursor.ReadBytes(def.fieldBytes.data(), static_cast<std::size_t>(byteCount))) return false;

  const std::int32_t textCount = cursor.ReadInt32();
  if (cursor.Damaged() || !countWithin(textCount, fields) || !cursor.CountFits(textCount, 4)) return false;
  for (std::int32_t i = 0; i < textCount; ++i) {
    def.fieldTexts[static_cast<std::size_t>(i)] = cursor.ReadString();
    if (cursor.Damaged()) return false;
  }

  const std::int32_t textListCount = cursor.ReadInt32();
  if (cursor.Damaged() || !countWithin(textListCount, fields) || !cursor.CountFits(textListCount, 4))
    return false;
  for (std::int32_t i = 0; i < textListCount; ++i) {
    const std::int32_t n = cursor.ReadInt32();
    if (cursor.Damaged() || !readStrings(def.fieldTextLists[static_cast<std::size_t>(i)], n)) return false;
  }

  const std::int32_t valueListCount = cursor.ReadInt32();
  if (cursor.Damaged() || !countWithin(valueListCount, fields) || !cursor.CountFits(valueListCount, 4))
    return false;
  for (std::int32_t i = 0; i < valueListCount; ++i) {
    const std::int32_t n = cursor.ReadInt32();
    if (cursor.Damaged() || !cursor.CountFits(n, 4)) return false;
    std::vector<std::int32_t>& values = def.fieldValueLists[static_cast<std::size_t>(i)];
    values.resize(static_cast<std::size_t>(n));
    for (std::int32_t& value : values) value = cursor.ReadInt32();
  }

  const std::int32_t defaultCount = cursor.ReadInt32();
  if (cursor.Damaged() || !countWithin(defaultCount, fields) || !cursor.CountFits(defaultCount, 4))
    return false;
  for (std::int32_t i = 0; i < defaultCount; ++i)
    def.fieldDefaults[static_cast<std::size_t>(i)] = cursor.ReadInt32();
  return !cursor.Damaged();
}

std::int32_t Game_Database::Load(const std::string& base) {
  const std::string path = DataFolderText() + base + ".dat";
  std::vector<std::uint8_t> bytes;
  if (!ReadDataFileWhole(path, bytes)) FailMissingFile(path);
  if (LoadContents(base, path, bytes) == 0) return 0;
  std::vector<std::uint8_t>().swap(bytes);
  const std::string projectName = base + ".project";
  std::vector<std::uint8_t> project;
  if (!ReadDataFileWhole(DataFolderText() + projectName, project)) FailMissingFile(DataFolderText() + projectName);
  return LoadDefinitions(base, project);
}

std::int32_t Game_Database::LoadContents(const std::string& base, const std::string& path,
                                         std::vector<std::uint8_t>& bytes) {
  typeData.clear();
  typeDefs.clear();
  DataFileHeaderInfo header;
  if (!ParseDataFileHeader(bytes.data(), bytes.size(), DataFileKind::Other, &header)) {
    ShowDamagedFileBox(base);
    return 0;
  }
  DataFileCursor cursor;
  OpenDataFileBody(bytes, header, path, cursor);
  DatabaseFormatByte = kDatabaseFormatOldest;
  g_LastContentsUtf8 = header.utf8;

  // A file that ends before its format byte is damaged; a format byte of
  // another kind is a file this program does not read, passed over silently.
  const std::uint8_t formatByte = cursor.ReadByte();
  if (cursor.Damaged()) return ReportDamagedContents(base, header, path);
  if (!IsFormatByte(formatByte)) return 0;
  DatabaseFormatByte = formatByte;

  // A contents record is at least its first word and its row count.
  const std::int32_t typeCount = cursor.ReadInt32();
  if (!cursor.Damaged() && cursor.CountFits(typeCount, 8)) {
    typeData.assign(static_cast<std::size_t>(typeCount), DatabaseTypeData{});
    for (std::size_t i = 0; i < typeData.size(); ++i) {
      if (!typeData[i].Read(cursor)) {
        typeData.resize(i);  // only whole records are kept
        break;
      }
    }
  }
  const std::uint8_t trailer = cursor.ReadByte();
  if (cursor.Damaged()) return ReportDamagedContents(base, header, path);
  if (!IsFormatByte(trailer)) {
    ShowDamagedFileBox(base);
    return 0;
  }
  CheckDataFileBody(bytes, header, cursor.Position(), path);
  return 1;
}

std::int32_t Game_Database::LoadDefinitions(const std::string& base, const std::vector<std::uint8_t>& bytes) {
  return ReadDefinitions(bytes, base + ".project", g_LastContentsUtf8, DatabaseFormatByte, typeDefs) ? 1 : 0;
}

void LoadDatabases(bool skipVariable) {
  SystemDatabase = Game_Database(DatabaseKind_System);
  UserDatabase = Game_Database(DatabaseKind_User);
  SystemDatabase.Load(kSystemDatabaseBase);
  UserDatabase.Load(kUserDatabaseBase);
  // Definition files are never stored scrambled by the editor, so the seed
  // a scrambled one would take is not carried on.

  // Three system tables keep 10 rows more than their files give, for rows
  // the game adds while it runs.
  for (std::int32_t type = 1; type <= 3; ++type)
    SystemDatabase.EnsureDataCount(type, SystemDatabase.GetDataCount(type) + 10);
  if (skipVariable) return;

  VariableDatabase = Game_Database(DatabaseKind_Variable);
  VariableDatabase.Load(kVariableDatabaseBase);
  VariableDbShape = VariableDbLoadShape{};
  VariableDbShape.formatByte = DatabaseFormatByte;
  VariableDbShape.utf8 = g_LastContentsUtf8;
  for (std::int32_t t = 0; t < VariableDatabase.TypeCount(); ++t) {
    VariableDbLoadShape::Type shape;
    shape.rowCount = VariableDatabase.GetDataCount(t);
    const std::vector<std::int32_t>& codes = VariableDatabase.typeData[static_cast<std::size_t>(t)].fieldCodes;
    const DatabaseTypeDef* def = static_cast<std::size_t>(t) < VariableDatabase.typeDefs.size()
                                     ? &VariableDatabase.typeDefs[static_cast<std::size_t>(t)]
                                     : nullptr;
    for (std::size_t f = 0; f < codes.size(); ++f) {
      shape.fieldKinds.push_back(static_cast<std::uint8_t>(FieldKindOf(codes[f])));
      shape.fieldDefaults.push_back(def != nullptr && f < def->fieldDefaults.size() ? def->fieldDefaults[f] : 0);
    }
    VariableDbShape.types.push_back(std::move(shape));
  }
}

void LinkDatabases() {
  for (Game_Database* db : {&UserDatabase, &VariableDatabase, &SystemDatabase}) {
    db->systemDb = &SystemDatabase;
    db->userDb = &UserDatabase;
    db->variableDb = &VariableDatabase;
  }
  BuildNameIndex(VariableDatabase, DatabaseNameIndexes[DatabaseSelector_Variable]);
  BuildNameIndex(SystemDatabase, DatabaseNameIndexes[DatabaseSelector_System]);
  BuildNameIndex(UserDatabase, DatabaseNameIndexes[DatabaseSelector_User]);
}

void ShiftDataNameIndex(std::int32_t selector, std::int32_t type, std::int32_t at, std::int32_t delta) {
  if (selector < 0 || selector > 2 || delta == 0) return;
  auto& lists = DatabaseNameIndexes[selector].dataNames;
  if (type < 0 || static_cast<std::size_t>(type) >= lists.size()) return;
  for (auto& entry : lists[static_cast<std::size_t>(type)]) {
    std::int32_t& v = entry.second;
    if (v < at) continue;
    if (delta > 0) {
      v += delta;
    } else {
      const std::int64_t removed = -static_cast<std::int64_t>(delta);
      v = v < at + removed ? -1 : static_cast<std::int32_t>(v - removed);
    }
  }
}

// ---- Save section -------------------------------------------------------------------------

void DatabaseRow::WriteSave(SaveDataCursor& cursor, std::int32_t intSlots, std::int32_t stringSlots) {
  const std::size_t intCount = static_cast<std::size_t>(std::max(intSlots, 0));
  const std::size_t stringCount = static_cast<std::size_t>(std::max(stringSlots, 0));
  if (ints.size() < intCount) ints.resize(intCount, 0);
  if (strings.size() < stringCount) strings.resize(stringCount);
  for (std::size_t i = 0; i < intCount; ++i) cursor.WriteInt32(ints[i]);
  for (std::size_t i = 0; i < stringCount; ++i) {
    const char* text = strings[i].c_str();
    const std::size_t length = std::strlen(text);
    cursor.WriteInt32(static_cast<std::int32_t>(length + 1));
    cursor.WriteBytes(text, length + 1);
  }
}

void DatabaseTypeData::WriteSave(SaveDataCursor& cursor) {
  recordMarker = -2;
  cursor.WriteInt32(-2);
  cursor.WriteInt32(dataNameMode);
  cursor.WriteInt32(static_cast<std::int32_t>(fieldCodes.size()));
  for (std::int32_t code : fieldCodes) cursor.WriteInt32(code);
  const std::int32_t intSlots = IntSlotCount();
  const std::int32_t stringSlots = StringSlotCount();
  cursor.WriteInt32(static_cast<std::int32_t>(rows.size()));
  for (DatabaseRow& row : rows) row.WriteSave(cursor, intSlots, stringSlots);
}

void WriteVariableDbSaveSection(SaveDataCursor& cursor, Game_Database& db) {
  cursor.WriteInt8(static_cast<std::int8_t>(kSaveSectionByte));
  cursor.WriteInt32(db.TypeCount());
  for (DatabaseTypeData& type : db.typeData) type.WriteSave(cursor);
}

// A save's cells of the variable database that the game's files have no
// place for any more: a whole type (field -1) or one field of a type.
void ReportLostSaveCells(const LostSaveCells& cells) {
  const std::int32_t type = cells.type;
  const std::int32_t field = cells.field;
  if (field < 0) {
    ShowErrorReport(true,
                    FormatMessageUtf8(LocalizeMessage(u"セーブデータの可変DB タイプ%d はゲームのデータに無いため読み込みません"), type),
                    "", "");
    return;
  }
  ShowErrorReport(true,
                  FormatMessageUtf8(LocalizeMessage(u"セーブデータの可変DB タイプ%d 項目%d は種類が変わったか無くなったため読み込みません"),
                                    type, field),
                  "", "");
}

std::int32_t ReadVariableDbFromSave(SaveDataCursor& cursor, Game_Database& target, std::vector<LostSaveCells>* lost) {
  const auto lose = [lost](std::int32_t type, std::int32_t field) {
    if (lost != nullptr) {
      lost->push_back({type, field});
    } else {
      ReportLostSaveCells({type, field});
    }
  };
  std::uint8_t section = 0;
  std::int32_t typeCount = 0;
  if (!cursor.ReadUInt8(section) || !cursor.ReadInt32(typeCount)) return 0;
  SaveSource source(cursor);
  // A saved record holds at least its marker, mode, field count and row count.
  if (!CountFits(source, typeCount, 16)) return 0;

  // The records are read aside, so a damaged section leaves the target as
  // it was; the save loader sees the short-data flag.
  std::vector<DatabaseTypeData> types(static_cast<std::size_t>(typeCount));
  for (DatabaseTypeData& type : types)
    if (!type.Read(cursor)) return 1;
  target.typeData = std::move(types);

  const std::string projectName = std::string(kVariableDatabaseBase) + ".project";
  ReadDefinitionFile(DataFolderText() + projectName, projectName, VariableDbShape.utf8,
                     VariableDbShape.formatByte, target.typeDefs);

  // A save made before the game's files changed is brought to the files:
  // types are matched by number, and so are fields, the save holding no
  // names for them (a field's number is also what every cell id names).
  // Types the files have gained get one row of their fields' defaults (from
  // the load shape below); types the files no longer have are dropped.
  const std::int32_t defCount = static_cast<std::int32_t>(target.typeDefs.size());
  if (typeCount >= 1 && typeCount < defCount) {
    for (std::int32_t e = typeCount; e < defCount; ++e) {
      DatabaseTypeData added;
      added.fieldCodes.clear();
      added.rows.assign(1, DatabaseRow{});
      added.rows[0].strings.clear();
      target.typeData.push_back(std::move(added));
      target.EnsureDataCount(e, 1);
    }
  }
  for (std::int32_t e = defCount; e < target.TypeCount(); ++e) {
    if (target.GetDataCount(e) > 0) lose(e, -1);
  }
  if (typeCount > defCount) target.typeData.resize(static_cast<std::size_t>(defCount));
  // Each field takes the saved cells where the save held it with the kind
  // the files give it now; any other field starts from its default, and a
  // saved field that is lost (its kind changed, or the files no longer have
  // it) is reported.
  for (std::int32_t e = 0; e < target.TypeCount(); ++e) {
    if (static_cast<std::size_t>(e) >= VariableDbShape.types.size()) break;
    const VariableDbLoadShape::Type& shape = VariableDbShape.types[static_cast<std::size_t>(e)];
    const std::vector<std::int32_t>& codes = target.typeData[static_cast<std::size_t>(e)].fieldCodes;
    bool same = codes.size() == shape.fieldKinds.size();
    for (std::size_t f = 0; same && f < codes.size(); ++f) same = FieldKindOf(codes[f]) == shape.fieldKinds[f];
    if (same) continue;
    std::vector<std::int32_t> dropped;
    target.SetFieldKinds(e, shape.fieldKinds.data(), static_cast<std::int32_t>(shape.fieldKinds.size()),
                         shape.fieldDefaults, &dropped);
    for (const std::int32_t field : dropped) lose(e, field);
  }
  return 1;
}

void Databases_ResetForTests() {
  UserDatabase = Game_Database(DatabaseKind_User);
  VariableDatabase = Game_Database(DatabaseKind_Variable);
  SystemDatabase = Game_Database(DatabaseKind_System);
  for (DatabaseNameIndex& index : DatabaseNameIndexes) index = DatabaseNameIndex{};
  VariableDbShape = VariableDbLoadShape{};
  DatabaseFormatByte = kDatabaseFormatMiddle;
  DatabaseAccessErrorFlag = 0;
  g_LastContentsUtf8 = false;
}

}  // namespace GameRuntime
