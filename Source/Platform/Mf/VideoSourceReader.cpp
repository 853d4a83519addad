// The source reader that Media Foundation makes from a file path, over
// FFmpeg: it hands out the first video stream of the file as planar 4:2:0
// frames (IYUV: the Y plane, then U, then V, rows packed) with their times
// in 100-ns units. Movies play through it; sounds come through byte
// streams (MediaFoundationModules.cpp).
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <cstring>

#include "Core/PathResolver.h"
#include "Mf/MfObjects.h"
#include "Mf/VideoSourceReader.h"

namespace standin::mf {

namespace {

constexpr AVRational kHundredNanoseconds{1, 10000000};

UINT64 Pair(std::uint64_t high, std::uint64_t low) { return high << 32 | (low & 0xFFFFFFFFu); }

class VideoSourceReader final : public RefCounted<IMFSourceReader> {
 public:
  ~VideoSourceReader() override {
    av_frame_free(&frame_);
    av_packet_free(&packet_);
    avcodec_free_context(&decoder_);
    if (format_ != nullptr) avformat_close_input(&format_);
  }

  bool Open(const std::string& hostPath) {
    av_log_set_level(AV_LOG_QUIET);
    if (avformat_open_input(&format_, hostPath.c_str(), nullptr, nullptr) < 0) {
      format_ = nullptr;
      return false;
    }
    if (avformat_find_stream_info(format_, nullptr) < 0) return false;
    const AVCodec* codec = nullptr;
    streamIndex_ = av_find_best_stream(format_, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    if (streamIndex_ < 0 || codec == nullptr) return false;
    const AVStream* stream = format_->streams[streamIndex_];
    decoder_ = avcodec_alloc_context3(codec);
    if (decoder_ == nullptr || avcodec_parameters_to_context(decoder_, stream->codecpar) < 0 ||
        avcodec_open2(decoder_, codec, nullptr) < 0)
      return false;
    width_ = decoder_->width;
    height_ = decoder_->height;
    if (width_ < 2 || height_ < 2 || width_ > 16384 || height_ > 16384) return false;
    rate_ = stream->avg_frame_rate.num > 0 && stream->avg_frame_rate.den > 0 ? stream->avg_frame_rate
                                                                              : stream->r_frame_rate;
    if (rate_.num <= 0 || rate_.den <= 0) rate_ = AVRational{30, 1};
    aspect_ = stream->sample_aspect_ratio.num > 0 && stream->sample_aspect_ratio.den > 0
                  ? stream->sample_aspect_ratio
                  : AVRational{1, 1};
    startTime_ = stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0;
    frame_ = av_frame_alloc();
    packet_ = av_packet_alloc();
    return frame_ != nullptr && packet_ != nullptr;
  }

  // ---- IUnknown ----
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    return Answer(iid, {IID_IUnknown, IID_IMFSourceReader}, object);
  }

  // ---- IMFSourceReader ----
  HRESULT STDMETHODCALLTYPE GetStreamSelection(DWORD stream, BOOL* selected) override {
    if (selected == nullptr) return E_POINTER;
    if (!IsVideo(stream)) return MF_E_INVALIDSTREAMNUMBER;
    *selected = TRUE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetStreamSelection(DWORD stream, BOOL) override {
    return IsVideo(stream) || stream == MF_SOURCE_READER_ALL_STREAMS ? S_OK : MF_E_INVALIDSTREAMNUMBER;
  }
  HRESULT STDMETHODCALLTYPE GetNativeMediaType(DWORD stream, DWORD index, IMFMediaType** type) override {
    if (!IsVideo(stream)) return MF_E_INVALIDSTREAMNUMBER;
    if (index != 0) return E_INVALIDARG;
    return GetCurrentMediaType(stream, type);
  }
  HRESULT STDMETHODCALLTYPE GetCurrentMediaType(DWORD stream, IMFMediaType** type) override {
    if (type == nullptr) return E_POINTER;
    if (!IsVideo(stream)) return MF_E_INVALIDSTREAMNUMBER;
    auto* made = new MediaType;
    made->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Video);
    made->SetGUID(MF_MT_SUBTYPE, MFVideoFormat_IYUV);
    made->SetUINT64(MF_MT_FRAME_SIZE, Pair(static_cast<UINT32>(width_), static_cast<UINT32>(height_)));
    made->SetUINT64(MF_MT_FRAME_RATE, Pair(static_cast<UINT32>(rate_.num), static_cast<UINT32>(rate_.den)));
    made->SetUINT64(MF_MT_PIXEL_ASPECT_RATIO, Pair(static_cast<UINT32>(aspect_.num), static_cast<UINT32>(aspect_.den)));
    made->SetUINT32(MF_MT_DEFAULT_STRIDE, static_cast<UINT32>(width_));
    made->SetUINT32(MF_MT_ALL_SAMPLES_INDEPENDENT, 1);
    *type = made;
    return S_OK;
  }
  // Only IYUV at the stream's own size is offered.
  HRESULT STDMETHODCALLTYPE SetCurrentMediaType(DWORD stream, DWORD*, IMFMediaType* type) override {
    if (type == nullptr) return E_POINTER;
    if (!IsVideo(stream)) return MF_E_INVALIDSTREAMNUMBER;
    GUID major{};
    GUID subtype{};
    if (type->GetGUID(MF_MT_MAJOR_TYPE, &major) != S_OK || !(major == MFMediaType_Video) ||
        type->GetGUID(MF_MT_SUBTYPE, &subtype) != S_OK || !(subtype == MFVideoFormat_IYUV))
      return MF_E_INVALIDMEDIATYPE;
    UINT64 size = 0;
    if (type->GetUINT64(MF_MT_FRAME_SIZE, &size) == S_OK &&
        size != Pair(static_cast<UINT32>(width_), static_cast<UINT32>(height_)))
      return MF_E_INVALIDMEDIATYPE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetCurrentPosition(REFGUID format, REFPROPVARIANT position) override {
    if (!(format == GUID_NULL) || position.vt != VT_I8) return E_INVALIDARG;
    const LONGLONG target = std::max<LONGLONG>(position.hVal.QuadPart, 0);
    const AVStream* stream = format_->streams[streamIndex_];
    const std::int64_t timestamp = av_rescale_q(target, kHundredNanoseconds, stream->time_base) + startTime_;
    // To the key frame at or before the target; the caller drops the
    // frames before the one it wants, as the system's reader leaves it to.
    if (av_seek_frame(format_, streamIndex_, timestamp, AVSEEK_FLAG_BACKWARD) < 0 &&
        av_seek_frame(format_, streamIndex_, timestamp, AVSEEK_FLAG_BACKWARD | AVSEEK_FLAG_ANY) < 0)
      return E_FAIL;
    avcodec_flush_buffers(decoder_);
    draining_ = false;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE ReadSample(DWORD stream, DWORD controlFlags, DWORD* actualStream, DWORD* streamFlags,
                                       LONGLONG* timestamp, IMFSample** sample) override {
    if (!IsVideo(stream) || controlFlags != 0) return MF_E_INVALIDSTREAMNUMBER;
    if (sample == nullptr || streamFlags == nullptr) return E_POINTER;
    *sample = nullptr;
    *streamFlags = 0;
    if (actualStream != nullptr) *actualStream = 0;
    const int got = NextFrame();
    if (got < 0) return E_FAIL;
    if (got == 0) {
      *streamFlags = MF_SOURCE_READERF_ENDOFSTREAM;
      return S_OK;
    }
    std::vector<BYTE> planes;
    const bool converted = ToIyuv(&planes);
    const AVStream* s = format_->streams[streamIndex_];
    LONGLONG time = 0;
    if (frame_->best_effort_timestamp != AV_NOPTS_VALUE)
      time = av_rescale_q(frame_->best_effort_timestamp - startTime_, s->time_base, kHundredNanoseconds);
    av_frame_unref(frame_);
    if (!converted) return E_FAIL;
    const LONGLONG duration = av_rescale_q(1, AVRational{rate_.den, rate_.num}, kHundredNanoseconds);
    *sample = new Sample(new MemoryBuffer(std::move(planes)), time, duration);
    if (timestamp != nullptr) *timestamp = time;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Flush(DWORD) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetServiceForStream(DWORD, REFGUID, REFIID, LPVOID*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetPresentationAttribute(DWORD stream, REFGUID attribute, PROPVARIANT* value) override {
    if (value == nullptr) return E_POINTER;
    if (stream != MF_SOURCE_READER_MEDIASOURCE || !(attribute == MF_PD_DURATION)) return MF_E_ATTRIBUTENOTFOUND;
    const AVStream* s = format_->streams[streamIndex_];
    LONGLONG duration = -1;
    if (s->duration != AV_NOPTS_VALUE && s->duration > 0)
      duration = av_rescale_q(s->duration, s->time_base, kHundredNanoseconds);
    else if (format_->duration != AV_NOPTS_VALUE && format_->duration > 0)
      duration = av_rescale_q(format_->duration, AVRational{1, AV_TIME_BASE}, kHundredNanoseconds);
    if (duration < 0) return MF_E_ATTRIBUTENOTFOUND;
    *value = PROPVARIANT{};
    value->vt = VT_UI8;
    value->uhVal.QuadPart = static_cast<ULONGLONG>(duration);
    return S_OK;
  }

 private:
  static bool IsVideo(DWORD stream) { return stream == MF_SOURCE_READER_FIRST_VIDEO_STREAM || stream == 0; }

  // 1 with a decoded frame in frame_, 0 at the end, -1 on a failure.
  int NextFrame() {
    for (;;) {
      const int received = avcodec_receive_frame(decoder_, frame_);
      if (received == 0) return 1;
      if (received == AVERROR_EOF) return 0;
      if (received != AVERROR(EAGAIN)) return -1;
      if (draining_) return 0;
      if (av_read_frame(format_, packet_) < 0) {
        draining_ = true;
        avcodec_send_packet(decoder_, nullptr);
        continue;
      }
      // A damaged packet is skipped, as players do.
      if (packet_->stream_index == streamIndex_) (void)avcodec_send_packet(decoder_, packet_);
      av_packet_unref(packet_);
    }
  }

  // The frame as IYUV: Y of width x height, then U and V of (width / 2) x
  // (height / 2), rows packed; an odd width or height pads the Y plane by a
  // column or row (a copy of the last), as decoders pad planes to whole
  // chroma pairs. 8-bit planar 4:2:0, 4:2:2 and 4:4:4 frames are taken; a
  // chroma sample covering several output samples gives the top-left one.
  bool ToIyuv(std::vector<BYTE>* out) {
    int shiftX = 0;
    int shiftY = 0;
    switch (frame_->format) {
      case AV_PIX_FMT_YUV420P:
      case AV_PIX_FMT_YUVJ420P: shiftX = shiftY = 1; break;
      case AV_PIX_FMT_YUV422P:
      case AV_PIX_FMT_YUVJ422P: shiftX = 1; break;
      case AV_PIX_FMT_YUV444P:
      case AV_PIX_FMT_YUVJ444P: break;
      default: return false;
    }
    if (frame_->width != width_ || frame_->height != height_) return false;
    const int lumaStride = (width_ + 1) & ~1;
    const int lumaRows = (height_ + 1) & ~1;
    const int chromaWidth = width_ / 2;
    const int chromaHeight = height_ / 2;
    const std::size_t lumaBytes = static_cast<std::size_t>(lumaStride) * lumaRows;
    const std::size_t chromaBytes = static_cast<std::size_t>(chromaWidth) * chromaHeight;
    out->resize(lumaBytes + 2 * chromaBytes);
    BYTE* y = out->data();
    for (int row = 0; row < lumaRows; ++row) {
      BYTE* line = y + static_cast<std::size_t>(row) * lumaStride;
      std::memcpy(line, frame_->data[0] + static_cast<std::ptrdiff_t>(std::min(row, height_ - 1)) * frame_->linesize[0],
                  static_cast<std::size_t>(width_));
      if (lumaStride > width_) line[width_] = line[width_ - 1];
    }
    for (int plane = 1; plane <= 2; ++plane) {
      BYTE* c = out->data() + lumaBytes + (plane - 1) * chromaBytes;
      for (int row = 0; row < chromaHeight; ++row) {
        const std::uint8_t* in =
            frame_->data[plane] + static_cast<std::ptrdiff_t>((row * 2) >> shiftY) * frame_->linesize[plane];
        for (int column = 0; column < chromaWidth; ++column)
          c[static_cast<std::size_t>(row) * chromaWidth + column] = in[(column * 2) >> shiftX];
      }
    }
    return true;
  }

  AVFormatContext* format_ = nullptr;
  AVCodecContext* decoder_ = nullptr;
  AVFrame* frame_ = nullptr;
  AVPacket* packet_ = nullptr;
  int streamIndex_ = -1;
  int width_ = 0;
  int height_ = 0;
  AVRational rate_{0, 1};
  AVRational aspect_{1, 1};
  std::int64_t startTime_ = 0;
  bool draining_ = false;
};

}  // namespace

HRESULT CreateVideoSourceReader(LPCWSTR url, IMFSourceReader** reader) {
  if (url == nullptr || reader == nullptr) return E_POINTER;
  *reader = nullptr;
  DWORD error = 0;
  const auto host = core::ResolveHostPath(url, core::PathUse::Existing, &error);
  if (!host) return static_cast<HRESULT>(0x80070000u | (error & 0xFFFFu));
  auto* made = new VideoSourceReader;
  if (!made->Open(*host)) {
    made->Release();
    return MF_E_UNSUPPORTED_BYTESTREAM_TYPE;
  }
  *reader = made;
  return S_OK;
}

}  // namespace standin::mf
