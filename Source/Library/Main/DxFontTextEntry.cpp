// The public text operations: texts in the font's character-code format are
// turned into UTF-16 and handed to the wide-text cores. Short texts convert
// in a buffer on the stack; a long one takes a heap block big enough for the
// whole text, so that no text is cut by its conversion.
#include <cstdarg>
#include <cstring>

#include "DxChar.h"
#include "DxFont.h"
#include "DxMemory.h"
#include "DxPrint.h"

namespace GameLib {

namespace {

constexpr std::size_t kStackBytes = 1024;

// A UTF-16 copy of a text in the font's format, cut to `units` source units
// when that is not negative.
class WideCopy {
 public:
  WideCopy(const void* text, int format, int units) {
    const int length = units >= 0 ? units : Char_StrLength(format, text);
    // One source unit never gives more than two UTF-16 units.
    const std::size_t need = (static_cast<std::size_t>(length) + 1) * 2 * sizeof(char16_t);
    char16_t* buffer = stack_;
    std::size_t size = sizeof stack_;
    if (need > size) {
      heap_ = static_cast<char16_t*>(DXALLOC(need));
      if (heap_ == nullptr) return;
      buffer = heap_;
      size = need;
    }
    buffer[0] = 0;
    if (length > 0) Char_ConvertString(text, length, format, buffer, size, CharFormat_Utf16LE);
    text_ = buffer;
    length_ = 0;
    while (text_[length_] != 0) ++length_;
  }
  ~WideCopy() { DXFREE(heap_); }
  WideCopy(const WideCopy&) = delete;
  WideCopy& operator=(const WideCopy&) = delete;

  const char16_t* text() const { return text_; }  // null without memory
  int length() const { return length_; }

 private:
  char16_t stack_[kStackBytes / sizeof(char16_t)];
  char16_t* heap_ = nullptr;
  const char16_t* text_ = nullptr;
  int length_ = 0;
};

// The handle with -2 resolved to the default font (made when missing).
int ResolveHandle(int handle) {
  if (handle != -2) return handle;
  EnsureDefaultFont();
  return DefaultFontState.handle;
}

}  // namespace

int GetFontHandleCharCodeFormat(int handle) {
  // Only real handles: the callers resolve the default font's -2 first.
  if (handle == -2) return -1;
  const FontHandleData* font = GetFontHandleData(handle);
  if (font == nullptr) return -1;
  if (font->charCodeFormat >= 0) return font->charCodeFormat;
  if (font->base.codePage != 0xFFFF) return font->base.codePage;
  return GetCharCodeFormat();
}

int GetDefaultFontHandle() { return ResolveHandle(-2); }

int DrawTextWithFont(int x, int y, const char* text, std::uint32_t color, int handle, std::uint32_t edgeColor,
                     int vertical) {
  handle = ResolveHandle(handle);
  const int format = GetFontHandleCharCodeFormat(handle);
  if (format < 0 || text == nullptr) return -1;
  WideCopy wide(text, format, -1);
  if (wide.text() == nullptr) return -1;
  return DrawTextWithFontCore(x, y, wide.text(), wide.length(), color, handle, edgeColor, vertical);
}

int DrawTextDefaultFont(int x, int y, const char* text, std::uint32_t color, std::uint32_t edgeColor) {
  return DrawTextWithFont(x, y, text, color, -2, edgeColor, 0);
}

int DrawFormattedText(int x, int y, std::uint32_t color, const char* format, ...) {
  const int handle = ResolveHandle(-2);
  const int fontFormat = GetFontHandleCharCodeFormat(handle);
  if (fontFormat < 0 || format == nullptr) return -1;
  // 2048 units of the widest format (four bytes a unit).
  alignas(4) char buffer[2048 * 4];
  va_list arguments;
  va_start(arguments, format);
  Char_VFormat(fontFormat, 0, GetCharCodeFormat(), CharFormat_Utf16LE, buffer, 2048, format, arguments);
  va_end(arguments);
  return DrawTextWithFont(x, y, buffer, color, -2, 0, 0);
}

int DrawTextScaledWithFont(float x, float y, double scaleX, double scaleY, const char* text, std::uint32_t color,
                           int handle, std::uint32_t edgeColor, int vertical) {
  handle = ResolveHandle(handle);
  const int format = GetFontHandleCharCodeFormat(handle);
  if (format < 0 || text == nullptr) return -1;
  WideCopy wide(text, format, -1);
  if (wide.text() == nullptr) return -1;
  return DrawTextScaledWithFontCore(x, y, scaleX, scaleY, wide.text(), wide.length(), color, handle, edgeColor,
                                    vertical);
}

int DrawTextRotatedWithFont(int x, int y, double scaleX, double scaleY, double centreX, double centreY, double angle,
                            std::uint32_t color, int handle, std::uint32_t edgeColor, int vertical, const char* text) {
  handle = ResolveHandle(handle);
  const int format = GetFontHandleCharCodeFormat(handle);
  if (format < 0 || text == nullptr) return -1;
  WideCopy wide(text, format, -1);
  if (wide.text() == nullptr) return -1;
  return DrawTextRotatedWithFontCore(x, y, scaleX, scaleY, centreX, centreY, angle, color, handle, edgeColor, vertical,
                                     wide.text(), wide.length());
}

int MeasureTextWidth(const char* text, int length, int handle, int vertical) {
  handle = ResolveHandle(handle);
  const int format = GetFontHandleCharCodeFormat(handle);
  if (format < 0 || text == nullptr) return -1;
  int units = -1;
  if (length >= 0) {
    // The source units of the first `length` characters.
    const int unitSize = Char_GetUnitSize(format);
    const auto* p = reinterpret_cast<const std::uint8_t*>(text);
    int bytes = 0;
    for (int i = 0; i < length; ++i) {
      const int n = Char_GetCharBytes(p + bytes, format);
      if (n <= 0 || Char_GetCharCode(p + bytes, format, nullptr) == 0) break;
      bytes += n;
    }
    units = unitSize > 0 ? bytes / unitSize : 0;
    if (units == 0) return 0;
  }
  WideCopy wide(text, format, units);
  if (wide.text() == nullptr) return -1;
  return MeasureTextWidthCore(wide.text(), 0, -1, handle, vertical);
}

int MeasureTextWidthDefaultFont(const char* text, int length, int vertical) {
  return MeasureTextWidth(text, length, -2, vertical);
}

}  // namespace GameLib
