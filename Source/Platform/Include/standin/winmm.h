// winmm-shaped declarations of the stand-in: the multimedia timer, joysticks,
// MCI and wave output. timeGetTime is declared with kernel32's clocks.
#pragma once

#include "standin/kernel32.h"
#include "standin/types.h"

namespace standin {

using MMRESULT = UINT;
using MCIERROR = DWORD;
using MCIDEVICEID = UINT;

inline constexpr MMRESULT MMSYSERR_NOERROR = 0;
inline constexpr MMRESULT MMSYSERR_INVALHANDLE = 5;
inline constexpr MMRESULT MMSYSERR_NODRIVER = 6;
inline constexpr MMRESULT MMSYSERR_NOMEM = 7;
inline constexpr MMRESULT MMSYSERR_NOTSUPPORTED = 8;
inline constexpr MMRESULT MMSYSERR_INVALPARAM = 11;

// ---- Multimedia timer ---------------------------------------------------------
inline constexpr MMRESULT TIMERR_NOERROR = 0;
inline constexpr MMRESULT TIMERR_NOCANDO = 97;
inline constexpr UINT TIME_PERIODIC = 0x0001;
using LPTIMECALLBACK = void(CALLBACK*)(UINT timerId, UINT message, DWORD_PTR user, DWORD_PTR reserved1,
                                       DWORD_PTR reserved2);
struct TIMECAPS {
  UINT wPeriodMin;
  UINT wPeriodMax;
};
using LPTIMECAPS = TIMECAPS*;

// Timer periods are bookkeeping only: the host clock's resolution does not
// depend on them. Both return TIMERR_NOERROR.
MMRESULT WINAPI timeBeginPeriod(UINT period);
MMRESULT WINAPI timeEndPeriod(UINT period);
// Timer events are refused (nothing in the program sets one): timeSetEvent
// returns 0 (no timer), timeKillEvent MMSYSERR_INVALPARAM. timeGetDevCaps
// reports the host clock's 1 ms resolution (TIMERR_NOCANDO for a short record).
MMRESULT WINAPI timeSetEvent(UINT delay, UINT resolution, LPTIMECALLBACK callback, DWORD_PTR user, UINT eventType);
MMRESULT WINAPI timeKillEvent(UINT timerId);
MMRESULT WINAPI timeGetDevCaps(LPTIMECAPS timeCaps, UINT size);

// ---- Joysticks: the host's pads that are not offered as game controllers ---------------
inline constexpr MMRESULT JOYERR_NOERROR = 0;
inline constexpr MMRESULT JOYERR_PARMS = 165;
inline constexpr MMRESULT JOYERR_UNPLUGGED = 167;
inline constexpr DWORD JOY_RETURNALL = 0x000000FF;
inline constexpr DWORD JOY_POVCENTERED = 0xFFFF;
inline constexpr UINT JOYCAPS_HASZ = 0x0001;
inline constexpr UINT JOYCAPS_HASR = 0x0002;
inline constexpr UINT JOYCAPS_HASU = 0x0004;
inline constexpr UINT JOYCAPS_HASV = 0x0008;
inline constexpr UINT JOYCAPS_HASPOV = 0x0010;
inline constexpr UINT JOYCAPS_POV4DIR = 0x0020;
struct JOYINFOEX {
  DWORD dwSize;
  DWORD dwFlags;
  DWORD dwXpos;
  DWORD dwYpos;
  DWORD dwZpos;
  DWORD dwRpos;
  DWORD dwUpos;
  DWORD dwVpos;
  DWORD dwButtons;
  DWORD dwButtonNumber;
  DWORD dwPOV;
  DWORD dwReserved1;
  DWORD dwReserved2;
};
static_assert(sizeof(JOYINFOEX) == 52);
using LPJOYINFOEX = JOYINFOEX*;
struct JOYCAPSW {
  WORD wMid;
  WORD wPid;
  WCHAR szPname[32];
  UINT wXmin;
  UINT wXmax;
  UINT wYmin;
  UINT wYmax;
  UINT wZmin;
  UINT wZmax;
  UINT wNumButtons;
  UINT wPeriodMin;
  UINT wPeriodMax;
  UINT wRmin;
  UINT wRmax;
  UINT wUmin;
  UINT wUmax;
  UINT wVmin;
  UINT wVmax;
  UINT wCaps;
  UINT wMaxAxes;
  UINT wNumAxes;
  UINT wMaxButtons;
  WCHAR szRegKey[32];
  WCHAR szOEMVxD[260];
};
static_assert(sizeof(JOYCAPSW) == 728);
using LPJOYCAPSW = JOYCAPSW*;
// Axes read 0 to 65535 with 32767 (or 32768) at rest; the point of view is
// in hundredths of a degree clockwise from up, JOY_POVCENTERED at rest. An id
// without a joystick gives JOYERR_UNPLUGGED (joyGetPosEx) or JOYERR_PARMS
// (joyGetDevCapsW); a short record JOYERR_PARMS.
MMRESULT WINAPI joyGetPosEx(UINT joystickId, LPJOYINFOEX info);
MMRESULT WINAPI joyGetDevCapsW(UINT_PTR joystickId, LPJOYCAPSW caps, UINT size);

// ---- MCI (not provided: every command fails with MCIERR_CANNOT_LOAD_DRIVER) ------------
inline constexpr MCIERROR MCIERR_BASE = 256;
inline constexpr MCIERROR MCIERR_CANNOT_LOAD_DRIVER = MCIERR_BASE + 10;
MCIERROR WINAPI mciSendCommandW(MCIDEVICEID deviceId, UINT message, DWORD_PTR flags, DWORD_PTR parameter);
// Commands, flags and records of the MIDI playback through MCI.
inline constexpr UINT MCI_CLOSE = 0x0804;
inline constexpr UINT MCI_PLAY = 0x0806;
inline constexpr DWORD MCI_NOTIFY = 0x00000001;
inline constexpr DWORD MCI_FROM = 0x00000004;
struct MCI_GENERIC_PARMS {
  DWORD_PTR dwCallback;
};
struct MCI_PLAY_PARMS {
  DWORD_PTR dwCallback;
  DWORD dwFrom;
  DWORD dwTo;
};

// ---- Wave output (not provided: no device can be opened) --------------------------------
struct HWAVEOUT__ {
  int unused;
};
using HWAVEOUT = HWAVEOUT__*;
using LPHWAVEOUT = HWAVEOUT*;
inline constexpr UINT WAVE_MAPPER = 0xFFFFFFFFu;
inline constexpr DWORD CALLBACK_NULL = 0x00000000;
inline constexpr DWORD CALLBACK_FUNCTION = 0x00030000;
inline constexpr WORD WAVE_FORMAT_PCM = 1;
inline constexpr WORD WAVE_FORMAT_IEEE_FLOAT = 3;
#pragma pack(push, 1)
struct WAVEFORMATEX {
  WORD wFormatTag;
  WORD nChannels;
  DWORD nSamplesPerSec;
  DWORD nAvgBytesPerSec;
  WORD nBlockAlign;
  WORD wBitsPerSample;
  WORD cbSize;
};
#pragma pack(pop)
static_assert(sizeof(WAVEFORMATEX) == 18);
using LPCWAVEFORMATEX = const WAVEFORMATEX*;
struct WAVEHDR {
  LPSTR lpData;
  DWORD dwBufferLength;
  DWORD dwBytesRecorded;
  DWORD_PTR dwUser;
  DWORD dwFlags;
  DWORD dwLoops;
  WAVEHDR* lpNext;
  DWORD_PTR reserved;
};
using LPWAVEHDR = WAVEHDR*;
// waveOutOpen returns MMSYSERR_NODRIVER; the others MMSYSERR_INVALHANDLE, as
// no wave-out handle can exist.
MMRESULT WINAPI waveOutOpen(LPHWAVEOUT waveOut, UINT deviceId, LPCWAVEFORMATEX format, DWORD_PTR callback,
                            DWORD_PTR instance, DWORD flags);
MMRESULT WINAPI waveOutClose(HWAVEOUT waveOut);
MMRESULT WINAPI waveOutPrepareHeader(HWAVEOUT waveOut, LPWAVEHDR header, UINT size);
MMRESULT WINAPI waveOutUnprepareHeader(HWAVEOUT waveOut, LPWAVEHDR header, UINT size);
MMRESULT WINAPI waveOutWrite(HWAVEOUT waveOut, LPWAVEHDR header, UINT size);
MMRESULT WINAPI waveOutReset(HWAVEOUT waveOut);

}  // namespace standin
