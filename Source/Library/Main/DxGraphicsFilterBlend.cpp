// Blending a second graph into the source: the seventeen kinds on straight
// or premultiplied alpha, and the channel mixer.
//
// For the colour kinds each channel moves from the source value toward the
// kind's function of source and blend by the blend alpha times the ratio,
// in 16.16 fixed point; the output alpha is the source's.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>

#include "DxGraphics.h"
#include "DxGraphicsFilter.h"
#include "DxGraphicsFilterVector.h"
#include "DxMemImg.h"

namespace GameLib {

namespace {

int OverlayOf(int s, int b, bool testOnBlend) {
  const int test = testOnBlend ? b : s;
  if (test < 128) return (2 * s * b) >> 8;
  return std::min(255, ((2 * ((256 - b) * s + 256 * b)) >> 8) - 255);
}

// The kind's target value for one channel (kinds 0 and 2 to 13).
int KindFunction(int kind, int s, int b) {
  switch (static_cast<GraphBlendType>(kind)) {
    case GraphBlendType::Normal: return b;
    case GraphBlendType::Multiple: return (s * b) >> 8;
    case GraphBlendType::Difference: return s - b >= 0 ? s - b : 0;
    case GraphBlendType::Add: return std::min(s + b, 255);
    case GraphBlendType::Screen: return 255 - (((255 - b) * (255 - s)) >> 8);
    case GraphBlendType::Overlay: return OverlayOf(s, b, false);
    case GraphBlendType::Dodge: return b == 255 ? 255 : std::min(255, (s * 256) / (255 - b));
    case GraphBlendType::Burn: return std::max(0, 255 + ((s - 255) * 256) / (b + 1));
    case GraphBlendType::Darken: return std::min(s, b);
    case GraphBlendType::Lighten: return std::max(s, b);
    case GraphBlendType::SoftLight: {
      const float bf = static_cast<float>(b) / 255.0f;
      const float e = b < 128 ? 2.0f * (1.0f - bf) : 0.5f / bf;
      const int v = static_cast<int>(255.0f * std::pow(static_cast<float>(s) / 255.0f, e));
      return std::clamp(v, 0, 255);
    }
    case GraphBlendType::HardLight: return OverlayOf(s, b, true);
    case GraphBlendType::Exclusion: return std::min(255, (2 * ((128 - b) * s + 128 * b)) >> 8);
    default: return s;
  }
}

// One output pixel from straight colours: s and b are blue, green, red,
// alpha; the result goes to `out` in the same order.
void BlendPixel(int kind, int r, const int* s, const int* b, int* out) {
  const int sa = s[3];
  const int ba = b[3];
  switch (static_cast<GraphBlendType>(kind)) {
    case GraphBlendType::Normal_AlphaCh: {
      const int weight = (ba * r) >> 8;
      const std::uint32_t d = static_cast<std::uint32_t>(sa * (256 - weight) + weight * 256);
      if (d == 0) {
        std::fill(out, out + 4, 0);
        return;
      }
      for (int c = 0; c < 3; ++c) {
        out[c] = static_cast<int>((static_cast<std::uint32_t>(s[c] * sa * (256 - weight)) +
                                   static_cast<std::uint32_t>(b[c] * weight * 256)) /
                                  d);
      }
      out[3] = static_cast<int>(d >> 8);
      return;
    }
    case GraphBlendType::Add_AlphaCh: {
      const int weight = (ba * r) >> 8;
      const int alpha = (sa * (256 - weight) + weight * 256) >> 8;
      if (alpha == 0) {
        std::fill(out, out + 4, 0);
        return;
      }
      for (int c = 0; c < 3; ++c) out[c] = std::min(255, (b[c] * weight + s[c] * sa) / alpha);
      out[3] = alpha;
      return;
    }
    case GraphBlendType::Multiple_AOnly:
      for (int c = 0; c < 3; ++c) out[c] = s[c];
      out[3] = ((sa * 65536 + (((sa * ba) >> 8) - sa) * r * 255) >> 16) & 0xFF;
      return;
    default: {
      const int k = r * ba;
      for (int c = 0; c < 3; ++c) out[c] = ((s[c] * 65536 + (KindFunction(kind, s[c], b[c]) - s[c]) * k) >> 16) & 0xFF;
      out[3] = sa;
      return;
    }
  }
}

bool OnDevice() { return GraphicsSystemFlags.shadersAvailable == 1; }

// A row's vector loop: does the leading pixels of a row and returns how
// many.
using RowLoop = std::int32_t (*)(const std::uint8_t*, const std::uint8_t*, std::uint8_t*, std::int32_t, std::int32_t);

// Runs `apply` on every pixel of the pass, after `rowLoop` (when given) did
// the leading pixels of each row. Graphs already in the CPU images' layout
// are read and written in place, which gives the same bytes without the
// three copies. `keepsSourceAlpha` says that every output pixel has the
// alpha of its source pixel.
template <typename Apply>
int EachPixelPair(FilterPassInfo* info, Apply apply, RowLoop rowLoop = nullptr, std::int32_t rowArg = 0,
                  bool keepsSourceAlpha = false) {
  FilterDirectRows rows{};
  const bool direct = FilterPass_DirectRows(info, &rows);
  if (!direct) {
    if (FilterPass_SetupImages(info, 1, -1, -1, nullptr) < 0) return -1;
    rows = FilterDirectRows{static_cast<const std::uint8_t*>(info->sourceImage.Pixels),
                            static_cast<const std::uint8_t*>(info->blendImage.Pixels),
                            static_cast<std::uint8_t*>(info->destImage.Pixels),
                            info->sourceImage.Pitch,
                            info->blendImage.Pitch,
                            info->destImage.Pitch,
                            nullptr,
                            nullptr};
  }
  // Written in place, the graph's run table is rebuilt as the rows are
  // done, each while it is still in the cache. Where the alpha is the
  // source's and the pass reads the source from its first pixel, the
  // source's own table may serve instead (see MemImgRowRefresh).
  std::optional<MemImgRowRefresh> refresh;
  if (direct) {
    const bool alphaFromSource = keepsSourceAlpha && rows.source == rows.sourceImage->pixels;
    refresh.emplace(rows.destImage, info->outWidth, info->outHeight, alphaFromSource ? rows.sourceImage : nullptr);
  }
  // Rows that follow each other without padding in all three images are
  // one long row to the loops, unless the table is built row by row.
  int width = info->outWidth;
  int height = info->outHeight;
  const std::int32_t rowBytes = width * 4;
  if ((!refresh || !refresh->Building()) && rows.sourcePitch == rowBytes && rows.blendPitch == rowBytes &&
      rows.destPitch == rowBytes && static_cast<std::int64_t>(width) * height <= INT32_MAX) {
    width *= height;
    height = 1;
  }
  for (int y = 0; y < height; ++y) {
    const std::uint8_t* s = rows.source + static_cast<std::ptrdiff_t>(y) * rows.sourcePitch;
    const std::uint8_t* b = rows.blend + static_cast<std::ptrdiff_t>(y) * rows.blendPitch;
    std::uint8_t* out = rows.dest + static_cast<std::ptrdiff_t>(y) * rows.destPitch;
    int x = rowLoop != nullptr ? rowLoop(s, b, out, width, rowArg) : 0;
    s += x * 4;
    b += x * 4;
    out += x * 4;
    for (; x < width; ++x, s += 4, b += 4, out += 4) apply(s, b, out);
    if (refresh) refresh->Row(y);
  }
  if (!direct) return FilterPass_CommitImages(info);
  refresh->Finish();
  return 0;
}

}  // namespace

int BlendPass_Basic(FilterPassInfo* info, int premultiplied) {
  if (OnDevice()) return FilterDevice_Blend(info, premultiplied);
  const int kind = info->kind >= kPremultipliedBlendOffset ? info->kind - kPremultipliedBlendOffset : info->kind;
  const int r = static_cast<int>(info->blendRatio * 256.0f);
  RowLoop rowLoop = nullptr;
  if (premultiplied == 0 && kind == static_cast<int>(GraphBlendType::Normal)) rowLoop = BlendVecNormalRow;
  if (premultiplied == 0 && kind == static_cast<int>(GraphBlendType::Add)) rowLoop = BlendVecAddRow;
  // Every kind but the three alpha kinds gives each pixel its source alpha.
  const bool keepsSourceAlpha = kind != static_cast<int>(GraphBlendType::Normal_AlphaCh) &&
                                kind != static_cast<int>(GraphBlendType::Add_AlphaCh) &&
                                kind != static_cast<int>(GraphBlendType::Multiple_AOnly);
  return EachPixelPair(
      info,
      [&](const std::uint8_t* sp, const std::uint8_t* bp, std::uint8_t* out) {
        int s[4];
        int b[4];
        for (int c = 0; c < 4; ++c) {
          s[c] = sp[c];
          b[c] = bp[c];
        }
        if (premultiplied != 0) {
          for (int c = 0; c < 3; ++c) {
            s[c] = DivTable[s[c]][s[3]];
            b[c] = DivTable[b[c]][b[3]];
          }
        }
        int result[4];
        BlendPixel(kind, r, s, b, result);
        for (int c = 0; c < 3; ++c) {
          out[c] = static_cast<std::uint8_t>(premultiplied != 0 ? MulTable[result[c]][result[3]] : result[c]);
        }
        out[3] = static_cast<std::uint8_t>(result[3]);
      },
      rowLoop, r, keepsSourceAlpha);
}

int BlendPass_RGBAMix(FilterPassInfo* info, int selectR, int selectG, int selectB, int selectA, int premultiplied) {
  if (OnDevice()) return FilterDevice_RGBAMix(info, selectR, selectG, selectB, selectA, premultiplied);
  // Selector 0-3: source red, green, blue, alpha; 4-7 the same of the blend
  // graph. A selector outside them writes 0.
  const int selects[4] = {selectB, selectG, selectR, selectA};
  static constexpr int kByteOfChannel[4] = {2, 1, 0, 3};
  return EachPixelPair(info, [&](const std::uint8_t* sp, const std::uint8_t* bp, std::uint8_t* out) {
    // Both pixels are taken before any byte is written: the output may be
    // either of them.
    std::uint8_t s[4];
    std::uint8_t b[4];
    std::memcpy(s, sp, 4);
    std::memcpy(b, bp, 4);
    for (int c = 0; c < 4; ++c) {
      const int select = selects[c];
      if (select < 0 || select > 7) {
        out[c] = 0;
      } else {
        out[c] = (select < 4 ? s : b)[kByteOfChannel[select & 3]];
      }
    }
  });
}

}  // namespace GameLib
