#include "DxGraphicsSoftBlend.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "DxBaseImage.h"
#include "DxGraphics.h"
#include "Windows/DxGraphicsD3D11StateCache.h"

namespace GameLib {

namespace {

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

// Each value of a channel of `top` levels as a fraction, v / top: looked
// up, as a division per channel is most of a mixed pixel's time.
template <int top>
const float* Fractions() {
  static const auto table = [] {
    std::array<float, top + 1> t{};
    for (int v = 0; v <= top; ++v) t[static_cast<std::size_t>(v)] = static_cast<float>(v) / static_cast<float>(top);
    return t;
  }();
  return table.data();
}

// A pixel of the target's format as channels 0-1.
[[gnu::always_inline]] inline Rgb Channels(std::uint32_t pixel, bool is32) {
  if (is32) {
    const float* f = Fractions<255>();
    return {f[Xrgb8888Red(pixel)], f[Xrgb8888Green(pixel)], f[Xrgb8888Blue(pixel)]};
  }
  const float* f5 = Fractions<31>();
  return {f5[Rgb565Red(pixel)], Fractions<63>()[Rgb565Green(pixel)], f5[Rgb565Blue(pixel)]};
}

[[gnu::always_inline]] inline std::uint32_t Byte(float v) {
  return static_cast<std::uint32_t>(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f);
}

// One factor of the blend equation for one channel: s the shaded source
// channel, a its alpha, d the target's channel. The target has no alpha of
// its own and reads as full.
[[gnu::always_inline]] inline float Factor(standin::UINT blend, float s, float a, float d) {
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

[[gnu::always_inline]] inline float Mix(const standin::D3D11_RENDER_TARGET_BLEND_DESC& b, float s, float a, float d) {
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
[[gnu::always_inline]] inline float Shade(int kind, float v, float a) {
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

namespace {

[[gnu::always_inline]] inline SoftTexel ReadTexel(const MEMIMG& image, int x, int y) {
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

}  // namespace

SoftTexel SoftBlend_ReadTexel(const MEMIMG& image, int x, int y) { return ReadTexel(image, x, y); }

// Mode -1 draws through the devices' own blend-description slot, which no
// public call fills: it holds the first row's description (blending off),
// and the table draws it as that row.
bool SoftBlend_KernelsDrawMode(std::int32_t mode) {
  return (mode >= 0 && mode < 5) || mode == 8 || mode == 10 || mode == 11 || mode < -1 || mode > 32;
}

bool SoftBlend_AlphaPasses(std::int32_t comparison, std::uint32_t alpha, std::uint32_t ref) {
  switch (comparison) {
    case 1: return false;
    case 2: return alpha < ref;
    case 3: return alpha == ref;
    case 4: return alpha <= ref;
    case 5: return alpha > ref;
    case 6: return alpha != ref;
    case 7: return alpha >= ref;
    default: return true;
  }
}

bool SoftBlend_DrawsThroughTable(std::int32_t mode, bool borderFade) {
  return mode >= -1 && mode <= 32 && (borderFade || !SoftBlend_KernelsDrawMode(mode));
}

bool SoftBlend_ModeSeesTexelsApartFromTint(std::int32_t mode) {
  if (mode < -1 || mode >= kD3D11BlendRows) return false;
  const D3D11BlendRow& row = kD3D11BlendTable[Graphics_D3D11_BlendRowOfMode(mode)];
  if (row.shaderKind == 2 || row.shaderKind == 5) return true;
  // The kernels weigh each texel by its alpha, a clear one to nothing, as
  // the devices do in those modes. The devices drop a clear texel only in
  // a row that blends and discards (not in 6, 7 or -1, which blend
  // nothing).
  return !SoftBlend_KernelsDrawMode(mode) && !(row.target.BlendEnable != 0 && row.discardTransparent != 0);
}

void SoftBlend_DrawThroughTable(MEMIMG* target, const MEMIMG* image, const MEMIMG* levels, int trans,
                                std::uint32_t colour, const SoftBlendDraw& draw) {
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
  // Blend mode 0 blends by alpha through a border fade.
  const D3D11BlendRow& row = kD3D11BlendTable[step ? 0 : border && mode == 0 ? 1 : Graphics_D3D11_BlendRowOfMode(mode)];
  // Mode 32 blends by the user's own description, as the devices take it.
  standin::D3D11_RENDER_TARGET_BLEND_DESC blend = row.target;
  if (mode == 32 && !step) {
    const std::int32_t* u = GraphicsDrawState.userBlend;
    standin::D3D11_BLEND_DESC user{};
    if (!D3D11UserBlendDesc(u[0], u[1], u[2], u[3], u[4], u[5], u[6], &user)) return;
    blend = user.RenderTarget[0];
  }
  const bool is32 = target->shared->format == MEMIMG_FORMAT_XRGB8888;
  // Whether the draw takes the image's alpha or key: only with transparency.
  const bool imageAlpha = image != nullptr && trans != 0 &&
                          (image->shared->hasAlpha != 0 || image->shared->useTransparentColor != 0);
  const bool explicitTest = GraphicsDrawState.alphaTestMode != -1;

  // Which texel each target pixel shows: the kernels copy images of texel
  // numbers into blank ones of the target's size, 32-bit whatever the
  // target's format: 1 + the texel's row times 4096 + its column in one
  // when the image is at most 4095 texels wide and high, else 1 + its
  // column and 1 + its row in two.
  // A shape marks the pixels it covers with 1.
  MEMIMG numbers{}, numberSource{}, rows{}, rowSource{};
  auto release = [&] {
    MemImg_Release(&numbers);
    MemImg_Release(&numberSource);
    MemImg_Release(&rows);
    MemImg_Release(&rowSource);
  };
  const std::int32_t w = image != nullptr ? image->width : 0;
  const bool split = image != nullptr && (w > 4095 || image->height > 4095);
  auto blank = [&](MEMIMG& m, int width, int height) {
    if (MemImg_CreatePlain(&m, width, height, MEMIMG_FORMAT_XRGB8888) < 0) return false;
    MemImg_FillRaw(&m, nullptr, 0);
    return true;
  };
  if (!blank(numbers, target->width, target->height) || (split && !blank(rows, target->width, target->height))) {
    return release();
  }
  MemImg_SetBlendMode(0, 255);
  MemImg_SetDrawBright(MEMIMG_NO_TINT);
  if (image != nullptr) {
    if (!blank(numberSource, w, image->height) || (split && !blank(rowSource, w, image->height))) {
      MemImg_SetBlendMode(mode, param);
      MemImg_SetDrawBright(tint);
      return release();
    }
    for (int y = 0; y < image->height; ++y) {
      for (int x = 0; x < w; ++x) {
        MemImg_Store32(MemImg_PixelAddress(&numberSource, x, y),
                       split ? static_cast<std::uint32_t>(x) + 1 : (static_cast<std::uint32_t>(y) << 12 | x) + 1);
        if (split) MemImg_Store32(MemImg_PixelAddress(&rowSource, x, y), static_cast<std::uint32_t>(y) + 1);
      }
    }
    draw(&numbers, &numberSource, 0, 0);
    if (split) draw(&rows, &rowSource, 0, 0);
  } else {
    draw(&numbers, nullptr, 0, 1);
  }
  MemImg_SetBlendMode(mode, param);
  MemImg_SetDrawBright(tint);

  // The vertex colour: the tint for a graph, the shape's own colour for a
  // shape, with the blend parameter as its alpha.
  const Rgb vertex = image != nullptr ? Rgb{static_cast<float>(MemImg_TintRed(tint)) / 255.0f,
                                            static_cast<float>(MemImg_TintGreen(tint)) / 255.0f,
                                            static_cast<float>(MemImg_TintBlue(tint)) / 255.0f}
                                      : Channels(colour, is32);
  // The parameter rides in the vertex alpha but in modes 0 and 4.
  const float vertexAlpha = mode != 0 && mode != 4 ? static_cast<float>(std::clamp(param, 0, 255)) / 255.0f : 1.0f;
  const bool inverts = row.shaderKind == 2 || row.shaderKind == 5;
  const int kindAfterTint = inverts ? (row.shaderKind == 5 ? 4 : 0) : row.shaderKind;
  // A step weighs by the level itself, a soft fade by the level's weight.
  float fade[256];
  for (int level = 0; level < 256; ++level)
    fade[level] =
        static_cast<float>(step ? static_cast<std::uint32_t>(level) : state.blendGraphFactors[level]) / 255.0f;
  // No kernel draws outside the draw area.
  const MemImgRect& area = state.drawArea;
  const int left = std::max<int>(area.left, 0), right = std::min<int>(area.right, target->width);
  const int top = std::max<int>(area.top, 0), bottom = std::min<int>(area.bottom, target->height);
  // Each covered pixel mixed by `mixChannel(s, a, d)` after `shade(s, a)`,
  // written once for the row's own equation and once for the alpha blend of
  // a graph without a shading kind (every mode through a border fade), whose
  // equation is inlined.
  const auto mixCovered = [&](const auto& shade, const auto& mixChannel) {
    for (int y = top; y < bottom; ++y) {
      const std::uint8_t* numberRow = MemImg_PixelAddress(&numbers, 0, y);
      for (int x = left; x < right; ++x) {
        const std::uint32_t number = MemImg_Load32(numberRow + 4 * static_cast<std::ptrdiff_t>(x)) & 0xFFFFFFu;
        if (number == 0) continue;
        SoftTexel t{255, 255, 255, 255};
        float a = 1.0f;
        if (image != nullptr) {
          const int sx = static_cast<int>(split ? number - 1 : (number - 1) & 0xFFFu);
          const int sy = static_cast<int>(split ? (MemImg_Load32(MemImg_PixelAddress(&rows, x, y)) & 0xFFFFFFu) - 1
                                                : (number - 1) >> 12);
          t = ReadTexel(*image, sx, sy);
          // Drawn without transparency, a keyed texel is a colour like any
          // other.
          a = trans == 0 ? 1.0f : Fractions<255>()[t.a];
          if (border) {
            // The blend graph's last row and column stand in beyond its
            // edges.
            const std::uint32_t level =
                levels->pixels[static_cast<std::ptrdiff_t>(std::min(sy, levels->height - 1)) * levels->shared->pitch +
                               std::min(sx, levels->width - 1)];
            a *= fade[level];
          }
        }
        a *= vertexAlpha;
        // The alpha tests of the devices. A step keeps what reaches its
        // border, whatever test was set (the step is that test); a soft fade
        // keeps what passes the test set, on the faded alpha. Without a fade,
        // a fully transparent texel (a keyed one drawn with transparency
        // too) is dropped in the rows that drop it, and drawn at alpha 0 in
        // the others (the test set is made around this draw).
        const auto byte = [a] { return static_cast<std::uint32_t>(a * 255.0f + 0.5f); };
        if (step) {
          // An image whose alpha is in use needs at least 1 to pass a border
          // of 0.
          const std::int32_t ref = borderParam == 0 && imageAlpha ? 1 : borderParam;
          if (!SoftBlend_AlphaPasses(7, byte(), static_cast<std::uint32_t>(ref))) continue;
        } else if (border) {
          if (explicitTest && !SoftBlend_AlphaPasses(GraphicsDrawState.alphaTestMode, byte(),
                                                     static_cast<std::uint32_t>(GraphicsDrawState.alphaTestRef))) {
            continue;
          }
        } else if (image != nullptr && blend.BlendEnable != 0 && row.discardTransparent != 0 && a <= 0.0f) {
          continue;
        }
        // The texel's colour in the target's format.
        Rgb s = image != nullptr ? Channels(is32 ? Xrgb8888Pack(t.r, t.g, t.b) : Rgb565FromRgb888(t.r, t.g, t.b), is32)
                                 : Rgb{1.0f, 1.0f, 1.0f};
        if (inverts && image != nullptr) s = {1.0f - s.r, 1.0f - s.g, 1.0f - s.b};
        s = {s.r * vertex.r, s.g * vertex.g, s.b * vertex.b};
        s = {shade(s.r, a), shade(s.g, a), shade(s.b, a)};
        const std::uint32_t old = LoadPixel(*target, x, y);
        const Rgb d = Channels(old, is32);
        const std::uint32_t r = Byte(mixChannel(s.r, a, d.r));
        const std::uint32_t g = Byte(mixChannel(s.g, a, d.g));
        const std::uint32_t b = Byte(mixChannel(s.b, a, d.b));
        StorePixel(*target, x, y, is32 ? (old & 0xFF000000u) | Xrgb8888Pack(r, g, b) : Rgb565FromRgb888(r, g, b));
      }
    }
  };
  const int kind = image != nullptr ? kindAfterTint : row.shaderKind;
  if (kind == 0 && blend.BlendEnable != 0 && blend.SrcBlend == standin::D3D11_BLEND_SRC_ALPHA &&
      blend.DestBlend == standin::D3D11_BLEND_INV_SRC_ALPHA && blend.BlendOp == standin::D3D11_BLEND_OP_ADD) {
    mixCovered([](float v, float) { return v; }, [](float v, float a, float d) { return v * a + d * (1.0f - a); });
  } else {
    mixCovered([kind](float v, float a) { return Shade(kind, v, a); },
               [&blend](float v, float a, float d) { return Mix(blend, v, a, d); });
  }
  release();
}

}  // namespace GameLib
