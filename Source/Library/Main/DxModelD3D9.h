// The Direct3D 9 side of model drawing that needs no device: the material's
// blend, alpha test and texture factor for one mesh, the shader selection
// values, sampler filters, the colour normalisation of the CPU toon
// lighting and affine matrix products.
#pragma once

#include <cstdint>

#include "DxMath.h"
#include "DxModel.h"
#include "standin/d3d9.h"

namespace GameLib {

// What one mesh needs of the device before its lists are drawn. The state
// cache applies it as a custom blend; the texture stages follow later.
struct ModelD3D9MaterialState {
  std::int32_t alphaTest = 0;
  std::int32_t alphaTestMode = 0;
  std::int32_t alphaTestRef = 0;
  std::int32_t blendOn = 0;
  std::uint32_t textureFactor = 0xFFFFFFFFu;
  // -1: keep the state cache's current value (blend mode 0 and unknown modes).
  std::int32_t srcBlend = -1;
  std::int32_t destBlend = -1;
  std::int32_t blendOp = -1;
  std::int32_t reserved[3]{-1, -1, -1};
  std::int32_t textureCount = 0;
  // Material colours after the mesh's colour scales.
  float diffuse[4]{};
  float ambient[4]{};
  float specular[4]{};
  float emissive[4]{};
  std::int32_t specularOn = 0;
  std::int32_t lightingOn = 0;
};

// Shader selection values of one mesh, in the order the drawing passes them.
struct ModelD3D9ShaderIndex {
  std::int32_t vertexShader = 0;
  std::int32_t pixelShader = 0;
  std::int32_t vertexVariant = 0;
  std::int32_t pixelVariant = 0;
};

// Fills the blend part of `state` for a blend mode, an alpha-multiply switch
// (source ONE instead of SRCALPHA in modes 1-3), and whether the mesh is
// drawn into a shadow map (always mode 0 there).
void MV1_D3D9_SetBlend(ModelD3D9MaterialState& state, int blendMode, bool alphaMultiply);

// Material part of the set-up: colours, alpha test, texture factor, blend,
// specular and lighting switches, and the shader values grown by the
// features of the material. 1 to draw the mesh, 0 to skip it (its diffuse
// alpha is nothing). `shaders` says the device runs programmable shaders.
int MV1_D3D9_SetupMeshMaterial(ModelD3D9ShaderIndex& index, ModelD3D9MaterialState& state, const ModelMeshData& mesh,
                               bool shaders, bool shadowMap, bool lightingSwitch);

// The list's copy for lighting on the processor: per vertex position,
// normal, diffuse and specular colour, its UV sets as u, v, 1, 1 and room
// for two more sets (written by the lighting). Positions and normals are
// filled for rigid lists only. False when out of memory.
bool MV1_D3D9_BuildLitVertexCopy(ModelTriangleList& list);
// Outline positions, 16 bytes per vertex plus one spare, 16-byte aligned:
// for rigid lists each vertex pushed out along its normal by the material's
// outline width. False when out of memory.
bool MV1_D3D9_BuildOutlinePositions(ModelTriangleList& list);

// Sampler filters (minification, magnification, mip) of a model texture's
// filter mode; unknown modes filter linearly.
void MV1_D3D9_FilterModes(int mode, standin::D3DTEXTUREFILTERTYPE out[3]);

// Each of red, green and blue over the largest of the three; all 1 when
// the colour is almost black or almost grey.
void MV1_D3D9_NormalizeColourToMax(float red, float green, float blue, float* outRed, float* outGreen, float* outBlue);

// out = a then b (row vectors); out must not alias an input.
Matrix3x4D* MV1_MultiplyMatrix3x4D(Matrix3x4D* out, const Matrix3x4D& a, const Matrix3x4D& b);

}  // namespace GameLib
