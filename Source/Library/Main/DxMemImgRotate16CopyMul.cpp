// Rotated-blit loops of 16-bit images in the copy and multiply modes.
#include "DxMemImgRotateWalk.h"

namespace GameLib {

RotateLoop RotateSelectLoop16CopyMul(PixelBlendMode mode, PixelSource source, bool blend, bool tint, bool alpha,
                                   bool trans) {
  constexpr bool kIs32 = 16 == 32;
  switch (mode) {
    case PixelBlendMode::Copy:
      return rotate::SelectLoop<kIs32, PixelBlendMode::Copy>(source, blend, tint, alpha, trans);
    case PixelBlendMode::Mul:
      return rotate::SelectLoop<kIs32, PixelBlendMode::Mul>(source, blend, tint, alpha, trans);
    default:
      return nullptr;
  }
}

}  // namespace GameLib
