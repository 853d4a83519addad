// The stand-in's FFmpeg wrapper over any bytes, read from memory through
// its own input functions: the first byte picks sound or pictures. A file
// either fails to open or gives frames that the wrapper turns into 16-bit
// samples or planar 4:2:0 pictures of the sizes it promises, and it seeks
// back to the start and to the data's start.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "Ffmpeg/MediaInput.h"
#include "FuzzSupport.h"

namespace {

using namespace standin::ffmpeg;

struct Memory {
  const std::uint8_t* data;
  std::int64_t size;
  std::int64_t at = 0;
};

int Read(void* opaque, std::uint8_t* buffer, int size) {
  auto* m = static_cast<Memory*>(opaque);
  const std::int64_t left = m->size - m->at;
  if (left <= 0) return AVERROR_EOF;
  const int count = static_cast<int>(std::min<std::int64_t>(left, size));
  std::memcpy(buffer, m->data + m->at, static_cast<std::size_t>(count));
  m->at += count;
  return count;
}

std::int64_t Seek(void* opaque, std::int64_t offset, int whence) {
  auto* m = static_cast<Memory*>(opaque);
  whence &= ~AVSEEK_FORCE;
  if (whence == AVSEEK_SIZE) return m->size;
  std::int64_t to = offset;
  if (whence == SEEK_CUR) to += m->at;
  if (whence == SEEK_END) to += m->size;
  if (to < 0 || to > m->size) return -1;
  m->at = to;
  return to;
}

// Decodes up to `limit` frames and converts each as the readers do.
void Decode(MediaInput& input, bool sound, int limit) {
  PcmConverter converter(2, 44100);
  std::vector<std::uint8_t> out;
  const int width = input.Decoder()->width;
  const int height = input.Decoder()->height;
  for (int n = 0; n < limit && input.NextFrame() == 1; ++n) {
    if (sound) {
      if (converter.Convert(input.Frame(), &out)) fuzzsupport::Check(out.size() % 4 == 0, "whole stereo samples");
      continue;
    }
    if (FrameToPlanar420(input.Frame(), width, height, n % 2 == 0, &out)) {
      const std::size_t luma = static_cast<std::size_t>((width + 1) & ~1) * ((height + 1) & ~1);
      fuzzsupport::Check(out.size() == luma + 2 * static_cast<std::size_t>(width / 2) * (height / 2),
                         "a picture has the planes of its size");
    }
    FrameToEvenPlanar420(input.Frame(), width, height, n % 2 == 1, &out);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const bool sound = (data[0] & 1) == 0;
  Memory memory{data + 1, static_cast<std::int64_t>(size - 1)};
  MediaInput input;
  if (!input.OpenCustom(&memory, &Read, &Seek) || !input.OpenStream(sound ? AVMEDIA_TYPE_AUDIO : AVMEDIA_TYPE_VIDEO))
    return 0;
  fuzzsupport::Check(input.Duration() >= -1, "a duration or none");
  Decode(input, sound, 24);
  if (input.Seek(input.StartTime())) Decode(input, sound, 4);
  if (input.SeekToDataStart()) Decode(input, sound, 4);
  return 0;
}
