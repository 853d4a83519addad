// See MediaInput.h.
#include "Ffmpeg/MediaInput.h"

#include <algorithm>
#include <cstring>

extern "C" {
#include <libavutil/opt.h>
}

namespace standin::ffmpeg {

MediaInput::MediaInput() = default;

// An input that never opened holds nothing (and FFmpeg may not be loaded).
MediaInput::~MediaInput() {
  if (frame_ != nullptr) Av().av_frame_free(&frame_);
  if (packet_ != nullptr) Av().av_packet_free(&packet_);
  if (decoder_ != nullptr) Av().avcodec_free_context(&decoder_);
  if (format_ != nullptr) Av().avformat_close_input(&format_);
  if (io_ != nullptr) {
    Av().av_freep(&io_->buffer);
    Av().avio_context_free(&io_);
  }
}

bool MediaInput::OpenPath(const std::string& hostPath) {
  if (!LoadLibraries()) return false;
  if (Av().avformat_open_input(&format_, hostPath.c_str(), nullptr, nullptr) < 0) {
    format_ = nullptr;  // freed by the failed open
    return false;
  }
  hostPath_ = hostPath;
  return Av().avformat_find_stream_info(format_, nullptr) >= 0;
}

bool MediaInput::OpenCustom(void* opaque, ReadFunction read, SeekFunction seek) {
  if (!LoadLibraries()) return false;
  constexpr int kIoBytes = 32768;
  auto* buffer = static_cast<unsigned char*>(Av().av_malloc(kIoBytes));
  if (buffer == nullptr) return false;
  io_ = Av().avio_alloc_context(buffer, kIoBytes, 0, opaque, read, nullptr, seek);
  if (io_ == nullptr) {
    Av().av_free(buffer);
    return false;
  }
  format_ = Av().avformat_alloc_context();
  if (format_ == nullptr) return false;
  format_->pb = io_;
  format_->flags |= AVFMT_FLAG_CUSTOM_IO;
  if (Av().avformat_open_input(&format_, nullptr, nullptr, nullptr) < 0) {
    format_ = nullptr;
    return false;
  }
  return Av().avformat_find_stream_info(format_, nullptr) >= 0;
}

bool MediaInput::OpenStream(AVMediaType type) {
  const AVCodec* codec = nullptr;
  streamIndex_ = Av().av_find_best_stream(format_, type, -1, -1, &codec, 0);
  if (streamIndex_ < 0 || codec == nullptr) return false;
  decoder_ = Av().avcodec_alloc_context3(codec);
  if (decoder_ == nullptr || Av().avcodec_parameters_to_context(decoder_, Stream()->codecpar) < 0 ||
      Av().avcodec_open2(decoder_, codec, nullptr) < 0)
    return false;
  frame_ = Av().av_frame_alloc();
  packet_ = Av().av_packet_alloc();
  return frame_ != nullptr && packet_ != nullptr;
}

int MediaInput::NextFrame() {
  if (held_) {
    held_ = false;
    return 1;
  }
  for (;;) {
    const int received = Av().avcodec_receive_frame(decoder_, frame_);
    if (received == 0) return 1;
    if (received == AVERROR_EOF) return 0;
    if (received != AVERROR(EAGAIN)) return -1;
    if (draining_) return 0;
    if (Av().av_read_frame(format_, packet_) < 0) {
      // The end of the input: what the decoder still holds comes out.
      draining_ = true;
      Av().avcodec_send_packet(decoder_, nullptr);
      continue;
    }
    if (packet_->stream_index == streamIndex_) (void)Av().avcodec_send_packet(decoder_, packet_);
    Av().av_packet_unref(packet_);
  }
}

int MediaInput::PeekFrame() {
  const int got = NextFrame();
  held_ = got == 1;
  return got;
}

bool MediaInput::Seek(std::int64_t timestamp) {
  if (Av().av_seek_frame(format_, streamIndex_, timestamp, AVSEEK_FLAG_BACKWARD) < 0 &&
      Av().av_seek_frame(format_, streamIndex_, timestamp, AVSEEK_FLAG_BACKWARD | AVSEEK_FLAG_ANY) < 0)
    return false;
  Av().avcodec_flush_buffers(decoder_);
  Av().av_frame_unref(frame_);
  draining_ = false;
  held_ = false;
  return true;
}

bool MediaInput::SeekToDataStart() {
  // The input is opened afresh: where the header ended is not where the
  // data begins in every format (an Ogg demuxer has read pages of sound by
  // then, and after a byte seek its packets carry no times), and a time
  // seek finds the start poorly in streams whose timestamps jump. The
  // decoder stays, flushed; the new demuxer must give the same stream.
  AVFormatContext* fresh = nullptr;
  if (io_ != nullptr) {
    if (Av().avio_seek(io_, 0, SEEK_SET) < 0) return false;
    fresh = Av().avformat_alloc_context();
    if (fresh == nullptr) return false;
    fresh->pb = io_;
    fresh->flags |= AVFMT_FLAG_CUSTOM_IO;
    if (Av().avformat_open_input(&fresh, nullptr, nullptr, nullptr) < 0) return false;  // freed by the failed open
  } else if (hostPath_.empty() || Av().avformat_open_input(&fresh, hostPath_.c_str(), nullptr, nullptr) < 0) {
    return false;
  }
  // The stream search reads ahead through the data, which costs far more
  // than the open; it runs only where the header left the stream's shape
  // (its rate or channels) unknown, as an MP3's does.
  auto shapeKnown = [&](const AVFormatContext* format) {
    if (streamIndex_ >= static_cast<int>(format->nb_streams)) return false;
    const AVCodecParameters* par = format->streams[streamIndex_]->codecpar;
    return par->codec_type != AVMEDIA_TYPE_AUDIO || (par->sample_rate > 0 && par->ch_layout.nb_channels > 0);
  };
  if ((!shapeKnown(fresh) && Av().avformat_find_stream_info(fresh, nullptr) < 0) ||
      streamIndex_ >= static_cast<int>(fresh->nb_streams) ||
      fresh->streams[streamIndex_]->codecpar->codec_type != Stream()->codecpar->codec_type ||
      fresh->streams[streamIndex_]->codecpar->codec_id != Stream()->codecpar->codec_id) {
    Av().avformat_close_input(&fresh);
    return false;
  }
  // What the first open's search found (the stream's start and length)
  // stays, so the times read after the rewind are those read before it.
  AVStream* kept = fresh->streams[streamIndex_];
  if (kept->start_time == AV_NOPTS_VALUE) kept->start_time = Stream()->start_time;
  if (kept->duration == AV_NOPTS_VALUE) kept->duration = Stream()->duration;
  if (fresh->duration == AV_NOPTS_VALUE) fresh->duration = format_->duration;
  Av().avformat_close_input(&format_);
  format_ = fresh;
  Av().avcodec_flush_buffers(decoder_);
  Av().av_frame_unref(frame_);
  draining_ = false;
  held_ = false;
  return true;
}

std::int64_t MediaInput::Duration() const {
  const AVStream* s = Stream();
  if (s->duration != AV_NOPTS_VALUE && s->duration > 0)
    return Av().av_rescale_q(s->duration, s->time_base, kHundredNanoseconds);
  if (format_->duration != AV_NOPTS_VALUE && format_->duration > 0)
    return Av().av_rescale_q(format_->duration, AVRational{1, AV_TIME_BASE}, kHundredNanoseconds);
  return -1;
}

std::int64_t MediaInput::StartTime() const { return Stream()->start_time != AV_NOPTS_VALUE ? Stream()->start_time : 0; }

PcmConverter::~PcmConverter() { Reset(); }

// Without FFmpeg loaded no converter has converted, and holds nothing.
void PcmConverter::Reset() {
  if (!Loaded()) return;
  Av().swr_free(&resampler_);
  Av().av_channel_layout_uninit(&inLayout_);
  inRate_ = 0;
  inFormat_ = -1;
}

namespace {

// The fastest input rate converted. A damaged header can claim hundreds of
// megahertz, and swresample then spends seconds designing the filter down
// to the output rate; no recorded sound comes near this.
constexpr int kMaxInputRate = 768000;

}  // namespace

bool PcmConverter::Convert(const AVFrame* frame, std::vector<std::uint8_t>* pcm) {
  if (frame->sample_rate <= 0 || frame->sample_rate > kMaxInputRate) return false;
  if (resampler_ != nullptr && (frame->sample_rate != inRate_ || frame->format != inFormat_ ||
                                Av().av_channel_layout_compare(&frame->ch_layout, &inLayout_) != 0))
    Reset();
  if (resampler_ == nullptr) {
    inRate_ = frame->sample_rate;
    inFormat_ = frame->format;
    if (Av().av_channel_layout_copy(&inLayout_, &frame->ch_layout) < 0) return false;
    AVChannelLayout out{};
    Av().av_channel_layout_default(&out, channels_);
    const int made =
        Av().swr_alloc_set_opts2(&resampler_, &out, AV_SAMPLE_FMT_S16, rate_, &inLayout_,
                                 static_cast<AVSampleFormat>(frame->format), frame->sample_rate, 0, nullptr);
    Av().av_channel_layout_uninit(&out);
    if (made < 0 || Av().swr_init(resampler_) < 0) {
      Av().swr_free(&resampler_);
      return false;
    }
  }
  const int room = Av().swr_get_out_samples(resampler_, frame->nb_samples);
  if (room < 0) return false;
  pcm->resize(static_cast<std::size_t>(room) * channels_ * 2);
  std::uint8_t* out = pcm->data();
  const int converted = Av().swr_convert(resampler_, &out, room, const_cast<const std::uint8_t**>(frame->extended_data),
                                         frame->nb_samples);
  if (converted < 0) return false;
  pcm->resize(static_cast<std::size_t>(converted) * channels_ * 2);
  return true;
}

PictureConverter::~PictureConverter() {
  if (scaler_ != nullptr) Av().sws_freeContext(scaler_);
  if (out_ != nullptr) Av().av_frame_free(&out_);
}

const AVFrame* PictureConverter::Convert(const AVFrame* frame, AVPixelFormat format) {
  const auto from = static_cast<AVPixelFormat>(frame->format);
  if (frame->width <= 0 || frame->height <= 0 || Av().sws_isSupportedInput(from) == 0 ||
      Av().sws_isSupportedOutput(format) == 0)
    return nullptr;
  if (out_ == nullptr && (out_ = Av().av_frame_alloc()) == nullptr) return nullptr;
  if (out_->format != format || out_->width != frame->width || out_->height != frame->height) {
    Av().av_frame_unref(out_);
    out_->format = format;
    out_->width = frame->width;
    out_->height = frame->height;
    if (Av().av_frame_get_buffer(out_, 0) < 0) {
      Av().av_frame_unref(out_);
      return nullptr;
    }
  }
  // Same size in and out: only the pixel format changes, so the filter
  // matters only where chroma is resampled.
  scaler_ = Av().sws_getCachedContext(scaler_, frame->width, frame->height, from, frame->width, frame->height, format,
                                      SWS_BILINEAR | SWS_ACCURATE_RND, nullptr, nullptr, nullptr);
  if (scaler_ == nullptr) return nullptr;
  if (Av().sws_scale(scaler_, frame->data, frame->linesize, 0, frame->height, out_->data, out_->linesize) !=
      frame->height)
    return nullptr;
  return out_;
}

namespace {

// The planes of FrameToPlanar420 and FrameToEvenPlanar420: the Y plane
// padded to whole pairs, chroma planes of the given size.
// The chroma subsampling of the 8-bit planar YUV formats taken; false for
// other formats.
bool ChromaShifts(int format, int* shiftX, int* shiftY) {
  *shiftX = *shiftY = 0;
  switch (format) {
    case AV_PIX_FMT_YUV420P:
    case AV_PIX_FMT_YUVJ420P: *shiftX = *shiftY = 1; return true;
    case AV_PIX_FMT_YUV422P:
    case AV_PIX_FMT_YUVJ422P: *shiftX = 1; return true;
    case AV_PIX_FMT_YUV444P:
    case AV_PIX_FMT_YUVJ444P: return true;
    default: return false;
  }
}

bool WritePlanar420(const AVFrame* frame, int width, int height, int chromaWidth, int chromaHeight, bool vFirst,
                    std::vector<std::uint8_t>* out) {
  int shiftX = 0;
  int shiftY = 0;
  if (!ChromaShifts(frame->format, &shiftX, &shiftY)) return false;
  if (frame->width != width || frame->height != height) return false;
  const int lumaStride = (width + 1) & ~1;
  const int lumaRows = (height + 1) & ~1;
  const std::size_t lumaBytes = static_cast<std::size_t>(lumaStride) * lumaRows;
  const std::size_t chromaBytes = static_cast<std::size_t>(chromaWidth) * chromaHeight;
  out->resize(lumaBytes + 2 * chromaBytes);
  std::uint8_t* y = out->data();
  for (int row = 0; row < lumaRows; ++row) {
    std::uint8_t* line = y + static_cast<std::size_t>(row) * lumaStride;
    std::memcpy(line, frame->data[0] + static_cast<std::ptrdiff_t>(std::min(row, height - 1)) * frame->linesize[0],
                static_cast<std::size_t>(width));
    if (lumaStride > width) line[width] = line[width - 1];
  }
  for (int plane = 1; plane <= 2; ++plane) {
    const int slot = vFirst ? 2 - plane : plane - 1;
    std::uint8_t* c = out->data() + lumaBytes + slot * chromaBytes;
    for (int row = 0; row < chromaHeight; ++row) {
      const std::uint8_t* in =
          frame->data[plane] + static_cast<std::ptrdiff_t>((row * 2) >> shiftY) * frame->linesize[plane];
      for (int column = 0; column < chromaWidth; ++column)
        c[static_cast<std::size_t>(row) * chromaWidth + column] = in[(column * 2) >> shiftX];
    }
  }
  return true;
}

}  // namespace

bool IsPlanarYuv8(int format) {
  int shiftX = 0;
  int shiftY = 0;
  return ChromaShifts(format, &shiftX, &shiftY);
}

bool IsFullRange(const AVFrame* frame) {
  switch (frame->format) {
    case AV_PIX_FMT_YUVJ420P:
    case AV_PIX_FMT_YUVJ422P:
    case AV_PIX_FMT_YUVJ440P:
    case AV_PIX_FMT_YUVJ444P:
    case AV_PIX_FMT_YUVJ411P: return true;
    default: return frame->color_range == AVCOL_RANGE_JPEG;
  }
}

bool FrameToPlanar420(const AVFrame* frame, int width, int height, bool vFirst, std::vector<std::uint8_t>* out) {
  return WritePlanar420(frame, width, height, width / 2, height / 2, vFirst, out);
}

// The last chroma column or row of an odd size covers the padding as well
// (4:2:0 frames store it; 4:2:2 and 4:4:4 give the top-left sample of the
// pair, which lies inside the picture).
bool FrameToEvenPlanar420(const AVFrame* frame, int width, int height, bool vFirst, std::vector<std::uint8_t>* out) {
  return WritePlanar420(frame, width, height, (width + 1) / 2, (height + 1) / 2, vFirst, out);
}

}  // namespace standin::ffmpeg
