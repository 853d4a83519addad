// Every blend mode of the one-to-one image blit: the hand-computed pixel
// values of copy and alpha mode, the parameter's special values, and a sweep
// of every variant of every mode against the per-channel model.
#include <array>

#include "BltModel.h"

namespace {

using namespace blttest;
using testsupport::GuardedSoftImage;

// ---------------------------------------------------------------------------
// Single pixels with values worked out by hand.

const PixelCase kPixelCases[] = {
    // Copy mode: factor mix.
    {"factor 128, 255 over 0", k32, Kind::Plain, 0, kNoTint, 128, 0, 0, Grey(255), Grey(0, 0x5A), Grey(127, 0x5A)},
    {"factor 128, 0 over 255", k32, Kind::Plain, 0, kNoTint, 128, 0, 0, Grey(0), Grey(255), Grey(127)},
    {"factor 255, 255 over 0", k32, Kind::Plain, 0, kNoTint, 255, 0, 0, Grey(255), Grey(0), Grey(254)},
    {"factor 0 leaves the destination", k32, Kind::Plain, 0, kNoTint, 0, 0, 0, Grey(255), Grey(9, 1), Grey(9, 1)},
    // Copy mode: alpha mix (flag on, alpha 1-254).
    {"alpha 128, 255 over 0", k32, Kind::Alpha, 1, kNoTint, -1, 0, 0, Grey(255, 128), Grey(0, 7), Grey(127, 7)},
    {"alpha 128, 0 over 255", k32, Kind::Alpha, 1, kNoTint, -1, 0, 0, Grey(0, 128), Grey(255), Grey(127)},
    {"alpha 1, 255 over 0", k32, Kind::Alpha, 1, kNoTint, -1, 0, 0, Grey(255, 1), Grey(0), Grey(0)},
    {"alpha 1, 0 over 255", k32, Kind::Alpha, 1, kNoTint, -1, 0, 0, Grey(0, 1), Grey(255), Grey(254)},
    {"alpha 100, 250 over 10", k32, Kind::Alpha, 1, kNoTint, -1, 0, 0, Grey(250, 100), Grey(10), Grey(103)},
    {"16-bit alpha 128, red 31 over 0", k16, Kind::Alpha, 1, kNoTint, -1, 0, 0, Alpha16(Red16(31), 128), 0,
     Red16(15)},
    {"16-bit alpha 128, red 0 over 31", k16, Kind::Alpha, 1, kNoTint, -1, 0, 0, Alpha16(0, 128), Red16(31),
     Red16(15)},
    {"16-bit alpha 128, green 63 over 0", k16, Kind::Alpha, 1, kNoTint, -1, 0, 0, Alpha16(Green16(63), 128), 0,
     Green16(31)},
    // Copy mode: factor-alpha mix.
    {"f 255 a 254, 255 over 0", k32, Kind::Alpha, 1, kNoTint, 255, 0, 0, Grey(255, 254), Grey(0), Grey(252)},
    {"f 255 a 254, 0 over 255", k32, Kind::Alpha, 1, kNoTint, 255, 0, 0, Grey(0, 254), Grey(255), Grey(2)},
    {"f 128 a 128, 255 over 0", k32, Kind::Alpha, 1, kNoTint, 128, 0, 0, Grey(255, 128), Grey(0), Grey(63)},
    {"f 128 a 128, 0 over 255", k32, Kind::Alpha, 1, kNoTint, 128, 0, 0, Grey(0, 128), Grey(255), Grey(191)},
    {"16-bit f 255 a 254, red 31 over 0", k16, Kind::Alpha, 1, kNoTint, 255, 0, 0, Alpha16(Red16(31), 254), 0,
     Red16(30)},
    // Copy mode: alpha sources with the flag on and off.
    {"flag on, alpha 0 skipped", k32, Kind::Alpha, 1, kNoTint, -1, 0, 0, Grey(200, 0), Grey(3, 4), Grey(3, 4)},
    {"flag on, alpha 255 stored whole", k32, Kind::Alpha, 1, kNoTint, -1, 0, 0, Grey(200, 255), Grey(3, 4),
     Grey(200, 255)},
    {"flag off, alpha 0 stored whole", k32, Kind::Alpha, 0, kNoTint, -1, 0, 0, Grey(200, 0), Grey(3, 4),
     Grey(200, 0)},
    {"flag off, 16-bit alpha 0 stored whole", k16, Kind::Alpha, 0, kNoTint, -1, 0, 0, Alpha16(0x1234, 0), 0xFFFF,
     0x1234},
    {"flag off with a tint mixes alpha 255: 254", k32, Kind::Alpha, 0, 0x00FFFFFF - 1, -1, 0, 0,
     0xFFFF0000u, 0, 0x00FE0000},
    {"flag on with a tint stores alpha 255 exactly", k32, Kind::Alpha, 1, 0x00FFFFFE, -1, 0, 0, 0xFFFF0000u,
     Grey(0, 9), 0x09FF0000},
    {"flag off with a blend image mixes alpha 0: nothing", k32, Kind::Alpha, 0, kNoTint, 255, 0, 0, Grey(200, 0),
     Grey(3, 4), Grey(3, 4)},
    {"keyed pixel skipped whatever its factor", k32, Kind::Plain, 1, kNoTint, 255, 0, 0, 0x00ABCDEF, Grey(1),
     Grey(1)},
    {"palette entry stored with its fourth byte", k32, Kind::Palette, 0, kNoTint, -1, 0, 0, 0x33445566, Grey(0, 9),
     0x33445566},
    {"palette entry under a tint keeps the destination's fourth byte", k32, Kind::Palette, 0, 0x00FFFFFE, -1, 0, 0,
     0x33FFFFFF, Grey(0, 9), 0x09FFFFFE},
    {"copy mode ignores p", k32, Kind::Plain, 0, kNoTint, -1, 0, 77, 0x33445566, 0, 0x33445566},

    // Alpha mode.
    {"p 128, 255 over 0", k32, Kind::Plain, 0, kNoTint, -1, 1, 128, Grey(255, 1), Grey(0, 0x5A), Grey(127, 0x5A)},
    {"p 128, 0 over 255", k32, Kind::Plain, 0, kNoTint, -1, 1, 128, Grey(0), Grey(255), Grey(127)},
    {"p 1, 255 over 200", k32, Kind::Plain, 0, kNoTint, -1, 1, 1, Grey(255), Grey(200), Grey(200)},
    {"p 1, 0 over 200", k32, Kind::Plain, 0, kNoTint, -1, 1, 1, Grey(0), Grey(200), Grey(199)},
    {"16-bit p 128, red 31 over 0", k16, Kind::Plain, 0, kNoTint, -1, 1, 128, Red16(31), 0, Red16(15)},
    {"16-bit p 128, red 0 over 31", k16, Kind::Plain, 0, kNoTint, -1, 1, 128, 0, Red16(31), Red16(16)},
    {"16-bit p 128, green 63 over 0", k16, Kind::Plain, 0, kNoTint, -1, 1, 128, Green16(63), 0, Green16(31)},
    {"f 255 p 254, 255 over 0", k32, Kind::Plain, 0, kNoTint, 255, 1, 254, Grey(255), Grey(0), Grey(252)},
    {"f 255 p 254, 0 over 1", k32, Kind::Plain, 0, kNoTint, 255, 1, 254, Grey(0), Grey(1), Grey(0)},
    {"alpha 255 flag on, 2 over 0", k32, Kind::Alpha, 1, kNoTint, -1, 1, 128, Grey(2, 255), Grey(0), Grey(1)},
    {"alpha 255 flag off, 2 over 0", k32, Kind::Alpha, 0, kNoTint, -1, 1, 128, Grey(2, 255), Grey(0), Grey(0)},
    {"16-bit alpha 255 flag on, red 0 over 31", k16, Kind::Alpha, 1, kNoTint, -1, 1, 128, Alpha16(0, 255),
     Red16(31), Red16(16)},
    {"16-bit alpha 255 flag off, red 0 over 31", k16, Kind::Alpha, 0, kNoTint, -1, 1, 128, Alpha16(0, 255),
     Red16(31), Red16(15)},
    {"p 200 a 100, 10 over 250", k32, Kind::Alpha, 1, kNoTint, -1, 1, 200, Grey(10, 100), Grey(250, 0x77),
     Grey(176, 0x77)},
    {"p 128 f 128 a 128, 255 over 0", k32, Kind::Alpha, 1, kNoTint, 128, 1, 128, Grey(255, 128), Grey(0),
     Grey(31)},
    {"tint before the mix", k32, Kind::Plain, 0, 0x00800000, -1, 1, 128, 0x00FFFFFF, 0, 0x00400000},
    {"p 255 is copy mode", k32, Kind::Alpha, 0, kNoTint, -1, 1, 255, Grey(200, 0), Grey(3, 4), Grey(200, 0)},
    {"p 0 draws nothing", k32, Kind::Plain, 0, kNoTint, -1, 1, 0, Grey(200), Grey(3, 4), Grey(3, 4)},
};
// Each 32-bit copy or alpha row can be worked as dest + ((source - dest) * weights >> 8 per
// weight), the shift rounding down. Alpha 100, 250 over 10: 240 * 100 >> 8 = 93, so 103. With 0
// over 255 at alpha 1, -255 >> 8 is -1, so 254. Weights multiply before the one shift: p 200 with
// alpha 100 takes 10 over 250 to 250 - 74 = 176. The 16-bit rows do not all round this way: at
// 128, red 0 over 31 gives 15 by pixel alpha but 16 by p.
TEST_F(BltTest, HandComputedPixelsOfCopyAndAlphaMode) {
  IdentityFactors();
  for (const PixelCase& c : kPixelCases) RunPixelCase(c, false);
}

// ---------------------------------------------------------------------------
// The model sweep.

struct ModeP {
  // The pair handed to MemImg_SetBlendMode. Copy and multiply appear with two p values because
  // both ignore p, so a variant that lets p leak in fails here. Alpha mode leaves out 0 and 255,
  // which the last test of this file covers by comparing whole images.
  std::int32_t mode, p;
};
// Each mode at the parameter values its rules treat apart and between them.
const ModeP kSweepModes[] = {
    {MEMIMG_BLEND_COPY, 0},    {MEMIMG_BLEND_COPY, 200},   {MEMIMG_BLEND_ALPHA, 1},    {MEMIMG_BLEND_ALPHA, 128},
    {MEMIMG_BLEND_ALPHA, 254}, {MEMIMG_BLEND_ADD, 0},      {MEMIMG_BLEND_ADD, 1},      {MEMIMG_BLEND_ADD, 131},
    {MEMIMG_BLEND_ADD, 255},   {MEMIMG_BLEND_SUB, 0},      {MEMIMG_BLEND_SUB, 131},    {MEMIMG_BLEND_SUB, 255},
    {MEMIMG_BLEND_MUL, 0},     {MEMIMG_BLEND_MUL, 255},    {MEMIMG_BLEND_INVSRC, 0},   {MEMIMG_BLEND_INVSRC, 131},
    {MEMIMG_BLEND_INVSRC, 255}, {MEMIMG_BLEND_MULA, 0},    {MEMIMG_BLEND_MULA, 1},     {MEMIMG_BLEND_MULA, 131},
    {MEMIMG_BLEND_MULA, 255},
};

// Draws a 9 x 7 random source at (-2, 1) into a guarded 8 x 8 destination
// whose draw area stops one column and one line short of its edges, and
// checks every pixel against the model and every byte outside the drawn
// rectangle.
void CheckAgainstModel(const Settings& s, std::mt19937& rng) {
  // The sweep calls this function for 1008 combinations, so a failure is of little use without the
  // settings that produced it.
  SCOPED_TRACE(::testing::Message() << "format " << s.format << " kind " << static_cast<int>(s.kind) << " tint "
                                    << s.tint << " blend " << s.blend << " flag " << s.flag << " mode " << s.mode
                                    << " p " << s.p);
  // The key is an index for a palette source and a pixel value otherwise. The 32-bit key has a
  // nonzero fourth byte, which the key comparison has to ignore, so a blit that compares whole
  // words can part from the model.
  const std::uint32_t key = s.kind == Kind::Palette ? 9 : (s.format == k32 ? 0x01ABCDEF : 0xABCD);
  const SoftImageLayout layout = LayoutOf(s.format, s.kind, key);
  // The raw values stay in a vector because the check below needs them again, by index, after the
  // draw.
  const std::vector<std::uint32_t> pixels = RandomSourcePixels(rng, 9 * 7, layout);
  SoftImage src(9, 7, layout, pixels);
  if (s.kind == Kind::Palette) RandomPalette(rng, *src);
  // One blend byte per source pixel, in the same 9-wide order, so one index serves both vectors.
  // The bytes are drawn from the generator even when s.blend is false, which keeps the random
  // sequence independent of that setting.
  const std::vector<std::uint32_t> bytes = RandomValues(rng, 9 * 7, 0xFF);
  SoftImage blend(9, 7, {2}, bytes);
  GuardedSoftImage dst(8, 8, {s.format});
  // The draw overwrites the destination, so this copy is the model's only record of what lay under
  // each pixel. A 16-bit destination gets values of at most 0xFFFF.
  const std::vector<std::uint32_t> before = RandomValues(rng, 64, s.format == k32 ? 0xFFFFFFFF : 0xFFFF);
  FillPixels(*dst, before);
  // Arming follows the fill, so that the random background is the state the later check compares
  // with.
  dst.Arm();

  // Mode, parameter and tint are global render state and not arguments of the draw, so they have
  // to be set before it on each call. Otherwise the values of the previous combination would still
  // apply.
  MemImg_SetBlendMode(s.mode, s.p);
  MemImg_SetDrawBright(s.tint ? kTint : MEMIMG_NO_TINT);
  // The caller must have set the draw area to (0, 0, 7, 7). Two source columns fall off the left
  // edge and the remaining seven end exactly at the area's right edge. Of the seven lines, which
  // would cover y 1 to 7, the last is cut by the area although the destination still has room for
  // it. That leaves 42 pixels.
  MemImg_DrawImage(dst.get(), src.get(), -2, 1, s.flag, s.blend ? blend.get() : nullptr);

  EXPECT_TRUE(dst.VerifyOnlyInside({0, 1, 7, 7}));
  for (std::int32_t y = 1; y < 7; ++y) {
    for (std::int32_t x = 0; x < 7; ++x) {
      // Undoes the draw position (-2, 1): destination (0, 1) reads source index 2, and destination
      // (6, 6) reads 5 * 9 + 8 = 53.
      const std::size_t si = static_cast<std::size_t>((y - 1) * 9 + x + 2);
      const std::uint32_t raw = pixels[si];
      // The model takes both forms of the pixel. For a palette source the raw value is the index
      // that the key is compared with, while the colour is what gets blended.
      const std::uint32_t color = ColorOf(*src, raw);
      const std::int64_t f = MemImgRenderState.blendGraphFactors[bytes[si]];
      const std::uint32_t want = ModelPixel(s, key, raw, color, f, before[static_cast<std::size_t>(y * 8 + x)]);
      const std::uint32_t got = ReadSoftPixel(*dst, x, y);
      if (got != want) {
        ADD_FAILURE() << "pixel (" << x << ", " << y << ") source 0x" << std::hex << raw << " dest 0x"
                      << before[static_cast<std::size_t>(y * 8 + x)] << std::dec << " factor " << f << ": got 0x"
                      << std::hex << got << ", want 0x" << want;
        // Stops at the first wrong pixel, since a broken variant tends to fail on many of them.
        // ADD_FAILURE is not fatal and this return leaves only the helper, so the sweep goes on
        // with the next combination.
        return;
      }
    }
  }
}

TEST_F(BltTest, EveryVariantOfEveryModeMatchesTheModel) {
  // The fixed seed makes a failure repeatable. One generator runs through the whole sweep, so
  // adding or reordering a mode changes the random images of the combinations after it.
  std::mt19937 rng(1401);
  for (int i = 0; i < 256; ++i) MemImgRenderState.blendGraphFactors[i] = static_cast<std::uint8_t>(rng());
  // Pinned after the random fill, which would overwrite them, so that the table is certain to hold
  // both ends of the factor range: 0 and the full 255.
  MemImgRenderState.blendGraphFactors[0] = 0;
  MemImgRenderState.blendGraphFactors[255] = 255;
  SetArea(0, 0, 7, 7);
  for (const std::int32_t format : {k16, k32}) {
    for (const Kind kind : {Kind::Plain, Kind::Palette, Kind::Alpha}) {
      for (const bool tint : {false, true}) {
        for (const bool blend : {false, true}) {
          for (const std::int32_t flag : {0, 1}) {
            for (const ModeP m : kSweepModes) {
              // The braces fill Settings by position, so their order has to follow its fields:
              // format, kind, tint, blend, flag, mode, p.
              CheckAgainstModel({format, kind, tint, blend, flag, m.mode, m.p}, rng);
            }
          }
        }
      }
    }
  }
}

// ---------------------------------------------------------------------------
// The parameter's special values, on the run-code path and both per-pixel
// loops of every variant.

TEST_F(BltTest, AlphaModeAt255EqualsCopyModeAndAt0ChangesNothing) {
  std::mt19937 rng(255);
  for (int i = 0; i < 256; ++i) MemImgRenderState.blendGraphFactors[i] = static_cast<std::uint8_t>(rng());
  for (const std::int32_t format : {k16, k32}) {
    for (const Kind kind : {Kind::Plain, Kind::Palette, Kind::Alpha}) {
      // The key is an index for the palette kind, hence a small number, while 0x1234 fits a pixel
      // of either format.
      const SoftImageLayout layout = LayoutOf(format, kind, kind == Kind::Palette ? 9 : 0x1234);
      RunImage src(70, 3, layout);
      ASSERT_TRUE(src.ok());
      FillPixels(*src, RandomSourcePixels(rng, 70 * 3, layout));
      if (kind == Kind::Palette) RandomPalette(rng, *src);
      // The run codes describe the pixels as they are now, so they are built after the fill and
      // the palette. Changing a pixel later would leave the table out of step with the image.
      src.BuildRuns();
      SoftImage blend(70, 3, {2}, RandomValues(rng, 70 * 3, 0xFF));
      const std::vector<std::uint32_t> background = RandomValues(rng, 70 * 3, format == k32 ? 0xFFFFFFFF : 0xFFFF);
      for (const std::uint32_t tint : {MEMIMG_NO_TINT, kTint}) {
        for (const bool withBlend : {false, true}) {
          // Flag 1 on this whole, unclipped image takes the run-code path. Flag 2 applies the same
          // transparency but goes pixel by pixel, and flag 0 goes pixel by pixel without it.
          for (const std::int32_t flag : {0, 1, 2}) {
            SCOPED_TRACE(::testing::Message() << "format " << format << " kind " << static_cast<int>(kind)
                                              << " tint " << std::hex << tint << std::dec << " blend " << withBlend
                                              << " flag " << flag);
            MemImg_SetDrawBright(tint);
            const MEMIMG* b = withBlend ? blend.get() : nullptr;
            // All four destinations start from the same background, so a difference between them
            // can come only from the mode and its parameter.
            SoftImage byCopy(70, 3, {format}, background);
            SoftImage byCopyOtherP(70, 3, {format}, background);
            SoftImage byAlpha255(70, 3, {format}, background);
            GuardedSoftImage byAlpha0(70, 3, {format});
            FillPixels(*byAlpha0, background);
            byAlpha0.Arm();
            MemImg_SetBlendMode(MEMIMG_BLEND_COPY, 0);
            MemImg_DrawImage(byCopy.get(), src.get(), 0, 0, flag, b);
            // Copy mode with a parameter that would halve the mix if it were taken into account.
            MemImg_SetBlendMode(MEMIMG_BLEND_COPY, 128);
            MemImg_DrawImage(byCopyOtherP.get(), src.get(), 0, 0, flag, b);
            MemImg_SetBlendMode(MEMIMG_BLEND_ALPHA, 255);
            MemImg_DrawImage(byAlpha255.get(), src.get(), 0, 0, flag, b);
            MemImg_SetBlendMode(MEMIMG_BLEND_ALPHA, 0);
            MemImg_DrawImage(byAlpha0.get(), src.get(), 0, 0, flag, b);
            EXPECT_TRUE(testsupport::SoftImagesEqual(*byAlpha255, *byCopy));
            EXPECT_TRUE(testsupport::SoftImagesEqual(*byCopyOtherP, *byCopy));
            // Stricter than comparing with the background alone, as the guarded image is checked
            // too.
            EXPECT_TRUE(byAlpha0.VerifyUnchanged());
          }
        }
      }
    }
  }
}

}  // namespace
