// The stand-in's ntdll.dll: its export map. RtlGetVersion refuses, so the
// library falls back to the kernel32 version query.
#include <iterator>

#include "Core/BuiltinModules.h"
#include "standin/ntdll.h"

namespace standin {

NTSTATUS WINAPI RtlGetVersion(PRTL_OSVERSIONINFOW) { return STATUS_NOT_IMPLEMENTED; }

namespace {

const ProcExport kNtdllExports[] = {
    {"RtlGetVersion", reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(&RtlGetVersion)), ProcTier::Refusing},
};

}  // namespace

const ModuleDefinition& NtdllModule() {
  static const ModuleDefinition module{u"ntdll.dll", kNtdllExports, std::size(kNtdllExports)};
  return module;
}

}  // namespace standin
