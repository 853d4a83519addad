// Functors of the record device for the lit pack's tokens, 401-408, and
// for the model pack's groups that the model code draws with (below). The
// lighting and the model pixel are Graphics/RecordModelShading.h's, which
// the Direct3D 9 model bodies share; this file reads the Direct3D 11
// constant layout into it.
//
// Constant buffers the bodies read (byte offsets):
//   slot 0, both stages (768 bytes): six light blocks of 112 bytes (type
//     int 0, position 16, range squared 28, direction 32, falloff 44,
//     diffuse 48, cos(phi/2) 60, specular 64, 1 / (cos(theta/2) -
//     cos(phi/2)) 76, ambient 80, attenuation 96-104), material diffuse
//     672, specular 688, ambient-emissive 704, power 720, fog 736 (linear
//     add, linear factor, density, e), fog colour 752; positions and
//     directions in view space.
//   vertex slot 1 (256 bytes): projection rows at 64, view rows at 128,
//     world rows at 176, diffuse source 240 and specular source 244 (1:
//     the vertex's colour), specular switch 248.
//   vertex slot 2 (288 bytes): the light view-projection of each of the
//     three shadow maps, four rows each from byte 0.
//   pixel slot 1: the 2-D pixel base constants (factor colour, alpha test).
//   pixel slot 2 (96 bytes): per shadow map 32 bytes: depth bias 0, the
//     width of the soft edge 4.
// Shadow maps sit at pixel slots 8-10 and hold the light-space depth in
// their first channel; a pixel is in shadow for a map when its own depth
// less the bias lies behind the map's, and then gets only the lights'
// ambient term. Points outside a map are lit.
#pragma once

#include <cstdint>

namespace standin::recordlit {

inline constexpr std::uint32_t kGroupPixelLitVS = 401;   // index F + 4S
inline constexpr std::uint32_t kGroupPixelLitPS = 402;   // index 14 (L6 + 84S) + 2K + A
inline constexpr std::uint32_t kGroupShadowMapVS = 403;  // the first is drawn with
inline constexpr std::uint32_t kGroupUnlitVS = 404;      // index F
inline constexpr std::uint32_t kGroupVertexLitVS = 405;  // index 20 (F + 4S) + L3
inline constexpr std::uint32_t kGroupShadowMapPS = 406;  // index A
inline constexpr std::uint32_t kGroupUnlitPS = 407;      // index 2K + A
inline constexpr std::uint32_t kGroupVertexLitPS = 408;  // index 14 (C3 + 10S) + 2K + A

// The model pack's groups that the model code draws with (501 + the
// group's place among the pack's eighteen), and their index arithmetic.
// S skinning (0-2), B bump, F fog, M shadow maps read, P per pixel, L3 and
// C3 the light combinations, V the material variant, A alpha test.
inline constexpr std::uint32_t kGroupModelPlainVS = 503;          // ((((S 2 + B) 4 + F) 2 + M) 2 + P
inline constexpr std::uint32_t kGroupModelOutlineVS = 505;        // (S 4 + F) 2 + M
inline constexpr std::uint32_t kGroupModelSpecialPS = 506;        // (kind - 3) 2 + A
inline constexpr std::uint32_t kGroupModelShadowMapVS = 507;      // S 2 + B
inline constexpr std::uint32_t kGroupModelVertexLitVS = 511;      // ((((S 2 + B) 4 + F) 2 + M) 20 + L3
inline constexpr std::uint32_t kGroupModelShadowOutlinePS = 514;  // shadow map A, outline 2 + A
inline constexpr std::uint32_t kGroupModelPlainPS = 516;          // (V 2 + M) 2 + A; per pixel 40 on
inline constexpr std::uint32_t kGroupModelVertexLitPS = 518;      // ((C3 2 + M) 10 + V) 2 + A

// Binds every token of the lit pack. The Direct3D 11 record device runs it
// itself at each Register.
void RegisterD3D11LitShaders();
// Binds the model pack's tokens of the groups above (bones in vertex
// constant slot 3, 12 floats a bone; the outline width at float 56 of
// slot 1; textures: 0 the material's, 1 normal map, 2 specular map, 3 and
// 4 toon gradations, 5 sphere map, 7 second texture, 8-10 shadow maps).
// Every lit model body lights per pixel with the six lights of the
// constants, normal maps and shadow maps together.
void RegisterD3D11ModelShaders();

}  // namespace standin::recordlit
