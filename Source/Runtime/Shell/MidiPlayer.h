// The outside MIDI player library: its entry points as the start-up finds
// them (null when the library or the entry point is missing) and the calls
// that the game makes through them. Every call first makes sure the player
// instance exists and does nothing when its entry point was not found.
// Songs are listed under a BGM entry number plus 1.
//
// Minimal: nothing loads the library yet, so every entry point stays null
// until the start-up fills them; tests install their own.
#pragma once

#include <cstddef>
#include <cstdint>

namespace GameRuntime {

struct MidiLibraryEntries {
  int (*play)(int option, int song, int position, int fade, int keyShift) = nullptr;
  int (*stop)(int fade) = nullptr;
  int (*pause)() = nullptr;
  int (*restart)() = nullptr;
  int (*setMasterTempo)(float tempo) = nullptr;
  int (*setMasterVolume)(int volume) = nullptr;
  int (*addListFromMemory)(const void* image, int size, int option, int song) = nullptr;
  int (*deleteListItem)(int song) = nullptr;
  int (*clearList)() = nullptr;
  // Fill a record of `size` bytes: the player's status (20 bytes, its third
  // int32 the play position in ms) and a listed song's information (36
  // bytes, its second int32 the length in ms).
  int (*getPlayerStatus)(void* status, int size) = nullptr;
  int (*getSmfInformation)(void* information, int size, int song) = nullptr;
};

MidiLibraryEntries& MidiLibrary();

// Makes the (stateless) player object on first use.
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

// No entry points and no instance. For tests.
void MidiPlayer_ResetForTests();

}  // namespace GameRuntime
