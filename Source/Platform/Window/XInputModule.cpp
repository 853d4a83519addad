// The stand-in's xinput1_4.dll over the host's gamepads. The host reports
// sticks with y growing downward and triggers up to 32767; the controller
// record wants y growing upward and triggers up to 255.
#include <array>
#include <cstring>
#include <mutex>

#include "Core/BuiltinModules.h"
#include "Window/Pads.h"
#include "standin/xinput.h"

namespace standin {
namespace {

// The last record handed out for each slot and its packet number, under one mutex because a
// program may poll from several threads. Both start at zero, so a pad that is at rest on its first
// read keeps packet number 0.
struct PacketState {
  std::mutex mutex;
  std::array<XINPUT_GAMEPAD, window::kControllerSlots> last{};
  std::array<DWORD, window::kControllerSlots> packet{};
};

PacketState& Packets() {
  static PacketState state;
  return state;
}

// Negating flips the axis. -32768 has no positive counterpart in 16 bits, so it becomes 32767
// instead of wrapping back to -32768.
SHORT Upward(std::int16_t value) { return value == -32768 ? SHORT{32767} : static_cast<SHORT>(-value); }

// Scales in int and rounds down: 16384 gives 127, and only 32767 gives 255. Negative readings
// become 0, as the cast to BYTE would wrap them.
BYTE Trigger(std::int16_t value) { return value <= 0 ? BYTE{0} : static_cast<BYTE>(value * 255 / 32767); }

XINPUT_GAMEPAD GamepadOf(const host::PadReading& r) {
  namespace b = host::padbutton;
  static constexpr std::pair<std::uint32_t, WORD> kButtons[] = {
      {b::DpadUp, XINPUT_GAMEPAD_DPAD_UP},
      {b::DpadDown, XINPUT_GAMEPAD_DPAD_DOWN},
      {b::DpadLeft, XINPUT_GAMEPAD_DPAD_LEFT},
      {b::DpadRight, XINPUT_GAMEPAD_DPAD_RIGHT},
      {b::Start, XINPUT_GAMEPAD_START},
      {b::Back, XINPUT_GAMEPAD_BACK},
      {b::LeftStick, XINPUT_GAMEPAD_LEFT_THUMB},
      {b::RightStick, XINPUT_GAMEPAD_RIGHT_THUMB},
      {b::LeftShoulder, XINPUT_GAMEPAD_LEFT_SHOULDER},
      {b::RightShoulder, XINPUT_GAMEPAD_RIGHT_SHOULDER},
      {b::A, XINPUT_GAMEPAD_A},
      {b::B, XINPUT_GAMEPAD_B},
      {b::X, XINPUT_GAMEPAD_X},
      {b::Y, XINPUT_GAMEPAD_Y},
  };
  XINPUT_GAMEPAD pad{};
  for (const auto& [bit, flag] : kButtons)
    if ((r.buttons & bit) != 0) pad.wButtons |= flag;
  pad.bLeftTrigger = Trigger(r.axes[host::padaxis::TriggerLeft]);
  pad.bRightTrigger = Trigger(r.axes[host::padaxis::TriggerRight]);
  pad.sThumbLX = r.axes[host::padaxis::LeftX];
  pad.sThumbLY = Upward(r.axes[host::padaxis::LeftY]);
  pad.sThumbRX = r.axes[host::padaxis::RightX];
  pad.sThumbRY = Upward(r.axes[host::padaxis::RightY]);
  return pad;
}

}  // namespace

// Polls the pad and raises the slot's packet number when the record differs from the one the
// previous call stored. Changes between two calls therefore count once, however many there were. A
// failed call leaves both the caller's state and the slot's number as they were, so numbering
// carries on after a reconnect.
DWORD WINAPI XInputGetState(DWORD userIndex, XINPUT_STATE* state) {
  if (state == nullptr || userIndex >= XUSER_MAX_COUNT) return ERROR_BAD_ARGUMENTS;
  const auto pad = window::ControllerAt(static_cast<int>(userIndex));
  host::PadReading reading;
  if (!pad.has_value() || !host::CurrentHost().ReadPad(pad->id, reading)) return ERROR_DEVICE_NOT_CONNECTED;
  const XINPUT_GAMEPAD gamepad = GamepadOf(reading);
  PacketState& packets = Packets();
  // Compare, store and increment share one lock, so two threads that read the same change count it
  // once. The host is read before the lock is taken.
  std::lock_guard lock(packets.mutex);
  if (std::memcmp(&gamepad, &packets.last[userIndex], sizeof gamepad) != 0) {
    packets.last[userIndex] = gamepad;
    ++packets.packet[userIndex];
  }
  state->dwPacketNumber = packets.packet[userIndex];
  state->Gamepad = gamepad;
  return ERROR_SUCCESS;
}

DWORD WINAPI XInputSetState(DWORD userIndex, XINPUT_VIBRATION* vibration) {
  if (vibration == nullptr || userIndex >= XUSER_MAX_COUNT) return ERROR_BAD_ARGUMENTS;
  const auto pad = window::ControllerAt(static_cast<int>(userIndex));
  if (!pad.has_value()) return ERROR_DEVICE_NOT_CONNECTED;
  // The speeds hold until changed; a pad without motors still accepts them.
  if (pad->rumble)
    host::CurrentHost().RumblePad(pad->id, vibration->wLeftMotorSpeed, vibration->wRightMotorSpeed, 0xFFFFFFFFu);
  return ERROR_SUCCESS;
}

namespace {

const ProcExport kXInputExports[] = {
    STANDIN_EXPORT(XInputGetState, Implemented),
    STANDIN_EXPORT(XInputSetState, Implemented),
};

// The count comes from the table's size, so a new export needs only its row above.
const ModuleDefinition kXInput{u"xinput1_4.dll", kXInputExports, sizeof kXInputExports / sizeof kXInputExports[0]};

}  // namespace

const ModuleDefinition& XInputModule() { return kXInput; }

}  // namespace standin
