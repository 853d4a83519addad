// Helpers of the software shape tests: a fixture that owns the render state,
// maps of an image as rows of characters, and expected maps built from
// offsets about a centre.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "DxMemImg.h"
#include "DxMemImgShape.h"
#include "DxMemory.h"
#include "Support/SoftRenderImages.h"

namespace shapetest {

using GameLib::MEMIMG;
using GameLib::MemImgRect;

constexpr testsupport::SoftImageLayout kXrgb{GameLib::MEMIMG_FORMAT_XRGB8888, 0, 0, 0};
constexpr testsupport::SoftImageLayout kRgb565{GameLib::MEMIMG_FORMAT_RGB565, 0, 0, 0};

// Starts every test from the built tables, copy mode, no tint, a draw area
// far larger than any test image, and the default row-mark allocator; leaves
// the same state behind.
class ShapeFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    GameLib::MemImg_BuildTables();
    Reset();
    GameLib::MemImg_SetDrawBright(GameLib::MEMIMG_NO_TINT);
    SetArea(-1000, -1000, 1000, 1000);
  }
  void TearDown() override { Reset(); }

  static void Reset() {
    GameLib::MemImg_ResetRenderState();
    GameLib::MemImg_ResetShapeState();
  }
  static void SetArea(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom) {
    const MemImgRect area{left, top, right, bottom};
    GameLib::MemImg_SetDrawArea(&area);
  }
  static void SetMode(std::int32_t mode, std::int32_t param) { GameLib::MemImg_SetBlendMode(mode, param); }
  // Add mode at full strength: drawing colour 1 on a black image adds 1 to
  // the blue channel per blend, so the map shows how often each pixel was hit.
  static void CountMode() { SetMode(GameLib::MEMIMG_BLEND_ADD, 255); }
};

// One character per pixel: '.' for 0, '1' to '9' for those raw values, '#'
// for any other.
inline std::vector<std::string> Map(const MEMIMG& image) {
  std::vector<std::string> rows;
  for (std::int32_t y = 0; y < image.height; ++y) {
    std::string row;
    for (std::int32_t x = 0; x < image.width; ++x) {
      const std::uint32_t v = testsupport::ReadSoftPixel(image, x, y);
      row += v == 0 ? '.' : (v <= 9 ? static_cast<char>('0' + v) : '#');
    }
    rows.push_back(row);
  }
  return rows;
}

// The offsets of one row about a centre; an offset listed twice counts twice.
struct RowOffsets {
  std::int32_t dy;
  std::vector<std::int32_t> dx;
};

inline std::vector<std::int32_t> Span(std::int32_t from, std::int32_t to) {
  std::vector<std::int32_t> v;
  for (std::int32_t x = from; x <= to; ++x) v.push_back(x);
  return v;
}

// Expected map of a width x height image: each listed offset from (cx, cy)
// adds one to its pixel; pixels outside the image are dropped.
inline std::vector<std::string> MapFromOffsets(std::int32_t width, std::int32_t height, std::int32_t cx,
                                               std::int32_t cy, const std::vector<RowOffsets>& rows) {
  std::vector<std::string> map(static_cast<std::size_t>(height), std::string(static_cast<std::size_t>(width), '.'));
  for (const RowOffsets& row : rows) {
    for (std::int32_t dx : row.dx) {
      const std::int32_t x = cx + dx, y = cy + row.dy;
      if (x < 0 || x >= width || y < 0 || y >= height) continue;
      char& c = map[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)];
      c = c == '.' ? '1' : static_cast<char>(c + 1);
    }
  }
  return map;
}

// The map with every pixel outside `area` cleared.
inline std::vector<std::string> CutTo(std::vector<std::string> map, const MemImgRect& area) {
  for (std::size_t y = 0; y < map.size(); ++y) {
    for (std::size_t x = 0; x < map[y].size(); ++x) {
      const auto ix = static_cast<std::int32_t>(x), iy = static_cast<std::int32_t>(y);
      if (ix < area.left || ix >= area.right || iy < area.top || iy >= area.bottom) map[y][x] = '.';
    }
  }
  return map;
}

// The largest count on a map ('.' counts 0).
inline int MaxCount(const std::vector<std::string>& map) {
  int most = 0;
  for (const std::string& row : map) {
    for (char c : row) most = std::max(most, c == '.' ? 0 : (c == '#' ? 99 : c - '0'));
  }
  return most;
}

// Row-mark allocators for the filled shapes' tests, with one record of what
// they were asked for: FailingRowMarks gives nothing, CountingRowMarks takes
// the block from the library allocator.
struct RowMarkCalls {
  int calls = 0;
  std::uint32_t size = 0;
  const char* file = nullptr;
  int line = 0;
};
inline RowMarkCalls g_rowMarkCalls;

inline void* FailingRowMarks(std::uint32_t, const char*, int) {
  ++g_rowMarkCalls.calls;
  return nullptr;
}
inline void* CountingRowMarks(std::uint32_t size, const char* file, int line) {
  g_rowMarkCalls = {g_rowMarkCalls.calls + 1, size, file, line};
  return GameLib::MemCalloc(size, file, line);
}

}  // namespace shapetest
