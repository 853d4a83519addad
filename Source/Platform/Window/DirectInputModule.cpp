// The stand-in's DirectInput 8: the system keyboard and mouse read from the
// window layer's key table and cursor, and a game controller for every pad
// of the host (scripted pads on the headless host), with the data formats,
// properties, acquisition rules and force-feedback effects the input back
// end uses. "dinput8.dll" exports DirectInput8Create; the COM class
// CLSID_DirectInput8 makes the same object uninitialised.
//
// An acquired device hears the host's input: the keyboard and the mouse
// every key and mouse event the window layer takes in, a pad every message
// pump (and every Poll), when it reads itself again. Whatever changed goes
// into the device's buffer (when it has one) and sets its notification
// event. Pads appear under the host's names; which of them XInput also
// serves the system's device inventory tells (the management stand-in).
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <deque>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>

#include "Audio/ComObject.h"
#include "Core/BuiltinModules.h"
#include "Core/ComClasses.h"
#include "Host/Api/Host.h"
#include "Window/WindowManager.h"
#include "standin/dinput.h"
#include "standin/kernel32.h"
#include "standin/user32.h"

namespace standin {

// In all three formats the object count is 0 and the object list null: SetDataFormat looks only at
// dwSize and dwDataSize, so dwDataSize must match the record that GetDeviceState fills for that
// kind of device.
const DIDATAFORMAT c_dfDIKeyboard = {sizeof(DIDATAFORMAT), 16, 0x2, 256, 0, nullptr};
const DIDATAFORMAT c_dfDIMouse2 = {sizeof(DIDATAFORMAT), 16, 0x2, sizeof(DIMOUSESTATE2), 0, nullptr};
const DIDATAFORMAT c_dfDIJoystick = {sizeof(DIDATAFORMAT), 16, 0x1, sizeof(DIJOYSTATE), 0, nullptr};

namespace {

// Win32 error 2 (file not found) as an HRESULT; the property calls return it when a pad has no
// axis at the offset the header names.
constexpr HRESULT kNotFound = static_cast<HRESULT>(0x80070002u);
// A hat cannot rest at 0, because 0 is the direction "up"; hence a value outside the 0..31500 that
// PovOf gives for real directions.
constexpr DWORD kPovCentred = 0xFFFFFFFF;

// Virtual key → keyboard scan code (the key table's index).
constexpr std::uint8_t kScanCodes[][2] = {
    {0x1B, 0x01}, {0x31, 0x02}, {0x32, 0x03}, {0x33, 0x04}, {0x34, 0x05}, {0x35, 0x06}, {0x36, 0x07}, {0x37, 0x08},
    {0x38, 0x09}, {0x39, 0x0A}, {0x30, 0x0B}, {0xBD, 0x0C}, {0xBB, 0x0D}, {0x08, 0x0E}, {0x09, 0x0F}, {0x51, 0x10},
    {0x57, 0x11}, {0x45, 0x12}, {0x52, 0x13}, {0x54, 0x14}, {0x59, 0x15}, {0x55, 0x16}, {0x49, 0x17}, {0x4F, 0x18},
    {0x50, 0x19}, {0xDB, 0x1A}, {0xDD, 0x1B}, {0x0D, 0x1C}, {0xA2, 0x1D}, {0x41, 0x1E}, {0x53, 0x1F}, {0x44, 0x20},
    {0x46, 0x21}, {0x47, 0x22}, {0x48, 0x23}, {0x4A, 0x24}, {0x4B, 0x25}, {0x4C, 0x26}, {0xBA, 0x27}, {0xDE, 0x28},
    {0xC0, 0x29}, {0xA0, 0x2A}, {0xDC, 0x2B}, {0x5A, 0x2C}, {0x58, 0x2D}, {0x43, 0x2E}, {0x56, 0x2F}, {0x42, 0x30},
    {0x4E, 0x31}, {0x4D, 0x32}, {0xBC, 0x33}, {0xBE, 0x34}, {0xBF, 0x35}, {0xA1, 0x36}, {0x6A, 0x37}, {0xA4, 0x38},
    {0x20, 0x39}, {0x14, 0x3A}, {0x70, 0x3B}, {0x71, 0x3C}, {0x72, 0x3D}, {0x73, 0x3E}, {0x74, 0x3F}, {0x75, 0x40},
    {0x76, 0x41}, {0x77, 0x42}, {0x78, 0x43}, {0x79, 0x44}, {0x90, 0x45}, {0x91, 0x46}, {0x67, 0x47}, {0x68, 0x48},
    {0x69, 0x49}, {0x6D, 0x4A}, {0x64, 0x4B}, {0x65, 0x4C}, {0x66, 0x4D}, {0x6B, 0x4E}, {0x61, 0x4F}, {0x62, 0x50},
    {0x63, 0x51}, {0x60, 0x52}, {0x6E, 0x53}, {0xE2, 0x56}, {0x7A, 0x57}, {0x7B, 0x58}, {0x15, 0x70}, {0x1C, 0x79},
    {0x1D, 0x7B}, {0xF3, 0x94}, {0xF4, 0x94}, {0xA3, 0x9D}, {0x6F, 0xB5}, {0x2C, 0xB7}, {0xA5, 0xB8}, {0x13, 0xC5},
    {0x24, 0xC7}, {0x26, 0xC8}, {0x21, 0xC9}, {0x25, 0xCB}, {0x27, 0xCD}, {0x23, 0xCF}, {0x28, 0xD0}, {0x22, 0xD1},
    {0x2D, 0xD2}, {0x2E, 0xD3}, {0x5B, 0xDB}, {0x5C, 0xDC}, {0x5D, 0xDD},
};

// The instance GUID of the host pad `id`, and back.
GUID PadInstance(std::uint32_t id) { return GUID{id, 0x5354, 0x11F0, {'D', 'I', 'N', 'P', 'U', 'T', 'P', 'D'}}; }
// Data1 may hold any number, so the GUID is rebuilt from it and compared whole. Only a GUID whose
// other fields match PadInstance's yields an id, and that id may still belong to no pad present.
std::optional<std::uint32_t> PadOfInstance(const GUID& guid) {
  const GUID probe = PadInstance(guid.Data1);
  if (!(probe == guid)) return std::nullopt;
  return guid.Data1;
}
// Product GUIDs carry the product and vendor numbers in their first 32 bits.
GUID PadProduct(const host::PadInfo& pad) {
  // The product number takes the high half and the vendor number the low half: product 0x1234 with
  // vendor 0xABCD gives 0x1234ABCD. The cast comes before the shift so that it works on an
  // unsigned 32-bit value.
  return GUID{static_cast<DWORD>(pad.product) << 16 | pad.vendor, 0, 0, {0, 0, 'P', 'I', 'D', 'V', 'I', 'D'}};
}

// Asks the host afresh on each call, so an empty result also means that a pad known earlier has
// gone. The record is returned by value and does not depend on the host's list afterwards.
std::optional<host::PadInfo> FindPad(std::uint32_t id) {
  for (const host::PadInfo& pad : host::CurrentHost().Pads())
    if (pad.id == id) return pad;
  return std::nullopt;
}

// Cuts the name to 259 characters so that the terminator still fits in the 260-character name
// fields of DIDEVICEINSTANCEW. The target must have room for that many.
void CopyName(WCHAR* to, std::u16string_view name) {
  const std::size_t n = std::min<std::size_t>(name.size(), 259);
  std::copy_n(name.data(), n, to);
  to[n] = 0;
}

DIDEVICEINSTANCEW PadInstanceRecord(const host::PadInfo& pad) {
  DIDEVICEINSTANCEW d{};
  d.dwSize = sizeof d;
  d.guidInstance = PadInstance(pad.id);
  d.guidProduct = PadProduct(pad);
  d.dwDevType = pad.gamepad ? DI8DEVTYPE_GAMEPAD : DI8DEVTYPE_JOYSTICK;
  const std::u16string_view name = pad.name.empty() ? std::u16string_view(u"Game controller") : pad.name;
  CopyName(d.tszInstanceName, name);
  CopyName(d.tszProductName, name);
  // HID usages: page 1 is the generic desktop page, on which 5 is a game pad and 4 a joystick.
  d.wUsagePage = 1;
  d.wUsage = pad.gamepad ? 5 : 4;
  return d;
}

// The direction in hundredths of a degree, clockwise from up. The order of the tests settles
// contradictory input: up with down gives 0, left with right gives 9000, and all four give 4500.
// Only a hat with nothing pressed reaches the centred value.
DWORD PovOf(bool up, bool right, bool down, bool left) {
  if (up && !left && !right) return 0;
  if (up && right) return 4500;
  if (right && !up && !down) return 9000;
  if (down && right) return 13500;
  if (down && !left && !right) return 18000;
  if (down && left) return 22500;
  if (left && !up && !down) return 27000;
  if (up && left) return 31500;
  return kPovCentred;
}

enum class Kind { Keyboard, Mouse, Pad };

// An axis's range, dead zone and saturation (both 0..10000 of the range
// from its centre).
struct AxisSetting {
  LONG min = 0;
  LONG max = 65535;
  DWORD deadZone = 0;
  DWORD saturation = 10000;

  // `value` from -1 (one end) to 1 (the other) into the range.
  LONG Map(float value) const {
    const float dz = static_cast<float>(deadZone) / 10000.0f;
    // Keeps the divisor below above zero when the saturation is at or under the dead zone; the
    // axis then jumps from its centre to its end just past the dead zone.
    const float sat = std::max(static_cast<float>(saturation) / 10000.0f, dz + 1e-6f);
    const float magnitude = std::fabs(value);
    float scaled = 0;
    if (magnitude > dz) scaled = std::min((magnitude - dz) / (sat - dz), 1.0f);
    const float v = value < 0 ? -scaled : scaled;
    // Taken in double because the difference of two LONGs, such as the full negative to the full
    // positive end, need not fit in a LONG.
    const double span = static_cast<double>(max) - static_cast<double>(min);
    return static_cast<LONG>(std::lround(static_cast<double>(min) + (v + 1.0) * 0.5 * span));
  }
};

// What a pad's device and its effects share: the motors they drive.
struct Motors {
  std::mutex mutex;
  std::uint32_t pad = 0;
  DWORD low = 0;   // 0..10000: constant forces
  DWORD high = 0;  // 0..10000: periodic forces
  void Send() {
    // Scales 0..10000 to the host's 0..65535, so 5000 becomes 32767. The largest product, 10000 *
    // 65535 = 655350000, still fits in a DWORD, which is why the levels must stay capped at 10000.
    host::CurrentHost().RumblePad(pad, static_cast<std::uint16_t>(low * 65535 / 10000),
                                  static_cast<std::uint16_t>(high * 65535 / 10000), 0xFFFFFFFFu);
  }
};

class Effect final : public ComObject<IDirectInputEffect> {
 public:
  Effect(std::shared_ptr<Motors> motors, bool periodic) : motors_(std::move(motors)), periodic_(periodic) {}
  // An effect released while playing silences its motor here; otherwise the motor would keep the
  // last level sent.
  ~Effect() override { Stop(); }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    return Answer(iid, IID_IUnknown, object);
  }
  // The magnitude changes only when the flags ask for the type-specific part, whose size must
  // match the kind of effect fixed at creation. The gain is taken on every accepted call, so the
  // caller must fill dwGain whatever the flags. A playing effect changes strength at once through
  // Update.
  HRESULT STDMETHODCALLTYPE SetParameters(const DIEFFECT* effect, DWORD flags) override {
    if (effect == nullptr || effect->dwSize != sizeof(DIEFFECT)) return DIERR_INVALIDPARAM;
    if ((flags & DIEP_TYPESPECIFICPARAMS) != 0) {
      if (effect->lpvTypeSpecificParams == nullptr) return DIERR_INVALIDPARAM;
      if (periodic_) {
        if (effect->cbTypeSpecificParams != sizeof(DIPERIODIC)) return DIERR_INVALIDPARAM;
        magnitude_ = static_cast<const DIPERIODIC*>(effect->lpvTypeSpecificParams)->dwMagnitude;
      } else {
        if (effect->cbTypeSpecificParams != sizeof(DICONSTANTFORCE)) return DIERR_INVALIDPARAM;
        const LONG m = static_cast<const DICONSTANTFORCE*>(effect->lpvTypeSpecificParams)->lMagnitude;
        magnitude_ = static_cast<DWORD>(m < 0 ? -m : m);
      }
    }
    gain_ = std::min<DWORD>(effect->dwGain, DI_FFNOMINALMAX);
    if ((flags & DIEP_START) != 0) playing_ = true;
    Update();
    return DI_OK;
  }
  HRESULT STDMETHODCALLTYPE Start(DWORD, DWORD) override {
    playing_ = true;
    Update();
    return DI_OK;
  }
  HRESULT STDMETHODCALLTYPE Stop() override {
    playing_ = false;
    Update();
    return DI_OK;
  }
  HRESULT STDMETHODCALLTYPE Unload() override { return Stop(); }

  // Takes the first parameters without DIEP_START, so a newly created effect stays silent until
  // Start, or until a SetParameters call that has that flag.
  void Setup(const DIEFFECT* effect) { SetParameters(effect, DIEP_TYPESPECIFICPARAMS); }

 private:
  // Works out this effect's level and sends both motors, since the host takes the two together.
  // Magnitude 8000 at gain 5000 gives 8000 * 5000 / 10000 = 4000; a stopped effect gives 0. Both
  // factors are capped at 10000, so the product fits in a DWORD.
  void Update() {
    std::lock_guard lock(motors_->mutex);
    const DWORD level = playing_ ? std::min<DWORD>(magnitude_, DI_FFNOMINALMAX) * gain_ / DI_FFNOMINALMAX : 0;
    (periodic_ ? motors_->high : motors_->low) = level;
    motors_->Send();
  }

  std::shared_ptr<Motors> motors_;
  const bool periodic_;
  DWORD magnitude_ = 0;
  DWORD gain_ = DI_FFNOMINALMAX;
  bool playing_ = false;
};

class Device;

// Every live device, so that the host's input reaches them. The registry's
// lock is taken before a device's own, never after.
struct Devices {
  std::mutex mutex;
  std::vector<Device*> live;
  // One counter for all devices, so that changes from different devices can be put in order. It is
  // atomic because devices raise it under their own locks, and Poll does so without the
  // registry's.
  std::atomic<DWORD> sequence{0};
  // Which Enter keys are down (1: the main one, 2: the keypad's): the
  // window layer's key table has one virtual key for both.
  std::atomic<unsigned> enterKeys{0};
};

Devices& D() {
  static Devices devices;
  return devices;
}

void HearRawInput(const host::Event* event);

class Device final : public ComObject<IDirectInputDevice8W> {
 public:
  // The device enters the registry last, once its pad and starting positions are set, because
  // input may reach it from another thread as soon as the lock is released. Each device passes the
  // same listener function again.
  Device(Kind kind, std::optional<host::PadInfo> pad) : kind_(kind) {
    if (pad.has_value()) {
      pad_ = *pad;
      motors_ = std::make_shared<Motors>();
      motors_->pad = pad->id;
    }
    POINT cursor{};
    if (GetCursorPos(&cursor)) cursor_ = cursor;
    // The starting point for the wheel: the total counts from before this device existed, and only
    // what is added later may show in its first read.
    wheel_ = window::RawWheelTotal();
    std::lock_guard lock(D().mutex);
    D().live.push_back(this);
    window::SetRawInputListener(&HearRawInput);
  }
  // HearRawInput holds the same lock for its whole round, so the destructor waits for a round in
  // progress and no later round can find the device.
  ~Device() override {
    std::lock_guard lock(D().mutex);
    std::erase(D().live, this);
  }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    return Answer(iid, IID_IDirectInputDevice8W, object);
  }

  HRESULT STDMETHODCALLTYPE GetCapabilities(DIDEVCAPS* caps) override {
    if (caps == nullptr || caps->dwSize != sizeof(DIDEVCAPS)) return DIERR_INVALIDPARAM;
    *caps = DIDEVCAPS{};
    caps->dwSize = sizeof(DIDEVCAPS);
    caps->dwFlags = DIDC_ATTACHED;
    switch (kind_) {
      case Kind::Keyboard:
        caps->dwDevType = DI8DEVTYPE_KEYBOARD;
        caps->dwButtons = 128;
        break;
      case Kind::Mouse:
        caps->dwDevType = DI8DEVTYPE_MOUSE;
        caps->dwAxes = 3;
        caps->dwButtons = 8;
        break;
      case Kind::Pad:
        caps->dwFlags |= pad_.rumble ? DIDC_FORCEFEEDBACK : 0;
        caps->dwDevType = pad_.gamepad ? DI8DEVTYPE_GAMEPAD : DI8DEVTYPE_JOYSTICK;
        // The limits are what ReadPad can report in a DIJOYSTATE: six axes, 32 buttons and one
        // hat. A gamepad has five axes because its two triggers share Z and Rz stays centred.
        caps->dwAxes = pad_.gamepad ? 5 : static_cast<DWORD>(std::clamp(pad_.axes, 0, 6));
        caps->dwButtons = pad_.gamepad ? 10 : static_cast<DWORD>(std::clamp(pad_.buttons, 0, 32));
        caps->dwPOVs = pad_.gamepad ? 1 : static_cast<DWORD>(std::clamp(pad_.hats, 0, 1));
        break;
    }
    return DI_OK;
  }

  // The lock is held through the whole call, so ForAxes and Axis run under it. The buffer size can
  // change only while the device is not acquired; axis settings may change at any time and show in
  // the next reading.
  HRESULT STDMETHODCALLTYPE SetProperty(DIPROPID property, const DIPROPHEADER* header) override {
    if (header == nullptr || header->dwHeaderSize != sizeof(DIPROPHEADER)) return DIERR_INVALIDPARAM;
    std::lock_guard lock(mutex_);
    switch (property) {
      case DIPROP_BUFFERSIZE:
        if (header->dwSize != sizeof(DIPROPDWORD) || header->dwHow != DIPH_DEVICE) return DIERR_INVALIDPARAM;
        if (acquired_) return DIERR_ACQUIRED;
        bufferSize_ = reinterpret_cast<const DIPROPDWORD*>(header)->dwData;
        return DI_OK;
      case DIPROP_RANGE: {
        if (header->dwSize != sizeof(DIPROPRANGE)) return DIERR_INVALIDPARAM;
        const auto* range = reinterpret_cast<const DIPROPRANGE*>(header);
        // An empty or reversed range is refused, so AxisSetting::Map can count on a positive span.
        if (range->lMin >= range->lMax) return DIERR_INVALIDPARAM;
        return ForAxes(header, [range](AxisSetting& a) {
          a.min = range->lMin;
          a.max = range->lMax;
        });
      }
      case DIPROP_DEADZONE:
      case DIPROP_SATURATION: {
        if (header->dwSize != sizeof(DIPROPDWORD)) return DIERR_INVALIDPARAM;
        const DWORD value = reinterpret_cast<const DIPROPDWORD*>(header)->dwData;
        if (value > 10000) return DIERR_INVALIDPARAM;
        const bool dead = property == DIPROP_DEADZONE;
        // The conditional picks the field itself, not a copy of it, so the assignment writes into
        // the setting.
        return ForAxes(header, [dead, value](AxisSetting& a) { (dead ? a.deadZone : a.saturation) = value; });
      }
      default: return DIERR_UNSUPPORTED;
    }
  }

  HRESULT STDMETHODCALLTYPE GetProperty(DIPROPID property, DIPROPHEADER* header) override {
    if (header == nullptr || header->dwHeaderSize != sizeof(DIPROPHEADER)) return DIERR_INVALIDPARAM;
    std::lock_guard lock(mutex_);
    if (property == DIPROP_BUFFERSIZE && header->dwSize == sizeof(DIPROPDWORD)) {
      reinterpret_cast<DIPROPDWORD*>(header)->dwData = bufferSize_;
      return DI_OK;
    }
    // From here on only axis properties are left. A keyboard or a mouse has no such settings and
    // answers "unsupported", while a pad with an unsuitable header answers "not found".
    const AxisSetting* axis = Axis(header);
    if (axis == nullptr) return kind_ == Kind::Pad ? kNotFound : DIERR_UNSUPPORTED;
    if (property == DIPROP_RANGE && header->dwSize == sizeof(DIPROPRANGE)) {
      reinterpret_cast<DIPROPRANGE*>(header)->lMin = axis->min;
      reinterpret_cast<DIPROPRANGE*>(header)->lMax = axis->max;
      return DI_OK;
    }
    if ((property == DIPROP_DEADZONE || property == DIPROP_SATURATION) && header->dwSize == sizeof(DIPROPDWORD)) {
      reinterpret_cast<DIPROPDWORD*>(header)->dwData = property == DIPROP_DEADZONE ? axis->deadZone : axis->saturation;
      return DI_OK;
    }
    return DIERR_INVALIDPARAM;
  }

  // SetDataFormat must come first. The buffer size, the event, the format and the cooperative
  // level are refused once the device is acquired, so they belong before this call too. Acquiring
  // twice changes nothing and keeps the buffer.
  HRESULT STDMETHODCALLTYPE Acquire() override {
    std::lock_guard lock(mutex_);
    if (format_ == nullptr) return DIERR_INVALIDPARAM;
    if (acquired_) return DI_NOEFFECT;
    if ((level_ & DISCL_FOREGROUND) != 0 && !InForeground()) return DIERR_OTHERAPPHASPRIO;
    if (kind_ == Kind::Pad && !FindPad(pad_.id).has_value()) return DIERR_UNPLUGGED;
    acquired_ = true;
    // Changes count from here on.
    buffer_.clear();
    overflow_ = false;
    // The present state becomes the baseline, so a key already held now is not reported as a
    // change; only its release will be.
    heard_ = Heard{};
    Current(heard_);
    return DI_OK;
  }
  HRESULT STDMETHODCALLTYPE Unacquire() override {
    std::lock_guard lock(mutex_);
    if (!acquired_) return DI_NOEFFECT;
    acquired_ = false;
    return DI_OK;
  }

  // Reads the device directly and leaves the buffer and the last heard state alone. Keyboard and
  // pad give absolute states, while the mouse gives movement since the previous read, so each
  // mouse read uses that movement up.
  HRESULT STDMETHODCALLTYPE GetDeviceState(DWORD bytes, void* data) override {
    std::lock_guard lock(mutex_);
    if (data == nullptr || format_ == nullptr || bytes != format_->dwDataSize) return DIERR_INVALIDPARAM;
    if (!acquired_) return DIERR_NOTACQUIRED;
    // A foreground device loses its input when its window loses the focus.
    if ((level_ & DISCL_FOREGROUND) != 0 && !InForeground()) {
      acquired_ = false;
      return DIERR_INPUTLOST;
    }
    switch (kind_) {
      case Kind::Keyboard: ReadKeyboard(static_cast<BYTE*>(data)); return DI_OK;
      case Kind::Mouse: ReadMouse(static_cast<DIMOUSESTATE2*>(data)); return DI_OK;
      case Kind::Pad:
        if (!ReadPad(static_cast<DIJOYSTATE*>(data))) {
          // The pad could not be read, so the device falls back to unacquired: the caller gets
          // "input lost" once, and then "not acquired" until Acquire succeeds again.
          acquired_ = false;
          return DIERR_INPUTLOST;
        }
        return DI_OK;
    }
    return DIERR_INVALIDPARAM;
  }

  HRESULT STDMETHODCALLTYPE GetDeviceData(DWORD objectSize, DIDEVICEOBJECTDATA* data, DWORD* count,
                                          DWORD flags) override {
    if (count == nullptr || objectSize != sizeof(DIDEVICEOBJECTDATA) || (flags & ~DIGDD_PEEK) != 0)
      return DIERR_INVALIDPARAM;
    std::lock_guard lock(mutex_);
    if (!acquired_) return DIERR_NOTACQUIRED;
    if (bufferSize_ == 0) return DIERR_NOTBUFFERED;
    // With 10 changes queued and room for 4, the caller gets the oldest 4 and the other 6 wait for
    // the next call. A null data pointer copies nothing, yet without DIGDD_PEEK the entries are
    // still removed, which is how a caller empties the buffer.
    const std::size_t n = std::min<std::size_t>(*count, buffer_.size());
    if (data != nullptr) std::copy_n(buffer_.begin(), n, data);
    *count = static_cast<DWORD>(n);
    // Taken before the flag is cleared below, so an overflow is reported by one removing call; a
    // peek leaves it set. DI_BUFFEROVERFLOW is a success code, and the entries returned with it
    // are valid.
    const HRESULT result = overflow_ ? DI_BUFFEROVERFLOW : DI_OK;
    if ((flags & DIGDD_PEEK) == 0) {
      buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(n));
      overflow_ = false;
    }
    return result;
  }

  HRESULT STDMETHODCALLTYPE SetDataFormat(const DIDATAFORMAT* format) override {
    if (format == nullptr || format->dwSize != sizeof(DIDATAFORMAT)) return DIERR_INVALIDPARAM;
    std::lock_guard lock(mutex_);
    if (acquired_) return DIERR_ACQUIRED;
    const DWORD wanted = kind_ == Kind::Keyboard ? 256
                         : kind_ == Kind::Mouse  ? sizeof(DIMOUSESTATE2)
                                                 : sizeof(DIJOYSTATE);
    if (format->dwDataSize != wanted) return DIERR_INVALIDPARAM;
    // The pointer is kept, not a copy, and GetDeviceState reads through it later, so the caller's
    // format must live as long as the device uses it.
    format_ = format;
    return DI_OK;
  }

  HRESULT STDMETHODCALLTYPE SetEventNotification(HANDLE event) override {
    std::lock_guard lock(mutex_);
    if (acquired_) return DIERR_ACQUIRED;
    // The handle is kept as given, without being duplicated, so the caller must keep it open while
    // the device may signal it. Null turns notification off.
    event_ = event;
    return DI_OK;
  }

  HRESULT STDMETHODCALLTYPE SetCooperativeLevel(HWND window, DWORD level) override {
    // Comparing the masked pair with each single flag refuses a level that has both flags of a
    // pair as well as one that has neither.
    const DWORD sharing = level & (DISCL_EXCLUSIVE | DISCL_NONEXCLUSIVE);
    const DWORD focus = level & (DISCL_FOREGROUND | DISCL_BACKGROUND);
    if ((sharing != DISCL_EXCLUSIVE && sharing != DISCL_NONEXCLUSIVE) ||
        (focus != DISCL_FOREGROUND && focus != DISCL_BACKGROUND))
      return DIERR_INVALIDPARAM;
    if (focus == DISCL_FOREGROUND && (window == nullptr || !IsWindow(window))) return E_HANDLE;
    // The system keeps the keyboard for itself in the background.
    if (kind_ == Kind::Keyboard && sharing == DISCL_EXCLUSIVE && focus == DISCL_BACKGROUND) return DIERR_UNSUPPORTED;
    std::lock_guard lock(mutex_);
    if (acquired_) return DIERR_ACQUIRED;
    window_ = window;
    level_ = level;
    return DI_OK;
  }

  HRESULT STDMETHODCALLTYPE GetDeviceInfo(DIDEVICEINSTANCEW* instance) override {
    if (instance == nullptr || instance->dwSize != sizeof(DIDEVICEINSTANCEW)) return DIERR_INVALIDPARAM;
    if (kind_ == Kind::Pad) {
      *instance = PadInstanceRecord(pad_);
      return DI_OK;
    }
    *instance = DIDEVICEINSTANCEW{};
    instance->dwSize = sizeof(DIDEVICEINSTANCEW);
    const bool keyboard = kind_ == Kind::Keyboard;
    instance->guidInstance = keyboard ? GUID_SysKeyboard : GUID_SysMouse;
    instance->guidProduct = instance->guidInstance;
    instance->dwDevType = keyboard ? DI8DEVTYPE_KEYBOARD : DI8DEVTYPE_MOUSE;
    CopyName(instance->tszInstanceName, keyboard ? u"Keyboard" : u"Mouse");
    CopyName(instance->tszProductName, keyboard ? u"Keyboard" : u"Mouse");
    return DI_OK;
  }

  // Only a sine and a constant force can be made, and only on a pad that rumbles. The sine drives
  // the high motor level and the constant force the low one.
  HRESULT STDMETHODCALLTYPE CreateEffect(REFGUID kind, const DIEFFECT* effect, IDirectInputEffect** made,
                                         IUnknown* outer) override {
    if (made == nullptr) return DIERR_INVALIDPARAM;
    *made = nullptr;
    if (outer != nullptr) return CLASS_E_NOAGGREGATION;
    if (kind_ != Kind::Pad || !pad_.rumble) return DIERR_UNSUPPORTED;
    const bool periodic = kind == GUID_Sine;
    if (!periodic && !(kind == GUID_ConstantForce)) return DIERR_UNSUPPORTED;
    auto* created = new Effect(motors_, periodic);
    if (effect != nullptr) created->Setup(effect);
    *made = created;
    return DI_OK;
  }

  // A pad reads itself again here too, so that a caller that pumps no
  // messages still gets its changes; the devices need no polling.
  HRESULT STDMETHODCALLTYPE Poll() override {
    std::lock_guard lock(mutex_);
    if (!acquired_) return DIERR_NOTACQUIRED;
    if (kind_ == Kind::Pad) HearLocked(nullptr);
    return DI_NOEFFECT;
  }

  // The host's input (null: a pump ended) for an acquired device: every
  // object whose value changed becomes a buffered change, and any change
  // sets the event.
  void Hear(const host::Event* event) {
    std::lock_guard lock(mutex_);
    if (acquired_) HearLocked(event);
  }

 private:
  // What the device last heard: the keyboard's 256 key bytes, the mouse's
  // cursor and buttons, or the pad's state record.
  struct Heard {
    // Sized for the keyboard, the largest user; a DIJOYSTATE takes 80 bytes of it and the mouse
    // the first 8.
    BYTE bytes[256] = {};
    POINT cursor{};
  };

  // False when a pad cannot be read (it went away).
  bool Current(Heard& now) {
    switch (kind_) {
      case Kind::Keyboard: ReadKeyboard(now.bytes); return true;
      case Kind::Mouse:
        GetCursorPos(&now.cursor);
        ReadMouseButtons(now.bytes);
        return true;
      case Kind::Pad: {
        DIJOYSTATE state{};
        if (!ReadPad(&state)) return false;
        std::memcpy(now.bytes, &state, sizeof state);
        return true;
      }
    }
    return false;
  }

  // Compares the present state with the last heard one and reports each difference. The caller
  // holds the device's lock and has checked that the device is acquired.
  void HearLocked(const host::Event* event) {
    // Pads act only on the null event, the other devices only on real ones. The mouse case below
    // relies on this when it reads the event.
    if ((kind_ == Kind::Pad) != (event == nullptr)) return;
    Heard now;
    if (!Current(now)) return;
    // Taken once per round, so all changes found together carry the same sequence number and time.
    const DWORD sequence = ++D().sequence;
    const DWORD time = GetTickCount();
    bool changed = false;
    auto note = [&](DWORD offset, DWORD value) {
      // Set before the buffer is looked at, so a device without a buffer, or with a full one,
      // still signals its event.
      changed = true;
      if (bufferSize_ == 0) return;
      if (buffer_.size() >= bufferSize_) {
        overflow_ = true;  // the newest change is the one lost
        return;
      }
      buffer_.push_back(DIDEVICEOBJECTDATA{offset, value, time, sequence, 0});
    };
    switch (kind_) {
      case Kind::Keyboard:
        for (DWORD k = 0; k < 256; ++k)
          if (now.bytes[k] != heard_.bytes[k]) note(k, now.bytes[k]);
        break;
      case Kind::Mouse:
        // Mouse movement is buffered as a difference: from 100 to 107 gives 7, and from 100 to 97
        // gives -3, stored as 0xFFFFFFFD, which the reader turns back into a signed value.
        if (now.cursor.x != heard_.cursor.x) note(DIMOFS_X, static_cast<DWORD>(now.cursor.x - heard_.cursor.x));
        if (now.cursor.y != heard_.cursor.y) note(DIMOFS_Y, static_cast<DWORD>(now.cursor.y - heard_.cursor.y));
        // The wheel has no state to compare, so its step comes from the event itself: a wheelY of
        // 2 is buffered as 240.
        if (event->type == host::EventType::MouseWheel && event->wheelY != 0)
          note(DIMOFS_Z, static_cast<DWORD>(event->wheelY * WHEEL_DELTA));
        for (DWORD b = 0; b < 8; ++b)
          if (now.bytes[b] != heard_.bytes[b]) note(DIMOFS_BUTTON0 + b, now.bytes[b]);
        break;
      case Kind::Pad: {
        // Axes, sliders and hats are 4-byte values, the buttons single bytes.
        constexpr DWORD kButtons = offsetof(DIJOYSTATE, rgbButtons);
        // The byte position doubles as the object offset the caller sees: 0 is X, 8 is Z and 32
        // the first hat. The buttons start at 48.
        for (DWORD at = 0; at < kButtons; at += 4)
          if (std::memcmp(now.bytes + at, heard_.bytes + at, 4) != 0) {
            DWORD value = 0;
            std::memcpy(&value, now.bytes + at, 4);
            note(at, value);
          }
        for (DWORD at = kButtons; at < sizeof(DIJOYSTATE); ++at)
          if (now.bytes[at] != heard_.bytes[at]) note(at, now.bytes[at]);
        break;
      }
    }
    // Replaced even when a change did not fit in the buffer, so a lost change is not reported
    // again in the next round.
    heard_ = now;
    if (changed && event_ != nullptr) SetEvent(event_);
  }

  template <typename Change>
  HRESULT ForAxes(const DIPROPHEADER* header, Change change) {
    if (kind_ != Kind::Pad) return DIERR_UNSUPPORTED;
    if (header->dwHow == DIPH_DEVICE) {
      if (header->dwObj != 0) return DIERR_INVALIDPARAM;
      for (AxisSetting& a : axes_) change(a);
      return DI_OK;
    }
    AxisSetting* axis = Axis(header);
    if (axis == nullptr) return kNotFound;
    change(*axis);
    return DI_OK;
  }
  // Axes lie 4 bytes apart from offset 0, so offset 8 gives axes_[2], the Z axis. Offsets between
  // axes or past Rz give null, as does any device that is not a pad.
  AxisSetting* Axis(const DIPROPHEADER* header) {
    if (kind_ != Kind::Pad || header->dwHow != DIPH_BYOFFSET || header->dwObj % 4 != 0 || header->dwObj > DIJOFS_RZ)
      return nullptr;
    return &axes_[header->dwObj / 4];
  }

  // Only the very window given to SetCooperativeLevel counts, not another window of the same
  // program. Without a window the answer is false.
  bool InForeground() const { return window_ != nullptr && GetForegroundWindow() == window_; }

  static void ReadKeyboard(BYTE* keys) {
    BYTE state[256] = {};
    GetKeyboardState(state);
    std::memset(keys, 0, 256);
    // The loop only sets keys and never clears them, because two virtual keys can share a scan
    // code: 0xF3 and 0xF4 both lead to 0x94, which must show as down while either is held. Only
    // the "down" bit is passed on, not the toggle bit.
    for (const auto& pair : kScanCodes)
      if ((state[pair[0]] & 0x80) != 0) keys[pair[1]] = 0x80;
    // Return is the main Enter key unless only the keypad's is down (with
    // both held, releasing one releases the shared virtual key).
    const unsigned enter = D().enterKeys.load();
    if ((state[0x0D] & 0x80) != 0 && enter == 2) keys[0x1C] = 0;
    if ((state[0x0D] & 0x80) != 0 && (enter & 2) != 0) keys[0x9C] = 0x80;
  }

  // Gives movement since the previous call and then moves the base forward, so a second call
  // without movement gives zeros. If the cursor cannot be read the base stays, and the movement
  // appears in the next successful read.
  void ReadMouse(DIMOUSESTATE2* mouse) {
    *mouse = DIMOUSESTATE2{};
    POINT cursor{};
    if (GetCursorPos(&cursor)) {
      mouse->lX = cursor.x - cursor_.x;
      mouse->lY = cursor.y - cursor_.y;
      cursor_ = cursor;
    }
    const std::int64_t wheel = window::RawWheelTotal();
    mouse->lZ = static_cast<LONG>(wheel - wheel_);
    wheel_ = wheel;
    ReadMouseButtons(mouse->rgbButtons);
  }

  // The five buttons the window layer knows, from its key table.
  static void ReadMouseButtons(BYTE* buttons) {
    BYTE state[256] = {};
    GetKeyboardState(state);
    // The virtual keys of the left, right, middle and two extra buttons; 0x03 is not a mouse
    // button. Only five entries are written, so the caller must have zeroed the rest.
    static constexpr BYTE kButtons[5] = {0x01, 0x02, 0x04, 0x05, 0x06};
    for (int i = 0; i < 5; ++i) buttons[i] = (state[kButtons[i]] & 0x80) != 0 ? 0x80 : 0;
  }

  // A gamepad's sticks and triggers (left minus right on Z), ten buttons and
  // its direction pad; another joystick's axes, buttons and first hat in the
  // host's order.
  bool ReadPad(DIJOYSTATE* js) {
    host::PadReading r;
    // Read before the record is touched, so a failed read leaves the caller's data as it was.
    if (!host::CurrentHost().ReadPad(pad_.id, r)) return false;
    *js = DIJOYSTATE{};
    // Clearing the record set the hats to 0, which would mean "up", so all of them are set to
    // centred first.
    std::fill(std::begin(js->rgdwPOV), std::end(js->rgdwPOV), kPovCentred);
    LONG* axes[6] = {&js->lX, &js->lY, &js->lZ, &js->lRx, &js->lRy, &js->lRz};
    // -32768 / 32767 lies slightly below -1, so it is cut to -1 to stay within what Map expects.
    auto stick = [](std::int16_t v) { return std::max(static_cast<float>(v) / 32767.0f, -1.0f); };
    if (pad_.gamepad) {
      *axes[0] = axes_[0].Map(stick(r.axes[host::padaxis::LeftX]));
      *axes[1] = axes_[1].Map(stick(r.axes[host::padaxis::LeftY]));
      // Left trigger alone, fully pressed, gives 1 and right alone -1; both pressed equally cancel
      // out and leave Z at its centre.
      const float triggers = (static_cast<float>(r.axes[host::padaxis::TriggerLeft]) -
                              static_cast<float>(r.axes[host::padaxis::TriggerRight])) /
                             32767.0f;
      *axes[2] = axes_[2].Map(std::clamp(triggers, -1.0f, 1.0f));
      *axes[3] = axes_[3].Map(stick(r.axes[host::padaxis::RightX]));
      *axes[4] = axes_[4].Map(stick(r.axes[host::padaxis::RightY]));
      *axes[5] = axes_[5].Map(0.0f);
      namespace b = host::padbutton;
      // The order here is the button numbering the program sees: A is button 0 and the right
      // stick's press is button 9.
      static constexpr std::uint32_t kButtons[10] = {
          b::A, b::B, b::X, b::Y, b::LeftShoulder, b::RightShoulder, b::Back, b::Start, b::LeftStick, b::RightStick};
      for (int i = 0; i < 10; ++i) js->rgbButtons[i] = (r.buttons & kButtons[i]) != 0 ? 0x80 : 0;
      js->rgdwPOV[0] = PovOf((r.buttons & b::DpadUp) != 0, (r.buttons & b::DpadRight) != 0,
                             (r.buttons & b::DpadDown) != 0, (r.buttons & b::DpadLeft) != 0);
      return true;
    }
    // Axes the pad does not have rest at the centre of their range, not at 0.
    for (int i = 0; i < 6; ++i) *axes[i] = axes_[i].Map(i < pad_.axes ? stick(r.axes[i]) : 0.0f);
    for (int i = 0; i < 32 && i < pad_.buttons; ++i) js->rgbButtons[i] = ((r.buttons >> i) & 1) != 0 ? 0x80 : 0;
    if (pad_.hats > 0) {
      namespace h = host::padhat;
      js->rgdwPOV[0] =
          PovOf((r.hat & h::Up) != 0, (r.hat & h::Right) != 0, (r.hat & h::Down) != 0, (r.hat & h::Left) != 0);
    }
    return true;
  }

  const Kind kind_;
  host::PadInfo pad_;
  // Null for the keyboard and the mouse; CreateEffect turns those away before it would use it.
  std::shared_ptr<Motors> motors_;
  std::mutex mutex_;
  const DIDATAFORMAT* format_ = nullptr;
  HWND window_ = nullptr;
  // Background use by default, so a device can be acquired without SetCooperativeLevel and without
  // a window.
  DWORD level_ = DISCL_NONEXCLUSIVE | DISCL_BACKGROUND;
  bool acquired_ = false;
  HANDLE event_ = nullptr;
  DWORD bufferSize_ = 0;
  // Oldest change first, and at most bufferSize_ entries while the device is acquired.
  std::deque<DIDEVICEOBJECTDATA> buffer_;
  bool overflow_ = false;
  Heard heard_;
  // In the order X, Y, Z, Rx, Ry, Rz, which Axis and ReadPad both rely on.
  AxisSetting axes_[6];
  // The base of ReadMouse's relative movement, kept apart from heard_.cursor so that buffered and
  // direct reading each see the whole movement.
  POINT cursor_{};
  std::int64_t wheel_ = 0;
};

// The Enter bits are updated before any device hears the event, because ReadKeyboard consults them
// during that same round. With both keys held the value is 3; releasing the keypad's leaves 1.
void HearRawInput(const host::Event* event) {
  if (event != nullptr && (event->key == host::key::Enter || event->key == host::key::KeypadEnter) &&
      (event->type == host::EventType::KeyDown || event->type == host::EventType::KeyUp)) {
    const unsigned bit = event->key == host::key::Enter ? 1u : 2u;
    if (event->type == host::EventType::KeyDown) {
      D().enterKeys |= bit;
    } else {
      D().enterKeys &= ~bit;
    }
  }
  // Held for the whole round, so that no device can leave the list or be destroyed while it is
  // being called.
  std::lock_guard lock(D().mutex);
  for (Device* device : D().live) device->Hear(event);
}

class DirectInput final : public ComObject<IDirectInput8W> {
 public:
  explicit DirectInput(bool initialised) : initialised_(initialised) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    return Answer(iid, IID_IDirectInput8W, object);
  }
  HRESULT STDMETHODCALLTYPE Initialize(HINSTANCE, DWORD version) override {
    if (version != DIRECTINPUT_VERSION) return DIERR_INVALIDPARAM;
    initialised_ = true;
    return DI_OK;
  }
  HRESULT STDMETHODCALLTYPE CreateDevice(REFGUID instance, IDirectInputDevice8W** device, IUnknown* outer) override {
    if (device == nullptr) return DIERR_INVALIDPARAM;
    *device = nullptr;
    if (outer != nullptr) return CLASS_E_NOAGGREGATION;
    if (!initialised_) return DIERR_NOTINITIALIZED;
    if (instance == GUID_SysKeyboard) {
      *device = new Device(Kind::Keyboard, std::nullopt);
      return DI_OK;
    }
    if (instance == GUID_SysMouse) {
      *device = new Device(Kind::Mouse, std::nullopt);
      return DI_OK;
    }
    // A GUID that is not a pad's and a pad that is no longer connected end in the same answer,
    // "device not registered".
    const std::optional<std::uint32_t> id = PadOfInstance(instance);
    const std::optional<host::PadInfo> pad = id.has_value() ? FindPad(*id) : std::nullopt;
    if (!pad.has_value()) return DIERR_DEVICENOTREG;
    *device = new Device(Kind::Pad, pad);
    return DI_OK;
  }
  HRESULT STDMETHODCALLTYPE EnumDevices(DWORD deviceClass, LPDIENUMDEVICESCALLBACKW callback, void* context,
                                        DWORD) override {
    if (callback == nullptr || deviceClass > DI8DEVCLASS_GAMECTRL) return DIERR_INVALIDPARAM;
    if (!initialised_) return DIERR_NOTINITIALIZED;
    // The records are gathered first and the callbacks made afterwards with no lock held, so a
    // callback may itself create or release devices.
    std::vector<DIDEVICEINSTANCEW> list;
    auto system = [&list](Kind kind) {
      auto device = std::make_unique<Device>(kind, std::nullopt);
      DIDEVICEINSTANCEW d{};
      d.dwSize = sizeof d;
      device->GetDeviceInfo(&d);
      list.push_back(d);
      // The device is reference counted, so the unique pointer must give it up before Release
      // destroys it; until then it only guards against an exception from push_back.
      device.release()->Release();
    };
    if (deviceClass == DI8DEVCLASS_ALL || deviceClass == DI8DEVCLASS_POINTER) system(Kind::Mouse);
    if (deviceClass == DI8DEVCLASS_ALL || deviceClass == DI8DEVCLASS_KEYBOARD) system(Kind::Keyboard);
    if (deviceClass == DI8DEVCLASS_ALL || deviceClass == DI8DEVCLASS_GAMECTRL)
      for (const host::PadInfo& pad : host::CurrentHost().Pads()) list.push_back(PadInstanceRecord(pad));
    // A known class without matching devices leads to no callback and still succeeds. The record
    // passed is valid only during the enumeration.
    for (const DIDEVICEINSTANCEW& d : list)
      if (callback(&d, context) == DIENUM_STOP) break;
    return DI_OK;
  }

 private:
  bool initialised_;
};

}  // namespace

HRESULT CreateDirectInputObject(REFIID iid, void** object) {
  // Made uninitialised, so CreateDevice and EnumDevices refuse to work until the caller has called
  // Initialize.
  auto* made = new DirectInput(false);
  const HRESULT result = made->QueryInterface(iid, object);
  // Drops the creator's own reference: after a successful query the caller's is the only one left,
  // and after a failed one the object is destroyed.
  made->Release();
  return result;
}

HRESULT WINAPI DirectInput8Create(HINSTANCE, DWORD version, REFIID iid, void** object, IUnknown* outer) {
  if (object == nullptr) return DIERR_INVALIDPARAM;
  *object = nullptr;
  if (outer != nullptr) return CLASS_E_NOAGGREGATION;
  if (version != DIRECTINPUT_VERSION) return DIERR_INVALIDPARAM;
  // This route has already checked the version, so the object starts initialised and needs no
  // Initialize call.
  auto* made = new DirectInput(true);
  const HRESULT result = made->QueryInterface(iid, object);
  made->Release();
  return result;
}

namespace {
const ProcExport kDInput8Exports[] = {
    STANDIN_EXPORT(DirectInput8Create, Implemented),
};
}  // namespace

const ModuleDefinition& DInput8Module() {
  // Built on the first call and kept for the life of the program, so the returned reference stays
  // valid.
  static const ModuleDefinition module{u"dinput8.dll", kDInput8Exports, std::size(kDInput8Exports)};
  return module;
}

}  // namespace standin
