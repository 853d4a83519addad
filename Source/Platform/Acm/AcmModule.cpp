// The audio compression library over libmpg123 (MPEG audio) and the
// stand-in's own ADPCM block decoders. Streams are plain objects found
// through a set of live handles, so a closed or made-up handle is refused
// rather than followed.
#include <mpg123.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <unordered_set>
#include <vector>

#include "Acm/Adpcm.h"
#include "Core/BuiltinModules.h"
#include "standin/msacm.h"

namespace standin {

namespace {

// Selects the decode path: the two ADPCM kinds share the whole-block converter and the block-based
// size arithmetic, while Mpeg goes through an mpg123 handle that holds state between calls.
enum class SourceKind { Ima, Ms, Mpeg };

// What a source format block describes, checked.
struct SourceInfo {
  // Fields that do not apply to a kind keep the zero the callers start with, so samplesPerBlock
  // stays 0 for Mpeg. The struct is meaningful once ReadSource has returned true; a refused format
  // may leave it partly filled.
  SourceKind kind;
  int channels;
  int rate;
  int blockAlign;       // ADPCM block bytes
  int samplesPerBlock;  // ADPCM sample frames per block
  std::vector<ADPCMCOEFSET> coefficients;
  int averageBytes;     // MPEG: the source's bytes per second as stated
};

// Deriving from the handle's own struct lets a static_cast turn a handle into the object and back
// without a lookup table. The cast alone proves nothing, so the exported calls check the live set
// before they touch a member.
struct AcmStream : HACMSTREAM__ {
  SourceInfo source;
  // Owned by the stream and released in acmStreamClose; stays null for both ADPCM kinds.
  mpg123_handle* mpeg = nullptr;
};

// The lock guards the set itself, not the streams in it; decoding runs without holding it.
struct Streams {
  std::mutex lock;
  std::unordered_set<AcmStream*> live;
};
// A function-local static is built on first use, and C++ makes that first construction
// thread-safe.
Streams& S() {
  static Streams streams;
  return streams;
}

// Compares the pointer value and never follows it, so a stale address can be tested. Null is
// refused as well, because the set holds just the results of new.
bool IsLive(HACMSTREAM handle) {
  std::lock_guard guard(S().lock);
  return S().live.count(static_cast<AcmStream*>(handle)) != 0;
}

// The nine sample rates of MPEG 1, 2 and 2.5 audio; another rate is refused when the format is
// read instead of failing later in the decoder.
bool IsMpegRate(int rate) {
  for (int r : {44100, 48000, 32000, 22050, 24000, 16000, 11025, 12000, 8000})
    if (r == rate) return true;
  return false;
}

// Reads a source format; false when it is none this library decodes.
bool ReadSource(const WAVEFORMATEX* format, SourceInfo* info) {
  if (format == nullptr) return false;
  info->channels = format->nChannels;
  // Clamped before the cast so a huge unsigned rate cannot turn negative; a rate of 0 is then
  // refused below.
  info->rate = static_cast<int>(std::min<DWORD>(format->nSamplesPerSec, 0x7FFFFFFF));
  info->blockAlign = format->nBlockAlign;
  // Zero is accepted here. It matters just for MPEG size estimates, and acmStreamSize refuses it
  // there.
  info->averageBytes = static_cast<int>(std::min<DWORD>(format->nAvgBytesPerSec, 0x7FFFFFFF));
  if (info->rate <= 0) return false;
  // The format-specific bytes begin right after the fixed header. They are read a byte at a time,
  // low byte first, which needs no alignment; cbSize tells how many may be read.
  const auto* extra = reinterpret_cast<const std::uint8_t*>(format) + sizeof(WAVEFORMATEX);
  switch (format->wFormatTag) {
    case WAVE_FORMAT_MPEGLAYER3:
    case WAVE_FORMAT_MPEG:
      info->kind = SourceKind::Mpeg;
      return (info->channels == 1 || info->channels == 2) && IsMpegRate(info->rate);
    case WAVE_FORMAT_IMA_ADPCM: {
      info->kind = SourceKind::Ima;
      if (info->channels < 1 || info->channels > 8 || format->wBitsPerSample != 4) return false;
      const int most = acm::ImaMaxSamplesPerBlock(info->channels, info->blockAlign);
      // A missing or zero samples-per-block field means a full block, so the largest count that
      // fits blockAlign is used. A stated count may be smaller but not larger, or decoding would
      // run past the block.
      int perBlock = format->cbSize >= 2 ? extra[0] | extra[1] << 8 : 0;
      if (perBlock == 0) perBlock = most;
      info->samplesPerBlock = perBlock;
      return most > 0 && perBlock <= most;
    }
    case WAVE_FORMAT_ADPCM: {
      info->kind = SourceKind::Ms;
      if (info->channels < 1 || info->channels > 2 || format->wBitsPerSample != 4 || format->cbSize < 4)
        return false;
      const int most = acm::MsMaxSamplesPerBlock(info->channels, info->blockAlign);
      // Layout of the extra bytes: samples per block, the number of pairs, then 4 bytes for each
      // pair. Seven pairs therefore need cbSize of at least 4 + 4 * 7 = 32.
      const int perBlock = extra[0] | extra[1] << 8;
      const int count = extra[2] | extra[3] << 8;
      // The coefficient pairs must lie inside the extra bytes the format states.
      if (count < 1 || 4 + 4 * count > format->cbSize || perBlock < 2 || perBlock > most) return false;
      info->samplesPerBlock = perBlock;
      info->coefficients.resize(static_cast<std::size_t>(count));
      std::memcpy(info->coefficients.data(), extra + 4, 4u * static_cast<unsigned>(count));
      return true;
    }
    default:
      return false;
  }
}

// Describes the one output form offered: 16-bit PCM at the source's rate and channel count. The
// block is built whole and then cut to size, so a 16-byte destination gets the fields through
// wBitsPerSample and no cbSize is written past its end.
void FillPcm(const SourceInfo& source, WAVEFORMATEX* pcm, DWORD size) {
  WAVEFORMATEX out{};
  out.wFormatTag = WAVE_FORMAT_PCM;
  out.nChannels = static_cast<WORD>(source.channels);
  out.nSamplesPerSec = static_cast<DWORD>(source.rate);
  out.wBitsPerSample = 16;
  out.nBlockAlign = static_cast<WORD>(source.channels * 2);
  out.nAvgBytesPerSec = out.nSamplesPerSec * out.nBlockAlign;
  out.cbSize = 0;
  std::memcpy(pcm, &out, std::min<DWORD>(size, sizeof(out)));
}

// There is no resampling or change of channel count on offer, so these must equal the source's.
// The average byte rate and cbSize are not compared.
bool IsMatchingPcm(const SourceInfo& source, const WAVEFORMATEX* pcm) {
  return pcm != nullptr && pcm->wFormatTag == WAVE_FORMAT_PCM && pcm->nChannels == source.channels &&
         pcm->nSamplesPerSec == static_cast<DWORD>(source.rate) && pcm->wBitsPerSample == 16 &&
         pcm->nBlockAlign == source.channels * 2;
}

// Returns a handle in feed mode, owned by the caller, or null on failure. Clearing the format
// table before adding one entry leaves a single permitted output, matching the PCM format the
// stream was opened with.
mpg123_handle* OpenMpeg(const SourceInfo& source) {
  int error = MPG123_OK;
  mpg123_handle* handle = mpg123_new(nullptr, &error);
  if (handle == nullptr) return nullptr;
  // Every frame comes out, the informational first frame as silence and
  // with no samples trimmed, so the output length is the frames' own count.
  // Frames of another channel count are mixed or doubled to the stream's.
  const long flags = MPG123_QUIET | MPG123_IGNORE_INFOFRAME |
                     (source.channels == 1 ? MPG123_FORCE_MONO : MPG123_FORCE_STEREO);
  bool ok = mpg123_param(handle, MPG123_ADD_FLAGS, flags, 0) == MPG123_OK &&
            mpg123_param(handle, MPG123_REMOVE_FLAGS, MPG123_GAPLESS, 0) == MPG123_OK &&
            mpg123_format_none(handle) == MPG123_OK &&
            mpg123_format(handle, source.rate, source.channels == 1 ? MPG123_MONO : MPG123_STEREO,
                          MPG123_ENC_SIGNED_16) == MPG123_OK &&
            mpg123_open_feed(handle) == MPG123_OK;
  if (!ok) {
    mpg123_delete(handle);
    return nullptr;
  }
  return handle;
}

// Decodes what the source range holds into the destination; the decoder
// keeps samples that do not fit for the next call.
void ConvertMpeg(AcmStream* stream, ACMSTREAMHEADER* header) {
  const DWORD align = static_cast<DWORD>(stream->source.channels * 2);
  // Rounded down to whole sample frames so a stereo pair is not split between two calls: with
  // 4-byte frames, 4099 bytes of room become 4096.
  const DWORD room = header->cbDstLength - header->cbDstLength % align;
  // mpg123 copies what it is fed into its own buffer, so the whole input counts as used even when
  // its samples do not fit yet. An empty source skips the feed and drains what is pending. If the
  // feed fails, the used count stays at the 0 set by acmStreamConvert.
  if (header->cbSrcLength > 0 && mpg123_feed(stream->mpeg, header->pbSrc, header->cbSrcLength) == MPG123_OK)
    header->cbSrcLengthUsed = header->cbSrcLength;
  DWORD done = 0;
  while (done < room) {
    std::size_t got = 0;
    const int result = mpg123_read(stream->mpeg, header->pbDst + done, room - done, &got);
    // Added before the result is looked at, because a read that ends in "need more" can still have
    // delivered bytes.
    done += static_cast<DWORD>(got);
    // Announces the output format, not an error; the next read goes on with the audio. Running out
    // of input leaves through the line below and is the normal end of a call.
    if (result == MPG123_NEW_FORMAT) continue;
    if (result != MPG123_OK) break;
    // A successful read that yields nothing would otherwise repeat forever.
    if (got == 0) break;
  }
  header->cbDstLengthUsed = done;
}

// Converts whole blocks, as many as both buffers allow, and reports exact multiples as used; the
// caller must present a leftover partial block again. With 1024-byte blocks giving 4068 bytes,
// 2500 source bytes and 4096 of room make min(2, 1) = 1 block, so 1024 and 4068 are reported.
void ConvertAdpcm(const AcmStream* stream, ACMSTREAMHEADER* header) {
  const SourceInfo& s = stream->source;
  // Not zero, since ReadSource lets through just positive channel and sample counts; the division
  // below relies on that.
  const DWORD blockOut = static_cast<DWORD>(s.samplesPerBlock * s.channels * 2);
  const DWORD blocks = std::min(header->cbSrcLength / static_cast<DWORD>(s.blockAlign), header->cbDstLength / blockOut);
  for (DWORD b = 0; b < blocks; ++b) {
    const std::uint8_t* in = header->pbSrc + static_cast<std::size_t>(b) * s.blockAlign;
    std::vector<std::int16_t> pcm(static_cast<std::size_t>(s.samplesPerBlock * s.channels));
    if (s.kind == SourceKind::Ima)
      acm::DecodeImaBlock(in, s.channels, s.samplesPerBlock, pcm.data());
    else
      acm::DecodeMsBlock(in, s.channels, s.samplesPerBlock, s.coefficients, pcm.data());
    // The output is little-endian 16-bit.
    std::uint8_t* out = header->pbDst + static_cast<std::size_t>(b) * blockOut;
    // Written byte by byte, so neither the host's byte order nor the destination's alignment
    // matters. The sample -2 (0xFFFE) becomes FE, FF.
    for (std::size_t i = 0; i < pcm.size(); ++i) {
      out[2 * i] = static_cast<std::uint8_t>(pcm[i] & 0xFF);
      out[2 * i + 1] = static_cast<std::uint8_t>((pcm[i] >> 8) & 0xFF);
    }
  }
  header->cbSrcLengthUsed = blocks * static_cast<DWORD>(s.blockAlign);
  header->cbDstLengthUsed = blocks * blockOut;
}

// A null buffer is acceptable when its length is 0, which lets a caller drain a decoder without
// supplying input.
bool IsUsableHeader(const ACMSTREAMHEADER* header) {
  return header != nullptr && header->cbStruct >= sizeof(ACMSTREAMHEADER) &&
         (header->pbSrc != nullptr || header->cbSrcLength == 0) &&
         (header->pbDst != nullptr || header->cbDstLength == 0);
}

}  // namespace

MMRESULT WINAPI acmFormatSuggest(HACMDRIVER driver, LPWAVEFORMATEX source, LPWAVEFORMATEX destination,
                                 DWORD destinationSize, DWORD flags) {
  // No separate drivers exist here, so the driver handle must be null.
  if (driver != nullptr) return MMSYSERR_INVALHANDLE;
  constexpr DWORD kKnown = ACM_FORMATSUGGESTF_WFORMATTAG | ACM_FORMATSUGGESTF_NCHANNELS |
                           ACM_FORMATSUGGESTF_NSAMPLESPERSEC | ACM_FORMATSUGGESTF_WBITSPERSAMPLE;
  if ((flags & ~kKnown) != 0) return MMSYSERR_INVALFLAG;
  // 16 bytes reach through wBitsPerSample, the last destination field read below or needed in the
  // answer.
  if (source == nullptr || destination == nullptr || destinationSize < 16) return MMSYSERR_INVALPARAM;
  SourceInfo info{};
  if (!ReadSource(source, &info)) return ACMERR_NOTPOSSIBLE;
  // Asked-for fields must be what the decoder gives.
  if ((flags & ACM_FORMATSUGGESTF_WFORMATTAG) != 0 && destination->wFormatTag != WAVE_FORMAT_PCM)
    return ACMERR_NOTPOSSIBLE;
  // A field whose flag is not set is ignored as input and simply overwritten by FillPcm.
  if ((flags & ACM_FORMATSUGGESTF_NCHANNELS) != 0 && destination->nChannels != info.channels)
    return ACMERR_NOTPOSSIBLE;
  if ((flags & ACM_FORMATSUGGESTF_NSAMPLESPERSEC) != 0 &&
      destination->nSamplesPerSec != static_cast<DWORD>(info.rate))
    return ACMERR_NOTPOSSIBLE;
  if ((flags & ACM_FORMATSUGGESTF_WBITSPERSAMPLE) != 0 && destination->wBitsPerSample != 16)
    return ACMERR_NOTPOSSIBLE;
  FillPcm(info, destination, destinationSize);
  return MMSYSERR_NOERROR;
}

MMRESULT WINAPI acmMetrics(HACMOBJ object, UINT metric, LPVOID value) {
  if (value == nullptr) return MMSYSERR_INVALPARAM;
  if (object != nullptr) return MMSYSERR_INVALHANDLE;
  if (metric != ACM_METRIC_MAX_SIZE_FORMAT) return MMSYSERR_NOTSUPPORTED;
  // The largest block: Microsoft ADPCM with its seven standard pairs.
  const DWORD size = sizeof(ADPCMWAVEFORMAT) + 7 * sizeof(ADPCMCOEFSET);
  std::memcpy(value, &size, sizeof(size));
  return MMSYSERR_NOERROR;
}

MMRESULT WINAPI acmStreamOpen(LPHACMSTREAM stream, HACMDRIVER driver, LPWAVEFORMATEX source,
                              LPWAVEFORMATEX destination, LPWAVEFILTER filter, DWORD_PTR, DWORD_PTR, DWORD flags) {
  if ((flags & ~(ACM_STREAMOPENF_QUERY | ACM_STREAMOPENF_NONREALTIME)) != 0) return MMSYSERR_INVALFLAG;
  if (driver != nullptr) return MMSYSERR_INVALHANDLE;
  const bool query = (flags & ACM_STREAMOPENF_QUERY) != 0;
  if (source == nullptr || destination == nullptr || (!query && stream == nullptr)) return MMSYSERR_INVALPARAM;
  // Cleared before the formats are judged, so a refusal or a failed decoder setup leaves the
  // caller with null and not an old handle.
  if (stream != nullptr) *stream = nullptr;
  SourceInfo info{};
  if (filter != nullptr || !ReadSource(source, &info) || !IsMatchingPcm(info, destination)) return ACMERR_NOTPOSSIBLE;
  // A query has passed the same format checks as a real open, but creates nothing to close.
  if (query) return MMSYSERR_NOERROR;
  auto* opened = new AcmStream{};
  opened->source = std::move(info);
  if (opened->source.kind == SourceKind::Mpeg) {
    opened->mpeg = OpenMpeg(opened->source);
    if (opened->mpeg == nullptr) {
      delete opened;
      return MMSYSERR_NOMEM;
    }
  }
  {
    // Registered last, once the decoder exists, so a handle found in the set is fully built.
    std::lock_guard guard(S().lock);
    S().live.insert(opened);
  }
  *stream = opened;
  return MMSYSERR_NOERROR;
}

MMRESULT WINAPI acmStreamClose(HACMSTREAM stream, DWORD flags) {
  if (flags != 0) return MMSYSERR_INVALFLAG;
  auto* object = static_cast<AcmStream*>(stream);
  {
    std::lock_guard guard(S().lock);
    // Erasing under the lock both checks the handle and claims it: of two closes on one handle,
    // one gets the object and the other is refused, so it is deleted once.
    if (S().live.erase(object) == 0) return MMSYSERR_INVALHANDLE;
  }
  if (object->mpeg != nullptr) mpg123_delete(object->mpeg);
  delete object;
  return MMSYSERR_NOERROR;
}

// Converts a byte count between the two sides: SOURCE asks how much output the given input makes,
// DESTINATION how much input fills the given output. ADPCM answers are exact for whole blocks,
// MPEG ones are estimates.
MMRESULT WINAPI acmStreamSize(HACMSTREAM stream, DWORD inputBytes, LPDWORD outputBytes, DWORD flags) {
  if (!IsLive(stream)) return MMSYSERR_INVALHANDLE;
  if (outputBytes == nullptr) return MMSYSERR_INVALPARAM;
  if (flags != ACM_STREAMSIZEF_SOURCE && flags != ACM_STREAMSIZEF_DESTINATION) return MMSYSERR_INVALFLAG;
  const SourceInfo& s = static_cast<AcmStream*>(stream)->source;
  const std::uint64_t align = static_cast<std::uint64_t>(s.channels) * 2;
  std::uint64_t result = 0;
  if (s.kind == SourceKind::Mpeg) {
    // Frames have no fixed size: an estimate from the stated byte rate, one
    // frame of the longest kind over.
    if (s.averageBytes <= 0) return ACMERR_NOTPOSSIBLE;
    constexpr std::uint64_t kFrame = 1152;
    if (flags == ACM_STREAMSIZEF_SOURCE) {
      // At 44100 Hz stereo and 16000 bytes per second, 16000 input bytes are 44100 samples, or 38
      // full frames; one more makes 39 * 1152 * 4 = 179712 bytes. The 64-bit type keeps the
      // product from overflowing.
      const std::uint64_t samples = static_cast<std::uint64_t>(inputBytes) * s.rate / s.averageBytes;
      result = (samples / kFrame + 1) * kFrame * align;
    } else {
      // The reverse estimate, with 1 added so it does not round down to nothing: 179712 bytes are
      // 44928 samples, giving 16300 + 1 = 16301 source bytes.
      result = static_cast<std::uint64_t>(inputBytes) / align * s.averageBytes / s.rate + 1;
    }
  } else {
    // Both directions round down to whole blocks, as ConvertAdpcm does, so less than one block
    // gives 0.
    const std::uint64_t blockOut = static_cast<std::uint64_t>(s.samplesPerBlock) * align;
    if (flags == ACM_STREAMSIZEF_SOURCE)
      result = inputBytes / static_cast<std::uint64_t>(s.blockAlign) * blockOut;
    else
      result = inputBytes / blockOut * static_cast<std::uint64_t>(s.blockAlign);
  }
  // Zero, or a size a DWORD cannot hold, is refused and leaves *outputBytes untouched.
  if (result == 0 || result > 0xFFFFFFFFu) return ACMERR_NOTPOSSIBLE;
  *outputBytes = static_cast<DWORD>(result);
  return MMSYSERR_NOERROR;
}

MMRESULT WINAPI acmStreamPrepareHeader(HACMSTREAM stream, LPACMSTREAMHEADER header, DWORD flags) {
  if (!IsLive(stream)) return MMSYSERR_INVALHANDLE;
  if (flags != 0) return MMSYSERR_INVALFLAG;
  if (!IsUsableHeader(header)) return MMSYSERR_INVALPARAM;
  // An assignment, not an OR: it also drops a DONE bit left from earlier use. Preparing allocates
  // nothing; the bit is what acmStreamConvert asks for.
  header->fdwStatus = ACMSTREAMHEADER_STATUSF_PREPARED;
  return MMSYSERR_NOERROR;
}

MMRESULT WINAPI acmStreamUnprepareHeader(HACMSTREAM stream, LPACMSTREAMHEADER header, DWORD flags) {
  if (!IsLive(stream)) return MMSYSERR_INVALHANDLE;
  if (flags != 0) return MMSYSERR_INVALFLAG;
  if (header == nullptr) return MMSYSERR_INVALPARAM;
  if ((header->fdwStatus & ACMSTREAMHEADER_STATUSF_PREPARED) == 0) return ACMERR_UNPREPARED;
  header->fdwStatus &= ~ACMSTREAMHEADER_STATUSF_PREPARED;
  return MMSYSERR_NOERROR;
}

MMRESULT WINAPI acmStreamConvert(HACMSTREAM stream, LPACMSTREAMHEADER header, DWORD flags) {
  if (!IsLive(stream)) return MMSYSERR_INVALHANDLE;
  constexpr DWORD kKnown = ACM_STREAMCONVERTF_BLOCKALIGN | ACM_STREAMCONVERTF_START | ACM_STREAMCONVERTF_END;
  if ((flags & ~kKnown) != 0) return MMSYSERR_INVALFLAG;
  // Checked again although preparing did so, because the caller can change pointers and lengths in
  // between.
  if (!IsUsableHeader(header)) return MMSYSERR_INVALPARAM;
  if ((header->fdwStatus & ACMSTREAMHEADER_STATUSF_PREPARED) == 0) return ACMERR_UNPREPARED;
  header->fdwStatus &= ~ACMSTREAMHEADER_STATUSF_DONE;
  // Reset first so that a converter which takes or produces nothing reports 0 and not the previous
  // call's counts.
  header->cbSrcLengthUsed = 0;
  header->cbDstLengthUsed = 0;
  auto* object = static_cast<AcmStream*>(stream);
  if (object->source.kind == SourceKind::Mpeg)
    ConvertMpeg(object, header);
  else
    ConvertAdpcm(object, header);
  // Conversion is finished before the call returns, so DONE is set here even when no bytes were
  // produced.
  header->fdwStatus |= ACMSTREAMHEADER_STATUSF_DONE;
  return MMSYSERR_NOERROR;
}

// The tables are static, so the returned pointer stays valid for the life of the program and is
// not the caller's to free.
const ModuleDefinition* AcmModule() {
  static const ProcExport kExports[] = {
      STANDIN_EXPORT(acmFormatSuggest, Implemented),
      STANDIN_EXPORT(acmMetrics, Implemented),
      STANDIN_EXPORT(acmStreamOpen, Implemented),
      STANDIN_EXPORT(acmStreamClose, Implemented),
      STANDIN_EXPORT(acmStreamSize, Implemented),
      STANDIN_EXPORT(acmStreamPrepareHeader, Implemented),
      STANDIN_EXPORT(acmStreamUnprepareHeader, Implemented),
      STANDIN_EXPORT(acmStreamConvert, Implemented),
  };
  static const ModuleDefinition kModule{u"msacm32.dll", kExports, std::size(kExports)};
  return &kModule;
}

}  // namespace standin
