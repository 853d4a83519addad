// printf-style formatting of the runtime's messages with the library's own
// print engine (Windows printf semantics): UTF-8 formats with UTF-8 %s
// arguments, and UTF-16 formats with UTF-16 %s arguments. The result is as
// long as the text needs.
#pragma once

#include <string>

namespace GameRuntime {

std::string FormatMessageUtf8(const char* format, ...);
std::u16string FormatMessageWide(const char16_t* format, ...);

}  // namespace GameRuntime
