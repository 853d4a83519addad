// Media Foundation: "Mfplat.dll" with the plain objects and "Mfreadwrite.dll"
// with source readers over FFmpeg (movies by path: VideoSourceReader.cpp).
// The sound reader reads its
// input through the caller's IMFByteStream with asynchronous reads, as the
// system's reader does, and hands out the first audio stream as 16-bit PCM
// at the stream's own rate and channel count.
#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>

#include "Core/BuiltinModules.h"
#include "Ffmpeg/MediaInput.h"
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
    // The result is stored under the lock and stays until it is taken, so a stream that calls back
    // from inside BeginRead, before Wait has begun, is not missed. The added reference keeps the
    // result alive after the callback returns and passes to whoever calls Wait.
    std::lock_guard guard(lock_);
    result->AddRef();
    result_ = result;
    done_.notify_all();
    return S_OK;
  }
  // The finished read's result (one reference for the caller).
  IMFAsyncResult* Wait() {
    std::unique_lock guard(lock_);
    // The predicate covers both a result that is already there and a spurious wake-up. There is no
    // time limit: a read that is accepted but never calls back blocks here for good.
    done_.wait(guard, [&] { return result_ != nullptr; });
    IMFAsyncResult* result = result_;
    // Emptying the slot makes the next Wait block until its own read finishes instead of returning
    // this result again.
    result_ = nullptr;
    return result;
  }

 private:
  std::mutex lock_;
  std::condition_variable done_;
  IMFAsyncResult* result_ = nullptr;
};

// Pulls decoded audio on the caller's thread: ReadSample asks input_ for a frame, which may call
// back into ReadPacket and SeekTo, and pcm_ turns the frame into 16-bit samples. Open must succeed
// before the other stream calls, since they use input_ and pcm_ unchecked. No lock guards the
// decoder or the position counters, so calls must not overlap.
class SourceReader final : public mf::RefCounted<IMFSourceReader> {
 public:
  explicit SourceReader(IMFByteStream* stream) : stream_(stream), waiter_(new ReadWaiter) { stream_->AddRef(); }
  ~SourceReader() override {
    // The input holds a plain pointer to this object and reaches stream_ and waiter_ through its
    // callbacks, so it is torn down while both still exist.
    pcm_.reset();
    input_.reset();
    waiter_->Release();
    stream_->Release();
  }

  bool Open() {
    // The stream is read from its start, wherever the caller left it.
    if (stream_->SetCurrentPosition(0) != S_OK) return false;
    input_ = std::make_unique<ffmpeg::MediaInput>();
    // From here on FFmpeg reads and seeks through the two static callbacks, with this object as
    // their opaque pointer. The decoder exists only once OpenStream has succeeded, which is why
    // the channel count and rate are taken afterwards.
    if (!input_->OpenCustom(this, &SourceReader::ReadPacket, &SourceReader::SeekTo) ||
        !input_->OpenStream(AVMEDIA_TYPE_AUDIO))
      return false;
    channels_ = input_->Decoder()->ch_layout.nb_channels;
    rate_ = input_->Decoder()->sample_rate;
    // Later arithmetic relies on these limits: ReadSample divides by channels_ * 2 and by rate_,
    // so neither may be zero.
    if (channels_ < 1 || channels_ > 8 || rate_ <= 0) return false;
    pcm_ = std::make_unique<ffmpeg::PcmConverter>(channels_, rate_);
    return true;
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
    // The all-streams number is accepted because there is just one stream to switch. Deselecting
    // does not move the position; ReadSample simply fails until the stream is selected again.
    if (!IsAudio(stream) && stream != MF_SOURCE_READER_ALL_STREAMS) return MF_E_INVALIDSTREAMNUMBER;
    selected_ = selected != FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetNativeMediaType(DWORD stream, DWORD index, IMFMediaType** type) override {
    if (!IsAudio(stream)) return MF_E_INVALIDSTREAMNUMBER;
    // There is a single native type, the same as the current one, because the output format always
    // follows the stream.
    if (index != 0) return E_INVALIDARG;
    return GetCurrentMediaType(stream, type);
  }
  HRESULT STDMETHODCALLTYPE GetCurrentMediaType(DWORD stream, IMFMediaType** type) override {
    if (type == nullptr) return E_POINTER;
    if (!IsAudio(stream)) return MF_E_INVALIDSTREAMNUMBER;
    // The new object's own reference goes to the caller, who must release it. The sizes follow
    // from two bytes per sample: stereo at 44100 Hz gives a block of 4 bytes and 176400 bytes per
    // second.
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
    // This only checks the request and stores nothing, since the output format was settled in
    // Open. Major type and subtype must be present and match; the three numeric attributes are
    // compared only where the caller has set them.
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
    // Positions are in 100-ns units and negative ones count as 0. The target is then converted to
    // the stream's time base: 15000000 (1.5 s) becomes 66150 where the base is 1/44100.
    const LONGLONG target = std::max<LONGLONG>(position.hVal.QuadPart, 0);
    const std::int64_t timestamp =
        ffmpeg::Av().av_rescale_q(target, ffmpeg::kHundredNanoseconds, input_->Stream()->time_base);
    // A target of 0 first tries the start of the data and falls back to an ordinary timestamp seek
    // if that fails; other targets go straight to the timestamp seek.
    if (!(target == 0 && input_->SeekToDataStart()) && !input_->Seek(timestamp)) return E_FAIL;
    // Only after a successful seek is the converter's state from the old position dropped. Setting
    // framesOut_ to -1 makes the next ReadSample take its base time from the frame it actually
    // gets, which need not lie exactly at the target.
    pcm_->Reset();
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
    // A negative result is an error, 0 the end of the stream, and a positive one means a frame is
    // ready. The end is reported as S_OK with a null sample, so callers must look at the flags or
    // the sample, not just the return value.
    const int got = input_->NextFrame();
    if (got < 0) return E_FAIL;
    if (got == 0) {
      *streamFlags = MF_SOURCE_READERF_ENDOFSTREAM;
      return S_OK;
    }
    AVFrame* frame = input_->Frame();
    std::vector<BYTE> pcm;
    if (!pcm_->Convert(frame, &pcm)) return E_FAIL;
    // Times in 100-ns units. The first frame after opening or a seek gives
    // the start; later ones follow on by the samples handed out, so that
    // times always rise with the output even where a stream's own
    // timestamps jump (as they do where an MP3 changes its rate).
    if (framesOut_ < 0) {
      baseTime_ = 0;
      framesOut_ = 0;
      const std::int64_t pts = frame->best_effort_timestamp;
      if (pts != AV_NOPTS_VALUE) {
        const AVStream* s = input_->Stream();
        // Times count from the stream's own start. With a base of 1/44100, a start of 1105 and a
        // timestamp of 45205, the difference of 44100 ticks gives 10000000, one second.
        baseTime_ = ffmpeg::Av().av_rescale_q(pts - (s->start_time != AV_NOPTS_VALUE ? s->start_time : 0), s->time_base,
                                              ffmpeg::kHundredNanoseconds);
        // A frame whose head the decoder trimmed (an encoder's delay, an
        // Opus pre-skip) is stamped before the stream's start; what it
        // hands out begins at the start.
        baseTime_ = std::max<LONGLONG>(baseTime_, 0);
      }
    }
    // Counted before the bytes are moved into the buffer below, which leaves the vector without
    // them.
    const LONGLONG frames = static_cast<LONGLONG>(pcm.size()) / (channels_ * 2);
    const LONGLONG time = baseTime_ + ffmpeg::Av().av_rescale(framesOut_, kUnitsPerSecond, rate_);
    // The duration is the rounded end minus the rounded start, so each sample ends exactly where
    // the next begins and rounding never adds up. At 44100 Hz, two blocks of 1152 frames start at
    // 0 and 261224 and the second ends at 522449, giving durations of 261224 and 261225.
    const LONGLONG duration = baseTime_ + ffmpeg::Av().av_rescale(framesOut_ + frames, kUnitsPerSecond, rate_) - time;
    framesOut_ += frames;
    ffmpeg::Av().av_frame_unref(frame);
    auto* buffer = new mf::MemoryBuffer(std::move(pcm));
    *sample = new mf::Sample(buffer, time, duration);
    if (timestamp != nullptr) *timestamp = time;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Flush(DWORD) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetServiceForStream(DWORD, REFGUID, REFIID, LPVOID*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetPresentationAttribute(DWORD stream, REFGUID attribute, PROPVARIANT* value) override {
    if (value == nullptr) return E_POINTER;
    // The duration belongs to the media source as a whole, so it is answered only under that
    // pseudo-stream number. A negative duration from the input means it is not known and is
    // reported as a missing attribute.
    if (stream != MF_SOURCE_READER_MEDIASOURCE || !(attribute == MF_PD_DURATION)) return MF_E_ATTRIBUTENOTFOUND;
    const LONGLONG duration = input_->Duration();
    if (duration < 0) return MF_E_ATTRIBUTENOTFOUND;
    *value = PROPVARIANT{};
    value->vt = VT_UI8;
    value->uhVal.QuadPart = static_cast<ULONGLONG>(duration);
    return S_OK;
  }

 private:
  // Index 0 and the first-audio constant name the same stream; ReadSample reports it as 0.
  static bool IsAudio(DWORD stream) { return stream == MF_SOURCE_READER_FIRST_AUDIO_STREAM || stream == 0; }

  // Reads through the byte stream: one asynchronous read, waited for.
  static int ReadPacket(void* opaque, std::uint8_t* buffer, int size) {
    auto* self = static_cast<SourceReader*>(opaque);
    // If the read is refused, no callback is to be expected, so the function returns without
    // waiting.
    if (self->stream_->BeginRead(buffer, static_cast<ULONG>(size), self->waiter_, nullptr) != S_OK) return AVERROR(EIO);
    IMFAsyncResult* result = self->waiter_->Wait();
    ULONG read = 0;
    const HRESULT ended = self->stream_->EndRead(result, &read);
    result->Release();
    if (ended != S_OK) return AVERROR(EIO);
    // A short read is passed on as it is. Zero bytes must become AVERROR_EOF, because FFmpeg does
    // not take 0 from a read callback as the end of the data.
    return read == 0 ? AVERROR_EOF : static_cast<int>(read);
  }
  static std::int64_t SeekTo(void* opaque, std::int64_t offset, int whence) {
    auto* self = static_cast<SourceReader*>(opaque);
    QWORD position = 0;
    // FFmpeg may add AVSEEK_FORCE to the mode, so it is masked off before the comparison.
    // AVSEEK_SIZE asks for the length and must leave the position alone.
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
        // The target is worked out from the length and sought from the beginning: offset -128 in a
        // stream of 1000 bytes goes to 872.
        return self->stream_->Seek(msoBegin, static_cast<LONGLONG>(length) + offset, 0, &position) == S_OK
                   ? static_cast<std::int64_t>(position)
                   : -1;
      }
      default:
        return -1;
    }
  }

  IMFByteStream* stream_;
  ReadWaiter* waiter_;
  std::unique_ptr<ffmpeg::MediaInput> input_;
  std::unique_ptr<ffmpeg::PcmConverter> pcm_;
  int channels_ = 0;
  int rate_ = 0;
  bool selected_ = true;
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
  // Only results made by this module's own class are accepted; a null pointer or another
  // implementation fails the cast. The callback runs on the calling thread, before this function
  // returns.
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
  // The record comes from the COM task allocator, so the caller frees it with CoTaskMemFree. For
  // PCM, two channels of 16 bits give a block of 4 bytes, and cbSize is 0 because no extra format
  // bytes follow.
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
  // Every failure to open, whether in reading, format detection or the channel limits, gives the
  // same error code. Releasing the half-opened reader also gives back its reference to the byte
  // stream.
  if (!made->Open()) {
    made->Release();
    return MF_E_UNSUPPORTED_BYTESTREAM_TYPE;
  }
  *reader = made;
  return S_OK;
}

const ModuleDefinition& MfplatModule() {
  // The table and the definition pointing into it are both static, so the returned reference stays
  // valid until the program ends.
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
