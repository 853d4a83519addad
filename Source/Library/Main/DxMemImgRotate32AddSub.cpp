// Rotated-blit loops of 32-bit images in the saturating add and subtract
// modes.
#include "DxMemImgRotateWalk.h"

namespace GameLib {

RotateLoop RotateSelectLoop32AddSub(PixelBlendMode mode, PixelSource source, bool blend, bool tint, bool alpha,
                                  bool trans) {
  constexpr bool kIs32 = 32 == 32;
  switch (mode) {
    case PixelBlendMode::Add:
      return rotate::SelectLoop<kIs32, PixelBlendMode::Add>(source, blend, tint, alpha, trans);
    case PixelBlendMode::Sub:
      return rotate::SelectLoop<kIs32, PixelBlendMode::Sub>(source, blend, tint, alpha, trans);
    default:
      return nullptr;
  }
}

}  // namespace GameLib
