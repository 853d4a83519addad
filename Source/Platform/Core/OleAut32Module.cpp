// The stand-in's oleaut32.dll: its export map and the automation string and
// variant procedures. Strings are allocated as the platform lays them out (a
// 32-bit byte length in front of the terminated text), so that the text
// services can hand candidate texts out and the device inventory its
// properties; VariantInit clears a caller's record, VariantClear frees what
// a variant owns (a string or an object's reference).
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>

#include "Core/BuiltinModules.h"
#include "standin/ole32.h"

namespace standin {

BSTR WINAPI SysAllocString(const OLECHAR* text) {
  if (text == nullptr) return nullptr;
  const std::size_t units = std::char_traits<OLECHAR>::length(text);
  const std::size_t bytes = units * sizeof(OLECHAR);
  if (bytes > 0x7FFFFFF0u) return nullptr;
  auto* block = static_cast<unsigned char*>(std::malloc(4 + bytes + sizeof(OLECHAR)));
  if (block == nullptr) return nullptr;
  const auto length = static_cast<std::uint32_t>(bytes);
  std::memcpy(block, &length, 4);
  std::memcpy(block + 4, text, bytes + sizeof(OLECHAR));
  return reinterpret_cast<BSTR>(block + 4);
}

void WINAPI SysFreeString(BSTR text) {
  if (text != nullptr) std::free(reinterpret_cast<unsigned char*>(text) - 4);
}
HRESULT WINAPI VariantClear(VARIANTARG* value) {
  if (value == nullptr) return E_INVALIDARG;
  // A by-reference value owns nothing; no array is ever made here.
  if ((value->vt & VT_BYREF) == 0) {
    if ((value->vt & VT_ARRAY) != 0) return DISP_E_BADVARTYPE;
    if (value->vt == VT_BSTR) SysFreeString(value->bstrVal);
    if ((value->vt == VT_UNKNOWN || value->vt == VT_DISPATCH) && value->punkVal != nullptr) value->punkVal->Release();
  }
  VariantInit(value);
  return S_OK;
}
void WINAPI VariantInit(VARIANTARG* value) {
  if (value == nullptr) return;
  value->vt = VT_EMPTY;
  value->wReserved1 = 0;
  value->wReserved2 = 0;
  value->wReserved3 = 0;
}

namespace {

const ProcExport kOleAut32Exports[] = {
    STANDIN_EXPORT(SysAllocString, Implemented),
    STANDIN_EXPORT(SysFreeString, Implemented),
    STANDIN_EXPORT(VariantClear, Implemented),
    STANDIN_EXPORT(VariantInit, Implemented),
};

}  // namespace

const ModuleDefinition& OleAut32Module() {
  static const ModuleDefinition module{u"oleaut32.dll", kOleAut32Exports, std::size(kOleAut32Exports)};
  return module;
}

}  // namespace standin
