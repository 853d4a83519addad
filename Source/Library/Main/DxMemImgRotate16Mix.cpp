// Rotated-blit loops of 16-bit images in the modes that move the
// destination toward a colour by the blend parameter: alpha blend, alpha
// blend toward the inverted source, and toward source times destination.
#include "DxMemImgRotateWalk.h"

namespace GameLib {

RotateLoop RotateSelectLoop16Mix(PixelBlendMode mode, PixelSource source, bool blend, bool tint, bool alpha,
                               bool trans) {
  constexpr bool kIs32 = 16 == 32;
  switch (mode) {
    case PixelBlendMode::Alpha:
      return rotate::SelectLoop<kIs32, PixelBlendMode::Alpha>(source, blend, tint, alpha, trans);
    case PixelBlendMode::InvSrc:
      return rotate::SelectLoop<kIs32, PixelBlendMode::InvSrc>(source, blend, tint, alpha, trans);
    case PixelBlendMode::MulAlpha:
      return rotate::SelectLoop<kIs32, PixelBlendMode::MulAlpha>(source, blend, tint, alpha, trans);
    default:
      return nullptr;
  }
}

}  // namespace GameLib
