/*
 * Keeps the connected SDL game controllers and joysticks open and lists, reads and rumbles them
 * under their SDL instance ids. List is what opens and closes devices, through Refresh, so a new
 * pad can't be read or rumbled until a listing has seen it. Read and Rumble look the pad up with
 * Find and fail once it is unplugged. Controllers are read in SDL's standard layout and other
 * joysticks by raw index, both into the same PadReading.
 */
#include "Host/Sdl2/SdlPads.h"

#include <SDL.h>

#include <algorithm>
#include <map>

namespace standin::host {

struct SdlPads::Impl {
  struct Opened {
    SDL_GameController* controller = nullptr;
    SDL_Joystick* joystick = nullptr;  // the controller's own when it is one
    SDL_Haptic* haptic = nullptr;      // force feedback for a pad SDL cannot rumble
    std::uint64_t order = 0;           // connection order
  };
  // These two record which subsystems really started; the destructor ends only those.
  bool started = false;
  bool haptics = false;
  // Keyed by instance id, which stays with one connection; the device index used by SDL's open
  // calls shifts as pads come and go.
  std::map<SDL_JoystickID, Opened> pads;
  std::uint64_t nextOrder = 0;

  // Opens newly connected devices and closes those that went away.
  void Refresh() {
    if (!started) return;
    SDL_JoystickUpdate();
    std::map<SDL_JoystickID, bool> present;
    const int count = SDL_NumJoysticks();
    for (int i = 0; i < count; ++i) {
      const SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(i);
      // Negative when the index no longer names a device, as when one is unplugged during the
      // loop.
      if (id < 0) continue;
      present[id] = true;
      if (pads.count(id) != 0) continue;
      Opened opened;
      if (SDL_IsGameController(i) == SDL_TRUE) {
        opened.controller = SDL_GameControllerOpen(i);
        if (opened.controller != nullptr) opened.joystick = SDL_GameControllerGetJoystick(opened.controller);
      }
      // Also the fallback for a controller that could not be opened as one: it is then treated as
      // a plain joystick.
      if (opened.joystick == nullptr) opened.joystick = SDL_JoystickOpen(i);
      // Nothing is stored for a device that won't open, so the next Refresh tries it again.
      if (opened.joystick == nullptr) continue;
      // A device with force feedback but no rumble of its own (wheels,
      // flight sticks) runs its rumble effect through the haptic device.
      if (haptics && SDL_JoystickHasRumble(opened.joystick) != SDL_TRUE && SDL_JoystickIsHaptic(opened.joystick) == 1) {
        opened.haptic = SDL_HapticOpenFromJoystick(opened.joystick);
        // A haptic device that can't play the simple rumble effect is no use here and is closed,
        // so a non-null haptic means rumble is ready.
        if (opened.haptic != nullptr &&
            (SDL_HapticRumbleSupported(opened.haptic) != SDL_TRUE || SDL_HapticRumbleInit(opened.haptic) != 0)) {
          SDL_HapticClose(opened.haptic);
          opened.haptic = nullptr;
        }
      }
      opened.order = nextOrder++;
      pads[id] = opened;
    }
    for (auto it = pads.begin(); it != pads.end();) {
      const bool attached = SDL_JoystickGetAttached(it->second.joystick) == SDL_TRUE;
      // A pad stays only if it was listed just now and its open handle is still attached.
      if (present.count(it->first) != 0 && attached) {
        ++it;
        continue;
      }
      Close(it->second);
      it = pads.erase(it);
    }
  }

  // A controller owns its joystick, so closing both would close the joystick twice. The haptic
  // device was opened from the joystick and goes first.
  static void Close(Opened& opened) {
    if (opened.haptic != nullptr) SDL_HapticClose(opened.haptic);
    if (opened.controller != nullptr) {
      SDL_GameControllerClose(opened.controller);
    } else if (opened.joystick != nullptr) {
      SDL_JoystickClose(opened.joystick);
    }
    opened = Opened{};
  }

  Opened* Find(std::uint32_t pad) {
    auto it = pads.find(static_cast<SDL_JoystickID>(pad));
    // Checks the attachment again because a pad may have been unplugged since the last Refresh.
    if (it == pads.end() || SDL_JoystickGetAttached(it->second.joystick) != SDL_TRUE) return nullptr;
    return &it->second;
  }
};

SdlPads::SdlPads() : impl_(std::make_unique<Impl>()) {
  // Pads are optional: without the subsystem the host simply has none.
  impl_->started = SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) == 0;
  impl_->haptics = impl_->started && SDL_InitSubSystem(SDL_INIT_HAPTIC) == 0;
}

SdlPads::~SdlPads() {
  // Devices are closed while their subsystems still run.
  for (auto& entry : impl_->pads) Impl::Close(entry.second);
  impl_->pads.clear();
  if (impl_->haptics) SDL_QuitSubSystem(SDL_INIT_HAPTIC);
  if (impl_->started) SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
}

std::vector<PadInfo> SdlPads::List() {
  impl_->Refresh();
  // The map is sorted by id, so the connection order is carried along and sorted on below.
  std::vector<std::pair<std::uint64_t, PadInfo>> ordered;
  for (auto& [id, opened] : impl_->pads) {
    PadInfo info;
    info.id = static_cast<std::uint32_t>(id);
    info.gamepad = opened.controller != nullptr;
    const char* name =
        opened.controller != nullptr ? SDL_GameControllerName(opened.controller) : SDL_JoystickName(opened.joystick);
    if (name != nullptr) info.name = Utf8ToUtf16(name);
    if (info.gamepad) {
      info.axes = kPadAxes;
      // Buttons 0 to 14, ending with the D-pad's right; the D-pad counts as buttons, hence no
      // hats.
      info.buttons = 15;
      info.hats = 0;
    } else {
      // Cut to what a PadReading holds, the same limits Read uses.
      info.axes = std::min(SDL_JoystickNumAxes(opened.joystick), kPadAxes);
      info.buttons = std::min(SDL_JoystickNumButtons(opened.joystick), kPadButtons);
      info.hats = SDL_JoystickNumHats(opened.joystick);
    }
    info.rumble = SDL_JoystickHasRumble(opened.joystick) == SDL_TRUE || opened.haptic != nullptr;
    info.vendor = SDL_JoystickGetVendor(opened.joystick);
    info.product = SDL_JoystickGetProduct(opened.joystick);
    ordered.emplace_back(opened.order, info);
  }
  std::sort(ordered.begin(), ordered.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<PadInfo> result;
  for (auto& entry : ordered) result.push_back(std::move(entry.second));
  return result;
}

bool SdlPads::Read(std::uint32_t pad, PadReading& reading) {
  if (!impl_->started) return false;
  // Brings the device state up to date, so a read doesn't depend on events having been polled.
  SDL_JoystickUpdate();
  Impl::Opened* opened = impl_->Find(pad);
  if (opened == nullptr) return false;
  // Reset only after the pad was found; axes and buttons the device lacks keep their defaults.
  reading = PadReading{};
  if (opened->controller != nullptr) {
    static constexpr SDL_GameControllerAxis kAxes[kPadAxes] = {
        SDL_CONTROLLER_AXIS_LEFTX,  SDL_CONTROLLER_AXIS_LEFTY,       SDL_CONTROLLER_AXIS_RIGHTX,
        SDL_CONTROLLER_AXIS_RIGHTY, SDL_CONTROLLER_AXIS_TRIGGERLEFT, SDL_CONTROLLER_AXIS_TRIGGERRIGHT};
    for (int a = 0; a < kPadAxes; ++a) reading.axes[a] = SDL_GameControllerGetAxis(opened->controller, kAxes[a]);
    // The host's gamepad button bits follow SDL's own button numbering.
    for (int b = 0; b <= SDL_CONTROLLER_BUTTON_DPAD_RIGHT; ++b) {
      if (SDL_GameControllerGetButton(opened->controller, static_cast<SDL_GameControllerButton>(b)) != 0)
        reading.buttons |= 1u << b;
    }
    return true;
  }
  const int axes = std::min(SDL_JoystickNumAxes(opened->joystick), kPadAxes);
  for (int a = 0; a < axes; ++a) reading.axes[a] = SDL_JoystickGetAxis(opened->joystick, a);
  const int buttons = std::min(SDL_JoystickNumButtons(opened->joystick), kPadButtons);
  for (int b = 0; b < buttons; ++b) {
    if (SDL_JoystickGetButton(opened->joystick, b) != 0) reading.buttons |= 1u << b;
  }
  // SDL's hat bits are the host's.
  if (SDL_JoystickNumHats(opened->joystick) > 0) reading.hat = SDL_JoystickGetHat(opened->joystick, 0) & 0x0F;
  return true;
}

bool SdlPads::Rumble(std::uint32_t pad, std::uint16_t low, std::uint16_t high, std::uint32_t durationMs) {
  if (!impl_->started) return false;
  Impl::Opened* opened = impl_->Find(pad);
  if (opened == nullptr) return false;
  // Also taken by a pad with no rumble at all, for which SDL's call fails and the result is false.
  if (opened->haptic == nullptr) return SDL_JoystickRumble(opened->joystick, low, high, durationMs) == 0;
  // The haptic rumble has one strength: the stronger motor's.
  const std::uint16_t strength = std::max(low, high);
  // Zero on both motors means stop, so a running effect is ended instead of a silent one started.
  if (strength == 0) return SDL_HapticRumbleStop(opened->haptic) == 0;
  // Scales to SDL's 0 to 1 range: low 16384 and high 32768 give 32768 / 65535, about 0.5.
  return SDL_HapticRumblePlay(opened->haptic, static_cast<float>(strength) / 65535.0f, durationMs) == 0;
}

}  // namespace standin::host
