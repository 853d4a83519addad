/*
 * Keeps two tables of pad ids and answers lookups from them. A lookup takes the lock, fetches the
 * host's current pads, updates both tables, then finds the requested place's id in that same list.
 * Places therefore change only on a lookup or a reset.
 */
#include "Window/Pads.h"

#include <array>
#include <mutex>
#include <vector>

namespace standin::window {
namespace {

struct Slots {
  std::mutex mutex;
  std::array<std::optional<std::uint32_t>, kControllerSlots> controllers;
  std::array<std::optional<std::uint32_t>, kJoystickSlots> joysticks;
};

Slots& S() {
  static Slots slots;
  return slots;
}

template <std::size_t N>
bool Holds(const std::array<std::optional<std::uint32_t>, N>& slots, std::uint32_t id) {
  for (const auto& slot : slots)
    if (slot == id) return true;
  return false;
}

template <std::size_t N>
bool Place(std::array<std::optional<std::uint32_t>, N>& slots, std::uint32_t id) {
  for (auto& slot : slots) {
    if (slot.has_value()) continue;
    slot = id;
    return true;
  }
  return false;
}

// Frees the places of pads that went away and places the new ones.
std::vector<host::PadInfo> Update(Slots& s) {
  std::vector<host::PadInfo> pads = host::CurrentHost().Pads();
  auto present = [&](std::uint32_t id) {
    for (const host::PadInfo& pad : pads)
      if (pad.id == id) return true;
    return false;
  };
  // Freeing comes before placing, so a newcomer can use the place at once: with ids 1 to 4 as
  // controllers, if 2 leaves as gamepad 7 arrives, 7 gets index 1.
  for (auto& slot : s.controllers)
    if (slot.has_value() && !present(*slot)) slot.reset();
  for (auto& slot : s.joysticks)
    if (slot.has_value() && !present(*slot)) slot.reset();
  for (const host::PadInfo& pad : pads) {
    if (Holds(s.controllers, pad.id) || Holds(s.joysticks, pad.id)) continue;
    if (pad.gamepad && Place(s.controllers, pad.id)) continue;
    // A gamepad that lands here stays when a controller place frees, since Holds skips it. With no
    // place left, the pad waits for a later update.
    Place(s.joysticks, pad.id);
  }
  return pads;
}

std::optional<host::PadInfo> Lookup(const std::vector<host::PadInfo>& pads, const std::optional<std::uint32_t>& id) {
  if (!id.has_value()) return std::nullopt;
  for (const host::PadInfo& pad : pads)
    if (pad.id == *id) return pad;
  return std::nullopt;
}

}  // namespace

std::optional<host::PadInfo> ControllerAt(int userIndex) {
  if (userIndex < 0 || userIndex >= kControllerSlots) return std::nullopt;
  std::lock_guard lock(S().mutex);
  // The place is passed by reference, so Lookup reads it after Update has run, whichever argument
  // is evaluated first.
  return Lookup(Update(S()), S().controllers[static_cast<std::size_t>(userIndex)]);
}

std::optional<host::PadInfo> JoystickAt(int joystickId) {
  if (joystickId < 0 || joystickId >= kJoystickSlots) return std::nullopt;
  std::lock_guard lock(S().mutex);
  return Lookup(Update(S()), S().joysticks[static_cast<std::size_t>(joystickId)]);
}

void ResetPadSlots() {
  std::lock_guard lock(S().mutex);
  S().controllers = {};
  S().joysticks = {};
}

}  // namespace standin::window
