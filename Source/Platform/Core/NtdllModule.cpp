// The stand-in's ntdll.dll: its export map and the true version query.
#include <sched.h>
#include <sys/utsname.h>

#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>

#include "Core/BuiltinModules.h"
#include "Host/Api/Clock.h"
#include "standin/ntdll.h"

namespace standin {

// The program sees the interface level of Windows 10 (10.0, build 19045,
// a workstation without service packs); the service-pack text names the
// Linux kernel underneath, from uname.
NTSTATUS WINAPI RtlGetVersion(PRTL_OSVERSIONINFOW info) {
  if (info == nullptr || (info->dwOSVersionInfoSize != sizeof(RTL_OSVERSIONINFOW) &&
                          info->dwOSVersionInfoSize != sizeof(RTL_OSVERSIONINFOEXW)))
    return STATUS_INVALID_PARAMETER;
  std::memset(reinterpret_cast<char*>(info) + sizeof(ULONG), 0, info->dwOSVersionInfoSize - sizeof(ULONG));
  info->dwMajorVersion = 10;
  info->dwMinorVersion = 0;
  info->dwBuildNumber = 19045;
  info->dwPlatformId = 2;
  if (info->dwOSVersionInfoSize == sizeof(RTL_OSVERSIONINFOEXW))
    reinterpret_cast<RTL_OSVERSIONINFOEXW*>(info)->wProductType = VER_NT_WORKSTATION;
  utsname names{};
  if (uname(&names) == 0) {
    const std::string text = std::string(names.sysname) + " " + names.release;
    std::size_t i = 0;
    for (; i < text.size() && i + 1 < 128; ++i) info->szCSDVersion[i] = static_cast<unsigned char>(text[i]);
    info->szCSDVersion[i] = 0;
  }
  return STATUS_SUCCESS;
}

NTSTATUS WINAPI NtDelayExecution(BOOLEAN, LARGE_INTEGER* delayInterval) {
  if (delayInterval == nullptr) return STATUS_INVALID_PARAMETER;
  host::Clock& clock = host::GetClock();
  const std::int64_t interval = delayInterval->QuadPart;
  std::uint64_t nanoseconds = 0;
  if (interval < 0) {
    // The most negative value has no positive counterpart.
    nanoseconds = static_cast<std::uint64_t>(-(interval + 1)) * 100u + 100u;
  } else {
    // An absolute system time in 100 ns units since 1601-01-01, which lies
    // 11,644,473,600 s before 1970-01-01.
    const std::int64_t now = clock.WallNanoseconds() / 100 + 116'444'736'000'000'000;
    if (interval > now) nanoseconds = static_cast<std::uint64_t>(interval - now) * 100u;
  }
  if (nanoseconds == 0) {
    sched_yield();
    return STATUS_SUCCESS;
  }
  clock.SleepNanoseconds(nanoseconds);
  return STATUS_SUCCESS;
}

namespace {

const ProcExport kNtdllExports[] = {
    {"NtDelayExecution", reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(&NtDelayExecution)),
     ProcTier::Implemented},
    {"RtlGetVersion", reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(&RtlGetVersion)), ProcTier::Implemented},
};

}  // namespace

const ModuleDefinition& NtdllModule() {
  static const ModuleDefinition module{u"ntdll.dll", kNtdllExports, std::size(kNtdllExports)};
  return module;
}

}  // namespace standin
