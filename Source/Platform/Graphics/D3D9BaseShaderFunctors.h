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
//
// Mask shaders (groups 1104-1106): the mask screen on sampler 0 at set 0,
// the mask on sampler 1 at set 1. The single mask shader hands the mask
// image's alpha on for the alpha test; the per-channel shaders hand one
// minus the mask graph's channel on as alpha for blending (the reversed
// set: the channel itself).
#pragma once

#include <cstdint>

namespace standin::d3d9basefunctors {

inline constexpr std::uint32_t kGroupBaseVS = 1101;
inline constexpr std::uint32_t kGroupUntexturedPS = 1102;  // token index 2K + A
inline constexpr std::uint32_t kGroupTexturedPS = 1103;    // token index 56 table + 8K + 4M + 2D + A
inline constexpr std::uint32_t kGroupMaskPS = 1104;
inline constexpr std::uint32_t kGroupMaskChannelPS = 1105;         // token index: channel a, r, g, b
inline constexpr std::uint32_t kGroupReverseMaskChannelPS = 1106;  // the same
inline constexpr unsigned kFactorColourRegister = 5;

// Binds every base token (2-D and mask shaders) to its functor. The record
// device runs it itself at each Register, with the filter bodies.
void RegisterBaseShaderFunctors();

}  // namespace standin::d3d9basefunctors
