// Graph drawing on Direct3D 9: graphs at a position, stretched, rotated,
// on a free quadrangle; the untextured quadrangle; box outlines, triangles,
// the caller's vertex lists and the glyph rectangle lists.
//
// Each body opens the frame's scene when none is open, brings the draw
// setting of DxGraphicsD3D9Draw.h up to date and appends its vertices to the
// batch (which is drawn later), except where noted: the untextured
// quadrangle, the vertex lists and the grid of a free quadrangle go to the
// device at once.
//
// Positions: the device takes whole coordinates as pixel centres, so graphs
// at a position, stretched, rotated and on a free quadrangle are moved by
// -0.5 to cover the same pixels as on Direct3D 11; shapes and lists take
// the coordinates they are given as the device's own (the library's vertex
// and rectangle lists arrive already moved). Graphs are drawn with flat shading, so
// the batch colour is written only into the first vertex of each triangle.
#pragma once

#include <cstdint>

#include "../DxGraphics.h"
#include "standin/d3d9.h"

namespace GameLib {

// Sets the vertex format of the immediate draws (0 and 2: the 28-byte
// textured 2-D vertex, 1: the 20-byte untextured one), unless a vertex
// shader is bound: that one reads the batch's own declaration.
int Graphics_D3D9_Graph_SetVertexFormat(int index);

// -- Graphs. All give 0, or -1 without a device and in the cases named.
// The integer flag says the caller passed whole coordinates.
int Graphics_D3D9_DrawGraphAt(int x, int y, float xf, float yf, GraphHandleData* graph, GraphHandleData* blendGraph,
                              int trans, int integerFlag);
// -1 also when x1 = x2 or y1 = y2. x2 < x1 (y2 < y1) mirrors the image.
int Graphics_D3D9_DrawGraphStretched(int x1, int y1, int x2, int y2, float x1f, float y1f, float x2f, float y2f,
                                     GraphHandleData* graph, GraphHandleData* blendGraph, int trans, int integerFlag);
// Angle in radians, clockwise on screen; -1 also for scale 0. Only a turn
// flag of 1 turns the image. The alignment mode is not read.
int Graphics_D3D9_DrawGraphRotated(int x, int y, float xf, float yf, double scale, double angle, GraphHandleData* graph,
                                   GraphHandleData* blendGraph, int trans, int turnX, int turnY, int alignment);
int Graphics_D3D9_DrawGraphRotatedFast(int x, int y, float xf, float yf, float scale, float angle,
                                       GraphHandleData* graph, GraphHandleData* blendGraph, int trans, int turnX,
                                       int turnY, int alignment);
// Corners as x, y pairs: top-left, top-right, bottom-left, bottom-right.
// The last flag is not read.
int Graphics_D3D9_DrawGraphOnQuadF(const float corners[8], GraphHandleData* graph, GraphHandleData* blendGraph,
                                   int trans, int lastFlag);
int Graphics_D3D9_DrawGraphOnQuadAffine(const int corners[8], GraphHandleData* graph, GraphHandleData* blendGraph,
                                        int trans, int lastFlag);
// One drawing piece of the bound graph on four corners: a single quad when
// the corners make a parallelogram (or `forceSingle`), else an 8 x 8 grid.
int Graphics_D3D9_DrawPieceOnQuad(const float corners[8], const GraphDrawPiece& piece, int forceSingle);
// A grid of columns x rows 28-byte 2-D vertices drawn at once as indexed
// triangle strips; nothing with fewer than two columns or rows.
// Four corners in order around the quadrangle; fill 0 draws its outline.
int Graphics_D3D9_DrawColorQuadrangle(const float corners[8], std::uint32_t colour, int fill);

// -- Shapes and lists.
// One-pixel outline of the box (x1, y1)-(x2, y2), right and bottom
// exclusive; each border pixel is covered once.
int Graphics_D3D9_DrawBoxFrame(int x1, int y1, int x2, int y2, std::uint32_t colour);
int Graphics_D3D9_DrawTriangleShape(int x1, int y1, int x2, int y2, int x3, int y3, std::uint32_t colour, int fill);
// The caller's vertices drawn unchanged (Gouraud shading) with the given
// primitive type, textured by the graph's piece or untextured without one.
int Graphics_D3D9_DrawVertexList2D(const Vertex2D* vertices, int count, int primitiveType, GraphHandleData* graph,
                                   int trans, int depthFlag, int value1, int value2, int piece);
int Graphics_D3D9_DrawVertexList2DEx(const Vertex2D* vertices, int count, int primitiveType, GraphHandleData* graph,
                                     int trans, int texCoordMode, int depthFlag, int turnX, int turnY, int piece,
                                     int shadowMap);
// The glyph quads of a one-piece graph; -1 for a graph of more pieces.
int Graphics_D3D9_DrawGraphRectList(const GraphRectList& list, GraphHandleData* graph, GraphHandleData* blendGraph);

// -- Shared pieces of the bodies.
// Opens the frame's scene when none is open; the next draw then prepares
// again.
void Graphics_D3D9_Graph_BeginScene();
// The batch colour with its red, green and blue scaled by those of a
// screen colour (0x00RRGGBB).
standin::D3DCOLOR Graphics_D3D9_Graph_ShapeColour(std::uint32_t colour);

}  // namespace GameLib
