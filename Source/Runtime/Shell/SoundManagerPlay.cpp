// The sound manager's playback: play requests, the per-frame fades and
// effect queue, sounds given by file name and the engine-value changes.
#include <algorithm>
#include <cmath>

#include "DxHandle.h"
#include "DxSound.h"
#include "DxSystem.h"
#include "Runtime/Data/BasicSettings.h"
#include "Runtime/Data/Database.h"
#include "Runtime/Data/NumberConversion.h"
#include "Runtime/Data/RuntimeGlobals.h"
#include "Runtime/Data/RuntimeHelpers.h"
#include "Runtime/Map/SystemState.h"
#include "Runtime/Shell/FrameTiming.h"
#include "Runtime/Shell/GameMain.h"
#include "Runtime/Shell/MidiPlayer.h"
#include "Runtime/Shell/SoundManagerInternal.h"

namespace GameRuntime {

using namespace soundmanager;

namespace {

constexpr std::int32_t kMusicSettingValue[2] = {100, 101};
constexpr std::int32_t kSeSettingValue = 102;
constexpr int kFullLibraryVolume = 255;
// The play parameters of the music of a kind (0 BGM, 1 BGS): volume and
// tempo (engine values 95, 96 and 97, 98) and loop time.
std::int32_t* PlayParameters(Game_SystemState& state, std::int32_t kind) {
  return kind == 0 ? state.bgmPlay : state.bgsPlay;
}

std::int32_t OrHundred(std::int32_t value) { return value == 0 ? 100 : value; }

// Music named again while it plays takes the request's volume as its own:
// the save keeps it unscaled (a load scales it by the setting once), and a
// later change of the setting scales it, as for music first started at it.
void KeepNamedMusicVolume(Game_SystemState& state, std::int32_t kind, std::int32_t volume) {
  PlayParameters(state, kind)[0] = volume;
  (kind == 0 ? SoundSlots().lastBgmEntryVolume : SoundSlots().lastBgsEntryVolume) = volume;
}

std::int32_t Setting(std::int32_t value) { return LiveSystemState().values[value]; }

// The key shift of a MIDI music entry, in semitones. The player takes it
// with every play call, so a play from a start position passes it again.
std::int32_t MidiKeyShift(std::int32_t entry) { return std::clamp(EntryInt(kSoundBgm, entry, 3), -24, 24); }

// The percent x setting / 100 products of the record, in 64 bits so that
// outside values cannot overflow.
std::int32_t Scaled(std::int32_t value, std::int32_t setting) {
  return static_cast<std::int32_t>(static_cast<std::int64_t>(value) * setting / 100);
}

void SetPlayParameters(std::int32_t kind, std::int32_t volume, std::int32_t tempo, std::int32_t loop) {
  std::int32_t* parameters = PlayParameters(LiveSystemState(), kind);
  parameters[0] = volume;
  parameters[1] = tempo;
  parameters[2] = loop;
}

// The MIDI player's volume for a percent value, with the older games'
// softer curve below the middle.
std::int32_t MidiVolume(double percentTerm, bool newerVersion) {
  std::int32_t m = TruncateTo<std::int32_t>(percentTerm);
  if (!newerVersion) {
    if (m <= 0) m /= 2;
  } else if (m < -110) {
    m -= (m + 110) / 2;
  }
  return m;
}

SoundRequestObserver g_RequestObserver = nullptr;

}  // namespace

void Game_SoundManager::SetHandleVolume(std::int32_t handle, std::int32_t percent) const {
  // A percent from a database cell or an engine value may be far above
  // 100. The library's scale ends at 255, full volume: above it only some
  // sound outputs would play louder (DirectSound holds full volume), so the
  // game asks for no more than full on every output.
  GameLib::SetSoundHandleVolume(std::min(TruncateTo<int>(percent * volumeScale), kFullLibraryVolume), handle);
}

// ---- Play requests ---------------------------------------------------------------------------

void SetSoundRequestObserver(SoundRequestObserver observer) { g_RequestObserver = observer; }

void Game_SoundManager::Play(std::int32_t kind, std::int32_t entry, std::int32_t fadeOrDelay, std::int32_t position,
                             std::int32_t tag) {
  if (g_RequestObserver != nullptr) g_RequestObserver(kind, entry, fadeOrDelay, position, tag);
  // Entry 65535 is the stop, also where it is only recorded.
  if (entry == 65535) entry = -1;
  if (kind == kSoundBgm || kind == kSoundBgs) {
    if (!MusicEnabled()) {
      if (entry > -2) (kind == kSoundBgm ? LiveSystemState().bgmEntry : LiveSystemState().bgsEntry) = entry;
      return;
    }
  } else if (kind == kSoundSe) {
    if (!EffectsEnabled()) return;
  } else {
    return;
  }
  if (midiPreloaded == 0) PreloadMidi();
  if (kind == kSoundBgm) PlayBgm(entry, fadeOrDelay, position);
  else if (kind == kSoundBgs) PlayBgs(entry, fadeOrDelay, position);
  else PlaySe(entry, fadeOrDelay, tag);
}

Game_SoundManager::MusicChannel Game_SoundManager::Channel(std::int32_t kind) {
  Game_SystemState& state = LiveSystemState();
  Game_SoundSlots& slots = SoundSlots();
  if (kind == kSoundBgm) {
    return {kind,         fadingBgm,      currentBgm,        bgmFadeLeft,
            bgmFadeTotal, bgmVolume,      bgmFadeOutVolume,  bgmFadeInStart,
            bgmTempo,     state.bgmEntry, state.bgmFileName, slots.lastBgmEntryVolume};
  }
  return {kind,         fadingBgs,      currentBgs,        bgsFadeLeft,
          bgsFadeTotal, bgsVolume,      bgsFadeOutVolume,  bgsFadeInStart,
          bgsTempo,     state.bgsEntry, state.bgsFileName, slots.lastBgsEntryVolume};
}

bool Game_SoundManager::PlayingEntry(const MusicChannel& music, std::int32_t entry) {
  if (entry != music.entry) return false;
  if (entry < 0 || IsOrdinaryEntry(music.kind, entry)) return true;
  // The ring empties the name of the slot before the one it fills: an
  // empty slot still names the music that plays from it.
  const std::string name = EntryName(music.kind, entry);
  return name.empty() || name == music.fileName;
}

// Stops the music of a kind (0 BGM, 1 BGS) with a fade of `fade` frames:
// the playing sound becomes the one fading out; with no fade an ordinary
// entry's sound is deleted at once and has nothing left to fade.
void Game_SoundManager::StopMusic(std::int32_t kind, std::int32_t fade) {
  MusicChannel music = Channel(kind);
  music.fadeOutVolume = music.volume;
  music.volume = 0;
  if (fade == 0 && IsOrdinaryEntry(kind, music.entry)) {
    DeleteHandle(music.current);
    handleById[kind][music.entry] = 0;
    music.fading = 0;
  }
  music.entry = -1;
  music.current = 0;
  music.fadeLeft = music.fadeTotal = fade + 1;
  music.fadeInStart = 0;
  music.fileName.clear();
}

void Game_SoundManager::WaitForLoad(MusicChannel music, std::int32_t fade, std::int32_t storedVolume,
                                    std::int32_t loopTime) {
  music.fadeLeft = music.fadeTotal = fade + 1;
  music.volume = storedVolume;
  SetPlayParameters(music.kind, storedVolume, music.tempo, loopTime);
}

void Game_SoundManager::BeginCrossFade(MusicChannel music, std::int32_t handle, std::int32_t fade, std::int32_t target,
                                       std::int32_t entryVolume) {
  music.current = handle;
  music.fadeOutVolume = music.volume;
  music.volume = target;
  music.lastEntryVolume = entryVolume;
  music.fadeInStart = 0;
  music.fadeLeft = music.fadeTotal = fade + 1;
}

void Game_SoundManager::SetLoopPoints(std::int32_t handle, std::int32_t loopTime, bool loopStart) {
  if (loopTime != 0) {
    GameLib::SetSoundHandleLoopPointTime(loopTime, handle);
    return;
  }
  const auto point = loopPointByHandle.find(handle);
  if (point != loopPointByHandle.end() && point->second != 0)
    GameLib::SetSoundHandleLoopPointSample(point->second, handle);
  else
    GameLib::SetSoundHandleLoopPointTime(0, handle);
  if (!loopStart) return;
  const auto end = loopEndByHandle.find(handle);
  if (end != loopEndByHandle.end() && end->second != 0) GameLib::SetSoundHandleLoopStartSample(end->second, handle);
}

void Game_SoundManager::SetTempoFrequency(std::int32_t handle, std::int32_t tempo) {
  GameLib::SetSoundHandleFrequency(tempo != 0 ? Scaled(frequencyByHandle[handle], tempo) : -1, handle);
}

void Game_SoundManager::StartLoop(std::int32_t handle, std::int32_t position) {
  if (position >= 1) {
    GameLib::SetSoundHandleCurrentTime(position, handle);
    GameLib::PlaySoundHandle(handle, GameLib::kSoundPlayLoop, 0);
  } else {
    GameLib::PlaySoundHandle(handle, GameLib::kSoundPlayLoop, 1);
  }
}

void Game_SoundManager::PlayBgm(std::int32_t entry, std::int32_t fade, std::int32_t position) {
  Game_SystemState& state = LiveSystemState();
  Game_SoundSlots& slots = SoundSlots();
  const MusicChannel music = Channel(kSoundBgm);
  if (PlayingEntry(music, entry)) {
    if (entry < 0) return;
    if (position != 0) {
      if (bgmIsMidi != 0) {
        MidiPlayer_Stop(0);
        MidiPlayer_Play(1, midiSongId, position, 0, MidiKeyShift(midiSongId - 1));
      } else if (currentBgm != 0) {
        GameLib::StopSoundHandle(currentBgm, 0);
        GameLib::SetSoundHandleCurrentTime(position, currentBgm);
        GameLib::PlaySoundHandle(currentBgm, GameLib::kSoundPlayLoop, 0);
      }
    }
    slots.lastBgmEntryVolume = OrHundred(EntryInt(kSoundBgm, entry, 1));
    return;
  }

  if (fadingBgm != 0 && fadingBgm != CachedHandle(kSoundBgm, entry)) {
    GameLib::SetSoundHandleVolume(0, fadingBgm);
    ReleaseHandle(kSoundBgm, fadingBgm);
  }
  if (fadingBgmIsMidi != 0 && bgmIsMidi == 0) {
    MidiPlayer_Stop(0);
    GameLib::WaitMilliSeconds(1);
  }
  fadingBgmIsMidi = bgmIsMidi;
  fadingBgm = currentBgm;

  if (entry == -1) {
    bgmIsMidi = 0;
    StopMusic(kSoundBgm, fade);
    return;
  }
  state.bgmEntry = entry;
  if (entry < 0) return;

  const std::int32_t midiKind =
      static_cast<std::size_t>(entry) < midiKindById.size() ? midiKindById[static_cast<std::size_t>(entry)] : 0;
  if (midiKind == 1) {
    if (g_Shell.midiAvailable == 0) return;
    bgmIsMidi = 1;
    MidiPlayer_SetMasterVolume(-127);
    bgmTempo = OrHundred(EntryInt(kSoundBgm, entry, 2));
    MidiPlayer_SetMasterTempo(static_cast<float>(bgmTempo * 0.01));
    const std::int32_t volume = OrHundred(EntryInt(kSoundBgm, entry, 1));
    BeginCrossFade(music, 0, fade, Scaled(volume, Setting(kMusicSettingValue[0])), volume);
    midiSongId = entry + 1;
    MidiPlayer_Play(1, entry + 1, position, 0, MidiKeyShift(entry));
    if (bgmVolume == 0) {
      MidiPlayer_Pause();
      slots.midiPaused = 1;
    } else {
      slots.midiPaused = 0;
    }
    state.bgmFileName = EntryName(kSoundBgm, entry);
    SetPlayParameters(kSoundBgm, volume, bgmTempo, 0);
    return;
  }
  if (midiKind != 0) return;  // a MIDI file found missing: silent

  bgmIsMidi = 0;
  // The outgoing sound stays alive for its fade but is no longer found by
  // name.
  if (fadingBgm != 0) EraseHandleFromCache(bgmNameCache, fadingBgm, true);
  const std::int32_t storedVolume = EntryInt(kSoundBgm, entry, 1);
  const std::int32_t loopTime = EntryInt(kSoundBgm, entry, 3);
  if (LoadByDatabaseEntry(kSoundBgm, entry) == 0) {
    WaitForLoad(music, fade, storedVolume, loopTime);
    return;
  }
  const std::int32_t handle = CachedHandle(kSoundBgm, entry);
  if (handle == 0) {
    state.bgmEntry = -1;
    bgmFadeOutVolume = bgmVolume;
    bgmVolume = 0;
    currentBgm = 0;
    bgmFadeInStart = 0;
    slots.lastBgmEntryVolume = 0;
    state.bgmFileName.clear();
    return;
  }
  const std::int32_t volume = OrHundred(storedVolume);
  BeginCrossFade(music, handle, fade, Scaled(volume, Setting(kMusicSettingValue[0])), volume);
  SetLoopPoints(handle, loopTime, true);
  // A negative tempo plays the music at its own speed.
  const std::int32_t tempo = std::max(EntryInt(kSoundBgm, entry, 2), 0);
  bgmTempo = OrHundred(tempo);
  SetTempoFrequency(handle, tempo);
  // The same sound under another entry goes on where it is.
  if (fadingBgm != handle) {
    GameLib::SetSoundHandleVolume(0, handle);
    StartLoop(handle, position);
  } else if (position >= 1) {
    StartLoop(handle, position);
  }
  state.bgmFileName = EntryName(kSoundBgm, entry);
  SetPlayParameters(kSoundBgm, volume, bgmTempo, loopTime);
}

void Game_SoundManager::PlayBgs(std::int32_t entry, std::int32_t fade, std::int32_t position) {
  Game_SystemState& state = LiveSystemState();
  const MusicChannel music = Channel(kSoundBgs);
  if (PlayingEntry(music, entry)) return;
  if (fadingBgs != 0) {
    const std::int32_t next = entry >= 0 ? CachedHandle(kSoundBgs, entry) : 0;
    if (entry == -1 || (next != 0 && next != fadingBgs)) {
      GameLib::SetSoundHandleVolume(0, fadingBgs);
      ReleaseHandle(kSoundBgs, fadingBgs);
    }
  }
  fadingBgs = currentBgs;

  if (entry == -1) {
    StopMusic(kSoundBgs, fade);
    return;
  }
  const std::int32_t storedVolume = EntryInt(kSoundBgs, entry, 1);
  const std::int32_t loopTime = EntryInt(kSoundBgs, entry, 3);
  if (entry >= 0 && LoadByDatabaseEntry(kSoundBgs, entry) == 0) {
    WaitForLoad(music, fade, storedVolume, loopTime);
    return;
  }
  const std::int32_t handle = entry >= 0 ? CachedHandle(kSoundBgs, entry) : 0;
  if (handle == 0) {
    state.bgsEntry = -1;
    BeginCrossFade(music, 0, fade, 0, PlayParameters(state, 1)[0]);
    state.bgsFileName.clear();
    return;
  }
  state.bgsEntry = entry;
  const std::int32_t volume = OrHundred(storedVolume);
  BeginCrossFade(music, handle, fade, std::max(1, Scaled(volume, Setting(kMusicSettingValue[1]))), volume);
  SetLoopPoints(handle, loopTime, false);
  const std::int32_t tempo = EntryInt(kSoundBgs, entry, 2);
  bgsTempo = OrHundred(tempo);
  SetTempoFrequency(handle, tempo);
  // Silent before it starts; the update fades it in.
  GameLib::SetSoundHandleVolume(0, handle);
  StartLoop(handle, position);
  state.bgsFileName = EntryName(kSoundBgs, entry);
  SetPlayParameters(kSoundBgs, storedVolume, bgsTempo, loopTime);
}

void Game_SoundManager::PlaySe(std::int32_t entry, std::int32_t delay, std::int32_t tag) {
  const std::int32_t setting = Setting(kSeSettingValue);
  if (setting <= 0) return;
  if (entry >= 0) LoadByDatabaseEntry(kSoundSe, entry);
  if (entry == -1) {
    if (delay == 0) {
      StopSoundEffects(tag);
    } else {
      Enqueue(-1, delay, tag, -1);
    }
    return;
  }
  const std::int32_t cached = CachedHandle(kSoundSe, entry);
  // A sound that could not be loaded has nothing to play (its load was
  // reported); queueing it would turn a failed copy into a stop request.
  if (cached == 0) return;
  const std::int32_t handle = tag != 0 ? GameLib::DuplicateSoundHandle(cached, 1) : cached;
  Enqueue(handle, delay, tag, entry);
  const std::int32_t stored = EntryInt(kSoundSe, entry, 1);
  const std::int32_t volume = stored != 0 ? std::max(1, Scaled(stored, setting)) : Scaled(100, setting);
  SetHandleVolume(handle, volume);
  const std::int32_t tempo = EntryInt(kSoundSe, entry, 2);
  GameLib::SetSoundHandleFrequency(tempo != 0 ? Scaled(frequencyByHandle[cached], tempo) : -1, handle);
}

void Game_SoundManager::Enqueue(std::int32_t handle, std::int32_t delay, std::int32_t tag, std::int32_t entry) {
  seQueueHandle.push_back(handle);
  seQueueDelay.push_back(delay);
  seQueueTag.push_back(tag);
  // Lists filled by hand may lack the rows; they count as none.
  seQueueEntry.resize(seQueueHandle.size() - 1, -1);
  seQueueEntry.push_back(entry);
  seQueueSound.resize(seQueueHandle.size() - 1);
  QueuedSound& sound = seQueueSound.emplace_back();
  if (handle != -1 && entry >= 0) {
    sound.file = EntryName(kSoundSe, entry);
    sound.volume = EntryInt(kSoundSe, entry, 1);
    sound.tempo = EntryInt(kSoundSe, entry, 2);
  }
}

void PlaySystemSound(std::int32_t entry) {
  if (entry < 0 || EntryName(kSoundSe, entry).empty()) return;
  SoundManager().Play(kSoundSe, entry, 0, 0, -1);
}

void Game_SoundManager::StopSoundEffects(std::int32_t tag) {
  for (std::size_t i = 0; i < seQueueHandle.size();) {
    if (tag != -1 && seQueueTag[i] != tag) {
      ++i;
      continue;
    }
    const std::int32_t handle = seQueueHandle[i];
    if (handle > 0) {
      GameLib::StopSoundHandle(handle, 0);
      if (seQueueTag[i] != 0) GameLib::Handle_Delete(handle);
    }
    DropQueued(i);
  }
  if (tag != 0 && tag != -1) return;
  const std::int32_t rows = SystemDatabase.GetDataCount(3);
  for (const auto& [entry, handle] : handleById[kSoundSe]) {
    if (entry >= 0 && entry < rows && handle != 0) GameLib::StopSoundHandle(handle, 0);
  }
  for (std::int32_t handle : replacedNamedSe) {
    if (GameLib::CheckSoundHandlePlaying(handle) != 0) GameLib::StopSoundHandle(handle, 0);
  }
  replacedNamedSe.clear();
}

// ---- The frame's update -------------------------------------------------------------------------

void Game_SoundManager::Update() {
  const bool newer = GameBasicSettings().CompatibilityVersion() > 210;
  volumeScale = newer ? 2.5 : 1.0;
  const std::int32_t frames = std::max(FrameTiming().framesPerUpdate, 1);
  if (bgmFadeLeft != -1) UpdateBgm(frames, newer);
  if (bgsFadeLeft != -1) UpdateBgs(frames);
  UpdateEffectQueue(frames);
}

namespace {

// The fade position. A total below 1 (a negative fade from an event) ends
// the fade at once rather than dividing by it.
void FadeCounters(std::int32_t& left, std::int32_t& total) {
  if (total < 1) {
    total = 1;
    left = 0;
  }
  left = std::clamp(left, 0, total);
}

}  // namespace

void Game_SoundManager::UpdateBgm(std::int32_t frames, bool newer) {
  Game_SoundSlots& slots = SoundSlots();
  std::int32_t left = bgmFadeLeft;
  std::int32_t total = bgmFadeTotal;
  FadeCounters(left, total);
  const double progress = static_cast<double>(total - left) / total;
  const auto midiFadeOut = [&] {
    MidiPlayer_SetMasterVolume(
        MidiVolume((bgmFadeOutVolume - 110) * 1.27 - static_cast<double>(total - left) * 127 / total, newer));
    if (left == 0) MidiPlayer_Stop(0);
  };
  const auto fadeOutVolume = [&] {
    return TruncateTo<std::int32_t>(static_cast<double>(left) / total * bgmFadeOutVolume);
  };
  const std::int32_t fadeInPart = static_cast<std::int32_t>(static_cast<std::int64_t>(bgmFadeInStart) * left / total);

  if (LiveSystemState().bgmEntry == -1) {
    if (fadingBgmIsMidi != 0) midiFadeOut();
    if (fadingBgm != 0) {
      SetHandleVolume(fadingBgm, fadeOutVolume());
      if (left == 0) GameLib::StopSoundHandle(fadingBgm, 0);
    }
  } else {
    if (fadingBgmIsMidi != 0 && bgmIsMidi == 0) midiFadeOut();
    if (fadingBgm == currentBgm) fadingBgm = 0;
    if (fadingBgm != 0) SetHandleVolume(fadingBgm, fadeOutVolume());
    if (bgmIsMidi != 0) {
      if ((bgmVolume == 0 || Setting(kMusicSettingValue[0]) == 0) && left == 0) {
        if (slots.midiPaused == 0) {
          MidiPlayer_Pause();
          slots.midiPaused = 1;
        }
      } else {
        if (slots.midiPaused != 0 && bgmVolume != 0) {
          slots.midiPaused = 0;
          MidiPlayer_Restart();
        }
        MidiPlayer_SetMasterVolume(MidiVolume((progress * bgmVolume + fadeInPart - 110) * 1.27, newer));
      }
    } else if (currentBgm != 0) {
      SetHandleVolume(currentBgm, TruncateTo<std::int32_t>(std::trunc(progress * bgmVolume) + fadeInPart));
    }
  }
  EndFadeStep(Channel(kSoundBgm), left, total, frames);
}

void Game_SoundManager::EndFadeStep(MusicChannel music, std::int32_t left, std::int32_t total, std::int32_t frames) {
  if (music.fading != 0 && left == 0) {
    const std::int32_t faded = music.fading;
    ReleaseHandle(music.kind, faded);
    // The ring of named slots may have given the faded sound's slot to
    // another name while it faded: then only the fade held it.
    if (faded != currentBgm && faded != currentBgs && GameLib::Handle_GetData(faded) != nullptr &&
        !HeldByTable(music.kind, faded))
      DeleteHandle(faded);
    music.fading = 0;
  }
  music.fadeLeft = left <= 0 ? -1 : std::max(0, left - frames);
  music.fadeTotal = total;
}

void Game_SoundManager::UpdateBgs(std::int32_t frames) {
  std::int32_t left = bgsFadeLeft;
  std::int32_t total = bgsFadeTotal;
  FadeCounters(left, total);
  const double progress = static_cast<double>(total - left) / total;
  if (fadingBgs == currentBgs) fadingBgs = 0;
  if (fadingBgs != 0)
    SetHandleVolume(fadingBgs, TruncateTo<std::int32_t>(static_cast<double>(left) / total * bgsFadeOutVolume));
  if (currentBgs != 0) {
    const std::int32_t fadeInPart = static_cast<std::int32_t>(static_cast<std::int64_t>(bgsFadeInStart) * left / total);
    SetHandleVolume(currentBgs, TruncateTo<std::int32_t>(progress * bgsVolume + fadeInPart));
  }
  EndFadeStep(Channel(kSoundBgs), left, total, frames);
}

void Game_SoundManager::UpdateEffectQueue(std::int32_t frames) {
  // Entries that come due start in queue order. A stop request takes itself
  // and the entries of its tag out of the queue; the scan then starts over,
  // passing the entries already started in this update (marked, so that the
  // removal below leaves them until a later update), so that an effect
  // queued behind the stop still starts.
  constexpr std::int32_t kStartedNow = -2;
  for (std::size_t i = 0; i < seQueueHandle.size();) {
    if (seQueueDelay[i] != 0) {
      ++i;
    } else if (seQueueHandle[i] == -1) {
      StopSoundEffects(seQueueTag[i]);
      i = 0;
    } else {
      GameLib::PlaySoundHandle(seQueueHandle[i], GameLib::kSoundPlayBackground, 1);
      seQueueDelay[i] = kStartedNow;
      ++i;
    }
  }
  for (std::size_t i = 0; i < seQueueHandle.size();) {
    const std::int32_t handle = seQueueHandle[i];
    if (seQueueDelay[i] < 0 && seQueueDelay[i] != kStartedNow && GameLib::CheckSoundHandlePlaying(handle) <= 0) {
      const std::int32_t tag = seQueueTag[i];
      DropQueued(i);
      // A shared sound queued again is still needed: the last of its plays
      // to end lets it go.
      if (tag != 0) GameLib::Handle_Delete(handle);
      else if (std::find(seQueueHandle.begin(), seQueueHandle.end(), handle) == seQueueHandle.end())
        ReleaseHandle(kSoundSe, handle);
      continue;
    }
    seQueueDelay[i] = seQueueDelay[i] <= 0 ? -1 : std::max(0, seQueueDelay[i] - frames);
    ++i;
  }
}

// ---- Sounds given by file name --------------------------------------------------------------------

std::int32_t Game_SoundManager::RunSoundCommand(std::int32_t kind, std::int32_t fade, std::int32_t loopTime,
                                                std::int32_t volume, std::int32_t tempo, std::int32_t position,
                                                std::string name) {
  if (kind < 0 || kind > 2) return kSoundCommandRefused;
  if (name == "INITIALIZE") {
    Play(kSoundBgm, -1, 0, 0, -1);
    Play(kSoundBgs, -1, 0, 0, -1);
    ResizeTables();
    return kSoundCommandDone;
  }
  Game_SoundSlots& slots = SoundSlots();
  Game_SystemState& state = LiveSystemState();
  slots.lastNamedVolume = volume;
  const std::int32_t type = kind + 1;
  const std::int32_t slot = slots.firstNamedSlot[kind] + slots.namedSlotCounter[kind];
  // Without the kind's database type there are no named slots.
  if (slot < 0) return kSoundCommandRefused;
  if (SystemDatabase.GetDataCount(type) <= slot) SystemDatabase.EnsureDataCount(type, slot + 1);

  name.erase(std::remove(name.begin(), name.end(), '\r'), name.end());
  if (name.empty() || name[0] == '\n' || (name.size() > 1 && name[1] == '\n')) return kSoundCommandRefused;
  std::string file = name;
  const std::size_t first = name.find('\n');
  if (first != std::string::npos) {
    file = name.substr(0, first);
    const std::size_t second = name.find('\n', first + 1);
    volume = DecimalValue(std::string_view(name).substr(first + 1, second - std::min(second, first + 1)));
    if (second != std::string::npos) {
      const std::size_t third = name.find('\n', second + 1);
      tempo = DecimalValue(std::string_view(name).substr(second + 1, third - std::min(third, second + 1)));
      slots.lastNamedVolume = volume;
      if (third != std::string::npos) loopTime = DecimalValue(std::string_view(name).substr(third + 1));
    }
  }
  const std::string path = DataFolderText() + file;
  if (!CheckSoundPath(path, file)) return kSoundCommandRefused;

  // A start position loads the file afresh, for this kind alone: the same
  // file as another kind is another sound.
  if (position != 0) {
    std::map<std::string, std::int32_t>& cache = NameCache(kind);
    const auto it = cache.find(path);
    if (it != cache.end()) {
      const std::int32_t old = it->second;
      cache.erase(it);
      DeleteHandle(old);
    }
  }
  LoadByFileName(kind, slot, file);
  const std::int32_t handle = NameCache(kind)[path];

  if (kind == kSoundBgm) {
    const bool same = bgmIsMidi != 0 ? file == state.bgmFileName : handle != 0 && handle == currentBgm;
    if (same) {
      bgmFadeLeft = bgmFadeTotal = std::max(1, fade + 1);
      bgmFadeInStart = bgmFadeOutVolume = bgmVolume;
      bgmVolume = Scaled(volume, Setting(kMusicSettingValue[0]));
      bgmTempo = tempo;
      if (bgmIsMidi != 0) {
        MidiPlayer_SetMasterTempo(static_cast<float>(tempo * 0.01));
        if (position != 0) {
          MidiPlayer_Stop(0);
          MidiPlayer_Play(1, midiSongId, position, 0, MidiKeyShift(midiSongId - 1));
        }
      } else {
        if (position != 0) {
          GameLib::StopSoundHandle(handle, 0);
          GameLib::SetSoundHandleCurrentTime(position, handle);
          GameLib::PlaySoundHandle(handle, GameLib::kSoundPlayLoop, 0);
        }
        GameLib::SetSoundHandleFrequency(Scaled(frequencyByHandle[handle], tempo), handle);
      }
      KeepNamedMusicVolume(state, kSoundBgm, volume);
      PlayParameters(state, 0)[1] = bgmTempo;
      return kSoundCommandDone;
    }
  } else if (kind == kSoundBgs) {
    if (handle == currentBgs) {
      bgsFadeLeft = bgsFadeTotal = std::max(1, fade + 1);
      bgsFadeInStart = bgsFadeOutVolume = bgsVolume;
      bgsVolume = Scaled(volume, Setting(kMusicSettingValue[1]));
      bgsTempo = tempo;
      if (handle != 0) GameLib::SetSoundHandleFrequency(Scaled(frequencyByHandle[handle], tempo), handle);
      KeepNamedMusicVolume(state, kSoundBgs, volume);
      PlayParameters(state, 1)[1] = bgsTempo;
      return kSoundCommandDone;
    }
  } else {
    const std::int32_t previous = CachedHandle(kSoundSe, slot);
    if (previous != 0 && GameLib::CheckSoundHandlePlaying(previous) != 0 &&
        std::find(replacedNamedSe.begin(), replacedNamedSe.end(), previous) == replacedNamedSe.end()) {
      replacedNamedSe.push_back(previous);
    }
  }

  handleById[kind][slot] = handle;
  SystemDatabase.SetCellString(type, slot, 0, file);
  SystemDatabase.SetCellInt(type, slot, 1, volume);
  SystemDatabase.SetCellInt(type, slot, 2, tempo);
  if (kind != kSoundSe) SystemDatabase.SetCellInt(type, slot, 3, loopTime);
  const std::int32_t counter = slots.namedSlotCounter[kind];
  SystemDatabase.SetCellString(type, slots.firstNamedSlot[kind] + (counter + 9) % 10, 0, "");
  slots.namedSlotCounter[kind] = (counter + 1) % 10;
  return slot;
}

// ---- Engine values ----------------------------------------------------------------------------------

void Game_SoundManager::SetMusicVolume(Game_SystemState& state, std::int32_t kind, std::int32_t value) {
  const bool bgm = kind == kSoundBgm;
  std::int32_t& left = bgm ? bgmFadeLeft : bgsFadeLeft;
  if (left == -1) left = (bgm ? bgmFadeTotal : bgsFadeTotal) = 3;
  std::int32_t& volume = bgm ? bgmVolume : bgsVolume;
  (bgm ? bgmFadeInStart : bgsFadeInStart) = volume;
  PlayParameters(state, bgm ? 0 : 1)[0] = value;
  (bgm ? SoundSlots().lastBgmEntryVolume : SoundSlots().lastBgsEntryVolume) = value;
  volume = Scaled(value, state.values[kMusicSettingValue[bgm ? 0 : 1]]);
}

void Game_SoundManager::SetMusicTempo(Game_SystemState& state, std::int32_t kind, std::int32_t value) {
  const bool bgm = kind == kSoundBgm;
  PlayParameters(state, bgm ? 0 : 1)[1] = value;
  (bgm ? bgmTempo : bgsTempo) = value;
  if (bgm && bgmIsMidi != 0) {
    MidiPlayer_SetMasterTempo(static_cast<float>(value * 0.01));
    return;
  }
  const std::int32_t handle = bgm ? currentBgm : currentBgs;
  if (handle != 0) GameLib::SetSoundHandleFrequency(Scaled(frequencyByHandle[handle], value), handle);
}

void Game_SoundManager::SetVolumeSetting(Game_SystemState& state, bool live, std::int32_t kind, std::int32_t value) {
  const bool bgm = kind == kSoundBgm;
  if (live) {
    std::int32_t& left = bgm ? bgmFadeLeft : bgsFadeLeft;
    if (left == -1) {
      (bgm ? bgmFadeTotal : bgsFadeTotal) = 1;
      left = 0;
    }
    (bgm ? bgmVolume : bgsVolume) =
        Scaled(value, bgm ? SoundSlots().lastBgmEntryVolume : SoundSlots().lastBgsEntryVolume);
  }
  state.values[kMusicSettingValue[bgm ? 0 : 1]] = std::max(value, 0);
}

}  // namespace GameRuntime
