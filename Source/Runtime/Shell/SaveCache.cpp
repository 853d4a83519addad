#include "Runtime/Shell/SaveCache.h"

#include <utility>

#include "DxGraphics.h"
#include "DxSystem.h"
#include "Runtime/Catalog/MessageCatalog.h"
#include "Runtime/Data/BasicSettings.h"
#include "Runtime/Data/CommonEvent.h"
#include "Runtime/Data/DataFile.h"
#include "Runtime/Data/FileReplace.h"
#include "Runtime/Data/RuntimeFormat.h"
#include "Runtime/Data/RuntimeGlobals.h"
#include "Runtime/Data/RuntimeHelpers.h"
#include "Runtime/Data/RuntimeText.h"
#include "Runtime/Event/ErrorPosition.h"
#include "Runtime/Event/Interpreter.h"
#include "Runtime/Event/Precompiler.h"
#include "Runtime/Event/SystemValues.h"
#include "Runtime/Map/RunState.h"
#include "Runtime/Picture/FontCache.h"
#include "Runtime/Picture/GraphicCache.h"
#include "Runtime/Picture/PictureRecord.h"
#include "Runtime/Shell/CommonEventNames.h"
#include "Runtime/Shell/ErrorReport.h"
#include "Runtime/Shell/GameMain.h"
#include "Runtime/Shell/GraphicsReload.h"
#include "Runtime/Shell/ReplayState.h"
#include "Runtime/Shell/SaveDataCursor.h"
#include "Runtime/Shell/SaveFile.h"
#include "Runtime/Shell/SoundManager.h"
#include "standin/kernel32.h"

namespace GameRuntime {

namespace {

// Engine values the save code uses: whether a variable database is held,
// the last slot saved or loaded, and whether tile layers stay out of the
// file.
constexpr std::int32_t kEvSavedVariableDb = 24;
constexpr std::int32_t kEvLastSlot = 25;
constexpr std::int32_t kEvLayersLeftOut = 127;

// Variables bound to the running event have no meaning in another save:
// the map event's self variables and the relative common-event range.
bool InRange(std::int32_t id, std::int32_t first) { return id >= first && id < first + 100000; }
constexpr std::int32_t kBoundMapEventSelf = 1100000;
constexpr std::int32_t kBoundCommonSelf = 1600000;

std::unique_ptr<Game_SaveCache> g_Cache;

std::string FullPath(const std::string& fileName) { return GameFolderPath() + fileName; }

void ReportDamaged() {
  ShowErrorReport(true, LocalizeMessage(u"セーブデータが破損しています、.brokenファイルに置き換えました"), "", "");
}

}  // namespace

// ---- Snapshot ------------------------------------------------------------------------------

Game_SaveSnapshot::Game_SaveSnapshot() : variables(&systemState) { pictures.Clear(false); }

void Game_SaveSnapshot::TakeLiveGame() {
  variables = LiveVariables();
  systemState = LiveSystemState();
  systemState.waitingEffects = SoundManager().WaitingEffects();
  map = CurrentMap();
  party = GameParty();
  pictures = LivePictures();
  variableDb = VariableDatabase;
  lostVariableDbCells.clear();
  Bind();
}

bool Game_SaveSnapshot::BuildBody(std::vector<std::uint8_t>& body) {
  systemState.values[kEvSavedVariableDb] = 1;
  SaveDataCursor cursor;
  bool whole = true;
  for (bool measure : {true, false}) {
    cursor.BeginWrite(measure);
    const std::uint8_t header[kSaveHeaderSize] = {};
    cursor.WriteBytes(header, sizeof header);
    cursor.PutByte(kSaveBodyMark);
    Game_SaveCache::WriteTitleAndVersion(cursor);
    map.WriteSave(cursor, systemState.values[kEvLayersLeftOut] != 0);
    systemState.WriteSave(cursor);
    variables.WriteSave(cursor);
    party.WriteSave(cursor);
    whole = pictures.WriteSave(cursor) && whole;
    cursor.databaseSaveMode = true;
    WriteVariableDbSaveSection(cursor, variableDb);
    cursor.databaseSaveMode = false;
    cursor.PutByte(kSaveNoReplayMark);
    cursor.PutByte(kSaveBodyMark);
  }
  body = cursor.Bytes();
  return whole;
}

void Game_SaveCache::WriteTitleAndVersion(SaveDataCursor& cursor) {
  cursor.PutShortString(GameBasicSettings().GameTitle());
  cursor.PutInt16(static_cast<std::int16_t>(kCurrentSaveVersion));
  cursor.formatVersion = kCurrentSaveVersion;
}

bool Game_SaveCache::CheckTitleAndVersion(SaveDataCursor& cursor, SaveReadInfo& info, SaveReadResult& refusal) {
  std::int16_t savedVersion = 0;
  if (!cursor.GetShortString(info.title) || !cursor.GetInt16(savedVersion)) {
    refusal = SaveReadResult::kCut;
    return false;
  }
  cursor.formatVersion = info.version = savedVersion;
  if (info.title != GameBasicSettings().GameTitle()) {
    refusal = SaveReadResult::kOtherGame;
    return false;
  }
  if (savedVersion > kCurrentSaveVersion) {
    refusal = SaveReadResult::kNewerVersion;
    return false;
  }
  return true;
}

bool Game_SaveSnapshot::ReadSaveBody(SaveDataCursor& cursor, bool apply) {
  if (apply) return ReadIntoLiveGame(cursor);
  map.Reset();
  pictures.Clear(false);
  // Cells of the variable database that the game's files no longer hold
  // are reported by the load that takes the save into the game, or by a
  // write that puts the snapshot over the file, not by every look into it
  // (a save menu reads each slot again and again).
  lostVariableDbCells.clear();
  const bool ok = map.ReadSave(cursor, false) && systemState.ReadSave(cursor) && variables.ReadSave(cursor, false) &&
                  party.ReadSave(cursor) && pictures.RestoreAfterLoad(cursor, false) &&
                  ReadVariableDbFromSave(cursor, variableDb, &lostVariableDbCells) != 0 && replay.ReadSave(cursor) != 0;
  Bind();
  // A section that refuses a count without a cut is damaged all the same.
  if (!ok) cursor.SetShortData();
  return ok;
}

// ---- Cache: what it knows ------------------------------------------------------------------

namespace {
bool Lookup(const std::map<std::string, bool>& table, const std::string& name) {
  const auto found = table.find(name);
  return found != table.end() && found->second;
}
}  // namespace

bool Game_SaveCache::KnownToExist(const std::string& fileName) const { return Lookup(exists_, fileName); }
bool Game_SaveCache::KnownMissing(const std::string& fileName) const { return Lookup(missing_, fileName); }
bool Game_SaveCache::IsDirty(const std::string& fileName) const {
  const auto found = dirty_.find(fileName);
  return found != dirty_.end() && found->second == 1;
}

Game_SaveSnapshot* Game_SaveCache::Find(const std::string& fileName) {
  const auto found = entries_.find(fileName);
  return found != entries_.end() ? found->second.get() : nullptr;
}

Game_SaveSnapshot* Game_SaveCache::HoldingState(const Game_SystemState* state) {
  for (const auto& [name, entry] : entries_)
    if (entry != nullptr && &entry->systemState == state) return entry.get();
  return nullptr;
}

Game_SaveSnapshot& Game_SaveCache::Entry(const std::string& fileName) {
  std::unique_ptr<Game_SaveSnapshot>& slot = entries_[fileName];
  if (!slot) slot = std::make_unique<Game_SaveSnapshot>();
  return *slot;
}

void Game_SaveCache::ResetEntry(const std::string& fileName) {
  entries_[fileName] = std::make_unique<Game_SaveSnapshot>();
}

void Game_SaveCache::Clear() {
  entries_.clear();
  exists_.clear();
  missing_.clear();
}

// ---- Writing -------------------------------------------------------------------------------

namespace {

void ReportSaveNotWritten(const std::string& fileName) {
  ShowErrorReport(
      false,
      LocalizeMessage(u"エラー\uFF1Aセーブデータが保存できませんでした、ファイルのアクセス権限を確認してください"),
      fileName, FormatErrorPosition());
}

}  // namespace

bool Game_SaveCache::WriteFile(bool reportErrors, const std::string& fileName) {
  if (fileName.empty() || !IsPathInsideGameFolder(fileName)) return false;
  Game_SaveSnapshot& entry = Entry(fileName);
  std::vector<std::uint8_t> bytes;
  if (!entry.BuildBody(bytes)) {
    // A save that would come back with pictures missing is not written:
    // the old file stays as it was.
    if (reportErrors) {
      ShowErrorReport(false, LocalizeMessage(u"【セーブエラー】"),
                      FormatMessageUtf8("%s (pictures: %d > %d)", fileName.c_str(),
                                        static_cast<int>(entry.pictures.pictures.size()), kMostSavedPictures),
                      FormatErrorPosition());
    }
    return false;
  }
  std::uint8_t seeds[3];
  DrawSaveSeeds(seeds);
  SealSaveFile(bytes, seeds, standin::GetTickCount());
  // A game shipped without its save folder gets one at the first save.
  CreateFoldersOnPath(GameFolderPath(), fileName);
  if (!WriteFileReplacing(Utf8ToWide(FullPath(fileName).c_str()), bytes.data(), bytes.size())) {
    // The old save is untouched and the snapshot stays marked as changed.
    if (reportErrors) {
      if (standin::GetLastError() == standin::ERROR_DISK_FULL) {
        ShowErrorReport(true, LocalizeMessage(u"セーブ処理エラー\uFF1Aハードディスク容量が足りませんでした"),
                        LocalizeMessage(u"不要なデータを削除して、ファイル容量を増やしてください"),
                        FormatErrorPosition());
      } else {
        ReportSaveNotWritten(fileName);
      }
    }
    return false;
  }
  exists_[fileName] = true;
  missing_[fileName] = false;
  dirty_[fileName] = 0;
  return true;
}

bool Game_SaveCache::SaveToSlot(std::int32_t slot, const std::string& stem) {
  if (ReplayPlayingFlag != 0) return true;
  const std::optional<std::string> name = SaveSlotFileName(slot, stem);
  if (!name) {
    if (g_Shell.testPlay != 0 && slot >= 0) {
      ShowErrorReport(
          true,
          LocalizeMessage(u"[セーブ処理] \uFF83\uFF7D\uFF84専用\uFF74\uFF97\uFF70:絶対\uFF71\uFF84\uFF9E"
                          u"\uFF9A\uFF7D指定か上位\uFF8C\uFF6B\uFF99\uFF80\uFF9E指定(..)が行われています。"),
          LocalizeMessage(u"ゲームフォルダ外部にはファイル出力できません。"), FormatErrorPosition());
    }
    return false;
  }
  Game_SaveSnapshot& entry = Entry(*name);
  entry.TakeLiveGame();
  // A page change the live map takes at its next update is taken by the
  // copy now: the save holds no page numbers, and a load finds each event's
  // page by the saved variables alone.
  if (entry.map.pageRefresh != 0) entry.map.RefreshEventPages();
  entry.systemState.values[kEvLastSlot] = slot;
  if (!WriteFile(true, *name)) return false;
  // The running game reads the slot it saved last as the loaded save would.
  LiveSystemState().values[kEvLastSlot] = slot;
  return true;
}

bool Game_SaveCache::FlushDirty() {
  for (auto it = dirty_.begin(); it != dirty_.end();) {
    // A save that cannot be written now keeps its mark and is tried again.
    // A mark without its snapshot has nothing to write.
    if (it->second != 1 || !Holds(it->first) || WriteFile(false, it->first)) {
      it = dirty_.erase(it);
    } else {
      ++it;
    }
  }
  return true;
}

// ---- Reading -------------------------------------------------------------------------------

SaveReadResult ReadSaveBytes(std::vector<std::uint8_t>& bytes, Game_SaveSnapshot& into, SaveReadInfo& info) {
  if (UnsealSaveFile(bytes, info.utf8) == SaveUnsealResult::kTooShort) return SaveReadResult::kCut;
  SaveDataCursor cursor;
  cursor.BeginRead(bytes);
  cursor.textIsUtf8 = info.utf8;
  cursor.Skip(kSaveHeaderSize);
  std::uint8_t mark = 0;
  if (!cursor.GetByte(mark)) return SaveReadResult::kCut;
  if (mark != kSaveBodyMark) return SaveReadResult::kWrongMark;

  SaveReadResult refusal = SaveReadResult::kRead;
  if (!Game_SaveCache::CheckTitleAndVersion(cursor, info, refusal)) return refusal;
  info.sectionsStart = cursor.Position();

  into.systemState.values[kEvSavedVariableDb] = 0;
  const bool read = into.ReadSaveBody(cursor, false);
  if (!read || cursor.ShortData() || static_cast<std::int64_t>(bytes.size()) - kSaveSpareTail > cursor.Position())
    return SaveReadResult::kDamaged;
  if (!cursor.GetByte(mark)) return SaveReadResult::kCut;
  if (mark != kSaveBodyMark) return SaveReadResult::kWrongMark;
  if (!SaveCheckHolds(bytes, static_cast<std::size_t>(cursor.Position()))) return SaveReadResult::kBadCheck;
  into.Bind();
  into.systemState.values[kEvSavedVariableDb] = 1;
  return SaveReadResult::kRead;
}

Game_SaveCache::ReadResult Game_SaveCache::ReadIntoEntry(const std::string& fileName, std::vector<std::uint8_t>& bytes,
                                                         SaveReadInfo& info) {
  currentFileName_ = fileName;
  const std::string path = FullPath(fileName);
  if (!ReadDataFileWhole(path, bytes)) {
    missing_[fileName] = true;
    return ReadResult::kMissing;
  }
  missing_[fileName] = false;

  ResetEntry(fileName);
  // The reader works on a copy: a load into the game reads the plain bytes
  // a second time.
  std::vector<std::uint8_t> work = bytes;
  const SaveReadResult result = ReadSaveBytes(work, Entry(fileName), info);
  bytes = std::move(work);
  switch (result) {
    case SaveReadResult::kRead: exists_[fileName] = true; return ReadResult::kRead;
    case SaveReadResult::kCut: break;
    case SaveReadResult::kWrongMark:
      // Not a save body: moved aside as a damaged save is, so that the
      // report says what was done and the slot reads as empty from now on
      // (left in place, every look into the slot would read and report it
      // again).
    case SaveReadResult::kDamaged:
      ResetEntry(fileName);
      RenameDamagedFile(path.c_str());
      ReportDamaged();
      break;
    case SaveReadResult::kBadCheck:
      // As every checked file of the game whose sum fails: the file is moved
      // aside and the program ends. Nothing of the snapshot read from it is
      // kept or written back, so no other file changes.
      ResetEntry(fileName);
      dirty_.erase(fileName);
      FailDamagedDataFile(path.c_str());
    case SaveReadResult::kOtherGame:
    case SaveReadResult::kNewerVersion: {
      ResetEntry(fileName);
      const std::string moved = RenameFileAside(path.c_str(), ".anotherGame");
      const std::string movedName =
          moved.size() > GameFolderPath().size() ? moved.substr(GameFolderPath().size()) : moved;
      const std::string detail =
          result == SaveReadResult::kOtherGame
              ? FormatMessageUtf8(
                    LocalizeMessage(
                        u"異なるゲーム「%s」のセーブデータをロードしようとしました。セーブファイル名を変更します"),
                    info.title.c_str())
              : std::string(LocalizeMessage(u"新しい実行ファイルで生成されたセーブデータをロードしようとしました。\n"
                                            u"読み込めないためセーブファイル名を変更します。"));
      ShowErrorReport(true, LocalizeMessage(u"【セーブエラー】"), detail,
                      FormatMessageUtf8(LocalizeMessage(u"ファイル 「%s」 を削除して下さい"), movedName.c_str()));
      break;
    }
  }
  return ReadResult::kFailed;
}

bool Game_SaveSnapshot::ReadIntoLiveGame(SaveDataCursor& cursor) {
  const std::int32_t version = cursor.formatVersion;
  Game_RunState& run = RunState();
  // A save without a variable database cannot stand in for the game: the
  // game ends, before anything of the running game was replaced.
  if (variableDb.TypeCount() == 0) {
    run.reloadPending = 0;
    run.mode = kGameModeRunning;
    ShowErrorReport(
        true,
        LocalizeMessage(u"マップならびに可変DB情報が保存されていないセーブデータをロードしました、ゲームを終了します"),
        "", "");
    run.mode = kGameModeQuit;
    ExitProgram();
  }

  // The parallel common events of the old game stop here.
  CurrentMap().runners.clear();
  SoundManager().Play(0, -1, 0, 0, 0);
  SoundManager().Play(1, -1, 0, 0, 0);
  if (GameLib::LibraryRunState.initialized != 0) {
    // The old screen in buffer A is no graph of the saved game: the screen
    // held for the next transition (command 161), or the one a running
    // transition fades away. It is kept aside while every graph goes and
    // the new buffer A takes it back, so the load's transition fades in
    // from what the player saw on every renderer. A still of command 177
    // is not kept: the fresh system state below shows the loaded map.
    OwnedSoftImage oldScreen;
    std::swap(oldScreen.handle, run.keptScreenA.handle);
    DeleteAllGameGraphs();
    run.CreateScreenBuffers(&oldScreen);
    SelectLanguageFonts();
    Game_FontCache::Flush();
    LoadIconGraphics();
  }
  // From here the next frame rebuilds what depends on the new state, and
  // the error report stays silent while the save is applied: the game the
  // reports would speak of is half replaced.
  run.reloadPending = 1;
  run.reloadAfterLoad = 1;
  CurrentMap().Reset();

  LiveSystemState() = Game_SystemState();
  ResetLiveVariables();
  LiveVariables().systemState = &LiveSystemState();
  // The frame skip in force outlasts the load (the save's copy is not
  // read), and so does the share of frames drawn.
  SetSystemValue(LiveVariables(), kEvFrameSkip, LiveSystemState().values[kEvFrameSkip]);
  GameParty() = Game_Player();
  VariableDatabase = Game_Database(DatabaseKind_Variable);
  LivePictures().Clear(true);
  if (g_Shell.testPlay != 0) {
    // Common events edited during test play take effect with the load.
    if (CommonEventList().empty()) CommonEventList().assign(1, CommonEvent());
    LoadCommonEvents();
    RefillCommonEventNames();
  }

  SoundManager().StopSoundEffects(-1);
  LoadDatabases(false);
  LinkDatabases();

  Game_SystemState& state = LiveSystemState();
  bool ok = CurrentMap().ReadSave(cursor, true) && state.ReadSave(cursor) &&
            LiveVariables().ReadSave(cursor, true) && GameParty().ReadSave(cursor) &&
            LivePictures().RestoreAfterLoad(cursor, true);
  // Saved cells of the variable database that the game's files have no
  // place for any more are reported once the loaded game runs.
  HoldErrorReports(true);
  ok = ok && ReadVariableDbFromSave(cursor, VariableDatabase) != 0;
  HoldErrorReports(false);
  state.ApplyLoadedSettings(version);
  LiveVariables().systemState = &state;
  CurrentMap().ResumeEventsAfterLoad(version);
  CurrentMap().pageRefresh = 1;
  Game_Player& leader = GameParty();
  if (leader.pageOptions.empty()) leader.pageOptions.resize(1);
  leader.pageOptions[0] = static_cast<std::uint8_t>(state.leaderImageNumber & 0xFF);
  run.SetTransitionMask(state.transitionNumber, state.transitionTime, state.transitionFlag != 0);
  ApplyRequestedFontFaces();
  if (g_Shell.testPlay == 0) run.infoDisplay = -10;
  GlobalInputReplay().ReadSave(cursor);
  // The prepared operands of the common events name cells of the store and
  // databases just rebuilt.
  PrecompileCommonEvents();
  return ok;
}

bool Game_SaveCache::LoadFromSlot(std::int32_t slot, bool apply, bool replay, const std::string& stem) {
  const std::optional<std::string> name = SaveSlotFileName(slot, stem);
  if (!name) return false;
  if (!apply && !replay) {
    if (KnownToExist(*name)) return true;
    if (KnownMissing(*name)) return false;
  }
  std::vector<std::uint8_t> bytes;
  SaveReadInfo info;
  if (ReadIntoEntry(*name, bytes, info) != ReadResult::kRead) return false;

  if (replay && !apply) {
    RunState().mode = kGameModeTitle;
    ReplayPlayingFlag = 1;
    ReplayEndedFlag = 0;
    GlobalInputReplay() = Entry(*name).replay;
    return true;
  }
  if (apply) {
    // The save was read and checked whole into the cache first, so a damaged
    // save never replaces part of the running game.
    SaveDataCursor cursor;
    cursor.BeginRead(std::move(bytes));
    cursor.textIsUtf8 = info.utf8;
    cursor.formatVersion = info.version;
    cursor.Skip(static_cast<std::size_t>(info.sectionsStart));
    Entry(*name).ReadSaveBody(cursor, true);
    LiveSystemState().values[kEvLastSlot] = slot;
    // Changed saves are written before their snapshots go.
    FlushDirty();
    Clear();
  }
  return true;
}

// ---- One variable of a save ----------------------------------------------------------------

bool Game_SaveCache::RefusedInOtherSave(std::int32_t variableId, bool intOnlyRanges) {
  return InRange(variableId, kBoundCommonSelf) || (intOnlyRanges && InRange(variableId, kBoundMapEventSelf));
}

std::int32_t Game_SaveCache::ReadSlotInt(std::int32_t slot, std::int32_t variableId, const std::string& stem) {
  if (slot < 0 || RefusedInOtherSave(variableId, true)) return 0;
  if (!LoadFromSlot(slot, false, false, stem)) return 0;
  Game_SaveSnapshot* entry = Find(*SaveSlotFileName(slot, stem));
  if (entry == nullptr) return 0;
  entry->Bind();
  return entry->variables.GetIntValue(variableId, &entry->variableDb);
}

std::string Game_SaveCache::ReadSlotString(std::int32_t slot, std::int32_t variableId, const std::string& stem) {
  if (slot < 0) return LocalizeMessage(u"ERROR -1番目以下のデータを読みに行っています");
  if (RefusedInOtherSave(variableId, false)) return {};
  if (!LoadFromSlot(slot, false, false, stem)) return {};
  Game_SaveSnapshot* entry = Find(*SaveSlotFileName(slot, stem));
  if (entry == nullptr) return {};
  entry->Bind();
  return entry->variables.GetStringValue(variableId, &entry->variableDb);
}

std::optional<std::string> Game_SaveCache::PrepareSlotWrite(std::int32_t slot, std::int32_t variableId,
                                                            bool intOnlyRanges, const std::string& stem) {
  // Negative slots name no file; they are refused as the reads refuse them.
  if (slot < 0 || RefusedInOtherSave(variableId, intOnlyRanges)) return std::nullopt;
  const std::optional<std::string> name = SaveSlotFileName(slot, stem);
  if (!name) return std::nullopt;
  // The save is read first, so that its other values are written back;
  // what the game's files have no place for is lost with this write.
  LoadFromSlot(slot, false, false, stem);
  if (Game_SaveSnapshot* read = Find(*name)) {
    const std::vector<LostSaveCells> lost = std::move(read->lostVariableDbCells);
    read->lostVariableDbCells.clear();
    for (const LostSaveCells& cells : lost) ReportLostSaveCells(cells);
  }
  // A folder in the file's place never takes the save: the write is refused
  // and reported now, rather than kept and tried again at every flush.
  const standin::DWORD attributes = standin::GetFileAttributesW(Utf8ToWide(FullPath(*name).c_str()));
  if (attributes != standin::INVALID_FILE_ATTRIBUTES && (attributes & standin::FILE_ATTRIBUTE_DIRECTORY) != 0) {
    ReportSaveNotWritten(*name);
    return std::nullopt;
  }
  if (!KnownToExist(*name)) {
    ResetEntry(*name);
    // An empty file made now shows at once whether the save can be written
    // at all; a file already there (one that would not load) is left alone
    // until the whole save replaces it. Its folder is made as for a save.
    CreateFoldersOnPath(GameFolderPath(), *name);
    const standin::HANDLE file =
        standin::CreateFileW(Utf8ToWide(FullPath(*name).c_str()), standin::GENERIC_WRITE, 0, nullptr,
                             standin::CREATE_NEW, standin::FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != standin::INVALID_HANDLE_VALUE) {
      standin::CloseHandle(file);
    } else if (standin::GetLastError() != standin::ERROR_FILE_EXISTS) {
      ReportSaveNotWritten(*name);
    }
  }
  return name;
}

void Game_SaveCache::MarkWritten(const std::string& fileName) {
  dirty_[fileName] = 1;
  missing_[fileName] = false;
  exists_[fileName] = true;
}

void Game_SaveCache::WriteSlotInt(std::int32_t slot, std::int32_t variableId, std::int32_t value,
                                  const std::string& stem) {
  const std::optional<std::string> name = PrepareSlotWrite(slot, variableId, true, stem);
  if (!name) return;
  Game_SaveSnapshot& entry = Entry(*name);
  entry.Bind();
  entry.variables.SetIntValue(variableId, value, &entry.variableDb);
  MarkWritten(*name);
}

void Game_SaveCache::WriteSlotString(std::int32_t slot, std::int32_t variableId, const std::string& value,
                                     const std::string& stem) {
  const std::optional<std::string> name = PrepareSlotWrite(slot, variableId, false, stem);
  if (!name) return;
  Game_SaveSnapshot& entry = Entry(*name);
  entry.Bind();
  entry.variables.SetStringValue(variableId, &entry.variableDb, value);
  MarkWritten(*name);
}

Game_SaveCache& SaveCache() {
  if (!g_Cache) g_Cache = std::make_unique<Game_SaveCache>();
  return *g_Cache;
}

void SaveCache_Reset() { g_Cache = std::make_unique<Game_SaveCache>(); }

}  // namespace GameRuntime
