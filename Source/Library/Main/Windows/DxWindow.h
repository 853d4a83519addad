// The main window's message pump as the rest of the library sees it.
#pragma once

namespace GameLib {

// One run of the message pump: 0, or -1 once the program is to end.
int ProcessWindowMessagesCore();
// Returns once the main window is active or may run in the background; 0.
int WaitUntilActive();

}  // namespace GameLib
