// The converter's platform decoders: compressed WAVE and MP3 through the
// audio compression library, and the dispatch among the platform decoders.
//
// Both compressed set-ups hold the whole compressed data in memory and
// decode it with two library streams (see SoundConvertAcm). Every count read
// from a file is measured against what the stream holds before it is used.
#include <algorithm>
#include <cstring>
#include <vector>

#include "DxBaseFunc.h"
#include "DxMemory.h"
#include "DxSoundConvert.h"
#include "DxLog.h"
#include "DxSystem.h"
#include "DxUseCStrmBaseFilter.h"
#include "DxUseCStrmMemReader.h"
#include "DxWinAPI.h"
#include "standin/module.h"

namespace GameLib {

namespace {

// The audio compression library and the functions the decoders call in it;
// all null while it is not loaded.
enum AcmProc {
  kFormatSuggest,
  kStreamOpen,
  kStreamClose,
  kMetrics,
  kStreamPrepareHeader,
  kStreamConvert,
  kStreamUnprepareHeader,
  kStreamSize,
};
constexpr const char* kAcmProcNames[8] = {"acmFormatSuggest",       "acmStreamOpen",    "acmStreamClose",
                                          "acmMetrics",             "acmStreamPrepareHeader",
                                          "acmStreamConvert",       "acmStreamUnprepareHeader",
                                          "acmStreamSize"};
struct AcmLibrary {
  standin::HMODULE Module;
  int LoadedHere;
  standin::FARPROC Procs[8];
};
AcmLibrary g_acm;

void ReleaseAcm() {
  if (g_acm.Module != nullptr && g_acm.LoadedHere != 0) standin::FreeLibrary(g_acm.Module);
  std::memset(&g_acm, 0, sizeof(g_acm));
}

bool AcmLoaded() { return g_acm.Procs[kStreamSize] != nullptr; }

template <typename Function>
Function* Proc(AcmProc which) {
  return standin::FromProc<Function*>(g_acm.Procs[which]);
}

// Each conversion call takes at most this many compressed bytes.
constexpr std::uint32_t kChunkBytes = 2048;
// The look-ahead stream stops this many output bytes before the loop start.
constexpr std::int64_t kLookAheadMargin = 10240;
// A format chunk larger than this is no format.
constexpr std::int64_t kMaxFormatBytes = sizeof(standin::WAVEFORMATEX) + 0xFFFF;
// The library heap takes sizes below 2 GiB.
constexpr std::int64_t kMaxDataBytes = 0x7FFFFFFF;

std::int64_t Tell(SoundConvertState* state) { return state->Source.Functions.Tell(state->Source.Stream); }
void Seek(SoundConvertState* state, std::int64_t offset, int origin) {
  state->Source.Functions.Seek(state->Source.Stream, offset, origin);
}
std::int64_t Read(SoundConvertState* state, void* buffer, std::int64_t bytes) {
  if (bytes <= 0) return 0;
  return static_cast<std::int64_t>(
      state->Source.Functions.Read(buffer, 1, static_cast<std::size_t>(bytes), state->Source.Stream));
}
std::int64_t StreamSize(SoundConvertState* state) {
  const std::int64_t here = Tell(state);
  Seek(state, 0, kStreamSeekEnd);
  const std::int64_t size = Tell(state);
  Seek(state, here, kStreamSeekSet);
  return size;
}
std::uint32_t Le32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// ---- Library streams ---------------------------------------------------------------------------

standin::HACMSTREAM OpenStream(SoundConvertState* state) {
  standin::HACMSTREAM stream = nullptr;
  if (Proc<decltype(standin::acmStreamOpen)>(kStreamOpen)(&stream, nullptr, state->Acm.SourceFormat,
                                                           &state->OutFormat, nullptr, 0, 0,
                                                           standin::ACM_STREAMOPENF_NONREALTIME) != 0)
    return nullptr;
  return stream;
}

void CloseStream(standin::HACMSTREAM* stream) {
  if (*stream != nullptr) Proc<decltype(standin::acmStreamClose)>(kStreamClose)(*stream, 0);
  *stream = nullptr;
}

// Closes and reopens a stream so that it decodes from the start again.
void RestartStream(SoundConvertState* state, standin::HACMSTREAM* stream) {
  CloseStream(stream);
  *stream = OpenStream(state);
}

// One conversion of at most kChunkBytes compressed bytes from `consumed`
// into `destination`. False when the header could not be prepared.
bool ConvertChunk(SoundConvertState* state, standin::HACMSTREAM stream, std::int64_t consumed, void* destination,
                  std::int64_t room, std::uint32_t* sourceUsed, std::uint32_t* destinationUsed) {
  SoundConvertAcm& acm = state->Acm;
  *sourceUsed = 0;
  *destinationUsed = 0;
  const std::int64_t left = std::max<std::int64_t>(acm.DataSize - consumed, 0);
  standin::ACMSTREAMHEADER header{};
  header.cbStruct = sizeof(header);
  header.pbSrc = acm.Data + std::min<std::int64_t>(consumed, acm.DataSize);
  header.cbSrcLength = static_cast<standin::DWORD>(std::min<std::int64_t>(left, kChunkBytes));
  header.pbDst = static_cast<std::uint8_t*>(destination);
  header.cbDstLength = static_cast<standin::DWORD>(std::clamp<std::int64_t>(room, 0, state->OutBlockSize));
  if (Proc<decltype(standin::acmStreamPrepareHeader)>(kStreamPrepareHeader)(stream, &header, 0) != 0) return false;
  if (Proc<decltype(standin::acmStreamConvert)>(kStreamConvert)(stream, &header,
                                                               standin::ACM_STREAMCONVERTF_BLOCKALIGN) == 0) {
    // Never believe more than was offered.
    *sourceUsed = std::min(header.cbSrcLengthUsed, header.cbSrcLength);
    *destinationUsed = std::min(header.cbDstLengthUsed, header.cbDstLength);
  }
  Proc<decltype(standin::acmStreamUnprepareHeader)>(kStreamUnprepareHeader)(stream, &header, 0);
  return true;
}

void FreeAcm(SoundConvertState* state) {
  SoundConvertAcm& acm = state->Acm;
  if (AcmLoaded()) {
    CloseStream(&acm.MainStream);
    CloseStream(&acm.LookAheadStream);
  }
  DXFREE(acm.SourceFormat);
  DXFREE(acm.LookAheadBuffer);
  DXFREE(acm.Data);
  acm.SourceFormat = nullptr;
  acm.LookAheadBuffer = nullptr;
  acm.Data = nullptr;
}

// The common end of both set-ups: PCM output format, the compressed data in
// memory, both streams and the look-ahead buffer. The stream is left at the
// data start.
int FinishSetup(SoundConvertState* state, std::int64_t dataStart, std::int64_t dataSize, bool mp3Block) {
  SoundConvertAcm& acm = state->Acm;
  if (dataSize <= 0 || dataSize > kMaxDataBytes) return -1;
  std::memset(&state->OutFormat, 0, sizeof(state->OutFormat));
  state->OutFormat.wFormatTag = standin::WAVE_FORMAT_PCM;
  if (Proc<decltype(standin::acmFormatSuggest)>(kFormatSuggest)(nullptr, acm.SourceFormat, &state->OutFormat,
                                                               sizeof(standin::WAVEFORMATEX),
                                                               standin::ACM_FORMATSUGGESTF_WFORMATTAG) != 0)
    return -1;
  const standin::WAVEFORMATEX& out = state->OutFormat;
  if (out.wFormatTag != standin::WAVE_FORMAT_PCM || out.nBlockAlign == 0 || out.nAvgBytesPerSec == 0) return -1;

  acm.DataSize = static_cast<std::uint32_t>(dataSize);
  acm.Data = static_cast<std::uint8_t*>(DXALLOC(dataSize));
  if (acm.Data == nullptr) return -1;
  Seek(state, dataStart, kStreamSeekSet);
  if (Read(state, acm.Data, dataSize) != dataSize) return -1;
  Seek(state, dataStart, kStreamSeekSet);
  acm.MainConsumed = 0;
  state->DataStart = dataStart;
  state->DataSize = dataSize;

  acm.MainStream = OpenStream(state);
  acm.LookAheadStream = OpenStream(state);
  if (acm.MainStream == nullptr || acm.LookAheadStream == nullptr) return -1;
  // A second of output for compressed WAVE; a third more for MP3, whose
  // decoder may hand out a frame held back from the previous call.
  std::int64_t block = mp3Block ? static_cast<std::int64_t>(out.nAvgBytesPerSec) * 4 / 3 : out.nAvgBytesPerSec;
  block -= block % out.nBlockAlign;
  if (block <= 0) return -1;
  state->OutBlockSize = block;
  acm.LookAheadBuffer = DXALLOC(block);
  if (acm.LookAheadBuffer == nullptr) return -1;
  acm.LookAheadConsumed = 0;
  acm.LookAheadOutput = 0;
  state->Method = SoundConvertMethod_Acm;
  return 0;
}

// ---- MP3 frame walk ------------------------------------------------------------------------------

// Reads a stream a byte at a time through a small buffer.
class ByteReader {
 public:
  explicit ByteReader(SoundConvertState* state) : state_(state) {}
  void MoveTo(std::int64_t position) { position_ = position; }
  std::int64_t Position() const { return position_; }
  // The next byte, or -1 at the end of the stream.
  int Next() {
    if (position_ < start_ || position_ >= start_ + length_) {
      Seek(state_, position_, kStreamSeekSet);
      start_ = position_;
      length_ = std::max<std::int64_t>(Read(state_, buffer_, sizeof(buffer_)), 0);
      if (length_ == 0) return -1;
    }
    return buffer_[position_++ - start_];
  }

 private:
  SoundConvertState* state_;
  std::int64_t position_ = 0;
  std::int64_t start_ = 0;
  std::int64_t length_ = 0;
  std::uint8_t buffer_[4096];
};

// Where the audio begins: after a leading ID3v2 tag, and its footer.
std::int64_t AudioStart(SoundConvertState* state) {
  Seek(state, 0, kStreamSeekSet);
  std::uint8_t tag[10];
  if (Read(state, tag, 3) != 3 || std::memcmp(tag, "ID3", 3) != 0) return 0;
  if (Read(state, tag + 3, 7) != 7) return 0;
  // The size is synch-safe: 7 bits a byte, most significant first.
  std::int64_t size = 0;
  for (int i = 6; i < 10; ++i) size = size << 7 | (tag[i] & 0x7F);
  const bool footer = tag[3] == 4 && (tag[5] & 0x10) != 0;
  return size + (footer ? 20 : 10);
}

struct Mp3Walk {
  std::int64_t FirstFrame = -1;
  std::int64_t DataEnd = 0;
  std::int64_t TotalSampleFrames = 0;
};

// Walks the frames twice: the first pass finds the highest sample rate, the
// second takes the first frame of that rate as the start and requires every
// later frame to match it. False when the frames cannot be walked.
bool WalkMp3Frames(SoundConvertState* state, std::int64_t audioStart, std::int64_t audioEnd, Mp3Walk* walk) {
  ByteReader reader(state);
  std::uint32_t highestRate = 0;
  Mp3FrameHeader first{};
  for (int pass = 0; pass < 2; ++pass) {
    reader.MoveTo(audioStart);
    walk->TotalSampleFrames = 0;
    walk->FirstFrame = -1;
    for (;;) {
      // Frame sync: 0xFF, then a byte with its top three bits set; the second
      // byte is used up either way.
      std::uint8_t bytes[4];
      int byte = 0;
      for (;;) {
        byte = reader.Next();
        if (byte < 0) break;
        if (byte != 0xFF) continue;
        byte = reader.Next();
        if (byte < 0 || (byte & 0xE0) == 0xE0) break;
      }
      const int third = byte < 0 ? -1 : reader.Next();
      const int fourth = third < 0 ? -1 : reader.Next();
      if (fourth < 0) {
        // The stream ends inside the search: the frames found run to the
        // end of the audio, and the pass is over.
        walk->DataEnd = audioEnd;
        break;
      }
      const std::int64_t position = reader.Position() - 4;
      bytes[0] = 0xFF;
      bytes[1] = static_cast<std::uint8_t>(byte);
      bytes[2] = static_cast<std::uint8_t>(third);
      bytes[3] = static_cast<std::uint8_t>(fourth);
      Mp3FrameHeader header{};
      if (ParseMp3FrameHeader(bytes, &header) != 0 || header.FrameLength == 0) return false;
      if (pass == 0) {
        if (walk->FirstFrame < 0) walk->FirstFrame = position;
        highestRate = std::max(highestRate, header.SampleRate);
      } else if (walk->FirstFrame < 0) {
        if (header.SampleRate == highestRate) {
          walk->FirstFrame = position;
          first = header;
        }
      } else if (header.Channels != first.Channels || header.SampleRate != first.SampleRate) {
        return false;
      }
      walk->TotalSampleFrames += header.SamplesPerFrame;
      const std::int64_t frameEnd = position + header.FrameLength;
      if (frameEnd < audioEnd) {
        reader.MoveTo(frameEnd);
        continue;
      }
      walk->DataEnd = std::min(frameEnd, audioEnd);
      break;
    }
  }
  return walk->FirstFrame >= 0;
}


// ---- Media Foundation ----------------------------------------------------------------------------

constexpr std::int64_t kUnitsPerSecond = 10000000;  // Media Foundation times are in 100-ns units

// Whether Media Foundation's start-up ran: 0 not yet, 1 done, -1 failed.
int g_mfStartup = 0;

// a × b ÷ c through a 128-bit product; a may be negative, b and c not.
std::int64_t MulDiv(std::int64_t a, std::int64_t b, std::int64_t c) {
  if (c <= 0 || b < 0) return 0;
  const bool negative = a < 0;
  const std::uint64_t ua = negative ? 0 - static_cast<std::uint64_t>(a) : static_cast<std::uint64_t>(a);
  const std::uint64_t ub = static_cast<std::uint64_t>(b);
  const std::uint64_t uc = static_cast<std::uint64_t>(c);
  const std::uint32_t x[2] = {static_cast<std::uint32_t>(ua), static_cast<std::uint32_t>(ua >> 32)};
  const std::uint32_t y[2] = {static_cast<std::uint32_t>(ub), static_cast<std::uint32_t>(ub >> 32)};
  const std::uint32_t d[2] = {static_cast<std::uint32_t>(uc), static_cast<std::uint32_t>(uc >> 32)};
  std::uint32_t product[4];
  std::uint32_t quotient[2];
  Mul64To128(x, y, product);
  Div128By64(product, d, quotient);
  const auto result = static_cast<std::int64_t>((static_cast<std::uint64_t>(quotient[1]) << 32 | quotient[0]) &
                                                0x7FFFFFFFFFFFFFFFull);
  return negative ? -result : result;
}

bool MediaFoundationLoaded() {
  const WinAPIFunctionTable& t = WinAPIData;
  return t.MfplatDLL != nullptr && t.MfreadwriteDLL != nullptr && t.MFStartupFunc != nullptr &&
         t.MFCreateMediaTypeFunc != nullptr && t.MFCreateAttributesFunc != nullptr &&
         t.MFCreateAsyncResultFunc != nullptr && t.MFInvokeCallbackFunc != nullptr &&
         t.MFCreateWaveFormatExFromMFMediaTypeFunc != nullptr &&
         t.MFCreateSourceReaderFromByteStreamFunc != nullptr && t.CoTaskMemFreeFunc != nullptr;
}

template <typename Object>
void ReleaseObject(Object** object) {
  if (*object != nullptr) (*object)->Release();
  *object = nullptr;
}

void ReleaseReader(SoundConvertState* state) {
  SoundConvertMediaFoundation& mf = state->Mf;
  ReleaseObject(&mf.Reader);
  ReleaseObject(&mf.CurrentType);
  ReleaseObject(&mf.PcmType);
  // A byte stream whose count reaches 0 closes itself and ends its thread.
  ReleaseObject(&mf.ByteStream);
}

void FreeMediaFoundation(SoundConvertState* state) {
  ReleaseReader(state);
  DXFREE(state->Mf.SampleBuffer);
  state->Mf.SampleBuffer = nullptr;
}

// The byte stream, the source reader with 16-bit PCM asked of its first
// audio stream, and the format the reader then gives (freed by the caller
// with CoTaskMemFree).
bool OpenReader(SoundConvertState* state, std::int64_t length, standin::WAVEFORMATEX** format) {
  SoundConvertMediaFoundation& mf = state->Mf;
  const WinAPIFunctionTable& t = WinAPIData;
  constexpr standin::DWORD kAudio = standin::MF_SOURCE_READER_FIRST_AUDIO_STREAM;
  mf.ByteStream = CreateSoundConvertMFByteStream(&state->Source, length);
  if (mf.ByteStream == nullptr || mf.ByteStream->Initialize() != standin::S_OK) return false;
  if (t.MFCreateSourceReaderFromByteStreamFunc(mf.ByteStream, nullptr, &mf.Reader) != standin::S_OK) return false;
  if (t.MFCreateMediaTypeFunc(&mf.PcmType) != standin::S_OK) return false;
  mf.PcmType->SetGUID(standin::MF_MT_MAJOR_TYPE, standin::MFMediaType_Audio);
  mf.PcmType->SetGUID(standin::MF_MT_SUBTYPE, standin::MFAudioFormat_PCM);
  if (mf.Reader->SetCurrentMediaType(kAudio, nullptr, mf.PcmType) != standin::S_OK) return false;
  if (mf.Reader->GetCurrentMediaType(kAudio, &mf.CurrentType) != standin::S_OK) return false;
  if (mf.Reader->SetStreamSelection(kAudio, standin::TRUE) != standin::S_OK) return false;
  standin::UINT32 size = 0;
  return t.MFCreateWaveFormatExFromMFMediaTypeFunc(mf.CurrentType, format, &size, 0) == standin::S_OK &&
         *format != nullptr;
}

standin::HRESULT SetReaderPosition(SoundConvertState* state, std::int64_t time) {
  standin::PROPVARIANT position{};
  position.vt = standin::VT_I8;
  position.hVal.QuadPart = time;
  return state->Mf.Reader->SetCurrentPosition(standin::GUID_NULL, position);
}

standin::HRESULT ReadSample(SoundConvertState* state, standin::DWORD* flags, standin::LONGLONG* time,
                            standin::IMFSample** sample) {
  *flags = 0;
  *time = 0;
  *sample = nullptr;
  return state->Mf.Reader->ReadSample(standin::MF_SOURCE_READER_FIRST_AUDIO_STREAM, 0, nullptr, flags, time, sample);
}

// Makes the reader anew after a failed read and places it where the output
// stands. False when that fails.
bool RebuildReader(SoundConvertState* state) {
  ReleaseReader(state);
  Seek(state, 0, kStreamSeekEnd);
  const std::int64_t length = Tell(state);
  Seek(state, 0, kStreamSeekSet);
  standin::WAVEFORMATEX* format = nullptr;
  const bool opened = OpenReader(state, length, &format);
  if (format != nullptr) WinAPIData.CoTaskMemFreeFunc(format);
  if (!opened) return false;
  const standin::WAVEFORMATEX& out = state->OutFormat;
  const std::int64_t frame = (state->PcmPosition + state->BytesLeft) / out.nBlockAlign;
  return SetReaderPosition(state, MulDiv(frame, kUnitsPerSecond, out.nSamplesPerSec)) == standin::S_OK;
}

// Appends the next usable sample's PCM to the sample buffer. False at the
// end of the data.
bool TakeNextSample(SoundConvertState* state) {
  SoundConvertMediaFoundation& mf = state->Mf;
  const standin::WAVEFORMATEX& out = state->OutFormat;
  standin::DWORD flags = 0;
  standin::LONGLONG time = 0;
  standin::IMFSample* sample = nullptr;
  if (ReadSample(state, &flags, &time, &sample) < 0) {
    ReleaseObject(&sample);
    if (!RebuildReader(state) || ReadSample(state, &flags, &time, &sample) < 0) {
      ReleaseObject(&sample);
      return false;
    }
  }
  for (;;) {
    if ((flags & standin::MF_SOURCE_READERF_CURRENTMEDIATYPECHANGED) == 0) {
      if ((flags & standin::MF_SOURCE_READERF_ENDOFSTREAM) != 0 || sample == nullptr) {
        ReleaseObject(&sample);
        return false;
      }
      // The start in whole frames, rounded to the nearest: a time in 100-ns
      // units rarely falls on a frame, and truncating it would place a
      // sample that follows on seamlessly just before the output position.
      const std::int64_t frame = MulDiv(time, out.nSamplesPerSec, kUnitsPerSecond / 2);
      const std::int64_t start = (frame + (frame >= 0 ? 1 : -1)) / 2 * out.nBlockAlign;
      // Samples that start before the output position (after a seek) are dropped.
      if (start >= state->PcmPosition) break;
    }
    ReleaseObject(&sample);
    if (ReadSample(state, &flags, &time, &sample) < 0) {
      ReleaseObject(&sample);
      return false;
    }
  }
  standin::IMFMediaBuffer* buffer = nullptr;
  standin::BYTE* data = nullptr;
  standin::DWORD length = 0;
  bool ok = sample->ConvertToContiguousBuffer(&buffer) == standin::S_OK && buffer != nullptr &&
            buffer->Lock(&data, nullptr, &length) == standin::S_OK;
  if (ok) {
    const std::uint64_t needed = static_cast<std::uint64_t>(mf.SampleBytes) + length;
    ok = length > 0 && data != nullptr && needed <= 0x7FFFFFFF - 4096u;
    if (ok && needed > mf.SampleCapacity) {
      const auto capacity = static_cast<std::uint32_t>(needed + 4096);
      auto* grown = static_cast<std::uint8_t*>(DXALLOC(capacity));
      ok = grown != nullptr;
      if (ok) {
        if (mf.SampleBytes > 0) std::memcpy(grown, mf.SampleBuffer, mf.SampleBytes);
        DXFREE(mf.SampleBuffer);
        mf.SampleBuffer = grown;
        mf.SampleCapacity = capacity;
      }
    }
    if (ok) {
      std::memcpy(mf.SampleBuffer + mf.SampleBytes, data, length);
      mf.SampleBytes += length;
    }
    if (buffer->Unlock() != standin::S_OK) ok = false;
  }
  ReleaseObject(&buffer);
  ReleaseObject(&sample);
  return ok;
}

}  // namespace

// ---- Start-up and dispatch ---------------------------------------------------------------------------

int SoundConvert_StartupPlatform() {
  if (g_acm.Module == nullptr) {
    g_acm.Module = standin::GetModuleHandleW(u"msacm32.dll");
    if (g_acm.Module == nullptr) {
      g_acm.Module = standin::LoadLibraryW(u"msacm32.dll");
      g_acm.LoadedHere = 1;
    }
    if (g_acm.Module == nullptr) {
      ReleaseAcm();
      return -1;
    }
  }
  for (int i = 0; i < 8; ++i) {
    g_acm.Procs[i] = standin::GetProcAddress(g_acm.Module, kAcmProcNames[i]);
    if (g_acm.Procs[i] == nullptr) {
      ReleaseAcm();
      return -1;
    }
  }
  return 0;
}

int SoundConvert_ShutdownPlatform() {
  ReleaseAcm();
  return 0;
}

void SoundConvert_ResetPlatformForTests() {
  ReleaseAcm();
  g_mfStartup = 0;
}

int SoundConvert_SetupPlatform(SoundConvertState* state, int disableBits) {
  if ((disableBits & kSoundConvertSkipAcm) == 0) {
    if (SoundConvert_SetupAcm(state) == 0) return 0;
    Seek(state, 0, kStreamSeekSet);
  }
  // The MP3 walk and the decoders after it position the stream themselves.
  if ((disableBits & kSoundConvertSkipMp3Frames) == 0 && SoundConvert_SetupMp3(state) == 0) return 0;
  if ((disableBits & kSoundConvertSkipDirectShow) == 0 && SoundConvert_SetupDirectShowMp3(state) == 0) return 0;
  if ((disableBits & kSoundConvertSkipMediaFoundation) != 0) return -1;
  if (SoundConvert_SetupMediaFoundation(state) == 0) return 0;
  Seek(state, 0, kStreamSeekSet);
  return -1;
}

int SoundConvert_StepPlatform(SoundConvertState* state) {
  if (state->Method == SoundConvertMethod_Acm) return SoundConvert_StepAcm(state);
  if (state->Method == SoundConvertMethod_DirectShowMp3) return SoundConvert_StepDirectShowMp3(state);
  if (state->Method == SoundConvertMethod_MediaFoundation) return SoundConvert_StepMediaFoundation(state);
  return -1;
}

int SoundConvert_SeekSamplePlatform(SoundConvertState* state, std::int64_t sample) {
  if (state->Method == SoundConvertMethod_Acm) return SoundConvert_SeekSampleAcm(state, sample);
  if (state->Method == SoundConvertMethod_DirectShowMp3) return SoundConvert_SeekSampleDirectShowMp3(state, sample);
  if (state->Method == SoundConvertMethod_MediaFoundation) return SoundConvert_SeekSampleMediaFoundation(state, sample);
  return -1;
}

std::int64_t SoundConvert_GetTotalBytesPlatform(SoundConvertState* state) {
  if (state->Method == SoundConvertMethod_Acm) return SoundConvert_GetTotalBytesAcm(state);
  if (state->Method == SoundConvertMethod_DirectShowMp3) return state->DirectShow.PcmSize;
  if (state->Method == SoundConvertMethod_MediaFoundation) return SoundConvert_GetTotalBytesMediaFoundation(state);
  return 0;
}

int SoundConvert_TerminatePlatform(SoundConvertState* state) {
  if (state->Method == SoundConvertMethod_Acm) return SoundConvert_TerminateAcm(state);
  if (state->Method == SoundConvertMethod_DirectShowMp3) return SoundConvert_TerminateDirectShowMp3(state);
  if (state->Method == SoundConvertMethod_MediaFoundation) return SoundConvert_TerminateMediaFoundation(state);
  return 0;
}


// ---- MP3 frame headers -----------------------------------------------------------------------------

int ParseMp3FrameHeader(const std::uint8_t bytes[4], Mp3FrameHeader* header) {
  // Bit rates in kbit/s by layer for MPEG-1, then for MPEG-2 and 2.5 (whose
  // Layers II and III share one row).
  static constexpr std::uint16_t kMpeg1Rates[3][15] = {
      {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
      {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
      {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320}};
  static constexpr std::uint16_t kMpeg2Rates[2][15] = {
      {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
      {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160}};
  static constexpr std::uint32_t kSampleRates[3][3] = {
      {44100, 48000, 32000}, {22050, 24000, 16000}, {11025, 12000, 8000}};

  if (bytes[0] != 0xFF || (bytes[1] & 0xE0) != 0xE0) return -2;
  const int versionBits = (bytes[1] >> 3) & 3;
  const int layerBits = (bytes[1] >> 1) & 3;
  const int bitRateIndex = bytes[2] >> 4;
  const int rateIndex = (bytes[2] >> 2) & 3;
  if (versionBits == 1 || layerBits == 0 || bitRateIndex == 15 || rateIndex == 3) return -1;
  Mp3FrameHeader h{};
  h.Version = static_cast<std::uint8_t>(versionBits == 3 ? 0 : versionBits == 2 ? 1 : 2);
  h.Layer = static_cast<std::uint8_t>(3 - layerBits);
  h.BitRateIndex = static_cast<std::uint8_t>(bitRateIndex);
  h.SampleRateIndex = static_cast<std::uint8_t>(rateIndex);
  h.Padding = static_cast<std::uint8_t>((bytes[2] >> 1) & 1);
  h.Channels = static_cast<std::uint8_t>((bytes[3] >> 6) == 3 ? 1 : 2);
  h.SampleRate = kSampleRates[h.Version][rateIndex];
  h.BitRate = h.Version == 0 ? kMpeg1Rates[h.Layer][bitRateIndex] : kMpeg2Rates[h.Layer == 0 ? 0 : 1][bitRateIndex];
  const std::uint32_t bits = h.BitRate * 1000;
  if (h.Layer == 0) {
    h.FrameLength = (12 * bits / h.SampleRate + h.Padding) * 4;
    h.SamplesPerFrame = 384;
  } else if (h.Layer == 1 || h.Version == 0) {
    h.FrameLength = 144 * bits / h.SampleRate + h.Padding;
    h.SamplesPerFrame = 1152;
  } else {
    h.FrameLength = 72 * bits / h.SampleRate + h.Padding;
    h.SamplesPerFrame = 576;
  }
  *header = h;
  return 0;
}

// ---- Set-ups ----------------------------------------------------------------------------------------

int SoundConvert_SetupAcm(SoundConvertState* state) {
  SoundConvertAcm& acm = state->Acm;
  std::memset(static_cast<void*>(&acm), 0, sizeof(acm));
  acm.TotalSampleFrames = -1;
  if (!AcmLoaded()) return -1;
  const std::int64_t fileSize = StreamSize(state);

  std::uint8_t head[12];
  if (Read(state, head, 12) != 12 || std::memcmp(head, "RIFF", 4) != 0 || std::memcmp(head + 8, "WAVE", 4) != 0)
    return -1;
  // A chunk header whose body lies within the stream.
  auto nextChunk = [&](std::uint8_t* chunk, std::int64_t* body) {
    if (Read(state, chunk, 8) != 8) return false;
    *body = Tell(state);
    return *body >= 0 && Le32(chunk + 4) <= fileSize - std::min(*body, fileSize);
  };
  std::uint8_t chunk[8];
  std::int64_t body = 0;
  if (!nextChunk(chunk, &body)) return -1;
  // A broadcast-extension chunk may come first; it is skipped without a pad byte.
  if (std::memcmp(chunk, "bext", 4) == 0) {
    Seek(state, body + Le32(chunk + 4), kStreamSeekSet);
    if (!nextChunk(chunk, &body)) return -1;
  }
  if (std::memcmp(chunk, "fmt ", 4) != 0) return -1;
  const std::int64_t fmtSize = Le32(chunk + 4);
  if (fmtSize < 16 || fmtSize > kMaxFormatBytes) return -1;
  std::vector<std::uint8_t> fmt(static_cast<std::size_t>(fmtSize));
  if (Read(state, fmt.data(), fmtSize) != fmtSize) return -1;
  // The block holds at least the whole format record and the extra bytes it
  // claims, so that the library never reads past it.
  standin::WAVEFORMATEX record{};
  std::memcpy(&record, fmt.data(), std::min<std::size_t>(fmt.size(), sizeof(record)));
  if (fmtSize == 16) record.cbSize = 0;
  if (record.nChannels == 0) return -1;
  if (record.wFormatTag == standin::WAVE_FORMAT_PCM && fmtSize == 16)
    record.wBitsPerSample = static_cast<standin::WORD>(record.nBlockAlign / record.nChannels * 8);
  const std::int64_t blockSize = std::max<std::int64_t>(fmtSize, sizeof(record) + record.cbSize);
  acm.SourceFormat = static_cast<standin::WAVEFORMATEX*>(DXALLOC(blockSize));
  if (acm.SourceFormat == nullptr) return -1;
  std::memset(acm.SourceFormat, 0, static_cast<std::size_t>(blockSize));
  std::memcpy(acm.SourceFormat, fmt.data(), fmt.size());
  std::memcpy(acm.SourceFormat, &record, sizeof(record));
  state->FmtChunkPosition = body;
  state->FmtChunkSize = fmtSize;

  // On to "data"; chunks of odd size carry a pad byte.
  Seek(state, body + fmtSize + (fmtSize & 1), kStreamSeekSet);
  for (;;) {
    if (Read(state, chunk, 8) != 8) {
      FreeAcm(state);
      return -1;
    }
    body = Tell(state);
    if (std::memcmp(chunk, "data", 4) == 0) break;
    const std::int64_t size = Le32(chunk + 4);
    Seek(state, body + size + (size & 1), kStreamSeekSet);
  }
  // A data chunk cut short by the end of the file holds what is there.
  const std::int64_t dataSize = std::min<std::int64_t>(Le32(chunk + 4), std::max<std::int64_t>(fileSize - body, 0));
  if (FinishSetup(state, body, dataSize, false) != 0) {
    FreeAcm(state);
    return -1;
  }
  return 0;
}

int SoundConvert_SetupMp3(SoundConvertState* state) {
  SoundConvertAcm& acm = state->Acm;
  std::memset(static_cast<void*>(&acm), 0, sizeof(acm));
  acm.TotalSampleFrames = -1;
  if (!AcmLoaded()) return -1;
  Seek(state, 0, kStreamSeekEnd);
  const std::int64_t fileSize = Tell(state);
  Seek(state, 0, kStreamSeekSet);

  const std::int64_t audioStart = AudioStart(state);
  std::int64_t audioEnd = fileSize;
  if (fileSize > 128) {
    std::uint8_t tag[3];
    Seek(state, fileSize - 128, kStreamSeekSet);
    if (Read(state, tag, 3) == 3 && std::memcmp(tag, "TAG", 3) == 0) audioEnd = fileSize - 128;
  }
  Mp3Walk walk;
  if (!WalkMp3Frames(state, audioStart, audioEnd, &walk)) return -1;

  std::uint8_t bytes[4];
  Mp3FrameHeader first{};
  Seek(state, walk.FirstFrame, kStreamSeekSet);
  if (Read(state, bytes, 4) != 4 || ParseMp3FrameHeader(bytes, &first) != 0) return -1;

  standin::DWORD formatSize = 32;
  Proc<decltype(standin::acmMetrics)>(kMetrics)(nullptr, standin::ACM_METRIC_MAX_SIZE_FORMAT, &formatSize);
  formatSize = std::clamp<standin::DWORD>(formatSize, sizeof(standin::MPEGLAYER3WAVEFORMAT), kMaxFormatBytes);
  acm.SourceFormat = static_cast<standin::WAVEFORMATEX*>(DXALLOC(formatSize));
  if (acm.SourceFormat == nullptr) return -1;
  std::memset(acm.SourceFormat, 0, formatSize);
  standin::MPEGLAYER3WAVEFORMAT mp3{};
  mp3.wfx.wFormatTag = standin::WAVE_FORMAT_MPEGLAYER3;
  mp3.wfx.nChannels = first.Channels;
  mp3.wfx.nSamplesPerSec = first.SampleRate;
  mp3.wfx.nAvgBytesPerSec = first.BitRate * 1000 / 8;
  mp3.wfx.nBlockAlign = 1;
  mp3.wfx.wBitsPerSample = 0;
  mp3.wfx.cbSize = sizeof(mp3) - sizeof(standin::WAVEFORMATEX);
  mp3.wID = standin::MPEGLAYER3_ID_MPEG;
  mp3.fdwFlags = first.Padding;
  mp3.nBlockSize = static_cast<standin::WORD>(std::min<std::uint32_t>(first.FrameLength, 0xFFFF));
  mp3.nFramesPerBlock = 1;
  mp3.nCodecDelay = 700;
  std::memcpy(acm.SourceFormat, &mp3, sizeof(mp3));

  acm.TotalSampleFrames = walk.TotalSampleFrames;
  if (FinishSetup(state, walk.FirstFrame, walk.DataEnd - walk.FirstFrame, true) != 0) {
    FreeAcm(state);
    acm.TotalSampleFrames = -1;
    return -1;
  }
  return 0;
}

// ---- Step, seek, total, terminate ----------------------------------------------------------------------

int SoundConvert_StepAcm(SoundConvertState* state) {
  SoundConvertAcm& acm = state->Acm;
  const std::int64_t loopStart = state->LoopStartBytes;
  std::uint32_t used = 0;
  std::uint32_t produced = 0;
  // The look-ahead stream runs one chunk per step towards the loop start,
  // and starts over when the loop start moved behind it.
  if (loopStart != acm.LookAheadOutput) {
    if (acm.LookAheadOutput > loopStart) {
      RestartStream(state, &acm.LookAheadStream);
      acm.LookAheadConsumed = 0;
      acm.LookAheadOutput = 0;
    }
    if (acm.LookAheadOutput < loopStart - kLookAheadMargin) {
      if (!ConvertChunk(state, acm.LookAheadStream, acm.LookAheadConsumed, acm.LookAheadBuffer,
                        loopStart - acm.LookAheadOutput, &used, &produced))
        return -1;
      acm.LookAheadConsumed += used;
      acm.LookAheadOutput += produced;
    }
  }

  // With the data all taken the decoder may still hold output that did not
  // fit before (an MP3 decoder keeps decoded frames for the next call, and
  // at a low bit rate one chunk holds more than an output block): a call
  // with no new data hands it out, and the data ends when nothing comes.
  if (!ConvertChunk(state, acm.MainStream, acm.MainConsumed, state->OutBuffer, state->OutBlockSize, &used,
                    &produced))
    return -1;
  state->BytesLeft = produced;
  acm.MainConsumed += used;
  if (produced == 0) {
    state->BytesLeft = 0;
    acm.MainConsumed = acm.DataSize;
    return -1;
  }
  return 0;
}

int SoundConvert_SeekSampleAcm(SoundConvertState* state, std::int64_t sample) {
  SoundConvertAcm& acm = state->Acm;
  const std::int64_t target = sample * state->OutFormat.nBlockAlign;
  if (target < state->PcmPosition) {
    if (target < acm.LookAheadOutput) {
      RestartStream(state, &acm.MainStream);
      acm.MainConsumed = 0;
      state->PcmPosition = 0;
    } else {
      // The look-ahead stream is at or before the target: it becomes the
      // main stream, and the old main stream starts over as the look-ahead.
      std::swap(acm.MainStream, acm.LookAheadStream);
      acm.MainConsumed = acm.LookAheadConsumed;
      state->PcmPosition = acm.LookAheadOutput;
      RestartStream(state, &acm.LookAheadStream);
      acm.LookAheadConsumed = 0;
      acm.LookAheadOutput = 0;
    }
    state->BytesLeft = 0;
    state->ReadOffset = 0;
  }
  while (state->PcmPosition + state->BytesLeft < target) {
    state->PcmPosition += state->BytesLeft;
    state->BytesLeft = 0;
    state->ReadOffset = 0;
    if (SoundConvert_StepAcm(state) != 0) {
      state->BytesLeft = 0;
      return 0;
    }
  }
  const std::int64_t skip = target - state->PcmPosition;
  state->ReadOffset += skip;
  state->BytesLeft -= skip;
  state->PcmPosition = target;
  return 0;
}

std::int64_t SoundConvert_GetTotalBytesAcm(SoundConvertState* state) {
  if (state->Acm.TotalSampleFrames >= 0) return state->Acm.TotalSampleFrames * state->OutFormat.nBlockAlign;
  standin::DWORD bytes = 0;
  if (Proc<decltype(standin::acmStreamSize)>(kStreamSize)(state->Acm.MainStream, state->Acm.DataSize, &bytes,
                                                         standin::ACM_STREAMSIZEF_SOURCE) != 0)
    return 0;
  return bytes;
}

int SoundConvert_TerminateAcm(SoundConvertState* state) {
  FreeAcm(state);
  return 0;
}

}  // namespace GameLib

namespace GameLib {

// ---- Media Foundation decoder -----------------------------------------------------------------------

int SoundConvert_SetupMediaFoundation(SoundConvertState* state) {
  SoundConvertMediaFoundation& mf = state->Mf;
  std::memset(static_cast<void*>(&mf), 0, sizeof(mf));
  if (!MediaFoundationLoaded()) return -1;
  const std::int64_t length = StreamSize(state);
  if (g_mfStartup == 0)
    g_mfStartup = WinAPIData.MFStartupFunc(standin::MF_VERSION, standin::MFSTARTUP_FULL) == standin::S_OK ? 1 : -1;
  if (g_mfStartup != 1) return -1;

  standin::WAVEFORMATEX* format = nullptr;
  standin::IMFSample* probe = nullptr;
  auto fail = [&] {
    if (format != nullptr) WinAPIData.CoTaskMemFreeFunc(format);
    ReleaseObject(&probe);
    FreeMediaFoundation(state);
    return -1;
  };
  if (!OpenReader(state, length, &format)) return fail();
  // One sample read ahead: the reader may settle its output type only then.
  standin::DWORD flags = 0;
  standin::LONGLONG time = 0;
  if (ReadSample(state, &flags, &time, &probe) < 0) return fail();
  if ((flags & standin::MF_SOURCE_READERF_CURRENTMEDIATYPECHANGED) != 0) {
    ReleaseObject(&mf.CurrentType);
    WinAPIData.CoTaskMemFreeFunc(format);
    format = nullptr;
    standin::UINT32 size = 0;
    if (mf.Reader->GetCurrentMediaType(standin::MF_SOURCE_READER_FIRST_AUDIO_STREAM, &mf.CurrentType) !=
            standin::S_OK ||
        WinAPIData.MFCreateWaveFormatExFromMFMediaTypeFunc(mf.CurrentType, &format, &size, 0) != standin::S_OK ||
        format == nullptr)
      return fail();
  }
  if (SetReaderPosition(state, 0) != standin::S_OK) return fail();
  standin::PROPVARIANT duration{};
  if (mf.Reader->GetPresentationAttribute(standin::MF_SOURCE_READER_MEDIASOURCE, standin::MF_PD_DURATION,
                                          &duration) != standin::S_OK)
    return fail();
  mf.Duration = static_cast<std::int64_t>(std::min<std::uint64_t>(duration.uhVal.QuadPart, 0x7FFFFFFFFFFFFFFFull));

  mf.SampleCapacity = 4096;
  mf.SampleBuffer = static_cast<std::uint8_t*>(DXALLOC(mf.SampleCapacity));
  if (mf.SampleBuffer == nullptr) return fail();
  mf.SampleReadPosition = 0;
  mf.SampleBytes = 0;

  standin::WAVEFORMATEX& out = state->OutFormat;
  std::memset(&out, 0, sizeof(out));
  out.wFormatTag = standin::WAVE_FORMAT_PCM;
  out.nChannels = format->nChannels;
  out.nSamplesPerSec = format->nSamplesPerSec;
  out.wBitsPerSample = format->wBitsPerSample;
  out.nBlockAlign = static_cast<standin::WORD>(out.nChannels * out.wBitsPerSample / 8);
  out.nAvgBytesPerSec = out.nBlockAlign * out.nSamplesPerSec;
  out.cbSize = 0;
  if (out.nBlockAlign == 0 || out.nSamplesPerSec == 0) return fail();
  state->OutBlockSize = (4096 + out.nBlockAlign - 1) / out.nBlockAlign * out.nBlockAlign;
  state->DataSize = MulDiv(out.nAvgBytesPerSec, mf.Duration, kUnitsPerSecond);
  state->Method = SoundConvertMethod_MediaFoundation;
  ReleaseObject(&probe);
  WinAPIData.CoTaskMemFreeFunc(format);
  return 0;
}

int SoundConvert_StepMediaFoundation(SoundConvertState* state) {
  SoundConvertMediaFoundation& mf = state->Mf;
  const std::uint32_t align = state->OutFormat.nBlockAlign;
  // Whole frames only: a part frame left at the end of a sample waits at the
  // buffer's start for the rest, which the next sample brings.
  while (mf.SampleBytes - mf.SampleReadPosition < align) {
    const std::uint32_t kept = mf.SampleBytes - mf.SampleReadPosition;
    if (kept > 0) std::memmove(mf.SampleBuffer, mf.SampleBuffer + mf.SampleReadPosition, kept);
    mf.SampleBytes = kept;
    mf.SampleReadPosition = 0;
    if (!TakeNextSample(state)) return -1;
  }
  std::int64_t n = std::min<std::int64_t>(state->OutBlockSize, mf.SampleBytes - mf.SampleReadPosition);
  n -= n % align;
  std::memcpy(state->OutBuffer, mf.SampleBuffer + mf.SampleReadPosition, static_cast<std::size_t>(n));
  mf.SampleReadPosition += static_cast<std::uint32_t>(n);
  state->BytesLeft = n;
  return 0;
}

int SoundConvert_SeekSampleMediaFoundation(SoundConvertState* state, std::int64_t sample) {
  SoundConvertMediaFoundation& mf = state->Mf;
  SetReaderPosition(state, MulDiv(sample, kUnitsPerSecond, state->OutFormat.nSamplesPerSec));
  mf.SampleReadPosition = 0;
  mf.SampleBytes = 0;
  state->BytesLeft = 0;
  state->ReadOffset = 0;
  state->PcmPosition = sample * state->OutFormat.nBlockAlign;
  return 0;
}

std::int64_t SoundConvert_GetTotalBytesMediaFoundation(SoundConvertState* state) {
  return MulDiv(state->OutFormat.nAvgBytesPerSec, state->Mf.Duration, kUnitsPerSecond);
}

int SoundConvert_TerminateMediaFoundation(SoundConvertState* state) {
  FreeMediaFoundation(state);
  return 0;
}

}  // namespace GameLib

namespace GameLib {

// ---- DirectShow decoder of MP3 ---------------------------------------------------------------------
//
// The file image sits in memory behind a memory reader; the graph decodes
// it, a sample grabber hands every PCM sample to the converter, and the
// renderer the graph chose is swapped for a null renderer so that nothing
// is played. Without a clock the graph decodes as fast as it can; the
// converter pumps messages while it waits for the end.

namespace {

template <typename Object>
void ReleaseDs(Object** object) {
  if (*object != nullptr) (*object)->Release();
  *object = nullptr;
}

template <typename Interface>
Interface* Query(standin::IUnknown* object, const standin::GUID& iid) {
  void* found = nullptr;
  if (object == nullptr || object->QueryInterface(iid, &found) != standin::S_OK) return nullptr;
  return static_cast<Interface*>(found);
}

standin::HRESULT Create(const standin::GUID& classId, const standin::GUID& iid, void** object) {
  *object = nullptr;
  if (WinAPIData.CoCreateInstanceFunc == nullptr) return standin::REGDB_E_CLASSNOTREG;
  return WinAPIData.CoCreateInstanceFunc(classId, nullptr, standin::CLSCTX_INPROC_SERVER, iid, object);
}

// The first pin of `filter` of the direction, with a reference; null when none.
standin::IPin* FindPin(standin::IBaseFilter* filter, standin::PIN_DIRECTION wanted) {
  standin::IEnumPins* pins = nullptr;
  if (filter->EnumPins(&pins) != standin::S_OK || pins == nullptr) return nullptr;
  standin::IPin* found = nullptr;
  standin::IPin* pin = nullptr;
  while (found == nullptr && pins->Next(1, &pin, nullptr) == standin::S_OK) {
    standin::PIN_DIRECTION direction = standin::PINDIR_INPUT;
    if (pin->QueryDirection(&direction) == standin::S_OK && direction == wanted) found = pin;
    else pin->Release();
  }
  pins->Release();
  return found;
}

// Replaces the renderer the graph chose (a filter with a connected input
// and no output) by the null renderer. False when the reconnection fails.
bool SwapRendererForNull(standin::IGraphBuilder* graph, standin::IBaseFilter* nullRenderer) {
  standin::IEnumFilters* filters = nullptr;
  if (graph->EnumFilters(&filters) != standin::S_OK || filters == nullptr) return false;
  bool ok = true;
  standin::IBaseFilter* filter = nullptr;
  while (filters->Next(1, &filter, nullptr) == standin::S_OK) {
    standin::IPin* input = FindPin(filter, standin::PINDIR_INPUT);
    standin::IPin* output = FindPin(filter, standin::PINDIR_OUTPUT);
    standin::IPin* upstream = nullptr;
    const bool renderer = input != nullptr && output == nullptr && input->ConnectedTo(&upstream) == standin::S_OK;
    if (renderer) {
      standin::IPin* nullInput = FindPin(nullRenderer, standin::PINDIR_INPUT);
      ok = nullInput != nullptr && graph->Disconnect(upstream) == standin::S_OK &&
           graph->Disconnect(input) == standin::S_OK && graph->Connect(upstream, nullInput) == standin::S_OK;
      ReleaseDs(&nullInput);
    }
    ReleaseDs(&upstream);
    ReleaseDs(&input);
    ReleaseDs(&output);
    filter->Release();
    if (renderer) break;
  }
  filters->Release();
  return ok;
}

constexpr std::uint32_t kPcmGrowth = 1048576;

// Appends each decoded sample to the PCM buffer, on the graph's thread.
standin::HRESULT CollectPcm(standin::IMediaSample* sample, standin::REFERENCE_TIME*, standin::REFERENCE_TIME*,
                            standin::BOOL, void* context) {
  SoundConvertDirectShow& ds = static_cast<SoundConvertState*>(context)->DirectShow;
  if (ds.Pcm == nullptr) return standin::S_OK;
  standin::BYTE* data = nullptr;
  const standin::LONG length = sample->GetActualDataLength();
  if (sample->GetPointer(&data) != standin::S_OK || data == nullptr || length <= 0) return standin::S_OK;
  const std::uint64_t needed = static_cast<std::uint64_t>(ds.PcmSize) + static_cast<std::uint64_t>(length);
  if (needed > ds.Capacity) {
    const std::uint64_t capacity = std::max<std::uint64_t>(static_cast<std::uint64_t>(ds.Capacity) + kPcmGrowth, needed);
    auto* grown = capacity <= static_cast<std::uint64_t>(kMaxDataBytes)
                      ? static_cast<std::uint8_t*>(DXALLOC(static_cast<std::size_t>(capacity)))
                      : nullptr;
    if (grown != nullptr) std::memcpy(grown, ds.Pcm, ds.PcmSize);
    DXFREE(ds.Pcm);
    ds.Pcm = grown;
    if (grown == nullptr) return standin::S_OK;
    ds.Capacity = static_cast<std::uint32_t>(capacity);
  }
  std::memcpy(ds.Pcm + ds.PcmSize, data, static_cast<std::size_t>(length));
  ds.PcmSize += static_cast<std::uint32_t>(length);
  return standin::S_OK;
}

}  // namespace

int SoundConvert_SetupDirectShowMp3(SoundConvertState* state) {
  SoundConvertDirectShow& ds = state->DirectShow;
  std::memset(static_cast<void*>(&ds), 0, sizeof(ds));

  std::uint8_t* image = nullptr;
  D_CMemReader* reader = nullptr;
  standin::IBaseFilter* nullRenderer = nullptr;
  standin::IGraphBuilder* graph = nullptr;
  standin::IBaseFilter* grabberFilter = nullptr;
  standin::ISampleGrabber* grabber = nullptr;
  standin::IMediaFilter* mediaFilter = nullptr;
  standin::IMediaControl* control = nullptr;
  standin::IMediaEvent* events = nullptr;
  auto release = [&] {
    // The graph first: it stops its thread before the callback's buffer goes.
    if (control != nullptr) control->Stop();
    ReleaseDs(&events);
    ReleaseDs(&control);
    ReleaseDs(&mediaFilter);
    ReleaseDs(&graph);
    ReleaseDs(&grabber);
    ReleaseDs(&grabberFilter);
    ReleaseDs(&nullRenderer);
    ReleaseDs(&reader);
    DXFREE(image);
    image = nullptr;
  };
  auto fail = [&](const char16_t* message) {
    if (message != nullptr) AddLogTextUTF16(message);
    release();
    DXFREE(ds.Pcm);
    std::memset(static_cast<void*>(&ds), 0, sizeof(ds));
    return -1;
  };

  Seek(state, 0, kStreamSeekEnd);
  const std::int64_t size = Tell(state);
  Seek(state, 0, kStreamSeekSet);
  if (size <= 0 || size > kMaxDataBytes) return -1;
  image = static_cast<std::uint8_t*>(DXALLOC(static_cast<std::size_t>(size)));
  if (image == nullptr || Read(state, image, size) != size) return fail(nullptr);

  const D_CMemStream memory{image, size};
  standin::AM_MEDIA_TYPE fileType{};
  fileType.majortype = standin::MEDIATYPE_Stream;
  fileType.subtype = standin::MEDIASUBTYPE_MPEG1Audio;
  reader = D_CMemReader::Create(&memory, fileType);
  if (reader == nullptr) return fail(u"MP3変換用 D_CMemReader の作成に失敗しました");

  if (Create(standin::CLSID_NullRenderer, standin::IID_IBaseFilter, reinterpret_cast<void**>(&nullRenderer)) !=
      standin::S_OK) {
    if (WinAPIData.CoInitializeExFunc != nullptr)
      WinAPIData.CoInitializeExFunc(nullptr, standin::COINIT_APARTMENTTHREADED);
    if (Create(standin::CLSID_NullRenderer, standin::IID_IBaseFilter, reinterpret_cast<void**>(&nullRenderer)) !=
        standin::S_OK)
      return fail(u"MP3変換用 NullRender の作成に失敗しました");
  }
  if (Create(standin::CLSID_FilterGraph, standin::IID_IGraphBuilder, reinterpret_cast<void**>(&graph)) !=
      standin::S_OK)
    return fail(u"MP3変換用 IGraphBuilder の作成に失敗しました");
  if (Create(standin::CLSID_SampleGrabber, standin::IID_IBaseFilter, reinterpret_cast<void**>(&grabberFilter)) !=
          standin::S_OK ||
      (grabber = Query<standin::ISampleGrabber>(grabberFilter, standin::IID_ISampleGrabber)) == nullptr)
    return fail(u"MP3変換用 D_CSampleGrabber の作成に失敗しました");
  standin::AM_MEDIA_TYPE accepted{};
  accepted.majortype = standin::MEDIATYPE_Audio;
  accepted.subtype = standin::MEDIASUBTYPE_PCM;
  if (grabber->SetAcceptedMediaType(&accepted) != standin::S_OK)
    return fail(u"サンプルグラバフィルタのメディアタイプの設定に失敗しました");

  if (graph->AddFilter(grabberFilter, u"SampleGrabber") != standin::S_OK)
    return fail(u"サンプルグラバフィルタのグラフへの追加に失敗しました");
  if (graph->AddFilter(reader, u"MemFile") != standin::S_OK)
    return fail(u"メモリファイルフィルタのグラフへの追加に失敗しました");
  if (graph->Render(reader->OutputPin()) != standin::S_OK) return fail(u"グラフの構築に失敗しました");
  if (graph->AddFilter(nullRenderer, u"File Renderer") != standin::S_OK)
    return fail(u"ヌルレンダラーフィルタのグラフへの追加に失敗しました");
  if (!SwapRendererForNull(graph, nullRenderer))
    return fail(u"既存レンダラーをNullレンダラーと交換する処理が失敗しました");

  standin::AM_MEDIA_TYPE connected{};
  if (grabber->GetConnectedMediaType(&connected) != standin::S_OK)
    return fail(u"音声が含まれていないか、オーディオフォーマットの取得に失敗しました。");
  standin::WAVEFORMATEX wave{};
  const bool waveBlock = connected.formattype == standin::FORMAT_WaveFormatEx && connected.pbFormat != nullptr &&
                         connected.cbFormat >= 16;
  if (waveBlock) std::memcpy(&wave, connected.pbFormat, std::min<std::size_t>(connected.cbFormat, sizeof(wave)));
  if (connected.pbFormat != nullptr && WinAPIData.CoTaskMemFreeFunc != nullptr)
    WinAPIData.CoTaskMemFreeFunc(connected.pbFormat);
  if (!waveBlock) return fail(u"サポート外のストリームフォーマットです。");
  if (wave.wFormatTag != standin::WAVE_FORMAT_PCM || wave.nChannels == 0 || wave.nBlockAlign == 0 ||
      wave.nSamplesPerSec == 0)
    return fail(u"サポート外のオーディオフォーマットです。");
  standin::WAVEFORMATEX& out = state->OutFormat;
  std::memset(&out, 0, sizeof(out));
  out.wFormatTag = standin::WAVE_FORMAT_PCM;
  out.nChannels = wave.nChannels;
  out.nSamplesPerSec = wave.nSamplesPerSec;
  out.nBlockAlign = wave.nBlockAlign;
  out.nAvgBytesPerSec = out.nBlockAlign * out.nSamplesPerSec;
  out.wBitsPerSample = static_cast<standin::WORD>(out.nBlockAlign * 8 / out.nChannels);
  out.cbSize = 0;

  if (grabber->SetCallback(&CollectPcm, state) != standin::S_OK) return fail(u"コールバック関数を設定できません");
  const std::int64_t capacity = std::min<std::int64_t>(size * 10, kMaxDataBytes);
  ds.Pcm = static_cast<std::uint8_t*>(DXALLOC(static_cast<std::size_t>(capacity)));
  if (ds.Pcm == nullptr) return fail(u"PCMデータを格納するメモリ領域の確保に失敗しました");
  ds.Capacity = static_cast<std::uint32_t>(capacity);
  ds.PcmSize = 0;

  if ((mediaFilter = Query<standin::IMediaFilter>(graph, standin::IID_IMediaFilter)) == nullptr)
    return fail(u"IMediaFilter の取得に失敗しました");
  mediaFilter->SetSyncSource(nullptr);
  if ((control = Query<standin::IMediaControl>(graph, standin::IID_IMediaControl)) == nullptr)
    return fail(u"IMediaControl の取得に失敗しました");
  if ((events = Query<standin::IMediaEvent>(graph, standin::IID_IMediaEvent)) == nullptr)
    return fail(u"IMediaEvent の取得に失敗しました");
  control->Run();
  for (;;) {
    if (ProcessWindowMessagesCore() != 0) return fail(u"MP3変換の途中でソフトが終了しました");
    standin::LONG code = 0;
    events->WaitForCompletion(100, &code);
    if (code == standin::EC_ERRORABORT) return fail(u"MP3変換の途中でエラーが発生しました");
    if (code == standin::EC_COMPLETE) break;
  }
  if (ds.Pcm == nullptr) return fail(u"PCMデータを格納するメモリ領域の再確保に失敗しました");

  state->Method = SoundConvertMethod_DirectShowMp3;
  state->OutBlockSize = out.nAvgBytesPerSec;
  state->DataSize = ds.PcmSize;
  ds.ReadPosition = 0;
  release();
  return 0;
}

int SoundConvert_StepDirectShowMp3(SoundConvertState* state) {
  SoundConvertDirectShow& ds = state->DirectShow;
  // A seek past the end leaves nothing to copy: the data ends there.
  if (ds.ReadPosition >= ds.PcmSize) return -1;
  const std::uint32_t n =
      static_cast<std::uint32_t>(std::min<std::int64_t>(ds.PcmSize - ds.ReadPosition, state->OutBlockSize));
  std::memcpy(state->OutBuffer, ds.Pcm + ds.ReadPosition, n);
  state->BytesLeft = n;
  ds.ReadPosition += n;
  return 0;
}

int SoundConvert_SeekSampleDirectShowMp3(SoundConvertState* state, std::int64_t sample) {
  SoundConvertDirectShow& ds = state->DirectShow;
  const std::int64_t position = std::max<std::int64_t>(sample, 0) * state->OutFormat.nBlockAlign;
  ds.ReadPosition = static_cast<std::uint32_t>(std::min<std::int64_t>(position, ds.PcmSize));
  state->BytesLeft = 0;
  state->ReadOffset = 0;
  state->PcmPosition = position;
  return 0;
}

int SoundConvert_TerminateDirectShowMp3(SoundConvertState* state) {
  DXFREE(state->DirectShow.Pcm);
  std::memset(static_cast<void*>(&state->DirectShow), 0, sizeof(state->DirectShow));
  return 0;
}

}  // namespace GameLib
