// Conversion of whole strings between character-code formats: a plain copy
// for equal formats, direct converters for the pairs that the library uses
// on every call (UTF-8, Shift-JIS, UTF-16 and UTF-32 among each other), and a
// general path through character codes and the code-page tables.
#include <bit>
#include <cstdint>
#include <cstring>

#include "DxChar.h"
#include "DxCharInternal.h"

namespace GameLib {

using namespace CharDetail;

namespace {

enum class Step { End, Drop, Char };

// ---- Direct converters ---------------------------------------------------------

// Decodes one source character into a code point (Shift-JIS through its table).
template <CharCodeFormat From>
inline Step DecodeDirect(const std::uint8_t* p, const std::uint16_t* shiftJisToUnicode, std::uint32_t& code,
                         int& bytes, int& units) {
  if constexpr (From == CharFormat_ShiftJis) {
    const std::uint32_t b = p[0];
    if (b == 0) return Step::End;
    std::uint32_t sjis = b;
    if (IsShiftJisLeadByte(b)) {
      if (p[1] == 0) return Step::End;  // cut short by the terminator
      sjis = (b << 8) | p[1];
      bytes = units = 2;
    } else {
      bytes = units = 1;
    }
    code = shiftJisToUnicode[sjis];
    return code == 0 ? Step::Drop : Step::Char;
  } else if constexpr (From == CharFormat_Utf16LE || From == CharFormat_Utf16BE) {
    constexpr bool be = From == CharFormat_Utf16BE;
    const std::uint32_t first = ReadU16(p, be);
    if (first == 0) return Step::End;
    if ((first >> 8) >= 0xD8 && (first >> 8) <= 0xDB) {
      const std::uint32_t second = ReadU16(p + 2, be);
      if (second == 0) return Step::End;
      code = (((first & 0x3FF) << 10) | (second & 0x3FF)) + 0x10000;
      bytes = 4;
      units = 2;
    } else {
      code = first;
      bytes = 2;
      units = 1;
    }
    return Step::Char;
  } else if constexpr (From == CharFormat_Utf32LE || From == CharFormat_Utf32BE) {
    code = ReadU32(p, From == CharFormat_Utf32BE);
    bytes = 4;
    units = 1;
    return code == 0 ? Step::End : Step::Char;
  } else {
    static_assert(From == CharFormat_Utf8);
    const std::uint32_t b = p[0];
    if (b < 0x80) {
      if (b == 0) return Step::End;
      code = b;
      bytes = units = 1;
      return Step::Char;
    }
    int n;
    std::uint32_t value;
    if (b < 0xC0) return Step::End;
    if (b < 0xE0) { n = 2; value = b & 0x1F; }
    else if (b < 0xF0) { n = 3; value = b & 0x0F; }
    else if (b < 0xF8) { n = 4; value = b & 0x07; }
    else if (b < 0xFC) { n = 5; value = b & 0x03; }
    else if (b < 0xFE) { n = 6; value = b & 0x01; }
    else return Step::End;
    for (int i = 1; i < n; ++i) {
      const std::uint32_t c = p[i];
      if (c == 0) return Step::End;  // cut short by the terminator
      value = (value << 6) | (c & 0x3F);
    }
    if (value == 0) return Step::End;
    code = value;
    bytes = units = n;
    return Step::Char;
  }
}

// Size of the encoding of a code point in the destination format; 0 drops it.
template <CharCodeFormat To>
inline int EncodedSizeDirect(std::uint32_t& code, const std::uint16_t* unicodeToShiftJis) {
  if constexpr (To == CharFormat_ShiftJis) {
    if (code > 0xFFFF) return 0;
    code = unicodeToShiftJis[code];
    if (code == 0) return 0;
    return code >= 256 ? 2 : 1;
  } else if constexpr (To == CharFormat_SingleByte) {
    return code > 0xFF ? 0 : 1;
  } else if constexpr (To == CharFormat_Utf16LE || To == CharFormat_Utf16BE) {
    if (code > 0x10FFFF) return 0;
    return code < 0x10000 ? 2 : 4;
  } else if constexpr (To == CharFormat_Utf32LE || To == CharFormat_Utf32BE) {
    return 4;
  } else {
    static_assert(To == CharFormat_Utf8);
    if (code < 0x80) return 1;
    if (code < 0x800) return 2;
    if (code < 0x10000) return 3;
    if (code <= 0x1FFFFF) return 4;
    if (code <= 0x3FFFFFF) return 5;
    return (code & 0x80000000u) == 0 ? 6 : 0;
  }
}

template <CharCodeFormat To>
inline void EncodeDirect(std::uint8_t* p, std::uint32_t code, int bytes) {
  if constexpr (To == CharFormat_ShiftJis) {
    if (bytes == 2) {
      p[0] = static_cast<std::uint8_t>(code >> 8);
      p[1] = static_cast<std::uint8_t>(code);
    } else {
      p[0] = static_cast<std::uint8_t>(code);
    }
  } else if constexpr (To == CharFormat_SingleByte) {
    p[0] = static_cast<std::uint8_t>(code);
  } else if constexpr (To == CharFormat_Utf16LE || To == CharFormat_Utf16BE) {
    constexpr bool be = To == CharFormat_Utf16BE;
    if (bytes == 2) {
      WriteU16(p, code, be);
    } else {
      WriteU16(p, 0xD800 | (((code >> 10) - 0x40) & 0x3FF), be);
      WriteU16(p + 2, 0xDC00 | (code & 0x3FF), be);
    }
  } else if constexpr (To == CharFormat_Utf32LE || To == CharFormat_Utf32BE) {
    WriteU32(p, code, To == CharFormat_Utf32BE);
  } else {
    if (bytes == 1) {
      p[0] = static_cast<std::uint8_t>(code);
      return;
    }
    static constexpr std::uint8_t kLead[7] = {0, 0, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC};
    for (int i = bytes - 1; i > 0; --i) {
      p[i] = static_cast<std::uint8_t>(0x80 | (code & 0x3F));
      code >>= 6;
    }
    p[0] = static_cast<std::uint8_t>(kLead[bytes] | code);
  }
}

template <CharCodeFormat To>
constexpr int TerminatorSize() {
  if constexpr (To == CharFormat_Utf16LE || To == CharFormat_Utf16BE) return 2;
  else if constexpr (To == CharFormat_Utf32LE || To == CharFormat_Utf32BE) return 4;
  else return 1;
}

template <CharCodeFormat From, CharCodeFormat To>
constexpr bool kAsciiRuns = (From == CharFormat_Utf8 && To == CharFormat_Utf16LE) ||
                            (From == CharFormat_Utf16LE && To == CharFormat_Utf8);

// True when all eight bytes (UTF-8) or all four units (UTF-16LE) of the
// word are ASCII characters other than the terminator.
template <CharCodeFormat From>
inline bool WordIsAscii(std::uint64_t w) {
  if constexpr (From == CharFormat_Utf8) {
    constexpr std::uint64_t kHigh = 0x8080808080808080u;
    return (w & kHigh) == 0 && ((w - 0x0101010101010101u) & ~w & kHigh) == 0;
  } else {
    constexpr std::uint64_t kHigh = 0x8000800080008000u;
    return (w & 0xFF80FF80FF80FF80u) == 0 && ((w - 0x0001000100010001u) & ~w & kHigh) == 0;
  }
}

// Eight ASCII bytes widened to eight UTF-16LE units, and four ASCII
// UTF-16LE units narrowed to four bytes, by spreading or gathering the
// bytes within the word (little-endian words: the first character lies in
// the low bits).
inline void WidenAsciiWord(std::uint64_t w, std::uint8_t* out) {
  auto spread = [](std::uint64_t half) {
    half = (half | (half << 16)) & 0x0000FFFF0000FFFFu;
    return (half | (half << 8)) & 0x00FF00FF00FF00FFu;
  };
  const std::uint64_t low = spread(w & 0xFFFFFFFFu);
  const std::uint64_t high = spread(w >> 32);
  std::memcpy(out, &low, 8);
  std::memcpy(out + 8, &high, 8);
}

inline void NarrowAsciiWord(std::uint64_t w, std::uint8_t* out) {
  w = (w | (w >> 8)) & 0x0000FFFF0000FFFFu;
  w = (w | (w >> 16)) & 0xFFFFFFFFu;
  const auto bytes = static_cast<std::uint32_t>(w);
  std::memcpy(out, &bytes, 4);
}

// Converts one word of ASCII at `p` when it is one and fits; the caller
// checks that the word is readable.
template <CharCodeFormat From>
inline bool TryAsciiWord(const std::uint8_t* p, std::uint8_t* out) {
  std::uint64_t w;
  std::memcpy(&w, p, 8);
  if (!WordIsAscii<From>(w)) return false;
  if constexpr (From == CharFormat_Utf8) {
    WidenAsciiWord(w, out);
  } else {
    NarrowAsciiWord(w, out);
  }
  return true;
}

// Reads the aligned 8-byte word at `p`. For terminated text of unknown
// length the word may reach past the terminator (and past the end of the
// text's buffer): an aligned word never crosses a page, so the read is safe,
// but the address checker would count the bytes after the buffer, hence it
// is not asked. Counted text is measured instead and read only up to its end.
[[gnu::no_sanitize_address]] inline std::uint64_t AlignedWordAt(const std::uint8_t* p) {
  std::uint64_t w;
  __builtin_memcpy(&w, __builtin_assume_aligned(p, 8), 8);
  return w;
}

// UTF-16LE to UTF-8 over characters of the basic plane: ASCII four units at
// a time where the input allows, others one unit at a time. Stops before a
// surrogate lead, the terminator, `end` (for counted text: its stated end or
// its terminator, whichever comes first; null for terminated text) or when
// fewer than four bytes of `room` remain; the caller's general step takes it
// from there.
template <bool Counted>
inline void Utf16LeToUtf8Run(const std::uint8_t*& p, const std::uint8_t* end, std::uint8_t*& out,
                             const std::uint8_t* room) {
  const std::uint8_t* in = p;
  std::uint8_t* o = out;
  for (;;) {
    // Units that surely fit: each gives at most three bytes, and a word of
    // four ASCII units four. Counted sources also stop at their end.
    std::size_t left = o + 4 <= room ? static_cast<std::size_t>(room - o - 1) / 3 : 0;
    if constexpr (Counted) {
      const auto units = static_cast<std::size_t>(end - in) / 2;
      if (units < left) left = units;
    }
    if (left == 0) break;
    const std::uint8_t* stop = in + 2 * left;
    while (in < stop) {
      const std::uint32_t u = static_cast<std::uint32_t>(in[0]) | static_cast<std::uint32_t>(in[1]) << 8;
      if (u < 0x80) {
        // A whole word of ASCII: aligned when the text is terminated, or
        // inside the measured part of a counted source.
        if (Counted ? in + 8 <= stop : (reinterpret_cast<std::uintptr_t>(in) & 7) == 0 && in + 8 <= stop) {
          std::uint64_t w;
          if constexpr (Counted) {
            std::memcpy(&w, in, 8);
          } else {
            w = AlignedWordAt(in);
          }
          if (WordIsAscii<CharFormat_Utf16LE>(w)) {
            NarrowAsciiWord(w, o);
            o += 4;
            in += 8;
            continue;
          }
        }
        if (u == 0) goto done;
        *o++ = static_cast<std::uint8_t>(u);
      } else if (u < 0x800) {
        o[0] = static_cast<std::uint8_t>(0xC0 | (u >> 6));
        o[1] = static_cast<std::uint8_t>(0x80 | (u & 0x3F));
        o += 2;
      } else if ((u & 0xFC00) != 0xD800) {
        o[0] = static_cast<std::uint8_t>(0xE0 | (u >> 12));
        o[1] = static_cast<std::uint8_t>(0x80 | ((u >> 6) & 0x3F));
        o[2] = static_cast<std::uint8_t>(0x80 | (u & 0x3F));
        o += 3;
      } else {
        goto done;
      }
      in += 2;
    }
  }
done:
  p = in;
  out = o;
}

// UTF-8 to UTF-16LE over sequences of one to three bytes: ASCII eight bytes
// at a time, others one sequence at a time. `end` bounds the readable bytes
// (up to the terminator or the stated length, so none of them is zero).
// Stops before a longer or broken sequence, `end`, or when no more output
// surely fits; the caller's general step takes it from there.
inline void Utf8ToUtf16LeRun(const std::uint8_t*& p, const std::uint8_t* end, std::uint8_t*& out,
                             const std::uint8_t* room) {
  const std::uint8_t* in = p;
  std::uint8_t* o = out;
  for (;;) {
    // Source bytes that surely fit: each gives at most two output bytes.
    std::size_t left = static_cast<std::size_t>(room - o) / 2;
    const auto readable = static_cast<std::size_t>(end - in);
    if (readable < left) left = readable;
    if (left == 0) break;
    const std::uint8_t* stop = in + left;
    while (in < stop) {
      const std::uint32_t b = in[0];
      std::uint32_t value;
      int n;
      if (b < 0x80) {
        if (in + 8 <= stop && TryAsciiWord<CharFormat_Utf8>(in, o)) {
          o += 16;
          in += 8;
          continue;
        }
        value = b;
        n = 1;
      } else if (b >= 0xC0 && b < 0xE0 && in + 2 <= stop) {
        value = (b & 0x1F) << 6 | (in[1] & 0x3Fu);
        n = 2;
      } else if (b >= 0xE0 && b < 0xF0 && in + 3 <= stop) {
        value = (b & 0x0F) << 12 | (in[1] & 0x3Fu) << 6 | (in[2] & 0x3Fu);
        n = 3;
      } else {
        goto done;
      }
      if (value == 0) goto done;
      o[0] = static_cast<std::uint8_t>(value);
      o[1] = static_cast<std::uint8_t>(value >> 8);
      o += 2;
      in += n;
    }
  }
done:
  p = in;
  out = o;
}

using DirectConverter = int (*)(const std::uint8_t*, std::int32_t, std::uint8_t*, std::size_t);

template <CharCodeFormat From, CharCodeFormat To>
int ConvertDirect(const std::uint8_t* source, std::int32_t sourceLength, std::uint8_t* destination,
                  std::size_t destinationSize) {
  constexpr std::size_t terminator = TerminatorSize<To>();
  if (destination != nullptr && destinationSize < terminator) return 0;
  const std::uint16_t* toUnicode = From == CharFormat_ShiftJis ? Char_GetToUnicodeTable(CharFormat_ShiftJis) : nullptr;
  const std::uint16_t* fromUnicode = To == CharFormat_ShiftJis ? Char_GetFromUnicodeTable(CharFormat_ShiftJis) : nullptr;
  std::size_t written = 0;
  std::int64_t consumed = 0;
  const std::uint8_t* p = source;
  // Source units known to be readable and non-zero, for the runs that read
  // several units at once: up to the terminator, or up to the stated length
  // when that comes first (the caller's buffer may end at either). Terminated
  // UTF-16 text is not measured; it is read in aligned words instead, see
  // Utf16LeToUtf8Run.
  std::int64_t known = sourceLength;
  if constexpr (kAsciiRuns<From, To>) {
    if (destination != nullptr) {
      if constexpr (From == CharFormat_Utf8) {
        const auto* text = reinterpret_cast<const char*>(source);
        known = static_cast<std::int64_t>(sourceLength < 0 ? std::strlen(text)
                                                           : strnlen(text, static_cast<std::size_t>(sourceLength)));
      } else if (sourceLength >= 0) {
        known = 0;
        while (known < sourceLength && ReadU16(source + 2 * known, false) != 0) ++known;
      }
    }
  }
  while (sourceLength < 0 || consumed < sourceLength) {
    if constexpr (kAsciiRuns<From, To>) {
      // Runs of ASCII between UTF-8 and UTF-16LE: each character is one unit
      // on both sides and always fits when one unit and the terminator do.
      constexpr std::size_t outUnit = To == CharFormat_Utf8 ? 1 : 2;
      if (destination != nullptr) {
        // Eight source bytes at a time while they are all ASCII (the words
        // are read as little-endian, the order of the UTF-16LE units).
        static_assert(std::endian::native == std::endian::little);
        constexpr std::int64_t wordUnits = From == CharFormat_Utf8 ? 8 : 4;
        while (From == CharFormat_Utf8 && consumed + wordUnits <= known &&
               written + wordUnits * outUnit + terminator <= destinationSize) {
          if (!TryAsciiWord<From>(p, destination + written)) break;
          written += static_cast<std::size_t>(wordUnits) * outUnit;
          p += 8;
          consumed += wordUnits;
        }
        std::uint32_t c;
        while ((sourceLength < 0 || consumed < sourceLength) &&
               (c = From == CharFormat_Utf8 ? p[0] : ReadU16(p, false)) - 1u < 0x7Fu &&
               written + outUnit + terminator <= destinationSize) {
          destination[written] = static_cast<std::uint8_t>(c);
          if constexpr (outUnit == 2) destination[written + 1] = 0;
          written += outUnit;
          p += From == CharFormat_Utf8 ? 1 : 2;
          ++consumed;
        }
        if (sourceLength >= 0 && consumed >= sourceLength) break;
        // Characters of the basic plane with room to spare, decoded and
        // encoded inline; surrogates, long sequences, terminators and the
        // last bytes of the destination take the general step below.
        if constexpr (From == CharFormat_Utf16LE) {
          if (written + terminator < destinationSize) {
            const std::uint8_t* from = p;
            std::uint8_t* out = destination + written;
            std::uint8_t* room = destination + destinationSize - terminator;
            if (sourceLength < 0) {
              Utf16LeToUtf8Run<false>(p, nullptr, out, room);
            } else {
              Utf16LeToUtf8Run<true>(p, source + 2 * static_cast<std::size_t>(known), out, room);
            }
            written = static_cast<std::size_t>(out - destination);
            consumed += (p - from) / 2;
          }
        } else {
          if (known > consumed && written + terminator < destinationSize) {
            const std::uint8_t* from = p;
            std::uint8_t* out = destination + written;
            std::uint8_t* room = destination + destinationSize - terminator;
            Utf8ToUtf16LeRun(p, p + (known - consumed), out, room);
            written = static_cast<std::size_t>(out - destination);
            consumed += p - from;
          }
        }
        if (sourceLength >= 0 && consumed >= sourceLength) break;
      }
    }
    std::uint32_t code = 0;
    int bytes = 0;
    int units = 0;
    const Step step = DecodeDirect<From>(p, toUnicode, code, bytes, units);
    if (step == Step::End) break;
    p += bytes;
    consumed += units;
    if (step == Step::Drop) continue;
    const int size = EncodedSizeDirect<To>(code, fromUnicode);
    if (size == 0) continue;
    if (destination == nullptr) {
      written += size;
    } else if (written + size + terminator <= destinationSize) {
      EncodeDirect<To>(destination + written, code, size);
      written += size;
    }
    // A character that does not fit is skipped; a later, shorter one may.
  }
  if (destination != nullptr) std::memset(destination + written, 0, terminator);
  return static_cast<int>(written + terminator);
}

template <CharCodeFormat From>
DirectConverter PickDirectTo(CharCodeFormat to) {
  switch (to) {
    case CharFormat_ShiftJis: return &ConvertDirect<From, CharFormat_ShiftJis>;
    case CharFormat_Utf16LE: return &ConvertDirect<From, CharFormat_Utf16LE>;
    case CharFormat_Utf16BE: return &ConvertDirect<From, CharFormat_Utf16BE>;
    case CharFormat_SingleByte: return &ConvertDirect<From, CharFormat_SingleByte>;
    case CharFormat_Utf32LE: return &ConvertDirect<From, CharFormat_Utf32LE>;
    case CharFormat_Utf32BE: return &ConvertDirect<From, CharFormat_Utf32BE>;
    case CharFormat_Utf8: return &ConvertDirect<From, CharFormat_Utf8>;
    default: return nullptr;
  }
}

// The direct converter of a pair of different formats, or null.
DirectConverter PickDirect(CharCodeFormat from, CharCodeFormat to) {
  if (from == to) return nullptr;
  switch (from) {
    case CharFormat_ShiftJis: return PickDirectTo<CharFormat_ShiftJis>(to);
    case CharFormat_Utf16LE: return PickDirectTo<CharFormat_Utf16LE>(to);
    case CharFormat_Utf16BE: return PickDirectTo<CharFormat_Utf16BE>(to);
    case CharFormat_Utf32LE: return PickDirectTo<CharFormat_Utf32LE>(to);
    case CharFormat_Utf32BE: return PickDirectTo<CharFormat_Utf32BE>(to);
    case CharFormat_Utf8: return PickDirectTo<CharFormat_Utf8>(to);
    default: return nullptr;
  }
}

// ---- Equal formats: copy unit by unit ----------------------------------------------

int CopyUnits(const std::uint8_t* source, std::int32_t sourceLength, std::uint8_t* destination,
              std::size_t destinationSize, int unitSize) {
  const std::size_t unit = static_cast<std::size_t>(unitSize);
  if (destination != nullptr && destinationSize < unit) return 0;
  std::size_t copied = 0;
  for (;;) {
    if (sourceLength >= 0 && copied >= static_cast<std::size_t>(sourceLength)) break;
    if (ReadUnit(source, unitSize, copied) == 0) break;
    if (destination != nullptr) {
      // The unit and the terminator after it must both fit.
      if ((copied + 2) * unit > destinationSize) break;
      std::memcpy(destination + copied * unit, source + copied * unit, unit);
    }
    ++copied;
  }
  if (destination != nullptr) WriteZeroUnit(destination, unitSize, copied);
  return static_cast<int>((copied + 1) * unit);
}

// ---- General path through character codes ------------------------------------------

int ConvertGeneral(const std::uint8_t* source, std::int32_t sourceLength, CharCodeFormat sourceFormat,
                   std::uint8_t* destination, std::size_t destinationSize, CharCodeFormat destinationFormat) {
  const int unitSize = Char_GetUnitSize(destinationFormat);
  if (unitSize < 0) return 0;
  const std::size_t terminator = static_cast<std::size_t>(unitSize);
  if (destination != nullptr && destinationSize < terminator) return 0;
  if (destination != nullptr) WriteZeroUnit(destination, unitSize, 0);
  std::size_t written = 0;
  std::size_t room = destinationSize;
  int consumed = 0;
  const std::uint8_t* p = source;
  while (sourceLength < 0 || consumed < sourceLength) {
    int bytes = 0;
    const std::uint32_t code = Char_GetCharCodeCounted(p, sourceFormat, &bytes, &consumed);
    if (code == 0) break;
    p += bytes;
    const std::uint32_t converted = Char_ConvertCharCode(code, sourceFormat, destinationFormat);
    if (converted == 0) continue;
    if (destination == nullptr) {
      written += Char_PutCharCode(converted, destinationFormat, nullptr);
      continue;
    }
    // The character must fit together with the terminator; the first one
    // that does not ends the conversion.
    const int size = Char_PutCharCodeBounded(converted, destinationFormat, nullptr, room - terminator);
    if (size == 0) break;
    Char_PutCharCode(converted, destinationFormat, destination + written);
    written += size;
    room -= size;
    if (room <= terminator) break;
  }
  if (destination != nullptr) WriteZeroUnit(destination + written, unitSize, 0);
  return static_cast<int>(written + terminator);
}

}  // namespace

int Char_ConvertString(const void* source, std::int32_t sourceLength, CharCodeFormat sourceFormat,
                       void* destination, std::size_t destinationSize, CharCodeFormat destinationFormat) {
  const auto* src = static_cast<const std::uint8_t*>(source);
  auto* dst = static_cast<std::uint8_t*>(destination);
  // The library's own wide and narrow text meet most often; neither format
  // has code-page tables to build.
  if (sourceFormat == CharFormat_Utf16LE && destinationFormat == CharFormat_Utf8) {
    return ConvertDirect<CharFormat_Utf16LE, CharFormat_Utf8>(src, sourceLength, dst, destinationSize);
  }
  if (sourceFormat == CharFormat_Utf8 && destinationFormat == CharFormat_Utf16LE) {
    return ConvertDirect<CharFormat_Utf8, CharFormat_Utf16LE>(src, sourceLength, dst, destinationSize);
  }
  Char_BuildCodePageTable(sourceFormat);
  Char_BuildCodePageTable(destinationFormat);
  if (sourceFormat == destinationFormat) {
    const int unitSize = Char_GetUnitSize(sourceFormat);
    if (unitSize < 0) return -1;
    return CopyUnits(src, sourceLength, dst, destinationSize, unitSize);
  }
  if (const DirectConverter direct = PickDirect(sourceFormat, destinationFormat)) {
    return direct(src, sourceLength, dst, destinationSize);
  }
  return ConvertGeneral(src, sourceLength, sourceFormat, dst, destinationSize, destinationFormat);
}

}  // namespace GameLib
