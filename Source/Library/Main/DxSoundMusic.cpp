// Music handles: pieces of MIDI music that the platform's music player
// plays (MCI, or DirectMusic when that output runs). The front end answers
// whether one plays, stops it, steps the playing ones from the message pump
// and stops the current music when the library ends. The current music may
// also be a Sound handle that plays a music file; then the Sound handle
// operations serve it.
#include <cstring>

#include "DxMemory.h"
#include "DxSound.h"
#include "DxSoundWin.h"

namespace GameLib {

CurrentMusicRecord CurrentMusic{-1, 0};

namespace {

MusicHandleData* ValidMusic(int handle) {
  if (OutputIsReady() == 0 || handle < 0 || HandleTypeOf(handle) != HandleType_Music) return nullptr;
  return reinterpret_cast<MusicHandleData*>(Handle_GetData(handle));
}

void ClearCurrentMusic() {
  CurrentMusic.Handle = -1;
  CurrentMusic.Kind = 0;
}

}  // namespace

void MusicHandle_Init(HandleHeader* data) { reinterpret_cast<MusicHandleData*>(data)->Volume = 255; }

int MusicHandle_Delete(HandleHeader* data) {
  auto* music = reinterpret_cast<MusicHandleData*>(data);
  if (CheckMusicHandlePlaying(data->Handle) == 1) StopMusicHandle(data->Handle);
  if (Music_ReleasePlatform(music) != 0) return -1;
  if (music->MidiData != nullptr) {
    // The song is the game's data: no copy is left behind in freed memory.
    std::memset(music->MidiData, 0, music->MidiDataSize);
    DXFREE(music->MidiData);
    music->MidiData = nullptr;
    music->MidiDataSize = 0;
  }
  if (CurrentMusic.Handle == data->Handle && CurrentMusic.Kind != kCurrentMusicIsSound) ClearCurrentMusic();
  return 0;
}

int CreateMusicHandle(const void* midiData, std::uint32_t size) {
  if (OutputIsReady() == 0 || HandleManagerArray[HandleType_Music].Initialized == 0) return -1;
  const int handle = Handle_Add(HandleType_Music, 0, -1);
  if (handle < 0) return -1;
  if (midiData != nullptr && size > 0) {
    auto* music = reinterpret_cast<MusicHandleData*>(Handle_GetData(handle));
    music->MidiData = DXALLOC(size);
    if (music->MidiData == nullptr) {
      Handle_Delete(handle);
      return -1;
    }
    std::memcpy(music->MidiData, midiData, size);
    music->MidiDataSize = size;
  }
  return handle;
}

int CheckMusicHandlePlaying(int handle) {
  MusicHandleData* music = ValidMusic(handle);
  if (music == nullptr) return -1;
  if (CurrentMusic.Handle != -1 && CurrentMusic.Kind == kCurrentMusicIsSound)
    return CheckSoundHandlePlaying(CurrentMusic.Handle);
  return Music_IsPlayingPlatform(music);
}

int StopMusicHandle(int handle) {
  MusicHandleData* music = ValidMusic(handle);
  if (music == nullptr) return -1;
  if (CurrentMusic.Handle != -1 && CurrentMusic.Kind == kCurrentMusicIsSound) {
    const int sound = CurrentMusic.Handle;
    ClearCurrentMusic();
    StopSoundHandle(sound, 0);
    Handle_Delete(sound);
    return 0;
  }
  SoundOutputData.MciMusicLoop = 0;
  if (Music_StopPlatform(music) != 0) return -1;
  music->Playing = 0;
  music->PlayState = 0;
  return 0;
}

int StopCurrentMusic() {
  if (CurrentMusic.Handle == -1) return 0;
  const int handle = CurrentMusic.Handle;
  if (CurrentMusic.Kind == kCurrentMusicIsSound) {
    StopSoundHandle(handle, 0);
  } else {
    StopMusicHandle(handle);
  }
  ClearCurrentMusic();
  Handle_Delete(handle);
  return 0;
}

int ProcessMusicHandles() {
  if (OutputIsReady() == 0) return -1;
  HandleManager& manager = HandleManagerArray[HandleType_Music];
  if (manager.Initialized == 0) return -1;
  for (HandleList* node = manager.ListFirst.Next; node != nullptr && node != &manager.ListLast; node = node->Next) {
    auto* music = static_cast<MusicHandleData*>(node->Data);
    // A platform step that fails ends the walk with the failure.
    if (music != nullptr && music->Playing != 0 && Music_StepPlatform(music) != 0) return -1;
  }
  return 0;
}

int ProcessMidiNotification() {
  Music_OnMciNotify();
  return 0;
}

}  // namespace GameLib
