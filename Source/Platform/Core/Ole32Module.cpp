// The stand-in's ole32.dll (the library loads it under two spellings of the
// name, "ole32.dll" and "Ole32.dll", which are one module here): its export
// map and the COM procedures. No COM class is registered, so object creation
// answers REGDB_E_CLASSNOTREG and the other procedures refuse with E_NOTIMPL.
// Initialisation keeps the per-thread count and apartment model, with no
// effect on the host.
#include <iterator>

#include "Core/BuiltinModules.h"
#include "standin/ole32.h"

namespace standin {

HRESULT WINAPI CoCreateInstance(REFCLSID, IUnknown*, DWORD, REFIID, LPVOID* object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  return REGDB_E_CLASSNOTREG;
}
LPVOID WINAPI CoTaskMemAlloc(SIZE_T) { return nullptr; }
// Only null can reach here, since CoTaskMemAlloc never hands out a block.
void WINAPI CoTaskMemFree(LPVOID) {}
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
HRESULT WINAPI CoSetProxyBlanket(IUnknown*, DWORD, DWORD, OLECHAR*, DWORD, DWORD, RPC_AUTH_IDENTITY_HANDLE, DWORD) {
  return E_NOTIMPL;
}
HRESULT WINAPI PropVariantClear(PROPVARIANT*) { return E_NOTIMPL; }

namespace {

const ProcExport kOle32Exports[] = {
    STANDIN_EXPORT(CoCreateInstance, Refusing),
    STANDIN_EXPORT(CoTaskMemAlloc, Refusing),
    STANDIN_EXPORT(CoTaskMemFree, Refusing),
    STANDIN_EXPORT(CoInitializeEx, Emulated),
    STANDIN_EXPORT(CoFreeUnusedLibraries, Refusing),
    STANDIN_EXPORT(CoUninitialize, Emulated),
    STANDIN_EXPORT(CLSIDFromString, Refusing),
    STANDIN_EXPORT(CoSetProxyBlanket, Refusing),
    STANDIN_EXPORT(PropVariantClear, Refusing),
};

}  // namespace

const ModuleDefinition& Ole32Module() {
  static const ModuleDefinition module{u"ole32.dll", kOle32Exports, std::size(kOle32Exports)};
  return module;
}

}  // namespace standin
