// Image to bitmap: 8-bit images keep their palette as the colour table,
// every other format becomes 24-bit blue, green, red rows. Rows of the
// bitmap are padded to 4 bytes; an image whose pitch already matches is
// handed out without a copy.
#include "DxBaseImageDib.h"

#include <cstring>

#include "DxMemory.h"

namespace GameLib {

int BaseImageToBitmap(const BASEIMAGE* image, standin::BITMAPINFO* info, void** bits) {
  std::memset(info, 0, sizeof(standin::BITMAPINFOHEADER));
  standin::BITMAPINFOHEADER& h = info->bmiHeader;
  h.biSize = sizeof(standin::BITMAPINFOHEADER);
  h.biWidth = image->Width;
  h.biHeight = -image->Height;
  h.biPlanes = 1;
  h.biCompression = standin::BI_RGB;
  const ColorData& cd = image->ColorData;
  const std::int64_t width = image->Width;
  const std::int64_t height = image->Height;
  const bool indexed = cd.ColorBits == 8 && cd.ChannelCount == 0;
  const std::int64_t rowBytes = indexed ? width : width * 3;
  const std::int64_t stride = (rowBytes + 3) / 4 * 4;
  h.biBitCount = indexed ? 8 : 24;
  if (indexed) {
    // The palette and the colour table share one layout: blue, green, red,
    // a fourth byte.
    std::memcpy(info->bmiColors, cd.Palette, sizeof(cd.Palette));
  }
  const bool rgb24 = !indexed && cd.ChannelCount == 0 && cd.ColorBits == 24 && cd.RedMask == 0x00FF0000u &&
                     cd.GreenMask == 0x0000FF00u && cd.BlueMask == 0x000000FFu;
  if ((indexed || rgb24) && image->Pitch == stride) {
    *bits = image->Pixels;
    return 0;
  }
  auto* out = static_cast<std::uint8_t*>(DXALLOC(stride * height == 0 ? 1 : stride * height));
  if (out == nullptr) return -1;
  if (indexed || rgb24) {
    for (std::int64_t y = 0; y < height; ++y) {
      std::memcpy(out + y * stride, static_cast<const std::uint8_t*>(image->Pixels) + y * image->Pitch,
                  static_cast<std::size_t>(rowBytes));
    }
  } else if (width > 0 && height > 0) {
    ColorData rgb;
    ColorData_SetRGB24(&rgb);
    const standin::RECT rect{0, 0, image->Width, image->Height};
    // A format the converter cannot read leaves the buffer unwritten, so it
    // gives no bitmap at all.
    if (ConvertPixelFormatBlt(out, static_cast<int>(stride), &rgb, image->Pixels, image->Pitch, &cd, nullptr, 0,
                              nullptr, 0, 0, &rect, 0, 0, 0, 0, 0) < 0) {
      DXFREE(out);
      return -1;
    }
  }
  *bits = out;
  return 1;
}

}  // namespace GameLib
