// Every format pair of the conversion copy against the per-pixel reference
// path. 8- and 16-bit sources hold every possible pixel value; wider ones a
// fixed pseudo-random set. Where the copy takes a direct path the expected
// result is the reference result with the direct paths' documented
// differences applied: widened colour channels keep zero low bits, and a
// palettised source keys on the palette colour equal to the transparent
// colour rather than the nearest one. 8-bit channel sources follow their
// own byte rules there.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "DxBaseImage.h"
#include "ImageTestUtil.h"

namespace {

using namespace GameLib;
using imagetest::Load;
using imagetest::Store;

enum Id {
  P8,
  P8A,
  R5G6B5,
  X1R5G5B5,
  A1R5G5B5,
  R5G5B5X1,
  A4R4G4B4,
  RGB24,
  BGR24,
  XRGB8,
  ARGB8,
  ABGR8,
  XBGR8,
  C8x1,
  C8x2,
  C8x4,
  A8,
  C16x4,
  H16x2,
  F32x4,
  F32x1,
  kFormatCount
};

const char* const kNames[] = {"P8",    "P8A",   "R5G6B5", "X1R5G5B5", "A1R5G5B5", "R5G5B5X1", "A4R4G4B4",
                              "RGB24", "BGR24", "XRGB8",  "ARGB8",    "ABGR8",    "XBGR8",    "C8x1",
                              "C8x2",  "C8x4",  "A8",     "C16x4",    "H16x2",    "F32x4",    "F32x1"};

constexpr std::uint32_t kMagenta = 0x00FF00FF;
// Not in the test palettes: the nearest entry (6) differs from it.
constexpr std::uint32_t kNearMagenta = 0x00FD00FD;

ColorData FormatOf(Id id) {
  ColorData cd{};
  std::mt19937 rng(1234 + id);
  switch (id) {
    case P8:
    case P8A:
      ColorData_SetPal8(&cd, id == P8A);
      for (auto& e : cd.Palette) {
        const std::uint32_t v = rng();
        e = ColorPaletteEntry{static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
                              static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(id == P8A ? (v >> 24) : 0)};
      }
      cd.Palette[5] = ColorPaletteEntry{0xFF, 0x00, 0xFF, static_cast<std::uint8_t>(id == P8A ? 0x80 : 0)};
      cd.Palette[6] = ColorPaletteEntry{0xFE, 0x00, 0xFE, 0};
      return cd;
    case R5G6B5:
      return imagetest::FromMasks(16, 0xF800, 0x07E0, 0x001F, 0);
    case X1R5G5B5:
      return imagetest::FromMasks(16, 0x7C00, 0x03E0, 0x001F, 0);
    case A1R5G5B5:
      return imagetest::FromMasks(16, 0x7C00, 0x03E0, 0x001F, 0x8000);
    case R5G5B5X1:
      return imagetest::FromMasks(16, 0xF800, 0x07C0, 0x003E, 0);
    case A4R4G4B4:
      return imagetest::FromMasks(16, 0x0F00, 0x00F0, 0x000F, 0xF000);
    case RGB24:
      return imagetest::FromMasks(24, 0xFF0000, 0xFF00, 0xFF, 0);
    case BGR24:
      return imagetest::FromMasks(24, 0xFF, 0xFF00, 0xFF0000, 0);
    case XRGB8:
      return imagetest::FromMasks(32, 0xFF0000, 0xFF00, 0xFF, 0);
    case ARGB8:
      return imagetest::FromMasks(32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000);
    case ABGR8:
      return imagetest::FromMasks(32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000);
    case XBGR8:
      return imagetest::FromMasks(32, 0xFF, 0xFF00, 0xFF0000, 0);
    case C8x1:
      return imagetest::Channels(1, 8, 0);
    case C8x2:
      return imagetest::Channels(2, 8, 0);
    case C8x4:
      return imagetest::Channels(4, 8, 0);
    case A8:
      return imagetest::FromMasks(8, 0, 0, 0, 0xFF);
    case C16x4:
      return imagetest::Channels(4, 16, 0);
    case H16x2:
      return imagetest::Channels(2, 16, 1);
    case F32x4:
      return imagetest::Channels(4, 32, 1);
    case F32x1:
      return imagetest::Channels(1, 32, 1);
    default:
      return cd;
  }
}

bool IsWide(Id id) { return id >= C16x4; }
bool IsPalette(Id id) { return id == P8 || id == P8A; }
bool HasAlpha(const ColorData& cd) { return cd.ChannelCount != 0 ? cd.ChannelCount == 4 : cd.AlphaMask != 0; }

// A source image holding every value for 8- and 16-bit pixels, else a fixed
// random set; the transparent colour is planted at the start.
struct SourceImage {
  int width = 0;
  int height = 0;
  int pitch = 0;
  std::vector<std::uint8_t> bytes;
};

SourceImage MakeSource(Id id, const ColorData& cd) {
  SourceImage img;
  const int pb = cd.PixelBytes;
  std::mt19937 rng(99 + id);
  if (pb == 1) {
    img.width = 16;
    img.height = 16;
  } else if (pb == 2 && !IsWide(id)) {
    img.width = 256;
    img.height = 256;
  } else {
    img.width = 32;
    img.height = 32;
  }
  img.pitch = img.width * pb + 4;
  img.bytes.assign(static_cast<std::size_t>(img.pitch) * img.height, 0xA5);
  std::uniform_real_distribution<float> unit(-0.25f, 1.25f);
  for (int y = 0; y < img.height; ++y) {
    for (int x = 0; x < img.width; ++x) {
      std::uint8_t* p = img.bytes.data() + y * img.pitch + x * pb;
      const std::uint32_t n = static_cast<std::uint32_t>(y * img.width + x);
      if (id == F32x4 || id == F32x1) {
        for (int c = 0; c < cd.ChannelCount; ++c) imagetest::StoreF(p + 4 * c, unit(rng));
      } else if (id == H16x2) {
        for (int c = 0; c < 2; ++c) Store(p + 2 * c, 2, FloatToHalf(unit(rng)));
      } else if (pb <= 2 && !IsWide(id)) {
        Store(p, pb, n);
      } else {
        for (int b = 0; b < pb; ++b) p[b] = static_cast<std::uint8_t>(rng());
        if (n == 1) std::fill(p, p + pb, 0xFF);
        if (n == 2) std::fill(p, p + pb, 0x00);
      }
    }
  }
  // Key pixels: the transparent colour as the format holds it.
  if (!IsWide(id) && pb > 1 && cd.ChannelCount == 0) {
    const std::uint32_t key = ColorData_PackColor(&cd, 255, 0, 255, 0);
    Store(img.bytes.data() + 3 * pb, pb, key);
    Store(img.bytes.data() + 4 * pb, pb, key ^ cd.SpareMask);  // spare bits flipped
    Store(img.bytes.data() + 5 * pb, pb, key | cd.AlphaMask);
  }
  return img;
}

// The value a pixel is read as: palette entry or little-endian pixel.
std::uint32_t ReadValue(const ColorData& cd, const std::uint8_t* p) {
  if (cd.PixelBytes == 1 && cd.ChannelCount == 0 && (cd.RedMask | cd.GreenMask | cd.BlueMask | cd.AlphaMask) > 0xFF) {
    const ColorPaletteEntry& e = cd.Palette[p[0]];
    return e.Blue | (e.Green << 8) | (e.Red << 16) | (static_cast<std::uint32_t>(e.Alpha) << 24);
  }
  return Load(p, cd.PixelBytes);
}

// Pairs with a direct path.
bool IsDirectPair(Id s, Id d) {
  const std::set<std::pair<Id, Id>> pairs = [] {
    std::set<std::pair<Id, Id>> p;
    for (Id s2 : {P8, P8A}) {
      for (Id d2 : {R5G6B5, X1R5G5B5, A1R5G5B5, XRGB8, ARGB8, ABGR8}) p.insert({s2, d2});
    }
    for (Id s2 : {RGB24, BGR24}) {
      for (Id d2 : {R5G6B5, X1R5G5B5, XRGB8, ARGB8, ABGR8}) p.insert({s2, d2});
    }
    for (Id s2 : {R5G6B5, X1R5G5B5, R5G5B5X1}) {
      for (Id d2 : {R5G6B5, X1R5G5B5, R5G5B5X1, A1R5G5B5, A4R4G4B4, XRGB8, ARGB8, ABGR8}) {
        if (s2 != d2) p.insert({s2, d2});
      }
    }
    p.insert({R5G6B5, RGB24});
    p.insert({ARGB8, ABGR8});
    p.insert({ARGB8, XRGB8});
    for (Id d2 : {C8x1, C8x2, XRGB8, ARGB8, ABGR8, XBGR8}) p.insert({C8x1, d2});
    for (Id d2 : {C8x2, XRGB8, ARGB8, ABGR8, XBGR8}) p.insert({C8x2, d2});
    return p;
  }();
  return pairs.count({s, d}) != 0;
}

struct Mode {
  const char* name;
  int trans;
  std::uint32_t transColor;
  int alphaOnly;
  int alphaFromRed;
  bool alphaImage;
  bool fullImage;
};

std::string Hex(std::uint32_t v) {
  char buf[16];
  std::snprintf(buf, sizeof(buf), "%08X", v);
  return buf;
}

void CheckPair(Id sid, Id did, const Mode& mode) {
  // Formats and sources are made once per run.
  static const std::vector<ColorData> formats = [] {
    std::vector<ColorData> v;
    for (int i = 0; i < kFormatCount; ++i) v.push_back(FormatOf(static_cast<Id>(i)));
    return v;
  }();
  static const std::vector<SourceImage> sources = [] {
    std::vector<SourceImage> v;
    for (int i = 0; i < kFormatCount; ++i) v.push_back(MakeSource(static_cast<Id>(i), formats[i]));
    return v;
  }();
  static const std::vector<std::uint8_t> alphaImage = [] {
    std::vector<std::uint8_t> v(256 * 256);
    for (std::size_t i = 0; i < v.size(); ++i) v[i] = static_cast<std::uint8_t>(i * 7);
    return v;
  }();
  const ColorData& s = formats[sid];
  const ColorData& d = formats[did];
  const SourceImage& src = sources[sid];
  // Every source value for the direct pairs; the other pairs take the
  // reference path or a plain copy, and a part of the source keeps their run
  // time small.
  const bool full = mode.fullImage && IsDirectPair(sid, did);
  const int width = full ? src.width : std::min(src.width, 32);
  const int height = full ? src.height : std::min(src.height, mode.fullImage ? 16 : 4);
  const int db = d.PixelBytes;
  const int destPitch = width * db + 4;
  std::vector<std::uint8_t> actual(static_cast<std::size_t>(destPitch) * height, 0xEE);
  std::vector<std::uint8_t> reference = actual;

  ColorData gray;
  ColorData_SetGray8(&gray);
  const void* alpha = mode.alphaImage ? alphaImage.data() : nullptr;

  const standin::RECT rect{0, 0, width, height};
  const int r1 =
      ConvertPixelFormatBlt(actual.data(), destPitch, &d, src.bytes.data(), src.pitch, &s, alpha, src.width, &gray, 0,
                            0, &rect, mode.trans, mode.transColor, mode.alphaOnly, mode.alphaFromRed, 0);
  const int r2 = ConvertPixelFormatBltReference(reference.data(), destPitch, &d, src.bytes.data(), src.pitch, &s, alpha,
                                                src.width, &gray, 0, 0, &rect, mode.trans, mode.transColor,
                                                mode.alphaOnly, mode.alphaFromRed);
  ASSERT_GE(r1, 0);
  ASSERT_EQ(r2, 0);

  // A separate alpha image is only used when the destination keeps alpha.
  const bool plainOptions = !(mode.alphaImage && HasAlpha(d)) && !mode.alphaOnly && !mode.alphaFromRed;
  const bool transEffective = mode.trans && HasAlpha(d) && !HasAlpha(s) && !IsWide(sid) && !IsWide(did);
  const bool direct = plainOptions && IsDirectPair(sid, did) && !((sid == C8x1 || sid == C8x2) && transEffective);
  const bool identical = sid == did && plainOptions;

  int mismatches = 0;
  for (int y = 0; y < height && mismatches < 5; ++y) {
    for (int x = 0; x < width && mismatches < 5; ++x) {
      const std::uint8_t* sp = src.bytes.data() + y * src.pitch + x * s.PixelBytes;
      const std::uint8_t* gotBytes = actual.data() + y * destPitch + x * db;
      const std::uint32_t got = Load(gotBytes, db > 4 ? 4 : db);
      std::uint8_t want[16];
      std::memcpy(want, reference.data() + y * destPitch + x * db, db);
      if (identical) {
        std::memcpy(want, sp, db);
      } else if (direct && (sid == C8x1 || sid == C8x2)) {
        const std::uint32_t first = sp[0];
        const std::uint32_t second = sid == C8x2 ? sp[1] : sp[0];
        Store(want, db, first | (second << 8) | (first << 16) | (second << 24));
      } else if (direct) {
        std::uint32_t w = Load(want, db);
        const std::uint32_t value = ReadValue(s, sp);
        const std::uint32_t sm[3] = {s.RedMask, s.GreenMask, s.BlueMask};
        const int sl[3] = {s.RedLoc, s.GreenLoc, s.BlueLoc};
        const int sw[3] = {s.RedWidth, s.GreenWidth, s.BlueWidth};
        const std::uint32_t dm[3] = {d.RedMask, d.GreenMask, d.BlueMask};
        const int dl[3] = {d.RedLoc, d.GreenLoc, d.BlueLoc};
        const int dw[3] = {d.RedWidth, d.GreenWidth, d.BlueWidth};
        for (int c = 0; c < 3; ++c) {
          if (sw[c] == 0 || dw[c] <= sw[c]) continue;
          const std::uint32_t v = (value & sm[c]) >> sl[c];
          // The reference widens exactly; the direct path shifts.
          const std::uint32_t exact = (w & dm[c]) >> dl[c];
          ASSERT_EQ(exact, v * ((1u << dw[c]) - 1) / ((1u << sw[c]) - 1));
          w = (w & ~dm[c]) | ((v << (dw[c] - sw[c])) << dl[c]);
        }
        if (IsPalette(sid) && transEffective) {
          const bool key = (value & 0x00FFFFFFu) == mode.transColor;
          w = key ? (w & ~d.AlphaMask) : (w | d.AlphaMask);
        }
        Store(want, db, w);
      }
      if (std::memcmp(gotBytes, want, db) != 0) {
        ++mismatches;
        ADD_FAILURE() << kNames[sid] << " -> " << kNames[did] << " (" << mode.name << ") pixel (" << x << ", " << y
                      << ") source " << Hex(Load(sp, s.PixelBytes > 4 ? 4 : s.PixelBytes)) << ": got " << Hex(got)
                      << ", want " << Hex(Load(want, db > 4 ? 4 : db));
      }
    }
  }
  // Nothing is written past a row.
  for (int y = 0; y < height; ++y) {
    for (int i = width * db; i < destPitch; ++i) {
      ASSERT_EQ(actual[static_cast<std::size_t>(y) * destPitch + i], 0xEE) << kNames[sid] << " -> " << kNames[did];
    }
  }
}

void CheckAllPairs(const Mode& mode) {
  for (int s = 0; s < kFormatCount; ++s) {
    for (int d = 0; d < kFormatCount; ++d) {
      // Index copies and remaps between palettes have tests of their own; a
      // palettised destination ignores alpha-only before the reference path.
      if (IsPalette(static_cast<Id>(d)) && (IsPalette(static_cast<Id>(s)) || mode.alphaOnly)) continue;
      CheckPair(static_cast<Id>(s), static_cast<Id>(d), mode);
    }
  }
}

TEST(PixelConvertDifferential, EveryPairWithoutOptions) { CheckAllPairs(Mode{"plain", 0, 0, 0, 0, false, true}); }

TEST(PixelConvertDifferential, EveryPairWithTransparentColour) {
  CheckAllPairs(Mode{"key", 1, kMagenta, 0, 0, false, true});
  // A colour that is not in the palette: the reference keys the nearest
  // entry, the direct paths key none.
  for (Id d : {A1R5G5B5, ARGB8, ABGR8, XRGB8}) CheckPair(P8, d, Mode{"near key", 1, kNearMagenta, 0, 0, false, true});
}

TEST(PixelConvertDifferential, EveryPairWithAlphaOptions) {
  CheckAllPairs(Mode{"alpha only", 0, 0, 1, 0, false, false});
  CheckAllPairs(Mode{"alpha from red", 0, 0, 0, 1, false, false});
  CheckAllPairs(Mode{"alpha image", 0, 0, 0, 0, true, false});
  CheckAllPairs(Mode{"alpha image and key", 1, kMagenta, 0, 0, true, false});
}

// The encoded differences really occur: the direct and reference results
// differ for a widened channel and for a key colour absent from the palette.
TEST(PixelConvertDifferential, DocumentedDifferencesShow) {
  const ColorData s = FormatOf(X1R5G5B5);
  const ColorData d = FormatOf(R5G6B5);
  const std::vector<std::uint8_t> px = {0xE0, 0x03};  // green 31
  std::vector<std::uint8_t> a(2), r(2);
  const standin::RECT one{0, 0, 1, 1};
  ConvertPixelFormatBlt(a.data(), 2, &d, px.data(), 2, &s, nullptr, 0, nullptr, 0, 0, &one, 0, 0, 0, 0, 0);
  ConvertPixelFormatBltReference(r.data(), 2, &d, px.data(), 2, &s, nullptr, 0, nullptr, 0, 0, &one, 0, 0, 0, 0);
  EXPECT_EQ(Load(a.data(), 2), 62u << 5);
  EXPECT_EQ(Load(r.data(), 2), 63u << 5);

  const ColorData p = FormatOf(P8);
  const ColorData argb = FormatOf(ARGB8);
  const std::vector<std::uint8_t> idx = {6};
  std::vector<std::uint8_t> a4(4), r4(4);
  ConvertPixelFormatBlt(a4.data(), 4, &argb, idx.data(), 1, &p, nullptr, 0, nullptr, 0, 0, &one, 1, kNearMagenta, 0, 0,
                        0);
  ConvertPixelFormatBltReference(r4.data(), 4, &argb, idx.data(), 1, &p, nullptr, 0, nullptr, 0, 0, &one, 1,
                                 kNearMagenta, 0, 0);
  EXPECT_EQ(Load(a4.data(), 4), 0xFFFE00FEu);
  EXPECT_EQ(Load(r4.data(), 4), 0x00FE00FEu);
}

// The copy of a screen's pixels for a reader widens a 16-bit source exactly,
// as the reference does: every value of every 16-bit layout, read into every
// destination the reference path writes, at an offset in both images.
TEST(PixelConvertDifferential, ScreenCopyOfEverySixteenBitValueIsTheReference) {
  for (Id sid : {R5G6B5, X1R5G5B5, A1R5G5B5, R5G5B5X1, A4R4G4B4}) {
    const ColorData s = FormatOf(sid);
    const SourceImage src = MakeSource(sid, s);
    for (int did = 0; did < kFormatCount; ++did) {
      if (IsPalette(static_cast<Id>(did))) continue;
      const ColorData d = FormatOf(static_cast<Id>(did));
      const int db = d.PixelBytes;
      const int width = src.width - 3, height = src.height - 2;
      const int destPitch = (width + 1) * db + 4;
      std::vector<std::uint8_t> actual(static_cast<std::size_t>(destPitch) * (height + 1), 0xEE);
      std::vector<std::uint8_t> reference = actual;
      const standin::RECT rect{3, 2, src.width, src.height};
      ASSERT_EQ(ConvertScreenPixelsBlt(actual.data(), destPitch, &d, src.bytes.data(), src.pitch, &s, 1, 1, &rect), 0);
      ASSERT_EQ(ConvertPixelFormatBltReference(reference.data(), destPitch, &d, src.bytes.data(), src.pitch, &s,
                                               nullptr, 0, nullptr, 1, 1, &rect, 0, 0, 0, 0),
                0);
      ASSERT_TRUE(actual == reference) << kNames[sid] << " -> " << kNames[did];
    }
  }
}

}  // namespace
