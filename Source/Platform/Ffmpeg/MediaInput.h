// One stream of a media file decoded by FFmpeg: the open, the frame loop,
// the seek and the duration that every FFmpeg-backed reader of the stand-in
// shares (the Media Foundation sound and movie readers and the DirectShow
// graph). Internal to the stand-in's FFmpeg-backed modules.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Ffmpeg/Libraries.h"

namespace standin::ffmpeg {

inline constexpr AVRational kHundredNanoseconds{1, 10000000};

class MediaInput {
 public:
  // The reader's own input: `read` fills a buffer (bytes, AVERROR_EOF at the
  // end), `seek` follows avio's rules (AVSEEK_SIZE included).
  using ReadFunction = int (*)(void* opaque, std::uint8_t* buffer, int size);
  using SeekFunction = std::int64_t (*)(void* opaque, std::int64_t offset, int whence);

  MediaInput();
  ~MediaInput();
  MediaInput(const MediaInput&) = delete;
  MediaInput& operator=(const MediaInput&) = delete;

  // Opens a host file, or input read through the two functions; then
  // OpenStream picks the best stream of a kind and opens its decoder.
  bool OpenPath(const std::string& hostPath);
  bool OpenCustom(void* opaque, ReadFunction read, SeekFunction seek);
  bool OpenStream(AVMediaType type);

  // 1 with a decoded frame in Frame(), 0 at the end, -1 on a failure. A
  // damaged packet is skipped, as players do.
  int NextFrame();
  // Decodes the next frame into Frame() and holds it there: the next
  // NextFrame hands out the same frame again rather than decoding on (a
  // seek drops it). Readers learn a stream's picture format this way.
  int PeekFrame();
  // To the key frame at or before `timestamp` (the stream's time base);
  // false when the file cannot seek there.
  bool Seek(std::int64_t timestamp);
  // Back to the very start, as just opened: the start that a time seek
  // finds poorly in streams whose timestamps jump.
  bool SeekToDataStart();
  // The stream's duration in 100-ns units, or -1 when the file gives none.
  std::int64_t Duration() const;
  // The stream's first timestamp (0 when it gives none).
  std::int64_t StartTime() const;

  AVFormatContext* Format() const { return format_; }
  AVCodecContext* Decoder() const { return decoder_; }
  AVFrame* Frame() const { return frame_; }
  const AVStream* Stream() const { return format_->streams[streamIndex_]; }

 private:
  AVIOContext* io_ = nullptr;
  AVFormatContext* format_ = nullptr;
  AVCodecContext* decoder_ = nullptr;
  AVFrame* frame_ = nullptr;
  AVPacket* packet_ = nullptr;
  int streamIndex_ = -1;
  std::string hostPath_;  // empty for input read through the functions
  bool draining_ = false;
  bool held_ = false;
};

// Turns decoded audio frames into interleaved 16-bit samples of one fixed
// layout and rate. A frame of another rate, layout or sample type makes a
// new converter (MP3 frames may change their rate); what the old one still
// held, a few samples, is dropped with it. Frames of no rate or of a rate
// above 768 kHz are refused.
class PcmConverter {
 public:
  PcmConverter(int channels, int rate) : channels_(channels), rate_(rate) {}
  ~PcmConverter();
  PcmConverter(const PcmConverter&) = delete;
  PcmConverter& operator=(const PcmConverter&) = delete;
  bool Convert(const AVFrame* frame, std::vector<std::uint8_t>* pcm);
  // Forgets the converter's history (after a seek).
  void Reset();

 private:
  int channels_;
  int rate_;
  SwrContext* resampler_ = nullptr;
  int inRate_ = 0;
  int inFormat_ = -1;
  AVChannelLayout inLayout_{};
};

// Turns decoded pictures into one pixel format at their own size, by
// swscale; the converter is made again when the pictures change.
class PictureConverter {
 public:
  PictureConverter() = default;
  ~PictureConverter();
  PictureConverter(const PictureConverter&) = delete;
  PictureConverter& operator=(const PictureConverter&) = delete;
  // The picture in `format`, valid until the next call; null when swscale
  // cannot make it.
  const AVFrame* Convert(const AVFrame* frame, AVPixelFormat format);

 private:
  SwsContext* scaler_ = nullptr;
  AVFrame* out_ = nullptr;
};

// Whether pictures of the pixel format are taken by the two below.
bool IsPlanarYuv8(int format);

// Whether a decoded YUV picture's samples span the full 0..255 range (the
// stream says so, or its format is one of the JPEG-style ones) rather than
// the studio range that video is coded in otherwise.
bool IsFullRange(const AVFrame* frame);

// A decoded picture as planar 4:2:0: Y of width x height, then the two
// chroma planes of (width / 2) x (height / 2), U first (IYUV) or V first
// (YV12), rows packed. An odd width or height pads the Y plane by a column
// or row (a copy of the last), as decoders pad planes to whole chroma pairs.
// 8-bit planar 4:2:0, 4:2:2 and 4:4:4 frames are taken; a chroma sample
// covering several output samples gives the top-left one. False for other
// pixel formats or a frame of another size.
bool FrameToPlanar420(const AVFrame* frame, int width, int height, bool vFirst, std::vector<std::uint8_t>* out);
// The same picture padded to whole chroma pairs in both planes: Y of
// even-width x even-height, chroma planes of half that. Renderers that find
// the plane layout from the picture's size alone need this for odd sizes.
bool FrameToEvenPlanar420(const AVFrame* frame, int width, int height, bool vFirst, std::vector<std::uint8_t>* out);

}  // namespace standin::ffmpeg
