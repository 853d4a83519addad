// The Direct3D 9 back end's hardware operations outside the draw batch and
// the graph drawing: reading the draw target back (directly from a lockable
// screen surface, else through a render target and a pooled system-memory
// surface), the draw area with its scissor rectangle and projection, draw
// and shader render targets with their depth buffers, the added colour and
// the blend graph, user shaders, index and vertex buffers, shadow maps, the
// movie frame copy and the flip; and the untextured shapes (circles, ovals,
// their thick outlines, boxes, lines) and the vertex-grid strips, which are
// in DxGraphicsD3D9Shape.cpp.
//
// Every body needs the device: without it the operation gives -1 unless it
// says otherwise. Operations that read back or switch targets first draw
// the batch and close an open scene; the next draw opens a new one.
#pragma once

#include <cstdint>

#include "../DxBaseImage.h"
#include "../DxGraphics.h"
#include "../DxGraphicsBackend.h"
#include "standin/d3d9.h"

namespace GameLib {

struct TheoraDecoder;

// ---- Vertex formats of the draw bodies ------------------------------------------------------

// Flexible vertex format of each format index 0-9 (5-8 are 3-D).
inline constexpr std::uint32_t kD3D9FormatIndexFVF[10] = {0x144, 0x44,  0x144, 0x2C4, 0x2C4,
                                                          0x42,  0x142, 0x2D2, 0x2D2, 0x844};
// Selects the vertex layout of a format index for draws that bypass the
// batch. -1 for an index out of range.
int Graphics_D3D9_SetBatchVertexFormat(int formatIndex);

// ---- Scene -----------------------------------------------------------------------------------

// Opens a scene when none is open; true when one is open afterwards.
bool Graphics_D3D9_Ops_OpenScene();
// Draws the batch (and queued model drawing) unless the cache re-issues
// everything, then closes an open scene.
void Graphics_D3D9_Ops_FlushAndEndScene();

// ---- Read-back ---------------------------------------------------------------------------------

// What the draw-target lock holds until the unlock.
struct D3D9LockRecord {
  // The surface locked in place (the lockable screen), or null.
  standin::IDirect3DSurface9* direct = nullptr;
  // The pooled system-memory surface's entry, or -1.
  std::int32_t poolIndex = -1;
  // Copies made through a render target (tests read this).
  std::uint64_t renderTargetCopies = 0;
  // How often a lock tries for a pooled surface, a millisecond apart,
  // before it gives up: a surface can only come free when a loading thread
  // gives one back, and a pool that cannot make one at all must not hang
  // the program.
  std::int32_t poolAttempts = 1000;
};
inline D3D9LockRecord D3D9Lock{};

// Maps `rect` of a graph's surface (graph coordinates at mip level `mip`,
// on its texture piece `piece`; graph null: the screen) and describes it in
// `image` (its pitch and first pixel, format of the surface). A graph
// always goes through a render-target copy; the screen is locked in place
// when its surface allows it. 0, or -1 (logged).
int Graphics_D3D9_LockDrawTarget(const standin::RECT& rect, BASEIMAGE* image, GraphHandleData* graph, int surface,
                                 int readOnly, int piece, int mip = 0);
// Ends the lock: unlocks the surface and gives a pooled one back. 0.
int Graphics_D3D9_UnlockDrawTarget();
// 0xFFRRGGBB of the draw target's pixel (x, y), or -1.
int Graphics_D3D9_GetPixel(int x, int y);
// 0xFFRRGGBB of the first pixel of a locked image: float channels (half or
// single) are clamped to 0-1 and scaled to 0-255, truncating, with missing
// channels read as 1; 16- and 32-bit mask formats by their masks; other
// sizes give black.
std::uint32_t Graphics_D3D9_FirstPixelRGB(const BASEIMAGE& image);

// ---- Draw area, projection, colours ---------------------------------------------------------------

// Viewport and scissor rectangle to `area`, then the projection. -1
// without a device or for an empty area (nothing changes).
int Graphics_D3D9_SetDrawArea(const standin::RECT& area);
// A rectangle of the draw target in the render surface's pixels: moved to
// a sub-graph's place in its parent.
standin::RECT Graphics_D3D9_OnRenderSurface(const standin::RECT& rect);
// The projection the front end's draw state gives (2-D projection, or
// 3-D projection times the viewport matrix; then the draw-area matrix),
// to the device and, transposed, to vertex-shader constants c2-c5. 0.
int Graphics_D3D9_RefreshProjection();
// The added colour (0-255 each, sent as 0-1) into pixel-shader constant
// c22. 0.
int Graphics_D3D9_SetDrawAddColor(int red, int green, int blue);
// Binds the blend graph's texture and mode, or clears the blend graph
// when it has none. -1 without a device.
int Graphics_D3D9_SetBlendGraph(GraphHandleData* blendGraph, int kind, const int* params);
// The graph a draw takes its blend texture from: for a border fade through
// an ordinary colour graph, the blend graph of its levels that the setting
// made; otherwise the blend graph itself.
GraphHandleData* Graphics_D3D9_BlendGraphForDraw(GraphHandleData* blendGraph);
// Maximum anisotropy for every sampler. 0.
int Graphics_D3D9_SetMaxAnisotropy(int value);

// ---- Targets ---------------------------------------------------------------------------------

// The surface a graph's texture entry draws into for a face and mip
// level: at level 0 its multisampled surface when it has one, else the
// face's surface at that level; null when the graph has no such device
// surface.
standin::IDirect3DSurface9* Graphics_D3D9_GraphRenderSurface(const GraphHandleData* graph, int surface, int mip = 0);
// Switches render target 0 to the new target (mask surface, shadow map,
// graph, or the screen: sub back buffer or back buffer) and its depth
// buffer; a multisampled previous target is resolved first. 0 or -1.
int Graphics_D3D9_SetDrawTarget(const DrawTargetChange& change);
// After the draw target is chosen: with the front screen as target the
// main window is repainted by a 32 ms timer. 0.
int Graphics_D3D9_SetDrawScreenPost(int target);
// Whether the draw target keeps its own alpha: a graph with an alpha
// channel and device textures, drawn into alone (no shader render targets).
// Kept here; a change makes the next draw set its blending up again.
inline std::int32_t D3D9AlphaTargetMode = 0;
// Works the mode out again from the draw state. 0.
int Graphics_D3D9_RefreshAlphaTargetMode();
// The depth buffer for the current draw target. 0.
int Graphics_D3D9_RefreshDepthStencil();
// Binds a drawable graph's face `surface` at mip level `mip` to
// render-target slot 0-7 (null/invalid handle: clears the slot). -1
// without multiple render targets, without a device, for a graph that
// cannot be drawn to or a level it does not have.
int Graphics_D3D9_SetShaderRenderTarget(int slot, int graph, int surface, int mip);
// 0 for no graph or a drawable graph with a render surface, else -1.
int Graphics_D3D9_CheckShaderRenderTarget(int handle, GraphHandleData* graph);
// A mask surface render target 0 takes while the mask is on in place of the
// mask module's own screen (null: the mask module's).
inline standin::IDirect3DSurface9* D3D9MaskSurface = nullptr;

// ---- User shaders -----------------------------------------------------------------------------

// What a Shader handle keeps for the device (inside its backend storage).
struct D3D9ShaderRecord {
  standin::IUnknown* shader;  // IDirect3DVertexShader9 or IDirect3DPixelShader9
  // The constant descriptions of the code's constant table inside the
  // handle's code copy (20 bytes each), or none.
  std::int32_t constantCount;
  const std::uint8_t* constants;
};
static_assert(sizeof(D3D9ShaderRecord) <= sizeof(ShaderHandleData::backendStorage));

// Where a shader's constant table sits: the number of constant
// descriptions and the byte offset of the first one; both 0 when the code
// carries no table or the table does not fit inside `size` bytes.
struct D3D9ConstantTableSpan {
  std::int32_t count;
  std::int32_t offset;
};
D3D9ConstantTableSpan Graphics_D3D9_FindConstantTable(const void* code, int size);
// Makes the device shader of a handle (kind 0 vertex, 1 pixel) from its
// kept code copy. -1 for another kind, code without an end word inside
// `size`, or a device failure (logged); nothing is kept then. `fromLoader`
// has the main thread create the device object (an asynchronous shader
// load runs this on a loader thread).
int Graphics_D3D9_CreateShader(ShaderHandleData* shader, int kind, const void* code, int size, int fromLoader = 0);
int Graphics_D3D9_ReleaseShader(ShaderHandleData* shader);
const D3D9ShaderRecord* Graphics_D3D9_ShaderRecordOf(const ShaderHandleData* shader);
// The device objects of user shader handles, for the draw code (null for
// anything else).
standin::IDirect3DVertexShader9* Graphics_D3D9_UserVertexShader(int handle);
standin::IDirect3DPixelShader9* Graphics_D3D9_UserPixelShader(int handle);

// ---- Buffers, pools, textures ---------------------------------------------------------------------

// Copies `count` elements from element `first` into the device buffer. 0
// (also without a buffer object), -1 for a range outside the buffer or a
// failed lock (logged).
int Graphics_D3D9_VertexBuffer_Upload(BufferHandleData* buffer, int first, const void* data, int count);
int Graphics_D3D9_IndexBuffer_Upload(BufferHandleData* buffer, int first, const void* data, int count);
// Releases the device buffer. 0.
int Graphics_D3D9_Buffer_Release(BufferHandleData* buffer);
// Releases every pooled system-memory surface and texture. 0.
int Graphics_D3D9_ReleaseSysMemPools();

// ---- Shadow maps ----------------------------------------------------------------------------------

struct D3D9ShadowMapObjects {
  standin::IDirect3DTexture9* texture;
  standin::IDirect3DSurface9* surface;  // level 0 of the texture
  standin::IDirect3DSurface9* depthSurface;
  std::int32_t bitDepth;     // 16 or 32
  std::int32_t floatFormat;  // 16-bit float colour instead of 16-bit integer
};
// Makes what is missing of a shadow map's device objects. 0 or -1
// (logged).
int Graphics_D3D9_CreateShadowMap(ShadowMapHandleData* shadow);
int Graphics_D3D9_ReleaseShadowMap(ShadowMapHandleData* shadow);
const D3D9ShadowMapObjects* Graphics_D3D9_ShadowMapObjectsOf(const ShadowMapHandleData* shadow);
// The three shadow-map slots' values into pixel-shader constants c18-c21
// and their light matrices into vertex-shader constants c44-c55. 0.
int Graphics_D3D9_UpdateShadowMapParams();
int Graphics_D3D9_UpdateShadowMapMatrices();
// After the shadow maps in use changed: the shader choice and the blend
// set-up are made again on the next draw. 0.
int Graphics_D3D9_AfterShadowMapSlotChange(int slot, int handle);

// ---- Movie frames and the flip -----------------------------------------------------------------

// Stretches the frame surface over level 0 of the graph's texture. -1
// without a device; 0 otherwise (also when there is nothing to copy).
int Graphics_D3D9_CopyMovieFrame(standin::IDirect3DSurface9* frame, GraphHandleData* graph);
// The same with the movie decoder's current frame surface.
int Graphics_D3D9_CopyMovieFrameOf(TheoraDecoder* movie, GraphHandleData* graph);
// Shows the frame. -1 without a device; 0 when an inactive window keeps
// its held picture; else the present's result.
int Graphics_D3D9_ScreenFlip();
// In full screen with a scaling mode, makes the sub back buffer again. 0.
int Graphics_D3D9_RefreshSubBackBuffer();

// ---- Shapes (DxGraphicsD3D9Shape.cpp) ------------------------------------------------------------

// Results: 0 on success; -1 when the device or the scratch memory is
// missing. A filled round shape is sent as a line for each of its rows and
// an outline as single points, both before the call returns; boxes and
// lines wait in the batch.
int Graphics_D3D9_DrawCircle(int x, int y, int r, std::uint32_t color, int fill, int adjustX, int adjustY);
// -1 also for a thickness below 2.
int Graphics_D3D9_ThickCircle(int x, int y, int r, std::uint32_t color, int thickness);
// -1 also for a zero radius.
int Graphics_D3D9_Ellipse(int x, int y, int rx, int ry, std::uint32_t color, int fill, int adjustX, int adjustY);
int Graphics_D3D9_ThickEllipse(int x, int y, int rx, int ry, std::uint32_t color, int thickness);
int Graphics_D3D9_FillBox(int x1, int y1, int x2, int y2, std::uint32_t color);
int Graphics_D3D9_LineSegment(int x1, int y1, int x2, int y2, std::uint32_t color);
// Draws `columns` x `rows` pre-transformed vertices (row after row) as
// triangle strips between neighbouring rows. 0 without a device; -1 for
// fewer than two columns or rows, or more vertices than 16-bit indices
// reach.
int Graphics_D3D9_DrawVertexGridStrips(const Vertex2D* vertices, int columns, int rows);

// ---- Bodies shaped like the back-end seam's calls ------------------------------------------------
// Each hands its values to the state mirror (or to a body above) and gives
// 0, except where it says otherwise.

int Graphics_D3D9_SetColorOffset(int red, int green, int blue);
int Graphics_D3D9_SetSamplingMode(int mode);
// U and V of one sampler (stage < 0: all); W stays.
int Graphics_D3D9_SetTextureAddressing(int u, int v, int stage);
int Graphics_D3D9_SetFogColor(std::uint32_t color);
int Graphics_D3D9_SetFogMode(int mode);
int Graphics_D3D9_SetFogStartEnd(float start, float end);
int Graphics_D3D9_SetFogEnable(int enable);
int Graphics_D3D9_SetWorldMatrix(const Matrix4x4F& m);
int Graphics_D3D9_SetViewMatrix(const Matrix4x4F& m);
int Graphics_D3D9_SetLighting(int on);
// The mirror's result.
int Graphics_D3D9_SetLight(int index, const LightRecord& light);
int Graphics_D3D9_EnableLight(int index, int on);
// Shader render target of a slot; the mip level is not used here.
int Graphics_D3D9_SetRenderTarget(int slot, int graph, int surface, int mip);
// Constant-buffer handles have no device object here: -1.
int Graphics_D3D9_ReleaseConstantBuffer(ConstantBufferHandleData* buffer);

// The record back to program start (tests).
void Graphics_D3D9_Ops_ResetForTests();

}  // namespace GameLib
