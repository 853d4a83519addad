// The stand-in's ole32.dll (the library loads it under two spellings of the
// name, "ole32.dll" and "Ole32.dll", which are one module here): its export
// map and the COM procedures. No COM class is registered, so object creation
// answers REGDB_E_CLASSNOTREG and the other procedures refuse with E_NOTIMPL.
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
HRESULT WINAPI CoInitializeEx(LPVOID, DWORD) { return E_NOTIMPL; }
void WINAPI CoFreeUnusedLibraries() {}
void WINAPI CoUninitialize() {}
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
    STANDIN_EXPORT(CoInitializeEx, Refusing),
    STANDIN_EXPORT(CoFreeUnusedLibraries, Refusing),
    STANDIN_EXPORT(CoUninitialize, Refusing),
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
