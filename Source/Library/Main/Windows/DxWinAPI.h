// The run-time Win32 function table: the library calls the system only
// through procedure pointers that it looks up by name the first time a
// platform operation runs. A missing library or procedure leaves its pointer
// null; callers that may meet one test the pointer and skip the feature.
// Above the table are the W-or-A wrappers: where wide calls work they pass
// UTF-16 text to the W procedure; elsewhere the A procedure gets the text in
// the current character-code format.
//
// Every pointer's type is the type of the stand-in's declaration, so the
// compiler checks each call's signature.
#pragma once

#include <cstdint>

#include "standin/advapi32.h"
#include "standin/comctl32.h"
#include "standin/gdi32.h"
#include "standin/imm32.h"
#include "standin/kernel32.h"
#include "standin/module.h"
#include "standin/ntdll.h"
#include "standin/ole32.h"
#include "standin/optional.h"
#include "standin/shell32.h"
#include "standin/types.h"
#include "standin/user32.h"
#include "standin/winmm.h"
#include "standin/winsock.h"

// ws2_32.dll: 24 procedures.
#define GAMELIB_WINAPI_PROCS_WS2_32(X) \
  X(WSAGetLastError) X(WSAStartup) X(WSACleanup) X(WSAAsyncSelect) X(getaddrinfo) X(freeaddrinfo) \
  X(gethostbyaddr) X(gethostbyname) X(gethostname) X(ntohs) X(htons) X(connect) X(socket) X(send) X(sendto) \
  X(recvfrom) X(accept) X(closesocket) X(shutdown) X(listen) X(bind) X(inet_addr) X(recv) X(setsockopt)

// Imm32.dll: 11 procedures.
#define GAMELIB_WINAPI_PROCS_IMM32(X) \
  X(ImmAssociateContext) X(ImmGetContext) X(ImmReleaseContext) X(ImmGetOpenStatus) X(ImmGetConversionStatus) \
  X(ImmNotifyIME) X(ImmSetOpenStatus) X(ImmGetCandidateListW) X(ImmGetCandidateListCountW) \
  X(ImmGetCompositionStringW) X(ImmSetCompositionStringW)

// winmm.dll: 15 procedures.
#define GAMELIB_WINAPI_PROCS_WINMM(X) \
  X(timeSetEvent) X(timeKillEvent) X(timeBeginPeriod) X(timeEndPeriod) X(timeGetTime) X(timeGetDevCaps) \
  X(joyGetPosEx) X(joyGetDevCapsW) X(mciSendCommandW) X(waveOutOpen) X(waveOutClose) X(waveOutPrepareHeader) \
  X(waveOutUnprepareHeader) X(waveOutWrite) X(waveOutReset)

// kernel32.dll: 93 procedures.
#define GAMELIB_WINAPI_PROCS_KERNEL32(X) \
  X(GetModuleHandleA) X(GetModuleHandleW) X(VerifyVersionInfoA) X(VerifyVersionInfoW) X(VerSetConditionMask) \
  X(CreateEventA) X(SetEvent) X(ResetEvent) X(CreateThread) X(SetThreadPriority) X(GetThreadPriority) \
  X(ExitThread) X(GetExitCodeThread) X(GetCurrentThread) X(GetCurrentThreadId) X(SuspendThread) \
  X(ResumeThread) X(WaitForSingleObject) X(WaitForMultipleObjects) X(GetProcessHeap) X(HeapAlloc) X(HeapFree) \
  X(VirtualAlloc) X(VirtualFree) X(VirtualQuery) X(GlobalAlloc) X(GlobalFree) X(GlobalLock) X(GlobalUnlock) \
  X(GlobalSize) X(CreateSemaphoreA) X(ReleaseSemaphore) X(GetVersionExA) X(GetVersionExW) X(GetSystemInfo) \
  X(lstrlenA) X(lstrlenW) X(lstrcmpA) X(lstrcmpW) X(lstrcpyA) X(lstrcpyW) X(lstrcpynA) X(lstrcpynW) \
  X(GetTickCount) X(QueryPerformanceCounter) X(QueryPerformanceFrequency) X(CloseHandle) X(GetTempPathA) \
  X(GetTempPathW) X(GetTempFileNameA) X(GetTempFileNameW) X(CreateFileA) X(CreateFileW) X(DeleteFileA) \
  X(DeleteFileW) X(GetFileSize) X(WriteFile) X(ReadFile) X(SetFilePointer) X(FindFirstFileA) \
  X(FindFirstFileW) X(FindNextFileA) X(FindNextFileW) X(FindClose) X(SetCurrentDirectoryA) \
  X(SetCurrentDirectoryW) X(GetCurrentDirectoryA) X(GetCurrentDirectoryW) X(Sleep) \
  X(InitializeCriticalSection) X(DeleteCriticalSection) X(EnterCriticalSection) X(LeaveCriticalSection) \
  X(ExitProcess) X(LoadResource) X(FindResourceA) X(FindResourceW) X(LockResource) X(SizeofResource) \
  X(GetOEMCP) X(OutputDebugStringA) X(OutputDebugStringW) X(GlobalMemoryStatus) X(MulDiv) X(GetLocalTime) \
  X(GetSystemPowerStatus) X(FileTimeToLocalFileTime) X(FileTimeToSystemTime) X(GetLastError) \
  X(MultiByteToWideChar) X(MoveFileExW) X(FlushFileBuffers) X(GetCurrentProcessId)

// ole32.dll: 7 procedures.
#define GAMELIB_WINAPI_PROCS_OLE32(X) \
  X(CoCreateInstance) X(CoTaskMemAlloc) X(CoTaskMemFree) X(CoInitializeEx) X(CoFreeUnusedLibraries) \
  X(CoUninitialize) X(CLSIDFromString)

// oleaut32.dll: 4 procedures.
#define GAMELIB_WINAPI_PROCS_OLEAUT32(X) \
  X(SysAllocString) X(SysFreeString) X(VariantClear) X(VariantInit)

// comctl32.dll: 1 procedures.
#define GAMELIB_WINAPI_PROCS_COMCTL32(X) \
  X(InitCommonControls)

// Ole32.dll: 2 procedures.
#define GAMELIB_WINAPI_PROCS_OLE32SECOND(X) \
  X(CoSetProxyBlanket) X(PropVariantClear)

// User32.dll: 138 procedures.
#define GAMELIB_WINAPI_PROCS_USER32(X) \
  X(WINNLSEnableIME) X(UpdateLayeredWindow) X(CreateWindowExA) X(CreateWindowExW) X(DestroyWindow) \
  X(IsWindow) X(ShowWindow) X(UpdateWindow) X(BringWindowToTop) X(SetForegroundWindow) \
  X(GetWindowThreadProcessId) X(SetActiveWindow) X(GetForegroundWindow) X(GetDesktopWindow) X(FindWindowA) \
  X(FindWindowW) X(MoveWindow) X(SetWindowPos) X(GetClientRect) X(AdjustWindowRectEx) X(GetWindowRect) \
  X(SetWindowLongA) X(SetWindowLongW) X(SetWindowLongPtrA) X(SetWindowLongPtrW) X(GetWindowLongA) \
  X(GetWindowLongW) X(GetWindowLongPtrA) X(GetWindowLongPtrW) X(SetWindowTextA) X(SetWindowTextW) \
  X(ClientToScreen) X(EnumDisplayDevicesA) X(EnumDisplayDevicesW) X(ShutdownBlockReasonCreate) \
  X(ShutdownBlockReasonDestroy) X(SetTimer) X(PostThreadMessageA) X(PostThreadMessageW) X(PeekMessageA) \
  X(PeekMessageW) X(GetMessageA) X(GetMessageW) X(SendMessageA) X(SendMessageW) X(PostMessageA) \
  X(PostMessageW) X(PostQuitMessage) X(DefWindowProcA) X(DefWindowProcW) X(TranslateAcceleratorA) \
  X(TranslateAcceleratorW) X(TranslateMessage) X(DispatchMessageA) X(DispatchMessageW) \
  X(MsgWaitForMultipleObjects) X(GetQueueStatus) X(RegisterWindowMessageA) X(RegisterWindowMessageW) \
  X(RegisterClassA) X(RegisterClassW) X(RegisterClassExA) X(RegisterClassExW) X(UnregisterClassA) \
  X(UnregisterClassW) X(SetClassLongA) X(SetClassLongW) X(SetClassLongPtrA) X(SetClassLongPtrW) X(GetDC) \
  X(ReleaseDC) X(BeginPaint) X(EndPaint) X(MessageBoxA) X(MessageBoxW) X(GetSystemMetrics) \
  X(ChangeDisplaySettingsA) X(ChangeDisplaySettingsW) X(ChangeDisplaySettingsExW) X(ShowCursor) X(SetCursorPos) X(GetCursorPos) \
  X(SetCursor) X(LoadCursorA) X(LoadCursorW) X(LoadIconA) X(LoadIconW) X(ClipCursor) X(LoadMenuA) \
  X(LoadMenuW) X(CreateMenu) X(DeleteMenu) X(DestroyMenu) X(EnableMenuItem) X(GetSubMenu) X(SetMenuItemInfoA) \
  X(SetMenuItemInfoW) X(GetMenuItemInfoA) X(GetMenuItemInfoW) X(SetMenu) X(DrawMenuBar) X(GetMenuItemCount) \
  X(InsertMenuItemA) X(InsertMenuItemW) X(SetWindowRgn) X(FillRect) X(SystemParametersInfoA) \
  X(SystemParametersInfoW) X(AttachThreadInput) X(UnhookWindowsHookEx) X(GetKeyboardState) X(KillTimer) \
  X(EnumDisplaySettingsA) X(EnumDisplaySettingsW) X(EnumDisplayMonitors) X(IsDialogMessageA) \
  X(IsDialogMessageW) X(OpenClipboard) X(CloseClipboard) X(EmptyClipboard) X(SetClipboardData) \
  X(GetClipboardData) X(IsClipboardFormatAvailable) X(CreateAcceleratorTableA) X(CreateAcceleratorTableW) \
  X(DestroyAcceleratorTable) X(CopyAcceleratorTableA) X(CopyAcceleratorTableW) X(GetMonitorInfoA) \
  X(GetMonitorInfoW) X(CharLowerBuffA) X(CharLowerBuffW) X(GetRawInputDeviceList) X(GetRawInputDeviceInfoA) \
  X(CloseTouchInputHandle) X(GetTouchInputInfo) X(IsTouchWindow) X(RegisterTouchWindow) \
  X(UnregisterTouchWindow)

// gdi32.dll: 39 procedures.
#define GAMELIB_WINAPI_PROCS_GDI32(X) \
  X(AddFontMemResourceEx) X(RemoveFontMemResourceEx) X(GetFontUnicodeRanges) X(GetDeviceCaps) \
  X(EnumFontFamiliesExA) X(EnumFontFamiliesExW) X(CreateFontA) X(CreateFontW) X(GetTextMetricsA) \
  X(GetTextMetricsW) X(GetTextExtentPoint32A) X(GetTextExtentPoint32W) X(GetCharacterPlacementA) \
  X(GetCharacterPlacementW) X(GetGlyphOutlineA) X(GetGlyphOutlineW) X(TextOutA) X(TextOutW) X(SetTextColor) \
  X(SetBkColor) X(SetBkMode) X(CreateCompatibleDC) X(CreateDCA) X(CreateDCW) X(GetObjectA) X(GetObjectW) \
  X(GetStockObject) X(SelectObject) X(DeleteObject) X(DeleteDC) X(CreateSolidBrush) X(Rectangle) X(BitBlt) \
  X(CreateDIBSection) X(StretchDIBits) X(SetDIBitsToDevice) X(CreateRectRgn) X(CombineRgn) \
  X(GetKerningPairsW)

// advapi32.dll: 8 procedures.
#define GAMELIB_WINAPI_PROCS_ADVAPI32(X) \
  X(RegOpenKeyA) X(RegOpenKeyW) X(RegEnumKeyA) X(RegEnumKeyW) X(RegOpenKeyExA) X(RegOpenKeyExW) \
  X(RegQueryValueExA) X(RegQueryValueExW)

// shell32.dll: 4 procedures.
#define GAMELIB_WINAPI_PROCS_SHELL32(X) \
  X(DragQueryFileA) X(DragQueryFileW) X(DragFinish) X(DragAcceptFiles)

// ntdll.dll: 1 procedures.
#define GAMELIB_WINAPI_PROCS_NTDLL(X) \
  X(RtlGetVersion)

// Mfplat.dll: 7 procedures.
#define GAMELIB_WINAPI_PROCS_MFPLAT(X) \
  X(MFStartup) X(MFShutdown) X(MFCreateMediaType) X(MFCreateWaveFormatExFromMFMediaType) \
  X(MFCreateAttributes) X(MFCreateAsyncResult) X(MFInvokeCallback)

// Mfreadwrite.dll: 2 procedures.
#define GAMELIB_WINAPI_PROCS_MFREADWRITE(X) \
  X(MFCreateSourceReaderFromURL) X(MFCreateSourceReaderFromByteStream)

// Propsys.dll: 1 procedures.
#define GAMELIB_WINAPI_PROCS_PROPSYS(X) \
  X(PropVariantToInt64)

// usp10.dll: 2 procedures.
#define GAMELIB_WINAPI_PROCS_USP10(X) \
  X(ScriptItemize) X(ScriptShape)

// shcore.dll: 3 procedures.
#define GAMELIB_WINAPI_PROCS_SHCORE(X) \
  X(SetProcessDpiAwareness) X(GetProcessDpiAwareness) X(GetDpiForMonitor)

// dwmapi.dll: 2 procedures.
#define GAMELIB_WINAPI_PROCS_DWMAPI(X) \
  X(DwmEnableComposition) X(DwmGetWindowAttribute)

// Every library load in loading order: field name, file name as passed to the
// loader, procedure list, and whether the lookups run when the load failed.
#define GAMELIB_WINAPI_LIBRARIES(L) \
  L(Ws2_32, u"ws2_32.dll", GAMELIB_WINAPI_PROCS_WS2_32, 1) \
  L(Imm32, u"Imm32.dll", GAMELIB_WINAPI_PROCS_IMM32, 1) \
  L(Winmm, u"winmm.dll", GAMELIB_WINAPI_PROCS_WINMM, 1) \
  L(Kernel32, u"kernel32.dll", GAMELIB_WINAPI_PROCS_KERNEL32, 1) \
  L(Ole32, u"ole32.dll", GAMELIB_WINAPI_PROCS_OLE32, 1) \
  L(OleAut32, u"oleaut32.dll", GAMELIB_WINAPI_PROCS_OLEAUT32, 1) \
  L(Comctl32, u"comctl32.dll", GAMELIB_WINAPI_PROCS_COMCTL32, 0) \
  L(Ole32Second, u"Ole32.dll", GAMELIB_WINAPI_PROCS_OLE32SECOND, 0) \
  L(User32, u"User32.dll", GAMELIB_WINAPI_PROCS_USER32, 1) \
  L(Gdi32, u"gdi32.dll", GAMELIB_WINAPI_PROCS_GDI32, 0) \
  L(Advapi32, u"advapi32.dll", GAMELIB_WINAPI_PROCS_ADVAPI32, 0) \
  L(Shell32, u"shell32.dll", GAMELIB_WINAPI_PROCS_SHELL32, 0) \
  L(Ntdll, u"ntdll.dll", GAMELIB_WINAPI_PROCS_NTDLL, 0) \
  L(Mfplat, u"Mfplat.dll", GAMELIB_WINAPI_PROCS_MFPLAT, 0) \
  L(Mfreadwrite, u"Mfreadwrite.dll", GAMELIB_WINAPI_PROCS_MFREADWRITE, 0) \
  L(Propsys, u"Propsys.dll", GAMELIB_WINAPI_PROCS_PROPSYS, 0) \
  L(Usp10, u"usp10.dll", GAMELIB_WINAPI_PROCS_USP10, 0) \
  L(Shcore, u"shcore.dll", GAMELIB_WINAPI_PROCS_SHCORE, 0) \
  L(Dwmapi, u"dwmapi.dll", GAMELIB_WINAPI_PROCS_DWMAPI, 0)

namespace GameLib {

#define GAMELIB_WINAPI_FIELD(name) decltype(&::standin::name) name##Func = nullptr;
#define GAMELIB_WINAPI_LIBRARY_FIELDS(id, file, procs, always) \
  ::standin::HMODULE id##DLL = nullptr;                         \
  procs(GAMELIB_WINAPI_FIELD)

// The one global table. Each library load has its module handle (`<Id>DLL`)
// followed by its procedure pointers (`<Procedure>Func`).
struct WinAPIFunctionTable {
  int TableLoaded = 0;  // 1 once WinAPI_LoadFunctions has filled the table
  int WideUsable = 0;   // 1 when the W procedures work
  GAMELIB_WINAPI_LIBRARIES(GAMELIB_WINAPI_LIBRARY_FIELDS)
};

#undef GAMELIB_WINAPI_LIBRARY_FIELDS
#undef GAMELIB_WINAPI_FIELD

extern WinAPIFunctionTable WinAPIData;

// Fills the table unless it is loaded: loads the libraries in order, looks up
// every procedure by name, then probes whether wide calls work. Returns 0.
int WinAPI_LoadFunctions();
// When loaded: frees every loaded library, clears every handle and pointer
// and the loaded flag. Returns 0; a second call does nothing.
int WinAPI_ReleaseFunctions();
// The guard at the start of every platform operation: when the table is not
// loaded, loads it and then asks the system for DPI awareness (1) when the
// table holds SetProcessDpiAwareness.
void WinAPI_EnsureLoaded();

// Converts a wide string for a code-page procedure into a buffer sized
// 6 bytes a character, plus 16, held inside this object up to 512 bytes and
// allocated with MemAlloc above that. A null text, or an integer resource or
// atom passed in place of a text, is passed through unchanged.
class WinAPI_NarrowText {
 public:
  static constexpr std::uint32_t kStackBytes = 512;
  // units < 0 converts up to the terminator, otherwise the first `units`
  // UTF-16 units.
  explicit WinAPI_NarrowText(const char16_t* text, int units = -1);
  ~WinAPI_NarrowText();
  WinAPI_NarrowText(const WinAPI_NarrowText&) = delete;
  WinAPI_NarrowText& operator=(const WinAPI_NarrowText&) = delete;

  // False when the buffer could not be allocated.
  bool Ok() const { return ok_; }
  const char* Get() const { return text_; }
  char* GetMutable() { return const_cast<char*>(text_); }
  // The size the conversion needed (0 when the text was passed through).
  std::uint32_t BufferBytes() const { return bytes_; }
  bool OnHeap() const { return heap_ != nullptr; }
  // Bytes of the converted text before its terminator.
  int Length() const;

 private:
  char stack_[kStackBytes];
  char* heap_ = nullptr;
  const char* text_ = nullptr;
  std::uint32_t bytes_ = 0;
  bool ok_ = true;
};

// ---- W-or-A wrappers ----------------------------------------------------------------
// Each takes and returns what the system procedure does, with UTF-16 text.
// A missing procedure makes the wrapper return its failure result (0, null,
// FALSE, or the documented error code) without calling anything.

standin::DWORD WinAPI_CharLowerBuff(char16_t* text, standin::DWORD length);
standin::HDC WinAPI_CreateDC(const char16_t* driver, const char16_t* device, const char16_t* port,
                             const standin::DEVMODEW* mode);
standin::HANDLE WinAPI_CreateFile(const char16_t* fileName, standin::DWORD desiredAccess, standin::DWORD shareMode,
                                  standin::LPSECURITY_ATTRIBUTES attributes, standin::DWORD creationDisposition,
                                  standin::DWORD flagsAndAttributes, standin::HANDLE templateFile);
standin::HFONT WinAPI_CreateFont(int height, int width, int escapement, int orientation, int weight,
                                 standin::DWORD italic, standin::DWORD underline, standin::DWORD strikeOut,
                                 standin::DWORD charSet, standin::DWORD outPrecision, standin::DWORD clipPrecision,
                                 standin::DWORD quality, standin::DWORD pitchAndFamily, const char16_t* faceName);
standin::HWND WinAPI_CreateWindowEx(standin::DWORD exStyle, const char16_t* className, const char16_t* windowName,
                                    standin::DWORD style, int x, int y, int width, int height,
                                    standin::HWND parent, standin::HMENU menu, standin::HINSTANCE instance,
                                    standin::LPVOID parameter);
standin::LRESULT WinAPI_DefWindowProc(standin::HWND window, standin::UINT message, standin::WPARAM wParam,
                                      standin::LPARAM lParam);
standin::BOOL WinAPI_DeleteFile(const char16_t* fileName);
standin::LRESULT WinAPI_DispatchMessage(const standin::MSG* message);
standin::UINT WinAPI_DragQueryFile(standin::HDROP drop, standin::UINT index, char16_t* fileName,
                                   standin::UINT size);
standin::BOOL WinAPI_EnumDisplayDevices(const char16_t* device, standin::DWORD deviceIndex,
                                        standin::DISPLAY_DEVICEW* displayDevice, standin::DWORD flags);
standin::BOOL WinAPI_EnumDisplaySettings(const char16_t* deviceName, standin::DWORD modeNumber,
                                         standin::DEVMODEW* mode);
int WinAPI_EnumFontFamiliesEx(standin::HDC dc, standin::LOGFONTW* logFont, standin::FONTENUMPROCW proc,
                              standin::LPARAM lParam, standin::DWORD flags);
standin::HANDLE WinAPI_FindFirstFile(const char16_t* fileName, standin::WIN32_FIND_DATAW* findData);
standin::BOOL WinAPI_FindNextFile(standin::HANDLE find, standin::WIN32_FIND_DATAW* findData);
standin::HWND WinAPI_FindWindow(const char16_t* className, const char16_t* windowName);
standin::DWORD WinAPI_GetCharacterPlacement(standin::HDC dc, const char16_t* text, int count, int maxExtent,
                                            standin::GCP_RESULTSW* results, standin::DWORD flags);
standin::DWORD WinAPI_GetCurrentDirectory(standin::DWORD bufferLength, char16_t* buffer);
standin::DWORD WinAPI_GetGlyphOutline(standin::HDC dc, standin::UINT character, standin::UINT format,
                                      standin::GLYPHMETRICS* metrics, standin::DWORD bufferSize,
                                      standin::LPVOID buffer, const standin::MAT2* matrix);
standin::BOOL WinAPI_GetMenuItemInfo(standin::HMENU menu, standin::UINT item, standin::BOOL byPosition,
                                     standin::MENUITEMINFOW* info);
standin::HMODULE WinAPI_GetModuleHandle(const char16_t* moduleName);
// The device name is converted when cbSize says the record is a MONITORINFOEXW.
standin::BOOL WinAPI_GetMonitorInfo(standin::HMONITOR monitor, standin::MONITORINFO* info);
standin::UINT WinAPI_GetTempFileName(const char16_t* pathName, const char16_t* prefix, standin::UINT unique,
                                     char16_t* tempFileName);
standin::DWORD WinAPI_GetTempPath(standin::DWORD bufferLength, char16_t* buffer);
standin::BOOL WinAPI_GetTextExtentPoint32(standin::HDC dc, const char16_t* text, int count, standin::SIZE* size);
standin::BOOL WinAPI_GetTextMetrics(standin::HDC dc, standin::TEXTMETRICW* metrics);
standin::BOOL WinAPI_GetVersionEx(standin::OSVERSIONINFOW* info);
standin::LONG WinAPI_GetWindowLong(standin::HWND window, int index);
standin::BOOL WinAPI_IsDialogMessage(standin::HWND dialog, standin::MSG* message);
standin::HCURSOR WinAPI_LoadCursor(standin::HINSTANCE instance, const char16_t* cursorName);
standin::HICON WinAPI_LoadIcon(standin::HINSTANCE instance, const char16_t* iconName);
int WinAPI_MessageBox(standin::HWND window, const char16_t* text, const char16_t* caption, standin::UINT type);
void WinAPI_OutputDebugString(const char16_t* text);
standin::BOOL WinAPI_PeekMessage(standin::MSG* message, standin::HWND window, standin::UINT filterMin,
                                 standin::UINT filterMax, standin::UINT removeMessage);
standin::BOOL WinAPI_PostMessage(standin::HWND window, standin::UINT message, standin::WPARAM wParam,
                                 standin::LPARAM lParam);
standin::LONG WinAPI_RegEnumKey(standin::HKEY key, standin::DWORD index, char16_t* name, standin::DWORD nameLength);
standin::LONG WinAPI_RegOpenKey(standin::HKEY key, const char16_t* subKey, standin::HKEY* result);
standin::LONG WinAPI_RegOpenKeyEx(standin::HKEY key, const char16_t* subKey, standin::DWORD options,
                                  standin::REGSAM desired, standin::HKEY* result);
standin::LONG WinAPI_RegQueryValueEx(standin::HKEY key, const char16_t* valueName, standin::LPDWORD reserved,
                                     standin::LPDWORD type, standin::LPBYTE data, standin::LPDWORD dataSize);
standin::ATOM WinAPI_RegisterClassEx(const standin::WNDCLASSEXW* windowClass);
standin::LRESULT WinAPI_SendMessage(standin::HWND window, standin::UINT message, standin::WPARAM wParam,
                                    standin::LPARAM lParam);
standin::DWORD WinAPI_SetClassLong(standin::HWND window, int index, standin::LONG value);
standin::BOOL WinAPI_SetCurrentDirectory(const char16_t* pathName);
standin::LONG WinAPI_SetWindowLong(standin::HWND window, int index, standin::LONG value);
standin::BOOL WinAPI_SetWindowText(standin::HWND window, const char16_t* text);
standin::BOOL WinAPI_SystemParametersInfo(standin::UINT action, standin::UINT uiParam, standin::PVOID pvParam,
                                          standin::UINT winIni);
standin::BOOL WinAPI_TextOut(standin::HDC dc, int x, int y, const char16_t* text, int count);
int WinAPI_TranslateAccelerator(standin::HWND window, standin::HACCEL table, standin::MSG* message);
standin::BOOL WinAPI_UnregisterClass(const char16_t* className, standin::HINSTANCE instance);
standin::BOOL WinAPI_VerifyVersionInfo(standin::OSVERSIONINFOEXW* info, standin::DWORD typeMask,
                                       standin::ULONGLONG conditionMask);
int WinAPI_lstrcmp(const char16_t* a, const char16_t* b);
char16_t* WinAPI_lstrcpy(char16_t* destination, const char16_t* source);
char16_t* WinAPI_lstrcpyn(char16_t* destination, const char16_t* source, int maxLength);
int WinAPI_lstrlen(const char16_t* text);

// Creates a COM object. On an asynchronous-load thread (onLoaderThread
// non-zero) the creation is handed to the main thread and this call blocks
// until it has run there.
standin::HRESULT WinAPI_CoCreateInstanceASync(const standin::CLSID& classId, standin::IUnknown* outer,
                                              standin::DWORD context, const standin::IID& iid,
                                              standin::LPVOID* object, int onLoaderThread);

}  // namespace GameLib
