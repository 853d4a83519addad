// Loading sounds into Sound handles, and their loop points.
//
// A load decides once how the sound is held: short sounds are decoded whole
// and copied into up to ten buffers; long ones (over 180 whole seconds),
// any with loop points, and any loaded as a stream become stream sounds
// that decode while they play. Loop points come, in this order of
// precedence, from the settings, from a "_loop.txt" side file beside a
// sound loaded by path, or from the loop area the decoder reports (a WAVE
// "smpl" chunk, Ogg comments). A loop needs a stream, so setting a loop
// point on a normal sound turns it into a stream sound under the same
// handle value.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "DxChar.h"
#include "DxLog.h"
#include "DxMemory.h"
#include "DxSound.h"
#include "DxSoundWin.h"
#include "DxSystem.h"
#include "RuDSyncLoad.h"

namespace GameLib {

namespace {

constexpr std::uint64_t kNormalSoundSecondsMax = 180;
// The side file's text is examined up to this many bytes of UTF-16,
// terminator included.
constexpr std::size_t kLoopTextBytes = 480;
constexpr std::size_t kLoopPathBytes = 3072;
constexpr std::size_t kFullPathUnits = 2048;
// The library heap takes 32-bit sizes; whole files above this are refused.
constexpr std::uint64_t kWholeReadMax = 0x7FFFFFF0ull;

void ApplyLoopPoints(const LoadSoundParams* p, int handle) {
  if (p->IgnoreLoopPoints != 0) return;
  if (p->LoopStartTime != p->LoopEndTime) {
    ApplyLoopTimes(p->LoopStartTime, p->LoopEndTime, handle);
  } else if (p->LoopStartSample != p->LoopEndSample) {
    ApplyLoopSamples(p->LoopStartSample, p->LoopEndSample, handle);
  }
}

// Pitch and speed changes rebuild the sound from a soft sound.
bool PitchOrSpeedRequested(const LoadSoundParams* p) { return p->PitchChange != 0 || p->SpeedChange != 0; }

void PutLe16(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v & 0xFF);
  p[1] = static_cast<std::uint8_t>((v >> 8) & 0xFF);
}
void PutLe32(std::uint8_t* p, std::uint32_t v) {
  PutLe16(p, v & 0xFFFF);
  PutLe16(p + 2, v >> 16);
}

// ---- The side file's text ---------------------------------------------------------------------------

bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

bool StartsWith(const char16_t* text, const char* keyword) {
  for (; *keyword != 0; ++text, ++keyword)
    if (*text != static_cast<char16_t>(*keyword)) return false;
  return true;
}

// Moves to the first `c`; false at the end of the text.
bool SkipTo(const char16_t*& p, char16_t c) {
  while (*p != 0 && *p != c) ++p;
  return *p == c;
}

// Skips to the first digit and reads the run of digits. Runs that do not
// fit a 32-bit signed value give no number: a position that wrapped to a
// negative value would mean no sample at all.
bool ReadNumber(const char16_t*& p, std::int64_t* value) {
  while (*p != 0 && !IsDigit(*p)) ++p;
  if (*p == 0) return false;
  std::int64_t v = 0;
  for (; IsDigit(*p); ++p) {
    v = v * 10 + (*p - u'0');
    if (v > 0x7FFFFFFF) return false;
  }
  *value = v;
  return true;
}

bool ParseLoopText(const char16_t* text, std::int64_t* loopStart, std::int64_t* loopEnd) {
  const char16_t* p = text;
  if (!SkipTo(p, u'L') || !StartsWith(p, "LOOPSTART")) return false;
  p += 9;
  std::int64_t start = 0;
  if (!SkipTo(p, u'=') || !ReadNumber(p, &start)) return false;
  // The character that ends the number is passed over; it must exist.
  if (*p == 0) return false;
  ++p;
  if (!SkipTo(p, u'L')) return false;
  bool length = false;
  if (StartsWith(p, "LOOPEND")) {
    p += 7;
  } else if (StartsWith(p, "LOOPLENGTH")) {
    p += 10;
    length = true;
  } else {
    return false;
  }
  std::int64_t value = 0;
  if (!SkipTo(p, u'=') || !ReadNumber(p, &value)) return false;
  const std::int64_t end = length ? start + value : value;
  if (start >= end) return false;
  *loopStart = start;
  *loopEnd = end;
  return true;
}

}  // namespace

// ---- Settings -----------------------------------------------------------------------------------------

void InitLoadSoundParams(LoadSoundParams* params) {
  const SoundLoadSettings& s = SoundSystemData.LoadSettings;
  *params = LoadSoundParams{};
  params->KeepFlag = 0;
  params->Is3D = 0;
  params->LoadKind = s.LoadKind;
  params->PitchChange = s.PitchChange;
  params->PitchRate = s.PitchRate;
  params->SpeedChange = s.SpeedChange;
  params->SpeedRate = s.SpeedRate;
  params->LoopStartTime = s.LoopStartTime;
  params->LoopStartSample = s.LoopStartSample;
  params->LoopEndTime = s.LoopEndTime;
  params->LoopEndSample = s.LoopEndSample;
  params->IgnoreLoopPoints = s.IgnoreLoopPoints;
  params->DecoderDisableBits = s.DecoderDisableBits;
  params->OggBytesPerSample = s.OggBytesPerSample;
  params->DecoderVariant = s.DecoderVariant;
  // A loop needs a stream.
  if (params->LoadKind == 0 && LoopRangeRequested(params) && params->IgnoreLoopPoints == 0) params->LoadKind = 2;
}

int SetSoundLoadMode(int kind) {
  if (static_cast<unsigned>(kind) > 3u) return -1;
  SoundSystemData.LoadSettings.LoadKind = kind == 1 ? 0 : kind;
  return 0;
}

int SetSoundLoadIgnoreLoopPoints(int flag) {
  SoundSystemData.LoadSettings.IgnoreLoopPoints = flag;
  return 0;
}

// ---- Whole files and images ------------------------------------------------------------------------------

int ReadWholeFile(const char16_t* path, void** image, std::uint64_t* size, int logFlag) {
  if (path == nullptr || image == nullptr || size == nullptr) return -1;
  const FileStreamHandle file = FileStream_Open(path, 0, 1, 0);
  if (file == nullptr) {
    if (logFlag != 0) AddLogFormatUTF16(u"File Open Error : %s", path);
    return -1;
  }
  const StreamData stream{*GetFileStreamFunctions(), file};
  const int result = ReadWholeStream(&stream, image, size);
  FileStream_Close(file);
  if (result != 0) AddLogFormatUTF16(u"File Load : Memory Alloc Error : %s", path);
  return result;
}

int ReadWholeStream(const StreamData* stream, void** image, std::uint64_t* size) {
  if (stream == nullptr || image == nullptr || size == nullptr) return -1;
  const StreamDataFunctions& f = stream->Functions;
  f.Seek(stream->Stream, 0, kStreamSeekEnd);
  const std::int64_t bytes = f.Tell(stream->Stream);
  f.Seek(stream->Stream, 0, kStreamSeekSet);
  if (bytes < 0 || static_cast<std::uint64_t>(bytes) > kWholeReadMax) return -1;
  void* block = DXALLOC(std::max<std::int64_t>(bytes, 1));
  if (block == nullptr) {
    AddLogTextUTF16(u"ストリームの読み込みに必要なメモリの確保に失敗しました");
    return -1;
  }
  const std::size_t got = bytes > 0 ? f.Read(block, 1, static_cast<std::size_t>(bytes), stream->Stream) : 0;
  if (got != static_cast<std::size_t>(bytes)) {
    DXFREE(block);
    return -1;
  }
  *image = block;
  *size = static_cast<std::uint64_t>(bytes);
  return 0;
}

int BuildWaveFileImage(void** image, std::uint64_t* size, const standin::WAVEFORMATEX* format, const void* pcm,
                       std::uint64_t pcmSize) {
  constexpr std::uint32_t kFormatSize = 18;
  if (image == nullptr || size == nullptr || format == nullptr || (pcm == nullptr && pcmSize > 0)) return -1;
  const std::uint64_t total = pcmSize + kFormatSize + 28;
  if (total > kWholeReadMax) return -1;
  auto* out = static_cast<std::uint8_t*>(DXALLOC(total));
  if (out == nullptr) {
    AddLogTextUTF16(u"仮WAVEファイルイメージ用のメモリ確保に失敗しました\n");
    return -1;
  }
  std::memcpy(out, "RIFF", 4);
  PutLe32(out + 4, static_cast<std::uint32_t>(total - 8));
  std::memcpy(out + 8, "WAVEfmt ", 8);
  PutLe32(out + 16, kFormatSize);
  std::uint8_t* f = out + 20;
  PutLe16(f, format->wFormatTag);
  PutLe16(f + 2, format->nChannels);
  PutLe32(f + 4, format->nSamplesPerSec);
  PutLe32(f + 8, format->nAvgBytesPerSec);
  PutLe16(f + 12, format->nBlockAlign);
  PutLe16(f + 14, format->wBitsPerSample);
  PutLe16(f + 16, format->cbSize);
  std::memcpy(out + 38, "data", 4);
  PutLe32(out + 42, static_cast<std::uint32_t>(pcmSize));
  if (pcmSize > 0) std::memcpy(out + 46, pcm, static_cast<std::size_t>(pcmSize));
  *image = out;
  *size = total;
  return 0;
}

// ---- The side file -----------------------------------------------------------------------------------------

int MakeLoopTextPath(const char16_t* soundPath, char16_t* out, std::size_t bytes) {
  if (soundPath == nullptr || out == nullptr || bytes < sizeof(char16_t)) return -1;
  const std::size_t room = bytes / sizeof(char16_t) - 1;  // units before the terminator
  std::size_t length = 0;
  std::size_t dot = static_cast<std::size_t>(-1);
  for (; soundPath[length] != 0; ++length)
    if (soundPath[length] == u'.') dot = length;
  const std::size_t keep = dot != static_cast<std::size_t>(-1) ? dot : length;
  std::size_t at = 0;
  for (std::size_t i = 0; i < keep && at < room; ++i) out[at++] = soundPath[i];
  for (const char16_t* s = u"_loop.txt"; *s != 0 && at < room; ++s) out[at++] = *s;
  out[at] = 0;
  return 0;
}

int ReadLoopTextFile(const char16_t* path, std::int64_t* loopStart, std::int64_t* loopEnd) {
  void* image = nullptr;
  std::uint64_t size = 0;
  if (ReadWholeFile(path, &image, &size, 0) != 0) return -1;
  const int result = ReadLoopTextImage(image, size, loopStart, loopEnd);
  DXFREE(image);
  return result;
}

int ReadLoopTextImage(const void* image, std::uint64_t size, std::int64_t* loopStart, std::int64_t* loopEnd) {
  if (image == nullptr && size > 0) return -1;
  const auto* bytes = static_cast<const std::uint8_t*>(image);
  CharCodeFormat format = CharFormat_ShiftJis;
  std::size_t from = 0;
  if (size >= 4 && bytes[0] == 0xFF && bytes[1] == 0xFE) {
    format = CharFormat_Utf16LE;
    from = 2;
  } else if (size >= 4 && bytes[0] == 0xFE && bytes[1] == 0xFF) {
    format = CharFormat_Utf16BE;
    from = 2;
  } else if (size >= 4 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) {
    format = CharFormat_Utf8;
    from = 3;
  }
  int result = -1;
  if (size >= 3) {
    // Only the file's own bytes count: the text is copied out with a
    // terminator of its own, so a file without one ends where it ends.
    std::vector<std::uint8_t> source(bytes + from, bytes + size);
    source.resize(source.size() + 4, 0);
    char16_t text[kLoopTextBytes / sizeof(char16_t)] = {};
    std::int64_t start = 0;
    std::int64_t end = 0;
    if (Char_ConvertString(source.data(), -1, format, text, sizeof text, CharFormat_Utf16LE) > 0 &&
        ParseLoopText(text, &start, &end)) {
      if (loopStart != nullptr) *loopStart = start;
      if (loopEnd != nullptr) *loopEnd = end;
      result = 0;
    }
  }
  return result;
}

// ---- Loads --------------------------------------------------------------------------------------------------

int LoadSoundMemByMemImageBase(LoadSoundParams* params, int handle, const void* image, std::uint64_t size,
                               int bufferCount, int linkHandle, int asyncFlag) {
  SoundHandleData* sound = GetSoundHandleData(handle);
  if (sound == nullptr || params == nullptr || image == nullptr || bufferCount > kSoundHandleBufferMax) return -1;
  if (PitchOrSpeedRequested(params)) {
    // The soft sound is needed at once: it is loaded here, on this thread.
    const int soft = LoadSoftSoundBase(params, nullptr, image, size, 0);
    if (soft < 0) {
      AddLogTextUTF16(u"LoadSoundMemByMemImageBase Error 1");
      return -1;
    }
    const int rebuilt = RebuildSoundWithPitchAndSpeed(handle, params, soft, bufferCount, nullptr);
    DeleteSoftSound(soft);
    if (rebuilt != 0) {
      AddLogFormatUTF16(u"LoadSoundMemByMemImageBase Error %d", -rebuilt);
      return -1;
    }
    return 0;
  }
  if (params->LoadKind == 0) {
    if (size > 0xFFFFFFFFull) return -1;
    MemStream* memory = MemStream_Open(image, static_cast<std::uint32_t>(size));
    if (memory == nullptr) return -1;
    SoundConvertState convert{};
    if (SoundConvert_Setup(&convert, GetMemStreamFunctions(), memory, params->DecoderDisableBits,
                           params->OggBytesPerSample, params->DecoderVariant) != 0) {
      MemStream_Close(memory);
      AddLogTextUTF16(u"音声ファイルのＰＣＭへの変換に失敗しました");
      return -1;
    }
    standin::WAVEFORMATEX format{};
    void* pcm = nullptr;
    std::uint64_t pcmBytes = 0;
    if (SoundConvert_ConvertAll(&convert, &format, &pcm, &pcmBytes) != 0) {
      SoundConvert_Terminate(&convert);
      MemStream_Close(memory);
      AddLogTextUTF16(u"音声ファイルを格納するメモリ領域の確保に失敗しました");
      return -1;
    }
    bool stream = false;
    if (!LoopRangeRequested(params) && params->IgnoreLoopPoints == 0) {
      std::int64_t start = -1;
      std::int64_t end = -1;
      if (SoundConvert_GetLoopArea(&convert, &start, &end) == 0) {
        params->LoopStartSample = start;
        params->LoopEndSample = end;
        stream = true;
      }
    }
    SoundConvert_Terminate(&convert);
    MemStream_Close(memory);
    // A rate of 0 in a damaged header counts as endless: such a sound is
    // never held whole.
    if (!stream && (format.nAvgBytesPerSec == 0 || pcmBytes / format.nAvgBytesPerSec > kNormalSoundSecondsMax ||
                    CreateSoundHandleBuffers(&format, static_cast<std::uint32_t>(pcmBytes), 0, bufferCount, handle, -1,
                                             asyncFlag) != 0))
      stream = true;
    if (stream) {
      DXFREE(pcm);
      params->LoadKind = 2;
    } else {
      sound->Frequency = static_cast<std::int32_t>(format.nSamplesPerSec);
      sound->PcmRefCount = static_cast<std::int32_t*>(DXALLOC(sizeof(std::int32_t)));
      if (sound->PcmRefCount == nullptr) {
        DXFREE(pcm);
        AddLogTextUTF16(u"サウンドデータの参照数を保存するメモリ領域の確保に失敗しました");
        return -1;
      }
      *sound->PcmRefCount = 1;
      sound->Format = format;
      sound->Pcm = pcm;
      sound->PcmBytes = static_cast<std::uint32_t>(pcmBytes);
      if (FillSoundHandleBuffers(sound) != 0) return -1;
      ApplyLoopPoints(params, handle);
      return 0;
    }
  }
  if (AddStreamSoundMemImage(params, image, size, 0, handle, params->LoadKind, linkHandle, asyncFlag) != 0) return -1;
  PrepareStreamForPlay(handle, asyncFlag);
  ApplyLoopPoints(params, handle);
  return 0;
}

namespace {

int LoadSoundFileInto(LoadSoundParams* params, int handle, const char16_t* path, int bufferCount, int linkHandle,
                      int asyncFlag);

// Runs a queued sound load on a loader thread (or on the main thread when
// the handle is needed first): the settings snapshot fills the handle from
// the file or the image; a failed load deletes the handle.
void SoundLoadJob(ASyncLoadData* job) {
  const std::uint8_t* block = ASyncLoadData_Parameters(job);
  int offset = 0;
  LoadSoundParams params;
  std::memcpy(&params, ASyncParam_GetStruct(block, &offset, nullptr), sizeof params);
  const int handle = ASyncParam_GetInt(block, &offset);
  const int bufferCount = ASyncParam_GetInt(block, &offset);
  const int linkHandle = ASyncParam_GetInt(block, &offset);
  const QueuedSoundSource source = Sound_GetQueuedSource(block, &offset);
  Sound_RunLoadJob(handle, [&] {
    return source.path != nullptr
               ? LoadSoundFileInto(&params, handle, source.path, bufferCount, linkHandle, 1)
               : LoadSoundMemByMemImageBase(&params, handle, source.image, source.size, bufferCount, linkHandle, 1);
  });
}

// Queues the load of `handle` from the absolute `path` or from the image;
// false when it cannot be queued. The job carries its own copy of the
// image: the caller may free it as soon as the load call returns.
bool QueueSoundLoad(const LoadSoundParams& params, int handle, const char16_t* path, const void* image,
                    std::uint64_t size, int bufferCount, int linkHandle) {
  ASyncLoadData* job = ASyncLoad_PackJob(SoundLoadJob, [&](void* block, int* offset) {
    return ASyncParam_PutStruct(block, offset, &params, static_cast<int>(sizeof params)) == 0 &&
           ASyncParam_PutInt(block, offset, handle) == 0 && ASyncParam_PutInt(block, offset, bufferCount) == 0 &&
           ASyncParam_PutInt(block, offset, linkHandle) == 0 &&
           Sound_PutQueuedSource(block, offset, path, image, size) == 0;
  });
  return job != nullptr && Handle_QueueASyncLoad(HandleType_Sound, handle, job) == 0;
}

}  // namespace

int Sound_PutQueuedSource(void* block, int* offset, const char16_t* path, const void* image, std::uint64_t size) {
  if (ASyncParam_PutInt(block, offset, path != nullptr ? 1 : 0) != 0) return -1;
  return path != nullptr ? ASyncParam_PutString(block, offset, path) : ASyncParam_PutBlock(block, offset, image, size);
}

QueuedSoundSource Sound_GetQueuedSource(const void* block, int* offset) {
  QueuedSoundSource source;
  if (ASyncParam_GetInt(block, offset) != 0)
    source.path = ASyncParam_GetString(block, offset);
  else
    source.image = ASyncParam_GetBlock(block, offset, &source.size);
  return source;
}

int LoadSoundFromMemoryImage(const void* image, std::uint64_t size, int bufferCount, int linkHandle) {
  LoadSoundParams params{};
  InitLoadSoundParams(&params);
  const int handle = CreateSoundHandle(params.Is3D, params.KeepFlag, 0);
  if (handle < 0) return -1;
  const int loaded = GetUseASyncLoad() != 0
                         ? (QueueSoundLoad(params, handle, nullptr, image, size, bufferCount, linkHandle) ? 0 : -1)
                         : LoadSoundMemByMemImageBase(&params, handle, image, size, bufferCount, linkHandle, 0);
  if (loaded != 0) {
    Handle_Delete(handle);
    return -1;
  }
  return handle;
}

namespace {

int LoadSoundFileInto(LoadSoundParams* params, int handle, const char16_t* path, int bufferCount, int linkHandle,
                      int asyncFlag) {
  bufferCount = std::min(bufferCount, kSoundHandleBufferMax);
  if (!LoopRangeRequested(params) && params->IgnoreLoopPoints == 0) {
    char16_t loopPath[kLoopPathBytes / sizeof(char16_t)];
    std::int64_t start = 0;
    std::int64_t end = 0;
    if (MakeLoopTextPath(path, loopPath, sizeof loopPath) == 0 && ReadLoopTextFile(loopPath, &start, &end) == 0) {
      params->LoopStartSample = start;
      params->LoopEndSample = end;
      if (params->LoadKind == 0) params->LoadKind = 2;
    }
  }
  if (PitchOrSpeedRequested(params)) {
    // The soft sound is needed at once: it is loaded here, on this thread.
    const int soft = LoadSoftSoundBase(params, path, nullptr, 0, 0);
    if (soft < 0) {
      AddLogFormatUTF16(u"Sound File Load Error 2 : %s", path);
      return -1;
    }
    const int rebuilt = RebuildSoundWithPitchAndSpeed(handle, params, soft, bufferCount, nullptr);
    DeleteSoftSound(soft);
    if (rebuilt != 0) {
      AddLogFormatUTF16(u"Sound File Setup Error %d : %s", -rebuilt, path);
      return -1;
    }
    return 0;
  }
  if (params->LoadKind == 0) {
    void* image = nullptr;
    std::uint64_t size = 0;
    if (ReadWholeFile(path, &image, &size, 1) != 0) {
      AddLogFormatUTF16(u"Sound File Load Error : %s", path);
      return -1;
    }
    const int result = LoadSoundMemByMemImageBase(params, handle, image, size, bufferCount, -1, asyncFlag);
    DXFREE(image);
    if (result != 0) {
      AddLogFormatUTF16(u"Sound File Setup Error : %s", path);
      return -1;
    }
  } else {
    if (AddStreamSoundFile(params, path, 0, handle, params->LoadKind, linkHandle, asyncFlag) != 0) return -1;
    PrepareStreamForPlay(handle, asyncFlag);
  }
  ApplyLoopPoints(params, handle);
  return 0;
}

}  // namespace

int LoadSoundFile(LoadSoundParams* params, const char16_t* path, int bufferCount, int linkHandle, int asyncFlag,
                  void*) {
  if (params == nullptr || path == nullptr) return -1;
  const int handle = CreateSoundHandle(params->Is3D, params->KeepFlag, 0);
  if (handle < 0) return -1;
  std::vector<char16_t> full(kFullPathUnits, 0);
  if (MakeFullPathW(path, full.data(), full.size() * sizeof(char16_t)) < 0 || full[0] == 0) {
    const std::u16string copy(path);
    if (copy.size() >= full.size()) full.resize(copy.size() + 1, 0);
    std::copy(copy.begin(), copy.end(), full.begin());
  }
  const int loaded =
      asyncFlag != 0 || GetUseASyncLoad() != 0
          ? (QueueSoundLoad(*params, handle, full.data(), nullptr, 0, bufferCount, linkHandle) ? 0 : -1)
          : LoadSoundFileInto(params, handle, full.data(), bufferCount, linkHandle, 0);
  if (loaded != 0) {
    Handle_Delete(handle);
    return -1;
  }
  return handle;
}

int LoadBackgroundMusicW(const char16_t* path) {
  if (path == nullptr) return -1;
  const std::u16string name(path);
  auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; };
  const bool wave = name.size() >= 3 && lower(name[name.size() - 3]) == u'w' && lower(name[name.size() - 2]) == u'a' &&
                    lower(name[name.size() - 1]) == u'v';
  SoundLoadSettings& settings = SoundSystemData.LoadSettings;
  const std::int32_t saved = settings.LoadKind;
  settings.LoadKind = wave ? 3 : 2;
  LoadSoundParams params{};
  InitLoadSoundParams(&params);
  const int handle = LoadSoundFile(&params, path, 1, -1, 0, nullptr);
  settings.LoadKind = saved == 1 ? 0 : saved;
  return handle;
}

int LoadBackgroundMusic(const char* path) {
  if (path == nullptr) return -1;
  const CharCodeFormat format = GetCharCodeFormat();
  if (format == CharFormat_Utf16LE) return LoadBackgroundMusicW(reinterpret_cast<const char16_t*>(path));
  const int needed = Char_ConvertString(path, -1, format, nullptr, 0, CharFormat_Utf16LE);
  if (needed <= 0) return -1;
  std::vector<char16_t> wide(static_cast<std::size_t>(needed) / sizeof(char16_t) + 16, 0);
  if (Char_ConvertString(path, -1, format, wide.data(), wide.size() * sizeof(char16_t), CharFormat_Utf16LE) <= 0)
    return -1;
  return LoadBackgroundMusicW(wide.data());
}

// ---- Loop points -----------------------------------------------------------------------------------------------

int ApplyLoopSamples(std::int64_t start, std::int64_t end, int handle) {
  if (start >= end) return -1;
  if (SetSoundHandleLoopPointSample(start, handle) != 0) return -1;
  return SetSoundHandleLoopStartSample(end, handle);
}

int ApplyLoopTimes(std::int64_t start, std::int64_t end, int handle) {
  if (start >= end) return -1;
  if (SetSoundHandleLoopPointTime(start, handle) != 0) return -1;
  return SetSoundHandleLoopStartTime(end, handle);
}

namespace {

// The stream sound a loop setter works on: a normal sound is turned into
// one first. Null (logged) when it cannot be had or has several sources.
SoundHandleData* LoopTarget(int handle, const char16_t* severalSourcesMessage) {
  SoundHandleData* sound = GetSoundHandleData(handle);
  if (sound == nullptr) return nullptr;
  if (sound->IsStream == 0) {
    // Inside its load job a normal sound is not turned into a stream.
    if (Sound_GetLoadingHandleOnThread() == handle || ConvertSoundHandleToStream(handle) != 0) return nullptr;
    sound = GetSoundHandleData(handle);
    if (sound == nullptr) return nullptr;
  }
  if (sound->StreamSourceCount >= 2) {
    AddLogTextUTF16(severalSourcesMessage);
    return nullptr;
  }
  if (sound->StreamSourceCount < 1) return nullptr;
  return sound;
}

// Positions must name a sample of the sound; -1 stands for "none".
bool LoopPositionFits(std::int64_t sample, int handle) {
  if (sample == -1) return true;
  return sample >= 0 && sample < GetSoundHandleTotalSamples(handle);
}

// Restarts the stream's reading from what is being heard, so that data
// written under the old loop settings is decoded again under the new ones.
void RereadFromPlayPosition(SoundHandleData* sound, int handle) {
  UpdateStreamPlayPosition(handle, -1, 0);
  SeekStreamSound(sound->StreamPlayedBytes, handle, 0);
}

}  // namespace

int SetSoundHandleLoopPointSample(std::int64_t sample, int handle) {
  if (GetSoundHandleData(handle) == nullptr) return -1;
  SoundHandleLock lock;
  if (!LoopPositionFits(sample, handle)) return -1;
  if (sample == -1) {
    SoundHandleData* sound = GetSoundHandleData(handle);
    if (sound->IsStream != 0 && sound->StreamSourceCount > 0) {
      sound->StreamSources[0].LoopPoint = 0;
      sound->StreamSources[0].LoopCount = 0;
    }
    return 0;
  }
  SoundHandleData* sound = LoopTarget(
      handle, u"二つ以上の音声ファイルから作成されたサウンドハンドルにループポイントを指定する事は出来ません\n");
  if (sound == nullptr) return -1;
  StreamSoundSource& source = sound->StreamSources[0];
  source.LoopPoint = sample;
  SoundConvert_SetLoopStartSample(&source.Convert, sample);
  source.LoopCount = kStreamLoopEndless;
  // A stream whose data end was already written would play out and stop.
  if (sound->StreamEndOfData != 0) RereadFromPlayPosition(sound, handle);
  return 0;
}

int SetSoundHandleLoopStartSample(std::int64_t sample, int handle) {
  if (GetSoundHandleData(handle) == nullptr) return -1;
  SoundHandleLock lock;
  if (!LoopPositionFits(sample, handle)) return -1;
  if (sample == -1) {
    SoundHandleData* sound = GetSoundHandleData(handle);
    if (sound->IsStream != 0 && sound->StreamSourceCount > 0) sound->StreamSources[0].LoopStartPosition = -1;
    return 0;
  }
  SoundHandleData* sound = LoopTarget(
      handle, u"二つ以上の音声ファイルから作成されたサウンドハンドルにループ開始位置を指定する事は出来ません\n");
  if (sound == nullptr) return -1;
  sound->StreamSources[0].LoopStartPosition = sample;
  if (sound->StreamBytesRead > sample * sound->Format.nBlockAlign || sound->StreamEndOfData != 0)
    RereadFromPlayPosition(sound, handle);
  return 0;
}

int SetSoundHandleLoopPointTime(std::int64_t milliseconds, int handle) {
  SoundHandleData* sound = GetSoundHandleData(handle);
  // Only -1 removes the setting: another time below zero could round to
  // the sample -1 at a low rate.
  if (sound == nullptr || milliseconds < -1) return -1;
  const int rate = static_cast<int>(sound->Format.nSamplesPerSec);
  return SetSoundHandleLoopPointSample(milliseconds == -1 ? -1 : MillisecondsToSamples(rate, milliseconds), handle);
}

int SetSoundHandleLoopStartTime(std::int64_t milliseconds, int handle) {
  SoundHandleData* sound = GetSoundHandleData(handle);
  if (sound == nullptr || milliseconds < -1) return -1;
  const int rate = static_cast<int>(sound->Format.nSamplesPerSec);
  return SetSoundHandleLoopStartSample(milliseconds == -1 ? -1 : MillisecondsToSamples(rate, milliseconds), handle);
}

int ConvertSoundHandleToStream(int handle) {
  SoundHandleData* sound = GetSoundHandleData(handle);
  if (sound == nullptr) return -1;
  if (sound->IsStream != 0) return 0;
  SoundHandleLock lock;
  void* image = nullptr;
  std::uint64_t size = 0;
  if (BuildWaveFileImage(&image, &size, &sound->Format, sound->Pcm, sound->PcmBytes) != 0) {
    AddLogTextUTF16(u"ストリームサウンドハンドルの作成に失敗しました\n");
    return -1;
  }
  const int volume = GetSoundHandleVolumeDb(0, handle);
  const std::int64_t position = GetSoundHandleCurrentPosition(handle);
  const std::int32_t frequency = sound->Frequency;
  const std::int32_t pan = sound->Pan;
  const std::int32_t is3D = sound->Is3D;
  const std::int32_t keep = sound->KeepFlag;

  StopSoundHandle(handle, 0);
  Handle_Delete(handle);
  LoadSoundParams params{};
  InitLoadSoundParams(&params);
  int result = -1;
  if (CreateSoundHandle(is3D, keep, 0, handle) == handle) {
    result = AddStreamSoundMemImage(&params, image, size, 0, handle, kStreamSourcePcmImage, -1, 0);
    if (result != 0) Handle_Delete(handle);
  }
  DXFREE(image);
  if (result != 0) {
    AddLogTextUTF16(u"ストリームサウンドハンドルの作成に失敗しました\n");
    return -1;
  }
  if (volume >= 0) SetSoundHandleVolumeDb(volume, handle);
  if (position > 0) SetSoundHandleCurrentPosition(position, handle);
  // Only a real change of rate goes to the buffer, whose clock mapping a
  // frequency change resets.
  if (frequency > 0 && frequency != static_cast<std::int32_t>(GetSoundHandleData(handle)->Format.nSamplesPerSec))
    SetSoundHandleFrequency(frequency, handle);
  SetSoundHandlePan(pan, handle);
  return 0;
}

}  // namespace GameLib
