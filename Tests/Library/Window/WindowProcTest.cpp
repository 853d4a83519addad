// The window procedure fed with messages directly: typed characters and
// control keys, the wheel, activation with its queue and the pause of sound
// and movies, closing, touch, and the messages it answers itself.
#include <vector>

#include "Support/FakeClock.h"
#include "Library/Window/WindowTestFixture.h"

namespace {

using namespace GameLib;
using namespace standin;

// Feeds messages straight to the window procedure and checks the global records they change: the
// window state, the character buffer, the pause state of sound and movies, and the graphics link.
// Many tests set the window flags by hand and need no window; those that call InitMainWindow also
// end with EndMainWindow. Because the records are global, tables of independent cases call
// ResetAll before each row and set their flags after it. Queued activations take two stages, first
// collected while a flag is set and then replayed by a separate call.
class WindowProcTest : public windowtest::WindowFixture {
 protected:
  // Skips the message queue, so the effect is complete on return and the handler's own result
  // comes back to the test.
  LRESULT Send(UINT message, WPARAM wParam, LPARAM lParam = 0) {
    return MainWindowProc(WindowState.mainWindow, message, wParam, lParam);
  }
};

// One message after a pause on the library clock.
struct Step {
  // Counted from the step before, not from the start of the case: waits of 0, 40 and 1 put the
  // third message at 41 ms, only 1 ms after the second.
  int afterMs;
  UINT message;
  WPARAM wParam;
};

// Versions 267 and 268 stand on either side of the rule that drops quick repeats, so the same two
// messages 30 ms apart give "aa" on the one and "a" on the other.
TEST_F(WindowProcTest, CharactersAndControlKeysReachTheBufferAsTheSystemVersionAllows) {
  struct Case {
    const char* what;
    int version;
    std::vector<Step> steps;
    std::u16string stored;
  };
  // Some rows send more than they expect back. Of the ten control characters 0x02 alone is missing
  // from the result, and the key press of 'A' adds nothing, since a letter enters the buffer
  // through WM_CHAR.
  const Case cases[] = {
      {"repeat within 40 ms on Windows 10", 268, {{0, WM_CHAR, 'a'}, {30, WM_CHAR, 'a'}}, u"a"},
      {"repeat after 50 ms on Windows 10", 268, {{0, WM_CHAR, 'a'}, {50, WM_CHAR, 'a'}}, u"aa"},
      {"exactly 40 ms apart is no repeat", 268, {{0, WM_CHAR, 'a'}, {40, WM_CHAR, 'a'}}, u"aa"},
      {"older systems keep every character", 267, {{0, WM_CHAR, 'a'}, {30, WM_CHAR, 'a'}}, u"aa"},
      {"different characters at once", 268, {{0, WM_CHAR, 'a'}, {0, WM_CHAR, 'b'}}, u"ab"},
      {"line feed becomes carriage return", 268, {{0, WM_CHAR, 0x0A}}, u"\r"},
      {"Ctrl+Z is dropped, Ctrl+V kept", 267, {{0, WM_CHAR, 0x1A}, {0, WM_CHAR, 0x16}}, u"\x16"},
      {"kept control characters", 267,
       {{0, WM_CHAR, 0x01}, {0, WM_CHAR, 0x03}, {0, WM_CHAR, 0x08}, {0, WM_CHAR, 0x09}, {0, WM_CHAR, 0x0D},
        {0, WM_CHAR, 0x10}, {0, WM_CHAR, 0x18}, {0, WM_CHAR, 0x1B}, {0, WM_CHAR, 0x02}, {0, WM_CHAR, 0x7F}},
       u"\x01\x03\x08\x09\x0D\x10\x18\x1B\x7F"},
      {"Japanese text", 268, {{0, WM_CHAR, u'あ'}, {0, WM_CHAR, u'い'}}, u"あい"},
      {"cursor keys become control codes", 268,
       {{0, WM_KEYDOWN, VK_LEFT}, {0, WM_KEYDOWN, VK_RIGHT}, {0, WM_KEYDOWN, VK_UP}, {0, WM_KEYDOWN, VK_DOWN},
        {0, WM_KEYDOWN, VK_HOME}, {0, WM_KEYDOWN, VK_END}, {0, WM_KEYDOWN, VK_PRIOR}, {0, WM_KEYDOWN, VK_NEXT},
        {0, WM_KEYDOWN, VK_DELETE}, {0, WM_KEYDOWN, 'A'}},
       u"\x1D\x1C\x1E\x1F\x1A\x19\x17\x15\x10"},
      {"a held key repeats only after 40 ms", 268,
       {{0, WM_KEYDOWN, VK_LEFT}, {40, WM_KEYDOWN, VK_LEFT}, {1, WM_KEYDOWN, VK_LEFT}}, u"\x1D\x1D"},
      {"held keys repeat freely on older systems", 267,
       {{0, WM_KEYDOWN, VK_LEFT}, {10, WM_KEYDOWN, VK_LEFT}}, u"\x1D\x1D"},
  };
  for (const Case& c : cases) {
    // Many rows start with the same 'a' or the same key that ended the row before. The reset and
    // the new clock keep that first message from being taken for a repeat.
    ResetAll();
    testsupport::FakeClock clock;
    WindowState.windowsVersion = c.version;
    for (const Step& step : c.steps) {
      // The clock moves before the message goes out, so the wait lies between this message and the
      // previous one.
      clock.AdvanceMilliseconds(static_cast<std::uint64_t>(step.afterMs));
      Send(step.message, step.wParam);
    }
    EXPECT_EQ(TakeStoredChars(), c.stored) << c.what;
  }
}

TEST_F(WindowProcTest, AFullCharacterBufferTakesNoMoreControlKeys) {
  // The buffer counts as full one character short of its number of places, so the loop stops
  // there; each of these calls must still succeed.
  for (int i = 0; i < kInputCharBufferPlaces - 1; ++i) ASSERT_EQ(StockInputChar(u'x'), 0);
  EXPECT_EQ(IsInputCharBufferFull(), 1);
  // Control keys and typed characters come in by different messages, so both are tried against the
  // full buffer.
  Send(WM_KEYDOWN, VK_LEFT);
  Send(WM_CHAR, 'y');
  std::u16string stored = TakeStoredChars();
  EXPECT_EQ(stored.size(), static_cast<std::size_t>(kInputCharBufferPlaces - 1));
  // The length alone would not show a new character that had pushed out an old one; finding
  // nothing but x does.
  EXPECT_EQ(stored.find_first_not_of(u'x'), std::u16string::npos);
}

TEST_F(WindowProcTest, WheelAccumulatorsRestartWhenTheDirectionTurns) {
  struct Case {
    std::vector<int> deltas;
    // What is left after the last message. A change of sign throws the old sum away: 120 and 120
    // make 240, then -120 leaves -120 and not 120. A delta of zero is no change of direction, so
    // 120, 0, 120 still adds up to 240.
    int sum;
  };
  const Case cases[] = {
      {{120, 120, -120}, -120},
      {{120, 60}, 180},
      {{-120, -120}, -240},
      {{-120, 240}, 240},
      {{120, 0, 120}, 240},
  };
  for (const Case& c : cases) {
    ResetAll();
    for (int delta : c.deltas) {
      // The delta is a signed value in the high word. Going through 16 unsigned bits keeps the
      // sign from spreading: -120 becomes 0xFF88 and the parameter 0xFF880000, with the key flags
      // in the low word at zero.
      const WPARAM wParam = static_cast<WPARAM>(static_cast<std::uint16_t>(delta)) << 16;
      Send(WM_MOUSEWHEEL, wParam);
      // The horizontal wheel gets the same deltas in between. With one common sum the row 120, 60
      // would end at 360 instead of 180 in each.
      Send(WM_MOUSEHWHEEL, wParam);
    }
    EXPECT_EQ(WindowState.wheelVertical, c.sum);
    EXPECT_EQ(WindowState.wheelHorizontal, c.sum);
  }
}

TEST_F(WindowProcTest, ActivationsDuringThePumpAreReplayedOldestFirstAfterIt) {
  WindowState.windowMode = 1;
  WindowState.active = 1;
  // Set by hand here to put the procedure into its collecting state without running a pump.
  WindowState.queueActivations = 1;
  Send(WM_ACTIVATE, WA_INACTIVE);
  Send(WM_ACTIVATE, WA_ACTIVE);
  Send(WM_ACTIVATE, WA_INACTIVE);
  // Nothing happens while the pump dispatches.
  EXPECT_EQ(WindowState.active, 1);
  EXPECT_EQ(GetSoundPauseState().pauseCalls, 0);
  // Each message keeps an entry of its own; an inactive and active pair is not folded together,
  // which is why the replay below pauses twice.
  EXPECT_EQ(WindowState.activationQueue.count, 3);

  // Queueing ends before the replay, so the entries are handled with the flag already down.
  WindowState.queueActivations = 0;
  ReplayQueuedActivations();
  EXPECT_EQ(WindowState.activationQueue.count, 0);
  // Inactive, active, inactive: paused twice and resumed once, in that order.
  EXPECT_EQ(WindowState.active, 0);
  EXPECT_EQ(GetSoundPauseState().pauseCalls, 2);
  EXPECT_EQ(GetSoundPauseState().resumeCalls, 1);
  EXPECT_EQ(GetSoundPauseState().softSoundPlayersPaused, 1);
  // Movies follow the last entry, which was inactive, just as the soft sound players do.
  EXPECT_EQ(MoviePauseState.paused, 1);
  EXPECT_EQ(GraphicsWindowLink.deviceLostChecks, 1);  // checked once on becoming active
}

TEST_F(WindowProcTest, ActivationRulesTable) {
  struct Case {
    const char* what;
    int creating;
    int runInBackground;
    int closing;
    int queueing;
    // The low word holds the activation state and the high word is nonzero for a minimised window,
    // so WA_ACTIVE with bit 16 set still ends as inactive.
    std::vector<WPARAM> messages;
    int active;
    int pauseCalls;
    int resumeCalls;
  };
  const Case cases[] = {
      {"deactivation pauses sound and movies", 0, 0, 0, 0, {WA_INACTIVE}, 0, 1, 0},
      {"the same state again does nothing", 0, 0, 0, 0, {WA_ACTIVE}, 1, 0, 0},
      {"minimised counts as inactive", 0, 0, 0, 0, {WA_ACTIVE | (1u << 16)}, 0, 1, 0},
      {"running in the background keeps playing", 0, 1, 0, 0, {WA_INACTIVE, WA_ACTIVE}, 1, 0, 0},
      {"while creating only the flag is kept", 1, 0, 0, 0, {WA_INACTIVE}, 0, 0, 0},
      {"while creating nothing is queued", 1, 0, 0, 1, {WA_INACTIVE}, 0, 0, 0},
      {"queued entries are dropped once closing", 0, 0, 1, 1, {WA_INACTIVE}, 1, 0, 0},
  };
  for (const Case& c : cases) {
    ResetAll();
    WindowState.windowMode = 1;
    WindowState.active = 1;
    WindowState.creatingWindow = c.creating;
    WindowState.runInBackground = c.runInBackground;
    WindowState.closing = c.closing;
    WindowState.queueActivations = c.queueing;
    // With queueing off these take effect at once and the replay finds nothing to do. In the
    // closing row the entry waits for the replay, which discards it, so the window stays active.
    for (WPARAM wParam : c.messages) Send(WM_ACTIVATE, wParam);
    WindowState.queueActivations = 0;
    ReplayQueuedActivations();
    EXPECT_EQ(WindowState.active, c.active) << c.what;
    EXPECT_EQ(GetSoundPauseState().pauseCalls, c.pauseCalls) << c.what;
    EXPECT_EQ(GetSoundPauseState().resumeCalls, c.resumeCalls) << c.what;
    // The mark for a running activation must be down again whichever way the handler left,
    // including the rows that change nothing.
    EXPECT_EQ(WindowState.inActivation, 0) << c.what;
  }
}

TEST_F(WindowProcTest, TheActivationQueueHolds512EntriesAndHandlesTheNextAtOnce) {
  WindowState.windowMode = 1;
  WindowState.active = 1;
  WindowState.queueActivations = 1;
  // These repeat the state the window already has, so they only fill the queue and cause no pause
  // or resume on their own.
  for (int i = 0; i < kActivationQueueSize; ++i) Send(WM_ACTIVATE, WA_ACTIVE);
  EXPECT_EQ(GetSoundPauseState().pauseCalls, 0);
  Send(WM_ACTIVATE, WA_INACTIVE);  // no room: handled now
  EXPECT_EQ(WindowState.active, 0);
  // The message that found no room was not added and pushed no older entry out.
  EXPECT_EQ(WindowState.activationQueue.count, kActivationQueueSize);
  WindowState.queueActivations = 0;
  ReplayQueuedActivations();
  // The inactive message overtook the queued ones. The first replayed entry turns the window
  // active again and the rest change nothing, so the final state is that of the queue and not of
  // the last message sent.
  EXPECT_EQ(WindowState.active, 1);
  EXPECT_EQ(WindowState.activationQueue.readIndex, 0);  // wrapped round the ring
}

TEST_F(WindowProcTest, ModalLoopsCountAsInactivityUntilTheirEnd) {
  WindowState.windowMode = 1;
  WindowState.active = 1;
  Send(WM_ENTERSIZEMOVE, 0);
  EXPECT_EQ(WindowState.active, 0);
  // Remembers that the inactivity came from a modal loop, so that the end of the loop knows to
  // undo it.
  EXPECT_EQ(WindowState.pendingReactivation, 1);
  Send(WM_ENTERMENULOOP, 0);  // already pending: nothing more
  EXPECT_EQ(GetSoundPauseState().pauseCalls, 1);
  // Two loops were entered but one exit is enough: the pending state is a flag and not a depth.
  Send(WM_EXITSIZEMOVE, 0);
  EXPECT_EQ(WindowState.active, 1);
  EXPECT_EQ(WindowState.pendingReactivation, 0);
  // A cursor message also ends the pending state.
  Send(WM_SYSCOMMAND, SC_MOVE | 2);
  EXPECT_EQ(WindowState.active, 0);
  Send(WM_SETCURSOR, 0, 0);
  EXPECT_EQ(WindowState.active, 1);
}

// In exclusive full screen the move command still counts as inactivity; the
// system menu's right click does only in the window-like modes.
TEST_F(WindowProcTest, TheMoveCommandCountsAsInactivityInExclusiveFullScreenToo) {
  WindowState.windowMode = 0;
  ScreenModeSettings.scalingModeAsked = 1;
  ScreenModeSettings.scalingModeInEffect = 1;
  // Checked first because the right click at the end behaves differently in the window-like modes;
  // with the wrong mode the test would prove nothing.
  ASSERT_EQ(IsExclusiveFullScreen(), 1);
  WindowState.active = 1;
  // The system uses the low four bits of this parameter for itself, so a command arrives with
  // extra bits such as this 2 and is recognised only after they are masked off.
  Send(WM_SYSCOMMAND, SC_MOVE | 2);
  EXPECT_EQ(WindowState.pendingReactivation, 1);
  EXPECT_EQ(WindowState.active, 0);
  Send(WM_SETCURSOR, 0, 0);
  EXPECT_EQ(WindowState.pendingReactivation, 0);
  EXPECT_EQ(WindowState.active, 1);
  Send(WM_NCRBUTTONDOWN, HTCAPTION);
  EXPECT_EQ(WindowState.pendingReactivation, 0);
  EXPECT_EQ(WindowState.active, 1);
}

TEST_F(WindowProcTest, MessagesAnsweredByTheProcedureItself) {
  EXPECT_EQ(Send(WM_SYSCHAR, 'f'), 0);  // no menu: no system menu and no beep
  // The result 1 comes from the procedure itself, which answers here instead of passing the
  // command on.
  EXPECT_EQ(Send(WM_SYSCOMMAND, SC_SCREENSAVE), 1);
  EXPECT_EQ(Send(WM_SYSCOMMAND, SC_MONITORPOWER | 2), 1);
}

TEST_F(WindowProcTest, TheMessageHookSeesMessagesFirstAndMayClaimThem) {
  // A lambda without captures is needed for a plain function pointer, and it can still reach a
  // static variable. The value outlives the test, hence the separate assignment that follows.
  static int seen = 0;
  seen = 0;
  SetWindowMessageHook([](HWND, UINT message, WPARAM, LPARAM) -> LRESULT {
    ++seen;
    if (message == WM_CHAR) {
      // This flag makes the hook's result final. Without it the 0 returned for other messages does
      // not count as an answer and the procedure goes on, as the key press below shows.
      SetMessageHookHandled(1);
      return 77;
    }
    return 0;
  });
  EXPECT_EQ(Send(WM_CHAR, 'a'), 77);
  EXPECT_EQ(TakeStoredChars(), u"");
  Send(WM_KEYDOWN, VK_LEFT);
  EXPECT_EQ(TakeStoredChars(), u"\x1D");
  // One call for each of the two messages, the claimed one included.
  EXPECT_EQ(seen, 2);
}

TEST_F(WindowProcTest, ADisplayChangeWithoutRestoreFunctionClosesTheWindow) {
  WindowState.windowMode = 1;
  ASSERT_EQ(InitMainWindow(), 0);
  // The depth that the message parameter is compared with; only a different value counts as a
  // change.
  ScreenModeSettings.colorBits = 32;
  Send(WM_DISPLAYCHANGE, 32);  // same depth: nothing
  EXPECT_EQ(WindowState.closing, 0);
  Send(WM_DISPLAYCHANGE, 16);
  EXPECT_EQ(WindowState.closing, 1);
  // Closing has only begun at this point. The window goes away as its messages are processed, so
  // passes are run until one reports something other than 0.
  while (ProcessWindowMessagesCore() == 0) {
  }
  EXPECT_EQ(WindowState.destroyed, 1);
  EXPECT_EQ(TakeCloseRequest(0), 1);
  Graphics_ResetSystemStateForTests();
  EndMainWindow();
}

TEST_F(WindowProcTest, PartialRepaintsRedrawAtMostEvery64Milliseconds) {
  WindowState.windowMode = 1;
  ASSERT_EQ(InitMainWindow(), 0);
  testsupport::FakeClock clock;
  // The library is marked as running by hand, since this test starts only the window and not the
  // graphics.
  LibraryRunState.initialized = 1;
  GraphicsDrawState.drawTarget = -2;
  const RECT whole{0, 0, 640, 480};
  const RECT part{0, 0, 10, 10};
  struct Case {
    int afterMs;
    const RECT* rect;
    int redraws;  // after this paint
  };
  const Case cases[] = {
      {0, &whole, 1},   // the whole client area always redraws
      {0, &part, 1},    // the first partial paint only notes the time
      {64, &part, 1},   // 64 ms later: not yet
      {1, &part, 2},    // 65 ms after the note
      {10, &part, 2},
      {0, &whole, 3},
  };
  // The rows are one sequence and not separate cases: there is no reset, and the clock and the
  // redraw count carry over. The time is noted at 0 ms, the redraw comes at 65 ms, and the partial
  // paint at 75 ms is again too early.
  for (const Case& c : cases) {
    clock.AdvanceMilliseconds(static_cast<std::uint64_t>(c.afterMs));
    HandleWindowPaint(nullptr, c.rect, 0);
    EXPECT_EQ(GraphicsWindowLink.redraws, c.redraws);
    EXPECT_EQ(GetVSyncWait(), 1);  // switched off only for the redraw
  }
  // Drawing to the front screen needs no repaint.
  GraphicsDrawState.drawTarget = -4;
  // A paint of the whole area, which redrew in the table above, so the unchanged count is due to
  // the draw target alone.
  HandleWindowPaint(nullptr, &whole, 0);
  EXPECT_EQ(GraphicsWindowLink.redraws, 3);
  LibraryRunState.initialized = 0;
  EndMainWindow();
}

TEST_F(WindowProcTest, MovesKeepTheClientRectangleAndSignedCoordinates) {
  WindowState.windowMode = 1;
  ASSERT_EQ(InitMainWindow(), 0);
  // A client area left of and above the primary display: both halves are signed.
  const LPARAM packed = static_cast<LPARAM>((static_cast<std::uint32_t>(static_cast<std::uint16_t>(-50)) << 16) |
                                            static_cast<std::uint16_t>(-100));
  GraphicsDrawState.drawTarget = -4;
  MaskScreenState.userSwitch = 1;
  EXPECT_EQ(HandleWindowMove(packed), 0);
  // The low word is x and the high word y, both signed. The far edges follow from the 640 x 480
  // size: -100 + 640 = 540 and -50 + 480 = 430.
  EXPECT_EQ(WindowState.clientRect.left, -100);
  EXPECT_EQ(WindowState.clientRect.top, -50);
  EXPECT_EQ(WindowState.clientRect.right, 540);
  EXPECT_EQ(WindowState.clientRect.bottom, 430);
  EXPECT_EQ(MaskScreenState.userSwitch, 1);  // set up again, still on
  EndMainWindow();
}

TEST_F(WindowProcTest, ScreenPointsBecomeDrawingPointsThroughOriginAndZoom) {
  struct Case {
    double zoom;
    int maximized;
    int noStretch;
    int x;
    int y;
    int drawX;
    int drawY;
  };
  // The client origin is subtracted first and the zoom divides after it: (121 - 100) / 2 = 10.5
  // gives 10. In a maximised window the margin at the side comes off as well, (1500 - 640) / 2 =
  // 430 or, at zoom 2, (1500 - 1280) / 2 = 110. The top margin in that last row is 0, not (480 -
  // 960) / 2 = -240.
  const Case cases[] = {
      {1.0, 0, 0, 110, 220, 10, 20},
      {2.0, 0, 0, 121, 241, 10, 20},   // truncated toward zero
      {2.0, 0, 0, 99, 199, 0, 0},      // -0.5 truncates to 0
      {1.0, 1, 0, 100 + 1500 / 2 - 640 * 1 / 2 + 15, 200 + 10, 15, 10},  // letterboxed in a maximised window
      {1.0, 1, 1, 100 + 430 + 10, 220, 10, 20},  // no stretching: centred at the zoom
      {2.0, 1, 1, 100 + 110 + 20, 200 + 40, 10, 20},  // at zoom 2, 1280 x 960 hangs over the area's bottom
  };
  for (const Case& c : cases) {
    ResetAll();
    WindowState.windowMode = 1;
    // The origin comes from this rectangle even when maximised: those rows add 100 and 200 too,
    // although the maximised rectangle begins at 0, 0.
    WindowState.clientRect = RECT{100, 200, 740, 680};
    WindowState.zoomX = WindowState.zoomY = c.zoom;
    WindowState.maximized = c.maximized;
    WindowState.noStretch = c.noStretch;
    // A maximised client area of 1500 x 480: the rate is min(1500 / 640, 480 / 480) = 1.
    WindowState.maximizedClientRect = RECT{0, 0, 1500, 480};
    // Neither value is expected in any row, so an output left unwritten would show.
    int x = -1;
    int y = -1;
    ScreenToDrawPoint(c.x, c.y, &x, &y);
    EXPECT_EQ(x, c.drawX) << c.zoom << " " << c.maximized;
    EXPECT_EQ(y, c.drawY) << c.zoom << " " << c.maximized;
  }
}

TEST_F(WindowProcTest, TouchKeepsThePointsThatAreDownInDrawingCoordinates) {
  WindowState.windowMode = 1;
  ASSERT_EQ(InitMainWindow(), 0);
  const RECT client = WindowState.clientRect;
  auto point = [&](int x, int y, DWORD id, DWORD flags) {
    TOUCHINPUT t{};
    t.x = (client.left + x) * 100 + 99;  // hundredths of a pixel, truncated
    t.y = (client.top + y) * 100;
    t.dwID = id;
    t.dwFlags = flags;
    t.dwTime = 1234;
    return t;
  };
  ASSERT_TRUE(window::PostTouchInput(
      WindowState.mainWindow, {point(10, 20, 7, TOUCHEVENTF_DOWN), point(30, 40, 8, TOUCHEVENTF_UP),
                               point(50, 60, 9, TOUCHEVENTF_MOVE)}));
  ProcessWindowMessagesCore();
  const TouchInputRecord& touch = GetCurrentTouchInput();
  // The message carries milliseconds and the record keeps microseconds: 1234 becomes 1234000.
  EXPECT_EQ(touch.time, 1234000u);
  // The lifted point is left out and the later one moves up, so index 1 below is the point with id
  // 9.
  ASSERT_EQ(GetTouchPointCount(), 2);
  int x = 0, y = 0, id = 0, device = -1;
  ASSERT_EQ(GetTouchPoint(0, &x, &y, &id, &device, nullptr), 0);
  EXPECT_EQ(x, 10);
  EXPECT_EQ(y, 20);
  EXPECT_EQ(id, 7);
  EXPECT_EQ(device, 0);
  ASSERT_EQ(GetTouchPoint(1, &x, &y, &id, nullptr, nullptr), 0);
  EXPECT_EQ(x, 50);
  EXPECT_EQ(y, 60);
  EXPECT_EQ(id, 9);
  // An index equal to the count is already out of range and reported as -1.
  EXPECT_EQ(GetTouchPoint(2, &x, &y, nullptr, nullptr, nullptr), -1);
  EndMainWindow();
}

TEST_F(WindowProcTest, HostEventsReachTheProcedureInTheirWindowsMessages) {
  WindowState.windowMode = 1;
  ASSERT_EQ(InitMainWindow(), 0);
  // The version with the repeat rule; the characters below all differ, so none is dropped although
  // no time is allowed between them.
  WindowState.windowsVersion = 268;
  const auto hostWindow = window::GetWindowInfo(WindowState.mainWindow)->hostWindow;
  // Only builds an event addressed to the main window's host window; it is delivered by
  // InjectEvent and the next pass.
  auto inject = [&](host::EventType type) {
    host::Event event;
    event.type = type;
    event.window = hostWindow;
    return event;
  };
  host::Event text = inject(host::EventType::TextInput);
  text.text = u"ab";
  host_.host().InjectEvent(text);
  host::Event enter = inject(host::EventType::KeyDown);
  enter.key = host::key::Enter;
  host_.host().InjectEvent(enter);
  host::Event left = inject(host::EventType::KeyDown);
  left.key = host::key::Left;
  host_.host().InjectEvent(left);
  host::Event wheel = inject(host::EventType::MouseWheel);
  wheel.wheelY = -2;
  host_.host().InjectEvent(wheel);
  ProcessWindowMessagesCore();
  // Text and keys keep the order in which they were injected, with Enter arriving as a carriage
  // return and the left arrow as its control code.
  EXPECT_EQ(TakeStoredChars(), u"ab\r\x1D");
  // One host wheel step is worth 120, so -2 gives -240.
  EXPECT_EQ(WindowState.wheelVertical, -240);

  // Focus lost and found within one pump pass: both replayed after it.
  host_.host().InjectEvent(inject(host::EventType::FocusLost));
  // Each focus event gets a pass of its own, which lets the paused state between them be checked.
  ProcessWindowMessagesCore();
  EXPECT_EQ(WindowState.active, 0);
  EXPECT_EQ(GetSoundPauseState().softSoundPlayersPaused, 1);
  host_.host().InjectEvent(inject(host::EventType::FocusGained));
  ProcessWindowMessagesCore();
  EXPECT_EQ(WindowState.active, 1);
  EXPECT_EQ(GetSoundPauseState().softSoundPlayersPaused, 0);

  host_.host().InjectEvent(inject(host::EventType::WindowClose));
  int result = 0;
  // Closing may need several passes. The limit of ten makes a close that never finishes a failed
  // check instead of an endless loop.
  for (int i = 0; i < 10 && result == 0; ++i) result = ProcessWindowMessagesCore();
  EXPECT_EQ(result, -1);
  EXPECT_EQ(WindowState.closeState, 4);
  EXPECT_EQ(WindowState.destroyed, 1);
  EXPECT_EQ(GetQuitFlag(), 1);
  EXPECT_EQ(ProcessWindowMessagesCore(), -1);  // every later pass too
  EXPECT_EQ(TakeCloseRequest(1), 1);
  EXPECT_TRUE(host_.Windows().empty());
  EndMainWindow();
}

}  // namespace
