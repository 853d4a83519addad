// Blend modes that the software renderer's kernels do not draw themselves
// (-1, 5, 6, 7, 9 and 12-32), drawn on the software renderer as the device back
// ends draw them, through the blend table both devices share; and the
// reading of one source pixel that this and the other software draw steps
// share.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>

#include "DxMemImg.h"

namespace GameLib {

// One pixel of an image as 8-bit channels. Its alpha is the image's own, 0
// where its colour key matches, else 255; a one-channel image reads as
// grey.
struct SoftTexel {
  std::uint32_t r, g, b, a;
};
SoftTexel SoftBlend_ReadTexel(const MEMIMG& image, int x, int y);

// One kernel call of a draw: into `to`, from `image` (null for a shape)
// with transparency flag `trans`, or in `colour` (a shape).
using SoftBlendDraw = std::function<void(MEMIMG* to, const MEMIMG* image, int trans, std::uint32_t colour)>;

// The target pixels a draw may write: `bounds` (null: every pixel) within
// the target and the render state's draw area. Left == right or top ==
// bottom when none is left.
// MemImg_ClipRect on values: the rectangles of a draw stay in registers
// rather than going through memory a field at a time.
inline MemImgRect SoftBlend_Clipped(MemImgRect r, const MemImgRect& clip) {
  const auto clamp = [](std::int32_t v, std::int32_t lo, std::int32_t hi) { return v < lo ? lo : (v > hi ? hi : v); };
  const std::int32_t right = r.right < r.left ? r.left : r.right, bottom = r.bottom < r.top ? r.top : r.bottom;
  return MemImgRect{clamp(r.left, clip.left, clip.right), clamp(r.top, clip.top, clip.bottom),
                    clamp(right, clip.left, clip.right), clamp(bottom, clip.top, clip.bottom)};
}
inline MemImgRect SoftBlend_DrawBox(const MEMIMG& target, const MemImgRect* bounds) {
  const MemImgRect whole{0, 0, target.width, target.height};
  return SoftBlend_Clipped(SoftBlend_Clipped(bounds != nullptr ? *bounds : whole, whole), MemImgRenderState.drawArea);
}

// A scratch image in a format of its own that holds the pixels of one box
// of the target alone. Its view takes the target's coordinates, so a kernel
// that draws into the view with the draw area set to the box writes the
// pixels it would write into a blank image of the target's size, in a
// buffer of the box's size. Each slot keeps its buffer for the next draw.
//
// The same serves an image a draw reads: `OpenPart` holds only the part of
// an image of `width` x `height` that the draw can reach, and its view has
// the whole image's size, so a kernel reads it as it would read the whole
// image while touching only that part.
enum class SoftScratchSlot {
  TableNumbers,
  TableRows,
  TestLit,
  TestBefore,
  NumberedTexels,
  NumberedRows,
  TestMap,
  MergedGraph,
  OpaqueGraph,
  Count
};
class SoftScratch {
 public:
  // False when the buffer cannot be had; the box must not be empty.
  bool Open(const MemImgRect& box, std::int32_t format, SoftScratchSlot slot);
  // As Open, for the part `part` of an image of `width` x `height`, with an
  // alpha channel in its pixels when `alpha` is set.
  bool OpenPart(const MemImgRect& part, std::int32_t width, std::int32_t height, std::int32_t format, bool alpha,
                SoftScratchSlot slot);
  // A slot never opened has nothing to release (most draws open none).
  ~SoftScratch() {
    if (image_.marker == MEMIMG_MARKER) MemImg_Release(&image_);
  }
  SoftScratch() = default;
  SoftScratch(const SoftScratch&) = delete;
  SoftScratch& operator=(const SoftScratch&) = delete;
  // The view in target coordinates; only the box's pixels are there.
  MEMIMG* View() { return &view_; }
  // The box's pixels as an image of their own (the box's top-left at 0, 0).
  MEMIMG* Image() { return &image_; }

 private:
  MEMIMG image_{};
  MEMIMG view_{};
};
// Frees the slots' buffers.
void SoftScratch_ReleaseAll();

// Sets the render state's draw area to a box for as long as it lives.
class SoftDrawAreaScope {
 public:
  explicit SoftDrawAreaScope(const MemImgRect& box);
  ~SoftDrawAreaScope();
  SoftDrawAreaScope(const SoftDrawAreaScope&) = delete;
  SoftDrawAreaScope& operator=(const SoftDrawAreaScope&) = delete;

 private:
  MemImgRect saved_;
};

// Whether the render state's blend mode is one the kernels draw (0-4, 8,
// 10, 11 and the modes that draw nothing on every renderer).
bool SoftBlend_KernelsDrawMode(std::int32_t mode);

// Whether an alpha of 0-255 passes the test of `comparison` (numbered as
// the devices number them: 1 never, 2 less, 3 equal, 4 less or equal, 5
// greater, 6 not equal, 7 greater or equal, 8 always) against `ref`.
bool SoftBlend_AlphaPasses(std::int32_t comparison, std::uint32_t alpha, std::uint32_t ref);

// Whether a draw in `mode` goes through the blend table below rather than
// the kernels: the modes the kernels lack, and every mode that draws
// through a border fade (`borderFade`), which the table weighs as the
// devices do.
bool SoftBlend_DrawsThroughTable(std::int32_t mode, bool borderFade);

// Whether a graph drawn in blend mode `mode` shows its texels as more than
// their colour under the tint: the mode draws texels of alpha 0 too (its
// row of the table has no test that drops them), or it inverts a texel's
// colour before the tint multiplies it.
bool SoftBlend_ModeSeesTexelsApartFromTint(std::int32_t mode);

// Draws a graph's image, or a shape in `colour` when `image` is null, into
// `target` in the render state's blend mode through the devices' blend
// table: the kernels place the number of each texel into a blank scratch
// image over the pixels the draw can cover, and each pixel of the target a
// texel covers is then mixed with that texel as the table's row for the
// mode mixes it. `levels` is the border fade's blend image of one byte a
// pixel (null without one), read under each texel as the kernels read it;
// `trans` is the draw's transparency flag, without which a keyed texel is
// drawn as any other; `bounds` holds every pixel the draw can cover (null:
// the whole target).
// `placed`, when given, says that the draw puts the image texel for texel
// with its top-left texel at (x, y), clipped to the target and its draw
// area (as MemImg_DrawImage does): each pixel's texel is then read from its
// position, without the numbering.
// With `mirrorX` (`mirrorY`) the image lies there mirrored left to right
// (top to bottom), as a stretch to its own size with the corners swapped
// puts it. `reach`, when given, holds every texel of the image the draw can
// read (null: the whole image): only those are numbered.
struct SoftPlacement {
  std::int32_t x, y;
  bool mirrorX = false, mirrorY = false;

  // The texel column (row) under target column x0 (row y0) of the pixels
  // the image covers.
  std::int32_t TexelX(std::int32_t x0, std::int32_t width) const { return mirrorX ? width - 1 - (x0 - x) : x0 - x; }
  std::int32_t TexelY(std::int32_t y0, std::int32_t height) const { return mirrorY ? height - 1 - (y0 - y) : y0 - y; }
};
void SoftBlend_DrawThroughTable(MEMIMG* target, const MEMIMG* image, const MEMIMG* levels, int trans,
                                std::uint32_t colour, const MemImgRect* bounds, const SoftBlendDraw& draw,
                                const SoftPlacement* placed = nullptr, const MemImgRect* reach = nullptr);

// The target pixels an image of `width` x `height` placed by `placed`
// covers within `box`, and the texels they show (empty when none).
inline MemImgRect SoftPlacement_Covered(const SoftPlacement& placed, std::int32_t width, std::int32_t height,
                                        const MemImgRect& box) {
  const std::int32_t left = std::max(placed.x, box.left), top = std::max(placed.y, box.top);
  const auto right = static_cast<std::int32_t>(std::min<std::int64_t>(std::int64_t{placed.x} + width, box.right));
  const auto bottom = static_cast<std::int32_t>(std::min<std::int64_t>(std::int64_t{placed.y} + height, box.bottom));
  if (left >= right || top >= bottom) return MemImgRect{0, 0, 0, 0};
  return MemImgRect{left, top, right, bottom};
}
inline MemImgRect SoftPlacement_Reach(const SoftPlacement& placed, std::int32_t width, std::int32_t height,
                                      const MemImgRect& box) {
  const MemImgRect covered = SoftPlacement_Covered(placed, width, height, box);
  if (covered.left == covered.right) return covered;
  const std::int32_t x1 = placed.TexelX(covered.left, width), x2 = placed.TexelX(covered.right - 1, width);
  const std::int32_t y1 = placed.TexelY(covered.top, height), y2 = placed.TexelY(covered.bottom - 1, height);
  return MemImgRect{std::min(x1, x2), std::min(y1, y2), std::max(x1, x2) + 1, std::max(y1, y2) + 1};
}

// Draws `image` whole, texel for texel, with its top-left texel at (x, y)
// into `target` as the graph draws do: with the transparency flag's reading
// of alpha, the blend graph's kind, the alpha test, and the blend modes the
// kernels lack, around the kernel's own draw.
void SoftDraw_ImageAt(MEMIMG* target, const MEMIMG& image, int x, int y, int trans);

}  // namespace GameLib
