// Getting Direct3D 9 ready for batched drawing, and the batch itself.
//
// Graphics_D3D9_PrepareDraw runs ahead of batched draws and copies the
// front end's draw state into the state mirror of DxGraphicsD3D9StateCache.h.
// What the batched vertices are drawn with (the two textures, how they
// blend, the alpha test and a few switches) is kept here; the batch setters compare, draw
// what is gathered, store and mark the blend set-up pending. The set-up
// turns the setting into render states, textures and either one of the base
// pixel shaders or a fixed-function stage program from the stage table.
//
// Vertices gather in system memory, one array per vertex type, and go to the
// device with DrawPrimitiveUP when the batch is flushed: by every state
// setter of the mirror (its flush hook points here), when the next primitive
// does not fit, or when the dimension, primitive kind or vertex type
// changes. Two-dimensional positions are pre-transformed: the device takes
// whole coordinates as pixel centres, so 2-D corners move by -0.5, and the
// rhw of every 2-D vertex is 1.0, written once into the arrays.
#pragma once

#include <cstdint>
#include <vector>

#include "DxGraphicsD3D9StateCache.h"
#include "DxGraphicsD3D9Texture.h"
#include "standin/d3d9.h"

namespace GameLib {

// Vertex types of the batch: 0 2-D untextured (20 bytes), 1 2-D textured
// (28), 2 2-D with a blend texture (40), 3 3-D untextured (16), 4 3-D
// textured (24), 5 lit 3-D (48), 6 tangent frame (88).
inline constexpr int kD3D9BatchBytes = 65536;
inline constexpr int kD3D9BatchArrays = 5;  // types 0-4 are gathered
inline constexpr int kD3D9VertexSize[7] = {20, 28, 40, 16, 24, 48, 88};
inline constexpr std::uint32_t kD3D9VertexFVF[6] = {0x044, 0x144, 0x2C4, 0x042, 0x142, 0x2D2};
// The vertices of one type that fit in the batch.
constexpr int Graphics_D3D9_BatchCapacity(int type) { return kD3D9BatchBytes / kD3D9VertexSize[type]; }
// The type for a dimension (0 2-D, 1 3-D) and texture kind (0 none, 1 the
// image, 2 the image with a blend texture); 3-D has no blend type.
int Graphics_D3D9_BatchVertexType(int dimension, int textureKind);

struct D3D9VertexBatchRecord {
  std::int32_t count = 0;
  std::int32_t dimension = 0;
  std::int32_t textureKind = 1;
  std::int32_t primitive = 4;  // D3DPT_*
  // 1 while a border blend graph hides everything: the batch is emptied
  // without drawing.
  std::int32_t skip = 0;
  // Device draw calls made by flushes.
  std::uint64_t drawCalls = 0;
  // 1 once the rhw of the 2-D arrays holds 1.0.
  std::int32_t rhwFilled = 0;
  alignas(16) std::uint8_t vertices[kD3D9BatchArrays][kD3D9BatchBytes];
};
inline D3D9VertexBatchRecord D3D9VertexBatch{};

// What the next batched draws are drawn with.
struct D3D9DrawSettingRecord {
  standin::IDirect3DBaseTexture9* texture = nullptr;
  standin::IDirect3DBaseTexture9* blendTexture = nullptr;
  float blendTextureWidth = 0, blendTextureHeight = 0;
  float blendTextureInvWidth = 0, blendTextureInvHeight = 0;
  // 0 mixed by a ratio, 1 a border (parameter and range), 2 the plain kind.
  std::int32_t blendGraphKind = 0;
  std::int32_t blendRatio = 0, borderParam = 0, borderRange = 0;
  std::int32_t blendMode = 0;
  // The user values of mode 32, in order: on/off, source factor,
  // destination factor and colour operation, then the same three for alpha.
  std::int32_t userBlend[7]{};
  std::int32_t useImageAlphaTest = 0, useImageAlphaBlend = 0;
  std::int32_t alphaTestMode = -1, alphaTestRef = 0;  // mode -1: computed
  std::int32_t psSwitchM = 0;
  std::int32_t blendSwitch = 0, vertexColourSwitch = 0;
  // What the last set-up chose.
  std::int32_t row = 0;
  std::int32_t shaderPath = 0;
  standin::IDirect3DPixelShader9* pixelShader = nullptr;
  // Per stage of the program in force: 0 no texture, 1 the image, 2 the
  // blend texture, 3 the white texture. Used by the texture-only re-bind.
  std::int8_t stageSource[kD3D9Stages]{};
  std::int32_t stageCount = 0;
  // 1 once a set-up has been made for this setting, and whether that
  // set-up was asked to use shaders.
  std::int32_t setupMade = 0;
  std::int32_t wantedShaders = 0;
};
inline D3D9DrawSettingRecord D3D9DrawSetting{};

// Draw-state values the preparation reads that the front end's draw-state
// record does not hold; kept here with their neutral values. The blend
// values, switches, material, fill mode and texture transform come from
// the front end's draw state itself.
struct D3D9DrawInputsRecord {
  // The value beside the 3-D depth settings (blending wanted).
  std::int32_t blendValue = 0;
  // The back end is held to the fixed-function pipeline.
  std::int32_t forceFixedFunction = 0;
  // The front end's two switches for drawing 2-D user shaders through the
  // prepared 2-D vertex shader (both must be on).
  std::int32_t shaderVertex2D = 0;
  // Set when a draw outside the batch changed device state behind it.
  std::int32_t drawSettingsChanged = 0;
};
inline D3D9DrawInputsRecord D3D9DrawInputs{};

// Where the base 2-D pixel shaders come from: the shader archive module
// fills these; a null result (or no function) means "no shader", and the
// set-up takes a fixed-function stage program instead. The white texture
// is the 8 x 8 white graph's device texture.
// The shader module's base objects and constant layers (null while the
// device has no shaders).
standin::IDirect3DPixelShader9* Graphics_D3D9_BaseUntexturedPixelShader(int index);
standin::IDirect3DPixelShader9* Graphics_D3D9_BaseTexturedPixelShader(int index);
standin::IDirect3DVertexShader9* Graphics_D3D9_Base2DVertexShader();
int Graphics_D3D9_SetShaderConstantLayers(int mask);

struct D3D9DrawSeamsRecord {
  // Untextured base shader [kind x 2 + alpha variant].
  standin::IDirect3DPixelShader9* (*untexturedPixelShader)(int index) = Graphics_D3D9_BaseUntexturedPixelShader;
  // Textured base shader; index = 56 x group + 8 x kind + 4 x M + 2 x D
  // + A, and only group 0 (no blend texture) is asked for here.
  standin::IDirect3DPixelShader9* (*texturedPixelShader)(int index) = Graphics_D3D9_BaseTexturedPixelShader;
  standin::IDirect3DBaseTexture9* (*whiteTexture)() = Graphics_D3D9_WhiteTexture;
  // For draws with the user's shaders: which constant layers take part
  // (bit i: layer i), the device texture of a graph or shadow-map handle,
  // the user declaration of an index, the objects of user shader handles,
  // and the prepared 2-D vertex shader with its declaration.
  int (*setConstantLayers)(int mask) = Graphics_D3D9_SetShaderConstantLayers;
  standin::IDirect3DBaseTexture9* (*handleTexture)(int handle) = Graphics_D3D9_GraphTexture;
  standin::IDirect3DVertexDeclaration9* (*userDeclaration)(int index) = nullptr;
  standin::IDirect3DVertexShader9* (*userVertexShader)(int handle) = nullptr;
  standin::IDirect3DPixelShader9* (*userPixelShader)(int handle) = nullptr;
  standin::IDirect3DVertexShader9* (*base2DVertexShader)() = Graphics_D3D9_Base2DVertexShader;
  standin::IDirect3DVertexDeclaration9* (*base2DDeclaration)() = nullptr;
};
inline D3D9DrawSeamsRecord D3D9DrawSeams{};

// Draws what is gathered (begins a scene when none is open) and empties the
// batch. -1 without a device, else 0. The loading-thread flag is taken for
// the dispatch's shape; every flush comes from the drawing thread.
int Graphics_D3D9_FlushVertices(int fromLoadingThread = 0);
// The mirror's flush hook.
void Graphics_D3D9_FlushBatchHook();
// Pre-transformed vertices are target pixels, which the viewport does not
// move: while the draw target is a sub-graph and no vertex shader is bound,
// `count` vertices of `stride` bytes (x and y the first two floats) are
// copied into `scratch` and moved to the sub-graph's place in its parent.
// Returns what to draw: `vertices` itself when nothing moves.
const void* Graphics_D3D9_AtTargetOrigin(const void* vertices, int stride, int count,
                                         std::vector<std::uint8_t>* scratch);

// Room for `count` vertices of the current texture kind in `dimension`
// (0 2-D, 1 3-D) and primitive kind; flushes first when the batch holds
// another dimension, kind or type, or the vertices would not fit. Null when
// they never fit or without a device. Advance by the vertices written.
std::uint8_t* Graphics_D3D9_Batch_Reserve(int dimension, int primitive, int count);
void Graphics_D3D9_Batch_Advance(int count);
// A 2-D rectangle as two triangles of the current texture kind, shifted by
// -0.5 to the device's pixel centres; texture coordinates are those of the
// image (and of the blend texture in the blend layout). 0, or -1.
int Graphics_D3D9_Batch_PutRect2D(float x1, float y1, float x2, float y2, float u1, float v1, float u2, float v2,
                                  standin::D3DCOLOR colour);

// Batch setters: compare (unless the mirror re-issues everything), flush,
// store, mark the draw state changed. -1 without a device.
int Graphics_D3D9_Batch_SetTexture(standin::IDirect3DBaseTexture9* texture);
int Graphics_D3D9_Batch_SetBlendTexture(standin::IDirect3DBaseTexture9* texture, int width, int height);
// kind 0: params[0] = ratio; kind 1: params[0] = border parameter,
// params[1] = range; kind 2: none.
int Graphics_D3D9_Batch_SetBlendGraphMode(int kind, const int* params);
int Graphics_D3D9_Batch_SetBlendMode(int mode, const std::int32_t user[7], int useImageAlphaTest,
                                     int useImageAlphaBlend);
int Graphics_D3D9_Batch_SetAlphaTest(int mode, int ref);
int Graphics_D3D9_Batch_SetKeepDestAlpha(int on);
int Graphics_D3D9_Batch_SetPSSwitchM(int on);
int Graphics_D3D9_Batch_SetBlendSwitch(int on);
int Graphics_D3D9_Batch_SetVertexColourSwitch(int on);

// The batch's blend set-up. With nothing pending: -1 (a texture change alone
// re-binds the textures of the program in force and gives 0).
int Graphics_D3D9_Batch_ApplyBlendSetup(int useShaders);
// Shaders can draw: the device has them and the back end is not held to
// the fixed-function pipeline.
bool Graphics_D3D9_ShadersUsable();
// The front end's draw state to the mirror before a batched draw.
int Graphics_D3D9_PrepareDraw(std::uint32_t flags);
// Before a draw with the user's shaders (ShaderSelection): the batch's
// texture goes, the usual preparation runs with the caller setting blend
// and textures, the user's textures and blend row are issued, the vertex
// side is a fixed format, the prepared 2-D shader or the user's declaration
// and vertex shader. `declarationIndex` < 0: no user declaration; `twoD`
// picks the pre-transformed format; `shaderPath` picks the constant layers.
// Returns the result of binding the user's pixel shader; -1 without a device.
int Graphics_D3D9_PrepareDrawForShader(std::uint32_t flags, int declarationIndex, int twoD, int shaderPath);
// True when a draw with `flags` must run the preparation first.
bool Graphics_D3D9_NeedsPrepare(std::uint32_t flags);

void Graphics_D3D9_DrawResetForTests();

}  // namespace GameLib
