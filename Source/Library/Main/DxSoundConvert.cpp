// The sound converter's shared part (decoder choice, pull, seek, whole
// conversion) and its WAVE decoder.
//
// The WAVE reader walks RIFF and RF64 chunks. Every chunk size is measured
// against the stream's length before it is used: a chunk that runs past the
// end ends the walk, a "fmt " chunk is read no further than its own end, and
// a "data" chunk never counts bytes that the stream does not hold, so a
// damaged header can neither read past the file nor ask for a huge block.
#include "DxSoundConvert.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "DxMemory.h"

namespace GameLib {

namespace {

// Set once the platform part has started successfully, so a startup that fails there can be tried
// again. A second startup, or a shutdown without a startup, returns -1 and changes nothing.
int g_convertStarted = 0;

// Decoding steps of at most this many bytes, whatever a header claims.
constexpr std::int64_t kMaxWaveBlock = 1 << 22;

std::int64_t Tell(SoundConvertState* state) { return state->Source.Functions.Tell(state->Source.Stream); }
int Seek(SoundConvertState* state, std::int64_t offset, int origin) {
  return state->Source.Functions.Seek(state->Source.Stream, offset, origin);
}
std::int64_t Read(SoundConvertState* state, void* buffer, std::int64_t bytes) {
  // Stops a negative count before the cast to size_t, which would turn it into an enormous one.
  // The element size of 1 in the call below makes the returned item count a byte count.
  if (bytes <= 0) return 0;
  return static_cast<std::int64_t>(
      state->Source.Functions.Read(buffer, 1, static_cast<std::size_t>(bytes), state->Source.Stream));
}
void Rewind(SoundConvertState* state) { Seek(state, 0, kStreamSeekSet); }

// Built from single bytes, so the result depends on neither the machine's byte order nor the
// pointer's alignment: 34 12 (hex) gives 0x1234.
std::uint16_t Le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
// Each byte is widened to unsigned before the shift; a top byte of 0x80 or more shifted by 24 as a
// plain int would reach the sign bit.
std::uint32_t Le32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
std::uint64_t Le64(const std::uint8_t* p) { return Le32(p) | static_cast<std::uint64_t>(Le32(p + 4)) << 32; }

// ---- WAVE chunk walk ---------------------------------------------------------------------------

struct WaveChunk {
  char Id[4];
  std::uint64_t Size;   // the body's bytes (an RF64 "data" chunk: from "ds64")
  std::int64_t Body;    // stream position of the body
};

// Keeps no position of its own: Next reads wherever the stream stands, so the stream must be at a
// chunk header when Next or Find is called. Skip works from the chunk's recorded body position and
// so can follow a partial read of the body.
struct WaveWalk {
  SoundConvertState* State;
  std::int64_t FileSize;
  int Rf64;
  std::uint64_t Ds64DataSize;

  // The chunk header at the current position; false at the end of the stream.
  bool Next(WaveChunk* chunk) const {
    std::uint8_t head[8];
    if (Read(State, head, 8) != 8) return false;
    std::memcpy(chunk->Id, head, 4);
    chunk->Size = Le32(head + 4);
    // The 32-bit size field cannot express a large RF64 data chunk, so the 64-bit size replaces
    // it. Ds64DataSize must therefore be filled in before the walk reaches "data".
    if (Rf64 != 0 && std::memcmp(chunk->Id, "data", 4) == 0) chunk->Size = Ds64DataSize;
    chunk->Body = Tell(State);
    return true;
  }
  // Moves past the chunk's body and its pad byte; false when that lies past
  // the end of the stream.
  bool Skip(const WaveChunk& chunk) const {
    const std::uint64_t padded = chunk.Size + (chunk.Size & 1);
    // Compares with the bytes left after the body's start instead of adding to the position, and
    // the min keeps that difference from going negative. The pad byte counts too: an odd body of 7
    // bytes at position 93 of a 100-byte stream needs 8, has 7, and fails.
    if (chunk.Body < 0 || padded > static_cast<std::uint64_t>(FileSize - std::min(chunk.Body, FileSize))) {
      Seek(State, FileSize, kStreamSeekSet);
      return false;
    }
    Seek(State, chunk.Body + static_cast<std::int64_t>(padded), kStreamSeekSet);
    return true;
  }
  // Walks to the next chunk named `id`, stopping early at `stopId` when given.
  bool Find(const char* id, WaveChunk* chunk, const char* stopId = nullptr) const {
    // On a match the stream stands at the start of the body, ready to be read. The chunk record is
    // overwritten by each header read, even when the search fails, so a caller must save what it
    // needs from an earlier chunk first.
    while (Next(chunk)) {
      if (std::memcmp(chunk->Id, id, 4) == 0) return true;
      if (stopId != nullptr && std::memcmp(chunk->Id, stopId, 4) == 0) return false;
      if (!Skip(*chunk)) return false;
    }
    return false;
  }
  // Bytes of the body that the stream holds.
  std::uint64_t Available(const WaveChunk& chunk) const {
    if (chunk.Body >= FileSize) return 0;
    return std::min<std::uint64_t>(chunk.Size, static_cast<std::uint64_t>(FileSize - chunk.Body));
  }
};

// A block of about one second of `align`-byte frames at `rate`, in whole
// frames, at least one frame and never more than kMaxWaveBlock.
std::int64_t SecondBlock(std::int64_t align, std::int64_t rate) {
  // The inner max keeps the upper bound at 1 or more, as std::clamp needs a range that is not
  // reversed. With 4-byte frames at 44,100 Hz the limit is 1,048,576 frames, so the block is
  // 44,100 frames or 176,400 bytes; a rate of 0 gives one frame.
  const std::int64_t frames = std::clamp<std::int64_t>(rate, 1, std::max<std::int64_t>(kMaxWaveBlock / align, 1));
  return frames * align;
}

void ReadSmplLoop(const WaveWalk& walk, const WaveChunk& chunk, SoundConvertWave* wave) {
  // The first sample-loop record's start and end sit at bytes 44 and 48.
  if (chunk.Size < 60 || walk.Available(chunk) < 52) return;
  std::uint8_t body[52];
  if (Read(walk.State, body, 52) != 52) return;
  // The unsigned 32-bit values are widened to 64 bits, so even 0xFFFFFFFF stays positive and
  // cannot be mistaken for the -1 marker.
  wave->LoopStart = Le32(body + 44);
  wave->LoopEnd = Le32(body + 48);
}

// Wave shares a union with the other decoders' records, so this is meaningful only while the WAVE
// decoder owns the state. ConvertAll tests Method first for that reason.
bool IsFloatWave(const SoundConvertState* state) {
  return state->Wave.SourceFormat.wFormatTag == standin::WAVE_FORMAT_IEEE_FLOAT;
}

std::int64_t StepMethod(SoundConvertState* state) {
  switch (state->Method) {
    case SoundConvertMethod_Wave:
      return SoundConvert_StepWave(state);
    case SoundConvertMethod_OggVorbis:
      return SoundConvert_StepOgg(state);
    case SoundConvertMethod_Opus:
      return SoundConvert_StepOpus(state);
    // The ACM, DirectShow and Media Foundation methods all land here; the platform part tells them
    // apart.
    default:
      return SoundConvert_StepPlatform(state);
  }
}

void TerminateMethod(SoundConvertState* state) {
  switch (state->Method) {
    case SoundConvertMethod_Wave:
      SoundConvert_TerminateWave(state);
      break;
    case SoundConvertMethod_OggVorbis:
      SoundConvert_TerminateOgg(state);
      break;
    case SoundConvertMethod_Opus:
      SoundConvert_TerminateOpus(state);
      break;
    default:
      SoundConvert_TerminatePlatform(state);
      break;
  }
}

}  // namespace

// ---- The converter system ----------------------------------------------------------------------

int StartupSoundConvertSystem() {
  if (g_convertStarted != 0) return -1;
  if (SoundConvert_StartupPlatform() != 0) return -1;
  g_convertStarted = 1;
  return 0;
}

int ShutdownSoundConvertSystem() {
  if (g_convertStarted == 0) return -1;
  SoundConvert_ShutdownPlatform();
  g_convertStarted = 0;
  return 0;
}

void SoundConvert_ResetForTests() {
  SoundConvert_ResetPlatformForTests();
  g_convertStarted = 0;
}

// ---- Set-up and terminate ----------------------------------------------------------------------

int SoundConvert_Setup(SoundConvertState* state, const StreamDataFunctions* functions, void* stream, int disableBits,
                       int oggBytesPerSample, int decoderVariant) {
  if (state == nullptr || functions == nullptr || functions->Read == nullptr || functions->Seek == nullptr ||
      functions->Tell == nullptr)
    return -1;
  // Gives each decoder null pointers and zero counters to start from. A record that is still set
  // up must be terminated first, because its pointers are wiped here without being freed.
  std::memset(static_cast<void*>(state), 0, sizeof(*state));
  state->OggBytesPerSample = oggBytesPerSample == 1 ? 1 : 2;
  state->DecoderVariant = decoderVariant;
  state->Source.Functions = *functions;
  // The function table is copied but the stream is only referred to, so it must stay open until
  // the converter is terminated.
  state->Source.Stream = stream;
  state->LoopStartBytes = 0;
  Rewind(state);

  // The first decoder to return 0 wins, in the order WAVE, Ogg Vorbis, Opus, platform. A decoder
  // that declines may have moved the stream, hence the rewind before the next one looks at it.
  int found = -1;
  if ((disableBits & kSoundConvertSkipWave) == 0) {
    found = SoundConvert_SetupWave(state);
    if (found != 0) Rewind(state);
  }
  if (found != 0 && (disableBits & kSoundConvertSkipOggVorbis) == 0) {
    found = SoundConvert_SetupOgg(state);
    if (found != 0) Rewind(state);
  }
  if (found != 0 && (disableBits & kSoundConvertSkipOpus) == 0) {
    found = SoundConvert_SetupOpus(state);
    if (found != 0) Rewind(state);
  }
  if (found != 0) found = SoundConvert_SetupPlatform(state, disableBits);
  if (found != 0) return -1;

  state->SetupDone = 0;
  state->EndFlag = 0;
  state->OutBuffer = state->OutBlockSize > 0 ? DXALLOC(state->OutBlockSize) : nullptr;
  if (state->OutBuffer == nullptr) {
    // SoundConvert_Terminate would refuse this record because SetupDone is still 0, so the chosen
    // decoder's own resources are released directly.
    TerminateMethod(state);
    return -1;
  }
  state->BytesLeft = 0;
  state->ReadOffset = 0;
  state->PcmPosition = 0;
  // Set last, since Run, SeekSample, ConvertAll and Terminate all use this flag to decide whether
  // the record is usable.
  state->SetupDone = 1;
  return 0;
}

int SoundConvert_Terminate(SoundConvertState* state) {
  // Clearing SetupDone at the end makes a repeated call stop here instead of freeing the buffer
  // twice.
  if (state == nullptr || state->SetupDone == 0) return -1;
  DXFREE(state->OutBuffer);
  state->OutBuffer = nullptr;
  TerminateMethod(state);
  state->SetupDone = 0;
  return 0;
}

// ---- Pull, seek and queries ----------------------------------------------------------------------

std::uint32_t SoundConvert_Run(SoundConvertState* state, void* destination, std::uint32_t bytes) {
  if (state->SetupDone == 0 || state->EndFlag != 0 || bytes == 0) return 0;
  auto* out = static_cast<std::uint8_t*>(destination);
  std::uint32_t delivered = 0;
  // Requests need not match the block size. With 176,400-byte blocks, a first request for 200,000
  // bytes takes one whole block and 23,600 bytes of the next; the other 152,800 stay in BytesLeft
  // for the following call.
  while (delivered < bytes) {
    if (state->BytesLeft == 0) {
      state->ReadOffset = 0;
      // A step that yields nothing ends the data as well, so that a decoder
      // stuck on a damaged stream cannot keep this loop going.
      if (StepMethod(state) == -1 || state->BytesLeft <= 0) {
        state->BytesLeft = 0;
        // The end is noticed by a failed step, not by the last byte being handed out. A request
        // that uses up the data exactly leaves EndFlag at 0, and the next call returns 0 and sets
        // it.
        state->EndFlag = 1;
        break;
      }
    }
    const auto n = static_cast<std::uint32_t>(std::min<std::int64_t>(state->BytesLeft, bytes - delivered));
    std::memcpy(out + delivered, static_cast<const std::uint8_t*>(state->OutBuffer) + state->ReadOffset, n);
    delivered += n;
    state->BytesLeft -= n;
    state->ReadOffset += n;
    state->PcmPosition += n;
  }
  return delivered;
}

int SoundConvert_SeekSample(SoundConvertState* state, std::int64_t sample) {
  if (state->SetupDone == 0) return 0;
  sample = std::max<std::int64_t>(sample, 0);
  // Positions are compared in output bytes, the unit of PcmPosition, while the decoders below
  // receive the sample number itself.
  const std::int64_t target = sample * state->OutFormat.nBlockAlign;
  const std::int64_t distance = target - state->PcmPosition;
  // A target under 16 bytes away counts as already reached, and buffered data, position and
  // EndFlag all stay as they are. With 4-byte frames at position 0, sample 3 (12 bytes) does
  // nothing and sample 4 (16 bytes) seeks.
  if (distance > -16 && distance < 16) return 0;
  switch (state->Method) {
    case SoundConvertMethod_Wave:
      SoundConvert_SeekSampleWave(state, sample);
      break;
    case SoundConvertMethod_OggVorbis:
      SoundConvert_SeekSampleOgg(state, sample);
      break;
    case SoundConvertMethod_Opus:
      SoundConvert_SeekSampleOpus(state, sample);
      break;
    default:
      SoundConvert_SeekSamplePlatform(state, sample);
      break;
  }
  // Run returns 0 at once while this flag is set, so it has to be cleared for decoding to resume
  // from the new position.
  state->EndFlag = 0;
  return 0;
}

int SoundConvert_SetLoopStartSample(SoundConvertState* state, std::int64_t sample) {
  state->LoopStartBytes = sample * state->OutFormat.nBlockAlign;
  return 0;
}

int SoundConvert_GetFormat(const SoundConvertState* state, standin::WAVEFORMATEX* format) {
  *format = state->OutFormat;
  return 0;
}

std::int64_t SoundConvert_GetTotalBytes(SoundConvertState* state) {
  switch (state->Method) {
    case SoundConvertMethod_Wave:
      return SoundConvert_GetTotalBytesWave(state);
    case SoundConvertMethod_OggVorbis:
      return SoundConvert_GetTotalBytesOgg(state);
    case SoundConvertMethod_Opus:
      return SoundConvert_GetTotalBytesOpus(state);
    default:
      return SoundConvert_GetTotalBytesPlatform(state);
  }
}

int SoundConvert_IsEnd(const SoundConvertState* state) { return state->EndFlag; }

int SoundConvert_GetLoopArea(SoundConvertState* state, std::int64_t* loopStart, std::int64_t* loopEnd) {
  if (loopStart != nullptr) *loopStart = -1;
  if (loopEnd != nullptr) *loopEnd = -1;
  // Gathered in locals so that the caller's outputs change only when both points are valid; a
  // single missing point is reported as no loop at all.
  std::int64_t start = -1;
  std::int64_t end = -1;
  if (state->Method == SoundConvertMethod_Wave) {
    start = state->Wave.LoopStart;
    end = state->Wave.LoopEnd;
  } else if (state->Method == SoundConvertMethod_OggVorbis) {
    if (SoundConvert_GetLoopAreaOgg(state, &start, &end) != 0) return -1;
  } else {
    return -1;
  }
  if (start < 0 || end < 0) return -1;
  if (loopStart != nullptr) *loopStart = start;
  if (loopEnd != nullptr) *loopEnd = end;
  return 0;
}

int SoundConvert_ConvertAll(SoundConvertState* state, standin::WAVEFORMATEX* format, void** buffer,
                            std::uint64_t* bytes) {
  if (state->SetupDone == 0) return -1;
  const std::int64_t total = SoundConvert_GetTotalBytes(state);
  // The library heap takes 32-bit sizes.
  if (total < 0 || total > 0x7FFFFFFF) return -1;
  // Asks for at least one byte, so an empty sound still yields a block for the caller to free.
  auto* block = static_cast<std::uint8_t*>(DXALLOC(std::max<std::int64_t>(total, 1)));
  if (block == nullptr) return -1;
  std::int64_t size = 0;
  // Integer PCM is stored just as it is delivered, so it is read straight into the result without
  // passing through OutBuffer. Float data has to be converted and goes through Run.
  if (state->Method == SoundConvertMethod_Wave && !IsFloatWave(state)) {
    // Calls the decoder's seek directly because SoundConvert_SeekSample does nothing within 16
    // bytes of the target, even though the stream may already be a whole block ahead.
    SoundConvert_SeekSampleWave(state, 0);
    state->EndFlag = 0;
    size = Read(state, block, total);
    // A short read may end inside a frame; the partial frame is dropped from the reported size,
    // which can thus be smaller than the block.
    size -= size % std::max<int>(state->OutFormat.nBlockAlign, 1);
    state->PcmPosition = size;
  } else {
    SoundConvert_SeekSample(state, 0);
    size = SoundConvert_Run(state, block, static_cast<std::uint32_t>(total));
  }
  *format = state->OutFormat;
  *buffer = block;
  *bytes = static_cast<std::uint64_t>(size);
  return 0;
}

// ---- WAVE ----------------------------------------------------------------------------------------

int SoundConvert_SetupWave(SoundConvertState* state) {
  SoundConvertWave& wave = state->Wave;
  std::memset(static_cast<void*>(&wave), 0, sizeof(wave));
  // Frame 0 is a valid loop start, so "none" needs a value other than the zero left by the memset.
  wave.LoopStart = -1;
  wave.LoopEnd = -1;

  const std::int64_t start = Tell(state);
  // The length is measured by seeking to the end, and the walk relies on it; the size field in the
  // RIFF header is never consulted.
  Seek(state, 0, kStreamSeekEnd);
  const std::int64_t fileSize = Tell(state);
  Seek(state, start, kStreamSeekSet);
  if (fileSize < 12) return -1;

  std::uint8_t head[12];
  if (Read(state, head, 12) != 12) return -1;
  const bool rf64 = std::memcmp(head, "RF64", 4) == 0;
  if ((!rf64 && std::memcmp(head, "RIFF", 4) != 0) || std::memcmp(head + 8, "WAVE", 4) != 0) return -1;
  const std::int64_t afterWave = Tell(state);

  WaveWalk walk{state, fileSize, rf64 ? 1 : 0, 0};
  WaveChunk chunk{};
  if (rf64) {
    if (!walk.Find("ds64", &chunk) || walk.Available(chunk) < 16) return -1;
    std::uint8_t ds64[16];
    if (Read(state, ds64, 16) != 16) return -1;
    // The first 8 bytes of "ds64" hold the size of the whole RIFF form; the data chunk's size
    // follows them.
    walk.Ds64DataSize = Le64(ds64 + 8);
    Seek(state, chunk.Body, kStreamSeekSet);
    if (!walk.Skip(chunk)) return -1;
  }

  // "fmt ": at most its first 18 bytes, and only what the chunk holds; a
  // shorter chunk leaves the rest of the record zero.
  if (!walk.Find("fmt ", &chunk)) return -1;
  // Recorded before the format is judged, so both values remain in the state even when this
  // decoder turns the format down.
  state->FmtChunkPosition = chunk.Body;
  state->FmtChunkSize = static_cast<std::int64_t>(chunk.Size);
  if (walk.Available(chunk) < chunk.Size) return -1;
  std::uint8_t fmt[18] = {};
  const std::int64_t fmtBytes = std::min<std::int64_t>(static_cast<std::int64_t>(chunk.Size), 18);
  if (Read(state, fmt, fmtBytes) != fmtBytes) return -1;
  standin::WAVEFORMATEX& source = wave.SourceFormat;
  source.wFormatTag = Le16(fmt);
  source.nChannels = Le16(fmt + 2);
  source.nSamplesPerSec = Le32(fmt + 4);
  source.nAvgBytesPerSec = Le32(fmt + 8);
  source.nBlockAlign = Le16(fmt + 12);
  source.wBitsPerSample = Le16(fmt + 14);
  source.cbSize = Le16(fmt + 16);
  // Both values serve as divisors below. A "fmt " chunk of 12 bytes or fewer also ends here, since
  // its block align was left zero.
  if (source.nChannels == 0 || source.nBlockAlign == 0) return -1;

  standin::WAVEFORMATEX& out = state->OutFormat;
  std::memset(&out, 0, sizeof(out));
  if (source.wFormatTag == standin::WAVE_FORMAT_PCM) {
    out = source;
    if (chunk.Size == 16) {
      // With the 16-byte form the sample width is derived from the frame and replaces the header's
      // own: 6-byte stereo frames give 6 / 2 * 8 = 24 bits.
      out.wBitsPerSample = static_cast<standin::WORD>(source.nBlockAlign / source.nChannels * 8);
      out.cbSize = 0;
    }
    state->OutBlockSize = SecondBlock(out.nBlockAlign, out.nSamplesPerSec);
  } else if (source.wFormatTag == standin::WAVE_FORMAT_IEEE_FLOAT) {
    // Every frame must hold a 32-bit float per channel.
    if (source.nBlockAlign < 4u * source.nChannels) return -1;
    out.wFormatTag = standin::WAVE_FORMAT_PCM;
    out.nChannels = source.nChannels;
    out.nSamplesPerSec = source.nSamplesPerSec;
    out.wBitsPerSample = 16;
    out.nBlockAlign = static_cast<standin::WORD>(2 * source.nChannels);
    out.nAvgBytesPerSec = out.nBlockAlign * out.nSamplesPerSec;
    // About one second of source data per step, in whole source frames.
    std::int64_t staging = source.nAvgBytesPerSec;
    // The header's average rate is used only when it covers at least one frame and stays within
    // the limit. The rounding below therefore always leaves one whole frame or more.
    if (staging < source.nBlockAlign || staging > kMaxWaveBlock)
      staging = SecondBlock(source.nBlockAlign, source.nSamplesPerSec);
    staging -= staging % source.nBlockAlign;
    wave.StagingBlockSize = staging;
    // Output frames match source frames one for one. Stereo float at 48,000 Hz with an average
    // rate of 384,000 bytes stages 48,000 frames of 8 bytes and needs 48,000 * 4 = 192,000 output
    // bytes.
    state->OutBlockSize = staging / source.nBlockAlign * out.nBlockAlign;
  } else {
    return -1;
  }
  Seek(state, chunk.Body, kStreamSeekSet);
  if (!walk.Skip(chunk)) return -1;

  if (!walk.Find("data", &chunk)) return -1;
  state->DataStart = chunk.Body;
  const std::uint64_t held = walk.Available(chunk);
  // Cut to a multiple of the output frame: if the header claims 1,000,000 bytes but the stream
  // holds 1,002, 4-byte PCM frames give 1,000. Saved now because the loop search below reuses the
  // chunk record.
  state->DataSize = static_cast<std::int64_t>(held - held % out.nBlockAlign);

  // Loop points: a "smpl" chunk after the data, else one before it.
  bool found = walk.Skip(chunk) && walk.Find("smpl", &chunk);
  if (!found) {
    Seek(state, afterWave, kStreamSeekSet);
    found = walk.Find("smpl", &chunk, "data");
  }
  if (found) ReadSmplLoop(walk, chunk, &wave);

  if (source.wFormatTag == standin::WAVE_FORMAT_IEEE_FLOAT) {
    // The only allocation here, made after every check on the file, so the earlier failure returns
    // have nothing to free.
    wave.StagingBuffer = DXALLOC(wave.StagingBlockSize);
    if (wave.StagingBuffer == nullptr) return -1;
  }
  // The loop search moved the stream, and StepWave reads from wherever it stands.
  Seek(state, state->DataStart, kStreamSeekSet);
  state->Method = SoundConvertMethod_Wave;
  return 0;
}

int SoundConvert_StepWave(SoundConvertState* state) {
  SoundConvertWave& wave = state->Wave;
  // Progress is taken from the stream's own position, with no separate counter, so nothing else
  // may move the stream between steps.
  const std::int64_t remaining = state->DataSize - (Tell(state) - state->DataStart);
  if (remaining <= 0) return -1;
  auto* out = static_cast<std::uint8_t*>(state->OutBuffer);
  if (!IsFloatWave(state)) {
    std::int64_t got = Read(state, out, std::min(remaining, state->OutBlockSize));
    got -= got % state->OutFormat.nBlockAlign;
    if (got <= 0) return -1;
    state->BytesLeft = got;
    return 0;
  }
  const int channels = wave.SourceFormat.nChannels;
  const int sourceAlign = wave.SourceFormat.nBlockAlign;
  const std::int64_t got = Read(state, wave.StagingBuffer, std::min(remaining, wave.StagingBlockSize));
  const std::int64_t frames = got / sourceAlign;
  if (frames <= 0) return -1;
  const auto* in = static_cast<const std::uint8_t*>(wave.StagingBuffer);
  for (std::int64_t f = 0; f < frames; ++f) {
    for (int c = 0; c < channels; ++c) {
      // Assembled from bytes because a frame may be wider than its floats, leaving them at any
      // offset. In 8-byte stereo frames, frame 1 channel 1 is read at 8 + 4 = 12 and written at (2
      // + 1) * 2 = 6.
      const float value = std::bit_cast<float>(Le32(in + f * sourceAlign + c * 4));
      // Full scale is 32,768; 1.0 itself clips to 32,767. NaN gives silence.
      const double scaled = std::isnan(value) ? 0.0 : std::clamp(static_cast<double>(value) * 32768.0, -32768.0, 32767.0);
      // Truncation goes toward zero for both signs: 0.1 scales to about 3,276.8 and becomes 3,276,
      // and -0.1 becomes -3,276.
      const auto sample = static_cast<std::int16_t>(std::trunc(scaled));
      std::uint8_t* o = out + (f * channels + c) * 2;
      o[0] = static_cast<std::uint8_t>(sample & 0xFF);
      o[1] = static_cast<std::uint8_t>((sample >> 8) & 0xFF);
    }
  }
  state->BytesLeft = frames * state->OutFormat.nBlockAlign;
  return 0;
}

int SoundConvert_SeekSampleWave(SoundConvertState* state, std::int64_t sample) {
  // The stream moves in source frames while PcmPosition counts output bytes. For stereo float,
  // sample 1,000 lies 8,000 bytes into the data but at output byte 4,000.
  Seek(state, state->DataStart + sample * state->Wave.SourceFormat.nBlockAlign, kStreamSeekSet);
  state->PcmPosition = sample * state->OutFormat.nBlockAlign;
  // Drops what is left of the old block, so the next Run has to decode from the new position.
  state->BytesLeft = 0;
  state->ReadOffset = 0;
  return 0;
}

std::int64_t SoundConvert_GetTotalBytesWave(SoundConvertState* state) {
  if (!IsFloatWave(state)) return state->DataSize;
  // 32-bit floats become 16-bit samples.
  return state->DataSize / 2;
}

int SoundConvert_TerminateWave(SoundConvertState* state) {
  // Only float data gets a staging buffer; for PCM the pointer is still the null from SetupWave.
  DXFREE(state->Wave.StagingBuffer);
  state->Wave.StagingBuffer = nullptr;
  return 0;
}

}  // namespace GameLib
