// The DXGI side of the record device: "dxgi.dll" with its factory
// creators, adapters and outputs from Options::adapters, and swap chains
// whose back buffer is a record texture. Present copies the back buffer
// into the swap chain's last presented image and, when the window has a
// host window (SDL or headless), hands it to the host as an X8R8G8B8 frame.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>

#include "D3D11RecordInternal.h"
#include "Host/Api/Host.h"
#include "Window/WindowManager.h"
#include "standin/module.h"

namespace standin::d3d11record {

namespace detail {

namespace {

// Reference counting shared by the COM objects below. An object is born with one reference that
// belongs to whoever called new, and the Release that reaches zero deletes it. The constructor and
// destructor move the live count up and down by one, so the two must stay paired. A derived class
// lists its own interfaces in Query.
template <class Interface>
class Counted : public Interface {
 public:
  Counted() { LiveAdjust(1); }
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    if (iid == IID_IUnknown) {
      this->AddRef();
      *object = static_cast<IUnknown*>(this);
      return S_OK;
    }
    // Query returns a pointer already cast to the wanted interface, because a void pointer can't
    // be adjusted later. Null means the interface isn't offered, and the caller's pointer has been
    // cleared by then.
    void* found = Query(iid);
    if (found == nullptr) return E_NOINTERFACE;
    this->AddRef();
    *object = found;
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    // The count is kept in a local because the object may be deleted on the next line, after which
    // references_ can't be read.
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }

 protected:
  virtual ~Counted() { LiveAdjust(-1); }
  virtual void* Query(REFIID) { return nullptr; }

 private:
  std::atomic<ULONG> references_{1};
};

std::string Hex32(HRESULT value) {
  char text[16];
  std::snprintf(text, sizeof(text), "0x%08x", static_cast<unsigned>(value));
  return text;
}

// Area shared by two rectangles. Spans 0 to 800 and 600 to 1000 share 800 - 600 = 200. Each side
// is clamped to zero by itself: without that, rectangles apart in both directions would multiply
// two negative sides into a positive area.
long Overlap(const RECT& a, const RECT& b) {
  const long w = std::max(0L, static_cast<long>(std::min(a.right, b.right)) - std::max(a.left, b.left));
  const long h = std::max(0L, static_cast<long>(std::min(a.bottom, b.bottom)) - std::max(a.top, b.top));
  return w * h;
}

// Built anew for each request, so one output can be seen through several pointers. The adapter
// index, output index and rectangle are fixed at construction.
class RecordOutput final : public Counted<IDXGIOutput> {
 public:
  RecordOutput(UINT adapter, UINT index, const RECT& rect) : adapter(adapter), index(index), rect(rect) {}
  HRESULT STDMETHODCALLTYPE GetDesc(DXGI_OUTPUT_DESC* desc) override {
    Guard("IDXGIOutput::GetDesc");
    if (desc == nullptr) return E_INVALIDARG;
    *desc = DXGI_OUTPUT_DESC{};
    // The digit runs from 1 to 9 and then starts over: index 0 gives DISPLAY1 and index 8 gives
    // DISPLAY9. The copy below brings no terminator; the zeroed structure supplies it.
    const std::u16string name = u"\\\\.\\DISPLAY" + std::u16string(1, static_cast<char16_t>(u'1' + index % 9));
    std::copy(name.begin(), name.end(), desc->DeviceName);
    desc->DesktopCoordinates = rect;
    desc->AttachedToDesktop = TRUE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE WaitForVBlank() override {
    Guard("IDXGIOutput::WaitForVBlank");
    Note("WaitForVBlank " + std::to_string(adapter) + " " + std::to_string(index));
    return S_OK;
  }
  const UINT adapter;
  const UINT index;
  const RECT rect;

 protected:
  void* Query(REFIID iid) override {
    return iid == IID_IDXGIOutput || iid == IID_IDXGIOutput1 ? static_cast<IDXGIOutput*>(this) : nullptr;
  }
};

class RecordAdapter final : public Counted<IDXGIAdapter> {
 public:
  explicit RecordAdapter(UINT index) : index_(index) {}
  HRESULT STDMETHODCALLTYPE EnumOutputs(UINT index, IDXGIOutput** output) override {
    Guard("IDXGIAdapter::EnumOutputs");
    if (output == nullptr) return E_INVALIDARG;
    *output = nullptr;
    // index_ was below the size of the adapter list when the factory made this object. The lookup
    // is repeated on each call and relies on the list still having that entry.
    const AdapterLayout& layout = g_shared.options.adapters[index_];
    // Callers count the index up from zero until this result tells them the list has ended.
    if (index >= layout.outputs.size()) return DXGI_ERROR_NOT_FOUND;
    *output = new RecordOutput(index_, index, layout.outputs[index]);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetDesc(DXGI_ADAPTER_DESC* desc) override {
    Guard("IDXGIAdapter::GetDesc");
    if (desc == nullptr) return E_INVALIDARG;
    *desc = DXGI_ADAPTER_DESC{};
    const AdapterLayout& layout = g_shared.options.adapters[index_];
    // Description holds 128 characters, so at most 127 are copied and the last stays zero as the
    // terminator. A text of 200 characters keeps its first 127.
    const std::size_t n = std::min<std::size_t>(layout.description.size(), 127);
    std::copy(layout.description.begin(), layout.description.begin() + static_cast<std::ptrdiff_t>(n), desc->Description);
    desc->VendorId = layout.vendorId;
    desc->DedicatedVideoMemory = layout.videoMemory;
    // One above the index, so the first adapter gets 1 and adapters in the list differ from each
    // other.
    desc->AdapterLuidLow = index_ + 1;
    return S_OK;
  }

 protected:
  void* Query(REFIID iid) override {
    return iid == IID_IDXGIAdapter || iid == IID_IDXGIAdapter1 ? static_cast<IDXGIAdapter*>(this) : nullptr;
  }

 private:
  UINT index_;
};

class RecordSwapChain final : public Counted<IDXGISwapChain> {
 public:
  RecordSwapChain(ID3D11Device* device, const DXGI_SWAP_CHAIN_DESC& desc) : device_(device), desc_(desc) {
    // The chain holds its own device reference, since CreateSwapChain releases the one it used
    // right after construction.
    device_->AddRef();
    MakeBuffer();
  }
  ~RecordSwapChain() override {
    if (buffer_ != nullptr) buffer_->Release();
    device_->Release();
  }

  HRESULT STDMETHODCALLTYPE Present(UINT syncInterval, UINT flags) override {
    Guard("IDXGISwapChain::Present");
    Note("Present " + std::to_string(syncInterval) + " " + std::to_string(flags));
    // Failing presents are counted too. With failPresentAt at 3, presents 1 and 2 succeed, while
    // the third and all later ones return presentFault without a capture or a journal entry. Zero
    // turns the fault off.
    const UINT n = ++g_shared.record.presents;
    if (g_shared.options.failPresentAt != 0 && n >= g_shared.options.failPresentAt) {
      return g_shared.options.presentFault;
    }
    Capture();
    g_shared.journal.Presented(g_shared.options.keepJournal);
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE GetBuffer(UINT index, REFIID iid, void** surface) override {
    Guard("IDXGISwapChain::GetBuffer");
    if (surface == nullptr) return E_INVALIDARG;
    *surface = nullptr;
    // With the discard effect only buffer 0 can be reached.
    if (index != 0 || buffer_ == nullptr) return DXGI_ERROR_INVALID_CALL;
    // A successful query adds a reference that the caller must release before ResizeBuffers can
    // succeed.
    return buffer_->QueryInterface(iid, surface);
  }

  HRESULT STDMETHODCALLTYPE SetFullscreenState(BOOL fullscreen, IDXGIOutput* target) override {
    Guard("IDXGISwapChain::SetFullscreenState");
    Note("SetFullscreenState " + std::to_string(fullscreen) + (target != nullptr ? " output" : " null"));
    // No window or display mode changes here. The flag and desc_.Windowed are set together so that
    // GetFullscreenState and GetDesc agree; the target is only noted as given or null.
    fullscreen_ = fullscreen != 0;
    desc_.Windowed = fullscreen_ ? FALSE : TRUE;
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE GetFullscreenState(BOOL* fullscreen, IDXGIOutput** target) override {
    if (fullscreen != nullptr) *fullscreen = fullscreen_ ? TRUE : FALSE;
    if (target != nullptr) {
      *target = nullptr;
      // The output is worked out from the window's position, not from the target once given to
      // SetFullscreenState. The caller owns the returned reference. In windowed mode, or when no
      // output exists, the pointer stays null and the call still succeeds.
      if (fullscreen_) GetContainingOutput(target);
    }
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE GetDesc(DXGI_SWAP_CHAIN_DESC* desc) override {
    Guard("IDXGISwapChain::GetDesc");
    if (desc == nullptr) return E_INVALIDARG;
    *desc = desc_;
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE ResizeBuffers(UINT count, UINT width, UINT height, DXGI_FORMAT format,
                                          UINT flags) override {
    Guard("IDXGISwapChain::ResizeBuffers");
    Note("ResizeBuffers " + std::to_string(count) + " " + std::to_string(width) + " " + std::to_string(height) + " " +
         std::to_string(format) + " " + std::to_string(flags));
    // Every outside reference to the back buffer must be gone first.
    if (buffer_ != nullptr) {
      // AddRef followed by Release is a way to read the count. With only the chain's reference it
      // goes 1, 2, 1 and passes; one outside holder makes Release return 2, and the resize is
      // refused.
      buffer_->AddRef();
      if (buffer_->Release() > 1) return DXGI_ERROR_INVALID_CALL;
    }
    // DXGI_FORMAT_UNKNOWN means the present format is kept. All refusals come before the first
    // write to desc_, so a rejected call leaves the chain and its buffer as they were.
    if (format != DXGI_FORMAT_UNKNOWN && !Describe(format).renderable) return DXGI_ERROR_INVALID_CALL;
    if (width > 16384 || height > 16384) return DXGI_ERROR_INVALID_CALL;
    // Each zero side is filled from the client area by itself: 0 by 600 over an 800 by 480 client
    // becomes 800 by 600. An empty client area gives 1, so a texture side is never zero here.
    if (width == 0 || height == 0) {
      const RECT client = ClientRect();
      if (width == 0) width = static_cast<UINT>(std::max(1L, static_cast<long>(client.right - client.left)));
      if (height == 0) height = static_cast<UINT>(std::max(1L, static_cast<long>(client.bottom - client.top)));
    }
    // A count of zero keeps the current number of buffers.
    if (count != 0) desc_.BufferCount = count;
    if (format != DXGI_FORMAT_UNKNOWN) desc_.BufferDesc.Format = format;
    desc_.BufferDesc.Width = width;
    desc_.BufferDesc.Height = height;
    desc_.Flags = flags;
    // MakeBuffer overwrites buffer_ without releasing it, so the old reference has to be dropped
    // first or that texture would leak.
    if (buffer_ != nullptr) buffer_->Release();
    buffer_ = nullptr;
    MakeBuffer();
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE GetContainingOutput(IDXGIOutput** output) override {
    Guard("IDXGISwapChain::GetContainingOutput");
    if (output == nullptr) return E_INVALIDARG;
    *output = nullptr;
    // The output that holds the largest part of the window; equal parts
    // keep the earlier output.
    const RECT window = ClientRect();
    // Starting below zero lets the first output win even with an overlap of 0, so a window outside
    // all outputs still gets the first one. If best is still -1 after the loops, there are no
    // outputs at all.
    long best = -1;
    UINT bestAdapter = 0, bestOutput = 0;
    const auto& adapters = g_shared.options.adapters;
    for (UINT a = 0; a < adapters.size(); ++a) {
      for (UINT o = 0; o < adapters[a].outputs.size(); ++o) {
        const long area = Overlap(window, adapters[a].outputs[o]);
        if (area > best) {
          best = area;
          bestAdapter = a;
          bestOutput = o;
        }
      }
    }
    if (best < 0) return DXGI_ERROR_NOT_FOUND;
    *output = new RecordOutput(bestAdapter, bestOutput, adapters[bestAdapter].outputs[bestOutput]);
    return S_OK;
  }

  // The last captured image, four bytes per pixel with no padding between rows. It is empty until
  // the first capture. ResizeBuffers leaves it alone, so the width and height beside it describe
  // this image and not the current back buffer.
  std::vector<std::uint8_t> presented;
  UINT presentedWidth = 0;
  UINT presentedHeight = 0;

 protected:
  void* Query(REFIID iid) override {
    return iid == IID_IDXGISwapChain ? static_cast<IDXGISwapChain*>(this) : nullptr;
  }

 private:
  RECT ClientRect() const {
    // When the window manager has no entry for the window, the buffer size placed at the origin
    // stands in. ResizeBuffers therefore has to ask before it changes desc_.
    if (auto info = window::GetWindowInfo(desc_.OutputWindow)) return info->clientRect;
    return RECT{0, 0, static_cast<LONG>(desc_.BufferDesc.Width), static_cast<LONG>(desc_.BufferDesc.Height)};
  }

  void MakeBuffer() {
    D3D11_TEXTURE2D_DESC t{};
    t.Width = desc_.BufferDesc.Width;
    t.Height = desc_.BufferDesc.Height;
    t.MipLevels = 1;
    t.ArraySize = 1;
    t.Format = desc_.BufferDesc.Format;
    t.SampleDesc = desc_.SampleDesc;
    t.Usage = D3D11_USAGE_DEFAULT;
    // The buffer can always be a render target; it can be read by shaders only if the chain was
    // created with DXGI_USAGE_SHADER_INPUT.
    t.BindFlags = D3D11_BIND_RENDER_TARGET | ((desc_.BufferUsage & DXGI_USAGE_SHADER_INPUT) != 0 ? D3D11_BIND_SHADER_RESOURCE : 0);
    buffer_ = MakeBackBuffer(t);
  }

  // The back buffer as 0xXXRRGGBB words, samples averaged.
  void Capture() {
    ResourceCore* core = Core(buffer_);
    // Without a readable surface the earlier image stays in place, and Present still reports
    // success.
    if (core == nullptr || core->subresources.empty()) return;
    Surface& s = core->subresources[0];
    presentedWidth = s.width;
    presentedHeight = s.height;
    // Kept from present to present and written whole below: no refill.
    presented.resize(static_cast<std::size_t>(s.width) * s.height * 4);
    ResolveToXrgb(core->format, s, presented.data());
    // The image above is filled whether or not there is a host window, so LastPresented works
    // without one. The frame borrows the storage of presented, which the next capture overwrites.
    if (auto info = window::GetWindowInfo(desc_.OutputWindow); info && info->hostWindow != host::kNoWindow) {
      host::FrameView frame;
      frame.pixels = presented.data();
      frame.width = static_cast<std::int32_t>(s.width);
      frame.height = static_cast<std::int32_t>(s.height);
      frame.pitch = frame.width * 4;
      host::CurrentHost().Present(info->hostWindow, frame);
    }
  }

  ID3D11Device* device_;
  DXGI_SWAP_CHAIN_DESC desc_;
  ID3D11Texture2D* buffer_ = nullptr;
  bool fullscreen_ = false;
};

// The factory has no state of its own and reads the shared options on each call. Deriving from
// IDXGIFactory6 lets one object serve the older factory interfaces as well; Query decides which of
// them a caller may have.
class RecordFactory final : public Counted<IDXGIFactory6> {
 public:
  HRESULT STDMETHODCALLTYPE EnumAdapters(UINT index, IDXGIAdapter** adapter) override {
    Guard("IDXGIFactory::EnumAdapters");
    if (adapter == nullptr) return E_INVALIDARG;
    *adapter = nullptr;
    if (index >= g_shared.options.adapters.size()) return DXGI_ERROR_NOT_FOUND;
    *adapter = new RecordAdapter(index);
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE MakeWindowAssociation(HWND window, UINT flags) override {
    Guard("IDXGIFactory::MakeWindowAssociation");
    Note("MakeWindowAssociation " + std::to_string(flags));
    (void)window;
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE CreateSwapChain(IUnknown* device, DXGI_SWAP_CHAIN_DESC* desc,
                                            IDXGISwapChain** swapChain) override {
    Guard("IDXGIFactory::CreateSwapChain");
    if (swapChain != nullptr) *swapChain = nullptr;
    if (device == nullptr || desc == nullptr || swapChain == nullptr || desc->OutputWindow == nullptr) {
      return DXGI_ERROR_INVALID_CALL;
    }
    Note("CreateSwapChain " + std::to_string(desc->BufferDesc.Width) + " " + std::to_string(desc->BufferDesc.Height) +
         " " + std::to_string(desc->SampleDesc.Count) + " " + std::to_string(desc->Windowed));
    ID3D11Device* d3d = nullptr;
    if (FAILED(device->QueryInterface(IID_ID3D11Device, reinterpret_cast<void**>(&d3d)))) return E_INVALIDARG;
    // Sizes are filled in on a copy, so the caller's description keeps its zeros.
    DXGI_SWAP_CHAIN_DESC kept = *desc;
    HRESULT result = S_OK;
    if (kept.BufferDesc.Width == 0 || kept.BufferDesc.Height == 0) {
      // An unknown window leaves this rectangle empty, and a zero size then becomes 1 by 1.
      RECT client{0, 0, 0, 0};
      if (auto info = window::GetWindowInfo(kept.OutputWindow)) client = info->clientRect;
      if (kept.BufferDesc.Width == 0) kept.BufferDesc.Width = static_cast<UINT>(std::max(1L, static_cast<long>(client.right - client.left)));
      if (kept.BufferDesc.Height == 0) kept.BufferDesc.Height = static_cast<UINT>(std::max(1L, static_cast<long>(client.bottom - client.top)));
    }
    UINT levels = 0;
    // These checks run after zero sizes are replaced, so they see the real dimensions. Valid
    // quality values run from 0 to levels - 1: with one level, quality 0 passes and 1 is refused,
    // and with zero levels every quality is refused.
    if (!Describe(kept.BufferDesc.Format).renderable || kept.BufferCount == 0 || kept.BufferCount > 16 ||
        FAILED(d3d->CheckMultisampleQualityLevels(kept.BufferDesc.Format, kept.SampleDesc.Count, &levels)) ||
        levels <= kept.SampleDesc.Quality || kept.BufferDesc.Width > 16384 || kept.BufferDesc.Height > 16384) {
      result = DXGI_ERROR_INVALID_CALL;
    } else if (SurfaceBytes(kept.BufferDesc.Format, kept.BufferDesc.Width, kept.BufferDesc.Height, 1,
                            kept.SampleDesc.Count) > (256ull << 20)) {
      result = E_OUTOFMEMORY;
    } else {
      // Only a description that passed the checks is counted, and the result decides whether the
      // chain gets built.
      result = CountCreation();
    }
    // The new chain's first reference goes to the caller. The Release below drops only the local
    // device reference and is needed on failure too.
    if (SUCCEEDED(result)) *swapChain = new RecordSwapChain(d3d, kept);
    d3d->Release();
    Note("CreateSwapChain result " + Hex32(result));
    return result;
  }

  HRESULT STDMETHODCALLTYPE CreateSwapChainForHwnd(IUnknown* device, HWND window, const DXGI_SWAP_CHAIN_DESC1* desc,
                                                   const DXGI_SWAP_CHAIN_FULLSCREEN_DESC* fullscreen,
                                                   IDXGIOutput*, IDXGISwapChain** swapChain) override {
    if (desc == nullptr) return DXGI_ERROR_INVALID_CALL;
    // The newer description is folded into the older one so that CreateSwapChain does the checking
    // and noting for both. Without a fullscreen description the chain is windowed, and the output
    // argument is ignored.
    DXGI_SWAP_CHAIN_DESC plain{};
    plain.BufferDesc.Width = desc->Width;
    plain.BufferDesc.Height = desc->Height;
    plain.BufferDesc.Format = desc->Format;
    if (fullscreen != nullptr) {
      plain.BufferDesc.RefreshRate = fullscreen->RefreshRate;
      plain.BufferDesc.ScanlineOrdering = fullscreen->ScanlineOrdering;
      plain.BufferDesc.Scaling = fullscreen->Scaling;
    }
    plain.SampleDesc = desc->SampleDesc;
    plain.BufferUsage = desc->BufferUsage;
    plain.BufferCount = desc->BufferCount;
    plain.OutputWindow = window;
    plain.Windowed = fullscreen != nullptr ? fullscreen->Windowed : TRUE;
    plain.SwapEffect = desc->SwapEffect;
    plain.Flags = desc->Flags;
    return CreateSwapChain(device, &plain, swapChain);
  }

  HRESULT STDMETHODCALLTYPE EnumAdapterByGpuPreference(UINT index, UINT preference, REFIID iid,
                                                       void** adapter) override {
    Guard("IDXGIFactory6::EnumAdapterByGpuPreference");
    Note("EnumAdapterByGpuPreference " + std::to_string(index) + " " + std::to_string(preference));
    if (adapter == nullptr) return E_INVALIDARG;
    *adapter = nullptr;
    // The high-performance order puts the adapters with the most video
    // memory first; other preferences keep the factory's order.
    std::vector<UINT> order(g_shared.options.adapters.size());
    for (UINT i = 0; i < order.size(); ++i) order[i] = i;
    if (preference == DXGI_GPU_PREFERENCE_HIGH_PERFORMANCE) {
      // Adapters with equal memory keep their factory order. Memory sizes of 2, 8 and 8 give the
      // order 1, 2, 0, so index 0 returns adapter 1. The adapter is built with its original index,
      // which its layout lookups need.
      std::stable_sort(order.begin(), order.end(), [](UINT a, UINT b) {
        return g_shared.options.adapters[a].videoMemory > g_shared.options.adapters[b].videoMemory;
      });
    }
    if (index >= order.size()) return DXGI_ERROR_NOT_FOUND;
    auto* made = new RecordAdapter(order[index]);
    // A successful query gives the caller a reference and the Release drops the one from creation.
    // If the interface is refused, that same Release destroys the adapter.
    const HRESULT result = made->QueryInterface(iid, adapter);
    made->Release();
    return result;
  }

 protected:
  void* Query(REFIID iid) override {
    if (iid == IID_IDXGIFactory || iid == IID_IDXGIFactory1) return static_cast<IDXGIFactory*>(this);
    // Offering IDXGIFactory6 also offers IDXGIFactory2, which it inherits from. Versions 3, 4 and
    // 5 aren't answered whatever the options say.
    const bool two = g_shared.options.offerFactory2 || g_shared.options.offerFactory6;
    if (iid == IID_IDXGIFactory2 && two) return static_cast<IDXGIFactory2*>(this);
    if (iid == IID_IDXGIFactory6 && g_shared.options.offerFactory6) return static_cast<IDXGIFactory6*>(this);
    return nullptr;
  }
};

HRESULT MakeFactory(REFIID iid, void** factory) {
  Guard("CreateDXGIFactory");
  if (factory == nullptr) return E_INVALIDARG;
  *factory = nullptr;
  // A creation fault ends the call before an object exists, with the caller's pointer already
  // null.
  if (HRESULT fault = CountCreation(); FAILED(fault)) return fault;
  auto* made = new RecordFactory();
  const HRESULT result = made->QueryInterface(iid, factory);
  made->Release();
  return result;
}

HRESULT WINAPI RecordCreateFactory(REFIID iid, void** factory) { return MakeFactory(iid, factory); }
// The flags argument is ignored, so this entry point behaves just like the other two.
HRESULT WINAPI RecordCreateFactory2(UINT, REFIID iid, void** factory) { return MakeFactory(iid, factory); }

// CreateDXGIFactory2 must stay last: kModuleWithoutFactory2 hides it by taking only the first two
// entries of this table.
const ProcExport kExports[] = {
    {"CreateDXGIFactory", ToProc(&RecordCreateFactory), ProcTier::Emulated},
    {"CreateDXGIFactory1", ToProc(&RecordCreateFactory), ProcTier::Emulated},
    {"CreateDXGIFactory2", ToProc(&RecordCreateFactory2), ProcTier::Emulated},
};
const ModuleDefinition kModule{u"dxgi.dll", kExports, std::size(kExports)};
const ModuleDefinition kModuleWithoutFactory2{u"dxgi.dll", kExports, 2};

}  // namespace

// The options pick one of three results: no module registered, all three exports, or the two
// without CreateDXGIFactory2.
void RegisterDxgiModule(const Options& options) {
  if (!options.registerDxgi) {
    UnregisterModule(u"dxgi.dll");
    return;
  }
  RegisterModule(options.exportCreateFactory2 ? kModule : kModuleWithoutFactory2);
}

}  // namespace detail

// Returns a copy, so later presents don't change it. A null pointer or a chain of another class
// gives an empty vector and leaves width and height unwritten; a chain that hasn't captured yet
// gives an empty vector and zero sizes.
std::vector<std::uint8_t> LastPresented(IDXGISwapChain* swapChain, UINT* width, UINT* height) {
  auto* chain = dynamic_cast<detail::RecordSwapChain*>(swapChain);
  if (chain == nullptr) return {};
  if (width != nullptr) *width = chain->presentedWidth;
  if (height != nullptr) *height = chain->presentedHeight;
  return chain->presented;
}

}  // namespace standin::d3d11record
