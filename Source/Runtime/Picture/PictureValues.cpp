/*
 * Answers a query about a picture with one number: the index picks position, size, opacity, angle,
 * zoom, corner, text or movie state, and -1 comes back where the picture has no such value. Moving
 * values pass through InterpolatePicture with the frames left and the total. Position and corners
 * then have the map scroll taken off and the wrap offset added. The mouse-over query instead draws
 * the picture first and tests the mouse against the drawn edges or corners.
 */
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "Runtime/Data/DataVersion.h"
#include "Runtime/Data/NumberConversion.h"
#include "Runtime/Map/GameMap.h"
#include "Runtime/Picture/Picture.h"
#include "Runtime/Picture/PictureDraw.h"
#include "Runtime/Picture/TextGraphics.h"
#include "Runtime/Shell/FrameTiming.h"
#include "Runtime/Shell/GameInput.h"

namespace GameRuntime {

namespace {

enum ValueIndex : std::int32_t {
  kValueX = 0,
  kValueY = 1,
  kValueWidth = 2,
  kValueHeight = 3,
  kValuePattern = 4,
  kValueOpacity = 5,
  kValueAngle = 6,
  kValueZoom = 7,
  kValueMouseOver = 8,
  kValueShown = 9,
  kValueTextRevealed = 10,
  kValueZoomX = 11,
  kValueZoomY = 12,
  kValueFirstCorner = 13,  // x and y of corners 0 to 3 in turn
  kValueLastCorner = 20,
  kValueMoviePosition = 21,
  kValueMovieLength = 22,
};

// A point lies inside a convex polygon when the angles between the rays to
// its corners add up to a full turn; this bound leaves room for rounding.
constexpr double kInsideAngleSum = 6.233185307;
// A paused movie this close to its end counts as at the end.
constexpr std::int32_t kMovieEndSlackMs = 24;

struct Point {
  double x;
  double y;
};

// The polygon must be convex. The modulo closes the ring from the last corner back to the first.
bool InsideByAngles(Point mouse, const Point* corners, int count) {
  double sum = 0.0;
  for (int i = 0; i < count; ++i) {
    const Point a{corners[i].x - mouse.x, corners[i].y - mouse.y};
    const Point b{corners[(i + 1) % count].x - mouse.x, corners[(i + 1) % count].y - mouse.y};
    const double lengths = std::trunc(std::hypot(a.x, a.y)) * std::trunc(std::hypot(b.x, b.y));
    // The mouse on (or within a pixel of) a corner is on the picture.
    if (lengths == 0.0) return true;
    // Whole-pixel lengths can push the quotient past 1: two rays of length 1.9 in the same
    // direction give 3.61 / 1. Without the clamp acos would return NaN and the final comparison
    // would be false.
    sum += std::acos(std::clamp((a.x * b.x + a.y * b.y) / lengths, -1.0, 1.0));
  }
  return sum > kInsideAngleSum;
}

bool InsideBox(Point mouse, double x1, double y1, double x2, double y2) {
  return mouse.x >= std::min(x1, x2) && mouse.x <= std::max(x1, x2) && mouse.y >= std::min(y1, y2) &&
         mouse.y <= std::max(y1, y2);
}

bool MouseOver(Game_Picture& p) {
  if (p.erased) return false;
  // Drawing comes first because the tests below read the drawn edges and corners; an erased
  // picture leaves before it is drawn.
  DrawPicture(p, 0);
  const PictureEffectState& e = p.effects;
  const std::int32_t spin =
      InterpolatePicture(e.spinAngle, e.spinAngleStart, e.spinRemaining, std::max(1, e.spinFrames));
  const double theta =
      PictureRadians(spin + InterpolatePicture(p.angle, p.angleStart, p.remainingFrames, p.totalFrames));
  const Point mouse{static_cast<double>(InputState().mouseX), static_cast<double>(InputState().mouseY)};
  const bool turned = p.freeForm != 0 || theta != 0.0;
  // The exact outline is tested only under this version rule, and only for a turned or free-form
  // picture that is not a window; the rest fall through to an upright box.
  if (DataVersionFollows(DataVersionRule::PictureMouseOverRotated) && !p.isWindow && turned) {
    if (p.freeForm) {
      // Four triangles, each leaving out one corner, cover any quad, also
      // a folded one.
      for (int skip = 0; skip < 4; ++skip) {
        Point triangle[3];
        int n = 0;
        for (int i = 0; i < 4; ++i)
          if (i != skip) triangle[n++] = {p.drawnCornerX[i], p.drawnCornerY[i]};
        if (InsideByAngles(mouse, triangle, 3)) return true;
      }
      return false;
    }
    // Integer division drops the half: edges 10 and 21 give the centre 15, not 15.5.
    const double cx = (TruncateTo<std::int32_t>(p.drawnLeft) + TruncateTo<std::int32_t>(p.drawnRight)) / 2;
    const double cy = (TruncateTo<std::int32_t>(p.drawnTop) + TruncateTo<std::int32_t>(p.drawnBottom)) / 2;
    const double c = std::cos(theta), s = std::sin(theta);
    const Point unturned[4] = {{p.drawnLeft, p.drawnTop},
                               {p.drawnRight, p.drawnTop},
                               {p.drawnRight, p.drawnBottom},
                               {p.drawnLeft, p.drawnBottom}};
    Point turnedCorners[4];
    // Rotation by theta about the centre: at a quarter turn, a corner 10 to the right of the
    // centre moves to 10 below it.
    for (int i = 0; i < 4; ++i)
      turnedCorners[i] = {cx + c * (unturned[i].x - cx) - s * (unturned[i].y - cy),
                          cy + s * (unturned[i].x - cx) + c * (unturned[i].y - cy)};
    return InsideByAngles(mouse, turnedCorners, 4);
  }
  if (p.freeForm) {
    const auto [left, right] = std::minmax_element(p.drawnCornerX, p.drawnCornerX + 4);
    const auto [top, bottom] = std::minmax_element(p.drawnCornerY, p.drawnCornerY + 4);
    return InsideBox(mouse, *left, *top, *right, *bottom);
  }
  return InsideBox(mouse, p.drawnLeft, p.drawnTop, p.drawnRight, p.drawnBottom);
}

// The movie's length in milliseconds; a frame time the movie does not give
// counts as 1 µs.
std::int64_t MovieLength(std::int32_t graph) {
  TextGraphics& calls = CurrentTextGraphics();
  std::int64_t frameTime = calls.GetGraphMovieFrameTime(graph);
  if (frameTime <= 0) frameTime = 1;
  // Microseconds to milliseconds, in 64 bits: 33333 µs times 300 frames gives 9999 ms, while
  // 100000 such frames would pass the 32-bit range before the division.
  return frameTime * calls.GetGraphMovieTotalFrames(graph) / 1000;
}

}  // namespace

std::int32_t Game_Picture::GetCurrentValue(std::int32_t index) {
  const std::int32_t r = remainingFrames, t = totalFrames;
  const Game_Map& map = CurrentMap();
  const std::int32_t scrollX = mapLinked ? ScrollPixel(map.scrollX) : 0;
  const std::int32_t scrollY = mapLinked ? ScrollPixel(map.scrollY) : 0;
  switch (index) {
    case kValueX:
    case kValueY: {
      const bool isX = index == kValueX;
      double position;
      if (freeForm) {
        // The place of a free-form picture is the mean of its corners in whole numbers: 0, 10, 10
        // and 1 add up to 21 and give 5.
        std::int32_t sum = 0;
        for (int i = 0; i < 4; ++i)
          sum = TruncateTo<std::int32_t>(sum + (isX ? InterpolatePicture(cornerX[i], cornerXStart[i], r, t)
                                                    : InterpolatePicture(cornerY[i], cornerYStart[i], r, t)));
        position = sum / 4;
      } else {
        position = isX ? InterpolatePicture(x, xStart, r, t) : InterpolatePicture(y, yStart, r, t);
      }
      return TruncateTo<std::int32_t>(isX ? position - scrollX + wrapOffsetX : position - scrollY + wrapOffsetY);
    }
    // A window's size uses zoomX as it stands, not interpolated as in the zoom queries: splitX 200
    // at zoom 150 gives 300. Other pictures give the cell size without zoom.
    case kValueWidth: return isWindow ? TruncateTo<std::int32_t>(splitX * zoomX / 100.0) : cellWidth;
    case kValueHeight: return isWindow ? TruncateTo<std::int32_t>(splitY * zoomY / 100.0) : cellHeight;
    case kValuePattern: return pattern;
    case kValueOpacity: return InterpolatePicture(opacity, opacityStart, r, t);
    case kValueAngle: return InterpolatePicture(angle, angleStart, r, t);
    case kValueZoom: {
      // One number for two zooms: the horizontal one unless it is exactly 100, then the vertical.
      // 80 by 150 gives 80, 100 by 150 gives 150.
      const double zx = InterpolatePicture(zoomX, zoomXStart, r, t);
      return TruncateTo<std::int32_t>(zx != 100.0 ? zx : InterpolatePicture(zoomY, zoomYStart, r, t));
    }
    case kValueMouseOver: return MouseOver(*this) ? 1 : 0;
    case kValueShown: return erased || (erasing && remainingFrames < 1) ? 0 : 1;
    case kValueTextRevealed: {
      if (!isString) return -1;
      // Done once the reveal has run on for about a frame past the end.
      const double oneFrame = FrameTiming().framesPerUpdate * textBox.speed / 30.0;
      // With framesPerUpdate 1 and speed 240 oneFrame is 8, so 20 bytes of which 4 are uncounted
      // need 23 revealed units, 7 more than the 16 that show everything.
      const double shown = std::trunc(textBox.revealed) + textBox.uncountedBytes - oneFrame + 1.0;
      return shown >= static_cast<double>(textBox.workingText.size()) ? 1 : 0;
    }
    case kValueZoomX: return TruncateTo<std::int32_t>(InterpolatePicture(zoomX, zoomXStart, r, t));
    case kValueZoomY: return TruncateTo<std::int32_t>(InterpolatePicture(zoomY, zoomYStart, r, t));
    case kValueMoviePosition: {
      const std::int64_t length = MovieLength(graph);
      const std::int32_t position = CurrentTextGraphics().TellGraphMovieTime(graph);
      // Only a movie that is not playing snaps to its end: with length 5000, position 4976 gives
      // 5000 and 4975 stays.
      if (moviePlaying == 0 && length > 0 && position >= length - kMovieEndSlackMs)
        return static_cast<std::int32_t>(std::min<std::int64_t>(length, INT32_MAX));
      return position;
    }
    case kValueMovieLength:
      return static_cast<std::int32_t>(std::clamp<std::int64_t>(MovieLength(graph), INT32_MIN, INT32_MAX));
    default: break;
  }
  if (index >= kValueFirstCorner && index <= kValueLastCorner) {
    if (!freeForm) return -1;
    // Even offsets are x, odd ones y: index 16 has offset 3, which is the y of corner 1.
    const int corner = (index - kValueFirstCorner) / 2;
    // Where the corner shows: a linked picture's corners also take the
    // shift the last draw gave it at the seam of a looping map, as its x
    // and y do.
    if ((index - kValueFirstCorner) % 2 == 0)
      return TruncateTo<std::int32_t>(InterpolatePicture(cornerX[corner], cornerXStart[corner], r, t) - scrollX +
                                      wrapOffsetX);
    return TruncateTo<std::int32_t>(InterpolatePicture(cornerY[corner], cornerYStart[corner], r, t) - scrollY +
                                    wrapOffsetY);
  }
  return -1;
}

}  // namespace GameRuntime
