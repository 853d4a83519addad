#include "Runtime/Shell/MidiPlayer.h"

#include <cstddef>
#include <cstdint>

namespace GameRuntime {

namespace {

MidiLibraryEntries g_MidiLibrary;
bool g_MidiInstance = false;

// The entry point after the instance check, or null.
template <class Function>
Function Entry(Function MidiLibraryEntries::*member) {
  MidiPlayer_EnsureInstance();
  return g_MidiLibrary.*member;
}

}  // namespace

MidiLibraryEntries& MidiLibrary() { return g_MidiLibrary; }

void MidiPlayer_EnsureInstance() { g_MidiInstance = true; }
bool MidiPlayer_HasInstance() { return g_MidiInstance; }

void MidiPlayer_Play(std::int32_t option, std::int32_t song, std::int32_t position, std::int32_t fade,
                     std::int32_t keyShift) {
  if (auto play = Entry(&MidiLibraryEntries::play)) play(option, song, position, fade, keyShift);
}

void MidiPlayer_Stop(std::int32_t fade) {
  if (auto stop = Entry(&MidiLibraryEntries::stop)) stop(fade);
}

void MidiPlayer_Pause() {
  if (auto pause = Entry(&MidiLibraryEntries::pause)) pause();
}

void MidiPlayer_Restart() {
  if (auto restart = Entry(&MidiLibraryEntries::restart)) restart();
}

void MidiPlayer_SetMasterTempo(float tempo) {
  if (auto set = Entry(&MidiLibraryEntries::setMasterTempo)) set(tempo);
}

void MidiPlayer_SetMasterVolume(std::int32_t volume) {
  if (auto set = Entry(&MidiLibraryEntries::setMasterVolume)) set(volume);
}

void MidiPlayer_AddListFromMemory(const void* image, std::size_t size, std::int32_t option, std::int32_t song) {
  auto add = Entry(&MidiLibraryEntries::addListFromMemory);
  if (add != nullptr && size <= 0x7FFFFFFF) add(image, static_cast<int>(size), option, song);
}

void MidiPlayer_DeleteListItem(std::int32_t song) {
  if (auto drop = Entry(&MidiLibraryEntries::deleteListItem)) drop(song);
}

void MidiPlayer_ClearList() {
  if (auto clear = Entry(&MidiLibraryEntries::clearList)) clear();
}

std::int32_t MidiPlayer_GetPosition() {
  std::int32_t status[5] = {};
  auto get = Entry(&MidiLibraryEntries::getPlayerStatus);
  if (get == nullptr) return 0;
  get(status, static_cast<int>(sizeof status));
  return status[2];
}

std::int32_t MidiPlayer_GetSongLength(std::int32_t song) {
  std::int32_t information[9] = {};
  auto get = Entry(&MidiLibraryEntries::getSmfInformation);
  if (get == nullptr) return 0;
  get(information, static_cast<int>(sizeof information), song);
  return information[1];
}

void MidiPlayer_ResetForTests() {
  g_MidiLibrary = MidiLibraryEntries();
  g_MidiInstance = false;
}

}  // namespace GameRuntime
