// The graphics front end: graph handles and the images behind them, the
// global draw state with its setters and snapshot, the draw target and draw
// region, and the 3-D half of the draw state (matrices, camera, frustum,
// lights, shader, shadow-map and buffer handles).
//
// Device work goes through the back-end seam of DxGraphicsBackend.h; without
// a device every graph is a software-renderer image (MEMIMG).
#pragma once

#include <cstdint>

#include "DxGraphicsSystem.h"
#include "DxHandle.h"
#include "DxMask.h"
#include "DxMath.h"
#include "DxMemImg.h"
#include "standin/gdi32.h"

namespace GameLib {

// ---- Graph records ------------------------------------------------------------------

// The format of a graph's image, one byte per property.
struct TextureFormatDesc {
  std::uint8_t deviceImage;  // 1 device texture, 0 software image
  std::uint8_t cubeMap;
  std::uint8_t alphaChannel;
  std::uint8_t drawable;       // render target
  std::uint8_t softwareImage;  // 1 software image, 0 device texture
  std::uint8_t passThrough5;   // three set-up switches carried unchanged
  std::uint8_t passThrough6;
  std::uint8_t passThrough7;
  std::uint8_t specialFormat;  // 0 none, 1-7 block-compressed, 8-11 further formats
  std::uint8_t mipLevels;
  std::uint8_t alphaTest;  // one-bit alpha format
  std::uint8_t floatChannels;
  std::uint8_t colorBits;
  std::uint8_t channelCount;  // 0 = ordinary colour
  std::uint8_t channelBits;
  std::uint8_t blendGraph;
  std::uint8_t palette;
  std::uint8_t multisampleCount;
  std::uint8_t multisampleQuality;
};
static_assert(sizeof(TextureFormatDesc) == 19);

// One device texture of an image.
struct GraphTexturePiece {
  void* texture;       // the back end's texture entry
  std::int32_t x, y;   // place of the piece in the image
  std::int32_t width;  // image area covered: the texture clipped to the image
  std::int32_t height;
  std::int32_t textureWidth;
  std::int32_t textureHeight;
};

inline constexpr int kMaxTexturePieces = 256;

struct BASEIMAGE;

// Where a graph's pixels came from, shared by the graphs cut from one load
// so that a restore can load them again: a file, a file image held in
// memory, or CPU-side images. One allocation holds the record and the
// copies after it.
struct GraphReloadSource {
  std::int32_t refCount;
  char16_t* fileName;  // full path, or null
  BASEIMAGE* image;    // copy with its pixels, or null
  BASEIMAGE* alphaImage;
  const void* memImage;  // copy of the file image, or null
  std::int32_t memSize;
  const void* alphaMemImage;
  std::int32_t alphaMemSize;
  std::int32_t reverse;  // mirror left to right after loading
  std::int32_t optionD;  // transfer switch in force at the load
};

// The pixels behind one or more graphs; reference-counted.
struct GraphImageOrig {
  std::int32_t refCount;
  std::int32_t formatIndex;  // row of the texture colour-data table (device images)
  TextureFormatDesc desc;
  std::uint32_t transparentColor;  // 0x00RRGGBB
  std::int32_t width, height;
  std::int32_t hasDepthBuffer;
  std::int32_t depthFormat;  // 1 24-bit, 2 32-bit, else 0
  std::int32_t reloaded;
  std::int32_t movieHandle;  // -1 none
  std::int32_t mipLevels;
  std::int32_t pieceCount;
  MEMIMG softImage;           // software images: the whole image
  GraphTexturePiece* pieces;  // device images: pieceCount entries after the record
  void* userTexture;          // a device texture the program supplied, or null
};

struct GraphVertex {
  float x, y, u, v;
};

// The part of a graph that lies on one texture piece.
struct GraphDrawPiece {
  std::int32_t destX, destY;
  float destXF, destYF;
  std::int32_t srcX, srcY;  // inside the texture
  float srcXF, srcYF;
  std::int32_t width, height;
  float widthF, heightF;
  GraphVertex vertices[4];  // corners in the order TL, TR, BL, BR
  // Per corner: 1 when y <= H - x * H / W, W and H the graph's size.
  std::uint8_t aboveDiagonal[4];
  GraphTexturePiece* texture;
};

// The record of a Graph handle. Device graphs keep their draw pieces
// directly after it (GraphDrawPieces): four fit in the registered size, more
// grow the record.
struct GraphHandleData {
  HandleHeader header;
  int* lostNotify;                  // gets 1 when the graph is deleted
  GraphReloadSource* reloadSource;  // shared, or null
  std::int32_t sourceX, sourceY;    // place in the loaded image
  float sourceXF, sourceYF;
  GraphImageOrig* image;
  std::int32_t useX, useY;  // place inside the image
  float useXF, useYF;
  std::int32_t width, height;
  float widthF, heightF;
  void* buffers[2];  // owned, freed with the graph
  std::int32_t keepAlways;
  std::int32_t keepUntilShutdown;
  std::int32_t libraryInternal;
  std::int32_t modelTexture;
  MEMIMG softImage;             // software graphs: view of the image
  std::int32_t drawPieceCount;  // device graphs
};

inline constexpr int kGraphInlineDrawPieces = 4;
inline constexpr int kGraphRecordSize =
    static_cast<int>(sizeof(GraphHandleData) + kGraphInlineDrawPieces * sizeof(GraphDrawPiece));
inline constexpr int kMaxGraphHandles = 262144;

inline GraphDrawPiece* GraphDrawPieces(GraphHandleData* graph) {
  return reinterpret_cast<GraphDrawPiece*>(reinterpret_cast<std::uint8_t*>(graph) + sizeof(GraphHandleData));
}

// The creation record that Graphics_InitGraphSetupParams fills.
struct GraphSetupParams {
  std::uint32_t transparentColor;
  std::int32_t colorBits;  // 0 = the screen's
  std::int32_t floatChannels, channelCount, channelBits;
  std::int32_t alphaTest;
  std::int32_t alphaChannel;
  std::int32_t cubeMap;
  std::int32_t blendGraph;
  std::int32_t passThrough5, passThrough6, passThrough7;
  std::int32_t drawable, drawableAlpha, drawableFloat, drawableDepthBuffer, drawableMipLevels, drawableChannelCount,
      depthBufferBits, multisampleCount, multisampleQuality;
  std::int32_t mipLevels;       // -1 full chain, 0 one level
  std::int32_t maxTextureSize;  // 0 = the device's
  std::int32_t furtherSwitch;
  std::int32_t optionAOff, optionBOff;
  std::int32_t keepAlways;
  std::int32_t keepUntilShutdown;
  std::int32_t reuseHandle;      // above 0: take exactly this value
  std::int32_t* dividedHandles;  // library allocation, or null
  std::int32_t dividedHandleCount;
};

// The creation settings that new graphs take. Options A to D keep the
// negation of their switch, so that 0 means on.
struct GraphCreateSettingsRecord {
  std::uint32_t transparentColor;
  std::int32_t colorBits;
  std::int32_t alphaTest;
  std::int32_t optionAOff, optionBOff, optionCOff, optionDOff;
  std::int32_t reuseHandle;
  std::int32_t* dividedHandles;
  std::int32_t dividedHandleCount;
  std::int32_t imageLoadSwitch;    // set to 1 by the draw-state reset
  std::int32_t furtherLoadSwitch;  // set to 0 by the draw-state reset
};
inline GraphCreateSettingsRecord GraphCreateSettings{};

// ---- Graph operations -----------------------------------------------------------------

void Graphics_InitGraphSetupParams(GraphSetupParams* params);
void Graphics_InitScreenSetupParams(GraphSetupParams* params, int colorBits, int alpha);
void Graphics_InitTextureSetupParams(GraphSetupParams* params, int colorBits, int alpha, int alphaTest);
void Graphics_ReleaseGraphSetupParams(GraphSetupParams* params);

// A graph's transparent colour (0xRRGGBB) as a software image's pixel value
// of 32 or 16 bits.
std::uint32_t SoftTransparentValue(std::uint32_t color, bool thirtyTwoBits);
// The key of a software palette image that keys out no index: a value no
// 8-bit index takes.
inline constexpr std::uint32_t kNoPaletteIndex = 0xFFFF;
int Graphics_SetupTextureFormatDesc(TextureFormatDesc* desc, const GraphSetupParams& params, int deviceImage, int width,
                                    int height, int alpha, int palette, int paletteBits, int specialFormat,
                                    int mipLevels);
int Graphics_GetTextureFormatIndex(const TextureFormatDesc& desc);

// The pixel formats of device textures, one row per format index (49 rows;
// rows 0-5, the palette formats, and 23 are left empty). Null for an index
// outside the table.
inline constexpr int kTextureColorDataRows = 49;
struct ColorData;
const ColorData* Graphics_GetTextureColorData(int index);
// The row for a plain texture of 32 or 16 bits with the given switches.
const ColorData* LookupTextureColorData(int alpha, int alphaTest, int floatChannels, int thirtyTwoBits);
// Number of pieces an image side of `size` is cut into; their sizes go to
// `out` (room for kMaxTexturePieces) when it is not null.
int Graphics_ListTexturePieceSizes(int size, int* out, int singleAllowed, int powerOfTwoForced, int maxSize,
                                   int blockCompressed);

int Graphics_SetupGraphHandle(const GraphSetupParams& params, int graph, int width, int height, int alpha, int palette,
                              int paletteBits, int specialFormat, int mipLevels);
int Graphics_BuildDrawPieces(int graph, int floatForm);
// With `asyncFlag` the set-up runs as a loading job and the handle comes
// back at once; every operation on it waits for the job first.
int Graphics_CreateGraphFromSetupParams(const GraphSetupParams& params, int width, int height, int textureSwitch,
                                        int palette, int paletteBits, int asyncFlag = 0);

int CreateEmptyGraph(int width, int height, int textureSwitch = 0);
int CreateDrawableGraph(int width, int height, int alpha);
int CreateSubGraph(int x, int y, int width, int height, int parent);
int CreateSubGraphF(int floatForm, int x, float xF, int y, float yF, int width, float widthF, int height, float heightF,
                    int parent);
// Makes the existing, empty graph a view of a rectangle of the parent; -1
// when the rectangle starts outside it (the caller deletes the graph).
int Graphics_CreateSubGraphCore(int graph, int floatForm, int x, float xF, int y, float yF, int width, float widthF,
                                int height, float heightF, int parent);
int DeleteGraphHandle(int graph);
int DeleteAllGraphs();
GraphHandleData* GetGraphHandleData(int graph, int insideASyncLoad = 0);
int IsValidGraph(int value);
int GetGraphHandleCount();
int GetGraphSize(int graph, int* width, int* height);
int GetGraphTextureSize(int graph, int* width, int* height);
int GetGraphTransparentColor(int* red, int* green, int* blue);
int SetGraphTransparentColor(int red, int green, int blue);
int SetGraphCreateOptionA(int flag);
int SetGraphCreateOptionB(int flag);
int SetGraphCreateOptionC(int flag);
int SetGraphCreateOptionD(int flag);
int GetGraphCreateOptionC();
int SetGraphLostNotify(int graph, int* notify);
int Graphics_IsMultisampleGraph(int graph);
// Whether the software renderer draws `graph` through the blend graph set,
// `blend` (its data, null when none): -1 when it is smaller than the graph.
int Graphics_CheckBlendGraphSize(const GraphHandleData* graph, const GraphHandleData* blend);
int Graphics_ReserveWorkBuffer(int index, int size);
void* Graphics_GetWorkBuffer(int index);

// Cuts the rectangle down to its part inside `clip`, in place; an inverted
// rectangle counts as empty. When nothing is left its width or height is zero.
void ClipRect(standin::RECT* rect, const standin::RECT& clip);

// A thick outline's row: the ring's outermost columns and the edges of the
// hole in it (inclusive). Flag bits 1, 2, 4 and 8 say which of the four
// values, in field order, hold a point; a row without any is not drawn.
// Columns take 32 bits: a drawable graph can be wider than 16 bits reach.
struct ThickSpanEntry {
  std::int32_t outerLeft, outerRight, innerLeft, innerRight, flags;
};
static_assert(sizeof(ThickSpanEntry) == 20);
// Fill a zeroed table of (draw region bottom) rows, indexed by row, with a
// ring of the given thickness about the curve; rows outside the draw region
// are left alone. 0, or -1 when it cannot be built: a thickness below 1
// (either curve), or an ellipse whose hole or ring has a radius of 0.
// A zeroed table of (draw region bottom) rows in the front end's span work
// buffer, which only grows and lives until shut-down; null when it cannot
// grow.
ThickSpanEntry* Graphics_ReserveThickSpanTable();
int Graphics_ComputeThickCircleSpans(int cx, int cy, int radius, int thickness, ThickSpanEntry* table);
int Graphics_ComputeThickEllipseSpans(int cx, int cy, int rx, int ry, int thickness, ThickSpanEntry* table);

// Clips the rectangle (x, y, width, height) against one piece: -1 without
// overlap; else the overlap relative to the piece (plus the draw piece's
// texture offset) and relative to (x, y) plus the origin, each as left, top,
// right, bottom; `roundTo4` rounds all eight up to multiples of 4.
int Graphics_ClipToDrawPiece(const GraphDrawPiece& piece, int originX, int originY, int width, int height, int x, int y,
                             standin::RECT* source, standin::RECT* dest, int roundTo4);
int Graphics_ClipToTexturePiece(const GraphTexturePiece& piece, int originX, int originY, int width, int height, int x,
                                int y, standin::RECT* source, standin::RECT* dest, int roundTo4);

GraphReloadSource* Graphics_CreateReloadSource(const char16_t* fileName);
void Graphics_ReleaseReloadSource(GraphReloadSource* source);

// ---- Loading images into graphs ---------------------------------------------------------------

// The options of one load: the creation set-up and the transfer switch.
struct GraphLoadParams {
  GraphSetupParams setup;
  std::int32_t optionD;  // creation option D's setting (1 = off)
};
void Graphics_InitGraphLoadParams(GraphLoadParams* params);

// One load request; zero-filled, then filled by the operation that runs it.
struct GraphLoadRequest {
  GraphLoadParams params;
  std::int32_t reuse;   // load into `handle` instead of creating a graph
  std::int32_t handle;  // -1 before creation
  const char16_t* fileName;
  const void* memImage;
  std::int32_t memSize;
  const void* alphaMemImage;
  std::int32_t alphaMemSize;
  // A Windows bitmap (its header with the colour table or masks, and its
  // rows) and the bitmap of its alpha; the alpha one counts when both its
  // parts are given.
  const standin::BITMAPINFO* bitmapInfo;
  const void* bitmapBits;
  const standin::BITMAPINFO* alphaBitmapInfo;
  const void* alphaBitmapBits;
  BASEIMAGE* image;  // the caller's CPU-side images
  BASEIMAGE* alphaImage;
  // Divided loads.
  std::int32_t pieceCount, columns, rows;
  std::int32_t pieceWidth, pieceHeight;
  std::int32_t stepX, stepY;  // 0: the piece size
  std::int32_t* handles;      // the caller's array of pieceCount values
  std::int32_t reverse;       // mirror the image left to right
};

// Loads the images of a file (UTF-16 name) or of a file image in memory,
// and the alpha image when `alphaImage` is given: -1 failed, 0 with the
// alpha image, 1 without.
int Graphics_LoadSourceImages(const char16_t* fileName, const void* memImage, int memSize, const void* alphaMemImage,
                              int alphaMemSize, BASEIMAGE* image, BASEIMAGE* alphaImage, int reverse, int optionD);
// The load core on the request's handle, on the calling thread: images to
// graph, reload source recorded. 0, or -1.
int Graphics_LoadGraphCore(GraphLoadRequest* request);
// Runs a request into a new or existing graph (as a loading job while
// asynchronous loading is on): the handle (0 when reusing), or -1 with a
// new handle deleted again.
int Graphics_RunLoadRequest(GraphLoadRequest* request);
// Runs a divided request (as a loading job while asynchronous loading is
// on, its pieces pending until the job ends): 0, or -1 with no piece left
// behind.
int Graphics_RunDividedLoadRequest(GraphLoadRequest* request);
// A divided request's core on its pieces and base graph, on the calling
// thread: images obtained and split, the first piece's reload source made
// and shared by the others. 0, or -1 (logged).
int Graphics_LoadDividedGraphCore(GraphLoadRequest* request);

int LoadGraphFromFile(const char* fileName, int flag = 0);
int LoadGraphFromFileW(const char16_t* fileName);
int LoadBlendGraphFromFile(const char* fileName);
int ReloadGraphFromFile(const char* fileName, int graph, int reverse);
int CreateGraphFromMemoryImage(const void* image, int size, const void* alphaImage = nullptr, int alphaSize = 0,
                               int textureSwitch = 1, int reverse = 0);
int RebuildGraphFromMemory(const void* image, int size, int graph, const void* alphaImage = nullptr, int alphaSize = 0,
                           int textureSwitch = 1, int reverse = 0);
// The two above with the caller's load parameters in place of the current
// settings (the parameters stay the caller's).
int Graphics_CreateGraphFromMemoryParams(const GraphLoadParams& params, const void* image, int size,
                                         const void* alphaImage, int alphaSize, int textureSwitch, int reverse);
int Graphics_ReloadGraphFromMemoryParams(const GraphLoadParams& params, const void* image, int size, int graph,
                                         const void* alphaImage, int alphaSize, int textureSwitch, int reverse);
// A graph straight from CPU-side images: no load request, no reload source.
int CreateGraphFromBaseImage(const BASEIMAGE* image, const BASEIMAGE* alphaImage = nullptr, int textureSwitch = 1);
// A graph made from the image a soft image (handle type 2) keeps; -1 for
// anything but a live soft image.
int CreateGraphFromSoftImage(int softImage);
int CreateDividedGraphsFromMemoryImage(const void* image, int size, int pieceCount, int columns, int rows,
                                       int pieceWidth, int pieceHeight, int* handles, int textureSwitch = 1,
                                       int reverse = 0, const void* alphaImage = nullptr, int alphaSize = 0);
int LoadDividedGraphsFromFile(const char* fileName, int pieceCount, int columns, int rows, int pieceWidth,
                              int pieceHeight, int* handles, int reverse = 0);
// Splits loaded images into graphs (new ones, or the request's existing
// ones when it reuses); 0 or -1.
int CreateDivGraphFromGraphImage(GraphLoadRequest* request, BASEIMAGE* image, BASEIMAGE* alphaImage);
int Graphics_CreateGraphFromBaseImageCore(const GraphSetupParams& setup, int reuse, int graph, const BASEIMAGE* image,
                                          const BASEIMAGE* alphaImage, int optionD);
// Writes the rectangle of `image` (alpha from `alphaImage` when given) to
// (destX, destY) of the graph, or of its whole image with `wholeImage`.
int Graphics_TransferBaseImage(const standin::RECT& source, int destX, int destY, int graph, const BASEIMAGE* image,
                               const BASEIMAGE* alphaImage, int transferSwitch, int wholeImage);
int Graphics_TransferBaseImageAt(const BASEIMAGE* image, const BASEIMAGE* alphaImage, int x, int y, int graph,
                                 int transferSwitch);
int Graphics_TransferBaseImageRect(const BASEIMAGE* image, const BASEIMAGE* alphaImage, const standin::RECT& source,
                                   int x, int y, int graph, int transferSwitch);
// Transfers the source from (x, y) into the graph and records it as the
// graph's reload source. With `bitmapFlag` the source is a DIB section
// whose rows are read under the colour description `bitmapColor` (and its
// alpha another section, when given); otherwise the CPU-side images.
int TransferImageToGraph(const ColorData* bitmapColor, standin::HBITMAP bitmap, standin::HBITMAP alphaBitmap,
                         int bitmapFlag, const BASEIMAGE* image, const BASEIMAGE* alphaImage, int x, int y, int graph);
// Copies one rectangle of the source into the graph with its corner at
// (x, y); what the graph reloads from after a device loss is left as it
// was. -1 while the graphics are not set up.
int TransferImageRectToGraph(const ColorData* bitmapColor, standin::HBITMAP bitmap, standin::HBITMAP alphaBitmap,
                             int bitmapFlag, const BASEIMAGE* image, const BASEIMAGE* alphaImage,
                             const standin::RECT& source, int x, int y, int graph);
int FillGraphColor(int graph, int red, int green, int blue, int alpha);
// The raw pixel of a software image (16 or 32 bits, with or without its
// alpha channel) for a colour and alpha of 0-255 each. A 32-bit pixel
// without alpha has its fourth byte set, as the screen's colours do.
std::uint32_t Graphics_PackSoftPixel(const MEMIMG& image, int red, int green, int blue, int alpha);
int DrawBaseImageAt(int x, int y, const BASEIMAGE* image);
int SetBlendGraphParameters(int graph, int type, const int* params);
int SetBlendGraphBorderParam(int graph, int borderParam, int borderRange);
// Replaces the graph's reload source: shares `shareWith`'s when that is a
// graph, else copies what is given (nothing given: none). A DIB section
// (read with `bitmapColor`) is kept as a copy of its pixels, as images are.
// 0 or -1.
int Graphics_SetReloadSource(int graph, const char16_t* fileName, const ColorData* bitmapColor, standin::HBITMAP bitmap,
                             standin::HBITMAP alphaBitmap, const void* memImage, int memSize, const void* alphaMemImage,
                             int alphaMemSize, const BASEIMAGE* image, const BASEIMAGE* alphaImage, int reverse,
                             int optionD, int shareWith);

// ---- Drawing graphs ----------------------------------------------------------------------------------

// One pre-transformed vertex.
struct Vertex2D {
  float x, y, z, rhw;
  std::uint8_t blue, green, red, alpha;
  float u, v;
};
static_assert(sizeof(Vertex2D) == 28);

// A batch of rectangles cut from one graph, each given by four x, y, u, v
// vertices: upper left, upper right, lower left, lower right.
struct GraphRectList {
  std::int32_t count;
  const GraphVertex* vertices;
  std::int32_t graph;
  std::int32_t trans;
};

inline constexpr int DX_NONE_GRAPH = -5;

// The most tiles one tiled draw lays out along each side (odd, so that one
// tile sits on the centre): about 16.8 million quads a call. The count
// follows the rectangle's diagonal over the tile size; past the cap (tiles
// far under a pixel, or a rectangle whose diagonal passes 4,093 tiles) the
// grid stays centred and leaves the rectangle's corners uncovered.
inline constexpr int kMaxTilesPerSide = 4095;

int DrawGraphAt(int x, int y, int graph, int trans);
int DrawGraphAtF(float x, float y, int graph, int trans);
int DrawGraphStretched(int x1, int y1, int x2, int y2, int graph, int trans);
int DrawGraphStretchedF(float x1, float y1, float x2, float y2, int graph, int trans);
int DrawGraphOnQuadF(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4, int graph,
                     int trans);
int DrawGraphQuadCore(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4, int graph,
                      int trans, int integerCoordinates);
int DrawGraphRotatedF(float x, float y, double scale, double angle, int graph, int trans, int turnX = 0, int turnY = 0);
int DrawGraphRotatedFastF(float x, float y, float scale, float angle, int graph, int trans, int turnX = 0,
                          int turnY = 0);
int DrawGraphRotatedXY(int x, int y, int cx, int cy, double scaleX, double scaleY, double angle, int graph, int trans,
                       int turnX = 0, int turnY = 0);
int DrawGraphRotatedXYFast(int x, int y, int cx, int cy, float scaleX, float scaleY, float angle, int graph, int trans,
                           int turnX = 0, int turnY = 0);
int DrawGraphFlipped(int x, int y, int graph, int trans, int turnX, int turnY);
int DrawGraphFlippedF(float x, float y, int graph, int trans, int turnX, int turnY);
int DrawGraphRect(int x, int y, int srcX, int srcY, int width, int height, int graph, int trans, int turnX = 0,
                  int turnY = 0);
int DrawGraphRectF(float x, float y, int srcX, int srcY, int width, int height, int graph, int trans, int turnX = 0,
                   int turnY = 0);
int DrawGraphRectStretchedF(float x1, float y1, float x2, float y2, int srcX, int srcY, int width, int height,
                            int graph, int trans);
int DrawGraphTiled(int x1, int y1, int x2, int y2, int scrollX, int scrollY, double scale, double angle, int graph,
                   int trans);
int DrawGraphWithBlendGraph(int x, int y, int graph, int trans, int blendGraph, int borderParam, int borderRange);
int DrawVertexList2D(const Vertex2D* vertices, int count, int primitiveType, int graph, int trans);
int DrawGraphRectList(const GraphRectList& list);
int Graphics_Begin2DDraw();
int Graphics_BeginSubtractBlendPass(const standin::RECT& rect);
int Graphics_EndSubtractBlendPass(const standin::RECT& rect);
// The tile count along each side of a tiled draw; 0 for a scale of 0 or
// less, which draws nothing.
int Graphics_TiledDrawCount(int x1, int y1, int x2, int y2, int width, int height, double scale);
// The grid of a tiled draw: `count` rows of `count` tiles, the first tile's
// upper-left corner at `start`, each tile one column step right of the last
// and each row one row step below the last.
struct TileGrid {
  int count;
  float startX, startY;
  float columnX, columnY;
  float rowX, rowY;
};
// Lays the grid out over the ordered rectangle; false for a refused scale.
bool Graphics_LayOutTileGrid(const standin::RECT& rect, int scrollX, int scrollY, double scale, double angle, int width,
                             int height, TileGrid* grid);
// The columns [*first, *last] of the row whose first tile's corner is at
// (rowX, rowY) that can reach the ordered rectangle `rect` (clipped to the
// draw target); false when none can. The tiled draws lay out a grid wide
// enough to cover the rectangle at any angle; the tiles outside it are
// not drawn at all.
bool Graphics_TileColumnsReaching(const TileGrid& grid, float rowX, float rowY, const standin::RECT& rect, int* first,
                                  int* last);
// Whether the tile whose first corner is at (x, y) can light a pixel. Every
// renderer samples a tile at whole or half pixel positions only (pixel
// centres on a device, truncated corners in software), a device after
// moving each corner to its grid of fractions of a pixel; so a tile whose
// bounding box, grown by `margin` (half that grid's step or more), holds no
// such position on either axis draws nothing and is skipped. Tiles of half
// a pixel or more always hold one; a grid of tiles far under a pixel keeps
// a few per pixel and axis instead of millions.
bool Graphics_TileCanLightAPixel(const TileGrid& grid, float x, float y, double margin);
// The first corners of a row's tiles, from column `first` on: (x, y) steps
// from the row's start (rowX, rowY) as the whole row would, and the corner
// below it from the next row's start in the same steps, so that a tile's
// lower corners are exactly the upper corners of the tile below it and no
// pixel centre falls between two rows of tiles.
struct TileRowWalk {
  TileRowWalk(const TileGrid& grid, float rowX, float rowY, int first)
      : grid(grid), x(rowX), y(rowY), belowX(rowX + grid.rowX), belowY(rowY + grid.rowY) {
    for (int column = 0; column < first; ++column) Step();
  }
  void Step() {
    x += grid.columnX;
    y += grid.columnY;
    belowX += grid.columnX;
    belowY += grid.columnY;
  }
  const TileGrid& grid;
  float x, y, belowX, belowY;
};
// The corners of the walk's tile, top-left, top-right, bottom-left,
// bottom-right. With a blend graph set they go on a grid of 1/256 pixel:
// the tile is then drawn between corners cut to whole pixels, and a turn's
// float error (a corner at 88.99999 for 89) would move it a pixel.
void Graphics_TileCorners(const TileRowWalk& walk, float out[8]);
// Frees the tinted-vertex scratch buffer (shut-down).
void Graphics_FreeDrawScratch();
// Runs `draw(context)` inside the subtract emulation (on a device) and the
// mask bracket when either is needed, the mask rectangle clamped into the
// draw region; the draw's result.
int Graphics_RunBracketedDraw(bool device, const standin::RECT& maskRect, int (*draw)(void*), void* context);

// ---- Shapes ------------------------------------------------------------------------------------------

// Colours are values made by MakeScreenColor.
int DrawRect(int x1, int y1, int x2, int y2, int color, int fill);
int DrawFilledBox(int x1, int y1, int x2, int y2, int color);
// The right and bottom edges are exclusive, as for a filled box.
int DrawBoxOutline(int x1, int y1, int x2, int y2, int color);
int DrawLineSegment(int x1, int y1, int x2, int y2, int color, int thickness = 1);
int Graphics_DrawThickLine(int x1, int y1, int x2, int y2, int color, int thickness);
// Any thickness but 1 ignores `fill` and gives a ring.
int DrawCircleShape(int cx, int cy, int radius, int color, int fill, int thickness = 1);
int DrawEllipseShape(int cx, int cy, int rx, int ry, int color, int fill, int thickness = 1);
int DrawTriangleShape(int x1, int y1, int x2, int y2, int x3, int y3, int color, int fill);
// Fills a rectangle of a graph with a colour and alpha (each clamped to
// 0-255); -1 for a bad graph or a rectangle outside it.
int FillGraphRect(int graph, int x, int y, int width, int height, int red, int green, int blue, int alpha);

// ---- Draw-target access, copies and clearing -------------------------------------------------------

// The image software drawing lands in once the mask bracket is done: the
// draw-target graph's MEMIMG or the software screen; null when there is none.
MEMIMG* Graphics_CurrentSoftTarget();
// Width and height halved `level` times, neither below 1; 0.
int Graphics_MipLevelSize(int width, int height, int level, int* outWidth, int* outHeight);
// Maps a rectangle of a target for the CPU and describes it in `image`
// (pixels at the rectangle's first pixel, the target's pitch, no mips or
// faces). `graph` -1 is the current draw target with its surface and mip;
// otherwise -1 for surface or mip means 0. -1 for a rectangle that does
// not lie inside the target. A graph held in several device textures maps
// one texture at a time: `piece` names it (0 the first), and the rectangle,
// in graph coordinates, must lie on that piece.
int Graphics_LockDrawTarget(const standin::RECT& rect, BASEIMAGE* image, int graph, int surface, int mip, int readOnly,
                            int piece);
// A read-only lock for a caller that takes the pixels out (a save, a copy
// into an image): the screens, and graphs made without an alpha channel,
// are described without alpha on every renderer.
int Graphics_LockForReading(const standin::RECT& rect, BASEIMAGE* image, int graph, int surface, int mip, int piece);
// Ends the lock; a second call does nothing. 0.
int Graphics_UnlockDrawTarget();
int Graphics_IsDrawTargetLocked();
// Copies (x1, y1)-(x2, y2) of the source (a graph, or for any other value
// the draw screen) to (destX, destY) of the destination graph. -1 for a bad
// graph or a rectangle that does not fit either side.
int Graphics_CopyGraphRect(int source, int surface, int mip, int x1, int y1, int x2, int y2, int destX, int destY,
                           int destGraph);
// Where the pixels of the current draw target start in the device texture
// that holds them: a sub-graph's place in its parent's texture; 0, 0 for
// the screens, for whole graphs and while the mask screen takes the
// drawing. The device back ends move the draw area there.
void Graphics_DrawTargetOrigin(int* x, int* y);
// The same for the draw-target graph whether or not the mask screen takes
// the drawing: where the mask's drawing goes when it is applied.
void Graphics_TargetGraphOrigin(int* x, int* y);
// Copies the rectangle of the current draw target into a graph of exactly its size.
int CaptureDrawTargetToGraph(int x1, int y1, int x2, int y2, int graph);
// Copies the rectangle of the current draw target into the image at (destX,
// destY), converting to the image's format.
int CopyDrawTargetToBaseImage(int x1, int y1, int x2, int y2, BASEIMAGE* image, int destX, int destY);
// The raw pixel at (x, y) of the draw target; -1 outside it.
int GetDrawTargetPixel(int x, int y);
// Fills the rectangle (null, or a negative left or top: all) of the draw
// target with the background colour. 0.
int ClearDrawTargetRect(const standin::RECT* rect);
int ClearDrawTarget();
void Graphics_ResetTargetAccessForTests();

// ---- Graph movies and savers ------------------------------------------------------------------------

// Saver types.
inline constexpr int DX_IMAGESAVETYPE_BMP = 0;
inline constexpr int DX_IMAGESAVETYPE_JPEG = 1;
inline constexpr int DX_IMAGESAVETYPE_PNG = 2;
inline constexpr int DX_IMAGESAVETYPE_DDS = 3;

// Save a rectangle of the draw target or of a graph (names in the current
// text format). 0, or -1 for a bad graph, a rectangle outside the target, a
// failed lock or a failed write; other types write nothing and give 0.
int SaveDrawScreenToFile(int x1, int y1, int x2, int y2, const char* fileName, int type, int jpegQuality,
                         int jpegSampling, int pngLevel);
int SaveDrawScreenToJpegFile(int x1, int y1, int x2, int y2, const char* fileName, int quality, int sampling);
// The whole of a device graph saved as DDS takes every face and mip level.
int SaveGraphToFile(int graph, int x1, int y1, int x2, int y2, const char* fileName, int type, int jpegQuality,
                    int jpegSampling, int pngLevel);
int SaveGraphToPngFile(int graph, int x1, int y1, int x2, int y2, const char* fileName, int compressionLevel);

// Play controls of the movie behind a graph: -1 for a bad graph, 0 (and
// nothing done) for a graph without a movie.
int PlayGraphMovie(int graph, int playType, int restart);
int PauseGraphMovie(int graph, int flag);
int SeekGraphMovie(int graph, int milliseconds);
int TellGraphMovieTime(int graph);
int SetGraphMovieVolume(int volume, int graph);
int SetGraphMoviePlayRate(int graph, double rate);
int GetGraphMovieState(int graph);
int GetGraphMovieTotalFrames(int graph);
std::int64_t GetGraphMovieFrameTime(int graph);
// The load request's fallback for data no image loader takes: opens it as a
// movie that feeds the graph. 0, or -1 (logged) when it cannot be opened.
int Graphics_OpenMovieForGraph(GraphLoadRequest* request, int graph, const char16_t* fileName, const void* memImage,
                               int memSize, int textureSwitch, int option, void* asyncContext);
// The movie's frame callback: brings the graph's pixels up to the movie's frame.
int Graphics_UpdateGraphFromMovie(void* movieData, int graph);
// Moves the movie that feeds a graph on to the current frame (before the
// graph is drawn or read); nothing for other graphs.
void Graphics_AdvanceGraphMovie(const GraphHandleData* graph);

// ---- Software draw adapters ------------------------------------------------------------------------

// The whole pixel a float edge goes to: the first whose centre it covers,
// the edge taken on the 1/256-pixel grid the devices place corners on.
int Graphics_CoveredPixel(float v);

int SoftDraw_Graph(int x, int y, GraphHandleData* graph, int trans);
int SoftDraw_GraphStretched(int x1, int y1, int x2, int y2, GraphHandleData* graph, int trans);
// The graph's corners land on (x1, y1) upper left, (x2, y2) upper right,
// (x3, y3) lower left and (x4, y4) lower right, between pixels as given.
int SoftDraw_GraphQuadEntry(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                            GraphHandleData* graph, int trans);
// A graph onto a free quadrangle, corners as above: as the entry does, or
// with a blend graph set on the corners cut to whole pixels, as two
// triangles whatever the shape.
int SoftDraw_GraphOnQuad(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                         GraphHandleData* graph, int trans);
int SoftDraw_GraphRotated(float x, float y, double scale, double angle, GraphHandleData* graph, int trans, int turnX,
                          int turnY);
int SoftDraw_GraphRotatedFast(float x, float y, float scale, float angle, GraphHandleData* graph, int trans, int turnX,
                              int turnY);
int SoftDraw_GraphTiled(int x1, int y1, int x2, int y2, int scrollX, int scrollY, double scale, double angle,
                        GraphHandleData* graph, int trans);
// Shapes in a colour value of the target's pixel format (MakeScreenColor).
int SoftDraw_FillBox(int x1, int y1, int x2, int y2, int color);
int SoftDraw_BoxOutline(int x1, int y1, int x2, int y2, int color);
int SoftDraw_Line(int x1, int y1, int x2, int y2, int color);
int SoftDraw_Circle(int cx, int cy, int r, int color, int fill);
int SoftDraw_Oval(int cx, int cy, int rx, int ry, int color, int fill);
// Rings of the thickness about the curve, row by row from a span table; -1
// for a thickness below 2, or when the table cannot be had or the ring
// cannot be built.
int SoftDraw_ThickCircle(int cx, int cy, int r, int color, int thickness);
int SoftDraw_ThickOval(int cx, int cy, int rx, int ry, int color, int thickness);
int SoftDraw_Triangle(int x1, int y1, int x2, int y2, int x3, int y3, int color, int fill);
// The corners (x, y pairs, whole values at pixel centres) go around the
// shape; a fill takes them as they are, an outline to whole pixels.
int SoftDraw_Quad(const float corners[8], int color, int fill);
int Graphics_CreateSoftwareScreens();
// Fills a software image with the screen's background colour.
void Graphics_FillWithBackground(MEMIMG* image);
int Graphics_ReleaseSoftwareScreens();

// ---- Start-up, shut-down and restore ---------------------------------------------------------------

using GraphRestoreFunction = void (*)();

int Graphics_Startup();
int Graphics_Shutdown();
int Graphics_RestoreAfterDeviceLoss();
// The front end's share of a device rebuild, run by the back end once the
// device is back: internal graphs go, every graph is reloaded.
int Graphics_AfterDeviceRebuild();
int Graphics_ReloadAllGraphs();
int SetGraphRestoreCallback(GraphRestoreFunction function);
int HasGraphRestoreCallback();
// The built-in restore function: reloads every graph from its source.
void Graphics_ReloadGraphsFromSources();
int Graphics_DeleteInternalGraphs();
// A pixel shader from compiled code (a loading job while asynchronous
// loading is on).
int CreatePixelShaderFromMemory(const void* code, int size);
int Graphics_GetWhiteTextureGraph();
int Graphics_GetNoiseTextureGraph();
// The internal-texture variables back to 0 (tests).
void Graphics_ResetStartupForTests();

// Queues a loading job for a handle of the type (the job lowers the
// handle's pending count when it ends, and those of the sharers it also
// finishes); 0, or -1 with the job freed.
struct ASyncLoadData;
int Graphics_QueueHandleJob(int type, int handle, ASyncLoadData* job, const int* sharers = nullptr,
                            int sharerCount = 0);

// ---- Draw state -------------------------------------------------------------------------

struct DepthSettings {
  std::int32_t test, write, function, bias;
};

inline constexpr int kSamplerStages = 16;
inline constexpr int kRenderTargetSlots = 8;

// The screen values a draw target may take besides a graph.
inline constexpr int DX_SCREEN_BACK = -2;
inline constexpr int DX_SCREEN_RESERVED3 = -3;
inline constexpr int DX_SCREEN_FRONT = -4;
inline constexpr int DX_SCREEN_RESERVED16 = -16;

struct GraphicsDrawStateRecord {
  // Non-zero: the model layer keeps its frame and bone matrices as
  // Matrix3x4D instead of Matrix3x4F. Off unless set; a reset of the draw
  // state keeps it.
  std::int32_t modelMatrixDoublePrecision = 0;

  DepthSettings depth{};    // ordinary draws
  DepthSettings depth3D{};  // draws the back end flags for it
  std::int32_t drawRegionEmpty = 0;
  std::int32_t cullMode = 0;
  std::int32_t triangleCulling = 0;
  std::int32_t addressU[kSamplerStages]{}, addressV[kSamplerStages]{}, addressW[kSamplerStages]{};
  std::int32_t fogEnable = 0, fogMode = 0;
  std::uint32_t fogColor = 0;
  float fogStart = 0, fogEnd = 0;
  float drawDepth2D = 0;
  std::int32_t samplingMode = 0;
  std::int32_t maxAnisotropy = 0;
  std::int32_t blendMode = 0, blendParam = 0;
  std::int32_t blendGraph = 0;
  std::int32_t blendGraphBorderParam = 0, blendGraphBorderRange = 0;
  std::int32_t blendGraphOption = 0;
  std::int32_t alphaTestMode = 0, alphaTestRef = 0;
  std::uint32_t tint = 0;  // 0x00RRGGBB
  // 1 while the font code lays out or draws a text: Direct3D 9 then
  // multiplies by the vertex colour even under a white tint.
  std::int32_t textDrawing = 0;
  std::int32_t colorOffset[3]{};
  float colorOffsetF[3]{};
  std::int32_t drawTarget = 0;
  std::int32_t renderTarget[kRenderTargetSlots]{};  // slot 0 mirrors drawTarget
  std::int32_t targetSurface[kRenderTargetSlots]{};
  std::int32_t targetMip[kRenderTargetSlots]{};
  standin::RECT requestedRegion{};
  standin::RECT drawRegion{};
  float drawRegionF[4]{};
  std::int32_t targetWidth = 0, targetHeight = 0;
  float cameraViewportScale = 0;

  // Matrices: double forms, float copies and whether the device has them.
  Matrix4x4D projection2D{}, world{}, view{}, projection{};
  Matrix4x4F projection2DF{}, worldF{}, viewF{}, projectionF{};
  std::int32_t worldApplied = 0, viewApplied = 0, projectionApplied = 0;
  Matrix4x4D regionViewport{}, regionViewportInverse{};
  Matrix4x4F regionViewportF{}, regionViewportInverseF{};
  Matrix4x4D userViewport{};
  Matrix4x4F userViewportF{};
  std::int32_t projectionKind = 0;  // 0 perspective, 1 orthographic, 2 caller's matrix
  double fov = 0, orthoSize = 0, nearZ = 0, farZ = 0, aspectFactor = 0;
  Matrix4x4D projectionMatrixRecord{};
  Matrix4x4D worldView{}, viewProjectionViewport{}, worldViewProjectionViewport{};
  Matrix4x4F worldViewProjectionViewportF{};
  Matrix4x4D viewInverseRotation{};
  std::int32_t combinedValid = 0;
  Vector3D frustumCorners[8]{};  // near then far: top-left, top-right, bottom-left, bottom-right
  PlaneD frustumPlanes[6]{};     // left, right, top, bottom, near, far
  std::int32_t deviceTransformKind = 0;
  Matrix4x4D deviceTransform{};
  std::int32_t deviceTransformApplied = 0;
  std::int32_t mode2D = 0;
  std::int32_t state3DApplied = 0;

  float materialDiffuse[4]{}, materialSpecular[4]{}, materialAmbient[4]{}, materialEmissive[4]{};
  float materialPower = 0;
  std::int32_t materialInUse = 0;
  // The material must reach the device again; the two material-colour
  // switches (diffuse, specular) take the vertex colour when 0.
  std::int32_t materialChanged = 1;
  std::int32_t materialDiffuseSwitch = 0, materialSpecularSwitch = 0;
  // Blending beyond the mode: the seven values of the user blend mode, mode
  // 0 drawn with the copying row, the kept destination alpha and the
  // pixel-shader variant switch.
  std::int32_t userBlend[7]{};
  std::int32_t noBlendRow = 0;
  std::int32_t keepDestAlpha = 0;
  std::int32_t shaderVariant = 0;

  std::int32_t specularOff = 0;
  // Triangle fill (3 solid, 2 wire frame) and the texture-coordinate
  // transform with its switch; `texTransformApplied` 0 has the next draw
  // preparation hand it to the device.
  std::int32_t fillMode = 3;
  std::int32_t texTransformOn = 0;
  Matrix4x4F texTransform{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
  std::int32_t texTransformApplied = 1;
  std::int32_t shadowMapSlots[3]{};
  std::int32_t shadowMapCount = 0;
  // The device itself transforms 2-D vertices, and the 2-D draws skip their
  // own clipping against the draw area. Off unless a caller sets it.
  std::int32_t transform2DOnDevice = 0;

  std::int32_t dirty = 0;
};

// The one draw-state record of the library.
inline GraphicsDrawStateRecord GraphicsDrawState{};

// The caller-owned copy that Graphics_SaveDrawState fills.
struct GraphicsDrawStateSnapshot {
  std::int32_t hardwareRendering;
  std::int32_t reserved;
  std::int32_t backgroundColor[4];
  std::int32_t blendMode, blendParam;
  std::int32_t samplingMode;
  std::int32_t vsyncWait;
  std::int32_t drawTarget;
  Matrix4x4D view, projection, userViewport, world;
  std::int32_t projectionKind;
  double fov, orthoSize, nearZ, farZ, aspectFactor;
  Matrix4x4D userProjection;
  standin::RECT requestedRegion;
  std::int32_t addressU[kSamplerStages], addressV[kSamplerStages], addressW[kSamplerStages];
  std::int32_t maxAnisotropy;
  std::int32_t triangleCulling;
};

// Screen settings the snapshot carries that belong to the screen module.
struct GraphicsScreenSettingsRecord {
  std::int32_t backgroundColor[4];  // red, green, blue, set mark
  std::int32_t vsyncWait = 1;
  std::int32_t vsyncChangeAllowedAtRunTime = 0;
  // The graph used as depth buffer; -2 the screen's own.
  std::int32_t depthGraph = -2;
};
inline GraphicsScreenSettingsRecord GraphicsScreenSettings{};

// The camera.
struct CameraRecord {
  Vector3D position, target, up;
  std::int32_t mode;  // 1 after position-target-up
  double hAngle, vAngle, tAngle;
  Matrix4x4D lookAtView;
  double screenCenterX, screenCenterY;
};
inline CameraRecord GraphicsCamera{};

// Software drawing: the image drawn into and the blend image in force.
struct SoftwareDrawTargetsRecord {
  MEMIMG screen;     // the software screen (made by the screen module)
  MEMIMG auxiliary;  // a second image of the screen's size and format
  // Two working images of the screen's size and format for drawing that
  // is put together off the screen first (text through a colour key, and
  // text with an alpha channel). They own no pixels: both borrow the one
  // work buffer, which holds either's pixels, so only one is used at a time.
  MEMIMG workImage;
  MEMIMG workAlphaImage;
  void* workPixels;
  MEMIMG* target;      // the image drawn into
  MEMIMG* blendImage;  // the blend image the kernels weigh by (kind 1), or null
  // The blend graph's own image, its kind (0 cross-fade by the ratio, 1
  // border fade, 2 alpha) and the ratio of kind 0.
  const MEMIMG* blendSource;
  int blendKind;
  int blendRatio;
  // The blend graph's levels, one byte a pixel, when the blend graph is an
  // ordinary colour graph: the draws read blend levels by the byte.
  MEMIMG blendLevels;
  // The blend image widened to a graph larger than it, its last column and
  // row repeated, for the one draw of that graph.
  MEMIMG blendCover;
};
inline SoftwareDrawTargetsRecord SoftwareDrawTargets{};

int SetBlendModeAndParam(int mode, int param);
int SetDrawTintRGB(int red, int green, int blue);
int SetDrawColorOffset(int red, int green, int blue);
int SetAlphaTestMode(int mode, int reference);
int SetDrawFilterMode(int mode);
int SetTextureAddressingUV(int u, int v, int stage);
int Graphics_SetBlendGraph(int graph, int type, const int* params);
// Public form: type 0 takes the blend ratio, type 1 the border parameter and
// range, type 2 nothing; types above 2 are refused.
int SetBlendGraph(int graph, int type, ...);
int SetDrawRegion(int left, int top, int right, int bottom);
// The viewport matrix that maps clip space onto `region` of the current
// draw target (upside down where the back end asks for it), and its
// inverse.
void Graphics_BuildRegionViewport(const standin::RECT& region, Matrix4x4D* viewport, Matrix4x4D* inverse);
int SelectDrawTarget(int target);
int Graphics_ResetDrawState();
int Graphics_SaveDrawState(GraphicsDrawStateSnapshot* snapshot);
int Graphics_RestoreDrawState(const GraphicsDrawStateSnapshot& snapshot);
int Graphics_FlushVertices();
// Sine and cosine of an angle in radians from the sine table for |angle| <=
// 10, exactly otherwise.
void FastSinCos(float angle, float* sine, float* cosine);
int WideStringLength(const char16_t* text);

// ---- 3-D settings ---------------------------------------------------------------------------

int SetWorldMatrixD(const Matrix4x4D& m);
int SetViewMatrixD(const Matrix4x4D& m);
int SetProjectionMatrixD(const Matrix4x4D& m);
int SetViewportMatrixD(const Matrix4x4D& m);
int SetWorldMatrix(const Matrix4x4F& m);
int SetViewMatrix(const Matrix4x4F& m);
int SetCameraPositionTargetUpD(const Vector3D& position, const Vector3D& target, const Vector3D& up);
int SetCameraPositionTargetUp(const Vector3F& position, const Vector3F& target, const Vector3F& up);
int SetCameraScreenCenterD(double x, double y);
int SetCameraNearFarD(double nearZ, double farZ);
int SetupCamera_PerspectiveD(double fov);
int SetupCamera_OrthoD(double size);
int SetCameraDotAspectD(double aspectFactor);
int Graphics_SetProjectionInternal(const Matrix4x4D& m);
int Graphics_RebuildProjection();
int Graphics_Begin3DDraw(int keepWorld);
int Graphics_SetDeviceTransform(int kind, const Matrix4x4D& m, int index);
int Graphics_SetWorldTransformDirect(const Matrix4x4D& m);
int Graphics_UpdateCombinedMatrices();
// Full draw region and the default camera of the current target.
int Graphics_ResetViewForTarget();
Vector3D ProjectWorldToScreen(const Vector3D& point);
int TestBoxAgainstViewFrustum(const Vector3F corners[8]);
int Camera_UpdateAnglesFromView();
int SetDepthTestFlag(int flag);
int EnableFog(int flag);
int Graphics_ApplyFogEnable();
// The point of the screen (x, y, with depth z from 0 near to 1 far) in
// world space; (-1, -1, -1) when the camera's matrices cannot be inverted.
Vector3D ConvertScreenToWorldPos(const Vector3D& screen);
int MarkGraphAsModelTexture(int graph, int flag);

// Lights (handle type 11, a table of their own).
inline constexpr int HandleType_Light = 11;
inline constexpr int kMaxLights = 4096;

struct LightRecord {
  std::int32_t checkValue;
  std::int32_t handle;
  std::int32_t type;  // 1 point, 2 spot, 3 directional
  float diffuse[4], specular[4], ambient[4];
  Vector3F position, direction;
  float range, falloff;
  float attenuation[3];
  float theta, phi;
  std::int32_t deviceIndex;  // -1 none
  std::int32_t enabled;
  std::int32_t changed;
};

struct LightStateRecord {
  LightRecord* lights[kMaxLights] = {};
  std::int32_t count = 0;
  std::int32_t usedBound = 0;  // one above the highest used slot
  std::int32_t nextCheck = 0;  // 0 to 254
  std::int32_t lightsChanged = 0;
  std::int32_t forceResend = 0;
  std::int32_t enabledByDeviceIndex[256] = {};
  std::int32_t deviceLightCount = 0;
  std::int32_t highestDeviceIndex = -1;  // -1 none
  std::int32_t defaultLight = -1;        // -1 none
  std::int32_t lightingOff = 0;
};
extern LightStateRecord LightState;

int CreateLightHandle();
int CreateDirectionalLight(const Vector3F& direction);
int DeleteLight(int handle);
int DeleteAllLights();
LightRecord* GetLightRecord(int handle);
int EnableLighting(int flag);
int Graphics_ApplyLightHandles();

// Shaders, render targets, shadow maps and buffers.
inline constexpr int kMaxShaderHandles = 4096;

struct ShaderSelectionRecord {
  std::int32_t textures[kSamplerStages];  // graph or shadow map, 0 none
  std::int32_t vertexShader;
  std::int32_t thirdShader;
  std::int32_t pixelShader;
  std::int32_t lightingOff;
  std::int32_t materialChanged;
};
inline ShaderSelectionRecord ShaderSelection{};

struct ShaderHandleData {
  HandleHeader header;
  std::int32_t kind;  // 0 vertex, 1 pixel
  void* code;         // library allocation
  std::int32_t codeSize;
  void* backendData;  // points into backendStorage
  std::uint8_t backendStorage[64];
};

struct ShadowMapHandleData {
  HandleHeader header;
  std::int32_t textures[2];  // -1 none
  std::int32_t width, height;
  std::int32_t areaSet;
  Vector3D areaMin, areaMax;
  Vector3D lightDirection;
  Matrix4x4D lightRotation, lightView, lightProjection, lightViewProjection;
  double adjustDepth;
  double secondBias;
  std::int32_t drawing;
  std::int32_t lost;
  void* backendObjects;
};

struct BufferHandleData {
  HandleHeader header;
  std::int32_t count;        // elements
  std::int32_t elementSize;  // bytes
  std::uint8_t* data;        // count x elementSize bytes, library allocation
  void* backendBuffer;
};

// A shader constant buffer: its CPU copy lives in the record itself, so
// nothing but the device buffer is released with it.
inline constexpr int kConstantBufferStorageBytes = 4096;
struct ConstantBufferHandleData {
  HandleHeader header;
  std::int32_t size;   // bytes in use of the storage
  std::uint8_t* data;  // points at `storage`
  void* backendBuffer;
  alignas(16) std::uint8_t storage[kConstantBufferStorageBytes];
};

// With `async` (and not called from a loading job) the device shader is
// made by a loading job and the handle comes back at once.
int CreateShaderHandleFromMemory(int kind, const void* code, int size, int option, int async = 0,
                                 int fromLoadThread = 0);
ShaderHandleData* GetShaderHandleData(int handle, int noWait = 0);
ShadowMapHandleData* GetShadowMapHandleData(int handle, int noWait = 0);
int SelectVertexShader(int handle);
int SelectPixelShader(int handle);
int SetShaderTexture(int stage, int handle);
int SetShaderRenderTarget(int slot, int graph, int surface, int mip);
int SetVertexBufferData(int start, const void* data, int count, int handle);
int SetIndexBufferData(int start, const void* data, int count, int handle);
// Makes a VertexBuffer or IndexBuffer handle; nothing in the game creates
// one, the model layer will.
int Graphics_CreateBufferHandle(int type, int count, int elementSize);
int Graphics_CreateShadowMapHandle(int width, int height);
int SetShadowMapLightDirection(int handle, const Vector3D& direction);
int SetShadowMapDrawArea(int handle, const Vector3D& minimum, const Vector3D& maximum);
int ShadowMap_SetupProjection(ShadowMapHandleData* shadow);

// ---- Start-up of this module -------------------------------------------------------------------

// Registers the handle types of the front end (Graph, Shader, ShadowMap,
// VertexBuffer, IndexBuffer); 0 or -1.
int Graphics_RegisterHandleTypes();
int Graphics_RegisterGraphHandleType();
void Graphics_FreeWorkBuffers();
// Deletes every graph, light and 3-D handle and unregisters the types.
int Graphics_TerminateHandleTypes();
// Every global of the front end back to program start (tests).
void Graphics_ResetForTests();

// ---- Set-up state read by the on-screen log -----------------------------------------

struct GraphicsSetupStateRecord {
  std::int32_t setUp = 0;         // the graphics system is set up
  std::int32_t hardwareMode = 0;  // drawing goes to a device of a back end
  std::int32_t apiSelector = 0;   // 1 Direct3D 9, 2 Direct3D 11
};

inline GraphicsSetupStateRecord GraphicsSetupState{};

// The DirectDraw object kept for vertical-blank waits (made by the Direct3D 9
// start-up and for the software renderer); null when none.
void* Graphics_GetDirectDraw7();

// The screen size set for the graphics mode; 640 x 480 when unset.
inline void GetMainScreenSize(int* width, int* height) {
  const bool set = ScreenModeSettings.screenWidth > 0 && ScreenModeSettings.screenHeight > 0;
  if (width != nullptr) *width = set ? ScreenModeSettings.screenWidth : 640;
  if (height != nullptr) *height = set ? ScreenModeSettings.screenHeight : 480;
}

}  // namespace GameLib

// ---- What the window layer asks of the graphics front end ------------------------------------

namespace GameLib {

struct GraphicsWindowLinkRecord {
  std::int32_t startupOrFlipInProgress = 0;  // graphics start-up or a screen flip is under way
  std::int32_t backgroundColorSet = 0;
  std::uint8_t backgroundRed = 0;
  std::uint8_t backgroundGreen = 0;
  std::uint8_t backgroundBlue = 0;
  // Calls seen, for tests.
  std::int32_t deviceLostChecks = 0;
  std::int32_t deviceReleases = 0;
  std::int32_t redraws = 0;
};

inline GraphicsWindowLinkRecord GraphicsWindowLink{};

int IsWindowedMode();

inline int GetEffectiveFullscreenScalingMode() { return ScreenModeSettings.scalingModeInEffect; }
inline int IsExclusiveFullScreen() { return IsWindowedMode() == 0 && GetEffectiveFullscreenScalingMode() != 0 ? 1 : 0; }
// The size in effect and the colour bits as stored: all 0 until set.
inline void GetMainScreenSizeAndBits(int* width, int* height, int* bits) {
  if (width != nullptr) *width = ScreenModeSettings.screenWidth;
  if (height != nullptr) *height = ScreenModeSettings.screenHeight;
  if (bits != nullptr) *bits = ScreenModeSettings.colorBits;
}
// Direct3D 9: the back end's release, Direct3D 11: the mask buffers and the
// back end's release steps; -2 without a Direct3D back end. Counted for
// tests.
int Graphics_ReleaseDeviceObjects();
// Direct3D 9 restores a lost device; nothing to do otherwise. Counted for
// tests.
int Graphics_CheckDeviceLost();
// The per-pump upkeep of the back end in use (the Direct3D 9 back end gives
// back objects left unused; the others have none).
int Graphics_PeriodicDeviceRelease();
inline int Graphics_PeriodicUpkeepPF() { return Graphics_PeriodicDeviceRelease(); }
inline int GetDrawTargetHandle() { return GraphicsDrawState.drawTarget; }
// Copies of the draw state's colour offset, draw region and blend pair; 0.
int GetDrawColorOffset(int* red, int* green, int* blue);
int GetDrawRegion(standin::RECT* region);
int GetBlendModeAndParam(int* mode, int* param);
// 1 while a device draws whose pixel centres need no half-pixel shift
// (Direct3D 11), else 0.
int IsHalfPixelOffsetFree();
// The pending vertices of the back end and the model layer's queued draw
// are drawn; 0.
int Graphics_FlushPendingDraw();
// The depth buffer of the current draw screen bound again; the back end's
// result.
int Graphics_RefreshDepthTarget();
// One of the screen colour descriptions, made on first use: 0 R5G6B5,
// 1 16-bit 5-5-5 shifted up by one, 2 X1R5G5B5, 3 X8B8G8R8, 4 X8R8G8B8;
// null for another number.
const ColorData* Graphics_GetScreenColorData(int index);
// The caller's wish for drawing under the mask (the mask state keeps it).
inline int IsMaskScreenEnabled() { return MaskScreenState.userSwitch; }

// ---- Screen modes, displays and the frame flip ----------------------------------------------------

// On a device the target state is refreshed first; then the screen flip.
// Used by the window's painting and the message pump.
int Graphics_RedrawWindow();
// The flip of one drawn frame.
int PresentFrame();
// The software back end's flip: shows the software screen in the main
// window, scaled as the window mode asks; 0, or -1 when the window refuses
// the frame. On a device the back end's flip.
int Graphics_PresentSoftwareScreen();
// Where the renderer in use shows the picture in the window's client area
// (client coordinates), the same layout its flip uses; 0, or -1 when no
// renderer shows one yet.
int Graphics_GetWindowPictureRect(standin::RECT* out);
// Puts the display into the full-screen mode Graphics_SelectDisplayMode
// chooses, without the refresh rate when the display refuses it; 0 or -1.
int Graphics_ChangeDisplayMode();
// Restores the graphics system, or with `change` 1 changes it to the given
// size, bits and rate first; 0 or -1.
int Graphics_RestoreOrChangeSystem(int change, int width, int height, int colorBits, int refreshRate);
// Serves the loading jobs' requests to the main thread until no job is
// queued: every restore, mode change and device release calls it before it
// touches the device, so no loader adds or uses a handle meanwhile.
void Graphics_FinishQueuedLoads();
// Ends the back end in use and releases the display table; the back end's
// result or 0.
int Graphics_TerminateBackEnd();
// Stores size, bits and rate as the screen mode in effect and the software
// renderer's default format that goes with the bits.
void Graphics_StoreScreenMode(int width, int height, int colorBits, int refreshRate);

struct ScreenRestoreStateRecord {
  // Set when a display mode was put in; the Direct3D 9 end reads it.
  std::int32_t displayModeChanged = 0;
  // Flips left that move the window to (0, 0) and clear around the picture.
  std::int32_t flipsToPlaceWindow = 0;
};
inline ScreenRestoreStateRecord ScreenRestoreState{};
int ConfigureScreenMode(int width, int height, int colorBits, int refreshRate);
// -1 for width, height, bits or rate keeps the current value.
int Graphics_ChangeScreenMode(int width, int height, int colorBits, int force, int refreshRate, int forceRestart);
int Graphics_SetMainScreenSize(int width, int height);
int EnableSmallScreenEmulation(int flag);
int SetFullscreenScalingMode(int mode);
int SetScreenScaleFilter(int filter, int second);
int SelectDisplay(int index);
int SetUseHardwareRenderer(int flag);
int SetVSyncWait(int flag);
int GetVSyncWait();
// Chooses the display mode for full-screen play into
// ScreenModeSettings.chosenMode and settles the scaling mode in effect.
int Graphics_SelectDisplayMode();
// The full-screen scaling mode asked for becomes the one in effect; outside
// window mode the display mode is chosen for it at once, so that a back end
// rebuilt for full screen sizes and places the picture as the display mode
// it will run on allows (a mode asked for may give way to another there).
void Graphics_TakeAskedScalingMode();
// The destination rectangle of the scaled screen; -1 when no display size
// is known.
int Graphics_RefreshDisplaySize();
int ConvertWindowToScreenPos(int x, int y, int* outX, int* outY);
int ConvertScreenToWindowPos(int x, int y, int* outX, int* outY);
int GetDisplayCount();
int GetDisplayModeCount(int display);
// A record of four -1 values for indexes out of range.
ScreenDisplayMode GetDisplayModeEntry(int modeIndex, int display);
// The screen module's state back to program start (tests).
void Graphics_ResetScreenForTests();

}  // namespace GameLib
