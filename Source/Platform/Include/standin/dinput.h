// DirectInput 8-shaped declarations, as the library's input back end calls
// them: the DirectInput object (COM class CLSID_DirectInput8, or
// DirectInput8Create of "dinput8.dll") with its device enumeration, and the
// keyboard, mouse and game-controller devices with their data formats,
// properties (buffer size, axis range, dead zone), acquisition, immediate
// state reads, event notification and force-feedback effects.
//
// The stand-in's devices read the host: the keyboard and mouse of the
// window layer and the host's pads (scripted on the headless host).
#pragma once

#include "standin/ole32.h"
#include "standin/types.h"

namespace standin {

// {25E609E4-B259-11CF-BFC7-444553540000}
inline constexpr CLSID CLSID_DirectInput8 = {
    0x25E609E4, 0xB259, 0x11CF, {0xBF, 0xC7, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};
// {BF798031-483A-4DA2-AA99-5D64ED369700}
inline constexpr IID IID_IDirectInput8W = {
    0xBF798031, 0x483A, 0x4DA2, {0xAA, 0x99, 0x5D, 0x64, 0xED, 0x36, 0x97, 0x00}};
// {54D41081-DC15-4833-A41B-748F73A38179}
inline constexpr IID IID_IDirectInputDevice8W = {
    0x54D41081, 0xDC15, 0x4833, {0xA4, 0x1B, 0x74, 0x8F, 0x73, 0xA3, 0x81, 0x79}};
// {6F1D2B60-D5A0-11CF-BFC7-444553540000}
inline constexpr GUID GUID_SysMouse = {0x6F1D2B60, 0xD5A0, 0x11CF, {0xBF, 0xC7, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};
// {6F1D2B61-D5A0-11CF-BFC7-444553540000}
inline constexpr GUID GUID_SysKeyboard = {0x6F1D2B61, 0xD5A0, 0x11CF, {0xBF, 0xC7, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};
// {13541C20-8E33-11D0-9AD0-00A0C9A06E35}
inline constexpr GUID GUID_ConstantForce = {
    0x13541C20, 0x8E33, 0x11D0, {0x9A, 0xD0, 0x00, 0xA0, 0xC9, 0xA0, 0x6E, 0x35}};
// {13541C23-8E33-11D0-9AD0-00A0C9A06E35}
inline constexpr GUID GUID_Sine = {0x13541C23, 0x8E33, 0x11D0, {0x9A, 0xD0, 0x00, 0xA0, 0xC9, 0xA0, 0x6E, 0x35}};

inline constexpr DWORD DIRECTINPUT_VERSION = 0x0800;

inline constexpr HRESULT DI_OK = S_OK;
inline constexpr HRESULT DI_NOEFFECT = 1;
inline constexpr HRESULT DI_POLLEDDEVICE = 2;
inline constexpr HRESULT DIERR_INVALIDPARAM = E_INVALIDARG;
inline constexpr HRESULT DIERR_NOTINITIALIZED = static_cast<HRESULT>(0x80070015u);
inline constexpr HRESULT DIERR_INPUTLOST = static_cast<HRESULT>(0x8007001Eu);
inline constexpr HRESULT DIERR_NOTACQUIRED = static_cast<HRESULT>(0x8007000Cu);
inline constexpr HRESULT DIERR_ACQUIRED = static_cast<HRESULT>(0x800700AAu);
inline constexpr HRESULT DIERR_OTHERAPPHASPRIO = static_cast<HRESULT>(0x80070005u);
inline constexpr HRESULT DIERR_DEVICENOTREG = static_cast<HRESULT>(0x80040154u);
inline constexpr HRESULT DIERR_UNSUPPORTED = static_cast<HRESULT>(0x80004001u);
inline constexpr HRESULT DIERR_UNPLUGGED = static_cast<HRESULT>(0x80040209u);

// Device classes and enumeration.
inline constexpr DWORD DI8DEVCLASS_ALL = 0;
inline constexpr DWORD DI8DEVCLASS_POINTER = 2;
inline constexpr DWORD DI8DEVCLASS_KEYBOARD = 3;
inline constexpr DWORD DI8DEVCLASS_GAMECTRL = 4;
inline constexpr DWORD DIEDFL_ATTACHEDONLY = 0x00000001;
inline constexpr BOOL DIENUM_STOP = 0;
inline constexpr BOOL DIENUM_CONTINUE = 1;
inline constexpr DWORD DI8DEVTYPE_MOUSE = 0x12;
inline constexpr DWORD DI8DEVTYPE_KEYBOARD = 0x13;
inline constexpr DWORD DI8DEVTYPE_JOYSTICK = 0x14;
inline constexpr DWORD DI8DEVTYPE_GAMEPAD = 0x15;

// Cooperative levels.
inline constexpr DWORD DISCL_EXCLUSIVE = 0x1;
inline constexpr DWORD DISCL_NONEXCLUSIVE = 0x2;
inline constexpr DWORD DISCL_FOREGROUND = 0x4;
inline constexpr DWORD DISCL_BACKGROUND = 0x8;

// Capability flags.
inline constexpr DWORD DIDC_ATTACHED = 0x1;
inline constexpr DWORD DIDC_POLLEDDEVICE = 0x2;
inline constexpr DWORD DIDC_FORCEFEEDBACK = 0x100;

// Properties: each names the record that goes with it.
using DIPROPID = std::uintptr_t;
inline constexpr DIPROPID DIPROP_BUFFERSIZE = 1;  // DIPROPDWORD, whole device
inline constexpr DIPROPID DIPROP_RANGE = 4;       // DIPROPRANGE, one axis
inline constexpr DIPROPID DIPROP_DEADZONE = 5;    // DIPROPDWORD, 0..10000 of the range, one axis or all
inline constexpr DIPROPID DIPROP_SATURATION = 6;  // DIPROPDWORD, 0..10000
inline constexpr DWORD DIPH_DEVICE = 0;
inline constexpr DWORD DIPH_BYOFFSET = 1;

struct DIPROPHEADER {
  DWORD dwSize;
  DWORD dwHeaderSize;
  DWORD dwObj;  // the object's offset in the data format (DIPH_BYOFFSET)
  DWORD dwHow;
};

struct DIPROPDWORD {
  DIPROPHEADER diph;
  DWORD dwData;
};

struct DIPROPRANGE {
  DIPROPHEADER diph;
  LONG lMin;
  LONG lMax;
};

// A data format: the device's state record as the caller wants it. The
// stand-in knows the three formats below by their record sizes.
struct DIDATAFORMAT {
  DWORD dwSize;
  DWORD dwObjSize;
  DWORD dwFlags;
  DWORD dwDataSize;
  DWORD dwNumObjs;
  const void* rgodf;
};
extern const DIDATAFORMAT c_dfDIKeyboard;  // 256 key bytes by scan code
extern const DIDATAFORMAT c_dfDIMouse2;    // DIMOUSESTATE2
extern const DIDATAFORMAT c_dfDIJoystick;  // DIJOYSTATE

// Offsets of the joystick axes in DIJOYSTATE.
inline constexpr DWORD DIJOFS_X = 0;
inline constexpr DWORD DIJOFS_Y = 4;
inline constexpr DWORD DIJOFS_Z = 8;
inline constexpr DWORD DIJOFS_RX = 12;
inline constexpr DWORD DIJOFS_RY = 16;
inline constexpr DWORD DIJOFS_RZ = 20;

struct DIJOYSTATE {
  LONG lX;
  LONG lY;
  LONG lZ;
  LONG lRx;
  LONG lRy;
  LONG lRz;
  LONG rglSlider[2];
  DWORD rgdwPOV[4];  // hundredths of a degree clockwise from up; 0xFFFFFFFF centred
  BYTE rgbButtons[32];
};
static_assert(sizeof(DIJOYSTATE) == 80);

struct DIMOUSESTATE2 {
  LONG lX;  // motion since the last read
  LONG lY;
  LONG lZ;  // wheel since the last read, 120 a notch
  BYTE rgbButtons[8];
};
static_assert(sizeof(DIMOUSESTATE2) == 20);

struct DIDEVICEINSTANCEW {
  DWORD dwSize;
  GUID guidInstance;
  GUID guidProduct;  // first 32 bits: product id << 16 | vendor id
  DWORD dwDevType;
  WCHAR tszInstanceName[260];
  WCHAR tszProductName[260];
  GUID guidFFDriver;
  WORD wUsagePage;
  WORD wUsage;
};
static_assert(sizeof(DIDEVICEINSTANCEW) == 1100);

struct DIDEVCAPS {
  DWORD dwSize;
  DWORD dwFlags;
  DWORD dwDevType;
  DWORD dwAxes;
  DWORD dwButtons;
  DWORD dwPOVs;
  DWORD dwFFSamplePeriod;
  DWORD dwFFMinTimeResolution;
  DWORD dwFirmwareRevision;
  DWORD dwHardwareRevision;
  DWORD dwFFDriverVersion;
};
static_assert(sizeof(DIDEVCAPS) == 44);

// ---- Force feedback ----
inline constexpr DWORD DIEFF_OBJECTOFFSETS = 0x02;
inline constexpr DWORD DIEFF_CARTESIAN = 0x10;
inline constexpr DWORD DIEFF_POLAR = 0x20;
inline constexpr DWORD DIEB_NOTRIGGER = 0xFFFFFFFF;
inline constexpr DWORD DI_FFNOMINALMAX = 10000;
inline constexpr DWORD DIEP_TYPESPECIFICPARAMS = 0x00000100;
inline constexpr DWORD DIEP_START = 0x20000000;

struct DIENVELOPE {
  DWORD dwSize;
  DWORD dwAttackLevel;
  DWORD dwAttackTime;  // µs
  DWORD dwFadeLevel;
  DWORD dwFadeTime;
};

struct DICONSTANTFORCE {
  LONG lMagnitude;
};

struct DIPERIODIC {
  DWORD dwMagnitude;
  LONG lOffset;
  DWORD dwPhase;
  DWORD dwPeriod;  // µs
};

struct DIEFFECT {
  DWORD dwSize;
  DWORD dwFlags;
  DWORD dwDuration;  // µs; INFINITE runs until stopped
  DWORD dwSamplePeriod;
  DWORD dwGain;  // 0..10000
  DWORD dwTriggerButton;
  DWORD dwTriggerRepeatInterval;
  DWORD cAxes;
  DWORD* rgdwAxes;
  LONG* rglDirection;
  DIENVELOPE* lpEnvelope;
  DWORD cbTypeSpecificParams;
  void* lpvTypeSpecificParams;
  DWORD dwStartDelay;
};

// An effect downloaded to a device. Constant forces run the pad's
// low-frequency motor, periodic ones its high-frequency motor, at the
// magnitude times the gain.
class IDirectInputEffect : public IUnknown {
 public:
  virtual HRESULT STDMETHODCALLTYPE SetParameters(const DIEFFECT* effect, DWORD flags) = 0;
  virtual HRESULT STDMETHODCALLTYPE Start(DWORD iterations, DWORD flags) = 0;
  virtual HRESULT STDMETHODCALLTYPE Stop() = 0;
  virtual HRESULT STDMETHODCALLTYPE Unload() = 0;

 protected:
  ~IDirectInputEffect() = default;
};

class IDirectInputDevice8W : public IUnknown {
 public:
  virtual HRESULT STDMETHODCALLTYPE GetCapabilities(DIDEVCAPS* caps) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetProperty(DIPROPID property, const DIPROPHEADER* header) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetProperty(DIPROPID property, DIPROPHEADER* header) = 0;
  virtual HRESULT STDMETHODCALLTYPE Acquire() = 0;
  virtual HRESULT STDMETHODCALLTYPE Unacquire() = 0;
  // The whole state record of the data format; the device must be acquired.
  virtual HRESULT STDMETHODCALLTYPE GetDeviceState(DWORD bytes, void* data) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetDataFormat(const DIDATAFORMAT* format) = 0;
  // The event is set whenever the device's state changes (null: none).
  virtual HRESULT STDMETHODCALLTYPE SetEventNotification(HANDLE event) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetCooperativeLevel(HWND window, DWORD level) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetDeviceInfo(DIDEVICEINSTANCEW* instance) = 0;
  virtual HRESULT STDMETHODCALLTYPE CreateEffect(REFGUID kind, const DIEFFECT* effect, IDirectInputEffect** made,
                                                 IUnknown* outer) = 0;
  virtual HRESULT STDMETHODCALLTYPE Poll() = 0;

 protected:
  ~IDirectInputDevice8W() = default;
};

using LPDIENUMDEVICESCALLBACKW = BOOL(CALLBACK*)(const DIDEVICEINSTANCEW* instance, void* context);

class IDirectInput8W : public IUnknown {
 public:
  virtual HRESULT STDMETHODCALLTYPE CreateDevice(REFGUID instance, IDirectInputDevice8W** device, IUnknown* outer) = 0;
  virtual HRESULT STDMETHODCALLTYPE EnumDevices(DWORD deviceClass, LPDIENUMDEVICESCALLBACKW callback, void* context,
                                                DWORD flags) = 0;
  // An object made through CoCreateInstance makes no device until this
  // succeeds with version 0x0800.
  virtual HRESULT STDMETHODCALLTYPE Initialize(HINSTANCE instance, DWORD version) = 0;

 protected:
  ~IDirectInput8W() = default;
};

HRESULT WINAPI DirectInput8Create(HINSTANCE instance, DWORD version, REFIID iid, void** object, IUnknown* outer);

}  // namespace standin
