// Declarations of the optional audio compression library "msacm32.dll" that
// the sound converter loads by name. The stand-in offers it when it was
// built with libmpg123: it decodes MPEG audio (Layers I-III) and the IMA and
// Microsoft ADPCM formats of WAVE files into 16-bit PCM. Without it the
// library loads nothing and refuses those sounds.
//
// A conversion stream is opened for one source format and one PCM output
// format. Each convert call takes a header that names a source range and a
// destination range and reports how much of each it used. ADPCM converts
// whole source blocks only; MPEG audio takes the whole source range and
// keeps decoded samples that did not fit for the next call.
#pragma once

#include <cstdint>

#include "standin/types.h"
#include "standin/winmm.h"

namespace standin {

struct HACMDRIVER__ {
  int unused;
};
struct HACMSTREAM__ {
  int unused;
};
struct HACMOBJ__ {
  int unused;
};
using HACMDRIVER = HACMDRIVER__*;
using HACMSTREAM = HACMSTREAM__*;
using HACMOBJ = HACMOBJ__*;
using LPHACMSTREAM = HACMSTREAM*;
using LPWAVEFORMATEX = WAVEFORMATEX*;
struct WAVEFILTER;
using LPWAVEFILTER = WAVEFILTER*;

inline constexpr MMRESULT MMSYSERR_INVALFLAG = 10;
inline constexpr MMRESULT ACMERR_NOTPOSSIBLE = 512;
inline constexpr MMRESULT ACMERR_UNPREPARED = 514;

inline constexpr WORD WAVE_FORMAT_ADPCM = 0x0002;
inline constexpr WORD WAVE_FORMAT_IMA_ADPCM = 0x0011;
inline constexpr WORD WAVE_FORMAT_MPEG = 0x0050;
inline constexpr WORD WAVE_FORMAT_MPEGLAYER3 = 0x0055;

inline constexpr DWORD ACM_FORMATSUGGESTF_WFORMATTAG = 0x00010000;
inline constexpr DWORD ACM_FORMATSUGGESTF_NCHANNELS = 0x00020000;
inline constexpr DWORD ACM_FORMATSUGGESTF_NSAMPLESPERSEC = 0x00040000;
inline constexpr DWORD ACM_FORMATSUGGESTF_WBITSPERSAMPLE = 0x00080000;
inline constexpr UINT ACM_METRIC_MAX_SIZE_FORMAT = 50;
inline constexpr DWORD ACM_STREAMOPENF_QUERY = 0x00000001;
inline constexpr DWORD ACM_STREAMOPENF_NONREALTIME = 0x00000004;
inline constexpr DWORD ACM_STREAMSIZEF_SOURCE = 0x00000000;
inline constexpr DWORD ACM_STREAMSIZEF_DESTINATION = 0x00000001;
inline constexpr DWORD ACM_STREAMCONVERTF_BLOCKALIGN = 0x00000004;
inline constexpr DWORD ACM_STREAMCONVERTF_START = 0x00000010;
inline constexpr DWORD ACM_STREAMCONVERTF_END = 0x00000020;
inline constexpr DWORD ACMSTREAMHEADER_STATUSF_DONE = 0x00010000;
inline constexpr DWORD ACMSTREAMHEADER_STATUSF_PREPARED = 0x00020000;

// One conversion request. cbStruct must hold sizeof(ACMSTREAMHEADER).
struct ACMSTREAMHEADER {
  DWORD cbStruct;
  DWORD fdwStatus;
  DWORD_PTR dwUser;
  LPBYTE pbSrc;
  DWORD cbSrcLength;
  DWORD cbSrcLengthUsed;
  DWORD_PTR dwSrcUser;
  LPBYTE pbDst;
  DWORD cbDstLength;
  DWORD cbDstLengthUsed;
  DWORD_PTR dwDstUser;
  DWORD dwReservedDriver[15];
};
using LPACMSTREAMHEADER = ACMSTREAMHEADER*;

#pragma pack(push, 1)
// The WAVE format of MPEG Layer-3 data (format tag 0x55, extra size 12).
struct MPEGLAYER3WAVEFORMAT {
  WAVEFORMATEX wfx;
  WORD wID;             // 1: MPEG
  DWORD fdwFlags;       // 0: padding as the frames say; 1 always, 2 never
  WORD nBlockSize;      // bytes of one frame
  WORD nFramesPerBlock;
  WORD nCodecDelay;     // samples
};
// IMA ADPCM (format tag 0x11, extra size 2).
struct IMAADPCMWAVEFORMAT {
  WAVEFORMATEX wfx;
  WORD wSamplesPerBlock;
};
struct ADPCMCOEFSET {
  std::int16_t iCoef1;
  std::int16_t iCoef2;
};
// Microsoft ADPCM (format tag 2): the predictor coefficient pairs follow.
struct ADPCMWAVEFORMAT {
  WAVEFORMATEX wfx;
  WORD wSamplesPerBlock;
  WORD wNumCoef;
  // ADPCMCOEFSET aCoef[wNumCoef];
};
#pragma pack(pop)
static_assert(sizeof(MPEGLAYER3WAVEFORMAT) == 30);
static_assert(sizeof(IMAADPCMWAVEFORMAT) == 20);
static_assert(sizeof(ADPCMWAVEFORMAT) == 22);

inline constexpr WORD MPEGLAYER3_ID_MPEG = 1;

// The PCM format that a source format decodes to: fills `destination`
// (`destinationSize` bytes, at least 16) with 16-bit PCM of the source's
// channels and rate. With ACM_FORMATSUGGESTF_WFORMATTAG the destination's
// preset format tag must be 1.
MMRESULT WINAPI acmFormatSuggest(HACMDRIVER driver, LPWAVEFORMATEX source, LPWAVEFORMATEX destination,
                                 DWORD destinationSize, DWORD flags);
// ACM_METRIC_MAX_SIZE_FORMAT: the largest format block (a DWORD) of any
// format the library knows.
MMRESULT WINAPI acmMetrics(HACMOBJ object, UINT metric, LPVOID value);
MMRESULT WINAPI acmStreamOpen(LPHACMSTREAM stream, HACMDRIVER driver, LPWAVEFORMATEX source,
                              LPWAVEFORMATEX destination, LPWAVEFILTER filter, DWORD_PTR callback,
                              DWORD_PTR instance, DWORD flags);
MMRESULT WINAPI acmStreamClose(HACMSTREAM stream, DWORD flags);
// The destination bytes `inputBytes` source bytes decode to (whole blocks of
// ADPCM; an estimate for MPEG audio), or with ACM_STREAMSIZEF_DESTINATION
// the source bytes that fill `inputBytes` destination bytes.
MMRESULT WINAPI acmStreamSize(HACMSTREAM stream, DWORD inputBytes, LPDWORD outputBytes, DWORD flags);
MMRESULT WINAPI acmStreamPrepareHeader(HACMSTREAM stream, LPACMSTREAMHEADER header, DWORD flags);
MMRESULT WINAPI acmStreamUnprepareHeader(HACMSTREAM stream, LPACMSTREAMHEADER header, DWORD flags);
MMRESULT WINAPI acmStreamConvert(HACMSTREAM stream, LPACMSTREAMHEADER header, DWORD flags);

// The module's export map, or null when it was built without libmpg123.
struct ModuleDefinition;
const ModuleDefinition* AcmModule();

}  // namespace standin
