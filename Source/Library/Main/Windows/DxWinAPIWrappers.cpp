// The W-or-A wrappers: where wide calls work, the caller's UTF-16 text goes
// straight to the W procedure; elsewhere it is converted to the current
// character-code format for the A procedure, and converts text
// results back into the caller's buffer. A missing procedure makes the
// wrapper return its failure result without calling anything.
#include <cstddef>
#include <cstring>
#include <string>

#include "DxChar.h"
#include "DxWinAPI.h"
#include "RuDSyncLoad.h"

namespace GameLib {
namespace {

using namespace standin;

// Size of the stack buffers that receive paths, menu texts and registry key names from the A
// procedures. PathResultToWide also compares against it to tell a path that fitted from a size
// request, so its callers must offer the A procedure exactly this many bytes.
constexpr DWORD kPathBufferBytes = 1024;
constexpr UINT kDropFileBufferBytes = 256;

// Gives the table by reference, so a pointer is read at the moment of the call. Each wrapper runs
// WinAPI_EnsureLoaded first, because until then the pointers are still null.
WinAPIFunctionTable& T() { return WinAPIData; }
// Meaningful only after WinAPI_EnsureLoaded: the flag is 0 until the load has probed the W
// procedures, and a test made earlier would pick the narrow branch.
bool Wide() { return WinAPIData.WideUsable != 0; }

// Calls `function` when it exists, else returns `failure`.
template <typename Result, typename Function, typename... Args>
Result CallOr(Result failure, Function function, Args... args) {
  // A null pointer means that the library or the procedure was not found at load time. Callers
  // name Result explicitly so that a plain 0 or nullptr becomes the right failure type. Arguments
  // are held by value for the length of the call.
  if (function == nullptr) return failure;
  return static_cast<Result>(function(args...));
}

// Converts a text of the current char-string format into a wide buffer of
// `units` UTF-16 units (terminated when units > 0). Returns the units
// written before the terminator.
int NarrowToWide(const char* source, char16_t* destination, std::size_t units) {
  // Without room for even a terminator nothing may be written, so the destination is left alone.
  if (destination == nullptr || units == 0) return 0;
  // Terminating first means that a null source or a failed conversion leaves an empty text instead
  // of old contents.
  destination[0] = 0;
  if (source == nullptr) return 0;
  // The converter takes its sizes in bytes, so the capacity in units is multiplied by two.
  const int bytes = Char_ConvertString(source, -1, GetCharCodeFormat(), destination, units * sizeof(char16_t),
                                       GetWideCharCodeFormat());
  // The byte count includes the terminator: "abc" gives 8 bytes, 8 / 2 - 1 = 3 units. A count of
  // zero or less is reported as no text.
  return bytes > 0 ? bytes / static_cast<int>(sizeof(char16_t)) - 1 : 0;
}

// UTF-16 units (terminator included) that a narrow text becomes.
int WideUnitsNeeded(const char* source) {
  // A null destination of size 0 makes this a pure size query. "abc" gives 8 bytes and so 4 units;
  // when the query fails the answer is 1, the room an empty text needs.
  const int bytes = Char_ConvertString(source, -1, GetCharCodeFormat(), nullptr, 0, GetWideCharCodeFormat());
  return bytes > 0 ? bytes / static_cast<int>(sizeof(char16_t)) : 1;
}

// Converts a wide text into a fixed narrow field of `bytes` bytes.
void WideToNarrowField(const char16_t* source, void* destination, std::size_t bytes) {
  // A field of no bytes cannot take the terminator that the next step writes.
  if (bytes == 0) return;
  // The field reads as empty if the conversion writes nothing. The untyped destination lets both
  // char and BYTE fields be passed.
  static_cast<char*>(destination)[0] = 0;
  Char_ConvertString(source, -1, GetWideCharCodeFormat(), destination, bytes, GetCharCodeFormat());
}

// Fixed-size record fields.
template <std::size_t N>
void FieldToWide(const char (&source)[N], char16_t* destination, std::size_t units) {
  // A fixed field may be filled to its last byte without a terminator, so the copy has one byte
  // more than the field. A 32-byte field is copied into 33 bytes, and the converter then stops
  // inside the copy.
  char terminated[N + 1];
  std::memcpy(terminated, source, N);
  terminated[N] = 0;
  NarrowToWide(terminated, destination, units);
}
// The same conversion for records that declare their text as BYTE arrays, as DEVMODEA does for its
// device and form names.
template <std::size_t N>
void FieldToWide(const BYTE (&source)[N], char16_t* destination, std::size_t units) {
  char terminated[N + 1];
  std::memcpy(terminated, source, N);
  terminated[N] = 0;
  NarrowToWide(terminated, destination, units);
}

// A path result of an A procedure (result = bytes written without the
// terminator, or the size needed) handed back with the W procedure's rules.
DWORD PathResultToWide(DWORD narrowResult, const char* narrow, DWORD bufferLength, char16_t* buffer) {
  // Zero is the A procedure's failure. A result of 1024 or more is the size it asked for, and then
  // the buffer holds no path to convert, so both values go back unchanged.
  if (narrowResult == 0 || narrowResult >= kPathBufferBytes) return narrowResult;
  const DWORD needed = static_cast<DWORD>(WideUnitsNeeded(narrow));
  // The size needed counts the terminator, the length returned on success does not. For "C:\A" a
  // buffer of 4 units gets nothing and the result is 5; with 5 units the text is written and the
  // result is 4.
  if (buffer == nullptr || needed > bufferLength) return needed;
  return static_cast<DWORD>(NarrowToWide(narrow, buffer, bufferLength));
}

// Display modes: the two forms differ only in their two text fields; the
// driver's private bytes after the record are not carried over.
void DevModeWToA(const DEVMODEW& w, DEVMODEA& a) {
  // Clearing the record first leaves no stray bytes behind the short names in the two text fields.
  std::memset(&a, 0, sizeof(a));
  WideToNarrowField(w.dmDeviceName, a.dmDeviceName, sizeof(a.dmDeviceName));
  // Copies all the fields between the two texts as one block. This relies on both forms having the
  // same fields in the same layout there; only the starting offsets differ, since the device name
  // before them is half as long in the A form.
  std::memcpy(&a.dmSpecVersion, &w.dmSpecVersion, offsetof(DEVMODEW, dmFormName) - offsetof(DEVMODEW, dmSpecVersion));
  WideToNarrowField(w.dmFormName, a.dmFormName, sizeof(a.dmFormName));
  // The second block runs from dmLogPixels to the end of the record, again on the strength of
  // equal layouts.
  std::memcpy(&a.dmLogPixels, &w.dmLogPixels, sizeof(DEVMODEW) - offsetof(DEVMODEW, dmLogPixels));
  // The first block copy brought over the wide record's dmSize and dmDriverExtra, so both are set
  // after it. The size must describe the A form, and zero extra bytes matches the private data
  // being left out.
  a.dmSize = sizeof(DEVMODEA);
  a.dmDriverExtra = 0;
}
void DevModeAToW(const DEVMODEA& a, DEVMODEW& w) {
  // Kept aside because the block copy below overwrites dmSize with the size of the A record.
  const WORD size = w.dmSize;
  FieldToWide(a.dmDeviceName, w.dmDeviceName, CCHDEVICENAME);
  // The offsets are taken from the A form here, as it is the source; the length of the block is
  // the same in both forms.
  std::memcpy(&w.dmSpecVersion, &a.dmSpecVersion, offsetof(DEVMODEA, dmFormName) - offsetof(DEVMODEA, dmSpecVersion));
  FieldToWide(a.dmFormName, w.dmFormName, CCHFORMNAME);
  std::memcpy(&w.dmLogPixels, &a.dmLogPixels, sizeof(DEVMODEA) - offsetof(DEVMODEA, dmLogPixels));
  // Gives the caller back the size it had set. A caller that left it at zero gets the full size of
  // the wide record.
  w.dmSize = size != 0 ? size : static_cast<WORD>(sizeof(DEVMODEW));
  w.dmDriverExtra = 0;
}

// Shared by the first and the following search results, so both fill the caller's record alike.
// Numbers and times are copied as they are; only the long and the short file name need converting,
// each limited to the units its wide field holds.
void FindDataAToW(const WIN32_FIND_DATAA& a, WIN32_FIND_DATAW& w) {
  w.dwFileAttributes = a.dwFileAttributes;
  w.ftCreationTime = a.ftCreationTime;
  w.ftLastAccessTime = a.ftLastAccessTime;
  w.ftLastWriteTime = a.ftLastWriteTime;
  w.nFileSizeHigh = a.nFileSizeHigh;
  w.nFileSizeLow = a.nFileSizeLow;
  w.dwReserved0 = a.dwReserved0;
  w.dwReserved1 = a.dwReserved1;
  FieldToWide(a.cFileName, w.cFileName, MAX_PATH);
  FieldToWide(a.cAlternateFileName, w.cAlternateFileName, 14);
}

// Builds the A form of a version record. The basic fields are filled in both cases, the service
// pack, suite and product fields only for the extended form.
void VersionWToA(const OSVERSIONINFOEXW& w, OSVERSIONINFOEXA& a, bool extended) {
  std::memset(&a, 0, sizeof(a));
  // The size field is how the system tells the basic record from the extended one, so it must name
  // the A form that is really meant.
  a.dwOSVersionInfoSize = extended ? sizeof(OSVERSIONINFOEXA) : sizeof(OSVERSIONINFOA);
  a.dwMajorVersion = w.dwMajorVersion;
  a.dwMinorVersion = w.dwMinorVersion;
  a.dwBuildNumber = w.dwBuildNumber;
  a.dwPlatformId = w.dwPlatformId;
  WideToNarrowField(w.szCSDVersion, a.szCSDVersion, sizeof(a.szCSDVersion));
  if (extended) {
    a.wServicePackMajor = w.wServicePackMajor;
    a.wServicePackMinor = w.wServicePackMinor;
    a.wSuiteMask = w.wSuiteMask;
    a.wProductType = w.wProductType;
    a.wReserved = w.wReserved;
  }
}

}  // namespace

// Unlike most wrappers this one still works without the system procedure: it falls back to the
// library's own lower-casing both when wide calls fail and when CharLowerBuffW is absent.
DWORD WinAPI_CharLowerBuff(char16_t* text, DWORD length) {
  WinAPI_EnsureLoaded();
  if (Wide() && T().CharLowerBuffWFunc != nullptr) return T().CharLowerBuffWFunc(text, length);
  if (text == nullptr) return 0;
  // The library's own lower-casing, on a terminated copy of the counted text.
  std::u16string copy(text, length);
  // The caller's text is counted and may lack a terminator, while this routine gets no length. The
  // string object supplies the terminator it needs.
  Char_StrToLower(GetWideCharCodeFormat(), copy.data());
  // Only the counted units go back, so whatever follows them in the caller's buffer, which may be
  // the rest of a longer text, is not overwritten.
  std::memcpy(text, copy.data(), length * sizeof(char16_t));
  return length;
}

// Driver, device and port may each be null and then reach the system as null in either branch,
// because WinAPI_NarrowText passes a null text through.
HDC WinAPI_CreateDC(const char16_t* driver, const char16_t* device, const char16_t* port, const DEVMODEW* mode) {
  WinAPI_EnsureLoaded();
  if (Wide()) return CallOr<HDC>(nullptr, T().CreateDCWFunc, driver, device, port, mode);
  WinAPI_NarrowText a(driver), b(device), c(port);
  // One failed buffer gives up the whole call, so the system is not asked for a device under an
  // incomplete name.
  if (!a.Ok() || !b.Ok() || !c.Ok()) return nullptr;
  DEVMODEA narrowMode;
  // The narrow mode is filled only when the caller gave one. Without it the call below passes
  // null, so the unfilled record is not read.
  if (mode != nullptr) DevModeWToA(*mode, narrowMode);
  return CallOr<HDC>(nullptr, T().CreateDCAFunc, a.Get(), b.Get(), c.Get(), mode != nullptr ? &narrowMode : nullptr);
}

HANDLE WinAPI_CreateFile(const char16_t* fileName, DWORD desiredAccess, DWORD shareMode,
                         LPSECURITY_ATTRIBUTES attributes, DWORD creationDisposition, DWORD flagsAndAttributes,
                         HANDLE templateFile) {
  WinAPI_EnsureLoaded();
  // Failure has to be INVALID_HANDLE_VALUE in this wrapper, also for a missing procedure: a null
  // result would look like an opened file to callers that compare with that value.
  if (Wide())
    return CallOr<HANDLE>(INVALID_HANDLE_VALUE, T().CreateFileWFunc, fileName, desiredAccess, shareMode,
                          attributes, creationDisposition, flagsAndAttributes, templateFile);
  WinAPI_NarrowText name(fileName);
  // The file functions' failure value, which every caller tests for.
  if (!name.Ok()) return INVALID_HANDLE_VALUE;
  return CallOr<HANDLE>(INVALID_HANDLE_VALUE, T().CreateFileAFunc, name.Get(), desiredAccess, shareMode, attributes,
                        creationDisposition, flagsAndAttributes, templateFile);
}

// The face name is the only text among the arguments; the numbers mean the same to both procedures
// and go through unchanged.
HFONT WinAPI_CreateFont(int height, int width, int escapement, int orientation, int weight, DWORD italic,
                        DWORD underline, DWORD strikeOut, DWORD charSet, DWORD outPrecision, DWORD clipPrecision,
                        DWORD quality, DWORD pitchAndFamily, const char16_t* faceName) {
  WinAPI_EnsureLoaded();
  if (Wide())
    return CallOr<HFONT>(nullptr, T().CreateFontWFunc, height, width, escapement, orientation, weight, italic,
                         underline, strikeOut, charSet, outPrecision, clipPrecision, quality, pitchAndFamily,
                         faceName);
  WinAPI_NarrowText face(faceName);
  if (!face.Ok()) return nullptr;
  return CallOr<HFONT>(nullptr, T().CreateFontAFunc, height, width, escapement, orientation, weight, italic,
                       underline, strikeOut, charSet, outPrecision, clipPrecision, quality, pitchAndFamily,
                       face.Get());
}

HWND WinAPI_CreateWindowEx(DWORD exStyle, const char16_t* className, const char16_t* windowName, DWORD style, int x,
                           int y, int width, int height, HWND parent, HMENU menu, HINSTANCE instance,
                           LPVOID parameter) {
  WinAPI_EnsureLoaded();
  if (Wide())
    return CallOr<HWND>(nullptr, T().CreateWindowExWFunc, exStyle, className, windowName, style, x, y, width,
                        height, parent, menu, instance, parameter);
  // The class may be given as an atom in place of a name, and that value passes through
  // unconverted. The converted texts live until this function returns, which covers the creation
  // messages sent during the call.
  WinAPI_NarrowText cls(className), title(windowName);
  if (!cls.Ok() || !title.Ok()) return nullptr;
  return CallOr<HWND>(nullptr, T().CreateWindowExAFunc, exStyle, cls.Get(), title.Get(), style, x, y, width, height,
                      parent, menu, instance, parameter);
}

// wParam and lParam are not converted here. A message that carries text therefore carries it in
// the form of the procedure chosen, wide or narrow.
LRESULT WinAPI_DefWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  WinAPI_EnsureLoaded();
  if (Wide()) return CallOr<LRESULT>(0, T().DefWindowProcWFunc, window, message, wParam, lParam);
  return CallOr<LRESULT>(0, T().DefWindowProcAFunc, window, message, wParam, lParam);
}

// FALSE stands for a file that could not be deleted, a name that could not be converted and a
// missing procedure alike.
BOOL WinAPI_DeleteFile(const char16_t* fileName) {
  WinAPI_EnsureLoaded();
  if (Wide()) return CallOr<BOOL>(FALSE, T().DeleteFileWFunc, fileName);
  WinAPI_NarrowText name(fileName);
  if (!name.Ok()) return FALSE;
  return CallOr<BOOL>(FALSE, T().DeleteFileAFunc, name.Get());
}

// The choice depends on the same flag as in WinAPI_PeekMessage, so a message is dispatched in the
// form in which it was fetched. Mixing the two would garble character messages.
LRESULT WinAPI_DispatchMessage(const MSG* message) {
  WinAPI_EnsureLoaded();
  if (Wide()) return CallOr<LRESULT>(0, T().DispatchMessageWFunc, message);
  return CallOr<LRESULT>(0, T().DispatchMessageAFunc, message);
}

UINT WinAPI_DragQueryFile(HDROP drop, UINT index, char16_t* fileName, UINT size) {
  WinAPI_EnsureLoaded();
  if (Wide()) return CallOr<UINT>(0, T().DragQueryFileWFunc, drop, index, fileName, size);
  // Queries without a buffer (the file count, a name's length) pass through.
  if (fileName == nullptr) return CallOr<UINT>(0, T().DragQueryFileAFunc, drop, index, nullptr, size);
  char narrow[kDropFileBufferBytes] = {};
  const UINT result = CallOr<UINT>(0, T().DragQueryFileAFunc, drop, index, narrow, kDropFileBufferBytes);
  // After a failed query the caller's buffer holds an empty text, provided it has room for one
  // unit.
  if (result == 0) {
    if (size > 0) fileName[0] = 0;
    return 0;
  }
  // Guarantees an end for the conversion even when the name filled the whole buffer.
  narrow[kDropFileBufferBytes - 1] = 0;
  // The result is counted in UTF-16 units without the terminator, like that of the W procedure,
  // and not in the bytes that the A procedure reported.
  return static_cast<UINT>(NarrowToWide(narrow, fileName, size));
}

BOOL WinAPI_EnumDisplayDevices(const char16_t* device, DWORD deviceIndex, DISPLAY_DEVICEW* displayDevice,
                               DWORD flags) {
  WinAPI_EnsureLoaded();
  if (Wide()) return CallOr<BOOL>(FALSE, T().EnumDisplayDevicesWFunc, device, deviceIndex, displayDevice, flags);
  WinAPI_NarrowText name(device);
  // The W procedure gets a null record as it is, but this branch has to write into the record
  // itself and so refuses one.
  if (!name.Ok() || displayDevice == nullptr) return FALSE;
  DISPLAY_DEVICEA narrow{};
  // The system reads the record's size before filling it, so the size of the A form must be set
  // ahead of the call.
  narrow.cb = sizeof(narrow);
  if (!CallOr<BOOL>(FALSE, T().EnumDisplayDevicesAFunc, name.Get(), deviceIndex, &narrow, flags)) return FALSE;
  // Results are copied only after success, so a failed call leaves the caller's record as it was.
  // Its own cb is not touched. The literal sizes below are the capacities of the wide fields in
  // units.
  displayDevice->StateFlags = narrow.StateFlags;
  FieldToWide(narrow.DeviceName, displayDevice->DeviceName, 32);
  FieldToWide(narrow.DeviceString, displayDevice->DeviceString, 128);
  FieldToWide(narrow.DeviceID, displayDevice->DeviceID, 128);
  FieldToWide(narrow.DeviceKey, displayDevice->DeviceKey, 128);
  return TRUE;
}

BOOL WinAPI_EnumDisplaySettings(const char16_t* deviceName, DWORD modeNumber, DEVMODEW* mode) {
  WinAPI_EnsureLoaded();
  if (Wide()) return CallOr<BOOL>(FALSE, T().EnumDisplaySettingsWFunc, deviceName, modeNumber, mode);
  WinAPI_NarrowText name(deviceName);
  if (!name.Ok() || mode == nullptr) return FALSE;
  DEVMODEA narrow{};
  // Tells the system how large a record it may fill; the caller's own dmSize describes the wide
  // form and would be wrong here.
  narrow.dmSize = sizeof(narrow);
  if (!CallOr<BOOL>(FALSE, T().EnumDisplaySettingsAFunc, name.Get(), modeNumber, &narrow)) return FALSE;
  // Keeps the dmSize the caller had set and clears dmDriverExtra, as no private driver data was
  // fetched.
  DevModeAToW(narrow, *mode);
  return TRUE;
}

int WinAPI_EnumFontFamiliesEx(HDC dc, LOGFONTW* logFont, FONTENUMPROCW proc, LPARAM lParam, DWORD flags) {
  WinAPI_EnsureLoaded();
  // There is no narrow branch, because the callback is declared for wide font records and the A
  // procedure would hand it narrow ones. The callback is then not called at all.
  if (!Wide()) return -1;
  return CallOr<int>(-1, T().EnumFontFamiliesExWFunc, dc, logFont, proc, lParam, flags);
}

HANDLE WinAPI_FindFirstFile(const char16_t* fileName, WIN32_FIND_DATAW* findData) {
  WinAPI_EnsureLoaded();
  if (Wide()) return CallOr<HANDLE>(INVALID_HANDLE_VALUE, T().FindFirstFileWFunc, fileName, findData);
  WinAPI_NarrowText pattern(fileName);
  if (!pattern.Ok() || findData == nullptr) return INVALID_HANDLE_VALUE;
  WIN32_FIND_DATAA narrow{};
  // The handle belongs to the system's search and is returned unchanged; the caller goes on with
  // it in WinAPI_FindNextFile.
  const HANDLE find = CallOr<HANDLE>(INVALID_HANDLE_VALUE, T().FindFirstFileAFunc, pattern.Get(), &narrow);
  // On failure there is no entry to convert, so the caller's record keeps its former contents.
  if (find != INVALID_HANDLE_VALUE) FindDataAToW(narrow, *findData);
  return find;
}

BOOL WinAPI_FindNextFile(HANDLE find, WIN32_FIND_DATAW* findData) {
  WinAPI_EnsureLoaded();
  if (Wide()) return CallOr<BOOL>(FALSE, T().FindNextFileWFunc, find, findData);
  if (findData == nullptr) return FALSE;
  WIN32_FIND_DATAA narrow{};
  // FALSE also marks the normal end of the search; the caller's record then still holds the
  // previous entry.
  if (!CallOr<BOOL>(FALSE, T().FindNextFileAFunc, find, &narrow)) return FALSE;
  FindDataAToW(narrow, *findData);
  return TRUE;
}

HWND WinAPI_FindWindow(const char16_t* className, const char16_t* windowName) {
  WinAPI_EnsureLoaded();
  if (Wide()) return CallOr<HWND>(nullptr, T().FindWindowWFunc, className, windowName);
  // A null class or title stays null, which FindWindow takes as "matches anything". Turning it
  // into an empty text would change the search.
  WinAPI_NarrowText cls(className), title(windowName);
  if (!cls.Ok() || !title.Ok()) return nullptr;
  return CallOr<HWND>(nullptr, T().FindWindowAFunc, cls.Get(), title.Get());
}

DWORD WinAPI_GetCharacterPlacement(HDC dc, const char16_t* text, int count, int maxExtent, GCP_RESULTSW* results,
                                   DWORD flags) {
  WinAPI_EnsureLoaded();
  // Only the wide form is offered: without it the result is 0 and the caller's results record
  // stays unwritten.
  if (!Wide()) return 0;
  return CallOr<DWORD>(0, T().GetCharacterPlacementWFunc, dc, text, count, maxExtent, results, flags);
}

DWORD WinAPI_GetCurrentDirectory(DWORD bufferLength, char16_t* buffer) {
  WinAPI_EnsureLoaded();
  if (Wide()) return CallOr<DWORD>(0, T().GetCurrentDirectoryWFunc, bufferLength, buffer);
  // The path is first read into a local buffer, because the caller's length counts UTF-16 units
  // and can be checked only after the conversion. PathResultToWide makes that check.
  char narrow[kPathBufferBytes] = {};
  const DWORD result = CallOr<DWORD>(0, T().GetCurrentDirectoryAFunc, kPathBufferBytes, narrow);
  return PathResultToWide(result, narrow, bufferLength, buffer);
}

DWORD WinAPI_GetGlyphOutline(HDC dc, UINT character, UINT format, GLYPHMETRICS* metrics, DWORD bufferSize,
                             LPVOID buffer, const MAT2* matrix) {
  WinAPI_EnsureLoaded();
  if (Wide())
    return CallOr<DWORD>(GDI_ERROR, T().GetGlyphOutlineWFunc, dc, character, format, metrics, bufferSize, buffer,
                         matrix);
  // The character is a single code and not a text, so it is converted by value. The A procedure
  // would read a UTF-16 code as some other character of its own set.
  const UINT code = Char_ConvertCharCode(character, GetWideCharCodeFormat(), GetCharCodeFormat());
  return CallOr<DWORD>(GDI_ERROR, T().GetGlyphOutlineAFunc, dc, code, format, metrics, bufferSize, buffer, matrix);
}

BOOL WinAPI_GetMenuItemInfo(HMENU menu, UINT item, BOOL byPosition, MENUITEMINFOW* info) {
  WinAPI_EnsureLoaded();
  if (Wide()) return CallOr<BOOL>(FALSE, T().GetMenuItemInfoWFunc, menu, item, byPosition, info);
  if (info == nullptr) return FALSE;
  // Text is fetched only when the mask asks for it and a buffer is there. With a null buffer the
  // call is a length query.
  const bool wantsText = (info->fMask & (MIIM_STRING | MIIM_TYPE)) != 0 && info->dwTypeData != nullptr;
  char text[kPathBufferBytes] = {};
  MENUITEMINFOA narrow{};
  narrow.cbSize = sizeof(narrow);
  narrow.fMask = info->fMask;
  narrow.fType = info->fType;
  narrow.dwTypeData = wantsText ? text : nullptr;
  // With text wanted, the length offered is that of the local buffer; otherwise the caller's value
  // is passed on.
  narrow.cch = wantsText ? kPathBufferBytes : info->cch;
  if (!CallOr<BOOL>(FALSE, T().GetMenuItemInfoAFunc, menu, item, byPosition, &narrow)) return FALSE;
  // These fields are copied back whatever the mask asked for. The narrow record started out
  // zeroed, so a member the system did not fill reaches the caller as zero; fType went in with the
  // caller's value.
  info->fType = narrow.fType;
  info->fState = narrow.fState;
  info->wID = narrow.wID;
  info->hSubMenu = narrow.hSubMenu;
  info->hbmpChecked = narrow.hbmpChecked;
  info->hbmpUnchecked = narrow.hbmpUnchecked;
  info->dwItemData = narrow.dwItemData;
  info->hbmpItem = narrow.hbmpItem;
  if (wantsText) {
    text[kPathBufferBytes - 1] = 0;
    // cch has two roles: it is read as the capacity of the caller's buffer, then replaced by the
    // length written. A capacity of 16 and the text "Open" leave 4 in it.
    info->cch = static_cast<UINT>(NarrowToWide(text, info->dwTypeData, info->cch));
  } else {
    info->cch = narrow.cch;
  }
  return TRUE;
}

// A null name reaches the system as null, which asks for the module of the running program.
HMODULE WinAPI_GetModuleHandle(const char16_t* moduleName) {
  WinAPI_EnsureLoaded();
  if (Wide()) return CallOr<HMODULE>(nullptr, T().GetModuleHandleWFunc, moduleName);
  WinAPI_NarrowText name(moduleName);
  if (!name.Ok()) return nullptr;
  return CallOr<HMODULE>(nullptr, T().GetModuleHandleAFunc, name.Get());
}

BOOL WinAPI_GetMonitorInfo(HMONITOR monitor, MONITORINFO* info) {
  WinAPI_EnsureLoaded();
  if (Wide()) return CallOr<BOOL>(FALSE, T().GetMonitorInfoWFunc, monitor, info);
  if (info == nullptr) return FALSE;
  // The plain record contains no text and is the same for both procedures, so it can be filled
  // directly. Only the extended form needs the detour below.
  if (info->cbSize < sizeof(MONITORINFOEXW)) return CallOr<BOOL>(FALSE, T().GetMonitorInfoAFunc, monitor, info);
  MONITORINFOEXA narrow{};
  narrow.cbSize = sizeof(narrow);
  if (!CallOr<BOOL>(FALSE, T().GetMonitorInfoAFunc, monitor, &narrow)) return FALSE;
  // The size test above has shown that the record is an extended one, which makes this downcast
  // valid. The caller's cbSize is left as it was set.
  auto* extended = static_cast<MONITORINFOEXW*>(info);
  extended->rcMonitor = narrow.rcMonitor;
  extended->rcWork = narrow.rcWork;
  extended->dwFlags = narrow.dwFlags;
  FieldToWide(narrow.szDevice, extended->szDevice, CCHDEVICENAME);
  return TRUE;
}

UINT WinAPI_GetTempFileName(const char16_t* pathName, const char16_t* prefix, UINT unique, char16_t* tempFileName) {
  WinAPI_EnsureLoaded();
  if (Wide()) return CallOr<UINT>(0, T().GetTempFileNameWFunc, pathName, prefix, unique, tempFileName);
  WinAPI_NarrowText path(pathName), start(prefix);
  // Checked before the call because the system may create the file while making up the name, and
  // without a destination its name would be lost.
  if (!path.Ok() || !start.Ok() || tempFileName == nullptr) return 0;
  char narrow[kPathBufferBytes] = {};
  const UINT result = CallOr<UINT>(0, T().GetTempFileNameAFunc, path.Get(), start.Get(), unique, narrow);
  if (result == 0) return 0;
  narrow[kPathBufferBytes - 1] = 0;
  // The caller's buffer holds MAX_PATH units, as for the W procedure.
  NarrowToWide(narrow, tempFileName, MAX_PATH);
  // The number the system used in the name is returned, not a length; zero is failure.
  return result;
}

DWORD WinAPI_GetTempPath(DWORD bufferLength, char16_t* buffer) {
  WinAPI_EnsureLoaded();
  if (Wide()) return CallOr<DWORD>(0, T().GetTempPathWFunc, bufferLength, buffer);
  // Same route as in WinAPI_GetCurrentDirectory: a local buffer first, then the check against the
  // caller's length in units.
  char narrow[kPathBufferBytes] = {};
  const DWORD result = CallOr<DWORD>(0, T().GetTempPathAFunc, kPathBufferBytes, narrow);
  return PathResultToWide(result, narrow, bufferLength, buffer);
}

BOOL WinAPI_GetTextExtentPoint32(HDC dc, const char16_t* text, int count, SIZE* size) {
  WinAPI_EnsureLoaded();
  if (Wide()) return CallOr<BOOL>(FALSE, T().GetTextExtentPoint32WFunc, dc, text, count, size);
  // A negative count would tell WinAPI_NarrowText to convert up to the terminator, so it is turned
  // into 0 here.
  WinAPI_NarrowText narrow(text, count < 0 ? 0 : count);
  if (!narrow.Ok()) return FALSE;
  // The A procedure counts bytes, so the length is taken from the converted text. Two kanji are 2
  // UTF-16 units but 4 bytes in code page 932, and passing 2 would measure only the first.
  return CallOr<BOOL>(FALSE, T().GetTextExtentPoint32AFunc, dc, narrow.Get(), narrow.Length(), size);
}

BOOL WinAPI_GetTextMetrics(HDC dc, TEXTMETRICW* metrics) {
  WinAPI_EnsureLoaded();
  if (Wide()) return CallOr<BOOL>(FALSE, T().GetTextMetricsWFunc, dc, metrics);
  if (metrics == nullptr) return FALSE;
  // The two forms differ in the width of their character fields, which shifts the members after
  // them. The record is therefore copied member by member and not as a block.
  TEXTMETRICA narrow{};
  if (!CallOr<BOOL>(FALSE, T().GetTextMetricsAFunc, dc, &narrow)) return FALSE;
  metrics->tmHeight = narrow.tmHeight;
  metrics->tmAscent = narrow.tmAscent;
  metrics->tmDescent = narrow.tmDescent;
  metrics->tmInternalLeading = narrow.tmInternalLeading;
  metrics->tmExternalLeading = narrow.tmExternalLeading;
  metrics->tmAveCharWidth = narrow.tmAveCharWidth;
  metrics->tmMaxCharWidth = narrow.tmMaxCharWidth;
  metrics->tmWeight = narrow.tmWeight;
  metrics->tmOverhang = narrow.tmOverhang;
  metrics->tmDigitizedAspectX = narrow.tmDigitizedAspectX;
  metrics->tmDigitizedAspectY = narrow.tmDigitizedAspectY;
  metrics->tmFirstChar = narrow.tmFirstChar;
  metrics->tmLastChar = narrow.tmLastChar;
  metrics->tmDefaultChar = narrow.tmDefaultChar;
  metrics->tmBreakChar = narrow.tmBreakChar;
  metrics->tmItalic = narrow.tmItalic;
  metrics->tmUnderlined = narrow.tmUnderlined;
  metrics->tmStruckOut = narrow.tmStruckOut;
  metrics->tmPitchAndFamily = narrow.tmPitchAndFamily;
  metrics->tmCharSet = narrow.tmCharSet;
  return TRUE;
}

BOOL WinAPI_GetVersionEx(OSVERSIONINFOW* info) {
  WinAPI_EnsureLoaded();
  if (Wide()) return CallOr<BOOL>(FALSE, T().GetVersionExWFunc, info);
  if (info == nullptr) return FALSE;
  // The caller's size field decides whether the service pack and product members exist in its
  // record. It is read here and not changed.
  const bool extended = info->dwOSVersionInfoSize >= sizeof(OSVERSIONINFOEXW);
  OSVERSIONINFOEXA narrow{};
  narrow.dwOSVersionInfoSize = extended ? sizeof(OSVERSIONINFOEXA) : sizeof(OSVERSIONINFOA);
  // The procedure is declared for the basic record, hence the cast; the size set above tells it
  // which form it really gets.
  if (!CallOr<BOOL>(FALSE, T().GetVersionExAFunc, reinterpret_cast<OSVERSIONINFOA*>(&narrow))) return FALSE;
  info->dwMajorVersion = narrow.dwMajorVersion;
  info->dwMinorVersion = narrow.dwMinorVersion;
  info->dwBuildNumber = narrow.dwBuildNumber;
  info->dwPlatformId = narrow.dwPlatformId;
  FieldToWide(narrow.szCSDVersion, info->szCSDVersion, 128);
  if (extended) {
    // Allowed only under this test: in a basic record these members would lie past the end of the
    // caller's memory.
    auto* ex = reinterpret_cast<OSVERSIONINFOEXW*>(info);
    ex->wServicePackMajor = narrow.wServicePackMajor;
    ex->wServicePackMinor = narrow.wServicePackMinor;
    ex->wSuiteMask = narrow.wSuiteMask;
    ex->wProductType = narrow.wProductType;
    ex->wReserved = narrow.wReserved;
  }
  return TRUE;
}

// A result of 0 is ambiguous, since it may be the stored value as well as a failure or a missing
// procedure.
LONG WinAPI_GetWindowLong(HWND window, int index) {
  WinAPI_EnsureLoaded();
  if (Wide()) return CallOr<LONG>(0, T().GetWindowLongWFunc, window, index);
  return CallOr<LONG>(0, T().GetWindowLongAFunc, window, index);
}

// FALSE means that the message was not handled, so without the procedure a message loop goes on to
// its normal translation and dispatch.
BOOL WinAPI_IsDialogMessage(HWND dialog, MSG* message) {
  WinAPI_EnsureLoaded();
  if (Wide()) return CallOr<BOOL>(FALSE, T().IsDialogMessageWFunc, dialog, message);
  return CallOr<BOOL>(FALSE, T().IsDialogMessageAFunc, dialog, message);
}

HCURSOR WinAPI_LoadCursor(HINSTANCE instance, const char16_t* cursorName) {
  WinAPI_EnsureLoaded();
  if (Wide()) return CallOr<HCURSOR>(nullptr, T().LoadCursorWFunc, instance, cursorName);
  WinAPI_NarrowText name(cursorName);  // resource numbers pass unchanged
  if (!name.Ok()) return nullptr;
  return CallOr<HCURSOR>(nullptr, T().LoadCursorAFunc, instance, name.Get());
}

HICON WinAPI_LoadIcon(HINSTANCE instance, const char16_t* iconName) {
  WinAPI_EnsureLoaded();
  if (Wide()) return CallOr<HICON>(nullptr, T().LoadIconWFunc, instance, iconName);
  // An icon given by resource number is not a text and passes through unchanged, as in
  // WinAPI_LoadCursor.
  WinAPI_NarrowText name(iconName);
  if (!name.Ok()) return nullptr;
  return CallOr<HICON>(nullptr, T().LoadIconAFunc, instance, name.Get());
}

// A result of 0 cannot be mistaken for an answer, because the system numbers the buttons from 1.
int WinAPI_MessageBox(HWND window, const char16_t* text, const char16_t* caption, UINT type) {
  WinAPI_EnsureLoaded();
  if (Wide()) return CallOr<int>(0, T().MessageBoxWFunc, window, text, caption, type);
  WinAPI_NarrowText body(text), title(caption);
  if (!body.Ok() || !title.Ok()) return 0;
  return CallOr<int>(0, T().MessageBoxAFunc, window, body.Get(), title.Get(), type);
}

void WinAPI_OutputDebugString(const char16_t* text) {
  WinAPI_EnsureLoaded();
  if (Wide()) {
    // The pointer is tested by hand because CallOr must return a value and this procedure has
    // none.
    if (T().OutputDebugStringWFunc != nullptr) T().OutputDebugStringWFunc(text);
    // Ends the wide case even when the W procedure is missing; the A procedure is not tried in its
    // place.
    return;
  }
  WinAPI_NarrowText narrow(text);
  if (narrow.Ok() && T().OutputDebugStringAFunc != nullptr) T().OutputDebugStringAFunc(narrow.Get());
}

// FALSE normally means that no message is waiting, so a missing procedure looks like an empty
// queue to the caller.
BOOL WinAPI_PeekMessage(MSG* message, HWND window, UINT filterMin, UINT filterMax, UINT removeMessage) {
  WinAPI_EnsureLoaded();
  if (Wide()) return CallOr<BOOL>(FALSE, T().PeekMessageWFunc, message, window, filterMin, filterMax, removeMessage);
  return CallOr<BOOL>(FALSE, T().PeekMessageAFunc, message, window, filterMin, filterMax, removeMessage);
}

// The call returns before the message is handled, so anything lParam points to must stay valid
// after it. Neither parameter is converted.
BOOL WinAPI_PostMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  WinAPI_EnsureLoaded();
  if (Wide()) return CallOr<BOOL>(FALSE, T().PostMessageWFunc, window, message, wParam, lParam);
  return CallOr<BOOL>(FALSE, T().PostMessageAFunc, window, message, wParam, lParam);
}

LONG WinAPI_RegEnumKey(HKEY key, DWORD index, char16_t* name, DWORD nameLength) {
  WinAPI_EnsureLoaded();
  if (Wide()) return CallOr<LONG>(static_cast<LONG>(ERROR_CALL_NOT_IMPLEMENTED), T().RegEnumKeyWFunc, key, index, name, nameLength);
  char narrow[kPathBufferBytes] = {};
  const LONG result = CallOr<LONG>(static_cast<LONG>(ERROR_CALL_NOT_IMPLEMENTED), T().RegEnumKeyAFunc, key, index, narrow, kPathBufferBytes);
  // Only a successful call has a name to convert; other codes, such as the one that ends an
  // enumeration, go straight to the caller.
  if (result == static_cast<LONG>(ERROR_SUCCESS)) {
    narrow[kPathBufferBytes - 1] = 0;
    // The length must cover the terminator: a key name of 8 characters needs 9 units. A shorter
    // buffer is refused as a whole, so the caller does not get a cut name that would open no key.
    if (name != nullptr && static_cast<DWORD>(WideUnitsNeeded(narrow)) > nameLength)
      return static_cast<LONG>(ERROR_MORE_DATA);
    NarrowToWide(narrow, name, nameLength);
  }
  return result;
}

LONG WinAPI_RegOpenKey(HKEY key, const char16_t* subKey, HKEY* result) {
  WinAPI_EnsureLoaded();
  if (Wide()) return CallOr<LONG>(static_cast<LONG>(ERROR_CALL_NOT_IMPLEMENTED), T().RegOpenKeyWFunc, key, subKey, result);
  WinAPI_NarrowText name(subKey);
  // Running out of memory gets its own error code, so it can be told from a key that does not
  // exist. The caller's result handle is not written in that case.
  if (!name.Ok()) return static_cast<LONG>(ERROR_NOT_ENOUGH_MEMORY);
  return CallOr<LONG>(static_cast<LONG>(ERROR_CALL_NOT_IMPLEMENTED), T().RegOpenKeyAFunc, key, name.Get(), result);
}

LONG WinAPI_RegOpenKeyEx(HKEY key, const char16_t* subKey, DWORD options, REGSAM desired, HKEY* result) {
  WinAPI_EnsureLoaded();
  if (Wide())
    return CallOr<LONG>(static_cast<LONG>(ERROR_CALL_NOT_IMPLEMENTED), T().RegOpenKeyExWFunc, key, subKey, options, desired, result);
  // The converted name is needed only for the call; options, access rights and the result pointer
  // are the same for both procedures.
  WinAPI_NarrowText name(subKey);
  if (!name.Ok()) return static_cast<LONG>(ERROR_NOT_ENOUGH_MEMORY);
  return CallOr<LONG>(static_cast<LONG>(ERROR_CALL_NOT_IMPLEMENTED), T().RegOpenKeyExAFunc, key, name.Get(), options, desired, result);
}

LONG WinAPI_RegQueryValueEx(HKEY key, const char16_t* valueName, LPDWORD reserved, LPDWORD type, LPBYTE data,
                            LPDWORD dataSize) {
  WinAPI_EnsureLoaded();
  if (Wide())
    return CallOr<LONG>(static_cast<LONG>(ERROR_CALL_NOT_IMPLEMENTED), T().RegQueryValueExWFunc, key, valueName, reserved, type, data, dataSize);
  // Only the value name is converted; type, data and dataSize are handed to the procedure as they
  // came. A null name stays null and so selects the key's default value.
  WinAPI_NarrowText name(valueName);
  if (!name.Ok()) return static_cast<LONG>(ERROR_NOT_ENOUGH_MEMORY);
  return CallOr<LONG>(static_cast<LONG>(ERROR_CALL_NOT_IMPLEMENTED), T().RegQueryValueExAFunc, key, name.Get(), reserved, type, data, dataSize);
}

ATOM WinAPI_RegisterClassEx(const WNDCLASSEXW* windowClass) {
  WinAPI_EnsureLoaded();
  if (Wide()) return CallOr<ATOM>(0, T().RegisterClassExWFunc, windowClass);
  if (windowClass == nullptr) return 0;
  // Both names can be something other than text, a menu resource number or a class atom, and then
  // keep their value. The two objects must outlive the registration call, since the narrow record
  // only points into them.
  WinAPI_NarrowText menuName(windowClass->lpszMenuName), className(windowClass->lpszClassName);
  if (!menuName.Ok() || !className.Ok()) return 0;
  WNDCLASSEXA narrow{};
  // The size of the A form, not the caller's cbSize, which describes the wide record.
  narrow.cbSize = sizeof(narrow);
  narrow.style = windowClass->style;
  // The same window procedure serves both forms. Registered through the A procedure, it receives
  // its text messages in narrow form, which fits the narrow branch of WinAPI_DefWindowProc.
  narrow.lpfnWndProc = windowClass->lpfnWndProc;
  narrow.cbClsExtra = windowClass->cbClsExtra;
  narrow.cbWndExtra = windowClass->cbWndExtra;
  narrow.hInstance = windowClass->hInstance;
  narrow.hIcon = windowClass->hIcon;
  narrow.hCursor = windowClass->hCursor;
  narrow.hbrBackground = windowClass->hbrBackground;
  narrow.lpszMenuName = menuName.Get();
  narrow.lpszClassName = className.Get();
  narrow.hIconSm = windowClass->hIconSm;
  return CallOr<ATOM>(0, T().RegisterClassExAFunc, &narrow);
}

// As in the other message wrappers, parameters pass unconverted, so a text behind lParam must
// already be in the form of the procedure chosen.
LRESULT WinAPI_SendMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  WinAPI_EnsureLoaded();
  if (Wide()) return CallOr<LRESULT>(0, T().SendMessageWFunc, window, message, wParam, lParam);
  return CallOr<LRESULT>(0, T().SendMessageAFunc, window, message, wParam, lParam);
}

// The result is the previous value, so 0 may mean failure, a missing procedure or simply that the
// old value was 0.
DWORD WinAPI_SetClassLong(HWND window, int index, LONG value) {
  WinAPI_EnsureLoaded();
  if (Wide()) return CallOr<DWORD>(0, T().SetClassLongWFunc, window, index, value);
  return CallOr<DWORD>(0, T().SetClassLongAFunc, window, index, value);
}

BOOL WinAPI_SetCurrentDirectory(const char16_t* pathName) {
  WinAPI_EnsureLoaded();
  if (Wide()) return CallOr<BOOL>(FALSE, T().SetCurrentDirectoryWFunc, pathName);
  WinAPI_NarrowText path(pathName);
  if (!path.Ok()) return FALSE;
  return CallOr<BOOL>(FALSE, T().SetCurrentDirectoryAFunc, path.Get());
}

// Returns the value that was replaced. As with WinAPI_GetWindowLong, 0 alone does not prove a
// failure.
LONG WinAPI_SetWindowLong(HWND window, int index, LONG value) {
  WinAPI_EnsureLoaded();
  if (Wide()) return CallOr<LONG>(0, T().SetWindowLongWFunc, window, index, value);
  return CallOr<LONG>(0, T().SetWindowLongAFunc, window, index, value);
}

BOOL WinAPI_SetWindowText(HWND window, const char16_t* text) {
  WinAPI_EnsureLoaded();
  if (Wide()) return CallOr<BOOL>(FALSE, T().SetWindowTextWFunc, window, text);
  // The whole text up to its terminator is converted; a null text stays null.
  WinAPI_NarrowText narrow(text);
  if (!narrow.Ok()) return FALSE;
  return CallOr<BOOL>(FALSE, T().SetWindowTextAFunc, window, narrow.Get());
}

// pvParam means something different for each action and is not converted. An action that reads or
// writes text uses the form of the procedure chosen.
BOOL WinAPI_SystemParametersInfo(UINT action, UINT uiParam, PVOID pvParam, UINT winIni) {
  WinAPI_EnsureLoaded();
  if (Wide()) return CallOr<BOOL>(FALSE, T().SystemParametersInfoWFunc, action, uiParam, pvParam, winIni);
  return CallOr<BOOL>(FALSE, T().SystemParametersInfoAFunc, action, uiParam, pvParam, winIni);
}

BOOL WinAPI_TextOut(HDC dc, int x, int y, const char16_t* text, int count) {
  WinAPI_EnsureLoaded();
  if (Wide()) return CallOr<BOOL>(FALSE, T().TextOutWFunc, dc, x, y, text, count);
  // Count and length follow the rule of WinAPI_GetTextExtentPoint32: a negative count draws
  // nothing, and the A procedure is given the converted length in bytes. Keeping both alike makes
  // measured and drawn text agree.
  WinAPI_NarrowText narrow(text, count < 0 ? 0 : count);
  if (!narrow.Ok()) return FALSE;
  return CallOr<BOOL>(FALSE, T().TextOutAFunc, dc, x, y, narrow.Get(), narrow.Length());
}

// A result of 0 says that the message was no accelerator, so the caller treats it as an ordinary
// one.
int WinAPI_TranslateAccelerator(HWND window, HACCEL table, MSG* message) {
  WinAPI_EnsureLoaded();
  if (Wide()) return CallOr<int>(0, T().TranslateAcceleratorWFunc, window, table, message);
  return CallOr<int>(0, T().TranslateAcceleratorAFunc, window, table, message);
}

BOOL WinAPI_UnregisterClass(const char16_t* className, HINSTANCE instance) {
  WinAPI_EnsureLoaded();
  if (Wide()) return CallOr<BOOL>(FALSE, T().UnregisterClassWFunc, className, instance);
  // The class can be named by the atom that WinAPI_RegisterClassEx returned; such a value is not
  // converted.
  WinAPI_NarrowText name(className);
  if (!name.Ok()) return FALSE;
  return CallOr<BOOL>(FALSE, T().UnregisterClassAFunc, name.Get(), instance);
}

BOOL WinAPI_VerifyVersionInfo(OSVERSIONINFOEXW* info, DWORD typeMask, ULONGLONG conditionMask) {
  WinAPI_EnsureLoaded();
  if (Wide()) return CallOr<BOOL>(FALSE, T().VerifyVersionInfoWFunc, info, typeMask, conditionMask);
  if (info == nullptr) return FALSE;
  OSVERSIONINFOEXA narrow;
  // The system's check works on the extended record, so the service pack and product fields are
  // always carried over. The condition mask holds no text and needs no conversion.
  VersionWToA(*info, narrow, true);
  return CallOr<BOOL>(FALSE, T().VerifyVersionInfoAFunc, &narrow, typeMask, conditionMask);
}

int WinAPI_lstrcmp(const char16_t* a, const char16_t* b) {
  WinAPI_EnsureLoaded();
  if (Wide() && T().lstrcmpWFunc != nullptr) return T().lstrcmpWFunc(a, b);
  // Keeps null out of the library's comparison: two nulls are equal, and a null sorts before any
  // text, giving -1 or 1.
  if (a == nullptr || b == nullptr) return a == b ? 0 : (a == nullptr ? -1 : 1);
  return Char_StrCompare(GetWideCharCodeFormat(), a, b);
}

char16_t* WinAPI_lstrcpy(char16_t* destination, const char16_t* source) {
  WinAPI_EnsureLoaded();
  if (Wide() && T().lstrcpyWFunc != nullptr) return T().lstrcpyWFunc(destination, source);
  // Null arguments give null with nothing copied. There is no length to check, so the destination
  // must have room for the whole source and its terminator.
  if (destination == nullptr || source == nullptr) return nullptr;
  Char_StrCopy(GetWideCharCodeFormat(), destination, source);
  return destination;
}

char16_t* WinAPI_lstrcpyn(char16_t* destination, const char16_t* source, int maxLength) {
  WinAPI_EnsureLoaded();
  if (Wide() && T().lstrcpynWFunc != nullptr) return T().lstrcpynWFunc(destination, source, maxLength);
  if (destination == nullptr || source == nullptr) return nullptr;
  // With no units to fill there is no room for the terminator either, so the destination stays
  // untouched.
  if (maxLength <= 0) return destination;
  // At most maxLength - 1 units, then the terminator.
  int i = 0;
  // With maxLength 4 and the source "abcdef" the loop stops at i = 3 after copying "abc", and the
  // terminator goes into the fourth unit. A shorter source ends the loop at its own terminator.
  for (; i < maxLength - 1 && source[i] != 0; ++i) destination[i] = source[i];
  destination[i] = 0;
  return destination;
}

int WinAPI_lstrlen(const char16_t* text) {
  WinAPI_EnsureLoaded();
  if (Wide() && T().lstrlenWFunc != nullptr) return T().lstrlenWFunc(text);
  // A null text counts as empty, so callers may measure one without testing it first.
  if (text == nullptr) return 0;
  return Char_StrLength(GetWideCharCodeFormat(), text);
}

// ---- COM creation for loader threads ----------------------------------------------

namespace {

// Carries the arguments of one object creation over to the main thread. The two ids are held by
// value; Object is the caller's own pointer, so the created interface is stored directly where the
// caller expects it.
struct CoCreateRequest {
  MainThreadRequest Base;  // first member: the request is cast back to this record
  CLSID ClassId;
  IUnknown* Outer;
  DWORD Context;
  IID InterfaceId;
  LPVOID* Object;
};

// The function that the main thread runs for such a request. The cast back works only because Base
// lies at the very start of the record.
int RunCoCreateRequest(MainThreadRequest* request) {
  auto* r = reinterpret_cast<CoCreateRequest*>(request);
  const CLSID classId = r->ClassId;
  const IID iid = r->InterfaceId;
  return CallOr<HRESULT>(E_NOTIMPL, WinAPIData.CoCreateInstanceFunc, classId, r->Outer, r->Context, iid, r->Object);
}

}  // namespace

HRESULT WinAPI_CoCreateInstanceASync(const CLSID& classId, IUnknown* outer, DWORD context, const IID& iid,
                                     LPVOID* object, int onLoaderThread) {
  WinAPI_EnsureLoaded();
  // Outside a loader thread the object is created at once on the calling thread, with no request
  // involved.
  if (!onLoaderThread) return CallOr<HRESULT>(E_NOTIMPL, T().CoCreateInstanceFunc, classId, outer, context, iid, object);
  // The request can live on this thread's stack because the call below does not return until the
  // main thread has run it. A version that did not wait would leave the main thread with a dead
  // record.
  CoCreateRequest request{};
  request.Base.Function = &RunCoCreateRequest;
  request.ClassId = classId;
  request.Outer = outer;
  request.Context = context;
  request.InterfaceId = iid;
  request.Object = object;
  // All fields must be set before this point, as the main thread may read them as soon as the
  // request is handed over.
  return ASyncLoad_RequestMainThread(&request.Base);
}

}  // namespace GameLib
