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
    {"timeSetEvent", ToProc(&timeSetEvent), ProcTier::Refusing},
    {"timeKillEvent", ToProc(&timeKillEvent), ProcTier::Refusing},
    {"timeBeginPeriod", ToProc(&timeBeginPeriod), ProcTier::Emulated},
    {"timeEndPeriod", ToProc(&timeEndPeriod), ProcTier::Emulated},
    {"timeGetTime", ToProc(&timeGetTime), ProcTier::Implemented},
    {"timeGetDevCaps", ToProc(&timeGetDevCaps), ProcTier::Implemented},
    {"joyGetPosEx", ToProc(&joyGetPosEx), ProcTier::Refusing},
    {"joyGetDevCapsW", ToProc(&joyGetDevCapsW), ProcTier::Refusing},
    {"mciSendCommandW", ToProc(&mciSendCommandW), ProcTier::Refusing},
    {"waveOutOpen", ToProc(&waveOutOpen), ProcTier::Refusing},
    {"waveOutClose", ToProc(&waveOutClose), ProcTier::Refusing},
    {"waveOutPrepareHeader", ToProc(&waveOutPrepareHeader), ProcTier::Refusing},
    {"waveOutUnprepareHeader", ToProc(&waveOutUnprepareHeader), ProcTier::Refusing},
    {"waveOutWrite", ToProc(&waveOutWrite), ProcTier::Refusing},
    {"waveOutReset", ToProc(&waveOutReset), ProcTier::Refusing},
};

const ModuleDefinition kWinmm{u"winmm.dll", kWinmmExports, sizeof kWinmmExports / sizeof kWinmmExports[0]};

}  // namespace

const ModuleDefinition& WinmmModule() { return kWinmm; }

}  // namespace standin
