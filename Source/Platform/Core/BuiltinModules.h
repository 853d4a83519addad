// The export maps of the stand-in's built-in modules. Each module's file
// defines its getter; RegisterBuiltinModules registers them all. Also the two
// helpers those files share: the export-map entry and the refusal.
#pragma once

#include "standin/kernel32.h"
#include "standin/module.h"
#include "standin/ole32.h"

// One entry of an export map: the procedure's own name, its address and its tier.
#define STANDIN_EXPORT(name, tier) {#name, ::standin::ToProc(&name), ::standin::ProcTier::tier}

namespace standin {

// The result of a procedure that refuses (tier Refusing): `result`, with the
// thread's last error set to ERROR_CALL_NOT_IMPLEMENTED.
template <typename T>
T Refuse(T result) {
  SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
  return result;
}

const ModuleDefinition& Ws2_32Module();       // answers to "ws2_32.dll"
const ModuleDefinition& Imm32Module();        // answers to "Imm32.dll"
const ModuleDefinition& WinmmModule();        // answers to "winmm.dll"
const ModuleDefinition& Kernel32Module();     // answers to "kernel32.dll"
const ModuleDefinition& Ole32Module();        // answers to "ole32.dll" (and to "Ole32.dll")
const ModuleDefinition& OleAut32Module();     // answers to "oleaut32.dll"
const ModuleDefinition& Comctl32Module();     // answers to "comctl32.dll"
const ModuleDefinition& User32Module();       // answers to "User32.dll"
const ModuleDefinition& Gdi32Module();        // answers to "gdi32.dll"
const ModuleDefinition& Advapi32Module();     // answers to "advapi32.dll"
const ModuleDefinition& Shell32Module();      // answers to "shell32.dll"
const ModuleDefinition& NtdllModule();        // answers to "ntdll.dll"
const ModuleDefinition& XInputModule();       // answers to "xinput1_4.dll"
const ModuleDefinition& WininetModule();      // answers to "wininet.dll"
const ModuleDefinition& DInput8Module();      // answers to "dinput8.dll"

// The DirectInput object of COM class CLSID_DirectInput8, not yet initialised.
HRESULT CreateDirectInputObject(REFIID iid, void** object);
// The Text Services thread manager of COM class CLSID_TF_ThreadMgr.
HRESULT CreateThreadManagerObject(REFIID iid, void** object);
// The management locator of COM class CLSID_WbemLocator (the device inventory).
HRESULT CreateWbemLocatorObject(REFIID iid, void** object);

}  // namespace standin
