// What the Direct3D 9 record device runs for the eleven tables of model
// shaders: tokens of groups 1301-1311, a group per table, indexed by the
// entry. The functions read the registers that the library's state cache
// and model code fill:
//   vertex c1 ambient-emissive, c2-c5 projection and c6-c9 view (one
//   output component per register), c10 fog (linear add, linear factor,
//   density, e), c11 material diffuse, c12 specular, c13.x power, c14 + 7i
//   onwards light i (0-3): view-space position, direction, diffuse,
//   specular, ambient, (range squared, falloff, attenuation 0 and 1),
//   (attenuation 2, the cosine of half the outer cone, the reciprocal of
//   how far the inner cone's half-angle cosine exceeds it);
//   booleans b4 + 3i light on, b5 + 3i point or spot, b6 + 3i spot; c42.x
//   the outline width; c43.xy whether the vertex colours replace the
//   material's; c94 on the world rows, or three rows per bone (the
//   vertices' bone indices count rows);
//   pixel c5 the factor colour (its w the opacity), c8 the fog colour.
// Every model is lit per vertex by the first four lights, also where the
// library picks a per-pixel pair; a vertex is skinned by the bone sets its
// declaration holds. Texture 0 is the material's, texture 1 the second
// texture (coordinate set 1), laid over by alpha, added or multiplied.
// Toon gradations, sphere, specular and normal maps and shadow-map reads
// are not drawn on this device.
#pragma once

#include <cstdint>

namespace standin::recordd3d9model {

inline constexpr std::uint32_t kFirstGroup = 1301;

void RegisterD3D9ModelShaders();

}  // namespace standin::recordd3d9model
