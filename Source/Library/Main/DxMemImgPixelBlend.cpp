// Per-call choices of the rotated blit's pixel blending: which blend modes
// and parameters draw, and the table rows a call reads.
#include "DxMemImgPixelBlend.h"

namespace GameLib {

// Decides once per call, before any row table is built, whether a blend draws and under which
// rules, then gathers the values the pixel steps read. The tests for 0 and 255 are exact, so the
// parameter must arrive clamped to 0-255, as the rotated blit does.
PixelBlendChoice PixelBlend_Choose(std::int32_t blendMode, std::int32_t blendParam, PixelSource source) {
  constexpr PixelBlendChoice kNothing{false, PixelBlendMode::Copy};
  switch (blendMode) {
    case MEMIMG_BLEND_COPY:
      return {true, PixelBlendMode::Copy};
    case MEMIMG_BLEND_ALPHA:
      if (blendParam == 0) return kNothing;
      // Full weight is the copy, bit for bit.
      if (blendParam == 255) return {true, PixelBlendMode::Copy};
      return {true, PixelBlendMode::Alpha};
    case MEMIMG_BLEND_ADD:
      if (blendParam == 0) return kNothing;
      return {true, PixelBlendMode::Add};
    case MEMIMG_BLEND_SUB:
      // For a palette source the zero subtraction still writes: in 32-bit images it keeps the
      // colour but clears the destination's fourth byte.
      if (blendParam == 0 && source == PixelSource::Direct) return kNothing;
      return {true, PixelBlendMode::Sub};
    // Multiply never reads the parameter, so 0 draws like any other value.
    case MEMIMG_BLEND_MUL:
      return {true, PixelBlendMode::Mul};
    case MEMIMG_BLEND_INVSRC:
      return {true, PixelBlendMode::InvSrc};
    case MEMIMG_BLEND_MULA:
      return {true, PixelBlendMode::MulAlpha};
    default:
      return kNothing;
  }
}

PixelBlendParams PixelBlend_MakeParams(const MEMIMG_SHARED* source, std::uint32_t tint, std::uint32_t p) {
  PixelBlendParams prm{};
  prm.palette = source->palette;
  prm.transparentColor = MemImg_KeyValue(source);
  // Rows are looked up here once, leaving one index per channel in the pixel loop.
  prm.tintRed = MemImg_ScaleRow(static_cast<std::int32_t>(MemImg_TintRed(tint)));
  prm.tintGreen = MemImg_ScaleRow(static_cast<std::int32_t>(MemImg_TintGreen(tint)));
  prm.tintBlue = MemImg_ScaleRow(static_cast<std::int32_t>(MemImg_TintBlue(tint)));
  prm.scaleP = MemImg_ScaleRow(static_cast<std::int32_t>(p));
  prm.signedScaleP = MemImg_SignedScaleRow(static_cast<std::int32_t>(p));
  prm.p = p;
  prm.factors = MemImgRenderState.blendGraphFactors;
  return prm;
}

}  // namespace GameLib
