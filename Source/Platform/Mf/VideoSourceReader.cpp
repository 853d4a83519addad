// The source reader that Media Foundation makes from a file path, over
// FFmpeg: it hands out the first video stream of the file as planar 4:2:0
// frames (IYUV: the Y plane, then U, then V, rows packed) with their times
// in 100-ns units, and names the samples' range in its types. Movies play through it; sounds come through byte
// streams (MediaFoundationModules.cpp).
#include <algorithm>
#include <cstring>

#include "Core/PathResolver.h"
#include "Ffmpeg/MediaInput.h"
#include "Mf/MfObjects.h"
#include "Mf/VideoSourceReader.h"

namespace standin::mf {

namespace {

UINT64 Pair(std::uint64_t high, std::uint64_t low) { return high << 32 | (low & 0xFFFFFFFFu); }

class VideoSourceReader final : public RefCounted<IMFSourceReader> {
 public:
  bool Open(const std::string& hostPath) {
    if (!input_.OpenPath(hostPath) || !input_.OpenStream(AVMEDIA_TYPE_VIDEO)) return false;
    width_ = input_.Decoder()->width;
    height_ = input_.Decoder()->height;
    if (width_ < 2 || height_ < 2 || width_ > 16384 || height_ > 16384) return false;
    const AVStream* stream = input_.Stream();
    rate_ = stream->avg_frame_rate.num > 0 && stream->avg_frame_rate.den > 0 ? stream->avg_frame_rate
                                                                              : stream->r_frame_rate;
    if (rate_.num <= 0 || rate_.den <= 0) rate_ = AVRational{30, 1};
    aspect_ = stream->sample_aspect_ratio.num > 0 && stream->sample_aspect_ratio.den > 0
                  ? stream->sample_aspect_ratio
                  : AVRational{1, 1};
    startTime_ = input_.StartTime();
    // The platform's reader delivers IYUV only where a decoder of the
    // stream puts out 8-bit YUV; its first picture tells (and is handed
    // out again by the first read). A stream in any other format, or one
    // whose first picture does not decode, refuses the type.
    deliversIyuv_ = input_.PeekFrame() == 1 && ffmpeg::IsPlanarYuv8(input_.Frame()->format);
    // The samples keep the stream's range, which the types name.
    fullRange_ = deliversIyuv_ && ffmpeg::IsFullRange(input_.Frame());
    return true;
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
    made->SetUINT32(MF_MT_VIDEO_NOMINAL_RANGE, fullRange_ ? MFNominalRange_0_255 : MFNominalRange_16_235);
    *type = made;
    return S_OK;
  }
  // Only IYUV at the stream's own size is offered, and only for streams
  // that decode to 8-bit YUV.
  HRESULT STDMETHODCALLTYPE SetCurrentMediaType(DWORD stream, DWORD*, IMFMediaType* type) override {
    if (type == nullptr) return E_POINTER;
    if (!IsVideo(stream)) return MF_E_INVALIDSTREAMNUMBER;
    if (!deliversIyuv_) return MF_E_INVALIDMEDIATYPE;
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
    const std::int64_t timestamp =
        ffmpeg::Av().av_rescale_q(target, ffmpeg::kHundredNanoseconds, input_.Stream()->time_base) + startTime_;
    // To the key frame at or before the target; the caller drops the
    // frames before the one it wants, as the system's reader leaves it to.
    if (!input_.Seek(timestamp)) return E_FAIL;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE ReadSample(DWORD stream, DWORD controlFlags, DWORD* actualStream, DWORD* streamFlags,
                                       LONGLONG* timestamp, IMFSample** sample) override {
    if (!IsVideo(stream) || controlFlags != 0) return MF_E_INVALIDSTREAMNUMBER;
    if (sample == nullptr || streamFlags == nullptr) return E_POINTER;
    *sample = nullptr;
    *streamFlags = 0;
    if (actualStream != nullptr) *actualStream = 0;
    const int got = input_.NextFrame();
    if (got < 0) return E_FAIL;
    if (got == 0) {
      *streamFlags = MF_SOURCE_READERF_ENDOFSTREAM;
      return S_OK;
    }
    std::vector<BYTE> planes;
    const bool converted = ffmpeg::FrameToPlanar420(input_.Frame(), width_, height_, false, &planes);
    AVFrame* frame = input_.Frame();
    LONGLONG time = 0;
    if (frame->best_effort_timestamp != AV_NOPTS_VALUE)
      time = ffmpeg::Av().av_rescale_q(frame->best_effort_timestamp - startTime_, input_.Stream()->time_base,
                                       ffmpeg::kHundredNanoseconds);
    ffmpeg::Av().av_frame_unref(frame);
    if (!converted) return E_FAIL;
    const LONGLONG duration =
        ffmpeg::Av().av_rescale_q(1, AVRational{rate_.den, rate_.num}, ffmpeg::kHundredNanoseconds);
    *sample = new Sample(new MemoryBuffer(std::move(planes)), time, duration);
    if (timestamp != nullptr) *timestamp = time;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Flush(DWORD) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetServiceForStream(DWORD, REFGUID, REFIID, LPVOID*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetPresentationAttribute(DWORD stream, REFGUID attribute, PROPVARIANT* value) override {
    if (value == nullptr) return E_POINTER;
    if (stream != MF_SOURCE_READER_MEDIASOURCE || !(attribute == MF_PD_DURATION)) return MF_E_ATTRIBUTENOTFOUND;
    const LONGLONG duration = input_.Duration();
    if (duration < 0) return MF_E_ATTRIBUTENOTFOUND;
    *value = PROPVARIANT{};
    value->vt = VT_UI8;
    value->uhVal.QuadPart = static_cast<ULONGLONG>(duration);
    return S_OK;
  }

 private:
  static bool IsVideo(DWORD stream) { return stream == MF_SOURCE_READER_FIRST_VIDEO_STREAM || stream == 0; }

  ffmpeg::MediaInput input_;
  int width_ = 0;
  int height_ = 0;
  AVRational rate_{0, 1};
  AVRational aspect_{1, 1};
  std::int64_t startTime_ = 0;
  bool deliversIyuv_ = false;
  bool fullRange_ = false;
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
