// Preparation of the solid colour that every software shape blends, the draw
// area of a shape call and the row marks of the filled shapes.
#include "DxMemImgShapeColor.h"

#include "DxMemImgShape.h"
#include "DxMemory.h"

namespace GameLib {
namespace {

MemImgRowMarkAllocator g_rowMarkAllocator = nullptr;

}  // namespace

void MemImg_SetRowMarkAllocator(MemImgRowMarkAllocator allocator) { g_rowMarkAllocator = allocator; }

void MemImg_ResetShapeState() { g_rowMarkAllocator = nullptr; }

ShapeRowMarks::ShapeRowMarks(std::int32_t rows, const char* file, int line) {
  const std::uint32_t size = rows > 0 ? static_cast<std::uint32_t>(rows) : 0;
  void* block = g_rowMarkAllocator != nullptr ? g_rowMarkAllocator(size, file, line) : MemCalloc(size, file, line);
  marks_ = static_cast<std::uint8_t*>(block);
}

ShapeRowMarks::~ShapeRowMarks() { MemFree(marks_); }

std::uint32_t ShapeColor_Tint(std::int32_t format, std::uint32_t color, std::uint32_t tint) {
  const bool is32 = format == MEMIMG_FORMAT_XRGB8888;
  if (!is32) color &= 0xFFFF;
  if (MemImg_TintIsOff(tint)) return color;
  // Each channel or field times its tint byte over 255, truncated: the rule
  // of the graph draws (their tint rows) and of the devices' vertex colour,
  // so a shape and a graph under one tint show the same colour everywhere.
  const auto scaled = [](std::uint32_t tintByte, std::uint32_t value) {
    return static_cast<std::uint32_t>(MemImg_ScaleRow(static_cast<std::int32_t>(tintByte))[value]);
  };
  const std::uint32_t tr = MemImg_TintRed(tint), tg = MemImg_TintGreen(tint), tb = MemImg_TintBlue(tint);
  if (is32) {
    return (color & 0xFF000000u) | scaled(tr, Xrgb8888Red(color)) << 16 | scaled(tg, Xrgb8888Green(color)) << 8 |
           scaled(tb, Xrgb8888Blue(color));
  }
  return Rgb565Pack(scaled(tr, Rgb565Red(color)), scaled(tg, Rgb565Green(color)), scaled(tb, Rgb565Blue(color)));
}

bool ShapeColor_Drawable(const MEMIMG* image, ShapeImages images) {
  if (image == nullptr || image->shared == nullptr || image->marker != MEMIMG_MARKER) return false;
  const MEMIMG_SHARED* shared = image->shared;
  if (shared->format != MEMIMG_FORMAT_RGB565 && shared->format != MEMIMG_FORMAT_XRGB8888) return false;
  // Palette images hold one-byte indices, which no shape writes. Of the
  // images with alpha, lines draw on both depths and ovals on the 32-bit one
  // (see ShapeImages); boxes and circles keep to plain images.
  if (shared->hasPalette != 0) return false;
  if (shared->hasAlpha == 0) return true;
  return images == ShapeImages::PlainOrAlpha ||
         (images == ShapeImages::PlainOr32BitAlpha && shared->format == MEMIMG_FORMAT_XRGB8888);
}

bool ShapeColor_Prepare(const MEMIMG* image, std::uint32_t color, ShapeColor* out, ShapeImages images) {
  if (!ShapeColor_Drawable(image, images)) return false;
  const MemImgRenderStateData& state = MemImgRenderState;
  // The parameter indexes table rows: keep it inside them whatever was stored.
  std::int32_t p = state.blendParam;
  if (p < 0) p = 0;
  if (p > 255) p = 255;

  ShapeRule rule;
  switch (static_cast<std::uint32_t>(state.blendMode)) {
    case MEMIMG_BLEND_COPY: rule = ShapeRule::Copy; break;
    case MEMIMG_BLEND_ALPHA:
      if (p == 0) return false;
      rule = p == 255 ? ShapeRule::Copy : ShapeRule::Alpha;
      break;
    case MEMIMG_BLEND_ADD:
      if (p == 0) return false;
      rule = ShapeRule::Add;
      break;
    case MEMIMG_BLEND_SUB:
      if (p == 0) return false;
      rule = ShapeRule::Sub;
      break;
    case MEMIMG_BLEND_MUL: rule = ShapeRule::Mul; break;
    case MEMIMG_BLEND_INVSRC: rule = ShapeRule::InvAlpha; break;
    case MEMIMG_BLEND_MULA: rule = ShapeRule::MulAlpha; break;
    default: return false;
  }

  const std::int32_t format = image->shared->format;
  const std::uint32_t c = ShapeColor_Tint(format, color, state.tint);
  const std::int32_t* s = MemImg_ScaleRow(p);
  std::uint32_t add;
  if (format == MEMIMG_FORMAT_XRGB8888) {
    add = static_cast<std::uint32_t>(s[Xrgb8888Red(c)]) << 16 | static_cast<std::uint32_t>(s[Xrgb8888Green(c)]) << 8 |
          static_cast<std::uint32_t>(s[Xrgb8888Blue(c)]);
  } else {
    add = Rgb565Pack(static_cast<std::uint32_t>(s[Rgb565Red(c)]), static_cast<std::uint32_t>(s[Rgb565Green(c)]),
                     static_cast<std::uint32_t>(s[Rgb565Blue(c)]));
  }
  *out = ShapeColor{format, rule, c, add, p, MemImg_SignedScaleRow(p)};
  return true;
}

MemImgRect ShapeColor_DrawArea(const MEMIMG* image) {
  MemImgRect area = MemImgRenderState.drawArea;
  MemImg_ClipRect(&area, MemImgRect{0, 0, image->width, image->height});
  return area;
}

}  // namespace GameLib
