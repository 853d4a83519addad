// Direct3D 11 filter passes: filter shaders from the archive by name, the
// filter constant buffer, and one pass drawn as a plain copy through the
// filter's pixel shader.
#include <algorithm>
#include <cstring>

#include "../DxBaseImage.h"
#include "../DxGraphics.h"
#include "../DxLog.h"
#include "../DxMath.h"
#include "DxGraphicsD3D11.h"
#include "DxGraphicsD3D11Calls.h"
#include "DxGraphicsD3D11Ops.h"
#include "DxGraphicsD3D11Screen.h"
#include "DxGraphicsD3D11ShaderBank.h"
#include "DxGraphicsD3D11StateCache.h"
#include "DxGraphicsD3D11SwapChain.h"
#include "DxGraphicsDeviceFilter.h"
#include "DxGraphicsTextureSets.h"

namespace GameLib {

using namespace standin;

namespace {

constexpr int kApiD3D11 = 2;

// A texture, its views and the rectangle of a handle inside it.
struct D3D11FilterSide {
  ID3D11Texture2D* texture = nullptr;
  ID3D11ShaderResourceView* view = nullptr;
  ID3D11RenderTargetView* target = nullptr;
  RECT own{};  // the graph's rectangle in its texture
  int originX = 0, originY = 0;
};

D3D11TextureSet* FirstSet(const GraphHandleData* graph) {
  if (graph == nullptr || graph->image == nullptr || graph->image->pieceCount <= 0) return nullptr;
  return static_cast<D3D11TextureSet*>(graph->image->pieces[0].texture);
}

// A shadow map's colour texture, filled from its corner; the depth view
// is asked of graphs only.
bool ShadowMapSide(int handle, D3D11FilterSide* side) {
  if (handle < 0 || HandleTypeOf(handle) != HandleType_ShadowMap) return false;
  const ShadowMapHandleData* shadow = GetShadowMapHandleData(handle);
  const D3D11ShadowMapObjects* objects = shadow != nullptr ? Graphics_D3D11_ShadowMapObjectsOf(shadow) : nullptr;
  if (objects == nullptr) return false;
  side->texture = objects->colorTexture;
  side->view = objects->view;
  side->target = objects->targetView;
  side->own = RECT{0, 0, shadow->width, shadow->height};
  return side->texture != nullptr && side->view != nullptr;
}

bool GraphSide(int handle, bool depth, D3D11FilterSide* side) {
  if (!depth && ShadowMapSide(handle, side)) return true;
  const GraphHandleData* graph = GetGraphHandleData(handle);
  D3D11TextureSet* set = FirstSet(graph);
  if (set == nullptr) return false;
  if (depth) {
    side->texture = set->depthTexture;
    side->view = set->depthView;
  } else {
    side->texture = set->texture;
    side->view = set->view;
  }
  if (set->targetViews != nullptr && set->targetViewCount > 0) side->target = set->targetViews[0];
  side->originX = graph->useX;
  side->originY = graph->useY;
  side->own = RECT{graph->useX, graph->useY, graph->useX + graph->width, graph->useY + graph->height};
  return side->texture != nullptr && side->view != nullptr;
}

bool ScreenSide(D3D11FilterSide* side) {
  if (D3D11Screen.subTexture != nullptr) {
    side->texture = D3D11Screen.subTexture;
    side->target = D3D11Screen.subTarget;
    return side->target != nullptr;
  }
  for (D3D11OutputWindow& out : D3D11OutputWindows.entries) {
    if (out.inUse != 0 && out.mainTarget != 0 && out.backBuffer != nullptr) {
      side->texture = out.backBuffer;
      side->target = out.backBufferRTV;
      return side->target != nullptr;
    }
  }
  return false;
}

ID3D11PixelShader* PixelShaderOf(int handle) {
  if (DeviceFilterSeams.d3d11PixelShader != nullptr) return DeviceFilterSeams.d3d11PixelShader(handle);
  const ShaderHandleData* shader = GetShaderHandleData(handle);
  if (shader == nullptr || shader->kind != 1 || shader->backendData == nullptr) return nullptr;
  ID3D11PixelShader* object = nullptr;
  std::memcpy(&object, shader->backendData, sizeof(object));
  return object;
}

// The shader of a table entry, or -1 (logged) without a device or code.
int ShaderFor(int entry) {
  if (!Graphics_D3D11_HasDevice()) return -1;
  return Graphics_Filter_GetShader(kApiD3D11, entry);
}

}  // namespace

int Graphics_D3D11_Filter_CreateShader(const char* name, int kind) {
  const void* code = nullptr;
  std::uint32_t size = 0;
  if (name == nullptr || ShaderCodeBank_FindFilterFile(name, &code, &size) < 0) return -1;
  return CreateShaderHandleFromMemory(kind, code, static_cast<int>(size), 0, 0, 0);
}

int Graphics_D3D11_Filter_WriteConstants(const float* values, int count) {
  D3D11ConstantBuffer* buffer = D3D11ConstantBuffers.shared[kD3D11CbPixelFilter];
  if (buffer == nullptr || buffer->data == nullptr) return -1;
  const int bytes = count * 16;
  if (bytes > buffer->size) return -1;
  if (bytes > 0) std::memcpy(buffer->data, values, static_cast<std::size_t>(bytes));
  buffer->dirty = 1;
  Graphics_D3D11_ConstantBuffer_Upload(buffer);
  return 0;
}

int Graphics_D3D11_Filter_DrawRect(int pixelShader, FilterPassInfo* info, int bilinear, int divisor, int extraGraph,
                                   int extraDepth, const float* quad, int thirdGraph, int thirdWrap) {
  if (!Graphics_D3D11_HasDevice()) return -1;
  D3D11FilterSide source;
  D3D11FilterSide dest;
  if (!GraphSide(info->passSource, false, &source)) return -1;
  if (info->passDest == DX_SCREEN_BACK ? !ScreenSide(&dest) : !GraphSide(info->passDest, false, &dest)) return -1;
  if (dest.target == nullptr) return -1;
  ID3D11PixelShader* shader = PixelShaderOf(pixelShader);
  if (shader == nullptr) return -1;

  if (divisor <= 0) divisor = 1;
  const RECT& s = info->sourceRect;
  const RECT from{s.left + source.originX, s.top + source.originY, s.right + source.originX, s.bottom + source.originY};
  // A destination sub-graph is written in its own part of the shared texture.
  const int toX = info->destX + dest.originX;
  const int toY = info->destY + dest.originY;
  const RECT to{toX, toY, toX + (s.right - s.left) / divisor, toY + (s.bottom - s.top) / divisor};

  D3D11FilterSide second;
  RECT secondRect{};
  const RECT* secondRectPtr = nullptr;
  if (info->blendFlag != 0) {
    if (!GraphSide(info->blendGraph, false, &second)) return -1;
    if (info->further[0] == 0) {
      secondRect = second.own;
    } else {
      secondRect = DeviceFilter_PlacedBlendRect(*info, second.originX, second.originY);
    }
    secondRectPtr = &secondRect;
  } else if (extraGraph != -1) {
    if (!GraphSide(extraGraph, extraDepth != 0, &second)) return -1;
    secondRect = second.own;
    secondRectPtr = &secondRect;
  }
  D3D11FilterSide third;
  if (thirdGraph != -1 && !GraphSide(thirdGraph, false, &third)) return -1;

  D3D11ConstantBuffer* constants = D3D11ConstantBuffers.shared[kD3D11CbPixelFilter];
  if (constants != nullptr) Graphics_D3D11_ConstantBuffer_BindPS(3, 1, &constants);
  Graphics_D3D11_SimpleCopy(source.texture, source.view, &from, dest.texture, dest.target, &to, bilinear,
                            info->backendValue, nullptr, shader, second.texture, second.view, secondRectPtr, quad,
                            third.view, thirdWrap);
  ++DeviceFilterTrace.draws;
  return 0;
}

// ---- Kinds ----------------------------------------------------------------------------------

namespace {

// Writes the constants and draws one pass through the entry's shader.
int OnePass(FilterPassInfo* info, int entry, const float* constants, int registers, int bilinear, int extraGraph,
            int divisor = 1) {
  const int shader = ShaderFor(entry);
  if (shader < 0) return -1;
  if (registers > 0 && Graphics_D3D11_Filter_WriteConstants(constants, registers) < 0) return -1;
  return Graphics_D3D11_Filter_DrawRect(shader, info, bilinear, divisor, extraGraph, 0, nullptr, -1, 0);
}

int Pma(int premultiplied) { return premultiplied != 0 ? 1 : 0; }

}  // namespace

int Graphics_D3D11_Filter_Mono(FilterPassInfo* info, float cb, float cr) {
  float c[8];
  const int registers = Graphics_Filter_MonoConstants(cb, cr, c);
  return OnePass(info, kFsMono, c, registers, 0, -1);
}

int Graphics_D3D11_Filter_Invert(FilterPassInfo* info, int premultiplied) {
  return OnePass(info, kFsInvert + Pma(premultiplied), nullptr, 0, 0, -1);
}

int Graphics_D3D11_Filter_BrightClip(FilterPassInfo* info, int compare, float clip, int fill, const float* color,
                                     int premultiplied) {
  float c[12];
  const int registers = Graphics_Filter_BrightClipConstants(clip, fill, color, c);
  return OnePass(info, kFsBrightClip + Graphics_Filter_BrightClipVariant(compare, fill, premultiplied), c, registers,
                 0, -1);
}

int Graphics_D3D11_Filter_BrightnessScale(FilterPassInfo* info, int low, int high, int premultiplied) {
  float c[4];
  const int registers = Graphics_Filter_BrightnessScaleConstants(low, high, c);
  return OnePass(info, kFsBrightnessScale + Pma(premultiplied), c, registers, 0, -1);
}

int Graphics_D3D11_Filter_Hsb(FilterPassInfo* info, int hueLock, float hue, float saturation, float brightness,
                              int premultiplied) {
  float c[12];
  const int registers = Graphics_Filter_HsbConstants(hue, saturation, brightness, c);
  return OnePass(info, kFsHsb + (hueLock == 1 ? 2 : 0) + Pma(premultiplied), c, registers, 0, -1);
}

int Graphics_D3D11_Filter_Level(FilterPassInfo* info, float low, float high, float, float outLow, float outHigh,
                                int premultiplied) {
  const int table = FilterShaderHandles[kFilterLevelGammaGraphEntry];
  if (GetGraphHandleData(table) == nullptr) return -1;
  float c[8];
  const int registers = Graphics_Filter_LevelConstants(low, high, outLow, outHigh, c);
  return OnePass(info, kFsLevel + Pma(premultiplied), c, registers, 1, table);
}

int Graphics_D3D11_Filter_TwoColor(FilterPassInfo* info, float threshold, const float* low, const float* high,
                                   int premultiplied) {
  if (low == nullptr || high == nullptr) return -1;
  float c[12];
  const int registers = Graphics_Filter_TwoColorConstants(threshold, low, high, c);
  return OnePass(info, kFsTwoColor + Pma(premultiplied), c, registers, 0, -1);
}

int Graphics_D3D11_Filter_GradientMap(FilterPassInfo* info, int gradient, int reverse, int premultiplied) {
  if (GetGraphHandleData(gradient) == nullptr) return -1;
  float c[8];
  const int registers = Graphics_Filter_GradientMapConstants(gradient, c);
  return OnePass(info, kFsGradientMap + (reverse != 0 ? 2 : 0) + Pma(premultiplied), c, registers, 0, gradient);
}

int Graphics_D3D11_Filter_Replacement(FilterPassInfo* info, std::uint32_t target, std::uint32_t replacement,
                                      int premultiplied) {
  float c[8];
  const int registers = Graphics_Filter_ReplacementConstants(target, replacement, c);
  return OnePass(info, kFsReplacement + Pma(premultiplied), c, registers, 0, -1);
}

int Graphics_D3D11_Filter_PremultipliedAlpha(FilterPassInfo* info) {
  return OnePass(info, kFsPremultipliedAlpha, nullptr, 0, 0, -1);
}

int Graphics_D3D11_Filter_InterpolatedAlpha(FilterPassInfo* info) {
  return OnePass(info, kFsInterpolatedAlpha, nullptr, 0, 0, -1);
}

int Graphics_D3D11_Filter_FloatColorScale(FilterPassInfo* info, const float* values) {
  if (values == nullptr) return -1;
  return OnePass(info, kFsFloatColorScale, values, 2, 0, -1);
}

int Graphics_D3D11_Filter_DownScale(FilterPassInfo* info, int factor) {
  // Two taps to a register: (x0, y0, x1, y1).
  float c[64];
  int entry = 0;
  const int registers = Graphics_Filter_DownScaleConstants(info, factor, 2, c, &entry);
  if (registers < 0) return -1;
  return OnePass(info, entry, c, registers, 1, -1, factor);
}

int Graphics_D3D11_Filter_Blend(FilterPassInfo* info) {
  if (info->kind < 0 || info->kind >= kGraphBlendKindCount) return -1;
  const float r = info->blendRatio;
  const float c[4] = {r, r, r, r};
  return OnePass(info, kFsBlend + info->kind, c, 1, info->backendSwitch, -1);
}

// ---- Neighbourhood, resampling, YUV, channel mix and ambient occlusion ----------------------

namespace {

// Repeats one row of a texture over the rows [from, to) of its columns
// [left, right), by copies within the texture: each copy takes the block
// of rows already filled (starting with the row itself) and puts it next
// to that block, away from the row, so the block doubles and a gap of n
// rows takes about log2(n) copies. A copy's source and destination boxes
// never overlap, as a copy within one resource requires.
void RepeatRow(ID3D11Texture2D* texture, int left, int right, int row, int from, int to) {
  if (from >= to || left >= right) return;
  const auto copy = [&](int top, int rows, int at) {
    D3D11_BOX box{};
    box.left = static_cast<UINT>(left);
    box.right = static_cast<UINT>(right);
    box.top = static_cast<UINT>(top);
    box.bottom = static_cast<UINT>(top + rows);
    box.back = 1;
    D3D11Ctx_CopySubresourceRegion(texture, 0, static_cast<UINT>(left), static_cast<UINT>(at), 0, texture, 0, &box);
  };
  if (from > row) {
    // Downward: rows [row, filled) hold the row.
    for (int filled = row + 1; filled < to;) {
      const int rows = std::min(filled - row, to - filled);
      copy(row, rows, filled);
      filled += rows;
    }
  } else {
    // Upward: rows [filled, row] hold the row.
    for (int filled = row; filled > from;) {
      const int rows = std::min(row + 1 - filled, filled - from);
      copy(filled, rows, filled - rows);
      filled -= rows;
    }
  }
}

// After the horizontal pass the rows of the pass target above and below
// the image hold what an earlier run left there; the vertical pass would
// read them at the top and bottom edges. They are given the image's first
// and last rows blurred across, as the software filter continues the
// image. The pass has just drawn those two rows into the target, so the
// rows beyond are copies of them made within the target: a few region
// copies, where shading every row beyond cost as much as the pass itself
// over the whole texture height. A multisampled target takes no partial
// copies, and a target placed inside a shared texture keeps its fill in
// texture rows as before; for those the source's edge row is drawn again
// through the pass's shader and constants, every row beyond reading the
// middle of that one row (neither point nor bilinear sampling reaches the
// rows around it). An image reaching the edge of its texture needs
// nothing there.
void FillBeyondImage(FilterPassInfo* info, int shader) {
  if (info->passDest == DX_SCREEN_BACK) return;
  int tw = 0;
  int th = 0;
  int sw = 0;
  int sh = 0;
  if (GetGraphTextureSize(info->passDest, &tw, &th) < 0) return;
  if (!Graphics_Filter_SourceTextureSize(info, &sw, &sh) || sw <= 0 || sh <= 0) return;
  D3D11FilterSide source;
  if (!GraphSide(info->passSource, false, &source)) return;
  const RECT& s = info->sourceRect;
  if (s.bottom <= s.top || s.right <= s.left) return;
  const int bottom = info->destY + (s.bottom - s.top);
  const bool above = info->destY > 0;
  const bool below = bottom < th;
  if (!above && !below) return;
  D3D11FilterSide dest;
  const D3D11TextureSet* set = FirstSet(GetGraphHandleData(info->passDest));
  if (GraphSide(info->passDest, false, &dest) && dest.originX == 0 && dest.originY == 0 &&
      (set == nullptr || set->multisampleTexture == nullptr)) {
    D3D11_TEXTURE2D_DESC d{};
    D3D11Tex2D_GetDesc(dest.texture, &d);
    const int texWidth = static_cast<int>(d.Width);
    const int texHeight = std::min(th, static_cast<int>(d.Height));
    const int left = std::max(info->destX, 0);
    const int right = std::min(info->destX + static_cast<int>(s.right - s.left), texWidth);
    Graphics_D3D11_FlushVertices(-1, 0);
    if (above && info->destY < texHeight) RepeatRow(dest.texture, left, right, info->destY, 0, info->destY);
    if (below && bottom > 0) RepeatRow(dest.texture, left, right, bottom - 1, bottom, texHeight);
    return;
  }
  const float u0 = static_cast<float>(s.left + source.originX) / static_cast<float>(sw);
  const float u1 = static_cast<float>(s.right + source.originX) / static_cast<float>(sw);
  const float x0 = static_cast<float>(info->destX);
  const float x1 = static_cast<float>(info->destX + (s.right - s.left));
  const auto fill = [&](int y0, int y1, int row) {
    const float v = (static_cast<float>(row + source.originY) + 0.5f) / static_cast<float>(sh);
    const float xs[4] = {x0, x1, x0, x1};
    const float ys[4] = {static_cast<float>(y0), static_cast<float>(y0), static_cast<float>(y1),
                         static_cast<float>(y1)};
    const float us[4] = {u0, u1, u0, u1};
    float quad[84] = {};
    for (int c = 0; c < 4; ++c) {
      float* p = quad + c * 21;
      p[0] = xs[c];
      p[1] = ys[c];
      p[2] = us[c];
      p[3] = v;
    }
    Graphics_D3D11_Filter_DrawRect(shader, info, 1, 1, -1, 0, quad, -1, 0);
  };
  if (above) fill(0, info->destY, s.top);
  if (below) fill(bottom, th, s.bottom - 1);
}

// The four resampling corners as the simple copy takes them: target
// position, then the eight coordinate pairs.
void ResampleQuad(int lanczos, int width, int height, int tw, int th, float quad[84]) {
  float pairs[64];
  Graphics_Filter_ResampleCoords(lanczos, tw, th, pairs);
  const float xs[4] = {0, static_cast<float>(width), 0, static_cast<float>(width)};
  const float ys[4] = {0, 0, static_cast<float>(height), static_cast<float>(height)};
  for (int c = 0; c < 4; ++c) {
    float* v = quad + c * 21;
    v[0] = xs[c];
    v[1] = ys[c];
    std::memcpy(v + 2, pairs + c * 16, 16 * sizeof(float));
    v[18] = v[19] = v[20] = 0.0f;
  }
}

int Resample(FilterPassInfo* info, int entry, int lanczos, int width, int height) {
  int tw = 0;
  int th = 0;
  if (!Graphics_Filter_SourceTextureSize(info, &tw, &th)) return -1;
  if (width <= 0 || height <= 0) return -1;
  const int shader = ShaderFor(entry);
  if (shader < 0) return -1;
  const float step = (lanczos != 0 ? 1.0f : 2.0f) / static_cast<float>(tw);
  const float c[4] = {static_cast<float>(tw), static_cast<float>(th), step, 0.0f};
  if (Graphics_D3D11_Filter_WriteConstants(c, 1) < 0) return -1;
  float quad[84];
  ResampleQuad(lanczos, width, height, tw, th, quad);
  return Graphics_D3D11_Filter_DrawRect(shader, info, 0, 1, -1, 0, quad, -1, 0);
}

}  // namespace

int Graphics_D3D11_Filter_Gauss(FilterPassInfo* info, int width, const float* weights) {
  const int variant = Graphics_Filter_GaussVariant(width);
  if (variant < 0 || weights == nullptr) return -1;
  int tw = 0;
  int th = 0;
  if (!Graphics_Filter_SourceTextureSize(info, &tw, &th)) return -1;
  float taps[16];
  Graphics_Filter_GaussTapOffsets(taps);
  // The weights, then the tap offsets two to a register.
  float c[48] = {};
  std::memcpy(c, weights, 16 * sizeof(float));
  const bool across = info->passIndex == 0;
  for (int j = 0; j < 16; ++j) {
    if (across) {
      c[16 + j * 2] = taps[j] / static_cast<float>(tw);
    } else {
      c[16 + j * 2 + 1] = taps[j] / static_cast<float>(th);
    }
  }
  if (OnePass(info, kFsGauss + variant, c, 12, 1, -1) < 0) return -1;
  if (across) FillBeyondImage(info, ShaderFor(kFsGauss + variant));
  return 0;
}

int Graphics_D3D11_Filter_Bicubic(FilterPassInfo* info, int width, int height) {
  return Resample(info, kFsBicubic, 0, width, height);
}

int Graphics_D3D11_Filter_Lanczos3(FilterPassInfo* info, int width, int height) {
  return Resample(info, kFsLanczos3, 1, width, height);
}

int Graphics_D3D11_Filter_YuvToRgb(FilterPassInfo* info, int uvGraph) {
  float c[16] = {};
  int registers = 0, entry = 0;
  if (Graphics_Filter_YuvConstants(info, uvGraph, c, &registers, &entry) < 0) return -1;
  const bool separate = uvGraph != -1;
  return OnePass(info, entry, c, registers, 0, separate ? uvGraph : -1);
}

int Graphics_D3D11_Filter_RgbaMix(FilterPassInfo* info, int r, int g, int b, int a, int premultiplied) {
  if (!Graphics_D3D11_HasDevice()) return -1;
  const RgbaMixChoice choice = Graphics_Filter_ChooseRgbaMix(r, g, b, a, premultiplied);
  const int shader =
      Graphics_Filter_RgbaMixShader(choice, ShaderCodeBank.filter[choice.index], Graphics_D3D11_Filter_CreateShader);
  if (shader < 0) return -1;
  const float c[4] = {static_cast<float>(choice.select[0]) + 0.5f, static_cast<float>(choice.select[1]) + 0.5f,
                      static_cast<float>(choice.select[2]) + 0.5f, static_cast<float>(choice.select[3]) + 0.5f};
  if (Graphics_D3D11_Filter_WriteConstants(c, 1) < 0) return -1;
  if (choice.swapped != 0) Graphics_Filter_SwapSides(info);
  const int result = Graphics_D3D11_Filter_DrawRect(shader, info, info->backendSwitch, 1, -1, 0, nullptr, -1, 0);
  if (choice.swapped != 0) Graphics_Filter_SwapSides(info);
  return result;
}

int Graphics_D3D11_Filter_Ssao(FilterPassInfo* info, int depthGraph, float p1, float p2, float p3, float p4,
                               std::uint32_t color, float ratio, int colorGraph) {
  if (!Graphics_D3D11_HasDevice()) return -1;
  if (info->passIndex < 0 || info->passIndex > 2) return -1;
  const int shader = ShaderFor(kFsSsao + info->passIndex);
  if (shader < 0) return -1;
  int tw = 0;
  int th = 0;
  if (!Graphics_Filter_SourceTextureSize(info, &tw, &th)) return -1;
  switch (info->passIndex) {
    case 0: {
      float c[74 * 4] = {};
      const float head[8] = {p1,
                             p2,
                             p3,
                             p4,
                             static_cast<float>(GraphicsDrawState.nearZ),
                             static_cast<float>(GraphicsDrawState.farZ),
                             static_cast<float>(tw),
                             static_cast<float>(th)};
      std::memcpy(c, head, sizeof(head));
      const Matrix4x4F& projection = GraphicsDrawState.projectionF;
      Matrix4x4F inverse{};
      InvertMatrix(&inverse, projection);
      // Both matrices go in transposed: register k holds column k.
      for (int row = 0; row < 4; ++row) {
        for (int col = 0; col < 4; ++col) {
          c[(2 + col) * 4 + row] = projection.m[row][col];
          c[(6 + col) * 4 + row] = inverse.m[row][col];
        }
      }
      std::memcpy(&c[10 * 4], Graphics_Filter_SsaoKernel(), 64 * 4 * sizeof(float));
      if (Graphics_D3D11_Filter_WriteConstants(c, 74) < 0) return -1;
      return Graphics_D3D11_Filter_DrawRect(shader, info, 0, 1, depthGraph, 1, nullptr, Graphics_GetNoiseTextureGraph(),
                                            1);
    }
    case 1: {
      const float c[8] = {0.1f, 0, 0, 0, static_cast<float>(tw), static_cast<float>(th), 0, 0};
      if (Graphics_D3D11_Filter_WriteConstants(c, 2) < 0) return -1;
      return Graphics_D3D11_Filter_DrawRect(shader, info, 0, 1, depthGraph, 1, nullptr, -1, 0);
    }
    default: {
      int red = 0, green = 0, blue = 0;
      SplitScreenColor(color, &red, &green, &blue);
      const float c[8] = {static_cast<float>(red) / 255.0f,
                          static_cast<float>(green) / 255.0f,
                          static_cast<float>(blue) / 255.0f,
                          0.0f,
                          ratio,
                          0,
                          0,
                          0};
      if (Graphics_D3D11_Filter_WriteConstants(c, 2) < 0) return -1;
      return Graphics_D3D11_Filter_DrawRect(shader, info, 0, 1, colorGraph, 0, nullptr, -1, 0);
    }
  }
}

}  // namespace GameLib
