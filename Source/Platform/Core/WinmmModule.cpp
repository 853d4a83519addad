// The stand-in's winmm.dll: the millisecond clock and timer periods; the
// timer events, joysticks, MCI and wave output give their documented failures.
#include "Core/BuiltinModules.h"
#include "standin/winmm.h"

namespace standin {

MMRESULT WINAPI timeBeginPeriod(UINT) { return TIMERR_NOERROR; }
MMRESULT WINAPI timeEndPeriod(UINT) { return TIMERR_NOERROR; }
MMRESULT WINAPI timeSetEvent(UINT, UINT, LPTIMECALLBACK, DWORD_PTR, UINT) { return 0; }
MMRESULT WINAPI timeKillEvent(UINT) { return MMSYSERR_INVALPARAM; }
// The timer runs on the host's monotonic clock: 1 ms resolution.
MMRESULT WINAPI timeGetDevCaps(LPTIMECAPS caps, UINT size) {
  if (caps == nullptr || size < sizeof(TIMECAPS)) return TIMERR_NOCANDO;
  caps->wPeriodMin = 1;
  caps->wPeriodMax = 1000000;
  return TIMERR_NOERROR;
}
MMRESULT WINAPI joyGetPosEx(UINT, LPJOYINFOEX) { return JOYERR_UNPLUGGED; }
MMRESULT WINAPI joyGetDevCapsW(UINT_PTR, LPJOYCAPSW, UINT) { return MMSYSERR_NODRIVER; }
MCIERROR WINAPI mciSendCommandW(MCIDEVICEID, UINT, DWORD_PTR, DWORD_PTR) { return MCIERR_CANNOT_LOAD_DRIVER; }
MMRESULT WINAPI waveOutOpen(LPHWAVEOUT waveOut, UINT, LPCWAVEFORMATEX, DWORD_PTR, DWORD_PTR, DWORD) {
  if (waveOut != nullptr) *waveOut = nullptr;
  return MMSYSERR_NODRIVER;
}
MMRESULT WINAPI waveOutClose(HWAVEOUT) { return MMSYSERR_INVALHANDLE; }
MMRESULT WINAPI waveOutPrepareHeader(HWAVEOUT, LPWAVEHDR, UINT) { return MMSYSERR_INVALHANDLE; }
MMRESULT WINAPI waveOutUnprepareHeader(HWAVEOUT, LPWAVEHDR, UINT) { return MMSYSERR_INVALHANDLE; }
MMRESULT WINAPI waveOutWrite(HWAVEOUT, LPWAVEHDR, UINT) { return MMSYSERR_INVALHANDLE; }
MMRESULT WINAPI waveOutReset(HWAVEOUT) { return MMSYSERR_INVALHANDLE; }

namespace {

const ProcExport kWinmmExports[] = {
    STANDIN_EXPORT(timeSetEvent, Refusing),
    STANDIN_EXPORT(timeKillEvent, Refusing),
    STANDIN_EXPORT(timeBeginPeriod, Emulated),
    STANDIN_EXPORT(timeEndPeriod, Emulated),
    STANDIN_EXPORT(timeGetTime, Implemented),
    STANDIN_EXPORT(timeGetDevCaps, Implemented),
    STANDIN_EXPORT(joyGetPosEx, Refusing),
    STANDIN_EXPORT(joyGetDevCapsW, Refusing),
    STANDIN_EXPORT(mciSendCommandW, Refusing),
    STANDIN_EXPORT(waveOutOpen, Refusing),
    STANDIN_EXPORT(waveOutClose, Refusing),
    STANDIN_EXPORT(waveOutPrepareHeader, Refusing),
    STANDIN_EXPORT(waveOutUnprepareHeader, Refusing),
    STANDIN_EXPORT(waveOutWrite, Refusing),
    STANDIN_EXPORT(waveOutReset, Refusing),
};

const ModuleDefinition kWinmm{u"winmm.dll", kWinmmExports, sizeof kWinmmExports / sizeof kWinmmExports[0]};

}  // namespace

const ModuleDefinition& WinmmModule() { return kWinmm; }

}  // namespace standin
