// Optional parts of the main window: menu bar, button toolbar, a shaped
// outline taken from a picture, layered presentation of the back buffer,
// the picture drawn while inactive, and files dropped on the window. All
// start switched off, and the window end switches them off again. The
// window procedure, the size and style code and the screen flip call here.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "DxBaseImageDib.h"
#include "DxChar.h"
#include "DxGraphics.h"
#include "DxGraphicsDispatch.h"
#include "DxLog.h"
#include "DxMemory.h"
#include "DxSystem.h"
#include "Windows/DxWinAPI.h"
#include "Windows/DxWindow.h"
#include "Windows/DxWindowFeatures.h"

namespace GameLib {

using namespace standin;

namespace {

// Upper bound on the list of dropped names. AddDroppedFile refuses a name once the list holds this
// many, so the 1000th is taken and the 1001st gets -1.
constexpr int kDroppedFileMax = 1000;
std::vector<std::u16string> g_droppedFiles;

// State of the menu, toolbar and layered window that the functions below share. Window and menu
// handles sit in WindowState instead, so a change to one of these features often has to update
// both places.
MenuFeatureState g_menu;
ToolbarFeatureState g_toolbar;
LayeredFeatureState g_layered;
// Pixels of the picture drawn while inactive, owned here from HoldInactiveWindowImage until
// ReleaseInactiveWindowImage. They stay in memory after a graph is made from them, so that the
// graph can be made again if its handle stops being valid.
BASEIMAGE g_inactiveImage{};

// Text in the current character-code format as UTF-16.
std::u16string ToWide(const char* text) {
  // When the current format is already the wide one, the bytes are taken as UTF-16 as they stand.
  // The text must then end in a two-byte zero, since the string constructor looks for one.
  const CharCodeFormat format = GetCharCodeFormat();
  const CharCodeFormat wide = GetWideCharCodeFormat();
  if (format == wide) return std::u16string(reinterpret_cast<const char16_t*>(text));
  const int length = Char_StrLength(format, text);
  // The buffer starts zeroed and has 16 units to spare, so an empty text still has room for its
  // terminator. The size goes to the conversion in bytes, not in units.
  std::vector<char16_t> buffer(static_cast<std::size_t>(length) + 16);
  Char_ConvertString(text, -1, format, buffer.data(), buffer.size() * sizeof(char16_t), wide);
  return std::u16string(buffer.data());
}

// UTF-16 text in the current character-code format: exactly the converted
// bytes, terminator included (converted with room for six bytes a unit).
std::string FromWide(const char16_t* text) {
  const CharCodeFormat format = GetCharCodeFormat();
  const CharCodeFormat wide = GetWideCharCodeFormat();
  std::size_t units = 0;
  while (text[units] != 0) ++units;
  // The returned string counts its terminator in its size: two units of text give (2 + 1) * 2 = 6
  // bytes. Callers copy size() bytes and need not add a zero of their own.
  if (format == wide) return std::string(reinterpret_cast<const char*>(text), (units + 1) * sizeof(char16_t));
  std::string buffer(units * 6 + 16, '\0');
  const int written =
      Char_ConvertString(reinterpret_cast<const char*>(text), -1, wide, buffer.data(), buffer.size(), format);
  // A failed conversion leaves an empty text: one terminator.
  const int terminator = std::max(Char_GetUnitSize(format), 1);
  buffer.resize(static_cast<std::size_t>(written > 0 ? written : terminator));
  return buffer;
}

// Turns the int answer of IsWindowLikeMode into a bool for the tests on style and caption below.
bool WindowLike() { return IsWindowLikeMode() != 0; }

}  // namespace

// ---- Menu -------------------------------------------------------------------------------

int SetUseMenu(int flag) {
  // Asking for the state the menu is already in returns before anything changes, so the recorded
  // items and selections survive a repeated call. A real switch in either direction clears both
  // lists at the end.
  WinAPI_EnsureLoaded();
  const WinAPIFunctionTable& t = WinAPIData;
  if ((flag != 0 ? 1 : 0) == WindowState.menuInUse) return 0;
  if (flag != 0) {
    if (WindowState.menu == nullptr) {
      WindowState.menu = t.CreateMenuFunc != nullptr ? t.CreateMenuFunc() : nullptr;
      if (WindowState.menu == nullptr) return -1;
    }
    // menuInUse has to be set first, because SetMenuVisible returns at once without it. Clearing
    // menuShown lets that call see a difference and attach the bar.
    WindowState.menuInUse = 1;
    WindowState.menuShown = 0;
    SetMenuVisible(1);
  } else {
    if (WindowState.menu != nullptr) {
      // Hiding comes before the menu is destroyed and while menuInUse is still 1, so the usual
      // path can detach the bar and restyle the window. The attached test further down covers a
      // bar put on by AttachMenuToWindow, which does not update menuShown.
      SetMenuVisible(0);
      if (t.DestroyMenuFunc != nullptr) t.DestroyMenuFunc(WindowState.menu);
      WindowState.menu = nullptr;
      // The bar is gone with the menu; the window holds no menu any more.
      if (g_menu.attached != 0 && WindowState.mainWindow != nullptr && t.SetMenuFunc != nullptr)
        t.SetMenuFunc(WindowState.mainWindow, nullptr);
      g_menu.attached = 0;
    }
    WindowState.menuInUse = 0;
  }
  g_menu.selected.clear();
  g_menu.items.clear();
  return 0;
}

// Records the wish in g_menu.hidden, then compares what IsMenuShown now answers with menuShown and
// acts only on a difference. Without a main window just the wish is kept, and menuShown stays as
// it was.
int SetMenuVisible(int flag) {
  if (WindowState.menuInUse != 1) return 0;
  g_menu.hidden = flag == 0 ? 1 : 0;
  if (WindowState.mainWindow == nullptr) return 0;
  const WinAPIFunctionTable& t = WinAPIData;
  const int shown = IsMenuShown();
  if (shown != WindowState.menuShown) {
    // The attached flag is checked apart from menuShown because AttachMenuToWindow may have put
    // the bar on already. In that case SetMenu is skipped, but the style and menuShown are still
    // brought up to date.
    if (shown == 1 && g_menu.attached == 0) {
      if (t.SetMenuFunc != nullptr) t.SetMenuFunc(WindowState.mainWindow, WindowState.menu);
      g_menu.attached = 1;
    } else if (shown == 0 && g_menu.attached == 1) {
      if (t.SetMenuFunc != nullptr) t.SetMenuFunc(WindowState.mainWindow, nullptr);
      g_menu.attached = 0;
    }
    // The bar takes room in the window frame, so a window-like mode has its style applied again
    // after the bar comes or goes.
    if (WindowLike()) ApplyWindowStyle(0);
    if (t.UpdateWindowFunc != nullptr) t.UpdateWindowFunc(WindowState.mainWindow);
    WindowState.menuShown = shown;
  }
  return 0;
}

// Puts an existing menu on the window whatever the hidden flag says, and does nothing when it is
// already attached. menuShown is left alone, so the next SetMenuVisible still does its restyling
// if the bar should be shown.
int AttachMenuToWindow() {
  if (WindowState.menu == nullptr || WindowState.mainWindow == nullptr || g_menu.attached != 0) return 0;
  if (WinAPIData.SetMenuFunc != nullptr) WinAPIData.SetMenuFunc(WindowState.mainWindow, WindowState.menu);
  g_menu.attached = 1;
  return 0;
}

// A hidden menu, one not in use or a missing window gives 0 before anything else is asked. After
// that one reason is enough: forced showing, window mode, no exclusive full screen, or the count
// raised by HandleMenuSetCursor.
int IsMenuShown() {
  if (WindowState.mainWindow == nullptr || WindowState.menuInUse != 1 || g_menu.hidden == 1) return 0;
  return WindowState.menuForcedShow == 1 || WindowState.windowMode == 1 || IsExclusiveFullScreen() == 0 ||
                 WindowState.menuAutoShowCount != 0
             ? 1
             : 0;
}

// Walks the menu depth first and appends each item to g_menu.items, a parent before the items of
// its submenu. It does not clear the list, as it calls itself for submenus; RecollectMenuItems is
// the entry that starts afresh. On a failure it returns -1 and leaves the entries gathered so far.
int CollectMenuItems(HMENU menu) {
  const WinAPIFunctionTable& t = WinAPIData;
  const int count = t.GetMenuItemCountFunc != nullptr ? t.GetMenuItemCountFunc(menu) : -1;
  if (count == -1) return -1;
  for (int position = 0; position < count; ++position) {
    MENUITEMINFOW info{};
    info.cbSize = sizeof info;
    // The first read asks for the type alone, so a separator is skipped before a name buffer is
    // involved. Separators still count as positions: Open, separator, Quit are stored with
    // positions 0 and 2.
    info.fMask = MIIM_TYPE;
    if (!WinAPI_GetMenuItemInfo(menu, static_cast<UINT>(position), TRUE, &info)) return -1;
    if ((info.fType & MFT_SEPARATOR) != 0) continue;
    MenuItemEntry entry{};
    entry.menu = menu;
    entry.position = position;
    info = MENUITEMINFOW{};
    info.cbSize = sizeof info;
    info.fMask = MIIM_STATE | MIIM_ID | MIIM_SUBMENU | MIIM_TYPE;
    info.dwTypeData = entry.name;
    info.cch = kMenuItemNameUnits;
    if (!WinAPI_GetMenuItemInfo(menu, static_cast<UINT>(position), TRUE, &info)) return -1;
    // The last unit is forced to zero so that a name filling the whole buffer still ends.
    entry.name[kMenuItemNameUnits - 1] = 0;
    // Just the low 16 bits are kept, because a window command carries its id in the low word of
    // wParam. GetMenuItemNameById cuts its argument the same way before comparing.
    entry.id = static_cast<std::uint16_t>(info.wID);
    g_menu.items.push_back(entry);
    if (info.hSubMenu != nullptr && CollectMenuItems(info.hSubMenu) < 0) return -1;
  }
  return 0;
}

// Call this after items are added, removed or moved. The entries hold positions, and a stale
// position would read the name of a different item.
int RecollectMenuItems(HMENU menu) {
  g_menu.items.clear();
  return CollectMenuItems(menu);
}

// 0 for an item read, 1 for a separator, -1 when it cannot be read.
int ReadMenuItemInfo(HMENU menu, int position, char16_t* name, int* id) {
  MENUITEMINFOW info{};
  info.cbSize = sizeof info;
  info.fMask = MIIM_STATE | MIIM_ID | MIIM_SUBMENU | MIIM_TYPE;
  info.dwTypeData = name;
  info.cch = kMenuItemNameUnits;
  if (!WinAPI_GetMenuItemInfo(menu, static_cast<UINT>(position), TRUE, &info)) return -1;
  if ((info.fType & MFT_SEPARATOR) != 0) return 1;
  if (id != nullptr) *id = static_cast<int>(info.wID & 0xFFFF);
  return 0;
}

// Finds the first entry with this id and reads its present name from the menu itself, not the name
// stored at collection. The buffer size is not passed in: it must hold kMenuItemNameUnits * 6 + 16
// bytes, as in HandleWindowCommand, to fit the longest converted name. On -1 the buffer is left
// untouched.
int GetMenuItemNameById(int id, char* buffer) {
  if (WindowState.menuInUse == 0 || buffer == nullptr) return -1;
  for (const MenuItemEntry& entry : g_menu.items) {
    if (entry.id != static_cast<std::uint16_t>(id)) continue;
    char16_t name[kMenuItemNameUnits] = {};
    if (ReadMenuItemInfo(entry.menu, entry.position, name, nullptr) != 0) return -1;
    name[kMenuItemNameUnits - 1] = 0;
    const std::string text = FromWide(name);
    std::memcpy(buffer, text.data(), text.size());
    return 0;
  }
  return -1;
}

// Either callback may be null, which turns that one off. Both are called from HandleWindowCommand,
// and the selection is recorded there whether or not they are set.
int SetMenuItemSelectCallbacks(void (*byId)(int id), void (*byName)(const char* name, int id)) {
  g_menu.byId = byId;
  g_menu.byName = byName;
  return 0;
}

const MenuFeatureState& GetMenuFeatureState() { return g_menu; }

// ---- Window procedure hooks ---------------------------------------------------------------

int HandleWindowCommand(WPARAM wParam) {
  const int id = static_cast<int>(wParam & 0xFFFF);
  // Toolbar commands are button ids shifted up by kToolbarCommandBase, so base + 3 looks for
  // button 3. A match ends the handling here even for a kind that records no click; an id without
  // a button goes on to the menu part.
  if (g_toolbar.present != 0 && id >= kToolbarCommandBase) {
    const int index = FindToolbarButton(id - kToolbarCommandBase);
    if (index >= 0) {
      ToolbarButtonRecord& button = g_toolbar.buttons[static_cast<std::size_t>(index)];
      if (button.kind == 0) button.clicked = 1;
      return 0;
    }
  }
  if (WindowState.menuInUse != 1) return 0;
  if (g_menu.byId != nullptr) g_menu.byId(id);
  if (g_menu.byName != nullptr) {
    // Zeroed first, so the callback gets an empty name when the lookup fails. The size matches the
    // largest text FromWide can return for a menu name.
    char name[kMenuItemNameUnits * 6 + 16] = {};
    GetMenuItemNameById(id, name);
    g_menu.byName(name, id);
  }
  // Each id is listed once however often it is chosen, and new ids are dropped when the list is
  // full.
  bool known = false;
  for (int selected : g_menu.selected) known = known || selected == id;
  if (!known && g_menu.selected.size() < kSelectedMenuItemMax) g_menu.selected.push_back(id);
  return 0;
}

// The pointer over the caption or the menu raises menuAutoShowCount, which IsMenuShown accepts as
// a reason to show the bar. Any other non-zero hit resets it.
int HandleMenuSetCursor(int hitTest) {
  if (WindowState.menuInUse != 1) return 0;
  if (hitTest == static_cast<int>(HTCAPTION) || hitTest == kHitTestMenu) {
    // The mode is set and the bar redrawn on up to five such messages in a row, then no more until
    // the pointer leaves and the count returns to zero. A hit test of 0 leaves the count as it is.
    if (WindowState.menuAutoShowCount < 5) {
      // A full-screen device shows the menu bar only in its dialog-box mode.
      Graphics_SetDialogBoxMode(1);
      if (WinAPIData.DrawMenuBarFunc != nullptr) WinAPIData.DrawMenuBarFunc(WindowState.mainWindow);
      WindowState.menuAutoShowCount += 1;
      SetMouseCursorVisible(-1);
    }
  } else if (hitTest != 0 && WindowState.menuAutoShowCount > 0) {
    Graphics_SetDialogBoxMode(0);
    WindowState.menuAutoShowCount = 0;
  }
  return 0;
}

// ---- Toolbar ------------------------------------------------------------------------------

int SetupToolbar(const char* bitmapPath, int buttonCount, int resourceId) {
  if (bitmapPath == nullptr) return SetupToolbarWide(nullptr, buttonCount, resourceId);
  const std::u16string wide = ToWide(bitmapPath);
  return SetupToolbarWide(wide.c_str(), buttonCount, resourceId);
}

// One entry for three jobs: a null path with a negative resourceId removes the toolbar, a loaded
// bitmap creates one, and a loaded bitmap with a toolbar present swaps its pictures. In exclusive
// full screen nothing happens and 0 is returned.
int SetupToolbarWide(const char16_t* bitmapPath, int buttonCount, int resourceId) {
  WinAPI_EnsureLoaded();
  const WinAPIFunctionTable& t = WinAPIData;
  if (bitmapPath == nullptr && resourceId < 0 && g_toolbar.present == 0) return 0;
  if (IsExclusiveFullScreen() != 0) return 0;
  // Old buttons refer to pictures in the old bitmap, so they go before it is removed or replaced.
  // The -1 for having no toolbar does not matter here.
  DeleteAllToolbarButtons();
  HBITMAP bitmap = nullptr;
  if (bitmapPath != nullptr) bitmap = LoadImageFileAsDIBWide(bitmapPath);
  if (bitmap == nullptr) {
    if (bitmapPath == nullptr && resourceId < 0) {
      // Removing the toolbar.
      if (WindowState.toolbarWindow != nullptr) WinAPI_SendMessage(WindowState.toolbarWindow, WM_CLOSE, 0, 0);
      if (g_toolbar.bitmap != nullptr && t.DeleteObjectFunc != nullptr) t.DeleteObjectFunc(g_toolbar.bitmap);
      g_toolbar = ToolbarFeatureState{};
      WindowState.toolbarWindow = nullptr;
      ApplyWindowSize();
      return 0;
    }
    // Left out on Linux: a toolbar bitmap from a resource; a Linux program file carries none.
    AddLogTextUTF16(u"ツールバーのボタン用のビットマップファイルの読み込みに失敗しました\n");
    return -1;
  }
  if (WindowState.toolbarWindow != nullptr) {
    // With null instance handles the two ids are read as bitmap handles, old and new. The old
    // bitmap is deleted only after the control has been told to use the new one.
    TBREPLACEBITMAP replace{nullptr, reinterpret_cast<UINT_PTR>(g_toolbar.bitmap), nullptr,
                            reinterpret_cast<UINT_PTR>(bitmap), buttonCount};
    WinAPI_SendMessage(WindowState.toolbarWindow, TB_REPLACEBITMAP, 0, reinterpret_cast<LPARAM>(&replace));
    if (g_toolbar.bitmap != nullptr && t.DeleteObjectFunc != nullptr) t.DeleteObjectFunc(g_toolbar.bitmap);
  } else {
    if (t.InitCommonControlsFunc != nullptr) t.InitCommonControlsFunc();
    const HWND toolbar =
        t.CreateWindowExWFunc != nullptr
            ? t.CreateWindowExWFunc(0, TOOLBARCLASSNAMEW, nullptr, WS_CHILD | WS_VISIBLE, 0, 0, 0, 0,
                                    WindowState.mainWindow, nullptr, WindowState.instance, nullptr)
            : nullptr;
    if (toolbar == nullptr) {
      AddLogTextUTF16(u"ツールバーウインドウの作成に失敗しました\n");
      // The bitmap is not yet stored in g_toolbar at this point, so it has to be freed here or its
      // handle would be lost.
      if (t.DeleteObjectFunc != nullptr) t.DeleteObjectFunc(bitmap);
      return -1;
    }
    WindowState.toolbarWindow = toolbar;
    // The control needs the size of TBBUTTON before bitmaps or buttons are added, as it uses it to
    // tell which version of the structure the program was built with.
    WinAPI_SendMessage(toolbar, TB_BUTTONSTRUCTSIZE, sizeof(TBBUTTON), 0);
    g_toolbar.present = 1;
    TBADDBITMAP add{nullptr, reinterpret_cast<UINT_PTR>(bitmap)};
    WinAPI_SendMessage(toolbar, TB_ADDBITMAP, static_cast<WPARAM>(buttonCount), reinterpret_cast<LPARAM>(&add));
    g_toolbar.buttons.clear();
  }
  g_toolbar.bitmap = bitmap;
  BITMAP record{};
  if (t.GetObjectAFunc != nullptr) t.GetObjectAFunc(bitmap, sizeof record, &record);
  // The bitmap is one row of equal pictures: 192 pixels for 6 buttons gives 32 each. A count of
  // zero or less uses the full width and avoids dividing by zero. Width goes in the low word and
  // height in the high word of the message.
  const int imageWidth = buttonCount > 0 ? record.bmWidth / buttonCount : record.bmWidth;
  const int imageHeight = record.bmHeight < 0 ? -record.bmHeight : record.bmHeight;
  WinAPI_SendMessage(WindowState.toolbarWindow, TB_SETBITMAPSIZE, 0,
                     static_cast<LPARAM>((imageWidth & 0xFFFF) | ((imageHeight & 0xFFFF) << 16)));
  // Style kinds 6 to 10 are kept as chosen; any other is changed to 6. The size is applied
  // afterwards so that it is worked out with the toolbar and the final style.
  if (WindowState.styleKind < 6 || WindowState.styleKind > 10) SelectWindowStyle(6);
  ApplyWindowSize();
  return 0;
}

int DeleteAllToolbarButtons() {
  if (g_toolbar.present == 0) return -1;
  // Index 0 is deleted each time, because the remaining buttons move down by one after every
  // deletion.
  for (std::size_t i = 0; i < g_toolbar.buttons.size(); ++i)
    WinAPI_SendMessage(WindowState.toolbarWindow, TB_DELETEBUTTON, 0, 0);
  g_toolbar.buttons.clear();
  return 0;
}

// Taken from the real window rectangle, so it is the height the control has now. No toolbar or a
// failed query counts as 0.
int MeasureToolbarHeight() {
  if (g_toolbar.present == 0 || WindowState.toolbarWindow == nullptr) return 0;
  RECT rect{};
  if (WinAPIData.GetWindowRectFunc == nullptr || !WinAPIData.GetWindowRectFunc(WindowState.toolbarWindow, &rect))
    return 0;
  return rect.bottom - rect.top;
}

// Returns an index into g_toolbar.buttons, good only until that list changes. Records of kind 3
// are passed over even when their id matches.
int FindToolbarButton(int id) {
  if (g_toolbar.present == 0) return -1;
  for (std::size_t i = 0; i < g_toolbar.buttons.size(); ++i)
    if (g_toolbar.buttons[i].id == id && g_toolbar.buttons[i].kind != 3) return static_cast<int>(i);
  return -1;
}

ToolbarFeatureState& GetToolbarFeatureState() { return g_toolbar; }

// ---- Window region ------------------------------------------------------------------------------

int SetWindowRegionImage(const char* imagePath) {
  if (imagePath == nullptr) return SetWindowRegionImageWide(nullptr);
  const std::u16string wide = ToWide(imagePath);
  return SetWindowRegionImageWide(wide.c_str());
}

// Sets the outline from the picture, or removes it when the path is null. A picture that cannot be
// loaded or turned into a region returns -1 and leaves the present outline in place.
int SetWindowRegionImageWide(const char16_t* imagePath) {
  WinAPI_EnsureLoaded();
  const WinAPIFunctionTable& t = WinAPIData;
  if (imagePath == nullptr) {
    if (WindowState.windowRegion != nullptr) {
      // A region set on the window belongs to it: the window is told to let
      // it go (which frees it) rather than having it deleted under it.
      if (WindowState.mainWindow != nullptr && t.SetWindowRgnFunc != nullptr) {
        t.SetWindowRgnFunc(WindowState.mainWindow, nullptr, TRUE);
      } else if (t.DeleteObjectFunc != nullptr) {
        t.DeleteObjectFunc(WindowState.windowRegion);
      }
    }
    WindowState.windowRegion = nullptr;
    return 0;
  }
  const HBITMAP bitmap = LoadImageFileAsDIBWide(imagePath);
  if (bitmap == nullptr) return -1;
  DIBSECTION section{};
  // The pixel pointer is needed to read the picture directly, and only a DIB section reports one.
  // The bitmap is freed on both ways out, since the region keeps no link to it.
  if (t.GetObjectAFunc == nullptr || t.GetObjectAFunc(bitmap, sizeof section, &section) == 0 ||
      section.dsBm.bmBits == nullptr) {
    if (t.DeleteObjectFunc != nullptr) t.DeleteObjectFunc(bitmap);
    return -1;
  }
  const int bytesPerPixel = section.dsBm.bmBitsPixel / 8;
  // Rows of a DIB are padded to four bytes: 5 pixels of 3 bytes are 15, and (15 + 3) / 4 * 4 gives
  // a pitch of 16.
  const int pitch = (section.dsBm.bmWidth * bytesPerPixel + 3) / 4 * 4;
  const int height = section.dsBm.bmHeight < 0 ? -section.dsBm.bmHeight : section.dsBm.bmHeight;
  const HRGN region = BuildWindowRegion(section.dsBm.bmWidth, height, section.dsBm.bmBits, pitch, bytesPerPixel);
  if (t.DeleteObjectFunc != nullptr) t.DeleteObjectFunc(bitmap);
  if (region == nullptr) return -1;
  // The old region goes: through the window when it holds it.
  if (WindowState.windowRegion != nullptr && WindowState.mainWindow == nullptr && t.DeleteObjectFunc != nullptr)
    t.DeleteObjectFunc(WindowState.windowRegion);
  // Once SetWindowRgn accepts the region the system owns it and frees the one it replaces. That is
  // why the old handle is deleted by hand above only when there is no window.
  WindowState.windowRegion = region;
  if (WindowState.mainWindow != nullptr && t.SetWindowRgnFunc != nullptr)
    t.SetWindowRgnFunc(WindowState.mainWindow, region, TRUE);
  return 0;
}

// Makes a region out of each pixel that has a non-zero byte; pixels of all zeros fall outside it.
// The caller owns the result until it is handed to a window. Null is returned if a needed function
// is absent or the pixel size is not 1 to 4 bytes.
HRGN BuildWindowRegion(int width, int height, const void* pixels, int pitch, int bytesPerPixel) {
  const WinAPIFunctionTable& t = WinAPIData;
  if (t.CreateRectRgnFunc == nullptr || t.CombineRgnFunc == nullptr || t.DeleteObjectFunc == nullptr) return nullptr;
  if (bytesPerPixel < 1 || bytesPerPixel > 4) return nullptr;
  // An empty region: a rectangle the size of the screen less itself.
  int screenWidth = 0, screenHeight = 0;
  GetWindowBaseSize(&screenWidth, &screenHeight);
  const HRGN region = t.CreateRectRgnFunc(0, 0, screenWidth, screenHeight);
  const HRGN same = t.CreateRectRgnFunc(0, 0, screenWidth, screenHeight);
  t.CombineRgnFunc(region, region, same, RGN_XOR);
  t.DeleteObjectFunc(same);
  const auto* base = static_cast<const std::uint8_t*>(pixels);
  auto solid = [&](const std::uint8_t* p) {
    for (int k = 0; k < bytesPerPixel; ++k)
      if (p[k] != 0) return true;
    return false;
  };
  for (int y = 0; y < height; ++y) {
    const std::uint8_t* row = base + static_cast<std::ptrdiff_t>(y) * pitch;
    int x = 0;
    while (x < width) {
      if (!solid(row + static_cast<std::ptrdiff_t>(x) * bytesPerPixel)) {
        ++x;
        continue;
      }
      // Solid pixels are joined into runs one row high, so a rectangle is made per run and not per
      // pixel. In a row where only pixels 2 and 3 are solid, start is 2 and x stops at 4, giving
      // the rectangle 2 to 4 with its right edge excluded.
      const int start = x;
      while (x < width && solid(row + static_cast<std::ptrdiff_t>(x) * bytesPerPixel)) ++x;
      const HRGN piece = t.CreateRectRgnFunc(start, y, x, y + 1);
      t.CombineRgnFunc(region, region, piece, RGN_OR);
      t.DeleteObjectFunc(piece);
    }
  }
  return region;
}

// ---- Layered window -----------------------------------------------------------------------------

LayeredFeatureState& GetLayeredFeatureState() { return g_layered; }

// Frees the image but carries the colour key settings over, since UpdateLayeredWindowImage also
// calls this when only the size changes.
void ReleaseLayeredWindowImage() {
  if (g_layered.dib != nullptr && WinAPIData.DeleteObjectFunc != nullptr) WinAPIData.DeleteObjectFunc(g_layered.dib);
  // Forgotten with its size, so the next draw makes an image of its own.
  g_layered = LayeredFeatureState{g_layered.useColorKey, g_layered.transColor};
  WindowState.layeredDib = nullptr;
}

// Presents a frame as a layered window by one of two routes. A given sourceDc is shown directly
// with the colour key, and image and alphaFlag are then ignored. Otherwise the image, or the part
// in rect, is copied into a held 32-bit bitmap, prepared, and handed over with alpha or with the
// key.
int UpdateLayeredWindowImage(const BASEIMAGE* image, const RECT* rect, HDC sourceDc, int alphaFlag,
                             int premultiplied) {
  WinAPI_EnsureLoaded();
  const WinAPIFunctionTable& t = WinAPIData;
  const HWND window = WindowState.mainWindow;
  if (window == nullptr || t.UpdateLayeredWindowFunc == nullptr) return -1;
  int screenWidth = 0, screenHeight = 0;
  GetWindowBaseSize(&screenWidth, &screenHeight);
  POINT position{WindowState.windowRect.left, WindowState.windowRect.top};
  // transColor holds red in the high byte and COLORREF holds it in the low one: 0xFF8000 becomes
  // 0x0080FF here. The per-pixel test in keyed compares against transColor in its own order.
  const COLORREF key = RGB(static_cast<BYTE>(g_layered.transColor >> 16), static_cast<BYTE>(g_layered.transColor >> 8),
                           static_cast<BYTE>(g_layered.transColor));
  if (sourceDc != nullptr) {
    SIZE size{screenWidth, screenHeight};
    POINT origin{0, 0};
    t.UpdateLayeredWindowFunc(window, nullptr, &position, &size, sourceDc, &origin, key, nullptr, ULW_COLORKEY);
    return 0;
  }
  if (image == nullptr) return -1;
  BASEIMAGE sub{};
  const BASEIMAGE* source = image;
  if (rect != nullptr) {
    if (BaseImage_Derive(image, rect->left, rect->top, rect->right, rect->bottom, &sub) < 0)
      return -1;
    source = &sub;
  }
  // The window's caption lies over the image's first rows: only a style
  // with a caption has one (a bare frame's top edge takes no rows).
  const int captionRows =
      WindowState.captionHeight > 0 && WindowLike() && WindowStyleHasCaption() ? WindowState.captionHeight : 0;
  const int width = source->Width;
  const int height = source->Height + captionRows;
  // The bitmap is kept between frames and made again only when its size changes, including when
  // the caption comes or goes.
  if (g_layered.dib == nullptr || g_layered.width != width || g_layered.height != height) {
    ReleaseLayeredWindowImage();
    BITMAPINFO header{};
    // The negative height makes the rows run from the top down, so row 0 is the top of the window
    // and body starts below the caption rows. At 32 bits a pixel no row padding is needed, and the
    // pitch is simply width * 4.
    header.bmiHeader = BITMAPINFOHEADER{sizeof(BITMAPINFOHEADER), width, -height, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    g_layered.dib = t.CreateDIBSectionFunc != nullptr
                        ? t.CreateDIBSectionFunc(nullptr, &header, DIB_RGB_COLORS, &bits, nullptr, 0)
                        : nullptr;
    if (g_layered.dib == nullptr) return -1;
    g_layered.bits = static_cast<std::uint8_t*>(bits);
    g_layered.width = width;
    g_layered.height = height;
    WindowState.layeredDib = g_layered.dib;
  }
  ColorData argb;
  ColorData_SetARGB8(&argb);
  const int pitch = width * 4;
  std::uint8_t* body = g_layered.bits + static_cast<std::ptrdiff_t>(captionRows) * pitch;
  const RECT whole{0, 0, source->Width, source->Height};
  const bool isArgb = source->ColorData.ColorBits == 32 && source->ColorData.RedMask == 0x00FF0000u &&
                      source->ColorData.GreenMask == 0x0000FF00u && source->ColorData.BlueMask == 0x000000FFu &&
                      source->ColorData.AlphaMask == 0xFF000000u;
  // Visits the pixels of the picture itself; the caption rows above body are left out.
  auto forEach = [&](auto&& step) {
    for (int y = 0; y < source->Height; ++y)
      for (int x = 0; x < width; ++x) step(body + static_cast<std::ptrdiff_t>(y) * pitch + x * 4);
  };
  // Bytes in the bitmap run blue, green, red, alpha, so they are put back together as red, green,
  // blue before comparing. Alpha plays no part in the match.
  auto keyed = [&](const std::uint8_t* p) {
    return (static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[1]) << 8 | p[0]) ==
           (g_layered.transColor & 0xFFFFFF);
  };
  // Chooses how the window is updated at the end: blended by the alpha of each pixel, or cut out
  // by the colour key. Asking for alpha always takes the first way.
  const bool perPixel = alphaFlag != 0 || WindowState.windowsVersion >= 264;
  if (alphaFlag != 0) {
    if (isArgb) {
      for (int y = 0; y < source->Height; ++y)
        std::memcpy(body + static_cast<std::ptrdiff_t>(y) * pitch,
                    static_cast<const std::uint8_t*>(source->Pixels) + static_cast<std::ptrdiff_t>(y) * source->Pitch,
                    static_cast<std::size_t>(width) * 4);
    } else {
      ConvertScreenPixelsBlt(body, pitch, &argb, source->Pixels, source->Pitch, &source->ColorData, 0, 0, &whole);
    }
    forEach([&](std::uint8_t* p) {
      if (g_layered.useColorKey != 0 && keyed(p)) {
        std::memset(p, 0, 4);
        return;
      }
      // The premultiplied flag counts only for pixels copied as they were. Those that went through
      // the conversion are multiplied below in any case.
      if (premultiplied != 0 && isArgb) return;
      const int a = p[3];
      if (a == 255) return;
      // AC_SRC_ALPHA blending expects colours already multiplied by their alpha: 200 at alpha 128
      // becomes 200 * 128 >> 8 = 100. Alpha 255 returns earlier because the shift would darken it,
      // turning 200 into 199.
      for (int k = 0; k < 3; ++k) p[k] = static_cast<std::uint8_t>(a == 0 ? 0 : p[k] * a >> 8);
    });
  } else {
    ColorData xrgb;
    ColorData_SetXRGB8(&xrgb);
    // With the colour key way, the caption rows are filled with the key colour so that they come
    // out transparent.
    if (captionRows > 0 && !perPixel) {
      for (int i = 0; i < captionRows * width; ++i) {
        std::uint8_t* p = g_layered.bits + static_cast<std::ptrdiff_t>(i) * 4;
        p[0] = static_cast<std::uint8_t>(g_layered.transColor);
        p[1] = static_cast<std::uint8_t>(g_layered.transColor >> 8);
        p[2] = static_cast<std::uint8_t>(g_layered.transColor >> 16);
        p[3] = 0;
      }
    }
    ConvertScreenPixelsBlt(body, pitch, &xrgb, source->Pixels, source->Pitch, &source->ColorData, 0, 0, &whole);
    // The picture has no alpha of its own on this path, so it is made here: the key colour becomes
    // fully transparent and everything else fully opaque.
    if (perPixel) {
      forEach([&](std::uint8_t* p) {
        if (keyed(p)) {
          std::memset(p, 0, 4);
        } else {
          p[3] = 255;
        }
      });
    }
  }
  const HDC dc = t.CreateCompatibleDCFunc != nullptr ? t.CreateCompatibleDCFunc(nullptr) : nullptr;
  if (dc == nullptr) return -1;
  const HGDIOBJ old = t.SelectObjectFunc(dc, g_layered.dib);
  SIZE size{width, height};
  POINT origin{0, 0};
  if (perPixel) {
    BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    t.UpdateLayeredWindowFunc(window, nullptr, &position, &size, dc, &origin, key, &blend, ULW_ALPHA);
  } else {
    t.UpdateLayeredWindowFunc(window, nullptr, &position, &size, dc, &origin, key, nullptr, ULW_COLORKEY);
  }
  // The bitmap is taken out of the device context before that is deleted, because it lives on for
  // the next frame and cannot be deleted while still selected.
  t.SelectObjectFunc(dc, old);
  t.DeleteDCFunc(dc);
  return 0;
}

// ---- Inactive-window image and dropped files ------------------------------------------------------

namespace {

// Shows the held picture in the window for one redraw, drawn over the back
// screen and taken off again, so that the game's own picture is there
// untouched when the window comes back.
int ShowInactiveWindowImage() {
  // The graph is made on first use and again whenever its handle is no longer valid, from the
  // pixels held in g_inactiveImage.
  if (IsValidGraph(WindowState.inactiveImageGraph) == 0) {
    const int graph = CreateGraphFromBaseImage(&g_inactiveImage);
    if (graph < 0) return -1;
    WindowState.inactiveImageGraph = graph;
  }
  GraphicsDrawStateSnapshot saved{};
  Graphics_SaveDrawState(&saved);
  SelectDrawTarget(DX_SCREEN_BACK);
  // Plain blending for both the picture and the later restoring draw; the caller's blend mode and
  // draw target come back from the snapshot at the end.
  SetBlendModeAndParam(0, 255);
  int screenWidth = 0;
  int screenHeight = 0;
  GetMainScreenSize(&screenWidth, &screenHeight);
  // The back screen is copied before the picture covers it and drawn back after the redraw. If no
  // graph can be made for the copy, the picture is still shown and the putting back is skipped.
  const int kept = CreateDrawableGraph(screenWidth, screenHeight, 0);
  if (kept >= 0) CaptureDrawTargetToGraph(0, 0, screenWidth, screenHeight, kept);
  int width = 0;
  int height = 0;
  GetGraphSize(WindowState.inactiveImageGraph, &width, &height);
  if (width == screenWidth && height == screenHeight) {
    DrawGraphAt(0, 0, WindowState.inactiveImageGraph, 0);
  } else {
    DrawGraphStretched(0, 0, screenWidth, screenHeight, WindowState.inactiveImageGraph, 0);
  }
  // The back ends hold their presents back while the window is inactive
  // and the picture is held; this redraw is the one they let through.
  WindowState.inactiveImageRepaint = 1;
  Graphics_RedrawWindow();
  WindowState.inactiveImageRepaint = 0;
  if (kept >= 0) {
    DrawGraphAt(0, 0, kept, 0);
    DeleteGraphHandle(kept);
  }
  Graphics_RestoreDrawState(saved);
  return 0;
}

}  // namespace

int DrawInactiveWindowImage() {
  // A caller's window or no window at all: the library shows nothing of its own.
  if (WindowState.pump.userWindow != 0 || LibraryRunState.windowless != 0) return 0;
  if (HasInactiveWindowImage() == 0) return -1;
  // The draws below wait for an active window unless the program runs on in
  // the background.
  const std::int32_t runInBackground = WindowState.runInBackground;
  // Changed only around the call and put back whatever its result, so the program's own setting is
  // not lost when drawing fails.
  WindowState.runInBackground = 1;
  const int result = ShowInactiveWindowImage();
  WindowState.runInBackground = runInBackground;
  return result;
}

// Takes over the pixels by copying the structure and clearing the caller's, which leaves a single
// owner. Any earlier picture and its graph are released first, but an image without pixels is
// refused before that and the old picture stays.
int HoldInactiveWindowImage(BASEIMAGE* image) {
  if (image == nullptr || image->Pixels == nullptr) return -1;
  ReleaseInactiveWindowImage();
  g_inactiveImage = *image;
  *image = BASEIMAGE{};
  return 0;
}

// The graph goes with the pixels it was made from. Its handle is set to 0 so that a later picture
// gets a graph of its own.
int ReleaseInactiveWindowImage() {
  BaseImage_Free(&g_inactiveImage);
  if (WindowState.inactiveImageGraph > 0) DeleteGraphHandle(WindowState.inactiveImageGraph);
  WindowState.inactiveImageGraph = 0;
  return 0;
}

int HasInactiveWindowImage() { return g_inactiveImage.Pixels != nullptr ? 1 : 0; }

int ApplyDragFileAccept() {
  if (WindowState.mainWindow != nullptr && WinAPIData.DragAcceptFilesFunc != nullptr)
    WinAPIData.DragAcceptFilesFunc(WindowState.mainWindow, FALSE);
  return 0;
}

// Copies the name into the list and keeps the count in WindowState equal to the list size. A null
// name or a full list returns -1 and changes nothing.
int AddDroppedFile(const char16_t* name) {
  if (name == nullptr || static_cast<int>(g_droppedFiles.size()) >= kDroppedFileMax) return -1;
  g_droppedFiles.emplace_back(name);
  WindowState.droppedFileCount = static_cast<std::int32_t>(g_droppedFiles.size());
  return 0;
}

int GetDroppedFileCount() { return static_cast<int>(g_droppedFiles.size()); }

// The list and the count in WindowState are cleared together, as the two must agree.
int ClearDroppedFiles() {
  g_droppedFiles.clear();
  WindowState.droppedFileCount = 0;
  return 0;
}

// Puts the records kept here back to their starting values. WindowState and the system's window,
// menu and bitmap handles are not touched.
void WindowFeatures_ResetForTests() {
  g_menu = MenuFeatureState{};
  g_toolbar = ToolbarFeatureState{};
  g_layered = LayeredFeatureState{};
  BaseImage_Free(&g_inactiveImage);
  g_droppedFiles.clear();
}

}  // namespace GameLib
