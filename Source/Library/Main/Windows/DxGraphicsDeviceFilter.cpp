// The frame of a device filter run: begin, pass preparation with work
// textures, end and finish, each by the API in use; the work-texture cache;
// the Direct3D 9 save and restore of the draw settings; the filter-shader
// names and handle cache.
#include "DxGraphicsDeviceFilter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "../DxGraphics.h"
#include "../DxGraphicsDispatch.h"
#include "../DxHandle.h"
#include "../DxLog.h"
#include "DxGraphicsD3D11.h"
#include "DxGraphicsD3D11Screen.h"
#include "DxGraphicsD3D9.h"
#include "DxGraphicsD3D9Calls.h"
#include "DxGraphicsD3D9Ops.h"
#include "DxGraphicsD3D9StateCache.h"
#include "DxGraphicsTextureSets.h"

namespace GameLib {

using namespace standin;

namespace {

constexpr int kApiD3D9 = 1;
constexpr int kApiD3D11 = 2;

int Api() { return GraphicsApiSelector; }
bool FiltersOn() { return GraphicsSystemFlags.shadersAvailable == 1; }

// What a run step needs to know of a pass source or target.
struct FilterTarget {
  bool valid = false;
  bool screen = false;
  bool shadowMap = false;
  bool drawable = false;
  int floatKind = 0;
  int channelBits = 0;
  GraphHandleData* graph = nullptr;
  ShadowMapHandleData* shadow = nullptr;
  int width = 0, height = 0;
};

FilterTarget Resolve(int api, int handle, bool screenAllowed) {
  FilterTarget t;
  if (handle == DX_SCREEN_BACK) {
    if (!screenAllowed) return t;
    t.valid = t.screen = t.drawable = true;
    t.channelBits = GetScreenColorBits();
    GetMainScreenSize(&t.width, &t.height);
    return t;
  }
  if (GraphHandleData* graph = GetGraphHandleData(handle); graph != nullptr && graph->image != nullptr) {
    t.valid = true;
    t.graph = graph;
    t.width = graph->width;
    t.height = graph->height;
    const GraphImageOrig& image = *graph->image;
    t.drawable = image.desc.drawable != 0;
    if (api == kApiD3D9 && image.formatIndex >= 17 && image.formatIndex <= 19) {
      t.floatKind = 1;
      t.channelBits = 16;
    } else if (api == kApiD3D9 && image.formatIndex >= 20 && image.formatIndex <= 22) {
      t.floatKind = 1;
      t.channelBits = 32;
    } else {
      t.floatKind = image.desc.floatChannels != 0 ? 1 : 0;
      t.channelBits = image.desc.channelBits;
    }
    return t;
  }
  if (handle >= 0 && HandleTypeOf(handle) == HandleType_ShadowMap) {
    if (ShadowMapHandleData* shadow = GetShadowMapHandleData(handle); shadow != nullptr) {
      // Shadow maps hold depth as floats with 16-bit channels.
      t.valid = t.shadowMap = t.drawable = true;
      t.shadow = shadow;
      t.floatKind = 1;
      t.channelBits = 16;
      t.width = shadow->width;
      t.height = shadow->height;
    }
  }
  return t;
}

int WorkTexture(int api, const FilterTarget& key, int width, int height, int slot) {
  return api == kApiD3D9 ? Graphics_D3D9_Filter_GetWorkTexture(key.floatKind, key.channelBits, width, height, slot)
                         : Graphics_D3D11_Filter_GetWorkTexture(key.floatKind, width, height, slot);
}

int MakeWorkTexture(std::int32_t* entry, int floatKind, int channelBits, bool d3d9, int widthClass, int heightClass) {
  if (GetGraphHandleData(*entry) != nullptr) return *entry;
  const int width = 1 << widthClass;
  const int height = 1 << heightClass;
  GraphSetupParams p;
  Graphics_InitScreenSetupParams(&p, 32, 1);
  p.drawableFloat = floatKind;
  if (d3d9 && floatKind != 0) {
    p.drawableChannelCount = 4;
    p.channelBits = channelBits;
  }
  const int graph = Graphics_CreateGraphFromSetupParams(p, width, height, 1, 0, 0);
  if (graph < 0) {
    *entry = graph;
    AddLogFormatUTF16(u"作業用描画可能テクスチャの作成に失敗しました Size:%dx%d\n", width, height);
    return -1;
  }
  *entry = graph;
  Handle_SetLostFlagPointer(graph, entry);
  ++DeviceFilterTrace.workTexturesMade;
  return graph;
}

// ---- Direct3D 11 gathering ------------------------------------------------------------------------

D3D11TextureSet* D3D11SetOf(GraphTexturePiece* piece) {
  return piece != nullptr ? static_cast<D3D11TextureSet*>(piece->texture) : nullptr;
}

// The part of a drawing piece inside `rect` (graph coordinates): the
// texels it covers and where they go in a work graph holding `rect` at its
// top left corner. False when the piece lies outside.
struct PiecePart {
  int srcLeft, srcTop, srcRight, srcBottom;  // texels of the piece's texture
  int left, top, right, bottom;              // place in the work graph
};
bool PartInside(const GraphDrawPiece& piece, const RECT& rect, PiecePart* part) {
  const int left = std::max(piece.destX, static_cast<int>(rect.left));
  const int top = std::max(piece.destY, static_cast<int>(rect.top));
  const int right = std::min(piece.destX + piece.width, static_cast<int>(rect.right));
  const int bottom = std::min(piece.destY + piece.height, static_cast<int>(rect.bottom));
  if (left >= right || top >= bottom) return false;
  part->srcLeft = piece.srcX + left - piece.destX;
  part->srcTop = piece.srcY + top - piece.destY;
  part->srcRight = part->srcLeft + (right - left);
  part->srcBottom = part->srcTop + (bottom - top);
  part->left = left - static_cast<int>(rect.left);
  part->top = top - static_cast<int>(rect.top);
  part->right = right - static_cast<int>(rect.left);
  part->bottom = bottom - static_cast<int>(rect.top);
  return true;
}

// Copies the rectangle `rect` of the source graph to the top left corner of
// the work graph, piece by piece. With `repeatEdge` the rectangle's last
// column is also repeated up to the right edge of the work texture, so that
// a filter reading past the rectangle's right side finds its edge there,
// as it finds it at the texture's left edge, and never what an earlier
// run left in the work texture.
int GatherD3D11(GraphHandleData* source, const RECT& rect, bool repeatEdge, int work) {
  GraphHandleData* dest = GetGraphHandleData(work);
  D3D11TextureSet* target = dest != nullptr && dest->image != nullptr && dest->image->pieceCount > 0
                                ? D3D11SetOf(&dest->image->pieces[0])
                                : nullptr;
  if (target == nullptr || target->targetViews == nullptr || target->targetViewCount <= 0) return -1;
  int tw = 0;
  int th = 0;
  if (GetGraphTextureSize(work, &tw, &th) < 0) return -1;
  const int width = static_cast<int>(rect.right - rect.left);
  GraphDrawPiece* pieces = GraphDrawPieces(source);
  for (int i = 0; i < source->drawPieceCount; ++i) {
    PiecePart part{};
    if (!PartInside(pieces[i], rect, &part)) continue;
    D3D11TextureSet* set = D3D11SetOf(pieces[i].texture);
    if (set == nullptr) return -1;
    const RECT from{part.srcLeft, part.srcTop, part.srcRight, part.srcBottom};
    const RECT to{part.left, part.top, part.right, part.bottom};
    Graphics_D3D11_SimpleCopy(set->texture, set->view, &from, target->texture, target->targetViews[0], &to, 0, 0,
                              nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0);
    if (repeatEdge && part.right == width && width < tw) {
      const RECT edge{part.srcRight - 1, part.srcTop, part.srcRight, part.srcBottom};
      const RECT beyond{width, part.top, tw, part.bottom};
      Graphics_D3D11_SimpleCopy(set->texture, set->view, &edge, target->texture, target->targetViews[0], &beyond, 0,
                                0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0);
    }
  }
  return 0;
}

int GatherD3D9(int sourceHandle, GraphHandleData* source, const RECT& rect, bool repeatEdge, int work) {
  if (DeviceFilterSeams.d3d9DrawGraphPiece == nullptr) return -1;
  GraphHandleData* dest = GetGraphHandleData(work);
  if (dest == nullptr || dest->image == nullptr || dest->image->pieceCount <= 0) return -1;
  auto* set = static_cast<D3D9TextureSet*>(dest->image->pieces[0].texture);
  if (set == nullptr || set->surfaces[0] == nullptr) return -1;
  int tw = 0;
  int th = 0;
  if (GetGraphTextureSize(work, &tw, &th) < 0) return -1;
  const int width = static_cast<int>(rect.right - rect.left);
  Graphics_D3D9_StateCache_SetRenderTarget(set->surfaces[0], 0);
  GraphDrawPiece* pieces = GraphDrawPieces(source);
  const auto f = [](int v) { return static_cast<float>(v); };
  for (int i = 0; i < source->drawPieceCount; ++i) {
    PiecePart part{};
    if (!PartInside(pieces[i], rect, &part)) continue;
    if (DeviceFilterSeams.d3d9DrawGraphPiece(sourceHandle, i, f(part.srcLeft), f(part.srcTop), f(part.srcRight),
                                             f(part.srcBottom), f(part.left) - 0.5f, f(part.top) - 0.5f,
                                             f(part.right) - 0.5f, f(part.bottom) - 0.5f) < 0) {
      return -1;
    }
    // The edge column read at its texels' centres, whatever the sampling.
    if (repeatEdge && part.right == width && width < tw) {
      const float u = f(part.srcRight) - 0.5f;
      if (DeviceFilterSeams.d3d9DrawGraphPiece(sourceHandle, i, u, f(part.srcTop), u, f(part.srcBottom),
                                               f(width) - 0.5f, f(part.top) - 0.5f, f(tw) - 0.5f,
                                               f(part.bottom) - 0.5f) < 0) {
        return -1;
      }
    }
  }
  return 0;
}

// ---- Begin ------------------------------------------------------------------------------------------

bool CornerMoves(const FilterPassInfo* info) {
  return info->sourceRect.left != info->destX || info->sourceRect.top != info->destY;
}

void BeginWithoutDevice(FilterPassInfo* info) {
  const bool gauss = info->blendFlag == 0 && info->kind == static_cast<int>(GraphFilterType::Gauss);
  info->passCount = gauss ? 2 : 1;
  info->workGraph = gauss ? 1 : 0;
}

}  // namespace

int Graphics_D3D11_Filter_Begin(FilterPassInfo* info) {
  info->passCount = 1;
  info->workGraph = 0;
  if (info->blendFlag != 0) return 0;
  if (info->kind == static_cast<int>(GraphFilterType::Gauss)) {
    info->passCount = 2;
    info->workGraph = 1;
  } else if (info->kind == static_cast<int>(GraphFilterType::SSAO)) {
    info->passCount = 3;
    info->workGraph = 1;
  }
  return 0;
}

int Graphics_D3D9_Filter_Begin(FilterPassInfo* info, const FilterParams* params) {
  const int kind = info->kind;
  if (info->blendFlag == 0 && params != nullptr &&
      (kind == static_cast<int>(GraphFilterType::GradientMap) ||
       kind == static_cast<int>(GraphFilterType::GradientMap_PMA)) &&
      params->gradientGraph == GraphicsDrawState.drawTarget) {
    // The gradient graph is being drawn into: its drawn pixels must reach
    // its texture before a pass samples it.
    if (GraphHandleData* g = GetGraphHandleData(params->gradientGraph);
        g != nullptr && g->image != nullptr && g->image->desc.drawable != 0) {
      Graphics_D3D9_EndSceneIfOpen();
      if (DeviceFilterSeams.d3d9CopyRenderSurfaceToTexture != nullptr) {
        DeviceFilterSeams.d3d9CopyRenderSurfaceToTexture(params->gradientGraph);
      }
    }
  }
  if (info->blendFlag != 0) {
    info->passCount = 1;
    info->workGraph = 0;
  } else {
    const bool twoPass = kind == static_cast<int>(GraphFilterType::Gauss) ||
                         kind == static_cast<int>(GraphFilterType::Hsb) ||
                         kind == static_cast<int>(GraphFilterType::Hsb_PMA);
    info->passCount = twoPass ? 2 : 1;
    if ((kind == static_cast<int>(GraphFilterType::Hsb) || kind == static_cast<int>(GraphFilterType::Hsb_PMA)) &&
        params != nullptr && params->hsbHueKind == 1) {
      info->passCount = 1;
    }
    info->workGraph = kind == static_cast<int>(GraphFilterType::Gauss) ? 1 : 0;
  }
  // Every Direct3D 9 pass alternates with work textures so that the last one
  // lands in the destination.
  info->workGraph = 1;
  if (!FiltersOn()) info->passCount = 1;
  return 0;
}

// ---- Work textures ------------------------------------------------------------------------------

int Graphics_Filter_SizeClass(int size) {
  int c = 0;
  while (c < kFilterSizeClasses && (1 << c) < size) ++c;
  return c;
}

int Graphics_D3D9_Filter_GetWorkTexture(int floatKind, int channelBits, int width, int height, int slot) {
  const int wc = Graphics_Filter_SizeClass(width);
  const int hc = Graphics_Filter_SizeClass(height);
  if (wc >= kFilterSizeClasses || hc >= kFilterSizeClasses || slot < 0 || slot > 1) return -1;
  const int f = floatKind != 0 ? 1 : 0;
  const int f32 = f != 0 && channelBits == 32 ? 1 : 0;
  std::int32_t* entry =
      &FilterWorkTextures.d3d9[(((f * 2 + f32) * kFilterSizeClasses + wc) * kFilterSizeClasses + hc) * 2 + slot];
  return MakeWorkTexture(entry, f, channelBits, true, wc, hc);
}

int Graphics_D3D11_Filter_GetWorkTexture(int floatKind, int width, int height, int slot) {
  const int wc = Graphics_Filter_SizeClass(width);
  const int hc = Graphics_Filter_SizeClass(height);
  if (wc >= kFilterSizeClasses || hc >= kFilterSizeClasses || slot < 0 || slot > 1) return -1;
  const int f = floatKind != 0 ? 1 : 0;
  std::int32_t* entry = &FilterWorkTextures.d3d11[((f * kFilterSizeClasses + wc) * kFilterSizeClasses + hc) * 2 + slot];
  return MakeWorkTexture(entry, f, 0, false, wc, hc);
}

// ---- Saved draw settings -------------------------------------------------------------------------

int Graphics_D3D9_Filter_SaveDrawParams(FilterPassInfo*, int blendMode) {
  FilterSavedDrawParamsRecord& s = FilterSavedDrawParams;
  const int targets = Graphics_MaxRenderTargets() < 8 ? Graphics_MaxRenderTargets() : 8;
  for (int i = 0; i < 8; ++i) s.renderTargets[i] = i < targets ? D3D9StateCache.renderTarget[i] : nullptr;
  for (int i = 1; i < targets; ++i) {
    if (s.renderTargets[i] != nullptr) Graphics_D3D9_StateCache_SetRenderTarget(nullptr, i);
  }
  const GraphicsDrawStateRecord& ds = GraphicsDrawState;
  s.depthTest = ds.depth3D.test;
  s.blendMode = ds.blendMode;
  s.blendParam = ds.blendParam;
  s.samplingMode = ds.samplingMode;
  s.alphaTestMode = ds.alphaTestMode;
  s.alphaTestRef = ds.alphaTestRef;
  s.fogEnable = ds.fogEnable;
  s.lightingOff = LightState.lightingOff;

  SetDepthTestFlag(0);
  SetBlendModeAndParam(blendMode != 0 ? blendMode : 14, 255);
  SetDrawFilterMode(1);
  SetAlphaTestMode(8, 0);
  EnableFog(0);
  EnableLighting(0);

  s.depthStencil = nullptr;
  if (D3D9_HasDevice()) {
    IDirect3DSurface9* depth = nullptr;
    if (D3D9Dev_GetDepthStencilSurface(&depth) == D3D_OK) s.depthStencil = depth;
    D3D9Dev_SetDepthStencilSurface(nullptr);
  }
  return 0;
}

int Graphics_D3D9_Filter_RestoreDrawParams(FilterPassInfo*) {
  FilterSavedDrawParamsRecord& s = FilterSavedDrawParams;
  if (D3D9_HasDevice()) {
    D3D9Dev_SetDepthStencilSurface(s.depthStencil);
    if (s.depthStencil != nullptr) D3D9_ReleaseObject(s.depthStencil, 0);
  }
  s.depthStencil = nullptr;
  for (int i = 0; i < 8; ++i) {
    if (s.renderTargets[i] != nullptr) Graphics_D3D9_StateCache_SetRenderTarget(s.renderTargets[i], i);
  }
  // The cached viewport may equal the draw region while the device's was
  // moved by the passes: issue it regardless.
  const RECT region = Graphics_D3D9_OnRenderSurface(GraphicsDrawState.drawRegion);
  const int force = D3D9StateCache.forceReissue;
  D3D9StateCache.forceReissue = 1;
  Graphics_D3D9_StateCache_SetViewportRect(region.left, region.top, region.right, region.bottom);
  Graphics_D3D9_StateCache_SetScissorRect(region);
  D3D9StateCache.forceReissue = force;
  EnableLighting(s.lightingOff != 0 ? 0 : 1);
  EnableFog(s.fogEnable);
  SetAlphaTestMode(s.alphaTestMode, s.alphaTestRef);
  SetDrawFilterMode(s.samplingMode);
  SetBlendModeAndParam(s.blendMode, s.blendParam);
  SetDepthTestFlag(s.depthTest);
  return 0;
}

// ---- Run steps -------------------------------------------------------------------------------------

int Graphics_HardwareFilter_Begin(FilterPassInfo* info, const FilterParams* params) {
  DeviceFilterRun.source = info->passSource;
  DeviceFilterRun.dest = info->passDest;
  DeviceFilterTrace.passes = 0;
  DeviceFilterTrace.finishCopies = 0;
  switch (Api()) {
    case kApiD3D11: Graphics_D3D11_Filter_Begin(info); break;
    case kApiD3D9: Graphics_D3D9_Filter_Begin(info, params); break;
    default: BeginWithoutDevice(info); break;
  }
  if (CornerMoves(info)) info->workGraph = 1;
  if (Api() == kApiD3D9) {
    if (DeviceFilterSeams.d3d9BeginScene != nullptr) {
      DeviceFilterSeams.d3d9BeginScene();
    } else if (D3D9_HasDevice() && D3D9StateCache.inScene == 0 && D3D9Dev_BeginScene() == D3D_OK) {
      D3D9StateCache.inScene = 1;
    }
    Graphics_D3D9_Filter_SaveDrawParams(info, info->backendValue);
  }
  return 0;
}

namespace {

// The kinds Direct3D 9 has no form of (ambient occlusion, float colour
// scale): their passes draw nothing.
bool DrawsNothing(int api, const FilterPassInfo* info) {
  return api == kApiD3D9 && info->blendFlag == 0 &&
         (info->kind == static_cast<int>(GraphFilterType::SSAO) ||
          info->kind == static_cast<int>(GraphFilterType::FloatColorScale));
}

int PreparePassByApi(FilterPassInfo* info, int* passSource, int* passDest) {
  const int api = Api();
  const int runSource = DeviceFilterRun.source;
  const int runDest = DeviceFilterRun.dest;
  if (api != kApiD3D9 && api != kApiD3D11) {
    *passDest = runDest;
    return 0;
  }
  const FilterTarget src = Resolve(api, *passSource, false);
  if (!src.valid) return -1;
  const FilterTarget dst = Resolve(api, runDest, true);
  if (!dst.valid) return -1;
  // A pass that draws nothing writes the destination itself, so that no
  // work texture is copied back over it.
  if ((api == kApiD3D9 && !FiltersOn()) || DrawsNothing(api, info)) {
    *passDest = runDest;
    return 0;
  }
  const bool sameGraph = runSource == runDest && (api == kApiD3D11 || info->workGraph != 0);
  const bool needWork = !src.shadowMap && !dst.screen && (sameGraph || !dst.drawable);
  const bool alternate = info->workGraph == 1 && info->passIndex % 2 == info->passCount % 2;
  bool gather = !src.shadowMap && info->passIndex == 0 && src.graph != nullptr &&
               (src.graph->drawPieceCount > 1 || src.graph->useX != 0 || src.graph->useY != 0);
  // The blur reads its neighbours: one run over a part of a graph or over a
  // gathered graph first takes that rectangle alone into a work texture,
  // its last column repeated beyond it, so that the rectangle's edges are
  // continued as the texture's edges are and the software filter continues
  // them; what lies around the rectangle in the graph never blurs into it.
  const RECT& r = info->sourceRect;
  const bool blurPart = info->blendFlag == 0 && info->kind == static_cast<int>(GraphFilterType::Gauss) &&
                        !src.shadowMap && info->passIndex == 0 && src.graph != nullptr &&
                        (gather || r.left != 0 || r.top != 0 || r.right != src.width || r.bottom != src.height);
  gather = gather || blurPart;
  int gatherSlot = 0;
  if (!needWork && !alternate) {
    *passDest = runDest;
  } else {
    const int slot = alternate ? 0 : 1;
    gatherSlot = alternate ? 1 : 0;
    // A blurred part is read from its own work texture: the pass's target
    // needs only the place it writes.
    int width = blurPart ? 1 : src.width;
    int height = blurPart ? 1 : src.height;
    if (!gather) {
      if (src.graph != nullptr) {
        GetGraphTextureSize(*passSource, &width, &height);
      }
    }
    // The pass writes at the destination position: its target holds that
    // rectangle too when it lies beyond the source's size.
    width = std::max(width, info->destX + static_cast<int>(r.right - r.left));
    height = std::max(height, info->destY + static_cast<int>(r.bottom - r.top));
    const int work = WorkTexture(api, dst, width, height, slot);
    if (work < 0) return -1;
    *passDest = work;
    // The bright clip without a fill leaves a clipped pixel as the
    // destination holds it: the work texture, copied back over the
    // destination at the end, starts with the destination's pixels there
    // and not with what an earlier filter left in it.
    const bool keepsDestination = info->blendFlag == 0 && info->passIndex == 0 &&
                                  (info->kind == static_cast<int>(GraphFilterType::BrightClip) ||
                                   info->kind == static_cast<int>(GraphFilterType::BrightClip_PMA));
    if (keepsDestination && dst.graph != nullptr) {
      const int w = info->sourceRect.right - info->sourceRect.left;
      const int h = info->sourceRect.bottom - info->sourceRect.top;
      Graphics_CopyGraphRect(runDest, 0, 0, info->destX, info->destY, info->destX + w, info->destY + h, info->destX,
                             info->destY, work);
    }
  }
  if (gather) {
    const RECT whole{0, 0, src.width, src.height};
    const RECT part = blurPart ? r : whole;
    const int work = WorkTexture(api, src, part.right - part.left, part.bottom - part.top, gatherSlot);
    if (work < 0) return -1;
    const int result = api == kApiD3D11 ? GatherD3D11(src.graph, part, blurPart, work)
                                        : GatherD3D9(*passSource, src.graph, part, blurPart, work);
    if (result < 0) return -1;
    *passSource = work;
    if (blurPart) info->sourceRect = RECT{0, 0, part.right - part.left, part.bottom - part.top};
  }
  return 0;
}

}  // namespace

int Graphics_HardwareFilter_PreparePass(FilterPassInfo* info, int* passSource, int* passDest) {
  const int result = PreparePassByApi(info, passSource, passDest);
  // Every pass writes at the destination position, so a later pass finds
  // its input there, whichever texture holds it; reading at the source
  // rectangle's own place would take the wrong pixels whenever the two
  // corners differ.
  if (result == 0 && info->passIndex > 0 && (Api() == kApiD3D9 || Api() == kApiD3D11)) {
    const int w = info->sourceRect.right - info->sourceRect.left;
    const int h = info->sourceRect.bottom - info->sourceRect.top;
    info->sourceRect = RECT{info->destX, info->destY, info->destX + w, info->destY + h};
  }
  DeviceFilterTraceRecord& t = DeviceFilterTrace;
  if (result == 0 && t.passes < 8) {
    t.passSource[t.passes] = *passSource;
    t.passDest[t.passes] = *passDest;
    ++t.passes;
  }
  return result;
}

int Graphics_HardwareFilter_End(FilterPassInfo* info) {
  if (Api() == kApiD3D9) return Graphics_D3D9_Filter_RestoreDrawParams(info);
  return 0;
}

int Graphics_HardwareFilter_Finish(FilterPassInfo* info, int source, int dest, int lastOutput, int result) {
  const int api = Api();
  if (api != kApiD3D9 && api != kApiD3D11) return 0;
  if (result < 0 || GetGraphHandleData(lastOutput) == nullptr) return 0;
  if (api == kApiD3D9 && !FiltersOn()) return 0;
  // A pass that wrote the destination itself leaves nothing to copy.
  if (lastOutput == dest) return 0;
  const int divisor = info->downScaleDivisor > 0 ? info->downScaleDivisor : 1;
  // A down-scale in place leaves the rest of its rectangle transparent
  // black, as the CPU body does: the reduced image waits in the work
  // texture while the rectangle is cleared.
  if (info->inPlaceDownScale != 0 && info->blendFlag == 0 && source == dest) {
    FilterPassInfo first = *info;
    first.passIndex = 0;
    first.passSource = source;
    first.passDest = dest;
    FilterPass_ClearInPlaceSource(first);
  }
  const int x = info->destX;
  const int y = info->destY;
  const int w = info->sourceRect.right - info->sourceRect.left;
  const int h = info->sourceRect.bottom - info->sourceRect.top;
  if (w / divisor <= 0 || h / divisor <= 0) return 0;
  ++DeviceFilterTrace.finishCopies;
  return Graphics_CopyGraphRect(lastOutput, 0, 0, x, y, x + w / divisor, y + h / divisor, x, y, dest) < 0 ? -1 : 0;
}

// ---- Filter shaders ---------------------------------------------------------------------------------

namespace {

// The file names of the table entries that both APIs name alike, by
// position; the hue groups and the Direct3D 11 only entries are patched in
// by Graphics_Filter_ShaderName.
const char* const kCommonNames[kFsRgbaMixNamed] = {
    "Gauss_08Pixel_PS.pso",
    "Gauss_16Pixel_PS.pso",
    "Gauss_32Pixel_PS.pso",
    "BrightClipLess.pso",
    "BrightClipLess_PMA.pso",
    "BrightClipFillLess.pso",
    "BrightClipFillLess_PMA.pso",
    "BrightClipGreater.pso",
    "BrightClipGreater_PMA.pso",
    "BrightClipFillGreater.pso",
    "BrightClipFillGreater_PMA.pso",
    "BrightnessScale.pso",
    "BrightnessScale_PMA.pso",
    "DownScaleX2.pso",
    "DownScaleX4.pso",
    "DownScaleX8.pso",
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,  // hue, saturation, brightness
    "Mono.pso",
    "Invert.pso",
    "Invert_PMA.pso",
    "Level.pso",
    "Level_PMA.pso",
    "TwoColor.pso",
    "TwoColor_PMA.pso",
    "GradientMap.pso",
    "GradientMap_PMA.pso",
    "GradientMapRev.pso",
    "GradientMapRev_PMA.pso",
    "Replacement.pso",
    "Replacement_PMA.pso",
    "PremultipliedAlpha.pso",
    "InterpolatedAlpha.pso",
    "Y2uv2ToRgb.pso",
    "Y2uv1ToRgb.pso",
    "Y2uv2ToRgb_RRA.pso",
    "Y2uv1ToRgb_RRA.pso",
    "Bicubic.pso",
    "Lanczos3.pso",
    nullptr,
    nullptr,
    nullptr,
    nullptr,  // Direct3D 11 only
    "BasBF_Normal.pso",
    nullptr,
    "BasBF_Multiple.pso",
    "BasBF_Difference.pso",
    "BasBF_Add.pso",
    "BasBF_Screen.pso",
    "BasBF_Overlay.pso",
    "BasBF_Dodge.pso",
    "BasBF_Burn.pso",
    "BasBF_Darken.pso",
    "BasBF_Lighten.pso",
    "BasBF_SoftLight.pso",
    "BasBF_HardLight.pso",
    "BasBF_Exclusion.pso",
    "BasBF_Normal_AlphaCh.pso",
    "BasBF_Add_AlphaCh.pso",
    "BasBF_Multiple_AOnly.pso",
    "BasBF_Normal_PMA.pso",
    nullptr,
    "BasBF_Multiple_PMA.pso",
    "BasBF_Difference_PMA.pso",
    "BasBF_Add_PMA.pso",
    "BasBF_Screen_PMA.pso",
    "BasBF_Overlay_PMA.pso",
    "BasBF_Dodge_PMA.pso",
    "BasBF_Burn_PMA.pso",
    "BasBF_Darken_PMA.pso",
    "BasBF_Lighten_PMA.pso",
    "BasBF_SoftLight_PMA.pso",
    "BasBF_HardLight_PMA.pso",
    "BasBF_Exclusion_PMA.pso",
    "BasBF_Normal_AlphaCh_PMA.pso",
    "BasBF_Add_AlphaCh_PMA.pso",
    "BasBF_Multiple_AOnly_PMA.pso",
    "RGBAMix_Base.pso",
    "RGBAMix_Base_PMA.pso",
};

// Direct3D 9 converts to and from hue, saturation and lightness in two
// passes; Direct3D 11 does it in one.
const char* const kHsbD3D9[6] = {"Hsb_RGB_TO_HSB.pso",     "Hsb_RGB_TO_HSB_PMA.pso", "Hsb_HSB_TO_RGB.pso",
                                 "Hsb_HSB_TO_RGB_PMA.pso", "Hsb_HSB_HLOCK.pso",      "Hsb_HSB_HLOCK_PMA.pso"};
const char* const kHsbD3D11[6] = {
    "Hsb_HSB_BASE.pso", "Hsb_HSB_BASE_PMA.pso", "Hsb_HSB_HLOCK.pso", "Hsb_HSB_HLOCK_PMA.pso", nullptr, nullptr};
const char* const kD3D11Only[4] = {"SSAO.pso", "SSAO_Blur.pso", "SSAO_MIX.pso", "FloatColorScale.pso"};

}  // namespace

const char* Graphics_Filter_ShaderName(int api, int entry) {
  if (entry < 0 || entry >= kFsRgbaMixNamed) return nullptr;
  if (entry >= kFsHsb && entry < kFsHsb + 6) {
    return api == kApiD3D9 ? kHsbD3D9[entry - kFsHsb] : kHsbD3D11[entry - kFsHsb];
  }
  if (entry >= kFsSsao && entry <= kFsFloatColorScale) {
    return api == kApiD3D11 ? kD3D11Only[entry - kFsSsao] : nullptr;
  }
  return kCommonNames[entry];
}

int Graphics_Filter_GetShader(int api, int entry) {
  if (entry < 0 || entry >= kFsCount) return -1;
  std::int32_t& slot = FilterShaderHandles[entry];
  if (slot > 0 && GetShaderHandleData(slot) != nullptr) return slot;
  const char* name = Graphics_Filter_ShaderName(api, entry);
  int handle = -1;
  if (name != nullptr) {
    handle = api == kApiD3D9 ? Graphics_D3D9_Filter_CreateShader(name, 1) : Graphics_D3D11_Filter_CreateShader(name, 1);
  }
  if (handle < 0) {
    char16_t wide[128] = {};
    const char* text = name != nullptr ? name : "";
    for (int i = 0; i < 127 && text[i] != '\0'; ++i) wide[i] = static_cast<unsigned char>(text[i]);
    AddLogFormatUTF16(u"フィルター用シェーダーの作成に失敗しました %s\n", wide);
    slot = -1;
    return -1;
  }
  slot = handle;
  Handle_SetLostFlagPointer(handle, &slot);
  ++DeviceFilterTrace.shadersMade;
  return handle;
}

void Graphics_Filter_UnpackColor(std::uint32_t argb, float out[4]) {
  out[0] = static_cast<float>((argb >> 16) & 0xFF) / 255.0f;
  out[1] = static_cast<float>((argb >> 8) & 0xFF) / 255.0f;
  out[2] = static_cast<float>(argb & 0xFF) / 255.0f;
  out[3] = static_cast<float>(argb >> 24) / 255.0f;
}

bool Graphics_Filter_SourceTextureSize(const FilterPassInfo* info, int* width, int* height) {
  *width = 0;
  *height = 0;
  return GetGraphTextureSize(info->passSource, width, height) >= 0 && *width > 0 && *height > 0;
}

void Graphics_Filter_SwapSides(FilterPassInfo* info) {
  const int graph = info->passSource;
  info->passSource = info->blendGraph;
  info->blendGraph = graph;
}

int Graphics_Filter_DownScaleConstants(const FilterPassInfo* info, int factor, int perRegister, float c[64],
                                       int* entry) {
  float taps[32] = {};
  const int count = Graphics_Filter_DownScaleTaps(factor, taps);
  if (count <= 0) return -1;
  int tw = 0;
  int th = 0;
  if (!Graphics_Filter_SourceTextureSize(info, &tw, &th)) return -1;
  std::fill(c, c + 64, 0.0f);
  const int stride = 4 / perRegister;  // floats between taps
  for (int i = 0; i < count; ++i) {
    c[i * stride] = taps[i * 2] / static_cast<float>(tw);
    c[i * stride + 1] = taps[i * 2 + 1] / static_cast<float>(th);
  }
  *entry = kFsDownScale + (factor == 2 ? 0 : (factor == 4 ? 1 : 2));
  return (count + perRegister - 1) / perRegister;
}

namespace {
constexpr float kLumaWeights[3] = {0.299f, 0.587f, 0.114f};
}  // namespace

int Graphics_Filter_MonoConstants(float cb, float cr, float c[8]) {
  const float values[8] = {kLumaWeights[0], kLumaWeights[1], kLumaWeights[2], 0.0f,
                           1.402f * cr,     0.34414f * cb - 0.71414f * cr,    1.772f * cb, 0.0f};
  std::memcpy(c, values, sizeof values);
  return 2;
}

int Graphics_Filter_BrightClipConstants(float clip, int fill, const float* color, float c[12]) {
  const float values[12] = {clip, clip, clip, clip, kLumaWeights[0], kLumaWeights[1], kLumaWeights[2], 0.0f,
                            0,    0,    0,    0};
  std::memcpy(c, values, sizeof values);
  if (fill != 0 && color != nullptr) std::memcpy(&c[8], color, 4 * sizeof(float));
  return 3;
}

int Graphics_Filter_BrightClipVariant(int compare, int fill, int premultiplied) {
  return ((fill != 0 ? 1 : 0) + 2 * (compare == 5 ? 1 : 0)) * 2 + (premultiplied != 0 ? 1 : 0);
}

int Graphics_Filter_BrightnessScaleConstants(int low, int high, float c[4]) {
  c[0] = static_cast<float>(low) / 255.0f;
  c[1] = high != low ? 255.0f / static_cast<float>(high - low) : 255.0f;
  c[2] = c[3] = 0.0f;
  return 1;
}

int Graphics_Filter_HsbConstants(float hue, float saturation, float brightness, float c[12]) {
  const float s = saturation > 0.0f ? saturation * 5.0f : saturation;
  const float values[12] = {hue, s, brightness, 0.0f, 0.5f, 0.5f, 0.5f, 0.5f, 1.0f, 1.0f, 1.0f, 1.0f};
  std::memcpy(c, values, sizeof values);
  return 3;
}

int Graphics_Filter_LevelConstants(float low, float high, float outLow, float outHigh, float c[8]) {
  c[0] = low;
  c[1] = high != low ? 1.0f / (high - low) : 0.0f;
  c[2] = outLow;
  c[3] = outHigh;
  // The same ranges in whole levels, the nearest, as the CPU body takes them.
  const int inLo = static_cast<int>(std::lround(low * 255.0f));
  const int outLo = static_cast<int>(std::lround(outLow * 255.0f));
  c[4] = static_cast<float>(inLo);
  c[5] = static_cast<float>(std::lround(high * 255.0f) - inLo);
  c[6] = static_cast<float>(outLo);
  c[7] = static_cast<float>(std::lround(outHigh * 255.0f) - outLo);
  return 2;
}

int Graphics_Filter_TwoColorConstants(float threshold, const float* low, const float* high, float c[12]) {
  c[0] = kLumaWeights[0];
  c[1] = kLumaWeights[1];
  c[2] = kLumaWeights[2];
  c[3] = threshold / 255.0f;
  std::memcpy(&c[4], low, 4 * sizeof(float));
  std::memcpy(&c[8], high, 4 * sizeof(float));
  return 3;
}

int Graphics_Filter_GradientMapConstants(int gradient, float c[8]) {
  c[0] = kLumaWeights[0];
  c[1] = kLumaWeights[1];
  c[2] = kLumaWeights[2];
  c[3] = 0.0f;
  int gw = 0, gh = 0, tw = 0, th = 0;
  GetGraphSize(gradient, &gw, &gh);
  GetGraphTextureSize(gradient, &tw, &th);
  c[4] = static_cast<float>(gw);
  c[5] = static_cast<float>(tw > 0 ? tw : gw);
  c[6] = c[7] = 0.0f;
  return 2;
}

int Graphics_Filter_ReplacementConstants(std::uint32_t target, std::uint32_t replacement, float c[8]) {
  Graphics_Filter_UnpackColor(target, &c[0]);
  Graphics_Filter_UnpackColor(replacement, &c[4]);
  return 2;
}

int Graphics_Filter_DownScaleTaps(int factor, float* out) {
  switch (factor) {
    case 2: out[0] = out[1] = 0.0f; return 1;
    case 4: {
      // Bilinear taps between texel pairs: each averages a 2 x 2 block.
      const float taps[8] = {-1, -1, 1, -1, -1, 1, 1, 1};
      for (int i = 0; i < 8; ++i) out[i] = taps[i];
      return 4;
    }
    case 8: {
      const float steps[4] = {-3, -1, 1, 3};
      for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x) {
          out[(y * 4 + x) * 2] = steps[x];
          out[(y * 4 + x) * 2 + 1] = steps[y];
        }
      }
      return 16;
    }
    default: return 0;
  }
}

namespace {

// Whether a graph keeps bare channels (a movie's luma or chroma plane): the
// device textures hold its channel 0 in red and channel 1 in green. An
// ordinary colour graph holds its first byte (blue) in the blue lane.
bool IsChannelGraph(int handle) {
  const GraphHandleData* graph = GetGraphHandleData(handle);
  return graph != nullptr && graph->image != nullptr && graph->image->desc.channelCount > 0;
}

// Sample lanes in the shader's red, green, blue, alpha order.
constexpr float kLaneRed = 0.5f;
constexpr float kLaneGreen = 1.5f;
constexpr float kLaneBlue = 2.5f;

}  // namespace

int Graphics_Filter_YuvConstants(const FilterPassInfo* info, int uvGraph, float c[16], int* registers, int* entry) {
  const bool rightAlpha = info->kind == static_cast<int>(GraphFilterType::YuvToRgbRightAlpha) ||
                          info->kind == static_cast<int>(GraphFilterType::YuvToRgbUVRightAlpha);
  const bool separate = uvGraph != -1;
  int gw = 0, gh = 0, tw = 0, th = 0;
  if (GetGraphSize(info->passSource, &gw, &gh) < 0 || GetGraphTextureSize(info->passSource, &tw, &th) < 0 || gw <= 0 ||
      gh <= 0 || tw <= 0 || th <= 0) {
    return -1;
  }
  std::fill(c, c + 16, 0.0f);
  *registers = 4;
  // The conversion's own factors for the frame's range, so that the device
  // works the very sums the CPU converters work.
  const YuvFactors& f = YuvTerms::Of(FilterPass_YuvRange(*info));
  const std::int32_t factors[6] = {f.lumaOffset, f.luma, f.redFromV, f.greenFromU, f.greenFromV, f.blueFromU};
  for (int i = 0; i < 6; ++i) c[8 + i] = static_cast<float>(factors[i]);
  // The lanes that hold luma, U and V, read as the CPU filter reads the
  // graphs: the first two bytes of a pixel, which a colour graph keeps in
  // blue and green and a channel graph in red and green. Without a chroma
  // graph the one colour graph holds luma in blue, U in green, V in red.
  if (separate) {
    c[4] = IsChannelGraph(info->passSource) ? kLaneRed : kLaneBlue;
    c[5] = IsChannelGraph(uvGraph) ? kLaneRed : kLaneBlue;
    c[6] = kLaneGreen;
  } else {
    c[4] = kLaneBlue;
    c[5] = kLaneGreen;
    c[6] = kLaneRed;
  }
  const float gx = static_cast<float>(gw) / static_cast<float>(tw);
  const float gy = static_cast<float>(gh) / static_cast<float>(th);
  if (separate) {
    int uw = 0, uh = 0, utw = 0, uth = 0;
    if (GetGraphSize(uvGraph, &uw, &uh) < 0 || GetGraphTextureSize(uvGraph, &utw, &uth) < 0 || utw <= 0 || uth <= 0) {
      return -1;
    }
    const float ux = static_cast<float>(uw) / static_cast<float>(utw);
    const float uy = static_cast<float>(uh) / static_cast<float>(uth);
    c[0] = ux / gx;
    c[1] = uy / gy;
    c[2] = gx * 0.5f;
    c[3] = ux * 0.5f;
  } else if (rightAlpha) {
    c[2] = gx * 0.5f;
  }
  *entry = kFsYuvToRgb + (rightAlpha ? 2 : 0) + (separate ? 1 : 0);
  return 0;
}

int Graphics_Filter_GaussVariant(int width) {
  switch (width) {
    case 8: return 0;
    case 16: return 1;
    case 32: return 2;
    default: return -1;
  }
}

void Graphics_Filter_GaussTapOffsets(float out[16]) {
  out[0] = 0.0f;
  for (int j = 1; j < 16; ++j) out[j] = static_cast<float>(2 * j) - 0.5f;
}

void Graphics_Filter_ResampleCoords(int lanczos, int textureWidth, int textureHeight, float out[64]) {
  const float tw = static_cast<float>(textureWidth > 0 ? textureWidth : 1);
  const float th = static_cast<float>(textureHeight > 0 ? textureHeight : 1);
  const float corner[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
  for (int c = 0; c < 4; ++c) {
    float* pairs = out + c * 16;
    const float u = corner[c][0];
    const float v = corner[c][1];
    if (lanczos != 0) {
      const float dv[6] = {-2.5f, -1.5f, -0.5f, 0.5f, 1.5f, 2.5f};
      for (int i = 0; i < 6; ++i) {
        pairs[i * 2] = u - 0.5f / tw;
        pairs[i * 2 + 1] = v + dv[i] / th;
      }
      for (int i = 12; i < 16; ++i) pairs[i] = 0.0f;
    } else {
      const float du[2] = {-1.5f, -0.5f};
      const float dv[4] = {-1.5f, -0.5f, 0.5f, 1.5f};
      for (int i = 0; i < 2; ++i) {
        for (int k = 0; k < 4; ++k) {
          pairs[(i * 4 + k) * 2] = u + du[i] / tw;
          pairs[(i * 4 + k) * 2 + 1] = v + dv[k] / th;
        }
      }
    }
  }
}

namespace {

// Copies an archive file name into the choice, cut to its room.
void SetName(RgbaMixChoice& c, const char* name) {
  const std::size_t n = std::min(std::strlen(name), sizeof(c.name) - 1);
  std::memcpy(c.name, name, n);
  c.name[n] = '\0';
}

}  // namespace

int Graphics_Filter_RgbaMixShader(const RgbaMixChoice& choice, const ShaderCodeEntry& bankCode,
                                  int (*create)(const char* name, int kind)) {
  std::int32_t& slot = FilterShaderHandles[choice.group + choice.index];
  int shader = slot > 0 && GetShaderHandleData(slot) != nullptr ? slot : -1;
  if (shader < 0) {
    if (choice.group == kFsRgbaMixBank) {
      const ShaderCodeEntry& code = bankCode;
      if (code.code != nullptr && code.size > 0) {
        shader = CreateShaderHandleFromMemory(1, code.code, static_cast<int>(code.size), 0, 0, 0);
      }
      if (shader < 0) AddLogTextUTF16(u"RGBAMixS フィルター用シェーダーの作成に失敗しました\n");
    } else {
      shader = create(choice.name, 1);
      if (shader < 0) {
        char16_t wide[48] = {};
        for (int i = 0; i < 47 && choice.name[i] != '\0'; ++i) wide[i] = static_cast<unsigned char>(choice.name[i]);
        AddLogFormatUTF16(u"RGBAMixS フィルター用シェーダーの作成に失敗しました %s\n", wide);
      }
    }
    if (shader < 0) return -1;
    slot = shader;
    Handle_SetLostFlagPointer(shader, &slot);
    ++DeviceFilterTrace.shadersMade;
  }
  return shader;
}

RgbaMixChoice Graphics_Filter_ChooseRgbaMix(int r, int g, int b, int a, int premultiplied) {
  static const char* const kLetter[4] = {"R", "G", "B", "A"};
  const int pma = premultiplied != 0 ? 1 : 0;
  RgbaMixChoice c;
  int s[4] = {r, g, b, a};
  auto general = [&] {
    c.group = kFsRgbaMixBase;
    c.index = pma;
    SetName(c, pma != 0 ? "RGBAMix_Base_PMA.pso" : "RGBAMix_Base.pso");
  };
  auto named = [&](int index) {
    c.group = kFsRgbaMixNamed;
    c.index = index;
    const std::string name = std::string("RGBAMix_S") + kLetter[s[0]] + "S" + kLetter[s[1]] + "S" + kLetter[s[2]] +
                             "B" + kLetter[s[3] - 4] + (pma != 0 ? "_PMA" : "") + ".pso";
    SetName(c, name.c_str());
  };
  auto swapSides = [&](int colourShift, int alphaShift) {
    c.swapped = 1;
    for (int i = 0; i < 3; ++i) s[i] += colourShift;
    s[3] += alphaShift;
  };
  auto in = [](int v, int lo, int hi) { return v >= lo && v <= hi; };
  bool anyGeneral = false;
  bool allSource = true;
  bool allBlend = true;
  for (int v : s) {
    if (v < 0 || v > 7) anyGeneral = true;
    allSource = allSource && in(v, 0, 3);
    allBlend = allBlend && in(v, 4, 7);
  }
  if (anyGeneral) {
    general();
  } else if (allSource || allBlend) {
    if (allBlend) swapSides(-4, -4);
    c.group = kFsRgbaMixBank;
    c.index = (((s[0] * 4 + s[1]) * 4 + s[2]) * 4 + s[3]) * 2 + pma;
  } else if (s[0] == s[1] && s[1] == s[2] && s[0] % 4 != 3) {
    // A single channel copied into all three colours, alpha taken from the
    // opposite graph: with the sides put in order alpha is then 4-7.
    if (s[0] >= 4) swapSides(-4, 4);
    named((s[0] * 4 + (s[3] - 4)) * 2 + pma);
  } else if (s[0] == 0 && s[1] == 1 && s[2] == 2) {
    named(24 + (s[3] - 4) * 2 + pma);
  } else if (s[0] == 4 && s[1] == 5 && s[2] == 6) {
    swapSides(-4, 4);
    named(24 + (s[3] - 4) * 2 + pma);
  } else {
    general();
  }
  for (int i = 0; i < 4; ++i) c.select[i] = s[i];
  return c;
}

const float* Graphics_Filter_SsaoKernel() {
  // Directions spread over the upper half sphere on a golden-angle spiral,
  // the first two fixed; the lengths grow with the square of the index so
  // that most samples stay close to the surface point.
  static const struct Table {
    float v[64][4];
    Table() {
      const double golden = 2.399963229728653;
      for (int i = 0; i < 64; ++i) {
        const double t = static_cast<double>(i) / 64.0;
        const double length = 0.1 + 0.9 * t * t;
        const double z = 1.0 - (static_cast<double>(i) + 0.5) / 64.0;
        const double ring = std::sqrt(1.0 - z * z);
        const double angle = golden * static_cast<double>(i);
        v[i][0] = static_cast<float>(std::cos(angle) * ring * length);
        v[i][1] = static_cast<float>(std::sin(angle) * ring * length);
        v[i][2] = static_cast<float>(z * length);
        v[i][3] = 1.0f;
      }
      const float first[2][3] = {{-0.079099f, 0.057714f, 0.020306f}, {-0.026312f, 0.096703f, 0.000505f}};
      for (int i = 0; i < 2; ++i) {
        for (int k = 0; k < 3; ++k) v[i][k] = first[i][k];
      }
    }
  } table;
  return &table.v[0][0];
}

void Graphics_DeviceFilter_ResetForTests() {
  FilterWorkTextures = FilterWorkTextureCacheRecord{};
  FilterSavedDrawParams = FilterSavedDrawParamsRecord{};
  DeviceFilterSeams = DeviceFilterSeamsRecord{};
  DeviceFilterRun = DeviceFilterRunRecord{};
  DeviceFilterTrace = DeviceFilterTraceRecord{};
}

}  // namespace GameLib
