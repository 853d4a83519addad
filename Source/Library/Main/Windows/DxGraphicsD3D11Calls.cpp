/*
 * Wraps the Direct3D 11 device, its context, DXGI and COM objects in free functions that read the
 * shared records D3D11Device and DXGIObjects at the moment of the call. Functions with a
 * fromLoader argument put their body in a lambda for RunDeviceCall, which runs it at once for 0
 * and otherwise hands it to the main thread and waits. Creations of the tracked kinds pass their
 * result through Counted and their releases go through Uncount. The forwarding wrappers do not
 * check for a device, factory or object, so start-up must have filled the records first.
 */
#include "DxGraphicsD3D11Calls.h"

#include "../DxLog.h"
#include "DxGraphicsCallQueue.h"
#include "DxGraphicsD3D11.h"

namespace GameLib {

using namespace standin;

namespace {

// Read afresh on each call because Graphics_D3D11_End replaces the whole record; null until a
// device exists, which Graphics_D3D11_HasDevice tells.
ID3D11Device* Dev() { return D3D11Device.device; }
// A Direct3D 11 context must not be used by two threads at once, which is why loader threads have
// to send their context calls to the main thread.
ID3D11DeviceContext* Ctx() { return D3D11Device.context; }

void Count(D3D11ObjectKind kind, int delta) { D3D11LiveObjectCounts.count[kind] += delta; }

// A creation counts only an exact S_OK.
HRESULT Counted(D3D11ObjectKind kind, HRESULT result) {
  // Direct3D 11 answers S_FALSE when a creation is only validated with a null output pointer. That
  // is a success code but leaves no object to release, so a test for mere success would count too
  // much.
  if (result == S_OK) Count(kind, 1);
  return result;
}

// Needs one earlier counted creation of the same kind, or the counters drift. The object is
// dereferenced and must not be null; after a result of 0 the pointer is dead.
int Uncount(D3D11ObjectKind kind, IUnknown* object) {
  Count(kind, -1);
  return static_cast<int>(object->Release());
}

// A void context call made through the queue gives 0.
template <typename F>
int VoidCall(int fromLoader, F&& f) {
  // RunDeviceCall casts the result of the call to int, which does not compile for void, so this
  // outer lambda supplies a value. It holds f by reference, which works because RunDeviceCall does
  // not return while the call is pending.
  return RunDeviceCall(fromLoader, [&] {
    f();
    return 0;
  });
}

// Lowers `count` until the device reports quality levels for it; 0 with the
// final count (1: no multisampling), or -1 under `noFallback`.
int FindSampleCount(DXGI_FORMAT format, UINT* count, UINT* levels, int noFallback) {
  *levels = 0;
  // With 8 requested and 4 the highest count offered, the queries run 8, 7, 6, 5, 4 and leave
  // *count at 4 with its number of levels in *levels.
  for (;;) {
    // Both tests are needed: the query can succeed and still report zero levels, which means the
    // format does not support this count.
    if (Dev()->CheckMultisampleQualityLevels(format, *count, levels) == S_OK && *levels > 0) return 0;
    // Tested before the decrement, so a refused count stays in *count for the caller to see.
    if (noFallback) return -1;
    *count -= 1;
    // Stops before querying a count of 1. *levels then still holds the answer for a higher count
    // that failed, so callers must look at the count before using the levels.
    if (*count <= 1) return 0;
  }
}

}  // namespace

int DXGI_HasFactory() { return DXGIObjects.factory != nullptr ? 1 : 0; }
int DXGI_HasFactory6() { return DXGIObjects.factory6 != nullptr ? 1 : 0; }

// Graphics_D3D11_End calls this after the back end has been torn down, so what is printed is what
// was not released. It reads just the counters and touches no device object.
void D3D11_DumpLiveObjectCounts() {
  // Indexed by D3D11ObjectKind. A kind added to the enum without a string here would leave a null
  // pointer as its format.
  static constexpr const char16_t* kNames[kD3D11ObjectKindCount] = {
      u"ID3D11Buffer : %d",           u"ID3D11Texture2D : %d",         u"ID3D11Texture3D : %d",
      u"ID3D11ShaderResourceView : %d", u"ID3D11RenderTargetView : %d", u"ID3D11DepthStencilView : %d",
      u"ID3D11InputLayout : %d",      u"ID3D11VertexShader : %d",      u"ID3D11PixelShader : %d",
      u"ID3D11BlendState : %d",       u"ID3D11DepthStencilState : %d", u"ID3D11RasterizerState : %d",
      u"ID3D11SamplerState : %d"};
  AddLogTextUTF16(u"Direct3D11 のオブジェクト数を出力\n");
  int total = 0;
  for (int kind = 0; kind < kD3D11ObjectKindCount; ++kind) {
    const int n = D3D11LiveObjectCounts.count[kind];
    // Negative counters are left out of the list and of the sum, so they cannot hide a leak:
    // counts of 3, -1 and 2 give a total of 5, not 4.
    if (n <= 0) continue;
    AddLogFormatUTF16(kNames[kind], n);
    total += n;
  }
  AddLogFormatUTF16(u"Direct3D11 のオブジェクト合計数 : %d", total);
}

// ---- Queueable ---------------------------------------------------------------

int D3D11Ctx_ClearDepthStencilView(ID3D11DepthStencilView* view, UINT flags, const float* depth, std::uint8_t stencil,
                                   int fromLoader) {
  return VoidCall(fromLoader, [&] { Ctx()->ClearDepthStencilView(view, flags, *depth, stencil); });
}

int D3D11Ctx_ClearRenderTargetView(ID3D11RenderTargetView* view, const float* color, int fromLoader) {
  return VoidCall(fromLoader, [&] { Ctx()->ClearRenderTargetView(view, color); });
}

HRESULT D3D11Ctx_Map(ID3D11Resource* resource, UINT subresource, UINT mapType, UINT mapFlags,
                     D3D11_MAPPED_SUBRESOURCE* mapped, int fromLoader) {
  return RunDeviceCall(fromLoader, [&] { return Ctx()->Map(resource, subresource, mapType, mapFlags, mapped); });
}

int D3D11Ctx_Unmap(ID3D11Resource* resource, UINT subresource, int fromLoader) {
  return VoidCall(fromLoader, [&] { Ctx()->Unmap(resource, subresource); });
}

int D3D11Ctx_UpdateSubresource(ID3D11Resource* resource, UINT subresource, const void* box, const void* data,
                               UINT rowPitch, UINT depthPitch, int fromLoader) {
  return VoidCall(fromLoader,
                  [&] { Ctx()->UpdateSubresource(resource, subresource, box, data, rowPitch, depthPitch); });
}

int D3D11Dev_CheckMultiSampleDirect(DXGI_FORMAT format, UINT* sampleCount, UINT* quality, int noFallback) {
  // One sample needs no support query, so this path does not touch the device.
  if (*sampleCount == 1) {
    *quality = 0;
    return 0;
  }
  UINT colorLevels = 0, depthLevels = 0;
  if (FindSampleCount(format, sampleCount, &colorLevels, noFallback) != 0) {
    *quality = 0;
    // Reached just under noFallback, with *sampleCount still at the value that was refused.
    return -1;
  }
  // At one sample colorLevels may be 0, and the subtraction further down would wrap around as an
  // unsigned value, so the function leaves here.
  if (*sampleCount <= 1) {
    *quality = 0;
    return 0;
  }
  // Depth is tested as D16 whatever depth format the caller will use. The search starts from the
  // count that colour settled on and can lower it further, for instance from 8 to 4.
  if (FindSampleCount(DXGI_FORMAT_D16_UNORM, sampleCount, &depthLevels, noFallback) != 0) {
    *quality = 0;
    return -1;
  }
  if (*sampleCount <= 1) {
    *quality = 0;
    return 0;
  }
  // Quality indices run from 0 to levels - 1. With 8 colour levels and 4 depth levels the highest
  // is 3, so a requested quality of 7 becomes 3 and a 2 stays.
  const UINT highest = (colorLevels < depthLevels ? colorLevels : depthLevels) - 1;
  if (*quality > highest) *quality = highest;
  return 0;
}

// The whole search travels as one request, so a loader waits once and not once per queried count.
int D3D11Dev_CheckMultiSample(DXGI_FORMAT format, UINT* sampleCount, UINT* quality, int noFallback, int fromLoader) {
  return RunDeviceCall(fromLoader,
                       [&] { return D3D11Dev_CheckMultiSampleDirect(format, sampleCount, quality, noFallback); });
}

HRESULT D3D11Dev_CreateBuffer(const D3D11_BUFFER_DESC* desc, const D3D11_SUBRESOURCE_DATA* initial,
                              ID3D11Buffer** buffer, int fromLoader) {
  return RunDeviceCall(fromLoader, [&] { return Counted(kD3D11Buffer, Dev()->CreateBuffer(desc, initial, buffer)); });
}

HRESULT D3D11Dev_CreateDepthStencilView(ID3D11Resource* resource, const D3D11_DEPTH_STENCIL_VIEW_DESC* desc,
                                        ID3D11DepthStencilView** view, int fromLoader) {
  return RunDeviceCall(fromLoader, [&] {
    return Counted(kD3D11DepthStencilView, Dev()->CreateDepthStencilView(resource, desc, view));
  });
}

HRESULT D3D11Dev_CreateGeometryShader(const void* code, SIZE_T size, void* linkage, ID3D11GeometryShader** shader,
                                      int fromLoader) {
  // No Counted here: D3D11ObjectKind has no entry for geometry shaders, and
  // D3D11Dev_ReleaseGeometryShader leaves the counters alone to match.
  return RunDeviceCall(fromLoader, [&] { return Dev()->CreateGeometryShader(code, size, linkage, shader); });
}

HRESULT D3D11Dev_CreatePixelShader(const void* code, SIZE_T size, void* linkage, ID3D11PixelShader** shader,
                                   int fromLoader) {
  return RunDeviceCall(fromLoader, [&] {
    return Counted(kD3D11PixelShader, Dev()->CreatePixelShader(code, size, linkage, shader));
  });
}

HRESULT D3D11Dev_CreateRenderTargetView(ID3D11Resource* resource, const D3D11_RENDER_TARGET_VIEW_DESC* desc,
                                        ID3D11RenderTargetView** view, int fromLoader) {
  return RunDeviceCall(fromLoader, [&] {
    return Counted(kD3D11RenderTargetView, Dev()->CreateRenderTargetView(resource, desc, view));
  });
}

HRESULT D3D11Dev_CreateShaderResourceView(ID3D11Resource* resource, const D3D11_SHADER_RESOURCE_VIEW_DESC* desc,
                                          ID3D11ShaderResourceView** view, int fromLoader) {
  return RunDeviceCall(fromLoader, [&] {
    return Counted(kD3D11ShaderResourceView, Dev()->CreateShaderResourceView(resource, desc, view));
  });
}

HRESULT D3D11Dev_CreateTexture2D(const D3D11_TEXTURE2D_DESC* desc, const D3D11_SUBRESOURCE_DATA* initial,
                                 ID3D11Texture2D** texture, int fromLoader) {
  return RunDeviceCall(fromLoader,
                       [&] { return Counted(kD3D11Texture2D, Dev()->CreateTexture2D(desc, initial, texture)); });
}

HRESULT D3D11Dev_CreateTexture3D(const D3D11_TEXTURE3D_DESC* desc, const D3D11_SUBRESOURCE_DATA* initial,
                                 ID3D11Texture3D** texture, int fromLoader) {
  return RunDeviceCall(fromLoader,
                       [&] { return Counted(kD3D11Texture3D, Dev()->CreateTexture3D(desc, initial, texture)); });
}

HRESULT D3D11Dev_CreateVertexShader(const void* code, SIZE_T size, void* linkage, ID3D11VertexShader** shader,
                                    int fromLoader) {
  return RunDeviceCall(fromLoader, [&] {
    return Counted(kD3D11VertexShader, Dev()->CreateVertexShader(code, size, linkage, shader));
  });
}

// Name is pasted into the function name, Type is the interface and Kind the counter to lower; a
// wrong Kind would still compile and unbalance the counters. The header must declare each
// generated function with the same signature.
#define GAMELIB_COUNTED_RELEASE(Name, Type, Kind)                                            \
  int D3D11Dev_Release##Name(Type* object, int fromLoader) {                                 \
    return RunDeviceCall(fromLoader, [&] { return Uncount(Kind, object); });                 \
  }
// These are the six counted kinds that a loader thread can release; the other seven have their
// release functions in the main-thread section.
GAMELIB_COUNTED_RELEASE(Buffer, ID3D11Buffer, kD3D11Buffer)
GAMELIB_COUNTED_RELEASE(DepthStencilView, ID3D11DepthStencilView, kD3D11DepthStencilView)
GAMELIB_COUNTED_RELEASE(PixelShader, ID3D11PixelShader, kD3D11PixelShader)
GAMELIB_COUNTED_RELEASE(Texture2D, ID3D11Texture2D, kD3D11Texture2D)
GAMELIB_COUNTED_RELEASE(Texture3D, ID3D11Texture3D, kD3D11Texture3D)
GAMELIB_COUNTED_RELEASE(VertexShader, ID3D11VertexShader, kD3D11VertexShader)
#undef GAMELIB_COUNTED_RELEASE

// ---- Main thread only --------------------------------------------------------------

void D3D11Ctx_CSSetShader(ID3D11ComputeShader* s, void* const* i, UINT n) { Ctx()->CSSetShader(s, i, n); }
// The calls from here to the DXGI part go straight to the context or device with no queue, so
// using the context ones on a loader thread would race with the main thread's drawing. The setters
// do not compare with the current state; skipping repeated state is left to the caller.
void D3D11Ctx_CopyResource(ID3D11Resource* d, ID3D11Resource* s) { Ctx()->CopyResource(d, s); }
void D3D11Ctx_CopySubresourceRegion(ID3D11Resource* d, UINT ds, UINT x, UINT y, UINT z, ID3D11Resource* s, UINT ss,
                                    const D3D11_BOX* box) {
  Ctx()->CopySubresourceRegion(d, ds, x, y, z, s, ss, box);
}
void D3D11Ctx_DSSetShader(ID3D11DomainShader* s, void* const* i, UINT n) { Ctx()->DSSetShader(s, i, n); }
void D3D11Ctx_Draw(UINT count, UINT start) { Ctx()->Draw(count, start); }
void D3D11Ctx_DrawIndexed(UINT count, UINT start, INT base) { Ctx()->DrawIndexed(count, start, base); }
void D3D11Ctx_GSSetShader(ID3D11GeometryShader* s, void* const* i, UINT n) { Ctx()->GSSetShader(s, i, n); }
void D3D11Ctx_HSSetShader(ID3D11HullShader* s, void* const* i, UINT n) { Ctx()->HSSetShader(s, i, n); }
void D3D11Ctx_IASetIndexBuffer(ID3D11Buffer* b, DXGI_FORMAT f, UINT o) { Ctx()->IASetIndexBuffer(b, f, o); }
void D3D11Ctx_IASetInputLayout(ID3D11InputLayout* l) { Ctx()->IASetInputLayout(l); }
void D3D11Ctx_IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY t) { Ctx()->IASetPrimitiveTopology(t); }
void D3D11Ctx_IASetVertexBuffers(UINT start, UINT n, ID3D11Buffer* const* b, const UINT* strides, const UINT* offsets) {
  Ctx()->IASetVertexBuffers(start, n, b, strides, offsets);
}
void D3D11Ctx_OMSetBlendState(ID3D11BlendState* s, const float f[4], UINT mask) { Ctx()->OMSetBlendState(s, f, mask); }
void D3D11Ctx_OMSetDepthStencilState(ID3D11DepthStencilState* s, UINT ref) { Ctx()->OMSetDepthStencilState(s, ref); }
void D3D11Ctx_OMSetRenderTargets(UINT n, ID3D11RenderTargetView* const* v, ID3D11DepthStencilView* d) {
  Ctx()->OMSetRenderTargets(n, v, d);
}
void D3D11Ctx_PSSetConstantBuffers(UINT s, UINT n, ID3D11Buffer* const* b) { Ctx()->PSSetConstantBuffers(s, n, b); }
void D3D11Ctx_PSSetSamplers(UINT s, UINT n, ID3D11SamplerState* const* v) { Ctx()->PSSetSamplers(s, n, v); }
void D3D11Ctx_PSSetShader(ID3D11PixelShader* s, void* const* i, UINT n) { Ctx()->PSSetShader(s, i, n); }
void D3D11Ctx_PSSetShaderResources(UINT s, UINT n, ID3D11ShaderResourceView* const* v) {
  Ctx()->PSSetShaderResources(s, n, v);
}
void D3D11Ctx_RSSetState(ID3D11RasterizerState* s) { Ctx()->RSSetState(s); }
void D3D11Ctx_RSSetViewports(UINT n, const D3D11_VIEWPORT* v) { Ctx()->RSSetViewports(n, v); }
void D3D11Ctx_ResolveSubresource(ID3D11Resource* d, UINT ds, ID3D11Resource* s, UINT ss, DXGI_FORMAT f) {
  Ctx()->ResolveSubresource(d, ds, s, ss, f);
}
void D3D11Ctx_VSSetConstantBuffers(UINT s, UINT n, ID3D11Buffer* const* b) { Ctx()->VSSetConstantBuffers(s, n, b); }
void D3D11Ctx_VSSetShader(ID3D11VertexShader* s, void* const* i, UINT n) { Ctx()->VSSetShader(s, i, n); }

HRESULT D3D11Dev_CheckFormatSupport(DXGI_FORMAT f, UINT* support) { return Dev()->CheckFormatSupport(f, support); }
// Direct3D 11 may return an existing state object for an equal description. The counter still goes
// up, so every successful creation needs its own release.
HRESULT D3D11Dev_CreateBlendState(const D3D11_BLEND_DESC* d, ID3D11BlendState** s) {
  return Counted(kD3D11BlendState, Dev()->CreateBlendState(d, s));
}
HRESULT D3D11Dev_CreateDepthStencilState(const D3D11_DEPTH_STENCIL_DESC* d, ID3D11DepthStencilState** s) {
  return Counted(kD3D11DepthStencilState, Dev()->CreateDepthStencilState(d, s));
}
HRESULT D3D11Dev_CreateInputLayout(const D3D11_INPUT_ELEMENT_DESC* e, UINT n, const void* code, SIZE_T size,
                                   ID3D11InputLayout** l) {
  return Counted(kD3D11InputLayout, Dev()->CreateInputLayout(e, n, code, size, l));
}
HRESULT D3D11Dev_CreateRasterizerState(const D3D11_RASTERIZER_DESC* d, ID3D11RasterizerState** s) {
  return Counted(kD3D11RasterizerState, Dev()->CreateRasterizerState(d, s));
}
HRESULT D3D11Dev_CreateSamplerState(const D3D11_SAMPLER_DESC* d, ID3D11SamplerState** s) {
  return Counted(kD3D11SamplerState, Dev()->CreateSamplerState(d, s));
}
int D3D11Dev_ReleaseBlendState(ID3D11BlendState* o) { return Uncount(kD3D11BlendState, o); }
int D3D11Dev_ReleaseDepthStencilState(ID3D11DepthStencilState* o) { return Uncount(kD3D11DepthStencilState, o); }
int D3D11Dev_ReleaseInputLayout(ID3D11InputLayout* o) { return Uncount(kD3D11InputLayout, o); }
int D3D11Dev_ReleaseRasterizerState(ID3D11RasterizerState* o) { return Uncount(kD3D11RasterizerState, o); }
int D3D11Dev_ReleaseRenderTargetView(ID3D11RenderTargetView* o) { return Uncount(kD3D11RenderTargetView, o); }
int D3D11Dev_ReleaseSamplerState(ID3D11SamplerState* o) { return Uncount(kD3D11SamplerState, o); }
int D3D11Dev_ReleaseShaderResourceView(ID3D11ShaderResourceView* o) {
  return Uncount(kD3D11ShaderResourceView, o);
}
int D3D11Dev_ReleaseGeometryShader(ID3D11GeometryShader* o) { return static_cast<int>(o->Release()); }

// ---- DXGI ------------------------------------------------------------------------------

HRESULT DXGIFac_CreateSwapChain(DXGI_SWAP_CHAIN_DESC* desc, IDXGISwapChain** swapChain) {
  return DXGIObjects.factory->CreateSwapChain(Dev(), desc, swapChain);
}
HRESULT DXGIFac_EnumAdapters(UINT index, IDXGIAdapter** adapter) {
  return DXGIObjects.factory->EnumAdapters(index, adapter);
}
HRESULT DXGIFac_MakeWindowAssociation(HWND window, UINT flags) {
  return DXGIObjects.factory->MakeWindowAssociation(window, flags);
}
HRESULT DXGIFac2_CreateSwapChainForHwnd(IUnknown* device, HWND window, const DXGI_SWAP_CHAIN_DESC1* desc,
                                        const DXGI_SWAP_CHAIN_FULLSCREEN_DESC* fullscreen, IDXGIOutput* restrictTo,
                                        IDXGISwapChain** swapChain) {
  return DXGIObjects.factory2->CreateSwapChainForHwnd(device, window, desc, fullscreen, restrictTo, swapChain);
}
HRESULT DXGIFac6_EnumAdapterByGpuPreference(UINT index, UINT preference, REFIID iid, void** adapter) {
  return DXGIObjects.factory6->EnumAdapterByGpuPreference(index, preference, iid, adapter);
}
HRESULT DXGIAdp_EnumOutputs(IDXGIAdapter* adapter, UINT index, IDXGIOutput** output) {
  return adapter->EnumOutputs(index, output);
}
HRESULT DXGIOut_WaitForVBlank(IDXGIOutput* output) { return output->WaitForVBlank(); }
HRESULT DXGISwap_GetBuffer(IDXGISwapChain* swapChain, UINT index, REFIID iid, void** surface) {
  // GetBuffer adds a reference to a texture that the swap chain owns, so the count stands for the
  // caller's hold on it and not for a new texture.
  return Counted(kD3D11Texture2D, swapChain->GetBuffer(index, iid, surface));
}
HRESULT DXGISwap_GetContainingOutput(IDXGISwapChain* swapChain, IDXGIOutput** output) {
  return swapChain->GetContainingOutput(output);
}
HRESULT DXGISwap_GetDesc(IDXGISwapChain* swapChain, DXGI_SWAP_CHAIN_DESC* desc) { return swapChain->GetDesc(desc); }
HRESULT DXGISwap_Present(IDXGISwapChain* swapChain, UINT syncInterval, UINT flags) {
  return swapChain->Present(syncInterval, flags);
}
HRESULT DXGISwap_ResizeBuffers(IDXGISwapChain* swapChain, UINT count, UINT width, UINT height, DXGI_FORMAT format,
                               UINT flags) {
  return swapChain->ResizeBuffers(count, width, height, format, flags);
}
HRESULT DXGISwap_SetFullscreenState(IDXGISwapChain* swapChain, BOOL fullscreen, IDXGIOutput* target) {
  return swapChain->SetFullscreenState(fullscreen, target);
}

// ---- Object methods -----------------------------------------------------------------------

HRESULT D3DObject_GetDesc(IDXGIAdapter* adapter, DXGI_ADAPTER_DESC* desc) { return adapter->GetDesc(desc); }
void D3DObject_GetDesc(ID3D11RenderTargetView* v, D3D11_RENDER_TARGET_VIEW_DESC* d) { v->GetDesc(d); }
void D3DObject_GetDesc(ID3D11DepthStencilView* v, D3D11_DEPTH_STENCIL_VIEW_DESC* d) { v->GetDesc(d); }
void D3DObject_GetDesc(ID3D11ShaderResourceView* v, D3D11_SHADER_RESOURCE_VIEW_DESC* d) { v->GetDesc(d); }
HRESULT D3DObject_GetFirst(IDXGIOutput* output, DXGI_OUTPUT_DESC* desc) { return output->GetDesc(desc); }
// The resource comes back with a reference added and no counter raised, so it should be given back
// through D3DObject_Release; D3D11Dev_ReleaseTexture2D would lower the texture counter too far.
void D3DObject_GetFirst(ID3D11View* view, ID3D11Resource** resource) { view->GetResource(resource); }
void D3D11Tex2D_GetDesc(ID3D11Texture2D* texture, D3D11_TEXTURE2D_DESC* desc) { texture->GetDesc(desc); }
ULONG D3DObject_Release(IUnknown* object) { return object->Release(); }

void D3D11Calls_ResetForTests() {
  // Both records are merely overwritten and nothing is released. Graphics_D3D11_ResetForTests
  // therefore runs Graphics_D3D11_End first; resetting earlier would also blank the counters
  // before the shut-down dump.
  D3D11LiveObjectCounts = D3D11LiveObjectCountsRecord{};
  DXGIObjects = DXGIObjectsRecord{};
}

}  // namespace GameLib
