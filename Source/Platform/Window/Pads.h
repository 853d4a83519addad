// The host's pads as the stand-in's pad interfaces number them: gamepads
// take the four controller user indices in the order they connect, every
// other pad (and gamepads beyond the fourth) the sixteen joystick ids. A pad
// keeps its place while it stays connected; a place freed by a pad that went
// away goes to the next pad that comes.
#pragma once

#include <cstdint>
#include <optional>

#include "Host/Api/Host.h"

namespace standin::window {

inline constexpr int kControllerSlots = 4;
inline constexpr int kJoystickSlots = 16;

// The pad at a controller user index or joystick id, after bringing the
// places up to date with the host's pads; nothing when the place is empty.
std::optional<host::PadInfo> ControllerAt(int userIndex);
std::optional<host::PadInfo> JoystickAt(int joystickId);

// Forgets every place. For tests.
void ResetPadSlots();

}  // namespace standin::window
