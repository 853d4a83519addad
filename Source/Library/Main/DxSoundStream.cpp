// Stream sounds: Sound handles that decode their PCM during playback. The
// handle's single buffer loops as a ring, and every 10 ms (from the sound
// thread, or from the message pump when there is none) a refill step
// decodes more of the sources into ring space whose data was already heard.
//
// Three positions in the ring matter. The play position P is what the
// output is about to play; the write position W is where the next refill
// writes; the guard G trails W by a fixed distance. A refill writes only
// while P lies between G and W, so that it never overwrites data that has
// not been heard yet. A loop jump is written into the ring long before it
// is heard: the buffer position where it takes effect and the played-bytes
// value it jumps to are kept until P passes it, so that the position the
// game reads goes back exactly when the jump is audible.
//
// A memory stream keeps 0.75 s ahead in a 1 s ring and a file stream 12.75 s
// in a 13 s ring, so that a slow disk never starves the output. Once ahead,
// a stream decodes an eighth of a second per step as the ring frees up; it
// fills in bulk only after falling below its threshold.
//
// Fields change only with the Sound handle lock held; the sound thread keeps
// that lock through each of its passes, so it never sees a half-made change.
#include <algorithm>
#include <cstring>

#include "DxLog.h"
#include "DxMemory.h"
#include "DxSound.h"
#include "DxSoundWin.h"

namespace GameLib {

namespace {

constexpr std::int32_t kNothingWritten = -800;

// ---- Sizes ---------------------------------------------------------------------------------------

std::uint64_t RoundUp(std::uint64_t bytes, std::uint32_t align) { return (bytes + align - 1) / align * align; }
std::uint64_t RoundDown(std::uint64_t bytes, std::uint32_t align) { return bytes / align * align; }

// Read-ahead figures in 1/256 s (ring and first fill) and 1/512 s (refill
// threshold).
constexpr std::uint64_t kMemoryRing256 = 256;
constexpr std::uint64_t kFileRing256 = 3328;
constexpr std::uint64_t kMemoryAhead256 = 192;
constexpr std::uint64_t kFileAhead256 = 3264;
constexpr std::uint64_t kMemoryThreshold512 = 192;
constexpr std::uint64_t kFileThreshold512 = 6144;

struct StreamSizes {
  std::uint32_t R;  // bytes per second
  std::uint32_t B;  // bytes per frame
  std::uint32_t firstFill;
  std::uint32_t guard;
  std::uint64_t threshold;  // 1/512 s
  std::uint32_t refill;     // also the silence written after the end
};

StreamSizes SizesOf(const standin::WAVEFORMATEX& format, int fileFlag) {
  StreamSizes z{};
  z.R = format.nAvgBytesPerSec;
  z.B = std::max<std::uint32_t>(format.nBlockAlign, 1);
  const std::uint64_t ahead = std::uint64_t{z.R} * (fileFlag != 0 ? kFileAhead256 : kMemoryAhead256) / 256;
  z.firstFill = static_cast<std::uint32_t>(RoundDown(ahead, z.B));
  z.guard = static_cast<std::uint32_t>(RoundUp(ahead, z.B));
  z.threshold = fileFlag != 0 ? kFileThreshold512 : kMemoryThreshold512;
  z.refill = static_cast<std::uint32_t>(RoundDown(z.R / 8, z.B));
  return z;
}

// The largest ring made: 13 s of eight 32-bit channels at 192 kHz fit.
constexpr std::uint64_t kRingBytesMax = 256ull << 20;

// The ring size for a stream whose first source is (or is not) a file, or 0
// for a format no ring can be made for: one whose frames do not fit an
// eighth of a second (the refill would be empty), one whose byte rate is
// far above what its frames and rate carry, or one whose ring would be
// larger than any real sound needs. A damaged header must neither stall the
// stream nor ask for gigabytes.
std::uint32_t RingBytes(const standin::WAVEFORMATEX& format, int fileSource) {
  const std::uint32_t B = format.nBlockAlign;
  const std::uint32_t R = format.nAvgBytesPerSec;
  if (B == 0 || R / 8 < B || std::uint64_t{R} > 2ull * B * format.nSamplesPerSec) return 0;
  const std::uint64_t ring = RoundUp(std::uint64_t{R} * (fileSource != 0 ? kFileRing256 : kMemoryRing256) / 256, B);
  return ring > kRingBytesMax ? 0 : static_cast<std::uint32_t>(ring);
}

// Bytes from `from` forward to `to` around a ring of `size` bytes.
std::uint32_t Forward(std::uint32_t from, std::uint32_t to, std::uint32_t size) {
  return to >= from ? to - from : to + size - from;
}

std::uint32_t PlayPositionOf(SoundBufferData* buffer) {
  std::uint32_t play = 0;
  SoundBuf_GetPosition(buffer, &play, nullptr);
  return play;
}

std::uint8_t SilenceByte(const standin::WAVEFORMATEX& format) {
  // Unsigned 8-bit data has no exact zero: 127 and 128 lie equally far from
  // the mixer's centre. 127 is what the soft-sound players fill with too.
  return format.wBitsPerSample == 8 ? 127 : 0;
}

StreamSoundSource* CurrentSource(SoundHandleData* sound) {
  if (sound->StreamCurrentSource < 0 || sound->StreamCurrentSource >= sound->StreamSourceCount) return nullptr;
  return &sound->StreamSources[sound->StreamCurrentSource];
}

// The loop start position that takes effect: one at or before the loop
// point would jump back to where it stands and never yield a sample, so it
// counts as none and the source plays to its end.
std::int64_t EffectiveLoopStart(const StreamSoundSource* source) {
  if (source->LoopStartPosition < 0 || source->LoopStartPosition <= source->LoopPoint) return -1;
  return source->LoopStartPosition;
}

// ---- The locked part of the ring ------------------------------------------------------------------

struct LockedAreas {
  std::uint8_t* area[2];
  std::uint32_t bytes[2];
  std::uint32_t start;  // ring offset of the first area
  std::uint32_t ringSize;
  std::uint32_t used;  // bytes written with data so far

  std::uint32_t Total() const { return bytes[0] + bytes[1]; }
  std::uint32_t WritePoint() const { return (start + used) % ringSize; }

  // Pulls up to `n` bytes from the converter, area after area.
  std::uint32_t Pull(SoundConvertState* convert, std::uint32_t n) {
    std::uint32_t got = 0;
    while (n > 0 && used < Total()) {
      const int i = used < bytes[0] ? 0 : 1;
      const std::uint32_t offset = i == 0 ? used : used - bytes[0];
      const std::uint32_t ask = std::min(bytes[i] - offset, n);
      const std::uint32_t r = SoundConvert_Run(convert, area[i] + offset, ask);
      used += r;
      got += r;
      n -= r;
      if (r < ask) break;
    }
    return got;
  }

  // Writes `n` bytes of `value` after the data without counting them as data.
  void FillAfter(std::uint8_t value, std::uint32_t n) const {
    std::uint32_t at = used;
    while (n > 0 && at < Total()) {
      const int i = at < bytes[0] ? 0 : 1;
      const std::uint32_t offset = i == 0 ? at : at - bytes[0];
      const std::uint32_t count = std::min(bytes[i] - offset, n);
      std::memset(area[i] + offset, value, count);
      at += count;
      n -= count;
    }
  }
};

// ---- Refill -----------------------------------------------------------------------------------------

// Rewinds the stream to the start of its first source.
void ResetToBeginning(SoundHandleData* sound) {
  sound->StreamWrapPending = 0;
  sound->StreamBytesRead = 0;
  sound->StreamPlayedBytes = 0;
  sound->StreamLoopCounter = 0;
  sound->StreamCurrentSource = 0;
  sound->StreamActive = 0;
}

void SeekCurrentSource(SoundHandleData* sound) {
  if (StreamSoundSource* source = CurrentSource(sound); source != nullptr)
    SoundConvert_SeekSample(&source->Convert, sound->StreamBytesRead / std::max<int>(sound->Format.nBlockAlign, 1));
}

// The current source has ended, or reached its loop start position: jump
// back, repeat it, move to the next source, or end the data. -1 when a jump
// is still waiting to be heard; the filling then stops until it has been.
int EndOfSource(SoundHandleData* sound, LockedAreas& areas, std::uint32_t play, const StreamSizes& z) {
  StreamSoundSource* source = CurrentSource(sound);
  if (source == nullptr) return -1;
  ++sound->StreamLoopCounter;
  if (sound->StreamStopAfterLoop == 0 && (source->LoopCount & 0xFF) == kStreamLoopEndless) {
    if (sound->StreamWrapPending != 0) return -1;
    sound->StreamBytesRead = source->LoopPoint * z.B;
    sound->StreamWrapTarget = sound->StreamBytesRead;
    sound->StreamWrapPending = 1;
    sound->StreamWrapBufferPosition = areas.WritePoint();
    SeekCurrentSource(sound);
    return 0;
  }
  if (sound->StreamStopAfterLoop != 0 || sound->StreamLoopCounter > source->LoopCount) {
    const bool last = sound->StreamCurrentSource + 1 >= sound->StreamSourceCount;
    const bool loopsAll = sound->StreamPlayType == kSoundPlayLoop;
    if (last && loopsAll && sound->StreamWrapPending != 0) return -1;
    sound->StreamLoopCounter = 0;
    ++sound->StreamCurrentSource;
    if (last) {
      sound->StreamPlayedThrough = 1;
      if (!loopsAll) {
        sound->StreamEndOfData = 1;
        sound->StreamEndBufferPosition = areas.WritePoint();
        sound->StreamEndPlayPosition = play;
        areas.FillAfter(SilenceByte(sound->Format), z.refill);
        return 0;
      }
      sound->StreamCurrentSource = 0;
      sound->StreamWrapTarget = 0;
      sound->StreamWrapPending = 1;
      sound->StreamWrapBufferPosition = areas.WritePoint();
    }
  }
  sound->StreamBytesRead = 0;
  SeekCurrentSource(sound);
  return 0;
}

// Fills the locked areas from the sources until they are full, the data
// ends, or a loop start position is reached.
void FillFromSources(SoundHandleData* sound, LockedAreas& areas, std::uint32_t play, const StreamSizes& z) {
  while (areas.used < areas.Total() && sound->StreamEndOfData == 0) {
    StreamSoundSource* source = CurrentSource(sound);
    if (source == nullptr) break;
    const int before = sound->StreamCurrentSource;
    const std::int64_t loopStart = EffectiveLoopStart(source);
    const std::uint32_t remaining = areas.Total() - areas.used;
    std::uint64_t take = remaining;
    bool atLoopStart = false;
    if (loopStart != -1 && sound->StreamBytesRead + remaining > loopStart * z.B) {
      take = static_cast<std::uint64_t>(std::max<std::int64_t>(0, loopStart * z.B - sound->StreamBytesRead));
      atLoopStart = true;
    }
    const std::uint32_t got = take > 0 ? areas.Pull(&source->Convert, static_cast<std::uint32_t>(take)) : 0;
    sound->StreamBytesRead += got;
    if (got == 0) {
      // A converter that yields nothing without being at its end is stuck
      // on damaged data: leave the rest for the next step.
      if (SoundConvert_IsEnd(&source->Convert) == 0 && !atLoopStart) break;
      if (EndOfSource(sound, areas, play, z) != 0) break;
      continue;
    }
    if (sound->StreamCurrentSource == before && loopStart != -1 && sound->StreamBytesRead >= loopStart * z.B) break;
  }
}

// One refill step of a locked, valid stream sound.
int ProcessStream(SoundHandleData* sound) {
  if (sound->IsStream == 0 || sound->StreamActive == 0) return 0;
  SoundBufferData* buffer = nullptr;
  if (GetStreamBuffer(sound, &buffer, 0) != 0) return -1;
  UpdateStreamPlayPosition(sound->Header.Handle, -1, 0);

  const StreamSizes z = SizesOf(sound->Format, sound->StreamFileFlag);
  const std::uint32_t ring = sound->StreamBufferSize;
  if (ring == 0 || z.refill == 0) return -1;
  const std::uint32_t play = PlayPositionOf(buffer);
  const auto W = static_cast<std::uint32_t>(sound->StreamWritePosition);
  const auto G = static_cast<std::uint32_t>(sound->StreamGuardPosition);
  // The play position must lie in the written span from G to W.
  auto guardHolds = [&] { return G < W ? (play >= G && play <= W) : G > W ? !(W < play && play < G) : true; };

  std::uint32_t n = 0;
  bool firstFill = false;
  if (sound->StreamEndOfData != 0) {
    const std::uint32_t E = sound->StreamEndBufferPosition;
    const std::uint32_t Q = sound->StreamEndPlayPosition;
    // Play has gone beyond E when, walking the ring forward from Q (where
    // play was as the data ran out), it is no longer between them. With
    // Q = E the ring had run dry, and any movement ends the sound.
    const bool passed = Q < E ? (play < Q || play > E) : Q > E ? (E < play && play < Q) : play != Q;
    if (passed) {
      SoundBuf_Stop(buffer, 0);
      sound->StreamEndOfData = 0;
      ResetToBeginning(sound);
      sound->StreamPlaying = 0;
      return 0;
    }
    if (sound->StreamWritePosition < 0 || !guardHolds()) return -1;
    void* a1 = nullptr;
    void* a2 = nullptr;
    std::uint32_t n1 = 0;
    std::uint32_t n2 = 0;
    if (SoundBuf_Lock(buffer, W, z.refill, &a1, &n1, &a2, &n2) != 0) return -1;
    LockedAreas silence{{static_cast<std::uint8_t*>(a1), static_cast<std::uint8_t*>(a2)}, {n1, n2}, W, ring, 0};
    silence.FillAfter(SilenceByte(sound->Format), z.refill);
    SoundBuf_Unlock(buffer, a1, n1, a2, n2);
    sound->StreamWritePosition = static_cast<std::int32_t>((W + z.refill) % ring);
    const std::int64_t guard = std::int64_t{sound->StreamWritePosition} - z.guard;
    sound->StreamGuardPosition = static_cast<std::int32_t>(guard < 0 ? guard + ring : guard);
    return 0;
  }

  if (SoundBuf_IsPlaying(buffer) == 1) {
    if (sound->StreamWritePosition < 0 || !guardHolds()) return -1;
    n = z.refill;
    const std::uint64_t ahead = std::uint64_t{Forward(play, W, ring)} * 512 / z.R;
    if (ahead < z.threshold) n = static_cast<std::uint32_t>(RoundDown((z.threshold - ahead) * z.R / 512, z.B));
  } else {
    if (sound->StreamWritePosition != kNothingWritten) return 0;
    firstFill = true;
    n = z.firstFill;
  }
  if (n == 0) return 0;
  const std::uint32_t at = firstFill ? 0 : W;

  void* a1 = nullptr;
  void* a2 = nullptr;
  std::uint32_t n1 = 0;
  std::uint32_t n2 = 0;
  if (SoundBuf_Lock(buffer, at, n, &a1, &n1, &a2, &n2) != 0) return -1;
  LockedAreas areas{{static_cast<std::uint8_t*>(a1), static_cast<std::uint8_t*>(a2)}, {n1, n2}, at, ring, 0};
  FillFromSources(sound, areas, play, z);
  SoundBuf_Unlock(buffer, a1, n1, a2, n2);

  if (firstFill) {
    sound->StreamWritePosition = static_cast<std::int32_t>(areas.used % ring);
    sound->StreamGuardPosition = 0;
    return 0;
  }
  sound->StreamWritePosition = static_cast<std::int32_t>((at + areas.used) % ring);
  const std::int64_t guard = std::int64_t{sound->StreamWritePosition} - z.guard;
  sound->StreamGuardPosition = static_cast<std::int32_t>(guard < 0 ? guard + ring : guard);
  return 0;
}

// ---- Adding sources -----------------------------------------------------------------------------------

void ReleaseSource(StreamSoundSource* source, int closeCallerStream) {
  const StreamData caller = source->Convert.Source;
  if (source->Convert.SetupDone != 0) SoundConvert_Terminate(&source->Convert);
  if (closeCallerStream != 0 && source->Kind == kStreamSourceFile && caller.Functions.Close != nullptr &&
      caller.Stream != nullptr)
    caller.Functions.Close(caller.Stream);
  if (source->Stream.Stream != nullptr) MemStream_Close(source->Stream.Stream);
  if (source->Image != nullptr) DXFREE(source->Image);
  std::memset(static_cast<void*>(source), 0, sizeof(*source));
  source->LoopStartPosition = -1;
}

// Opens the source's own memory stream over its image.
bool OpenImageStream(StreamSoundSource* source) {
  if (source->ImageSize < 0 || source->ImageSize > 0xFFFFFFFFll) return false;
  MemStream* stream = MemStream_Open(source->Image, static_cast<std::uint32_t>(source->ImageSize));
  if (stream == nullptr) return false;
  source->Stream.Functions = *GetMemStreamFunctions();
  source->Stream.Stream = stream;
  return true;
}

int SetupConverter(StreamSoundSource* source, const StreamData* over, const LoadSoundParams* params) {
  return SoundConvert_Setup(&source->Convert, &over->Functions, over->Stream, params->DecoderDisableBits,
                            params->OggBytesPerSample, params->DecoderVariant);
}

// Makes the source of kind 0: the whole sound decoded once, held as a WAVE
// image with a converter over it.
bool MakePcmImageSource(StreamSoundSource* source, const StreamData* stream, const LoadSoundParams* params) {
  void* file = nullptr;
  std::uint64_t fileSize = 0;
  if (ReadWholeStream(stream, &file, &fileSize) != 0) return false;
  void* pcm = nullptr;
  std::uint64_t pcmBytes = 0;
  standin::WAVEFORMATEX format{};
  bool converted = false;
  if (fileSize <= 0xFFFFFFFFull) {
    if (MemStream* memory = MemStream_Open(file, static_cast<std::uint32_t>(fileSize)); memory != nullptr) {
      SoundConvertState decode{};
      if (SoundConvert_Setup(&decode, GetMemStreamFunctions(), memory, params->DecoderDisableBits,
                             params->OggBytesPerSample, params->DecoderVariant) == 0) {
        converted = SoundConvert_ConvertAll(&decode, &format, &pcm, &pcmBytes) == 0;
        SoundConvert_Terminate(&decode);
      }
      MemStream_Close(memory);
    }
  }
  DXFREE(file);
  if (!converted) {
    AddLogTextUTF16(u"音声データの変換に失敗しました");
    return false;
  }
  void* image = nullptr;
  std::uint64_t imageSize = 0;
  const int built = BuildWaveFileImage(&image, &imageSize, &format, pcm, pcmBytes);
  DXFREE(pcm);
  if (built != 0) return false;
  source->Image = image;
  source->ImageSize = static_cast<std::int64_t>(imageSize);
  return OpenImageStream(source);
}

}  // namespace

// ---- Adding sources -----------------------------------------------------------------------------------

int AddSreamSound(LoadSoundParams* params, const StreamData* stream, int loopCount, int handle, int kind,
                  int* closeFlag, int linkHandle, int asyncFlag) {
  (void)linkHandle;  // every loader plays through the handle's own buffer
  SoundHandleData* sound = GetSoundHandleData(handle);
  if (sound == nullptr || params == nullptr || stream == nullptr) return -1;
  if (sound->StreamSourceCount > 0) {
    if (sound->IsStream == 0) {
      AddLogTextUTF16(u"ストリーム風サウンドではないサウンドデータが渡されました in AddSreamSound\n");
      return -1;
    }
    if (CheckStreamSoundHandlePlaying(sound) == 1) {
      AddLogTextUTF16(u"既に再生中のストリームサウンドデータにデータを追加しようとしました\n");
      return -1;
    }
    if (sound->StreamSourceCount >= kStreamSoundSourceMax) {
      AddLogTextUTF16(u"ストリーム風サウンドの制御データ領域がいっぱいです\n");
      return -1;
    }
  }
  if (kind != kStreamSourcePcmImage && kind != kStreamSourceFileImage && kind != kStreamSourceFile) return -1;
  // The ring's size is fixed by the first source; a later file source would
  // want a read-ahead larger than a memory stream's ring.
  if (sound->StreamSourceCount > 0 && kind == kStreamSourceFile && sound->StreamFileFlag == 0) {
    AddLogTextUTF16(u"メモリ上のストリームサウンドにファイルから読み込む音声データを追加することは出来ません\n");
    return -1;
  }

  const int index = sound->StreamSourceCount;
  StreamSoundSource* source = &sound->StreamSources[index];
  std::memset(static_cast<void*>(source), 0, sizeof(*source));
  source->Kind = kind;
  source->LoopStartPosition = -1;
  stream->Functions.Seek(stream->Stream, 0, kStreamSeekSet);

  int close = 1;
  bool ready = false;
  switch (kind) {
    case kStreamSourceFile:
      close = 0;
      ready = SetupConverter(source, stream, params) == 0;
      break;
    case kStreamSourceFileImage: {
      void* image = nullptr;
      std::uint64_t size = 0;
      if (ReadWholeStream(stream, &image, &size) != 0) {
        AddLogTextUTF16(u"音声データの読み込みに失敗しました");
        return -1;
      }
      source->Image = image;
      source->ImageSize = static_cast<std::int64_t>(size);
      ready = OpenImageStream(source) && SetupConverter(source, &source->Stream, params) == 0;
      break;
    }
    default:
      if (!MakePcmImageSource(source, stream, params)) {
        ReleaseSource(source, 0);
        return -1;
      }
      ready = SetupConverter(source, &source->Stream, params) == 0;
      break;
  }
  if (!ready) {
    ReleaseSource(source, 0);
    AddLogTextUTF16(u"音声データのオープンに失敗しました");
    return -1;
  }

  if (kind != kStreamSourcePcmImage && !LoopRangeRequested(params) && params->IgnoreLoopPoints == 0) {
    std::int64_t start = -1;
    std::int64_t end = -1;
    if (SoundConvert_GetLoopArea(&source->Convert, &start, &end) == 0) {
      params->LoopStartSample = start;
      params->LoopEndSample = end;
    }
  }

  standin::WAVEFORMATEX format{};
  SoundConvert_GetFormat(&source->Convert, &format);
  if (index > 0 && std::memcmp(&format, &sound->Format, sizeof(format)) != 0) {
    ReleaseSource(source, 0);
    AddLogTextUTF16(u"フォーマットの違う音声データは同時に使うことは出来ません");
    return -1;
  }
  if (index == 0) {
    const std::uint32_t ring = RingBytes(format, kind == kStreamSourceFile ? 1 : 0);
    if (ring == 0 || CreateSoundHandleBuffers(&format, ring, 1, 1, handle, -1, asyncFlag) != 0) {
      ReleaseSource(source, 0);
      AddLogTextUTF16(u"音声データのオープンに失敗しました");
      return -1;
    }
    sound->StreamBufferSize = ring;
    sound->Frequency = static_cast<std::int32_t>(format.nSamplesPerSec);
    sound->StreamLinkHandle = -1;
    sound->StreamLinkerCount = 0;
    sound->StreamOwnerHandle = -1;
    sound->StreamDeletePending = 0;
  }
  if (kind == kStreamSourceFile) sound->StreamFileFlag = 1;

  source->LoopCount = loopCount;
  sound->StreamCloseFlags[index] = 0;
  sound->StreamSourceCount = index + 1;
  std::int64_t total = 0;
  for (int i = 0; i < sound->StreamSourceCount; ++i)
    total += SoundConvert_GetTotalBytes(&sound->StreamSources[i].Convert) / std::max<int>(format.nBlockAlign, 1);
  sound->StreamTotalSamples = total;
  if (closeFlag != nullptr) *closeFlag = close;
  return 0;
}

int AddStreamSoundFile(LoadSoundParams* params, const char16_t* path, int loopCount, int handle, int kind,
                       int linkHandle, int asyncFlag) {
  if (path == nullptr) return -1;
  const FileStreamHandle file = FileStream_Open(path, 0, kind == kStreamSourceFile ? 0 : 1, 0);
  if (file == nullptr) {
    AddLogFormatUTF16(u"Sound File Open Error : %s", path);
    return -1;
  }
  const StreamData stream{*GetFileStreamFunctions(), file};
  int close = 1;
  if (AddSreamSound(params, &stream, loopCount, handle, kind, &close, linkHandle, asyncFlag) != 0) {
    FileStream_Close(file);
    AddLogFormatUTF16(u"Sound File Setup Error : %s", path);
    return -1;
  }
  SoundHandleData* sound = GetSoundHandleData(handle);
  if (close != 0) {
    FileStream_Close(file);
  } else if (sound != nullptr) {
    sound->StreamCloseFlags[sound->StreamSourceCount - 1] = 1;
  }
  return 0;
}

int AddStreamSoundMemImage(LoadSoundParams* params, const void* image, std::uint64_t size, int loopCount, int handle,
                           int kind, int linkHandle, int asyncFlag) {
  if (image == nullptr || size > 0xFFFFFFFFull) return -1;
  MemStream* memory = MemStream_Open(image, static_cast<std::uint32_t>(size));
  if (memory == nullptr) {
    AddLogTextUTF16(u"ＷＡＶファイルのストリームイメージハンドルの作成に失敗しました \n");
    return -1;
  }
  // The image is the caller's: a source keeps a copy of it, never a stream
  // over it.
  if (kind == kStreamSourceFile) kind = kStreamSourceFileImage;
  const StreamData stream{*GetMemStreamFunctions(), memory};
  int close = 1;
  const int result = AddSreamSound(params, &stream, loopCount, handle, kind, &close, linkHandle, asyncFlag);
  MemStream_Close(memory);
  if (result != 0) {
    AddLogTextUTF16(u"ＷＡＶファイルのストリームイメージのセットアップに失敗しました \n");
    return -1;
  }
  return 0;
}

void ReleaseStreamSoundSources(SoundHandleData* sound) {
  for (int i = 0; i < sound->StreamSourceCount && i < kStreamSoundSourceRoom; ++i)
    ReleaseSource(&sound->StreamSources[i], sound->StreamCloseFlags[i]);
  sound->StreamSourceCount = 0;
}

// ---- Refill and position ----------------------------------------------------------------------------

int GetStreamBuffer(SoundHandleData* sound, SoundBufferData** buffer, int) {
  SoundBufferData* own = &sound->Buffers[0];
  if (sound->IsStream == 0 || own->Valid == 0) return -1;
  sound->StreamOwnerHandle = sound->Header.Handle;
  if (buffer != nullptr) *buffer = own;
  return 0;
}

int PrepareStreamForPlay(int handle, int) {
  SoundHandleData* sound = GetSoundHandleData(handle);
  if (sound == nullptr || sound->IsStream == 0) return -1;
  SoundHandleLock lock;
  SoundBufferData* buffer = nullptr;
  if (GetStreamBuffer(sound, &buffer, 0) != 0) return 0;
  if (SoundBuf_IsPlaying(buffer) == 1 || sound->StreamActive != 0) return 0;
  SoundBuf_SetPosition(buffer, 0);
  sound->StreamWritePosition = kNothingWritten;
  sound->StreamGuardPosition = -1;
  sound->StreamLastBufferPosition = 0;
  sound->StreamEndOfData = 0;
  SeekCurrentSource(sound);
  sound->StreamActive = 1;
  ProcessStream(sound);
  return 0;
}

int ProcessStreamSound(int handle, int) {
  SoundHandleData* sound = GetSoundHandleData(handle);
  if (sound == nullptr) return -1;
  SoundHandleLock lock;
  return ProcessStream(sound);
}

int UpdateStreamPlayPosition(int handle, std::int64_t bufferPosition, int) {
  SoundHandleData* sound = GetSoundHandleData(handle);
  if (sound == nullptr || sound->IsStream == 0) return -1;
  SoundHandleLock lock;
  SoundBufferData* buffer = nullptr;
  if (GetStreamBuffer(sound, &buffer, 0) != 0) return -1;
  const std::uint32_t ring = sound->StreamBufferSize;
  if (ring == 0) return -1;
  const std::uint32_t play =
      bufferPosition < 0 ? PlayPositionOf(buffer) : static_cast<std::uint32_t>(bufferPosition % ring);
  const std::uint32_t last = sound->StreamLastBufferPosition;
  if (play == last) return 0;
  const std::uint32_t moved = Forward(last, play, ring);
  // A jump counts as heard once play stands on or after its ring position.
  if (sound->StreamWrapPending != 0 && Forward(last, sound->StreamWrapBufferPosition, ring) <= moved) {
    sound->StreamPlayedBytes = sound->StreamWrapTarget + Forward(sound->StreamWrapBufferPosition, play, ring);
    sound->StreamWrapPending = 0;
  } else {
    sound->StreamPlayedBytes += moved;
  }
  sound->StreamLastBufferPosition = play;
  return 0;
}

int SeekStreamSound(std::int64_t bytes, int handle, int) {
  SoundHandleData* sound = GetSoundHandleData(handle);
  if (sound == nullptr || sound->IsStream == 0) return -1;
  const bool wasPlaying = CheckStreamSoundHandlePlaying(sound) == 1;
  StopStreamSoundHandle(sound, 0);
  int result = -1;
  {
    SoundHandleLock lock;
    const std::int64_t B = std::max<int>(sound->Format.nBlockAlign, 1);
    if (bytes >= 0 && bytes / B <= sound->StreamTotalSamples && sound->StreamSourceCount <= 1) {
      // Whole frames only: a position inside a frame would swap channels.
      const std::int64_t position = bytes / B * B;
      sound->StreamLoopCounter = 0;
      sound->StreamWrapPending = 0;
      sound->StreamCurrentSource = 0;
      sound->StreamPlayedBytes = position;
      sound->StreamBytesRead = position;
      sound->StreamActive = 0;
      result = 0;
    }
  }
  if (wasPlaying) PlayStreamSoundHandle(sound, sound->StreamPlayType, 0);
  return result;
}

// ---- What the handle operations hand over -------------------------------------------------------------

int PlayStreamSoundHandle(SoundHandleData* sound, int playType, int topFlag) {
  SoundHandleLock lock;
  SoundBufferData* buffer = nullptr;
  if (GetStreamBuffer(sound, &buffer, 1) != 0) return -1;
  if (topFlag == 0 && SoundBuf_IsPlaying(buffer) == 1) return -1;
  StopStreamSoundHandle(sound, 0);
  // Looping against not looping: a stream that played through starts over.
  if (((playType ^ sound->StreamPlayType) & 2) != 0 && sound->StreamPlayedThrough != 0) {
    ResetToBeginning(sound);
    sound->StreamPlayedThrough = 0;
  }
  if (topFlag != 0) {
    sound->StreamPlayedThrough = 0;
    if (sound->StreamPlayedBytes != 0) ResetToBeginning(sound);
  }
  sound->StreamPlayType = playType;
  sound->StreamStopAfterLoop = 0;
  PrepareStreamForPlay(sound->Header.Handle, 0);

  for (int slot = 0; slot < kSoundVolumeSlots; ++slot) SoundBuf_SetVolumeAll(buffer, sound->ChannelVolumeDb[slot]);
  SoundBuf_SetPan(buffer, std::clamp(sound->Pan, kSoundPanLeft, kSoundPanRight));
  const std::int32_t rate = static_cast<std::int32_t>(buffer->Format.nSamplesPerSec);
  const std::int32_t wanted = sound->Frequency > 0 ? sound->Frequency : rate;
  const std::int32_t have = buffer->Frequency > 0 ? buffer->Frequency : rate;
  if (wanted != have) SoundBuf_SetFrequency(buffer, static_cast<std::uint32_t>(wanted == rate ? 0 : wanted));
  if (sound->Is3D != 0) {
    SoundBuf_Set3DPosition(buffer, sound->Position3D[0], sound->Position3D[1], sound->Position3D[2]);
    SoundBuf_Set3DRadius(buffer, sound->Radius3D);
    SoundBuf_Set3DVelocity(buffer, sound->Velocity3D[0], sound->Velocity3D[1], sound->Velocity3D[2]);
    if (buffer->Is3D != 0 && buffer->Needs3DApply != 0) SoundBuf_Apply3D(buffer, 0);
  }
  if (SoundBuf_Play(buffer, 1) != 0) return -1;
  sound->StreamPlaying = 1;
  return 0;
}

int StopStreamSoundHandle(SoundHandleData* sound) { return StopStreamSoundHandle(sound, 0); }

int StopStreamSoundHandle(SoundHandleData* sound, int mode) {
  SoundHandleLock lock;
  if (sound->IsStream == 0 || sound->Buffers[0].Valid == 0) return -1;
  UpdateStreamPlayPosition(sound->Header.Handle, -1, 0);
  if (mode == 1) {
    sound->StreamStopAfterLoop = 1;
    if (sound->StreamPlayType == kSoundPlayLoop) sound->StreamPlayType = kSoundPlayBackground;
    return 0;
  }
  sound->StreamOwnerHandle = -1;
  if (SoundBuf_IsPlaying(&sound->Buffers[0]) == 1) SoundBuf_Stop(&sound->Buffers[0], 0);
  sound->PausedBySystem[0] = 0;
  sound->WasPlaying[0] = 0;
  sound->StreamPlaying = 0;
  return 0;
}

int CheckStreamSoundHandlePlaying(SoundHandleData* sound) {
  if (sound->PausedBySystem[0] != 0) return sound->WasPlaying[0] != 0 ? 1 : 0;
  const int playing = SoundBuf_IsPlaying(&sound->Buffers[0]);
  if (playing != 1) sound->StreamPlaying = 0;
  return playing == 1 ? 1 : 0;
}

std::int64_t GetStreamSoundHandleCurrentPosition(SoundHandleData* sound) {
  SoundHandleLock lock;
  UpdateStreamPlayPosition(sound->Header.Handle, -1, 0);
  return sound->StreamPlayedBytes;
}

int SetStreamSoundHandleCurrentPosition(SoundHandleData* sound, std::int64_t bytes) {
  return SeekStreamSound(bytes, sound->Header.Handle, 0);
}

}  // namespace GameLib
