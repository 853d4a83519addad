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

// What a reconversion request carries: the text after this header, the
// part the input method is to convert and the part it should aim at.
// Offsets are in bytes from the record's start, lengths in UTF-16 units.
struct RECONVERTSTRING {
  DWORD dwSize;
  DWORD dwVersion;
  DWORD dwStrLen;
  DWORD dwStrOffset;
  DWORD dwCompStrLen;
  DWORD dwCompStrOffset;
  DWORD dwTargetStrLen;
  DWORD dwTargetStrOffset;
};
static_assert(sizeof(RECONVERTSTRING) == 32);

// ImmGetCompositionStringW / ImmSetCompositionStringW indices.
inline constexpr DWORD GCS_COMPSTR = 0x0008;
inline constexpr DWORD GCS_COMPATTR = 0x0010;
inline constexpr DWORD GCS_COMPCLAUSE = 0x0020;
inline constexpr DWORD GCS_CURSORPOS = 0x0080;
inline constexpr DWORD GCS_RESULTSTR = 0x0800;
inline constexpr DWORD SCS_SETSTR = 0x0009;
inline constexpr DWORD SCS_SETRECONVERTSTRING = 0x00010000;
inline constexpr DWORD SCS_QUERYRECONVERTSTRING = 0x00020000;

// Attribute bytes of the composition's characters.
inline constexpr BYTE ATTR_INPUT = 0;
inline constexpr BYTE ATTR_TARGET_CONVERTED = 1;

// ImmNotifyIME actions and their values.
inline constexpr DWORD NI_COMPOSITIONSTR = 0x0015;
inline constexpr DWORD NI_SETCANDIDATE_PAGESTART = 0x0016;
inline constexpr DWORD NI_SETCANDIDATE_PAGESIZE = 0x0017;
inline constexpr DWORD CPS_COMPLETE = 0x0001;
inline constexpr DWORD CPS_CANCEL = 0x0004;

// WM_IME_NOTIFY codes and the WM_IME_REQUEST code for reconversion.
inline constexpr WPARAM IMN_CHANGECANDIDATE = 0x0003;
inline constexpr WPARAM IMN_CLOSECANDIDATE = 0x0004;
inline constexpr WPARAM IMN_OPENCANDIDATE = 0x0005;
inline constexpr WPARAM IMN_SETOPENSTATUS = 0x0008;
inline constexpr WPARAM IMN_SETCANDIDATEPOS = 0x0009;
inline constexpr WPARAM IMR_RECONVERTSTRING = 0x0004;

// Style of a candidate list whose entries are readings.
inline constexpr DWORD IME_CAND_READ = 1;

inline constexpr LONG IMM_ERROR_NODATA = -1;
inline constexpr LONG IMM_ERROR_GENERAL = -2;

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
