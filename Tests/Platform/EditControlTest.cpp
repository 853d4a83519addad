// The system's edit control as a read-only log box: its scroll bars follow
// the messages that scroll it, the wheel, the arrows and the thumb scroll it
// through the headless host's input, the mouse selects and Ctrl+C copies the
// selection to the clipboard, and it draws into its window's framebuffer.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Support/HeadlessHost.h"
#include "Window/WindowManager.h"
#include "standin/gdi32.h"
#include "standin/kernel32.h"
#include "standin/user32.h"

namespace {

using namespace standin;

constexpr int kEditX = 10;
constexpr int kEditY = 20;
constexpr int kEditWidth = 200;
constexpr int kEditHeight = 150;
constexpr DWORD kLogStyle = WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_HSCROLL | WS_VSCROLL | ES_MULTILINE | ES_READONLY |
                            ES_AUTOHSCROLL | ES_AUTOVSCROLL;

LRESULT CALLBACK PlainProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcW(window, message, wParam, lParam);
}

// Forty lines "line 00" to "line 39", the fifth of them far wider than the box.
std::u16string FortyLines() {
  std::u16string text;
  for (int i = 0; i < 40; ++i) {
    text += u"line ";
    text += static_cast<char16_t>(u'0' + i / 10);
    text += static_cast<char16_t>(u'0' + i % 10);
    if (i == 4) text += std::u16string(80, u'W');
    if (i < 39) text += u"\r\n";
  }
  return text;
}

class EditControlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window::ResetWindowState();
    ResetUser32State();
    WNDCLASSEXW cls{};
    cls.cbSize = sizeof cls;
    cls.lpfnWndProc = PlainProc;
    cls.lpszClassName = u"EditHost";
    ASSERT_NE(RegisterClassExW(&cls), 0);
    top_ = CreateWindowExW(0, u"EditHost", u"Log", WS_POPUP | WS_VISIBLE, 0, 0, 240, 200, nullptr, nullptr, nullptr,
                           nullptr);
    ASSERT_NE(top_, nullptr);
    edit_ = CreateWindowExW(WS_EX_STATICEDGE, u"Edit", u"", kLogStyle, kEditX, kEditY, kEditWidth, kEditHeight, top_,
                            reinterpret_cast<HMENU>(static_cast<INT_PTR>(1001)), nullptr, nullptr);
    ASSERT_NE(edit_, nullptr);
    SendMessageW(edit_, WM_SETFONT, reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT)), 0);
    const HDC dc = CreateCompatibleDC(nullptr);
    SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
    ASSERT_TRUE(GetTextMetricsW(dc, &metrics_));
    DeleteDC(dc);
    // Inside the one-pixel edge: the horizontal bar takes the last 17 rows.
    visibleLines_ = (kEditHeight - 2 - 17) / metrics_.tmHeight;
    hostWindow_ = window::GetWindowInfo(top_)->hostWindow;
  }
  void TearDown() override {
    window::ResetWindowState();
    ResetUser32State();
  }

  void SetText(const std::u16string& text) {
    SendMessageW(edit_, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
  }

  void Inject(host::EventType type, int x = 0, int y = 0, std::uint32_t key = 0) {
    host::Event event;
    event.type = type;
    event.window = hostWindow_;
    event.x = x;
    event.y = y;
    event.button = host::button::Left;
    event.key = key;
    if (type == host::EventType::MouseWheel) event.wheelY = x;
    host_.host().InjectEvent(event);
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }
  // A press, a move and a release of the left button, in the edit box's coordinates.
  void Drag(int fromX, int fromY, int toX, int toY) {
    Inject(host::EventType::MouseMove, kEditX + fromX, kEditY + fromY);
    Inject(host::EventType::MouseButtonDown, kEditX + fromX, kEditY + fromY);
    Inject(host::EventType::MouseMove, kEditX + toX, kEditY + toY);
    Inject(host::EventType::MouseButtonUp, kEditX + toX, kEditY + toY);
  }

  static std::u16string Clipboard() {
    std::u16string text;
    if (!OpenClipboard(nullptr)) return text;
    if (HANDLE block = GetClipboardData(CF_UNICODETEXT)) {
      const auto* units = static_cast<const char16_t*>(GlobalLock(block));
      if (units != nullptr) text = units;
      GlobalUnlock(block);
    }
    CloseClipboard();
    return text;
  }

  int Position(int bar) const { return GetScrollPos(edit_, bar); }

  testsupport::ScopedHeadlessHost host_;
  HWND top_ = nullptr;
  HWND edit_ = nullptr;
  TEXTMETRICW metrics_{};
  int visibleLines_ = 0;
  host::WindowId hostWindow_ = host::kNoWindow;
};

TEST_F(EditControlTest, MessagesScrollTheBoxAndTheScrollBarsFollow) {
  ASSERT_GT(visibleLines_, 3);
  ASSERT_LT(visibleLines_, 40);
  SetText(FortyLines());
  EXPECT_EQ(SendMessageW(edit_, EM_GETLINECOUNT, 0, 0), 40);
  SCROLLINFO v{sizeof(SCROLLINFO), SIF_ALL, 0, 0, 0, 0, 0};
  ASSERT_TRUE(GetScrollInfo(edit_, SB_VERT, &v));
  EXPECT_EQ(v.nMin, 0);
  EXPECT_EQ(v.nMax, 39);
  EXPECT_EQ(v.nPage, static_cast<UINT>(visibleLines_));
  EXPECT_EQ(v.nPos, 0);
  SCROLLINFO h{sizeof(SCROLLINFO), SIF_RANGE | SIF_PAGE, 0, 0, 0, 0, 0};
  ASSERT_TRUE(GetScrollInfo(edit_, SB_HORZ, &h));
  EXPECT_GT(h.nMax, kEditWidth);  // the wide line
  EXPECT_EQ(h.nPage, static_cast<UINT>(kEditWidth - 2 - 17 - 2));

  // 65,535 lines down stop at the last page; characters across are average widths.
  EXPECT_EQ(SendMessageW(edit_, EM_LINESCROLL, 5, 65535), TRUE);
  const int bottom = 40 - visibleLines_;
  EXPECT_EQ(Position(SB_VERT), bottom);
  EXPECT_EQ(SendMessageW(edit_, EM_GETFIRSTVISIBLELINE, 0, 0), bottom);
  EXPECT_EQ(Position(SB_HORZ), 5 * metrics_.tmAveCharWidth);

  struct Step {
    UINT message;
    WORD request;
    WORD thumb;
    int bar;
    int expected;
  };
  const Step steps[] = {
      {WM_VSCROLL, SB_LINEUP, 0, SB_VERT, bottom - 1},
      {WM_VSCROLL, SB_PAGEUP, 0, SB_VERT, bottom - visibleLines_},
      {WM_VSCROLL, SB_TOP, 0, SB_VERT, 0},
      {WM_VSCROLL, SB_LINEUP, 0, SB_VERT, 0},  // nothing above the top
      {WM_VSCROLL, SB_THUMBTRACK, 7, SB_VERT, 7},
      {WM_VSCROLL, SB_THUMBTRACK, 900, SB_VERT, bottom},
      {WM_HSCROLL, SB_LINERIGHT, 0, SB_HORZ, 6 * metrics_.tmAveCharWidth},
      {WM_HSCROLL, SB_LEFT, 0, SB_HORZ, 0},
      {WM_HSCROLL, SB_RIGHT, 0, SB_HORZ, h.nMax + 1 - static_cast<int>(h.nPage)},
  };
  for (const Step& step : steps) {
    SendMessageW(edit_, step.message, MAKEWPARAM(step.request, step.thumb), 0);
    EXPECT_EQ(Position(step.bar), step.expected) << step.request;
  }

  // New text starts at the top left again.
  SetText(u"short\r\ntext");
  EXPECT_EQ(Position(SB_VERT), 0);
  EXPECT_EQ(Position(SB_HORZ), 0);
  EXPECT_EQ(SendMessageW(edit_, EM_GETLINECOUNT, 0, 0), 2);
}

// Text set with redrawing off shows nothing until redrawing is on again and
// the window is painted; the box draws its text, the edge and the thumb of
// a bar whose content does not fit.
TEST_F(EditControlTest, TheBoxDrawsIntoItsWindowOnlyWhileRedrawingIsOn) {
  Inject(host::EventType::MouseMove, 0, 0);  // paints the new windows
  const auto dark = [](std::uint32_t p) {
    return (p >> 16 & 0xFF) < 0x80 && (p >> 8 & 0xFF) < 0x80 && (p & 0xFF) < 0x80;
  };
  auto inkInText = [&]() {
    const auto frame = host_.LastFrame(hostWindow_);
    int ink = 0;
    for (int y = kEditY + 2; y < kEditY + kEditHeight - 18; ++y)
      for (int x = kEditX + 3; x < kEditX + kEditWidth - 18; ++x) ink += dark(frame.Pixel(x, y)) ? 1 : 0;
    return ink;
  };
  EXPECT_EQ(inkInText(), 0);
  const std::uint64_t frames = host_.PresentedFrames();
  SendMessageW(edit_, WM_SETREDRAW, FALSE, 0);
  SetText(FortyLines());
  SendMessageW(edit_, EM_LINESCROLL, 0, 65535);
  UpdateWindow(top_);
  EXPECT_EQ(host_.PresentedFrames(), frames);
  SendMessageW(edit_, WM_SETREDRAW, TRUE, 0);
  UpdateWindow(edit_);
  EXPECT_GT(host_.PresentedFrames(), frames);
  EXPECT_GT(inkInText(), 100);

  const auto frame = host_.LastFrame(hostWindow_);
  EXPECT_EQ(frame.Pixel(kEditX, kEditY + 50) & 0xFFFFFF, 0xA0A0A0u);  // the edge
  // The vertical thumb sits at the foot of its track.
  const int barX = kEditX + kEditWidth - 1 - 9;
  int thumbRows = 0;
  int lastThumbRow = 0;
  for (int y = kEditY; y < kEditY + kEditHeight; ++y)
    if ((frame.Pixel(barX, y) & 0xFFFFFF) == 0xCDCDCDu) {
      ++thumbRows;
      lastThumbRow = y;
    }
  EXPECT_GE(thumbRows, 8);
  EXPECT_EQ(lastThumbRow, kEditY + kEditHeight - 1 - 17 - 17 - 1);
  // Outside the box the window's own pixels stay.
  EXPECT_EQ(frame.Pixel(kEditX - 1, kEditY + 50) & 0xFFFFFF, 0u);
}

TEST_F(EditControlTest, TheWheelTheArrowsAndTheThumbScrollTheBox) {
  SetText(FortyLines());
  const int bottom = 40 - visibleLines_;
  Inject(host::EventType::MouseMove, kEditX + 50, kEditY + 50);
  Inject(host::EventType::MouseWheel, -2);  // two notches towards the user
  EXPECT_EQ(Position(SB_VERT), 6);
  Inject(host::EventType::MouseWheel, 1);
  EXPECT_EQ(Position(SB_VERT), 3);

  const int barX = kEditWidth - 1 - 9;
  // The down arrow at the foot of the vertical bar, the up arrow at its head.
  Drag(barX, kEditHeight - 1 - 17 - 8, barX, kEditHeight - 1 - 17 - 8);
  EXPECT_EQ(Position(SB_VERT), 4);
  Drag(barX, 1 + 8, barX, 1 + 8);
  EXPECT_EQ(Position(SB_VERT), 3);

  // The thumb dragged to the foot of the track, and back to its head.
  SendMessageW(edit_, WM_VSCROLL, MAKEWPARAM(SB_TOP, 0), 0);
  Drag(barX, 1 + 17 + 2, barX, kEditHeight - 20);
  EXPECT_EQ(Position(SB_VERT), bottom);
  EXPECT_EQ(GetCapture(), nullptr);
  Drag(barX, kEditHeight - 1 - 17 - 17 - 2, barX, 0);
  EXPECT_EQ(Position(SB_VERT), 0);

  // The horizontal thumb dragged to the right end.
  SCROLLINFO h{sizeof(SCROLLINFO), SIF_RANGE | SIF_PAGE, 0, 0, 0, 0, 0};
  ASSERT_TRUE(GetScrollInfo(edit_, SB_HORZ, &h));
  const int barY = kEditHeight - 1 - 9;
  Drag(1 + 17 + 2, barY, kEditWidth, barY);
  EXPECT_EQ(Position(SB_HORZ), h.nMax + 1 - static_cast<int>(h.nPage));
}

TEST_F(EditControlTest, TheMouseSelectsAndCtrlCCopiesTheSelection) {
  SetText(u"first line\r\nsecond line\r\nthird");
  const int lineHeight = metrics_.tmHeight;
  // From the start of the first line to the middle of the second.
  SIZE second{};
  const HDC dc = CreateCompatibleDC(nullptr);
  SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
  GetTextExtentPoint32W(dc, u"second", 6, &second);
  DeleteDC(dc);
  Drag(3, 1 + lineHeight / 2, 3 + second.cx, 1 + lineHeight + lineHeight / 2);
  EXPECT_EQ(GetFocus(), edit_);
  DWORD start = 99;
  DWORD end = 99;
  SendMessageW(edit_, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
  EXPECT_EQ(start, 0u);
  EXPECT_EQ(end, 18u);

  Inject(host::EventType::KeyDown, 0, 0, host::key::LeftControl);
  Inject(host::EventType::KeyDown, 0, 0, host::key::A + ('C' - 'A'));
  Inject(host::EventType::KeyUp, 0, 0, host::key::A + ('C' - 'A'));
  Inject(host::EventType::KeyUp, 0, 0, host::key::LeftControl);
  EXPECT_EQ(Clipboard(), u"first line\r\nsecond");

  // The selection set by message; an empty one copies nothing.
  SendMessageW(edit_, EM_SETSEL, 12, 18);
  SendMessageW(edit_, WM_COPY, 0, 0);
  EXPECT_EQ(Clipboard(), u"second");
  SendMessageW(edit_, EM_SETSEL, static_cast<WPARAM>(-1), 0);
  SendMessageW(edit_, WM_COPY, 0, 0);
  EXPECT_EQ(Clipboard(), u"second");
  SendMessageW(edit_, EM_SETSEL, 0, -1);
  SendMessageW(edit_, WM_COPY, 0, 0);
  EXPECT_EQ(Clipboard(), u"first line\r\nsecond line\r\nthird");
  // Replacing the selection takes the place of the text.
  SendMessageW(edit_, EM_SETSEL, 6, 10);
  SendMessageW(edit_, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(u"row"));
  char16_t text[64] = {};
  GetWindowTextW(edit_, text, 64);
  EXPECT_EQ(std::u16string(text), u"first row\r\nsecond line\r\nthird");
}

}  // namespace
