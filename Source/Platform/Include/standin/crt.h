// C-runtime behaviour that stored files depend on, kept as the original
// platform's runtime has it rather than as glibc's.
#pragma once

#include <string>
#include <string_view>

namespace standin {

// The Microsoft C runtime's generator: state = state * 214013 + 2531011,
// result = bits 16-30 of the state. Its state is per thread and starts at 1.
inline constexpr int MSVC_RAND_MAX = 0x7FFF;
int MsvcRand();
void MsvcSrand(unsigned int seed);

// Text-mode output as the original runtime writes it: every "\n" becomes
// "\r\n", whatever precedes it.
std::string ToTextModeCrLf(std::string_view text);
std::u16string ToTextModeCrLf(std::u16string_view text);

}  // namespace standin
