// The renderer's per-pixel blending step for one variant, picked at run time
// from the variant's settings, for tests that sweep every variant.
#pragma once

#include <cstdint>

#include "DxMemImgPixelBlend.h"

namespace steppick {

using GameLib::PixelBlendMode;
using GameLib::PixelBlendParams;
using GameLib::PixelSource;

using StepFn = void (*)(std::uint8_t*, const std::uint8_t*, std::uint32_t, const PixelBlendParams&);

// Filled by position in callers, so the order of the bools matters: a swap would compile and pick
// another variant.
struct StepChoice {
  PixelBlendMode mode;
  bool is32, palette, blend, tint, alpha, trans;
};

namespace detail {

// The end of the chain. Source, Blend, Tint, Alpha and Trans each turn one run-time setting into a
// template argument, and the depth is the last one left.
template <PixelBlendMode M, PixelSource S, bool B, bool T, bool A, bool Tr>
StepFn Depth(bool is32) {
  // Has to be decided at compile time: with an ordinary if, Step would still be instantiated for a
  // palette source with alpha.
  if constexpr (S == PixelSource::Palette && A) {
    return nullptr;
  } else {
    return is32 ? &GameLib::pixelblend::Step<true, M, S, B, T, A, Tr>
                : &GameLib::pixelblend::Step<false, M, S, B, T, A, Tr>;
  }
}
template <PixelBlendMode M, PixelSource S, bool B, bool T, bool A>
StepFn Trans(const StepChoice& c) {
  return c.trans ? Depth<M, S, B, T, A, true>(c.is32) : Depth<M, S, B, T, A, false>(c.is32);
}
template <PixelBlendMode M, PixelSource S, bool B, bool T>
StepFn Alpha(const StepChoice& c) {
  return c.alpha ? Trans<M, S, B, T, true>(c) : Trans<M, S, B, T, false>(c);
}
template <PixelBlendMode M, PixelSource S, bool B>
StepFn Tint(const StepChoice& c) {
  return c.tint ? Alpha<M, S, B, true>(c) : Alpha<M, S, B, false>(c);
}
template <PixelBlendMode M, PixelSource S>
StepFn Blend(const StepChoice& c) {
  return c.blend ? Tint<M, S, true>(c) : Tint<M, S, false>(c);
}
// Each mode reaches 48 steps: 64 combinations of six two-way settings, less the 16 that pair a
// palette with alpha.
template <PixelBlendMode M>
StepFn Source(const StepChoice& c) {
  return c.palette ? Blend<M, PixelSource::Palette>(c) : Blend<M, PixelSource::Direct>(c);
}

}  // namespace detail

// Null for a palette source with alpha, which has no step.
inline StepFn PickStep(const StepChoice& c) {
  // A template argument must be a constant, so every mode needs its own case.
  switch (c.mode) {
    case PixelBlendMode::Copy: return detail::Source<PixelBlendMode::Copy>(c);
    case PixelBlendMode::Alpha: return detail::Source<PixelBlendMode::Alpha>(c);
    case PixelBlendMode::Add: return detail::Source<PixelBlendMode::Add>(c);
    case PixelBlendMode::Sub: return detail::Source<PixelBlendMode::Sub>(c);
    case PixelBlendMode::Mul: return detail::Source<PixelBlendMode::Mul>(c);
    case PixelBlendMode::InvSrc: return detail::Source<PixelBlendMode::InvSrc>(c);
    case PixelBlendMode::MulAlpha: return detail::Source<PixelBlendMode::MulAlpha>(c);
  }
  // Reached only by a mode value without a case above; callers should check for null before
  // calling the step.
  return nullptr;
}

}  // namespace steppick
