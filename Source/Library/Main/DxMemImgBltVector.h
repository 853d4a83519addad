// Vector inner loops of the software image blits (SSE2 on x86-64, which every
// such processor has). Each loop draws the leading pixels of a line exactly
// as the scalar rule of its mode would, four pixels at a time, and returns
// how many it drew: a multiple of four, or 0 where the machine has no vector
// unit or the line's source lies just behind its destination in memory (the
// scalar loop then reads pixels it has already written, which a loop that
// reads four pixels ahead would not). The caller draws the rest with the
// scalar rule, which stays the reference for every byte.
#pragma once

#include <cstdint>

namespace GameLib {

// Whether the blits use the vector loops (on by default). Tests switch them
// off to run the scalar reference on the same input.
void MemImg_SetVectorLoops(bool on);
bool MemImg_VectorLoopsOn();

// 32-bit alpha source drawn whole by its alpha: alpha 0 leaves the
// destination, alpha 255 stores the source pixel with its alpha byte, other
// alphas move each colour byte of the destination toward the source's by
// a / 256 (d + (s - d) * a / 256, floored) and keep its fourth byte.
std::int32_t BltVecAlphaKeyed32(std::uint8_t* d, const std::uint8_t* s, std::int32_t n);

// The same mix for every pixel, alpha 255 included (partial runs of a run
// table).
std::int32_t BltVecAlphaMix32(std::uint8_t* d, const std::uint8_t* s, std::int32_t n);

// The packed saturating sum (add) or held difference (subtract) of the
// source's colour bytes with the destination pixel; keyed, pixels whose raw
// value equals `key` are left alone.
std::int32_t BltVecAdd32(std::uint8_t* d, const std::uint8_t* s, std::int32_t n);
std::int32_t BltVecAdd32Keyed(std::uint8_t* d, const std::uint8_t* s, std::int32_t n, std::uint32_t key);
std::int32_t BltVecSub32(std::uint8_t* d, const std::uint8_t* s, std::int32_t n);
std::int32_t BltVecSub32Keyed(std::uint8_t* d, const std::uint8_t* s, std::int32_t n, std::uint32_t key);

}  // namespace GameLib
