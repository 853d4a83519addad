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
    case Named::A1R5G5B5:
      return d == Named::A8B8G8R8;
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

// R8G8B8 (bytes blue, green, red) to a 32-bit format with the same order.
void Rgb24ToXrgb32(const ConvertJob& job) {
  for (int y = 0; y < job.height; ++y) {
    const std::uint8_t* sp = SrcRow(job, y);
    std::uint8_t* dp = DestRow(job, y);
    for (int x = 0; x < job.width; ++x, sp += 3, dp += 4) {
      dp[0] = sp[0];
      dp[1] = sp[1];
      dp[2] = sp[2];
      dp[3] = 0xFF;
    }
  }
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
  for (int y = 0; y < job.height; ++y) {
    const std::uint8_t* sp = SrcRow(job, y);
    std::uint8_t* dp = DestRow(job, y);
    const int width = job.width;
    for (int x = 0; x < width; ++x) {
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
