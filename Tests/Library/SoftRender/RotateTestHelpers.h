// Shared pieces of the rotated-blit tests: a render-state fixture, a draw
// wrapper with the common defaults, and a one-pixel draw that runs one
// pixel step of the rotated blit (angle 0, scale 1, a 1 x 1 source on a
// 1 x 1 destination).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "DxMemImg.h"
#include "DxMemImgRotate.h"
#include "Support/SoftRenderImages.h"

namespace rottest {

using GameLib::MEMIMG;
using testsupport::SoftImage;
using testsupport::SoftImageLayout;

// Tables built, render state cleared, no tint, copy mode, a large draw area.
class RotateFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    GameLib::MemImg_BuildTables();
    GameLib::MemImg_ResetRenderState();
    GameLib::MemImgRenderState.tint = GameLib::MEMIMG_NO_TINT;
    SetArea(0, 0, 640, 480);
  }
  void TearDown() override {
    GameLib::MemImg_ResetRenderState();
    GameLib::MemImg_ReleaseRotateTables();
  }

  static void SetArea(std::int32_t l, std::int32_t t, std::int32_t r, std::int32_t b) {
    GameLib::MemImgRenderState.drawArea = GameLib::MemImgRect{l, t, r, b};
  }
  static void SetBlend(std::int32_t mode, std::int32_t param) {
    GameLib::MemImgRenderState.blendMode = mode;
    GameLib::MemImgRenderState.blendParam = param;
  }
  static void SetTint(std::uint32_t tint) { GameLib::MemImgRenderState.tint = tint; }
};

// Options of one draw besides the images and the centre.
struct RotOpts {
  float angle = 0.0f;
  float scaleX = 1.0f;
  float scaleY = 1.0f;
  std::uint32_t trans = 0;
  std::int32_t mirrorX = 0;
  std::int32_t mirrorY = 0;
  const MEMIMG* blend = nullptr;
};

inline void DrawRot(MEMIMG* dest, const MEMIMG* src, std::int32_t x, std::int32_t y, const RotOpts& o = {}) {
  GameLib::MemImg_DrawRotated(dest, src, x, y, o.angle, o.scaleX, o.scaleY, o.trans, o.mirrorX, o.mirrorY,
                              o.blend);
}

constexpr SoftImageLayout Layout(std::int32_t format, std::int32_t useAlpha = 0, std::int32_t usePalette = 0,
                                 std::uint32_t transparentColor = 0) {
  SoftImageLayout l;
  l.format = format;
  l.useAlpha = useAlpha;
  l.usePalette = usePalette;
  l.transparentColor = transparentColor;
  return l;
}

// One pixel step: the source pixel `src` (for 16-bit alpha sources
// alpha << 16 | colour word) drawn over the destination pixel `dst` under the
// current render state. blendFactor >= 0 adds a blend image whose byte 7
// has that blend-graph factor. Returns the destination pixel afterwards.
inline std::uint32_t BlendOne(std::int32_t format, bool alpha, std::uint32_t src, std::uint32_t dst,
                              std::uint32_t trans = 0, std::uint32_t transparentColor = 0,
                              std::int32_t blendFactor = -1) {
  SoftImage source(1, 1, Layout(format, alpha ? 1 : 0, 0, transparentColor), {src});
  SoftImage dest(1, 1, Layout(format), {dst});
  SoftImage blend(1, 1, Layout(GameLib::MEMIMG_FORMAT_CHANNEL8), {7});
  RotOpts o;
  o.trans = trans;
  if (blendFactor >= 0) {
    GameLib::MemImgRenderState.blendGraphFactors[7] = static_cast<std::uint8_t>(blendFactor);
    o.blend = blend.get();
  }
  DrawRot(dest.get(), source.get(), 0, 0, o);
  return testsupport::ReadSoftPixel(*dest, 0, 0);
}

inline std::uint32_t Rgb565(std::uint32_t r, std::uint32_t g, std::uint32_t b) {
  return GameLib::Rgb565Pack(r, g, b);
}
inline std::uint32_t Bgra(std::uint32_t b, std::uint32_t g, std::uint32_t r, std::uint32_t top = 0) {
  return GameLib::Xrgb8888Pack(r, g, b, top);
}

}  // namespace rottest
