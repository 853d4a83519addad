#include "DxGraphicsD3D9Present.h"

#include "DxGraphicsD3D9Texture.h"

#include <algorithm>

#include "../DxBaseImage.h"
#include "../DxGraphics.h"
#include "../DxGraphicsBackend.h"
#include "../DxGraphicsDispatch.h"
#include "../DxGraphicsSystem.h"
#include "../DxInput.h"
#include "../DxLog.h"
#include "../DxMask.h"
#include "../DxMemImg.h"
#include "../DxModel.h"
#include "../DxSystem.h"
#include "../RuDSyncLoad.h"
#include "DxGraphicsCallQueue.h"
#include "DxGraphicsD3D9.h"
#include "DxGraphicsD3D9Ops.h"
#include "DxGraphicsDDraw.h"
#include "DxGraphicsFormatTables.h"
#include "DxGraphicsScreenScaleWin.h"
#include "DxWinAPI.h"
#include "DxWindow.h"
#include "DxWindowFeatures.h"

namespace GameLib {

using namespace standin;

namespace {

D3D9PresentRecord& P() { return D3D9Present; }

template <class T>
void ReleaseSlot(T*& object) {
  if (object != nullptr) object->Release();
  object = nullptr;
}

// ---- Helpers --------------------------------------------------------------------------------

bool HasDevice() { return D3D9DeviceObjects.device != nullptr; }

int NextPowerOfTwo(int value) {
  int p = 1;
  while (p < value) p <<= 1;
  return p;
}

bool TextureFormatUsable(D3DFORMAT format) {
  return format != 0 && D3D9_CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3D9Device.backBufferFormat, 0, D3DRTYPE_TEXTURE,
                                               format) == D3D_OK;
}

bool IsExclusive() { return IsExclusiveFullScreen() != 0; }

// Draws what is batched, then the model layer's queued draw, and closes the
// scene: every present, copy and read-back starts from this.
void FlushAndEndScene() {
  Graphics_D3D9_FlushVertices(0);
  if (MV1_HasQueuedDraw()) MV1_FlushQueuedDraw();
  Graphics_D3D9_EndSceneIfOpen();
}


// The quad of the textured copy: a pre-transformed vertex with colour and
// one coordinate set.
struct CopyVertex {
  float x, y, z, rhw;
  DWORD colour;
  float u, v;
};
static_assert(sizeof(CopyVertex) == 28);
constexpr DWORD kCopyFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;
// The state cache's filter kinds for magnification and minification.
constexpr int kFilterKindMag = 16, kFilterKindMin = 17;

RECT FlipDestRect() {
  const ScreenModeSettingsRecord& s = ScreenModeSettings;
  return RECT{s.destLeft, s.destTop, s.destRight, s.destBottom};
}

// The screen scale filter decides how a stretched picture is sampled, as on
// every renderer: 1 point sampling, else linear.
bool PointScaling() { return ScreenModeSettings.scaleFilter != 0; }

void FillBorders(const RECT& dest) {
  WinAPI_EnsureLoaded();
  const WinAPIFunctionTable& api = WinAPIData;
  const HWND window = GetOutputWindowHandle();
  if (window == nullptr || api.GetClientRectFunc == nullptr || api.GetDCFunc == nullptr ||
      api.FillRectFunc == nullptr)
    return;
  RECT client{};
  api.GetClientRectFunc(window, &client);
  RECT strips[4];
  const int n = Graphics_D3D9_BorderStrips(client, dest, strips);
  if (n == 0) return;
  HDC dc = api.GetDCFunc(window);
  if (dc == nullptr) return;
  const GraphicsScreenSettingsRecord& s = GraphicsScreenSettings;
  HBRUSH brush = nullptr;
  bool own = false;
  if (s.backgroundColor[3] != 0 && api.CreateSolidBrushFunc != nullptr) {
    // A COLORREF holds red in its lowest byte.
    const COLORREF colour = static_cast<COLORREF>((s.backgroundColor[0] & 0xFF) | ((s.backgroundColor[1] & 0xFF) << 8) |
                                                  ((s.backgroundColor[2] & 0xFF) << 16));
    brush = api.CreateSolidBrushFunc(colour);
    own = brush != nullptr;
  }
  if (brush == nullptr && api.GetStockObjectFunc != nullptr)
    brush = static_cast<HBRUSH>(api.GetStockObjectFunc(BLACK_BRUSH));
  for (int i = 0; i < n; ++i) {
    api.FillRectFunc(dc, &strips[i], brush);
    ++P().borderStripsFilled;
  }
  if (own && api.DeleteObjectFunc != nullptr) api.DeleteObjectFunc(brush);
  if (api.ReleaseDCFunc != nullptr) api.ReleaseDCFunc(window, dc);
}

}  // namespace

namespace {

// The CPU screen converted into a pooled system-memory surface of the sub
// back buffer's format and sent up into the sub back buffer.
int D3D9Present_UploadSoftwareScreen() {
  D3D9PresentRecord& p = P();
  const MEMIMG& screen = SoftwareDrawTargets.screen;
  if (!MemImg_IsReady(&screen) || p.subSurface == nullptr) return -1;
  const ColorData* destFormat = Graphics_D3D9_FormatColorData(p.subFormat);
  if (destFormat == nullptr) return -1;
  const int width = std::min(screen.width, p.subWidth), height = std::min(screen.height, p.subHeight);
  const int index = Graphics_D3D9_SysMemSurfacePool_AcquireWaiting(width, height, p.subFormat, D3D9Lock.poolAttempts);
  if (index < 0) return -1;
  IDirect3DSurface9* staging = D3D9TextureState.surfaces[index].surface;
  int result = -1;
  D3DLOCKED_RECT locked{};
  if (D3D9Surface_LockRectDirect(staging, &locked, nullptr, 0) == D3D_OK) {
    const RECT all{0, 0, width, height};
    result = ConvertPixelFormatBlt(locked.pBits, locked.Pitch, destFormat, screen.shared->pixelBuffer,
                                   screen.shared->pitch, screen.shared->colorData, nullptr, 0, nullptr, 0, 0, &all, 0,
                                   0, 0, 0, 0) < 0
                 ? -1
                 : 0;
    D3D9Surface_UnlockRectDirect(staging);
    const POINT origin{0, 0};
    if (result == 0 && D3D9Dev_UpdateSurface(staging, &all, p.subSurface, &origin, 0) != D3D_OK) result = -1;
  }
  Graphics_D3D9_TexPoolSurface_EndUse(index, 0);
  return result;
}

}  // namespace

namespace {

// Locks the back screen for reading and hands its image to `show`; -1
// when it cannot be locked, else what `show` answers.
template <class Show>
int WithLockedScreen(Show show) {
  int width = 0, height = 0;
  GetMainScreenSize(&width, &height);
  GraphicsDrawStateRecord& g = GraphicsDrawState;
  const int saved = g.drawTarget;
  g.drawTarget = DX_SCREEN_BACK;
  BASEIMAGE image{};
  int result = -1;
  if (Graphics_LockDrawTarget(RECT{0, 0, width, height}, &image, -1, 0, 0, 1, 0) == 0) {
    result = show(image);
    Graphics_UnlockDrawTarget();
  }
  g.drawTarget = saved;
  return result;
}

// A layered window (colour key or per-pixel alpha) is given the screen as
// an image instead of a present.
int ShowLayeredWindow() {
  return WithLockedScreen([](BASEIMAGE& image) {
    const int perPixelAlpha = GetLayeredFeatureState().useColorKey != 0 ? 0 : 1;
    return UpdateLayeredWindowImage(&image, nullptr, nullptr, perPixelAlpha, 0) < 0 ? -1 : 0;
  });
}

// The swap chain stretches a picture by the nearest pixel; under the linear
// filter the window is given the screen scaled by the library instead,
// with `source` of the screen filling `dest` of `window`'s client area.
int ShowScaledScreen(HWND window, const RECT& source, const RECT& dest) {
  WinAPI_EnsureLoaded();
  const WinAPIFunctionTable& api = WinAPIData;
  if (window == nullptr || api.GetDCFunc == nullptr || api.GetClientRectFunc == nullptr) return -1;
  RECT client{};
  api.GetClientRectFunc(window, &client);
  HDC dc = api.GetDCFunc(window);
  if (dc == nullptr) return -1;
  const int result = WithLockedScreen([&](BASEIMAGE& image) {
    const int bytes = image.ColorData.PixelBytes;
    const ScreenImageView view{
        static_cast<const std::uint8_t*>(image.Pixels) + source.top * image.Pitch + source.left * bytes, image.Pitch,
        source.right - source.left, source.bottom - source.top, &image.ColorData};
    return Graphics_ShowScreenLinear(dc, client, view, dest);
  });
  if (api.ReleaseDCFunc != nullptr) api.ReleaseDCFunc(window, dc);
  return result;
}

}  // namespace

// ---- Layout ---------------------------------------------------------------------------------

int Graphics_D3D9_BorderStrips(const RECT& client, const RECT& dest, RECT out[4]) {
  // The picture clipped to the client area; the strips are what is left.
  const LONG l = std::clamp(dest.left, client.left, client.right);
  const LONG r = std::clamp(dest.right, l, client.right);
  const LONG t = std::clamp(dest.top, client.top, client.bottom);
  const LONG b = std::clamp(dest.bottom, t, client.bottom);
  const RECT candidates[4] = {{client.left, client.top, client.right, t},
                              {client.left, b, client.right, client.bottom},
                              {client.left, t, l, b},
                              {r, t, client.right, b}};
  int n = 0;
  for (const RECT& c : candidates)
    if (c.right > c.left && c.bottom > c.top) out[n++] = c;
  return n;
}

void Graphics_D3D9_MarkBorderDirty() { P().borderDirty = 1; }

D3DFORMAT Graphics_D3D9_SoftwareScreenFormat(int kind) {
  const D3D9FormatTableRecord& t = D3D9FormatTable;
  auto first = [](std::initializer_list<D3DFORMAT> list, D3DFORMAT last) {
    for (D3DFORMAT f : list)
      if (TextureFormatUsable(f)) return f;
    return last;
  };
  switch (kind) {
    case 0: return first({D3DFMT_X1R5G5B5, D3DFMT_A1R5G5B5, D3DFMT_R5G6B5}, t.color[6]);
    case 1: return first({D3DFMT_A1R5G5B5, D3DFMT_X1R5G5B5, D3DFMT_R5G6B5}, t.color[6]);
    case 2: return first({D3DFMT_X1R5G5B5, D3DFMT_A1R5G5B5, D3DFMT_R5G6B5}, t.color[10]);
    case 3: return first({D3DFMT_X8B8G8R8}, t.color[7]);
    default: return t.color[7];
  }
}

// ---- Sub back buffer ------------------------------------------------------------------------------

int Graphics_D3D9_SetupSubBackBuffer() {
  D3D9PresentRecord& p = P();
  if (p.subSurface != nullptr) return 0;
  if (!HasDevice()) return -1;
  FlushAndEndScene();
  D3D9DeviceRecord& d = D3D9Device;
  if (p.softwareScreen != 0) d.multiSampleCount = d.multiSampleQuality = 0;
  int width = 0, height = 0;
  GetMainScreenSize(&width, &height);
  if (d.multiSampleCount == 0 && d.multiSampleQuality == 0) {
    p.subWidth = d.powerOfTwoOnly != 0 ? NextPowerOfTwo(width) : width;
    p.subHeight = d.powerOfTwoOnly != 0 ? NextPowerOfTwo(height) : height;
    p.subFormat = p.softwareScreen != 0 ? Graphics_D3D9_SoftwareScreenFormat(p.softwareScreenKind) : d.backBufferFormat;
    const DWORD usage = p.softwareScreen != 0 ? 0 : D3DUSAGE_RENDERTARGET;
    if (D3D9Dev_CreateTextureDirect(static_cast<UINT>(p.subWidth), static_cast<UINT>(p.subHeight), 1, usage,
                                    p.subFormat, D3DPOOL_DEFAULT, &p.subTexture, nullptr) != D3D_OK) {
      p.subTexture = nullptr;
      AddLogFormatUTF16(u"サブバックバッファ用テクスチャの作成に失敗しました  Format:%d  SizeX:%d  SizeY:%d \n",
                        static_cast<int>(d.backBufferFormat), p.subWidth, p.subHeight);
    } else if (D3D9Tex_GetSurfaceLevelDirect(p.subTexture, 0, &p.subSurface) != D3D_OK) {
      p.subSurface = nullptr;
      AddLogTextUTF16(u"サブバックバッファ用テクスチャのサーフェスアドレスの取得に失敗しました\n");
      ReleaseSlot(p.subTexture);
      return -1;
    }
  }
  if (p.softwareScreen == 0 && p.subSurface == nullptr) {
    p.subWidth = width;
    p.subHeight = height;
    p.subFormat = d.backBufferFormat;
    if (D3D9Dev_CreateRenderTargetDirect(static_cast<UINT>(width), static_cast<UINT>(height), d.backBufferFormat,
                                         static_cast<D3DMULTISAMPLE_TYPE>(d.multiSampleCount),
                                         static_cast<DWORD>(d.multiSampleQuality), 0, &p.subSurface,
                                         nullptr) != D3D_OK) {
      p.subSurface = nullptr;
      AddLogTextUTF16(u"サブバックバッファの作成に失敗しました\n");
      return -1;
    }
    D3D9Dev_StretchRect(d.backBuffer, nullptr, p.subSurface, nullptr, D3DTEXF_NONE);
  }
  if (p.subSurface == nullptr) return -1;
  D3D9Dev_ColorFillDirect(d.backBuffer, nullptr, 0);
  if (p.softwareScreen == 0) {
    D3D9StateCache.forceReissue = 1;
    Graphics_D3D9_StateCache_SetRenderTarget(p.subSurface, 0);
    D3D9StateCache.forceReissue = 0;
  }
  return 0;
}

bool Graphics_D3D9_FramesGoThroughSubBackBuffer() {
  return WindowState.windowMode != 0 || GetEffectiveFullscreenScalingMode() != 2 || P().screenClipSet != 0 ||
         P().softwareScreen != 0;
}

void Graphics_D3D9_ReleaseSubBackBuffer() {
  D3D9PresentRecord& p = P();
  D3D9StateCacheRecord& c = D3D9StateCache;
  for (IDirect3DSurface9*& t : c.renderTarget)
    if (t == p.subSurface) t = nullptr;
  ReleaseSlot(p.subSurface);
  ReleaseSlot(p.subTexture);
  p.subWidth = p.subHeight = 0;
  p.subFormat = D3DFMT_UNKNOWN;
}

int Graphics_D3D9_CopySubBackBufferToBackBuffer(const RECT& source) {
  if (!HasDevice() || P().subSurface == nullptr) return -1;
  D3D9PresentRecord& p = P();
  D3D9DeviceRecord& d = D3D9Device;
  const RECT dest = FlipDestRect();
  if (p.subTexture == nullptr) {
    D3DTEXTUREFILTERTYPE filter = D3DTEXF_POINT;
    if (!PointScaling() && (d.caps.StretchRectFilterCaps & D3DPTFILTERCAPS_MAGFLINEAR) != 0) filter = D3DTEXF_LINEAR;
    const HRESULT hr = D3D9Dev_StretchRect(p.subSurface, &source, d.backBuffer, &dest, filter);
    if (hr != D3D_OK) {
      AddLogFormatUTF16(u"Direct3DDevice9 StretchRect 失敗 箇所３ 戻り値 0x%08x", static_cast<unsigned>(hr));
      return -1;
    }
    return 0;
  }

  D3D9StateCacheRecord& c = D3D9StateCache;
  // What the copy changes, put back afterwards.
  IDirect3DSurface9* targets[8];
  std::copy(std::begin(c.renderTarget), std::end(c.renderTarget), targets);
  const std::int32_t mag = c.magFilter[0], min = c.minFilter[0], drawMode = c.drawMode;
  const std::int32_t zEnable = c.zEnable, cull = c.cullMode;
  const D3DVIEWPORT9 viewport = c.viewport;

  Graphics_D3D9_StateCache_SetRenderTarget(d.backBuffer, 0);
  for (int slot = 1; slot < 8; ++slot)
    if (c.renderTarget[slot] != nullptr) Graphics_D3D9_StateCache_SetRenderTarget(nullptr, slot);
  Graphics_D3D9_FlushVertices(0);
  const int filter = PointScaling() ? D3DTEXF_POINT : D3DTEXF_LINEAR;
  Graphics_D3D9_StateCache_SetSamplerFilter(0, kFilterKindMag, filter);
  Graphics_D3D9_StateCache_SetSamplerFilter(0, kFilterKindMin, filter);
  Graphics_D3D9_StateCache_SetDepthEnable(0);
  // Either winding of the quad must survive.
  Graphics_D3D9_StateCache_SetCull(0);
  Graphics_D3D9_StateCache_ResetVertexShader(0);
  Graphics_D3D9_StateCache_ResetPixelShader(0);
  Graphics_D3D9_StateCache_SetVertexBuffer(nullptr, 0);
  // The texture, blending and first stage go to the device directly; the
  // mirror's values are put back below.
  D3D9Dev_SetTexture(0, p.subTexture);
  D3D9Dev_SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
  D3D9Dev_SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  D3D9Dev_SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  D3D9Dev_SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
  D3D9Dev_SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
  D3D9Dev_SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
  D3D9Dev_SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
  Graphics_D3D9_StateCache_SetFVF(kCopyFvf);

  const float tw = static_cast<float>(p.subWidth), th = static_cast<float>(p.subHeight);
  const float l = static_cast<float>(dest.left) - 0.5f, t = static_cast<float>(dest.top) - 0.5f;
  const float r = static_cast<float>(dest.right) - 0.5f, b = static_cast<float>(dest.bottom) - 0.5f;
  const float u0 = static_cast<float>(source.left) / tw, v0 = static_cast<float>(source.top) / th;
  const float u1 = static_cast<float>(source.right) / tw, v1 = static_cast<float>(source.bottom) / th;
  const CopyVertex quad[4] = {{l, t, 0.0f, 1.0f, 0xFFFFFFFFu, u0, v0},
                              {r, t, 0.0f, 1.0f, 0xFFFFFFFFu, u1, v0},
                              {l, b, 0.0f, 1.0f, 0xFFFFFFFFu, u0, v1},
                              {r, b, 0.0f, 1.0f, 0xFFFFFFFFu, u1, v1}};
  if (c.inScene == 0 && D3D9Dev_BeginScene() == D3D_OK) c.inScene = 1;
  D3D9Dev_DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(CopyVertex));
  Graphics_D3D9_EndSceneIfOpen();

  // Put the device back as the mirror knows it.
  D3D9Dev_SetTexture(0, c.stage[0].texture);
  D3D9Dev_SetRenderState(D3DRS_ALPHABLENDENABLE, static_cast<DWORD>(c.blend.alphaBlendEnable));
  // The stage values the mirror holds (the device's defaults where it holds
  // none), so that later set-ups compare against what the device has.
  auto putStage = [](DWORD stage, D3DTEXTURESTAGESTATETYPE type, std::int16_t mirrored, DWORD fallback) {
    D3D9Dev_SetTextureStageState(stage, type, mirrored >= 0 ? static_cast<DWORD>(mirrored) : fallback);
  };
  putStage(0, D3DTSS_COLOROP, c.stage[0].colorOp, D3DTOP_MODULATE);
  putStage(0, D3DTSS_COLORARG1, c.stage[0].colorArg1, D3DTA_TEXTURE);
  putStage(0, D3DTSS_ALPHAOP, c.stage[0].alphaOp, D3DTOP_SELECTARG1);
  putStage(0, D3DTSS_ALPHAARG1, c.stage[0].alphaArg1, D3DTA_TEXTURE);
  putStage(1, D3DTSS_COLOROP, c.stage[1].colorOp, D3DTOP_DISABLE);
  putStage(1, D3DTSS_ALPHAOP, c.stage[1].alphaOp, D3DTOP_DISABLE);
  c.blendSetupPending = 1;
  c.textureChanged = 1;
  c.drawStateChanged = 1;
  for (int slot = 0; slot < 8; ++slot)
    if (c.renderTarget[slot] != targets[slot] && (slot != 0 || targets[0] != nullptr))
      Graphics_D3D9_StateCache_SetRenderTarget(targets[slot], slot);
  Graphics_D3D9_StateCache_SetSamplerFilter(0, kFilterKindMag, mag);
  Graphics_D3D9_StateCache_SetSamplerFilter(0, kFilterKindMin, min);
  c.drawMode = drawMode;
  Graphics_D3D9_StateCache_SetDepthEnable(zEnable);
  Graphics_D3D9_StateCache_SetCull(cull);
  c.forceReissue = 1;
  if (viewport.Width != 0 && viewport.Height != 0) Graphics_D3D9_StateCache_SetViewport(viewport);
  c.forceReissue = 0;
  return 0;
}

// ---- Present ------------------------------------------------------------------------------------

int Graphics_D3D9_WindowPictureRect(RECT* out) {
  if (!HasDevice() || out == nullptr) return -1;
  const D3D9PresentRecord& p = P();
  int width = 0, height = 0;
  Window_ShownScreenSize(&width, &height);
  double zoomX = 1.0, zoomY = 1.0;
  if (p.fixedClientZoomSet != 0) {
    zoomX = p.fixedClientZoomX;
    zoomY = p.fixedClientZoomY;
  } else {
    GetWindowZoomRate(&zoomX, &zoomY);
  }
  RECT client{0, 0, Window_ZoomedLength(width, zoomX), Window_ZoomedLength(height, zoomY)};
  const HWND output = GetOutputWindowHandle();
  WinAPI_EnsureLoaded();
  if (output != nullptr && WinAPIData.GetClientRectFunc != nullptr) WinAPIData.GetClientRectFunc(output, &client);
  *out = Window_PictureLayout(width, height, zoomX, zoomY, client, MeasureToolbarHeight());
  return 0;
}

int Graphics_D3D9_PresentFrame() {
  D3D9PresentRecord& p = P();
  p.lastPresented = 0;
  if (!HasDevice()) return -1;
  D3D9DeviceRecord& d = D3D9Device;
  int width = 0, height = 0;
  GetMainScreenSize(&width, &height);
  RECT source{0, 0, width, height};
  RECT dest = source;
  const bool exclusive = IsExclusive();
  const HWND output = GetOutputWindowHandle();
  WinAPI_EnsureLoaded();
  if (!exclusive) Graphics_D3D9_WindowPictureRect(&dest);

  FlushAndEndScene();

  if (WindowState.layeredWindow != 0) {
    if (GetVSyncWait() != 0) DDraw_WaitVSync();
    return ShowLayeredWindow();
  }

  if (p.subSurface != nullptr) {
    if (p.screenClipSet != 0) {
      const RECT& k = p.screenClip;
      source = RECT{std::max(source.left, k.left), std::max(source.top, k.top), std::min(source.right, k.right),
                    std::min(source.bottom, k.bottom)};
      if (source.right <= source.left || source.bottom <= source.top) return -1;
    }
    if (p.softwareScreen != 0 && D3D9Present_UploadSoftwareScreen() != 0) return -1;
    if (IsWindowedMode() != 0) {
      const HRESULT hr = D3D9Dev_StretchRect(p.subSurface, &source, d.backBuffer, &source, D3DTEXF_NONE);
      if (hr != D3D_OK) {
        AddLogFormatUTF16(u"Direct3DDevice9 StretchRect 失敗 箇所１ 戻り値 0x%08x", static_cast<unsigned>(hr));
        return -1;
      }
    } else if (GetEffectiveFullscreenScalingMode() == 2) {
      // Mode 2 runs on a display mode that holds the screen one to one: the
      // picture keeps its size at the back buffer's top-left (the scaled
      // rectangle of the other modes is never worked out for it).
      const HRESULT hr = D3D9Dev_StretchRect(p.subSurface, &source, d.backBuffer, &source, D3DTEXF_NONE);
      if (hr != D3D_OK) {
        AddLogFormatUTF16(u"Direct3DDevice9 StretchRect 失敗 箇所２ 戻り値 0x%08x", static_cast<unsigned>(hr));
        return -1;
      }
    } else {
      // The scaled rectangle follows the display in use; it is worked out
      // here, as nothing else need have done so before the first frame.
      Graphics_RefreshDisplaySize();
      if (Graphics_D3D9_CopySubBackBufferToBackBuffer(source) != 0) {
        AddLogTextUTF16(u"サブバックバッファの内容をバックバッファへ転送する処理が失敗しました");
        return -1;
      }
    }
  }

  IDirect3DSwapChain9* chain = D3D9DeviceObjects.swapChain;
  if (chain == nullptr) return 0;
  p.lastSource = source;
  p.lastDest = dest;
  const bool windowed = IsWindowedMode() != 0;
  if (WindowState.minimized == 0) {
    HRESULT hr;
    const bool scaled =
        source.right - source.left != dest.right - dest.left || source.bottom - source.top != dest.bottom - dest.top;
    const HWND target = p.presentTarget != nullptr ? p.presentTarget : output;
    if (windowed && scaled && !PointScaling() && ShowScaledScreen(target, source, dest) == 0)
      hr = D3D_OK;
    else if (windowed)
      hr = chain->Present(&source, &dest, target, nullptr, 0);
    else
      hr = chain->Present(nullptr, nullptr, output, nullptr, 0);
    p.lastPresented = 1;
    if (hr != D3D_OK) return -1;
  }

  // Only a window in its normal state (neither minimised nor maximised)
  // shows bare client area around the picture that nothing else paints.
  const bool normalWindow = WindowState.minimized == 0 && WindowState.maximized == 0;
  if (windowed && p.presentTarget == nullptr && normalWindow) {
    if (p.borderDirty != 0) {
      p.borderCountdown = 3;
      p.borderDirty = 0;
    }
    if (p.borderCountdown > 0) {
      --p.borderCountdown;
      FillBorders(dest);
    }
  }

  if (GetRunInBackground() != 0 && GetVSyncWait() != 0 && WindowState.minimized != 0) DDraw_WaitVSync();
  return 0;
}

// ---- Restore ------------------------------------------------------------------------------------

int Graphics_D3D9_ReissueStates() {
  if (!HasDevice()) return -1;
  D3D9StateCacheRecord& c = D3D9StateCache;
  c.forceReissue = 1;
  // The draw area's viewport and scissor come from the front end's draw
  // region; the other states from the mirror.
  const RECT region = Graphics_D3D9_OnRenderSurface(GraphicsDrawState.drawRegion);
  if (region.right > region.left && region.bottom > region.top) {
    Graphics_D3D9_StateCache_SetViewportRect(region.left, region.top, region.right, region.bottom);
    Graphics_D3D9_StateCache_SetScissorRect(region);
  }
  for (int i = 0; i <= c.maxEnabledLight && i < kD3D9Lights; ++i) {
    Graphics_D3D9_StateCache_SetLight(i, c.lights[i]);
    Graphics_D3D9_StateCache_SetLightEnable(i, c.lightEnabled[i]);
  }
  Graphics_D3D9_StateCache_SetLighting(c.lightingEnabled);
  Graphics_D3D9_StateCache_SetAmbient((static_cast<std::uint32_t>(c.ambient[3] * 255.0f + 0.5f) << 24) | (static_cast<std::uint32_t>(c.ambient[0] * 255.0f + 0.5f) << 16) |
                                      (static_cast<std::uint32_t>(c.ambient[1] * 255.0f + 0.5f) << 8) |
                                      static_cast<std::uint32_t>(c.ambient[2] * 255.0f + 0.5f));
  Graphics_D3D9_StateCache_SetFogVertexMode(c.fogVertexMode);
  Graphics_D3D9_StateCache_SetFogColor(c.fogColour);
  Graphics_D3D9_StateCache_SetFogStartEnd(c.fogStart, c.fogEnd);
  Graphics_D3D9_StateCache_SetFogDensity(c.fogDensity);
  for (int s = 0; s < kD3D9Stages; ++s)
    Graphics_D3D9_StateCache_SetTextureAddressUVW(c.addressU[s], c.addressV[s], c.addressW[s], s);
  Graphics_D3D9_ResetTexCoordIndices();
  c.forceReissue = 0;
  return Graphics_D3D9_ReapplyAllStates();
}

int Graphics_D3D9_RestoreOrChangeMode(int change, int width, int height, int colorBits, int refreshRate) {
  D3D9PresentRecord& p = P();
  ++p.restores;
  if (p.beforeRestore != nullptr) p.beforeRestore(p.beforeRestoreData);
  const bool shuttingDown = GraphicsSystemFlags.shuttingDown != 0;
  // What the restore puts back once the device is new.
  DeviceRestoreKeep keep;
  keep.Save();

  if (!shuttingDown) Graphics_ReleaseDeviceObjects();
  if (change == 1) {
    // Also the software renderer's default format.
    Graphics_StoreScreenMode(width, height, colorBits, refreshRate);
  } else if (InputDeviceState.started != 0) {
    // The input devices are made again with the display; an input system
    // the program never started stays down.
    EndInputSystem();
    InitInputSystem();
  }
  if (shuttingDown) return 0;

  Graphics_TakeAskedScalingMode();
  // A failed start leaves nothing to rebuild on: the remaining steps are
  // skipped, the rebuild still answers 0, and drawing refuses from then on.
  if (Graphics_D3D9_Start() != 0) return 0;
  Graphics_D3D9_RestoreDeviceObjects();
  // The frames after the rebuild are drawn where the flip shows them from:
  // left to the next flip, the sub back buffer would be made there, empty,
  // after the first frame went into the back buffer, and that frame (or a
  // held screen drawn once) would show black.
  if (Graphics_D3D9_FramesGoThroughSubBackBuffer()) Graphics_D3D9_SetupSubBackBuffer();
  if (MaskScreenState.screenExists != 0) Mask_RecreateScreen();

  // The draw state still names its target, at its face and level: bound
  // again after a mode change as after a restore (as the Direct3D 11
  // rebuild does), or drawing would go to the new device's back buffer.
  keep.PutBackTarget();
  if (change == 0) {
    Graphics_D3D9_ReissueStates();
    Graphics_DeleteInternalGraphs();
    Graphics_ReloadAllGraphs();
  }
  if (p.afterRestore != nullptr) p.afterRestore(p.afterRestoreData);
  Graphics_D3D9_ReapplyAllStates();
  MV1_RecreateAllVertexBuffers(0);
  GraphicsDrawState.dirty = 1;
  if (change == 0) keep.PutBackRest();
  return 0;
}

int Graphics_D3D9_CheckDeviceLost() {
  if (!HasDevice()) return 0;
  Graphics_D3D9_EndSceneIfOpen();
  if (D3D9Dev_IsLost() == 0) return 0;
  // While the display is away a new device cannot be made; once the old
  // one asks to be reset the display is back and the rebuild can run.
  if (D3D9DeviceObjects.device->TestCooperativeLevel() == D3DERR_DEVICENOTRESET)
    Graphics_RestoreOrChangeSystem(0, 0, 0, 0, 0);
  return 1;
}

// ---- Small services ---------------------------------------------------------------------------

int Graphics_D3D9_SetDialogBoxMode(int flag) {
  if (!HasDevice()) return 0;
  Graphics_D3D9_EndSceneIfOpen();
  D3D9Dev_SetDialogBoxMode(flag != 0 ? 1 : 0);
  return 0;
}

// The front end's redraw timer: each tick stops it, and it goes on only
// while the front screen stays the draw target, so leaving the front
// screen ends the repaints at the next tick.
int Graphics_D3D9_StartFlipTimer(int flag) {
  WinAPI_EnsureLoaded();
  if (flag != 0 && WinAPIData.SetTimerFunc != nullptr)
    WinAPIData.SetTimerFunc(GetMainWindowHandle(), 0x7FFF, 32, &FrontScreenRedrawTimerProc);
  return 0;
}

int Graphics_D3D9_CopyRenderSurfaceToTexture(const GraphImageOrig* image, int surface) {
  if (image == nullptr || image->desc.drawable == 0 || image->pieceCount < 1 || image->pieces == nullptr) return 0;
  const auto* set = static_cast<const D3D9TextureSet*>(image->pieces[0].texture);
  if (set == nullptr || set->multisampleTarget == nullptr) return 0;
  IDirect3DSurface9* face = set->surfaces[std::clamp(surface, 0, 5)];
  if (face != nullptr) D3D9Dev_StretchRect(set->multisampleTarget, nullptr, face, nullptr, D3DTEXF_NONE);
  return 0;
}

int Graphics_D3D9_PrimitiveCount(int kind, int vertices) {
  int count = 0;
  switch (kind) {
    case 1: count = vertices; break;
    case 2: count = vertices / 2; break;
    case 3: count = vertices - 1; break;
    case 4: count = vertices / 3; break;
    case 5:
    case 6: count = vertices - 2; break;
    default: count = 0;
  }
  return std::max(0, count);
}


void Graphics_D3D9_PresentResetForTests() {
  Graphics_D3D9_ReleaseSubBackBuffer();
  D3D9Present = D3D9PresentRecord{};
}

}  // namespace GameLib
