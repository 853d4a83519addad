/*
 * Reproduces the Microsoft C runtime's rand sequence, with separate state per thread, and its
 * text-mode line ends.
 */
#include "standin/crt.h"

#include <cstdint>

namespace standin {
namespace {
thread_local std::uint32_t t_randState = 1;

template <typename Char>
std::basic_string<Char> CrLf(std::basic_string_view<Char> text) {
  std::basic_string<Char> out;
  out.reserve(text.size() + text.size() / 16);
  for (Char c : text) {
    // A carriage return already present is not noticed, so "\r\n" becomes "\r\r\n".
    if (c == Char('\n')) out.push_back(Char('\r'));
    out.push_back(c);
  }
  return out;
}
}  // namespace

int MsvcRand() {
  t_randState = t_randState * 214013u + 2531011u;
  // From the initial state 1, the state becomes 2745024 and the result 41.
  return static_cast<int>((t_randState >> 16) & 0x7FFF);
}

void MsvcSrand(unsigned int seed) { t_randState = seed; }

std::string ToTextModeCrLf(std::string_view text) { return CrLf(text); }
std::u16string ToTextModeCrLf(std::u16string_view text) { return CrLf(text); }

}  // namespace standin
