// The stand-in's module registry: every stand-in "DLL" is a record with a
// case-insensitive name and a map of exported procedures, found by
// LoadLibrary and GetProcAddress as the system loader finds real modules.
#pragma once

#include <cstddef>
#include <string_view>

#include "standin/types.h"

namespace standin {

// How much of a procedure's behaviour the stand-in provides.
enum class ProcTier : std::uint8_t {
  Implemented,  // real behaviour backed by a Linux library
  Emulated,     // faithful bookkeeping without an effect on the host
  Refusing,     // the documented failure result, with the last error set
};

struct ProcExport {
  const char* name;
  FARPROC address;
  ProcTier tier;
};

struct ModuleDefinition {
  const char16_t* name;  // file name as the system loader is asked for it, e.g. u"kernel32.dll"
  const ProcExport* exports;
  std::size_t exportCount;
};

// Casts any function pointer to the generic procedure type of an export map.
template <typename Function>
FARPROC ToProc(Function* function) {
  // Through the generic `void (*)()` type, which may stand for any function
  // type without a compiler warning; the caller casts back before the call.
  return reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(function));
}

// Casts a procedure found by GetProcAddress back to its real type (through
// the generic `void (*)()`, without a compiler warning).
template <typename FunctionPointer>
FunctionPointer FromProc(FARPROC procedure) {
  return reinterpret_cast<FunctionPointer>(reinterpret_cast<void (*)()>(procedure));
}

// Registers a module under its name (compared without regard to letter case;
// a name without an extension also matches the name with ".dll"). A module
// registered again under the same name replaces the earlier definition.
void RegisterModule(const ModuleDefinition& definition);
// Removes a registered module; false when no module has the name.
bool UnregisterModule(std::u16string_view name);
// Hides or shows a registered module: a hidden module fails to load as if it
// were not installed. For tests.
void SetModuleHidden(std::u16string_view name, bool hidden);
// Forgets every registration and load, then registers the built-in modules
// again. For tests.
void ResetModuleRegistry();
// Makes the executable's file name report `hostPath` (a Linux path) instead
// of the program's real path; an empty path restores the real one. For tests
// that need a program folder of their own.
void SetExecutablePathForTesting(std::string_view hostPath);
// Registers the stand-in's built-in modules (done once, on first use).
void RegisterBuiltinModules();
// The export record of a loaded module's procedure, or null.
const ProcExport* FindProcExport(HMODULE module, const char* name);

HMODULE WINAPI LoadLibraryW(LPCWSTR fileName);
HMODULE WINAPI LoadLibraryA(LPCSTR fileName);
FARPROC WINAPI GetProcAddress(HMODULE module, LPCSTR procName);
BOOL WINAPI FreeLibrary(HMODULE module);
HMODULE WINAPI GetModuleHandleW(LPCWSTR moduleName);
HMODULE WINAPI GetModuleHandleA(LPCSTR moduleName);
DWORD WINAPI GetModuleFileNameW(HMODULE module, LPWSTR fileName, DWORD size);
DWORD WINAPI GetModuleFileNameA(HMODULE module, LPSTR fileName, DWORD size);

}  // namespace standin
