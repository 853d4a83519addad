// The Direct3D 11 / DXGI call layer: one small function per device,
// context, factory, swap-chain or object method the back end uses. Each
// forwards its arguments and returns the platform's result unchanged.
//
// Calls a loader thread can reach take a trailing `fromLoader` flag: with it
// set, the call is packed into a MainThreadRequest on the caller's stack and
// run by the main thread's message pump while the loader blocks; pointer
// arguments stay in the caller's memory, which is safe because the caller
// waits. The ...Direct forms are the flag-0 path for main-thread callers.
//
// Creations and releases of thirteen object kinds are counted (objects, not
// references); the counts should be back at zero once the back end has
// released everything, and the shut-down dump shows what leaked.
#pragma once

#include <cstdint>

#include "standin/d3d11.h"
#include "standin/dxgi.h"

namespace GameLib {

// A plain enum over int, so its values directly index D3D11LiveObjectCounts.count and the name
// table in D3D11_DumpLiveObjectCounts. Reordering it without the table would log counts under the
// wrong names.
enum D3D11ObjectKind : int {
  kD3D11Buffer,
  kD3D11Texture2D,
  kD3D11Texture3D,
  // Shader resource views and render target views can be created for a loader thread, but their
  // release functions take no flag and belong to the main thread.
  kD3D11ShaderResourceView,
  kD3D11RenderTargetView,
  kD3D11DepthStencilView,
  // From this kind on, all but the vertex and pixel shaders are both created and released on the
  // main thread alone.
  kD3D11InputLayout,
  kD3D11VertexShader,
  kD3D11PixelShader,
  kD3D11BlendState,
  kD3D11DepthStencilState,
  kD3D11RasterizerState,
  kD3D11SamplerState,
  // Not a kind but the size of the counter array; new kinds go above it so that the array grows
  // with them.
  kD3D11ObjectKindCount
};

// Signed counters, zero at program start; a release through a counting
// wrapper lowers its counter whatever reference count the object had.
struct D3D11LiveObjectCountsRecord {
  // Indexed by D3D11ObjectKind. The counters change without a lock, which works because a loader's
  // queued creations and releases adjust them on the main thread.
  std::int32_t count[kD3D11ObjectKindCount]{};
};
// Inline, so all source files that include this header share one set of counters.
inline D3D11LiveObjectCountsRecord D3D11LiveObjectCounts{};

// The DXGI objects the device start-up keeps (filled there; the call layer
// only reads them).
struct DXGIObjectsRecord {
  standin::HMODULE module = nullptr;
  standin::IDXGIFactory* factory = nullptr;
  standin::IDXGIFactory1* factory1 = nullptr;
  // Needed by DXGIFac2_CreateSwapChainForHwnd, which uses it without a null test, so the caller
  // has to make sure that the interface was offered.
  standin::IDXGIFactory2* factory2 = nullptr;
  // Null where DXGI does not offer this interface; choosing an adapter by GPU preference is then
  // unavailable, and DXGIFac_EnumAdapters remains as the way to find one.
  standin::IDXGIFactory6* factory6 = nullptr;
  standin::IDXGIAdapter* adapter = nullptr;
  // The adapter's newer interfaces (each null when not offered) and the
  // device's DXGI interface.
  standin::IUnknown* adapter1 = nullptr;
  standin::IUnknown* adapter2 = nullptr;
  standin::IUnknown* adapter3 = nullptr;
  standin::IUnknown* adapter4 = nullptr;
  standin::IDXGIDevice1* dxgiDevice1 = nullptr;
};
// Holds raw pointers with no destructor to release them: overwriting the record drops the pointers
// but not the references behind them.
inline DXGIObjectsRecord DXGIObjects{};

int DXGI_HasFactory();
// To be asked before DXGIFac6_EnumAdapterByGpuPreference, which dereferences factory6 without a
// test of its own.
int DXGI_HasFactory6();

// Logs the counters above zero and their total.
void D3D11_DumpLiveObjectCounts();

// ---- Queueable (flag last) -------------------------------------------------
int D3D11Ctx_ClearDepthStencilView(standin::ID3D11DepthStencilView* view, standin::UINT flags, const float* depth,
                                   std::uint8_t stencil, int fromLoader);
// color points to four floats, red, green, blue and alpha, which must stay readable until the call
// returns.
int D3D11Ctx_ClearRenderTargetView(standin::ID3D11RenderTargetView* view, const float* color, int fromLoader);
// On success *mapped holds the address and the pitches, filled in before a waiting loader resumes.
// On failure there is nothing to write to, so the result must be tested first. A successful map
// has to be closed with D3D11Ctx_Unmap for the same resource and subresource.
standin::HRESULT D3D11Ctx_Map(standin::ID3D11Resource* resource, standin::UINT subresource, standin::UINT mapType,
                              standin::UINT mapFlags, standin::D3D11_MAPPED_SUBRESOURCE* mapped, int fromLoader);
int D3D11Ctx_Unmap(standin::ID3D11Resource* resource, standin::UINT subresource, int fromLoader);
// A null box updates the whole subresource. The pitches describe the layout of data in bytes,
// rowPitch from row to row and depthPitch from slice to slice. The caller may free data on return,
// because Direct3D has taken its copy by then.
int D3D11Ctx_UpdateSubresource(standin::ID3D11Resource* resource, standin::UINT subresource, const void* box,
                               const void* data, standin::UINT rowPitch, standin::UINT depthPitch, int fromLoader);
// Multisample check: lowers *sampleCount until colour (the format) and
// depth (D16) both offer it and clamps *quality to what both offer. With
// `noFallback` an unsupported count gives -1 (quality 0).
int D3D11Dev_CheckMultiSample(standin::DXGI_FORMAT format, standin::UINT* sampleCount, standin::UINT* quality,
                              int noFallback, int fromLoader);
// initial may be null for a buffer without starting contents, except for an immutable one, which
// has to get its data here. On S_OK the caller owns one reference and gives it back through
// D3D11Dev_ReleaseBuffer.
standin::HRESULT D3D11Dev_CreateBuffer(const standin::D3D11_BUFFER_DESC* desc,
                                       const standin::D3D11_SUBRESOURCE_DATA* initial, standin::ID3D11Buffer** buffer,
                                       int fromLoader);
// With a null desc the view takes its format from the resource, which also holds for the render
// target and shader resource views below.
standin::HRESULT D3D11Dev_CreateDepthStencilView(standin::ID3D11Resource* resource,
                                                 const standin::D3D11_DEPTH_STENCIL_VIEW_DESC* desc,
                                                 standin::ID3D11DepthStencilView** view, int fromLoader);
standin::HRESULT D3D11Dev_CreateGeometryShader(const void* code, standin::SIZE_T size, void* linkage,
                                               standin::ID3D11GeometryShader** shader, int fromLoader);
standin::HRESULT D3D11Dev_CreatePixelShader(const void* code, standin::SIZE_T size, void* linkage,
                                            standin::ID3D11PixelShader** shader, int fromLoader);
standin::HRESULT D3D11Dev_CreateRenderTargetView(standin::ID3D11Resource* resource,
                                                 const standin::D3D11_RENDER_TARGET_VIEW_DESC* desc,
                                                 standin::ID3D11RenderTargetView** view, int fromLoader);
standin::HRESULT D3D11Dev_CreateShaderResourceView(standin::ID3D11Resource* resource,
                                                   const standin::D3D11_SHADER_RESOURCE_VIEW_DESC* desc,
                                                   standin::ID3D11ShaderResourceView** view, int fromLoader);
// initial, when given, needs one entry per subresource: a texture with 4 mip levels and 2 array
// slices needs 8.
standin::HRESULT D3D11Dev_CreateTexture2D(const standin::D3D11_TEXTURE2D_DESC* desc,
                                          const standin::D3D11_SUBRESOURCE_DATA* initial,
                                          standin::ID3D11Texture2D** texture, int fromLoader);
// Has no flag-0 twin below, so main-thread callers pass the 0 themselves.
standin::HRESULT D3D11Dev_CreateTexture3D(const standin::D3D11_TEXTURE3D_DESC* desc,
                                          const standin::D3D11_SUBRESOURCE_DATA* initial,
                                          standin::ID3D11Texture3D** texture, int fromLoader);
standin::HRESULT D3D11Dev_CreateVertexShader(const void* code, standin::SIZE_T size, void* linkage,
                                             standin::ID3D11VertexShader** shader, int fromLoader);
// Releases give the reference count the object had left (or -1 when the
// request could not be queued).
int D3D11Dev_ReleaseBuffer(standin::ID3D11Buffer* object, int fromLoader);
// Lowers the counter of the view alone; the texture behind it is counted separately and needs its
// own release.
int D3D11Dev_ReleaseDepthStencilView(standin::ID3D11DepthStencilView* object, int fromLoader);
int D3D11Dev_ReleasePixelShader(standin::ID3D11PixelShader* object, int fromLoader);
int D3D11Dev_ReleaseTexture2D(standin::ID3D11Texture2D* object, int fromLoader);
int D3D11Dev_ReleaseTexture3D(standin::ID3D11Texture3D* object, int fromLoader);
int D3D11Dev_ReleaseVertexShader(standin::ID3D11VertexShader* object, int fromLoader);

// The flag-0 twins.
inline int D3D11Ctx_ClearDepthStencilViewDirect(standin::ID3D11DepthStencilView* v, standin::UINT f, const float* d,
                                                std::uint8_t s) {
  // With flag 0 RunDeviceCall runs the call in place and builds no request, so a twin used on a
  // loader thread would reach the context from that thread.
  return D3D11Ctx_ClearDepthStencilView(v, f, d, s, 0);
}
inline int D3D11Ctx_ClearRenderTargetViewDirect(standin::ID3D11RenderTargetView* v, const float* c) {
  return D3D11Ctx_ClearRenderTargetView(v, c, 0);
}
inline standin::HRESULT D3D11Ctx_MapDirect(standin::ID3D11Resource* r, standin::UINT s, standin::UINT t,
                                           standin::UINT f, standin::D3D11_MAPPED_SUBRESOURCE* m) {
  // D3D11Ctx_Unmap has no twin, so the unmap that follows is written with an explicit 0.
  return D3D11Ctx_Map(r, s, t, f, m, 0);
}
inline int D3D11Ctx_UpdateSubresourceDirect(standin::ID3D11Resource* r, standin::UINT s, const void* box,
                                            const void* data, standin::UINT rp, standin::UINT dp) {
  return D3D11Ctx_UpdateSubresource(r, s, box, data, rp, dp, 0);
}
// The one twin that holds the work itself: D3D11Dev_CheckMultiSample wraps it, while the other
// twins forward to their queueable form. On return *quality is 0 whenever the outcome is a single
// sample or -1.
int D3D11Dev_CheckMultiSampleDirect(standin::DXGI_FORMAT format, standin::UINT* sampleCount, standin::UINT* quality,
                                    int noFallback);
inline standin::HRESULT D3D11Dev_CreateBufferDirect(const standin::D3D11_BUFFER_DESC* d,
                                                    const standin::D3D11_SUBRESOURCE_DATA* i,
                                                    standin::ID3D11Buffer** o) {
  return D3D11Dev_CreateBuffer(d, i, o, 0);
}
inline standin::HRESULT D3D11Dev_CreateDepthStencilViewDirect(standin::ID3D11Resource* r,
                                                              const standin::D3D11_DEPTH_STENCIL_VIEW_DESC* d,
                                                              standin::ID3D11DepthStencilView** o) {
  return D3D11Dev_CreateDepthStencilView(r, d, o, 0);
}
inline standin::HRESULT D3D11Dev_CreateGeometryShaderDirect(const void* c, standin::SIZE_T n, void* l,
                                                            standin::ID3D11GeometryShader** o) {
  return D3D11Dev_CreateGeometryShader(c, n, l, o, 0);
}
inline standin::HRESULT D3D11Dev_CreatePixelShaderDirect(const void* c, standin::SIZE_T n, void* l,
                                                         standin::ID3D11PixelShader** o) {
  return D3D11Dev_CreatePixelShader(c, n, l, o, 0);
}
inline standin::HRESULT D3D11Dev_CreateRenderTargetViewDirect(standin::ID3D11Resource* r,
                                                              const standin::D3D11_RENDER_TARGET_VIEW_DESC* d,
                                                              standin::ID3D11RenderTargetView** o) {
  return D3D11Dev_CreateRenderTargetView(r, d, o, 0);
}
inline standin::HRESULT D3D11Dev_CreateShaderResourceViewDirect(standin::ID3D11Resource* r,
                                                                const standin::D3D11_SHADER_RESOURCE_VIEW_DESC* d,
                                                                standin::ID3D11ShaderResourceView** o) {
  return D3D11Dev_CreateShaderResourceView(r, d, o, 0);
}
inline standin::HRESULT D3D11Dev_CreateTexture2DDirect(const standin::D3D11_TEXTURE2D_DESC* d,
                                                       const standin::D3D11_SUBRESOURCE_DATA* i,
                                                       standin::ID3D11Texture2D** o) {
  return D3D11Dev_CreateTexture2D(d, i, o, 0);
}
inline standin::HRESULT D3D11Dev_CreateVertexShaderDirect(const void* c, standin::SIZE_T n, void* l,
                                                          standin::ID3D11VertexShader** o) {
  return D3D11Dev_CreateVertexShader(c, n, l, o, 0);
}
// A result of 0 means that this was the last reference; a positive one shows that the buffer still
// has another holder.
inline int D3D11Dev_ReleaseBufferDirect(standin::ID3D11Buffer* o) { return D3D11Dev_ReleaseBuffer(o, 0); }
inline int D3D11Dev_ReleaseDepthStencilViewDirect(standin::ID3D11DepthStencilView* o) {
  return D3D11Dev_ReleaseDepthStencilView(o, 0);
}
inline int D3D11Dev_ReleasePixelShaderDirect(standin::ID3D11PixelShader* o) { return D3D11Dev_ReleasePixelShader(o, 0); }
inline int D3D11Dev_ReleaseTexture2DDirect(standin::ID3D11Texture2D* o) { return D3D11Dev_ReleaseTexture2D(o, 0); }
inline int D3D11Dev_ReleaseTexture3DDirect(standin::ID3D11Texture3D* o) { return D3D11Dev_ReleaseTexture3D(o, 0); }
inline int D3D11Dev_ReleaseVertexShaderDirect(standin::ID3D11VertexShader* o) {
  return D3D11Dev_ReleaseVertexShader(o, 0);
}

// ---- Main thread only --------------------------------------------------------
void D3D11Ctx_CSSetShader(standin::ID3D11ComputeShader* shader, void* const* instances, standin::UINT count);
void D3D11Ctx_CopyResource(standin::ID3D11Resource* destination, standin::ID3D11Resource* source);
// x, y and z place the copy in the destination, while box selects the source region and null takes
// the whole source subresource. The right, bottom and back edges of a box are exclusive: left 16
// and right 48 copy 32 columns.
void D3D11Ctx_CopySubresourceRegion(standin::ID3D11Resource* destination, standin::UINT destinationSubresource,
                                    standin::UINT x, standin::UINT y, standin::UINT z, standin::ID3D11Resource* source,
                                    standin::UINT sourceSubresource, const standin::D3D11_BOX* box);
// A null shader switches the stage off; the same goes for the geometry and hull stages.
void D3D11Ctx_DSSetShader(standin::ID3D11DomainShader* shader, void* const* instances, standin::UINT count);
void D3D11Ctx_Draw(standin::UINT vertexCount, standin::UINT startVertex);
// baseVertex is added to each index before the vertex is fetched: index 2 with a base of 100 reads
// vertex 102.
void D3D11Ctx_DrawIndexed(standin::UINT indexCount, standin::UINT startIndex, standin::INT baseVertex);
void D3D11Ctx_GSSetShader(standin::ID3D11GeometryShader* shader, void* const* instances, standin::UINT count);
void D3D11Ctx_HSSetShader(standin::ID3D11HullShader* shader, void* const* instances, standin::UINT count);
void D3D11Ctx_IASetIndexBuffer(standin::ID3D11Buffer* buffer, standin::DXGI_FORMAT format, standin::UINT offset);
void D3D11Ctx_IASetInputLayout(standin::ID3D11InputLayout* layout);
void D3D11Ctx_IASetPrimitiveTopology(standin::D3D11_PRIMITIVE_TOPOLOGY topology);
// buffers, strides and offsets need count entries each, and the last two are in bytes. For the
// 28-byte common vertex type 1 the stride is 28, and skipping 10 vertices takes an offset of 280.
void D3D11Ctx_IASetVertexBuffers(standin::UINT startSlot, standin::UINT count, standin::ID3D11Buffer* const* buffers,
                                 const standin::UINT* strides, const standin::UINT* offsets);
void D3D11Ctx_OMSetBlendState(standin::ID3D11BlendState* state, const float blendFactor[4], standin::UINT sampleMask);
void D3D11Ctx_OMSetDepthStencilState(standin::ID3D11DepthStencilState* state, standin::UINT stencilRef);
void D3D11Ctx_OMSetRenderTargets(standin::UINT count, standin::ID3D11RenderTargetView* const* views,
                                 standin::ID3D11DepthStencilView* depthView);
void D3D11Ctx_PSSetConstantBuffers(standin::UINT startSlot, standin::UINT count,
                                   standin::ID3D11Buffer* const* buffers);
void D3D11Ctx_PSSetSamplers(standin::UINT startSlot, standin::UINT count,
                            standin::ID3D11SamplerState* const* samplers);
void D3D11Ctx_PSSetShader(standin::ID3D11PixelShader* shader, void* const* instances, standin::UINT count);
// Direct3D does not leave a texture bound for reading while it is bound as a render target, so the
// target has to be changed before its texture is set here.
void D3D11Ctx_PSSetShaderResources(standin::UINT startSlot, standin::UINT count,
                                   standin::ID3D11ShaderResourceView* const* views);
void D3D11Ctx_RSSetState(standin::ID3D11RasterizerState* state);
void D3D11Ctx_RSSetViewports(standin::UINT count, const standin::D3D11_VIEWPORT* viewports);
void D3D11Ctx_ResolveSubresource(standin::ID3D11Resource* destination, standin::UINT destinationSubresource,
                                 standin::ID3D11Resource* source, standin::UINT sourceSubresource,
                                 standin::DXGI_FORMAT format);
void D3D11Ctx_VSSetConstantBuffers(standin::UINT startSlot, standin::UINT count,
                                   standin::ID3D11Buffer* const* buffers);
void D3D11Ctx_VSSetShader(standin::ID3D11VertexShader* shader, void* const* instances, standin::UINT count);

standin::HRESULT D3D11Dev_CheckFormatSupport(standin::DXGI_FORMAT format, standin::UINT* support);
standin::HRESULT D3D11Dev_CreateBlendState(const standin::D3D11_BLEND_DESC* desc, standin::ID3D11BlendState** state);
standin::HRESULT D3D11Dev_CreateDepthStencilState(const standin::D3D11_DEPTH_STENCIL_DESC* desc,
                                                  standin::ID3D11DepthStencilState** state);
// code is the compiled vertex shader whose inputs the elements are checked against. The bytes must
// still be in memory for this call; the finished layout does not need them.
standin::HRESULT D3D11Dev_CreateInputLayout(const standin::D3D11_INPUT_ELEMENT_DESC* elements, standin::UINT count,
                                            const void* code, standin::SIZE_T size,
                                            standin::ID3D11InputLayout** layout);
standin::HRESULT D3D11Dev_CreateRasterizerState(const standin::D3D11_RASTERIZER_DESC* desc,
                                                standin::ID3D11RasterizerState** state);
standin::HRESULT D3D11Dev_CreateSamplerState(const standin::D3D11_SAMPLER_DESC* desc,
                                             standin::ID3D11SamplerState** state);
int D3D11Dev_ReleaseBlendState(standin::ID3D11BlendState* object);
int D3D11Dev_ReleaseDepthStencilState(standin::ID3D11DepthStencilState* object);
int D3D11Dev_ReleaseInputLayout(standin::ID3D11InputLayout* object);
int D3D11Dev_ReleaseRasterizerState(standin::ID3D11RasterizerState* object);
int D3D11Dev_ReleaseRenderTargetView(standin::ID3D11RenderTargetView* object);
int D3D11Dev_ReleaseSamplerState(standin::ID3D11SamplerState* object);
int D3D11Dev_ReleaseShaderResourceView(standin::ID3D11ShaderResourceView* object);
int D3D11Dev_ReleaseGeometryShader(standin::ID3D11GeometryShader* object);  // not counted

// DXGI.
standin::HRESULT DXGIFac_CreateSwapChain(standin::DXGI_SWAP_CHAIN_DESC* desc, standin::IDXGISwapChain** swapChain);
// An index past the last adapter gives DXGI_ERROR_NOT_FOUND, which ends an enumeration counting up
// from 0. The adapter comes with a reference that the caller has to release.
standin::HRESULT DXGIFac_EnumAdapters(standin::UINT index, standin::IDXGIAdapter** adapter);
standin::HRESULT DXGIFac_MakeWindowAssociation(standin::HWND window, standin::UINT flags);
// The caller names the device here, while DXGIFac_CreateSwapChain takes the one in D3D11Device,
// which must exist by then. A null fullscreen makes a windowed swap chain, and a null restrictTo
// ties it to no output.
standin::HRESULT DXGIFac2_CreateSwapChainForHwnd(standin::IUnknown* device, standin::HWND window,
                                                 const standin::DXGI_SWAP_CHAIN_DESC1* desc,
                                                 const standin::DXGI_SWAP_CHAIN_FULLSCREEN_DESC* fullscreen,
                                                 standin::IDXGIOutput* restrictTo,
                                                 standin::IDXGISwapChain** swapChain);
// iid decides which interface *adapter points to. The void pointer hides a mismatch from the
// compiler, so the two must be kept in step by hand.
standin::HRESULT DXGIFac6_EnumAdapterByGpuPreference(standin::UINT index, standin::UINT preference,
                                                     standin::REFIID iid, void** adapter);
standin::HRESULT DXGIAdp_EnumOutputs(standin::IDXGIAdapter* adapter, standin::UINT index,
                                     standin::IDXGIOutput** output);
// Blocks the calling thread until the next vertical blank. On the main thread this also holds up
// the message pump, and with it the loaders waiting for their requests.
standin::HRESULT DXGIOut_WaitForVBlank(standin::IDXGIOutput* output);
// Counts the buffer it returns as a 2D texture (released through
// D3D11Dev_ReleaseTexture2D).
standin::HRESULT DXGISwap_GetBuffer(standin::IDXGISwapChain* swapChain, standin::UINT index, standin::REFIID iid,
                                    void** surface);
standin::HRESULT DXGISwap_GetContainingOutput(standin::IDXGISwapChain* swapChain, standin::IDXGIOutput** output);
standin::HRESULT DXGISwap_GetDesc(standin::IDXGISwapChain* swapChain, standin::DXGI_SWAP_CHAIN_DESC* desc);
// Can return success codes other than S_OK, such as the one for an occluded window, so a
// comparison with S_OK is not a test for failure.
standin::HRESULT DXGISwap_Present(standin::IDXGISwapChain* swapChain, standin::UINT syncInterval, standin::UINT flags);
// Fails while references to the old buffers remain. The textures from DXGISwap_GetBuffer and the
// views on them have to be released first and made again afterwards.
standin::HRESULT DXGISwap_ResizeBuffers(standin::IDXGISwapChain* swapChain, standin::UINT count, standin::UINT width,
                                        standin::UINT height, standin::DXGI_FORMAT format, standin::UINT flags);
// target may be null to let DXGI pick the output, and has to be null when fullscreen is false. A
// swap chain must be back in windowed mode before its final release.
standin::HRESULT DXGISwap_SetFullscreenState(standin::IDXGISwapChain* swapChain, standin::BOOL fullscreen,
                                             standin::IDXGIOutput* target);

// Object methods.
standin::HRESULT D3DObject_GetDesc(standin::IDXGIAdapter* adapter, standin::DXGI_ADAPTER_DESC* desc);
void D3DObject_GetDesc(standin::ID3D11RenderTargetView* view, standin::D3D11_RENDER_TARGET_VIEW_DESC* desc);
void D3DObject_GetDesc(standin::ID3D11DepthStencilView* view, standin::D3D11_DEPTH_STENCIL_VIEW_DESC* desc);
void D3DObject_GetDesc(standin::ID3D11ShaderResourceView* view, standin::D3D11_SHADER_RESOURCE_VIEW_DESC* desc);
// The two overloads do different things, and the type of the first argument decides: an output
// gives its description, a view gives the resource behind it.
standin::HRESULT D3DObject_GetFirst(standin::IDXGIOutput* output, standin::DXGI_OUTPUT_DESC* desc);
void D3DObject_GetFirst(standin::ID3D11View* view, standin::ID3D11Resource** resource);
void D3D11Tex2D_GetDesc(standin::ID3D11Texture2D* texture, standin::D3D11_TEXTURE2D_DESC* desc);
// IUnknown::Release of any object; not counted.
standin::ULONG D3DObject_Release(standin::IUnknown* object);

// Counters back to zero and the DXGI record emptied (tests).
void D3D11Calls_ResetForTests();

}  // namespace GameLib
