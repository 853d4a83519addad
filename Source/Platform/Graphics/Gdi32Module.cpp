// The stand-in's gdi32.dll: its export map and the procedures that no
// drawing code backs yet. Those return the documented failure result; the
// few that report their errors through the thread's last error set it.
#include <iterator>

#include "Core/BuiltinModules.h"
#include "standin/gdi32.h"
#include "standin/kernel32.h"

namespace standin {

HANDLE WINAPI AddFontMemResourceEx(PVOID, DWORD, PVOID, DWORD* fontCount) {
  if (fontCount != nullptr) *fontCount = 0;
  return nullptr;
}
BOOL WINAPI RemoveFontMemResourceEx(HANDLE) { return FALSE; }
DWORD WINAPI GetFontUnicodeRanges(HDC, LPGLYPHSET) { return 0; }
int WINAPI GetDeviceCaps(HDC, int) { return 0; }
// 0: the callback was never called.
int WINAPI EnumFontFamiliesExA(HDC, LPLOGFONTA, FONTENUMPROCA, LPARAM, DWORD) { return 0; }
int WINAPI EnumFontFamiliesExW(HDC, LPLOGFONTW, FONTENUMPROCW, LPARAM, DWORD) { return 0; }
HFONT WINAPI CreateFontA(int, int, int, int, int, DWORD, DWORD, DWORD, DWORD, DWORD, DWORD, DWORD, DWORD, LPCSTR) {
  return nullptr;
}
HFONT WINAPI CreateFontW(int, int, int, int, int, DWORD, DWORD, DWORD, DWORD, DWORD, DWORD, DWORD, DWORD, LPCWSTR) {
  return nullptr;
}
BOOL WINAPI GetTextMetricsA(HDC, LPTEXTMETRICA) { return FALSE; }
BOOL WINAPI GetTextMetricsW(HDC, LPTEXTMETRICW) { return FALSE; }
BOOL WINAPI GetTextExtentPoint32A(HDC, LPCSTR, int, SIZE*) { return FALSE; }
BOOL WINAPI GetTextExtentPoint32W(HDC, LPCWSTR, int, SIZE*) { return FALSE; }
DWORD WINAPI GetCharacterPlacementA(HDC, LPCSTR, int, int, LPGCP_RESULTSA, DWORD) { return Refuse<DWORD>(0); }
DWORD WINAPI GetCharacterPlacementW(HDC, LPCWSTR, int, int, LPGCP_RESULTSW, DWORD) { return Refuse<DWORD>(0); }
DWORD WINAPI GetGlyphOutlineA(HDC, UINT, UINT, LPGLYPHMETRICS, DWORD, LPVOID, const MAT2*) { return GDI_ERROR; }
DWORD WINAPI GetGlyphOutlineW(HDC, UINT, UINT, LPGLYPHMETRICS, DWORD, LPVOID, const MAT2*) { return GDI_ERROR; }
BOOL WINAPI TextOutA(HDC, int, int, LPCSTR, int) { return FALSE; }
BOOL WINAPI TextOutW(HDC, int, int, LPCWSTR, int) { return FALSE; }
COLORREF WINAPI SetTextColor(HDC, COLORREF) { return CLR_INVALID; }
COLORREF WINAPI SetBkColor(HDC, COLORREF) { return CLR_INVALID; }
int WINAPI SetBkMode(HDC, int) { return 0; }
HDC WINAPI CreateCompatibleDC(HDC) { return nullptr; }
HDC WINAPI CreateDCA(LPCSTR, LPCSTR, LPCSTR, const DEVMODEA*) { return nullptr; }
HDC WINAPI CreateDCW(LPCWSTR, LPCWSTR, LPCWSTR, const DEVMODEW*) { return nullptr; }
int WINAPI GetObjectA(HANDLE, int, LPVOID) { return 0; }
int WINAPI GetObjectW(HANDLE, int, LPVOID) { return 0; }
HGDIOBJ WINAPI GetStockObject(int) { return nullptr; }
HGDIOBJ WINAPI SelectObject(HDC, HGDIOBJ) { return nullptr; }
BOOL WINAPI DeleteObject(HGDIOBJ) { return FALSE; }
BOOL WINAPI DeleteDC(HDC) { return FALSE; }
HBRUSH WINAPI CreateSolidBrush(COLORREF) { return nullptr; }
BOOL WINAPI Rectangle(HDC, int, int, int, int) { return FALSE; }
BOOL WINAPI BitBlt(HDC, int, int, int, int, HDC, int, int, DWORD) { return Refuse(FALSE); }
// The bits pointer is cleared so that a caller never writes through a stale
// value after the failure.
HBITMAP WINAPI CreateDIBSection(HDC, const BITMAPINFO*, UINT, void** bits, HANDLE, DWORD) {
  if (bits != nullptr) *bits = nullptr;
  return Refuse<HBITMAP>(nullptr);
}
int WINAPI StretchDIBits(HDC, int, int, int, int, int, int, int, int, const void*, const BITMAPINFO*, UINT, DWORD) {
  return 0;
}
int WINAPI SetDIBitsToDevice(HDC, int, int, DWORD, DWORD, int, int, UINT, UINT, const void*, const BITMAPINFO*, UINT) {
  return 0;
}
HRGN WINAPI CreateRectRgn(int, int, int, int) { return nullptr; }
int WINAPI CombineRgn(HRGN, HRGN, HRGN, int) { return ERROR; }
DWORD WINAPI GetKerningPairsW(HDC, DWORD, LPKERNINGPAIR) { return 0; }

namespace {

const ProcExport kGdi32Exports[] = {
    STANDIN_EXPORT(AddFontMemResourceEx, Refusing),
    STANDIN_EXPORT(RemoveFontMemResourceEx, Refusing),
    STANDIN_EXPORT(GetFontUnicodeRanges, Refusing),
    STANDIN_EXPORT(GetDeviceCaps, Refusing),
    STANDIN_EXPORT(EnumFontFamiliesExA, Refusing),
    STANDIN_EXPORT(EnumFontFamiliesExW, Refusing),
    STANDIN_EXPORT(CreateFontA, Refusing),
    STANDIN_EXPORT(CreateFontW, Refusing),
    STANDIN_EXPORT(GetTextMetricsA, Refusing),
    STANDIN_EXPORT(GetTextMetricsW, Refusing),
    STANDIN_EXPORT(GetTextExtentPoint32A, Refusing),
    STANDIN_EXPORT(GetTextExtentPoint32W, Refusing),
    STANDIN_EXPORT(GetCharacterPlacementA, Refusing),
    STANDIN_EXPORT(GetCharacterPlacementW, Refusing),
    STANDIN_EXPORT(GetGlyphOutlineA, Refusing),
    STANDIN_EXPORT(GetGlyphOutlineW, Refusing),
    STANDIN_EXPORT(TextOutA, Refusing),
    STANDIN_EXPORT(TextOutW, Refusing),
    STANDIN_EXPORT(SetTextColor, Refusing),
    STANDIN_EXPORT(SetBkColor, Refusing),
    STANDIN_EXPORT(SetBkMode, Refusing),
    STANDIN_EXPORT(CreateCompatibleDC, Refusing),
    STANDIN_EXPORT(CreateDCA, Refusing),
    STANDIN_EXPORT(CreateDCW, Refusing),
    STANDIN_EXPORT(GetObjectA, Refusing),
    STANDIN_EXPORT(GetObjectW, Refusing),
    STANDIN_EXPORT(GetStockObject, Refusing),
    STANDIN_EXPORT(SelectObject, Refusing),
    STANDIN_EXPORT(DeleteObject, Refusing),
    STANDIN_EXPORT(DeleteDC, Refusing),
    STANDIN_EXPORT(CreateSolidBrush, Refusing),
    STANDIN_EXPORT(Rectangle, Refusing),
    STANDIN_EXPORT(BitBlt, Refusing),
    STANDIN_EXPORT(CreateDIBSection, Refusing),
    STANDIN_EXPORT(StretchDIBits, Refusing),
    STANDIN_EXPORT(SetDIBitsToDevice, Refusing),
    STANDIN_EXPORT(CreateRectRgn, Refusing),
    STANDIN_EXPORT(CombineRgn, Refusing),
    STANDIN_EXPORT(GetKerningPairsW, Refusing),
};

}  // namespace

const ModuleDefinition& Gdi32Module() {
  static const ModuleDefinition module{u"gdi32.dll", kGdi32Exports, std::size(kGdi32Exports)};
  return module;
}

}  // namespace standin
