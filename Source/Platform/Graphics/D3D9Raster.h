// The drawing half of the Direct3D 9 record device: the fixed-function
// texture stages, texture sampling, the alpha test and blending, and the
// rasterisation of points, lines and triangles with Direct3D 9's pixel
// centres (a pixel's sample point is its whole-number coordinate, so a
// screen-space edge at x = 10 runs through the centre of column 10) and the
// top-left fill rule on positions snapped to 1/16 pixel.
#pragma once

#include <cstdint>

#include "RecordByteChannels.h"
#include "standin/d3d9.h"

namespace standin::d3d9raster {

struct Colour {
  float r = 0, g = 0, b = 0, a = 0;
};

// static_cast<int>(std::floor(v)) for every float within the int range,
// without the library call.
inline int FloorToInt(float v) {
  const int whole = static_cast<int>(v);
  return static_cast<float>(whole) > v ? whole - 1 : whole;
}

// A channel 0..1 (clamped) as a byte, rounded as lroundf rounds (halves
// up), inline: a library call for each channel of each pixel written was
// a tenth of a drawn frame. The scaled channel is a float in 0..255:
// adding one half to it in double is exact from 2^-29 up (the sum needs at
// most 53 bits), so truncating the sum rounds it, and below that the sum
// stays under 1 and gives 0 as rounding does. Not a number gives 0, as
// lroundf's LONG_MIN does once cut to a byte.
inline std::uint32_t ToByte(float v) {
  const float scaled = (v < 0 ? 0 : (v > 1 ? 1 : v)) * 255.0f;
  if (scaled != scaled) return 0;
  return static_cast<std::uint32_t>(static_cast<double>(scaled) + 0.5);
}

// 0xAARRGGBB to 0..1 channels and back (rounded, clamped).
inline Colour FromArgb(std::uint32_t argb) {
  const float* byte = recordchannels::kByteChannels.value;
  return {byte[(argb >> 16) & 0xFF], byte[(argb >> 8) & 0xFF], byte[argb & 0xFF], byte[argb >> 24]};
}
inline std::uint32_t ToArgb(const Colour& c) {
  return (ToByte(c.a) << 24) | (ToByte(c.r) << 16) | (ToByte(c.g) << 8) | ToByte(c.b);
}

// One texture stage as the evaluator sees it: the operations and arguments
// (D3DTOP_... and D3DTA_... values), where the result goes, and the colour
// its texture gave at this pixel (opaque black when no texture is bound).
struct Stage {
  DWORD colorOp = D3DTOP_DISABLE;
  DWORD colorArg1 = D3DTA_TEXTURE;
  DWORD colorArg2 = D3DTA_CURRENT;
  DWORD alphaOp = D3DTOP_DISABLE;
  DWORD alphaArg1 = D3DTA_TEXTURE;
  DWORD alphaArg2 = D3DTA_CURRENT;
  DWORD resultArg = D3DTA_CURRENT;
  Colour texture{0, 0, 0, 1};
};

// Runs the stages in order until a colour operation is D3DTOP_DISABLE (at
// most `count`); "current" starts as the diffuse colour and the temporary
// register as 0. Every operation saturates to 0..1. A disabled alpha
// operation keeps the current alpha.
Colour EvaluateStages(const Stage* stages, int count, const Colour& diffuse, const Colour& specular,
                      const Colour& factor);

// A memory image of a colour format.
struct Image {
  std::uint8_t* bits = nullptr;
  int pitch = 0;
  D3DFORMAT format = D3DFMT_UNKNOWN;
  int width = 0;
  int height = 0;
};

// Samples an image at texture coordinates (u, v) with the sampler states
// (indexed by D3DSAMP_...): the magnification filter (point, or linear for
// linear and anisotropic), the address modes and the border colour.
Colour Sample(const Image& image, const DWORD* samplerStates, float u, float v);

// Samples a chain of `count` mip levels (0 the most detailed). `gradient`
// holds how u and v change one pixel to the right and one pixel down (null:
// no change known, the most detailed level magnified). The level of detail
// is log2 of the longer of the two changes in level-0 texels plus the
// sampler's bias; at or below 0 the magnification filter samples the
// first allowed level (D3DSAMP_MAXMIPLEVEL), above it the minification
// filter samples the nearest level (mip filter point), a blend of the two
// levels about it (linear), or the first allowed level (none).
Colour SampleLevels(const Image* levels, int count, const DWORD* samplerStates, float u, float v,
                    const float* gradient);

// Render states the stand-in's list leaves out, by number.
namespace state {
inline constexpr UINT kStencilFail = 53;
inline constexpr UINT kStencilDepthFail = 54;
inline constexpr UINT kStencilPass = 55;
inline constexpr UINT kStencilFunc = 56;
inline constexpr UINT kStencilRef = 57;
inline constexpr UINT kStencilMask = 58;
inline constexpr UINT kStencilWriteMask = 59;
inline constexpr UINT kPointSize = 154;
inline constexpr UINT kPointSizeMin = 155;
inline constexpr UINT kPointSizeMax = 166;
inline constexpr UINT kTwoSidedStencil = 185;
inline constexpr UINT kCcwStencilFail = 186;
inline constexpr UINT kCcwStencilDepthFail = 187;
inline constexpr UINT kCcwStencilPass = 188;
inline constexpr UINT kCcwStencilFunc = 189;
// Sampler states.
inline constexpr UINT kMipLodBias = 8;
inline constexpr UINT kMaxMipLevel = 9;
}  // namespace state

// The interpolated inputs of one pixel.
struct PixelInput {
  float z = 0;
  float w = 1;
  float fog = 1;
  Colour diffuse;
  Colour specular;
  float tex[8][4]{};
};

// A programmable pixel stage in place of the texture stages: the colour of
// pixel (x, y), or false to drop it. `right` and `down` are the inputs at
// the neighbouring pixels (null for lines and points); `clockwise` is the
// triangle's winding on the screen (true for lines and points). A plain
// function and its context, called for every pixel.
struct PixelProgram {
  using Run = bool (*)(const void* context, int x, int y, bool clockwise, const PixelInput& in,
                       const PixelInput* right, const PixelInput* down, Colour* out);
  Run run = nullptr;
  const void* context = nullptr;
  // Runs `f`, which must outlive the program.
  template <class F>
  static PixelProgram Of(const F& f) {
    return {[](const void* context, int x, int y, bool clockwise, const PixelInput& in, const PixelInput* right,
               const PixelInput* down, Colour* out) {
              return (*static_cast<const F*>(context))(x, y, clockwise, in, right, down, out);
            },
            &f};
  }
};

// A vertex in screen space: position in pixels, rhw = 1 / w, colours and
// up to eight texture coordinate sets of four components (the fixed
// stages read two). `pointSize` above 0 replaces the point size render
// state.
struct Vertex {
  float x = 0, y = 0, z = 0, rhw = 1;
  float pointSize = 0;
  Colour diffuse{1, 1, 1, 1};
  Colour specular{0, 0, 0, 0};
  float tex[8][4]{};
  // Vertex fog: 1 keeps the colour, 0 is all fog colour.
  float fog = 1;
};

// The fog factor of a distance under a formula (D3DFOG_...) with the
// start, end and density render states.
float FogFactor(DWORD mode, float distance, float start, float end, float density);

// Everything a pixel needs: render states (by D3DRS_...), states of the
// eight texture stages and the sixteen pixel samplers, the textures bound
// to the samplers (null: none; the stages read the first eight) and the
// rectangle pixels may land in (the viewport within the target, cut by the
// scissor rectangle when that test is on).
struct Pipeline {
  const DWORD* renderStates = nullptr;
  const DWORD (*stageStates)[D3DTSS_COUNT] = nullptr;
  const DWORD (*samplerStates)[D3DSAMP_COUNT] = nullptr;
  // Each texture is its chain of `levels` mip images, the most detailed
  // first.
  static constexpr int kSamplers = 16;
  const Image* textures[kSamplers]{};
  int levels[kSamplers]{};
  // The pixel program; without one (run null) the texture stages.
  PixelProgram program;
  // Inputs at the right and lower neighbours are worked out (for levels of
  // detail) only when this is set.
  bool neighbours = false;
  RECT clip{};
  // The depth buffer (a depth format at least as large as the clip), or
  // null; its depth is used while D3DRS_ZENABLE is on, its stencil (D24S8
  // only) while D3DRS_STENCILENABLE is.
  Image* depth = nullptr;
  // Pixel fog measures the eye distance (w) rather than the depth (z); true
  // for perspective projections of untransformed vertices.
  bool fogUsesW = false;
};

// Each returns the number of pixels written. Triangles follow the cull
// mode; flat shading takes both colours from `flat`.
std::uint64_t DrawTriangle(Image& target, const Pipeline& pipeline, const Vertex& a, const Vertex& b, const Vertex& c,
                           const Vertex& flat);
// A line lights the pixels whose centre column (x-major) or row (y-major)
// lies in [start, end) after rounding, so the end point is left out and
// joined lines do not overlap.
std::uint64_t DrawLine(Image& target, const Pipeline& pipeline, const Vertex& a, const Vertex& b, const Vertex& flat);
// A point of size s (the vertex's, else the point size render state,
// within its minimum and maximum) lights the pixels whose centre lies in
// [x - s/2, x + s/2) x [y - s/2, y + s/2); up to size 1, the one pixel
// nearest its position.
std::uint64_t DrawPoint(Image& target, const Pipeline& pipeline, const Vertex& a);

}  // namespace standin::d3d9raster
