// The Direct3D 11 record device (standin/d3d11record.h): objects that keep
// what they are given, a context that copies the bound descriptions into
// its record as they are bound (so a state object released while bound
// cannot leave a dangling entry) and copies the vertices of every draw.
#include "standin/d3d11record.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>

#include "standin/module.h"

namespace standin::d3d11record {

namespace {

Options g_options;
Record g_record;

void Note(const std::string& line) { g_record.calls.push_back(line); }

// Reference counting shared by every object of the device.
template <class Interface>
class Counted : public Interface {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** object) override {
    if (object != nullptr) *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }

 protected:
  virtual ~Counted() = default;

 private:
  std::atomic<ULONG> references_{1};
};

class RecordBuffer final : public Counted<ID3D11Buffer> {
 public:
  explicit RecordBuffer(const D3D11_BUFFER_DESC& desc) : bytes(desc.ByteWidth), desc_(desc) {}
  void STDMETHODCALLTYPE GetDesc(D3D11_BUFFER_DESC* desc) override { *desc = desc_; }
  std::vector<std::uint8_t> bytes;
  bool mapped = false;

 private:
  D3D11_BUFFER_DESC desc_;
};

template <class Interface, class Desc>
class RecordStateObject final : public Counted<Interface> {
 public:
  explicit RecordStateObject(const Desc& desc) : desc_(desc) {}
  void STDMETHODCALLTYPE GetDesc(Desc* desc) override { *desc = desc_; }
  const Desc& Description() const { return desc_; }

 private:
  Desc desc_;
};

using RecordRasterizer = RecordStateObject<ID3D11RasterizerState, D3D11_RASTERIZER_DESC>;
using RecordDepthStencil = RecordStateObject<ID3D11DepthStencilState, D3D11_DEPTH_STENCIL_DESC>;
using RecordBlend = RecordStateObject<ID3D11BlendState, D3D11_BLEND_DESC>;
using RecordSampler = RecordStateObject<ID3D11SamplerState, D3D11_SAMPLER_DESC>;

constexpr UINT kConstantSlots = 14;

class RecordContext final : public Counted<ID3D11DeviceContext> {
 public:
  ~RecordContext() override {
    if (vertexBuffer_ != nullptr) vertexBuffer_->Release();
    for (auto& stage : constantBuffers_) {
      for (RecordBuffer* buffer : stage) {
        if (buffer != nullptr) buffer->Release();
      }
    }
  }

  HRESULT STDMETHODCALLTYPE Map(ID3D11Resource* resource, UINT, UINT mapType, UINT,
                                D3D11_MAPPED_SUBRESOURCE* mapped) override {
    Note("Map " + std::to_string(mapType));
    auto* buffer = static_cast<RecordBuffer*>(resource);
    if (buffer == nullptr || mapped == nullptr || buffer->mapped) return E_INVALIDARG;
    buffer->mapped = true;
    mapped->pData = buffer->bytes.data();
    mapped->RowPitch = static_cast<UINT>(buffer->bytes.size());
    mapped->DepthPitch = mapped->RowPitch;
    return S_OK;
  }

  void STDMETHODCALLTYPE Unmap(ID3D11Resource* resource, UINT) override {
    Note("Unmap");
    if (resource != nullptr) static_cast<RecordBuffer*>(resource)->mapped = false;
    RefreshConstants(static_cast<RecordBuffer*>(resource));
  }

  void STDMETHODCALLTYPE UpdateSubresource(ID3D11Resource* resource, UINT, const void*, const void* data, UINT,
                                           UINT) override {
    Note("UpdateSubresource");
    auto* buffer = static_cast<RecordBuffer*>(resource);
    if (buffer == nullptr || data == nullptr) return;
    std::memcpy(buffer->bytes.data(), data, buffer->bytes.size());
    RefreshConstants(buffer);
  }

  void STDMETHODCALLTYPE IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY topology) override {
    Note("IASetPrimitiveTopology " + std::to_string(topology));
    g_record.current.topology = topology;
  }

  void STDMETHODCALLTYPE IASetVertexBuffers(UINT startSlot, UINT count, ID3D11Buffer* const* buffers,
                                            const UINT* strides, const UINT* offsets) override {
    Note("IASetVertexBuffers " + std::to_string(startSlot) + " " + std::to_string(count));
    if (startSlot != 0 || count == 0) return;
    auto* buffer = static_cast<RecordBuffer*>(buffers[0]);
    if (buffer != nullptr) buffer->AddRef();
    if (vertexBuffer_ != nullptr) vertexBuffer_->Release();
    vertexBuffer_ = buffer;
    stride_ = strides != nullptr ? strides[0] : 0;
    offset_ = offsets != nullptr ? offsets[0] : 0;
  }

  void STDMETHODCALLTYPE Draw(UINT vertexCount, UINT startVertex) override {
    Note("Draw " + std::to_string(vertexCount) + " " + std::to_string(startVertex));
    RecordedDraw draw;
    draw.state = g_record.current;
    draw.stride = stride_;
    draw.vertexCount = vertexCount;
    if (vertexBuffer_ != nullptr && !vertexBuffer_->mapped) {
      // Only the bytes the buffer really holds: a draw past its end reads
      // nothing there, as a device would read zeros.
      const std::size_t begin = static_cast<std::size_t>(offset_) + static_cast<std::size_t>(startVertex) * stride_;
      const std::size_t want = static_cast<std::size_t>(vertexCount) * stride_;
      draw.vertices.assign(want, 0);
      if (begin < vertexBuffer_->bytes.size()) {
        const std::size_t have = std::min(want, vertexBuffer_->bytes.size() - begin);
        std::memcpy(draw.vertices.data(), vertexBuffer_->bytes.data() + begin, have);
      }
    }
    g_record.draws.push_back(std::move(draw));
  }

  void STDMETHODCALLTYPE RSSetState(ID3D11RasterizerState* state) override {
    Note("RSSetState");
    g_record.current.rasterizerBound = state != nullptr;
    g_record.current.rasterizer =
        state != nullptr ? static_cast<RecordRasterizer*>(state)->Description() : D3D11_RASTERIZER_DESC{};
  }

  void STDMETHODCALLTYPE RSSetViewports(UINT count, const D3D11_VIEWPORT* viewports) override {
    Note("RSSetViewports " + std::to_string(count));
    g_record.current.viewportCount = count;
    g_record.current.viewport = count > 0 && viewports != nullptr ? viewports[0] : D3D11_VIEWPORT{};
  }

  void STDMETHODCALLTYPE OMSetBlendState(ID3D11BlendState* state, const FLOAT*, UINT) override {
    Note("OMSetBlendState");
    g_record.current.blendBound = state != nullptr;
    g_record.current.blend = state != nullptr ? static_cast<RecordBlend*>(state)->Description() : D3D11_BLEND_DESC{};
  }

  void STDMETHODCALLTYPE OMSetDepthStencilState(ID3D11DepthStencilState* state, UINT) override {
    Note("OMSetDepthStencilState");
    g_record.current.depthStencilBound = state != nullptr;
    g_record.current.depthStencil =
        state != nullptr ? static_cast<RecordDepthStencil*>(state)->Description() : D3D11_DEPTH_STENCIL_DESC{};
  }

  void STDMETHODCALLTYPE OMSetRenderTargets(UINT count, ID3D11RenderTargetView* const*,
                                            ID3D11DepthStencilView*) override {
    Note("OMSetRenderTargets " + std::to_string(count));
    g_record.current.renderTargetCount = count;
  }

  void STDMETHODCALLTYPE PSSetSamplers(UINT startSlot, UINT count, ID3D11SamplerState* const* samplers) override {
    Note("PSSetSamplers " + std::to_string(startSlot) + " " + std::to_string(count));
    for (UINT i = 0; i < count && startSlot + i < D3D11_COMMONSHADER_SAMPLER_SLOT_COUNT; ++i) {
      ID3D11SamplerState* sampler = samplers != nullptr ? samplers[i] : nullptr;
      g_record.current.samplerBound[startSlot + i] = sampler != nullptr;
      g_record.current.samplers[startSlot + i] =
          sampler != nullptr ? static_cast<RecordSampler*>(sampler)->Description() : D3D11_SAMPLER_DESC{};
    }
  }

  void STDMETHODCALLTYPE PSSetShaderResources(UINT startSlot, UINT count,
                                              ID3D11ShaderResourceView* const* views) override {
    Note("PSSetShaderResources " + std::to_string(startSlot) + " " + std::to_string(count));
    if (startSlot == 0 && count > 0) g_record.current.textureBound = views != nullptr && views[0] != nullptr;
  }

  void STDMETHODCALLTYPE VSSetConstantBuffers(UINT startSlot, UINT count, ID3D11Buffer* const* buffers) override {
    Note("VSSetConstantBuffers " + std::to_string(startSlot) + " " + std::to_string(count));
    BindConstants(0, startSlot, count, buffers);
  }

  void STDMETHODCALLTYPE PSSetConstantBuffers(UINT startSlot, UINT count, ID3D11Buffer* const* buffers) override {
    Note("PSSetConstantBuffers " + std::to_string(startSlot) + " " + std::to_string(count));
    BindConstants(1, startSlot, count, buffers);
  }

 private:
  void BindConstants(int stage, UINT startSlot, UINT count, ID3D11Buffer* const* buffers) {
    for (UINT i = 0; i < count && startSlot + i < kConstantSlots; ++i) {
      auto* buffer = static_cast<RecordBuffer*>(buffers != nullptr ? buffers[i] : nullptr);
      RecordBuffer*& slot = constantBuffers_[stage][startSlot + i];
      if (buffer != nullptr) buffer->AddRef();
      if (slot != nullptr) slot->Release();
      slot = buffer;
      g_record.constants[stage][startSlot + i] = buffer != nullptr ? buffer->bytes : std::vector<std::uint8_t>{};
    }
  }

  void RefreshConstants(RecordBuffer* buffer) {
    if (buffer == nullptr) return;
    for (int stage = 0; stage < 2; ++stage) {
      for (UINT slot = 0; slot < kConstantSlots; ++slot) {
        if (constantBuffers_[stage][slot] == buffer) g_record.constants[stage][slot] = buffer->bytes;
      }
    }
  }

  RecordBuffer* vertexBuffer_ = nullptr;
  UINT stride_ = 0;
  UINT offset_ = 0;
  RecordBuffer* constantBuffers_[2][kConstantSlots]{};
};

class RecordDevice final : public Counted<ID3D11Device> {
 public:
  explicit RecordDevice(D3D_FEATURE_LEVEL level) : level_(level) {}

  HRESULT STDMETHODCALLTYPE CreateBuffer(const D3D11_BUFFER_DESC* desc, const D3D11_SUBRESOURCE_DATA* initial,
                                         ID3D11Buffer** buffer) override {
    if (desc == nullptr || buffer == nullptr || desc->ByteWidth == 0) return E_INVALIDARG;
    *buffer = nullptr;
    if (g_options.failCreateBuffer) return E_OUTOFMEMORY;
    auto* made = new RecordBuffer(*desc);
    if (initial != nullptr && initial->pSysMem != nullptr)
      std::memcpy(made->bytes.data(), initial->pSysMem, desc->ByteWidth);
    *buffer = made;
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE CreateRasterizerState(const D3D11_RASTERIZER_DESC* desc,
                                                  ID3D11RasterizerState** state) override {
    return Make<RecordRasterizer>(desc, state);
  }
  HRESULT STDMETHODCALLTYPE CreateDepthStencilState(const D3D11_DEPTH_STENCIL_DESC* desc,
                                                    ID3D11DepthStencilState** state) override {
    return Make<RecordDepthStencil>(desc, state);
  }
  HRESULT STDMETHODCALLTYPE CreateBlendState(const D3D11_BLEND_DESC* desc, ID3D11BlendState** state) override {
    return Make<RecordBlend>(desc, state);
  }
  HRESULT STDMETHODCALLTYPE CreateSamplerState(const D3D11_SAMPLER_DESC* desc, ID3D11SamplerState** state) override {
    return Make<RecordSampler>(desc, state);
  }
  D3D_FEATURE_LEVEL STDMETHODCALLTYPE GetFeatureLevel() override { return level_; }

 private:
  template <class Object, class Desc, class Interface>
  static HRESULT Make(const Desc* desc, Interface** out) {
    if (desc == nullptr || out == nullptr) return E_INVALIDARG;
    *out = new Object(*desc);
    return S_OK;
  }

  D3D_FEATURE_LEVEL level_;
};

HRESULT WINAPI RecordCreateDevice(void*, D3D_DRIVER_TYPE, HMODULE, UINT, const D3D_FEATURE_LEVEL* levels,
                                  UINT levelCount, UINT, ID3D11Device** device, D3D_FEATURE_LEVEL* level,
                                  ID3D11DeviceContext** context) {
  if (device != nullptr) *device = nullptr;
  if (context != nullptr) *context = nullptr;
  if (g_options.failCreateDevice) return E_FAIL;
  // The device offers its one level when the caller accepts it (no list
  // accepts every level).
  if (levels != nullptr && levelCount > 0 &&
      std::find(levels, levels + levelCount, g_options.featureLevel) == levels + levelCount) {
    return E_INVALIDARG;
  }
  if (level != nullptr) *level = g_options.featureLevel;
  if (device != nullptr) *device = new RecordDevice(g_options.featureLevel);
  if (context != nullptr) *context = new RecordContext();
  return S_OK;
}

const ProcExport kExports[] = {
    {"D3D11CreateDevice", ToProc(&RecordCreateDevice), ProcTier::Emulated},
};

const ModuleDefinition kModule{u"d3d11.dll", kExports, std::size(kExports)};

}  // namespace

void Register(const Options& options) {
  g_options = options;
  g_record = Record{};
  RegisterModule(kModule);
}

void Unregister() { UnregisterModule(u"d3d11.dll"); }

Record& GetRecord() { return g_record; }

void Clear() {
  g_record.calls.clear();
  g_record.draws.clear();
}

}  // namespace standin::d3d11record
