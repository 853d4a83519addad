// The unmirrored rotated blit's geometry against a model written from its
// set-up rules (float sine and cosine in 18-bit fixed point, the turned
// corners, the bounding box with its 2- and 4-pixel margins, the start at
// the first pixel's centre (a hair right and down in a turn along the
// axes), the steps rounded to
// whole units and the unsigned bounds test): random angles, scales, centres and draw areas over a source
// whose pixels name their column and row; and two draws worked by hand that
// pin the model and the code.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <vector>

#include "DxBaseFunc.h"
#include "RotateTestHelpers.h"
#include "Support/TestLcg.h"

namespace {

using namespace rottest;
using namespace GameLib;

std::int32_t Trunc(float v) {
  const double d = v;
  if (!(d >= -2147483648.0 && d < 2147483648.0)) return INT32_MIN;
  return static_cast<std::int32_t>(d);
}
std::uint32_t U(std::int32_t v) { return static_cast<std::uint32_t>(v); }
std::int32_t S(std::uint32_t v) { return static_cast<std::int32_t>(v); }

struct Box {
  std::int32_t left, top, right, bottom;
};

void Clip(Box& b, const Box& area) {
  if (b.right < b.left) b.right = b.left;
  if (b.bottom < b.top) b.bottom = b.top;
  auto clamp = [](std::int32_t v, std::int32_t lo, std::int32_t hi) { return v < lo ? lo : (v > hi ? hi : v); };
  b.top = clamp(b.top, area.top, area.bottom);
  b.bottom = clamp(b.bottom, area.top, area.bottom);
  b.left = clamp(b.left, area.left, area.right);
  b.right = clamp(b.right, area.left, area.right);
}

// The destination as the model draws it: pixel (i, j) of the source shows
// as `texel(i, j)`; pixels the walk leaves stay `background`.
std::vector<std::uint32_t> Model(std::int32_t w, std::int32_t h, std::int32_t W, std::int32_t H, std::int32_t x,
                                 std::int32_t y, float angle, float scaleX, float scaleY, const Box& area,
                                 std::uint32_t background) {
  std::vector<std::uint32_t> out(static_cast<std::size_t>(w * h), background);
  float sN, cN, s, c;
  SinCosFloat(-angle, &sN, &cN);
  SinCosFloat(angle, &s, &c);
  const std::int32_t sinN = Trunc(sN * 262144.0f), cosN = Trunc(cN * 262144.0f);
  const std::int32_t Si = Trunc(s * 262144.0f), Ci = Trunc(c * 262144.0f);
  const std::int32_t X = S(U(x) << 18), Y = S(U(y) << 18);
  const float hw = static_cast<float>(W) * scaleX * 0.5f;
  const float hh = static_cast<float>(H) * scaleY * 0.5f;
  const float fC = static_cast<float>(Ci), fS = static_cast<float>(Si);
  const std::int32_t kA = Trunc(fC * hw - fS * hh), kB = Trunc(fC * hh + fS * hw);
  const std::int32_t kC = Trunc(fC * hw + fS * hh), kD = Trunc(fC * hh - fS * hw);
  // TL, BL, BR, TR.
  const std::int32_t px[4] = {S(U(X) - U(kA)), S(U(X) - U(kC)), S(U(X) + U(kA)), S(U(X) + U(kC))};
  const std::int32_t py[4] = {S(U(Y) - U(kB)), S(U(Y) + U(kD)), S(U(Y) + U(kB)), S(U(Y) - U(kD))};
  std::int32_t minX = px[0], maxX = px[0], minY = py[0], maxY = py[0];
  int minAt = 0, maxAt = 0;
  for (int i = 1; i < 4; ++i) {
    if (px[i] < minX) minX = px[i];
    if (px[i] > maxX) maxX = px[i];
    if (py[i] < minY) minY = py[i], minAt = i;
    if (py[i] > maxY) maxY = py[i], maxAt = i;
  }
  const Box whole{minX / 262144 - 2, minY / 262144 - 2, maxX / 262144 + 4, maxY / 262144 + 4};
  Box b = whole;
  Clip(b, area);
  if (b.left == b.right || b.top == b.bottom || minAt == maxAt) return out;
  const std::int32_t rows = b.bottom - b.top, n = b.right - b.left;
  // The exact map from the centre, the image's middle on the centre pixel's
  // top-left corner, read at each pixel's centre; an odd side at 1:1 (its
  // middle texel on the centre's pixel) at each pixel's top-left corner.
  const bool oddWAtOne = W % 2 == 1 && scaleX == 1.0f, oddHAtOne = H % 2 == 1 && scaleY == 1.0f;
  const double one = 262144.0, cn = cosN, sn = sinN;
  // A turn along the axes reads a hair right and down: a 512th of a pixel,
  // or twice the walk's reach of (1 + rows + columns) / 2 units, in pixels;
  // any other turn reads at the point itself.
  const double reach = (1.0 + rows + n) / 2.0 + 1.0;
  const double hair = sinN == 0 || cosN == 0
                          ? std::max(1.0 / 512, 2.0 * reach * std::max(std::fabs(scaleX), std::fabs(scaleY)) / one)
                          : 0.0;
  const double xu = b.left - x + (oddWAtOne ? 0.0 : 0.5) + hair, yu = b.top - y + (oddWAtOne ? 0.0 : 0.5) + hair;
  const double xv = b.left - x + (oddHAtOne ? 0.0 : 0.5) + hair, yv = b.top - y + (oddHAtOne ? 0.0 : 0.5) + hair;
  const auto near = [](double v) { return static_cast<std::uint32_t>(static_cast<std::int64_t>(std::llround(v))); };
  const std::uint32_t uStart = near((xu * cn - yu * sn) / scaleX + W * one / 2);
  const std::uint32_t vStart = near((yv * cn + xv * sn) / scaleY + H * one / 2);
  // Steps rounded to whole units.
  const std::uint32_t du = near(cn / scaleX), dv = near(sn / scaleY);
  const std::uint32_t duRow = near(-sn / scaleX), dvRow = near(cn / scaleY);
  for (std::int32_t r = 0; r < rows; ++r) {
    for (std::int32_t k = 0; k < n; ++k) {
      const std::uint32_t u = uStart + U(r) * duRow + U(k) * du;
      const std::uint32_t v = vStart + U(r) * dvRow + U(k) * dv;
      if (u >= U(W) << 18 || v >= U(H) << 18) continue;
      out[static_cast<std::size_t>((b.top + r) * w + b.left + k)] = 0xFF000000u | (v >> 18) << 8 | (u >> 18);
    }
  }
  return out;
}

using Lcg = testsupport::TestLcg<>;

class RotateWalk : public RotateFixture {};

TEST_F(RotateWalk, RandomTurnsAndScalesShowTheSourcePixelsOfTheModel) {
  constexpr std::int32_t kW = 48, kH = 40;
  const Box areas[] = {{0, 0, kW, kH}, {6, 3, 37, 33}};
  Lcg rng{31};
  int shown = 0;
  for (int n = 0; n < 2000; ++n) {
    const std::int32_t sw = rng.In(1, 13), sh = rng.In(1, 11);
    std::vector<std::uint32_t> texels;
    for (std::int32_t j = 0; j < sh; ++j) {
      for (std::int32_t i = 0; i < sw; ++i) texels.push_back(0xFF000000u | static_cast<std::uint32_t>(j << 8 | i));
    }
    SoftImage source(sw, sh, SoftImageLayout{MEMIMG_FORMAT_XRGB8888, 0, 0, 0}, texels);
    const Box& a = areas[n % 2];
    SetArea(a.left, a.top, a.right, a.bottom);
    RotOpts o;
    // Quarter turns and angle 0 now and then, where the box and the steps
    // meet their exact cases.
    o.angle = n % 4 == 0 ? static_cast<float>(rng.In(-4, 4)) * 1.5707964f : rng.Real(-7.0f, 7.0f);
    o.scaleX = n % 3 == 0 ? 1.0f : rng.Real(0.3f, 3.0f);
    o.scaleY = n % 6 == 0 ? o.scaleX : rng.Real(0.3f, 3.0f);
    const std::int32_t x = rng.In(-10, kW + 10), y = rng.In(-10, kH + 10);
    SoftImage dest(kW, kH, SoftImageLayout{MEMIMG_FORMAT_XRGB8888, 0, 0, 0});
    DrawRot(dest.get(), source.get(), x, y, o);
    const std::vector<std::uint32_t> want = Model(kW, kH, sw, sh, x, y, o.angle, o.scaleX, o.scaleY, a, 0);
    for (std::int32_t j = 0; j < kH; ++j) {
      for (std::int32_t i = 0; i < kW; ++i) {
        const std::uint32_t got = testsupport::ReadSoftPixel(*dest, i, j);
        ASSERT_EQ(got, want[static_cast<std::size_t>(j * kW + i)])
            << sw << "x" << sh << " at (" << x << ", " << y << ") angle " << o.angle << " scales " << o.scaleX
            << ", " << o.scaleY << ": pixel " << i << ", " << j;
        if (got != 0) ++shown;
      }
    }
  }
  EXPECT_GT(shown, 50000);
}

// Two draws worked by hand from the set-up rules, where the truncations and
// the per-row steps decide which source row or column a destination pixel
// shows, so that a misreading shared by the model and the code would show.
// Source pixels name their column (low byte) and row (second byte).
TEST_F(RotateWalk, HandWorkedDrawsPinTheModelAndTheCode) {
  constexpr std::int32_t kW = 24, kH = 24;
  auto texel = [](std::uint32_t column, std::uint32_t row) { return 0xFF000000u | row << 8 | column; };
  struct Case {
    const char* what;
    std::int32_t sw, sh;
    float angle, scaleX, scaleY;
    // Destination columns showing each source column, and rows showing each
    // source row (angle 0); or rows showing each source column and columns
    // showing each source row (a quarter turn).
    std::vector<std::vector<std::int32_t>> byColumn, byRow;
    bool quarterTurn;
  };
  const Case cases[] = {
      // 3 x 2 at angle 0, scales 2 and 3, centre (10, 10): box 5..16 both
      // ways; the odd width at twice the size turns about its middle, 1.5
      // texels, so u runs from column 7's centre at 0.25 texel by 0.5 a
      // pixel; v = (row + 0.5 - 10) / 3 + 1 reads 1/6 at row 7 and 5/6 at
      // row 9: three rows for each source row.
      {"3 x 2, scales 2 and 3", 3, 2, 0.0f, 2.0f, 3.0f, {{7, 8}, {9, 10}, {11, 12}}, {{7, 8, 9}, {10, 11, 12}},
       false},
      // 4 x 3 at the float nearest a quarter turn, scales 2 and 1, centre
      // (12, 12): sinN = -2^18 and cosN = 0, box 8..16 by 6..19; u runs
      // from row 8's centre at 0.25 texel by 0.5 per row; the odd height at
      // 1:1 turns about its middle row, read at the pixels' corners, so v
      // falls from 1.5 texels at column 12 by 1 per column: column 13 reads
      // source row 0, column 11 row 2, and columns 8 to 10 fall outside.
      {"4 x 3, quarter turn, scales 2 and 1", 4, 3, 1.5707964f, 2.0f, 1.0f,
       {{8, 9}, {10, 11}, {12, 13}, {14, 15}}, {{13}, {12}, {11}}, true},
  };
  for (const Case& c : cases) {
    std::vector<std::uint32_t> texels;
    for (std::int32_t j = 0; j < c.sh; ++j) {
      for (std::int32_t i = 0; i < c.sw; ++i) texels.push_back(texel(i, j));
    }
    std::vector<std::uint32_t> want(kW * kH, 0);
    for (std::size_t column = 0; column < c.byColumn.size(); ++column) {
      for (std::size_t row = 0; row < c.byRow.size(); ++row) {
        for (std::int32_t a : c.byColumn[column]) {
          for (std::int32_t b : c.byRow[row]) {
            const std::int32_t x = c.quarterTurn ? b : a, y = c.quarterTurn ? a : b;
            want[static_cast<std::size_t>(y * kW + x)] = texel(column, row);
          }
        }
      }
    }
    const std::int32_t cx = c.quarterTurn ? 12 : 10, cy = cx;
    SetArea(0, 0, kW, kH);
    SoftImage source(c.sw, c.sh, SoftImageLayout{MEMIMG_FORMAT_XRGB8888, 0, 0, 0}, texels);
    SoftImage dest(kW, kH, SoftImageLayout{MEMIMG_FORMAT_XRGB8888, 0, 0, 0});
    RotOpts o;
    o.angle = c.angle;
    o.scaleX = c.scaleX;
    o.scaleY = c.scaleY;
    DrawRot(dest.get(), source.get(), cx, cy, o);
    EXPECT_TRUE(testsupport::SoftPixelsEqual(*dest, want)) << c.what;
    EXPECT_EQ(Model(kW, kH, c.sw, c.sh, cx, cy, c.angle, c.scaleX, c.scaleY, Box{0, 0, kW, kH}, 0), want)
        << c.what << " (model)";
  }
}

}  // namespace
