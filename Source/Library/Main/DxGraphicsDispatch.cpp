// The dispatchers, the two API tables, and the bodies that are the same
// small rule for every API (packed draw colour, compressed-upload query,
// shader model).
#include "DxGraphicsDispatch.h"

#include "DxGraphicsBackend.h"
#include "DxGraphicsFilter.h"
#include "Windows/DxGraphicsD3D11.h"
#include "Windows/DxGraphicsD3D11Graph.h"
#include "Windows/DxGraphicsD3D11Ops.h"
#include "Windows/DxGraphicsD3D11Screen.h"
#include "Windows/DxGraphicsD3D9.h"
#include "Windows/DxGraphicsD3D9Graph.h"
#include "Windows/DxGraphicsD3D9Ops.h"
#include "Windows/DxGraphicsD3D9Shader.h"
#include "Windows/DxGraphicsD3D9Texture.h"
#include "Windows/DxGraphicsTextureSets.h"

namespace GameLib {

// Routes drawing and state calls to Direct3D 11 or Direct3D 9 through two tables of function
// pointers that share one row order. The public functions look up the table for
// GraphicsApiSelector at each call and run one row, mostly through Dispatch; without an API they
// answer 0, except three that turn to the installed back end. Small adapters fit bodies whose
// signatures differ from their row. The colour helpers are plain arithmetic, while the Direct3D 9
// reset rebuilds the device's states in a fixed order around a cache that it forces to reissue.
std::uint32_t Graphics_PackVertexColor(std::uint32_t alpha, std::uint32_t red, std::uint32_t green, std::uint32_t blue,
                                       int colorOrder) {
  const std::uint32_t high = colorOrder != 0 ? red : blue;
  const std::uint32_t low = colorOrder != 0 ? blue : red;
  // Nothing is masked here, so each channel must already be 0-255 or it spills into its neighbour.
  // Alpha 0xFF, red 0x11, green 0x22, blue 0x33 give 0xFF112233 with a nonzero colorOrder and
  // 0xFF332211 with 0.
  return (alpha << 24) | (high << 16) | (green << 8) | low;
}

std::uint32_t Graphics_PackDrawColor(std::uint32_t tint, int blendMode, int blendParam, int colorOrder) {
  // The parameter rides in the alpha, except in blend mode 0 and in the
  // multiply, which it leaves alone: there the alpha is the image's own.
  const std::uint32_t alpha =
      blendMode != 0 && blendMode != 4 ? static_cast<std::uint32_t>(blendParam) & 0xFFu : 0xFFu;
  // The tint is read as 0xRRGGBB and its top byte is ignored. Tint 0x102030 with parameter 128 and
  // a nonzero colorOrder gives 0x80102030 in blend mode 1, but 0xFF102030 in mode 4.
  return Graphics_PackVertexColor(alpha, (tint >> 16) & 0xFFu, (tint >> 8) & 0xFFu, tint & 0xFFu, colorOrder);
}

// Zero is not a valid address mode in either API, so it serves as "not set" and becomes 3, the
// value of clamp in both. Modes already chosen are kept, so calling this again changes nothing.
void Graphics_DefaultUnsetAddressModes() {
  GraphicsDrawStateRecord& s = GraphicsDrawState;
  for (int i = 0; i < kSamplerStages; ++i) {
    if (s.addressU[i] == 0) s.addressU[i] = 3;
    if (s.addressV[i] == 0) s.addressV[i] = 3;
    if (s.addressW[i] == 0) s.addressW[i] = 3;
  }
}

namespace {

std::uint32_t CurrentDrawColor() {
  const GraphicsDrawStateRecord& s = GraphicsDrawState;
  return Graphics_PackDrawColor(s.tint, s.blendMode, s.blendParam, GraphicsSystemFlags.vertexColorOrder);
}

bool IsBlockCompressedKind(int kind) { return kind >= 1 && kind <= 7; }

// ---- Direct3D 11 ------------------------------------------------------------------------------

int D3D11_HasDevice() { return Graphics_D3D11_HasDevice() ? 1 : 0; }

// The DXGI format that holds a source kind unchanged; 0 for the kinds no
// format holds as they are (DXT2 and DXT4 are premultiplied forms).
int DxgiFormatOfKind(int kind) {
  switch (kind) {
    case 1: return 71;  // BC1_UNORM
    case 3: return 74;  // BC2_UNORM
    case 5: return 77;  // BC3_UNORM
    case 6: return 98;  // BC7_UNORM
    case 7: return 99;  // BC7_UNORM_SRGB
    default: return 0;
  }
}

// Answers 1 when a compressed source must be unpacked before it can go into the image, and 0 when
// its blocks fit as they are or the kind is not compressed. Only the first piece's texture is
// looked at.
int D3D11_NeedsDecompression(const GraphImageOrig* image, int kind) {
  if (!IsBlockCompressedKind(kind)) return 0;
  // Without a device texture there is no format to match, so unpacking is the answer. The count
  // and the array are tested before pieces[0] is read.
  if (image == nullptr || image->desc.deviceImage == 0 || image->pieceCount < 1 || image->pieces == nullptr ||
      image->pieces[0].texture == nullptr) {
    return 1;
  }
  // The cast holds only for textures made by the Direct3D 11 side, whose entries are
  // D3D11TextureSet.
  const auto* entry = static_cast<const D3D11TextureSet*>(image->pieces[0].texture);
  const int format = DxgiFormatOfKind(kind);
  // The test for 0 covers kinds 2 and 4, which no format holds, so they are unpacked whatever the
  // texture is. Kind 5 needs format 77: a texture in 77 answers 0, one in 71 answers 1.
  return format != 0 && static_cast<int>(entry->format) == format ? 0 : 1;
}

// Colour and alpha sources are judged separately against the same image. Either result pointer may
// be null, and a negative alphaKind means no alpha source, which needs no unpacking. The return
// value is 0 in every case; the findings are only in the two results.
int D3D11_QueryCompressedTransfer(const GraphImageOrig* image, int colorKind, int* colorDecompress, int alphaKind,
                                  int* alphaDecompress) {
  if (colorDecompress != nullptr) *colorDecompress = D3D11_NeedsDecompression(image, colorKind);
  if (alphaDecompress != nullptr) *alphaDecompress = alphaKind < 0 ? 0 : D3D11_NeedsDecompression(image, alphaKind);
  return 0;
}

int D3D11_RefreshDrawColor() {
  Graphics_D3D11_RefreshDrawColor();
  return 0;
}

// A missing device gives -1, which a caller can tell from the 0 that Dispatch returns when no API
// is selected.
int D3D11_FlushVertices(int fromLoader) {
  if (!Graphics_D3D11_HasDevice()) return -1;
  return Graphics_D3D11_FlushVertices(-1, fromLoader);
}

// Operations without a Direct3D 11 body: each answers 0 and does nothing.
int D3D11_NoOp() { return 0; }
// The unnamed parameters are there only so that the signature fits the table row.
int D3D11_CheckDrawTargetUsable(int, GraphHandleData*) { return 0; }
int D3D11_SetMaxAnisotropy(int) { return 0; }

// Feature levels become a shader model times 100: 9_x gives 200, 10_x gives 400, 11_0 and 11_1
// give 500. A level not listed gives 0, the same as no device, so a new level needs its own case
// here.
int D3D11_GetShaderModelVersion() {
  if (!Graphics_D3D11_HasDevice()) return 0;
  switch (D3D11Device.featureLevel) {
    case standin::D3D_FEATURE_LEVEL_9_1:
    case standin::D3D_FEATURE_LEVEL_9_2:
    case standin::D3D_FEATURE_LEVEL_9_3: return 200;
    case standin::D3D_FEATURE_LEVEL_10_0:
    case standin::D3D_FEATURE_LEVEL_10_1: return 400;
    case standin::D3D_FEATURE_LEVEL_11_0:
    case standin::D3D_FEATURE_LEVEL_11_1: return 500;
    default: return 0;
  }
}

// The slot and handle are not used: the two updates take no slot, so the same work is done
// whichever slot changed.
int D3D11_AfterShadowMapSlotChange(int, int) {
  D3D11Batch.textureChanged = 1;
  D3D11Batch.drawSettingsChanged = 1;
  // The shaders read the slots' depth settings and light matrices from
  // their constants: they follow the slots.
  Graphics_D3D11_UpdateShadowMapParams();
  Graphics_D3D11_UpdateShadowMapMatrices();
  return 0;
}

// Regroups the eight floats into four points in the same order. The Direct3D 9 table needs no such
// adapter, as its quadrangle body fits the row directly.
int D3D11_DrawQuadShape(const float corners[8], std::uint32_t color, int fill) {
  const QuadPoint around[4] = {
      {corners[0], corners[1]}, {corners[2], corners[3]}, {corners[4], corners[5]}, {corners[6], corners[7]}};
  return Graphics_D3D11_DrawColorQuadrangle(around, color, fill);
}

// Rows are matched to the members of GraphicsApiBodies by position alone. Swapping two with the
// same signature, such as the filled and the line box, still compiles and draws the wrong shape.
// D3D11_NoOp fills both the pooled-texture release and the shader-selection rows.
const GraphicsApiBodies kD3D11Bodies = {
    D3D11_HasDevice,
    D3D11_QueryCompressedTransfer,
    D3D11_RefreshDrawColor,
    Graphics_D3D11_DrawCircle,
    Graphics_D3D11_DrawCircleThick,
    Graphics_D3D11_DrawOval,
    Graphics_D3D11_DrawOvalThick,
    Graphics_D3D11_DrawFillBox,
    Graphics_D3D11_DrawLineBox,
    Graphics_D3D11_DrawLine,
    Graphics_D3D11_DrawTriangle,
    D3D11_DrawQuadShape,
    Graphics_D3D11_DrawPrimitive2D,
    Graphics_D3D11_DrawGraphRectList,
    Graphics_D3D11_SetBlendGraph,
    D3D11_FlushVertices,
    Graphics_D3D11_ResetDeviceStates,
    D3D11_NoOp,
    D3D11_CheckDrawTargetUsable,
    D3D11_SetMaxAnisotropy,
    D3D11_NoOp,
    D3D11_GetShaderModelVersion,
    D3D11_AfterShadowMapSlotChange,
};

// ---- Direct3D 9 -----------------------------------------------------------------------------

int D3D9_HasDeviceBody() { return D3D9_HasDevice() ? 1 : 0; }

// Stores the colour for the draw state as it stands now. A later change of tint, blend mode,
// parameter or colour order does not alter the stored value by itself, so this must run again
// after one.
int D3D9_RefreshDrawColor() {
  D3D9State.drawColor = CurrentDrawColor();
  return 0;
}

int D3D9_DrawLineBox(int x1, int y1, int x2, int y2, std::uint32_t color) {
  return Graphics_D3D9_DrawBoxFrame(x1, y1, x2, y2, color);
}
int D3D9_DrawTriangle(int x1, int y1, int x2, int y2, int x3, int y3, std::uint32_t color, int fill) {
  return Graphics_D3D9_DrawTriangleShape(x1, y1, x2, y2, x3, y3, color, fill);
}
// The transparency flag is bit 0 of the flags; the second flag asks for the
// depth settings of 2-D draws.
int D3D9_DrawPrimitive2D(Vertex2D* vertices, int count, int topology, GraphHandleData* graph, std::uint32_t flags,
                         int alphaFlag, int piece) {
  // Only bit 0 of the flags gets through: flags of 3 arrive as 1.
  return Graphics_D3D9_DrawVertexList2D(vertices, count, topology, graph, static_cast<int>(flags & 1u), alphaFlag, 0,
                                        0, piece);
}
// The flags are dropped, since the Direct3D 9 body takes only the list and the two graphs.
int D3D9_DrawGraphRectList(const GraphRectList& list, std::uint32_t, GraphHandleData* graph,
                           GraphHandleData* blendGraph) {
  return Graphics_D3D9_DrawGraphRectList(list, graph, blendGraph);
}
int D3D9_FlushVertices(int fromLoader) { return Graphics_D3D9_FlushVertices(fromLoader); }
int D3D9_RefreshShaderSelection() {
  Graphics_D3D9_Shader_RefreshModelIndex();
  return 0;
}
// From the device's caps, and only while its shaders are in use: 300 when
// both units reach model 3, 200 when either reaches model 2, else 0.
int D3D9_GetShaderModelVersion() {
  if (!D3D9_HasDevice() || GraphicsSystemFlags.shadersAvailable == 0) return 0;
  // The high word of a caps version only tags it as vertex or pixel. Masking it off leaves major
  // and minor, so model 3.0 reads 0x300 for both units and one threshold serves both.
  const std::uint32_t vertex = D3D9Device.caps.VertexShaderVersion & 0xFFFF;
  const std::uint32_t pixel = D3D9Device.caps.PixelShaderVersion & 0xFFFF;
  if (vertex < 0x200 && pixel < 0x200) return 0;
  // By now at least one unit has reached model 2. Vertex 0x300 with pixel 0x200 gives 200; only
  // 0x300 or more on both sides gives 300.
  return vertex >= 0x300 && pixel >= 0x300 ? 300 : 200;
}

// Must keep the same row order as kD3D11Bodies, since Dispatch picks a row by its member,
// whichever table is in use.
const GraphicsApiBodies kD3D9Bodies = {
    D3D9_HasDeviceBody,
    Graphics_D3D9_ImageNeedsConversion,
    D3D9_RefreshDrawColor,
    Graphics_D3D9_DrawCircle,
    Graphics_D3D9_ThickCircle,
    Graphics_D3D9_Ellipse,
    Graphics_D3D9_ThickEllipse,
    Graphics_D3D9_FillBox,
    D3D9_DrawLineBox,
    Graphics_D3D9_LineSegment,
    D3D9_DrawTriangle,
    Graphics_D3D9_DrawColorQuadrangle,
    D3D9_DrawPrimitive2D,
    D3D9_DrawGraphRectList,
    Graphics_D3D9_SetBlendGraph,
    D3D9_FlushVertices,
    Graphics_D3D9_ResetDeviceStates,
    Graphics_D3D9_ReleaseSysMemPools,
    Graphics_D3D9_CheckShaderRenderTarget,
    Graphics_D3D9_SetMaxAnisotropy,
    D3D9_RefreshShaderSelection,
    D3D9_GetShaderModelVersion,
    Graphics_D3D9_AfterShadowMapSlotChange,
};

// Runs the row of the API in use; 0 when no API is.
template <auto Row, class... Args>
int Dispatch(Args... args) {
  // The table is looked up on each call and not remembered, so a change of selector takes effect
  // at the next call.
  const GraphicsApiBodies* bodies = Graphics_ApiBodies(GraphicsApiSelector);
  // Arguments are taken by value, which copies whatever the caller passes by reference. A result
  // of 0 may mean either that the body succeeded or that no API is selected.
  return bodies != nullptr ? (bodies->*Row)(args...) : 0;
}

}  // namespace

// Null means no device API is selected, so callers must test the result before using it. The
// tables are constants, so a returned pointer stays valid for the life of the process.
const GraphicsApiBodies* Graphics_ApiBodies(int selector) {
  switch (selector) {
    case kGraphicsApiD3D9: return &kD3D9Bodies;
    case kGraphicsApiD3D11: return &kD3D11Bodies;
    default: return nullptr;
  }
}

int Graphics_HasDevice() { return Dispatch<&GraphicsApiBodies::HasDevice>(); }

// Without an API this returns 0 and leaves both results unwritten, just as the return value of a
// successful query would look. Callers should set them beforehand.
int Graphics_QueryCompressedTransfer(const GraphImageOrig* image, int colorKind, int* colorDecompress, int alphaKind,
                                     int* alphaDecompress) {
  return Dispatch<&GraphicsApiBodies::QueryCompressedTransfer>(image, colorKind, colorDecompress, alphaKind,
                                                               alphaDecompress);
}

int Graphics_RefreshDrawColor() { return Dispatch<&GraphicsApiBodies::RefreshDrawColor>(); }

int Graphics_DrawCircle(int x, int y, int r, std::uint32_t color, int fill, int adjustX, int adjustY) {
  return Dispatch<&GraphicsApiBodies::DrawCircle>(x, y, r, color, fill, adjustX, adjustY);
}

int Graphics_DrawCircleThick(int x, int y, int r, std::uint32_t color, int thickness) {
  return Dispatch<&GraphicsApiBodies::DrawCircleThick>(x, y, r, color, thickness);
}

int Graphics_DrawOval(int x, int y, int rx, int ry, std::uint32_t color, int fill, int adjustX, int adjustY) {
  return Dispatch<&GraphicsApiBodies::DrawOval>(x, y, rx, ry, color, fill, adjustX, adjustY);
}

int Graphics_DrawOvalThick(int x, int y, int rx, int ry, std::uint32_t color, int thickness) {
  return Dispatch<&GraphicsApiBodies::DrawOvalThick>(x, y, rx, ry, color, thickness);
}

int Graphics_DrawFillBox(int x1, int y1, int x2, int y2, std::uint32_t color) {
  return Dispatch<&GraphicsApiBodies::DrawFillBox>(x1, y1, x2, y2, color);
}

int Graphics_DrawLineBox(int x1, int y1, int x2, int y2, std::uint32_t color) {
  return Dispatch<&GraphicsApiBodies::DrawLineBox>(x1, y1, x2, y2, color);
}

int Graphics_DrawLine(int x1, int y1, int x2, int y2, std::uint32_t color) {
  return Dispatch<&GraphicsApiBodies::DrawLine>(x1, y1, x2, y2, color);
}

int Graphics_DrawTriangle(int x1, int y1, int x2, int y2, int x3, int y3, std::uint32_t color, int fill) {
  return Dispatch<&GraphicsApiBodies::DrawTriangle>(x1, y1, x2, y2, x3, y3, color, fill);
}

int Graphics_DrawQuadShape(const float corners[8], std::uint32_t color, int fill) {
  return Dispatch<&GraphicsApiBodies::DrawQuadShape>(corners, color, fill);
}

int Graphics_DrawPrimitive2D(Vertex2D* vertices, int count, int topology, GraphHandleData* graph, std::uint32_t flags,
                             int alphaFlag, int piece) {
  return Dispatch<&GraphicsApiBodies::DrawPrimitive2D>(vertices, count, topology, graph, flags, alphaFlag, piece);
}

int Graphics_DrawGraphRectList(const GraphRectList& list, std::uint32_t flags, GraphHandleData* graph,
                               GraphHandleData* blendGraph) {
  // Dispatch would copy the whole list, because it takes its arguments by value. Calling the row
  // directly passes the reference on.
  const GraphicsApiBodies* bodies = Graphics_ApiBodies(GraphicsApiSelector);
  return bodies != nullptr ? bodies->DrawGraphRectList(list, flags, graph, blendGraph) : 0;
}

int Graphics_SetBlendGraph(GraphHandleData* blendGraph, int ratio, const int* params) {
  return Dispatch<&GraphicsApiBodies::SetBlendGraph>(blendGraph, ratio, params);
}

int Graphics_FlushVertices(int fromLoader) { return Dispatch<&GraphicsApiBodies::FlushVertices>(fromLoader); }

int Graphics_ResetDeviceStates() { return Dispatch<&GraphicsApiBodies::ResetDeviceStates>(); }

// Without an API these three go to the installed back end, which keeps the
// software renderer's side (or a test's record of the calls).
int Graphics_ReleasePooledTextures() {
  // The back end's method for this has another name, AfterDeleteAllGraphs.
  if (Graphics_ApiBodies(GraphicsApiSelector) == nullptr) return Graphics_Backend().AfterDeleteAllGraphs();
  return Dispatch<&GraphicsApiBodies::ReleasePooledTextures>();
}

int Graphics_CheckDrawTargetUsable(int handle, GraphHandleData* graph) {
  // Without an API the answer is 0, the same as the Direct3D 11 row gives for any target.
  return Dispatch<&GraphicsApiBodies::CheckDrawTargetUsable>(handle, graph);
}

int Graphics_SetMaxAnisotropy(int value) {
  if (Graphics_ApiBodies(GraphicsApiSelector) == nullptr) return Graphics_Backend().SetMaxAnisotropy(value);
  return Dispatch<&GraphicsApiBodies::SetMaxAnisotropy>(value);
}

int Graphics_RefreshShaderSelection() {
  if (Graphics_ApiBodies(GraphicsApiSelector) == nullptr) return Graphics_Backend().RefreshShaderSelection();
  return Dispatch<&GraphicsApiBodies::RefreshShaderSelection>();
}

int GetShaderModelVersion() { return Dispatch<&GraphicsApiBodies::GetShaderModelVersion>(); }

int Graphics_AfterShadowMapSlotChange(int slot, int handle) {
  return Dispatch<&GraphicsApiBodies::AfterShadowMapSlotChange>(slot, handle);
}

// ---- State defaults of the Direct3D 9 body --------------------------------------------------

// Every default goes out while the cache forces its setters, so a value the
// cache already holds reaches the new device too. The states the cache does
// not keep (dithering, normal scaling, the ambient source and the vertex
// samplers) go to the device directly.
int Graphics_D3D9_ResetDeviceStates() {
  // Comes before the device test, so the filter shaders are reset even when there is no device to
  // set up.
  FilterShaders_Reset();
  if (!D3D9_HasDevice()) return 0;
  // Must come before the sampler loop, which would otherwise send unset modes of 0 to the device.
  Graphics_DefaultUnsetAddressModes();
  const GraphicsDrawStateRecord& s = GraphicsDrawState;
  D3D9StateCacheRecord& cache = D3D9StateCache;
  // Stays on until the viewport has been set. Without it, a setter whose value matches the cache
  // could skip the call and leave a new device on its own default.
  cache.forceReissue = 1;
  for (int i = 0; i < kSamplerStages; ++i)
    Graphics_D3D9_StateCache_SetTextureAddressUVW(s.addressU[i], s.addressV[i], s.addressW[i], i);
  // Only 0-2 are sampling modes. The end of this function leaves 3 in the cache, so a second reset
  // with no draw in between finds 3 and sends 0 instead.
  Graphics_D3D9_StateCache_SetDrawMode(cache.drawMode >= 0 && cache.drawMode <= 2 ? cache.drawMode : 0);
  constexpr standin::DWORD kFirstVertexSampler = 257;  // D3DVERTEXTEXTURESAMPLER0
  // Covers four samplers, 257 to 260, each clamped, point-sampled and without mipmaps.
  for (standin::DWORD v = kFirstVertexSampler; v < kFirstVertexSampler + 4; ++v) {
    D3D9Dev_SetSamplerState(v, standin::D3DSAMP_ADDRESSU, standin::D3DTADDRESS_CLAMP);
    D3D9Dev_SetSamplerState(v, standin::D3DSAMP_ADDRESSV, standin::D3DTADDRESS_CLAMP);
    D3D9Dev_SetSamplerState(v, standin::D3DSAMP_ADDRESSW, standin::D3DTADDRESS_CLAMP);
    D3D9Dev_SetSamplerState(v, standin::D3DSAMP_MAGFILTER, standin::D3DTEXF_POINT);
    D3D9Dev_SetSamplerState(v, standin::D3DSAMP_MINFILTER, standin::D3DTEXF_POINT);
    D3D9Dev_SetSamplerState(v, standin::D3DSAMP_MIPFILTER, standin::D3DTEXF_NONE);
  }
  Graphics_D3D9_StateCache_SetCull(0);
  Graphics_D3D9_StateCache_SetLighting(1);
  Graphics_D3D9_StateCache_SetShadeMode(standin::D3DSHADE_FLAT);
  D3D9Dev_SetRenderState(standin::D3DRS_DITHERENABLE, 0);
  Graphics_D3D9_StateCache_SetSpecular(1);
  D3D9Dev_SetRenderState(standin::D3DRS_AMBIENTMATERIALSOURCE, standin::D3DMCS_MATERIAL);
  D3D9Dev_SetRenderState(standin::D3DRS_NORMALIZENORMALS, 1);
  Graphics_D3D9_StateCache_SetFogEnable(0);
  Graphics_D3D9_StateCache_SetFogVertexMode(0);
  Graphics_D3D9_StateCache_SetFogColor(0);
  Graphics_D3D9_StateCache_SetFogStartEnd(0.0f, 1.0f);
  // The device's own material is what the cache starts from.
  D3D9Dev_GetMaterial(&cache.material);
  int width = 0;
  int height = 0;
  GetMainScreenSize(&width, &height);
  // The braces zero the members, so X and Y are 0 and the viewport starts at the top left corner
  // and spans the main screen over the full depth range.
  standin::D3DVIEWPORT9 viewport{};
  viewport.Width = static_cast<standin::DWORD>(width);
  viewport.Height = static_cast<standin::DWORD>(height);
  viewport.MinZ = 0.0f;
  viewport.MaxZ = 1.0f;
  // Goes through the cache while reissuing is still forced, so it has to stay above the line that
  // turns forcing off.
  Graphics_D3D9_StateCache_SetViewport(viewport);
  cache.forceReissue = 0;
  Graphics_D3D9_ReapplyAllStates();
  // No valid sampling mode: the next draw issues its own.
  cache.drawMode = 3;
  // The tests run left to right, so BeginScene is called only when Direct3D exists and no scene is
  // open; Direct3D 9 refuses a second one. The flag is set only on success, so a failed begin
  // leaves the scene marked as closed.
  if (D3D9_HasDirect3D() != 0 && cache.inScene == 0 && D3D9Dev_BeginScene() == standin::D3D_OK) cache.inScene = 1;
  // Comes last, once the states, the viewport and the scene have been dealt with.
  Graphics_D3D9_PrepareDraw(0);
  return 0;
}

}  // namespace GameLib
