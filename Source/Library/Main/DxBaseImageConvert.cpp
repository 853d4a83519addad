// The pixel-format conversion copy: option set-up, the decision steps, the
// per-pixel reference path that defines every result, and half floats.
#include <cstring>

#include "DxBaseImage.h"
#include "DxBaseImageConvertInternal.h"
#include "DxBaseImageInternal.h"

namespace GameLib {

using namespace ImageDetail;

float HalfToFloat(std::uint16_t half) {
  if (half == 0) return 0.0f;
  const std::uint32_t sign = static_cast<std::uint32_t>(half & 0x8000u) << 16;
  const std::uint32_t exponent = ((half >> 10) & 0x1Fu) + 112u;
  const std::uint32_t mantissa = static_cast<std::uint32_t>(half & 0x3FFu) << 13;
  const std::uint32_t bits = sign | (exponent << 23) | mantissa;
  float value;
  std::memcpy(&value, &bits, sizeof(value));
  return value;
}

std::uint16_t FloatToHalf(float value) {
  std::uint32_t bits;
  std::memcpy(&bits, &value, sizeof(bits));
  if (bits == 0) return 0;
  const int e = static_cast<int>((bits >> 23) & 0xFFu) - 112;
  if (e < 0) return 0;
  const auto sign = static_cast<std::uint16_t>((bits >> 16) & 0x8000u);
  // A NaN stays a NaN; everything beyond the half range becomes infinity
  // rather than a NaN made of its mantissa bits.
  if ((bits & 0x7FFFFFFFu) > 0x7F800000u) return static_cast<std::uint16_t>(sign | 0x7E00u);
  if (e >= 31) return static_cast<std::uint16_t>(sign | 0x7C00u);
  return static_cast<std::uint16_t>(sign | (e << 10) | ((bits >> 13) & 0x3FFu));
}

namespace ImageDetail {

PixelFormat DescribePixelFormat(const ColorData* cd) {
  PixelFormat f;
  f.colorData = cd;
  if (cd == nullptr || cd->FormatCode != 0) return f;
  if (cd->ChannelCount != 0) {
    const int count = cd->ChannelCount;
    if (count > 4) return f;
    f.channels = count;
    f.hasAlpha = count == 4;
    if (cd->ChannelBits == 8 && cd->FloatFlag == 0) {
      f.kind = PixelKind::Channel8;
      f.pixelBytes = count;
      for (int i = 0; i < count; ++i) {
        f.mask[i] = 0xFFu << (8 * i);
        f.loc[i] = 8 * i;
        f.width[i] = 8;
      }
    } else if (cd->ChannelBits == 16) {
      f.kind = cd->FloatFlag ? PixelKind::Half : PixelKind::Channel16;
      f.pixelBytes = 2 * count;
    } else if (cd->ChannelBits == 32 && cd->FloatFlag) {
      f.kind = PixelKind::Float;
      f.pixelBytes = 4 * count;
    }
    return f;
  }
  if (cd->ColorBits == 4) {
    f.kind = PixelKind::Nibble4;
    return f;
  }
  if (cd->PixelBytes < 1 || cd->PixelBytes > 4) return f;
  const std::uint32_t masks[4] = {cd->RedMask, cd->GreenMask, cd->BlueMask, cd->AlphaMask};
  const int locs[4] = {cd->RedLoc, cd->GreenLoc, cd->BlueLoc, cd->AlphaLoc};
  const int widths[4] = {cd->RedWidth, cd->GreenWidth, cd->BlueWidth, cd->AlphaWidth};
  std::uint32_t all = 0;
  for (int i = 0; i < 4; ++i) {
    if (widths[i] > 32 || locs[i] > 31 || locs[i] + widths[i] > 32) return f;
    f.mask[i] = masks[i];
    f.loc[i] = locs[i];
    f.width[i] = masks[i] == 0 ? 0 : widths[i];
    all |= masks[i];
  }
  f.pixelBytes = cd->PixelBytes;
  f.spare = cd->SpareMask;
  f.hasAlpha = cd->AlphaMask != 0 && cd->AlphaWidth != 0;
  // An 8-bit format whose masks describe a 32-bit value (or no masks at all)
  // is palettised; one whose masks lie in the low byte is a plain 8-bit pixel.
  if (cd->PixelBytes == 1 && (all == 0 || (all & ~0xFFu) != 0)) {
    f.kind = PixelKind::Palette8;
  } else {
    f.kind = PixelKind::Mask;
  }
  return f;
}

}  // namespace ImageDetail

namespace {

const PixelFormat& Argb8Format() {
  static const ColorData cd = [] {
    ColorData c{};
    ColorData_SetARGB8(&c);
    return c;
  }();
  static const PixelFormat f = DescribePixelFormat(&cd);
  return f;
}

inline std::uint32_t PaletteEntryValue(const ColorPaletteEntry& e) {
  return static_cast<std::uint32_t>(e.Blue) | (static_cast<std::uint32_t>(e.Green) << 8) |
         (static_cast<std::uint32_t>(e.Red) << 16) | (static_cast<std::uint32_t>(e.Alpha) << 24);
}

// The integer value of a palettised, mask or 8-bit channel pixel.
inline std::uint32_t ReadMasked(const PixelFormat& f, const std::uint8_t* p) {
  if (f.kind == PixelKind::Palette8) return PaletteEntryValue(f.colorData->Palette[p[0]]);
  return LoadPixel(p, f.pixelBytes);
}

inline float LoadFloat(const std::uint8_t* p) {
  float v;
  std::memcpy(&v, p, sizeof(v));
  return v;
}

inline void StoreFloat(std::uint8_t* p, float v) { std::memcpy(p, &v, sizeof(v)); }

inline std::uint16_t Load16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

inline void Store16(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}

// Float channels: channels beyond the count read 1.0.
void ReadFloats(const PixelFormat& f, const std::uint8_t* p, float out[4]) {
  for (int i = 0; i < 4; ++i) {
    if (i >= f.channels) {
      out[i] = 1.0f;
    } else if (f.kind == PixelKind::Float) {
      out[i] = LoadFloat(p + 4 * i);
    } else {
      out[i] = HalfToFloat(Load16(p + 2 * i));
    }
  }
}

// 16-bit channels: channels beyond the count read 65535.
void ReadWords(const PixelFormat& f, const std::uint8_t* p, std::uint32_t out[4]) {
  for (int i = 0; i < 4; ++i) out[i] = i < f.channels ? Load16(p + 2 * i) : 65535u;
}

inline std::uint32_t FloatToByte(float v) {
  if (v > 1.0f) return 255;
  if (v > 0.0f) return static_cast<std::uint32_t>(v * 255.0f);
  return 0;
}

inline std::uint32_t FloatToWord(float v) {
  if (v > 1.0f) return 65535;
  if (v > 0.0f) return static_cast<std::uint32_t>(v * 65535.0f);
  return 0;
}

// A wide pixel reduced to an A8R8G8B8 value.
std::uint32_t ReduceToArgb8(const PixelFormat& f, const std::uint8_t* p) {
  std::uint32_t c[4];
  if (f.IsFloat()) {
    float v[4];
    ReadFloats(f, p, v);
    for (int i = 0; i < 4; ++i) c[i] = FloatToByte(v[i]);
  } else {
    ReadWords(f, p, c);
    for (int i = 0; i < 4; ++i) c[i] >>= 8;
  }
  return (c[kAlpha] << 24) | (c[kRed] << 16) | (c[kGreen] << 8) | c[kBlue];
}

struct ReferenceContext {
  const ConvertJob* job;
  // Transparent colour as the source format holds it.
  std::uint32_t key[3];
  // Red channel width of the alpha image (after a wide image's reduction).
  int alphaImageRedWidth;
};

void ReferencePixel(const ReferenceContext& ctx, const std::uint8_t* sp, const std::uint8_t* ap,
                    std::uint8_t* dp) {
  const ConvertJob& job = *ctx.job;
  const PixelFormat& d = job.d;
  const PixelFormat* sf = &job.s;

  // 1. Read; a wide source is reduced to A8R8G8B8 unless the destination is wide.
  float fl[4];
  std::uint32_t words[4];
  std::uint32_t value = 0;
  enum { kValue, kFloats, kWords } form = kValue;
  if (sf->IsFloat()) {
    if (d.IsWide()) {
      ReadFloats(*sf, sp, fl);
      form = kFloats;
    } else {
      value = ReduceToArgb8(*sf, sp);
      sf = &Argb8Format();
    }
  } else if (sf->kind == PixelKind::Channel16) {
    if (d.IsWide()) {
      ReadWords(*sf, sp, words);
      form = kWords;
    } else {
      value = ReduceToArgb8(*sf, sp);
      sf = &Argb8Format();
    }
  } else {
    value = ReadMasked(*sf, sp);
  }

  // 2. Float destination.
  if (d.IsFloat()) {
    float out[4];
    for (int i = 0; i < 4; ++i) {
      if (form == kFloats) {
        out[i] = fl[i];
      } else if (form == kWords) {
        out[i] = static_cast<float>(words[i]) / 65535.0f;
      } else if (sf->width[i] == 0) {
        out[i] = 1.0f;
      } else {
        out[i] = static_cast<float>((value & sf->mask[i]) >> sf->loc[i]) /
                 static_cast<float>(MaxOfWidth(sf->width[i]));
      }
    }
    for (int i = 0; i < d.channels; ++i) {
      if (d.kind == PixelKind::Float) {
        StoreFloat(dp + 4 * i, out[i]);
      } else {
        Store16(dp + 2 * i, FloatToHalf(out[i]));
      }
    }
    return;
  }

  // 3. 16-bit integer channel destination.
  if (d.kind == PixelKind::Channel16) {
    for (int i = 0; i < d.channels; ++i) {
      std::uint32_t out;
      if (form == kFloats) {
        out = FloatToWord(fl[i]);
      } else if (form == kWords) {
        out = words[i];
      } else if (sf->width[i] == 0) {
        out = 65535;
      } else {
        out = static_cast<std::uint32_t>(static_cast<std::uint64_t>((value & sf->mask[i]) >> sf->loc[i]) * 65535u /
                                         MaxOfWidth(sf->width[i]));
      }
      Store16(dp + 2 * i, out);
    }
    return;
  }

  // 4. Integer destination: split by the source masks.
  std::uint32_t c[3];
  for (int i = 0; i < 3; ++i) c[i] = (value & sf->mask[i]) >> sf->loc[i];

  // 5. Alpha, and the width it currently has.
  std::uint32_t alpha;
  int alphaWidth = d.width[kAlpha];
  const std::uint32_t destMaxAlpha = MaxOfWidth(d.width[kAlpha]);
  if (job.trans) {
    alpha = (c[0] == ctx.key[0] && c[1] == ctx.key[1] && c[2] == ctx.key[2]) ? 0 : destMaxAlpha;
  } else if (ap != nullptr) {
    std::uint32_t av;
    const PixelFormat& af = job.a;
    if (af.IsWide()) {
      av = (ReduceToArgb8(af, ap) >> 16) & 0xFFu;
    } else {
      av = (ReadMasked(af, ap) & af.mask[kRed]) >> af.loc[kRed];
    }
    alpha = av;
    alphaWidth = ctx.alphaImageRedWidth;
  } else if (sf->hasAlpha) {
    if (d.hasAlpha) {
      alpha = (value & sf->mask[kAlpha]) >> sf->loc[kAlpha];
      alphaWidth = sf->width[kAlpha];
    } else {
      alpha = 0;
    }
  } else {
    alpha = destMaxAlpha;
  }
  if (job.alphaFromRed) {
    alpha = c[0];
    alphaWidth = d.width[kAlpha];
  }

  // 6. Width conversion: needed when the red or green widths differ, or when
  // the separate alpha image's red channel is not as wide as the destination's
  // alpha.
  const bool convert = sf->width[kRed] != d.width[kRed] || sf->width[kGreen] != d.width[kGreen] ||
                       (ap != nullptr && ctx.alphaImageRedWidth != d.width[kAlpha]);
  if (convert) {
    for (int i = 0; i < 3; ++i) c[i] = ConvertWidth(c[i], sf->width[i], d.width[i]);
    if (alphaWidth != d.width[kAlpha]) alpha = ConvertWidth(alpha, alphaWidth, d.width[kAlpha]);
  }

  // 7. Alpha only.
  if (job.alphaOnly) c[0] = c[1] = c[2] = 0;

  // 8. Pack (each channel kept inside its own field) and write.
  if (d.kind == PixelKind::Palette8) {
    dp[0] = static_cast<std::uint8_t>(NearestPaletteIndex(d.colorData->Palette, WidthToEightBits(c[0], d.width[0]),
                                                          WidthToEightBits(c[1], d.width[1]),
                                                          WidthToEightBits(c[2], d.width[2])));
    return;
  }
  std::uint32_t packed = 0;
  for (int i = 0; i < 3; ++i) packed |= (c[i] << d.loc[i]) & d.mask[i];
  packed |= (alpha << d.loc[kAlpha]) & d.mask[kAlpha];
  if (d.kind == PixelKind::Mask && (d.pixelBytes == 2 || d.pixelBytes == 4)) packed |= d.spare;
  StorePixel(dp, d.pixelBytes, packed);
}

void RunReference(const ConvertJob& job) {
  ReferenceContext ctx{};
  ctx.job = &job;
  if (job.trans) {
    const int tr = static_cast<int>((job.transColor >> 16) & 0xFF);
    const int tg = static_cast<int>((job.transColor >> 8) & 0xFF);
    const int tb = static_cast<int>(job.transColor & 0xFF);
    const PixelFormat& s = job.s;
    if (s.kind == PixelKind::Palette8) {
      const int index = NearestPaletteIndex(s.colorData->Palette, tr, tg, tb);
      const std::uint32_t entry = PaletteEntryValue(s.colorData->Palette[index]);
      for (int i = 0; i < 3; ++i) ctx.key[i] = (entry & s.mask[i]) >> s.loc[i];
    } else {
      const int t[3] = {tr, tg, tb};
      for (int i = 0; i < 3; ++i) ctx.key[i] = EightBitsToWidth(t[i], s.width[i]);
    }
  }
  if (job.alpha != nullptr) ctx.alphaImageRedWidth = job.a.IsWide() ? 8 : job.a.width[kRed];

  const int sb = job.s.pixelBytes;
  const int db = job.d.pixelBytes;
  const int ab = job.a.pixelBytes;
  for (int y = 0; y < job.height; ++y) {
    const std::uint8_t* sp = job.src + static_cast<std::ptrdiff_t>(job.srcY + y) * job.srcPitch +
                             static_cast<std::ptrdiff_t>(job.srcX) * sb;
    std::uint8_t* dp = job.dest + static_cast<std::ptrdiff_t>(job.destY + y) * job.destPitch +
                       static_cast<std::ptrdiff_t>(job.destX) * db;
    const std::uint8_t* ap = nullptr;
    if (job.alpha != nullptr) {
      ap = job.alpha + static_cast<std::ptrdiff_t>(job.srcY + y) * job.alphaPitch +
           static_cast<std::ptrdiff_t>(job.srcX) * ab;
    }
    for (int x = 0; x < job.width; ++x) {
      ReferencePixel(ctx, sp, ap, dp);
      sp += sb;
      dp += db;
      if (ap != nullptr) ap += ab;
    }
  }
}

// Writes each pixel of a 16-bit source's job as `pixel(value)` gives it.
template <class Pixel>
void NarrowRows(const ConvertJob& job, Pixel pixel) {
  const int db = job.d.pixelBytes;
  for (int y = 0; y < job.height; ++y) {
    const std::uint8_t* sp = job.src + static_cast<std::ptrdiff_t>(job.srcY + y) * job.srcPitch +
                             static_cast<std::ptrdiff_t>(job.srcX) * 2;
    std::uint8_t* dp = job.dest + static_cast<std::ptrdiff_t>(job.destY + y) * job.destPitch +
                       static_cast<std::ptrdiff_t>(job.destX) * db;
    const int width = job.width;
    if (db == 4) {
      for (int x = 0; x < width; ++x) StorePixel(dp + 4 * x, 4, pixel(Load16(sp + 2 * x)));
    } else {
      for (int x = 0; x < width; ++x) StorePixel(dp + static_cast<std::ptrdiff_t>(db) * x, db, pixel(Load16(sp + 2 * x)));
    }
  }
}

// A 16-bit mask source whose channels hold at most 8 bits, copied without a
// key, an alpha image or the alpha options into a mask destination: each
// pixel is the reference result, but each channel's part of it is looked
// up in a table of that channel's values, filled by the reference steps
// (the split, the alpha rule, the exact width conversion and the packing).
// False when the job is not of that kind.
bool RunNarrowTables(const ConvertJob& job) {
  const PixelFormat& s = job.s;
  const PixelFormat& d = job.d;
  if (s.kind != PixelKind::Mask || s.pixelBytes != 2 || d.kind != PixelKind::Mask) return false;
  if (job.trans || job.alpha != nullptr || job.alphaOnly || job.alphaFromRed) return false;
  std::uint32_t top[4];
  for (int i = 0; i < 4; ++i) {
    top[i] = s.mask[i] >> s.loc[i];
    if (top[i] > 0xFFu) return false;
  }
  // The reference converts widths only when red or green differ.
  const bool convert = s.width[kRed] != d.width[kRed] || s.width[kGreen] != d.width[kGreen];
  std::uint32_t table[4][256];
  for (int i = 0; i < 3; ++i) {
    for (std::uint32_t v = 0; v <= top[i]; ++v) {
      const std::uint32_t c = convert ? ConvertWidth(v, s.width[i], d.width[i]) : v;
      table[i][v] = (c << d.loc[i]) & d.mask[i];
    }
  }
  // The alpha: the source's own when both have one, none when only the
  // source has one, else the destination's full value.
  const bool sourceAlpha = s.hasAlpha && d.hasAlpha;
  std::uint32_t fixed = 0;
  if (sourceAlpha) {
    for (std::uint32_t v = 0; v <= top[kAlpha]; ++v) {
      const std::uint32_t a =
          convert && s.width[kAlpha] != d.width[kAlpha] ? ConvertWidth(v, s.width[kAlpha], d.width[kAlpha]) : v;
      table[kAlpha][v] = (a << d.loc[kAlpha]) & d.mask[kAlpha];
    }
  } else {
    const std::uint32_t a = s.hasAlpha ? 0 : MaxOfWidth(d.width[kAlpha]);
    fixed = (a << d.loc[kAlpha]) & d.mask[kAlpha];
  }
  if (d.pixelBytes == 2 || d.pixelBytes == 4) fixed |= d.spare;

  // A 5-6-5 source into four bytes, the screen's copy, splits with fixed
  // shifts; any other layout by its own.
  const bool fiveSixFive = s.mask[kRed] == 0xF800u && s.mask[kGreen] == 0x07E0u && s.mask[kBlue] == 0x001Fu &&
                           s.mask[kAlpha] == 0 && d.pixelBytes == 4;
  if (fiveSixFive) {
    // Red and green together: one look-up of the top eleven bits.
    std::uint32_t rg[2048];
    for (std::uint32_t i = 0; i < 2048; ++i) rg[i] = fixed | table[kRed][i >> 6] | table[kGreen][i & 0x3Fu];
    NarrowRows(job, [&](std::uint32_t v) { return rg[v >> 5] | table[kBlue][v & 0x1Fu]; });
    return true;
  }
  const std::uint32_t maskR = s.mask[kRed], maskG = s.mask[kGreen], maskB = s.mask[kBlue], maskA = s.mask[kAlpha];
  const int locR = s.loc[kRed], locG = s.loc[kGreen], locB = s.loc[kBlue], locA = s.loc[kAlpha];
  NarrowRows(job, [&](std::uint32_t v) {
    std::uint32_t out = fixed | table[kRed][(v & maskR) >> locR] | table[kGreen][(v & maskG) >> locG] |
                        table[kBlue][(v & maskB) >> locB];
    if (sourceAlpha) out |= table[kAlpha][(v & maskA) >> locA];
    return out;
  });
  return true;
}

void RowCopy(const ConvertJob& job) {
  const std::size_t bytes = static_cast<std::size_t>(job.width) * job.s.pixelBytes;
  for (int y = 0; y < job.height; ++y) {
    const std::uint8_t* sp = job.src + static_cast<std::ptrdiff_t>(job.srcY + y) * job.srcPitch +
                             static_cast<std::ptrdiff_t>(job.srcX) * job.s.pixelBytes;
    std::uint8_t* dp = job.dest + static_cast<std::ptrdiff_t>(job.destY + y) * job.destPitch +
                       static_cast<std::ptrdiff_t>(job.destX) * job.d.pixelBytes;
    std::memmove(dp, sp, bytes);
  }
}

// Validates the arguments and applies the option set-up steps.
bool PrepareJob(ConvertJob* job, void* destPixels, int destPitch, const ColorData* destFormat,
                const void* srcPixels, int srcPitch, const ColorData* srcFormat, const void* alphaPixels,
                int alphaPitch, const ColorData* alphaFormat, int destX, int destY, const standin::RECT* srcRect,
                int transToAlpha, std::uint32_t transColor, int alphaOnly, int alphaFromRed) {
  if (destPixels == nullptr || srcPixels == nullptr || destFormat == nullptr || srcFormat == nullptr ||
      srcRect == nullptr) {
    return false;
  }
  job->d = DescribePixelFormat(destFormat);
  job->s = DescribePixelFormat(srcFormat);
  if (job->d.kind == PixelKind::Invalid || job->s.kind == PixelKind::Invalid ||
      job->s.kind == PixelKind::Nibble4) {
    return false;
  }
  job->dest = static_cast<std::uint8_t*>(destPixels);
  job->destPitch = destPitch;
  job->src = static_cast<const std::uint8_t*>(srcPixels);
  job->srcPitch = srcPitch;
  job->destX = destX;
  job->destY = destY;
  job->srcX = srcRect->left;
  job->srcY = srcRect->top;
  job->width = srcRect->right - srcRect->left;
  job->height = srcRect->bottom - srcRect->top;
  job->transColor = transColor & 0x00FFFFFFu;
  job->alphaOnly = alphaOnly != 0;
  job->alphaFromRed = alphaFromRed != 0;

  // 1. A separate alpha image is used only if the destination keeps alpha.
  job->alpha = nullptr;
  job->alphaPitch = alphaPitch;
  job->a = PixelFormat{};
  if (alphaPixels != nullptr && job->d.hasAlpha) {
    job->a = DescribePixelFormat(alphaFormat);
    if (job->a.kind == PixelKind::Invalid || job->a.kind == PixelKind::Nibble4) return false;
    job->alpha = static_cast<const std::uint8_t*>(alphaPixels);
  }

  // 2. Transparent-to-alpha only where nothing else decides alpha.
  job->trans = transToAlpha != 0;
  if (!job->d.hasAlpha || job->s.hasAlpha || job->alpha != nullptr || job->alphaFromRed || job->s.IsWide() ||
      job->d.IsWide()) {
    job->trans = false;
  }

  // 3. An empty rectangle is refused.
  return job->width > 0 && job->height > 0;
}

bool SameChannelLayout(const ColorData* a, const ColorData* b) {
  return a->ChannelCount == b->ChannelCount && a->ChannelBits == b->ChannelBits && a->FloatFlag == b->FloatFlag &&
         a->PixelBytes == b->PixelBytes;
}

bool PlainOptions(const ConvertJob& job) {
  return job.alpha == nullptr && !job.trans && !job.alphaOnly && !job.alphaFromRed;
}

int ToNibbles(const ConvertJob& job) {
  if (job.s.pixelBytes != 1 || (job.s.kind != PixelKind::Palette8 && job.s.kind != PixelKind::Mask) ||
      (job.destX & 1) != 0) {
    return -1;
  }
  for (int y = 0; y < job.height; ++y) {
    const std::uint8_t* sp =
        job.src + static_cast<std::ptrdiff_t>(job.srcY + y) * job.srcPitch + static_cast<std::ptrdiff_t>(job.srcX);
    std::uint8_t* dp = job.dest + static_cast<std::ptrdiff_t>(job.destY + y) * job.destPitch +
                       static_cast<std::ptrdiff_t>(job.destX / 2);
    int x = 0;
    for (; x + 1 < job.width; x += 2) {
      *dp++ = static_cast<std::uint8_t>((sp[x] & 0x0F) | ((sp[x + 1] & 0x0F) << 4));
    }
    if (x < job.width) *dp = sp[x];
  }
  return 0;
}

// Index copy through a table of 256 destination indexes.
void MapIndexes(const ConvertJob& job, const std::uint8_t map[256]) {
  for (int y = 0; y < job.height; ++y) {
    const std::uint8_t* sp =
        job.src + static_cast<std::ptrdiff_t>(job.srcY + y) * job.srcPitch + static_cast<std::ptrdiff_t>(job.srcX);
    std::uint8_t* dp =
        job.dest + static_cast<std::ptrdiff_t>(job.destY + y) * job.destPitch + static_cast<std::ptrdiff_t>(job.destX);
    for (int x = 0; x < job.width; ++x) dp[x] = map[sp[x]];
  }
}

// Each source pixel becomes the destination palette index nearest to its
// colour, each channel widened exactly to 8 bits first.
void ToNearestIndex(const ConvertJob& job) {
  const PixelFormat& s = job.s;
  const ColorPaletteEntry* palette = job.d.colorData->Palette;
  bool cached = false;
  std::uint32_t lastValue = 0;
  std::uint8_t lastIndex = 0;
  for (int y = 0; y < job.height; ++y) {
    const std::uint8_t* sp = job.src + static_cast<std::ptrdiff_t>(job.srcY + y) * job.srcPitch +
                             static_cast<std::ptrdiff_t>(job.srcX) * s.pixelBytes;
    std::uint8_t* dp =
        job.dest + static_cast<std::ptrdiff_t>(job.destY + y) * job.destPitch + static_cast<std::ptrdiff_t>(job.destX);
    for (int x = 0; x < job.width; ++x, sp += s.pixelBytes) {
      const std::uint32_t v = LoadPixel(sp, s.pixelBytes);
      if (!cached || v != lastValue) {
        int c[3];
        for (int i = 0; i < 3; ++i) c[i] = WidthToEightBits((v & s.mask[i]) >> s.loc[i], s.width[i]);
        lastIndex = static_cast<std::uint8_t>(NearestPaletteIndex(palette, c[0], c[1], c[2]));
        lastValue = v;
        cached = true;
      }
      dp[x] = lastIndex;
    }
  }
}

int CopyIndexes(const ConvertJob& job) {
  int largest = 0;
  for (int y = 0; y < job.height; ++y) {
    const std::uint8_t* sp =
        job.src + static_cast<std::ptrdiff_t>(job.srcY + y) * job.srcPitch + static_cast<std::ptrdiff_t>(job.srcX);
    std::uint8_t* dp =
        job.dest + static_cast<std::ptrdiff_t>(job.destY + y) * job.destPitch + static_cast<std::ptrdiff_t>(job.destX);
    for (int x = 0; x < job.width; ++x) {
      dp[x] = sp[x];
      if (sp[x] > largest) largest = sp[x];
    }
  }
  return largest;
}

// Transparent colour to alpha between formats that share their colour bits:
// key pixels get the alpha bits cleared, all others set. Only the red, green
// and blue bits take part in the comparison.
void KeyToAlpha(const ConvertJob& job) {
  const PixelFormat& s = job.s;
  const PixelFormat& d = job.d;
  const std::uint32_t rgb = d.mask[kRed] | d.mask[kGreen] | d.mask[kBlue];
  const std::uint32_t key =
      ColorData_PackColor(d.colorData, static_cast<int>((job.transColor >> 16) & 0xFF),
                          static_cast<int>((job.transColor >> 8) & 0xFF), static_cast<int>(job.transColor & 0xFF), 255) &
      rgb;
  const std::uint32_t alphaBits = d.mask[kAlpha];
  for (int y = 0; y < job.height; ++y) {
    const std::uint8_t* sp = job.src + static_cast<std::ptrdiff_t>(job.srcY + y) * job.srcPitch +
                             static_cast<std::ptrdiff_t>(job.srcX) * s.pixelBytes;
    std::uint8_t* dp = job.dest + static_cast<std::ptrdiff_t>(job.destY + y) * job.destPitch +
                       static_cast<std::ptrdiff_t>(job.destX) * d.pixelBytes;
    for (int x = 0; x < job.width; ++x, sp += s.pixelBytes, dp += d.pixelBytes) {
      const std::uint32_t v = LoadPixel(sp, s.pixelBytes);
      StorePixel(dp, d.pixelBytes, (v & rgb) == key ? (v & ~alphaBits) : (v | alphaBits));
    }
  }
}

}  // namespace

int ConvertPixelFormatBlt(void* destPixels, int destPitch, const ColorData* destFormat, const void* srcPixels,
                          int srcPitch, const ColorData* srcFormat, const void* alphaPixels, int alphaPitch,
                          const ColorData* alphaFormat, int destX, int destY, const standin::RECT* srcRect,
                          int transToAlpha, std::uint32_t transColor, int alphaOnly, int alphaFromRed,
                          int paletteRemap) {
  ConvertJob job{};
  if (!PrepareJob(&job, destPixels, destPitch, destFormat, srcPixels, srcPitch, srcFormat, alphaPixels, alphaPitch,
                  alphaFormat, destX, destY, srcRect, transToAlpha, transColor, alphaOnly, alphaFromRed)) {
    return -1;
  }
  const PixelFormat& s = job.s;
  const PixelFormat& d = job.d;

  // 1, 2. 16-bit integer channels, then floats: identical layouts copy rows.
  if (s.kind == PixelKind::Channel16 || d.kind == PixelKind::Channel16 || s.IsFloat() || d.IsFloat()) {
    // A 4-bit destination takes only 8-bit sources; the per-pixel path has
    // no 4-bit writer and would pile every pixel onto the row's first byte.
    if (d.kind == PixelKind::Nibble4) return -1;
    if (PlainOptions(job) && SameChannelLayout(s.colorData, d.colorData)) {
      RowCopy(job);
    } else {
      RunReference(job);
    }
    return 0;
  }

  // 3. 4-bit destination.
  if (d.kind == PixelKind::Nibble4) return ToNibbles(job);

  if (d.kind == PixelKind::Palette8) {
    // 4. Palette remap between differing palettes.
    if (paletteRemap && s.kind == PixelKind::Palette8 &&
        std::memcmp(s.colorData->Palette, d.colorData->Palette, sizeof(s.colorData->Palette)) != 0) {
      std::uint8_t map[256];
      for (int i = 0; i < 256; ++i) {
        const ColorPaletteEntry& e = s.colorData->Palette[i];
        map[i] = static_cast<std::uint8_t>(ColorData_PackColor(d.colorData, e.Red, e.Green, e.Blue, e.Alpha));
      }
      MapIndexes(job, map);
      return 0;
    }
    // 5. Colours to the nearest palette index.
    if (!job.alphaFromRed && s.kind != PixelKind::Palette8) {
      ToNearestIndex(job);
      return 0;
    }
    // 6. Index copy.
    if (!job.alphaOnly && !job.alphaFromRed) {
      if (s.kind != PixelKind::Palette8) return -1;
      return CopyIndexes(job);
    }
  }

  const bool bothMask = (s.kind == PixelKind::Mask || s.kind == PixelKind::Palette8) &&
                        (d.kind == PixelKind::Mask || d.kind == PixelKind::Palette8);
  const ColorData* sc = s.colorData;
  const ColorData* dc = d.colorData;
  const bool sameRgb = sc->ColorBits == dc->ColorBits && sc->PixelBytes == dc->PixelBytes &&
                       sc->RedMask == dc->RedMask && sc->GreenMask == dc->GreenMask && sc->BlueMask == dc->BlueMask;

  // 7. Identical mask formats copy rows.
  if (bothMask && sameRgb && sc->AlphaMask == dc->AlphaMask && PlainOptions(job)) {
    RowCopy(job);
    return 0;
  }

  // 8. Colour key into the alpha bits of a format with the same colour bits.
  if (job.trans && s.kind == PixelKind::Mask && d.kind == PixelKind::Mask && sameRgb && !job.alphaOnly &&
      !job.alphaFromRed) {
    KeyToAlpha(job);
    return 0;
  }

  // 9. Direct paths.
  if (job.alpha == nullptr && !job.alphaOnly && !job.alphaFromRed && RunDirectPath(job)) return 0;

  // 10. Reference path.
  RunReference(job);
  return 0;
}

int ConvertPixelFormatBltReference(void* destPixels, int destPitch, const ColorData* destFormat,
                                   const void* srcPixels, int srcPitch, const ColorData* srcFormat,
                                   const void* alphaPixels, int alphaPitch, const ColorData* alphaFormat,
                                   int destX, int destY, const standin::RECT* srcRect, int transToAlpha,
                                   std::uint32_t transColor, int alphaOnly, int alphaFromRed) {
  ConvertJob job{};
  if (!PrepareJob(&job, destPixels, destPitch, destFormat, srcPixels, srcPitch, srcFormat, alphaPixels, alphaPitch,
                  alphaFormat, destX, destY, srcRect, transToAlpha, transColor, alphaOnly, alphaFromRed)) {
    return -1;
  }
  if (job.d.kind == PixelKind::Nibble4) return -1;
  RunReference(job);
  return 0;
}

int ConvertScreenPixelsBlt(void* destPixels, int destPitch, const ColorData* destFormat, const void* srcPixels,
                           int srcPitch, const ColorData* srcFormat, int destX, int destY,
                           const standin::RECT* srcRect) {
  if (srcFormat != nullptr && srcFormat->ChannelCount == 0 && srcFormat->PixelBytes == 2) {
    ConvertJob job{};
    if (!PrepareJob(&job, destPixels, destPitch, destFormat, srcPixels, srcPitch, srcFormat, nullptr, 0, nullptr,
                    destX, destY, srcRect, 0, 0, 0, 0)) {
      return -1;
    }
    if (job.d.kind == PixelKind::Nibble4) return -1;
    if (!RunNarrowTables(job)) RunReference(job);
    return 0;
  }
  return ConvertPixelFormatBlt(destPixels, destPitch, destFormat, srcPixels, srcPitch, srcFormat, nullptr, 0, nullptr,
                               destX, destY, srcRect, 0, 0, 0, 0, 0);
}

}  // namespace GameLib
