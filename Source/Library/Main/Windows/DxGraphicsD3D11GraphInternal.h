// What the Direct3D 11 graph and quadrangle draws share: the preparation of
// a textured 2-D draw, the piece walk and the writing of one quad.
#pragma once

#include <cstdint>

#include "../DxGraphics.h"
#include "DxGraphicsTextureSets.h"

namespace GameLib {

// Taken once per draw call, after the preparation.
struct D3D11GraphDrawContext {
  std::uint32_t color = 0;
  float z = 0;
  int kind = 0;  // the batch's texture kind: 1 texture, 2 with a blend texture
};

// One corner of a quad: where it lands, its texture coordinates and its
// place in the graph (which the blend texture follows).
struct D3D11GraphCorner {
  float x, y;
  float u, v;
  float gx, gy;
};

// Binds the graph's first texture and prepares a textured 2-D draw with the
// transparency bit, the graph's alpha bits and `integerBit` (0 or 0x2).
// -1 without a device or a graph image.
int Graphics_D3D11_GraphDrawBegin(GraphHandleData* graph, int trans, std::uint32_t integerBit,
                                  D3D11GraphDrawContext* out);
// Binds what piece `index` draws with (its texture; with a blend texture,
// the blend graph's matching piece too) and gives that blend piece.
const GraphDrawPiece* Graphics_D3D11_GraphDrawBindPiece(const D3D11GraphDrawContext& context, GraphHandleData* graph,
                                                        GraphHandleData* blendGraph, int index);
// Appends the corners (TL, TR, BL, BR) as six vertices in `order` to the
// batch, in the vertex type of the context's texture kind.
int Graphics_D3D11_AppendGraphQuad(const D3D11GraphDrawContext& context, const D3D11GraphCorner corners[4],
                                   const int order[6], const GraphDrawPiece* blendPiece);
// Appends one triangle, its ties settled already, as AppendGraphQuad does.
int Graphics_D3D11_AppendGraphTriangle(const D3D11GraphDrawContext& context, const D3D11GraphCorner corners[3],
                                       const GraphDrawPiece* blendPiece);
// The piece's corners in graph pixels, with the axis-aligned texture
// coordinates.
void Graphics_D3D11_PieceCorners(const GraphDrawPiece& piece, D3D11GraphCorner out[4]);
const D3D11TextureSet* Graphics_D3D11_PieceTextureSet(const GraphDrawPiece& piece);

}  // namespace GameLib
