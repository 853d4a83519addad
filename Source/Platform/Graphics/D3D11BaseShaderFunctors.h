// What the base 2-D pixel shaders of the Direct3D 11 back end compute, as
// record-device functors. The back end's packs carry record-device tokens;
// their token groups (the shader functor list of the packs) are bound here
// to C++ code that does what each shader stands for.
//
// Pixel base constants (pixel constant slot 1, 80 bytes): factor colour
// (float4) at byte 0, alpha-test reference (float, 0..1) at 20, alpha-test
// comparison (int, 1-8, 5 greater) at 32, the colour that replaces the
// texture's colour under switch M (float4) at 48.
//
// Shader kinds K: 0 plain, 1 colour towards the factor colour as alpha
// falls, 2 inverted colour, 3 colour x 4, 4 colour x alpha, 5 inverted
// colour x alpha, 6 colour x 4 x alpha (colours saturate at 1). Variants:
// M takes the texture's colour from the constants (its alpha stays), D
// ignores the texture's alpha, A compares with the comparison of the
// constants (otherwise "greater" against the reference). The blend-texture
// tables read the image at texture coordinates 1 (slot 0) and the blend
// texture at coordinates 0 (slot 1): table 1 mixes towards the blend
// texture by the factor colour's alpha, table 2 takes the alpha from the
// blend texture's colour weighted by the factor colour's rgb plus its
// alpha (the border fade), table 3 multiplies the alpha by the blend
// texture's alpha.
//
// The standard vertex shaders pass the pre-transformed 2-D types (0-2)
// through in render-target pixels; the 3-D types (3-6) go through the
// world, view and projection rows of vertex constant slot 1 (floats 44,
// 32 and 16: each matrix stored column by column as rows).
//
// Mask shaders: the drawing at slot 0 (coordinates 0), the mask at slot 1
// (coordinates 1). The plain pair lets a pixel through where the mask
// image is 0 (inverse: where it is not); the channel shaders hand one
// minus the mask graph's channel on as alpha for blending (inverse: the
// channel itself).
#pragma once

#include <cstdint>

#include "standin/d3d11.h"
#include "standin/d3d11record.h"

namespace standin::d3d11basefunctors {

// Token groups of the base pack.
inline constexpr std::uint32_t kGroupStandardVS = 101;    // token index: the vertex type
inline constexpr std::uint32_t kGroupUntexturedPS = 102;  // token index 2K + A
inline constexpr std::uint32_t kGroupTexturedPS = 103;    // token index 56 table + 8K + 4M + 2D + A
inline constexpr std::uint32_t kGroupMaskPS = 104;
inline constexpr std::uint32_t kGroupInverseMaskPS = 105;
inline constexpr std::uint32_t kGroupMaskChannelPS = 106;  // token index: channel a, r, g, b
inline constexpr std::uint32_t kGroupInverseMaskChannelPS = 107;
inline constexpr std::uint32_t kGroupSimpleCopyVS = 108;
inline constexpr std::uint32_t kGroupSimpleCopy8VS = 109;
inline constexpr std::uint32_t kGroupSimpleCopyPS = 110;

// Byte offsets in the pixel base constants.
inline constexpr int kPixelBaseFactorColor = 0;
inline constexpr int kPixelBaseAlphaTestRef = 20;
inline constexpr int kPixelBaseAlphaTestCompare = 32;
inline constexpr int kPixelBaseIgnoreTextureColor = 48;
inline constexpr int kPixelBaseBytes = 80;
inline constexpr unsigned kPixelBaseSlot = 1;

// The factor colour of the pixel base constants; white when they are not
// bound.
void FactorColor(const d3d11record::PixelInput& in, float out[4]);
// The alpha test of variant A (the constants' comparison; otherwise
// "greater" against the reference); passes when no constants are bound.
bool AlphaTest(const d3d11record::PixelInput& in, int variantA, float alpha);

// Binds every token of the base pack (the standard vertex shaders, the 2-D
// pixel shaders, the mask shaders and the simple copy) to its functor. The
// record device runs it itself at each Register, with the filter bodies.
void RegisterBaseShaderFunctors();

}  // namespace standin::d3d11basefunctors
