// The stand-in's ole32.dll (the library loads it under two spellings of the
// name, "ole32.dll" and "Ole32.dll", which are one module here): its export
// map and the COM procedures. Object creation finds the stand-in's own classes
// (the audio endpoint enumerator, DirectSound, the XAudio2 engine and its
// reverb and, with FFmpeg, the DirectShow
// graph pieces and the imaging factory) in a class table that tests can
// extend; any other class answers REGDB_E_CLASSNOTREG. Task memory is the C heap. Initialisation keeps the
// per-thread count and apartment model, with no effect on the host.
#include <cstdlib>
#include <iterator>
#include <mutex>
#include <vector>

#include "Audio/AudioClasses.h"
#include "Core/BuiltinModules.h"
#include "Core/ComClasses.h"
#include "standin/dinput.h"
#include "standin/msctf.h"
#include "standin/ole32.h"
#include "standin/wbemcli.h"
#include "standin/xaudio2.h"
#ifdef STANDIN_DIRECTSHOW
#include "standin/dshow.h"
#endif
#if defined(STANDIN_WIC)
#include "Wic/WicImaging.h"
#endif

namespace standin {

namespace {

struct ComClass {
  CLSID id;
  ComClassFactory factory;
};

std::mutex g_classMutex;
std::vector<ComClass> BuiltinClasses() {
  return {
    {CLSID_MMDeviceEnumerator, &CreateMMDeviceEnumerator}, {CLSID_DirectSound, &CreateDirectSoundObject},
        {CLSID_XAudio2_7, &CreateXAudio2EngineObject}, {CLSID_DirectInput8, &CreateDirectInputObject},
        {CLSID_TF_ThreadMgr, &CreateThreadManagerObject}, {CLSID_AudioReverb_7, &CreateAudioReverbObject},
        {CLSID_WbemLocator, &CreateWbemLocatorObject},
#ifdef STANDIN_DIRECTSHOW
        // DirectShow exists only when built with FFmpeg.
        {CLSID_FilterGraph, &CreateFilterGraphObject}, {CLSID_NullRenderer, &CreateNullRendererObject},
        {CLSID_SampleGrabber, &CreateSampleGrabberObject},
#endif
#if defined(STANDIN_WIC)
        {CLSID_WICImagingFactory, &CreateWicImagingFactory},
#endif
  };
}
std::vector<ComClass>& Classes() {
  static std::vector<ComClass> classes = BuiltinClasses();
  return classes;
}

ComClassFactory FindClass(REFCLSID classId) {
  std::lock_guard lock(g_classMutex);
  for (const ComClass& entry : Classes())
    if (entry.id == classId) return entry.factory;
  return nullptr;
}

}  // namespace

void RegisterComClass(REFCLSID classId, ComClassFactory factory) {
  std::lock_guard lock(g_classMutex);
  for (ComClass& entry : Classes()) {
    if (entry.id == classId) {
      entry.factory = factory;
      return;
    }
  }
  Classes().push_back({classId, factory});
}

bool UnregisterComClass(REFCLSID classId) {
  std::lock_guard lock(g_classMutex);
  auto& classes = Classes();
  for (auto it = classes.begin(); it != classes.end(); ++it) {
    if (it->id == classId) {
      classes.erase(it);
      return true;
    }
  }
  return false;
}

void ResetComClassesForTests() {
  std::lock_guard lock(g_classMutex);
  Classes() = BuiltinClasses();
}

HRESULT WINAPI CoCreateInstance(REFCLSID classId, IUnknown* outer, DWORD, REFIID iid, LPVOID* object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  const ComClassFactory factory = FindClass(classId);
  if (factory == nullptr) return REGDB_E_CLASSNOTREG;
  if (outer != nullptr) return CLASS_E_NOAGGREGATION;
  return factory(iid, object);
}
LPVOID WINAPI CoTaskMemAlloc(SIZE_T size) { return std::malloc(size != 0 ? size : 1); }
void WINAPI CoTaskMemFree(LPVOID memory) { std::free(memory); }
namespace {
thread_local int t_comCount = 0;
thread_local DWORD t_comModel = 0;
}  // namespace

// S_OK for the first initialisation of a thread, S_FALSE for the next ones
// with the same model, RPC_E_CHANGED_MODE for another model.
HRESULT WINAPI CoInitializeEx(LPVOID, DWORD model) {
  const DWORD apartment = model & COINIT_APARTMENTTHREADED;
  if (t_comCount > 0 && apartment != t_comModel) return RPC_E_CHANGED_MODE;
  t_comModel = apartment;
  return t_comCount++ == 0 ? S_OK : S_FALSE;
}
void WINAPI CoFreeUnusedLibraries() {}
void WINAPI CoUninitialize() {
  if (t_comCount > 0) --t_comCount;
}
HRESULT WINAPI CLSIDFromString(LPCOLESTR, LPCLSID) { return E_NOTIMPL; }
// The stand-in's objects live in the caller's process: there is no proxy
// whose security to set, and every object takes the call as agreed.
HRESULT WINAPI CoSetProxyBlanket(IUnknown* proxy, DWORD, DWORD, OLECHAR*, DWORD, DWORD, RPC_AUTH_IDENTITY_HANDLE,
                                 DWORD) {
  return proxy != nullptr ? S_OK : E_INVALIDARG;
}
// Frees what the value owns (the strings and identifiers that task memory
// holds) and leaves it empty; other owning kinds are not made here.
HRESULT WINAPI PropVariantClear(PROPVARIANT* value) {
  if (value == nullptr) return S_OK;
  switch (value->vt) {
    case VT_LPWSTR:
    case VT_LPSTR:
    case VT_CLSID: CoTaskMemFree(value->pwszVal); break;
    case VT_BSTR:
    case VT_UNKNOWN:
    case VT_DISPATCH:
    case VT_BLOB: return E_NOTIMPL;
    default: break;
  }
  *value = PROPVARIANT{};
  return S_OK;
}

namespace {

const ProcExport kOle32Exports[] = {
    STANDIN_EXPORT(CoCreateInstance, Implemented),   STANDIN_EXPORT(CoTaskMemAlloc, Implemented),
    STANDIN_EXPORT(CoTaskMemFree, Implemented),      STANDIN_EXPORT(CoInitializeEx, Emulated),
    STANDIN_EXPORT(CoFreeUnusedLibraries, Refusing), STANDIN_EXPORT(CoUninitialize, Emulated),
    STANDIN_EXPORT(CLSIDFromString, Refusing),       STANDIN_EXPORT(CoSetProxyBlanket, Emulated),
    STANDIN_EXPORT(PropVariantClear, Implemented),
};

}  // namespace

const ModuleDefinition& Ole32Module() {
  static const ModuleDefinition module{u"ole32.dll", kOle32Exports, std::size(kOle32Exports)};
  return module;
}

}  // namespace standin
