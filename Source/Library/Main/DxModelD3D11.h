// The Direct3D 11 side of model drawing: the model vertex format and its
// writer, the growing work buffer, the mesh's material, blend, cull and
// specular state, its textures and samplers, the outline state, the world
// and bone matrices, the choice of model shaders and input layout, the
// skinning of free triangle lists on the processor and the fill of the
// shared vertex buffers.
#pragma once

#include <cstdint>

#include "DxMath.h"
#include "DxModel.h"
#include "standin/d3d11.h"

namespace GameLib {

// ---- Layout of the model shader pack ----------------------------------------------------------
// The pack's eighteen groups alternate vertex and pixel shaders. The model
// code uses these groups (positions are the group start plus the index):
//   S skinning (0 rigid, 1 four bones, 2 eight bones), B bump (normal map),
//   F fog mode (0-3, 0 with fog off), M 1 when the draw reads shadow maps,
//   L3 the three-light combination, C3 the three-light class combination,
//   V the material variant below, A the alpha-test variant (0 or 1).
// The other groups and the unused positions are left for later use.
inline constexpr int kModelPackGroupStart[18] = {0,   2,   50,   242,  314,  554,  572,  578,  602,
                                                 608, 632, 1592, 1616, 1618, 1626, 1636, 1956, 2076};
inline int ModelPackIndex(int group, int index) { return kModelPackGroupStart[group] + index; }
// Vertex shaders.
inline constexpr int kModelVSPlain = 2;       // at ((((S * 2 + B) * 4 + F) * 2 + M) * 2 + P), P 0 unlit, 1 per-pixel
inline constexpr int kModelVSOutline = 4;     // at (S * 4 + F) * 2 + M
inline constexpr int kModelVSShadowMap = 6;   // at S * 2 + B
inline constexpr int kModelVSVertexLit = 10;  // at ((((S * 2 + B) * 4 + F) * 2 + M) * 20 + L3
// Pixel shaders.
inline constexpr int kModelPSSpecial = 5;        // at (kind - 3) * 2 + A, special material kinds 3-8
inline constexpr int kModelPSPlainOutline = 13;  // shadow-map drawing at A, outline at 2 + A
inline constexpr int kModelPSPlain = 15;         // unlit at (V * 2 + M) * 2 + A, per-pixel at 40 + the same
inline constexpr int kModelPSVertexLit = 17;     // at ((C3 * 2 + M) * 10 + V) * 2 + A

// Material variants V: 0 plain; 1-3 two textures mixed by the second one's
// alpha, added, or multiplied; 4-7 toon type 1 (+1 diffuse gradation blend
// type 2, +2 specular gradation added); 8 toon type 2 with an added sphere
// map, 9 toon type 2 with a multiplied sphere map (or none: white).
int MV1_D3D11_MaterialVariant(const ModelMaterialData& material, bool specularOn);

// What the shader choice reads; filled from the mesh and the draw state.
struct ModelD3D11ShaderKey {
  int outline = 0;
  int drawingShadowMap = 0;
  int skinning = 0;  // 0 rigid, 1 four, 2 eight bones
  int bump = 0;
  int fogMode = 0;  // 0 with fog off
  int shadowMaps = 0;
  int lighting = 0;
  int lightTypes[3]{};  // types of the first three enabled lights, largest first
  int lightCount = 0;   // enabled lights in all
  int materialType = 0;
  int variant = 0;  // V
  int alphaTest = 0;
};
struct ModelD3D11ShaderChoice {
  int vertexShader = -1;  // pack positions
  int pixelShader = -1;
  int perPixel = 0;
};
// The pack positions of the pair a key draws with. With more than three
// lights the per-pixel pair is chosen when the pack holds code for both
// (`hasCode` answers for a position; null counts every position as held).
ModelD3D11ShaderChoice MV1_D3D11_ChooseShaders(const ModelD3D11ShaderKey& key, bool (*hasCode)(int position));
// The vertex shader an input layout of (bump, skinning) is made against.
int MV1_D3D11_LayoutShaderPosition(int bump, int skinning);

// ---- Vertex format ------------------------------------------------------------------------------

// Bytes per vertex of a triangle-list kind (0 rigid, 1 four bones, 2
// eight bones, 3 free and any other: rigid) with or without bump data.
int MV1_D3D11_GetVertexSize(int bump, int kind);

// What one model vertex holds; optional parts are null.
struct ModelD3D11VertexIn {
  const float* position = nullptr;
  const float* normal = nullptr;
  std::uint32_t diffuse = 0xFFFFFFFFu;  // D3DCOLOR (blue in the low byte)
  std::uint32_t specular = 0;
  const float* uv0 = nullptr;
  const float* uv1 = nullptr;
  const float* tangent = nullptr;
  const float* binormal = nullptr;
  const std::uint8_t* bones = nullptr;  // indices 0-3 (4-7 follow for eight bones)
  const float* weights = nullptr;
  int boneSets = 0;  // 0, 1 (four bones) or 2 (eight bones)
};
// Writes one vertex at `*cursor` and moves the cursor past it. Colours are
// stored R, G, B, A; bone indices are stored times 3 (the first of each
// matrix's three constant rows).
void MV1_D3D11_WriteVertex(std::uint8_t** cursor, const ModelD3D11VertexIn& in);
// The model vertex of a source vertex for a list: bone data by the kind
// with `boneOffset` added to every bone index, or for kind -1 (a rigid
// list replicated for queued copies) the one bone `boneOffset` at weight 1;
// tangents when `bump`; `position` and `normal` replace the source's.
void MV1_D3D11_WriteSourceVertex(std::uint8_t** cursor, const ModelSourceVertex& in, int kind, int bump, int uvSets,
                                 int boneOffset, const float* position = nullptr, const float* normal = nullptr);

// ---- Work buffer --------------------------------------------------------------------------------

struct ModelD3D11WorkBuffer {
  void* data = nullptr;
  std::int32_t size = 0;
};
inline ModelD3D11WorkBuffer MV1_D3D11_Work{};
// Grows the work buffer to hold `bytes` (with 16 KiB to spare); 0, or -1
// with a log line and the buffer empty.
int MV1_D3D11_SetupCommonBuffer(std::int64_t bytes);
void MV1_D3D11_ReleaseCommonBuffer();

// ---- Hand-over points to back-end parts built elsewhere --------------------------------------
struct ModelD3D11SeamHooks {
  // The view of a graph's first texture.
  standin::ID3D11ShaderResourceView* (*graphView)(int graph) = nullptr;
  // The maximum-luminance volume texture of toon type 1.
  standin::ID3D11ShaderResourceView* (*maxLuminanceVolume)() = nullptr;
  // The texture of a shadow-map handle.
  standin::ID3D11ShaderResourceView* (*shadowMapView)(int handle) = nullptr;
};
inline ModelD3D11SeamHooks MV1_D3D11_Seams{};

// ---- Mesh set-up ---------------------------------------------------------------------------------

standin::ID3D11ShaderResourceView* MV1_D3D11_GetGraphTextureView(int graph);
standin::ID3D11ShaderResourceView* MV1_D3D11_GetNoTextureView();
standin::ID3D11ShaderResourceView* MV1_D3D11_GetModelTextureView(const ModelTextureData& texture);

// The blend mode of the front end a model blend mode draws with; -1 leaves
// the blend state as it is.
int MV1_D3D11_FrontEndBlendMode(int modelMode, bool alphaMultiply);
// 1 to draw the mesh, 0 to skip it (its diffuse alpha is nothing).
int MV1_D3D11_SetupMeshMaterial(const ModelMeshData& mesh);
int MV1_D3D11_SetupMeshTextures(const ModelMeshData& mesh);
void MV1_D3D11_SetupOutlineMaterial(const ModelMeshData& mesh, float outlineWidth);

// The world matrix of a frame into the vertex constants (12 floats); in
// double mode without the shadow-map flag multiplied by the view first,
// with the device view set to the identity.
void MV1_D3D11_SetFrameWorldMatrix(const ModelFrameData& frame, bool shadowMapFlag);
// The list's bone matrices into the bone constant buffer, 12 floats each in
// list order.
void MV1_D3D11_SetBoneMatrices(const ModelFrameData& frame, const ModelTriangleList& list, bool shadowMapFlag);
// A frame or bone matrix as the device takes it (the same rules).
Matrix3x4F MV1_D3D11_DeviceMatrix(const void* matrix, bool shadowMapFlag);

// Chooses, makes when missing and binds the shaders and input layout; 1
// ready, 0 failure (logged).
int MV1_D3D11_ShaderSetup(const ModelMeshData& mesh, int kind, int outline);

// Skins a free list on the processor into its vertex copy and uploads it
// into the list's range of `target` (null: the shared vertex buffer).
// `positions` (12 bytes per vertex, may be null) replace the source
// positions. 0, -1 when the copy cannot be allocated.
int MV1_D3D11_SkinFreeVertices(const ModelFrameData& frame, ModelTriangleList& list, const float* positions,
                               standin::ID3D11Buffer* target);

// Writes the vertices of every list of the base that has a shared record
// into the record's system copy (copies of a queued-copies base one after
// another; the vertex-buffer set-up writes the indices).
void MV1_D3D11_FillVertexBuffers(ModelBaseHandleData& base);

// Forgets the work buffer and hooks (tests).
void MV1_D3D11_ResetForTests();

}  // namespace GameLib
