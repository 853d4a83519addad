// Window records, classes and message queues of the stand-in, and the User32
// procedures over them.
//
// Window procedures are always called without the manager's lock held, since
// a procedure calls back into these procedures. Messages sent with
// SendMessage run at once on the calling thread, whichever thread made the
// window; posted and input messages wait in the queue of the window's thread.
#include "Window/WindowManager.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>

#include "Core/AnsiText.h"
#include "Core/PathResolver.h"
#include "Graphics/GdiObjects.h"
#include "Host/Api/Clock.h"
#include "Window/InputMethod.h"
#include "standin/gdi32.h"
#include "standin/kernel32.h"
#include "standin/winmm.h"

namespace standin {
namespace window {
namespace {

// Frame metrics at 96 dpi, as a current desktop reports them.
constexpr int kCaptionHeight = 23;
// FrameInsets uses this in place of kCaptionHeight when the window has WS_EX_TOOLWINDOW, so a
// fixed-frame tool window has 3 + 20 = 23 rows above its client area.
constexpr int kToolCaptionHeight = 20;
constexpr int kSizingFrame = 8;  // sizing frame and padded border
constexpr int kFixedFrame = 3;
constexpr int kBorder = 1;
// Added to the top inset when a window has a menu bar. GetSystemMetrics reports one less for
// SM_CYMENU, so the two must not be mixed up when computing a client area.
constexpr int kMenuHeight = 20;
constexpr int kClientEdge = 2;
// Reported by GetSystemMetrics alone; FrameInsets takes no room for scroll bars, so a window with
// them keeps its whole client area.
constexpr int kScrollBarSize = 17;

// The first window gets 0x10010, the second 0x10014 and so on. ResetWindowState does not wind the
// counter back, so a handle from before a reset does not come to name a new window.
constexpr std::uintptr_t kFirstWindowHandle = 0x10010;
constexpr std::uintptr_t kWindowHandleStep = 4;
// Device contexts: window tokens above this base, display tokens above the next.
constexpr std::uintptr_t kWindowDcBase = 0x70000000;
// Display tokens start one above this base: display 0 is 0x7E000001. The base is also the upper
// limit of window tokens, which is how WindowFromDc and DisplayFromDc tell the two kinds apart.
constexpr std::uintptr_t kDisplayDcBase = 0x7E000000;
// FindWindow's answer for a window of another program.
const HWND kForeignWindow = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(0x7FFF0010));
// Predefined icons and cursors.
constexpr std::uintptr_t kSystemIconBase = 0x7D000000;
// Tokens are this base plus the resource number. A predefined number fits in 16 bits, so the icon
// tokens, which start at 0x7D000000, end well below the cursor tokens.
constexpr std::uintptr_t kSystemCursorBase = 0x7D100000;

// Packs the low 16 bits of both values: MakeLParam(640, 480) is 0x01E00280. Negative coordinates
// survive as 16-bit values, which is why readers use GET_X_LPARAM and GET_Y_LPARAM to get the sign
// back.
LPARAM MakeLParam(int low, int high) { return MAKELPARAM(low, high); }
// The cast through DWORD stops a negative high half from spreading into the upper bits of a 64-bit
// WPARAM. One wheel step back, -120, must give 0xFF880000 and no set bits above that.
WPARAM MakeWParam(int low, int high) { return static_cast<WPARAM>(static_cast<DWORD>(MakeLParam(low, high))); }

// Class names compare without regard to letter case, as file names do.
std::u16string Fold(std::u16string_view text) { return core::UpperCaseName(text); }

// What registration leaves behind. The name keeps its original spelling for
// WindowRecord::className, while the map that holds the record is keyed by the folded name. Extra
// class and window bytes are not stored.
struct ClassRecord {
  std::u16string name;
  UINT style = 0;
  WNDPROC proc = nullptr;
  HINSTANCE instance = nullptr;
  HICON icon = nullptr;
  HCURSOR cursor = nullptr;
  HBRUSH background = nullptr;
  ATOM atom = 0;
};

// One window, top-level or child. windowRect and clientRect share a coordinate system: the screen
// for a top-level window, the parent's client area for a child. clientRect follows from
// windowRect, the styles and the menu, so whoever changes one of those has to bring the other in
// step, as SetWindowRectangle does.
struct WindowRecord {
  HWND handle = nullptr;
  std::u16string className;
  std::u16string title;
  // Copied from the class when the window is made, so replacing it with SetWindowLongPtrW affects
  // this window and not others of its class.
  WNDPROC proc = nullptr;
  DWORD style = 0;
  DWORD exStyle = 0;
  RECT windowRect{};
  RECT clientRect{};
  RECT restoreRect{};  // the window rectangle before maximising
  // Top-level windows only. For a child, CreateWindowExW takes the same argument as the control ID
  // and stores it in `id`.
  HMENU menu = nullptr;
  HINSTANCE instance = nullptr;
  HWND parent = nullptr;   // child windows only; their rectangles lie in its client area
  SCROLLINFO scroll[2]{};  // SB_HORZ and SB_VERT
  LONG_PTR userData = 0;
  LONG_PTR id = 0;
  // The creating thread. Posted messages, paint requests and timers of the window are delivered to
  // this thread's queue or its message loop.
  DWORD threadId = 0;
  // kNoWindow for child windows, which draw into their top-level window's host window, and for a
  // top-level window made with an empty client area. Code that talks to the host tests for it
  // first.
  host::WindowId host = host::kNoWindow;
  bool needsPaint = false;
  // May be true together with `maximized`: a maximised window that is minimised keeps that flag,
  // so ShowWindow can report SIZE_MAXIMIZED when it comes back.
  bool minimized = false;
  bool maximized = false;
  bool touchRegistered = false;
  // What the host window was last given.
  bool hostBordered = true;
  bool hostResizable = false;
  // While this is set, SyncHost neither moves nor resizes the host window and Resized events are
  // ignored, since the host window then has the display's size and not the record's.
  bool hostFullscreen = false;
  std::optional<host::ClientArea> hostMouseArea;
};

// What waits for one thread. Quitting is a flag and not a queued message, so PeekCore can hold
// WM_QUIT back until no queued message matches the caller's filter.
struct ThreadQueue {
  std::deque<MSG> messages;
  bool quit = false;
  int quitCode = 0;
};

// A class name held by this process: the open lock file and the number of
// windows of that class.
struct ClassLock {
  // -1 when the lock could not be taken or the path was empty; the count below is kept even then,
  // so that releases stay balanced.
  int fd = -1;
  int windows = 0;
};

// A timer of SetTimer: due on the host clock, period in milliseconds.
struct TimerRecord {
  HWND window;
  UINT_PTR id;
  // At least 10, as SetTimer raises shorter periods.
  UINT period;
  TIMERPROC proc;
  // For a window's timer the thread that made the window, otherwise the thread that called
  // SetTimer. PeekCore hands the timer to no other thread.
  DWORD thread;
  std::uint64_t dueNanoseconds;
};

// The state shared by the procedures here, guarded by `mutex`. The mutex is recursive because
// locked code calls other locking functions: TranslateHostEvent calls WindowFromHost, and
// InvalidateRect calls itself for children.
struct State {
  std::recursive_mutex mutex;
  std::map<std::u16string, ClassRecord> classes;  // by folded name
  ATOM nextAtom = 0xC000;
  // Keyed by handle value. Handles only grow, so walking the map visits windows in the order they
  // were made, which WindowAtLocked and GetDlgItem build on.
  std::map<std::uintptr_t, WindowRecord> windows;
  std::uintptr_t nextHandle = kFirstWindowHandle;
  std::map<DWORD, ThreadQueue> queues;
  // Active window, focus and capture are single values for the whole process, not one per thread.
  // DestroyWindow has to clear those that name the dying window.
  HWND active = nullptr;
  HWND focus = nullptr;
  HWND capture = nullptr;
  // Last known pointer position on the screen. PostLocked copies it into each message, so event
  // code updates it before posting.
  POINT cursor{};
  std::optional<RECT> clip;  // ClipCursor's rectangle on the screen
  HCURSOR currentCursor = nullptr;
  // Indexed by virtual-key code, mouse buttons included: bit 0x80 means held down, bit 0x01 is the
  // toggle state.
  BYTE keys[256] = {};
  // Touch points by the handle that WM_TOUCH carries. An entry lives until CloseTouchInputHandle
  // removes it or the state is reset.
  std::map<std::uintptr_t, std::vector<TOUCHINPUT>> touches;
  std::uintptr_t nextTouch = 0x5000;
  std::map<std::u16string, ClassLock> classLocks;  // by folded name
  // When not empty, it replaces the folder that RuntimeFolder would otherwise choose.
  std::string lockFolder;
  BOOL screenSaverActive = TRUE;
  DWORD foregroundLockTimeout = 200000;
  std::vector<TimerRecord> timers;
  UINT_PTR nextThreadTimer = 1;
};

// Reaches the state without locking it. The caller takes S().mutex before touching the members
// that several threads use.
State& S() {
  static State* state = new State;  // outlives static destruction: threads may still post
  return *state;
}

// The pointer is good only while the caller holds the lock, because another thread may destroy the
// window. Adding windows does not move a record, since std::map keeps its nodes in place.
WindowRecord* Find(HWND window) {
  auto it = S().windows.find(reinterpret_cast<std::uintptr_t>(window));
  return it == S().windows.end() ? nullptr : &it->second;
}

// The same for a call that must fail on an unknown window: the error is set.
WindowRecord* FindOrFail(HWND window) {
  WindowRecord* record = Find(window);
  if (record == nullptr) SetLastError(ERROR_INVALID_WINDOW_HANDLE);
  return record;
}

// Makes an empty queue for a thread seen for the first time, so messages can be posted to a thread
// before it first asks for one.
ThreadQueue& QueueOf(DWORD threadId) { return S().queues[threadId]; }

// ---- Child windows ------------------------------------------------------------------------

HWND TopLevelLocked(HWND window) {
  // Climbs the parent links until a record has no parent. An unknown or null handle, or a link to
  // a window that is gone, ends with a null record and gives null.
  const WindowRecord* w = Find(window);
  while (w != nullptr && w->parent != nullptr) {
    window = w->parent;
    w = Find(window);
  }
  return w != nullptr ? window : nullptr;
}

// Strict: a window is not its own descendant, and a null ancestor matches nothing because the loop
// stops at a window without a parent. Callers that also accept the window itself compare the
// handles separately.
bool IsDescendantLocked(HWND ancestor, HWND window) {
  for (const WindowRecord* w = Find(window); w != nullptr && w->parent != nullptr; w = Find(w->parent))
    if (w->parent == ancestor) return true;
  return false;
}

// Where the window's client area lies in its top-level window's client area.
POINT OriginInTopLevelLocked(HWND window) {
  POINT origin{};
  // The loop stops before adding the top-level window's own rectangle, which is in screen
  // coordinates. A child at (10, 20) inside a child at (5, 5) gives (15, 25); ClientToScreen adds
  // the top-level corner on its own.
  for (const WindowRecord* w = Find(window); w != nullptr && w->parent != nullptr; w = Find(w->parent)) {
    origin.x += w->clientRect.left;
    origin.y += w->clientRect.top;
  }
  return origin;
}

// Direct children only, oldest first. The result is a copy of the handles, so callers can release
// the lock and call procedures or destroy children while walking it. A null parent gives an empty
// list, although every top-level window has a null parent.
std::vector<HWND> ChildrenLocked(HWND parent) {
  std::vector<HWND> children;
  for (const auto& entry : S().windows)
    if (entry.second.parent == parent && parent != nullptr) children.push_back(entry.second.handle);
  return children;
}

// The deepest visible child under a point of `window`'s client area (the
// latest made when children overlap), or `window` itself; `point` becomes
// the point in that window's client coordinates.
HWND WindowAtLocked(HWND window, POINT* point) {
  for (bool found = true; found;) {
    found = false;
    // Each pass goes down one level, and the search ends when no visible child holds the point.
    // With a child at (10, 20) the point (15, 25) becomes (5, 5) before the child's own children
    // are tried.
    const std::vector<HWND> children = ChildrenLocked(window);
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
      // Needs no null check: the handles were just read from the map under the same lock.
      const WindowRecord* c = Find(*it);
      if ((c->style & WS_VISIBLE) == 0) continue;
      const RECT& r = c->clientRect;
      if (point->x < r.left || point->x >= r.right || point->y < r.top || point->y >= r.bottom) continue;
      point->x -= r.left;
      point->y -= r.top;
      window = *it;
      found = true;
      break;
    }
  }
  return window;
}

DWORD Now() { return timeGetTime(); }

// Stamps the message with the time and pointer position of the moment it is posted, not of when it
// is read. `front` puts it ahead of what already waits; TranslateMessage uses that to keep a
// character next to its key press.
void PostLocked(HWND window, DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam, bool front = false) {
  MSG msg{window, message, wParam, lParam, Now(), S().cursor};
  ThreadQueue& queue = QueueOf(threadId);
  if (front) {
    queue.messages.push_front(msg);
  } else {
    queue.messages.push_back(msg);
  }
}

RECT ClientFromWindow(const WindowRecord& w) {
  const RECT insets = FrameInsets(w.style, w.exStyle, w.menu != nullptr);
  // Shrinks the window rectangle by the frame. A window 656 wide with an 8-pixel sizing frame
  // leaves 640 columns. When the frame is larger than the window, the checks below collapse the
  // client area to zero size instead of letting it turn negative.
  RECT client{w.windowRect.left + insets.left, w.windowRect.top + insets.top, w.windowRect.right - insets.right,
              w.windowRect.bottom - insets.bottom};
  if (client.right < client.left) client.right = client.left;
  if (client.bottom < client.top) client.bottom = client.top;
  return client;
}

// The way window procedures are reached from here. The pointer is read under the lock and called
// after it is released, so the caller must not hold the lock either. A window that no longer
// exists, or one without a procedure, answers 0.
LRESULT CallProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  WNDPROC proc = nullptr;
  {
    std::lock_guard lock(S().mutex);
    if (WindowRecord* w = Find(window)) proc = w->proc;
  }
  return proc != nullptr ? proc(window, message, wParam, lParam) : 0;
}

// Keeps the host window in step with the record after a change of the
// client rectangle or visibility.
// A caption or sizing border gives the host window a frame; a top-most
// pop-up without either whose corner sits on a display's origin is a
// full-screen window, shown over that whole display.
void SyncHostFrame(WindowRecord& w) {
  // WS_CAPTION is made of two bits, and one of them is enough here, so a plain WS_BORDER window
  // gets a host frame too. FrameInsets asks for both bits before it adds a caption.
  const bool bordered = (w.style & (WS_CAPTION | WS_THICKFRAME)) != 0;
  const bool resizable = (w.style & WS_THICKFRAME) != 0;
  bool fullscreen = false;
  // The test looks at the window rectangle's corner and not at its size: it must match a display's
  // origin exactly. Clearing WS_EX_TOPMOST or moving the corner away ends full-screen at the next
  // sync.
  if (!bordered && (w.style & WS_CHILD) == 0 && (w.exStyle & WS_EX_TOPMOST) != 0) {
    for (const host::DisplayInfo& d : Displays())
      if (w.windowRect.left == d.x && w.windowRect.top == d.y) fullscreen = true;
  }
  host::Host& h = host::CurrentHost();
  // The host is told only about differences from what it was last given, so this can run after any
  // change of the record without repeating host calls.
  if (bordered != w.hostBordered || resizable != w.hostResizable) {
    h.SetWindowFrame(w.host, bordered, resizable);
    w.hostBordered = bordered;
    w.hostResizable = resizable;
  }
  if (fullscreen != w.hostFullscreen) {
    h.SetWindowFullscreen(w.host, fullscreen);
    w.hostFullscreen = fullscreen;
  }
}

// The clip rectangle lies on the screen, the host confines the pointer
// within one window: each top-level window is given the part of its client
// area that the rectangle covers. A window outside the rectangle, or no
// rectangle at all, leaves the pointer free.
void SyncHostMouseArea(WindowRecord& w) {
  if (w.host == host::kNoWindow) return;
  std::optional<host::ClientArea> area;
  // Intersects the clip rectangle with the client area and shifts the result to client
  // coordinates. With columns 200 to 840 in the client area and 100 to 500 in the clip, the
  // overlap is 200 to 500, which is handed over as x 0 and width 300.
  if (S().clip && (w.style & WS_CHILD) == 0) {
    const RECT& c = w.clientRect;
    const RECT& r = *S().clip;
    const LONG left = std::max(c.left, r.left);
    const LONG top = std::max(c.top, r.top);
    const LONG right = std::min(c.right, r.right);
    const LONG bottom = std::min(c.bottom, r.bottom);
    if (right > left && bottom > top) area = host::ClientArea{left - c.left, top - c.top, right - left, bottom - top};
  }
  // Covers both an unchanged area and a window that was free and stays free, so frequent moves do
  // not turn into repeated host calls.
  if (area == w.hostMouseArea) return;
  // Only what the host took is remembered: after a refusal the next clip,
  // move or resize asks again.
  if (host::CurrentHost().ConfineMouse(w.host, area)) w.hostMouseArea = area;
}

// A point moved into the clip rectangle (right and bottom excluded).
POINT InsideClip(POINT point) {
  if (!S().clip) return point;
  const RECT& r = *S().clip;
  // With a clip from 100 to 500 the largest x is 499. The inner max keeps the bounds in order for
  // an empty rectangle, since std::clamp requires the lower bound not to exceed the upper: a clip
  // from 10 to 10 pins x at 10.
  point.x = std::clamp(point.x, r.left, std::max(r.left, r.right - 1));
  point.y = std::clamp(point.y, r.top, std::max(r.top, r.bottom - 1));
  return point;
}

// Keeps the host window in step with the record after a change of the
// client rectangle, styles or visibility.
void SyncHost(WindowRecord& w, bool moved, bool sized) {
  if (w.host == host::kNoWindow) return;
  // The frame comes first because it decides hostFullscreen, which the next test reads. The mouse
  // area comes last because it is relative to the client rectangle's present position.
  SyncHostFrame(w);
  // Unless the host window covers its display, it follows the record.
  if (!w.hostFullscreen) {
    host::Host& h = host::CurrentHost();
    if (sized) h.ResizeWindow(w.host, w.clientRect.right - w.clientRect.left, w.clientRect.bottom - w.clientRect.top);
    if (moved) h.MoveWindow(w.host, w.clientRect.left, w.clientRect.top);
  }
  SyncHostMouseArea(w);
}

// Applies a new window rectangle and sends WM_MOVE and WM_SIZE for what changed.
void SetWindowRectangle(HWND window, const RECT& rect) {
  // The differences are worked out under the lock and the messages sent after it is released.
  // Change is judged by the client rectangle, so calling this with an unchanged window rectangle
  // still reports a new client size when the menu or the styles have altered the frame.
  bool moved = false;
  bool sized = false;
  RECT client{};
  bool maximized = false;
  bool minimized = false;
  {
    std::lock_guard lock(S().mutex);
    WindowRecord* w = Find(window);
    if (w == nullptr) return;
    const RECT before = w->clientRect;
    w->windowRect = rect;
    w->clientRect = ClientFromWindow(*w);
    client = w->clientRect;
    moved = client.left != before.left || client.top != before.top;
    sized = (client.right - client.left) != (before.right - before.left) ||
            (client.bottom - client.top) != (before.bottom - before.top);
    // Copied now because the messages go out after unlocking. ShowWindow sets the flags before it
    // calls here, so WM_SIZE already tells the new state.
    maximized = w->maximized;
    minimized = w->minimized;
    SyncHost(*w, moved, sized);
  }
  if (moved) CallProc(window, WM_MOVE, 0, MakeLParam(client.left, client.top));
  // A minimised window says so in every size it reports (with no client
  // area), whatever it is maximised to: the new size shows when it comes
  // back.
  if (sized && minimized)
    CallProc(window, WM_SIZE, SIZE_MINIMIZED, 0);
  else if (sized)
    CallProc(window, WM_SIZE, maximized ? SIZE_MAXIMIZED : SIZE_RESTORED,
             MakeLParam(client.right - client.left, client.bottom - client.top));
}

// Activation as the system performs it, with the messages sent at once.
void Activate(HWND window) {
  HWND previous = nullptr;
  {
    std::lock_guard lock(S().mutex);
    if (window != nullptr && Find(window) == nullptr) return;
    // A window that is already active gets no second round of messages. This also ends the
    // recursion when a procedure activates its own window while it handles one of them.
    if (S().active == window) return;
    previous = S().active;
    // Switched before the first message goes out, so a procedure that calls GetForegroundWindow
    // meanwhile sees the new window.
    S().active = window;
  }
  if (previous != nullptr) {
    CallProc(previous, WM_NCACTIVATE, FALSE, 0);
    CallProc(previous, WM_ACTIVATE, WA_INACTIVE, reinterpret_cast<LPARAM>(window));
    // WM_ACTIVATEAPP concerns the program as a whole: it is sent with FALSE only when no window of
    // this program takes over, and below with TRUE only when none was active before.
    if (window == nullptr) CallProc(previous, WM_ACTIVATEAPP, FALSE, 0);
    CallProc(previous, WM_KILLFOCUS, reinterpret_cast<WPARAM>(window), 0);
  }
  if (window != nullptr) {
    if (previous == nullptr) CallProc(window, WM_ACTIVATEAPP, TRUE, 0);
    CallProc(window, WM_NCACTIVATE, TRUE, 0);
    CallProc(window, WM_ACTIVATE, WA_ACTIVE, reinterpret_cast<LPARAM>(previous));
    // The focus goes to the window, or stays on the child of it that held it.
    HWND focus = window;
    {
      std::lock_guard lock(S().mutex);
      if (IsDescendantLocked(window, S().focus)) focus = S().focus;
      S().focus = focus;
    }
    CallProc(focus, WM_SETFOCUS, reinterpret_cast<WPARAM>(previous), 0);
  } else {
    // With no active window nothing holds the focus, whichever window or child had it.
    std::lock_guard lock(S().mutex);
    S().focus = nullptr;
  }
}

// ---- Lock files ---------------------------------------------------------------------

std::string RuntimeFolder() {
  // Tries the folder set for tests, then XDG_RUNTIME_DIR, then a folder under /tmp, and gives an
  // empty string when none will do. Programs find each other's windows through files here, so two
  // programs must arrive at the same folder.
  if (!S().lockFolder.empty()) return S().lockFolder;
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr && runtime[0] == '/') {
    // lstat looks at the entry itself, so a symbolic link does not pass as a folder. The folder
    // must also belong to the current user.
    struct stat info {};
    if (lstat(runtime, &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == getuid()) return runtime;
  }
  // A private folder of our own under /tmp: made with mode 0700 and used
  // only when it is a real folder of this user that no one else may write.
  const std::string folder = "/tmp/standin-" + std::to_string(getuid());
  // The result is not needed: a folder left by an earlier run makes mkdir fail and is fine, and a
  // real failure shows in the lstat test that follows.
  mkdir(folder.c_str(), 0700);
  struct stat info {};
  if (lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != getuid() ||
      (info.st_mode & 077) != 0)
    return {};
  return folder;
}

// Called once for each top-level window made. The first window of a class takes an exclusive lock
// on the class's file, which tells other programs that such a window exists; later ones only raise
// the count. CreateWindowExW ignores the result, so a failed lock does not stop the window.
int AcquireClassLock(const std::u16string& folded, const std::u16string& name) {
  ClassLock& entry = S().classLocks[folded];
  if (entry.windows++ > 0) return 0;
  const std::string path = LockFilePathForClass(name);
  if (path.empty()) return -1;
  // O_CLOEXEC keeps the descriptor out of programs started from this one; an inherited copy would
  // keep the lock alive after the last window is gone. O_NOFOLLOW refuses a symbolic link in place
  // of the file.
  entry.fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (entry.fd < 0) return -1;
  // LOCK_NB makes this fail at once when another program holds the class, instead of blocking
  // while the manager's lock is held. The window count stays raised, matching the later release.
  if (flock(entry.fd, LOCK_EX | LOCK_NB) != 0) {
    close(entry.fd);
    entry.fd = -1;
    return -1;
  }
  return 0;
}

// The counterpart of AcquireClassLock, called once for each top-level window destroyed. The file
// stays on disk; what other programs test is the lock and not the file's presence.
void ReleaseClassLock(const std::u16string& folded) {
  auto it = S().classLocks.find(folded);
  if (it == S().classLocks.end()) return;
  if (--it->second.windows > 0) return;
  if (it->second.fd >= 0) close(it->second.fd);  // the lock goes with the descriptor
  S().classLocks.erase(it);
}

// True when another program holds the lock of the class name.
bool ClassHeldElsewhere(const std::u16string& name) {
  const std::string path = LockFilePathForClass(name);
  if (path.empty()) return false;
  // Opened without O_CREAT, so asking about a class leaves no file behind, and a missing file
  // simply means that nobody holds it.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  // A shared lock is refused while someone holds the exclusive one, yet several programs asking at
  // once do not block each other. The lock belongs to the open file, so one taken by this process
  // would count as held too; FindWindowW therefore searches its own windows first.
  const bool held = flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  close(fd);
  return held;
}

// ---- Keys --------------------------------------------------------------------------

// Virtual-key codes of the host's key codes (USB HID usages), with the
// extended-key bit of the message's lParam.
struct KeyMapping {
  // 0 means that the host key has no virtual-key code; such key events are dropped.
  std::uint8_t vk;
  bool extended;
};

// The ranges cover letters, digits 1 to 9, F1 to F12, keypad 1 to 9 and F13 to F24, whose codes
// run in step on both sides: usage 22 gives 'A' + 18 = 'S'. The digit 0 follows 9 in the usages
// but precedes 1 in the key codes, so it is in the switch.
KeyMapping VirtualKeyOf(std::uint32_t usage) {
  if (usage >= 4 && usage <= 29) return {static_cast<std::uint8_t>('A' + (usage - 4)), false};
  if (usage >= 30 && usage <= 38) return {static_cast<std::uint8_t>('1' + (usage - 30)), false};
  if (usage >= 58 && usage <= 69) return {static_cast<std::uint8_t>(0x70 + (usage - 58)), false};
  if (usage >= 89 && usage <= 97) return {static_cast<std::uint8_t>(0x61 + (usage - 89)), false};
  if (usage >= 104 && usage <= 115) return {static_cast<std::uint8_t>(0x7C + (usage - 104)), false};
  switch (usage) {
    case 39: return {'0', false};
    case 40: return {0x0D, false};
    case 41: return {0x1B, false};
    case 42: return {0x08, false};
    case 43: return {0x09, false};
    case 44: return {0x20, false};
    case 45: return {0xBD, false};
    case 46: return {0xBB, false};
    case 47: return {0xDB, false};
    case 48: return {0xDD, false};
    case 49: return {0xDC, false};
    case 50: return {0xDC, false};
    case 51: return {0xBA, false};
    case 52: return {0xDE, false};
    case 53: return {0xC0, false};
    case 54: return {0xBC, false};
    case 55: return {0xBE, false};
    case 56: return {0xBF, false};
    case 57: return {0x14, false};
    case 70: return {0x2C, true};
    case 71: return {0x91, false};
    case 72: return {0x13, false};
    case 73: return {0x2D, true};
    case 74: return {0x24, true};
    case 75: return {0x21, true};
    case 76: return {0x2E, true};
    case 77: return {0x23, true};
    case 78: return {0x22, true};
    case 79: return {0x27, true};
    case 80: return {0x25, true};
    case 81: return {0x28, true};
    case 82: return {0x26, true};
    case 83: return {0x90, true};
    case 84: return {0x6F, true};
    case 85: return {0x6A, false};
    case 86: return {0x6D, false};
    case 87: return {0x6B, false};
    case 88: return {0x0D, true};
    case 98: return {0x60, false};
    case 99: return {0x6E, false};
    case 100: return {0xE2, false};
    case 101: return {0x5D, true};
    case 135: return {0xE2, false};  // international 1 (backslash and underscore)
    case 136: return {0xF2, false};  // katakana / hiragana
    case 137: return {0xDC, false};  // yen
    case 138: return {0x1C, false};  // convert
    case 139: return {0x1D, false};  // non-convert
    case 148: return {0xF4, false};  // zenkaku / hankaku
    case 224: return {0xA2, false};
    case 225: return {0xA0, false};
    case 226: return {0xA4, false};
    case 227: return {0x5B, true};
    case 228: return {0xA3, true};
    case 229: return {0xA1, false};
    case 230: return {0xA5, true};
    case 231: return {0x5C, true};
    default: return {0, false};
  }
}

// The generic code that a left or right modifier reports in messages.
std::uint8_t GenericVirtualKey(std::uint8_t vk) {
  // The right Shift key, 0xA1, reports 0x10 as the left one does. SetModifierKey also relies on
  // other keys coming back unchanged to tell that a key is no modifier.
  switch (vk) {
    case 0xA0:
    case 0xA1: return 0x10;
    case 0xA2:
    case 0xA3: return 0x11;
    case 0xA4:
    case 0xA5: return 0x12;
    default: return vk;
  }
}

bool KeyDown(std::uint8_t vk) { return (S().keys[vk] & 0x80) != 0; }

void SetKey(std::uint8_t vk, bool down) {
  if (down) {
    // Auto-repeat sends further presses without a release between them. Testing the old state
    // keeps a held key, Caps Lock for instance, from flipping its toggle on every repeat.
    if (!KeyDown(vk)) S().keys[vk] ^= 0x01;  // toggle state flips on each press
    S().keys[vk] |= 0x80;
  } else {
    S().keys[vk] &= static_cast<BYTE>(~0x80);
  }
}

// Updates the sided key and then the generic one, which counts as down while either side is held.
// With both Shift keys down, releasing the left leaves 0xA1 set, so 0x10 stays down.
void SetModifierKey(std::uint8_t vk, bool down) {
  SetKey(vk, down);
  const std::uint8_t generic = GenericVirtualKey(vk);
  if (generic == vk) return;
  // The right-hand code is one above the left in all three pairs, so the left code is enough to
  // reach both.
  const std::uint8_t left = generic == 0x10 ? 0xA0 : generic == 0x11 ? 0xA2 : 0xA4;
  const bool any = KeyDown(left) || KeyDown(static_cast<std::uint8_t>(left + 1));
  SetKey(generic, any);
}

// Builds the wParam flags from the present key table. For a button event SetKey has to run first,
// so that a press carries its own button's flag and a release does not.
WPARAM MouseKeyFlags() {
  WPARAM flags = 0;
  if (KeyDown(0x01)) flags |= MK_LBUTTON;
  if (KeyDown(0x02)) flags |= MK_RBUTTON;
  if (KeyDown(0x04)) flags |= MK_MBUTTON;
  if (KeyDown(0x05)) flags |= MK_XBUTTON1;
  if (KeyDown(0x06)) flags |= MK_XBUTTON2;
  if (KeyDown(0x10)) flags |= MK_SHIFT;
  if (KeyDown(0x11)) flags |= MK_CONTROL;
  return flags;
}

// ---- Host events to messages ------------------------------------------------------------

// Messages the system sends (activation, size, position, cursor) are
// collected in `sent` and handed to the window procedure at once by the
// caller, as a pumping thread receives sent messages; input and closing are
// posted to the window's queue.
// Raw input: kept apart from the window records, so that the devices can
// hear it without the windows' lock.
struct RawInput {
  // A separate, non-recursive mutex. It must not be held while the listener runs, or a listener
  // that asks for RawWheelTotal would lock up.
  std::mutex mutex;
  // Running total since the start, in WHEEL_DELTA units; ResetWindowState leaves it alone. Readers
  // get movement by comparing two totals.
  std::int64_t wheel = 0;
  window::RawInputListener listener = nullptr;
};

RawInput& Raw() {
  static RawInput raw;
  return raw;
}

bool IsRawInput(const host::Event& event) {
  switch (event.type) {
    case host::EventType::KeyDown:
    case host::EventType::KeyUp:
    case host::EventType::MouseButtonDown:
    case host::EventType::MouseButtonUp:
    case host::EventType::MouseMove:
    case host::EventType::MouseWheel: return true;
    default: return false;
  }
}

// Counts vertical wheel movement whether or not the event belongs to a known window, because this
// runs before the window is looked up. Two steps up add 240, one step down takes 120 away.
void NoteRawInput(const host::Event& event) {
  if (event.type != host::EventType::MouseWheel) return;
  std::lock_guard lock(Raw().mutex);
  Raw().wheel += static_cast<std::int64_t>(event.wheelY) * WHEEL_DELTA;
}

// Tells the listener of raw input about `event` (null: the pump ended).
void TellRawInputListener(const host::Event* event) {
  // The pointer is copied under the lock and called without it, so the listener may itself call
  // RawWheelTotal or SetRawInputListener.
  window::RawInputListener listener = nullptr;
  {
    std::lock_guard lock(Raw().mutex);
    listener = Raw().listener;
  }
  if (listener != nullptr) listener(event);
}

// Called by PumpHostEvents for each host event. It updates the records and key state under the
// lock, posts input itself, and leaves in `sent` the messages the caller must deliver after the
// lock is released.
void TranslateHostEvent(const host::Event& event, std::vector<MSG>& sent) {
  NoteRawInput(event);
  std::unique_lock lock(S().mutex);
  if (event.type == host::EventType::QuitRequest) {
    // Every top-level window is asked to close; without one the thread that
    // pumps is told to quit.
    bool any = false;
    for (auto& entry : S().windows) {
      if ((entry.second.style & WS_CHILD) != 0) continue;
      PostLocked(entry.second.handle, entry.second.threadId, WM_CLOSE, 0, 0);
      any = true;
    }
    if (!any) {
      ThreadQueue& queue = QueueOf(GetCurrentThreadId());
      // Reported by PeekCore as WM_QUIT with exit code 0 once this thread has no other matching
      // message.
      queue.quit = true;
      queue.quitCode = 0;
    }
    return;
  }
  if (event.type == host::EventType::PadsChanged) {
    // The system tells every top-level window that its devices changed.
    for (auto& entry : S().windows) {
      if ((entry.second.style & WS_CHILD) != 0) continue;
      PostLocked(entry.second.handle, entry.second.threadId, WM_DEVICECHANGE, DBT_DEVNODES_CHANGED, 0);
    }
    return;
  }
  const HWND handle = WindowFromHost(event.window);
  // Events for a host window without a record are dropped here. That includes events still waiting
  // in the host for a window that has just been destroyed.
  WindowRecord* w = Find(handle);
  if (w == nullptr) return;
  const DWORD thread = w->threadId;
  auto post = [&](UINT message, WPARAM wParam, LPARAM lParam) { PostLocked(handle, thread, message, wParam, lParam); };
  // Keys go to the focus window when it is one of this window's children.
  const HWND keyTarget = IsDescendantLocked(handle, S().focus) ? S().focus : handle;
  auto postKey = [&](UINT message, WPARAM wParam, LPARAM lParam) {
    PostLocked(keyTarget, thread, message, wParam, lParam);
  };
  // The mouse goes to the window that captured it, else to the child under
  // the pointer, in that window's client coordinates.
  auto postMouse = [&](UINT message, WPARAM wParam, POINT at) {
    HWND target = handle;
    // Capture counts only when it lies within the window the event came from. Its position is then
    // given relative to the capturing window, so coordinates turn negative when the pointer is
    // dragged to the left of it or above it.
    if (S().capture != nullptr && (S().capture == handle || IsDescendantLocked(handle, S().capture))) {
      target = S().capture;
      const POINT origin = OriginInTopLevelLocked(target);
      at.x -= origin.x;
      at.y -= origin.y;
    } else {
      target = WindowAtLocked(handle, &at);
    }
    PostLocked(target, thread, message, wParam, MakeLParam(at.x, at.y));
  };
  auto send = [&](UINT message, WPARAM wParam, LPARAM lParam) {
    sent.push_back(MSG{handle, message, wParam, lParam, Now(), S().cursor});
  };
  const POINT client{event.x, event.y};
  // Host positions are relative to the client area. Messages that speak of the screen, and the
  // stored cursor, need the window's corner added.
  const POINT screen{w->clientRect.left + event.x, w->clientRect.top + event.y};
  switch (event.type) {
    case host::EventType::WindowClose: post(WM_CLOSE, 0, 0); break;
    case host::EventType::FocusGained:
      // Activate sets S().active too, so a focus event for a window it has already activated sends
      // nothing twice.
      if (S().active == handle) break;
      S().active = handle;
      if (!IsDescendantLocked(handle, S().focus)) S().focus = handle;
      send(WM_ACTIVATEAPP, TRUE, 0);
      send(WM_NCACTIVATE, TRUE, 0);
      send(WM_ACTIVATE, WA_ACTIVE, 0);
      send(WM_SETFOCUS, 0, 0);
      break;
    case host::EventType::FocusLost:
      if (S().active != handle) break;
      S().active = nullptr;
      // A focused child stays recorded, which is how FocusGained can leave the focus on it when
      // the window is active again.
      if (S().focus == handle) S().focus = nullptr;
      send(WM_NCACTIVATE, FALSE, 0);
      send(WM_ACTIVATE, WA_INACTIVE, 0);
      send(WM_ACTIVATEAPP, FALSE, 0);
      send(WM_KILLFOCUS, 0, 0);
      break;
    case host::EventType::Resized: {
      // The host also reports sizes that this side set itself, and the
      // display's size while a window is shown full-screen.
      if (event.x <= 0 || event.y <= 0 || w->hostFullscreen) break;
      if (event.x == w->clientRect.right - w->clientRect.left && event.y == w->clientRect.bottom - w->clientRect.top)
        break;
      const RECT insets = FrameInsets(w->style, w->exStyle, w->menu != nullptr);
      // The client corner stays and the window rectangle is rebuilt outwards from it. A client
      // area of 640 by 480 with a sizing frame and a caption gives a window of 656 by 519: 8 + 23
      // rows above and 8 below.
      w->clientRect.right = w->clientRect.left + event.x;
      w->clientRect.bottom = w->clientRect.top + event.y;
      w->windowRect = RECT{w->clientRect.left - insets.left, w->clientRect.top - insets.top,
                           w->clientRect.right + insets.right, w->clientRect.bottom + insets.bottom};
      send(WM_SIZE, w->maximized ? SIZE_MAXIMIZED : SIZE_RESTORED, MakeLParam(event.x, event.y));
      break;
    }
    case host::EventType::Moved: {
      // The event carries the client area's new corner. Both rectangles shift by the same
      // distance, so the frame between them is unchanged. A distance of zero is the echo of a move
      // made from this side.
      const int dx = event.x - w->clientRect.left;
      const int dy = event.y - w->clientRect.top;
      if (dx == 0 && dy == 0) break;
      w->clientRect =
          RECT{w->clientRect.left + dx, w->clientRect.top + dy, w->clientRect.right + dx, w->clientRect.bottom + dy};
      w->windowRect =
          RECT{w->windowRect.left + dx, w->windowRect.top + dy, w->windowRect.right + dx, w->windowRect.bottom + dy};
      send(WM_MOVE, 0, MakeLParam(event.x, event.y));
      break;
    }
    case host::EventType::Minimized:
      if (w->minimized) break;
      w->minimized = true;
      send(WM_SIZE, SIZE_MINIMIZED, 0);
      break;
    case host::EventType::Maximized: {
      w->minimized = false;
      w->maximized = true;
      // The event's size is used when it has one, else the recorded client size. The rectangles
      // are not touched here; a Resized event is what changes them.
      const int width = event.x > 0 ? event.x : w->clientRect.right - w->clientRect.left;
      const int height = event.y > 0 ? event.y : w->clientRect.bottom - w->clientRect.top;
      send(WM_SIZE, SIZE_MAXIMIZED, MakeLParam(width, height));
      break;
    }
    case host::EventType::Restored:
      w->minimized = false;
      w->maximized = false;
      send(WM_SIZE, SIZE_RESTORED,
           MakeLParam(w->clientRect.right - w->clientRect.left, w->clientRect.bottom - w->clientRect.top));
      break;
    case host::EventType::KeyDown:
    case host::EventType::KeyUp: {
      const KeyMapping key = VirtualKeyOf(event.key);
      if (key.vk == 0) break;
      const bool down = event.type == host::EventType::KeyDown;
      // Read before the table is updated, since it decides bit 30 of lParam, which separates the
      // first press from auto-repeat.
      const bool wasDown = KeyDown(key.vk);
      SetModifierKey(key.vk, down);
      // Read after the update, so the press of Alt itself counts as made with Alt held, while its
      // release does not.
      const bool alt = KeyDown(0x12);
      const std::uint8_t reported = GenericVirtualKey(key.vk);
      // F10 and keys pressed with Alt (Control not held) are system keys.
      const bool system = (alt && !KeyDown(0x11)) || reported == 0x79 || reported == 0x12;
      // Starts with a repeat count of 1. Bit 24 marks an extended key, 29 that Alt is held, 30
      // that the key was down before, and 31 a release. Releasing the left arrow key gives
      // 0xC1000001.
      LPARAM lParam = 1;
      if (key.extended) lParam |= LPARAM{1} << 24;
      if (alt) lParam |= LPARAM{1} << 29;
      if (down ? wasDown : true) lParam |= LPARAM{1} << 30;
      if (!down) lParam |= static_cast<LPARAM>(DWORD{1} << 31);
      postKey(down ? (system ? WM_SYSKEYDOWN : WM_KEYDOWN) : (system ? WM_SYSKEYUP : WM_KEYUP), reported, lParam);
      break;
    }
    case host::EventType::TextInput: {
      // With the window's input context open, text comes as its result string.
      ime::MessageList messages;
      // When the input context takes the text, the messages it made are sent directly and no
      // WM_CHAR is posted, which would enter the text twice.
      if (ime::HostCommit(handle, event.text, messages)) {
        sent.insert(sent.end(), messages.begin(), messages.end());
        break;
      }
      // One message per UTF-16 unit, so a character outside the basic plane arrives as two. Alt
      // without Control turns it into WM_SYSCHAR; with both held, as AltGr does on many layouts,
      // it stays ordinary text.
      for (char16_t unit : event.text) postKey(KeyDown(0x12) && !KeyDown(0x11) ? WM_SYSCHAR : WM_CHAR, unit, 1);
      break;
    }
    case host::EventType::TextEditing: {
      ime::MessageList messages;
      ime::HostEditing(handle, event.text, event.x, event.y, messages);
      sent.insert(sent.end(), messages.begin(), messages.end());
      break;
    }
    case host::EventType::MouseMove:
      // Set before anything is sent or posted, because the messages take their pointer position
      // from here.
      S().cursor = screen;
      send(WM_SETCURSOR, reinterpret_cast<WPARAM>(handle), MakeLParam(HTCLIENT, WM_MOUSEMOVE));
      postMouse(WM_MOUSEMOVE, MouseKeyFlags(), client);
      break;
    case host::EventType::MouseButtonDown:
    case host::EventType::MouseButtonUp: {
      const bool down = event.type == host::EventType::MouseButtonDown;
      S().cursor = screen;
      UINT message = 0;
      WPARAM extra = 0;
      std::uint8_t vk = 0;
      switch (event.button) {
        case host::button::Left:
          message = down ? WM_LBUTTONDOWN : WM_LBUTTONUP;
          vk = 0x01;
          break;
        case host::button::Right:
          message = down ? WM_RBUTTONDOWN : WM_RBUTTONUP;
          vk = 0x02;
          break;
        case host::button::Middle:
          message = down ? WM_MBUTTONDOWN : WM_MBUTTONUP;
          vk = 0x04;
          break;
        case host::button::X1:
          message = down ? WM_XBUTTONDOWN : WM_XBUTTONUP;
          vk = 0x05;
          extra = XBUTTON1;
          break;
        case host::button::X2:
          message = down ? WM_XBUTTONDOWN : WM_XBUTTONUP;
          vk = 0x06;
          extra = XBUTTON2;
          break;
        default: break;
      }
      // Buttons without a Windows message end here and leave the key table as it was; the pointer
      // position has still been updated.
      if (message == 0) break;
      SetKey(vk, down);
      if (down) send(WM_SETCURSOR, reinterpret_cast<WPARAM>(handle), MakeLParam(HTCLIENT, static_cast<int>(message)));
      // The two extra buttons share a message, and the high word tells which one it was. A press
      // of the second with nothing else held gives 0x20040: XBUTTON2 above and MK_XBUTTON2 below.
      postMouse(message, MouseKeyFlags() | (extra << 16), client);
      break;
    }
    case host::EventType::MouseWheel: {
      // The wheel turns what lies under the pointer: a child there, else the window.
      const LPARAM at = MakeLParam(S().cursor.x, S().cursor.y);
      POINT inside{S().cursor.x - w->clientRect.left, S().cursor.y - w->clientRect.top};
      const HWND target = WindowAtLocked(handle, &inside);
      if (event.wheelY != 0)
        PostLocked(target, thread, WM_MOUSEWHEEL,
                   MakeWParam(static_cast<int>(MouseKeyFlags()), event.wheelY * WHEEL_DELTA), at);
      if (event.wheelX != 0)
        PostLocked(target, thread, WM_MOUSEHWHEEL,
                   MakeWParam(static_cast<int>(MouseKeyFlags()), event.wheelX * WHEEL_DELTA), at);
      break;
    }
    case host::EventType::TouchDown:
    case host::EventType::TouchMove:
    case host::EventType::TouchUp: {
      if (!w->touchRegistered) break;
      TOUCHINPUT point{};
      // Touch positions are in hundredths of a pixel, so screen column 12 is sent as 1200.
      point.x = screen.x * 100;
      point.y = screen.y * 100;
      point.dwID = event.touchId;
      point.dwFlags = event.type == host::EventType::TouchDown ? TOUCHEVENTF_DOWN
                      : event.type == host::EventType::TouchUp ? TOUCHEVENTF_UP
                                                               : TOUCHEVENTF_MOVE;
      point.dwTime = Now();
      // The message carries only this number. The window's procedure gets the point with
      // GetTouchInputInfo and then gives the entry back with CloseTouchInputHandle.
      const std::uintptr_t id = S().nextTouch++;
      S().touches[id] = {point};
      post(WM_TOUCH, 1, static_cast<LPARAM>(id));
      break;
    }
    // Both were handled before the window lookup, as they concern no single window; they are
    // listed so that the switch names them.
    case host::EventType::QuitRequest:
    case host::EventType::PadsChanged: break;
  }
}

bool MatchesFilter(const MSG& msg, HWND window, UINT filterMin, UINT filterMax) {
  // A handle of -1 asks for messages that belong to no window, such as those of
  // PostThreadMessageW. Any other handle also matches messages of its descendants.
  if (window == reinterpret_cast<HWND>(static_cast<INT_PTR>(-1))) {
    if (msg.hwnd != nullptr) return false;
  } else if (window != nullptr && msg.hwnd != window && !IsDescendantLocked(window, msg.hwnd)) {
    return false;
  }
  // Two zeros mean no filter, so message number 0 cannot be selected alone this way.
  if (filterMin == 0 && filterMax == 0) return true;
  return msg.message >= filterMin && msg.message <= filterMax;
}

// Looks for work in a fixed order: queued messages, quitting, painting, timers. Later kinds are
// reached only when no earlier one matches the filter, so a window left unpainted holds back the
// timers of its thread.
bool PeekCore(LPMSG msg, HWND window, UINT filterMin, UINT filterMax, UINT removeMsg) {
  // Must run before the lock is taken: it calls window procedures for sent messages, and holding
  // the lock there could block another thread that one of them waits for.
  PumpHostEvents();
  std::lock_guard lock(S().mutex);
  const DWORD me = GetCurrentThreadId();
  ThreadQueue& queue = QueueOf(me);
  for (auto it = queue.messages.begin(); it != queue.messages.end(); ++it) {
    if (!MatchesFilter(*it, window, filterMin, filterMax)) continue;
    if (msg != nullptr) *msg = *it;
    // Erasing invalidates the iterator, which is harmless because the function returns next.
    // Without PM_REMOVE the same message is found again by the next call.
    if ((removeMsg & PM_REMOVE) != 0) queue.messages.erase(it);
    return true;
  }
  if (queue.quit && ((filterMin == 0 && filterMax == 0) || (WM_QUIT >= filterMin && WM_QUIT <= filterMax))) {
    if (msg != nullptr) *msg = MSG{nullptr, WM_QUIT, static_cast<WPARAM>(queue.quitCode), 0, Now(), S().cursor};
    // Cleared when taken, so WM_QUIT is delivered once. A peek without PM_REMOVE leaves it
    // pending.
    if ((removeMsg & PM_REMOVE) != 0) queue.quit = false;
    return true;
  }
  // A window that needs painting gets WM_PAINT once nothing else waits; the
  // message stays until BeginPaint validates the window.
  for (auto& entry : S().windows) {
    WindowRecord& w = entry.second;
    if (!w.needsPaint || w.threadId != me) continue;
    MSG paint{w.handle, WM_PAINT, 0, 0, Now(), S().cursor};
    if (!MatchesFilter(paint, window, filterMin, filterMax)) continue;
    if (msg != nullptr) *msg = paint;
    return true;
  }
  // Timers come last: a due timer gives one WM_TIMER (however many periods
  // passed), and taking it out starts the next period.
  const std::uint64_t now = host::GetClock().NowNanoseconds();
  for (TimerRecord& t : S().timers) {
    if (t.thread != me || now < t.dueNanoseconds) continue;
    MSG tick{t.window, WM_TIMER, t.id, reinterpret_cast<LPARAM>(t.proc), Now(), S().cursor};
    if (!MatchesFilter(tick, window, filterMin, filterMax)) continue;
    if (msg != nullptr) *msg = tick;
    // Counted from now and not from the old due time, so a late timer does not fire several times
    // to catch up. A period of 16 adds 16,000,000 ns.
    if ((removeMsg & PM_REMOVE) != 0) t.dueNanoseconds = now + std::uint64_t{t.period} * 1'000'000;
    return true;
  }
  return false;
}

bool IsPredefinedResource(HINSTANCE instance, const void* name) {
  // Predefined cursors and icons are named by a number below 0x10000 in place of a text pointer,
  // and belong to no module. Such a value must not be read as a string.
  return instance == nullptr && (reinterpret_cast<std::uintptr_t>(name) >> 16) == 0;
}

}  // namespace

// ---- Internal interface -----------------------------------------------------------------

RECT FrameInsets(DWORD style, DWORD exStyle, bool menu) {
  // Gives the frame's thickness on each side. ClientFromWindow, AdjustWindowRectEx and the
  // host-event code all go through here, so the conversions between window and client area agree.
  // A window with sizing frame, caption and menu has 8 at the sides and 8 + 23 + 20 = 51 at the
  // top.
  RECT r{0, 0, 0, 0};
  if ((style & WS_CHILD) != 0 && (style & (WS_BORDER | WS_DLGFRAME | WS_THICKFRAME)) == 0) return r;
  int frame = 0;
  // The frame kinds do not add up: the first that matches wins, the sizing frame before the fixed
  // one and that before the plain border. Only the client edge is added on top.
  if ((style & WS_THICKFRAME) != 0) {
    frame = kSizingFrame;
  } else if ((style & WS_DLGFRAME) != 0 || (exStyle & WS_EX_DLGMODALFRAME) != 0) {
    frame = kFixedFrame;
  } else if ((style & WS_BORDER) != 0) {
    frame = kBorder;
  }
  if ((exStyle & WS_EX_CLIENTEDGE) != 0) frame += kClientEdge;
  r.left = r.right = r.bottom = r.top = frame;
  // Both bits of WS_CAPTION must be set. WS_BORDER or WS_DLGFRAME alone draws a frame without a
  // title row.
  if ((style & WS_CAPTION) == WS_CAPTION)
    r.top += (exStyle & WS_EX_TOOLWINDOW) != 0 ? kToolCaptionHeight : kCaptionHeight;
  if (menu) r.top += kMenuHeight;
  return r;
}

// A copy taken under one lock, so its fields agree with each other; later changes of the window do
// not show in it.
std::optional<WindowInfo> GetWindowInfo(HWND window) {
  std::lock_guard lock(S().mutex);
  const WindowRecord* w = Find(window);
  if (w == nullptr) return std::nullopt;
  WindowInfo info;
  info.handle = w->handle;
  info.className = w->className;
  info.title = w->title;
  info.style = w->style;
  info.exStyle = w->exStyle;
  info.windowRect = w->windowRect;
  info.clientRect = w->clientRect;
  info.visible = (w->style & WS_VISIBLE) != 0;
  info.minimized = w->minimized;
  info.maximized = w->maximized;
  info.active = S().active == w->handle;
  info.touchRegistered = w->touchRegistered;
  info.threadId = w->threadId;
  info.hostWindow = w->host;
  return info;
}

// Children are included, in order of creation. A handle in the list may already be gone when the
// caller uses it.
std::vector<HWND> AllWindows() {
  std::lock_guard lock(S().mutex);
  std::vector<HWND> all;
  for (const auto& entry : S().windows) all.push_back(entry.second.handle);
  return all;
}

HWND WindowFromHost(host::WindowId hostWindow) {
  // Several records may hold kNoWindow, every child among them, so searching for it would return
  // an unrelated window.
  if (hostWindow == host::kNoWindow) return nullptr;
  std::lock_guard lock(S().mutex);
  for (const auto& entry : S().windows)
    if (entry.second.host == hostWindow) return entry.second.handle;
  return nullptr;
}

bool DrawingArea(HWND window, host::WindowId* hostWindow, RECT* area) {
  std::lock_guard lock(S().mutex);
  const WindowRecord* w = Find(window);
  // A child has no host window of its own: the area is its place inside the top-level window's
  // client area. On failure the outputs are left untouched.
  const WindowRecord* top = w != nullptr ? Find(TopLevelLocked(window)) : nullptr;
  if (top == nullptr) return false;
  const POINT origin = OriginInTopLevelLocked(window);
  *hostWindow = top->host;
  *area = RECT{origin.x, origin.y, origin.x + (w->clientRect.right - w->clientRect.left),
               origin.y + (w->clientRect.bottom - w->clientRect.top)};
  return true;
}

HWND TopLevelWindow(HWND window) {
  std::lock_guard lock(S().mutex);
  return TopLevelLocked(window);
}

// The token is computed from the handle, so repeated calls for one window give the same value:
// window 0x10010 has 0x70010010. Nothing is allocated that would need freeing.
HDC DcForWindow(HWND window) { return reinterpret_cast<HDC>(kWindowDcBase + reinterpret_cast<std::uintptr_t>(window)); }

HWND WindowFromDc(HDC dc) {
  const auto value = reinterpret_cast<std::uintptr_t>(dc);
  // Both bounds are excluded: the lower would mean a null window, the upper starts the display
  // tokens. A token in range still gives null once its window has been destroyed.
  if (value <= kWindowDcBase || value >= kDisplayDcBase) return nullptr;
  const HWND window = reinterpret_cast<HWND>(value - kWindowDcBase);
  std::lock_guard lock(S().mutex);
  return Find(window) != nullptr ? window : nullptr;
}

HDC DcForDisplay(int index) { return reinterpret_cast<HDC>(kDisplayDcBase + 1 + static_cast<std::uintptr_t>(index)); }

bool DisplayFromDc(HDC dc, int* index) {
  const auto value = reinterpret_cast<std::uintptr_t>(dc);
  // Room for 256 displays. Whether a display of that index exists is not tested here, so
  // DeviceCaps compares it with the list.
  if (value <= kDisplayDcBase || value > kDisplayDcBase + 256) return false;
  if (index != nullptr) *index = static_cast<int>(value - kDisplayDcBase - 1);
  return true;
}

std::vector<host::DisplayInfo> Displays() { return host::CurrentHost().Displays(); }

std::vector<host::DisplayMode> DisplayModes(int index) {
  const auto displays = Displays();
  if (index < 0 || static_cast<std::size_t>(index) >= displays.size()) return {};
  return displays[static_cast<std::size_t>(index)].modes;
}

// Answers 0 for an unknown context, a missing display or a capability not listed. The resolution
// falls back to 96 dpi when the host reports none.
int DeviceCaps(HDC dc, int capability) {
  int index = 0;
  if (!DisplayFromDc(dc, &index)) {
    if (WindowFromDc(dc) == nullptr) return 0;
    index = 0;  // a window's device context reports the primary display
  }
  const auto displays = Displays();
  if (static_cast<std::size_t>(index) >= displays.size()) return 0;
  const host::DisplayInfo& d = displays[static_cast<std::size_t>(index)];
  switch (capability) {
    case HORZRES:
    case DESKTOPHORZRES: return d.width;
    case VERTRES:
    case DESKTOPVERTRES: return d.height;
    case BITSPIXEL: return d.bitsPerPixel;
    case PLANES: return 1;
    case VREFRESH: return d.refreshRate;
    case LOGPIXELSX: return d.dpiX > 0 ? d.dpiX : 96;
    case LOGPIXELSY: return d.dpiY > 0 ? d.dpiY : 96;
    default: return 0;
  }
}

bool PostTouchInput(HWND window, const std::vector<TOUCHINPUT>& points) {
  std::lock_guard lock(S().mutex);
  WindowRecord* w = Find(window);
  if (w == nullptr || points.empty()) return false;
  // Stores the points under a new handle and posts one message for them, with their number in
  // wParam. The window need not be registered for touch, unlike for points that come from the
  // host.
  const std::uintptr_t id = S().nextTouch++;
  S().touches[id] = points;
  PostLocked(window, w->threadId, WM_TOUCH, points.size(), static_cast<LPARAM>(id));
  return true;
}

// Drains the host's events on the calling thread. Each event is translated under the lock, then
// shown to the raw input listener, and then its sent messages are delivered with the lock
// released, before the next event is fetched.
void PumpHostEvents() {
  host::Host& h = host::CurrentHost();
  host::Event event;
  std::vector<MSG> sent;
  while (h.PollEvent(event)) {
    sent.clear();
    TranslateHostEvent(event, sent);
    // Comes after translation, so a listener told of a wheel event already finds it in
    // RawWheelTotal.
    if (IsRawInput(event)) TellRawInputListener(&event);
    const DWORD me = GetCurrentThreadId();
    for (const MSG& msg : sent) {
      DWORD owner = 0;
      {
        std::lock_guard lock(S().mutex);
        const WindowRecord* w = Find(msg.hwnd);
        // The procedure called for an earlier message in this list may have destroyed the window;
        // the remaining messages for it are skipped.
        if (w == nullptr) continue;
        owner = w->threadId;
        // Another thread's window gets the message through its queue.
        if (owner != me) PostLocked(msg.hwnd, owner, msg.message, msg.wParam, msg.lParam);
      }
      if (owner == me) CallProc(msg.hwnd, msg.message, msg.wParam, msg.lParam);
    }
  }
  TellRawInputListener(nullptr);
}

std::string LockFilePathForClass(std::u16string_view className) {
  std::string folder;
  {
    // Every program must build the same path for a class, since one locks the file and the other
    // probes it. Changing the folding, the spelling or the hash breaks FindWindowW between
    // programs that differ in it.
    std::lock_guard lock(S().mutex);
    folder = RuntimeFolder();
  }
  if (folder.empty()) return {};
  // The folded name, spelled in hexadecimal so that no name can reach
  // outside the folder; a long name keeps its first 48 units and a hash.
  const std::u16string folded = Fold(className);
  static const char kHex[] = "0123456789abcdef";
  std::string name = "standin-class-";
  // Each unit becomes four digits, so a class named ab is folded to AB and gives
  // standin-class-00410042.lock. The limit keeps the file name at a length that file systems
  // accept.
  const std::size_t shown = std::min<std::size_t>(folded.size(), 48);
  for (std::size_t i = 0; i < shown; ++i)
    for (int shift = 12; shift >= 0; shift -= 4) name.push_back(kHex[(folded[i] >> shift) & 0xF]);
  if (folded.size() > shown) {
    // Runs over the whole folded name, the first 48 units included, so long names that differ only
    // at the end still get different files.
    std::uint64_t hash = 1469598103934665603ull;
    for (char16_t c : folded) hash = (hash ^ c) * 1099511628211ull;
    name += "-";
    for (int shift = 60; shift >= 0; shift -= 4) name.push_back(kHex[(hash >> shift) & 0xF]);
  }
  return folder + "/" + name + ".lock";
}

void SetLockFolderForTesting(const std::string& folder) {
  // An empty string brings back the usual choice of folder. Locks already held keep their open
  // files in the old one.
  std::lock_guard lock(S().mutex);
  S().lockFolder = folder;
}

// SetMenu's change of the window record: the window rectangle stays, the
// client area gives the menu bar its rows.
bool SetWindowMenu(HWND window, HMENU menu) {
  RECT rect{};
  {
    std::lock_guard lock(S().mutex);
    WindowRecord* w = FindOrFail(window);
    // A child cannot have a menu bar, since its menu argument served as its ID. Only an unknown
    // window sets the last error.
    if (w == nullptr || (w->style & WS_CHILD) != 0) return false;
    w->menu = menu;
    // Passing the unchanged rectangle on is enough: SetWindowRectangle derives the client area
    // again with the new menu state, tells the host and sends WM_SIZE if the height changed.
    rect = w->windowRect;
  }
  SetWindowRectangle(window, rect);
  return true;
}

HMENU WindowMenu(HWND window) {
  std::lock_guard lock(S().mutex);
  WindowRecord* w = Find(window);
  return w != nullptr ? w->menu : nullptr;
}

std::int64_t RawWheelTotal() {
  std::lock_guard lock(Raw().mutex);
  return Raw().wheel;
}

void SetRawInputListener(RawInputListener listener) {
  // Null removes the listener. A call that has already copied the old pointer may still be running
  // when this returns.
  std::lock_guard lock(Raw().mutex);
  Raw().listener = listener;
}

// Drops everything without sending WM_DESTROY or any other message. The counters for handles,
// atoms, touch handles and thread timers keep running, so values held from before do not match new
// objects.
void ResetWindowState() {
  ResetWindowFramebuffers();
  ResetWindowFeatures();
  std::lock_guard lock(S().mutex);
  for (auto& entry : S().windows)
    if (entry.second.host != host::kNoWindow) host::CurrentHost().DestroyWindow(entry.second.host);
  // The descriptors have to be closed before the map is cleared; otherwise the class locks would
  // stay held with nothing left that knows of them.
  for (auto& entry : S().classLocks)
    if (entry.second.fd >= 0) close(entry.second.fd);
  S().classLocks.clear();
  S().timers.clear();
  S().windows.clear();
  S().classes.clear();
  S().queues.clear();
  S().touches.clear();
  S().active = nullptr;
  S().focus = nullptr;
  S().capture = nullptr;
  S().cursor = POINT{};
  S().clip.reset();
  S().currentCursor = nullptr;
  std::memset(S().keys, 0, sizeof S().keys);
  S().screenSaverActive = TRUE;
  S().foregroundLockTimeout = 200000;
  ime::ResetInputMethods();
  ResetEditControls();
}

}  // namespace window

using window::S;

// ---- Classes ---------------------------------------------------------------------------

ATOM WINAPI RegisterClassExW(const WNDCLASSEXW* windowClass) {
  // The size field must match exactly, and the name must be real text: a number in the pointer's
  // place would be read as a string below.
  if (windowClass == nullptr || windowClass->cbSize != sizeof(WNDCLASSEXW) || windowClass->lpszClassName == nullptr ||
      IS_INTRESOURCE(windowClass->lpszClassName)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::lock_guard lock(S().mutex);
  const std::u16string name(windowClass->lpszClassName);
  const std::u16string folded = window::Fold(name);
  // One table serves the whole process, whatever the instance, and names that differ only in
  // letter case collide here.
  if (S().classes.count(folded) != 0) {
    SetLastError(ERROR_CLASS_ALREADY_EXISTS);
    return 0;
  }
  window::ClassRecord record;
  record.name = name;
  record.style = windowClass->style;
  record.proc = windowClass->lpfnWndProc;
  record.instance = windowClass->hInstance;
  record.icon = windowClass->hIcon;
  record.cursor = windowClass->hCursor;
  record.background = windowClass->hbrBackground;
  record.atom = S().nextAtom++;
  S().classes[folded] = record;
  return record.atom;
}

ATOM WINAPI RegisterClassExA(const WNDCLASSEXA* windowClass) {
  // Checked before the conversion, because the name is read as text in the next step.
  if (windowClass == nullptr || windowClass->cbSize != sizeof(WNDCLASSEXA) || windowClass->lpszClassName == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const std::u16string name = core::AnsiToWide(windowClass->lpszClassName);
  // The converted name only has to outlive the call, since RegisterClassExW makes its own copy.
  // The menu name is passed as null: the record has no field for it.
  WNDCLASSEXW wide{sizeof(WNDCLASSEXW),
                   windowClass->style,
                   windowClass->lpfnWndProc,
                   windowClass->cbClsExtra,
                   windowClass->cbWndExtra,
                   windowClass->hInstance,
                   windowClass->hIcon,
                   windowClass->hCursor,
                   windowClass->hbrBackground,
                   nullptr,
                   name.c_str(),
                   windowClass->hIconSm};
  return RegisterClassExW(&wide);
}

ATOM WINAPI RegisterClassW(const WNDCLASSW* windowClass) {
  // Passing null on lets the extended form set the error, so the failure is the same for all four
  // registration procedures.
  if (windowClass == nullptr) return RegisterClassExW(nullptr);
  WNDCLASSEXW wide{sizeof(WNDCLASSEXW),        windowClass->style,
                   windowClass->lpfnWndProc,   windowClass->cbClsExtra,
                   windowClass->cbWndExtra,    windowClass->hInstance,
                   windowClass->hIcon,         windowClass->hCursor,
                   windowClass->hbrBackground, nullptr,
                   windowClass->lpszClassName, nullptr};
  return RegisterClassExW(&wide);
}

ATOM WINAPI RegisterClassA(const WNDCLASSA* windowClass) {
  if (windowClass == nullptr || windowClass->lpszClassName == nullptr) return RegisterClassExW(nullptr);
  // The extended form converts the name.
  WNDCLASSEXA extended{sizeof(WNDCLASSEXA),        windowClass->style,
                       windowClass->lpfnWndProc,   windowClass->cbClsExtra,
                       windowClass->cbWndExtra,    windowClass->hInstance,
                       windowClass->hIcon,         windowClass->hCursor,
                       windowClass->hbrBackground, nullptr,
                       windowClass->lpszClassName, nullptr};
  return RegisterClassExA(&extended);
}

BOOL WINAPI UnregisterClassW(LPCWSTR className, HINSTANCE) {
  if (className == nullptr || IS_INTRESOURCE(className)) {
    SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
    return FALSE;
  }
  std::lock_guard lock(S().mutex);
  const std::u16string folded = window::Fold(className);
  auto it = S().classes.find(folded);
  if (it == S().classes.end()) {
    SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
    return FALSE;
  }
  // A class in use cannot go, because SetClassLongPtrW and the default WM_SETCURSOR handling look
  // it up by name for living windows.
  for (const auto& entry : S().windows) {
    if (window::Fold(entry.second.className) == folded) {
      SetLastError(ERROR_CLASS_HAS_WINDOWS);
      return FALSE;
    }
  }
  S().classes.erase(it);
  return TRUE;
}

BOOL WINAPI UnregisterClassA(LPCSTR className, HINSTANCE instance) {
  if (className == nullptr) return UnregisterClassW(nullptr, instance);
  return UnregisterClassW(core::AnsiToWide(className).c_str(), instance);
}

DWORD WINAPI SetClassLongW(HWND window, int index, LONG newLong) {
  return static_cast<DWORD>(SetClassLongPtrW(window, index, newLong));
}
DWORD WINAPI SetClassLongA(HWND window, int index, LONG newLong) { return SetClassLongW(window, index, newLong); }

// Changes the class and so affects all its windows that use the shared value, the cursor for
// instance. The result is the old value; 0 may also mean failure, which the last error tells apart
// only for an unknown window or index.
ULONG_PTR WINAPI SetClassLongPtrW(HWND window, int index, LONG_PTR newLong) {
  std::lock_guard lock(S().mutex);
  window::WindowRecord* w = window::FindOrFail(window);
  if (w == nullptr) return 0;
  auto it = S().classes.find(window::Fold(w->className));
  if (it == S().classes.end()) return 0;
  window::ClassRecord& c = it->second;
  ULONG_PTR previous = 0;
  switch (index) {
    case GCLP_HICON:
      previous = reinterpret_cast<ULONG_PTR>(c.icon);
      c.icon = reinterpret_cast<HICON>(newLong);
      break;
    case GCLP_HCURSOR:
      previous = reinterpret_cast<ULONG_PTR>(c.cursor);
      c.cursor = reinterpret_cast<HCURSOR>(newLong);
      break;
    case GCLP_HBRBACKGROUND:
      previous = reinterpret_cast<ULONG_PTR>(c.background);
      c.background = reinterpret_cast<HBRUSH>(newLong);
      break;
    case GCL_STYLE:
      previous = c.style;
      c.style = static_cast<UINT>(newLong);
      break;
    default: SetLastError(ERROR_INVALID_INDEX); return 0;
  }
  return previous;
}
ULONG_PTR WINAPI SetClassLongPtrA(HWND window, int index, LONG_PTR newLong) {
  return SetClassLongPtrW(window, index, newLong);
}

// ---- Windows ------------------------------------------------------------------------------

HWND WINAPI CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y, int width,
                            int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param) {
  if (className == nullptr || IS_INTRESOURCE(className)) {
    SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
    return nullptr;
  }
  HWND handle = nullptr;
  {
    // The record is completed and stored under the lock, and the creation messages follow after
    // it. Failures up to the point where the handle is drawn leave no window behind.
    std::lock_guard lock(S().mutex);
    const std::u16string folded = window::Fold(className);
    auto cls = S().classes.find(folded);
    // The system's edit class needs no registration.
    if (cls == S().classes.end() && folded == window::Fold(WC_EDITW)) {
      window::ClassRecord edit;
      edit.name = WC_EDITW;
      edit.proc = window::EditWindowProc;
      edit.atom = S().nextAtom++;
      cls = S().classes.emplace(folded, edit).first;
    }
    if (cls == S().classes.end()) {
      SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
      return nullptr;
    }
    // Only a child needs its parent to exist. An owner given for a top-level window is not stored
    // in the record.
    if ((style & WS_CHILD) != 0 && window::Find(parent) == nullptr) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return nullptr;
    }
    // A default x decides y as well, and a default width decides the height, so the other value of
    // each pair is ignored then.
    if (x == CW_USEDEFAULT) x = y = 0;
    if (width == CW_USEDEFAULT) {
      width = 640;
      height = 480;
    }
    window::WindowRecord w;
    w.handle = reinterpret_cast<HWND>(S().nextHandle);
    S().nextHandle += window::kWindowHandleStep;
    w.className = cls->second.name;
    w.title = windowName != nullptr ? windowName : u"";
    w.proc = cls->second.proc;
    w.style = style;
    w.exStyle = exStyle;
    w.windowRect = RECT{x, y, x + std::max(width, 0), y + std::max(height, 0)};
    w.menu = (style & WS_CHILD) != 0 ? nullptr : menu;
    w.parent = (style & WS_CHILD) != 0 ? parent : nullptr;
    w.id = (style & WS_CHILD) != 0 ? reinterpret_cast<LONG_PTR>(menu) : 0;
    w.instance = instance;
    w.threadId = GetCurrentThreadId();
    // Computed after the styles, the rectangle and the menu are in place, as the client area
    // depends on all three.
    w.clientRect = window::ClientFromWindow(w);
    w.needsPaint = true;
    // Top-level windows, owned ones too, get a window of the host.
    if ((style & WS_CHILD) == 0) {
      window::AcquireClassLock(folded, cls->second.name);
      host::WindowDesc desc;
      desc.title = w.title;
      desc.clientWidth = w.clientRect.right - w.clientRect.left;
      desc.clientHeight = w.clientRect.bottom - w.clientRect.top;
      desc.clientX = w.clientRect.left;
      desc.clientY = w.clientRect.top;
      desc.visible = (style & WS_VISIBLE) != 0;
      desc.resizable = (style & WS_THICKFRAME) != 0;
      // A window with an empty client area lives on as a record alone.
      if (desc.clientWidth > 0 && desc.clientHeight > 0) w.host = host::CurrentHost().CreateWindow(desc);
      // Tells SyncHostFrame what the host already has. hostBordered starts as true, so a window
      // without a border differs from it and the host gets the change right away.
      w.hostResizable = desc.resizable;
      if (w.host != host::kNoWindow) {
        window::SyncHostFrame(w);
        window::SyncHostMouseArea(w);
      }
    }
    handle = w.handle;
    // Stored before the first message, so the procedure can use the handle while it handles
    // WM_NCCREATE.
    S().windows[reinterpret_cast<std::uintptr_t>(handle)] = std::move(w);
  }
  // The position and size are those after the defaults were replaced, while the menu, the parent
  // and the names are the caller's own arguments.
  CREATESTRUCTW create{param,      instance,  menu,   parent, height, width, y, x, static_cast<LONG>(style),
                       windowName, className, exStyle};
  // FALSE from WM_NCCREATE or -1 from WM_CREATE refuses the window. A procedure that answers
  // WM_NCCREATE itself must therefore return TRUE, as DefWindowProcW does. DestroyWindow then
  // undoes the host window and the class lock.
  if (window::CallProc(handle, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&create)) == FALSE ||
      window::CallProc(handle, WM_CREATE, 0, reinterpret_cast<LPARAM>(&create)) == -1) {
    DestroyWindow(handle);
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  RECT client{};
  {
    std::lock_guard lock(S().mutex);
    // Read again because the procedure may have moved or resized the window during WM_CREATE.
    if (window::WindowRecord* w = window::Find(handle)) client = w->clientRect;
  }
  window::CallProc(handle, WM_SIZE, SIZE_RESTORED,
                   window::MakeLParam(client.right - client.left, client.bottom - client.top));
  window::CallProc(handle, WM_MOVE, 0, window::MakeLParam(client.left, client.top));
  if ((style & WS_VISIBLE) != 0 && (style & WS_CHILD) == 0) {
    // The record starts as not maximised even when the style says so, which lets ShowWindow do the
    // actual work of enlarging it.
    if ((style & WS_MAXIMIZE) != 0) ShowWindow(handle, SW_SHOWMAXIMIZED);
    window::Activate(handle);
  }
  return handle;
}

HWND WINAPI CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y, int width,
                            int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param) {
  if (className == nullptr) {
    SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
    return nullptr;
  }
  const std::u16string cls = core::AnsiToWide(className);
  const std::u16string title = windowName != nullptr ? core::AnsiToWide(windowName) : std::u16string();
  // A missing title stays null instead of becoming an empty string, so WM_CREATE sees what the
  // caller passed.
  return CreateWindowExW(exStyle, cls.c_str(), windowName != nullptr ? title.c_str() : nullptr, style, x, y, width,
                         height, parent, menu, instance, param);
}

BOOL WINAPI DestroyWindow(HWND window) {
  {
    std::lock_guard lock(S().mutex);
    if (window::Find(window) == nullptr) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return FALSE;
    }
  }
  bool wasActive = false;
  {
    std::lock_guard lock(S().mutex);
    wasActive = S().active == window;
  }
  // Done while the record still exists, so the window hears that it loses activation and focus
  // before WM_DESTROY.
  if (wasActive) window::Activate(nullptr);
  window::CallProc(window, WM_DESTROY, 0, 0);
  // The children go with their parent, after its WM_DESTROY.
  std::vector<HWND> children;
  {
    std::lock_guard lock(S().mutex);
    children = window::ChildrenLocked(window);
  }
  // Each child goes through the same steps, with its own children first in turn. The list was
  // copied, so records may vanish while it is walked.
  for (HWND child : children) DestroyWindow(child);
  window::CallProc(window, WM_NCDESTROY, 0, 0);
  std::lock_guard lock(S().mutex);
  // Looked up again, as a procedure may have called DestroyWindow for this window while handling a
  // message. The inner call has then done the cleanup, and repeating it would release the class
  // lock twice.
  window::WindowRecord* w = window::Find(window);
  if (w == nullptr) return TRUE;
  if (S().focus == window) S().focus = nullptr;
  if (S().capture == window) S().capture = nullptr;
  if (w->host != host::kNoWindow) host::CurrentHost().DestroyWindow(w->host);
  // Only top-level windows took part in the class lock when they were made, so only they give it
  // back.
  if ((w->style & WS_CHILD) == 0) window::ReleaseClassLock(window::Fold(w->className));
  // Messages still queued for the window are dropped with it.
  for (auto& queue : S().queues) {
    auto& messages = queue.second.messages;
    messages.erase(std::remove_if(messages.begin(), messages.end(), [&](const MSG& m) { return m.hwnd == window; }),
                   messages.end());
  }
  // So are its timers: a timer procedure must not run for a window that is gone.
  std::erase_if(S().timers, [&](const window::TimerRecord& t) { return t.window == window; });
  S().windows.erase(reinterpret_cast<std::uintptr_t>(window));
  return TRUE;
}

BOOL WINAPI IsWindow(HWND window) {
  // Another program's window exists, but there is no record of it. Callers that go on to use a
  // record or a procedure rule this handle out separately.
  if (window == window::kForeignWindow) return TRUE;
  std::lock_guard lock(S().mutex);
  return window::Find(window) != nullptr ? TRUE : FALSE;
}

BOOL WINAPI ShowWindow(HWND window, int command) {
  // The lock covers the choice of what to do and the change of the record; these flags carry the
  // outcome to the messages, which are sent after unlocking.
  bool wasVisible = false;
  bool activate = false;
  bool minimize = false;
  bool maximize = false;
  bool restore = false;
  bool unminimize = false;
  bool wasMaximized = false;
  RECT maximizedRect{};
  RECT client{};
  {
    std::lock_guard lock(S().mutex);
    window::WindowRecord* w = window::FindOrFail(window);
    if (w == nullptr) return FALSE;
    wasVisible = (w->style & WS_VISIBLE) != 0;
    wasMaximized = w->maximized;
    const bool show = command != SW_HIDE;
    if (show) {
      w->style |= WS_VISIBLE;
    } else {
      w->style &= ~WS_VISIBLE;
    }
    // The host hears only of a real change in visibility. The command still takes effect below
    // when the window was visible already.
    if (w->host != host::kNoWindow && show != wasVisible) host::CurrentHost().ShowWindow(w->host, show);
    switch (command) {
      case SW_MINIMIZE:
      case SW_SHOWMINIMIZED:
      case SW_SHOWMINNOACTIVE:
      case SW_FORCEMINIMIZE: minimize = !w->minimized; break;
      case SW_SHOWMAXIMIZED:
        // A window that is already maximised is not enlarged again, which would overwrite
        // restoreRect with the maximised rectangle.
        maximize = !w->maximized;
        unminimize = w->minimized;
        activate = true;
        break;
      case SW_RESTORE:
        // A minimised window comes back in the state it was minimised from
        // (maximised again when it was); only a window that is maximised
        // and showing leaves its maximised state.
        unminimize = w->minimized;
        restore = !w->minimized && w->maximized;
        activate = true;
        break;
      case SW_SHOWNORMAL:
      case SW_SHOWDEFAULT:
        unminimize = w->minimized;
        activate = (w->style & WS_CHILD) == 0;
        break;
      case SW_SHOW: activate = (w->style & WS_CHILD) == 0; break;
      default: break;
    }
    if (maximize) {
      // The client area fills the display that holds the window's centre.
      const auto displays = window::Displays();
      // Taken from the first display the host lists, or from an assumed 640 by 480 when there is
      // none.
      const host::DisplayInfo d = displays.empty() ? host::DisplayInfo{0, 0, 640, 480} : displays.front();
      // The frame is pushed outside the display. At 1920 by 1080 with a sizing frame and a
      // caption, the window runs from (-8, -31) to (1928, 1088) and its client area covers the
      // display exactly.
      const RECT insets = window::FrameInsets(w->style, w->exStyle, w->menu != nullptr);
      w->restoreRect = w->windowRect;
      maximizedRect =
          RECT{d.x - insets.left, d.y - insets.top, d.x + d.width + insets.right, d.y + d.height + insets.bottom};
      w->maximized = true;
      w->style |= WS_MAXIMIZE;
    }
    if (minimize) w->minimized = true;
    if (unminimize) {
      w->minimized = false;
      client = w->clientRect;
    }
    if (restore) {
      // Cleared before SetWindowRectangle runs, so its WM_SIZE says SIZE_RESTORED. The variable
      // named for the maximised rectangle carries the old one from here on.
      w->maximized = false;
      w->style &= ~WS_MAXIMIZE;
      maximizedRect = w->restoreRect;
    }
  }
  if (minimize) {
    window::CallProc(window, WM_SIZE, SIZE_MINIMIZED, 0);
    bool isActive = false;
    {
      std::lock_guard lock(S().mutex);
      isActive = S().active == window;
    }
    // A minimised window does not stay active, and no other window is chosen in its place.
    if (isActive) window::Activate(nullptr);
  }
  // Coming back from the task bar the window tells its procedure its size
  // again, as the system does: the state it shows, and the client size.
  // A maximise that follows comes after, as a size change of its own.
  if (unminimize)
    window::CallProc(window, WM_SIZE, wasMaximized ? SIZE_MAXIMIZED : SIZE_RESTORED,
                     window::MakeLParam(client.right - client.left, client.bottom - client.top));
  // The rectangle may be empty on a restore: a window maximised through a host event never had
  // restoreRect filled in, so there is nothing to go back to and the size is left alone.
  if (maximize || (restore && maximizedRect.right != maximizedRect.left))
    window::SetWindowRectangle(window, maximizedRect);
  if (activate) window::Activate(window);
  // The result tells whether the window was visible before the call, not whether the call
  // succeeded.
  return wasVisible ? TRUE : FALSE;
}

BOOL WINAPI UpdateWindow(HWND window) {
  bool paint = false;
  {
    std::lock_guard lock(S().mutex);
    window::WindowRecord* w = window::FindOrFail(window);
    if (w == nullptr) return FALSE;
    // A hidden window is not painted now; its request stays set. WM_PAINT goes straight to the
    // procedure, ahead of anything in the queue.
    paint = w->needsPaint && (w->style & WS_VISIBLE) != 0;
  }
  if (paint) window::CallProc(window, WM_PAINT, 0, 0);
  // Children paint after their parent, over what it drew.
  std::vector<HWND> children;
  {
    std::lock_guard lock(S().mutex);
    children = window::ChildrenLocked(window);
  }
  // Children are visited even when the parent itself needed no painting, as each has its own
  // request.
  for (HWND child : children) UpdateWindow(child);
  return TRUE;
}

BOOL WINAPI BringWindowToTop(HWND window) {
  // No stacking order is kept, so an existing window needs nothing done.
  if (!IsWindow(window)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  return TRUE;
}

BOOL WINAPI SetForegroundWindow(HWND window) {
  // Another program's window is refused, since there is no record to activate.
  if (!IsWindow(window) || window == window::kForeignWindow) return FALSE;
  window::Activate(window);
  return TRUE;
}

HWND WINAPI SetActiveWindow(HWND window) {
  HWND previous = nullptr;
  {
    std::lock_guard lock(S().mutex);
    previous = S().active;
    if (window != nullptr && window::Find(window) == nullptr) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return nullptr;
    }
  }
  window::Activate(window);
  return previous;
}

HWND WINAPI GetForegroundWindow() {
  std::lock_guard lock(S().mutex);
  return S().active;
}

// GetDC takes null as the first display, so a caller that asks for the desktop's device context
// through this result still gets one.
HWND WINAPI GetDesktopWindow() { return nullptr; }

DWORD WINAPI GetWindowThreadProcessId(HWND window, LPDWORD processId) {
  std::lock_guard lock(S().mutex);
  const window::WindowRecord* w = window::FindOrFail(window);
  if (w == nullptr) return 0;
  // Every window with a record belongs to this process, so the answer does not depend on which
  // window it is.
  if (processId != nullptr) *processId = static_cast<DWORD>(getpid());
  return w->threadId;
}

HWND WINAPI FindWindowW(LPCWSTR className, LPCWSTR windowName) {
  const bool byClass = className != nullptr && !IS_INTRESOURCE(className);
  {
    std::lock_guard lock(S().mutex);
    const std::u16string folded = byClass ? window::Fold(className) : std::u16string();
    for (const auto& entry : S().windows) {
      const window::WindowRecord& w = entry.second;
      // Children are not found by this search. When several top-level windows match, the one made
      // first is returned.
      if ((w.style & WS_CHILD) != 0) continue;
      if (byClass && window::Fold(w.className) != folded) continue;
      if (windowName != nullptr && w.title != windowName) continue;
      return w.handle;
    }
  }
  // A window of that class in another program shows through its lock file.
  if (byClass && windowName == nullptr && window::ClassHeldElsewhere(className)) return window::kForeignWindow;
  SetLastError(ERROR_FILE_NOT_FOUND);
  return nullptr;
}

HWND WINAPI FindWindowA(LPCSTR className, LPCSTR windowName) {
  const std::u16string cls = className != nullptr ? core::AnsiToWide(className) : std::u16string();
  const std::u16string title = windowName != nullptr ? core::AnsiToWide(windowName) : std::u16string();
  return FindWindowW(className != nullptr ? cls.c_str() : nullptr, windowName != nullptr ? title.c_str() : nullptr);
}

BOOL WINAPI MoveWindow(HWND window, int x, int y, int width, int height, BOOL) {
  // IsWindow says yes to another program's window, so that handle needs its own test before a
  // record is used.
  if (!IsWindow(window) || window == window::kForeignWindow) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  window::SetWindowRectangle(window, RECT{x, y, x + std::max(width, 0), y + std::max(height, 0)});
  return TRUE;
}

BOOL WINAPI SetWindowPos(HWND window, HWND insertAfter, int x, int y, int cx, int cy, UINT flags) {
  RECT rect{};
  bool show = false;
  bool hide = false;
  {
    std::lock_guard lock(S().mutex);
    window::WindowRecord* w = window::FindOrFail(window);
    if (w == nullptr) return FALSE;
    rect = w->windowRect;
    // Moving keeps the size, and sizing works from the corner as already moved. From (0, 0, 100,
    // 50), moving to (10, 20) with size 200 by 80 gives (10, 20, 210, 100).
    if ((flags & SWP_NOMOVE) == 0) {
      const int width = rect.right - rect.left;
      const int height = rect.bottom - rect.top;
      rect = RECT{x, y, x + width, y + height};
    }
    if ((flags & SWP_NOSIZE) == 0) {
      rect.right = rect.left + std::max(cx, 0);
      rect.bottom = rect.top + std::max(cy, 0);
    }
    if ((flags & SWP_NOZORDER) == 0) {
      // The bit is more than a record of the order: SyncHostFrame reads it when it decides whether
      // the window is shown full-screen.
      if (insertAfter == HWND_TOPMOST) w->exStyle |= WS_EX_TOPMOST;
      if (insertAfter == HWND_NOTOPMOST) w->exStyle &= ~WS_EX_TOPMOST;
    }
    show = (flags & SWP_SHOWWINDOW) != 0;
    hide = (flags & SWP_HIDEWINDOW) != 0;
    if ((flags & SWP_FRAMECHANGED) != 0) {
      // The styles may have changed: the client area follows the new frame.
      const RECT before = w->clientRect;
      w->clientRect = window::ClientFromWindow(*w);
      window::SyncHost(*w, before.left != w->clientRect.left || before.top != w->clientRect.top,
                       before.right - before.left != w->clientRect.right - w->clientRect.left ||
                           before.bottom - before.top != w->clientRect.bottom - w->clientRect.top);
    }
  }
  window::SetWindowRectangle(window, rect);
  // Showing comes after placing, so the window appears where it belongs. SW_SHOWNA makes it
  // visible without activating it.
  if (show) ShowWindow(window, (flags & SWP_NOACTIVATE) != 0 ? SW_SHOWNA : SW_SHOW);
  if (hide) ShowWindow(window, SW_HIDE);
  return TRUE;
}

BOOL WINAPI GetClientRect(HWND window, LPRECT rect) {
  std::lock_guard lock(S().mutex);
  const window::WindowRecord* w = window::Find(window);
  if (w == nullptr || rect == nullptr) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  *rect = RECT{0, 0, w->clientRect.right - w->clientRect.left, w->clientRect.bottom - w->clientRect.top};
  return TRUE;
}

BOOL WINAPI GetWindowRect(HWND window, LPRECT rect) {
  std::lock_guard lock(S().mutex);
  const window::WindowRecord* w = window::Find(window);
  if (w == nullptr || rect == nullptr) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  *rect = w->windowRect;
  return TRUE;
}

BOOL WINAPI AdjustWindowRectEx(LPRECT rect, DWORD style, BOOL menu, DWORD exStyle) {
  if (rect == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // The inverse of ClientFromWindow. A wanted client area of 640 by 480 with a sizing frame and a
  // caption becomes (-8, -31, 648, 488), and a window made in that size gets the client area asked
  // for.
  const RECT insets = window::FrameInsets(style, exStyle, menu != FALSE);
  rect->left -= insets.left;
  rect->top -= insets.top;
  rect->right += insets.right;
  rect->bottom += insets.bottom;
  return TRUE;
}

BOOL WINAPI ClientToScreen(HWND window, LPPOINT point) {
  std::lock_guard lock(S().mutex);
  const window::WindowRecord* top = window::Find(window::TopLevelLocked(window));
  if (top == nullptr || point == nullptr) return FALSE;
  // Only the top-level window's rectangle is in screen coordinates, so the child's offset within
  // it is added. With the top-level client area at (100, 100) and the child at (10, 20), the point
  // (1, 1) becomes (111, 121).
  const POINT origin = window::OriginInTopLevelLocked(window);
  point->x += top->clientRect.left + origin.x;
  point->y += top->clientRect.top + origin.y;
  return TRUE;
}

BOOL WINAPI ScreenToClient(HWND window, LPPOINT point) {
  std::lock_guard lock(S().mutex);
  const window::WindowRecord* top = window::Find(window::TopLevelLocked(window));
  if (top == nullptr || point == nullptr) return FALSE;
  const POINT origin = window::OriginInTopLevelLocked(window);
  // Subtracts what ClientToScreen adds, so the two undo each other while the window stays where it
  // is.
  point->x -= top->clientRect.left + origin.x;
  point->y -= top->clientRect.top + origin.y;
  return TRUE;
}

// ---- Child windows, focus, capture and scroll bars ---------------------------------------

HWND WINAPI GetParent(HWND window) {
  std::lock_guard lock(S().mutex);
  const window::WindowRecord* w = window::FindOrFail(window);
  // Null for a top-level window, also for one made with an owner, because the owner is not kept.
  return w != nullptr ? w->parent : nullptr;
}

BOOL WINAPI IsChild(HWND parent, HWND window) {
  std::lock_guard lock(S().mutex);
  return window::IsDescendantLocked(parent, window) ? TRUE : FALSE;
}

HWND WINAPI GetDlgItem(HWND dialog, int id) {
  std::lock_guard lock(S().mutex);
  // Looks at direct children only. When IDs repeat, the child made first is found.
  for (HWND child : window::ChildrenLocked(dialog))
    if (window::Find(child)->id == id) return child;
  SetLastError(ERROR_CONTROL_ID_NOT_FOUND);
  return nullptr;
}

// A child takes the focus within its top-level window, which is activated
// first when it is not the active one.
HWND WINAPI SetFocus(HWND window) {
  HWND previous = nullptr;
  HWND top = nullptr;
  {
    std::lock_guard lock(S().mutex);
    previous = S().focus;
    if (window != nullptr && window::Find(window) == nullptr) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return nullptr;
    }
    // Setting the focus where it already is sends no messages.
    if (window == previous) return previous;
    top = window::TopLevelLocked(window);
  }
  if (window == nullptr) {
    {
      std::lock_guard lock(S().mutex);
      S().focus = nullptr;
    }
    if (previous != nullptr) window::CallProc(previous, WM_KILLFOCUS, 0, 0);
    return previous;
  }
  bool active = false;
  {
    std::lock_guard lock(S().mutex);
    active = S().active == top;
  }
  if (!active) window::Activate(top);
  {
    std::lock_guard lock(S().mutex);
    // Read again, since activation has moved the focus to the top-level window or to another
    // child. The window may also have been destroyed by a procedure meanwhile, hence the second
    // lookup below.
    previous = S().focus;
    if (previous == window || window::Find(window) == nullptr) return previous;
    // Set before both messages, so GetFocus already gives the new window to a procedure that
    // handles WM_KILLFOCUS.
    S().focus = window;
  }
  if (previous != nullptr) window::CallProc(previous, WM_KILLFOCUS, reinterpret_cast<WPARAM>(window), 0);
  window::CallProc(window, WM_SETFOCUS, reinterpret_cast<WPARAM>(previous), 0);
  return previous;
}

HWND WINAPI GetFocus() {
  std::lock_guard lock(S().mutex);
  return S().focus;
}

HWND WINAPI SetCapture(HWND window) {
  std::lock_guard lock(S().mutex);
  const HWND previous = S().capture;
  // An unknown or null handle leaves the capture as it is; ReleaseCapture is the call that ends
  // it.
  if (window::Find(window) != nullptr) S().capture = window;
  return previous;
}

BOOL WINAPI ReleaseCapture() {
  std::lock_guard lock(S().mutex);
  S().capture = nullptr;
  return TRUE;
}

HWND WINAPI GetCapture() {
  std::lock_guard lock(S().mutex);
  return S().capture;
}

SHORT WINAPI GetKeyState(int virtualKey) {
  std::lock_guard lock(S().mutex);
  return static_cast<SHORT>(window::KeyDown(static_cast<std::uint8_t>(virtualKey)) ? 0x8000 : 0);
}

namespace {

SCROLLINFO* ScrollBarLocked(HWND window, int bar) {
  window::WindowRecord* w = window::FindOrFail(window);
  // The bar number is the index into a two-element array, so anything but SB_HORZ and SB_VERT must
  // be turned away here. The pointer is valid while the caller holds the lock.
  if (w == nullptr || (bar != SB_HORZ && bar != SB_VERT)) return nullptr;
  return &w->scroll[bar];
}

// The position kept within the range less the page (a page of 0 counts as 1).
void ClampScrollPosition(SCROLLINFO& bar) {
  // The last position shows the final full page: for a range of 0 to 99 and a page of 10 it is 90.
  // A page larger than the range would put it below the minimum; the outer max then pins it there
  // and keeps the bounds for std::clamp in order.
  const int last = std::max(bar.nMin, bar.nMax - std::max(static_cast<int>(bar.nPage), 1) + 1);
  bar.nPos = std::clamp(bar.nPos, bar.nMin, last);
  bar.nTrackPos = std::clamp(bar.nTrackPos, bar.nMin, last);
}

}  // namespace

int WINAPI SetScrollInfo(HWND window, int bar, LPCSCROLLINFO info, BOOL) {
  std::lock_guard lock(S().mutex);
  SCROLLINFO* state = ScrollBarLocked(window, bar);
  if (state == nullptr || info == nullptr) return 0;
  // The order matters: the page is limited by the new range, and the position is clamped last,
  // against both. Fields outside the mask keep their stored values.
  if ((info->fMask & SIF_RANGE) != 0) {
    state->nMin = info->nMin;
    // A maximum below the minimum is raised to it, leaving a range of one position.
    state->nMax = std::max(info->nMin, info->nMax);
  }
  if ((info->fMask & SIF_PAGE) != 0)
    state->nPage = std::min<UINT>(info->nPage, static_cast<UINT>(state->nMax - state->nMin + 1));
  if ((info->fMask & SIF_POS) != 0) state->nPos = info->nPos;
  if ((info->fMask & SIF_TRACKPOS) != 0) state->nTrackPos = info->nTrackPos;
  ClampScrollPosition(*state);
  return state->nPos;
}

BOOL WINAPI GetScrollInfo(HWND window, int bar, LPSCROLLINFO info) {
  std::lock_guard lock(S().mutex);
  const SCROLLINFO* state = ScrollBarLocked(window, bar);
  if (state == nullptr || info == nullptr || (info->fMask & SIF_ALL) == 0) return FALSE;
  // Only the fields named in the mask are written, so the rest of the caller's structure stays as
  // it was.
  if ((info->fMask & SIF_RANGE) != 0) {
    info->nMin = state->nMin;
    info->nMax = state->nMax;
  }
  if ((info->fMask & SIF_PAGE) != 0) info->nPage = state->nPage;
  if ((info->fMask & SIF_POS) != 0) info->nPos = state->nPos;
  if ((info->fMask & SIF_TRACKPOS) != 0) info->nTrackPos = state->nTrackPos;
  return TRUE;
}

int WINAPI GetScrollPos(HWND window, int bar) {
  std::lock_guard lock(S().mutex);
  const SCROLLINFO* state = ScrollBarLocked(window, bar);
  return state != nullptr ? state->nPos : 0;
}

int WINAPI SetScrollPos(HWND window, int bar, int position, BOOL) {
  std::lock_guard lock(S().mutex);
  SCROLLINFO* state = ScrollBarLocked(window, bar);
  if (state == nullptr) return 0;
  const int previous = state->nPos;
  state->nPos = position;
  // The stored position may differ from the one asked for; GetScrollPos tells where it ended up.
  ClampScrollPosition(*state);
  return previous;
}

// Changes the record and nothing else. New styles reach the client area and the host frame when
// the caller follows with SetWindowPos and SWP_FRAMECHANGED.
LONG_PTR WINAPI SetWindowLongPtrW(HWND window, int index, LONG_PTR newLong) {
  std::lock_guard lock(S().mutex);
  window::WindowRecord* w = window::FindOrFail(window);
  if (w == nullptr) return 0;
  LONG_PTR previous = 0;
  switch (index) {
    case GWL_STYLE:
      previous = static_cast<LONG>(w->style);
      // The visible bit follows ShowWindow, as the host window does.
      w->style = (static_cast<DWORD>(newLong) & ~WS_VISIBLE) | (w->style & WS_VISIBLE);
      break;
    case GWL_EXSTYLE:
      previous = static_cast<LONG>(w->exStyle);
      w->exStyle = static_cast<DWORD>(newLong);
      break;
    case GWLP_WNDPROC:
      previous = reinterpret_cast<LONG_PTR>(w->proc);
      // Takes effect with the next message, as CallProc reads the pointer for each call. The old
      // procedure is returned so that the new one can pass messages on to it.
      w->proc = reinterpret_cast<WNDPROC>(newLong);
      break;
    case GWLP_USERDATA:
      previous = w->userData;
      w->userData = newLong;
      break;
    case GWLP_ID:
      previous = w->id;
      w->id = newLong;
      break;
    default: SetLastError(ERROR_INVALID_INDEX); return 0;
  }
  return previous;
}
LONG_PTR WINAPI SetWindowLongPtrA(HWND window, int index, LONG_PTR newLong) {
  return SetWindowLongPtrW(window, index, newLong);
}
LONG WINAPI SetWindowLongW(HWND window, int index, LONG newLong) {
  return static_cast<LONG>(SetWindowLongPtrW(window, index, newLong));
}
LONG WINAPI SetWindowLongA(HWND window, int index, LONG newLong) { return SetWindowLongW(window, index, newLong); }

LONG_PTR WINAPI GetWindowLongPtrW(HWND window, int index) {
  std::lock_guard lock(S().mutex);
  const window::WindowRecord* w = window::FindOrFail(window);
  if (w == nullptr) return 0;
  switch (index) {
    case GWL_STYLE: return static_cast<LONG>(w->style);
    case GWL_EXSTYLE: return static_cast<LONG>(w->exStyle);
    case GWLP_WNDPROC: return reinterpret_cast<LONG_PTR>(w->proc);
    case GWLP_USERDATA: return w->userData;
    case GWLP_ID: return w->id;
    // Can be read but not set: SetWindowLongPtrW treats this index as invalid.
    case GWLP_HINSTANCE: return reinterpret_cast<LONG_PTR>(w->instance);
    default: SetLastError(ERROR_INVALID_INDEX); return 0;
  }
}
LONG_PTR WINAPI GetWindowLongPtrA(HWND window, int index) { return GetWindowLongPtrW(window, index); }
LONG WINAPI GetWindowLongW(HWND window, int index) { return static_cast<LONG>(GetWindowLongPtrW(window, index)); }
LONG WINAPI GetWindowLongA(HWND window, int index) { return GetWindowLongW(window, index); }

BOOL WINAPI SetWindowTextW(HWND window, LPCWSTR text) {
  std::lock_guard lock(S().mutex);
  window::WindowRecord* w = window::FindOrFail(window);
  if (w == nullptr) return FALSE;
  // Null counts as an empty title.
  w->title = text != nullptr ? text : u"";
  if (w->host != host::kNoWindow) host::CurrentHost().SetWindowTitle(w->host, w->title);
  return TRUE;
}
int WINAPI GetWindowTextLengthW(HWND window) {
  std::lock_guard lock(S().mutex);
  const window::WindowRecord* w = window::Find(window);
  // In UTF-16 units, without the terminating zero, so GetWindowTextW needs a buffer one larger.
  return w != nullptr ? static_cast<int>(w->title.size()) : 0;
}

// Copies at most `room` - 1 units and the terminating zero; the result is
// the number of units copied.
int WINAPI GetWindowTextW(HWND window, LPWSTR text, int room) {
  if (text == nullptr || room <= 0) return 0;
  std::lock_guard lock(S().mutex);
  const window::WindowRecord* w = window::Find(window);
  // An unknown window gives a length of 0. The loop then does not touch the missing record, and
  // the caller still gets an empty, terminated string.
  const std::size_t n = w != nullptr ? std::min(w->title.size(), static_cast<std::size_t>(room - 1)) : 0;
  for (std::size_t i = 0; i < n; ++i) text[i] = w->title[i];
  text[n] = 0;
  return static_cast<int>(n);
}

BOOL WINAPI SetWindowTextA(HWND window, LPCSTR text) {
  const std::u16string wide = text != nullptr ? core::AnsiToWide(text) : std::u16string();
  return SetWindowTextW(window, wide.c_str());
}

// ---- Messages -------------------------------------------------------------------------------

BOOL WINAPI PostMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  std::lock_guard lock(S().mutex);
  // A null window means a message for the calling thread itself. A window's message goes to the
  // thread that made it, whoever posts.
  DWORD thread = GetCurrentThreadId();
  if (window != nullptr) {
    const window::WindowRecord* w = window::FindOrFail(window);
    if (w == nullptr) return FALSE;
    thread = w->threadId;
  }
  window::PostLocked(window, thread, message, wParam, lParam);
  return TRUE;
}
BOOL WINAPI PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return PostMessageW(window, message, wParam, lParam);
}

BOOL WINAPI PostThreadMessageW(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam) {
  std::lock_guard lock(S().mutex);
  // There is no check that the thread exists: its queue is made on the spot and the call succeeds.
  window::PostLocked(nullptr, threadId, message, wParam, lParam);
  return TRUE;
}
BOOL WINAPI PostThreadMessageA(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam) {
  return PostThreadMessageW(threadId, message, wParam, lParam);
}

void WINAPI PostQuitMessage(int exitCode) {
  std::lock_guard lock(S().mutex);
  window::ThreadQueue& queue = window::QueueOf(GetCurrentThreadId());
  // A second call before WM_QUIT is taken replaces the exit code and does not add another quit.
  queue.quit = true;
  queue.quitCode = exitCode;
}

UINT_PTR WINAPI SetTimer(HWND window, UINT_PTR timerId, UINT elapse, TIMERPROC timerFunc) {
  std::lock_guard lock(S().mutex);
  DWORD thread = GetCurrentThreadId();
  if (window != nullptr) {
    const window::WindowRecord* w = window::FindOrFail(window);
    if (w == nullptr) return 0;
    thread = w->threadId;
  } else {
    // Without a window the caller's ID is ignored and a fresh number used, so separate calls give
    // separate timers. The result is needed to stop the timer.
    timerId = S().nextThreadTimer++;
  }
  // Periods below 10 ms are raised to 10 ms, as the system does.
  const UINT period = elapse < 10 ? 10 : elapse;
  const std::uint64_t due = host::GetClock().NowNanoseconds() + std::uint64_t{period} * 1'000'000;
  // The same window and ID restart the existing timer with the new period and procedure, so
  // repeated calls do not pile up timers.
  for (window::TimerRecord& t : S().timers) {
    if (t.window == window && t.id == timerId) {
      t = window::TimerRecord{window, timerId, period, timerFunc, thread, due};
      // Success must not look like failure, which is 0. The timer is still stored under ID 0, and
      // WM_TIMER and KillTimer use that ID.
      return timerId == 0 ? 1 : timerId;
    }
  }
  S().timers.push_back(window::TimerRecord{window, timerId, period, timerFunc, thread, due});
  return timerId == 0 ? 1 : timerId;
}

BOOL WINAPI KillTimer(HWND window, UINT_PTR timerId) {
  std::lock_guard lock(S().mutex);
  auto& timers = S().timers;
  for (auto it = timers.begin(); it != timers.end(); ++it) {
    if (it->window == window && it->id == timerId) {
      // No WM_TIMER can be left over in the queue, because PeekCore makes those messages from the
      // timer list when asked.
      timers.erase(it);
      return TRUE;
    }
  }
  SetLastError(ERROR_INVALID_PARAMETER);
  return FALSE;
}

BOOL WINAPI PeekMessageW(LPMSG msg, HWND window, UINT filterMin, UINT filterMax, UINT removeMsg) {
  return window::PeekCore(msg, window, filterMin, filterMax, removeMsg) ? TRUE : FALSE;
}
BOOL WINAPI PeekMessageA(LPMSG msg, HWND window, UINT filterMin, UINT filterMax, UINT removeMsg) {
  return PeekMessageW(msg, window, filterMin, filterMax, removeMsg);
}

BOOL WINAPI GetMessageW(LPMSG msg, HWND window, UINT filterMin, UINT filterMax) {
  if (msg == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return -1;
  }
  while (!window::PeekCore(msg, window, filterMin, filterMax, PM_REMOVE)) host::GetClock().SleepNanoseconds(1'000'000);
  // FALSE for WM_QUIT is what ends the usual message loop. Until a message matches, the loop above
  // polls and sleeps 1 ms between attempts.
  return msg->message == WM_QUIT ? FALSE : TRUE;
}
BOOL WINAPI GetMessageA(LPMSG msg, HWND window, UINT filterMin, UINT filterMax) {
  return GetMessageW(msg, window, filterMin, filterMax);
}

LRESULT WINAPI SendMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (!IsWindow(window) || window == window::kForeignWindow) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  // Runs the procedure here and now, past the queue, and returns its answer.
  return window::CallProc(window, message, wParam, lParam);
}
LRESULT WINAPI SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return SendMessageW(window, message, wParam, lParam);
}

LRESULT WINAPI DispatchMessageW(const MSG* msg) {
  // A timer with a procedure calls it in place of the window's.
  if (msg != nullptr && msg->message == WM_TIMER && msg->lParam != 0) {
    {
      host::ScopedTimerRepaint repaint;
      reinterpret_cast<TIMERPROC>(msg->lParam)(msg->hwnd, WM_TIMER, msg->wParam, msg->time);
    }
    // The next period starts when the procedure returns: a procedure slower
    // than its period must not keep the queue from ever running dry.
    std::lock_guard lock(S().mutex);
    const std::uint64_t now = host::GetClock().NowNanoseconds();
    // The timer is looked up afresh, because its procedure may have killed it or set another
    // period. This due time replaces the one PeekCore set when the message was taken.
    for (window::TimerRecord& t : S().timers) {
      if (t.window == msg->hwnd && t.id == msg->wParam) t.dueNanoseconds = now + std::uint64_t{t.period} * 1'000'000;
    }
    return 0;
  }
  // Messages posted to a thread have no window and thus no procedure; the thread must look at them
  // before dispatching.
  if (msg == nullptr || msg->hwnd == nullptr) return 0;
  return window::CallProc(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}
LRESULT WINAPI DispatchMessageA(const MSG* msg) { return DispatchMessageW(msg); }

BOOL WINAPI TranslateMessage(const MSG* msg) {
  if (msg == nullptr || (msg->message != WM_KEYDOWN && msg->message != WM_SYSKEYDOWN)) return FALSE;
  // Printable characters arrive as text from the host; the keys whose
  // characters are control codes get them here.
  std::lock_guard lock(S().mutex);
  const auto vk = static_cast<std::uint8_t>(msg->wParam);
  WPARAM character = 0;
  // Control together with Alt does not count, as that combination types characters on layouts with
  // AltGr.
  const bool control = window::KeyDown(0x11) && !window::KeyDown(0x12);
  if (vk == 0x08 || vk == 0x09 || vk == 0x1B) {
    character = vk;
  } else if (vk == 0x0D) {
    // Enter gives a carriage return, and Control with Enter a line feed.
    character = control ? 0x0A : 0x0D;
  } else if (control && vk >= 'A' && vk <= 'Z') {
    // Control with a letter gives the codes 1 to 26: Control+C is 3.
    character = static_cast<WPARAM>(vk - 'A' + 1);
  }
  if (character == 0) return FALSE;
  const window::WindowRecord* w = window::Find(msg->hwnd);
  const DWORD thread = w != nullptr ? w->threadId : GetCurrentThreadId();
  // Put at the front of the queue, so that the character is read right after its key press and
  // before keys that were already waiting.
  window::PostLocked(msg->hwnd, thread, msg->message == WM_SYSKEYDOWN ? WM_SYSCHAR : WM_CHAR, character,
                     msg->lParam & 0xFFFFFFFF, true);
  return TRUE;
}

LRESULT WINAPI DefWindowProcW(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    // CreateWindowExW takes FALSE from WM_NCCREATE as a refusal, so this answer is what lets
    // windows with default handling come into being.
    case WM_NCCREATE:
    case WM_NCACTIVATE: return TRUE;
    case WM_CLOSE: DestroyWindow(window); return 0;
    case WM_PAINT: {
      // An empty paint cycle clears the window's request. Without it PeekCore would offer WM_PAINT
      // again and again.
      PAINTSTRUCT paint;
      BeginPaint(window, &paint);
      EndPaint(window, &paint);
      return 0;
    }
    case WM_SYSCOMMAND:
      // The low four bits of the command are not part of its number and are masked off before
      // comparing.
      switch (wParam & 0xFFF0) {
        case SC_CLOSE: SendMessageW(window, WM_CLOSE, 0, 0); break;
        case SC_MINIMIZE: ShowWindow(window, SW_MINIMIZE); break;
        case SC_MAXIMIZE: ShowWindow(window, SW_SHOWMAXIMIZED); break;
        case SC_RESTORE: ShowWindow(window, SW_RESTORE); break;
        default: break;
      }
      return 0;
    case WM_SYSKEYDOWN:
      // Bit 29 tells that Alt was held. The command is posted, so closing happens after the key
      // message has been dealt with.
      if (wParam == static_cast<WPARAM>(VK_F4) && (lParam & (LPARAM{1} << 29)) != 0)
        PostMessageW(window, WM_SYSCOMMAND, SC_CLOSE, 0);
      return 0;
    case WM_NCHITTEST: {
      std::lock_guard lock(S().mutex);
      const window::WindowRecord* w = window::Find(window);
      if (w == nullptr) return HTNOWHERE;
      // The point is in screen coordinates. Inside the client area the answer is HTCLIENT;
      // anywhere else within the window, borders included, it is HTCAPTION.
      const int x = GET_X_LPARAM(lParam);
      const int y = GET_Y_LPARAM(lParam);
      const RECT& c = w->clientRect;
      if (x >= c.left && x < c.right && y >= c.top && y < c.bottom) return HTCLIENT;
      const RECT& r = w->windowRect;
      return x >= r.left && x < r.right && y >= r.top && y < r.bottom ? HTCAPTION : HTNOWHERE;
    }
    case WM_SETCURSOR:
      if (LOWORD(static_cast<DWORD_PTR>(lParam)) == HTCLIENT) {
        HCURSOR cursor = nullptr;
        {
          std::lock_guard lock(S().mutex);
          const window::WindowRecord* w = window::Find(window);
          if (w != nullptr) {
            auto it = S().classes.find(window::Fold(w->className));
            if (it != S().classes.end()) cursor = it->second.cursor;
          }
        }
        // The class cursor is set after the lock's block has ended. A class without a cursor
        // leaves the present one unchanged.
        if (cursor != nullptr) SetCursor(cursor);
      }
      return FALSE;
    default: return 0;
  }
}
LRESULT WINAPI DefWindowProcA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcW(window, message, wParam, lParam);
}

DWORD WINAPI GetQueueStatus(UINT) {
  std::lock_guard lock(S().mutex);
  const window::ThreadQueue& queue = window::QueueOf(GetCurrentThreadId());
  return queue.messages.empty() ? 0 : (QS_POSTMESSAGE << 16) | QS_POSTMESSAGE;
}

// ---- Painting and device contexts ------------------------------------------------------

HDC WINAPI GetDC(HWND window) {
  // Null means the whole screen and gives the token of the first display.
  if (window == nullptr) return window::DcForDisplay(0);
  std::lock_guard lock(S().mutex);
  if (window::Find(window) == nullptr) return nullptr;
  return window::DcForWindow(window);
}

// Releasing a window's device context shows what was drawn through it and
// puts the context back to its defaults.
int WINAPI ReleaseDC(HWND, HDC dc) {
  if (dc == nullptr) return 0;
  // A display token has no owner window, so there is nothing to show or reset, and the call still
  // reports success.
  if (const HWND owner = window::WindowFromDc(dc)) {
    gdi::FlushWindowDrawing(owner);
    gdi::ReleaseWindowDc(dc);
  }
  return 1;
}

HDC WINAPI BeginPaint(HWND window, LPPAINTSTRUCT paint) {
  std::lock_guard lock(S().mutex);
  window::WindowRecord* w = window::Find(window);
  if (w == nullptr || paint == nullptr) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  std::memset(paint, 0, sizeof *paint);
  paint->hdc = window::DcForWindow(window);
  paint->fErase = FALSE;
  // No record is kept of which part is out of date, so the whole client area is given as the part
  // to paint.
  paint->rcPaint = RECT{0, 0, w->clientRect.right - w->clientRect.left, w->clientRect.bottom - w->clientRect.top};
  // From here PeekCore stops offering WM_PAINT, until InvalidateRect asks for it again.
  w->needsPaint = false;
  return paint->hdc;
}

BOOL WINAPI EndPaint(HWND window, const PAINTSTRUCT*) {
  if (!IsWindow(window)) return FALSE;
  // Showing the drawing comes before the context is reset, the same order as in ReleaseDC.
  gdi::FlushWindowDrawing(window);
  gdi::ReleaseWindowDc(window::DcForWindow(window));
  return TRUE;
}

// A parent without WS_CLIPCHILDREN paints over its children, so they are
// painted again too.
BOOL WINAPI InvalidateRect(HWND window, const RECT*, BOOL) {
  std::lock_guard lock(S().mutex);
  window::WindowRecord* w = window::Find(window);
  if (w == nullptr) return FALSE;
  // Marks the whole window, as the rectangle is not used. The message is made later by PeekCore or
  // sent by UpdateWindow, so several calls in a row lead to one repaint.
  w->needsPaint = true;
  if ((w->style & WS_CLIPCHILDREN) == 0)
    for (HWND child : window::ChildrenLocked(window)) InvalidateRect(child, nullptr, FALSE);
  return TRUE;
}

// ---- Cursor ------------------------------------------------------------------------------

BOOL WINAPI GetCursorPos(LPPOINT point) {
  if (point == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::lock_guard lock(S().mutex);
  *point = S().cursor;
  return TRUE;
}

// The host pointer moves too when the point lies in a window's client area.
// A clip rectangle holds the point inside it.
BOOL WINAPI SetCursorPos(int x, int y) {
  std::lock_guard lock(S().mutex);
  S().cursor = window::InsideClip(POINT{x, y});
  // The clamped position is used from here on, so the host pointer goes to the same place as the
  // stored one.
  x = S().cursor.x;
  y = S().cursor.y;
  for (const auto& entry : S().windows) {
    const window::WindowRecord& w = entry.second;
    const RECT& c = w.clientRect;
    // Windows without a host window cannot take the pointer and are passed over. The first match
    // in order of creation is used, and the search stops there.
    if (w.host == host::kNoWindow || x < c.left || x >= c.right || y < c.top || y >= c.bottom) continue;
    host::CurrentHost().WarpMouse(w.host, x - c.left, y - c.top);
    break;
  }
  return TRUE;
}

// The rectangle (screen coordinates) holds the cursor from now on, and the
// cursor moves into it at once; null lets it go. The host holds the pointer
// in the windows the rectangle covers.
BOOL WINAPI ClipCursor(const RECT* rect) {
  std::lock_guard lock(S().mutex);
  if (rect != nullptr) {
    S().clip = *rect;
    // The clip is stored first, because InsideClip reads it from the state.
    S().cursor = window::InsideClip(S().cursor);
  } else {
    S().clip.reset();
  }
  // Each record is visited, but children drop out at once as they have no host window. Windows
  // outside the new rectangle are set free in the same pass.
  for (auto& entry : S().windows) window::SyncHostMouseArea(entry.second);
  return TRUE;
}

HCURSOR WINAPI SetCursor(HCURSOR cursor) {
  std::lock_guard lock(S().mutex);
  HCURSOR previous = S().currentCursor;
  S().currentCursor = cursor;
  return previous;
}

HCURSOR WINAPI LoadCursorW(HINSTANCE instance, LPCWSTR cursorName) {
  if (!window::IsPredefinedResource(instance, cursorName)) {
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
  }
  // The standard arrow, number 32512, becomes 0x7D107F00. The token names the cursor and needs no
  // freeing.
  return reinterpret_cast<HCURSOR>(window::kSystemCursorBase + reinterpret_cast<std::uintptr_t>(cursorName));
}
HCURSOR WINAPI LoadCursorA(HINSTANCE instance, LPCSTR cursorName) {
  // The cast is harmless: the wide form accepts nothing but a number in place of the name, so the
  // pointer is not read as text.
  return LoadCursorW(instance, reinterpret_cast<LPCWSTR>(cursorName));
}

HICON WINAPI LoadIconW(HINSTANCE instance, LPCWSTR iconName) {
  if (!window::IsPredefinedResource(instance, iconName)) {
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
  }
  return reinterpret_cast<HICON>(window::kSystemIconBase + reinterpret_cast<std::uintptr_t>(iconName));
}
HICON WINAPI LoadIconA(HINSTANCE instance, LPCSTR iconName) {
  return LoadIconW(instance, reinterpret_cast<LPCWSTR>(iconName));
}

// ---- Keyboard state ------------------------------------------------------------------------

BOOL WINAPI GetKeyboardState(BYTE* keyState) {
  if (keyState == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::lock_guard lock(S().mutex);
  // Copies 256 bytes, which the caller's buffer must have room for.
  std::memcpy(keyState, S().keys, sizeof S().keys);
  return TRUE;
}

// ---- System metrics and parameters -----------------------------------------------------------

int WINAPI GetSystemMetrics(int index) {
  const auto displays = window::Displays();
  // The primary display is the one at the origin, else the first.
  host::DisplayInfo primary = displays.empty() ? host::DisplayInfo{0, 0, 640, 480} : displays.front();
  for (const host::DisplayInfo& display : displays) {
    if (display.x == 0 && display.y == 0) {
      primary = display;
      break;
    }
  }
  switch (index) {
    case SM_CXSCREEN: return primary.width;
    case SM_CYSCREEN: return primary.height;
    case SM_CYCAPTION: return window::kCaptionHeight;
    case SM_CXVSCROLL:
    case SM_CYHSCROLL: return window::kScrollBarSize;
    case SM_CXBORDER:
    case SM_CYBORDER: return window::kBorder;
    case SM_CXDLGFRAME:
    case SM_CYDLGFRAME: return window::kFixedFrame;
    case SM_CXFRAME:
    case SM_CYFRAME:
    // Half of the sizing frame for the frame and half for the padded border. A program that adds
    // the two gets 4 + 4 = 8, the thickness FrameInsets uses.
    case SM_CXPADDEDBORDER: return window::kSizingFrame / 2;
    case SM_CYMENU: return window::kMenuHeight - 1;
    case SM_CXFULLSCREEN: return primary.width;
    case SM_CYFULLSCREEN: return primary.height - window::kCaptionHeight;
    case SM_MOUSEPRESENT: return 1;
    case SM_CMOUSEBUTTONS: return 5;
    case SM_CMONITORS: return static_cast<int>(displays.size());
    case SM_XVIRTUALSCREEN:
    case SM_YVIRTUALSCREEN:
    case SM_CXVIRTUALSCREEN:
    case SM_CYVIRTUALSCREEN: {
      // Grows from the primary display to a box around all of them. With 1920 by 1080 at (0, 0)
      // and 1280 by 1024 at (-1280, 0), it starts at x -1280 and is 3200 wide.
      RECT all{primary.x, primary.y, primary.x + primary.width, primary.y + primary.height};
      for (const auto& d : displays) {
        all.left = std::min(all.left, d.x);
        all.top = std::min(all.top, d.y);
        all.right = std::max(all.right, d.x + d.width);
        all.bottom = std::max(all.bottom, d.y + d.height);
      }
      if (index == SM_XVIRTUALSCREEN) return all.left;
      if (index == SM_YVIRTUALSCREEN) return all.top;
      return index == SM_CXVIRTUALSCREEN ? all.right - all.left : all.bottom - all.top;
    }
    default: return 0;
  }
}

BOOL WINAPI SystemParametersInfoW(UINT action, UINT param, PVOID data, UINT) {
  switch (action) {
    case SPI_GETSCREENSAVEACTIVE:
      if (data == nullptr) return FALSE;
      *static_cast<BOOL*>(data) = S().screenSaverActive;
      return TRUE;
    case SPI_SETSCREENSAVEACTIVE:
      S().screenSaverActive = param != 0 ? TRUE : FALSE;
      // The setting is remembered for later queries and also passed to the host, which decides
      // whether the screen saver may start.
      host::CurrentHost().SetScreenSaverAllowed(param != 0);
      return TRUE;
    case SPI_GETFOREGROUNDLOCKTIMEOUT:
      if (data == nullptr) return FALSE;
      *static_cast<DWORD*>(data) = S().foregroundLockTimeout;
      return TRUE;
    case SPI_SETFOREGROUNDLOCKTIMEOUT:
      // For this action the value travels in the pointer argument itself, so it must not be
      // dereferenced. The query above does write through the pointer.
      S().foregroundLockTimeout = static_cast<DWORD>(reinterpret_cast<std::uintptr_t>(data));
      return TRUE;
    case SPI_GETWORKAREA: {
      if (data == nullptr) return FALSE;
      const auto displays = window::Displays();
      // No task bar is taken off: the work area is the whole first display, as it is in
      // GetMonitorInfoW.
      const host::DisplayInfo d = displays.empty() ? host::DisplayInfo{0, 0, 640, 480} : displays.front();
      *static_cast<RECT*>(data) = RECT{d.x, d.y, d.x + d.width, d.y + d.height};
      return TRUE;
    }
    default: SetLastError(ERROR_CALL_NOT_IMPLEMENTED); return FALSE;
  }
}
BOOL WINAPI SystemParametersInfoA(UINT action, UINT param, PVOID data, UINT winIni) {
  return SystemParametersInfoW(action, param, data, winIni);
}

// Focus, activation and key state are shared by all threads here, so there is nothing left to
// join.
BOOL WINAPI AttachThreadInput(DWORD, DWORD, BOOL) { return TRUE; }

// ---- Displays and monitors ----------------------------------------------------------------

namespace {

// Monitor handles are the display's index + 1.
HMONITOR MonitorOf(std::size_t index) { return reinterpret_cast<HMONITOR>(index + 1); }

// Index 0 gives \\.\DISPLAY1. There is a single digit, so the number starts again at 1 after the
// ninth display. The buffer must hold CCHDEVICENAME units, the terminating zero included.
void WriteDeviceName(WCHAR* out, std::size_t index) {
  const std::u16string name = u"\\\\.\\DISPLAY" + std::u16string(1, static_cast<char16_t>(u'1' + index % 9));
  std::size_t i = 0;
  for (; i < name.size() && i + 1 < CCHDEVICENAME; ++i) out[i] = name[i];
  out[i] = 0;
}

// Undoes WriteDeviceName for the first nine displays. A null name means the first display, and -1
// any name that does not fit; whether the display exists is for the caller to check.
int DisplayIndexOfName(LPCWSTR name) {
  if (name == nullptr) return 0;
  const std::u16string text(name);
  const std::u16string prefix = u"\\\\.\\DISPLAY";
  if (text.size() != prefix.size() + 1 || window::Fold(text.substr(0, prefix.size())) != window::Fold(prefix))
    return -1;
  const char16_t digit = text.back();
  return digit >= u'1' && digit <= u'9' ? digit - u'1' : -1;
}

void FillDevMode(DEVMODEW* mode, const host::DisplayMode& m, const host::DisplayInfo& d, std::size_t index) {
  // Size and driver-extra fields are the caller's input and are put back after the structure is
  // cleared. A size of 0 is replaced by the structure's own.
  const WORD size = mode->dmSize;
  const WORD extra = mode->dmDriverExtra;
  std::memset(mode, 0, sizeof *mode);
  WriteDeviceName(mode->dmDeviceName, index);
  mode->dmSize = size != 0 ? size : static_cast<WORD>(sizeof *mode);
  mode->dmDriverExtra = extra;
  mode->dmFields = DM_BITSPERPEL | DM_PELSWIDTH | DM_PELSHEIGHT | DM_DISPLAYFREQUENCY | DM_POSITION;
  mode->dmPosition = POINTL{d.x, d.y};
  mode->dmBitsPerPel = static_cast<DWORD>(m.bitsPerPixel);
  mode->dmPelsWidth = static_cast<DWORD>(m.width);
  mode->dmPelsHeight = static_cast<DWORD>(m.height);
  mode->dmDisplayFrequency = static_cast<DWORD>(m.refreshRate);
}

}  // namespace

BOOL WINAPI EnumDisplayMonitors(HDC, LPCRECT, MONITORENUMPROC callback, LPARAM data) {
  if (callback == nullptr) return FALSE;
  const auto displays = window::Displays();
  for (std::size_t i = 0; i < displays.size(); ++i) {
    const auto& d = displays[i];
    RECT rect{d.x, d.y, d.x + d.width, d.y + d.height};
    // The callback runs without the manager's lock and ends the walk by returning FALSE. The
    // rectangle is a local of this loop, so a callback that wants to keep it must copy it.
    if (!callback(MonitorOf(i), nullptr, &rect, data)) break;
  }
  return TRUE;
}

BOOL WINAPI GetMonitorInfoW(HMONITOR monitor, LPMONITORINFO info) {
  const auto index = reinterpret_cast<std::uintptr_t>(monitor);
  const auto displays = window::Displays();
  // Handles are the index plus one, so null is invalid and the last valid one equals the number of
  // displays. The size field decides whether a device name is written below, so a caller with the
  // short structure must say so.
  if (info == nullptr || index == 0 || index > displays.size() ||
      (info->cbSize != sizeof(MONITORINFO) && info->cbSize != sizeof(MONITORINFOEXW))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const auto& d = displays[index - 1];
  info->rcMonitor = RECT{d.x, d.y, d.x + d.width, d.y + d.height};
  info->rcWork = info->rcMonitor;
  info->dwFlags = index == 1 ? MONITORINFOF_PRIMARY : 0;
  if (info->cbSize == sizeof(MONITORINFOEXW)) WriteDeviceName(static_cast<MONITORINFOEXW*>(info)->szDevice, index - 1);
  return TRUE;
}

BOOL WINAPI GetMonitorInfoA(HMONITOR monitor, LPMONITORINFO info) {
  if (info == nullptr || (info->cbSize != sizeof(MONITORINFO) && info->cbSize != sizeof(MONITORINFOEXA))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  MONITORINFOEXW wide{};
  // The extended form is requested whatever the caller wants, so that the name is at hand if the
  // caller's structure has room for it.
  wide.cbSize = sizeof wide;
  if (!GetMonitorInfoW(monitor, &wide)) return FALSE;
  info->rcMonitor = wide.rcMonitor;
  info->rcWork = wide.rcWork;
  info->dwFlags = wide.dwFlags;
  if (info->cbSize == sizeof(MONITORINFOEXA)) {
    auto* ex = static_cast<MONITORINFOEXA*>(info);
    std::size_t i = 0;
    for (; wide.szDevice[i] != 0 && i + 1 < CCHDEVICENAME; ++i) ex->szDevice[i] = static_cast<CHAR>(wide.szDevice[i]);
    ex->szDevice[i] = 0;
  }
  return TRUE;
}

BOOL WINAPI EnumDisplayDevicesW(LPCWSTR device, DWORD deviceIndex, PDISPLAY_DEVICEW displayDevice, DWORD) {
  if (device != nullptr || displayDevice == nullptr) return FALSE;  // only adapters are listed
  const auto displays = window::Displays();
  if (deviceIndex >= displays.size()) return FALSE;
  const DWORD cb = displayDevice->cb;
  // Clears everything after the leading size field. The name loop below stops one unit short of
  // 128 to leave room for the terminating zero.
  std::memset(reinterpret_cast<char*>(displayDevice) + sizeof(DWORD), 0, sizeof *displayDevice - sizeof(DWORD));
  displayDevice->cb = cb;
  WriteDeviceName(displayDevice->DeviceName, deviceIndex);
  const std::u16string& name = displays[deviceIndex].name;
  std::size_t i = 0;
  for (; i < name.size() && i + 1 < 128; ++i) displayDevice->DeviceString[i] = name[i];
  displayDevice->DeviceString[i] = 0;
  displayDevice->StateFlags =
      DISPLAY_DEVICE_ATTACHED_TO_DESKTOP | (deviceIndex == 0 ? DISPLAY_DEVICE_PRIMARY_DEVICE : 0);
  return TRUE;
}

BOOL WINAPI EnumDisplayDevicesA(LPCSTR device, DWORD deviceIndex, PDISPLAY_DEVICEA displayDevice, DWORD flags) {
  if (device != nullptr || displayDevice == nullptr) return FALSE;
  DISPLAY_DEVICEW wide{};
  wide.cb = sizeof wide;
  if (!EnumDisplayDevicesW(nullptr, deviceIndex, &wide, flags)) return FALSE;
  const DWORD cb = displayDevice->cb;
  std::memset(displayDevice, 0, sizeof *displayDevice);
  displayDevice->cb = cb;
  for (std::size_t i = 0; wide.DeviceName[i] != 0 && i + 1 < 32; ++i)
    displayDevice->DeviceName[i] = static_cast<CHAR>(wide.DeviceName[i]);
  const std::string text = core::WideToAnsi(wide.DeviceString);
  // At most 127 bytes are copied into the cleared structure, so the byte after the text is already
  // the terminating zero.
  std::memcpy(displayDevice->DeviceString, text.data(), std::min<std::size_t>(text.size(), 127));
  displayDevice->StateFlags = wide.StateFlags;
  return TRUE;
}

BOOL WINAPI EnumDisplaySettingsW(LPCWSTR deviceName, DWORD modeIndex, DEVMODEW* devMode) {
  if (devMode == nullptr) return FALSE;
  const int index = DisplayIndexOfName(deviceName);
  const auto displays = window::Displays();
  if (index < 0 || static_cast<std::size_t>(index) >= displays.size()) return FALSE;
  const host::DisplayInfo& d = displays[static_cast<std::size_t>(index)];
  // The current and the stored settings are answered alike, from the display's present state.
  if (modeIndex == ENUM_CURRENT_SETTINGS || modeIndex == ENUM_REGISTRY_SETTINGS) {
    FillDevMode(devMode, host::DisplayMode{d.width, d.height, d.bitsPerPixel, d.refreshRate}, d,
                static_cast<std::size_t>(index));
    return TRUE;
  }
  // FALSE past the last mode is what ends a caller's loop over rising indexes.
  if (modeIndex >= d.modes.size()) return FALSE;
  FillDevMode(devMode, d.modes[modeIndex], d, static_cast<std::size_t>(index));
  return TRUE;
}

BOOL WINAPI EnumDisplaySettingsA(LPCSTR deviceName, DWORD modeIndex, DEVMODEA* devMode) {
  if (devMode == nullptr) return FALSE;
  const std::u16string name = deviceName != nullptr ? core::AnsiToWide(deviceName) : std::u16string();
  DEVMODEW wide{};
  wide.dmSize = sizeof wide;
  if (!EnumDisplaySettingsW(deviceName != nullptr ? name.c_str() : nullptr, modeIndex, &wide)) return FALSE;
  const WORD size = devMode->dmSize;
  std::memset(devMode, 0, sizeof *devMode);
  // The structure was just cleared, so the name needs no terminator of its own. The characters are
  // plain ASCII from WriteDeviceName, and narrowing loses nothing.
  for (std::size_t i = 0; wide.dmDeviceName[i] != 0 && i + 1 < CCHDEVICENAME; ++i)
    devMode->dmDeviceName[i] = static_cast<BYTE>(wide.dmDeviceName[i]);
  devMode->dmSize = size != 0 ? size : static_cast<WORD>(sizeof *devMode);
  devMode->dmFields = wide.dmFields;
  devMode->dmPosition = wide.dmPosition;
  devMode->dmBitsPerPel = wide.dmBitsPerPel;
  devMode->dmPelsWidth = wide.dmPelsWidth;
  devMode->dmPelsHeight = wide.dmPelsHeight;
  devMode->dmDisplayFrequency = wide.dmDisplayFrequency;
  return TRUE;
}

LONG WINAPI ChangeDisplaySettingsW(DEVMODEW* devMode, DWORD flags) {
  return ChangeDisplaySettingsExW(nullptr, devMode, nullptr, flags, nullptr);
}

// Checks whether the display offers the requested mode and changes nothing: success means a
// matching mode was found. The flags are not consulted, so a test and a real request get the same
// answer.
LONG WINAPI ChangeDisplaySettingsExW(LPCWSTR deviceName, DEVMODEW* devMode, HWND, DWORD, LPVOID) {
  const auto displays = window::Displays();
  const int index = DisplayIndexOfName(deviceName);
  if (deviceName != nullptr && (index < 0 || static_cast<std::size_t>(index) >= displays.size()))
    return DISP_CHANGE_BADPARAM;
  // A null mode asks for the default settings again. As no mode is ever switched here, they are
  // still in force.
  if (devMode == nullptr) return DISP_CHANGE_SUCCESSFUL;
  // Has to come before the list is indexed: a null device name gives index 0 even when no display
  // exists.
  if (displays.empty()) return DISP_CHANGE_FAILED;
  const DWORD fields = devMode->dmFields;
  for (const host::DisplayMode& m : displays[static_cast<std::size_t>(index)].modes) {
    // Only fields marked in dmFields are compared. A request with just a width of 1280 is met by
    // the first mode of that width, whatever its height or rate.
    if ((fields & DM_PELSWIDTH) != 0 && static_cast<DWORD>(m.width) != devMode->dmPelsWidth) continue;
    if ((fields & DM_PELSHEIGHT) != 0 && static_cast<DWORD>(m.height) != devMode->dmPelsHeight) continue;
    if ((fields & DM_BITSPERPEL) != 0 && static_cast<DWORD>(m.bitsPerPixel) != devMode->dmBitsPerPel) continue;
    if ((fields & DM_DISPLAYFREQUENCY) != 0 && static_cast<DWORD>(m.refreshRate) != devMode->dmDisplayFrequency)
      continue;
    return DISP_CHANGE_SUCCESSFUL;
  }
  return DISP_CHANGE_BADMODE;
}

LONG WINAPI ChangeDisplaySettingsA(DEVMODEA* devMode, DWORD flags) {
  if (devMode == nullptr) return ChangeDisplaySettingsW(nullptr, flags);
  DEVMODEW wide{};
  wide.dmSize = sizeof wide;
  // Carries over the mask and the four values that the wide form compares; the position and the
  // device name play no part there.
  wide.dmFields = devMode->dmFields;
  wide.dmBitsPerPel = devMode->dmBitsPerPel;
  wide.dmPelsWidth = devMode->dmPelsWidth;
  wide.dmPelsHeight = devMode->dmPelsHeight;
  wide.dmDisplayFrequency = devMode->dmDisplayFrequency;
  return ChangeDisplaySettingsW(&wide, flags);
}

// ---- Touch ------------------------------------------------------------------------------------

BOOL WINAPI RegisterTouchWindow(HWND window, ULONG) {
  std::lock_guard lock(S().mutex);
  window::WindowRecord* w = window::FindOrFail(window);
  if (w == nullptr) return FALSE;
  // Until this is set, touches from the host make no WM_TOUCH for the window. The registration
  // flags are not kept.
  w->touchRegistered = true;
  return TRUE;
}

BOOL WINAPI UnregisterTouchWindow(HWND window) {
  std::lock_guard lock(S().mutex);
  window::WindowRecord* w = window::FindOrFail(window);
  if (w == nullptr) return FALSE;
  w->touchRegistered = false;
  return TRUE;
}

BOOL WINAPI IsTouchWindow(HWND window, ULONG* flags) {
  std::lock_guard lock(S().mutex);
  const window::WindowRecord* w = window::Find(window);
  if (flags != nullptr) *flags = 0;
  return w != nullptr && w->touchRegistered ? TRUE : FALSE;
}

BOOL WINAPI GetTouchInputInfo(HTOUCHINPUT touchInput, UINT count, PTOUCHINPUT inputs, int entrySize) {
  std::lock_guard lock(S().mutex);
  auto it = S().touches.find(reinterpret_cast<std::uintptr_t>(touchInput));
  // The size must match exactly, because the points are copied as raw memory into the caller's
  // array.
  if (it == S().touches.end() || inputs == nullptr || entrySize != static_cast<int>(sizeof(TOUCHINPUT))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // A caller with a smaller array gets the first points, and a larger one is filled only as far as
  // there are points. The entry stays, so the handle can be read again until it is closed.
  const std::size_t n = std::min<std::size_t>(count, it->second.size());
  std::memcpy(inputs, it->second.data(), n * sizeof(TOUCHINPUT));
  return TRUE;
}

BOOL WINAPI CloseTouchInputHandle(HTOUCHINPUT touchInput) {
  std::lock_guard lock(S().mutex);
  // The erase count is 0 for a handle that is unknown or already closed, so closing twice is
  // reported as an error.
  if (S().touches.erase(reinterpret_cast<std::uintptr_t>(touchInput)) == 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;
}

}  // namespace standin
