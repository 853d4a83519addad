// The outside MIDI player library, loaded from the executable's folder at
// start-up when the game uses MIDI, the entry points the program calls, and
// the calls the game makes through them. Each call first makes sure the
// player instance exists and does nothing when its entry point was not
// found; without the library the game runs without MIDI. Songs are listed
// under a BGM entry number plus 1.
#pragma once

#include <cstddef>
#include <cstdint>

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

// The player instance holds no data; it only has to exist before a call.
void MidiPlayer_EnsureInstance();
bool MidiPlayer_HasInstance();

void MidiPlayer_Play(std::int32_t option, std::int32_t song, std::int32_t position, std::int32_t fade,
                     std::int32_t keyShift);
void MidiPlayer_Stop(std::int32_t fade);
void MidiPlayer_Pause();
void MidiPlayer_Restart();
void MidiPlayer_SetMasterTempo(float tempo);
void MidiPlayer_SetMasterVolume(std::int32_t volume);
// The image may be freed after the call. Images beyond 2 GiB are not listed.
void MidiPlayer_AddListFromMemory(const void* image, std::size_t size, std::int32_t option, std::int32_t song);
void MidiPlayer_DeleteListItem(std::int32_t song);
void MidiPlayer_ClearList();
// The play position and a listed song's length in ms; 0 without the
// library or its entry point.
std::int32_t MidiPlayer_GetPosition();
std::int32_t MidiPlayer_GetSongLength(std::int32_t song);

// Forgets the library and the instance (the module stays loaded). For tests.
void MidiPlayer_ResetForTests();

}  // namespace GameRuntime
