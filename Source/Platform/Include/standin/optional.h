// Declarations of the optional system libraries that the library loads by
// name when present: Media Foundation (Mfplat.dll, Mfreadwrite.dll), the
// property system (Propsys.dll), Uniscribe (usp10.dll), the shell's DPI
// procedures (shcore.dll) and the desktop window manager (dwmapi.dll).
// The stand-in registers Media Foundation when built with FFmpeg (a source
// reader for sounds read through byte streams), the DPI procedures and
// Uniscribe (glyphs of variation sequences, over FreeType), none of the
// others, so the library's own "missing" paths run for them; the
// declarations give the run-time function table its pointer types, and
// tests may register fake modules that export them.
#pragma once

#include "standin/mfobjects.h"
#include "standin/ole32.h"
#include "standin/types.h"
#include "standin/winmm.h"

namespace standin {

// ---- Media Foundation -------------------------------------------------------------
// The interfaces are in mfobjects.h.

inline constexpr ULONG MF_VERSION = 0x00020070;
inline constexpr DWORD MFSTARTUP_FULL = 0;

HRESULT WINAPI MFStartup(ULONG version, DWORD flags);
HRESULT WINAPI MFShutdown();
HRESULT WINAPI MFCreateMediaType(IMFMediaType** mediaType);
HRESULT WINAPI MFCreateWaveFormatExFromMFMediaType(IMFMediaType* mediaType, WAVEFORMATEX** format,
                                                   UINT32* size, UINT32 flags);
HRESULT WINAPI MFCreateAttributes(IMFAttributes** attributes, UINT32 initialSize);
HRESULT WINAPI MFCreateAsyncResult(IUnknown* object, IMFAsyncCallback* callback, IUnknown* state,
                                   IMFAsyncResult** asyncResult);
HRESULT WINAPI MFInvokeCallback(IMFAsyncResult* asyncResult);
HRESULT WINAPI MFCreateSourceReaderFromURL(LPCWSTR url, IMFAttributes* attributes, IMFSourceReader** reader);
HRESULT WINAPI MFCreateSourceReaderFromByteStream(IMFByteStream* byteStream, IMFAttributes* attributes,
                                                  IMFSourceReader** reader);
// The export maps of "Mfplat.dll" and "Mfreadwrite.dll" (built with FFmpeg only).
struct ModuleDefinition;
const ModuleDefinition& MfplatModule();
const ModuleDefinition& MfreadwriteModule();

// ---- Property system ------------------------------------------------------------------
using REFPROPVARIANT = const PROPVARIANT&;
HRESULT WINAPI PropVariantToInt64(REFPROPVARIANT value, LONGLONG* result);

// ---- Uniscribe ----------------------------------------------------------------------------
using SCRIPT_CACHE = void*;
inline constexpr HRESULT E_PENDING = static_cast<HRESULT>(0x8000000Au);
inline constexpr HRESULT USP_E_SCRIPT_NOT_IN_FONT = static_cast<HRESULT>(0x80040200u);
inline constexpr WORD SCRIPT_UNDEFINED = 0;
struct SCRIPT_CONTROL {
  DWORD uDefaultLanguage : 16;
  DWORD fContextDigits : 1;
  DWORD fInvertPreBoundDir : 1;
  DWORD fInvertPostBoundDir : 1;
  DWORD fLinkStringBefore : 1;
  DWORD fLinkStringAfter : 1;
  DWORD fNeutralOverride : 1;
  DWORD fNumericOverride : 1;
  DWORD fLegacyBidiClass : 1;
  DWORD fMergeNeutralItems : 1;
  DWORD fUseStandardBidi : 1;
  DWORD fReserved : 6;
};
struct SCRIPT_STATE {
  WORD uBidiLevel : 5;
  WORD fOverrideDirection : 1;
  WORD fInhibitSymSwap : 1;
  WORD fCharShape : 1;
  WORD fDigitSubstitute : 1;
  WORD fInhibitLigate : 1;
  WORD fDisplayZWG : 1;
  WORD fArabicNumContext : 1;
  WORD fGcpClusters : 1;
  WORD fReserved : 1;
  WORD fEngineReserved : 2;
};
struct SCRIPT_ANALYSIS {
  WORD eScript : 10;
  WORD fRTL : 1;
  WORD fLayoutRTL : 1;
  WORD fLinkBefore : 1;
  WORD fLinkAfter : 1;
  WORD fLogicalOrder : 1;
  WORD fNoGlyphIndex : 1;
  SCRIPT_STATE s;
};
struct SCRIPT_ITEM {
  int iCharPos;
  SCRIPT_ANALYSIS a;
};
struct SCRIPT_VISATTR {
  WORD uJustification : 4;
  WORD fClusterStart : 1;
  WORD fDiacritic : 1;
  WORD fZeroWidth : 1;
  WORD fReserved : 1;
  WORD fShapeReserved : 8;
};
static_assert(sizeof(SCRIPT_CONTROL) == 4 && sizeof(SCRIPT_STATE) == 2 && sizeof(SCRIPT_ANALYSIS) == 4);
static_assert(sizeof(SCRIPT_ITEM) == 8 && sizeof(SCRIPT_VISATTR) == 2);

HRESULT WINAPI ScriptItemize(const WCHAR* chars, int charCount, int maxItems, const SCRIPT_CONTROL* control,
                             const SCRIPT_STATE* state, SCRIPT_ITEM* items, int* itemCount);
HRESULT WINAPI ScriptShape(HDC dc, SCRIPT_CACHE* cache, const WCHAR* chars, int charCount, int maxGlyphs,
                           SCRIPT_ANALYSIS* analysis, WORD* glyphs, WORD* logicalClusters,
                           SCRIPT_VISATTR* visualAttributes, int* glyphCount);
// The export map of "usp10.dll".
const ModuleDefinition& Usp10Module();

// ---- Shell DPI procedures ----------------------------------------------------------------
enum PROCESS_DPI_AWARENESS : std::int32_t {
  PROCESS_DPI_UNAWARE = 0,
  PROCESS_SYSTEM_DPI_AWARE = 1,
  PROCESS_PER_MONITOR_DPI_AWARE = 2,
};
enum MONITOR_DPI_TYPE : std::int32_t {
  MDT_EFFECTIVE_DPI = 0,
  MDT_ANGULAR_DPI = 1,
  MDT_RAW_DPI = 2,
  MDT_DEFAULT = MDT_EFFECTIVE_DPI,
};
HRESULT WINAPI SetProcessDpiAwareness(PROCESS_DPI_AWARENESS value);
HRESULT WINAPI GetProcessDpiAwareness(HANDLE process, PROCESS_DPI_AWARENESS* value);
HRESULT WINAPI GetDpiForMonitor(HMONITOR monitor, MONITOR_DPI_TYPE dpiType, UINT* dpiX, UINT* dpiY);
// The export map of "shcore.dll". The awareness is set once per process;
// ResetDpiAwareness makes the process unaware again, for tests.
const ModuleDefinition& ShcoreModule();
void ResetDpiAwareness();

// ---- Desktop window manager ------------------------------------------------------------------
HRESULT WINAPI DwmEnableComposition(UINT compositionAction);
HRESULT WINAPI DwmGetWindowAttribute(HWND window, DWORD attribute, PVOID value, DWORD valueSize);

}  // namespace standin
