// The stand-in's oleaut32.dll: its export map and the automation string and
// variant procedures. String allocation refuses (null, as when memory runs
// out); VariantInit works, since it only clears a caller's record and a
// refusing form would leave that record uninitialised.
#include <iterator>

#include "Core/BuiltinModules.h"
#include "standin/ole32.h"

namespace standin {

BSTR WINAPI SysAllocString(const OLECHAR*) { return nullptr; }
// Only null can reach here, since SysAllocString never hands out a string.
void WINAPI SysFreeString(BSTR) {}
HRESULT WINAPI VariantClear(VARIANTARG*) { return E_NOTIMPL; }
void WINAPI VariantInit(VARIANTARG* value) {
  if (value == nullptr) return;
  value->vt = VT_EMPTY;
  value->wReserved1 = 0;
  value->wReserved2 = 0;
  value->wReserved3 = 0;
}

namespace {

const ProcExport kOleAut32Exports[] = {
    STANDIN_EXPORT(SysAllocString, Refusing),
    STANDIN_EXPORT(SysFreeString, Refusing),
    STANDIN_EXPORT(VariantClear, Refusing),
    STANDIN_EXPORT(VariantInit, Implemented),
};

}  // namespace

const ModuleDefinition& OleAut32Module() {
  static const ModuleDefinition module{u"oleaut32.dll", kOleAut32Exports, std::size(kOleAut32Exports)};
  return module;
}

}  // namespace standin
