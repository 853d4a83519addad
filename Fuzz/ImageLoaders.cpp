// Image loaders over untrusted files; the first input byte picks the loader
// (own PNG decoder, libpng, BMP, TGA, JPEG, TIFF, DDS, raw
// "BGRA", "DBIM" dumps). A loaded image's every row
// is read to its last byte, so a pixel buffer smaller than the image shows.
#include "DxBaseImage.h"
#include "DxBaseImageLoad.h"
#include "DxFile.h"
#include "FuzzSupport.h"

using namespace GameLib;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const BaseImageLoader loaders[] = {BaseImage_DecodePng, BaseImage_LoadPng,     BaseImage_LoadBmp,
                                     BaseImage_LoadTga,   BaseImage_LoadJpeg,    BaseImage_LoadTiff,
                                     BaseImage_LoadDds,   BaseImage_LoadRawBgra, BaseImage_LoadDump};
  const BaseImageLoader loader = loaders[data[0] % 9];
  MemStream* memory = MemStream_Open(data + 1, static_cast<std::uint32_t>(size - 1));
  StreamData stream{*GetMemStreamFunctions(), memory};
  BASEIMAGE image{};
  const int result = loader(&stream, &image, data[0] >= 128 ? 1 : 0);
  MemStream_Close(memory);
  // Block-compressed images have no rows to walk (their pitch is 0).
  if (result == 0 && image.Pixels != nullptr && image.ColorData.FormatCode == 0) {
    fuzzsupport::Check(image.Width > 0 && image.Height > 0, "a loaded image has a size");
    const std::size_t rowBytes = static_cast<std::size_t>(image.Width) * image.ColorData.PixelBytes;
    fuzzsupport::Check(rowBytes <= static_cast<std::size_t>(image.Pitch), "a row fits its pitch");
    volatile std::uint8_t sink = 0;
    const auto* pixels = static_cast<const std::uint8_t*>(image.Pixels);
    for (std::int32_t y = 0; y < image.Height; ++y) {
      sink = sink ^ pixels[static_cast<std::size_t>(y) * image.Pitch + rowBytes - 1];
    }
  }
  BaseImage_Free(&image);
  return 0;
}
