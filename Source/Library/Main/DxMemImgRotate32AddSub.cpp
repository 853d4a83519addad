// Rotated-blit loops of 32-bit images in the saturating add and subtract
// modes.
#include "DxMemImgRotateWalk.h"

namespace GameLib {

RotateLoop RotateSelectLoop32AddSub(PixelBlendMode mode, PixelSource source, bool blend, bool tint, bool alpha,
                                    bool trans) {
  return rotate::SelectLoopAmong<true, PixelBlendMode::Add, PixelBlendMode::Sub>(
      mode, source, blend, tint, alpha, trans);
}

}  // namespace GameLib
