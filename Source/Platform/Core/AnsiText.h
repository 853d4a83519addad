// Text of the A functions: bytes in the process's ANSI code page (GetACP),
// converted to and from UTF-16 as the original platform does, so that every
// A function agrees with MultiByteToWideChar(CP_ACP). Characters the code
// page lacks become its default character.
#pragma once

#include <string>
#include <string_view>

namespace standin::core {

std::u16string AnsiToWide(std::string_view text);
std::string WideToAnsi(std::u16string_view text);

}  // namespace standin::core
