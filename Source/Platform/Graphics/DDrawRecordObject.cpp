// The DirectDraw 7 object of the record device (standin/ddraw.h): enough
// for the library's vertical-blank pacing. The blank is computed from the
// host clock: blanks fall on whole multiples of the refresh period, and a
// wait sleeps until the next one after now.
#include <atomic>
#include <iterator>

#include "Core/ComClasses.h"
#include "Host/Api/Clock.h"
#include "Host/Api/Host.h"
#include "standin/d3d9record.h"
#include "standin/ddraw.h"
#include "standin/module.h"

namespace standin::d3d9record {

namespace {

// Offers one reference-counted object by two routes: the DirectDrawCreateEx export of a registered
// ddraw.dll module, and a COM class. The export hands it out ready for use, while the COM route
// needs Initialize first, since until then the other DirectDraw methods answer
// DDERR_NOTINITIALIZED. The options and the wait count belong to the whole file, so every object
// shares them, and RegisterDirectDraw sets both anew.
DirectDrawOptions g_ddrawOptions;
std::atomic<std::uint64_t> g_waits{0};

// A refresh rate of zero in the options means follow the host: its first display's rate if
// positive, otherwise 60.
DWORD RefreshRate() {
  if (g_ddrawOptions.refreshRate != 0) return g_ddrawOptions.refreshRate;
  const std::vector<host::DisplayInfo> displays = host::CurrentHost().Displays();
  if (!displays.empty() && displays.front().refreshRate > 0) return static_cast<DWORD>(displays.front().refreshRate);
  return 60;
}

class RecordDirectDraw final : public IDirectDraw7 {
 public:
  explicit RecordDirectDraw(bool initialised) : initialised_(initialised) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (object == nullptr) return E_POINTER;
    if (iid == IID_IDirectDraw7 || iid == IID_IUnknown) {
      AddRef();
      *object = static_cast<IDirectDraw7*>(this);
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    // The count is kept in a local because the members are gone once the object deletes itself.
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }

  HRESULT STDMETHODCALLTYPE Initialize(GUID*) override {
    if (initialised_) return DDERR_ALREADYINITIALIZED;
    initialised_ = true;
    return DD_OK;
  }
  HRESULT STDMETHODCALLTYPE SetCooperativeLevel(HWND, DWORD flags) override {
    if (!initialised_) return DDERR_NOTINITIALIZED;
    const bool normal = (flags & DDSCL_NORMAL) != 0;
    const bool exclusive = (flags & (DDSCL_EXCLUSIVE | DDSCL_FULLSCREEN)) != 0;
    // Exactly one of the two modes must be asked for; both or neither is invalid. DDSCL_FULLSCREEN
    // alone counts as exclusive.
    return normal != exclusive ? DD_OK : DDERR_INVALIDPARAMS;
  }
  HRESULT STDMETHODCALLTYPE WaitForVerticalBlank(DWORD flags, HANDLE event) override {
    if (!initialised_) return DDERR_NOTINITIALIZED;
    if (flags == DDWAITVB_BLOCKBEGINEVENT || event != nullptr) return DDERR_UNSUPPORTED;
    if (flags != DDWAITVB_BLOCKBEGIN && flags != DDWAITVB_BLOCKEND) return DDERR_INVALIDPARAMS;
    host::Clock& clock = host::GetClock();
    const std::uint64_t period = 1'000'000'000ull / RefreshRate();
    const std::uint64_t now = clock.NowNanoseconds();
    // At 60 Hz the period is 16666666 ns, so a call at 20000000 gets 33333332 and sleeps 13333332.
    // A call exactly on a multiple waits a whole period, so back-to-back waits don't return at
    // once on the same blank. Both accepted flags wait alike.
    const std::uint64_t next = (now / period + 1) * period;
    clock.SleepNanoseconds(next - now);
    ++g_waits;
    return DD_OK;
  }
  HRESULT STDMETHODCALLTYPE GetMonitorFrequency(DWORD* hertz) override {
    if (!initialised_) return DDERR_NOTINITIALIZED;
    if (hertz == nullptr) return DDERR_INVALIDPARAMS;
    *hertz = RefreshRate();
    return DD_OK;
  }

 private:
  ~RecordDirectDraw() = default;
  std::atomic<ULONG> references_{1};
  bool initialised_;
};

HRESULT MakeObject(bool initialised, REFIID iid, void** object) {
  auto* made = new RecordDirectDraw(initialised);
  const HRESULT hr = made->QueryInterface(iid, object);
  // Drops the creation reference. After a successful query the caller holds the only one; after a
  // failed query this deletes the object.
  made->Release();
  return hr;
}

// Through COM the object comes uninitialised.
HRESULT CreateThroughCom(REFIID iid, void** object) { return MakeObject(false, iid, object); }

HRESULT WINAPI RecordDirectDrawCreateEx(GUID*, void** object, REFIID iid, IUnknown* outer) {
  if (object == nullptr) return DDERR_INVALIDPARAMS;
  *object = nullptr;
  if (outer != nullptr) return CLASS_E_NOAGGREGATION;
  // Stricter than QueryInterface, which also accepts IID_IUnknown.
  if (!(iid == IID_IDirectDraw7)) return DDERR_INVALIDPARAMS;
  return MakeObject(true, iid, object);
}

const ProcExport kExports[] = {
    {"DirectDrawCreateEx", ToProc(&RecordDirectDrawCreateEx), ProcTier::Emulated},
};

const ModuleDefinition kModule{u"ddraw.dll", kExports, std::size(kExports)};

}  // namespace

void RegisterDirectDraw(const DirectDrawOptions& options) {
  g_ddrawOptions = options;
  g_waits = 0;
  RegisterModule(kModule);
  RegisterComClass(CLSID_DirectDraw7, &CreateThroughCom);
}

void UnregisterDirectDraw() {
  UnregisterModule(u"ddraw.dll");
  UnregisterComClass(CLSID_DirectDraw7);
}

std::uint64_t DirectDrawWaits() { return g_waits; }

}  // namespace standin::d3d9record
