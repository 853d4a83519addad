// The stand-in's DirectInput 8 over scripted host pads and the headless
// keyboard: the object and its enumeration, the devices' calls and results
// (formats, cooperative levels, properties, acquisition), the pad reading
// through range and dead zone, a pad's changes buffered and signalled as the
// messages are pumped, and the effects that reach the host's motors.
#include <gtest/gtest.h>

#include <vector>

#include "Support/HeadlessHost.h"
#include "Window/Pads.h"
#include "standin/dinput.h"
#include "standin/kernel32.h"
#include "standin/module.h"
#include "standin/user32.h"

namespace {

using namespace standin;
using ScriptedPad = host::HeadlessHost::ScriptedPad;

// A gamepad has no hat, as its direction pad arrives as buttons, while the stick has one hat and
// no motors. Vendor and product are the same for both, so tests tell the two apart by instance and
// not by product.
ScriptedPad Pad(std::uint32_t id, bool gamepad) {
  ScriptedPad pad;
  pad.info.id = id;
  pad.info.name = gamepad ? u"Gamepad" : u"Flight stick";
  pad.info.gamepad = gamepad;
  pad.info.axes = gamepad ? 6 : 3;
  pad.info.buttons = gamepad ? 15 : 4;
  pad.info.hats = gamepad ? 0 : 1;
  pad.info.rumble = gamepad;
  pad.info.vendor = 0x045E;
  pad.info.product = 0x028E;
  return pad;
}

class DirectInputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window::ResetPadSlots();
    ASSERT_EQ(DirectInput8Create(nullptr, DIRECTINPUT_VERSION, IID_IDirectInput8W, reinterpret_cast<void**>(&input_),
                                 nullptr),
              DI_OK);
  }
  void TearDown() override {
    // TearDown also runs when the ASSERT in SetUp fails, and input_ is then still null.
    if (input_ != nullptr) input_->Release();
    window::ResetPadSlots();
  }
  host::HeadlessHost& Host() { return host_.host(); }

  // The instances the enumeration of `deviceClass` lists.
  std::vector<DIDEVICEINSTANCEW> Enumerate(DWORD deviceClass) {
    std::vector<DIDEVICEINSTANCEW> found;
    // The lambda captures nothing so that it can convert to the plain callback pointer; the vector
    // travels through the context argument instead. Each instance is copied, so the list outlives
    // the enumeration.
    auto collect = [](const DIDEVICEINSTANCEW* d, void* context) -> BOOL {
      static_cast<std::vector<DIDEVICEINSTANCEW>*>(context)->push_back(*d);
      return DIENUM_CONTINUE;
    };
    EXPECT_EQ(input_->EnumDevices(deviceClass, collect, &found, DIEDFL_ATTACHEDONLY), DI_OK);
    return found;
  }

  testsupport::ScopedHeadlessHost host_;
  IDirectInput8W* input_ = nullptr;
};

TEST_F(DirectInputTest, TheObjectListsThePadsAndMakesTheirDevices) {
  Host().SetPads({Pad(3, true), Pad(7, false)});
  const std::vector<DIDEVICEINSTANCEW> pads = Enumerate(DI8DEVCLASS_GAMECTRL);
  ASSERT_EQ(pads.size(), 2u);
  EXPECT_EQ(std::u16string(pads[0].tszInstanceName), u"Gamepad");
  EXPECT_EQ(std::u16string(pads[0].tszProductName), u"Gamepad");
  // The product id sits in the high half and the vendor id in the low half: 0x028E and 0x045E give
  // 0x028E045E.
  EXPECT_EQ(pads[0].guidProduct.Data1, 0x028E045Eu);
  EXPECT_EQ(pads[0].dwDevType, DI8DEVTYPE_GAMEPAD);
  EXPECT_EQ(std::u16string(pads[1].tszInstanceName), u"Flight stick");
  EXPECT_EQ(Enumerate(DI8DEVCLASS_ALL).size(), 4u);  // mouse and keyboard first
  EXPECT_EQ(Enumerate(DI8DEVCLASS_KEYBOARD).size(), 1u);

  // A callback that stops ends the listing.
  int calls = 0;
  auto stop = [](const DIDEVICEINSTANCEW*, void* context) -> BOOL {
    ++*static_cast<int*>(context);
    return DIENUM_STOP;
  };
  // Two pads are attached, so a count of one shows that DIENUM_STOP was obeyed.
  input_->EnumDevices(DI8DEVCLASS_GAMECTRL, stop, &calls, 0);
  EXPECT_EQ(calls, 1);

  IDirectInputDevice8W* device = nullptr;
  // The second pad is the stick. It has no rumble, so its capabilities lack the force feedback
  // flag and creating an effect on it is refused.
  ASSERT_EQ(input_->CreateDevice(pads[1].guidInstance, &device, nullptr), DI_OK);
  DIDEVCAPS caps{};
  EXPECT_EQ(device->GetCapabilities(&caps), DIERR_INVALIDPARAM);  // no size
  caps.dwSize = sizeof caps;
  ASSERT_EQ(device->GetCapabilities(&caps), DI_OK);
  EXPECT_EQ(caps.dwAxes, 3u);
  EXPECT_EQ(caps.dwButtons, 4u);
  EXPECT_EQ(caps.dwPOVs, 1u);
  EXPECT_EQ(caps.dwFlags & DIDC_FORCEFEEDBACK, 0u);
  IDirectInputEffect* effect = nullptr;
  EXPECT_EQ(device->CreateEffect(GUID_Sine, nullptr, &effect, nullptr), DIERR_UNSUPPORTED);
  device->Release();

  // A pad that went away, an unknown instance, an uninitialised object.
  GUID unknown = pads[1].guidInstance;
  // Only Data1 differs from a listed instance, which is enough for the device not to be found.
  unknown.Data1 = 99;
  EXPECT_EQ(input_->CreateDevice(unknown, &device, nullptr), DIERR_DEVICENOTREG);
  IDirectInput8W* fresh = nullptr;
  // An object from CoCreateInstance starts uninitialised, whereas the one SetUp gets from
  // DirectInput8Create is ready at once. The refused version 0x0700 leaves it uninitialised but
  // does not stop a later Initialize from succeeding.
  ASSERT_EQ(CoCreateInstance(CLSID_DirectInput8, nullptr, CLSCTX_INPROC_SERVER, IID_IDirectInput8W,
                             reinterpret_cast<void**>(&fresh)),
            S_OK);
  EXPECT_EQ(fresh->CreateDevice(GUID_SysKeyboard, &device, nullptr), DIERR_NOTINITIALIZED);
  EXPECT_EQ(fresh->Initialize(nullptr, 0x0700), DIERR_INVALIDPARAM);
  EXPECT_EQ(fresh->Initialize(nullptr, DIRECTINPUT_VERSION), DI_OK);
  EXPECT_EQ(fresh->CreateDevice(GUID_SysKeyboard, &device, nullptr), DI_OK);
  device->Release();
  fresh->Release();
  const HMODULE module = LoadLibraryW(u"dinput8.dll");
  ASSERT_NE(module, nullptr);
  EXPECT_NE(GetProcAddress(module, "DirectInput8Create"), nullptr);
  FreeLibrary(module);
}

TEST_F(DirectInputTest, DeviceCallsAreRefusedOutOfOrder) {
  Host().SetPads({Pad(3, true)});
  IDirectInputDevice8W* pad = nullptr;
  ASSERT_EQ(input_->CreateDevice(Enumerate(DI8DEVCLASS_GAMECTRL)[0].guidInstance, &pad, nullptr), DI_OK);
  IDirectInputDevice8W* keyboard = nullptr;
  ASSERT_EQ(input_->CreateDevice(GUID_SysKeyboard, &keyboard, nullptr), DI_OK);
  DIJOYSTATE state{};
  // Dead zones are counted in ten-thousandths of the travel: 2000 is a fifth, 10000 the whole, and
  // 10001 below is one too many.
  DIPROPDWORD dead{{sizeof(DIPROPDWORD), sizeof(DIPROPHEADER), DIJOFS_X, DIPH_BYOFFSET}, 2000};
  DIPROPDWORD buffer{{sizeof(DIPROPDWORD), sizeof(DIPROPHEADER), 0, DIPH_DEVICE}, 100};
  DIPROPRANGE range{{sizeof(DIPROPRANGE), sizeof(DIPROPHEADER), DIJOFS_Y, DIPH_BYOFFSET}, -1000, 1000};
  DIPROPRANGE backwards = range;
  // Equal ends already count as an empty range; the minimum need not exceed the maximum.
  backwards.lMin = 5;
  backwards.lMax = 5;
  DIPROPDWORD notAnAxis = dead;
  // The six axes lie at offsets 0 to 20 in DIJOYSTATE, four bytes each, so 24 is the first place
  // after them.
  notAnAxis.diph.dwObj = 24;
  DIPROPDWORD tooMuch = dead;
  tooMuch.dwData = 10001;

  struct Call {
    const char* what;
    HRESULT result;
    HRESULT got;
  };
  // The calls run while this table is being built, and a braced list is evaluated from top to
  // bottom. The rows are therefore one sequence in which each depends on the state left by those
  // before it: moving "acquire" up, for instance, would change the results of the format and read
  // rows. The results are compared only afterwards.
  const Call calls[] = {
      {"acquire without a data format", DIERR_INVALIDPARAM, pad->Acquire()},
      {"the keyboard's format on a pad", DIERR_INVALIDPARAM, pad->SetDataFormat(&c_dfDIKeyboard)},
      {"the joystick format", DI_OK, pad->SetDataFormat(&c_dfDIJoystick)},
      {"a read before acquiring", DIERR_NOTACQUIRED, pad->GetDeviceState(sizeof state, &state)},
      {"neither sharing flag", DIERR_INVALIDPARAM, pad->SetCooperativeLevel(nullptr, DISCL_BACKGROUND)},
      {"the foreground without a window", E_HANDLE,
       pad->SetCooperativeLevel(nullptr, DISCL_FOREGROUND | DISCL_EXCLUSIVE)},
      {"an exclusive background keyboard", DIERR_UNSUPPORTED,
       keyboard->SetCooperativeLevel(nullptr, DISCL_BACKGROUND | DISCL_EXCLUSIVE)},
      {"a dead zone by offset", DI_OK, pad->SetProperty(DIPROP_DEADZONE, &dead.diph)},
      {"a dead zone beyond the whole", DIERR_INVALIDPARAM, pad->SetProperty(DIPROP_DEADZONE, &tooMuch.diph)},
      {"an offset that is no axis", static_cast<HRESULT>(0x80070002u),
       pad->SetProperty(DIPROP_DEADZONE, &notAnAxis.diph)},
      {"a range", DI_OK, pad->SetProperty(DIPROP_RANGE, &range.diph)},
      {"an empty range", DIERR_INVALIDPARAM, pad->SetProperty(DIPROP_RANGE, &backwards.diph)},
      {"a keyboard has no axes", DIERR_UNSUPPORTED, keyboard->SetProperty(DIPROP_DEADZONE, &dead.diph)},
      {"a pad's notification event", DI_OK, pad->SetEventNotification(nullptr)},
      {"acquire", DI_OK, pad->Acquire()},
      {"acquire again", DI_NOEFFECT, pad->Acquire()},
      {"the format while acquired", DIERR_ACQUIRED, pad->SetDataFormat(&c_dfDIJoystick)},
      {"a wrong read size", DIERR_INVALIDPARAM, pad->GetDeviceState(16, &state)},
      {"a read", DI_OK, pad->GetDeviceState(sizeof state, &state)},
      {"the buffer size of a keyboard", DI_OK, keyboard->SetProperty(DIPROP_BUFFERSIZE, &buffer.diph)},
  };
  for (const Call& c : calls) EXPECT_EQ(c.got, c.result) << c.what;

  DIPROPDWORD read{{sizeof(DIPROPDWORD), sizeof(DIPROPHEADER), DIJOFS_X, DIPH_BYOFFSET}, 0};
  ASSERT_EQ(pad->GetProperty(DIPROP_DEADZONE, &read.diph), DI_OK);
  // The value 10001 was aimed at this same axis, so finding 2000 here shows that a refused setting
  // leaves the old one in place.
  EXPECT_EQ(read.dwData, 2000u);
  read.diph.dwObj = DIJOFS_Y;
  ASSERT_EQ(pad->GetProperty(DIPROP_DEADZONE, &read.diph), DI_OK);
  // A dead zone set by offset belongs to that axis alone, so Y still has none.
  EXPECT_EQ(read.dwData, 0u);

  // A pad that goes away loses its input and cannot be acquired again.
  Host().SetPads({});
  // The device was acquired in the table, so the first read after the pad has gone reports lost
  // input, and acquiring again reports that it is unplugged.
  EXPECT_EQ(pad->GetDeviceState(sizeof state, &state), DIERR_INPUTLOST);
  EXPECT_EQ(pad->Acquire(), DIERR_UNPLUGGED);
  pad->Release();
  keyboard->Release();
}

TEST_F(DirectInputTest, PadAxesGoThroughRangeAndDeadZone) {
  Host().SetPads({Pad(3, true), Pad(7, false)});
  const std::vector<DIDEVICEINSTANCEW> pads = Enumerate(DI8DEVCLASS_GAMECTRL);
  IDirectInputDevice8W* device = nullptr;
  ASSERT_EQ(input_->CreateDevice(pads[0].guidInstance, &device, nullptr), DI_OK);
  ASSERT_EQ(device->SetDataFormat(&c_dfDIJoystick), DI_OK);
  // With DIPH_DEVICE the object field is 0 and the setting covers all the axes at once.
  DIPROPRANGE range{{sizeof(DIPROPRANGE), sizeof(DIPROPHEADER), 0, DIPH_DEVICE}, -1000, 1000};
  ASSERT_EQ(device->SetProperty(DIPROP_RANGE, &range.diph), DI_OK);
  // A quarter of the way from the centre is dead; beyond it the rest of the
  // travel is stretched over the whole range.
  DIPROPDWORD dead{{sizeof(DIPROPDWORD), sizeof(DIPROPHEADER), 0, DIPH_DEVICE}, 2500};
  ASSERT_EQ(device->SetProperty(DIPROP_DEADZONE, &dead.diph), DI_OK);
  ASSERT_EQ(device->Acquire(), DI_OK);

  namespace a = host::padaxis;
  namespace b = host::padbutton;
  struct Case {
    const char* what;
    std::int16_t leftX;
    std::int16_t leftY;
    std::int16_t triggerLeft;
    std::uint32_t buttons;
    LONG x;
    LONG y;
    // The left trigger drives Z: released it leaves Z in the centre of the range, fully pressed it
    // takes Z to the top.
    LONG z;
    // Hundredths of a degree clockwise from up, or all bits set when nothing is pressed. Up and
    // right together make 45 degrees, 4500.
    DWORD pov;
  };
  // Hand-worked: 16384 / 32767 is 0.50002 of the way, (0.50002 - 0.25) /
  // 0.75 = 0.33336 of the range's half: 333; -32768 is held at -1.
  const Case cases[] = {
      {"at rest", 0, 0, 0, 0, 0, 0, 0, 0xFFFFFFFF},
      {"inside the dead zone", 8000, -8000, 0, 0, 0, 0, 0, 0xFFFFFFFF},
      {"half way", 16384, -16384, 0, 0, 333, -333, 0, 0xFFFFFFFF},
      {"full travel", 32767, -32768, 32767, b::DpadUp | b::DpadRight, 1000, -1000, 1000, 4500},
  };
  // 8000 / 32767 is 0.244 of the way, just under the quarter that is dead, so the second case
  // reads 0. A is held in every case to show that the direction pad does not disturb the first
  // button.
  for (const Case& c : cases) {
    host::PadReading reading;
    reading.axes[a::LeftX] = c.leftX;
    reading.axes[a::LeftY] = c.leftY;
    reading.axes[a::TriggerLeft] = c.triggerLeft;
    reading.buttons = c.buttons | b::A;
    Host().SetPadReading(3, reading);
    DIJOYSTATE state{};
    // No Poll or message pump is needed between setting a reading and getting the state; each call
    // sees the new reading.
    ASSERT_EQ(device->GetDeviceState(sizeof state, &state), DI_OK);
    EXPECT_EQ(state.lX, c.x) << c.what;
    EXPECT_EQ(state.lY, c.y) << c.what;
    EXPECT_EQ(state.lZ, c.z) << c.what;
    EXPECT_EQ(state.rgdwPOV[0], c.pov) << c.what;
    EXPECT_EQ(state.rgdwPOV[1], 0xFFFFFFFFu) << c.what;
    EXPECT_EQ(state.rgbButtons[0], 0x80) << c.what;
    EXPECT_EQ(state.rgbButtons[1], 0) << c.what;
  }
  // The variable is used again for the stick, so the pad's device is released first.
  device->Release();

  // Another joystick: its own axes in order, on the default range 0..65535,
  // its buttons and its hat.
  ASSERT_EQ(input_->CreateDevice(pads[1].guidInstance, &device, nullptr), DI_OK);
  ASSERT_EQ(device->SetDataFormat(&c_dfDIJoystick), DI_OK);
  ASSERT_EQ(device->Acquire(), DI_OK);
  host::PadReading reading;
  reading.axes[0] = -32768;
  reading.axes[2] = 32767;
  // Bit 3 of the mask is the fourth button, found at rgbButtons[3].
  reading.buttons = 0x8;
  reading.hat = host::padhat::Left;
  Host().SetPadReading(7, reading);
  DIJOYSTATE state{};
  ASSERT_EQ(device->GetDeviceState(sizeof state, &state), DI_OK);
  EXPECT_EQ(state.lX, 0);
  // The untouched axis rests in the middle of the range: half of 65535 is 32767.5, which comes out
  // as 32768.
  EXPECT_EQ(state.lY, 32768);
  EXPECT_EQ(state.lZ, 65535);
  EXPECT_EQ(state.lRx, 32768);  // not on this stick: the centre
  EXPECT_EQ(state.rgbButtons[3], 0x80);
  EXPECT_EQ(state.rgdwPOV[0], 27000u);
  device->Release();
}

TEST_F(DirectInputTest, APadsChangesAreBufferedAndSetItsEventAsMessagesArePumped) {
  Host().SetPads({Pad(3, true)});
  IDirectInputDevice8W* device = nullptr;
  ASSERT_EQ(input_->CreateDevice(Enumerate(DI8DEVCLASS_GAMECTRL)[0].guidInstance, &device, nullptr), DI_OK);
  ASSERT_EQ(device->SetDataFormat(&c_dfDIJoystick), DI_OK);
  DIPROPRANGE range{{sizeof(DIPROPRANGE), sizeof(DIPROPHEADER), 0, DIPH_DEVICE}, -1000, 1000};
  ASSERT_EQ(device->SetProperty(DIPROP_RANGE, &range.diph), DI_OK);
  DIDEVICEOBJECTDATA data[8] = {};
  DWORD count = 8;
  EXPECT_EQ(device->GetDeviceData(sizeof(DIDEVICEOBJECTDATA), data, &count, 0), DIERR_NOTACQUIRED);
  ASSERT_EQ(device->Acquire(), DI_OK);
  // Acquired, but no buffer size has been set yet, so there is nothing to read buffered changes
  // from.
  EXPECT_EQ(device->GetDeviceData(sizeof(DIDEVICEOBJECTDATA), data, &count, 0), DIERR_NOTBUFFERED);
  // The buffer size and the event are set while the device is not acquired, so it is let go here
  // and acquired again below.
  ASSERT_EQ(device->Unacquire(), DI_OK);
  DIPROPDWORD size{{sizeof(DIPROPDWORD), sizeof(DIPROPHEADER), 0, DIPH_DEVICE}, 3};
  ASSERT_EQ(device->SetProperty(DIPROP_BUFFERSIZE, &size.diph), DI_OK);
  // A manual-reset event stays set after a successful wait, so the test has to reset it itself
  // before it can see a new signal.
  const HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ASSERT_EQ(device->SetEventNotification(event), DI_OK);
  ASSERT_EQ(device->Acquire(), DI_OK);
  // An element size four bytes short of the structure is refused, even with a buffer and the
  // device acquired.
  EXPECT_EQ(device->GetDeviceData(sizeof data[0] - 4, data, &count, 0), DIERR_INVALIDPARAM);

  // The pad is sampled as messages are pumped, so a new reading shows up in the buffer only after
  // this runs, or after a Poll.
  auto pump = [] {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
  };
  // n goes in as the room in data and comes back as the number of entries. The entries also stay
  // in data, where the sequence numbers are checked after a take.
  auto take = [&](DWORD flags, HRESULT expected) {
    std::vector<std::pair<DWORD, DWORD>> got;
    DWORD n = 8;
    EXPECT_EQ(device->GetDeviceData(sizeof(DIDEVICEOBJECTDATA), data, &n, flags), expected);
    for (DWORD i = 0; i < n; ++i) got.push_back({data[i].dwOfs, data[i].dwData});
    return got;
  };
  using Changes = std::vector<std::pair<DWORD, DWORD>>;
  namespace a = host::padaxis;
  namespace b = host::padbutton;

  // Nothing moved: nothing buffered, no event.
  pump();
  EXPECT_EQ(take(0, DI_OK), Changes{});
  EXPECT_NE(WaitForSingleObject(event, 0), WAIT_OBJECT_0);

  // The stick pushed right with A held: two changes seen together.
  host::PadReading reading;
  reading.axes[a::LeftX] = 32767;
  reading.buttons = b::A;
  Host().SetPadReading(3, reading);
  pump();
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
  EXPECT_EQ(take(DIGDD_PEEK, DI_OK), (Changes{{DIJOFS_X, 1000}, {48, 0x80}}));
  // Changes found in one sampling share a sequence number, which marks them as simultaneous.
  EXPECT_EQ(data[0].dwSequence, data[1].dwSequence);
  // The peek left both entries in the buffer, so this take returns them again; it removes them,
  // and the next one finds none.
  EXPECT_EQ(take(0, DI_OK), (Changes{{DIJOFS_X, 1000}, {48, 0x80}}));
  EXPECT_EQ(take(0, DI_OK), Changes{});
  // Without this the event would still be set from the last change, and the wait after Poll would
  // prove nothing.
  ResetEvent(event);

  // Released and the direction pad pressed up: a Poll reads the pad too.
  // Four changes for three places: the newest is lost, and the take says so
  // once.
  reading = host::PadReading{};
  reading.axes[a::LeftY] = -32768;
  reading.buttons = b::DpadUp;
  Host().SetPadReading(3, reading);
  // Poll answers DI_NOEFFECT and yet samples the pad: the event is set and the changes are
  // buffered with no pump in between.
  EXPECT_EQ(device->Poll(), DI_NOEFFECT);
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
  // Entries come in order of offset: X back to 0, Y to -1000, the direction pad at 32 to 0 for up.
  // The fourth, A's release at offset 48, is the one that finds no room.
  EXPECT_EQ(take(0, DI_BUFFEROVERFLOW), (Changes{{DIJOFS_X, 0}, {DIJOFS_Y, static_cast<DWORD>(-1000)}, {32, 0}}));
  EXPECT_EQ(take(0, DI_OK), Changes{});

  // A flush empties the buffer without handing anything out.
  reading.axes[a::RightX] = 32767;
  Host().SetPadReading(3, reading);
  pump();
  // INFINITE with no array asks for everything to be discarded, and the count comes back as the
  // number of entries dropped.
  count = INFINITE;
  EXPECT_EQ(device->GetDeviceData(sizeof(DIDEVICEOBJECTDATA), nullptr, &count, 0), DI_OK);
  // Only RightX differs from the last reading. The lost release of A does not come back as a
  // second change, so the device remembers the newest reading even when an entry did not fit.
  EXPECT_EQ(count, 1u);
  EXPECT_EQ(take(0, DI_OK), Changes{});
  // The device holds the event for its notifications, so it goes before the handle is closed.
  device->Release();
  CloseHandle(event);
}

TEST_F(DirectInputTest, EffectsDriveThePadsMotors) {
  Host().SetPads({Pad(3, true)});
  IDirectInputDevice8W* device = nullptr;
  ASSERT_EQ(input_->CreateDevice(Enumerate(DI8DEVCLASS_GAMECTRL)[0].guidInstance, &device, nullptr), DI_OK);
  // Half of the full 10000. The constant force feeds the low motor and the sine the high one.
  DICONSTANTFORCE constant{5000};
  DIEFFECT parameters{};
  parameters.dwSize = sizeof parameters;
  parameters.dwGain = 10000;
  parameters.cbTypeSpecificParams = sizeof constant;
  parameters.lpvTypeSpecificParams = &constant;
  IDirectInputEffect* low = nullptr;
  // The effect keeps the gain it is given here. The structure is changed for the sine before this
  // effect starts; a gain read at the start would be 5000 and give a quarter strength instead of
  // half.
  ASSERT_EQ(device->CreateEffect(GUID_ConstantForce, &parameters, &low, nullptr), DI_OK);
  DIPERIODIC periodic{10000, 0, 0, 1500000};
  parameters.dwGain = 5000;
  parameters.cbTypeSpecificParams = sizeof periodic;
  parameters.lpvTypeSpecificParams = &periodic;
  IDirectInputEffect* high = nullptr;
  ASSERT_EQ(device->CreateEffect(GUID_Sine, &parameters, &high, nullptr), DI_OK);
  // Drops whatever was logged before this, so that the records counted below come from the two
  // starts alone.
  Host().ClearRumbleLog();

  // The effects run although the device was given no data format and never acquired.
  ASSERT_EQ(low->Start(INFINITE, 0), DI_OK);
  // DIEP_START makes setting the parameters start the effect as well, so no separate Start is
  // needed. The gain is not among the flags and stays as it was at creation.
  ASSERT_EQ(high->SetParameters(&parameters, DIEP_TYPESPECIFICPARAMS | DIEP_START), DI_OK);
  std::vector<host::HeadlessHost::RumbleRecord> log = Host().RumbleLog();
  ASSERT_EQ(log.size(), 2u);
  // Each record holds both motors, so the second start still shows the first effect running. The
  // integer division gives 32767 out of 65535.
  EXPECT_EQ(log[1].low, 5000 * 65535 / 10000);   // half strength
  EXPECT_EQ(log[1].high, 5000 * 65535 / 10000);  // full magnitude at half gain
  ASSERT_EQ(low->Stop(), DI_OK);
  // Unload ends the running effect just as Stop does for the other, so the last record has both
  // motors at 0.
  high->Unload();
  log = Host().RumbleLog();
  EXPECT_EQ(log.back().low, 0);
  EXPECT_EQ(log.back().high, 0);
  DICONSTANTFORCE* wrong = nullptr;
  parameters.lpvTypeSpecificParams = wrong;
  EXPECT_EQ(low->SetParameters(&parameters, DIEP_TYPESPECIFICPARAMS), DIERR_INVALIDPARAM);
  low->Release();
  high->Release();
  device->Release();
}

}  // namespace
