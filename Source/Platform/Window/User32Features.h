// The emulated menus, window regions, layered windows and toolbars: what
// the host and tests reach of them besides the Windows-shaped procedures.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "standin/user32.h"

namespace standin::window {

// Chooses an item of the window's menu bar as a click would: posts
// WM_COMMAND with the item's ID. False when the window has no menu bar or
// the bar has no enabled, plain item of that ID.
bool ChooseMenuItem(HWND window, UINT id);

// What UpdateLayeredWindow and SetLayeredWindowAttributes last set.
struct LayeredRecord {
  int updateCount = 0;
  DWORD updateFlags = 0;
  DWORD attributeFlags = 0;
  COLORREF colorKey = 0;
  BYTE constantAlpha = 255;
  BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, 0};
  // The composed image, rows from the top, 0x00RRGGBB over black.
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> pixels;
};
std::optional<LayeredRecord> GetLayeredRecord(HWND window);

// The region a window holds (null when none).
HRGN HeldWindowRegion(HWND window);
// Menus alive. For tests.
std::size_t MenuCount();

// Presses toolbar button `index` of a toolbar window: its owner gets the
// WM_COMMAND of the button's ID. False when there is no such button.
bool PressToolbarButton(HWND toolbar, int index);
// The button IDs and the bitmap of a toolbar window.
struct ToolbarInfo {
  HWND owner = nullptr;
  std::vector<int> buttonIds;
  HBITMAP bitmap = nullptr;
  int imageCount = 0;
  int bitmapWidth = 0;
  int bitmapHeight = 0;
};
std::optional<ToolbarInfo> GetToolbarInfo(HWND toolbar);
void ResetToolbars();

}  // namespace standin::window
