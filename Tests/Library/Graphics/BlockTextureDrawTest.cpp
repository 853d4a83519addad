// Graphs of block-compressed DDS images (DXT1, DXT3, DXT5) drawn on the
// software renderer and on both Direct3D record devices: the devices keep
// the blocks as they are and decode them when they sample, the software
// renderer decodes them at the load; every renderer shows the colours and
// the transparency the blocks hold, by its own decode's rounding, opaque
// and alpha blended.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "DxGraphics.h"
#include "Library/Window/EachRendererFixture.h"
#include "Support/DdsFileWriter.h"

namespace {

using namespace GameLib;
using Bytes = std::vector<std::uint8_t>;

constexpr int kSize = 8;  // 2 x 2 blocks
constexpr std::uint32_t kBackground = 0x405060;

void Put16(Bytes& b, int v) {
  b.push_back(static_cast<std::uint8_t>(v));
  b.push_back(static_cast<std::uint8_t>(v >> 8));
}

// The colour half of a block: two R5G6B5 ends and the four rows of 2-bit
// indices, index i at row i for a plain spread over the block.
void ColourBlock(Bytes& b, int c0, int c1) {
  Put16(b, c0);
  Put16(b, c1);
  b.insert(b.end(), {0x00, 0x55, 0xAA, 0xFF});
}

Bytes Dds(const char* fourCC, const Bytes& blocks) {
  testsupport::DdsSpec dds;
  dds.width = kSize;
  dds.height = kSize;
  dds.pixelFlags = 0x4;
  dds.fourCC = testsupport::DdsFourCC(fourCC[3] == '1'   ? "DXT1"
                                      : fourCC[3] == '3' ? "DXT3"
                                                         : "DXT5");
  dds.payload = blocks;
  return testsupport::BuildDds(dds);
}

// Four blocks of each format: colour ends of different hues, the first
// colour the greater (four colours), except DXT1's last block, whose
// three-colour mode makes index 3 transparent.
Bytes Dxt1() {
  Bytes b;
  ColourBlock(b, 0xF800, 0x001F);
  ColourBlock(b, 0x07E0, 0x0010);
  ColourBlock(b, 0xFFFF, 0x0000);
  ColourBlock(b, 0x0010, 0xF81F);
  return b;
}
Bytes Dxt3() {
  Bytes b;
  for (int i = 0; i < 4; ++i) {
    // Explicit alpha: rows of 0, 5, 10 and 15 (of 15).
    b.insert(b.end(), {0x00, 0x00, 0x55, 0x55, 0xAA, 0xAA, 0xFF, 0xFF});
    ColourBlock(b, 0xF800 - i * 0x0800, 0x001F + i * 0x0040);
  }
  return b;
}
Bytes Dxt5() {
  Bytes b;
  for (int i = 0; i < 4; ++i) {
    // Alpha ends 250 and 10 (eight steps) or 10 and 250 (six steps with 0
    // and 255); the 3-bit indices run 0..7 along each pair of rows.
    b.push_back(static_cast<std::uint8_t>(i % 2 == 0 ? 250 : 10));
    b.push_back(static_cast<std::uint8_t>(i % 2 == 0 ? 10 : 250));
    b.insert(b.end(), {0x88, 0xC6, 0xFA, 0x88, 0xC6, 0xFA});
    ColourBlock(b, 0xFFE0 - i * 0x2000, 0x0410 + i * 0x0001);
  }
  return b;
}

// The texel (x, y) of a DDS payload of 2 x 2 blocks as 0xAARRGGBB, decoded
// by the formats' own rules: the colour ends widened to 8 bits, the
// middle colours a third and two thirds of the way (or, in DXT1's
// three-colour mode, half way and transparent), DXT3's alpha a 4-bit value,
// DXT5's alpha interpolated between its two ends. The devices decode as
// graphics hardware does: exactly, each value rounded to the nearest level
// at the end. The software renderer takes the library's decode: an end
// widened by multiplying by 255 and dividing by 31 or 63, every value
// between by an integer division, each fraction dropped. On both, DXT1's
// transparent texel is black.
std::uint32_t Decode(char format, const Bytes& payload, int x, int y, bool onDevice) {
  const int blockBytes = format == '1' ? 8 : 16;
  const std::uint8_t* block = payload.data() + ((y / 4) * 2 + x / 4) * blockBytes;
  const int i = (y % 4) * 4 + x % 4;
  const std::uint8_t* colour = block + (format == '1' ? 0 : 8);
  const int c[2] = {colour[0] | colour[1] << 8, colour[2] | colour[3] << 8};
  // A value `part` of `whole` of the way from a to b.
  const auto between = [onDevice](double a, double b, int part, int whole) {
    return onDevice ? a + (b - a) * part / whole : std::floor((a * (whole - part) + b * part) / whole);
  };
  const auto channels = [&](int v) {
    return std::array<double, 3>{between(0, 255, v >> 11, 31), between(0, 255, (v >> 5) & 63, 63),
                                 between(0, 255, v & 31, 31)};
  };
  const auto e0 = channels(c[0]), e1 = channels(c[1]);
  const int index = (colour[4 + i / 4] >> ((i % 4) * 2)) & 3;
  const bool four = format != '1' || c[0] > c[1];
  std::array<double, 3> rgb{};
  double alpha = 255;
  for (int k = 0; k < 3; ++k) {
    const int part = index == 0 ? 0 : index == 1 ? 1 : four ? index - 1 : 1;
    rgb[k] = index == 1 ? e1[k] : between(e0[k], e1[k], part, four ? 3 : 2);
  }
  if (!four && index == 3) {
    alpha = 0;
    rgb = {0, 0, 0};
  }
  if (format == '3') alpha = ((block[i / 2] >> ((i % 2) * 4)) & 15) * 17.0;
  if (format == '5') {
    std::uint64_t bits = 0;
    for (int k = 0; k < 6; ++k) bits |= static_cast<std::uint64_t>(block[2 + k]) << (8 * k);
    const int a = static_cast<int>((bits >> (3 * i)) & 7);
    const double a0 = block[0], a1 = block[1];
    if (a == 0) alpha = a0;
    else if (a == 1) alpha = a1;
    else if (a0 > a1) alpha = between(a0, a1, a - 1, 7);
    else if (a == 6) alpha = 0;
    else if (a == 7) alpha = 255;
    else alpha = between(a0, a1, a - 1, 5);
  }
  auto byte = [](double v) { return static_cast<std::uint32_t>(v + 0.5); };
  return byte(alpha) << 24 | byte(rgb[0]) << 16 | byte(rgb[1]) << 8 | byte(rgb[2]);
}

class BlockTextureDrawTest : public windowtest::EachRendererFixture {};

TEST_P(BlockTextureDrawTest, EveryRendererShowsTheBlocksAsTheyDecode) {
  const std::pair<char, Bytes> cases[] = {{'1', Dxt1()}, {'3', Dxt3()}, {'5', Dxt5()}};
  for (const auto& [format, payload] : cases) {
    const Bytes file = Dds(format == '1' ? "DXT1" : format == '3' ? "DXT3" : "DXT5", payload);
    const int graph = CreateGraphFromMemoryImage(file.data(), static_cast<int>(file.size()));
    ASSERT_GT(graph, 0) << "DXT" << format;
    // Opaque, the texel's colour; blended, the colour over the square by
    // the texel's alpha: on the devices in real numbers rounded to the
    // nearest level, on the software renderer by its integer mix (alpha 0
    // keeps the square, 255 takes the colour, any other alpha a gives
    // (square x (256 - a) + colour x a) / 256 rounded down).
    for (int trans = 0; trans < 2; ++trans) {
      ASSERT_EQ(SelectDrawTarget(DX_SCREEN_BACK), 0);
      ASSERT_EQ(SetBlendModeAndParam(0, 255), 0);
      ASSERT_EQ(DrawRect(0, 0, kSize, kSize, static_cast<int>(kBackground), 1), 0);
      ASSERT_EQ(SetBlendModeAndParam(trans, 255), 0);
      ASSERT_EQ(DrawGraphAt(0, 0, graph, trans), 0);
      for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) {
          const std::uint32_t texel = Decode(format, payload, x, y, !OnSoftware());
          const std::uint32_t shown = static_cast<std::uint32_t>(GetDrawTargetPixel(x, y)) & 0xFFFFFF;
          SCOPED_TRACE(::testing::Message() << "DXT" << format << (trans != 0 ? " blended" : " opaque") << " at "
                                            << x << ", " << y << ": " << std::hex << shown << " for texel " << texel);
          for (int shift = 0; shift < 24; shift += 8) {
            const int c = static_cast<int>(texel >> shift & 0xFF), a = trans != 0 ? static_cast<int>(texel >> 24) : 255;
            const int square = static_cast<int>(kBackground >> shift & 0xFF);
            if (OnSoftware()) {
              ASSERT_EQ(static_cast<int>(shown >> shift & 0xFF), a == 255 ? c : (square * (256 - a) + c * a) / 256);
            } else {
              ASSERT_NEAR(static_cast<double>(shown >> shift & 0xFF), (c * a + square * (255.0 - a)) / 255, 0.5);
            }
          }
        }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(EveryRenderer, BlockTextureDrawTest, ::testing::ValuesIn(windowtest::kEveryRenderer),
                         windowtest::RendererParamName);

}  // namespace
