// The stand-in's controller (xinput1_4.dll) and joystick (winmm.dll)
// interfaces over scripted host pads: which pad answers at which place, how
// the host's readings are converted, and what reaches the host's motors.
#include <gtest/gtest.h>

#include <vector>

#include "Support/HeadlessHost.h"
#include "Window/Pads.h"
#include "standin/winmm.h"
#include "standin/xinput.h"

namespace {

using namespace standin;
using ScriptedPad = host::HeadlessHost::ScriptedPad;

// Scripted pads are handed to a headless host and then queried through XInput by user index and
// through the joystick calls by joystick index. Tests change pads and readings by pad id, while
// the calls under test see only places, so every expectation depends on which place a pad was
// given. Places outlast a change of the pad list, which is why the fixture clears them around each
// test. The gamepad flag passed to the builder decides the kind of place a pad is first offered,
// and also its name and whether it has motors.
ScriptedPad Pad(std::uint32_t id, bool gamepad, int axes = 6, int buttons = 15, int hats = 0) {
  ScriptedPad pad;
  pad.info.id = id;
  pad.info.name = gamepad ? u"Gamepad" : u"Flight stick with a very long product name";
  pad.info.gamepad = gamepad;
  pad.info.axes = axes;
  pad.info.buttons = buttons;
  pad.info.hats = hats;
  pad.info.rumble = gamepad;
  pad.info.vendor = 0x045E;
  pad.info.product = 0x028E;
  return pad;
}

class PadTest : public ::testing::Test {
 protected:
  // Place assignments live outside the fixture, so without this reset a pad from an earlier test
  // could still hold index 0.
  void SetUp() override { window::ResetPadSlots(); }
  void TearDown() override { window::ResetPadSlots(); }
  host::HeadlessHost& Host() { return host_.host(); }
  testsupport::ScopedHeadlessHost host_;
};

TEST_F(PadTest, ControllerReadingsBecomeTheControllerRecord) {
  Host().SetPads({Pad(10, true)});
  namespace b = host::padbutton;
  struct Case {
    const char* what;
    std::uint32_t buttons;
    std::int16_t axes[6];
    XINPUT_GAMEPAD expected;
  };
  // Axes run left X, left Y, right X, right Y, left trigger, right trigger, whereas the expected
  // record lists buttons, both triggers, then the sticks. Flipping Y turns 32767 into -32767, but
  // -32768 has no positive counterpart in 16 bits and becomes 32767. A trigger at 16384 gives
  // 16384 * 255 / 32767 = 127.5, cut to 127.
  const Case cases[] = {
      {"at rest", 0, {0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0}},
      {"face buttons", b::A | b::B | b::X | b::Y, {}, {0xF000, 0, 0, 0, 0, 0, 0}},
      {"direction pad", b::DpadUp | b::DpadDown | b::DpadLeft | b::DpadRight, {}, {0x000F, 0, 0, 0, 0, 0, 0}},
      {"start, back, sticks, shoulders",
       b::Start | b::Back | b::LeftStick | b::RightStick | b::LeftShoulder | b::RightShoulder,
       {},
       {0x03F0, 0, 0, 0, 0, 0, 0}},
      {"the guide button has no bit", b::Guide, {}, {0, 0, 0, 0, 0, 0, 0}},
      {"sticks: y turns upward", 0, {-32768, -32768, 32767, 32767, 0, 0}, {0, 0, 0, -32768, 32767, 32767, -32767}},
      {"triggers scale to 255", 0, {0, 0, 0, 0, 32767, 16384}, {0, 255, 127, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    host::PadReading r;
    r.buttons = c.buttons;
    for (int i = 0; i < 6; ++i) r.axes[i] = c.axes[i];
    // The reading is addressed to pad id 10, yet it is read back at user index 0, the place the
    // only controller received.
    Host().SetPadReading(10, r);
    XINPUT_STATE state{};
    ASSERT_EQ(XInputGetState(0, &state), ERROR_SUCCESS) << c.what;
    EXPECT_EQ(state.Gamepad.wButtons, c.expected.wButtons) << c.what;
    EXPECT_EQ(state.Gamepad.bLeftTrigger, c.expected.bLeftTrigger) << c.what;
    EXPECT_EQ(state.Gamepad.bRightTrigger, c.expected.bRightTrigger) << c.what;
    EXPECT_EQ(state.Gamepad.sThumbLX, c.expected.sThumbLX) << c.what;
    EXPECT_EQ(state.Gamepad.sThumbLY, c.expected.sThumbLY) << c.what;
    EXPECT_EQ(state.Gamepad.sThumbRX, c.expected.sThumbRX) << c.what;
    EXPECT_EQ(state.Gamepad.sThumbRY, c.expected.sThumbRY) << c.what;
  }
}

TEST_F(PadTest, ThePacketNumberMovesOnlyWhenTheStateChanges) {
  Host().SetPads({Pad(1, true)});
  XINPUT_STATE first{};
  XINPUT_STATE second{};
  ASSERT_EQ(XInputGetState(0, &first), ERROR_SUCCESS);
  ASSERT_EQ(XInputGetState(0, &second), ERROR_SUCCESS);
  EXPECT_EQ(first.dwPacketNumber, second.dwPacketNumber);
  host::PadReading r;
  r.buttons = host::padbutton::A;
  Host().SetPadReading(1, r);
  ASSERT_EQ(XInputGetState(0, &second), ERROR_SUCCESS);
  // Only a difference is required, not a step of one.
  EXPECT_NE(first.dwPacketNumber, second.dwPacketNumber);
}

TEST_F(PadTest, PadsKeepTheirPlacesAndFreedPlacesGoToNewcomers) {
  // Pads 1, 2 and 4 take user indices 0, 1 and 2, while pad 3, not being a gamepad, becomes
  // joystick 0.
  Host().SetPads({Pad(1, true), Pad(2, true), Pad(3, false, 2, 4, 0), Pad(4, true)});
  XINPUT_STATE state{};
  EXPECT_EQ(XInputGetState(0, &state), ERROR_SUCCESS);
  EXPECT_EQ(XInputGetState(1, &state), ERROR_SUCCESS);
  EXPECT_EQ(XInputGetState(2, &state), ERROR_SUCCESS);
  EXPECT_EQ(XInputGetState(3, &state), ERROR_DEVICE_NOT_CONNECTED);
  // Index 3 is a valid but empty place; index 4 lies beyond the four users and is an argument
  // error instead.
  EXPECT_EQ(XInputGetState(4, &state), ERROR_BAD_ARGUMENTS);
  EXPECT_EQ(XInputGetState(0, nullptr), ERROR_BAD_ARGUMENTS);
  JOYCAPSW caps{};
  EXPECT_EQ(joyGetDevCapsW(0, &caps, sizeof caps), JOYERR_NOERROR);
  EXPECT_EQ(joyGetDevCapsW(1, &caps, sizeof caps), JOYERR_PARMS);

  // Pad 2 goes; pad 4 stays at user index 2 and the newcomer takes index 1.
  Host().SetPads({Pad(1, true), Pad(3, false, 2, 4, 0), Pad(4, true)});
  EXPECT_EQ(XInputGetState(1, &state), ERROR_DEVICE_NOT_CONNECTED);
  EXPECT_EQ(window::ControllerAt(2)->id, 4u);
  // Places 1 and 3 are both free here, and the newcomer gets the lower one.
  Host().SetPads({Pad(1, true), Pad(3, false, 2, 4, 0), Pad(4, true), Pad(5, true)});
  EXPECT_EQ(window::ControllerAt(1)->id, 5u);
  EXPECT_EQ(window::ControllerAt(2)->id, 4u);

  // A fifth controller is offered as a joystick.
  Host().SetPads({Pad(1, true), Pad(3, false, 2, 4, 0), Pad(4, true), Pad(5, true), Pad(6, true), Pad(7, true)});
  // Pad 6 fills the last controller place, so pad 7 goes to joystick 1, behind the flight stick at
  // 0.
  EXPECT_EQ(window::ControllerAt(3)->id, 6u);
  EXPECT_EQ(window::JoystickAt(1)->id, 7u);
}

TEST_F(PadTest, ControllerSpeedsReachTheHostMotorsWhenTheControllerHasThem) {
  ScriptedPad quiet = Pad(2, true);
  quiet.info.rumble = false;
  Host().SetPads({Pad(1, true), quiet});
  XINPUT_VIBRATION vibration{40000, 1000};
  EXPECT_EQ(XInputSetState(0, &vibration), ERROR_SUCCESS);
  // A controller without motors still reports success, but its request must not show up in the
  // host's log.
  EXPECT_EQ(XInputSetState(1, &vibration), ERROR_SUCCESS);
  EXPECT_EQ(XInputSetState(2, &vibration), ERROR_DEVICE_NOT_CONNECTED);
  EXPECT_EQ(XInputSetState(0, nullptr), ERROR_BAD_ARGUMENTS);
  const auto log = Host().RumbleLog();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].pad, 1u);
  EXPECT_EQ(log[0].low, 40000);
  EXPECT_EQ(log[0].high, 1000);
}

TEST_F(PadTest, JoysticksReportTheirAxesButtonsAndHatInTheMultimediaLayout) {
  Host().SetPads({Pad(1, false, 4, 12, 1), Pad(2, false, 2, 2, 0)});
  JOYCAPSW caps{};
  EXPECT_EQ(joyGetDevCapsW(0, &caps, sizeof caps - 1), JOYERR_PARMS);
  ASSERT_EQ(joyGetDevCapsW(0, &caps, sizeof caps), JOYERR_NOERROR);
  // The third axis yields the Z flag, the fourth the R flag, and the hat both POV flags.
  EXPECT_EQ(caps.wCaps, JOYCAPS_HASZ | JOYCAPS_HASR | JOYCAPS_HASPOV | JOYCAPS_POV4DIR);
  EXPECT_EQ(caps.wNumButtons, 12u);
  EXPECT_EQ(caps.wNumAxes, 4u);
  EXPECT_EQ(caps.wMid, 0x045E);
  EXPECT_EQ(caps.szPname[30], u'p');  // the name is cut to 31 units and terminated
  EXPECT_EQ(caps.szPname[31], 0);
  // The record still holds the first stick's flags, so the zero below also shows that they are
  // overwritten.
  ASSERT_EQ(joyGetDevCapsW(1, &caps, sizeof caps), JOYERR_NOERROR);
  EXPECT_EQ(caps.wCaps, 0u);

  host::PadReading r;
  // Signed readings are shifted by 32768 into 0 to 65535, so -1 becomes 32767. Unlike the
  // controller record, Y is not flipped.
  r.axes[0] = -32768;
  r.axes[1] = 32767;
  r.axes[2] = 0;
  r.axes[3] = -1;
  // Bits 0, 2 and 11 are set, hence a count of 3 pressed buttons; bit 11 is the last of the
  // twelve.
  r.buttons = 0x805;
  Host().SetPadReading(1, r);
  JOYINFOEX info{};
  info.dwSize = sizeof info;
  info.dwFlags = JOY_RETURNALL;
  ASSERT_EQ(joyGetPosEx(0, &info), JOYERR_NOERROR);
  EXPECT_EQ(info.dwXpos, 0u);
  EXPECT_EQ(info.dwYpos, 65535u);
  EXPECT_EQ(info.dwZpos, 32768u);
  EXPECT_EQ(info.dwRpos, 32767u);
  EXPECT_EQ(info.dwButtons, 0x805u);
  EXPECT_EQ(info.dwButtonNumber, 3u);

  // The hat's sixteen bit patterns: eight directions, the rest centred.
  const DWORD angles[16] = {0xFFFF, 0,     9000,   4500,   18000, 0xFFFF, 13500,  0xFFFF,
                            27000,  31500, 0xFFFF, 0xFFFF, 22500, 0xFFFF, 0xFFFF, 0xFFFF};
  // Bits 1, 2, 4 and 8 mean up, right, down and left, with angles in hundredths of a degree.
  // Pattern 3 is up and right, 4500; pattern 5 is up and down, which names no direction.
  for (int hat = 0; hat < 16; ++hat) {
    r.hat = static_cast<std::uint8_t>(hat);
    Host().SetPadReading(1, r);
    ASSERT_EQ(joyGetPosEx(0, &info), JOYERR_NOERROR);
    EXPECT_EQ(info.dwPOV, angles[hat]) << hat;
  }
  Host().SetPadReading(2, r);
  ASSERT_EQ(joyGetPosEx(1, &info), JOYERR_NOERROR);
  EXPECT_EQ(info.dwPOV, JOY_POVCENTERED);  // no hat

  // A failed read and an index without a pad give the same error.
  Host().SetPadReadFails(1, true);
  EXPECT_EQ(joyGetPosEx(0, &info), JOYERR_UNPLUGGED);
  EXPECT_EQ(joyGetPosEx(2, &info), JOYERR_UNPLUGGED);
  // Joystick 1 still answers, so this error comes from the size alone.
  info.dwSize = 10;
  EXPECT_EQ(joyGetPosEx(1, &info), JOYERR_PARMS);
}

}  // namespace
