// User32-shaped declarations of the stand-in: windows, messages, classes,
// painting, cursor, menus, display settings and monitors, clipboard,
// accelerators, raw input and touch, and message boxes.
#pragma once

#include "standin/types.h"

namespace standin {

// ---- Message boxes ----------------------------------------------------------
// Shown by the host: a real dialog with a display, the terminal without one
// (answered by the default button, never blocking), or a scripted answer in
// tests.
inline constexpr UINT MB_OK = 0x00000000;
// The button set sits in the lowest hex digit, the icon in the next, the default button in the
// third, so a caller ORs together one value from each group: MB_YESNO | MB_ICONQUESTION |
// MB_DEFBUTTON2 is 0x0124. Within a group the values are numbers and not bits (MB_YESNOCANCEL is
// 3), so mask out the whole digit and compare it.
inline constexpr UINT MB_OKCANCEL = 0x00000001;
inline constexpr UINT MB_ABORTRETRYIGNORE = 0x00000002;
inline constexpr UINT MB_YESNOCANCEL = 0x00000003;
inline constexpr UINT MB_YESNO = 0x00000004;
inline constexpr UINT MB_RETRYCANCEL = 0x00000005;
inline constexpr UINT MB_ICONHAND = 0x00000010;
inline constexpr UINT MB_ICONERROR = MB_ICONHAND;
inline constexpr UINT MB_ICONQUESTION = 0x00000020;
// 0x30 has the bits of both MB_ICONHAND and MB_ICONQUESTION. Testing `type & MB_ICONHAND` would
// therefore match this icon too; compare `type & 0xF0` with the full value instead.
inline constexpr UINT MB_ICONEXCLAMATION = 0x00000030;
inline constexpr UINT MB_DEFBUTTON1 = 0x00000000;
inline constexpr UINT MB_DEFBUTTON2 = 0x00000100;
inline constexpr UINT MB_DEFBUTTON3 = 0x00000200;
inline constexpr UINT MB_TOPMOST = 0x00040000;
// The answers start at 1, so none of them equals 0, which Win32 keeps for a message box that
// failed.
inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int IDABORT = 3;
inline constexpr int IDRETRY = 4;
inline constexpr int IDIGNORE = 5;
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;

// The suffix is part of the name here: no macro in this header picks A or W, so a caller writes
// the form that matches its string type.
int WINAPI MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type);
int WINAPI MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type);
// Stand-in extension: a notice that the program draws in its own window
// and then waits on until the player acknowledges it. When no player can
// answer (the headless host standing in for a missing display, where no
// key ever comes), the notice goes to the terminal as a message box does
// there, and the result is TRUE: the caller goes on without waiting. With
// a display, or on a headless host that a test drives, nothing is written
// and the result is FALSE.
BOOL WINAPI WriteUnattendedNoticeW(LPCWSTR caption, LPCWSTR text);
// Stand-in extension: TRUE when nobody watches the program or answers it
// (the headless host standing in for a missing display), FALSE otherwise.
BOOL WINAPI IsHostUnattended();

// ---- Resource identifiers ---------------------------------------------------
// A resource named by a 16-bit number travels in the pointer's low word.
inline LPSTR MAKEINTRESOURCEA(WORD id) { return reinterpret_cast<LPSTR>(static_cast<ULONG_PTR>(id)); }
// The WORD parameter cuts the number to 16 bits, and the step through ULONG_PTR fills the upper
// pointer bits with zero: 32512 becomes the address 0x7F00. The result is a number in pointer form
// and must not be read as a string.
inline LPWSTR MAKEINTRESOURCEW(WORD id) { return reinterpret_cast<LPWSTR>(static_cast<ULONG_PTR>(id)); }
template <typename Char>
bool IS_INTRESOURCE(const Char* name) {
  // Only values up to 0xFFFF shift down to zero: 0x7F00 >> 16 is 0, while 0x10000 >> 16 is 1. Run
  // this test before reading a name as text. A null pointer passes as well, as number 0, so code
  // that treats null differently has to check for it first.
  return (reinterpret_cast<ULONG_PTR>(name) >> 16) == 0;
}
// The plain numbers exist beside the pointer forms below because a WORD constant can be used in a
// constant expression such as a case label. IDC_ARROW_ID and IDI_APPLICATION_ID are both 32512;
// whether the number means a cursor or an icon depends on the function it is passed to.
inline constexpr WORD IDC_ARROW_ID = 32512;
inline constexpr WORD IDC_IBEAM_ID = 32513;
inline constexpr WORD IDC_WAIT_ID = 32514;
inline constexpr WORD IDC_CROSS_ID = 32515;
inline constexpr WORD IDC_HAND_ID = 32649;
inline constexpr WORD IDI_APPLICATION_ID = 32512;
// These are `const` and not `constexpr` because reinterpret_cast is not allowed in a constant
// expression. `inline` lets each source file include the header and still share one object.
inline const LPCWSTR IDC_ARROW = MAKEINTRESOURCEW(IDC_ARROW_ID);
inline const LPCWSTR IDC_IBEAM = MAKEINTRESOURCEW(IDC_IBEAM_ID);
inline const LPCWSTR IDC_WAIT = MAKEINTRESOURCEW(IDC_WAIT_ID);
inline const LPCWSTR IDC_CROSS = MAKEINTRESOURCEW(IDC_CROSS_ID);
inline const LPCWSTR IDC_HAND = MAKEINTRESOURCEW(IDC_HAND_ID);
inline const LPCWSTR IDI_APPLICATION = MAKEINTRESOURCEW(IDI_APPLICATION_ID);

// ---- Window messages ----------------------------------------------------------
inline constexpr UINT WM_CREATE = 0x0001;
inline constexpr UINT WM_DESTROY = 0x0002;
inline constexpr UINT WM_MOVE = 0x0003;
inline constexpr UINT WM_SIZE = 0x0005;
inline constexpr UINT WM_ACTIVATE = 0x0006;
inline constexpr UINT WM_SETFOCUS = 0x0007;
inline constexpr UINT WM_KILLFOCUS = 0x0008;
inline constexpr UINT WM_PAINT = 0x000F;
inline constexpr UINT WM_TIMER = 0x0113;
inline constexpr UINT WM_CLOSE = 0x0010;
inline constexpr UINT WM_QUIT = 0x0012;
inline constexpr UINT WM_ACTIVATEAPP = 0x001C;
inline constexpr UINT WM_SETCURSOR = 0x0020;
inline constexpr UINT WM_DISPLAYCHANGE = 0x007E;
inline constexpr UINT WM_NCCREATE = 0x0081;
inline constexpr UINT WM_NCDESTROY = 0x0082;
inline constexpr UINT WM_NCHITTEST = 0x0084;
inline constexpr UINT WM_NCACTIVATE = 0x0086;
inline constexpr UINT WM_NCRBUTTONDOWN = 0x00A4;
inline constexpr UINT WM_KEYDOWN = 0x0100;
inline constexpr UINT WM_KEYUP = 0x0101;
inline constexpr UINT WM_CHAR = 0x0102;
// The SYS forms are the plain key messages plus 4: 0x0100 to 0x0104, 0x0101 to 0x0105, 0x0102 to
// 0x0106. Windows uses them for keys pressed with Alt, so a handler that wants such keys has to
// look at both sets.
inline constexpr UINT WM_SYSKEYDOWN = 0x0104;
inline constexpr UINT WM_SYSKEYUP = 0x0105;
inline constexpr UINT WM_SYSCHAR = 0x0106;
inline constexpr UINT WM_IME_STARTCOMPOSITION = 0x010D;
inline constexpr UINT WM_IME_ENDCOMPOSITION = 0x010E;
inline constexpr UINT WM_IME_COMPOSITION = 0x010F;
inline constexpr UINT WM_COMMAND = 0x0111;
inline constexpr UINT WM_SYSCOMMAND = 0x0112;
inline constexpr UINT WM_MOUSEMOVE = 0x0200;
// Each of the left, right and middle buttons takes a block of three numbers, with up directly
// after down; the third number (0x0203 for the left one) is the Win32 double click, which has no
// constant here. The X buttons share one pair of messages, so their handler needs
// GET_XBUTTON_WPARAM to learn which button it was.
inline constexpr UINT WM_LBUTTONDOWN = 0x0201;
inline constexpr UINT WM_LBUTTONUP = 0x0202;
inline constexpr UINT WM_RBUTTONDOWN = 0x0204;
inline constexpr UINT WM_RBUTTONUP = 0x0205;
inline constexpr UINT WM_MBUTTONDOWN = 0x0207;
inline constexpr UINT WM_MBUTTONUP = 0x0208;
inline constexpr UINT WM_MOUSEWHEEL = 0x020A;
inline constexpr UINT WM_XBUTTONDOWN = 0x020B;
inline constexpr UINT WM_XBUTTONUP = 0x020C;
inline constexpr UINT WM_MOUSEHWHEEL = 0x020E;
inline constexpr UINT WM_ENTERMENULOOP = 0x0211;
inline constexpr UINT WM_EXITMENULOOP = 0x0212;
inline constexpr UINT WM_SIZING = 0x0214;
// The edge or corner that WM_SIZING reports in wParam.
inline constexpr WPARAM WMSZ_LEFT = 1;
// A corner is the sum of its two edges: top left is 3 + 1 = 4, bottom right is 6 + 2 = 8. The
// values are not bits, since LEFT | RIGHT gives 3, which is TOP. Compare whole values when
// deciding which sides of the rectangle to adjust.
inline constexpr WPARAM WMSZ_RIGHT = 2;
inline constexpr WPARAM WMSZ_TOP = 3;
inline constexpr WPARAM WMSZ_TOPLEFT = 4;
inline constexpr WPARAM WMSZ_TOPRIGHT = 5;
inline constexpr WPARAM WMSZ_BOTTOM = 6;
inline constexpr WPARAM WMSZ_BOTTOMLEFT = 7;
inline constexpr WPARAM WMSZ_BOTTOMRIGHT = 8;
inline constexpr UINT WM_MOVING = 0x0216;
inline constexpr UINT WM_DEVICECHANGE = 0x0219;
// WM_DEVICECHANGE's wParam when devices were added or removed.
inline constexpr WPARAM DBT_DEVNODES_CHANGED = 0x0007;
inline constexpr UINT WM_ENTERSIZEMOVE = 0x0231;
inline constexpr UINT WM_EXITSIZEMOVE = 0x0232;
inline constexpr UINT WM_DROPFILES = 0x0233;
inline constexpr UINT WM_TOUCH = 0x0240;
inline constexpr UINT WM_IME_SETCONTEXT = 0x0281;
inline constexpr UINT WM_IME_NOTIFY = 0x0282;
inline constexpr UINT WM_IME_REQUEST = 0x0288;
// Numbers from here up to 0x7FFF are free for a window class to define for itself. Lower ones
// belong to the system, so a private message must be written as WM_USER + n.
inline constexpr UINT WM_USER = 0x0400;

// Parameters carried by messages.
inline constexpr WPARAM WA_INACTIVE = 0;
inline constexpr WPARAM WA_ACTIVE = 1;
inline constexpr WPARAM SIZE_RESTORED = 0;
inline constexpr WPARAM SIZE_MINIMIZED = 1;
inline constexpr WPARAM SIZE_MAXIMIZED = 2;
// The last hex digit of each command is zero because Windows uses those four bits of
// WM_SYSCOMMAND's wParam itself. Compare `wParam & 0xFFF0` with these constants: a move begun with
// the mouse can arrive as 0xF012, which equals SC_MOVE only after masking.
inline constexpr WPARAM SC_MOVE = 0xF010;
inline constexpr WPARAM SC_MINIMIZE = 0xF020;
inline constexpr WPARAM SC_MAXIMIZE = 0xF030;
inline constexpr WPARAM SC_CLOSE = 0xF060;
inline constexpr WPARAM SC_RESTORE = 0xF120;
inline constexpr WPARAM SC_SCREENSAVE = 0xF140;
inline constexpr WPARAM SC_MONITORPOWER = 0xF170;
// Typed LRESULT because a window procedure returns these values as its answer to WM_NCHITTEST,
// unlike the neighbouring constants, which arrive in wParam.
inline constexpr LRESULT HTNOWHERE = 0;
inline constexpr LRESULT HTCLIENT = 1;
inline constexpr LRESULT HTCAPTION = 2;
inline constexpr WPARAM MK_LBUTTON = 0x0001;
inline constexpr WPARAM MK_RBUTTON = 0x0002;
inline constexpr WPARAM MK_SHIFT = 0x0004;
inline constexpr WPARAM MK_CONTROL = 0x0008;
inline constexpr WPARAM MK_MBUTTON = 0x0010;
inline constexpr WPARAM MK_XBUTTON1 = 0x0020;
inline constexpr WPARAM MK_XBUTTON2 = 0x0040;
// These name the button that changed and come in the high word of wParam. MK_XBUTTON1 and
// MK_XBUTTON2 describe the buttons held down and are bits of the low word. The numbers differ (1
// against 0x20), so the two sets cannot be swapped.
inline constexpr WORD XBUTTON1 = 0x0001;
inline constexpr WORD XBUTTON2 = 0x0002;
// One notch of a common wheel. Finer wheels report smaller steps, so a handler should add up the
// deltas and act per full 120: three events of 40 make one notch, while dividing each of them by
// 120 would give 0 every time.
inline constexpr int WHEEL_DELTA = 120;
// The cast to SHORT brings back the sign. For a wParam of 0xFF880000 the high word is 0xFF88,
// which reads as 65416 unsigned but as -120, one notch backwards, after the cast.
constexpr SHORT GET_WHEEL_DELTA_WPARAM(WPARAM w) { return static_cast<SHORT>(HIWORD(w)); }
constexpr WORD GET_XBUTTON_WPARAM(WPARAM w) { return HIWORD(w); }
// Coordinates are signed 16-bit halves. With a monitor to the left of the primary one, or with the
// mouse captured and outside the window, x can be negative: the low word 0xFFF6 must become -10,
// and without the SHORT cast it would be 65526.
constexpr int GET_X_LPARAM(LPARAM l) { return static_cast<SHORT>(LOWORD(static_cast<DWORD_PTR>(l))); }
constexpr int GET_Y_LPARAM(LPARAM l) { return static_cast<SHORT>(HIWORD(static_cast<DWORD_PTR>(l))); }

// ---- Window styles ---------------------------------------------------------------
inline constexpr DWORD WS_OVERLAPPED = 0x00000000;
// This is the top bit, so a style that contains it turns negative once it is held in a LONG, as
// GetWindowLongW and CREATESTRUCTW do. Test it with `&`, and convert to DWORD before comparing
// whole styles.
inline constexpr DWORD WS_POPUP = 0x80000000u;
inline constexpr DWORD WS_CHILD = 0x40000000;
inline constexpr DWORD WS_VISIBLE = 0x10000000;
inline constexpr DWORD WS_MAXIMIZE = 0x01000000;
inline constexpr DWORD WS_BORDER = 0x00800000;
inline constexpr DWORD WS_DLGFRAME = 0x00400000;
// Two bits, 0x00C00000 together. A window with WS_BORDER alone gives a nonzero `style &
// WS_CAPTION`, so a test for a title bar has to compare the masked value with WS_CAPTION itself.
inline constexpr DWORD WS_CAPTION = WS_BORDER | WS_DLGFRAME;
inline constexpr DWORD WS_SYSMENU = 0x00080000;
inline constexpr DWORD WS_THICKFRAME = 0x00040000;
inline constexpr DWORD WS_MINIMIZEBOX = 0x00020000;
inline constexpr DWORD WS_MAXIMIZEBOX = 0x00010000;
// The parts add up to 0x00CF0000. WS_OVERLAPPED is zero and adds no bit, so it cannot be tested
// for with `&`; an overlapped window is one that has neither WS_POPUP nor WS_CHILD.
inline constexpr DWORD WS_OVERLAPPEDWINDOW =
    WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;
inline constexpr DWORD WS_EX_DLGMODALFRAME = 0x00000001;
inline constexpr DWORD WS_EX_TOPMOST = 0x00000008;
inline constexpr DWORD WS_EX_TOOLWINDOW = 0x00000080;
inline constexpr DWORD WS_EX_WINDOWEDGE = 0x00000100;
inline constexpr DWORD WS_EX_CLIENTEDGE = 0x00000200;
inline constexpr DWORD WS_EX_LAYERED = 0x00080000;
inline constexpr UINT CS_VREDRAW = 0x0001;
inline constexpr UINT CS_HREDRAW = 0x0002;
// The smallest int, -2147483648, which acts as a marker and not as a position or size. Code that
// takes coordinates must check for it before doing arithmetic, because negating it or subtracting
// from it overflows.
inline constexpr int CW_USEDEFAULT = static_cast<int>(0x80000000u);

// ShowWindow commands.
inline constexpr int SW_HIDE = 0;
// Commands, not flags: SW_SHOWMAXIMIZED is 3, the same as SW_SHOWNORMAL | SW_SHOWMINIMIZED. Pass
// exactly one per call.
inline constexpr int SW_SHOWNORMAL = 1;
inline constexpr int SW_SHOWMINIMIZED = 2;
inline constexpr int SW_SHOWMAXIMIZED = 3;
inline constexpr int SW_SHOW = 5;
inline constexpr int SW_MINIMIZE = 6;
inline constexpr int SW_SHOWMINNOACTIVE = 7;
inline constexpr int SW_SHOWNA = 8;
inline constexpr int SW_RESTORE = 9;
inline constexpr int SW_SHOWDEFAULT = 10;
inline constexpr int SW_FORCEMINIMIZE = 11;

// SetWindowPos flags and insertion points.
inline constexpr UINT SWP_NOSIZE = 0x0001;
// The NO flags switch parts of the call off, so flags of 0 apply the position, the size and the
// insertion point together. To change only the stacking order, pass SWP_NOSIZE | SWP_NOMOVE (3),
// and the coordinates are then ignored.
inline constexpr UINT SWP_NOMOVE = 0x0002;
inline constexpr UINT SWP_NOZORDER = 0x0004;
inline constexpr UINT SWP_NOREDRAW = 0x0008;
inline constexpr UINT SWP_NOACTIVATE = 0x0010;
inline constexpr UINT SWP_FRAMECHANGED = 0x0020;
inline constexpr UINT SWP_SHOWWINDOW = 0x0040;
inline constexpr UINT SWP_HIDEWINDOW = 0x0080;
// These four are markers and not windows, so they must not be used as handles elsewhere. HWND_TOP
// is the null handle: passing null for `insertAfter` without SWP_NOZORDER asks for the top of the
// stack. The cast through INT_PTR extends -1 and -2 to the full pointer width.
inline const HWND HWND_TOP = reinterpret_cast<HWND>(static_cast<INT_PTR>(0));
inline const HWND HWND_BOTTOM = reinterpret_cast<HWND>(static_cast<INT_PTR>(1));
inline const HWND HWND_TOPMOST = reinterpret_cast<HWND>(static_cast<INT_PTR>(-1));
inline const HWND HWND_NOTOPMOST = reinterpret_cast<HWND>(static_cast<INT_PTR>(-2));

// Window and class data indices.
inline constexpr int GWL_STYLE = -16;
// Negative indices name fields of the window itself. In Win32, indices from 0 upwards are byte
// offsets into the extra memory requested by the class's cbWndExtra.
inline constexpr int GWL_EXSTYLE = -20;
// The GWLP indices stand for values that are pointer sized in a 64-bit program. Use them with the
// LongPtr functions, since the plain Long functions carry a 32-bit LONG and would cut an address
// in half.
inline constexpr int GWLP_WNDPROC = -4;
inline constexpr int GWLP_HINSTANCE = -6;
inline constexpr int GWLP_ID = -12;
inline constexpr int GWLP_USERDATA = -21;
inline constexpr int GCLP_HBRBACKGROUND = -10;
// The number equals GWLP_ID (-12). Class indices go to the SetClassLong family and window indices
// to the SetWindowLong family, and the compiler cannot notice a mix-up because both are plain int.
inline constexpr int GCLP_HCURSOR = -12;
inline constexpr int GCLP_HICON = -14;
inline constexpr int GCL_STYLE = -26;

// ---- System metrics -----------------------------------------------------------
inline constexpr int SM_CXSCREEN = 0;
inline constexpr int SM_CYSCREEN = 1;
inline constexpr int SM_CYCAPTION = 4;
inline constexpr int SM_CXBORDER = 5;
inline constexpr int SM_CYBORDER = 6;
inline constexpr int SM_CXDLGFRAME = 7;
inline constexpr int SM_CYDLGFRAME = 8;
inline constexpr int SM_CYMENU = 15;
inline constexpr int SM_CXFULLSCREEN = 16;
inline constexpr int SM_CYFULLSCREEN = 17;
inline constexpr int SM_MOUSEPRESENT = 19;
inline constexpr int SM_CXFRAME = 32;
inline constexpr int SM_CYFRAME = 33;
inline constexpr int SM_CMOUSEBUTTONS = 43;
// The virtual screen is the rectangle around all monitors, and its origin may be negative. With a
// 1920 wide monitor to the left of a 2560 wide primary, SM_XVIRTUALSCREEN is -1920 and
// SM_CXVIRTUALSCREEN is 4480, so the right edge is -1920 + 4480 = 2560 and not the width.
inline constexpr int SM_XVIRTUALSCREEN = 76;
inline constexpr int SM_YVIRTUALSCREEN = 77;
inline constexpr int SM_CXVIRTUALSCREEN = 78;
inline constexpr int SM_CYVIRTUALSCREEN = 79;
inline constexpr int SM_CMONITORS = 80;
inline constexpr int SM_CXPADDEDBORDER = 92;

// ---- Virtual keys -----------------------------------------------------------------
inline constexpr int VK_LBUTTON = 0x01;
inline constexpr int VK_RETURN = 0x0D;
inline constexpr int VK_PRIOR = 0x21;
inline constexpr int VK_NEXT = 0x22;
inline constexpr int VK_END = 0x23;
inline constexpr int VK_HOME = 0x24;
inline constexpr int VK_LEFT = 0x25;
inline constexpr int VK_UP = 0x26;
inline constexpr int VK_RIGHT = 0x27;
inline constexpr int VK_DOWN = 0x28;
inline constexpr int VK_DELETE = 0x2E;
inline constexpr int VK_F4 = 0x73;

// ---- Messages and queues ---------------------------------------------------------
struct MSG {
  // Null for a message posted to a thread and not to a window. DispatchMessage has no procedure to
  // call for such a message, so the loop has to handle it before dispatching.
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  DWORD time;
  // Win32 gives this in screen coordinates, while the mouse message's own lParam is in client
  // coordinates.
  POINT pt;
};
using LPMSG = MSG*;
using WNDPROC = LRESULT(CALLBACK*)(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
using TIMERPROC = void(CALLBACK*)(HWND window, UINT message, UINT_PTR timerId, DWORD time);

// Zero, so it cannot be tested with `&`; look for PM_REMOVE instead. A message peeked at without
// removal stays queued, and a loop that never removes it sees the same one again.
inline constexpr UINT PM_NOREMOVE = 0x0000;
inline constexpr UINT PM_REMOVE = 0x0001;
inline constexpr UINT QS_POSTMESSAGE = 0x0008;

// ---- Window classes and creation ---------------------------------------------------
struct WNDCLASSA {
  UINT style;
  WNDPROC lpfnWndProc;
  int cbClsExtra;
  int cbWndExtra;
  HINSTANCE hInstance;
  HICON hIcon;
  HCURSOR hCursor;
  HBRUSH hbrBackground;
  LPCSTR lpszMenuName;
  LPCSTR lpszClassName;
};
// The same layout as WNDCLASSA except for the character type of the two strings. The types are
// separate, so handing a record to the registration function of the other suffix fails to compile.
struct WNDCLASSW {
  UINT style;
  WNDPROC lpfnWndProc;
  int cbClsExtra;
  int cbWndExtra;
  HINSTANCE hInstance;
  HICON hIcon;
  HCURSOR hCursor;
  HBRUSH hbrBackground;
  LPCWSTR lpszMenuName;
  LPCWSTR lpszClassName;
};
struct WNDCLASSEXA {
  // Has to hold sizeof of this record before the call to RegisterClassExA. Because this field
  // comes first, every later field lies at a different offset than in WNDCLASSA, and one record
  // cannot be cast to the other.
  UINT cbSize;
  UINT style;
  WNDPROC lpfnWndProc;
  int cbClsExtra;
  int cbWndExtra;
  HINSTANCE hInstance;
  HICON hIcon;
  HCURSOR hCursor;
  HBRUSH hbrBackground;
  LPCSTR lpszMenuName;
  LPCSTR lpszClassName;
  HICON hIconSm;
};
struct WNDCLASSEXW {
  UINT cbSize;
  UINT style;
  WNDPROC lpfnWndProc;
  int cbClsExtra;
  int cbWndExtra;
  HINSTANCE hInstance;
  HICON hIcon;
  HCURSOR hCursor;
  HBRUSH hbrBackground;
  LPCWSTR lpszMenuName;
  LPCWSTR lpszClassName;
  HICON hIconSm;
};
// Holds the arguments of CreateWindowExA in reverse order: the last argument, `param`, comes first
// as lpCreateParams, and the extended style comes last. Height therefore precedes width and y
// precedes x, which matters when filling the record by position. A window procedure receives a
// pointer to it in the lParam of WM_NCCREATE and WM_CREATE.
struct CREATESTRUCTA {
  LPVOID lpCreateParams;
  HINSTANCE hInstance;
  HMENU hMenu;
  HWND hwndParent;
  int cy;
  int cx;
  int y;
  int x;
  LONG style;
  LPCSTR lpszName;
  LPCSTR lpszClass;
  DWORD dwExStyle;
};
struct CREATESTRUCTW {
  LPVOID lpCreateParams;
  HINSTANCE hInstance;
  HMENU hMenu;
  HWND hwndParent;
  int cy;
  int cx;
  int y;
  int x;
  // Signed, unlike the DWORD style given to CreateWindowExW, so a popup window shows a negative
  // number here.
  LONG style;
  LPCWSTR lpszName;
  LPCWSTR lpszClass;
  DWORD dwExStyle;
};
struct MINMAXINFO {
  POINT ptReserved;
  POINT ptMaxSize;
  POINT ptMaxPosition;
  POINT ptMinTrackSize;
  POINT ptMaxTrackSize;
};
// Carries the arguments of SetWindowPos in one record. `flags` decides which fields count: with
// SWP_NOMOVE set, x and y hold no meaningful position, and SWP_NOSIZE does the same for cx and cy.
struct WINDOWPOS {
  HWND hwnd;
  HWND hwndInsertAfter;
  int x;
  int y;
  int cx;
  int cy;
  UINT flags;
};

// ---- Painting ------------------------------------------------------------------
struct PAINTSTRUCT {
  // BeginPaint fills the record, and the same record has to go back to EndPaint. The device
  // context is valid only between those two calls.
  HDC hdc;
  BOOL fErase;
  RECT rcPaint;
  BOOL fRestore;
  BOOL fIncUpdate;
  BYTE rgbReserved[32];
};
using LPPAINTSTRUCT = PAINTSTRUCT*;

// Alpha blending of layered windows.
struct BLENDFUNCTION {
  BYTE BlendOp;
  BYTE BlendFlags;
  BYTE SourceConstantAlpha;
  BYTE AlphaFormat;
};
// Four single bytes with no padding. The size is checked because the record is binary compatible
// with the Win32 one, where it fits a 32-bit value.
static_assert(sizeof(BLENDFUNCTION) == 4);

// UpdateLayeredWindow and SetLayeredWindowAttributes flags.
inline constexpr BYTE AC_SRC_OVER = 0x00;
// Goes into AlphaFormat, whereas AC_SRC_OVER goes into BlendOp. With it set, Win32 expects colours
// already multiplied by their alpha: a red of 200 at alpha 128 has to be stored as 200 * 128 / 255
// = 100, otherwise half-transparent edges come out too bright.
inline constexpr BYTE AC_SRC_ALPHA = 0x01;
inline constexpr DWORD ULW_COLORKEY = 0x00000001;
inline constexpr DWORD ULW_ALPHA = 0x00000002;
inline constexpr DWORD ULW_OPAQUE = 0x00000004;
// The LWA and ULW flags have equal numbers but belong to different functions: LWA to
// SetLayeredWindowAttributes, ULW to UpdateLayeredWindow. LWA has no counterpart of ULW_OPAQUE.
inline constexpr DWORD LWA_COLORKEY = 0x00000001;
inline constexpr DWORD LWA_ALPHA = 0x00000002;

// ---- Menus ------------------------------------------------------------------------
inline constexpr UINT MIIM_STATE = 0x0001;
// The MIIM bits go into fMask and say which fields of the record take part. When setting, an
// unmarked field is ignored; when reading, it is not filled in, so its content must not be relied
// on.
inline constexpr UINT MIIM_ID = 0x0002;
inline constexpr UINT MIIM_SUBMENU = 0x0004;
inline constexpr UINT MIIM_CHECKMARKS = 0x0008;
inline constexpr UINT MIIM_TYPE = 0x0010;
inline constexpr UINT MIIM_DATA = 0x0020;
inline constexpr UINT MIIM_STRING = 0x0040;
inline constexpr UINT MIIM_BITMAP = 0x0080;
inline constexpr UINT MIIM_FTYPE = 0x0100;
inline constexpr UINT MFT_STRING = 0x0000;
inline constexpr UINT MFT_BITMAP = 0x0004;
inline constexpr UINT MFT_SEPARATOR = 0x0800;
// Equal to MF_GRAYED | MF_DISABLED (1 + 2), so a nonzero `state & MFS_GRAYED` is also true for an
// item with only one of the two bits.
inline constexpr UINT MFS_GRAYED = 0x0003;
inline constexpr UINT MFS_CHECKED = 0x0008;
inline constexpr DWORD ERROR_INVALID_MENU_HANDLE = 1401;
inline constexpr DWORD ERROR_MENU_ITEM_NOT_FOUND = 1456;
// Flags of DeleteMenu, EnableMenuItem and CheckMenuItem.
inline constexpr UINT MF_BYPOSITION = 0x0400;
// MF_ENABLED and MF_UNCHECKED are zero: they mean that the other bits are absent, and they cannot
// be found with `&`. Leaving out MF_BYPOSITION likewise selects the item by its command number.
inline constexpr UINT MF_ENABLED = 0x0000;
inline constexpr UINT MF_GRAYED = 0x0001;
inline constexpr UINT MF_DISABLED = 0x0002;
inline constexpr UINT MF_UNCHECKED = 0x0000;
inline constexpr UINT MF_CHECKED = 0x0008;

struct MENUITEMINFOA {
  UINT cbSize;
  UINT fMask;
  UINT fType;
  UINT fState;
  UINT wID;
  HMENU hSubMenu;
  HBITMAP hbmpChecked;
  HBITMAP hbmpUnchecked;
  ULONG_PTR dwItemData;
  LPSTR dwTypeData;
  // For reading text, this holds the room in dwTypeData in characters on the way in and the text
  // length on the way out. A loop that reuses one record has to set it again before each call, or
  // the previous item's length limits the next one.
  UINT cch;
  HBITMAP hbmpItem;
};
struct MENUITEMINFOW {
  UINT cbSize;
  UINT fMask;
  UINT fType;
  UINT fState;
  UINT wID;
  HMENU hSubMenu;
  HBITMAP hbmpChecked;
  HBITMAP hbmpUnchecked;
  ULONG_PTR dwItemData;
  LPWSTR dwTypeData;
  UINT cch;
  HBITMAP hbmpItem;
};
using LPMENUITEMINFOA = MENUITEMINFOA*;
using LPMENUITEMINFOW = MENUITEMINFOW*;
using LPCMENUITEMINFOA = const MENUITEMINFOA*;
using LPCMENUITEMINFOW = const MENUITEMINFOW*;

// ---- Accelerators ---------------------------------------------------------------
struct ACCEL {
  BYTE fVirt;
  WORD key;
  WORD cmd;
};
// One byte, one byte of padding to align the WORD, then two WORDs: 1 + 1 + 2 + 2 = 6. An array of
// entries therefore steps by 6 bytes.
static_assert(sizeof(ACCEL) == 6);
using LPACCEL = ACCEL*;

// ---- Display settings, display devices and monitors -----------------------------------
inline constexpr int CCHDEVICENAME = 32;
inline constexpr int CCHFORMNAME = 32;

struct POINTL {
  LONG x;
  LONG y;
};

// The display mode record. The printer fields share their place with the
// display position and orientation, as in the original layout.
struct DEVMODEA {
  BYTE dmDeviceName[CCHDEVICENAME];
  WORD dmSpecVersion;
  WORD dmDriverVersion;
  WORD dmSize;
  WORD dmDriverExtra;
  DWORD dmFields;
  // Both structs take 16 bytes: eight SHORTs on one side, two LONGs and two DWORDs on the other.
  // The fields after the union thus keep their offsets whichever side is used. Writing
  // dmOrientation or dmPaperSize overwrites dmPosition.x, so a display mode must leave the printer
  // fields alone.
  union {
    struct {
      SHORT dmOrientation;
      SHORT dmPaperSize;
      SHORT dmPaperLength;
      SHORT dmPaperWidth;
      SHORT dmScale;
      SHORT dmCopies;
      SHORT dmDefaultSource;
      SHORT dmPrintQuality;
    };
    struct {
      POINTL dmPosition;
      DWORD dmDisplayOrientation;
      DWORD dmDisplayFixedOutput;
    };
  };
  SHORT dmColor;
  SHORT dmDuplex;
  SHORT dmYResolution;
  SHORT dmTTOption;
  SHORT dmCollate;
  BYTE dmFormName[CCHFORMNAME];
  WORD dmLogPixels;
  DWORD dmBitsPerPel;
  DWORD dmPelsWidth;
  DWORD dmPelsHeight;
  union {
    DWORD dmDisplayFlags;
    DWORD dmNup;
  };
  DWORD dmDisplayFrequency;
  DWORD dmICMMethod;
  DWORD dmICMIntent;
  DWORD dmMediaType;
  DWORD dmDitherType;
  DWORD dmReserved1;
  DWORD dmReserved2;
  DWORD dmPanningWidth;
  DWORD dmPanningHeight;
};
// Differs from DEVMODEA only in its two name arrays. Each grows from 32 to 64 bytes, which
// accounts for the whole difference between 220 and 156 bytes and shifts the later fields.
struct DEVMODEW {
  WCHAR dmDeviceName[CCHDEVICENAME];
  WORD dmSpecVersion;
  WORD dmDriverVersion;
  WORD dmSize;
  WORD dmDriverExtra;
  DWORD dmFields;
  union {
    struct {
      SHORT dmOrientation;
      SHORT dmPaperSize;
      SHORT dmPaperLength;
      SHORT dmPaperWidth;
      SHORT dmScale;
      SHORT dmCopies;
      SHORT dmDefaultSource;
      SHORT dmPrintQuality;
    };
    struct {
      POINTL dmPosition;
      DWORD dmDisplayOrientation;
      DWORD dmDisplayFixedOutput;
    };
  };
  SHORT dmColor;
  SHORT dmDuplex;
  SHORT dmYResolution;
  SHORT dmTTOption;
  SHORT dmCollate;
  WCHAR dmFormName[CCHFORMNAME];
  WORD dmLogPixels;
  DWORD dmBitsPerPel;
  DWORD dmPelsWidth;
  DWORD dmPelsHeight;
  union {
    DWORD dmDisplayFlags;
    DWORD dmNup;
  };
  DWORD dmDisplayFrequency;
  DWORD dmICMMethod;
  DWORD dmICMIntent;
  DWORD dmMediaType;
  DWORD dmDitherType;
  DWORD dmReserved1;
  DWORD dmReserved2;
  DWORD dmPanningWidth;
  DWORD dmPanningHeight;
};
static_assert(sizeof(DEVMODEA) == 156 && sizeof(DEVMODEW) == 220);
// Adding up the fields gives the offsets: 32 name bytes, 8 for four WORDs, 4 for dmFields, 16 for
// the union, 10 for five SHORTs, 32 for the form name and 2 for dmLogPixels make 104. Four more
// DWORDs lead to 120. A field inserted or resized in between breaks the build here.
static_assert(offsetof(DEVMODEA, dmBitsPerPel) == 104 && offsetof(DEVMODEA, dmDisplayFrequency) == 120);
static_assert(offsetof(DEVMODEW, dmBitsPerPel) == 168 && offsetof(DEVMODEW, dmDisplayFrequency) == 184);
// For the wide record, 64 + 8 + 4 puts the position at 76, and 76 + 16 + 10 + 64 puts dmLogPixels
// at 166. That 2-byte field then brings dmBitsPerPel to 168, already aligned to 4, so no padding
// appears.
static_assert(offsetof(DEVMODEW, dmPosition) == 76 && offsetof(DEVMODEW, dmLogPixels) == 166);
using LPDEVMODEA = DEVMODEA*;
using LPDEVMODEW = DEVMODEW*;

// Bits for dmFields, naming the fields of the mode record that hold a value. A refresh rate
// written to dmDisplayFrequency without DM_DISPLAYFREQUENCY plays no part in choosing a mode.
inline constexpr DWORD DM_POSITION = 0x00000020;
inline constexpr DWORD DM_BITSPERPEL = 0x00040000;
inline constexpr DWORD DM_PELSWIDTH = 0x00080000;
inline constexpr DWORD DM_PELSHEIGHT = 0x00100000;
inline constexpr DWORD DM_DISPLAYFREQUENCY = 0x00400000;
// Passed as the mode index of EnumDisplaySettingsW in place of a list position. The two special
// values lie at the very top of the DWORD range, away from the indices that a loop counts up from
// 0 until the call returns FALSE.
inline constexpr DWORD ENUM_CURRENT_SETTINGS = 0xFFFFFFFFu;
inline constexpr DWORD ENUM_REGISTRY_SETTINGS = 0xFFFFFFFEu;
// Success is zero and failures are negative, the reverse of a BOOL. Compare with this constant;
// `if (ChangeDisplaySettingsW(...))` would take the branch on failure.
inline constexpr LONG DISP_CHANGE_SUCCESSFUL = 0;
inline constexpr LONG DISP_CHANGE_FAILED = -1;
inline constexpr LONG DISP_CHANGE_BADMODE = -2;
inline constexpr LONG DISP_CHANGE_BADPARAM = -5;
inline constexpr DWORD CDS_FULLSCREEN = 0x00000004;

struct DISPLAY_DEVICEA {
  DWORD cb;
  CHAR DeviceName[32];
  CHAR DeviceString[128];
  DWORD StateFlags;
  CHAR DeviceID[128];
  CHAR DeviceKey[128];
};
struct DISPLAY_DEVICEW {
  DWORD cb;
  WCHAR DeviceName[32];
  WCHAR DeviceString[128];
  DWORD StateFlags;
  WCHAR DeviceID[128];
  WCHAR DeviceKey[128];
};
// The narrow record is two DWORDs and 32 + 128 + 128 + 128 = 416 characters: 8 + 416 = 424. The
// wide one doubles only the characters: 8 + 832 = 840. Set `cb` to the size of the record in use
// before each enumeration call.
static_assert(sizeof(DISPLAY_DEVICEA) == 424 && sizeof(DISPLAY_DEVICEW) == 840);
using PDISPLAY_DEVICEA = DISPLAY_DEVICEA*;
using PDISPLAY_DEVICEW = DISPLAY_DEVICEW*;
inline constexpr DWORD DISPLAY_DEVICE_ATTACHED_TO_DESKTOP = 0x00000001;
inline constexpr DWORD DISPLAY_DEVICE_PRIMARY_DEVICE = 0x00000004;

struct MONITORINFO {
  DWORD cbSize;
  RECT rcMonitor;
  // The monitor area left over by the taskbar and similar bars, so it can be smaller than
  // rcMonitor. Use it to place ordinary windows and rcMonitor to cover the full screen. Both are
  // in virtual screen coordinates and may be negative.
  RECT rcWork;
  DWORD dwFlags;
};
// The extended records begin with the plain one, so a pointer to either
// passes where a MONITORINFO pointer is asked for (cbSize tells them apart).
struct MONITORINFOEXA : MONITORINFO {
  CHAR szDevice[CCHDEVICENAME];
};
struct MONITORINFOEXW : MONITORINFO {
  WCHAR szDevice[CCHDEVICENAME];
};
// The plain record is 4 + 16 + 16 + 4 = 40 bytes, and the device name adds 32 or 64. The caller
// sets cbSize to the full size of its own record; leaving 40 in an extended one asks for the plain
// part only, and szDevice is not filled.
static_assert(sizeof(MONITORINFO) == 40 && sizeof(MONITORINFOEXA) == 72 && sizeof(MONITORINFOEXW) == 104);
using LPMONITORINFO = MONITORINFO*;
inline constexpr DWORD MONITORINFOF_PRIMARY = 0x00000001;
using MONITORENUMPROC = BOOL(CALLBACK*)(HMONITOR monitor, HDC dc, LPRECT monitorRect, LPARAM data);

// ---- System parameters ----------------------------------------------------------
inline constexpr UINT SPI_GETSCREENSAVEACTIVE = 0x0010;
inline constexpr UINT SPI_SETSCREENSAVEACTIVE = 0x0011;
inline constexpr UINT SPI_GETWORKAREA = 0x0030;
inline constexpr UINT SPI_GETFOREGROUNDLOCKTIMEOUT = 0x2000;
// An oddity of Win32: the new timeout is passed as the value of the `data` pointer itself, not as
// the address of a variable. The matching GET action does take the address of a DWORD.
inline constexpr UINT SPI_SETFOREGROUNDLOCKTIMEOUT = 0x2001;
inline constexpr UINT SPIF_SENDCHANGE = 0x0002;
// This record, TOGGLEKEYS and FILTERKEYS begin with cbSize, which has to hold the size of the
// record before it is handed to SystemParametersInfoW.
struct STICKYKEYS {
  UINT cbSize;
  DWORD dwFlags;
};
struct TOGGLEKEYS {
  UINT cbSize;
  DWORD dwFlags;
};
struct FILTERKEYS {
  UINT cbSize;
  DWORD dwFlags;
  DWORD iWaitMSec;
  DWORD iDelayMSec;
  DWORD iRepeatMSec;
  DWORD iBounceMSec;
};

// ---- Clipboard ----------------------------------------------------------------------
inline constexpr UINT CF_TEXT = 1;
// UTF-16 text that ends with a zero character, so the memory block needs (length + 1) * 2 bytes:
// 12 for a text of five characters.
inline constexpr UINT CF_UNICODETEXT = 13;

// ---- Raw input and touch ----------------------------------------------------------
struct RAWINPUTDEVICELIST {
  HANDLE hDevice;
  DWORD dwType;
};
using PRAWINPUTDEVICELIST = RAWINPUTDEVICELIST*;
struct RID_DEVICE_INFO_MOUSE {
  DWORD dwId;
  DWORD dwNumberOfButtons;
  DWORD dwSampleRate;
  BOOL fHasHorizontalWheel;
};
struct RID_DEVICE_INFO_KEYBOARD {
  DWORD dwType;
  DWORD dwSubType;
  DWORD dwKeyboardMode;
  DWORD dwNumberOfFunctionKeys;
  DWORD dwNumberOfIndicators;
  DWORD dwNumberOfKeysTotal;
};
struct RID_DEVICE_INFO_HID {
  DWORD dwVendorId;
  DWORD dwProductId;
  DWORD dwVersionNumber;
  USHORT usUsagePage;
  USHORT usUsage;
};
struct RID_DEVICE_INFO {
  DWORD cbSize;
  // Tells which member of the union is valid; reading another one gives unrelated bytes.
  DWORD dwType;
  union {
    RID_DEVICE_INFO_MOUSE mouse;
    RID_DEVICE_INFO_KEYBOARD keyboard;
    RID_DEVICE_INFO_HID hid;
  };
};
// Two DWORDs plus the largest union member, the keyboard record with six DWORDs: 8 + 24 = 32. The
// mouse and HID records take 16 bytes each and leave the rest unused.
static_assert(sizeof(RID_DEVICE_INFO) == 32);

struct TOUCHINPUT {
  LONG x;  // hundredths of a pixel
  LONG y;
  HANDLE hSource;
  // Identifies one contact from its down event to its up event. With several fingers on the
  // screen, events must be matched by this number and not by their place in the array.
  DWORD dwID;
  DWORD dwFlags;
  DWORD dwMask;
  DWORD dwTime;
  ULONG_PTR dwExtraInfo;
  // Like x and y, the contact size is in hundredths of a pixel. Win32 marks in dwMask whether the
  // optional fields were filled.
  DWORD cxContact;
  DWORD cyContact;
};
using PTOUCHINPUT = TOUCHINPUT*;
inline constexpr DWORD TOUCHEVENTF_MOVE = 0x0001;
inline constexpr DWORD TOUCHEVENTF_DOWN = 0x0002;
inline constexpr DWORD TOUCHEVENTF_UP = 0x0004;
// Integer division cuts towards zero: 12345 becomes 123, and -50 becomes 0, not -1. Values just
// outside the left or top edge therefore fall on pixel 0.
constexpr LONG TOUCH_COORD_TO_PIXEL(LONG coordinate) { return coordinate / 100; }

// ---- Procedures -------------------------------------------------------------------
BOOL WINAPI WINNLSEnableIME(HWND window, BOOL enable);
BOOL WINAPI UpdateLayeredWindow(HWND window, HDC destinationDc, POINT* destinationPoint, SIZE* size,
                                HDC sourceDc, POINT* sourcePoint, COLORREF colorKey,
                                BLENDFUNCTION* blend, DWORD flags);
// In Win32 the window procedure already runs during this call, with WM_NCCREATE and WM_CREATE,
// before the caller has the returned handle. Anything the procedure needs that early has to travel
// through `param`, which it finds in CREATESTRUCTA::lpCreateParams.
HWND WINAPI CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x,
                            int y, int width, int height, HWND parent, HMENU menu,
                            HINSTANCE instance, LPVOID param);
HWND WINAPI CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style,
                            int x, int y, int width, int height, HWND parent, HMENU menu,
                            HINSTANCE instance, LPVOID param);
BOOL WINAPI DestroyWindow(HWND window);
BOOL WINAPI IsWindow(HWND window);
// Returns whether the window was visible before, not whether the call succeeded, so FALSE is
// normal for the first showing.
BOOL WINAPI ShowWindow(HWND window, int command);
BOOL WINAPI UpdateWindow(HWND window);
BOOL WINAPI BringWindowToTop(HWND window);
BOOL WINAPI SetForegroundWindow(HWND window);
DWORD WINAPI GetWindowThreadProcessId(HWND window, LPDWORD processId);
HWND WINAPI SetActiveWindow(HWND window);
HWND WINAPI GetForegroundWindow();
HWND WINAPI GetDesktopWindow();
HWND WINAPI FindWindowA(LPCSTR className, LPCSTR windowName);
HWND WINAPI FindWindowW(LPCWSTR className, LPCWSTR windowName);
BOOL WINAPI MoveWindow(HWND window, int x, int y, int width, int height, BOOL repaint);
BOOL WINAPI SetWindowPos(HWND window, HWND insertAfter, int x, int y, int cx, int cy, UINT flags);
// The left and top come back as 0, so right and bottom are the width and height. ClientToScreen is
// needed to learn where that area lies on the screen.
BOOL WINAPI GetClientRect(HWND window, LPRECT rect);
// Takes the wanted client rectangle and grows it in place by the frame. Starting from 0,0 to
// 800,600, left and top turn negative for a framed window, so the window size is right - left and
// bottom - top. `style`, `menu` and `exStyle` must match those of the window, or its client area
// gets another size.
BOOL WINAPI AdjustWindowRectEx(LPRECT rect, DWORD style, BOOL menu, DWORD exStyle);
BOOL WINAPI GetWindowRect(HWND window, LPRECT rect);
LONG WINAPI SetWindowLongA(HWND window, int index, LONG newLong);
LONG WINAPI SetWindowLongW(HWND window, int index, LONG newLong);
// Returns the previous value. Zero may be a real previous value as well as a failure, so a caller
// that has to tell them apart clears the last error first and checks it afterwards.
LONG_PTR WINAPI SetWindowLongPtrA(HWND window, int index, LONG_PTR newLong);
LONG_PTR WINAPI SetWindowLongPtrW(HWND window, int index, LONG_PTR newLong);
LONG WINAPI GetWindowLongA(HWND window, int index);
LONG WINAPI GetWindowLongW(HWND window, int index);
LONG_PTR WINAPI GetWindowLongPtrA(HWND window, int index);
LONG_PTR WINAPI GetWindowLongPtrW(HWND window, int index);
BOOL WINAPI SetWindowTextA(HWND window, LPCSTR text);
BOOL WINAPI SetWindowTextW(HWND window, LPCWSTR text);
BOOL WINAPI ClientToScreen(HWND window, LPPOINT point);
BOOL WINAPI EnumDisplayDevicesA(LPCSTR device, DWORD deviceIndex, PDISPLAY_DEVICEA displayDevice, DWORD flags);
BOOL WINAPI EnumDisplayDevicesW(LPCWSTR device, DWORD deviceIndex, PDISPLAY_DEVICEW displayDevice, DWORD flags);
BOOL WINAPI ShutdownBlockReasonCreate(HWND window, LPCWSTR reason);
BOOL WINAPI ShutdownBlockReasonDestroy(HWND window);
// Timers tick on the host clock: a due timer gives WM_TIMER to the message
// calls of its window's thread once no other message waits, and
// DispatchMessage calls its procedure when it has one.
UINT_PTR WINAPI SetTimer(HWND window, UINT_PTR timerId, UINT elapse, TIMERPROC timerFunc);
BOOL WINAPI PostThreadMessageA(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam);
BOOL WINAPI PostThreadMessageW(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam);
BOOL WINAPI PeekMessageA(LPMSG msg, HWND window, UINT filterMin, UINT filterMax, UINT removeMsg);
BOOL WINAPI PeekMessageW(LPMSG msg, HWND window, UINT filterMin, UINT filterMax, UINT removeMsg);
// In Win32 the BOOL has three outcomes: nonzero for a message, 0 for WM_QUIT and -1 for an error.
// A loop written as `while (GetMessageA(...))` treats the error as a message; comparing with `> 0`
// stops on both.
BOOL WINAPI GetMessageA(LPMSG msg, HWND window, UINT filterMin, UINT filterMax);
BOOL WINAPI GetMessageW(LPMSG msg, HWND window, UINT filterMin, UINT filterMax);
// Calls the window procedure and waits for its result, whereas PostMessageA only queues the
// message and returns at once. Pointers to local variables may go into a sent message but not into
// a posted one, which is handled after the caller has moved on.
LRESULT WINAPI SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT WINAPI SendMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
BOOL WINAPI PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
BOOL WINAPI PostMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Does not end anything itself: it makes the thread's message calls yield WM_QUIT, whose wParam is
// `exitCode`. The program leaves when its message loop sees that message and stops.
void WINAPI PostQuitMessage(int exitCode);
LRESULT WINAPI DefWindowProcA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT WINAPI DefWindowProcW(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// A nonzero result means the key was turned into a command and already handled. The loop must then
// skip TranslateMessage and DispatchMessage, or the same key press takes effect twice.
int WINAPI TranslateAcceleratorA(HWND window, HACCEL accelerators, LPMSG msg);
int WINAPI TranslateAcceleratorW(HWND window, HACCEL accelerators, LPMSG msg);
BOOL WINAPI TranslateMessage(const MSG* msg);
LRESULT WINAPI DispatchMessageA(const MSG* msg);
LRESULT WINAPI DispatchMessageW(const MSG* msg);
// Returns WAIT_OBJECT_0 + `count` when a message, and not one of the handles, ended the wait.
// Win32 wakes only for input that has arrived since the queue was last looked at, so drain the
// queue completely before waiting again.
DWORD WINAPI MsgWaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll,
                                       DWORD milliseconds, DWORD wakeMask);
DWORD WINAPI GetQueueStatus(UINT flags);
// The same name yields the same number, but the number is chosen at run time. It can be compared
// in an `if` but cannot serve as a case label.
UINT WINAPI RegisterWindowMessageA(LPCSTR name);
UINT WINAPI RegisterWindowMessageW(LPCWSTR name);
ATOM WINAPI RegisterClassA(const WNDCLASSA* windowClass);
ATOM WINAPI RegisterClassW(const WNDCLASSW* windowClass);
ATOM WINAPI RegisterClassExA(const WNDCLASSEXA* windowClass);
ATOM WINAPI RegisterClassExW(const WNDCLASSEXW* windowClass);
BOOL WINAPI UnregisterClassA(LPCSTR className, HINSTANCE instance);
BOOL WINAPI UnregisterClassW(LPCWSTR className, HINSTANCE instance);
DWORD WINAPI SetClassLongA(HWND window, int index, LONG newLong);
DWORD WINAPI SetClassLongW(HWND window, int index, LONG newLong);
// Changes the class that `window` belongs to, so other windows of that class are affected too.
ULONG_PTR WINAPI SetClassLongPtrA(HWND window, int index, LONG_PTR newLong);
ULONG_PTR WINAPI SetClassLongPtrW(HWND window, int index, LONG_PTR newLong);
HDC WINAPI GetDC(HWND window);
// Gives back a device context from GetDC. One from BeginPaint is ended with EndPaint instead.
int WINAPI ReleaseDC(HWND window, HDC dc);
// Also clears the window's need for painting. A WM_PAINT handler that skips BeginPaint and
// EndPaint, and does not pass the message on to DefWindowProc, is sent WM_PAINT again and again.
HDC WINAPI BeginPaint(HWND window, LPPAINTSTRUCT paint);
BOOL WINAPI EndPaint(HWND window, const PAINTSTRUCT* paint);
// Marks the window for WM_PAINT (the whole client area is repainted).
BOOL WINAPI InvalidateRect(HWND window, const RECT* rect, BOOL erase);
int WINAPI GetWindowTextLengthW(HWND window);
// `room` counts the closing zero, so a buffer needs GetWindowTextLengthW + 1 characters; with less
// room the text is cut.
int WINAPI GetWindowTextW(HWND window, LPWSTR text, int room);
int WINAPI GetSystemMetrics(int index);
// Emulated: a mode is taken when the primary display lists it (width,
// height, bits, and the rate when DM_DISPLAYFREQUENCY is set; the host's
// display itself is left as it is); null puts the desktop mode back.
// Anything else is DISP_CHANGE_BADMODE.
LONG WINAPI ChangeDisplaySettingsA(DEVMODEA* devMode, DWORD flags);
LONG WINAPI ChangeDisplaySettingsW(DEVMODEW* devMode, DWORD flags);
// Emulated: as ChangeDisplaySettingsW on the display `deviceName` names
// ("\\.\DISPLAYn"; null the primary), whose own modes decide; a name no
// display has is DISP_CHANGE_BADPARAM. `window` and `param` are not used.
LONG WINAPI ChangeDisplaySettingsExW(LPCWSTR deviceName, DEVMODEW* devMode, HWND window, DWORD flags, LPVOID param);
// The cursor display counter: the cursor shows while it is 0 or more.
int WINAPI ShowCursor(BOOL show);
BOOL WINAPI SetCursorPos(int x, int y);
BOOL WINAPI GetCursorPos(LPPOINT point);
HCURSOR WINAPI SetCursor(HCURSOR cursor);
HCURSOR WINAPI LoadCursorA(HINSTANCE instance, LPCSTR cursorName);
HCURSOR WINAPI LoadCursorW(HINSTANCE instance, LPCWSTR cursorName);
HICON WINAPI LoadIconA(HINSTANCE instance, LPCSTR iconName);
HICON WINAPI LoadIconW(HINSTANCE instance, LPCWSTR iconName);
BOOL WINAPI ClipCursor(const RECT* rect);
HMENU WINAPI LoadMenuA(HINSTANCE instance, LPCSTR menuName);
HMENU WINAPI LoadMenuW(HINSTANCE instance, LPCWSTR menuName);
HMENU WINAPI CreateMenu();
// Removes the item and, in Win32, destroys a submenu it opens. With MF_BYPOSITION the later items
// move up by one, so deleting several by position has to run from the last to the first.
BOOL WINAPI DeleteMenu(HMENU menu, UINT position, UINT flags);
BOOL WINAPI DestroyMenu(HMENU menu);
BOOL WINAPI EnableMenuItem(HMENU menu, UINT itemId, UINT enable);
HMENU WINAPI GetSubMenu(HMENU menu, int position);
BOOL WINAPI SetMenuItemInfoA(HMENU menu, UINT item, BOOL byPosition, LPCMENUITEMINFOA info);
BOOL WINAPI SetMenuItemInfoW(HMENU menu, UINT item, BOOL byPosition, LPCMENUITEMINFOW info);
BOOL WINAPI GetMenuItemInfoA(HMENU menu, UINT item, BOOL byPosition, LPMENUITEMINFOA info);
BOOL WINAPI GetMenuItemInfoW(HMENU menu, UINT item, BOOL byPosition, LPMENUITEMINFOW info);
BOOL WINAPI SetMenu(HWND window, HMENU menu);
BOOL WINAPI DrawMenuBar(HWND window);
int WINAPI GetMenuItemCount(HMENU menu);
BOOL WINAPI InsertMenuItemA(HMENU menu, UINT item, BOOL byPosition, LPCMENUITEMINFOA info);
BOOL WINAPI InsertMenuItemW(HMENU menu, UINT item, BOOL byPosition, LPCMENUITEMINFOW info);
// On success the region belongs to the window by the Win32 contract, so the caller must neither
// change nor delete it afterwards.
int WINAPI SetWindowRgn(HWND window, HRGN region, BOOL redraw);
int WINAPI FillRect(HDC dc, const RECT* rect, HBRUSH brush);
BOOL WINAPI SystemParametersInfoA(UINT action, UINT param, PVOID data, UINT winIni);
BOOL WINAPI SystemParametersInfoW(UINT action, UINT param, PVOID data, UINT winIni);
BOOL WINAPI AttachThreadInput(DWORD attachThreadId, DWORD attachToThreadId, BOOL attach);
BOOL WINAPI UnhookWindowsHookEx(HHOOK hook);
BOOL WINAPI GetKeyboardState(BYTE* keyState);
BOOL WINAPI KillTimer(HWND window, UINT_PTR timerId);
BOOL WINAPI EnumDisplaySettingsA(LPCSTR deviceName, DWORD modeIndex, DEVMODEA* devMode);
BOOL WINAPI EnumDisplaySettingsW(LPCWSTR deviceName, DWORD modeIndex, DEVMODEW* devMode);
BOOL WINAPI EnumDisplayMonitors(HDC dc, LPCRECT clip, MONITORENUMPROC callback, LPARAM data);
BOOL WINAPI IsDialogMessageA(HWND dialog, LPMSG msg);
BOOL WINAPI IsDialogMessageW(HWND dialog, LPMSG msg);
BOOL WINAPI OpenClipboard(HWND newOwner);
BOOL WINAPI CloseClipboard();
BOOL WINAPI EmptyClipboard();
// Works only between OpenClipboard and CloseClipboard, normally after EmptyClipboard. On success
// the clipboard owns `memory` and the caller must not free it; on failure it stays with the
// caller.
HANDLE WINAPI SetClipboardData(UINT format, HANDLE memory);
HANDLE WINAPI GetClipboardData(UINT format);
BOOL WINAPI IsClipboardFormatAvailable(UINT format);
HACCEL WINAPI CreateAcceleratorTableA(LPACCEL entries, int count);
HACCEL WINAPI CreateAcceleratorTableW(LPACCEL entries, int count);
BOOL WINAPI DestroyAcceleratorTable(HACCEL accelerators);
// With a null destination the result is the number of entries, so a caller asks first, allocates,
// then copies.
int WINAPI CopyAcceleratorTableA(HACCEL source, LPACCEL destination, int count);
int WINAPI CopyAcceleratorTableW(HACCEL source, LPACCEL destination, int count);
BOOL WINAPI GetMonitorInfoA(HMONITOR monitor, LPMONITORINFO info);
BOOL WINAPI GetMonitorInfoW(HMONITOR monitor, LPMONITORINFO info);
// Changes the text in place and goes by `length` alone, so the buffer needs no closing zero and a
// zero inside it does not end the work.
DWORD WINAPI CharLowerBuffA(LPSTR text, DWORD length);
DWORD WINAPI CharLowerBuffW(LPWSTR text, DWORD length);
// Called twice: first with a null list to get the number of devices, then with an array of that
// size. `entrySize` is sizeof(RAWINPUTDEVICELIST). Failure is (UINT)-1, a huge number that must be
// checked before the result is used as a count.
UINT WINAPI GetRawInputDeviceList(PRAWINPUTDEVICELIST list, UINT* deviceCount, UINT entrySize);
UINT WINAPI GetRawInputDeviceInfoA(HANDLE device, UINT command, LPVOID data, UINT* size);
BOOL WINAPI CloseTouchInputHandle(HTOUCHINPUT touchInput);
// The handle comes from the lParam of WM_TOUCH and the number of contacts from the low word of its
// wParam. Once the contacts are read, the handle has to be closed with CloseTouchInputHandle.
BOOL WINAPI GetTouchInputInfo(HTOUCHINPUT touchInput, UINT count, PTOUCHINPUT inputs, int entrySize);
BOOL WINAPI IsTouchWindow(HWND window, ULONG* flags);
BOOL WINAPI RegisterTouchWindow(HWND window, ULONG flags);
BOOL WINAPI UnregisterTouchWindow(HWND window);

HMENU WINAPI CreatePopupMenu();
HMENU WINAPI GetMenu(HWND window);
// Returns the item's previous state, or 0xFFFFFFFF when there is no such item, so the result is
// not a success flag.
DWORD WINAPI CheckMenuItem(HMENU menu, UINT item, UINT check);
// The window's region is copied into `region`; the result is its kind.
int WINAPI GetWindowRgn(HWND window, HRGN region);
// `flags` decides which argument counts: LWA_COLORKEY for `colorKey`, LWA_ALPHA for `alpha`. An
// argument without its flag is ignored.
BOOL WINAPI SetLayeredWindowAttributes(HWND window, COLORREF colorKey, BYTE alpha, DWORD flags);

// ---- Child windows, focus, capture and scroll bars ---------------------------------------
// A child window lies in its parent's client area (its rectangle is given in
// the parent's client coordinates) and draws into the framebuffer of its
// top-level window. Mouse input goes to the child under the pointer (or to
// the window that captured the mouse), key input to the focus window.
HWND WINAPI GetParent(HWND window);
BOOL WINAPI IsChild(HWND parent, HWND window);
HWND WINAPI GetDlgItem(HWND dialog, int id);
BOOL WINAPI ScreenToClient(HWND window, LPPOINT point);
// Returns the window that had the focus before, which a caller can keep to give the focus back
// later.
HWND WINAPI SetFocus(HWND window);
HWND WINAPI GetFocus();
// Capture lasts past the button press that caused it, so a drag has to end with ReleaseCapture on
// button up; until then other windows do not get the mouse input.
HWND WINAPI SetCapture(HWND window);
BOOL WINAPI ReleaseCapture();
HWND WINAPI GetCapture();
// The state of a key (high bit: down) from the window layer's key table.
SHORT WINAPI GetKeyState(int virtualKey);

constexpr WPARAM MAKEWPARAM(WORD low, WORD high) {
  // The step through DWORD stops sign extension. With low 0 and high 0x8000, MAKELONG gives a
  // negative LONG; widened directly to 64 bits it would become 0xFFFFFFFF80000000, while this
  // yields 0x80000000.
  return static_cast<WPARAM>(static_cast<DWORD>(MAKELONG(low, high)));
}
inline constexpr int SB_HORZ = 0;
inline constexpr int SB_VERT = 1;
// The request codes of WM_HSCROLL and WM_VSCROLL (low word of wParam).
inline constexpr WORD SB_LINEUP = 0;
// Horizontal and vertical names share their numbers in pairs, so the code alone does not tell the
// direction; the message, WM_HSCROLL or WM_VSCROLL, does.
inline constexpr WORD SB_LINELEFT = 0;
inline constexpr WORD SB_LINEDOWN = 1;
inline constexpr WORD SB_LINERIGHT = 1;
inline constexpr WORD SB_PAGEUP = 2;
inline constexpr WORD SB_PAGELEFT = 2;
inline constexpr WORD SB_PAGEDOWN = 3;
inline constexpr WORD SB_PAGERIGHT = 3;
inline constexpr WORD SB_THUMBPOSITION = 4;
inline constexpr WORD SB_THUMBTRACK = 5;
inline constexpr WORD SB_TOP = 6;
inline constexpr WORD SB_LEFT = 6;
inline constexpr WORD SB_BOTTOM = 7;
inline constexpr WORD SB_RIGHT = 7;
inline constexpr WORD SB_ENDSCROLL = 8;
inline constexpr UINT SIF_RANGE = 0x0001;
inline constexpr UINT SIF_PAGE = 0x0002;
inline constexpr UINT SIF_POS = 0x0004;
inline constexpr UINT SIF_DISABLENOSCROLL = 0x0008;
inline constexpr UINT SIF_TRACKPOS = 0x0010;
// The value is 0x17. SIF_DISABLENOSCROLL (0x08) is left out, because it is an option for setting a
// bar and not a field of the record.
inline constexpr UINT SIF_ALL = SIF_RANGE | SIF_PAGE | SIF_POS | SIF_TRACKPOS;
struct SCROLLINFO {
  UINT cbSize;
  UINT fMask;
  int nMin;
  int nMax;
  // Unsigned, unlike its neighbours, so arithmetic with it turns unsigned. With nMax 4 and nPage
  // 10, `nMax - nPage + 1` wraps to 4294967291 instead of giving -5; cast it to int first.
  UINT nPage;
  int nPos;
  // The full 32-bit thumb position during a drag. The scroll message carries only 16 bits of it in
  // the high word of wParam, so long content has to read this field through GetScrollInfo with
  // SIF_TRACKPOS.
  int nTrackPos;
};
using LPSCROLLINFO = SCROLLINFO*;
using LPCSCROLLINFO = const SCROLLINFO*;
static_assert(sizeof(SCROLLINFO) == 28);
// The scroll bars of a window's WS_HSCROLL and WS_VSCROLL styles: a range, a
// page and a position kept in the window record (the position stays within
// nMin .. nMax - nPage + 1). The window that owns them draws them.
int WINAPI SetScrollInfo(HWND window, int bar, LPCSCROLLINFO info, BOOL redraw);
BOOL WINAPI GetScrollInfo(HWND window, int bar, LPSCROLLINFO info);
int WINAPI GetScrollPos(HWND window, int bar);
int WINAPI SetScrollPos(HWND window, int bar, int position, BOOL redraw);

// ---- The edit control (window class "EDIT") -------------------------------------------------
// A system class: any program may create windows of it without registering
// it. The stand-in's edit control is the multi-line read-only text box
// (typing into it is not provided): it shows its text in the dialog font,
// in lines broken at line ends only, scrolls both ways by its scroll bars,
// the mouse wheel and EM_LINESCROLL, selects with the mouse and copies the
// selection to the clipboard with Ctrl+C (WM_COPY).
inline constexpr char16_t WC_EDITW[] = u"EDIT";
inline constexpr DWORD ES_LEFT = 0x0000;
// The ES styles lie in the low 16 bits, which Windows leaves to each control class, and the WS
// styles in the high 16. Both can thus be ORed into the one `style` argument of CreateWindowExW.
inline constexpr DWORD ES_MULTILINE = 0x0004;
inline constexpr DWORD ES_AUTOVSCROLL = 0x0040;
inline constexpr DWORD ES_AUTOHSCROLL = 0x0080;
inline constexpr DWORD ES_NOHIDESEL = 0x0100;
inline constexpr DWORD ES_READONLY = 0x0800;
// The same bit as WS_MAXIMIZEBOX (0x00010000). On a child control it marks a tab stop, on a
// top-level window with a title bar the maximize button, so check for WS_CHILD before reading it.
inline constexpr DWORD WS_TABSTOP = 0x00010000;
inline constexpr DWORD WS_HSCROLL = 0x00100000;
inline constexpr DWORD WS_VSCROLL = 0x00200000;
inline constexpr DWORD WS_CLIPCHILDREN = 0x02000000;
// An extended style, to be passed in `exStyle`. In the ordinary style the same number is
// WS_MINIMIZEBOX.
inline constexpr DWORD WS_EX_STATICEDGE = 0x00020000;
inline constexpr UINT WM_SETREDRAW = 0x000B;
inline constexpr UINT WM_SETTEXT = 0x000C;
// wParam is the room in characters including the closing zero, and lParam the buffer.
// WM_GETTEXTLENGTH does not count the zero, so add 1 to its result.
inline constexpr UINT WM_GETTEXT = 0x000D;
inline constexpr UINT WM_GETTEXTLENGTH = 0x000E;
inline constexpr UINT WM_SETFONT = 0x0030;
inline constexpr UINT WM_GETFONT = 0x0031;
inline constexpr UINT WM_HSCROLL = 0x0114;
inline constexpr UINT WM_VSCROLL = 0x0115;
inline constexpr UINT WM_COPY = 0x0301;
inline constexpr UINT EM_GETSEL = 0x00B0;
// wParam is the start and lParam the end, which lies one past the last selected character. In
// Win32, 0 and -1 select the whole text.
inline constexpr UINT EM_SETSEL = 0x00B1;
// wParam counts characters to the side and lParam lines down, both relative to the current place.
// Negative amounts scroll back.
inline constexpr UINT EM_LINESCROLL = 0x00B6;
inline constexpr UINT EM_GETLINECOUNT = 0x00BA;
inline constexpr UINT EM_REPLACESEL = 0x00C2;
inline constexpr UINT EM_GETFIRSTVISIBLELINE = 0x00CE;
inline constexpr int SM_CXVSCROLL = 2;
inline constexpr int SM_CYHSCROLL = 3;
// For use with GetKeyState, whose high bit means down. As the result is a signed SHORT, a held key
// reads as a negative number, so `GetKeyState(VK_SHIFT) < 0` is a complete test.
inline constexpr int VK_SHIFT = 0x10;
inline constexpr int VK_CONTROL = 0x11;

// Puts the cursor display counter back to its start (0) and closes the
// clipboard. For tests.
void ResetUser32State();

}  // namespace standin
