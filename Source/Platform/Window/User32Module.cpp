// The stand-in's User32.dll: its export map and the procedures it refuses
// with the documented failure result, setting the last error where the
// procedure reports one. Windows, classes, messages, displays and touch
// input are in WindowManager.cpp; menus, window regions and layered windows
// in User32Features.cpp; message boxes are the host's (see the message-box
// files beside this one).
// Left out on Linux: accelerators, hooks, menu resources, raw input, registered messages, message waits and shutdown blocking; the player uses none of them.
#include <atomic>
#include <iterator>
#include <vector>

#include <unicode/uchar.h>

#include "Core/BuiltinModules.h"
#include "Host/Api/Host.h"
#include "Window/WindowManager.h"
#include "standin/gdi32.h"
#include "standin/kernel32.h"
#include "standin/user32.h"

namespace standin {

namespace {

// The cursor display counter. Callers loop "ShowCursor(FALSE) until the
// count is below 0" and "ShowCursor(TRUE) until it is 0 or more", so the
// counter must move as on the original platform or those loops never end.
std::atomic<int> g_cursorDisplayCount{0};

}  // namespace

void ResetUser32State() {
  g_cursorDisplayCount.store(0);
  window::ResetClipboardState();
}

BOOL WINAPI WINNLSEnableIME(HWND, BOOL) { return FALSE; }
BOOL WINAPI ShutdownBlockReasonCreate(HWND, LPCWSTR) { return Refuse(FALSE); }
BOOL WINAPI ShutdownBlockReasonDestroy(HWND) { return Refuse(FALSE); }
int WINAPI TranslateAcceleratorA(HWND, HACCEL, LPMSG) { return Refuse(0); }
int WINAPI TranslateAcceleratorW(HWND, HACCEL, LPMSG) { return Refuse(0); }
DWORD WINAPI MsgWaitForMultipleObjects(DWORD, const HANDLE*, BOOL, DWORD, DWORD) { return Refuse(WAIT_FAILED); }
UINT WINAPI RegisterWindowMessageA(LPCSTR) { return Refuse<UINT>(0); }
UINT WINAPI RegisterWindowMessageW(LPCWSTR) { return Refuse<UINT>(0); }
int WINAPI ShowCursor(BOOL show) {
  const int count = show ? g_cursorDisplayCount.fetch_add(1) + 1 : g_cursorDisplayCount.fetch_sub(1) - 1;
  // The host's cursor follows the counter when it crosses from 0 to -1 or back.
  if (count == 0 && show) host::CurrentHost().SetCursorVisible(true);
  if (count == -1 && !show) host::CurrentHost().SetCursorVisible(false);
  return count;
}
HMENU WINAPI LoadMenuA(HINSTANCE, LPCSTR) { return Refuse<HMENU>(nullptr); }
HMENU WINAPI LoadMenuW(HINSTANCE, LPCWSTR) { return Refuse<HMENU>(nullptr); }
BOOL WINAPI UnhookWindowsHookEx(HHOOK) { return Refuse(FALSE); }
// A message of the dialog window or one of its controls is translated and
// handed to its window's procedure, and counts as the dialog's; there is no
// keyboard navigation between the controls.
BOOL WINAPI IsDialogMessageW(HWND dialog, LPMSG msg) {
  if (dialog == nullptr || msg == nullptr || (msg->hwnd != dialog && !IsChild(dialog, msg->hwnd))) return FALSE;
  TranslateMessage(msg);
  DispatchMessageW(msg);
  return TRUE;
}
BOOL WINAPI IsDialogMessageA(HWND dialog, LPMSG msg) { return IsDialogMessageW(dialog, msg); }
HACCEL WINAPI CreateAcceleratorTableA(LPACCEL, int) { return Refuse<HACCEL>(nullptr); }
HACCEL WINAPI CreateAcceleratorTableW(LPACCEL, int) { return Refuse<HACCEL>(nullptr); }
BOOL WINAPI DestroyAcceleratorTable(HACCEL) { return FALSE; }
int WINAPI CopyAcceleratorTableA(HACCEL, LPACCEL, int) { return 0; }
int WINAPI CopyAcceleratorTableW(HACCEL, LPACCEL, int) { return 0; }
// The text in the code page cannot be lower-cased byte by byte (a trail byte
// of a double-byte character may look like a capital letter), so the narrow
// form refuses; the library lower-cases UTF-16 text only.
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

namespace {

const ProcExport kUser32Exports[] = {
    STANDIN_EXPORT(WINNLSEnableIME, Refusing),
    STANDIN_EXPORT(UpdateLayeredWindow, Emulated),
    STANDIN_EXPORT(CreateWindowExA, Implemented),
    STANDIN_EXPORT(CreateWindowExW, Implemented),
    STANDIN_EXPORT(DestroyWindow, Implemented),
    STANDIN_EXPORT(IsWindow, Implemented),
    STANDIN_EXPORT(ShowWindow, Implemented),
    STANDIN_EXPORT(UpdateWindow, Implemented),
    STANDIN_EXPORT(BringWindowToTop, Emulated),
    STANDIN_EXPORT(SetForegroundWindow, Emulated),
    STANDIN_EXPORT(GetWindowThreadProcessId, Implemented),
    STANDIN_EXPORT(SetActiveWindow, Emulated),
    STANDIN_EXPORT(GetForegroundWindow, Emulated),
    STANDIN_EXPORT(GetDesktopWindow, Emulated),
    STANDIN_EXPORT(FindWindowA, Implemented),
    STANDIN_EXPORT(FindWindowW, Implemented),
    STANDIN_EXPORT(MoveWindow, Implemented),
    STANDIN_EXPORT(SetWindowPos, Implemented),
    STANDIN_EXPORT(GetClientRect, Implemented),
    STANDIN_EXPORT(AdjustWindowRectEx, Implemented),
    STANDIN_EXPORT(GetWindowRect, Implemented),
    STANDIN_EXPORT(SetWindowLongA, Implemented),
    STANDIN_EXPORT(SetWindowLongW, Implemented),
    STANDIN_EXPORT(SetWindowLongPtrA, Implemented),
    STANDIN_EXPORT(SetWindowLongPtrW, Implemented),
    STANDIN_EXPORT(GetWindowLongA, Implemented),
    STANDIN_EXPORT(GetWindowLongW, Implemented),
    STANDIN_EXPORT(GetWindowLongPtrA, Implemented),
    STANDIN_EXPORT(GetWindowLongPtrW, Implemented),
    STANDIN_EXPORT(SetWindowTextA, Implemented),
    STANDIN_EXPORT(SetWindowTextW, Implemented),
    STANDIN_EXPORT(ClientToScreen, Implemented),
    STANDIN_EXPORT(EnumDisplayDevicesA, Implemented),
    STANDIN_EXPORT(EnumDisplayDevicesW, Implemented),
    STANDIN_EXPORT(ShutdownBlockReasonCreate, Refusing),
    STANDIN_EXPORT(ShutdownBlockReasonDestroy, Refusing),
    STANDIN_EXPORT(SetTimer, Implemented),
    STANDIN_EXPORT(PostThreadMessageA, Implemented),
    STANDIN_EXPORT(PostThreadMessageW, Implemented),
    STANDIN_EXPORT(PeekMessageA, Implemented),
    STANDIN_EXPORT(PeekMessageW, Implemented),
    STANDIN_EXPORT(GetMessageA, Implemented),
    STANDIN_EXPORT(GetMessageW, Implemented),
    STANDIN_EXPORT(SendMessageA, Implemented),
    STANDIN_EXPORT(SendMessageW, Implemented),
    STANDIN_EXPORT(PostMessageA, Implemented),
    STANDIN_EXPORT(PostMessageW, Implemented),
    STANDIN_EXPORT(PostQuitMessage, Implemented),
    STANDIN_EXPORT(DefWindowProcA, Implemented),
    STANDIN_EXPORT(DefWindowProcW, Implemented),
    STANDIN_EXPORT(TranslateAcceleratorA, Refusing),
    STANDIN_EXPORT(TranslateAcceleratorW, Refusing),
    STANDIN_EXPORT(TranslateMessage, Implemented),
    STANDIN_EXPORT(DispatchMessageA, Implemented),
    STANDIN_EXPORT(DispatchMessageW, Implemented),
    STANDIN_EXPORT(MsgWaitForMultipleObjects, Refusing),
    STANDIN_EXPORT(GetQueueStatus, Implemented),
    STANDIN_EXPORT(RegisterWindowMessageA, Refusing),
    STANDIN_EXPORT(RegisterWindowMessageW, Refusing),
    STANDIN_EXPORT(RegisterClassA, Implemented),
    STANDIN_EXPORT(RegisterClassW, Implemented),
    STANDIN_EXPORT(RegisterClassExA, Implemented),
    STANDIN_EXPORT(RegisterClassExW, Implemented),
    STANDIN_EXPORT(UnregisterClassA, Implemented),
    STANDIN_EXPORT(UnregisterClassW, Implemented),
    STANDIN_EXPORT(SetClassLongA, Emulated),
    STANDIN_EXPORT(SetClassLongW, Emulated),
    STANDIN_EXPORT(SetClassLongPtrA, Emulated),
    STANDIN_EXPORT(SetClassLongPtrW, Emulated),
    STANDIN_EXPORT(GetDC, Implemented),
    STANDIN_EXPORT(ReleaseDC, Implemented),
    STANDIN_EXPORT(BeginPaint, Implemented),
    STANDIN_EXPORT(EndPaint, Implemented),
    STANDIN_EXPORT(InvalidateRect, Implemented),
    STANDIN_EXPORT(GetWindowTextLengthW, Implemented),
    STANDIN_EXPORT(GetWindowTextW, Implemented),
    STANDIN_EXPORT(MessageBoxA, Implemented),
    STANDIN_EXPORT(MessageBoxW, Implemented),
    STANDIN_EXPORT(GetSystemMetrics, Implemented),
    STANDIN_EXPORT(ChangeDisplaySettingsA, Emulated),
    STANDIN_EXPORT(ChangeDisplaySettingsW, Emulated),
    STANDIN_EXPORT(ChangeDisplaySettingsExW, Emulated),
    STANDIN_EXPORT(ShowCursor, Implemented),
    STANDIN_EXPORT(SetCursorPos, Implemented),
    STANDIN_EXPORT(GetCursorPos, Implemented),
    STANDIN_EXPORT(SetCursor, Emulated),
    STANDIN_EXPORT(LoadCursorA, Emulated),
    STANDIN_EXPORT(LoadCursorW, Emulated),
    STANDIN_EXPORT(LoadIconA, Emulated),
    STANDIN_EXPORT(LoadIconW, Emulated),
    STANDIN_EXPORT(ClipCursor, Implemented),
    STANDIN_EXPORT(LoadMenuA, Refusing),
    STANDIN_EXPORT(LoadMenuW, Refusing),
    STANDIN_EXPORT(CreateMenu, Emulated),
    STANDIN_EXPORT(DeleteMenu, Emulated),
    STANDIN_EXPORT(DestroyMenu, Emulated),
    STANDIN_EXPORT(EnableMenuItem, Emulated),
    STANDIN_EXPORT(GetSubMenu, Emulated),
    STANDIN_EXPORT(SetMenuItemInfoA, Emulated),
    STANDIN_EXPORT(SetMenuItemInfoW, Emulated),
    STANDIN_EXPORT(GetMenuItemInfoA, Emulated),
    STANDIN_EXPORT(GetMenuItemInfoW, Emulated),
    STANDIN_EXPORT(SetMenu, Emulated),
    STANDIN_EXPORT(DrawMenuBar, Emulated),
    STANDIN_EXPORT(GetMenuItemCount, Emulated),
    STANDIN_EXPORT(InsertMenuItemA, Emulated),
    STANDIN_EXPORT(InsertMenuItemW, Emulated),
    STANDIN_EXPORT(SetWindowRgn, Emulated),
    STANDIN_EXPORT(FillRect, Implemented),
    STANDIN_EXPORT(SystemParametersInfoA, Emulated),
    STANDIN_EXPORT(SystemParametersInfoW, Emulated),
    STANDIN_EXPORT(AttachThreadInput, Emulated),
    STANDIN_EXPORT(UnhookWindowsHookEx, Refusing),
    STANDIN_EXPORT(GetKeyboardState, Implemented),
    STANDIN_EXPORT(KillTimer, Implemented),
    STANDIN_EXPORT(EnumDisplaySettingsA, Implemented),
    STANDIN_EXPORT(EnumDisplaySettingsW, Implemented),
    STANDIN_EXPORT(EnumDisplayMonitors, Implemented),
    STANDIN_EXPORT(GetParent, Implemented),
    STANDIN_EXPORT(IsChild, Implemented),
    STANDIN_EXPORT(GetDlgItem, Implemented),
    STANDIN_EXPORT(ScreenToClient, Implemented),
    STANDIN_EXPORT(SetFocus, Implemented),
    STANDIN_EXPORT(GetFocus, Implemented),
    STANDIN_EXPORT(SetCapture, Implemented),
    STANDIN_EXPORT(ReleaseCapture, Implemented),
    STANDIN_EXPORT(GetCapture, Implemented),
    STANDIN_EXPORT(GetKeyState, Implemented),
    STANDIN_EXPORT(SetScrollInfo, Implemented),
    STANDIN_EXPORT(GetScrollInfo, Implemented),
    STANDIN_EXPORT(GetScrollPos, Implemented),
    STANDIN_EXPORT(SetScrollPos, Implemented),
    STANDIN_EXPORT(IsDialogMessageA, Emulated),
    STANDIN_EXPORT(IsDialogMessageW, Emulated),
    STANDIN_EXPORT(OpenClipboard, Implemented),
    STANDIN_EXPORT(CloseClipboard, Implemented),
    STANDIN_EXPORT(EmptyClipboard, Implemented),
    STANDIN_EXPORT(SetClipboardData, Implemented),
    STANDIN_EXPORT(GetClipboardData, Implemented),
    STANDIN_EXPORT(IsClipboardFormatAvailable, Implemented),
    STANDIN_EXPORT(CreateAcceleratorTableA, Refusing),
    STANDIN_EXPORT(CreateAcceleratorTableW, Refusing),
    STANDIN_EXPORT(DestroyAcceleratorTable, Refusing),
    STANDIN_EXPORT(CopyAcceleratorTableA, Refusing),
    STANDIN_EXPORT(CopyAcceleratorTableW, Refusing),
    STANDIN_EXPORT(GetMonitorInfoA, Implemented),
    STANDIN_EXPORT(GetMonitorInfoW, Implemented),
    STANDIN_EXPORT(CharLowerBuffA, Refusing),
    STANDIN_EXPORT(CharLowerBuffW, Implemented),
    STANDIN_EXPORT(GetRawInputDeviceList, Refusing),
    STANDIN_EXPORT(GetRawInputDeviceInfoA, Refusing),
    STANDIN_EXPORT(CloseTouchInputHandle, Implemented),
    STANDIN_EXPORT(GetTouchInputInfo, Implemented),
    STANDIN_EXPORT(IsTouchWindow, Emulated),
    STANDIN_EXPORT(RegisterTouchWindow, Emulated),
    STANDIN_EXPORT(UnregisterTouchWindow, Emulated),
    STANDIN_EXPORT(CreatePopupMenu, Emulated),
    STANDIN_EXPORT(GetMenu, Emulated),
    STANDIN_EXPORT(CheckMenuItem, Emulated),
    STANDIN_EXPORT(GetWindowRgn, Emulated),
    STANDIN_EXPORT(SetLayeredWindowAttributes, Emulated),
};

}  // namespace

const ModuleDefinition& User32Module() {
  static const ModuleDefinition module{u"User32.dll", kUser32Exports, std::size(kUser32Exports)};
  return module;
}

}  // namespace standin
