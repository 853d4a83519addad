// What the base 2-D shaders of the Direct3D 9 back end compute, as
// record-device functors bound to the tokens of the back end's shader
// archive (groups 1101 vertex, 1102 untextured pixel, 1103 textured pixel).
//
// Pixel float registers read: c5 holds the factor colour as the state
// cache writes it, the bytes of the D3DCOLOR in memory order, so
// (blue, green, red, alpha) / 255; the shaders swizzle it back to r g b a.
//
// Shader kinds K: 0 plain, 1 colour towards the factor colour as alpha
// falls, 2 inverted colour, 3 colour x 4, 4 colour x alpha, 5 inverted
// colour x alpha, 6 colour x 4 x alpha (colours saturate at 1). Variants:
// M takes the image's colour from the factor colour (its alpha stays), D
// ignores the image's alpha, A is the alpha-test variant: on this back end
// the device's alpha-test states compare every shader's output, so A draws
// as its twin without A. The image is sampled by sampler 0 at coordinate
// set 0 and multiplied by the vertex colour; the inverting kinds 2 and 5
// invert the image first, so a tint colours the inverted image.
//
// The blend-texture tables (index 56 and up) follow the fixed-function
// stage order of those draws: the blend texture on sampler 0 at coordinate
// set 0, the image on sampler 1 at set 1. Table 1 mixes the image towards
// the blend texture by the factor's alpha, table 2 scales the image's
// alpha by the blend texture's colour weighted by the factor's rgb plus
// its alpha, table 3 multiplies it by the blend texture's alpha.
//
// The 2-D vertex shader passes pre-transformed vertices through: POSITION0
// as x, y in pixels, z and rhw, COLOR0, COLOR1 and TEXCOORD0-1.
#pragma once

#include <cstdint>

namespace d3d9test {

inline constexpr std::uint32_t kGroupBaseVS = 1101;
inline constexpr std::uint32_t kGroupUntexturedPS = 1102;  // token index 2K + A
inline constexpr std::uint32_t kGroupTexturedPS = 1103;    // token index 56 table + 8K + 4M + 2D + A
inline constexpr unsigned kFactorColourRegister = 5;

// Binds every base 2-D token to its functor. The record device forgets
// functors at each Register, so call it after registering (or hand it to
// standin::d3d9record::AddStandingFunctors).
void RegisterBaseShaderFunctors();

}  // namespace d3d9test
