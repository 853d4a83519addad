// The module registry: stand-in "DLLs" found by name, loaded with a
// reference count, and their procedures found by name.
#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>

#include "Core/AnsiText.h"
#include "Core/PathResolver.h"
#include "standin/kernel32.h"
#include "standin/module.h"

namespace standin {
namespace {

struct ModuleRecord {
  ModuleDefinition definition{};
  std::uintptr_t handle = 0;
  int references = 0;
  bool hidden = false;
  bool pinned = false;  // loaded in every process from the start
};

std::mutex g_mutex;
std::map<std::u16string, ModuleRecord> g_modules;  // by normalised name
std::uintptr_t g_nextHandle = 0x10000000;
bool g_builtinsRegistered = false;

// The executable's own module: the usual image base of a program.
const std::uintptr_t kExecutableHandle = 0x00400000;

// The registry key of a module name: the file name without folders,
// upper-cased, with ".DLL" added when the name has no extension (a trailing
// dot means "no extension" and is dropped).
std::u16string NormaliseName(std::u16string_view name) {
  const std::size_t separator = name.find_last_of(u"\\/");
  if (separator != std::u16string_view::npos) name.remove_prefix(separator + 1);
  std::u16string key = core::UpperCaseName(name);
  if (!key.empty() && key.back() == u'.') {
    key.pop_back();
  } else if (key.find(u'.') == std::u16string::npos) {
    key += u".DLL";
  }
  return key;
}

// Held while the built-in modules are registered: other threads wait until
// the registration is complete; the registering thread passes again (its
// RegisterModule calls come back here).
std::recursive_mutex g_builtinMutex;

void EnsureBuiltins() {
  std::lock_guard builtinLock(g_builtinMutex);
  {
    std::lock_guard lock(g_mutex);
    if (g_builtinsRegistered) return;
    g_builtinsRegistered = true;
  }
  RegisterBuiltinModules();
}

ModuleRecord* FindByHandle(HMODULE module) {
  const auto value = reinterpret_cast<std::uintptr_t>(module);
  for (auto& [key, record] : g_modules)
    if (record.handle == value) return &record;
  return nullptr;
}

bool IsLoaded(const ModuleRecord& record) { return !record.hidden && (record.pinned || record.references > 0); }

std::string g_executableOverride;  // guarded by g_mutex

std::u16string ExecutablePath() {
  {
    std::lock_guard lock(g_mutex);
    if (!g_executableOverride.empty()) return core::HostPathToWindows(g_executableOverride);
  }
  char buffer[4096];
  const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) return u"Z:\\";
  return core::HostPathToWindows(std::string_view(buffer, static_cast<std::size_t>(n)));
}

// Shared libraries of the host loaded by an absolute path that names a real
// file: one record per host library, counted like the stand-in's modules;
// every LoadLibrary is one dlopen and every FreeLibrary one dlclose.
struct HostModuleRecord {
  void* host = nullptr;
  int references = 0;
  std::string hostPath;
};
std::map<std::uintptr_t, HostModuleRecord> g_hostModules;  // by handle, guarded by g_mutex

HostModuleRecord* FindHostModule(HMODULE module) {
  auto it = g_hostModules.find(reinterpret_cast<std::uintptr_t>(module));
  return it == g_hostModules.end() ? nullptr : &it->second;
}

// "X:\..." or "X:/...", or a path from the root ("\..." or "/...").
// Bare names and relative paths never reach the host loader: the system's
// search order would let a file planted in the current folder run.
bool IsAbsoluteModulePath(std::u16string_view name) {
  if (!name.empty() && (name[0] == u'\\' || name[0] == u'/')) return true;
  return name.size() >= 3 && name[1] == u':' && (name[2] == u'\\' || name[2] == u'/') &&
         ((name[0] >= u'A' && name[0] <= u'Z') || (name[0] >= u'a' && name[0] <= u'z'));
}

// Loads the host library a stand-in path names; null with the last error
// set when the path names no file or the file is not a loadable library.
HMODULE LoadHostModule(std::u16string_view fileName) {
  DWORD error = ERROR_MOD_NOT_FOUND;
  const std::optional<std::string> hostPath = core::ResolveHostPath(fileName, core::PathUse::Existing, &error);
  if (!hostPath) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  void* host = dlopen(hostPath->c_str(), RTLD_NOW | RTLD_LOCAL);
  if (host == nullptr) {
    SetLastError(ERROR_BAD_EXE_FORMAT);
    return nullptr;
  }
  std::lock_guard lock(g_mutex);
  for (auto& [handle, record] : g_hostModules) {
    if (record.host == host) {
      ++record.references;
      return reinterpret_cast<HMODULE>(handle);
    }
  }
  const std::uintptr_t handle = g_nextHandle;
  g_nextHandle += 0x10000;
  g_hostModules[handle] = HostModuleRecord{host, 1, *hostPath};
  return reinterpret_cast<HMODULE>(handle);
}

}  // namespace

void SetExecutablePathForTesting(std::string_view hostPath) {
  std::lock_guard lock(g_mutex);
  g_executableOverride = hostPath;
}

void RegisterModule(const ModuleDefinition& definition) {
  EnsureBuiltins();
  const std::u16string key = NormaliseName(definition.name);
  std::lock_guard lock(g_mutex);
  auto [it, inserted] = g_modules.try_emplace(key);
  it->second.definition = definition;
  if (inserted) {
    it->second.handle = g_nextHandle;
    g_nextHandle += 0x10000;
    it->second.pinned = key == u"KERNEL32.DLL" || key == u"NTDLL.DLL";
  }
}

bool UnregisterModule(std::u16string_view name) {
  EnsureBuiltins();
  std::lock_guard lock(g_mutex);
  return g_modules.erase(NormaliseName(name)) > 0;
}

void SetModuleHidden(std::u16string_view name, bool hidden) {
  EnsureBuiltins();
  std::lock_guard lock(g_mutex);
  auto it = g_modules.find(NormaliseName(name));
  if (it != g_modules.end()) it->second.hidden = hidden;
}

void ResetModuleRegistry() {
  std::lock_guard builtinLock(g_builtinMutex);
  {
    std::lock_guard lock(g_mutex);
    g_modules.clear();
    g_builtinsRegistered = false;
    for (auto& [handle, record] : g_hostModules)
      for (int i = 0; i < record.references; ++i) dlclose(record.host);
    g_hostModules.clear();
  }
  EnsureBuiltins();
}

const ProcExport* FindProcExport(HMODULE module, const char* name) {
  EnsureBuiltins();
  if (name == nullptr) return nullptr;
  std::lock_guard lock(g_mutex);
  ModuleRecord* record = FindByHandle(module);
  if (record == nullptr || !IsLoaded(*record)) return nullptr;
  const ModuleDefinition& definition = record->definition;
  for (std::size_t i = 0; i < definition.exportCount; ++i)
    if (std::strcmp(definition.exports[i].name, name) == 0) return &definition.exports[i];
  return nullptr;
}

HMODULE WINAPI LoadLibraryW(LPCWSTR fileName) {
  EnsureBuiltins();
  if (fileName == nullptr || fileName[0] == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  {
    std::lock_guard lock(g_mutex);
    auto it = g_modules.find(NormaliseName(fileName));
    if (it != g_modules.end() && !it->second.hidden) {
      ++it->second.references;
      return reinterpret_cast<HMODULE>(it->second.handle);
    }
  }
  // Not a stand-in module: only an absolute path may name a host library.
  if (IsAbsoluteModulePath(fileName)) return LoadHostModule(fileName);
  SetLastError(ERROR_MOD_NOT_FOUND);
  return nullptr;
}

// Module names of the A functions are in the process's ANSI code page.
HMODULE WINAPI LoadLibraryA(LPCSTR fileName) {
  if (fileName == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return LoadLibraryW(core::AnsiToWide(fileName).c_str());
}

FARPROC WINAPI GetProcAddress(HMODULE module, LPCSTR procName) {
  EnsureBuiltins();
  const auto value = reinterpret_cast<std::uintptr_t>(module);
  if (module == nullptr || value == kExecutableHandle) {
    // The executable exports nothing.
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  {
    std::lock_guard lock(g_mutex);
    if (HostModuleRecord* host = FindHostModule(module)) {
      void* address = reinterpret_cast<std::uintptr_t>(procName) < 0x10000 ? nullptr : dlsym(host->host, procName);
      if (address == nullptr) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
      }
      return reinterpret_cast<FARPROC>(address);
    }
    ModuleRecord* record = FindByHandle(module);
    if (record == nullptr || !IsLoaded(*record)) {
      SetLastError(ERROR_MOD_NOT_FOUND);
      return nullptr;
    }
  }
  // Look-ups by ordinal (a value below 0x10000 in place of a name) find
  // nothing: the stand-in's modules export by name only.
  if (reinterpret_cast<std::uintptr_t>(procName) < 0x10000) {
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  const ProcExport* found = FindProcExport(module, procName);
  if (found == nullptr || found->address == nullptr) {
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  return found->address;
}

BOOL WINAPI FreeLibrary(HMODULE module) {
  EnsureBuiltins();
  if (reinterpret_cast<std::uintptr_t>(module) == kExecutableHandle) return TRUE;
  std::lock_guard lock(g_mutex);
  if (HostModuleRecord* host = FindHostModule(module)) {
    dlclose(host->host);
    if (--host->references == 0) g_hostModules.erase(reinterpret_cast<std::uintptr_t>(module));
    return TRUE;
  }
  ModuleRecord* record = FindByHandle(module);
  if (record == nullptr || record->references <= 0) {
    SetLastError(record == nullptr ? ERROR_INVALID_HANDLE : ERROR_MOD_NOT_FOUND);
    return FALSE;
  }
  --record->references;
  return TRUE;
}

HMODULE WINAPI GetModuleHandleW(LPCWSTR moduleName) {
  if (moduleName == nullptr) return reinterpret_cast<HMODULE>(kExecutableHandle);
  EnsureBuiltins();
  std::lock_guard lock(g_mutex);
  auto it = g_modules.find(NormaliseName(moduleName));
  if (it == g_modules.end() || !IsLoaded(it->second)) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  return reinterpret_cast<HMODULE>(it->second.handle);
}

HMODULE WINAPI GetModuleHandleA(LPCSTR moduleName) {
  if (moduleName == nullptr) return GetModuleHandleW(nullptr);
  return GetModuleHandleW(core::AnsiToWide(moduleName).c_str());
}

namespace {

// The module's file name: the executable's real path, or for a stand-in
// module the system folder's path of its name.
bool ModuleFileName(HMODULE module, std::u16string& name) {
  if (module == nullptr || reinterpret_cast<std::uintptr_t>(module) == kExecutableHandle) {
    name = ExecutablePath();
    return true;
  }
  EnsureBuiltins();
  std::lock_guard lock(g_mutex);
  if (HostModuleRecord* host = FindHostModule(module)) {
    name = core::HostPathToWindows(host->hostPath);
    return true;
  }
  ModuleRecord* record = FindByHandle(module);
  if (record == nullptr || !IsLoaded(*record)) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return false;
  }
  name = u"Z:\\windows\\system32\\";
  name += record->definition.name;
  return true;
}

// Copies a module file name as the system does: a name that does not fit is
// cut to size - 1 units plus the terminator, and the call returns `size`
// with ERROR_INSUFFICIENT_BUFFER.
template <typename Char>
DWORD CopyModuleName(const std::basic_string<Char>& name, Char* buffer, DWORD size) {
  if (buffer == nullptr || size == 0) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  if (name.size() < size) {
    std::copy(name.begin(), name.end(), buffer);
    buffer[name.size()] = 0;
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(name.size());
  }
  std::copy(name.begin(), name.begin() + (size - 1), buffer);
  buffer[size - 1] = 0;
  SetLastError(ERROR_INSUFFICIENT_BUFFER);
  return size;
}

}  // namespace

DWORD WINAPI GetModuleFileNameW(HMODULE module, LPWSTR fileName, DWORD size) {
  std::u16string name;
  if (!ModuleFileName(module, name)) return 0;
  return CopyModuleName(name, fileName, size);
}

// The name is returned in the process's ANSI code page; a cut never
// splits a character.
DWORD WINAPI GetModuleFileNameA(HMODULE module, LPSTR fileName, DWORD size) {
  std::u16string wide;
  if (!ModuleFileName(module, wide)) return 0;
  std::string name = core::WideToAnsi(wide);
  if (fileName != nullptr && size > 0 && name.size() >= size) {
    // Shorten by whole characters until the converted text leaves room for
    // the terminator.
    std::size_t units = wide.size();
    std::string cut = name;
    while (units > 0 && cut.size() >= size) {
      --units;
      if (units > 0 && wide[units] >= 0xDC00 && wide[units] < 0xE000) --units;
      cut = core::WideToAnsi(std::u16string_view(wide).substr(0, units));
    }
    std::memcpy(fileName, cut.data(), cut.size());
    fileName[cut.size()] = 0;
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return size;
  }
  return CopyModuleName(name, fileName, size);
}

}  // namespace standin
