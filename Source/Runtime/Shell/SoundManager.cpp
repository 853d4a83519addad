// The sound manager's record and cache: construction and resets, loading
// by database entry and by file name, MIDI preload, Ogg loop tags, release
// and purge.
#include <algorithm>
#include <string_view>
#include <vector>

#include "DxHandle.h"
#include "DxSound.h"
#include "Runtime/Catalog/MessageCatalog.h"
#include "Runtime/Data/DataFile.h"
#include "Runtime/Data/Database.h"
#include "Runtime/Data/RuntimeFormat.h"
#include "Runtime/Data/RuntimeGlobals.h"
#include "Runtime/Data/RuntimeHelpers.h"
#include "Runtime/Data/RuntimeText.h"
#include "Runtime/Event/ErrorPosition.h"
#include "Runtime/Shell/ErrorReport.h"
#include "Runtime/Shell/GameMain.h"
#include "Runtime/Shell/IniSettings.h"
#include "Runtime/Shell/MidiPlayer.h"
#include "Runtime/Shell/SoundManagerInternal.h"

namespace GameRuntime {

// Keeps the sounds the game has loaded, for the three kinds BGM, BGS and SE. A sound loaded by
// database entry is held in handleById, one loaded by file name in these path-keyed caches, and
// its frequency and loop points are stored under its library handle. MIDI music has no such
// handle: it goes to the MIDI player's list under its entry number plus 1. DeleteHandle is where a
// handle leaves the tables, the music fields and the effect queue together, and the release and
// purge methods go through it. The caches are static, so every manager object, even a temporary
// one, shares them.
std::map<std::string, std::int32_t> Game_SoundManager::bgmNameCache;
std::map<std::string, std::int32_t> Game_SoundManager::bgsNameCache;
std::map<std::string, std::int32_t> Game_SoundManager::seNameCache;

namespace {

// Must stay below the three name caches: its constructor and destructor both clear them, and
// objects in one source file are built in order of definition and destroyed in reverse.
Game_SoundManager g_SoundManager;
Game_SoundSlots g_SoundSlots;

// Limits where a loop tag may begin, in bytes from the start of the file; the tag's text and
// digits may run past it.
constexpr std::size_t kLoopTagWindow = 1000;

const char* ReadErrorTitle() { return LocalizeMessage(u"音声ファイル読み込みエラー"); }

// Decimal digits at `at` (no sign); stops at the first other byte or the
// end of the image, and at the largest int32 rather than overflowing.
std::int64_t TagNumber(const std::uint8_t* image, std::size_t size, std::size_t at) {
  // The first byte is tested here so that a sign gives 0: "LOOPSTART=-5" reads as 0. Testing `at`
  // first also keeps size - at from wrapping below.
  if (at >= size || image[at] < '0' || image[at] > '9') return 0;
  return DecimalValue(std::string_view(reinterpret_cast<const char*>(image) + at, size - at));
}

bool TagAt(const std::uint8_t* image, std::size_t size, std::size_t at, std::string_view tag) {
  // Needs at <= size, because the unsigned subtraction would wrap otherwise; the scan in
  // ReadOggLoopLength keeps to that.
  return size - at >= tag.size() && std::equal(tag.begin(), tag.end(), image + at);
}

}  // namespace

// ---- Shared helpers --------------------------------------------------------------------

namespace soundmanager {

// Several paths may carry one handle. With `all` false only the first match in path order goes,
// with `all` true every one.
void EraseHandleFromCache(std::map<std::string, std::int32_t>& cache, std::int32_t handle, bool all) {
  for (auto it = cache.begin(); it != cache.end();) {
    if (it->second == handle) {
      it = cache.erase(it);
      if (!all) return;
    } else {
      ++it;
    }
  }
}

// seAndBgm works like two bits: 1 is effects only, 2 music only, 3 both, and any other value turns
// both off.
bool MusicEnabled() { return IniSettings().seAndBgm == 2 || IniSettings().seAndBgm == 3; }
bool EffectsEnabled() { return IniSettings().seAndBgm == 1 || IniSettings().seAndBgm == 3; }

// Kinds count from 0 and their database types from 1, so BGM is type 1. The pointer leads into the
// database's own rows and must not be kept across a change of them.
const DatabaseRow* EntryRow(std::int32_t kind, std::int32_t entry) {
  const std::int32_t type = kind + 1;
  if (entry < 0 || entry >= SystemDatabase.GetDataCount(type)) return nullptr;
  return &SystemDatabase.typeData[static_cast<std::size_t>(type)].rows[static_cast<std::size_t>(entry)];
}

// Fields are read without the database's own reports: a missing row or
// field reads as empty or 0.
std::int32_t EntryInt(std::int32_t kind, std::int32_t entry, std::int32_t field) {
  const DatabaseRow* row = EntryRow(kind, entry);
  if (row == nullptr) return 0;
  const auto& codes = SystemDatabase.typeData[static_cast<std::size_t>(kind + 1)].fieldCodes;
  // A negative field becomes a huge number in the cast and is turned away here too. The code found
  // is not an index yet: the value's place in the row is the code minus kIntSlotBase.
  if (static_cast<std::size_t>(field) >= codes.size()) return 0;
  const std::int32_t code = codes[static_cast<std::size_t>(field)];
  if (!IsIntSlotCode(code) || static_cast<std::size_t>(code - kIntSlotBase) >= row->ints.size()) return 0;
  return row->ints[static_cast<std::size_t>(code - kIntSlotBase)];
}

// The file name is taken from field 0, which has to be a string field; anything else gives an
// empty name.
std::string EntryName(std::int32_t kind, std::int32_t entry) {
  const DatabaseRow* row = EntryRow(kind, entry);
  if (row == nullptr) return {};
  const auto& codes = SystemDatabase.typeData[static_cast<std::size_t>(kind + 1)].fieldCodes;
  if (codes.empty()) return {};
  const std::int32_t code = codes[0];
  if (!IsStringSlotCode(code) || static_cast<std::size_t>(code - kStringSlotBase) >= row->strings.size()) return {};
  return row->strings[static_cast<std::size_t>(code - kStringSlotBase)];
}

// Rows from firstNamedSlot on are lent to sounds given by file name. With 30 rows the limit is 20,
// so entries 0 to 19 are ordinary; with ten rows or fewer none is.
bool IsOrdinaryEntry(std::int32_t kind, std::int32_t entry) {
  return entry >= 0 && entry < g_SoundSlots.firstNamedSlot[kind];
}

// A path that ends in ".mid" or ".MID", or in a five-letter extension that
// begins with one of them.
bool HasMidiExtension(const std::string& path) {
  // Four characters back finds "a.mid"; five back finds "a.midi", of which only ".mid" is
  // compared. Mixed case such as ".Mid" does not match.
  for (std::size_t back : {4u, 5u}) {
    if (path.size() < back) continue;
    const std::string_view ext(path.data() + path.size() - back, 4);
    if (ext == ".mid" || ext == ".MID") return true;
  }
  return false;
}

// Shows the error itself, so a caller only has to stop when it gets false.
bool CheckSoundPath(const std::string& relativePath, const std::string& name) {
  if (ResolvesInsideGameFolder(relativePath)) return true;
  ShowErrorReport(true,
                  LocalizeMessage(u"エラー\uFF1Aゲームフォルダ外部にはファイル出力/読込はできません([./]も使えません)"),
                  name, FormatErrorPosition());
  return false;
}

}  // namespace soundmanager

using namespace soundmanager;

// ---- Life cycle --------------------------------------------------------------------------

Game_SoundManager::Game_SoundManager() { ClearNameCaches(); }

Game_SoundManager::~Game_SoundManager() {
  // This deletes every sound handle in the library, not just this object's. Assigning a temporary
  // manager therefore silences everything once the temporary ends.
  GameLib::DeleteAllSoundHandles();
  ClearNameCaches();
}

void Game_SoundManager::ClearNameCaches() {
  for (std::int32_t kind = 0; kind < 3; ++kind) NameCache(kind).clear();
}

Game_SoundManager& SoundManager() { return g_SoundManager; }
Game_SoundSlots& SoundSlots() { return g_SoundSlots; }

void Game_SoundManager::InitTables() {
  // One mark per BGM entry plus 20 spare: 1 is MIDI, 0 is not, and -1 is a MIDI file that
  // PreloadMidi could not read.
  midiKindById.assign(static_cast<std::size_t>(std::max(SystemDatabase.GetDataCount(1) + 20, 0)), 0);
  volumeScale = 2.5;
}

void Game_SoundManager::ResizeTables() {
  PurgeCache(true);
  // Every playback field as built; the temporary's end empties the shared
  // name caches.
  *this = Game_SoundManager();
  // Has to follow the assignment, which replaces midiKindById and volumeScale with those of a
  // fresh object.
  InitTables();
}

void RestartSoundManager() {
  Game_SoundManager& manager = g_SoundManager;
  // The play requests with entry -1 and the updates after them run while the old handles still
  // exist; only then are the handles deleted and the record replaced. The object itself stays in
  // place, so references from SoundManager() remain valid.
  for (std::int32_t kind = 0; kind < 3; ++kind) manager.Play(kind, -1, 0, 0, -1);
  for (int i = 0; i < 3; ++i) manager.Update();
  GameLib::DeleteAllSoundHandles();
  manager = Game_SoundManager();
  manager.InitTables();
  manager.Update();
  ResetNamedSoundSlots();
}

void ResetNamedSoundSlots() {
  for (std::int32_t kind = 0; kind < 3; ++kind) {
    const std::int32_t rows = SystemDatabase.GetDataCount(kind + 1);
    // The last ten rows of each type become the named slots. This depends on the row count, so it
    // has to run again when the database's size changes.
    g_SoundSlots.firstNamedSlot[kind] = rows - 10;
    g_SoundSlots.namedSlotCounter[kind] = 0;
  }
}

void SoundManager_ResetForTests() {
  g_SoundManager = Game_SoundManager();
  g_SoundSlots = Game_SoundSlots();
}

// ---- Loading -------------------------------------------------------------------------------

std::int32_t Game_SoundManager::CachedHandle(std::int32_t kind, std::int32_t entry) const {
  // Looks up with find so that asking adds no slot; 0 stands both for an unknown entry and for an
  // emptied one.
  const auto it = handleById[kind].find(entry);
  return it == handleById[kind].end() ? 0 : it->second;
}

// Returns 0 for a MIDI entry and for a failed load. The result 1 does not prove that a handle
// exists: it also covers entry -1, a kind switched off in the settings and a named slot.
// CachedHandle tells whether there is a sound.
std::uint8_t Game_SoundManager::LoadByDatabaseEntry(std::int32_t kind, std::int32_t entry) {
  if (entry == -1 || kind < 0 || kind > kSoundSe) return 1;
  if (kind == kSoundSe ? !EffectsEnabled() : !MusicEnabled()) return 1;
  if (kind == kSoundBgm && entry >= 0 && static_cast<std::size_t>(entry) < midiKindById.size() &&
      midiKindById[static_cast<std::size_t>(entry)] == 1) {
    return 0;
  }
  // Slots are filled by the command that names their file; negative
  // numbers are no entries at all.
  if (!IsOrdinaryEntry(kind, entry)) return 1;
  const bool music = kind != kSoundSe;
  // These two settings belong to the library, not to a handle, so they are set before each load;
  // the load before may have been of another kind.
  GameLib::SetSoundLoadMode(music ? 2 : 0);
  GameLib::SetSoundLoadIgnoreLoopPoints(music ? 0 : 1);
  // The lookup creates the slot with 0 if it is missing. A failure further down leaves that 0, so
  // the next call tries the file again.
  if (handleById[kind][entry] != 0) return 1;

  const std::int32_t type = kind + 1;
  const std::string name = EntryName(kind, entry);
  if (name.empty()) {
    ShowErrorReport(true, ReadErrorTitle(),
                    FormatMessageUtf8(LocalizeMessage(u"\uFF7C\uFF7D\uFF83\uFF91DB\uFF80\uFF72\uFF8C\uFF9F%d-%d "
                                                      u"のファイル名を読み込もうとしましたが空欄です。ファイル名を設定してください。"),
                                      type, entry),
                    FormatErrorPosition());
    return 0;
  }
  if (!CheckSoundPath(DataFolderText() + name, name)) return 0;
  const std::string path = FullDataFolderPath() + name;
  std::vector<std::uint8_t> image;
  if (!ReadDataFileWhole(path, image)) {
    ShowErrorReport(true, ReadErrorTitle(),
                    FormatMessageUtf8(LocalizeMessage(u"\uFF7C\uFF7D\uFF83\uFF91DB\uFF80\uFF72\uFF8C\uFF9F%d-%d:%s が見つかりません"),
                                      type, entry, path.c_str()),
                    FormatErrorPosition());
    return 0;
  }
  // Searches the whole name, not just its end, so "a.midi" is refused as well. It comes after the
  // read, so a missing file is reported as missing first.
  if (kind != kSoundBgm && (name.find(".mid") != std::string::npos || name.find(".MID") != std::string::npos)) {
    const char* title = kind == kSoundBgs ? LocalizeMessage(u"音声ファイル読み込みエラー  BGSにMIDIが設定されています")
                                          : LocalizeMessage(u"音声ファイル読み込みエラー\u3000SEにMIDIが設定されています");
    ShowErrorReport(true, title, name, FormatErrorPosition());
    return 0;
  }
  const int handle = GameLib::LoadSoundFromMemoryImage(image.data(), image.size(), 3, -1);
  // The library's refusal of the data is passed on as 0 without a report, unlike the failures
  // above.
  if (handle == -1) return 0;
  handleById[kind][entry] = handle;
  frequencyByHandle[handle] = GameLib::GetSoundHandleFrequency(handle);
  if (music) ReadOggLoopLength(handle, image.data(), image.size());
  return 1;
}

// Reports nothing back: a loaded sound is found afterwards in the name cache under the data
// folder's text plus the name. The slot number matters only for BGM.
void Game_SoundManager::LoadByFileName(std::int32_t kind, std::int32_t slot, const std::string& name) {
  if (kind < 0 || kind > kSoundSe) return;
  const std::string path = DataFolderText() + name;
  const bool midi = kind != kSoundSe && HasMidiExtension(path);
  // Set before the cache check because a slot is reused for different files: one that last held
  // MIDI must lose its mark even if the new file is already loaded.
  if (kind == kSoundBgm && slot >= 0 && static_cast<std::size_t>(slot) < midiKindById.size())
    midiKindById[static_cast<std::size_t>(slot)] = midi ? 1 : 0;
  std::map<std::string, std::int32_t>& cache = NameCache(kind);
  // A MIDI path skips this check, so its file is read anew on each call.
  if (!midi && cache.count(path) != 0) return;

  // Only a warning: loading goes on afterwards, and the break keeps it to one report per file.
  for (const char* image : {".png", ".PNG", ".jpg", ".JPG"}) {
    if (path.find(image) == std::string::npos) continue;
    ShowErrorReport(true, LocalizeMessage(u"音声ファイル読み込みエラー\u3000強制終了の可能性があります"),
                    FormatMessageUtf8(LocalizeMessage(u"\uFF7B\uFF73\uFF9D\uFF84\uFF9E:\uFF8C\uFF67\uFF72\uFF99「%s」は画像ファイルの可能性があります"),
                                      path.c_str()),
                    FormatErrorPosition());
    break;
  }
  if (!CheckSoundPath(path, name)) return;
  std::vector<std::uint8_t> image;
  if (!ReadDataFileWhole(GameFolderPath() + path, image)) {
    ShowErrorReport(true, ReadErrorTitle(),
                    FormatMessageUtf8(LocalizeMessage(u"\uFF7B\uFF73\uFF9D\uFF84\uFF9E:\uFF8C\uFF67\uFF72\uFF99「%s」が見つかりません\n"),
                                      path.c_str()),
                    "");
    return;
  }
  const bool music = kind != kSoundSe;
  GameLib::SetSoundLoadMode(music ? 2 : 0);
  GameLib::SetSoundLoadIgnoreLoopPoints(music ? 0 : 1);
  if (kind == kSoundBgm) {
    if (midi) {
      MidiPlayer_AddListFromMemory(image.data(), image.size(), 1, slot + 1);
      return;
    }
    // The slot may still have a MIDI from an earlier name in the player's list, so that item goes
    // before an ordinary sound takes the slot.
    MidiPlayer_DeleteListItem(slot + 1);
  }
  const int handle = GameLib::LoadSoundFromMemoryImage(image.data(), image.size(), 3, -1);
  if (handle == -1) return;
  cache[path] = handle;
  frequencyByHandle[handle] = GameLib::GetSoundHandleFrequency(handle);
  // A BGS given by name keeps the loop point of its file only through the
  // library's own reading of it.
  if (kind == kSoundBgm) ReadOggLoopLength(handle, image.data(), image.size());
}

// LOOPSTART=1000 with LOOPLENGTH=5000 stores loop point 1000 and loop end 6000. A tag that is
// missing or 0 stores nothing, and when a tag occurs twice the later one counts.
void Game_SoundManager::ReadOggLoopLength(std::int32_t handle, const std::uint8_t* image, std::size_t size) {
  std::int64_t start = 0;
  std::int64_t length = 0;
  const std::size_t end = std::min(size, kLoopTagWindow);
  for (std::size_t i = 0; i < end; ++i) {
    if (image[i] != 'L') continue;
    if (TagAt(image, size, i, "LOOPSTART=")) start = TagNumber(image, size, i + 10);
    else if (TagAt(image, size, i, "LOOPLENGTH=")) length = TagNumber(image, size, i + 11);
  }
  if (start != 0) loopPointByHandle[handle] = start;
  // The end is worked out after the whole scan, so the two tags may come in either order; without
  // LOOPSTART the end equals the length.
  if (length != 0) loopEndByHandle[handle] = start + length;
}

void Game_SoundManager::PreloadMidi() {
  if (midiKindById.empty()) InitTables();
  // Named slots are left out because LoadByFileName puts their MIDI in the list when a command
  // names the file.
  const std::int32_t ordinary = std::min(g_SoundSlots.firstNamedSlot[kSoundBgm], SystemDatabase.GetDataCount(1));
  for (std::int32_t entry = 0; entry < ordinary && static_cast<std::size_t>(entry) < midiKindById.size(); ++entry) {
    const std::string name = EntryName(kSoundBgm, entry);
    const std::size_t n = name.size();
    // Accepts just the exact four-character endings, so "a.midi", which HasMidiExtension takes, is
    // passed over here.
    if (n < 4 || (name.compare(n - 4, 4, ".mid") != 0 && name.compare(n - 4, 4, ".MID") != 0)) continue;
    std::vector<std::uint8_t> image;
    const bool found = ResolvesInsideGameFolder(DataFolderText() + name) && ReadDataFileWhole(FullDataFolderPath() + name, image);
    if (!found) {
      ShowErrorReport(true, LocalizeMessage(u"MIDI読み込みエラー"),
                      FormatMessageUtf8(LocalizeMessage(u"[初期化]MIDIファイル Type%d-%d:%s が見つかりません\n"), 1, entry,
                                        name.c_str()),
                      "");
      midiKindById[static_cast<std::size_t>(entry)] = -1;
      continue;
    }
    if (g_Shell.midiAvailable != 0) MidiPlayer_AddListFromMemory(image.data(), image.size(), 1, entry + 1);
    // Marked even if no MIDI device is available, so that LoadByDatabaseEntry does not hand the
    // file to the ordinary sound loader.
    midiKindById[static_cast<std::size_t>(entry)] = 1;
  }
  midiPreloaded = 1;
}

// ---- Release and purge ------------------------------------------------------------------------

void Game_SoundManager::DeleteHandle(std::int32_t handle) {
  // 0 is an empty slot and negative numbers are no handles, so callers may pass a slot's value
  // unchecked.
  if (handle <= 0) return;
  GameLib::StopSoundHandle(handle, 0);
  GameLib::Handle_Delete(handle);
  frequencyByHandle.erase(handle);
  loopPointByHandle.erase(handle);
  loopEndByHandle.erase(handle);
  // No field keeps the deleted handle: a slot released or a name reloaded
  // may take the music that plays or fades out, and the library may give
  // the number to a later sound.
  for (std::int32_t* music : {&currentBgm, &fadingBgm, &currentBgs, &fadingBgs})
    if (*music == handle) *music = 0;
  // Slots are set to 0 and not erased: ReleaseHandle and PurgeCache call this while walking the
  // same tables, and an erase would break their loops.
  for (auto& table : handleById)
    for (auto& slot : table)
      if (slot.second == handle) slot.second = 0;
  // A name that kept the number would count as loaded and hand the dead
  // sound to its next play.
  for (std::int32_t kind = 0; kind < 3; ++kind) EraseHandleFromCache(NameCache(kind), handle, true);
  // Effects still waiting in the queue, or kept for a stop of all effects,
  // go with their sound: a later start or release would reach a dead
  // number, or a sound that the library gave the number to since.
  for (std::size_t i = seQueueHandle.size(); i-- > 0;) {
    // The loop runs from the back because dropping an element moves only those behind it, which
    // have been checked already.
    if (seQueueHandle[i] == handle) DropQueued(i);
  }
  std::erase(replacedNamedSe, handle);
}

// The queue is a set of parallel lists, so one effect must leave all of them at the same index.
// The entry and sound lists may be shorter than the others, hence their own checks.
void Game_SoundManager::DropQueued(std::size_t i) {
  seQueueHandle.erase(seQueueHandle.begin() + static_cast<std::ptrdiff_t>(i));
  seQueueDelay.erase(seQueueDelay.begin() + static_cast<std::ptrdiff_t>(i));
  seQueueTag.erase(seQueueTag.begin() + static_cast<std::ptrdiff_t>(i));
  if (i < seQueueEntry.size()) seQueueEntry.erase(seQueueEntry.begin() + static_cast<std::ptrdiff_t>(i));
  if (i < seQueueSound.size()) seQueueSound.erase(seQueueSound.begin() + static_cast<std::ptrdiff_t>(i));
}

// Pass a real handle: 0 would match any emptied slot.
bool Game_SoundManager::HeldByTable(std::int32_t kind, std::int32_t handle) const {
  for (const auto& slot : handleById[kind])
    if (slot.second == handle) return true;
  for (const auto& slot : NameCache(kind))
    if (slot.second == handle) return true;
  return false;
}

void Game_SoundManager::ReleaseHandle(std::int32_t kind, std::int32_t handle) {
  if (handle == 0 || kind < 0 || kind > kSoundSe) return;
  // Music now playing is kept, but only when the handle is released under its own kind.
  if ((kind == kSoundBgm && handle == currentBgm) || (kind == kSoundBgs && handle == currentBgs)) return;
  const std::int32_t rows = SystemDatabase.GetDataCount(kind + 1);
  for (auto& [entry, cached] : handleById[kind]) {
    if (entry < 0 || entry >= rows || cached != handle) continue;
    cached = 0;
    DeleteHandle(handle);
    break;
  }
  // After DeleteHandle no name is left to erase; this step counts when no database row held the
  // handle.
  EraseHandleFromCache(NameCache(kind), handle, false);
}

// Gives 1 only if a sound was deleted. Current music is protected, but music that is fading out is
// not and stops at once.
std::uint8_t Game_SoundManager::ReleaseCached(std::int32_t kind, std::int32_t entry) {
  if (entry < 0 || kind < 0 || kind > kSoundSe) return 0;
  const std::int32_t handle = CachedHandle(kind, entry);
  if (handle == 0 || handle == currentBgm || handle == currentBgs) return 0;
  // A named slot's file goes from the name cache with its sound, found by
  // the sound rather than by the slot's name: the ring may have emptied
  // that name already.
  DeleteHandle(handle);
  return 1;
}

std::uint8_t Game_SoundManager::PurgeCache(bool all) {
  for (std::int32_t kind = 0; kind < 3; ++kind) {
    for (auto& [entry, handle] : handleById[kind]) {
      if (handle == 0) continue;
      if (!all) {
        if (GameLib::CheckSoundHandlePlaying(handle) != 0) continue;
        // A queued effect is not playing yet and would look idle, so the queue is searched before
        // its sound is given up.
        if (kind == kSoundSe && std::find(seQueueHandle.begin(), seQueueHandle.end(), handle) != seQueueHandle.end())
          continue;
      }
      // `handle` refers to the slot itself, so the number is copied before the slot is cleared;
      // otherwise DeleteHandle would receive 0 and do nothing.
      const std::int32_t gone = handle;
      handle = 0;
      DeleteHandle(gone);
    }
  }
  if (all) {
    // The loop above visits only sounds held by an entry; this also removes those known by file
    // name alone, after which their cached names must go too.
    GameLib::DeleteAllSoundHandles();
    ClearNameCaches();
  }
  return 1;
}

}  // namespace GameRuntime
