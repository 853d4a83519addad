// The software renderer's global render state, its setters and the scale
// tables that replace every division by 255 in the drawing operations.
#include "DxMemImg.h"

#include <cstring>

#include "DxGraphicsColorMath.h"

namespace GameLib {

MemImgRenderStateData MemImgRenderState{};
MemImgTablesData MemImgTables{};

namespace {

std::int32_t ClampByte(std::int32_t v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }

}  // namespace

int MemImg_BuildTables() {
  for (std::int32_t c = 0; c < 256; ++c) {
    std::int32_t* row = MemImgTables.signedScale[c];
    // C++ division truncates toward zero, which the blends rely on for
    // negative differences.
    for (std::int32_t d = -255; d <= 255; ++d) row[d + 255] = c * d / 255;
    row[511] = 0;
    for (std::int32_t n = 0; n < 256; ++n) MemImgTables.scale[c][n] = c * n / 255;
  }
  return 0;
}

void MemImg_SetBlendGraphBorder(std::int32_t border, std::int32_t range) {
  // The weights the device back ends give each blend level, so that a
  // border fade looks the same on every renderer.
  border = ClampByte(border);
  range = ClampByte(range);
  for (std::int32_t i = 0; i < 256; ++i) {
    MemImgRenderState.blendGraphFactors[i] = static_cast<std::uint8_t>(Graphics_BlendBorderWeight(border, range, i));
  }
}

int MemImg_SetDefaultFormat(std::int32_t format) {
  MemImgRenderState.defaultFormat = format;
  return 0;
}

int MemImg_SetDrawArea(const MemImgRect* area) {
  MemImgRenderState.drawArea = *area;
  return 0;
}

int MemImg_SetBlendMode(std::int32_t mode, std::int32_t param) {
  MemImgRenderState.blendMode = mode;
  MemImgRenderState.blendParam = ClampByte(param);
  return 0;
}

int MemImg_SetDrawBright(std::uint32_t tint) {
  MemImgRenderState.tint = tint;
  return 0;
}

int MemImg_SetDrawBrightRgb(std::int32_t red, std::int32_t green, std::int32_t blue) {
  return MemImg_SetDrawBright(static_cast<std::uint32_t>(ClampByte(red)) << 16 |
                              static_cast<std::uint32_t>(ClampByte(green)) << 8 |
                              static_cast<std::uint32_t>(ClampByte(blue)));
}

void MemImg_ResetRenderState() { std::memset(&MemImgRenderState, 0, sizeof(MemImgRenderState)); }

void MemImg_ClipRect(MemImgRect* rect, const MemImgRect& clip) {
  if (rect->right < rect->left) rect->right = rect->left;
  if (rect->bottom < rect->top) rect->bottom = rect->top;
  auto clamp = [](std::int32_t v, std::int32_t lo, std::int32_t hi) { return v < lo ? lo : (v > hi ? hi : v); };
  rect->bottom = clamp(rect->bottom, clip.top, clip.bottom);
  rect->top = clamp(rect->top, clip.top, clip.bottom);
  rect->right = clamp(rect->right, clip.left, clip.right);
  rect->left = clamp(rect->left, clip.left, clip.right);
}

}  // namespace GameLib
