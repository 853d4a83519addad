// Rotated and scaled blit and four-corner blit of the software renderer.
//
// The rotated blit computes the turned corners in float, then either hands a
// mirrored draw to the four-corner blit or walks the destination pixels of
// the turned image's bounding box, mapping each back into the source as a
// signed 32-bit value with 18 bits after the point. The integer arithmetic
// wraps at 32 bits, through the wrapping helpers. Floats are cut toward zero
// when they become integers, and a value no integer holds (infinity from a
// zero scale, NaN) becomes INT32_MIN.
#include "DxMemImgRotate.h"

#include <algorithm>
#include <new>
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
// Fixed point to whole pixels, rounding toward zero.
std::int32_t ToPixel(std::int32_t fixed) { return fixed / kFixedOne; }

bool Usable(const MEMIMG* image) {
  return image != nullptr && image->shared != nullptr && image->pixels != nullptr;
}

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

// Clips a box to the draw area, then to the destination image (the draw
// area is meant to lie inside the destination, but nothing else ensures
// it). False when nothing is left.
bool ClipBox(MemImgRect& box, const MEMIMG* dest) {
  MemImg_ClipRect(&box, MemImgRenderState.drawArea);
  if (box.left == box.right || box.top == box.bottom) return false;
  MemImg_ClipRect(&box, MemImgRect{0, 0, dest->width, dest->height});
  return box.left != box.right && box.top != box.bottom;
}

}  // namespace

void MemImg_ReleaseRotateTables() { std::vector<const std::uint8_t*>().swap(gTallRows); }

void MemImg_DrawFourCorners(MEMIMG* dest, const MEMIMG* src, const MemImgCorners* corners,
                            std::int32_t transparent, const MEMIMG* blendImage) {
  if (!Usable(dest) || !Usable(src) || corners == nullptr) return;
  const MemImgCorners c = *corners;

  // Bounding box; among equal values the earlier point wins.
  std::int32_t minX = c.point[0].x, maxX = c.point[0].x, minY = c.point[0].y, maxY = c.point[0].y;
  for (int i = 1; i < 4; ++i) {
    if (c.point[i].x < minX) minX = c.point[i].x;
    if (c.point[i].x > maxX) maxX = c.point[i].x;
    if (c.point[i].y < minY) minY = c.point[i].y;
    if (c.point[i].y > maxY) maxY = c.point[i].y;
  }
  MemImgRect box{WrapSub(minX, 2), WrapSub(minY, 2), WrapAdd(maxX, 4), WrapAdd(maxY, 4)};
  if (!ClipBox(box, dest)) return;

  const std::int32_t w = src->width, h = src->height;
  const MemImgTriangleVertex v[4] = {
      {c.point[0].x, c.point[0].y, 0, 0},
      {c.point[1].x, c.point[1].y, w, 0},
      {c.point[2].x, c.point[2].y, 0, h},
      {c.point[3].x, c.point[3].y, w, h},
  };
  // Both triangles contain the edge between the source's top-right and
  // bottom-left corners.
  MemImg_DrawTexturedTriangle(dest, src, &v[0], transparent, blendImage, 0);
  MemImg_DrawTexturedTriangle(dest, src, &v[1], transparent, blendImage, 0);
}

void MemImg_DrawRotated(MEMIMG* dest, const MEMIMG* src, std::int32_t x, std::int32_t y, float angle,
                        float scaleX, float scaleY, std::uint32_t transparent, std::int32_t mirrorX,
                        std::int32_t mirrorY, const MEMIMG* blendImage) {
  if (!Usable(dest) || !Usable(src)) return;
  const MEMIMG_SHARED* ss = src->shared;
  const MEMIMG_SHARED* ds = dest->shared;

  const std::uint32_t t = ss->useTransparentColor != 0 ? transparent : 0u;
  if (ss->format != ds->format || ds->hasPalette == 1 || ds->hasAlpha == 1) return;

  // Sine and cosine of the negated angle (inverse mapping) and of the angle
  // (corners), in fixed point.
  float sN = 0.0f, cN = 0.0f, s = 0.0f, c = 0.0f;
  SinCosFloat(-angle, &sN, &cN);
  SinCosFloat(angle, &s, &c);
  const std::int32_t sinN = Trunc(sN * kFixedOneFloat);
  const std::int32_t cosN = Trunc(cN * kFixedOneFloat);
  const std::int32_t S = Trunc(s * kFixedOneFloat);
  const std::int32_t C = Trunc(c * kFixedOneFloat);

  // The turned and scaled corners, in fixed point.
  const std::int32_t W = src->width, H = src->height;
  const std::int32_t X = WrapMul(x, kFixedOne), Y = WrapMul(y, kFixedOne);
  const float hw = static_cast<float>(W) * scaleX * 0.5f;
  const float hh = static_cast<float>(H) * scaleY * 0.5f;
  const float fC = static_cast<float>(C), fS = static_cast<float>(S);
  const std::int32_t kA = Trunc(fC * hw - fS * hh);
  const std::int32_t kB = Trunc(fC * hh + fS * hw);
  const std::int32_t kC = Trunc(fC * hw + fS * hh);
  const std::int32_t kD = Trunc(fC * hh - fS * hw);
  const MemImgPoint tl{WrapSub(X, kA), WrapSub(Y, kB)};
  const MemImgPoint tr{WrapAdd(X, kC), WrapSub(Y, kD)};
  const MemImgPoint br{WrapAdd(X, kA), WrapAdd(Y, kB)};
  const MemImgPoint bl{WrapSub(X, kC), WrapAdd(Y, kD)};

  if (mirrorX != 0 || mirrorY != 0) {
    auto px = [](const MemImgPoint& p) { return MemImgPoint{ToPixel(p.x), ToPixel(p.y)}; };
    MemImgCorners record;
    if (mirrorX != 0 && mirrorY != 0) record = {{px(br), px(bl), px(tr), px(tl)}};
    else if (mirrorX != 0) record = {{px(tr), px(tl), px(br), px(bl)}};
    else record = {{px(bl), px(br), px(tl), px(tr)}};
    MemImg_DrawFourCorners(dest, src, &record, static_cast<std::int32_t>(t), blendImage);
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
  const RotateLoop loop = SelectLoop(is32, choice.mode, source, blendImage != nullptr,
                                     !MemImg_TintIsOff(state.tint), source == PixelSource::Direct && ss->hasAlpha == 1,
                                     t != 0);
  if (loop == nullptr) return;

  // Steps per destination pixel.
  const std::int32_t du = Trunc(static_cast<float>(C) / scaleX);
  const std::int32_t dv = Trunc(static_cast<float>(sinN) / scaleY);

  // Bounding box over TL, BL, BR, TR; among equal values the earlier corner
  // wins, so all four at one y leave the smallest and largest y at corner 0.
  const MemImgPoint pts[4] = {tl, bl, br, tr};
  std::int32_t minX = pts[0].x, maxX = pts[0].x, minY = pts[0].y, maxY = pts[0].y;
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
  MemImgRect box{WrapSub(ToPixel(minX), 2), WrapSub(ToPixel(minY), 2), WrapAdd(ToPixel(maxX), 4),
                 WrapAdd(ToPixel(maxY), 4)};
  MemImg_ClipRect(&box, state.drawArea);
  if (box.left == box.right || box.top == box.bottom || minYAt == maxYAt) return;
  MemImg_ClipRect(&box, MemImgRect{0, 0, dest->width, dest->height});
  if (box.left == box.right || box.top == box.bottom) return;

  const std::int32_t rows = box.bottom - box.top;
  const std::int32_t columns = box.right - box.left;

  // Source position of the box's first and last row starts.
  const std::int32_t dx = WrapSub(box.left, x), dy = WrapSub(box.top, y), dyEnd = WrapSub(box.bottom, y);
  const std::int32_t halfW = WrapMul(W / 2, kFixedOne), halfH = WrapMul(H / 2, kFixedOne);
  const std::int32_t uTop =
      WrapAdd(Trunc(static_cast<float>(WrapSub(WrapMul(dx, cosN), WrapMul(dy, sinN))) / scaleX), halfW);
  const std::int32_t vTop =
      WrapAdd(Trunc(static_cast<float>(WrapAdd(WrapMul(dy, cosN), WrapMul(dx, sinN))) / scaleY), halfH);
  const std::int32_t uEnd =
      WrapAdd(Trunc(static_cast<float>(WrapSub(WrapMul(dx, cosN), WrapMul(dyEnd, sinN))) / scaleX), halfW);
  const std::int32_t vEnd =
      WrapAdd(Trunc(static_cast<float>(WrapAdd(WrapMul(dyEnd, cosN), WrapMul(dx, sinN))) / scaleY), halfH);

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
  walk.u = static_cast<std::uint32_t>(uTop);
  walk.v = static_cast<std::uint32_t>(vTop);
  walk.du = static_cast<std::uint32_t>(du);
  walk.dv = static_cast<std::uint32_t>(dv);
  walk.duRow = static_cast<std::uint32_t>(WrapSub(uEnd, uTop) / rows);
  walk.dvRow = static_cast<std::uint32_t>(WrapSub(vEnd, vTop) / rows);
  walk.srcPitch = ss->pitch;
  walk.trimRows = MemImg_VectorLoopsOn();
  walk.vectorRows = source == PixelSource::Direct &&
                    triangle::VecSpansUsable(dest->pixels, ds->pitch, dest->width, dest->height, is32 ? 4 : 2,
                                             src->pixels, ss->pitch, W, H, is32 || ss->hasAlpha == 1 ? 4 : 2);
  loop(walk);
}

}  // namespace GameLib
