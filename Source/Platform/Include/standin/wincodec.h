// Imaging-component-shaped declarations of the stand-in: the factory that
// makes streams, decoders and format converters, and the bitmap sources they
// hand out. Only the methods the library calls are declared.
#pragma once

#include "standin/ole32.h"
#include "standin/types.h"

namespace standin {

using WICPixelFormatGUID = GUID;
using REFWICPixelFormatGUID = const GUID&;

// The last two fields are extents, not the right and bottom edges: X = 10 with Width = 20 covers
// columns 10 to 29.
struct WICRect {
  INT X;
  INT Y;
  INT Width;
  INT Height;
};

// Chooses when a decoder reads metadata: as it is asked for, or all at once when the decoder is
// created. The fixed DWORD base keeps the enum at the width of a DWORD argument.
enum WICDecodeOptions : DWORD {
  WICDecodeMetadataCacheOnDemand = 0,
  WICDecodeMetadataCacheOnLoad = 1,
};
enum WICBitmapDitherType : DWORD {
  WICBitmapDitherTypeNone = 0,
  WICBitmapDitherTypeErrorDiffusion = 8,
};
enum WICBitmapPaletteType : DWORD {
  WICBitmapPaletteTypeCustom = 0,
  WICBitmapPaletteTypeMedianCut = 1,
};

// These codes all have their top bit set, so as a signed HRESULT they are negative and a test for
// less than zero catches them. The cast makes that change of sign explicit.
inline constexpr HRESULT WINCODEC_ERR_WRONGSTATE = static_cast<HRESULT>(0x88982F04u);
inline constexpr HRESULT WINCODEC_ERR_VALUEOUTOFRANGE = static_cast<HRESULT>(0x88982F05u);
inline constexpr HRESULT WINCODEC_ERR_NOTINITIALIZED = static_cast<HRESULT>(0x88982F0Cu);
inline constexpr HRESULT WINCODEC_ERR_COMPONENTNOTFOUND = static_cast<HRESULT>(0x88982F50u);
inline constexpr HRESULT WINCODEC_ERR_UNSUPPORTEDPIXELFORMAT = static_cast<HRESULT>(0x88982F80u);
inline constexpr HRESULT WINCODEC_ERR_INSUFFICIENTBUFFER = static_cast<HRESULT>(0x88982F8Cu);

// {CACAF262-9370-4615-A13B-9F5539DA4C0A}
inline constexpr CLSID CLSID_WICImagingFactory = {
    0xCACAF262, 0x9370, 0x4615, {0xA1, 0x3B, 0x9F, 0x55, 0x39, 0xDA, 0x4C, 0x0A}};
// {EC5EC8A9-C395-4314-9C77-54D7A935FF70}
inline constexpr IID IID_IWICImagingFactory = {
    0xEC5EC8A9, 0xC395, 0x4314, {0x9C, 0x77, 0x54, 0xD7, 0xA9, 0x35, 0xFF, 0x70}};
// {135FF860-22B7-4DDF-B0F6-218F4F299A43}
inline constexpr IID IID_IWICStream = {0x135FF860, 0x22B7, 0x4DDF, {0xB0, 0xF6, 0x21, 0x8F, 0x4F, 0x29, 0x9A, 0x43}};
// {9EDDE9E7-8DEE-47EA-99DF-E6FAF2ED44BF}
inline constexpr IID IID_IWICBitmapDecoder = {
    0x9EDDE9E7, 0x8DEE, 0x47EA, {0x99, 0xDF, 0xE6, 0xFA, 0xF2, 0xED, 0x44, 0xBF}};
// {00000120-A8F2-4877-BA0A-FD2B6645FB94}
inline constexpr IID IID_IWICBitmapSource = {
    0x00000120, 0xA8F2, 0x4877, {0xBA, 0x0A, 0xFD, 0x2B, 0x66, 0x45, 0xFB, 0x94}};
// {3B16811B-6A43-4EC9-A813-3D930C13B940}
inline constexpr IID IID_IWICBitmapFrameDecode = {
    0x3B16811B, 0x6A43, 0x4EC9, {0xA8, 0x13, 0x3D, 0x93, 0x0C, 0x13, 0xB9, 0x40}};
// {00000301-A8F2-4877-BA0A-FD2B6645FB94}
inline constexpr IID IID_IWICFormatConverter = {
    0x00000301, 0xA8F2, 0x4877, {0xBA, 0x0A, 0xFD, 0x2B, 0x66, 0x45, 0xFB, 0x94}};

// Pixel formats: most share one base and differ in their last byte.
constexpr GUID WicPixelFormat(BYTE last) {
  // Only the last of the sixteen bytes varies: WicPixelFormat(0x0F) gives
  // {6FDDC324-4E03-4BFE-B185-3D77768DC90F}. Being constexpr, it lets the formats below be
  // compile-time constants.
  return GUID{0x6FDDC324, 0x4E03, 0x4BFE, {0xB1, 0x85, 0x3D, 0x77, 0x76, 0x8D, 0xC9, last}};
}
// Pixels of this format are palette indexes, not colours, so they mean nothing without the
// palette.
inline constexpr GUID GUID_WICPixelFormat8bppIndexed = WicPixelFormat(0x04);
inline constexpr GUID GUID_WICPixelFormat8bppGray = WicPixelFormat(0x08);
inline constexpr GUID GUID_WICPixelFormat24bppBGR = WicPixelFormat(0x0C);
inline constexpr GUID GUID_WICPixelFormat24bppRGB = WicPixelFormat(0x0D);
// Takes four bytes a pixel like the BGRA format, but the fourth is padding and must not be read as
// alpha.
inline constexpr GUID GUID_WICPixelFormat32bppBGR = WicPixelFormat(0x0E);
// Channel names follow byte order in memory: blue first, alpha last. Read as a little-endian
// 32-bit value, a pixel is therefore 0xAARRGGBB.
inline constexpr GUID GUID_WICPixelFormat32bppBGRA = WicPixelFormat(0x0F);
// {F5C7AD2D-6A8D-43DD-A7A8-A29935261AE9}
inline constexpr GUID GUID_WICPixelFormat32bppRGBA = {
    0xF5C7AD2D, 0x6A8D, 0x43DD, {0xA7, 0xA8, 0xA2, 0x99, 0x35, 0x26, 0x1A, 0xE9}};
// {D98C6B95-3EFE-47D6-BB25-EB1748AB0CF1}
inline constexpr GUID GUID_WICPixelFormat32bppRGB = {
    0xD98C6B95, 0x3EFE, 0x47D6, {0xBB, 0x25, 0xEB, 0x17, 0x48, 0xAB, 0x0C, 0xF1}};

// Stays an incomplete type, which is enough for passing a pointer or null to the converter's
// Initialize.
class IWICPalette;

// A byte stream; here only the imaging stream derives from it.
class IStream : public IUnknown {
 protected:
  // Protected, so code holding an interface pointer cannot delete through it; a reference is given
  // back with Release. The other interfaces here do the same.
  ~IStream() = default;
};

class IWICStream : public IStream {
 public:
  // The stream reads the caller's memory, which must outlive it.
  virtual HRESULT STDMETHODCALLTYPE InitializeFromMemory(BYTE* buffer, DWORD size) = 0;

 protected:
  ~IWICStream() = default;
};

// Anything pixels can be pulled from. Decoded frames and converters share this base, so a
// converter can take a frame, or another converter, as its source.
class IWICBitmapSource : public IUnknown {
 public:
  // Size and format together tell the caller how large a buffer CopyPixels needs: 100 x 50 pixels
  // at 32 bits take a stride of 400 and 20000 bytes.
  virtual HRESULT STDMETHODCALLTYPE GetSize(UINT* width, UINT* height) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetPixelFormat(WICPixelFormatGUID* format) = 0;
  // Rows of the rectangle (the whole image when null) at `stride` bytes.
  virtual HRESULT STDMETHODCALLTYPE CopyPixels(const WICRect* rect, UINT stride, UINT bufferSize, BYTE* buffer) = 0;

 protected:
  ~IWICBitmapSource() = default;
};

class IWICBitmapFrameDecode : public IWICBitmapSource {
 protected:
  ~IWICBitmapFrameDecode() = default;
};

class IWICBitmapDecoder : public IUnknown {
 public:
  virtual HRESULT STDMETHODCALLTYPE GetFrameCount(UINT* count) = 0;
  // Frames count from 0, so the index must be below the count from GetFrameCount; a still image
  // has just frame 0.
  virtual HRESULT STDMETHODCALLTYPE GetFrame(UINT index, IWICBitmapFrameDecode** frame) = 0;

 protected:
  ~IWICBitmapDecoder() = default;
};

class IWICFormatConverter : public IWICBitmapSource {
 public:
  // Must succeed before the converter is used as a source, since it sets where pixels come from
  // and their new format. The palette and alpha threshold matter for indexed destinations; for
  // others the palette can be null.
  virtual HRESULT STDMETHODCALLTYPE Initialize(IWICBitmapSource* source, REFWICPixelFormatGUID destination,
                                               WICBitmapDitherType dither, IWICPalette* palette,
                                               double alphaThresholdPercent, WICBitmapPaletteType paletteType) = 0;
  // The answer comes in `canConvert`, while the HRESULT only tells whether the question could be
  // answered, so check both.
  virtual HRESULT STDMETHODCALLTYPE CanConvert(REFWICPixelFormatGUID source, REFWICPixelFormatGUID destination,
                                               BOOL* canConvert) = 0;

 protected:
  ~IWICFormatConverter() = default;
};

// The usual path runs CreateStream, InitializeFromMemory, CreateDecoderFromStream, GetFrame, then
// a converter's Initialize and CopyPixels. Each object made is released by the caller.
class IWICImagingFactory : public IUnknown {
 public:
  // The stream must already be initialized, because the decoder is picked by looking at its data.
  // `preferredVendor` may be null for no preference.
  virtual HRESULT STDMETHODCALLTYPE CreateDecoderFromStream(IStream* stream, const GUID* preferredVendor,
                                                            WICDecodeOptions options,
                                                            IWICBitmapDecoder** decoder) = 0;
  virtual HRESULT STDMETHODCALLTYPE CreateFormatConverter(IWICFormatConverter** converter) = 0;
  // The new stream has no data behind it until InitializeFromMemory is called.
  virtual HRESULT STDMETHODCALLTYPE CreateStream(IWICStream** stream) = 0;

 protected:
  ~IWICImagingFactory() = default;
};

}  // namespace standin
