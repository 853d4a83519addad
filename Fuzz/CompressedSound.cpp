// The converter's compressed-WAVE reader and MP3 frame walk over any bytes,
// with the audio compression library loaded: a stream is either refused or
// decodes within the total it reports, and pulls and seeks (also with a
// loop start that keeps the look-ahead stream busy) stay in bounds.
#include <vector>

#include "DxFile.h"
#include "DxMemory.h"
#include "DxSoundConvert.h"
#include "FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace GameLib;
  static const int started = StartupSoundConvertSystem();
  if (started != 0) return 0;
  GameLib::MemStream* stream = MemStream_Open(data, static_cast<std::uint32_t>(size));
  if (stream == nullptr) return 0;
  // Only the two compressed decoders of the library.
  const int skip = kSoundConvertSkipWave | kSoundConvertSkipOggVorbis | kSoundConvertSkipOpus |
                   kSoundConvertSkipDirectShow | kSoundConvertSkipMediaFoundation;
  SoundConvertState state{};
  if (SoundConvert_Setup(&state, GetMemStreamFunctions(), stream, skip, 2, 0) == 0) {
    const standin::WAVEFORMATEX& f = state.OutFormat;
    fuzzsupport::Check(f.wFormatTag == 1 && f.nBlockAlign > 0, "a set-up converter produces PCM frames");
    fuzzsupport::Check(state.Method == SoundConvertMethod_Acm, "the compression library decodes it");
    fuzzsupport::Check(state.DataStart >= 0 && state.DataStart + state.DataSize <= static_cast<std::int64_t>(size),
                       "the compressed data lies within the stream");
    const std::int64_t total = SoundConvert_GetTotalBytes(&state);
    fuzzsupport::Check(total >= 0, "the total is never negative");
    std::vector<std::uint8_t> out(20000);
    SoundConvert_SetLoopStartSample(&state, 12000 / f.nBlockAlign);
    for (int i = 0; i < 8 && SoundConvert_Run(&state, out.data(), 7000) == 7000; ++i) {
    }
    SoundConvert_SeekSample(&state, 12000 / f.nBlockAlign);
    fuzzsupport::Check(SoundConvert_Run(&state, out.data(), 5000) <= 5000, "a pull never exceeds its request");
    SoundConvert_SeekSample(&state, 3);
    SoundConvert_Run(&state, out.data(), 3000);
    SoundConvert_SeekSample(&state, static_cast<std::int64_t>(size));
    SoundConvert_Run(&state, out.data(), static_cast<std::uint32_t>(out.size()));
    SoundConvert_Terminate(&state);
  }
  MemStream_Close(stream);
  return 0;
}
