// The toolbar control ("ToolbarWindow32") of the stand-in's comctl32: an
// emulated child window that keeps its bitmap, image size and buttons. No
// host draws it; it takes the top rows of its owner's client area, one
// button row high, so that the owner's layout sees the height a real
// toolbar has. A press (PressToolbarButton) sends the owner the button's
// WM_COMMAND.
#include <map>
#include <mutex>
#include <optional>

#include "Graphics/GdiObjects.h"
#include "Window/User32Features.h"
#include "Window/WindowManager.h"
#include "standin/comctl32.h"
#include "standin/gdi32.h"
#include "standin/kernel32.h"

namespace standin {

namespace {

// A button is the image plus 8 by 7 pixels of frame (only the height is
// measured here); the bar adds 2 pixels above and below its row.
constexpr int kButtonExtraHeight = 7;
constexpr int kBarPadding = 4;

struct Toolbar {
  HWND owner = nullptr;
  UINT buttonSize = 0;
  HBITMAP bitmap = nullptr;
  int imageCount = 0;
  int bitmapWidth = 16;
  int bitmapHeight = 15;
  std::vector<TBBUTTON> buttons;
};

std::recursive_mutex g_mutex;
std::map<HWND, Toolbar>& Toolbars() {
  static auto* toolbars = new std::map<HWND, Toolbar>;
  return *toolbars;
}

// Places the bar over the top of its owner's client area.
void Layout(HWND window) {
  HWND owner = nullptr;
  int height = 0;
  {
    std::lock_guard lock(g_mutex);
    auto it = Toolbars().find(window);
    if (it == Toolbars().end()) return;
    owner = it->second.owner;
    height = it->second.bitmapHeight + kButtonExtraHeight + kBarPadding;
  }
  const auto info = window::GetWindowInfo(owner);
  if (!info) return;
  SetWindowPos(window, nullptr, info->clientRect.left, info->clientRect.top,
               info->clientRect.right - info->clientRect.left, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

LRESULT CALLBACK ToolbarProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CREATE: {
      const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
      std::lock_guard lock(g_mutex);
      Toolbars()[window].owner = create->hwndParent;
      return 0;
    }
    case WM_DESTROY: {
      std::lock_guard lock(g_mutex);
      Toolbars().erase(window);
      return 0;
    }
    default: break;
  }
  std::unique_lock lock(g_mutex);
  auto it = Toolbars().find(window);
  if (it == Toolbars().end()) return DefWindowProcW(window, message, wParam, lParam);
  Toolbar& bar = it->second;
  switch (message) {
    case TB_BUTTONSTRUCTSIZE: bar.buttonSize = static_cast<UINT>(wParam); return 0;
    case TB_ADDBITMAP: {
      const auto* add = reinterpret_cast<const TBADDBITMAP*>(lParam);
      // Only bitmap handles (no instance) are taken: there are no resources.
      if (add == nullptr || add->hInst != nullptr || !gdi::IsBitmap(reinterpret_cast<HGDIOBJ>(add->nID))) return -1;
      const int first = bar.imageCount;
      bar.bitmap = reinterpret_cast<HBITMAP>(add->nID);
      bar.imageCount += static_cast<int>(wParam);
      return first;
    }
    case TB_REPLACEBITMAP: {
      const auto* replace = reinterpret_cast<const TBREPLACEBITMAP*>(lParam);
      if (replace == nullptr || replace->hInstNew != nullptr ||
          !gdi::IsBitmap(reinterpret_cast<HGDIOBJ>(replace->nIDNew)))
        return FALSE;
      bar.bitmap = reinterpret_cast<HBITMAP>(replace->nIDNew);
      bar.imageCount = replace->nButtons;
      return TRUE;
    }
    case TB_SETBITMAPSIZE: {
      const int width = static_cast<int>(lParam & 0xFFFF);
      const int height = static_cast<int>((lParam >> 16) & 0xFFFF);
      if (width <= 0 || height <= 0) return FALSE;
      bar.bitmapWidth = width;
      bar.bitmapHeight = height;
      lock.unlock();
      Layout(window);
      return TRUE;
    }
    // The owner passes its size changes on: the bar follows its new width.
    case WM_SIZE:
    case TB_AUTOSIZE:
      lock.unlock();
      Layout(window);
      return 0;
    case TB_ADDBUTTONSW: {
      if (bar.buttonSize != sizeof(TBBUTTON) || lParam == 0) return FALSE;
      const auto* buttons = reinterpret_cast<const TBBUTTON*>(lParam);
      bar.buttons.insert(bar.buttons.end(), buttons, buttons + wParam);
      return TRUE;
    }
    case TB_DELETEBUTTON:
      if (wParam >= bar.buttons.size()) return FALSE;
      bar.buttons.erase(bar.buttons.begin() + static_cast<std::ptrdiff_t>(wParam));
      return TRUE;
    case TB_BUTTONCOUNT: return static_cast<LRESULT>(bar.buttons.size());
    default: break;
  }
  lock.unlock();
  return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace

// The class is registered again after a test reset forgot it; a second call
// finds it registered and changes nothing.
void WINAPI InitCommonControls() {
  WNDCLASSEXW cls{};
  cls.cbSize = sizeof cls;
  cls.lpfnWndProc = &ToolbarProc;
  cls.lpszClassName = TOOLBARCLASSNAMEW;
  const DWORD error = GetLastError();
  RegisterClassExW(&cls);
  SetLastError(error);
}

namespace window {

bool PressToolbarButton(HWND toolbar, int index) {
  HWND owner = nullptr;
  int id = 0;
  {
    std::lock_guard lock(g_mutex);
    auto it = Toolbars().find(toolbar);
    if (it == Toolbars().end() || index < 0 || static_cast<std::size_t>(index) >= it->second.buttons.size())
      return false;
    const TBBUTTON& button = it->second.buttons[static_cast<std::size_t>(index)];
    if ((button.fsStyle & TBSTYLE_SEP) != 0 || (button.fsState & TBSTATE_ENABLED) == 0) return false;
    owner = it->second.owner;
    id = button.idCommand;
  }
  // BN_CLICKED (0) from the toolbar window.
  return PostMessageW(owner, WM_COMMAND, static_cast<WPARAM>(id & 0xFFFF), reinterpret_cast<LPARAM>(toolbar)) != FALSE;
}

std::optional<ToolbarInfo> GetToolbarInfo(HWND toolbar) {
  std::lock_guard lock(g_mutex);
  auto it = Toolbars().find(toolbar);
  if (it == Toolbars().end()) return std::nullopt;
  ToolbarInfo info;
  info.owner = it->second.owner;
  for (const TBBUTTON& b : it->second.buttons) info.buttonIds.push_back(b.idCommand);
  info.bitmap = it->second.bitmap;
  info.imageCount = it->second.imageCount;
  info.bitmapWidth = it->second.bitmapWidth;
  info.bitmapHeight = it->second.bitmapHeight;
  return info;
}

void ResetToolbars() {
  std::lock_guard lock(g_mutex);
  Toolbars().clear();
}

}  // namespace window

}  // namespace standin
