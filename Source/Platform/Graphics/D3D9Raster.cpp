#include "Graphics/D3D9Raster.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <optional>
#include <vector>

#include "Graphics/BlockTexel.h"
#include "Graphics/D3D9Formats.h"
#include "Graphics/RecordBandCut.h"
#include "Graphics/RecordLineCover.h"
#include "Graphics/RecordStencil.h"

namespace standin::d3d9raster {

namespace {

float Saturate(float v) { return v < 0 ? 0 : (v > 1 ? 1 : v); }

Colour Saturate(const Colour& c) { return {Saturate(c.r), Saturate(c.g), Saturate(c.b), Saturate(c.a)}; }

// The value of one stage argument: its source (`sources` holds the colours
// by selector, zero for the selectors without one), then the modifiers.
Colour Argument(DWORD arg, const Colour* const* sources) {
  Colour value = *sources[arg & D3DTA_SELECTMASK];
  if ((arg & D3DTA_ALPHAREPLICATE) != 0) value.r = value.g = value.b = value.a;
  if ((arg & D3DTA_COMPLEMENT) != 0) value = {1 - value.r, 1 - value.g, 1 - value.b, 1 - value.a};
  return value;
}

// Calls `use` with the channel function of texture operation `op` (taking
// the two arguments and the alpha the BLEND...ALPHA operations weigh
// with), so that a caller working on several channels chooses the
// operation once.
template <class Use>
decltype(auto) WithOperation(DWORD op, Use&& use) {
  switch (op) {
    case D3DTOP_SELECTARG1: return use([](float a1, float, float) { return a1; });
    case D3DTOP_SELECTARG2: return use([](float, float a2, float) { return a2; });
    case D3DTOP_MODULATE: return use([](float a1, float a2, float) { return a1 * a2; });
    case D3DTOP_MODULATE2X: return use([](float a1, float a2, float) { return Saturate(a1 * a2 * 2); });
    case D3DTOP_MODULATE4X: return use([](float a1, float a2, float) { return Saturate(a1 * a2 * 4); });
    case D3DTOP_ADD: return use([](float a1, float a2, float) { return Saturate(a1 + a2); });
    case D3DTOP_ADDSIGNED: return use([](float a1, float a2, float) { return Saturate(a1 + a2 - 0.5f); });
    case D3DTOP_SUBTRACT: return use([](float a1, float a2, float) { return Saturate(a1 - a2); });
    case D3DTOP_BLENDDIFFUSEALPHA:
    case D3DTOP_BLENDTEXTUREALPHA:
    case D3DTOP_BLENDFACTORALPHA:
    case D3DTOP_BLENDCURRENTALPHA:
      return use([](float a1, float a2, float weight) { return Saturate(a1 * weight + a2 * (1 - weight)); });
    default: return use([](float, float, float) { return 0.0f; });
  }
}

float BlendAlphaFor(DWORD op, const Stage& stage, const Colour& current, const Colour& diffuse, const Colour& factor) {
  switch (op) {
    case D3DTOP_BLENDDIFFUSEALPHA: return diffuse.a;
    case D3DTOP_BLENDTEXTUREALPHA: return stage.texture.a;
    case D3DTOP_BLENDFACTORALPHA: return factor.a;
    case D3DTOP_BLENDCURRENTALPHA: return current.a;
    default: return 0;
  }
}

// The stages as EvaluateStages runs them; each stage chooses its colour
// operation once for the three channels.
Colour Evaluate(const Stage* stages, int count, const Colour& diffuse, const Colour& specular, const Colour& factor) {
  Colour current = diffuse;
  Colour temp{};
  const Colour zero{};
  static_assert(D3DTA_DIFFUSE == 0 && D3DTA_CURRENT == 1 && D3DTA_TEXTURE == 2 && D3DTA_TFACTOR == 3 &&
                D3DTA_SPECULAR == 4 && D3DTA_TEMP == 5 && D3DTA_SELECTMASK == 15);
  const Colour* sources[16] = {&diffuse, &current, nullptr, &factor, &specular, &temp, &zero, &zero,
                               &zero,    &zero,    &zero,   &zero,   &zero,     &zero, &zero, &zero};
  for (int i = 0; i < count && i < 8; ++i) {
    const Stage& stage = stages[i];
    if (stage.colorOp == D3DTOP_DISABLE) break;
    sources[D3DTA_TEXTURE] = &stage.texture;
    const Colour c1 = Argument(stage.colorArg1, sources);
    const Colour c2 = Argument(stage.colorArg2, sources);
    const float colourWeight = BlendAlphaFor(stage.colorOp, stage, current, diffuse, factor);
    Colour result = WithOperation(stage.colorOp, [&](auto operate) {
      return Colour{operate(c1.r, c2.r, colourWeight), operate(c1.g, c2.g, colourWeight),
                    operate(c1.b, c2.b, colourWeight), 0.0f};
    });
    if (stage.alphaOp == D3DTOP_DISABLE) {
      result.a = current.a;
    } else {
      const float a1 = Argument(stage.alphaArg1, sources).a;
      const float a2 = Argument(stage.alphaArg2, sources).a;
      const float alphaWeight = BlendAlphaFor(stage.alphaOp, stage, current, diffuse, factor);
      result.a = WithOperation(stage.alphaOp, [&](auto operate) { return operate(a1, a2, alphaWeight); });
    }
    result = Saturate(result);
    if ((stage.resultArg & D3DTA_SELECTMASK) == D3DTA_TEMP)
      temp = result;
    else
      current = result;
  }
  return current;
}

int AddressOutside(int i, int size, DWORD mode, bool& border) {
  switch (mode) {
    case D3DTADDRESS_WRAP: return ((i % size) + size) % size;
    case D3DTADDRESS_MIRROR: {
      const int period = size * 2;
      int m = ((i % period) + period) % period;
      return m < size ? m : period - 1 - m;
    }
    case D3DTADDRESS_BORDER:
      if (i < 0 || i >= size) border = true;
      return std::clamp(i, 0, size - 1);
    default: return std::clamp(i, 0, size - 1);
  }
}

// The texel at (x, y) within the image, of a format other than the two
// below.
[[gnu::noinline]] Colour OtherTexel(const Image& image, int x, int y) {
  if (const UINT block = d3d9formats::BlockBytes(image.format); block != 0) {
    // The texel is decoded out of its 4 x 4 block; rows are rows of blocks.
    const blocktexel::Kind kind = image.format == D3DFMT_DXT1   ? blocktexel::Kind::kBc1
                                  : image.format == D3DFMT_DXT3 ? blocktexel::Kind::kBc2
                                                                : blocktexel::Kind::kBc3;
    return FromArgb(blocktexel::Decode(kind, image.bits + (y / 4) * image.pitch + (x / 4) * static_cast<int>(block), x, y));
  }
  const UINT bpp = d3d9formats::BytesPerPixel(image.format);
  const std::uint8_t* pixel = image.bits + y * image.pitch + x * static_cast<int>(bpp);
  if (d3d9formats::IsFloatColour(image.format)) {
    float rgba[4];
    d3d9formats::ReadFloat(image.format, pixel, rgba);
    return Colour{rgba[0], rgba[1], rgba[2], rgba[3]};
  }
  return FromArgb(d3d9formats::Read(image.format, pixel));
}

// The texel at (x, y) within the image. The common 32-bit formats are read
// here with the format known, so that a texel of theirs is a load and a
// table lookup.
[[gnu::always_inline]] inline Colour TexelAt(const Image& image, int x, int y) {
  switch (image.format) {
    case D3DFMT_A8R8G8B8: return FromArgb(d3d9formats::Read(D3DFMT_A8R8G8B8, image.bits + y * image.pitch + x * 4));
    case D3DFMT_X8R8G8B8: return FromArgb(d3d9formats::Read(D3DFMT_X8R8G8B8, image.bits + y * image.pitch + x * 4));
    default: return OtherTexel(image, x, y);
  }
}

// A texel within the image is itself under every mode.
[[gnu::always_inline]] inline int Address(int i, int size, DWORD mode, bool& border) {
  if (static_cast<unsigned>(i) < static_cast<unsigned>(size)) return i;
  return AddressOutside(i, size, mode, border);
}

// One axis of a sample: a texel number under the address mode, and
// whether it fell on the border.
struct Addressed {
  int at;
  bool border;
};

[[gnu::always_inline]] inline Addressed AddressAxis(int i, int size, DWORD mode) {
  Addressed a{0, false};
  a.at = Address(i, size, mode, a.border);
  return a;
}

[[gnu::always_inline]] inline Colour Texel(const Image& image, const DWORD* s, Addressed x, Addressed y) {
  if (x.border || y.border) return FromArgb(s[D3DSAMP_BORDERCOLOR]);
  return TexelAt(image, x.at, y.at);
}

Colour Lerp(const Colour& a, const Colour& b, float t) {
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t};
}

float BlendFactor(DWORD factor, float channelSrc, float channelDst, const Colour& src, const Colour& dst,
                  bool alphaChannel) {
  switch (factor) {
    case D3DBLEND_ZERO: return 0;
    case D3DBLEND_ONE: return 1;
    case D3DBLEND_SRCCOLOR: return channelSrc;
    case D3DBLEND_INVSRCCOLOR: return 1 - channelSrc;
    case D3DBLEND_SRCALPHA: return src.a;
    case D3DBLEND_INVSRCALPHA: return 1 - src.a;
    case D3DBLEND_DESTALPHA: return dst.a;
    case D3DBLEND_INVDESTALPHA: return 1 - dst.a;
    case D3DBLEND_DESTCOLOR: return channelDst;
    case D3DBLEND_INVDESTCOLOR: return 1 - channelDst;
    case D3DBLEND_SRCALPHASAT: return alphaChannel ? 1 : std::min(src.a, 1 - dst.a);
    default: return 1;
  }
}

float BlendChannel(DWORD op, float s, float d, float fs, float fd) {
  switch (op) {
    case D3DBLENDOP_SUBTRACT: return Saturate(s * fs - d * fd);
    case D3DBLENDOP_REVSUBTRACT: return Saturate(d * fd - s * fs);
    case D3DBLENDOP_MIN: return std::min(s, d);
    case D3DBLENDOP_MAX: return std::max(s, d);
    default: return Saturate(s * fs + d * fd);
  }
}

bool Compare(DWORD func, std::uint32_t value, std::uint32_t reference) {
  switch (func) {
    case D3DCMP_NEVER: return false;
    case D3DCMP_LESS: return value < reference;
    case D3DCMP_EQUAL: return value == reference;
    case D3DCMP_LESSEQUAL: return value <= reference;
    case D3DCMP_GREATER: return value > reference;
    case D3DCMP_NOTEQUAL: return value != reference;
    case D3DCMP_GREATEREQUAL: return value >= reference;
    default: return true;
  }
}

float BitsToFloat(DWORD bits) {
  float f;
  std::memcpy(&f, &bits, 4);
  return f;
}

bool CompareDepth(DWORD func, float value, float reference) {
  switch (func) {
    case D3DCMP_NEVER: return false;
    case D3DCMP_LESS: return value < reference;
    case D3DCMP_EQUAL: return value == reference;
    case D3DCMP_LESSEQUAL: return value <= reference;
    case D3DCMP_GREATER: return value > reference;
    case D3DCMP_NOTEQUAL: return value != reference;
    case D3DCMP_GREATEREQUAL: return value >= reference;
    default: return true;
  }
}

Colour SampleWith(const Image& image, const DWORD* s, float u, float v, DWORD filter) {
  if (image.bits == nullptr || image.width <= 0 || image.height <= 0 ||
      (!d3d9formats::IsColour(image.format) && !d3d9formats::IsFloatColour(image.format) &&
       d3d9formats::BlockBytes(image.format) == 0))
    return Colour{0, 0, 0, 1};
  // Coordinates that are not numbers read as 0; far ones are brought near
  // enough to turn into whole texel numbers (any address mode repeats or
  // clamps long before).
  auto tame = [](float t) { return std::isfinite(t) ? std::clamp(t, -65536.0f, 65536.0f) : 0.0f; };
  const float fx = tame(u) * static_cast<float>(image.width);
  const float fy = tame(v) * static_cast<float>(image.height);
  const DWORD modeU = s[D3DSAMP_ADDRESSU], modeV = s[D3DSAMP_ADDRESSV];
  if (filter == D3DTEXF_LINEAR || filter == D3DTEXF_ANISOTROPIC) {
    const float x = fx - 0.5f, y = fy - 0.5f;
    const int x0 = FloorToInt(x), y0 = FloorToInt(y);
    const float tx = x - static_cast<float>(x0), ty = y - static_cast<float>(y0);
    // The two columns and two rows are addressed once for the four texels.
    const Addressed left = AddressAxis(x0, image.width, modeU), right = AddressAxis(x0 + 1, image.width, modeU);
    const Addressed upper = AddressAxis(y0, image.height, modeV), lower = AddressAxis(y0 + 1, image.height, modeV);
    const Colour top = Lerp(Texel(image, s, left, upper), Texel(image, s, right, upper), tx);
    const Colour bottom = Lerp(Texel(image, s, left, lower), Texel(image, s, right, lower), tx);
    return Lerp(top, bottom, ty);
  }
  return Texel(image, s, AddressAxis(FloorToInt(fx), image.width, modeU),
               AddressAxis(FloorToInt(fy), image.height, modeV));
}

// The stencil test (D24S8 buffers: the low byte), then the depth test; the
// stencil byte changes by the outcome's operation under the write mask.
// Counter-clockwise triangles take the CCW operations in two-sided mode.
bool DepthStencilTest(const Pipeline& p, int x, int y, float z, bool clockwise) {
  const DWORD* rs = p.renderStates;
  if (p.depth == nullptr || x >= p.depth->width || y >= p.depth->height) return true;
  const UINT size = d3d9formats::BytesPerPixel(p.depth->format);
  std::uint8_t* cell = p.depth->bits + y * p.depth->pitch + x * static_cast<int>(size);
  const bool stencil = rs[D3DRS_STENCILENABLE] != 0 && p.depth->format == D3DFMT_D24S8;
  const bool ccw = stencil && !clockwise && rs[state::kTwoSidedStencil] != 0;
  const std::uint8_t reference = static_cast<std::uint8_t>(rs[state::kStencilRef]);
  const std::uint8_t readMask = static_cast<std::uint8_t>(rs[state::kStencilMask]);
  const std::uint8_t writeMask = static_cast<std::uint8_t>(rs[state::kStencilWriteMask]);
  auto update = [&](UINT which) {
    if (!stencil) return;
    const std::uint8_t value = recordstencil::Operate(rs[which], cell[0], reference);
    cell[0] = static_cast<std::uint8_t>((cell[0] & ~writeMask) | (value & writeMask));
  };
  if (stencil && !Compare(rs[ccw ? state::kCcwStencilFunc : state::kStencilFunc], reference & readMask,
                          cell[0] & readMask)) {
    update(ccw ? state::kCcwStencilFail : state::kStencilFail);
    return false;
  }
  if (rs[D3DRS_ZENABLE] != 0) {
    // Compared at the buffer's own precision, so a value equal to the one
    // stored passes LESSEQUAL.
    std::uint8_t quantised[4]{};
    std::memcpy(quantised, cell, std::min<UINT>(size, 4));
    d3d9formats::WriteDepth(p.depth->format, quantised, z);
    const float incoming = d3d9formats::ReadDepth(p.depth->format, quantised);
    const float stored = d3d9formats::ReadDepth(p.depth->format, cell);
    if (!CompareDepth(rs[D3DRS_ZFUNC], incoming, stored)) {
      update(ccw ? state::kCcwStencilDepthFail : state::kStencilDepthFail);
      return false;
    }
    if (rs[D3DRS_ZWRITEENABLE] != 0) d3d9formats::WriteDepth(p.depth->format, cell, z);
  }
  update(ccw ? state::kCcwStencilPass : state::kStencilPass);
  return true;
}

// What a primitive's pixels do, worked out from the pipeline's states once
// for the primitive rather than at every pixel.
struct Plan {
  const Pipeline* p = nullptr;
  bool program = false;
  // The texture stages up to the first disabled one, and where each
  // stage's texture colour comes from: sampled only when a texture is
  // bound and the stage reads its colour (otherwise the stage keeps
  // opaque black, which it then does not read).
  Stage stages[8];
  int stageCount = 0;
  struct StageTexture {
    bool sample = false;
    int set = 0;
    const Image* levels = nullptr;
    int levelCount = 1;
    const DWORD* sampler = nullptr;
  };
  StageTexture textures[8];
  Colour factor;
  bool specular = false;
  bool fog = false;
  DWORD fogTable = D3DFOG_NONE;
  float fogStart = 0, fogEnd = 0, fogDensity = 0;
  Colour fogColour;
  bool alphaTest = false;
  DWORD alphaFunc = D3DCMP_ALWAYS;
  std::uint32_t alphaRef = 0;
  bool depthStencil = false;
  int bpp = 0;
  bool blend = false;
  DWORD srcBlend = 0, destBlend = 0, blendOp = 0, srcBlendAlpha = 0, destBlendAlpha = 0, blendOpAlpha = 0;
  // Colour and alpha both blend source alpha, one minus source alpha, add.
  bool overSource = false;
  // Channels the write mask keeps (0xAARRGGBB), when it keeps any.
  bool keepSome = false;
  std::uint32_t keep = 0;
  // The interpolated inputs the pixels read: the vertex fog and the
  // coordinate sets (a bit each).
  bool readsFog = true;
  unsigned sets = 0xFF;
};

bool ReadsTexture(const Stage& stage) {
  auto texture = [](DWORD arg) { return (arg & D3DTA_SELECTMASK) == D3DTA_TEXTURE; };
  if (texture(stage.colorArg1) || texture(stage.colorArg2) || stage.colorOp == D3DTOP_BLENDTEXTUREALPHA) return true;
  return stage.alphaOp != D3DTOP_DISABLE && (texture(stage.alphaArg1) || texture(stage.alphaArg2) ||
                                             stage.alphaOp == D3DTOP_BLENDTEXTUREALPHA);
}

Plan MakePlan(const Image& target, const Pipeline& p) {
  const DWORD* rs = p.renderStates;
  Plan plan;
  plan.p = &p;
  plan.program = p.program.run != nullptr;
  if (!plan.program) {
    plan.sets = 0;
    for (int& count = plan.stageCount; count < 8; ++count) {
      const DWORD* ss = p.stageStates[count];
      Stage& stage = plan.stages[count];
      stage.colorOp = ss[D3DTSS_COLOROP];
      if (stage.colorOp == D3DTOP_DISABLE) break;
      stage.colorArg1 = ss[D3DTSS_COLORARG1];
      stage.colorArg2 = ss[D3DTSS_COLORARG2];
      stage.alphaOp = ss[D3DTSS_ALPHAOP];
      stage.alphaArg1 = ss[D3DTSS_ALPHAARG1];
      stage.alphaArg2 = ss[D3DTSS_ALPHAARG2];
      stage.resultArg = ss[D3DTSS_RESULTARG];
      if (p.textures[count] != nullptr && ReadsTexture(stage)) {
        Plan::StageTexture& texture = plan.textures[count];
        const DWORD set = ss[D3DTSS_TEXCOORDINDEX] & 0xFFFF;
        texture.sample = true;
        texture.set = set < 8 ? static_cast<int>(set) : 0;
        texture.levels = p.textures[count];
        texture.levelCount = std::max(1, p.levels[count]);
        texture.sampler = p.samplerStates[count];
        plan.sets |= 1u << texture.set;
      }
    }
    plan.factor = FromArgb(rs[D3DRS_TEXTUREFACTOR]);
    plan.specular = rs[D3DRS_SPECULARENABLE] != 0;
    plan.fog = rs[D3DRS_FOGENABLE] != 0;
    plan.fogTable = rs[D3DRS_FOGTABLEMODE];
    plan.fogStart = BitsToFloat(rs[D3DRS_FOGSTART]);
    plan.fogEnd = BitsToFloat(rs[D3DRS_FOGEND]);
    plan.fogDensity = BitsToFloat(rs[D3DRS_FOGDENSITY]);
    plan.fogColour = FromArgb(rs[D3DRS_FOGCOLOR]);
    plan.readsFog = plan.fog && plan.fogTable == D3DFOG_NONE;
  }
  plan.alphaTest = rs[D3DRS_ALPHATESTENABLE] != 0;
  plan.alphaFunc = rs[D3DRS_ALPHAFUNC];
  plan.alphaRef = rs[D3DRS_ALPHAREF] & 0xFF;
  // Without depth or stencil at work the test passes and changes nothing.
  plan.depthStencil = p.depth != nullptr && (rs[D3DRS_ZENABLE] != 0 || (rs[D3DRS_STENCILENABLE] != 0 &&
                                                                         p.depth->format == D3DFMT_D24S8));
  plan.bpp = static_cast<int>(d3d9formats::BytesPerPixel(target.format));
  plan.blend = rs[D3DRS_ALPHABLENDENABLE] != 0;
  plan.srcBlend = rs[D3DRS_SRCBLEND];
  plan.destBlend = rs[D3DRS_DESTBLEND];
  plan.blendOp = rs[D3DRS_BLENDOP];
  const bool separate = rs[D3DRS_SEPARATEALPHABLENDENABLE] != 0;
  plan.srcBlendAlpha = separate ? rs[D3DRS_SRCBLENDALPHA] : plan.srcBlend;
  plan.destBlendAlpha = separate ? rs[D3DRS_DESTBLENDALPHA] : plan.destBlend;
  plan.blendOpAlpha = separate ? rs[D3DRS_BLENDOPALPHA] : plan.blendOp;
  plan.overSource = plan.srcBlend == D3DBLEND_SRCALPHA && plan.destBlend == D3DBLEND_INVSRCALPHA &&
                    plan.blendOp == D3DBLENDOP_ADD && plan.srcBlendAlpha == D3DBLEND_SRCALPHA &&
                    plan.destBlendAlpha == D3DBLEND_INVSRCALPHA && plan.blendOpAlpha == D3DBLENDOP_ADD;
  const DWORD mask = rs[D3DRS_COLORWRITEENABLE];
  if ((mask & 0xF) != 0xF) {
    plan.keepSome = true;
    if ((mask & 1) == 0) plan.keep |= 0x00FF0000u;
    if ((mask & 2) == 0) plan.keep |= 0x0000FF00u;
    if ((mask & 4) == 0) plan.keep |= 0x000000FFu;
    if ((mask & 8) == 0) plan.keep |= 0xFF000000u;
  }
  return plan;
}

// The texture stages, the specular sum and fog.
Colour FixedFunction(Plan& plan, const PixelInput& in, const PixelInput* right, const PixelInput* down) {
  for (int i = 0; i < plan.stageCount; ++i) {
    const Plan::StageTexture& texture = plan.textures[i];
    if (!texture.sample) continue;
    const int k = texture.set;
    const float* uv = in.tex[k];
    float gradient[4];
    const bool known = right != nullptr && down != nullptr;
    if (known) {
      gradient[0] = right->tex[k][0] - uv[0];
      gradient[1] = right->tex[k][1] - uv[1];
      gradient[2] = down->tex[k][0] - uv[0];
      gradient[3] = down->tex[k][1] - uv[1];
    }
    plan.stages[i].texture =
        SampleLevels(texture.levels, texture.levelCount, texture.sampler, uv[0], uv[1], known ? gradient : nullptr);
  }
  Colour colour = Evaluate(plan.stages, plan.stageCount, in.diffuse, in.specular, plan.factor);
  if (plan.specular) {
    colour.r = Saturate(colour.r + in.specular.r);
    colour.g = Saturate(colour.g + in.specular.g);
    colour.b = Saturate(colour.b + in.specular.b);
  }
  if (plan.fog) {
    float f = in.fog;
    if (plan.fogTable != D3DFOG_NONE)
      f = FogFactor(plan.fogTable, plan.p->fogUsesW ? in.w : in.z, plan.fogStart, plan.fogEnd, plan.fogDensity);
    const Colour& fogColour = plan.fogColour;
    colour.r = f * colour.r + (1 - f) * fogColour.r;
    colour.g = f * colour.g + (1 - f) * fogColour.g;
    colour.b = f * colour.b + (1 - f) * fogColour.b;
  }
  return colour;
}

// Blends a pixel's colour into the target under the write mask. The
// target's pixel is read only when blending or the mask needs it.
void WritePixel(Image& target, const Plan& plan, int x, int y, Colour colour) {
  std::uint8_t* pixel = target.bits + y * target.pitch + x * plan.bpp;
  Colour dst;
  if (plan.blend || plan.keepSome) dst = FromArgb(d3d9formats::Read(target.format, pixel));
  if (plan.blend && plan.overSource) {
    // The usual blend, source over by its alpha, with the operations the
    // general path below takes for it.
    const Colour src = colour;
    const float keep = 1 - src.a;
    colour.r = Saturate(src.r * src.a + dst.r * keep);
    colour.g = Saturate(src.g * src.a + dst.g * keep);
    colour.b = Saturate(src.b * src.a + dst.b * keep);
    colour.a = Saturate(src.a * src.a + dst.a * keep);
  } else if (plan.blend) {
    const Colour src = colour;
    const DWORD sb = plan.srcBlend, db = plan.destBlend, op = plan.blendOp;
    const DWORD sba = plan.srcBlendAlpha, dba = plan.destBlendAlpha, opa = plan.blendOpAlpha;
    colour.r = BlendChannel(op, src.r, dst.r, BlendFactor(sb, src.r, dst.r, src, dst, false),
                            BlendFactor(db, src.r, dst.r, src, dst, false));
    colour.g = BlendChannel(op, src.g, dst.g, BlendFactor(sb, src.g, dst.g, src, dst, false),
                            BlendFactor(db, src.g, dst.g, src, dst, false));
    colour.b = BlendChannel(op, src.b, dst.b, BlendFactor(sb, src.b, dst.b, src, dst, false),
                            BlendFactor(db, src.b, dst.b, src, dst, false));
    colour.a = BlendChannel(opa, src.a, dst.a, BlendFactor(sba, src.a, dst.a, src, dst, true),
                            BlendFactor(dba, src.a, dst.a, src, dst, true));
  }
  std::uint32_t out = ToArgb(colour);
  if (plan.keepSome) out = (out & ~plan.keep) | (ToArgb(dst) & plan.keep);
  d3d9formats::Write(target.format, pixel, out);
}

// Colours one pixel and writes it; false when a test drops it.
bool ShadePixel(Image& target, Plan& plan, int x, int y, const PixelInput& in, const PixelInput* right,
                const PixelInput* down, bool clockwise) {
  Colour colour;
  if (plan.program) {
    const PixelProgram& program = plan.p->program;
    if (!program.run(program.context, x, y, clockwise, in, right, down, &colour)) return false;
  } else {
    colour = FixedFunction(plan, in, right, down);
  }
  if (plan.alphaTest && !Compare(plan.alphaFunc, ToByte(colour.a), plan.alphaRef)) return false;
  if (plan.depthStencil && !DepthStencilTest(*plan.p, x, y, in.z, clockwise)) return false;
  WritePixel(target, plan, x, y, colour);
  return true;
}

bool Flat(const Pipeline& p) { return p.renderStates[D3DRS_SHADEMODE] == D3DSHADE_FLAT; }

// The inputs a triangle interpolates with perspective-correct weights l:
// for each, where it lies in a PixelInput and its values at the three
// corners, summed as l0 v0 + l1 v1 + l2 v2 in double. Inputs that are +0
// at all three corners (most of the eight coordinate sets, usually the
// specular colour) are left out of that sum: each would come to the same
// zero, l0 0 + l1 0 + l2 0 (negative only when every weight is, not a
// number when a weight is not), which is worked out once a pixel and
// stored again only when it changes.
class Interpolation {
 public:
  static constexpr int kMost = 1 + 4 + 4 + 8 * 4;

  void Add(std::size_t offset, float a, float b, float c) {
    if (PositiveZero(a) && PositiveZero(b) && PositiveZero(c)) {
      zeroOffsets_[zeros_++] = offset;
      return;
    }
    offsets_[count_] = offset;
    at_[0][count_] = a;
    at_[1][count_] = b;
    at_[2][count_] = c;
    ++count_;
  }

  // Writes the inputs weighed by l into `in`; `zero` holds the bits of the
  // zero last stored there (none at first).
  void Weigh(const double* l, PixelInput& in, std::optional<std::uint32_t>& zero) const {
    auto* bytes = reinterpret_cast<unsigned char*>(&in);
    for (int j = 0; j < count_; ++j)
      *reinterpret_cast<float*>(bytes + offsets_[j]) =
          static_cast<float>(l[0] * at_[0][j] + l[1] * at_[1][j] + l[2] * at_[2][j]);
    if (zeros_ == 0) return;
    const float value = static_cast<float>(l[0] * 0.0 + l[1] * 0.0 + l[2] * 0.0);
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    if (zero == bits) return;
    zero = bits;
    for (int j = 0; j < zeros_; ++j) *reinterpret_cast<float*>(bytes + zeroOffsets_[j]) = value;
  }

 private:
  static bool PositiveZero(float v) { return v == 0 && !std::signbit(v); }

  int count_ = 0;
  std::size_t offsets_[kMost];
  double at_[3][kMost];
  int zeros_ = 0;
  std::size_t zeroOffsets_[kMost];
};

// Positions beyond this many pixels from the origin (or not numbers) drop
// a point: the snapped arithmetic must stay within 64 bits. A triangle or
// a line that reaches farther is cut to kCutBand first.
constexpr float kGuardBand = 16777216.0f;

// The band a far-reaching triangle is cut to, as a device's guard band
// does: every pixel of any target lies well inside it, so the pieces cover
// the pixels the whole would. Below 2^20 a float holds every sixteenth of
// a pixel, the snapping grid, so a corner made on the band's side is
// stored as exactly as it is snapped.
constexpr double kCutBand = 1048576.0;

bool Usable(const Vertex& v) {
  return std::isfinite(v.x) && std::isfinite(v.y) && std::fabs(v.x) < kGuardBand && std::fabs(v.y) < kGuardBand;
}

std::int64_t Snap(float v) { return static_cast<std::int64_t>(std::llround(static_cast<double>(v) * 16.0)); }
// A position on the 1/16-pixel grid, in pixels: kept a double, so that a
// line's or a point's far end needs no whole number to hold it.
double OnGrid(float v) { return std::round(static_cast<double>(v) * 16.0) / 16.0; }

bool WideCoordinates(const Vertex& v) {
  for (const float* set : v.tex)
    if (set[2] != 0 || set[3] != 0) return true;
  return false;
}

// The point a fraction t of the way from p to q on the screen. Depth runs
// linearly there; rhw too, and the other inputs weighted by it.
Vertex MixOnScreen(const Vertex& p, const Vertex& q, double t) {
  auto lerp = [t](double from, double to) { return from + (to - from) * t; };
  Vertex m;
  m.x = static_cast<float>(lerp(p.x, q.x));
  m.y = static_cast<float>(lerp(p.y, q.y));
  m.z = static_cast<float>(lerp(p.z, q.z));
  const double rhw = lerp(p.rhw, q.rhw);
  m.rhw = static_cast<float>(rhw);
  m.pointSize = p.pointSize;
  auto weighed = [&](float from, float to) {
    if (rhw == 0) return static_cast<float>(lerp(from, to));
    return static_cast<float>(lerp(static_cast<double>(from) * p.rhw, static_cast<double>(to) * q.rhw) / rhw);
  };
  auto colour = [&](const Colour& from, const Colour& to) {
    return Colour{weighed(from.r, to.r), weighed(from.g, to.g), weighed(from.b, to.b), weighed(from.a, to.a)};
  };
  m.diffuse = colour(p.diffuse, q.diffuse);
  m.specular = colour(p.specular, q.specular);
  for (int set = 0; set < 8; ++set)
    for (int k = 0; k < 4; ++k) m.tex[set][k] = weighed(p.tex[set][k], q.tex[set][k]);
  m.fog = weighed(p.fog, q.fog);
  return m;
}

}  // namespace

float FogFactor(DWORD mode, float distance, float start, float end, float density) {
  switch (mode) {
    case D3DFOG_LINEAR: return end == start ? 1.0f : Saturate((end - distance) / (end - start));
    case D3DFOG_EXP: return Saturate(std::exp(-distance * density));
    case D3DFOG_EXP2: return Saturate(std::exp(-(distance * density) * (distance * density)));
    default: return 1.0f;
  }
}

Colour EvaluateStages(const Stage* stages, int count, const Colour& diffuse, const Colour& specular,
                      const Colour& factor) {
  return Evaluate(stages, count, diffuse, specular, factor);
}

Colour Sample(const Image& image, const DWORD* s, float u, float v) {
  return SampleWith(image, s, u, v, s[D3DSAMP_MAGFILTER]);
}

Colour SampleLevels(const Image* levels, int count, const DWORD* s, float u, float v, const float* gradient) {
  if (levels == nullptr || count <= 0) return Colour{0, 0, 0, 1};
  const int first = static_cast<int>(std::min<DWORD>(s[state::kMaxMipLevel], static_cast<DWORD>(count - 1)));
  float lod = -1000.0f;
  if (gradient != nullptr) {
    const float w = static_cast<float>(levels[0].width), h = static_cast<float>(levels[0].height);
    const float rho =
        std::max(std::hypot(gradient[0] * w, gradient[1] * h), std::hypot(gradient[2] * w, gradient[3] * h));
    if (rho > 0) lod = std::log2(rho);
  }
  lod += BitsToFloat(s[state::kMipLodBias]);
  if (!(lod > 0.0f)) return SampleWith(levels[first], s, u, v, s[D3DSAMP_MAGFILTER]);
  const DWORD filter = s[D3DSAMP_MINFILTER];
  const DWORD mip = s[D3DSAMP_MIPFILTER];
  if (mip == D3DTEXF_NONE || count == 1) return SampleWith(levels[first], s, u, v, filter);
  const float level = std::clamp(lod, static_cast<float>(first), static_cast<float>(count - 1));
  if (mip == D3DTEXF_POINT) return SampleWith(levels[static_cast<int>(std::floor(level + 0.5f))], s, u, v, filter);
  const int low = static_cast<int>(std::floor(level));
  const float t = level - static_cast<float>(low);
  const Colour a = SampleWith(levels[low], s, u, v, filter);
  if (t == 0.0f || low + 1 >= count) return a;
  return Lerp(a, SampleWith(levels[low + 1], s, u, v, filter), t);
}

std::uint64_t DrawTriangle(Image& target, const Pipeline& p, const Vertex& a, const Vertex& b0, const Vertex& c0,
                           const Vertex& flat) {
  auto finite = [](const Vertex& v) { return std::isfinite(v.x) && std::isfinite(v.y); };
  if (!finite(a) || !finite(b0) || !finite(c0)) return 0;
  if (!Usable(a) || !Usable(b0) || !Usable(c0)) {
    std::vector<Vertex> polygon = {a, b0, c0};
    CutPolygonToBand(polygon, kCutBand, MixOnScreen);
    // What is left is convex and keeps the winding: drawn as a fan.
    std::uint64_t written = 0;
    for (std::size_t i = 1; i + 1 < polygon.size(); ++i)
      written += DrawTriangle(target, p, polygon[0], polygon[i], polygon[i + 1], flat);
    return written;
  }
  const std::int64_t ax = Snap(a.x), ay = Snap(a.y);
  std::int64_t bx = Snap(b0.x), by = Snap(b0.y), cx = Snap(c0.x), cy = Snap(c0.y);
  std::int64_t area = (bx - ax) * (cy - ay) - (by - ay) * (cx - ax);
  if (area == 0) return 0;
  // Positive area is clockwise on the screen (y grows downwards).
  const DWORD cull = p.renderStates[D3DRS_CULLMODE];
  if ((cull == D3DCULL_CCW && area < 0) || (cull == D3DCULL_CW && area > 0)) return 0;
  const Vertex* b = &b0;
  const Vertex* c = &c0;
  if (area < 0) {
    std::swap(b, c);
    std::swap(bx, cx);
    std::swap(by, cy);
    area = -area;
  }
  const std::int64_t xs[3] = {ax, bx, cx}, ys[3] = {ay, by, cy};
  const Vertex* v[3] = {&a, b, c};
  // Edge i runs from vertex i+1 to i+2 (opposite vertex i); a sample on an
  // edge belongs to the triangle only for top and left edges.
  std::int64_t bias[3];
  for (int i = 0; i < 3; ++i) {
    const int from = (i + 1) % 3, to = (i + 2) % 3;
    const std::int64_t dx = xs[to] - xs[from], dy = ys[to] - ys[from];
    const bool topLeft = dy < 0 || (dy == 0 && dx > 0);
    bias[i] = topLeft ? 0 : -1;
  }
  const std::int64_t minX = std::min({ax, bx, cx}), maxX = std::max({ax, bx, cx});
  const std::int64_t minY = std::min({ay, by, cy}), maxY = std::max({ay, by, cy});
  const int x0 = std::max<int>(p.clip.left, static_cast<int>((minX + 15) >> 4));
  const int x1 = std::min<int>(p.clip.right - 1, static_cast<int>(maxX >> 4));
  const int y0 = std::max<int>(p.clip.top, static_cast<int>((minY + 15) >> 4));
  const int y1 = std::min<int>(p.clip.bottom - 1, static_cast<int>(maxY >> 4));
  if (x0 > x1 || y0 > y1) return 0;
  const bool flatShade = Flat(p);
  const bool clockwise = b == &b0;
  Plan plan = MakePlan(target, p);
  // Only shader programs fill the third and fourth components of the
  // coordinate sets; without them two are interpolated.
  const int components = WideCoordinates(a) || WideCoordinates(*b) || WideCoordinates(*c) ? 4 : 2;
  PixelInput in, right, down;
  Interpolation interpolation;
  auto add = [&](std::size_t offset, auto value) { interpolation.Add(offset, value(a), value(*b), value(*c)); };
  if (plan.readsFog) add(offsetof(PixelInput, fog), [](const Vertex& x) { return x.fog; });
  if (flatShade) {
    for (PixelInput* at : {&in, &right, &down}) {
      at->diffuse = flat.diffuse;
      at->specular = flat.specular;
    }
  } else {
    auto colour = [&](std::size_t offset, Colour Vertex::*member) {
      add(offset + offsetof(Colour, r), [member](const Vertex& x) { return (x.*member).r; });
      add(offset + offsetof(Colour, g), [member](const Vertex& x) { return (x.*member).g; });
      add(offset + offsetof(Colour, b), [member](const Vertex& x) { return (x.*member).b; });
      add(offset + offsetof(Colour, a), [member](const Vertex& x) { return (x.*member).a; });
    };
    colour(offsetof(PixelInput, diffuse), &Vertex::diffuse);
    colour(offsetof(PixelInput, specular), &Vertex::specular);
  }
  for (int t = 0; t < 8; ++t) {
    if ((plan.sets & (1u << t)) == 0) continue;
    for (int k = 0; k < components; ++k)
      add(offsetof(PixelInput, tex) + static_cast<std::size_t>(t * 4 + k) * sizeof(float),
          [t, k](const Vertex& x) { return x.tex[t][k]; });
  }
  // The weights at any pixel, from its edge values (outside the triangle
  // they extrapolate, for the neighbours of edge pixels): depth runs
  // linearly on the screen; the other inputs are interpolated with the
  // perspective-correct weights l.
  struct Weights {
    double l[3];
    float z, w;
  };
  const double area64 = static_cast<double>(area);
  const double depth[3] = {v[0]->z, v[1]->z, v[2]->z};
  const double rhw[3] = {v[0]->rhw, v[1]->rhw, v[2]->rhw};
  auto weigh = [&](const std::int64_t* e, Weights& out) {
    out.z = static_cast<float>((static_cast<double>(e[0]) * depth[0] + static_cast<double>(e[1]) * depth[1] +
                                static_cast<double>(e[2]) * depth[2]) /
                               area64);
    double sum = 0;
    for (int i = 0; i < 3; ++i) {
      out.l[i] = static_cast<double>(e[i]) / area64 * rhw[i];
      sum += out.l[i];
    }
    // sum is the interpolated rhw, its inverse the eye distance. Where it
    // is 0 the weights stay as they are and the distance is 1: dividing
    // by 1 keeps every value.
    const double by = sum != 0 ? sum : 1.0;
    for (double& li : out.l) li /= by;
    out.w = static_cast<float>(1.0 / by);
  };
  auto inputs = [&](const Weights& weights, PixelInput& at, std::optional<std::uint32_t>& zero) {
    at.z = weights.z;
    at.w = weights.w;
    interpolation.Weigh(weights.l, at, zero);
  };
  // The edge values at the first pixel of the first row, and how they
  // change one pixel right and one down: whole numbers, so stepping them
  // gives what working them out at each pixel does.
  std::int64_t rowStart[3], stepX[3], stepY[3];
  for (int i = 0; i < 3; ++i) {
    const int from = (i + 1) % 3, to = (i + 2) % 3;
    const std::int64_t dx = xs[to] - xs[from], dy = ys[to] - ys[from];
    rowStart[i] = dx * (static_cast<std::int64_t>(y0) * 16 - ys[from]) -
                  dy * (static_cast<std::int64_t>(x0) * 16 - xs[from]);
    stepX[i] = -dy * 16;
    stepY[i] = dx * 16;
  }
  auto inside = [&](const std::int64_t* e) { return e[0] + bias[0] >= 0 && e[1] + bias[1] >= 0 && e[2] + bias[2] >= 0; };
  auto right1 = [&](std::int64_t* e) {
    for (int i = 0; i < 3; ++i) e[i] += stepX[i];
  };
  std::optional<std::uint32_t> zeroIn, zeroRight, zeroDown;
  std::uint64_t written = 0;
  constexpr int kBatch = 16;
  Weights batch[kBatch];
  for (int py = y0; py <= y1; ++py) {
    std::int64_t w[3] = {rowStart[0], rowStart[1], rowStart[2]};
    for (int i = 0; i < 3; ++i) rowStart[i] += stepY[i];
    // Each edge holds a run of the row, so the pixels inside are one run
    // too.
    int px = x0;
    for (; px <= x1 && !inside(w); ++px) right1(w);
    while (px <= x1 && inside(w)) {
      // The weights of up to kBatch pixels of the run first, each apart
      // from the others so that their divisions overlap, then their
      // shading.
      int count = 0;
      std::int64_t e[3] = {w[0], w[1], w[2]};
      for (; count < kBatch && px + count <= x1 && inside(e); ++count, right1(e)) weigh(e, batch[count]);
      for (int k = 0; k < count; ++k, ++px, right1(w)) {
        inputs(batch[k], in, zeroIn);
        if (p.neighbours) {
          Weights around;
          const std::int64_t across[3] = {w[0] + stepX[0], w[1] + stepX[1], w[2] + stepX[2]};
          weigh(across, around);
          inputs(around, right, zeroRight);
          const std::int64_t below[3] = {w[0] + stepY[0], w[1] + stepY[1], w[2] + stepY[2]};
          weigh(below, around);
          inputs(around, down, zeroDown);
        }
        if (ShadePixel(target, plan, px, py, in, p.neighbours ? &right : nullptr, p.neighbours ? &down : nullptr,
                       clockwise))
          ++written;
      }
    }
  }
  return written;
}

std::uint64_t DrawLine(Image& target, const Pipeline& p, const Vertex& a, const Vertex& b, const Vertex& flat) {
  if (!Usable(a) || !Usable(b)) {
    // A line reaching past the band is cut to it, as a triangle is: the
    // part that crosses the target is drawn, not dropped with its far end.
    auto finite = [](const Vertex& v) { return std::isfinite(v.x) && std::isfinite(v.y); };
    if (!finite(a) || !finite(b)) return 0;
    double lo = 0, hi = 1;
    for (int side = 0; side < 4; ++side) {
      const double sign = side % 2 == 0 ? 1.0 : -1.0;
      const auto inside = [&](const Vertex& v) { return kCutBand - sign * static_cast<double>(side < 2 ? v.x : v.y); };
      const double da = inside(a), db = inside(b);
      if (da < 0 && db < 0) return 0;
      if (da < 0) lo = std::max(lo, da / (da - db));
      if (db < 0) hi = std::min(hi, da / (da - db));
    }
    if (lo >= hi) return 0;
    return DrawLine(target, p, MixOnScreen(a, b, lo), MixOnScreen(a, b, hi), flat);
  }
  // The ends on the device's grid of 1/16 pixel, as a triangle's corners.
  const double fx = OnGrid(a.x), fy = OnGrid(a.y), tx = OnGrid(b.x), ty = OnGrid(b.y);
  const int rect[4] = {static_cast<int>(p.clip.left), static_cast<int>(p.clip.top), static_cast<int>(p.clip.right),
                       static_cast<int>(p.clip.bottom)};
  const bool flatShade = Flat(p);
  Plan plan = MakePlan(target, p);
  std::uint64_t written = 0;
  record::CoverLine(fx, fy, tx, ty, 0.0, rect, [&](int x, int y, double k) {
    const float tc = static_cast<float>(k);
    PixelInput in;
    in.z = a.z + (b.z - a.z) * tc;
    in.fog = a.fog + (b.fog - a.fog) * tc;
    const float rhw = a.rhw + (b.rhw - a.rhw) * tc;
    in.w = rhw != 0 ? 1 / rhw : 1;
    in.diffuse = flatShade ? flat.diffuse : Lerp(a.diffuse, b.diffuse, tc);
    in.specular = flatShade ? flat.specular : Lerp(a.specular, b.specular, tc);
    for (int s = 0; s < 8; ++s)
      for (int c = 0; c < 4; ++c) in.tex[s][c] = a.tex[s][c] + (b.tex[s][c] - a.tex[s][c]) * tc;
    if (ShadePixel(target, plan, x, y, in, nullptr, nullptr, true)) ++written;
  });
  return written;
}

std::uint64_t DrawPoint(Image& target, const Pipeline& p, const Vertex& a) {
  if (!Usable(a)) return 0;
  PixelInput in;
  in.z = a.z;
  in.fog = a.fog;
  in.w = a.rhw != 0 ? 1 / a.rhw : 1;
  in.diffuse = a.diffuse;
  in.specular = a.specular;
  for (int s = 0; s < 8; ++s)
    for (int k = 0; k < 4; ++k) in.tex[s][k] = a.tex[s][k];
  Plan plan = MakePlan(target, p);
  const DWORD* rs = p.renderStates;
  float size = a.pointSize > 0 ? a.pointSize : BitsToFloat(rs[state::kPointSize]);
  size = std::min(std::max(size, BitsToFloat(rs[state::kPointSizeMin])), BitsToFloat(rs[state::kPointSizeMax]));
  if (!(size > 1.0f)) {
    const double px = record::PointPixel(OnGrid(a.x), 0.0), py = record::PointPixel(OnGrid(a.y), 0.0);
    if (!(px >= p.clip.left && px < p.clip.right && py >= p.clip.top && py < p.clip.bottom)) return 0;
    const int x = static_cast<int>(px), y = static_cast<int>(py);
    return ShadePixel(target, plan, x, y, in, nullptr, nullptr, true) ? 1 : 0;
  }
  const float half = std::min(size, 8192.0f) / 2;
  const int x0 = std::max<int>(p.clip.left, static_cast<int>(std::ceil(a.x - half)));
  const int x1 = std::min<int>(p.clip.right, static_cast<int>(std::ceil(a.x + half)));
  const int y0 = std::max<int>(p.clip.top, static_cast<int>(std::ceil(a.y - half)));
  const int y1 = std::min<int>(p.clip.bottom, static_cast<int>(std::ceil(a.y + half)));
  std::uint64_t written = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x)
      if (ShadePixel(target, plan, x, y, in, nullptr, nullptr, true)) ++written;
  return written;
}

}  // namespace standin::d3d9raster
