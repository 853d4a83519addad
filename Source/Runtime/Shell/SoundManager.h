// The game's sound manager as far as the engine values reach it: per
// stream kind (BGM, BGS) the fade state, the effective and last volumes and
// the playback frequency of the playing sound.
//
// Minimal: no sound files, handles, tables, caches or MIDI yet; a frequency
// change is recorded in `frequency` for the playing sound instead of being
// applied to a library sound handle.
#pragma once

#include <cstdint>
#include <string>

namespace GameRuntime {

enum SoundKind : std::int32_t { kSoundBgm = 0, kSoundBgs = 1, kSoundSe = 2 };

struct Game_SoundStream {
  std::int32_t playing = -1;        // number of the playing sound, -1 none
  std::int32_t fadeState = -1;
  std::int32_t fadeCompanion = 0;
  std::int32_t fadeStartVolume = 0;
  std::int32_t fadeTargetVolume = 0;
  std::int32_t effectiveVolume = 100;
  std::int32_t lastVolume = 100;    // the shell's copy of the volume value
  std::int32_t baseFrequency = 44100;
  std::int32_t frequency = 44100;
  std::string fileName;             // of the playing sound
  bool midi = false;
  std::int32_t midiTempoState = 0;
};

struct Game_SoundManager {
  Game_SoundStream streams[2];  // by SoundKind (BGM, BGS)
};

Game_SoundManager& SoundManager();
// A fresh manager. For tests.
void SoundManager_ResetForTests();

}  // namespace GameRuntime
