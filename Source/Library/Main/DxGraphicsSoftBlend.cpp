#include "DxGraphicsSoftBlend.h"

#include <algorithm>
#include <cstring>

#include "DxBaseImage.h"
#include "DxGraphics.h"
#include "Windows/DxGraphicsD3D11StateCache.h"

namespace GameLib {

namespace {

// The coverage image marks a covered pixel by a full red channel and keeps
// the source pixel's alpha in its low byte (the blue channel, or the low
// bits of a 16-bit word), which a plain copy without tint carries over
// exactly.
constexpr std::uint32_t kCovered32 = 0x00FF0000u;
constexpr std::uint32_t kCovered16 = 0xF800u;

struct Rgb {
  float r, g, b;
};

std::uint32_t LoadPixel(const MEMIMG& image, int x, int y) {
  const std::uint8_t* p = MemImg_PixelAddress(&image, x, y);
  return image.shared->format == MEMIMG_FORMAT_XRGB8888 ? MemImg_Load32(p) : MemImg_Load16(p);
}

void StorePixel(MEMIMG& image, int x, int y, std::uint32_t value) {
  std::uint8_t* p = MemImg_PixelAddress(&image, x, y);
  if (image.shared->format == MEMIMG_FORMAT_XRGB8888) MemImg_Store32(p, value);
  else MemImg_Store16(p, value);
}

// A pixel of the target's format as channels 0-1.
Rgb Channels(std::uint32_t pixel, bool is32) {
  if (is32) {
    return {static_cast<float>(Xrgb8888Red(pixel)) / 255.0f, static_cast<float>(Xrgb8888Green(pixel)) / 255.0f,
            static_cast<float>(Xrgb8888Blue(pixel)) / 255.0f};
  }
  return {static_cast<float>(Rgb565Red(pixel)) / 31.0f, static_cast<float>(Rgb565Green(pixel)) / 63.0f,
          static_cast<float>(Rgb565Blue(pixel)) / 31.0f};
}

std::uint32_t Byte(float v) { return static_cast<std::uint32_t>(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f); }

// One factor of the blend equation for one channel: s the shaded source
// channel, a its alpha, d the target's channel. The target has no alpha of
// its own and reads as full.
float Factor(standin::UINT blend, float s, float a, float d) {
  switch (blend) {
    case standin::D3D11_BLEND_ZERO: return 0.0f;
    case standin::D3D11_BLEND_SRC_COLOR: return s;
    case standin::D3D11_BLEND_INV_SRC_COLOR: return 1.0f - s;
    case standin::D3D11_BLEND_SRC_ALPHA: return a;
    case standin::D3D11_BLEND_INV_SRC_ALPHA: return 1.0f - a;
    case standin::D3D11_BLEND_INV_DEST_ALPHA: return 0.0f;
    case standin::D3D11_BLEND_DEST_COLOR: return d;
    case standin::D3D11_BLEND_INV_DEST_COLOR: return 1.0f - d;
    case standin::D3D11_BLEND_SRC_ALPHA_SAT: return 0.0f;
    default: return 1.0f;
  }
}

float Mix(const standin::D3D11_RENDER_TARGET_BLEND_DESC& b, float s, float a, float d) {
  if (b.BlendEnable == 0) return s;
  const float src = s * Factor(b.SrcBlend, s, a, d);
  const float dst = d * Factor(b.DestBlend, s, a, d);
  switch (b.BlendOp) {
    case standin::D3D11_BLEND_OP_SUBTRACT: return src - dst;
    case standin::D3D11_BLEND_OP_REV_SUBTRACT: return dst - src;
    case standin::D3D11_BLEND_OP_MIN: return std::min(src, dst);
    case standin::D3D11_BLEND_OP_ADD: return src + dst;
    default: return std::max(src, dst);
  }
}

// What the shader kind of a row does to a colour channel v of alpha a:
// 1 lightens toward white as the alpha falls, 2 inverts, 3 quadruples, 4
// weighs by the alpha, 5 inverts and weighs, 6 quadruples and weighs.
float Shade(int kind, float v, float a) {
  switch (kind) {
    case 1: return v * a + (1.0f - a);
    case 2: return 1.0f - v;
    case 3: return std::min(v * 4.0f, 1.0f);
    case 4: return v * a;
    case 5: return (1.0f - v) * a;
    case 6: return std::min(v * 4.0f, 1.0f) * a;
    default: return v;
  }
}

}  // namespace

SoftTexel SoftBlend_ReadTexel(const MEMIMG& image, int x, int y) {
  const MEMIMG_SHARED* s = image.shared;
  const std::uint8_t* p = MemImg_PixelAddress(&image, x, y);
  if (s->format == MEMIMG_FORMAT_CHANNEL8) return {p[0], p[0], p[0], 255};
  if (s->format == MEMIMG_FORMAT_CHANNEL16) {
    const std::uint32_t v = MemImg_Load16(p) >> 8;
    return {v, v, v, 255};
  }
  const bool is32 = s->format == MEMIMG_FORMAT_XRGB8888;
  std::uint32_t key = 0, colour = 0;
  if (s->hasPalette != 0) {
    key = p[0];
    colour = is32 ? MemImg_Load32(s->palette + 4 * static_cast<std::size_t>(p[0]))
                  : MemImg_Load16(s->palette + 2 * static_cast<std::size_t>(p[0]));
  } else {
    colour = is32 ? MemImg_Load32(p) : MemImg_Load16(p);
    key = is32 ? colour & MEMIMG_KEY_BITS_32 : colour;
  }
  auto expand = [](std::uint32_t v, std::uint32_t top) { return v * 255 / top; };
  SoftTexel t = is32 ? SoftTexel{Xrgb8888Red(colour), Xrgb8888Green(colour), Xrgb8888Blue(colour), 255}
                     : SoftTexel{expand(Rgb565Red(colour), 31), expand(Rgb565Green(colour), 63),
                                 expand(Rgb565Blue(colour), 31), 255};
  if (s->hasAlpha != 0) t.a = is32 ? p[3] : p[2];
  else if (s->useTransparentColor != 0 && key == MemImg_KeyValue(s)) t.a = 0;
  return t;
}

// Mode -1 draws through the devices' own blend-description slot, which no
// public call fills: it holds the first row's description (blending off),
// and the table draws it as that row.
bool SoftBlend_KernelsDrawMode(std::int32_t mode) {
  return (mode >= 0 && mode < 5) || mode == 8 || mode == 10 || mode == 11 || mode < -1 || mode > 32;
}

void SoftBlend_DrawThroughTable(MEMIMG* target, const MEMIMG* image, const MEMIMG* levels, std::uint32_t colour,
                                const SoftBlendDraw& draw, bool keyOutside) {
  MemImgRenderStateData& state = MemImgRenderState;
  const std::int32_t mode = state.blendMode, param = state.blendParam;
  const std::uint32_t tint = state.tint;
  // A border fade weighs each texel's alpha by its blend level's weight; a
  // fade of range 0 or 1 is a step that keeps the texels whose weighed
  // alpha reaches the border and writes them whole, whatever the mode, and
  // a border of 255 draws nothing, as the devices draw them.
  const bool border = image != nullptr && levels != nullptr && levels->shared != nullptr &&
                      MemImg_BytesPerPixel(levels->shared) == 1 && levels->width > 0 && levels->height > 0;
  const std::int32_t borderParam = std::clamp(GraphicsDrawState.blendGraphBorderParam, 0, 255);
  const bool step = border && GraphicsDrawState.blendGraphBorderRange <= 1;
  if (border && borderParam == 255) return;
  const D3D11BlendRow& row = kD3D11BlendTable[step ? 0 : Graphics_D3D11_BlendRowOfMode(mode)];
  // Mode 32 blends by the user's own description, as the devices take it.
  standin::D3D11_RENDER_TARGET_BLEND_DESC blend = row.target;
  if (mode == 32 && !step) {
    const std::int32_t* u = GraphicsDrawState.userBlend;
    standin::D3D11_BLEND_DESC user{};
    if (!D3D11UserBlendDesc(u[0], u[1], u[2], u[3], u[4], u[5], u[6], &user)) return;
    blend = user.RenderTarget[0];
  }
  const std::int32_t format = target->shared->format;
  const bool is32 = format == MEMIMG_FORMAT_XRGB8888;
  const std::uint32_t covered = is32 ? kCovered32 : kCovered16;

  // The source's colours and its coverage with alpha, each copied by the
  // kernels into a blank image of the target's size.
  MEMIMG colours{}, coverage{}, colourSource{}, coverageSource{};
  auto release = [&] {
    MemImg_Release(&colours);
    MemImg_Release(&coverage);
    MemImg_Release(&colourSource);
    MemImg_Release(&coverageSource);
  };
  if (MemImg_CreatePlain(&coverage, target->width, target->height, format) < 0) return release();
  MemImg_FillRaw(&coverage, nullptr, 0);
  if (image != nullptr) {
    if (MemImg_CreatePlain(&colours, target->width, target->height, format) < 0 ||
        MemImg_CreatePlain(&colourSource, image->width, image->height, format) < 0 ||
        MemImg_CreatePlain(&coverageSource, image->width, image->height, format) < 0) {
      return release();
    }
    MemImg_FillRaw(&colours, nullptr, 0);
    const bool keyed = image->shared->hasAlpha == 0 && image->shared->useTransparentColor != 0;
    for (int y = 0; y < image->height; ++y) {
      for (int x = 0; x < image->width; ++x) {
        SoftTexel t = SoftBlend_ReadTexel(*image, x, y);
        if (keyOutside && keyed && t.a == 0) {
          StorePixel(colourSource, x, y, 0);
          StorePixel(coverageSource, x, y, 0);
          continue;
        }
        if (border) {
          const std::uint32_t level =
              levels->pixels[static_cast<std::ptrdiff_t>(std::min(y, levels->height - 1)) * levels->shared->pitch +
                             std::min(x, levels->width - 1)];
          const std::uint32_t weight = step ? level : state.blendGraphFactors[level];
          t.a = (t.a * weight + 127) / 255;
        }
        StorePixel(colourSource, x, y, is32 ? Xrgb8888Pack(t.r, t.g, t.b) : Rgb565FromRgb888(t.r, t.g, t.b));
        StorePixel(coverageSource, x, y, covered | t.a);
      }
    }
  }
  MemImg_SetBlendMode(0, 255);
  MemImg_SetDrawBright(MEMIMG_NO_TINT);
  if (image != nullptr) {
    draw(&colours, &colourSource, 0, 0);
    draw(&coverage, &coverageSource, 0, 0);
  } else {
    draw(&coverage, nullptr, 0, covered | 0xFFu);
  }
  MemImg_SetBlendMode(mode, param);
  MemImg_SetDrawBright(tint);

  // The vertex colour: the tint for a graph, the shape's own colour for a
  // shape, with the blend parameter as its alpha.
  const Rgb vertex = image != nullptr ? Rgb{static_cast<float>(MemImg_TintRed(tint)) / 255.0f,
                                            static_cast<float>(MemImg_TintGreen(tint)) / 255.0f,
                                            static_cast<float>(MemImg_TintBlue(tint)) / 255.0f}
                                      : Channels(colour, is32);
  const float vertexAlpha = static_cast<float>(std::clamp(param, 0, 255)) / 255.0f;
  const bool inverts = row.shaderKind == 2 || row.shaderKind == 5;
  const int kindAfterTint = inverts ? (row.shaderKind == 5 ? 4 : 0) : row.shaderKind;
  for (int y = 0; y < target->height; ++y) {
    for (int x = 0; x < target->width; ++x) {
      const std::uint32_t mark = LoadPixel(coverage, x, y);
      if ((mark & covered) != covered) continue;
      const float a = static_cast<float>(mark & 0xFFu) / 255.0f * vertexAlpha;
      // The test the devices make without an explicit one: a fully
      // transparent texel (a keyed one too) is dropped in the rows that
      // drop it; the other rows draw it at alpha 0.
      if (step) {
        // An image with alpha needs at least 1 to pass a border of 0.
        const std::int32_t ref = borderParam == 0 && image->shared->hasAlpha != 0 ? 1 : borderParam;
        if (a * 255.0f + 0.5f < static_cast<float>(ref)) continue;
      } else if (image != nullptr && blend.BlendEnable != 0 && row.discardTransparent != 0 && a <= 0.0f) {
        continue;
      }
      Rgb s = image != nullptr ? Channels(LoadPixel(colours, x, y), is32) : Rgb{1.0f, 1.0f, 1.0f};
      if (inverts && image != nullptr) s = {1.0f - s.r, 1.0f - s.g, 1.0f - s.b};
      s = {s.r * vertex.r, s.g * vertex.g, s.b * vertex.b};
      const int kind = image != nullptr ? kindAfterTint : row.shaderKind;
      s = {Shade(kind, s.r, a), Shade(kind, s.g, a), Shade(kind, s.b, a)};
      const std::uint32_t old = LoadPixel(*target, x, y);
      const Rgb d = Channels(old, is32);
      const std::uint32_t r = Byte(Mix(blend, s.r, a, d.r));
      const std::uint32_t g = Byte(Mix(blend, s.g, a, d.g));
      const std::uint32_t b = Byte(Mix(blend, s.b, a, d.b));
      StorePixel(*target, x, y, is32 ? (old & 0xFF000000u) | Xrgb8888Pack(r, g, b) : Rgb565FromRgb888(r, g, b));
    }
  }
  release();
}

}  // namespace GameLib
