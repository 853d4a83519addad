// The Direct3D 11 back end's device, common vertex batch and state cache.
//
// The batch is one dynamic vertex buffer kept mapped with write-discard
// between draws: appending a vertex is a write through a pointer, and a
// flush unmaps, draws what was written and maps a fresh buffer. Draws that
// do not join the batch (circles, ovals, caller-built lists) go through a
// second buffer that is written and drawn at once.
#include "DxGraphicsD3D11.h"
#include "DxGraphicsD3D11Calls.h"
#include "DxGraphicsD3D11Texture.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "../DxGraphics.h"
#include "../DxModel.h"
#include "standin/module.h"

namespace GameLib {

namespace {

using namespace standin;

// Room for this many bytes of vertices in the common batch.
constexpr int kBatchBytes = 0x40000;

constexpr float kEuler = 2.7182817f;

// Constant-buffer layouts (16-byte rows).
struct LightingConstants {
  D3D11MaterialParam material;
  float pad[3];
  float switches[4];
  float ambient[4];
};
static_assert(sizeof(LightingConstants) % 16 == 0);

struct FogConstants {
  float color[4];
  float params[4];
  std::int32_t enable, mode, pad[2];
};
static_assert(sizeof(FogConstants) % 16 == 0);

template <class T>
void ReleaseObject(T*& object) {
  if (object != nullptr) object->Release();
  object = nullptr;
}

void ReleaseBuffer(ID3D11Buffer*& buffer) {
  if (buffer != nullptr) D3D11Dev_ReleaseBufferDirect(buffer);
  buffer = nullptr;
}

ID3D11Buffer* MakeBuffer(UINT bytes, UINT bind, bool dynamic) {
  D3D11_BUFFER_DESC desc{};
  desc.ByteWidth = bytes;
  desc.Usage = dynamic ? D3D11_USAGE_DYNAMIC : D3D11_USAGE_DEFAULT;
  desc.BindFlags = bind;
  desc.CPUAccessFlags = dynamic ? D3D11_CPU_ACCESS_WRITE : 0;
  ID3D11Buffer* buffer = nullptr;
  if (FAILED(D3D11Dev_CreateBufferDirect(&desc, nullptr, &buffer))) return nullptr;
  return buffer;
}

bool MapBatch() {
  D3D11BatchRecord& b = D3D11Batch;
  if (b.buffer == nullptr || b.mapped) return b.mapped;
  D3D11_MAPPED_SUBRESOURCE mapped{};
  if (FAILED(D3D11Device.context->Map(b.buffer, 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped))) return false;
  b.mapped = true;
  b.write = static_cast<std::uint8_t*>(mapped.pData);
  return true;
}

void IssueTopology(int topology) {
  D3D11StateCache.topology = topology;
  D3D11Device.context->IASetPrimitiveTopology(static_cast<D3D11_PRIMITIVE_TOPOLOGY>(topology));
}

void BindVertices(ID3D11Buffer* buffer, int vertexType) {
  const UINT stride = static_cast<UINT>(kCommonVertexSize[vertexType]);
  const UINT offset = 0;
  D3D11Device.context->IASetVertexBuffers(0, 1, &buffer, &stride, &offset);
}

// What every setter does before it changes a cached value.
void FlushBeforeChange() {
  if (D3D11Batch.count > 0) Graphics_D3D11_FlushVertices(-1, 0);
  if (MV1_HasQueuedDraw()) MV1_FlushQueuedDraw();
}

// Stores `value` when it differs (or the cache is forced); true when the
// caller must issue it.
template <class T>
bool Change(T& slot, const T& value) {
  const bool differs = std::memcmp(&slot, &value, sizeof(T)) != 0;
  if (!differs && D3D11StateCache.force == 0) return false;
  if (differs) FlushBeforeChange();
  slot = value;
  return D3D11Device.context != nullptr;
}

void IssueRasterizer() {
  ID3D11RasterizerState* state = nullptr;
  if (SUCCEEDED(D3D11Dev_CreateRasterizerState(&D3D11StateCache.rasterizer, &state))) {
    D3D11Device.context->RSSetState(state);
    D3D11Dev_ReleaseRasterizerState(state);
  }
}

void IssueDepthStencil() {
  ID3D11DepthStencilState* state = nullptr;
  if (SUCCEEDED(D3D11Dev_CreateDepthStencilState(&D3D11StateCache.depthStencil, &state))) {
    D3D11Device.context->OMSetDepthStencilState(state, 0);
    D3D11Dev_ReleaseDepthStencilState(state);
  }
}

void IssueBlend() {
  ID3D11BlendState* state = nullptr;
  if (SUCCEEDED(D3D11Dev_CreateBlendState(&D3D11StateCache.blend, &state))) {
    const FLOAT factor[4] = {0, 0, 0, 0};
    D3D11Device.context->OMSetBlendState(state, factor, 0xFFFFFFFFu);
    D3D11Dev_ReleaseBlendState(state);
  }
}

void IssueSampler(int index) {
  ID3D11SamplerState* state = nullptr;
  if (SUCCEEDED(D3D11Dev_CreateSamplerState(&D3D11StateCache.samplers[index], &state))) {
    D3D11Device.context->PSSetSamplers(static_cast<UINT>(index), 1, &state);
    D3D11Dev_ReleaseSamplerState(state);
  }
}

void IssueWorld() {
  if (D3D11Device.worldConstants == nullptr) return;
  D3D11Device.context->UpdateSubresource(D3D11Device.worldConstants, 0, nullptr, D3D11StateCache.worldTransposed, 0, 0);
}

void IssueLighting() {
  if (D3D11Device.lightingConstants == nullptr) return;
  LightingConstants c{};
  c.material = D3D11StateCache.material;
  std::memcpy(c.switches, D3D11StateCache.shaderSwitches, sizeof(D3D11StateCache.shaderSwitches));
  std::memcpy(c.ambient, D3D11StateCache.ambientConstant, sizeof(c.ambient));
  D3D11Device.context->UpdateSubresource(D3D11Device.lightingConstants, 0, nullptr, &c, 0, 0);
}

void IssueFog() {
  if (D3D11Device.fogConstants == nullptr) return;
  FogConstants c{};
  std::memcpy(c.color, D3D11StateCache.fogColor, sizeof(c.color));
  std::memcpy(c.params, D3D11StateCache.fogConstants, sizeof(c.params));
  c.enable = D3D11StateCache.fogEnable;
  c.mode = D3D11StateCache.fogMode;
  D3D11Device.context->UpdateSubresource(D3D11Device.fogConstants, 0, nullptr, &c, 0, 0);
}

void IssueViewport() { D3D11Device.context->RSSetViewports(1, &D3D11StateCache.viewport); }

void IssueRenderTarget() {
  ID3D11RenderTargetView* view = D3D11StateCache.renderTarget;
  D3D11Device.context->OMSetRenderTargets(1, &view, D3D11StateCache.depthTarget);
}

// The ambient term the lighting shaders read: global ambient times the
// material's ambient, plus its emissive colour.
void RecomputeAmbient() {
  const D3D11MaterialParam& m = D3D11StateCache.material;
  for (int i = 0; i < 4; ++i) {
    D3D11StateCache.ambientConstant[i] = D3D11StateCache.globalAmbient[i] * m.ambient[i] + m.emissive[i];
  }
}

void SamplerFilterDesc(int sampler) {
  D3D11_SAMPLER_DESC& s = D3D11StateCache.samplers[sampler];
  switch (D3D11StateCache.samplerFilter[sampler]) {
    case 1: s.Filter = D3D11_FILTER_MIN_MAG_MIP_LINEAR; break;
    case 2: s.Filter = D3D11_FILTER_ANISOTROPIC; break;
    default: s.Filter = D3D11_FILTER_MIN_MAG_MIP_POINT; break;
  }
  s.MaxAnisotropy = static_cast<UINT>(D3D11StateCache.anisotropy[sampler]);
}

}  // namespace

// Minimal: copy, additive and subtractive blending have their descriptions;
// the other modes need the back end's pixel shaders, which are not built,
// and blend as alpha until then.
D3D11_BLEND_DESC Graphics_D3D11_BlendDescOfMode(int mode) {
  D3D11_BLEND_DESC desc{};
  for (D3D11_RENDER_TARGET_BLEND_DESC& t : desc.RenderTarget) {
    t = D3D11_RENDER_TARGET_BLEND_DESC{0,
                                       D3D11_BLEND_ONE,
                                       D3D11_BLEND_ZERO,
                                       D3D11_BLEND_OP_ADD,
                                       D3D11_BLEND_ONE,
                                       D3D11_BLEND_ZERO,
                                       D3D11_BLEND_OP_ADD,
                                       D3D11_COLOR_WRITE_ENABLE_ALL};
  }
  D3D11_RENDER_TARGET_BLEND_DESC& t = desc.RenderTarget[0];
  switch (mode) {
    case 0: break;
    case 2:
      t.BlendEnable = 1;
      t.SrcBlend = D3D11_BLEND_SRC_ALPHA;
      t.DestBlend = D3D11_BLEND_ONE;
      break;
    case 3:
      t.BlendEnable = 1;
      t.SrcBlend = D3D11_BLEND_SRC_ALPHA;
      t.DestBlend = D3D11_BLEND_ONE;
      t.BlendOp = D3D11_BLEND_OP_REV_SUBTRACT;
      break;
    default:
      t.BlendEnable = 1;
      t.SrcBlend = D3D11_BLEND_SRC_ALPHA;
      t.DestBlend = D3D11_BLEND_INV_SRC_ALPHA;
      break;
  }
  return desc;
}

// ---- Device ---------------------------------------------------------------------------------

int Graphics_D3D11_Start() {
  if (D3D11Device.device != nullptr) return 0;
  D3D11Device.module = LoadLibraryW(u"d3d11.dll");
  if (D3D11Device.module == nullptr) return -1;
  auto create = FromProc<PFN_D3D11_CREATE_DEVICE>(GetProcAddress(D3D11Device.module, "D3D11CreateDevice"));
  static const D3D_FEATURE_LEVEL kLevels[] = {D3D_FEATURE_LEVEL_11_1, D3D_FEATURE_LEVEL_11_0, D3D_FEATURE_LEVEL_10_1,
                                              D3D_FEATURE_LEVEL_10_0, D3D_FEATURE_LEVEL_9_3,  D3D_FEATURE_LEVEL_9_2,
                                              D3D_FEATURE_LEVEL_9_1};
  D3D_FEATURE_LEVEL level{};
  if (create == nullptr ||
      FAILED(create(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, kLevels, static_cast<UINT>(std::size(kLevels)),
                    D3D11_SDK_VERSION, &D3D11Device.device, &level, &D3D11Device.context))) {
    Graphics_D3D11_End();
    return -1;
  }
  D3D11Device.featureLevel = level;
  // Feature levels 9_x take vertex colours with red and blue exchanged.
  GraphicsSystemFlags.vertexColorOrder = level >= D3D_FEATURE_LEVEL_10_0 ? 1 : 0;

  D3D11BatchRecord& b = D3D11Batch;
  b.buffer = MakeBuffer(kBatchBytes, D3D11_BIND_VERTEX_BUFFER, true);
  D3D11Device.worldConstants = MakeBuffer(64, D3D11_BIND_CONSTANT_BUFFER, false);
  D3D11Device.lightingConstants = MakeBuffer(sizeof(LightingConstants), D3D11_BIND_CONSTANT_BUFFER, false);
  D3D11Device.fogConstants = MakeBuffer(sizeof(FogConstants), D3D11_BIND_CONSTANT_BUFFER, false);
  if (b.buffer == nullptr || D3D11Device.worldConstants == nullptr || D3D11Device.lightingConstants == nullptr ||
      D3D11Device.fogConstants == nullptr) {
    Graphics_D3D11_End();
    return -1;
  }
  b.bufferBytes = kBatchBytes;
  for (int t = 0; t < 7; ++t) b.capacity[t] = kBatchBytes / kCommonVertexSize[t];
  MapBatch();
  return 0;
}

int Graphics_D3D11_End() {
  D3D11BatchRecord& b = D3D11Batch;
  const bool hadDevice = D3D11Device.device != nullptr;
  if (b.mapped && D3D11Device.context != nullptr) D3D11Device.context->Unmap(b.buffer, 0);
  ReleaseBuffer(b.buffer);
  ReleaseBuffer(b.immediate);
  ReleaseBuffer(D3D11Device.worldConstants);
  ReleaseBuffer(D3D11Device.lightingConstants);
  ReleaseBuffer(D3D11Device.fogConstants);
  ReleaseObject(D3D11Device.context);
  ReleaseObject(D3D11Device.device);
  if (hadDevice) D3D11_DumpLiveObjectCounts();
  if (D3D11Device.module != nullptr) FreeLibrary(D3D11Device.module);
  D3D11Device = D3D11DeviceRecord{};
  D3D11Batch = D3D11BatchRecord{};
  D3D11StateCache = D3D11StateCacheRecord{};
  return 0;
}

// ---- Batch -------------------------------------------------------------------------------------

// Minimal: a call from a loading thread would be queued to the main thread;
// no loading job draws yet, so every call runs here.
int Graphics_D3D11_FlushVertices(int mode, int) {
  D3D11BatchRecord& b = D3D11Batch;
  if (D3D11Device.context == nullptr) return -1;
  if (b.count > 0 && b.mapped) {
    D3D11Device.context->Unmap(b.buffer, 0);
    b.mapped = false;
    IssueTopology(b.topology);
    BindVertices(b.buffer, b.mode == 0 ? b.vertexType2D : 1);
    D3D11Device.context->Draw(static_cast<UINT>(b.count), 0);
    b.count = 0;
    MapBatch();
  }
  if (mode >= 0) b.mode = mode;
  return 0;
}

std::uint8_t* Graphics_D3D11_Batch_Reserve(int topology, int count) {
  D3D11BatchRecord& b = D3D11Batch;
  if (MV1_HasQueuedDraw()) MV1_FlushQueuedDraw();
  if (b.mode != 0 || b.topology != topology || b.count + count >= b.capacity[b.vertexType2D]) {
    Graphics_D3D11_FlushVertices(0, 0);
    b.topology = topology;
  }
  if (!b.mapped || b.write == nullptr || count >= b.capacity[b.vertexType2D]) return nullptr;
  return b.write + static_cast<std::size_t>(b.count) * static_cast<std::size_t>(kCommonVertexSize[b.vertexType2D]);
}

void Graphics_D3D11_Batch_Advance(int count) { D3D11Batch.count += count; }

int Graphics_D3D11_DrawFromCommonBuffer(int vertexType, int topology, const void* vertices, int count, int) {
  D3D11BatchRecord& b = D3D11Batch;
  if (D3D11Device.context == nullptr || vertexType < 0 || vertexType > 6) return -1;
  if (count <= 0) return 0;
  const int bytes = count * kCommonVertexSize[vertexType];
  if (bytes > b.immediateBytes) {
    ReleaseBuffer(b.immediate);
    b.immediateBytes = 0;
    b.immediate = MakeBuffer(static_cast<UINT>(bytes), D3D11_BIND_VERTEX_BUFFER, true);
    if (b.immediate == nullptr) return -1;
    b.immediateBytes = bytes;
  }
  D3D11_MAPPED_SUBRESOURCE mapped{};
  if (FAILED(D3D11Device.context->Map(b.immediate, 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped))) return -1;
  std::memcpy(mapped.pData, vertices, static_cast<std::size_t>(bytes));
  D3D11Device.context->Unmap(b.immediate, 0);
  IssueTopology(topology);
  BindVertices(b.immediate, vertexType);
  D3D11Device.context->Draw(static_cast<UINT>(count), 0);
  return 0;
}

bool Graphics_D3D11_NeedsPrepare(std::uint32_t flags) {
  return D3D11StateCache.force != 0 || D3D11Batch.drawSettingsChanged != 0 || D3D11Batch.lastDrawFlags != flags;
}

int Graphics_D3D11_PrepareDraw(std::uint32_t flags) {
  D3D11BatchRecord& b = D3D11Batch;
  if (D3D11Device.context == nullptr) return -1;
  const int type = (flags & 0x8000u) == 0 ? 0 : (b.blendTexture != nullptr ? 2 : 1);
  if (type != b.vertexType2D && b.count > 0) Graphics_D3D11_FlushVertices(-1, 0);
  b.vertexType2D = type;
  Graphics_D3D11_StateCache_SetBlend(GraphicsDrawState.blendMode, b.blendTexture);
  if (b.textureChanged != 0) {
    ID3D11ShaderResourceView* views[2] = {b.textureView, b.blendTextureView};
    D3D11Device.context->PSSetShaderResources(0, 2, views);
    b.textureChanged = 0;
  }
  b.lastDrawFlags = flags;
  b.drawSettingsChanged = 0;
  return 0;
}

int Graphics_D3D11_Batch_SetTexture(void* texture, ID3D11ShaderResourceView* view) {
  D3D11BatchRecord& b = D3D11Batch;
  if (b.texture == texture && b.textureView == view) return 0;
  if (b.count > 0 && D3D11StateCache.force == 0) Graphics_D3D11_FlushVertices(-1, 0);
  b.texture = texture;
  b.textureView = view;
  b.textureChanged = 1;
  b.drawSettingsChanged = 1;
  return 0;
}

int Graphics_D3D11_Batch_SetBlendTexture(void* texture, ID3D11ShaderResourceView* view, int width, int height) {
  D3D11BatchRecord& b = D3D11Batch;
  if (b.blendTexture == texture && b.blendTextureView == view && b.blendTextureWidth == width &&
      b.blendTextureHeight == height) {
    return 0;
  }
  if (b.count > 0 && D3D11StateCache.force == 0) Graphics_D3D11_FlushVertices(-1, 0);
  b.blendTexture = texture;
  b.blendTextureView = view;
  b.blendTextureWidth = width;
  b.blendTextureHeight = height;
  b.textureChanged = 1;
  b.drawSettingsChanged = 1;
  return 0;
}

// Minimal: no blend shader exists yet, so the parameters only mark the draw
// settings changed.
int Graphics_D3D11_SetBlendGraphParam(int, const int*) {
  D3D11Batch.drawSettingsChanged = 1;
  return 0;
}

// ---- State cache ----------------------------------------------------------------------------

int Graphics_D3D11_StateCache_SetRasterizer(const D3D11_RASTERIZER_DESC& desc) {
  if (Change(D3D11StateCache.rasterizer, desc)) IssueRasterizer();
  return 0;
}

int Graphics_D3D11_StateCache_SetDepthStencil(const D3D11_DEPTH_STENCIL_DESC& desc) {
  if (Change(D3D11StateCache.depthStencil, desc)) IssueDepthStencil();
  return 0;
}

int Graphics_D3D11_StateCache_SetBlendDesc(const D3D11_BLEND_DESC& desc) {
  if (Change(D3D11StateCache.blend, desc)) IssueBlend();
  return 0;
}

int Graphics_D3D11_StateCache_SetSamplerDesc(int sampler, const D3D11_SAMPLER_DESC& desc) {
  if (sampler < 0 || sampler >= 16) return -1;
  if (Change(D3D11StateCache.samplers[sampler], desc)) IssueSampler(sampler);
  return 0;
}

int Graphics_D3D11_StateCache_SetSamplerFilter(int filter, int sampler) {
  const int first = sampler < 0 ? 0 : sampler;
  const int last = sampler < 0 ? 15 : std::min(sampler, 15);
  for (int i = first; i <= last; ++i) {
    if (Change(D3D11StateCache.samplerFilter[i], filter)) {
      SamplerFilterDesc(i);
      IssueSampler(i);
    }
  }
  return 0;
}

int Graphics_D3D11_StateCache_SetAnisotropy(int value, int sampler) {
  const int first = sampler < 0 ? 0 : sampler;
  const int last = sampler < 0 ? 15 : std::min(sampler, 15);
  for (int i = first; i <= last; ++i) {
    if (Change(D3D11StateCache.anisotropy[i], value)) {
      SamplerFilterDesc(i);
      IssueSampler(i);
    }
  }
  return 0;
}

int Graphics_D3D11_StateCache_SetWorldMatrix(const float rowMajor[16]) {
  float transposed[16];
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) transposed[c * 4 + r] = rowMajor[r * 4 + c];
  }
  float(&slot)[16] = D3D11StateCache.worldTransposed;
  const bool differs = std::memcmp(slot, transposed, sizeof(transposed)) != 0;
  if (!differs && D3D11StateCache.force == 0) return 0;
  if (differs) FlushBeforeChange();
  std::memcpy(slot, transposed, sizeof(transposed));
  if (D3D11Device.context != nullptr) IssueWorld();
  return 0;
}

int Graphics_D3D11_StateCache_SetMaterialParam(const D3D11MaterialParam& material) {
  if (Change(D3D11StateCache.material, material)) {
    RecomputeAmbient();
    IssueLighting();
  }
  return 0;
}

int Graphics_D3D11_StateCache_SetShaderSwitch(int index, int on) {
  if (index < 0 || index > 2) return -1;
  if (Change(D3D11StateCache.shaderSwitches[index], on != 0 ? 1.0f : 0.0f)) IssueLighting();
  return 0;
}

int Graphics_D3D11_StateCache_SetSpecular(int on) { return Graphics_D3D11_StateCache_SetShaderSwitch(2, on); }

int Graphics_D3D11_StateCache_SetFogEnable(int on) {
  if (Change(D3D11StateCache.fogEnable, on != 0 ? 1 : 0)) IssueFog();
  return 0;
}

int Graphics_D3D11_StateCache_SetFogColor(std::uint32_t color) {
  struct Rgba {
    float v[4];
  };
  const Rgba value{{static_cast<float>((color >> 16) & 0xFF) / 255.0f, static_cast<float>((color >> 8) & 0xFF) / 255.0f,
                    static_cast<float>(color & 0xFF) / 255.0f, 1.0f}};
  Rgba current;
  std::memcpy(current.v, D3D11StateCache.fogColor, sizeof(current.v));
  if (Change(current, value)) {
    std::memcpy(D3D11StateCache.fogColor, value.v, sizeof(value.v));
    IssueFog();
  }
  return 0;
}

int Graphics_D3D11_StateCache_SetFogMode(int mode) {
  if (Change(D3D11StateCache.fogMode, mode)) IssueFog();
  return 0;
}

int Graphics_D3D11_StateCache_SetFogParams(float start, float end, float density) {
  struct Params {
    float start, end, density;
  };
  Params current{D3D11StateCache.fogStart, D3D11StateCache.fogEnd, D3D11StateCache.fogDensity};
  if (!Change(current, Params{start, end, density})) return 0;
  D3D11StateCache.fogStart = start;
  D3D11StateCache.fogEnd = end;
  D3D11StateCache.fogDensity = density;
  // An empty range would divide by zero; the shader then sees no fog.
  const float range = end - start;
  D3D11StateCache.fogConstants[0] = range != 0.0f ? end / range : 0.0f;
  D3D11StateCache.fogConstants[1] = range != 0.0f ? -1.0f / range : 0.0f;
  D3D11StateCache.fogConstants[2] = density;
  D3D11StateCache.fogConstants[3] = kEuler;
  IssueFog();
  return 0;
}

int Graphics_D3D11_StateCache_SetGlobalAmbient(const float color[4]) {
  struct Rgba {
    float v[4];
  };
  Rgba current;
  Rgba value;
  std::memcpy(current.v, D3D11StateCache.globalAmbient, sizeof(current.v));
  std::memcpy(value.v, color, sizeof(value.v));
  if (Change(current, value)) {
    std::memcpy(D3D11StateCache.globalAmbient, value.v, sizeof(value.v));
    RecomputeAmbient();
    IssueLighting();
  }
  return 0;
}

int Graphics_D3D11_StateCache_SetViewport(const D3D11_VIEWPORT& viewport) {
  if (Change(D3D11StateCache.viewport, viewport)) IssueViewport();
  return 0;
}

int Graphics_D3D11_StateCache_SetRenderTarget(ID3D11RenderTargetView* view, ID3D11DepthStencilView* depth, int index) {
  if (index != 0) return -1;
  struct Targets {
    ID3D11RenderTargetView* view;
    ID3D11DepthStencilView* depth;
  };
  Targets current{D3D11StateCache.renderTarget, D3D11StateCache.depthTarget};
  if (!Change(current, Targets{view, depth})) return 0;
  D3D11StateCache.renderTarget = view;
  D3D11StateCache.depthTarget = depth;
  IssueRenderTarget();
  return 0;
}

int Graphics_D3D11_StateCache_SetBlend(int mode, void* blendTexture) {
  const bool modeChanged = D3D11StateCache.blendMode != mode || D3D11StateCache.blendModeTexture != blendTexture;
  if (modeChanged) FlushBeforeChange();
  D3D11StateCache.blendMode = mode;
  D3D11StateCache.blendModeTexture = blendTexture;
  return Graphics_D3D11_StateCache_SetBlendDesc(Graphics_D3D11_BlendDescOfMode(mode));
}

int Graphics_D3D11_StateCache_SetTopology(int topology) {
  if (Change(D3D11StateCache.topology, topology)) IssueTopology(topology);
  return 0;
}

int Graphics_D3D11_ReapplyAllStates() {
  if (D3D11Device.context == nullptr) return -1;
  IssueRasterizer();
  IssueDepthStencil();
  IssueBlend();
  for (int i = 0; i < 16; ++i) IssueSampler(i);
  ID3D11Buffer* vertexStage[2] = {D3D11Device.worldConstants, D3D11Device.lightingConstants};
  D3D11Device.context->VSSetConstantBuffers(0, 2, vertexStage);
  D3D11Device.context->PSSetConstantBuffers(0, 1, &D3D11Device.fogConstants);
  IssueWorld();
  IssueLighting();
  IssueFog();
  IssueViewport();
  IssueRenderTarget();
  IssueTopology(D3D11StateCache.topology);
  ID3D11ShaderResourceView* views[2] = {D3D11Batch.textureView, D3D11Batch.blendTextureView};
  D3D11Device.context->PSSetShaderResources(0, 2, views);
  return 0;
}

void Graphics_D3D11_ResetForTests() {
  Graphics_D3D11_End();
  Graphics_D3D11_Texture_ResetForTests();
  D3D11Calls_ResetForTests();
}

}  // namespace GameLib
