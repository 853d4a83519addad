// The Direct3D 9 back end's hardware operations outside the batch and the
// graph drawing (see DxGraphicsD3D9Ops.h).
#include "DxGraphicsD3D9Ops.h"

#include <algorithm>
#include <cstring>

#include "../DxGraphicsDispatch.h"
#include "../DxGraphicsFilter.h"
#include "../DxGraphicsSystem.h"
#include "../DxHandle.h"
#include "../DxLog.h"
#include "../DxMask.h"
#include "../DxMath.h"
#include "../DxMemory.h"
#include "../DxModel.h"
#include "../DxMovieTheora.h"
#include "../DxSystem.h"
#include "DxGraphicsD3D9.h"
#include "DxGraphicsD3D9Shader.h"
#include "DxGraphicsDeviceMask.h"
#include "DxGraphicsFormatTables.h"
#include "DxGraphicsTextureSets.h"
#include "DxWindow.h"

namespace GameLib {

using namespace standin;

namespace {

// Without a device the functions here return early, mostly with -1. The refresh functions for the
// projection and the depth surface return 0 instead, so state changes made before the device
// exists do not count as errors.
bool HasDevice() { return D3D9DeviceObjects.device != nullptr; }
// While forceReissue is set, settings are sent to the device again even if the cached value looks
// unchanged. The functions below use it to get past their "nothing to do" tests.
bool Forced() { return D3D9StateCache.forceReissue != 0; }

// Queued 2-D vertices and queued model draws were recorded under the current state, so they must
// reach the device before a state, target or texture changes. During a forced reissue this does
// nothing, so such a pass sets state without drawing.
void FlushPending() {
  if (Forced()) return;
  Graphics_D3D9_FlushVertices(0);
  if (MV1_HasQueuedDraw()) MV1_FlushQueuedDraw();
}

// The texture set of a graph's piece (drawable graphs are one piece), or
// null for a graph without device textures or a piece it does not have.
D3D9TextureSet* TextureSetOf(const GraphHandleData* graph, int piece = 0) {
  if (graph == nullptr || graph->image == nullptr || graph->image->desc.deviceImage == 0) return nullptr;
  const GraphImageOrig* image = graph->image;
  if (piece < 0 || piece >= image->pieceCount || image->pieces == nullptr) return nullptr;
  return static_cast<D3D9TextureSet*>(image->pieces[piece].texture);
}

// When a sub surface exists it takes the place of the back buffer as the screen. Both read-back
// and target selection go through this function, so they agree on which surface holds the frame.
IDirect3DSurface9* ScreenSurface() {
  return D3D9Present.subSurface != nullptr ? D3D9Present.subSurface : D3D9Device.backBuffer;
}

// Handle values come from callers and from saved state, so the value is tested for being positive
// before its type is looked up. Zero and negative values, used here for "none" and for screens,
// are never taken for graphs.
bool IsGraphHandle(int value) { return value > 0 && HandleTypeOf(value) == HandleType_Graph; }
bool IsShadowMapHandle(int value) { return value > 0 && HandleTypeOf(value) == HandleType_ShadowMap; }

}  // namespace

// ---- Vertex formats and the scene ---------------------------------------------------------------

int Graphics_D3D9_SetBatchVertexFormat(int formatIndex) {
  // The index goes straight into the declaration and FVF tables below, so anything outside 0 to 9
  // is refused first.
  if (formatIndex < 0 || formatIndex > 9) return -1;
  // 2-D vertices the device transforms go through the prepared 2-D vertex
  // shader with the declaration of the same layout; indices 5-8 are 3-D.
  const bool threeD = formatIndex >= 5 && formatIndex <= 8;
  // The shader path needs all three conditions: shaders available, 2-D transformed on the device,
  // and 2-D mode active. If either the shader or the declaration turns out to be null, control
  // falls through to the fixed FVF at the end, so a format is set in both cases.
  if (!threeD && GraphicsSystemFlags.shadersAvailable != 0 && GraphicsDrawState.transform2DOnDevice != 0 &&
      GraphicsDrawState.mode2D != 0) {
    IDirect3DVertexShader9* shader =
        D3D9DrawSeams.base2DVertexShader != nullptr ? D3D9DrawSeams.base2DVertexShader() : nullptr;
    IDirect3DVertexDeclaration9* declaration = D3D9VertexDeclarations.fixed[formatIndex];
    if (shader != nullptr && declaration != nullptr) {
      Graphics_D3D9_StateCache_SetVertexShader(shader, 1);
      return Graphics_D3D9_StateCache_SetVertexDeclaration(declaration);
    }
  }
  return Graphics_D3D9_StateCache_SetFVF(kD3D9FormatIndexFVF[formatIndex]);
}

// Safe to call repeatedly: BeginScene is issued only when no scene is open, and the result reports
// whether one is open afterwards. If BeginScene fails, inScene stays 0 and the next call tries
// again.
bool Graphics_D3D9_Ops_OpenScene() {
  if (!HasDevice()) return false;
  D3D9StateCacheRecord& c = D3D9StateCache;
  if (c.inScene == 0 && D3D9Dev_BeginScene() == D3D_OK) {
    c.inScene = 1;
    // The next draw prepares again inside the new scene.
    c.lastPrepareFlags = 0;
  }
  return c.inScene != 0;
}

// The flush comes before the end of the scene, because queued draws have to be issued while their
// scene is still open. Read-back, target changes and movie copies call this before touching
// surfaces.
void Graphics_D3D9_Ops_FlushAndEndScene() {
  FlushPending();
  Graphics_D3D9_EndSceneIfOpen();
}

// ---- Read-back ----------------------------------------------------------------------------------

namespace {

int FailLock() {
  AddLogTextUTF16(u"描画対象バッファのロックに失敗しました\n");
  return -1;
}

// Fills the image as a view of locked memory: Pixels points into the surface and is valid only
// until the unlock. The memset leaves ColorData zeroed when the format has no entry, and Pitch may
// be larger than width times pixel size, so rows must be stepped by Pitch.
void Describe(BASEIMAGE* image, D3DFORMAT format, int width, int height, const D3DLOCKED_RECT& locked) {
  std::memset(image, 0, sizeof *image);
  if (const ColorData* color = Graphics_D3D9_FormatColorData(format); color != nullptr) image->ColorData = *color;
  image->Width = width;
  image->Height = height;
  image->Pitch = locked.Pitch;
  image->Pixels = locked.pBits;
  image->MipCount = 0;
  image->FaceCount = 0;
}

}  // namespace

// Gives the caller CPU access to a rectangle of a graph or of the screen. The screen may be locked
// in place. Otherwise the area is copied to a temporary render target, then to a pooled system
// memory surface, and that one is locked. On success exactly one of D3D9Lock.direct and
// D3D9Lock.poolIndex records the lock, which Graphics_D3D9_UnlockDrawTarget later undoes.
int Graphics_D3D9_LockDrawTarget(const RECT& rect, BASEIMAGE* image, GraphHandleData* graph, int surface, int readOnly,
                                 int piece, int mip) {
  if (image == nullptr || !HasDevice()) return -1;
  if (D3D9Lock.direct != nullptr || D3D9Lock.poolIndex >= 0) return -1;  // locks do not nest
  Graphics_D3D9_Ops_FlushAndEndScene();
  const int width = rect.right - rect.left;
  const int height = rect.bottom - rect.top;
  if (width <= 0 || height <= 0) return -1;

  IDirect3DSurface9* source = nullptr;
  D3DFORMAT format = D3DFMT_UNKNOWN;
  bool directAllowed = false;
  // The area is where the pixels lie on the source surface, while width and height keep the size
  // the caller asked for. They start equal and differ in position once a graph's offset is added.
  RECT area = rect;
  if (graph != nullptr) {
    D3D9TextureSet* set = TextureSetOf(graph, piece);
    const int face = std::clamp(surface, 0, 5);
    const int level = std::max(0, mip);
    // A multisampled graph is drawn into its separate surface, so the newest pixels are there and
    // not yet in the texture. That surface has no mip levels or pieces of its own here, so it is
    // used for level 0 alone.
    if (set != nullptr && level == 0 && set->multisampleTarget != nullptr) {
      source = set->multisampleTarget;
    } else if (set != nullptr) {
      source = Graphics_D3D9_PieceSurface(set, *graph->image, face, level);
    }
    if (set != nullptr) {
      // The rectangle moves from the graph to its place in the piece, at
      // that level's scale.
      const GraphTexturePiece& p = graph->image->pieces[piece];
      // For example, with useX 64, p.x 0 and level 1 the offset is 64 >> 1 = 32, so a rectangle
      // starting at x 10 starts at x 42 on that level. The rectangle itself is not scaled and must
      // already be in that level's pixels.
      const int dx = (graph->useX - p.x) >> level;
      const int dy = (graph->useY - p.y) >> level;
      area = RECT{rect.left + dx, rect.top + dy, rect.right + dx, rect.bottom + dy};
    }
    // A graph's format comes from its format index through the table, without asking the surface.
    // An index outside the table leaves D3DFMT_UNKNOWN, which ends in the failure return below.
    const int index = graph->image != nullptr ? graph->image->formatIndex : -1;
    if (index >= 0 && index < kColorFormatIndexCount) format = D3D9FormatTable.color[index];
  } else {
    source = ScreenSurface();
    D3DSURFACE_DESC desc{};
    if (source != nullptr && D3D9Surface_GetDesc(source, &desc) == D3D_OK) format = desc.Format;
    directAllowed = D3D9Device.useBackBufferLock != 0;
  }
  if (source == nullptr || format == D3DFMT_UNKNOWN) return FailLock();
  const DWORD flags = readOnly != 0 ? D3DLOCK_READONLY : 0;

  D3DLOCKED_RECT locked{};
  // A failed direct lock is not an error: control goes on to the copying path. Because the lock is
  // given the area, pBits already points at the rectangle's first pixel.
  if (directAllowed && D3D9Surface_LockRect(source, &locked, &area, flags, 0) == D3D_OK) {
    D3D9Lock.direct = source;
    Describe(image, format, width, height, locked);
    return 0;
  }

  // GetRenderTargetData cannot read a multisampled surface and takes no rectangle: source and
  // destination must match in size and format. The plain render target in between solves both,
  // since StretchRect resolves the samples and cuts out the area.
  IDirect3DSurface9* target = nullptr;
  if (D3D9Dev_CreateRenderTarget(static_cast<UINT>(width), static_cast<UINT>(height), format, D3DMULTISAMPLE_NONE, 0,
                                 FALSE, &target, nullptr, 0) != D3D_OK ||
      target == nullptr) {
    AddLogTextUTF16(u"バックバッファロック用描画可能サーフェスの作成に失敗しました\n");
    return -1;
  }
  // The pool returns an index, not a pointer, and the slot stays in use until
  // Graphics_D3D9_TexPoolSurface_EndUse. Each exit after this point therefore either gives the
  // slot back or stores it in D3D9Lock.poolIndex.
  const int pool = Graphics_D3D9_SysMemSurfacePool_AcquireWaiting(width, height, format, D3D9Lock.poolAttempts);
  if (pool < 0) {
    AddLogTextUTF16(u"バックバッファロック用システムメモリサーフェスの作成に失敗しました\n");
    D3D9_ReleaseObject(target, 0);
    return -1;
  }
  IDirect3DSurface9* staging = D3D9TextureState.surfaces[pool].surface;
  const RECT whole{0, 0, width, height};
  // The order matters: each step reads what the one before it wrote, and the short circuit stops
  // at the first failure. One branch then releases the target and the pool slot for all three.
  if (D3D9Dev_StretchRect(source, &area, target, &whole, D3DTEXF_NONE) != D3D_OK ||
      D3D9Dev_GetRenderTargetData(target, staging) != D3D_OK ||
      D3D9Surface_LockRect(staging, &locked, nullptr, flags, 0) != D3D_OK) {
    D3D9_ReleaseObject(target, 0);
    Graphics_D3D9_TexPoolSurface_EndUse(pool, 0);
    return FailLock();
  }
  // The pixels are now in the system memory surface, so the temporary render target is no longer
  // needed while the caller reads.
  D3D9_ReleaseObject(target, 0);
  D3D9Lock.poolIndex = pool;
  ++D3D9Lock.renderTargetCopies;
  Describe(image, format, width, height, locked);
  return 0;
}

// Undoes whichever kind of lock is open and does nothing when there is none, so an extra call is
// harmless. A pooled surface is unlocked before its slot is handed back, because another user
// could take it from then on. Its contents are not copied back to the target.
int Graphics_D3D9_UnlockDrawTarget() {
  if (D3D9Lock.direct != nullptr) {
    D3D9Surface_UnlockRect(D3D9Lock.direct, 0);
    D3D9Lock.direct = nullptr;
  }
  if (D3D9Lock.poolIndex >= 0) {
    const int pool = D3D9Lock.poolIndex;
    if (IDirect3DSurface9* s = D3D9TextureState.surfaces[pool].surface; s != nullptr) D3D9Surface_UnlockRect(s, 0);
    Graphics_D3D9_TexPoolSurface_EndUse(pool, 0);
    D3D9Lock.poolIndex = -1;
  }
  return 0;
}

// Reads one pixel through a lock one pixel wide and high. The colour must be taken out before the
// unlock, as the image only points at locked memory.
int Graphics_D3D9_GetPixel(int x, int y) {
  if (!HasDevice()) return -1;
  Graphics_D3D9_Ops_FlushAndEndScene();
  BASEIMAGE image{};
  if (Graphics_LockDrawTarget(RECT{x, y, x + 1, y + 1}, &image, -1, 0, 0, 1, 0) < 0) return -1;
  const std::uint32_t rgb = Graphics_D3D9_FirstPixelRGB(image);
  Graphics_UnlockDrawTarget();
  return static_cast<int>(rgb);
}

// Reduces the first pixel of an image to 0xFFRRGGBB, from either float channels or packed 2 or 4
// byte pixels. Missing pixels and layouts it does not handle give opaque black, 0xFF000000.
std::uint32_t Graphics_D3D9_FirstPixelRGB(const BASEIMAGE& image) {
  const ColorData& c = image.ColorData;
  if (image.Pixels == nullptr) return 0xFF000000u;
  if (c.FloatFlag != 0 && c.ChannelCount >= 1 && c.ChannelCount <= 4 && (c.ChannelBits == 16 || c.ChannelBits == 32)) {
    const auto* bytes = static_cast<const std::uint8_t*>(image.Pixels);
    auto channel = [&](int i) -> float {
      // Channels the format lacks read as 1.0, so a one-channel float image with value 0 gives red
      // 0 and green and blue 255, that is 0xFF00FFFF.
      if (i >= c.ChannelCount) return 1.0f;
      if (c.ChannelBits == 16) {
        std::uint16_t half = 0;
        // The bytes are copied out rather than read through a cast pointer, which avoids alignment
        // and aliasing problems.
        std::memcpy(&half, bytes + 2 * i, 2);
        return HalfToFloat(half);
      }
      float value = 0;
      std::memcpy(&value, bytes + 4 * i, 4);
      return value;
    };
    auto toByte = [](float v) -> std::uint32_t {
      // Written as a negated comparison so that NaN also gives 0; converting NaN to an integer
      // would be undefined. Values from 1.0 up give 255, and the rest is truncated: 0.5 * 255 =
      // 127.5 becomes 127.
      if (!(v > 0.0f)) return 0;
      if (v >= 1.0f) return 255;
      return static_cast<std::uint32_t>(v * 255.0f);
    };
    return 0xFF000000u | toByte(channel(0)) << 16 | toByte(channel(1)) << 8 | toByte(channel(2));
  }
  // A ChannelCount other than 0 that reaches this line belongs to a float layout the branch above
  // did not accept, so it is not read as packed colour.
  if (c.ChannelCount != 0 || (c.PixelBytes != 2 && c.PixelBytes != 4)) return 0xFF000000u;
  // The alpha of the result is always full.
  return 0xFF000000u | (BaseImage_GetPixelARGB(&image, 0, 0) & 0xFFFFFFu);
}

// ---- Draw area, projection, colours ---------------------------------------------------------------

int Graphics_D3D9_RefreshProjection() {
  // Rebuilds the device projection from the draw state. In 2-D mode the ready 2-D projection is
  // used; otherwise the projection is combined with the user viewport. Both are then multiplied by
  // the inverse of the region's viewport, which makes up for the device viewport covering just the
  // draw area.
  GraphicsDrawStateRecord& s = GraphicsDrawState;
  Matrix4x4F p{};
  if (s.mode2D != 0) {
    p = s.projection2DF;
  } else {
    MultiplyMatrix(&p, s.projectionF, s.userViewportF);
  }
  Matrix4x4F device{};
  MultiplyMatrix(&device, p, s.regionViewportInverseF);
  if (!HasDevice()) return 0;
  D3DMATRIX m{};
  std::memcpy(&m, &device, sizeof m);
  // The matrix goes out twice: as the fixed-function transform and, transposed, as four vertex
  // shader constants from register 2. Both must stay in step, or shader drawing and fixed-function
  // drawing would land in different places.
  D3D9Dev_SetTransform(D3DTS_PROJECTION, &m);
  Matrix4x4F transposed{};
  TransposeMatrix(&transposed, device);
  Graphics_D3D9_ShaderConst_Write(&D3D9ShaderConstants, 0, 0, 2, &transposed, 4, 1);
  return 0;
}

// Moves a rectangle from draw-target coordinates to the surface really rendered to, by adding the
// target's origin. The size is unchanged.
RECT Graphics_D3D9_OnRenderSurface(const RECT& rect) {
  int x = 0;
  int y = 0;
  Graphics_DrawTargetOrigin(&x, &y);
  return RECT{rect.left + x, rect.top + y, rect.right + x, rect.bottom + y};
}

int Graphics_D3D9_SetDrawArea(const RECT& region) {
  // Empty regions are refused, as they would give a viewport without width or height.
  if (!HasDevice() || region.right == region.left || region.bottom == region.top) return -1;
  // With a target origin of (100, 50), the region 0, 0, 320, 240 becomes a viewport at X 100, Y 50
  // of 320 by 240 and the scissor rectangle 100, 50, 420, 290.
  const RECT area = Graphics_D3D9_OnRenderSurface(region);
  D3DVIEWPORT9 viewport{};
  viewport.X = static_cast<DWORD>(area.left);
  viewport.Y = static_cast<DWORD>(area.top);
  viewport.Width = static_cast<DWORD>(area.right - area.left);
  viewport.Height = static_cast<DWORD>(area.bottom - area.top);
  viewport.MinZ = 0.0f;
  viewport.MaxZ = 1.0f;
  Graphics_D3D9_StateCache_SetViewport(viewport);
  // The device cuts at the scissor rectangle as well, so drawing that does
  // not go through the viewport (pre-transformed vertices) stays inside.
  Graphics_D3D9_StateCache_SetScissorRect(area);
  D3D9Dev_SetRenderState(D3DRS_SCISSORTESTENABLE, TRUE);
  // The projection contains the inverse of the region's viewport, so it has to be rebuilt whenever
  // the area changes. The region values in the draw state must be up to date before this call.
  Graphics_D3D9_RefreshProjection();
  GraphicsDrawState.projectionApplied = 1;
  return 0;
}

int Graphics_D3D9_SetDrawAddColor(int red, int green, int blue) {
  // The colour is a shader constant shared by all draws, so vertices already queued must be drawn
  // with the old value first.
  if (!Forced() && HasDevice()) FlushPending();
  // 0-1 each, as the draw state keeps them; the shaders read it as x, r, g, b.
  const float values[4] = {0.0f, static_cast<float>(red / 255.0), static_cast<float>(green / 255.0),
                           static_cast<float>(blue / 255.0)};
  Graphics_D3D9_ShaderConst_Write(&D3D9ShaderConstants, 3, 0, 22, values, 1, 1);
  return 0;
}

namespace {

// The border fade reads a blend texture's alpha, where a blend graph made
// for the purpose keeps a copy of its level. An ordinary colour graph keeps
// its own alpha there, and is weighed by its blue on every renderer: it is
// drawn through a blend graph that holds its blue as that level, made
// again for each such call.
std::int32_t BlendLevelsGraph = -1;
// Holds -1 while no substitution is active. Graphics_D3D9_BlendGraphForDraw compares it with the
// current blend graph to decide whether the levels graph stands in for it.
std::int32_t BlendLevelsSource = -1;  // the colour graph the levels were taken from

// Returns the levels graph filled from the given colour graph, or null when creating, reading or
// transferring fails. One graph is kept and used again for sources of the same size, but its
// contents are replaced on each call.
GraphHandleData* BlendLevelsOf(GraphHandleData* graph) {
  const int width = graph->width;
  const int height = graph->height;
  int madeWidth = 0, madeHeight = 0;
  // A change of size, say from 256 by 256 to 512 by 256, deletes the kept graph and makes a new
  // one, so the levels always match the source pixel for pixel.
  if (GetGraphSize(BlendLevelsGraph, &madeWidth, &madeHeight) < 0 || madeWidth != width || madeHeight != height) {
    if (BlendLevelsGraph >= 0) DeleteGraphHandle(BlendLevelsGraph);
    GraphSetupParams params;
    Graphics_InitTextureSetupParams(&params, 32, 1, 0);
    params.blendGraph = 1;
    const int made = Graphics_CreateGraphFromSetupParams(params, width, height, 1, 0, 0);
    Graphics_ReleaseGraphSetupParams(&params);
    if (made < 0) return nullptr;
    BlendLevelsGraph = made;
    Handle_SetLostFlagPointer(made, &BlendLevelsGraph);
  }
  BASEIMAGE image{};
  if (FilterPass_ReadGraphRect(graph->header.Handle, &image, nullptr) < 0) return nullptr;
  // The blend graph takes its level from the red channel: the blue moves
  // there (the image read is A8R8G8B8).
  for (int y = 0; y < height; ++y) {
    auto* row = reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(image.Pixels) +
                                                 static_cast<std::ptrdiff_t>(y) * image.Pitch);
    // Replaces bits 16 to 23 with the low byte and leaves the rest alone: 0x80112233 becomes
    // 0x80332233.
    for (int x = 0; x < width; ++x) row[x] = (row[x] & 0xFF00FFFFu) | (row[x] & 0xFFu) << 16;
  }
  const RECT whole{0, 0, width, height};
  const int moved = Graphics_TransferBaseImage(whole, 0, 0, BlendLevelsGraph, &image, nullptr, 0, 0);
  // The image read from the graph is freed before the transfer result is tested, so it is released
  // on failure too.
  BaseImage_Free(&image);
  if (moved < 0) return nullptr;
  // Set last, after all steps have succeeded, so a source is never recorded for levels that were
  // not filled.
  BlendLevelsSource = graph->header.Handle;
  return GetGraphHandleData(BlendLevelsGraph);
}

}  // namespace

// The draw state goes on naming the caller's colour graph, so the swap is made here at draw time.
// Any other blend graph, or a blend kind other than 1, comes back unchanged, as does the original
// if the levels graph no longer exists.
GraphHandleData* Graphics_D3D9_BlendGraphForDraw(GraphHandleData* blendGraph) {
  if (blendGraph == nullptr || D3D9DrawSetting.blendGraphKind != 1 || blendGraph->header.Handle != BlendLevelsSource) {
    return blendGraph;
  }
  GraphHandleData* levels = GetGraphHandleData(BlendLevelsGraph);
  return levels != nullptr ? levels : blendGraph;
}

int Graphics_D3D9_SetBlendGraph(GraphHandleData* blendGraph, int kind, const int* params) {
  if (!HasDevice()) return -1;
  // Cleared before anything else: if making the levels fails, or the new graph needs none, an
  // earlier source must not cause a substitution.
  BlendLevelsSource = -1;
  // Applies to kind 1 with a graph not made as a blend graph. If no levels can be made, the graph
  // itself is used with its own alpha.
  if (kind == 1 && blendGraph != nullptr && blendGraph->image != nullptr && blendGraph->image->desc.blendGraph == 0) {
    if (GraphHandleData* levels = BlendLevelsOf(blendGraph); levels != nullptr) blendGraph = levels;
  }
  if (D3D9TextureSet* set = TextureSetOf(blendGraph); set != nullptr && set->texture != nullptr) {
    // By now blendGraph may be the levels graph, so the texture and the size both come from the
    // one chosen.
    Graphics_D3D9_Batch_SetBlendTexture(set->texture, blendGraph->image->width, blendGraph->image->height);
    Graphics_D3D9_Batch_SetBlendGraphMode(kind, params);
    return 0;
  }
  // Reached for a null graph and for one without a texture: blending is switched off instead of
  // failing. The pending draws are flushed while the old blend texture is still set, and the flags
  // then make the next draw build its blend and texture setup again.
  GraphicsDrawState.blendGraph = -1;
  if (D3D9DrawSetting.blendTexture != nullptr || Forced()) {
    FlushPending();
    D3D9StateCache.blendSetupPending = 1;
    D3D9StateCache.drawStateChanged = 1;
    D3D9StateCache.textureChanged = 1;
    D3D9DrawSetting.blendTexture = nullptr;
  }
  return 0;
}

int Graphics_D3D9_SetMaxAnisotropy(int value) {
  Graphics_D3D9_StateCache_SetAnisotropy(value, -1);
  return 0;
}

// ---- Targets -------------------------------------------------------------------------------------

IDirect3DSurface9* Graphics_D3D9_GraphRenderSurface(const GraphHandleData* graph, int surface, int mip) {
  // Gives the surface that drawing into a graph must go to. At mip 0 a multisampled graph gives
  // its multisampled surface; the texture receives the result later through the resolve. The face
  // is clamped to 0 to 5, the faces of a cube map.
  D3D9TextureSet* set = TextureSetOf(graph);
  if (set == nullptr) return nullptr;
  if (set->multisampleTarget != nullptr && mip == 0) return set->multisampleTarget;
  return Graphics_D3D9_PieceSurface(set, *graph->image, std::clamp(surface, 0, 5), mip);
}

namespace {

// The surface drawing goes to while the mask is on: the one set here, else
// the mask module's screen.
standin::IDirect3DSurface9* MaskSurface() {
  // Null means the mask is off, and callers then choose the target in the usual way.
  if (MaskScreenState.enabled == 0) return nullptr;
  return D3D9MaskSurface != nullptr ? D3D9MaskSurface : Graphics_D3D9_Mask_RedirectSurface();
}

// Copies a graph's render surface into its texture, so that sampling the graph sees what was
// drawn. Graphs without device textures are skipped.
void ResolveGraph(const GraphHandleData* graph, int surface) {
  if (TextureSetOf(graph) != nullptr) Graphics_D3D9_CopyRenderSurfaceToTexture(graph->image, surface);
}

// The graph and face each render-target slot has bound, 0 for none. A
// slot's graph is resolved when the slot moves on; the front end's record
// already names the new graph by then.
struct SlotTargetsRecord {
  std::int32_t graph[kRenderTargetSlots]{};
  std::int32_t surface[kRenderTargetSlots]{};
};
SlotTargetsRecord SlotTargets;

// Resolves the graph the slot has bound, while its multisampled surface is
// still what the device draws into there: a record left behind (a device
// made anew, a graph filled or restored since) resolves nothing.
void ResolveSlot(int slot) {
  const int handle = SlotTargets.graph[slot];
  // The recorded handle may have been deleted since it was bound, so it is looked up again, and a
  // null result ends in no resolve.
  const GraphHandleData* graph = IsGraphHandle(handle) ? GetGraphHandleData(handle, 1) : nullptr;
  const D3D9TextureSet* set = TextureSetOf(graph);
  if (set != nullptr && set->multisampleTarget != nullptr &&
      D3D9StateCache.renderTarget[slot] == set->multisampleTarget)
    ResolveGraph(graph, SlotTargets.surface[slot]);
}

// Must follow a successful bind, since ResolveSlot trusts this record to name what the slot was
// drawing into.
void RecordSlot(int slot, int graph, int surface) {
  SlotTargets.graph[slot] = graph;
  SlotTargets.surface[slot] = surface;
}

D3D9ShadowMapObjects* ObjectsOf(const ShadowMapHandleData* shadow) {
  return shadow != nullptr ? static_cast<D3D9ShadowMapObjects*>(shadow->backendObjects) : nullptr;
}

}  // namespace

// Switches slot 0 to a shadow map, a graph or the screen, in that order of preference, unless the
// mask surface takes over. Pending draws are finished first, then the old graph is resolved, then
// the new surface is bound, and last the depth surface is matched to it.
int Graphics_D3D9_SetDrawTarget(const DrawTargetChange& change) {
  if (!HasDevice()) return -1;
  Graphics_D3D9_Ops_FlushAndEndScene();
  if (D3D9DrawSetting.texture != nullptr || Forced()) {
    // The texture is unbound because the new target may be the very graph being sampled, and
    // Direct3D 9 does not support reading a texture while rendering to it.
    Graphics_D3D9_Batch_SetTexture(nullptr);
    D3D9StateCache.drawStateChanged = 1;
  }
  // Resolved after the flush, so the last queued draws are included, and before the new target is
  // bound.
  if (change.oldGraph != nullptr) ResolveGraph(change.oldGraph, change.oldSurface);
  const int newGraph = change.newGraph != nullptr ? change.newGraph->header.Handle : 0;

  if (standin::IDirect3DSurface9* mask = MaskSurface(); mask != nullptr) {
    Graphics_D3D9_StateCache_SetRenderTarget(mask, 0);
    // The record names the graph although the mask surface is bound. ResolveSlot compares
    // surfaces, so it will not resolve that graph for drawing that went to the mask.
    RecordSlot(0, newGraph, GraphicsDrawState.targetSurface[0]);
    return Graphics_D3D9_RefreshDepthStencil();
  }
  IDirect3DSurface9* surface = nullptr;
  if (const D3D9ShadowMapObjects* objects = ObjectsOf(change.newShadowMap); objects != nullptr) {
    surface = objects->surface;
  } else if (change.newGraph != nullptr) {
    // Face and mip level are read from the draw state, so the caller must have stored the new
    // values there before this call.
    surface = Graphics_D3D9_GraphRenderSurface(change.newGraph, GraphicsDrawState.targetSurface[0],
                                               GraphicsDrawState.targetMip[0]);
  } else {
    surface = ScreenSurface();
  }
  if (surface == nullptr) return -1;
  if (Graphics_D3D9_StateCache_SetRenderTarget(surface, 0) < 0) return -1;
  RecordSlot(0, newGraph, GraphicsDrawState.targetSurface[0]);
  return Graphics_D3D9_RefreshDepthStencil();
}

int Graphics_D3D9_RefreshAlphaTargetMode() {
  const GraphicsDrawStateRecord& s = GraphicsDrawState;
  // The mode is on when slot 0 is a graph with an alpha channel and no other slot has a target. A
  // single extra render target turns it off.
  bool on = IsGraphHandle(s.drawTarget);
  for (int slot = 1; slot < kRenderTargetSlots && on; ++slot) on = s.renderTarget[slot] == 0;
  if (on) {
    const GraphHandleData* graph = GetGraphHandleData(s.drawTarget);
    on = graph != nullptr && graph->image != nullptr && graph->image->desc.alphaChannel != 0 &&
         TextureSetOf(graph) != nullptr;
  }
  const std::int32_t mode = on ? 1 : 0;
  // The blend setup depends on this mode, so it is marked for rebuilding when the mode changes and
  // left alone otherwise, which spares work on repeated calls.
  if (mode != D3D9AlphaTargetMode) {
    D3D9AlphaTargetMode = mode;
    D3D9StateCache.blendSetupPending = 1;
    D3D9StateCache.drawStateChanged = 1;
  }
  return 0;
}

int Graphics_D3D9_SetDrawScreenPost(int target) {
  return Graphics_D3D9_StartFlipTimer(target == DX_SCREEN_FRONT ? 1 : 0);
}

// Picks the depth surface that goes with the current target. Direct3D 9 needs a depth surface at
// least as large as the render target, hence the size tests. The screen's own surface is the
// starting choice, and null, meaning no depth buffer, is the last resort for graphs that nothing
// fits.
int Graphics_D3D9_RefreshDepthStencil() {
  if (!HasDevice()) return 0;
  const GraphicsDrawStateRecord& s = GraphicsDrawState;
  IDirect3DSurface9* depth = D3D9Device.depthSurface;
  const int target = s.drawTarget;
  const int userGraph = GraphicsScreenSettings.depthGraph;
  const GraphHandleData* user = IsGraphHandle(userGraph) ? GetGraphHandleData(userGraph, 1) : nullptr;
  const D3D9TextureSet* userSet = TextureSetOf(user);
  if (IsShadowMapHandle(target)) {
    const D3D9ShadowMapObjects* objects = ObjectsOf(GetShadowMapHandleData(target, 1));
    if (objects != nullptr) depth = objects->depthSurface;
  } else if (MaskSurface() != nullptr) {
    // The screen's own depth surface.
  } else if (!IsGraphHandle(target)) {
    // On the screen, the user's depth graph is taken only if it covers the whole target: for 640
    // by 480, a graph of 640 by 400 is passed over and the screen's depth surface stays.
    if (userSet != nullptr && userSet->depthStencil != nullptr && user->width >= s.targetWidth &&
        user->height >= s.targetHeight)
      depth = userSet->depthStencil;
  } else {
    const GraphHandleData* graph = GetGraphHandleData(target, 1);
    const D3D9TextureSet* set = TextureSetOf(graph);
    // For a graph target the order is: the user's depth graph if large enough, then the graph's
    // own depth surface, then the screen's if it covers the graph, and otherwise none.
    if (userSet == nullptr || userSet->depthStencil == nullptr || graph == nullptr || user->width < graph->width ||
        user->height < graph->height) {
      if (set != nullptr && set->depthStencil != nullptr) {
        depth = set->depthStencil;
      } else if (graph == nullptr || D3D9TextureState.depthWidth < graph->width ||
                 D3D9TextureState.depthHeight < graph->height) {
        depth = nullptr;
      }
    } else {
      depth = userSet->depthStencil;
    }
  }
  D3D9Dev_SetDepthStencilSurface(depth);
  return 0;
}

// Binds a graph, or nothing, to one render-target slot and keeps the draw state and the slot
// record in line with the device. A graph value that is not a valid handle clears the slot.
int Graphics_D3D9_SetShaderRenderTarget(int slot, int graph, int surface, int mip) {
  if (!HasDevice() || GraphicsSystemFlags.maxRenderTargets < 2 || slot < 0 || slot >= kRenderTargetSlots) return -1;
  Graphics_D3D9_Ops_FlushAndEndScene();
  if (D3D9DrawSetting.texture != nullptr) Graphics_D3D9_Batch_SetTexture(nullptr);
  GraphicsDrawStateRecord& s = GraphicsDrawState;
  // Must run before the new bind: ResolveSlot checks that the slot's old multisampled surface is
  // still the one bound, which would no longer hold afterwards.
  ResolveSlot(slot);
  GraphHandleData* data = IsGraphHandle(graph) ? GetGraphHandleData(graph) : nullptr;
  if (data == nullptr) {
    s.renderTarget[slot] = 0;
    s.targetSurface[slot] = 0;
    s.targetMip[slot] = 0;
    RecordSlot(slot, 0, 0);
    return Graphics_D3D9_StateCache_SetRenderTarget(nullptr, slot) < 0 ? -1 : 0;
  }
  if (data->image == nullptr || data->image->desc.drawable == 0) return -1;
  IDirect3DSurface9* target = Graphics_D3D9_GraphRenderSurface(data, surface, mip);
  if (target == nullptr) return -1;
  s.renderTarget[slot] = graph;
  s.targetSurface[slot] = surface;
  s.targetMip[slot] = mip;
  if (Graphics_D3D9_StateCache_SetRenderTarget(target, slot) < 0) return -1;
  RecordSlot(slot, graph, surface);
  return 0;
}

// Tests in advance whether a graph can be bound as a target, without changing state. A null graph
// passes, because it stands for clearing the slot.
int Graphics_D3D9_CheckShaderRenderTarget(int, GraphHandleData* graph) {
  if (graph == nullptr) return 0;
  if (graph->image == nullptr || graph->image->desc.drawable == 0) return -1;
  return Graphics_D3D9_GraphRenderSurface(graph, 0) != nullptr ? 0 : -1;
}

// ---- User shaders ---------------------------------------------------------------------------------

namespace {

constexpr std::uint32_t kShaderEndWord = 0x0000FFFFu;
constexpr int kConstantDescriptionBytes = 20;
// The constant table's header lies at the start of the comment that
// follows the version word: its tag at byte 8, the number of constants at
// byte 24, the descriptions from byte 40 on.
constexpr int kConstantCountOffset = 24;
constexpr int kConstantDescriptionsOffset = 40;

std::uint32_t WordAt(const std::uint8_t* code, int offset) {
  std::uint32_t word = 0;
  std::memcpy(&word, code + offset, 4);
  return word;
}

// True when the code, read word by word with its comments stepped over,
// reaches its end word inside `size` bytes.
bool EndsInside(const std::uint8_t* code, int size) {
  // Whole words are counted, so up to three trailing bytes are ignored and never read.
  const int words = size / 4;
  for (int i = 0; i < words; ++i) {
    const std::uint32_t word = WordAt(code, i * 4);
    if (word == kShaderEndWord) return true;
    // Skipping comments keeps a word inside one from being taken for the end word. For 0x0002FFFE
    // at word 1 the length is 2: i becomes 3, the loop adds 1, and reading goes on at word 4. The
    // test leaves out word 0, the version. A length running past the code ends the loop and gives
    // false.
    if (i > 0 && (word & 0xFFFFu) == 0xFFFEu) i += static_cast<int>((word >> 16) & 0x7FFFu);
  }
  return false;
}

// The record lives inside the handle's own storage rather than in a separate allocation, so it
// goes away with the handle, but the shader object it points to must be released first.
D3D9ShaderRecord& RecordOf(ShaderHandleData* shader) {
  return *reinterpret_cast<D3D9ShaderRecord*>(shader->backendStorage);
}

}  // namespace

// Locates the constant descriptions within shader code and returns their count and byte offset, or
// {0, 0} when the code does not start with a comment large enough to hold them. It reads nothing
// past the given size.
D3D9ConstantTableSpan Graphics_D3D9_FindConstantTable(const void* code, int size) {
  D3D9ConstantTableSpan none{0, 0};
  if (code == nullptr || size < 8) return none;
  const auto* bytes = static_cast<const std::uint8_t*>(code);
  // These are the low two bytes, in little-endian order, of the word after the version: 0xFFFE
  // marks a comment.
  if (bytes[4] != 0xFE || bytes[5] != 0xFF) return none;
  // The comment's own length bounds the table: a count or description
  // past it, or past the code, belongs to no table.
  const std::int64_t commentEnd = 8 + 4 * static_cast<std::int64_t>((WordAt(bytes, 4) >> 16) & 0x7FFFu);
  const std::int64_t limit = std::min<std::int64_t>(commentEnd, size);
  if (limit < kConstantDescriptionsOffset) return none;
  const std::uint32_t count = WordAt(bytes, kConstantCountOffset);
  // With a limit of 100 bytes, (100 - 40) / 20 allows at most 3 descriptions. Dividing the room
  // instead of multiplying the count keeps a huge count from overflowing.
  if (count > static_cast<std::uint64_t>(limit - kConstantDescriptionsOffset) / kConstantDescriptionBytes) return none;
  return D3D9ConstantTableSpan{static_cast<std::int32_t>(count), count > 0 ? kConstantDescriptionsOffset : 0};
}

int Graphics_D3D9_CreateShader(ShaderHandleData* shader, int kind, const void* code, int size, int fromLoader) {
  if (shader == nullptr) return -1;
  D3D9ShaderRecord& record = RecordOf(shader);
  // The record is emptied before any check, so each failure return leaves a null shader that can
  // be released without harm. A shader still held would be lost here, so it must be released
  // before creating again.
  record = D3D9ShaderRecord{};
  shader->backendData = shader->backendStorage;
  if (!HasDevice()) return -1;
  if (kind != 0 && kind != 1) {
    AddLogTextUTF16(u"対応していないタイプのシェーダーを作成しようとしました\n");
    return -1;
  }
  // The device reads the code up to its end word without a size: code that
  // has none inside its size is refused before the device sees it.
  if (code == nullptr || size < 4 || !EndsInside(static_cast<const std::uint8_t*>(code), size)) {
    AddLogTextUTF16(kind == 0 ? u"頂点シェーダーの作成に失敗しました\n" : u"ピクセルシェーダーの作成に失敗しました\n");
    return -1;
  }
  IUnknown* object = nullptr;
  // Starts as a failure, so success is reported only if one of the creation calls really returned
  // D3D_OK.
  HRESULT hr = D3DERR_INVALIDCALL;
  if (kind == 0) {
    IDirect3DVertexShader9* vs = nullptr;
    hr = D3D9Dev_CreateVertexShader(static_cast<const DWORD*>(code), &vs, fromLoader);
    object = vs;
  } else {
    IDirect3DPixelShader9* ps = nullptr;
    hr = D3D9Dev_CreatePixelShader(static_cast<const DWORD*>(code), &ps, fromLoader);
    object = ps;
  }
  if (hr != D3D_OK || object == nullptr) {
    AddLogTextUTF16(kind == 0 ? u"頂点シェーダーの作成に失敗しました\n" : u"ピクセルシェーダーの作成に失敗しました\n");
    return -1;
  }
  record.shader = object;
  // The descriptions are read from the handle's own copy of the code, which
  // lives as long as the handle.
  const std::uint8_t* kept = static_cast<const std::uint8_t*>(shader->code != nullptr ? shader->code : nullptr);
  const int keptSize = shader->code != nullptr ? shader->codeSize : 0;
  // A missing constant table is not an error: the shader is still created, with a count of 0 and a
  // null pointer, and its constants just cannot be found by description.
  const D3D9ConstantTableSpan table = Graphics_D3D9_FindConstantTable(kept, keptSize);
  record.constantCount = table.count;
  record.constants = table.count > 0 ? kept + table.offset : nullptr;
  return 0;
}

int Graphics_D3D9_ReleaseShader(ShaderHandleData* shader) {
  if (shader == nullptr) return 0;
  // Emptying the record at the end makes a second release do nothing. The handle and its copy of
  // the code are left to the caller.
  D3D9ShaderRecord& record = RecordOf(shader);
  if (record.shader != nullptr) {
    // A shader still bound is unbound first, so the cache never names a
    // released object.
    if (D3D9StateCache.vertexShader == reinterpret_cast<IDirect3DVertexShader9*>(record.shader))
      Graphics_D3D9_StateCache_ResetVertexShader(0);
    if (D3D9StateCache.pixelShader == reinterpret_cast<IDirect3DPixelShader9*>(record.shader))
      Graphics_D3D9_StateCache_ResetPixelShader(0);
    D3D9_ReleaseObject(record.shader, 0);
  }
  record = D3D9ShaderRecord{};
  return 0;
}

// The pointer leads into the handle's storage and must not be kept beyond the handle's life.
const D3D9ShaderRecord* Graphics_D3D9_ShaderRecordOf(const ShaderHandleData* shader) {
  return shader != nullptr ? reinterpret_cast<const D3D9ShaderRecord*>(shader->backendStorage) : nullptr;
}

// The kind test keeps a pixel shader handle from being cast to a vertex shader. The result is also
// null for a handle whose creation failed, as its record is empty.
IDirect3DVertexShader9* Graphics_D3D9_UserVertexShader(int handle) {
  const ShaderHandleData* shader = GetShaderHandleData(handle, 1);
  if (shader == nullptr || shader->kind != 0) return nullptr;
  return reinterpret_cast<IDirect3DVertexShader9*>(Graphics_D3D9_ShaderRecordOf(shader)->shader);
}

IDirect3DPixelShader9* Graphics_D3D9_UserPixelShader(int handle) {
  const ShaderHandleData* shader = GetShaderHandleData(handle, 1);
  if (shader == nullptr || shader->kind != 1) return nullptr;
  return reinterpret_cast<IDirect3DPixelShader9*>(Graphics_D3D9_ShaderRecordOf(shader)->shader);
}

// ---- Buffers and pools ------------------------------------------------------------------------------

namespace {

// One body serves vertex and index buffers, which differ in interface type and error text.
// Positions and counts are in elements.
template <class Buffer>
int Upload(BufferHandleData* buffer, int first, const void* data, int count, const char16_t* failure) {
  // Without a device buffer there is nothing to update, and this counts as success before the
  // range is even looked at.
  if (buffer == nullptr || buffer->backendBuffer == nullptr) return 0;
  // The sum is formed in 64 bits, so a large first plus count cannot wrap round and pass the range
  // test.
  if (first < 0 || count < 0 || data == nullptr || static_cast<std::int64_t>(first) + count > buffer->count) return -1;
  // A lock of size 0 at offset 0 would mean the whole buffer in Direct3D 9, so an empty upload
  // ends here.
  if (count == 0) return 0;
  auto* object = static_cast<Buffer*>(buffer->backendBuffer);
  // With first 10, count 5 and 32-byte elements, 160 bytes are written at offset 320.
  const std::uint64_t offset = static_cast<std::uint64_t>(first) * static_cast<std::uint32_t>(buffer->elementSize);
  const std::uint64_t bytes = static_cast<std::uint64_t>(count) * static_cast<std::uint32_t>(buffer->elementSize);
  void* mapped = nullptr;
  if (D3D9Buffer_Lock(object, static_cast<UINT>(offset), static_cast<UINT>(bytes), &mapped, 0, 0) != D3D_OK ||
      mapped == nullptr) {
    AddLogTextUTF16(failure);
    return -1;
  }
  std::memcpy(mapped, data, static_cast<std::size_t>(bytes));
  D3D9Buffer_Unlock(object, 0);
  return 0;
}

}  // namespace

int Graphics_D3D9_VertexBuffer_Upload(BufferHandleData* buffer, int first, const void* data, int count) {
  return Upload<IDirect3DVertexBuffer9>(buffer, first, data, count, u"頂点バッファのロックに失敗しました\n");
}

int Graphics_D3D9_IndexBuffer_Upload(BufferHandleData* buffer, int first, const void* data, int count) {
  return Upload<IDirect3DIndexBuffer9>(buffer, first, data, count, u"インデックスバッファのロックに失敗しました\n");
}

// Clearing the pointer makes a second release harmless and turns later uploads into successful
// no-ops.
int Graphics_D3D9_Buffer_Release(BufferHandleData* buffer) {
  if (buffer == nullptr || buffer->backendBuffer == nullptr) return 0;
  D3D9_ReleaseObject(static_cast<IUnknown*>(buffer->backendBuffer), 0);
  buffer->backendBuffer = nullptr;
  return 0;
}

// The unlock reaches its surface through the pool index, so it has to come before the pool is
// emptied.
int Graphics_D3D9_ReleaseSysMemPools() {
  // A surface held by an open lock goes with the pool.
  if (D3D9Lock.poolIndex >= 0) Graphics_D3D9_UnlockDrawTarget();
  Graphics_D3D9_TexPools_ReleaseAll();
  return 0;
}

// ---- Shadow maps ------------------------------------------------------------------------------------

const D3D9ShadowMapObjects* Graphics_D3D9_ShadowMapObjectsOf(const ShadowMapHandleData* shadow) {
  return ObjectsOf(shadow);
}

// Makes the depth surface, the colour texture and the texture's surface. Whatever was made before
// a failure stays in the objects, to be used by a later call or freed by
// Graphics_D3D9_ReleaseShadowMap.
int Graphics_D3D9_CreateShadowMap(ShadowMapHandleData* shadow) {
  if (shadow == nullptr || !HasDevice()) return -1;
  auto* objects = ObjectsOf(shadow);
  if (objects == nullptr) {
    objects = static_cast<D3D9ShadowMapObjects*>(DXCALLOC(sizeof(D3D9ShadowMapObjects)));
    if (objects == nullptr) {
      AddLogTextUTF16(u"メモリの確保に失敗しました");
      return -1;
    }
    // A default for objects made here; objects that already exist keep the bitDepth and
    // floatFormat they hold, which choose the table entries below.
    objects->bitDepth = 16;
    shadow->backendObjects = objects;
  }
  const int colorIndex = objects->bitDepth == 16 ? (objects->floatFormat != 0 ? 43 : 42) : 44;
  const int depthIndex = objects->bitDepth == 16 ? 0 : 2;
  const D3DFORMAT colorFormat = D3D9FormatTable.color[colorIndex];
  if (colorFormat == D3DFMT_UNKNOWN) {
    AddLogTextUTF16(u"シャドウマップデータ用のフォーマットで作成できるテクスチャフォーマットがありませんでした\n");
    return -1;
  }
  const UINT width = static_cast<UINT>(shadow->width), height = static_cast<UINT>(shadow->height);
  // A depth surface from an earlier call is used again, so after a failed texture creation the
  // next call makes only what is missing. It has the same size as the texture, so the two can be
  // bound together.
  if (objects->depthSurface == nullptr &&
      D3D9Dev_CreateDepthStencilSurface(width, height, D3D9FormatTable.depth[depthIndex], D3DMULTISAMPLE_NONE, 0, FALSE,
                                        &objects->depthSurface, nullptr, 0) != D3D_OK) {
    objects->depthSurface = nullptr;
    AddLogTextUTF16(u"シャドウマップ用深度サーフェスの作成に失敗しました\n");
    return -1;
  }
  if (objects->texture != nullptr) return 0;
  if (D3D9Dev_CreateTexture(width, height, 1, D3DUSAGE_RENDERTARGET, colorFormat, D3DPOOL_DEFAULT, &objects->texture,
                            nullptr, 0) != D3D_OK) {
    objects->texture = nullptr;
    AddLogTextUTF16(u"シャドウマップ用テクスチャの作成に失敗しました\n");
    return -1;
  }
  if (D3D9Tex_GetSurfaceLevel(objects->texture, 0, &objects->surface, 0) != D3D_OK) {
    objects->surface = nullptr;
    AddLogTextUTF16(u"シャドウマップ用テクスチャのサーフェスアドレスの取得に失敗しました\n");
    return -1;
  }
  return 0;
}

// The surface holds its own reference from GetSurfaceLevel, so it is released separately from the
// texture. Null members are skipped, which lets this clean up a partly made shadow map as well.
int Graphics_D3D9_ReleaseShadowMap(ShadowMapHandleData* shadow) {
  auto* objects = ObjectsOf(shadow);
  if (objects == nullptr) return 0;
  if (objects->depthSurface != nullptr) D3D9_ReleaseObject(objects->depthSurface, 0);
  if (objects->surface != nullptr) D3D9_ReleaseObject(objects->surface, 0);
  if (objects->texture != nullptr) D3D9_ReleaseObject(objects->texture, 0);
  DXFREE(objects);
  shadow->backendObjects = nullptr;
  return 0;
}

int Graphics_D3D9_UpdateShadowMapParams() {
  // Four registers of four floats hold three slots of five: slot 0 fills floats 0 to 4, slot 1
  // fills 5 to 9 and slot 2 fills 10 to 14. Slots therefore straddle register borders, and the
  // shaders have to unpack them in the same way.
  float block[16]{};
  for (int slot = 0; slot < 3; ++slot) {
    float* v = block + slot * 5;
    const int handle = GraphicsDrawState.shadowMapSlots[slot];
    const ShadowMapHandleData* shadow = IsShadowMapHandle(handle) ? GetShadowMapHandleData(handle, 1) : nullptr;
    if (shadow != nullptr) {
      v[0] = static_cast<float>(shadow->adjustDepth);
      v[1] = static_cast<float>(shadow->secondBias);
    } else {
      // An empty slot, or one whose handle is gone, gets neutral values, so nothing from a
      // previous shadow map is left in the constants.
      v[0] = 1.0f;
      v[1] = 0.0f;
    }
    v[2] = v[3] = v[4] = 1.0f;
  }
  // Three slots of five leave one float: the pixel shaders take the
  // specular switch from it, having no other register that carries it.
  block[15] = D3D9StateCache.specularEnabled != 0 ? 1.0f : 0.0f;
  // Writes registers 18 to 21; register 22 belongs to the added draw colour. As the block also
  // carries the specular switch, a change of specularEnabled needs this call too.
  Graphics_D3D9_ShaderConst_Write(&D3D9ShaderConstants, 3, 0, 18, block, 4, 1);
  return 0;
}

int Graphics_D3D9_UpdateShadowMapMatrices() {
  for (int slot = 0; slot < 3; ++slot) {
    float rows[16]{};
    const int handle = GraphicsDrawState.shadowMapSlots[slot];
    const ShadowMapHandleData* shadow = IsShadowMapHandle(handle) ? GetShadowMapHandleData(handle, 1) : nullptr;
    if (shadow != nullptr) {
      // Column-major for the shader: the matrix transposed.
      for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) rows[r * 4 + c] = static_cast<float>(shadow->lightViewProjection.m[c][r]);
    } else {
      // Every point lands outside the map.
      for (int r = 0; r < 4; ++r) rows[r * 4 + 3] = -1.0f;
    }
    // Each slot takes four vertex shader registers, starting at 44, 48 and 52.
    Graphics_D3D9_ShaderConst_Write(&D3D9ShaderConstants, 0, 0, 44 + 4 * slot, rows, 4, 1);
  }
  return 0;
}

// The slot numbers are not needed, because all three slots are written again from the draw state,
// which must already hold the new slots.
int Graphics_D3D9_AfterShadowMapSlotChange(int, int) {
  Graphics_D3D9_Shader_RefreshModelIndex();
  // The shaders read the slots' depth settings and light matrices from
  // their constants: they follow the slots.
  Graphics_D3D9_UpdateShadowMapParams();
  Graphics_D3D9_UpdateShadowMapMatrices();
  D3D9StateCache.blendSetupPending = 1;
  D3D9StateCache.drawStateChanged = 1;
  return 0;
}

// ---- Movie frames and the flip ----------------------------------------------------------------------

int Graphics_D3D9_CopyMovieFrame(IDirect3DSurface9* frame, GraphHandleData* graph) {
  if (!HasDevice()) return -1;
  const D3D9TextureSet* set = TextureSetOf(graph);
  if (frame == nullptr || set == nullptr || set->texture == nullptr) return 0;
  IDirect3DSurface9* level = nullptr;
  if (D3D9Tex_GetSurfaceLevel(static_cast<IDirect3DTexture9*>(set->texture), 0, &level, 0) != D3D_OK ||
      level == nullptr)
    return 0;
  D3DSURFACE_DESC desc{};
  D3D9Surface_GetDesc(level, &desc);
  // The rectangle has the texture's size and is used for source and destination alike, so pixels
  // are copied one to one without scaling, and the frame must be at least as large as the texture.
  const RECT rect{0, 0, static_cast<LONG>(desc.Width), static_cast<LONG>(desc.Height)};
  Graphics_D3D9_Ops_FlushAndEndScene();
  D3D9Dev_StretchRect(frame, &rect, level, &rect, D3DTEXF_NONE);
  // GetSurfaceLevel added a reference, which is given back here; keeping it would hold the texture
  // alive after its graph is deleted.
  D3D9_ReleaseObject(level, 0);
  return 0;
}

int Graphics_D3D9_CopyMovieFrameOf(TheoraDecoder* movie, GraphHandleData* graph) {
  if (!HasDevice()) return -1;
  void* frame = movie != nullptr ? Theora_GetFrameSurface(movie) : nullptr;
  return Graphics_D3D9_CopyMovieFrame(static_cast<IDirect3DSurface9*>(frame), graph);
}

int Graphics_D3D9_ScreenFlip() {
  if (!HasDevice()) return -1;
  // With the window inactive, an inactive image set and its repaint off, no frame is presented,
  // and the call still reports success.
  if (WindowState.active == 0 && WindowState.inactiveImageRepaint == 0 && WindowState.inactiveImageGraph != 0) return 0;
  // The sub back buffer has to be ready before presenting, because the frame passes through it on
  // its way to the screen.
  if (Graphics_D3D9_FramesGoThroughSubBackBuffer()) Graphics_D3D9_SetupSubBackBuffer();
  return Graphics_D3D9_PresentFrame();
}

// Matters in full screen mode with a scaling mode other than 0; in all other cases it does nothing
// and returns 0.
int Graphics_D3D9_RefreshSubBackBuffer() {
  if (HasDevice() && WindowState.windowMode == 0 && GetEffectiveFullscreenScalingMode() != 0)
    Graphics_D3D9_SetupSubBackBuffer();
  return 0;
}

// ---- Bodies shaped like the back-end seam's calls ------------------------------------------------

int Graphics_D3D9_SetColorOffset(int red, int green, int blue) {
  return Graphics_D3D9_SetDrawAddColor(red, green, blue);
}

int Graphics_D3D9_SetSamplingMode(int mode) {
  Graphics_D3D9_StateCache_SetDrawMode(mode);
  return 0;
}

int Graphics_D3D9_SetTextureAddressing(int u, int v, int stage) {
  // The upper bound protects the array read below. A negative stage is let through to the state
  // cache as it is.
  if (stage >= kD3D9Stages) return -1;
  // The caller gives no W mode, so the current one is passed back unchanged; for a negative stage
  // it is taken from stage 0.
  const int w = D3D9StateCache.addressW[stage < 0 ? 0 : stage];
  Graphics_D3D9_StateCache_SetTextureAddressUVW(u, v, w, stage);
  return 0;
}

int Graphics_D3D9_SetFogColor(std::uint32_t color) {
  Graphics_D3D9_StateCache_SetFogColor(color);
  return 0;
}

int Graphics_D3D9_SetFogMode(int mode) {
  Graphics_D3D9_StateCache_SetFogVertexMode(mode);
  return 0;
}

int Graphics_D3D9_SetFogStartEnd(float start, float end) {
  Graphics_D3D9_StateCache_SetFogStartEnd(start, end);
  return 0;
}

int Graphics_D3D9_SetFogEnable(int enable) {
  Graphics_D3D9_StateCache_SetFogEnable(enable);
  return 0;
}

namespace {

// The two matrix types are separate but equally large, so the elements are copied bit by bit in
// the same order, with no transposing. The assertion stops the build if the sizes ever differ.
D3DMATRIX ToDevice(const Matrix4x4F& m) {
  static_assert(sizeof(D3DMATRIX) == sizeof(Matrix4x4F));
  D3DMATRIX out{};
  std::memcpy(&out, &m, sizeof out);
  return out;
}

}  // namespace

int Graphics_D3D9_SetWorldMatrix(const Matrix4x4F& m) {
  Graphics_D3D9_StateCache_SetWorldTransform(ToDevice(m));
  return 0;
}

int Graphics_D3D9_SetViewMatrix(const Matrix4x4F& m) {
  Graphics_D3D9_StateCache_SetViewTransform(ToDevice(m));
  return 0;
}

int Graphics_D3D9_SetLighting(int on) {
  Graphics_D3D9_StateCache_SetLighting(on);
  return 0;
}

int Graphics_D3D9_SetLight(int index, const LightRecord& light) {
  D3DLIGHT9 d{};
  // The type is cast without translation, so LightRecord must use Direct3D's numbering: 1 for
  // point, 2 for spot, 3 for directional.
  d.Type = static_cast<D3DLIGHTTYPE>(light.type);
  d.Diffuse = D3DCOLORVALUE{light.diffuse[0], light.diffuse[1], light.diffuse[2], light.diffuse[3]};
  d.Specular = D3DCOLORVALUE{light.specular[0], light.specular[1], light.specular[2], light.specular[3]};
  d.Ambient = D3DCOLORVALUE{light.ambient[0], light.ambient[1], light.ambient[2], light.ambient[3]};
  d.Position = D3DVECTOR{light.position.x, light.position.y, light.position.z};
  d.Direction = D3DVECTOR{light.direction.x, light.direction.y, light.direction.z};
  d.Range = light.range;
  d.Falloff = light.falloff;
  d.Attenuation0 = light.attenuation[0];
  d.Attenuation1 = light.attenuation[1];
  d.Attenuation2 = light.attenuation[2];
  d.Theta = light.theta;
  d.Phi = light.phi;
  return Graphics_D3D9_StateCache_SetLight(index, d);
}

int Graphics_D3D9_EnableLight(int index, int on) { return Graphics_D3D9_StateCache_SetLightEnable(index, on); }

// Same work as Graphics_D3D9_SetShaderRenderTarget, including its resolve of the slot's old graph.
int Graphics_D3D9_SetRenderTarget(int slot, int graph, int surface, int mip) {
  return Graphics_D3D9_SetShaderRenderTarget(slot, graph, surface, mip);
}

// Direct3D 9 has no constant buffer objects, so there is nothing this could release and it reports
// failure.
int Graphics_D3D9_ReleaseConstantBuffer(ConstantBufferHandleData*) { return -1; }

// Puts the records back to their initial values without unlocking or releasing anything, so an
// open lock should be closed beforehand.
void Graphics_D3D9_Ops_ResetForTests() {
  D3D9Lock = D3D9LockRecord{};
  D3D9MaskSurface = nullptr;
  D3D9AlphaTargetMode = 0;
  SlotTargets = SlotTargetsRecord{};
}

}  // namespace GameLib
