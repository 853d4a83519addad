// Emulated menus, window regions, layered windows and the toolbar control:
// menu items and their states, a chosen item arriving as WM_COMMAND, the
// menu bar's rows taken from the client area, region ownership, the image a
// layered window shows, and toolbar buttons.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Graphics/GdiObjects.h"
#include "Support/HeadlessHost.h"
#include "Window/User32Features.h"
#include "Window/WindowManager.h"
#include "standin/comctl32.h"
#include "standin/gdi32.h"
#include "standin/kernel32.h"
#include "standin/user32.h"

namespace {

using namespace standin;

// Drives the emulated features through the Win32-style calls a program would make, then reads the
// outcome back through those calls or through the window:: and gdi:: inspection functions. Tests
// start from reset window and GDI state with one registered class, whose procedure leaves each
// message to the default handling. Menu and toolbar commands wait in the thread's queue rather
// than being recorded by the procedure, so a test empties the queue first, acts, and then takes
// what arrived.
LRESULT CALLBACK PlainProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcW(window, message, wParam, lParam);
}

// The host member is built before SetUp and destroyed after TearDown, so windows are created and
// reset while the headless host is still in place.
class User32Features : public ::testing::Test {
 protected:
  void SetUp() override {
    // The reset comes before the registration: a class left over from an earlier test would make
    // RegisterClassExW return 0. Windows go before GDI objects, because a window can hold a
    // region.
    window::ResetWindowState();
    gdi::ResetGdiObjects();
    WNDCLASSEXW cls{};
    cls.cbSize = sizeof cls;
    cls.lpfnWndProc = &PlainProc;
    cls.lpszClassName = u"FeatureTest";
    // A fatal failure in SetUp keeps the test body from running without its class.
    ASSERT_NE(RegisterClassExW(&cls), 0);
  }
  void TearDown() override {
    window::ResetWindowState();
    gdi::ResetGdiObjects();
  }

  // The outer size is 300 by 200 and no menu is given. The menu bar test relies on both: it
  // attaches the bar later and expects the height to stay 200.
  HWND MakeWindow(DWORD exStyle = 0) {
    return CreateWindowExW(exStyle, u"FeatureTest", u"t", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10, 10, 300, 200, nullptr,
                           nullptr, nullptr, nullptr);
  }

  // Appends by inserting at position GetMenuItemCount, one past the last item. The fatal check
  // returns from this helper only, so a failed insertion is reported but the calling test goes on.
  static void AddItem(HMENU menu, UINT id, const char16_t* text, HMENU sub = nullptr, UINT type = MFT_STRING) {
    MENUITEMINFOW info{};
    info.cbSize = sizeof info;
    // The sub-menu bit is set only when there is a sub-menu. MIIM_TYPE covers fType and the text
    // together, so a separator can pass a null text.
    info.fMask = MIIM_ID | MIIM_TYPE | (sub != nullptr ? MIIM_SUBMENU : 0);
    info.fType = type;
    info.wID = id;
    info.hSubMenu = sub;
    // The structure also serves for reading, where the text is written through this pointer, so
    // the field isn't const.
    info.dwTypeData = const_cast<char16_t*>(text);
    ASSERT_TRUE(InsertMenuItemW(menu, GetMenuItemCount(menu), TRUE, &info));
  }

  // Every WM_COMMAND waiting for the thread: (wParam, lParam).
  static std::vector<std::pair<WPARAM, LPARAM>> TakeCommands() {
    // The filter's lower and upper bound are both WM_COMMAND, so other messages stay queued. The
    // null window accepts commands for whichever window of the thread they were posted to.
    std::vector<std::pair<WPARAM, LPARAM>> commands;
    MSG msg{};
    while (PeekMessageW(&msg, nullptr, WM_COMMAND, WM_COMMAND, PM_REMOVE)) commands.emplace_back(msg.wParam, msg.lParam);
    return commands;
  }

  testsupport::ScopedHeadlessHost host_;
};

TEST_F(User32Features, MenuItemsKeepTheirTextStatesAndSubMenus) {
  // Builds a bar with File (100, opening a popup) and Help (200). The popup holds Open, a
  // separator and Quit, so the identifiers 101 and 102 exist only one level below the bar.
  const HMENU bar = CreateMenu();
  const HMENU file = CreatePopupMenu();
  AddItem(file, 101, u"Open");
  AddItem(file, 0, nullptr, nullptr, MFT_SEPARATOR);
  AddItem(file, 102, u"Quit");
  AddItem(bar, 100, u"File", file);
  AddItem(bar, 200, u"Help");
  EXPECT_EQ(GetMenuItemCount(bar), 2);
  EXPECT_EQ(GetSubMenu(bar, 0), file);
  EXPECT_EQ(GetSubMenu(bar, 1), nullptr);

  struct Case {
    HMENU menu;
    UINT item;
    BOOL byPosition;
    UINT type;
    UINT id;
    const char16_t* text;
  };
  // The second case asks the bar for identifier 102, which sits in the popup: a search by
  // identifier goes down into sub-menus, while a position counts within the given menu alone.
  for (const Case& c : {Case{bar, 0, TRUE, MFT_STRING, 100, u"File"}, Case{bar, 102, FALSE, MFT_STRING, 102, u"Quit"},
                        Case{file, 1, TRUE, MFT_SEPARATOR, 0, u""}, Case{bar, 1, TRUE, MFT_STRING, 200, u"Help"}}) {
    SCOPED_TRACE(c.id);
    // The old content makes a call that succeeds without writing the text fail the comparison.
    char16_t text[16] = u"stale";
    MENUITEMINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = MIIM_TYPE | MIIM_ID | MIIM_STATE;
    info.dwTypeData = text;
    // The count includes room for the terminator.
    info.cch = 16;
    ASSERT_TRUE(GetMenuItemInfoW(c.menu, c.item, c.byPosition, &info));
    EXPECT_EQ(info.fType, c.type);
    EXPECT_EQ(info.wID, c.id);
    if (c.type == MFT_STRING) EXPECT_EQ(std::u16string(text), c.text);
  }
  // A short buffer takes what fits and a terminator; the narrow form too.
  char16_t shortText[3] = {};
  MENUITEMINFOW info{};
  info.cbSize = sizeof info;
  info.fMask = MIIM_STRING;
  info.dwTypeData = shortText;
  // Three characters hold "Op" and the terminator out of "Open".
  info.cch = 3;
  ASSERT_TRUE(GetMenuItemInfoW(bar, 101, FALSE, &info));
  EXPECT_EQ(std::u16string(shortText), u"Op");
  char narrowText[8] = {};
  MENUITEMINFOA narrow{};
  narrow.cbSize = sizeof narrow;
  narrow.fMask = MIIM_STRING;
  narrow.dwTypeData = narrowText;
  narrow.cch = 8;
  ASSERT_TRUE(GetMenuItemInfoA(bar, 200, FALSE, &narrow));
  EXPECT_STREQ(narrowText, "Help");
  // The field went in as the buffer size, 8, and comes back as the text's length without its
  // terminator.
  EXPECT_EQ(narrow.cch, 4u);

  // The return value is the state before the call: the first call reports unchecked although it
  // checks the item, and the second reports that check.
  EXPECT_EQ(CheckMenuItem(bar, 101, MF_CHECKED), static_cast<DWORD>(MF_UNCHECKED));
  EXPECT_EQ(CheckMenuItem(bar, 101, MF_UNCHECKED), static_cast<DWORD>(MF_CHECKED));
  EXPECT_EQ(EnableMenuItem(bar, 102, MF_GRAYED), static_cast<BOOL>(MF_ENABLED));
  // No item in the bar or its popup has identifier 999, and -1 sets that apart from an earlier
  // state.
  EXPECT_EQ(EnableMenuItem(bar, 999, MF_GRAYED), -1);
  EXPECT_FALSE(GetMenuItemInfoW(bar, 5, TRUE, &info));
  EXPECT_EQ(GetLastError(), ERROR_MENU_ITEM_NOT_FOUND);

  // Deleting the item that opens a sub-menu destroys the sub-menu too.
  EXPECT_EQ(window::MenuCount(), 2u);
  // Position 0 is File, so the popup goes with it and the count of living menus drops from 2 to 1.
  // The popup's handle is dead afterwards, which the item count of -1 shows.
  EXPECT_TRUE(DeleteMenu(bar, 0, MF_BYPOSITION));
  EXPECT_EQ(window::MenuCount(), 1u);
  EXPECT_EQ(GetMenuItemCount(file), -1);
  EXPECT_TRUE(DestroyMenu(bar));
  EXPECT_FALSE(DestroyMenu(bar));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_MENU_HANDLE);
}

TEST_F(User32Features, AMenuBarTakesClientRowsAndAChosenItemArrivesAsACommand) {
  const HWND window = MakeWindow();
  ASSERT_NE(window, nullptr);
  const HMENU bar = CreateMenu();
  const HMENU game = CreatePopupMenu();
  AddItem(game, 11, u"Start");
  AddItem(game, 12, u"Stop");
  AddItem(bar, 10, u"Game", game);
  AddItem(bar, 20, u"About");
  // Empties the queue so that the counts below include only chosen items.
  TakeCommands();

  // A copy, not a reference, because the client rectangle is read again after the menu is set.
  const RECT before = window::GetWindowInfo(window)->clientRect;
  ASSERT_TRUE(SetMenu(window, bar));
  EXPECT_EQ(GetMenu(window), bar);
  const RECT with = window::GetWindowInfo(window)->clientRect;
  // The outer height stays at the created 200, so the bar's rows must come out of the client area.
  EXPECT_EQ(window::GetWindowInfo(window)->windowRect.bottom - window::GetWindowInfo(window)->windowRect.top, 200);
  EXPECT_LT(with.bottom - with.top, before.bottom - before.top);
  EXPECT_TRUE(DrawMenuBar(window));

  // Grays Stop, which lies in the popup, by its identifier through the bar.
  EnableMenuItem(bar, 12, MF_GRAYED);
  struct Case {
    UINT id;
    bool delivered;
  };
  // 11 lies in the popup and 20 directly on the bar; both are delivered. 12 is grayed, 10 opens a
  // sub-menu instead of being a command, and 99 doesn't exist, so those three post nothing.
  for (const Case& c : {Case{11, true}, Case{20, true}, Case{12, false}, Case{10, false}, Case{99, false}}) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(window::ChooseMenuItem(window, c.id), c.delivered);
    const auto commands = TakeCommands();
    if (c.delivered) {
      ASSERT_EQ(commands.size(), 1u);
      // The identifier fills wParam with a zero high word, and lParam is 0 because no control sent
      // it. The toolbar test shows the other form, with the control's handle there.
      EXPECT_EQ(commands[0].first, static_cast<WPARAM>(c.id));
      EXPECT_EQ(commands[0].second, 0);
    } else {
      EXPECT_TRUE(commands.empty());
    }
  }
  // Detaching gives the rows back but doesn't destroy the menu, which is why the test destroys it
  // itself. Item 11 still exists then, yet can't be chosen through a window without a menu.
  ASSERT_TRUE(SetMenu(window, nullptr));
  EXPECT_EQ(window::GetWindowInfo(window)->clientRect.bottom - window::GetWindowInfo(window)->clientRect.top,
            before.bottom - before.top);
  EXPECT_FALSE(window::ChooseMenuItem(window, 11));
  DestroyMenu(bar);
}

TEST_F(User32Features, AWindowOwnsItsRegion) {
  const HWND window = MakeWindow();
  const HRGN first = CreateRectRgn(0, 0, 10, 10);
  const HRGN second = CreateRectRgn(0, 0, 5, 5);
  // A successful call passes ownership of the region to the window, so the caller may no longer
  // delete it.
  EXPECT_NE(SetWindowRgn(window, first, TRUE), 0);
  EXPECT_FALSE(DeleteObject(first));  // the window holds it
  // Replacing a region frees the old one. Setting the one already held must skip that, or the
  // window would keep a freed handle.
  EXPECT_NE(SetWindowRgn(window, first, TRUE), 0);  // the same region again is kept
  // GetWindowRgn copies into a region the caller already has, so an empty one is made first and
  // stays the caller's own.
  const HRGN copy = CreateRectRgn(0, 0, 0, 0);
  EXPECT_EQ(GetWindowRgn(window, copy), SIMPLEREGION);
  EXPECT_NE(SetWindowRgn(window, second, TRUE), 0);
  EXPECT_FALSE(gdi::IsRegion(first));  // freed by the window
  EXPECT_EQ(window::HeldWindowRegion(window), second);
  // Null takes the region away and frees it. With none held, GetWindowRgn then reports ERROR
  // instead of a region kind.
  EXPECT_NE(SetWindowRgn(window, nullptr, TRUE), 0);
  EXPECT_FALSE(gdi::IsRegion(second));
  EXPECT_EQ(GetWindowRgn(window, copy), ERROR);
  EXPECT_EQ(SetWindowRgn(window, reinterpret_cast<HRGN>(static_cast<std::uintptr_t>(0x1234)), TRUE), 0);
}

TEST_F(User32Features, ALayeredWindowShowsItsImageOverBlack) {
  const HWND plain = MakeWindow();
  const HWND layered = MakeWindow(WS_EX_LAYERED);
  BITMAPINFO info{};
  // The negative height makes the rows run top-down. At 2 by 1 pixels and 32 bits the section is
  // exactly the two words copied in below.
  info.bmiHeader = BITMAPINFOHEADER{sizeof(BITMAPINFOHEADER), 2, -1, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  void* bits = nullptr;
  const HBITMAP section = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  ASSERT_NE(section, nullptr);
  // Premultiplied: half-transparent red (0x80 alpha, red 0x80), and the key colour.
  const std::uint32_t pixels[2] = {0x80800000u, 0xFF00FF00u};
  std::memcpy(bits, pixels, sizeof pixels);
  const HDC dc = CreateCompatibleDC(nullptr);
  SelectObject(dc, section);
  SIZE size{2, 1};
  POINT origin{0, 0};
  BLENDFUNCTION perPixel{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
  // The window lacks WS_EX_LAYERED, so the same arguments that work for the other window are
  // refused.
  EXPECT_FALSE(UpdateLayeredWindow(plain, nullptr, nullptr, &size, dc, &origin, 0, &perPixel, ULW_ALPHA));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);

  // The expected words are 0x00RRGGBB, after the image has been laid over black.
  struct Case {
    DWORD flags;
    BLENDFUNCTION blend;
    std::vector<std::uint32_t> shown;
  };
  // Red is already multiplied by its alpha, so over black it stays 0x80. With constant alpha 51, a
  // fifth of 255, red 128 becomes 25.6 and is kept as 25 (0x19), and green 255 becomes 51 (0x33).
  // With ULW_COLORKEY the green pixel equals the key and leaves black.
  const std::vector<Case> cases = {
      {ULW_ALPHA, perPixel, {0x800000u, 0x00FF00u}},
      {ULW_ALPHA, BLENDFUNCTION{AC_SRC_OVER, 0, 51, AC_SRC_ALPHA}, {0x190000u, 0x003300u}},
      {ULW_COLORKEY, perPixel, {0x800000u, 0u}},
      {ULW_OPAQUE, perPixel, {0x800000u, 0x00FF00u}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    BLENDFUNCTION blend = c.blend;
    // The green key goes along in each case, but only ULW_COLORKEY applies it: the alpha and
    // opaque cases still show green.
    ASSERT_TRUE(UpdateLayeredWindow(layered, nullptr, nullptr, &size, dc, &origin, RGB(0, 255, 0), &blend, c.flags));
    const auto record = window::GetLayeredRecord(layered);
    ASSERT_TRUE(record.has_value());
    EXPECT_EQ(record->pixels, c.shown);
    EXPECT_EQ(record->updateFlags, c.flags);
  }
  // LWA_ALPHA selects the alpha alone, so the colour passed beside it doesn't count.
  EXPECT_TRUE(SetLayeredWindowAttributes(layered, RGB(1, 2, 3), 128, LWA_ALPHA));
  EXPECT_EQ(window::GetLayeredRecord(layered)->constantAlpha, 128);
  EXPECT_FALSE(SetLayeredWindowAttributes(plain, 0, 128, LWA_ALPHA));
  DeleteDC(dc);
}

TEST_F(User32Features, ToolbarButtonsSendTheirCommandsToTheOwner) {
  const HWND owner = MakeWindow();
  InitCommonControls();
  InitCommonControls();  // a second registration changes nothing
  // Created with no size at all: the toolbar works out its own height and width, which are checked
  // below.
  const HWND toolbar = CreateWindowExW(0, TOOLBARCLASSNAMEW, nullptr, WS_CHILD | WS_VISIBLE, 0, 0, 0, 0, owner,
                                       nullptr, nullptr, nullptr);
  ASSERT_NE(toolbar, nullptr);
  BITMAPINFO info{};
  // 48 by 16 pixels make room for three images of 16 by 16.
  info.bmiHeader = BITMAPINFOHEADER{sizeof(BITMAPINFOHEADER), 48, -16, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
  void* bits = nullptr;
  const HBITMAP strip = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  // Tells the control which size of TBBUTTON the caller was built with, ahead of adding buttons.
  SendMessageW(toolbar, TB_BUTTONSTRUCTSIZE, sizeof(TBBUTTON), 0);
  // With a null instance the second field carries a bitmap handle, not a resource identifier.
  TBADDBITMAP add{nullptr, reinterpret_cast<UINT_PTR>(strip)};
  // Returns the index of the first image added, 0 for an empty list.
  EXPECT_EQ(SendMessageW(toolbar, TB_ADDBITMAP, 3, reinterpret_cast<LPARAM>(&add)), 0);
  // Width goes in the low word and height in the high word.
  EXPECT_TRUE(SendMessageW(toolbar, TB_SETBITMAPSIZE, 0, 16 | (16 << 16)));
  RECT rect{};
  GetWindowRect(toolbar, &rect);
  // Images 16 high give a bar 27 high, and its width is that of the owner's client area.
  EXPECT_EQ(rect.bottom - rect.top, 16 + 7 + 4);
  EXPECT_EQ(rect.right - rect.left, window::GetWindowInfo(owner)->clientRect.right -
                                        window::GetWindowInfo(owner)->clientRect.left);

  TBBUTTON buttons[3] = {};
  buttons[0] = TBBUTTON{0, 1280, TBSTATE_ENABLED, TBSTYLE_BUTTON, {}, 0, 0};
  buttons[1] = TBBUTTON{0, 0, TBSTATE_ENABLED, TBSTYLE_SEP, {}, 0, 0};
  // The state 0 lacks TBSTATE_ENABLED, so this button can't be pressed.
  buttons[2] = TBBUTTON{1, 1281, 0, TBSTYLE_BUTTON, {}, 0, 0};
  EXPECT_TRUE(SendMessageW(toolbar, TB_ADDBUTTONSW, 3, reinterpret_cast<LPARAM>(buttons)));
  EXPECT_EQ(SendMessageW(toolbar, TB_BUTTONCOUNT, 0, 0), 3);
  TakeCommands();
  // The argument is the button's position, while the command carries the button's identifier,
  // 1280.
  EXPECT_TRUE(window::PressToolbarButton(toolbar, 0));
  EXPECT_FALSE(window::PressToolbarButton(toolbar, 1));  // a separator
  EXPECT_FALSE(window::PressToolbarButton(toolbar, 2));  // disabled
  const auto commands = TakeCommands();
  ASSERT_EQ(commands.size(), 1u);
  EXPECT_EQ(commands[0].first, 1280u);
  EXPECT_EQ(commands[0].second, reinterpret_cast<LPARAM>(toolbar));
  // Removes by position too: the separator, with identifier 0, and 1281 move up.
  EXPECT_TRUE(SendMessageW(toolbar, TB_DELETEBUTTON, 0, 0));
  EXPECT_EQ(window::GetToolbarInfo(toolbar)->buttonIds, (std::vector<int>{0, 1281}));
  // The default handling of WM_CLOSE destroys the control, and its record goes with it.
  SendMessageW(toolbar, WM_CLOSE, 0, 0);
  EXPECT_FALSE(window::GetToolbarInfo(toolbar).has_value());
}

}  // namespace
