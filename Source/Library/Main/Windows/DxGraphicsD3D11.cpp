// The Direct3D 11 back end's device, common vertex batch and state cache.
//
// The batch is one dynamic vertex buffer kept mapped with write-discard
// between draws: appending a vertex is a write through a pointer, and a
// flush unmaps, draws what was written and maps a fresh buffer. Draws that
// do not join the batch (circles, ovals, caller-built lists) go through a
// second buffer that is written and drawn at once.
#include "DxGraphicsD3D11.h"

#include "DxGraphicsD3D11Calls.h"
#include "DxGraphicsD3D11Device.h"
#include "DxGraphicsD3D11ShaderBank.h"
#include "DxGraphicsD3D11SwapChain.h"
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

void BindVertices(ID3D11Buffer* buffer, int vertexType) {
  Graphics_D3D11_StateCache_SetVertexBuffer(buffer, static_cast<UINT>(kCommonVertexSize[vertexType]));
}

}  // namespace

// ---- Device ---------------------------------------------------------------------------------

int Graphics_D3D11_Start() {
  if (D3D11Batch.buffer != nullptr) return 0;
  // The full start-up (Graphics_D3D11_Startup) has made the device already;
  // a device-only start without adapter, swap chain or format table serves
  // the drawing tests.
  if (D3D11Device.device == nullptr) {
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
  }

  if (Graphics_D3D11_CreateCommonVertexBuffer() != 0 || Graphics_D3D11_ConstantBuffer_CreateAll() != 0) {
    Graphics_D3D11_End();
    return -1;
  }
  return 0;
}

int Graphics_D3D11_CreateCommonVertexBuffer() {
  D3D11BatchRecord& b = D3D11Batch;
  if (b.buffer != nullptr) return 0;
  b.buffer = MakeBuffer(kBatchBytes, D3D11_BIND_VERTEX_BUFFER, true);
  if (b.buffer == nullptr) return -1;
  b.bufferBytes = kBatchBytes;
  for (int t = 0; t < 7; ++t) b.capacity[t] = kBatchBytes / kCommonVertexSize[t];
  MapBatch();
  return 0;
}

int Graphics_D3D11_End() {
  D3D11BatchRecord& b = D3D11Batch;
  const bool hadDevice = D3D11Device.device != nullptr;
  Graphics_D3D11_OutWin_ReleaseAll();
  if (b.mapped && D3D11Device.context != nullptr) D3D11Device.context->Unmap(b.buffer, 0);
  ReleaseBuffer(b.buffer);
  ReleaseBuffer(b.immediate);
  Graphics_D3D11_Shader_Release();
  // The packs' expanded blocks go with the back end.
  ShaderCodeBank_ReleaseAll();
  Graphics_D3D11_Texture_ReleaseCommonBuffer();
  // State objects and constant buffers, before the context goes.
  Graphics_D3D11_StateCache_Terminate();
  // Contexts, device, adapters and factory; then both modules.
  D3D11_ReleaseDevice();
  D3D11_FreeLibrary();
  DXGI_FreeLibrary(1);
  if (hadDevice) D3D11_DumpLiveObjectCounts();
  D3D11Device = D3D11DeviceRecord{};
  D3D11Batch = D3D11BatchRecord{};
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
    Graphics_D3D11_StateCache_SetPrimitiveTopology(b.topology);
    BindVertices(b.buffer, b.mode == 0 ? b.vertexType2D : 1);
    Graphics_D3D11_StateCache_Commit();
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
  Graphics_D3D11_StateCache_SetPrimitiveTopology(topology);
  BindVertices(b.immediate, vertexType);
  Graphics_D3D11_StateCache_Commit();
  D3D11Device.context->Draw(static_cast<UINT>(count), 0);
  return 0;
}

bool Graphics_D3D11_NeedsPrepare(std::uint32_t flags) {
  return D3D11StateCache.forceReissue != 0 || D3D11StateCache.drawStateChanged != 0 ||
         D3D11Batch.drawSettingsChanged != 0 || D3D11Batch.lastDrawFlags != flags;
}

int Graphics_D3D11_PrepareDraw(std::uint32_t flags) {
  D3D11BatchRecord& b = D3D11Batch;
  if (D3D11Device.context == nullptr) return -1;
  D3D11StateCache.drawStateChanged = 0;
  const int type = (flags & 0x8000u) == 0 ? 0 : (b.blendTexture != nullptr ? 2 : 1);
  if (type != b.vertexType2D && b.count > 0) Graphics_D3D11_FlushVertices(-1, 0);
  b.vertexType2D = type;
  Graphics_D3D11_StateCache_SetBlend(Graphics_D3D11_BlendRowOfMode(GraphicsDrawState.blendMode), 0, 0, 0, 0, 0, 0, 0,
                                     0);
  if (b.textureChanged != 0) {
    ID3D11ShaderResourceView* views[2] = {b.textureView, b.blendTextureView};
    Graphics_D3D11_StateCache_SetPSTextures(0, 2, views);
    b.textureChanged = 0;
  }
  b.lastDrawFlags = flags;
  b.drawSettingsChanged = 0;
  return 0;
}

int Graphics_D3D11_Batch_SetTexture(void* texture, ID3D11ShaderResourceView* view) {
  D3D11BatchRecord& b = D3D11Batch;
  if (b.texture == texture && b.textureView == view) return 0;
  if (b.count > 0 && D3D11StateCache.forceReissue == 0) Graphics_D3D11_FlushVertices(-1, 0);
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
  if (b.count > 0 && D3D11StateCache.forceReissue == 0) Graphics_D3D11_FlushVertices(-1, 0);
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

void Graphics_D3D11_ResetForTests() {
  Graphics_D3D11_End();
  Graphics_D3D11_Shader_ResetForTests();
  Graphics_D3D11_Texture_ResetForTests();
  D3D11Calls_ResetForTests();
  Graphics_D3D11_Device_ResetForTests();
}

}  // namespace GameLib
