// The export maps of the stand-in's built-in modules. Each module's file
// defines its getter; RegisterBuiltinModules registers them all.
#pragma once

#include "standin/module.h"

namespace standin {

const ModuleDefinition& Ws2_32Module();       // "ws2_32.dll"
const ModuleDefinition& Imm32Module();        // "Imm32.dll"
const ModuleDefinition& WinmmModule();        // "winmm.dll"
const ModuleDefinition& Kernel32Module();     // "kernel32.dll"
const ModuleDefinition& Ole32Module();        // "ole32.dll" (also answers to "Ole32.dll")
const ModuleDefinition& OleAut32Module();     // "oleaut32.dll"
const ModuleDefinition& Comctl32Module();     // "comctl32.dll"
const ModuleDefinition& User32Module();       // "User32.dll"
const ModuleDefinition& Gdi32Module();        // "gdi32.dll"
const ModuleDefinition& Advapi32Module();     // "advapi32.dll"
const ModuleDefinition& Shell32Module();      // "shell32.dll"
const ModuleDefinition& NtdllModule();        // "ntdll.dll"

}  // namespace standin
