// The mask screen on Direct3D 11: a one-channel copy of the CPU mask and a
// render target of the screen's format that masked draws land on. Prepare
// and apply copy rectangles between the real target and the mask screen
// with the back end's copy pass; apply runs it with the mask pixel shader,
// which drops the pixels the mask holds back (or, with a mask graph,
// blends by the graph's channel).
#include <algorithm>

#include "../DxGraphics.h"
#include "../DxGraphicsBackend.h"
#include "../DxHandle.h"
#include "../DxLog.h"
#include "../DxMask.h"
#include "../DxModel.h"
#include "DxGraphicsD3D11.h"
#include "DxGraphicsD3D11Calls.h"
#include "DxGraphicsD3D11Ops.h"
#include "DxGraphicsD3D11ShaderBank.h"
#include "DxGraphicsD3D11StateCache.h"
#include "DxGraphicsD3D11SwapChain.h"
#include "DxGraphicsDeviceMask.h"
#include "DxGraphicsFormatTables.h"
#include "DxGraphicsTextureSets.h"

namespace GameLib {

using namespace standin;

namespace {

// The mask screen is drawn like the screen: 8 bits per channel.
constexpr DXGI_FORMAT kMaskScreenFormat = DXGI_FORMAT_R8G8B8A8_UNORM;

D3D11MaskRecord& M() { return D3D11Mask; }

bool MaskOn() { return MaskScreenState.enabled != 0; }

void Flush() {
  Graphics_D3D11_FlushVertices(-1, 0);
  MV1_FlushQueuedDraw();
}

template <class T, class Release>
void ReleaseSlot(T*& object, Release release) {
  if (object != nullptr) release(object);
  object = nullptr;
}

void ReleaseView(ID3D11ShaderResourceView*& view) { ReleaseSlot(view, D3D11Dev_ReleaseShaderResourceView); }
void ReleaseView(ID3D11RenderTargetView*& view) { ReleaseSlot(view, D3D11Dev_ReleaseRenderTargetView); }
void ReleaseTexture(ID3D11Texture2D*& texture) { ReleaseSlot(texture, D3D11Dev_ReleaseTexture2DDirect); }

// Without the back end's copy pass: a same-size, unshaded copy can still be
// done as a region copy; anything else is refused.
int PlainCopy(ID3D11Texture2D* source, ID3D11ShaderResourceView*, const RECT* sourceRect, ID3D11Texture2D* dest,
              ID3D11RenderTargetView*, const RECT* destRect, int, int alphaBlend, ID3D11VertexShader* vertexShader,
              ID3D11PixelShader* pixelShader, ID3D11Texture2D* second, ID3D11ShaderResourceView*, const RECT*) {
  if (source == nullptr || dest == nullptr || alphaBlend != 0 || vertexShader != nullptr || pixelShader != nullptr ||
      second != nullptr) {
    return -1;
  }
  D3D11_TEXTURE2D_DESC s{};
  D3D11_TEXTURE2D_DESC d{};
  D3D11Tex2D_GetDesc(source, &s);
  D3D11Tex2D_GetDesc(dest, &d);
  RECT from = sourceRect != nullptr ? *sourceRect : RECT{0, 0, static_cast<LONG>(s.Width), static_cast<LONG>(s.Height)};
  const RECT to = destRect != nullptr ? *destRect : RECT{0, 0, static_cast<LONG>(d.Width), static_cast<LONG>(d.Height)};
  if (from.right - from.left != to.right - to.left || from.bottom - from.top != to.bottom - to.top) return -1;
  if (s.Format != d.Format || s.SampleDesc.Count != 1 || d.SampleDesc.Count != 1) return -1;
  // Both rectangles inside their textures.
  if (from.left < 0 || from.top < 0 || to.left < 0 || to.top < 0 || from.right > static_cast<LONG>(s.Width) ||
      from.bottom > static_cast<LONG>(s.Height) || to.right > static_cast<LONG>(d.Width) ||
      to.bottom > static_cast<LONG>(d.Height)) {
    return -1;
  }
  if (from.left >= from.right || from.top >= from.bottom) return 0;
  Graphics_D3D11_FlushVertices(-1, 0);
  const D3D11_BOX box{static_cast<UINT>(from.left), static_cast<UINT>(from.top), 0, static_cast<UINT>(from.right),
                      static_cast<UINT>(from.bottom), 1};
  D3D11Ctx_CopySubresourceRegion(dest, 0, static_cast<UINT>(to.left), static_cast<UINT>(to.top), 0, source, 0, &box);
  return 0;
}

int Copy(ID3D11Texture2D* source, ID3D11ShaderResourceView* sourceView, const RECT* sourceRect, ID3D11Texture2D* dest,
         ID3D11RenderTargetView* destView, const RECT* destRect, int alphaBlend, ID3D11PixelShader* pixelShader,
         ID3D11Texture2D* second, ID3D11ShaderResourceView* secondView, const RECT* secondRect) {
  D3D11MaskCopyFn copy = D3D11MaskSeams.simpleCopy != nullptr ? D3D11MaskSeams.simpleCopy : PlainCopy;
  return copy(source, sourceView, sourceRect, dest, destView, destRect, 0, alphaBlend, nullptr, pixelShader, second,
              secondView, secondRect);
}

// The main output window's back buffer.
int MainBackBuffer(ID3D11Texture2D** texture, ID3D11ShaderResourceView** view, ID3D11RenderTargetView** targetView) {
  for (int i = 0; i < D3D11OutputWindows.count && i < kD3D11OutputWindowCount; ++i) {
    const D3D11OutputWindow& e = D3D11OutputWindows.entries[i];
    if (e.inUse == 0 || e.mainTarget == 0 || e.backBufferRTV == nullptr) continue;
    *texture = e.backBuffer;
    *view = e.backBufferSRV;
    *targetView = e.backBufferRTV;
    return 0;
  }
  return -1;
}

struct Target {
  ID3D11Texture2D* texture = nullptr;
  ID3D11ShaderResourceView* view = nullptr;
  ID3D11RenderTargetView* targetView = nullptr;
};

// The draw-target graph's first texture set and the render-target view of
// slot 0's face and mip level; false when the target is no drawable graph.
bool GraphTarget(int handle, Target* out) {
  if (HandleTypeOf(handle) != HandleType_Graph) return false;
  const GraphHandleData* graph = GetGraphHandleData(handle);
  if (graph == nullptr || graph->image == nullptr || graph->image->pieceCount <= 0) return false;
  const auto* set = static_cast<const D3D11TextureSet*>(graph->image->pieces[0].texture);
  if (set == nullptr || set->targetViews == nullptr) return false;
  const int mips = std::max(1, graph->image->mipLevels);
  const int index = GraphicsDrawState.targetSurface[0] * mips + GraphicsDrawState.targetMip[0];
  if (index < 0 || index >= set->targetViewCount) return false;
  out->texture = set->texture;
  out->view = set->view;
  out->targetView = set->targetViews[index];
  return out->targetView != nullptr;
}

bool ScreenTarget(Target* out) {
  D3D11MaskScreenTargetFn screen =
      D3D11MaskSeams.screenTarget != nullptr ? D3D11MaskSeams.screenTarget : MainBackBuffer;
  return screen(&out->texture, &out->view, &out->targetView) == 0 && out->targetView != nullptr;
}

// A rectangle of the mask screen on the real target: a sub-graph target
// takes it at its place in the parent's texture.
RECT OnRealTarget(const RECT& rect) {
  int x = 0;
  int y = 0;
  Graphics_TargetGraphOrigin(&x, &y);
  return RECT{rect.left + x, rect.top + y, rect.right + x, rect.bottom + y};
}

// What drawing goes to with the mask off: a shadow map, the draw-target
// graph, or the screen.
bool RealTarget(Target* out) {
  const int handle = GraphicsDrawState.drawTarget;
  if (HandleTypeOf(handle) == HandleType_ShadowMap) {
    ShadowMapHandleData* shadow = GetShadowMapHandleData(handle);
    if (shadow != nullptr && D3D11MaskSeams.shadowMapTarget != nullptr &&
        D3D11MaskSeams.shadowMapTarget(shadow, &out->texture, &out->targetView) == 0 && out->targetView != nullptr) {
      return true;
    }
  }
  if (GraphTarget(handle, out)) return true;
  return ScreenTarget(out);
}

int CreateFailed(const char16_t* message) {
  AddLogTextUTF16(message);
  return -1;
}

// Uploads `rect` of the CPU mask (already inside the mask and the texture).
void UploadRect(const RECT& rect) {
  const MaskScreenStateRecord& m = MaskScreenState;
  if (M().imageTexture == nullptr || m.buffer == nullptr || rect.left >= rect.right || rect.top >= rect.bottom) return;
  const D3D11_BOX box{static_cast<UINT>(rect.left), static_cast<UINT>(rect.top), 0, static_cast<UINT>(rect.right),
                      static_cast<UINT>(rect.bottom), 1};
  const std::uint8_t* first = m.buffer + static_cast<std::ptrdiff_t>(rect.top) * m.pitch + rect.left;
  D3D11Ctx_UpdateSubresourceDirect(M().imageTexture, 0, &box, first, static_cast<UINT>(m.pitch), 0);
}

// The part of the CPU mask the texture holds.
RECT UploadBounds() {
  return RECT{0, 0, std::min(MaskScreenState.width, M().width), std::min(MaskScreenState.height, M().height)};
}

void ReleaseOldScreen() {
  D3D11MaskRecord& m = M();
  ReleaseView(m.oldScreenTargetView);
  ReleaseView(m.oldScreenView);
  ReleaseTexture(m.oldScreenTexture);
}

// Binds the real target in place of a mask screen that goes away.
void UnbindScreen(ID3D11RenderTargetView* view) {
  if (view == nullptr) return;
  for (int slot = 1; slot < kD3D11RenderTargets; ++slot) {
    if (D3D11StateCache.renderTargetView[slot] == view) Graphics_D3D11_StateCache_SetRenderTarget(nullptr, nullptr, slot);
  }
  if (D3D11StateCache.renderTargetView[0] != view) return;
  Target real;
  if (RealTarget(&real)) {
    Graphics_D3D11_StateCache_SetRenderTarget(real.texture, real.targetView, 0);
  } else {
    Graphics_D3D11_StateCache_SetRenderTarget(nullptr, nullptr, 0);
  }
}

}  // namespace

int Graphics_D3D11_Mask_CreateTextures(int width, int height) {
  if (!Graphics_D3D11_HasDevice()) return -1;
  if (D3D11FormatTable.color[49] == DXGI_FORMAT_UNKNOWN) {
    return CreateFailed(u"マスク描画用カラーバッファで使用できるテクスチャフォーマットがありませんでした\n");
  }
  if (D3D11FormatTable.color[50] == DXGI_FORMAT_UNKNOWN) {
    return CreateFailed(u"マスク描画用アルファチャンネルバッファで使用できるテクスチャフォーマットがありませんでした\n");
  }
  if (width <= 0 || height <= 0) return -1;
  D3D11MaskRecord& m = M();
  m.width = width;
  m.height = height;

  if (m.imageTexture == nullptr) {
    D3D11_TEXTURE2D_DESC desc{};
    desc.Width = static_cast<UINT>(width);
    desc.Height = static_cast<UINT>(height);
    desc.MipLevels = 1;
    desc.ArraySize = 1;
    desc.Format = D3D11FormatTable.color[50];
    desc.SampleDesc = {1, 0};
    desc.Usage = D3D11_USAGE_DEFAULT;
    desc.BindFlags = D3D11_BIND_SHADER_RESOURCE;
    if (D3D11Dev_CreateTexture2DDirect(&desc, nullptr, &m.imageTexture) != S_OK) {
      m.imageTexture = nullptr;
      return CreateFailed(u"マスクイメージ用テクスチャの作成に失敗しました\n");
    }
    D3D11_SHADER_RESOURCE_VIEW_DESC view{};
    view.Format = desc.Format;
    view.ViewDimension = D3D11_VIEW_DIMENSION_TEXTURE2D;
    view.Range.MipLevels = 1;
    if (D3D11Dev_CreateShaderResourceViewDirect(m.imageTexture, &view, &m.imageView) != S_OK) {
      m.imageView = nullptr;
      return CreateFailed(u"マスクイメージテクスチャ用シェーダーリソースビューの作成に失敗しました\n");
    }
    UploadRect(UploadBounds());
  }

  if (m.screenTexture != nullptr) return 0;
  D3D11_TEXTURE2D_DESC desc{};
  desc.Width = static_cast<UINT>(width);
  desc.Height = static_cast<UINT>(height);
  desc.MipLevels = 1;
  desc.ArraySize = 1;
  desc.Format = kMaskScreenFormat;
  desc.SampleDesc = {1, 0};
  desc.Usage = D3D11_USAGE_DEFAULT;
  desc.BindFlags = D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_RENDER_TARGET;
  if (D3D11Dev_CreateTexture2DDirect(&desc, nullptr, &m.screenTexture) != S_OK) {
    m.screenTexture = nullptr;
    return CreateFailed(u"マスク用スクリーンテクスチャの作成に失敗しました\n");
  }
  D3D11_SHADER_RESOURCE_VIEW_DESC view{};
  view.Format = desc.Format;
  view.ViewDimension = D3D11_VIEW_DIMENSION_TEXTURE2D;
  view.Range.MipLevels = 1;
  if (D3D11Dev_CreateShaderResourceViewDirect(m.screenTexture, &view, &m.screenView) != S_OK) {
    m.screenView = nullptr;
    return CreateFailed(u"マスクスクリーンテクスチャ用シェーダーリソースビューの作成に失敗しました\n");
  }
  D3D11_RENDER_TARGET_VIEW_DESC target{};
  target.Format = desc.Format;
  target.ViewDimension = D3D11_VIEW_DIMENSION_TEXTURE2D;
  if (D3D11Dev_CreateRenderTargetViewDirect(m.screenTexture, &target, &m.screenTargetView) != S_OK) {
    m.screenTargetView = nullptr;
    return CreateFailed(u"マスクスクリーンテクスチャ用レンダーターゲットビューの作成に失敗しました\n");
  }
  return 0;
}

int Graphics_D3D11_Mask_KeepForResize() {
  D3D11MaskRecord& m = M();
  if (Graphics_D3D11_HasDevice()) Flush();
  // A growth that never completed leaves an older screen behind: it has
  // nothing the current one lacks.
  ReleaseOldScreen();
  m.oldScreenTexture = m.screenTexture;
  m.oldScreenView = m.screenView;
  m.oldScreenTargetView = m.screenTargetView;
  m.screenTexture = nullptr;
  m.screenView = nullptr;
  m.screenTargetView = nullptr;
  ReleaseView(m.imageView);
  ReleaseTexture(m.imageTexture);
  return 0;
}

int Graphics_D3D11_Mask_CopyAfterResize(int oldWidth, int oldHeight) {
  D3D11MaskRecord& m = M();
  RECT kept{0, 0, oldWidth, oldHeight};
  ClipRect(&kept, UploadBounds());
  UploadRect(kept);
  int result = 0;
  if (m.oldScreenTexture != nullptr && m.screenTexture != nullptr) {
    RECT area{0, 0, oldWidth, oldHeight};
    ClipRect(&area, RECT{0, 0, m.width, m.height});
    if (area.left < area.right && area.top < area.bottom &&
        Copy(m.oldScreenTexture, m.oldScreenView, &area, m.screenTexture, m.screenTargetView, &area, 0, nullptr,
             nullptr, nullptr, nullptr) < 0) {
      result = -1;
    }
  }
  if (m.oldScreenTargetView != nullptr) {
    for (int slot = 0; slot < kD3D11RenderTargets; ++slot) {
      if (D3D11StateCache.renderTargetView[slot] != m.oldScreenTargetView) continue;
      Graphics_D3D11_StateCache_SetRenderTarget(m.screenTexture, m.screenTargetView, slot);
    }
  }
  if (m.realTargetView == m.oldScreenTargetView) m.realTargetView = nullptr;
  ReleaseOldScreen();
  return result;
}

int Graphics_D3D11_Mask_Prepare(const RECT& rect) {
  D3D11MaskRecord& m = M();
  if (!MaskOn() || m.screenTexture == nullptr) return 0;
  Target real;
  if (!RealTarget(&real)) return -1;
  m.realTexture = real.texture;
  m.realView = real.view;
  m.realTargetView = real.targetView;
  if (rect.left >= rect.right || rect.top >= rect.bottom) return 0;
  const RECT from = OnRealTarget(rect);
  return Copy(real.texture, real.view, &from, m.screenTexture, m.screenTargetView, &rect, 0, nullptr, nullptr, nullptr,
              nullptr);
}

int Graphics_D3D11_Mask_Apply(const RECT& rect) {
  D3D11MaskRecord& m = M();
  if (!MaskOn() || m.screenTexture == nullptr) return 0;
  DeviceMaskSettingsRecord& s = DeviceMaskSettings;
  ID3D11PixelShader* shader = nullptr;
  ID3D11Texture2D* second = nullptr;
  ID3D11ShaderResourceView* secondView = nullptr;
  int blend = 0;
  const GraphHandleData* graph = s.maskGraph != 0 ? GetGraphHandleData(s.maskGraph) : nullptr;
  if (s.maskGraph != 0 && graph == nullptr) s.maskGraph = 0;
  const D3D11TextureSet* set = nullptr;
  if (graph != nullptr && graph->image != nullptr && graph->image->pieceCount > 0) {
    set = static_cast<const D3D11TextureSet*>(graph->image->pieces[0].texture);
  }
  if (graph != nullptr) {
    if (set == nullptr) return -1;
    const int channel = std::clamp(s.maskGraphChannel, 0, 3);
    shader = s.reverse != 0 ? D3D11ShaderObjects.inverseMaskChannelPS[channel] : D3D11ShaderObjects.maskChannelPS[channel];
    second = set->texture;
    secondView = set->view;
    blend = 1;
  } else {
    shader = s.reverse != 0 ? D3D11ShaderObjects.inverseMaskPS[0] : D3D11ShaderObjects.maskPS[0];
    second = m.imageTexture;
    secondView = m.imageView;
  }
  // Without the mask shader the copy would let every pixel through.
  if (shader == nullptr || secondView == nullptr) return -1;
  if (m.realTargetView == nullptr) {
    Target real;
    if (!RealTarget(&real)) return -1;
    m.realTexture = real.texture;
    m.realView = real.view;
    m.realTargetView = real.targetView;
  }
  if (rect.left >= rect.right || rect.top >= rect.bottom) return 0;
  const RECT to = OnRealTarget(rect);
  return Copy(m.screenTexture, m.screenView, &rect, m.realTexture, m.realTargetView, &to, blend, shader, second,
              secondView, &rect);
}

int Graphics_D3D11_Mask_FillImage(int) {
  UploadRect(UploadBounds());
  return 0;
}

int Graphics_D3D11_Mask_Redirect() {
  if (!Graphics_D3D11_HasDevice()) return -1;
  Flush();
  ID3D11Texture2D* texture = nullptr;
  ID3D11RenderTargetView* view = nullptr;
  Target real;
  const bool redirected = Graphics_D3D11_Mask_RedirectTarget(&texture, &view);
  if (redirected) {
    Graphics_D3D11_StateCache_SetRenderTarget(texture, view, 0);
  } else if (RealTarget(&real)) {
    Graphics_D3D11_StateCache_SetRenderTarget(real.texture, real.targetView, 0);
  }
  Graphics_ApplyDepthTarget();
  // The mask screen is as large as the largest target so far: a smaller
  // graph target's depth buffer does not fit it, and a device binds no
  // targets of different sizes, which would leave the draws on the graph
  // itself, past the mask. The 2-D draws through the mask go without depth.
  const D3D11StateCacheRecord& cache = D3D11StateCache;
  if (redirected && cache.depthTexture != nullptr &&
      (cache.depthTextureDesc.Width != cache.renderTargetDesc[0].Width ||
       cache.depthTextureDesc.Height != cache.renderTargetDesc[0].Height)) {
    Graphics_D3D11_StateCache_SetDepthStencilView(nullptr, nullptr);
  }
  const std::int32_t force = D3D11StateCache.forceReissue;
  D3D11StateCache.forceReissue = 1;
  Graphics_D3D11_StateCache_SetViewport(Graphics_D3D11_DrawAreaViewport());
  D3D11StateCache.forceReissue = force;
  return 0;
}

// Clipped to the draw area, as the Direct3D 9 upload is, and to the mask,
// so that the CPU image is never read outside its rows.
int Graphics_D3D11_Mask_UploadImage(const RECT& rect) {
  RECT r = rect;
  ClipRect(&r, GraphicsDrawState.drawRegion);
  ClipRect(&r, UploadBounds());
  if (r.left >= r.right || r.top >= r.bottom) return 0;
  UploadRect(r);
  return 0;
}

int Graphics_D3D11_Mask_ReleaseTextures() {
  D3D11MaskRecord& m = M();
  if (Graphics_D3D11_HasDevice()) {
    Flush();
    UnbindScreen(m.screenTargetView);
    UnbindScreen(m.oldScreenTargetView);
  }
  ReleaseView(m.screenTargetView);
  ReleaseView(m.screenView);
  ReleaseTexture(m.screenTexture);
  ReleaseView(m.imageView);
  ReleaseTexture(m.imageTexture);
  ReleaseOldScreen();
  m.realTexture = nullptr;
  m.realView = nullptr;
  m.realTargetView = nullptr;
  return 0;
}

bool Graphics_D3D11_Mask_RedirectTarget(ID3D11Texture2D** texture, ID3D11RenderTargetView** targetView) {
  if (!MaskOn() || M().screenTargetView == nullptr) return false;
  *texture = M().screenTexture;
  *targetView = M().screenTargetView;
  return true;
}

bool Graphics_D3D11_Mask_RealTarget(ID3D11Texture2D** texture, ID3D11RenderTargetView** targetView) {
  Target real;
  if (!RealTarget(&real)) return false;
  *texture = real.texture;
  *targetView = real.targetView;
  return true;
}

void Graphics_DeviceMask_ResetForTests() {
  // Only the objects: the state caches are reset on their own.
  D3D11MaskRecord& m = M();
  ReleaseView(m.screenTargetView);
  ReleaseView(m.screenView);
  ReleaseTexture(m.screenTexture);
  ReleaseView(m.imageView);
  ReleaseTexture(m.imageTexture);
  ReleaseOldScreen();
  Graphics_D3D9_Mask_ReleaseObjectsForTests();
  D3D11Mask = D3D11MaskRecord{};
  D3D11MaskSeams = D3D11MaskSeamsRecord{};
  D3D9Mask = D3D9MaskRecord{};
  D3D9MaskSeams = D3D9MaskSeamsRecord{};
  DeviceMaskSettings = DeviceMaskSettingsRecord{};
}

}  // namespace GameLib
