// What the Direct3D 9 record device runs for the eleven tables of model
// shaders: tokens of groups 1301-1311, a group per table, indexed by the
// entry. The vertex functions read the registers that the library's state
// cache and model code fill:
//   c1 ambient-emissive, c2-c5 projection and c6-c9 view (one output
//   component per register), c10 fog (linear add, linear factor, density,
//   e), c11 material diffuse, c12 specular, booleans b4 + 3i light i (0-3)
//   on, b5 + 3i point or spot, b6 + 3i spot; c42.x the outline width;
//   c43.xy whether the vertex colours replace the material's; c44 + 4m the
//   light view-projection of shadow map m; c94 on the world rows, or three
//   rows per bone (the vertices' bone indices count rows).
// The pixel functions read c1 ambient-emissive, c4.x the power, c5 the
// factor colour (its w the opacity), c8 the fog colour, c18-c21 the
// shadow maps' depth bias and light switches (five floats a map), and
// from c32 on seven registers per light (0-5): view-space position,
// direction, diffuse, specular, ambient, (range squared, falloff,
// attenuation 0 and 1), (attenuation 2, the cosine of half the outer
// cone, the reciprocal of how far the inner cone's half-angle cosine
// exceeds it). Textures: 0 the material's, 1 normal map, 2 specular map,
// 3 and 4 toon gradations, 5 sphere map, 7 second texture, 8-10 shadow
// maps.
// Every lit model is lit per pixel (Graphics/RecordModelShading.h, shared
// with the Direct3D 11 bodies): the per-pixel tables by the six lights
// their combination names, the other tables by lights 0-3 of the vertex
// registers.
#pragma once

#include <cstdint>

namespace standin::recordd3d9model {

inline constexpr std::uint32_t kFirstGroup = 1301;

void RegisterD3D9ModelShaders();

}  // namespace standin::recordd3d9model
