// The input system through the stand-in's DirectInput 8: the start with its
// log, the pads it registers (a controller that XInput reads, as the device
// inventory tells, is left to XInput), a joystick's axis through the dead
// zone set on its device, the keyboard read from the device, the devices'
// notification events that let a read happen again within one millisecond,
// their buffered changes, and the end.
#include <vector>

#include "Core/BuiltinModules.h"
#include "Library/Window/WindowTestFixture.h"
#include "Support/FakeClock.h"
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
  pad.info.vendor = 0x045E;
  pad.info.product = 0x028E;
  return pad;
}

ScriptedPad Joystick(std::uint32_t id) {
  ScriptedPad pad;
  pad.info.id = id;
  pad.info.name = u"Stick";
  pad.info.axes = 2;
  pad.info.buttons = 4;
  pad.info.hats = 1;
  pad.info.vendor = 0x046D;
  pad.info.product = 0xC215;
  return pad;
}

class DirectInputPathTest : public windowtest::WindowFixture {
 protected:
  void SetUp() override {
    WindowFixture::SetUp();
    window::ResetPadSlots();
    WindowState.windowMode = 1;
    WindowState.windowsVersion = 268;
    SetUseDirectInput(1);
    ASSERT_EQ(InitMainWindow(), 0);
    hostWindow_ = window::GetWindowInfo(WindowState.mainWindow)->hostWindow;
  }
  void TearDown() override {
    EndInputSystem();
    EndMainWindow();
    window::ResetPadSlots();
    WindowFixture::TearDown();
  }
  void Tick() { clock_.AdvanceMilliseconds(1); }
  void SetReading(std::uint32_t id, std::int16_t x) {
    host::PadReading r;
    r.axes[0] = x;
    host_.host().SetPadReading(id, r);
  }

  testsupport::FakeClock clock_;
  host::WindowId hostWindow_ = host::kNoWindow;
};

TEST_F(DirectInputPathTest, TheStartRegistersTheDevicesAndLogsEachStep) {
  host_.host().SetPads({Gamepad(1), Joystick(2)});
  ASSERT_EQ(InitInputSystem(), 0);
  EXPECT_NE(InputDeviceState.directInput, nullptr);
  EXPECT_NE(InputDeviceState.directInput, kNoDirectInput);
  EXPECT_EQ(InputDeviceState.directInputUnavailable, 0);
  EXPECT_NE(InputDeviceState.keyboardDevice, nullptr);
  EXPECT_NE(InputDeviceState.mouseDevice, nullptr);
  // The controller through XInput, then the joystick through DirectInput;
  // the controller's own DirectInput device is left out.
  ASSERT_EQ(GetPadCount(), 2);
  EXPECT_EQ(IsPadXInput(1), 1);
  EXPECT_EQ(IsPadXInput(2), 0);
  EXPECT_NE(InputDeviceState.pads[1].device, nullptr);
  EXPECT_EQ(InputDeviceState.pads[1].buttonCount, 4);
  EXPECT_EQ(std::u16string(InputDeviceState.pads[1].productName), u"Stick");
  for (const char* line : {
           "DirectInput8 の取得を試みます...引き続き初期化処理... 初期化成功",
           "DirectInput 対応ジョイパッドの列挙を開始します",
           "検出した DirectInput 対応入力装置が Xbox360コントローラーか確認... 不一致",
           "検出した DirectInput 対応入力装置が XboxOneコントローラーか確認... 不一致",
           "Device Product GUID  : c215046d,0000,0000,00,00,50,49,44,56,49,44",
           "検出した DirectInput 対応入力装置が XInput 対応コントローラーか確認... 一致",
           "検出した DirectInput 対応入力装置が XInput 対応コントローラーか確認... 不一致",
           "Device Instance Name : Stick",
           "DirectInputDevice のデータ形式に JOYSTICK 形式を設定... 成功",
           "DirectInputDevice から取得する Rz軸 の値の範囲を設定... 成功",
           "成功　ボタンの数は 4 個です",
           "DirectInputDevice の X軸 のデッドゾーンを設定... 成功",
           "DirectInputDevice の DirectInputEffect No.0 を作成... 失敗 Error Code :0x80004001",
           "検出した DirectInput 対応入力装置を入力ナンバー 1 で登録します",
           "検出した DirectInput 対応入力装置の初期化は正常に終了しました",
           "DirectInput 対応ジョイパッドの列挙終了",
           "マウスデバイスの初期化... 初期化成功",
           "DirectInput 関連の初期化は正常に終了しました",
       })
    EXPECT_TRUE(log_.Contains(line)) << line;

  ASSERT_EQ(EndInputSystem(), 0);
  EXPECT_TRUE(log_.Contains("DirectInput 関連の終了処理... 完了"));
  EXPECT_EQ(InputDeviceState.keyboardDevice, nullptr);
  EXPECT_EQ(InputDeviceState.directInput, nullptr);

  // Without XInput controllers the controller's DirectInput device serves.
  host_.host().SetPads({Gamepad(1)});
  window::ResetPadSlots();
  UnregisterModule(u"xinput1_4.dll");
  ASSERT_EQ(InitInputSystem(), 0);
  RegisterModule(XInputModule());
  ASSERT_EQ(GetPadCount(), 1);
  EXPECT_EQ(IsPadXInput(1), 0);
  EXPECT_NE(InputDeviceState.pads[0].motors[0].effect, nullptr);
  EXPECT_NE(InputDeviceState.pads[0].motors[1].effect, nullptr);
}

TEST_F(DirectInputPathTest, AJoysticksAxisGoesThroughTheDeadZoneOfItsDevice) {
  host_.host().SetPads({Joystick(2)});
  ASSERT_EQ(InitInputSystem(), 0);
  ASSERT_EQ(GetPadCount(), 1);
  // The default dead zone, 22,937 / 65,536, is 3,499 / 10,000 on the device:
  // a stick a quarter of the way out reads 0; half way, (0.50002 - 0.3499) /
  // (1 - 0.3499) of the range's half: 231.
  struct Case {
    std::int16_t x;
    std::int32_t expected;
  };
  const Case defaults[] = {{0, 0}, {8192, 0}, {-8192, 0}, {16384, 231}, {-16384, -231}, {32767, 1000}};
  for (const Case& c : defaults) {
    SetReading(2, c.x);
    Tick();
    PadJoystickState js{};
    ASSERT_EQ(GetPadDirectInputState(1, &js), 0);
    EXPECT_EQ(js.X, c.expected) << c.x;
  }
  EXPECT_EQ(GetPadButtonMask(1), kPadRight);

  // A new dead zone reaches the device: none at all reads the stick as it is.
  ASSERT_EQ(SetPadDeadZone(1, 0.0), 0);
  SetReading(2, 16384);
  Tick();
  PadJoystickState js{};
  ASSERT_EQ(GetPadDirectInputState(1, &js), 0);
  EXPECT_EQ(js.X, 500);
}

TEST_F(DirectInputPathTest, TheKeyboardIsReadFromItsDevice) {
  ASSERT_EQ(InitInputSystem(), 0);
  ASSERT_NE(InputDeviceState.keyboardDevice, nullptr);
  host::Event event;
  event.type = host::EventType::KeyDown;
  event.window = hostWindow_;
  event.key = 29;  // Z
  host_.host().InjectEvent(event);
  event.key = host::key::RightShift;
  host_.host().InjectEvent(event);
  Tick();
  EXPECT_EQ(IsKeyDown(0x2C), 1);
  EXPECT_EQ(IsKeyDown(0x36), 1);
  EXPECT_EQ(IsKeyDown(0x1E), 0);

  // The two Enter keys share one virtual key but keep their own codes.
  struct Step {
    host::EventType type;
    std::uint32_t key;
    int mainEnter;
    int keypadEnter;
  };
  const Step steps[] = {
      {host::EventType::KeyDown, host::key::KeypadEnter, 0, 1},
      {host::EventType::KeyUp, host::key::KeypadEnter, 0, 0},
      {host::EventType::KeyDown, host::key::Enter, 1, 0},
      {host::EventType::KeyUp, host::key::Enter, 0, 0},
  };
  for (const Step& step : steps) {
    event.type = step.type;
    event.key = step.key;
    host_.host().InjectEvent(event);
    Tick();
    EXPECT_EQ(IsKeyDown(0x1C), step.mainEnter) << step.key;
    EXPECT_EQ(IsKeyDown(0x9C), step.keypadEnter) << step.key;
  }
}

TEST_F(DirectInputPathTest, NotificationsLetTheDevicesBeReadAgainWithinAMillisecond) {
  host_.host().SetPads({Joystick(2)});
  ASSERT_EQ(InitInputSystem(), 0);
  Tick();
  EXPECT_EQ(IsKeyDown(0x2C), 0);
  PadJoystickState js{};
  ASSERT_EQ(GetPadDirectInputState(1, &js), 0);
  EXPECT_EQ(js.X, 0);

  // Within the same millisecond only a signalled device is read again.
  host::Event event;
  event.type = host::EventType::KeyDown;
  event.window = hostWindow_;
  event.key = 29;  // Z
  host_.host().InjectEvent(event);
  SetReading(2, 32767);
  ProcessWindowMessagesCore();
  EXPECT_EQ(IsKeyDown(0x2C), 1);
  ASSERT_EQ(GetPadDirectInputState(1, &js), 0);
  EXPECT_EQ(js.X, 1000);

  // The keyboard's buffer (100 changes, as the start asked) kept the press.
  DIDEVICEOBJECTDATA data[4] = {};
  DWORD count = 4;
  ASSERT_EQ(InputDeviceState.keyboardDevice->GetDeviceData(sizeof data[0], data, &count, 0), DI_OK);
  ASSERT_EQ(count, 1u);
  EXPECT_EQ(data[0].dwOfs, 0x2Cu);
  EXPECT_EQ(data[0].dwData, 0x80u);
}

TEST_F(DirectInputPathTest, TheMouseBuffersMotionButtonsAndTheWheel) {
  ASSERT_EQ(InitInputSystem(), 0);
  IDirectInputDevice8W* mouse = InputDeviceState.mouseDevice;
  ASSERT_NE(mouse, nullptr);
  host::Event event;
  event.window = hostWindow_;
  event.type = host::EventType::MouseMove;
  event.x = 10;
  event.y = 10;
  host_.host().InjectEvent(event);
  ProcessWindowMessagesCore();
  DIPROPDWORD size{{sizeof(DIPROPDWORD), sizeof(DIPROPHEADER), 0, DIPH_DEVICE}, 16};
  ASSERT_EQ(mouse->SetProperty(DIPROP_BUFFERSIZE, &size.diph), DI_OK);
  ASSERT_EQ(mouse->Acquire(), DI_OK);

  event.x = 15;
  event.y = 7;
  host_.host().InjectEvent(event);
  event.type = host::EventType::MouseButtonDown;
  event.button = host::button::Left;
  host_.host().InjectEvent(event);
  event.type = host::EventType::MouseWheel;
  event.wheelY = -1;
  host_.host().InjectEvent(event);
  ProcessWindowMessagesCore();
  DIDEVICEOBJECTDATA data[8] = {};
  DWORD count = 8;
  ASSERT_EQ(mouse->GetDeviceData(sizeof data[0], data, &count, 0), DI_OK);
  std::vector<std::pair<DWORD, DWORD>> got;
  for (DWORD i = 0; i < count; ++i) got.push_back({data[i].dwOfs, data[i].dwData});
  const std::vector<std::pair<DWORD, DWORD>> expected = {
      {DIMOFS_X, 5}, {DIMOFS_Y, static_cast<DWORD>(-3)}, {DIMOFS_BUTTON0, 0x80}, {DIMOFS_Z, static_cast<DWORD>(-120)}};
  EXPECT_EQ(got, expected);
}

// A pad that fails its read lets window messages in before it tries again;
// a device change among them rebuilds the pad list and releases the old
// devices, so the retry must go to the device the record holds now.
TEST_F(DirectInputPathTest, APadListRebuiltWhileALostPadRecoversIsReadFromItsNewDevice) {
  host_.host().SetPads({Joystick(2), Joystick(3)});
  ASSERT_EQ(InitInputSystem(), 0);
  ASSERT_EQ(GetPadCount(), 2);
  Tick();
  PadJoystickState js{};
  ASSERT_EQ(GetPadDirectInputState(1, &js), 0);

  // Stick 2 is pulled out and stick 4 plugged in; the system's notice waits.
  host_.host().SetPads({Joystick(3), Joystick(4)});
  SetReading(3, 32767);
  host::Event changed;
  changed.type = host::EventType::PadsChanged;
  host_.host().InjectEvent(changed);
  Tick();
  ASSERT_EQ(GetPadDirectInputState(1, &js), 0);
  EXPECT_EQ(GetPadCount(), 2);
  EXPECT_EQ(js.X, 1000);  // the first pad is stick 3 now
}

}  // namespace
