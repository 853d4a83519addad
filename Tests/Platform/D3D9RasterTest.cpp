// Drawing on the Direct3D 9 record device: the texture-stage evaluator
// worked by hand, and the pixels draws cover with Direct3D 9's pixel
// centres, shading, sampling, blending and the vertex paths.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "D3D9RecordFixture.h"
#include "Graphics/D3D9Raster.h"
#include "standin/d3d9record.h"
#include "standin/module.h"

namespace {

using namespace standin;
using d3d9raster::Colour;
using d3d9raster::Stage;

// ---- The stage evaluator ----------------------------------------------------------------

Stage MakeStage(DWORD colorOp, DWORD c1, DWORD c2, DWORD alphaOp, DWORD a1, DWORD a2, Colour texture = {1, 1, 1, 1},
                DWORD result = D3DTA_CURRENT) {
  // The stage's own fields start from the defaults of Stage; a case names only what it varies. The
  // texture colour is handed in already sampled, white unless given, and the result goes to the
  // current register unless a case asks for D3DTA_TEMP.
  Stage s;
  s.colorOp = colorOp;
  s.colorArg1 = c1;
  s.colorArg2 = c2;
  s.alphaOp = alphaOp;
  s.alphaArg1 = a1;
  s.alphaArg2 = a2;
  s.texture = texture;
  s.resultArg = result;
  return s;
}

// Short names keep the case table readable. NOT and A are modifiers, not sources: they are ORed
// onto a source, so D | NOT reads one minus the diffuse value and D | A reads the diffuse alpha in
// all three colour channels.
constexpr DWORD D = D3DTA_DIFFUSE, C = D3DTA_CURRENT, T = D3DTA_TEXTURE, F = D3DTA_TFACTOR, S = D3DTA_SPECULAR,
                TMP = D3DTA_TEMP, NOT = D3DTA_COMPLEMENT, A = D3DTA_ALPHAREPLICATE;

// One row of the table: the stages run in vector order over the same diffuse, specular and factor
// inputs, and expected is the colour left after the last stage that runs.
struct StageCase {
  const char* name;
  std::vector<Stage> stages;
  Colour diffuse;
  Colour specular;
  Colour factor;
  Colour expected;
};

// Feeds hand-built stages straight to the evaluator, with no device, so a failure here points at
// the stage arithmetic and not at sampling or coverage.
TEST(D3D9StageTest, OperationsGiveTheValuesWorkedByHand) {
  const Colour none{0, 0, 0, 0};
  const Colour white{1, 1, 1, 1};
  // Two rows traced. In "times four then premultiplied", red is 0.25 * 4 * 1 = 1 after the first
  // stage and 1 * 0.5 = 0.5 after the second. In "temporary register", the first stage writes only
  // the temporary, so current is still the diffuse 0.5; specular times current gives (0.25, 0.5,
  // 0), and adding the temporary's (0.25, 0, 0) gives (0.5, 0.5, 0).
  const StageCase cases[] = {
      {"texture times diffuse, texture alpha",
       {MakeStage(D3DTOP_MODULATE, T, C, D3DTOP_SELECTARG1, T, C, {0.5f, 1, 0.25f, 0.5f})},
       {0.5f, 0.5f, 1, 1},
       none,
       white,
       {0.25f, 0.5f, 0.25f, 0.5f}},
      {"plain diffuse",
       {MakeStage(D3DTOP_SELECTARG2, T, D, D3DTOP_SELECTARG2, T, D)},
       {0.2f, 0.4f, 0.6f, 0.8f},
       none,
       white,
       {0.2f, 0.4f, 0.6f, 0.8f}},
      {"toward the factor as alpha falls",
       {MakeStage(D3DTOP_BLENDDIFFUSEALPHA, D, F, D3DTOP_SELECTARG2, T, D)},
       {1, 0, 0, 0.25f},
       none,
       {1, 1, 1, 1},
       {1, 0.75f, 0.75f, 0.25f}},
      {"inverted diffuse",
       {MakeStage(D3DTOP_SELECTARG1, D | NOT, C, D3DTOP_SELECTARG2, T, D)},
       {0.25f, 0.5f, 1, 1},
       none,
       white,
       {0.75f, 0.5f, 0, 1}},
      {"colour times four saturates",
       {MakeStage(D3DTOP_MODULATE4X, D, T, D3DTOP_SELECTARG2, T, D)},
       {0.5f, 0.125f, 0.25f, 1},
       none,
       white,
       {1, 0.5f, 1, 1}},
      {"premultiplied",
       {MakeStage(D3DTOP_MODULATE, D, D | A, D3DTOP_SELECTARG2, T, D)},
       {0.5f, 1, 0.2f, 0.5f},
       none,
       white,
       {0.25f, 0.5f, 0.1f, 0.5f}},
      {"inverted and premultiplied",
       {MakeStage(D3DTOP_MODULATE, D | NOT, D | A, D3DTOP_SELECTARG2, T, D)},
       {0.5f, 1, 0.2f, 0.5f},
       none,
       white,
       {0.25f, 0, 0.4f, 0.5f}},
      {"times four then premultiplied",
       {MakeStage(D3DTOP_MODULATE4X, D, T, D3DTOP_SELECTARG2, T, D),
        MakeStage(D3DTOP_MODULATE, C, D | A, D3DTOP_SELECTARG1, C, D)},
       {0.25f, 0.125f, 0, 0.5f},
       none,
       white,
       {0.5f, 0.25f, 0, 0.5f}},
      {"one minus the mask alpha",
       {MakeStage(D3DTOP_SELECTARG1, C, T, D3DTOP_SUBTRACT, F, T, {0, 0, 0, 0.25f})},
       {0.5f, 0.5f, 0.5f, 1},
       none,
       white,
       {0.5f, 0.5f, 0.5f, 0.75f}},
      {"subtraction stops at zero, addition at one",
       {MakeStage(D3DTOP_ADD, D, T, D3DTOP_SUBTRACT, D, T, {0.5f, 0.5f, 0.5f, 0.5f})},
       {0.75f, 0.25f, 0, 0.25f},
       none,
       white,
       {1, 0.75f, 0.5f, 0}},
      {"doubled",
       {MakeStage(D3DTOP_MODULATE2X, D, T, D3DTOP_MODULATE2X, D, T, {0.5f, 1, 0.25f, 1})},
       {0.5f, 0.75f, 1, 0.25f},
       none,
       white,
       {0.5f, 1, 0.5f, 0.5f}},
      {"texture alpha weighs texture against current",
       {MakeStage(D3DTOP_BLENDTEXTUREALPHA, T, C, D3DTOP_SELECTARG1, C, T, {1, 0, 0, 0.25f})},
       {0, 0, 1, 1},
       none,
       white,
       {0.25f, 0, 0.75f, 1}},
      {"factor alpha weighs",
       {MakeStage(D3DTOP_BLENDFACTORALPHA, T, C, D3DTOP_BLENDFACTORALPHA, T, C, {1, 1, 0, 1})},
       {0, 0, 1, 0},
       none,
       {0, 0, 0, 0.5f},
       {0.5f, 0.5f, 0.5f, 0.5f}},
      {"current alpha is read before the stage",
       {MakeStage(D3DTOP_BLENDCURRENTALPHA, T, C, D3DTOP_SELECTARG1, T, C, {1, 1, 1, 0})},
       {0, 0, 0, 0.75f},
       none,
       white,
       {0.75f, 0.75f, 0.75f, 0}},
      {"temporary register",
       {MakeStage(D3DTOP_SELECTARG1, T, C, D3DTOP_SELECTARG1, T, C, {0.25f, 0, 0, 1}, TMP),
        MakeStage(D3DTOP_MODULATE, S, C, D3DTOP_SELECTARG1, C, C),
        MakeStage(D3DTOP_ADD, TMP, C, D3DTOP_SELECTARG1, C, C)},
       {0.5f, 0.5f, 0.5f, 0.5f},
       {0.5f, 1, 0, 0},
       white,
       {0.5f, 0.5f, 0, 0.5f}},
      {"a disabled first stage passes the diffuse colour",
       {MakeStage(D3DTOP_DISABLE, T, C, D3DTOP_SELECTARG1, T, C)},
       {0.1f, 0.2f, 0.3f, 0.4f},
       none,
       white,
       {0.1f, 0.2f, 0.3f, 0.4f}},
      {"a disabled alpha operation keeps the current alpha",
       {MakeStage(D3DTOP_SELECTARG1, T, C, D3DTOP_DISABLE, T, C, {0, 1, 0, 0})},
       {1, 1, 1, 0.6f},
       none,
       white,
       {0, 1, 0, 0.6f}},
      {"the stage after a disabled one never runs",
       {MakeStage(D3DTOP_SELECTARG2, T, D, D3DTOP_SELECTARG2, T, D),
        MakeStage(D3DTOP_DISABLE, T, C, D3DTOP_DISABLE, T, C),
        MakeStage(D3DTOP_SELECTARG1, F, C, D3DTOP_SELECTARG1, F, C)},
       {0.3f, 0.3f, 0.3f, 0.3f},
       none,
       white,
       {0.3f, 0.3f, 0.3f, 0.3f}},
  };
  // The row on current alpha guards an order: its stage blends the colour by current alpha 0.75
  // while its alpha operation replaces that alpha with 0. Writing alpha before the colour is
  // worked out would turn the expected 0.75 into 0.
  for (const StageCase& c : cases) {
    const Colour got =
        d3d9raster::EvaluateStages(c.stages.data(), static_cast<int>(c.stages.size()), c.diffuse, c.specular, c.factor);
    // The tolerance is there because inputs such as 0.2 and 0.1 have no exact float; it is far
    // below one step of an 8-bit channel, about 0.0039.
    EXPECT_NEAR(got.r, c.expected.r, 1e-5) << c.name;
    EXPECT_NEAR(got.g, c.expected.g, 1e-5) << c.name;
    EXPECT_NEAR(got.b, c.expected.b, 1e-5) << c.name;
    EXPECT_NEAR(got.a, c.expected.a, 1e-5) << c.name;
  }
}

// ---- Channel rounding -------------------------------------------------------------------

// The rasteriser rounds every channel it writes and floors every texel
// position inline, in place of lroundf and floorf: it must give what they
// give for every float it meets, at the halves (rounded up) and the floats
// either side of them above all.
TEST(D3D9ChannelTest, InlineRoundingAndFlooringMatchTheLibrary) {
  using d3d9raster::FloorToInt;
  using d3d9raster::ToByte;
  // 0.5 scales to 127.5, exactly a half, and must go up. The values after it check that
  // out-of-range input is clamped to 0 or 255 before it becomes a byte.
  EXPECT_EQ(ToByte(0.5f), 128u);  // 127.5
  EXPECT_EQ(ToByte(1.0f), 255u);
  EXPECT_EQ(ToByte(2.0f), 255u);
  EXPECT_EQ(ToByte(-0.0f), 0u);
  EXPECT_EQ(ToByte(-1.0f), 0u);
  // A NaN has to end as 0. It is checked by itself because the sweeps below compare with lroundf,
  // whose result for a NaN is unspecified.
  EXPECT_EQ(ToByte(std::nanf("")), 0u);
  // A plain cast to int truncates toward zero and would give 0 here; flooring must go down to -1,
  // while the whole number -3 on the next line must stay where it is.
  EXPECT_EQ(FloorToInt(-0.5f), -1);
  EXPECT_EQ(FloorToInt(-3.0f), -3);
  EXPECT_EQ(FloorToInt(2.9999998f), 2);
  // The reference result: clamp to 0..1, scale by 255, then lroundf. It rounds halves away from
  // zero, which after the clamp is the same as rounding them up.
  auto library = [](float v) {
    const float scaled = (v < 0 ? 0.0f : (v > 1 ? 1.0f : v)) * 255.0f;
    return static_cast<std::uint32_t>(std::lroundf(scaled));
  };
  // Mismatches from all the sweeps below are summed here and checked once at the end, as an
  // expectation per value would mean millions of them.
  int wrong = 0;
  // Copying the bytes turns a bit pattern into the float it encodes without breaking the aliasing
  // rules.
  auto bitsToFloat = [](std::uint32_t bits) {
    float v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
  };
  // The 512 floats either side of each channel value that scales to a
  // half, the tiny ones, and every float of [0.5, 1).
  for (int k = 0; k < 255; ++k) {
    // For k = 127 this is 127.5 / 255 = 0.5, the border between bytes 127 and 128. The division is
    // itself rounded, so the true border may lie a few floats away, which is why the neighbours
    // are swept too.
    const float half = (static_cast<float>(k) + 0.5f) / 255.0f;
    std::uint32_t bits;
    std::memcpy(&bits, &half, sizeof bits);
    // Neighbouring positive floats have neighbouring bit patterns, so stepping the integer visits
    // every float in order. The smallest centre is 0.5 / 255, whose pattern is far above 512, so
    // the subtraction cannot wrap.
    for (std::uint32_t b = bits - 512; b <= bits + 512; ++b) wrong += ToByte(bitsToFloat(b)) != library(bitsToFloat(b));
  }
  // These patterns are zero and subnormal floats, which must all round to 0. Taking every seventh
  // keeps it to about 150,000 values.
  for (std::uint32_t b = 0; b < 0x00100000u; b += 7) wrong += ToByte(bitsToFloat(b)) != library(bitsToFloat(b));
  // These patterns run from 0.5 up to the last float below 1, 2^23 of them. Here the floats lie
  // closest together relative to the scaled value, so a shortcut that adds a half and truncates is
  // most likely to slip.
  for (std::uint32_t b = 0x3F000000u; b < 0x3F800000u; ++b) wrong += ToByte(bitsToFloat(b)) != library(bitsToFloat(b));
  // Flooring: through the binades from 2^-79 to 2^30 of either sign, the
  // 64 floats either side of every sixteenth of the binade (the halves
  // and whole numbers among them).
  for (const std::uint32_t sign : {0u, 0x80000000u})
    for (std::uint32_t exponent = 0x30u; exponent < 0x9Du; ++exponent)
      for (std::uint32_t high = 0; high < 16; ++high)
        for (std::uint32_t low = 0; low < 128; ++low) {
          // The exponent picks the binade, high a sixteenth of it, and low - 64 an offset of -64
          // to 63 patterns. With exponent 0x7F, high 8 and low 64 the value is exactly 1.5, or
          // -1.5 with the sign bit, whose floor is -2. At high 0 a negative offset falls into the
          // binade below, which is just as valid. All values stay under 2^30, so the cast to int
          // cannot overflow.
          const float v = bitsToFloat(sign | ((exponent << 23) + (high << 19) + low - 64));
          wrong += FloorToInt(v) != static_cast<int>(std::floor(v));
        }
  EXPECT_EQ(wrong, 0);
}

// Channels turn into bytes and back exactly: the device copies pixels
// through colours at every present and stretch.
TEST(D3D9ChannelTest, BytesSurviveTheTripThroughChannels) {
  // The multiplication puts the same byte in all four channels, for instance 0x7F becomes
  // 0x7F7F7F7F, so one pass checks red, green, blue and alpha alike.
  for (std::uint32_t byte = 0; byte < 256; ++byte) {
    const std::uint32_t argb = byte * 0x01010101u;
    const Colour c = d3d9raster::FromArgb(argb);
    // Exact equality is meant: the channel must be the float nearest to byte / 255, with no
    // tolerance, as an error here would add up over repeated copies.
    EXPECT_EQ(c.r, static_cast<float>(byte) / 255.0f);
    EXPECT_EQ(d3d9raster::ToArgb(c), argb);
  }
  // One bad value per channel: the NaN red and the negative green become 0, blue 2 is clamped to
  // 0xFF, and alpha 0.5 rounds up to 0x80.
  EXPECT_EQ(d3d9raster::ToArgb(Colour{std::nanf(""), -1, 2, 0.5f}), 0x800000FFu);
}

// ---- Drawing through the device ----------------------------------------------------------

struct V {
  // Field order and size must match kFvf, as the draws hand over raw bytes with sizeof(V) as the
  // stride: four floats for the transformed position, then the packed diffuse colour, 20 bytes in
  // all.
  float x, y, z, rhw;
  DWORD colour;
};
// V with one set of two texture coordinates after the colour, the layout that adding D3DFVF_TEX1
// to kFvf describes. A test drawing with it must set that format first, as the fixture leaves kFvf
// bound.
struct VT {
  float x, y, z, rhw;
  DWORD colour;
  float u, v;
};

constexpr DWORD kFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE;
// The clear colour, which also stands for "not drawn": Covered() counts whatever differs from it,
// so a draw of opaque black would go unnoticed.
constexpr std::uint32_t kBlack = 0xFF000000u;

// Gives each test a fresh device with a 64 x 48 back buffer cleared to black, an open scene and
// vertex colours passed straight through. Tests draw, then read the back buffer through Pixel() or
// Covered(), or look at the global draw record. States changed by a test last until its end, so a
// test with several cases must reset what it needs itself.
class D3D9DrawTest : public ::testing::Test {
 protected:
  static constexpr UINT kWidth = 64;
  static constexpr UINT kHeight = 48;

  void SetUp() override {
    // A fatal failure inside the helper only returns from the helper. The wrapper makes SetUp stop
    // as well, before it uses pointers that were not filled in.
    ASSERT_NO_FATAL_FAILURE(d3d9test::MakeRecordDevice(kWidth, kHeight, false, &d3d_, &device_, &back_));
    ASSERT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET, kBlack, 1.0f, 0), D3D_OK);
    ASSERT_EQ(device_->BeginScene(), D3D_OK);
    // The untextured program: colour and alpha from the vertices.
    device_->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
    // Both operations select their second argument, so the diffuse argument is what reaches the
    // pixel and no texture need be bound. The textured test relies on this argument staying
    // diffuse when it changes the operation to a product.
    device_->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    device_->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG2);
    device_->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
    device_->SetFVF(kFvf);
  }
  void TearDown() override {
    // References go in the reverse of the order they were obtained, surface, device, then the
    // Direct3D object, before the record implementation and the module registry are reset for the
    // next test.
    back_->Release();
    device_->Release();
    d3d_->Release();
    d3d9record::Unregister();
    ResetModuleRegistry();
  }

  std::vector<std::uint32_t> Pixels() { return d3d9record::ReadPixels(back_); }
  // Each call reads the whole back buffer again, which is fine for a few pixels; loops take
  // Pixels() once instead. Rows follow each other without padding, so (10, 21) is entry 21 * 64 +
  // 10 = 1354. The coordinates are not checked.
  std::uint32_t Pixel(int x, int y) { return Pixels()[static_cast<std::size_t>(y) * kWidth + x]; }

  // The box of pixels that are not black, as {left, top, right, bottom}
  // (exclusive), and how many there are.
  struct Cover {
    // The start values lie outside the target on the wrong sides, so the first pixel found
    // replaces all four. With nothing drawn they stay as they are and only count, 0, means
    // anything.
    int left = 1 << 20, top = 1 << 20, right = -1, bottom = -1, count = 0;
  };
  // Finds the bounding box and the count in one pass. The box alone would not show holes; callers
  // compare the count with the box's area for that.
  Cover Covered() {
    Cover c;
    const std::vector<std::uint32_t> px = Pixels();
    for (int y = 0; y < static_cast<int>(kHeight); ++y) {
      for (int x = 0; x < static_cast<int>(kWidth); ++x) {
        if (px[static_cast<std::size_t>(y) * kWidth + x] == kBlack) continue;
        c.left = std::min(c.left, x);
        c.top = std::min(c.top, y);
        // One past the pixel keeps the right and bottom edges exclusive, so right - left is the
        // width.
        c.right = std::max(c.right, x + 1);
        c.bottom = std::max(c.bottom, y + 1);
        ++c.count;
      }
    }
    return c;
  }

  // A quad as a two-triangle strip, top left, top right, bottom left,
  // bottom right.
  HRESULT Quad(float x0, float y0, float x1, float y1, DWORD tl, DWORD tr, DWORD bl, DWORD br) {
    // With y growing downward this order makes the first triangle clockwise, and the strip rule
    // flips the second to match, so the quad survives the default culling. An rhw of 1 leaves the
    // interpolation without perspective.
    const V v[4] = {{x0, y0, 0, 1, tl}, {x1, y0, 0, 1, tr}, {x0, y1, 0, 1, bl}, {x1, y1, 0, 1, br}};
    return device_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(V));
  }
  HRESULT Quad(float x0, float y0, float x1, float y1, DWORD colour) {
    return Quad(x0, y0, x1, y1, colour, colour, colour, colour);
  }

  // Filled in by SetUp and owned by the fixture, which releases them in TearDown; tests use them
  // without taking references.
  IDirect3D9* d3d_ = nullptr;
  IDirect3DDevice9* device_ = nullptr;
  IDirect3DSurface9* back_ = nullptr;
};

// Whole-number positions are pixel centres: the library's 2-D drawing moves
// its rectangles by -0.5 so that a box from (10, 20) of 10 x 10 covers
// exactly columns 10-19 and rows 20-29; a half-pixel move the other way
// covers the next ones. Corners move to a grid of 1/16 pixel first (where
// Direct3D 11 takes 1/256): a left side at 10.03 goes to 10 and keeps the
// centre at 10, one at 10.04 goes to 10.0625 and leaves it.
TEST_F(D3D9DrawTest, ARectangleCoversThePixelsWhoseCentresItHolds) {
  // The corners as drawn and the box expected, with right and bottom exclusive as in Cover.
  struct Case {
    float x0, y0, x1, y1;
    int left, top, right, bottom;
  };
  // The second row shows the edge rule: sides at exactly 10 and 20 hold the centre at 10 but not
  // the one at 20. The fourth is only 0.2 wide and still lights one pixel, as the centre (10, 20)
  // lies inside it.
  const Case cases[] = {
      {9.5f, 19.5f, 19.5f, 29.5f, 10, 20, 20, 30},
      {10.0f, 20.0f, 20.0f, 30.0f, 10, 20, 20, 30},
      {10.5f, 20.5f, 20.5f, 30.5f, 11, 21, 21, 31},
      {9.9f, 19.9f, 10.1f, 20.1f, 10, 20, 11, 21},
      {10.03f, 20.0f, 20.0f, 30.0f, 10, 20, 20, 30},
      {10.04f, 20.0f, 20.0f, 30.0f, 11, 20, 20, 30},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET, kBlack, 1.0f, 0), D3D_OK);
    // Empties the list of recorded draws, apart from the pixels cleared above, so that the quad
    // below is draw 0 in every pass.
    d3d9record::Clear();
    ASSERT_EQ(Quad(c.x0, c.y0, c.x1, c.y1, 0xFFFFFFFF), D3D_OK);
    const Cover got = Covered();
    const int area = (c.right - c.left) * (c.bottom - c.top);
    EXPECT_EQ(got.left, c.left) << c.x0;
    EXPECT_EQ(got.top, c.top) << c.x0;
    EXPECT_EQ(got.right, c.right) << c.x0;
    EXPECT_EQ(got.bottom, c.bottom) << c.x0;
    EXPECT_EQ(got.count, area) << c.x0;
    // The shared diagonal is drawn once.
    ASSERT_EQ(d3d9record::GetRecord().draws.size(), 1u);
    // This counts writes, not lit pixels. If both triangles drew the centres on their common
    // diagonal, the picture would look the same but the number would exceed the area.
    EXPECT_EQ(d3d9record::GetRecord().draws[0].pixelsWritten, static_cast<std::uint64_t>(area)) << c.x0;
  }
}

// Input that cannot be placed on the target is dropped without an error: the draws still return
// D3D_OK, as a caller cannot be expected to screen its coordinates.
TEST_F(D3D9DrawTest, LinesAndPointsOffTheScaleAndPrimitivesThatAreNotNumbersAreDropped) {
  // Without this, culling could be what hides the triangle, and the test would pass for the wrong
  // reason.
  device_->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  const DWORD w = 0xFFFFFFFF;
  // The line uses the first two of these vertices and the point only the first, so both meet the x
  // of 1e30. No triangle is drawn from them here, as a triangle this large is not dropped.
  const V far[3] = {{1e30f, 10, 0, 1, w}, {20, 10, 0, 1, w}, {10, -1e30f, 0, 1, w}};
  const V nan[3] = {{std::nanf(""), 10, 0, 1, w}, {20, 10, 0, 1, w}, {10, 20, 0, 1, w}};
  EXPECT_EQ(device_->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, nan, sizeof(V)), D3D_OK);
  EXPECT_EQ(device_->DrawPrimitiveUP(D3DPT_LINELIST, 1, far, sizeof(V)), D3D_OK);
  EXPECT_EQ(device_->DrawPrimitiveUP(D3DPT_POINTLIST, 1, far, sizeof(V)), D3D_OK);
  EXPECT_EQ(Covered().count, 0);
}

// A triangle whose corners lie millions of pixels off, or far beyond any
// snapped range, covers what reaches the target: pixel centres sit on
// whole positions, and a centre on a bottom or right edge is left out.
TEST_F(D3D9DrawTest, TrianglesReachingFarPastTheTargetCoverWhatReachesIt) {
  // The cases wind both ways: the first slanted one runs counter-clockwise on screen and would
  // vanish under the default culling.
  device_->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  const DWORD w = 0xFFFFFFFF;
  struct Case {
    const char* name;
    V corners[3];
    // Says for each pixel whether it must be lit. The lambdas capture nothing, so they convert to
    // this plain function pointer.
    bool (*covers)(int x, int y);
  };
  // The two slanted cases share an edge and split the target between them without gap or overlap:
  // pixel (10, 5) lies on the line and belongs to the first alone. In the last case the long edges
  // pass near y = -10 and y = 200 over the target's 64 columns, well clear of its 48 rows, so
  // everything is lit.
  const Case cases[] = {
      // Edges y = 10 (its bottom) and x = 20 (its left) cross the target.
      {"corners off the scale",
       {{1e30f, 10, 0, 1, w}, {20, 10, 0, 1, w}, {10, -1e30f, 0, 1, w}},
       [](int x, int y) { return x >= 20 && y < 10; }},
      // Right of the line y = x / 2 through the origin, its left edge, so
      // the centres on it (x = 2y) are its own.
      {"a slanted edge between corners 32 million pixels off",
       {{-32e6f, -16e6f, 0, 1, w}, {32e6f, 16e6f, 0, 1, w}, {32e6f, -32e6f, 0, 1, w}},
       [](int x, int y) { return 2 * y <= x; }},
      // Left of the same line, which is now its right edge.
      {"the other side of that edge",
       {{-32e6f, -16e6f, 0, 1, w}, {32e6f, 16e6f, 0, 1, w}, {-32e6f, 32e6f, 0, 1, w}},
       [](int x, int y) { return 2 * y > x; }},
      {"a corner at x 5,000,000 and the others off the left",
       {{-10, -10, 0, 1, w}, {5e6f, 40, 0, 1, w}, {-10, 200, 0, 1, w}},
       [](int, int) { return true; }},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET, kBlack, 1.0f, 0), D3D_OK);
    ASSERT_EQ(device_->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, c.corners, sizeof(V)), D3D_OK);
    const std::vector<std::uint32_t> px = Pixels();
    int wrong = 0;
    // A pixel counts as wrong both when it is lit and should not be and when it is missing, so one
    // number covers spill and gaps.
    for (int y = 0; y < static_cast<int>(kHeight); ++y)
      for (int x = 0; x < static_cast<int>(kWidth); ++x)
        wrong += (px[static_cast<std::size_t>(y) * kWidth + x] != kBlack) != c.covers(x, y) ? 1 : 0;
    EXPECT_EQ(wrong, 0) << c.name;
  }
}

TEST_F(D3D9DrawTest, CullingDropsTrianglesOfTheCulledWinding) {
  // Clockwise as seen on screen, where y points down. The counter-clockwise one has the same
  // corners with the last two swapped, so both cover the same area.
  const V clockwise[3] = {{10, 10, 0, 1, 0xFFFFFFFF}, {20, 10, 0, 1, 0xFFFFFFFF}, {10, 20, 0, 1, 0xFFFFFFFF}};
  const V counter[3] = {clockwise[0], clockwise[2], clockwise[1]};
  ASSERT_EQ(device_->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, counter, sizeof(V)), D3D_OK);
  EXPECT_EQ(Covered().count, 0) << "counter-clockwise triangles are culled by default";
  ASSERT_EQ(device_->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, clockwise, sizeof(V)), D3D_OK);
  const int drawn = Covered().count;
  EXPECT_GT(drawn, 0);
  // Without this clear the pixels of the clockwise triangle would satisfy the last count by
  // themselves.
  device_->Clear(0, nullptr, D3DCLEAR_TARGET, kBlack, 1.0f, 0);
  device_->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  ASSERT_EQ(device_->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, counter, sizeof(V)), D3D_OK);
  // Equal counts show that winding decides only whether a triangle is drawn, not which pixels it
  // covers.
  EXPECT_EQ(Covered().count, drawn);
}

// Flat shading takes each triangle's first vertex; the strip's second
// triangle starts at the top-right vertex. Gouraud shading blends across.
TEST_F(D3D9DrawTest, FlatAndGouraudShading) {
  const DWORD red = 0xFFFF0000, blue = 0xFF0000FF;
  device_->SetRenderState(D3DRS_SHADEMODE, D3DSHADE_FLAT);
  // The left corners are red and the right ones blue. The first triangle starts at the top left
  // and is red all over; the second starts at the top right and is blue. The two pixels checked
  // lie on either side of the diagonal.
  ASSERT_EQ(Quad(9.5f, 19.5f, 19.5f, 29.5f, red, blue, red, blue), D3D_OK);
  EXPECT_EQ(Pixel(10, 21), red);
  EXPECT_EQ(Pixel(19, 28), blue);

  device_->SetRenderState(D3DRS_SHADEMODE, D3DSHADE_GOURAUD);
  ASSERT_EQ(Quad(9.5f, 19.5f, 19.5f, 29.5f, red, blue, red, blue), D3D_OK);
  // Column 10 lies 0.05 of the way across, column 19 0.95.
  const std::uint32_t left = Pixel(10, 25), right = Pixel(19, 25);
  // Red at column 10 is 0.95 * 255 = 242.25 and blue 0.05 * 255 = 12.75; column 19 mirrors them.
  // The tolerance of one step leaves room for interpolation error.
  EXPECT_NEAR(static_cast<int>((left >> 16) & 0xFF), 242, 1);
  EXPECT_NEAR(static_cast<int>(left & 0xFF), 13, 1);
  EXPECT_NEAR(static_cast<int>((right >> 16) & 0xFF), 13, 1);
  EXPECT_NEAR(static_cast<int>(right & 0xFF), 242, 1);
}

TEST_F(D3D9DrawTest, PointsAndLinesLightTheirNearestCentres) {
  const DWORD w = 0xFFFFFFFF;
  // The second point is off the centres on purpose: 5.4 goes down to column 5 and 6.6 up to row 7.
  const V points[2] = {{3, 4, 0, 1, w}, {5.4f, 6.6f, 0, 1, w}};
  ASSERT_EQ(device_->DrawPrimitiveUP(D3DPT_POINTLIST, 2, points, sizeof(V)), D3D_OK);
  EXPECT_EQ(Covered().count, 2);
  EXPECT_EQ(Pixel(3, 4), w);
  EXPECT_EQ(Pixel(5, 7), w);

  struct LineCase {
    V from, to;
    int count;
    int lastX, lastY;  // the last pixel lit; the end point itself is left out
  };
  // The first row runs from x = 2 to 8 and lights columns 2 to 7, six pixels. The last runs
  // leftward from 20 to 14 and lights 20 down to 15, so it is the end point that is left out in
  // either direction, not the right-hand one.
  const LineCase cases[] = {
      {{2, 10, 0, 1, w}, {8, 10, 0, 1, w}, 6, 7, 10},
      {{30, 2, 0, 1, w}, {30, 6, 0, 1, w}, 4, 30, 5},
      {{40, 0, 0, 1, w}, {44, 4, 0, 1, w}, 4, 43, 3},
      {{20, 40, 0, 1, w}, {14, 40, 0, 1, w}, 6, 15, 40},
  };
  for (const LineCase& c : cases) {
    device_->Clear(0, nullptr, D3DCLEAR_TARGET, kBlack, 1.0f, 0);
    const V line[2] = {c.from, c.to};
    ASSERT_EQ(device_->DrawPrimitiveUP(D3DPT_LINELIST, 1, line, sizeof(V)), D3D_OK);
    EXPECT_EQ(Covered().count, c.count) << c.from.x << "," << c.from.y;
    EXPECT_EQ(Pixel(c.lastX, c.lastY), w) << c.from.x << "," << c.from.y;
    // The start pixel is lit. Together with the count and the last pixel this pins down both ends
    // of the line.
    EXPECT_EQ(Pixel(static_cast<int>(c.from.x), static_cast<int>(c.from.y)), w);
  }
}

TEST_F(D3D9DrawTest, TexturedStagesSampleLevelZeroWithTheSamplerStates) {
  // 2 x 2 texels: black, white / red, green.
  IDirect3DTexture9* texture = nullptr;
  ASSERT_EQ(device_->CreateTexture(2, 2, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
  D3DLOCKED_RECT locked{};
  ASSERT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
  const std::uint32_t texels[4] = {0xFF000000, 0xFFFFFFFF, 0xFFFF0000, 0xFF00FF00};
  // The rows are copied one by one, two texels of four bytes each, because the pitch of a locked
  // texture may be wider than its row.
  std::memcpy(locked.pBits, texels, 8);
  std::memcpy(static_cast<std::uint8_t*>(locked.pBits) + locked.Pitch, texels + 2, 8);
  texture->UnlockRect(0);
  device_->SetTexture(0, texture);
  // The second argument is still the diffuse colour from SetUp. The vertices are white, so the
  // product is the texel itself.
  device_->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
  device_->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  device_->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
  device_->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
  device_->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1);
  const DWORD w = 0xFFFFFFFF;
  // The quad spans 4 x 4 pixels and is moved by -0.5, so column x samples at u = (x - 9.5) / 4.
  // Column 11 gives 0.375, in the left texel, and column 12 gives 0.625, in the right one.
  const VT quad[4] = {{9.5f, 19.5f, 0, 1, w, 0, 0},
                      {13.5f, 19.5f, 0, 1, w, 1, 0},
                      {9.5f, 23.5f, 0, 1, w, 0, 1},
                      {13.5f, 23.5f, 0, 1, w, 1, 1}};
  ASSERT_EQ(device_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(VT)), D3D_OK);
  // Point sampling: each texel covers two by two pixels.
  EXPECT_EQ(Pixel(11, 20), 0xFF000000u);
  EXPECT_EQ(Pixel(12, 21), 0xFFFFFFFFu);
  EXPECT_EQ(Pixel(10, 22), 0xFFFF0000u);
  EXPECT_EQ(Pixel(13, 23), 0xFF00FF00u);

  // Linear with clamping: pixel (11, 20) samples at u 0.375, v 0.125,
  // a quarter of the way from the black texel to the white one.
  device_->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
  // Clamping matters to the value below: v 0.125 lies above the centre of the top row, and a
  // wrapping address would blend in the bottom row, red and green.
  device_->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
  device_->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
  ASSERT_EQ(device_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(VT)), D3D_OK);
  // A quarter of the way from 0 to 255 is 63.75, which rounds to 64, or 0x40.
  EXPECT_EQ(Pixel(11, 20), 0xFF404040u);

  // Coordinates that are not numbers, or far off, still sample a texel.
  VT odd[4];
  std::copy(std::begin(quad), std::end(quad), odd);
  odd[0].u = std::nanf("");
  odd[3].v = 1e30f;
  // Only the result is checked, as which texel such coordinates hit is not laid down; the draw
  // must go through without reading outside the texture.
  EXPECT_EQ(device_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, odd, sizeof(VT)), D3D_OK);
  device_->SetTexture(0, nullptr);
  texture->Release();
}

TEST_F(D3D9DrawTest, BlendingAndTheAlphaTest) {
  struct Case {
    const char* name;
    DWORD target;
    DWORD source;
    DWORD srcBlend, destBlend, op;
    std::uint32_t expected;
  };
  // In the first row the source alpha is 128/255, so red becomes 128 (0x80) and the blue beneath
  // keeps 127 (0x7F). Reverse subtraction takes the source from the target, 0xFF - 0x40 = 0xBF. In
  // the last row red is 128 * 128 / 255, about 64, or 0x40. The alpha byte is expected to read
  // 0xFF throughout, even where the blend formula would give less.
  const Case cases[] = {
      {"source alpha over blue", 0xFF0000FF, 0x80FF0000, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, D3DBLENDOP_ADD,
       0xFF80007F},
      {"reverse subtraction from white", 0xFFFFFFFF, 0xFF404040, D3DBLEND_ONE, D3DBLEND_ONE, D3DBLENDOP_REVSUBTRACT,
       0xFFBFBFBF},
      {"addition saturates", 0xFF808080, 0xFF909090, D3DBLEND_ONE, D3DBLEND_ONE, D3DBLENDOP_ADD, 0xFFFFFFFF},
      {"destination colour multiplies", 0xFF808080, 0xFF804020, D3DBLEND_DESTCOLOR, D3DBLEND_ZERO, D3DBLENDOP_ADD,
       0xFF402010},
  };
  device_->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  for (const Case& c : cases) {
    device_->Clear(0, nullptr, D3DCLEAR_TARGET, c.target, 1.0f, 0);
    device_->SetRenderState(D3DRS_SRCBLEND, c.srcBlend);
    device_->SetRenderState(D3DRS_DESTBLEND, c.destBlend);
    device_->SetRenderState(D3DRS_BLENDOP, c.op);
    ASSERT_EQ(Quad(0, 0, 4, 4, c.source), D3D_OK);
    EXPECT_EQ(Pixel(1, 1), c.expected) << c.name;
    // Pixel (5, 5) lies outside the 4 x 4 quad and must still hold the clear colour.
    EXPECT_EQ(Pixel(5, 5), c.target) << c.name;
  }
  device_->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
  device_->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
  device_->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATER);
  // The comparison is strict, so alpha 0x80 fails against the reference 0x80 and 0x81 passes. The
  // two quads test either side of that border.
  device_->SetRenderState(D3DRS_ALPHAREF, 0x80);
  d3d9record::Clear();
  ASSERT_EQ(Quad(10, 10, 14, 14, 0x80FFFFFF), D3D_OK);
  ASSERT_EQ(Quad(20, 10, 24, 14, 0x81FFFFFF), D3D_OK);
  ASSERT_EQ(d3d9record::GetRecord().draws.size(), 2u);
  // Pixels rejected by the alpha test do not count as written, though the draw itself is still
  // recorded.
  EXPECT_EQ(d3d9record::GetRecord().draws[0].pixelsWritten, 0u);
  EXPECT_EQ(d3d9record::GetRecord().draws[1].pixelsWritten, 16u);
}

// Pixel fog from the depth under a linear formula, and vertex fog from the
// specular alpha, both toward blue.
TEST_F(D3D9DrawTest, FogMixesTowardTheFogColour) {
  // Position, diffuse and specular colour in the order the vertex format below demands. The alpha
  // of the specular colour carries the fog factor when no fog table is in use.
  struct VS {
    float x, y, z, rhw;
    DWORD diffuse, specular;
  };
  device_->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_SPECULAR);
  device_->SetRenderState(D3DRS_FOGENABLE, TRUE);
  device_->SetRenderState(D3DRS_FOGCOLOR, 0xFF0000FF);
  const float start = 0, end = 1;
  DWORD bits;
  // Render states are DWORDs, and the fog distances are passed as the bits of a float. Converting
  // the number instead would turn 1.0 into the bits of a tiny subnormal.
  std::memcpy(&bits, &start, 4);
  device_->SetRenderState(D3DRS_FOGSTART, bits);
  std::memcpy(&bits, &end, 4);
  device_->SetRenderState(D3DRS_FOGEND, bits);
  const DWORD w = 0xFFFFFFFF, fog = 0x40000000;
  const VS quad[4] = {
      {0, 0, 0.25f, 1, w, fog}, {4, 0, 0.25f, 1, w, fog}, {0, 4, 0.25f, 1, w, fog}, {4, 4, 0.25f, 1, w, fog}};
  device_->SetRenderState(D3DRS_FOGTABLEMODE, D3DFOG_LINEAR);
  ASSERT_EQ(device_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(VS)), D3D_OK);
  // The factor is (end - z) / (end - start) = 0.75. White keeps 0.75 * 255 = 191, or 0xBF, in red
  // and green, while blue stays full because the fog is blue as well.
  EXPECT_EQ(Pixel(1, 1), 0xFFBFBFFFu) << "three quarters of the colour at depth 0.25";
  device_->SetRenderState(D3DRS_FOGTABLEMODE, D3DFOG_NONE);
  ASSERT_EQ(device_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(VS)), D3D_OK);
  // With the table off the factor is the specular alpha, 0x40 / 255, so red and green come out as
  // 0x40.
  EXPECT_EQ(Pixel(1, 1), 0xFF4040FFu) << "a quarter of the colour from the specular alpha";
}

// Untransformed vertices go through world, view and projection and the
// viewport; the viewport's edges fall on pixel centres as well.
TEST_F(D3D9DrawTest, UntransformedVerticesFillTheViewport) {
  struct P {
    float x, y, z;
    DWORD colour;
  };
  device_->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE);
  // Lighting is on by default in Direct3D 9, and these vertices have no normals; with it off their
  // colours are used directly.
  device_->SetRenderState(D3DRS_LIGHTING, FALSE);
  const DWORD w = 0xFFFFFFFF;
  // The transforms are still identity, so these corners are clip-space positions and span the
  // whole viewport.
  const P quad[4] = {{-1, 1, 0.5f, w}, {1, 1, 0.5f, w}, {-1, -1, 0.5f, w}, {1, -1, 0.5f, w}};
  ASSERT_EQ(device_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(P)), D3D_OK);
  EXPECT_EQ(Covered().count, static_cast<int>(kWidth * kHeight));

  device_->Clear(0, nullptr, D3DCLEAR_TARGET, kBlack, 1.0f, 0);
  const D3DVIEWPORT9 viewport{10, 12, 20, 8, 0, 1};
  ASSERT_EQ(device_->SetViewport(&viewport), D3D_OK);
  // Scaled to half size by the world matrix: the middle 10 x 4 of the
  // viewport.
  D3DMATRIX half{};
  // The quad then reaches from -0.5 to 0.5. In the viewport that is 10 + 0.25 * 20 = 15 to 10 +
  // 0.75 * 20 = 25 across, and 12 + 0.25 * 8 = 14 to 18 down.
  half.m[0][0] = half.m[1][1] = 0.5f;
  half.m[2][2] = half.m[3][3] = 1;
  device_->SetTransform(D3DTS_WORLD, &half);
  ASSERT_EQ(device_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(P)), D3D_OK);
  const Cover c = Covered();
  EXPECT_EQ(c.left, 15);
  EXPECT_EQ(c.top, 14);
  EXPECT_EQ(c.right, 25);
  EXPECT_EQ(c.bottom, 18);
  EXPECT_EQ(c.count, 40);

  // 60 + 10 = 70 passes the right side of the 64-pixel target, so the viewport is refused.
  const D3DVIEWPORT9 outside{60, 0, 10, 10, 0, 1};
  EXPECT_EQ(device_->SetViewport(&outside), D3DERR_INVALIDCALL);
  const D3DVIEWPORT9 wrapping{0xFFFFFFF0u, 0, 0x20, 8, 0, 1};
  EXPECT_EQ(device_->SetViewport(&wrapping), D3DERR_INVALIDCALL) << "a corner that wraps round into range";

  // The scissor rectangle cuts draws and clears while its test is on.
  const D3DVIEWPORT9 whole{0, 0, kWidth, kHeight, 0, 1};
  // The full viewport has to come back first, as Direct3D 9 limits clears to the viewport too.
  device_->SetViewport(&whole);
  device_->SetTransform(D3DTS_WORLD, &half);
  const RECT scissor{2, 3, 5, 7};
  device_->SetScissorRect(&scissor);
  device_->Clear(0, nullptr, D3DCLEAR_TARGET, kBlack, 1.0f, 0);
  device_->SetRenderState(D3DRS_SCISSORTESTENABLE, TRUE);
  ASSERT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF00FF00, 1.0f, 0), D3D_OK);
  // The scissor box is 3 wide and 4 high, with right and bottom exclusive: 12 pixels.
  EXPECT_EQ(Covered().count, 12);
  device_->SetRenderState(D3DRS_SCISSORTESTENABLE, FALSE);
  device_->Clear(0, nullptr, D3DCLEAR_TARGET, kBlack, 1.0f, 0);
  device_->SetRenderState(D3DRS_SCISSORTESTENABLE, TRUE);
  // The half-size quad would span columns 16 to 47 and miss the scissor box, so the identity
  // matrix restores the full-size one.
  const D3DMATRIX identity{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
  device_->SetTransform(D3DTS_WORLD, &identity);
  ASSERT_EQ(device_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(P)), D3D_OK);
  EXPECT_EQ(Covered().count, 12);
}

// Lit vertices take the vertex colour as diffuse material (the default
// source), so a light of (1, 0.5, 0.25) straight onto the face gives half
// of it, plus the global ambient times the material's ambient.
TEST_F(D3D9DrawTest, UntransformedVerticesAreLitByTheEnabledLights) {
  // Position, normal, then colour, the order the vertex format requires. The normals point along
  // -z, against the light's direction.
  struct P {
    float x, y, z, nx, ny, nz;
    DWORD colour;
  };
  device_->SetFVF(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE);
  const DWORD grey = 0xFF808080;
  const P quad[4] = {{-1, 1, 0.5f, 0, 0, -1, grey},
                     {1, 1, 0.5f, 0, 0, -1, grey},
                     {-1, -1, 0.5f, 0, 0, -1, grey},
                     {1, -1, 0.5f, 0, 0, -1, grey}};
  D3DMATERIAL9 material{};
  material.Ambient = {0.5f, 0.5f, 0.5f, 1};
  device_->SetMaterial(&material);
  device_->SetRenderState(D3DRS_AMBIENT, 0x00101010);
  D3DLIGHT9 light{};
  light.Type = D3DLIGHT_DIRECTIONAL;
  light.Diffuse = {1, 0.5f, 0.25f, 1};
  light.Direction = {0, 0, 1};
  device_->SetLight(0, &light);
  device_->LightEnable(0, TRUE);
  ASSERT_EQ(device_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(P)), D3D_OK);
  // Grey is 0x80 = 128. The light adds 128, 64 and 32 to red, green and blue, and the ambient term
  // adds 0x10 * 0.5 = 8 to each, giving 136, 72 and 40, or 0x88, 0x48 and 0x28.
  EXPECT_EQ(Pixel(30, 20), 0xFF884828u);

  // A point light out of range adds nothing.
  D3DLIGHT9 point{};
  point.Type = D3DLIGHT_POINT;
  point.Diffuse = {1, 1, 1, 1};
  point.Position = {0, 0, -1};
  point.Range = 0.5f;
  point.Attenuation0 = 1;
  // This replaces light 0, which stays enabled. Its position is at least 1.5 from any part of the
  // quad, three times its range, so only the ambient 8 is left.
  device_->SetLight(0, &point);
  ASSERT_EQ(device_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(P)), D3D_OK);
  EXPECT_EQ(Pixel(30, 20), 0xFF080808u);

  device_->SetRenderState(D3DRS_LIGHTING, FALSE);
  ASSERT_EQ(device_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(P)), D3D_OK);
  EXPECT_EQ(Pixel(30, 20), grey);
}

TEST_F(D3D9DrawTest, TheDepthBufferHidesFartherPixels) {
  IDirect3DSurface9* depth = nullptr;
  ASSERT_EQ(device_->CreateDepthStencilSurface(kWidth, kHeight, D3DFMT_D24S8, 0, 0, TRUE, &depth, nullptr), D3D_OK);
  ASSERT_EQ(device_->SetDepthStencilSurface(depth), D3D_OK);
  ASSERT_EQ(device_->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1.0f, 0), D3D_OK);
  device_->SetRenderState(D3DRS_ZENABLE, TRUE);
  // Draws an 8 x 8 quad with its left side at x0 and one depth throughout, so overlapping quads
  // differ only in place, depth and colour.
  auto quadAt = [&](float x0, float z, DWORD colour) {
    const V v[4] = {{x0, 0, z, 1, colour}, {x0 + 8, 0, z, 1, colour}, {x0, 8, z, 1, colour}, {x0 + 8, 8, z, 1, colour}};
    return device_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(V));
  };
  // Red covers columns 0 to 7 and green 4 to 11. Column 5 is in both and tests the comparison;
  // column 10 is green's alone and shows that green was drawn at all.
  ASSERT_EQ(quadAt(0, 0.25f, 0xFFFF0000), D3D_OK);
  ASSERT_EQ(quadAt(4, 0.75f, 0xFF00FF00), D3D_OK);
  EXPECT_EQ(Pixel(5, 2), 0xFFFF0000u) << "the nearer red stays in front";
  EXPECT_EQ(Pixel(10, 2), 0xFF00FF00u);
  ASSERT_EQ(quadAt(2, 0.25f, 0xFF0000FF), D3D_OK);
  EXPECT_EQ(Pixel(3, 2), 0xFF0000FFu) << "an equal depth passes the default comparison";
  // With the comparison always passing, the farther green now replaces the nearer colour at column
  // 5, so draw order decides.
  device_->SetRenderState(D3DRS_ZFUNC, D3DCMP_ALWAYS);
  ASSERT_EQ(quadAt(4, 0.75f, 0xFF00FF00), D3D_OK);
  EXPECT_EQ(Pixel(5, 2), 0xFF00FF00u);
  // The back buffer is a colour surface and cannot serve as a depth buffer.
  EXPECT_EQ(device_->SetDepthStencilSurface(back_), D3DERR_INVALIDCALL);
  device_->SetDepthStencilSurface(nullptr);
  // With no depth surface bound there is nothing to clear, and the call must fail rather than be
  // ignored.
  EXPECT_EQ(device_->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1.0f, 0), D3DERR_INVALIDCALL);
  depth->Release();
}

// The same quad through a declaration, from user memory with indices and
// from vertex and index buffers.
TEST_F(D3D9DrawTest, IndexedDrawsThroughADeclarationAndBuffers) {
  // Describes V: the transformed position in the first 16 bytes and the colour after it. Binding
  // it takes over from the vertex format set in SetUp.
  const D3DVERTEXELEMENT9 elements[] = {{0, 0, D3DDECLTYPE_FLOAT4, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITIONT, 0},
                                        {0, 16, D3DDECLTYPE_D3DCOLOR, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_COLOR, 0},
                                        D3DDECL_END};
  IDirect3DVertexDeclaration9* declaration = nullptr;
  ASSERT_EQ(device_->CreateVertexDeclaration(elements, &declaration), D3D_OK);
  UINT count = 0;
  // Passing null for the elements asks for the number alone; it includes the end marker, hence 3.
  declaration->GetDeclaration(nullptr, &count);
  EXPECT_EQ(count, 3u);
  ASSERT_EQ(device_->SetVertexDeclaration(declaration), D3D_OK);
  const DWORD w = 0xFFFFFFFF;
  // Two unused vertices first: the draw starts at vertex 2.
  const V vertices[6] = {{0, 0, 0, 1, 0},         {0, 0, 0, 1, 0},        {9.5f, 19.5f, 0, 1, w},
                         {19.5f, 19.5f, 0, 1, w}, {9.5f, 29.5f, 0, 1, w}, {19.5f, 29.5f, 0, 1, w}};
  // Indices count from the start of the vertex array, not from the first vertex used. Both
  // triangles are clockwise, so default culling keeps them.
  const std::uint16_t indices[6] = {2, 3, 4, 4, 3, 5};
  d3d9record::Clear();
  ASSERT_EQ(device_->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 2, 4, 2, indices, D3DFMT_INDEX16, vertices, sizeof(V)),
            D3D_OK);
  EXPECT_EQ(Covered().count, 100);
  const d3d9record::RecordedDraw& draw = d3d9record::GetRecord().draws.at(0);
  // The record holds only the four vertices from number 2 on, so its indices are moved down by 2:
  // 2, 3, 4 becomes 0, 1, 2.
  EXPECT_EQ(draw.indices, (std::vector<std::uint32_t>{0, 1, 2, 2, 1, 3}));
  EXPECT_EQ(draw.vertices.size(), 4 * sizeof(V));
  EXPECT_TRUE(draw.state.declarationBound);
  // The call declares vertices 2 to 5, so index 6 falls outside and the draw is refused instead of
  // reading past the array.
  const std::uint16_t outOfRange[3] = {2, 3, 6};
  EXPECT_EQ(
      device_->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 2, 4, 1, outOfRange, D3DFMT_INDEX16, vertices, sizeof(V)),
      D3DERR_INVALIDCALL);

  device_->Clear(0, nullptr, D3DCLEAR_TARGET, kBlack, 1.0f, 0);
  IDirect3DVertexBuffer9* vb = nullptr;
  IDirect3DIndexBuffer9* ib = nullptr;
  ASSERT_EQ(device_->CreateVertexBuffer(sizeof(vertices), D3DUSAGE_WRITEONLY, 0, D3DPOOL_MANAGED, &vb, nullptr),
            D3D_OK);
  ASSERT_EQ(
      device_->CreateIndexBuffer(sizeof(indices), D3DUSAGE_WRITEONLY, D3DFMT_INDEX16, D3DPOOL_MANAGED, &ib, nullptr),
      D3D_OK);
  void* data = nullptr;
  ASSERT_EQ(vb->Lock(0, 0, &data, 0), D3D_OK);
  std::memcpy(data, vertices, sizeof(vertices));
  device_->SetStreamSource(0, vb, 0, sizeof(V));
  device_->SetIndices(ib);
  // The vertex buffer is left locked on purpose until after this call.
  EXPECT_EQ(device_->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 2, 4, 0, 2), D3DERR_INVALIDCALL)
      << "a locked buffer cannot be drawn";
  vb->Unlock();
  ASSERT_EQ(ib->Lock(0, 0, &data, 0), D3D_OK);
  std::memcpy(data, indices, sizeof(indices));
  ib->Unlock();
  ASSERT_EQ(device_->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 2, 4, 0, 2), D3D_OK);
  EXPECT_EQ(Covered().count, 100);
  device_->Clear(0, nullptr, D3DCLEAR_TARGET, kBlack, 1.0f, 0);
  // Without indices, vertices 2 to 5 taken in order already form a strip, so the same 100 pixels
  // must come out.
  ASSERT_EQ(device_->DrawPrimitive(D3DPT_TRIANGLESTRIP, 2, 2), D3D_OK);
  EXPECT_EQ(Covered().count, 100);
  vb->Release();
  ib->Release();
  declaration->Release();
}

TEST_F(D3D9DrawTest, DrawsKeepTheirStatesAndShaderDrawsAreOnlyRecorded) {
  device_->SetRenderState(D3DRS_TEXTUREFACTOR, 0x80FFFFFF);
  const float constants[8] = {0, 1, 0, 0, 0, 0.5f, 1, 2};
  // Two registers of four floats. They are set before the record is cleared and still found in it
  // further down: clearing drops the draws, not the constants.
  device_->SetPixelShaderConstantF(0, constants, 2);
  d3d9record::Clear();
  ASSERT_EQ(Quad(0, 0, 2, 2, 0xFFFFFFFF), D3D_OK);
  const DWORD code[2] = {0xFFFF0200, 0x0000FFFF};
  IDirect3DPixelShader9* shader = nullptr;
  ASSERT_EQ(device_->CreatePixelShader(code, &shader), D3D_OK);
  device_->SetPixelShader(shader);
  ASSERT_EQ(Quad(10, 10, 12, 12, 0xFFFFFFFF), D3D_OK);
  device_->SetPixelShader(nullptr);
  shader->Release();

  // A reference, not a copy, so the boolean registers set further down show up through it as well.
  const auto& record = d3d9record::GetRecord();
  ASSERT_EQ(record.draws.size(), 2u);
  EXPECT_EQ(record.draws[0].state.renderStates[D3DRS_TEXTUREFACTOR], 0x80FFFFFFu);
  EXPECT_EQ(record.draws[0].state.fvf, kFvf);
  EXPECT_EQ(record.draws[0].pixelsWritten, 4u);
  EXPECT_EQ(record.draws[0].state.renderTarget, static_cast<const void*>(back_));
  EXPECT_EQ(record.draws[0].state.textures[0], nullptr);
  EXPECT_TRUE(record.draws[1].state.pixelShaderBound);
  // The device keeps a draw with this bare shader in the record but writes no pixels for it, as
  // the black pixel at (10, 10) confirms below.
  EXPECT_EQ(record.draws[1].pixelsWritten, 0u);
  EXPECT_EQ(record.floatConstants[1], std::vector<float>(constants, constants + 8));
  const BOOL flags[2] = {TRUE, FALSE};
  ASSERT_EQ(device_->SetVertexShaderConstantB(3, flags, 2), D3D_OK);
  // The list reaches as far as the highest register written: 3 + 2 = 5 entries, with the three
  // before the first one filled with zeros.
  EXPECT_EQ(record.boolConstants[0], (std::vector<std::int32_t>{0, 0, 0, 1, 0}));
  // The start plus the count wraps round to 1, so a range check on the sum alone would accept it.
  EXPECT_EQ(device_->SetVertexShaderConstantB(0xFFFFFFFFu, flags, 2), D3DERR_INVALIDCALL);
  EXPECT_EQ(device_->SetPixelShaderConstantF(0xFFFFFFFFu, constants, 2), D3DERR_INVALIDCALL)
      << "a register range that wraps around is refused";
  EXPECT_EQ(Pixel(10, 10), kBlack);
  // A strip of two vertices has no triangle: accepted, nothing drawn.
  const V two[2] = {{0, 0, 0, 1, 0}, {1, 1, 0, 1, 0}};
  EXPECT_EQ(device_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 0, two, sizeof(V)), D3D_OK);
}

}  // namespace
