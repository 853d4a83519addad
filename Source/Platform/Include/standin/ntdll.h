// Native-layer declarations of the stand-in (ntdll.dll): the true system
// version, which the library asks for because the kernel32 version query
// may be shimmed on the original platform.
#pragma once

#include "standin/types.h"

namespace standin {

using NTSTATUS = LONG;
inline constexpr NTSTATUS STATUS_SUCCESS = 0;
inline constexpr NTSTATUS STATUS_INVALID_PARAMETER = static_cast<NTSTATUS>(0xC000000Du);
constexpr bool NT_SUCCESS(NTSTATUS status) { return status >= 0; }

struct RTL_OSVERSIONINFOW {
  ULONG dwOSVersionInfoSize;
  ULONG dwMajorVersion;
  ULONG dwMinorVersion;
  ULONG dwBuildNumber;
  ULONG dwPlatformId;
  WCHAR szCSDVersion[128];
};
struct RTL_OSVERSIONINFOEXW {
  ULONG dwOSVersionInfoSize;
  ULONG dwMajorVersion;
  ULONG dwMinorVersion;
  ULONG dwBuildNumber;
  ULONG dwPlatformId;
  WCHAR szCSDVersion[128];
  USHORT wServicePackMajor;
  USHORT wServicePackMinor;
  USHORT wSuiteMask;
  UCHAR wProductType;
  UCHAR wReserved;
};
static_assert(sizeof(RTL_OSVERSIONINFOW) == 276 && sizeof(RTL_OSVERSIONINFOEXW) == 284);
using PRTL_OSVERSIONINFOW = RTL_OSVERSIONINFOW*;

NTSTATUS WINAPI RtlGetVersion(PRTL_OSVERSIONINFOW versionInformation);
// Waits for `delayInterval` in 100 ns units: a negative value is a time
// from now, a positive one an absolute system time. The wait is never
// alerted here, so `alertable` changes nothing.
NTSTATUS WINAPI NtDelayExecution(BOOLEAN alertable, LARGE_INTEGER* delayInterval);

}  // namespace standin
