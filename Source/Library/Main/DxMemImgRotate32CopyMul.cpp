// Rotated-blit loops of 32-bit images in the copy and multiply modes.
#include "DxMemImgRotateWalk.h"

namespace GameLib {

RotateLoop RotateSelectLoop32CopyMul(PixelBlendMode mode, PixelSource source, bool blend, bool tint, bool alpha,
                                     bool trans) {
  return rotate::SelectLoopAmong<true, PixelBlendMode::Copy, PixelBlendMode::Mul>(
      mode, source, blend, tint, alpha, trans);
}

}  // namespace GameLib
