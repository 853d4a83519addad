// The main window's optional features: menu bar, toolbar, window region,
// layered presentation, inactive-window image. Their state lives beside the
// window record; the window procedure, the size code and the screen flip
// call the hooks below.
#pragma once

#include <cstdint>
#include <vector>

#include "DxBaseImage.h"
#include "standin/comctl32.h"
#include "standin/gdi32.h"
#include "standin/user32.h"

namespace GameLib {

inline constexpr int kMenuItemNameUnits = 128;
inline constexpr std::size_t kSelectedMenuItemMax = 64;
// WM_COMMAND IDs from this value on may be toolbar buttons (ID - base).
inline constexpr int kToolbarCommandBase = 1280;
// The hit-test code of the menu bar.
inline constexpr int kHitTestMenu = 5;

// One item found by CollectMenuItems.
struct MenuItemEntry {
  standin::HMENU menu;
  int position;
  std::uint16_t id;
  char16_t name[kMenuItemNameUnits];
};

struct MenuFeatureState {
  std::int32_t hidden = 0;    // SetMenuVisible(0) was called
  std::int32_t attached = 0;  // the menu is set on the window
  void (*byId)(int id) = nullptr;
  void (*byName)(const char* name, int id) = nullptr;
  std::vector<int> selected;  // each ID once, at most kSelectedMenuItemMax
  std::vector<MenuItemEntry> items;
};

// A toolbar button record. Kind 3 marks a separator, 0 an ordinary button;
// `clicked` is set when the button's command arrives.
struct ToolbarButtonRecord {
  std::int32_t id;
  std::int32_t state;
  std::int32_t kind;
  std::int32_t extra;
  std::int32_t clicked;
};

struct ToolbarFeatureState {
  std::int32_t present = 0;
  standin::HBITMAP bitmap = nullptr;
  std::vector<ToolbarButtonRecord> buttons;
};

struct LayeredFeatureState {
  std::int32_t useColorKey = 0;
  std::uint32_t transColor = 0;  // 0x00RRGGBB
  standin::HBITMAP dib = nullptr;
  std::uint8_t* bits = nullptr;
  int width = 0;
  int height = 0;
};

// ---- Menu ----
// Switches the menu bar on (1) or off (0). -1 when no menu can be made.
int SetUseMenu(int flag);
int SetMenuVisible(int flag);
// Sets a menu that exists but is not on the window onto it; 0.
int AttachMenuToWindow();
// Copies the name of the item with that ID into `buffer` (current
// character-code format; room for 128 characters). -1 without such an item.
int GetMenuItemNameById(int id, char* buffer);
int ReadMenuItemInfo(standin::HMENU menu, int position, char16_t* name, int* id);
int SetMenuItemSelectCallbacks(void (*byId)(int id), void (*byName)(const char* name, int id));
const MenuFeatureState& GetMenuFeatureState();

// ---- Window procedure hooks ----
int HandleWindowCommand(standin::WPARAM wParam);
// WM_SETCURSOR while the hardware renderer shows an exclusive full screen.
int HandleMenuSetCursor(int hitTest);

// ---- Toolbar ----
// Bitmap path in the current character-code format, or null; buttonCount
// images side by side; resourceId -1 for none.
int SetupToolbar(const char* bitmapPath, int buttonCount, int resourceId);
int SetupToolbarWide(const char16_t* bitmapPath, int buttonCount, int resourceId);
int DeleteAllToolbarButtons();
int FindToolbarButton(int id);
ToolbarFeatureState& GetToolbarFeatureState();

// ---- Window region ----
int SetWindowRegionImage(const char* imagePath);
int SetWindowRegionImageWide(const char16_t* imagePath);
// The region of every run of non-zero pixels (1 to 4 bytes each).
standin::HRGN BuildWindowRegion(int width, int height, const void* pixels, int pitch, int bytesPerPixel);

// ---- Layered window ----
int UpdateLayeredWindowImage(const BASEIMAGE* image, const standin::RECT* rect, standin::HDC sourceDc, int alphaFlag,
                             int premultiplied);
LayeredFeatureState& GetLayeredFeatureState();
// Deletes the layered image (the window end calls it); the switches stay.
void ReleaseLayeredWindowImage();

// ---- Inactive-window image ----
// Takes over the image's pixels (the caller's record is zeroed); its graph
// is made when it is first drawn. Nothing in this program gives one.
int HoldInactiveWindowImage(BASEIMAGE* image);
// Frees the held image and deletes the graph made from it.
int ReleaseInactiveWindowImage();
// 1 while an image is held.
int HasInactiveWindowImage();

// Clears the features' state. For tests (Window_ResetForTests calls it).
void WindowFeatures_ResetForTests();

}  // namespace GameLib
