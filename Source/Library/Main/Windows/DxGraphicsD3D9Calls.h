// The Direct3D 9 call layer: one small function per Direct3D 9 object,
// device or resource method the back end uses, forwarding its arguments and
// returning the platform's result unchanged. Calls a loader thread can reach
// take a trailing `fromLoader` flag and are then run by the main thread
// (see DxGraphicsCallQueue.h); the ...Direct forms are the flag-0 path.
#pragma once

#include <cstdint>

#include "standin/d3d9.h"

namespace GameLib {

// The Direct3D 9 objects the device start-up keeps (filled there; the call
// layer only reads them).
struct D3D9DeviceObjectsRecord {
  // Set by D3D9_LoadLibrary and cleared by D3D9_FreeLibrary. A non-null value makes a second load
  // return at once, so one FreeLibrary balances one LoadLibraryW.
  standin::HMODULE module = nullptr;
  // This slot carries the reference to the interface. After an extended start it holds the same
  // object as direct3DEx, so D3D9_ReleaseDirect3D releases this one and merely clears the other.
  standin::IDirect3D9* direct3D = nullptr;
  standin::IDirect3D9Ex* direct3DEx = nullptr;  // set only when made by Direct3DCreate9Ex
  // The owning pointer to the device. When the extended interface made it, deviceEx names the same
  // object without a reference of its own; releasing both would drop one reference too many.
  standin::IDirect3DDevice9* device = nullptr;
  // Non-null only after a successful CreateDeviceEx, and set to null together with the release of
  // `device`.
  standin::IDirect3DDevice9Ex* deviceEx = nullptr;
  // Fetched with GetSwapChain(0) at the end of D3D9_CreateDevice. That call adds a reference, so
  // it is released on its own, ahead of the device.
  standin::IDirect3DSwapChain9* swapChain = nullptr;
  // Nonzero makes D3D9_CreateDirect3D go straight to Direct3DCreate9. Both the program's setting
  // and a failed CreateDeviceEx write it; the second case is what keeps the start-up from trying
  // the extended path again.
  std::int32_t forbidExtended = 0;
};
// An inline variable, so every source file that includes this header sees the same single record.
inline D3D9DeviceObjectsRecord D3D9DeviceObjects{};

int D3D9_HasDirect3D();
int D3D9_IsDirect3D9Ex();

// Multisample check: lowers *type until colour (the format) and depth (D16)
// both accept it, then clamps *quality below the smaller quality-level
// count. With `noFallback` an unaccepted type gives -1 (quality 0).
int D3D9_CheckMultiSampleDirect(standin::D3DFORMAT format, standin::D3DMULTISAMPLE_TYPE* type, standin::DWORD* quality,
                                int noFallback);
// Both pointers are read and written: they hold the wanted type and quality on entry and the
// accepted ones afterwards. Qualities count from 0, so level counts of 4 for colour and 2 for
// depth leave 1 as the highest quality.
int D3D9_CheckMultiSample(standin::D3DFORMAT format, standin::D3DMULTISAMPLE_TYPE* type, standin::DWORD* quality,
                          int noFallback, int fromLoader);

// ---- Queueable ----------------------------------------------------------------
int D3D9_ReleaseObject(standin::IUnknown* object, int fromLoader);
// A successful call hands back a surface with a reference added, which the caller has to release
// besides the texture itself.
standin::HRESULT D3D9CubeTex_GetCubeMapSurface(standin::IDirect3DCubeTexture9* texture, standin::D3DCUBEMAP_FACES face,
                                               standin::UINT level, standin::IDirect3DSurface9** surface,
                                               int fromLoader);
// A null `rect` locks the whole level of that face. Rows lie `Pitch` bytes apart, which may be
// more than width times pixel size, so copies have to go row by row.
standin::HRESULT D3D9CubeTex_LockRect(standin::IDirect3DCubeTexture9* texture, standin::D3DCUBEMAP_FACES face,
                                      standin::UINT level, standin::D3DLOCKED_RECT* locked, const standin::RECT* rect,
                                      standin::DWORD flags, int fromLoader);
// Takes the same face and level as the lock it ends, since each level of each face is locked
// separately.
standin::HRESULT D3D9CubeTex_UnlockRect(standin::IDirect3DCubeTexture9* texture, standin::D3DCUBEMAP_FACES face,
                                        standin::UINT level, int fromLoader);
// A null `rect` fills the whole surface. The colour is packed as alpha, red, green, blue from the
// top byte down.
standin::HRESULT D3D9Dev_ColorFill(standin::IDirect3DSurface9* surface, const standin::RECT* rect,
                                   standin::D3DCOLOR color, int fromLoader);
// A `levels` of 0 asks for the full chain down to 1 x 1; an edge of 256 then gives 9 levels (256,
// 128, and so on to 1).
standin::HRESULT D3D9Dev_CreateCubeTexture(standin::UINT edge, standin::UINT levels, standin::DWORD usage,
                                           standin::D3DFORMAT format, standin::D3DPOOL pool,
                                           standin::IDirect3DCubeTexture9** texture, standin::HANDLE* shared,
                                           int fromLoader);
// The multisample type and quality have to equal those of the render target the surface is used
// with, otherwise the pair cannot be drawn to.
standin::HRESULT D3D9Dev_CreateDepthStencilSurface(standin::UINT width, standin::UINT height, standin::D3DFORMAT format,
                                                   standin::D3DMULTISAMPLE_TYPE multiSample, standin::DWORD quality,
                                                   standin::BOOL discard, standin::IDirect3DSurface9** surface,
                                                   standin::HANDLE* shared, int fromLoader);
// 0 when the device made the buffer, -1 on any failure or without a device.
int D3D9Dev_CreateIndexBuffer(standin::UINT length, standin::DWORD usage, standin::D3DFORMAT format,
                              standin::D3DPOOL pool, standin::IDirect3DIndexBuffer9** buffer, int fromLoader);
// The pool decides the use: a D3DPOOL_SYSTEMMEM surface can receive GetRenderTargetData, which is
// how the start-up's read timing gets pixels back from a render target.
standin::HRESULT D3D9Dev_CreateOffscreenPlainSurface(standin::UINT width, standin::UINT height,
                                                     standin::D3DFORMAT format, standin::D3DPOOL pool,
                                                     standin::IDirect3DSurface9** surface, standin::HANDLE* shared,
                                                     int fromLoader);
// No length is passed because the shader code carries its own end token; a buffer cut short of it
// would be read past its end.
standin::HRESULT D3D9Dev_CreatePixelShader(const standin::DWORD* code, standin::IDirect3DPixelShader9** shader,
                                           int fromLoader);
// With `lockable` 0 the processor cannot lock the target, and its pixels are reached by copying
// them with D3D9Dev_GetRenderTargetData.
standin::HRESULT D3D9Dev_CreateRenderTarget(standin::UINT width, standin::UINT height, standin::D3DFORMAT format,
                                            standin::D3DMULTISAMPLE_TYPE multiSample, standin::DWORD quality,
                                            standin::BOOL lockable, standin::IDirect3DSurface9** surface,
                                            standin::HANDLE* shared, int fromLoader);
// A `levels` of 0 builds the full mip chain, while 1 makes a single level. A texture meant as a
// draw target needs D3DUSAGE_RENDERTARGET and the default pool.
standin::HRESULT D3D9Dev_CreateTexture(standin::UINT width, standin::UINT height, standin::UINT levels,
                                       standin::DWORD usage, standin::D3DFORMAT format, standin::D3DPOOL pool,
                                       standin::IDirect3DTexture9** texture, standin::HANDLE* shared, int fromLoader);
// As D3D9Dev_CreateIndexBuffer.
int D3D9Dev_CreateVertexBuffer(standin::UINT length, standin::DWORD usage, standin::DWORD fvf, standin::D3DPOOL pool,
                               standin::IDirect3DVertexBuffer9** buffer, int fromLoader);
// As with pixel shaders, the code's end token marks its length.
standin::HRESULT D3D9Dev_CreateVertexShader(const standin::DWORD* code, standin::IDirect3DVertexShader9** shader,
                                            int fromLoader);
// Copies from a system-memory surface to a default-pool one of the same format. A null
// `sourceRect` takes the whole source and a null `destPoint` means the top-left corner.
standin::HRESULT D3D9Dev_UpdateSurface(standin::IDirect3DSurface9* source, const standin::RECT* sourceRect,
                                       standin::IDirect3DSurface9* dest, const standin::POINT* destPoint,
                                       int fromLoader);
// Copies the parts of the system-memory source marked as changed since the last update, so a
// source written without marking them would leave the destination stale.
standin::HRESULT D3D9Dev_UpdateTexture(standin::IDirect3DBaseTexture9* source, standin::IDirect3DBaseTexture9* dest,
                                       int fromLoader);
// An offset and size of 0 lock the whole buffer. This overload and the index-buffer one share a
// name so that D3D9Buffer_LockDirect can serve both.
standin::HRESULT D3D9Buffer_Lock(standin::IDirect3DVertexBuffer9* buffer, standin::UINT offset, standin::UINT size,
                                 void** data, standin::DWORD flags, int fromLoader);
standin::HRESULT D3D9Buffer_Lock(standin::IDirect3DIndexBuffer9* buffer, standin::UINT offset, standin::UINT size,
                                 void** data, standin::DWORD flags, int fromLoader);
standin::HRESULT D3D9Buffer_Unlock(standin::IDirect3DVertexBuffer9* buffer, int fromLoader);
standin::HRESULT D3D9Buffer_Unlock(standin::IDirect3DIndexBuffer9* buffer, int fromLoader);
// An unlock belongs only to a lock that returned D3D_OK; TimeReadPass shows the pattern by
// skipping the unlock when the lock failed.
standin::HRESULT D3D9Surface_LockRect(standin::IDirect3DSurface9* surface, standin::D3DLOCKED_RECT* locked,
                                      const standin::RECT* rect, standin::DWORD flags, int fromLoader);
standin::HRESULT D3D9Surface_UnlockRect(standin::IDirect3DSurface9* surface, int fromLoader);
// Adds a reference to the level's surface, which the caller releases. An unreleased level surface
// keeps the whole texture alive.
standin::HRESULT D3D9Tex_GetSurfaceLevel(standin::IDirect3DTexture9* texture, standin::UINT level,
                                         standin::IDirect3DSurface9** surface, int fromLoader);
// Each level is locked on its own, and `Pitch` belongs to that level, so it must not be carried
// over from one level to the next.
standin::HRESULT D3D9Tex_LockRect(standin::IDirect3DTexture9* texture, standin::UINT level,
                                  standin::D3DLOCKED_RECT* locked, const standin::RECT* rect, standin::DWORD flags,
                                  int fromLoader);
standin::HRESULT D3D9Tex_UnlockRect(standin::IDirect3DTexture9* texture, standin::UINT level, int fromLoader);

// The flag-0 twins of the queueable calls, for main-thread callers.
inline standin::HRESULT D3D9Dev_ColorFillDirect(standin::IDirect3DSurface9* s, const standin::RECT* r,
                                                standin::D3DCOLOR c) {
  return D3D9Dev_ColorFill(s, r, c, 0);
}
inline standin::HRESULT D3D9Dev_CreateCubeTextureDirect(standin::UINT e, standin::UINT l, standin::DWORD u,
                                                        standin::D3DFORMAT f, standin::D3DPOOL p,
                                                        standin::IDirect3DCubeTexture9** t, standin::HANDLE* sh) {
  return D3D9Dev_CreateCubeTexture(e, l, u, f, p, t, sh, 0);
}
inline standin::HRESULT D3D9Dev_CreateDepthStencilSurfaceDirect(standin::UINT w, standin::UINT h, standin::D3DFORMAT f,
                                                                standin::D3DMULTISAMPLE_TYPE m, standin::DWORD q,
                                                                standin::BOOL d, standin::IDirect3DSurface9** s,
                                                                standin::HANDLE* sh) {
  return D3D9Dev_CreateDepthStencilSurface(w, h, f, m, q, d, s, sh, 0);
}
inline standin::HRESULT D3D9Dev_CreateOffscreenPlainSurfaceDirect(standin::UINT w, standin::UINT h,
                                                                  standin::D3DFORMAT f, standin::D3DPOOL p,
                                                                  standin::IDirect3DSurface9** s, standin::HANDLE* sh) {
  return D3D9Dev_CreateOffscreenPlainSurface(w, h, f, p, s, sh, 0);
}
inline standin::HRESULT D3D9Dev_CreatePixelShaderDirect(const standin::DWORD* c, standin::IDirect3DPixelShader9** s) {
  return D3D9Dev_CreatePixelShader(c, s, 0);
}
inline standin::HRESULT D3D9Dev_CreateRenderTargetDirect(standin::UINT w, standin::UINT h, standin::D3DFORMAT f,
                                                         standin::D3DMULTISAMPLE_TYPE m, standin::DWORD q,
                                                         standin::BOOL l, standin::IDirect3DSurface9** s,
                                                         standin::HANDLE* sh) {
  return D3D9Dev_CreateRenderTarget(w, h, f, m, q, l, s, sh, 0);
}
inline standin::HRESULT D3D9Dev_CreateTextureDirect(standin::UINT w, standin::UINT h, standin::UINT l, standin::DWORD u,
                                                    standin::D3DFORMAT f, standin::D3DPOOL p,
                                                    standin::IDirect3DTexture9** t, standin::HANDLE* sh) {
  return D3D9Dev_CreateTexture(w, h, l, u, f, p, t, sh, 0);
}
inline standin::HRESULT D3D9Dev_CreateVertexShaderDirect(const standin::DWORD* c,
                                                         standin::IDirect3DVertexShader9** s) {
  return D3D9Dev_CreateVertexShader(c, s, 0);
}
inline standin::HRESULT D3D9Dev_UpdateTextureDirect(standin::IDirect3DBaseTexture9* s,
                                                    standin::IDirect3DBaseTexture9* d) {
  return D3D9Dev_UpdateTexture(s, d, 0);
}
// The type of `b` picks the vertex or index overload of D3D9Buffer_Lock, so a pointer that fits
// neither fails to compile instead of reaching the device.
template <typename Buffer>
standin::HRESULT D3D9Buffer_LockDirect(Buffer* b, standin::UINT o, standin::UINT n, void** d, standin::DWORD f) {
  return D3D9Buffer_Lock(b, o, n, d, f, 0);
}
// Picks its overload the same way, so a buffer type added to the lock pair needs its unlock
// overload too.
template <typename Buffer>
standin::HRESULT D3D9Buffer_UnlockDirect(Buffer* b) {
  return D3D9Buffer_Unlock(b, 0);
}
inline standin::HRESULT D3D9Surface_LockRectDirect(standin::IDirect3DSurface9* s, standin::D3DLOCKED_RECT* l,
                                                   const standin::RECT* r, standin::DWORD f) {
  return D3D9Surface_LockRect(s, l, r, f, 0);
}
inline standin::HRESULT D3D9Surface_UnlockRectDirect(standin::IDirect3DSurface9* s) {
  return D3D9Surface_UnlockRect(s, 0);
}
inline standin::HRESULT D3D9Tex_GetSurfaceLevelDirect(standin::IDirect3DTexture9* t, standin::UINT l,
                                                      standin::IDirect3DSurface9** s) {
  return D3D9Tex_GetSurfaceLevel(t, l, s, 0);
}

// ---- Main thread only -------------------------------------------------------------
standin::HRESULT D3D9_CheckDepthStencilMatch(standin::UINT adapter, standin::D3DDEVTYPE type,
                                             standin::D3DFORMAT adapterFormat, standin::D3DFORMAT renderTargetFormat,
                                             standin::D3DFORMAT depthStencilFormat);
// The answer depends on `usage`: 0 asks whether the format can be sampled as a texture,
// D3DUSAGE_RENDERTARGET whether it can be drawn to. The format probing asks both, for different
// table rows.
standin::HRESULT D3D9_CheckDeviceFormat(standin::UINT adapter, standin::D3DDEVTYPE type,
                                        standin::D3DFORMAT adapterFormat, standin::DWORD usage,
                                        standin::D3DRESOURCETYPE resourceType, standin::D3DFORMAT checkFormat);
// The driver and description texts come back as single-byte strings, which SetupDevice converts to
// UTF-16 before logging them.
standin::HRESULT D3D9_GetAdapterIdentifier(standin::UINT adapter, standin::DWORD flags,
                                           standin::D3DADAPTER_IDENTIFIER9* identifier);
// RefreshDisplayRect takes a null result as no monitor and then leaves the display table as it
// was.
standin::HMONITOR D3D9_GetAdapterMonitor(standin::UINT adapter);
standin::HRESULT D3D9_GetDeviceCaps(standin::UINT adapter, standin::D3DDEVTYPE type, standin::D3DCAPS9* caps);

// Scenes do not nest: the device refuses a second BeginScene before D3D9Dev_EndScene.
standin::HRESULT D3D9Dev_BeginScene();
// A count of 0 with null `rects` clears the whole viewport. `z` and `stencil` count only when
// `flags` names them, so the start-up's D3DCLEAR_TARGET clears ignore the 1.0f and 0 they pass.
standin::HRESULT D3D9Dev_Clear(standin::DWORD count, const standin::D3DRECT* rects, standin::DWORD flags,
                               standin::D3DCOLOR color, float z, standin::DWORD stencil);
// There is no count argument; the element array has to finish with the D3DDECL_END entry.
standin::HRESULT D3D9Dev_CreateVertexDeclaration(const standin::D3DVERTEXELEMENT9* elements,
                                                 standin::IDirect3DVertexDeclaration9** declaration);
standin::HRESULT D3D9Dev_CreateVolumeTexture(standin::UINT width, standin::UINT height, standin::UINT depth,
                                             standin::UINT levels, standin::DWORD usage, standin::D3DFORMAT format,
                                             standin::D3DPOOL pool, standin::IDirect3DVolumeTexture9** texture,
                                             standin::HANDLE* shared);
// `baseVertex` is added to each index before the vertex is fetched: base 100 and index 5 read
// vertex 105. `minIndex` and `vertexCount` describe the range of indices before that addition.
standin::HRESULT D3D9Dev_DrawIndexedPrimitive(standin::D3DPRIMITIVETYPE type, standin::INT baseVertex,
                                              standin::UINT minIndex, standin::UINT vertexCount,
                                              standin::UINT startIndex, standin::UINT primitiveCount);
// Draws from the caller's memory. Afterwards the device has no index buffer and no stream 0
// source, so bindings remembered from before the call no longer hold.
standin::HRESULT D3D9Dev_DrawIndexedPrimitiveUP(standin::D3DPRIMITIVETYPE type, standin::UINT minIndex,
                                                standin::UINT vertexCount, standin::UINT primitiveCount,
                                                const void* indices, standin::D3DFORMAT indexFormat,
                                                const void* vertices, standin::UINT stride);
// Leaves stream 0 unset afterwards, so a vertex buffer has to be bound again before the next
// buffered draw.
standin::HRESULT D3D9Dev_DrawPrimitiveUP(standin::D3DPRIMITIVETYPE type, standin::UINT primitiveCount,
                                         const void* vertices, standin::UINT stride);
standin::HRESULT D3D9Dev_EndScene();
// Adds a reference to the back buffer. The start-up keeps it in D3D9Device.backBuffer and releases
// it before the device.
standin::HRESULT D3D9Dev_GetBackBuffer(standin::UINT swapChain, standin::UINT index, standin::UINT type,
                                       standin::IDirect3DSurface9** surface);
// A surface returned here carries a reference for the caller to release.
standin::HRESULT D3D9Dev_GetDepthStencilSurface(standin::IDirect3DSurface9** surface);
standin::HRESULT D3D9Dev_GetDeviceCaps(standin::D3DCAPS9* caps);
standin::HRESULT D3D9Dev_GetMaterial(standin::D3DMATERIAL9* material);
// `dest` has to be a system-memory surface of the same size and format. The call waits for the
// graphics card to finish drawing, which makes it slow.
standin::HRESULT D3D9Dev_GetRenderTargetData(standin::IDirect3DSurface9* renderTarget,
                                             standin::IDirect3DSurface9* dest);
standin::HRESULT D3D9Dev_LightEnable(standin::DWORD index, standin::BOOL enable);
// Null takes the depth buffer off the device.
standin::HRESULT D3D9Dev_SetDepthStencilSurface(standin::IDirect3DSurface9* surface);
standin::HRESULT D3D9Dev_SetDialogBoxMode(standin::BOOL enable);
standin::HRESULT D3D9Dev_SetFVF(standin::DWORD fvf);
standin::HRESULT D3D9Dev_SetIndices(standin::IDirect3DIndexBuffer9* buffer);
standin::HRESULT D3D9Dev_SetLight(standin::DWORD index, const standin::D3DLIGHT9* light);
standin::HRESULT D3D9Dev_SetMaterial(const standin::D3DMATERIAL9* material);
standin::HRESULT D3D9Dev_SetPixelShader(standin::IDirect3DPixelShader9* shader);
standin::HRESULT D3D9Dev_SetPixelShaderConstantB(standin::UINT first, const standin::BOOL* values, standin::UINT count);
// `count` is in registers of four floats: first 4 with count 2 reads 8 floats into c4 and c5. The
// integer form also takes four values per register, the boolean form one.
standin::HRESULT D3D9Dev_SetPixelShaderConstantF(standin::UINT first, const float* values, standin::UINT count);
standin::HRESULT D3D9Dev_SetPixelShaderConstantI(standin::UINT first, const standin::INT* values, standin::UINT count);
// The value travels as raw bits, so a float state needs its bit pattern and not a converted
// number.
standin::HRESULT D3D9Dev_SetRenderState(standin::D3DRENDERSTATETYPE state, standin::DWORD value);
// Setting target 0 also resets the viewport to the new target's full size, so a custom viewport
// has to be set after this call.
standin::HRESULT D3D9Dev_SetRenderTarget(standin::DWORD index, standin::IDirect3DSurface9* surface);
standin::HRESULT D3D9Dev_SetSamplerState(standin::DWORD sampler, standin::D3DSAMPLERSTATETYPE type,
                                         standin::DWORD value);
// The rectangle cuts drawing only while the scissor-test render state is on.
standin::HRESULT D3D9Dev_SetScissorRect(const standin::RECT* rect);
standin::HRESULT D3D9Dev_SetStreamSource(standin::UINT stream, standin::IDirect3DVertexBuffer9* buffer,
                                         standin::UINT offset, standin::UINT stride);
// The device keeps its own reference to a bound texture; null unbinds the stage and drops it.
standin::HRESULT D3D9Dev_SetTexture(standin::DWORD stage, standin::IDirect3DBaseTexture9* texture);
standin::HRESULT D3D9Dev_SetTextureStageState(standin::DWORD stage, standin::D3DTEXTURESTAGESTATETYPE type,
                                              standin::DWORD value);
standin::HRESULT D3D9Dev_SetTransform(standin::D3DTRANSFORMSTATETYPE state, const standin::D3DMATRIX* matrix);
standin::HRESULT D3D9Dev_SetVertexDeclaration(standin::IDirect3DVertexDeclaration9* declaration);
standin::HRESULT D3D9Dev_SetVertexShader(standin::IDirect3DVertexShader9* shader);
standin::HRESULT D3D9Dev_SetVertexShaderConstantB(standin::UINT first, const standin::BOOL* values,
                                                  standin::UINT count);
// Counts registers of four floats, as the pixel-shader form does.
standin::HRESULT D3D9Dev_SetVertexShaderConstantF(standin::UINT first, const float* values, standin::UINT count);
standin::HRESULT D3D9Dev_SetVertexShaderConstantI(standin::UINT first, const standin::INT* values,
                                                  standin::UINT count);
standin::HRESULT D3D9Dev_SetViewport(const standin::D3DVIEWPORT9* viewport);
// Null rectangles mean the whole surface. With source and destination of equal size, D3DTEXF_NONE
// gives a plain copy, which is how TimeReadPass uses it.
standin::HRESULT D3D9Dev_StretchRect(standin::IDirect3DSurface9* source, const standin::RECT* sourceRect,
                                     standin::IDirect3DSurface9* dest, const standin::RECT* destRect,
                                     standin::D3DTEXTUREFILTERTYPE filter);
// 1 when the device does not report D3D_OK from TestCooperativeLevel.
int D3D9Dev_IsLost();
// SetupDevice reads the back buffer's real format this way, and the later format queries are asked
// against it.
standin::HRESULT D3D9Surface_GetDesc(standin::IDirect3DSurface9* surface, standin::D3DSURFACE_DESC* desc);
// Slices and rows have separate strides: slice z, row y starts at z * SlicePitch + y * RowPitch.
standin::HRESULT D3D9VolTex_LockBox(standin::IDirect3DVolumeTexture9* texture, standin::UINT level,
                                    standin::D3DLOCKED_BOX* locked, const standin::D3DBOX* box, standin::DWORD flags);
standin::HRESULT D3D9VolTex_UnlockBox(standin::IDirect3DVolumeTexture9* texture, standin::UINT level);

void D3D9Calls_ResetForTests();

}  // namespace GameLib
