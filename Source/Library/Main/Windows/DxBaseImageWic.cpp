// The last-resort image loader: whatever the platform's imaging component
// decodes. It runs after the built-in loaders, so it only sees images none
// of them took. Six layouts of 24 and 32 bits are copied as the decoder
// gives them; every other pixel format is converted to 32-bit BGRA first.
// The loader always decodes the pixels, even when only the header was asked
// for: the imaging component has no cheaper path worth a second branch.
#include "DxBaseImageWic.h"

#include <cstring>

#include "DxBaseImageLoad.h"
#include "DxMemory.h"
#include "Windows/DxWinAPI.h"
#include "standin/wincodec.h"

namespace GameLib {
namespace {

using namespace standin;

IWICImagingFactory* g_factory = nullptr;
int g_afterBuiltinLoaders = 0;

template <typename T>
void ReleaseAndClear(T*& object) {
  if (object != nullptr) object->Release();
  object = nullptr;
}

// The ColorData of the formats copied without conversion; false for others.
bool ColorDataOf(const GUID& format, ColorData* cd) {
  if (format == GUID_WICPixelFormat32bppBGRA) return ColorData_SetARGB8(cd) == 0;
  if (format == GUID_WICPixelFormat32bppRGBA) return ColorData_SetABGR8(cd) == 0;
  if (format == GUID_WICPixelFormat32bppBGR) return ColorData_SetXRGB8(cd) == 0;
  if (format == GUID_WICPixelFormat32bppRGB)
    return ColorData_SetFromMasks(cd, 32, 0x000000FFu, 0x0000FF00u, 0x00FF0000u, 0, 0, 0, 0) == 0;
  if (format == GUID_WICPixelFormat24bppBGR) return ColorData_SetRGB24(cd) == 0;
  if (format == GUID_WICPixelFormat24bppRGB) return ColorData_SetBGR24(cd) == 0;
  return false;
}

}  // namespace

int BaseImage_InitializeWic() {
  WinAPI_EnsureLoaded();
  g_factory = nullptr;
  if (WinAPIData.CoCreateInstanceFunc != nullptr) {
    void* factory = nullptr;
    if (SUCCEEDED(WinAPIData.CoCreateInstanceFunc(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                                                  IID_IWICImagingFactory, &factory)))
      g_factory = static_cast<IWICImagingFactory*>(factory);
  }
  g_afterBuiltinLoaders = 1;
  return 0;
}

int BaseImage_TerminateWic() {
  ReleaseAndClear(g_factory);
  return 0;
}

void* BaseImage_GetWicFactory() { return g_factory; }

int BaseImage_IsWicAfterBuiltinLoaders() { return g_afterBuiltinLoaders; }

int BaseImage_LoadWic(StreamData* stream, BASEIMAGE* image, int) {
  // The whole image must be at hand in memory: only memory streams are taken.
  if (g_factory == nullptr || stream == nullptr || stream->Functions.Read != GetMemStreamFunctions()->Read)
    return -1;
  const auto* memory = static_cast<const MemStream*>(stream->Stream);
  IWICStream* wicStream = nullptr;
  IWICBitmapDecoder* decoder = nullptr;
  IWICBitmapFrameDecode* frame = nullptr;
  IWICFormatConverter* converter = nullptr;
  auto fail = [&]() {
    if (image->Pixels != nullptr) DXFREE(image->Pixels);
    image->Pixels = nullptr;
    ReleaseAndClear(converter);
    ReleaseAndClear(frame);
    ReleaseAndClear(decoder);
    ReleaseAndClear(wicStream);
    return -1;
  };
  if (FAILED(g_factory->CreateStream(&wicStream)) ||
      FAILED(wicStream->InitializeFromMemory(const_cast<BYTE*>(memory->Data), memory->Size)) ||
      FAILED(g_factory->CreateDecoderFromStream(wicStream, nullptr, WICDecodeMetadataCacheOnDemand, &decoder)) ||
      FAILED(decoder->GetFrame(0, &frame)))
    return fail();
  UINT width = 0, height = 0;
  WICPixelFormatGUID format{};
  if (FAILED(frame->GetSize(&width, &height)) || FAILED(frame->GetPixelFormat(&format))) return fail();
  // Sizes a 32-bit pitch cannot express are refused.
  if (width == 0 || height == 0 || width > 0x7FFFFFFFu / 4 || height > 0x7FFFFFFFu) return fail();
  image->Width = static_cast<std::int32_t>(width);
  image->Height = static_cast<std::int32_t>(height);
  const bool direct = ColorDataOf(format, &image->ColorData);
  if (!direct) ColorData_SetARGB8(&image->ColorData);
  const std::uint64_t pitch = static_cast<std::uint64_t>(image->ColorData.PixelBytes) * width;
  const std::uint64_t bytes = pitch * height;
  if (bytes > 0xFFFFFFFFu) return fail();
  image->Pitch = static_cast<std::int32_t>(pitch);
  image->MipCount = 0;
  image->FaceCount = 0;
  image->Pixels = DXALLOC(bytes);
  if (image->Pixels == nullptr) return fail();
  IWICBitmapSource* source = frame;
  if (!direct) {
    BOOL canConvert = FALSE;
    if (FAILED(g_factory->CreateFormatConverter(&converter)) ||
        FAILED(converter->CanConvert(format, GUID_WICPixelFormat32bppBGRA, &canConvert)) || canConvert == FALSE ||
        FAILED(converter->Initialize(frame, GUID_WICPixelFormat32bppBGRA, WICBitmapDitherTypeErrorDiffusion, nullptr,
                                     0.0, WICBitmapPaletteTypeMedianCut)))
      return fail();
    source = converter;
  }
  if (FAILED(source->CopyPixels(nullptr, static_cast<UINT>(pitch), static_cast<UINT>(bytes),
                                static_cast<BYTE*>(image->Pixels))))
    return fail();
  ReleaseAndClear(converter);
  ReleaseAndClear(frame);
  ReleaseAndClear(decoder);
  ReleaseAndClear(wicStream);
  return 0;
}

void BaseImage_ResetWicForTests() {
  ReleaseAndClear(g_factory);
  g_afterBuiltinLoaders = 0;
}

}  // namespace GameLib
