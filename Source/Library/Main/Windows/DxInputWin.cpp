// The platform side of input: finds the joypads (XInput controllers, then
// the game controllers DirectInput lists, or the multimedia joysticks when
// DirectInput is off), reads the
// keyboard, mouse and pads into the input record at most once per
// millisecond of the system timer, converts every pad into the common
// joystick state with its dead zone, and keeps the controllers' motors in
// step with the record, sending the state again at least once a second so
// that a controller that missed a change cannot keep running.
//
// With DirectInput 8 (unless the game turned it off, and when the object
// can be made) the keyboard, the mouse and every game controller that is not
// also an XInput controller are DirectInput devices: pads get an axis range of -1000 to
// 1000, the dead zone set on the device, and two force-feedback effects that
// stand for the motors. Without it the system's keyboard state and the
// multimedia joystick functions take their place.
#include <algorithm>
#include <cstring>

#include "DxBaseFunc.h"
#include "DxChar.h"
#include "DxInput.h"
#include "DxLog.h"
#include "DxPrint.h"
#include "DxSystem.h"
#include "Windows/DxWinAPI.h"
#include "Windows/DxWindow.h"
#include "standin/wbemcli.h"

namespace GameLib {

using namespace standin;

namespace {

// Keeps InputDeviceState in step with the devices: InitInputPlatform loads XInput, tries to make
// the DirectInput object and sets up the pads, the keyboard and the mouse, and EndInputPlatform
// undoes this. Between the two, the read functions copy device data into that shared record, while
// ApplyPadVibration carries motor settings the other way. Pads sit in one array, controllers
// first, so a pad's index and xinputPadCount together tell how it is read. Reads may run window
// messages, which can rebuild the pad list or end the input system, so pointers are checked again
// afterwards. g_platformStarting blocks a nested start.
int g_platformStarting = 0;

// Virtual-key code → DirectInput key code, in the table's own order; a
// virtual key may appear twice (Return sets both Enter keys).
constexpr std::uint8_t kVirtualKeyToKeyCode[][2] = {
    {0x41, 0x1E}, {0x42, 0x30}, {0x43, 0x2E}, {0x44, 0x20}, {0x45, 0x12}, {0x46, 0x21}, {0x47, 0x22}, {0x48, 0x23},
    {0x49, 0x17}, {0x4A, 0x24}, {0x4B, 0x25}, {0x4C, 0x26}, {0x4D, 0x32}, {0x4E, 0x31}, {0x4F, 0x18}, {0x50, 0x19},
    {0x51, 0x10}, {0x52, 0x13}, {0x53, 0x1F}, {0x54, 0x14}, {0x55, 0x16}, {0x56, 0x2F}, {0x57, 0x11}, {0x58, 0x2D},
    {0x59, 0x15}, {0x5A, 0x2C}, {0x30, 0x0B}, {0x31, 0x02}, {0x32, 0x03}, {0x33, 0x04}, {0x34, 0x05}, {0x35, 0x06},
    {0x36, 0x07}, {0x37, 0x08}, {0x38, 0x09}, {0x39, 0x0A}, {0x25, 0xCB}, {0x26, 0xC8}, {0x27, 0xCD}, {0x28, 0xD0},
    {0xBB, 0x27}, {0xBA, 0x92}, {0xDB, 0x1A}, {0xDD, 0x1B}, {0xC0, 0x91}, {0xE2, 0x2B}, {0xBC, 0x33}, {0xDE, 0x90},
    {0xDF, 0x29}, {0xBD, 0x0C}, {0xDC, 0x7D}, {0xBE, 0x34}, {0xBF, 0x35}, {0x2E, 0xD3}, {0x1B, 0x01}, {0x20, 0x39},
    {0x08, 0x0E}, {0x09, 0x0F}, {0x0D, 0x1C}, {0x90, 0x45}, {0x60, 0x52}, {0x61, 0x4F}, {0x62, 0x50}, {0x63, 0x51},
    {0x64, 0x4B}, {0x65, 0x4C}, {0x66, 0x4D}, {0x67, 0x47}, {0x68, 0x48}, {0x69, 0x49}, {0x6A, 0x37}, {0x6B, 0x4E},
    {0x6D, 0x4A}, {0x6E, 0x53}, {0x6F, 0xB5}, {0x0D, 0x9C}, {0xA0, 0x2A}, {0xA1, 0x36}, {0xA2, 0x1D}, {0xA3, 0x9D},
    {0x21, 0xC9}, {0x22, 0xD1}, {0x23, 0xCF}, {0x24, 0xC7}, {0x2D, 0xD2}, {0xA4, 0x38}, {0xA5, 0xB8}, {0x91, 0x46},
    {0x5D, 0xDD}, {0x14, 0x3A}, {0x2C, 0xB7}, {0x13, 0xC5}, {0x5B, 0xDB}, {0x5C, 0xDC}, {0xF4, 0x94}, {0x1C, 0x79},
    {0x1D, 0x7B}, {0xF2, 0x70}, {0x70, 0x3B}, {0x71, 0x3C}, {0x72, 0x3D}, {0x73, 0x3E}, {0x74, 0x3F}, {0x75, 0x40},
    {0x76, 0x41}, {0x77, 0x42}, {0x78, 0x43}, {0x79, 0x44}, {0x7A, 0x57}, {0x7B, 0x58},
};
// Ties the table to its expected number of pairs, so a row added or dropped by accident stops the
// build; change the number together with the table.
static_assert(sizeof kVirtualKeyToKeyCode / sizeof kVirtualKeyToKeyCode[0] == 110);

// Tried in this order by LoadXInput, which stops at the first library that loads.
constexpr const char16_t* kXInputLibraries[] = {u"xinput1_4.dll", u"xinput1_3.dll", u"xinput9_1_0.dll"};

// The callers here compare this value with a stored stamp for equality, so the wraparound of the
// 32-bit timer after about 49.7 days needs no handling. If the timer function was not resolved the
// result is 0.
std::uint32_t SystemMilliseconds() {
  WinAPI_EnsureLoaded();
  return WinAPIData.timeGetTimeFunc != nullptr ? WinAPIData.timeGetTimeFunc() : 0;
}

bool IsVistaOrLater() { return WindowState.windowsVersion >= 264; }

// The keyboard state of the system belongs to the thread of the window.
bool OnWindowThread() {
  // Without a window, or without the functions needed to compare threads, the answer is true, so
  // missing information does not block the keyboard read.
  if (WindowState.mainWindow == nullptr || WinAPIData.GetWindowThreadProcessIdFunc == nullptr) return true;
  const DWORD windowThread = WinAPIData.GetWindowThreadProcessIdFunc(WindowState.mainWindow, nullptr);
  return WinAPIData.GetCurrentThreadIdFunc == nullptr || WinAPIData.GetCurrentThreadIdFunc() == windowThread;
}

// Zero is not a neutral value for a POV hat: ReadController uses 0 for up. The hats therefore need
// kPovCentred after the rest of the state is zeroed.
void ClearJoystickState(PadJoystickState& state) {
  state = PadJoystickState{};
  std::fill(std::begin(state.POV), std::end(state.POV), kPovCentred);
}

// The directInput field has three states: null before a start and after an end, the marker
// kNoDirectInput when input runs without DirectInput, and otherwise a real object. Go through this
// function before calling the object, since the marker is not null but must not be used as an
// interface.
IDirectInput8W* DirectInputObject() {
  void* object = InputDeviceState.directInput;
  return object == nullptr || object == kNoDirectInput ? nullptr : static_cast<IDirectInput8W*>(object);
}

// The mouse is read through DirectInput when there is one and the game
// asked for it, or always before Vista.
bool UsesDirectInputMouse() {
  return InputDeviceState.directInputUnavailable == 0 && InputDeviceState.mouseDevice != nullptr &&
         (InputDeviceState.useDirectInput != 0 || !IsVistaOrLater());
}

// Waits zero milliseconds, so it polls the event without blocking or resetting it; the events made
// here are manual-reset and stay set until ResetEvent is called. A null event counts as not
// signalled, which leaves the caller with its time check.
bool EventSignalled(HANDLE event) {
  return event != nullptr && WinAPIData.WaitForSingleObjectFunc != nullptr &&
         WinAPIData.WaitForSingleObjectFunc(event, 0) == WAIT_OBJECT_0;
}

HANDLE MakeManualResetEvent() {
  return WinAPIData.CreateEventAFunc != nullptr ? WinAPIData.CreateEventAFunc(nullptr, TRUE, FALSE, nullptr) : nullptr;
}

// Takes the handle by reference and clears it, so a second call on the same field does nothing.
void CloseEvent(HANDLE& event) {
  if (event != nullptr && WinAPIData.CloseHandleFunc != nullptr) WinAPIData.CloseHandleFunc(event);
  event = nullptr;
}

// The six axes by their offsets in the joystick state, with their names in
// the log.
constexpr DWORD kAxisOffsets[6] = {DIJOFS_X, DIJOFS_Y, DIJOFS_Z, DIJOFS_RX, DIJOFS_RY, DIJOFS_RZ};
constexpr const char16_t* kAxisNames[6] = {u"X軸", u"Y軸", u"Z軸", u"Rx軸", u"Ry軸", u"Rz軸"};

// A progress line whose result follows on the same line.
void LogStep(const char16_t* format, const char16_t* axis) {
  char16_t line[256];
  FormatWideString(line, 256, format, axis);
  AddLogTextUTF16(line);
}

// Builds a DWORD property for one axis, named by its byte offset in the joystick data format. That
// is why SetDataFormat has to come before such a property is set: the offsets have a meaning only
// within a format.
DIPROPDWORD AxisDword(DWORD offset, DWORD value) {
  DIPROPDWORD p{};
  p.diph = DIPROPHEADER{sizeof(DIPROPDWORD), sizeof(DIPROPHEADER), offset, DIPH_BYOFFSET};
  p.dwData = value;
  return p;
}

// Scales the library's dead zone, where 65536 is the full range, to DirectInput's, where 10000 is.
// For example 16384, a quarter, gives 16384 * 10000 / 65536 = 2500.
DWORD DeviceDeadZone(std::int32_t deadZone) { return static_cast<DWORD>(deadZone * 10000 / 65536); }

void LogGuid(const char16_t* format, const GUID& g) {
  AddLogFormatUTF16(format, g.Data1, g.Data2, g.Data3, g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4],
                    g.Data4[5], g.Data4[6], g.Data4[7]);
}

// The first start of the input system gives pad 1 the cursor keys and the
// numeric pad for its directions and ten letter keys for its buttons.
void BuildDefaultKeyAssignment() {
  // Indexed by pad, then by input bit, then by one of two key slots that can both feed that bit;
  // -1 marks an empty slot. The other pads stay wholly empty.
  auto& table = InputDeviceState.PadKeyAssignment;
  for (auto& pad : table)
    for (auto& bit : pad) bit[0] = bit[1] = -1;
  // Bits 0 to 3, each with a numeric pad key in the first slot and the matching cursor key in the
  // second. The values are DirectInput key codes, not virtual keys: 0x50 is numeric pad 2 and 0xD0
  // is cursor down.
  static constexpr int kDirections[4][2] = {{0x50, 0xD0}, {0x4B, 0xCB}, {0x4D, 0xCD}, {0x48, 0xC8}};
  for (int bit = 0; bit < 4; ++bit) {
    table[0][bit][0] = kDirections[bit][0];
    table[0][bit][1] = kDirections[bit][1];
  }
  // These fill bits 4 to 13, first slot only. The last two codes, 0x01 and 0x39, are Escape and
  // Space.
  static constexpr int kButtons[] = {0x2C, 0x2D, 0x2E, 0x1E, 0x1F, 0x20, 0x10, 0x11, 0x01, 0x39};
  for (int i = 0; i < 10; ++i) table[0][4 + i][0] = kButtons[i];
  InputDeviceState.keyAssignmentSet = 1;
}

void LoadXInput() {
  AddLogTextUTF16(u"XInput DLL の読み込み中... ");
  for (const char16_t* name : kXInputLibraries) {
    HMODULE module = LoadLibraryW(name);
    if (module == nullptr) continue;
    InputDeviceState.xinputModule = module;
    // Either lookup can give null although the library loaded. The users test each pointer
    // separately, so pads can still be read when the function for the motors is absent.
    InputDeviceState.XInputGetStateFunc =
        FromProc<decltype(&standin::XInputGetState)>(GetProcAddress(module, "XInputGetState"));
    InputDeviceState.XInputSetStateFunc =
        FromProc<decltype(&standin::XInputSetState)>(GetProcAddress(module, "XInputSetState"));
    AddLogTextUTF16(u"成功\n");
    return;
  }
  AddLogTextUTF16(u"失敗、XInputは使用しません\n");
}

// The function pointers lead into the library, so they must be cleared together with it;
// RegisterControllers, ReadController and ApplyControllerVibration all take a null pointer to mean
// that XInput is absent.
void UnloadXInput() {
  if (InputDeviceState.xinputModule != nullptr) FreeLibrary(InputDeviceState.xinputModule);
  InputDeviceState.xinputModule = nullptr;
  InputDeviceState.XInputGetStateFunc = nullptr;
  InputDeviceState.XInputSetStateFunc = nullptr;
}

void RegisterControllers() {
  AddLogTextUTF16(u"XInput 対応コントローラーのチェックを開始します\n");
  if (InputDeviceState.XInputGetStateFunc != nullptr) {
    for (int user = 0; user < 4 && InputDeviceState.padCount < kPadMax; ++user) {
      AddLogFormatUTF16(u"XInput 対応コントローラー No.%d をチェック", user);
      XINPUT_STATE state{};
      // A slot without a controller is passed over, not treated as the end, because user numbers
      // may have gaps. With only user 2 connected, pad 0 gets xinputIndex 2, so later calls must
      // use xinputIndex and not the pad's position.
      if (InputDeviceState.XInputGetStateFunc(static_cast<DWORD>(user), &state) != 0) {
        AddLogFormatUTF16(u"XInput 対応コントローラー No.%d の接続は確認できませんでした", user);
        continue;
      }
      AddLogFormatUTF16(u"XInput 対応コントローラー No.%d の接続を確認しました", user);
      const int index = InputDeviceState.padCount;
      PadRecord& pad = InputDeviceState.pads[index];
      pad = PadRecord{};
      pad.xinputIndex = user;
      pad.deadZone = InputDeviceState.deadZone;
      pad.buttonCount = 16;
      ClearJoystickState(pad.joystick);
      StrCopySafeW(pad.instanceName, sizeof pad.instanceName, u"Controller (XBOX 360 For Windows)");
      StrCopySafeW(pad.productName, sizeof pad.productName, u"Controller (XBOX 360 For Windows)");
      AddLogFormatUTF16(u"XInput 対応コントローラー No.%d を入力ナンバー %d で登録します", user, index);
      ++InputDeviceState.padCount;
    }
  }
  // Marks where the controllers end in the pad array. ReadJoystick subtracts it to find a joystick
  // id, and EnumJoypadCallback uses it to decide whether XInput already covers a device, so it
  // must be set before any other kind of pad is registered.
  InputDeviceState.xinputPadCount = InputDeviceState.padCount;
  AddLogTextUTF16(u"XInput 対応コントローラーのチェック完了\n");
}

// Skips a pad that failed a step of its set-up: logs the result, releases
// what was made; enumeration goes on.
BOOL SkipDevice(PadRecord& pad, HRESULT result, bool infoStep = false) {
  AddLogFormatUTF16(infoStep ? u"失敗 ErrorCode :%08x" : u"失敗 Error Code :0x%08x", static_cast<unsigned>(result));
  AddLogTextUTF16(u"検出した DirectInput 対応入力装置の初期化を中断します\n");
  for (VibrationMotor& motor : pad.motors) {
    if (motor.effect != nullptr) motor.effect->Release();
    motor.effect = nullptr;
  }
  if (pad.device != nullptr) pad.device->Release();
  pad.device = nullptr;
  CloseEvent(pad.deviceEvent);
  pad = PadRecord{};
  return DIENUM_CONTINUE;
}

// Whether an instance name (upper-cased) names an XInput controller.
bool NameContains(const char16_t* upper, std::u16string_view what) {
  return std::u16string_view(upper).find(what) != std::u16string_view::npos;
}

}  // namespace

namespace {

// The hexadecimal number after `tag` ("VID_" or "PID_") in a device id; 0
// when the tag is missing or no number follows it.
std::uint32_t DeviceIdNumber(std::u16string_view id, std::u16string_view tag, const char16_t* format) {
  // The format given by the caller repeats the tag, so the scan starts at the tag and not behind
  // it: "VID_12AB" read with "VID_%4X" gives 0x12AB. The scan takes a bare pointer, so the text
  // behind `id` has to be null-terminated, which a BSTR is.
  const std::size_t at = id.find(tag);
  if (at == std::u16string_view::npos) return 0;
  unsigned int value = 0;
  if (Char_Scan(CharFormat_Utf16LE, 1, GetCharCodeFormat(), CharFormat_Utf16LE, id.data() + at, format, &value) != 1)
    return 0;
  return value;
}

}  // namespace

// Asks the system's device inventory whether a Plug and Play device that the
// system marks as the HID side of an XInput controller ("IG_" in its id) has
// the vendor and product numbers of `product` (its first 32 bits).
bool ProbeXInputDeviceByWmi(const GUID& product) {
  WinAPI_EnsureLoaded();
  const auto& api = WinAPIData;
  if (api.CoInitializeExFunc == nullptr || api.CoUninitializeFunc == nullptr || api.CoCreateInstanceFunc == nullptr ||
      api.SysAllocStringFunc == nullptr || api.SysFreeStringFunc == nullptr || api.VariantInitFunc == nullptr ||
      api.VariantClearFunc == nullptr)
    return false;
  // The result is kept because it decides whether CoUninitialize is due at the end. The call can
  // fail, for instance when the thread already uses another threading model, and the query is
  // still attempted then.
  const HRESULT initialised = api.CoInitializeExFunc(nullptr, 0);
  bool found = false;
  IWbemLocator* locator = nullptr;
  IWbemServices* services = nullptr;
  IEnumWbemClassObject* devices = nullptr;
  BSTR space = api.SysAllocStringFunc(u"\\\\.\\root\\cimv2");
  BSTR className = api.SysAllocStringFunc(u"Win32_PNPEntity");
  if (space != nullptr && className != nullptr &&
      api.CoCreateInstanceFunc(CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER, IID_IWbemLocator,
                               reinterpret_cast<void**>(&locator)) == S_OK &&
      locator != nullptr &&
      locator->ConnectServer(space, nullptr, nullptr, nullptr, 0, nullptr, nullptr, &services) == S_OK &&
      services != nullptr) {
    // Sets the security of the connection so that the service may act under the caller's identity
    // when it answers the query. It has to come before the first call on `services`; its result is
    // not checked.
    if (api.CoSetProxyBlanketFunc != nullptr)
      api.CoSetProxyBlanketFunc(services, RPC_C_AUTHN_WINNT, RPC_C_AUTHZ_NONE, nullptr, RPC_C_AUTHN_LEVEL_CALL,
                                RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE);
    if (services->CreateInstanceEnum(className, 0, nullptr, &devices) == S_OK && devices != nullptr) {
      for (;;) {
        IWbemClassObject* objects[20] = {};
        ULONG returned = 0;
        // Fetches up to 20 objects and waits at most 10 seconds for them. No objects returned,
        // whether from the end of the list or a failure, ends the loop.
        devices->Next(10000, 20, objects, &returned);
        if (returned == 0) break;
        for (ULONG i = 0; i < returned && i < 20; ++i) {
          VARIANT value;
          api.VariantInitFunc(&value);
          // After a match the rest of the batch is no longer examined, but the loop runs on,
          // because each object that was returned must still be released.
          if (!found && objects[i]->Get(u"DeviceID", 0, &value, nullptr, nullptr) == S_OK && value.vt == VT_BSTR &&
              value.bstrVal != nullptr) {
            const std::u16string_view id(value.bstrVal);
            if (id.find(u"IG_") != std::u16string_view::npos) {
              const std::uint32_t vendor = DeviceIdNumber(id, u"VID_", u"VID_%4X");
              const std::uint32_t productId = DeviceIdNumber(id, u"PID_", u"PID_%4X");
              // The product GUID of a device holds the product number in the upper and the vendor
              // number in the lower 16 bits of its first field. Vendor 0x12AB with product 0x34CD
              // therefore has to match 0x34CD12AB.
              if ((productId << 16 | vendor) == product.Data1) found = true;
            }
          }
          api.VariantClearFunc(&value);
          objects[i]->Release();
        }
        if (found) break;
      }
    }
  }
  // The interfaces are released in the reverse order of their making, and before CoUninitialize,
  // after which they could no longer be called.
  if (devices != nullptr) devices->Release();
  if (services != nullptr) services->Release();
  if (locator != nullptr) locator->Release();
  for (BSTR text : {space, className})
    if (text != nullptr) api.SysFreeStringFunc(text);
  // S_FALSE means COM was already initialised on this thread, but it still counts as a successful
  // call that needs its own CoUninitialize. A failed call must not be balanced, or it would undo
  // an initialisation made elsewhere.
  if (initialised == S_OK || initialised == S_FALSE) api.CoUninitializeFunc();
  return found;
}

// Sets up one device in the record just past the registered pads and raises padCount only when
// everything needed has succeeded. A failure that rules the device out goes through SkipDevice,
// which leaves the slot free; failures of axis properties and force feedback are only logged. The
// enumeration stops once the array is full.
BOOL CALLBACK EnumJoypadCallback(const DIDEVICEINSTANCEW* instance, void*) {
  IDirectInput8W* input = DirectInputObject();
  if (input == nullptr || instance == nullptr) return DIENUM_CONTINUE;
  const int index = InputDeviceState.padCount;
  PadRecord& pad = InputDeviceState.pads[index];
  pad = PadRecord{};
  AddLogTextUTF16(u"DirectInput 対応入力装置を検出しました\n");
  LogGuid(u"Device Product GUID  : %08x,%04x,%04x,%02x,%02x,%02x,%02x,%02x,%02x,%02x,%02x", instance->guidProduct);
  LogGuid(u"Device Instance GUID : %08x,%04x,%04x,%02x,%02x,%02x,%02x,%02x,%02x,%02x,%02x", instance->guidInstance);
  pad.xinputIndex = -1;

  AddLogTextUTF16(u"DirectInputDevice8 の作成... ");
  HRESULT result = input->CreateDevice(instance->guidInstance, &pad.device, nullptr);
  if (result != DI_OK) return SkipDevice(pad, result);
  AddLogTextUTF16(u"成功\n");
  std::memcpy(pad.instanceGuid, &instance->guidInstance, 16);
  std::memcpy(pad.productGuid, &instance->guidProduct, 16);

  AddLogTextUTF16(u"DirectInputDevice の情報を取得します... ");
  DIDEVICEINSTANCEW info{};
  info.dwSize = sizeof info;
  result = pad.device->GetDeviceInfo(&info);
  if (result != DI_OK) return SkipDevice(pad, result, true);
  AddLogTextUTF16(u"成功\n");
  StrCopySafeW(pad.instanceName, sizeof pad.instanceName, info.tszInstanceName);
  StrCopySafeW(pad.productName, sizeof pad.productName, info.tszProductName);
  AddLogFormatUTF16(u"Device Product Name  : %s", pad.productName);
  AddLogFormatUTF16(u"Device Instance Name : %s", pad.instanceName);

  // A controller that XInput also offers is read there when XInput found any.
  char16_t upper[kPadNameUnits] = {};
  // Upper-cases the letters a to z only, enough for the Latin names searched below. The loop stops
  // one unit short of the array, whose zero initialisation supplies the terminator.
  for (int i = 0; i < kPadNameUnits - 1 && pad.instanceName[i] != 0; ++i) {
    const char16_t c = pad.instanceName[i];
    upper[i] = c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 0x20) : c;
  }
  bool xinputDevice = false;
  AddLogTextUTF16(u"検出した DirectInput 対応入力装置が Xbox360コントローラーか確認... ");
  if (NameContains(upper, u"XBOX 360 FOR WINDOWS")) {
    xinputDevice = true;
  } else {
    AddLogTextUTF16(u"不一致\n");
    AddLogTextUTF16(u"検出した DirectInput 対応入力装置が XboxOneコントローラーか確認... ");
    if (NameContains(upper, u"XBOX ONE FOR WINDOWS")) {
      xinputDevice = true;
    } else {
      AddLogTextUTF16(u"不一致\n");
      // The device query is slower than a name comparison, so it runs only after both names failed
      // to match.
      if (WindowState.windowsVersion >= 268) {
        AddLogTextUTF16(u"検出した DirectInput 対応入力装置が XInput 対応コントローラーか確認... ");
        xinputDevice = ProbeXInputDeviceByWmi(instance->guidProduct);
        if (!xinputDevice) AddLogTextUTF16(u"不一致\n");
      }
    }
  }
  if (xinputDevice) {
    AddLogTextUTF16(u"一致\n");
    // Without this a controller would appear twice, once from each interface. When XInput found
    // none, for instance because no library loaded, the device goes on as an ordinary DirectInput
    // pad. Only the device needs releasing, since effects and the event are made further down.
    if (InputDeviceState.xinputPadCount > 0) {
      pad.device->Release();
      pad = PadRecord{};
      return DIENUM_CONTINUE;
    }
  }

  AddLogTextUTF16(u"DirectInputDevice のデータ形式に JOYSTICK 形式を設定... ");
  result = pad.device->SetDataFormat(&c_dfDIJoystick);
  if (result != DI_OK) return SkipDevice(pad, result);
  AddLogTextUTF16(u"成功\n");

  AddLogTextUTF16(u"DirectInputDevice の協調レベルに DISCL_FOREGROUND | DISCL_EXCLUSIVE を設定... ");
  // DirectInput plays force feedback only on a device held exclusively, so that level is asked for
  // first. The shared level that follows a refusal still allows reading. If that is refused too,
  // set-up goes on and the outcome is left to Acquire.
  result = pad.device->SetCooperativeLevel(WindowState.mainWindow, DISCL_FOREGROUND | DISCL_EXCLUSIVE);
  if (result != DI_OK) {
    AddLogFormatUTF16(u"失敗 Error Code :0x%08x", static_cast<unsigned>(result));
    AddLogTextUTF16(u"DirectInputDevice の協調レベルに DISCL_BACKGROUND | DISCL_NONEXCLUSIVE を設定... ");
    result = pad.device->SetCooperativeLevel(WindowState.mainWindow, DISCL_BACKGROUND | DISCL_NONEXCLUSIVE);
    if (result != DI_OK) {
      AddLogFormatUTF16(u"失敗 Error Code :0x%08x", static_cast<unsigned>(result));
    } else {
      AddLogTextUTF16(u"成功\n");
    }
  } else {
    AddLogTextUTF16(u"成功\n");
  }

  for (int a = 0; a < 6; ++a) {
    LogStep(u"DirectInputDevice から取得する %s の値の範囲を設定... ", kAxisNames[a]);
    DIPROPRANGE range{};
    range.diph = DIPROPHEADER{sizeof(DIPROPRANGE), sizeof(DIPROPHEADER), kAxisOffsets[a], DIPH_BYOFFSET};
    range.lMin = -1000;
    range.lMax = 1000;
    // A pad that lacks one of the six axes fails here for that axis, which is logged and does not
    // rule the device out.
    result = pad.device->SetProperty(DIPROP_RANGE, &range.diph);
    if (result != DI_OK) {
      AddLogFormatUTF16(u"失敗 Error Code :0x%08x", static_cast<unsigned>(result));
    } else {
      AddLogTextUTF16(u"成功\n");
    }
  }

  pad.deadZone = InputDeviceState.deadZone;
  AddLogTextUTF16(u"DirectInputDevice のボタンの数を取得... ");
  DIDEVCAPS caps{};
  caps.dwSize = sizeof caps;
  result = pad.device->GetCapabilities(&caps);
  if (result != DI_OK) return SkipDevice(pad, result);
  pad.buttonCount = static_cast<std::int32_t>(caps.dwButtons);
  AddLogFormatUTF16(u"成功　ボタンの数は %d 個です", pad.buttonCount);
  for (int a = 0; a < 6; ++a) {
    LogStep(u"DirectInputDevice の %s のデッドゾーンを設定... ", kAxisNames[a]);
    DIPROPDWORD dead = AxisDword(kAxisOffsets[a], DeviceDeadZone(pad.deadZone));
    result = pad.device->SetProperty(DIPROP_DEADZONE, &dead.diph);
    if (result != DI_OK) {
      AddLogFormatUTF16(u"失敗 Error Code :0x%08x", static_cast<unsigned>(result));
    } else {
      AddLogTextUTF16(u"成功\n");
    }
  }

  // Two effects stand for the motors: a slow sine for motor 1, a constant
  // force for motor 0. A device without force feedback has neither.
  DWORD effectAxes[2] = {DIJOFS_X, DIJOFS_Y};
  LONG direction[2] = {0, 0};
  {
    AddLogTextUTF16(u"DirectInputDevice の DirectInputEffect No.0 を作成... ");
    // DirectInput counts time in microseconds: the envelope lets the force rise from zero over
    // half a second, and the sine below repeats every 1.5 seconds. The effect is created at zero
    // offset and phase; ApplyEffectMotor later sends the same period with the magnitude that is
    // wanted.
    DIENVELOPE envelope{sizeof(DIENVELOPE), 0, 500000, 0, 1000000};
    DIPERIODIC periodic{10000, 0, 0, 1500000};
    DIEFFECT effect{};
    effect.dwSize = sizeof effect;
    effect.dwFlags = DIEFF_POLAR | DIEFF_OBJECTOFFSETS;
    effect.dwDuration = INFINITE;
    effect.dwGain = 10000;
    effect.dwTriggerButton = DIEB_NOTRIGGER;
    effect.cAxes = 2;
    effect.rgdwAxes = effectAxes;
    effect.rglDirection = direction;
    effect.lpEnvelope = &envelope;
    effect.cbTypeSpecificParams = sizeof periodic;
    effect.lpvTypeSpecificParams = &periodic;
    result = pad.device->CreateEffect(GUID_Sine, &effect, &pad.motors[1].effect, nullptr);
    if (result != DI_OK) {
      // A null effect marks a motor that does not exist. ApplyPadVibration passes over it, and the
      // release code tests for it, so a pad without force feedback is still registered.
      pad.motors[1].effect = nullptr;
      AddLogFormatUTF16(u"失敗 Error Code :0x%08x", static_cast<unsigned>(result));
    } else {
      AddLogTextUTF16(u"成功\n");
    }
  }
  {
    AddLogTextUTF16(u"DirectInputDevice の DirectInputEffect No.1 を作成... ");
    DICONSTANTFORCE constant{10000};
    DIEFFECT effect{};
    effect.dwSize = sizeof effect;
    effect.dwFlags = DIEFF_CARTESIAN | DIEFF_OBJECTOFFSETS;
    effect.dwDuration = INFINITE;
    effect.dwGain = 10000;
    effect.dwTriggerButton = DIEB_NOTRIGGER;
    effect.cAxes = 2;
    effect.rgdwAxes = effectAxes;
    effect.rglDirection = direction;
    effect.cbTypeSpecificParams = sizeof constant;
    effect.lpvTypeSpecificParams = &constant;
    result = pad.device->CreateEffect(GUID_ConstantForce, &effect, &pad.motors[0].effect, nullptr);
    if (result != DI_OK) {
      pad.motors[0].effect = nullptr;
      AddLogFormatUTF16(u"失敗 Error Code :0x%08x", static_cast<unsigned>(result));
    } else {
      AddLogTextUTF16(u"成功\n");
    }
  }
  // Full power is the starting value but the motor is off, so nothing is wanted yet. The sent
  // values describe what the device was last told; zero fits an effect that has been created but
  // not started.
  for (VibrationMotor& motor : pad.motors) {
    motor.on = 0;
    motor.power = 10000;
    motor.sentOn = 0;
    motor.sentPower = 0;
  }

  AddLogTextUTF16(u"DirectInputDevice の通知処理用の Event を作成... ");
  pad.deviceEvent = MakeManualResetEvent();
  if (pad.deviceEvent == nullptr) return SkipDevice(pad, E_FAIL);
  AddLogTextUTF16(u"成功\n");
  AddLogTextUTF16(u"DirectInputDevice の通知処理用の Event を DirectInputDevice に設定... ");
  result = pad.device->SetEventNotification(pad.deviceEvent);
  // DI_POLLEDDEVICE is a success code for a device that does not signal by itself. Such a pad is
  // refreshed through the Poll call in ReadDirectInputPad and the time check in UpdatePadState.
  if (result != DI_OK && result != DI_POLLEDDEVICE) return SkipDevice(pad, result);
  AddLogTextUTF16(u"成功\n");
  AddLogTextUTF16(u"DirectInputDevice のアクセス権を取得... ");
  result = pad.device->Acquire();
  // A foreground level can be acquired only while the window is in front, so a start behind
  // another window fails here. The shared background level lets the pad be registered anyway, and
  // ReacquireInputDevices can ask for the exclusive level again on activation.
  if (result != DI_OK) {
    AddLogFormatUTF16(u"失敗 Error Code :0x%08x", static_cast<unsigned>(result));
    AddLogTextUTF16(u"DirectInputDevice の協調レベルを DISCL_BACKGROUND | DISCL_NONEXCLUSIVE に変更... ");
    result = pad.device->SetCooperativeLevel(WindowState.mainWindow, DISCL_BACKGROUND | DISCL_NONEXCLUSIVE);
    if (result == DI_OK) result = pad.device->Acquire();
    if (result != DI_OK) return SkipDevice(pad, result);
  }
  AddLogTextUTF16(u"成功\n");

  ClearJoystickState(pad.joystick);
  AddLogFormatUTF16(u"検出した DirectInput 対応入力装置を入力ナンバー %d で登録します", index);
  // Raised last, so the record counts as a pad only when it is complete.
  ++InputDeviceState.padCount;
  AddLogTextUTF16(u"検出した DirectInput 対応入力装置の初期化は正常に終了しました\n");
  return InputDeviceState.padCount >= kPadMax ? DIENUM_STOP : DIENUM_CONTINUE;
}

namespace {

// The multimedia joystick devices after the controllers, up to the first id
// that has no device.
void RegisterJoysticks() {
  if (WinAPIData.joyGetDevCapsWFunc == nullptr) return;
  for (int id = 0; id < kPadMax && InputDeviceState.padCount < kPadMax; ++id) {
    JOYCAPSW caps{};
    // Stopping at the first missing id, instead of passing over it, keeps ids and pad positions in
    // step. ReadJoystick relies on this when it works out the id as the pad's index minus
    // xinputPadCount.
    if (WinAPIData.joyGetDevCapsWFunc(static_cast<UINT_PTR>(id), &caps, sizeof caps) != JOYERR_NOERROR) break;
    PadRecord& pad = InputDeviceState.pads[InputDeviceState.padCount];
    pad = PadRecord{};
    pad.xinputIndex = -1;
    pad.joyHasZAndR = (caps.wCaps & JOYCAPS_HASZ) != 0 && (caps.wCaps & JOYCAPS_HASR) != 0 ? 1 : 0;
    pad.joyCaps = caps.wCaps;
    pad.deadZone = InputDeviceState.deadZone;
    pad.buttonCount = static_cast<std::int32_t>(caps.wNumButtons);
    ClearJoystickState(pad.joystick);
    ++InputDeviceState.padCount;
  }
}

// ---- Pad reads ------------------------------------------------------------------------------

void ReadController(PadRecord& pad) {
  XINPUT_STATE state{};
  if (InputDeviceState.XInputGetStateFunc == nullptr ||
      InputDeviceState.XInputGetStateFunc(static_cast<DWORD>(pad.xinputIndex), &state) != 0) {
    pad.xinput = PadXInputState{};
    std::fill(std::begin(pad.joystick.POV), std::end(pad.joystick.POV), kPovCentred);
    return;
  }
  const XINPUT_GAMEPAD& g = state.Gamepad;
  // Keeps the 16 button bits in their own order for callers that want the controller's raw layout.
  // The joystick state below gets its own order and dead zones, while the xinput values stay
  // unscaled.
  for (int k = 0; k < 16; ++k) pad.xinput.Buttons[k] = (g.wButtons >> k) & 1;
  pad.xinput.LeftTrigger = g.bLeftTrigger;
  pad.xinput.RightTrigger = g.bRightTrigger;
  pad.xinput.ThumbLX = g.sThumbLX;
  pad.xinput.ThumbLY = g.sThumbLY;
  pad.xinput.ThumbRX = g.sThumbRX;
  pad.xinput.ThumbRY = g.sThumbRY;
  PadJoystickState& js = pad.joystick;
  // The controller's y axes grow upward, the joystick state's downward.
  js.X = ControllerThumbToAxis(g.sThumbLX, pad.deadZone);
  js.Y = -ControllerThumbToAxis(g.sThumbLY, pad.deadZone);
  js.Rx = ControllerThumbToAxis(g.sThumbRX, pad.deadZone);
  js.Ry = -ControllerThumbToAxis(g.sThumbRY, pad.deadZone);
  js.Z = ControllerTriggersToAxis(g.bLeftTrigger, g.bRightTrigger, pad.deadZone);
  static constexpr WORD kButtons[10] = {XINPUT_GAMEPAD_A,
                                        XINPUT_GAMEPAD_B,
                                        XINPUT_GAMEPAD_X,
                                        XINPUT_GAMEPAD_Y,
                                        XINPUT_GAMEPAD_LEFT_SHOULDER,
                                        XINPUT_GAMEPAD_RIGHT_SHOULDER,
                                        XINPUT_GAMEPAD_BACK,
                                        XINPUT_GAMEPAD_START,
                                        XINPUT_GAMEPAD_LEFT_THUMB,
                                        XINPUT_GAMEPAD_RIGHT_THUMB};
  // Buttons are numbered by their place in the list above, so A is button 0 and the right thumb is
  // button 9. The value 0x80 for a pressed button is the one DirectInput uses. The direction pad
  // goes to the POV hat and is not among them.
  for (int b = 0; b < 10; ++b) js.Buttons[b] = (g.wButtons & kButtons[b]) != 0 ? 0x80 : 0;
  const bool up = (g.wButtons & XINPUT_GAMEPAD_DPAD_UP) != 0;
  const bool down = (g.wButtons & XINPUT_GAMEPAD_DPAD_DOWN) != 0;
  const bool left = (g.wButtons & XINPUT_GAMEPAD_DPAD_LEFT) != 0;
  const bool right = (g.wButtons & XINPUT_GAMEPAD_DPAD_RIGHT) != 0;
  std::uint32_t pov = kPovCentred;
  // The hat is given in hundredths of a degree clockwise from up. The order of the tests settles
  // contradictory input: up with down gives 0, left with right gives 9000, and up with both left
  // and right gives 4500.
  if (up && !left && !right) {
    pov = 0;
  } else if (up && right) {
    pov = 4500;
  } else if (right && !up && !down) {
    pov = 9000;
  } else if (down && right) {
    pov = 13500;
  } else if (down && !left && !right) {
    pov = 18000;
  } else if (down && left) {
    pov = 22500;
  } else if (left && !up && !down) {
    pov = 27000;
  } else if (up && left) {
    pov = 31500;
  }
  js.POV[0] = pov;
  js.POV[1] = js.POV[2] = js.POV[3] = kPovCentred;
}

void ReadJoystick(int index, PadRecord& pad) {
  JOYINFOEX info{};
  info.dwSize = sizeof info;
  info.dwFlags = JOY_RETURNALL;
  // Multimedia joystick ids start at 0 while pads start with the controllers. With two controllers
  // registered, pad 3 is joystick 1.
  const UINT id = static_cast<UINT>(index - InputDeviceState.xinputPadCount);
  if (WinAPIData.joyGetPosExFunc == nullptr || WinAPIData.joyGetPosExFunc(id, &info) != JOYERR_NOERROR) {
    ClearJoystickState(pad.joystick);
    return;
  }
  PadJoystickState& js = pad.joystick;
  const std::uint32_t caps = pad.joyCaps;
  js.X = JoystickAxisToAxis(info.dwXpos, pad.deadZone);
  js.Y = JoystickAxisToAxis(info.dwYpos, pad.deadZone);
  // An axis the device did not report in its capabilities is set to the centre, because its field
  // in `info` need not hold a position.
  js.Z = (caps & JOYCAPS_HASZ) != 0 ? JoystickAxisToAxis(info.dwZpos, pad.deadZone) : 0;
  js.Rz = (caps & JOYCAPS_HASR) != 0 ? JoystickAxisToAxis(info.dwRpos, pad.deadZone) : 0;
  js.Rx = (caps & JOYCAPS_HASU) != 0 ? JoystickAxisToAxis(info.dwUpos, pad.deadZone) : 0;
  js.Ry = (caps & JOYCAPS_HASV) != 0 ? JoystickAxisToAxis(info.dwVpos, pad.deadZone) : 0;
  for (int b = 0; b < 24; ++b) js.Buttons[b] = (info.dwButtons >> b & 1) != 0 ? 0x80 : 0;
  if ((caps & JOYCAPS_HASPOV) != 0) {
    // The multimedia interface reports a centred hat as 0xFFFF, which has to be turned into the
    // value used by the common state. Other values are already hundredths of a degree.
    js.POV[0] = info.dwPOV == 0xFFFF ? kPovCentred : info.dwPOV;
  } else {
    js.POV[0] = kPovCentred;
  }
  js.POV[1] = js.POV[2] = js.POV[3] = kPovCentred;
}

// Reads a DirectInput pad, re-acquiring a lost device once; -1 when the
// program ended or the pad vanished from the list meanwhile.
int ReadDirectInputPad(int index, PadRecord& pad) {
  IDirectInputDevice8W* device = pad.device;
  // The window messages let in here may rebuild the pad list, which
  // releases every device: afterwards only the record's device is used.
  auto gone = [index, &pad, &device] {
    if (ProcessWindowMessagesCore() != 0 || DirectInputObject() == nullptr || index >= InputDeviceState.padCount)
      return true;
    device = pad.device;
    return false;
  };
  // Devices that do not report changes by themselves need this before their state is read. The
  // result is ignored, since a lost device also shows up in GetDeviceState below.
  device->Poll();
  DIJOYSTATE state{};
  if (device->GetDeviceState(sizeof state, &state) != DI_OK) {
    if (gone()) return -1;
    if (device == nullptr) return 0;
    // A device acquired already (a new one from a rebuilt list) answers
    // DI_NOEFFECT, which is no failure.
    HRESULT acquired = device->Acquire();
    if (FAILED(acquired)) {
      // The exclusive foreground level cannot be acquired while another window is in front. The
      // shared level usually can, so it is tried once before this read is given up with the old
      // state kept.
      device->SetCooperativeLevel(WindowState.mainWindow, DISCL_BACKGROUND | DISCL_NONEXCLUSIVE);
      acquired = device->Acquire();
    }
    if (FAILED(acquired)) return 0;
    // Messages are let in a second time after the device was acquired, so the device is checked
    // and reloaded once more before the last attempt to read it.
    if (gone()) return -1;
    if (device == nullptr || device->GetDeviceState(sizeof state, &state) != DI_OK) return 0;
  }
  // The memcpy relies on PadJoystickState having the same layout as DIJOYSTATE. This check catches
  // a difference in size but not a changed order of members, so keep both in the same order.
  static_assert(sizeof state == sizeof pad.joystick);
  std::memcpy(&pad.joystick, &state, sizeof state);
  return 0;
}

// ---- Vibration -------------------------------------------------------------------------------

// One motor of a DirectInput pad brought in step with its effect: motor 1's
// effect is periodic, motor 0's a constant force.
void ApplyEffectMotor(VibrationMotor& motor, bool periodicEffect, std::uint32_t now, bool active) {
  // Compares what the game wants with what was last sent and talks to the device only when they
  // differ or more than 1000 ms have passed since the last transmission. `active` is false while
  // the window is inactive, and the effect is then brought to rest. The caller must pass a motor
  // whose effect is not null.
  IDirectInputEffect* effect = motor.effect;
  const bool overdue = MilliSecondsBetween(static_cast<int>(motor.lastRefreshTime), static_cast<int>(now)) > 1000;
  DICONSTANTFORCE constant{};
  DIPERIODIC periodic{};
  DIEFFECT parameters{};
  parameters.dwSize = sizeof parameters;
  parameters.dwGain = 10000;
  // The parameters point at `constant` or `periodic`, which therefore live in the enclosing
  // function until the effect has been updated. Only the type-specific part is filled in, matching
  // the DIEP_TYPESPECIFICPARAMS flag used in the calls.
  auto setMagnitude = [&](std::int32_t magnitude, bool periodicEffect) {
    if (periodicEffect) {
      periodic = DIPERIODIC{static_cast<DWORD>(magnitude), 0, 0, 1500000};
      parameters.cbTypeSpecificParams = sizeof periodic;
      parameters.lpvTypeSpecificParams = &periodic;
    } else {
      constant.lMagnitude = magnitude;
      parameters.cbTypeSpecificParams = sizeof constant;
      parameters.lpvTypeSpecificParams = &constant;
    }
  };
  if (active) {
    const std::int32_t wanted = motor.on != 0 ? motor.power : 0;
    if (wanted == motor.sentPower && (wanted > 0) == (motor.sentOn != 0) && !overdue) return;
    const bool changed = wanted != motor.sentPower || overdue;
    setMagnitude(wanted, periodicEffect);
    if (wanted > 0 && motor.sentOn != 0) {
      // DIEP_START restarts the running effect with the new strength, so the change takes hold
      // without a separate Start. An overdue refresh comes this way too and revives an effect that
      // the device had dropped.
      if (changed) effect->SetParameters(&parameters, DIEP_TYPESPECIFICPARAMS | DIEP_START);
    } else if (wanted > 0) {
      // The strength goes out before Start, so the effect does not begin with the magnitude it had
      // before.
      if (changed) effect->SetParameters(&parameters, DIEP_TYPESPECIFICPARAMS);
      effect->Start(INFINITE, 0);
    } else {
      if (motor.sentOn != 0 || overdue) effect->Stop();
      if (changed) effect->SetParameters(&parameters, DIEP_TYPESPECIFICPARAMS);
    }
    motor.sentPower = wanted;
    motor.sentOn = motor.on;
    motor.lastRefreshTime = now;
    return;
  }
  if (motor.sentPower == 0 && motor.sentOn == 0 && !overdue) return;
  setMagnitude(0, periodicEffect);
  if (motor.sentOn != 0 || overdue) effect->Stop();
  if (motor.sentPower != 0 || overdue) effect->SetParameters(&parameters, DIEP_TYPESPECIFICPARAMS);
  // Recording zero here makes a motor that is still switched on differ from the sent state once
  // the window is active again, which starts it anew without any action by the game.
  motor.sentPower = 0;
  motor.sentOn = 0;
  motor.lastRefreshTime = now;
}

void ApplyControllerVibration(PadRecord& pad, std::uint32_t now) {
  if (InputDeviceState.XInputSetStateFunc == nullptr) return;
  VibrationMotor* motors = pad.motors;
  // One XInput call sets both motors, so the time in the first motor's record serves for the pair.
  const bool overdue = MilliSecondsBetween(static_cast<int>(motors[0].lastRefreshTime), static_cast<int>(now)) > 1000;
  const bool background = GetRunInBackground() != 0;
  XINPUT_VIBRATION vibration{};
  if (WindowState.active != 0 || background) {
    bool changed = false;
    WORD speeds[2] = {0, 0};
    for (int m = 0; m < 2; ++m) {
      const std::int32_t wanted = motors[m].on != 0 ? motors[m].power : 0;
      // Power runs from 0 to 10000 and the controller's speed from 0 to 65535: 5000 becomes 5000 *
      // 65535 / 10000 = 32767. The product still fits 32 bits at full power.
      speeds[m] = static_cast<WORD>(wanted * 65535 / 10000);
      if (wanted != motors[m].sentPower || overdue) changed = true;
      motors[m].sentPower = wanted;
      motors[m].sentOn = motors[m].on;
    }
    // While running in the background is allowed, the speeds are sent on each call, even if
    // nothing changed.
    if (!changed && !background) return;
    vibration.wLeftMotorSpeed = speeds[0];
    vibration.wRightMotorSpeed = speeds[1];
  } else {
    // Inactive without background running: the motors are kept still.
    if (motors[0].sentPower == 0 && motors[1].sentPower == 0 && !overdue) return;
    // `vibration` is still zero, so the call below stops both motors. Clearing the sent values
    // lets the active branch notice the difference when the window returns.
    for (int m = 0; m < 2; ++m) motors[m].sentPower = motors[m].sentOn = 0;
  }
  InputDeviceState.XInputSetStateFunc(static_cast<DWORD>(pad.xinputIndex), &vibration);
  motors[0].lastRefreshTime = now;
}

}  // namespace

// ---- Conversions -------------------------------------------------------------------------------

std::int32_t ControllerThumbToAxis(std::int16_t value, std::int32_t deadZone) {
  // The dead zone is scaled to the 0 to 32767 range of the stick, and what lies beyond it is
  // stretched over the full output. With 16384, z is 8191, so 20000 gives 11809 * 1000 / 24576 =
  // 480 and anything from -8191 to 8191 gives 0. At 65536, z is 32767 and only the end values
  // produce output, so the divisions by zero are not reached. A dead zone above 65536 could
  // overflow the product.
  const auto z = static_cast<std::int16_t>(deadZone * 32767 / 65536);
  const std::int32_t v = value;
  if (v == -32768) return -1000;
  if (v == 32767) return 1000;
  if (v < -z) return (v + z) * 1000 / (32767 - z);
  if (v > z) return (v - z) * 1000 / (32767 - z);
  return 0;
}

std::int32_t ControllerTriggersToAxis(std::uint8_t left, std::uint8_t right, std::int32_t deadZone) {
  // Both triggers share one axis, left positive and right negative, so two fully pressed triggers
  // cancel to 0. With a dead zone of 16384, t is 63 and a left trigger of 159 gives 96 * 1000 /
  // 192 = 500. At 65536, t is 255, no trigger value exceeds it, and neither division runs.
  const std::int32_t t = deadZone * 255 / 65536;
  std::int32_t z = 0;
  if (left > t) z = (left - t) * 1000 / (255 - t);
  if (right > t) z += (t - right) * 1000 / (255 - t);
  return z;
}

std::int32_t JoystickAxisToAxis(std::uint32_t value, std::int32_t deadZone) {
  // Input runs from 0 to 65535 around a centre near 32768, with z as the half width of the dead
  // zone. For a dead zone of 16384, z is 8192 and l is 24576: 10000 gives -(14576 * 1000 / 24576)
  // = -593, and 50000 gives (41808000 - 32768000) / 24576 = 367. The arithmetic is unsigned, so
  // each difference is taken only after a test has shown that it is positive. The end values are
  // answered first, whatever the dead zone.
  const std::uint32_t z = (static_cast<std::uint32_t>(deadZone) * 32768u) >> 16;
  const std::uint32_t l = 32768u - z;
  if (value == 0) return -1000;
  if (value == 32767) return 0;
  if (value == 65535) return 1000;
  if (value < l) return -static_cast<std::int32_t>((l - value) * 1000u / l);
  if (value > z + 32768u) return static_cast<std::int32_t>(((value - z) * 1000u - 32768000u) / l);
  return 0;
}

// ---- Start and end ---------------------------------------------------------------------------

namespace {

// Makes and initialises the DirectInput 8 object; on failure the game reads
// its input without DirectInput.
void StartDirectInput() {
  AddLogTextUTF16(u"DirectInput関係初期化処理\n");
  AddLogTextUTF16(u"DirectInput8 の取得を試みます...");
  IDirectInput8W* input = nullptr;
  bool ok = false;
  if (WinAPIData.CoCreateInstanceFunc != nullptr &&
      WinAPIData.CoCreateInstanceFunc(CLSID_DirectInput8, nullptr, CLSCTX_INPROC_SERVER, IID_IDirectInput8W,
                                      reinterpret_cast<void**>(&input)) == S_OK &&
      input != nullptr) {
    AddLogTextUTF16(u"引き続き初期化処理... ");
    const HINSTANCE module = WinAPIData.GetModuleHandleWFunc != nullptr
                                 ? reinterpret_cast<HINSTANCE>(WinAPIData.GetModuleHandleWFunc(nullptr))
                                 : nullptr;
    // An object made through CoCreateInstance has to be initialised before its other methods can
    // be used, which is why success needs both steps.
    if (input->Initialize(module, DIRECTINPUT_VERSION) == DI_OK) {
      AddLogTextUTF16(u"初期化成功\n");
      ok = true;
    } else {
      AddLogTextUTF16(u"初期化に失敗。");
    }
  } else {
    AddLogTextUTF16(u"取得に失敗。");
  }
  if (ok) {
    InputDeviceState.directInput = input;
    return;
  }
  if (input != nullptr) input->Release();
  AddLogTextUTF16(u"DirectInput を使用しません。\n");
  InputDeviceState.directInput = nullptr;
  // This flag steers the rest of the code: the keyboard, mouse and pad functions test it to choose
  // the system's own functions, and InitInputPlatform carries it over to later starts.
  InputDeviceState.directInputUnavailable = 1;
}

void SetUpMouseDevice() {
  AddLogTextUTF16(u"マウスデバイスの初期化... ");
  IDirectInputDevice8W* mouse = nullptr;
  // The tests run in order, so `mouse` tells the failure branch whether there is anything to
  // release. On failure mouseDevice stays null and ReadMouseButtons uses the system's key state.
  // The device is not acquired here; ReadMouseButtons does that when its first read fails.
  if (DirectInputObject()->CreateDevice(GUID_SysMouse, &mouse, nullptr) != DI_OK || mouse == nullptr ||
      mouse->SetDataFormat(&c_dfDIMouse2) != DI_OK ||
      mouse->SetCooperativeLevel(WindowState.mainWindow, DISCL_NONEXCLUSIVE | DISCL_BACKGROUND) != DI_OK) {
    if (mouse != nullptr) mouse->Release();
    AddLogTextUTF16(u"マウスデバイスの取得に失敗しました\n");
    return;
  }
  InputDeviceState.mouseDevice = mouse;
  AddLogTextUTF16(u"初期化成功\n");
}

void SetUpKeyboardDevice() {
  InputDeviceState.keyboardTime = SystemMilliseconds();
  AddLogTextUTF16(u"キーボードデバイスの初期化... ");
  IDirectInputDevice8W* keyboard = nullptr;
  bool ok = DirectInputObject()->CreateDevice(GUID_SysKeyboard, &keyboard, nullptr) == DI_OK && keyboard != nullptr &&
            keyboard->SetDataFormat(&c_dfDIKeyboard) == DI_OK &&
            keyboard->SetCooperativeLevel(WindowState.mainWindow, DISCL_NONEXCLUSIVE | DISCL_BACKGROUND) == DI_OK;
  if (ok) {
    DIPROPDWORD buffer{};
    buffer.diph = DIPROPHEADER{sizeof(DIPROPDWORD), sizeof(DIPROPHEADER), 0, DIPH_DEVICE};
    buffer.dwData = 100;
    if (keyboard->SetProperty(DIPROP_BUFFERSIZE, &buffer.diph) != DI_OK)
      AddLogTextUTF16(u"キーボードのプロパティ設定に失敗しました\n");
    InputDeviceState.keyboardEvent = MakeManualResetEvent();
    // As with the pads, a device that has to be polled is accepted. The event only allows an extra
    // read within the same millisecond; the time check in ReadDirectInputKeyboard works without
    // it.
    const HRESULT notified = keyboard->SetEventNotification(InputDeviceState.keyboardEvent);
    if (notified != DI_OK && notified != DI_POLLEDDEVICE) {
      AddLogTextUTF16(u"キーボードイベントのセットアップが失敗しました\n");
      ok = false;
    }
  }
  // A first failure is tried once more before the device is given up. When it is given up,
  // keyboardDevice stays null and ReadKeyboardPlatform falls back to the system's keyboard state.
  if (ok && keyboard->Acquire() != DI_OK && keyboard->Acquire() != DI_OK) ok = false;
  if (!ok) {
    if (keyboard != nullptr) {
      // The device lets go of the event before CloseEvent closes the handle below.
      keyboard->SetEventNotification(nullptr);
      keyboard->Release();
    }
    CloseEvent(InputDeviceState.keyboardEvent);
    AddLogTextUTF16(u"キーボードデバイスの取得に失敗しました\n");
  } else {
    InputDeviceState.keyboardDevice = keyboard;
  }
  InputDeviceState.keyboardTime = SystemMilliseconds();
}

// The DirectInput keyboard: the device's 256 key bytes, with the right
// Shift key taken from the system's key state.
int ReadDirectInputKeyboard(int processMessages) {
  const std::uint32_t now = SystemMilliseconds();
  const bool signalled = EventSignalled(InputDeviceState.keyboardEvent);
  // Reads at most once per millisecond unless the device has signalled a change, so a key event
  // within the same millisecond is still picked up. The result 0 means that `keys` was not
  // refreshed, 1 that it was.
  if (now == InputDeviceState.keyboardTime && !signalled) return 0;
  if (processMessages != 0 && ProcessWindowMessagesCore() != 0) return 0;
  // The messages just handled may have ended the input system, so the object is tested again and
  // the keyboard pointer is fetched only afterwards.
  if (DirectInputObject() == nullptr) return 0;
  IDirectInputDevice8W* keyboard = InputDeviceState.keyboardDevice;
  if (keyboard->GetDeviceState(sizeof InputDeviceState.keys, InputDeviceState.keys) != DI_OK) {
    if (keyboard->Acquire() != DI_OK) return 0;
    if (keyboard->GetDeviceState(sizeof InputDeviceState.keys, InputDeviceState.keys) != DI_OK) return 0;
  }
  // The stamp is set only after a successful read, so a failed one can be tried again within the
  // same millisecond.
  InputDeviceState.keyboardTime = now;
  if (signalled && WinAPIData.ResetEventFunc != nullptr) WinAPIData.ResetEventFunc(InputDeviceState.keyboardEvent);
  BYTE state[256] = {};
  if (WinAPIData.GetKeyboardStateFunc != nullptr) WinAPIData.GetKeyboardStateFunc(state);
  InputDeviceState.keys[0x36] = state[0xA1];
  return 1;
}

}  // namespace

int InitInputPlatform() {
  // Starting lets window messages run, and their handlers could call this function again.
  // directInput alone does not catch that, because without DirectInput it stays null until the
  // very end of the start; the flag covers that stretch.
  if (InputDeviceState.directInput != nullptr || g_platformStarting != 0) return 0;
  g_platformStarting = 1;
  WinAPI_EnsureLoaded();
  // Everything but the kept settings starts again from zero.
  {
    // The copy is needed because the memset wipes the whole record. A new setting that must
    // outlive a restart has to be added to the fields copied back here. directInputUnavailable is
    // among them, so a failed DirectInput start is not tried again by the next call as long as the
    // flag stays set.
    InputDeviceStateRecord kept = InputDeviceState;
    std::memset(&InputDeviceState, 0, sizeof InputDeviceState);
    InputDeviceState.started = kept.started;
    InputDeviceState.keyAssignmentSet = kept.keyAssignmentSet;
    std::memcpy(InputDeviceState.PadKeyAssignment, kept.PadKeyAssignment, sizeof kept.PadKeyAssignment);
    InputDeviceState.deadZoneSet = kept.deadZoneSet;
    InputDeviceState.deadZone = kept.deadZone;
    InputDeviceState.useDirectInput = kept.useDirectInput;
    InputDeviceState.directInputUnavailable = kept.directInputUnavailable;
  }
  InputDeviceState.directInput8InUse = 1;
  LoadXInput();
  if (InputDeviceState.directInputUnavailable == 0) StartDirectInput();
  if (InputDeviceState.directInputUnavailable == 0) {
    ProcessWindowMessagesCore();
    SetupJoypads();
    SetUpMouseDevice();
    SetUpKeyboardDevice();
    AddLogTextUTF16(u"DirectInput 関連の初期化は正常に終了しました\n");
  } else {
    ProcessWindowMessagesCore();
    SetupJoypads();
    AddLogFormatUTF16(u"パッドの数は %d 個です\n", InputDeviceState.padCount);
    AddLogTextUTF16(u"入力関連の初期化をしました\n");
    // Marks input as started without DirectInput. A null here would let InitInputPlatform run
    // again and make EndInputPlatform return without cleaning up.
    InputDeviceState.directInput = kNoDirectInput;
  }
  // Runs only when no assignment has been made yet, so keys chosen by the game survive a restart.
  if (InputDeviceState.keyAssignmentSet == 0) BuildDefaultKeyAssignment();
  g_platformStarting = 0;
  return 0;
}

int EndInputPlatform() {
  if (InputDeviceState.directInput == nullptr) return 0;
  if (InputDeviceState.directInput == kNoDirectInput) {
    AddLogTextUTF16(u"入力関連の終了処理... 完了\n");
  } else {
    AddLogTextUTF16(u"DirectInput 関連の終了処理... 完了\n");
  }
  // Devices and effects come from the DirectInput object, so the pads, the keyboard and the mouse
  // are released before it.
  ReleaseJoypadsPlatform();
  if (IDirectInputDevice8W* keyboard = InputDeviceState.keyboardDevice) {
    keyboard->SetEventNotification(nullptr);
    keyboard->Unacquire();
    keyboard->Release();
    InputDeviceState.keyboardDevice = nullptr;
  }
  CloseEvent(InputDeviceState.keyboardEvent);
  if (IDirectInputDevice8W* mouse = InputDeviceState.mouseDevice) {
    mouse->Unacquire();
    mouse->Release();
    InputDeviceState.mouseDevice = nullptr;
  }
  if (IDirectInput8W* input = DirectInputObject()) input->Release();
  // The library is let go at every end, so that restarts do not pile up loads.
  UnloadXInput();
  // Null means not started: it allows a new InitInputPlatform and turns a second call of this
  // function into a no-op.
  InputDeviceState.directInput = nullptr;
  return 0;
}

int SetupJoypadsPlatform() {
  // Refuses to run while DirectInput is expected but has not been made or is already gone. If
  // directInputUnavailable is set the check lets the call through, because InitInputPlatform sets
  // up the pads before it stores kNoDirectInput.
  if (InputDeviceState.directInputUnavailable == 0 &&
      (InputDeviceState.directInput == nullptr || InputDeviceState.directInput == kNoDirectInput))
    return -1;
  ReleaseJoypads();
  AddLogTextUTF16(u"ジョイパッドの初期化... \n");
  InputDeviceState.padCount = 0;
  InputDeviceState.xinputPadCount = 0;
  // Controllers have to come first: the DirectInput enumeration compares against xinputPadCount to
  // avoid listing them twice, and joystick ids are worked out from it.
  RegisterControllers();
  if (IDirectInput8W* input = DirectInputObject()) {
    AddLogTextUTF16(u"DirectInput 対応ジョイパッドの列挙を開始します\n");
    input->EnumDevices(DI8DEVCLASS_GAMECTRL, &EnumJoypadCallback, nullptr, DIEDFL_ATTACHEDONLY);
    AddLogTextUTF16(u"DirectInput 対応ジョイパッドの列挙終了\n");
  } else {
    // The joysticks are listed again at every rebuild: a device change would
    // otherwise leave only the controllers.
    RegisterJoysticks();
  }
  return 0;
}

int ReleaseJoypadsPlatform() {
  // Goes through the whole array, not just the first padCount records, so a record filled but not
  // counted is released as well.
  for (PadRecord& pad : InputDeviceState.pads) {
    if (pad.device != nullptr) {
      pad.device->Unacquire();
      pad.device->SetEventNotification(nullptr);
      for (VibrationMotor& motor : pad.motors) {
        if (motor.effect == nullptr) continue;
        motor.effect->Stop();
        motor.effect->Unload();
        motor.effect->Release();
      }
      pad.device->Release();
      // Closed after the device has been released, so the handle is no longer in use by it.
      CloseEvent(pad.deviceEvent);
    }
    // Resetting the record clears the pointers released above, so another call finds nothing to
    // release. It also drops motor settings and the pad's own dead zone, which a later
    // registration sets anew from the common one.
    pad = PadRecord{};
  }
  InputDeviceState.padCount = 0;
  InputDeviceState.xinputPadCount = 0;
  return 0;
}

// ---- Reads -----------------------------------------------------------------------------------

int UpdatePadState(int index) {
  // Returns 0 both for an index without a pad and for a read that was skipped or done. The value
  // -1 comes only from ReadDirectInputPad, when messages ended the program or removed the pad.
  if (index < 0 || index >= InputDeviceState.padCount) return 0;
  PadRecord& pad = InputDeviceState.pads[index];
  const std::uint32_t now = SystemMilliseconds();
  if (pad.xinputIndex < 0 && pad.device != nullptr) {
    // The handle is remembered because ReadDirectInputPad may rebuild the list and give the record
    // another event.
    const HANDLE event = pad.deviceEvent;
    const bool signalled = EventSignalled(event);
    if (now == pad.lastUpdateTime && !signalled) return 0;
    pad.lastUpdateTime = now;
    const int read = ReadDirectInputPad(index, pad);
    if (read != 0) return read;
    // A rebuilt list gave the record a new event, with notices of its own.
    if (signalled && pad.deviceEvent == event && WinAPIData.ResetEventFunc != nullptr)
      WinAPIData.ResetEventFunc(event);
    return 0;
  }
  if (now == pad.lastUpdateTime) return 0;
  // Stamped before the read, so a controller or joystick that fails to answer is asked again no
  // sooner than the next millisecond.
  pad.lastUpdateTime = now;
  if (pad.xinputIndex >= 0) {
    ReadController(pad);
  } else {
    ReadJoystick(index, pad);
  }
  return 0;
}

int ReadKeyboardPlatform(int processMessages) {
  // Uses the DirectInput keyboard when there is one, except when the game did not ask for
  // DirectInput on Vista or later; the system's keyboard state serves in the remaining cases.
  if (InputDeviceState.directInputUnavailable == 0 && InputDeviceState.keyboardDevice != nullptr &&
      !(InputDeviceState.useDirectInput == 0 && IsVistaOrLater()))
    return ReadDirectInputKeyboard(processMessages);
  if (!OnWindowThread()) return 0;
  const std::uint32_t now = SystemMilliseconds();
  if (now == InputDeviceState.keyboardTime) return 0;
  // Stamped before messages are handled, so a nested read started by one of them in the same
  // millisecond returns at once.
  InputDeviceState.keyboardTime = now;
  if (processMessages != 0 && ProcessWindowMessagesCore() != 0) return 0;
  BYTE state[256] = {};
  if (WinAPIData.GetKeyboardStateFunc != nullptr) WinAPIData.GetKeyboardStateFunc(state);
  // Key codes that the table does not name stay 0. The table's bytes are copied unchanged, so
  // besides the 0x80 bit for a held key the low bit, which the system uses as a toggle, can be set
  // too.
  std::memset(InputDeviceState.keys, 0, sizeof InputDeviceState.keys);
  for (const auto& pair : kVirtualKeyToKeyCode) InputDeviceState.keys[pair[1]] = state[pair[0]];
  InputDeviceState.mouseButtons[0] = (state[0x01] & 0x80) != 0 ? 1 : 0;
  InputDeviceState.mouseButtons[1] = (state[0x02] & 0x80) != 0 ? 1 : 0;
  InputDeviceState.mouseButtons[2] = (state[0x04] & 0x80) != 0 ? 1 : 0;
  if (IsVistaOrLater()) {
    InputDeviceState.mouseButtons[3] = (state[0x05] & 0x80) != 0 ? 1 : 0;
    InputDeviceState.mouseButtons[4] = (state[0x06] & 0x80) != 0 ? 1 : 0;
  }
  // Tells ReadMouseButtons that mouseButtons has been filled from the same snapshot as the keys,
  // so it need not fetch the key state again.
  InputDeviceState.mouseButtonsValid = 1;
  return 1;
}

int ReadMouseButtons() {
  if (UsesDirectInputMouse() && WindowState.active != 0) {
    IDirectInputDevice8W* mouse = InputDeviceState.mouseDevice;
    DIMOUSESTATE2 state{};
    if (mouse->GetDeviceState(sizeof state, &state) != DI_OK) {
      // The device is acquired on demand: the first read after set-up, or after access was lost,
      // fails and leads here. The result is not checked, because the read that follows shows
      // whether it worked.
      mouse->Acquire();
      if (mouse->GetDeviceState(sizeof state, &state) != DI_OK) return 0;
    }
    int mask = 0;
    for (int b = 0; b < 8; ++b)
      if ((state.rgbButtons[b] & 0x80) != 0) mask |= 1 << b;
    // The mouse reports movement relative to the previous read, so each amount must be added up or
    // it would be lost. A call that asks only for the buttons therefore also advances the wheel
    // total that ReadMouseWheel uses.
    InputDeviceState.wheelAccumulator += state.lZ;
    return mask;
  }
  RefreshKeyboardState(1);
  std::uint8_t buttons[5] = {};
  if (InputDeviceState.mouseButtonsValid != 0) {
    std::memcpy(buttons, InputDeviceState.mouseButtons, sizeof buttons);
  } else {
    // Taken when the keyboard read did not supply the mouse buttons, as happens with the
    // DirectInput keyboard, whose path leaves them alone.
    WinAPI_EnsureLoaded();
    BYTE state[256] = {};
    if (WinAPIData.GetKeyboardStateFunc != nullptr) WinAPIData.GetKeyboardStateFunc(state);
    static constexpr int kVirtualKeys[5] = {0x01, 0x02, 0x04, 0x05, 0x06};
    for (int i = 0; i < 5; ++i) buttons[i] = (state[kVirtualKeys[i]] & 0x80) != 0 ? 1 : 0;
  }
  // Builds the same bit order as the DirectInput branch: left 1, right 2, middle 4, then the two
  // extra buttons 8 and 16. Left and middle held together give 5.
  int mask = (buttons[0] != 0 ? 0x1 : 0) | (buttons[1] != 0 ? 0x2 : 0) | (buttons[2] != 0 ? 0x4 : 0);
  if (IsVistaOrLater()) mask |= (buttons[3] != 0 ? 0x8 : 0) | (buttons[4] != 0 ? 0x10 : 0);
  return mask;
}

int ReadMouseWheel(int keepRemainder) {
  const bool directInput = UsesDirectInputMouse();
  // Called for its effect on wheelAccumulator; the button mask is dropped. Without DirectInput the
  // total is read from WindowState.wheelVertical instead.
  if (directInput) ReadMouseButtons();
  std::int32_t& accumulator = directInput ? InputDeviceState.wheelAccumulator : WindowState.wheelVertical;
  // One notch is 120 units and the division rounds toward zero. With 300 in the total the result
  // is 2; a nonzero keepRemainder then leaves 60 for later, while zero leaves all 300, so the next
  // call reports the same notches again. For -130 the result is -1 with -10 left.
  const std::int32_t notches = accumulator / 120;
  if (keepRemainder != 0) accumulator -= notches * 120;
  return notches;
}

int ApplyPadVibration() {
  if (InputDeviceState.directInputUnavailable == 0 &&
      (InputDeviceState.directInput == nullptr || InputDeviceState.directInput == kNoDirectInput))
    return 0;
  const auto now = static_cast<std::uint32_t>(GetMilliSecondCount());
  for (int i = 0; i < InputDeviceState.padCount; ++i) {
    PadRecord& pad = InputDeviceState.pads[i];
    if (pad.xinputIndex >= 0) {
      ApplyControllerVibration(pad, now);
      continue;
    }
    // Multimedia joysticks have no device and therefore no motors to drive.
    if (pad.device == nullptr) continue;
    for (int m = 0; m < 2; ++m)
      if (pad.motors[m].effect != nullptr) ApplyEffectMotor(pad.motors[m], m == 1, now, WindowState.active != 0);
  }
  return 0;
}

// A DirectInput pad applies its dead zone itself; the other reads apply it
// on their own.
int ApplyPadDeadZoneToDevice(PadRecord& pad) {
  if (pad.device == nullptr) return 0;
  for (const DWORD offset : kAxisOffsets) {
    DIPROPDWORD dead = AxisDword(offset, DeviceDeadZone(pad.deadZone));
    // The result is ignored, since a pad may lack some of the six axes. The scaling is the one
    // used at set-up, so a changed dead zone has the same meaning as an initial one.
    pad.device->SetProperty(DIPROP_DEADZONE, &dead.diph);
  }
  return 0;
}

// Only DirectInput devices need re-acquiring after an activation change:
// exclusive in the foreground while the window is active, shared otherwise.
int ReacquireInputDevices() {
  if (DirectInputObject() == nullptr) return 0;
  for (int i = 0; i < InputDeviceState.padCount; ++i) {
    IDirectInputDevice8W* device = InputDeviceState.pads[i].device;
    if (device == nullptr) continue;
    // The cooperative level has to be set before a device is acquired, so the pad is let go first.
    device->Unacquire();
    // An inactive window goes straight to the shared level. An active one asks for the exclusive
    // level, which force feedback needs, and takes the shared one if refused.
    if (WindowState.active == 0 ||
        device->SetCooperativeLevel(WindowState.mainWindow, DISCL_FOREGROUND | DISCL_EXCLUSIVE) != DI_OK)
      device->SetCooperativeLevel(WindowState.mainWindow, DISCL_BACKGROUND | DISCL_NONEXCLUSIVE);
    // The exclusive level can be granted and acquiring still fail, for instance when the window is
    // not really in front yet; the shared level is then the last attempt.
    if (device->Acquire() != DI_OK) {
      device->SetCooperativeLevel(WindowState.mainWindow, DISCL_BACKGROUND | DISCL_NONEXCLUSIVE);
      device->Acquire();
    }
  }
  if (IDirectInputDevice8W* keyboard = InputDeviceState.keyboardDevice) {
    // The keyboard keeps the shared background level from its set-up, so it only needs to be let
    // go and acquired again.
    keyboard->Unacquire();
    keyboard->Acquire();
  }
  return 0;
}

// Clears the start guard alone; InputDeviceState is left as it is.
void InputPlatform_ResetForTests() { g_platformStarting = 0; }

}  // namespace GameLib
