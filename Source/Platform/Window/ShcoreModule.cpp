// The stand-in's shcore.dll: the process's DPI awareness and the DPI of each
// monitor. The host reports each display's effective DPI, the desktop's
// scale setting (144 at 150 %); a process answers to it as Windows answers
// to one of its awareness: an unaware process is told 96 everywhere (it is
// scaled as a whole), a system-aware one the primary display's DPI, a
// per-monitor-aware one each monitor's own.
#include <atomic>
#include <iterator>

#include "Core/BuiltinModules.h"
#include "Window/WindowManager.h"
#include "standin/kernel32.h"
#include "standin/optional.h"

namespace standin {

namespace {

constexpr UINT kUnscaledDpi = 96;

// A process starts unaware; its first successful setting stays for good.
std::atomic<std::int32_t> g_awareness{-1};

PROCESS_DPI_AWARENESS CurrentAwareness() {
  const std::int32_t value = g_awareness.load();
  return value < 0 ? PROCESS_DPI_UNAWARE : static_cast<PROCESS_DPI_AWARENESS>(value);
}

UINT DpiOf(const host::DisplayInfo& display, bool vertical) {
  const std::int32_t dpi = vertical ? display.dpiY : display.dpiX;
  return dpi > 0 ? static_cast<UINT>(dpi) : kUnscaledDpi;
}

}  // namespace

void ResetDpiAwareness() { g_awareness.store(-1); }

HRESULT WINAPI SetProcessDpiAwareness(PROCESS_DPI_AWARENESS value) {
  if (value < PROCESS_DPI_UNAWARE || value > PROCESS_PER_MONITOR_DPI_AWARE) return E_INVALIDARG;
  std::int32_t unset = -1;
  return g_awareness.compare_exchange_strong(unset, value) ? S_OK : E_ACCESSDENIED;
}

HRESULT WINAPI GetProcessDpiAwareness(HANDLE process, PROCESS_DPI_AWARENESS* value) {
  // The stand-in knows its own process only.
  if (value == nullptr || (process != nullptr && process != GetCurrentProcess())) return E_INVALIDARG;
  *value = CurrentAwareness();
  return S_OK;
}

// The host knows each display's effective DPI only, so the angular and raw
// kinds report it too.
HRESULT WINAPI GetDpiForMonitor(HMONITOR monitor, MONITOR_DPI_TYPE dpiType, UINT* dpiX, UINT* dpiY) {
  if (dpiX == nullptr || dpiY == nullptr || dpiType < MDT_EFFECTIVE_DPI || dpiType > MDT_RAW_DPI) return E_INVALIDARG;
  const auto index = reinterpret_cast<std::uintptr_t>(monitor);
  const auto displays = window::Displays();
  if (index == 0 || index > displays.size()) return E_INVALIDARG;
  switch (CurrentAwareness()) {
    case PROCESS_DPI_UNAWARE: *dpiX = *dpiY = kUnscaledDpi; break;
    case PROCESS_SYSTEM_DPI_AWARE:
      *dpiX = DpiOf(displays.front(), false);
      *dpiY = DpiOf(displays.front(), true);
      break;
    case PROCESS_PER_MONITOR_DPI_AWARE:
      *dpiX = DpiOf(displays[index - 1], false);
      *dpiY = DpiOf(displays[index - 1], true);
      break;
  }
  return S_OK;
}

namespace {

const ProcExport kShcoreExports[] = {
    STANDIN_EXPORT(SetProcessDpiAwareness, Implemented),
    STANDIN_EXPORT(GetProcessDpiAwareness, Implemented),
    STANDIN_EXPORT(GetDpiForMonitor, Implemented),
};

}  // namespace

const ModuleDefinition& ShcoreModule() {
  static const ModuleDefinition module{u"shcore.dll", kShcoreExports, std::size(kShcoreExports)};
  return module;
}

}  // namespace standin
