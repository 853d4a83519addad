// The Direct3D 11 record device (standin/d3d11record.h): objects that keep
// what they are given, resources held in memory, and a context that copies
// the bound descriptions into its record as they are bound (so a state
// object released while bound cannot leave a dangling entry), copies the
// vertices of every draw and rasterises it into the bound render target.
//
// Bound views, buffers and shaders are held with a reference, as a device
// holds them, and let go on unbind, ClearState and the context's end, so
// reference counts return to zero when the caller releases what it made.
#include "standin/d3d11record.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>

#include "D3D11RecordInternal.h"
#include "standin/module.h"

namespace standin::d3d11record {

namespace detail {

// Emulates a Direct3D 11 device, its immediate context and their objects in memory, with this
// shared state behind them. Context methods check the calling thread, note a journal line and then
// change either the record or a resource's bytes. State descriptions and constant bytes are copied
// into the record, while views, buffers and shaders are held by reference until Raster gathers
// them for Rasterize. Two address maps lead from interface pointers back to the cores that hold
// the bytes. Register must run first, since it sets the options, the main thread and the shader
// functors.
Shared g_shared;

// The journal receives the keepJournal option with every line, so callers need no test of their
// own before they note a call.
void Note(const std::string& line) { g_shared.journal.Note(line, g_shared.options.keepJournal); }

// A draw bound a shader token nobody gave a body: the draw is not
// rasterised, and the token is noted and reported once.
void NoteUnboundToken(UINT stage, UINT group, UINT index) {
  // A linear search is enough because the list holds each stage, group and index once. Register
  // replaces the record, so a token is reported again after the next Register.
  std::vector<Record::Token>& seen = g_shared.record.unboundTokens;
  for (const Record::Token& t : seen) {
    if (t.stage == stage && t.group == group && t.index == index) return;
  }
  seen.push_back(Record::Token{stage, group, index});
  std::fprintf(stderr, "d3d11 record device: %s shader token %u:%u has no body; its draws are not drawn\n",
               stage == 0 ? "vertex" : "pixel", group, index);
}

// The main thread is the one that last called Register. A call from another thread is recorded and
// then carries on as usual, unless abortOffThread is set.
void Guard(const char* method) {
  if (std::this_thread::get_id() == g_shared.mainThread) return;
  {
    // The lock is taken only on this path, because several foreign threads may append at the same
    // moment. Its scope ends before the abort below.
    std::lock_guard<std::mutex> lock(g_shared.threadLock);
    g_shared.record.offThreadCalls.push_back(method);
  }
  if (g_shared.options.abortOffThread) {
    std::fprintf(stderr, "record device: %s called off the main thread\n", method);
    std::abort();
  }
}

// Numbers the creations from 1 and fails the one the options name. With failCreationAt at 3, the
// first two succeed, the third returns E_OUTOFMEMORY and the fourth succeeds again, because the
// count rises on the failed one too. Zero switches the fault off. Callers must return the error
// before they allocate anything.
HRESULT CountCreation() {
  const UINT n = ++g_shared.record.creations;
  if (g_shared.options.failCreationAt != 0 && n == g_shared.options.failCreationAt) return E_OUTOFMEMORY;
  return S_OK;
}

// Formats the options list as refused. Texture creation, view creation, CheckFormatSupport and
// QualityLevels all ask here, so a refused format is turned down consistently across them.
bool Refused(DXGI_FORMAT format) {
  const auto& list = g_shared.options.refusedFormats;
  return std::find(list.begin(), list.end(), format) != list.end();
}

// The four values are bytes per pixel, bytes per 4 x 4 block, whether it is a depth format and
// whether it can be a render target. Uncompressed formats have zero block bytes and compressed
// ones zero pixel bytes. A format with zero in both is unknown to the device, which is how the
// callers detect it.
FormatInfo Describe(DXGI_FORMAT format) {
  switch (format) {
    case DXGI_FORMAT_R32G32B32A32_FLOAT: return {16, 0, false, true};
    case DXGI_FORMAT_R16G16B16A16_FLOAT:
    case DXGI_FORMAT_R16G16B16A16_UNORM:
    case DXGI_FORMAT_R32G32_FLOAT: return {8, 0, false, true};
    case DXGI_FORMAT_R8G8B8A8_UNORM:
    case DXGI_FORMAT_B8G8R8A8_UNORM:
    case DXGI_FORMAT_B8G8R8X8_UNORM:
    case DXGI_FORMAT_R16G16_FLOAT:
    case DXGI_FORMAT_R16G16_UNORM:
    case DXGI_FORMAT_R32_FLOAT: return {4, 0, false, true};
    // The typeless formats are marked neither depth nor renderable. DepthCapable names those that
    // may still back a depth texture, and ViewFormatFits decides how they may be viewed.
    case DXGI_FORMAT_R32_TYPELESS:
    case DXGI_FORMAT_R24G8_TYPELESS:
    case DXGI_FORMAT_R24_UNORM_X8_TYPELESS: return {4, 0, false, false};
    case DXGI_FORMAT_D32_FLOAT:
    case DXGI_FORMAT_D24_UNORM_S8_UINT: return {4, 0, true, false};
    case DXGI_FORMAT_R8G8_UNORM:
    case DXGI_FORMAT_R16_FLOAT:
    case DXGI_FORMAT_R16_UNORM:
    case DXGI_FORMAT_B5G6R5_UNORM:
    case DXGI_FORMAT_B5G5R5A1_UNORM:
    case DXGI_FORMAT_B4G4R4A4_UNORM: return {2, 0, false, true};
    case DXGI_FORMAT_R16_TYPELESS: return {2, 0, false, false};
    case DXGI_FORMAT_D16_UNORM: return {2, 0, true, false};
    case DXGI_FORMAT_R8_UNORM:
    case DXGI_FORMAT_A8_UNORM: return {1, 0, false, true};
    // Pixel bytes are zero for block formats, so code that walks single texels tests for that and
    // leaves them out, while the copy paths switch to whole blocks.
    case DXGI_FORMAT_BC1_UNORM: return {0, 8, false, false};
    case DXGI_FORMAT_BC2_UNORM:
    case DXGI_FORMAT_BC3_UNORM: return {0, 16, false, false};
    default: return {};
  }
}

namespace {
// Held inside a function so that the map exists from its first use, whatever order static objects
// are set up in. The entries do not own the cores, which are members of the tracked objects.
std::unordered_map<const void*, ResourceCore*>& Resources() {
  static std::unordered_map<const void*, ResourceCore*> map;
  return map;
}
std::unordered_map<const void*, ViewCore*>& Views() {
  static std::unordered_map<const void*, ViewCore*> map;
  return map;
}
}  // namespace

// Looks the pointer up by address without dereferencing it. A null pointer, a resource of another
// implementation or one already destroyed therefore gives null, and callers must test for that.
ResourceCore* Core(ID3D11Resource* resource) {
  auto it = Resources().find(resource);
  return it == Resources().end() ? nullptr : it->second;
}

const ViewCore* View(const void* view) {
  auto it = Views().find(view);
  return it == Views().end() ? nullptr : it->second;
}

// The core must stay at this address until ForgetResource runs. The resource classes ensure it by
// tracking their own member in the constructor and forgetting it in the destructor.
void TrackResource(ID3D11Resource* self, ResourceCore* core) {
  core->self = self;
  Resources()[self] = core;
}
void ForgetResource(ID3D11Resource* self) { Resources().erase(self); }
void TrackView(const void* self, ViewCore* core) { Views()[self] = core; }
void ForgetView(const void* self) { Views().erase(self); }

// Sizes one subresource of `width` x `height` x `depth` pixels.
std::uint64_t SurfaceBytes(DXGI_FORMAT format, UINT width, UINT height, UINT depth, UINT samples) {
  // Works in 64 bits so that a huge description cannot wrap round and slip under the size limit.
  // It must agree with the layout MakeSurface builds. A 10 x 10 BC1 surface has 3 blocks a row, so
  // 24 bytes, and 3 block rows, which makes 72 bytes.
  const FormatInfo info = Describe(format);
  const std::uint64_t row = info.blockBytes != 0 ? ((static_cast<std::uint64_t>(width) + 3) / 4) * info.blockBytes
                                                 : static_cast<std::uint64_t>(width) * info.pixelBytes;
  const std::uint64_t rows = info.blockBytes != 0 ? (static_cast<std::uint64_t>(height) + 3) / 4 : height;
  return row * rows * depth * samples;
}

// Builds a tightly packed, zeroed surface. For block formats `rows` counts block rows, not pixel
// rows: a 5 x 5 BC3 surface has a row pitch of 2 x 16 = 32, 2 rows and a depth pitch of 64. The
// pitches are 32-bit, so the texture creators check TotalBytes before they come here.
Surface MakeSurface(DXGI_FORMAT format, UINT width, UINT height, UINT depth, UINT samples) {
  const FormatInfo info = Describe(format);
  Surface s;
  s.width = width;
  s.height = height;
  s.depth = depth;
  s.samples = samples;
  if (info.blockBytes != 0) {
    s.rowPitch = ((width + 3) / 4) * info.blockBytes;
    s.rows = (height + 3) / 4;
  } else {
    s.rowPitch = width * info.pixelBytes;
    s.rows = height;
  }
  s.depthPitch = s.rowPitch * s.rows;
  // Each sample takes a whole run of depthPitch x depth bytes, one run after another, so sample 0
  // alone looks like a single-sampled surface.
  s.bytes.assign(static_cast<std::size_t>(s.depthPitch) * depth * samples, 0);
  return s;
}

}  // namespace detail

using namespace detail;

namespace {
// Counts the live objects. Counted raises it on construction and lowers it on destruction,
// LiveAdjust moves it from outside this namespace, and LiveObjects reports it. Register does not
// reset it.
std::atomic<long> g_live{0};
}  // namespace

void detail::LiveAdjust(long delta) { g_live += delta; }

namespace {

// Reference counting shared by every object of the device.
template <class Interface>
class Counted : public Interface {
 public:
  // A new object already carries one reference, which belongs to whoever created it. Creation
  // methods therefore hand the pointer out without a further AddRef.
  Counted() { ++g_live; }
  // The output is cleared before the lookup, so a failed query leaves null in it. IUnknown is
  // answered here for every object, and other interfaces are left to the class's Query, which must
  // add the reference itself.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    if (iid == IID_IUnknown) {
      this->AddRef();
      *object = static_cast<IUnknown*>(this);
      return S_OK;
    }
    return Query(iid, object);
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    // The new count is kept in a local because the object may be gone after the delete, and
    // reading the member for the return value would then touch freed memory.
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }

 protected:
  virtual ~Counted() { --g_live; }
  // Classes that answer no interface beyond IUnknown keep this default. An override must set the
  // output and hand over one reference when it returns S_OK.
  virtual HRESULT Query(REFIID, void**) { return E_NOINTERFACE; }

 private:
  std::atomic<ULONG> references_{1};
};

// Rebinds a slot that owns a reference. The new object gains its reference before the old one
// loses its own: if both are the same object and the slot holds the last reference, the reverse
// order would destroy it just before it is stored. Passing null simply unbinds.
template <class T>
void Hold(T*& slot, T* object) {
  if (object != nullptr) object->AddRef();
  if (slot != nullptr) slot->Release();
  slot = object;
}

// ---- Resources -------------------------------------------------------------

class RecordBuffer final : public Counted<ID3D11Buffer> {
 public:
  // A buffer is kept as one subresource with a single row of ByteWidth bytes. Map,
  // UpdateSubresource and the copies can then find its bytes the same way as a texture's, with box
  // coordinates along x counting bytes.
  explicit RecordBuffer(const D3D11_BUFFER_DESC& desc) : desc_(desc) {
    core_.dimension = D3D11_RESOURCE_DIMENSION_BUFFER;
    core_.usage = desc.Usage;
    core_.bindFlags = desc.BindFlags;
    core_.cpuAccess = desc.CPUAccessFlags;
    core_.miscFlags = desc.MiscFlags;
    Surface s;
    s.width = desc.ByteWidth;
    s.height = 1;
    s.rowPitch = desc.ByteWidth;
    s.rows = 1;
    s.depthPitch = desc.ByteWidth;
    s.bytes.assign(desc.ByteWidth, 0);
    core_.subresources.push_back(std::move(s));
    TrackResource(this, &core_);
  }
  ~RecordBuffer() override { ForgetResource(this); }
  void STDMETHODCALLTYPE GetType(UINT* dimension) override { *dimension = D3D11_RESOURCE_DIMENSION_BUFFER; }
  void STDMETHODCALLTYPE GetDesc(D3D11_BUFFER_DESC* desc) override { *desc = desc_; }
  RecordBytes& bytes() { return core_.subresources[0].bytes; }
  // Draw asks this so that it takes no vertices from a buffer that is still mapped.
  bool mapped() const { return core_.subresources[0].mapped; }

 private:
  D3D11_BUFFER_DESC desc_;
  ResourceCore core_;
};

// The device holds every resource in memory, so it refuses one larger than
// this rather than let a damaged size ask for gigabytes.
constexpr std::uint64_t kMaxResourceBytes = 256ull << 20;

// Adds up the mip chain of one slice and multiplies by the slices. A 4 x 4 texture of 4-byte
// pixels with 3 mips needs 64 + 16 + 4 = 84 bytes, and 504 with six slices. Sides stop shrinking
// at 1, as they do in BuildSurfaces.
std::uint64_t TotalBytes(DXGI_FORMAT format, UINT width, UINT height, UINT depth, UINT mips, UINT slices,
                         UINT samples) {
  std::uint64_t total = 0;
  for (UINT mip = 0; mip < mips; ++mip) {
    total += SurfaceBytes(format, std::max(1u, width >> mip), std::max(1u, height >> mip),
                          std::max(1u, depth >> mip), samples);
  }
  return total * slices;
}

// Counts the levels down to 1 x 1 x 1 by halving the largest side, rounding down. For 10 the sides
// run 10, 5, 2, 1, which gives 4 levels.
UINT FullChain(UINT width, UINT height, UINT depth) {
  UINT levels = 1;
  UINT largest = std::max({width, height, depth});
  while (largest > 1) {
    largest /= 2;
    ++levels;
  }
  return levels;
}

// Appends all mips of slice 0, then all of slice 1 and so on, which makes a subresource's index
// mip + slice x mipLevels. ForEachViewSurface and the callers' subresource numbers rely on that
// order. The core's format, mip count, array size and sample count must be set beforehand.
void BuildSurfaces(ResourceCore& core, UINT width, UINT height, UINT depth) {
  for (UINT slice = 0; slice < core.arraySize; ++slice) {
    for (UINT mip = 0; mip < core.mipLevels; ++mip) {
      core.subresources.push_back(MakeSurface(core.format, std::max(1u, width >> mip), std::max(1u, height >> mip),
                                              std::max(1u, depth >> mip), core.samples));
    }
  }
}

// Copies caller rows at `pitch` into a surface's rows.
void FillSurface(Surface& s, const D3D11_SUBRESOURCE_DATA& data) {
  // Without data the surface keeps the zeros MakeSurface gave it.
  if (data.pSysMem == nullptr) return;
  const auto* from = static_cast<const std::uint8_t*>(data.pSysMem);
  // A zero pitch is taken as tightly packed. The slice pitch falls back on the row pitch just
  // chosen, so padded rows are still stepped over correctly when only the slice pitch is missing.
  const UINT rowPitch = data.SysMemPitch != 0 ? data.SysMemPitch : s.rowPitch;
  const UINT slicePitch = data.SysMemSlicePitch != 0 ? data.SysMemSlicePitch : rowPitch * s.rows;
  for (UINT z = 0; z < s.depth; ++z) {
    for (UINT row = 0; row < s.rows; ++row) {
      // Copies the surface's own pitch, not the caller's, so padding at the end of the caller's
      // rows never enters the surface.
      std::memcpy(s.bytes.data() + static_cast<std::size_t>(z) * s.depthPitch + static_cast<std::size_t>(row) * s.rowPitch,
                  from + static_cast<std::size_t>(z) * slicePitch + static_cast<std::size_t>(row) * rowPitch, s.rowPitch);
    }
  }
}

template <class Interface, class Desc, UINT Dimension>
class RecordTexture final : public Counted<Interface> {
 public:
  // The core is moved into the member first and only then tracked, so the map holds the address
  // that lasts as long as the texture.
  RecordTexture(const Desc& desc, ResourceCore core) : desc_(desc), core_(std::move(core)) {
    TrackResource(this, &core_);
  }
  ~RecordTexture() override { ForgetResource(this); }
  void STDMETHODCALLTYPE GetType(UINT* dimension) override { *dimension = Dimension; }
  void STDMETHODCALLTYPE GetDesc(Desc* desc) override { *desc = desc_; }
  ResourceCore& core() { return core_; }

 protected:
  HRESULT Query(REFIID iid, void** object) override {
    // Answers the common resource interface and the one texture interface that matches this
    // instantiation's dimension, so a 2-D texture refuses to be queried as a 3-D one.
    if (iid == IID_ID3D11Resource || (Dimension == D3D11_RESOURCE_DIMENSION_TEXTURE2D && iid == IID_ID3D11Texture2D) ||
        (Dimension == D3D11_RESOURCE_DIMENSION_TEXTURE3D && iid == IID_ID3D11Texture3D)) {
      this->AddRef();
      *object = static_cast<Interface*>(this);
      return S_OK;
    }
    return E_NOINTERFACE;
  }

 private:
  Desc desc_;
  ResourceCore core_;
};

using RecordTexture2D = RecordTexture<ID3D11Texture2D, D3D11_TEXTURE2D_DESC, D3D11_RESOURCE_DIMENSION_TEXTURE2D>;
using RecordTexture3D = RecordTexture<ID3D11Texture3D, D3D11_TEXTURE3D_DESC, D3D11_RESOURCE_DIMENSION_TEXTURE3D>;

// ---- Views -----------------------------------------------------------------

template <class Interface, class Desc>
class RecordView final : public Counted<Interface> {
 public:
  // The view keeps its resource alive with a reference. That also keeps the core pointer inside
  // ViewCore valid, because that core is a member of the resource.
  RecordView(ID3D11Resource* resource, const Desc& desc, ViewCore core)
      : resource_(resource), desc_(desc), core_(core) {
    resource_->AddRef();
    // The map's key is an untyped address, so it is taken from the interface pointer, the same
    // pointer callers later pass in for the lookup.
    TrackView(static_cast<Interface*>(this), &core_);
  }
  ~RecordView() override {
    // The view leaves the map before it lets the resource go, as that release may destroy the
    // resource its core points to.
    ForgetView(static_cast<Interface*>(this));
    resource_->Release();
  }
  void STDMETHODCALLTYPE GetResource(ID3D11Resource** resource) override {
    resource_->AddRef();
    *resource = resource_;
  }
  void STDMETHODCALLTYPE GetDesc(Desc* desc) override { *desc = desc_; }

 private:
  ID3D11Resource* resource_;
  Desc desc_;
  ViewCore core_;
};

using RecordShaderView = RecordView<ID3D11ShaderResourceView, D3D11_SHADER_RESOURCE_VIEW_DESC>;
using RecordTargetView = RecordView<ID3D11RenderTargetView, D3D11_RENDER_TARGET_VIEW_DESC>;
using RecordDepthView = RecordView<ID3D11DepthStencilView, D3D11_DEPTH_STENCIL_VIEW_DESC>;

// ---- State objects, shaders, layouts ---------------------------------------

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

template <class Interface>
class RecordShader final : public Counted<Interface> {
 public:
  // A shader is just its token's group and index. The functor is looked up anew at each draw, so
  // the object does not depend on which functors were registered when it was created.
  RecordShader(UINT group, UINT index) : group(group), index(index) {}
  const UINT group;
  const UINT index;
};

class RecordLayout final : public Counted<ID3D11InputLayout> {
 public:
  // Keeps its own copies of the semantic names, so the caller's strings need not outlive the call.
  // A null name becomes an empty one.
  RecordLayout(const D3D11_INPUT_ELEMENT_DESC* elements, UINT count) {
    for (UINT i = 0; i < count; ++i) {
      names.emplace_back(elements[i].SemanticName != nullptr ? elements[i].SemanticName : "");
      this->elements.push_back(elements[i]);
    }
    // The pointers are set in a second pass because the vector of names may move its strings while
    // it grows, which would leave pointers taken in the first loop dangling.
    for (UINT i = 0; i < count; ++i) this->elements[i].SemanticName = names[i].c_str();
  }
  std::vector<std::string> names;
  std::vector<D3D11_INPUT_ELEMENT_DESC> elements;
};

// Bounds the constant-buffer slots of each stage. Bindings beyond it are left out without an
// error.
constexpr UINT kConstantSlots = 14;
// One bound serves both samplers and textures, so texture slots past the last sampler slot are not
// tracked.
constexpr UINT kSlots = D3D11_COMMONSHADER_SAMPLER_SLOT_COUNT;

// ---- Context ---------------------------------------------------------------

class RecordContext final : public Counted<ID3D11DeviceContext> {
 public:
  ~RecordContext() override { ReleaseBindings(); }

  // Hands out a pointer straight into the surface's bytes, so writes land at once and Unmap has
  // nothing to copy back. The old contents stay visible even under WRITE_DISCARD. A subresource
  // that is already mapped is refused until it is unmapped.
  HRESULT STDMETHODCALLTYPE Map(ID3D11Resource* resource, UINT subresource, UINT mapType, UINT,
                                D3D11_MAPPED_SUBRESOURCE* mapped) override {
    Guard("Map");
    Note("Map " + std::to_string(mapType));
    ResourceCore* core = Core(resource);
    if (core == nullptr || mapped == nullptr || subresource >= core->subresources.size()) return E_INVALIDARG;
    Surface& s = core->subresources[subresource];
    if (s.mapped || !MapAllowed(*core, mapType)) return E_INVALIDARG;
    s.mapped = true;
    s.mapType = mapType;
    mapped->pData = s.bytes.data();
    mapped->RowPitch = s.rowPitch;
    mapped->DepthPitch = s.depthPitch;
    return S_OK;
  }

  void STDMETHODCALLTYPE Unmap(ID3D11Resource* resource, UINT subresource) override {
    Guard("Unmap");
    Note("Unmap");
    ResourceCore* core = Core(resource);
    if (core == nullptr || subresource >= core->subresources.size()) return;
    // The constants in the record are copies made when the buffer was bound. Whatever the caller
    // wrote through the mapped pointer reaches them only through the refresh that follows.
    core->subresources[subresource].mapped = false;
    RefreshConstants(resource);
  }

  void STDMETHODCALLTYPE UpdateSubresource(ID3D11Resource* resource, UINT subresource, const void* boxArgument,
                                           const void* data, UINT rowPitch, UINT depthPitch) override {
    Guard("UpdateSubresource");
    Note("UpdateSubresource");
    ResourceCore* core = Core(resource);
    // The device refuses updates of resources the CPU owns or that are
    // read-only or multisampled, and does nothing.
    if (core == nullptr || data == nullptr || subresource >= core->subresources.size() ||
        core->usage == D3D11_USAGE_DYNAMIC || core->usage == D3D11_USAGE_IMMUTABLE || core->samples > 1 ||
        (core->bindFlags & D3D11_BIND_DEPTH_STENCIL) != 0) {
      return;
    }
    Surface& s = core->subresources[subresource];
    const auto* box = static_cast<const D3D11_BOX*>(boxArgument);
    // A null box stands for the whole subresource. Giving it real bounds lets the checks and the
    // copy below treat both cases alike.
    D3D11_BOX whole{0, 0, 0, s.width, s.height, s.depth};
    if (box == nullptr) box = &whole;
    // An empty or inverted box and one that reaches past the surface are dropped whole, not
    // clipped. The copies below rely on this to stay inside the surface.
    if (box->left >= box->right || box->top >= box->bottom || box->front >= box->back || box->right > s.width ||
        box->bottom > s.height || box->back > s.depth) {
      return;
    }
    if (core->dimension == D3D11_RESOURCE_DIMENSION_BUFFER) {
      // For a buffer the box's left and right edges are byte positions, and the pitches play no
      // part.
      std::memcpy(s.bytes.data() + box->left, data, box->right - box->left);
    } else {
      CopyBox(s, *box, static_cast<const std::uint8_t*>(data), core->format, rowPitch, depthPitch);
    }
    RefreshConstants(resource);
  }

  void STDMETHODCALLTYPE IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY topology) override {
    Guard("IASetPrimitiveTopology");
    Note("IASetPrimitiveTopology " + std::to_string(topology));
    g_shared.record.current.topology = topology;
  }

  void STDMETHODCALLTYPE IASetVertexBuffers(UINT startSlot, UINT count, ID3D11Buffer* const* buffers,
                                            const UINT* strides, const UINT* offsets) override {
    Guard("IASetVertexBuffers");
    Note("IASetVertexBuffers " + std::to_string(startSlot) + " " + std::to_string(count));
    // Only vertex buffer slot 0 feeds the draws. A call that starts at another slot is noted in
    // the journal and changes nothing.
    if (startSlot != 0 || count == 0) return;
    // A null buffer or one from another implementation casts to null, which unbinds the slot and
    // drops its reference.
    auto* buffer = dynamic_cast<RecordBuffer*>(buffers != nullptr ? buffers[0] : nullptr);
    Hold(vertexBuffer_, buffer);
    stride_ = strides != nullptr ? strides[0] : 0;
    offset_ = offsets != nullptr ? offsets[0] : 0;
  }

  void STDMETHODCALLTYPE Draw(UINT vertexCount, UINT startVertex) override {
    Guard("Draw");
    Note("Draw " + std::to_string(vertexCount) + " " + std::to_string(startVertex));
    RecordedDraw draw;
    // The bound state is copied into the draw, so later state changes do not alter what was
    // recorded for it.
    draw.state = g_shared.record.current;
    draw.stride = stride_;
    draw.vertexCount = vertexCount;
    // With no buffer, or with one still mapped, the draw carries no vertex bytes. It is still
    // passed to Raster, counted and handed to the journal.
    if (vertexBuffer_ != nullptr && !vertexBuffer_->mapped()) {
      // Only the bytes the buffer really holds: a draw past its end reads
      // nothing there, as a device would read zeros.
      const RecordBytes& bytes = vertexBuffer_->bytes();
      // With offset 16, stride 24 and start vertex 2 the read begins at byte 64. Three vertices
      // want 72 bytes, and a buffer of 100 bytes has only 36 of them to give. The arithmetic is
      // widened to size_t before multiplying.
      const std::size_t begin = static_cast<std::size_t>(offset_) + static_cast<std::size_t>(startVertex) * stride_;
      const std::size_t want = static_cast<std::size_t>(vertexCount) * stride_;
      draw.vertices = g_shared.journal.VertexBytes(want);
      // Tested before the subtraction below, which is unsigned and would wrap to a huge length if
      // the start lay past the buffer's end.
      if (begin < bytes.size()) {
        const std::size_t have = std::min(want, bytes.size() - begin);
        std::memcpy(draw.vertices.data(), bytes.data() + begin, have);
      }
    }
    // Rasterising comes before the journal takes the draw, because the draw is moved into the
    // journal and is empty afterwards.
    Raster(draw);
    ++g_shared.record.drawCount;
    g_shared.journal.Add(std::move(draw), g_shared.options.keepJournal);
  }

  void STDMETHODCALLTYPE RSSetState(ID3D11RasterizerState* state) override {
    Guard("RSSetState");
    Note("RSSetState");
    auto* known = dynamic_cast<RecordRasterizer*>(state);
    // An unbound state leaves a zeroed description, which is not the platform's default state.
    // Readers must look at the bound flag first, as Raster does for the scissor switch.
    g_shared.record.current.rasterizerBound = known != nullptr;
    g_shared.record.current.rasterizer = known != nullptr ? known->Description() : D3D11_RASTERIZER_DESC{};
  }

  void STDMETHODCALLTYPE RSSetViewports(UINT count, const D3D11_VIEWPORT* viewports) override {
    Guard("RSSetViewports");
    Note("RSSetViewports " + std::to_string(count));
    // The whole count is recorded, but only the first viewport is kept, and an empty set gives a
    // zeroed one.
    g_shared.record.current.viewportCount = count;
    g_shared.record.current.viewport = count > 0 && viewports != nullptr ? viewports[0] : D3D11_VIEWPORT{};
  }

  void STDMETHODCALLTYPE OMSetBlendState(ID3D11BlendState* state, const FLOAT* factor, UINT) override {
    Guard("OMSetBlendState");
    Note("OMSetBlendState");
    auto* known = dynamic_cast<RecordBlend*>(state);
    g_shared.record.current.blendBound = known != nullptr;
    g_shared.record.current.blend = known != nullptr ? known->Description() : D3D11_BLEND_DESC{};
    // A null factor means 1 in all four channels, as Direct3D defines it. The factor stays in the
    // context and reaches the rasteriser through Raster, not through the recorded state.
    for (int i = 0; i < 4; ++i) blendFactor_[i] = factor != nullptr ? factor[i] : 1.0f;
  }

  void STDMETHODCALLTYPE OMSetDepthStencilState(ID3D11DepthStencilState* state, UINT reference) override {
    Guard("OMSetDepthStencilState");
    Note("OMSetDepthStencilState");
    // The reference value is recorded even when no state object comes with it, since it is a
    // separate argument of the call.
    g_shared.record.current.stencilRef = reference;
    auto* known = dynamic_cast<RecordDepthStencil*>(state);
    g_shared.record.current.depthStencilBound = known != nullptr;
    g_shared.record.current.depthStencil = known != nullptr ? known->Description() : D3D11_DEPTH_STENCIL_DESC{};
  }

  void STDMETHODCALLTYPE OMSetRenderTargets(UINT count, ID3D11RenderTargetView* const* views,
                                            ID3D11DepthStencilView* depthView) override {
    Guard("OMSetRenderTargets");
    Note("OMSetRenderTargets " + std::to_string(count) + " " +
         ViewName(count > 0 && views != nullptr ? views[0] : nullptr) + " " + ViewName(depthView));
    // The count is recorded as given, though only the first target is ever drawn into.
    g_shared.record.current.renderTargetCount = count;
    ID3D11RenderTargetView* first = count > 0 && views != nullptr ? views[0] : nullptr;
    // A view this device did not make is stored as null, because Raster needs the ViewCore behind
    // a target. A draw then sees no target at all.
    Hold(renderTarget_, View(first) != nullptr ? first : nullptr);
    Hold(depthTarget_, View(depthView) != nullptr ? depthView : nullptr);
  }

  void STDMETHODCALLTYPE PSSetSamplers(UINT startSlot, UINT count, ID3D11SamplerState* const* samplers) override {
    Guard("PSSetSamplers");
    Note("PSSetSamplers " + std::to_string(startSlot) + " " + std::to_string(count));
    // Slots past the end are cut off: with kSlots at 16, a start of 14 and a count of 4 reaches
    // slots 14 and 15 only. A null array unbinds each slot in the range.
    for (UINT i = 0; i < count && startSlot + i < kSlots; ++i) {
      auto* sampler = dynamic_cast<RecordSampler*>(samplers != nullptr ? samplers[i] : nullptr);
      g_shared.record.current.samplerBound[startSlot + i] = sampler != nullptr;
      g_shared.record.current.samplers[startSlot + i] =
          sampler != nullptr ? sampler->Description() : D3D11_SAMPLER_DESC{};
    }
  }

  void STDMETHODCALLTYPE PSSetShaderResources(UINT startSlot, UINT count,
                                              ID3D11ShaderResourceView* const* views) override {
    Guard("PSSetShaderResources");
    std::string line = "PSSetShaderResources " + std::to_string(startSlot) + " " + std::to_string(count);
    for (UINT i = 0; i < count && views != nullptr; ++i) line += " " + ViewName(views[i]);
    Note(line);
    // This flag reports what the caller passed for slot 0, before the loop below keeps only views
    // of this device.
    if (startSlot == 0 && count > 0) g_shared.record.current.textureBound = views != nullptr && views[0] != nullptr;
    for (UINT i = 0; i < count && startSlot + i < kSlots; ++i) {
      ID3D11ShaderResourceView* view = views != nullptr ? views[i] : nullptr;
      Hold(textures_[startSlot + i], View(view) != nullptr ? view : nullptr);
    }
  }

  void STDMETHODCALLTYPE VSSetConstantBuffers(UINT startSlot, UINT count, ID3D11Buffer* const* buffers) override {
    Guard("VSSetConstantBuffers");
    Note("VSSetConstantBuffers " + std::to_string(startSlot) + " " + std::to_string(count));
    BindConstants(0, startSlot, count, buffers);
  }

  void STDMETHODCALLTYPE PSSetConstantBuffers(UINT startSlot, UINT count, ID3D11Buffer* const* buffers) override {
    Guard("PSSetConstantBuffers");
    Note("PSSetConstantBuffers " + std::to_string(startSlot) + " " + std::to_string(count));
    BindConstants(1, startSlot, count, buffers);
  }

  void STDMETHODCALLTYPE ClearRenderTargetView(ID3D11RenderTargetView* view, const FLOAT color[4]) override {
    Guard("ClearRenderTargetView");
    char text[96];
    std::snprintf(text, sizeof(text), "ClearRenderTargetView %g %g %g %g", color[0], color[1], color[2], color[3]);
    Note(text);
    const ViewCore* v = View(view);
    if (v == nullptr) return;
    Color c{color[0], color[1], color[2], color[3]};
    const UINT bytes = Describe(v->format).pixelBytes;
    const bool keepsBits = v->format == DXGI_FORMAT_D24_UNORM_S8_UINT || v->format == DXGI_FORMAT_R24G8_TYPELESS ||
                           v->format == DXGI_FORMAT_R24_UNORM_X8_TYPELESS;
    // Three cases go texel by texel: formats whose texel has bits StoreTexel may keep, formats
    // with no pixel size, and texels too large for the 16-byte pattern below.
    if (keepsBits || bytes == 0 || bytes > 16) {
      ForEachViewPixel(*v, [&](std::uint8_t* texel) { StoreTexel(v->format, texel, c); });
      return;
    }
    // Every other format's texel is the colour's alone (no bits of the old
    // one stay): it is encoded once and copied over the view, doubling the
    // copied run each time, instead of being encoded again per pixel.
    std::uint8_t pattern[16] = {};
    StoreTexel(v->format, pattern, c);
    // A surface's bytes hold all its depth slices and samples, so one pass over them clears every
    // one of these.
    ForEachViewSurface(*v, [&](Surface& s) {
      const std::size_t total = s.bytes.size() / bytes * bytes;
      if (total == 0) return;
      std::uint8_t* p = s.bytes.data();
      std::memcpy(p, pattern, bytes);
      // The filled part is the source of the next copy. For 4-byte texels in a 64-byte surface the
      // filled length goes 4, 8, 16, 32, 64 in four copies. The length never exceeds what is
      // already filled, so source and target do not overlap and memcpy is allowed.
      for (std::size_t filled = bytes; filled < total;) {
        const std::size_t n = std::min(filled, total - filled);
        std::memcpy(p + filled, p, n);
        filled += n;
      }
    });
  }

  void STDMETHODCALLTYPE ClearDepthStencilView(ID3D11DepthStencilView* view, UINT flags, FLOAT depth,
                                               BYTE stencil) override {
    Guard("ClearDepthStencilView");
    Note("ClearDepthStencilView " + std::to_string(flags) + " " + std::to_string(depth) + " " +
         std::to_string(stencil));
    const ViewCore* v = View(view);
    if (v == nullptr) return;
    // Depth and stencil have separate flags, so either can be cleared alone. For the 24-bit depth
    // format the stencil value is the texel's fourth byte and is written after the depth, so the
    // depth store cannot overwrite it.
    ForEachViewPixel(*v, [&](std::uint8_t* texel) {
      if ((flags & D3D11_CLEAR_DEPTH) != 0) {
        StoreTexel(v->format, texel, Color{depth, 0, 0, 0});
      }
      if ((flags & D3D11_CLEAR_STENCIL) != 0 && v->format == DXGI_FORMAT_D24_UNORM_S8_UINT) texel[3] = stencil;
    });
  }

  void STDMETHODCALLTYPE CopyResource(ID3D11Resource* destination, ID3D11Resource* source) override {
    Guard("CopyResource");
    Note("CopyResource");
    ResourceCore* to = Core(destination);
    ResourceCore* from = Core(source);
    // The device copies only between different resources of one kind, size
    // and layout into a resource it may write; otherwise nothing happens.
    if (to == nullptr || from == nullptr || to == from || to->dimension != from->dimension ||
        to->usage == D3D11_USAGE_IMMUTABLE || to->subresources.size() != from->subresources.size() ||
        to->samples != from->samples || Describe(to->format).pixelBytes != Describe(from->format).pixelBytes ||
        Describe(to->format).blockBytes != Describe(from->format).blockBytes) {
      Note("CopyResource refused");
      return;
    }
    // All sizes are compared before any bytes move, so a refused copy leaves the destination
    // wholly unchanged and not half written.
    for (std::size_t i = 0; i < to->subresources.size(); ++i) {
      if (to->subresources[i].bytes.size() != from->subresources[i].bytes.size()) {
        Note("CopyResource refused");
        return;
      }
    }
    // Only the bytes are replaced. The destination keeps its own format and pitches, which works
    // because both sides have the same sizes.
    for (std::size_t i = 0; i < to->subresources.size(); ++i) to->subresources[i].bytes = from->subresources[i].bytes;
    RefreshConstants(destination);
  }

  void STDMETHODCALLTYPE CopySubresourceRegion(ID3D11Resource* destination, UINT destinationSubresource, UINT x,
                                               UINT y, UINT z, ID3D11Resource* source, UINT sourceSubresource,
                                               const D3D11_BOX* box) override {
    Guard("CopySubresourceRegion");
    Note("CopySubresourceRegion " + std::to_string(destinationSubresource) + " " + std::to_string(x) + " " +
         std::to_string(y) + " " + std::to_string(z) + " " + std::to_string(sourceSubresource));
    ResourceCore* to = Core(destination);
    ResourceCore* from = Core(source);
    if (to == nullptr || from == nullptr || destinationSubresource >= to->subresources.size() ||
        sourceSubresource >= from->subresources.size() || to->usage == D3D11_USAGE_IMMUTABLE ||
        to->samples != from->samples || Describe(to->format).pixelBytes != Describe(from->format).pixelBytes ||
        Describe(to->format).blockBytes != Describe(from->format).blockBytes) {
      Note("CopySubresourceRegion refused");
      return;
    }
    Surface& d = to->subresources[destinationSubresource];
    Surface& s = from->subresources[sourceSubresource];
    // A null box takes the whole source subresource, and it must then fit into the destination at
    // the given corner like any other box.
    D3D11_BOX whole{0, 0, 0, s.width, s.height, s.depth};
    const D3D11_BOX b = box != nullptr ? *box : whole;
    // Empty or outside boxes copy nothing, as the device does.
    if (b.left >= b.right || b.top >= b.bottom || b.front >= b.back || b.right > s.width || b.bottom > s.height ||
        b.back > s.depth || x + (b.right - b.left) > d.width || y + (b.bottom - b.top) > d.height ||
        z + (b.back - b.front) > d.depth) {
      Note("CopySubresourceRegion refused");
      return;
    }
    const FormatInfo info = Describe(from->format);
    if (to->dimension == D3D11_RESOURCE_DIMENSION_BUFFER) {
      // For buffers x and the box edges count bytes. Source and destination may be the same buffer
      // with overlapping ranges, which memmove allows.
      std::memmove(d.bytes.data() + x, s.bytes.data() + b.left, b.right - b.left);
      RefreshConstants(destination);
      return;
    }
    // Block formats are copied in whole 4 x 4 blocks, with sizes rounded up and positions rounded
    // down to blocks. Copying an 8 x 8 area of BC1 to x = 4 moves 2 rows of 16 bytes and begins 8
    // bytes into the destination row.
    const UINT unit = info.blockBytes != 0 ? 4 : 1;
    const UINT unitBytes = info.blockBytes != 0 ? info.blockBytes : info.pixelBytes;
    const UINT rowBytes = ((b.right - b.left + unit - 1) / unit) * unitBytes;
    const UINT rows = (b.bottom - b.top + unit - 1) / unit;
    // Both sides have the same number of samples, as checked above, so each sample's plane is
    // copied to its counterpart.
    for (UINT sample = 0; sample < s.samples; ++sample) {
      for (UINT k = 0; k < b.back - b.front; ++k) {
        for (UINT row = 0; row < rows; ++row) {
          const std::uint8_t* src = s.Sample(sample) + static_cast<std::size_t>(b.front + k) * s.depthPitch +
                                    static_cast<std::size_t>(b.top / unit + row) * s.rowPitch +
                                    (b.left / unit) * unitBytes;
          std::uint8_t* dst = d.Sample(sample) + static_cast<std::size_t>(z + k) * d.depthPitch +
                              static_cast<std::size_t>(y / unit + row) * d.rowPitch + (x / unit) * unitBytes;
          std::memmove(dst, src, rowBytes);
        }
      }
    }
  }

  void STDMETHODCALLTYPE ResolveSubresource(ID3D11Resource* destination, UINT destinationSubresource,
                                            ID3D11Resource* source, UINT sourceSubresource,
                                            DXGI_FORMAT format) override {
    Guard("ResolveSubresource");
    Note("ResolveSubresource " + std::to_string(destinationSubresource) + " " + std::to_string(sourceSubresource) +
         " " + std::to_string(format));
    ResourceCore* to = Core(destination);
    ResourceCore* from = Core(source);
    // Only a multisampled source resolves, into a single-sampled
    // destination of the same size and format; anything else is refused
    // and leaves the destination alone.
    if (to == nullptr || from == nullptr || from->samples <= 1 || to->samples != 1 ||
        destinationSubresource >= to->subresources.size() || sourceSubresource >= from->subresources.size() ||
        from->format != format || to->format != format || !Describe(format).renderable) {
      Note("ResolveSubresource refused");
      return;
    }
    Surface& d = to->subresources[destinationSubresource];
    Surface& s = from->subresources[sourceSubresource];
    // Checked after the subresource numbers are known to be valid, because the sizes compared are
    // those of the chosen mips, not of the whole textures.
    if (d.width != s.width || d.height != s.height) {
      Note("ResolveSubresource refused");
      return;
    }
    const UINT bytes = Describe(format).pixelBytes;
    for (UINT y = 0; y < s.height; ++y) {
      for (UINT x = 0; x < s.width; ++x) {
        Color sum;
        // The offset is counted within one sample's plane, so the same value finds this pixel in
        // each of them.
        const std::size_t at = static_cast<std::size_t>(y) * s.rowPitch + static_cast<std::size_t>(x) * bytes;
        for (UINT sample = 0; sample < s.samples; ++sample) {
          const Color c = LoadTexel(format, s.Sample(sample) + at);
          sum.r += c.r;
          sum.g += c.g;
          sum.b += c.b;
          sum.a += c.a;
        }
        // The result is the plain average of the samples in each channel: with four samples whose
        // red is 1, 1, 0 and 0, the resolved red is 0.5.
        const float n = static_cast<float>(s.samples);
        StoreTexel(format, d.bytes.data() + static_cast<std::size_t>(y) * d.rowPitch + static_cast<std::size_t>(x) * bytes,
                   Color{sum.r / n, sum.g / n, sum.b / n, sum.a / n});
      }
    }
  }

  void STDMETHODCALLTYPE RSSetScissorRects(UINT count, const D3D11_RECT* rects) override {
    Guard("RSSetScissorRects");
    Note("RSSetScissorRects " + std::to_string(count));
    // Only the first rectangle is kept. It takes effect at a draw only when the bound rasteriser
    // state enables the scissor.
    scissor_ = count > 0 && rects != nullptr ? rects[0] : D3D11_RECT{};
  }

  void STDMETHODCALLTYPE VSSetShader(ID3D11VertexShader* shader, void* const*, UINT) override {
    Guard("VSSetShader");
    auto* known = dynamic_cast<RecordShader<ID3D11VertexShader>*>(shader);
    Note("VSSetShader " + (known != nullptr ? std::to_string(known->group) + " " + std::to_string(known->index)
                                            : std::string("null")));
    // A null shader or one from another implementation leaves the slot empty, and Raster then
    // falls back on token 0:0.
    Hold(vertexShader_, known);
  }

  void STDMETHODCALLTYPE PSSetShader(ID3D11PixelShader* shader, void* const*, UINT) override {
    Guard("PSSetShader");
    auto* known = dynamic_cast<RecordShader<ID3D11PixelShader>*>(shader);
    Note("PSSetShader " + (known != nullptr ? std::to_string(known->group) + " " + std::to_string(known->index)
                                            : std::string("null")));
    Hold(pixelShader_, known);
  }

  // Geometry shaders are noted in the journal but not kept, so binding one changes nothing in how
  // the draws are rasterised.
  void STDMETHODCALLTYPE GSSetShader(ID3D11GeometryShader* shader, void* const*, UINT) override {
    Guard("GSSetShader");
    Note(std::string("GSSetShader ") + (shader != nullptr ? "set" : "null"));
  }

  void STDMETHODCALLTYPE IASetInputLayout(ID3D11InputLayout* layout) override {
    Guard("IASetInputLayout");
    Note("IASetInputLayout");
    Hold(layout_, dynamic_cast<RecordLayout*>(layout));
  }

  void STDMETHODCALLTYPE IASetIndexBuffer(ID3D11Buffer* buffer, DXGI_FORMAT format, UINT offset) override {
    Guard("IASetIndexBuffer");
    Note("IASetIndexBuffer " + std::to_string(format) + " " + std::to_string(offset));
    Hold(indexBuffer_, dynamic_cast<RecordBuffer*>(buffer));
    // The format and offset are kept as given and read only by DrawIndexed, which treats any
    // format other than R16_UINT as 32-bit indices.
    indexFormat_ = format;
    indexOffset_ = offset;
  }

  void STDMETHODCALLTYPE DrawIndexed(UINT indexCount, UINT startIndex, INT baseVertex) override {
    Guard("DrawIndexed");
    Note("DrawIndexed " + std::to_string(indexCount) + " " + std::to_string(startIndex) + " " +
         std::to_string(baseVertex));
    // Expanded into a plain draw of the indexed vertices.
    RecordedDraw draw;
    draw.state = g_shared.record.current;
    draw.stride = stride_;
    draw.vertexCount = indexCount;
    // Space for one full vertex per index, so a vertex used by several indices is copied several
    // times and the rasteriser needs no knowledge of indices.
    draw.vertices = g_shared.journal.VertexBytes(static_cast<std::size_t>(indexCount) * stride_);
    if (indexBuffer_ != nullptr && vertexBuffer_ != nullptr) {
      const RecordBytes& indices = indexBuffer_->bytes();
      const RecordBytes& vertices = vertexBuffer_->bytes();
      const UINT indexBytes = indexFormat_ == DXGI_FORMAT_R16_UINT ? 2 : 4;
      for (UINT i = 0; i < indexCount; ++i) {
        const std::size_t at = indexOffset_ + static_cast<std::size_t>(startIndex + i) * indexBytes;
        // Later indices lie further on, so the first one past the buffer's end finishes the loop.
        if (at + indexBytes > indices.size()) break;
        // Must start at zero, because a 16-bit index fills only its two low bytes.
        std::uint32_t index = 0;
        std::memcpy(&index, indices.data() + at, indexBytes);
        // Signed 64-bit arithmetic, since the base may be negative: index 2 with base -3 gives -1,
        // which the test below skips. The loop goes on after a skip, so the following vertices
        // keep their positions in the draw.
        const std::int64_t vertex = static_cast<std::int64_t>(index) + baseVertex;
        const std::size_t from = offset_ + static_cast<std::size_t>(vertex) * stride_;
        if (vertex < 0 || from + stride_ > vertices.size()) continue;
        std::memcpy(draw.vertices.data() + static_cast<std::size_t>(i) * stride_, vertices.data() + from, stride_);
      }
    }
    Raster(draw);
    ++g_shared.record.drawCount;
    g_shared.journal.Add(std::move(draw), g_shared.options.keepJournal);
  }

  void STDMETHODCALLTYPE ClearState() override {
    Guard("ClearState");
    Note("ClearState");
    // Lets go of the context's references and resets its own scissor and blend factor. The lines
    // after it clear the copies in the record, which are kept apart from the bindings. The journal
    // and the draw count stay.
    ReleaseBindings();
    g_shared.record.current = BoundState{};
    for (auto& stage : g_shared.record.constants) {
      for (auto& slot : stage) slot.clear();
    }
  }

  // Draws are rasterised before Draw and DrawIndexed return, so nothing is ever waiting to be
  // flushed.
  void STDMETHODCALLTYPE Flush() override {
    Guard("Flush");
    Note("Flush");
  }

  // No record shader exists for these stages; only clearing them is noted.
  void STDMETHODCALLTYPE HSSetShader(ID3D11HullShader* shader, void* const*, UINT) override {
    Guard("HSSetShader");
    Note(std::string("HSSetShader ") + (shader != nullptr ? "set" : "null"));
  }
  void STDMETHODCALLTYPE DSSetShader(ID3D11DomainShader* shader, void* const*, UINT) override {
    Guard("DSSetShader");
    Note(std::string("DSSetShader ") + (shader != nullptr ? "set" : "null"));
  }
  void STDMETHODCALLTYPE CSSetShader(ID3D11ComputeShader* shader, void* const*, UINT) override {
    Guard("CSSetShader");
    Note(std::string("CSSetShader ") + (shader != nullptr ? "set" : "null"));
  }

 private:
  // "view N" for a record view, "null", or "other" for a view the record
  // device did not make.
  static std::string ViewName(const void* view) {
    if (view == nullptr) return "null";
    const ViewCore* core = View(view);
    return core != nullptr ? "view " + std::to_string(core->serial) : "other";
  }

  // Dynamic resources may be mapped with WRITE_DISCARD, and buffers also with WRITE_NO_OVERWRITE.
  // Staging resources need the CPU access that matches the map type, so one made for reading only
  // refuses READ_WRITE. Default and immutable resources cannot be mapped.
  static bool MapAllowed(const ResourceCore& core, UINT mapType) {
    switch (core.usage) {
      case D3D11_USAGE_DYNAMIC:
        return mapType == D3D11_MAP_WRITE_DISCARD ||
               (mapType == D3D11_MAP_WRITE_NO_OVERWRITE && core.dimension == D3D11_RESOURCE_DIMENSION_BUFFER);
      case D3D11_USAGE_STAGING: {
        const bool read = (core.cpuAccess & D3D11_CPU_ACCESS_READ) != 0;
        const bool write = (core.cpuAccess & D3D11_CPU_ACCESS_WRITE) != 0;
        return (mapType == D3D11_MAP_READ && read) || (mapType == D3D11_MAP_WRITE && write) ||
               (mapType == D3D11_MAP_READ_WRITE && read && write);
      }
      default: return false;
    }
  }

  // The caller's data begins at the box's corner, not at the subresource's. Sizes are in whole
  // blocks for block formats: a BC3 box 8 wide and 8 high takes 2 rows of 32 bytes. The caller
  // must already have checked the box against the surface.
  static void CopyBox(Surface& s, const D3D11_BOX& box, const std::uint8_t* data, DXGI_FORMAT format, UINT rowPitch,
                      UINT depthPitch) {
    const FormatInfo info = Describe(format);
    const UINT unit = info.blockBytes != 0 ? 4 : 1;
    const UINT unitBytes = info.blockBytes != 0 ? info.blockBytes : info.pixelBytes;
    const UINT rowBytes = ((box.right - box.left + unit - 1) / unit) * unitBytes;
    const UINT rows = (box.bottom - box.top + unit - 1) / unit;
    // Zero pitches mean tightly packed data. The row pitch is settled first, because the default
    // depth pitch is worked out from it.
    if (rowPitch == 0) rowPitch = rowBytes;
    if (depthPitch == 0) depthPitch = rowPitch * rows;
    for (UINT k = 0; k < box.back - box.front; ++k) {
      for (UINT row = 0; row < rows; ++row) {
        std::memcpy(s.bytes.data() + static_cast<std::size_t>(box.front + k) * s.depthPitch +
                        static_cast<std::size_t>(box.top / unit + row) * s.rowPitch + (box.left / unit) * unitBytes,
                    data + static_cast<std::size_t>(k) * depthPitch + static_cast<std::size_t>(row) * rowPitch,
                    rowBytes);
      }
    }
  }

  // Visits the view's first mip in each of its slices. With 4 mips in the resource, mip 1 of slice
  // 2 is subresource 1 + 2 x 4 = 9. Target and depth views cover a single mip, so nothing below
  // the first is missed for them.
  template <class Visit>
  static void ForEachViewSurface(const ViewCore& v, Visit visit) {
    ResourceCore& core = *v.resource;
    for (UINT slice = v.firstSlice; slice < v.firstSlice + v.sliceCount; ++slice) {
      const UINT index = v.firstMip + slice * core.mipLevels;
      if (index >= core.subresources.size()) continue;
      visit(core.subresources[index]);
    }
  }

  // Steps through the raw bytes one texel at a time, which covers all depth slices and samples. It
  // can do so without regard to rows because surfaces are tightly packed. Formats without a pixel
  // size are left alone.
  template <class Visit>
  static void ForEachViewPixel(const ViewCore& v, Visit visit) {
    const UINT bytes = Describe(v.format).pixelBytes;
    if (bytes == 0) return;
    ForEachViewSurface(v, [&](Surface& s) {
      for (std::size_t at = 0; at + bytes <= s.bytes.size(); at += bytes) visit(s.bytes.data() + at);
    });
  }

  // Stage 0 is the vertex stage and 1 the pixel stage, here and in the record. Binding does two
  // things: it holds the buffer, so later writes can be matched to it, and it copies the bytes to
  // where the functors read their constants. Unbinding empties that copy.
  void BindConstants(int stage, UINT startSlot, UINT count, ID3D11Buffer* const* buffers) {
    for (UINT i = 0; i < count && startSlot + i < kConstantSlots; ++i) {
      auto* buffer = dynamic_cast<RecordBuffer*>(buffers != nullptr ? buffers[i] : nullptr);
      RecordBuffer*& slot = constantBuffers_[stage][startSlot + i];
      Hold(slot, buffer);
      std::vector<std::uint8_t>& constants = g_shared.record.constants[stage][startSlot + i];
      if (buffer != nullptr) {
        constants.assign(buffer->bytes().begin(), buffer->bytes().end());
      } else {
        constants.clear();
      }
    }
  }

  // Brings the record's copies up to date after a buffer's bytes change, and must follow every
  // write the context makes. It goes through all slots of both stages because one buffer may be
  // bound in several. Textures fall out at the cast.
  void RefreshConstants(ID3D11Resource* resource) {
    auto* buffer = dynamic_cast<RecordBuffer*>(resource);
    if (buffer == nullptr) return;
    for (int stage = 0; stage < 2; ++stage) {
      for (UINT slot = 0; slot < kConstantSlots; ++slot) {
        if (constantBuffers_[stage][slot] == buffer) g_shared.record.constants[stage][slot].assign(buffer->bytes().begin(), buffer->bytes().end());
      }
    }
  }

  void Raster(const RecordedDraw& draw) {
    // Without a target nothing is rasterised and missing shader bodies are not reported, but the
    // callers still count and record the draw.
    if (renderTarget_ == nullptr) return;
    DrawTarget target;
    target.renderTarget = View(renderTarget_);
    target.depth = depthTarget_ != nullptr ? View(depthTarget_) : nullptr;
    for (UINT i = 0; i < kSlots; ++i) target.textures[i] = textures_[i] != nullptr ? View(textures_[i]) : nullptr;
    // With no rasteriser state bound the scissor is off, as in the platform's default state.
    target.scissorEnable = draw.state.rasterizerBound && draw.state.rasterizer.ScissorEnable;
    target.scissor = scissor_;
    std::memcpy(target.blendFactor, blendFactor_, sizeof(blendFactor_));
    if (layout_ != nullptr) {
      target.layout = layout_->elements.data();
      target.layoutCount = static_cast<UINT>(layout_->elements.size());
    }
    // Looks up the functor by the bound shader's token. With no shader bound, token 0:0 supplies
    // the body.
    target.vertexShader = vertexShader_ != nullptr ? FindVertexFunctor(vertexShader_->group, vertexShader_->index)
                                                   : FindVertexFunctor(0, 0);
    target.pixelShader = pixelShader_ != nullptr ? FindPixelFunctor(pixelShader_->group, pixelShader_->index)
                                                 : FindPixelFunctor(0, 0);
    // Both stages are noted before the return below, so a draw that lacks both bodies reports both
    // tokens at once.
    if (target.vertexShader == nullptr) NoteUnboundToken(0, vertexShader_->group, vertexShader_->index);
    if (target.pixelShader == nullptr) NoteUnboundToken(1, pixelShader_->group, pixelShader_->index);
    if (target.vertexShader == nullptr || target.pixelShader == nullptr) return;
    // The functors read the record's copies of the constants, with index 1 for the pixel stage and
    // 0 for the vertex stage, as BindConstants fills them.
    target.pixelConstants = g_shared.record.constants[1];
    target.vertexConstants = g_shared.record.constants[0];
    Rasterize(draw, target);
  }

  void ReleaseBindings() {
    // The template argument is spelled out because a bare nullptr gives the compiler no type to
    // deduce it from. Hold leaves each slot null, so running this again, as the destructor does
    // after a ClearState, releases nothing twice.
    Hold<RecordBuffer>(vertexBuffer_, nullptr);
    Hold<RecordBuffer>(indexBuffer_, nullptr);
    for (auto& stage : constantBuffers_) {
      for (RecordBuffer*& buffer : stage) Hold<RecordBuffer>(buffer, nullptr);
    }
    for (ID3D11ShaderResourceView*& view : textures_) Hold<ID3D11ShaderResourceView>(view, nullptr);
    Hold<ID3D11RenderTargetView>(renderTarget_, nullptr);
    Hold<ID3D11DepthStencilView>(depthTarget_, nullptr);
    Hold<RecordShader<ID3D11VertexShader>>(vertexShader_, nullptr);
    Hold<RecordShader<ID3D11PixelShader>>(pixelShader_, nullptr);
    Hold<RecordLayout>(layout_, nullptr);
    scissor_ = D3D11_RECT{};
    for (float& f : blendFactor_) f = 1.0f;
  }

  RecordBuffer* vertexBuffer_ = nullptr;
  UINT stride_ = 0;
  UINT offset_ = 0;
  RecordBuffer* indexBuffer_ = nullptr;
  DXGI_FORMAT indexFormat_ = DXGI_FORMAT_UNKNOWN;
  UINT indexOffset_ = 0;
  // Indexed by stage, then slot, in step with the record's constants. Each non-null entry owns a
  // reference.
  RecordBuffer* constantBuffers_[2][kConstantSlots]{};
  // These entries own references and hold only views of this device, so View finds a core for each
  // one that is not null.
  ID3D11ShaderResourceView* textures_[kSlots]{};
  ID3D11RenderTargetView* renderTarget_ = nullptr;
  ID3D11DepthStencilView* depthTarget_ = nullptr;
  RecordShader<ID3D11VertexShader>* vertexShader_ = nullptr;
  RecordShader<ID3D11PixelShader>* pixelShader_ = nullptr;
  RecordLayout* layout_ = nullptr;
  D3D11_RECT scissor_{};
  FLOAT blendFactor_[4] = {1, 1, 1, 1};
};

// ---- Device ----------------------------------------------------------------

class RecordDevice final : public Counted<ID3D11Device> {
 public:
  // The device holds its own reference to the context, so GetImmediateContext works even after the
  // caller has released the context it was given.
  RecordDevice(D3D_FEATURE_LEVEL level, RecordContext* context) : level_(level), context_(context) {
    context_->AddRef();
  }
  ~RecordDevice() override { context_->Release(); }

  HRESULT STDMETHODCALLTYPE CreateBuffer(const D3D11_BUFFER_DESC* desc, const D3D11_SUBRESOURCE_DATA* initial,
                                         ID3D11Buffer** buffer) override {
    Guard("CreateBuffer");
    if (desc == nullptr || buffer == nullptr || desc->ByteWidth == 0) return E_INVALIDARG;
    *buffer = nullptr;
    if (g_shared.options.failCreateBuffer) return E_OUTOFMEMORY;
    if (HRESULT fault = CountCreation(); FAILED(fault)) return fault;
    // An immutable buffer can never be written later, so it is refused without initial data.
    if (desc->Usage == D3D11_USAGE_IMMUTABLE && (initial == nullptr || initial->pSysMem == nullptr)) {
      return E_INVALIDARG;
    }
    if (desc->ByteWidth > kMaxResourceBytes) return E_OUTOFMEMORY;
    auto* made = new RecordBuffer(*desc);
    // Copies exactly ByteWidth bytes, so the caller's block must be at least that long. Without
    // initial data the buffer stays zeroed.
    if (initial != nullptr && initial->pSysMem != nullptr)
      std::memcpy(made->bytes().data(), initial->pSysMem, desc->ByteWidth);
    *buffer = made;
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE CreateRasterizerState(const D3D11_RASTERIZER_DESC* desc,
                                                  ID3D11RasterizerState** state) override {
    Guard("CreateRasterizerState");
    return Make<RecordRasterizer>(desc, state);
  }
  HRESULT STDMETHODCALLTYPE CreateDepthStencilState(const D3D11_DEPTH_STENCIL_DESC* desc,
                                                    ID3D11DepthStencilState** state) override {
    Guard("CreateDepthStencilState");
    return Make<RecordDepthStencil>(desc, state);
  }
  HRESULT STDMETHODCALLTYPE CreateBlendState(const D3D11_BLEND_DESC* desc, ID3D11BlendState** state) override {
    Guard("CreateBlendState");
    return Make<RecordBlend>(desc, state);
  }
  HRESULT STDMETHODCALLTYPE CreateSamplerState(const D3D11_SAMPLER_DESC* desc, ID3D11SamplerState** state) override {
    Guard("CreateSamplerState");
    return Make<RecordSampler>(desc, state);
  }
  D3D_FEATURE_LEVEL STDMETHODCALLTYPE GetFeatureLevel() override { return level_; }

  HRESULT STDMETHODCALLTYPE CreateTexture2D(const D3D11_TEXTURE2D_DESC* desc, const D3D11_SUBRESOURCE_DATA* initial,
                                            ID3D11Texture2D** texture) override {
    Guard("CreateTexture2D");
    if (desc == nullptr) return E_INVALIDARG;
    if (texture != nullptr) *texture = nullptr;
    const UINT samples = desc->SampleDesc.Count;
    const bool cube = (desc->MiscFlags & D3D11_RESOURCE_MISC_TEXTURECUBE) != 0;
    // Zero mip levels asks for the full chain. The real number is worked out here because the
    // checks, the size and the kept description all need it.
    UINT mips = desc->MipLevels == 0 ? FullChain(desc->Width, desc->Height, 1) : desc->MipLevels;
    // Beyond the shape itself, multisampled textures need one mip, a quality below the number of
    // levels and no staging use. Cubes need square faces in multiples of six, dynamic textures a
    // single subresource, and immutable ones their data. With one quality level, only quality 0 is
    // accepted.
    if (!TextureShapeValid(desc->Format, desc->Width, desc->Height, 1, 16384, mips, desc->Usage, desc->BindFlags,
                           desc->CPUAccessFlags) ||
        desc->ArraySize == 0 || desc->ArraySize > 2048 || samples == 0 ||
        (samples > 1 && (mips != 1 || QualityLevels(desc->Format, samples) <= desc->SampleDesc.Quality ||
                         desc->Usage == D3D11_USAGE_STAGING)) ||
        (cube && (desc->ArraySize % 6 != 0 || desc->Width != desc->Height)) ||
        (desc->Usage == D3D11_USAGE_DYNAMIC && (mips != 1 || desc->ArraySize != 1)) ||
        (desc->Usage == D3D11_USAGE_IMMUTABLE && (initial == nullptr || initial->pSysMem == nullptr))) {
      return E_INVALIDARG;
    }
    // A null output only validates the description, as the device does.
    if (texture == nullptr) return S_FALSE;
    // The total is checked before anything is built, because BuildSurfaces allocates every
    // subresource in full.
    if (TotalBytes(desc->Format, desc->Width, desc->Height, 1, mips, desc->ArraySize, samples) > kMaxResourceBytes) {
      return E_OUTOFMEMORY;
    }
    if (HRESULT fault = CountCreation(); FAILED(fault)) return fault;
    ResourceCore core;
    core.dimension = D3D11_RESOURCE_DIMENSION_TEXTURE2D;
    core.format = desc->Format;
    core.usage = desc->Usage;
    core.bindFlags = desc->BindFlags;
    core.cpuAccess = desc->CPUAccessFlags;
    core.miscFlags = desc->MiscFlags;
    core.mipLevels = mips;
    core.arraySize = desc->ArraySize;
    core.samples = samples;
    BuildSurfaces(core, desc->Width, desc->Height, 1);
    if (initial != nullptr) {
      // The caller must give one entry per subresource, in mip-then-slice order. Multisampled
      // textures take no initial data, and for them the loop does not run.
      for (std::size_t i = 0; i < core.subresources.size() && samples == 1; ++i) FillSurface(core.subresources[i], initial[i]);
    }
    D3D11_TEXTURE2D_DESC kept = *desc;
    // GetDesc then reports the actual number of levels and not the zero the caller may have
    // passed.
    kept.MipLevels = mips;
    *texture = new RecordTexture2D(kept, std::move(core));
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE CreateTexture3D(const D3D11_TEXTURE3D_DESC* desc, const D3D11_SUBRESOURCE_DATA* initial,
                                            ID3D11Texture3D** texture) override {
    Guard("CreateTexture3D");
    if (desc == nullptr) return E_INVALIDARG;
    if (texture != nullptr) *texture = nullptr;
    // Depth counts towards the chain here: a 4 x 4 x 16 texture has 5 levels, set by its depth.
    UINT mips = desc->MipLevels == 0 ? FullChain(desc->Width, desc->Height, desc->Depth) : desc->MipLevels;
    if (!TextureShapeValid(desc->Format, desc->Width, desc->Height, desc->Depth, 2048, mips, desc->Usage,
                           desc->BindFlags, desc->CPUAccessFlags) ||
        (desc->Usage == D3D11_USAGE_IMMUTABLE && (initial == nullptr || initial->pSysMem == nullptr))) {
      return E_INVALIDARG;
    }
    if (texture == nullptr) return S_FALSE;
    if (TotalBytes(desc->Format, desc->Width, desc->Height, desc->Depth, mips, 1, 1) > kMaxResourceBytes) {
      return E_OUTOFMEMORY;
    }
    if (HRESULT fault = CountCreation(); FAILED(fault)) return fault;
    ResourceCore core;
    core.dimension = D3D11_RESOURCE_DIMENSION_TEXTURE3D;
    core.format = desc->Format;
    core.usage = desc->Usage;
    core.bindFlags = desc->BindFlags;
    core.cpuAccess = desc->CPUAccessFlags;
    core.miscFlags = desc->MiscFlags;
    core.mipLevels = mips;
    BuildSurfaces(core, desc->Width, desc->Height, desc->Depth);
    if (initial != nullptr) {
      // One entry is expected per mip, and each may hold several depth slices, which FillSurface
      // steps through by the slice pitch.
      for (std::size_t i = 0; i < core.subresources.size(); ++i) FillSurface(core.subresources[i], initial[i]);
    }
    D3D11_TEXTURE3D_DESC kept = *desc;
    kept.MipLevels = mips;
    *texture = new RecordTexture3D(kept, std::move(core));
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE CreateShaderResourceView(ID3D11Resource* resource,
                                                     const D3D11_SHADER_RESOURCE_VIEW_DESC* desc,
                                                     ID3D11ShaderResourceView** view) override {
    Guard("CreateShaderResourceView");
    // The last argument tells MakeView that a shader view may span several mips. Target and depth
    // views pass false and always cover one.
    return MakeView<RecordShaderView>(resource, desc, view, D3D11_BIND_SHADER_RESOURCE, true);
  }
  HRESULT STDMETHODCALLTYPE CreateRenderTargetView(ID3D11Resource* resource, const D3D11_RENDER_TARGET_VIEW_DESC* desc,
                                                   ID3D11RenderTargetView** view) override {
    Guard("CreateRenderTargetView");
    return MakeView<RecordTargetView>(resource, desc, view, D3D11_BIND_RENDER_TARGET, false);
  }
  HRESULT STDMETHODCALLTYPE CreateDepthStencilView(ID3D11Resource* resource, const D3D11_DEPTH_STENCIL_VIEW_DESC* desc,
                                                   ID3D11DepthStencilView** view) override {
    Guard("CreateDepthStencilView");
    return MakeView<RecordDepthView>(resource, desc, view, D3D11_BIND_DEPTH_STENCIL, false);
  }

  HRESULT STDMETHODCALLTYPE CreateVertexShader(const void* code, SIZE_T size, void*,
                                               ID3D11VertexShader** shader) override {
    Guard("CreateVertexShader");
    // The first argument is the stage the token must carry: 0 for vertex, 1 for pixel and 2 for
    // geometry shaders.
    return MakeShader<ID3D11VertexShader>(0, code, size, shader);
  }
  HRESULT STDMETHODCALLTYPE CreatePixelShader(const void* code, SIZE_T size, void*,
                                              ID3D11PixelShader** shader) override {
    Guard("CreatePixelShader");
    return MakeShader<ID3D11PixelShader>(1, code, size, shader);
  }
  HRESULT STDMETHODCALLTYPE CreateGeometryShader(const void* code, SIZE_T size, void*,
                                                 ID3D11GeometryShader** shader) override {
    Guard("CreateGeometryShader");
    return MakeShader<ID3D11GeometryShader>(2, code, size, shader);
  }

  HRESULT STDMETHODCALLTYPE CreateInputLayout(const D3D11_INPUT_ELEMENT_DESC* elements, UINT count, const void* code,
                                              SIZE_T size, ID3D11InputLayout** layout) override {
    Guard("CreateInputLayout");
    UINT stage = 0, group = 0, index = 0;
    // The code must be a vertex shader's token, but the elements are not compared with what that
    // shader reads. At most 32 elements are accepted.
    if (elements == nullptr || count == 0 || count > 32 || layout == nullptr ||
        !ParseShaderToken(code, size, &stage, &group, &index) || stage != 0) {
      return E_INVALIDARG;
    }
    *layout = nullptr;
    if (HRESULT fault = CountCreation(); FAILED(fault)) return fault;
    *layout = new RecordLayout(elements, count);
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE CheckFormatSupport(DXGI_FORMAT format, UINT* support) override {
    Guard("CheckFormatSupport");
    if (support == nullptr) return E_INVALIDARG;
    *support = 0;
    const FormatInfo info = Describe(format);
    // The support bits are already zero at this point, so an unknown or refused format yields both
    // the error and an empty mask.
    if (Refused(format) || (info.pixelBytes == 0 && info.blockBytes == 0)) return E_FAIL;
    UINT bits = D3D11_FORMAT_SUPPORT_TEXTURE2D | D3D11_FORMAT_SUPPORT_MIP | D3D11_FORMAT_SUPPORT_CPU_LOCKABLE;
    // Depth formats get no sampling bits, in line with TextureShapeValid, which refuses them for
    // shader resources. Block and typeless formats are sampled but not rendered to.
    if (!info.depth) {
      bits |= D3D11_FORMAT_SUPPORT_TEXTURE3D | D3D11_FORMAT_SUPPORT_TEXTURECUBE | D3D11_FORMAT_SUPPORT_SHADER_SAMPLE;
    }
    if (info.renderable) {
      bits |= D3D11_FORMAT_SUPPORT_RENDER_TARGET | D3D11_FORMAT_SUPPORT_BLENDABLE |
              D3D11_FORMAT_SUPPORT_MULTISAMPLE_RENDERTARGET | D3D11_FORMAT_SUPPORT_MULTISAMPLE_RESOLVE;
    }
    if (info.depth) bits |= D3D11_FORMAT_SUPPORT_DEPTH_STENCIL | D3D11_FORMAT_SUPPORT_MULTISAMPLE_RENDERTARGET;
    *support = bits;
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE CheckMultisampleQualityLevels(DXGI_FORMAT format, UINT sampleCount,
                                                          UINT* levels) override {
    Guard("CheckMultisampleQualityLevels");
    if (levels == nullptr) return E_INVALIDARG;
    *levels = 0;
    // A count outside 1 to 32 is an error, while a count in range that the device lacks succeeds
    // with zero levels. Three samples, for example, return S_OK and 0.
    if (sampleCount == 0 || sampleCount > 32) return E_FAIL;
    *levels = QualityLevels(format, sampleCount);
    return S_OK;
  }

  void STDMETHODCALLTYPE GetImmediateContext(ID3D11DeviceContext** context) override {
    context_->AddRef();
    *context = context_;
  }

 protected:
  HRESULT Query(REFIID iid, void** object) override;

 private:
  // The depth formats and the typeless formats a depth texture is made in.
  static bool DepthCapable(DXGI_FORMAT format) {
    return Describe(format).depth || format == DXGI_FORMAT_R32_TYPELESS || format == DXGI_FORMAT_R24G8_TYPELESS ||
           format == DXGI_FORMAT_R16_TYPELESS;
  }

  // Gives the number of quality levels, so valid qualities run from 0 to one less, and 0 means the
  // count is not offered. Formats that are neither renderable nor fit for depth have no
  // multisampling.
  static UINT QualityLevels(DXGI_FORMAT format, UINT samples) {
    const FormatInfo info = Describe(format);
    if (Refused(format) || !(info.renderable || DepthCapable(format))) {
      return samples == 1 && info.pixelBytes != 0 ? 1 : 0;
    }
    if (samples == 1) return 1;
    // A power of two shares no bit with the number below it: 4 & 3 is 0, but 6 & 5 is 4, so six
    // samples are refused. The options set the upper limit.
    if ((samples & (samples - 1)) != 0 || samples > g_shared.options.maxSampleCount) return 0;
    return g_shared.options.qualityLevels;
  }

  // Checks the rules common to 2-D and 3-D textures and leaves those on arrays, samples, cubes and
  // initial data to the callers. The limit is the longest side allowed. The mip count must already
  // be resolved, since zero would pass the chain test.
  static bool TextureShapeValid(DXGI_FORMAT format, UINT width, UINT height, UINT depth, UINT limit, UINT mips,
                                UINT usage, UINT bind, UINT cpu) {
    const FormatInfo info = Describe(format);
    if ((info.pixelBytes == 0 && info.blockBytes == 0) || Refused(format)) return false;
    if (width == 0 || height == 0 || depth == 0 || width > limit || height > limit || depth > limit) return false;
    if (mips > FullChain(width, height, depth)) return false;
    // Staging textures cannot be bound to the pipeline, dynamic ones must be writable by the CPU,
    // and default and immutable ones may have no CPU access at all. These rules match what
    // MapAllowed later permits.
    if (usage == D3D11_USAGE_STAGING && bind != 0) return false;
    if (usage == D3D11_USAGE_DYNAMIC && (cpu & D3D11_CPU_ACCESS_WRITE) == 0) return false;
    if ((usage == D3D11_USAGE_DEFAULT || usage == D3D11_USAGE_IMMUTABLE) && cpu != 0) return false;
    if ((bind & D3D11_BIND_RENDER_TARGET) != 0 && !info.renderable) return false;
    // A depth format is for depth views only: shaders read the depth of a
    // texture made in the family's typeless format.
    if ((bind & (D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_RENDER_TARGET)) != 0 && info.depth) return false;
    if ((bind & D3D11_BIND_DEPTH_STENCIL) != 0 && !DepthCapable(format)) return false;
    return true;
  }

  // Shared by the four state objects, which differ only in their description type. The description
  // is copied into the object, so the caller may discard its own after the call.
  template <class Object, class Desc, class Interface>
  static HRESULT Make(const Desc* desc, Interface** out) {
    if (desc == nullptr || out == nullptr) return E_INVALIDARG;
    *out = nullptr;
    if (HRESULT fault = CountCreation(); FAILED(fault)) return fault;
    *out = new Object(*desc);
    return S_OK;
  }

  // A depth texture made typeless is drawn into through its depth format
  // and read by shaders through its colour format, each of its own family
  // only; a depth texture of a depth format has no view but its depth view,
  // and no other texture takes a view of a depth family's format.
  static bool ViewFormatFits(DXGI_FORMAT resource, DXGI_FORMAT view, UINT bind) {
    struct Family {
      DXGI_FORMAT typeless, depth, read;
    };
    static constexpr Family kFamilies[] = {
        {DXGI_FORMAT_R24G8_TYPELESS, DXGI_FORMAT_D24_UNORM_S8_UINT, DXGI_FORMAT_R24_UNORM_X8_TYPELESS},
        {DXGI_FORMAT_R32_TYPELESS, DXGI_FORMAT_D32_FLOAT, DXGI_FORMAT_R32_FLOAT},
        {DXGI_FORMAT_R16_TYPELESS, DXGI_FORMAT_D16_UNORM, DXGI_FORMAT_R16_UNORM},
    };
    const bool depthView = bind == D3D11_BIND_DEPTH_STENCIL;
    for (const Family& f : kFamilies) {
      // An R24G8 typeless texture takes a depth view only as D24_UNORM_S8_UINT and a shader view
      // only as R24_UNORM_X8_TYPELESS.
      if (resource == f.typeless) return view == (depthView ? f.depth : f.read);
      if (resource == f.depth) return depthView && view == f.depth;
    }
    // From here on the resource belongs to no depth family. Of the three read formats only the R24
    // one is refused, since R32_FLOAT and R16_UNORM are ordinary colour formats as well.
    for (const Family& f : kFamilies) {
      if (view == f.typeless || view == f.depth || view == DXGI_FORMAT_R24_UNORM_X8_TYPELESS) return false;
    }
    return true;
  }

  // Turns a view description into the mip and slice range the device works with. It starts from
  // the whole resource, narrows that by the description if there is one, and checks the result in
  // one place at the end. A wrong bind flag or a buffer is refused at the start.
  template <class Object, class Desc, class Interface>
  static HRESULT MakeView(ID3D11Resource* resource, const Desc* desc, Interface** out, UINT bind, bool shaderView) {
    ResourceCore* core = Core(resource);
    if (out != nullptr) *out = nullptr;
    if (core == nullptr || out == nullptr || (core->bindFlags & bind) == 0 ||
        core->dimension == D3D11_RESOURCE_DIMENSION_BUFFER) {
      return E_INVALIDARG;
    }
    ViewCore view;
    view.resource = core;
    view.format = core->format;
    view.mipLevels = shaderView ? core->mipLevels : 1;
    view.sliceCount = core->arraySize;
    Desc kept{};
    if (desc != nullptr) {
      kept = *desc;
      // An unknown format in the description means the resource's own, which was filled in above.
      if (desc->Format != DXGI_FORMAT_UNKNOWN) view.format = desc->Format;
      view.firstMip = desc->Range.MostDetailedMip;
      // A level count of 0 or of all ones means every level from the first one down. With 5 mips
      // and a first mip of 2 that gives 3.
      if (shaderView && desc->Range.MipLevels != 0 && desc->Range.MipLevels != 0xFFFFFFFFu) {
        view.mipLevels = desc->Range.MipLevels;
      } else if (shaderView) {
        // The minimum keeps the unsigned subtraction from wrapping. A first mip of 7 in a chain of
        // 5 gives 0 levels, which the check below refuses.
        view.mipLevels = core->mipLevels - std::min(core->mipLevels, view.firstMip);
      }
      if (desc->ViewDimension == D3D11_VIEW_DIMENSION_TEXTURE2DARRAY) {
        view.firstSlice = desc->Range.FirstArraySlice;
        view.sliceCount = desc->Range.ArraySize;
      } else {
        // A cube view covers the six faces of one cube, and other views that are not arrays cover
        // a single slice.
        view.sliceCount = core->dimension == D3D11_RESOURCE_DIMENSION_TEXTURE2D &&
                                  desc->ViewDimension == D3D11_SRV_DIMENSION_TEXTURECUBE
                              ? 6
                              : 1;
      }
    } else {
      // Without a description the view takes the whole resource, and the kept one is filled in so
      // that GetDesc reports the format, dimension and range in effect.
      kept.Format = core->format;
      kept.ViewDimension = core->samples > 1 ? D3D11_VIEW_DIMENSION_TEXTURE2DMS
                           : core->arraySize > 1 ? D3D11_VIEW_DIMENSION_TEXTURE2DARRAY
                                                 : D3D11_VIEW_DIMENSION_TEXTURE2D;
      kept.Range = D3D11_TEX_VIEW_RANGE{0, view.mipLevels, 0, core->arraySize};
      if (core->arraySize == 1) view.sliceCount = 1;
    }
    // The view's format may differ from the resource's only if its texels have the same size,
    // because the bytes are read in place. An RGBA8 texture can thus be viewed as BGRA8 but not as
    // R16_FLOAT. The mip and slice ranges must end inside the resource.
    if (!ViewFormatFits(core->format, view.format, bind) ||
        Describe(view.format).pixelBytes != Describe(core->format).pixelBytes || Refused(view.format) ||
        view.firstMip + view.mipLevels > core->mipLevels || view.mipLevels == 0 || view.sliceCount == 0 ||
        view.firstSlice + view.sliceCount > core->arraySize) {
      return E_INVALIDARG;
    }
    if (HRESULT fault = CountCreation(); FAILED(fault)) return fault;
    // Numbered only after every check has passed, so refused views use up no serial. These numbers
    // name the views in the journal lines.
    view.serial = ++g_shared.views;
    *out = new Object(resource, kept, view);
    return S_OK;
  }

  template <class Interface>
  static HRESULT MakeShader(UINT wantStage, const void* code, SIZE_T size, Interface** out) {
    UINT stage = 0, group = 0, index = 0;
    if (out == nullptr) return E_INVALIDARG;
    *out = nullptr;
    // A token of another stage is refused, so a pixel shader cannot be created from a vertex
    // shader's token.
    if (!ParseShaderToken(code, size, &stage, &group, &index) || stage != wantStage) return E_INVALIDARG;
    if (HRESULT fault = CountCreation(); FAILED(fault)) return fault;
    *out = new RecordShader<Interface>(group, index);
    return S_OK;
  }

  D3D_FEATURE_LEVEL level_;
  // Owns a reference, taken in the constructor and released in the destructor.
  RecordContext* context_;
};

// A separate object with its own reference count, which keeps the device alive while it is held.
// The frame latency is stored and read back but has no effect on drawing.
class RecordDxgiDevice final : public Counted<IDXGIDevice1> {
 public:
  explicit RecordDxgiDevice(ID3D11Device* device) : device_(device) { device_->AddRef(); }
  ~RecordDxgiDevice() override { device_->Release(); }
  HRESULT STDMETHODCALLTYPE SetMaximumFrameLatency(UINT frames) override {
    Note("SetMaximumFrameLatency " + std::to_string(frames));
    latency_ = frames;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetMaximumFrameLatency(UINT* frames) override {
    if (frames == nullptr) return E_INVALIDARG;
    *frames = latency_;
    return S_OK;
  }

 private:
  ID3D11Device* device_;
  UINT latency_ = 3;
};

// Defined after RecordDxgiDevice because it creates one, which needs the complete class.
HRESULT RecordDevice::Query(REFIID iid, void** object) {
  if (iid == IID_ID3D11Device) {
    AddRef();
    *object = static_cast<ID3D11Device*>(this);
    return S_OK;
  }
  // The new object's first reference goes to the caller, so there is no AddRef here as there is in
  // the branch above.
  if (iid == IID_IDXGIDevice1) {
    *object = static_cast<IDXGIDevice1*>(new RecordDxgiDevice(this));
    return S_OK;
  }
  return E_NOINTERFACE;
}

HRESULT WINAPI RecordCreateDevice(void* adapter, D3D_DRIVER_TYPE driverType, HMODULE, UINT,
                                  const D3D_FEATURE_LEVEL* levels, UINT levelCount, UINT, ID3D11Device** device,
                                  D3D_FEATURE_LEVEL* level, ID3D11DeviceContext** context) {
  Guard("D3D11CreateDevice");
  Note("D3D11CreateDevice " + std::string(adapter != nullptr ? "adapter " : "default ") +
       std::to_string(driverType));
  // The outputs are cleared before any failure can return, so the caller finds null in them on
  // every error path.
  if (device != nullptr) *device = nullptr;
  if (context != nullptr) *context = nullptr;
  // A given adapter goes with the unknown driver type only, as on the
  // platform.
  if (adapter != nullptr && driverType != D3D_DRIVER_TYPE_UNKNOWN) return E_INVALIDARG;
  if (g_shared.options.failCreateDevice) return E_FAIL;
  // The device offers every level up to its cap; the caller's list (or the
  // default one, which stops at 11_0) is taken in order and the first
  // level offered wins.
  static const D3D_FEATURE_LEVEL kDefault[] = {D3D_FEATURE_LEVEL_11_0, D3D_FEATURE_LEVEL_10_1, D3D_FEATURE_LEVEL_10_0,
                                               D3D_FEATURE_LEVEL_9_3,  D3D_FEATURE_LEVEL_9_2,  D3D_FEATURE_LEVEL_9_1};
  if (levels == nullptr || levelCount == 0) {
    levels = kDefault;
    levelCount = static_cast<UINT>(std::size(kDefault));
  }
  // The caller's order decides, not the highest level. With a cap of 10_1 the default list yields
  // 10_1, but a list that starts with 9_1 yields 9_1. The comparison works because the level
  // values rise with the version.
  const D3D_FEATURE_LEVEL* chosen =
      std::find_if(levels, levels + levelCount, [](D3D_FEATURE_LEVEL l) { return l <= g_shared.options.featureLevel; });
  if (chosen == levels + levelCount) return DXGI_ERROR_UNSUPPORTED;
  if (level != nullptr) *level = *chosen;
  // The device and its context count as a single creation for failCreationAt.
  if (HRESULT fault = CountCreation(); FAILED(fault)) return fault;
  // The context starts with one reference and the device adds its own. The first one either passes
  // to the caller or is released when the caller did not ask for the context, which destroys it if
  // no device was made either.
  auto* made = new RecordContext();
  if (device != nullptr) *device = new RecordDevice(*chosen, made);
  if (context != nullptr) {
    *context = made;
  } else {
    made->Release();
  }
  return S_OK;
}

const ProcExport kExports[] = {
    {"D3D11CreateDevice", ToProc(&RecordCreateDevice), ProcTier::Emulated},
};

const ModuleDefinition kModule{u"d3d11.dll", kExports, std::size(kExports)};
// Has the same name but lists none of the exports, so the module is present while
// D3D11CreateDevice is not offered.
const ModuleDefinition kModuleWithoutExport{u"d3d11.dll", kExports, 0};

}  // namespace

long LiveObjects() { return g_live.load(); }

// Begins a new session: the options, the record and the view numbering start afresh, and the
// calling thread becomes the main thread that Guard checks against. Objects made earlier are not
// destroyed and stay in the live count.
void Register(const Options& options) {
  g_shared.options = options;
  g_shared.record = Record{};
  g_shared.journal.ForgetSpares();
  g_shared.views = 0;
  g_shared.mainThread = std::this_thread::get_id();
  // Runs after the options and the fresh record are in place, and before the module is registered,
  // so the functors are there when a caller first creates a device.
  RegisterBuiltinFunctors();
  if (options.registerD3D11) {
    RegisterModule(options.exportCreateDevice ? kModule : kModuleWithoutExport);
  } else {
    // Removes the module an earlier Register may have left, so that the new options hold whatever
    // came before.
    UnregisterModule(u"d3d11.dll");
  }
  RegisterDxgiModule(options);
}

void Unregister() {
  UnregisterModule(u"d3d11.dll");
  UnregisterModule(u"dxgi.dll");
}

// Gives the live record, not a copy, so what a caller reads through it changes with later calls.
Record& GetRecord() { return g_shared.record; }

// Empties only the journal's calls and draws. Bound state, constants and counters stay, so drawing
// can go on without binding everything again.
void Clear() {
  g_shared.record.calls.clear();
  g_shared.record.draws.clear();
}

// Returns a copy of one sample's bytes, covering all depth slices. An unknown resource,
// subresource or sample gives an empty result and leaves the pitch outputs untouched.
std::vector<std::uint8_t> ReadSubresource(ID3D11Resource* resource, UINT subresource, UINT* rowPitch,
                                          UINT* depthPitch, UINT sample) {
  ResourceCore* core = Core(resource);
  if (core == nullptr || subresource >= core->subresources.size()) return {};
  Surface& s = core->subresources[subresource];
  if (sample >= s.samples) return {};
  if (rowPitch != nullptr) *rowPitch = s.rowPitch;
  if (depthPitch != nullptr) *depthPitch = s.depthPitch;
  const std::uint8_t* from = s.Sample(sample);
  return std::vector<std::uint8_t>(from, from + static_cast<std::size_t>(s.depthPitch) * s.depth);
}

// Replaces one sample of a subresource in full. The bytes must have exactly the length and layout
// ReadSubresource returns, and any other size is refused before anything is written.
bool WriteSubresource(ID3D11Resource* resource, UINT subresource, const std::vector<std::uint8_t>& bytes,
                      UINT sample) {
  ResourceCore* core = Core(resource);
  if (core == nullptr || subresource >= core->subresources.size()) return false;
  Surface& s = core->subresources[subresource];
  if (sample >= s.samples || bytes.size() != static_cast<std::size_t>(s.depthPitch) * s.depth) return false;
  std::memcpy(s.Sample(sample), bytes.data(), bytes.size());
  return true;
}

// Reads the raw four bytes of a pixel from the first sample and depth slice, with no conversion
// between channel orders. A wrong format or a position outside the surface returns 0, which a real
// pixel may also hold.
std::uint32_t ReadPixel(ID3D11Resource* resource, UINT subresource, UINT x, UINT y) {
  ResourceCore* core = Core(resource);
  if (core == nullptr || subresource >= core->subresources.size() || Describe(core->format).pixelBytes != 4) return 0;
  Surface& s = core->subresources[subresource];
  if (x >= s.width || y >= s.height) return 0;
  std::uint32_t value = 0;
  std::memcpy(&value, s.bytes.data() + static_cast<std::size_t>(y) * s.rowPitch + x * 4u, 4);
  return value;
}

// Creates the texture directly, without the checks and the creation count of CreateTexture2D, so a
// back buffer does not shift the number failCreationAt refers to. It has one mip and one slice,
// and a sample count of 0 is taken as 1. The caller owns the returned reference.
ID3D11Texture2D* detail::MakeBackBuffer(const D3D11_TEXTURE2D_DESC& desc) {
  ResourceCore core;
  core.dimension = D3D11_RESOURCE_DIMENSION_TEXTURE2D;
  core.format = desc.Format;
  core.usage = desc.Usage;
  core.bindFlags = desc.BindFlags;
  core.mipLevels = 1;
  core.arraySize = 1;
  core.samples = std::max(1u, desc.SampleDesc.Count);
  BuildSurfaces(core, desc.Width, desc.Height, 1);
  return new RecordTexture2D(desc, std::move(core));
}

}  // namespace standin::d3d11record
