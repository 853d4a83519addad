// The Live2D layer's shaders on the record devices. The layer's packs hold
// no record-device token but their own, which names the shader:
//   bytes 0-3   "L2DS"
//   bytes 4-7   version 1, bytes 8-11 stage (0 vertex, 1 pixel), bytes
//               12-15 the Direct3D version of the pack (9 or 11), all
//               little-endian
//   bytes 16-   the name, zero-terminated
// Both devices take such a token where they take their own and bind it to
// group kD3D11Live2DGroup or kD3D9Live2DGroup at the name's place in the
// lists below.
//
// What the bodies read (registers of four floats: Direct3D 11 constant
// buffer slot 0 of each stage from float 4 x register, Direct3D 9 float
// registers):
//   vertex c0-c3  the projection, rows applied to (x, y, 0, 1)
//   vertex c4-c7  the clip matrix: where a vertex falls on the mask
//                 texture, in clip-space units (x right, y up, -1..1)
//   pixel c0      the base colour (for the mask set-up: the rectangle
//                 left, top, right, bottom it draws in, clip-space units)
//   pixel c1      the channel of the mask texture a masked part uses (or
//                 the mask set-up writes): 1 in that lane, 0 elsewhere
// Vertices carry POSITION x, y and TEXCOORD 0 u, v; texture 0 is the
// model's, texture 1 the mask. Drawn parts come out premultiplied by
// alpha: the plain shaders multiply the colour by its alpha, the
// premultiplied ones expect a premultiplied texture and scale it by the
// base colour's alpha. A masked part is scaled by the mask's channel
// under it, the inverted one by 1 minus that.
#pragma once

#include <cstddef>
#include <cstdint>

#include "standin/d3d11.h"

namespace standin::recordlive2d {

inline constexpr std::uint32_t kD3D11Live2DGroup = 601;
inline constexpr std::uint32_t kD3D9Live2DGroup = 1501;
// The longest name a token may carry.
inline constexpr std::size_t kMaxNameBytes = 64;

// Vertex shaders by index, then pixel shaders by index.
inline constexpr const char* kVertexNames[] = {"Live2D_SetupMask", "Live2D_Normal", "Live2D_Masked"};
inline constexpr const char* kPixelNames[] = {"Live2D_SetupMask",
                                              "Live2D_Normal",
                                              "Live2D_Masked",
                                              "Live2D_MaskedInverted",
                                              "Live2D_NormalPremultipliedAlpha",
                                              "Live2D_MaskedPremultipliedAlpha",
                                              "Live2D_MaskedInvertedPremultipliedAlpha"};

// Reads a token of the Direct3D version `api` from at most `size` bytes;
// false when the bytes are no such token or name no shader above. The
// group is the device's Live2D group for `api`.
bool ParseToken(const void* code, std::size_t size, UINT api, UINT* stage, UINT* group, UINT* index);

// Bind the bodies; each record device runs its own at every Register.
void RegisterD3D11Live2DShaders();
void RegisterD3D9Live2DShaders();

}  // namespace standin::recordlive2d
