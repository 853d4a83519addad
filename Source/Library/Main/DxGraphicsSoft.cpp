// The software draw path for graphs: thin adapters that hand a draw to a
// kernel of the software renderer with the current software target and
// blend image, and the software screen they draw into. Blend mode, tint,
// draw area and blend-graph factors are already in the renderer's state.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>
#include <vector>

#include "DxBaseFunc.h"
#include "DxGraphics.h"
#include "DxGraphicsQuadGrid.h"
#include "DxGraphicsSoftBlend.h"
#include "DxLog.h"
#include "DxMemImgBlt.h"
#include "DxMemImgBltVector.h"
#include "DxMemImgRotate.h"
#include "DxMemImgShape.h"
#include "DxMemImgTriangle.h"
#include "DxMemory.h"
#include "DxShapeWalk.h"
#include "Windows/DxGraphicsDeviceRotate.h"
#include "Windows/DxGraphicsDeviceShape.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace GameLib {

namespace {

// The image draws go into, or null when there is none to draw into.
MEMIMG* Target() {
  MEMIMG* target = SoftwareDrawTargets.target;
  return target != nullptr && MemImg_IsReady(target) ? target : nullptr;
}

// ---- The alpha test ----------------------------------------------------------------------------------
//
// A test set with SetAlphaTestMode keeps a drawn pixel only where its alpha
// compares with the reference as asked (comparisons numbered 1 never, 2
// less, 3 equal, 4 less or equal, 5 greater, 6 not equal, 7 greater or
// equal, 8 always, as the devices number them). The alpha of a drawn pixel
// is the source pixel's (255 for an image without alpha, 0 where its colour
// key matches) weighed by the blend parameter in every blend mode but 0 and
// 4, as the devices carry the parameter in the vertex alpha.

bool AlphaTestOn() { return GraphicsDrawState.alphaTestMode != -1; }

// The weight of the blend parameter on a drawn pixel's alpha.
std::int32_t AlphaWeight() {
  const GraphicsDrawStateRecord& s = GraphicsDrawState;
  return s.blendMode != 0 && s.blendMode != 4 ? std::clamp(s.blendParam, 0, 255) : 255;
}

bool AlphaPasses(std::uint32_t alpha) {
  const GraphicsDrawStateRecord& s = GraphicsDrawState;
  return SoftBlend_AlphaPasses(s.alphaTestMode, (alpha * static_cast<std::uint32_t>(AlphaWeight()) + 127) / 255,
                               static_cast<std::uint32_t>(s.alphaTestRef));
}

// Whether each alpha of 0-255 passes the test set, as AlphaPasses says:
// made again only when the test, its reference or the weight changes.
const bool* PassingAlphas() {
  static bool passing[256];
  static std::int32_t madeFor[3] = {-2, -1, -1};
  const GraphicsDrawStateRecord& s = GraphicsDrawState;
  const std::int32_t key[3] = {s.alphaTestMode, s.alphaTestRef, AlphaWeight()};
  if (!std::equal(key, key + 3, madeFor)) {
    for (int alpha = 0; alpha < 256; ++alpha) passing[alpha] = AlphaPasses(static_cast<std::uint32_t>(alpha));
    std::copy(key, key + 3, madeFor);
  }
  return passing;
}

// The target of an untextured shape: its alpha is the draw's alone, so the
// test keeps or drops the whole shape.
MEMIMG* ShapeTarget() { return !AlphaTestOn() || AlphaPasses(255) ? Target() : nullptr; }

// The alpha of the source pixel at (x, y), as the test reads it; drawn
// without transparency (`keyed` false), a pixel of the colour key is opaque.
std::uint32_t TexelAlpha(const MEMIMG& image, int x, int y, bool keyed) {
  const SoftTexel texel = SoftBlend_ReadTexel(image, x, y);
  return keyed || image.shared->hasAlpha != 0 ? texel.a : 255u;
}

// Whether the draw goes through the devices' blend table: in the modes the
// kernels lack, and through a border fade in every mode, whose weights,
// step and alpha the table takes as the devices take them.
bool ThroughTable() {
  return SoftBlend_DrawsThroughTable(MemImgRenderState.blendMode, SoftwareDrawTargets.blendImage != nullptr);
}

// The texels of an image a draw reads and the pixels it covers: `box` holds
// every target pixel the kernel can cover, within the target and its draw
// area, and `reach` every texel the kernel reads for them. `placed`, when
// given, says the kernel puts the image texel for texel (see SoftPlacement).
struct DrawExtent {
  MemImgRect box;
  MemImgRect reach;
  const SoftPlacement* placed;
};

// Runs `draw(target, image, blendImage, trans)`, one software kernel over a
// graph's image, in the render state's blend mode: by the kernel itself, or
// through the devices' blend table, which weighs by the border fade's blend
// image itself.
template <class Draw>
void DrawInMode(MEMIMG* target, const MEMIMG& image, int trans, const DrawExtent& extent, Draw draw) {
  if (!ThroughTable()) {
    draw(target, &image, SoftwareDrawTargets.blendImage, trans);
    return;
  }
  SoftBlend_DrawThroughTable(
      target, &image, SoftwareDrawTargets.blendImage, trans, 0, &extent.box,
      [&](MEMIMG* to, const MEMIMG* from, int flag, std::uint32_t) { draw(to, from, nullptr, flag); }, extent.placed,
      &extent.reach);
}

// Draws as DrawInMode, and then takes back every target pixel that a source
// pixel failing the test drew. Which target pixels came from which source
// pixels follows from the placement of a draw texel for texel; for any
// other draw it is found by the same kernel: it draws a map of the texels
// it reaches, lit where the test fails, plainly copied into a blank scratch
// image over the pixels the draw can cover. `shown`, when given, is drawn
// in place of `image`, whose alpha the test still reads: the same texels
// with the alpha the draw does not blend by.
template <class Draw>
void DrawWithAlphaTest(MEMIMG* target, const MEMIMG& image, int trans, const DrawExtent& extent, Draw draw,
                       const MEMIMG* shown = nullptr) {
  const MEMIMG& drawn = shown != nullptr ? *shown : image;
  // Through a border fade the table tests the faded alpha itself.
  if (!AlphaTestOn() || (SoftwareDrawTargets.blendImage != nullptr && ThroughTable())) {
    DrawInMode(target, drawn, trans, extent, draw);
    return;
  }
  // Drawn without transparency, an image without an alpha channel has no
  // keyed texels: every texel is one of alpha 255 to the test, as on the
  // devices.
  const bool keyed = trans != 0;
  // A keyed texel is one of alpha 0 to the test, and a test that alpha 0
  // passes draws it as the devices do: in its own colour in blend mode 0,
  // here by the kernel drawing it without transparency. (The table draws
  // it at alpha 0 itself, and the kernels' other modes weigh by the alpha,
  // so that a texel of alpha 0 leaves the target as it was.) The key of a
  // text's work image stands for its glyphs' clear texels, which the
  // devices never draw: it stays a key.
  if (trans != 0 && image.shared->hasAlpha == 0 && image.shared->useTransparentColor != 0 && AlphaPasses(0) &&
      MemImgRenderState.blendMode == 0 && !ThroughTable() && GraphicsDrawState.textDrawing == 0) {
    trans = 0;
  }
  const std::int32_t format = target->shared->format;
  const MemImgRect& box = extent.box;
  const MemImgRect& reach = extent.reach;
  const bool* passing = PassingAlphas();
  // An image with an alpha channel holds it in each pixel's byte 3 (32
  // bits) or byte 2 (16 bits, whose pixels then take four bytes).
  const MEMIMG_SHARED& source = *image.shared;
  const bool alphaByte = source.hasAlpha != 0 && source.hasPalette == 0 &&
                         (source.format == MEMIMG_FORMAT_XRGB8888 || source.format == MEMIMG_FORMAT_RGB565);
  const int alphaAt = source.format == MEMIMG_FORMAT_XRGB8888 ? 3 : 2;
  const int sourceBytes = MemImg_BytesPerPixel(&source);
  const auto passes = [&](const std::uint8_t* texels, int x, int y) {
    return passing[alphaByte ? texels[x * sourceBytes + alphaAt] : TexelAlpha(image, x, y, keyed)];
  };
  // Whether any texel the draw reaches fails the test, and any passes.
  bool anyFails = false, anyPasses = false;
  for (int y = reach.top; y < reach.bottom && !(anyFails && anyPasses); ++y) {
    const std::uint8_t* texels = MemImg_PixelAddress(&image, 0, y);
    for (int x = reach.left; x < reach.right; ++x) (passes(texels, x, y) ? anyPasses : anyFails) = true;
  }
  if (!anyPasses) return;
  if (!anyFails) {
    DrawInMode(target, drawn, trans, extent, draw);
    return;
  }
  SoftScratch lit, before, map;
  const bool mapped = extent.placed == nullptr;
  if (!before.Open(box, format, SoftScratchSlot::TestBefore) ||
      (mapped && (!lit.Open(box, format, SoftScratchSlot::TestLit) ||
                  !map.OpenPart(reach, image.width, image.height, format, false, SoftScratchSlot::TestMap)))) {
    // Without the memory the draw goes ahead untested.
    DrawInMode(target, drawn, trans, extent, draw);
    return;
  }
  MemImg_CopyImage(before.Image(), target, &box, 0, 0);
  DrawInMode(target, drawn, trans, extent, draw);
  const int bytes = MemImg_BytesPerPixel(target->shared);
  // Puts back the target pixel at `to` as it was before the draw, `was`.
  const auto takeBack = [bytes](std::uint8_t* to, const std::uint8_t* was) {
    if (bytes == 4)
      MemImg_Store32(to, MemImg_Load32(was));
    else
      MemImg_Store16(to, MemImg_Load16(was));
  };

  if (!mapped) {
    const SoftPlacement& placed = *extent.placed;
    const MemImgRect covered = SoftPlacement_Covered(placed, image.width, image.height, box);
    const int step = placed.mirrorX ? -1 : 1;
    for (int y = covered.top; y < covered.bottom; ++y) {
      const int sy = placed.TexelY(y, image.height);
      const std::uint8_t* texels = MemImg_PixelAddress(&image, 0, sy);
      std::uint8_t* to = MemImg_PixelAddress(target, covered.left, y);
      const std::uint8_t* was = MemImg_PixelAddress(before.View(), covered.left, y);
      int sx = placed.TexelX(covered.left, image.width);
      if (alphaByte) {
        // The alpha bytes straight from the row.
        const std::uint8_t* alpha = texels + sx * sourceBytes + alphaAt;
        const std::ptrdiff_t alphaStep = step * sourceBytes;
        for (int x = covered.left; x < covered.right; ++x, to += bytes, was += bytes, alpha += alphaStep)
          if (!passing[*alpha]) takeBack(to, was);
        continue;
      }
      for (int x = covered.left; x < covered.right; ++x, to += bytes, was += bytes, sx += step)
        if (!passing[TexelAlpha(image, sx, sy, keyed)]) takeBack(to, was);
    }
    return;
  }

  const std::uint32_t mark = format == MEMIMG_FORMAT_XRGB8888 ? 0x00FFFFFFu : 0xFFFFu;
  for (int y = reach.top; y < reach.bottom; ++y) {
    std::uint8_t* row = MemImg_PixelAddress(map.View(), 0, y);
    const std::uint8_t* texels = MemImg_PixelAddress(&image, 0, y);
    for (int x = reach.left; x < reach.right; ++x) {
      const std::uint32_t value = passes(texels, x, y) ? 0u : mark;
      if (format == MEMIMG_FORMAT_XRGB8888)
        MemImg_Store32(row + 4 * x, value);
      else
        MemImg_Store16(row + 2 * x, value);
    }
  }
  MemImg_FillRaw(lit.Image(), nullptr, 0);
  MemImgRenderStateData& state = MemImgRenderState;
  const std::int32_t mode = state.blendMode, param = state.blendParam;
  const std::uint32_t tint = state.tint;
  MemImg_SetBlendMode(0, 255);
  MemImg_SetDrawBright(MEMIMG_NO_TINT);
  {
    const SoftDrawAreaScope area(box);
    draw(lit.View(), map.View(), nullptr, 0);
  }
  MemImg_SetBlendMode(mode, param);
  MemImg_SetDrawBright(tint);

  for (int y = box.top; y < box.bottom; ++y) {
    const std::uint8_t* lits = MemImg_PixelAddress(lit.View(), box.left, y);
    std::uint8_t* to = MemImg_PixelAddress(target, box.left, y);
    const std::uint8_t* was = MemImg_PixelAddress(before.View(), box.left, y);
    for (int x = box.left; x < box.right; ++x, lits += bytes, to += bytes, was += bytes) {
      if ((bytes == 4 ? MemImg_Load32(lits) : MemImg_Load16(lits)) != 0) takeBack(to, was);
    }
  }
}

// ---- Blend graphs of kinds 0 and 2 -------------------------------------------------------------------
//
// The kernels take a blend image of one byte a pixel, weighed through the
// factor table: the border fade of kind 1. Kind 0 cross-fades the graph's
// colour and alpha toward the blend graph's by the ratio, and kind 2 weighs
// the graph's alpha by the blend graph's; both need the blend graph's whole
// pixel, so the graph is first merged with it into an image with alpha,
// which the kernels then draw without a blend image. The blend graph is
// read at the graph's own pixel coordinates, its last row and column
// standing in beyond its edges, as the devices sample it.

// The blend graph of kind 0 or 2 a graph is merged with, or null.
const MEMIMG* MergedBlendGraph() {
  const SoftwareDrawTargetsRecord& t = SoftwareDrawTargets;
  const MEMIMG* blend = t.blendSource;
  if ((t.blendKind != 0 && t.blendKind != 2) || blend == nullptr || !MemImg_IsReady(blend) || blend->width <= 0 ||
      blend->height <= 0) {
    return nullptr;
  }
  return blend;
}

#if defined(__SSE2__)
// The alpha of four 32-bit texels in their fourth bytes, as
// SoftBlend_ReadTexel takes it: the alpha byte (`channel`), else 0 where
// the colour bytes match `key` (`keyed`), else 255.
inline __m128i TexelAlphas4(__m128i words, bool channel, bool keyed, __m128i key) {
  const __m128i colourBits = _mm_set1_epi32(static_cast<int>(MEMIMG_KEY_BITS_32));
  const __m128i colours = _mm_and_si128(words, colourBits);
  if (channel) return words;
  const __m128i full = _mm_or_si128(colours, _mm_set1_epi32(static_cast<int>(0xFF000000u)));
  if (!keyed) return full;
  return _mm_andnot_si128(_mm_andnot_si128(colourBits, _mm_cmpeq_epi32(colours, key)), full);
}

// Four blend levels, one byte each, as the words of a texel whose four
// bytes all hold its level.
inline __m128i Levels4(const std::uint8_t* levels) {
  std::int32_t four = 0;
  std::memcpy(&four, levels, 4);
  const __m128i bytes = _mm_cvtsi32_si128(four);
  const __m128i pairs = _mm_unpacklo_epi8(bytes, bytes);
  return _mm_unpacklo_epi16(pairs, pairs);
}

// The blend graph's next four texels at `blends`: words, or levels
// widened to words (`levels`).
inline __m128i BlendTexels4(const std::uint8_t* blends, bool levels) {
  return levels ? Levels4(blends) : _mm_loadu_si128(reinterpret_cast<const __m128i*>(blends));
}

// (v + 127) / 255 of each 16-bit lane's v (at most 65025), as
// (t + 1 + (t >> 8)) >> 8 with t = v + 127, which is the quotient for
// every t up to 65152.
inline __m128i Div255Rounded(__m128i v) {
  const __m128i t = _mm_add_epi16(v, _mm_set1_epi16(127));
  return _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(t, _mm_set1_epi16(1)), _mm_srli_epi16(t, 8)), 8);
}

// Merges `count` texels (a multiple of four is taken; the count done is
// returned) of a 32-bit graph's row `texels` with the blend graph's row
// `blends` (of words, or of one level a texel: `levels`) into `out`, as
// MergeBlendGraph's loop does each: a cross-fade (`cross`) mixes every byte
// toward the blend graph's by the ratio, the alpha written whole without
// transparency; else the alpha is weighed by the blend graph's.
int MergeRow4(const std::uint8_t* texels, const std::uint8_t* blends, bool levels, std::uint8_t* out, int count,
              bool cross, std::uint32_t ratio, int trans, bool imageChannel, bool imageKeyed, std::uint32_t imageKey,
              bool blendChannel, bool blendKeyed, std::uint32_t blendKey) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i imageKeys = _mm_set1_epi32(static_cast<int>(imageKey)),
                blendKeys = _mm_set1_epi32(static_cast<int>(blendKey));
  const __m128i to = _mm_set1_epi16(static_cast<short>(ratio)), from = _mm_set1_epi16(static_cast<short>(255 - ratio));
  const __m128i alphaByte = _mm_set1_epi32(static_cast<int>(0xFF000000u));
  int done = 0;
  const int blendStep = levels ? 4 : 16;
  for (; done + 4 <= count; done += 4, texels += 16, blends += blendStep, out += 16) {
    __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(texels));
    const __m128i b = TexelAlphas4(BlendTexels4(blends, levels), blendChannel, blendKeyed, blendKeys);
    c = trans == 0 ? _mm_or_si128(c, alphaByte) : TexelAlphas4(c, imageChannel, imageKeyed, imageKeys);
    __m128i word;
    if (cross) {
      const auto half = [&](__m128i cc, __m128i bb) {
        return Div255Rounded(_mm_add_epi16(_mm_mullo_epi16(bb, to), _mm_mullo_epi16(cc, from)));
      };
      word = _mm_packus_epi16(half(_mm_unpacklo_epi8(c, zero), _mm_unpacklo_epi8(b, zero)),
                              half(_mm_unpackhi_epi8(c, zero), _mm_unpackhi_epi8(b, zero)));
      if (trans == 0) word = _mm_or_si128(word, alphaByte);
    } else {
      const __m128i alpha = Div255Rounded(_mm_mullo_epi16(_mm_srli_epi32(c, 24), _mm_srli_epi32(b, 24)));
      word = _mm_or_si128(_mm_and_si128(c, _mm_set1_epi32(static_cast<int>(MEMIMG_KEY_BITS_32))),
                          _mm_slli_epi32(alpha, 24));
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), word);
  }
  return done;
}

// MergeRow4's alpha weighing where both graphs keep an alpha channel and
// the draw takes it, without its per-texel choices: each alpha byte times
// the other's in the high word of its texel (the products of the words
// with their low bytes cleared), then rounded as (v + 127) / 255 by
// (v + 128) * 257 / 65536, the same quotient for every product of two
// bytes; the low words come to 0 throughout.
int MergeAlphaRow4(const std::uint8_t* texels, const std::uint8_t* blends, bool levels, std::uint8_t* out,
                   int count) {
  const __m128i alphaByte = _mm_set1_epi32(static_cast<int>(0xFF000000u));
  const __m128i colourBits = _mm_set1_epi32(static_cast<int>(MEMIMG_KEY_BITS_32));
  const __m128i half = _mm_set1_epi16(128), by257 = _mm_set1_epi16(257);
  const int blendStep = levels ? 4 : 16;
  int done = 0;
  for (; done + 4 <= count; done += 4, texels += 16, blends += blendStep, out += 16) {
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(texels));
    const __m128i b = BlendTexels4(blends, levels);
    const __m128i product = _mm_mulhi_epu16(_mm_and_si128(c, alphaByte), _mm_and_si128(b, alphaByte));
    const __m128i alpha = _mm_mulhi_epu16(_mm_add_epi16(product, half), by257);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                     _mm_or_si128(_mm_and_si128(c, colourBits), _mm_slli_epi32(alpha, 8)));
  }
  return done;
}
#endif

// The texels `reach` of the graph merged with the blend graph into
// `merged`; false when there is nothing to merge or no memory for it.
// Drawn without transparency the graph's own alpha counts as full, and a
// cross-fade's result is written whole.
bool MergeBlendGraph(const MEMIMG& image, int trans, const MemImgRect& reach, SoftScratch* merged) {
  const SoftwareDrawTargetsRecord& t = SoftwareDrawTargets;
  const MEMIMG* blend = MergedBlendGraph();
  if (blend == nullptr) return false;
  const std::int32_t format = image.shared->format;
  if (format != MEMIMG_FORMAT_RGB565 && format != MEMIMG_FORMAT_XRGB8888) return false;
  if (!merged->OpenPart(reach, image.width, image.height, format, true, SoftScratchSlot::MergedGraph)) return false;
  const std::uint32_t ratio = static_cast<std::uint32_t>(std::clamp(t.blendRatio, 0, 255));
  auto mix = [ratio](std::uint32_t to, std::uint32_t from) { return (to * ratio + from * (255 - ratio) + 127) / 255; };
  // A blend graph loaded as such holds one level a pixel, which stands for
  // its alpha as much as for its grey: the devices' blend texture carries
  // the level in all four channels, so a cross-fade moves the alpha toward
  // the level too and the plain kind weighs the alpha by it.
  const std::int32_t blendFormat = blend->shared->format;
  const bool levels = blendFormat == MEMIMG_FORMAT_CHANNEL8 || blendFormat == MEMIMG_FORMAT_CHANNEL16;
  // A graph of 32-bit colours through a blend graph of them or of 8-bit
  // levels: the words are read straight from the rows (a level widened to
  // a word of four such bytes), each texel's alpha as SoftBlend_ReadTexel
  // takes it (the alpha byte, else 0 where the key matches, else 255).
  const auto plain32 = [](const MEMIMG& m) {
    return m.shared->format == MEMIMG_FORMAT_XRGB8888 && m.shared->hasPalette == 0;
  };
  const bool levels8 = blendFormat == MEMIMG_FORMAT_CHANNEL8;
  if (plain32(image) && (plain32(*blend) || levels8)) {
    const auto alphaOf = [](const MEMIMG& m) {
      struct Alpha {
        bool channel, keyed;
        std::uint32_t key;
        std::uint32_t operator()(std::uint32_t word) const {
          if (channel) return word >> 24;
          return keyed && (word & MEMIMG_KEY_BITS_32) == key ? 0u : 255u;
        }
      };
      return Alpha{m.shared->hasAlpha != 0, m.shared->useTransparentColor != 0, MemImg_KeyValue(m.shared)};
    };
    const auto imageAlpha = alphaOf(image);
    const auto blendAlpha = levels8 ? decltype(imageAlpha){true, false, 0} : alphaOf(*blend);
    const int blendBytes = levels8 ? 1 : 4;
    const bool cross = t.blendKind == 0;
    for (int y = reach.top; y < reach.bottom; ++y) {
      const std::uint8_t* texels = MemImg_PixelAddress(&image, 0, y);
      const std::uint8_t* blends = MemImg_PixelAddress(blend, 0, std::min(y, blend->height - 1));
      std::uint8_t* out = MemImg_PixelAddress(merged->View(), 0, y);
      int x = reach.left;
#if defined(__SSE2__)
      // Four at once up to the blend graph's last column.
      if (MemImg_VectorWidth() >= 128) {
        const int end = std::min(reach.right, blend->width);
        if (end > x && !cross && trans != 0 && imageAlpha.channel && blendAlpha.channel) {
          x += MergeAlphaRow4(texels + 4 * x, blends + blendBytes * x, levels8, out + 4 * x, end - x);
        } else if (end > x) {
          x += MergeRow4(texels + 4 * x, blends + blendBytes * x, levels8, out + 4 * x, end - x, cross, ratio, trans,
                         imageAlpha.channel, imageAlpha.keyed, imageAlpha.key, blendAlpha.channel, blendAlpha.keyed,
                         blendAlpha.key);
        }
      }
#endif
      for (; x < reach.right; ++x) {
        const std::uint32_t c = MemImg_Load32(texels + 4 * x);
        const int bx = std::min(x, blend->width - 1);
        const std::uint32_t b = levels8 ? blends[bx] * 0x01010101u : MemImg_Load32(blends + 4 * bx);
        const std::uint32_t a = trans == 0 ? 255u : imageAlpha(c);
        std::uint32_t word;
        if (cross) {
          word = Xrgb8888Pack(mix(Xrgb8888Red(b), Xrgb8888Red(c)), mix(Xrgb8888Green(b), Xrgb8888Green(c)),
                              mix(Xrgb8888Blue(b), Xrgb8888Blue(c)), trans == 0 ? 255u : mix(blendAlpha(b), a));
        } else {
          word = Xrgb8888Pack(Xrgb8888Red(c), Xrgb8888Green(c), Xrgb8888Blue(c), (a * blendAlpha(b) + 127) / 255);
        }
        MemImg_Store32(out + 4 * x, word);
      }
    }
    return true;
  }
  for (int y = reach.top; y < reach.bottom; ++y) {
    for (int x = reach.left; x < reach.right; ++x) {
      SoftTexel c = SoftBlend_ReadTexel(image, x, y);
      SoftTexel b = SoftBlend_ReadTexel(*blend, std::min(x, blend->width - 1), std::min(y, blend->height - 1));
      if (levels) b.a = b.b;
      if (trans == 0) c.a = 255;
      if (t.blendKind == 0) {
        c = {mix(b.r, c.r), mix(b.g, c.g), mix(b.b, c.b), trans == 0 ? 255u : mix(b.a, c.a)};
      } else {
        c.a = (c.a * b.a + 127) / 255;
      }
      std::uint8_t* p = MemImg_PixelAddress(merged->View(), x, y);
      if (format == MEMIMG_FORMAT_XRGB8888) {
        MemImg_Store32(p, Xrgb8888Pack(c.r, c.g, c.b, c.a));
      } else {
        MemImg_Store16(p, Rgb565FromRgb888(c.r, c.g, c.b));
        p[2] = static_cast<std::uint8_t>(c.a);
      }
    }
  }
  return true;
}

// The image of a graph with an alpha channel as the draws without
// transparency see it, as the devices do: its colours alone, every pixel
// opaque. A 32-bit image is viewed in place; of a 16-bit one, whose alpha
// sits between its pixels, the texels `reach` are copied. Null when the
// image has no alpha or there is no memory for the copy.
const MEMIMG* OpaqueView(const MEMIMG& image, const MemImgRect& reach, MEMIMG* view, SoftScratch* copy) {
  const MEMIMG_SHARED* s = image.shared;
  if (s->hasAlpha == 0) return nullptr;
  if (s->format == MEMIMG_FORMAT_XRGB8888) {
    // Set up over the texels `reach` alone, then given the image's origin
    // and size as a scratch's part view is: the image may be such a view,
    // whose rows hold no more than that part.
    std::memset(view, 0, sizeof *view);
    std::uint8_t* first = MemImg_PixelAddress(&image, reach.left, reach.top);
    if (MemImg_Setup(view, reach.right - reach.left, reach.bottom - reach.top, s->pitch, 0, s->format, 0, 0, 0,
                     first) < 0) {
      return nullptr;
    }
    view->pixels = image.pixels;
    view->width = image.width;
    view->height = image.height;
    return view;
  }
  if (!copy->OpenPart(reach, image.width, image.height, s->format, false, SoftScratchSlot::OpaqueGraph)) return nullptr;
  for (int y = reach.top; y < reach.bottom; ++y)
    for (int x = reach.left; x < reach.right; ++x)
      MemImg_Store16(MemImg_PixelAddress(copy->View(), x, y), MemImg_Load16(MemImg_PixelAddress(&image, x, y)));
  return copy->View();
}

// For the life of a draw of `image`, a blend image that does not cover it
// is replaced by one that does: the blend image with its last column and
// row repeated out to the image's size, as the devices read a blend graph
// past its edges. The kernels read a blend image at the graph's own pixels
// and refuse one smaller than the graph.
class BlendImageCover {
 public:
  explicit BlendImageCover(const MEMIMG& image) {
    SoftwareDrawTargetsRecord& t = SoftwareDrawTargets;
    MEMIMG* blend = t.blendImage;
    if (blend == nullptr || (blend->width >= image.width && blend->height >= image.height) || blend->width <= 0 ||
        blend->height <= 0)
      return;
    MemImg_Release(&t.blendCover);
    const int width = std::max(image.width, blend->width), height = std::max(image.height, blend->height);
    if (MemImg_Setup(&t.blendCover, width, height, -1, 0, MEMIMG_FORMAT_CHANNEL8, 0, 0, 0, nullptr) < 0) return;
    for (int y = 0; y < height; ++y) {
      const std::uint8_t* from = MemImg_PixelAddress(blend, 0, std::min(y, blend->height - 1));
      std::uint8_t* to = MemImg_PixelAddress(&t.blendCover, 0, y);
      std::memcpy(to, from, static_cast<std::size_t>(blend->width));
      std::memset(to + blend->width, from[blend->width - 1], static_cast<std::size_t>(width - blend->width));
    }
    saved_ = blend;
    t.blendImage = &t.blendCover;
  }
  ~BlendImageCover() {
    if (saved_ != nullptr) SoftwareDrawTargets.blendImage = saved_;
  }
  BlendImageCover(const BlendImageCover&) = delete;
  BlendImageCover& operator=(const BlendImageCover&) = delete;

 private:
  MEMIMG* saved_ = nullptr;
};

// Runs one kernel over the graph's image as the transparency flag, the
// blend graph and the alpha test make it. `bounds` holds every pixel the
// kernel can cover (null: the whole target); `reachOf(box)`, when given,
// the texels the kernel reads for the pixels of `box` (else it may read
// any); `placed`, when given, where the kernel puts the image texel for
// texel. Only the texels the draw reads are merged, copied or tested.
template <class Draw, class ReachOf = std::nullptr_t>
void DrawGraphImage(MEMIMG* target, const MEMIMG& image, int trans, const MemImgRect* bounds, Draw draw,
                    const SoftPlacement* placed = nullptr, ReachOf reachOf = nullptr) {
  const BlendImageCover cover(image);
  // A draw that needs none of it goes to the kernel at once.
  if (MergedBlendGraph() == nullptr && !AlphaTestOn() && !ThroughTable() &&
      (trans != 0 || image.shared->hasAlpha == 0)) {
    draw(target, &image, SoftwareDrawTargets.blendImage, trans);
    return;
  }
  DrawExtent extent{SoftBlend_DrawBox(*target, bounds), MemImgRect{0, 0, image.width, image.height}, placed};
  if (extent.box.left >= extent.box.right || extent.box.top >= extent.box.bottom) return;
  if (placed != nullptr) {
    extent.reach = SoftPlacement_Reach(*placed, image.width, image.height, extent.box);
  } else if constexpr (!std::is_same_v<ReachOf, std::nullptr_t>) {
    MemImg_ClipRect(&extent.reach, reachOf(extent.box));
  }
  if (extent.reach.left >= extent.reach.right || extent.reach.top >= extent.reach.bottom) return;
  SoftScratch merged, copy;
  MEMIMG opaque{};
  if (MergeBlendGraph(image, trans, extent.reach, &merged)) {
    if (trans == 0 && SoftwareDrawTargets.blendKind == 2) {
      // The plain kind weighs the texels by the blend graph's alpha even
      // without transparency, as the devices do (they drop the graph's own
      // alpha, not the blend graph's): the merged alpha is then the blend
      // graph's. Copy mode blends by no alpha: its draw writes the colours
      // whole, where only an alpha test set reads that alpha; every other
      // mode weighs by it as by a graph's alpha drawn with transparency.
      if (MemImgRenderState.blendMode == 0 && !ThroughTable()) {
        const MEMIMG* view = OpaqueView(*merged.View(), extent.reach, &opaque, &copy);
        DrawWithAlphaTest(target, *merged.View(), 0, extent, draw, view);
      } else {
        DrawWithAlphaTest(target, *merged.View(), 1, extent, draw);
      }
    } else {
      DrawWithAlphaTest(target, *merged.View(), trans, extent, draw);
    }
  } else if (const MEMIMG* view = trans == 0 ? OpaqueView(image, extent.reach, &opaque, &copy) : nullptr) {
    DrawWithAlphaTest(target, *view, trans, extent, draw);
  } else {
    DrawWithAlphaTest(target, image, trans, extent, draw);
  }
  MemImg_Release(&opaque);
}

// Draws a shape in `colour` through `draw(target, colour)`, in the render
// state's blend mode as DrawInMode draws a graph, unless the alpha test
// drops it.
template <class Draw>
void DrawShape(int colour, Draw draw) {
  MEMIMG* target = ShapeTarget();
  if (target == nullptr) return;
  const auto value = static_cast<std::uint32_t>(colour);
  if (SoftBlend_KernelsDrawMode(MemImgRenderState.blendMode)) {
    draw(target, value);
    return;
  }
  SoftBlend_DrawThroughTable(target, nullptr, nullptr, 0, value, nullptr,
                             [&](MEMIMG* to, const MEMIMG*, int, std::uint32_t c) { draw(to, c); });
}

// The pixels a draw between two corners can cover, in either order, a
// pixel more each way, held in the int range.
MemImgRect BoundsBetween(double x1, double y1, double x2, double y2) {
  auto low = [](double a, double b) {
    return SaturateToInt32(std::int64_t{SaturateDoubleToInt(std::floor(std::min(a, b)))} - 1);
  };
  auto high = [](double a, double b) {
    return SaturateToInt32(std::int64_t{SaturateDoubleToInt(std::ceil(std::max(a, b)))} + 1);
  };
  return MemImgRect{low(x1, x2), low(y1, y2), high(x1, x2), high(y1, y2)};
}

}  // namespace

void SoftDraw_ImageAt(MEMIMG* target, const MEMIMG& image, int x, int y, int trans) {
  const auto at = [](std::int64_t v) { return SaturateToInt32(v); };
  const MemImgRect bounds{at(std::int64_t{x} - 1), at(std::int64_t{y} - 1), at(std::int64_t{x} + image.width + 1),
                          at(std::int64_t{y} + image.height + 1)};
  const SoftPlacement placed{x, y};
  DrawGraphImage(
      target, image, trans, &bounds,
      [&](MEMIMG* to, const MEMIMG* source, const MEMIMG* blend, int flag) {
        MemImg_DrawImage(to, source, x, y, flag, blend);
      },
      &placed);
}

int SoftDraw_Graph(int x, int y, GraphHandleData* graph, int trans) {
  if (MEMIMG* target = Target()) SoftDraw_ImageAt(target, graph->softImage, x, y, trans);
  return 0;
}

namespace {

// The texels along one axis that a stretch of an image `side` texels long
// over the pixels from `a` to `b` (mirrored when b < a) reads for the
// pixels from `low` to `high`, as [first, last): the pixels' share of the
// side, and a texel more each way for the stretch's rounding. A mirrored
// axis reads the texels the unmirrored one reads for the pixels on the
// other side.
std::pair<std::int32_t, std::int32_t> StretchedTexels(std::int64_t a, std::int64_t b, std::int32_t side,
                                                      std::int32_t low, std::int32_t high) {
  const std::int64_t start = std::min(a, b), length = std::max(a, b) - start;
  std::int64_t p0 = std::max<std::int64_t>(low, start) - start;
  std::int64_t p1 = std::min<std::int64_t>(high, start + length) - start;
  if (length <= 0 || p1 <= p0) return {0, 0};
  if (b < a) {
    const std::int64_t q0 = length - p1;
    p1 = length - p0;
    p0 = q0;
  }
  const double scale = static_cast<double>(side) / static_cast<double>(length);
  const double first = std::floor(static_cast<double>(p0) * scale) - 1.0;
  const double last = std::ceil(static_cast<double>(p1) * scale) + 1.0;
  return {static_cast<std::int32_t>(std::clamp(first, 0.0, static_cast<double>(side))),
          static_cast<std::int32_t>(std::clamp(last, 0.0, static_cast<double>(side)))};
}

// Draws the graph stretched over `rect` (mirrored along an axis whose
// corners are swapped) with `bounds` holding every pixel it can cover. At
// the graph's own size the stretch puts it texel for texel.
void DrawStretchedIn(MEMIMG* target, const MemImgRect& rect, const MemImgRect& bounds, GraphHandleData* graph,
                     int trans) {
  const MEMIMG& source = graph->softImage;
  const std::int64_t width = std::int64_t{rect.right} - rect.left, height = std::int64_t{rect.bottom} - rect.top;
  const bool ownSize = (width == source.width || width == -std::int64_t{source.width}) &&
                       (height == source.height || height == -std::int64_t{source.height});
  const SoftPlacement placed{std::min(rect.left, rect.right), std::min(rect.top, rect.bottom), width < 0, height < 0};
  DrawGraphImage(
      target, source, trans, &bounds,
      [&](MEMIMG* to, const MEMIMG* image, const MEMIMG* blend, int flag) {
        MemImg_DrawStretched(to, image, &rect, flag, blend);
      },
      ownSize ? &placed : nullptr,
      [&](const MemImgRect& box) {
        const auto [left, right] = StretchedTexels(rect.left, rect.right, source.width, box.left, box.right);
        const auto [top, bottom] = StretchedTexels(rect.top, rect.bottom, source.height, box.top, box.bottom);
        return MemImgRect{left, top, right, bottom};
      });
}

}  // namespace

int SoftDraw_GraphStretched(int x1, int y1, int x2, int y2, GraphHandleData* graph, int trans) {
  if (MEMIMG* target = Target())
    DrawStretchedIn(target, MemImgRect{x1, y1, x2, y2}, BoundsBetween(x1, y1, x2, y2), graph, trans);
  return 0;
}

namespace {

// A coordinate in sub-pixel steps, rounded to the nearest. A thick line's
// corners reach past the int range by up to half its thickness; nothing
// but a value that is no number comes near the bound the fill takes.
// std::llround for |x| <= 2^52, without the library call: the cut toward
// zero moved on by one where the part cut off (exact in a double) is a
// half or more.
inline std::int64_t RoundHalfAway(double x) {
  const std::int64_t cut = static_cast<std::int64_t>(x);
  const double rest = x - static_cast<double>(cut);
  return cut + (rest >= 0.5 ? 1 : 0) - (rest <= -0.5 ? 1 : 0);
}

std::int64_t SubPixel(double v) {
  const double steps = v * static_cast<double>(kMemImgSubPixels);
  constexpr double kFar = static_cast<double>(std::int64_t{1} << 52);
  if (!(steps == steps)) return 0;
  return RoundHalfAway(std::clamp(steps, -kFar, kFar));
}

// Graphics_CoveredPixel of a point whose place in sub-pixel steps,
// SubPixel(v - 0.5), is `fine`: the first pixel at or after it, read off
// those steps where they are the rounded steps themselves (below 2^52),
// else through the call.
int CoveredPixelOf(float v, std::int64_t fine) {
  constexpr std::int64_t kFar = std::int64_t{1} << 52;
  if (!(fine > -kFar && fine < kFar)) return Graphics_CoveredPixel(v);
  static_assert(kMemImgSubPixels == 256);
  return SaturateToInt32((fine + 255) >> 8);
}
// std::lround of a texel, inline where it lies in the int range.
std::int32_t RoundedTexel(float v) {
  const double t = static_cast<double>(v);
  if (!(std::fabs(t) < 2147483647.0)) return static_cast<std::int32_t>(std::lround(v));
  return static_cast<std::int32_t>(RoundHalfAway(t));
}

}  // namespace

namespace {

// Whether the screen turns the graph the other way under some of the
// triangles than under others: there they fold over each other (a quad
// whose sides cross, a cell of its grid turned inside out), and a pixel
// under two of them is drawn twice.
bool TrianglesFold(const QuadGridVertex (*triangles)[3], int count) {
  int turn = 0;
  for (int t = 0; t < count; ++t) {
    const QuadGridVertex* p = triangles[t];
    const double screen = (double(p[1].x) - p[0].x) * (double(p[2].y) - p[0].y) -
                          (double(p[1].y) - p[0].y) * (double(p[2].x) - p[0].x);
    const double graph = (double(p[1].u) - p[0].u) * (double(p[2].v) - p[0].v) -
                         (double(p[1].v) - p[0].v) * (double(p[2].u) - p[0].u);
    if (screen == 0 || graph == 0) continue;
    const int here = (screen > 0) == (graph > 0) ? 1 : -1;
    if (turn != 0 && here != turn) return true;
    turn = here;
  }
  return false;
}

// A quad drawn through the blend table (a border fade, a mode the kernels
// lack) whose triangles fold over each other. The table mixes each pixel
// the draw covers once; the devices draw triangle after triangle, and mix a
// pixel again under each one that covers it. Each triangle then goes
// through the table alone, in the devices' order, with the pixels and
// texels it has in the quad drawn whole. False, drawing nothing, for a
// quad whose triangles do not fold.
bool DrawFoldedThroughTable(MEMIMG* target, const float xs[4], const float ys[4], GraphHandleData* graph, int trans,
                            bool twoTriangles) {
  const float w = static_cast<float>(graph->width);
  const float h = static_cast<float>(graph->height);
  QuadGridVertex triangles[kQuadMaxTriangles][3];
  const int count = twoTriangles ? Graphics_QuadTwoTriangles(xs, ys, w, h, triangles)
                                 : Graphics_QuadTriangles(xs, ys, w, h, triangles);
  if (!TrianglesFold(triangles, count)) return false;
  // A parallelogram's two triangles read their whole texture points, a
  // grid's cells the points between texels, as DrawQuad reads them.
  const bool between = count != 2;
  for (int t = 0; t < count; ++t) {
    MemImgTriangleVertex whole[1][3];
    MemImgFineCorner fine[1][3];
    MemImgFineTexel texels[1][3];
    float left = HUGE_VALF, top = HUGE_VALF, right = -HUGE_VALF, bottom = -HUGE_VALF;
    for (int k = 0; k < 3; ++k) {
      const QuadGridVertex& p = triangles[t][k];
      whole[0][k] = {Graphics_CoveredPixel(p.x), Graphics_CoveredPixel(p.y), static_cast<std::int32_t>(std::lround(p.u)),
                     static_cast<std::int32_t>(std::lround(p.v))};
      fine[0][k] = {SubPixel(static_cast<double>(p.x) - 0.5), SubPixel(static_cast<double>(p.y) - 0.5)};
      texels[0][k] = {p.u, p.v};
      left = std::min(left, p.x), right = std::max(right, p.x);
      top = std::min(top, p.y), bottom = std::max(bottom, p.y);
    }
    const MemImgRect bounds = BoundsBetween(left, top, right, bottom);
    DrawGraphImage(target, graph->softImage, trans, &bounds,
                   [&](MEMIMG* to, const MEMIMG* image, const MEMIMG* blend, int flag) {
                     MemImg_DrawTexturedTrianglesFine(to, image, 1, whole, fine, flag, blend,
                                                      between ? texels : nullptr);
                   });
  }
  return true;
}

// Maps the graph onto the corners `xs`, `ys`, given upper left, upper
// right, lower left, lower right: with `twoTriangles` split along one
// diagonal whatever the shape, else laid out as the shape asks.
void DrawQuad(MEMIMG* target, const float xs[4], const float ys[4], GraphHandleData* graph, int trans,
              bool twoTriangles) {
  // The corners as they are, on the devices' sub-pixel grid: each pixel
  // whose centre the quad holds shows the texel under that centre. A
  // parallelogram is two triangles sharing the diagonal from the top-right
  // to the bottom-left corner; any other shape the devices' grid of cells,
  // unless two triangles are asked for.
  const float w = static_cast<float>(graph->width);
  const float h = static_cast<float>(graph->height);
  const float x1 = xs[0], y1 = ys[0], x2 = xs[1], y2 = ys[1], x3 = xs[2], y3 = ys[2], x4 = xs[3], y4 = ys[3];
  QuadGridVertex triangles[kQuadMaxTriangles][3];
  int count = 0;
  const MemImgRect bounds = BoundsBetween(std::min({x1, x2, x3, x4}), std::min({y1, y2, y3, y4}),
                                          std::max({x1, x2, x3, x4}), std::max({y1, y2, y3, y4}));
  const bool finite = std::all_of(xs, xs + 4, [](float v) { return std::isfinite(v); }) &&
                      std::all_of(ys, ys + 4, [](float v) { return std::isfinite(v); });
  MemImgTriangleVertex whole[kQuadMaxTriangles][3];
  MemImgFineCorner fine[kQuadMaxTriangles][3];
  MemImgFineTexel texels[kQuadMaxTriangles][3];
  static_assert(kQuadGridSide <= kMemImgGridMaxSide);
  MemImgTriangleVertex gridWhole[kQuadGridSide * kQuadGridSide];
  MemImgFineCorner gridFine[kQuadGridSide * kQuadGridSide];
  MemImgFineTexel gridTexels[kQuadGridSide * kQuadGridSide];
  bool prepared = false;
  MemImgQuadGrid rows;
  bool laidOut = false;
  // An upright rectangle (mirrored or not) near the target is one affine
  // map along the axes: the stretched blit draws it from a table of each
  // pixel's texel, with the pixels and texels its two triangles would give.
  const auto near = [](float v) { return std::fabs(v) <= 8000.0f; };
  const bool upright = finite && xs[0] == xs[2] && xs[1] == xs[3] && ys[0] == ys[1] && ys[2] == ys[3] &&
                       std::all_of(xs, xs + 4, near) && std::all_of(ys, ys + 4, near) && graph->width <= 8000 &&
                       graph->height <= 8000;
  const MemImgFineCorner from{SubPixel(static_cast<double>(x1) - 0.5), SubPixel(static_cast<double>(y1) - 0.5)};
  const MemImgFineCorner past{SubPixel(static_cast<double>(x4) - 0.5), SubPixel(static_cast<double>(y4) - 0.5)};
  if (finite && !upright && ThroughTable() && DrawFoldedThroughTable(target, xs, ys, graph, trans, twoTriangles)) return;
  DrawGraphImage(target, graph->softImage, trans, finite ? &bounds : nullptr,
                 [&](MEMIMG* to, const MEMIMG* image, const MEMIMG* blend, int flag) {
                   if (upright && MemImg_DrawStretchedFine(to, image, from, past, flag, blend)) return;
                   if (!twoTriangles && !Graphics_QuadIsParallelogram(xs, ys)) {
                     // The grid of cells in one vector walk where it takes
                     // the draw, else in the one walk of its rows; its
                     // points worked out once for the cells that share
                     // them.
                     if (!laidOut) {
                       Graphics_LayOutQuadGridRows(xs, ys, w, h, rows.x, rows.y, rows.u, rows.v);
                       laidOut = true;
                     }
                     if (MemImg_DrawQuadGridRows(to, image, rows, flag, blend)) return;
                     if (!prepared) {
                       QuadGridVertex grid[kQuadGridSide * kQuadGridSide];
                       Graphics_LayOutQuadGrid(xs, ys, 0, 0, w, h, grid);
                       for (int k = 0; k < kQuadGridSide * kQuadGridSide; ++k) {
                         const QuadGridVertex& p = grid[k];
                         gridFine[k] = {SubPixel(static_cast<double>(p.x) - 0.5),
                                        SubPixel(static_cast<double>(p.y) - 0.5)};
                         gridWhole[k] = {CoveredPixelOf(p.x, gridFine[k].x), CoveredPixelOf(p.y, gridFine[k].y),
                                         RoundedTexel(p.u), RoundedTexel(p.v)};
                         gridTexels[k] = {p.u, p.v};
                       }
                       prepared = true;
                     }
                     MemImg_DrawTexturedGridFine(to, image, kQuadGridSide, gridWhole, gridFine, gridTexels, flag,
                                                 blend);
                     return;
                   }
                   // The triangles' corners once for every pass; the
                   // triangles drawn in one call, which sets up once.
                   if (!prepared) {
                     count = twoTriangles ? Graphics_QuadTwoTriangles(xs, ys, w, h, triangles)
                                          : Graphics_QuadTriangles(xs, ys, w, h, triangles);
                     for (int t = 0; t < count; ++t) {
                       for (int k = 0; k < 3; ++k) {
                         const QuadGridVertex& p = triangles[t][k];
                         whole[t][k] = {Graphics_CoveredPixel(p.x), Graphics_CoveredPixel(p.y),
                                        static_cast<std::int32_t>(std::lround(p.u)),
                                        static_cast<std::int32_t>(std::lround(p.v))};
                         fine[t][k] = {SubPixel(static_cast<double>(p.x) - 0.5),
                                       SubPixel(static_cast<double>(p.y) - 0.5)};
                         texels[t][k] = {p.u, p.v};
                       }
                     }
                     prepared = true;
                   }
                   MemImg_DrawTexturedTrianglesFine(to, image, count, whole, fine, flag, blend,
                                                    count == 2 ? nullptr : texels);
                 });
}

}  // namespace

int SoftDraw_GraphQuadEntry(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                            GraphHandleData* graph, int trans) {
  MEMIMG* target = Target();
  if (target == nullptr) return 0;
  const float xs[4] = {x1, x2, x3, x4}, ys[4] = {y1, y2, y3, y4};
  DrawQuad(target, xs, ys, graph, trans, false);
  return 0;
}

int SoftDraw_GraphOnQuad(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                         GraphHandleData* graph, int trans) {
  if (GraphicsDrawState.blendGraph <= 0) return SoftDraw_GraphQuadEntry(x1, y1, x2, y2, x3, y3, x4, y4, graph, trans);
  MEMIMG* target = Target();
  if (target == nullptr) return 0;
  float xs[4] = {x1, x2, x3, x4}, ys[4] = {y1, y2, y3, y4};
  Graphics_QuadWholeCorners(xs, ys);
  DrawQuad(target, xs, ys, graph, trans, true);
  return 0;
}

namespace {

// How far, in the rotate walk's 18-bit fraction units, a turned graph's
// centre lies past where the walk puts it for the truncated position (the
// pixel's top-left corner, or its middle for a side of odd length at 1:1).
// The graph goes where the devices put it under point sampling, which is
// all the walk does: at a whole position where the walk puts it; at a
// fractional one, on the middle of the pixel the position falls in, moved
// back half a pixel on an axis where a turn then lays an edge of the graph
// along pixel centres (a right angle), so that no row or column of pixels
// reads exactly on a texel border. Under a blend graph the graph stays on
// the middle of that pixel, as the devices draw it there.
void TurnedCentreFraction(float x, float y, float scale, float angle, int turnX, int turnY, int w, int h,
                          bool blended, std::int32_t* subX, std::int32_t* subY) {
  const int ix = TruncatedCoordinate(x), iy = TruncatedCoordinate(y);
  if (std::fabs(x - static_cast<float>(ix)) < 0.00001f && std::fabs(y - static_cast<float>(iy)) < 0.00001f) {
    *subX = *subY = 0;
    return;
  }
  double cx = ix + 0.5, cy = iy + 0.5;
  if (angle != 0.0f && !blended) {
    float sine = 0.0f, cosine = 1.0f;
    SinCosFloat(angle, &sine, &cosine);
    const float sx = turnX != 0 ? -scale : scale, sy = turnY != 0 ? -scale : scale;
    struct Corner {
      float x, y;
    };
    auto at = [&](float gx, float gy) {
      const float dx = (gx - static_cast<float>(w) * 0.5f) * sx, dy = (gy - static_cast<float>(h) * 0.5f) * sy;
      return Corner{static_cast<float>(cx) + (dx * cosine - dy * sine), static_cast<float>(cy) + (dy * cosine + dx * sine)};
    };
    const Corner tl = at(0, 0), tr = at(static_cast<float>(w), 0), bl = at(0, static_cast<float>(h));
    if ((Graphics_TurnedCornersNear(tl.x, bl.x) || Graphics_TurnedCornersNear(tl.x, tr.x)) &&
        Graphics_TurnedCornerOnWholeNumber(tl.x - 0.5f))
      cx -= 0.5;
    if ((Graphics_TurnedCornersNear(tl.y, bl.y) || Graphics_TurnedCornersNear(tl.y, tr.y)) &&
        Graphics_TurnedCornerOnWholeNumber(tl.y - 0.5f))
      cy -= 0.5;
  }
  const double oddX = (w & 1) != 0 && scale == 1.0f ? 0.5 : 0.0;
  const double oddY = (h & 1) != 0 && scale == 1.0f ? 0.5 : 0.0;
  // Held within a pixel each way: a position beyond the int range is held
  // at its end, where the fraction means nothing.
  auto units = [](double pixels) {
    return static_cast<std::int32_t>(std::lround(std::clamp(pixels, -1.0, 1.0) * 262144.0));
  };
  *subX = units(cx - ix - oddX);
  *subY = units(cy - iy - oddY);
}

// The texels of an image of `w` x `h` turned by `angle` and scaled by
// `scale` about the target point (cx, cy) that the pixels of `box` can
// show: the box's corners taken back through the turn, with two texels and
// two pixels more each way for the walk's rounding and the offsets of its
// centre. A mirror turns the texels about the image's middle. The whole
// image when the turn cannot be taken back.
MemImgRect TurnedReach(const MemImgRect& box, double cx, double cy, double angle, double scale, int w, int h,
                       bool mirrorX, bool mirrorY) {
  const MemImgRect whole{0, 0, w, h};
  const double sine = std::sin(angle), cosine = std::cos(angle);
  if (!(std::fabs(scale) > 1e-6) || !std::isfinite(scale) || !std::isfinite(sine) || !std::isfinite(cosine))
    return whole;
  double left = HUGE_VAL, top = HUGE_VAL, right = -HUGE_VAL, bottom = -HUGE_VAL;
  for (const double px : {static_cast<double>(box.left), static_cast<double>(box.right)}) {
    for (const double py : {static_cast<double>(box.top), static_cast<double>(box.bottom)}) {
      const double dx = px - cx, dy = py - cy;
      const double sx = (dx * cosine + dy * sine) / scale + w * 0.5;
      const double sy = (dy * cosine - dx * sine) / scale + h * 0.5;
      left = std::min(left, sx), right = std::max(right, sx);
      top = std::min(top, sy), bottom = std::max(bottom, sy);
    }
  }
  const double margin = 2.0 + 2.0 / std::fabs(scale);
  const auto held = [](double v, int side) { return static_cast<int>(std::clamp(v, 0.0, static_cast<double>(side))); };
  MemImgRect reach{held(std::floor(left - margin), w), held(std::floor(top - margin), h),
                   held(std::ceil(right + margin), w), held(std::ceil(bottom + margin), h)};
  if (mirrorX) reach = {w - reach.right, reach.top, w - reach.left, reach.bottom};
  if (mirrorY) reach = {reach.left, h - reach.bottom, reach.right, h - reach.top};
  return reach;
}

}  // namespace

int SoftDraw_GraphRotated(float x, float y, double scale, double angle, GraphHandleData* graph, int trans, int turnX,
                          int turnY) {
  return SoftDraw_GraphRotatedFast(x, y, static_cast<float>(scale), static_cast<float>(angle), graph, trans, turnX,
                                   turnY);
}

int SoftDraw_GraphRotatedFast(float x, float y, float scale, float angle, GraphHandleData* graph, int trans, int turnX,
                              int turnY) {
  if (MEMIMG* target = Target()) {
    std::int32_t subX = 0, subY = 0;
    TurnedCentreFraction(x, y, scale, angle, turnX, turnY, graph->width, graph->height,
                         GraphicsDrawState.blendGraph >= 1, &subX, &subY);
    const int cx = TruncatedCoordinate(x), cy = TruncatedCoordinate(y);
    // Any turn stays within half the diagonal of the centre; the walk's
    // own box reaches a few pixels past that.
    const double reach = 0.5 * std::hypot(static_cast<double>(graph->softImage.width), graph->softImage.height) *
                             std::fabs(static_cast<double>(scale)) +
                         4.0;
    const MemImgRect bounds = BoundsBetween(cx - reach, cy - reach, cx + reach, cy + reach);
    const MEMIMG& source = graph->softImage;
    DrawGraphImage(
        target, source, trans, std::isfinite(reach) ? &bounds : nullptr,
        [&](MEMIMG* to, const MEMIMG* image, const MEMIMG* blend, int flag) {
          MemImg_DrawRotated(to, image, cx, cy, angle, scale, scale, static_cast<std::uint32_t>(flag), turnX, turnY,
                             blend, subX, subY);
        },
        nullptr,
        [&](const MemImgRect& box) {
          return TurnedReach(box, cx + subX / 262144.0, cy + subY / 262144.0, angle, scale, source.width, source.height,
                             turnX != 0, turnY != 0);
        });
  }
  return 0;
}

int SoftDraw_GraphTiled(int x1, int y1, int x2, int y2, int scrollX, int scrollY, double scale, double angle,
                        GraphHandleData* graph, int trans) {
  const standin::RECT r{std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2)};
  TileGrid grid;
  if (!Graphics_LayOutTileGrid(r, scrollX, scrollY, scale, angle, graph->width, graph->height, &grid)) return -1;
  const float tileWidth = static_cast<float>(graph->width) * static_cast<float>(scale);
  const float tileHeight = static_cast<float>(graph->height) * static_cast<float>(scale);
  const standin::RECT saved = GraphicsDrawState.drawRegion;
  // The tiles are cut to the rectangle within the caller's draw region, as
  // every draw is cut to the region: the mask's bracket, which the region
  // cuts too, then covers all the tiles show.
  standin::RECT clip = r;
  ClipRect(&clip, saved);
  SetDrawRegion(clip.left, clip.top, clip.right, clip.bottom);
  MEMIMG* target = Target();
  const bool blended = GraphicsDrawState.blendGraph > 0;
  float rowStartX = grid.startX;
  float rowStartY = grid.startY;
  // Corners far off the target (a huge scale) are held at the int range's
  // ends, where they still clip.
  auto at = [](float v) { return SaturateDoubleToInt(v); };

  for (int row = 0; row < grid.count && target != nullptr; ++row, rowStartX += grid.rowX, rowStartY += grid.rowY) {
    int first = 0;
    int last = -1;
    if (!Graphics_TileColumnsReaching(grid, rowStartX, rowStartY, r, &first, &last)) continue;
    // The corners step from the row's start as before, so that the tiles
    // drawn stand exactly where the whole row would put them.
    TileRowWalk walk(grid, rowStartX, rowStartY, first);
    for (int column = first; column <= last; ++column, walk.Step()) {
      const float x = walk.x, y = walk.y;
      // Tiles whose corners all lie on whole pixels are stretched between
      // them; any other goes on a grid of 1/256 pixel, which may move a
      // corner half a step.
      const float right = x + tileWidth, bottom = y + tileHeight;
      const bool whole = angle == 0.0 && x == std::floor(x) && y == std::floor(y) && right == std::floor(right) &&
                         bottom == std::floor(bottom);
      if (!Graphics_TileCanLightAPixel(grid, x, y, whole ? 0.0 : 1.0 / 128)) continue;
      if (whole || (angle == 0.0 && blended)) {
        // With a blend graph every tile is cut to whole pixels, as the
        // quads a blend graph lies under are.
        const MemImgRect rect{at(x), at(y), at(right), at(bottom)};
        DrawStretchedIn(target, rect, BoundsBetween(rect.left, rect.top, rect.right, rect.bottom), graph, trans);
      } else {
        // Any other tile keeps its corners between pixels, as a quad does:
        // each pixel whose centre it covers shows the texel there.
        float c[8];
        Graphics_TileCorners(walk, c);
        SoftDraw_GraphOnQuad(c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7], graph, trans);
      }
    }
  }
  SetDrawRegion(saved.left, saved.top, saved.right, saved.bottom);
  return 0;
}

// ---- Shapes ------------------------------------------------------------------------------------------

namespace {

// Line-list entries carry the draw state's blend parameter beside the colour.
MemImgLine LineOf(int x1, int y1, int x2, int y2, int color) {
  return MemImgLine{x1, y1, x2, y2, color, GraphicsDrawState.blendParam};
}

void PlainTriangle(MEMIMG* target, int x1, int y1, int x2, int y2, int x3, int y3, int color) {
  const MemImgTriangleVertex corners[3] = {{x1, y1, 0, 0}, {x2, y2, 0, 0}, {x3, y3, 0, 0}};
  MemImg_DrawTexturedTriangle(target, nullptr, corners, 0, nullptr, static_cast<std::uint32_t>(color));
}

}  // namespace

int SoftDraw_FillBox(int x1, int y1, int x2, int y2, int color) {
  const MemImgRect rect{x1, y1, x2, y2};
  DrawShape(color, [&](MEMIMG* to, std::uint32_t c) { MemImg_FillBox(to, &rect, c); });
  return 0;
}

int SoftDraw_BoxOutline(int x1, int y1, int x2, int y2, int color) {
  // Right and bottom edges are exclusive. The kernel skips each line's last
  // point, and the following side starts there, so every corner is drawn once.
  // The inner edges are held to the int range: one past its start would wrap
  // to its end and run the line back across the target.
  const int right = SaturateToInt32(std::int64_t{x2} - 1);
  const int bottom = SaturateToInt32(std::int64_t{y2} - 1);
  DrawShape(color, [&](MEMIMG* to, std::uint32_t c) {
    const int v = static_cast<int>(c);
    const MemImgLine lines[4] = {LineOf(x1, y1, right, y1, v), LineOf(right, y1, right, bottom, v),
                                 LineOf(right, bottom, x1, bottom, v), LineOf(x1, bottom, x1, y1, v)};
    MemImg_DrawLineList(to, lines, 4);
  });
  return 0;
}

int SoftDraw_Line(int x1, int y1, int x2, int y2, int color) {
  DrawShape(color, [&](MEMIMG* to, std::uint32_t c) { MemImg_DrawLine(to, x1, y1, x2, y2, c); });
  return 0;
}

namespace {

// A one-pixel outline's walk reaches a pixel twice where two mirrored
// points meet, and the kernels and the devices (which draw the outline as a
// list of points) blend such a pixel once for each. The blend table blends
// each pixel a shape covers once, so there the outline goes in passes: the
// k-th covers the pixels the walk reaches k times or more. False: the
// kernels draw the mode, and the outline is left to them.
template <class Walk>
bool OutlineThroughTableInPasses(int colour, Walk walk) {
  if (SoftBlend_KernelsDrawMode(MemImgRenderState.blendMode)) return false;
  const MEMIMG* target = ShapeTarget();
  if (target == nullptr) return true;
  std::vector<std::pair<std::int32_t, std::int32_t>> points;
  walk([&](std::int64_t x, std::int64_t y) {
    if (x >= 0 && y >= 0 && x < target->width && y < target->height)
      points.emplace_back(static_cast<std::int32_t>(x), static_cast<std::int32_t>(y));
  });
  std::sort(points.begin(), points.end());
  for (bool more = !points.empty(); more;) {
    // Each pixel still reached once more, as many times as it is.
    std::vector<std::pair<std::int32_t, std::int32_t>> left;
    DrawShape(colour, [&](MEMIMG* to, std::uint32_t c) {
      for (std::size_t i = 0; i < points.size(); ++i) {
        if (i > 0 && points[i] == points[i - 1]) {
          left.push_back(points[i]);
          continue;
        }
        MemImg_DrawLine(to, points[i].first, points[i].second, points[i].first + 1, points[i].second, c);
      }
    });
    more = !left.empty() && left.size() < points.size();
    points = std::move(left);
  }
  return true;
}

}  // namespace

int SoftDraw_Circle(int cx, int cy, int r, int color, int fill) {
  if (fill == 0 && OutlineThroughTableInPasses(color, [&](auto&& point) {
        Graphics_WalkCircleOutline(cx, cy, r, 0, 0, point);
      }))
    return 0;
  DrawShape(color, [&](MEMIMG* to, std::uint32_t c) { MemImg_DrawCircle(to, cx, cy, r, c, fill, 0, 0); });
  return 0;
}

int SoftDraw_Oval(int cx, int cy, int rx, int ry, int color, int fill) {
  if (fill == 0 && rx != 0 && ry != 0 && OutlineThroughTableInPasses(color, [&](auto&& point) {
        Graphics_WalkOvalOutline(cx, cy, std::abs(std::int64_t{rx}), std::abs(std::int64_t{ry}), 0, 0, point);
      }))
    return 0;
  DrawShape(color, [&](MEMIMG* to, std::uint32_t c) { MemImg_DrawOval(to, cx, cy, rx, ry, c, fill, 0, 0); });
  return 0;
}

namespace {

// Each touched row of the table as horizontal runs: the two sides of the
// ring where a hole lies between them, else the whole span. Run ends are
// inclusive, one past them for the line kernel.
void DrawSpanRows(MEMIMG* target, const ThickSpanEntry* table, std::uint32_t color) {
  // A column at the end of the int range has its run's end held there.
  const auto end = [](std::int32_t last) { return SaturateToInt32(std::int64_t{last} + 1); };
  const standin::RECT& region = GraphicsDrawState.drawRegion;
  for (int y = std::max<int>(region.top, 0); y < region.bottom; ++y) {
    const ThickSpanEntry& e = table[y];
    if (e.flags == 0) continue;
    if ((e.flags & (4 | 8)) != 0 && e.innerLeft < e.innerRight) {
      MemImg_DrawLine(target, e.outerLeft, y, end(e.innerLeft), y, color);
      MemImg_DrawLine(target, e.innerRight, y, end(e.outerRight), y, color);
    } else {
      MemImg_DrawLine(target, e.outerLeft, y, end(e.outerRight), y, color);
    }
  }
}

}  // namespace

// A ring thinner than 2 is refused, as the device ring bodies refuse it: a
// thickness of 1 is the plain outline's, one below has no pixels.
int SoftDraw_ThickCircle(int cx, int cy, int r, int color, int thickness) {
  if (thickness < 2) return -1;
  ThickSpanEntry* table = Graphics_ReserveThickSpanTable();
  if (table == nullptr) return -1;
  Graphics_ComputeThickCircleSpans(cx, cy, r, thickness, table);
  DrawShape(color, [&](MEMIMG* to, std::uint32_t c) { DrawSpanRows(to, table, c); });
  return 0;
}

int SoftDraw_ThickOval(int cx, int cy, int rx, int ry, int color, int thickness) {
  if (thickness < 2) return -1;
  ThickSpanEntry* table = Graphics_ReserveThickSpanTable();
  if (table == nullptr) return -1;
  if (Graphics_ComputeThickEllipseSpans(cx, cy, rx, ry, thickness, table) < 0) return -1;
  DrawShape(color, [&](MEMIMG* to, std::uint32_t c) { DrawSpanRows(to, table, c); });
  return 0;
}

int SoftDraw_Triangle(int x1, int y1, int x2, int y2, int x3, int y3, int color, int fill) {
  DrawShape(color, [&](MEMIMG* to, std::uint32_t c) {
    const int v = static_cast<int>(c);
    if (fill == 1) {
      PlainTriangle(to, x1, y1, x2, y2, x3, y3, v);
      return;
    }
    const MemImgLine lines[3] = {LineOf(x1, y1, x2, y2, v), LineOf(x2, y2, x3, y3, v), LineOf(x3, y3, x1, y1, v)};
    MemImg_DrawLineList(to, lines, 3);
  });
  return 0;
}

int SoftDraw_Quad(const float corners[8], int color, int fill) {
  if (fill == 1) {
    // The corners as they are, on the devices' sub-pixel grid: the two
    // halves share the diagonal from corner 4 to corner 2, and the flat
    // fill's edge rule gives each pixel centre on it to one of them.
    MemImgFineCorner c[4];
    for (int i = 0; i < 4; ++i) {
      c[i].x = SubPixel(corners[i * 2]);
      c[i].y = SubPixel(corners[i * 2 + 1]);
    }
    const MemImgFineCorner first[3] = {c[0], c[1], c[3]};
    const MemImgFineCorner second[3] = {c[2], c[3], c[1]};
    DrawShape(color, [&](MEMIMG* to, std::uint32_t v) {
      MemImg_DrawFlatTriangleFine(to, first, v);
      MemImg_DrawFlatTriangleFine(to, second, v);
    });
    return 0;
  }
  int c[8];
  for (int i = 0; i < 8; ++i) c[i] = SaturateDoubleToInt(corners[i]);
  DrawShape(color, [&](MEMIMG* to, std::uint32_t u) {
    const int v = static_cast<int>(u);
    const MemImgLine lines[4] = {LineOf(c[0], c[1], c[2], c[3], v), LineOf(c[2], c[3], c[4], c[5], v),
                                 LineOf(c[4], c[5], c[6], c[7], v), LineOf(c[6], c[7], c[0], c[1], v)};
    MemImg_DrawLineList(to, lines, 4);
  });
  return 0;
}

// ---- Software screens --------------------------------------------------------------------------------

namespace {

void ReleaseWorkImages() {
  SoftwareDrawTargetsRecord& t = SoftwareDrawTargets;
  MemImg_Release(&t.workImage);
  MemImg_Release(&t.workAlphaImage);
  if (t.workPixels != nullptr) DXFREE(t.workPixels);
  t.workPixels = nullptr;
}

// Both working images over one buffer of the larger one's size (the one
// with an alpha channel, whose 16-bit pixels take four bytes).
void SetUpWorkImages(int width, int height, int format) {
  SoftwareDrawTargetsRecord& t = SoftwareDrawTargets;
  ReleaseWorkImages();
  const std::int64_t pitch = (static_cast<std::int64_t>(width) * 4 + 15) / 16 * 16;
  const std::int64_t bytes = pitch * height;
  if (bytes <= 0 || bytes > INT32_MAX) return;
  t.workPixels = DXALLOC(static_cast<std::size_t>(bytes));
  if (t.workPixels == nullptr) return;
  std::memset(&t.workImage, 0, sizeof t.workImage);
  std::memset(&t.workAlphaImage, 0, sizeof t.workAlphaImage);
  if (MemImg_Setup(&t.workImage, width, height, -1, 0, format, 0, 0, 0, t.workPixels) < 0 ||
      MemImg_Setup(&t.workAlphaImage, width, height, -1, 0, format, 0, 1, 0, t.workPixels) < 0) {
    ReleaseWorkImages();
  }
}

}  // namespace

int Graphics_CreateSoftwareScreens() {
  int width = 0;
  int height = 0;
  GetMainScreenSize(&width, &height);
  MEMIMG& screen = SoftwareDrawTargets.screen;
  MemImg_Release(&screen);
  const int format = GetScreenColorBits() == 16 ? MEMIMG_FORMAT_RGB565 : MEMIMG_FORMAT_XRGB8888;
  if (MemImg_CreatePlain(&screen, width, height, format) < 0) {
    AddLogTextUTF16(u"仮画面用の MEMIMG の作成に失敗しました\n");
    return 0;
  }
  MemImg_Release(&SoftwareDrawTargets.auxiliary);
  if (MemImg_CreatePlain(&SoftwareDrawTargets.auxiliary, width, height, format) < 0) {
    AddLogTextUTF16(u"補助用の MEMIMG の作成に失敗しました\n");
    return 0;
  }
  SetUpWorkImages(width, height, format);
  Graphics_FillWithBackground(&screen);
  SoftwareDrawTargets.target = &screen;
  return 0;
}

void Graphics_FillWithBackground(MEMIMG* image) {
  if (image == nullptr || !MemImg_IsReady(image)) return;
  const auto red = static_cast<std::uint32_t>(GraphicsScreenSettings.backgroundColor[0] & 0xFF);
  const auto green = static_cast<std::uint32_t>(GraphicsScreenSettings.backgroundColor[1] & 0xFF);
  const auto blue = static_cast<std::uint32_t>(GraphicsScreenSettings.backgroundColor[2] & 0xFF);
  MemImg_FillRaw(image, nullptr,
                 image->shared->format == MEMIMG_FORMAT_RGB565 ? Rgb565FromRgb888(red, green, blue)
                                                               : Xrgb8888Pack(red, green, blue));
}

int Graphics_ReleaseSoftwareScreens() {
  MemImg_Release(&SoftwareDrawTargets.screen);
  MemImg_Release(&SoftwareDrawTargets.auxiliary);
  if (SoftwareDrawTargets.blendImage == &SoftwareDrawTargets.blendLevels) SoftwareDrawTargets.blendImage = nullptr;
  MemImg_Release(&SoftwareDrawTargets.blendLevels);
  MemImg_Release(&SoftwareDrawTargets.blendCover);
  ReleaseWorkImages();
  SoftScratch_ReleaseAll();
  return 0;
}

}  // namespace GameLib
