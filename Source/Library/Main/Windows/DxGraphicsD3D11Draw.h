// Direct3D 11 draw preparation and the common vertex batch.
//
// The batch is one 64 KiB dynamic vertex buffer kept mapped with
// write-discard between flushes. Its vertex type follows from the batch's
// dimension (2-D or 3-D) and texture kind (none, a texture, a texture with
// a blend texture); a flush unmaps, binds that type's input layout and
// vertex shader, draws and maps again. The preparation before a draw turns
// the front end's draw state into cached device state and picks the base
// pixel shader from the blend row and the variant switches.
#pragma once

#include <cstdint>

#include "DxGraphicsD3D11.h"
#include "standin/d3d11.h"

namespace GameLib {

inline constexpr int kD3D11BatchBytes = 65536;
// Vertex type by dimension * 3 + texture kind; 3-D has no blend-texture
// type, so its third entry falls back to type 0.
inline constexpr int kD3D11BatchVertexType[6] = {0, 1, 2, 3, 4, 0};

inline int Graphics_D3D11_BatchCapacity(int vertexType) {
  return vertexType >= 0 && vertexType < 7 ? kD3D11BatchBytes / kCommonVertexSize[vertexType] : 0;
}

// What the blend set-up decides for the batch's settings; kept apart from
// the device so the choice can be checked as a table.
struct D3D11BlendSetupChoice {
  int textureKind = 0;  // 0 none, 1 texture, 2 texture and blend texture
  int row = 0;          // blend-table row
  int kind = 0;         // the row's pixel-shader kind K
  int m = 0, d = 0, a = 0;
  int alphaTestOn = 0;
  int alphaTestMode = 5;
  int alphaTestRef = -1;
  int hasFactor = 0;
  float factor[4]{};
  int skip = 0;  // the batch is emptied without drawing
};

// The inputs of the choice, read from the batch record and draw state.
struct D3D11BlendSetupInput {
  int hasTexture = 0, hasBlendTexture = 0;
  int blendMode = 0;
  // Whether the cache's own description, which mode -1 draws with, blends.
  int userSlotBlendEnable = 0;
  int noBlendRowSwitch = 0;
  int useImageAlphaBlend = 0, useImageAlphaTest = 0;
  int alphaTestMode = -1, alphaTestRef = 0;  // -1: not set explicitly
  int depthEnable = 0;
  int psSwitchM = 0;
  int blendGraphKind = 2;
  int blendRatio = 255, borderParam = 0, borderRange = 0;
};
D3D11BlendSetupChoice Graphics_D3D11_ChooseBlendSetup(const D3D11BlendSetupInput& in);

// The view of the shadow map in the draw state's slot 0-2 that draws read,
// null when the slot holds no valid shadow map with a view.
standin::ID3D11ShaderResourceView* Graphics_D3D11_DrawShadowMapView(int slot);

// Chooses and applies the pixel shader, alpha test, factor colour and
// blend of the batch's settings; the draw state's shadow maps go to pixel
// slots 8-10.
int Graphics_D3D11_Batch_ApplyBlendSetup();

// Setters of the batch's draw settings: each flushes when the value
// changes (unless the cache re-issues everything) and asks for a new
// blend set-up.
int Graphics_D3D11_Batch_SetBlendGraphMode(int kind, const int* params);
int Graphics_D3D11_Batch_SetBlendMode(int mode, const int* user7, int useImageAlphaTest, int useImageAlphaBlend);
int Graphics_D3D11_Batch_SetAlphaTest(int mode, int ref);
int Graphics_D3D11_Batch_SetKeepDestAlpha(int on);
int Graphics_D3D11_Batch_SetPSFlagC(int on);
int Graphics_D3D11_Batch_SetPSFlagD(int on);
int Graphics_D3D11_Batch_SetPSIntFlag(int on);

// Input layouts of the seven common vertex types and the two plain-copy
// layouts, each made against its vertex shader of the shader bank. 0, or
// -1 with a log line.
int Graphics_D3D11_InputLayout_Batch_Create();
void Graphics_D3D11_InputLayout_Batch_Release();
// The element descriptions of a common vertex type (colour format already
// substituted for the vertex-colour order); the count, 0 for a bad type.
int Graphics_D3D11_CommonVertexElements(int vertexType, standin::D3D11_INPUT_ELEMENT_DESC* out, int max);

// The six model input layouts, by bump data (0, 1) and skinning (0 none,
// 1 or 2 sets of four bone weights). Each is made when first asked for,
// against a model vertex shader that is made too if needed. 0, or -1 with
// a log line.
int Graphics_D3D11_InputLayout_Model_Create(int bump, int skinning);
void Graphics_D3D11_InputLayout_Model_Release();
// The layout made for (bump, skinning), or null.
standin::ID3D11InputLayout* Graphics_D3D11_InputLayout_Model(int bump, int skinning);
// The element descriptions of a model layout; the count, 0 for bad values.
int Graphics_D3D11_ModelVertexElements(int bump, int skinning, standin::D3D11_INPUT_ELEMENT_DESC* out, int max);

// The one-shot vertex and index buffers: grown to hold `bytes` (with 16 KiB
// to spare, a multiple of 16); 0, or -1 with a log line and the size 0.
int Graphics_D3D11_CommonBuffer_GrowVertexBuffer(int bytes);
int Graphics_D3D11_CommonBuffer_GrowIndexBuffer(int bytes);
int Graphics_D3D11_CommonBuffer_ReleaseIndexBuffer();

// After the device was made again: the device objects of every graph,
// shadow map, vertex and index buffer and shader handle, made from what the
// handles keep. A buffer that cannot be made is logged and skipped. 0, or
// -1 without a device.
int Graphics_D3D11_RecreateHandleObjects();

// The screen-sized depth buffer of ordinary draws; 0 or -1.
int Graphics_D3D11_DepthBuffer_Create();
// Unmaps and releases the batch and one-shot buffers, the input layouts and
// the depth buffer (the back end's end).
void Graphics_D3D11_ReleaseBatchObjects();
void Graphics_D3D11_DepthBuffer_Release();

}  // namespace GameLib
