// Stream sounds: a sound that is decoded while it plays, through the single
// buffer of its handle.
#include "DxSound.h"

namespace GameLib {

// Minimal: nothing refills a stream sound yet, so its buffer plays what it
// holds; play, stop, the playing test and the position act on that buffer.
int PlayStreamSoundHandle(SoundHandleData* sound, int playType, int topFlag) {
  SoundBufferData* buffer = &sound->Buffers[0];
  if (buffer->Valid == 0) return -1;
  if (SoundBuf_IsPlaying(buffer) == 1) {
    if (topFlag == 0) return -1;
    SoundBuf_Stop(buffer, 0);
  }
  if (topFlag != 0) SoundBuf_SetPosition(buffer, 0);
  if (SoundBuf_Play(buffer, playType == kSoundPlayLoop ? 1 : 0) != 0) return -1;
  sound->StreamPlaying = 1;
  return 0;
}

// Minimal: stops the stream's buffer.
int StopStreamSoundHandle(SoundHandleData* sound) {
  sound->StreamPlaying = 0;
  sound->PausedBySystem[0] = 0;
  sound->WasPlaying[0] = 0;
  if (sound->Buffers[0].Valid == 0) return -1;
  return SoundBuf_Stop(&sound->Buffers[0], 0);
}

// Minimal: playing while its buffer plays.
int CheckStreamSoundHandlePlaying(SoundHandleData* sound) {
  if (sound->PausedBySystem[0] != 0) return sound->WasPlaying[0] != 0 ? 1 : 0;
  const int playing = SoundBuf_IsPlaying(&sound->Buffers[0]);
  if (playing != 1) sound->StreamPlaying = 0;
  return playing == 1 ? 1 : 0;
}

// Minimal: the position within the stream's buffer.
std::int64_t GetStreamSoundHandleCurrentPosition(SoundHandleData* sound) {
  std::uint32_t position = 0;
  if (SoundBuf_GetPosition(&sound->Buffers[0], &position, nullptr) != 0) return -1;
  return position;
}

// Minimal: positions the stream's buffer.
int SetStreamSoundHandleCurrentPosition(SoundHandleData* sound, std::int64_t bytes) {
  if (bytes < 0 || bytes > 0xFFFFFFFFll) return -1;
  return SoundBuf_SetPosition(&sound->Buffers[0], static_cast<std::uint32_t>(bytes));
}

}  // namespace GameLib
