// The conversion copy's vector loops (16-bit sources widened to 32-bit
// pixels, R8G8B8 spread to four bytes) against the same copy with the vector
// loops off: every pair at widths 1 to 17 and 40, from odd source and
// destination columns, so that line tails and unaligned starts are crossed.
// The whole destination buffer must come out byte for byte the same.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "DxBaseImage.h"
#include "DxMemImgBltVector.h"

namespace {

using namespace GameLib;

class PixelConvertVector : public ::testing::Test {
 protected:
  void TearDown() override { MemImg_SetVectorLoops(true); }
};

using SetFormat = int (*)(ColorData*);

TEST_F(PixelConvertVector, VectorLoopsMatchScalarAtEveryWidthAndOffset) {
  const SetFormat sources[] = {ColorData_SetR5G6B5, ColorData_SetX1R5G5B5, ColorData_SetRGB24};
  const SetFormat dests[] = {ColorData_SetARGB8, ColorData_SetXRGB8, ColorData_SetABGR8};
  std::mt19937 rng(11);
  for (const SetFormat setSource : sources) {
    ColorData src{};
    setSource(&src);
    for (const SetFormat setDest : dests) {
      ColorData dest{};
      setDest(&dest);
      for (int width = 1; width <= 41; width += width < 17 ? 1 : 23) {
        const int srcX = static_cast<int>(rng() % 4);
        const int destX = static_cast<int>(rng() % 3);
        const int rows = 3;
        const int srcPitch = (srcX + width) * src.PixelBytes + 1;  // odd pitch: unaligned lines
        const int destPitch = (destX + width + 2) * 4;
        std::vector<std::uint8_t> in(static_cast<std::size_t>(srcPitch) * rows);
        for (auto& b : in) b = static_cast<std::uint8_t>(rng());
        const std::vector<std::uint8_t> start = [&] {
          std::vector<std::uint8_t> v(static_cast<std::size_t>(destPitch) * rows);
          for (auto& b : v) b = static_cast<std::uint8_t>(rng());
          return v;
        }();
        const standin::RECT rect{srcX, 0, srcX + width, rows};
        auto run = [&](bool vector) {
          std::vector<std::uint8_t> out = start;
          MemImg_SetVectorLoops(vector);
          EXPECT_EQ(ConvertPixelFormatBlt(out.data(), destPitch, &dest, in.data(), srcPitch, &src, nullptr, 0, nullptr,
                                          destX, 0, &rect, 0, 0, 0, 0, 0),
                    0);
          return out;
        };
        const std::vector<std::uint8_t> scalar = run(false);
        EXPECT_EQ(run(true), scalar) << "source bytes " << static_cast<int>(src.PixelBytes) << " dest red mask "
                                     << std::hex << dest.RedMask << std::dec << " width " << width << " from " << srcX;
      }
    }
  }
}

}  // namespace
