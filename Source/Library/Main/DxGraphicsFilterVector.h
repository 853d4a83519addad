// Vector inner loops of the software graph filters: the blend kinds that
// games use most. Each loop works on the leading pixels of a row with the
// same integer formulas as the scalar code, in lanes wide enough to be
// exact, and returns how many pixels it did (0 when the vector loops are
// off, see MemImg_SetVectorLoops); the caller finishes the row with the
// scalar code, which stays the reference for every byte. AVX2 is chosen at
// run time where the processor has it, SSE2 otherwise; the blend rows take
// AVX-512BW first where it is there.
#pragma once

#include <cstdint>

namespace GameLib {

// The colour kinds Normal and Add on straight alpha for one row: each
// colour byte moves from the source toward the kind's value by
// ratio256 * blend alpha / 65536 (16.16, floored), alpha stays the
// source's. Only for 0 <= ratio256 <= 256, where the formula stays in
// range; returns 0 otherwise.
std::int32_t BlendVecNormalRow(const std::uint8_t* s, const std::uint8_t* b, std::uint8_t* out, std::int32_t n,
                               std::int32_t ratio256);
std::int32_t BlendVecAddRow(const std::uint8_t* s, const std::uint8_t* b, std::uint8_t* out, std::int32_t n,
                            std::int32_t ratio256);

}  // namespace GameLib
