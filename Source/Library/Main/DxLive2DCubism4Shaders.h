// The shaders of the Live2D layer's packs, one pack per Direct3D back end.
// No shader compiler exists on this platform, so an entry of a pack is not
// byte code but a token that a record device binds to its own C++ function:
//   bytes 0-3   "L2DS"
//   bytes 4-7   version, 1 (little-endian)
//   bytes 8-11  stage: 0 vertex, 1 pixel
//   bytes 12-15 Direct3D version of the pack: 9 or 11
//   bytes 16-   the shader's name, zero-terminated
// The header stands alone: the build-time pack writer includes it too.
#pragma once

#include <cstddef>
#include <cstdint>

namespace GameLib {

struct Live2DShaderName {
  const char* name;     // also the entry's file name in the pack, with the stage's extension
  std::uint32_t stage;  // 0 vertex, 1 pixel
};

inline constexpr char kLive2DShaderTokenMagic[4] = {'L', '2', 'D', 'S'};
inline constexpr std::uint32_t kLive2DShaderTokenVersion = 1;
inline constexpr std::size_t kLive2DShaderTokenHeaderBytes = 16;

// Mask set-up, plain and masked drawing, the masked variants with the mask
// inverted, and each drawing shader again for premultiplied alpha.
inline constexpr Live2DShaderName kLive2DShaders[] = {
    {"Live2D_SetupMask", 0},
    {"Live2D_Normal", 0},
    {"Live2D_Masked", 0},
    {"Live2D_SetupMask", 1},
    {"Live2D_Normal", 1},
    {"Live2D_Masked", 1},
    {"Live2D_MaskedInverted", 1},
    {"Live2D_NormalPremultipliedAlpha", 1},
    {"Live2D_MaskedPremultipliedAlpha", 1},
    {"Live2D_MaskedInvertedPremultipliedAlpha", 1},
};
inline constexpr std::size_t kLive2DShaderCount = sizeof kLive2DShaders / sizeof kLive2DShaders[0];

inline const char* Live2DShaderExtension(std::uint32_t stage) { return stage == 0 ? ".vso" : ".pso"; }

}  // namespace GameLib
