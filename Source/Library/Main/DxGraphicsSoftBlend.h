// Blend modes that the software renderer's kernels do not draw themselves
// (-1, 5, 6, 7, 9 and 12-32), drawn on the software renderer as the device back
// ends draw them, through the blend table both devices share; and the
// reading of one source pixel that this and the other software draw steps
// share.
#pragma once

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

// Whether the render state's blend mode is one the kernels draw (0-4, 8,
// 10, 11 and the modes that draw nothing on every renderer).
bool SoftBlend_KernelsDrawMode(std::int32_t mode);

// Draws a graph's image, or a shape in `colour` when `image` is null, into
// `target` in the render state's blend mode through the devices' blend
// table: the kernels copy the source's colours and its coverage and alpha
// into two blank images, and each covered pixel of the target is then
// mixed as the table's row for the mode mixes it. `levels` is the border
// fade's blend image of one byte a pixel, read at the graph's pixel
// coordinates (null without one). A keyed texel is one of alpha 0, drawn
// as the mode draws that; with `keyOutside` (text, whose work image keys
// the space around its glyphs) it is not part of the draw at all.
void SoftBlend_DrawThroughTable(MEMIMG* target, const MEMIMG* image, const MEMIMG* levels, std::uint32_t colour,
                                const SoftBlendDraw& draw, bool keyOutside = false);

// One kernel call of a graph or text draw: `draw(to, image, blendImage,
// trans)`.
using SoftKernelDraw = std::function<void(MEMIMG* to, const MEMIMG* image, const MEMIMG* blendImage, int trans)>;

// Runs one software kernel over `image` into `target` as the graph draws
// do: with the transparency flag's reading of alpha, the blend graph's
// kind, the alpha test, and the blend modes the kernels lack, around it.
// The image is text's work image: its keyed texels are the space around
// the glyphs, left alone in every mode.
void SoftDraw_Image(MEMIMG* target, const MEMIMG& image, int trans, const SoftKernelDraw& draw);

}  // namespace GameLib
