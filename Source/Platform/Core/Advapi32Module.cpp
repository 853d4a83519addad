// The stand-in's advapi32.dll: its export map and the registry procedures.
// The stand-in has no registry, so every key below the predefined roots is
// absent: opens answer ERROR_FILE_NOT_FOUND, enumeration of a root finds no
// subkeys, and a value is never found. These procedures return their error
// code and leave the thread's last error alone, as the original does.
#include <iterator>

#include "Core/BuiltinModules.h"
#include "standin/advapi32.h"

namespace standin {

namespace {

LSTATUS KeyNotFound(PHKEY result) {
  if (result != nullptr) *result = nullptr;
  return static_cast<LSTATUS>(ERROR_FILE_NOT_FOUND);
}

}  // namespace

LSTATUS WINAPI RegOpenKeyA(HKEY, LPCSTR, PHKEY result) { return KeyNotFound(result); }
LSTATUS WINAPI RegOpenKeyW(HKEY, LPCWSTR, PHKEY result) { return KeyNotFound(result); }
LSTATUS WINAPI RegEnumKeyA(HKEY, DWORD, LPSTR, DWORD) { return static_cast<LSTATUS>(ERROR_NO_MORE_ITEMS); }
LSTATUS WINAPI RegEnumKeyW(HKEY, DWORD, LPWSTR, DWORD) { return static_cast<LSTATUS>(ERROR_NO_MORE_ITEMS); }
LSTATUS WINAPI RegOpenKeyExA(HKEY, LPCSTR, DWORD, REGSAM, PHKEY result) { return KeyNotFound(result); }
LSTATUS WINAPI RegOpenKeyExW(HKEY, LPCWSTR, DWORD, REGSAM, PHKEY result) { return KeyNotFound(result); }
LSTATUS WINAPI RegQueryValueExA(HKEY, LPCSTR, LPDWORD, LPDWORD, LPBYTE, LPDWORD) {
  return static_cast<LSTATUS>(ERROR_FILE_NOT_FOUND);
}
LSTATUS WINAPI RegQueryValueExW(HKEY, LPCWSTR, LPDWORD, LPDWORD, LPBYTE, LPDWORD) {
  return static_cast<LSTATUS>(ERROR_FILE_NOT_FOUND);
}

namespace {

const ProcExport kAdvapi32Exports[] = {
    STANDIN_EXPORT(RegOpenKeyA, Refusing),
    STANDIN_EXPORT(RegOpenKeyW, Refusing),
    STANDIN_EXPORT(RegEnumKeyA, Refusing),
    STANDIN_EXPORT(RegEnumKeyW, Refusing),
    STANDIN_EXPORT(RegOpenKeyExA, Refusing),
    STANDIN_EXPORT(RegOpenKeyExW, Refusing),
    STANDIN_EXPORT(RegQueryValueExA, Refusing),
    STANDIN_EXPORT(RegQueryValueExW, Refusing),
};

}  // namespace

const ModuleDefinition& Advapi32Module() {
  static const ModuleDefinition module{u"advapi32.dll", kAdvapi32Exports, std::size(kAdvapi32Exports)};
  return module;
}

}  // namespace standin
