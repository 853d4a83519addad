// The desktop's scale as X clients read it. Kept apart from the SDL host
// because Xlib's headers define names (Window, None, Status) that clash with
// other code.
#pragma once

#include <cstdint>

namespace standin::host {

// The DPI the desktop asks X clients to draw at: the Xft.dpi resource that
// desktops write into the X resource database from the user's scale setting
// (144 at 150 %), rounded to whole dots. 96 without an X display, without
// the resource, or for a value outside the range hosts take (Host.h).
std::int32_t ReadXDesktopDpi();

}  // namespace standin::host
