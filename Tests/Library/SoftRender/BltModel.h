// A model of the blits' pixel rules, written per channel from the closed
// forms of each blend mode (weighted sums, products, the per-channel
// outcome of the packed saturating sum and difference), independent of the
// word-wide arithmetic of the library. Also the table runner for single
// pixels worked out by hand.
#pragma once

#include <array>

#include "BltFixture.h"

namespace blttest {

using testsupport::ReadSoftPixel;
using testsupport::SoftImage;

enum class Kind { Plain, Palette, Alpha };

inline SoftImageLayout LayoutOf(std::int32_t format, Kind kind, std::uint32_t key = 0) {
  return {format, kind == Kind::Palette ? 1 : 0, kind == Kind::Alpha ? 1 : 0, key};
}

// A 32-bit grey of value v with a fourth byte.
constexpr std::uint32_t Grey(std::uint32_t v, std::uint32_t fourth = 0) { return fourth << 24 | v * 0x010101u; }
constexpr std::uint32_t Rgb32(std::uint32_t r, std::uint32_t g, std::uint32_t b, std::uint32_t fourth = 0) {
  return fourth << 24 | r << 16 | g << 8 | b;
}
constexpr std::uint32_t Rgb16(std::uint32_t r, std::uint32_t g, std::uint32_t b) { return r << 11 | g << 5 | b; }
constexpr std::uint32_t Red16(std::uint32_t r) { return r << 11; }
constexpr std::uint32_t Green16(std::uint32_t g) { return g << 5; }
// A 16-bit alpha pixel: the word in bytes 0-1, alpha in byte 2.
constexpr std::uint32_t Alpha16(std::uint32_t word, std::uint32_t a) { return a << 16 | word; }

constexpr std::uint32_t kNoTint = MEMIMG_NO_TINT;

// ---------------------------------------------------------------------------
// Single pixels worked out by hand.

struct PixelCase {
  const char* what;
  std::int32_t format;
  Kind kind;
  std::int32_t flag;
  std::uint32_t tint;
  std::int32_t factor;  // -1: no blend image
  std::int32_t mode, p;
  std::uint32_t src, dest, expected;
};

// Draws the case's 1 x 1 source onto a 1 x 1 destination with the one-to-one
// blit (factor table: identity, colour key 0x00ABCDEF, palette entry 3).
// With `stretched` also draws it doubled across a 2 x 1 destination of two
// equal pixels, which must both take the same value.
inline void RunPixelCase(const PixelCase& c, bool stretched) {
  SCOPED_TRACE(c.what);
  MemImg_SetBlendMode(c.mode, c.p);
  MemImg_SetDrawBright(c.tint);
  SoftImage src(1, 1, LayoutOf(c.format, c.kind, 0x00ABCDEF), {c.kind == Kind::Palette ? 3u : c.src});
  if (c.kind == Kind::Palette) {
    if (c.format == MEMIMG_FORMAT_XRGB8888) MemImg_Store32(src->shared->palette + 4 * 3, c.src);
    else MemImg_Store16(src->shared->palette + 2 * 3, c.src);
  }
  SoftImage blend(1, 1, {MEMIMG_FORMAT_CHANNEL8}, {static_cast<std::uint32_t>(c.factor < 0 ? 0 : c.factor)});
  const MEMIMG* b = c.factor < 0 ? nullptr : blend.get();
  SoftImage dst(1, 1, {c.format}, {c.dest});
  MemImg_DrawImage(dst.get(), src.get(), 0, 0, c.flag, b);
  EXPECT_EQ(ReadSoftPixel(*dst, 0, 0), c.expected) << std::hex << "got 0x" << ReadSoftPixel(*dst, 0, 0);
  if (stretched) {
    SoftImage wide(2, 1, {c.format}, {c.dest, c.dest});
    const MemImgRect rect{0, 0, 2, 1};
    MemImg_DrawStretched(wide.get(), src.get(), &rect, c.flag, b);
    EXPECT_EQ(ReadSoftPixel(*wide, 0, 0), c.expected) << "stretched, " << std::hex << "got 0x"
                                                      << ReadSoftPixel(*wide, 0, 0);
    EXPECT_EQ(ReadSoftPixel(*wide, 1, 0), c.expected) << "stretched, second pixel";
  }
}

// ---------------------------------------------------------------------------
// The model.

struct Settings {
  std::int32_t format;
  Kind kind;
  bool tint;
  bool blend;
  std::int32_t flag;
  std::int32_t mode, p;
  bool stretched = false;
};

// Tint of the sweeps: red 200, green 254, blue 64.
constexpr std::uint32_t kTint = 0x00C8FE40;
constexpr std::int64_t kTintChannels[3] = {200, 254, 64};

using Ch = std::array<std::int64_t, 3>;  // red, green, blue

inline Ch Fields(std::int32_t format, std::uint32_t v) {
  if (format == MEMIMG_FORMAT_XRGB8888) return {(v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF};
  return {(v >> 11) & 0x1F, (v >> 5) & 0x3F, v & 0x1F};
}

inline std::uint32_t Pack(std::int32_t format, const Ch& f, std::uint32_t fourth) {
  if (format == MEMIMG_FORMAT_XRGB8888) return fourth << 24 | static_cast<std::uint32_t>(f[0] << 16 | f[1] << 8 | f[2]);
  return static_cast<std::uint32_t>(f[0] << 11 | f[1] << 5 | f[2]);
}

inline Ch Tinted(const Ch& c) {
  Ch out{};
  for (int i = 0; i < 3; ++i) out[i] = kTintChannels[i] * c[i] / 255;
  return out;
}

// floor((d (2^n - k) + c k) / 2^n) per channel.
inline Ch Weighted(const Ch& c, const Ch& d, std::int64_t k, int n) {
  Ch out{};
  for (int i = 0; i < 3; ++i) out[i] = (d[i] * ((std::int64_t{1} << n) - k) + c[i] * k) >> n;
  return out;
}

// d + p (c - d) / 255, the division truncating toward zero.
inline Ch Stepped255(const Ch& c, const Ch& d, std::int64_t p) {
  Ch out{};
  for (int i = 0; i < 3; ++i) out[i] = d[i] + p * (c[i] - d[i]) / 255;
  return out;
}

// The saturating sum, each channel held at its own largest value; returns
// the channels and sets `carryRed` (red overflowed).
inline Ch PackedSum(bool wide, const Ch& a, const Ch& d, std::int64_t& carryRed) {
  const Ch maxima = wide ? Ch{255, 255, 255} : Ch{31, 63, 31};
  Ch out{};
  for (int i = 0; i < 3; ++i) out[i] = std::min(maxima[i], a[i] + d[i]);
  carryRed = a[0] + d[0] > maxima[0];
  return out;
}

// The difference, each channel held at 0.
inline Ch PackedDifference(bool, const Ch& a, const Ch& d) {
  Ch out{};
  for (int i = 0; i < 3; ++i) out[i] = std::max<std::int64_t>(0, d[i] - a[i]);
  return out;
}

// The amount that add and subtract mode take from a source pixel.
inline Ch AddAmount(const Settings& s, const Ch& raw, bool partial, std::int64_t a, std::int64_t f) {
  const std::int64_t p = s.p;
  const Ch c = s.tint ? Tinted(raw) : raw;
  Ch out{};
  for (int i = 0; i < 3; ++i) {
    if (s.format == MEMIMG_FORMAT_XRGB8888) {
      if (!s.blend) out[i] = partial ? c[i] * a * p >> 16 : p * c[i] / 255;
      else out[i] = partial ? c[i] * a * f * p >> 24 : c[i] * f * p >> 16;
    } else {
      std::int64_t v;
      if (!s.blend) v = partial ? (s.tint ? kTintChannels[i] * (raw[i] * a >> 8) / 255 : raw[i] * a >> 8) : c[i];
      else v = partial ? c[i] * a * f >> 16 : c[i] * f >> 8;
      out[i] = p * v / 255;
    }
  }
  return out;
}

// Value of one destination pixel. key: the source's transparent colour; raw:
// the source pixel (the index of a palette source); color: its colour; f:
// the factor of its blend-image byte; dest: the destination pixel before.
inline std::uint32_t ModelPixel(const Settings& s, std::uint32_t key, std::uint32_t raw, std::uint32_t color,
                                std::int64_t f, std::uint32_t dest) {
  const bool wide = s.format == MEMIMG_FORMAT_XRGB8888;
  const bool alpha = s.kind == Kind::Alpha;
  const std::int64_t a = alpha ? (wide ? raw >> 24 : (raw >> 16) & 0xFF) : 255;
  const std::uint32_t fourth = wide ? dest >> 24 : 0;
  const std::int64_t p = s.p;
  std::int32_t mode = s.mode;
  if (mode == MEMIMG_BLEND_ALPHA && p == 0) return dest;
  if (mode == MEMIMG_BLEND_ALPHA && p == 255) mode = MEMIMG_BLEND_COPY;
  if (mode == MEMIMG_BLEND_ADD && p == 0) return dest;
  if (mode == MEMIMG_BLEND_SUB && p == 0 && s.kind != Kind::Palette) return dest;

  // Skipped, whole (opaque) or partial. Copying an alpha source one to one
  // with the flag off, untinted and without blend image, stores it whole.
  bool partial = false;
  bool rawCopy = false;
  if (!alpha) {
    // The key of a plain 32-bit source matches the colour bytes alone.
    const std::uint32_t keyBits = wide && s.kind == Kind::Plain ? 0x00FFFFFFu : 0xFFFFFFFFu;
    if (s.flag != 0 && ((raw ^ key) & keyBits) == 0) return dest;
  } else if (s.flag != 0) {
    if (a == 0) return dest;
    partial = a != 255;
  } else if (mode == MEMIMG_BLEND_COPY && !s.tint && !s.blend && !s.stretched) {
    rawCopy = true;
  } else {
    partial = true;
  }

  const Ch src = Fields(s.format, color);
  const Ch d = Fields(s.format, dest);
  const Ch maxima = wide ? Ch{255, 255, 255} : Ch{31, 63, 31};
  const Ch bits = wide ? Ch{8, 8, 8} : Ch{5, 6, 5};
  switch (mode) {
    case MEMIMG_BLEND_COPY: {
      const Ch c = s.tint ? Tinted(src) : src;
      if (partial) return Pack(s.format, s.blend ? Weighted(c, d, f * a, 16) : Weighted(c, d, a, 8), fourth);
      if (s.blend) return Pack(s.format, Weighted(c, d, f, 8), fourth);
      if (s.tint) return Pack(s.format, c, fourth);
      (void)rawCopy;
      return wide ? color : color & 0xFFFF;
    }
    case MEMIMG_BLEND_ALPHA:
    case MEMIMG_BLEND_INVSRC: {
      Ch c = src;
      if (mode == MEMIMG_BLEND_INVSRC) {
        for (int i = 0; i < 3; ++i) c[i] = maxima[i] - src[i];
      }
      if (s.tint) c = Tinted(c);
      if (partial) return Pack(s.format, s.blend ? Weighted(c, d, p * f * a, 24) : Weighted(c, d, p * a, 16), fourth);
      if (s.blend) return Pack(s.format, Weighted(c, d, p * f, 16), fourth);
      return Pack(s.format, wide ? Weighted(c, d, p, 8) : Stepped255(c, d, p), fourth);
    }
    case MEMIMG_BLEND_ADD: {
      std::int64_t carryRed = 0;
      const Ch out = PackedSum(wide, AddAmount(s, src, partial, a, f), d, carryRed);
      return Pack(s.format, out, static_cast<std::uint32_t>(carryRed));
    }
    case MEMIMG_BLEND_SUB:
      return Pack(s.format, PackedDifference(wide, AddAmount(s, src, partial, a, f), d), 0);
    case MEMIMG_BLEND_MUL: {
      // The product, toward which a partial pixel's alpha moves the
      // destination.
      const Ch c = s.tint ? Tinted(src) : src;
      Ch out{};
      for (int i = 0; i < 3; ++i) out[i] = c[i] * d[i] * (s.blend ? f : 1) >> (bits[i] + (s.blend ? 8 : 0));
      if (partial) out = Weighted(out, d, a, 8);
      return Pack(s.format, out, fourth);
    }
    case MEMIMG_BLEND_MULA: {
      const Ch c = s.tint ? Tinted(src) : src;
      Ch m{};
      for (int i = 0; i < 3; ++i) m[i] = c[i] * d[i] >> bits[i];
      if (!partial) {
        if (s.blend) return Pack(s.format, Weighted(m, d, p * f, 16), fourth);
        return Pack(s.format, wide ? Weighted(m, d, p, 8) : Stepped255(m, d, p), fourth);
      }
      if (s.blend) return Pack(s.format, Weighted(m, d, p * f * a, 24), fourth);
      Ch out = Weighted(m, d, p * a, 16);
      if (!wide && !s.tint) {
        // Green at 1/32 of a level: M = floor(c d / 2).
        const std::int64_t fine = c[1] * d[1] / 2;
        out[1] = (32 * d[1] * 65536 - (32 * d[1] - fine) * p * a) >> 21;
      }
      return Pack(s.format, out, fourth);
    }
    default:
      return dest;
  }
}

// The colour of a raw source pixel: its palette entry, or the pixel.
inline std::uint32_t ColorOf(const MEMIMG& src, std::uint32_t raw) {
  if (src.shared->hasPalette == 0) return raw;
  const bool wide = src.shared->format == MEMIMG_FORMAT_XRGB8888;
  const std::uint8_t* entry = src.shared->palette + raw * (wide ? 4 : 2);
  return wide ? MemImg_Load32(entry) : MemImg_Load16(entry);
}

}  // namespace blttest
