// Pieces shared by the print engine, its float writer and the scan engine.
#pragma once

#include <cstddef>
#include <cstdint>

#include "DxChar.h"

namespace GameLib::PrintDetail {

// A string decoded into 32-bit character codes, closed by a 0 entry; short
// strings use the local buffer, long ones library heap memory.
struct CodeArray {
  std::uint32_t local[1024];
  std::uint32_t* heap = nullptr;
  const std::uint32_t* codes = nullptr;

  CodeArray() = default;
  CodeArray(const CodeArray&) = delete;
  CodeArray& operator=(const CodeArray&) = delete;
  ~CodeArray();
  // False when the heap buffer cannot be had. A null text or an unknown
  // format decodes as an empty string.
  bool Decode(const void* text, CharCodeFormat format);
};

// The destination of the print engine: room counts the bytes left including
// the terminator's place, and output stops for good (full) as soon as a piece
// does not fit or no more than a terminator's room is left.
struct Output {
  std::uint8_t* base = nullptr;
  std::size_t room = 0;
  std::size_t position = 0;
  CharCodeFormat format = 0;
  int unitSize = 1;
  int terminatorSize = 1;
  bool full = true;
  bool simpleAscii = false;

  // Writes the first terminator; false when it does not fit.
  bool Begin(void* destination, std::size_t bytes, CharCodeFormat outputFormat);
  void Put(std::uint32_t code);
  // Whole bytes of characters; nothing of them when they do not all fit.
  void PutBytes(const std::uint8_t* bytes, std::size_t count);
  // Units that are each a whole character: as many as fit.
  void PutUnitRun(const std::uint8_t* bytes, std::size_t units);
  // Terminates and returns the units written.
  int Finish();
};

// n copies of one character.
void Char_FormatRepeat(Output& out, std::uint32_t code, std::int64_t count);

// What the float writers need of a directive.
struct FloatSpec {
  char letter = 'f';        // e E f g G a A
  std::int32_t precision = -1;  // -1: none
  std::int32_t width = -1;
  bool hash = false;
  bool plus = false;
  bool space = false;
  bool minus = false;
  bool zero = false;
};

// The float text buffer: large enough for every double at a precision below
// 1024 (309 integer digits, point, 1023 fraction digits, exponent).
inline constexpr std::size_t FloatLocalBufferSize = 1400;
// Extra room beyond the precision for a heap float text buffer.
inline constexpr std::size_t FloatTextReserve = 400;

// Writes the ASCII body of a floating conversion (without the sign) into
// buffer, never past capacity; returns its length and stores the sign
// character ('-', '+', ' ' or 0) in *sign.
std::size_t Char_FormatFloat(double value, const FloatSpec& spec, char* buffer, std::size_t capacity,
                             char* sign);

}  // namespace GameLib::PrintDetail
