/*
 * Reads the desktop's DPI over a short-lived X connection: the server's resource string is parsed
 * into a temporary database, and the entry found there goes through ParseDpi, with kUnscaledDpi as
 * the result of any failure.
 */
#include "Host/Sdl2/XResources.h"

#include <X11/Xlib.h>
#include <X11/Xresource.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "Host/Api/Host.h"

namespace standin::host {

namespace {

std::int32_t ParseDpi(const char* text, unsigned size) {
  const std::string value(text, size);
  char* end = nullptr;
  const double dpi = std::strtod(value.c_str(), &end);
  // strtod stops at trailing text, so "144dpi" still gives 144. Text with no leading number, NaN
  // and values out of range fall back instead.
  if (end == value.c_str() || !std::isfinite(dpi) || dpi < kLowestDpi || dpi > kHighestDpi) return kUnscaledDpi;
  return static_cast<std::int32_t>(std::lround(dpi));
}

}  // namespace

std::int32_t ReadXDesktopDpi() {
  // A connection of its own: SDL's is not reachable without a window, and
  // the resource string is read once.
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return kUnscaledDpi;
  std::int32_t dpi = kUnscaledDpi;
  if (const char* resources = XResourceManagerString(display)) {
    XrmInitialize();
    if (XrmDatabase database = XrmGetStringDatabase(resources)) {
      char* type = nullptr;
      XrmValue value{};
      if (XrmGetResource(database, "Xft.dpi", "Xft.Dpi", &type, &value) != 0 && value.addr != nullptr)
        dpi = ParseDpi(value.addr, value.size);
      XrmDestroyDatabase(database);
    }
  }
  XCloseDisplay(display);
  return dpi;
}

}  // namespace standin::host
