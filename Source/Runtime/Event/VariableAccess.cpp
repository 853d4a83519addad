// Reads and writes of value cells by VariableId.
#include <string>
#include <type_traits>

#include "Runtime/Catalog/MessageCatalog.h"
#include "Runtime/Data/BasicSettings.h"
#include "Runtime/Data/CommonEvent.h"
#include "Runtime/Data/DataVersion.h"
#include "Runtime/Data/Database.h"
#include "Runtime/Data/GameRandom.h"
#include "Runtime/Data/RuntimeFormat.h"
#include "Runtime/Event/ErrorPosition.h"
#include "Runtime/Event/SystemValues.h"
#include "Runtime/Event/Variables.h"
#include "Runtime/Map/GameMap.h"
#include "Runtime/Map/Party.h"
#include "Runtime/Map/SystemState.h"
#include "Runtime/Shell/ErrorReport.h"

namespace GameRuntime {

namespace {

// Turns one 32-bit id into a read or write of the storage it names. ClassifyVariableId picks the
// range by size, then the accessors of Game_Variables at the end cut the id's decimal digits into
// indices. Database ids go through ResolveDatabaseCell and a growth step, character ids through
// InfoCharacter, and system ids on to the numbered system access. All accessors share nextSelfMap,
// a one-time map override that an access outside the database ranges uses up, so it has to be set
// directly before the access it is meant for. An access that cannot be served gives a fallback
// value or changes nothing, in some cases with an error report.
const char kErrorText[] = "<<ERROR>>";
// Data versions before this grow the live variable database on reads too.

void Report(const std::string& first, const std::string& second, const std::string& third) {
  ShowErrorReport(true, first, second, third);
}

std::string IdText(std::int32_t id) { return FormatMessageUtf8("%d", id); }

// A database cell id taken apart.
struct DatabaseCell {
  // Stays null until ResolveDatabaseCell succeeds, so it may be followed only for an id of a
  // database range.
  Game_Database* db = nullptr;
  std::int32_t type = 0;
  std::int32_t data = 0;
  std::int32_t field = 0;
};

// Returns false and leaves `cell` untouched for an id outside the three database ranges. Only the
// digits are split here; whether the type, row and field exist is left to the callers and the
// database.
bool ResolveDatabaseCell(std::int32_t id, Game_Database* variableDb, DatabaseCell& cell) {
  std::int32_t base = 0;
  switch (ClassifyVariableId(id)) {
    case VariableRange::UserDatabase:
      cell.db = &UserDatabase, base = 1000000000;
      break;
    case VariableRange::VariableDatabase:
      // `variableDb` replaces only the variable database. User and system database ids reach the
      // running game's databases even when a caller passes one.
      cell.db = variableDb != nullptr ? variableDb : &VariableDatabase, base = 1100000000;
      break;
    case VariableRange::SystemDatabase:
      cell.db = &SystemDatabase, base = 1300000000;
      break;
    default:
      return false;
  }
  // Id 1102003407 has base 1100000000 and gives type 2, row 34, field 7. Row and field can be cut
  // from the whole id because every base is a multiple of 1000000; only the type needs the base
  // taken off.
  cell.type = (id - base) / 1000000;
  cell.data = (id % 1000000) / 100;
  cell.field = id % 100;
  return true;
}

// Writes grow a type to hold the written row first.
void GrowForWrite(const DatabaseCell& cell) {
  // Rows count from 0, so writing row 34 needs 35 of them. The test keeps a write to an existing
  // row from touching the row count.
  if (cell.data >= cell.db->GetDataCount(cell.type)) cell.db->EnsureDataCount(cell.type, cell.data + 1);
}

// Reads of the live variable database grow it too in games of older data.
void GrowForRead(const DatabaseCell& cell) {
  // The comparison is by address: another variable database handed in by the caller is not grown
  // by a read, whatever the data version.
  if (cell.db == &VariableDatabase && !DataVersionFollows(DataVersionRule::VariableDbReadsDoNotGrow) &&
      cell.data >= cell.db->GetDataCount(cell.type)) {
    cell.db->EnsureDataCount(cell.type, cell.data + 1);
  }
}

const char* RefusedIntWriteKey(const Game_Database& db) {
  switch (db.kind) {
    case DatabaseKind_User:
      return LocalizeMessage(u"ユーザDBの「変数」を格納すべき場所に「文字列変数」を代入しようとしました");
    case DatabaseKind_System:
      return LocalizeMessage(u"システムDBの「変数」を格納すべき場所に「文字列変数」を代入しようとしました");
    // Any kind other than user and system gets the wording for the variable database.
    default:
      return LocalizeMessage(u"可変DBの「変数」を格納すべき場所に「文字列変数」を代入しようとしました");
  }
}

const char* RefusedStringWriteKey(const Game_Database& db) {
  switch (db.kind) {
    case DatabaseKind_User:
      return LocalizeMessage(u"ユーザDBの「変数」を格納すべき場所に「文字列」を代入しようとしました");
    case DatabaseKind_System:
      return LocalizeMessage(u"システムDBの「変数」を格納すべき場所に「文字列」を代入しようとしました");
    default:
      return LocalizeMessage(u"可変DBの「変数」を格納すべき場所に「文字列」を代入しようとしました");
  }
}

// Writes a number or a text into the database cell an id names, growing its
// type first; a write the database refuses is reported with the id.
template <typename Value>
void WriteDatabaseCell(std::int32_t id, Game_Database* variableDb, const Value& value) {
  DatabaseCell cell;
  // The result is not checked, so this function may be called only with an id already classified
  // into one of the three database ranges. With another id `db` would stay null and the growth
  // step would follow it.
  ResolveDatabaseCell(id, variableDb, cell);
  GrowForWrite(cell);
  constexpr bool kText = std::is_same_v<Value, std::string>;
  bool written;
  // The choice has to be made at compile time: with a plain `if`, both setter calls would have to
  // compile for a number as well as for a text.
  if constexpr (kText) {
    written = cell.db->SetCellString(cell.type, cell.data, cell.field, value);
  } else {
    written = cell.db->SetCellInt(cell.type, cell.data, cell.field, value);
  }
  if (!written) {
    Report(kText ? RefusedStringWriteKey(*cell.db) : RefusedIntWriteKey(*cell.db), FormatErrorPosition(),
           FormatMessageUtf8(LocalizeMessage(u"格納先 %d"), id));
  }
}

void ReportStringIntoNumber(std::int32_t id, const std::string& text) {
  Report(FormatMessageUtf8(LocalizeMessage(u"格納先 %d 代入値「%s」  文字列操作\uFF1A「文字列」を格納すべき場所に「変数」を代入しようとしました"),
                           id, text.c_str()),
         FormatErrorPosition(), "");
}

// Only reports. Each caller returns its own fallback afterwards: 0 for a number, the error text
// for a string.
void ReportRetiredRead() {
  Report(LocalizeMessage(u"読込先IDが1500000\uFF5E1600000[旧\uFF7A\uFF93\uFF9D\uFF72\uFF8D\uFF9E\uFF9D\uFF84\uFF7E\uFF99\uFF8C変数]です、読み込めません"),
         FormatErrorPosition(), "");
}

// The character that a map-event or party information id names in the game
// that holds `state` (a save's for a save's store), or null.
Game_Character* InfoCharacter(VariableRange range, std::int32_t id, const Game_SystemState* state) {
  // The running game's, at once, for the store that reads it nearly always.
  const bool live = state == nullptr || state == &LiveSystemState();
  // The last digit selects the property and the digits before it the character: 9100123 is
  // property 3 of event 12, and 9180010 is property 0 of party member 1.
  if (range == VariableRange::MapEventInfo)
    return (live ? CurrentMap() : *GameHolding(state).map).FindEvent((id - 9100000) / 10);
  return (live ? GameParty() : *GameHolding(state).party).Member((id - 9180000) / 10);
}

std::int32_t ReadInfo(VariableRange range, std::int32_t id, const Game_SystemState* state) {
  Game_Character* character = InfoCharacter(range, id, state);
  // A missing character reads differently by range: 0 for a map event, -1 for a party member.
  if (character == nullptr) return range == VariableRange::MapEventInfo ? 0 : -1;
  switch (id % 10) {
    // Positions are kept in half tiles, so halfX 7 reads as tile 3 here and as 7 through digit 2.
    case 0: return character->halfX / 2;
    case 1: return character->halfY / 2;
    case 2: return character->halfX;
    case 3: return character->halfY;
    case 4: return character->lift;
    case 5: return character->pageOptions.empty() ? 0 : character->pageOptions[0];
    case 6: return character->direction;
    case 7: return character->subOffsetX;
    case 8: return character->subOffsetY;
    // Reached by digit 9, which names the graphic file. That is a text and is read through
    // GetStringValue.
    default: return 0;
  }
}

void WriteDirection(Game_Character& character, bool isEvent, std::int32_t value) {
  value = value < 1 ? 1 : value > 9 ? 9 : value;
  // The page refresh comes before eightDirectionChips is tested and the direction stored, so the
  // test sees the refreshed state and the refresh cannot overwrite the new direction.
  if (isEvent) character.RefreshPage(1);
  if (!character.eightDirectionChips) {
    // Without eight-direction chips only even directions are kept. An odd one becomes 2 for an
    // event; for a party member 1, 3 and 5 become 2, while 7 and 9 become 8.
    if (value % 2 == 1) value = isEvent ? 2 : value < 7 ? 2 : 8;
  } else if (value == 5) {
    // With eight-direction chips 5 is the one value in 1 to 9 that is replaced.
    value = 2;
  }
  character.direction = static_cast<std::int16_t>(value);
}

void WriteInfo(Game_Variables& store, VariableRange range, std::int32_t id, std::int32_t value) {
  // The characters are the running game's: a save's store leaves them (its
  // image numbers are engine values 36 and 87-91).
  if (store.systemState != &LiveSystemState()) return;
  // A store without a system state has already returned above, since null is not the live state's
  // address. Reads differ: InfoCharacter takes null to mean the running game.
  Game_Character* character = InfoCharacter(range, id, store.systemState);
  if (character == nullptr) return;
  const bool isEvent = range == VariableRange::MapEventInfo;
  const std::int32_t member = isEvent ? -1 : (id - 9180000) / 10;
  switch (id % 10) {
    // Tiles are doubled in 64 bits, and a place far off the map is kept on
    // its side of it, as placing a character there keeps it.
    case 0: character->halfX = HalfTileNear(2 * std::int64_t{value}, CurrentMap().width); break;
    case 1: character->halfY = HalfTileNear(2 * std::int64_t{value}, CurrentMap().height); break;
    case 2: character->halfX = HalfTileNear(value, CurrentMap().width); break;
    case 3: character->halfY = HalfTileNear(value, CurrentMap().height); break;
    case 4: character->lift = value; break;
    case 5:
      if (isEvent) character->RefreshPage(1);
      // The first page option is the extra image number.
      if (character->pageOptions.empty()) character->pageOptions.resize(1);
      // Only the low 8 bits are kept here: 300 is stored as 44. The system state below receives
      // the number in a wider type.
      character->pageOptions[0] = static_cast<std::uint8_t>(value);
      if (!isEvent) {
        // A party member's image number is also kept in the system state, so both places must
        // change together. Member 0 is the leader, and members 1 to 5 go to follower entries 0 to
        // 4; a higher member has no entry, and the bound keeps the index inside that range.
        if (member == 0) {
          store.systemState->leaderImageNumber = static_cast<std::int16_t>(value);
        } else if (member <= 5) {
          store.systemState->followerImageNumbers[member - 1] = value;
        }
      }
      break;
    case 6: WriteDirection(*character, isEvent, value); break;
    // MovePrecise is given the difference, not the target: writing 12 while the offset is 5 passes
    // 7.
    case 7: character->MovePrecise(value - character->subOffsetX, 0); break;
    case 8: character->MovePrecise(0, value - character->subOffsetY); break;
    default: break;
  }
}

}  // namespace

// The first matching limit wins, so the tests must stay in ascending order. Negative ids count as
// literals. Empty and NoDatabase both read as 0, but SetIntValue reports a write to NoDatabase and
// ignores one to Empty.
VariableRange ClassifyVariableId(std::int32_t id) {
  if (id < 1000000) return VariableRange::Literal;
  if (id < 1500000) return VariableRange::MapEventSelf;
  if (id < 1600000) return VariableRange::RetiredCommonSelf;
  if (id < 2000000) return VariableRange::RelativeCommon;
  if (id < 3000000) return VariableRange::VariableSet;
  if (id < 4000000) return VariableRange::StringVariable;
  if (id < 8000000) return VariableRange::Empty;
  if (id < 9000000) return VariableRange::Random;
  if (id < 9100000) return VariableRange::SystemValue;
  if (id < 9180000) return VariableRange::MapEventInfo;
  if (id < 9190000) return VariableRange::PartyInfo;
  if (id < 9900000) return VariableRange::Empty;
  if (id < 10000000) return VariableRange::SystemString;
  if (id < 15000000) return VariableRange::Empty;
  if (id < 16000000) return VariableRange::CommonSelf;
  if (id < 1000000000) return VariableRange::Empty;
  if (id < 1100000000) return VariableRange::UserDatabase;
  if (id < 1200000000) return VariableRange::VariableDatabase;
  if (id < 1300000000) return VariableRange::NoDatabase;
  if (id < 1400000000) return VariableRange::SystemDatabase;
  return VariableRange::NoDatabase;
}

bool IsNumericVariableId(std::int32_t id) {
  // Slots 5 to 9 hold text, as they do for CommonSelf below. Only these five ids of the relative
  // range are singled out; the rest of it falls through to the numeric answer.
  if (id >= 1600005 && id <= 1600009) return false;
  // Digit 9 of a character id is its graphic file name.
  if (id >= 9100000 && id <= 9199999 && id % 10 == 9) return false;
  const VariableRange range = ClassifyVariableId(id);
  switch (range) {
    case VariableRange::StringVariable:
    case VariableRange::SystemString:
      return false;
    case VariableRange::CommonSelf:
      return id % 100 < 5 || id % 100 > 9;
    default:
      break;
  }
  DatabaseCell cell;
  // Ids that are no database cell and were not ruled out above count as numeric, literals and
  // unused ranges included. The null argument means a variable database id is judged by the
  // running game's database, even if the access itself will use another.
  if (!ResolveDatabaseCell(id, nullptr, cell)) return true;
  // A type or field the database does not have is reported as not numeric. The row is not looked
  // at, because the field codes belong to the type.
  if (cell.type < 0 || cell.type >= cell.db->TypeCount()) return false;
  const std::vector<std::int32_t>& codes = cell.db->typeData[static_cast<std::size_t>(cell.type)].fieldCodes;
  if (static_cast<std::size_t>(cell.field) >= codes.size()) return false;
  return IsIntSlotCode(codes[static_cast<std::size_t>(cell.field)]);
}

// The map of a map-event self variable. Every access outside the database
// cells uses up the map override.
std::int32_t Game_Variables::SelfMap(std::int32_t id) {
  // A negative nextSelfMap means no override. With 7 set, the next access to a map-event self
  // variable uses map 7 and the one after it the current map.
  const std::int32_t map = nextSelfMap >= 0 ? nextSelfMap : CurrentMap().mapId;
  if (id < 1000000000) nextSelfMap = -1;
  return map;
}

std::int32_t Game_Variables::GetIntValue(std::int32_t id, Game_Database* variableDb) {
  const VariableRange range = ClassifyVariableId(id);
  // Called for every range, since it also clears the override. Call it once per access: a second
  // call would already return the current map.
  const std::int32_t map = SelfMap(id);
  switch (range) {
    case VariableRange::Literal:
      return id;
    case VariableRange::MapEventSelf: {
      // Id 1000123 is event 12, slot 3. The hundred-thousands digit is dropped, so 1100123 names
      // the same cell.
      const std::size_t event = static_cast<std::size_t>((id % 100000) / 10);
      const std::size_t slot = static_cast<std::size_t>(id % 10);
      // A map, event or slot that was never written reads as 0, and the read creates nothing.
      if (map < 0 || static_cast<std::size_t>(map) >= mapEventSelf.size()) return 0;
      const auto& events = mapEventSelf[static_cast<std::size_t>(map)];
      if (event >= events.size() || slot >= events[event].size()) return 0;
      return events[event][slot];
    }
    case VariableRange::RetiredCommonSelf:
      ReportRetiredRead();
      return 0;
    case VariableRange::VariableSet: {
      // Id 2100005 is set 1, index 5.
      const std::size_t set = static_cast<std::size_t>((id - 2000000) / 100000);
      const std::size_t index = static_cast<std::size_t>(id % 100000);
      if (set >= variableSets.size() || index >= variableSets[set].size()) return 0;
      return variableSets[set][index];
    }
    case VariableRange::StringVariable:
      Report(FormatMessageUtf8(LocalizeMessage(u"「変数」呼び出し時の呼び出しIDが不適切です => ID %d"), id),
             FormatErrorPosition(), "");
      return -1;
    case VariableRange::Random:
      // The result runs from 0 to the id's offset inclusive: 8000005 takes the draw modulo 6 and
      // gives 0 to 5. Adding 1 also keeps the divisor from being 0 for id 8000000, which gives 0.
      return static_cast<std::int32_t>(GameRandom(kGameRandomDraw) %
                                       (static_cast<std::uint32_t>(id - 8000000) + 1u));
    case VariableRange::SystemValue:
      return GetSystemValue(*this, id - 9000000);
    case VariableRange::MapEventInfo:
    case VariableRange::PartyInfo:
      return ReadInfo(range, id, systemState);
    case VariableRange::CommonSelf: {
      const std::size_t common = static_cast<std::size_t>((id % 1000000) / 100);
      const std::size_t slot = static_cast<std::size_t>(id % 100);
      // These slots hold text. Reading one as a number quietly gives 0, while writing a number to
      // one is reported.
      if (slot >= 5 && slot <= 9) return 0;
      if (common >= commonSelfInts.size() || slot >= commonSelfInts[common].size()) return 0;
      return commonSelfInts[common][slot];
    }
    case VariableRange::UserDatabase:
    case VariableRange::VariableDatabase:
    case VariableRange::SystemDatabase: {
      DatabaseCell cell;
      ResolveDatabaseCell(id, variableDb, cell);
      // Must come before the read, which otherwise would not find a row that older data expects to
      // be created.
      GrowForRead(cell);
      return cell.db->GetCellInt(cell.type, cell.data, cell.field);
    }
    default:
      return 0;
  }
}

void Game_Variables::SetIntValue(std::int32_t id, std::int32_t value, Game_Database* variableDb) {
  const VariableRange range = ClassifyVariableId(id);
  const std::int32_t map = SelfMap(id);
  switch (range) {
    case VariableRange::MapEventSelf: {
      if (map < 0) return;
      const std::size_t event = static_cast<std::size_t>((id % 100000) / 10);
      const std::size_t slot = static_cast<std::size_t>(id % 10);
      // Each level grows just far enough for the cell, and new slots start at 0. The reference to
      // the map's events is taken only after the outer resize, which may move them.
      if (mapEventSelf.size() <= static_cast<std::size_t>(map)) mapEventSelf.resize(static_cast<std::size_t>(map) + 1);
      auto& events = mapEventSelf[static_cast<std::size_t>(map)];
      if (events.size() <= event) events.resize(event + 1);
      if (events[event].size() <= slot) events[event].resize(slot + 1, 0);
      events[event][slot] = value;
      return;
    }
    case VariableRange::VariableSet: {
      const std::int32_t set = (id - 2000000) / 100000;
      const std::int32_t index = id % 100000;
      if (static_cast<std::size_t>(set) < variableSets.size() &&
          static_cast<std::size_t>(index) < variableSets[static_cast<std::size_t>(set)].size()) {
        variableSets[static_cast<std::size_t>(set)][static_cast<std::size_t>(index)] = value;
        return;
      }
      // Variable sets are never grown by a write. The message names the size that would be enough:
      // index 150 needs 151 entries. Set 0 has its own wording, and the others are named by
      // number.
      const std::string detail =
          set == 0 ? FormatMessageUtf8(LocalizeMessage(u"エラー\uFF1A以下の変数の保存領域が確保されていません、通常変数のサイズを%d個に増やしてください"),
                                       index + 1)
                   : FormatMessageUtf8(LocalizeMessage(u"エラー\uFF1A以下の変数の保存領域が確保されていません、予備変数%dのサイズを%d個に増やしてください"),
                                       set, index + 1);
      Report(FormatErrorPosition(), detail, IdText(id));
      return;
    }
    case VariableRange::SystemValue:
      SetSystemValue(*this, id - 9000000, value);
      return;
    case VariableRange::MapEventInfo:
    case VariableRange::PartyInfo:
      WriteInfo(*this, range, id, value);
      return;
    case VariableRange::CommonSelf: {
      const std::size_t common = static_cast<std::size_t>((id % 1000000) / 100);
      const std::size_t slot = static_cast<std::size_t>(id % 100);
      if (slot >= 5 && slot <= 9) {
        Report(LocalizeMessage(u"整数をコモンセルフの文字列域に代入しようとしました"), FormatErrorPosition(), IdText(id));
        return;
      }
      // Unlike map-event self variables, these are not grown: a write beyond the stored events or
      // slots is dropped without a report.
      if (common < commonSelfInts.size() && slot < commonSelfInts[common].size()) commonSelfInts[common][slot] = value;
      return;
    }
    case VariableRange::UserDatabase:
    case VariableRange::VariableDatabase:
    case VariableRange::SystemDatabase: {
      WriteDatabaseCell(id, variableDb, value);
      return;
    }
    case VariableRange::NoDatabase:
      Report(FormatMessageUtf8(LocalizeMessage(u"格納先 %d 代入値 %d  変数処理:エラー、代入できません"), id, value),
             FormatErrorPosition(), "");
      return;
    default:
      return;
  }
}

std::string Game_Variables::GetStringValue(std::int32_t id, Game_Database* variableDb) {
  const VariableRange range = ClassifyVariableId(id);
  // Clears the override as SelfMap does. The map itself is not needed, because map-event self
  // variables hold no text and end in the default case.
  if (id < 1000000000) nextSelfMap = -1;
  switch (range) {
    case VariableRange::RetiredCommonSelf:
      ReportRetiredRead();
      return kErrorText;
    case VariableRange::StringVariable: {
      const std::size_t index = static_cast<std::size_t>(id - 3000000);
      // An index past the end gives an empty text, not the error text, and does not grow the list.
      return index < stringVariables.size() ? stringVariables[index] : std::string();
    }
    case VariableRange::MapEventInfo:
    case VariableRange::PartyInfo: {
      Game_Character* character = InfoCharacter(range, id, systemState);
      if (character == nullptr || id % 10 != 9) return kErrorText;
      return character->graphicFile;
    }
    case VariableRange::SystemString: return GetSystemString(*this, id % 100000);
    case VariableRange::CommonSelf: {
      const std::size_t common = static_cast<std::size_t>((id % 1000000) / 100);
      const std::size_t slot = static_cast<std::size_t>(id % 100);
      // Text slots 5 to 9 are stored at indices 0 to 4. Another slot gives the error text, while a
      // text that was never written gives an empty one.
      if (slot < 5 || slot > 9) return kErrorText;
      if (common >= commonSelfStrings.size() || slot - 5 >= commonSelfStrings[common].size()) return {};
      return commonSelfStrings[common][slot - 5];
    }
    case VariableRange::UserDatabase:
    case VariableRange::VariableDatabase:
    case VariableRange::SystemDatabase: {
      DatabaseCell cell;
      ResolveDatabaseCell(id, variableDb, cell);
      GrowForRead(cell);
      return cell.db->GetCellString(cell.type, cell.data, cell.field);
    }
    default:
      return kErrorText;
  }
}

void Game_Variables::SetStringValue(std::int32_t id, Game_Database* variableDb, const std::string& text) {
  const VariableRange range = ClassifyVariableId(id);
  // Cleared for every id, database cells included, where the other accessors keep the override
  // across a database cell.
  nextSelfMap = -1;
  switch (range) {
    case VariableRange::RetiredCommonSelf:
      Report(LocalizeMessage(u"格納先IDが1500000\uFF5E1600000[旧\uFF7A\uFF93\uFF9D\uFF72\uFF8D\uFF9E\uFF9D\uFF84\uFF7E\uFF99\uFF8C変数指定]です\uFF64格納できません"),
             FormatErrorPosition(), "");
      return;
    case VariableRange::StringVariable: {
      const std::size_t index = static_cast<std::size_t>(id - 3000000);
      // Writing grows the list to reach the index: id 3000041 needs 42 entries, and the new ones
      // between are empty.
      if (stringVariables.size() <= index) stringVariables.resize(index + 1);
      stringVariables[index] = text;
      return;
    }
    case VariableRange::MapEventInfo:
    case VariableRange::PartyInfo: {
      // The characters are the running game's: a save's store leaves them.
      if (id % 10 != 9 || systemState != &LiveSystemState()) return;
      Game_Character* character = InfoCharacter(range, id, systemState);
      if (character == nullptr) return;
      character->SetGraphicFile(text);
      RunState().chipReload = 1;
      return;
    }
    case VariableRange::SystemString: SetSystemString(*this, id % 100000, text); return;
    case VariableRange::CommonSelf: {
      const std::size_t common = static_cast<std::size_t>((id % 1000000) / 100);
      const std::size_t slot = static_cast<std::size_t>(id % 100);
      if (slot < 5 || slot > 9) {
        Report(LocalizeMessage(u"文字列をコモンセルフの整数域に代入しようとしました"), FormatErrorPosition(),
               FormatMessageUtf8(LocalizeMessage(u"格納先 %d"), id));
        return;
      }
      if (commonSelfStrings.size() <= common) commonSelfStrings.resize(common + 1);
      auto& texts = commonSelfStrings[common];
      // Slot 7 is stored at index 2 and so needs 3 entries, which is slot - 4.
      if (texts.size() < slot - 4) texts.resize(slot - 4);
      texts[slot - 5] = text;
      return;
    }
    case VariableRange::UserDatabase:
    case VariableRange::VariableDatabase:
    case VariableRange::SystemDatabase: {
      WriteDatabaseCell(id, variableDb, text);
      return;
    }
    default:
      break;
  }
  // Reached only by ranges without a text case, such as literals, variable sets and random ids.
  // The cases above return on their own, so a new one must do so too or its write would be
  // reported as an error.
  ReportStringIntoNumber(id, text);
}

}  // namespace GameRuntime
