// Vector span writers of the triangle rasteriser (AVX2, chosen at run time
// on x86-64). They cover the 32-bit spans without tint or blend image whose
// every texel lies inside the source: copy mode from plain and alpha
// sources, and alpha-blend mode from plain sources, each with and without
// the transparency test. Each gives the bytes of the scalar per-pixel rule
// of its combination; the scalar writers stay the reference and draw every
// other span.
#pragma once

#include <cstdint>

namespace GameLib::triangle {

enum class VecOp : std::uint8_t {
  Copy,         // plain source: the whole texel
  CopyKeyed,    // plain source, texels equal to the key skipped
  AlphaMix,     // alpha source: colour bytes moved toward the texel by alpha / 256
  AlphaKeyed,   // alpha source: alpha 0 skipped, 255 stored whole, others mixed
  Weigh,        // plain source, alpha-blend mode: colour bytes moved by param / 256
  WeighKeyed,   // the same, texels equal to the key skipped
};

// One span: `count` destination pixels from `dst`, the texel of pixel i at
// column (u + i * du) >> 18 and row (v + i * dv) >> 18 of the source (32-bit
// wrapping sums, as the scalar walk), all of them inside the source.
struct VecSpan {
  std::uint8_t* dst;
  const std::uint8_t* src;
  std::intptr_t srcPitch;
  std::uint32_t u, v, du, dv;
  std::int32_t count;
  std::uint32_t key;    // the transparent colour of the keyed forms
  std::uint32_t param;  // the blend parameter of Weigh, 1-254
};

// Whether a call may use the vector span writers: the vector loops are on,
// the processor has AVX2, the source's bytes and the destination's do not
// meet (the scalar walk would read pixels it wrote), and every texel offset
// of the source fits 31 bits.
bool VecSpansUsable(const std::uint8_t* destPixels, std::intptr_t destPitch, std::int32_t destWidth,
                    std::int32_t destHeight, std::int32_t destBytesPerPixel, const std::uint8_t* srcPixels,
                    std::intptr_t srcPitch, std::int32_t srcWidth, std::int32_t srcHeight,
                    std::int32_t srcBytesPerPixel);

// Draws the span with the rule of `op`.
void DrawVecSpan32(VecOp op, const VecSpan& span);

}  // namespace GameLib::triangle
