// Game_Variables keeps the game's variables outside the databases. Events
// name every cell with a single signed number, the VariableId; this header
// also resolves those numbers, range by range (see VariableRange below),
// into plain numbers, cells of this store, engine settings, character
// fields and database cells.
//
// Game thread only; not locked.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace GameRuntime {

class Game_Database;
class Game_SystemState;
class SaveDataCursor;

// Where a VariableId points, by its range.
enum class VariableRange : std::int32_t {
  Literal,          // below 1,000,000, negative ids included
  MapEventSelf,     // 1,000,000 - 1,499,999
  RetiredCommonSelf,// 1,500,000 - 1,599,999
  RelativeCommon,   // 1,600,000 - 1,999,999
  VariableSet,      // 2,000,000 - 2,999,999
  StringVariable,   // 3,000,000 - 3,999,999
  Random,           // 8,000,000 - 8,999,999
  SystemValue,      // 9,000,000 - 9,099,999
  MapEventInfo,     // 9,100,000 - 9,179,999
  PartyInfo,        // 9,180,000 - 9,189,999
  SystemString,     // 9,900,000 - 9,999,999
  CommonSelf,       // 15,000,000 - 15,999,999
  UserDatabase,     // 1,000,000,000 - 1,099,999,999
  VariableDatabase, // 1,100,000,000 - 1,199,999,999
  SystemDatabase,   // 1,300,000,000 - 1,399,999,999
  NoDatabase,       // 1,200,000,000 - 1,299,999,999 and from 1,400,000,000
  Empty,            // every other id
};
VariableRange ClassifyVariableId(std::int32_t id);

// Ids whose cell holds an int (false for texts, for database cells that are
// not int fields and for database cells that do not exist).
bool IsNumericVariableId(std::int32_t id);

class Game_Variables {
 public:
  // An empty store sized by Reset; `state` defaults to the live system state.
  explicit Game_Variables(Game_SystemState* state = nullptr);

  // Sizes the store for the loaded common events and system database.
  void Reset();
  // Gives common events appended to the list since (from files) their self
  // variables; the others keep theirs.
  void GrowCommonSelf();

  // Address of the int cell of `id` for precompiled command operands, or
  // null: database int cells, normal and spare variables, and common-event
  // int self variables (the relative form 1,600,000 + slot through
  // `thisCommon`). Never reports.
  std::int32_t* GetIntPointer(std::int32_t id, std::int32_t thisCommon);

  // The store's section of save data. ReadSave returns false for damaged
  // data: a cut sets the cursor's short-data flag, a count outside its range
  // does not; what was read so far stays.
  bool WriteSave(SaveDataCursor& cursor) const;
  bool ReadSave(SaveDataCursor& cursor, bool restoreRandom);

  // Reads and writes by VariableId; a bad id gives 0, -1 or "<<ERROR>>",
  // reported or not as its range says. `variableDb`, when given, stands in
  // for the live variable database.
  std::int32_t GetIntValue(std::int32_t id, Game_Database* variableDb = nullptr);
  void SetIntValue(std::int32_t id, std::int32_t value, Game_Database* variableDb = nullptr);
  std::string GetStringValue(std::int32_t id, Game_Database* variableDb = nullptr);
  void SetStringValue(std::int32_t id, Game_Database* variableDb, const std::string& text);

  Game_SystemState* systemState;
  // Map of the next map-event self-variable access; -1 the current map.
  std::int32_t nextSelfMap = -1;
  // [map][event][slot 0-9], grown on write.
  std::vector<std::vector<std::vector<std::int32_t>>> mapEventSelf;
  // Set 0 the normal variables, sets 1-9 the spare ones; never grown on write.
  std::vector<std::vector<std::int32_t>> variableSets;
  std::vector<std::string> stringVariables;
  // Per common event: 100 int self variables (slots 0-4 and 10-99 used) and
  // 5 text self variables (slots 5-9).
  std::vector<std::vector<std::int32_t>> commonSelfInts;
  std::vector<std::vector<std::string>> commonSelfStrings;

 private:
  std::int32_t SelfMap(std::int32_t id);
};

// The store of the running game.
Game_Variables& LiveVariables();
// Builds a fresh live store (restart and load paths, tests).
void ResetLiveVariables();

}  // namespace GameRuntime
