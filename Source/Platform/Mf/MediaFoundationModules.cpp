// Media Foundation: "Mfplat.dll" with the plain objects and "Mfreadwrite.dll"
// with source readers over FFmpeg (movies by path: VideoSourceReader.cpp).
// The sound reader reads its
// input through the caller's IMFByteStream with asynchronous reads, as the
// system's reader does, and hands out the first audio stream as 16-bit PCM
// at the stream's own rate and channel count.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <mutex>

#include "Core/BuiltinModules.h"
#include "Mf/MfObjects.h"
#include "Mf/VideoSourceReader.h"
#include "standin/optional.h"

namespace standin {

namespace {

using mf::AsyncResult;

constexpr LONGLONG kUnitsPerSecond = 10000000;  // 100-ns units

// Waits for one asynchronous read of the byte stream to finish.
class ReadWaiter final : public mf::RefCounted<IMFAsyncCallback> {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    return Answer(iid, {IID_IUnknown}, object);
  }
  HRESULT STDMETHODCALLTYPE GetParameters(DWORD*, DWORD*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Invoke(IMFAsyncResult* result) override {
    std::lock_guard guard(lock_);
    result->AddRef();
    result_ = result;
    done_.notify_all();
    return S_OK;
  }
  // The finished read's result (one reference for the caller).
  IMFAsyncResult* Wait() {
    std::unique_lock guard(lock_);
    done_.wait(guard, [&] { return result_ != nullptr; });
    IMFAsyncResult* result = result_;
    result_ = nullptr;
    return result;
  }

 private:
  std::mutex lock_;
  std::condition_variable done_;
  IMFAsyncResult* result_ = nullptr;
};

class SourceReader final : public mf::RefCounted<IMFSourceReader> {
 public:
  explicit SourceReader(IMFByteStream* stream) : stream_(stream), waiter_(new ReadWaiter) {
    stream_->AddRef();
    // FFmpeg's own messages would go to the standard error stream.
    av_log_set_level(AV_LOG_QUIET);
  }
  ~SourceReader() override {
    swr_free(&resampler_);
    av_channel_layout_uninit(&inLayout_);
    av_frame_free(&frame_);
    av_packet_free(&packet_);
    avcodec_free_context(&decoder_);
    if (format_ != nullptr) avformat_close_input(&format_);
    if (io_ != nullptr) {
      av_freep(&io_->buffer);
      avio_context_free(&io_);
    }
    waiter_->Release();
    stream_->Release();
  }

  bool Open() {
    // The stream is read from its start, wherever the caller left it.
    if (stream_->SetCurrentPosition(0) != S_OK) return false;
    constexpr int kIoBytes = 32768;
    auto* buffer = static_cast<unsigned char*>(av_malloc(kIoBytes));
    if (buffer == nullptr) return false;
    io_ = avio_alloc_context(buffer, kIoBytes, 0, this, &SourceReader::ReadPacket, nullptr, &SourceReader::SeekTo);
    if (io_ == nullptr) {
      av_free(buffer);
      return false;
    }
    format_ = avformat_alloc_context();
    if (format_ == nullptr) return false;
    format_->pb = io_;
    format_->flags |= AVFMT_FLAG_CUSTOM_IO;
    if (avformat_open_input(&format_, nullptr, nullptr, nullptr) < 0) {
      format_ = nullptr;  // freed by the failed open
      return false;
    }
    // Where the data begins once the header is read: the place to go back
    // to for the start, which a time seek finds poorly in streams whose
    // timestamps jump.
    dataStart_ = avio_tell(io_);
    if (avformat_find_stream_info(format_, nullptr) < 0) return false;
    const AVCodec* codec = nullptr;
    streamIndex_ = av_find_best_stream(format_, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
    if (streamIndex_ < 0 || codec == nullptr) return false;
    const AVStream* stream = format_->streams[streamIndex_];
    decoder_ = avcodec_alloc_context3(codec);
    if (decoder_ == nullptr || avcodec_parameters_to_context(decoder_, stream->codecpar) < 0 ||
        avcodec_open2(decoder_, codec, nullptr) < 0)
      return false;
    channels_ = decoder_->ch_layout.nb_channels;
    rate_ = decoder_->sample_rate;
    if (channels_ < 1 || channels_ > 8 || rate_ <= 0) return false;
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
    if (!IsAudio(stream)) return MF_E_INVALIDSTREAMNUMBER;
    *selected = selected_ ? TRUE : FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetStreamSelection(DWORD stream, BOOL selected) override {
    if (!IsAudio(stream) && stream != MF_SOURCE_READER_ALL_STREAMS) return MF_E_INVALIDSTREAMNUMBER;
    selected_ = selected != FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetNativeMediaType(DWORD stream, DWORD index, IMFMediaType** type) override {
    if (!IsAudio(stream)) return MF_E_INVALIDSTREAMNUMBER;
    if (index != 0) return E_INVALIDARG;
    return GetCurrentMediaType(stream, type);
  }
  HRESULT STDMETHODCALLTYPE GetCurrentMediaType(DWORD stream, IMFMediaType** type) override {
    if (type == nullptr) return E_POINTER;
    if (!IsAudio(stream)) return MF_E_INVALIDSTREAMNUMBER;
    auto* made = new mf::MediaType;
    made->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Audio);
    made->SetGUID(MF_MT_SUBTYPE, MFAudioFormat_PCM);
    made->SetUINT32(MF_MT_AUDIO_NUM_CHANNELS, static_cast<UINT32>(channels_));
    made->SetUINT32(MF_MT_AUDIO_SAMPLES_PER_SECOND, static_cast<UINT32>(rate_));
    made->SetUINT32(MF_MT_AUDIO_BITS_PER_SAMPLE, 16);
    made->SetUINT32(MF_MT_AUDIO_BLOCK_ALIGNMENT, static_cast<UINT32>(channels_ * 2));
    made->SetUINT32(MF_MT_AUDIO_AVG_BYTES_PER_SECOND, static_cast<UINT32>(channels_ * 2 * rate_));
    *type = made;
    return S_OK;
  }
  // Only 16-bit PCM at the stream's own rate and channels is offered; a type
  // that leaves those out takes them from the stream.
  HRESULT STDMETHODCALLTYPE SetCurrentMediaType(DWORD stream, DWORD*, IMFMediaType* type) override {
    if (type == nullptr) return E_POINTER;
    if (!IsAudio(stream)) return MF_E_INVALIDSTREAMNUMBER;
    GUID major{};
    GUID subtype{};
    if (type->GetGUID(MF_MT_MAJOR_TYPE, &major) != S_OK || !(major == MFMediaType_Audio) ||
        type->GetGUID(MF_MT_SUBTYPE, &subtype) != S_OK || !(subtype == MFAudioFormat_PCM))
      return MF_E_INVALIDMEDIATYPE;
    UINT32 value = 0;
    if (type->GetUINT32(MF_MT_AUDIO_BITS_PER_SAMPLE, &value) == S_OK && value != 16) return MF_E_INVALIDMEDIATYPE;
    if (type->GetUINT32(MF_MT_AUDIO_NUM_CHANNELS, &value) == S_OK && value != static_cast<UINT32>(channels_))
      return MF_E_INVALIDMEDIATYPE;
    if (type->GetUINT32(MF_MT_AUDIO_SAMPLES_PER_SECOND, &value) == S_OK && value != static_cast<UINT32>(rate_))
      return MF_E_INVALIDMEDIATYPE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetCurrentPosition(REFGUID format, REFPROPVARIANT position) override {
    if (!(format == GUID_NULL) || position.vt != VT_I8) return E_INVALIDARG;
    const LONGLONG target = std::max<LONGLONG>(position.hVal.QuadPart, 0);
    const AVStream* stream = format_->streams[streamIndex_];
    const std::int64_t timestamp = av_rescale_q(target, AVRational{1, static_cast<int>(kUnitsPerSecond)}, stream->time_base);
    const bool atStart = target == 0 && dataStart_ >= 0 && av_seek_frame(format_, -1, dataStart_, AVSEEK_FLAG_BYTE) >= 0;
    if (!atStart && av_seek_frame(format_, streamIndex_, timestamp, AVSEEK_FLAG_BACKWARD) < 0 &&
        av_seek_frame(format_, streamIndex_, timestamp, AVSEEK_FLAG_BACKWARD | AVSEEK_FLAG_ANY) < 0)
      return E_FAIL;
    avcodec_flush_buffers(decoder_);
    swr_free(&resampler_);
    ended_ = false;
    draining_ = false;
    framesOut_ = -1;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE ReadSample(DWORD stream, DWORD controlFlags, DWORD* actualStream, DWORD* streamFlags,
                                       LONGLONG* timestamp, IMFSample** sample) override {
    if (!IsAudio(stream) || controlFlags != 0) return MF_E_INVALIDSTREAMNUMBER;
    if (sample == nullptr || streamFlags == nullptr) return E_POINTER;
    *sample = nullptr;
    *streamFlags = 0;
    if (actualStream != nullptr) *actualStream = 0;
    if (!selected_) return E_FAIL;
    const int got = NextFrame();
    if (got < 0) return E_FAIL;
    if (got == 0) {
      *streamFlags = MF_SOURCE_READERF_ENDOFSTREAM;
      return S_OK;
    }
    std::vector<BYTE> pcm;
    if (!Convert(&pcm)) return E_FAIL;
    // Times in 100-ns units. The first frame after opening or a seek gives
    // the start; later ones follow on by the samples handed out, so that
    // times always rise with the output even where a stream's own
    // timestamps jump (as they do where an MP3 changes its rate).
    if (framesOut_ < 0) {
      baseTime_ = 0;
      framesOut_ = 0;
      const std::int64_t pts = frame_->best_effort_timestamp;
      if (pts != AV_NOPTS_VALUE) {
        const AVStream* s = format_->streams[streamIndex_];
        baseTime_ = av_rescale_q(pts - (s->start_time != AV_NOPTS_VALUE ? s->start_time : 0), s->time_base,
                                 AVRational{1, static_cast<int>(kUnitsPerSecond)});
      }
    }
    const LONGLONG frames = static_cast<LONGLONG>(pcm.size()) / (channels_ * 2);
    const LONGLONG time = baseTime_ + av_rescale(framesOut_, kUnitsPerSecond, rate_);
    const LONGLONG duration = baseTime_ + av_rescale(framesOut_ + frames, kUnitsPerSecond, rate_) - time;
    framesOut_ += frames;
    av_frame_unref(frame_);
    auto* buffer = new mf::MemoryBuffer(std::move(pcm));
    *sample = new mf::Sample(buffer, time, duration);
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
      duration = av_rescale_q(s->duration, s->time_base, AVRational{1, static_cast<int>(kUnitsPerSecond)});
    else if (format_->duration != AV_NOPTS_VALUE && format_->duration > 0)
      duration = format_->duration * (kUnitsPerSecond / AV_TIME_BASE);
    if (duration < 0) return MF_E_ATTRIBUTENOTFOUND;
    *value = PROPVARIANT{};
    value->vt = VT_UI8;
    value->uhVal.QuadPart = static_cast<ULONGLONG>(duration);
    return S_OK;
  }

 private:
  static bool IsAudio(DWORD stream) { return stream == MF_SOURCE_READER_FIRST_AUDIO_STREAM || stream == 0; }

  // Reads through the byte stream: one asynchronous read, waited for.
  static int ReadPacket(void* opaque, std::uint8_t* buffer, int size) {
    auto* self = static_cast<SourceReader*>(opaque);
    if (self->stream_->BeginRead(buffer, static_cast<ULONG>(size), self->waiter_, nullptr) != S_OK) return AVERROR(EIO);
    IMFAsyncResult* result = self->waiter_->Wait();
    ULONG read = 0;
    const HRESULT ended = self->stream_->EndRead(result, &read);
    result->Release();
    if (ended != S_OK) return AVERROR(EIO);
    return read == 0 ? AVERROR_EOF : static_cast<int>(read);
  }
  static std::int64_t SeekTo(void* opaque, std::int64_t offset, int whence) {
    auto* self = static_cast<SourceReader*>(opaque);
    QWORD position = 0;
    switch (whence & ~AVSEEK_FORCE) {
      case AVSEEK_SIZE:
        return self->stream_->GetLength(&position) == S_OK ? static_cast<std::int64_t>(position) : -1;
      case SEEK_SET:
        return self->stream_->Seek(msoBegin, offset, 0, &position) == S_OK ? static_cast<std::int64_t>(position) : -1;
      case SEEK_CUR:
        return self->stream_->Seek(msoCurrent, offset, 0, &position) == S_OK ? static_cast<std::int64_t>(position)
                                                                              : -1;
      case SEEK_END: {
        QWORD length = 0;
        if (self->stream_->GetLength(&length) != S_OK) return -1;
        return self->stream_->Seek(msoBegin, static_cast<LONGLONG>(length) + offset, 0, &position) == S_OK
                   ? static_cast<std::int64_t>(position)
                   : -1;
      }
      default:
        return -1;
    }
  }

  // 1 with a decoded frame in frame_, 0 at the end, -1 on a failure.
  int NextFrame() {
    for (;;) {
      const int received = avcodec_receive_frame(decoder_, frame_);
      if (received == 0) return 1;
      if (received == AVERROR_EOF) return 0;
      if (received != AVERROR(EAGAIN)) return -1;
      if (draining_) return 0;
      const int read = av_read_frame(format_, packet_);
      if (read < 0) {
        // The end of the input: what the decoder still holds comes out.
        draining_ = true;
        avcodec_send_packet(decoder_, nullptr);
        continue;
      }
      if (packet_->stream_index == streamIndex_) {
        const int sent = avcodec_send_packet(decoder_, packet_);
        // A damaged packet is skipped, as players do.
        (void)sent;
      }
      av_packet_unref(packet_);
    }
  }

  // The frame as interleaved 16-bit samples of the announced layout.
  bool Convert(std::vector<BYTE>* pcm) {
    // A frame of another rate, layout or sample type needs a new converter
    // (MP3 frames may change their rate).
    if (resampler_ != nullptr && (frame_->sample_rate != inRate_ || frame_->format != inFormat_ ||
                                  av_channel_layout_compare(&frame_->ch_layout, &inLayout_) != 0)) {
      // What the old converter still holds is dropped with it: a few samples.
      swr_free(&resampler_);
    }
    if (resampler_ == nullptr) {
      inRate_ = frame_->sample_rate;
      inFormat_ = frame_->format;
      av_channel_layout_uninit(&inLayout_);
      if (av_channel_layout_copy(&inLayout_, &frame_->ch_layout) < 0) return false;
      AVChannelLayout out{};
      av_channel_layout_default(&out, channels_);
      const int made = swr_alloc_set_opts2(&resampler_, &out, AV_SAMPLE_FMT_S16, rate_, &frame_->ch_layout,
                                           static_cast<AVSampleFormat>(frame_->format), frame_->sample_rate, 0, nullptr);
      av_channel_layout_uninit(&out);
      if (made < 0 || swr_init(resampler_) < 0) {
        swr_free(&resampler_);
        return false;
      }
    }
    const int room = swr_get_out_samples(resampler_, frame_->nb_samples);
    if (room < 0) return false;
    pcm->resize(static_cast<std::size_t>(room) * channels_ * 2);
    std::uint8_t* out = pcm->data();
    const int converted =
        swr_convert(resampler_, &out, room, const_cast<const std::uint8_t**>(frame_->extended_data), frame_->nb_samples);
    if (converted < 0) return false;
    pcm->resize(static_cast<std::size_t>(converted) * channels_ * 2);
    return true;
  }

  IMFByteStream* stream_;
  ReadWaiter* waiter_;
  AVIOContext* io_ = nullptr;
  AVFormatContext* format_ = nullptr;
  AVCodecContext* decoder_ = nullptr;
  SwrContext* resampler_ = nullptr;
  AVFrame* frame_ = nullptr;
  AVPacket* packet_ = nullptr;
  int streamIndex_ = -1;
  int inRate_ = 0;                // what the resampler was made for
  int inFormat_ = -1;
  AVChannelLayout inLayout_{};
  std::int64_t dataStart_ = -1;
  int channels_ = 0;
  int rate_ = 0;
  bool selected_ = true;
  bool ended_ = false;
  bool draining_ = false;
  LONGLONG baseTime_ = 0;   // 100-ns units
  LONGLONG framesOut_ = -1;  // frames handed out since baseTime_; -1 before the first

};

}  // namespace

// ---- Mfplat.dll ------------------------------------------------------------------------------------

HRESULT WINAPI MFStartup(ULONG version, DWORD) {
  // Callers built for an older interface version are refused, as the system does.
  return (version >> 16) == (MF_VERSION >> 16) ? S_OK : E_FAIL;
}
HRESULT WINAPI MFShutdown() { return S_OK; }

HRESULT WINAPI MFCreateMediaType(IMFMediaType** mediaType) {
  if (mediaType == nullptr) return E_POINTER;
  *mediaType = new mf::MediaType;
  return S_OK;
}

HRESULT WINAPI MFCreateAttributes(IMFAttributes** attributes, UINT32) {
  if (attributes == nullptr) return E_POINTER;
  *attributes = new mf::AttributeStore;
  return S_OK;
}

HRESULT WINAPI MFCreateAsyncResult(IUnknown* object, IMFAsyncCallback* callback, IUnknown* state,
                                   IMFAsyncResult** asyncResult) {
  if (asyncResult == nullptr) return E_POINTER;
  *asyncResult = new AsyncResult(object, callback, state);
  return S_OK;
}

HRESULT WINAPI MFInvokeCallback(IMFAsyncResult* asyncResult) {
  auto* result = dynamic_cast<AsyncResult*>(asyncResult);
  if (result == nullptr || result->Callback() == nullptr) return E_INVALIDARG;
  return result->Callback()->Invoke(result);
}

HRESULT WINAPI MFCreateWaveFormatExFromMFMediaType(IMFMediaType* mediaType, WAVEFORMATEX** format, UINT32* size,
                                                   UINT32) {
  if (mediaType == nullptr || format == nullptr) return E_POINTER;
  GUID major{};
  GUID subtype{};
  UINT32 channels = 0;
  UINT32 rate = 0;
  UINT32 bits = 0;
  if (mediaType->GetGUID(MF_MT_MAJOR_TYPE, &major) != S_OK || !(major == MFMediaType_Audio) ||
      mediaType->GetGUID(MF_MT_SUBTYPE, &subtype) != S_OK || !(subtype == MFAudioFormat_PCM) ||
      mediaType->GetUINT32(MF_MT_AUDIO_NUM_CHANNELS, &channels) != S_OK ||
      mediaType->GetUINT32(MF_MT_AUDIO_SAMPLES_PER_SECOND, &rate) != S_OK ||
      mediaType->GetUINT32(MF_MT_AUDIO_BITS_PER_SAMPLE, &bits) != S_OK || channels == 0 || channels > 0xFFFF ||
      bits == 0 || bits > 0xFFFF)
    return MF_E_INVALIDMEDIATYPE;
  auto* made = static_cast<WAVEFORMATEX*>(CoTaskMemAlloc(sizeof(WAVEFORMATEX)));
  if (made == nullptr) return E_OUTOFMEMORY;
  made->wFormatTag = WAVE_FORMAT_PCM;
  made->nChannels = static_cast<WORD>(channels);
  made->nSamplesPerSec = rate;
  made->wBitsPerSample = static_cast<WORD>(bits);
  made->nBlockAlign = static_cast<WORD>(channels * bits / 8);
  made->nAvgBytesPerSec = made->nBlockAlign * rate;
  made->cbSize = 0;
  *format = made;
  if (size != nullptr) *size = sizeof(WAVEFORMATEX);
  return S_OK;
}

// ---- Mfreadwrite.dll ----------------------------------------------------------------------------------

// Readers made from a path serve movies: the file's first video stream.
// Sounds come through byte streams.
HRESULT WINAPI MFCreateSourceReaderFromURL(LPCWSTR url, IMFAttributes*, IMFSourceReader** reader) {
  return mf::CreateVideoSourceReader(url, reader);
}

HRESULT WINAPI MFCreateSourceReaderFromByteStream(IMFByteStream* byteStream, IMFAttributes*,
                                                  IMFSourceReader** reader) {
  if (byteStream == nullptr || reader == nullptr) return E_POINTER;
  *reader = nullptr;
  auto* made = new SourceReader(byteStream);
  if (!made->Open()) {
    made->Release();
    return MF_E_UNSUPPORTED_BYTESTREAM_TYPE;
  }
  *reader = made;
  return S_OK;
}

const ModuleDefinition& MfplatModule() {
  static const ProcExport kExports[] = {
      STANDIN_EXPORT(MFStartup, Implemented),
      STANDIN_EXPORT(MFShutdown, Implemented),
      STANDIN_EXPORT(MFCreateMediaType, Implemented),
      STANDIN_EXPORT(MFCreateWaveFormatExFromMFMediaType, Implemented),
      STANDIN_EXPORT(MFCreateAttributes, Implemented),
      STANDIN_EXPORT(MFCreateAsyncResult, Implemented),
      STANDIN_EXPORT(MFInvokeCallback, Implemented),
  };
  static const ModuleDefinition kModule{u"Mfplat.dll", kExports, std::size(kExports)};
  return kModule;
}

const ModuleDefinition& MfreadwriteModule() {
  static const ProcExport kExports[] = {
      STANDIN_EXPORT(MFCreateSourceReaderFromURL, Implemented),
      STANDIN_EXPORT(MFCreateSourceReaderFromByteStream, Implemented),
  };
  static const ModuleDefinition kModule{u"Mfreadwrite.dll", kExports, std::size(kExports)};
  return kModule;
}

}  // namespace standin
