// The imaging component over FFmpeg's image decoders.
//
// A stream wraps the caller's memory. Creating a decoder probes that memory
// for an image container (GIF, ICO and the single-image "_pipe" readers:
// PPM, PGM, PCX, WebP, QOI, SGI, XPM and the rest) and decodes its first
// frame at once; anything that is not a still image (sound, movies) is
// refused. The frame shows its pixels in the form nearest to FFmpeg's: the
// six 24- and 32-bit layouts as they are, palette and grey images as 8-bit
// indexed and grey (which need the format converter), and the other forms
// (grey with alpha, the ARGB orders, planar YUV) already turned into 32-bit
// BGRA by the frame. The converter turns any frame into 32-bit BGRA.
#include "Wic/WicImaging.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string_view>
#include <vector>

#include "Audio/ComObject.h"
#include "Ffmpeg/Libraries.h"

namespace standin {

namespace {

template <typename Interface>
using Object = ComObject<Interface>;

// Decoded pixels: rows of `pitch` bytes, top row first, in `format`.
struct Pixels {
  int width = 0;
  int height = 0;
  GUID format{};
  int bytesPerPixel = 0;
  std::vector<std::uint8_t> data;
  std::uint32_t palette[256] = {};  // 0xAARRGGBB, for 8bppIndexed

  std::size_t Pitch() const { return static_cast<std::size_t>(width) * static_cast<std::size_t>(bytesPerPixel); }
};

// Copies `rect` of `pixels` (in `bytesPerPixel` units) into the caller's buffer.
HRESULT CopyRect(const std::vector<std::uint8_t>& data, int width, int height, int bytesPerPixel, const WICRect* rect,
                 UINT stride, UINT bufferSize, BYTE* buffer) {
  const WICRect whole{0, 0, width, height};
  const WICRect r = rect != nullptr ? *rect : whole;
  if (buffer == nullptr) return E_INVALIDARG;
  if (r.X < 0 || r.Y < 0 || r.Width < 0 || r.Height < 0 || r.X + r.Width > width || r.Y + r.Height > height)
    return E_INVALIDARG;
  const std::size_t rowBytes = static_cast<std::size_t>(r.Width) * static_cast<std::size_t>(bytesPerPixel);
  if (stride < rowBytes) return E_INVALIDARG;
  if (r.Height > 0 && static_cast<std::uint64_t>(stride) * (r.Height - 1) + rowBytes > bufferSize)
    return WINCODEC_ERR_INSUFFICIENTBUFFER;
  const std::size_t pitch = static_cast<std::size_t>(width) * static_cast<std::size_t>(bytesPerPixel);
  for (int y = 0; y < r.Height; ++y)
    std::memcpy(buffer + static_cast<std::size_t>(y) * stride,
                data.data() + static_cast<std::size_t>(r.Y + y) * pitch + static_cast<std::size_t>(r.X) * bytesPerPixel,
                rowBytes);
  return S_OK;
}

// ---- Decoding the first frame -------------------------------------------------------

std::uint8_t Clamp(int v) { return static_cast<std::uint8_t>(std::clamp(v, 0, 255)); }

// One frame in FFmpeg's form into `out`; false for forms not read here.
bool TakeFrame(const AVFrame* frame, Pixels* out) {
  const int w = frame->width, h = frame->height;
  out->width = w;
  out->height = h;
  auto sized = [&](const GUID& format, int bytes) {
    out->format = format;
    out->bytesPerPixel = bytes;
    out->data.assign(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * bytes, 0);
  };
  auto copyRows = [&](int bytes) {
    for (int y = 0; y < h; ++y)
      std::memcpy(out->data.data() + static_cast<std::size_t>(y) * w * bytes,
                  frame->data[0] + static_cast<std::ptrdiff_t>(y) * frame->linesize[0],
                  static_cast<std::size_t>(w) * bytes);
  };
  auto put = [&](int x, int y, int r, int g, int b, int a) {
    std::uint8_t* p = out->data.data() + (static_cast<std::size_t>(y) * w + x) * 4;
    p[0] = Clamp(b);
    p[1] = Clamp(g);
    p[2] = Clamp(r);
    p[3] = Clamp(a);
  };
  const auto format = static_cast<AVPixelFormat>(frame->format);
  switch (format) {
    case AV_PIX_FMT_BGRA: sized(GUID_WICPixelFormat32bppBGRA, 4); copyRows(4); return true;
    case AV_PIX_FMT_RGBA: sized(GUID_WICPixelFormat32bppRGBA, 4); copyRows(4); return true;
    case AV_PIX_FMT_BGR0: sized(GUID_WICPixelFormat32bppBGR, 4); copyRows(4); return true;
    case AV_PIX_FMT_RGB0: sized(GUID_WICPixelFormat32bppRGB, 4); copyRows(4); return true;
    case AV_PIX_FMT_BGR24: sized(GUID_WICPixelFormat24bppBGR, 3); copyRows(3); return true;
    case AV_PIX_FMT_RGB24: sized(GUID_WICPixelFormat24bppRGB, 3); copyRows(3); return true;
    case AV_PIX_FMT_GRAY8: sized(GUID_WICPixelFormat8bppGray, 1); copyRows(1); return true;
    case AV_PIX_FMT_PAL8:
      sized(GUID_WICPixelFormat8bppIndexed, 1);
      copyRows(1);
      std::memcpy(out->palette, frame->data[1], sizeof out->palette);  // 0xAARRGGBB in native order
      return true;
    case AV_PIX_FMT_YA8:
    case AV_PIX_FMT_ARGB:
    case AV_PIX_FMT_ABGR:
    case AV_PIX_FMT_0RGB:
    case AV_PIX_FMT_0BGR:
      sized(GUID_WICPixelFormat32bppBGRA, 4);
      for (int y = 0; y < h; ++y) {
        const std::uint8_t* row = frame->data[0] + static_cast<std::ptrdiff_t>(y) * frame->linesize[0];
        for (int x = 0; x < w; ++x) {
          if (format == AV_PIX_FMT_YA8) {
            put(x, y, row[x * 2], row[x * 2], row[x * 2], row[x * 2 + 1]);
            continue;
          }
          const std::uint8_t* p = row + x * 4;
          if (format == AV_PIX_FMT_ARGB) put(x, y, p[1], p[2], p[3], p[0]);
          if (format == AV_PIX_FMT_ABGR) put(x, y, p[3], p[2], p[1], p[0]);
          if (format == AV_PIX_FMT_0RGB) put(x, y, p[1], p[2], p[3], 255);
          if (format == AV_PIX_FMT_0BGR) put(x, y, p[3], p[2], p[1], 255);
        }
      }
      return true;
    case AV_PIX_FMT_YUV420P:
    case AV_PIX_FMT_YUVJ420P:
    case AV_PIX_FMT_YUVA420P: {
      // BT.601 in 16.16 fixed point; the full-range form skips the 16..235 step.
      const bool full = format == AV_PIX_FMT_YUVJ420P;
      sized(GUID_WICPixelFormat32bppBGRA, 4);
      for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
          const int Y = frame->data[0][y * frame->linesize[0] + x];
          const int U = frame->data[1][(y / 2) * frame->linesize[1] + x / 2] - 128;
          const int V = frame->data[2][(y / 2) * frame->linesize[2] + x / 2] - 128;
          const int A = format == AV_PIX_FMT_YUVA420P ? frame->data[3][y * frame->linesize[3] + x] : 255;
          const int c = full ? Y * 65536 : (Y - 16) * 76309;
          const int r = (c + (full ? 91881 : 104597) * V + 32768) >> 16;
          const int g = (c - (full ? 22554 : 25675) * U - (full ? 46802 : 53279) * V + 32768) >> 16;
          const int b = (c + (full ? 116130 : 132201) * U + 32768) >> 16;
          put(x, y, r, g, b, A);
        }
      }
      return true;
    }
    default: return false;
  }
}

// Containers of still images only.
bool IsImageContainer(const AVInputFormat* format) {
  const std::string_view name = format->name;
  if (name == "gif" || name == "ico") return true;
  return name.size() > 5 && name.substr(name.size() - 5) == "_pipe";
}

struct MemoryReader {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t position = 0;

  static int Read(void* opaque, std::uint8_t* buffer, int size) {
    auto* self = static_cast<MemoryReader*>(opaque);
    const std::size_t left = self->size - self->position;
    if (left == 0) return AVERROR_EOF;
    const std::size_t count = std::min<std::size_t>(left, static_cast<std::size_t>(size));
    std::memcpy(buffer, self->data + self->position, count);
    self->position += count;
    return static_cast<int>(count);
  }
  static std::int64_t Seek(void* opaque, std::int64_t offset, int whence) {
    auto* self = static_cast<MemoryReader*>(opaque);
    if ((whence & AVSEEK_SIZE) != 0) return static_cast<std::int64_t>(self->size);
    std::int64_t base = 0;
    switch (whence & ~AVSEEK_FORCE) {
      case SEEK_SET: base = 0; break;
      case SEEK_CUR: base = static_cast<std::int64_t>(self->position); break;
      case SEEK_END: base = static_cast<std::int64_t>(self->size); break;
      default: return -1;
    }
    const std::int64_t target = base + offset;
    if (target < 0 || target > static_cast<std::int64_t>(self->size)) return -1;
    self->position = static_cast<std::size_t>(target);
    return target;
  }
};

// Decodes the first frame of the image in memory. False when the memory
// holds no still image FFmpeg reads, or the frame is in a form not read here,
// or FFmpeg's libraries cannot be opened.
bool DecodeFirstFrame(const std::uint8_t* data, std::size_t size, Pixels* out) {
  if (data == nullptr || size == 0 || !ffmpeg::LoadLibraries()) return false;
  MemoryReader reader{data, size};
  constexpr int kIoBytes = 4096;
  auto* ioBuffer = static_cast<std::uint8_t*>(ffmpeg::Av().av_malloc(kIoBytes));
  if (ioBuffer == nullptr) return false;
  AVIOContext* io = ffmpeg::Av().avio_alloc_context(ioBuffer, kIoBytes, 0, &reader, &MemoryReader::Read, nullptr,
                                                    &MemoryReader::Seek);
  if (io == nullptr) {
    ffmpeg::Av().av_free(ioBuffer);
    return false;
  }
  AVFormatContext* format = nullptr;
  AVCodecContext* codec = nullptr;
  AVPacket* packet = ffmpeg::Av().av_packet_alloc();
  AVFrame* frame = ffmpeg::Av().av_frame_alloc();
  bool done = false;
  const AVInputFormat* input = nullptr;
  if (packet != nullptr && frame != nullptr &&
      ffmpeg::Av().av_probe_input_buffer2(io, &input, "", nullptr, 0, 0) >= 0 && input != nullptr &&
      IsImageContainer(input) && (format = ffmpeg::Av().avformat_alloc_context()) != nullptr) {
    format->pb = io;
    format->flags |= AVFMT_FLAG_CUSTOM_IO;
    if (ffmpeg::Av().avformat_open_input(&format, nullptr, input, nullptr) < 0)
      format = nullptr;  // freed by the failure
  }
  int streamIndex = -1;
  if (format != nullptr) {
    for (unsigned i = 0; i < format->nb_streams; ++i)
      if (format->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
        streamIndex = static_cast<int>(i);
        break;
      }
  }
  if (streamIndex >= 0) {
    const AVCodecParameters* parameters = format->streams[streamIndex]->codecpar;
    const AVCodec* decoder = ffmpeg::Av().avcodec_find_decoder(parameters->codec_id);
    if (decoder != nullptr && (codec = ffmpeg::Av().avcodec_alloc_context3(decoder)) != nullptr &&
        (ffmpeg::Av().avcodec_parameters_to_context(codec, parameters) < 0 ||
         ffmpeg::Av().avcodec_open2(codec, decoder, nullptr) < 0))
      ffmpeg::Av().avcodec_free_context(&codec);
  }
  if (codec != nullptr) {
    bool flushed = false;
    while (!done) {
      const int received = ffmpeg::Av().avcodec_receive_frame(codec, frame);
      if (received == 0) {
        done = frame->width > 0 && frame->height > 0 && TakeFrame(frame, out);
        break;
      }
      if (received != AVERROR(EAGAIN) || flushed) break;
      const int read = ffmpeg::Av().av_read_frame(format, packet);
      if (read < 0) {
        ffmpeg::Av().avcodec_send_packet(codec, nullptr);
        flushed = true;
        continue;
      }
      if (packet->stream_index == streamIndex) ffmpeg::Av().avcodec_send_packet(codec, packet);
      ffmpeg::Av().av_packet_unref(packet);
    }
  }
  ffmpeg::Av().avcodec_free_context(&codec);
  if (format != nullptr) ffmpeg::Av().avformat_close_input(&format);
  ffmpeg::Av().av_frame_free(&frame);
  ffmpeg::Av().av_packet_free(&packet);
  ffmpeg::Av().av_freep(&io->buffer);
  ffmpeg::Av().avio_context_free(&io);
  return done;
}

// ---- The objects ---------------------------------------------------------------------

class Stream final : public Object<IWICStream> {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    return Answer(iid, {IID_IUnknown, IID_IWICStream}, object);
  }
  HRESULT STDMETHODCALLTYPE InitializeFromMemory(BYTE* buffer, DWORD size) override {
    if (buffer == nullptr) return E_INVALIDARG;
    if (data_ != nullptr) return WINCODEC_ERR_WRONGSTATE;
    data_ = buffer;
    size_ = size;
    return S_OK;
  }
  const BYTE* Data() const { return data_; }
  DWORD Size() const { return size_; }

 private:
  const BYTE* data_ = nullptr;
  DWORD size_ = 0;
};

class Frame final : public Object<IWICBitmapFrameDecode> {
 public:
  explicit Frame(Pixels pixels) : pixels_(std::move(pixels)) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    return Answer(iid, {IID_IUnknown, IID_IWICBitmapSource, IID_IWICBitmapFrameDecode}, object);
  }
  HRESULT STDMETHODCALLTYPE GetSize(UINT* width, UINT* height) override {
    if (width == nullptr || height == nullptr) return E_INVALIDARG;
    *width = static_cast<UINT>(pixels_.width);
    *height = static_cast<UINT>(pixels_.height);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetPixelFormat(WICPixelFormatGUID* format) override {
    if (format == nullptr) return E_INVALIDARG;
    *format = pixels_.format;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE CopyPixels(const WICRect* rect, UINT stride, UINT bufferSize, BYTE* buffer) override {
    return CopyRect(pixels_.data, pixels_.width, pixels_.height, pixels_.bytesPerPixel, rect, stride, bufferSize,
                    buffer);
  }
  const Pixels& Data() const { return pixels_; }

 private:
  Pixels pixels_;
};

class Decoder final : public Object<IWICBitmapDecoder> {
 public:
  explicit Decoder(Pixels pixels) : pixels_(std::move(pixels)) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    return Answer(iid, {IID_IUnknown, IID_IWICBitmapDecoder}, object);
  }
  // The first frame is the one decoded.
  HRESULT STDMETHODCALLTYPE GetFrameCount(UINT* count) override {
    if (count == nullptr) return E_INVALIDARG;
    *count = 1;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetFrame(UINT index, IWICBitmapFrameDecode** frame) override {
    if (frame == nullptr) return E_INVALIDARG;
    *frame = nullptr;
    if (index != 0) return WINCODEC_ERR_VALUEOUTOFRANGE;
    *frame = new (std::nothrow) Frame(pixels_);
    return *frame != nullptr ? S_OK : E_OUTOFMEMORY;
  }

 private:
  Pixels pixels_;
};

bool IsKnownFormat(const GUID& format) {
  for (const GUID& known : {GUID_WICPixelFormat32bppBGRA, GUID_WICPixelFormat32bppRGBA, GUID_WICPixelFormat32bppBGR,
                            GUID_WICPixelFormat32bppRGB, GUID_WICPixelFormat24bppBGR, GUID_WICPixelFormat24bppRGB,
                            GUID_WICPixelFormat8bppIndexed, GUID_WICPixelFormat8bppGray})
    if (format == known) return true;
  return false;
}

// Converts frames of this stand-in into 32-bit BGRA, the one target here.
class Converter final : public Object<IWICFormatConverter> {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    return Answer(iid, {IID_IUnknown, IID_IWICBitmapSource, IID_IWICFormatConverter}, object);
  }
  HRESULT STDMETHODCALLTYPE CanConvert(REFWICPixelFormatGUID source, REFWICPixelFormatGUID destination,
                                       BOOL* canConvert) override {
    if (canConvert == nullptr) return E_INVALIDARG;
    *canConvert = IsKnownFormat(source) && destination == GUID_WICPixelFormat32bppBGRA ? TRUE : FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Initialize(IWICBitmapSource* source, REFWICPixelFormatGUID destination,
                                       WICBitmapDitherType, IWICPalette*, double, WICBitmapPaletteType) override {
    if (source == nullptr) return E_INVALIDARG;
    if (initialised_) return WINCODEC_ERR_WRONGSTATE;
    if (!(destination == GUID_WICPixelFormat32bppBGRA)) return WINCODEC_ERR_UNSUPPORTEDPIXELFORMAT;
    // Only this stand-in's frames are read: their pixels are at hand.
    void* asFrame = nullptr;
    if (FAILED(source->QueryInterface(IID_IWICBitmapFrameDecode, &asFrame))) return E_INVALIDARG;
    auto* frame = static_cast<Frame*>(static_cast<IWICBitmapFrameDecode*>(asFrame));
    const Pixels& in = frame->Data();
    width_ = in.width;
    height_ = in.height;
    data_.assign(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_) * 4, 0);
    for (std::size_t i = 0; i < static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_); ++i) {
      const std::uint8_t* p = in.data.data() + i * static_cast<std::size_t>(in.bytesPerPixel);
      std::uint8_t* q = data_.data() + i * 4;
      std::uint8_t b = 0, g = 0, r = 0, a = 255;
      const GUID& f = in.format;
      if (f == GUID_WICPixelFormat32bppBGRA) { b = p[0]; g = p[1]; r = p[2]; a = p[3]; }
      else if (f == GUID_WICPixelFormat32bppRGBA) { r = p[0]; g = p[1]; b = p[2]; a = p[3]; }
      else if (f == GUID_WICPixelFormat32bppBGR || f == GUID_WICPixelFormat24bppBGR) { b = p[0]; g = p[1]; r = p[2]; }
      else if (f == GUID_WICPixelFormat32bppRGB || f == GUID_WICPixelFormat24bppRGB) { r = p[0]; g = p[1]; b = p[2]; }
      else if (f == GUID_WICPixelFormat8bppGray) { r = g = b = p[0]; }
      else if (f == GUID_WICPixelFormat8bppIndexed) {
        const std::uint32_t c = in.palette[p[0]];
        a = static_cast<std::uint8_t>(c >> 24);
        r = static_cast<std::uint8_t>(c >> 16);
        g = static_cast<std::uint8_t>(c >> 8);
        b = static_cast<std::uint8_t>(c);
      }
      q[0] = b;
      q[1] = g;
      q[2] = r;
      q[3] = a;
    }
    frame->Release();
    initialised_ = true;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetSize(UINT* width, UINT* height) override {
    if (!initialised_) return WINCODEC_ERR_NOTINITIALIZED;
    if (width == nullptr || height == nullptr) return E_INVALIDARG;
    *width = static_cast<UINT>(width_);
    *height = static_cast<UINT>(height_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetPixelFormat(WICPixelFormatGUID* format) override {
    if (!initialised_) return WINCODEC_ERR_NOTINITIALIZED;
    if (format == nullptr) return E_INVALIDARG;
    *format = GUID_WICPixelFormat32bppBGRA;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE CopyPixels(const WICRect* rect, UINT stride, UINT bufferSize, BYTE* buffer) override {
    if (!initialised_) return WINCODEC_ERR_NOTINITIALIZED;
    return CopyRect(data_, width_, height_, 4, rect, stride, bufferSize, buffer);
  }

 private:
  bool initialised_ = false;
  int width_ = 0;
  int height_ = 0;
  std::vector<std::uint8_t> data_;
};

class Factory final : public Object<IWICImagingFactory> {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    return Answer(iid, {IID_IUnknown, IID_IWICImagingFactory}, object);
  }
  HRESULT STDMETHODCALLTYPE CreateStream(IWICStream** stream) override {
    if (stream == nullptr) return E_INVALIDARG;
    *stream = new (std::nothrow) Stream;
    return *stream != nullptr ? S_OK : E_OUTOFMEMORY;
  }
  HRESULT STDMETHODCALLTYPE CreateFormatConverter(IWICFormatConverter** converter) override {
    if (converter == nullptr) return E_INVALIDARG;
    *converter = new (std::nothrow) Converter;
    return *converter != nullptr ? S_OK : E_OUTOFMEMORY;
  }
  HRESULT STDMETHODCALLTYPE CreateDecoderFromStream(IStream* stream, const GUID*, WICDecodeOptions,
                                                    IWICBitmapDecoder** decoder) override {
    if (decoder == nullptr) return E_INVALIDARG;
    *decoder = nullptr;
    if (stream == nullptr) return E_INVALIDARG;
    void* asStream = nullptr;
    if (FAILED(stream->QueryInterface(IID_IWICStream, &asStream))) return E_INVALIDARG;
    auto* memory = static_cast<Stream*>(static_cast<IWICStream*>(asStream));
    Pixels pixels;
    const bool decoded = DecodeFirstFrame(memory->Data(), memory->Size(), &pixels);
    memory->Release();
    if (!decoded) return WINCODEC_ERR_COMPONENTNOTFOUND;
    *decoder = new (std::nothrow) Decoder(std::move(pixels));
    return *decoder != nullptr ? S_OK : E_OUTOFMEMORY;
  }
};

}  // namespace

HRESULT CreateWicImagingFactory(REFIID iid, void** object) {
  auto* factory = new (std::nothrow) Factory;
  if (factory == nullptr) return E_OUTOFMEMORY;
  const HRESULT result = factory->QueryInterface(iid, object);
  factory->Release();
  return result;
}

}  // namespace standin
