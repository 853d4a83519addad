// Input-method-shaped declarations of the stand-in (Imm32.dll): the input
// context of a window, its open and conversion state, and the composition
// and candidate strings of the message handlers.
#pragma once

#include "standin/types.h"

namespace standin {

// Candidate list as ImmGetCandidateListW fills it: the header, then dwCount
// offsets (from the start of the record) to the zero-ended candidate strings.
struct CANDIDATELIST {
  DWORD dwSize;
  DWORD dwStyle;
  DWORD dwCount;
  DWORD dwSelection;
  DWORD dwPageStart;
  DWORD dwPageSize;
  DWORD dwOffset[1];
};
static_assert(sizeof(CANDIDATELIST) == 28);
using LPCANDIDATELIST = CANDIDATELIST*;

// ImmGetCompositionStringW / ImmSetCompositionStringW indices.
inline constexpr DWORD GCS_COMPREADSTR = 0x0001;
inline constexpr DWORD GCS_COMPREADATTR = 0x0002;
inline constexpr DWORD GCS_COMPREADCLAUSE = 0x0004;
inline constexpr DWORD GCS_COMPSTR = 0x0008;
inline constexpr DWORD GCS_COMPATTR = 0x0010;
inline constexpr DWORD GCS_COMPCLAUSE = 0x0020;
inline constexpr DWORD GCS_CURSORPOS = 0x0080;
inline constexpr DWORD GCS_DELTASTART = 0x0100;
inline constexpr DWORD GCS_RESULTREADSTR = 0x0200;
inline constexpr DWORD GCS_RESULTREADCLAUSE = 0x0400;
inline constexpr DWORD GCS_RESULTSTR = 0x0800;
inline constexpr DWORD GCS_RESULTCLAUSE = 0x1000;
inline constexpr DWORD SCS_SETSTR = GCS_COMPREADSTR | GCS_COMPSTR;
inline constexpr DWORD SCS_CHANGEATTR = GCS_COMPREADATTR | GCS_COMPATTR;
inline constexpr DWORD SCS_CHANGECLAUSE = GCS_COMPREADCLAUSE | GCS_COMPCLAUSE;
inline constexpr LONG IMM_ERROR_NODATA = -1;
inline constexpr LONG IMM_ERROR_GENERAL = -2;

// Composition attributes (one byte per character).
inline constexpr BYTE ATTR_INPUT = 0x00;
inline constexpr BYTE ATTR_TARGET_CONVERTED = 0x01;
inline constexpr BYTE ATTR_CONVERTED = 0x02;
inline constexpr BYTE ATTR_TARGET_NOTCONVERTED = 0x03;
inline constexpr BYTE ATTR_INPUT_ERROR = 0x04;

// ImmNotifyIME actions and indices.
inline constexpr DWORD NI_OPENCANDIDATE = 0x0010;
inline constexpr DWORD NI_CLOSECANDIDATE = 0x0011;
inline constexpr DWORD NI_SELECTCANDIDATESTR = 0x0012;
inline constexpr DWORD NI_CHANGECANDIDATELIST = 0x0013;
inline constexpr DWORD NI_COMPOSITIONSTR = 0x0015;
inline constexpr DWORD CPS_COMPLETE = 0x0001;
inline constexpr DWORD CPS_CONVERT = 0x0002;
inline constexpr DWORD CPS_REVERT = 0x0003;
inline constexpr DWORD CPS_CANCEL = 0x0004;

// Conversion and sentence modes.
inline constexpr DWORD IME_CMODE_ALPHANUMERIC = 0x0000;
inline constexpr DWORD IME_CMODE_NATIVE = 0x0001;
inline constexpr DWORD IME_CMODE_KATAKANA = 0x0002;
inline constexpr DWORD IME_CMODE_FULLSHAPE = 0x0008;
inline constexpr DWORD IME_CMODE_ROMAN = 0x0010;
inline constexpr DWORD IME_SMODE_NONE = 0x0000;

// WM_IME_NOTIFY commands.
inline constexpr WPARAM IMN_CLOSESTATUSWINDOW = 0x0001;
inline constexpr WPARAM IMN_OPENSTATUSWINDOW = 0x0002;
inline constexpr WPARAM IMN_CHANGECANDIDATE = 0x0003;
inline constexpr WPARAM IMN_CLOSECANDIDATE = 0x0004;
inline constexpr WPARAM IMN_OPENCANDIDATE = 0x0005;
inline constexpr WPARAM IMN_SETCONVERSIONMODE = 0x0006;
inline constexpr WPARAM IMN_SETSENTENCEMODE = 0x0007;
inline constexpr WPARAM IMN_SETOPENSTATUS = 0x0008;
inline constexpr WPARAM IMN_SETCANDIDATEPOS = 0x0009;
inline constexpr WPARAM IMN_SETCOMPOSITIONFONT = 0x000A;
inline constexpr WPARAM IMN_SETCOMPOSITIONWINDOW = 0x000B;
inline constexpr WPARAM IMN_SETSTATUSWINDOWPOS = 0x000C;
inline constexpr WPARAM IMN_GUIDELINE = 0x000D;
inline constexpr WPARAM IMN_PRIVATE = 0x000E;

// WM_IME_SETCONTEXT flags.
inline constexpr LPARAM ISC_SHOWUICOMPOSITIONWINDOW = static_cast<LPARAM>(0x80000000u);
inline constexpr LPARAM ISC_SHOWUIALLCANDIDATEWINDOW = 0x0000000F;

HIMC WINAPI ImmAssociateContext(HWND window, HIMC context);
HIMC WINAPI ImmGetContext(HWND window);
BOOL WINAPI ImmReleaseContext(HWND window, HIMC context);
BOOL WINAPI ImmGetOpenStatus(HIMC context);
BOOL WINAPI ImmGetConversionStatus(HIMC context, LPDWORD conversion, LPDWORD sentence);
BOOL WINAPI ImmNotifyIME(HIMC context, DWORD action, DWORD index, DWORD value);
BOOL WINAPI ImmSetOpenStatus(HIMC context, BOOL open);
DWORD WINAPI ImmGetCandidateListW(HIMC context, DWORD index, LPCANDIDATELIST list, DWORD bufferSize);
DWORD WINAPI ImmGetCandidateListCountW(HIMC context, LPDWORD listCount);
// Size in bytes of the asked-for part (or the cursor position for
// GCS_CURSORPOS); IMM_ERROR_NODATA or IMM_ERROR_GENERAL on failure.
LONG WINAPI ImmGetCompositionStringW(HIMC context, DWORD index, LPVOID buffer, DWORD bufferSize);
BOOL WINAPI ImmSetCompositionStringW(HIMC context, DWORD index, LPVOID composition,
                                     DWORD compositionSize, LPVOID reading, DWORD readingSize);

}  // namespace standin
