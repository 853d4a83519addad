// The sound converter over any bytes: a stream is either refused or set up
// with a sane output format, and converting, pulling and seeking it stay
// within what it reports.
#include <vector>

#include "DxFile.h"
#include "DxMemory.h"
#include "DxSoundConvert.h"
#include "FuzzSupport.h"

// vorbisfile 1.3.7 loses a small block of its own when it gives up on some
// damaged headers (ov_open_callbacks fails, so there is nothing to clear);
// that leak is the library's, not the converter's.
extern "C" const char* __lsan_default_suppressions() { return "leak:libvorbisfile.so\n"; }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace GameLib;
  GameLib::MemStream* stream = MemStream_Open(data, static_cast<std::uint32_t>(size));
  if (stream == nullptr) return 0;
  SoundConvertState state{};
  // Media Foundation is left out: it hands anything else to FFmpeg, whose
  // readers are not the library's.
  if (SoundConvert_Setup(&state, GetMemStreamFunctions(), stream, kSoundConvertSkipMediaFoundation,
                         size % 2 == 0 ? 2 : 1, 0) == 0) {
    const standin::WAVEFORMATEX& f = state.OutFormat;
    fuzzsupport::Check(f.wFormatTag == 1 && f.nBlockAlign > 0, "a set-up converter produces PCM frames");
    const std::int64_t total = SoundConvert_GetTotalBytes(&state);
    fuzzsupport::Check(total >= 0, "the total is never negative");
    standin::WAVEFORMATEX format{};
    void* buffer = nullptr;
    std::uint64_t bytes = 0;
    if (total < (1 << 24) && SoundConvert_ConvertAll(&state, &format, &buffer, &bytes) == 0) {
      fuzzsupport::Check(bytes <= static_cast<std::uint64_t>(total), "the whole sound fits its total");
      MemFree(buffer);
    }
    std::int64_t loopStart = 0;
    std::int64_t loopEnd = 0;
    SoundConvert_GetLoopArea(&state, &loopStart, &loopEnd);
    std::vector<std::uint8_t> out(10000);
    SoundConvert_SeekSample(&state, static_cast<std::int64_t>(size));
    SoundConvert_Run(&state, out.data(), static_cast<std::uint32_t>(out.size()));
    SoundConvert_SeekSample(&state, 0);
    fuzzsupport::Check(SoundConvert_Run(&state, out.data(), 5000) <= 5000, "a pull never exceeds its request");
    SoundConvert_Terminate(&state);
  }
  MemStream_Close(stream);
  return 0;
}
