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
inline constexpr DWORD GCS_CURSORPOS = 0x0080;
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
