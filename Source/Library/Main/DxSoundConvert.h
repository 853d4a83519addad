// Decoding of sound files into PCM, a block at a time as the caller asks.
// A load decodes a whole file in one go; a streamed sound holds one of these
// records per source and draws from it during playback.
//
// Each decoder is one method with the same five operations (set-up, step,
// seek, total output bytes, terminate). A step decodes at most one output
// block into the converter's buffer; SoundConvert_Run hands that buffer out
// and steps again only when it is used up. The converter reads, seeks and
// tells through its copy of the caller's stream functions and never opens or
// closes the stream itself.
#pragma once

#include <cstdint>

#define OV_EXCLUDE_STATIC_CALLBACKS
#include <vorbis/vorbisfile.h>

#include "DxFile.h"
#include "standin/mfobjects.h"
#include "standin/msacm.h"
#include "standin/winmm.h"

struct OggOpusFile;

namespace GameLib {

enum SoundConvertMethod : int {
  SoundConvertMethod_Wave = 0,
  SoundConvertMethod_OggVorbis = 1,
  SoundConvertMethod_Opus = 2,
  SoundConvertMethod_Acm = 3,
  SoundConvertMethod_DirectShowMp3 = 4,
  SoundConvertMethod_MediaFoundation = 5,
};

// Bits of SoundConvert_Setup's disable mask: each skips one decoder.
inline constexpr int kSoundConvertSkipWave = 0x01;
inline constexpr int kSoundConvertSkipOggVorbis = 0x02;
inline constexpr int kSoundConvertSkipOpus = 0x04;
inline constexpr int kSoundConvertSkipAcm = 0x08;
inline constexpr int kSoundConvertSkipMp3Frames = 0x10;
inline constexpr int kSoundConvertSkipDirectShow = 0x20;
inline constexpr int kSoundConvertSkipMediaFoundation = 0x40;

// RIFF/RF64 WAVE.
struct SoundConvertWave {
  void* StagingBuffer;              // float source data, one block at a time
  std::int64_t StagingBlockSize;
  std::int64_t LoopStart;           // sample frames; -1 when none
  std::int64_t LoopEnd;
  standin::WAVEFORMATEX SourceFormat;  // the fmt chunk's first 18 bytes, zero-extended
};

struct SoundConvertOggVorbis {
  std::int32_t Opened;
  OggVorbis_File File;
  std::int32_t BytesPerSample;      // 1 (unsigned 8-bit) or 2 (signed 16-bit)
  std::int64_t LoopStart;           // sample frames; -1 when none
  std::int64_t LoopEnd;
};

struct SoundConvertOpus {
  std::int32_t Opened;
  OggOpusFile* File;
  std::int32_t BlockAlign;
};

// Sounds decoded by the audio compression library: the data chunk of a
// WAVE in a compressed format, or the MP3 frames that the converter's own
// frame walk found. All of it sits in memory; two library streams decode
// it, one for playback and one that runs ahead towards the loop start and
// halts shortly before it, so that looping back costs only a few kilobytes.
struct SoundConvertAcm {
  standin::WAVEFORMATEX* SourceFormat;  // owned; at least 18 + its extra size bytes
  standin::HACMSTREAM MainStream;
  standin::HACMSTREAM LookAheadStream;
  std::uint8_t* Data;                   // owned
  std::uint32_t DataSize;
  std::int64_t MainConsumed;            // compressed bytes the main stream took
  std::int64_t TotalSampleFrames;       // from the MP3 frames; -1 when not counted
  std::int64_t LookAheadConsumed;
  std::int64_t LookAheadOutput;         // output bytes since the look-ahead (re)started
  void* LookAheadBuffer;                // one output block; its contents are dropped
};

class D_SoundConvertMFByteStream;

// Anything Media Foundation reads, through a source reader over the
// library's own byte stream. The record holds one reference on each object.
struct SoundConvertMediaFoundation {
  standin::IMFSourceReader* Reader;
  standin::IMFMediaType* CurrentType;   // of the first audio stream
  standin::IMFMediaType* PcmType;       // the type asked for
  D_SoundConvertMFByteStream* ByteStream;
  std::int64_t Duration;                // 100-ns units
  std::uint32_t SampleCapacity;
  std::uint8_t* SampleBuffer;           // owned; the last sample's PCM
  std::uint32_t SampleReadPosition;
  std::uint32_t SampleBytes;
};

// An MP3 decoded whole at set-up by a DirectShow graph: the PCM it made.
struct SoundConvertDirectShow {
  std::uint8_t* Pcm;                    // owned
  std::uint32_t Capacity;
  std::uint32_t PcmSize;
  std::uint32_t ReadPosition;
};

// One MPEG audio frame header, decoded.
struct Mp3FrameHeader {
  std::uint8_t Layer;           // the layer number less one (0-2)
  std::uint8_t Version;         // MPEG-1 is 0, MPEG-2 is 1, MPEG-2.5 is 2
  std::uint8_t BitRateIndex;
  std::uint8_t SampleRateIndex;
  std::uint8_t Padding;         // 0 or 1
  std::uint8_t Channels;        // 1 or 2
  std::uint32_t SampleRate;     // Hz
  std::uint32_t BitRate;        // kbit/s; 0 for the free format
  std::uint32_t FrameLength;    // bytes, the 4 header bytes included
  std::uint32_t SamplesPerFrame;
};

struct SoundConvertState {
  std::int32_t SetupDone;
  std::int32_t EndFlag;
  std::int32_t Method;
  StreamData Source;                // the caller's functions and stream value
  std::int64_t FmtChunkPosition;
  std::int64_t FmtChunkSize;
  std::int64_t DataStart;
  std::int64_t DataSize;
  standin::WAVEFORMATEX OutFormat;
  union {
    SoundConvertWave Wave;
    SoundConvertOggVorbis Ogg;
    SoundConvertOpus Opus;
    SoundConvertAcm Acm;
    SoundConvertMediaFoundation Mf;
    SoundConvertDirectShow DirectShow;
  };
  void* OutBuffer;
  std::int64_t OutBlockSize;
  std::int64_t BytesLeft;
  std::int64_t ReadOffset;
  std::int64_t PcmPosition;         // output bytes delivered or skipped
  std::int64_t LoopStartBytes;
  std::int32_t OggBytesPerSample;
  std::int32_t DecoderVariant;      // 1: the sound track of a movie
};

int StartupSoundConvertSystem();
int ShutdownSoundConvertSystem();

// 0, or -1 when no decoder takes the stream (nothing is left allocated).
int SoundConvert_Setup(SoundConvertState* state, const StreamDataFunctions* functions, void* stream, int disableBits,
                       int oggBytesPerSample, int decoderVariant);
// Bytes written to `destination`: fewer than asked at the end of the data,
// then 0 until a seek.
std::uint32_t SoundConvert_Run(SoundConvertState* state, void* destination, std::uint32_t bytes);
int SoundConvert_SeekSample(SoundConvertState* state, std::int64_t sample);
int SoundConvert_SetLoopStartSample(SoundConvertState* state, std::int64_t sample);
int SoundConvert_GetFormat(const SoundConvertState* state, standin::WAVEFORMATEX* format);
std::int64_t SoundConvert_GetTotalBytes(SoundConvertState* state);
int SoundConvert_IsEnd(const SoundConvertState* state);
// The loop area in sample frames; -1 (both outputs -1) when there is none.
int SoundConvert_GetLoopArea(SoundConvertState* state, std::int64_t* loopStart, std::int64_t* loopEnd);
// The whole sound in one new block that the caller frees with MemFree.
int SoundConvert_ConvertAll(SoundConvertState* state, standin::WAVEFORMATEX* format, void** buffer,
                            std::uint64_t* bytes);
int SoundConvert_Terminate(SoundConvertState* state);

// ---- Methods ----------------------------------------------------------------------------------------
// Each set-up returns 0 with the output format, data start and size and
// output block size filled in, or -1; each step fills the output buffer and
// sets BytesLeft, or returns -1 at the end of the data.
int SoundConvert_SetupWave(SoundConvertState* state);
int SoundConvert_StepWave(SoundConvertState* state);
int SoundConvert_SeekSampleWave(SoundConvertState* state, std::int64_t sample);
std::int64_t SoundConvert_GetTotalBytesWave(SoundConvertState* state);
int SoundConvert_TerminateWave(SoundConvertState* state);

int SoundConvert_SetupOgg(SoundConvertState* state);
int SoundConvert_StepOgg(SoundConvertState* state);
int SoundConvert_SeekSampleOgg(SoundConvertState* state, std::int64_t sample);
std::int64_t SoundConvert_GetTotalBytesOgg(SoundConvertState* state);
int SoundConvert_GetLoopAreaOgg(SoundConvertState* state, std::int64_t* loopStart, std::int64_t* loopEnd);
int SoundConvert_TerminateOgg(SoundConvertState* state);

int SoundConvert_SetupOpus(SoundConvertState* state);
int SoundConvert_StepOpus(SoundConvertState* state);
int SoundConvert_SeekSampleOpus(SoundConvertState* state, std::int64_t sample);
std::int64_t SoundConvert_GetTotalBytesOpus(SoundConvertState* state);
int SoundConvert_TerminateOpus(SoundConvertState* state);

// The platform decoders (Windows/DxSoundConvertWin.cpp).
// Tries the compressed-WAVE and MP3 decoders of the audio compression
// library, then the two media-framework decoders, each unless its bit of
// `disableBits` is set.
int SoundConvert_SetupPlatform(SoundConvertState* state, int disableBits);
int SoundConvert_StepPlatform(SoundConvertState* state);
int SoundConvert_SeekSamplePlatform(SoundConvertState* state, std::int64_t sample);
std::int64_t SoundConvert_GetTotalBytesPlatform(SoundConvertState* state);
int SoundConvert_TerminatePlatform(SoundConvertState* state);
int SoundConvert_StartupPlatform();
int SoundConvert_ShutdownPlatform();
void SoundConvert_ResetPlatformForTests();

// 0, -1 (a field holds a reserved value) or -2 (no frame sync).
int ParseMp3FrameHeader(const std::uint8_t bytes[4], Mp3FrameHeader* header);
int SoundConvert_SetupAcm(SoundConvertState* state);
int SoundConvert_SetupMp3(SoundConvertState* state);
int SoundConvert_StepAcm(SoundConvertState* state);
int SoundConvert_SeekSampleAcm(SoundConvertState* state, std::int64_t sample);
std::int64_t SoundConvert_GetTotalBytesAcm(SoundConvertState* state);
int SoundConvert_TerminateAcm(SoundConvertState* state);
// The DirectShow graph decoder of MP3: the whole sound is decoded at set-up.
int SoundConvert_SetupDirectShowMp3(SoundConvertState* state);
int SoundConvert_StepDirectShowMp3(SoundConvertState* state);
int SoundConvert_SeekSampleDirectShowMp3(SoundConvertState* state, std::int64_t sample);
int SoundConvert_TerminateDirectShowMp3(SoundConvertState* state);
int SoundConvert_SetupMediaFoundation(SoundConvertState* state);
int SoundConvert_StepMediaFoundation(SoundConvertState* state);
int SoundConvert_SeekSampleMediaFoundation(SoundConvertState* state, std::int64_t sample);
std::int64_t SoundConvert_GetTotalBytesMediaFoundation(SoundConvertState* state);
int SoundConvert_TerminateMediaFoundation(SoundConvertState* state);

// Clears the converter system's process-wide state. For tests.
void SoundConvert_ResetForTests();

}  // namespace GameLib
