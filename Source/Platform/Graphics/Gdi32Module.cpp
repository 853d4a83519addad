// The stand-in's gdi32.dll: its export map and the procedures it refuses
// with the documented failure result (the few that report their errors
// through the thread's last error set it).
// Left out on Linux: GDI text output, brushes, rectangles and blits; the game draws through the library (only the debug window's text is lost).
// Fonts, memory device contexts and GDI objects are in GdiFonts.cpp, bitmaps
// drawn to windows in GdiDib.cpp, DIB sections and regions in GdiObjects.cpp.
#include <iterator>

#include "Core/BuiltinModules.h"
#include "Window/WindowManager.h"
#include "standin/gdi32.h"
#include "standin/kernel32.h"

namespace standin {

HANDLE WINAPI AddFontMemResourceEx(PVOID, DWORD, PVOID, DWORD* fontCount) {
  if (fontCount != nullptr) *fontCount = 0;
  return nullptr;
}
BOOL WINAPI RemoveFontMemResourceEx(HANDLE) { return FALSE; }
// Display and window device contexts answer from the host's display list.
int WINAPI GetDeviceCaps(HDC dc, int index) { return window::DeviceCaps(dc, index); }
BOOL WINAPI TextOutA(HDC, int, int, LPCSTR, int) { return FALSE; }
BOOL WINAPI TextOutW(HDC, int, int, LPCWSTR, int) { return FALSE; }
namespace {
// The display a driver or device name stands for: "DISPLAY" is the primary
// display, "\\.\DISPLAYn" display n; -1 for any other name.
template <typename Char>
int DisplayIndexOf(const Char* name) {
  if (name == nullptr) return -1;
  std::u16string text;
  for (const Char* p = name; *p != 0 && text.size() < 64; ++p)
    text.push_back(static_cast<char16_t>(*p >= 'a' && *p <= 'z' ? *p - 'a' + 'A' : *p));
  if (text == u"DISPLAY") return 0;
  const std::u16string prefix = u"\\\\.\\DISPLAY";
  if (text.size() != prefix.size() + 1 || text.compare(0, prefix.size(), prefix) != 0) return -1;
  const char16_t digit = text.back();
  return digit >= u'1' && digit <= u'9' ? digit - u'1' : -1;
}
template <typename Char>
HDC CreateDisplayDc(const Char* driver, const Char* device) {
  int index = DisplayIndexOf(device);
  if (index < 0) index = DisplayIndexOf(driver);
  if (index < 0 || static_cast<std::size_t>(index) >= window::Displays().size()) return nullptr;
  return window::DcForDisplay(index);
}
}  // namespace

// Only display device contexts can be made.
HDC WINAPI CreateDCA(LPCSTR driver, LPCSTR device, LPCSTR, const DEVMODEA*) { return CreateDisplayDc(driver, device); }
HDC WINAPI CreateDCW(LPCWSTR driver, LPCWSTR device, LPCWSTR, const DEVMODEW*) {
  return CreateDisplayDc(driver, device);
}
HBRUSH WINAPI CreateSolidBrush(COLORREF) { return nullptr; }
BOOL WINAPI Rectangle(HDC, int, int, int, int) { return FALSE; }
BOOL WINAPI BitBlt(HDC, int, int, int, int, HDC, int, int, DWORD) { return Refuse(FALSE); }

namespace {

const ProcExport kGdi32Exports[] = {
    STANDIN_EXPORT(AddFontResourceExW, Implemented),
    STANDIN_EXPORT(RemoveFontResourceExW, Implemented),
    STANDIN_EXPORT(AddFontMemResourceEx, Refusing),
    STANDIN_EXPORT(RemoveFontMemResourceEx, Refusing),
    STANDIN_EXPORT(GetFontUnicodeRanges, Implemented),
    STANDIN_EXPORT(GetDeviceCaps, Implemented),
    STANDIN_EXPORT(EnumFontFamiliesExA, Refusing),
    STANDIN_EXPORT(EnumFontFamiliesExW, Implemented),
    STANDIN_EXPORT(CreateFontA, Implemented),
    STANDIN_EXPORT(CreateFontW, Implemented),
    STANDIN_EXPORT(GetTextMetricsA, Implemented),
    STANDIN_EXPORT(GetTextMetricsW, Implemented),
    STANDIN_EXPORT(GetTextExtentPoint32A, Implemented),
    STANDIN_EXPORT(GetTextExtentPoint32W, Implemented),
    STANDIN_EXPORT(GetCharacterPlacementA, Implemented),
    STANDIN_EXPORT(GetCharacterPlacementW, Implemented),
    STANDIN_EXPORT(GetGlyphOutlineA, Implemented),
    STANDIN_EXPORT(GetGlyphOutlineW, Implemented),
    STANDIN_EXPORT(TextOutA, Refusing),
    STANDIN_EXPORT(TextOutW, Refusing),
    STANDIN_EXPORT(SetTextColor, Emulated),
    STANDIN_EXPORT(SetBkColor, Emulated),
    STANDIN_EXPORT(SetBkMode, Emulated),
    STANDIN_EXPORT(CreateCompatibleDC, Implemented),
    STANDIN_EXPORT(CreateDCA, Implemented),
    STANDIN_EXPORT(CreateDCW, Implemented),
    STANDIN_EXPORT(GetObjectA, Implemented),
    STANDIN_EXPORT(GetObjectW, Implemented),
    STANDIN_EXPORT(GetStockObject, Emulated),
    STANDIN_EXPORT(SelectObject, Implemented),
    STANDIN_EXPORT(DeleteObject, Implemented),
    STANDIN_EXPORT(DeleteDC, Implemented),
    STANDIN_EXPORT(CreateSolidBrush, Refusing),
    STANDIN_EXPORT(Rectangle, Refusing),
    STANDIN_EXPORT(BitBlt, Refusing),
    STANDIN_EXPORT(CreateDIBSection, Implemented),
    STANDIN_EXPORT(StretchDIBits, Implemented),
    STANDIN_EXPORT(SetDIBitsToDevice, Implemented),
    STANDIN_EXPORT(CreateRectRgn, Implemented),
    STANDIN_EXPORT(CombineRgn, Implemented),
    STANDIN_EXPORT(GetKerningPairsW, Implemented),
    STANDIN_EXPORT(GetRgnBox, Implemented),
    STANDIN_EXPORT(PtInRegion, Implemented),
    STANDIN_EXPORT(GetDIBits, Implemented),
    STANDIN_EXPORT(SetDIBits, Implemented),
};

}  // namespace

const ModuleDefinition& Gdi32Module() {
  static const ModuleDefinition module{u"gdi32.dll", kGdi32Exports, std::size(kGdi32Exports)};
  return module;
}

}  // namespace standin
