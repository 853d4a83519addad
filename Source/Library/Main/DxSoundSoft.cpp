// Soft sounds: sample arrays that the library keeps for its own processing
// (the pitch and speed rebuild works on them), their PCM and float
// conversions, and soft-sound players, which play what is queued into their
// ring buffer through one looping playback buffer that the sound thread
// keeps fed a little ahead of the play position.
#include <algorithm>
#include <cstring>
#include <string>

#include "DxFile.h"
#include "DxLog.h"
#include "DxMemory.h"
#include "DxSound.h"
#include "DxSoundWin.h"
#include "DxSystem.h"
#include "DxWindow.h"
#include "RuDSyncLoad.h"

namespace GameLib {

namespace {

SoundSystemState& S() { return SoundSystemData; }
HandleManager& SoftManager() { return HandleManagerArray[HandleType_SoftSound]; }

// Written by SetAllSoftSoundPlayersPaused and handed out by GetSoundPauseState. It counts pause
// and resume calls and keeps the last requested state, whether or not sound output is running.
SoundPauseStateRecord g_PauseState{};

// The handle's record, or null. A soft sound still loading is finished
// first (on the main thread; elsewhere it counts as absent), unless its own
// load job asks.
SoftSoundHandleData* AnySoft(int handle) {
  if (S().Initialized == 0) return nullptr;
  // While a load job runs it looks up its own handle through AddSoftSoundData and PlainSoft. With
  // FinishOrAbsent there, the job would wait for itself or be told that its handle is absent.
  const PendingLoad pending =
      handle == Sound_GetLoadingHandleOnThread() ? PendingLoad::Ignore : PendingLoad::FinishOrAbsent;
  return reinterpret_cast<SoftSoundHandleData*>(Handle_GetLoadedData(handle, HandleType_SoftSound, pending));
}

// Plain soft sounds and players share one record type, but AddSoftSoundData fills Samples and
// SampleCount for the plain kind alone. Code that reads those fields goes through here so that a
// player's handle gives null.
SoftSoundHandleData* PlainSoft(int handle) {
  SoftSoundHandleData* soft = AnySoft(handle);
  return soft != nullptr && soft->IsPlayer == 0 ? soft : nullptr;
}

bool IsFloatFormat(const standin::WAVEFORMATEX& f) { return f.wFormatTag == standin::WAVE_FORMAT_IEEE_FLOAT; }

// Bytes of `seconds256` / 256 second, rounded up to whole frames.
std::int32_t FramesBytes(const standin::WAVEFORMATEX& f, int seconds256) {
  // The product is taken in 64 bits because a byte rate near the 31-bit limit times 51 would not
  // fit in 32. At 176400 bytes a second, 8/256 second is 5512.5 bytes, and adding 255 before the
  // division makes it 5513.
  const std::int64_t bytes = (static_cast<std::int64_t>(f.nAvgBytesPerSec) * seconds256 + 255) / 256;
  const std::int64_t align = f.nBlockAlign;
  // Rounds up to a whole frame: 5513 bytes with 4-byte frames become 5516. A size that split a
  // frame would shift the channels of whatever follows.
  return static_cast<std::int32_t>((bytes + align - 1) / align * align);
}

// The byte that stands for silence: 8-bit players fill with 127.
int SilenceByte(const standin::WAVEFORMATEX& f) { return f.wBitsPerSample == 8 ? 127 : 0; }

// The distance from `from` forward to `to` around a ring of `size` bytes.
std::int32_t RingDistance(std::int32_t from, std::int32_t to, std::int32_t size) {
  // Both positions must lie in 0..size-1. In a ring of 100 bytes, from 90 to 10 is -80, plus 100,
  // so 20. Equal positions give 0, which means that a full lap looks like no movement.
  std::int32_t d = to - from;
  if (d < 0) d += size;
  return d;
}

// Moves `frames` queued frames and then `silence` frames of silence into the
// player's buffer at its write position, and advances the position.
void WritePlayerBuffer(SoftSoundHandleData* player, std::int32_t frames, std::int32_t silence) {
  const std::uint32_t align = player->Format.nBlockAlign;
  const std::uint32_t bytes = static_cast<std::uint32_t>(frames + silence) * align;
  if (bytes == 0) return;
  void* area[2] = {nullptr, nullptr};
  std::uint32_t size[2] = {0, 0};
  // A failed lock leaves the queue, the frame count and the write position as they were, so a
  // later pass can try the same stretch again.
  if (SoundBuf_Lock(&player->Buffer, static_cast<std::uint32_t>(player->WritePosition), bytes, &area[0], &size[0],
                    &area[1], &size[1]) != 0)
    return;
  // Counts down across both areas, since a write that runs over the end of the buffer comes back
  // as a tail piece and a head piece.
  std::uint32_t dataLeft = static_cast<std::uint32_t>(frames) * align;
  const int silenceByte = SilenceByte(player->Format);
  for (int i = 0; i < 2; ++i) {
    if (area[i] == nullptr) continue;
    auto* out = static_cast<std::uint8_t*>(area[i]);
    // With 1000 bytes of sound, 600 of silence and areas of 700 and 900 bytes, the first area
    // takes 700 from the queue. The second takes the remaining 300 and is filled up with 600 bytes
    // of silence.
    const std::uint32_t fromQueue = std::min(dataLeft, size[i]);
    if (fromQueue > 0) RingBuffer_Get(&player->Queue, out, static_cast<std::int32_t>(fromQueue), 0);
    dataLeft -= fromQueue;
    std::memset(out + fromQueue, silenceByte, size[i] - fromQueue);
  }
  SoundBuf_Unlock(&player->Buffer, area[0], size[0], area[1], size[1]);
  // QueuedSamples counts frames, not bytes or single channel values. It has to fall together with
  // the bytes taken from Queue, because FeedPlayer decides between sound and silence by this count
  // alone.
  player->QueuedSamples -= frames;
  player->WritePosition =
      static_cast<std::int32_t>((static_cast<std::uint32_t>(player->WritePosition) + size[0] + size[1]) %
                                player->BufferBytes);
}

// One feed of a playing player (the sound thread's pass).
void FeedPlayer(SoftSoundHandleData* player) {
  // Called with the soft-sound manager's lock held by ProcessSoftSoundPlayers, as the queue and
  // the positions are shared with AddSoftSoundPlayerData.
  std::uint32_t playBytes = 0;
  if (SoundBuf_GetPosition(&player->Buffer, &playBytes, nullptr) != 0) return;
  const auto size = static_cast<std::int32_t>(player->BufferBytes);
  const auto p = static_cast<std::int32_t>(playBytes % player->BufferBytes);

  // An end is marked while the buffer runs on silence. Until the play position has crossed it,
  // each pass checks whether the mark lies in the stretch played since the last look.
  if (player->EndPosition != -1 && player->EndPassed == 0) {
    const std::int32_t moved = RingDistance(player->LastPlayPosition, p, size);
    // With the last look at 100, the play position at 160 and the end at 150, the end is 50 ahead
    // and 60 were played, so it has passed. An end at 200 is 100 ahead, so just the last look
    // moves on to 160.
    if (moved != 0 && RingDistance(player->LastPlayPosition, player->EndPosition, size) <= moved) {
      player->EndPassed = 1;
    } else {
      player->LastPlayPosition = p;
    }
  }

  const std::int32_t w = player->WritePosition;
  // The point RefillNear bytes before the write position. Refilling starts once the play position
  // has reached it, so `behind` tells how far into that last stretch playback has come.
  std::int32_t d = w - player->RefillNear;
  if (d < 0) d += size;
  const std::int32_t behind = RingDistance(d, p, size);
  if (behind > player->RefillNear) return;  // still far enough ahead
  // Tops the lead up to twice RefillNear. With RefillNear 5516, the write position at 20000 and
  // playback at 16000, `behind` is 1516 and 7032 bytes are needed. Writing then ends at 27032,
  // which is 16000 + 2 * 5516. A fresh player with both positions at 0 has `behind` equal to
  // RefillNear and gets the full double stretch.
  const std::int32_t needed = (player->RefillNear + behind) / player->Format.nBlockAlign;

  std::int32_t taken = 0;
  std::int32_t silence = 0;
  if (player->QueuedSamples > 0) {
    // A queue shorter than the need is written without padding. Silence here would cut a gap into
    // sound that may still be queued before the next pass.
    taken = std::min(player->QueuedSamples, needed);
  } else {
    // The buffer loops, so with nothing queued it must be overwritten with silence, or the old
    // sound would be heard again on the next lap.
    silence = needed;
    // Just the first silent pass sets the mark, at the point where the sound stopped. Later silent
    // passes keep it, otherwise the end would move ahead of the play position for as long as the
    // queue is empty.
    if (player->EndPosition == -1) {
      player->EndPosition = w;
      player->LastPlayPosition = p;
      player->EndPassed = 0;
    }
  }
  // New sound removes the mark after playback has crossed it. If sound arrives earlier, the mark
  // stays and the check above goes on following it.
  if (player->EndPassed != 0 && taken > 0) {
    player->EndPosition = -1;
    player->LastPlayPosition = 0;
    player->EndPassed = 0;
  }
  WritePlayerBuffer(player, taken, silence);
}

// The caller must have checked the ranges, since channels, width and frame size are narrowed to 16
// bits here. Two channels of 16 bits give 4-byte frames, and 44100 frames a second give 176400
// bytes a second.
void FillFormat(standin::WAVEFORMATEX* f, int channels, int bits, int rate, int isFloat) {
  *f = standin::WAVEFORMATEX{};
  f->wFormatTag = isFloat != 0 ? standin::WAVE_FORMAT_IEEE_FLOAT : standin::WAVE_FORMAT_PCM;
  f->nChannels = static_cast<standin::WORD>(channels);
  f->nSamplesPerSec = static_cast<standin::DWORD>(rate);
  // Float samples are 32 bits wide whatever `bits` says, so callers may pass any width along with
  // the float flag.
  f->wBitsPerSample = static_cast<standin::WORD>(isFloat != 0 ? 32 : bits);
  f->nBlockAlign = static_cast<standin::WORD>(f->nChannels * f->wBitsPerSample / 8);
  f->nAvgBytesPerSec = f->nSamplesPerSec * f->nBlockAlign;
  f->cbSize = 0;
}

// A float sample as the PCM conversion takes it: one that is not a number
// counts as silence.
float SampleOrSilence(float value) { return value == value ? value : 0.0f; }

// The value truncated toward zero and clamped to low..high. The clamp comes
// first, in float, so that a value far out of range never reaches the
// integer conversion.
int ClampedInt(float value, int low, int high) {
  // 40000.0 against -32768..32767 becomes 32767, and -0.7 becomes 0. A value that is not a number
  // would pass through the clamp unchanged, which is why callers send samples through
  // SampleOrSilence first.
  return static_cast<int>(std::clamp(value, static_cast<float>(low), static_cast<float>(high)));
}

// Two plain soft sounds that a conversion may join.
bool ConversionPair(int source, int destination, SoftSoundHandleData** s, SoftSoundHandleData** d) {
  *s = PlainSoft(source);
  *d = PlainSoft(destination);
  // Equal frame and channel counts let the conversions run one index over both arrays. The sample
  // rate is not compared, so data may be moved between different rates without resampling. The
  // sample formats are left to the callers to check.
  return *s != nullptr && *d != nullptr && (*s)->SampleCount == (*d)->SampleCount &&
         (*s)->Format.nChannels == (*d)->Format.nChannels;
}

}  // namespace

// ---- Creation and deletion -----------------------------------------------------------------------------

int AddSoftSoundData(int handle, int isPlayer, int channels, int bits, int rate, int isFloat,
                     std::int64_t sampleCount) {
  // Fills a handle that already exists and sets its kind, so the lookup must accept either kind.
  // On failure the record may be half filled, and the callers that added the handle delete it.
  SoftSoundHandleData* soft = AnySoft(handle);
  if (soft == nullptr) return -1;
  // Refused: what would make the frame size wrap its 16 bits or a second of
  // sound overflow the 31-bit buffer positions, and integer widths the
  // conversions cannot read. Any channel count and width up to 32 bits is
  // kept as given.
  const int width = isFloat != 0 ? 32 : bits;
  if (channels < 1 || rate <= 0 || sampleCount < 0 || (width != 8 && width != 16 && width != 24 && width != 32))
    return -1;
  // 16383 float channels make 65532-byte frames and pass, while 16384 make 65536 and are refused.
  // The products are formed in 64 bits so that the test itself cannot wrap.
  const std::int64_t frameBytes = static_cast<std::int64_t>(channels) * (width / 8);
  if (frameBytes > 0xFFFF || frameBytes * rate > 0x7FFFFFFF) return -1;
  soft->IsPlayer = isPlayer != 0 ? 1 : 0;
  FillFormat(&soft->Format, channels, bits, rate, isFloat);

  if (soft->IsPlayer == 0) {
    // The size is measured before it is multiplied: a count near 2^62
    // would wrap its product to a few bytes.
    constexpr std::uint64_t kLargestBlock = 0xFFFFFFF0ull;
    const std::uint64_t align = soft->Format.nBlockAlign;
    const bool fits = static_cast<std::uint64_t>(sampleCount) <= kLargestBlock / align;
    const std::uint64_t bytes = fits ? static_cast<std::uint64_t>(sampleCount) * align : 0;
    soft->SampleCount = sampleCount;
    // An empty sound still gets one byte, so that a null Samples stands for failure alone. A count
    // too large to multiply takes the same failure path without asking for memory.
    soft->Samples = fits ? DXALLOC(bytes == 0 ? 1 : bytes) : nullptr;
    if (soft->Samples == nullptr) {
      AddLogTextUTF16(u"ソフトハンドルの波形を格納するメモリ領域の確保に失敗しました in AddSoftSoundData");
      return -1;
    }
    return 0;
  }

  RingBuffer_Init(&soft->Queue);
  soft->QueuedSamples = 0;
  soft->BufferBytes = soft->Format.nAvgBytesPerSec;  // one second: already whole frames
  if (SoundBuf_Create(&soft->Buffer, soft->BufferBytes, &soft->Format, nullptr, 0) != 0) {
    AddLogTextUTF16(u"ソフトサウンドプレイヤー用サウンドバッファの作成に失敗しました");
    return -1;
  }
  soft->WritePosition = 0;
  // -1 means that no end of sound is marked. FeedPlayer sets a position when the queue first runs
  // dry.
  soft->EndPosition = -1;
  soft->LastPlayPosition = 0;
  soft->EndPassed = 0;
  soft->Playing = 0;
  soft->RefillFar = FramesBytes(soft->Format, 51);
  // A 32nd of a second. FeedPlayer refills when less than about this much is left ahead of
  // playback and then brings the lead to twice as much, so the feeding passes must come more often
  // than that.
  soft->RefillNear = FramesBytes(soft->Format, 8);
  // The buffer starts as silence, so a player started before anything was
  // queued plays nothing audible.
  void* area1 = nullptr;
  void* area2 = nullptr;
  std::uint32_t bytes1 = 0;
  std::uint32_t bytes2 = 0;
  if (SoundBuf_Lock(&soft->Buffer, 0, soft->BufferBytes, &area1, &bytes1, &area2, &bytes2) == 0) {
    if (area1 != nullptr) std::memset(area1, SilenceByte(soft->Format), bytes1);
    if (area2 != nullptr) std::memset(area2, SilenceByte(soft->Format), bytes2);
    SoundBuf_Unlock(&soft->Buffer, area1, bytes1, area2, bytes2);
  }
  // Linked as the last step: from here on the sound thread's walk can reach the player, so its
  // format, buffer and positions must already be set.
  CRITSECT_LOCK(&SoftManager().Lock);
  HandleList_Insert(&S().SoftSoundPlayerListFirst, &soft->PlayerNode, handle, soft);
  CritSect_Unlock(&SoftManager().Lock);
  return 0;
}

int MakeSoftSoundBase(int isPlayer, int channels, int bits, int rate, std::int64_t sampleCount, int isFloat,
                      int templateHandle, int asyncFlag) {
  if (NeedsActiveWait() != 0) WaitUntilActive();
  if (S().Initialized == 0) return -1;
  // A template replaces the four format arguments, but not the kind or the sample count. It may be
  // of either kind, so a player can be made to match a plain soft sound and the other way round.
  if (templateHandle != -1) {
    SoftSoundHandleData* model = AnySoft(templateHandle);
    if (model == nullptr) return -1;
    channels = model->Format.nChannels;
    bits = model->Format.wBitsPerSample;
    rate = static_cast<int>(model->Format.nSamplesPerSec);
    isFloat = IsFloatFormat(model->Format) ? 1 : 0;
  }
  // The flag would mark the handle as loading; nothing here loads
  // asynchronously, so the handle is ready at once.
  static_cast<void>(asyncFlag);
  const int handle = Handle_Add(HandleType_SoftSound, 0, -1);
  if (handle < 0) return -1;
  if (AddSoftSoundData(handle, isPlayer, channels, bits, rate, isFloat, sampleCount) != 0) {
    Handle_Delete(handle);
    return -1;
  }
  return handle;
}

int MakeSoftSound(int channels, int bits, int rate, std::int64_t sampleCount, int isFloat) {
  return MakeSoftSoundBase(0, channels, bits, rate, sampleCount, isFloat, -1, 0);
}

// Players hold a queue instead of a sample array, so the count is 0. AddSoftSoundData checks it
// but does not use it for them.
int MakeSoftSoundPlayer(int channels, int bits, int rate, int isFloat) {
  return MakeSoftSoundBase(1, channels, bits, rate, 0, isFloat, -1, 0);
}

namespace {

// Decodes the file or the image into the fresh soft sound `handle`; 0, or
// -1 (logged where the step has a message). The caller deletes the handle
// on failure.
int LoadSoftSoundInto(const LoadSoundParams* params, int handle, const char16_t* path, const void* image,
                      std::uint64_t size) {
  StreamData stream{};
  MemStream* memory = nullptr;
  FileStreamHandle file = nullptr;
  // A path wins over an image when both are given. Exactly one of `file` and `memory` is set from
  // here on, and closeStream relies on the other being null.
  if (path != nullptr) {
    file = FileStream_Open(path, 0, 1, 0);
    if (file == nullptr) return -1;
    stream = StreamData{*GetFileStreamFunctions(), file};
  } else {
    // The narrowing loses nothing because LoadSoftSoundBase refuses images larger than 32 bits can
    // count.
    memory = MemStream_Open(image, static_cast<std::uint32_t>(size));
    if (memory == nullptr) return -1;
    stream = StreamData{*GetMemStreamFunctions(), memory};
  }
  auto closeStream = [&]() {
    if (file != nullptr) FileStream_Close(file);
    if (memory != nullptr) MemStream_Close(memory);
  };

  SoundConvertState convert{};
  if (SoundConvert_Setup(&convert, &stream.Functions, stream.Stream, params->DecoderDisableBits,
                         params->OggBytesPerSample, params->DecoderVariant) != 0) {
    closeStream();
    AddLogTextUTF16(u"ソフトサウンド用の音声ファイルのＰＣＭへの変換に失敗しました");
    return -1;
  }
  standin::WAVEFORMATEX format{};
  void* pcm = nullptr;
  std::uint64_t pcmBytes = 0;
  // Converts the whole sound at once into a separate block, so the converter and the stream can be
  // closed before the result is looked at. The block belongs to this function and is freed on the
  // paths below.
  const int converted = SoundConvert_ConvertAll(&convert, &format, &pcm, &pcmBytes);
  SoundConvert_Terminate(&convert);
  closeStream();
  if (converted != 0) {
    AddLogTextUTF16(u"ソフトサウンド用の音声ファイルを格納するメモリ領域の確保に失敗しました");
    return -1;
  }
  const int isFloat = IsFloatFormat(format) ? 1 : 0;
  // A trailing part of a frame is dropped: 10 bytes with 4-byte frames are 2 frames. A zero frame
  // size counts as no frames instead of dividing by zero, and AddSoftSoundData then judges the
  // format.
  const std::int64_t frames = format.nBlockAlign != 0 ? static_cast<std::int64_t>(pcmBytes / format.nBlockAlign) : 0;
  if (AddSoftSoundData(handle, 0, format.nChannels, format.wBitsPerSample, static_cast<int>(format.nSamplesPerSec),
                       isFloat, frames) != 0) {
    DXFREE(pcm);
    return -1;
  }
  // Resolves even inside a load job, because AnySoft ignores the loading state for the handle that
  // the job itself is filling.
  SoftSoundHandleData* soft = PlainSoft(handle);
  if (frames > 0) std::memcpy(soft->Samples, pcm, static_cast<std::size_t>(frames) * format.nBlockAlign);
  DXFREE(pcm);
  return 0;
}

// Runs a queued soft-sound load on a loader thread (or on the main thread
// when the handle is needed first); a failed load deletes the handle.
void SoftSoundLoadJob(ASyncLoadData* job) {
  // The parameters must be read in the order in which QueueSoftSoundLoad packs them: the struct,
  // the handle, then the source. `offset` carries the position from one read to the next, so a
  // change on one side needs the same change on the other.
  const std::uint8_t* block = ASyncLoadData_Parameters(job);
  int offset = 0;
  LoadSoundParams params;
  std::memcpy(&params, ASyncParam_GetStruct(block, &offset, nullptr), sizeof params);
  const int handle = ASyncParam_GetInt(block, &offset);
  const QueuedSoundSource source = Sound_GetQueuedSource(block, &offset);
  Sound_RunLoadJob(handle, [&] { return LoadSoftSoundInto(&params, handle, source.path, source.image, source.size); });
}

// Queues the load of `handle`; the job keeps the absolute path or its own
// copy of the image, so the caller's may go once the call returns. False
// when it cannot be queued.
bool QueueSoftSoundLoad(const LoadSoundParams& params, int handle, const char16_t* path, const void* image,
                        std::uint64_t size) {
  // The current folder may change before the job runs.
  std::u16string fullPath(2048, u'\0');
  // If no full path can be made, the path is queued as given and resolves against whatever folder
  // is current when the job runs.
  if (path != nullptr &&
      (MakeFullPathW(path, fullPath.data(), fullPath.size() * sizeof(char16_t)) < 0 || fullPath[0] == 0))
    fullPath = path;
  // The packing function stops at the first value that fails and reports false.
  ASyncLoadData* job = ASyncLoad_PackJob(SoftSoundLoadJob, [&](void* block, int* offset) {
    return ASyncParam_PutStruct(block, offset, &params, static_cast<int>(sizeof params)) == 0 &&
           ASyncParam_PutInt(block, offset, handle) == 0 &&
           Sound_PutQueuedSource(block, offset, path != nullptr ? fullPath.c_str() : nullptr, image, size) == 0;
  });
  return job != nullptr && Handle_QueueASyncLoad(HandleType_SoftSound, handle, job) == 0;
}

}  // namespace

int LoadSoftSoundBase(const LoadSoundParams* params, const char16_t* path, const void* image, std::uint64_t size,
                      int asyncFlag) {
  // With a path, the image and its size are not looked at. Without one, an image is required and
  // its size must fit the 32 bits that the memory stream takes.
  if (params == nullptr || (path == nullptr && (image == nullptr || size > 0xFFFFFFFFull))) return -1;
  if (NeedsActiveWait() != 0) WaitUntilActive();
  if (S().Initialized == 0) return -1;
  const int handle = Handle_Add(HandleType_SoftSound, 0, -1);
  if (handle < 0) return -1;
  // A queued load returns its handle before the sound exists. An error found by the job therefore
  // shows up later, as a deleted handle, while a direct load reports it here as -1.
  const int loaded = asyncFlag != 0 ? (QueueSoftSoundLoad(*params, handle, path, image, size) ? 0 : -1)
                                    : LoadSoftSoundInto(params, handle, path, image, size);
  if (loaded != 0) {
    Handle_Delete(handle);
    return -1;
  }
  return handle;
}

// Default parameters, with the library-wide setting deciding between a direct and a queued load.
int LoadSoftSound(const char16_t* path) {
  LoadSoundParams params{};
  InitLoadSoundParams(&params);
  return LoadSoftSoundBase(&params, path, nullptr, 0, GetUseASyncLoad());
}

int LoadSoftSoundFromMemoryImage(const void* image, std::uint64_t size) {
  LoadSoundParams params{};
  InitLoadSoundParams(&params);
  return LoadSoftSoundBase(&params, nullptr, image, size, GetUseASyncLoad());
}

// Refuses a player's handle, as DeleteSoftSoundPlayer refuses a plain one. The lookup also
// finishes a load still under way when called on the main thread, so the sound is complete before
// it is deleted.
int DeleteSoftSound(int handle) {
  if (PlainSoft(handle) == nullptr) return -1;
  return Handle_Delete(handle);
}

int DeleteSoftSoundPlayer(int handle) {
  if (GetSoftSoundPlayerData(handle) == nullptr) return -1;
  return Handle_Delete(handle);
}

// The kind decides what the record owns: a player has a queue, a playback buffer and a node in the
// player list, a plain soft sound just its sample array.
int SoftSoundHandle_Delete(HandleHeader* data) {
  auto* soft = reinterpret_cast<SoftSoundHandleData*>(data);
  if (soft->IsPlayer != 0) {
    RingBuffer_Free(&soft->Queue);
    if (soft->Buffer.Valid != 0) SoundBuf_Release(&soft->Buffer);
    if (soft->PlayerNode.Prev != nullptr) {
      CRITSECT_LOCK(&SoftManager().Lock);
      HandleList_Remove(&soft->PlayerNode);
      CritSect_Unlock(&SoftManager().Lock);
    }
  } else {
    DXFREE(soft->Samples);
    soft->Samples = nullptr;
  }
  return 0;
}

// ---- Queries -------------------------------------------------------------------------------------------

SoftSoundHandleData* GetSoftSoundHandleData(int handle) { return PlainSoft(handle); }

SoftSoundHandleData* GetSoftSoundPlayerData(int handle) {
  SoftSoundHandleData* soft = AnySoft(handle);
  return soft != nullptr && soft->IsPlayer != 0 ? soft : nullptr;
}

// Null output pointers are skipped, so a caller can ask for a single value. A player's handle
// gives -1 and leaves the outputs untouched.
int GetSoftSoundFormat(int handle, int* channels, int* bits, int* rate, int* isFloat) {
  const SoftSoundHandleData* soft = PlainSoft(handle);
  if (soft == nullptr) return -1;
  if (channels != nullptr) *channels = soft->Format.nChannels;
  if (bits != nullptr) *bits = soft->Format.wBitsPerSample;
  if (rate != nullptr) *rate = static_cast<int>(soft->Format.nSamplesPerSec);
  if (isFloat != nullptr) *isFloat = IsFloatFormat(soft->Format) ? 1 : 0;
  return 0;
}

// Counted in frames, so a stereo sound holds twice as many values. A player gives -1, the same as
// an invalid handle.
std::int64_t GetSoftSoundSampleCount(int handle) {
  const SoftSoundHandleData* soft = PlainSoft(handle);
  return soft != nullptr ? soft->SampleCount : -1;
}

// ---- Conversions ---------------------------------------------------------------------------------------

int ConvertSoftSoundPcmToFloat(int source, int destination) {
  SoftSoundHandleData* s = nullptr;
  SoftSoundHandleData* d = nullptr;
  if (!ConversionPair(source, destination, &s, &d) || IsFloatFormat(s->Format) || !IsFloatFormat(d->Format))
    return -1;
  // The channels are interleaved, so frames times channels walks the values in storage order
  // without telling the channels apart.
  const std::int64_t values = s->SampleCount * s->Format.nChannels;
  auto* out = static_cast<float*>(d->Samples);
  const auto* in = static_cast<const std::uint8_t*>(s->Samples);
  switch (s->Format.wBitsPerSample) {
    case 8:
      // Centred on 127, the same value that players use as 8-bit silence: 127 becomes 0.0, 255
      // becomes 1.0 and 0 becomes -0.9921875.
      for (std::int64_t i = 0; i < values; ++i) out[i] = static_cast<float>(static_cast<int>(in[i]) - 127) * (1.0f / 128.0f);
      break;
    case 16:
      for (std::int64_t i = 0; i < values; ++i) {
        std::int16_t v;
        std::memcpy(&v, in + i * 2, 2);
        out[i] = static_cast<float>(v) * (1.0f / 32768.0f);
      }
      break;
    case 24:
      // Three little-endian bytes, the top one signed.
      for (std::int64_t i = 0; i < values; ++i) {
        const std::uint8_t* b = in + i * 3;
        // The top byte is multiplied rather than shifted, which keeps its sign. Three bytes of
        // 0xFF give 65535 | -65536, which is -1.
        const std::int32_t v = b[0] | (b[1] << 8) | (static_cast<std::int8_t>(b[2]) * 65536);
        out[i] = static_cast<float>(v) * (1.0f / 8388608.0f);
      }
      break;
    default:
      // 32-bit integers, the one width left that AddSoftSoundData accepts. Scaling in double keeps
      // all 32 bits until the single rounding to float.
      for (std::int64_t i = 0; i < values; ++i) {
        std::int32_t v;
        std::memcpy(&v, in + i * 4, 4);
        out[i] = static_cast<float>(static_cast<double>(v) * (1.0 / 2147483648.0));
      }
      break;
  }
  return 0;
}

int ConvertSoftSoundFloatToPcm(int source, int destination) {
  SoftSoundHandleData* s = nullptr;
  SoftSoundHandleData* d = nullptr;
  if (!ConversionPair(source, destination, &s, &d) || !IsFloatFormat(s->Format) || IsFloatFormat(d->Format))
    return -1;
  const std::int64_t values = s->SampleCount * s->Format.nChannels;
  const auto* in = static_cast<const float*>(s->Samples);
  auto* out = static_cast<std::uint8_t*>(d->Samples);
  switch (d->Format.wBitsPerSample) {
    case 8:
      // Reverses the 8-bit reading above: 0.0 gives 127, 1.0 gives 255, and -1.0 gives -1, which
      // is clamped to 0.
      for (std::int64_t i = 0; i < values; ++i) out[i] = static_cast<std::uint8_t>(ClampedInt(SampleOrSilence(in[i]) * 128.0f + 127.0f, 0, 255));
      break;
    case 16:
      for (std::int64_t i = 0; i < values; ++i) {
        // 0.5 gives 16384. Full scale, 1.0, gives 32768, one more than 16 bits can hold, and the
        // clamp brings it to 32767 instead of letting it wrap to the negative end.
        const auto v = static_cast<std::int16_t>(ClampedInt(SampleOrSilence(in[i]) * 32768.0f, -32768, 32767));
        std::memcpy(out + i * 2, &v, 2);
      }
      break;
    case 24:
      for (std::int64_t i = 0; i < values; ++i) {
        // Held unsigned so that the shifts pick out the bytes of the two's complement pattern,
        // lowest first. A result of -1 is stored as three bytes of 0xFF, which the reading side
        // turns back into -1.
        const auto v = static_cast<std::uint32_t>(ClampedInt(SampleOrSilence(in[i]) * 8388608.0f, -8388608, 8388607));
        out[i * 3] = static_cast<std::uint8_t>(v);
        out[i * 3 + 1] = static_cast<std::uint8_t>(v >> 8);
        out[i * 3 + 2] = static_cast<std::uint8_t>(v >> 16);
      }
      break;
    default:
      // In double: a float cannot hold the top of the 32-bit range exactly.
      for (std::int64_t i = 0; i < values; ++i) {
        const double scaled = std::clamp(static_cast<double>(SampleOrSilence(in[i])) * 2147483648.0, -2147483648.0,
                                         2147483647.0);
        const auto v = static_cast<std::int32_t>(scaled);
        std::memcpy(out + i * 4, &v, 4);
      }
      break;
  }
  return 0;
}

int CopySoftSoundData(int source, int destination) {
  SoftSoundHandleData* s = nullptr;
  SoftSoundHandleData* d = nullptr;
  // Equal channels and widths make the frame sizes equal, so one byte count fits both arrays.
  if (!ConversionPair(source, destination, &s, &d) || s->Format.wFormatTag != d->Format.wFormatTag ||
      s->Format.wBitsPerSample != d->Format.wBitsPerSample)
    return -1;
  std::memcpy(d->Samples, s->Samples, static_cast<std::size_t>(s->SampleCount) * s->Format.nBlockAlign);
  return 0;
}

// ---- Players -------------------------------------------------------------------------------------------

int AddSoftSoundPlayerData(int handle, const void* samples, std::int32_t frames) {
  SoftSoundHandleData* player = GetSoftSoundPlayerData(handle);
  // Zero frames are accepted, with or without a sample pointer, and queue nothing.
  if (player == nullptr || frames < 0 || (samples == nullptr && frames > 0)) return -1;
  const std::int64_t bytes = static_cast<std::int64_t>(frames) * player->Format.nBlockAlign;
  if (bytes > 0x7FFFFFFF) return -1;
  // The sound thread takes from the same queue under this lock, and the ring's End and Size must
  // change together with QueuedSamples.
  CRITSECT_LOCK(&SoftManager().Lock);
  // Room for all the bytes is secured before the first copy, so a failure leaves the queued frames
  // as they were and the loop below needs no check for space.
  int result = RingBuffer_Reserve(&player->Queue, static_cast<std::int32_t>(bytes));
  if (result == 0) {
    RingBuffer& q = player->Queue;
    const auto* in = static_cast<const std::uint8_t*>(samples);
    std::int32_t left = static_cast<std::int32_t>(bytes);
    while (left > 0) {
      // Copies up to the end of the storage, then goes on at its start. With Capacity 100 and End
      // 80, 50 bytes go in as 20 at 80 and 30 at 0, leaving End at 30.
      const std::int32_t piece = std::min(left, q.Capacity - q.End);
      std::memcpy(q.Storage + q.End, in, static_cast<std::size_t>(piece));
      in += piece;
      left -= piece;
      q.End = (q.End + piece) % q.Capacity;
      q.Size += piece;
    }
    player->QueuedSamples += frames;
  }
  CritSect_Unlock(&SoftManager().Lock);
  return result;
}

int StartSoftSoundPlayer(int handle) {
  SoftSoundHandleData* player = GetSoftSoundPlayerData(handle);
  if (player == nullptr || OutputIsReady() == 0) return -1;
  CRITSECT_LOCK(&SoftManager().Lock);
  int result = 0;
  // Starting a player that already plays succeeds and changes nothing. No sound is written here:
  // queued frames reach the buffer when ProcessSoftSoundPlayers next feeds the player.
  if (player->Playing == 0) {
    result = SoundBuf_Play(&player->Buffer, 1);
    if (result == 0) player->Playing = 1;
  }
  CritSect_Unlock(&SoftManager().Lock);
  return result;
}

int StopSoftSoundPlayer(int handle) {
  SoftSoundHandleData* player = GetSoftSoundPlayerData(handle);
  if (player == nullptr) return -1;
  CRITSECT_LOCK(&SoftManager().Lock);
  if (player->Playing != 0) SoundBuf_Stop(&player->Buffer, 0);
  // The queue and the buffer positions are kept, so frames not yet taken from the queue are still
  // there for a later start.
  player->Playing = 0;
  player->PausedBySystem = 0;
  CritSect_Unlock(&SoftManager().Lock);
  return 0;
}

int ProcessSoftSoundPlayers() {
  if (OutputIsReady() == 0) return -1;
  HandleManager& manager = SoftManager();
  if (manager.Initialized == 0) return 0;
  // Held for the whole walk, so that players are not linked in and queues do not change while they
  // are fed.
  CRITSECT_LOCK(&manager.Lock);
  for (HandleList* node = S().SoftSoundPlayerListFirst.Next;
       node != nullptr && node != &S().SoftSoundPlayerListLast && S().Initialized != 0; node = node->Next) {
    auto* player = static_cast<SoftSoundHandleData*>(node->Data);
    // Stopped players stay in the list and are passed over, so starting one needs no change to the
    // list.
    if (player->Playing != 0) FeedPlayer(player);
  }
  CritSect_Unlock(&manager.Lock);
  return 0;
}

int SetAllSoftSoundPlayersPaused(int flag) {
  if (flag != 0) {
    ++g_PauseState.pauseCalls;
  } else {
    ++g_PauseState.resumeCalls;
  }
  // Recorded before the checks below, so the requested state is kept even when the call returns -1
  // and touches no player.
  g_PauseState.softSoundPlayersPaused = flag != 0 ? 1 : 0;
  if (S().Initialized == 0 || OutputIsReady() == 0) return -1;

  HandleManager& manager = SoftManager();
  CRITSECT_LOCK(&manager.Lock);
  for (HandleList* node = S().SoftSoundPlayerListFirst.Next;
       node != nullptr && node != &S().SoftSoundPlayerListLast; node = node->Next) {
    auto* player = static_cast<SoftSoundHandleData*>(node->Data);
    // A stopped player has nothing to pause, and clearing its mark keeps an earlier pause from
    // being carried over to it.
    if (player->Playing == 0) {
      player->PausedBySystem = 0;
      continue;
    }
    SoundBuf_PauseForWindow(&player->Buffer, flag, &player->PausedBySystem, &player->WasPlaying);
  }
  CritSect_Unlock(&manager.Lock);
  return 0;
}

// Returns the live record, not a copy, so a reference that is kept shows later calls too.
const SoundPauseStateRecord& GetSoundPauseState() { return g_PauseState; }

void SoftSound_ResetPauseStateForTests() { g_PauseState = SoundPauseStateRecord{}; }

}  // namespace GameLib
