// The stand-in's DirectShow filter graph over FFmpeg.
//
// Decoding sources feed the graph: either the platform's decoder pulling
// from a pull-source pin (IAsyncReader) that the caller added and
// rendered, which hands out 16-bit PCM, or a file opened by RenderFile,
// whose first video stream is handed out as pictures and whose first sound
// stream, by a second source on the same file, as 16-bit PCM. Pictures go
// out in their decoder's own format where a video renderer takes that
// format (RGB of 8 to 32 bits, packed 4:2:2 YUV, NV12, planar 4:2:0 as
// YV12); others are converted, YUV ones to YV12 and the rest to 32-bit RGB.
// Rendering an output pin tries the input pins of the filters already in
// the graph first (so a sample grabber or the library's video renderer
// takes the data), and ends at a default sound renderer, which plays it,
// when none of them does.
//
// The graph's timeline runs each source's thread: while paused it delivers
// the first sample (so a paused movie shows its picture) and then waits;
// while running it delivers each sample when the clock reaches its start
// (sound a little ahead, to fill the output's queue), or at once when the
// graph was told to run without a clock. A seek flushes the renderers
// before it returns, so that nothing queued before it plays after it, and
// drops the samples that end before the target.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <string>
#include <thread>

#include "Core/PathResolver.h"
#include "DShow/Filters.h"
#include "Ffmpeg/MediaInput.h"
#include "standin/winmm.h"

namespace standin::dshow {

namespace {

using Clock = std::chrono::steady_clock;
constexpr LONGLONG kUnitsPerSecond = 10000000;
constexpr LONGLONG kSoundLead = kUnitsPerSecond / 4;
constexpr GUID kDecoderClass = {0x4a2286e0, 0x7bef, 0x11ce, {0x9b, 0xd9, 0x00, 0x00, 0xe2, 0x02, 0x59, 0x9c}};

// How pictures go out: the pixel layout of the samples and the subtype
// that names it. RGB samples are device-independent bitmaps (rows of a
// multiple of 4 bytes, bottom row first); YUV rows are packed, top first.
struct PictureLayout {
  AVPixelFormat format;
  const GUID* subtype;
  WORD bits;
  bool pairs;  // chroma shared between pixel pairs: whole pairs only
};
constexpr PictureLayout kOwnLayouts[] = {
    {AV_PIX_FMT_BGR24, &MEDIASUBTYPE_RGB24, 24, false},     {AV_PIX_FMT_BGRA, &MEDIASUBTYPE_RGB32, 32, false},
    {AV_PIX_FMT_BGR0, &MEDIASUBTYPE_RGB32, 32, false},      {AV_PIX_FMT_RGB565LE, &MEDIASUBTYPE_RGB565, 16, false},
    {AV_PIX_FMT_RGB555LE, &MEDIASUBTYPE_RGB555, 16, false}, {AV_PIX_FMT_PAL8, &MEDIASUBTYPE_RGB8, 8, false},
    {AV_PIX_FMT_YUYV422, &MEDIASUBTYPE_YUY2, 16, true},     {AV_PIX_FMT_UYVY422, &MEDIASUBTYPE_UYVY, 16, true},
    {AV_PIX_FMT_YVYU422, &MEDIASUBTYPE_YVYU, 16, true},     {AV_PIX_FMT_NV12, &MEDIASUBTYPE_NV12, 12, true},
};
// Planar YUV goes out as YV12, padded to whole pairs; anything else that
// is not YUV as 32-bit RGB (with the picture's alpha, opaque without one).
constexpr PictureLayout kYv12Layout = {AV_PIX_FMT_YUV420P, &MEDIASUBTYPE_YV12, 12, false};
constexpr PictureLayout kRgb32Layout = {AV_PIX_FMT_BGRA, &MEDIASUBTYPE_RGB32, 32, false};

bool IsRgb(const PictureLayout& layout) { return layout.format != kYv12Layout.format && !layout.pairs; }

// The layout pictures of `format` at the given size go out in.
PictureLayout ChooseLayout(int format, int width, int height) {
  const bool evenSize = width % 2 == 0 && height % 2 == 0;
  for (const PictureLayout& own : kOwnLayouts)
    if (own.format == format && (evenSize || !own.pairs)) return own;
  const AVPixFmtDescriptor* described = ffmpeg::Av().av_pix_fmt_desc_get(static_cast<AVPixelFormat>(format));
  const bool yuv = described != nullptr && (described->flags & (AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_PAL)) == 0 &&
                   described->nb_components >= 3;
  return yuv ? kYv12Layout : kRgb32Layout;
}

// What tests see of the source threads' video hand-overs (see dshow.h).
struct DeliveryWatch {
  std::mutex lock;
  std::condition_variable changed;
  std::uint64_t delivered = 0;  // samples a renderer took
  bool held = false;
  int waiting = 0;  // threads at the held gate
};
DeliveryWatch& Watch() {
  static DeliveryWatch watch;
  return watch;
}

// The graph's run state and clock, shared with the source's thread.
struct Timeline {
  std::mutex lock;
  std::condition_variable changed;
  FILTER_STATE state = State_Stopped;
  bool clocked = true;
  double rate = 1.0;
  LONGLONG base = 0;  // the position when the clock last started, or now while it stands
  Clock::time_point runStart{};
  std::uint64_t seekGeneration = 0;  // every source seeks once when it changes
  LONGLONG seekTarget = 0;
  bool ended = false;    // the main source delivered its last sample
  bool aborted = false;  // the main source failed

  LONGLONG PositionLocked() const {
    if (state != State_Running || !clocked) return base;
    const auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - runStart).count() / 100;
    return base + static_cast<LONGLONG>(static_cast<double>(elapsed) * rate);
  }
};

// The decoding source: the platform decoder over a pull pin, or a file.
class DecodingSource final : public Filter {
 public:
  DecodingSource(Timeline* timeline, bool fromPin) : Filter(kDecoderClass), timeline_(timeline) {
    if (fromPin) input_ = AddPin(PINDIR_INPUT);
    output_ = AddPin(PINDIR_OUTPUT);
  }
  ~DecodingSource() override { StopThread(); }

  // A file by host path; its first sound stream comes out, as PCM of at
  // most two channels a little ahead of the clock.
  bool OpenSound(const std::string& hostPath) {
    media_ = std::make_unique<ffmpeg::MediaInput>();
    if (!media_->OpenPath(hostPath) || !media_->OpenStream(AVMEDIA_TYPE_AUDIO)) return false;
    channels_ = std::min(media_->Decoder()->ch_layout.nb_channels, 2);
    sampleRate_ = media_->Decoder()->sample_rate;
    if (channels_ < 1 || sampleRate_ <= 0 || sampleRate_ > 384000) return false;
    pcm_ = std::make_unique<ffmpeg::PcmConverter>(channels_, sampleRate_);
    lead_ = kSoundLead;
    signalsEnd_ = false;
    return true;
  }

  // A file by host path; its first video stream comes out. The first
  // picture is decoded here (and handed out first): its format sets the
  // pictures' layout, and a stream whose first picture does not decode is
  // refused.
  bool OpenFile(const std::string& hostPath) {
    media_ = std::make_unique<ffmpeg::MediaInput>();
    if (!media_->OpenPath(hostPath) || !media_->OpenStream(AVMEDIA_TYPE_VIDEO) || media_->PeekFrame() != 1)
      return false;
    video_ = true;
    const AVFrame* first = media_->Frame();
    width_ = first->width;
    height_ = first->height;
    const AVStream* stream = media_->Stream();
    rate_ = stream->avg_frame_rate.num > 0 && stream->avg_frame_rate.den > 0 ? stream->avg_frame_rate
                                                                             : stream->r_frame_rate;
    if (rate_.num <= 0 || rate_.den <= 0) rate_ = AVRational{30, 1};
    if (width_ <= 0 || height_ <= 0 || width_ > 16384 || height_ > 16384) return false;
    layout_ = ChooseLayout(first->format, width_, height_);
    fullRange_ = !IsRgb(layout_) && ffmpeg::IsFullRange(first);
    // An 8-bit picture's palette travels with the connection's type.
    if (layout_.format == AV_PIX_FMT_PAL8 && first->data[1] != nullptr) {
      const auto* entries = reinterpret_cast<const std::uint32_t*>(first->data[1]);
      for (int i = 0; i < 256; ++i)
        palette_[i] = RGBQUAD{static_cast<BYTE>(entries[i]), static_cast<BYTE>(entries[i] >> 8),
                              static_cast<BYTE>(entries[i] >> 16), 0};
    }
    return true;
  }

  // Drops what the filters downstream hold, on the seeking thread, once
  // the seek is in the timeline: a sample the source's thread is handing
  // out meanwhile goes in before the flush, and any it takes out later
  // sees the seek first and is dropped. So when a seek returns, nothing
  // from before it is left to play, however late that thread notices it.
  void FlushForSeek() {
    std::lock_guard handing(delivering_);
    output_->DeliverFlush();
  }

  LONGLONG Duration() const { return media_ != nullptr ? std::max<LONGLONG>(media_->Duration(), 0) : 0; }
  AVRational FrameRate() const { return rate_; }
  bool Video() const { return video_; }
  Pin* Output() const { return output_; }
  Pin* Input() const { return input_; }

  HRESULT Accepts(Pin* pin, const AM_MEDIA_TYPE& type) override {
    if (pin == input_) return type.majortype == MEDIATYPE_Stream ? S_OK : S_FALSE;
    for (AM_MEDIA_TYPE& offer : Offers(pin)) {
      const bool same = offer.majortype == type.majortype && offer.subtype == type.subtype;
      FreeMediaType(&offer);
      if (same) return S_OK;
    }
    return S_FALSE;
  }

  // The pull pin's data must hold a sound the decoder reads.
  HRESULT CompleteConnect(Pin*, IPin* peer) override {
    void* reader = nullptr;
    if (peer->QueryInterface(IID_IAsyncReader, &reader) != S_OK) return VFW_E_TYPE_NOT_ACCEPTED;
    reader_ = static_cast<IAsyncReader*>(reader);
    LONGLONG available = 0;
    media_ = std::make_unique<ffmpeg::MediaInput>();
    if (reader_->Length(&length_, &available) != S_OK ||
        !media_->OpenCustom(this, &DecodingSource::ReadPacket, &DecodingSource::SeekTo) ||
        !media_->OpenStream(AVMEDIA_TYPE_AUDIO)) {
      media_.reset();
      reader_->Release();
      reader_ = nullptr;
      return VFW_E_UNSUPPORTED_STREAM;
    }
    // The pin's data is MPEG audio: other sounds are not this decoder's.
    const AVCodecID codec = media_->Decoder()->codec_id;
    const bool mpeg = codec == AV_CODEC_ID_MP1 || codec == AV_CODEC_ID_MP2 || codec == AV_CODEC_ID_MP3;
    // The output takes the layout and rate of the first frame; frames of
    // another rate later on are converted to it.
    const bool decoded = mpeg && media_->PeekFrame() == 1;
    if (decoded) {
      channels_ = media_->Frame()->ch_layout.nb_channels;
      sampleRate_ = media_->Frame()->sample_rate;
    }
    if (!decoded || channels_ < 1 || channels_ > 8 || sampleRate_ <= 0) {
      media_.reset();
      reader_->Release();
      reader_ = nullptr;
      return VFW_E_UNSUPPORTED_STREAM;
    }
    pcm_ = std::make_unique<ffmpeg::PcmConverter>(channels_, sampleRate_);
    return S_OK;
  }
  void Disconnected(Pin* pin) override {
    if (pin == input_ && reader_ != nullptr) {
      StopThread();
      media_.reset();
      reader_->Release();
      reader_ = nullptr;
    }
  }

  std::vector<AM_MEDIA_TYPE> Offers(Pin* pin) override {
    if (pin != output_ || media_ == nullptr) return {};
    AM_MEDIA_TYPE type{};
    if (video_) {
      // YV12 shares chroma between pixel pairs, and renderers find its
      // planes from the bitmap's size: an odd size goes out padded to
      // whole pairs (the last column or row repeated), with the picture's
      // own size as the source rectangle.
      const bool yv12 = layout_.format == kYv12Layout.format;
      const int width = yv12 ? (width_ + 1) & ~1 : width_;
      const int height = yv12 ? (height_ + 1) & ~1 : height_;
      VIDEOINFO info{};
      info.rcSource = RECT{0, 0, width_, height_};
      info.rcTarget = info.rcSource;
      BITMAPINFOHEADER& bitmap = info.bmiHeader;
      bitmap.biSize = sizeof(BITMAPINFOHEADER);
      bitmap.biWidth = width;
      bitmap.biHeight = height;
      bitmap.biPlanes = 1;
      bitmap.biBitCount = layout_.bits;
      bitmap.biCompression = IsRgb(layout_) ? BI_RGB : layout_.subtype->Data1;
      bitmap.biSizeImage = static_cast<DWORD>(PictureBytes(width, height));
      // 16-bit 5-6-5 pixels name their masks; 8-bit ones bring their colours.
      std::size_t extra = 0;
      if (layout_.format == AV_PIX_FMT_RGB565LE) {
        bitmap.biCompression = BI_BITFIELDS;
        constexpr DWORD kMasks[3] = {0xF800, 0x07E0, 0x001F};
        std::memcpy(info.bmiColors, kMasks, sizeof(kMasks));
        extra = sizeof(kMasks);
      } else if (layout_.format == AV_PIX_FMT_PAL8) {
        bitmap.biClrUsed = 256;
        std::memcpy(info.bmiColors, palette_, sizeof(palette_));
        extra = sizeof(palette_);
      }
      info.AvgTimePerFrame = ffmpeg::Av().av_rescale(kUnitsPerSecond, rate_.den, rate_.num);
      type.majortype = MEDIATYPE_Video;
      type.subtype = *layout_.subtype;
      type.bFixedSizeSamples = TRUE;
      type.lSampleSize = bitmap.biSizeImage;
      type.formattype = FORMAT_VideoInfo;
      type.cbFormat = static_cast<ULONG>(sizeof(VIDEOINFOHEADER) + extra);
      type.pbFormat = reinterpret_cast<BYTE*>(&info);
      if (IsRgb(layout_)) return {CopyMediaType(type)};
      // YUV pictures are offered first with the second video-info block,
      // whose colour description names the samples' range, and then with
      // the first block for renderers that take only that.
      VIDEOINFOHEADER2 described{};
      described.rcSource = info.rcSource;
      described.rcTarget = info.rcTarget;
      described.AvgTimePerFrame = info.AvgTimePerFrame;
      described.dwPictAspectRatioX = static_cast<DWORD>(width_);
      described.dwPictAspectRatioY = static_cast<DWORD>(height_);
      const DWORD range = fullRange_ ? DXVA_NominalRange_0_255 : DXVA_NominalRange_16_235;
      described.dwControlFlags = AMCONTROL_COLORINFO_PRESENT | range << kControlFlagsNominalRangeShift;
      described.bmiHeader = bitmap;
      AM_MEDIA_TYPE second = type;
      second.formattype = FORMAT_VideoInfo2;
      second.cbFormat = sizeof(described);
      second.pbFormat = reinterpret_cast<BYTE*>(&described);
      return {CopyMediaType(second), CopyMediaType(type)};
    }
    WAVEFORMATEX format{};
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = static_cast<WORD>(channels_);
    format.nSamplesPerSec = static_cast<DWORD>(sampleRate_);
    format.wBitsPerSample = 16;
    format.nBlockAlign = static_cast<WORD>(channels_ * 2);
    format.nAvgBytesPerSec = format.nBlockAlign * format.nSamplesPerSec;
    type.majortype = MEDIATYPE_Audio;
    type.subtype = MEDIASUBTYPE_PCM;
    type.bFixedSizeSamples = TRUE;
    type.lSampleSize = format.nBlockAlign;
    type.formattype = FORMAT_WaveFormatEx;
    type.cbFormat = sizeof(format);
    type.pbFormat = reinterpret_cast<BYTE*>(&format);
    return {CopyMediaType(type)};
  }

 protected:
  void StateChanged(FILTER_STATE from, FILTER_STATE to) override {
    if (to == State_Stopped) {
      StopThread();
    } else if (!thread_.joinable() && media_ != nullptr) {
      thread_ = std::thread([this] { Stream(); });
    }
  }

 private:
  void StopThread() {
    if (!thread_.joinable()) return;
    {
      std::lock_guard hold(timeline_->lock);
      quit_ = true;
    }
    timeline_->changed.notify_all();
    thread_.join();
    std::lock_guard hold(timeline_->lock);
    quit_ = false;
    // A later start goes on from where the clock stands.
    ++timeline_->seekGeneration;
    timeline_->seekTarget = timeline_->base;
  }

  bool SeekMedia(LONGLONG target) {
    pcm_.reset(pcm_ != nullptr ? new ffmpeg::PcmConverter(channels_, sampleRate_) : nullptr);
    framesOut_ = -1;
    fromStart_ = false;
    // Some demuxers keep counting their stamps on from where they were
    // after a byte seek to the data's start: sound then starts at 0.
    if (target <= 0 && media_->SeekToDataStart()) return fromStart_ = true;
    // Rounded down: a time between two stamps belongs to the earlier one,
    // and the seek must land at or before the frame that holds it.
    return media_->Seek(
        ffmpeg::Av().av_rescale_q_rnd(target, ffmpeg::kHundredNanoseconds, media_->Stream()->time_base, AV_ROUND_DOWN) +
        media_->StartTime());
  }

  // Bytes of one picture of the layout at the given size.
  std::size_t PictureBytes(int width, int height) const {
    const auto w = static_cast<std::size_t>(width);
    const auto h = static_cast<std::size_t>(height);
    if (layout_.format == kYv12Layout.format || layout_.format == AV_PIX_FMT_NV12) return w * h + 2 * (w / 2) * (h / 2);
    if (layout_.pairs) return 2 * w * h;
    return (w * layout_.bits + 31) / 32 * 4 * h;
  }

  // The decoded picture in the layout, converted where its format is
  // another. False for a picture of another size, or one that cannot be
  // converted (8-bit pictures keep the palette of their connection).
  bool TakePicture(const AVFrame* frame, std::vector<BYTE>* bytes) {
    if (frame->width != width_ || frame->height != height_) return false;
    if (layout_.format == kYv12Layout.format) {
      if (!ffmpeg::IsPlanarYuv8(frame->format) && (frame = converter_.Convert(frame, kYv12Layout.format)) == nullptr)
        return false;
      return ffmpeg::FrameToEvenPlanar420(frame, width_, height_, true, bytes);
    }
    if (frame->format != layout_.format &&
        (layout_.format == AV_PIX_FMT_PAL8 || (frame = converter_.Convert(frame, layout_.format)) == nullptr))
      return false;
    bytes->assign(PictureBytes(width_, height_), 0);
    const bool bottomUp = IsRgb(layout_);
    const int planes = ffmpeg::Av().av_pix_fmt_count_planes(layout_.format);
    BYTE* out = bytes->data();
    for (int plane = 0; plane < planes; ++plane) {
      const int rows = plane == 0 ? height_ : height_ / 2;  // NV12's chroma rows
      const int rowBytes = ffmpeg::Av().av_image_get_linesize(layout_.format, width_, plane);
      const int stride = bottomUp ? (rowBytes + 3) & ~3 : rowBytes;
      for (int row = 0; row < rows; ++row)
        std::memcpy(out + static_cast<std::size_t>(bottomUp ? rows - 1 - row : row) * stride,
                    frame->data[plane] + static_cast<std::ptrdiff_t>(row) * frame->linesize[plane],
                    static_cast<std::size_t>(rowBytes));
      out += static_cast<std::size_t>(stride) * rows;
    }
    return true;
  }

  // The decoded frame as a sample with its start and end.
  MemorySample* MakeSample() {
    AVFrame* frame = media_->Frame();
    const AVStream* stream = media_->Stream();
    LONGLONG start = 0;
    const bool stamped = frame->best_effort_timestamp != AV_NOPTS_VALUE;
    if (stamped)
      start = ffmpeg::Av().av_rescale_q(frame->best_effort_timestamp - media_->StartTime(), stream->time_base,
                                        ffmpeg::kHundredNanoseconds);
    std::vector<BYTE> bytes;
    LONGLONG end = 0;
    if (video_) {
      if (!TakePicture(frame, &bytes)) return nullptr;
      end = start + ffmpeg::Av().av_rescale(kUnitsPerSecond, rate_.den, rate_.num);
    } else {
      if (!pcm_->Convert(frame, &bytes)) return nullptr;
      // Sound follows on by the samples handed out, so that its times rise
      // even where the stream's own stamps jump.
      if (framesOut_ < 0) {
        baseTime_ = stamped && !fromStart_ ? start : 0;
        framesOut_ = 0;
      }
      const LONGLONG frames = static_cast<LONGLONG>(bytes.size()) / (channels_ * 2);
      start = baseTime_ + ffmpeg::Av().av_rescale(framesOut_, kUnitsPerSecond, sampleRate_);
      framesOut_ += frames;
      end = baseTime_ + ffmpeg::Av().av_rescale(framesOut_, kUnitsPerSecond, sampleRate_);
    }
    ffmpeg::Av().av_frame_unref(frame);
    return new MemorySample(std::move(bytes), start, end);
  }

  void Stream() {
    Timeline& t = *timeline_;
    LONGLONG dropBefore = 0;
    bool prerolled = false;
    bool ended = false;
    for (;;) {
      bool seek = false;
      LONGLONG target = 0;
      {
        std::unique_lock hold(t.lock);
        if (quit_) break;
        if (t.seekGeneration != seenSeek_) {
          seek = true;
          target = t.seekTarget;
          seenSeek_ = t.seekGeneration;
        } else if (ended) {
          t.changed.wait(hold);
          continue;
        }
      }
      if (seek) {
        output_->DeliverFlush();
        SeekMedia(target);
        dropBefore = target;
        prerolled = false;
        ended = false;
      }
      // The frame decoded at the open or connection comes first.
      const int got = media_->NextFrame();
      MemorySample* sample = got > 0 ? MakeSample() : nullptr;
      if (sample == nullptr) {
        ended = true;
        output_->DeliverEndOfStream();
        if (signalsEnd_) {
          std::lock_guard hold(t.lock);
          (got < 0 ? t.aborted : t.ended) = true;
        }
        t.changed.notify_all();
        continue;
      }
      REFERENCE_TIME start = 0;
      REFERENCE_TIME end = 0;
      sample->GetTime(&start, &end);
      if (dropBefore > 0 && end <= dropBefore) {
        sample->Release();
        continue;
      }
      bool deliver = false;
      {
        std::unique_lock hold(t.lock);
        while (!quit_ && t.seekGeneration == seenSeek_) {
          if (t.state == State_Paused && !prerolled) {
            deliver = true;
            break;
          }
          if (t.state == State_Running) {
            const LONGLONG now = t.PositionLocked();
            if (!t.clocked || now + lead_ >= start) {
              deliver = true;
              break;
            }
            const auto wait = std::chrono::microseconds(std::clamp<LONGLONG>(
                static_cast<LONGLONG>((start - lead_ - now) / 10 / std::max(t.rate, 0.01)), 1, 100000));
            t.changed.wait_for(hold, wait);
          } else {
            t.changed.wait(hold);
          }
        }
      }
      if (deliver && video_) {
        DeliveryWatch& watch = Watch();
        std::unique_lock gate(watch.lock);
        ++watch.waiting;
        watch.changed.notify_all();
        watch.changed.wait(gate, [&] { return !watch.held; });
        --watch.waiting;
      }
      if (deliver) {
        // Handed out only while no seek came since the wait above (see FlushForSeek).
        std::lock_guard handing(delivering_);
        {
          std::lock_guard hold(t.lock);
          deliver = !quit_ && t.seekGeneration == seenSeek_;
        }
        if (deliver) {
          prerolled = true;
          if (SUCCEEDED(output_->Deliver(sample)) && video_) {
            DeliveryWatch& watch = Watch();
            {
              std::lock_guard counting(watch.lock);
              ++watch.delivered;
            }
            watch.changed.notify_all();
          }
        }
      }
      sample->Release();
    }
  }

  // FFmpeg reads the pull pin's data through these.
  static int ReadPacket(void* opaque, std::uint8_t* buffer, int size) {
    auto* self = static_cast<DecodingSource*>(opaque);
    const LONGLONG left = self->length_ - self->position_;
    if (left <= 0) return AVERROR_EOF;
    const LONG want = static_cast<LONG>(std::min<LONGLONG>(left, size));
    if (FAILED(self->reader_->SyncRead(self->position_, want, buffer))) return AVERROR(EIO);
    self->position_ += want;
    return want;
  }
  static std::int64_t SeekTo(void* opaque, std::int64_t offset, int whence) {
    auto* self = static_cast<DecodingSource*>(opaque);
    std::int64_t at = 0;
    switch (whence & ~AVSEEK_FORCE) {
      case AVSEEK_SIZE: return self->length_;
      case SEEK_SET: at = offset; break;
      case SEEK_CUR: at = self->position_ + offset; break;
      case SEEK_END: at = self->length_ + offset; break;
      default: return -1;
    }
    if (at < 0 || at > self->length_) return -1;
    self->position_ = at;
    return at;
  }

  Timeline* timeline_;
  Pin* input_ = nullptr;
  Pin* output_ = nullptr;
  IAsyncReader* reader_ = nullptr;  // one reference
  LONGLONG length_ = 0;
  LONGLONG position_ = 0;
  std::unique_ptr<ffmpeg::MediaInput> media_;
  std::unique_ptr<ffmpeg::PcmConverter> pcm_;
  bool video_ = false;
  int width_ = 0;
  int height_ = 0;
  AVRational rate_{0, 1};
  PictureLayout layout_ = kYv12Layout;
  bool fullRange_ = false;  // the YUV samples span 0..255
  RGBQUAD palette_[256] = {};
  ffmpeg::PictureConverter converter_;
  int channels_ = 0;
  int sampleRate_ = 0;
  LONGLONG baseTime_ = 0;
  LONGLONG framesOut_ = -1;
  bool fromStart_ = false;  // the last seek went back to the data's start
  LONGLONG lead_ = 0;       // how far ahead of the clock samples go out
  bool signalsEnd_ = true;
  std::mutex delivering_;       // held while a sample is handed out, and while a seek flushes
  bool quit_ = false;           // under the timeline's lock
  std::uint64_t seenSeek_ = 0;  // under the timeline's lock
  std::thread thread_;
};

// The pins of any filter, each with a reference the caller releases.
std::vector<IPin*> PinsOf(IBaseFilter* filter) {
  std::vector<IPin*> pins;
  IEnumPins* list = nullptr;
  if (filter->EnumPins(&list) != S_OK || list == nullptr) return pins;
  IPin* pin = nullptr;
  while (list->Next(1, &pin, nullptr) == S_OK) pins.push_back(pin);
  list->Release();
  return pins;
}
void ReleaseAll(std::vector<IPin*>* pins) {
  for (IPin* pin : *pins) pin->Release();
  pins->clear();
}

class FilterGraph final : public IGraphBuilder,
                          public IMediaControl,
                          public IMediaEvent,
                          public IMediaSeeking,
                          public IBasicAudio,
                          public IMediaFilter {
 public:
  virtual ~FilterGraph() {
    Stop();
    for (auto& [filter, name] : filters_) {
      std::vector<IPin*> pins = PinsOf(filter);
      for (IPin* pin : pins) pin->Disconnect();
      ReleaseAll(&pins);
    }
    for (auto& [filter, name] : filters_) {
      filter->JoinFilterGraph(nullptr, nullptr);
      filter->Release();
    }
  }

  // ---- IUnknown ----
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (object == nullptr) return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IFilterGraph || iid == IID_IGraphBuilder)
      *object = static_cast<IGraphBuilder*>(this);
    else if (iid == IID_IMediaControl)
      *object = static_cast<IMediaControl*>(this);
    else if (iid == IID_IMediaEvent)
      *object = static_cast<IMediaEvent*>(this);
    else if (iid == IID_IMediaSeeking)
      *object = static_cast<IMediaSeeking*>(this);
    else if (iid == IID_IBasicAudio)
      *object = static_cast<IBasicAudio*>(this);
    else if (iid == IID_IMediaFilter)
      *object = static_cast<IMediaFilter*>(this);
    else {
      *object = nullptr;
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }

  // ---- IFilterGraph ----
  HRESULT STDMETHODCALLTYPE AddFilter(IBaseFilter* filter, LPCWSTR name) override {
    if (filter == nullptr) return E_POINTER;
    filter->AddRef();
    filters_.emplace_back(filter, name != nullptr ? std::u16string(name) : std::u16string());
    filter->JoinFilterGraph(this, name);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE RemoveFilter(IBaseFilter* filter) override {
    for (auto it = filters_.begin(); it != filters_.end(); ++it) {
      if (it->first != filter) continue;
      filter->Stop();
      std::vector<IPin*> pins = PinsOf(filter);
      for (IPin* pin : pins) {
        IPin* peer = nullptr;
        if (pin->ConnectedTo(&peer) == S_OK) {
          peer->Disconnect();
          peer->Release();
        }
        pin->Disconnect();
      }
      ReleaseAll(&pins);
      filter->JoinFilterGraph(nullptr, nullptr);
      if (filter == source_) source_ = nullptr;
      filters_.erase(it);
      filter->Release();
      return S_OK;
    }
    return E_FAIL;
  }
  HRESULT STDMETHODCALLTYPE EnumFilters(IEnumFilters** list) override {
    if (list == nullptr) return E_POINTER;
    std::vector<IBaseFilter*> filters;
    for (auto& [filter, name] : filters_) filters.push_back(filter);
    *list = new ItemEnumerator<IEnumFilters, IBaseFilter>(std::move(filters));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Disconnect(IPin* pin) override {
    if (pin == nullptr) return E_POINTER;
    return pin->Disconnect();
  }

  // ---- IGraphBuilder ----
  HRESULT STDMETHODCALLTYPE Connect(IPin* output, IPin* input) override {
    if (output == nullptr || input == nullptr) return E_POINTER;
    return output->Connect(input, nullptr);
  }
  HRESULT STDMETHODCALLTYPE Render(IPin* output) override {
    if (output == nullptr) return E_POINTER;
    void* reader = nullptr;
    if (output->QueryInterface(IID_IAsyncReader, &reader) != S_OK) return RenderFrom(output);
    static_cast<IAsyncReader*>(reader)->Release();
    if (source_ != nullptr) return VFW_E_CANNOT_RENDER;
    auto* decoder = new DecodingSource(&timeline_, true);
    AddFilter(decoder, u"Decoder");
    decoder->Release();
    if (output->Connect(decoder->Input(), nullptr) != S_OK) {
      RemoveFilter(decoder);
      return VFW_E_CANNOT_RENDER;
    }
    source_ = decoder;
    const HRESULT rendered = RenderFrom(decoder->Output());
    if (rendered != S_OK) RemoveFilter(decoder);
    return rendered;
  }
  HRESULT STDMETHODCALLTYPE RenderFile(LPCWSTR file, LPCWSTR) override {
    if (file == nullptr) return E_POINTER;
    if (source_ != nullptr) return VFW_E_CANNOT_RENDER;
    DWORD error = 0;
    const auto host = core::ResolveHostPath(file, core::PathUse::Existing, &error);
    if (!host) return static_cast<HRESULT>(0x80070000u | (error & 0xFFFFu));
    auto* decoder = new DecodingSource(&timeline_, false);
    if (!decoder->OpenFile(*host)) {
      decoder->Release();
      return VFW_E_UNSUPPORTED_STREAM;
    }
    AddFilter(decoder, file);
    decoder->Release();
    const HRESULT rendered = RenderFrom(decoder->Output());
    if (rendered != S_OK) {
      RemoveFilter(decoder);
      return rendered;
    }
    source_ = decoder;
    // The sound track, when there is one that decodes, plays through the
    // default sound renderer; a movie without one plays silent.
    auto* sound = new DecodingSource(&timeline_, false);
    if (sound->OpenSound(*host)) {
      AddFilter(sound, u"Sound");
      if (RenderFrom(sound->Output()) != S_OK) RemoveFilter(sound);
    }
    sound->Release();
    return S_OK;
  }

  // ---- IMediaControl and IMediaFilter ----
  HRESULT STDMETHODCALLTYPE Run() override {
    if (timeline_.state == State_Stopped) Pause();
    {
      std::lock_guard hold(timeline_.lock);
      timeline_.state = State_Running;
      timeline_.runStart = Clock::now();
    }
    timeline_.changed.notify_all();
    ForEachFilter([](IBaseFilter* filter) { filter->Run(0); });
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Run(REFERENCE_TIME) override { return Run(); }
  HRESULT STDMETHODCALLTYPE Pause() override {
    {
      std::lock_guard hold(timeline_.lock);
      timeline_.base = timeline_.PositionLocked();
      timeline_.state = State_Paused;
    }
    timeline_.changed.notify_all();
    ForEachFilter([](IBaseFilter* filter) { filter->Pause(); });
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Stop() override {
    {
      std::lock_guard hold(timeline_.lock);
      timeline_.base = timeline_.PositionLocked();
      timeline_.state = State_Stopped;
    }
    timeline_.changed.notify_all();
    ForEachFilter([](IBaseFilter* filter) { filter->Stop(); });
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetState(LONG, OAFilterState* state) override {
    if (state == nullptr) return E_POINTER;
    std::lock_guard hold(timeline_.lock);
    *state = timeline_.state;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetState(DWORD, FILTER_STATE* state) override {
    if (state == nullptr) return E_POINTER;
    std::lock_guard hold(timeline_.lock);
    *state = timeline_.state;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetSyncSource(IReferenceClock* clock) override {
    std::lock_guard hold(timeline_.lock);
    timeline_.base = timeline_.PositionLocked();
    timeline_.runStart = Clock::now();
    timeline_.clocked = clock != nullptr;
    return S_OK;
  }

  // ---- IMediaEvent ----
  HRESULT STDMETHODCALLTYPE WaitForCompletion(LONG milliseconds, LONG* eventCode) override {
    if (eventCode == nullptr) return E_POINTER;
    std::unique_lock hold(timeline_.lock);
    const auto done = [&] { return timeline_.ended || timeline_.aborted; };
    if (milliseconds < 0)
      timeline_.changed.wait(hold, done);
    else
      timeline_.changed.wait_for(hold, std::chrono::milliseconds(milliseconds), done);
    *eventCode = timeline_.aborted ? EC_ERRORABORT : timeline_.ended ? EC_COMPLETE : 0;
    return *eventCode != 0 ? S_OK : E_ABORT;
  }

  // ---- IMediaSeeking ----
  HRESULT STDMETHODCALLTYPE SetTimeFormat(const GUID* format) override {
    if (format == nullptr) return E_POINTER;
    if (*format == TIME_FORMAT_MEDIA_TIME)
      frames_ = false;
    else if (*format == TIME_FORMAT_FRAME && source_ != nullptr && source_->Video())
      frames_ = true;
    else
      return E_INVALIDARG;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetDuration(LONGLONG* duration) override {
    if (duration == nullptr) return E_POINTER;
    *duration = ToFormat(source_ != nullptr ? source_->Duration() : 0);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetStopPosition(LONGLONG* stop) override { return GetDuration(stop); }
  HRESULT STDMETHODCALLTYPE GetCurrentPosition(LONGLONG* current) override {
    if (current == nullptr) return E_POINTER;
    const LONGLONG stop = source_ != nullptr ? source_->Duration() : 0;
    std::lock_guard hold(timeline_.lock);
    *current = ToFormat(std::clamp<LONGLONG>(timeline_.PositionLocked(), 0, stop));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetPositions(LONGLONG* current, DWORD currentFlags, LONGLONG*, DWORD) override {
    if ((currentFlags & 3) != AM_SEEKING_AbsolutePositioning) return S_OK;
    if (current == nullptr) return E_POINTER;
    if (*current < 0) return E_INVALIDARG;
    const LONGLONG target =
        frames_ && source_ != nullptr
            ? ffmpeg::Av().av_rescale(*current, kUnitsPerSecond * source_->FrameRate().den, source_->FrameRate().num)
            : *current;
    {
      std::lock_guard hold(timeline_.lock);
      timeline_.base = target;
      timeline_.runStart = Clock::now();
      ++timeline_.seekGeneration;
      timeline_.seekTarget = target;
      timeline_.ended = false;
      timeline_.aborted = false;
    }
    timeline_.changed.notify_all();
    for (auto& [filter, name] : filters_)
      if (auto* source = dynamic_cast<DecodingSource*>(filter)) source->FlushForSeek();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE ConvertTimeFormat(LONGLONG* target, const GUID* targetFormat, LONGLONG source,
                                              const GUID* sourceFormat) override {
    if (target == nullptr) return E_POINTER;
    const auto frames = [this](const GUID* format, bool* isFrames) {
      *isFrames = format == nullptr ? frames_ : *format == TIME_FORMAT_FRAME;
      return format == nullptr || *isFrames || *format == TIME_FORMAT_MEDIA_TIME;
    };
    bool toFrames = false;
    bool fromFrames = false;
    if (!frames(targetFormat, &toFrames) || !frames(sourceFormat, &fromFrames)) return E_INVALIDARG;
    if (toFrames == fromFrames) {
      *target = source;
      return S_OK;
    }
    if (source_ == nullptr || !source_->Video() || source < 0) return E_INVALIDARG;
    const AVRational rate = source_->FrameRate();
    *target = toFrames ? ffmpeg::Av().av_rescale_rnd(source, rate.num, kUnitsPerSecond * rate.den, AV_ROUND_DOWN)
                       : ffmpeg::Av().av_rescale_rnd(source, kUnitsPerSecond * rate.den, rate.num, AV_ROUND_UP);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetRate(double rate) override {
    if (!(rate > 0)) return E_INVALIDARG;
    {
      std::lock_guard hold(timeline_.lock);
      timeline_.base = timeline_.PositionLocked();
      timeline_.runStart = Clock::now();
      timeline_.rate = rate;
    }
    for (auto& [filter, name] : filters_) SetAudioRendererRate(filter, rate);
    return S_OK;
  }

  // ---- IBasicAudio ----
  HRESULT STDMETHODCALLTYPE put_Volume(LONG volume) override {
    std::atomic<LONG>* held = AudioVolume();
    if (held == nullptr) return E_NOTIMPL;
    if (volume < -10000 || volume > 0) return E_INVALIDARG;
    *held = volume;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Volume(LONG* volume) override {
    if (volume == nullptr) return E_POINTER;
    std::atomic<LONG>* held = AudioVolume();
    if (held == nullptr) return E_NOTIMPL;
    *volume = *held;
    return S_OK;
  }

 private:
  // The source last, so that every filter downstream is in the new state
  // before samples flow.
  template <typename Change>
  void ForEachFilter(Change change) {
    std::vector<IBaseFilter*> sources;
    for (auto& [filter, name] : filters_) {
      if (dynamic_cast<DecodingSource*>(filter) != nullptr)
        sources.push_back(filter);
      else
        change(filter);
    }
    for (IBaseFilter* filter : sources) change(filter);
  }

  LONGLONG ToFormat(LONGLONG time) const {
    if (!frames_ || source_ == nullptr) return time;
    const AVRational rate = source_->FrameRate();
    return ffmpeg::Av().av_rescale_rnd(time, rate.num, kUnitsPerSecond * rate.den, AV_ROUND_NEAR_INF);
  }

  std::atomic<LONG>* AudioVolume() {
    for (auto& [filter, name] : filters_) {
      std::atomic<LONG>* volume = nullptr;
      if (IsAudioRenderer(filter, &volume)) return volume;
    }
    return nullptr;
  }

  // Connects `output` to the first free input pin of another filter in the
  // graph that takes it and renders that filter's outputs in turn; failing
  // that, to a new default sound renderer.
  HRESULT RenderFrom(IPin* output) {
    std::vector<IBaseFilter*> candidates;
    for (auto& [filter, name] : filters_) candidates.push_back(filter);
    for (IBaseFilter* filter : candidates) {
      std::vector<IPin*> pins = PinsOf(filter);
      const bool own = std::find(pins.begin(), pins.end(), output) != pins.end();
      bool connected = false;
      for (IPin* pin : pins) {
        PIN_DIRECTION direction = PINDIR_OUTPUT;
        IPin* peer = nullptr;
        if (own || connected || pin->QueryDirection(&direction) != S_OK || direction != PINDIR_INPUT) continue;
        if (pin->ConnectedTo(&peer) == S_OK) {
          peer->Release();
          continue;
        }
        connected = output->Connect(pin, nullptr) == S_OK;
      }
      if (connected) {
        for (IPin* pin : pins) {
          PIN_DIRECTION direction = PINDIR_INPUT;
          IPin* peer = nullptr;
          if (pin->QueryDirection(&direction) != S_OK || direction != PINDIR_OUTPUT) continue;
          if (pin->ConnectedTo(&peer) == S_OK) {
            peer->Release();
            continue;
          }
          RenderFrom(pin);
        }
      }
      ReleaseAll(&pins);
      if (connected) return S_OK;
    }
    Filter* renderer = NewAudioRenderer();
    if (output->Connect(renderer->Pins()[0], nullptr) != S_OK) {
      renderer->Release();
      return VFW_E_CANNOT_RENDER;
    }
    AddFilter(renderer, u"Default DirectSound Device");
    renderer->Release();
    return S_OK;
  }

  std::atomic<ULONG> references_{1};
  std::vector<std::pair<IBaseFilter*, std::u16string>> filters_;  // one reference each
  DecodingSource* source_ = nullptr;
  Timeline timeline_;
  bool frames_ = false;
};

}  // namespace

}  // namespace standin::dshow

std::uint64_t standin::VideoSamplesDelivered() {
  dshow::DeliveryWatch& watch = dshow::Watch();
  std::lock_guard hold(watch.lock);
  return watch.delivered;
}

bool standin::WaitForVideoSamplesDelivered(std::uint64_t count, DWORD milliseconds) {
  dshow::DeliveryWatch& watch = dshow::Watch();
  std::unique_lock hold(watch.lock);
  return watch.changed.wait_for(hold, std::chrono::milliseconds(milliseconds),
                                [&] { return watch.delivered >= count; });
}

void standin::HoldVideoDeliveries(bool hold) {
  dshow::DeliveryWatch& watch = dshow::Watch();
  {
    std::lock_guard guard(watch.lock);
    watch.held = hold;
  }
  watch.changed.notify_all();
}

bool standin::WaitForHeldVideoDelivery(DWORD milliseconds) {
  dshow::DeliveryWatch& watch = dshow::Watch();
  std::unique_lock hold(watch.lock);
  return watch.changed.wait_for(hold, std::chrono::milliseconds(milliseconds),
                                [&] { return watch.held && watch.waiting > 0; });
}

standin::HRESULT standin::CreateFilterGraphObject(standin::REFIID iid, void** object) {
  auto* graph = new dshow::FilterGraph;
  const HRESULT result = graph->QueryInterface(iid, object);
  graph->Release();
  return result;
}
