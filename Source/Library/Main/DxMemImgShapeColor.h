// The solid-colour rule shared by every software shape (boxes, lines,
// circles, ovals): how a colour is prepared once per call (tint, add value,
// blend-mode choice) and how each blend mode combines it with one pixel, for
// 16-bit and 32-bit images.
//
// A call prepares a ShapeColor, then hands a functor to ShapeDispatch, which
// calls it once with the ShapeOp of the call's format and mode. Everything
// that a call fixes is a template argument of the op, so each format and mode
// is its own loop and the pixel work tests no setting.
//
// The 32-bit alpha modes blend with a shift by 8 (weight p / 256, rounded
// down); the 16-bit ones read the signed scale table (weight p / 255,
// truncated toward zero). Add and subtract work on the whole pixel word,
// each channel saturating on its own.
#pragma once

#include <cstdint>
#include <cstring>

#include "DxMemImg.h"
#include "DxMemImgBltVector.h"
#include "DxMemImgPackedSat.h"

namespace GameLib {

enum class ShapeRule : std::uint8_t {
  Copy,      // mode 0, and mode 1 with p = 255
  Alpha,     // mode 1: toward the colour by p
  Add,       // mode 2: packed saturating add of the colour scaled by p
  Sub,       // mode 3: packed saturating subtract of the colour scaled by p
  Mul,       // mode 4: multiply by the colour (p not used)
  InvAlpha,  // mode 10: toward the inverted colour by p
  MulAlpha,  // mode 11: toward pixel x colour by p
};

// What a shape call fixes before its first pixel.
struct ShapeColor {
  std::int32_t format;               // MEMIMG_FORMAT_RGB565 or MEMIMG_FORMAT_XRGB8888
  ShapeRule rule;
  std::uint32_t color;               // the colour after the tint (16-bit: low 16 bits)
  std::uint32_t add;                 // the colour scaled by p, for Add and Sub
  std::int32_t p;                    // blend parameter, 0-255
  const std::int32_t* signedScaleP;  // row p of the signed scale table at difference 0
};

// The tinted colour: each channel (32-bit) or field (16-bit) times the tint's
// byte for it over 255, truncated; the 32-bit fourth byte is kept. The tint
// 0xFFFFFF (any top byte) means no tint and leaves the colour unchanged.
std::uint32_t ShapeColor_Tint(std::int32_t format, std::uint32_t color, std::uint32_t tint);

// Which images a shape draws on. Every shape takes plain 16-bit and 32-bit
// images; lines also take those with an alpha channel, whose pixels they
// address with the image's own pixel size (see DxMemImgShapeLine.cpp). Ovals
// also take 32-bit images with alpha, whose pixels are four bytes like the
// plain ones (the fourth byte is the alpha); a 16-bit image with alpha keeps
// four bytes a pixel, which their two-byte spans would write over.
enum class ShapeImages : std::uint8_t { Plain, PlainOrAlpha, PlainOr32BitAlpha };

// True when the image is one the shape draws on: a 16-bit or 32-bit image
// without palette, and without alpha channel unless `images` allows one.
bool ShapeColor_Drawable(const MEMIMG* image, ShapeImages images = ShapeImages::Plain);

// Prepares a call on `image` from the render state: false when the call draws
// nothing (an image the shape does not draw on, a blend mode that draws
// nothing, or a parameter of 0 in the alpha, add and subtract modes).
bool ShapeColor_Prepare(const MEMIMG* image, std::uint32_t color, ShapeColor* out,
                        ShapeImages images = ShapeImages::Plain);

// The draw area of the render state intersected with the image view; empty
// (left == right or top == bottom) when nothing of it lies on the image.
MemImgRect ShapeColor_DrawArea(const MEMIMG* image);

// One blend mode on one pixel format. operator() rewrites the pixel at `px`;
// Span rewrites `count` pixels from `px` on.
template <std::int32_t Format, ShapeRule Rule>
struct ShapeOp {
  static constexpr std::int32_t kBytes = Format == MEMIMG_FORMAT_XRGB8888 ? 4 : 2;

  std::uint32_t c;   // prepared colour
  std::uint32_t a;   // add value
  std::int32_t p;
  const std::int32_t* dp;  // D[p] at difference 0

  explicit ShapeOp(const ShapeColor& k) : c(k.color), a(k.add), p(k.p), dp(k.signedScaleP) {}

  static std::uint32_t Channel32(std::uint32_t v, int shift) { return (v >> shift) & 0xFF; }

  // d + floor((x - d) * p / 256) for one 32-bit channel; the sum is never
  // negative for p in 0-255.
  std::uint32_t Mix32(std::uint32_t d, std::uint32_t x) const {
    const std::int32_t di = static_cast<std::int32_t>(d);
    return static_cast<std::uint32_t>((di * 256 + (static_cast<std::int32_t>(x) - di) * p) >> 8);
  }
  // f + D[p][x - f] for one 16-bit field.
  std::uint32_t Mix16(std::uint32_t f, std::uint32_t x) const {
    return static_cast<std::uint32_t>(static_cast<std::int32_t>(f) +
                                      dp[static_cast<std::int32_t>(x) - static_cast<std::int32_t>(f)]);
  }

  std::uint32_t Apply32(std::uint32_t d) const {
    if constexpr (Rule == ShapeRule::Copy) {
      return c;
    } else if constexpr (Rule == ShapeRule::Add) {
      return packedsat::Add32(d, a);
    } else if constexpr (Rule == ShapeRule::Sub) {
      return packedsat::Sub32(d, a);
    } else if constexpr (Rule == ShapeRule::Alpha || Rule == ShapeRule::InvAlpha) {
      // d * 256 + (x - d) * p == d * (256 - p) + x * p for each channel, and
      // neither side leaves 16 bits, so red and blue share one word.
      const std::uint32_t x = Rule == ShapeRule::Alpha ? c : ~c;
      const std::uint32_t q = 256 - static_cast<std::uint32_t>(p);
      const std::uint32_t pu = static_cast<std::uint32_t>(p);
      const std::uint32_t rb = (((d & 0x00FF00FFu) * q + (x & 0x00FF00FFu) * pu) >> 8) & 0x00FF00FFu;
      const std::uint32_t g = (((d & 0x0000FF00u) * q + (x & 0x0000FF00u) * pu) >> 8) & 0x0000FF00u;
      return (d & 0xFF000000u) | rb | g;
    } else {
      std::uint32_t out = d & 0xFF000000u;
      for (int shift = 0; shift <= 16; shift += 8) {
        const std::uint32_t dc = Channel32(d, shift);
        const std::uint32_t cc = Channel32(c, shift);
        std::uint32_t v;
        if constexpr (Rule == ShapeRule::Mul) {
          v = dc * cc >> 8;
        } else {
          v = Mix32(dc, dc * cc >> 8);
        }
        out |= v << shift;
      }
      return out;
    }
  }

  std::uint32_t Apply16(std::uint32_t d) const {
    if constexpr (Rule == ShapeRule::Copy) {
      return c & 0xFFFF;
    } else if constexpr (Rule == ShapeRule::Add) {
      return packedsat::Add16(d, a);
    } else if constexpr (Rule == ShapeRule::Sub) {
      return packedsat::Sub16(d, a);
    } else {
      const std::uint32_t dr = Rgb565Red(d), dg = Rgb565Green(d), db = Rgb565Blue(d);
      const std::uint32_t cr = Rgb565Red(c), cg = Rgb565Green(c), cb = Rgb565Blue(c);
      if constexpr (Rule == ShapeRule::Alpha) {
        return Rgb565Pack(Mix16(dr, cr), Mix16(dg, cg), Mix16(db, cb));
      } else if constexpr (Rule == ShapeRule::Mul) {
        return Rgb565Pack(dr * cr >> 5, dg * cg >> 6, db * cb >> 5);
      } else if constexpr (Rule == ShapeRule::InvAlpha) {
        return Rgb565Pack(Mix16(dr, 31 - cr), Mix16(dg, 63 - cg), Mix16(db, 31 - cb));
      } else {
        return Rgb565Pack(Mix16(dr, dr * cr >> 5), Mix16(dg, dg * cg >> 6), Mix16(db, db * cb >> 5));
      }
    }
  }

  void operator()(std::uint8_t* px) const {
    if constexpr (Format == MEMIMG_FORMAT_XRGB8888) {
      if constexpr (Rule == ShapeRule::Copy) {
        MemImg_Store32(px, c);
      } else {
        MemImg_Store32(px, Apply32(MemImg_Load32(px)));
      }
    } else {
      if constexpr (Rule == ShapeRule::Copy) {
        MemImg_Store16(px, c);
      } else {
        MemImg_Store16(px, Apply16(MemImg_Load16(px)));
      }
    }
  }

  void Span(std::uint8_t* px, std::int32_t count) const {
    if constexpr (Rule == ShapeRule::Copy) {
      // Eight bytes hold two (32-bit) or four (16-bit) copies of the pixel,
      // stored at any alignment.
      std::uint8_t bytes[8];
      for (int i = 0; i < 8; i += kBytes) {
        if constexpr (kBytes == 4) {
          MemImg_Store32(bytes + i, c);
        } else {
          MemImg_Store16(bytes + i, c);
        }
      }
      std::uint64_t word;
      std::memcpy(&word, bytes, 8);
      ShapeVecFill(px, static_cast<std::size_t>(count) * kBytes, word);
    } else {
      std::int32_t i = 0;
      if constexpr (Rule == ShapeRule::Alpha && kBytes == 4) {
        i = ShapeVecAlpha32(px, count, c, static_cast<std::uint32_t>(p));
        px += i * kBytes;
      }
      for (; i < count; ++i, px += kBytes) (*this)(px);
    }
  }
};

// Calls fn(ShapeOp<format, rule>) for the prepared call.
template <typename Fn>
void ShapeDispatch(const ShapeColor& k, Fn&& fn) {
  if (k.format == MEMIMG_FORMAT_XRGB8888) {
    switch (k.rule) {
      case ShapeRule::Copy: fn(ShapeOp<MEMIMG_FORMAT_XRGB8888, ShapeRule::Copy>(k)); return;
      case ShapeRule::Alpha: fn(ShapeOp<MEMIMG_FORMAT_XRGB8888, ShapeRule::Alpha>(k)); return;
      case ShapeRule::Add: fn(ShapeOp<MEMIMG_FORMAT_XRGB8888, ShapeRule::Add>(k)); return;
      case ShapeRule::Sub: fn(ShapeOp<MEMIMG_FORMAT_XRGB8888, ShapeRule::Sub>(k)); return;
      case ShapeRule::Mul: fn(ShapeOp<MEMIMG_FORMAT_XRGB8888, ShapeRule::Mul>(k)); return;
      case ShapeRule::InvAlpha: fn(ShapeOp<MEMIMG_FORMAT_XRGB8888, ShapeRule::InvAlpha>(k)); return;
      case ShapeRule::MulAlpha: fn(ShapeOp<MEMIMG_FORMAT_XRGB8888, ShapeRule::MulAlpha>(k)); return;
    }
  } else {
    switch (k.rule) {
      case ShapeRule::Copy: fn(ShapeOp<MEMIMG_FORMAT_RGB565, ShapeRule::Copy>(k)); return;
      case ShapeRule::Alpha: fn(ShapeOp<MEMIMG_FORMAT_RGB565, ShapeRule::Alpha>(k)); return;
      case ShapeRule::Add: fn(ShapeOp<MEMIMG_FORMAT_RGB565, ShapeRule::Add>(k)); return;
      case ShapeRule::Sub: fn(ShapeOp<MEMIMG_FORMAT_RGB565, ShapeRule::Sub>(k)); return;
      case ShapeRule::Mul: fn(ShapeOp<MEMIMG_FORMAT_RGB565, ShapeRule::Mul>(k)); return;
      case ShapeRule::InvAlpha: fn(ShapeOp<MEMIMG_FORMAT_RGB565, ShapeRule::InvAlpha>(k)); return;
      case ShapeRule::MulAlpha: fn(ShapeOp<MEMIMG_FORMAT_RGB565, ShapeRule::MulAlpha>(k)); return;
    }
  }
}

// The row marks of a filled circle or oval: a zeroed byte for each of the
// rows 0 up to the draw area's bottom (exclusive), taken from the row-mark allocator under the
// caller's allocation tag (file name and line, as the allocator's block list
// reports them) and given back when the object ends.
class ShapeRowMarks {
 public:
  ShapeRowMarks(std::int32_t rows, const char* file, int line);
  ~ShapeRowMarks();
  ShapeRowMarks(const ShapeRowMarks&) = delete;
  ShapeRowMarks& operator=(const ShapeRowMarks&) = delete;

  bool ok() const { return marks_ != nullptr; }
  bool IsSet(std::int32_t row) const { return marks_[row] != 0; }
  void Set(std::int32_t row) { marks_[row] = 1; }

 private:
  std::uint8_t* marks_ = nullptr;
};

// File name under which filled circles and ovals tag their row marks.
inline constexpr const char* kShapeMarkFile = "DxMemImgDrawFunction3";

// Runs the walk of a circle or an oval: `outline(op)` when `fill` is 0, else
// `filled(op, marks)`. A filled shape takes its row marks first and draws
// nothing when they cannot be had; an image the colour rule refuses, an empty
// draw area or a shape that misses it draws nothing.
template <typename Outline, typename Filled>
void ShapeDrawWalk(MEMIMG* image, std::uint32_t color, const MemImgRect& area, bool missesArea, int fill,
                   ShapeImages images, const char* markFile, int markLine, Outline&& outline, Filled&& filled) {
  const bool nothingToDraw = area.left == area.right || area.top == area.bottom || missesArea;
  if (fill == 0) {
    ShapeColor k;
    if (!ShapeColor_Prepare(image, color, &k, images) || nothingToDraw) return;
    ShapeDispatch(k, [&](auto op) { outline(op); });
    return;
  }
  ShapeRowMarks marks(area.bottom, markFile, markLine);
  if (!marks.ok()) return;
  ShapeColor k;
  if (!ShapeColor_Prepare(image, color, &k, images) || nothingToDraw) return;
  ShapeDispatch(k, [&](auto op) { filled(op, marks); });
}

}  // namespace GameLib
