#include "DxWindow.h"

#include "DxSound.h"
#include "DxSystem.h"

namespace GameLib {

// Minimal: there is no main window yet, so a run of the pump is the library
// work it does besides the window's messages (the sound steps), and the end
// of the program is the quit flag.
int ProcessWindowMessagesCore() {
  ProcessSoundSystemFromPump();
  return GetQuitFlag() != 0 ? -1 : 0;
}

// Minimal: without a window the program never becomes inactive.
int WaitUntilActive() { return 0; }

}  // namespace GameLib
