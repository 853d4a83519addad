// Direct3D 9 filter passes: filter shaders from archive 1 by name, the
// filter constants in layer 1 of the pixel constants, the user shader
// binding kept around a filter draw, and one pass drawn as a
// pre-transformed quad from memory.
#include <cstring>

#include "../DxGraphics.h"
#include "../DxLog.h"
#include "../DxModel.h"
#include "DxGraphicsD3D9.h"
#include "DxGraphicsD3D9Calls.h"
#include "DxGraphicsD3D9Device.h"
#include "DxGraphicsD3D9Draw.h"
#include "DxGraphicsD3D9Ops.h"
#include "DxGraphicsD3D9Present.h"
#include "DxGraphicsD3D9Shader.h"
#include "DxGraphicsD3D9StateCache.h"
#include "DxGraphicsDeviceFilter.h"
#include "DxGraphicsTextureSets.h"

namespace GameLib {

using namespace standin;

namespace {

constexpr int kApiD3D9 = 1;
constexpr int kPixelFloatConstants = 3;  // kind index of the constant manager
constexpr int kFilterConstantLayer = 1;
// Position, rhw, diffuse, specular and two coordinate pairs (40 bytes), or
// diffuse and eight pairs for caller vertices (84 bytes).
constexpr DWORD kQuadFormat = 0x004 | 0x040 | 0x080 | 0x200;
constexpr DWORD kCallerFormat = 0x004 | 0x040 | 0x800;
constexpr UINT kCallerStride = 84;

struct QuadVertex {
  float x, y, z, rhw;
  D3DCOLOR diffuse, specular;
  float u0, v0, u1, v1;
};
static_assert(sizeof(QuadVertex) == 40);

D3D9TextureSet* FirstSet(const GraphHandleData* graph) {
  if (graph == nullptr || graph->image == nullptr || graph->image->pieceCount <= 0) return nullptr;
  return static_cast<D3D9TextureSet*>(graph->image->pieces[0].texture);
}

// The shadow map behind a handle, with its device objects made, or null.
const D3D9ShadowMapObjects* ShadowObjectsOf(int handle, const ShadowMapHandleData** shadow) {
  if (handle < 0 || HandleTypeOf(handle) != HandleType_ShadowMap) return nullptr;
  *shadow = GetShadowMapHandleData(handle);
  const D3D9ShadowMapObjects* objects = *shadow != nullptr ? Graphics_D3D9_ShadowMapObjectsOf(*shadow) : nullptr;
  return objects != nullptr && objects->texture != nullptr && objects->surface != nullptr ? objects : nullptr;
}

// What a pass reads: the texture's size and where the handle's pixels
// start in it. A shadow map fills its texture from the corner.
struct PassSource {
  int textureWidth = 0, textureHeight = 0;
  int originX = 0, originY = 0;
};

bool ResolvePassSource(int handle, PassSource* source) {
  if (GraphHandleData* graph = GetGraphHandleData(handle); graph != nullptr) {
    if (FirstSet(graph) == nullptr) return false;
    GetGraphTextureSize(handle, &source->textureWidth, &source->textureHeight);
    source->originX = graph->useX;
    source->originY = graph->useY;
  } else {
    const ShadowMapHandleData* shadow = nullptr;
    if (ShadowObjectsOf(handle, &shadow) == nullptr) return false;
    source->textureWidth = shadow->width;
    source->textureHeight = shadow->height;
  }
  return source->textureWidth > 0 && source->textureHeight > 0;
}

IDirect3DPixelShader9* PixelShaderOf(int handle) {
  if (DeviceFilterSeams.d3d9PixelShader != nullptr) return DeviceFilterSeams.d3d9PixelShader(handle);
  const ShaderHandleData* shader = GetShaderHandleData(handle);
  if (shader == nullptr || shader->kind != 1 || shader->backendData == nullptr) return nullptr;
  IDirect3DPixelShader9* object = nullptr;
  std::memcpy(&object, shader->backendData, sizeof(object));
  return object;
}

int ShaderFor(int entry) {
  if (!D3D9_HasDevice()) return -1;
  return Graphics_Filter_GetShader(kApiD3D9, entry);
}

// `extra` of RunOnePass that empties texture 1 for the pass.
constexpr int kClearTexture1 = -2;

// The common body of a one-pass filter: point sampling unless `bilinear`
// (which keeps the mode set at the run's start), the binding of the user's
// shader and first `textures` textures kept, constants in layer 1, the
// shader selected, `extra` as texture 1 (-1 leaves it, kClearTexture1
// empties it), the pass drawn, all put back.
int RunOnePass(FilterPassInfo* info, int entry, const float* constants, int registers, int textures = 1, int extra = -1,
               bool bilinear = false, int divisor = 1, const void* vertices = nullptr) {
  if (!D3D9_HasDevice()) return -1;
  if (!bilinear) SetDrawFilterMode(0);
  const int shader = ShaderFor(entry);
  if (shader < 0) return -1;
  FilterShaderBinding binding{};
  Graphics_D3D9_Filter_SaveShaderBinding(&binding, textures);
  Graphics_D3D9_Filter_WriteConstants(constants, registers);
  SelectPixelShader(shader);
  if (extra != -1) SetShaderTexture(1, extra == kClearTexture1 ? -1 : extra);
  const int result = Graphics_D3D9_Filter_DrawRect(info, divisor, vertices);
  Graphics_D3D9_Filter_RestoreShaderBinding(&binding);
  Graphics_D3D9_Filter_ReleaseConstants(registers);
  return result < 0 ? -1 : 0;
}

int Pma(int premultiplied) { return premultiplied != 0 ? 1 : 0; }

}  // namespace

int Graphics_D3D9_Filter_CreateShader(const char* name, int kind) {
  const void* code = nullptr;
  std::uint32_t size = 0;
  if (name == nullptr || ShaderArchive.ready == 0 || ShaderArchive_FindFile(1, name, &code, &size) < 0) return -1;
  return CreateShaderHandleFromMemory(kind, code, static_cast<int>(size), 0, 0, 0);
}

void Graphics_D3D9_Filter_SaveShaderBinding(FilterShaderBinding* binding, int textureCount) {
  binding->vertexShader = ShaderSelection.vertexShader;
  binding->pixelShader = ShaderSelection.pixelShader;
  binding->textureCount = textureCount < 0 ? 0 : (textureCount > 8 ? 8 : textureCount);
  for (int i = 0; i < binding->textureCount; ++i) binding->textures[i] = ShaderSelection.textures[i];
}

void Graphics_D3D9_Filter_RestoreShaderBinding(const FilterShaderBinding* binding) {
  for (int i = 0; i < binding->textureCount; ++i) {
    SetShaderTexture(i, binding->textures[i] != 0 ? binding->textures[i] : -1);
  }
  SelectVertexShader(binding->vertexShader);
  SelectPixelShader(binding->pixelShader);
}

int Graphics_D3D9_Filter_WriteConstants(const float* values, int count) {
  if (Graphics_D3D9_ShaderConst_SetLayers(&D3D9ShaderConstants, 3) < 0) return -1;
  if (count <= 0) return 0;
  return Graphics_D3D9_ShaderConst_Write(&D3D9ShaderConstants, kPixelFloatConstants, kFilterConstantLayer, 0, values,
                                         count, 1);
}

int Graphics_D3D9_Filter_ReleaseConstants(int count) {
  if (count <= 0) return 0;
  return Graphics_D3D9_ShaderConst_Release(&D3D9ShaderConstants, kPixelFloatConstants, kFilterConstantLayer, 0, count);
}

int Graphics_D3D9_Filter_DrawRect(FilterPassInfo* info, int divisor, const void* vertices) {
  if (!D3D9_HasDevice()) return -1;
  PassSource source;
  if (!ResolvePassSource(info->passSource, &source)) return -1;
  IDirect3DSurface9* target = nullptr;
  GraphHandleData* destGraph = nullptr;
  // A destination sub-graph is written in its own part of the shared texture.
  int destOriginX = 0;
  int destOriginY = 0;
  const ShadowMapHandleData* destShadow = nullptr;
  if (info->passDest == DX_SCREEN_BACK) {
    target = D3D9Present.subSurface != nullptr ? D3D9Present.subSurface : D3D9Device.backBuffer;
  } else if (const D3D9ShadowMapObjects* shadow = ShadowObjectsOf(info->passDest, &destShadow); shadow != nullptr) {
    // A shadow map is drawn straight into its texture's surface.
    target = shadow->surface;
  } else {
    destGraph = GetGraphHandleData(info->passDest);
    D3D9TextureSet* set = FirstSet(destGraph);
    if (set == nullptr || destGraph->image->desc.drawable == 0) return -1;
    // A multisampled graph is drawn through its own surface and resolved
    // into the texture after the pass.
    target = set->multisampleTarget != nullptr ? set->multisampleTarget : set->surfaces[0];
    destOriginX = destGraph->useX;
    destOriginY = destGraph->useY;
  }
  if (target == nullptr) return -1;
  Graphics_D3D9_StateCache_SetRenderTarget(target, 0);
  // A pass writes its whole rectangle whatever the draw region: when the
  // destination is the draw target, the region's viewport and scissor are
  // still set, so the pass takes the whole surface (the end of the filter
  // puts the region back).
  if (D3DSURFACE_DESC desc{}; D3D9Surface_GetDesc(target, &desc) == D3D_OK) {
    Graphics_D3D9_StateCache_SetViewportRect(0, 0, static_cast<int>(desc.Width), static_cast<int>(desc.Height));
  }

  if (divisor <= 0) divisor = 1;
  const RECT& s = info->sourceRect;
  QuadVertex quad[4]{};
  if (vertices == nullptr) {
    const int tw = source.textureWidth;
    const int th = source.textureHeight;
    const float x0 = static_cast<float>(info->destX + destOriginX) - 0.5f;
    const float y0 = static_cast<float>(info->destY + destOriginY) - 0.5f;
    const float x1 = x0 + static_cast<float>((s.right - s.left) / divisor);
    const float y1 = y0 + static_cast<float>((s.bottom - s.top) / divisor);
    const float u0 = static_cast<float>(s.left + source.originX) / static_cast<float>(tw);
    const float v0 = static_cast<float>(s.top + source.originY) / static_cast<float>(th);
    const float u1 = static_cast<float>(s.right + source.originX) / static_cast<float>(tw);
    const float v1 = static_cast<float>(s.bottom + source.originY) / static_cast<float>(th);
    const float xs[4] = {x0, x1, x0, x1};
    const float ys[4] = {y0, y0, y1, y1};
    const float us[4] = {u0, u1, u0, u1};
    const float vs[4] = {v0, v0, v1, v1};
    for (int i = 0; i < 4; ++i) {
      quad[i] = QuadVertex{xs[i], ys[i], 0.0f, 1.0f, 0xFFFFFFFFu, 0xFF000000u, us[i], vs[i], 0.0f, 0.0f};
    }
  }
  if (info->blendFlag != 0) {
    GraphHandleData* blend = GetGraphHandleData(info->blendGraph);
    if (FirstSet(blend) == nullptr) return -1;
    int tw = 0;
    int th = 0;
    GetGraphTextureSize(info->blendGraph, &tw, &th);
    if (tw <= 0 || th <= 0) return -1;
    int bx0 = blend->useX, by0 = blend->useY, bx1 = blend->useX + blend->width, by1 = blend->useY + blend->height;
    if (info->further[0] != 0) {
      const RECT placed = DeviceFilter_PlacedBlendRect(*info, blend->useX, blend->useY);
      bx0 = placed.left;
      by0 = placed.top;
      bx1 = placed.right;
      by1 = placed.bottom;
    }
    const float bu[4] = {static_cast<float>(bx0), static_cast<float>(bx1), static_cast<float>(bx0),
                         static_cast<float>(bx1)};
    const float bv[4] = {static_cast<float>(by0), static_cast<float>(by0), static_cast<float>(by1),
                         static_cast<float>(by1)};
    for (int i = 0; i < 4; ++i) {
      quad[i].u1 = bu[i] / static_cast<float>(tw);
      quad[i].v1 = bv[i] / static_cast<float>(th);
    }
    SetShaderTexture(1, info->blendGraph);
  }
  SetShaderTexture(0, info->passSource);
  Graphics_FlushVertices();
  MV1_FlushQueuedDraw();
  if (DeviceFilterSeams.d3d9BeginScene != nullptr) {
    DeviceFilterSeams.d3d9BeginScene();
  } else if (D3D9StateCache.inScene == 0 && D3D9Dev_BeginScene() == D3D_OK) {
    D3D9StateCache.inScene = 1;
  }
  Graphics_D3D9_PrepareDrawForShader(0, -1, 1, 1);
  // The pass draws pre-transformed vertices through the filter's own pixel
  // shader and no vertex shader.
  Graphics_D3D9_StateCache_SetVertexShader(nullptr, 0);
  Graphics_D3D9_StateCache_SetVertexDeclaration(nullptr);
  Graphics_D3D9_StateCache_SetPixelShader(PixelShaderOf(ShaderSelection.pixelShader), 0);
  D3D9Dev_SetRenderState(D3DRS_SCISSORTESTENABLE, FALSE);
  if (vertices != nullptr) {
    Graphics_D3D9_StateCache_SetFVF(kCallerFormat);
    D3D9Dev_DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, vertices, kCallerStride);
  } else {
    Graphics_D3D9_StateCache_SetFVF(kQuadFormat);
    D3D9Dev_DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(QuadVertex));
  }
  D3D9Dev_SetRenderState(D3DRS_SCISSORTESTENABLE, TRUE);
  ++D3D9VertexBatch.drawCalls;
  ++GraphicsSystemFlags.frameDrawCalls;
  ++DeviceFilterTrace.draws;
  if (destGraph != nullptr) {
    Graphics_D3D9_EndSceneIfOpen();
    if (DeviceFilterSeams.d3d9CopyRenderSurfaceToTexture != nullptr) {
      DeviceFilterSeams.d3d9CopyRenderSurfaceToTexture(info->passDest);
    }
  }
  return 0;
}

// ---- Kinds ----------------------------------------------------------------------------------

int Graphics_D3D9_Filter_Mono(FilterPassInfo* info, float cb, float cr) {
  float c[8];
  const int registers = Graphics_Filter_MonoConstants(cb, cr, c);
  return RunOnePass(info, kFsMono, c, registers);
}

int Graphics_D3D9_Filter_Invert(FilterPassInfo* info, int premultiplied) {
  return RunOnePass(info, kFsInvert + Pma(premultiplied), nullptr, 0);
}

int Graphics_D3D9_Filter_BrightClip(FilterPassInfo* info, int compare, float clip, int fill, const float* color,
                                    int premultiplied) {
  float c[12];
  const int registers = Graphics_Filter_BrightClipConstants(clip, fill, color, c);
  return RunOnePass(info, kFsBrightClip + Graphics_Filter_BrightClipVariant(compare, fill, premultiplied), c,
                    registers);
}

int Graphics_D3D9_Filter_BrightnessScale(FilterPassInfo* info, int low, int high, int premultiplied) {
  float c[4];
  const int registers = Graphics_Filter_BrightnessScaleConstants(low, high, c);
  return RunOnePass(info, kFsBrightnessScale + Pma(premultiplied), c, registers);
}

int Graphics_D3D9_Filter_Hsb(FilterPassInfo* info, int hueLock, float hue, float saturation, float brightness,
                             int premultiplied) {
  float c[12];
  const int registers = Graphics_Filter_HsbConstants(hue, saturation, brightness, c);
  // Without the hue lock pass 0 converts to hue, saturation and lightness
  // and pass 1 applies the change and converts back.
  const int variant = (hueLock == 1 ? 2 : (info->passIndex != 0 ? 1 : 0)) * 2 + Pma(premultiplied);
  return RunOnePass(info, kFsHsb + variant, c, registers);
}

int Graphics_D3D9_Filter_Level(FilterPassInfo* info, float low, float high, float, float outLow, float outHigh,
                               int premultiplied) {
  const int table = FilterShaderHandles[kFilterLevelGammaGraphEntry];
  if (GetGraphHandleData(table) == nullptr) return -1;
  float c[8];
  const int registers = Graphics_Filter_LevelConstants(low, high, outLow, outHigh, c);
  return RunOnePass(info, kFsLevel + Pma(premultiplied), c, registers, 2, table, true);
}

int Graphics_D3D9_Filter_TwoColor(FilterPassInfo* info, float threshold, const float* low, const float* high,
                                  int premultiplied) {
  if (low == nullptr || high == nullptr) return -1;
  float c[12];
  const int registers = Graphics_Filter_TwoColorConstants(threshold, low, high, c);
  return RunOnePass(info, kFsTwoColor + Pma(premultiplied), c, registers);
}

int Graphics_D3D9_Filter_GradientMap(FilterPassInfo* info, int gradient, int reverse, int premultiplied) {
  if (GetGraphHandleData(gradient) == nullptr) return -1;
  float c[8];
  const int registers = Graphics_Filter_GradientMapConstants(gradient, c);
  return RunOnePass(info, kFsGradientMap + (reverse != 0 ? 2 : 0) + Pma(premultiplied), c, registers, 2, gradient);
}

int Graphics_D3D9_Filter_Replacement(FilterPassInfo* info, std::uint32_t target, std::uint32_t replacement,
                                     int premultiplied) {
  float c[8];
  const int registers = Graphics_Filter_ReplacementConstants(target, replacement, c);
  return RunOnePass(info, kFsReplacement + Pma(premultiplied), c, registers);
}

int Graphics_D3D9_Filter_PremultipliedAlpha(FilterPassInfo* info) {
  return RunOnePass(info, kFsPremultipliedAlpha, nullptr, 0);
}

int Graphics_D3D9_Filter_InterpolatedAlpha(FilterPassInfo* info) {
  return RunOnePass(info, kFsInterpolatedAlpha, nullptr, 0);
}

int Graphics_D3D9_Filter_DownScale(FilterPassInfo* info, int factor) {
  // One tap to a register: (x, y, 0, 0).
  float c[64];
  int entry = 0;
  const int registers = Graphics_Filter_DownScaleConstants(info, factor, 1, c, &entry);
  if (registers < 0) return -1;
  return RunOnePass(info, entry, c, registers, 1, -1, true, factor);
}

int Graphics_D3D9_Filter_Blend(FilterPassInfo* info) {
  if (info->kind < 0 || info->kind >= kGraphBlendKindCount) return -1;
  const float r = info->blendRatio;
  const float c[8] = {r, r, r, r, 1.0f, 1.0f, 1.0f, 1.0f};
  // The blend graph goes to texture 1 in the pass drawing.
  return RunOnePass(info, kFsBlend + info->kind, c, 2, 2, -1, true);
}

// ---- Neighbourhood, resampling, YUV and channel mix ---------------------------------------------

namespace {

// A caller vertex of the filter draw: position, rhw, diffuse and eight
// coordinate pairs.
struct CallerVertex {
  float x, y, z, rhw;
  D3DCOLOR diffuse;
  float uv[16];
};
static_assert(sizeof(CallerVertex) == kCallerStride);

// Gaussian constants: c0 texture size, c1-c4 the weights, c5-c20 one tap
// offset each along the pass's axis.
void GaussConstants(const float* weights, int tw, int th, bool across, float c[84]) {
  float taps[16];
  Graphics_Filter_GaussTapOffsets(taps);
  for (int i = 0; i < 84; ++i) c[i] = 0.0f;
  c[0] = static_cast<float>(tw);
  c[1] = static_cast<float>(th);
  for (int j = 0; j < 16; ++j) {
    c[4 + j] = weights[j];
    if (across) {
      c[20 + j * 4] = taps[j] / static_cast<float>(tw);
    } else {
      c[20 + j * 4 + 1] = taps[j] / static_cast<float>(th);
    }
  }
}

// After the horizontal pass the rows of its target above and below the
// image are given the target's own first and last image rows (already
// blurred across), so the vertical pass reads continued edges and never
// what an earlier run left there. Drawn through the same shader with the
// centre weight alone, which makes it a plain copy of that row.
int FillBeyondImage(FilterPassInfo* info, int entry) {
  if (info->passDest == DX_SCREEN_BACK) return 0;
  int tw = 0;
  int th = 0;
  if (GetGraphTextureSize(info->passDest, &tw, &th) < 0 || tw <= 0 || th <= 0) return 0;
  const RECT& s = info->sourceRect;
  const int w = s.right - s.left;
  const int bottom = info->destY + (s.bottom - s.top);
  if (w <= 0 || bottom <= info->destY) return 0;
  float weights[16] = {1.0f};
  float c[84];
  GaussConstants(weights, tw, th, true, c);
  const float x0 = static_cast<float>(info->destX) - 0.5f;
  const float x1 = x0 + static_cast<float>(w);
  const float u0 = static_cast<float>(info->destX) / static_cast<float>(tw);
  const float u1 = static_cast<float>(info->destX + w) / static_cast<float>(tw);
  FilterPassInfo edge = *info;
  edge.passSource = info->passDest;
  const auto fill = [&](int top, int end, int row) {
    const float y0 = static_cast<float>(top) - 0.5f;
    const float y1 = static_cast<float>(end) - 0.5f;
    // The middle of the edge row, so neither point nor bilinear sampling
    // reaches the rows around it.
    const float v = (static_cast<float>(row) + 0.5f) / static_cast<float>(th);
    CallerVertex quad[4]{};
    const float xs[4] = {x0, x1, x0, x1};
    const float ys[4] = {y0, y0, y1, y1};
    const float us[4] = {u0, u1, u0, u1};
    for (int i = 0; i < 4; ++i) {
      quad[i].x = xs[i];
      quad[i].y = ys[i];
      quad[i].rhw = 1.0f;
      quad[i].diffuse = 0xFFFFFFFFu;
      quad[i].uv[0] = us[i];
      quad[i].uv[1] = v;
    }
    return RunOnePass(&edge, entry, c, 21, 1, -1, true, 1, quad);
  };
  if (info->destY > 0 && fill(0, info->destY, info->destY) < 0) return -1;
  if (bottom < th) return fill(bottom, th, bottom - 1);
  return 0;
}

int Resample(FilterPassInfo* info, int entry, int lanczos, int width, int height) {
  int tw = 0;
  int th = 0;
  if (!Graphics_Filter_SourceTextureSize(info, &tw, &th)) return -1;
  if (width <= 0 || height <= 0) return -1;
  float pairs[64];
  Graphics_Filter_ResampleCoords(lanczos, tw, th, pairs);
  const float xs[4] = {0, static_cast<float>(width), 0, static_cast<float>(width)};
  const float ys[4] = {0, 0, static_cast<float>(height), static_cast<float>(height)};
  CallerVertex quad[4]{};
  for (int i = 0; i < 4; ++i) {
    quad[i].x = xs[i] - 0.5f;
    quad[i].y = ys[i] - 0.5f;
    quad[i].rhw = 1.0f;
    quad[i].diffuse = 0xFFFFFFFFu;
    std::memcpy(quad[i].uv, pairs + i * 16, sizeof(quad[i].uv));
  }
  const float step = (lanczos != 0 ? 1.0f : 2.0f) / static_cast<float>(tw);
  const float c[8] = {static_cast<float>(tw), static_cast<float>(th), 0, 0, step, 0, 0, 0};
  // The kernel's outer taps leave the texture at its borders: clamped there.
  const D3D9StateCacheRecord& cache = D3D9StateCache;
  const int oldU = cache.addressU[0], oldV = cache.addressV[0], oldW = cache.addressW[0];
  Graphics_D3D9_StateCache_SetTextureAddress(D3DTADDRESS_CLAMP, 0);
  const int result = RunOnePass(info, entry, c, 2, 1, -1, false, 1, quad);
  Graphics_D3D9_StateCache_SetTextureAddressUVW(oldU, oldV, oldW, 0);
  return result;
}

}  // namespace

int Graphics_D3D9_Filter_Gauss(FilterPassInfo* info, int width, const float* weights) {
  const int variant = Graphics_Filter_GaussVariant(width);
  if (variant < 0 || weights == nullptr) return -1;
  int tw = 0;
  int th = 0;
  if (!Graphics_Filter_SourceTextureSize(info, &tw, &th)) return -1;
  const bool across = info->passIndex == 0;
  float c[84];
  GaussConstants(weights, tw, th, across, c);
  // The taps reach past the image's edges; with the device's default
  // wrapping they would pull in the opposite edge, so they clamp instead,
  // as the software blur does.
  const D3D9StateCacheRecord& cache = D3D9StateCache;
  const int oldU = cache.addressU[0], oldV = cache.addressV[0], oldW = cache.addressW[0];
  Graphics_D3D9_StateCache_SetTextureAddress(D3DTADDRESS_CLAMP, 0);
  int result = RunOnePass(info, kFsGauss + variant, c, 21, 1, -1, true);
  if (result == 0 && across) FillBeyondImage(info, kFsGauss + variant);
  Graphics_D3D9_StateCache_SetTextureAddressUVW(oldU, oldV, oldW, 0);
  return result < 0 ? -1 : 0;
}

int Graphics_D3D9_Filter_Bicubic(FilterPassInfo* info, int width, int height) {
  return Resample(info, kFsBicubic, 0, width, height);
}

int Graphics_D3D9_Filter_Lanczos3(FilterPassInfo* info, int width, int height) {
  return Resample(info, kFsLanczos3, 1, width, height);
}

int Graphics_D3D9_Filter_YuvToRgb(FilterPassInfo* info, int uvGraph) {
  float c[16] = {};
  int registers = 0, entry = 0;
  if (Graphics_Filter_YuvConstants(info, uvGraph, c, &registers, &entry) < 0) return -1;
  // Without a chroma graph texture 1 is emptied for the pass, so no earlier
  // texture lingers there; the binding kept first gives it back after.
  return RunOnePass(info, entry, c, registers, 2, uvGraph != -1 ? uvGraph : kClearTexture1);
}

int Graphics_D3D9_Filter_RgbaMix(FilterPassInfo* info, int r, int g, int b, int a, int premultiplied) {
  if (!D3D9_HasDevice()) return -1;
  const RgbaMixChoice choice = Graphics_Filter_ChooseRgbaMix(r, g, b, a, premultiplied);
  const int shader =
      Graphics_Filter_RgbaMixShader(choice, ShaderArchive.filterBank[choice.index], Graphics_D3D9_Filter_CreateShader);
  if (shader < 0) return -1;
  const float ratio = info->blendRatio;
  const float c[8] = {ratio,
                      ratio,
                      ratio,
                      ratio,
                      static_cast<float>(choice.select[0]) + 0.5f,
                      static_cast<float>(choice.select[1]) + 0.5f,
                      static_cast<float>(choice.select[2]) + 0.5f,
                      static_cast<float>(choice.select[3]) + 0.5f};
  SetDrawFilterMode(0);
  FilterShaderBinding binding{};
  Graphics_D3D9_Filter_SaveShaderBinding(&binding, 2);
  Graphics_D3D9_Filter_WriteConstants(c, 2);
  SelectPixelShader(shader);
  if (choice.swapped != 0) Graphics_Filter_SwapSides(info);
  const int result = Graphics_D3D9_Filter_DrawRect(info, 1, nullptr);
  if (choice.swapped != 0) Graphics_Filter_SwapSides(info);
  Graphics_D3D9_Filter_RestoreShaderBinding(&binding);
  Graphics_D3D9_Filter_ReleaseConstants(2);
  return result < 0 ? -1 : 0;
}

}  // namespace GameLib
