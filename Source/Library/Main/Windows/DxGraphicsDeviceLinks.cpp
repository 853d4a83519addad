// Connects the hand-over points between the device modules: each module
// reaches what another owns (the screen surface, the mask's target, the
// plain copy, shadow-map views) through a record of function pointers, so
// that it builds and tests alone; the back-end start fills them all here.
#include "../DxGraphicsDispatch.h"
#include "../DxModelD3D11.h"
#include "../DxModelD3D9.h"
#include "../DxModelMesh.h"
#include "DxGraphicsD3D11Ops.h"
#include "DxGraphicsD3D11Screen.h"
#include "DxGraphicsD3D9Draw.h"
#include "DxGraphicsD3D9Graph.h"
#include "DxGraphicsD3D9Ops.h"
#include "DxGraphicsD3D9Present.h"
#include "DxGraphicsD3D9Shader.h"
#include "DxGraphicsDeviceFilter.h"
#include "DxGraphicsDeviceMask.h"

namespace GameLib {

namespace {

// Reads the screen record at the time of the call, so surfaces made or replaced after the hooks
// were filled are still found. Without a sub texture it returns false and leaves `out` untouched.
bool ScreenSurface(D3D11ScreenSurface* out) {
  const D3D11ScreenRecord& s = D3D11Screen;
  if (s.subTexture == nullptr) return false;
  *out = D3D11ScreenSurface{s.subTexture, s.subMultisample, s.subTarget};
  return true;
}

int ClearTargets(const standin::RECT* rect) { return Graphics_D3D11_ClearDrawTargetRect(rect); }

// A copy whose source may be null: handle, surface and mip then all go on as 0, whatever the
// caller passed for them. The destination is named by the handle in its own header, which is why
// it has to be there.
int CopyRect(GraphHandleData* dest, GraphHandleData* source, int sourceHandle, int surface, int mip, int x1, int y1,
             int x2, int y2, int destX, int destY) {
  if (dest == nullptr) return -1;
  const standin::RECT rect{x1, y1, x2, y2};
  return Graphics_D3D11_CopyToGraph(dest->header.Handle, source != nullptr ? sourceHandle : 0, 0, rect, destX, destY,
                                    source != nullptr ? surface : 0, source != nullptr ? mip : 0);
}

// In exclusive full screen with scaling the screen is drawn off the swap
// chain: make sure its surface exists.
int RefreshScreenSurface() {
  // Outside exclusive full screen nothing is set up. The result is 0 in either case, so a caller
  // can't tell from it whether a surface was made.
  if (IsExclusiveFullScreen() != 0) Graphics_D3D11_SubBackBuffer_Setup();
  return 0;
}

// Fits the general copy to the mask's function type: the arguments pass through in order, and the
// last three, which the mask has no use for, are fixed at null, null and 0.
int MaskCopy(standin::ID3D11Texture2D* source, standin::ID3D11ShaderResourceView* sourceView,
             const standin::RECT* sourceRect, standin::ID3D11Texture2D* dest, standin::ID3D11RenderTargetView* destView,
             const standin::RECT* destRect, int bilinear, int alphaBlend, standin::ID3D11VertexShader* vertexShader,
             standin::ID3D11PixelShader* pixelShader, standin::ID3D11Texture2D* second,
             standin::ID3D11ShaderResourceView* secondView, const standin::RECT* secondRect) {
  return Graphics_D3D11_SimpleCopy(source, sourceView, sourceRect, dest, destView, destRect, bilinear, alphaBlend,
                                   vertexShader, pixelShader, second, secondView, secondRect, nullptr, nullptr, 0);
}

int MaskScreenTarget(standin::ID3D11Texture2D** texture, standin::ID3D11ShaderResourceView** view,
                     standin::ID3D11RenderTargetView** targetView) {
  const D3D11ScreenRecord& s = D3D11Screen;
  // On -1 none of the three outputs is written, so the caller must check the result before using
  // them.
  if (s.subTexture == nullptr) return -1;
  *texture = s.subTexture;
  *view = s.subView;
  *targetView = s.subTarget;
  return 0;
}

// Texture and target view are handed out together or not at all; a shadow map with just one of
// them counts as having no target.
int MaskShadowTarget(ShadowMapHandleData* shadowMap, standin::ID3D11Texture2D** texture,
                     standin::ID3D11RenderTargetView** targetView) {
  const D3D11ShadowMapObjects* o = Graphics_D3D11_ShadowMapObjectsOf(shadowMap);
  if (o == nullptr || o->colorTexture == nullptr || o->targetView == nullptr) return -1;
  *texture = o->colorTexture;
  *targetView = o->targetView;
  return 0;
}

standin::IDirect3DSurface9* MaskShadowSurface9(ShadowMapHandleData* shadowMap) {
  const D3D9ShadowMapObjects* o = Graphics_D3D9_ShadowMapObjectsOf(shadowMap);
  return o != nullptr ? o->surface : nullptr;
}

// Two lookups that can each come up empty: the handle may name no shadow map, and the shadow map
// may have no Direct3D 11 objects. Both end as null, which the two functions below pass on.
const D3D11ShadowMapObjects* ShadowObjects11(int handle) {
  ShadowMapHandleData* shadowMap = GetShadowMapHandleData(handle, 1);
  return shadowMap != nullptr ? Graphics_D3D11_ShadowMapObjectsOf(shadowMap) : nullptr;
}

standin::ID3D11RenderTargetView* ShadowTargetView(int handle) {
  const D3D11ShadowMapObjects* o = ShadowObjects11(handle);
  return o != nullptr ? o->targetView : nullptr;
}

// The view for sampling the shadow map in a model draw, where the function above gives the one for
// drawing into it.
standin::ID3D11ShaderResourceView* ShadowView(int handle) {
  const D3D11ShadowMapObjects* o = ShadowObjects11(handle);
  return o != nullptr ? o->view : nullptr;
}

standin::IDirect3DBaseTexture9* ShadowTexture9(int handle) {
  ShadowMapHandleData* shadowMap = GetShadowMapHandleData(handle, 1);
  const D3D9ShadowMapObjects* o = shadowMap != nullptr ? Graphics_D3D9_ShadowMapObjectsOf(shadowMap) : nullptr;
  return o != nullptr ? o->texture : nullptr;
}

// Fetched anew at each call, so a volume view created after the connection is seen; null until
// there is one.
standin::ID3D11ShaderResourceView* MaxLuminanceVolume() { return D3D11Screen.volumeView; }

int DrawingIntoShadowMap() {
  const int target = GraphicsDrawState.drawTarget;
  // The sign is tested first, so that a target of 0 or below is never looked up as a handle. A
  // graph as draw target gives 0 as well.
  return target > 0 && HandleTypeOf(target) == HandleType_ShadowMap ? 1 : 0;
}

// A part of drawing piece `piece` of a graph drawn over a rectangle of the
// bound target: a strip of pre-transformed vertices (the caller moves the
// place half a pixel up and left, so that texel centres land on pixel
// centres) over the given texels of the piece's texture.
int FilterDrawGraphPiece9(int graph, int piece, float u0, float v0, float u1, float v1, float x0, float y0,
                          float x1, float y1) {
  GraphHandleData* data = GetGraphHandleData(graph);
  if (data == nullptr || data->image == nullptr || piece < 0 || piece >= data->drawPieceCount) return -1;
  const GraphDrawPiece& d = GraphDrawPieces(data)[piece];
  const GraphTexturePiece* p = d.texture;
  // Both sizes are divisors below, so a piece without a texture or with an empty one is refused
  // here.
  if (p == nullptr || p->textureWidth <= 0 || p->textureHeight <= 0) return -1;
  const float tw = static_cast<float>(p->textureWidth), th = static_cast<float>(p->textureHeight);
  // Texels become fractions of the whole texture, not of the graph: texel 64 in a texture 256 wide
  // gives 0.25.
  const float s0 = u0 / tw, s1 = u1 / tw, t0 = v0 / th, t1 = v1 / th;
  // Corners run upper left, upper right, lower left, lower right, so the strip's two triangles
  // share the diagonal from upper right to lower left. Depth 0 and a reciprocal w of 1 suit
  // positions already in pixels, and the colour of all 255 leaves the texels untinted.
  const Vertex2D strip[4] = {{x0, y0, 0, 1, 255, 255, 255, 255, s0, t0},
                             {x1, y0, 0, 1, 255, 255, 255, 255, s1, t0},
                             {x0, y1, 0, 1, 255, 255, 255, 255, s0, t1},
                             {x1, y1, 0, 1, 255, 255, 255, 255, s1, t1}};
  // The value of Direct3D 9's D3DPT_TRIANGLESTRIP.
  constexpr int kTriangleStrip = 5;
  // The draw wants an index into the image's texture pieces, which `piece`, an index into the
  // drawing pieces, need not equal. The subtraction holds only while `p` points into that same
  // array.
  const int texturePiece = static_cast<int>(p - data->image->pieces);
  return Graphics_D3D9_DrawVertexList2DEx(strip, 4, kTriangleStrip, data, 1, 0, 0, 0, 0, texturePiece, 0);
}

int FilterCopyRenderSurface9(int graph) {
  const GraphHandleData* data = GetGraphHandleData(graph);
  return data != nullptr ? Graphics_D3D9_CopyRenderSurfaceToTexture(data->image, 0) : -1;
}

// Turns the bool into the 0 or -1 that the filter's function type reports.
int FilterBeginScene9() { return Graphics_D3D9_Ops_OpenScene() ? 0 : -1; }

// The fixed vertex declarations by index; the first is the 28-byte 2-D
// vertex the prepared 2-D vertex shader reads.
standin::IDirect3DVertexDeclaration9* FixedDeclaration9(int index) {
  // An index outside the table gives null instead of a read past its end.
  return index >= 0 && index < kD3D9FixedDeclarations ? D3D9VertexDeclarations.fixed[index] : nullptr;
}
standin::IDirect3DVertexDeclaration9* Base2DDeclaration9() { return D3D9VertexDeclarations.fixed[0]; }

}  // namespace

// Only stores function addresses, so it needs no device and may run again without harm. It has to
// run before a module calls through its record, and again after a reset that puts the mask's seams
// back to their start.
void Graphics_ConnectDeviceModules() {
  D3D11OpsHooks.screenSurface = ScreenSurface;
  // The mask module's own function already has the hook's signature and goes in without a wrapper,
  // as do the two user shader functions below.
  D3D11OpsHooks.maskColorTarget = Graphics_D3D11_Mask_RedirectTarget;
  D3D11OpsHooks.clearDrawTarget = ClearTargets;
  D3D11OpsHooks.copyGraphRect = CopyRect;
  D3D11OpsHooks.refreshScreenSurface = RefreshScreenSurface;
  D3D11ScreenSeams.shadowMapTargetView = ShadowTargetView;
  D3D11MaskSeams.simpleCopy = MaskCopy;
  D3D11MaskSeams.screenTarget = MaskScreenTarget;
  D3D11MaskSeams.shadowMapTarget = MaskShadowTarget;
  D3D9MaskSeams.shadowMapSurface = MaskShadowSurface9;
  MV1_D3D11_Seams.maxLuminanceVolume = MaxLuminanceVolume;
  MV1_D3D11_Seams.shadowMapView = ShadowView;
  MV1_D3D9_Seams.shadowMapTexture = ShadowTexture9;
  MV1_MeshDraw.drawingIntoShadowMap = DrawingIntoShadowMap;
  D3D9DrawSeams.userVertexShader = Graphics_D3D9_UserVertexShader;
  D3D9DrawSeams.userPixelShader = Graphics_D3D9_UserPixelShader;
  D3D9DrawSeams.userDeclaration = FixedDeclaration9;
  D3D9DrawSeams.base2DDeclaration = Base2DDeclaration9;
  DeviceFilterSeams.d3d9DrawGraphPiece = FilterDrawGraphPiece9;
  DeviceFilterSeams.d3d9BeginScene = FilterBeginScene9;
  DeviceFilterSeams.d3d9CopyRenderSurfaceToTexture = FilterCopyRenderSurface9;
}

}  // namespace GameLib
