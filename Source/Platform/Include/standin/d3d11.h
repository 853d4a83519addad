// Direct3D 11-shaped declarations: the device, its immediate context and the
// resource and state objects the library's Direct3D 11 back end creates and
// binds. Only what the back end calls so far is declared; the list grows
// with it.
//
// No module exports a Direct3D 11 device by default, so the library's own
// fallback picks the software renderer. Tests opt in to the record device
// (standin/d3d11record.h), which registers "d3d11.dll" with a
// D3D11CreateDevice that makes an in-memory device keeping every
// description and draw it is given.
#pragma once

#include "standin/ole32.h"
#include "standin/types.h"

namespace standin {

enum D3D_FEATURE_LEVEL : UINT {
  D3D_FEATURE_LEVEL_9_1 = 0x9100,
  D3D_FEATURE_LEVEL_9_2 = 0x9200,
  D3D_FEATURE_LEVEL_9_3 = 0x9300,
  D3D_FEATURE_LEVEL_10_0 = 0xA000,
  D3D_FEATURE_LEVEL_10_1 = 0xA100,
  D3D_FEATURE_LEVEL_11_0 = 0xB000,
  D3D_FEATURE_LEVEL_11_1 = 0xB100,
};

enum D3D_DRIVER_TYPE : UINT {
  D3D_DRIVER_TYPE_UNKNOWN = 0,
  D3D_DRIVER_TYPE_HARDWARE = 1,
  D3D_DRIVER_TYPE_REFERENCE = 2,
  D3D_DRIVER_TYPE_NULL = 3,
  D3D_DRIVER_TYPE_SOFTWARE = 4,
  D3D_DRIVER_TYPE_WARP = 5,
};

inline constexpr UINT D3D11_SDK_VERSION = 7;

using D3D11_PRIMITIVE_TOPOLOGY = UINT;
inline constexpr D3D11_PRIMITIVE_TOPOLOGY D3D11_PRIMITIVE_TOPOLOGY_UNDEFINED = 0;
inline constexpr D3D11_PRIMITIVE_TOPOLOGY D3D11_PRIMITIVE_TOPOLOGY_POINTLIST = 1;
inline constexpr D3D11_PRIMITIVE_TOPOLOGY D3D11_PRIMITIVE_TOPOLOGY_LINELIST = 2;
inline constexpr D3D11_PRIMITIVE_TOPOLOGY D3D11_PRIMITIVE_TOPOLOGY_LINESTRIP = 3;
inline constexpr D3D11_PRIMITIVE_TOPOLOGY D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST = 4;
inline constexpr D3D11_PRIMITIVE_TOPOLOGY D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP = 5;

// Rasterizer.
inline constexpr UINT D3D11_FILL_WIREFRAME = 2;
inline constexpr UINT D3D11_FILL_SOLID = 3;
inline constexpr UINT D3D11_CULL_NONE = 1;
inline constexpr UINT D3D11_CULL_FRONT = 2;
inline constexpr UINT D3D11_CULL_BACK = 3;

struct D3D11_RASTERIZER_DESC {
  UINT FillMode;
  UINT CullMode;
  BOOL FrontCounterClockwise;
  INT DepthBias;
  FLOAT DepthBiasClamp;
  FLOAT SlopeScaledDepthBias;
  BOOL DepthClipEnable;
  BOOL ScissorEnable;
  BOOL MultisampleEnable;
  BOOL AntialiasedLineEnable;
};

// Depth and stencil.
inline constexpr UINT D3D11_COMPARISON_NEVER = 1;
inline constexpr UINT D3D11_COMPARISON_LESS = 2;
inline constexpr UINT D3D11_COMPARISON_EQUAL = 3;
inline constexpr UINT D3D11_COMPARISON_LESS_EQUAL = 4;
inline constexpr UINT D3D11_COMPARISON_GREATER = 5;
inline constexpr UINT D3D11_COMPARISON_NOT_EQUAL = 6;
inline constexpr UINT D3D11_COMPARISON_GREATER_EQUAL = 7;
inline constexpr UINT D3D11_COMPARISON_ALWAYS = 8;
inline constexpr UINT D3D11_DEPTH_WRITE_MASK_ZERO = 0;
inline constexpr UINT D3D11_DEPTH_WRITE_MASK_ALL = 1;
inline constexpr UINT D3D11_STENCIL_OP_KEEP = 1;

struct D3D11_DEPTH_STENCILOP_DESC {
  UINT StencilFailOp;
  UINT StencilDepthFailOp;
  UINT StencilPassOp;
  UINT StencilFunc;
};

struct D3D11_DEPTH_STENCIL_DESC {
  BOOL DepthEnable;
  UINT DepthWriteMask;
  UINT DepthFunc;
  BOOL StencilEnable;
  BYTE StencilReadMask;
  BYTE StencilWriteMask;
  D3D11_DEPTH_STENCILOP_DESC FrontFace;
  D3D11_DEPTH_STENCILOP_DESC BackFace;
};

// Blending.
inline constexpr UINT D3D11_BLEND_ZERO = 1;
inline constexpr UINT D3D11_BLEND_ONE = 2;
inline constexpr UINT D3D11_BLEND_SRC_ALPHA = 5;
inline constexpr UINT D3D11_BLEND_INV_SRC_ALPHA = 6;
inline constexpr UINT D3D11_BLEND_OP_ADD = 1;
inline constexpr UINT D3D11_BLEND_OP_SUBTRACT = 2;
inline constexpr UINT D3D11_BLEND_OP_REV_SUBTRACT = 3;
inline constexpr UINT D3D11_COLOR_WRITE_ENABLE_ALL = 15;

struct D3D11_RENDER_TARGET_BLEND_DESC {
  BOOL BlendEnable;
  UINT SrcBlend;
  UINT DestBlend;
  UINT BlendOp;
  UINT SrcBlendAlpha;
  UINT DestBlendAlpha;
  UINT BlendOpAlpha;
  BYTE RenderTargetWriteMask;
};

struct D3D11_BLEND_DESC {
  BOOL AlphaToCoverageEnable;
  BOOL IndependentBlendEnable;
  D3D11_RENDER_TARGET_BLEND_DESC RenderTarget[8];
};

// Samplers.
inline constexpr UINT D3D11_FILTER_MIN_MAG_MIP_POINT = 0;
inline constexpr UINT D3D11_FILTER_MIN_MAG_MIP_LINEAR = 0x15;
inline constexpr UINT D3D11_FILTER_ANISOTROPIC = 0x55;
inline constexpr UINT D3D11_TEXTURE_ADDRESS_WRAP = 1;
inline constexpr UINT D3D11_TEXTURE_ADDRESS_MIRROR = 2;
inline constexpr UINT D3D11_TEXTURE_ADDRESS_CLAMP = 3;
inline constexpr UINT D3D11_TEXTURE_ADDRESS_BORDER = 4;
inline constexpr UINT D3D11_COMMONSHADER_SAMPLER_SLOT_COUNT = 16;

struct D3D11_SAMPLER_DESC {
  UINT Filter;
  UINT AddressU;
  UINT AddressV;
  UINT AddressW;
  FLOAT MipLODBias;
  UINT MaxAnisotropy;
  UINT ComparisonFunc;
  FLOAT BorderColor[4];
  FLOAT MinLOD;
  FLOAT MaxLOD;
};

struct D3D11_VIEWPORT {
  FLOAT TopLeftX;
  FLOAT TopLeftY;
  FLOAT Width;
  FLOAT Height;
  FLOAT MinDepth;
  FLOAT MaxDepth;
};

// Buffers.
inline constexpr UINT D3D11_USAGE_DEFAULT = 0;
inline constexpr UINT D3D11_USAGE_DYNAMIC = 2;
inline constexpr UINT D3D11_BIND_VERTEX_BUFFER = 0x1;
inline constexpr UINT D3D11_BIND_CONSTANT_BUFFER = 0x4;
inline constexpr UINT D3D11_CPU_ACCESS_WRITE = 0x10000;
inline constexpr UINT D3D11_MAP_WRITE_DISCARD = 4;
inline constexpr UINT D3D11_MAP_WRITE_NO_OVERWRITE = 5;

struct D3D11_BUFFER_DESC {
  UINT ByteWidth;
  UINT Usage;
  UINT BindFlags;
  UINT CPUAccessFlags;
  UINT MiscFlags;
  UINT StructureByteStride;
};

struct D3D11_SUBRESOURCE_DATA {
  const void* pSysMem;
  UINT SysMemPitch;
  UINT SysMemSlicePitch;
};

struct D3D11_MAPPED_SUBRESOURCE {
  void* pData;
  UINT RowPitch;
  UINT DepthPitch;
};

class ID3D11DeviceChild : public IUnknown {
 protected:
  ~ID3D11DeviceChild() = default;
};

class ID3D11Resource : public ID3D11DeviceChild {
 protected:
  ~ID3D11Resource() = default;
};

class ID3D11Buffer : public ID3D11Resource {
 public:
  virtual void STDMETHODCALLTYPE GetDesc(D3D11_BUFFER_DESC* desc) = 0;

 protected:
  ~ID3D11Buffer() = default;
};

class ID3D11RasterizerState : public ID3D11DeviceChild {
 public:
  virtual void STDMETHODCALLTYPE GetDesc(D3D11_RASTERIZER_DESC* desc) = 0;

 protected:
  ~ID3D11RasterizerState() = default;
};

class ID3D11DepthStencilState : public ID3D11DeviceChild {
 public:
  virtual void STDMETHODCALLTYPE GetDesc(D3D11_DEPTH_STENCIL_DESC* desc) = 0;

 protected:
  ~ID3D11DepthStencilState() = default;
};

class ID3D11BlendState : public ID3D11DeviceChild {
 public:
  virtual void STDMETHODCALLTYPE GetDesc(D3D11_BLEND_DESC* desc) = 0;

 protected:
  ~ID3D11BlendState() = default;
};

class ID3D11SamplerState : public ID3D11DeviceChild {
 public:
  virtual void STDMETHODCALLTYPE GetDesc(D3D11_SAMPLER_DESC* desc) = 0;

 protected:
  ~ID3D11SamplerState() = default;
};

// Views are opaque to the library: it only binds them.
class ID3D11ShaderResourceView : public ID3D11DeviceChild {
 protected:
  ~ID3D11ShaderResourceView() = default;
};
class ID3D11RenderTargetView : public ID3D11DeviceChild {
 protected:
  ~ID3D11RenderTargetView() = default;
};
class ID3D11DepthStencilView : public ID3D11DeviceChild {
 protected:
  ~ID3D11DepthStencilView() = default;
};

class ID3D11DeviceContext : public ID3D11DeviceChild {
 public:
  virtual HRESULT STDMETHODCALLTYPE Map(ID3D11Resource* resource, UINT subresource, UINT mapType, UINT mapFlags,
                                        D3D11_MAPPED_SUBRESOURCE* mapped) = 0;
  virtual void STDMETHODCALLTYPE Unmap(ID3D11Resource* resource, UINT subresource) = 0;
  // The box argument is not supported: the whole resource is written.
  virtual void STDMETHODCALLTYPE UpdateSubresource(ID3D11Resource* resource, UINT subresource, const void* box,
                                                   const void* data, UINT rowPitch, UINT depthPitch) = 0;
  virtual void STDMETHODCALLTYPE IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY topology) = 0;
  virtual void STDMETHODCALLTYPE IASetVertexBuffers(UINT startSlot, UINT count, ID3D11Buffer* const* buffers,
                                                    const UINT* strides, const UINT* offsets) = 0;
  virtual void STDMETHODCALLTYPE Draw(UINT vertexCount, UINT startVertex) = 0;
  virtual void STDMETHODCALLTYPE RSSetState(ID3D11RasterizerState* state) = 0;
  virtual void STDMETHODCALLTYPE RSSetViewports(UINT count, const D3D11_VIEWPORT* viewports) = 0;
  virtual void STDMETHODCALLTYPE OMSetBlendState(ID3D11BlendState* state, const FLOAT blendFactor[4],
                                                 UINT sampleMask) = 0;
  virtual void STDMETHODCALLTYPE OMSetDepthStencilState(ID3D11DepthStencilState* state, UINT stencilRef) = 0;
  virtual void STDMETHODCALLTYPE OMSetRenderTargets(UINT count, ID3D11RenderTargetView* const* views,
                                                    ID3D11DepthStencilView* depthView) = 0;
  virtual void STDMETHODCALLTYPE PSSetSamplers(UINT startSlot, UINT count, ID3D11SamplerState* const* samplers) = 0;
  virtual void STDMETHODCALLTYPE PSSetShaderResources(UINT startSlot, UINT count,
                                                      ID3D11ShaderResourceView* const* views) = 0;
  virtual void STDMETHODCALLTYPE VSSetConstantBuffers(UINT startSlot, UINT count, ID3D11Buffer* const* buffers) = 0;
  virtual void STDMETHODCALLTYPE PSSetConstantBuffers(UINT startSlot, UINT count, ID3D11Buffer* const* buffers) = 0;

 protected:
  ~ID3D11DeviceContext() = default;
};

class ID3D11Device : public IUnknown {
 public:
  virtual HRESULT STDMETHODCALLTYPE CreateBuffer(const D3D11_BUFFER_DESC* desc, const D3D11_SUBRESOURCE_DATA* initial,
                                                 ID3D11Buffer** buffer) = 0;
  virtual HRESULT STDMETHODCALLTYPE CreateRasterizerState(const D3D11_RASTERIZER_DESC* desc,
                                                          ID3D11RasterizerState** state) = 0;
  virtual HRESULT STDMETHODCALLTYPE CreateDepthStencilState(const D3D11_DEPTH_STENCIL_DESC* desc,
                                                            ID3D11DepthStencilState** state) = 0;
  virtual HRESULT STDMETHODCALLTYPE CreateBlendState(const D3D11_BLEND_DESC* desc, ID3D11BlendState** state) = 0;
  virtual HRESULT STDMETHODCALLTYPE CreateSamplerState(const D3D11_SAMPLER_DESC* desc, ID3D11SamplerState** state) = 0;
  virtual D3D_FEATURE_LEVEL STDMETHODCALLTYPE GetFeatureLevel() = 0;

 protected:
  ~ID3D11Device() = default;
};

// The signature of d3d11.dll's D3D11CreateDevice (the adapter is an opaque
// pointer here: no adapter interface is declared).
using PFN_D3D11_CREATE_DEVICE = HRESULT(WINAPI*)(void* adapter, D3D_DRIVER_TYPE driverType, HMODULE software,
                                                 UINT flags, const D3D_FEATURE_LEVEL* featureLevels, UINT levelCount,
                                                 UINT sdkVersion, ID3D11Device** device,
                                                 D3D_FEATURE_LEVEL* featureLevel, ID3D11DeviceContext** context);

}  // namespace standin
