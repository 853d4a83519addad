// The stand-in's winmm.dll: the millisecond clock, timer periods and the
// joysticks (the host's pads); the timer events, MCI and wave output give
// their documented failures.
#include <algorithm>
#include <bit>

#include "Core/BuiltinModules.h"
#include "Window/Pads.h"
#include "standin/winmm.h"

namespace standin {

// Provides the winmm calls and the export table through which WinmmModule offers them by name.
// Timer periods are accepted without effect. The two joystick calls look up a pad by index, then
// either read its current state or describe its abilities. Timer events, MCI and wave output
// return fixed failures and keep no state.
MMRESULT WINAPI timeBeginPeriod(UINT) { return TIMERR_NOERROR; }
MMRESULT WINAPI timeEndPeriod(UINT) { return TIMERR_NOERROR; }
// 0 is the failure value, as a real timer id is nonzero; no id is ever handed out for
// timeKillEvent to accept.
MMRESULT WINAPI timeSetEvent(UINT, UINT, LPTIMECALLBACK, DWORD_PTR, UINT) { return 0; }
MMRESULT WINAPI timeKillEvent(UINT) { return MMSYSERR_INVALPARAM; }
// The timer runs on the host's monotonic clock: 1 ms resolution.
MMRESULT WINAPI timeGetDevCaps(LPTIMECAPS caps, UINT size) {
  if (caps == nullptr || size < sizeof(TIMECAPS)) return TIMERR_NOCANDO;
  caps->wPeriodMin = 1;
  caps->wPeriodMax = 1000000;
  return TIMERR_NOERROR;
}
MMRESULT WINAPI joyGetPosEx(UINT joystickId, LPJOYINFOEX info) {
  if (info == nullptr || info->dwSize < sizeof(JOYINFOEX)) return JOYERR_PARMS;
  // Capping the unsigned id keeps the cast to int from turning a huge id into a negative index.
  const auto pad = window::JoystickAt(static_cast<int>(std::min<UINT>(joystickId, 0x7FFFFFFF)));
  host::PadReading r;
  // A pad may be found and still fail to read; both cases count as unplugged, and `info` is
  // untouched until both steps succeed.
  if (!pad.has_value() || !host::CurrentHost().ReadPad(pad->id, r)) return JOYERR_UNPLUGGED;
  // Shifts signed readings to the unsigned range joyGetDevCapsW announces: -32768 becomes 0, 0
  // becomes 32768 and 32767 becomes 65535.
  auto axis = [&](int i) { return static_cast<DWORD>(r.axes[i] + 32768); };
  info->dwXpos = axis(0);
  info->dwYpos = axis(1);
  info->dwZpos = axis(2);
  info->dwRpos = axis(3);
  info->dwUpos = axis(4);
  info->dwVpos = axis(5);
  info->dwButtons = r.buttons;
  info->dwButtonNumber = static_cast<DWORD>(std::popcount(r.buttons));
  // Eight directions of the hat; opposite bits together read as centred.
  constexpr DWORD kC = JOY_POVCENTERED;
  // Indexed by the four hat bits, in hundredths of a degree: 1 is up, 2 right, 4 down, 8 left.
  // Bits 1 and 2 together give index 3, so 4500. Three bits at once also read as centred.
  static constexpr DWORD kAngles[16] = {kC, 0, 9000, 4500, 18000, kC, 13500, kC, 27000, 31500, kC, kC, 22500, kC, kC, kC};
  info->dwPOV = pad->hats > 0 ? kAngles[r.hat & 0x0F] : JOY_POVCENTERED;
  return JOYERR_NOERROR;
}

MMRESULT WINAPI joyGetDevCapsW(UINT_PTR joystickId, LPJOYCAPSW caps, UINT size) {
  if (caps == nullptr || size < sizeof(JOYCAPSW)) return JOYERR_PARMS;
  const auto pad = window::JoystickAt(static_cast<int>(std::min<UINT_PTR>(joystickId, 0x7FFFFFFF)));
  // An absent pad is a parameter error here, whereas joyGetPosEx reports it as unplugged.
  if (!pad.has_value()) return JOYERR_PARMS;
  *caps = JOYCAPSW{};
  caps->wMid = pad->vendor;
  caps->wPid = pad->product;
  // Leaves the last of the 32 units zero as the terminator.
  const std::size_t units = std::min<std::size_t>(pad->name.size(), 31);
  for (std::size_t i = 0; i < units; ++i) caps->szPname[i] = pad->name[i];
  caps->wXmax = caps->wYmax = caps->wZmax = caps->wRmax = caps->wUmax = caps->wVmax = 65535;
  caps->wNumButtons = static_cast<UINT>(pad->buttons);
  caps->wPeriodMin = 1;
  caps->wPeriodMax = 1000;
  // Indexed by axis number. X and Y have no capability flag, so the loop starts at 2.
  static constexpr UINT kAxisCaps[] = {0, 0, JOYCAPS_HASZ, JOYCAPS_HASR, JOYCAPS_HASU, JOYCAPS_HASV};
  for (int a = 2; a < pad->axes && a < host::kPadAxes; ++a) caps->wCaps |= kAxisCaps[a];
  if (pad->hats > 0) caps->wCaps |= JOYCAPS_HASPOV | JOYCAPS_POV4DIR;
  caps->wNumAxes = static_cast<UINT>(pad->axes);
  caps->wMaxAxes = host::kPadAxes;
  caps->wMaxButtons = host::kPadButtons;
  return JOYERR_NOERROR;
}
MCIERROR WINAPI mciSendCommandW(MCIDEVICEID, UINT, DWORD_PTR, DWORD_PTR) { return MCIERR_CANNOT_LOAD_DRIVER; }
MMRESULT WINAPI waveOutOpen(LPHWAVEOUT waveOut, UINT, LPCWAVEFORMATEX, DWORD_PTR, DWORD_PTR, DWORD) {
  // Clears the handle so that a caller ignoring the error doesn't use a stale one.
  if (waveOut != nullptr) *waveOut = nullptr;
  return MMSYSERR_NODRIVER;
}
MMRESULT WINAPI waveOutClose(HWAVEOUT) { return MMSYSERR_INVALHANDLE; }
MMRESULT WINAPI waveOutPrepareHeader(HWAVEOUT, LPWAVEHDR, UINT) { return MMSYSERR_INVALHANDLE; }
MMRESULT WINAPI waveOutUnprepareHeader(HWAVEOUT, LPWAVEHDR, UINT) { return MMSYSERR_INVALHANDLE; }
MMRESULT WINAPI waveOutWrite(HWAVEOUT, LPWAVEHDR, UINT) { return MMSYSERR_INVALHANDLE; }
MMRESULT WINAPI waveOutReset(HWAVEOUT) { return MMSYSERR_INVALHANDLE; }

namespace {

// A function must be listed here to be part of the module definition. timeGetTime is defined with
// the other clocks in Time.cpp; the second argument marks how far each call is carried out.
const ProcExport kWinmmExports[] = {
    STANDIN_EXPORT(timeSetEvent, Refusing),
    STANDIN_EXPORT(timeKillEvent, Refusing),
    STANDIN_EXPORT(timeBeginPeriod, Emulated),
    STANDIN_EXPORT(timeEndPeriod, Emulated),
    STANDIN_EXPORT(timeGetTime, Implemented),
    STANDIN_EXPORT(timeGetDevCaps, Implemented),
    STANDIN_EXPORT(joyGetPosEx, Implemented),
    STANDIN_EXPORT(joyGetDevCapsW, Implemented),
    STANDIN_EXPORT(mciSendCommandW, Refusing),
    STANDIN_EXPORT(waveOutOpen, Refusing),
    STANDIN_EXPORT(waveOutClose, Refusing),
    STANDIN_EXPORT(waveOutPrepareHeader, Refusing),
    STANDIN_EXPORT(waveOutUnprepareHeader, Refusing),
    STANDIN_EXPORT(waveOutWrite, Refusing),
    STANDIN_EXPORT(waveOutReset, Refusing),
};

// The count comes from the array itself, so adding an export needs no other change.
const ModuleDefinition kWinmm{u"winmm.dll", kWinmmExports, sizeof kWinmmExports / sizeof kWinmmExports[0]};

}  // namespace

const ModuleDefinition& WinmmModule() { return kWinmm; }

}  // namespace standin
