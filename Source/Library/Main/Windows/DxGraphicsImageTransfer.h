// What both back ends' texture uploads share: the bounds check of a source
// rectangle, the conversion of one face of an image into a texture's CPU
// layout, and the power-of-two sizes the mip staging rounds up to.
#pragma once

#include <cstddef>
#include <cstdint>

#include "../DxBaseImage.h"

namespace GameLib {

// True when `r` is a non-empty rectangle inside the image.
inline bool ImageContainsRect(const BASEIMAGE& image, const standin::RECT& r) {
  return r.left >= 0 && r.top >= 0 && r.left < r.right && r.top < r.bottom && r.right <= image.Width &&
         r.bottom <= image.Height;
}

// Converts the rectangle `source` of face `face` of the image (with its
// alpha image, or null) into `dest` in the texture's layout. The
// transparent colour becomes alpha 0 only when asked, the texture has alpha
// bits and no alpha image comes along. The conversion's result.
inline int ConvertImageFaceToTexture(const BASEIMAGE& image, const BASEIMAGE* alphaImage, int face,
                                     const ColorData* textureColor, int transparent, std::uint32_t transparentColor,
                                     void* dest, int pitch, const standin::RECT& source) {
  const auto* pixels =
      static_cast<const std::uint8_t*>(image.Pixels) + static_cast<std::ptrdiff_t>(face) * image.Height * image.Pitch;
  const std::uint8_t* alphaPixels = nullptr;
  if (alphaImage != nullptr) {
    alphaPixels = static_cast<const std::uint8_t*>(alphaImage->Pixels) +
                  static_cast<std::ptrdiff_t>(face) * alphaImage->Height * alphaImage->Pitch;
  }
  const int transToAlpha = transparent != 0 && textureColor->AlphaWidth != 0 && alphaImage == nullptr ? 1 : 0;
  return ConvertPixelFormatBlt(dest, pitch, textureColor, pixels, image.Pitch, &image.ColorData, alphaPixels,
                               alphaImage != nullptr ? alphaImage->Pitch : 0,
                               alphaImage != nullptr ? &alphaImage->ColorData : nullptr, 0, 0, &source, transToAlpha,
                               transparentColor, 0, 0, 0);
}

// The smallest power of two not below `value` (1 for values up to 1).
inline int SmallestPowerOfTwoAtLeast(int value) {
  int p = 1;
  while (p < value) p <<= 1;
  return p;
}

}  // namespace GameLib
