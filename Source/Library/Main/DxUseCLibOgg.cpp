// The converter's Ogg methods: Ogg Vorbis through vorbisfile and Ogg Opus
// through opusfile. Both libraries read through the converter's copy of the
// caller's stream functions, so files, archive entries and memory images
// decode alike; the stream stays the caller's, and the close callbacks do
// nothing.
//
// A Vorbis stream may carry its loop area in two comments, "LOOPSTART=" (the
// first sample of the loop) and "LOOPLENGTH=" (its length in samples).
#include <algorithm>
#include <cstring>

#include "DxChar.h"
#include "DxSoundConvert.h"

// After the library's own headers.
#include <opusfile.h>

namespace GameLib {

namespace {

// In bytes. Both setups hand it on as OutBlockSize, the most that one step decodes into OutBuffer;
// for 16-bit stereo it is 1024 frames.
constexpr int kOggOutputBlock = 4096;

// The setups pass &state->Source as the datasource, which makes this cast valid. The state must
// therefore stay at the same address while a decoder is open.
StreamData* Source(void* datasource) { return static_cast<StreamData*>(datasource); }

// ---- Stream callbacks --------------------------------------------------------------------------

std::size_t VorbisRead(void* buffer, std::size_t size, std::size_t count, void* datasource) {
  if (datasource == nullptr) return 0;
  return Source(datasource)->Functions.Read(buffer, size, count, Source(datasource)->Stream);
}

// The common part of both seek callbacks, which differ only in their library's offset type.
int StreamSeek(void* datasource, std::int64_t offset, int origin) {
  if (datasource == nullptr) return -1;
  return Source(datasource)->Functions.Seek(Source(datasource)->Stream, offset, origin);
}

int VorbisSeek(void* datasource, ogg_int64_t offset, int origin) {
  return StreamSeek(datasource, static_cast<std::int64_t>(offset), origin);
}

long VorbisTell(void* datasource) {  // NOLINT(google-runtime-int): vorbisfile's callback type
  if (datasource == nullptr) return -1;
  return static_cast<long>(Source(datasource)->Functions.Tell(Source(datasource)->Stream));  // NOLINT
}

// vorbisfile passes an item size and a count, but opusfile passes only bytes. Reading items of
// size 1 makes the returned count a byte count.
int OpusRead(void* datasource, unsigned char* buffer, int bytes) {
  if (datasource == nullptr) return -1;
  if (bytes <= 0) return 0;
  return static_cast<int>(
      Source(datasource)->Functions.Read(buffer, 1, static_cast<std::size_t>(bytes), Source(datasource)->Stream));
}

int OpusSeek(void* datasource, opus_int64 offset, int origin) {
  return StreamSeek(datasource, static_cast<std::int64_t>(offset), origin);
}

opus_int64 OpusTell(void* datasource) {
  if (datasource == nullptr) return -1;
  return Source(datasource)->Functions.Tell(Source(datasource)->Stream);
}

int CloseNothing(void*) { return 0; }

// The two libraries order their callbacks differently: vorbisfile wants close before tell,
// opusfile tell before close.
const ov_callbacks kVorbisCallbacks = {&VorbisRead, &VorbisSeek, &CloseNothing, &VorbisTell};
const OpusFileCallbacks kOpusCallbacks = {&OpusRead, &OpusSeek, &OpusTell, &CloseNothing};

// The loop area from the comments; a later comment of a kind replaces an
// earlier one.
void ReadLoopComments(SoundConvertOggVorbis* ogg) {
  // -1 means no loop, and SoundConvert_GetLoopAreaOgg refuses the area while either end is
  // negative.
  ogg->LoopStart = -1;
  ogg->LoopEnd = -1;
  vorbis_comment* comments = ov_comment(&ogg->File, -1);
  if (comments == nullptr || comments->comments <= 0) return;
  std::int64_t start = -1;
  std::int64_t length = -1;
  for (int i = 0; i < comments->comments; ++i) {
    const char* text = comments->user_comments[i];
    const int bytes = comments->comment_lengths != nullptr ? comments->comment_lengths[i] : 0;
    if (text == nullptr) continue;
    // The stored length is tested first, so a comment shorter than the tag is never compared. The
    // number starts right after the tag, at offset 10 here and 11 below.
    if (bytes >= 10 && Char_StrCompareN(CharFormat_SingleByte, text, "LOOPSTART=", 10) == 0) {
      start = Char_StrToInt64(CharFormat_SingleByte, text + 10);
    } else if (bytes >= 11 && Char_StrCompareN(CharFormat_SingleByte, text, "LOOPLENGTH=", 11) == 0) {
      length = Char_StrToInt64(CharFormat_SingleByte, text + 11);
    }
  }
  // A length alone loops from sample 0, and a start alone loops to the end of the stream. With
  // both, a start of 1000 and a length of 5000 give 1000 to 6000, so the end is one past the last
  // sample of the loop.
  if (start < 0) {
    if (length > 0) {
      ogg->LoopStart = 0;
      ogg->LoopEnd = length;
    }
  } else if (length > 0) {
    ogg->LoopStart = start;
    ogg->LoopEnd = start + length;
  } else {
    ogg->LoopStart = start;
    // ov_pcm_total answers with a negative error code when the total is unknown, as for a stream
    // that cannot seek. The code is raised to -1, and no loop area is then reported.
    ogg->LoopEnd = std::max<std::int64_t>(ov_pcm_total(&ogg->File, -1), -1);
  }
}

}  // namespace

// ---- Ogg Vorbis -----------------------------------------------------------------------------------

int SoundConvert_SetupOgg(SoundConvertState* state) {
  SoundConvertOggVorbis& ogg = state->Ogg;
  // Clears Opened as well, so a terminate after a failed open does not touch the decoder.
  std::memset(static_cast<void*>(&ogg), 0, sizeof(ogg));
  // The variant opens in two stages: ov_test_callbacks checks for Vorbis and reads the first
  // headers, and ov_test_open completes the opening. If the second stage fails, Opened is still 0
  // and SoundConvert_TerminateOgg would skip the file, so ov_clear is called directly.
  if (state->DecoderVariant != 0) {
    if (ov_test_callbacks(&state->Source, &ogg.File, nullptr, 0, kVorbisCallbacks) != 0) return -1;
    if (ov_test_open(&ogg.File) != 0) {
      ov_clear(&ogg.File);
      return -1;
    }
  } else if (ov_open_callbacks(&state->Source, &ogg.File, nullptr, 0, kVorbisCallbacks) != 0) {
    return -1;
  }
  ogg.Opened = 1;

  const vorbis_info* info = ov_info(&ogg.File, -1);
  if (info == nullptr || info->channels <= 0 || info->rate <= 0) {
    SoundConvert_TerminateOgg(state);
    return -1;
  }
  ReadLoopComments(&ogg);

  // 8-bit output must be asked for with exactly 1; any other setting gives 16 bits.
  ogg.BytesPerSample = state->OggBytesPerSample == 1 ? 1 : 2;
  standin::WAVEFORMATEX& out = state->OutFormat;
  std::memset(&out, 0, sizeof(out));
  out.wFormatTag = standin::WAVE_FORMAT_PCM;
  out.nChannels = static_cast<standin::WORD>(info->channels);
  out.nSamplesPerSec = static_cast<standin::DWORD>(info->rate);
  out.wBitsPerSample = static_cast<standin::WORD>(8 * ogg.BytesPerSample);
  // Stereo at 16 bits and 44,100 Hz gives blocks of 4 bytes and 176,400 bytes per second.
  out.nBlockAlign = static_cast<standin::WORD>(info->channels * ogg.BytesPerSample);
  out.nAvgBytesPerSec = out.nBlockAlign * out.nSamplesPerSec;
  state->OutBlockSize = kOggOutputBlock;
  state->Method = SoundConvertMethod_OggVorbis;
  // Must come after the format is filled in, because the total is computed from BytesPerSample and
  // nChannels.
  state->DataSize = SoundConvert_GetTotalBytesOgg(state);
  return 0;
}

int SoundConvert_StepOgg(SoundConvertState* state) {
  SoundConvertOggVorbis& ogg = state->Ogg;
  const int word = ogg.BytesPerSample;
  // A hole in the data (a lost page) is stepped over; any other error ends
  // the data. The number of holes in a row is bounded.
  for (int holes = 0; holes < 64; ++holes) {
    int link = 0;
    // The arguments after the size ask for little-endian data, the sample width, and signed values
    // only for 16 bits, since 8-bit PCM in a wave format is unsigned.
    const long got = ov_read(&ogg.File, static_cast<char*>(state->OutBuffer),  // NOLINT(google-runtime-int)
                             static_cast<int>(state->OutBlockSize), 0, word, word == 1 ? 0 : 1, &link);
    if (got == OV_HOLE) continue;
    // Zero is the normal end of the stream; it gets the same answer as an error.
    if (got <= 0) return -1;
    // ov_read may deliver less than a full block, so the count it returned is kept rather than
    // OutBlockSize.
    state->BytesLeft = got;
    return 0;
  }
  return -1;
}

int SoundConvert_SeekSampleOgg(SoundConvertState* state, std::int64_t sample) {
  ov_pcm_seek(&state->Ogg.File, sample);
  // Drops what is left of the block decoded before the seek, so that the next data comes from the
  // new place. PcmPosition counts bytes: sample 1000 with 4-byte blocks is 4000.
  state->BytesLeft = 0;
  state->ReadOffset = 0;
  state->PcmPosition = sample * state->OutFormat.nBlockAlign;
  return 0;
}

std::int64_t SoundConvert_GetTotalBytesOgg(SoundConvertState* state) {
  const std::int64_t samples = ov_pcm_total(&state->Ogg.File, -1);
  // An unknown length becomes a size of 0, not a negative one.
  if (samples < 0) return 0;
  return samples * state->Ogg.BytesPerSample * state->OutFormat.nChannels;
}

int SoundConvert_GetLoopAreaOgg(SoundConvertState* state, std::int64_t* loopStart, std::int64_t* loopEnd) {
  if (state->Ogg.LoopStart < 0 || state->Ogg.LoopEnd < 0) return -1;
  *loopStart = state->Ogg.LoopStart;
  *loopEnd = state->Ogg.LoopEnd;
  return 0;
}

int SoundConvert_TerminateOgg(SoundConvertState* state) {
  // The flag makes a second call harmless.
  if (state->Ogg.Opened != 0) ov_clear(&state->Ogg.File);
  state->Ogg.Opened = 0;
  return 0;
}

// ---- Opus -----------------------------------------------------------------------------------------

int SoundConvert_SetupOpus(SoundConvertState* state) {
  SoundConvertOpus& opus = state->Opus;
  std::memset(static_cast<void*>(&opus), 0, sizeof(opus));
  int error = 0;
  // Unlike the Vorbis file, which lies inside the state, this decoder is allocated by opusfile,
  // and op_free has to release it.
  opus.File = op_open_callbacks(&state->Source, &kOpusCallbacks, nullptr, 0, &error);
  if (opus.File == nullptr) return -1;
  opus.Opened = 1;
  const OpusHead* head = op_head(opus.File, -1);
  if (head == nullptr || head->channel_count <= 0) {
    SoundConvert_TerminateOpus(state);
    return -1;
  }
  // Opus always decodes at 48,000 Hz, whatever rate the source had.
  opus.BlockAlign = 2 * head->channel_count;
  // op_read delivers 16-bit values, hence the fixed sample size. Stereo gives 4-byte blocks and
  // 192,000 bytes per second.
  standin::WAVEFORMATEX& out = state->OutFormat;
  std::memset(&out, 0, sizeof(out));
  out.wFormatTag = standin::WAVE_FORMAT_PCM;
  out.nChannels = static_cast<standin::WORD>(head->channel_count);
  out.nSamplesPerSec = 48000;
  out.wBitsPerSample = 16;
  out.nBlockAlign = static_cast<standin::WORD>(opus.BlockAlign);
  out.nAvgBytesPerSec = out.nBlockAlign * out.nSamplesPerSec;
  state->OutBlockSize = kOggOutputBlock;
  state->Method = SoundConvertMethod_Opus;
  // Needs the BlockAlign set above.
  state->DataSize = SoundConvert_GetTotalBytesOpus(state);
  return 0;
}

int SoundConvert_StepOpus(SoundConvertState* state) {
  SoundConvertOpus& opus = state->Opus;
  // op_read counts its room in values (one per channel of a frame) and
  // answers in frames.
  const int frames = static_cast<int>(state->OutBlockSize) / opus.BlockAlign;
  // For stereo, 4096 bytes are 1024 frames, so the room passed is 2048 values. An answer of 960
  // frames then makes 3840 bytes.
  const int got = op_read(opus.File, static_cast<opus_int16*>(state->OutBuffer), frames * (opus.BlockAlign / 2),
                          nullptr);
  if (got <= 0) return -1;
  state->BytesLeft = static_cast<std::int64_t>(got) * opus.BlockAlign;
  return 0;
}

int SoundConvert_SeekSampleOpus(SoundConvertState* state, std::int64_t sample) {
  op_pcm_seek(state->Opus.File, sample);
  state->BytesLeft = 0;
  state->ReadOffset = 0;
  // The sample position counts at 48,000 Hz, the decoder's output rate.
  state->PcmPosition = sample * state->OutFormat.nBlockAlign;
  return 0;
}

std::int64_t SoundConvert_GetTotalBytesOpus(SoundConvertState* state) {
  const std::int64_t samples = op_pcm_total(state->Opus.File, -1);
  if (samples < 0) return 0;
  return samples * state->Opus.BlockAlign;
}

int SoundConvert_TerminateOpus(SoundConvertState* state) {
  // After the release the pointer is cleared along with the flag, so nothing stale is left behind.
  if (state->Opus.Opened != 0) op_free(state->Opus.File);
  state->Opus.Opened = 0;
  state->Opus.File = nullptr;
  return 0;
}

}  // namespace GameLib
