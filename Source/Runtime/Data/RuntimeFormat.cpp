#include "Runtime/Data/RuntimeFormat.h"

#include <cstdarg>
#include <vector>

#include "DxPrint.h"

namespace GameRuntime {

namespace {

constexpr std::int32_t kFirstUnits = 1024;
constexpr std::int32_t kMostUnits = 1 << 22;
// More units than the longest character takes (six UTF-8 bytes, two UTF-16
// units). The print engine leaves out a character that would not fit
// whole and stops there, so a text may end short of the buffer's last unit
// and still have been cut; only one that leaves this much room free is known to be whole.
constexpr std::int32_t kSpareUnits = 8;

// Formats into a buffer that doubles until the text fits with room to spare.
template <typename Char>
std::basic_string<Char> FormatGrowing(int wideFlag, GameLib::CharCodeFormat outputFormat,
                                      const Char* format, va_list arguments) {
  if (format == nullptr) return {};
  for (std::int32_t units = kFirstUnits;; units *= 2) {
    std::vector<Char> buffer(static_cast<std::size_t>(units), Char{});
    va_list copy;
    va_copy(copy, arguments);
    const int written = GameLib::Char_VFormat(outputFormat, wideFlag, GameLib::CharFormat_Utf8,
                                              GameLib::CharFormat_Utf16LE, buffer.data(), units,
                                              format, copy);
    va_end(copy);
    if (written < 0) return {};
    if (written < units - kSpareUnits || units >= kMostUnits) return std::basic_string<Char>(buffer.data());
  }
}

}  // namespace

std::string FormatMessageUtf8(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  std::string text = FormatGrowing<char>(0, GameLib::CharFormat_Utf8, format, arguments);
  va_end(arguments);
  return text;
}

std::u16string FormatMessageWide(const char16_t* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  std::u16string text = FormatGrowing<char16_t>(1, GameLib::CharFormat_Utf16LE, format, arguments);
  va_end(arguments);
  return text;
}

}  // namespace GameRuntime
