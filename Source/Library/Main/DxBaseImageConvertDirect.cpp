// Direct paths of the pixel-format conversion copy: fast loops for common
// format pairs. They give the reference result except that a widened colour
// channel is shifted left with zero low bits (5-bit 31 becomes 248), and a
// palettised source with transparent-to-alpha compares each palette colour
// with the transparent colour itself. 8-bit channel sources follow their
// own rules: one channel fills every byte of a 32-bit pixel or both bytes of
// a two-channel pixel; two channels give the bytes first, second, first,
// second. Spare bits are set as the reference path sets them.
#include <bit>
#include <cstring>

#include "DxBaseImage.h"
#include "DxBaseImageConvertInternal.h"
#include "DxBaseImageInternal.h"
#include "DxMemImgBltVector.h"

#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace GameLib::ImageDetail {
namespace {

enum class Named {
  Other,
  P8,
  R5G6B5,
  X1R5G5B5,
  A1R5G5B5,
  R5G5B5X1,
  A4R4G4B4,
  X8R8G8B8,
  A8R8G8B8,
  X8B8G8R8,
  A8B8G8R8,
  R8G8B8,
  B8G8R8,
  C8x1,
  C8x2,
};

bool MasksAre(const PixelFormat& f, std::uint32_t r, std::uint32_t g, std::uint32_t b, std::uint32_t a) {
  return f.mask[kRed] == r && f.mask[kGreen] == g && f.mask[kBlue] == b && f.mask[kAlpha] == a;
}

Named Name(const PixelFormat& f) {
  switch (f.kind) {
    case PixelKind::Palette8:
      if (MasksAre(f, 0xFF0000u, 0xFF00u, 0xFFu, 0) || MasksAre(f, 0xFF0000u, 0xFF00u, 0xFFu, 0xFF000000u)) {
        return Named::P8;
      }
      return Named::Other;
    case PixelKind::Channel8:
      if (f.channels == 1) return Named::C8x1;
      if (f.channels == 2) return Named::C8x2;
      return Named::Other;
    case PixelKind::Mask:
      break;
    default:
      return Named::Other;
  }
  switch (f.pixelBytes) {
    case 2:
      if (MasksAre(f, 0xF800, 0x07E0, 0x001F, 0)) return Named::R5G6B5;
      if (MasksAre(f, 0x7C00, 0x03E0, 0x001F, 0)) return Named::X1R5G5B5;
      if (MasksAre(f, 0x7C00, 0x03E0, 0x001F, 0x8000)) return Named::A1R5G5B5;
      if (MasksAre(f, 0xF800, 0x07C0, 0x003E, 0)) return Named::R5G5B5X1;
      if (MasksAre(f, 0x0F00, 0x00F0, 0x000F, 0xF000)) return Named::A4R4G4B4;
      return Named::Other;
    case 3:
      if (MasksAre(f, 0xFF0000u, 0xFF00u, 0xFFu, 0)) return Named::R8G8B8;
      if (MasksAre(f, 0xFFu, 0xFF00u, 0xFF0000u, 0)) return Named::B8G8R8;
      return Named::Other;
    case 4:
      if (MasksAre(f, 0xFF0000u, 0xFF00u, 0xFFu, 0)) return Named::X8R8G8B8;
      if (MasksAre(f, 0xFF0000u, 0xFF00u, 0xFFu, 0xFF000000u)) return Named::A8R8G8B8;
      if (MasksAre(f, 0xFFu, 0xFF00u, 0xFF0000u, 0)) return Named::X8B8G8R8;
      if (MasksAre(f, 0xFFu, 0xFF00u, 0xFF0000u, 0xFF000000u)) return Named::A8B8G8R8;
      return Named::Other;
    default:
      return Named::Other;
  }
}

bool Is16(Named n) {
  return n == Named::R5G6B5 || n == Named::X1R5G5B5 || n == Named::A1R5G5B5 || n == Named::R5G5B5X1 ||
         n == Named::A4R4G4B4;
}
bool IsDirect32(Named n) { return n == Named::X8R8G8B8 || n == Named::A8R8G8B8 || n == Named::A8B8G8R8; }
bool IsOrdered32(Named n) {
  return n == Named::X8R8G8B8 || n == Named::A8R8G8B8 || n == Named::X8B8G8R8 || n == Named::A8B8G8R8;
}

// Whether the pair has a direct path.
bool HasDirectPath(Named s, Named d) {
  switch (s) {
    case Named::P8:
      return d == Named::R5G6B5 || d == Named::X1R5G5B5 || d == Named::A1R5G5B5 || IsDirect32(d);
    case Named::R8G8B8:
    case Named::B8G8R8:
      return d == Named::R5G6B5 || d == Named::X1R5G5B5 || IsDirect32(d);
    case Named::R5G6B5:
    case Named::X1R5G5B5:
    case Named::R5G5B5X1:
      return (Is16(d) && d != s) || IsDirect32(d) || (s == Named::R5G6B5 && d == Named::R8G8B8);
    // A1R5G5B5 has none: the reference path widens its channels exactly
    // into every 32-bit order alike. A shifting path to A8B8G8R8 alone made
    // such an image a shade darker on the device whose textures take that
    // order than in A8R8G8B8.
    case Named::A8R8G8B8:
      return d == Named::A8B8G8R8 || d == Named::X8R8G8B8;
    default:
      return false;
  }
}

// Per-pair constants of the shift conversion.
struct Plan {
  std::uint32_t srcMask[4];
  int srcLoc[4];
  int shiftLeft[4];   // applied after moving the channel to bit 0
  int shiftRight[4];
  int destLoc[4];
  bool present[4];    // channel present in the source
  std::uint32_t destMask[4];
  std::uint32_t fill;  // spare bits and, where the source lacks alpha, the largest alpha
  bool srcAlpha;       // alpha comes from the source (exact width conversion)
  int srcAlphaWidth;
  int destAlphaWidth;
  bool trans;
  bool paletteSource;
  std::uint32_t transColor;
  std::uint32_t key[3];  // transparent colour in source widths
};

Plan MakePlan(const ConvertJob& job) {
  const PixelFormat& s = job.s;
  const PixelFormat& d = job.d;
  Plan p{};
  for (int i = 0; i < 3; ++i) {
    p.srcMask[i] = s.mask[i];
    p.srcLoc[i] = s.loc[i];
    p.destLoc[i] = d.loc[i];
    p.destMask[i] = d.mask[i];
    p.present[i] = s.width[i] != 0 && d.width[i] != 0;
    p.shiftLeft[i] = d.width[i] > s.width[i] ? d.width[i] - s.width[i] : 0;
    p.shiftRight[i] = s.width[i] > d.width[i] ? s.width[i] - d.width[i] : 0;
  }
  p.srcMask[kAlpha] = s.mask[kAlpha];
  p.srcLoc[kAlpha] = s.loc[kAlpha];
  p.destLoc[kAlpha] = d.loc[kAlpha];
  p.destMask[kAlpha] = d.mask[kAlpha];
  p.srcAlpha = s.hasAlpha && d.hasAlpha;
  p.srcAlphaWidth = s.width[kAlpha];
  p.destAlphaWidth = d.width[kAlpha];
  p.fill = (d.pixelBytes == 2 || d.pixelBytes == 4) ? d.spare : 0;
  if (!s.hasAlpha && !job.trans) p.fill |= d.mask[kAlpha];
  p.trans = job.trans;
  p.paletteSource = s.kind == PixelKind::Palette8;
  p.transColor = job.transColor;
  const int t[3] = {static_cast<int>((job.transColor >> 16) & 0xFF), static_cast<int>((job.transColor >> 8) & 0xFF),
                    static_cast<int>(job.transColor & 0xFF)};
  for (int i = 0; i < 3; ++i) p.key[i] = EightBitsToWidth(t[i], s.width[i]);
  return p;
}

// One source value (a palette entry for palettised sources) converted.
inline std::uint32_t ConvertValue(const Plan& p, std::uint32_t v) {
  std::uint32_t out = p.fill;
  std::uint32_t c[3];
  for (int i = 0; i < 3; ++i) {
    c[i] = (v & p.srcMask[i]) >> p.srcLoc[i];
    if (p.present[i]) out |= (((c[i] >> p.shiftRight[i]) << p.shiftLeft[i]) << p.destLoc[i]) & p.destMask[i];
  }
  if (p.trans) {
    const bool isKey = p.paletteSource ? (v & 0x00FFFFFFu) == p.transColor
                                       : (c[0] == p.key[0] && c[1] == p.key[1] && c[2] == p.key[2]);
    if (!isKey) out |= p.destMask[kAlpha];
  } else if (p.srcAlpha) {
    const std::uint32_t a = ConvertWidth((v & p.srcMask[kAlpha]) >> p.srcLoc[kAlpha], p.srcAlphaWidth,
                                         p.destAlphaWidth);
    out |= (a << p.destLoc[kAlpha]) & p.destMask[kAlpha];
  }
  return out;
}

inline const std::uint8_t* SrcRow(const ConvertJob& job, int y) {
  return job.src + static_cast<std::ptrdiff_t>(job.srcY + y) * job.srcPitch +
         static_cast<std::ptrdiff_t>(job.srcX) * job.s.pixelBytes;
}
inline std::uint8_t* DestRow(const ConvertJob& job, int y) {
  return job.dest + static_cast<std::ptrdiff_t>(job.destY + y) * job.destPitch +
         static_cast<std::ptrdiff_t>(job.destX) * job.d.pixelBytes;
}

// Little-endian pixel access: whole words on little-endian machines, bytes
// elsewhere.
template <int DB>
inline void Put(std::uint8_t* p, std::uint32_t v) {
  if constexpr (std::endian::native == std::endian::little && DB == 4) {
    std::memcpy(p, &v, 4);
  } else if constexpr (std::endian::native == std::endian::little && DB == 2) {
    const auto w = static_cast<std::uint16_t>(v);
    std::memcpy(p, &w, 2);
  } else {
    StorePixel(p, DB, v);
  }
}

template <int SB>
inline std::uint32_t Get(const std::uint8_t* p) {
  if constexpr (std::endian::native == std::endian::little && SB == 4) {
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
  } else if constexpr (std::endian::native == std::endian::little && SB == 2) {
    std::uint16_t w;
    std::memcpy(&w, p, 2);
    return w;
  } else {
    return LoadPixel(p, SB);
  }
}

// Palettised source: one table of 256 destination pixels.
template <int DB>
void PaletteLoop(const ConvertJob& job, const Plan& plan) {
  std::uint32_t table[256];
  for (int i = 0; i < 256; ++i) {
    const ColorPaletteEntry& e = job.s.colorData->Palette[i];
    const std::uint32_t v = static_cast<std::uint32_t>(e.Blue) | (static_cast<std::uint32_t>(e.Green) << 8) |
                            (static_cast<std::uint32_t>(e.Red) << 16) | (static_cast<std::uint32_t>(e.Alpha) << 24);
    table[i] = ConvertValue(plan, v);
  }
  for (int y = 0; y < job.height; ++y) {
    const std::uint8_t* sp = SrcRow(job, y);
    std::uint8_t* dp = DestRow(job, y);
    for (int x = 0; x < job.width; ++x, dp += DB) Put<DB>(dp, table[sp[x]]);
  }
}

template <int SB, int DB>
void ShiftLoop(const ConvertJob& job, const Plan& plan) {
  for (int y = 0; y < job.height; ++y) {
    const std::uint8_t* sp = SrcRow(job, y);
    std::uint8_t* dp = DestRow(job, y);
    for (int x = 0; x < job.width; ++x, sp += SB, dp += DB) Put<DB>(dp, ConvertValue(plan, Get<SB>(sp)));
  }
}

#if defined(__SSE2__) && defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define GAMELIB_CONVERT_SSSE3 1
// Four pixels a step by one byte shuffle; a step reads 16 bytes, so it runs
// only while they lie inside the line. Returns the pixels done.
__attribute__((target("ssse3"))) int Rgb24ToXrgb32Shuffle(std::uint8_t* dp, const std::uint8_t* sp, int width) {
  const __m128i order = _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
  const __m128i alpha = _mm_set1_epi32(static_cast<int>(0xFF000000u));
  int x = 0;
  for (; x + 6 <= width; x += 4) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(sp + 3 * x));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dp + 4 * x), _mm_or_si128(_mm_shuffle_epi8(v, order), alpha));
  }
  return x;
}
#endif

// R8G8B8 (bytes blue, green, red) to a 32-bit format with the same order.
void Rgb24ToXrgb32(const ConvertJob& job) {
#if defined(GAMELIB_CONVERT_SSSE3)
  static const bool shuffle = __builtin_cpu_supports("ssse3");
  const bool vector = shuffle && MemImg_VectorLoopsOn();
#endif
  for (int y = 0; y < job.height; ++y) {
    const std::uint8_t* sp = SrcRow(job, y);
    std::uint8_t* dp = DestRow(job, y);
    int x = 0;
#if defined(GAMELIB_CONVERT_SSSE3)
    if (vector) {
      x = Rgb24ToXrgb32Shuffle(dp, sp, job.width);
      sp += 3 * x;
      dp += 4 * x;
    }
#endif
    for (; x < job.width; ++x, sp += 3, dp += 4) {
      dp[0] = sp[0];
      dp[1] = sp[1];
      dp[2] = sp[2];
      dp[3] = 0xFF;
    }
  }
}

// 16-bit to 32-bit pixels where no channel narrows: each channel is the
// source's masked bits moved by one shift (left by `shift`, or right by
// -shift) and cut to the destination's mask, as the shift conversion does.
struct Widen16 {
  bool usable = false;
  std::uint32_t srcMask[3] = {};
  int shift[3] = {};
  std::uint32_t destMask[3] = {};
  std::uint32_t fill = 0;
};

Widen16 Widen16For(const Plan& plan) {
  Widen16 w;
  if (!MemImg_VectorLoopsOn()) return w;
  for (int i = 0; i < 3; ++i) {
    if (plan.shiftRight[i] != 0) return w;
    // A missing channel contributes nothing: an empty mask.
    w.srcMask[i] = plan.present[i] ? plan.srcMask[i] : 0;
    w.shift[i] = plan.shiftLeft[i] + plan.destLoc[i] - plan.srcLoc[i];
    w.destMask[i] = plan.destMask[i];
  }
  w.fill = plan.fill;
  w.usable = true;
  return w;
}

// Converts the leading pixels of a line four at a time and returns how
// many (0 without a vector unit).
int Widen16To32(const Widen16& w, std::uint8_t* dp, const std::uint8_t* sp, int width) {
#if defined(__SSE2__)
  const int done = width & ~3;
  const auto channel = [&w](int i, __m128i& srcMask, __m128i& destMask, __m128i& left, __m128i& right) {
    srcMask = _mm_set1_epi32(static_cast<int>(w.srcMask[i]));
    destMask = _mm_set1_epi32(static_cast<int>(w.destMask[i]));
    left = _mm_cvtsi32_si128(w.shift[i] > 0 ? w.shift[i] : 0);
    right = _mm_cvtsi32_si128(w.shift[i] < 0 ? -w.shift[i] : 0);
  };
  __m128i m0, d0, l0, r0, m1, d1, l1, r1, m2, d2, l2, r2;
  channel(0, m0, d0, l0, r0);
  channel(1, m1, d1, l1, r1);
  channel(2, m2, d2, l2, r2);
  const __m128i fill = _mm_set1_epi32(static_cast<int>(w.fill));
  const __m128i zero = _mm_setzero_si128();
  for (int x = 0; x < done; x += 4) {
    const __m128i v = _mm_unpacklo_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(sp + 2 * x)), zero);
    const __m128i c0 = _mm_and_si128(_mm_srl_epi32(_mm_sll_epi32(_mm_and_si128(v, m0), l0), r0), d0);
    const __m128i c1 = _mm_and_si128(_mm_srl_epi32(_mm_sll_epi32(_mm_and_si128(v, m1), l1), r1), d1);
    const __m128i c2 = _mm_and_si128(_mm_srl_epi32(_mm_sll_epi32(_mm_and_si128(v, m2), l2), r2), d2);
    const __m128i out = _mm_or_si128(_mm_or_si128(fill, c0), _mm_or_si128(c1, c2));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dp + 4 * x), out);
  }
  return done;
#else
  (void)w;
  (void)dp;
  (void)sp;
  (void)width;
  return 0;
#endif
}

// 16-bit sources without keying or source alpha: the shift conversion works
// bit by bit, so each pixel is the OR of one table entry for its low byte and
// one for its high byte.
template <int DB>
void Split16Loop(const ConvertJob& job, const Plan& plan) {
  Plan bitsOnly = plan;
  bitsOnly.fill = 0;
  std::uint32_t low[256];
  std::uint32_t high[256];
  for (std::uint32_t i = 0; i < 256; ++i) {
    low[i] = ConvertValue(bitsOnly, i);
    high[i] = ConvertValue(bitsOnly, i << 8);
  }
  const std::uint32_t fill = plan.fill;
  const Widen16 widen = DB == 4 ? Widen16For(plan) : Widen16{};
  for (int y = 0; y < job.height; ++y) {
    const std::uint8_t* sp = SrcRow(job, y);
    std::uint8_t* dp = DestRow(job, y);
    const int width = job.width;
    int x = 0;
    if constexpr (DB == 4) {
      if (widen.usable) x = Widen16To32(widen, dp, sp, width);
    }
    for (; x < width; ++x) {
      Put<DB>(dp + DB * x, fill | low[sp[2 * x]] | high[sp[2 * x + 1]]);
    }
  }
}

bool Channel8Path(const ConvertJob& job, Named s, Named d) {
  if (job.trans) return false;
  const bool toOrdered = IsOrdered32(d);
  if (!(s == d || toOrdered || (s == Named::C8x1 && d == Named::C8x2))) return false;
  for (int y = 0; y < job.height; ++y) {
    const std::uint8_t* sp = SrcRow(job, y);
    std::uint8_t* dp = DestRow(job, y);
    if (s == d) {
      std::memmove(dp, sp, static_cast<std::size_t>(job.width) * job.s.pixelBytes);
      continue;
    }
    for (int x = 0; x < job.width; ++x) {
      if (s == Named::C8x1 && d == Named::C8x2) {
        dp[2 * x] = sp[x];
        dp[2 * x + 1] = sp[x];
      } else if (s == Named::C8x1) {
        Put<4>(dp + 4 * x, static_cast<std::uint32_t>(sp[x]) * 0x01010101u);
      } else {
        const std::uint32_t first = sp[2 * x];
        const std::uint32_t second = sp[2 * x + 1];
        Put<4>(dp + 4 * x, first | (second << 8) | (first << 16) | (second << 24));
      }
    }
  }
  return true;
}

}  // namespace

bool RunDirectPath(const ConvertJob& job) {
  const Named s = Name(job.s);
  const Named d = Name(job.d);
  if (s == Named::C8x1 || s == Named::C8x2) return Channel8Path(job, s, d);
  if (!HasDirectPath(s, d)) return false;

  if (!job.trans && s == Named::R8G8B8 && (d == Named::X8R8G8B8 || d == Named::A8R8G8B8)) {
    Rgb24ToXrgb32(job);
    return true;
  }

  const Plan plan = MakePlan(job);
  const int sb = job.s.pixelBytes;
  const int db = job.d.pixelBytes;
  if (sb == 2 && !plan.trans && !plan.srcAlpha) {
    if (db == 2) {
      Split16Loop<2>(job, plan);
    } else if (db == 3) {
      Split16Loop<3>(job, plan);
    } else {
      Split16Loop<4>(job, plan);
    }
    return true;
  }
  if (s == Named::P8) {
    if (db == 2) {
      PaletteLoop<2>(job, plan);
    } else {
      PaletteLoop<4>(job, plan);
    }
    return true;
  }
  if (sb == 2 && db == 2) {
    ShiftLoop<2, 2>(job, plan);
  } else if (sb == 2 && db == 3) {
    ShiftLoop<2, 3>(job, plan);
  } else if (sb == 2 && db == 4) {
    ShiftLoop<2, 4>(job, plan);
  } else if (sb == 3 && db == 2) {
    ShiftLoop<3, 2>(job, plan);
  } else if (sb == 3 && db == 4) {
    ShiftLoop<3, 4>(job, plan);
  } else if (sb == 4 && db == 4) {
    ShiftLoop<4, 4>(job, plan);
  } else {
    return false;
  }
  return true;
}

}  // namespace GameLib::ImageDetail
