// What the Direct3D 11 back end knows the device holds.
//
// Drawing code goes through a setter for each piece of pipeline state; the
// setter compares with the value kept here and returns at once when it is
// the same. Otherwise the vertices gathered so far are drawn before the
// value changes under them, and then the value is kept. Viewport, targets,
// views, shaders and buffers go to the context straight away. The four
// kinds of immutable state objects are different: their setters only note
// the new description, and a commit right before each draw looks up (or
// makes once) the matching object and binds it. The shaders' constants are
// written into CPU-side copies of seven shared buffers, which the commit
// uploads when they changed.
#pragma once

#include <cstdint>

#include "../DxMath.h"
#include "../DxThread.h"
#include "standin/d3d11.h"

namespace GameLib {

// A light in the platform's fixed 104-byte light layout.
struct D3D11Light {
  std::int32_t type;  // 1 point, 2 spot, 3 directional
  float diffuse[4], specular[4], ambient[4];
  float position[3], direction[3];
  float range, falloff;
  float attenuation0, attenuation1, attenuation2;
  float theta, phi;
};
static_assert(sizeof(D3D11Light) == 104);

// A material in the platform's 68-byte material layout.
struct D3D11MaterialParam {
  float diffuse[4];
  float ambient[4];
  float specular[4];
  float emissive[4];
  float power;
};
static_assert(sizeof(D3D11MaterialParam) == 68);

// One constant buffer: its device buffer and the CPU copy the setters write.
// The copy follows the record in the same allocation.
struct D3D11ConstantBuffer {
  std::int32_t size;  // bytes, a multiple of 16
  standin::ID3D11Buffer* buffer;
  void* data;
  std::int32_t dirty;
  D3D11ConstantBuffer* next;
  D3D11ConstantBuffer* prev;
};

// The seven shared constant buffers, in the order they are made.
enum D3D11SharedConstants : int {
  kD3D11CbVertexBase = 0,
  kD3D11CbVertexTransforms,
  kD3D11CbVertexTexTransform,
  kD3D11CbVertexExtra,
  kD3D11CbPixelBase,
  kD3D11CbPixelExtra,
  kD3D11CbPixelFilter,
  kD3D11CbSharedCount
};
inline constexpr int kD3D11SharedConstantBytes[kD3D11CbSharedCount] = {768, 256, 288, 2592, 80, 96, 1280};

struct D3D11ConstantBufferListRecord {
  D3D11ConstantBuffer* head = nullptr;
  std::int32_t count = 0;
  D3D11ConstantBuffer* shared[kD3D11CbSharedCount] = {};
};
inline D3D11ConstantBufferListRecord D3D11ConstantBuffers{};

// One row of the blend table: the pixel-shader kind, the eight members of a
// render-target blend description, and whether fully transparent pixels are
// dropped by an alpha test when none is set explicitly.
struct D3D11BlendRow {
  std::int32_t shaderKind;  // 0 plain ... 6, see the pixel-shader bank
  standin::D3D11_RENDER_TARGET_BLEND_DESC target;
  std::int32_t discardTransparent;
};
inline constexpr int kD3D11BlendRows = 33;
extern const D3D11BlendRow kD3D11BlendTable[kD3D11BlendRows];

inline constexpr int kD3D11SamplerCacheSlots = 11664;
inline constexpr int kD3D11RasterizerCacheSlots = 64;
inline constexpr int kD3D11DepthStencilCacheSlots = 36;
inline constexpr int kD3D11BlendCacheSlots = 66;
inline constexpr int kD3D11Lights = 6;
inline constexpr int kD3D11Samplers = 16;
inline constexpr int kD3D11ShaderResourceSlots = 128;
inline constexpr int kD3D11ConstantSlots = 14;
inline constexpr int kD3D11RenderTargets = 8;

struct D3D11StateCacheRecord {
  // While set, every setter issues its value even when it is unchanged.
  std::int32_t forceReissue = 0;
  // Set by the setters that change what a draw must prepare; the draw
  // preparation clears it.
  std::int32_t drawStateChanged = 0;

  // Fog and lighting (vertex side).
  std::int32_t fogEnable = 0;
  std::int32_t fogMode = 0;   // the second fog value the shader choice reads
  std::int32_t fogColor = 0;  // 0x00RRGGBB
  float fogStart = 0, fogEnd = 0, fogDensity = 0;
  float globalAmbient[4]{};
  std::int32_t maxEnabledLight = 0;
  std::int32_t lightEnabled[kD3D11Lights]{};
  D3D11Light lights[kD3D11Lights]{};
  std::int32_t lightingEnabled = 0;
  std::int32_t specularEnabled = 0;
  D3D11MaterialParam material{};
  float materialExtra[4]{};
  std::int32_t useVertexDiffuse = 0;
  std::int32_t useVertexSpecular = 0;
  // The view matrix the light positions and directions were transformed by.
  Matrix4x4F viewMatrix{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};

  // Samplers.
  std::int32_t drawMode = 0;  // 0 point, 1 bilinear, 2 anisotropic, -1 mixed
  std::int32_t maxAnisotropyAll = 0;
  std::int32_t samplersDirty = 0;
  std::int32_t samplerDirty[kD3D11Samplers]{};
  standin::D3D11_SAMPLER_DESC samplerDesc[kD3D11Samplers]{};
  standin::ID3D11SamplerState* samplerState[kD3D11Samplers]{};
  std::int32_t samplerOwned[kD3D11Samplers]{};
  standin::ID3D11SamplerState* samplerStateCache[kD3D11SamplerCacheSlots]{};

  // Viewport and rasteriser.
  standin::D3D11_VIEWPORT viewport{};
  std::int32_t rasterizerDirty = 0;
  standin::D3D11_RASTERIZER_DESC rasterizerDesc{};
  standin::ID3D11RasterizerState* rasterizerState = nullptr;
  std::int32_t rasterizerOwned = 0;
  standin::ID3D11RasterizerState* rasterizerStateCache[kD3D11RasterizerCacheSlots]{};

  // Depth-stencil.
  std::int32_t depthStencilDirty = 0;
  standin::D3D11_DEPTH_STENCIL_DESC depthStencilDesc{};
  standin::ID3D11DepthStencilState* depthStencilState = nullptr;
  std::int32_t depthStencilOwned = 0;
  standin::ID3D11DepthStencilState* depthStencilStateCache[kD3D11DepthStencilCacheSlots]{};

  // Blend: a table row (or -1 for `userBlendDesc`), the seven user values
  // row 32 reads (indices into the factor and operation maps), and whether
  // the destination alpha is kept.
  std::int32_t blendMode = 0;
  std::int32_t userBlendEnable = 0;
  std::int32_t userSrcBlend = 0;
  std::int32_t userDestBlend = 0;
  std::int32_t userBlendOp = 0;
  std::int32_t userSrcBlendAlpha = 0;
  std::int32_t userDestBlendAlpha = 0;
  std::int32_t userBlendOpAlpha = 0;
  std::int32_t keepDestAlpha = 0;
  std::int32_t blendDirty = 0;
  standin::D3D11_BLEND_DESC userBlendDesc{};
  standin::ID3D11BlendState* blendState = nullptr;
  std::int32_t blendOwned = 0;
  standin::ID3D11BlendState* blendStateCache[kD3D11BlendCacheSlots]{};

  // Bound objects.
  standin::ID3D11ShaderResourceView* psShaderResources[kD3D11ShaderResourceSlots]{};
  std::int32_t alphaTestOn = 0;
  std::int32_t alphaTestMode = 5;  // comparison 1-8; 5 is "greater"
  std::int32_t alphaTestRef = -1;  // 0-255, -1 off
  std::int32_t alphaTestVariant = 0;
  std::int32_t primitiveTopology = 0;
  standin::ID3D11Buffer* vsConstantBuffers[kD3D11ConstantSlots]{};
  standin::ID3D11Buffer* psConstantBuffers[kD3D11ConstantSlots]{};
  std::int32_t vertexShaderFromBatch = 0;
  standin::ID3D11VertexShader* vertexShader = nullptr;
  standin::ID3D11GeometryShader* geometryShader = nullptr;
  std::int32_t pixelShaderFromBatch = 0;
  standin::ID3D11PixelShader* pixelShader = nullptr;
  standin::ID3D11Buffer* indexBuffer = nullptr;
  standin::DXGI_FORMAT indexFormat = standin::DXGI_FORMAT_R16_UINT;  // while none is bound
  standin::ID3D11InputLayout* inputLayout = nullptr;
  standin::ID3D11Buffer* vertexBuffer = nullptr;
  standin::UINT vertexStride = 0;

  // Render targets.
  standin::ID3D11Texture2D* renderTargetTexture[kD3D11RenderTargets]{};
  standin::D3D11_TEXTURE2D_DESC renderTargetDesc[kD3D11RenderTargets]{};
  standin::ID3D11RenderTargetView* renderTargetView[kD3D11RenderTargets]{};
  standin::ID3D11Texture2D* depthTexture = nullptr;
  standin::D3D11_TEXTURE2D_DESC depthTextureDesc{};
  standin::ID3D11DepthStencilView* depthStencilView = nullptr;

  // Texture-coordinate transform (identity while off).
  std::int32_t texTransformOn = 0;
  Matrix4x4F texTransform{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
};
extern D3D11StateCacheRecord D3D11StateCache;

// ---- Index arithmetic of the object caches --------------------------------------------------

// Slot of a blend table row (0-31) with the keep-destination-alpha switch.
inline int D3D11BlendCacheSlot(int row, int keepDestAlpha) { return row * 2 + (keepDestAlpha != 0 ? 1 : 0); }
// Slot of a depth-stencil description with the default stencil part; -1
// when the stencil part differs from the default or a value is out of range.
int D3D11DepthStencilCacheSlot(const standin::D3D11_DEPTH_STENCIL_DESC& desc);
// Slot of a rasteriser description without bias, scissor or line
// antialiasing; -1 otherwise.
int D3D11RasterizerCacheSlot(const standin::D3D11_RASTERIZER_DESC& desc);
// Slot of a sampler description of a plain kind (no LOD bias, full LOD
// range, no border colour, comparison "always", anisotropy 1, 2 or 16,
// one of the eighteen listed filters); -1 otherwise.
int D3D11SamplerCacheSlot(const standin::D3D11_SAMPLER_DESC& desc);
// The blend description of a table row (row 0-31), with the destination
// alpha kept when asked.
standin::D3D11_BLEND_DESC D3D11BlendDescOfRow(int row, int keepDestAlpha);
// The blend description of row 32 from its seven user values (indices into
// the factor map 0-10 and the operation map 0-4); false for an index out of
// range.
bool D3D11UserBlendDesc(int enable, int src, int dest, int op, int srcA, int destA, int opA,
                        standin::D3D11_BLEND_DESC* out);
// The table row a front-end blend mode draws with when nothing else decides
// it: subtraction uses the reverse-subtract row 16, out-of-range modes row 0.
int Graphics_D3D11_BlendRowOfMode(int mode);

// ---- Immediate-state setters (compare, flush, issue, store) -------------------------------

int Graphics_D3D11_StateCache_SetViewport(const standin::D3D11_VIEWPORT& viewport);
int Graphics_D3D11_StateCache_SetViewportRect(int left, int top, int right, int bottom);
int Graphics_D3D11_StateCache_SetRenderTarget(standin::ID3D11Texture2D* texture, standin::ID3D11RenderTargetView* view,
                                              int slot);
int Graphics_D3D11_StateCache_SetDepthStencilView(standin::ID3D11Texture2D* texture,
                                                  standin::ID3D11DepthStencilView* view);
int Graphics_D3D11_StateCache_BindRenderTargets();
int Graphics_D3D11_StateCache_SetPSTextures(int start, int count, standin::ID3D11ShaderResourceView* const* views);
int Graphics_D3D11_StateCache_SetVertexShader(standin::ID3D11VertexShader* shader, int fromBatch);
int Graphics_D3D11_StateCache_SetPixelShader(standin::ID3D11PixelShader* shader, int fromBatch);
int Graphics_D3D11_StateCache_SetGeometryShader(standin::ID3D11GeometryShader* shader);
// Binds the device object of a front-end shader handle of the matching
// kind (0 vertex, 1 pixel, 2 geometry); -1 for a bad handle or kind. The
// back end keeps a handle's device object as the pointer at the start of
// the handle's back-end data.
int Graphics_D3D11_StateCache_SetVertexShaderHandle(int handle);
int Graphics_D3D11_StateCache_SetPixelShaderHandle(int handle);
int Graphics_D3D11_StateCache_SetGeometryShaderHandle(int handle);
int Graphics_D3D11_StateCache_ResetVertexShader(int keepBatch);
int Graphics_D3D11_StateCache_ResetGeometryShader();
int Graphics_D3D11_StateCache_SetInputLayout(standin::ID3D11InputLayout* layout);
int Graphics_D3D11_StateCache_SetIndexBuffer(standin::ID3D11Buffer* buffer, standin::DXGI_FORMAT format);
int Graphics_D3D11_StateCache_SetVertexBuffer(standin::ID3D11Buffer* buffer, standin::UINT stride);
int Graphics_D3D11_StateCache_SetPrimitiveTopology(int topology);
int Graphics_D3D11_StateCache_SetVSConstantBuffers(int start, int count, standin::ID3D11Buffer* const* buffers);
int Graphics_D3D11_StateCache_SetPSConstantBuffers(int start, int count, standin::ID3D11Buffer* const* buffers);

// ---- Recorded-state setters (compare, flush, store, mark dirty) ---------------------------

int Graphics_D3D11_StateCache_SetBlend(int mode, int enable, int src, int dest, int op, int srcA, int destA, int opA,
                                       int keepDestAlpha);
// A whole caller-made blend description (blend mode -1).
int Graphics_D3D11_StateCache_SetUserBlendDesc(const standin::D3D11_BLEND_DESC& desc);
int Graphics_D3D11_StateCache_SetDepthEnable(int on);
int Graphics_D3D11_StateCache_SetDepthWrite(int on);
int Graphics_D3D11_StateCache_SetDepthFunc(int func);
// A whole depth-stencil description.
int Graphics_D3D11_StateCache_SetDepthStencil(const standin::D3D11_DEPTH_STENCIL_DESC& desc);
int Graphics_D3D11_StateCache_SetFillMode(int mode);
int Graphics_D3D11_StateCache_SetDepthBias(int bias);
// 1 culls back faces, 2 front faces, anything else none.
int Graphics_D3D11_StateCache_SetCull(int mode);
// A whole rasteriser description.
int Graphics_D3D11_StateCache_SetRasterizer(const standin::D3D11_RASTERIZER_DESC& desc);
// Sampler setters: slot 0-15, or -1 for all sixteen.
int Graphics_D3D11_StateCache_SetSamplerFilter(int filter, int slot);
int Graphics_D3D11_StateCache_SetTextureAddressU(int mode, int slot);
int Graphics_D3D11_StateCache_SetTextureAddressV(int mode, int slot);
int Graphics_D3D11_StateCache_SetTextureAddressW(int mode, int slot);
int Graphics_D3D11_StateCache_SetTextureAddress(int mode, int slot);
int Graphics_D3D11_StateCache_SetTextureAddressUVW(int u, int v, int w, int slot);
int Graphics_D3D11_StateCache_SetSamplerDesc(int slot, const standin::D3D11_SAMPLER_DESC& desc);
// 0 point, 1 bilinear, 2 anisotropic filtering on every sampler.
int Graphics_D3D11_StateCache_SetDrawMode(int mode);
int Graphics_D3D11_StateCache_SetAnisotropy(int value, int slot);

// ---- Constant setters (compare, flush, write the CPU copy) --------------------------------

int Graphics_D3D11_StateCache_SetBlendFactorColor(const float rgba[4]);
int Graphics_D3D11_StateCache_SetAlphaTestMode(int mode);
int Graphics_D3D11_StateCache_SetAlphaTestRef(int ref);
int Graphics_D3D11_StateCache_SetMulAlphaColor(int on);
// The batch's three shader switches as the pixel shaders read them: M as
// 1.0 or 0.0 in floats 12-14, N in float 15, I as 1 or 0 in int 9.
int Graphics_D3D11_StateCache_SetPSSwitches(int m, int n, int i);
int Graphics_D3D11_StateCache_SetSpecular(int on);
int Graphics_D3D11_StateCache_SetVSFlagA(int on);
int Graphics_D3D11_StateCache_SetVSFlagB(int on);
int Graphics_D3D11_StateCache_SetVSParam(float value);
int Graphics_D3D11_StateCache_SetFogColor(std::uint32_t rgb);
int Graphics_D3D11_StateCache_SetFogEnable(int on);
int Graphics_D3D11_StateCache_SetFogMode(int mode);
int Graphics_D3D11_StateCache_SetFogStartEnd(float start, float end);
int Graphics_D3D11_StateCache_SetFogDensity(float density);
int Graphics_D3D11_StateCache_UpdateFogConstants();
int Graphics_D3D11_StateCache_SetLighting(int on);
int Graphics_D3D11_StateCache_SetGlobalAmbient(const float rgba[4]);
// `extra` is the front end's four extra material floats (zeros when null).
int Graphics_D3D11_StateCache_SetMaterialParam(const D3D11MaterialParam& material, const float* extra = nullptr);
int Graphics_D3D11_StateCache_SetLight(int index, const D3D11Light& light);
int Graphics_D3D11_StateCache_SetLightEnable(int index, int on);
int Graphics_D3D11_StateCache_UpdateLightColors();
// Matrices go to the constants at once, without comparing and without a
// flush: their callers flush.
int Graphics_D3D11_StateCache_SetViewTransform(const Matrix4x4F& view);
int Graphics_D3D11_StateCache_SetWorldTransform(const Matrix4x4F& world);
int Graphics_D3D11_StateCache_SetProjectionMatrix(const Matrix4x4F& projection);
int Graphics_D3D11_StateCache_SetAntiViewportMatrix(const Matrix4x4F& matrix);
int Graphics_D3D11_StateCache_SetTexCoordTransform(int on, const Matrix4x4F& matrix);
int Graphics_D3D11_StateCache_UploadTexCoordTransform();

// ---- Commit and lifetime --------------------------------------------------------------------

// Binds the dirty state objects and uploads the dirty shared constants;
// every draw runs it right before the draw call. -1 when a state object
// cannot be made.
int Graphics_D3D11_StateCache_Commit();
int Graphics_D3D11_StateCache_ApplyPending();
int Graphics_D3D11_StateCache_ApplySamplerStates();
int Graphics_D3D11_StateCache_ApplyRasterizerState();
int Graphics_D3D11_StateCache_ApplyDepthStencilState();
int Graphics_D3D11_StateCache_ApplyBlendState();
int Graphics_D3D11_StateCache_ApplyBaseState();
int Graphics_D3D11_StateCache_ReleaseBlendStates();
int Graphics_D3D11_StateCache_ReleaseDepthStencilStates();
int Graphics_D3D11_StateCache_ReleaseRasterizerStates();
int Graphics_D3D11_StateCache_ReleaseSamplerStates();
// Issues every cached value again (after the device or the screen mode
// changed).
int Graphics_D3D11_ReapplyAllStates();
// Forgets the shader-resource views, render and depth targets and vertex
// and index buffers the cache holds (their objects are being released for
// a restore); nothing is issued.
void Graphics_D3D11_StateCache_ForgetBoundObjects();
// The device is going away: releases every state object and constant
// buffer and puts the cache back to its initial contents.
void Graphics_D3D11_StateCache_Terminate();

// ---- Constant buffers -----------------------------------------------------------------------

D3D11ConstantBuffer* Graphics_D3D11_ConstantBuffer_Create(int size, int fromLoader);
int Graphics_D3D11_ConstantBuffer_Delete(D3D11ConstantBuffer* buffer);
int Graphics_D3D11_ConstantBuffer_Upload(D3D11ConstantBuffer* buffer);
int Graphics_D3D11_ConstantBuffer_BindPS(int start, int count, D3D11ConstantBuffer* const* buffers);
int Graphics_D3D11_ConstantBuffer_CreateAll();
int Graphics_D3D11_ConstantBuffer_ReleaseAll();
// The CPU copy of a shared buffer as floats (null when it does not exist).
float* Graphics_D3D11_SharedConstants(int which);

}  // namespace GameLib
