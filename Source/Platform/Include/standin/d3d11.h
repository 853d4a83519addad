// Direct3D 11-shaped declarations: the device, its immediate context and the
// resource, view, shader and state objects the library's Direct3D 11 back
// end creates and binds, with the methods its call layer wraps.
//
// No module exports a Direct3D 11 device by default, so the library's own
// fallback picks the software renderer. Tests opt in to the record device
// (standin/d3d11record.h), which registers "d3d11.dll" with a
// D3D11CreateDevice that makes an in-memory device keeping every
// description and draw it is given.
#pragma once

#include "standin/dxgi.h"
#include "standin/ole32.h"
#include "standin/types.h"

namespace standin {

// The version sits in the top two hex digits, 0xA100 being 10.1 and 0xB000 being 11.0, so a larger
// value is a higher level and levels can be compared with < directly.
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
inline constexpr D3D11_PRIMITIVE_TOPOLOGY D3D11_PRIMITIVE_TOPOLOGY_POINTLIST = 1;
inline constexpr D3D11_PRIMITIVE_TOPOLOGY D3D11_PRIMITIVE_TOPOLOGY_LINELIST = 2;
inline constexpr D3D11_PRIMITIVE_TOPOLOGY D3D11_PRIMITIVE_TOPOLOGY_LINESTRIP = 3;
inline constexpr D3D11_PRIMITIVE_TOPOLOGY D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST = 4;
inline constexpr D3D11_PRIMITIVE_TOPOLOGY D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP = 5;

// Rasterizer.
inline constexpr UINT D3D11_FILL_SOLID = 3;
inline constexpr UINT D3D11_CULL_NONE = 1;
inline constexpr UINT D3D11_CULL_FRONT = 2;
inline constexpr UINT D3D11_CULL_BACK = 3;

// FillMode and CullMode are plain UINTs, so the compiler accepts any number in them. Their
// constants have no 0 (D3D11_CULL_NONE is 1), so a zero-initialized description still needs both
// set.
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
// The value less one is a set of bits: 1 passes less, 2 passes equal, 4 passes greater. LESS_EQUAL
// is 4, so 4 - 1 = 3 = 1 | 2; NOT_EQUAL is 6, so 6 - 1 = 5 = 1 | 4.
inline constexpr UINT D3D11_COMPARISON_LESS = 2;
inline constexpr UINT D3D11_COMPARISON_EQUAL = 3;
inline constexpr UINT D3D11_COMPARISON_LESS_EQUAL = 4;
inline constexpr UINT D3D11_COMPARISON_GREATER = 5;
inline constexpr UINT D3D11_COMPARISON_NOT_EQUAL = 6;
inline constexpr UINT D3D11_COMPARISON_GREATER_EQUAL = 7;
inline constexpr UINT D3D11_COMPARISON_ALWAYS = 8;
// ZERO keeps the depth test running and only stops its writes, unlike DepthEnable off, which in
// Direct3D ends both the test and the writes.
inline constexpr UINT D3D11_DEPTH_WRITE_MASK_ZERO = 0;
inline constexpr UINT D3D11_DEPTH_WRITE_MASK_ALL = 1;
inline constexpr UINT D3D11_STENCIL_OP_KEEP = 1;
inline constexpr UINT D3D11_CLEAR_DEPTH = 0x1;
inline constexpr UINT D3D11_CLEAR_STENCIL = 0x2;

// StencilFunc, a D3D11_COMPARISON_ value, compares the reference given to OMSetDepthStencilState
// with the stored stencil value, in that order, so LESS passes when the reference is the smaller.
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
  // Two single bytes ahead of a UINT-aligned record leave two bytes of padding before FrontFace.
  // Code that hashes or compares descriptions byte by byte must zero the whole struct first, or
  // equal descriptions can differ.
  BYTE StencilReadMask;
  BYTE StencilWriteMask;
  D3D11_DEPTH_STENCILOP_DESC FrontFace;
  D3D11_DEPTH_STENCILOP_DESC BackFace;
};

// Blending.
inline constexpr UINT D3D11_BLEND_ZERO = 1;
// A blend result is source x source factor, op, destination x destination factor. With SRC_ALPHA,
// INV_SRC_ALPHA and OP_ADD, a source alpha of 0.25 gives 0.25 of the source plus 0.75 of the
// destination.
inline constexpr UINT D3D11_BLEND_ONE = 2;
inline constexpr UINT D3D11_BLEND_SRC_COLOR = 3;
inline constexpr UINT D3D11_BLEND_INV_SRC_COLOR = 4;
inline constexpr UINT D3D11_BLEND_SRC_ALPHA = 5;
inline constexpr UINT D3D11_BLEND_INV_SRC_ALPHA = 6;
inline constexpr UINT D3D11_BLEND_DEST_ALPHA = 7;
inline constexpr UINT D3D11_BLEND_INV_DEST_ALPHA = 8;
inline constexpr UINT D3D11_BLEND_DEST_COLOR = 9;
inline constexpr UINT D3D11_BLEND_INV_DEST_COLOR = 10;
inline constexpr UINT D3D11_BLEND_SRC_ALPHA_SAT = 11;
// The factor's value is not in the blend description: it is the blendFactor passed to
// OMSetBlendState. The numbering jumps from 11 to 14, so the factors can't be walked as one
// unbroken range.
inline constexpr UINT D3D11_BLEND_BLEND_FACTOR = 14;
inline constexpr UINT D3D11_BLEND_INV_BLEND_FACTOR = 15;
inline constexpr UINT D3D11_BLEND_SRC1_COLOR = 16;
inline constexpr UINT D3D11_BLEND_INV_SRC1_COLOR = 17;
inline constexpr UINT D3D11_BLEND_SRC1_ALPHA = 18;
inline constexpr UINT D3D11_BLEND_INV_SRC1_ALPHA = 19;
inline constexpr UINT D3D11_BLEND_OP_ADD = 1;
// SUBTRACT takes the destination term from the source term and REV_SUBTRACT the reverse, so
// swapping them changes the sign; MIN and MAX ignore the blend factors.
inline constexpr UINT D3D11_BLEND_OP_SUBTRACT = 2;
inline constexpr UINT D3D11_BLEND_OP_REV_SUBTRACT = 3;
inline constexpr UINT D3D11_BLEND_OP_MIN = 4;
inline constexpr UINT D3D11_BLEND_OP_MAX = 5;
inline constexpr UINT D3D11_COLOR_WRITE_ENABLE_ALL = 15;

struct D3D11_RENDER_TARGET_BLEND_DESC {
  BOOL BlendEnable;
  UINT SrcBlend;
  UINT DestBlend;
  UINT BlendOp;
  UINT SrcBlendAlpha;
  UINT DestBlendAlpha;
  UINT BlendOpAlpha;
  // The mask applies with blending off as well, so a zero-initialized description writes no color
  // at all; D3D11_COLOR_WRITE_ENABLE_ALL is 1 | 2 | 4 | 8 = 15, one bit per channel.
  BYTE RenderTargetWriteMask;
};

struct D3D11_BLEND_DESC {
  BOOL AlphaToCoverageEnable;
  // While this is false, RenderTarget[0] governs all eight targets and the other entries are
  // ignored.
  BOOL IndependentBlendEnable;
  D3D11_RENDER_TARGET_BLEND_DESC RenderTarget[8];
};

// Samplers.
inline constexpr UINT D3D11_FILTER_MIN_MAG_MIP_POINT = 0;
// Bits select linear filtering: 0x1 for mip, 0x4 for magnification, 0x10 for minification, so 0x15
// is all three. 0x55 adds 0x40, the anisotropic bit, to them.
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
  // With MinLOD 0 as well, a zero here pins sampling to the view's most detailed mip, so a
  // zero-initialized description leaves the rest of the chain unused.
  FLOAT MaxLOD;
};

// Normalized x and y from -1 to 1 are mapped onto this rectangle, with y turned over because pixel
// rows count downward: with TopLeftY 0 and Height 480, y = 0.5 lands at 120.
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
inline constexpr UINT D3D11_USAGE_IMMUTABLE = 1;
inline constexpr UINT D3D11_USAGE_DYNAMIC = 2;
inline constexpr UINT D3D11_USAGE_STAGING = 3;
inline constexpr UINT D3D11_BIND_VERTEX_BUFFER = 0x1;
inline constexpr UINT D3D11_BIND_INDEX_BUFFER = 0x2;
inline constexpr UINT D3D11_BIND_CONSTANT_BUFFER = 0x4;
inline constexpr UINT D3D11_BIND_SHADER_RESOURCE = 0x8;
// Bind flags combine: a texture that is drawn into and later sampled needs 0x20 | 0x8 = 0x28 at
// creation, since the flags can't be changed afterwards.
inline constexpr UINT D3D11_BIND_RENDER_TARGET = 0x20;
inline constexpr UINT D3D11_BIND_DEPTH_STENCIL = 0x40;
inline constexpr UINT D3D11_CPU_ACCESS_WRITE = 0x10000;
inline constexpr UINT D3D11_CPU_ACCESS_READ = 0x20000;
inline constexpr UINT D3D11_RESOURCE_MISC_TEXTURECUBE = 0x4;
inline constexpr UINT D3D11_MAP_READ = 1;
inline constexpr UINT D3D11_MAP_WRITE = 2;
inline constexpr UINT D3D11_MAP_READ_WRITE = 3;
// WRITE_DISCARD gives up the old contents, so the caller must rewrite everything it still needs.
// WRITE_NO_OVERWRITE keeps them, on the caller's promise not to touch parts that queued draws
// still read.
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
  // Bytes from one row to the next, unused for buffers: 256 texels of four bytes, tightly packed,
  // give 1024.
  UINT SysMemPitch;
  UINT SysMemSlicePitch;
};

struct D3D11_MAPPED_SUBRESOURCE {
  void* pData;
  // May be larger than the row's own bytes, so rows are copied one at a time: texel (x, y, z)
  // starts at pData + z * DepthPitch + y * RowPitch + x * texel size.
  UINT RowPitch;
  UINT DepthPitch;
};

// The right, bottom and back edges are exclusive: left 2 and right 5 cover texels 2, 3 and 4. A
// 2-D copy therefore needs front 0 and back 1, not 0 and 0.
struct D3D11_BOX {
  UINT left;
  UINT top;
  UINT front;
  UINT right;
  UINT bottom;
  UINT back;
};

// Textures. A subresource index is mip + slice * MipLevels; a cube texture
// is an array of six faces per cube.
struct D3D11_TEXTURE2D_DESC {
  UINT Width;
  UINT Height;
  UINT MipLevels;  // 0 asks for the full chain down to 1 x 1
  // One cube is 6 here. With 9 mip levels, mip 3 of face 2 is subresource 3 + 2 * 9 = 21.
  UINT ArraySize;
  DXGI_FORMAT Format;
  DXGI_SAMPLE_DESC SampleDesc;
  UINT Usage;
  UINT BindFlags;
  UINT CPUAccessFlags;
  UINT MiscFlags;
};

struct D3D11_TEXTURE3D_DESC {
  UINT Width;
  UINT Height;
  UINT Depth;
  UINT MipLevels;
  DXGI_FORMAT Format;
  UINT Usage;
  UINT BindFlags;
  UINT CPUAccessFlags;
  UINT MiscFlags;
};

inline constexpr UINT D3D11_RESOURCE_DIMENSION_UNKNOWN = 0;
inline constexpr UINT D3D11_RESOURCE_DIMENSION_BUFFER = 1;
inline constexpr UINT D3D11_RESOURCE_DIMENSION_TEXTURE2D = 3;
inline constexpr UINT D3D11_RESOURCE_DIMENSION_TEXTURE3D = 4;

// View dimensions (shared numbering for the three view kinds as far as the
// stand-in uses them).
inline constexpr UINT D3D11_VIEW_DIMENSION_TEXTURE2D = 4;
inline constexpr UINT D3D11_VIEW_DIMENSION_TEXTURE2DARRAY = 5;
inline constexpr UINT D3D11_VIEW_DIMENSION_TEXTURE2DMS = 6;
inline constexpr UINT D3D11_SRV_DIMENSION_TEXTURE3D = 8;
// A cube is sampled through this dimension; to draw into one face, a render-target view uses
// TEXTURE2DARRAY with that face as FirstArraySlice and an ArraySize of 1.
inline constexpr UINT D3D11_SRV_DIMENSION_TEXTURECUBE = 9;

// Which part of a texture a view sees. For a plain 2-D view only the mip
// fields count; array views use the slice range as well.
struct D3D11_TEX_VIEW_RANGE {
  UINT MostDetailedMip;  // the mip slice for render-target and depth views
  UINT MipLevels;
  UINT FirstArraySlice;
  UINT ArraySize;
};

// ViewDimension decides which fields of Range count. The platform's own record has a union with
// one layout per dimension here, so this one can't be handed to a native device.
struct D3D11_SHADER_RESOURCE_VIEW_DESC {
  DXGI_FORMAT Format;
  UINT ViewDimension;
  D3D11_TEX_VIEW_RANGE Range;
};

struct D3D11_RENDER_TARGET_VIEW_DESC {
  DXGI_FORMAT Format;
  UINT ViewDimension;
  D3D11_TEX_VIEW_RANGE Range;
};

struct D3D11_DEPTH_STENCIL_VIEW_DESC {
  DXGI_FORMAT Format;
  UINT ViewDimension;
  UINT Flags;
  D3D11_TEX_VIEW_RANGE Range;
};

// One attribute of a vertex: a three-float position at AlignedByteOffset 0 takes 12 bytes, so a
// color packed after it starts at 12. SemanticName and SemanticIndex have to match the vertex
// shader's input.
struct D3D11_INPUT_ELEMENT_DESC {
  const char* SemanticName;
  UINT SemanticIndex;
  DXGI_FORMAT Format;
  UINT InputSlot;
  UINT AlignedByteOffset;
  UINT InputSlotClass;
  UINT InstanceDataStepRate;
};

struct D3D11_RECT {
  LONG left;
  LONG top;
  LONG right;
  LONG bottom;
};

// CheckFormatSupport bits.
inline constexpr UINT D3D11_FORMAT_SUPPORT_TEXTURE2D = 0x20;
// CheckFormatSupport combines these bits, so testing for several needs a full match: a sampled 2-D
// texture needs 0x20 | 0x200 = 0x220, and (support & 0x220) != 0 would accept a format with only
// one of them.
inline constexpr UINT D3D11_FORMAT_SUPPORT_TEXTURE3D = 0x40;
inline constexpr UINT D3D11_FORMAT_SUPPORT_TEXTURECUBE = 0x80;
inline constexpr UINT D3D11_FORMAT_SUPPORT_SHADER_SAMPLE = 0x200;
inline constexpr UINT D3D11_FORMAT_SUPPORT_MIP = 0x1000;
inline constexpr UINT D3D11_FORMAT_SUPPORT_RENDER_TARGET = 0x4000;
inline constexpr UINT D3D11_FORMAT_SUPPORT_BLENDABLE = 0x8000;
inline constexpr UINT D3D11_FORMAT_SUPPORT_DEPTH_STENCIL = 0x10000;
inline constexpr UINT D3D11_FORMAT_SUPPORT_CPU_LOCKABLE = 0x20000;
inline constexpr UINT D3D11_FORMAT_SUPPORT_MULTISAMPLE_RESOLVE = 0x40000;
inline constexpr UINT D3D11_FORMAT_SUPPORT_MULTISAMPLE_RENDERTARGET = 0x200000;

// Interface identifiers of the stand-in's Direct3D 11 objects (our own
// values, as in standin/dxgi.h).
inline constexpr IID IID_ID3D11Texture2D = {0x5D0A1100, 0x0001, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 0x02}};
// The last byte tells the resource kinds apart, and the second group separates the device (0x0002)
// from them (0x0001). That byte isn't the resource dimension: a 3-D texture is 3 here and 4 there.
inline constexpr IID IID_ID3D11Texture3D = {0x5D0A1100, 0x0001, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 0x03}};
inline constexpr IID IID_ID3D11Resource = {0x5D0A1100, 0x0001, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 0x00}};
inline constexpr IID IID_ID3D11Device = {0x5D0A1100, 0x0002, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 0x01}};

class ID3D11DeviceChild : public IUnknown {
 protected:
  // Protected and non-virtual, here and in the interfaces below, so deleting through an interface
  // pointer doesn't compile; an object's life ends through its reference count, by Release.
  ~ID3D11DeviceChild() = default;
};

class ID3D11Resource : public ID3D11DeviceChild {
 public:
  // One of the D3D11_RESOURCE_DIMENSION_ values.
  virtual void STDMETHODCALLTYPE GetType(UINT* dimension) = 0;

 protected:
  ~ID3D11Resource() = default;
};

class ID3D11Buffer : public ID3D11Resource {
 public:
  // Declared in the derived class, since each resource kind has its own description type. Code
  // holding an ID3D11Resource asks GetType first and then picks the matching interface.
  virtual void STDMETHODCALLTYPE GetDesc(D3D11_BUFFER_DESC* desc) = 0;

 protected:
  ~ID3D11Buffer() = default;
};

class ID3D11Texture2D : public ID3D11Resource {
 public:
  virtual void STDMETHODCALLTYPE GetDesc(D3D11_TEXTURE2D_DESC* desc) = 0;

 protected:
  ~ID3D11Texture2D() = default;
};

class ID3D11Texture3D : public ID3D11Resource {
 public:
  virtual void STDMETHODCALLTYPE GetDesc(D3D11_TEXTURE3D_DESC* desc) = 0;

 protected:
  ~ID3D11Texture3D() = default;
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

// A view's first method gives its resource with a reference added.
class ID3D11View : public ID3D11DeviceChild {
 public:
  virtual void STDMETHODCALLTYPE GetResource(ID3D11Resource** resource) = 0;

 protected:
  ~ID3D11View() = default;
};
class ID3D11ShaderResourceView : public ID3D11View {
 public:
  virtual void STDMETHODCALLTYPE GetDesc(D3D11_SHADER_RESOURCE_VIEW_DESC* desc) = 0;

 protected:
  ~ID3D11ShaderResourceView() = default;
};
class ID3D11RenderTargetView : public ID3D11View {
 public:
  virtual void STDMETHODCALLTYPE GetDesc(D3D11_RENDER_TARGET_VIEW_DESC* desc) = 0;

 protected:
  ~ID3D11RenderTargetView() = default;
};
class ID3D11DepthStencilView : public ID3D11View {
 public:
  virtual void STDMETHODCALLTYPE GetDesc(D3D11_DEPTH_STENCIL_VIEW_DESC* desc) = 0;

 protected:
  ~ID3D11DepthStencilView() = default;
};

// Shaders and input layouts hold nothing the caller reads back.
class ID3D11VertexShader : public ID3D11DeviceChild {
 protected:
  ~ID3D11VertexShader() = default;
};
class ID3D11PixelShader : public ID3D11DeviceChild {
 protected:
  ~ID3D11PixelShader() = default;
};
class ID3D11GeometryShader : public ID3D11DeviceChild {
 protected:
  ~ID3D11GeometryShader() = default;
};
class ID3D11InputLayout : public ID3D11DeviceChild {
 protected:
  ~ID3D11InputLayout() = default;
};
// Stages the library only ever clears (it binds null to them).
class ID3D11HullShader : public ID3D11DeviceChild {
 protected:
  ~ID3D11HullShader() = default;
};
class ID3D11DomainShader : public ID3D11DeviceChild {
 protected:
  ~ID3D11DomainShader() = default;
};
class ID3D11ComputeShader : public ID3D11DeviceChild {
 protected:
  ~ID3D11ComputeShader() = default;
};

// The declaration order sets the virtual table, so implementers and callers have to be built
// against the same order. It isn't the platform's order, so these pointers can't be exchanged with
// a native context.
class ID3D11DeviceContext : public ID3D11DeviceChild {
 public:
  // A successful Map is paired with an Unmap of the same subresource, after which pData must no
  // longer be used. On failure there is nothing to unmap.
  virtual HRESULT STDMETHODCALLTYPE Map(ID3D11Resource* resource, UINT subresource, UINT mapType, UINT mapFlags,
                                        D3D11_MAPPED_SUBRESOURCE* mapped) = 0;
  virtual void STDMETHODCALLTYPE Unmap(ID3D11Resource* resource, UINT subresource) = 0;
  // `box` is a D3D11_BOX or null for the whole subresource.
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
  // The reference value is kept apart from the state object, so one state can serve draws with
  // different references.
  virtual void STDMETHODCALLTYPE OMSetDepthStencilState(ID3D11DepthStencilState* state, UINT stencilRef) = 0;
  // In Direct3D a texture can't be a target and a shader input at once, so passing null for its
  // PSSetShaderResources slot comes before drawing into it.
  virtual void STDMETHODCALLTYPE OMSetRenderTargets(UINT count, ID3D11RenderTargetView* const* views,
                                                    ID3D11DepthStencilView* depthView) = 0;
  virtual void STDMETHODCALLTYPE PSSetSamplers(UINT startSlot, UINT count, ID3D11SamplerState* const* samplers) = 0;
  virtual void STDMETHODCALLTYPE PSSetShaderResources(UINT startSlot, UINT count,
                                                      ID3D11ShaderResourceView* const* views) = 0;
  virtual void STDMETHODCALLTYPE VSSetConstantBuffers(UINT startSlot, UINT count, ID3D11Buffer* const* buffers) = 0;
  virtual void STDMETHODCALLTYPE PSSetConstantBuffers(UINT startSlot, UINT count, ID3D11Buffer* const* buffers) = 0;
  virtual void STDMETHODCALLTYPE ClearRenderTargetView(ID3D11RenderTargetView* view, const FLOAT color[4]) = 0;
  virtual void STDMETHODCALLTYPE ClearDepthStencilView(ID3D11DepthStencilView* view, UINT flags, FLOAT depth,
                                                       BYTE stencil) = 0;
  virtual void STDMETHODCALLTYPE CopyResource(ID3D11Resource* destination, ID3D11Resource* source) = 0;
  // x, y and z place the top left front corner in the destination, and the box gives the size:
  // left 8, right 24 copied to x = 32 fills columns 32 to 47.
  virtual void STDMETHODCALLTYPE CopySubresourceRegion(ID3D11Resource* destination, UINT destinationSubresource,
                                                       UINT x, UINT y, UINT z, ID3D11Resource* source,
                                                       UINT sourceSubresource, const D3D11_BOX* box) = 0;
  virtual void STDMETHODCALLTYPE ResolveSubresource(ID3D11Resource* destination, UINT destinationSubresource,
                                                    ID3D11Resource* source, UINT sourceSubresource,
                                                    DXGI_FORMAT format) = 0;
  virtual void STDMETHODCALLTYPE RSSetScissorRects(UINT count, const D3D11_RECT* rects) = 0;
  virtual void STDMETHODCALLTYPE VSSetShader(ID3D11VertexShader* shader, void* const* classInstances,
                                             UINT count) = 0;
  virtual void STDMETHODCALLTYPE PSSetShader(ID3D11PixelShader* shader, void* const* classInstances,
                                             UINT count) = 0;
  virtual void STDMETHODCALLTYPE GSSetShader(ID3D11GeometryShader* shader, void* const* classInstances,
                                             UINT count) = 0;
  virtual void STDMETHODCALLTYPE IASetInputLayout(ID3D11InputLayout* layout) = 0;
  virtual void STDMETHODCALLTYPE IASetIndexBuffer(ID3D11Buffer* buffer, DXGI_FORMAT format, UINT offset) = 0;
  // baseVertex is added to each index after it is read: index 5 with baseVertex 100 fetches vertex
  // 105. startIndex counts indices, whereas the offset of IASetIndexBuffer counts bytes.
  virtual void STDMETHODCALLTYPE DrawIndexed(UINT indexCount, UINT startIndex, INT baseVertex) = 0;
  // Puts the bindings back to their defaults, so a caller that skips redundant binds by
  // remembering the last ones has to forget them here too.
  virtual void STDMETHODCALLTYPE ClearState() = 0;
  virtual void STDMETHODCALLTYPE Flush() = 0;
  virtual void STDMETHODCALLTYPE HSSetShader(ID3D11HullShader* shader, void* const* classInstances, UINT count) = 0;
  virtual void STDMETHODCALLTYPE DSSetShader(ID3D11DomainShader* shader, void* const* classInstances,
                                             UINT count) = 0;
  virtual void STDMETHODCALLTYPE CSSetShader(ID3D11ComputeShader* shader, void* const* classInstances,
                                             UINT count) = 0;

 protected:
  ~ID3D11DeviceContext() = default;
};

// The Create methods report through their HRESULT and hand the new object back in the last
// argument, with a reference the caller has to Release.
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
  // `initial` holds one entry per subresource when given.
  virtual HRESULT STDMETHODCALLTYPE CreateTexture2D(const D3D11_TEXTURE2D_DESC* desc,
                                                    const D3D11_SUBRESOURCE_DATA* initial,
                                                    ID3D11Texture2D** texture) = 0;
  virtual HRESULT STDMETHODCALLTYPE CreateTexture3D(const D3D11_TEXTURE3D_DESC* desc,
                                                    const D3D11_SUBRESOURCE_DATA* initial,
                                                    ID3D11Texture3D** texture) = 0;
  // A null description views the whole resource in its own format.
  virtual HRESULT STDMETHODCALLTYPE CreateShaderResourceView(ID3D11Resource* resource,
                                                             const D3D11_SHADER_RESOURCE_VIEW_DESC* desc,
                                                             ID3D11ShaderResourceView** view) = 0;
  virtual HRESULT STDMETHODCALLTYPE CreateRenderTargetView(ID3D11Resource* resource,
                                                           const D3D11_RENDER_TARGET_VIEW_DESC* desc,
                                                           ID3D11RenderTargetView** view) = 0;
  virtual HRESULT STDMETHODCALLTYPE CreateDepthStencilView(ID3D11Resource* resource,
                                                           const D3D11_DEPTH_STENCIL_VIEW_DESC* desc,
                                                           ID3D11DepthStencilView** view) = 0;
  virtual HRESULT STDMETHODCALLTYPE CreateVertexShader(const void* code, SIZE_T size, void* linkage,
                                                       ID3D11VertexShader** shader) = 0;
  virtual HRESULT STDMETHODCALLTYPE CreatePixelShader(const void* code, SIZE_T size, void* linkage,
                                                      ID3D11PixelShader** shader) = 0;
  virtual HRESULT STDMETHODCALLTYPE CreateGeometryShader(const void* code, SIZE_T size, void* linkage,
                                                         ID3D11GeometryShader** shader) = 0;
  // Here code is the bytecode of a vertex shader, whose input signature the elements are matched
  // against; the layout then works with other shaders of the same signature.
  virtual HRESULT STDMETHODCALLTYPE CreateInputLayout(const D3D11_INPUT_ELEMENT_DESC* elements, UINT count,
                                                      const void* code, SIZE_T size,
                                                      ID3D11InputLayout** layout) = 0;
  virtual HRESULT STDMETHODCALLTYPE CheckFormatSupport(DXGI_FORMAT format, UINT* support) = 0;
  // A 0 in levels means the format can't be used with that sample count; otherwise valid quality
  // values run from 0 to levels - 1.
  virtual HRESULT STDMETHODCALLTYPE CheckMultisampleQualityLevels(DXGI_FORMAT format, UINT sampleCount,
                                                                  UINT* levels) = 0;
  // Adds a reference to the one context the device owns, so each call needs its own Release.
  virtual void STDMETHODCALLTYPE GetImmediateContext(ID3D11DeviceContext** context) = 0;

 protected:
  ~ID3D11Device() = default;
};

// The signature of d3d11.dll's D3D11CreateDevice (the adapter is an
// IDXGIAdapter of standin/dxgi.h or null, passed as an opaque pointer).
using PFN_D3D11_CREATE_DEVICE = HRESULT(WINAPI*)(void* adapter, D3D_DRIVER_TYPE driverType, HMODULE software,
                                                 UINT flags, const D3D_FEATURE_LEVEL* featureLevels, UINT levelCount,
                                                 UINT sdkVersion, ID3D11Device** device,
                                                 D3D_FEATURE_LEVEL* featureLevel, ID3D11DeviceContext** context);

}  // namespace standin
