#include "Runtime/Shell/SoundResume.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>

#include "Runtime/Data/Database.h"
#include "Runtime/Data/RuntimeGlobals.h"
#include "Runtime/Map/SystemState.h"
#include "Runtime/Shell/SoundManager.h"
#include "Runtime/Shell/SoundManagerInternal.h"

namespace GameRuntime {

namespace {

constexpr std::int32_t kStartedByName = -3;
constexpr std::int32_t kNotYetPlaying = -100;
constexpr std::int32_t kResumeFade = 20;

// The entry to play for music of `kind` (0 BGM, 1 BGS) saved as `entry`.
std::int32_t ResumeEntry(std::int32_t kind, std::int32_t entry, const std::string& file, const std::int32_t* play) {
  Game_SoundSlots& slots = SoundSlots();
  const std::int32_t row = slots.firstNamedSlot[kind];
  if (entry != kStartedByName && entry < row) return entry;
  if (file.empty() || row < 0) return -1;
  // The saved file goes back into the kind's first named slot, with the
  // volume, tempo and loop it was playing with.
  const std::int32_t type = kind + 1;
  if (SystemDatabase.GetDataCount(type) <= row) SystemDatabase.EnsureDataCount(type, row + 1);
  SystemDatabase.SetCellString(type, row, 0, file);
  for (std::int32_t field = 1; field <= 3; ++field) SystemDatabase.SetCellInt(type, row, field, play[field - 1]);
  Game_SoundManager& manager = SoundManager();
  manager.LoadByFileName(kind, row, file);
  const std::map<std::string, std::int32_t>& cache = Game_SoundManager::NameCache(kind);
  const auto cached = cache.find(DataFolderText() + file);
  manager.handleById[kind][row] = cached == cache.end() ? 0 : cached->second;
  // The ring goes on after the slot just filled, wherever it stood before
  // the load: the next name then takes another slot than the music's, and
  // empties this one as a name played in turn would.
  slots.namedSlotCounter[kind] = 1;
  return row;
}

}  // namespace

std::vector<WaitingSoundEffect> Game_SoundManager::WaitingEffects() const {
  std::vector<WaitingSoundEffect> waiting;
  for (std::size_t i = 0; i < seQueueHandle.size(); ++i) {
    // Below 0 an effect has started (a load stops those).
    if (i >= seQueueDelay.size() || seQueueDelay[i] < 0) continue;
    WaitingSoundEffect effect;
    effect.delay = seQueueDelay[i];
    effect.tag = i < seQueueTag.size() ? seQueueTag[i] : 0;
    const std::int32_t entry = i < seQueueEntry.size() ? seQueueEntry[i] : -1;
    if (seQueueHandle[i] != -1) {
      // An effect whose row is unknown cannot be named again.
      if (entry < 0) continue;
      effect.entry = entry;
      // What the row named when the effect was queued: a later sound given
      // by name may have emptied or refilled its named slot since.
      if (i < seQueueSound.size() && !seQueueSound[i].file.empty()) {
        effect.file = seQueueSound[i].file;
        effect.volume = seQueueSound[i].volume;
        effect.tempo = seQueueSound[i].tempo;
      } else {
        effect.file = soundmanager::EntryName(kSoundSe, entry);
        effect.volume = soundmanager::EntryInt(kSoundSe, entry, 1);
        effect.tempo = soundmanager::EntryInt(kSoundSe, entry, 2);
      }
      if (effect.file.empty()) continue;
    }
    waiting.push_back(std::move(effect));
  }
  return waiting;
}

void Game_SoundManager::QueueWaitingEffects(const std::vector<WaitingSoundEffect>& effects) {
  if (!soundmanager::EffectsEnabled()) return;
  for (const WaitingSoundEffect& effect : effects) {
    const std::int32_t delay = std::max(effect.delay, 0);
    if (effect.file.empty()) {
      Enqueue(-1, delay, effect.tag, -1);
      continue;
    }
    std::int32_t entry = effect.entry;
    if (!soundmanager::IsOrdinaryEntry(kSoundSe, entry) || soundmanager::EntryName(kSoundSe, entry) != effect.file) {
      entry = RunSoundCommand(kSoundSe, 0, 0, effect.volume, effect.tempo, 0, effect.file);
      if (entry < 0) continue;
    }
    PlaySe(entry, delay, effect.tag);
  }
}

void ResumeSavedMusic() {
  Game_SystemState& state = LiveSystemState();
  const std::int32_t bgm = state.bgmEntry;
  const std::int32_t bgs = state.bgsEntry;
  state.bgmEntry = state.bgsEntry = kNotYetPlaying;
  const std::int32_t bgmEntry = ResumeEntry(0, bgm, state.bgmFileName, state.bgmPlay);
  const std::int32_t bgsEntry = ResumeEntry(1, bgs, state.bgsFileName, state.bgsPlay);
  SoundManager().Play(0, bgmEntry, kResumeFade, 0, -1);
  SoundManager().Play(1, bgsEntry, kResumeFade, 0, -1);
  SoundManager().QueueWaitingEffects(state.waitingEffects);
  state.waitingEffects.clear();
}

}  // namespace GameRuntime
