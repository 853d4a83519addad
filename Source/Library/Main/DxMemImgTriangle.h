// The software renderer's triangle rasteriser: one triangle of a source
// MEMIMG mapped onto a destination MEMIMG in fixed point, or one triangle
// filled with a flat colour, under the global render state (the blend mode
// with its parameter, the tint, the draw area and the blend-graph factors)
// and with an optional blend image. Four-corner shapes are drawn as two of these triangles.
#pragma once

#include <cstdint>

#include "DxMemImg.h"

namespace GameLib {

// The largest coordinate whose 18-bit fixed-point form fits in 32 bits. A
// triangle with a corner beyond it, destination or source, walks its exact
// texture plane instead of the 32-bit gradients.
constexpr std::int32_t kMemImgTriangleMaxCoordinate = 8191;

// One corner: a destination point and a source point, in whole pixels.
struct MemImgTriangleVertex {
  std::int32_t destX;
  std::int32_t destY;
  std::int32_t srcX;
  std::int32_t srcY;
};

// Draws the triangle given by three corners (in any order) into `dest`.
//   source        the texture; null fills the triangle with `colour` (a pixel
//                 value in the destination's format) and ignores the source
//                 points, the transparency flag and the blend image
//   transparency  nonzero keys out transparent texels (when the source uses
//                 its transparent colour)
//   blendImage    optional 1-byte-per-pixel image at least as large as the
//                 source; its bytes pick blend-graph factors per texel
// Failures are silent: an unsupported combination or a degenerate triangle
// draws nothing. Destination and source points may lie anywhere in the int
// range; past -8191..8191 the triangle walks its exact texture plane. Only
// destination pixels inside both the draw area and the destination are
// written.
void MemImg_DrawTexturedTriangle(MEMIMG* dest, const MEMIMG* source, const MemImgTriangleVertex* corners,
                                 std::int32_t transparency, const MEMIMG* blendImage, std::uint32_t colour);

// The second triangle of a quad drawn as two: as above, but the pixels on
// its edge from corners[sharedA] to corners[sharedB], which the first
// triangle shares and has drawn, are left out, so that a blended quad
// blends every pixel of that diagonal once.
void MemImg_DrawQuadSecondTriangle(MEMIMG* dest, const MEMIMG* source, const MemImgTriangleVertex* corners,
                                   std::int32_t transparency, const MEMIMG* blendImage, std::uint32_t colour,
                                   int sharedA, int sharedB);

// Sub-pixel steps per pixel of a flat triangle's corners given between
// pixels: the grid the Direct3D 11 devices snap corners to.
constexpr std::int64_t kMemImgSubPixels = 256;

// A corner between pixels, in 1/kMemImgSubPixels pixel: 0 is the centre
// of pixel 0 and kMemImgSubPixels the centre of pixel 1.
struct MemImgFineCorner {
  std::int64_t x;
  std::int64_t y;
};

// Fills the triangle with `colour` as above with no source: a pixel is lit
// when its centre lies inside, a centre on a left or top edge lit and one on
// a right or bottom edge not, so two triangles sharing an edge light each of
// its pixels once. Corners within 2^52 sub-pixel steps of the origin.
void MemImg_DrawFlatTriangleFine(MEMIMG* dest, const MemImgFineCorner* corners, std::uint32_t colour);

// A texture point between texels, in texels.
struct MemImgFineTexel {
  double u;
  double v;
};

// A textured triangle whose corners lie between pixels: `fine` holds them
// in sub-pixel steps as above, `corners` the texture points and the whole
// pixels the fine corners fall to; `texels`, when given, the texture
// points between texels that the plane goes through instead. A pixel is drawn when its centre lies
// inside the fine triangle (by the flat fill's edge rule, so a quad's two
// halves draw each pixel of their diagonal once) and reads the texel under
// its centre on the plane through the fine corners: read exactly where a
// corner lies past -8191..8191 or a texel spans hundreds of pixels.
void MemImg_DrawTexturedTriangleFine(MEMIMG* dest, const MEMIMG* source, const MemImgTriangleVertex* corners,
                                     const MemImgFineCorner* fine, std::int32_t transparency,
                                     const MEMIMG* blendImage, const MemImgFineTexel* texels = nullptr);

// `count` triangles as MemImg_DrawTexturedTriangleFine draws each, with
// the same pixels: the checks, the span writer and the tables of the call
// are made once for all of them (a quad's grid of cells).
void MemImg_DrawTexturedTrianglesFine(MEMIMG* dest, const MEMIMG* source, int count,
                                      const MemImgTriangleVertex (*corners)[3], const MemImgFineCorner (*fine)[3],
                                      std::int32_t transparency, const MEMIMG* blendImage,
                                      const MemImgFineTexel (*texels)[3]);

// The most points a side of a grid drawn by MemImg_DrawTexturedGridFine
// may hold.
constexpr int kMemImgGridMaxSide = 8;

// A grid of `side` x `side` points (row by row from the top; `corners`,
// `fine` and `texels` as for MemImg_DrawTexturedTrianglesFine, one a
// point), each cell drawn as two triangles split along the diagonal from
// its upper left point: the cells row by row, in each the triangle on its
// lower left first. The same pixels as those triangles drawn by
// MemImg_DrawTexturedTrianglesFine in that order, in one walk of the
// grid's rows that finds each shared edge once. `side` from 2 to
// kMemImgGridMaxSide.
void MemImg_DrawTexturedGridFine(MEMIMG* dest, const MEMIMG* source, int side, const MemImgTriangleVertex* corners,
                                 const MemImgFineCorner* fine, const MemImgFineTexel* texels,
                                 std::int32_t transparency, const MEMIMG* blendImage);

// A quad's grid of kMemImgGridMaxSide points a side, as floats: point (i,
// j) (column i of row j, rows from the top) lies on the screen at (x[j *
// side + i], y[...]) between pixels (0.5 the centre of pixel 0) and on the
// texture at (u[i], v[j]) in texels.
struct MemImgQuadGrid {
  float x[kMemImgGridMaxSide * kMemImgGridMaxSide];
  float y[kMemImgGridMaxSide * kMemImgGridMaxSide];
  float u[kMemImgGridMaxSide];
  float v[kMemImgGridMaxSide];
};

// Draws the grid as MemImg_DrawTexturedGridFine draws it with each point's
// fine corner at (x - 0.5, y - 0.5) in sub-pixel steps rounded half away
// from zero and its texture point (u[i], v[j]): the same pixels, by a
// vector walk that lays every cell's triangles of a band side by side,
// from the set-up of their planes and edges to the texels of each row.
// Returns false, drawing nothing, where that walk does not take the grid
// (the caller then draws it through MemImg_DrawTexturedGridFine): without
// AVX2 or the vector loops, onto a 16-bit target, with tint or blend
// image, in a blend mode or from a source kind the vector writers lack,
// with a point beyond -8191..8191 or a texture point beyond -4096..4096,
// or with a cell whose texels span so many pixels that it reads its exact
// plane.
bool MemImg_DrawQuadGridRows(MEMIMG* dest, const MEMIMG* source, const MemImgQuadGrid& grid,
                             std::int32_t transparency, const MEMIMG* blendImage);

}  // namespace GameLib
