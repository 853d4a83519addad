// The input system on the headless host: keys pressed on the host reach the
// key table under their DirectInput key codes, scripted pads reach the pad
// records through the stand-in's controller and joystick interfaces, and the
// clock decides when devices are read and when motor states are sent again.
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "Library/Window/WindowTestFixture.h"
#include "Support/FakeClock.h"
#include "Support/WindowLayout.h"
#include "Window/Pads.h"

namespace {

using namespace GameLib;
using namespace standin;
using ScriptedPad = host::HeadlessHost::ScriptedPad;

ScriptedPad Gamepad(std::uint32_t id) {
  ScriptedPad pad;
  pad.info.id = id;
  pad.info.name = u"Pad";
  pad.info.gamepad = true;
  pad.info.axes = host::kPadAxes;
  pad.info.buttons = 15;
  pad.info.rumble = true;
  return pad;
}

ScriptedPad Joystick(std::uint32_t id, int axes, int buttons, int hats) {
  ScriptedPad pad;
  pad.info.id = id;
  pad.info.name = u"Stick";
  pad.info.axes = axes;
  pad.info.buttons = buttons;
  pad.info.hats = hats;
  return pad;
}

class InputTest : public windowtest::WindowFixture {
 protected:
  void SetUp() override {
    WindowFixture::SetUp();
    window::ResetPadSlots();
    WindowState.windowMode = 1;
    WindowState.windowsVersion = 268;
    // These tests read pads through the controller and joystick functions
    // (DirectInputPathTest.cpp covers DirectInput).
    SetUseDirectInput(0);
    ASSERT_EQ(InitMainWindow(), 0);
    hostWindow_ = window::GetWindowInfo(WindowState.mainWindow)->hostWindow;
  }
  void TearDown() override {
    EndInputSystem();
    EndMainWindow();
    window::ResetPadSlots();
    WindowFixture::TearDown();
  }

  void Inject(host::EventType type, std::uint32_t key = 0, std::int32_t button = 0) {
    host::Event event;
    event.type = type;
    event.window = hostWindow_;
    event.key = key;
    event.button = button;
    host_.host().InjectEvent(event);
  }
  void Press(std::uint32_t usage) { Inject(host::EventType::KeyDown, usage); }
  void Release(std::uint32_t usage) { Inject(host::EventType::KeyUp, usage); }
  void Tick(int ms = 1) { clock_.AdvanceMilliseconds(static_cast<std::uint64_t>(ms)); }
  void SetPads(std::vector<ScriptedPad> pads) { host_.host().SetPads(std::move(pads)); }
  void SetReading(std::uint32_t id, const host::PadReading& reading) { host_.host().SetPadReading(id, reading); }

  testsupport::FakeClock clock_;
  host::WindowId hostWindow_ = host::kNoWindow;
};

TEST_F(InputTest, HostKeysLandOnTheirKeyCodesThroughTheSystemKeyboardState) {
  struct Case {
    std::uint32_t usage;
    std::vector<int> codes;
  };
  const Case cases[] = {
      {host::key::A, {0x1E}},           {29 /* Z */, {0x2C}},
      {host::key::Num1, {0x02}},        {host::key::Num0, {0x0B}},
      {host::key::Enter, {0x1C, 0x9C}}, {88 /* keypad Enter */, {0x1C, 0x9C}},
      {host::key::Escape, {0x01}},      {host::key::Space, {0x39}},
      {host::key::Up, {0xC8}},          {host::key::Down, {0xD0}},
      {90 /* keypad 2 */, {0x50}},      {host::key::LeftShift, {0x2A}},
      {host::key::RightShift, {0x36}},  {host::key::LeftControl, {0x1D}},
      {host::key::RightAlt, {0xB8}},    {host::key::F1, {0x3B}},
      {69 /* F12 */, {0x58}},           {47 /* [ */, {0x1A}},
      {76 /* Delete */, {0xD3}},        {148 /* zenkaku / hankaku */, {0x94}},
  };
  ASSERT_EQ(InitInputSystem(), 0);
  for (const Case& c : cases) {
    Press(c.usage);
    Tick();
    std::uint8_t keys[kKeyCount] = {};
    ASSERT_EQ(GetKeyboardSnapshot(keys), 0);
    int pressed = 0;
    for (int k = 0; k < kKeyCount; ++k) pressed += keys[k];
    EXPECT_EQ(pressed, static_cast<int>(c.codes.size())) << "usage " << c.usage;
    for (int code : c.codes) EXPECT_EQ(IsKeyDown(code), 1) << "usage " << c.usage << " code " << code;
    Release(c.usage);
    Tick();
    EXPECT_EQ(IsKeyDown(c.codes.front()), 0) << "usage " << c.usage;
  }
}

TEST_F(InputTest, AQueryBeforeTheStartStartsTheSystemAndAnswersWithTheStartResult) {
  Press(29);
  EXPECT_EQ(InputDeviceState.started, 0);
  EXPECT_EQ(IsKeyDown(0x2C), 0);
  EXPECT_EQ(InputDeviceState.started, 1);
  Tick();
  EXPECT_EQ(IsKeyDown(0x2C), 1);
  // Without pads the keyboard flag alone gives pad 1's keys: Z is button 1,
  // the down arrow is down.
  EXPECT_EQ(GetPadButtonMask(kPadWithKeyboard), 0x10);
  Press(host::key::Down);
  Tick();
  EXPECT_EQ(GetPadButtonMask(kPadWithKeyboard), 0x11);
  EXPECT_EQ(GetPadButtonMask(kPadWithKeyboard | 1), 0x11);
  EXPECT_EQ(GetPadButtonMask(1), 0);
  EXPECT_EQ(GetPadButtonMask(3), 0);
}

TEST_F(InputTest, TheKeyboardIsReadAtMostOncePerMillisecond) {
  ASSERT_EQ(InitInputSystem(), 0);
  EXPECT_EQ(IsKeyDown(0x2C), 0);
  Press(29);
  EXPECT_EQ(IsKeyDown(0x2C), 0);  // the same millisecond: the table stands
  Tick();
  EXPECT_EQ(IsKeyDown(0x2C), 1);
}

TEST_F(InputTest, OutOfRangePadNumbersAndKeyCodesNeverLeaveTheirTables) {
  ASSERT_EQ(InitInputSystem(), 0);
  Press(29);
  Tick();
  // Pad numbers beyond the sixteen rows of the key assignment read nothing.
  EXPECT_EQ(GetPadButtonMask(kPadWithKeyboard | 17), 0);
  EXPECT_EQ(GetPadButtonMask(kPadWithKeyboard | 0x0FFF), 0);
  // Negative numbers down to -4096 carry the keyboard bit and read pad 1's
  // row; below that the bit is clear and there is no pad to read.
  EXPECT_EQ(GetPadButtonMask(-5), 0x10);
  EXPECT_EQ(GetPadButtonMask(-1), 0x10);
  EXPECT_EQ(GetPadButtonMask(-4096), 0x10);
  EXPECT_EQ(GetPadButtonMask(-4097), 0);
  EXPECT_EQ(GetPadButtonMask(kPadWithKeyboard | 16), 0);  // pad 16 exists, nothing assigned
  EXPECT_EQ(SetPadKeyAssignment(17, 0, 0x2C, 0, 0, 0), -1);
  EXPECT_EQ(SetPadKeyAssignment(1, 32, 0x2C, 0, 0, 0), -1);
  // Key codes from the game's configuration are taken modulo 256.
  ASSERT_EQ(SetPadKeyAssignment(2, 20, 0x12C, 0, 0, 0), 0);
  EXPECT_EQ(GetPadButtonMask(kPadWithKeyboard | 2), 1 << 20);
  EXPECT_EQ(IsKeyDown(0x12C), 1);
  EXPECT_EQ(IsKeyDown(-1), 0);
}

TEST_F(InputTest, AControllerReadsAsAJoystickStateWithItsYAxisGrowingDownward) {
  SetPads({Gamepad(7)});
  ASSERT_EQ(InitInputSystem(), 0);
  ASSERT_EQ(GetPadCount(), 1);
  EXPECT_EQ(IsPadXInput(1), 1);
  host::PadReading r;
  r.axes[host::padaxis::LeftY] = -32768;  // pushed fully up
  r.buttons = host::padbutton::A | host::padbutton::B;
  SetReading(7, r);
  Tick();
  PadJoystickState js{};
  ASSERT_EQ(GetPadDirectInputState(1, &js), 0);
  EXPECT_EQ(js.Y, -1000);
  EXPECT_EQ(js.X, 0);
  EXPECT_EQ(js.Buttons[0], 0x80);
  EXPECT_EQ(js.Buttons[1], 0x80);
  EXPECT_EQ(js.POV[0], kPovCentred);
  PadXInputState xs{};
  ASSERT_EQ(GetPadXInputState(1, &xs), 0);
  EXPECT_EQ(xs.ThumbLY, 32767);
  EXPECT_EQ(xs.Buttons[12], 1);  // A is bit 12 of the controller's button word
  EXPECT_EQ(xs.Buttons[13], 1);
  EXPECT_EQ(GetPadButtonMask(1), kPadUp | 0x10 | 0x20);

  r = host::PadReading{};
  r.buttons = host::padbutton::DpadDown | host::padbutton::DpadRight;
  r.axes[host::padaxis::TriggerLeft] = 32767;
  SetReading(7, r);
  Tick();
  ASSERT_EQ(GetPadDirectInputState(1, &js), 0);
  EXPECT_EQ(js.POV[0], 13500u);
  EXPECT_EQ(js.Z, 1000);
  EXPECT_EQ(GetPadButtonMask(1), kPadDown | kPadRight);
}

TEST_F(InputTest, AJoystickHatAndAxisAddUpInTheMask) {
  SetPads({Joystick(3, 2, 30, 1)});
  ASSERT_EQ(InitInputSystem(), 0);
  ASSERT_EQ(GetPadCount(), 1);
  EXPECT_EQ(IsPadXInput(1), 0);
  host::PadReading r;
  r.axes[0] = -32768;
  r.axes[2] = 32767;  // a third axis the pad does not report is not read
  r.hat = host::padhat::Up | host::padhat::Right;
  r.buttons = (1u << 0) | (1u << 23) | (1u << 24);
  SetReading(3, r);
  Tick();
  PadJoystickState js{};
  ASSERT_EQ(GetPadDirectInputState(1, &js), 0);
  EXPECT_EQ(js.X, -1000);
  EXPECT_EQ(js.Y, 0);
  EXPECT_EQ(js.Z, 0);
  EXPECT_EQ(js.POV[0], 4500u);
  EXPECT_EQ(GetPadButtonMask(1), kPadLeft | kPadUp | kPadRight | 0x10 | 0x8000000);
  PadXInputState xs{};
  xs.LeftTrigger = 9;
  EXPECT_EQ(GetPadXInputState(1, &xs), -1);
  EXPECT_EQ(xs.LeftTrigger, 0);
}

TEST_F(InputTest, ControllersKeepTheirUserIndicesAndComeBeforeJoysticks) {
  SetPads({Gamepad(1), Gamepad(2), Joystick(3, 2, 4, 0), Gamepad(4)});
  ASSERT_EQ(InitInputSystem(), 0);
  EXPECT_EQ(GetPadCount(), 4);
  // The second controller goes away: the third keeps user index 2.
  SetPads({Gamepad(1), Joystick(3, 2, 4, 0), Gamepad(4)});
  ASSERT_EQ(SetupJoypads(), 0);
  ASSERT_EQ(GetPadCount(), 3);
  EXPECT_EQ(InputDeviceState.pads[0].xinputIndex, 0);
  EXPECT_EQ(InputDeviceState.pads[1].xinputIndex, 2);
  EXPECT_EQ(InputDeviceState.pads[2].xinputIndex, -1);
  EXPECT_EQ(InputDeviceState.xinputPadCount, 2);
  EXPECT_EQ(IsPadXInput(2), 1);
  EXPECT_EQ(IsPadXInput(3), 0);
  EXPECT_EQ(IsPadXInput(4), -1);
  PadJoystickState js{};
  EXPECT_EQ(GetPadDirectInputState(4, &js), -1);
  EXPECT_EQ(js.POV[3], kPovCentred);
}

TEST_F(InputTest, OnlyTheDirectStateAndTheMaskReadThroughTheKeyboardBit) {
  SetPads({Gamepad(1)});
  ASSERT_EQ(InitInputSystem(), 0);
  const int pad = kPadWithKeyboard | 1;
  PadJoystickState js{};
  EXPECT_EQ(GetPadDirectInputState(pad, &js), 0);
  EXPECT_EQ(GetPadButtonMask(pad), 0);
  // Every other pad call takes the bit as part of the number: no such pad.
  EXPECT_EQ(IsPadXInput(pad), -1);
  PadXInputState xs{};
  xs.LeftTrigger = 9;
  EXPECT_EQ(GetPadXInputState(pad, &xs), -1);
  EXPECT_EQ(xs.LeftTrigger, 0);
  EXPECT_EQ(SetPadDeadZone(pad, 0.5), 0);
  EXPECT_EQ(InputDeviceState.pads[0].deadZone, kDefaultPadDeadZone);
  VibrationMotor& strong = InputDeviceState.pads[0].motors[0];
  strong.on = 1;
  strong.power = 5000;
  EXPECT_EQ(StopPadVibration(pad, 0), 0);
  EXPECT_EQ(strong.on, 1);
  EXPECT_EQ(strong.power, 5000);
  EXPECT_EQ(StopPadVibration(1, 0), 0);
  EXPECT_EQ(strong.on, 0);
}

TEST_F(InputTest, APadThatCannotBeReadIsLeftOutOrReadsCentred) {
  ScriptedPad broken = Gamepad(1);
  broken.readFails = true;  // fails the check at discovery
  SetPads({broken, Gamepad(2), Joystick(3, 2, 4, 1)});
  ASSERT_EQ(InitInputSystem(), 0);
  ASSERT_EQ(GetPadCount(), 2);
  EXPECT_EQ(InputDeviceState.pads[0].xinputIndex, 1);

  host::PadReading r;
  r.axes[host::padaxis::LeftX] = 32767;
  SetReading(3, r);
  r.buttons = host::padbutton::DpadUp;
  SetReading(2, r);
  Tick();
  EXPECT_EQ(GetPadButtonMask(1), kPadRight | kPadUp);
  EXPECT_EQ(GetPadButtonMask(2), kPadRight);
  host_.host().SetPadReadFails(2, true);
  host_.host().SetPadReadFails(3, true);
  Tick();
  // A controller that stops answering keeps its axes and buttons but loses
  // its raw state and its direction pad; a joystick is cleared.
  PadJoystickState js{};
  ASSERT_EQ(GetPadDirectInputState(1, &js), 0);
  EXPECT_EQ(js.X, 1000);
  EXPECT_EQ(js.POV[0], kPovCentred);
  PadXInputState xs{};
  ASSERT_EQ(GetPadXInputState(1, &xs), 0);
  EXPECT_EQ(xs.ThumbLX, 0);
  ASSERT_EQ(GetPadDirectInputState(2, &js), 0);
  EXPECT_EQ(js.X, 0);
  EXPECT_EQ(GetPadButtonMask(2), 0);
}

TEST_F(InputTest, APadConnectedLaterJoinsThroughTheDeviceChangeMessage) {
  ASSERT_EQ(InitInputSystem(), 0);
  EXPECT_EQ(GetPadCount(), 0);
  SetPads({Joystick(5, 2, 4, 0), Gamepad(6)});
  Inject(host::EventType::PadsChanged);
  ProcessWindowMessagesCore();
  ASSERT_EQ(GetPadCount(), 2);
  EXPECT_EQ(IsPadXInput(1), 1);
  SetPads({Joystick(5, 2, 4, 0)});
  Inject(host::EventType::PadsChanged);
  ProcessWindowMessagesCore();
  ASSERT_EQ(GetPadCount(), 1);
  EXPECT_EQ(IsPadXInput(1), 0);
}

TEST_F(InputTest, EachPadIsReadAtMostOncePerMillisecond) {
  SetPads({Gamepad(1)});
  ASSERT_EQ(InitInputSystem(), 0);
  Tick();
  const std::uint64_t before = host_.host().PadReadCount();
  GetPadButtonMask(1);
  GetPadButtonMask(1);
  PadJoystickState js{};
  GetPadDirectInputState(1, &js);
  EXPECT_EQ(host_.host().PadReadCount(), before + 1);
  Tick();
  GetPadButtonMask(1);
  EXPECT_EQ(host_.host().PadReadCount(), before + 2);
}

TEST(InputConversionTest, DeadZonesScaleEachKindOfAxisAsWorkedByHand) {
  // Default dead zone 22937: joystick z = 11468 and L = 21300; controller
  // thumbs z = 11468 over 21299; triggers t = 89 over 166.
  struct Case {
    std::uint32_t value;
    std::int32_t axis;
  };
  const Case joystick[] = {{0, -1000}, {1, -999},  {10650, -500}, {21299, 0},   {21300, 0},   {32767, 0},
                           {44236, 0}, {44237, 0}, {54886, 500},  {65534, 999}, {65535, 1000}};
  for (const Case& c : joystick) EXPECT_EQ(JoystickAxisToAxis(c.value, kDefaultPadDeadZone), c.axis) << c.value;
  const std::pair<std::int16_t, std::int32_t> thumbs[] = {{-32768, -1000}, {-32767, -1000}, {-22000, -494},
                                                          {-11468, 0},     {11469, 0},      {22000, 494},
                                                          {32766, 999},    {32767, 1000}};
  for (const auto& [value, axis] : thumbs) EXPECT_EQ(ControllerThumbToAxis(value, kDefaultPadDeadZone), axis) << value;
  EXPECT_EQ(ControllerTriggersToAxis(255, 0, kDefaultPadDeadZone), 1000);
  EXPECT_EQ(ControllerTriggersToAxis(0, 255, kDefaultPadDeadZone), -1000);
  EXPECT_EQ(ControllerTriggersToAxis(172, 0, kDefaultPadDeadZone), 500);
  EXPECT_EQ(ControllerTriggersToAxis(255, 255, kDefaultPadDeadZone), 0);
  EXPECT_EQ(ControllerTriggersToAxis(89, 89, kDefaultPadDeadZone), 0);
  // A full dead zone reads every axis as centred, without dividing by zero.
  EXPECT_EQ(JoystickAxisToAxis(60000, 65536), 0);
  EXPECT_EQ(ControllerThumbToAxis(30000, 65536), 0);
  EXPECT_EQ(ControllerTriggersToAxis(255, 0, 65536), 0);
  // No dead zone.
  EXPECT_EQ(JoystickAxisToAxis(49152, 0), 500);
  EXPECT_EQ(ControllerThumbToAxis(16384, 0), 500);
}

TEST_F(InputTest, DeadZonesAreClampedAndStoredPerPad) {
  SetPads({Gamepad(1)});
  ASSERT_EQ(InitInputSystem(), 0);
  EXPECT_EQ(InputDeviceState.pads[0].deadZone, kDefaultPadDeadZone);
  const std::pair<double, std::int32_t> cases[] = {{1.5, 65536}, {-1.0, 0}, {0.15, 9830}, {0.35, 22937}};
  for (const auto& [fraction, stored] : cases) {
    EXPECT_EQ(SetPadDeadZone(1, fraction), 0);
    EXPECT_EQ(InputDeviceState.pads[0].deadZone, stored) << fraction;
  }
  EXPECT_EQ(SetPadDeadZone(2, 0.5), 0);
  host::PadReading r;
  r.axes[host::padaxis::LeftX] = 16384;
  host_.host().SetPadReading(1, r);
  SetPadDeadZone(1, 0.0);
  Tick();
  PadJoystickState js{};
  GetPadDirectInputState(1, &js);
  EXPECT_EQ(js.X, 500);
}

TEST_F(InputTest, ControllerMotorsAreSentOnChangeAndAgainEverySecond) {
  SetPads({Gamepad(1)});
  ASSERT_EQ(InitInputSystem(), 0);
  auto& log = host_.host();
  log.ClearRumbleLog();
  auto rumbles = [&] { return log.RumbleLog().size(); };
  UpdatePadVibration();  // nothing was ever sent: the off state goes out
  ASSERT_EQ(rumbles(), 1u);
  Tick(500);
  UpdatePadVibration();
  EXPECT_EQ(rumbles(), 1u);
  Tick(500);
  UpdatePadVibration();
  EXPECT_EQ(rumbles(), 1u);  // exactly 1000 ms is not yet overdue
  Tick(1);
  UpdatePadVibration();
  EXPECT_EQ(rumbles(), 2u);

  VibrationMotor& strong = InputDeviceState.pads[0].motors[0];
  VibrationMotor& weak = InputDeviceState.pads[0].motors[1];
  strong.on = 1;
  strong.power = 5000;
  strong.playTimeLimit = -1;
  weak.on = 1;
  weak.power = 10000;
  weak.playTimeLimit = 100;
  weak.lastStepTime = static_cast<std::uint32_t>(GetMilliSecondCount());
  UpdatePadVibration();
  ASSERT_EQ(rumbles(), 3u);
  EXPECT_EQ(log.RumbleLog().back().low, 32767);
  EXPECT_EQ(log.RumbleLog().back().high, 65535);
  Tick(60);
  UpdatePadVibration();
  EXPECT_EQ(weak.on, 1);
  EXPECT_EQ(rumbles(), 3u);
  Tick(40);
  UpdatePadVibration();  // the weak motor's 100 ms are up
  EXPECT_EQ(weak.on, 0);
  EXPECT_EQ(weak.power, 10000);
  ASSERT_EQ(rumbles(), 4u);
  EXPECT_EQ(log.RumbleLog().back().high, 0);

  // Inactive without background running: the motors are stilled once.
  WindowState.active = 0;
  Tick();
  UpdatePadVibration();
  ASSERT_EQ(rumbles(), 5u);
  EXPECT_EQ(log.RumbleLog().back().low, 0);
  Tick();
  UpdatePadVibration();
  EXPECT_EQ(rumbles(), 5u);
  WindowState.active = 1;
  StopPadVibration(1, -1);
  EXPECT_EQ(strong.on, 0);
}

// Across the wrap of the 31-bit millisecond count a motor's play time still
// grows by the time that passed, and the once-a-second resend of the motor
// state is not due early.
TEST_F(InputTest, ControllerMotorsCountTimeAcrossTheMillisecondWrap) {
  SetPads({Gamepad(1)});
  ASSERT_EQ(InitInputSystem(), 0);
  clock_.SetMonotonic((0x7FFFFFFFull - 29) * 1'000'000);
  ASSERT_EQ(GetMilliSecondCount(), 0x7FFFFFFF - 29);
  auto& log = host_.host();
  VibrationMotor& weak = InputDeviceState.pads[0].motors[1];
  weak.on = 1;
  weak.power = 10000;
  weak.playTimeLimit = 100;
  weak.lastStepTime = static_cast<std::uint32_t>(GetMilliSecondCount());
  log.ClearRumbleLog();
  UpdatePadVibration();
  ASSERT_EQ(log.RumbleLog().size(), 1u);
  Tick(60);  // 30 ms past the wrap
  UpdatePadVibration();
  EXPECT_EQ(weak.on, 1);
  EXPECT_EQ(log.RumbleLog().size(), 1u);
  Tick(40);
  UpdatePadVibration();
  EXPECT_EQ(weak.on, 0);
  EXPECT_EQ(log.RumbleLog().size(), 2u);
}

TEST_F(InputTest, WheelNotchesKeepTheirRemainderOnlyWhenAsked) {
  WindowState.wheelVertical = -250;
  EXPECT_EQ(TakeMouseWheelDelta(1), -2);
  EXPECT_EQ(WindowState.wheelVertical, -10);
  EXPECT_EQ(TakeMouseWheelDelta(1), 0);
  WindowState.wheelVertical = 250;
  EXPECT_EQ(TakeMouseWheelDelta(0), 2);
  EXPECT_EQ(WindowState.wheelVertical, 250);
}

TEST_F(InputTest, MouseButtonsComeFromTheKeyboardStateAndExtraButtonsFromVistaOn) {
  ASSERT_EQ(InitInputSystem(), 0);
  Inject(host::EventType::MouseButtonDown, 0, host::button::Left);
  Inject(host::EventType::MouseButtonDown, 0, host::button::Middle);
  Inject(host::EventType::MouseButtonDown, 0, host::button::X2);
  Tick();
  EXPECT_EQ(GetMouseButtonState(), 0x1 | 0x4 | 0x10);
  WindowState.windowsVersion = 263;
  EXPECT_EQ(GetMouseButtonState(), 0x1 | 0x4);
}

TEST_F(InputTest, TheCursorMovesInDrawingPixelsScaledByTheZoom) {
  SetWindowZoomRate(2.0, 0);
  MoveMouseCursor(10, 20);
  POINT point{};
  ASSERT_TRUE(GetCursorPos(&point));
  EXPECT_EQ(point.x, WindowState.clientRect.left + 20);
  EXPECT_EQ(point.y, WindowState.clientRect.top + 40);
  int x = 0;
  int y = 0;
  GetMouseClientPosition(&x, &y);
  EXPECT_EQ(x, 10);
  EXPECT_EQ(y, 20);
  MoveMouseCursor(-5, 10000);  // kept inside the drawing area
  GetMouseClientPosition(&x, &y);
  EXPECT_EQ(x, 0);
  EXPECT_EQ(y, 480);

  // Maximised into a 1400 x 960 client area the rate is min(1400 / 640,
  // 960 / 480) = 2, and the 1280 x 960 drawing sits 60 pixels from the left.
  SetWindowZoomRate(1.0, 0);
  WindowState.maximized = 1;
  WindowState.maximizedClientRect = RECT{0, 0, 1400, 960};
  ASSERT_DOUBLE_EQ(GetWindowZoomRate(), 2.0);
  MoveMouseCursor(100, 100);
  ASSERT_TRUE(GetCursorPos(&point));
  EXPECT_EQ(point.x, WindowState.clientRect.left + 60 + 200);
  EXPECT_EQ(point.y, WindowState.clientRect.top + 200);
  GetMouseClientPosition(&x, &y);
  EXPECT_EQ(x, 100);
  EXPECT_EQ(y, 100);
  WindowState.maximized = 0;
}

TEST_F(InputTest, InFullScreenTheCursorMovesThroughTheScaledScreenRectangle) {
  // A 640 x 480 screen on the 1920 x 1080 desktop fills 240, 0 to 1680, 1080
  // of the full-screen window, which covers the display.
  WindowState.windowMode = 0;
  WindowState.clientRect = RECT{0, 0, 1920, 1080};
  ScreenModeSettings.screenWidth = 640;
  ScreenModeSettings.screenHeight = 480;
  ScreenModeSettings.scalingModeInEffect = 0;
  MoveMouseCursor(320, 240);
  POINT point{};
  ASSERT_TRUE(GetCursorPos(&point));
  EXPECT_EQ(point.x, 960);
  EXPECT_EQ(point.y, 540);
  MoveMouseCursor(0, 0);
  ASSERT_TRUE(GetCursorPos(&point));
  EXPECT_EQ(point.x, 240);
  EXPECT_EQ(point.y, 0);
  int x = -1;
  int y = -1;
  GetMouseClientPosition(&x, &y);
  EXPECT_EQ(x, 0);
  EXPECT_EQ(y, 0);
  WindowState.windowMode = 1;
}

// ---- Cursor, click and touch: one rule ---------------------------------------------------------

// A 64 x 48 screen shown in each layout a game meets: zoomed windows from 1
// to 3 in small steps (and a zoom that differs along the axes), maximised
// windows with and without stretching, and full screen in each scaling mode
// on the host's 1920 x 1080 display.
using InputLayout = testsupport::WindowLayout;

constexpr InputLayout kInputLayouts[] = {
    {"Zoom1", 0, 1, 1.0, 1.0},          {"Zoom1.25", 0, 1, 1.25, 1.25},     {"Zoom1.33", 0, 1, 1.33, 1.33},
    {"Zoom1.5", 0, 1, 1.5, 1.5},        {"Zoom1.75", 0, 1, 1.75, 1.75},     {"Zoom2", 0, 1, 2.0, 2.0},
    {"Zoom2.25", 0, 1, 2.25, 2.25},     {"Zoom2.5", 0, 1, 2.5, 2.5},        {"Zoom2.75", 0, 1, 2.75, 2.75},
    {"Zoom3", 0, 1, 3.0, 3.0},          {"ZoomWideAndLow", 0, 1, 1.5, 0.75},
    {"MaximisedStretched", 1, 1, 1.0, 1.0},
    {"MaximisedUnstretched", 1, 0, 1.0, 1.0},
    {"MaximisedUnstretchedZoom1.33", 1, 0, 1.33, 1.33},
    {"FullScreenDesktopWindow", 0, 1, 1.0, 1.0, 0},
    {"FullScreenDesktopMode", 0, 1, 1.0, 1.0, 1},
    {"FullScreenMultipleMode", 0, 1, 1.0, 1.0, 2},
    {"FullScreenLargestMode", 0, 1, 1.0, 1.0, 3},
};

constexpr int kLayoutW = 64;
constexpr int kLayoutH = 48;

class PointerLayoutTest : public InputTest {
 protected:
  void TearDown() override {
    if (started_) {
      EndInputSystem();
      EndGraphics();
    }
    InputTest::TearDown();
  }

  // The screen on the software renderer, started once (the fixture's own
  // window goes first), shown in layout `l`: the window active, one frame
  // flipped.
  void Show(const InputLayout& l) {
    if (!started_) {
      EndInputSystem();
      EndMainWindow();
      ResetAll();
      window::ResetPadSlots();
      standin::d3d9record::RegisterDirectDraw();
      started_ = true;
      StartGraphics(nullptr, 32, kLayoutW, kLayoutH);
      ASSERT_FALSE(HasFatalFailure());
      WindowState.windowsVersion = 268;
      SetUseDirectInput(0);
      ASSERT_EQ(InitInputSystem(), 0);
    }
    WindowState.active = 1;
    ASSERT_EQ(ChangeWindowMode(1), 0);
    // A window leaves the last layout's maximised state first.
    if (l.fullScreenMode < 0) ASSERT_EQ(SetWindowMaximizedFlag(0), 0);
    testsupport::ApplyWindowLayout(l);
    ASSERT_FALSE(HasFailure()) << l.name;
    ProcessWindowMessages();
    ASSERT_EQ(ClearDrawTarget(), 0);
    ASSERT_EQ(PresentFrame(), 0);
    ProcessWindowMessages();
    hostWindow_ = window::GetWindowInfo(WindowState.mainWindow)->hostWindow;
  }

  // The picture inside the client area (client coordinates).
  static standin::RECT Picture() {
    if (WindowState.windowMode != 0) return DrawAreaInClient();
    const ScreenModeSettingsRecord& s = ScreenModeSettings;
    if (s.scalingModeInEffect == 2) return standin::RECT{0, 0, kLayoutW, kLayoutH};
    Graphics_RefreshDisplaySize();
    return standin::RECT{s.destLeft, s.destTop, s.destRight, s.destBottom};
  }

  // What each way of pointing at client pixel (x, y) reads.
  static standin::POINT CursorAt(int x, int y) {
    EXPECT_TRUE(SetCursorPos(WindowState.clientRect.left + x, WindowState.clientRect.top + y));
    standin::POINT read{-1000, -1000};
    GetMouseClientPosition(&read.x, &read.y);
    return read;
  }
  // A left click there: the press is seen, and the position read with it.
  standin::POINT ClickAt(int x, int y) {
    SetCursorPos(0, 0);
    host::Event event;
    event.type = host::EventType::MouseButtonDown;
    event.window = hostWindow_;
    event.button = host::button::Left;
    event.x = x;
    event.y = y;
    host_.host().InjectEvent(event);
    ProcessWindowMessages();
    Tick();
    EXPECT_EQ(GetMouseButtonState() & 1, 1);
    standin::POINT read{-1000, -1000};
    GetMouseClientPosition(&read.x, &read.y);
    event.type = host::EventType::MouseButtonUp;
    host_.host().InjectEvent(event);
    ProcessWindowMessages();
    return read;
  }
  // A finger put down there: the one touch point read.
  standin::POINT TouchAt(int x, int y) {
    host::Event event;
    event.type = host::EventType::TouchDown;
    event.window = hostWindow_;
    event.touchId = 7;
    event.x = x;
    event.y = y;
    host_.host().InjectEvent(event);
    ProcessWindowMessages();
    standin::POINT read{-1000, -1000};
    int id = -1;
    EXPECT_EQ(GetTouchPointCount(), 1);
    EXPECT_EQ(GetTouchPoint(0, &read.x, &read.y, &id, nullptr, nullptr), 0);
    EXPECT_EQ(id, 7);
    return read;
  }

  bool started_ = false;
};

// A few pixels worked by hand: at zoom 1.5 the window pixels 0, 1, 2, 3 of
// the picture have their centres over 0.33, 1, 1.67 and 2.33 of the
// drawing; in full screen on the desktop the 64 x 48 screen fills 1440 x
// 1080 from 240, 0, and pixel 22 from the picture's edge is the first
// whose centre, 22.5 x 64 / 1440 = 1, lies over point 1 (the same along
// y: 22.5 x 48 / 1080 = 1).
TEST_F(PointerLayoutTest, ThePointerReadsThePointUnderThePixelsCentreAsWorkedByHand) {
  ASSERT_NO_FATAL_FAILURE(Show(kInputLayouts[3]));
  const standin::RECT p = Picture();
  ASSERT_EQ(p.right - p.left, 96);
  for (const auto& [offset, point] : {std::pair{0, 0}, {1, 1}, {2, 1}, {3, 2}, {95, 63}}) {
    SCOPED_TRACE(offset);
    const standin::POINT read = CursorAt(p.left + offset, p.top);
    EXPECT_EQ(read.x, point);
  }
  ASSERT_NO_FATAL_FAILURE(Show(kInputLayouts[14]));
  EXPECT_EQ(Picture().left, 240);
  EXPECT_EQ(Picture().right, 1680);
  EXPECT_EQ(WindowState.clientRect.left, 0);
  EXPECT_EQ(WindowState.clientRect.top, 0);
  for (const auto& [offset, point] : {std::pair{21, 0}, {22, 1}, {1439, 63}}) {
    SCOPED_TRACE(offset);
    EXPECT_EQ(CursorAt(240 + offset, 540).x, point);
  }
  for (const auto& [offset, point] : {std::pair{21, 0}, {22, 1}, {1079, 47}}) {
    SCOPED_TRACE(offset);
    EXPECT_EQ(CursorAt(960, offset).y, point);
  }
}

// A click and a touch on any pixel of the picture (and just outside its
// edges) read the drawing point that the cursor on that pixel reads, in
// every layout: window pixels along the picture's middle row and middle
// column, each pointed at three ways.
TEST_F(PointerLayoutTest, AClickAndATouchReadWhatTheCursorReadsInEveryLayout) {
  for (const InputLayout& l : kInputLayouts) {
    SCOPED_TRACE(l.name);
    ASSERT_NO_FATAL_FAILURE(Show(l));
    const standin::RECT p = Picture();
    const int clientW = static_cast<int>(WindowState.clientRect.right - WindowState.clientRect.left);
    const int clientH = static_cast<int>(WindowState.clientRect.bottom - WindowState.clientRect.top);
    ASSERT_GT(p.right, p.left);
    ASSERT_GT(p.bottom, p.top);
    const int midX = static_cast<int>(p.left + p.right) / 2;
    const int midY = static_cast<int>(p.top + p.bottom) / 2;
    int wrong = 0;
    std::string listed;
    auto check = [&](int x, int y) {
      if (x < 0 || y < 0 || x >= clientW || y >= clientH) return;
      const standin::POINT cursor = CursorAt(x, y);
      const standin::POINT click = ClickAt(x, y);
      const standin::POINT touch = TouchAt(x, y);
      if (click.x == cursor.x && click.y == cursor.y && touch.x == cursor.x && touch.y == cursor.y) return;
      if (++wrong <= 6)
        listed += " pixel (" + std::to_string(x) + "," + std::to_string(y) + ") cursor " + std::to_string(cursor.x) +
                  "," + std::to_string(cursor.y) + " click " + std::to_string(click.x) + "," +
                  std::to_string(click.y) + " touch " + std::to_string(touch.x) + "," + std::to_string(touch.y) + ";";
    };
    // A picture up to 4 times the screen is swept whole; a larger one (full
    // screen) along four points' pixels at either end and in the middle.
    auto swept = [](int offset, int length, int points) {
      const int reach = 4 * length / points + 1;
      return length <= 4 * points || offset < reach || offset >= length - reach ||
             std::abs(offset - length / 2) < reach / 2;
    };
    const int w = static_cast<int>(p.right - p.left);
    const int h = static_cast<int>(p.bottom - p.top);
    for (int x = static_cast<int>(p.left) - 1; x <= p.right; ++x)
      if (swept(x - static_cast<int>(p.left), w, kLayoutW)) check(x, midY);
    for (int y = static_cast<int>(p.top) - 1; y <= p.bottom; ++y)
      if (swept(y - static_cast<int>(p.top), h, kLayoutH)) check(midX, y);
    EXPECT_EQ(wrong, 0) << listed;
    // The picture's corners read the screen's corners.
    EXPECT_EQ(ClickAt(p.left, p.top).x, 0);
    EXPECT_EQ(TouchAt(p.right - 1, p.bottom - 1).y, kLayoutH - 1);
  }
}

TEST_F(InputTest, ATouchIndexAtTheCountReadsNothing) {
  TouchInputRecord record{};
  record.pointCount = 1;
  record.points[0] = TouchPoint{0, 42, 5, 6, 0};
  StoreTouchInput(&record);
  int x = -1;
  int id = -1;
  EXPECT_EQ(GetTouchPoint(1, &x, nullptr, &id, nullptr, nullptr), -1);
  EXPECT_EQ(x, -1);
  EXPECT_EQ(GetTouchPoint(0, &x, nullptr, &id, nullptr, nullptr), 0);
  EXPECT_EQ(x, 5);
  EXPECT_EQ(id, 42);
}

}  // namespace
