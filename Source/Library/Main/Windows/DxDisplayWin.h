// The display table: every monitor of the system with its rectangle on the
// virtual desktop, current size, desktop size, colour depth, refresh rate,
// DPI and the list of full-screen modes it offers (16 bits or more, each
// mode once). Collected once on first need and kept until the graphics
// back end ends.
#pragma once

#include <cstdint>

#include "standin/types.h"

namespace GameLib {

struct DisplayModeRecord {
  std::int32_t width;
  std::int32_t height;
  std::int32_t colorBits;
  std::int32_t refreshRate;
};

inline constexpr int kDisplayNameUnits = 128;

struct DisplayInfo {
  std::int32_t primary;
  standin::HMONITOR monitor;
  std::int32_t dpiX;  // 0 without a DPI query per monitor
  std::int32_t dpiY;
  std::int32_t left;
  std::int32_t top;
  std::int32_t right;
  std::int32_t bottom;
  std::int32_t width;
  std::int32_t height;
  std::int32_t desktopWidth;
  std::int32_t desktopHeight;
  std::int32_t colorBits;
  std::int32_t refreshRate;
  char16_t deviceName[kDisplayNameUnits];
  std::int32_t modeCount;
  DisplayModeRecord* modes;
};

// The table, shared with the graphics front end.
struct DisplayTableRecord {
  std::int32_t count;
  DisplayInfo* displays;  // null until collected
  std::int32_t primaryIndex;
  std::int32_t capacity;  // entries allocated (monitors counted before filling)
};
extern DisplayTableRecord DisplayTable;

// Builds the table unless it is built already; 0, or -1 when the table or
// a mode list could not be allocated.
int Graphics_CollectDisplayInfo();
// Frees the table (the graphics back end's end).
void Graphics_ReleaseDisplayInfo();
// Every pointer is an optional output; filled from the display in use; 0.
int GetDisplayDesktopState(int* width, int* height, int* colorBits, int* refreshRate, int* left, int* top,
                           int* desktopWidth, int* desktopHeight, int* dpiX, int* dpiY);
// A negative index asks for the display in use; an index past the last
// display gives -1.
int GetMonitorDpi(int* dpiX, int* dpiY, int index);
// The index of the display in use (the chosen one, else the primary).
int GetDisplayInUseIndex();
standin::BOOL CALLBACK MonitorEnumProc(standin::HMONITOR monitor, standin::HDC dc, standin::LPRECT rect,
                                       standin::LPARAM data);

}  // namespace GameLib
