#include "DxSound.h"

namespace GameLib {

namespace {
SoundPauseStateRecord g_pause{};

void Count(int flag) {
  if (flag != 0) {
    ++g_pause.pauseCalls;
  } else {
    ++g_pause.resumeCalls;
  }
}
}  // namespace

int SetAllSoundHandlesPaused(int flag) {
  Count(flag);
  g_pause.soundHandlesPaused = flag != 0 ? 1 : 0;
  return 0;
}

int SetAllSoftSoundPlayersPaused(int flag) {
  Count(flag);
  g_pause.softSoundPlayersPaused = flag != 0 ? 1 : 0;
  return 0;
}

int ProcessMidiNotification() { return 0; }

const SoundPauseStateRecord& GetSoundPauseState() { return g_pause; }

void Sound_ResetForTests() { g_pause = SoundPauseStateRecord{}; }

}  // namespace GameLib
