// Vector inner loops of the software graph filters: the YUV frame
// converters and the blend kinds that games use most. Each loop works on
// the leading pixels of a row with the same integer formulas as the scalar
// code, in lanes wide enough to be exact, and returns how many pixels it
// did (0 when the vector loops are off, see MemImg_SetVectorLoops); the
// caller finishes the row with the scalar code, which stays the reference
// for every byte. AVX2 is chosen at run time where the processor has it,
// SSE2 otherwise; the blend rows take AVX-512BW first where it is there.
#pragma once

#include <cstdint>

#include "DxBaseImage.h"

namespace GameLib {

// Two rows of a 4:2:0 frame: luma rows y0 and y1 share one chroma row,
// given as separate U and V planes (`v` not null) or as U, V pairs at `u`
// (`v` null), coded in `range`. Writes blue, green, red, 255 per pixel to
// out0 and out1; returns an even number of pixels.
std::int32_t YuvVec420Rows(const std::uint8_t* y0, const std::uint8_t* y1, const std::uint8_t* u, const std::uint8_t* v,
                           std::uint8_t* out0, std::uint8_t* out1, std::int32_t width, YuvRange range);

// One row of a packed 4:2:2 frame, four bytes per two pixels: luma in the
// even bytes (lumaEven) or the odd ones, and of the two chroma bytes the
// first is U (uFirst) or V.
std::int32_t YuvVecPackedRow(const std::uint8_t* in, std::uint8_t* out, std::int32_t width, bool lumaEven, bool uFirst,
                             YuvRange range);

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
