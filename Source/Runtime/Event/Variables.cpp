/*
 * Holds the sizing, int-cell lookup and save format of the game's variable store, and owns the one
 * live instance. Reset derives the store's shape from the loaded common events and the system
 * database, so both must be loaded before it gives useful sizes. GetIntPointer then splits a
 * packed id into indexes and hands out the address of a cell in this store or a database.
 * WriteSave and ReadSave walk the same sections in the same order with no tags between them, so a
 * change to one needs the matching change in the other. ReadSave can leave shapes other than those
 * Reset made, which is why lookups check bounds.
 */
#include "Runtime/Event/Variables.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "Runtime/Data/CommonEvent.h"
#include "Runtime/Data/DataFile.h"
#include "Runtime/Data/Database.h"
#include "Runtime/Data/GameRandom.h"
#include "Runtime/Data/RuntimeText.h"
#include "Runtime/Map/SystemState.h"
#include "Runtime/Picture/TextControlCodes.h"
#include "Runtime/Shell/SaveDataCursor.h"

namespace GameRuntime {

namespace {

// Matches the two-digit slot of an id (id % 100). Slots 5-9 have int places too, but GetIntPointer
// never hands them out.
constexpr std::size_t kCommonSelfIntCount = 100;
constexpr std::size_t kCommonSelfStringCount = 5;
// Ten because the digit (id - 2000000) / 100000 of a variable id runs from 0 to 9.
constexpr std::int32_t kVariableSetCount = 10;
// The system-database type that sizes set 0; sets 1-9 follow it.
constexpr std::int32_t kFirstSetSizeType = 14;
constexpr std::uint32_t kMaxSavedSets = 9999;
constexpr std::int32_t kMaxSavedCommons = 10000;
// Saves before this format version store string lengths as int16.
constexpr std::int32_t kFirstSaveWithInt32StringLengths = 111;

// Null until LiveVariables or ResetLiveVariables first builds it.
std::unique_ptr<Game_Variables> g_LiveVariables;

// The stored length counts the closing zero byte: "abc" is written as 4 and four bytes, an empty
// text as 1 and a single zero. The length is always an int32, the form Text expects from format
// version 111 on.
void WriteString(SaveDataCursor& cursor, const std::string& text) {
  cursor.WriteInt32(static_cast<std::int32_t>(text.size() + 1));
  cursor.WriteBytes(text.c_str(), text.size() + 1);
}

// Reads the section's parts and keeps the cursor's rules: a value that
// passes the end is a cut (short-data flag); so is a count whose smallest
// possible items cannot fit in the bytes that remain, checked before
// anything is allocated for it.
class SectionReader {
 public:
  explicit SectionReader(SaveDataCursor& cursor) : cursor_(cursor) {}

  bool Int32(std::int32_t& value) { return cursor_.ReadInt32(value); }
  bool UInt8(std::uint8_t& value) { return cursor_.ReadUInt8(value); }

  // Divides rather than multiplies, so a huge count cannot overflow: with 10 bytes left and items
  // of at least 4, two fit and three are a cut. minBytes must not be 0.
  bool Fits(std::size_t count, std::size_t minBytes) {
    if (count <= cursor_.Remaining() / minBytes) return true;
    cursor_.SetShortData();
    return false;
  }

  // Also the smallest size of a stored text, which is how ReadSave uses it in its Fits checks.
  std::size_t LengthWidth() const {
    return cursor_.formatVersion >= kFirstSaveWithInt32StringLengths ? 4 : 2;
  }

  // A stored text: its length (int32, or int16 in old saves), then that
  // many bytes of which the text runs to the first zero byte.
  bool Text(std::string& text) {
    std::int32_t length = 0;
    if (LengthWidth() == 4) {
      if (!cursor_.ReadInt32(length)) return false;
    } else {
      std::int16_t shortLength = 0;
      if (!cursor_.ReadInt16(shortLength)) return false;
      length = shortLength;
    }
    // An int16 length was sign-extended above, so this catches negative lengths of both widths. It
    // is damage but not a cut, so the short-data flag stays unset.
    if (length < 0) return false;
    if (!Fits(static_cast<std::size_t>(length), 1)) return false;
    std::string bytes(static_cast<std::size_t>(length), '\0');
    // Takes the full stored length even if a zero byte comes earlier, so that the cursor ends at
    // the next item.
    if (!cursor_.ReadBytes(bytes.data(), bytes.size())) return false;
    bytes.resize(std::strlen(bytes.c_str()));
    // Conversion comes first, so UpgradeControlCodes gets UTF-8 whichever encoding the save used.
    if (!cursor_.textIsUtf8) bytes = CodedTextToUtf8(bytes, CurrentCodePageLocale());
    if (cursor_.formatVersion < kFirstSaveWithControlLengths) bytes = UpgradeControlCodes(bytes);
    // Assigned only after the whole text was read; a failed read leaves the caller's text as it
    // was.
    text = std::move(bytes);
    return true;
  }

 private:
  SaveDataCursor& cursor_;
};

}  // namespace

Game_Variables::Game_Variables(Game_SystemState* state)
    : systemState(state != nullptr ? state : &LiveSystemState()) {
  Reset();
}

// Replaces the cells, so addresses taken earlier from GetIntPointer must not be used afterwards.
// systemState is left alone.
void Game_Variables::Reset() {
  nextSelfMap = -1;
  mapEventSelf.clear();
  stringVariables.clear();
  const std::size_t commons = CommonEventList().size();
  commonSelfInts.assign(commons, std::vector<std::int32_t>(kCommonSelfIntCount, 0));
  commonSelfStrings.assign(commons, std::vector<std::string>(kCommonSelfStringCount));
  variableSets.assign(kVariableSetCount, {});
  // Sets are sized by system-database types 14-23, but only when the
  // database has at least 16 types; a set whose type is missing stays empty.
  if (SystemDatabase.TypeCount() >= 16) {
    for (std::int32_t set = 0; set < kVariableSetCount; ++set) {
      const std::int32_t rows = SystemDatabase.GetDataCount(kFirstSetSizeType + set);
      // The test also keeps a negative count from turning into a huge unsigned size.
      if (rows > 0) variableSets[static_cast<std::size_t>(set)].assign(static_cast<std::size_t>(rows), 0);
    }
  }
}

// Only ever grows: a list shorter than the store removes nothing, and existing rows keep their
// values.
void Game_Variables::GrowCommonSelf() {
  const std::size_t commons = CommonEventList().size();
  if (commonSelfInts.size() < commons) commonSelfInts.resize(commons, std::vector<std::int32_t>(kCommonSelfIntCount, 0));
  if (commonSelfStrings.size() < commons) commonSelfStrings.resize(commons, std::vector<std::string>(kCommonSelfStringCount));
}

// Tests the ranges from the largest ids down and returns null for an id outside them or a cell
// that does not exist. It never grows the store. The address is valid only until Reset or ReadSave
// rebuilds the cells.
std::int32_t* Game_Variables::GetIntPointer(std::int32_t id, std::int32_t thisCommon) {
  if (id > 16000000) {
    Game_Database* db = nullptr;
    std::int32_t base = 0;
    if (id >= 1000000000 && id <= 1099999999) {
      db = &UserDatabase, base = 1000000000;
    } else if (id >= 1100000000 && id <= 1199999999) {
      db = &VariableDatabase, base = 1100000000;
    } else if (id >= 1300000000 && id <= 1399999999) {
      db = &SystemDatabase, base = 1300000000;
    } else {
      return nullptr;
    }
    // The bases are multiples of 1,000,000, so the remainders need no subtraction. For example,
    // 1103001207 in the variable database passes 3, 12 and 7.
    return db->GetIntCellPointer((id - base) / 1000000, (id % 1000000) / 100, id % 100);
  }
  if (id >= 2000000 && id <= 2999999) {
    // For example, 2300045 is set 3, index 45. The set is checked as well as the index because
    // ReadSave may leave fewer than ten sets.
    const std::size_t set = static_cast<std::size_t>((id - 2000000) / 100000);
    const std::size_t index = static_cast<std::size_t>(id % 100000);
    if (set < variableSets.size() && index < variableSets[set].size()) return &variableSets[set][index];
    return nullptr;
  }
  // Both forms below need a non-negative thisCommon, even the 15,000,000 range, which takes its
  // common event from the id.
  if (thisCommon < 0) return nullptr;
  std::int32_t common = -1;
  const std::int32_t slot = id % 100;
  if (id >= 1600000 && id <= 1600099) {
    common = thisCommon;
  } else if (id >= 15000000 && id <= 15999999) {
    // For example, 15012345 is common event 123, slot 45.
    common = (id % 1000000) / 100;
  } else {
    return nullptr;
  }
  if (slot >= 5 && slot <= 9) return nullptr;  // text slots
  if (static_cast<std::size_t>(common) >= commonSelfInts.size()) return nullptr;
  std::vector<std::int32_t>& ints = commonSelfInts[static_cast<std::size_t>(common)];
  // A row read from a save has the length stored there, which may be under 100.
  if (static_cast<std::size_t>(slot) >= ints.size()) return nullptr;
  return &ints[static_cast<std::size_t>(slot)];
}

bool Game_Variables::WriteSave(SaveDataCursor& cursor) const {
  // The random generator's value leads the section; ReadSave can put it back.
  cursor.WriteInt32(static_cast<std::int32_t>(GameRandom(kGameRandomRead)));
  cursor.WriteInt32(static_cast<std::int32_t>(mapEventSelf.size()));
  for (const auto& map : mapEventSelf) {
    cursor.WriteInt32(static_cast<std::int32_t>(map.size()));
    for (const auto& event : map) {
      // Slots 0-9: an event never holds more than ten values.
      const std::size_t count = std::min<std::size_t>(event.size(), 10);
      cursor.WriteInt8(static_cast<std::int8_t>(count));
      for (std::size_t i = 0; i < count; ++i) cursor.WriteInt32(event[i]);
    }
  }
  cursor.WriteInt32(static_cast<std::int32_t>(variableSets.size()));
  for (const auto& set : variableSets) {
    cursor.WriteInt32(static_cast<std::int32_t>(set.size()));
    for (std::int32_t value : set) cursor.WriteInt32(value);
  }
  cursor.WriteInt32(static_cast<std::int32_t>(stringVariables.size()));
  for (const std::string& text : stringVariables) WriteString(cursor, text);
  cursor.WriteInt32(static_cast<std::int32_t>(commonSelfInts.size()));
  for (const auto& ints : commonSelfInts) {
    const std::size_t count = std::min<std::size_t>(ints.size(), 255);
    // The count is one byte, hence the cap of 255. A count of 200 goes out as the int8 -56 and
    // comes back as 200 because ReadSave reads it unsigned.
    cursor.WriteInt8(static_cast<std::int8_t>(static_cast<std::uint8_t>(count)));
    for (std::size_t i = 0; i < count; ++i) cursor.WriteInt32(ints[i]);
  }
  cursor.WriteInt32(static_cast<std::int32_t>(commonSelfStrings.size()));
  for (const auto& texts : commonSelfStrings) {
    const std::size_t count = std::min<std::size_t>(texts.size(), 255);
    cursor.WriteInt8(static_cast<std::int8_t>(static_cast<std::uint8_t>(count)));
    for (std::size_t i = 0; i < count; ++i) WriteString(cursor, texts[i]);
  }
  return true;
}

// Fills the store in place, section by section, with no rollback. The Fits sizes are the smallest
// encoding of one item: 4 bytes for a map or set (its int32 count), 1 for an event or common event
// (its count byte).
bool Game_Variables::ReadSave(SaveDataCursor& cursor, bool restoreRandom) {
  SectionReader in(cursor);
  std::int32_t value = 0;

  if (!in.Int32(value)) return false;
  // The value is read either way, so the cursor stays in step when the generator is not restored.
  // A failure further on does not undo this.
  if (restoreRandom) GameRandom(kGameRandomSet, static_cast<std::uint32_t>(value));

  std::int32_t maps = 0;
  if (!in.Int32(maps)) return false;
  if (maps < 0) return false;
  if (!in.Fits(static_cast<std::size_t>(maps), 4)) return false;
  mapEventSelf.assign(static_cast<std::size_t>(maps), {});
  for (auto& map : mapEventSelf) {
    std::int32_t events = 0;
    if (!in.Int32(events)) return false;
    if (events < 0) return false;
    if (!in.Fits(static_cast<std::size_t>(events), 1)) return false;
    map.assign(static_cast<std::size_t>(events), {});
    for (auto& event : map) {
      std::uint8_t slots = 0;
      if (!in.UInt8(slots) || !in.Fits(slots, 4)) return false;
      event.assign(slots, 0);
      for (std::int32_t& slot : event) {
        if (!in.Int32(slot)) return false;
      }
    }
  }

  std::int32_t setWord = 0;
  if (!in.Int32(setWord)) return false;
  // As unsigned, a negative count becomes very large (-1 is 4294967295), so the one upper limit
  // refuses it too.
  const std::uint32_t sets = static_cast<std::uint32_t>(setWord);
  if (sets > kMaxSavedSets) return false;
  if (!in.Fits(sets, 4)) return false;
  // Unlike the map cells above, surviving sets keep their current length, which the loop below
  // relies on. Sets beyond the saved number are dropped.
  variableSets.resize(sets);
  for (auto& set : variableSets) {
    std::int32_t length = 0;
    if (!in.Int32(length)) return false;
    if (length < 0) return false;
    if (!in.Fits(static_cast<std::size_t>(length), 4)) return false;
    // A longer set keeps its length; the places past the stored values are 0.
    if (set.size() < static_cast<std::size_t>(length)) set.resize(static_cast<std::size_t>(length));
    // With 100 places and 60 stored values, places 0-59 are read and 60-99 become 0.
    for (std::size_t i = 0; i < set.size(); ++i) {
      if (i < static_cast<std::size_t>(length)) {
        if (!in.Int32(set[i])) return false;
      } else {
        set[i] = 0;
      }
    }
  }

  std::int32_t strings = 0;
  if (!in.Int32(strings)) return false;
  if (strings < 0) return false;
  if (!in.Fits(static_cast<std::size_t>(strings), in.LengthWidth())) return false;
  if (stringVariables.size() < static_cast<std::size_t>(strings)) stringVariables.resize(static_cast<std::size_t>(strings));
  for (std::size_t i = 0; i < static_cast<std::size_t>(strings); ++i) {
    if (!in.Text(stringVariables[i])) return false;
  }
  // The list is not shrunk to the saved number, so old texts past it must be emptied here.
  for (std::size_t i = static_cast<std::size_t>(strings); i < stringVariables.size(); ++i) stringVariables[i].clear();

  // Common events the save did not know (the game has gained some since)
  // start empty, whatever this store held for them before the read.
  const std::size_t knownCommons = CommonEventList().size();
  std::int32_t commons = 0;
  if (!in.Int32(commons)) return false;
  if (commons < 0 || commons > kMaxSavedCommons) return false;
  if (!in.Fits(static_cast<std::size_t>(commons), 1)) return false;
  // With 3 saved and 5 known, rows 3 and 4 get 100 zeros and rows 0-2 are read below. A save with
  // more rows than the game knows keeps the extra ones.
  if (static_cast<std::size_t>(commons) < knownCommons) {
    commonSelfInts.resize(knownCommons);
    for (std::size_t i = static_cast<std::size_t>(commons); i < knownCommons; ++i)
      commonSelfInts[i].assign(kCommonSelfIntCount, 0);
  } else {
    commonSelfInts.resize(static_cast<std::size_t>(commons));
  }
  for (std::size_t i = 0; i < static_cast<std::size_t>(commons); ++i) {
    std::uint8_t slots = 0;
    if (!in.UInt8(slots) || !in.Fits(slots, 4)) return false;
    commonSelfInts[i].assign(slots, 0);
    for (std::int32_t& slot : commonSelfInts[i]) {
      if (!in.Int32(slot)) return false;
    }
  }

  // The text rows carry their own count, so it is checked and padded apart from the int rows.
  std::int32_t textCommons = 0;
  if (!in.Int32(textCommons)) return false;
  if (textCommons < 0 || textCommons > kMaxSavedCommons) return false;
  if (!in.Fits(static_cast<std::size_t>(textCommons), 1)) return false;
  if (static_cast<std::size_t>(textCommons) < knownCommons) {
    commonSelfStrings.resize(knownCommons);
    for (std::size_t i = static_cast<std::size_t>(textCommons); i < knownCommons; ++i)
      commonSelfStrings[i].assign(kCommonSelfStringCount, {});
  } else {
    commonSelfStrings.resize(static_cast<std::size_t>(textCommons));
  }
  for (std::size_t i = 0; i < static_cast<std::size_t>(textCommons); ++i) {
    std::uint8_t count = 0;
    if (!in.UInt8(count) || !in.Fits(count, in.LengthWidth())) return false;
    commonSelfStrings[i].assign(count, {});
    for (std::string& text : commonSelfStrings[i]) {
      if (!in.Text(text)) return false;
    }
  }
  return true;
}

// The first call builds the store, so its sizes come from the data loaded at that moment.
Game_Variables& LiveVariables() {
  if (!g_LiveVariables) g_LiveVariables = std::make_unique<Game_Variables>();
  return *g_LiveVariables;
}

// Destroys the previous store: references from LiveVariables and cell addresses into it are dead
// after this call and must be fetched again.
void ResetLiveVariables() { g_LiveVariables = std::make_unique<Game_Variables>(); }

}  // namespace GameRuntime
