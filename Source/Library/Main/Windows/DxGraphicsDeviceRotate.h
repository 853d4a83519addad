// Where a device's rotated graph draw puts the graph: the screen position
// of its centre (whole coordinates on pixel edges; a device whose pixel
// centres lie on whole coordinates moves it by -0.5), the centre in graph
// pixels, and two switches. The exact and the fast rotated draws of both
// devices share it, so one call lights the same pixels on each.
//
// Under point sampling a graph of odd width or height is centred on the
// middle of its pixel, as the software renderer centres it (its middle
// texel on the pixel of the position), and an even side on the pixel edge;
// every edge of a quarter turn then lies on a pixel edge and every texel
// shows once.
#pragma once

#include <cmath>

namespace GameLib {

struct DeviceRotatedPlacement {
  float x = 0, y = 0;
  float centreX = 0, centreY = 0;
  bool snap = false;       // pull whole-coordinate edges back half a pixel
  bool symmetric = false;  // the lower corners mirror the upper ones
};

inline DeviceRotatedPlacement Graphics_DeviceRotatedPlacement(int x, int y, float xf, float yf, double scale, int width,
                                                              int height, float widthF, float heightF,
                                                              int samplingMode) {
  DeviceRotatedPlacement p;
  p.centreX = static_cast<float>(width) * 0.5f;
  p.centreY = static_cast<float>(height) * 0.5f;
  if (samplingMode != 0) {
    // Filtered sampling: the exact centre at the exact position.
    p.x = xf;
    p.y = yf;
    p.centreX = widthF * 0.5f;
    p.centreY = heightF * 0.5f;
    p.symmetric = true;
  } else if (std::fabs(xf - static_cast<float>(x)) >= 0.00001f || std::fabs(yf - static_cast<float>(y)) >= 0.00001f) {
    // A fractional position under point sampling is drawn from the centre
    // of its pixel; edges that land on whole coordinates are pulled back
    // later (the snap).
    p.x = static_cast<float>(x) + 0.5f;
    p.y = static_cast<float>(y) + 0.5f;
    p.snap = true;
  } else if (scale != 1.0) {
    p.x = static_cast<float>(x);
    p.y = static_cast<float>(y);
    p.symmetric = true;
  } else {
    const bool oddWidth = (width & 1) != 0, oddHeight = (height & 1) != 0;
    p.x = static_cast<float>(x);
    p.y = static_cast<float>(y);
    if (oddWidth && oddHeight) {
      // Odd both ways: the middle texel's centre on the pixel's centre.
      p.x += 0.5f;
      p.y += 0.5f;
      p.symmetric = true;
    } else if (!oddWidth && !oddHeight) {
      p.centreX = static_cast<float>(width / 2);
      p.centreY = static_cast<float>(height / 2);
    } else {
      // One odd side: its centre moves half a texel up or left so that it
      // stays on texel edges.
      if (oddWidth) p.centreX -= 0.5f;
      if (oddHeight) p.centreY -= 0.5f;
    }
  }
  return p;
}

// Whether two corner coordinates of a turned graph lie within 0.01 of each
// other: the edge between them runs along a pixel row or column.
inline bool Graphics_TurnedCornersNear(float a, float b) {
  return a == b || (a >= b - 0.01f && a < b + 0.01f) || (b >= a - 0.01f && b < a + 0.01f);
}

// Whether a corner coordinate lies within a thousandth of a whole number.
inline bool Graphics_TurnedCornerOnWholeNumber(float a) {
  const float f = std::fabs(a - std::trunc(a));
  return f < 0.001f || f > 0.999f;
}

}  // namespace GameLib
