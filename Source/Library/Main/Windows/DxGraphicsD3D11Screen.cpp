// The Direct3D 11 back end's render-target work and the screen flip.
//
// The plain copy runs often (every flip, masks, filters), so it does not
// go through the state cache: it sets the context directly and then puts
// back exactly what it touched from the cache's record, which stays
// correct without being invalidated.
#include "DxGraphicsD3D11Screen.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "../DxBaseImage.h"
#include "../DxGraphics.h"
#include "../DxGraphicsColorMath.h"
#include "../DxGraphicsDispatch.h"
#include "../DxGraphicsSystem.h"
#include "../DxHandle.h"
#include "../DxLog.h"
#include "../DxMask.h"
#include "../DxMemImg.h"
#include "../DxMemory.h"
#include "../DxModel.h"
#include "DxGraphicsD3D11.h"
#include "DxGraphicsCallQueue.h"
#include "DxGraphicsD3D11Calls.h"
#include "DxGraphicsD3D11Device.h"
#include "DxGraphicsD3D11Ops.h"
#include "DxGraphicsDeviceMask.h"
#include "DxGraphicsD3D11Draw.h"
#include "DxGraphicsD3D11ShaderBank.h"
#include "DxGraphicsD3D11StateCache.h"
#include "DxGraphicsD3D11SwapChain.h"
#include "DxGraphicsD3D11Texture.h"
#include "DxGraphicsFormatTables.h"
#include "DxGraphicsTextureSets.h"
#include "DxWinAPI.h"
#include "DxWindow.h"
#include "DxWindowFeatures.h"
#include "standin/user32.h"

namespace GameLib {

using namespace standin;

namespace {

D3D11ScreenRecord& S() { return D3D11Screen; }

// Both the device and its immediate context must exist. The entry points below test this before
// they touch the context, so a call made before start-up or after the device's release turns into
// a plain return.
bool HasDevice() { return Graphics_D3D11_HasDevice() && D3D11Device.context != nullptr; }

// The batch, then the model layer's queued draw.
void FlushAll() {
  // The batch needs a context and is skipped without one, while the model layer's queue is tested
  // on its own. Callers flush before they change targets, copy or clear, because the waiting draws
  // belong to the picture as it was before that step.
  if (HasDevice()) Graphics_D3D11_FlushVertices(-1, 0);
  if (MV1_HasQueuedDraw()) MV1_FlushQueuedDraw();
}

// Takes the pointer by reference and sets it to null after the release. A second call on the same
// field therefore does nothing, which lets the terminate functions run more than once and lets the
// set-up functions see what is missing.
template <class T, class F>
void ReleaseWith(T*& object, F release) {
  if (object != nullptr) release(object);
  object = nullptr;
}

// The entry the flip shows and the screen falls back to.
int OutputIndex() {
  // A chosen index counts only while it lies inside the table and its entry is in use. Otherwise
  // the first used entry marked as main target is taken. A result of -1 means there is nothing to
  // show, and callers have to handle it.
  const D3D11OutputWindowTableRecord& t = D3D11OutputWindows;
  const int chosen = S().outputIndex;
  if (chosen >= 0 && chosen < kD3D11OutputWindowCount && t.entries[chosen].inUse != 0) return chosen;
  for (int i = 0; i < kD3D11OutputWindowCount; ++i) {
    if (t.entries[i].inUse != 0 && t.entries[i].mainTarget != 0) return i;
  }
  return -1;
}

// The result points into the global table and is not owned by the caller. It is null when no entry
// qualifies.
D3D11OutputWindow* Output() {
  const int index = OutputIndex();
  return index >= 0 ? &D3D11OutputWindows.entries[index] : nullptr;
}

// The background colour is red, green and blue only (its fourth value is
// the mark that it was set): a target with alpha is cleared opaque, as the
// Direct3D 9 clear does.
void BackgroundColor(float out[4]) {
  // Only the low byte of each channel counts, so a stored 255 gives 1.0, 128 gives about 0.502 and
  // 0 gives 0.0.
  const GraphicsScreenSettingsRecord& s = GraphicsScreenSettings;
  for (int i = 0; i < 3; ++i) out[i] = static_cast<float>(s.backgroundColor[i] & 0xFF) / 255.0f;
  out[3] = 1.0f;
}

int Width(const RECT& r) { return static_cast<int>(r.right - r.left); }
int Height(const RECT& r) { return static_cast<int>(r.bottom - r.top); }

// The first texture set of a graph's image (null for software graphs).
D3D11TextureSet* FirstTextureSet(GraphHandleData* graph) {
  // Each link is tested before the next is followed, since a graph may have no image and an image
  // may have no pieces. Just the first piece is looked at, and its texture pointer may itself be
  // null, so callers test the result again.
  if (graph == nullptr || graph->image == nullptr || graph->image->desc.deviceImage == 0 ||
      graph->image->pieces == nullptr || graph->image->pieceCount <= 0) {
    return nullptr;
  }
  return static_cast<D3D11TextureSet*>(graph->image->pieces[0].texture);
}

// Where a graph's first draw piece starts in its texture: 0, 0 for a whole
// graph, the sub-graph's place in its parent otherwise.
std::pair<int, int> FirstPieceOffset(GraphHandleData* graph) {
  if (graph == nullptr || graph->drawPieceCount <= 0) return {0, 0};
  const GraphDrawPiece& piece = GraphDrawPieces(graph)[0];
  return {piece.srcX, piece.srcY};
}

bool FormatUsable(DXGI_FORMAT format) {
  // An unknown format is turned away before the device is asked. Success of the query is not
  // enough: the answer must also carry the 2D texture bit, since a device can know a format
  // without offering it for 2D textures.
  UINT support = 0;
  return format != DXGI_FORMAT_UNKNOWN && D3D11Dev_CheckFormatSupport(format, &support) == S_OK &&
         (support & D3D11_FORMAT_SUPPORT_TEXTURE2D) != 0;
}

int BytesOfFormat(DXGI_FORMAT format) {
  // Falls back to four bytes a pixel when the format has no colour data, so a pitch worked out
  // from this is never zero for a positive width.
  const ColorData* c = Graphics_D3D11_GetColorDataOfFormat(format);
  return c != nullptr && c->PixelBytes > 0 ? c->PixelBytes : 4;
}

// ---- Plain copy ---------------------------------------------------------------------------

struct CopyVertex {
  // The position is already in clip space when it is stored here, from -1 to 1 across the
  // destination; u0, v0 address the source and u1, v1 the optional second texture.
  float x, y;
  float u0, v0;
  float u1, v1;
};
// The struct's size is handed to the context as the vertex stride, so padding or a new field would
// shift what the shader reads: six floats of four bytes make 24.
static_assert(sizeof(CopyVertex) == 24);

struct CopyVertex8 {
  float x, y;
  float uv[8][2];
};
// Two position floats and eight pairs of texture coordinates make 18 floats, or 72 bytes.
static_assert(sizeof(CopyVertex8) == 72);

// Distance in floats between two corners of a caller's quad. The copy reads the first 18 of each
// corner and steps over the other three. The last corner starts at float 63 and is read up to
// float 80, so the array needs at least 81 floats.
constexpr int kQuadPointFloats = 21;

RECT WholeOf(const D3D11_TEXTURE2D_DESC& d) {
  return RECT{0, 0, static_cast<LONG>(d.Width), static_cast<LONG>(d.Height)};
}

// Maps a pixel column to clip space. With a width of 640, column 0 gives -1, 320 gives 0 and 640
// gives 1; values outside the target go past that range and are clipped by the device.
float ClipX(float x, float width) { return 2.0f * x / width - 1.0f; }
// Pixel rows grow downwards and clip space grows upwards, hence the minus sign. With a height of
// 480, row 0 gives 1 and row 480 gives -1.
float ClipY(float y, float height) { return -(2.0f * y / height - 1.0f); }

// Writes the vertices into the common vertex buffer; false when it cannot
// be had.
bool UploadCopyVertices(const void* vertices, int bytes) {
  // The growth comes before the buffer pointer is read, so a buffer replaced by the growth is the
  // one that gets mapped.
  if (Graphics_D3D11_CommonBuffer_GrowVertexBuffer(bytes) != 0) return false;
  ID3D11Buffer* buffer = D3D11Batch.immediate;
  D3D11_MAPPED_SUBRESOURCE mapped{};
  // Mapping with discard gives up the buffer's old contents, while draws already issued from it
  // keep their data. Each copy can thus reuse the one buffer without waiting for the device, but
  // must write all the vertices it is going to draw.
  if (FAILED(D3D11Ctx_MapDirect(buffer, 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped)) || mapped.pData == nullptr) {
    return false;
  }
  std::memcpy(mapped.pData, vertices, static_cast<std::size_t>(bytes));
  D3D11Ctx_Unmap(buffer, 0, 0);
  return true;
}

// Puts back what the copy set, as the state cache records it.
void RestoreCopiedState() {
  // The copy never tells the cache what it binds, so the cache still holds the state from before
  // it. A state newly set in the copy has to be added here as well, or later draws would run with
  // it while the cache believes otherwise.
  const D3D11StateCacheRecord& c = D3D11StateCache;
  const UINT offset = 0;
  ID3D11Buffer* buffer = c.vertexBuffer;
  UINT stride = c.vertexStride;
  D3D11Ctx_IASetVertexBuffers(0, 1, &buffer, &stride, &offset);
  D3D11Ctx_VSSetShader(c.vertexShader, nullptr, 0);
  D3D11Ctx_PSSetShader(c.pixelShader, nullptr, 0);
  // The copy unbinds a geometry shader under this same condition, so without a recorded one there
  // is nothing to put back.
  if (c.geometryShader != nullptr) D3D11Ctx_GSSetShader(c.geometryShader, nullptr, 0);
  D3D11Ctx_IASetInputLayout(c.inputLayout);
  D3D11Ctx_IASetPrimitiveTopology(static_cast<D3D11_PRIMITIVE_TOPOLOGY>(c.primitiveTopology));
  const float factor[4] = {0, 0, 0, 0};
  D3D11Ctx_OMSetBlendState(c.blendState, factor, 0xFFFFFFFFu);
  D3D11Ctx_OMSetDepthStencilState(c.depthStencilState, 0);
  D3D11Ctx_RSSetState(c.rasterizerState);
  // Three samplers and, further down, three textures cover the highest slot the copy can use,
  // whether or not it was given a third view.
  D3D11Ctx_PSSetSamplers(0, 3, c.samplerState);
  // Binding one target in the copy also dropped the other target slots and the depth view, so the
  // full set is restored. This has to come before the textures: if the copy's destination is also
  // a recorded texture, Direct3D would bind null in its place while it is still the output.
  D3D11Ctx_OMSetRenderTargets(kD3D11RenderTargets, c.renderTargetView, c.depthStencilView);
  D3D11Ctx_RSSetViewports(1, &c.viewport);
  D3D11Ctx_PSSetShaderResources(0, 3, c.psShaderResources);
}

// ---- Sub back buffer --------------------------------------------------------------------------

void LogSubFailure(const char16_t* format, DXGI_FORMAT dxgi, int width, int height) {
  AddLogFormatUTF16(format, static_cast<int>(dxgi), width, height);
}

// Takes a view out of every slot of the cache that holds it.
void UnbindFromCache(ID3D11RenderTargetView* target, ID3D11ShaderResourceView* view) {
  // The cache keeps raw pointers and a plain copy binds them again afterwards. A view that is
  // about to be released must therefore leave the cache first, or the next restore would bind a
  // dead object. Either argument may be null, and that half is then skipped.
  D3D11StateCacheRecord& c = D3D11StateCache;
  if (target != nullptr && HasDevice()) {
    for (int slot = 0; slot < kD3D11RenderTargets; ++slot) {
      if (c.renderTargetView[slot] == target) Graphics_D3D11_StateCache_SetRenderTarget(nullptr, nullptr, slot);
    }
  }
  if (view != nullptr) {
    for (int slot = 0; slot < kD3D11ShaderResourceSlots; ++slot) {
      if (c.psShaderResources[slot] != view) continue;
      ID3D11ShaderResourceView* none = nullptr;
      // With a device, the change goes through the cache so that the context and the record change
      // together. Without one there is no context to tell, and only the record is cleared.
      if (HasDevice()) {
        Graphics_D3D11_StateCache_SetPSTextures(slot, 1, &none);
      } else {
        c.psShaderResources[slot] = nullptr;
      }
    }
  }
}

// Uploads the CPU screen into the sub back buffer (memory-transfer mode).
int UploadMemoryScreen() {
  D3D11ScreenRecord& s = S();
  const MEMIMG& screen = SoftwareDrawTargets.screen;
  if (s.subTexture == nullptr || !MemImg_IsReady(&screen) || screen.shared == nullptr) return -1;
  // Takes the part common to both pictures. A CPU screen of 640x480 and a sub back buffer of
  // 800x600 give an upload of 640x480; the rest of the buffer stays as it was.
  const int width = std::min(screen.width, s.subWidth);
  const int height = std::min(screen.height, s.subHeight);
  if (width <= 0 || height <= 0) return 0;
  // The box's last value is its back plane: a 2D texture is one texel deep, and a back of 0 would
  // make the box empty and the upload do nothing.
  const D3D11_BOX box{0, 0, 0, static_cast<UINT>(width), static_cast<UINT>(height), 1};
  // The conversion memory exists just when the set-up found that the device format differs from
  // the CPU layout. It was sized for the whole sub back buffer, so the clipped size above cannot
  // run past its end.
  if (s.conversion != nullptr) {
    const ColorData* dest = Graphics_D3D11_GetColorDataOfFormat(s.subFormat);
    const RECT all{0, 0, width, height};
    if (dest == nullptr || ConvertPixelFormatBlt(s.conversion, s.conversionPitch, dest, screen.pixels,
                                                 screen.shared->pitch, screen.shared->colorData, nullptr, 0, nullptr,
                                                 0, 0, &all, 0, 0, 0, 0, 0) < 0) {
      return -1;
    }
    D3D11Ctx_UpdateSubresourceDirect(s.subTexture, 0, &box, s.conversion, static_cast<UINT>(s.conversionPitch), 0);
    return 0;
  }
  // The layouts agree, so the CPU pixels go up directly. The screen's own pitch is passed because
  // its rows may be longer than the part being uploaded.
  D3D11Ctx_UpdateSubresourceDirect(s.subTexture, 0, &box, screen.pixels, static_cast<UINT>(screen.shared->pitch), 0);
  return 0;
}

}  // namespace

// ---- Plain copy ------------------------------------------------------------------------------------

int Graphics_D3D11_SimpleCopy_Setup() {
  // Builds just what is still null, so it can be called again after a success or a failure. A
  // failed creation sets its own field to null and returns -1; objects made before it stay, and
  // the next call continues from there.
  D3D11ScreenRecord& s = S();
  AddLogTextUTF16(u"画像の単純転送処理の初期化... ");
  if (s.copyBlend == nullptr || s.copyAlphaBlend == nullptr) {
    D3D11_BLEND_DESC plain{};
    for (D3D11_RENDER_TARGET_BLEND_DESC& t : plain.RenderTarget) {
      // One times the source plus zero times the destination is a plain overwrite, and the 0x0F
      // mask lets red, green, blue and alpha all through.
      t = D3D11_RENDER_TARGET_BLEND_DESC{TRUE,           D3D11_BLEND_ONE,  D3D11_BLEND_ZERO, D3D11_BLEND_OP_ADD,
                                         D3D11_BLEND_ONE, D3D11_BLEND_ZERO, D3D11_BLEND_OP_ADD, 0x0F};
    }
    if (s.copyBlend == nullptr && FAILED(D3D11Dev_CreateBlendState(&plain, &s.copyBlend))) {
      s.copyBlend = nullptr;
      AddLogTextUTF16(u"単純転送用の ID3D11BlendState の作成に失敗しました\n");
      return -1;
    }
    D3D11_BLEND_DESC alpha = plain;
    for (D3D11_RENDER_TARGET_BLEND_DESC& t : alpha.RenderTarget) {
      // Alpha is blended with the same factors as colour. A source alpha of 0.5 over a destination
      // alpha of 1.0 gives 0.5 * 0.5 + 1.0 * 0.5 = 0.75.
      t.SrcBlend = t.SrcBlendAlpha = D3D11_BLEND_SRC_ALPHA;
      t.DestBlend = t.DestBlendAlpha = D3D11_BLEND_INV_SRC_ALPHA;
    }
    if (s.copyAlphaBlend == nullptr && FAILED(D3D11Dev_CreateBlendState(&alpha, &s.copyAlphaBlend))) {
      s.copyAlphaBlend = nullptr;
      AddLogTextUTF16(u"単純アルファブレンド転送用の ID3D11BlendState の作成に失敗しました\n");
      return -1;
    }
  }

  struct SamplerKind {
    UINT filter;
    UINT address;
    const char16_t* failure;
  };
  // The order is fixed by the copy, which picks by index: 0 for nearest, 1 for bilinear, and 2 for
  // a third texture that repeats. The clamping kinds keep a filtered copy from mixing in texels of
  // the opposite edge.
  static const SamplerKind kSamplers[3] = {
      {D3D11_FILTER_MIN_MAG_MIP_POINT, D3D11_TEXTURE_ADDRESS_CLAMP,
       u"最近点サンプリング単純転送用の ID3D11SamplerState の作成に失敗しました\n"},
      {D3D11_FILTER_MIN_MAG_MIP_LINEAR, D3D11_TEXTURE_ADDRESS_CLAMP,
       u"バイリニア補間単純転送用の ID3D11SamplerState の作成に失敗しました\n"},
      {D3D11_FILTER_MIN_MAG_MIP_POINT, D3D11_TEXTURE_ADDRESS_WRAP,
       u"最近点サンプリング及びWRAP単純転送用の ID3D11SamplerState の作成に失敗しました\n"},
  };
  for (int i = 0; i < 3; ++i) {
    if (s.copySamplers[i] != nullptr) continue;
    D3D11_SAMPLER_DESC d{};
    d.Filter = kSamplers[i].filter;
    d.AddressU = d.AddressV = d.AddressW = kSamplers[i].address;
    d.MipLODBias = 0.0f;
    d.MaxAnisotropy = 16;
    d.ComparisonFunc = D3D11_COMPARISON_ALWAYS;
    // The largest negative and positive floats leave the choice of mip level unrestricted.
    d.MinLOD = -3.402823466e+38f;
    d.MaxLOD = 3.402823466e+38f;
    if (FAILED(D3D11Dev_CreateSamplerState(&d, &s.copySamplers[i]))) {
      s.copySamplers[i] = nullptr;
      AddLogTextUTF16(kSamplers[i].failure);
      return -1;
    }
  }

  if (s.copyRasterizer == nullptr) {
    D3D11_RASTERIZER_DESC d{};
    d.FillMode = D3D11_FILL_SOLID;
    // Clockwise triangles are the front here, and the copy's corner order yields clockwise ones. A
    // destination rectangle with left and right swapped would turn the winding round and draw
    // nothing; to mirror a picture, swap the source's edges instead.
    d.CullMode = D3D11_CULL_BACK;
    d.FrontCounterClockwise = FALSE;
    d.DepthClipEnable = TRUE;
    if (FAILED(D3D11Dev_CreateRasterizerState(&d, &s.copyRasterizer))) {
      s.copyRasterizer = nullptr;
      AddLogTextUTF16(u"単純転送用の ID3D11RasterizerState の作成に失敗しました\n");
      return -1;
    }
  }
  if (s.copyDepthStencil == nullptr) {
    D3D11_DEPTH_STENCIL_DESC d{};
    // The quad must reach the target whatever a depth buffer holds, so depth and stencil are both
    // off, and the copy binds no depth view at all.
    d.DepthEnable = FALSE;
    d.DepthWriteMask = D3D11_DEPTH_WRITE_MASK_ZERO;
    d.DepthFunc = D3D11_COMPARISON_ALWAYS;
    d.StencilEnable = FALSE;
    d.StencilReadMask = 0xFF;
    d.StencilWriteMask = 0xFF;
    d.FrontFace = D3D11_DEPTH_STENCILOP_DESC{D3D11_STENCIL_OP_KEEP, D3D11_STENCIL_OP_KEEP, D3D11_STENCIL_OP_KEEP,
                                             D3D11_COMPARISON_ALWAYS};
    d.BackFace = d.FrontFace;
    if (FAILED(D3D11Dev_CreateDepthStencilState(&d, &s.copyDepthStencil))) {
      s.copyDepthStencil = nullptr;
      AddLogTextUTF16(u"単純転送用の ID3D11DepthStencilState の作成に失敗しました\n");
      return -1;
    }
  }
  AddLogTextUTF16(u"成功\n");
  return 0;
}

int Graphics_D3D11_SimpleCopy_Terminate() {
  // Every field ends up null, which is what the set-up looks for, so the two can alternate when a
  // device is made anew.
  D3D11ScreenRecord& s = S();
  for (ID3D11SamplerState*& sampler : s.copySamplers) ReleaseWith(sampler, D3D11Dev_ReleaseSamplerState);
  ReleaseWith(s.copyRasterizer, D3D11Dev_ReleaseRasterizerState);
  ReleaseWith(s.copyDepthStencil, D3D11Dev_ReleaseDepthStencilState);
  ReleaseWith(s.copyBlend, D3D11Dev_ReleaseBlendState);
  ReleaseWith(s.copyAlphaBlend, D3D11Dev_ReleaseBlendState);
  return 0;
}

// Draws one quad that samples the source into the destination. A null rectangle means the whole
// texture, and null shaders mean the built-in ones. The result is 0 on each path, also when a
// missing device, a missing view or a failed upload means that nothing was drawn, so callers
// cannot read success from it.
int Graphics_D3D11_SimpleCopy(ID3D11Texture2D* source, ID3D11ShaderResourceView* sourceView, const RECT* sourceRect,
                              ID3D11Texture2D* dest, ID3D11RenderTargetView* destView, const RECT* destRect,
                              int bilinear, int alphaBlend, ID3D11VertexShader* vertexShader,
                              ID3D11PixelShader* pixelShader, ID3D11Texture2D* second,
                              ID3D11ShaderResourceView* secondView, const RECT* secondRect, const float* quad,
                              ID3D11ShaderResourceView* thirdView, int thirdWrap) {
  D3D11ScreenRecord& s = S();
  if (!HasDevice() || source == nullptr || sourceView == nullptr || dest == nullptr || destView == nullptr) return 0;
  // Waiting draws may write to the source or lie beneath the copy, so they go first. They also
  // have to be issued before the context is changed behind the cache's back.
  FlushAll();

  D3D11_TEXTURE2D_DESC sd{}, dd{}, td{};
  D3D11Tex2D_GetDesc(source, &sd);
  D3D11Tex2D_GetDesc(dest, &dd);
  if (second != nullptr) D3D11Tex2D_GetDesc(second, &td);
  if (sd.Width == 0 || sd.Height == 0 || dd.Width == 0 || dd.Height == 0) return 0;
  const RECT src = sourceRect != nullptr ? *sourceRect : WholeOf(sd);
  const RECT dst = destRect != nullptr ? *destRect : WholeOf(dd);
  // Without a second texture its rectangle and size are zero, and the helper below then yields
  // coordinate 0 instead of dividing by zero.
  const RECT sec = secondRect != nullptr ? *secondRect : (second != nullptr ? WholeOf(td) : RECT{0, 0, 0, 0});
  const float sw = static_cast<float>(sd.Width), sh = static_cast<float>(sd.Height);
  const float dw = static_cast<float>(dd.Width), dh = static_cast<float>(dd.Height);
  const float tw = second != nullptr && td.Width != 0 ? static_cast<float>(td.Width) : 0.0f;
  const float th = second != nullptr && td.Height != 0 ? static_cast<float>(td.Height) : 0.0f;
  auto secondCoord = [](LONG value, float size) { return size != 0.0f ? static_cast<float>(value) / size : 0.0f; };

  // A quad replaces all three rectangles: its corners are given in destination pixels, and its
  // eight coordinate pairs are passed on unchanged, so the caller must already have scaled them to
  // the textures.
  const bool eight = quad != nullptr;
  UINT stride = 0;
  if (!eight) {
    // Corners run top left, top right, bottom left, bottom right, the order a triangle strip needs
    // to cover a rectangle with two triangles. For a source 640 wide, a rectangle from 0 to 320
    // gives u from 0.0 to 0.5. Direct3D 11 needs no half-texel shift, so a copy of equal size hits
    // texel centres.
    const LONG xs[4] = {dst.left, dst.right, dst.left, dst.right};
    const LONG ys[4] = {dst.top, dst.top, dst.bottom, dst.bottom};
    const LONG us[4] = {src.left, src.right, src.left, src.right};
    const LONG vs[4] = {src.top, src.top, src.bottom, src.bottom};
    const LONG us2[4] = {sec.left, sec.right, sec.left, sec.right};
    const LONG vs2[4] = {sec.top, sec.top, sec.bottom, sec.bottom};
    CopyVertex v[4];
    for (int i = 0; i < 4; ++i) {
      v[i] = CopyVertex{ClipX(static_cast<float>(xs[i]), dw), ClipY(static_cast<float>(ys[i]), dh),
                        static_cast<float>(us[i]) / sw, static_cast<float>(vs[i]) / sh, secondCoord(us2[i], tw),
                        secondCoord(vs2[i], th)};
    }
    if (!UploadCopyVertices(v, static_cast<int>(sizeof v))) return 0;
    stride = sizeof(CopyVertex);
  } else {
    CopyVertex8 v[4];
    for (int i = 0; i < 4; ++i) {
      // The three floats at the end of each corner are skipped by the step, not copied.
      const float* p = quad + i * kQuadPointFloats;
      v[i].x = ClipX(p[0], dw);
      v[i].y = ClipY(p[1], dh);
      std::memcpy(v[i].uv, p + 2, sizeof v[i].uv);
    }
    if (!UploadCopyVertices(v, static_cast<int>(sizeof v))) return 0;
    stride = sizeof(CopyVertex8);
  }

  ID3D11RenderTargetView* targets[1] = {destView};
  // The target is bound before the textures because the source is often the current render target,
  // as in a flip. Direct3D refuses to bind a texture for reading while it is still an output;
  // replacing the output first frees it.
  D3D11Ctx_OMSetRenderTargets(1, targets, nullptr);
  ID3D11ShaderResourceView* views[3] = {sourceView, secondView, thirdView};
  // Slot 1 is written even when there is no second view, which clears it. Slot 2 is left alone
  // unless a third view was given.
  D3D11Ctx_PSSetShaderResources(0, thirdView != nullptr ? 3 : 2, views);
  // The viewport spans the whole destination, because the corners were scaled by its full size.
  // The destination rectangle alone decides which part is painted.
  const D3D11_VIEWPORT viewport{0.0f, 0.0f, dw, dh, 0.0f, 1.0f};
  D3D11Ctx_RSSetViewports(1, &viewport);
  ID3D11SamplerState* filtered = bilinear != 0 ? s.copySamplers[1] : s.copySamplers[0];
  ID3D11SamplerState* samplers[3] = {filtered, filtered, thirdWrap != 0 ? s.copySamplers[2] : filtered};
  D3D11Ctx_PSSetSamplers(0, 3, samplers);
  D3D11Ctx_RSSetState(s.copyRasterizer);
  D3D11Ctx_OMSetDepthStencilState(s.copyDepthStencil, 0);
  const float factor[4] = {0, 0, 0, 0};
  D3D11Ctx_OMSetBlendState(alphaBlend != 0 ? s.copyAlphaBlend : s.copyBlend, factor, 0xFFFFFFFFu);
  D3D11Ctx_IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP);
  // The layout follows the vertex size, not the shader. A caller's own vertex shader must
  // therefore accept the two-pair vertex, or the eight-pair one when a quad is passed.
  D3D11Ctx_IASetInputLayout(eight ? D3D11Batch.copy8Layout : D3D11Batch.copyLayout);
  D3D11Ctx_PSSetShader(pixelShader != nullptr ? pixelShader : D3D11ShaderObjects.simpleCopyPS[0], nullptr, 0);
  ID3D11VertexShader* vs =
      vertexShader != nullptr ? vertexShader : (eight ? D3D11ShaderObjects.simpleCopy8VS[0] : D3D11ShaderObjects.simpleCopyVS[0]);
  D3D11Ctx_VSSetShader(vs, nullptr, 0);
  // A user geometry shader left bound would reshape the quad.
  if (D3D11StateCache.geometryShader != nullptr) D3D11Ctx_GSSetShader(nullptr, nullptr, 0);
  ID3D11Buffer* buffer = D3D11Batch.immediate;
  const UINT offset = 0;
  D3D11Ctx_IASetVertexBuffers(0, 1, &buffer, &stride, &offset);
  D3D11Ctx_Draw(4, 0);
  ++s.drawCalls;

  // The early returns all lie above the first binding, so from the first change of the context
  // onwards this restore is always reached. A new return between the two would leave the context
  // and the cache disagreeing.
  RestoreCopiedState();
  return 0;
}

// ---- Sub back buffer -----------------------------------------------------------------------------------

DXGI_FORMAT Graphics_D3D11_MemoryScreenFormat(int layout, int* needsConversion) {
  // Chooses the texture format for a CPU screen layout and says whether its pixels must be
  // converted on upload. For layout 2 a device with B5G5R5A1 needs no conversion; if just B5G6R5
  // is usable, that is taken and the flag becomes 1. The flag pointer may be null.
  DXGI_FORMAT format = DXGI_FORMAT_UNKNOWN;
  bool convert = false;
  // Returns the first candidate the device accepts. The last choice is handed back without being
  // tested, so creating the texture can still fail and the caller has to check that.
  auto firstUsable = [](std::initializer_list<DXGI_FORMAT> candidates, DXGI_FORMAT last) {
    for (DXGI_FORMAT f : candidates) {
      if (FormatUsable(f)) return f;
    }
    return last;
  };
  switch (layout) {
    case 0:
      format = D3D11FormatTable.color[6];
      convert = format != DXGI_FORMAT_B5G6R5_UNORM;
      break;
    case 1:
    case 2:
      format = firstUsable({DXGI_FORMAT_B5G5R5A1_UNORM, DXGI_FORMAT_B5G6R5_UNORM}, D3D11FormatTable.color[10]);
      // Layout 1 splits its 16 bits unlike any device format: always converted.
      convert = layout == 1 || format != DXGI_FORMAT_B5G5R5A1_UNORM;
      break;
    case 3:
      format = DXGI_FORMAT_R8G8B8A8_UNORM;
      break;
    default:
      format = firstUsable({DXGI_FORMAT_B8G8R8A8_UNORM}, DXGI_FORMAT_R8G8B8A8_UNORM);
      // The red and blue bytes change places between the two formats, so the fallback needs a
      // conversion while the preferred one does not.
      convert = format == DXGI_FORMAT_R8G8B8A8_UNORM;
      break;
  }
  if (needsConversion != nullptr) *needsConversion = convert ? 1 : 0;
  return format;
}

namespace {

// The steps of the set-up; -1 at the first that fails.
int MakeSubBackBuffer() {
  // Objects are stored in the record as they are made, so the caller can release a partial set
  // after a failure. The old picture is copied over before the back buffer is cleared, and the new
  // target is bound last.
  D3D11ScreenRecord& s = S();
  FlushAll();
  int width = 0, height = 0;
  GetMainScreenSize(&width, &height);
  const bool memory = s.memoryTransfer != 0;
  s.subWidth = width;
  s.subHeight = height;

  // Multisampling needs a buffer that is drawn into by the device, a requested count of at least
  // two and feature level 10.0. In memory-transfer mode the picture arrives finished from the CPU,
  // so there are no edges to smooth.
  if (!memory && D3D11StartupState.screenSampleCount >= 2 && D3D11Device.featureLevel >= D3D_FEATURE_LEVEL_10_0) {
    UINT count = static_cast<UINT>(D3D11StartupState.screenSampleCount);
    UINT quality = static_cast<UINT>(std::max(0, D3D11StartupState.screenSampleQuality));
    // Count and quality go in by pointer and can come back changed. They are tested again
    // afterwards, and a count below two simply leaves the buffer without multisampling rather than
    // failing.
    D3D11Dev_CheckMultiSampleDirect(DXGI_FORMAT_R8G8B8A8_UNORM, &count, &quality, 0);
    if (count >= 2) {
      D3D11_TEXTURE2D_DESC d{};
      d.Width = static_cast<UINT>(width);
      d.Height = static_cast<UINT>(height);
      d.MipLevels = 1;
      d.ArraySize = 1;
      d.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
      d.SampleDesc.Count = count;
      d.SampleDesc.Quality = quality;
      d.Usage = D3D11_USAGE_DEFAULT;
      d.BindFlags = D3D11_BIND_RENDER_TARGET | D3D11_BIND_SHADER_RESOURCE;
      if (FAILED(D3D11Dev_CreateTexture2DDirect(&d, nullptr, &s.subMultisample))) {
        s.subMultisample = nullptr;
        LogSubFailure(u"サブバックバッファマルチサンプリング用テクスチャの作成に失敗しました  Format:%d  SizeX:%d  SizeY:%d \n",
                      d.Format, width, height);
        return -1;
      }
    }
  }

  int convert = 0;
  s.subFormat = memory ? Graphics_D3D11_MemoryScreenFormat(s.memoryLayout, &convert) : DXGI_FORMAT_R8G8B8A8_UNORM;
  if (memory && convert != 0 && s.conversion == nullptr) {
    // Rows are packed without padding. At 640x480 and two bytes a pixel the pitch is 1280 bytes
    // and the whole buffer 614400.
    s.conversionPitch = width * BytesOfFormat(s.subFormat);
    s.conversion = DXALLOC(static_cast<std::size_t>(s.conversionPitch) * static_cast<std::size_t>(height));
    if (s.conversion == nullptr) {
      s.conversionPitch = 0;
      AddLogTextUTF16(u"サブバックバッファへのテクスチャ転送用のメモリ確保に失敗しました\n");
      return -1;
    }
  }

  D3D11_TEXTURE2D_DESC d{};
  d.Width = static_cast<UINT>(width);
  d.Height = static_cast<UINT>(height);
  d.MipLevels = 1;
  d.ArraySize = 1;
  d.Format = s.subFormat;
  // This texture always has one sample, because the flip reads it through a shader. With
  // multisampling on, the drawing goes to the other texture and is resolved into this one when it
  // is needed.
  d.SampleDesc.Count = 1;
  d.Usage = D3D11_USAGE_DEFAULT;
  // In memory-transfer mode the texture is filled by uploads alone, so it gets no target binding
  // and no target view is made below.
  d.BindFlags = memory ? D3D11_BIND_SHADER_RESOURCE : (D3D11_BIND_RENDER_TARGET | D3D11_BIND_SHADER_RESOURCE);
  if (FAILED(D3D11Dev_CreateTexture2DDirect(&d, nullptr, &s.subTexture))) {
    s.subTexture = nullptr;
    LogSubFailure(u"サブバックバッファ用テクスチャの作成に失敗しました  Format:%d  SizeX:%d  SizeY:%d \n", d.Format,
                  width, height);
    return -1;
  }
  if (!memory) {
    D3D11_RENDER_TARGET_VIEW_DESC rd{};
    rd.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
    rd.ViewDimension = s.subMultisample != nullptr ? D3D11_VIEW_DIMENSION_TEXTURE2DMS : D3D11_VIEW_DIMENSION_TEXTURE2D;
    // Drawing goes to the multisample texture when there is one. The view's dimension has to match
    // the texture chosen here, or its creation fails.
    ID3D11Texture2D* target = s.subMultisample != nullptr ? s.subMultisample : s.subTexture;
    if (FAILED(D3D11Dev_CreateRenderTargetViewDirect(target, &rd, &s.subTarget))) {
      s.subTarget = nullptr;
      LogSubFailure(u"サブバックバッファ用レンダーターゲットビューの作成に失敗しました  Format:%d  SizeX:%d  SizeY:%d \n",
                    d.Format, width, height);
      return -1;
    }
  }
  D3D11_SHADER_RESOURCE_VIEW_DESC vd{};
  vd.Format = s.subFormat;
  vd.ViewDimension = D3D11_VIEW_DIMENSION_TEXTURE2D;
  vd.Range.MostDetailedMip = 0;
  vd.Range.MipLevels = 1;
  if (FAILED(D3D11Dev_CreateShaderResourceViewDirect(s.subTexture, &vd, &s.subView))) {
    s.subView = nullptr;
    LogSubFailure(u"サブバックバッファ用シェーダーリソースビューの作成に失敗しました  Format:%d  SizeX:%d  SizeY:%d \n",
                  d.Format, width, height);
    return -1;
  }

  D3D11OutputWindow* out = Output();
  if (!memory && out != nullptr && out->backBuffer != nullptr && out->backBufferSRV != nullptr) {
    // Source and destination are the same rectangle, cut to the smaller of the two sizes, so the
    // picture carries over unscaled.
    const LONG w = std::min<LONG>(width, static_cast<LONG>(out->backBufferDesc.Width));
    const LONG h = std::min<LONG>(height, static_cast<LONG>(out->backBufferDesc.Height));
    const RECT both{0, 0, w, h};
    // What the back buffer shows carries over into the new target.
    Graphics_D3D11_SimpleCopy(out->backBuffer, out->backBufferSRV, &both,
                              s.subMultisample != nullptr ? s.subMultisample : s.subTexture, s.subTarget, &both, 0, 0,
                              nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0);
  }
  // This has to follow the copy above, which still reads the back buffer's picture.
  if (out != nullptr && out->backBufferRTV != nullptr) {
    const float clear[4] = {0, 0, 0, 0};
    D3D11Ctx_ClearRenderTargetViewDirect(out->backBufferRTV, clear);
  }
  if (!memory) {
    // The flag is raised for this one call and lowered right after it, so that later bindings go
    // through the cache in the usual way.
    D3D11StateCache.forceReissue = 1;
    Graphics_D3D11_StateCache_SetRenderTarget(s.subMultisample != nullptr ? s.subMultisample : s.subTexture,
                                              s.subTarget, 0);
    D3D11StateCache.forceReissue = 0;
  }
  return 0;
}

}  // namespace

int Graphics_D3D11_SubBackBuffer_Setup() {
  // The texture's presence marks the buffer as complete, which makes repeated calls cheap; the
  // flip makes one nearly every frame.
  if (S().subTexture != nullptr) return 0;
  if (!HasDevice()) return -1;
  // A failed step leaves nothing behind: a later call starts afresh instead
  // of taking a half-made buffer for a whole one.
  if (MakeSubBackBuffer() == 0) return 0;
  Graphics_D3D11_SubBackBuffer_Terminate();
  return -1;
}

int Graphics_D3D11_SubBackBuffer_Terminate() {
  D3D11ScreenRecord& s = S();
  // Returns 1 when there was a buffer and 0 otherwise. The answer is taken first, because the
  // releases below clear the field it depends on.
  const int had = s.subTexture != nullptr ? 1 : 0;
  // Unbinding precedes the releases, so neither the context nor the cache is left with a view that
  // is gone.
  UnbindFromCache(s.subTarget, s.subView);
  ReleaseWith(s.subView, D3D11Dev_ReleaseShaderResourceView);
  ReleaseWith(s.subTarget, D3D11Dev_ReleaseRenderTargetView);
  ReleaseWith(s.subMultisample, D3D11Dev_ReleaseTexture2DDirect);
  ReleaseWith(s.subTexture, D3D11Dev_ReleaseTexture2DDirect);
  if (s.conversion != nullptr) DXFREE(s.conversion);
  s.conversion = nullptr;
  s.conversionPitch = 0;
  s.subWidth = s.subHeight = 0;
  s.subFormat = DXGI_FORMAT_UNKNOWN;
  return had;
}

// ---- Render-target operations --------------------------------------------------------------------------

int Graphics_D3D11_ClearDrawTargets() {
  if (!HasDevice()) return 0;
  // The draws still waiting in the batch come before the clear.
  FlushAll();
  const D3D11ScreenRecord& s = S();
  const GraphicsDrawStateRecord& g = GraphicsDrawState;
  float color[4];
  BackgroundColor(color);
  // At least slot 0 is handled even if the device limit reads 0, and the count never runs past the
  // arrays.
  const int slots = std::clamp(D3D11StartupState.maxRenderTargets, 1, kD3D11RenderTargets);
  for (int slot = 0; slot < slots; ++slot) {
    const int value = slot == 0 ? g.drawTarget : g.renderTarget[slot];
    ID3D11RenderTargetView* view = nullptr;
    if (value == 0) continue;
    if (value > 0 && HandleTypeOf(value) == HandleType_ShadowMap) {
      if (D3D11ScreenSeams.shadowMapTargetView != nullptr) view = D3D11ScreenSeams.shadowMapTargetView(value);
    } else if (value > 0 && HandleTypeOf(value) == HandleType_Graph) {
      GraphHandleData* graph = GetGraphHandleData(value);
      D3D11TextureSet* set = FirstTextureSet(graph);
      if (set != nullptr && set->targetViews != nullptr) {
        const int mips = std::max(1, graph->image->mipLevels);
        // Views are laid out surface by surface, with all mip levels of one surface together. With
        // 4 levels, surface 2 at level 1 is view 2 * 4 + 1 = 9. An index outside the list leaves
        // the slot uncleared.
        const int index = g.targetSurface[slot] * mips + g.targetMip[slot];
        if (index >= 0 && index < set->targetViewCount) view = set->targetViews[index];
      }
    } else if (value == -6) {
      // This value names no handle to look up, so the view that the cache has bound in the slot is
      // cleared.
      view = D3D11StateCache.renderTargetView[slot];
    } else if (slot == 0) {
      // Slot 0 alone falls back to the screen: the sub back buffer once it exists, the back buffer
      // itself before that.
      view = s.subTarget != nullptr ? s.subTarget : D3D11Device.backBufferView;
    }
    if (view != nullptr) D3D11Ctx_ClearRenderTargetViewDirect(view, color);
  }
  // Depth goes back to 1.0, the far end, and stencil to 0, whichever colour slots were cleared
  // above.
  if (D3D11StateCache.depthStencilView != nullptr) {
    const float depth = 1.0f;
    D3D11Ctx_ClearDepthStencilViewDirect(D3D11StateCache.depthStencilView, D3D11_CLEAR_DEPTH | D3D11_CLEAR_STENCIL,
                                         &depth, 0);
  }
  return 0;
}

namespace {

// Fills `rect` of the draw target itself with `color`: a one-texel texture
// cleared to the colour, copied over the rectangle. Under the mask that is
// the target the mask screen stands in for, not the mask screen.
int FillTargetRect(const RECT& rect, const float color[4]) {
  const D3D11StateCacheRecord& c = D3D11StateCache;
  ID3D11Texture2D* target = c.renderTargetTexture[0];
  ID3D11RenderTargetView* targetView = c.renderTargetView[0];
  // With the mask on, the cache's slot holds the mask screen, so both pointers are exchanged
  // together for the real target. If that cannot be had, nothing is filled and -1 is returned.
  if (MaskScreenState.enabled != 0 && !Graphics_D3D11_Mask_RealTarget(&target, &targetView)) return -1;
  if (target == nullptr || targetView == nullptr) return -1;
  // Clearing a target view in Direct3D 11 takes no rectangle and wipes the whole view. Stretching
  // one coloured texel limits the fill to a part of it: every pixel of the rectangle samples that
  // same texel, and the plain blend writes its alpha too.
  D3D11_TEXTURE2D_DESC d{};
  d.Width = 1;
  d.Height = 1;
  d.MipLevels = 1;
  d.ArraySize = 1;
  d.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
  d.SampleDesc.Count = 1;
  d.Usage = D3D11_USAGE_DEFAULT;
  d.BindFlags = D3D11_BIND_RENDER_TARGET | D3D11_BIND_SHADER_RESOURCE;
  ID3D11Texture2D* texel = nullptr;
  ID3D11RenderTargetView* texelTarget = nullptr;
  ID3D11ShaderResourceView* texelView = nullptr;
  // Stays -1 unless all three objects were made. The releases below run on each path and skip
  // whatever is still null.
  int result = -1;
  if (SUCCEEDED(D3D11Dev_CreateTexture2DDirect(&d, nullptr, &texel))) {
    D3D11_RENDER_TARGET_VIEW_DESC rd{};
    rd.Format = d.Format;
    rd.ViewDimension = D3D11_VIEW_DIMENSION_TEXTURE2D;
    D3D11_SHADER_RESOURCE_VIEW_DESC vd{};
    vd.Format = d.Format;
    vd.ViewDimension = D3D11_VIEW_DIMENSION_TEXTURE2D;
    vd.Range.MipLevels = 1;
    if (SUCCEEDED(D3D11Dev_CreateRenderTargetViewDirect(texel, &rd, &texelTarget)) &&
        SUCCEEDED(D3D11Dev_CreateShaderResourceViewDirect(texel, &vd, &texelView))) {
      D3D11Ctx_ClearRenderTargetViewDirect(texelTarget, color);
      const RECT one{0, 0, 1, 1};
      result = Graphics_D3D11_SimpleCopy(texel, texelView, &one, target, targetView, &rect, 0, 0, nullptr, nullptr,
                                         nullptr, nullptr, nullptr, nullptr, nullptr, 0);
    }
  }
  ReleaseWith(texelView, D3D11Dev_ReleaseShaderResourceView);
  ReleaseWith(texelTarget, D3D11Dev_ReleaseRenderTargetView);
  ReleaseWith(texel, D3D11Dev_ReleaseTexture2DDirect);
  return result < 0 ? -1 : 0;
}

// True when the draw target is a graph smaller than its image: a sub-graph
// that leaves part of its parent.
bool TargetSmallerThanImage() {
  // The origin alone cannot tell such a graph from a whole one. A 128x128 sub-graph at the corner
  // of a 256x256 image also starts at 0, 0, and clearing the full view would wipe its neighbours.
  const int target = GraphicsDrawState.drawTarget;
  if (target <= 0 || HandleTypeOf(target) != HandleType_Graph) return false;
  const GraphHandleData* graph = GetGraphHandleData(target, 1);
  if (graph == nullptr || graph->image == nullptr) return false;
  return graph->width != graph->image->width || graph->height != graph->image->height;
}

}  // namespace

int Graphics_D3D11_ClearDrawTargetRect(const RECT* rect) {
  if (!HasDevice()) return 0;
  // A sub-graph target is its part of the parent's texture, wherever it
  // lies (also at the parent's corner) and whether or not the mask is on.
  int x = 0;
  int y = 0;
  Graphics_TargetGraphOrigin(&x, &y);
  // The full clear is taken only when the target covers its whole image. That path clears depth
  // and stencil as well; the rectangle path below paints colour alone.
  if (rect == nullptr && x == 0 && y == 0 && !TargetSmallerThanImage()) return Graphics_D3D11_ClearDrawTargets();
  const GraphicsDrawStateRecord& g = GraphicsDrawState;
  RECT r = rect != nullptr ? *rect : RECT{0, 0, g.targetWidth, g.targetHeight};
  // The clip is done in the target's own coordinates, before the shift, so a fill cannot spill
  // into other parts of a parent image. If nothing remains, the function reports success without
  // flushing.
  ClipRect(&r, RECT{0, 0, g.targetWidth, g.targetHeight});
  if (r.left >= r.right || r.top >= r.bottom) return 0;
  FlushAll();
  float color[4];
  BackgroundColor(color);
  // Moves the rectangle from the graph to its texture. With an origin of 64, 0, the square from
  // 10, 10 to 20, 20 becomes 74, 10 to 84, 20.
  return FillTargetRect(RECT{r.left + x, r.top + y, r.right + x, r.bottom + y}, color);
}

int Graphics_D3D11_FillGraph(GraphHandleData* data, int red, int green, int blue, int alpha, int fromLoader) {
  if (!HasDevice()) return -1;
  if (data == nullptr || data->image == nullptr) return -1;
  // A graph that cannot be a render target has no view to clear. The value 2 sets this case apart
  // from the -1 of a real failure.
  if (data->image->desc.drawable == 0) return 2;
  // The batch and the context belong to the main thread: a loader's fill
  // (a movie graph's first one) is run there.
  return RunDeviceCall(fromLoader, [&] {
    FlushAll();
    // Components are meant to be 0 to 255 and are scaled without clamping, so 255 becomes 1.0 and
    // 51 becomes 0.2.
    const float color[4] = {static_cast<float>(red) / 255.0f, static_cast<float>(green) / 255.0f,
                            static_cast<float>(blue) / 255.0f, static_cast<float>(alpha) / 255.0f};
    GraphDrawPiece* pieces = GraphDrawPieces(data);
    for (int i = 0; i < data->drawPieceCount; ++i) {
      // Pieces without a texture, a set or a first target view are passed over, and the remaining
      // ones are still filled.
      if (pieces[i].texture == nullptr) continue;
      auto* set = static_cast<D3D11TextureSet*>(pieces[i].texture->texture);
      if (set != nullptr && set->targetViews != nullptr && set->targetViewCount > 0 && set->targetViews[0] != nullptr) {
        D3D11Ctx_ClearRenderTargetViewDirect(set->targetViews[0], color);
        // A multisampled graph's view is on its multisample texture: the
        // texture it is drawn from takes the fill at once.
        if (set->multisampleTexture != nullptr) Graphics_D3D11_ResolveOrigTexture(set, 0, set->format);
      }
    }
    return 0;
  });
}

int Graphics_D3D11_CopyToGraph(int destGraph, int sourceGraph, int lockOptions, const RECT& source, int x, int y,
                               int surface, int mip) {
  // Both routes below read pixels that waiting draws may still have to produce, so the flush comes
  // before the choice between them.
  FlushAll();
  GraphHandleData* dest = GetGraphHandleData(destGraph);
  if (dest == nullptr || dest->image == nullptr) return -1;
  // The device copy below reads a graph's first face and level; any other
  // goes through a read-back of that face and level. So does the screen
  // copied into a graph with alpha: the device copy would carry over the
  // alpha byte beside the screen's colour, which a read-back leaves out.
  const bool screenIntoAlpha = sourceGraph <= 0 && dest->image->desc.alphaChannel != 0;
  if (dest->image->desc.drawable == 0 || (sourceGraph > 0 && (surface != 0 || mip != 0)) || screenIntoAlpha) {
    BASEIMAGE image{};
    // A graph is locked with its own surface and level; the screen is read through the handle -1.
    // Either way the locked image starts at 0, 0 and is as large as the source rectangle, which is
    // why the transfer below uses a rectangle moved to the origin.
    const int locked = sourceGraph > 0
                           ? Graphics_LockDrawTarget(source, &image, sourceGraph, surface, mip, 1, lockOptions)
                           : Graphics_LockForReading(source, &image, -1, 0, 0, lockOptions);
    if (locked != 0) return -1;
    const RECT all{0, 0, Width(source), Height(source)};
    const int result = Graphics_TransferBaseImage(all, x, y, destGraph, &image, nullptr, 0, 0);
    // The unlock comes before the result is looked at, so a failed transfer does not leave the
    // target locked.
    Graphics_UnlockDrawTarget();
    return result < 0 ? -1 : 0;
  }
  if (!HasDevice()) return -1;
  ID3D11Texture2D* texture = nullptr;
  ID3D11ShaderResourceView* view = nullptr;
  D3D11ScreenRecord& s = S();
  // A sub-graph's pixels lie in its parent's texture at the sub-graph's
  // place, given by its first draw piece; graph-local rectangles move there.
  RECT from = source;
  if (sourceGraph > 0) {
    GraphHandleData* graph = GetGraphHandleData(sourceGraph);
    if (D3D11TextureSet* set = FirstTextureSet(graph)) {
      // A multisampled graph may hold drawing its texture has not taken
      // yet (it is resolved when it stops being a target).
      if (set->multisampleTexture != nullptr) Graphics_D3D11_ResolveOrigTexture(set, 0, set->format);
      texture = set->texture;
      view = set->view;
      const auto [offsetX, offsetY] = FirstPieceOffset(graph);
      from = RECT{source.left + offsetX, source.top + offsetY, source.right + offsetX, source.bottom + offsetY};
    }
  } else if (s.subTexture != nullptr) {
    if (s.subMultisample != nullptr) {
      // Drawing lands in the multisample texture, and the texture read by the copy is out of date
      // until this resolve.
      D3D11Ctx_ResolveSubresource(s.subTexture, 0, s.subMultisample, 0, DXGI_FORMAT_R8G8B8A8_UNORM);
    }
    texture = s.subTexture;
    view = s.subView;
  } else if (D3D11OutputWindow* out = Output()) {
    texture = out->backBuffer;
    view = out->backBufferSRV;
  }
  D3D11TextureSet* target = FirstTextureSet(dest);
  if (texture == nullptr || view == nullptr || target == nullptr || target->targetViews == nullptr ||
      target->targetViewCount <= 0) {
    // A missing source or target view ends the call with 0 and no copy. Just the failed look-ups
    // and locks above, or a missing device, give -1.
    return 0;
  }
  const auto [offsetX, offsetY] = FirstPieceOffset(dest);
  // Destination and source have equal size, so nothing is scaled. For x = 10, a sub-graph starting
  // at column 64 and a source 32 wide, the copy covers columns 74 to 106.
  const RECT to{x + offsetX, y + offsetY, x + offsetX + Width(source), y + offsetY + Height(source)};
  Graphics_D3D11_SimpleCopy(texture, view, &from, target->texture, target->targetViews[0], &to, 0, 0, nullptr, nullptr,
                            nullptr, nullptr, nullptr, nullptr, nullptr, 0);
  // A multisampled graph's view is on its multisample texture: the texture
  // it is drawn from takes the copy at once.
  if (target->multisampleTexture != nullptr) Graphics_D3D11_ResolveOrigTexture(target, 0, target->format);
  return 0;
}

// ---- Full-brightness volume ----------------------------------------------------------------------------

int Graphics_D3D11_MaxLuminanceVolume_Create() {
  D3D11ScreenRecord& s = S();
  // Both parts present means the texels were uploaded too, since each failure further down
  // releases volume and view together.
  if (s.volume != nullptr && s.volumeView != nullptr) return 0;
  if (!HasDevice()) return -1;
  auto fail = [] {
    Graphics_D3D11_MaxLuminanceVolume_Release();
    return -1;
  };
  if (s.volume == nullptr) {
    D3D11_TEXTURE3D_DESC d{};
    d.Width = d.Height = d.Depth = 128;
    d.MipLevels = 1;
    d.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
    d.Usage = D3D11_USAGE_DEFAULT;
    d.BindFlags = D3D11_BIND_SHADER_RESOURCE;
    if (FAILED(D3D11Dev_CreateTexture3D(&d, nullptr, &s.volume, 0))) {
      s.volume = nullptr;
      AddLogTextUTF16(u"RGBカラーを輝度を最大にしたRGB値に変換するためのボリュームテクスチャの作成に失敗しました\n");
      return fail();
    }
  }
  D3D11_SHADER_RESOURCE_VIEW_DESC vd{};
  vd.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
  vd.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE3D;
  vd.Range.MipLevels = 1;
  if (FAILED(D3D11Dev_CreateShaderResourceViewDirect(s.volume, &vd, &s.volumeView))) {
    s.volumeView = nullptr;
    AddLogTextUTF16(
        u"RGBカラーを輝度を最大にしたRGB値に変換する為のボリュームテクスチャ用シェーダーリソースビューの作成に失敗しました");
    return fail();
  }
  // The size is 128 * 128 * 128 texels of four bytes, or 8388608. A row takes 128 * 4 = 512 bytes
  // and a slice 512 * 128 = 65536, the two pitches passed below.
  auto* texels = static_cast<std::uint8_t*>(DXALLOC(0x800000));
  if (texels == nullptr) {
    AddLogTextUTF16(u"RGBカラーを輝度を最大にしたRGB値に変換するための転送元用メモリの確保に失敗しました\n");
    // The view already exists here. Leaving it in place would make the next call take an unfilled
    // volume for a finished one.
    return fail();
  }
  Graphics_FillMaxLuminanceTexels(texels, 512, 65536);
  const D3D11_BOX box{0, 0, 0, 128, 128, 128};
  D3D11Ctx_UpdateSubresourceDirect(s.volume, 0, &box, texels, 512, 65536);
  // The upload has copied the texels by the time it returns, so the memory can go at once.
  DXFREE(texels);
  return 0;
}

void Graphics_D3D11_MaxLuminanceVolume_Release() {
  D3D11ScreenRecord& s = S();
  // The volume is only ever read, so there is no target view to pass.
  UnbindFromCache(nullptr, s.volumeView);
  ReleaseWith(s.volumeView, D3D11Dev_ReleaseShaderResourceView);
  ReleaseWith(s.volume, D3D11Dev_ReleaseTexture3DDirect);
}

// ---- Draw colour ------------------------------------------------------------------------------------------

std::uint32_t Graphics_D3D11_GetDrawVertexColor() {
  const GraphicsDrawStateRecord& s = GraphicsDrawState;
  return Graphics_PackDrawColor(s.tint, s.blendMode, s.blendParam, GraphicsSystemFlags.vertexColorOrder);
}

int Graphics_D3D11_RefreshDrawColor() {
  // The batch holds a packed copy of the colour, so a change of tint, blend mode or blend
  // parameter reaches it through this call and not by itself.
  D3D11Batch.drawColor = Graphics_D3D11_GetDrawVertexColor();
  return 0;
}

// ---- Release and end ----------------------------------------------------------------------------------------

int Graphics_D3D11_ReleaseDeviceObjects() {
  // A lock's staging copy and the mask's textures belong to this device too.
  Graphics_D3D11_UnlockDrawTarget();
  Graphics_D3D11_Mask_ReleaseTextures();
  // Model buffers live on whichever device is in use: only ours go here.
  if (HasDevice()) MV1_ReleaseAllVertexBuffers();
  // From here on, objects go while the device still exists. The device itself is released near the
  // end, after the output windows and their back buffers.
  Graphics_D3D11_SimpleCopy_Terminate();
  Graphics_D3D11_Texture_ReleaseCommonBuffer();
  // Shared constants and the state objects made for draws.
  Graphics_D3D11_StateCache_Terminate();
  // Batch and one-shot buffers (the bound one unbound first), input
  // layouts and, with them, the depth buffer of ordinary draws.
  Graphics_D3D11_ReleaseBatchObjects();
  Graphics_D3D11_Shader_Release();
  Graphics_D3D11_DepthBuffer_Release();
  Graphics_D3D11_SubBackBuffer_Terminate();
  Graphics_D3D11_MaxLuminanceVolume_Release();
  Graphics_D3D11_OutWin_ReleaseAll();
  // The pointer is cleared without a release, and it must not outlive the output windows' objects,
  // since the draw-target clear falls back to it.
  D3D11Device.backBufferView = nullptr;
  D3D11_ReleaseDevice();
  // The releases above unbound their objects through the cache; nothing of
  // the old device may stay in it.
  Graphics_D3D11_StateCache_Terminate();
  return 0;
}

int Graphics_D3D11_TerminateBackEnd() {
  // The device objects go first. Releasing them on their own leaves the shader code bank in place;
  // it is dropped only here, when the whole back end ends.
  Graphics_D3D11_ReleaseDeviceObjects();
  ShaderCodeBank_ReleaseAll();
  return 0;
}

// ---- Flip --------------------------------------------------------------------------------------------------

namespace {

// Where the screen goes in the back buffer (window and full-screen modes).
RECT FlipDestination(int width, int height, const RECT& client) {
  // Works in coordinates of the client area, whose top left is 0, 0. This is a reference, so the
  // destination read further down already holds what the refresh just before it has stored.
  const ScreenModeSettingsRecord& m = ScreenModeSettings;
  const int clientWidth = Width(client), clientHeight = Height(client);
  if (IsWindowedMode() == 0) {
    // In this mode the picture is placed at its own size in the corner, without scaling.
    if (GetEffectiveFullscreenScalingMode() == 2) return RECT{0, 0, width, height};
    Graphics_RefreshDisplaySize();
    return RECT{m.destLeft, m.destTop, m.destRight, m.destBottom};
  }
  double zoomX = 1.0, zoomY = 1.0;
  GetWindowZoomRate(&zoomX, &zoomY);
  int shownWidth = 0, shownHeight = 0;
  Window_ShownScreenSize(&shownWidth, &shownHeight);
  // A window that is not the main target shows the zoomed picture from its top left corner. The
  // main window goes through the shared layout, which also takes the toolbar's height into
  // account.
  const D3D11OutputWindow* out = Output();
  if (out != nullptr && out->mainTarget == 0)
    return RECT{0, 0, Window_ZoomedLength(shownWidth, zoomX), Window_ZoomedLength(shownHeight, zoomY)};
  return Window_PictureLayout(shownWidth, shownHeight, zoomX, zoomY, RECT{0, 0, clientWidth, clientHeight},
                              MeasureToolbarHeight());
}

// Hands the back screen to the layered window instead of presenting.
int ShowLayeredWindow(IDXGIOutput* output) {
  // There is no present on this path to wait for the display, so the wait is made here when
  // vertical sync is on.
  if (GetVSyncWait() != 0 && output != nullptr) DXGIOut_WaitForVBlank(output);
  int width = 0, height = 0;
  GetMainScreenSize(&width, &height);
  GraphicsDrawStateRecord& g = GraphicsDrawState;
  // The four values are saved because the lock needs the screen as the target. They are put back
  // on success and on failure alike, so the caller's drawing goes on where it was.
  const int savedTarget = g.drawTarget;
  const int savedSurface = g.targetSurface[0];
  const int savedWidth = g.targetWidth, savedHeight = g.targetHeight;
  // The lock checks the rectangle against the target's size: the screen's
  // for the moment, whatever graph was being drawn into.
  g.drawTarget = DX_SCREEN_BACK;
  g.targetSurface[0] = 0;
  g.targetWidth = width;
  g.targetHeight = height;
  BASEIMAGE image{};
  int result = -1;
  if (Graphics_LockDrawTarget(RECT{0, 0, width, height}, &image, -1, 0, 0, 1, 0) == 0) {
    // Window transparency comes either from a colour key or from each pixel's alpha; a key in use
    // turns the alpha off.
    const int perPixelAlpha = GetLayeredFeatureState().useColorKey != 0 ? 0 : 1;
    result = UpdateLayeredWindowImage(&image, nullptr, nullptr, perPixelAlpha, 0) < 0 ? -1 : 0;
    Graphics_UnlockDrawTarget();
  }
  g.drawTarget = savedTarget;
  g.targetSurface[0] = savedSurface;
  g.targetWidth = savedWidth;
  g.targetHeight = savedHeight;
  return result;
}

// The client area the flip fills: the main window's as the window layer
// keeps it, another output window's as the window reports it.
RECT OutputClientRect(const D3D11OutputWindow& out) {
  RECT client{0, 0, 0, 0};
  if (out.mainTarget != 0) {
    client = WindowState.clientRect;
  } else {
    GetClientRect(out.window, &client);
  }
  return client;
}

}  // namespace

int Graphics_D3D11_WindowPictureRect(RECT* out) {
  // Uses the same placement as the flip, so the answer matches where the flip draws. On -1 the
  // caller's rectangle is left untouched.
  const D3D11OutputWindow* window = Output();
  if (!HasDevice() || out == nullptr || window == nullptr || window->window == nullptr) return -1;
  const RECT client = OutputClientRect(*window);
  int width = 0, height = 0;
  GetMainScreenSize(&width, &height);
  *out = FlipDestination(width, height, RECT{0, 0, Width(client), Height(client)});
  return 0;
}

// Brings the finished screen to the window in a fixed order: make sure of the sub back buffer,
// flush the draws, fit the back buffer to the client area, copy or upload the picture, present it,
// and issue the draw state again. A missing window gives 0, while a missing device or a failed
// present gives -1.
int Graphics_D3D11_ScreenFlip() {
  D3D11ScreenRecord& s = S();
  WinAPI_EnsureLoaded();
  if (!HasDevice()) return -1;
  // With an image set for the inactive window and no repaint asked for, the flip leaves the window
  // as it is and reports success.
  if (WindowState.active == 0 && WindowState.inactiveImageRepaint == 0 && WindowState.inactiveImageGraph != 0) return 0;

  // Only full-screen scaling mode 2, with no source rectangle and no memory transfer, can do
  // without the sub back buffer. The other cases need a picture apart from the back buffer that
  // can be scaled, cut or uploaded.
  if (IsWindowedMode() != 0 || GetEffectiveFullscreenScalingMode() != 2 || s.flipSourceSet != 0 ||
      s.memoryTransfer != 0) {
    Graphics_D3D11_SubBackBuffer_Setup();
  }
  FlushAll();

  const int index = OutputIndex();
  if (index < 0) return 0;
  D3D11OutputWindow* out = &D3D11OutputWindows.entries[index];
  if (out->window == nullptr || IsWindow(out->window) == FALSE) return 0;
  const RECT client = OutputClientRect(*out);
  const int clientWidth = Width(client), clientHeight = Height(client);
  // A minimised window can report an empty client area; the back buffer then keeps its size
  // instead of being resized to nothing.
  if (clientWidth > 0 && clientHeight > 0 &&
      (static_cast<UINT>(clientWidth) != out->backBufferDesc.Width ||
       static_cast<UINT>(clientHeight) != out->backBufferDesc.Height)) {
    // When there is no sub back buffer yet, this saves the back buffer's picture into a new one
    // before the resize throws it away.
    Graphics_D3D11_SubBackBuffer_Setup();
    Graphics_D3D11_OutWin_ResizeBackBuffer(index, clientWidth, clientHeight);
  }

  if (s.subTexture != nullptr) {
    int width = 0, height = 0;
    GetMainScreenSize(&width, &height);
    RECT source{0, 0, width, height};
    if (s.flipSourceSet != 0) {
      source = s.flipSource;
      ClipRect(&source, RECT{0, 0, width, height});
      // A source that lies wholly outside the screen fails here, before the recorded rectangles or
      // the back buffer are changed.
      if (Width(source) < 1 || Height(source) < 1) return -1;
    }
    RECT dest = FlipDestination(width, height, RECT{0, 0, clientWidth, clientHeight});

    // A destination past the back buffer keeps its scale: the copy's quad
    // runs past the buffer's edges and only the part inside it is drawn,
    // as a window shows the part of a larger picture that fits.
    const UINT bufferWidth = out->backBufferDesc.Width, bufferHeight = out->backBufferDesc.Height;
    s.lastSource = source;
    s.lastDest = dest;

    // With different sizes the picture may leave a border, so the back buffer is painted first. A
    // 640x480 screen in an 800x600 buffer, for example, would otherwise show old pixels around it.
    if (static_cast<UINT>(s.subWidth) != bufferWidth || static_cast<UINT>(s.subHeight) != bufferHeight) {
      float color[4];
      BackgroundColor(color);
      if (out->backBufferRTV != nullptr) D3D11Ctx_ClearRenderTargetViewDirect(out->backBufferRTV, color);
    }
    if (s.memoryTransfer != 0) UploadMemoryScreen();
    if (s.subMultisample != nullptr) {
      D3D11Ctx_ResolveSubresource(s.subTexture, 0, s.subMultisample, 0, DXGI_FORMAT_R8G8B8A8_UNORM);
    }
    // A filter setting of 0 means smooth scaling; other values use the nearest texel.
    const int bilinear = ScreenModeSettings.scaleFilter == 0 ? 1 : 0;
    Graphics_D3D11_SimpleCopy(s.subTexture, s.subView, &source, out->backBuffer, out->backBufferRTV, &dest, bilinear, 0,
                              nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0);
  }

  if (WindowState.layeredWindow != 0) {
    if (ShowLayeredWindow(out->output) < 0) return -1;
  } else if (out->swapChain != nullptr) {
    // Passed as the sync interval: 1 waits for one vertical blank, 0 presents at once.
    const int vsync = GetVSyncWait() != 0 ? 1 : 0;
    if (FAILED(DXGISwap_Present(out->swapChain, static_cast<UINT>(vsync), 0))) return -1;
    ++s.presents;
    // Presenting to a minimised window may return without waiting. When the program runs on in the
    // background, this wait keeps its loop at the display's pace instead of letting it spin.
    if (GetRunInBackground() != 0 && vsync != 0 && WindowState.minimized != 0 && out->output != nullptr) {
      DXGIOut_WaitForVBlank(out->output);
    }
  }
  // A present may unbind the back buffer from the pipeline (flip-model swap
  // chains do): the cached states and the draw preparation are issued again,
  // so the next frame's draws meet the device the cache describes.
  Graphics_ReapplyDrawState();
  return 0;
}

void Graphics_D3D11_Screen_ResetForTests() {
  // Overwrites the record without releasing what it points to, so device objects have to be
  // released beforehand.
  D3D11Screen = D3D11ScreenRecord{};
  D3D11ScreenSeams = D3D11ScreenSeamsRecord{};
}

}  // namespace GameLib
