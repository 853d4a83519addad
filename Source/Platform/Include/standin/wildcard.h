// The name patterns of a folder search, '*' and '?', matched as the system
// matches them once it has rewritten the pattern: a '?' may also take
// nothing in front of a '.' or at the end of the name, a '*' in front of a
// '.' stops before the name's last '.', and a '.' in front of '?', '*' or
// the pattern's end may also take the end of the name. So "*.*" takes every
// name, "*." the names without an extension and "*.png" finds
// "bg.night.png".
// One matcher serves the stand-in's folder search (UTF-16 units) and the
// library's archive listing (the character codes of the archive's code
// page), so a folder lists the same names loose and packed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace standin {

// Whether `name` matches `pattern`; both are character codes of one kind,
// upper-cased by the caller when letter case is not to count. The walk
// keeps one row of marks over the name's positions (mark n: the pattern so
// far can end after the first n codes) and updates it once per pattern
// code, so any pattern costs at most pattern length x name length steps.
template <typename Code>
bool MatchNamePattern(std::span<const Code> pattern, std::span<const Code> name) {
  const std::size_t size = name.size();
  std::size_t lastDot = size;  // past the end: a star may take every code
  for (std::size_t n = 0; n < size; ++n) {
    if (name[n] == Code('.')) lastDot = n;
  }
  constexpr std::size_t kLocalMarks = 512;
  std::uint8_t localMarks[kLocalMarks + 1];
  std::unique_ptr<std::uint8_t[]> heapMarks;
  std::uint8_t* reached = localMarks;
  if (size > kLocalMarks) {
    heapMarks.reset(new std::uint8_t[size + 1]);
    reached = heapMarks.get();
  }
  reached[0] = 1;
  for (std::size_t n = 1; n <= size; ++n) reached[n] = 0;
  for (std::size_t p = 0; p < pattern.size(); ++p) {
    const Code code = pattern[p];
    const bool last = p + 1 == pattern.size();
    const Code next = last ? Code(0) : pattern[p + 1];
    std::uint8_t any = 0;
    if (code == Code('*')) {
      // A run of any codes; in front of a '.' a run that stops before the
      // name's last '.'. Forward, so a mark carries on along the run.
      const bool beforeDot = !last && next == Code('.');
      any = reached[0];
      for (std::size_t n = 1; n <= size; ++n) {
        if (reached[n] == 0 && reached[n - 1] != 0 && (!beforeDot || n - 1 < lastDot)) reached[n] = 1;
        any |= reached[n];
      }
    } else if (code == Code('?')) {
      // One code other than '.', or nothing in front of a '.' or at the
      // end. Backward, so each mark is read before it is rewritten.
      for (std::size_t n = size + 1; n-- > 0;) {
        const bool stay = reached[n] != 0 && (n == size || name[n] == Code('.'));
        const bool step = n > 0 && reached[n - 1] != 0 && name[n - 1] != Code('.');
        reached[n] = stay || step ? 1 : 0;
        any |= reached[n];
      }
    } else if (code == Code('.') && (last || next == Code('?') || next == Code('*'))) {
      // A '.', or nothing at the end of the name.
      for (std::size_t n = size + 1; n-- > 0;) {
        const bool stay = n == size && reached[n] != 0;
        const bool step = n > 0 && reached[n - 1] != 0 && name[n - 1] == Code('.');
        reached[n] = stay || step ? 1 : 0;
        any |= reached[n];
      }
    } else {
      for (std::size_t n = size + 1; n-- > 0;) {
        reached[n] = n > 0 && reached[n - 1] != 0 && name[n - 1] == code ? 1 : 0;
        any |= reached[n];
      }
    }
    if (any == 0) return false;
  }
  return reached[size] != 0;
}

}  // namespace standin
