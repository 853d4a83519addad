// The stand-in's windows: frame sizes, classes and records, the messages a
// window procedure sees for host events and in which order, closing,
// class lock files, displays, and the version and processor figures.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "Host/Sdl2/SdlHost.h"
#include "Support/FakeClock.h"
#include "Support/HeadlessHost.h"
#include "Window/WindowManager.h"
#include "standin/gdi32.h"
#include "standin/kernel32.h"
#include "standin/ntdll.h"
#include "standin/user32.h"

namespace {

using namespace standin;

// Every message the test window's procedure received, in order.
std::vector<MSG> g_seen;

// Records before passing on, so messages that the default handling itself sends come later in the
// list, as WM_DESTROY does after WM_CLOSE. Sent and dispatched messages both land here; the time
// and point are left zero.
LRESULT CALLBACK RecordingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  g_seen.push_back(MSG{window, message, wParam, lParam, 0, {}});
  return DefWindowProcW(window, message, wParam, lParam);
}

// Gives each test its own temporary lock folder, so class locks don't meet those of other programs
// or of test runs going on at the same time.
class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window::ResetWindowState();
    g_seen.clear();
    // A writable array, because mkdtemp replaces the X characters in place. The returned pointer
    // leads into it, so the path is copied to folder_ before the array goes away.
    char pattern[] = "/tmp/standin-window-XXXXXX";
    const char* made = mkdtemp(pattern);
    ASSERT_NE(made, nullptr);
    folder_ = made;
    window::SetLockFolderForTesting(folder_);
  }
  void TearDown() override {
    // Windows left open by a test hold locks on files in the folder, so they are reset before it
    // is removed.
    window::ResetWindowState();
    window::SetLockFolderForTesting("");
    // The overload with an error code doesn't throw, so a folder that can't be removed won't fail
    // the test.
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }

  // Returns 0 when the class is refused, with the reason in GetLastError.
  static ATOM Register(const char16_t* name) {
    WNDCLASSEXW cls{};
    cls.cbSize = sizeof cls;
    cls.lpfnWndProc = RecordingProc;
    cls.lpszClassName = name;
    return RegisterClassExW(&cls);
  }

  // With the default style the frame takes 3 on the left, right and bottom and 26 on top. The
  // outer 646 by 509 at (100, 50) thus gives a client area of 640 by 480 at (103, 76), figures
  // many tests below use.
  HWND Create(DWORD style = WS_CAPTION | WS_SYSMENU | WS_VISIBLE) {
    // A test may call this several times, so a class that is already registered is accepted. The
    // window is then made under the lower-case name, which finds the same class.
    if (Register(u"TestClass") == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) return nullptr;
    return CreateWindowExW(0, u"testclass", u"Title", style, 100, 50, 646, 509, nullptr, nullptr, nullptr, nullptr);
  }

  // The messages seen since the last call, names only.
  static std::vector<UINT> TakeSeen() {
    // Empties the record as well, so each call starts a new stretch of messages.
    std::vector<UINT> messages;
    for (const MSG& m : g_seen) messages.push_back(m.message);
    g_seen.clear();
    return messages;
  }

  // TranslateMessage must come before the dispatch, since it is what turns a key press into
  // WM_CHAR. The loop ends once nothing is queued or due.
  static void PumpAll() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }

  testsupport::ScopedHeadlessHost host_;
  std::string folder_;
};

TEST_F(WindowTest, FrameSizesOfTheStyles) {
  struct Case {
    DWORD style;
    DWORD exStyle;
    BOOL menu;
    RECT expected;  // for the client rectangle (0, 0, 100, 100)
  };
  // The rows differ by one thing at a time where possible. The menu adds 20 on top (-31 to -51),
  // the client edge 2 on each side (-3 to -5, -26 to -28), and the topmost style nothing.
  const Case cases[] = {
      {WS_POPUP, 0, FALSE, {0, 0, 100, 100}},
      {WS_POPUP, WS_EX_TOPMOST, FALSE, {0, 0, 100, 100}},
      {WS_POPUP | WS_BORDER, 0, FALSE, {-1, -1, 101, 101}},
      {WS_POPUP | WS_CAPTION | WS_SYSMENU, WS_EX_WINDOWEDGE, FALSE, {-3, -26, 103, 103}},
      {WS_POPUP | WS_CAPTION | WS_SYSMENU, WS_EX_TOOLWINDOW, FALSE, {-3, -23, 103, 103}},
      {WS_OVERLAPPEDWINDOW, 0, FALSE, {-8, -31, 108, 108}},
      {WS_OVERLAPPEDWINDOW, 0, TRUE, {-8, -51, 108, 108}},
      {WS_POPUP | WS_CAPTION, WS_EX_CLIENTEDGE, FALSE, {-5, -28, 105, 105}},
  };
  for (const Case& c : cases) {
    // The call changes the rectangle in place, so each case starts from a new one.
    RECT r{0, 0, 100, 100};
    ASSERT_TRUE(AdjustWindowRectEx(&r, c.style, c.menu, c.exStyle));
    EXPECT_EQ(r.left, c.expected.left) << std::hex << c.style;
    EXPECT_EQ(r.top, c.expected.top) << std::hex << c.style;
    EXPECT_EQ(r.right, c.expected.right) << std::hex << c.style;
    EXPECT_EQ(r.bottom, c.expected.bottom) << std::hex << c.style;
  }
}

TEST_F(WindowTest, ClassesAreFoundWithoutRegardToCaseAndRefusedTwice) {
  EXPECT_NE(Register(u"Game"), 0);
  // The name differs only in case, so this is the same class and the second registration yields 0.
  EXPECT_EQ(Register(u"GAME"), 0);
  EXPECT_EQ(GetLastError(), ERROR_CLASS_ALREADY_EXISTS);
  EXPECT_EQ(CreateWindowExW(0, u"Other", u"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_CANNOT_FIND_WND_CLASS);
  HWND window = CreateWindowExW(0, u"game", u"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(window, nullptr);
  EXPECT_FALSE(UnregisterClassW(u"Game", nullptr));  // a window still uses it
  EXPECT_EQ(GetLastError(), ERROR_CLASS_HAS_WINDOWS);
  // Once its last window is gone the class can be removed, again in whatever case. The second
  // removal then finds nothing.
  EXPECT_TRUE(DestroyWindow(window));
  EXPECT_TRUE(UnregisterClassW(u"gAME", nullptr));
  EXPECT_FALSE(UnregisterClassW(u"Game", nullptr));
}

TEST_F(WindowTest, CreationSendsItsMessagesAndShowsAHostWindowOfTheClientSize) {
  HWND window = Create();
  ASSERT_NE(window, nullptr);
  // The creation messages come first, then size and position, then activation and focus, because
  // the window is made visible.
  EXPECT_EQ(TakeSeen(), (std::vector<UINT>{WM_NCCREATE, WM_CREATE, WM_SIZE, WM_MOVE, WM_ACTIVATEAPP, WM_NCACTIVATE,
                                           WM_ACTIVATE, WM_SETFOCUS}));
  RECT client{};
  ASSERT_TRUE(GetClientRect(window, &client));
  // 646 less 3 and 3 is 640, and 509 less 26 and 3 is 480.
  EXPECT_EQ(client.right, 640);
  EXPECT_EQ(client.bottom, 480);
  POINT origin{0, 0};
  ASSERT_TRUE(ClientToScreen(window, &origin));
  EXPECT_EQ(origin.x, 103);
  EXPECT_EQ(origin.y, 76);
  const auto info = window::GetWindowInfo(window);
  // The host knows only the client area: its record starts at 103, not at the outer edge 100.
  const auto record = host_.Window(info->hostWindow);
  ASSERT_TRUE(record.has_value());
  EXPECT_EQ(record->clientWidth, 640);
  EXPECT_EQ(record->clientHeight, 480);
  EXPECT_EQ(record->clientX, 103);
  EXPECT_TRUE(record->visible);
  EXPECT_EQ(GetForegroundWindow(), window);

  // Moves and sizes report only what changed.
  ASSERT_TRUE(MoveWindow(window, 110, 50, 646, 509, TRUE));
  EXPECT_EQ(TakeSeen(), (std::vector<UINT>{WM_MOVE}));
  // SWP_NOMOVE makes the zero position count for nothing, so no WM_MOVE follows. The outer width
  // 326 less the frame's 6 leaves 320.
  ASSERT_TRUE(SetWindowPos(window, nullptr, 0, 0, 326, 269, SWP_NOMOVE | SWP_NOZORDER));
  EXPECT_EQ(TakeSeen(), (std::vector<UINT>{WM_SIZE}));
  EXPECT_EQ(host_.Window(info->hostWindow)->clientWidth, 320);
  ASSERT_TRUE(SetWindowTextW(window, u"New"));
  EXPECT_EQ(host_.Window(info->hostWindow)->title, u"New");

  // The pointer set inside the client area moves the host's pointer there.
  ASSERT_TRUE(SetCursorPos(113 + 7, 76 + 9));
  POINT at{};
  ASSERT_TRUE(GetCursorPos(&at));
  EXPECT_EQ(at.x, 120);
  // The host takes positions relative to the client area. The earlier move put its origin at (113,
  // 76), so the screen point (120, 85) becomes (7, 9).
  EXPECT_EQ(host_.host().LastWarp().window, info->hostWindow);
  EXPECT_EQ(host_.host().LastWarp().x, 7);
  EXPECT_EQ(host_.host().LastWarp().y, 9);
}

// A window brought back from minimised tells its procedure its size again
// and the state it comes back in: the one it was minimised from, for each
// road (ShowWindow, and the system menu's command through DefWindowProc).
TEST_F(WindowTest, AWindowBroughtBackFromMinimisedIsSizedInItsEarlierState) {
  // The road back is a plain function pointer, which the lambdas convert to because they capture
  // nothing. sizeKind is the wParam expected with WM_SIZE.
  struct Case {
    const char* name;
    bool maximisedFirst;
    void (*back)(HWND);
    WPARAM sizeKind;
  };
  const Case cases[] = {
      {"SW_RESTORE", false, [](HWND w) { ShowWindow(w, SW_RESTORE); }, SIZE_RESTORED},
      {"SC_RESTORE", false, [](HWND w) { SendMessageW(w, WM_SYSCOMMAND, SC_RESTORE, 0); }, SIZE_RESTORED},
      {"SW_SHOWNORMAL", false, [](HWND w) { ShowWindow(w, SW_SHOWNORMAL); }, SIZE_RESTORED},
      {"SW_RESTORE, maximised before", true, [](HWND w) { ShowWindow(w, SW_RESTORE); }, SIZE_MAXIMIZED},
      {"SC_RESTORE, maximised before", true, [](HWND w) { SendMessageW(w, WM_SYSCOMMAND, SC_RESTORE, 0); },
       SIZE_MAXIMIZED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HWND window = Create(WS_OVERLAPPEDWINDOW | WS_VISIBLE);
    ASSERT_NE(window, nullptr);
    // Maximising comes before the size is read, so client holds the size the window has to return
    // to.
    if (c.maximisedFirst) ShowWindow(window, SW_SHOWMAXIMIZED);
    RECT client{};
    ASSERT_TRUE(GetClientRect(window, &client));
    ShowWindow(window, SW_MINIMIZE);
    EXPECT_TRUE(window::GetWindowInfo(window)->minimized);
    // Drops what creation, maximising and minimising sent, leaving only the messages of the way
    // back.
    g_seen.clear();
    c.back(window);
    EXPECT_FALSE(window::GetWindowInfo(window)->minimized);
    EXPECT_EQ(window::GetWindowInfo(window)->maximized, c.maximisedFirst);
    std::vector<MSG> sizes;
    for (const MSG& m : g_seen)
      if (m.message == WM_SIZE) sizes.push_back(m);
    // One WM_SIZE exactly: a second one would make a program rebuild its surfaces twice for one
    // restore.
    ASSERT_EQ(sizes.size(), 1u);
    EXPECT_EQ(sizes[0].wParam, c.sizeKind);
    // The height is in the high word and the width in the low word.
    EXPECT_EQ(sizes[0].lParam, (client.bottom << 16) | client.right);
    EXPECT_EQ(GetForegroundWindow(), window);
    ASSERT_TRUE(DestroyWindow(window));
  }
}

TEST_F(WindowTest, AClipRectangleHoldsTheCursorAndConfinesTheHostPointerToTheWindowPartItCovers) {
  HWND window = Create();  // client area (103, 76) to (743, 556)
  ASSERT_NE(window, nullptr);
  const host::WindowId id = window::GetWindowInfo(window)->hostWindow;
  struct Case {
    RECT clip;
    std::optional<host::ClientArea> area;
  };
  // The expected area is the overlap of clip and client area, moved to client coordinates. For
  // (700, 500) to (900, 700) it starts at 700 - 103 = 597 and 500 - 76 = 424, and ends at the
  // client edge: 743 - 700 = 43 wide, 556 - 500 = 56 high.
  const Case cases[] = {
      {{103, 76, 743, 556}, host::ClientArea{0, 0, 640, 480}},
      {{200, 100, 300, 150}, host::ClientArea{97, 24, 100, 50}},
      {{0, 0, 1920, 1080}, host::ClientArea{0, 0, 640, 480}},
      {{700, 500, 900, 700}, host::ClientArea{597, 424, 43, 56}},
      {{0, 0, 103, 76}, std::nullopt},  // touches the client area's corner only
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(ClipCursor(&c.clip));
    EXPECT_EQ(host_.Window(id)->mouseArea, c.area) << c.clip.left << "," << c.clip.top;
  }

  // The cursor moves into the rectangle at once and stays in it; right and
  // bottom lie outside.
  ASSERT_TRUE(SetCursorPos(10, 10));
  // The last case's rectangle still holds and contains (10, 10), so the cursor really starts
  // outside this new one.
  const RECT clip{200, 100, 300, 150};
  ASSERT_TRUE(ClipCursor(&clip));
  POINT at{};
  ASSERT_TRUE(GetCursorPos(&at));
  // Pulled to the nearest point inside, the rectangle's upper left corner.
  EXPECT_EQ(at.x, 200);
  EXPECT_EQ(at.y, 100);
  ASSERT_TRUE(SetCursorPos(1000, 1000));
  ASSERT_TRUE(GetCursorPos(&at));
  // One less than right and bottom, 300 and 150, as those edges are outside.
  EXPECT_EQ(at.x, 299);
  EXPECT_EQ(at.y, 149);

  // The rectangle stays on the screen when the window moves under it.
  ASSERT_TRUE(MoveWindow(window, 110, 60, 646, 509, TRUE));
  // The client origin is now (113, 86), so the same screen rectangle starts at 200 - 113 = 87 and
  // 100 - 86 = 14.
  EXPECT_EQ(host_.Window(id)->mouseArea, (host::ClientArea{87, 14, 100, 50}));

  // Null lets the cursor go.
  ASSERT_TRUE(ClipCursor(nullptr));
  EXPECT_EQ(host_.Window(id)->mouseArea, std::nullopt);
  // This point lies outside the former rectangle, so reaching it shows that the cursor is free
  // again.
  ASSERT_TRUE(SetCursorPos(5, 6));
  ASSERT_TRUE(GetCursorPos(&at));
  EXPECT_EQ(at.x, 5);
}

TEST_F(WindowTest, AConfinementTheHostRefusedIsAskedForAgain) {
  HWND window = Create();  // client area (103, 76) to (743, 556)
  ASSERT_NE(window, nullptr);
  const host::WindowId id = window::GetWindowInfo(window)->hostWindow;
  const RECT clip{200, 100, 300, 150};
  const host::ClientArea held{97, 24, 100, 50};
  // A program asks again each frame with the same rectangle: once the host
  // takes it, the pointer is held.
  host_.host().SetMouseConfinementRefused(true);
  // The call succeeds even though the host refuses, so the program can't tell; only the host's
  // record shows that the pointer is free.
  ASSERT_TRUE(ClipCursor(&clip));
  EXPECT_EQ(host_.Window(id)->mouseArea, std::nullopt);
  host_.host().SetMouseConfinementRefused(false);
  // The rectangle is the same as before. Skipping the call as unchanged would leave the pointer
  // free for good, so what counts is what the host took.
  ASSERT_TRUE(ClipCursor(&clip));
  EXPECT_EQ(host_.Window(id)->mouseArea, held);

  // A refused release is asked for again by the next move.
  host_.host().SetMouseConfinementRefused(true);
  ASSERT_TRUE(ClipCursor(nullptr));
  // The refusal leaves the host on its old area although the program has let go.
  EXPECT_EQ(host_.Window(id)->mouseArea, held);
  host_.host().SetMouseConfinementRefused(false);
  ASSERT_TRUE(MoveWindow(window, 110, 60, 646, 509, TRUE));
  EXPECT_EQ(host_.Window(id)->mouseArea, std::nullopt);
}

TEST_F(WindowTest, HostEventsBecomeWindowsMessagesInOrder) {
  HWND window = Create();
  ASSERT_NE(window, nullptr);
  const host::WindowId id = window::GetWindowInfo(window)->hostWindow;
  // Creation has already sent its own size and focus messages, which would otherwise come first in
  // the list.
  TakeSeen();
  // Fills in what the events share; each one then sets its own fields before it is injected.
  auto event = [&](host::EventType type) {
    host::Event e;
    e.type = type;
    e.window = id;
    return e;
  };
  host_.host().InjectEvent(event(host::EventType::FocusLost));
  host::Event resized = event(host::EventType::Resized);
  // A resize event carries the new client size in x and y.
  resized.x = 800;
  resized.y = 600;
  host_.host().InjectEvent(resized);
  host_.host().InjectEvent(event(host::EventType::FocusGained));
  host::Event key = event(host::EventType::KeyDown);
  key.key = host::key::Enter;
  host_.host().InjectEvent(key);
  host::Event text = event(host::EventType::TextInput);
  text.text = u"é";
  host_.host().InjectEvent(text);
  host::Event up = event(host::EventType::KeyUp);
  up.key = host::key::Enter;
  host_.host().InjectEvent(up);
  host::Event move = event(host::EventType::MouseMove);
  // Pointer positions are relative to the client area, and reach lParam unchanged.
  move.x = 5;
  move.y = 6;
  host_.host().InjectEvent(move);
  host::Event click = event(host::EventType::MouseButtonDown);
  click.button = host::button::Left;
  host_.host().InjectEvent(click);
  host::Event wheel = event(host::EventType::MouseWheel);
  wheel.wheelY = 1;
  host_.host().InjectEvent(wheel);
  // Comes last because the default handling of WM_CLOSE destroys the window, which produces the
  // closing messages of the list.
  host_.host().InjectEvent(event(host::EventType::WindowClose));
  PumpAll();

  // The order isn't simply that of the events. Focus, size and WM_SETCURSOR are sent straight to
  // the procedure while host events are taken in, whereas keys and mouse input wait in the queue.
  // Both WM_SETCURSOR therefore come ahead of WM_KEYDOWN, though Enter was injected before the
  // mouse moved.
  const std::vector<UINT> expected = {
      WM_NCACTIVATE,  WM_ACTIVATE,    WM_ACTIVATEAPP, WM_KILLFOCUS,  // focus lost
      WM_SIZE,                                                       // resized
      WM_ACTIVATEAPP, WM_NCACTIVATE,  WM_ACTIVATE,    WM_SETFOCUS,   // focus gained
      WM_SETCURSOR,                                                  // sent as the pointer moves
      WM_SETCURSOR,                                                  // and as the button goes down
      WM_KEYDOWN,     WM_CHAR,        WM_CHAR,        WM_KEYUP,      // Enter, its character, then the text
      WM_MOUSEMOVE,   WM_LBUTTONDOWN, WM_MOUSEWHEEL,  WM_CLOSE,     WM_NCACTIVATE,
      WM_ACTIVATE,    WM_ACTIVATEAPP, WM_KILLFOCUS,   WM_DESTROY,   WM_NCDESTROY,
  };
  std::vector<UINT> seen;
  std::vector<MSG> messages = g_seen;
  for (const MSG& m : messages) seen.push_back(m.message);
  EXPECT_EQ(seen, expected);
  // Returns the first match, or an empty message when there is none, so a missing one shows up as
  // a failed value check.
  auto find = [&](UINT message) {
    for (const MSG& m : messages)
      if (m.message == message) return m;
    return MSG{};
  };
  EXPECT_EQ(find(WM_SIZE).lParam, (600 << 16) | 800);
  EXPECT_EQ(find(WM_KEYDOWN).wParam, static_cast<WPARAM>(VK_RETURN));
  // Twelve messages come before this one. Enter's character is made only when the key press is
  // translated, yet it goes ahead of the text that was already waiting.
  EXPECT_EQ(messages[12].wParam, 0x0Du);
  EXPECT_EQ(messages[13].wParam, static_cast<WPARAM>(u'é'));
  EXPECT_EQ(find(WM_MOUSEMOVE).lParam, (6 << 16) | 5);
  EXPECT_EQ(find(WM_LBUTTONDOWN).wParam & MK_LBUTTON, MK_LBUTTON);
  // One wheel step from the host becomes 120.
  EXPECT_EQ(GET_WHEEL_DELTA_WPARAM(find(WM_MOUSEWHEEL).wParam), 120);
  EXPECT_FALSE(IsWindow(window));
  EXPECT_TRUE(host_.Windows().empty());
  BYTE keys[256];
  ASSERT_TRUE(GetKeyboardState(keys));
  // The button went down and was never released, so its high bit stays set. Enter was released and
  // its bit is clear.
  EXPECT_EQ(keys[VK_LBUTTON] & 0x80, 0x80);
  EXPECT_EQ(keys[VK_RETURN] & 0x80, 0);
}

TEST_F(WindowTest, QuitMessagesComeAfterPostedOnesAndPaintLast) {
  HWND window = Create();
  ASSERT_NE(window, nullptr);
  // Posted first, yet it is delivered second: WM_QUIT is held back until no posted message is
  // left.
  PostQuitMessage(3);
  PostMessageW(window, WM_USER, 1, 2);
  MSG msg{};
  ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, WM_USER);
  ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, WM_QUIT);
  // The exit code given to PostQuitMessage travels in wParam.
  EXPECT_EQ(msg.wParam, 3u);
  // The window has not been painted yet: WM_PAINT stays until BeginPaint.
  ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, WM_PAINT);
  DispatchMessageW(&msg);  // the default handling validates
  // Had the paint not been validated, the same WM_PAINT would turn up here again.
  EXPECT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
}

// A popup owned by the main window is a second host window; the dialog
// test hands the dialog's own messages to its procedure and leaves the
// others to the caller.
TEST_F(WindowTest, OwnedPopupsAreHostWindowsAndTheirMessagesPassTheDialogTest) {
  HWND main = Create();
  ASSERT_NE(main, nullptr);
  // The ninth argument makes the main window the owner. The style is WS_POPUP, not WS_CHILD, so
  // the host opens a separate window.
  HWND popup = CreateWindowExW(0, u"testclass", u"Popup", WS_POPUP | WS_CAPTION | WS_VISIBLE, 760, 50, 206, 508,
                               main, nullptr, nullptr, nullptr);
  ASSERT_NE(popup, nullptr);
  EXPECT_EQ(host_.Windows().size(), 2u);
  g_seen.clear();
  // Built by hand rather than taken from the queue, so only the dialog test itself can bring it to
  // a procedure.
  MSG msg{popup, WM_USER, 7, 0, 0, {}};
  EXPECT_TRUE(IsDialogMessageW(popup, &msg));
  ASSERT_EQ(g_seen.size(), 1u);
  EXPECT_EQ(g_seen[0].hwnd, popup);
  EXPECT_EQ(g_seen[0].wParam, 7u);
  msg.hwnd = main;
  // A message for another window is turned down without being delivered, which the unchanged count
  // below confirms. A null dialog matches nothing.
  EXPECT_FALSE(IsDialogMessageW(popup, &msg));
  EXPECT_FALSE(IsDialogMessageW(nullptr, &msg));
  EXPECT_EQ(g_seen.size(), 1u);
  EXPECT_TRUE(DestroyWindow(popup));
  EXPECT_EQ(host_.Windows().size(), 1u);
}

TEST_F(WindowTest, AClassHeldByAnotherProgramIsFoundThroughItsLockFile) {
  EXPECT_EQ(FindWindowW(u"Elsewhere", nullptr), nullptr);
  const std::string path = window::LockFilePathForClass(u"Elsewhere");
  // Searching backwards from position 0 tests for a prefix. The next check makes sure the class
  // name adds no step out of the folder.
  EXPECT_EQ(path.rfind(folder_ + "/standin-class-", 0), 0u);
  EXPECT_EQ(path.find("..", folder_.size()), std::string::npos);
  // A flock lock belongs to the open file, not to the process, so this descriptor stands in for
  // another program even within one process.
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
  // Another case leads to the same lock file. The handle stands for a window this process doesn't
  // have, yet IsWindow accepts it.
  HWND found = FindWindowW(u"ELSEWHERE", nullptr);
  EXPECT_NE(found, nullptr);
  EXPECT_TRUE(IsWindow(found));
  // Closing drops the lock but leaves the file, so it is the lock and not the file's presence that
  // marks a class as held.
  close(fd);
  EXPECT_EQ(FindWindowW(u"Elsewhere", nullptr), nullptr);

  // A window of this program holds its class's lock while it lives.
  HWND own = Create(WS_POPUP);
  ASSERT_NE(own, nullptr);
  // Opened without O_CREAT, so this also shows that creating the window made the file. Reading
  // access is enough for flock.
  const int probe = open(window::LockFilePathForClass(u"TESTCLASS").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(probe, 0);
  // Even a shared lock is refused, so the window's lock is exclusive. LOCK_NB makes the attempt
  // fail at once instead of blocking the test.
  EXPECT_NE(flock(probe, LOCK_SH | LOCK_NB), 0);
  EXPECT_EQ(FindWindowW(u"TestClass", nullptr), own);
  DestroyWindow(own);
  // The same descriptor gets its lock now, because destroying the window released the other one.
  EXPECT_EQ(flock(probe, LOCK_SH | LOCK_NB), 0);
  close(probe);
}

TEST_F(WindowTest, DisplaysAnswerThroughMonitorsDevicesModesAndDeviceContexts) {
  // The first display is the primary one with two listed modes. The second stands to its right at
  // x 1920 and lists no modes, only current values.
  host::DisplayInfo a;
  a.width = 1920;
  a.height = 1080;
  a.dpiX = a.dpiY = 96;
  a.name = u"Panel";
  a.modes = {{1920, 1080, 32, 60}, {1280, 720, 32, 60}};
  host::DisplayInfo b;
  b.x = 1920;
  b.width = 1280;
  b.height = 1024;
  b.bitsPerPixel = 16;
  b.refreshRate = 75;
  host_.host().SetDisplays({a, b});

  std::vector<HMONITOR> monitors;
  // The callback captures nothing, so the vector reaches it through the LPARAM. Returning TRUE
  // keeps the enumeration going to the second display.
  ASSERT_TRUE(EnumDisplayMonitors(
      nullptr, nullptr,
      [](HMONITOR monitor, HDC, LPRECT, LPARAM data) -> BOOL {
        reinterpret_cast<std::vector<HMONITOR>*>(data)->push_back(monitor);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&monitors)));
  ASSERT_EQ(monitors.size(), 2u);
  MONITORINFOEXW info{};
  info.cbSize = sizeof info;
  ASSERT_TRUE(GetMonitorInfoW(monitors[1], &info));
  EXPECT_EQ(info.rcMonitor.left, 1920);
  // No flags, since only the first display is primary. Device names count from 1, so index 1 is
  // DISPLAY2.
  EXPECT_EQ(info.dwFlags, 0u);
  EXPECT_EQ(std::u16string(info.szDevice), u"\\\\.\\DISPLAY2");

  DISPLAY_DEVICEW device{};
  device.cb = sizeof device;
  ASSERT_TRUE(EnumDisplayDevicesW(nullptr, 0, &device, 0));
  EXPECT_EQ(std::u16string(device.DeviceString), u"Panel");
  EXPECT_NE(device.StateFlags & DISPLAY_DEVICE_PRIMARY_DEVICE, 0u);
  // Indices 0 and 1 exist; the failure at 2 is what ends a program's loop.
  EXPECT_FALSE(EnumDisplayDevicesW(nullptr, 2, &device, 0));

  DEVMODEW mode{};
  mode.dmSize = sizeof mode;
  // Modes count from 0 too, so 1 is the 1280 by 720 entry and 2 is past the end.
  ASSERT_TRUE(EnumDisplaySettingsW(u"\\\\.\\DISPLAY1", 1, &mode));
  EXPECT_EQ(mode.dmPelsWidth, 1280u);
  EXPECT_FALSE(EnumDisplaySettingsW(u"\\\\.\\DISPLAY1", 2, &mode));
  // The name is matched without regard to case, and the current settings are available although
  // this display lists no modes.
  ASSERT_TRUE(EnumDisplaySettingsW(u"\\\\.\\display2", ENUM_CURRENT_SETTINGS, &mode));
  EXPECT_EQ(mode.dmBitsPerPel, 16u);
  EXPECT_EQ(mode.dmDisplayFrequency, 75u);

  HDC dc = CreateDCW(u"\\\\.\\DISPLAY2", u"\\\\.\\DISPLAY2", nullptr, nullptr);
  ASSERT_NE(dc, nullptr);
  EXPECT_EQ(GetDeviceCaps(dc, HORZRES), 1280);
  EXPECT_EQ(GetDeviceCaps(dc, VREFRESH), 75);
  // A depth is planes times bits per pixel, so the product is what has to be 16.
  EXPECT_EQ(GetDeviceCaps(dc, PLANES) * GetDeviceCaps(dc, BITSPIXEL), 16);
  EXPECT_TRUE(DeleteDC(dc));
  EXPECT_EQ(CreateDCW(u"\\\\.\\DISPLAY3", nullptr, nullptr, nullptr), nullptr);
  EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1920);
  // The virtual screen spans both displays, 1920 + 1280 = 3200, while SM_CXSCREEN measures the
  // primary one alone.
  EXPECT_EQ(GetSystemMetrics(SM_CXVIRTUALSCREEN), 3200);
  EXPECT_EQ(GetSystemMetrics(SM_CMONITORS), 2);

  // A display-mode change takes a mode the primary display lists; the rate
  // counts only when its field is given.
  struct Change {
    DWORD fields, width, height, bits, rate;
    LONG result;
  };
  const DWORD size = DM_PELSWIDTH | DM_PELSHEIGHT | DM_BITSPERPEL;
  const Change changes[] = {
      {size, 1280, 720, 32, 0, DISP_CHANGE_SUCCESSFUL},
      {size | DM_DISPLAYFREQUENCY, 1280, 720, 32, 60, DISP_CHANGE_SUCCESSFUL},
      {size | DM_DISPLAYFREQUENCY, 1280, 720, 32, 59, DISP_CHANGE_BADMODE},
      {size, 1280, 720, 16, 0, DISP_CHANGE_BADMODE},
      {size, 1280, 1024, 16, 0, DISP_CHANGE_BADMODE},  // the second display's mode
  };
  for (const Change& c : changes) {
    DEVMODEW wanted{};
    wanted.dmSize = sizeof wanted;
    // In the first row the rate is 0 and its bit is missing, so it is passed over. With the bit
    // set, 60 matches the listed mode and 59 doesn't.
    wanted.dmFields = c.fields;
    wanted.dmPelsWidth = c.width;
    wanted.dmPelsHeight = c.height;
    wanted.dmBitsPerPel = c.bits;
    wanted.dmDisplayFrequency = c.rate;
    EXPECT_EQ(ChangeDisplaySettingsW(&wanted, CDS_FULLSCREEN), c.result) << c.height << " " << c.rate;
  }
  // A null mode asks for the return to the normal settings, which works without a listed mode, as
  // it does for the second display below.
  EXPECT_EQ(ChangeDisplaySettingsW(nullptr, 0), DISP_CHANGE_SUCCESSFUL);
  // Named, a display decides by its own modes (the second lists none); a
  // name no display has is refused.
  DEVMODEW named{};
  named.dmSize = sizeof named;
  named.dmFields = size;
  named.dmPelsWidth = 1280;
  named.dmPelsHeight = 720;
  named.dmBitsPerPel = 32;
  EXPECT_EQ(ChangeDisplaySettingsExW(u"\\\\.\\DISPLAY1", &named, nullptr, CDS_FULLSCREEN, nullptr),
            DISP_CHANGE_SUCCESSFUL);
  EXPECT_EQ(ChangeDisplaySettingsExW(u"\\\\.\\DISPLAY2", &named, nullptr, CDS_FULLSCREEN, nullptr),
            DISP_CHANGE_BADMODE);
  EXPECT_EQ(ChangeDisplaySettingsExW(u"\\\\.\\DISPLAY3", &named, nullptr, CDS_FULLSCREEN, nullptr),
            DISP_CHANGE_BADPARAM);
  EXPECT_EQ(ChangeDisplaySettingsExW(u"\\\\.\\DISPLAY2", nullptr, nullptr, 0, nullptr), DISP_CHANGE_SUCCESSFUL);
}

namespace {
// The identifiers of the timers whose procedure ran. Timer tests clear it first, since it outlives
// each of them.
std::vector<UINT_PTR> g_ticks;
void CALLBACK RecordTick(HWND, UINT message, UINT_PTR id, DWORD) {
  if (message == WM_TIMER) g_ticks.push_back(id);
}
}  // namespace

TEST_F(WindowTest, TimersTickOnTheHostClockAfterTheQueuedMessages) {
  // Takes over from the real clock before a timer is set, so time passes only through the Advance
  // calls.
  testsupport::FakeClock clock;
  HWND window = Create();
  g_ticks.clear();
  EXPECT_EQ(SetTimer(window, 7, 32, RecordTick), 7u);
  // Without a procedure, this timer's messages go to the window procedure and leave g_ticks alone.
  EXPECT_EQ(SetTimer(window, 8, 100, nullptr), 8u);
  MSG msg{};
  // Also clears the messages that creation left, such as the first paint.
  auto pump = [&] {
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
  };
  // One millisecond short of the period of 32.
  clock.AdvanceMilliseconds(31);
  pump();
  EXPECT_TRUE(g_ticks.empty());
  // Due: one tick however late, and a posted message goes first.
  clock.AdvanceMilliseconds(70);
  // 101 ms have passed, so timer 7 has missed three periods (32, 64, 96) and timer 8 is due as
  // well. Still the posted message comes out first.
  PostMessageW(window, WM_USER, 0, 0);
  ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, static_cast<UINT>(WM_USER));
  ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, static_cast<UINT>(WM_TIMER));
  DispatchMessageW(&msg);
  pump();
  // One entry for three missed periods; timer 8's tick went to the window procedure.
  EXPECT_EQ(g_ticks, (std::vector<UINT_PTR>{7}));
  // Setting an existing timer again restarts its period; killing stops it.
  clock.AdvanceMilliseconds(20);
  // 20 ms after its tick the period starts over. Another 20 would make 40 and be due without the
  // restart, but with it the tick waits for the 12 that follow, 20 + 12 = 32.
  EXPECT_EQ(SetTimer(window, 7, 32, RecordTick), 7u);
  clock.AdvanceMilliseconds(20);
  pump();
  EXPECT_EQ(g_ticks.size(), 1u);
  clock.AdvanceMilliseconds(12);
  pump();
  EXPECT_EQ(g_ticks.size(), 2u);
  EXPECT_TRUE(KillTimer(window, 7));
  // The timer is already gone, so killing it again fails.
  EXPECT_FALSE(KillTimer(window, 7));
  clock.AdvanceMilliseconds(100);
  pump();
  EXPECT_EQ(g_ticks.size(), 2u);
  EXPECT_TRUE(KillTimer(window, 8));
  // A destroyed window takes its timers with it.
  EXPECT_EQ(SetTimer(window, 9, 32, RecordTick), 9u);
  // The timer is deliberately not killed: 100 ms later it would have ticked if it had survived its
  // window.
  DestroyWindow(window);
  clock.AdvanceMilliseconds(100);
  pump();
  EXPECT_EQ(g_ticks.size(), 2u);
}

namespace {
// A timer procedure has no parameter for user data, so the test's clock reaches it through this
// pointer. It must be set before the first tick.
testsupport::FakeClock* g_slowClock = nullptr;
void CALLBACK SlowTick(HWND, UINT, UINT_PTR id, DWORD) {
  g_ticks.push_back(id);
  // Pretends to work for 40 ms, longer than the period of 32.
  g_slowClock->AdvanceMilliseconds(40);
}
}  // namespace

// A procedure slower than its period: its next period starts when it
// returns, so the queue runs dry between ticks.
TEST_F(WindowTest, SlowTimerProceduresLetTheQueueRunDry) {
  testsupport::FakeClock clock;
  g_slowClock = &clock;
  HWND window = Create();
  g_ticks.clear();
  ASSERT_EQ(SetTimer(window, 3, 32, SlowTick), 3u);
  clock.AdvanceMilliseconds(32);
  MSG msg{};
  int dispatched = 0;
  // The bound of 10 keeps the test finite. If the period ran from the start of the procedure, the
  // timer would be due again at each return and the loop would never find the queue empty.
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE) && dispatched < 10) {
    DispatchMessageW(&msg);
    ++dispatched;
  }
  EXPECT_LT(dispatched, 10);
  EXPECT_EQ(g_ticks.size(), 1u);
  // A full period after the procedure returned, the timer is due again, so it was delayed and not
  // lost.
  clock.AdvanceMilliseconds(32);
  ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, static_cast<UINT>(WM_TIMER));
  DestroyWindow(window);
  // The clock is a local of this test, so the pointer mustn't outlive it.
  g_slowClock = nullptr;
}

TEST_F(WindowTest, VersionProcessorAndMemoryFigures) {
  OSVERSIONINFOW version{};
  // The call reads this field to learn which structure it was given, so it is set before the call.
  version.dwOSVersionInfoSize = sizeof version;
  ASSERT_TRUE(GetVersionExW(&version));
  EXPECT_EQ(version.dwMajorVersion, 6u);  // what programs without a compatibility declaration are told
  EXPECT_EQ(version.dwMinorVersion, 2u);
  RTL_OSVERSIONINFOW truth{};
  truth.dwOSVersionInfoSize = sizeof truth;
  ASSERT_EQ(RtlGetVersion(&truth), STATUS_SUCCESS);
  // RtlGetVersion reports 10, where GetVersionExW reports 6.2 in the same process.
  EXPECT_EQ(truth.dwMajorVersion, 10u);
  EXPECT_EQ(truth.dwBuildNumber, 19045u);
  EXPECT_EQ(std::u16string(truth.szCSDVersion).rfind(u"Linux ", 0), 0u);
  // Too small for the structure, so the call is refused.
  truth.dwOSVersionInfoSize = 12;
  EXPECT_EQ(RtlGetVersion(&truth), STATUS_INVALID_PARAMETER);

  SYSTEM_INFO system{};
  GetSystemInfo(&system);
  // The figures have to agree with the system underneath, so they are compared with sysconf and
  // not with constants.
  EXPECT_EQ(system.dwNumberOfProcessors, static_cast<DWORD>(sysconf(_SC_NPROCESSORS_ONLN)));
  EXPECT_EQ(system.dwPageSize, static_cast<DWORD>(sysconf(_SC_PAGESIZE)));

  MEMORYSTATUSEX memory{};
  // A length other than the structure's size is refused; the full size then succeeds.
  memory.dwLength = 40;
  EXPECT_FALSE(GlobalMemoryStatusEx(&memory));
  memory.dwLength = sizeof memory;
  ASSERT_TRUE(GlobalMemoryStatusEx(&memory));
  EXPECT_GT(memory.ullTotalPhys, 0u);
  EXPECT_LE(memory.ullAvailPhys, memory.ullTotalPhys);

  // The process's own figures: growing the resident memory by 64 MiB shows
  // in the working set; only the own process and a full record are served.
  PROCESS_MEMORY_COUNTERS counters{};
  EXPECT_FALSE(K32GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters - 1));
  // A thread's pseudo handle isn't the process's, so it is turned down although it belongs to the
  // same program.
  EXPECT_FALSE(K32GetProcessMemoryInfo(GetCurrentThread(), &counters, sizeof counters));
  ASSERT_TRUE(K32GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters));
  const SIZE_T before = counters.WorkingSetSize;
  EXPECT_GT(before, 0u);
  EXPECT_GE(counters.PagefileUsage, before);
  // Filling with 1 writes to every page, which makes the memory resident; merely reserving it
  // wouldn't show in the working set.
  std::vector<char> touched(64u << 20, 1);
  ASSERT_TRUE(K32GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters));
  // Asks for 48 of the 64 MiB, leaving 16 for memory the process may give back in the meantime.
  EXPECT_GE(counters.WorkingSetSize, before + (48u << 20)) << int(touched[touched.size() / 2]);
}

// A real window through SDL's offscreen video driver: made by the window
// procedures, shown, pumped and destroyed.
TEST(WindowSdlSmoke, AWindowOpensOnSdlsOffscreenDriver) {
  const char* old = getenv("SDL_VIDEODRIVER");
  // Copied into a string, because the setenv below can invalidate the pointer getenv returned.
  const std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
  // Must be set before the host is made, since SDL picks its video driver when it starts.
  setenv("SDL_VIDEODRIVER", "offscreen", 1);
  std::string error;
  auto sdl = host::CreateSdlHost(&error);
  ASSERT_TRUE(sdl) << error;
  {
    // Installed for this block only, so it is taken out again before sdl is reset below.
    host::ScopedHostForTesting installed(*sdl);
    window::ResetWindowState();
    WNDCLASSEXW cls{};
    cls.cbSize = sizeof cls;
    cls.lpfnWndProc = DefWindowProcW;
    cls.lpszClassName = u"SmokeClass";
    ASSERT_NE(RegisterClassExW(&cls), 0);
    HWND window = CreateWindowExW(0, u"SmokeClass", u"スモーク", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 336, 279,
                                  nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    const host::WindowId id = window::GetWindowInfo(window)->hostWindow;
    ASSERT_NE(id, host::kNoWindow);
    std::int32_t width = 0, height = 0;
    ASSERT_TRUE(sdl->GetClientSize(id, width, height));
    // The frame of WS_OVERLAPPEDWINDOW takes 8 left, right and below and 31 on top: 336 - 16 = 320
    // and 279 - 39 = 240.
    EXPECT_EQ(width, 320);
    EXPECT_EQ(height, 240);
    // A popup owned by it is a second window of the host.
    HWND popup = CreateWindowExW(0, u"SmokeClass", u"second", WS_POPUP | WS_CAPTION | WS_VISIBLE, 340, 0, 200, 300,
                                 window, nullptr, nullptr, nullptr);
    ASSERT_NE(popup, nullptr);
    const host::WindowId popupId = window::GetWindowInfo(popup)->hostWindow;
    ASSERT_NE(popupId, host::kNoWindow);
    EXPECT_NE(popupId, id);
    std::int32_t popupWidth = 0, popupHeight = 0;
    EXPECT_TRUE(sdl->GetClientSize(popupId, popupWidth, popupHeight));
    // SDL takes a rectangle of the client area to hold the pointer in, and
    // refuses an empty one.
    const RECT clip{10, 10, 100, 100};
    EXPECT_TRUE(ClipCursor(&clip));
    // Asks the host directly, past ClipCursor, so its own answer to a good area and to one of zero
    // width is seen.
    EXPECT_TRUE(sdl->ConfineMouse(id, host::ClientArea{1, 2, 30, 40}));
    EXPECT_FALSE(sdl->ConfineMouse(id, host::ClientArea{1, 2, 0, 40}));
    EXPECT_TRUE(ClipCursor(nullptr));
    EXPECT_TRUE(DestroyWindow(popup));
    MSG msg;
    // Bounded at 100 messages, so a queue that keeps filling can't hang the test.
    for (int i = 0; i < 100 && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE); ++i) DispatchMessageW(&msg);
    // Without a callback there is nothing to report to, so the call fails although a display
    // exists.
    EXPECT_FALSE(EnumDisplayMonitors(nullptr, nullptr, nullptr, 0));
    EXPECT_GE(GetSystemMetrics(SM_CMONITORS), 1);
    EXPECT_TRUE(DestroyWindow(window));
    // Destroying the window has to destroy the host's window too, so its identifier no longer
    // answers.
    EXPECT_FALSE(sdl->GetClientSize(id, width, height));
    // Clears the window state while the SDL host is still installed, before the block ends and the
    // host is destroyed.
    window::ResetWindowState();
  }
  sdl.reset();
  if (saved) {
    setenv("SDL_VIDEODRIVER", saved->c_str(), 1);
  } else {
    // The variable wasn't set before, so it is removed rather than left empty.
    unsetenv("SDL_VIDEODRIVER");
  }
}

}  // namespace
