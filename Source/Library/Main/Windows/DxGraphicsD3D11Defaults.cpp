// The Direct3D 11 device state the graphics start-up begins from. Every
// value goes through its state-cache setter with the cache forced, so each
// one is issued even where the cache already held it, and the whole cache is
// issued once more at the end: whatever the device held before, the cache
// and the device agree afterwards.
#include <limits>

#include "../DxGraphicsDispatch.h"
#include "../DxGraphicsFilter.h"
#include "../DxMath.h"
#include "DxGraphicsD3D11.h"
#include "DxGraphicsD3D11Calls.h"

namespace GameLib {

namespace {

using namespace standin;

D3D11_RASTERIZER_DESC DefaultRasterizer() {
  D3D11_RASTERIZER_DESC d{};
  d.FillMode = D3D11_FILL_SOLID;
  d.CullMode = D3D11_CULL_NONE;
  d.DepthClipEnable = 1;
  d.MultisampleEnable = 1;
  return d;
}

D3D11_DEPTH_STENCIL_DESC DefaultDepthStencil() {
  D3D11_DEPTH_STENCIL_DESC d{};
  d.DepthWriteMask = D3D11_DEPTH_WRITE_MASK_ZERO;
  // The value 4 is the comparison that also passes equal depths.
  d.DepthFunc = D3D11_COMPARISON_LESS_EQUAL;
  d.StencilReadMask = 0xFF;
  d.StencilWriteMask = 0xFF;
  const D3D11_DEPTH_STENCILOP_DESC keep{D3D11_STENCIL_OP_KEEP, D3D11_STENCIL_OP_KEEP, D3D11_STENCIL_OP_KEEP,
                                        D3D11_COMPARISON_ALWAYS};
  d.FrontFace = keep;
  d.BackFace = keep;
  return d;
}

D3D11_SAMPLER_DESC DefaultSampler() {
  D3D11_SAMPLER_DESC d{};
  d.Filter = D3D11_FILTER_MIN_MAG_MIP_POINT;
  d.AddressU = d.AddressV = d.AddressW = D3D11_TEXTURE_ADDRESS_CLAMP;
  d.MaxAnisotropy = 16;
  d.ComparisonFunc = D3D11_COMPARISON_ALWAYS;
  d.MinLOD = std::numeric_limits<float>::lowest();
  d.MaxLOD = std::numeric_limits<float>::max();
  return d;
}

}  // namespace

int Graphics_D3D11_ResetDeviceStates() {
  FilterShaders_Reset();
  if (!Graphics_D3D11_HasDevice()) return -1;
  D3D11StateCache.forceReissue = 1;

  Graphics_D3D11_StateCache_SetRasterizer(DefaultRasterizer());
  Graphics_D3D11_StateCache_SetDepthStencil(DefaultDepthStencil());
  Graphics_D3D11_StateCache_SetUserBlendDesc(D3D11BlendDescOfRow(0, 0));
  for (int i = 0; i < 16; ++i) Graphics_D3D11_StateCache_SetSamplerDesc(i, DefaultSampler());

  Graphics_DefaultUnsetAddressModes();
  Graphics_D3D11_StateCache_SetSamplerFilter(0, -1);
  Graphics_D3D11_StateCache_SetAnisotropy(16, -1);

  Matrix4x4F identity;
  SetIdentityMatrix(&identity);
  Graphics_D3D11_StateCache_SetWorldTransform(identity);

  const D3D11MaterialParam material{
      {0.8f, 0.8f, 0.8f, 1.0f}, {0, 0, 0, 0}, {0.8f, 0.8f, 0.8f, 0.0f}, {0, 0, 0, 0}, 20.0f};
  Graphics_D3D11_StateCache_SetMaterialParam(material);
  // The three lighting switches: vertex diffuse, vertex specular, specular.
  Graphics_D3D11_StateCache_SetVSFlagA(1);
  Graphics_D3D11_StateCache_SetVSFlagB(1);
  Graphics_D3D11_StateCache_SetSpecular(1);

  Graphics_D3D11_StateCache_SetFogEnable(0);
  Graphics_D3D11_StateCache_SetFogColor(0);
  Graphics_D3D11_StateCache_SetFogMode(0);
  Graphics_D3D11_StateCache_SetFogDensity(1.0f);
  Graphics_D3D11_StateCache_SetFogStartEnd(0.0f, 1.0f);
  const float noAmbient[4] = {0, 0, 0, 0};
  Graphics_D3D11_StateCache_SetGlobalAmbient(noAmbient);

  int width = 0;
  int height = 0;
  GetMainScreenSize(&width, &height);
  Graphics_D3D11_StateCache_SetViewport(
      D3D11_VIEWPORT{0.0f, 0.0f, static_cast<float>(width), static_cast<float>(height), 0.0f, 1.0f});
  Graphics_D3D11_StateCache_SetRenderTarget(nullptr, D3D11Device.backBufferView, 0);
  Graphics_D3D11_StateCache_SetDepthStencilView(nullptr, D3D11Device.depthView);
  Graphics_D3D11_StateCache_SetBlend(0, 0, 0, 0, 0, 0, 0, 0, 0);
  Graphics_D3D11_StateCache_SetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
  Graphics_D3D11_Batch_SetTexture(nullptr, nullptr);
  Graphics_D3D11_Batch_SetBlendTexture(nullptr, nullptr, 0, 0);

  D3D11StateCache.forceReissue = 0;
  Graphics_D3D11_ReapplyAllStates();

  // The batch starts empty in 2-D mode, textured, with an opaque white draw
  // colour, its buffer mapped and the write pointer at its start.
  D3D11BatchRecord& b = D3D11Batch;
  Graphics_D3D11_FlushVertices(0, 0);
  b.count = 0;
  b.mode = 0;
  b.vertexType2D = 1;
  b.drawColor = 0xFFFFFFFFu;
  // No draw has been prepared for the fresh batch: the next one must pick
  // its vertex type again.
  b.lastDrawFlags = 0;
  b.drawSettingsChanged = 1;
  if (!b.mapped && b.buffer != nullptr) {
    D3D11_MAPPED_SUBRESOURCE mapped{};
    if (SUCCEEDED(D3D11Ctx_MapDirect(b.buffer, 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped))) {
      b.mapped = true;
      b.write = static_cast<std::uint8_t*>(mapped.pData);
    }
  }
  return 0;
}

}  // namespace GameLib
