// Declarations of the optional MIDI (SMF) player library that the game
// shell loads by name, "GuruGuruSMF4.dll". The stand-in registers it only
// when it was built with FluidSynth and a General MIDI sound font is
// installed; otherwise loading it fails and the game runs without MIDI.
//
// Songs are standard MIDI files listed under a number; one song plays at a
// time. Units: times in milliseconds, positions in ticks, the master volume
// from -127 (silent) to 0 (full), the master tempo a factor (1.0 the song's
// own), key shift and master pitch in semitones.
#pragma once

#include <cstdint>

#include "standin/types.h"

namespace standin {

// Play options: bit 0 loops the song.
inline constexpr int GGS4_PLAY_LOOP = 1;

enum GGS4PlayerState : std::int32_t {
  GGS4_STOPPED = 0,
  GGS4_PLAYING = 1,
  GGS4_PAUSED = 2,
};

struct GGS4PlayerStatus {
  std::int32_t state;    // GGS4PlayerState
  std::int32_t tempo;    // beats per minute in force
  std::int32_t time;     // position in milliseconds
  std::int32_t tick;     // position in ticks
  std::int32_t musicId;  // the song playing, 0 none
};
static_assert(sizeof(GGS4PlayerStatus) == 20);

struct GGS4SmfInformation {
  std::int32_t timeBase;     // ticks per quarter note (SMPTE division as stored)
  std::int32_t totalTime;    // the end of the longest track in milliseconds
  std::int32_t totalTick;    // the end of the longest track in ticks
  std::int32_t trackCount;
  std::int32_t reserved[5];  // 0
};
static_assert(sizeof(GGS4SmfInformation) == 36);

// Calls with a result give 0 when done and -1 when refused, where no other
// result is described.
int WINAPI GGS4OpenDevice(int deviceId, HWND window);
void WINAPI GGS4CloseDevice();
int WINAPI GGS4AddDlsW(LPCWSTR fileName);
int WINAPI GGS4AddDlsA(LPCSTR fileName);
int WINAPI GGS4Play(int option, int musicId, int seekTick, int fadeInTime, int keyShift);
int WINAPI GGS4Stop(int fadeOutTime);
void WINAPI GGS4Pause();
void WINAPI GGS4Restart();
void WINAPI GGS4SetMasterTempo(float tempo);
void WINAPI GGS4SetMasterVolume(int volume);
void WINAPI GGS4SetMasterPitch(int pitch);
void WINAPI GGS4GetPlayerStatus(GGS4PlayerStatus* status, int size);
int WINAPI GGS4AddListFromFileW(LPCWSTR fileName, int option, int musicId);
int WINAPI GGS4AddListFromFileA(LPCSTR fileName, int option, int musicId);
// The image is copied; the caller may free it after the call.
int WINAPI GGS4AddListFromMemory(const void* smf, int size, int option, int musicId);
void WINAPI GGS4DeleteListItem(int musicId);
void WINAPI GGS4ClearList();
// Writes up to `capacity` listed song numbers in ascending order; returns how
// many songs are listed.
int WINAPI GGS4EnumList(int* musicIds, int capacity);
int WINAPI GGS4GetSmfInformation(GGS4SmfInformation* information, int size, int musicId);

// The module's export map, or null when it cannot be offered (built without
// FluidSynth, or no General MIDI sound font installed).
struct ModuleDefinition;
const ModuleDefinition* MidiPlayerModule();

}  // namespace standin
