// The stand-in's Imm32.dll: its export map and the input-method procedures,
// which refuse until an input method is backed. No window has an input
// context, so the message handlers never see a composition.
#include <iterator>

#include "Core/BuiltinModules.h"
#include "standin/imm32.h"
#include "standin/kernel32.h"

namespace standin {

HIMC WINAPI ImmAssociateContext(HWND, HIMC) { return nullptr; }
HIMC WINAPI ImmGetContext(HWND) { return nullptr; }
BOOL WINAPI ImmReleaseContext(HWND, HIMC) { return FALSE; }
BOOL WINAPI ImmGetOpenStatus(HIMC) { return FALSE; }
BOOL WINAPI ImmGetConversionStatus(HIMC, LPDWORD, LPDWORD) { return FALSE; }
BOOL WINAPI ImmNotifyIME(HIMC, DWORD, DWORD, DWORD) { return FALSE; }
BOOL WINAPI ImmSetOpenStatus(HIMC, BOOL) { return FALSE; }
DWORD WINAPI ImmGetCandidateListW(HIMC, DWORD, LPCANDIDATELIST, DWORD) { return Refuse<DWORD>(0); }
DWORD WINAPI ImmGetCandidateListCountW(HIMC, LPDWORD listCount) {
  if (listCount != nullptr) *listCount = 0;
  return Refuse<DWORD>(0);
}
LONG WINAPI ImmGetCompositionStringW(HIMC, DWORD, LPVOID, DWORD) { return IMM_ERROR_GENERAL; }
BOOL WINAPI ImmSetCompositionStringW(HIMC, DWORD, LPVOID, DWORD, LPVOID, DWORD) { return FALSE; }

namespace {

const ProcExport kImm32Exports[] = {
    STANDIN_EXPORT(ImmAssociateContext, Refusing),
    STANDIN_EXPORT(ImmGetContext, Refusing),
    STANDIN_EXPORT(ImmReleaseContext, Refusing),
    STANDIN_EXPORT(ImmGetOpenStatus, Refusing),
    STANDIN_EXPORT(ImmGetConversionStatus, Refusing),
    STANDIN_EXPORT(ImmNotifyIME, Refusing),
    STANDIN_EXPORT(ImmSetOpenStatus, Refusing),
    STANDIN_EXPORT(ImmGetCandidateListW, Refusing),
    STANDIN_EXPORT(ImmGetCandidateListCountW, Refusing),
    STANDIN_EXPORT(ImmGetCompositionStringW, Refusing),
    STANDIN_EXPORT(ImmSetCompositionStringW, Refusing),
};

}  // namespace

const ModuleDefinition& Imm32Module() {
  static const ModuleDefinition module{u"Imm32.dll", kImm32Exports, std::size(kImm32Exports)};
  return module;
}

}  // namespace standin
