// Saves in memory. A Game_SaveSnapshot copies all that goes into a save.
// Game_SaveCache holds a snapshot for each file name it has met, and
// remembers per name whether the file is there, absent, or changed since
// it was written. Saving and loading go through it, and so do the single
// values that events take from or put into a save that is not loaded: the
// file is read once, later accesses use the cached copy, and copies
// changed that way go to disk in FlushDirty when the frame ends.
//
// Files are written whole to a temporary file beside the save and renamed
// over it, so a failed write leaves the old save as it was.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Runtime/Data/Database.h"
#include "Runtime/Data/InputReplay.h"
#include "Runtime/Event/Variables.h"
#include "Runtime/Map/GameMap.h"
#include "Runtime/Map/Party.h"
#include "Runtime/Map/SystemState.h"
#include "Runtime/Picture/Picture.h"

namespace GameRuntime {

class SaveDataCursor;

// Everything one save holds. Engine values read through `variables` come
// from this snapshot's `systemState` (Bind); the cache keeps snapshots
// behind pointers so that this link never moves.
struct Game_SaveSnapshot {
  Game_SaveSnapshot();
  Game_SaveSnapshot(const Game_SaveSnapshot&) = delete;
  Game_SaveSnapshot& operator=(const Game_SaveSnapshot&) = delete;

  // Copies the live game in.
  void TakeLiveGame();
  void Bind() { variables.systemState = &systemState; }

  // The body of a save file, header room included: 20 zero bytes, the
  // marks, title and version, and every section. Engine value 24 of the
  // snapshot's state is set to 1 (the save holds a variable database).
  // False when a section could not hold all of the snapshot (more pictures
  // than its count can say); the body is then not fit to be written.
  bool BuildBody(std::vector<std::uint8_t>& body);
  // Reads the sections that follow the title and version. Without `apply`
  // they go into this snapshot; false when one is damaged or cut (the
  // cursor's short-data flag is then set). With `apply` the running game is
  // rebuilt and the sections go into it; a snapshot without a variable
  // database ends the program instead. Only a save already read whole into
  // this snapshot is applied, so a damaged save never replaces part of the
  // running game.
  bool ReadSaveBody(SaveDataCursor& cursor, bool apply);

  Game_Map map;
  Game_SystemState systemState;
  Game_Variables variables;
  Game_Player party;
  Game_PictureList pictures;
  Game_Database variableDb{DatabaseKind_Variable};
  Game_InputReplay replay;
  // Cells of the file's variable database that the game's files no longer
  // hold, found when the file was read into the snapshot and not yet
  // reported: the file still has them until the snapshot is written over it.
  std::vector<LostSaveCells> lostVariableDbCells;

 private:
  bool ReadIntoLiveGame(SaveDataCursor& cursor);
};

// What reading a save file's bytes found.
enum class SaveReadResult {
  kRead,
  kCut,           // too short for its header, mark, title or last mark
  kWrongMark,     // the first or last body byte is not the mark
  kOtherGame,     // the title is not this game's
  kNewerVersion,  // written by a newer program
  kDamaged,       // a damaged or cut section, or over 200 spare bytes
  kBadCheck,      // read whole, but the check byte does not match the body
};
struct SaveReadInfo {
  bool utf8 = true;
  std::int32_t version = 0;
  std::int32_t sectionsStart = 0;  // offset of the map section in the file
  std::string title;
};
// Unscrambles `bytes` (a whole file) in place, checks it and reads its
// sections into `into`, which should be fresh. Reports nothing and touches
// no file: the cache decides what each result means.
SaveReadResult ReadSaveBytes(std::vector<std::uint8_t>& bytes, Game_SaveSnapshot& into, SaveReadInfo& info);

class Game_SaveCache {
 public:
  // Forgets every snapshot and what is known of the files (not the
  // changed list).
  void Clear();

  // The save command: copies the live game into the slot's snapshot and
  // writes the file. True while a replay plays back (nothing is saved).
  bool SaveToSlot(std::int32_t slot, const std::string& stem);
  // apply: load into the running game. replay (without apply): restart the
  // game and play back the save's input replay. Neither: a quiet read into
  // the cache, answered from what the cache knows when it can.
  bool LoadFromSlot(std::int32_t slot, bool apply, bool replay, const std::string& stem);

  // One variable of a save, read from the cached snapshot (read from the
  // file the first time). Negative slots, variables bound to a running
  // event and missing saves read 0 or "".
  std::int32_t ReadSlotInt(std::int32_t slot, std::int32_t variableId, const std::string& stem);
  std::string ReadSlotString(std::int32_t slot, std::int32_t variableId, const std::string& stem);
  // Writes one variable into the cached snapshot and marks it changed; a
  // save that does not exist yet is made (an empty file at once, the whole
  // save at the next flush).
  void WriteSlotInt(std::int32_t slot, std::int32_t variableId, std::int32_t value, const std::string& stem);
  void WriteSlotString(std::int32_t slot, std::int32_t variableId, const std::string& value, const std::string& stem);

  // Writes every changed snapshot. A save that could not be written stays
  // marked changed and is tried again at the next flush. True.
  bool FlushDirty();

  // The game's title as a short string and the current save version, which
  // also becomes the cursor's version.
  static void WriteTitleAndVersion(SaveDataCursor& cursor);
  // Reads the title and version into `info` (the version becomes the
  // cursor's). False, with the reason in `refusal`, for data that ends
  // first, a save of another game or one of a newer version.
  static bool CheckTitleAndVersion(SaveDataCursor& cursor, SaveReadInfo& info, SaveReadResult& refusal);

  // Writes the snapshot of `fileName` to that file. With `reportErrors`
  // a failure is shown in the error report.
  bool WriteFile(bool reportErrors, const std::string& fileName);

  // What the cache knows, for tests and the debug screens.
  bool Holds(const std::string& fileName) const { return entries_.count(fileName) != 0; }
  bool KnownToExist(const std::string& fileName) const;
  bool KnownMissing(const std::string& fileName) const;
  bool IsDirty(const std::string& fileName) const;
  Game_SaveSnapshot* Find(const std::string& fileName);
  // The snapshot whose system state `state` is; null for any other.
  Game_SaveSnapshot* HoldingState(const Game_SystemState* state);

 private:
  enum class ReadResult { kRead, kMissing, kFailed };
  Game_SaveSnapshot& Entry(const std::string& fileName);
  void ResetEntry(const std::string& fileName);
  // Reads and checks the file into its snapshot; reports damaged and
  // foreign saves.
  ReadResult ReadIntoEntry(const std::string& fileName, std::vector<std::uint8_t>& bytes, SaveReadInfo& info);
  // The file name of a slot write, with the save read into the cache or a
  // fresh snapshot begun; nullopt when the write is refused.
  std::optional<std::string> PrepareSlotWrite(std::int32_t slot, std::int32_t variableId, bool intOnlyRanges,
                                              const std::string& stem);
  void MarkWritten(const std::string& fileName);
  static bool RefusedInOtherSave(std::int32_t variableId, bool intOnlyRanges);

  std::map<std::string, std::unique_ptr<Game_SaveSnapshot>> entries_;
  std::map<std::string, bool> exists_;
  std::map<std::string, bool> missing_;
  std::map<std::string, std::int32_t> dirty_;
  std::string currentFileName_;
};

// The one cache of the running game.
Game_SaveCache& SaveCache();
// An empty cache. Called at every return to the title (after its changed
// saves were written) and by tests.
void SaveCache_Reset();

}  // namespace GameRuntime
