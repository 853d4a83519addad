// The pixel-format conversion copy: the reference rules, the option set-up,
// the decision steps that bypass the reference path, refusals and half floats.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "DxBaseImage.h"
#include "ImageTestUtil.h"

namespace {

using namespace GameLib;
using imagetest::Load;
using imagetest::Store;

struct Options {
  const std::vector<std::uint8_t>* alphaImage = nullptr;
  const ColorData* alphaFormat = nullptr;
  int trans = 0;
  std::uint32_t transColor = 0;
  int alphaOnly = 0;
  int alphaFromRed = 0;
  int remap = 0;
  bool reference = false;
};

// Converts one row of pixels; returns the destination bytes.
std::vector<std::uint8_t> Convert(const ColorData& dest, const ColorData& src, const std::vector<std::uint8_t>& pixels,
                                  const Options& o = {}, int* result = nullptr) {
  const int width = static_cast<int>(pixels.size()) / src.PixelBytes;
  std::vector<std::uint8_t> out(static_cast<std::size_t>(width) * dest.PixelBytes, 0xEE);
  const standin::RECT rect{0, 0, width, 1};
  const void* alpha = o.alphaImage != nullptr ? o.alphaImage->data() : nullptr;
  const int r =
      o.reference
          ? ConvertPixelFormatBltReference(out.data(), 0, &dest, pixels.data(), 0, &src, alpha, 0, o.alphaFormat, 0, 0,
                                           &rect, o.trans, o.transColor, o.alphaOnly, o.alphaFromRed)
          : ConvertPixelFormatBlt(out.data(), 0, &dest, pixels.data(), 0, &src, alpha, 0, o.alphaFormat, 0, 0, &rect,
                                  o.trans, o.transColor, o.alphaOnly, o.alphaFromRed, o.remap);
  if (result != nullptr) *result = r;
  EXPECT_GE(r, 0);
  return out;
}

std::vector<std::uint8_t> Pixels(int bytes, std::initializer_list<std::uint32_t> values) {
  std::vector<std::uint8_t> v(values.size() * bytes);
  int i = 0;
  for (std::uint32_t value : values) Store(v.data() + bytes * i++, bytes, value);
  return v;
}

std::uint32_t At(const std::vector<std::uint8_t>& v, int bytes, int i) { return Load(v.data() + bytes * i, bytes); }

ColorData Make(int (*maker)(ColorData*)) {
  ColorData cd;
  maker(&cd);
  return cd;
}

const ColorData kArgb = Make(ColorData_SetARGB8);
const ColorData kXrgb = Make(ColorData_SetXRGB8);
const ColorData kRgb565 = Make(ColorData_SetR5G6B5);
const ColorData kRgb24 = Make(ColorData_SetRGB24);
const ColorData kX555 = Make(ColorData_SetX1R5G5B5);
const ColorData kA1555 = imagetest::FromMasks(16, 0x7C00, 0x03E0, 0x001F, 0x8000);
const ColorData kA4444 = imagetest::FromMasks(16, 0x0F00, 0x00F0, 0x000F, 0xF000);

TEST(PixelConvert, WideningInTheReferenceAndDirectPaths) {
  // Direct path: widened channels keep zero low bits.
  auto out = Convert(kXrgb, kRgb565, Pixels(2, {0xFFFF}));
  EXPECT_EQ(At(out, 4, 0), 0xFFF8FCF8u);
  out = Convert(kRgb24, kRgb565, Pixels(2, {0xFFFF}));
  EXPECT_EQ(out, (std::vector<std::uint8_t>{248, 252, 248}));

  // Reference path: exact widening.
  Options ref;
  ref.reference = true;
  out = Convert(kXrgb, kRgb565, Pixels(2, {0xFFFF, 16u << 11, 1u << 5}), ref);
  EXPECT_EQ(At(out, 4, 0), 0xFFFFFFFFu);
  EXPECT_EQ(At(out, 4, 1), 0xFF830000u);  // 5-bit 16 -> 131
  EXPECT_EQ(At(out, 4, 2), 0xFF000400u);  // 6-bit 1 -> 4
  out = Convert(kArgb, kA4444, Pixels(2, {0xFFFF, 0x8421}));
  EXPECT_EQ(At(out, 4, 0), 0xFFFFFFFFu);  // 4-bit 15 -> 255
  EXPECT_EQ(At(out, 4, 1), 0x88442211u);
}

TEST(PixelConvert, AlphaRules) {
  // A destination alpha the source lacks is at its largest.
  auto out = Convert(kArgb, kXrgb, Pixels(4, {0x00123456, 0x7F000000}));
  EXPECT_EQ(At(out, 4, 0), 0xFF123456u);
  EXPECT_EQ(At(out, 4, 1), 0xFF000000u);

  // Source alpha into a destination without alpha: dropped, spare bit set.
  out = Convert(kX555, kA4444, Pixels(2, {0x0F0F}));
  EXPECT_EQ(At(out, 2, 0), 0x8000u | (31u << 10) | 31u);

  // Transparent colour to alpha: only the colour bits are compared and kept.
  Options key;
  key.trans = 1;
  key.transColor = 0x00FF00FF;
  out = Convert(kArgb, kXrgb, Pixels(4, {0x00FF00FF, 0xFFFF00FF, 0x00FF00FE, 0x12000000}), key);
  EXPECT_EQ(At(out, 4, 0), 0x00FF00FFu);
  EXPECT_EQ(At(out, 4, 1), 0x00FF00FFu);
  EXPECT_EQ(At(out, 4, 2), 0xFFFF00FEu);
  EXPECT_EQ(At(out, 4, 3), 0xFF000000u);

  // The key is compared as the source holds it: 0xFF00FF in R5G6B5 is 31, 0, 31.
  out = Convert(kArgb, kRgb565, Pixels(2, {0xF81F, 0xF81E}), key);
  EXPECT_EQ(At(out, 4, 0) >> 24, 0u);
  EXPECT_EQ(At(out, 4, 1) >> 24, 255u);

  // X1R5G5B5 sources whose spare bit is 0 still match the key.
  out = Convert(kA1555, kX555, Pixels(2, {0x7C1F, 0xFC1F, 0x7C1E}), key);
  EXPECT_EQ(At(out, 2, 0), 0x7C1Fu);
  EXPECT_EQ(At(out, 2, 1), 0x7C1Fu);
  EXPECT_EQ(At(out, 2, 2), 0xFC1Eu);

  // A source with alpha turns the key off.
  out = Convert(kArgb, kArgb, Pixels(4, {0x40FF00FF}), key);
  EXPECT_EQ(At(out, 4, 0), 0x40FF00FFu);

  // Alpha image: its red channel, through its palette when it has one.
  ColorData gray;
  ColorData_SetGray8(&gray);
  const std::vector<std::uint8_t> alpha = {0, 77, 255};
  Options withAlpha;
  withAlpha.alphaImage = &alpha;
  withAlpha.alphaFormat = &gray;
  out = Convert(kArgb, kRgb565, Pixels(2, {0xFFFF, 0x0000, 0xF800}), withAlpha);
  EXPECT_EQ(At(out, 4, 0), 0x00FFFFFFu);
  EXPECT_EQ(At(out, 4, 1), 0x4D000000u);
  EXPECT_EQ(At(out, 4, 2), 0xFFFF0000u);
  // ... also for a source with its own alpha; a 5-bit red is widened.
  const std::vector<std::uint8_t> alpha565 = Pixels(2, {16u << 11});
  withAlpha.alphaImage = &alpha565;
  withAlpha.alphaFormat = &kRgb565;
  out = Convert(kArgb, kArgb, Pixels(4, {0x11223344}), withAlpha);
  EXPECT_EQ(At(out, 4, 0), 0x83223344u);
  // ... and not at all when the destination has no alpha.
  out = Convert(kXrgb, kArgb, Pixels(4, {0x11223344}), withAlpha);
  EXPECT_EQ(At(out, 4, 0), 0xFF223344u);

  // Alpha only and alpha from red.
  Options only;
  only.alphaOnly = 1;
  out = Convert(kArgb, kArgb, Pixels(4, {0x80123456}), only);
  EXPECT_EQ(At(out, 4, 0), 0x80000000u);
  Options fromRed;
  fromRed.alphaFromRed = 1;
  out = Convert(kArgb, kXrgb, Pixels(4, {0x00803456}), fromRed);
  EXPECT_EQ(At(out, 4, 0), 0x80803456u);
  // An 8-bit alpha format takes the red value as its byte.
  const ColorData a8 = imagetest::FromMasks(8, 0, 0, 0, 0xFF);
  out = Convert(a8, kXrgb, Pixels(4, {0x00C01020, 0x00050000}), fromRed);
  EXPECT_EQ(out, (std::vector<std::uint8_t>{0xC0, 0x05}));
}

TEST(PixelConvert, FloatAndSixteenBitChannels) {
  std::vector<std::uint8_t> f(16);
  imagetest::StoreF(f.data(), 1.5f);
  imagetest::StoreF(f.data() + 4, 0.5f);
  imagetest::StoreF(f.data() + 8, -0.25f);
  imagetest::StoreF(f.data() + 12, std::numeric_limits<float>::quiet_NaN());
  auto out = Convert(kArgb, imagetest::Channels(4, 32, 1), f);
  EXPECT_EQ(At(out, 4, 0), 0x00FF7F00u);  // NaN alpha reads 0

  // One float channel: the others read 1.0.
  std::vector<std::uint8_t> one(4);
  imagetest::StoreF(one.data(), 0.0f);
  out = Convert(kArgb, imagetest::Channels(1, 32, 1), one);
  EXPECT_EQ(At(out, 4, 0), 0xFF00FFFFu);

  // Half floats through the same reduction.
  const std::vector<std::uint8_t> half = Pixels(2, {FloatToHalf(1.0f), FloatToHalf(0.25f)});
  out = Convert(kArgb, imagetest::Channels(2, 16, 1), half);
  EXPECT_EQ(At(out, 4, 0), 0xFFFF3FFFu);

  // 16-bit channels give their high byte; absent ones read 65535.
  out = Convert(kArgb, imagetest::Channels(2, 16, 0), Pixels(2, {0x12FF, 0xAB00}));
  EXPECT_EQ(At(out, 4, 0), 0xFF12ABFFu);

  // Integer source into floats: value / (2^width - 1), absent channels 1.0.
  out = Convert(imagetest::Channels(4, 32, 1), kRgb565, Pixels(2, {(31u << 11) | (21u << 5)}));
  EXPECT_EQ(imagetest::LoadF(out.data()), 1.0f);
  EXPECT_EQ(imagetest::LoadF(out.data() + 4), 21.0f / 63.0f);
  EXPECT_EQ(imagetest::LoadF(out.data() + 8), 0.0f);
  EXPECT_EQ(imagetest::LoadF(out.data() + 12), 1.0f);

  // Into 16-bit channels: value * 65535 / (2^width - 1); floats clamped.
  out = Convert(imagetest::Channels(4, 16, 0), kA4444, Pixels(2, {0x50F1}));
  EXPECT_EQ(out, Pixels(2, {0, 65535, 4369, 21845}));
  out = Convert(imagetest::Channels(3, 16, 0), imagetest::Channels(4, 32, 1), f);
  EXPECT_EQ(out, Pixels(2, {65535, 32767, 0}));

  // Float to half and back through the channel formats.
  out = Convert(imagetest::Channels(2, 16, 1), imagetest::Channels(4, 32, 1), f);
  EXPECT_EQ(out, Pixels(2, {0x3E00, 0x3800}));

  // Identical float formats copy the bits as they are.
  out = Convert(imagetest::Channels(4, 32, 1), imagetest::Channels(4, 32, 1), f);
  EXPECT_EQ(out, f);
}

TEST(PixelConvert, EightBitChannelFormats) {
  // Channel i is byte i, red first; absent channels read as absent colour.
  auto out = Convert(imagetest::Channels(4, 8, 0), kArgb, Pixels(4, {0x44112233}));
  EXPECT_EQ(out, (std::vector<std::uint8_t>{0x11, 0x22, 0x33, 0x44}));
  out = Convert(kArgb, imagetest::Channels(2, 8, 0), {0x12, 0x34}, Options{nullptr, nullptr, 0, 0, 0, 0, 0, true});
  EXPECT_EQ(At(out, 4, 0), 0xFF123400u);
  // The direct paths copy one channel into every byte, two as first,
  // second, first, second.
  out = Convert(kArgb, imagetest::Channels(1, 8, 0), {0x80});
  EXPECT_EQ(At(out, 4, 0), 0x80808080u);
  out = Convert(kArgb, imagetest::Channels(2, 8, 0), {0x12, 0x34});
  EXPECT_EQ(At(out, 4, 0), 0x34123412u);
  out = Convert(imagetest::Channels(2, 8, 0), imagetest::Channels(1, 8, 0), {0x56, 0x78});
  EXPECT_EQ(out, (std::vector<std::uint8_t>{0x56, 0x56, 0x78, 0x78}));
}

TEST(PixelConvert, FourBitDestination) {
  ColorData pal;
  ColorData_SetPalette8(&pal);
  ColorData nibble = pal;
  nibble.ColorBits = 4;
  std::vector<std::uint8_t> out(4, 0xEE);
  const std::vector<std::uint8_t> src = {0x01, 0x02, 0x03, 0x04, 0x35};
  const standin::RECT rect{0, 0, 5, 1};
  EXPECT_EQ(ConvertPixelFormatBlt(out.data(), 4, &nibble, src.data(), 5, &pal, nullptr, 0, nullptr, 2, 0, &rect, 0, 0,
                                  0, 0, 0),
            0);
  // Destination x 2 is byte 1; the odd last index is stored whole.
  EXPECT_EQ(out, (std::vector<std::uint8_t>{0xEE, 0x21, 0x43, 0x35}));
  EXPECT_EQ(ConvertPixelFormatBlt(out.data(), 4, &nibble, src.data(), 5, &pal, nullptr, 0, nullptr, 1, 0, &rect, 0, 0,
                                  0, 0, 0),
            -1);
  const std::vector<std::uint8_t> wide(10);
  EXPECT_EQ(ConvertPixelFormatBlt(out.data(), 4, &nibble, wide.data(), 10, &kRgb565, nullptr, 0, nullptr, 0, 0, &rect,
                                  0, 0, 0, 0, 0),
            -1);
  // Float, half and 16-bit channel sources are refused as well, and the
  // destination is left as it was.
  const ColorData wideFormats[] = {imagetest::Channels(4, 32, 1), imagetest::Channels(2, 16, 1),
                                   imagetest::Channels(1, 16, 0)};
  const std::vector<std::uint8_t> floats(5 * 16, 0x3F);
  for (const ColorData& format : wideFormats) {
    std::vector<std::uint8_t> untouched(4, 0xEE);
    EXPECT_EQ(ConvertPixelFormatBlt(untouched.data(), 4, &nibble, floats.data(), 80, &format, nullptr, 0, nullptr, 0, 0,
                                    &rect, 0, 0, 0, 0, 0),
              -1);
    EXPECT_EQ(untouched, std::vector<std::uint8_t>(4, 0xEE));
  }
}

TEST(PixelConvert, PalettisedDestinations) {
  ColorData a;
  ColorData_SetPal8(&a, 0);
  ColorData b = a;
  // Index copy between identical palettes returns the largest index copied.
  int result = 0;
  Options remap;
  remap.remap = 1;
  auto out = Convert(b, a, {3, 200, 17}, remap, &result);
  EXPECT_EQ(out, (std::vector<std::uint8_t>{3, 200, 17}));
  EXPECT_EQ(result, 200);

  // Differing palettes with the remap flag: nearest colour of each entry.
  // Bit 7 feeds no channel, so entries i and i + 128 are equal and the lower
  // one (255 - i - 128 in the reversed palette) wins.
  for (int i = 0; i < 256; ++i) b.Palette[i] = a.Palette[255 - i];
  out = Convert(b, a, {7, 0, 32}, remap, &result);
  EXPECT_EQ(out, (std::vector<std::uint8_t>{120, 127, 95}));
  EXPECT_EQ(result, 0);
  // Without it the indexes are copied.
  out = Convert(b, a, {7, 0, 32}, {}, &result);
  EXPECT_EQ(out, (std::vector<std::uint8_t>{7, 0, 32}));
  EXPECT_EQ(result, 32);

  // Colours to the nearest index; 5- and 6-bit channels count as widened.
  out = Convert(a, kXrgb, Pixels(4, {0xFF0000, 0x00FF00, 0x000000}));
  EXPECT_EQ(out, (std::vector<std::uint8_t>{7, 56, 0}));
  out = Convert(a, kRgb565, Pixels(2, {16u << 11, 0xF800}));
  EXPECT_EQ(out, (std::vector<std::uint8_t>{4, 7}));

  // Floats reach the palette through the reference path as nearest indexes.
  std::vector<std::uint8_t> f(12);
  imagetest::StoreF(f.data(), 1.0f);
  imagetest::StoreF(f.data() + 4, 0.0f);
  imagetest::StoreF(f.data() + 8, 0.0f);
  out = Convert(a, imagetest::Channels(3, 32, 1), f);
  EXPECT_EQ(out, (std::vector<std::uint8_t>{7}));
}

TEST(PixelConvert, RefusalsAndIdenticalCopies) {
  std::vector<std::uint8_t> out(16, 0xEE);
  const std::vector<std::uint8_t> src(16, 0x5A);
  const standin::RECT empty[] = {{0, 0, 0, 1}, {0, 0, 2, 0}, {3, 0, 1, 1}};
  for (const standin::RECT& r : empty) {
    EXPECT_EQ(ConvertPixelFormatBlt(out.data(), 8, &kArgb, src.data(), 8, &kArgb, nullptr, 0, nullptr, 0, 0, &r, 0, 0,
                                    0, 0, 0),
              -1);
  }
  ColorData dxt = kArgb;
  dxt.FormatCode = COLORDATA_FORMAT_DXT1;
  const standin::RECT one{0, 0, 1, 1};
  EXPECT_EQ(
      ConvertPixelFormatBlt(out.data(), 8, &kArgb, src.data(), 8, &dxt, nullptr, 0, nullptr, 0, 0, &one, 0, 0, 0, 0, 0),
      -1);
  EXPECT_EQ(out, std::vector<std::uint8_t>(16, 0xEE));

  // Identical mask formats copy the bytes, spare bits included.
  const auto copy = Convert(kXrgb, kXrgb, Pixels(4, {0x00123456}));
  EXPECT_EQ(At(copy, 4, 0), 0x00123456u);

  // Pitches and positions: a 2 x 2 block from (1, 1) to (2, 0).
  std::vector<std::uint8_t> s2(3 * 3 * 2);
  for (int i = 0; i < 9; ++i) Store(s2.data() + 2 * i, 2, 0x1000u * i);
  std::vector<std::uint8_t> d2(4 * 4 * 4, 0);
  const standin::RECT block{1, 1, 3, 3};
  ASSERT_EQ(ConvertPixelFormatBlt(d2.data(), 16, &kXrgb, s2.data(), 6, &kX555, nullptr, 0, nullptr, 2, 0, &block, 0, 0,
                                  0, 0, 0),
            0);
  EXPECT_EQ(Load(d2.data() + 8, 4), 0xFF800000u);       // source (1, 1) = 0x4000
  EXPECT_EQ(Load(d2.data() + 12, 4), 0xFFA00000u);      // (2, 1) = 0x5000
  EXPECT_EQ(Load(d2.data() + 16 + 8, 4), 0xFFE00000u);  // (1, 2) = 0x7000
  EXPECT_EQ(Load(d2.data() + 16 + 4, 4), 0u);           // untouched
}

TEST(HalfFloat, Conversions) {
  struct ToHalf {
    float value;
    std::uint16_t half;
  };
  const ToHalf toHalf[] = {
      {1.0f, 0x3C00},
      {-2.0f, 0xC000},
      {0.0f, 0},
      {-0.0f, 0},
      {65504.0f, 0x7BFF},
      {65536.0f, 0x7C00},
      {98304.0f, 0x7C00},
      {1e10f, 0x7C00},
      {-1e10f, 0xFC00},
      {1.0e-6f, 0},
      {-1.0e-6f, 0},
      {1.00146484375f, 0x3C01},
      {1.0009765625f * 1.0004f, 0x3C01},
      {std::numeric_limits<float>::infinity(), 0x7C00},
  };
  for (const ToHalf& c : toHalf) EXPECT_EQ(FloatToHalf(c.value), c.half) << c.value;
  const std::uint16_t nan = FloatToHalf(std::numeric_limits<float>::quiet_NaN());
  EXPECT_EQ(nan & 0x7C00, 0x7C00);
  EXPECT_NE(nan & 0x3FF, 0);

  EXPECT_EQ(HalfToFloat(0x3C00), 1.0f);
  EXPECT_EQ(HalfToFloat(0), 0.0f);
  EXPECT_EQ(HalfToFloat(0xC000), -2.0f);
  EXPECT_EQ(HalfToFloat(0x7BFF), 65504.0f);
  EXPECT_EQ(HalfToFloat(0x8000), -std::ldexp(1.0f, -15));
  for (std::uint32_t h = 0x0400; h < 0x7C00; h += 0x0123) {
    EXPECT_EQ(FloatToHalf(HalfToFloat(static_cast<std::uint16_t>(h))), h);
  }
}

}  // namespace
