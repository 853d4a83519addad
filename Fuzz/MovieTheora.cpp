// The Theora movie decoder over any bytes: a stream is either refused or
// opened with a sane index, and moving through its frames and converting
// them stays within what it reports.
#include "DxBaseImage.h"
#include "DxFile.h"
#include "DxMovieTheora.h"
#include "FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace GameLib;
  BaseImage_InitModule();  // the conversion tables; -1 once started
  GameLib::MemStream* stream = MemStream_Open(data, static_cast<std::uint32_t>(size));
  if (stream == nullptr) return 0;
  TheoraDecoder* decoder = Theora_Open(GetMemStreamFunctions(), stream, 4, 0, 0, nullptr);
  if (decoder != nullptr) {
    TheoraMovieInfo info{};
    Theora_GetInfo(decoder, &info);
    fuzzsupport::Check(info.FrameCount > 0 && info.FrameCount <= kTheoraMaxFrames, "the frame count is bounded");
    fuzzsupport::Check(info.Width > 0 && info.Height > 0 && info.FramesPerSecond > 0, "the picture is sane");
    fuzzsupport::Check(decoder->PacketCount > 0 && decoder->PacketCount <= kTheoraMaxFrames,
                       "the packet count is bounded");
    for (int i = 0; i < info.FrameCount; ++i)
      fuzzsupport::Check(decoder->FrameTable[i] >= 0 && decoder->FrameTable[i] < decoder->PacketCount,
                         "every frame names a packet of the stream");
    const BASEIMAGE* image = Theora_GetFrameImage(decoder);
    fuzzsupport::Check(image != nullptr && image->Width == info.Width, "the frame image has the picture's size");
    Theora_SeekToFrame(decoder, info.FrameCount - 1);
    Theora_GetFrameImage(decoder);
    Theora_AdvanceFrames(decoder, 1 + static_cast<int>(size % 7));
    Theora_GetFrameImage(decoder);
    Theora_SeekToTime(decoder, static_cast<std::int64_t>(size) * 1000);
    Theora_GetFrameImage(decoder);
    Theora_Close(decoder);
  }
  MemStream_Close(stream);
  return 0;
}
