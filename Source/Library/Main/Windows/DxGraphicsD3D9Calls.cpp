/*
 * Forwards Direct3D 9 calls to the Direct3D object and the device, both read from the one record
 * D3D9DeviceObjects, and to resources that the caller passes in. The first group takes
 * `fromLoader` and hands its call to RunDeviceCall as a lambda, so that work begun on a loading
 * thread can be queued; the second group has no such flag and calls at once on the current thread.
 * Apart from the multisample search the functions decide almost nothing, and results mostly go
 * back as Direct3D gave them. The Direct3D object or device must exist before a call that uses it,
 * because few functions here test for null.
 */
#include "DxGraphicsD3D9Calls.h"

#include "../DxGraphics.h"
#include "DxGraphicsCallQueue.h"

namespace GameLib {

using namespace standin;

namespace {

// Both helpers read the record at each use instead of keeping a pointer. Inside a queued lambda
// they therefore give the object that is current when the lambda runs, not when the request was
// made.
IDirect3D9* D3D() { return D3D9DeviceObjects.direct3D; }
IDirect3DDevice9* Dev() { return D3D9DeviceObjects.device; }

// Lowers *type until the object accepts it for `format`; type 0 is asked
// about too. 0 with the final type, or -1 under `noFallback`.
int FindMultiSampleType(D3DFORMAT format, D3DMULTISAMPLE_TYPE* type, DWORD* levels, int noFallback) {
  // The `||` binds tighter than `?:`, so this is 1 in windowed mode and also in full screen with
  // scaling mode 0. Only the other full-screen scaling modes ask the device about a true
  // full-screen swap chain.
  const BOOL windowed = IsWindowedMode() != 0 || GetEffectiveFullscreenScalingMode() == 0 ? 1 : 0;
  // Tries one type per turn, going down. With *type 4 and a device that accepts 2 but not 4 or 3,
  // it asks about 4, 3 and 2, then returns 0 with *type 2 and *levels from that last query. Under
  // `noFallback` the first refusal ends the search and *type keeps the caller's value.
  for (;;) {
    if (D3D()->CheckDeviceMultiSampleType(0, D3DDEVTYPE_HAL, format, windowed, *type, levels) == D3D_OK) return 0;
    if (noFallback) return -1;
    // Reached when the caller itself passed 0 and the device refused it: there is nothing lower to
    // try, so the answer is still 0, no multisampling.
    if (*type == 0) return 0;
    *type -= 1;
    // A type lowered to 0 here is accepted without another query. *levels is then not the result
    // of an accepted query, so the caller has to look at *type before it uses the count.
    if (*type == 0) return 0;
  }
}

}  // namespace

int D3D9_HasDirect3D() { return D3D() != nullptr ? 1 : 0; }
int D3D9_IsDirect3D9Ex() { return D3D9DeviceObjects.direct3DEx != nullptr ? 1 : 0; }

// Searches twice, first for the colour format and then for a D16 depth buffer, since a
// multisampled target and its depth buffer must use the same sample type. *type and *quality are
// both input and output: they hold the wish on entry and the usable values on return. *quality is
// 0 whenever the result is -1 or no multisampling is left.
int D3D9_CheckMultiSampleDirect(D3DFORMAT format, D3DMULTISAMPLE_TYPE* type, DWORD* quality, int noFallback) {
  DWORD colorLevels = 0, depthLevels = 0;
  if (FindMultiSampleType(format, type, &colorLevels, noFallback) != 0) {
    *quality = 0;
    return -1;
  }
  // Without multisampling there are no quality levels to choose from, so the depth query is
  // skipped.
  if (*type == 0) {
    *quality = 0;
    return 0;
  }
  // Starts from the type the colour format accepted, so this pass can only keep or lower it. If
  // colour settled on 8 and depth takes no more than 4, *type ends as 4.
  if (FindMultiSampleType(D3DFMT_D16, type, &depthLevels, noFallback) != 0) {
    *quality = 0;
    return -1;
  }
  if (*type == 0) {
    *quality = 0;
    return 0;
  }
  // Quality values count from 0, so the highest usable one is the smaller level count minus one.
  // With 4 colour levels and 2 depth levels the limit is 1: a requested quality of 3 becomes 1,
  // and a requested 0 stays 0.
  const DWORD highest = (colorLevels < depthLevels ? colorLevels : depthLevels) - 1;
  if (*quality > highest) *quality = highest;
  return 0;
}

int D3D9_CheckMultiSample(D3DFORMAT format, D3DMULTISAMPLE_TYPE* type, DWORD* quality, int noFallback,
                          int fromLoader) {
  // Only the value 1 counts as a loading thread here, while the wrappers below pass their flag on
  // unchanged. The lambda captures by reference, here and below, so it must have finished before
  // this function returns.
  return RunDeviceCall(fromLoader == 1, [&] { return D3D9_CheckMultiSampleDirect(format, type, quality, noFallback); });
}

// ---- Queueable -------------------------------------------------------------------

int D3D9_ReleaseObject(IUnknown* object, int fromLoader) {
  // The result is the reference count left after the release, not an error code, so a value above
  // 0 means that others still hold the object.
  return RunDeviceCall(fromLoader, [&] { return static_cast<int>(object->Release()); });
}
HRESULT D3D9CubeTex_GetCubeMapSurface(IDirect3DCubeTexture9* t, D3DCUBEMAP_FACES face, UINT level,
                                      IDirect3DSurface9** s, int fromLoader) {
  // On success the surface carries a reference of its own, which the caller must release
  // separately from the cube texture.
  return RunDeviceCall(fromLoader, [&] { return t->GetCubeMapSurface(face, level, s); });
}
HRESULT D3D9CubeTex_LockRect(IDirect3DCubeTexture9* t, D3DCUBEMAP_FACES face, UINT level, D3DLOCKED_RECT* locked,
                             const RECT* rect, DWORD flags, int fromLoader) {
  return RunDeviceCall(fromLoader, [&] { return t->LockRect(face, level, locked, rect, flags); });
}
HRESULT D3D9CubeTex_UnlockRect(IDirect3DCubeTexture9* t, D3DCUBEMAP_FACES face, UINT level, int fromLoader) {
  return RunDeviceCall(fromLoader, [&] { return t->UnlockRect(face, level); });
}
HRESULT D3D9Dev_ColorFill(IDirect3DSurface9* s, const RECT* rect, D3DCOLOR color, int fromLoader) {
  return RunDeviceCall(fromLoader, [&] { return Dev()->ColorFill(s, rect, color); });
}
HRESULT D3D9Dev_CreateCubeTexture(UINT edge, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                  IDirect3DCubeTexture9** t, HANDLE* shared, int fromLoader) {
  return RunDeviceCall(fromLoader,
                       [&] { return Dev()->CreateCubeTexture(edge, levels, usage, format, pool, t, shared); });
}
HRESULT D3D9Dev_CreateDepthStencilSurface(UINT w, UINT h, D3DFORMAT format, D3DMULTISAMPLE_TYPE ms, DWORD quality,
                                          BOOL discard, IDirect3DSurface9** s, HANDLE* shared, int fromLoader) {
  return RunDeviceCall(fromLoader,
                       [&] { return Dev()->CreateDepthStencilSurface(w, h, format, ms, quality, discard, s, shared); });
}
int D3D9Dev_CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool, IDirect3DIndexBuffer9** b,
                              int fromLoader) {
  return RunDeviceCall(fromLoader, [&] {
    // Tested inside the lambda, so it covers the device as it is when the call really runs. This
    // function and D3D9Dev_CreateVertexBuffer turn the HRESULT into 0 or -1, unlike the other
    // creation wrappers, which return it as it is.
    if (Dev() == nullptr) return -1;
    return Dev()->CreateIndexBuffer(length, usage, format, pool, b, nullptr) == D3D_OK ? 0 : -1;
  });
}
HRESULT D3D9Dev_CreateOffscreenPlainSurface(UINT w, UINT h, D3DFORMAT format, D3DPOOL pool, IDirect3DSurface9** s,
                                            HANDLE* shared, int fromLoader) {
  return RunDeviceCall(fromLoader, [&] { return Dev()->CreateOffscreenPlainSurface(w, h, format, pool, s, shared); });
}
HRESULT D3D9Dev_CreatePixelShader(const DWORD* code, IDirect3DPixelShader9** shader, int fromLoader) {
  return RunDeviceCall(fromLoader, [&] { return Dev()->CreatePixelShader(code, shader); });
}
HRESULT D3D9Dev_CreateRenderTarget(UINT w, UINT h, D3DFORMAT format, D3DMULTISAMPLE_TYPE ms, DWORD quality,
                                   BOOL lockable, IDirect3DSurface9** s, HANDLE* shared, int fromLoader) {
  return RunDeviceCall(fromLoader,
                       [&] { return Dev()->CreateRenderTarget(w, h, format, ms, quality, lockable, s, shared); });
}
HRESULT D3D9Dev_CreateTexture(UINT w, UINT h, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                              IDirect3DTexture9** t, HANDLE* shared, int fromLoader) {
  return RunDeviceCall(fromLoader, [&] { return Dev()->CreateTexture(w, h, levels, usage, format, pool, t, shared); });
}
int D3D9Dev_CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool, IDirect3DVertexBuffer9** b,
                               int fromLoader) {
  return RunDeviceCall(fromLoader, [&] {
    if (Dev() == nullptr) return -1;
    return Dev()->CreateVertexBuffer(length, usage, fvf, pool, b, nullptr) == D3D_OK ? 0 : -1;
  });
}
HRESULT D3D9Dev_CreateVertexShader(const DWORD* code, IDirect3DVertexShader9** shader, int fromLoader) {
  return RunDeviceCall(fromLoader, [&] { return Dev()->CreateVertexShader(code, shader); });
}
HRESULT D3D9Dev_UpdateSurface(IDirect3DSurface9* src, const RECT* srcRect, IDirect3DSurface9* dst, const POINT* at,
                              int fromLoader) {
  return RunDeviceCall(fromLoader, [&] { return Dev()->UpdateSurface(src, srcRect, dst, at); });
}
HRESULT D3D9Dev_UpdateTexture(IDirect3DBaseTexture9* src, IDirect3DBaseTexture9* dst, int fromLoader) {
  return RunDeviceCall(fromLoader, [&] { return Dev()->UpdateTexture(src, dst); });
}
// Overloaded for vertex and index buffers, whose interfaces share no common Lock method. The
// pointer in *data is valid only until the matching D3D9Buffer_Unlock.
HRESULT D3D9Buffer_Lock(IDirect3DVertexBuffer9* b, UINT offset, UINT size, void** data, DWORD flags, int fromLoader) {
  return RunDeviceCall(fromLoader, [&] { return b->Lock(offset, size, data, flags); });
}
HRESULT D3D9Buffer_Lock(IDirect3DIndexBuffer9* b, UINT offset, UINT size, void** data, DWORD flags, int fromLoader) {
  return RunDeviceCall(fromLoader, [&] { return b->Lock(offset, size, data, flags); });
}
HRESULT D3D9Buffer_Unlock(IDirect3DVertexBuffer9* b, int fromLoader) {
  return RunDeviceCall(fromLoader, [&] { return b->Unlock(); });
}
HRESULT D3D9Buffer_Unlock(IDirect3DIndexBuffer9* b, int fromLoader) {
  return RunDeviceCall(fromLoader, [&] { return b->Unlock(); });
}
HRESULT D3D9Surface_LockRect(IDirect3DSurface9* s, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags,
                             int fromLoader) {
  return RunDeviceCall(fromLoader, [&] { return s->LockRect(locked, rect, flags); });
}
HRESULT D3D9Surface_UnlockRect(IDirect3DSurface9* s, int fromLoader) {
  return RunDeviceCall(fromLoader, [&] { return s->UnlockRect(); });
}
HRESULT D3D9Tex_GetSurfaceLevel(IDirect3DTexture9* t, UINT level, IDirect3DSurface9** s, int fromLoader) {
  // Adds a reference to the level's surface, so each successful call needs its own release.
  return RunDeviceCall(fromLoader, [&] { return t->GetSurfaceLevel(level, s); });
}
HRESULT D3D9Tex_LockRect(IDirect3DTexture9* t, UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags,
                         int fromLoader) {
  return RunDeviceCall(fromLoader, [&] { return t->LockRect(level, locked, rect, flags); });
}
HRESULT D3D9Tex_UnlockRect(IDirect3DTexture9* t, UINT level, int fromLoader) {
  return RunDeviceCall(fromLoader, [&] { return t->UnlockRect(level); });
}

// ---- Main thread only ---------------------------------------------------------------

HRESULT D3D9_CheckDepthStencilMatch(UINT a, D3DDEVTYPE t, D3DFORMAT af, D3DFORMAT rf, D3DFORMAT df) {
  // This and the next four functions ask the Direct3D object, not the device, so they can be used
  // to choose formats before a device exists.
  return D3D()->CheckDepthStencilMatch(a, t, af, rf, df);
}
HRESULT D3D9_CheckDeviceFormat(UINT a, D3DDEVTYPE t, D3DFORMAT af, DWORD u, D3DRESOURCETYPE r, D3DFORMAT cf) {
  return D3D()->CheckDeviceFormat(a, t, af, u, r, cf);
}
HRESULT D3D9_GetAdapterIdentifier(UINT a, DWORD f, D3DADAPTER_IDENTIFIER9* id) {
  return D3D()->GetAdapterIdentifier(a, f, id);
}
HMONITOR D3D9_GetAdapterMonitor(UINT a) { return D3D()->GetAdapterMonitor(a); }
HRESULT D3D9_GetDeviceCaps(UINT a, D3DDEVTYPE t, D3DCAPS9* caps) { return D3D()->GetDeviceCaps(a, t, caps); }

HRESULT D3D9Dev_BeginScene() { return Dev()->BeginScene(); }
HRESULT D3D9Dev_Clear(DWORD n, const D3DRECT* r, DWORD f, D3DCOLOR c, float z, DWORD s) {
  return Dev()->Clear(n, r, f, c, z, s);
}
HRESULT D3D9Dev_CreateVertexDeclaration(const D3DVERTEXELEMENT9* e, IDirect3DVertexDeclaration9** d) {
  return Dev()->CreateVertexDeclaration(e, d);
}
HRESULT D3D9Dev_CreateVolumeTexture(UINT w, UINT h, UINT d, UINT l, DWORD u, D3DFORMAT f, D3DPOOL p,
                                    IDirect3DVolumeTexture9** t, HANDLE* s) {
  return Dev()->CreateVolumeTexture(w, h, d, l, u, f, p, t, s);
}
// `prims` counts primitives, not indices: 2 triangles of a triangle list read 6 indices from
// `start` on, and `base` is added to each index before the vertex is fetched.
HRESULT D3D9Dev_DrawIndexedPrimitive(D3DPRIMITIVETYPE t, INT base, UINT minIndex, UINT n, UINT start, UINT prims) {
  return Dev()->DrawIndexedPrimitive(t, base, minIndex, n, start, prims);
}
HRESULT D3D9Dev_DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE t, UINT minIndex, UINT n, UINT prims, const void* idx,
                                       D3DFORMAT f, const void* v, UINT stride) {
  // Direct3D clears stream 0 and the index buffer binding after this call, so both must be set
  // again before the next buffered indexed draw.
  return Dev()->DrawIndexedPrimitiveUP(t, minIndex, n, prims, idx, f, v, stride);
}
HRESULT D3D9Dev_DrawPrimitiveUP(D3DPRIMITIVETYPE t, UINT prims, const void* v, UINT stride) {
  // Reads the vertices from the caller's memory: 2 triangles of a list with a stride of 24 take 6
  // vertices, or 144 bytes. Stream 0 is unbound afterwards.
  return Dev()->DrawPrimitiveUP(t, prims, v, stride);
}
HRESULT D3D9Dev_EndScene() { return Dev()->EndScene(); }
HRESULT D3D9Dev_GetBackBuffer(UINT c, UINT i, UINT t, IDirect3DSurface9** s) { return Dev()->GetBackBuffer(c, i, t, s); }
// The returned surface has an added reference that the caller must release; the same holds for
// D3D9Dev_GetBackBuffer.
HRESULT D3D9Dev_GetDepthStencilSurface(IDirect3DSurface9** s) { return Dev()->GetDepthStencilSurface(s); }
HRESULT D3D9Dev_GetDeviceCaps(D3DCAPS9* caps) { return Dev()->GetDeviceCaps(caps); }
HRESULT D3D9Dev_GetMaterial(D3DMATERIAL9* m) { return Dev()->GetMaterial(m); }
HRESULT D3D9Dev_GetRenderTargetData(IDirect3DSurface9* rt, IDirect3DSurface9* d) {
  return Dev()->GetRenderTargetData(rt, d);
}
HRESULT D3D9Dev_LightEnable(DWORD i, BOOL e) { return Dev()->LightEnable(i, e); }
HRESULT D3D9Dev_SetDepthStencilSurface(IDirect3DSurface9* s) { return Dev()->SetDepthStencilSurface(s); }
HRESULT D3D9Dev_SetDialogBoxMode(BOOL e) { return Dev()->SetDialogBoxMode(e); }
// Setting an FVF code replaces the current vertex declaration, and D3D9Dev_SetVertexDeclaration
// replaces the FVF in turn, so the later of the two calls wins.
HRESULT D3D9Dev_SetFVF(DWORD fvf) { return Dev()->SetFVF(fvf); }
HRESULT D3D9Dev_SetIndices(IDirect3DIndexBuffer9* b) { return Dev()->SetIndices(b); }
HRESULT D3D9Dev_SetLight(DWORD i, const D3DLIGHT9* l) { return Dev()->SetLight(i, l); }
HRESULT D3D9Dev_SetMaterial(const D3DMATERIAL9* m) { return Dev()->SetMaterial(m); }
HRESULT D3D9Dev_SetPixelShader(IDirect3DPixelShader9* s) { return Dev()->SetPixelShader(s); }
HRESULT D3D9Dev_SetPixelShaderConstantB(UINT f, const BOOL* v, UINT n) { return Dev()->SetPixelShaderConstantB(f, v, n); }
HRESULT D3D9Dev_SetPixelShaderConstantF(UINT f, const float* v, UINT n) {
  return Dev()->SetPixelShaderConstantF(f, v, n);
}
HRESULT D3D9Dev_SetPixelShaderConstantI(UINT f, const INT* v, UINT n) { return Dev()->SetPixelShaderConstantI(f, v, n); }
// Goes straight to the device and records nothing, so a state mirror kept elsewhere does not learn
// of the change from this call.
HRESULT D3D9Dev_SetRenderState(D3DRENDERSTATETYPE s, DWORD v) { return Dev()->SetRenderState(s, v); }
HRESULT D3D9Dev_SetRenderTarget(DWORD i, IDirect3DSurface9* s) { return Dev()->SetRenderTarget(i, s); }
HRESULT D3D9Dev_SetSamplerState(DWORD s, D3DSAMPLERSTATETYPE t, DWORD v) { return Dev()->SetSamplerState(s, t, v); }
HRESULT D3D9Dev_SetScissorRect(const RECT* r) { return Dev()->SetScissorRect(r); }
HRESULT D3D9Dev_SetStreamSource(UINT s, IDirect3DVertexBuffer9* b, UINT o, UINT stride) {
  return Dev()->SetStreamSource(s, b, o, stride);
}
HRESULT D3D9Dev_SetTexture(DWORD s, IDirect3DBaseTexture9* t) { return Dev()->SetTexture(s, t); }
HRESULT D3D9Dev_SetTextureStageState(DWORD s, D3DTEXTURESTAGESTATETYPE t, DWORD v) {
  return Dev()->SetTextureStageState(s, t, v);
}
HRESULT D3D9Dev_SetTransform(D3DTRANSFORMSTATETYPE s, const D3DMATRIX* m) { return Dev()->SetTransform(s, m); }
HRESULT D3D9Dev_SetVertexDeclaration(IDirect3DVertexDeclaration9* d) { return Dev()->SetVertexDeclaration(d); }
HRESULT D3D9Dev_SetVertexShader(IDirect3DVertexShader9* s) { return Dev()->SetVertexShader(s); }
HRESULT D3D9Dev_SetVertexShaderConstantB(UINT f, const BOOL* v, UINT n) {
  return Dev()->SetVertexShaderConstantB(f, v, n);
}
HRESULT D3D9Dev_SetVertexShaderConstantF(UINT f, const float* v, UINT n) {
  return Dev()->SetVertexShaderConstantF(f, v, n);
}
HRESULT D3D9Dev_SetVertexShaderConstantI(UINT f, const INT* v, UINT n) {
  return Dev()->SetVertexShaderConstantI(f, v, n);
}
HRESULT D3D9Dev_SetViewport(const D3DVIEWPORT9* v) { return Dev()->SetViewport(v); }
HRESULT D3D9Dev_StretchRect(IDirect3DSurface9* s, const RECT* sr, IDirect3DSurface9* d, const RECT* dr,
                            D3DTEXTUREFILTERTYPE f) {
  return Dev()->StretchRect(s, sr, d, dr, f);
}
// Gives 1 for any answer but D3D_OK. That includes a device that is back but still waits for a
// reset, so the result stays 1 until the reset has succeeded.
int D3D9Dev_IsLost() { return Dev()->TestCooperativeLevel() != D3D_OK ? 1 : 0; }
HRESULT D3D9Surface_GetDesc(IDirect3DSurface9* s, D3DSURFACE_DESC* d) { return s->GetDesc(d); }

// Overwrites the record with its defaults and calls no Release, so objects still held only through
// it must be released beforehand.
void D3D9Calls_ResetForTests() { D3D9DeviceObjects = D3D9DeviceObjectsRecord{}; }

HRESULT D3D9VolTex_LockBox(IDirect3DVolumeTexture9* t, UINT level, D3DLOCKED_BOX* locked, const D3DBOX* box,
                           DWORD flags) {
  return t->LockBox(level, locked, box, flags);
}
HRESULT D3D9VolTex_UnlockBox(IDirect3DVolumeTexture9* t, UINT level) { return t->UnlockBox(level); }

}  // namespace GameLib
