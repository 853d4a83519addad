// Which texel a device pixel shows when its centre lies on a texel border.
//
// Point sampling takes texel floor(u x texture width): a pixel centre that
// lies exactly on a border between two texels shows the one after the
// border in texture order. A draw at a half pixel puts every pixel centre on
// a border. Where the texture runs forward on the screen that is the texel
// which begins at the centre, as the software renderer shows it; where it
// runs backward (mirrored, or turned so that u or v falls to the right or
// downwards) it is the texel before the centre, so one texel shows twice,
// another never, and the pixel on the quad's first edge shows a texel from
// outside the drawn rectangle. The texture coordinates of such a quad are
// moved by a 512th of a pixel against the screen's x and y along each
// falling axis: a tie then goes to the texel that begins there on the
// screen, and no sample moves by more than the distance, far below the
// device's position grid (a 256th of a pixel), so a pixel centre inside
// the quad still samples inside it.
#pragma once

#include <algorithm>
#include <cmath>

#include "../DxGraphics.h"

namespace GameLib {

// `c` holds the corners top-left, top-right, bottom-left and bottom-right
// of a parallelogram, each with x, y on the screen and u, v in the texture.
// Filtered sampling has no ties: its coordinates stay as they are.
template <class Corner>
void Graphics_DeviceTexelTieBreak(Corner c[4]) {
  if (GraphicsDrawState.samplingMode != 0) return;
  constexpr double kStep = 1.0 / 512.0;
  const double ax = c[1].x - c[0].x, ay = c[1].y - c[0].y;
  const double bx = c[2].x - c[0].x, by = c[2].y - c[0].y;
  const double det = ax * by - ay * bx;
  if (!std::isfinite(det) || det == 0.0) return;
  // The change of a texture coordinate per screen pixel in x and y; only
  // the falling parts move it.
  const auto move = [&](double alongTop, double alongLeft) {
    const double perX = (alongTop * by - alongLeft * ay) / det;
    const double perY = (ax * alongLeft - bx * alongTop) / det;
    const double m = kStep * (std::min(perX, 0.0) + std::min(perY, 0.0));
    return std::isfinite(m) ? m : 0.0;
  };
  const double du = move(c[1].u - c[0].u, c[2].u - c[0].u);
  const double dv = move(c[1].v - c[0].v, c[2].v - c[0].v);
  if (du == 0.0 && dv == 0.0) return;
  for (int k = 0; k < 4; ++k) {
    c[k].u = static_cast<float>(c[k].u + du);
    c[k].v = static_cast<float>(c[k].v + dv);
  }
}

}  // namespace GameLib
