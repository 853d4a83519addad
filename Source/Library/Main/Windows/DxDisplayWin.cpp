// The display table, filled through the run-time function table: monitors
// by EnumDisplayMonitors, their figures from a device context on each
// monitor, the mode lists by EnumDisplaySettings per display device.
#include "Windows/DxDisplayWin.h"

#include <new>

#include "DxBaseFunc.h"
#include "DxGraphics.h"
#include "DxLog.h"
#include "Windows/DxWinAPI.h"

namespace GameLib {

// Keeps one table of the monitors and their display modes, built on first demand and held until it
// is released. A null displays pointer means nothing has been collected, and MonitorEnumProc reads
// the same pointer to tell its counting pass from its filling pass. Collection therefore
// enumerates the monitors twice, allocating the table in between, and then attaches a mode list to
// each entry whose name matches a display device. The query functions at the end trigger
// collection themselves, so callers need no set-up call first.
DisplayTableRecord DisplayTable{};

namespace {

// Monitors seen while counting (the table does not exist then).
int g_countedMonitors = 0;

// Platform 2 is the NT family and major version 5 is Windows 2000, so 2 with 10 passes while 1
// with 4 takes the single-display path.
bool IsNt5OrLater(const standin::OSVERSIONINFOW& version) {
  return version.dwPlatformId == 2 && version.dwMajorVersion >= 5;
}

// Reads the version; an unreadable version counts as a current NT system.
standin::OSVERSIONINFOW ReadVersion() {
  standin::OSVERSIONINFOW version{};
  // Windows reads this size to learn which form of the structure it was given, so it must be set
  // before the call.
  version.dwOSVersionInfoSize = sizeof version;
  if (!WinAPI_GetVersionEx(&version)) {
    version.dwPlatformId = 2;
    version.dwMajorVersion = 10;
  }
  return version;
}

// The dpi columns appear only when GetDpiForMonitor could be asked; otherwise the entry's dpi
// fields were never filled.
void LogDisplay(int index, const DisplayInfo& d, bool withDpi) {
  if (withDpi) {
    AddLogFormatUTF16(u"No.%d  モニター名：%s　%dx%d　%dbit　%dHz  %dx%ddpi", index, d.deviceName, d.desktopWidth,
                      d.desktopHeight, d.colorBits, d.refreshRate, d.dpiX, d.dpiY);
  } else {
    AddLogFormatUTF16(u"No.%d  モニター名：%s　%dx%d　%dbit　%dHz", index, d.deviceName, d.desktopWidth,
                      d.desktopHeight, d.colorBits, d.refreshRate);
  }
}

// Width, height, desktop size, depth and refresh rate from a device context.
void ReadDeviceFigures(standin::HDC dc, DisplayInfo& d) {
  auto caps = WinAPIData.GetDeviceCapsFunc;
  // Without a device context or the query function, the figures keep the values the entry was
  // created with.
  if (dc == nullptr || caps == nullptr) return;
  d.width = caps(dc, standin::HORZRES);
  d.height = caps(dc, standin::VERTRES);
  d.desktopWidth = caps(dc, standin::DESKTOPHORZRES);
  d.desktopHeight = caps(dc, standin::DESKTOPVERTRES);
  // A driver that reports no desktop size gets the current resolution instead, so width and height
  // must be read first.
  if (d.desktopWidth < 1) d.desktopWidth = d.width;
  if (d.desktopHeight < 1) d.desktopHeight = d.height;
  // Depth is planes times bits per plane: 1 plane of 32 bits gives 32.
  d.colorBits = caps(dc, standin::PLANES) * caps(dc, standin::BITSPIXEL);
  d.refreshRate = caps(dc, standin::VREFRESH);
}

bool SameName(const char16_t* a, const char16_t* b) { return StrCompareW(a, b) == 0; }

// Counts the modes of 16 bits or more, then lists each such mode once.
int CollectModes(const char16_t* deviceName, DisplayInfo& d) {
  standin::DEVMODEW mode{};
  mode.dmSize = sizeof mode;
  int usable = 0;
  for (standin::DWORD i = 0; WinAPI_EnumDisplaySettings(deviceName, i, &mode); ++i)
    if (mode.dmBitsPerPel >= 16) ++usable;
  d.modeCount = 0;
  // The first pass counts duplicates too, so this size is an upper bound: 5 usable modes with 2
  // repeats allocate 5 records and end with modeCount 3. With no usable mode the pointer stays
  // null.
  d.modes = usable > 0 ? new (std::nothrow) DisplayModeRecord[static_cast<std::size_t>(usable)] : nullptr;
  if (usable > 0 && d.modes == nullptr) return -1;
  // The modeCount bound keeps writes inside the array even if the system lists more modes now than
  // in the counting pass.
  for (standin::DWORD i = 0; d.modeCount < usable && WinAPI_EnumDisplaySettings(deviceName, i, &mode); ++i) {
    if (mode.dmBitsPerPel < 16) continue;
    const DisplayModeRecord candidate{static_cast<std::int32_t>(mode.dmPelsWidth),
                                      static_cast<std::int32_t>(mode.dmPelsHeight),
                                      static_cast<std::int32_t>(mode.dmBitsPerPel),
                                      static_cast<std::int32_t>(mode.dmDisplayFrequency)};
    bool listed = false;
    for (int m = 0; m < d.modeCount && !listed; ++m) {
      const DisplayModeRecord& known = d.modes[m];
      listed = known.width == candidate.width && known.height == candidate.height &&
               known.colorBits == candidate.colorBits && known.refreshRate == candidate.refreshRate;
    }
    if (!listed) d.modes[d.modeCount++] = candidate;
  }
  return 0;
}

}  // namespace

// Returning TRUE keeps the enumeration going, so even a monitor that is skipped doesn't stop the
// ones after it.
standin::BOOL CALLBACK MonitorEnumProc(standin::HMONITOR monitor, standin::HDC, standin::LPRECT, standin::LPARAM) {
  if (DisplayTable.displays == nullptr) {
    ++g_countedMonitors;
    return standin::TRUE;
  }
  // A monitor that appeared after the counting pass finds no room.
  if (DisplayTable.count >= DisplayTable.capacity) return standin::TRUE;
  const int index = DisplayTable.count;
  DisplayInfo& d = DisplayTable.displays[index];
  standin::MONITORINFOEXW info{};
  // The size of the extended structure is what makes GetMonitorInfo fill in szDevice as well.
  info.cbSize = sizeof info;
  if (WinAPI_GetMonitorInfo(monitor, &info)) {
    // Bit 0 of dwFlags marks the primary monitor.
    d.primary = static_cast<std::int32_t>(info.dwFlags & 1);
    if (d.primary != 0) DisplayTable.primaryIndex = index;
    d.left = info.rcMonitor.left;
    d.top = info.rcMonitor.top;
    d.right = info.rcMonitor.right;
    d.bottom = info.rcMonitor.bottom;
    StrCopySafeW(d.deviceName, sizeof d.deviceName, info.szDevice);
  }
  standin::HDC dc = WinAPI_CreateDC(d.deviceName, d.deviceName, nullptr, nullptr);
  ReadDeviceFigures(dc, d);
  // A context made by CreateDC is freed with DeleteDC; one borrowed by GetDC, as further down,
  // goes back through ReleaseDC.
  if (dc != nullptr && WinAPIData.DeleteDCFunc != nullptr) WinAPIData.DeleteDCFunc(dc);
  d.monitor = monitor;
  if (WinAPIData.GetDpiForMonitorFunc != nullptr) {
    // The call's result is not checked, so these start at zero to keep stray values out of the
    // table.
    standin::UINT dpiX = 0;
    standin::UINT dpiY = 0;
    WinAPIData.GetDpiForMonitorFunc(monitor, standin::MDT_EFFECTIVE_DPI, &dpiX, &dpiY);
    d.dpiX = static_cast<std::int32_t>(dpiX);
    d.dpiY = static_cast<std::int32_t>(dpiY);
    LogDisplay(index, d, true);
  } else {
    LogDisplay(index, d, false);
  }
  // Counted only once the entry is filled, since count is also the index of the next free entry.
  ++DisplayTable.count;
  return standin::TRUE;
}

int Graphics_CollectDisplayInfo() {
  if (DisplayTable.displays != nullptr) return 0;
  WinAPI_EnsureLoaded();
  AddLogTextUTF16(u"ディスプレイ情報のセットアップ開始\n");
  IncreaseLogIndent();
  const standin::OSVERSIONINFOW version = ReadVersion();
  const bool nt5 = IsNt5OrLater(version);
  int monitors = 1;
  int devices = 1;
  if (nt5) {
    // The counter outlives a collection, so it is cleared or a second one would add to the old
    // total.
    g_countedMonitors = 0;
    if (WinAPIData.EnumDisplayMonitorsFunc != nullptr)
      WinAPIData.EnumDisplayMonitorsFunc(nullptr, nullptr, MonitorEnumProc, 0);
    monitors = g_countedMonitors;
    standin::DISPLAY_DEVICEW device{};
    device.cb = sizeof device;
    // The count doubles as the index being asked for; the loop ends at the first index with no
    // device.
    devices = 0;
    while (WinAPI_EnumDisplayDevices(nullptr, static_cast<standin::DWORD>(devices), &device, 0)) ++devices;
  }
  AddLogFormatUTF16(u"モニターの数：%d  ディスプレイデバイスの数：%d", monitors, devices);

  // At least one entry, so that a table always exists once collected.
  const std::size_t entries = static_cast<std::size_t>(monitors > 0 ? monitors : 1);
  // The parentheses value-initialise the entries: the modes test below and the delete[] at release
  // both rely on pointers that start null.
  DisplayInfo* table = new (std::nothrow) DisplayInfo[entries]();
  if (table == nullptr) {
    AddLogTextUTF16(u"[エラー]ディスプレイ情報保存用のメモリ確保に失敗しました\n");
    DecreaseLogIndent();
    return -1;
  }
  // From here on MonitorEnumProc fills entries instead of counting, so this must precede the
  // second enumeration.
  DisplayTable.displays = table;
  // Capacity is the counted number, not the allocated one: with 0 monitors counted, one entry
  // exists but the callback writes none.
  DisplayTable.capacity = monitors;
  DisplayTable.count = 0;
  DisplayTable.primaryIndex = 0;

  if (nt5) {
    if (WinAPIData.EnumDisplayMonitorsFunc != nullptr)
      WinAPIData.EnumDisplayMonitorsFunc(nullptr, nullptr, MonitorEnumProc, 0);
  } else {
    DisplayInfo& d = table[0];
    DisplayTable.capacity = 1;
    standin::HDC dc = WinAPIData.GetDCFunc != nullptr ? WinAPIData.GetDCFunc(nullptr) : nullptr;
    ReadDeviceFigures(dc, d);
    if (dc != nullptr && WinAPIData.ReleaseDCFunc != nullptr) WinAPIData.ReleaseDCFunc(nullptr, dc);
    d.primary = 1;
    d.desktopWidth = d.width;
    d.desktopHeight = d.height;
    // Left and top stay at zero, so the rectangle spans the screen from the origin.
    d.right = d.width;
    d.bottom = d.height;
    StrCopySafeW(d.deviceName, sizeof d.deviceName, u"DISPLAY");
    DisplayTable.count = 1;
    LogDisplay(0, d, false);
  }

  for (int i = 0; i < devices; ++i) {
    DisplayInfo* entry = nullptr;
    const char16_t* name = nullptr;
    standin::DISPLAY_DEVICEW device{};
    device.cb = sizeof device;
    if (nt5) {
      if (!WinAPI_EnumDisplayDevices(nullptr, static_cast<standin::DWORD>(i), &device, 0)) continue;
      // Monitors and devices are enumerated separately and may come in different orders, so they
      // are paired by device name, not by index.
      for (int m = 0; m < DisplayTable.count && entry == nullptr; ++m)
        if (SameName(DisplayTable.displays[m].deviceName, device.DeviceName)) entry = &DisplayTable.displays[m];
      if (entry == nullptr) continue;  // an output with no monitor
      name = device.DeviceName;
    } else {
      // The name stays null here, which EnumDisplaySettings takes as the current display.
      entry = &DisplayTable.displays[0];
    }
    // An entry that already has a list keeps it; collecting again would overwrite the pointer and
    // leak the array.
    if (entry->modes != nullptr) continue;
    if (CollectModes(name, *entry) != 0) {
      DecreaseLogIndent();
      return -1;
    }
  }
  DecreaseLogIndent();
  AddLogTextUTF16(u"ディスプレイ情報のセットアップ完了\n");
  return 0;
}

void Graphics_ReleaseDisplayInfo() {
  if (DisplayTable.displays != nullptr) {
    // Runs to capacity rather than count; entries that were never filled hold null, which delete[]
    // accepts.
    for (int i = 0; i < DisplayTable.capacity; ++i) delete[] DisplayTable.displays[i].modes;
    delete[] DisplayTable.displays;
  }
  // Clearing the whole record lets the next collection start afresh.
  DisplayTable = DisplayTableRecord{};
}

// A chosen display counts only while its index lies in the table: index 2 with two monitors falls
// back to the primary. On an empty table this still returns 0, so callers must check count.
int GetDisplayInUseIndex() {
  if (ScreenModeSettings.displayChosen != 0 && ScreenModeSettings.displayIndex >= 0 &&
      ScreenModeSettings.displayIndex < DisplayTable.count)
    return ScreenModeSettings.displayIndex;
  return DisplayTable.primaryIndex;
}

// Each output may be null, and the result is 0 on both paths.
int GetDisplayDesktopState(int* width, int* height, int* colorBits, int* refreshRate, int* left, int* top,
                           int* desktopWidth, int* desktopHeight, int* dpiX, int* dpiY) {
  if (Graphics_CollectDisplayInfo() == 0 && DisplayTable.count > 0) {
    const DisplayInfo& d = DisplayTable.displays[GetDisplayInUseIndex()];
    if (width != nullptr) *width = d.width;
    if (height != nullptr) *height = d.height;
    if (colorBits != nullptr) *colorBits = d.colorBits;
    if (refreshRate != nullptr) *refreshRate = d.refreshRate;
    if (left != nullptr) *left = d.left;
    if (top != nullptr) *top = d.top;
    if (desktopWidth != nullptr) *desktopWidth = d.desktopWidth;
    if (desktopHeight != nullptr) *desktopHeight = d.desktopHeight;
    if (dpiX != nullptr) *dpiX = d.dpiX;
    if (dpiY != nullptr) *dpiY = d.dpiY;
    return 0;
  }
  // No table: the system metrics and the screen's device context stand in;
  // the position and desktop outputs stay as they are.
  auto metrics = WinAPIData.GetSystemMetricsFunc;
  if (width != nullptr) *width = metrics != nullptr ? metrics(standin::SM_CXSCREEN) : 0;
  if (height != nullptr) *height = metrics != nullptr ? metrics(standin::SM_CYSCREEN) : 0;
  standin::HDC dc = WinAPIData.GetDCFunc != nullptr ? WinAPIData.GetDCFunc(nullptr) : nullptr;
  auto caps = WinAPIData.GetDeviceCapsFunc;
  const bool canAsk = dc != nullptr && caps != nullptr;
  if (colorBits != nullptr) *colorBits = canAsk ? caps(dc, standin::PLANES) * caps(dc, standin::BITSPIXEL) : 0;
  if (refreshRate != nullptr) *refreshRate = canAsk ? caps(dc, standin::VREFRESH) : 0;
  if (dpiX != nullptr) *dpiX = canAsk ? caps(dc, standin::LOGPIXELSX) : 0;
  if (dpiY != nullptr) *dpiY = canAsk ? caps(dc, standin::LOGPIXELSY) : 0;
  if (dc != nullptr && WinAPIData.ReleaseDCFunc != nullptr) WinAPIData.ReleaseDCFunc(nullptr, dc);
  return 0;
}

// A negative index means the display in use. The outputs are written only when the index is in the
// table.
int GetMonitorDpi(int* dpiX, int* dpiY, int index) {
  Graphics_CollectDisplayInfo();
  if (index < 0) index = GetDisplayInUseIndex();
  // Also covers a collection that produced no table: count is then 0, so even index 0 is refused
  // before displays is read.
  if (index >= DisplayTable.count) return -1;
  if (dpiX != nullptr) *dpiX = DisplayTable.displays[index].dpiX;
  if (dpiY != nullptr) *dpiY = DisplayTable.displays[index].dpiY;
  return 0;
}

}  // namespace GameLib
