// Direct3D 11 operations outside drawing: pixel read-back and locks, draw
// area and projection, targets and depth buffers, the added colour, fog
// switches, user shaders, shadow maps, releases and buffer uploads.
#include "DxGraphicsD3D11Ops.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "../DxGraphicsDispatch.h"
#include "../DxLog.h"
#include "../DxMemory.h"
#include "../DxModel.h"
#include "DxGraphicsCallQueue.h"
#include "DxGraphicsD3D11.h"
#include "DxGraphicsD3D11Calls.h"
#include "DxGraphicsD3D11Draw.h"
#include "DxGraphicsD3D11StateCache.h"
#include "DxGraphicsD3D11SwapChain.h"
#include "DxGraphicsD3D11Texture.h"
#include "DxGraphicsFormatTables.h"
#include "DxGraphicsTextureSets.h"

namespace GameLib {

using namespace standin;

namespace {

bool HasDevice() { return Graphics_D3D11_HasDevice(); }

// Draws the pending vertex batch and a queued model draw before the device
// state they were gathered under changes.
void FlushPending() {
  // The vertex batch goes out before any queued model draw. Callers run this before they change
  // targets, textures or constants, so geometry already gathered is still drawn with the old
  // settings.
  Graphics_FlushVertices(0);
  if (MV1_HasQueuedDraw()) MV1_FlushQueuedDraw();
}

// The batch's texture may be one of the views being unbound or released.
void DropBatchTexture() {
  if (D3D11Batch.texture != nullptr || D3D11Batch.textureView != nullptr) {
    Graphics_D3D11_Batch_SetTexture(nullptr, nullptr);
  }
}

// Tells a graph handle from a screen constant or an empty slot. Negative values are refused before
// their handle type is looked at.
bool IsGraphValue(int value) { return value >= 0 && HandleTypeOf(value) == HandleType_Graph; }

// The texture set behind a graph's first piece (drawable graphs are one
// piece), or null for a graph without device textures.
D3D11TextureSet* SetOfGraph(const GraphHandleData* graph) {
  // The tests run from the outside in, since each pointer is needed to reach the next. A non-null
  // result therefore also tells callers that graph, image and first piece exist.
  if (graph == nullptr || graph->image == nullptr || graph->image->desc.deviceImage == 0 ||
      graph->image->pieces == nullptr || graph->image->pieceCount < 1) {
    return nullptr;
  }
  return static_cast<D3D11TextureSet*>(graph->image->pieces[0].texture);
}

// At least 1, so an index built as surface * count + level still keeps surfaces apart when no
// level count is recorded. With 3 levels, surface 2 at level 1 gives 7.
int MipCountOf(const GraphImageOrig* image) { return std::max(1, static_cast<int>(image->mipLevels)); }

// Single-sample texture of a graph whose drawing went into its multisample
// texture: brought up to date for `surface`.
void ResolveGraph(GraphHandleData* graph, int surface) {
  // `surface` is a combined index of surface and mip level, as the callers compute it. A negative
  // one counts as 0, and a set without a multisample texture has nothing to resolve.
  D3D11TextureSet* set = SetOfGraph(graph);
  if (set == nullptr || set->multisampleTexture == nullptr) return;
  Graphics_D3D11_ResolveOrigTexture(set, std::max(0, surface), set->format);
}

// The swap chain's back buffer of the main window, or null.
ID3D11Texture2D* MainBackBuffer() {
  for (const D3D11OutputWindow& e : D3D11OutputWindows.entries) {
    if (e.inUse != 0 && e.mainTarget != 0) return e.backBuffer;
  }
  return nullptr;
}

// True only when the hook is installed, reports success and names a texture. The record is cleared
// first, so after a missing hook the caller finds null pointers in it, and callers then turn to
// the main back buffer.
bool ScreenSurface(D3D11ScreenSurface* out) {
  *out = D3D11ScreenSurface{};
  return D3D11OpsHooks.screenSurface != nullptr && D3D11OpsHooks.screenSurface(out) && out->texture != nullptr;
}

// A null texture yields 0 by 0 along with -1. The depth choice ignores the return code and relies
// on those zeros.
int TextureSize(ID3D11Texture2D* texture, int* width, int* height) {
  D3D11_TEXTURE2D_DESC d{};
  if (texture != nullptr) D3D11Tex2D_GetDesc(texture, &d);
  *width = static_cast<int>(d.Width);
  *height = static_cast<int>(d.Height);
  return texture != nullptr ? 0 : -1;
}

// A float channel to 0-255: saturating, truncating; NaN counts as 0.
int FloatToByte(float value) {
  // The test is negated on purpose: each comparison with NaN is false, so NaN leaves here together
  // with zero and the negatives. A value of 0.5 becomes 127, as 127.5 is cut, not rounded.
  if (!(value > 0.0f)) return 0;
  if (value >= 1.0f) return 255;
  return static_cast<int>(value * 255.0f);
}

// The texture a view was made on. The view keeps its own reference, so the
// one the query adds is given back at once.
ID3D11Texture2D* ResourceOfView(ID3D11View* view) {
  ID3D11Resource* resource = nullptr;
  // The result is a borrowed pointer, valid as long as the view lives; callers must not release
  // it. The cast below expects a view made on a 2-D texture.
  D3DObject_GetFirst(view, &resource);
  if (resource != nullptr) D3DObject_Release(resource);
  return static_cast<ID3D11Texture2D*>(resource);
}

void MarkShared(int which) {
  // Setting the flag is the second half of a constants update: callers write the floats first,
  // then mark the buffer. A null entry is skipped.
  if (D3D11ConstantBuffer* b = D3D11ConstantBuffers.shared[which]) b->dirty = 1;
}

}  // namespace

// ---- Pixels and locks -------------------------------------------------------------------------------

void Graphics_D3D11_PixelToRGB(const ColorData& format, const void* pixel, int* red, int* green, int* blue) {
  *red = *green = *blue = 0;
  // The outputs are already zero here, so a null pixel or an unsupported layout reads as black.
  if (pixel == nullptr) return;
  if (format.FloatFlag != 0 && format.ChannelCount >= 1 && format.ChannelCount <= 4) {
    // Channels the format lacks keep 1.0, so a one-channel float pixel holding 0.5 comes out as
    // red 127, green 255, blue 255.
    float channels[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    const int count = format.ChannelCount;
    const auto* bytes = static_cast<const std::uint8_t*>(pixel);
    // Stops after three channels because alpha is not reported. Only 16-bit halves and 32-bit
    // floats are understood; another width leaves the function with black.
    for (int i = 0; i < count && i < 3; ++i) {
      if (format.ChannelBits == 16) {
        std::uint16_t half = 0;
        std::memcpy(&half, bytes + i * 2, 2);
        channels[i] = HalfToFloat(half);
      } else if (format.ChannelBits == 32) {
        std::memcpy(&channels[i], bytes + i * 4, 4);
      } else {
        return;
      }
    }
    *red = FloatToByte(channels[0]);
    *green = FloatToByte(channels[1]);
    *blue = FloatToByte(channels[2]);
    return;
  }
  // Integer pixels of 2 or 4 bytes are copied into a 32-bit value, which works at any address
  // alignment. Other sizes stay black.
  std::uint32_t value = 0;
  if (format.PixelBytes == 2) {
    std::uint16_t v16 = 0;
    std::memcpy(&v16, pixel, 2);
    value = v16;
  } else if (format.PixelBytes == 4) {
    std::memcpy(&value, pixel, 4);
  } else {
    return;
  }
  // The split routine wants a place for alpha; the value is dropped.
  int alpha = 0;
  ColorData_SplitPixel(&format, value, red, green, blue, &alpha);
}

// Locks a one-pixel rectangle, converts its pixel and packs it as alpha, red, green, blue from the
// top byte down. Red 255, green 128, blue 0 gives 0xFFFF8000, which is negative as an int.
int Graphics_D3D11_GetPixel(int x, int y) {
  FlushPending();
  BASEIMAGE image{};
  if (Graphics_LockDrawTarget(RECT{x, y, x + 1, y + 1}, &image, -1, 0, 0, 1, 0) < 0) return -1;
  int red = 0;
  int green = 0;
  int blue = 0;
  // Must come before the unlock: the pixel pointer leads into the mapped staging copy, which the
  // unlock unmaps.
  Graphics_D3D11_PixelToRGB(image.ColorData, image.Pixels, &red, &green, &blue);
  Graphics_UnlockDrawTarget();
  // Alpha is reported full whatever the target holds.
  const std::uint32_t color = 0xFF000000u | static_cast<std::uint32_t>(red) << 16 |
                              static_cast<std::uint32_t>(green) << 8 | static_cast<std::uint32_t>(blue);
  return static_cast<int>(color);
}

// Finds the single-sample texture that holds the wanted pixels, copies the area into a staging
// texture and leaves that mapped for the caller. The staging texture belongs to D3D11OpsState
// until Graphics_D3D11_UnlockDrawTarget. Nothing is written back to the target on unlock.
int Graphics_D3D11_LockDrawTarget(const RECT& rect, BASEIMAGE* image, GraphHandleData* graph, int surface, int mip,
                                  int piece) {
  auto fail = [] {
    AddLogTextUTF16(u"描画対象バッファのロックに失敗しました\n");
    return -1;
  };
  if (!HasDevice() || image == nullptr) return fail();
  // Draws still waiting in the batch would otherwise be absent from the pixels read.
  FlushPending();
  // Locks do not nest: a staging copy still held goes first.
  Graphics_D3D11_UnlockDrawTarget();
  ID3D11Texture2D* source = nullptr;
  RECT area = rect;
  int slice = std::max(0, surface);
  int level = std::max(0, mip);
  if (graph != nullptr) {
    D3D11TextureSet* set = SetOfGraph(graph);
    // SetOfGraph has looked only at the first piece, so the requested piece is range-checked here
    // and its own texture is tested again below.
    if (set == nullptr || piece < 0 || piece >= graph->image->pieceCount) return fail();
    // What was drawn into a multisampled graph is in its other texture.
    ResolveGraph(graph, slice * MipCountOf(graph->image) + level);
    // The rectangle moves from the graph to its place in the piece's
    // texture, at that level's scale.
    const GraphTexturePiece& p = graph->image->pieces[piece];
    set = static_cast<D3D11TextureSet*>(p.texture);
    if (set == nullptr) return fail();
    source = set->texture;
    // The offset is found at full size and then shifted down to the level. With useX 64, a piece
    // at x 0 and level 1 the shift is 32, so a left edge of 10 becomes 42.
    const int dx = (graph->useX - p.x) >> level;
    const int dy = (graph->useY - p.y) >> level;
    area.left += dx;
    area.right += dx;
    area.top += dy;
    area.bottom += dy;
  } else {
    D3D11ScreenSurface screen{};
    if (ScreenSurface(&screen)) {
      // A multisampled texture cannot be copied straight into a single-sample staging texture, so
      // the screen is resolved first, in the format of the texture that receives it.
      if (screen.multisampleTexture != nullptr) {
        D3D11_TEXTURE2D_DESC d{};
        D3D11Tex2D_GetDesc(screen.texture, &d);
        D3D11Ctx_ResolveSubresource(screen.texture, 0, screen.multisampleTexture, 0, d.Format);
      }
      source = screen.texture;
    } else {
      source = MainBackBuffer();
    }
    // The screen is read as one surface with one level, whatever surface and mip the caller
    // passed.
    slice = 0;
    level = 0;
  }
  // Reached with null when there is neither a screen surface nor a main window's back buffer.
  if (source == nullptr) return fail();
  ID3D11Texture2D* staging = nullptr;
  if (Graphics_D3D11_ReadBackTexture(source, slice, level, &area, image, &staging) != 0) return fail();
  D3D11OpsState.lockStaging = staging;
  // Remembered beside the staging texture so that the unlock can tell whether the device has been
  // replaced in between.
  D3D11OpsState.lockDevice = D3D11Device.device;
  return 0;
}

// Returns 0 when nothing is locked, so it may be called at any time; the lock itself and the test
// reset depend on that.
int Graphics_D3D11_UnlockDrawTarget() {
  ID3D11Texture2D* staging = D3D11OpsState.lockStaging;
  if (staging == nullptr) return 0;
  // Cleared before the unmap, so a second call finds nothing left to do.
  D3D11OpsState.lockStaging = nullptr;
  // Unmapping needs the context of the device that made the texture. If that device is gone or
  // another has taken its place, only the record is dropped.
  if (HasDevice() && D3D11OpsState.lockDevice == D3D11Device.device) {
    D3D11Ctx_Unmap(staging, 0, 0);
    D3D11Dev_ReleaseTexture2DDirect(staging);
  }
  return 0;
}

// ---- Draw state ---------------------------------------------------------------------------------------

int Graphics_D3D11_RefreshAlphaTargetMode() {
  // Mode 1 needs three things: no graph in a render target slot above 0, a graph as draw target,
  // and an alpha channel and device image in that graph. Everything else gives mode 0.
  const GraphicsDrawStateRecord& s = GraphicsDrawState;
  int mode = 1;
  for (int slot = 1; slot < kRenderTargetSlots && mode != 0; ++slot) {
    if (IsGraphValue(s.renderTarget[slot])) mode = 0;
  }
  const int target = s.drawTarget;
  if (mode != 0 && (target == DX_SCREEN_BACK || target == DX_SCREEN_RESERVED3 || target == DX_SCREEN_FRONT ||
                    target == DX_SCREEN_RESERVED16 || !IsGraphValue(target))) {
    mode = 0;
  }
  if (mode != 0) {
    // A graph still loading is completed before its format is read.
    const GraphHandleData* graph = GetGraphHandleData(target);
    mode = graph != nullptr && graph->image != nullptr && graph->image->desc.alphaChannel != 0 &&
                   graph->image->desc.deviceImage != 0
               ? 1
               : 0;
  }
  // Only a real change marks the batch for a new blend setup, so calling this repeatedly with the
  // same target costs no state work.
  if (mode != D3D11OpsState.alphaTargetMode) {
    D3D11OpsState.alphaTargetMode = mode;
    D3D11Batch.blendSetupPending = 1;
    D3D11Batch.drawSettingsChanged = 1;
  }
  return 0;
}

// In 2-D mode the 2-D projection is used alone; otherwise the projection is combined with the user
// viewport matrix first. Either way the inverse of the region's viewport matrix is multiplied in
// last, because the device applies its own viewport afterwards.
int Graphics_D3D11_ApplyDrawAreaProjection() {
  const GraphicsDrawStateRecord& s = GraphicsDrawState;
  Matrix4x4F base{};
  if (s.mode2D != 0) {
    base = s.projection2DF;
  } else {
    MultiplyMatrix(&base, s.projectionF, s.userViewportF);
  }
  Matrix4x4F device{};
  MultiplyMatrix(&device, base, s.regionViewportInverseF);
  return Graphics_D3D11_StateCache_SetProjectionMatrix(device);
}

D3D11_VIEWPORT Graphics_D3D11_DrawAreaViewport() {
  // The region is relative to the draw target, whose origin may lie inside a larger texture. A
  // region from 10 to 110 with origin 64 gives a viewport at 74, 100 wide. Depth keeps the full 0
  // to 1 range.
  const RECT& r = GraphicsDrawState.drawRegion;
  int x = 0;
  int y = 0;
  Graphics_DrawTargetOrigin(&x, &y);
  return D3D11_VIEWPORT{static_cast<float>(r.left + x),
                        static_cast<float>(r.top + y),
                        static_cast<float>(r.right - r.left),
                        static_cast<float>(r.bottom - r.top),
                        0.0f,
                        1.0f};
}

int Graphics_D3D11_SetDrawArea() {
  if (!HasDevice()) return -1;
  const RECT& r = GraphicsDrawState.drawRegion;
  // An empty area is refused before anything is touched, so the former viewport and matrices stay
  // in force.
  if (r.right == r.left || r.bottom == r.top) return -1;
  Graphics_D3D11_StateCache_SetViewport(Graphics_D3D11_DrawAreaViewport());
  Graphics_D3D11_ApplyDrawAreaProjection();
  D3D11OpsState.drawAreaApplied = 1;
  // The 2-D shaders map the area in force onto the viewport. A call that
  // narrows the area for itself keeps the region's matrices, so the
  // anti-viewport matrix is made from the area itself: the pair then
  // leaves every vertex in place (or in a sub-graph's place) and cuts at
  // the narrowed edges.
  Matrix4x4D viewport{};
  Matrix4x4D inverse{};
  // Both matrices are built in double precision; only the inverse is needed here and is narrowed
  // to float for the shader constants.
  Graphics_BuildRegionViewport(r, &viewport, &inverse);
  Matrix4x4F antiViewport{};
  MatrixDoubleToFloat(&antiViewport, inverse);
  Graphics_D3D11_StateCache_SetAntiViewportMatrix(antiViewport);
  return 0;
}

// Sends the projection again without touching the viewport or the anti-viewport matrix, for when
// only a projection has changed.
int Graphics_D3D11_RefreshProjection() {
  Graphics_D3D11_ApplyDrawAreaProjection();
  return 0;
}

int Graphics_D3D11_SetDrawAddColor(int red, int green, int blue) {
  if (!HasDevice()) return -1;
  // The batch was gathered under the old added colour and has to be drawn before the constants
  // change.
  FlushPending();
  float* f = Graphics_D3D11_SharedConstants(kD3D11CbPixelBase);
  if (f == nullptr) return 0;
  // The added colour follows the sixteen floats of the factor colour,
  // alpha-test and replacement-colour constants.
  f[16] = static_cast<float>(red) / 255.0f;
  // Scaled without clamping: 51 becomes 0.2 and 510 becomes 2.0.
  f[17] = static_cast<float>(green) / 255.0f;
  f[18] = static_cast<float>(blue) / 255.0f;
  f[19] = 0.0f;
  MarkShared(kD3D11CbPixelBase);
  return 0;
}

int Graphics_D3D11_SetFogEnable(int flag) {
  if (!HasDevice()) return 0;
  // Reduced to 0 or 1 so that it compares equal to the cached flag; otherwise 5 after 1 would
  // count as a change.
  flag = flag != 0 ? 1 : 0;
  // An unchanged value leaves early and keeps the batch whole. A set forceReissue overrides this,
  // because the cached value then has to be sent again.
  if (D3D11StateCache.fogEnable == flag && D3D11StateCache.forceReissue == 0) return 0;
  FlushPending();
  Graphics_D3D11_StateCache_SetFogEnable(flag);
  D3D11Batch.drawSettingsChanged = 1;
  return 0;
}

// Same pattern as the fog switch: compare, flush, set, then mark the batch's settings as changed.
// The mode is compared as given.
int Graphics_D3D11_SetFogVertexMode(int mode) {
  if (!HasDevice()) return 0;
  if (D3D11StateCache.fogMode == mode && D3D11StateCache.forceReissue == 0) return 0;
  FlushPending();
  Graphics_D3D11_StateCache_SetFogMode(mode);
  D3D11Batch.drawSettingsChanged = 1;
  return 0;
}

int Graphics_D3D11_SetDrawScreenPost(int target) { return Graphics_AfterDrawTargetSet(target); }

// ---- Targets ----------------------------------------------------------------------------------------------

D3D11DepthSource Graphics_D3D11_ChooseDepthSource(const D3D11DepthChoiceInput& in) {
  // The order of the tests is the order of precedence. The function reads nothing but its input,
  // so each case can be checked without a device.
  if (in.shadowMapTarget) return D3D11DepthSource::ShadowMap;
  if (in.explicitView) return D3D11DepthSource::Explicit;
  // Without the graph handle table neither a user depth graph nor a graph target can be looked up,
  // so the default buffer is the only choice left.
  if (!in.handlesReady) return D3D11DepthSource::Default;
  // The screen accepts a user depth graph only at exactly its own size. For a 640x480 screen, a
  // 1024x1024 depth graph is passed over and the default buffer is used.
  if (in.screenTarget) {
    return in.userDepthGraph && in.userWidth == in.targetWidth && in.userHeight == in.targetHeight
               ? D3D11DepthSource::UserGraph
               : D3D11DepthSource::Default;
  }
  // A graph target accepts a user depth graph that is at least as large in both directions. For a
  // 256x256 target, 512x512 is taken, while 128x512 falls through to the target's own depth.
  if (!in.userDepthGraph || in.userWidth < in.targetWidth || in.userHeight < in.targetHeight) {
    if (in.targetHasOwnDepth) return D3D11DepthSource::TargetOwn;
    // The default buffer is lent to a graph only when the sizes are equal; failing that, drawing
    // goes on without a depth buffer.
    if (in.targetWidth == in.defaultWidth && in.targetHeight == in.defaultHeight) return D3D11DepthSource::Default;
    return D3D11DepthSource::None;
  }
  return D3D11DepthSource::UserGraph;
}

namespace {

// The depth texture and the view of a graph's own depth buffer for `mip`.
void GraphDepth(GraphHandleData* graph, int mip, ID3D11Texture2D** texture, ID3D11DepthStencilView** view) {
  *texture = nullptr;
  *view = nullptr;
  // Both outputs stay null for a graph without its own depth. A level past the end uses the last
  // view: with 3 views, level 5 takes index 2. At least one view is expected once the array
  // exists.
  D3D11TextureSet* set = SetOfGraph(graph);
  if (set == nullptr || set->depthTexture == nullptr || set->depthViews == nullptr) return;
  *texture = set->depthTexture;
  *view = set->depthViews[std::clamp(mip, 0, std::max(0, set->depthViewCount - 1))];
}

ShadowMapHandleData* CurrentShadowMapTarget() {
  // The target is kept as a handle, not a pointer, and looked up again on each call; 0 means no
  // shadow map is being drawn.
  const int handle = D3D11OpsState.shadowMapTarget;
  return handle != 0 ? GetShadowMapHandleData(handle, 1) : nullptr;
}

}  // namespace

// Gathers the sizes and choices into a plain record, lets Graphics_D3D11_ChooseDepthSource decide,
// then turns the answer into a texture and view for the state cache. It reads the current draw
// target and shadow map target, so both must be up to date before the call.
int Graphics_D3D11_BindDepthStencilForTarget(ID3D11DepthStencilView* explicitView) {
  if (!HasDevice()) return -1;
  const GraphicsDrawStateRecord& s = GraphicsDrawState;
  ShadowMapHandleData* shadow = CurrentShadowMapTarget();
  D3D11ShadowMapObjects* shadowObjects = Graphics_D3D11_ShadowMapObjectsOf(shadow);

  D3D11DepthChoiceInput in;
  in.shadowMapTarget = shadowObjects != nullptr;
  in.explicitView = explicitView != nullptr;
  in.handlesReady = HandleManagerArray[HandleType_Graph].Initialized != 0;
  in.screenTarget = !IsGraphValue(s.drawTarget);
  GraphHandleData* target = in.screenTarget ? nullptr : GetGraphHandleData(s.drawTarget, 1);
  D3D11TextureSet* targetSet = SetOfGraph(target);
  // A graph without device textures is handled as the screen. This also guarantees that targetSet
  // is not null in the graph branch below.
  if (!in.screenTarget && targetSet == nullptr) in.screenTarget = true;
  GraphHandleData* user = IsGraphValue(GraphicsScreenSettings.depthGraph)
                              ? GetGraphHandleData(GraphicsScreenSettings.depthGraph, 1)
                              : nullptr;
  D3D11TextureSet* userSet = SetOfGraph(user);
  in.userDepthGraph = userSet != nullptr;
  // Without a user set the sizes keep their initial values; the chooser does not compare them
  // while userDepthGraph is false.
  if (userSet != nullptr) {
    in.userWidth = userSet->width;
    in.userHeight = userSet->height;
  }
  if (in.screenTarget) {
    in.targetWidth = s.targetWidth;
    in.targetHeight = s.targetHeight;
  } else {
    in.targetWidth = targetSet->width;
    in.targetHeight = targetSet->height;
    in.targetHasOwnDepth = targetSet->depthTexture != nullptr && targetSet->depthViews != nullptr;
  }
  // With no default depth texture both sizes are 0.
  TextureSize(D3D11Batch.depthTexture, &in.defaultWidth, &in.defaultHeight);

  ID3D11Texture2D* texture = nullptr;
  ID3D11DepthStencilView* view = nullptr;
  // Level of slot 0, used to pick the matching view from a graph's depth buffer.
  const int mip = s.targetMip[0];
  switch (Graphics_D3D11_ChooseDepthSource(in)) {
    case D3D11DepthSource::ShadowMap:
      // shadowObjects is not null here, because this case is chosen only when in.shadowMapTarget
      // was set from it.
      texture = shadowObjects->depthTexture;
      view = shadowObjects->depthView;
      break;
    case D3D11DepthSource::Explicit: {
      view = explicitView;
      // The state cache records texture and view as a pair, so the texture is recovered from the
      // view.
      texture = ResourceOfView(explicitView);
      break;
    }
    case D3D11DepthSource::Default:
      texture = D3D11Batch.depthTexture;
      view = D3D11Batch.depthView;
      break;
    case D3D11DepthSource::UserGraph: GraphDepth(user, mip, &texture, &view); break;
    case D3D11DepthSource::TargetOwn: GraphDepth(target, mip, &texture, &view); break;
    // Texture and view stay null, which unbinds the depth buffer instead of keeping one of an
    // unsuitable size.
    case D3D11DepthSource::None: break;
  }
  return Graphics_D3D11_StateCache_SetDepthStencilView(texture, view);
}

// Finishes all work on the old target, picks the new colour target by precedence and binds it,
// then chooses the depth buffer to match. The precedence is mask screen, shadow map, graph,
// explicit view, screen.
int Graphics_D3D11_SetDrawTargetCore(GraphHandleData* newGraph, GraphHandleData* oldGraph, int oldSurface,
                                     ShadowMapHandleData* shadowMap, ID3D11RenderTargetView* explicitView) {
  if (!HasDevice()) return -1;
  FlushPending();
  // Direct3D 11 does not allow a texture to be read by a shader while it is a render target. The
  // batch texture and every pixel shader slot are therefore emptied before the new target is
  // bound.
  DropBatchTexture();
  static ID3D11ShaderResourceView* const kNoViews[kD3D11ShaderResourceSlots] = {};
  Graphics_D3D11_StateCache_SetPSTextures(0, kD3D11ShaderResourceSlots, kNoViews);
  if (oldGraph != nullptr && oldGraph->image != nullptr) {
    // Index of level 0 of the surface that was drawn into. The old graph may be sampled next, and
    // sampling reads the single-sample texture.
    ResolveGraph(oldGraph, oldSurface * MipCountOf(oldGraph->image));
  }

  D3D11ShadowMapObjects* shadowObjects = Graphics_D3D11_ShadowMapObjectsOf(shadowMap);
  if (shadowMap != nullptr && (shadowObjects == nullptr || shadowObjects->targetView == nullptr)) {
    // A shadow map gets its objects when it is first drawn into.
    if (Graphics_D3D11_CreateShadowMap(shadowMap, 0) != 0) return -1;
    // Fetched again because the creation may just have allocated the record.
    shadowObjects = Graphics_D3D11_ShadowMapObjectsOf(shadowMap);
  }
  // Has to be stored before the depth buffer is bound below, since that step reads the shadow map
  // from here.
  D3D11OpsState.shadowMapTarget = shadowMap != nullptr ? shadowMap->header.Handle : 0;

  ID3D11Texture2D* texture = nullptr;
  ID3D11RenderTargetView* view = nullptr;
  ID3D11Texture2D* maskTexture = nullptr;
  ID3D11RenderTargetView* maskView = nullptr;
  D3D11TextureSet* set = SetOfGraph(newGraph);
  // While the mask screen is enabled its colour target takes the drawing, ahead of whatever target
  // was asked for. If the hook supplies no texture, the choice goes on as usual.
  if (MaskScreenState.enabled != 0 && D3D11OpsHooks.maskColorTarget != nullptr &&
      D3D11OpsHooks.maskColorTarget(&maskTexture, &maskView) && maskTexture != nullptr) {
    texture = maskTexture;
    view = maskView;
  } else if (shadowObjects != nullptr) {
    texture = shadowObjects->colorTexture;
    view = shadowObjects->targetView;
  } else if (set != nullptr) {
    // Views are stored level by level within each surface. With 4 levels, surface 1 at level 2
    // uses view 6.
    const int index = GraphicsDrawState.targetSurface[0] * MipCountOf(newGraph->image) + GraphicsDrawState.targetMip[0];
    if (set->targetViews == nullptr || index < 0 || index >= set->targetViewCount) return -1;
    // A multisampled graph is drawn into its multisample texture; ResolveGraph later carries the
    // result to the texture that is sampled.
    texture = set->multisampleTexture != nullptr ? set->multisampleTexture : set->texture;
    view = set->targetViews[index];
  } else if (explicitView != nullptr) {
    view = explicitView;
    texture = ResourceOfView(explicitView);
  } else {
    D3D11ScreenSurface screen{};
    if (ScreenSurface(&screen)) {
      texture = screen.multisampleTexture != nullptr ? screen.multisampleTexture : screen.texture;
      view = screen.view;
    } else {
      texture = MainBackBuffer();
      view = D3D11Device.backBufferView;
    }
  }
  // Remembered so that a later change of slot 0 through Graphics_D3D11_SetShaderRenderTarget knows
  // which graph and surface to resolve.
  D3D11OpsState.slotGraph[0] = newGraph != nullptr ? newGraph->header.Handle : 0;
  D3D11OpsState.slotSurface[0] = GraphicsDrawState.targetSurface[0];
  Graphics_D3D11_StateCache_SetRenderTarget(texture, view, 0);
  // No depth view is given, so the ordinary precedence decides. It runs after the new target has
  // been recorded.
  Graphics_D3D11_BindDepthStencilForTarget(nullptr);
  return 0;
}

int Graphics_D3D11_SetDrawTarget(const DrawTargetChange& change) {
  return Graphics_D3D11_SetDrawTargetCore(change.newGraph, change.oldGraph, change.oldSurface, change.newShadowMap,
                                          nullptr);
}

int Graphics_D3D11_SetShaderRenderTarget(int slot, int graph, int surface, int mip) {
  // The whole function is refused, slot 0 included, when the device offers fewer than two render
  // targets.
  if (GraphicsSystemFlags.maxRenderTargets < 2 || !HasDevice()) return -1;
  if (slot < 0 || slot >= kRenderTargetSlots) return -1;
  FlushPending();
  DropBatchTexture();
  D3D11OpsStateRecord& ops = D3D11OpsState;
  // The slot's graph is resolved while its multisample texture is still
  // what the slot draws into: a record left behind (a device made anew, a
  // graph filled or restored since) resolves nothing.
  if (IsGraphValue(ops.slotGraph[slot])) {
    GraphHandleData* previous = GetGraphHandleData(ops.slotGraph[slot], 1);
    // Only read here, to compare the set's multisample texture with what the cache has bound in
    // this slot.
    const D3D11TextureSet* previousSet = SetOfGraph(previous);
    if (previousSet != nullptr && previousSet->multisampleTexture != nullptr &&
        D3D11StateCache.renderTargetTexture[slot] == previousSet->multisampleTexture)
      ResolveGraph(previous, ops.slotSurface[slot] * MipCountOf(previous->image));
  }
  GraphHandleData* data = IsGraphValue(graph) ? GetGraphHandleData(graph) : nullptr;
  GraphicsDrawStateRecord& s = GraphicsDrawState;
  // Anything that is not a usable graph empties the slot: the draw state, the operations record
  // and the device binding are cleared together so they agree.
  if (data == nullptr) {
    s.renderTarget[slot] = 0;
    s.targetSurface[slot] = 0;
    s.targetMip[slot] = 0;
    ops.slotGraph[slot] = 0;
    ops.slotSurface[slot] = 0;
    Graphics_D3D11_StateCache_SetRenderTarget(nullptr, nullptr, slot);
    return 0;
  }
  D3D11TextureSet* set = SetOfGraph(data);
  // Only a drawable graph has views to render through. On failure the slot's old binding stays,
  // though its contents have already been resolved.
  if (set == nullptr || data->image->desc.drawable == 0 || set->targetViews == nullptr) return -1;
  // Surface and level are folded into one index, as in Graphics_D3D11_SetDrawTargetCore, and the
  // range test catches a negative or too large value of the result.
  const int index = mip + surface * MipCountOf(data->image);
  if (index < 0 || index >= set->targetViewCount) return -1;
  ops.slotGraph[slot] = graph;
  ops.slotSurface[slot] = surface;
  Graphics_D3D11_StateCache_SetRenderTarget(
      set->multisampleTexture != nullptr ? set->multisampleTexture : set->texture, set->targetViews[index], slot);
  // The depth choice depends on the draw target and on slot 0's level, so changes in the other
  // slots leave the depth buffer alone.
  if (slot == 0) Graphics_D3D11_BindDepthStencilForTarget(nullptr);
  return 0;
}

// ---- User shaders -----------------------------------------------------------------------------------------

void* Graphics_D3D11_ShaderObject(const ShaderHandleData* shader) {
  // The object pointer sits in the first bytes of the handle's raw storage and is copied out, so
  // the storage needs no particular alignment. Null means that no shader object has been made.
  if (shader == nullptr || shader->backendData == nullptr) return nullptr;
  void* object = nullptr;
  std::memcpy(&object, shader->backendData, sizeof(object));
  return object;
}

namespace {

void StoreShaderObject(ShaderHandleData* shader, void* object) {
  // Writes the pointer in the same layout that Graphics_D3D11_ShaderObject reads. Storing null
  // marks the handle as having no object.
  if (shader->backendData != nullptr) std::memcpy(shader->backendData, &object, sizeof(object));
}

// A loading thread's release is queued to the main thread; only the main
// thread touches the cache.
void ReleaseShaderObject(int type, void* object, int fromLoader) {
  if (object == nullptr) return;
  D3D11StateCacheRecord& c = D3D11StateCache;
  // The cache is left alone from a loading thread and when there is no device to unbind from.
  const bool unbind = fromLoader == 0 && HasDevice();
  switch (type) {
    case 0: {
      auto* vs = static_cast<ID3D11VertexShader*>(object);
      // A bound shader is unbound before it goes, so the cache never names
      // a released object.
      if (unbind && c.vertexShader == vs) Graphics_D3D11_StateCache_SetVertexShader(nullptr, 0);
      D3D11Dev_ReleaseVertexShader(vs, fromLoader);
      break;
    }
    case 1: {
      auto* ps = static_cast<ID3D11PixelShader*>(object);
      if (unbind && c.pixelShader == ps) Graphics_D3D11_StateCache_SetPixelShader(nullptr, 0);
      D3D11Dev_ReleasePixelShader(ps, fromLoader);
      break;
    }
    case 2: {
      auto* gs = static_cast<ID3D11GeometryShader*>(object);
      if (unbind && c.geometryShader == gs) Graphics_D3D11_StateCache_SetGeometryShader(nullptr);
      // This release takes no loader argument of its own, unlike the two above, so RunDeviceCall
      // is given the flag and handles the queuing.
      RunDeviceCall(fromLoader, [gs] { return D3D11Dev_ReleaseGeometryShader(gs); });
      break;
    }
    // Other types have no device object and nothing is released for them.
    default: break;
  }
}

}  // namespace

// Builds the new device object and a private copy of the byte code first and replaces the handle's
// old ones only when both succeeded, so a failed call leaves the former shader usable. With
// freeCode set, the caller's block is given up on the failing paths as well.
int Graphics_D3D11_CreateShader(int handle, int type, const void* code, int size, int freeCode, int fromLoader) {
  auto freeCaller = [&](const void* keep) {
    // `keep` protects a block the handle itself owns: the caller may pass the handle's stored code
    // to make the shader anew, and that must not be freed as a caller's block.
    if (freeCode != 0 && code != nullptr && code != keep) DXFREE(const_cast<void*>(code));
  };
  // From a load the handle's own pending load is the one running.
  ShaderHandleData* shader = GetShaderHandleData(handle, fromLoader);
  if (shader == nullptr || code == nullptr || size <= 0 || !HasDevice()) {
    freeCaller(nullptr);
    return -1;
  }
  void* object = nullptr;
  HRESULT made = S_OK;
  const auto bytes = static_cast<SIZE_T>(size);
  switch (type) {
    case 0: {
      ID3D11VertexShader* vs = nullptr;
      made = D3D11Dev_CreateVertexShader(code, bytes, nullptr, &vs, fromLoader);
      object = vs;
      if (made != S_OK) AddLogTextUTF16(u"頂点シェーダーの作成に失敗しました\n");
      break;
    }
    case 1: {
      ID3D11PixelShader* ps = nullptr;
      made = D3D11Dev_CreatePixelShader(code, bytes, nullptr, &ps, fromLoader);
      object = ps;
      if (made != S_OK) AddLogTextUTF16(u"ピクセルシェーダーの作成に失敗しました\n");
      break;
    }
    case 2: {
      ID3D11GeometryShader* gs = nullptr;
      made = D3D11Dev_CreateGeometryShader(code, bytes, nullptr, &gs, fromLoader);
      object = gs;
      if (made != S_OK) AddLogTextUTF16(u"ジオメトリシェーダーの作成に失敗しました\n");
      break;
    }
    // An unknown type makes no object but still counts as success, so its code is stored with a
    // null object.
    default: break;
  }
  if (made != S_OK) {
    freeCaller(shader->code);
    return -1;
  }
  // Copied before the old code is freed, since `code` may point at that very block.
  void* copy = DXCALLOC(bytes);
  if (copy == nullptr) {
    AddLogTextUTF16(u"メモリの確保に失敗しました");
    // The new object is not yet stored in the handle, so it would be lost if it were not released
    // here.
    ReleaseShaderObject(type, object, fromLoader);
    freeCaller(shader->code);
    return -1;
  }
  std::memcpy(copy, code, bytes);
  // An object of an earlier creation goes before its slot is reused.
  ReleaseShaderObject(shader->kind, Graphics_D3D11_ShaderObject(shader), fromLoader);
  void* old = shader->code;
  shader->code = copy;
  shader->kind = type;
  shader->codeSize = size;
  StoreShaderObject(shader, object);
  // If the caller passed the stored code, code equals old and this call skips it, leaving the next
  // line to free it once. If the blocks differ, each is freed separately.
  freeCaller(old);
  if (old != nullptr) DXFREE(old);
  return 0;
}

// Releases the device object only; the byte code stays in the handle, from which the shader can be
// made again. Clearing the stored pointer makes a second call do nothing.
int Graphics_D3D11_ReleaseShader(ShaderHandleData* shader) {
  if (shader == nullptr) return 0;
  void* object = Graphics_D3D11_ShaderObject(shader);
  if (object == nullptr) return 0;
  if (shader->kind >= 0 && shader->kind <= 2) {
    ReleaseShaderObject(shader->kind, object, 0);
    StoreShaderObject(shader, nullptr);
  }
  return 0;
}

// ---- Shadow maps ----------------------------------------------------------------------------------------

void Graphics_D3D11_ShadowMapFormats(int bitDepth, int floatFormat, int* colorFormatIndex, int* depthFormatIndex) {
  // The results are row numbers in D3D11FormatTable, not DXGI formats. The float switch matters
  // only at 16 bits; for other depths it is ignored.
  if (bitDepth == 16) {
    *colorFormatIndex = floatFormat != 0 ? 43 : 42;
    *depthFormatIndex = 0;
  } else {
    *colorFormatIndex = 44;
    *depthFormatIndex = 2;
  }
}

// Null both for a null map and for one whose objects have not been created yet, so callers need a
// single test.
D3D11ShadowMapObjects* Graphics_D3D11_ShadowMapObjectsOf(const ShadowMapHandleData* shadowMap) {
  return shadowMap != nullptr ? static_cast<D3D11ShadowMapObjects*>(shadowMap->backendObjects) : nullptr;
}

// Creates whatever is missing and keeps what exists. After a failure the record stays attached to
// the map with the parts made so far, and the next call continues from there.
int Graphics_D3D11_CreateShadowMap(ShadowMapHandleData* shadowMap, int fromLoader) {
  if (shadowMap == nullptr || !HasDevice() || shadowMap->width <= 0 || shadowMap->height <= 0) return -1;
  auto* o = Graphics_D3D11_ShadowMapObjectsOf(shadowMap);
  if (o == nullptr) {
    // The tests below rely on zeroed memory: each pointer has to start as null to count as
    // missing.
    o = static_cast<D3D11ShadowMapObjects*>(DXCALLOC(sizeof(D3D11ShadowMapObjects)));
    if (o == nullptr) {
      AddLogTextUTF16(u"メモリの確保に失敗しました");
      return -1;
    }
    // Taken from the global settings only when the record is first made, so a later change of
    // those settings does not alter the formats of an existing map.
    o->bitDepth = D3D11OpsState.shadowMapBitDepth;
    o->floatFormat = D3D11OpsState.shadowMapFloat;
    shadowMap->backendObjects = o;
  }
  o->width = shadowMap->width;
  o->height = shadowMap->height;
  Graphics_D3D11_ShadowMapFormats(o->bitDepth, o->floatFormat, &o->colorFormatIndex, &o->depthFormatIndex);
  const DXGI_FORMAT color = D3D11FormatTable.color[o->colorFormatIndex];
  if (color == DXGI_FORMAT_UNKNOWN) {
    AddLogTextUTF16(u"シャドウマップデータ用のフォーマットで作成できるテクスチャフォーマットがありませんでした\n");
    return -1;
  }
  const D3D11DepthFormatRow& depth = D3D11FormatTable.depth[o->depthFormatIndex];
  // One description serves both textures; only the format and bind flags differ, so colour and
  // depth have equal size and sample count, as binding them together requires.
  D3D11_TEXTURE2D_DESC d{};
  d.Width = static_cast<UINT>(o->width);
  d.Height = static_cast<UINT>(o->height);
  d.MipLevels = 1;
  d.ArraySize = 1;
  d.SampleDesc = DXGI_SAMPLE_DESC{1, 0};
  d.Usage = D3D11_USAGE_DEFAULT;

  if (o->depthTexture == nullptr) {
    d.Format = depth.texture;
    d.BindFlags = D3D11_BIND_DEPTH_STENCIL;
    if (D3D11Dev_CreateTexture2D(&d, nullptr, &o->depthTexture, fromLoader) != S_OK) {
      // Set back to null after a failure, so the next call tries again and the release does not
      // touch a stray pointer.
      o->depthTexture = nullptr;
      AddLogTextUTF16(u"シャドウマップ用深度バッファテクスチャの作成に失敗しました\n");
      return -1;
    }
  }
  if (o->depthView == nullptr) {
    D3D11_DEPTH_STENCIL_VIEW_DESC v{};
    // The texture and its depth view take their formats from separate columns of the same row,
    // which lets the two differ.
    v.Format = depth.depthView;
    v.ViewDimension = D3D11_VIEW_DIMENSION_TEXTURE2D;
    if (D3D11Dev_CreateDepthStencilView(o->depthTexture, &v, &o->depthView, fromLoader) != S_OK) {
      o->depthView = nullptr;
      AddLogTextUTF16(u"シャドウマップ用深度ステンシルビューの作成に失敗しました\n");
      return -1;
    }
  }

  if (o->colorTexture == nullptr) {
    d.Format = color;
    // The map is first drawn into and later sampled, so it needs both uses.
    d.BindFlags = D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_RENDER_TARGET;
    if (D3D11Dev_CreateTexture2D(&d, nullptr, &o->colorTexture, fromLoader) != S_OK) {
      o->colorTexture = nullptr;
      AddLogTextUTF16(u"シャドウマップ用テクスチャの作成に失敗しました\n");
      return -1;
    }
  }
  // The views are made whenever one is missing, so a map whose view failed
  // once is completed by the next call.
  if (o->targetView == nullptr) {
    D3D11_RENDER_TARGET_VIEW_DESC v{};
    v.Format = color;
    v.ViewDimension = D3D11_VIEW_DIMENSION_TEXTURE2D;
    if (D3D11Dev_CreateRenderTargetView(o->colorTexture, &v, &o->targetView, fromLoader) != S_OK) {
      o->targetView = nullptr;
      AddLogFormatUTF16(u"シャドウマップ用レンダーターゲットビューの作成に失敗しました  Format:%d  SizeX:%d  SizeY:%d \n",
                        static_cast<int>(color), o->width, o->height);
      return -1;
    }
  }
  if (o->view == nullptr) {
    D3D11_SHADER_RESOURCE_VIEW_DESC v{};
    v.Format = color;
    v.ViewDimension = D3D11_VIEW_DIMENSION_TEXTURE2D;
    // The texture has a single level, and a count of 0 would not be a valid view.
    v.Range.MipLevels = 1;
    if (D3D11Dev_CreateShaderResourceView(o->colorTexture, &v, &o->view, fromLoader) != S_OK) {
      o->view = nullptr;
      AddLogFormatUTF16(u"シャドウマップ用シェーダーリソースビューの作成に失敗しました  Format:%d  SizeX:%d  SizeY:%d \n",
                        static_cast<int>(color), o->width, o->height);
      return -1;
    }
  }
  return 0;
}

// Unbinds the objects where they are current, releases them, then frees the record, so the map
// looks as it did before its first creation. A second call finds no record and returns 0.
int Graphics_D3D11_ReleaseShadowMap(ShadowMapHandleData* shadowMap) {
  D3D11ShadowMapObjects* o = Graphics_D3D11_ShadowMapObjectsOf(shadowMap);
  if (o == nullptr) return 0;
  if (shadowMap->header.Handle == D3D11OpsState.shadowMapTarget && shadowMap->header.Handle != 0) {
    D3D11OpsState.shadowMapTarget = 0;
  }
  // The cache must not keep naming objects that are going.
  if (HasDevice()) {
    // The null test keeps a map without a target view from matching an empty slot and causing a
    // pointless unbind.
    if (D3D11StateCache.renderTargetView[0] == o->targetView && o->targetView != nullptr) {
      Graphics_D3D11_StateCache_SetRenderTarget(nullptr, nullptr, 0);
    }
    if (D3D11StateCache.depthStencilView == o->depthView && o->depthView != nullptr) {
      Graphics_D3D11_StateCache_SetDepthStencilView(nullptr, nullptr);
    }
  }
  // The texture may go before its views, because a Direct3D 11 view holds its own reference to the
  // resource.
  if (o->colorTexture != nullptr) D3D11Dev_ReleaseTexture2DDirect(o->colorTexture);
  o->colorTexture = nullptr;
  // The map may still be bound as a shader input, so this view goes through the helper that
  // searches the slots first.
  if (o->view != nullptr) Graphics_D3D11_UnbindAndReleaseSRV(o->view);
  o->view = nullptr;
  if (o->targetView != nullptr) D3D11Dev_ReleaseRenderTargetView(o->targetView);
  o->targetView = nullptr;
  if (o->depthTexture != nullptr) D3D11Dev_ReleaseTexture2DDirect(o->depthTexture);
  o->depthTexture = nullptr;
  if (o->depthView != nullptr) D3D11Dev_ReleaseDepthStencilViewDirect(o->depthView);
  o->depthView = nullptr;
  DXFREE(o);
  shadowMap->backendObjects = nullptr;
  return 0;
}

namespace {

// The shadow map of a draw-state slot when it holds a valid one.
const ShadowMapHandleData* SlotShadowMap(int slot) {
  const int handle = GraphicsDrawState.shadowMapSlots[slot];
  return handle > 0 ? GetShadowMapHandleData(handle, 1) : nullptr;
}

}  // namespace

// Writes the depth adjustment and bias of the three shadow map slots into the shared pixel
// constants, eight floats apart. Slot 2 starts at float 16; the last three floats of each group
// are left as they were.
int Graphics_D3D11_UpdateShadowMapParams() {
  float* f = Graphics_D3D11_SharedConstants(kD3D11CbPixelExtra);
  if (f == nullptr) return 0;
  for (int slot = 0; slot < 3; ++slot) {
    float* p = f + slot * 8;
    const ShadowMapHandleData* shadow = SlotShadowMap(slot);
    // An empty slot gets fixed values, so that nothing from a map formerly in it remains.
    if (shadow == nullptr) {
      p[0] = 1.0f;
      p[1] = 0.0f;
    } else {
      p[0] = static_cast<float>(shadow->adjustDepth);
      p[1] = static_cast<float>(shadow->secondBias);
    }
    // The front end's lights carry no per-slot shadow switch: every enabled
    // light uses every shadow map.
    p[2] = p[3] = p[4] = 1.0f;
  }
  MarkShared(kD3D11CbPixelExtra);
  return 0;
}

// Writes one 4x4 matrix per slot, sixteen floats apart. The source is stored transposed: element
// m[3][0] lands at p[3], the end of the first row.
int Graphics_D3D11_UpdateShadowMapMatrices() {
  float* f = Graphics_D3D11_SharedConstants(kD3D11CbVertexTexTransform);
  if (f == nullptr) return 0;
  for (int slot = 0; slot < 3; ++slot) {
    float* p = f + slot * 16;
    const ShadowMapHandleData* shadow = SlotShadowMap(slot);
    for (int row = 0; row < 4; ++row) {
      for (int k = 0; k < 4; ++k) {
        // Rows of (0, 0, 0, -1) give every point a negative w: outside the map.
        p[row * 4 + k] = shadow != nullptr ? static_cast<float>(shadow->lightViewProjection.m[k][row])
                                           : (k == 3 ? -1.0f : 0.0f);
      }
    }
  }
  MarkShared(kD3D11CbVertexTexTransform);
  return 0;
}

// ---- Releases -------------------------------------------------------------------------------------------

int Graphics_D3D11_ReleaseImageTextures(GraphImageOrig* image) { return Graphics_D3D11_OrigTexture_Release(image); }

// Removes a view from the cache's pixel shader slots and then gives up its reference. Pending
// draws are flushed first, because they may still sample it.
void Graphics_D3D11_UnbindAndReleaseSRV(ID3D11ShaderResourceView* view) {
  if (view == nullptr) return;
  bool held = false;
  if (HasDevice()) {
    // The same view can sit in several slots, so the search goes on after a match; only the first
    // match needs the flush.
    for (int slot = 0; slot < kD3D11ShaderResourceSlots; ++slot) {
      if (D3D11StateCache.psShaderResources[slot] != view) continue;
      if (!held) FlushPending();
      held = true;
      ID3D11ShaderResourceView* const none = nullptr;
      Graphics_D3D11_StateCache_SetPSTextures(slot, 1, &none);
    }
    if (held) DropBatchTexture();
  }
  D3D11Dev_ReleaseShaderResourceView(view);
}

// ---- Vertex and index buffers ---------------------------------------------------------------------------

int Graphics_D3D11_Buffer_Create(BufferHandleData* buffer, int indexBuffer) {
  if (buffer == nullptr || !HasDevice()) return -1;
  // An existing device buffer is kept and reported as success; its contents are not refreshed.
  if (buffer->backendBuffer != nullptr) return 0;
  // Multiplied in 64 bits so that the limit below sees the true size: 100,000,000 elements of 32
  // bytes make 3,200,000,000, which would not fit an int.
  const std::int64_t bytes = static_cast<std::int64_t>(buffer->count) * buffer->elementSize;
  if (buffer->count <= 0 || buffer->elementSize <= 0 || bytes > 0x7FFFFFFF) return -1;
  D3D11_BUFFER_DESC d{};
  d.ByteWidth = static_cast<UINT>(bytes);
  d.Usage = D3D11_USAGE_DEFAULT;
  d.BindFlags = indexBuffer != 0 ? D3D11_BIND_INDEX_BUFFER : D3D11_BIND_VERTEX_BUFFER;
  D3D11_SUBRESOURCE_DATA initial{buffer->data, 0, 0};
  ID3D11Buffer* made = nullptr;
  // Without source data the buffer is created with undefined contents and has to be filled through
  // Graphics_D3D11_Buffer_UpdateRange.
  if (D3D11Dev_CreateBufferDirect(&d, buffer->data != nullptr ? &initial : nullptr, &made) != S_OK) return -1;
  buffer->backendBuffer = made;
  return 0;
}

// `first` and `count` are in elements, and `data` points at the first element to write, not at the
// start of the whole array.
int Graphics_D3D11_Buffer_UpdateRange(BufferHandleData* buffer, int first, const void* data, int count) {
  if (buffer == nullptr || buffer->backendBuffer == nullptr || data == nullptr || !HasDevice()) return -1;
  // The sum is taken in 64 bits, so a huge `first` cannot wrap round and pass the test.
  if (first < 0 || count < 0 || static_cast<std::int64_t>(first) + count > buffer->count) return -1;
  if (count == 0) return 0;
  // For a buffer the box counts bytes across and is one unit high and deep. With 32-byte elements,
  // first 10 and count 5 cover bytes 320 up to 480. The int products fit because creation limited
  // the total size.
  const D3D11_BOX box{static_cast<UINT>(first * buffer->elementSize), 0, 0,
                      static_cast<UINT>((first + count) * buffer->elementSize), 1, 1};
  D3D11Ctx_UpdateSubresourceDirect(static_cast<ID3D11Buffer*>(buffer->backendBuffer), 0, &box, data, 0, 0);
  return 0;
}

int Graphics_D3D11_Buffer_Release(BufferHandleData* buffer) {
  if (buffer == nullptr || buffer->backendBuffer == nullptr) return 0;
  auto* b = static_cast<ID3D11Buffer*>(buffer->backendBuffer);
  // The cache compares pointers, so a released buffer left in it could be mistaken for a new one
  // at the same address. Both bindings are cleared before the release.
  if (HasDevice()) {
    if (D3D11StateCache.vertexBuffer == b) Graphics_D3D11_StateCache_SetVertexBuffer(nullptr, 0);
    if (D3D11StateCache.indexBuffer == b) Graphics_D3D11_StateCache_SetIndexBuffer(nullptr, DXGI_FORMAT_R16_UINT);
  }
  D3D11Dev_ReleaseBufferDirect(b);
  buffer->backendBuffer = nullptr;
  return 0;
}

int Graphics_D3D11_ReleaseConstantBufferHandle(ConstantBufferHandleData* buffer) {
  if (buffer == nullptr || buffer->backendBuffer == nullptr) return 0;
  Graphics_D3D11_ConstantBuffer_Delete(static_cast<D3D11ConstantBuffer*>(buffer->backendBuffer));
  // Cleared so that a second release of the same handle does nothing.
  buffer->backendBuffer = nullptr;
  return 0;
}

void Graphics_D3D11_Ops_ResetForTests() {
  // Goes first, because the assignment below wipes the only record of a staging texture that is
  // still mapped.
  Graphics_D3D11_UnlockDrawTarget();
  D3D11OpsState = D3D11OpsStateRecord{};
  D3D11OpsHooks = D3D11OpsHooksRecord{};
}

}  // namespace GameLib
