// The sound layer: what the window layer asks of it when the window is
// activated or deactivated. Minimal form until sound is built: the pause
// requests are remembered so that their order can be seen.
#pragma once

#include <cstdint>

namespace GameLib {

struct SoundPauseStateRecord {
  std::int32_t soundHandlesPaused;
  std::int32_t softSoundPlayersPaused;
  std::int32_t pauseCalls;   // calls with 1, both kinds together
  std::int32_t resumeCalls;  // calls with 0
};

// 1 stops every playing sound and remembers it; 0 restarts the remembered ones.
int SetAllSoundHandlesPaused(int flag);
int SetAllSoftSoundPlayersPaused(int flag);
// The MIDI output's MCI notification step.
int ProcessMidiNotification();
const SoundPauseStateRecord& GetSoundPauseState();
void Sound_ResetForTests();

}  // namespace GameLib
