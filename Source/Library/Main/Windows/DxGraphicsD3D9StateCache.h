// The Direct3D 9 back end's mirror of the device state. Every setter
// compares the new value with the mirror and does nothing when they match;
// otherwise it first draws whatever is batched (so every vertex of one draw
// call shares one state), then issues the change and stores it. While
// `forceReissue` is set the comparison is skipped, which is how every state
// is sent again after a device is made.
//
// Direct3D 9 has no state objects: render, sampler and stage states go to
// the device one by one. Values the shaders also read are written into the
// shader-constant mirror beside them.
#pragma once

#include <cstdint>

#include "DxGraphicsD3D9Calls.h"
#include "standin/d3d9.h"

namespace GameLib {

struct ColorData;

inline constexpr int kD3D9Stages = 16;
inline constexpr int kD3D9Lights = 256;

// One texture stage as a blend set-up describes it. Stage values of -1
// leave that state as it is.
struct D3D9StageSetup {
  standin::IDirect3DBaseTexture9* texture = nullptr;
  std::int32_t texCoordIndex = 0;
  std::int32_t resultToTemp = 0;  // 1: result to the temporary register
  std::int16_t alphaArg1 = -1, alphaArg2 = -1, alphaOp = -1;
  std::int16_t colorArg1 = -1, colorArg2 = -1, colorOp = -1;
};

// The blend render states of a set-up, followed in a description by
// `stageCount` stages.
struct D3D9BlendSetup {
  std::int32_t alphaTestEnable = 0, alphaRef = 0, alphaFunc = 8;
  std::int32_t alphaBlendEnable = 0, separateAlphaBlendEnable = 0;
  standin::D3DCOLOR textureFactor = 0xFFFFFFFFu;
  std::int32_t srcBlend = 2, destBlend = 1, blendOp = 1;
  std::int32_t srcBlendAlpha = 2, destBlendAlpha = 1, blendOpAlpha = 1;
  std::int32_t stageCount = 0;
};

struct D3D9BlendDescription {
  D3D9BlendSetup blend;
  D3D9StageSetup stages[kD3D9Stages];
};

// One row of the blend table: factors (-1 = leave), shader kind and the
// switches that go with the row.
struct D3D9BlendRow {
  std::int8_t src, dest, op, srcAlpha, destAlpha, opAlpha;
  std::int8_t shaderKind, enable, separate, stageFlag, discard;
};
extern const D3D9BlendRow kD3D9BlendTable[33];
// The row for a front-end blend mode. Mode 3 takes the reverse-subtract
// row only when the device has blend operations; `textured` selects the
// alpha row for mode 0 when the image's alpha must be blended.
int Graphics_D3D9_BlendRowOfMode(int mode, int noBlendRow, int textured);
// A row (with the user values for row 32, indices into the factor and
// operation maps) as render states; `keepDestAlpha` keeps the destination
// alpha.
D3D9BlendSetup Graphics_D3D9_BlendSetupOfRow(int row, const std::int32_t user[7], int keepDestAlpha);

// The fixed-function stage programs: 7 shader kinds x 4 texture cases x 2
// vertex-colour switches x 2 blend switches x 3 image-alpha cases, each 16
// stage records. Texture cases: 0 no texture, 1 the image, 2 a blend graph
// mixed by ratio, 3 a blend graph as a wipe. Image-alpha cases: 0 unused,
// 1 blended, 2 tested. The blend switch is on for rows whose stage flag is
// set: the diffuse alpha then scales the image's alpha.
struct D3D9StageProgramRecord {
  // Record 0: the number of stages used. Later records: the texture of the
  // stage (0 none, 1 the image, 2 the blend texture, 3 the white texture).
  std::int32_t countOrTexture;
  std::int32_t texCoordIndex;
  std::int32_t resultToTemp;
  std::int16_t alphaArg1, alphaArg2, alphaOp, colorArg1, colorArg2, colorOp;
};
static_assert(sizeof(D3D9StageProgramRecord) == 24);
inline constexpr int kD3D9StageKinds = 7, kD3D9StageTextureCases = 4, kD3D9StageAlphaCases = 3;
extern const D3D9StageProgramRecord kD3D9StagePrograms[kD3D9StageKinds][kD3D9StageTextureCases][2][2]
                                                      [kD3D9StageAlphaCases][kD3D9Stages];
static_assert(sizeof(kD3D9StagePrograms) == 129024);
// The texture a stage of a program reads; stage 0 follows from the case.
int Graphics_D3D9_StageTextureSource(int kind, int textureCase, int stage);
// A program expanded into the stage part of a description with the given
// textures (any may be null).
int Graphics_D3D9_ExpandStageProgram(int kind, int textureCase, int vertexColour, int blendSwitch, int imageAlpha,
                                     standin::IDirect3DBaseTexture9* image, standin::IDirect3DBaseTexture9* blend,
                                     standin::IDirect3DBaseTexture9* white, D3D9BlendDescription* out);

// Draws the gathered vertices (DxGraphicsD3D9Draw.cpp).
void Graphics_D3D9_FlushBatchHook();

struct D3D9StateCacheRecord {
  // -- Batch and flags
  std::int32_t lastPrepareFlags = 0;
  std::int32_t drawStateChanged = 0;
  std::int32_t blendMode = 0;
  std::int32_t blendSetupPending = 0;
  std::int32_t textureChanged = 0;
  std::int32_t keepDestAlpha = 0;
  std::int32_t forceReissue = 0;
  // Draws what is batched. Tests put their own in to see the order of calls.
  void (*flushBatch)() = &Graphics_D3D9_FlushBatchHook;
  std::int32_t flushes = 0;

  // -- Blend render states and stages as last issued
  D3D9BlendSetup blend{};
  D3D9StageSetup stage[kD3D9Stages]{};
  // The stage count the draw mode and anisotropy were last issued for.
  std::int32_t stageCountIssued = 0;
  // The batch's own set-up, issued again by the full re-issue.
  D3D9BlendDescription batchSetup{};
  standin::IDirect3DBaseTexture9* batchTexture = nullptr;

  // -- Render states
  std::int32_t cullMode = 0;  // the front end's value: 0 none, 1, 2
  std::int32_t depthBias = 0;
  std::int32_t drawMode = 0;  // 0 point, 1 linear, 2 anisotropic, 3 mixed
  std::int32_t fillMode = 3;
  std::int32_t shadeMode = 2;
  std::int32_t fogEnable = 0, fogVertexMode = 0;
  standin::D3DCOLOR fogColour = 0;
  float fogStart = 0.0f, fogEnd = 1.0f, fogDensity = 1.0f;
  float ambient[4]{};
  std::int32_t maxEnabledLight = 0;
  std::int32_t lightEnabled[kD3D9Lights]{};
  standin::D3DLIGHT9 lights[kD3D9Lights]{};
  std::int32_t lightingEnabled = 0;
  standin::D3DMATERIAL9 material{};
  float materialExtra[4]{};
  std::int32_t useVertexDiffuse = 0, useVertexSpecular = 0;
  std::int32_t specularEnabled = 0;
  std::int32_t zEnable = 0, zFunc = 4, zWriteEnable = 0;
  // Per sampler.
  std::int32_t maxAnisotropyAll = 1;
  std::int32_t maxAnisotropy[kD3D9Stages]{};
  std::int32_t magFilter[kD3D9Stages]{}, minFilter[kD3D9Stages]{}, mipFilter[kD3D9Stages]{};
  std::int32_t addressU[kD3D9Stages]{}, addressV[kD3D9Stages]{}, addressW[kD3D9Stages]{};
  std::int32_t texTransformOn[kD3D9Stages]{};
  standin::D3DMATRIX texTransform[kD3D9Stages]{};
  standin::D3DMATRIX world{};

  // -- Bindings
  standin::RECT scissorRect{};
  std::uint32_t fvf = 0;
  standin::IDirect3DIndexBuffer9* indexBuffer = nullptr;
  standin::IDirect3DVertexBuffer9* vertexBuffer = nullptr;
  std::int32_t vertexStride = 0;
  standin::IDirect3DVertexShader9* vertexShader = nullptr;
  standin::IDirect3DPixelShader9* pixelShader = nullptr;
  std::int32_t vertexShaderFromBatch = 0, pixelShaderFromBatch = 0;
  standin::IDirect3DVertexDeclaration9* vertexDeclaration = nullptr;
  standin::IDirect3DSurface9* renderTarget[8]{};
  standin::D3DVIEWPORT9 viewport{};
  std::int32_t inScene = 0;
};
inline D3D9StateCacheRecord D3D9StateCache{};

// Constants the cache keeps for the shaders, written into set 0 of the
// shader-constant manager (a value already there is not sent again unless
// the cache forces a re-issue).
void Graphics_D3D9_WriteVertexFloat(int reg, float x, float y, float z, float w);
void Graphics_D3D9_WritePixelFloat(int reg, float x, float y, float z, float w);
void Graphics_D3D9_WriteVertexBool(int reg, int value);

// -- Setters (0, or -1 as each says)
int Graphics_D3D9_StateCache_SetCull(int mode);
int Graphics_D3D9_StateCache_SetDepthBias(int bias);
int Graphics_D3D9_StateCache_SetFillMode(int mode);
int Graphics_D3D9_StateCache_SetShadeMode(int mode);
int Graphics_D3D9_StateCache_SetDepthEnable(int enable);
int Graphics_D3D9_StateCache_SetDepthWrite(int enable);
int Graphics_D3D9_StateCache_SetDepthFunc(int func);
int Graphics_D3D9_StateCache_SetSpecular(int enable);
int Graphics_D3D9_StateCache_SetLighting(int enable);
int Graphics_D3D9_StateCache_SetUseVertexDiffuse(int on);
int Graphics_D3D9_StateCache_SetUseVertexSpecular(int on);
int Graphics_D3D9_StateCache_SetAmbient(std::uint32_t argb);
int Graphics_D3D9_StateCache_SetFogEnable(int on);
int Graphics_D3D9_StateCache_SetFogVertexMode(int mode);
int Graphics_D3D9_StateCache_SetFogColor(std::uint32_t rgb);
int Graphics_D3D9_StateCache_SetFogStartEnd(float start, float end);
int Graphics_D3D9_StateCache_SetFogDensity(float density);
int Graphics_D3D9_StateCache_SetDrawMode(int mode);
int Graphics_D3D9_StateCache_SetSamplerFilter(int slot, int kind, int filter);
int Graphics_D3D9_StateCache_SetAnisotropy(int value, int slot);
int Graphics_D3D9_StateCache_SetTextureAddressUVW(int u, int v, int w, int slot);
int Graphics_D3D9_StateCache_SetTextureAddress(int mode, int slot);
int Graphics_D3D9_StateCache_SetTexCoordTransform(int on, const standin::D3DMATRIX* matrix, int stage);
int Graphics_D3D9_StateCache_SetMaterialParam(const standin::D3DMATERIAL9& material, const float extra[4]);
int Graphics_D3D9_StateCache_SetLight(int index, const standin::D3DLIGHT9& light);
int Graphics_D3D9_StateCache_SetLightEnable(int index, int on);
// No comparison and no flush: the view goes to the device and the light
// vectors are turned again.
int Graphics_D3D9_StateCache_SetViewTransform(const standin::D3DMATRIX& view);
int Graphics_D3D9_StateCache_SetWorldTransform(const standin::D3DMATRIX& world);
int Graphics_D3D9_StateCache_SetViewport(const standin::D3DVIEWPORT9& viewport);
int Graphics_D3D9_StateCache_SetViewportRect(int left, int top, int right, int bottom);
int Graphics_D3D9_StateCache_SetScissorRect(const standin::RECT& rect);
int Graphics_D3D9_StateCache_SetRenderTarget(standin::IDirect3DSurface9* surface, int slot);
int Graphics_D3D9_StateCache_SetVertexShader(standin::IDirect3DVertexShader9* shader, int fromBatch);
int Graphics_D3D9_StateCache_SetPixelShader(standin::IDirect3DPixelShader9* shader, int fromBatch);
int Graphics_D3D9_StateCache_ResetVertexShader(int keepBatch);
int Graphics_D3D9_StateCache_ResetPixelShader(int keepBatch);
int Graphics_D3D9_StateCache_SetFVF(std::uint32_t fvf);
int Graphics_D3D9_StateCache_SetVertexDeclaration(standin::IDirect3DVertexDeclaration9* declaration);
int Graphics_D3D9_StateCache_SetVertexBuffer(standin::IDirect3DVertexBuffer9* buffer, int stride);
int Graphics_D3D9_StateCache_SetIndexBuffer(standin::IDirect3DIndexBuffer9* buffer);
int Graphics_D3D9_ResetTexCoordIndices();
int Graphics_D3D9_EndSceneIfOpen();

// Samplers 0-3 addressing, stage indices, shade, lighting, cull and
// dither from the mirror, the base constants; unbinds the shaders.
int Graphics_D3D9_StateCache_ApplyBaseState();
// Issues a set-up: the render states, then the textures and stages.
// `userShader` 1 leaves stage operations to a user pixel shader.
int Graphics_D3D9_ApplyBlendSetup(const D3D9BlendDescription& setup, int userShader);
int Graphics_D3D9_StateCache_SetCustomBlend(const D3D9BlendDescription& description, int userShader);
// Sends every cached state again (after a device is made).
int Graphics_D3D9_ReapplyAllStates();
// The fields a new device must not inherit.
void Graphics_D3D9_StateCache_ClearDeviceFields();
// The textures the batch and its kept set-up name (the full re-issue sends
// the set-up again, and the next draw compares its texture with the
// batch's): a texture of an ended device would reach the new one, or match
// a new texture made at the same address and leave that one unbound.
void Graphics_D3D9_ForgetBatchTextures();
// Drops the bindings the mirror names (the device releases its own).
void Graphics_D3D9_StateCache_ReleaseHeld();

// The colour description of a format, made on first use; null for formats
// without one.
const ColorData* Graphics_D3D9_FormatColorData(standin::D3DFORMAT format);

void Graphics_D3D9_StateCacheResetForTests();

}  // namespace GameLib
