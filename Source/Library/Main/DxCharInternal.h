// Unit access shared by the character-code files of the library.
#pragma once

#include <cstdint>
#include <cstring>

#include "DxChar.h"

namespace GameLib::CharDetail {

// Reads and writes the units of strings held as raw bytes, for code that must not depend on a
// buffer's alignment. The U16 and U32 pairs put numbers together and take them apart byte by byte
// in a stated byte order, while ReadUnit and WriteZeroUnit address unit `index` of a string whose
// unit size is known only at run time. The two format predicates classify lead bytes and code
// formats.
inline std::uint16_t ReadU16(const std::uint8_t* p, bool bigEndian) {
  return bigEndian ? static_cast<std::uint16_t>((p[0] << 8) | p[1])
                   : static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

inline std::uint32_t ReadU32(const std::uint8_t* p, bool bigEndian) {
  if (bigEndian) {
    // The bytes are cast before the shift because a byte of 0x80 or more, promoted to int and
    // shifted by 24, would not fit a signed int.
    return (static_cast<std::uint32_t>(p[0]) << 24) | (static_cast<std::uint32_t>(p[1]) << 16) |
           (static_cast<std::uint32_t>(p[2]) << 8) | p[3];
  }
  return p[0] | (static_cast<std::uint32_t>(p[1]) << 8) | (static_cast<std::uint32_t>(p[2]) << 16) |
         (static_cast<std::uint32_t>(p[3]) << 24);
}

// Only the low 16 bits of `value` are stored; higher bits are dropped without notice.
inline void WriteU16(std::uint8_t* p, std::uint32_t value, bool bigEndian) {
  if (bigEndian) {
    p[0] = static_cast<std::uint8_t>(value >> 8);
    p[1] = static_cast<std::uint8_t>(value);
  } else {
    p[0] = static_cast<std::uint8_t>(value);
    p[1] = static_cast<std::uint8_t>(value >> 8);
  }
}

inline void WriteU32(std::uint8_t* p, std::uint32_t value, bool bigEndian) {
  if (bigEndian) {
    p[0] = static_cast<std::uint8_t>(value >> 24);
    p[1] = static_cast<std::uint8_t>(value >> 16);
    p[2] = static_cast<std::uint8_t>(value >> 8);
    p[3] = static_cast<std::uint8_t>(value);
  } else {
    p[0] = static_cast<std::uint8_t>(value);
    p[1] = static_cast<std::uint8_t>(value >> 8);
    p[2] = static_cast<std::uint8_t>(value >> 16);
    p[3] = static_cast<std::uint8_t>(value >> 24);
  }
}

// One unit of a string in memory order, as an unsigned number (string
// functions compare units this way, whatever the format's byte order).
inline std::uint32_t ReadUnit(const void* text, int unitSize, std::size_t index) {
  const auto* p = static_cast<const std::uint8_t*>(text);
  switch (unitSize) {
    case 1:
      return p[index];
    case 2: {
      std::uint16_t v;
      // memcpy lets the unit lie at an odd address, where a direct load through a cast pointer
      // would be undefined.
      std::memcpy(&v, p + index * 2, 2);
      return v;
    }
    // Every size other than 1 and 2 is read as four bytes, so callers must turn away a negative
    // size first.
    default: {
      std::uint32_t v;
      std::memcpy(&v, p + index * 4, 4);
      return v;
    }
  }
}

inline void WriteZeroUnit(void* text, int unitSize, std::size_t index) {
  std::memset(static_cast<std::uint8_t*>(text) + index * unitSize, 0, unitSize);
}

// Shift-JIS first bytes of two-byte characters: 0x81-0x9F and 0xE0-0xFC.
inline bool IsShiftJisLeadByte(std::uint32_t b) { return ((((b ^ 0x20) + 0x5F) & 0xFF) < 0x3C); }

inline bool IsDoubleByteFormat(CharCodeFormat format) {
  return format == CharFormat_ShiftJis || format == CharFormat_Gbk || format == CharFormat_Korean ||
         format == CharFormat_Big5;
}

}  // namespace GameLib::CharDetail
