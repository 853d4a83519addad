// The outside MIDI player library, loaded from the executable's folder at
// start-up when the game uses MIDI, and the twelve of its entry points that
// the program calls. Each call is made only when its entry point was found;
// without the library the game runs without MIDI.
#pragma once

#include "standin/midiplayer.h"
#include "standin/types.h"

namespace GameRuntime {

struct Game_MidiLibrary {
  standin::HMODULE module = nullptr;
  decltype(&standin::GGS4OpenDevice) openDevice = nullptr;
  decltype(&standin::GGS4Play) play = nullptr;
  decltype(&standin::GGS4Stop) stop = nullptr;
  decltype(&standin::GGS4Pause) pause = nullptr;
  decltype(&standin::GGS4Restart) restart = nullptr;
  decltype(&standin::GGS4SetMasterTempo) setMasterTempo = nullptr;
  decltype(&standin::GGS4SetMasterVolume) setMasterVolume = nullptr;
  decltype(&standin::GGS4GetPlayerStatus) getPlayerStatus = nullptr;
  decltype(&standin::GGS4AddListFromMemory) addListFromMemory = nullptr;
  decltype(&standin::GGS4DeleteListItem) deleteListItem = nullptr;
  decltype(&standin::GGS4ClearList) clearList = nullptr;
  decltype(&standin::GGS4GetSmfInformation) getSmfInformation = nullptr;
};

Game_MidiLibrary& MidiLibrary();

// The start-up step: loads the library beside the executable (once), binds
// its entry points and opens the device (device -1, or -1100 when the game
// asks for the other device choice). Missing library: the message that the
// game starts without MIDI, and MidiAvailable becomes 0.
void LoadMidiLibrary(int deviceChoice);

// The player instance holds no data; it only has to exist before the list
// is emptied.
void MidiPlayer_EnsureInstance();
bool MidiPlayer_HasInstance();
// Empties the library's song list when that entry point was found.
void MidiPlayer_ClearList();

// Forgets the library and the instance (the module stays loaded). For tests.
void MidiPlayer_ResetForTests();

}  // namespace GameRuntime
