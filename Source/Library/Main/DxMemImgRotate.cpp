// Rotated and scaled blit and four-corner blit of the software renderer.
//
// The rotated blit computes the turned corners in float, then either hands a
// mirrored draw to the four-corner blit or walks the destination pixels of
// the turned image's bounding box, mapping each back into the source as a
// signed 32-bit value with 18 bits after the point. The corners, the
// bounding box and the start offsets from the centre are held in 64 bits, so
// that an image turned or scaled far past the target is still cut to the
// draw area as it lies; within 8,191 pixels of the origin they equal their
// 32-bit forms. The walk's own arithmetic wraps at 32 bits, through the
// wrapping helpers. The corners are cut toward zero when they become
// integers; the walk's start and steps are worked out in doubles from the
// pixel centres and rounded, and a value no 32-bit integer holds (infinity
// from a zero scale, NaN) becomes INT32_MIN where the walk takes it.
#include "DxMemImgRotate.h"

#include <algorithm>
#include <new>
#include <utility>
#include <vector>

#include "DxBaseFunc.h"
#include "DxMemImgBltVector.h"
#include "DxMemImgPixelBlend.h"
#include "DxMemImgRotateWalk.h"
#include "DxMemImgTriangle.h"
#include "DxWrapInt.h"

namespace GameLib {

namespace {

constexpr std::int32_t kFixedOne = 1 << kRotateFixedShift;
constexpr float kFixedOneFloat = 262144.0f;

std::int32_t Trunc(float value) { return TruncateDoubleToInt(static_cast<double>(value)); }
// A corner offset cut toward zero in 64 bits. Values past 2^52 fixed-point
// units (2^34 pixels) lie far beyond any target and are held there; NaN
// becomes INT32_MIN as in the 32-bit form.
std::int64_t TruncWide(double value) {
  if (value != value) return INT32_MIN;
  constexpr double kLimit = 4503599627370496.0;  // 2^52
  return static_cast<std::int64_t>(std::clamp(value, -kLimit, kLimit));
}
// Fixed point to whole pixels, rounding toward zero.
std::int64_t ToPixel(std::int64_t fixed) { return fixed / kFixedOne; }

// A point of fixed-point coordinates in 64 bits.
struct WidePoint {
  std::int64_t x;
  std::int64_t y;
};

// A box given in 64 bits, held in the 32-bit range and clipped to the draw
// area and then to the destination. Holding it there changes no clip: the
// area lies within the range. False when nothing is left.
bool ClipWideBox(std::int64_t left, std::int64_t top, std::int64_t right, std::int64_t bottom, const MEMIMG* dest,
                 MemImgRect& box) {
  box = MemImgRect{SaturateToInt32(left), SaturateToInt32(top), SaturateToInt32(right), SaturateToInt32(bottom)};
  MemImg_ClipRect(&box, MemImgRenderState.drawArea);
  if (box.left == box.right || box.top == box.bottom) return false;
  MemImg_ClipRect(&box, MemImgRect{0, 0, dest->width, dest->height});
  return box.left != box.right && box.top != box.bottom;
}

bool Usable(const MEMIMG* image) { return image != nullptr && image->shared != nullptr && image->pixels != nullptr; }

// Row tables of the walk. Sources up to kBuiltInRows rows use the fixed
// tables; a taller source uses a table grown to its height, which is kept
// for later calls until MemImg_ReleaseRotateTables.
constexpr std::int32_t kBuiltInRows = 4096;
const std::uint8_t* gSourceRows[kBuiltInRows];
const std::uint8_t* gBlendRows[kBuiltInRows];
std::vector<const std::uint8_t*> gTallRows;  // source rows, then blend rows

// Points the walk at row tables for `rows` source rows; false when the
// tables for a tall source cannot be allocated.
bool FillRowTables(RotateWalk& walk, const MEMIMG* src, const MEMIMG* blendImage, std::int32_t rows) {
  const std::uint8_t** srcRows = gSourceRows;
  const std::uint8_t** blendRows = gBlendRows;
  if (rows > kBuiltInRows) {
    const std::size_t need = 2 * static_cast<std::size_t>(rows);
    if (gTallRows.size() < need) {
      try {
        gTallRows.resize(need);
      } catch (const std::bad_alloc&) {
        return false;
      }
    }
    srcRows = gTallRows.data();
    blendRows = gTallRows.data() + rows;
  }
  const std::ptrdiff_t srcPitch = src->shared->pitch;
  for (std::int32_t i = 0; i < rows; ++i) srcRows[i] = src->pixels + i * srcPitch;
  walk.srcRows = srcRows;
  walk.blendRows = nullptr;
  if (blendImage != nullptr) {
    // Only the rows that a source position can reach are listed.
    const std::ptrdiff_t blendPitch = blendImage->shared->pitch;
    for (std::int32_t i = 0; i < rows; ++i) blendRows[i] = blendImage->pixels + i * blendPitch;
    walk.blendRows = blendRows;
  }
  return true;
}

RotateLoop SelectLoop(bool is32, PixelBlendMode mode, PixelSource source, bool blend, bool tint, bool alpha,
                      bool trans) {
  switch (mode) {
    case PixelBlendMode::Copy:
    case PixelBlendMode::Mul:
      return is32 ? RotateSelectLoop32CopyMul(mode, source, blend, tint, alpha, trans)
                  : RotateSelectLoop16CopyMul(mode, source, blend, tint, alpha, trans);
    case PixelBlendMode::Alpha:
    case PixelBlendMode::InvSrc:
    case PixelBlendMode::MulAlpha:
      return is32 ? RotateSelectLoop32Mix(mode, source, blend, tint, alpha, trans)
                  : RotateSelectLoop16Mix(mode, source, blend, tint, alpha, trans);
    case PixelBlendMode::Add:
    case PixelBlendMode::Sub:
      return is32 ? RotateSelectLoop32AddSub(mode, source, blend, tint, alpha, trans)
                  : RotateSelectLoop16AddSub(mode, source, blend, tint, alpha, trans);
  }
  return nullptr;
}

}  // namespace

void MemImg_ReleaseRotateTables() { std::vector<const std::uint8_t*>().swap(gTallRows); }

void MemImg_DrawFourCorners(MEMIMG* dest, const MEMIMG* src, const MemImgCorners* corners, std::int32_t transparent,
                            const MEMIMG* blendImage) {
  if (!Usable(dest) || !Usable(src) || corners == nullptr) return;
  const MemImgCorners c = *corners;

  // Bounding box; among equal values the earlier point wins. Widened in 64
  // bits: corners near the ends of the int range must not wrap around.
  std::int64_t minX = c.point[0].x, maxX = c.point[0].x, minY = c.point[0].y, maxY = c.point[0].y;
  for (int i = 1; i < 4; ++i) {
    minX = std::min<std::int64_t>(minX, c.point[i].x);
    maxX = std::max<std::int64_t>(maxX, c.point[i].x);
    minY = std::min<std::int64_t>(minY, c.point[i].y);
    maxY = std::max<std::int64_t>(maxY, c.point[i].y);
  }
  MemImgRect box;
  if (!ClipWideBox(minX - 2, minY - 2, maxX + 4, maxY + 4, dest, box)) return;

  const std::int32_t w = src->width, h = src->height;
  const MemImgTriangleVertex v[4] = {
      {c.point[0].x, c.point[0].y, 0, 0},
      {c.point[1].x, c.point[1].y, w, 0},
      {c.point[2].x, c.point[2].y, 0, h},
      {c.point[3].x, c.point[3].y, w, h},
  };
  // The triangles share the edge between the source's top-right and
  // bottom-left corners; the first draws its pixels.
  MemImg_DrawTexturedTriangle(dest, src, &v[0], transparent, blendImage, 0);
  MemImg_DrawQuadSecondTriangle(dest, src, &v[1], transparent, blendImage, 0, 0, 1);
}

void MemImg_DrawRotated(MEMIMG* dest, const MEMIMG* src, std::int32_t x, std::int32_t y, float angle, float scaleX,
                        float scaleY, std::uint32_t transparent, std::int32_t mirrorX, std::int32_t mirrorY,
                        const MEMIMG* blendImage, std::int32_t subX, std::int32_t subY) {
  if (!Usable(dest) || !Usable(src)) return;
  const MEMIMG_SHARED* ss = src->shared;
  const MEMIMG_SHARED* ds = dest->shared;

  const std::uint32_t t = ss->useTransparentColor != 0 ? transparent : 0u;
  if (ss->format != ds->format || ds->hasPalette == 1 || ds->hasAlpha == 1) return;

  // Sine and cosine of the negated angle (inverse mapping) and of the angle,
  // in fixed point for the walk.
  float sN = 0.0f, cN = 0.0f, s = 0.0f, c = 0.0f;
  SinCosFloat(-angle, &sN, &cN);
  SinCosFloat(angle, &s, &c);
  const std::int32_t sinN = Trunc(sN * kFixedOneFloat);
  const std::int32_t cosN = Trunc(cN * kFixedOneFloat);

  // The turned and scaled corners, in fixed point, from the sine and
  // cosine themselves, in doubles, as the devices place them: through the
  // fixed-point forms, cut to 18 bits, a corner 4,096 pixels from the
  // centre would stand up to 1/32 pixel off, moving the edges and texel
  // borders of the two triangles below (a far or mirrored turn) off those
  // of the devices.
  const std::int32_t W = src->width, H = src->height;
  const std::int64_t X = std::int64_t{x} * kFixedOne + subX, Y = std::int64_t{y} * kFixedOne + subY;
  const double hw = static_cast<double>(static_cast<float>(W) * scaleX * 0.5f);
  const double hh = static_cast<double>(static_cast<float>(H) * scaleY * 0.5f);
  const double fC = static_cast<double>(c) * kFixedOne, fS = static_cast<double>(s) * kFixedOne;
  const std::int64_t kA = TruncWide(fC * hw - fS * hh);
  const std::int64_t kB = TruncWide(fC * hh + fS * hw);
  const std::int64_t kC = TruncWide(fC * hw + fS * hh);
  const std::int64_t kD = TruncWide(fC * hh - fS * hw);
  const WidePoint tl{X - kA, Y - kB};
  const WidePoint tr{X + kC, Y - kD};
  const WidePoint br{X + kA, Y + kB};
  const WidePoint bl{X - kC, Y + kD};

  // The walk below steps the source by per-pixel gradients cut to whole
  // fraction units, which at a scale of thousands move a texel border by
  // pixels across the target, and it holds a source position in 32 bits,
  // which a source 8,192 or more texels on a side overruns. Such a draw,
  // or one with a corner beyond the triangles' 32-bit range, is drawn as
  // two triangles instead, which read the exact texture plane there.
  auto px = [](const WidePoint& p) {
    return MemImgPoint{SaturateToInt32(ToPixel(p.x)), SaturateToInt32(ToPixel(p.y))};
  };
  bool far = W > kMemImgTriangleMaxCoordinate || H > kMemImgTriangleMaxCoordinate;
  for (const WidePoint& p : {tl, tr, br, bl}) {
    const MemImgPoint q = px(p);
    constexpr std::int32_t m = kMemImgTriangleMaxCoordinate;
    far = far || q.x < -m || q.x > m || q.y < -m || q.y > m;
  }
  if (mirrorX != 0 || mirrorY != 0 || far) {
    // Source top-left, top-right, bottom-left and bottom-right.
    WidePoint order[4] = {tl, tr, bl, br};
    if (mirrorX != 0 && mirrorY != 0)
      std::swap(order[0], order[3]), std::swap(order[1], order[2]);
    else if (mirrorX != 0)
      std::swap(order[0], order[1]), std::swap(order[2], order[3]);
    else if (mirrorY != 0)
      std::swap(order[0], order[2]), std::swap(order[1], order[3]);
    const MemImgCorners record{{px(order[0]), px(order[1]), px(order[2]), px(order[3])}};
    // A mirrored draw takes the corners as they are, between pixels, so
    // that it shows the texels the unmirrored walk shows, in reverse; a far
    // one too, so that its triangles read the exact plane through them. A
    // side of odd length at 1:1 is centred on the middle of the centre's
    // pixel, as the walk centres it.
    constexpr std::int64_t kToFine = kFixedOne / kMemImgSubPixels;
    const std::int64_t oddX = (W & 1) != 0 && scaleX == 1.0f ? kFixedOne / 2 : 0;
    const std::int64_t oddY = (H & 1) != 0 && scaleY == 1.0f ? kFixedOne / 2 : 0;
    auto fine = [&](const WidePoint& p) {
      // Fixed point on pixel corners to sub-pixel steps on pixel centres.
      return MemImgFineCorner{((p.x + oddX + kToFine / 2) >> 10) - kMemImgSubPixels / 2,
                              ((p.y + oddY + kToFine / 2) >> 10) - kMemImgSubPixels / 2};
    };
    static_assert(kToFine == 1 << 10);
    const std::int32_t w = src->width, h = src->height;
    const MemImgTriangleVertex first[3] = {{record.point[0].x, record.point[0].y, 0, 0},
                                           {record.point[1].x, record.point[1].y, w, 0},
                                           {record.point[2].x, record.point[2].y, 0, h}};
    const MemImgTriangleVertex second[3] = {{record.point[1].x, record.point[1].y, w, 0},
                                            {record.point[2].x, record.point[2].y, 0, h},
                                            {record.point[3].x, record.point[3].y, w, h}};
    const MemImgFineCorner fineFirst[3] = {fine(order[0]), fine(order[1]), fine(order[2])};
    const MemImgFineCorner fineSecond[3] = {fine(order[1]), fine(order[2]), fine(order[3])};
    MemImg_DrawTexturedTriangleFine(dest, src, first, fineFirst, static_cast<std::int32_t>(t), blendImage);
    MemImg_DrawTexturedTriangleFine(dest, src, second, fineSecond, static_cast<std::int32_t>(t), blendImage);
    return;
  }

  // Per-call choices; each combination is its own loop.
  if (ds->format != MEMIMG_FORMAT_RGB565 && ds->format != MEMIMG_FORMAT_XRGB8888) return;
  const bool is32 = ds->format == MEMIMG_FORMAT_XRGB8888;
  const PixelSource source = ss->hasPalette == 1 ? PixelSource::Palette : PixelSource::Direct;
  if (source == PixelSource::Palette && ss->palette == nullptr) return;
  const MemImgRenderStateData& state = MemImgRenderState;
  const std::int32_t param = std::clamp(state.blendParam, 0, 255);
  const PixelBlendChoice choice = PixelBlend_Choose(state.blendMode, param, source);
  if (!choice.draws) return;
  // The blend image is read at the source's column and row, so it must have
  // one byte per pixel and cover the source.
  if (blendImage != nullptr) {
    if (!Usable(blendImage) || MemImg_BytesPerPixel(blendImage->shared) != 1 || blendImage->width < W ||
        blendImage->height < H) {
      return;
    }
  }
  if (W <= 0 || H <= 0) return;
  const RotateLoop loop = SelectLoop(is32, choice.mode, source, blendImage != nullptr, !MemImg_TintIsOff(state.tint),
                                     source == PixelSource::Direct && ss->hasAlpha == 1, t != 0);
  if (loop == nullptr) return;

  // Bounding box over TL, BL, BR, TR; among equal values the earlier corner
  // wins, so all four at one y leave the smallest and largest y at corner 0.
  const WidePoint pts[4] = {tl, bl, br, tr};
  std::int64_t minX = pts[0].x, maxX = pts[0].x, minY = pts[0].y, maxY = pts[0].y;
  int minYAt = 0, maxYAt = 0;
  for (int i = 1; i < 4; ++i) {
    if (pts[i].x < minX) minX = pts[i].x;
    if (pts[i].x > maxX) maxX = pts[i].x;
    if (pts[i].y < minY) {
      minY = pts[i].y;
      minYAt = i;
    }
    if (pts[i].y > maxY) {
      maxY = pts[i].y;
      maxYAt = i;
    }
  }
  if (minYAt == maxYAt) return;
  // The turned image's whole box, and the part of it the draw area and the
  // target leave. Every corner lies within the triangles' range here, so
  // the whole box fits 32 bits.
  const MemImgRect whole{static_cast<std::int32_t>(ToPixel(minX) - 2), static_cast<std::int32_t>(ToPixel(minY) - 2),
                         static_cast<std::int32_t>(ToPixel(maxX) + 4), static_cast<std::int32_t>(ToPixel(maxY) + 4)};
  MemImgRect box;
  if (!ClipWideBox(whole.left, whole.top, whole.right, whole.bottom, dest, box)) return;

  const std::int32_t rows = box.bottom - box.top;
  const std::int32_t columns = box.right - box.left;

  // Each pixel reads the source under its centre, on the exact map from the
  // centre (with its fraction subX, subY) through the fixed-point sine and
  // cosine: the image's exact middle on the centre pixel's top-left corner,
  // where the devices put it too (for an odd side at twice the size, 2.5
  // texels of 5). A side of odd length at 1:1 turns about its middle texel,
  // which stays on the centre's pixel: its exact middle lies on that
  // pixel's middle, so along that side of the source each pixel reads at
  // its top-left corner, the middle of a texel, in every turn.
  const bool oddWAtOne = (W & 1) != 0 && scaleX == 1.0f;
  const bool oddHAtOne = (H & 1) != 0 && scaleY == 1.0f;
  const double one = kFixedOne;
  const double halfW = W * (one / 2), halfH = H * (one / 2);
  const double cn = cosN, sn = sinN, sx = scaleX, sy = scaleY;
  // The sample point of the box's first pixel, from the centre: along an
  // odd side at 1:1 the pixel's corner, else its centre, for each axis of
  // the source on its own.
  const double cornerX = static_cast<double>(box.left) - static_cast<double>(X) / one;
  const double cornerY = static_cast<double>(box.top) - static_cast<double>(Y) / one;
  const double xu = cornerX + (oddWAtOne ? 0.0 : 0.5), yu = cornerY + (oddWAtOne ? 0.0 : 0.5);
  const double xv = cornerX + (oddHAtOne ? 0.0 : 0.5), yv = cornerY + (oddHAtOne ? 0.0 : 0.5);
  // The steps in whole fraction units, rounded to the nearest: after k
  // pixels and r rows the walk stands within (1 + k + r) / 2 units of the
  // exact map. Each pixel reads a hair right of and below its sample point,
  // as the quad path does, so that a texel border through the point gives
  // the pixel the texel right of or below the border, as the devices give
  // it: a 512th of a pixel, where the devices read it, or more where the
  // walk's own error would reach that far (texels of many pixels), twice
  // that error.
  // A step or a start no integer of its width holds (a zero scale, an
  // image turned about a point far past the 32-bit range) is held as the
  // walk's one value for none, INT32_MIN.
  const auto step = [](double v) {
    if (!(std::fabs(v) < 2147483647.0)) return static_cast<std::uint32_t>(0x80000000u);
    return static_cast<std::uint32_t>(static_cast<std::int32_t>(std::llround(v)));
  };
  const std::uint32_t du = step(cn / sx), dv = step(sn / sy);
  const std::uint32_t duRow = step(-sn / sx), dvRow = step(cn / sy);
  const double reach = (1.0 + rows + columns) / 2.0 + 1.0;
  // Only a turn along the axes puts texel borders through pixel centres;
  // at any other angle a border meets a centre by chance alone, and a hair
  // there would move samples that lie near a border, not on it, away from
  // where the devices read them.
  const bool alongAxes = sinN == 0 || cosN == 0;
  const double hair =
      alongAxes ? std::max(1.0 / 512, 2.0 * reach * std::max(std::fabs(sx), std::fabs(sy)) / one) : 0.0;
  const double uStart = ((xu + hair) * cn - (yu + hair) * sn) / sx + halfW;
  const double vStart = ((yv + hair) * cn + (xv + hair) * sn) / sy + halfH;
  const auto start = [](double v) {
    if (!(std::fabs(v) < 9.0e18)) return static_cast<std::uint32_t>(0x80000000u);
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(std::llround(v)));
  };

  RotateWalk walk{};
  if (!FillRowTables(walk, src, blendImage, H)) return;
  walk.prm = PixelBlend_MakeParams(ss, state.tint, static_cast<std::uint32_t>(param));
  walk.dstPitch = ds->pitch;
  walk.dst = dest->pixels + static_cast<std::ptrdiff_t>(box.top) * walk.dstPitch +
             static_cast<std::ptrdiff_t>(box.left) * (is32 ? 4 : 2);
  walk.rows = rows;
  walk.columns = columns;
  walk.uLimit = static_cast<std::uint64_t>(W) << kRotateFixedShift;
  walk.vLimit = static_cast<std::uint64_t>(H) << kRotateFixedShift;
  walk.u = start(uStart);
  walk.v = start(vStart);
  walk.du = du;
  walk.dv = dv;
  walk.duRow = duRow;
  walk.dvRow = dvRow;
  walk.srcPitch = ss->pitch;
  walk.trimRows = MemImg_VectorLoopsOn();
  walk.vectorRows = source == PixelSource::Direct &&
                    triangle::VecSpansUsable(dest->pixels, ds->pitch, dest->width, dest->height, is32 ? 4 : 2,
                                             src->pixels, ss->pitch, W, H, is32 || ss->hasAlpha == 1 ? 4 : 2);
  loop(walk);
}

}  // namespace GameLib
