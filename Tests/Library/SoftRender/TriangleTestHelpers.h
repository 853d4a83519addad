// Shared pieces of the triangle rasteriser tests: a render-state fixture,
// corner builders, palette writes and a one-pixel draw that runs exactly one
// span writer over one destination pixel.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "DxMemImg.h"
#include "DxMemImgTriangle.h"
#include "Support/SoftRenderImages.h"

namespace tritest {

using GameLib::MEMIMG;
using GameLib::MemImgTriangleVertex;
using testsupport::SoftImage;
using testsupport::SoftImageLayout;

using Corners = std::array<MemImgTriangleVertex, 3>;

// Tables built, render state cleared, no tint, copy mode, a large draw area.
class TriangleFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    GameLib::MemImg_BuildTables();
    GameLib::MemImg_ResetRenderState();
    GameLib::MemImgRenderState.tint = GameLib::MEMIMG_NO_TINT;
    SetArea(0, 0, 640, 480);
  }
  void TearDown() override { GameLib::MemImg_ResetRenderState(); }

  static void SetArea(std::int32_t l, std::int32_t t, std::int32_t r, std::int32_t b) {
    GameLib::MemImgRenderState.drawArea = GameLib::MemImgRect{l, t, r, b};
  }
  static void SetBlend(std::int32_t mode, std::int32_t param) {
    GameLib::MemImgRenderState.blendMode = mode;
    GameLib::MemImgRenderState.blendParam = param;
  }
  static void SetTint(std::uint32_t tint) { GameLib::MemImgRenderState.tint = tint; }
};

inline void Draw(MEMIMG* dest, const MEMIMG* source, const Corners& corners, std::int32_t transparency = 0,
                 const MEMIMG* blend = nullptr, std::uint32_t colour = 0) {
  GameLib::MemImg_DrawTexturedTriangle(dest, source, corners.data(), transparency, blend, colour);
}

// A flat-colour triangle from three destination points.
inline Corners Flat(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1, std::int32_t x2,
                    std::int32_t y2) {
  return Corners{{{x0, y0, 0, 0}, {x1, y1, 0, 0}, {x2, y2, 0, 0}}};
}

// The two triangles of a four-corner shape mapping a w x h source onto the
// destination rectangle (x0, y0)-(x1, y1): corners (0, 1, 2) and (1, 2, 3).
inline void DrawQuad(MEMIMG* dest, const MEMIMG* source, std::int32_t x0, std::int32_t y0, std::int32_t x1,
                     std::int32_t y1, std::int32_t transparency = 0, const MEMIMG* blend = nullptr) {
  const std::int32_t w = source->width, h = source->height;
  const MemImgTriangleVertex c0{x0, y0, 0, 0}, c1{x1, y0, w, 0}, c2{x0, y1, 0, h}, c3{x1, y1, w, h};
  Draw(dest, source, Corners{c0, c1, c2}, transparency, blend);
  Draw(dest, source, Corners{c1, c2, c3}, transparency, blend);
}

// Palette entry `index` of a 32-bit (4-byte entries) or 16-bit (2-byte
// entries) palette image.
inline void SetPaletteEntry(MEMIMG& image, std::uint32_t index, std::uint32_t value) {
  std::uint8_t* palette = image.shared->palette;
  if (image.shared->format == GameLib::MEMIMG_FORMAT_XRGB8888) {
    GameLib::MemImg_Store32(palette + index * 4, value);
  } else {
    GameLib::MemImg_Store16(palette + index * 2, value);
  }
}

// One row per destination row: '.' for blue 0, else the blue value as a
// digit (a flat additive draw with colour 1 counts how often each pixel was
// drawn).
inline std::vector<std::string> BlueMap(const MEMIMG& image) {
  std::vector<std::string> rows;
  for (std::int32_t y = 0; y < image.height; ++y) {
    std::string row;
    for (std::int32_t x = 0; x < image.width; ++x) {
      const std::uint32_t blue = testsupport::ReadSoftPixel(image, x, y) & 0x1F;
      row += blue == 0 ? '.' : static_cast<char>('0' + blue);
    }
    rows.push_back(row);
  }
  return rows;
}

inline std::uint32_t Rgb565(std::uint32_t r, std::uint32_t g, std::uint32_t b) {
  return GameLib::Rgb565Pack(r, g, b);
}

}  // namespace tritest
