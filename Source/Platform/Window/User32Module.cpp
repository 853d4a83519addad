// The stand-in's User32.dll: its export map and the procedures that no
// window code backs yet. Those refuse with the documented failure result and
// set the last error where the procedure reports one. Message boxes are the
// host's (see the message-box files beside this one).
#include <atomic>
#include <iterator>
#include <vector>

#include <unicode/uchar.h>

#include "Core/BuiltinModules.h"
#include "Host/Api/Host.h"
#include "standin/gdi32.h"
#include "standin/kernel32.h"
#include "standin/user32.h"

namespace standin {

namespace {

// The failure result, with the thread's last error saying that the stand-in
// has no such service.
template <typename T>
T Refuse(T result) {
  SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
  return result;
}

// The cursor display counter. Callers loop "ShowCursor(FALSE) until the
// count is below 0" and "ShowCursor(TRUE) until it is 0 or more", so the
// counter must move as on the original platform or those loops never end.
std::atomic<int> g_cursorDisplayCount{0};

}  // namespace

void ResetUser32State() { g_cursorDisplayCount.store(0); }

BOOL WINAPI WINNLSEnableIME(HWND, BOOL) { return FALSE; }
BOOL WINAPI UpdateLayeredWindow(HWND, HDC, POINT*, SIZE*, HDC, POINT*, COLORREF, BLENDFUNCTION*, DWORD) {
  return Refuse(FALSE);
}
HWND WINAPI CreateWindowExA(DWORD, LPCSTR, LPCSTR, DWORD, int, int, int, int, HWND, HMENU, HINSTANCE, LPVOID) {
  return Refuse<HWND>(nullptr);
}
HWND WINAPI CreateWindowExW(DWORD, LPCWSTR, LPCWSTR, DWORD, int, int, int, int, HWND, HMENU, HINSTANCE, LPVOID) {
  return Refuse<HWND>(nullptr);
}
BOOL WINAPI DestroyWindow(HWND) { return Refuse(FALSE); }
BOOL WINAPI IsWindow(HWND) { return FALSE; }
BOOL WINAPI ShowWindow(HWND, int) { return FALSE; }
BOOL WINAPI UpdateWindow(HWND) { return FALSE; }
BOOL WINAPI BringWindowToTop(HWND) { return Refuse(FALSE); }
BOOL WINAPI SetForegroundWindow(HWND) { return FALSE; }
DWORD WINAPI GetWindowThreadProcessId(HWND, LPDWORD) { return Refuse<DWORD>(0); }
HWND WINAPI SetActiveWindow(HWND) { return Refuse<HWND>(nullptr); }
HWND WINAPI GetForegroundWindow() { return nullptr; }
HWND WINAPI GetDesktopWindow() { return nullptr; }
HWND WINAPI FindWindowA(LPCSTR, LPCSTR) { return Refuse<HWND>(nullptr); }
HWND WINAPI FindWindowW(LPCWSTR, LPCWSTR) { return Refuse<HWND>(nullptr); }
BOOL WINAPI MoveWindow(HWND, int, int, int, int, BOOL) { return Refuse(FALSE); }
BOOL WINAPI SetWindowPos(HWND, HWND, int, int, int, int, UINT) { return Refuse(FALSE); }
BOOL WINAPI GetClientRect(HWND, LPRECT) { return Refuse(FALSE); }
BOOL WINAPI AdjustWindowRectEx(LPRECT, DWORD, BOOL, DWORD) { return Refuse(FALSE); }
BOOL WINAPI GetWindowRect(HWND, LPRECT) { return Refuse(FALSE); }
LONG WINAPI SetWindowLongA(HWND, int, LONG) { return Refuse<LONG>(0); }
LONG WINAPI SetWindowLongW(HWND, int, LONG) { return Refuse<LONG>(0); }
LONG_PTR WINAPI SetWindowLongPtrA(HWND, int, LONG_PTR) { return Refuse<LONG_PTR>(0); }
LONG_PTR WINAPI SetWindowLongPtrW(HWND, int, LONG_PTR) { return Refuse<LONG_PTR>(0); }
LONG WINAPI GetWindowLongA(HWND, int) { return Refuse<LONG>(0); }
LONG WINAPI GetWindowLongW(HWND, int) { return Refuse<LONG>(0); }
LONG_PTR WINAPI GetWindowLongPtrA(HWND, int) { return Refuse<LONG_PTR>(0); }
LONG_PTR WINAPI GetWindowLongPtrW(HWND, int) { return Refuse<LONG_PTR>(0); }
BOOL WINAPI SetWindowTextA(HWND, LPCSTR) { return Refuse(FALSE); }
BOOL WINAPI SetWindowTextW(HWND, LPCWSTR) { return Refuse(FALSE); }
BOOL WINAPI ClientToScreen(HWND, LPPOINT) { return FALSE; }
BOOL WINAPI EnumDisplayDevicesA(LPCSTR, DWORD, PDISPLAY_DEVICEA, DWORD) { return FALSE; }
BOOL WINAPI EnumDisplayDevicesW(LPCWSTR, DWORD, PDISPLAY_DEVICEW, DWORD) { return FALSE; }
BOOL WINAPI ShutdownBlockReasonCreate(HWND, LPCWSTR) { return Refuse(FALSE); }
BOOL WINAPI ShutdownBlockReasonDestroy(HWND) { return Refuse(FALSE); }
UINT_PTR WINAPI SetTimer(HWND, UINT_PTR, UINT, TIMERPROC) { return Refuse<UINT_PTR>(0); }
BOOL WINAPI PostThreadMessageA(DWORD, UINT, WPARAM, LPARAM) { return Refuse(FALSE); }
BOOL WINAPI PostThreadMessageW(DWORD, UINT, WPARAM, LPARAM) { return Refuse(FALSE); }
BOOL WINAPI PeekMessageA(LPMSG, HWND, UINT, UINT, UINT) { return FALSE; }
BOOL WINAPI PeekMessageW(LPMSG, HWND, UINT, UINT, UINT) { return FALSE; }
BOOL WINAPI GetMessageA(LPMSG, HWND, UINT, UINT) { return Refuse<BOOL>(-1); }
BOOL WINAPI GetMessageW(LPMSG, HWND, UINT, UINT) { return Refuse<BOOL>(-1); }
LRESULT WINAPI SendMessageA(HWND, UINT, WPARAM, LPARAM) { return 0; }
LRESULT WINAPI SendMessageW(HWND, UINT, WPARAM, LPARAM) { return 0; }
BOOL WINAPI PostMessageA(HWND, UINT, WPARAM, LPARAM) { return Refuse(FALSE); }
BOOL WINAPI PostMessageW(HWND, UINT, WPARAM, LPARAM) { return Refuse(FALSE); }
void WINAPI PostQuitMessage(int) {}
LRESULT WINAPI DefWindowProcA(HWND, UINT, WPARAM, LPARAM) { return 0; }
LRESULT WINAPI DefWindowProcW(HWND, UINT, WPARAM, LPARAM) { return 0; }
int WINAPI TranslateAcceleratorA(HWND, HACCEL, LPMSG) { return Refuse(0); }
int WINAPI TranslateAcceleratorW(HWND, HACCEL, LPMSG) { return Refuse(0); }
BOOL WINAPI TranslateMessage(const MSG*) { return FALSE; }
LRESULT WINAPI DispatchMessageA(const MSG*) { return 0; }
LRESULT WINAPI DispatchMessageW(const MSG*) { return 0; }
DWORD WINAPI MsgWaitForMultipleObjects(DWORD, const HANDLE*, BOOL, DWORD, DWORD) { return Refuse(WAIT_FAILED); }
DWORD WINAPI GetQueueStatus(UINT) { return 0; }
UINT WINAPI RegisterWindowMessageA(LPCSTR) { return Refuse<UINT>(0); }
UINT WINAPI RegisterWindowMessageW(LPCWSTR) { return Refuse<UINT>(0); }
ATOM WINAPI RegisterClassA(const WNDCLASSA*) { return Refuse<ATOM>(0); }
ATOM WINAPI RegisterClassW(const WNDCLASSW*) { return Refuse<ATOM>(0); }
ATOM WINAPI RegisterClassExA(const WNDCLASSEXA*) { return Refuse<ATOM>(0); }
ATOM WINAPI RegisterClassExW(const WNDCLASSEXW*) { return Refuse<ATOM>(0); }
BOOL WINAPI UnregisterClassA(LPCSTR, HINSTANCE) { return Refuse(FALSE); }
BOOL WINAPI UnregisterClassW(LPCWSTR, HINSTANCE) { return Refuse(FALSE); }
DWORD WINAPI SetClassLongA(HWND, int, LONG) { return Refuse<DWORD>(0); }
DWORD WINAPI SetClassLongW(HWND, int, LONG) { return Refuse<DWORD>(0); }
ULONG_PTR WINAPI SetClassLongPtrA(HWND, int, LONG_PTR) { return Refuse<ULONG_PTR>(0); }
ULONG_PTR WINAPI SetClassLongPtrW(HWND, int, LONG_PTR) { return Refuse<ULONG_PTR>(0); }
HDC WINAPI GetDC(HWND) { return nullptr; }
int WINAPI ReleaseDC(HWND, HDC) { return 0; }
HDC WINAPI BeginPaint(HWND, LPPAINTSTRUCT) { return nullptr; }
BOOL WINAPI EndPaint(HWND, const PAINTSTRUCT*) { return FALSE; }
// The screen metrics come from the host's primary display (the one at the
// origin, else the first). Linux tells no work area apart from the display,
// so the full-screen client area is the whole display. Other metrics are 0.
int WINAPI GetSystemMetrics(int index) {
  if (index != SM_CXSCREEN && index != SM_CYSCREEN && index != SM_CXFULLSCREEN && index != SM_CYFULLSCREEN) return 0;
  const std::vector<host::DisplayInfo> displays = host::CurrentHost().Displays();
  if (displays.empty()) return 0;
  const host::DisplayInfo* primary = &displays.front();
  for (const host::DisplayInfo& display : displays) {
    if (display.x == 0 && display.y == 0) {
      primary = &display;
      break;
    }
  }
  return index == SM_CXSCREEN || index == SM_CXFULLSCREEN ? primary->width : primary->height;
}
LONG WINAPI ChangeDisplaySettingsA(DEVMODEA*, DWORD) { return DISP_CHANGE_FAILED; }
LONG WINAPI ChangeDisplaySettingsW(DEVMODEW*, DWORD) { return DISP_CHANGE_FAILED; }
int WINAPI ShowCursor(BOOL show) {
  return show ? g_cursorDisplayCount.fetch_add(1) + 1 : g_cursorDisplayCount.fetch_sub(1) - 1;
}
BOOL WINAPI SetCursorPos(int, int) { return Refuse(FALSE); }
BOOL WINAPI GetCursorPos(LPPOINT) { return Refuse(FALSE); }
HCURSOR WINAPI SetCursor(HCURSOR) { return nullptr; }
HCURSOR WINAPI LoadCursorA(HINSTANCE, LPCSTR) { return Refuse<HCURSOR>(nullptr); }
HCURSOR WINAPI LoadCursorW(HINSTANCE, LPCWSTR) { return Refuse<HCURSOR>(nullptr); }
HICON WINAPI LoadIconA(HINSTANCE, LPCSTR) { return Refuse<HICON>(nullptr); }
HICON WINAPI LoadIconW(HINSTANCE, LPCWSTR) { return Refuse<HICON>(nullptr); }
BOOL WINAPI ClipCursor(const RECT*) { return Refuse(FALSE); }
HMENU WINAPI LoadMenuA(HINSTANCE, LPCSTR) { return Refuse<HMENU>(nullptr); }
HMENU WINAPI LoadMenuW(HINSTANCE, LPCWSTR) { return Refuse<HMENU>(nullptr); }
HMENU WINAPI CreateMenu() { return Refuse<HMENU>(nullptr); }
BOOL WINAPI DeleteMenu(HMENU, UINT, UINT) { return Refuse(FALSE); }
BOOL WINAPI DestroyMenu(HMENU) { return Refuse(FALSE); }
// The result is the item's previous state, or -1 when the item does not exist.
BOOL WINAPI EnableMenuItem(HMENU, UINT, UINT) { return -1; }
HMENU WINAPI GetSubMenu(HMENU, int) { return nullptr; }
BOOL WINAPI SetMenuItemInfoA(HMENU, UINT, BOOL, LPCMENUITEMINFOA) { return Refuse(FALSE); }
BOOL WINAPI SetMenuItemInfoW(HMENU, UINT, BOOL, LPCMENUITEMINFOW) { return Refuse(FALSE); }
BOOL WINAPI GetMenuItemInfoA(HMENU, UINT, BOOL, LPMENUITEMINFOA) { return Refuse(FALSE); }
BOOL WINAPI GetMenuItemInfoW(HMENU, UINT, BOOL, LPMENUITEMINFOW) { return Refuse(FALSE); }
BOOL WINAPI SetMenu(HWND, HMENU) { return Refuse(FALSE); }
BOOL WINAPI DrawMenuBar(HWND) { return Refuse(FALSE); }
int WINAPI GetMenuItemCount(HMENU) { return Refuse(-1); }
BOOL WINAPI InsertMenuItemA(HMENU, UINT, BOOL, LPCMENUITEMINFOA) { return Refuse(FALSE); }
BOOL WINAPI InsertMenuItemW(HMENU, UINT, BOOL, LPCMENUITEMINFOW) { return Refuse(FALSE); }
int WINAPI SetWindowRgn(HWND, HRGN, BOOL) { return 0; }
int WINAPI FillRect(HDC, const RECT*, HBRUSH) { return 0; }
BOOL WINAPI SystemParametersInfoA(UINT, UINT, PVOID, UINT) { return Refuse(FALSE); }
BOOL WINAPI SystemParametersInfoW(UINT, UINT, PVOID, UINT) { return Refuse(FALSE); }
BOOL WINAPI AttachThreadInput(DWORD, DWORD, BOOL) { return Refuse(FALSE); }
BOOL WINAPI UnhookWindowsHookEx(HHOOK) { return Refuse(FALSE); }
BOOL WINAPI GetKeyboardState(BYTE*) { return Refuse(FALSE); }
BOOL WINAPI KillTimer(HWND, UINT_PTR) { return Refuse(FALSE); }
BOOL WINAPI EnumDisplaySettingsA(LPCSTR, DWORD, DEVMODEA*) { return FALSE; }
BOOL WINAPI EnumDisplaySettingsW(LPCWSTR, DWORD, DEVMODEW*) { return FALSE; }
BOOL WINAPI EnumDisplayMonitors(HDC, LPCRECT, MONITORENUMPROC, LPARAM) { return FALSE; }
BOOL WINAPI IsDialogMessageA(HWND, LPMSG) { return FALSE; }
BOOL WINAPI IsDialogMessageW(HWND, LPMSG) { return FALSE; }
BOOL WINAPI OpenClipboard(HWND) { return Refuse(FALSE); }
BOOL WINAPI CloseClipboard() { return Refuse(FALSE); }
BOOL WINAPI EmptyClipboard() { return Refuse(FALSE); }
HANDLE WINAPI SetClipboardData(UINT, HANDLE) { return Refuse<HANDLE>(nullptr); }
HANDLE WINAPI GetClipboardData(UINT) { return Refuse<HANDLE>(nullptr); }
BOOL WINAPI IsClipboardFormatAvailable(UINT) { return Refuse(FALSE); }
HACCEL WINAPI CreateAcceleratorTableA(LPACCEL, int) { return Refuse<HACCEL>(nullptr); }
HACCEL WINAPI CreateAcceleratorTableW(LPACCEL, int) { return Refuse<HACCEL>(nullptr); }
BOOL WINAPI DestroyAcceleratorTable(HACCEL) { return FALSE; }
int WINAPI CopyAcceleratorTableA(HACCEL, LPACCEL, int) { return 0; }
int WINAPI CopyAcceleratorTableW(HACCEL, LPACCEL, int) { return 0; }
BOOL WINAPI GetMonitorInfoA(HMONITOR, LPMONITORINFO) { return FALSE; }
BOOL WINAPI GetMonitorInfoW(HMONITOR, LPMONITORINFO) { return FALSE; }
// The text in the code page cannot be lower-cased byte by byte (a trail byte
// of a double-byte character may look like a capital letter), so the narrow
// form refuses until code-page text is backed here.
DWORD WINAPI CharLowerBuffA(LPSTR, DWORD) { return Refuse<DWORD>(0); }
// Lower-cases each UTF-16 unit in place, as the original does: units of a
// surrogate pair are left alone. The result is the number of units processed.
DWORD WINAPI CharLowerBuffW(LPWSTR text, DWORD length) {
  if (text == nullptr) return length == 0 ? 0 : Refuse<DWORD>(0);
  for (DWORD i = 0; i < length; ++i) {
    const char16_t unit = text[i];
    if (unit >= 0xD800 && unit <= 0xDFFF) continue;
    const UChar32 lower = u_tolower(static_cast<UChar32>(unit));
    if (lower <= 0xFFFF) text[i] = static_cast<char16_t>(lower);
  }
  return length;
}
UINT WINAPI GetRawInputDeviceList(PRAWINPUTDEVICELIST, UINT*, UINT) { return Refuse(static_cast<UINT>(-1)); }
UINT WINAPI GetRawInputDeviceInfoA(HANDLE, UINT, LPVOID, UINT*) { return Refuse(static_cast<UINT>(-1)); }
BOOL WINAPI CloseTouchInputHandle(HTOUCHINPUT) { return Refuse(FALSE); }
BOOL WINAPI GetTouchInputInfo(HTOUCHINPUT, UINT, PTOUCHINPUT, int) { return Refuse(FALSE); }
BOOL WINAPI IsTouchWindow(HWND, ULONG*) { return FALSE; }
BOOL WINAPI RegisterTouchWindow(HWND, ULONG) { return Refuse(FALSE); }
BOOL WINAPI UnregisterTouchWindow(HWND) { return Refuse(FALSE); }

namespace {

// Through the generic function pointer type, which the compiler accepts as a
// go-between for any function pointer.
#define STANDIN_EXPORT(name, tier) \
  {#name, reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(&name)), ProcTier::tier}
const ProcExport kUser32Exports[] = {
    STANDIN_EXPORT(WINNLSEnableIME, Refusing),
    STANDIN_EXPORT(UpdateLayeredWindow, Refusing),
    STANDIN_EXPORT(CreateWindowExA, Refusing),
    STANDIN_EXPORT(CreateWindowExW, Refusing),
    STANDIN_EXPORT(DestroyWindow, Refusing),
    STANDIN_EXPORT(IsWindow, Refusing),
    STANDIN_EXPORT(ShowWindow, Refusing),
    STANDIN_EXPORT(UpdateWindow, Refusing),
    STANDIN_EXPORT(BringWindowToTop, Refusing),
    STANDIN_EXPORT(SetForegroundWindow, Refusing),
    STANDIN_EXPORT(GetWindowThreadProcessId, Refusing),
    STANDIN_EXPORT(SetActiveWindow, Refusing),
    STANDIN_EXPORT(GetForegroundWindow, Refusing),
    STANDIN_EXPORT(GetDesktopWindow, Refusing),
    STANDIN_EXPORT(FindWindowA, Refusing),
    STANDIN_EXPORT(FindWindowW, Refusing),
    STANDIN_EXPORT(MoveWindow, Refusing),
    STANDIN_EXPORT(SetWindowPos, Refusing),
    STANDIN_EXPORT(GetClientRect, Refusing),
    STANDIN_EXPORT(AdjustWindowRectEx, Refusing),
    STANDIN_EXPORT(GetWindowRect, Refusing),
    STANDIN_EXPORT(SetWindowLongA, Refusing),
    STANDIN_EXPORT(SetWindowLongW, Refusing),
    STANDIN_EXPORT(SetWindowLongPtrA, Refusing),
    STANDIN_EXPORT(SetWindowLongPtrW, Refusing),
    STANDIN_EXPORT(GetWindowLongA, Refusing),
    STANDIN_EXPORT(GetWindowLongW, Refusing),
    STANDIN_EXPORT(GetWindowLongPtrA, Refusing),
    STANDIN_EXPORT(GetWindowLongPtrW, Refusing),
    STANDIN_EXPORT(SetWindowTextA, Refusing),
    STANDIN_EXPORT(SetWindowTextW, Refusing),
    STANDIN_EXPORT(ClientToScreen, Refusing),
    STANDIN_EXPORT(EnumDisplayDevicesA, Refusing),
    STANDIN_EXPORT(EnumDisplayDevicesW, Refusing),
    STANDIN_EXPORT(ShutdownBlockReasonCreate, Refusing),
    STANDIN_EXPORT(ShutdownBlockReasonDestroy, Refusing),
    STANDIN_EXPORT(SetTimer, Refusing),
    STANDIN_EXPORT(PostThreadMessageA, Refusing),
    STANDIN_EXPORT(PostThreadMessageW, Refusing),
    STANDIN_EXPORT(PeekMessageA, Refusing),
    STANDIN_EXPORT(PeekMessageW, Refusing),
    STANDIN_EXPORT(GetMessageA, Refusing),
    STANDIN_EXPORT(GetMessageW, Refusing),
    STANDIN_EXPORT(SendMessageA, Refusing),
    STANDIN_EXPORT(SendMessageW, Refusing),
    STANDIN_EXPORT(PostMessageA, Refusing),
    STANDIN_EXPORT(PostMessageW, Refusing),
    STANDIN_EXPORT(PostQuitMessage, Refusing),
    STANDIN_EXPORT(DefWindowProcA, Refusing),
    STANDIN_EXPORT(DefWindowProcW, Refusing),
    STANDIN_EXPORT(TranslateAcceleratorA, Refusing),
    STANDIN_EXPORT(TranslateAcceleratorW, Refusing),
    STANDIN_EXPORT(TranslateMessage, Refusing),
    STANDIN_EXPORT(DispatchMessageA, Refusing),
    STANDIN_EXPORT(DispatchMessageW, Refusing),
    STANDIN_EXPORT(MsgWaitForMultipleObjects, Refusing),
    STANDIN_EXPORT(GetQueueStatus, Refusing),
    STANDIN_EXPORT(RegisterWindowMessageA, Refusing),
    STANDIN_EXPORT(RegisterWindowMessageW, Refusing),
    STANDIN_EXPORT(RegisterClassA, Refusing),
    STANDIN_EXPORT(RegisterClassW, Refusing),
    STANDIN_EXPORT(RegisterClassExA, Refusing),
    STANDIN_EXPORT(RegisterClassExW, Refusing),
    STANDIN_EXPORT(UnregisterClassA, Refusing),
    STANDIN_EXPORT(UnregisterClassW, Refusing),
    STANDIN_EXPORT(SetClassLongA, Refusing),
    STANDIN_EXPORT(SetClassLongW, Refusing),
    STANDIN_EXPORT(SetClassLongPtrA, Refusing),
    STANDIN_EXPORT(SetClassLongPtrW, Refusing),
    STANDIN_EXPORT(GetDC, Refusing),
    STANDIN_EXPORT(ReleaseDC, Refusing),
    STANDIN_EXPORT(BeginPaint, Refusing),
    STANDIN_EXPORT(EndPaint, Refusing),
    STANDIN_EXPORT(MessageBoxA, Implemented),
    STANDIN_EXPORT(MessageBoxW, Implemented),
    STANDIN_EXPORT(GetSystemMetrics, Implemented),
    STANDIN_EXPORT(ChangeDisplaySettingsA, Refusing),
    STANDIN_EXPORT(ChangeDisplaySettingsW, Refusing),
    STANDIN_EXPORT(ShowCursor, Emulated),
    STANDIN_EXPORT(SetCursorPos, Refusing),
    STANDIN_EXPORT(GetCursorPos, Refusing),
    STANDIN_EXPORT(SetCursor, Refusing),
    STANDIN_EXPORT(LoadCursorA, Refusing),
    STANDIN_EXPORT(LoadCursorW, Refusing),
    STANDIN_EXPORT(LoadIconA, Refusing),
    STANDIN_EXPORT(LoadIconW, Refusing),
    STANDIN_EXPORT(ClipCursor, Refusing),
    STANDIN_EXPORT(LoadMenuA, Refusing),
    STANDIN_EXPORT(LoadMenuW, Refusing),
    STANDIN_EXPORT(CreateMenu, Refusing),
    STANDIN_EXPORT(DeleteMenu, Refusing),
    STANDIN_EXPORT(DestroyMenu, Refusing),
    STANDIN_EXPORT(EnableMenuItem, Refusing),
    STANDIN_EXPORT(GetSubMenu, Refusing),
    STANDIN_EXPORT(SetMenuItemInfoA, Refusing),
    STANDIN_EXPORT(SetMenuItemInfoW, Refusing),
    STANDIN_EXPORT(GetMenuItemInfoA, Refusing),
    STANDIN_EXPORT(GetMenuItemInfoW, Refusing),
    STANDIN_EXPORT(SetMenu, Refusing),
    STANDIN_EXPORT(DrawMenuBar, Refusing),
    STANDIN_EXPORT(GetMenuItemCount, Refusing),
    STANDIN_EXPORT(InsertMenuItemA, Refusing),
    STANDIN_EXPORT(InsertMenuItemW, Refusing),
    STANDIN_EXPORT(SetWindowRgn, Refusing),
    STANDIN_EXPORT(FillRect, Refusing),
    STANDIN_EXPORT(SystemParametersInfoA, Refusing),
    STANDIN_EXPORT(SystemParametersInfoW, Refusing),
    STANDIN_EXPORT(AttachThreadInput, Refusing),
    STANDIN_EXPORT(UnhookWindowsHookEx, Refusing),
    STANDIN_EXPORT(GetKeyboardState, Refusing),
    STANDIN_EXPORT(KillTimer, Refusing),
    STANDIN_EXPORT(EnumDisplaySettingsA, Refusing),
    STANDIN_EXPORT(EnumDisplaySettingsW, Refusing),
    STANDIN_EXPORT(EnumDisplayMonitors, Refusing),
    STANDIN_EXPORT(IsDialogMessageA, Refusing),
    STANDIN_EXPORT(IsDialogMessageW, Refusing),
    STANDIN_EXPORT(OpenClipboard, Refusing),
    STANDIN_EXPORT(CloseClipboard, Refusing),
    STANDIN_EXPORT(EmptyClipboard, Refusing),
    STANDIN_EXPORT(SetClipboardData, Refusing),
    STANDIN_EXPORT(GetClipboardData, Refusing),
    STANDIN_EXPORT(IsClipboardFormatAvailable, Refusing),
    STANDIN_EXPORT(CreateAcceleratorTableA, Refusing),
    STANDIN_EXPORT(CreateAcceleratorTableW, Refusing),
    STANDIN_EXPORT(DestroyAcceleratorTable, Refusing),
    STANDIN_EXPORT(CopyAcceleratorTableA, Refusing),
    STANDIN_EXPORT(CopyAcceleratorTableW, Refusing),
    STANDIN_EXPORT(GetMonitorInfoA, Refusing),
    STANDIN_EXPORT(GetMonitorInfoW, Refusing),
    STANDIN_EXPORT(CharLowerBuffA, Refusing),
    STANDIN_EXPORT(CharLowerBuffW, Implemented),
    STANDIN_EXPORT(GetRawInputDeviceList, Refusing),
    STANDIN_EXPORT(GetRawInputDeviceInfoA, Refusing),
    STANDIN_EXPORT(CloseTouchInputHandle, Refusing),
    STANDIN_EXPORT(GetTouchInputInfo, Refusing),
    STANDIN_EXPORT(IsTouchWindow, Refusing),
    STANDIN_EXPORT(RegisterTouchWindow, Refusing),
    STANDIN_EXPORT(UnregisterTouchWindow, Refusing),
};
#undef STANDIN_EXPORT

}  // namespace

const ModuleDefinition& User32Module() {
  static const ModuleDefinition module{u"User32.dll", kUser32Exports, std::size(kUser32Exports)};
  return module;
}

}  // namespace standin
