// The Direct3D 11 back end's work that is not drawing: single pixels and
// mapped rectangles of the target for the CPU; viewport and projection of
// the region drawn into; which views are bound as colour and depth target;
// extra shader targets; the colour added to every pixel; fog switches; the
// program's own shaders; shadow maps and their constants; giving views and
// graph textures back; vertex and index buffer uploads.
#pragma once

#include <cstdint>

#include "../DxBaseImage.h"
#include "../DxGraphics.h"
#include "../DxGraphicsBackend.h"
#include "standin/d3d11.h"

namespace GameLib {

// ---- Hooks filled by other modules ------------------------------------------------------------

// The screen's own drawing surface when the screen is not drawn straight
// into the swap chain's back buffer.
struct D3D11ScreenSurface {
  standin::ID3D11Texture2D* texture;             // single-sample
  standin::ID3D11Texture2D* multisampleTexture;  // null without multisampling
  standin::ID3D11RenderTargetView* view;         // draws into the multisample texture when there is one
};

struct D3D11OpsHooksRecord {
  // Fills `out` and answers true while a screen surface exists.
  bool (*screenSurface)(D3D11ScreenSurface* out) = nullptr;
  // The mask's colour surface; true while the mask has one.
  bool (*maskColorTarget)(standin::ID3D11Texture2D** texture, standin::ID3D11RenderTargetView** view) = nullptr;
  // The screen module's bodies of the device back end's clear, copy and
  // screen-surface refresh; while one is missing the back end answers as a
  // back end without device targets does.
  int (*clearDrawTarget)(const standin::RECT* rect) = nullptr;
  int (*copyGraphRect)(GraphHandleData* dest, GraphHandleData* source, int sourceHandle, int surface, int mip,
                       int x1, int y1, int x2, int y2, int destX, int destY) = nullptr;
  int (*refreshScreenSurface)() = nullptr;
};
inline D3D11OpsHooksRecord D3D11OpsHooks{};

// ---- Module state ---------------------------------------------------------------------------------

struct D3D11OpsStateRecord {
  // The staging copy behind the current draw-target lock (locks do not nest).
  standin::ID3D11Texture2D* lockStaging = nullptr;
  // The device it was made on: a copy outliving its device is only forgotten.
  standin::ID3D11Device* lockDevice = nullptr;
  // Drawing into a graph whose image keeps its alpha channel.
  std::int32_t alphaTargetMode = 0;
  // The draw area has been given to the device since the last change.
  std::int32_t drawAreaApplied = 0;
  // The shadow map drawn into (its handle), 0 for none.
  std::int32_t shadowMapTarget = 0;
  // The graph bound at each render-target slot, 0 for none; a slot's
  // multisampled graph is resolved when it is replaced.
  std::int32_t slotGraph[kRenderTargetSlots]{};
  std::int32_t slotSurface[kRenderTargetSlots]{};
  // Shadow maps made without their own settings take these.
  std::int32_t shadowMapBitDepth = 16;
  std::int32_t shadowMapFloat = 1;
};
inline D3D11OpsStateRecord D3D11OpsState{};

// ---- Pixels and locks -----------------------------------------------------------------------------

// The colour at (x, y) of the draw target as 0xFFRRGGBB; -1 when the pixel
// cannot be read.
int Graphics_D3D11_GetPixel(int x, int y);
// Red, green and blue (0-255) of the first pixel of an image as it lies in
// memory: float formats saturate, missing float channels count as full,
// packed 16- and 32-bit pixels are split by their masks, other sizes give 0.
void Graphics_D3D11_PixelToRGB(const ColorData& format, const void* pixel, int* red, int* green, int* blue);
// Maps `rect` of the graph (graph coordinates, on its texture piece
// `piece`; graph null: the screen) at the surface and mip level for the
// CPU; `image` describes it until the unlock. 0 or -1 (logged).
int Graphics_D3D11_LockDrawTarget(const standin::RECT& rect, BASEIMAGE* image, GraphHandleData* graph, int surface,
                                  int mip, int piece);
// Unmaps and releases the lock's staging copy. 0.
int Graphics_D3D11_UnlockDrawTarget();

// ---- Draw state -----------------------------------------------------------------------------------

int Graphics_D3D11_RefreshAlphaTargetMode();
// Viewport and projection for the draw state's draw area; -1 without a
// device or for an empty area (the viewport then stays as it was).
int Graphics_D3D11_SetDrawArea();
// The viewport of the draw area: the area in the draw target's texture,
// moved to a sub-graph's place in its parent.
standin::D3D11_VIEWPORT Graphics_D3D11_DrawAreaViewport();
int Graphics_D3D11_ApplyDrawAreaProjection();
int Graphics_D3D11_RefreshProjection();
int Graphics_D3D11_SetDrawAddColor(int red, int green, int blue);
int Graphics_D3D11_SetFogEnable(int flag);
int Graphics_D3D11_SetFogVertexMode(int mode);
// The front screen's repaint timer after a draw-target change. 0.
int Graphics_D3D11_SetDrawScreenPost(int target);

// ---- Targets ------------------------------------------------------------------------------------------

// Binds render target 0 for a new target: the mask's surface while the mask
// is on, else the shadow map, the graph (at slot 0's surface and mip), the
// explicit view, or the screen; then the depth buffer that goes with it.
int Graphics_D3D11_SetDrawTargetCore(GraphHandleData* newGraph, GraphHandleData* oldGraph, int oldSurface,
                                     ShadowMapHandleData* shadowMap, standin::ID3D11RenderTargetView* explicitView);
int Graphics_D3D11_SetDrawTarget(const DrawTargetChange& change);
int Graphics_D3D11_BindDepthStencilForTarget(standin::ID3D11DepthStencilView* explicitView);
int Graphics_D3D11_SetShaderRenderTarget(int slot, int graph, int surface, int mip);

// Which depth buffer a target draws with, decided from these facts alone.
enum class D3D11DepthSource { ShadowMap, Explicit, Default, UserGraph, TargetOwn, None };
struct D3D11DepthChoiceInput {
  bool shadowMapTarget = false;
  bool explicitView = false;
  bool handlesReady = true;
  bool screenTarget = true;
  bool userDepthGraph = false;
  int userWidth = 0, userHeight = 0;
  int targetWidth = 0, targetHeight = 0;
  bool targetHasOwnDepth = false;
  int defaultWidth = 0, defaultHeight = 0;
};
D3D11DepthSource Graphics_D3D11_ChooseDepthSource(const D3D11DepthChoiceInput& in);

// ---- User shaders -------------------------------------------------------------------------------------

// Makes the device shader of a Shader handle (type 0 vertex, 1 pixel, 2
// geometry; other types make no object) and keeps a copy of the code, the
// type and the size in the record. With `freeCode` the caller's buffer is
// freed on every path. 0 or -1.
int Graphics_D3D11_CreateShader(int handle, int type, const void* code, int size, int freeCode, int fromLoader);
int Graphics_D3D11_ReleaseShader(ShaderHandleData* shader);
// The device object a Shader record holds (null for none).
void* Graphics_D3D11_ShaderObject(const ShaderHandleData* shader);

// ---- Shadow maps ------------------------------------------------------------------------------------

// The device objects of a shadow map (ShadowMapHandleData::backendObjects).
struct D3D11ShadowMapObjects {
  std::int32_t floatFormat;
  std::int32_t bitDepth;
  std::int32_t colorFormatIndex;
  std::int32_t depthFormatIndex;
  std::int32_t width, height;
  standin::ID3D11Texture2D* colorTexture;
  standin::ID3D11ShaderResourceView* view;
  standin::ID3D11RenderTargetView* targetView;
  standin::ID3D11Texture2D* depthTexture;
  standin::ID3D11DepthStencilView* depthView;
};

// Colour- and depth-format rows of a shadow map's texture and depth buffer.
void Graphics_D3D11_ShadowMapFormats(int bitDepth, int floatFormat, int* colorFormatIndex, int* depthFormatIndex);
// Makes what is missing of the shadow map's objects. 0 or -1 (logged).
int Graphics_D3D11_CreateShadowMap(ShadowMapHandleData* shadowMap, int fromLoader);
// Releases the objects and forgets the record. 0.
int Graphics_D3D11_ReleaseShadowMap(ShadowMapHandleData* shadowMap);
D3D11ShadowMapObjects* Graphics_D3D11_ShadowMapObjectsOf(const ShadowMapHandleData* shadowMap);
// The shader constants of the draw state's three shadow-map slots.
int Graphics_D3D11_UpdateShadowMapParams();
int Graphics_D3D11_UpdateShadowMapMatrices();

// ---- Releases -------------------------------------------------------------------------------------------

// Every piece's device objects of a graph image. 0.
int Graphics_D3D11_ReleaseImageTextures(GraphImageOrig* image);
// Unbinds the view from every pixel-shader slot that holds it, then releases it.
void Graphics_D3D11_UnbindAndReleaseSRV(standin::ID3D11ShaderResourceView* view);

// ---- Vertex and index buffers -------------------------------------------------------------------------

// Makes the device buffer of a VertexBuffer or IndexBuffer record from its
// CPU copy when it has none. 0 or -1.
int Graphics_D3D11_Buffer_Create(BufferHandleData* buffer, int indexBuffer);
// Writes elements first..first+count-1 into the device buffer. 0, or -1 for
// a range outside the buffer or a record without one.
int Graphics_D3D11_Buffer_UpdateRange(BufferHandleData* buffer, int first, const void* data, int count);
int Graphics_D3D11_Buffer_Release(BufferHandleData* buffer);

// Deletes the device constant buffer of a ShaderConstantBuffer record (a
// D3D11ConstantBuffer in `backendBuffer`), unbound first. 0.
int Graphics_D3D11_ReleaseConstantBufferHandle(ConstantBufferHandleData* buffer);

// The module state and hooks back to program start (tests); releases the
// lock's staging copy first.
void Graphics_D3D11_Ops_ResetForTests();

}  // namespace GameLib
