// Windows-shaped base types, records and constants of the platform stand-in.
// Written for this program: the library and runtime are written against
// these names, and the stand-in gives them Windows semantics on Linux.
#pragma once

#include <cstddef>
#include <cstdint>

#ifndef WINAPI
#define WINAPI
#endif
#ifndef CALLBACK
#define CALLBACK
#endif
#ifndef APIENTRY
#define APIENTRY
#endif
#ifndef STDMETHODCALLTYPE
#define STDMETHODCALLTYPE
#endif

namespace standin {

// Fixed-width integers: LONG and DWORD stay 32-bit on this 64-bit build.
using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using LONG = std::int32_t;
using ULONG = std::uint32_t;
using SHORT = std::int16_t;
using USHORT = std::uint16_t;
using INT = std::int32_t;
using UINT = std::uint32_t;
using BOOL = std::int32_t;
using BOOLEAN = std::uint8_t;
using LONGLONG = std::int64_t;
using ULONGLONG = std::uint64_t;
using DWORD64 = std::uint64_t;
using FLOAT = float;
using CHAR = char;
using UCHAR = unsigned char;
using WCHAR = char16_t;

// Pointer-sized integers.
using INT_PTR = std::intptr_t;
using UINT_PTR = std::uintptr_t;
using LONG_PTR = std::intptr_t;
using ULONG_PTR = std::uintptr_t;
using DWORD_PTR = std::uintptr_t;
using SIZE_T = std::size_t;
using WPARAM = UINT_PTR;
using LPARAM = LONG_PTR;
using LRESULT = LONG_PTR;

using HRESULT = std::int32_t;
using ATOM = WORD;
using COLORREF = DWORD;
using LCID = DWORD;
using LANGID = WORD;

using LPSTR = char*;
using LPCSTR = const char*;
using LPWSTR = char16_t*;
using LPCWSTR = const char16_t*;
using LPVOID = void*;
using LPCVOID = const void*;
using PVOID = void*;
using LPBYTE = BYTE*;
using LPDWORD = DWORD*;
using PDWORD = DWORD*;
using LPLONG = LONG*;
using PLONG = LONG*;
using LPBOOL = BOOL*;

// Opaque handles. Every kind is a distinct pointer type so that the compiler
// keeps them apart, as on the original platform.
using HANDLE = void*;
using HGLOBAL = void*;
using HLOCAL = void*;
using HGDIOBJ = void*;
// HWND, for example, yields a struct HWND__ and the alias HWND for HWND__*. The last line leaves
// off its semicolon, so each use supplies one. These pointers convert to HANDLE implicitly, but
// the way back from void* needs a cast.
#define STANDIN_DECLARE_HANDLE(name) \
  struct name##__ { int unused; };   \
  using name = name##__*
STANDIN_DECLARE_HANDLE(HWND);
STANDIN_DECLARE_HANDLE(HINSTANCE);
STANDIN_DECLARE_HANDLE(HDC);
STANDIN_DECLARE_HANDLE(HFONT);
STANDIN_DECLARE_HANDLE(HBITMAP);
STANDIN_DECLARE_HANDLE(HBRUSH);
STANDIN_DECLARE_HANDLE(HPEN);
STANDIN_DECLARE_HANDLE(HRGN);
STANDIN_DECLARE_HANDLE(HICON);
STANDIN_DECLARE_HANDLE(HMENU);
STANDIN_DECLARE_HANDLE(HMONITOR);
STANDIN_DECLARE_HANDLE(HKEY);
STANDIN_DECLARE_HANDLE(HRSRC);
STANDIN_DECLARE_HANDLE(HACCEL);
STANDIN_DECLARE_HANDLE(HIMC);
STANDIN_DECLARE_HANDLE(HDROP);
STANDIN_DECLARE_HANDLE(HHOOK);
STANDIN_DECLARE_HANDLE(HTOUCHINPUT);
STANDIN_DECLARE_HANDLE(HRAWINPUT);
#undef STANDIN_DECLARE_HANDLE
using HMODULE = HINSTANCE;
using HCURSOR = HICON;

using FARPROC = INT_PTR (*)();

// BOOL is a 32-bit integer, so a value of 2 passes an if but does not equal TRUE; test against
// FALSE or zero instead. A macro named TRUE or FALSE defined before this point would break these
// declarations.
inline constexpr BOOL TRUE = 1;
inline constexpr BOOL FALSE = 0;
// Not constexpr, because reinterpret_cast is not allowed in a constant expression. The value has
// all bits set, so a null test does not catch it.
inline const HANDLE INVALID_HANDLE_VALUE = reinterpret_cast<HANDLE>(static_cast<INT_PTR>(-1));
inline constexpr DWORD MAX_PATH = 260;
inline constexpr DWORD INFINITE = 0xFFFFFFFFu;

// The three numbers are held in host byte order and Data4 as plain bytes. In the text form, the
// last two groups are Data4 in order: 8FD6-E6A8D82459F7 becomes 0x8F, 0xD6, 0xE6 and so on.
struct GUID {
  std::uint32_t Data1;
  std::uint16_t Data2;
  std::uint16_t Data3;
  std::uint8_t Data4[8];
};
using IID = GUID;
using CLSID = GUID;
using REFIID = const GUID&;
using REFCLSID = const GUID&;
using REFGUID = const GUID&;
// IID and CLSID are aliases of GUID, so this serves them as well.
inline bool operator==(const GUID& a, const GUID& b) {
  // Identifiers of one family may differ in a single number: IID_ITfUIElementMgr and
  // IID_ITfUIElementSink differ only in Data1 and are told apart here, before the byte loop.
  if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3) return false;
  for (int i = 0; i < 8; ++i)
    if (a.Data4[i] != b.Data4[i]) return false;
  return true;
}

// HRESULT values.
inline constexpr HRESULT S_OK = 0;
// Positive, so SUCCEEDED accepts it; a caller that must tell it from S_OK has to compare the value
// itself.
inline constexpr HRESULT S_FALSE = 1;
// Failure codes have the top bit set and do not fit a signed 32-bit literal, hence the unsigned
// literal and the cast: 0x80004001 becomes -2147467263.
inline constexpr HRESULT E_NOTIMPL = static_cast<HRESULT>(0x80004001u);
inline constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002u);
inline constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003u);
inline constexpr HRESULT E_ABORT = static_cast<HRESULT>(0x80004004u);
inline constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
inline constexpr HRESULT E_UNEXPECTED = static_cast<HRESULT>(0x8000FFFFu);
// Codes of the form 0x8007xxxx carry a last-error code in their low 16 bits: 5 here is
// ERROR_ACCESS_DENIED, and 0x57 in E_INVALIDARG is 87, ERROR_INVALID_PARAMETER.
inline constexpr HRESULT E_ACCESSDENIED = static_cast<HRESULT>(0x80070005u);
inline constexpr HRESULT E_HANDLE = static_cast<HRESULT>(0x80070006u);
inline constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
inline constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);
inline constexpr HRESULT REGDB_E_CLASSNOTREG = static_cast<HRESULT>(0x80040154u);
inline constexpr HRESULT CLASS_E_NOAGGREGATION = static_cast<HRESULT>(0x80040110u);
inline constexpr HRESULT RPC_E_CHANGED_MODE = static_cast<HRESULT>(0x80010106u);
// Tests the sign only. Last-error codes are small positive numbers, so passing ERROR_ACCESS_DENIED
// (5) would count as success; compare those with ERROR_SUCCESS.
constexpr bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
constexpr bool FAILED(HRESULT hr) { return hr < 0; }

// Last-error codes.
inline constexpr DWORD ERROR_SUCCESS = 0;
inline constexpr DWORD ERROR_INVALID_FUNCTION = 1;
inline constexpr DWORD ERROR_FILE_NOT_FOUND = 2;
inline constexpr DWORD ERROR_PATH_NOT_FOUND = 3;
inline constexpr DWORD ERROR_TOO_MANY_OPEN_FILES = 4;
inline constexpr DWORD ERROR_ACCESS_DENIED = 5;
inline constexpr DWORD ERROR_INVALID_HANDLE = 6;
inline constexpr DWORD ERROR_NOT_ENOUGH_MEMORY = 8;
inline constexpr DWORD ERROR_NO_MORE_FILES = 18;
inline constexpr DWORD ERROR_WRITE_FAULT = 29;
inline constexpr DWORD ERROR_READ_FAULT = 30;
inline constexpr DWORD ERROR_SHARING_VIOLATION = 32;
inline constexpr DWORD ERROR_NOT_SUPPORTED = 50;
inline constexpr DWORD ERROR_FILE_EXISTS = 80;
inline constexpr DWORD ERROR_INVALID_PARAMETER = 87;
inline constexpr DWORD ERROR_DISK_FULL = 112;
inline constexpr DWORD ERROR_CALL_NOT_IMPLEMENTED = 120;
inline constexpr DWORD ERROR_INSUFFICIENT_BUFFER = 122;
inline constexpr DWORD ERROR_INVALID_NAME = 123;
inline constexpr DWORD ERROR_MOD_NOT_FOUND = 126;
inline constexpr DWORD ERROR_PROC_NOT_FOUND = 127;
inline constexpr DWORD ERROR_DIR_NOT_EMPTY = 145;
inline constexpr DWORD ERROR_BAD_ARGUMENTS = 160;
inline constexpr DWORD ERROR_ALREADY_EXISTS = 183;
inline constexpr DWORD ERROR_BAD_EXE_FORMAT = 193;
inline constexpr DWORD ERROR_MORE_DATA = 234;
inline constexpr DWORD ERROR_ENVVAR_NOT_FOUND = 203;
inline constexpr DWORD ERROR_NO_MORE_ITEMS = 259;
inline constexpr DWORD ERROR_NO_UNICODE_TRANSLATION = 1113;
inline constexpr DWORD ERROR_INVALID_WINDOW_HANDLE = 1400;
inline constexpr DWORD ERROR_CONTROL_ID_NOT_FOUND = 1421;
inline constexpr DWORD ERROR_CANNOT_FIND_WND_CLASS = 1407;
inline constexpr DWORD ERROR_CLASS_ALREADY_EXISTS = 1410;
inline constexpr DWORD ERROR_CLASS_DOES_NOT_EXIST = 1411;
inline constexpr DWORD ERROR_CLASS_HAS_WINDOWS = 1412;
inline constexpr DWORD ERROR_INVALID_INDEX = 1413;
inline constexpr DWORD ERROR_CLIPBOARD_NOT_OPEN = 1418;
inline constexpr DWORD ERROR_RESOURCE_NAME_NOT_FOUND = 1814;
inline constexpr DWORD ERROR_INVALID_FLAGS = 1004;

// Geometry and time records.
struct POINT {
  LONG x;
  LONG y;
};
struct SIZE {
  LONG cx;
  LONG cy;
};
// By Windows convention right and bottom lie just outside the area, so the width is right - left:
// 10 to 30 covers the 20 columns 10 to 29.
struct RECT {
  LONG left;
  LONG top;
  LONG right;
  LONG bottom;
};
using LPRECT = RECT*;
using LPCRECT = const RECT*;
using LPPOINT = POINT*;

// Two DWORDs need only 4-byte alignment, so join the halves through ULARGE_INTEGER rather than
// casting the pointer to a 64-bit one.
struct FILETIME {
  DWORD dwLowDateTime;
  DWORD dwHighDateTime;
};
// wDayOfWeek sits between month and day, so a positional initializer must not skip it.
struct SYSTEMTIME {
  WORD wYear;
  WORD wMonth;
  WORD wDayOfWeek;
  WORD wDay;
  WORD wHour;
  WORD wMinute;
  WORD wSecond;
  WORD wMilliseconds;
};
// The low half comes first, which matches QuadPart on a little-endian machine, and the signed
// HighPart carries the sign. A 1 ms relative wait for NtDelayExecution is -10000: LowPart
// 0xFFFFD8F0, HighPart -1.
union LARGE_INTEGER {
  struct {
    DWORD LowPart;
    LONG HighPart;
  } u;
  LONGLONG QuadPart;
};
union ULARGE_INTEGER {
  struct {
    DWORD LowPart;
    DWORD HighPart;
  } u;
  ULONGLONG QuadPart;
};
// Pins the record layouts; an alias such as DWORD widened to 64 bits would stop the build here.
static_assert(sizeof(FILETIME) == 8 && sizeof(SYSTEMTIME) == 16 && sizeof(LARGE_INTEGER) == 8);

// On a 64-bit build the pointer's alignment puts 4 bytes of padding after nLength, so take the
// size with sizeof, not by adding up the fields.
struct SECURITY_ATTRIBUTES {
  DWORD nLength;
  LPVOID lpSecurityDescriptor;
  BOOL bInheritHandle;
};
using LPSECURITY_ATTRIBUTES = SECURITY_ATTRIBUTES*;

// Offset and OffsetHigh are the halves of a 64-bit file position: 5 GiB, 0x140000000, is
// OffsetHigh 1 and Offset 0x40000000.
struct OVERLAPPED {
  ULONG_PTR Internal;
  ULONG_PTR InternalHigh;
  DWORD Offset;
  DWORD OffsetHigh;
  HANDLE hEvent;
};
using LPOVERLAPPED = OVERLAPPED*;

// Word and byte helpers.
constexpr WORD LOWORD(DWORD_PTR v) { return static_cast<WORD>(v & 0xFFFF); }
// The mask drops bits 32 and up of a 64-bit parameter. The result is unsigned, so a signed
// coordinate needs a cast to SHORT: 0xFFFB reads as 65531, not -5.
constexpr WORD HIWORD(DWORD_PTR v) { return static_cast<WORD>((v >> 16) & 0xFFFF); }
constexpr BYTE LOBYTE(DWORD_PTR v) { return static_cast<BYTE>(v & 0xFF); }
constexpr BYTE HIBYTE(DWORD_PTR v) { return static_cast<BYTE>((v >> 8) & 0xFF); }
constexpr WORD MAKEWORD(BYTE lo, BYTE hi) { return static_cast<WORD>(lo | (hi << 8)); }
// Two 16-bit halves of a message parameter, low word first (each cut to 16 bits).
constexpr LPARAM MAKELPARAM(int low, int high) {
  // Cutting to WORD first keeps a negative low half from spilling into the high one: low -5 and
  // high 3 give 0x0003FFFB. The DWORD step makes the shift unsigned, so the result is
  // zero-extended and not negative on a 64-bit build.
  return static_cast<LPARAM>(static_cast<DWORD>(static_cast<WORD>(low)) |
                             (static_cast<DWORD>(static_cast<WORD>(high)) << 16));
}
// Unlike MAKELPARAM, the result is a signed 32-bit value: a high word of 0x8000 makes it negative,
// and widening it to LPARAM extends the sign.
constexpr LONG MAKELONG(WORD lo, WORD hi) { return static_cast<LONG>(static_cast<DWORD>(lo) | (static_cast<DWORD>(hi) << 16)); }
constexpr COLORREF RGB(BYTE r, BYTE g, BYTE b) {
  // Red lands in the lowest byte and the top byte stays zero: RGB(0x12, 0x34, 0x56) is 0x00563412,
  // the reverse of the usual RRGGBB notation.
  return static_cast<COLORREF>(r) | (static_cast<COLORREF>(g) << 8) | (static_cast<COLORREF>(b) << 16);
}

}  // namespace standin
