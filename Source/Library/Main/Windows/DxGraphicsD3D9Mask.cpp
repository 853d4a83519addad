// The mask screen on Direct3D 9. This device is given power-of-two
// textures, so both mask textures are rounded up and only their top-left
// part is in use. Each mask byte is kept as the alpha of its texel in the
// image texture; apply draws one quad onto the real target that takes its
// colour from the mask screen (stage 0) and its alpha from the mask (stage
// 1), and the alpha test (or, with a mask graph, alpha blending) keeps or
// drops each pixel.
#include <algorithm>
#include <cstring>
#include <initializer_list>

#include "../DxGraphics.h"
#include "../DxGraphicsBackend.h"
#include "../DxGraphicsSystem.h"
#include "../DxHandle.h"
#include "../DxLog.h"
#include "../DxMask.h"
#include "../DxModel.h"
#include "DxGraphicsD3D9.h"
#include "DxGraphicsD3D9Ops.h"
#include "DxGraphicsD3D9Shader.h"
#include "DxGraphicsDeviceMask.h"
#include "DxGraphicsFormatTables.h"
#include "DxGraphicsImageTransfer.h"
#include "DxGraphicsTextureSets.h"

namespace GameLib {

using namespace standin;

namespace {

D3D9MaskRecord& M() { return D3D9Mask; }

bool MaskOn() { return MaskScreenState.enabled != 0; }

void Flush() {
  Graphics_D3D9_FlushVertices(0);
  MV1_FlushQueuedDraw();
}

template <class T>
void Release(T*& object) {
  if (object != nullptr) D3D9_ReleaseObject(object, 0);
  object = nullptr;
}

// Bytes per texel of the mask image formats, and where the alpha byte sits;
// 0 for a format the mask code does not write.
int TexelBytes(D3DFORMAT format) {
  if (format == D3DFMT_A8R8G8B8) return 4;
  if (format == D3DFMT_A1R5G5B5 || format == D3DFMT_A4R4G4B4) return 2;
  return 0;
}

D3DFORMAT ImageFormat() { return D3D9FormatTable.color[50]; }

D3DFORMAT ScreenFormat() {
  return D3D9FormatTable.screen != D3DFMT_UNKNOWN ? D3D9FormatTable.screen : D3D9FormatTable.color[49];
}

int CreateFailed(const char16_t* message) {
  AddLogTextUTF16(message);
  return -1;
}

// Copies `rect` of the CPU mask (already inside the mask and the texture)
// into the alpha bytes of the mask image texture. -1 when it cannot be
// locked.
int UploadRect(const RECT& rect) {
  const MaskScreenStateRecord& m = MaskScreenState;
  const int bytes = TexelBytes(ImageFormat());
  if (M().imageTexture == nullptr || m.buffer == nullptr || bytes == 0) return 0;
  if (rect.left >= rect.right || rect.top >= rect.bottom) return 0;
  D3DLOCKED_RECT locked{};
  if (D3D9Tex_LockRect(M().imageTexture, 0, &locked, &rect, 0, 0) != D3D_OK) return -1;
  const int alpha = bytes - 1;
  for (int y = rect.top; y < rect.bottom; ++y) {
    const std::uint8_t* source = m.buffer + static_cast<std::ptrdiff_t>(y) * m.pitch + rect.left;
    auto* row = static_cast<std::uint8_t*>(locked.pBits) + static_cast<std::ptrdiff_t>(y - rect.top) * locked.Pitch;
    for (int x = 0; x < rect.right - rect.left; ++x) row[x * bytes + alpha] = source[x];
  }
  D3D9Tex_UnlockRect(M().imageTexture, 0, 0);
  return 0;
}

// The part of the CPU mask the texture holds.
RECT UploadBounds() {
  return RECT{0, 0, std::min(MaskScreenState.width, M().textureWidth),
              std::min(MaskScreenState.height, M().textureHeight)};
}

// Writes `value` into every byte of the top-left `width` x `height` texels
// of the mask image texture; false when it cannot be locked.
bool FillImageTexture(int width, int height, std::uint8_t value) {
  const int bytes = TexelBytes(ImageFormat());
  if (M().imageTexture == nullptr || bytes == 0) return true;
  width = std::min(width, M().textureWidth);
  height = std::min(height, M().textureHeight);
  if (width <= 0 || height <= 0) return true;
  D3DLOCKED_RECT locked{};
  if (D3D9Tex_LockRect(M().imageTexture, 0, &locked, nullptr, 0, 0) != D3D_OK) return false;
  for (int y = 0; y < height; ++y) {
    std::memset(static_cast<std::uint8_t*>(locked.pBits) + static_cast<std::ptrdiff_t>(y) * locked.Pitch, value,
                static_cast<std::size_t>(width) * static_cast<std::size_t>(bytes));
  }
  D3D9Tex_UnlockRect(M().imageTexture, 0, 0);
  return true;
}

// The draw-target graph's surface of slot 0's face and mip level (at level
// 0 its multisampled render surface when `drawing` and it has one); null
// when the target is no graph.
IDirect3DSurface9* GraphSurface(int handle, bool drawing) {
  if (HandleTypeOf(handle) != HandleType_Graph) return nullptr;
  const GraphHandleData* graph = GetGraphHandleData(handle);
  if (graph == nullptr || graph->image == nullptr || graph->image->pieceCount <= 0) return nullptr;
  auto* set = static_cast<D3D9TextureSet*>(graph->image->pieces[0].texture);
  if (set == nullptr) return nullptr;
  const int mip = GraphicsDrawState.targetMip[0];
  if (drawing && mip == 0 && set->multisampleTarget != nullptr) return set->multisampleTarget;
  const int face = GraphicsDrawState.targetSurface[0];
  if (face < 0 || face >= 6) return nullptr;
  return mip == 0 ? set->surfaces[face] : Graphics_D3D9_PieceSurface(set, *graph->image, face, mip);
}

IDirect3DSurface9* ScreenSurface() {
  return D3D9Present.subSurface != nullptr ? D3D9Present.subSurface : D3D9Device.backBuffer;
}

// What drawing goes to with the mask off.
IDirect3DSurface9* RealSurface(bool drawing) {
  const int handle = GraphicsDrawState.drawTarget;
  if (drawing && HandleTypeOf(handle) == HandleType_ShadowMap && D3D9MaskSeams.shadowMapSurface != nullptr) {
    if (ShadowMapHandleData* shadow = GetShadowMapHandleData(handle)) {
      if (IDirect3DSurface9* surface = D3D9MaskSeams.shadowMapSurface(shadow)) return surface;
    }
  }
  if (IDirect3DSurface9* surface = GraphSurface(handle, drawing)) return surface;
  return ScreenSurface();
}

// A rectangle of the mask screen on the real target: a sub-graph target
// takes it at its place in the parent's surface.
RECT OnRealTarget(const RECT& rect) {
  int x = 0;
  int y = 0;
  Graphics_TargetGraphOrigin(&x, &y);
  return RECT{rect.left + x, rect.top + y, rect.right + x, rect.bottom + y};
}

void SetViewportToDrawArea(bool force) {
  const RECT area = Graphics_D3D9_OnRenderSurface(GraphicsDrawState.drawRegion);
  const std::int32_t old = D3D9StateCache.forceReissue;
  if (force) D3D9StateCache.forceReissue = 1;
  Graphics_D3D9_StateCache_SetViewportRect(area.left, area.top, area.right, area.bottom);
  // The scissor cuts pre-transformed drawing there too.
  Graphics_D3D9_StateCache_SetScissorRect(area);
  D3D9StateCache.forceReissue = old;
}

void BeginSceneIfClosed() {
  if (D3D9StateCache.inScene == 0 && D3D9Dev_BeginScene() == D3D_OK) D3D9StateCache.inScene = 1;
}

// The pre-transformed vertex of the apply quad: two texture-coordinate
// sets, one for the mask screen and one for the mask.
struct MaskVertex {
  float x, y, z, rhw;
  D3DCOLOR diffuse, specular;
  float u0, v0, u1, v1;
};
static_assert(sizeof(MaskVertex) == 40);
constexpr DWORD kMaskVertexFVF = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX2;
static_assert(kMaskVertexFVF == 0x2C4);

D3D9StageSetup Stage(IDirect3DBaseTexture9* texture, int coords, DWORD colorOp, DWORD colorArg1, DWORD alphaOp,
                     DWORD alphaArg1, DWORD alphaArg2 = static_cast<DWORD>(-1)) {
  D3D9StageSetup s;
  s.texture = texture;
  s.texCoordIndex = coords;
  s.colorOp = static_cast<std::int16_t>(colorOp);
  s.colorArg1 = static_cast<std::int16_t>(colorArg1);
  s.alphaOp = static_cast<std::int16_t>(alphaOp);
  s.alphaArg1 = static_cast<std::int16_t>(alphaArg1);
  s.alphaArg2 = static_cast<std::int16_t>(alphaArg2);
  return s;
}

// Takes the textures out of the stages that still hold them (the apply
// binds them to stages 0 and 1), so that releasing them frees them.
void UnbindTextures(std::initializer_list<IDirect3DTexture9*> textures) {
  for (int stage = 0; stage < 2; ++stage) {
    IDirect3DBaseTexture9* bound = D3D9StateCache.stage[stage].texture;
    if (bound == nullptr) continue;
    for (IDirect3DTexture9* texture : textures) {
      if (texture == nullptr || bound != texture) continue;
      Flush();
      D3D9Dev_SetTexture(static_cast<DWORD>(stage), nullptr);
      D3D9Dev_SetTexture(D3DVERTEXTEXTURESAMPLER0 + static_cast<DWORD>(stage), nullptr);
      D3D9StateCache.stage[stage].texture = nullptr;
      break;
    }
  }
}

}  // namespace

int Graphics_D3D9_Mask_CreateTextures(int width, int height) {
  if (!D3D9_HasDevice()) return -1;
  if (D3D9FormatTable.color[49] == D3DFMT_UNKNOWN) {
    return CreateFailed(u"マスク描画用カラーバッファで使用できるテクスチャフォーマットがありませんでした\n");
  }
  if (ImageFormat() == D3DFMT_UNKNOWN) {
    return CreateFailed(u"マスク描画用アルファチャンネルバッファで使用できるテクスチャフォーマットがありませんでした\n");
  }
  if (width <= 0 || height <= 0) return -1;
  D3D9MaskRecord& m = M();
  m.textureWidth = SmallestPowerOfTwoAtLeast(width);
  m.textureHeight = SmallestPowerOfTwoAtLeast(height);
  const UINT w = static_cast<UINT>(m.textureWidth);
  const UINT h = static_cast<UINT>(m.textureHeight);
  if (m.imageTexture == nullptr) {
    if (D3D9Dev_CreateTextureDirect(w, h, 1, D3DUSAGE_DYNAMIC, ImageFormat(), D3DPOOL_DEFAULT, &m.imageTexture,
                                    nullptr) != D3D_OK) {
      m.imageTexture = nullptr;
      return CreateFailed(u"マスク用イメージテクスチャの作成に失敗しました\n");
    }
    // A texture that cannot be locked stays as the device made it. The
    // mask buffer, which outlives a reset of the device, is its content.
    FillImageTexture(m.textureWidth, m.textureHeight, 0);
    UploadRect(UploadBounds());
  }
  if (m.screenTexture == nullptr) {
    if (D3D9Dev_CreateTextureDirect(w, h, 1, D3DUSAGE_RENDERTARGET, ScreenFormat(), D3DPOOL_DEFAULT,
                                    &m.screenTexture, nullptr) != D3D_OK) {
      m.screenTexture = nullptr;
      return CreateFailed(u"マスク用スクリーンテクスチャの作成に失敗しました\n");
    }
  }
  if (m.screenSurface == nullptr && D3D9Tex_GetSurfaceLevelDirect(m.screenTexture, 0, &m.screenSurface) != D3D_OK) {
    m.screenSurface = nullptr;
    return -1;
  }
  return 0;
}

int Graphics_D3D9_Mask_KeepForResize() {
  D3D9MaskRecord& m = M();
  if (D3D9_HasDevice()) Flush();
  Release(m.oldScreenSurface);
  Release(m.oldScreenTexture);
  Release(m.oldImageTexture);
  m.oldImageTexture = m.imageTexture;
  m.oldScreenTexture = m.screenTexture;
  m.oldScreenSurface = m.screenSurface;
  m.imageTexture = nullptr;
  m.screenTexture = nullptr;
  m.screenSurface = nullptr;
  return 0;
}

int Graphics_D3D9_Mask_CopyAfterResize(int oldWidth, int oldHeight) {
  D3D9MaskRecord& m = M();
  RECT kept{0, 0, oldWidth, oldHeight};
  ClipRect(&kept, UploadBounds());
  int result = UploadRect(kept);
  if (m.oldScreenSurface != nullptr && m.screenSurface != nullptr && D3D9_HasDevice()) {
    D3DSURFACE_DESC old{};
    D3D9Surface_GetDesc(m.oldScreenSurface, &old);
    RECT area{0, 0, oldWidth, oldHeight};
    ClipRect(&area, RECT{0, 0, std::min<LONG>(static_cast<LONG>(old.Width), m.textureWidth),
                         std::min<LONG>(static_cast<LONG>(old.Height), m.textureHeight)});
    if (area.left < area.right && area.top < area.bottom) {
      Flush();
      Graphics_D3D9_EndSceneIfOpen();
      if (D3D9Dev_StretchRect(m.oldScreenSurface, &area, m.screenSurface, &area, D3DTEXF_NONE) != D3D_OK) result = -1;
    }
    for (int slot = 0; slot < 8; ++slot) {
      if (D3D9StateCache.renderTarget[slot] == m.oldScreenSurface) {
        Graphics_D3D9_StateCache_SetRenderTarget(m.screenSurface, slot);
      }
    }
  }
  if (m.maskSurface == m.oldScreenSurface) m.maskSurface = nullptr;
  if (D3D9_HasDevice()) UnbindTextures({m.oldScreenTexture, m.oldImageTexture});
  Release(m.oldScreenSurface);
  Release(m.oldScreenTexture);
  Release(m.oldImageTexture);
  return result;
}

int Graphics_D3D9_Mask_Prepare(const RECT& rect) {
  D3D9MaskRecord& m = M();
  if (!MaskOn() || m.screenSurface == nullptr || !D3D9_HasDevice()) return 0;
  m.realSurface = RealSurface(false);
  m.maskSurface = m.screenSurface;
  if (m.realSurface == nullptr) return -1;
  if (rect.left >= rect.right || rect.top >= rect.bottom) return 0;
  Flush();
  Graphics_D3D9_EndSceneIfOpen();
  const RECT from = OnRealTarget(rect);
  return D3D9Dev_StretchRect(m.realSurface, &from, m.screenSurface, &rect, D3DTEXF_NONE) == D3D_OK ? 0 : -1;
}

int Graphics_D3D9_Mask_Apply(const RECT& rect) {
  D3D9MaskRecord& m = M();
  if (!MaskOn() || m.screenSurface == nullptr || !D3D9_HasDevice()) return 0;
  DeviceMaskSettingsRecord& s = DeviceMaskSettings;
  const GraphHandleData* graph = s.maskGraph != 0 ? GetGraphHandleData(s.maskGraph) : nullptr;
  if (s.maskGraph != 0 && graph == nullptr) s.maskGraph = 0;
  IDirect3DBaseTexture9* maskTexture = m.imageTexture;
  float maskWidth = static_cast<float>(m.textureWidth);
  float maskHeight = static_cast<float>(m.textureHeight);
  if (graph != nullptr) {
    if (graph->image == nullptr || graph->image->pieceCount <= 0) return -1;
    const GraphTexturePiece& piece = graph->image->pieces[0];
    const auto* set = static_cast<const D3D9TextureSet*>(piece.texture);
    if (set == nullptr || set->texture == nullptr) return -1;
    maskTexture = set->texture;
    maskWidth = static_cast<float>(piece.textureWidth);
    maskHeight = static_cast<float>(piece.textureHeight);
  }
  if (maskTexture == nullptr || maskWidth <= 0 || maskHeight <= 0) return -1;
  if (rect.left >= rect.right || rect.top >= rect.bottom) return 0;
  IDirect3DSurface9* real = m.realSurface != nullptr ? m.realSurface : RealSurface(false);
  IDirect3DSurface9* mask = m.maskSurface != nullptr ? m.maskSurface : m.screenSurface;
  if (real == nullptr) return -1;

  Flush();
  Graphics_D3D9_StateCache_SetRenderTarget(real, 0);
  // The draw area on the real target (a sub-graph's place in its parent),
  // set before the scene opens: a change of it ends an open scene.
  const RECT area = OnRealTarget(GraphicsDrawState.drawRegion);
  Graphics_D3D9_StateCache_SetViewportRect(area.left, area.top, area.right, area.bottom);
  Graphics_D3D9_StateCache_SetScissorRect(area);
  const float moveX = static_cast<float>(area.left - GraphicsDrawState.drawRegion.left);
  const float moveY = static_cast<float>(area.top - GraphicsDrawState.drawRegion.top);
  BeginSceneIfClosed();
  const std::int32_t depth = D3D9StateCache.zEnable;
  Graphics_D3D9_StateCache_SetDepthEnable(0);
  Graphics_D3D9_StateCache_ResetVertexShader(0);
  Graphics_D3D9_StateCache_ResetPixelShader(0);
  Graphics_D3D9_StateCache_SetVertexBuffer(nullptr, 0);
  Graphics_D3D9_StateCache_SetIndexBuffer(nullptr);

  D3D9BlendDescription d;
  d.blend.textureFactor = 0xFFFFFFFFu;
  d.blend.stageCount = 3;
  d.blend.srcBlendAlpha = d.blend.destBlendAlpha = d.blend.blendOpAlpha = -1;
  d.blend.separateAlphaBlendEnable = -1;
  if (graph == nullptr) {
    d.blend.alphaTestEnable = 1;
    d.blend.alphaRef = 0;
    d.blend.alphaFunc = static_cast<std::int32_t>(s.reverse != 0 ? D3DCMP_NOTEQUAL : D3DCMP_EQUAL);
    d.blend.alphaBlendEnable = 0;
    d.blend.srcBlend = d.blend.destBlend = d.blend.blendOp = -1;
  } else {
    d.blend.alphaTestEnable = 0;
    d.blend.alphaRef = -1;
    d.blend.alphaFunc = -1;
    d.blend.alphaBlendEnable = 1;
    d.blend.srcBlend = static_cast<std::int32_t>(D3DBLEND_SRCALPHA);
    d.blend.destBlend = static_cast<std::int32_t>(D3DBLEND_INVSRCALPHA);
    d.blend.blendOp = static_cast<std::int32_t>(D3DBLENDOP_ADD);
  }
  d.stages[0] = Stage(m.screenTexture, 0, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTOP_SELECTARG1, D3DTA_CURRENT);
  // With a mask graph the graph's alpha is what lets drawing through, so
  // the plain reading takes one minus it.
  d.stages[1] = graph != nullptr && s.reverse == 0
                    ? Stage(maskTexture, 1, D3DTOP_SELECTARG1, D3DTA_CURRENT, D3DTOP_SUBTRACT, D3DTA_TFACTOR,
                            D3DTA_TEXTURE)
                    : Stage(maskTexture, 1, D3DTOP_SELECTARG1, D3DTA_CURRENT, D3DTOP_SELECTARG1, D3DTA_TEXTURE);
  d.stages[2] = Stage(nullptr, 2, D3DTOP_DISABLE, static_cast<DWORD>(-1), D3DTOP_DISABLE, static_cast<DWORD>(-1));
  Graphics_D3D9_StateCache_SetCustomBlend(d, 0);
  // The colour channels of a mask graph are read by the per-channel
  // shaders; its alpha channel by the stages above.
  const int channel = std::clamp(s.maskGraphChannel, 0, 3);
  if (graph != nullptr && channel != 0 && Graphics_D3D9_ShadersUsable()) {
    IDirect3DPixelShader9* shader =
        s.reverse != 0 ? D3D9ShaderObjects.inverseMaskChannelPS[channel] : D3D9ShaderObjects.maskChannelPS[channel];
    if (shader != nullptr) Graphics_D3D9_StateCache_SetPixelShader(shader, 0);
  }

  const float corners[4][2] = {{static_cast<float>(rect.left), static_cast<float>(rect.top)},
                               {static_cast<float>(rect.right), static_cast<float>(rect.top)},
                               {static_cast<float>(rect.left), static_cast<float>(rect.bottom)},
                               {static_cast<float>(rect.right), static_cast<float>(rect.bottom)}};
  const float screenWidth = static_cast<float>(m.textureWidth);
  const float screenHeight = static_cast<float>(m.textureHeight);
  MaskVertex quad[4];
  for (int i = 0; i < 4; ++i) {
    const float x = corners[i][0];
    const float y = corners[i][1];
    quad[i] = MaskVertex{x + moveX - 0.5f, y + moveY - 0.5f, 0.0f,          1.0f,          0xFFFFFFFFu, 0u,
                         x / screenWidth,  y / screenHeight, x / maskWidth, y / maskHeight};
  }
  Graphics_D3D9_StateCache_SetFVF(kMaskVertexFVF);
  const int result = D3D9Dev_DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(MaskVertex)) == D3D_OK ? 0 : -1;
  ++D3D9VertexBatch.drawCalls;
  ++GraphicsSystemFlags.frameDrawCalls;

  D3D9Dev_EndScene();
  D3D9StateCache.inScene = 0;
  BeginSceneIfClosed();
  Graphics_D3D9_StateCache_SetDepthEnable(depth);
  Graphics_D3D9_StateCache_SetRenderTarget(mask, 0);
  SetViewportToDrawArea(false);
  return result;
}

int Graphics_D3D9_Mask_FillImage(int value) {
  // The texture is filled where the clear filled the mask buffer: the rows
  // the draw target shows across the whole mask, however large the target
  // is. A texture that cannot be locked is left as it is.
  FillImageTexture(MaskScreenState.width, Mask_ClearedRows(), value != 0 ? 0xFF : 0);
  return 0;
}

int Graphics_D3D9_Mask_Redirect() {
  if (!D3D9_HasDevice()) return -1;
  Flush();
  IDirect3DSurface9* surface = Graphics_D3D9_Mask_RedirectSurface();
  if (surface == nullptr) surface = RealSurface(true);
  if (surface != nullptr) Graphics_D3D9_StateCache_SetRenderTarget(surface, 0);
  Graphics_ApplyDepthTarget();
  SetViewportToDrawArea(true);
  return 0;
}

int Graphics_D3D9_Mask_UploadImage(const RECT& rect) {
  RECT r = rect;
  ClipRect(&r, GraphicsDrawState.drawRegion);
  ClipRect(&r, UploadBounds());
  if (r.left >= r.right || r.top >= r.bottom) return 0;
  return UploadRect(r);
}

int Graphics_D3D9_Mask_ReleaseTextures() {
  D3D9MaskRecord& m = M();
  if (D3D9_HasDevice()) {
    Flush();
    for (IDirect3DSurface9* surface : {m.screenSurface, m.oldScreenSurface}) {
      if (surface == nullptr) continue;
      for (int slot = 7; slot >= 0; --slot) {
        if (D3D9StateCache.renderTarget[slot] != surface) continue;
        Graphics_D3D9_StateCache_SetRenderTarget(slot == 0 ? RealSurface(true) : nullptr, slot);
      }
    }
    UnbindTextures({m.screenTexture, m.imageTexture, m.oldScreenTexture, m.oldImageTexture});
  }
  Release(m.imageTexture);
  Release(m.screenSurface);
  Release(m.screenTexture);
  Release(m.oldScreenSurface);
  Release(m.oldScreenTexture);
  Release(m.oldImageTexture);
  m.realSurface = nullptr;
  m.maskSurface = nullptr;
  return 0;
}

void Graphics_D3D9_Mask_ReleaseObjectsForTests() {
  D3D9MaskRecord& m = M();
  Release(m.imageTexture);
  Release(m.screenSurface);
  Release(m.screenTexture);
  Release(m.oldScreenSurface);
  Release(m.oldScreenTexture);
  Release(m.oldImageTexture);
}

IDirect3DSurface9* Graphics_D3D9_Mask_RedirectSurface() {
  return MaskOn() ? M().screenSurface : nullptr;
}

}  // namespace GameLib
