// Rotated-blit loops of 32-bit images in the modes that move the
// destination toward a colour by the blend parameter: alpha blend, alpha
// blend toward the inverted source, and toward source times destination.
#include "DxMemImgRotateWalk.h"

namespace GameLib {

RotateLoop RotateSelectLoop32Mix(PixelBlendMode mode, PixelSource source, bool blend, bool tint, bool alpha,
                                 bool trans) {
  return rotate::SelectLoopAmong<true, PixelBlendMode::Alpha, PixelBlendMode::InvSrc, PixelBlendMode::MulAlpha>(
      mode, source, blend, tint, alpha, trans);
}

}  // namespace GameLib
