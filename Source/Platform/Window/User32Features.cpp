// Menus, window regions and layered windows of the stand-in's User32.
//
// None of them has a native form on the hosts (SDL draws no menu bar and
// shapes no ordinary window), so they are emulated: menus are records with
// their items, states and sub-menus, and a menu bar set on a window takes
// its rows from the client area as on the original platform. The host, or a
// test, chooses an item through ChooseMenuItem, which posts the WM_COMMAND
// that a click would. A window region is kept (and owned) by the window. A
// layered window's image is composed from the source device context's DIB
// section and shown through the window's framebuffer, over black.
#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>

#include "Core/AnsiText.h"
#include "Core/BuiltinModules.h"
#include "Graphics/GdiObjects.h"
#include "Window/User32Features.h"
#include "Window/WindowManager.h"
#include "standin/gdi32.h"
#include "standin/user32.h"

namespace standin {

namespace {

struct MenuItem {
  UINT type = MFT_STRING;
  UINT state = 0;
  UINT id = 0;
  HMENU subMenu = nullptr;
  HBITMAP checked = nullptr;
  HBITMAP unchecked = nullptr;
  HBITMAP bitmap = nullptr;
  ULONG_PTR data = 0;
  std::u16string text;
};

struct Menu {
  std::vector<MenuItem> items;
  bool popup = false;
};

struct State {
  std::recursive_mutex mutex;
  std::unordered_map<const void*, std::unique_ptr<Menu>> menus;
  std::map<HWND, HRGN> regions;
  std::map<HWND, window::LayeredRecord> layered;
};

State& S() {
  static State* state = new State;
  return *state;
}

Menu* MenuOf(HMENU handle) {
  auto it = S().menus.find(handle);
  if (it == S().menus.end()) {
    SetLastError(ERROR_INVALID_MENU_HANDLE);
    return nullptr;
  }
  return it->second.get();
}

HMENU NewMenu(bool popup) {
  std::lock_guard lock(S().mutex);
  auto menu = std::make_unique<Menu>();
  menu->popup = popup;
  const void* handle = menu.get();
  S().menus.emplace(handle, std::move(menu));
  return reinterpret_cast<HMENU>(const_cast<void*>(handle));
}

void Destroy(HMENU handle) {
  auto it = S().menus.find(handle);
  if (it == S().menus.end()) return;
  std::unique_ptr<Menu> menu = std::move(it->second);
  S().menus.erase(it);
  for (const MenuItem& item : menu->items)
    if (item.subMenu != nullptr) Destroy(item.subMenu);
}

// The item at a position, or the first item with an ID (searched through the
// sub-menus as well); `owner` is the menu that holds it.
MenuItem* FindItem(Menu* menu, UINT item, bool byPosition, Menu** owner = nullptr, std::size_t* index = nullptr) {
  if (byPosition) {
    if (item >= menu->items.size()) return nullptr;
    if (owner != nullptr) *owner = menu;
    if (index != nullptr) *index = item;
    return &menu->items[item];
  }
  for (std::size_t i = 0; i < menu->items.size(); ++i) {
    MenuItem& entry = menu->items[i];
    if (entry.subMenu == nullptr && entry.id == item) {
      if (owner != nullptr) *owner = menu;
      if (index != nullptr) *index = i;
      return &entry;
    }
    if (entry.subMenu != nullptr) {
      if (Menu* sub = MenuOf(entry.subMenu))
        if (MenuItem* found = FindItem(sub, item, false, owner, index)) return found;
    }
  }
  // An item with a sub-menu is found by its ID when no plain item has it.
  for (std::size_t i = 0; i < menu->items.size(); ++i) {
    if (menu->items[i].id == item) {
      if (owner != nullptr) *owner = menu;
      if (index != nullptr) *index = i;
      return &menu->items[i];
    }
  }
  return nullptr;
}

// The smallest MENUITEMINFO the procedures take: the record before hbmpItem.
constexpr UINT kMinItemInfoSize = offsetof(MENUITEMINFOW, hbmpItem);

// Applies the fields `info` names to `item`.
void Store(MenuItem& item, const MENUITEMINFOW& info) {
  const UINT mask = info.fMask;
  if ((mask & MIIM_TYPE) != 0) {
    // The old type field carries the kind and, for strings, the text.
    item.type = info.fType;
    if ((info.fType & (MFT_BITMAP | MFT_SEPARATOR)) == 0)
      item.text = info.dwTypeData != nullptr ? std::u16string(info.dwTypeData) : std::u16string();
    if ((info.fType & MFT_BITMAP) != 0) item.bitmap = reinterpret_cast<HBITMAP>(info.dwTypeData);
  }
  if ((mask & MIIM_FTYPE) != 0) item.type = info.fType;
  if ((mask & MIIM_STRING) != 0)
    item.text = info.dwTypeData != nullptr ? std::u16string(info.dwTypeData) : std::u16string();
  if ((mask & MIIM_STATE) != 0) item.state = info.fState;
  if ((mask & MIIM_ID) != 0) item.id = info.wID;
  if ((mask & MIIM_SUBMENU) != 0) item.subMenu = info.hSubMenu;
  if ((mask & MIIM_CHECKMARKS) != 0) {
    item.checked = info.hbmpChecked;
    item.unchecked = info.hbmpUnchecked;
  }
  if ((mask & MIIM_DATA) != 0) item.data = info.dwItemData;
  if ((mask & MIIM_BITMAP) != 0 && info.cbSize >= sizeof(MENUITEMINFOW)) item.bitmap = info.hbmpItem;
}

// Reads the fields `info` asks for. The text goes to dwTypeData (at most
// cch - 1 units and a terminator); cch becomes the text's length.
void Load(const MenuItem& item, MENUITEMINFOW& info) {
  const UINT mask = info.fMask;
  if ((mask & (MIIM_TYPE | MIIM_FTYPE)) != 0) info.fType = item.type;
  if ((mask & MIIM_STATE) != 0) info.fState = item.state;
  if ((mask & MIIM_ID) != 0) info.wID = item.id;
  if ((mask & MIIM_SUBMENU) != 0) info.hSubMenu = item.subMenu;
  if ((mask & MIIM_CHECKMARKS) != 0) {
    info.hbmpChecked = item.checked;
    info.hbmpUnchecked = item.unchecked;
  }
  if ((mask & MIIM_DATA) != 0) info.dwItemData = item.data;
  if ((mask & MIIM_BITMAP) != 0 && info.cbSize >= sizeof(MENUITEMINFOW)) info.hbmpItem = item.bitmap;
  const bool wantsText = (mask & MIIM_STRING) != 0 || ((mask & MIIM_TYPE) != 0 && (item.type & (MFT_BITMAP | MFT_SEPARATOR)) == 0);
  if ((mask & MIIM_TYPE) != 0 && (item.type & MFT_BITMAP) != 0)
    info.dwTypeData = reinterpret_cast<LPWSTR>(item.bitmap);
  if (!wantsText) return;
  if (info.dwTypeData != nullptr && info.cch > 0) {
    const std::size_t count = std::min<std::size_t>(item.text.size(), info.cch - 1);
    std::memcpy(info.dwTypeData, item.text.data(), count * sizeof(char16_t));
    info.dwTypeData[count] = 0;
    info.cch = static_cast<UINT>(count);
  } else {
    info.cch = static_cast<UINT>(item.text.size());
  }
}

MENUITEMINFOW WideInfo(const MENUITEMINFOA& narrow, std::u16string* text) {
  MENUITEMINFOW wide{};
  std::memcpy(&wide, &narrow, offsetof(MENUITEMINFOW, dwTypeData));
  wide.cch = narrow.cch;
  if (narrow.cbSize >= sizeof(MENUITEMINFOA)) wide.hbmpItem = narrow.hbmpItem;
  const bool textType = (narrow.fMask & MIIM_STRING) != 0 ||
                        ((narrow.fMask & MIIM_TYPE) != 0 && (narrow.fType & (MFT_BITMAP | MFT_SEPARATOR)) == 0);
  if (textType && narrow.dwTypeData != nullptr) {
    *text = core::AnsiToWide(narrow.dwTypeData);
    wide.dwTypeData = text->data();
  } else {
    wide.dwTypeData = reinterpret_cast<LPWSTR>(narrow.dwTypeData);
  }
  wide.cbSize = narrow.cbSize >= sizeof(MENUITEMINFOA) ? static_cast<UINT>(sizeof(MENUITEMINFOW)) : kMinItemInfoSize;
  return wide;
}

bool ValidSize(UINT size, bool wide) {
  const UINT full = wide ? sizeof(MENUITEMINFOW) : sizeof(MENUITEMINFOA);
  return size == full || size == kMinItemInfoSize;
}

bool FailParameter() {
  SetLastError(ERROR_INVALID_PARAMETER);
  return false;
}

}  // namespace

// ---- Menus -------------------------------------------------------------------------------

HMENU WINAPI CreateMenu() { return NewMenu(false); }
HMENU WINAPI CreatePopupMenu() { return NewMenu(true); }

BOOL WINAPI DestroyMenu(HMENU menu) {
  std::lock_guard lock(S().mutex);
  if (MenuOf(menu) == nullptr) return FALSE;
  Destroy(menu);
  return TRUE;
}

// Removes an item; a sub-menu it opens is destroyed with it.
BOOL WINAPI DeleteMenu(HMENU menu, UINT position, UINT flags) {
  std::lock_guard lock(S().mutex);
  Menu* m = MenuOf(menu);
  if (m == nullptr) return FALSE;
  Menu* owner = nullptr;
  std::size_t index = 0;
  if (FindItem(m, position, (flags & MF_BYPOSITION) != 0, &owner, &index) == nullptr) {
    SetLastError(ERROR_MENU_ITEM_NOT_FOUND);
    return FALSE;
  }
  const HMENU sub = owner->items[index].subMenu;
  owner->items.erase(owner->items.begin() + static_cast<std::ptrdiff_t>(index));
  if (sub != nullptr) Destroy(sub);
  return TRUE;
}

// The result is the item's previous grey and disabled bits, or -1 when the
// item does not exist.
BOOL WINAPI EnableMenuItem(HMENU menu, UINT item, UINT enable) {
  std::lock_guard lock(S().mutex);
  Menu* m = MenuOf(menu);
  MenuItem* entry = m != nullptr ? FindItem(m, item, (enable & MF_BYPOSITION) != 0) : nullptr;
  if (entry == nullptr) return -1;
  const UINT previous = entry->state & MFS_GRAYED;
  entry->state = (entry->state & ~MFS_GRAYED) | (enable & (MF_GRAYED | MF_DISABLED));
  return static_cast<BOOL>(previous);
}

// The result is the previous check state, or (DWORD)-1 when the item does
// not exist.
DWORD WINAPI CheckMenuItem(HMENU menu, UINT item, UINT check) {
  std::lock_guard lock(S().mutex);
  Menu* m = MenuOf(menu);
  MenuItem* entry = m != nullptr ? FindItem(m, item, (check & MF_BYPOSITION) != 0) : nullptr;
  if (entry == nullptr) return static_cast<DWORD>(-1);
  const DWORD previous = entry->state & MFS_CHECKED;
  entry->state = (entry->state & ~MFS_CHECKED) | (check & MF_CHECKED);
  return previous;
}

HMENU WINAPI GetSubMenu(HMENU menu, int position) {
  std::lock_guard lock(S().mutex);
  Menu* m = MenuOf(menu);
  if (m == nullptr || position < 0 || static_cast<std::size_t>(position) >= m->items.size()) return nullptr;
  return m->items[static_cast<std::size_t>(position)].subMenu;
}

int WINAPI GetMenuItemCount(HMENU menu) {
  std::lock_guard lock(S().mutex);
  Menu* m = MenuOf(menu);
  return m != nullptr ? static_cast<int>(m->items.size()) : -1;
}

BOOL WINAPI InsertMenuItemW(HMENU menu, UINT item, BOOL byPosition, LPCMENUITEMINFOW info) {
  if (info == nullptr || !ValidSize(info->cbSize, true)) return FailParameter();
  std::lock_guard lock(S().mutex);
  Menu* m = MenuOf(menu);
  if (m == nullptr) return FALSE;
  if ((info->fMask & MIIM_SUBMENU) != 0 && info->hSubMenu != nullptr && MenuOf(info->hSubMenu) == nullptr)
    return FALSE;
  // Before the item named; at the end when there is none.
  std::size_t index = m->items.size();
  Menu* owner = m;
  if (byPosition) {
    index = std::min<std::size_t>(item, m->items.size());
  } else if (FindItem(m, item, false, &owner, &index) == nullptr) {
    owner = m;
    index = m->items.size();
  }
  MenuItem entry;
  Store(entry, *info);
  owner->items.insert(owner->items.begin() + static_cast<std::ptrdiff_t>(index), std::move(entry));
  return TRUE;
}

BOOL WINAPI InsertMenuItemA(HMENU menu, UINT item, BOOL byPosition, LPCMENUITEMINFOA info) {
  if (info == nullptr || !ValidSize(info->cbSize, false)) return FailParameter();
  std::u16string text;
  const MENUITEMINFOW wide = WideInfo(*info, &text);
  return InsertMenuItemW(menu, item, byPosition, &wide);
}

BOOL WINAPI SetMenuItemInfoW(HMENU menu, UINT item, BOOL byPosition, LPCMENUITEMINFOW info) {
  if (info == nullptr || !ValidSize(info->cbSize, true)) return FailParameter();
  std::lock_guard lock(S().mutex);
  Menu* m = MenuOf(menu);
  if (m == nullptr) return FALSE;
  MenuItem* entry = FindItem(m, item, byPosition != FALSE);
  if (entry == nullptr) {
    SetLastError(ERROR_MENU_ITEM_NOT_FOUND);
    return FALSE;
  }
  Store(*entry, *info);
  return TRUE;
}

BOOL WINAPI SetMenuItemInfoA(HMENU menu, UINT item, BOOL byPosition, LPCMENUITEMINFOA info) {
  if (info == nullptr || !ValidSize(info->cbSize, false)) return FailParameter();
  std::u16string text;
  const MENUITEMINFOW wide = WideInfo(*info, &text);
  return SetMenuItemInfoW(menu, item, byPosition, &wide);
}

BOOL WINAPI GetMenuItemInfoW(HMENU menu, UINT item, BOOL byPosition, LPMENUITEMINFOW info) {
  if (info == nullptr || !ValidSize(info->cbSize, true)) return FailParameter();
  std::lock_guard lock(S().mutex);
  Menu* m = MenuOf(menu);
  if (m == nullptr) return FALSE;
  const MenuItem* entry = FindItem(m, item, byPosition != FALSE);
  if (entry == nullptr) {
    SetLastError(ERROR_MENU_ITEM_NOT_FOUND);
    return FALSE;
  }
  Load(*entry, *info);
  return TRUE;
}

// The text comes back in the code page; cch counts its bytes.
BOOL WINAPI GetMenuItemInfoA(HMENU menu, UINT item, BOOL byPosition, LPMENUITEMINFOA info) {
  if (info == nullptr || !ValidSize(info->cbSize, false)) return FailParameter();
  std::u16string text(1024, u'\0');
  MENUITEMINFOW wide{};
  std::memcpy(&wide, info, offsetof(MENUITEMINFOW, dwTypeData));
  wide.cbSize = info->cbSize >= sizeof(MENUITEMINFOA) ? static_cast<UINT>(sizeof(MENUITEMINFOW)) : kMinItemInfoSize;
  wide.dwTypeData = text.data();
  wide.cch = static_cast<UINT>(text.size());
  if (!GetMenuItemInfoW(menu, item, byPosition, &wide)) return FALSE;
  LPSTR callerText = info->dwTypeData;
  const UINT room = info->cch;
  std::memcpy(info, &wide, offsetof(MENUITEMINFOA, dwTypeData));
  info->cbSize = info->cbSize;
  if (info->cbSize >= sizeof(MENUITEMINFOA)) info->hbmpItem = wide.hbmpItem;
  const bool textType = (info->fMask & MIIM_STRING) != 0 ||
                        ((info->fMask & MIIM_TYPE) != 0 && (wide.fType & (MFT_BITMAP | MFT_SEPARATOR)) == 0);
  if (!textType) {
    if ((info->fMask & MIIM_TYPE) != 0 && (wide.fType & MFT_BITMAP) != 0)
      info->dwTypeData = reinterpret_cast<LPSTR>(wide.dwTypeData);
    return TRUE;
  }
  const std::string narrow = core::WideToAnsi(std::u16string_view(text.data(), wide.cch));
  if (callerText != nullptr && room > 0) {
    const std::size_t count = std::min<std::size_t>(narrow.size(), room - 1);
    std::memcpy(callerText, narrow.data(), count);
    callerText[count] = 0;
    info->cch = static_cast<UINT>(count);
  } else {
    info->cch = static_cast<UINT>(narrow.size());
  }
  info->dwTypeData = callerText;
  return TRUE;
}

// A menu bar for a top-level window; NULL removes it. The menu is not
// destroyed with the window's old bar (the caller keeps it).
BOOL WINAPI SetMenu(HWND window, HMENU menu) {
  {
    std::lock_guard lock(S().mutex);
    if (menu != nullptr && MenuOf(menu) == nullptr) return FALSE;
  }
  return window::SetWindowMenu(window, menu) ? TRUE : FALSE;
}

HMENU WINAPI GetMenu(HWND window) { return window::WindowMenu(window); }

// The bar is drawn by no host; the call only checks its window.
BOOL WINAPI DrawMenuBar(HWND window) {
  if (!window::GetWindowInfo(window)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  return TRUE;
}

// ---- Window regions --------------------------------------------------------------------------

// The window owns the region from here on and deletes the one it had; the
// same region given again is kept.
int WINAPI SetWindowRgn(HWND window, HRGN region, BOOL) {
  if (!window::GetWindowInfo(window)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  if (region != nullptr && !gdi::IsRegion(region)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  std::lock_guard lock(S().mutex);
  HRGN& held = S().regions[window];
  if (held != region && held != nullptr) {
    gdi::SetRegionHeld(held, false);
    gdi::DeleteObject(held);
  }
  held = region;
  if (region != nullptr) {
    gdi::SetRegionHeld(region, true);
  } else {
    S().regions.erase(window);
  }
  return 1;
}

int WINAPI GetWindowRgn(HWND window, HRGN region) {
  HRGN held = nullptr;
  {
    std::lock_guard lock(S().mutex);
    auto it = S().regions.find(window);
    if (it != S().regions.end()) held = it->second;
  }
  if (held == nullptr) return ERROR;
  return CombineRgn(region, held, nullptr, RGN_COPY);
}

// ---- Layered windows ------------------------------------------------------------------------------

BOOL WINAPI SetLayeredWindowAttributes(HWND window, COLORREF colorKey, BYTE alpha, DWORD flags) {
  const auto info = window::GetWindowInfo(window);
  if (!info || (info->exStyle & WS_EX_LAYERED) == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::lock_guard lock(S().mutex);
  window::LayeredRecord& record = S().layered[window];
  record.attributeFlags = flags;
  if ((flags & LWA_COLORKEY) != 0) record.colorKey = colorKey;
  if ((flags & LWA_ALPHA) != 0) record.constantAlpha = alpha;
  return TRUE;
}

// The image of the source device context's 32-bit DIB section is composed
// over black: per-pixel alpha takes the section's premultiplied colours
// scaled by the constant alpha, a colour key shows the key colour as black,
// and otherwise the colours are copied. The result is what the window shows.
BOOL WINAPI UpdateLayeredWindow(HWND window, HDC, POINT* destinationPoint, SIZE* size, HDC sourceDc,
                                POINT* sourcePoint, COLORREF colorKey, BLENDFUNCTION* blend, DWORD flags) {
  const auto info = window::GetWindowInfo(window);
  if (!info || (info->exStyle & WS_EX_LAYERED) == 0 || (flags & ~(ULW_COLORKEY | ULW_ALPHA | ULW_OPAQUE)) != 0 ||
      ((flags & ULW_ALPHA) != 0 && blend == nullptr)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (destinationPoint != nullptr || size != nullptr) {
    RECT r = info->windowRect;
    if (destinationPoint != nullptr) r = RECT{destinationPoint->x, destinationPoint->y,
                                               destinationPoint->x + (r.right - r.left), destinationPoint->y + (r.bottom - r.top)};
    if (size != nullptr) r = RECT{r.left, r.top, r.left + size->cx, r.top + size->cy};
    SetWindowPos(window, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top, SWP_NOZORDER | SWP_NOACTIVATE);
  }
  window::LayeredRecord composed;
  {
    std::lock_guard lock(S().mutex);
    composed = S().layered[window];
  }
  composed.updateCount += 1;
  composed.updateFlags = flags;
  composed.colorKey = colorKey;
  if (blend != nullptr) composed.blend = *blend;
  if (sourceDc != nullptr) {
    gdi::SectionView view;
    const HBITMAP bitmap = gdi::SelectedBitmap(sourceDc);
    if (bitmap == nullptr || !gdi::ViewSection(bitmap, &view) || view.header->biBitCount != 32) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    const int width = size != nullptr ? size->cx : view.width;
    const int height = size != nullptr ? size->cy : view.height;
    const int sx = sourcePoint != nullptr ? sourcePoint->x : 0;
    const int sy = sourcePoint != nullptr ? sourcePoint->y : 0;
    if (width <= 0 || height <= 0 || sx < 0 || sy < 0 || sx + width > view.width || sy + height > view.height) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    composed.width = width;
    composed.height = height;
    composed.pixels.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0);
    const bool perPixel = (flags & ULW_ALPHA) != 0 && (composed.blend.AlphaFormat & AC_SRC_ALPHA) != 0;
    const std::uint32_t constant = (flags & ULW_ALPHA) != 0 ? composed.blend.SourceConstantAlpha : 255;
    const std::uint32_t key = (colorKey & 0xFF) << 16 | (colorKey & 0xFF00) | (colorKey >> 16 & 0xFF);
    for (int y = 0; y < height; ++y) {
      const int row = view.topDown ? sy + y : view.height - 1 - (sy + y);
      const auto* src = reinterpret_cast<const std::uint32_t*>(view.bits + static_cast<std::size_t>(row) * view.stride);
      for (int x = 0; x < width; ++x) {
        std::uint32_t p = src[sx + x];
        if ((flags & ULW_COLORKEY) != 0 && !perPixel && (p & 0xFFFFFF) == key) p = 0;
        if (!perPixel) p &= 0xFFFFFF;
        std::uint32_t out = 0;
        for (int shift = 0; shift < 24; shift += 8)
          out |= (((p >> shift) & 0xFF) * constant / 255) << shift;
        composed.pixels[static_cast<std::size_t>(y) * width + x] = out;
      }
    }
    // Shown through the window's framebuffer, as any bitmap drawn to it.
    BITMAPINFO header{};
    header.bmiHeader = BITMAPINFOHEADER{sizeof(BITMAPINFOHEADER), width, -height, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    const HDC windowDc = GetDC(window);
    StretchDIBits(windowDc, 0, 0, width, height, 0, 0, width, height, composed.pixels.data(), &header, DIB_RGB_COLORS,
                  SRCCOPY);
    ReleaseDC(window, windowDc);
  }
  std::lock_guard lock(S().mutex);
  S().layered[window] = std::move(composed);
  return TRUE;
}

namespace window {

bool ChooseMenuItem(HWND window, UINT id) {
  const HMENU bar = WindowMenu(window);
  if (bar == nullptr) return false;
  {
    std::lock_guard lock(S().mutex);
    Menu* m = MenuOf(bar);
    const MenuItem* item = m != nullptr ? FindItem(m, id, false) : nullptr;
    if (item == nullptr || item->subMenu != nullptr || (item->type & MFT_SEPARATOR) != 0 ||
        (item->state & MFS_GRAYED) != 0)
      return false;
  }
  // A menu choice: notification code 0, no control window.
  return PostMessageW(window, WM_COMMAND, static_cast<WPARAM>(id & 0xFFFF), 0) != FALSE;
}

std::optional<LayeredRecord> GetLayeredRecord(HWND window) {
  std::lock_guard lock(S().mutex);
  auto it = S().layered.find(window);
  if (it == S().layered.end()) return std::nullopt;
  return it->second;
}

HRGN HeldWindowRegion(HWND window) {
  std::lock_guard lock(S().mutex);
  auto it = S().regions.find(window);
  return it == S().regions.end() ? nullptr : it->second;
}

std::size_t MenuCount() {
  std::lock_guard lock(S().mutex);
  return S().menus.size();
}

void ResetWindowFeatures() {
  {
    std::lock_guard lock(S().mutex);
    for (auto& entry : S().regions) {
      gdi::SetRegionHeld(entry.second, false);
      gdi::DeleteObject(entry.second);
    }
    S().regions.clear();
    S().menus.clear();
    S().layered.clear();
  }
  ResetToolbars();
}

}  // namespace window

}  // namespace standin
