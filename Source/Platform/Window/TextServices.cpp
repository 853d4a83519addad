// The stand-in's Text Services thread manager: activation, one UI element
// sink per advise, and the UI element manager that hands out the candidate
// list published by the window layer as one element. Calls come on the
// thread that publishes (the game thread), as the platform delivers them.
#include <algorithm>
#include <memory>
#include <mutex>
#include <vector>

#include "Audio/ComObject.h"
#include "Core/BuiltinModules.h"
#include "standin/msctf.h"

namespace standin {
namespace {

// The one element id: every sink notification carries it and GetUIElement accepts no other, so at
// most one list is shown at a time.
constexpr DWORD kCandidateElement = 1;

struct Candidates {
  std::vector<std::u16string> texts;
  UINT selection = 0;
};

// A snapshot of one published list. The element owns its copy, so a later publish or hide does not
// change an element a sink already fetched.
class CandidateElement final : public ComObject<ITfCandidateListUIElement> {
 public:
  explicit CandidateElement(Candidates list) : list_(std::move(list)) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    return Answer(iid, {IID_IUnknown, IID_ITfCandidateListUIElement}, object);
  }
  HRESULT STDMETHODCALLTYPE GetCount(UINT* count) override {
    if (count == nullptr) return E_INVALIDARG;
    *count = static_cast<UINT>(list_.texts.size());
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetSelection(UINT* index) override {
    if (index == nullptr) return E_INVALIDARG;
    *index = list_.selection;
    return S_OK;
  }
  // With three texts, index 3 fails and leaves the output null. On success the caller owns the new
  // string and frees it with SysFreeString.
  HRESULT STDMETHODCALLTYPE GetString(UINT index, BSTR* text) override {
    if (text == nullptr) return E_INVALIDARG;
    *text = nullptr;
    if (index >= list_.texts.size()) return E_INVALIDARG;
    *text = SysAllocString(list_.texts[index].c_str());
    return *text != nullptr ? S_OK : E_OUTOFMEMORY;
  }

 private:
  Candidates list_;
};

class ThreadManager;

// The mutex guards both fields. `active` holds plain pointers without references, so a manager
// must leave the list before it dies.
struct Registry {
  std::mutex mutex;
  std::vector<ThreadManager*> active;
  std::unique_ptr<Candidates> shown;  // null while no list is shown
};

Registry& R() {
  static Registry registry;
  return registry;
}

// One object answers for the thread manager, its sink source and its UI
// element manager.
class ThreadManager final : public ComObject<ITfThreadMgrEx>, public ITfSource, public ITfUIElementMgr {
 public:
  // Deactivate runs first so that ForEachSink can no longer reach this object; then the references
  // kept by AdviseSink are given back.
  ~ThreadManager() override {
    Deactivate();
    for (auto& entry : sinks_) entry.second->Release();
  }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (object == nullptr) return E_POINTER;
    if (iid == IID_ITfSource) {
      *object = static_cast<ITfSource*>(this);
    } else if (iid == IID_ITfUIElementMgr) {
      *object = static_cast<ITfUIElementMgr*>(this);
    } else {
      return Answer(iid, {IID_IUnknown, IID_ITfThreadMgrEx}, object);
    }
    AddRef();
    return S_OK;
  }
  // Each of the three bases brings its own IUnknown methods. Overriding them here sends calls
  // through any of the interfaces to one shared count.
  ULONG STDMETHODCALLTYPE AddRef() override { return ComObject<ITfThreadMgrEx>::AddRef(); }
  ULONG STDMETHODCALLTYPE Release() override { return ComObject<ITfThreadMgrEx>::Release(); }

  HRESULT STDMETHODCALLTYPE ActivateEx(TfClientId* clientId, DWORD) override {
    if (clientId == nullptr) return E_INVALIDARG;
    *clientId = 1;
    std::lock_guard lock(R().mutex);
    // A repeated activation adds no second entry, which would call each sink twice per publish.
    // One Deactivate therefore undoes any number of activations.
    if (std::find(R().active.begin(), R().active.end(), this) == R().active.end()) R().active.push_back(this);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Deactivate() override {
    std::lock_guard lock(R().mutex);
    R().active.erase(std::remove(R().active.begin(), R().active.end(), this), R().active.end());
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE AdviseSink(REFIID iid, IUnknown* sink, DWORD* cookie) override {
    if (sink == nullptr || cookie == nullptr) return E_INVALIDARG;
    *cookie = TF_INVALID_COOKIE;
    if (!(iid == IID_ITfUIElementSink)) return E_NOINTERFACE;
    ITfUIElementSink* elementSink = nullptr;
    // The reference gained by this query stays in sinks_ until UnadviseSink or the destructor
    // releases it.
    if (sink->QueryInterface(IID_ITfUIElementSink, reinterpret_cast<void**>(&elementSink)) != S_OK ||
        elementSink == nullptr)
      return E_NOINTERFACE;
    // A sink advised twice gets two entries with separate cookies, and is called once for each.
    sinks_.push_back({nextCookie_, elementSink});
    *cookie = nextCookie_++;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE UnadviseSink(DWORD cookie) override {
    for (auto it = sinks_.begin(); it != sinks_.end(); ++it) {
      if (it->first != cookie) continue;
      ITfUIElementSink* sink = it->second;
      // The entry goes before the release, so sinks_ is already consistent if that release
      // destroys the sink and its code calls back in.
      sinks_.erase(it);
      sink->Release();
      return S_OK;
    }
    return E_INVALIDARG;  // CONNECT_E_NOCONNECTION
  }

  HRESULT STDMETHODCALLTYPE GetUIElement(DWORD id, ITfUIElement** element) override {
    if (element == nullptr) return E_INVALIDARG;
    *element = nullptr;
    Candidates list;
    {
      std::lock_guard lock(R().mutex);
      // An element can be fetched only between a publish and the end of the matching hide.
      if (id != kCandidateElement || R().shown == nullptr) return E_INVALIDARG;
      list = *R().shown;
    }
    *element = new CandidateElement(std::move(list));
    return S_OK;
  }

  // The sinks of this manager, each held while it is called.
  std::vector<ITfUIElementSink*> Sinks() {
    std::vector<ITfUIElementSink*> held;
    for (auto& entry : sinks_) {
      // This extra reference keeps a sink alive even if it unadvises itself during the call;
      // ForEachSink releases it.
      entry.second->AddRef();
      held.push_back(entry.second);
    }
    return held;
  }

 private:
  std::vector<std::pair<DWORD, ITfUIElementSink*>> sinks_;
  DWORD nextCookie_ = 1;
};

// Calls `call` on every sink of every active manager, outside the lock.
template <typename Call>
void ForEachSink(Call call) {
  // The sinks are gathered first because the mutex is not recursive: a sink that calls
  // GetUIElement or Deactivate from its callback takes it again.
  std::vector<ITfUIElementSink*> sinks;
  {
    std::lock_guard lock(R().mutex);
    for (ThreadManager* manager : R().active)
      for (ITfUIElementSink* sink : manager->Sinks()) sinks.push_back(sink);
  }
  for (ITfUIElementSink* sink : sinks) {
    call(sink);
    sink->Release();
  }
}

}  // namespace

HRESULT CreateThreadManagerObject(REFIID iid, void** object) {
  auto* made = new ThreadManager();
  const HRESULT result = made->QueryInterface(iid, object);
  // Drops the creation reference. After a successful query the caller's reference remains; after a
  // failed one the object goes away here.
  made->Release();
  return result;
}

void PublishCandidates(const std::vector<std::u16string>& candidates, UINT selection) {
  bool begun = false;
  {
    std::lock_guard lock(R().mutex);
    // Must be read before `shown` is replaced. The first publish begins the element, a second
    // updates it, and one after a hide begins it again. An empty list counts as shown too.
    begun = R().shown == nullptr;
    R().shown = std::make_unique<Candidates>(Candidates{candidates, selection});
  }
  ForEachSink([begun](ITfUIElementSink* sink) {
    if (begun) {
      BOOL show = TRUE;
      sink->BeginUIElement(kCandidateElement, &show);
    } else {
      sink->UpdateUIElement(kCandidateElement);
    }
  });
}

void HideCandidates() {
  {
    std::lock_guard lock(R().mutex);
    if (R().shown == nullptr) return;
  }
  // The sinks hear of the end while the list is still stored, so they can fetch it one last time;
  // only then is it cleared.
  ForEachSink([](ITfUIElementSink* sink) { sink->EndUIElement(kCandidateElement); });
  std::lock_guard lock(R().mutex);
  R().shown.reset();
}

}  // namespace standin
