// The Direct3D 9 side of model drawing: the material's blend, alpha test
// and texture factor for one mesh with the shader selection values, the
// render states and texture stages it puts into the state cache (shader
// and fixed-function paths), the toon outline, the lighting on the
// processor that toon materials need without shaders, sampler filters and
// affine matrix products.
#pragma once

#include <cstdint>

#include "DxMath.h"
#include "DxModel.h"
#include "Windows/DxGraphicsD3D9StateCache.h"
#include "Windows/DxGraphicsD3D9Texture.h"
#include "standin/d3d9.h"

namespace GameLib {

// What one mesh needs of the device before its lists are drawn. The material
// part fills the blend fields; the texture part adds the stages and hands
// the whole block to the state cache as a custom blend.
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
  // The separate alpha factors and operation; -1 leaves them alone.
  std::int32_t reserved[3]{-1, -1, -1};
  std::int32_t textureCount = 0;
  // Material colours after the mesh's colour scales.
  float diffuse[4]{};
  float ambient[4]{};
  float specular[4]{};
  float emissive[4]{};
  std::int32_t specularOn = 0;
  std::int32_t lightingOn = 0;
  std::int32_t stageCount = 0;
  D3D9StageSetup stages[kD3D9Stages]{};
};

// The block as the state cache's custom blend: alpha test, factor, blend
// and stages; separate alpha blending off, its factors left as they are.
D3D9BlendDescription MV1_D3D9_BlendDescription(const ModelD3D9MaterialState& state);

// ---- Hand-over points to the back end's textures ----
// Each is a hook that the back-end start (Graphics_ConnectDeviceModules) or a
// test fills; without a hook they give nothing and the stage stays empty.
struct ModelD3D9SeamHooks {
  // The device texture behind a graph handle.
  standin::IDirect3DBaseTexture9* (*graphTexture)(int graph) = Graphics_D3D9_GraphTexture;
  // The maximum-luminance volume texture of the toon outline in shaders.
  standin::IDirect3DBaseTexture9* (*maxLuminanceVolume)() = Graphics_D3D9_MaxLuminanceVolume;
  // The device texture of a shadow-map handle.
  standin::IDirect3DBaseTexture9* (*shadowMapTexture)(int handle) = nullptr;
};
inline ModelD3D9SeamHooks MV1_D3D9_Seams{};
standin::IDirect3DBaseTexture9* MV1_D3D9_SeamGraphTexture(int graph);
standin::IDirect3DBaseTexture9* MV1_D3D9_SeamMaxLuminanceVolume();
standin::IDirect3DBaseTexture9* MV1_D3D9_SeamShadowMapTexture(int handle);
// The model's own shader constants (texture transform, outline colour and
// width): `count` registers from `reg` in set 2 of the back end's constant
// manager, marked in use. The model draw switches set 2 on beside set 0 and
// the front end's draws switch it off, so the registers then fall back to
// what set 0 holds instead of the model overwriting it.
void MV1_D3D9_SeamWriteVertexConst(int reg, const float (*values)[4], int count);
void MV1_D3D9_SeamWritePixelConst(int reg, const float (*values)[4], int count);
// World and bone matrices of a draw: `count` vertex registers from `reg` in
// set 0, not marked in use (they are rewritten before every draw that reads
// them, so a layer change need not send them again).
void MV1_D3D9_SeamWriteMatrixConst(int reg, const float (*values)[4], int count);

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

// The values of the material set-up without the device: colours, alpha
// test, texture factor, blend, specular and lighting switches, and the
// shader values grown by the features of the material. 1 to draw the mesh,
// 0 to skip it (its diffuse alpha is nothing). `shaders` says the device
// runs programmable shaders.
int MV1_D3D9_MeshMaterialValues(ModelD3D9ShaderIndex& index, ModelD3D9MaterialState& state, const ModelMeshData& mesh,
                                bool shaders, bool shadowMap, bool lightingSwitch);
// The material set-up on the device: the values above, then the state
// cache's material, cull mode, colour offset, specular, vertex-colour
// sources and lighting. `specularOn` (may be null) receives the specular
// switch. 1 to draw, 0 to skip.
int MV1_D3D9_SetupMeshMaterial(ModelD3D9ShaderIndex& index, ModelD3D9MaterialState& state, const ModelMeshData& mesh,
                               bool shadowMap, int* specularOn);
// The texture stages of the mesh (shader path: the textures the shaders
// sample; fixed path: the stage program), then the block goes to the state
// cache.
void MV1_D3D9_SetupMeshTextures(ModelHandleData& model, ModelD3D9MaterialState& state, const ModelMeshData& mesh,
                                bool shaderPath, bool specularOn);
// The outline's textures (the white graph) and block.
void MV1_D3D9_SetupOutlineTextures(ModelHandleData& model, ModelD3D9MaterialState& state, const ModelMeshData& mesh,
                                   bool shaderPath);
// The outline's material: the outline colour, the width constant, front
// faces culled, blend, specular and lighting off; the lighting setter's
// result.
int MV1_D3D9_SetupOutlineMaterial(ModelD3D9MaterialState& state, const ModelMeshData& mesh, float outlineWidth);
// Lights the list's copy on the processor for a toon material from the
// state cache's material, lights and ambient colour: vertex colours and
// the gradation (set 1) and sphere or specular (set 2) coordinates.
// `world` (may be null) moves positions and normals first;
// `sphereCoordinates` asks for the sphere-map coordinates of toon type 2.
void MV1_D3D9_LightToonVertices(ModelTriangleList& list, bool normalizeNormals, const Matrix4x4F* world,
                                bool sphereCoordinates);

// The list's copy for lighting on the processor: per vertex position,
// normal, diffuse and specular colour, its UV sets as u, v, 1, 1 and room
// for two more sets (written by the lighting). Positions and normals are
// filled for rigid lists only. False when out of memory.
bool MV1_D3D9_BuildLitVertexCopy(ModelTriangleList& list);
// The mesh's UV sets an entry of that copy counts, 1 to 6: a mesh without
// any still gets room for set 0, so the lighting's sets 1 and 2 stay
// inside the entry. The entry holds this many sets plus two.
int MV1_D3D9_LitVertexSets(const ModelTriangleList& list);
// Bytes of one entry of that copy.
int MV1_D3D9_LitVertexStride(const ModelTriangleList& list);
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
