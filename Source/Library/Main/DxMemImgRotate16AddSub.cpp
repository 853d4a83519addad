// Rotated-blit loops of 16-bit images in the saturating add and subtract
// modes.
#include "DxMemImgRotateWalk.h"

namespace GameLib {

RotateLoop RotateSelectLoop16AddSub(PixelBlendMode mode, PixelSource source, bool blend, bool tint, bool alpha,
                                    bool trans) {
  return rotate::SelectLoopAmong<false, PixelBlendMode::Add, PixelBlendMode::Sub>(
      mode, source, blend, tint, alpha, trans);
}

}  // namespace GameLib
