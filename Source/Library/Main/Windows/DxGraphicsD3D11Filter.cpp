// Direct3D 11 filter passes: filter shaders from the archive by name, the
// filter constant buffer, and one pass drawn as a plain copy through the
// filter's pixel shader.
#include <cstring>

#include "../DxGraphics.h"
#include "DxGraphicsD3D11.h"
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

bool GraphSide(int handle, bool depth, D3D11FilterSide* side) {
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
  const RECT from{s.left + source.originX, s.top + source.originY, s.right + source.originX,
                  s.bottom + source.originY};
  const RECT to{info->destX, info->destY, info->destX + (s.right - s.left) / divisor,
                info->destY + (s.bottom - s.top) / divisor};

  D3D11FilterSide second;
  RECT secondRect{};
  const RECT* secondRectPtr = nullptr;
  if (info->blendFlag != 0) {
    if (!GraphSide(info->blendGraph, false, &second)) return -1;
    if (info->further[0] == 0) {
      secondRect = second.own;
    } else {
      const int farX = info->further[3] != 0 ? info->further[1] : info->blendX + (s.right - s.left);
      const int farY = info->further[3] != 0 ? info->further[2] : info->blendY + (s.bottom - s.top);
      secondRect = RECT{info->blendX + second.originX, info->blendY + second.originY, farX + second.originX,
                        farY + second.originY};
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

// ---- Colour kinds ----------------------------------------------------------------------------

int Graphics_D3D11_Filter_Mono(FilterPassInfo* info, float cb, float cr) {
  const int shader = ShaderFor(kFsMono);
  if (shader < 0) return -1;
  const float constants[8] = {0.299f, 0.587f, 0.114f, 0.0f,
                              1.402f * cr, 0.34414f * cb - 0.71414f * cr, 1.772f * cb, 0.0f};
  Graphics_D3D11_Filter_WriteConstants(constants, 2);
  return Graphics_D3D11_Filter_DrawRect(shader, info, 0, 1, -1, 0, nullptr, -1, 0);
}

int Graphics_D3D11_Filter_Invert(FilterPassInfo* info, int premultiplied) {
  const int shader = ShaderFor(kFsInvert + (premultiplied != 0 ? 1 : 0));
  if (shader < 0) return -1;
  return Graphics_D3D11_Filter_DrawRect(shader, info, 0, 1, -1, 0, nullptr, -1, 0);
}

}  // namespace GameLib
