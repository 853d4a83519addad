// The solid-colour rule shared by boxes, lines, circles and ovals: worked
// results of every blend mode in both depths, the tint, the packed add and
// subtract against their per-channel descriptions, and the images and modes
// that draw nothing.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "DxMemImg.h"
#include "DxMemImgShape.h"
#include "DxMemory.h"
#include "ShapeTestUtil.h"
#include "Support/SoftRenderImages.h"
#include "Support/TestLcg.h"

namespace {

using namespace GameLib;
using shapetest::kRgb565;
using shapetest::kXrgb;
using testsupport::GuardedSoftImage;
using testsupport::ReadSoftPixel;
using testsupport::SoftImage;
using testsupport::SoftImageLayout;
using testsupport::WriteSoftPixel;

// Checks what a solid colour does to a pixel, using three kinds of evidence. A table of worked
// results runs through box, line, circle and oval on a one-pixel image. Box fills over many pixel
// values are compared with plain per-channel arithmetic, which stands apart from the packed or
// table-driven code under test. The remaining tests draw where a mode, parameter or image layout
// is refused and expect no change, with ovals on 32-bit alpha images as the exception. Blend mode,
// parameter and tint are shared render state that lasts from draw to draw, so they are set before
// the shape is drawn.
class ShapeColor : public shapetest::ShapeFixture {};

constexpr std::uint32_t kNoTint = MEMIMG_NO_TINT;

// One draw on one pixel. As an example, mode 10 with p 255 and colour 0 over 0 aims at 255: in
// 32-bit 255 * 255 / 256 gives 254 (0xFE), while in 16-bit 31 * 255 / 255 gives the full 31. The
// two depths divide differently, so a result for one can't be carried over to the other.
struct ColorCase {
  const char* what;
  // 1 selects the 32-bit image; any other value selects the 16-bit one.
  std::int32_t format;
  std::int32_t mode;
  std::int32_t p;
  // Red is in bits 16-23, green in 8-15 and blue in 0-7, for 16-bit images too, where each byte
  // scales the matching field.
  std::uint32_t tint;
  std::uint32_t color;
  // The blend reads this value, so it matters in the modes that mix, and its top byte shows
  // whether a mode keeps, clears or replaces the fourth byte.
  std::uint32_t before;
  std::uint32_t after;
};

// Hand-worked results; 16-bit values are R5G6B5 words.
const ColorCase kCases[] = {
    // Tint: channel (16-bit: field) x tint byte / 255, truncated, as the
    // graph draws tint; the fourth byte is kept.
    {"tint halves 32-bit", 1, 0, 0, 0x808080, 0x00FF00FF, 0, 0x00800080},
    {"tint with fourth byte", 1, 0, 0, 0xFF80FF, 0x12FF8040, 0, 0x12FF4040},
    {"tint 215 of white 32-bit", 1, 0, 0, 0xD7FFFF, 0x00FFFFFF, 0, 0x00D7FFFF},
    {"tint 100, 200, 0 of white 32-bit", 1, 0, 0, 0x64C800, 0x00FFFFFF, 0, 0x0064C800},
    {"tint 16-bit", 0, 0, 0, 0x808080, 0xFFFF, 0, 0x7BEF},
    {"tint 255 keeps a full field, 254 lowers it", 0, 0, 0, 0xFFFFFE, 0xFFFF, 0, 0xFFFE},
    {"tint bits 24-31 do not count", 1, 0, 0, 0xAAFFFFFF, 0x00FFFFFF, 0, 0x00FFFFFF},
    // Copy.
    {"copy 32-bit stores the fourth byte", 1, 0, 77, kNoTint, 0x5A102030, 0xFF000000, 0x5A102030},
    {"copy 16-bit ignores the upper half", 0, 0, 0, kNoTint, 0xABCD1234, 0xFFFF, 0x1234},
    // Alpha.
    {"alpha 255 is copy", 1, 1, 255, kNoTint, 0x5A102030, 0xFF000000, 0x5A102030},
    {"alpha 128 toward blue 255", 1, 1, 128, kNoTint, 0x000000FF, 0, 0x0000007F},
    {"alpha 128 black to white keeps byte 3", 1, 1, 128, kNoTint, 0x00FFFFFF, 0x33000000, 0x337F7F7F},
    {"alpha 128 green toward 252", 1, 1, 128, kNoTint, 0x0000FC00, 0, 0x00007E00},
    {"alpha 128 downward rounds down", 1, 1, 128, kNoTint, 0, 0x00FFFFFF, 0x007F7F7F},
    {"alpha 128 green 16-bit", 0, 1, 128, kNoTint, 0x07E0, 0, 0x03E0},
    {"alpha 128 white 16-bit", 0, 1, 128, kNoTint, 0xFFFF, 0, 0x7BEF},
    {"alpha 128 downward 16-bit truncates", 0, 1, 128, kNoTint, 0, 0xFFFF, 0x8410},
    // Add.
    {"add saturates red, byte 3 = 1", 1, 2, 255, kNoTint, 0x00FF0000, 0x00800000, 0x01FF0000},
    {"add saturates green on its own", 1, 2, 255, kNoTint, 0x00008000, 0x00008000, 0x0000FF00},
    {"add scales by p", 1, 2, 128, kNoTint, 0x00FF8040, 0x77000000, 0x00804020},
    {"add 16-bit green saturates on its own", 0, 2, 255, kNoTint, 0x07E0, 0x07C0, 0x07E0},
    {"add 16-bit scales fields", 0, 2, 128, kNoTint, 0xFFFF, 0, 0x7BEF},
    // Subtract.
    {"sub saturates blue at 0", 1, 3, 255, kNoTint, 0x00000080, 0x00000040, 0},
    {"sub nothing from black", 1, 3, 255, kNoTint, 0, 0, 0},
    {"sub takes each channel on its own", 1, 3, 255, kNoTint, 0x00000101, 0x00AA0302, 0x00AA0201},
    {"sub clears byte 3", 1, 3, 255, kNoTint, 0, 0xFF102030, 0x00102030},
    {"sub nothing from black 16-bit", 0, 3, 255, kNoTint, 0, 0, 0},
    {"sub black from white 16-bit", 0, 3, 255, kNoTint, 0, 0xFFFF, 0xFFFF},
    // Multiply.
    {"mul ignores p", 1, 4, 0, kNoTint, 0x00808080, 0xAAFFFFFF, 0xAA7F7F7F},
    {"mul white on white", 1, 4, 255, kNoTint, 0x00FFFFFF, 0xFFFFFFFF, 0xFFFEFEFE},
    {"mul white on white 16-bit", 0, 4, 255, kNoTint, 0xFFFF, 0xFFFF, 0xF7DE},
    // Inverted-colour alpha.
    {"invsrc 128 blue 255 goes to 0", 1, 10, 128, kNoTint, 0x000000FF, 0, 0x007F7F00},
    {"invsrc 255 falls one short", 1, 10, 255, kNoTint, 0, 0x44000000, 0x44FEFEFE},
    {"invsrc 255 16-bit is exact", 0, 10, 255, kNoTint, 0, 0, 0xFFFF},
    {"invsrc 0 leaves the pixel", 1, 10, 0, kNoTint, 0, 0x00123456, 0x00123456},
    // Weighted multiply.
    {"mula 255 grey on white", 1, 11, 255, kNoTint, 0x00808080, 0x00FFFFFF, 0x007F7F7F},
    {"mula 128 16-bit", 0, 11, 128, kNoTint, 0, 0xFFFF, 0x8410},
    {"mula 0 leaves the pixel", 0, 11, 0, kNoTint, 0, 0x1234, 0x1234},
};

// Every shape, drawn so that it covers pixel (0, 0) of a 1x1 image once.
struct ShapeDraw {
  const char* name;
  std::function<void(MEMIMG*, std::uint32_t)> draw;
};
// Covering the pixel once matters because a second blend would change the result. The line's far
// end (1, 0) falls outside the image, and the circle is filled because an outline of radius 0
// blends its centre four times.
const ShapeDraw kShapes[] = {
    {"box", [](MEMIMG* i, std::uint32_t c) { MemImg_FillBox(i, nullptr, c); }},
    {"line", [](MEMIMG* i, std::uint32_t c) { MemImg_DrawLine(i, 0, 0, 1, 0, c); }},
    {"circle", [](MEMIMG* i, std::uint32_t c) { MemImg_DrawCircle(i, 0, 0, 0, c, 1, 0, 0); }},
    {"oval", [](MEMIMG* i, std::uint32_t c) { MemImg_DrawOval(i, 0, 0, 1, 1, c, 1, 0, 0); }},
};

TEST_F(ShapeColor, EveryShapeGivesTheWorkedResults) {
  for (const ShapeDraw& shape : kShapes) {
    for (const ColorCase& c : kCases) {
      // A fresh image for each case, since the previous draw has already changed its pixel.
      SoftImage image(1, 1, c.format == 1 ? kXrgb : kRgb565, {c.before});
      SetMode(c.mode, c.p);
      // Set for the untinted rows as well; otherwise the tint of an earlier row would still be in
      // force.
      MemImg_SetDrawBright(c.tint);
      shape.draw(image.get(), c.color);
      EXPECT_EQ(ReadSoftPixel(*image, 0, 0), c.after) << shape.name << ": " << c.what << std::hex
                                                       << " got 0x" << ReadSoftPixel(*image, 0, 0);
    }
  }
}

// Add and subtract written out channel by channel: each channel saturates
// on its own; a 32-bit sum's fourth byte is 1 when red overflowed.
std::uint32_t AddByChannels32(std::uint32_t d, std::uint32_t a) {
  // Starting from zero drops the fourth byte of d, so the sum's top byte is 0 or 1 whatever the
  // pixel held before.
  std::uint32_t out = 0;
  for (int shift = 0; shift <= 16; shift += 8) {
    const std::uint32_t v = ((d >> shift) & 0xFF) + ((a >> shift) & 0xFF);
    out |= std::min(v, 255u) << shift;
    // Red alone reports its overflow: 0x80 + 0xFF is 0x17F, stored as 0xFF with bit 24 set. Green
    // at 0x80 + 0x80 also saturates to 0xFF, but must leave red untouched.
    if (shift == 16 && v > 255) out |= 1u << 24;
  }
  return out;
}
std::uint32_t SubByChannels32(std::uint32_t d, std::uint32_t a) {
  std::uint32_t out = 0;
  for (int shift = 0; shift <= 16; shift += 8) {
    const std::uint32_t dc = (d >> shift) & 0xFF, ac = (a >> shift) & 0xFF;
    // The comparison comes before the subtraction because the values are unsigned: 0x40 - 0x80
    // would wrap round and its high bits would spoil the other channels.
    out |= (dc > ac ? dc - ac : 0) << shift;
  }
  return out;
}
std::uint32_t AddByFields16(std::uint32_t d, std::uint32_t a) {
  // Green has six bits and saturates at 63, red and blue at 31. Clamping before packing keeps a
  // full field from carrying into its neighbour: 0x07C0 + 0x07E0 is 62 + 63 in green, which gives
  // 0x07E0.
  return Rgb565Pack(std::min(Rgb565Red(d) + Rgb565Red(a), 31u), std::min(Rgb565Green(d) + Rgb565Green(a), 63u),
                    std::min(Rgb565Blue(d) + Rgb565Blue(a), 31u));
}
std::uint32_t SubByFields16(std::uint32_t d, std::uint32_t a) {
  // Holds the difference at 0, as unsigned subtraction would wrap.
  auto held = [](std::uint32_t x, std::uint32_t y) { return x > y ? x - y : 0u; };
  return Rgb565Pack(held(Rgb565Red(d), Rgb565Red(a)), held(Rgb565Green(d), Rgb565Green(a)),
                    held(Rgb565Blue(d), Rgb565Blue(a)));
}

// A fixed pseudo-random sequence for the sweeps.
using Lcg = testsupport::TestLcg<testsupport::LcgOutput::State>;

TEST_F(ShapeColor, PackedAddAndSubtractMatchTheirChannelDescriptions) {
  // 16-bit: every pixel value at once, under colours with full, empty and odd
  // fields; with p 255 the add value is the colour itself.
  std::vector<std::uint32_t> all(65536);
  // The pixel value equals its index, so value d sits at column d % 256, row d / 256, and the
  // check below can find it without a lookup.
  for (std::uint32_t i = 0; i < 65536; ++i) all[i] = i;
  const std::uint32_t colours16[] = {0x0000, 0xFFFF, 0x0821, 0xF7DE, 0x07E0, 0xF81F, 0x0020, 0x8410, 0x7BEF, 0x1234};
  for (std::int32_t mode : {MEMIMG_BLEND_ADD, MEMIMG_BLEND_SUB}) {
    for (std::uint32_t colour : colours16) {
      SoftImage image(256, 256, kRgb565, all);
      SetMode(mode, 255);
      MemImg_FillBox(image.get(), nullptr, colour);
      int bad = 0;
      // Stops after five mismatches per colour, so a broken blend doesn't flood the log with
      // thousands of failures.
      for (std::uint32_t d = 0; d < 65536 && bad < 5; ++d) {
        const std::uint32_t want = mode == MEMIMG_BLEND_ADD ? AddByFields16(d, colour) : SubByFields16(d, colour);
        const std::uint32_t got = ReadSoftPixel(*image, static_cast<std::int32_t>(d % 256), static_cast<std::int32_t>(d / 256));
        if (got != want) {
          ++bad;
          ADD_FAILURE() << "mode " << mode << std::hex << " colour 0x" << colour << " pixel 0x" << d << ": got 0x"
                        << got << ", want 0x" << want;
        }
      }
    }
  }

  // 32-bit: random pixels against random and edge colours.
  Lcg rng{12345};
  std::vector<std::uint32_t> pixels(128 * 128);
  for (std::uint32_t& v : pixels) v = rng.Next();
  // Random values seldom hit the ends, so the first four pixels pin channels at 0, 255, 254 and 1,
  // where saturation starts or just fails to start.
  pixels[0] = 0;
  pixels[1] = 0xFFFFFFFF;
  pixels[2] = 0x00FEFEFE;
  pixels[3] = 0x00010101;
  // 0xFF00FF00 has a full fourth byte, which shows that this byte of the colour takes no part in
  // the sum or difference.
  std::vector<std::uint32_t> colours32 = {0, 0x00FFFFFF, 0x00010101, 0x00FEFEFE, 0x00808080, 0xFF00FF00};
  for (int i = 0; i < 10; ++i) colours32.push_back(rng.Next());
  for (std::int32_t mode : {MEMIMG_BLEND_ADD, MEMIMG_BLEND_SUB}) {
    for (std::uint32_t colour : colours32) {
      // The vector keeps the values from before the fill; the expected results below are computed
      // from it, not from the image.
      SoftImage image(128, 128, kXrgb, pixels);
      SetMode(mode, 255);
      MemImg_FillBox(image.get(), nullptr, colour);
      int bad = 0;
      for (std::size_t i = 0; i < pixels.size() && bad < 5; ++i) {
        const std::uint32_t a = colour & 0x00FFFFFF;  // the add value has no fourth byte
        const std::uint32_t want = mode == MEMIMG_BLEND_ADD ? AddByChannels32(pixels[i], a)
                                                            : SubByChannels32(pixels[i], a);
        const std::uint32_t got = ReadSoftPixel(*image, static_cast<std::int32_t>(i % 128), static_cast<std::int32_t>(i / 128));
        if (got != want) {
          ++bad;
          ADD_FAILURE() << "mode " << mode << std::hex << " colour 0x" << colour << " pixel 0x" << pixels[i]
                        << ": got 0x" << got << ", want 0x" << want;
        }
      }
    }
  }
}

// The mixing modes written per channel: 32-bit d + floor((x - d) * p / 256),
// 16-bit f + trunc((x - f) * p / 255), computed here without the tables.
std::uint32_t MixByChannels32(std::int32_t mode, std::uint32_t d, std::uint32_t c, std::int32_t p) {
  // The mixing modes keep the pixel's fourth byte, unlike add and subtract.
  std::uint32_t out = d & 0xFF000000u;
  for (int shift = 0; shift <= 16; shift += 8) {
    const std::int32_t dc = static_cast<std::int32_t>((d >> shift) & 0xFF);
    const std::int32_t cc = static_cast<std::int32_t>((c >> shift) & 0xFF);
    // The three weighted modes differ just in the value they move toward: the colour itself, its
    // inverse, or the product of pixel and colour. Multiply skips the weighting, so p has no
    // effect on it.
    std::int32_t target = cc;
    if (mode == MEMIMG_BLEND_INVSRC) target = 255 - cc;
    if (mode == MEMIMG_BLEND_MULA) target = dc * cc / 256;
    std::int32_t v = dc * cc / 256;  // multiply
    if (mode != MEMIMG_BLEND_MUL) {
      const std::int32_t diff = (target - dc) * p;
      // C++ division truncates toward zero, while the rule rounds down, so a negative difference
      // is negated, rounded up and negated back. From 255 toward 0 at p 128 the difference is
      // -32640; (32640 + 255) / 256 is 128, and the result is 127. Plain division would give 128.
      v = dc + (diff >= 0 ? diff / 256 : -((-diff + 255) / 256));
    }
    // With p below 256 the result lies between the pixel and its target, so it fits its byte and
    // can't spill into the next channel.
    out |= static_cast<std::uint32_t>(v) << shift;
  }
  return out;
}
std::uint32_t MixByFields16(std::int32_t mode, std::uint32_t d, std::uint32_t c, std::int32_t p) {
  const std::int32_t shifts[3] = {11, 5, 0};
  const std::int32_t maxima[3] = {31, 63, 31};
  std::uint32_t out = 0;
  for (int i = 0; i < 3; ++i) {
    const std::int32_t f = static_cast<std::int32_t>((d >> shifts[i]) & static_cast<std::uint32_t>(maxima[i]));
    const std::int32_t cf = static_cast<std::int32_t>((c >> shifts[i]) & static_cast<std::uint32_t>(maxima[i]));
    // The product is shifted by the field's width, which divides by 32 or 64 and not by the
    // maximum. White on white therefore loses a step: 31 * 31 >> 5 is 30 and 63 * 63 >> 6 is 62,
    // which packs to 0xF7DE.
    const std::int32_t bits = maxima[i] == 63 ? 6 : 5;
    std::int32_t target = cf;
    if (mode == MEMIMG_BLEND_INVSRC) target = maxima[i] - cf;
    if (mode == MEMIMG_BLEND_MULA) target = (f * cf) >> bits;
    std::int32_t v = (f * cf) >> bits;  // multiply
    // Truncation makes a downward move stop short, where the 32-bit rule rounds down. From white
    // to black at p 128, 31 - 15 is 16 and 63 - 31 is 32, which packs to 0x8410.
    if (mode != MEMIMG_BLEND_MUL) v = f + (target - f) * p / 255;  // C++ division truncates toward zero
    out |= static_cast<std::uint32_t>(v) << shifts[i];
  }
  return out;
}

TEST_F(ShapeColor, MixingModesFollowTheirChannelRulesAtEveryParameterStep) {
  Lcg rng{99};
  std::vector<std::uint32_t> pixels32(64 * 64), pixels16(64 * 64);
  for (std::uint32_t& v : pixels32) v = rng.Next();
  // Taking the upper half leaves a value that fits a 16-bit pixel.
  for (std::uint32_t& v : pixels16) v = rng.Next() >> 16;
  pixels32[0] = 0;
  pixels32[1] = 0xFFFFFFFF;
  pixels16[0] = 0;
  pixels16[1] = 0xFFFF;
  const std::uint32_t colours[] = {0, 0xFFFFFFFF, 0x00FF00FF, 0x0000FF00, rng.Next(), rng.Next()};
  for (std::int32_t mode : {MEMIMG_BLEND_ALPHA, MEMIMG_BLEND_MUL, MEMIMG_BLEND_INVSRC, MEMIMG_BLEND_MULA}) {
    // 255 is left out because alpha at 255 becomes a copy that stores the colour's fourth byte,
    // while the model above keeps the pixel's and would fall one short of a full channel.
    for (std::int32_t p : {1, 2, 77, 128, 200, 254}) {
      for (std::uint32_t colour : colours) {
        SoftImage image32(64, 64, kXrgb, pixels32);
        SoftImage image16(64, 64, kRgb565, pixels16);
        SetMode(mode, p);
        MemImg_FillBox(image32.get(), nullptr, colour);
        MemImg_FillBox(image16.get(), nullptr, colour);
        int bad = 0;
        for (std::size_t i = 0; i < pixels32.size() && bad < 5; ++i) {
          const auto x = static_cast<std::int32_t>(i % 64), y = static_cast<std::int32_t>(i / 64);
          const std::uint32_t want32 = MixByChannels32(mode, pixels32[i], colour, p);
          // The 16-bit image gets the same 32-bit colour word and uses its lower half, so the
          // model is given that half: 0x00FF00FF acts as 0x00FF.
          const std::uint32_t want16 = MixByFields16(mode, pixels16[i], colour & 0xFFFF, p);
          if (ReadSoftPixel(*image32, x, y) != want32 || ReadSoftPixel(*image16, x, y) != want16) {
            ++bad;
            ADD_FAILURE() << "mode " << mode << " p " << p << std::hex << " colour 0x" << colour << ": 32-bit 0x"
                          << pixels32[i] << " -> 0x" << ReadSoftPixel(*image32, x, y) << " (want 0x" << want32
                          << "), 16-bit 0x" << pixels16[i] << " -> 0x" << ReadSoftPixel(*image16, x, y)
                          << " (want 0x" << want16 << ")";
          }
        }
      }
    }
  }
}

TEST_F(ShapeColor, ModesAndParametersThatDrawNothingLeaveEveryShapeUnchanged) {
  struct ModeCase { std::int32_t mode, p; };
  // The first three are supported modes refused because p is 0. The rest have a nonzero p, so the
  // mode number itself must be the reason that nothing is drawn.
  const ModeCase refused[] = {{1, 0}, {2, 0}, {3, 0}, {5, 255}, {9, 255}, {12, 255}, {-1, 255}, {0x7FFFFFFF, 128}};
  for (const ShapeDraw& shape : kShapes) {
    for (std::int32_t format : {MEMIMG_FORMAT_RGB565, MEMIMG_FORMAT_XRGB8888}) {
      for (const ModeCase& m : refused) {
        // The background fits both depths and differs from the white drawn over it, so a refused
        // mode that fell back to a copy would be noticed.
        GuardedSoftImage image(1, 1, SoftImageLayout{format, 0, 0, 0}, 0x1234);
        SetMode(m.mode, m.p);
        shape.draw(image.get(), 0xFFFFFFFF);
        EXPECT_TRUE(image.VerifyUnchanged()) << shape.name << " format " << format << " mode " << m.mode << " p "
                                             << m.p;
      }
    }
  }
}

TEST_F(ShapeColor, PaletteAlphaAndSingleChannelImagesAreLeftAlone) {
  // Lines draw on alpha images (see ShapeLineTest) and ovals on 32-bit ones
  // (below); every other refusal holds for every shape.
  const SoftImageLayout refused[] = {
      {MEMIMG_FORMAT_RGB565, 1, 0, 0},   {MEMIMG_FORMAT_XRGB8888, 1, 0, 0}, {MEMIMG_FORMAT_RGB565, 0, 1, 0},
      {MEMIMG_FORMAT_XRGB8888, 0, 1, 0}, {MEMIMG_FORMAT_CHANNEL8, 0, 0, 0}, {MEMIMG_FORMAT_CHANNEL16, 0, 0, 0},
  };
  // These shapes lie wholly inside the 9 x 7 image; the circle, for one, spans columns 1 to 7 and
  // rows 0 to 6. An unchanged image therefore comes from the refusal and not from clipping.
  // Outlines and filled forms are listed apart so that both are tried.
  const ShapeDraw bigger[] = {
      {"box", [](MEMIMG* i, std::uint32_t c) { MemImg_FillBox(i, nullptr, c); }},
      {"line", [](MEMIMG* i, std::uint32_t c) { MemImg_DrawLine(i, 0, 0, 8, 5, c); }},
      {"circle outline", [](MEMIMG* i, std::uint32_t c) { MemImg_DrawCircle(i, 4, 3, 3, c, 0, 0, 0); }},
      {"circle filled", [](MEMIMG* i, std::uint32_t c) { MemImg_DrawCircle(i, 4, 3, 3, c, 1, 0, 0); }},
      {"oval outline", [](MEMIMG* i, std::uint32_t c) { MemImg_DrawOval(i, 4, 3, 4, 2, c, 0, 0, 0); }},
      {"oval filled", [](MEMIMG* i, std::uint32_t c) { MemImg_DrawOval(i, 4, 3, 4, 2, c, 1, 0, 0); }},
  };
  // Taken before the loop makes any image. The images are gone again when the count is compared,
  // so a difference means that a block was left behind.
  const int before = GetMemAllocCount();
  for (const ShapeDraw& shape : bigger) {
    for (const SoftImageLayout& layout : refused) {
      if (layout.useAlpha != 0 && std::string_view(shape.name) == "line") continue;
      // Ovals are let off for the 32-bit alpha layout alone and must still refuse 16-bit alpha.
      // The four-letter prefix matches both the outline and the filled entry.
      if (layout.useAlpha != 0 && layout.format == MEMIMG_FORMAT_XRGB8888 &&
          std::string_view(shape.name).substr(0, 4) == "oval")
        continue;
      GuardedSoftImage image(9, 7, layout, 0x11);
      shape.draw(image.get(), 0xFFFFFFFF);
      EXPECT_TRUE(image.VerifyUnchanged()) << shape.name << " format " << layout.format << " palette "
                                           << layout.usePalette << " alpha " << layout.useAlpha;
    }
  }
  EXPECT_EQ(GetMemAllocCount(), before);  // the filled shapes gave their row marks back
}

// A 32-bit image with alpha has four-byte pixels like a plain one: an oval
// writes the same pixel values there, alpha byte included, and nothing else.
TEST_F(ShapeColor, OvalsDrawOnThirtyTwoBitImagesWithAlphaAsOnPlainOnes) {
  const std::pair<const char*, int> forms[] = {{"outline", 0}, {"filled", 1}};
  for (const auto& [what, fill] : forms) {
    SCOPED_TRACE(what);
    for (const std::int32_t mode : {MEMIMG_BLEND_COPY, MEMIMG_BLEND_ALPHA}) {
      SetMode(mode, 128);
      // Background and colour differ in all four bytes. Copy therefore changes the fourth byte and
      // alpha keeps it, and a drawn pixel can be told from an untouched one in both modes.
      GuardedSoftImage plain(9, 7, SoftImageLayout{MEMIMG_FORMAT_XRGB8888, 0, 0, 0}, 0x40112233);
      GuardedSoftImage alpha(9, 7, SoftImageLayout{MEMIMG_FORMAT_XRGB8888, 0, 1, 0}, 0x40112233);
      MemImg_DrawOval(plain.get(), 4, 3, 4, 2, 0xC0F0E0D0, fill, 0, 0);
      MemImg_DrawOval(alpha.get(), 4, 3, 4, 2, 0xC0F0E0D0, fill, 0, 0);
      int drawn = 0;
      for (int y = 0; y < 7; ++y) {
        for (int x = 0; x < 9; ++x) {
          EXPECT_EQ(ReadSoftPixel(*alpha, x, y), ReadSoftPixel(*plain, x, y)) << x << ", " << y << " mode " << mode;
          drawn += ReadSoftPixel(*alpha, x, y) != 0x40112233 ? 1 : 0;
        }
      }
      if (fill != 0) EXPECT_EQ(drawn, 9 + 2 * 7 + 2 * 3) << mode;  // rows of 9, 7 and 3 pixels
      // For the outline this is what rules out two untouched images agreeing with each other.
      EXPECT_GT(drawn, 0) << mode;
      EXPECT_TRUE(alpha.VerifyGuard());
    }
  }
}

TEST_F(ShapeColor, ReleasedOrMissingImagesAreIgnored) {
  // A zeroed image stands for a released one. Filled circles and ovals are tried on it and
  // outlines on the null pointer; apart from the marker check at the end, the test passes by
  // getting through the calls.
  MEMIMG released{};
  MemImg_FillBox(&released, nullptr, 1);
  MemImg_DrawLine(&released, 0, 0, 5, 5, 1);
  MemImg_DrawCircle(&released, 0, 0, 3, 1, 1, 0, 0);
  MemImg_DrawOval(&released, 0, 0, 3, 2, 1, 1, 0, 0);
  MemImg_FillBox(nullptr, nullptr, 1);
  MemImg_DrawLine(nullptr, 0, 0, 5, 5, 1);
  MemImg_DrawCircle(nullptr, 0, 0, 3, 1, 0, 0, 0);
  MemImg_DrawOval(nullptr, 0, 0, 3, 2, 1, 0, 0, 0);
  EXPECT_EQ(released.marker, 0u);
}

}  // namespace
