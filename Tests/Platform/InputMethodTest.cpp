// The stand-in's input method: the messages a window gets for the host's
// compositions and commits, the composition parts and candidate list as
// the Imm32 procedures hand them out (byte layouts worked by hand), and
// contexts moving between windows.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <vector>

#include "Support/HeadlessHost.h"
#include "Window/InputMethod.h"
#include "Window/WindowManager.h"
#include "standin/imm32.h"
#include "standin/kernel32.h"
#include "standin/user32.h"

namespace {

using namespace standin;

// The tests drive the input method from the host side and from the Imm32 side, and compare the
// messages a window receives. Inject puts an event into the headless host and pumps the queue;
// RecordingProc appends the messages of interest to g_seen, and Seen returns them as pairs and
// empties the list. ScriptComposition sets a composition without a host event. Every window of the
// class shares g_seen, so leftovers must be cleared before a step whose messages are compared.
std::vector<MSG> g_seen;

LRESULT CALLBACK RecordingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // The numeric range covers start, end and composition, whose message values are consecutive in
  // that order.
  if (message >= WM_IME_STARTCOMPOSITION && message <= WM_IME_COMPOSITION) g_seen.push_back(MSG{window, message, wParam, lParam, 0, {}});
  if (message == WM_IME_NOTIFY || message == WM_CHAR) g_seen.push_back(MSG{window, message, wParam, lParam, 0, {}});
  return DefWindowProcW(window, message, wParam, lParam);
}

class InputMethodTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window::ResetWindowState();
    g_seen.clear();
    char pattern[] = "/tmp/standin-ime-XXXXXX";
    const char* made = mkdtemp(pattern);
    ASSERT_NE(made, nullptr);
    folder_ = made;
    window::SetLockFolderForTesting(folder_);
    WNDCLASSEXW cls{};
    cls.cbSize = sizeof cls;
    cls.lpfnWndProc = RecordingProc;
    cls.lpszClassName = u"ImeClass";
    ASSERT_NE(RegisterClassExW(&cls), 0);
    window_ = CreateWindowExW(0, u"ImeClass", u"", WS_VISIBLE, 0, 0, 100, 100, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(window_, nullptr);
    // Messages caused by creating the window are delivered and then dropped, so each test begins
    // with an empty record.
    Pump();
    g_seen.clear();
  }
  void TearDown() override {
    window::ResetWindowState();
    window::SetLockFolderForTesting("");
    // With an error code, remove_all reports a failure here instead of throwing out of the
    // teardown.
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
  // The null window filter takes messages for all windows of this thread, so a second window made
  // by a test is served too.
  void Pump() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }
  // The event needs the host's own window id, looked up from window_, which must therefore still
  // exist. For TextEditing, x and y carry the start and length of the selection.
  void Inject(host::EventType type, std::u16string text, int start = 0, int length = 0) {
    host::Event e;
    e.type = type;
    e.window = window::GetWindowInfo(window_)->hostWindow;
    e.text = std::move(text);
    e.x = start;
    e.y = length;
    host_.host().InjectEvent(e);
    Pump();
  }
  std::vector<std::pair<UINT, WPARAM>> Seen() {
    std::vector<std::pair<UINT, WPARAM>> out;
    // WM_IME_COMPOSITION keeps its GCS flags in lParam; the character or notification code of the
    // others is in wParam.
    for (const MSG& m : g_seen) out.push_back({m.message, m.message == WM_IME_COMPOSITION ? m.lParam : m.wParam});
    g_seen.clear();
    return out;
  }

  // As a member, the host is built before SetUp and destroyed after TearDown, so window state is
  // reset while the host still exists.
  testsupport::ScopedHeadlessHost host_;
  std::string folder_;
  HWND window_ = nullptr;
};

TEST_F(InputMethodTest, TextIsCharactersUntilTheHostComposesThenResults) {
  Inject(host::EventType::TextInput, u"ab");
  EXPECT_EQ(Seen(), (std::vector<std::pair<UINT, WPARAM>>{{WM_CHAR, 'a'}, {WM_CHAR, 'b'}}));

  // "a😀b" with the pair selected: cursor, attributes and clauses in units.
  Inject(host::EventType::TextEditing, u"a😀b", 1, 1);
  const LPARAM parts = GCS_COMPSTR | GCS_CURSORPOS | GCS_COMPATTR | GCS_COMPCLAUSE;
  EXPECT_EQ(Seen(), (std::vector<std::pair<UINT, WPARAM>>{
                        {WM_IME_STARTCOMPOSITION, 0}, {WM_IME_COMPOSITION, parts}, {WM_IME_NOTIFY, IMN_SETOPENSTATUS}}));
  const HIMC context = ImmGetContext(window_);
  EXPECT_EQ(ImmGetOpenStatus(context), TRUE);
  // The cursor position is the return value itself and needs no buffer.
  EXPECT_EQ(ImmGetCompositionStringW(context, GCS_CURSORPOS, nullptr, 0), 1);
  char16_t text[8] = {};
  // A null buffer asks for the size in bytes: one unit each for a and b and two for the emoji make
  // 4 units, or 8 bytes.
  EXPECT_EQ(ImmGetCompositionStringW(context, GCS_COMPSTR, nullptr, 0), 8);
  // Five bytes hold two whole units, so 4 are written. The cut falls inside the surrogate pair and
  // leaves its high half last.
  EXPECT_EQ(ImmGetCompositionStringW(context, GCS_COMPSTR, text, 5), 4);  // whole units only
  EXPECT_EQ(std::u16string(text, 2), u"a\xD83D");
  BYTE attributes[4] = {};
  EXPECT_EQ(ImmGetCompositionStringW(context, GCS_COMPATTR, attributes, 4), 4);
  // One byte for each UTF-16 unit: the selected emoji covers units 1 and 2, and both are marked.
  EXPECT_EQ(std::vector<BYTE>(attributes, attributes + 4), (std::vector<BYTE>{0, 1, 1, 0}));
  DWORD clauses[4] = {};
  EXPECT_EQ(ImmGetCompositionStringW(context, GCS_COMPCLAUSE, clauses, sizeof clauses), 16);
  // Clause boundaries are unit offsets: a starts at 0, the emoji at 1, b at 3, and the total
  // length 4 closes the list. Four DWORDs give the 16 bytes.
  EXPECT_EQ(std::vector<DWORD>(clauses, clauses + 4), (std::vector<DWORD>{0, 1, 3, 4}));

  Inject(host::EventType::TextInput, u"x");
  // The commit reports the result together with the emptied composition parts, and no WM_CHAR
  // follows for the same text.
  EXPECT_EQ(Seen(), (std::vector<std::pair<UINT, WPARAM>>{{WM_IME_COMPOSITION, GCS_RESULTSTR | parts},
                                                           {WM_IME_ENDCOMPOSITION, 0}}));
  EXPECT_EQ(ImmGetCompositionStringW(context, GCS_RESULTSTR, text, sizeof text), 2);
  EXPECT_EQ(text[0], u'x');
  EXPECT_EQ(ImmGetCompositionStringW(context, GCS_COMPSTR, nullptr, 0), 0);

  // Closed again, the input method lets text through as characters.
  ASSERT_EQ(ImmSetOpenStatus(context, FALSE), TRUE);
  Pump();
  Inject(host::EventType::TextInput, u"y");
  EXPECT_EQ(Seen(), (std::vector<std::pair<UINT, WPARAM>>{{WM_IME_NOTIFY, IMN_SETOPENSTATUS}, {WM_CHAR, 'y'}}));
}

TEST_F(InputMethodTest, CandidateListHasTheFixedLayout) {
  ime::Composition c;
  c.text = u"k";
  c.candidates = {u"あ", u"bc"};
  c.selection = 1;
  ASSERT_TRUE(ime::ScriptComposition(window_, c));
  const HIMC context = ImmGetContext(window_);
  // Sets a page size of 9, which must show up in the block's page size field.
  ASSERT_EQ(ImmNotifyIME(context, NI_SETCANDIDATE_PAGESIZE, 0, 9), TRUE);
  // 24 header bytes, two offsets, "あ\0" and "bc\0".
  ASSERT_EQ(ImmGetCandidateListW(context, 0, nullptr, 0), 42u);
  std::vector<std::uint8_t> block(42);
  // A buffer one byte too small returns 0 rather than a partial list.
  EXPECT_EQ(ImmGetCandidateListW(context, 0, reinterpret_cast<LPCANDIDATELIST>(block.data()), 41), 0u);
  ASSERT_EQ(ImmGetCandidateListW(context, 0, reinterpret_cast<LPCANDIDATELIST>(block.data()), 42), 42u);
  // Values are little-endian. The first string starts at 24 + 2 * 4 = 32; it takes 4 bytes with
  // its zero, so the second starts at 36, and its 6 bytes end the block at 42.
  const std::vector<std::uint8_t> expected = {
      42, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0,  // size, style, count, selection
      0,  0, 0, 0, 9, 0, 0, 0,                          // page start, page size
      32, 0, 0, 0, 36, 0, 0, 0,                         // offsets
      0x42, 0x30, 0, 0, 'b', 0, 'c', 0, 0, 0};
  EXPECT_EQ(block, expected);
}

TEST_F(InputMethodTest, AContextFollowsTheWindowItIsGivenToAndCancelEndsItsComposition) {
  HWND other = CreateWindowExW(0, u"ImeClass", u"", WS_VISIBLE, 0, 0, 50, 50, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(other, nullptr);
  const HIMC mine = ImmGetContext(window_);
  ASSERT_NE(mine, nullptr);
  // The call returns the context it replaces, which the test keeps to attach elsewhere.
  EXPECT_EQ(ImmAssociateContext(window_, nullptr), mine);
  EXPECT_EQ(ImmGetContext(window_), nullptr);
  Inject(host::EventType::TextEditing, u"x");
  EXPECT_TRUE(Seen().empty());  // no context: the composition is not shown
  ImmAssociateContext(other, mine);
  EXPECT_EQ(ImmGetContext(other), mine);
  ASSERT_TRUE(ime::ScriptComposition(other, ime::Composition{u"ka"}));
  Pump();
  // Drops the messages from starting the composition, so only those of the cancel are compared.
  g_seen.clear();
  ASSERT_EQ(ImmNotifyIME(mine, NI_COMPOSITIONSTR, CPS_CANCEL, 0), TRUE);
  Pump();
  // The flags lack GCS_RESULTSTR because a cancel commits nothing.
  EXPECT_EQ(Seen(), (std::vector<std::pair<UINT, WPARAM>>{
                        {WM_IME_COMPOSITION, GCS_COMPSTR | GCS_CURSORPOS | GCS_COMPATTR | GCS_COMPCLAUSE},
                        {WM_IME_ENDCOMPOSITION, 0}}));
  EXPECT_FALSE(ime::InspectContext(mine).composing);
  // The error code is negative, which tells a missing context apart from an empty string's length
  // of 0.
  EXPECT_EQ(ImmGetCompositionStringW(nullptr, GCS_COMPSTR, nullptr, 0), IMM_ERROR_GENERAL);
}

}  // namespace
