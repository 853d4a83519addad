// The Direct3D 11 back end: what the rest of the library asks of it.
//
// The device comes from whatever "d3d11.dll" the stand-in has registered
// (the record device when STANDIN_GRAPHICS_DEVICE asks for it; none by
// default, and then no device exists and the software renderer draws).
#pragma once

#include <cstdint>

#include "DxGraphicsD3D11StateCache.h"
#include "standin/d3d11.h"

namespace GameLib {

// Bytes of the common vertex types 0 to 6; type 0 is the untextured shape
// vertex, 1 is Vertex2D, 2 the vertex with blend-texture coordinates.
inline constexpr int kCommonVertexSize[7] = {20, 28, 40, 16, 24, 48, 88};

// Untextured shape vertex (type 0).
struct ShapeVertex {
  float x, y, z, rhw;
  std::uint32_t color;
};
static_assert(sizeof(ShapeVertex) == 20);

// Vertex with blend-texture coordinates (type 2).
struct BlendVertex2D {
  float x, y, z, rhw;
  std::uint32_t color;
  std::uint32_t specular;
  float blendU, blendV;
  float u, v;
};
static_assert(sizeof(BlendVertex2D) == 40);

// The device and what the back end made on it.
struct D3D11DeviceRecord {
  standin::HMODULE module = nullptr;
  standin::ID3D11Device* device = nullptr;
  standin::ID3D11DeviceContext* context = nullptr;
  standin::D3D_FEATURE_LEVEL featureLevel = standin::D3D_FEATURE_LEVEL_11_0;
  standin::ID3D11RenderTargetView* backBufferView = nullptr;
  standin::ID3D11DepthStencilView* depthView = nullptr;
};
inline D3D11DeviceRecord D3D11Device{};

// The common batch of pre-transformed vertices.
struct D3D11BatchRecord {
  std::int32_t mode = 0;      // 2-D is 0, 3-D is 1
  std::int32_t topology = 4;  // Direct3D numbers: points 1, lines 2, triangles 4
  std::int32_t count = 0;
  std::int32_t vertexType2D = 1;
  std::uint8_t* write = nullptr;  // into the mapped common buffer
  std::uint32_t drawColor = 0xFFFFFFFFu;
  std::int32_t capacity[7]{};
  standin::ID3D11Buffer* buffer = nullptr;
  std::int32_t bufferBytes = 0;
  bool mapped = false;
  // The buffer of immediate draws, grown on demand.
  standin::ID3D11Buffer* immediate = nullptr;
  std::int32_t immediateBytes = 0;
  standin::ID3D11Buffer* commonIndex = nullptr;
  std::int32_t commonIndexBytes = 0;
  // Bound textures.
  void* texture = nullptr;
  standin::ID3D11ShaderResourceView* textureView = nullptr;
  void* blendTexture = nullptr;
  standin::ID3D11ShaderResourceView* blendTextureView = nullptr;
  std::int32_t blendTextureWidth = 0, blendTextureHeight = 0;
  // Draw flags of the last prepared draw (0 none yet).
  std::uint32_t lastDrawFlags = 0;
  std::int32_t drawSettingsChanged = 1;
  std::int32_t textureChanged = 1;
  // What the next batched draws are drawn with (see DxGraphicsD3D11Draw.h);
  // vertexType2D above is the texture kind: 0 none, 1 texture, 2 with a
  // blend texture.
  std::int32_t useImageAlphaBlend = 0, useImageAlphaTest = 0;
  std::int32_t alphaTestMode = -1, alphaTestRef = 0;  // -1: not set explicitly
  std::int32_t blendMode = 0;
  std::int32_t userBlend[7]{};
  std::int32_t blendSetupPending = 1;
  std::int32_t keepDestAlpha = 0;
  std::int32_t psSwitchM = 0, psSwitchN = 0, psSwitchI = 0;
  std::int32_t blendGraphKind = 2;  // 0 ratio, 1 border, 2 plain
  std::int32_t blendRatio = 255, borderParam = 0, borderRange = 0;
  std::int32_t skip = 0;     // empty the batch without drawing
  std::int32_t psFlagD = 0;  // the plain variant of the last set-up
  std::int32_t alphaTestVariant = 0;
  // Input layouts of the common vertex types and of the two plain copies.
  standin::ID3D11InputLayout* layouts[7]{};
  standin::ID3D11InputLayout* copyLayout = nullptr;
  standin::ID3D11InputLayout* copy8Layout = nullptr;
  // Depth bits chosen before start-up (24 or 32; anything else is 16) and
  // the depth buffer of ordinary draws.
  std::int32_t depthBufferBits = 0;
  standin::ID3D11Texture2D* depthTexture = nullptr;
  standin::ID3D11DepthStencilView* depthView = nullptr;
};
inline D3D11BatchRecord D3D11Batch{};

// True when a Direct3D 11 device exists.
inline bool Graphics_D3D11_HasDevice() { return D3D11Device.device != nullptr; }

// Enters (1) or leaves (0) the Direct3D 11 full-screen state as the window
// gains or loses activity (the output windows' switch).
int Graphics_D3D11_SetFullscreenState(int flag);
inline int Graphics_D3D11_SetFullScreenState(int flag) { return Graphics_D3D11_SetFullscreenState(flag); }

// The common vertex buffer of the batch, mapped for writing; 0 or -1.
int Graphics_D3D11_CreateCommonVertexBuffer();
// Releases everything made on the device, and the device.
int Graphics_D3D11_End();

// Draws and empties what the batch holds and maps a fresh buffer; a mode of
// 0 or more becomes the batch's mode.
int Graphics_D3D11_FlushVertices(int mode, int fromLoader);
// Copies `count` vertices of the type into the immediate buffer and draws
// them at once.
int Graphics_D3D11_DrawFromCommonBuffer(int vertexType, int topology, const void* vertices, int count, int flag);
// Room for `count` vertices of the topology at the end of the 2-D batch
// (flushed first when it is in 3-D mode, of another topology or too full):
// the write pointer, which the caller fills before the count is advanced
// with Graphics_D3D11_Batch_Advance. Null without a mapped buffer.
std::uint8_t* Graphics_D3D11_Batch_Reserve(int topology, int count);
void Graphics_D3D11_Batch_Advance(int count);
// Applies the draw state for the flags and picks the 2-D vertex type.
int Graphics_D3D11_PrepareDraw(std::uint32_t flags);
// True when a draw with `flags` must go through PrepareDraw first.
bool Graphics_D3D11_NeedsPrepare(std::uint32_t flags);
int Graphics_D3D11_Batch_SetTexture(void* texture, standin::ID3D11ShaderResourceView* view);
int Graphics_D3D11_Batch_SetBlendTexture(void* texture, standin::ID3D11ShaderResourceView* view, int width, int height);
// Parameters of blend-graph drawing: the blend kind and its block, or a
// cross-fade ratio alone.
int Graphics_D3D11_SetBlendGraphParam(int kind, const int* params);

// Every global of the back end back to program start (tests); releases
// what exists first.
void Graphics_D3D11_ResetForTests();

}  // namespace GameLib
