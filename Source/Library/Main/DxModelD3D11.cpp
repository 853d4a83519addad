// Model set-up on the Direct3D 11 back end.
#include "DxModelD3D11.h"

#include <cmath>
#include <cstring>

#include "DxGraphics.h"
#include "DxGraphicsSystem.h"
#include "DxLog.h"
#include "DxMemory.h"
#include "DxModelD3D9.h"
#include "DxModelMesh.h"
#include "DxModelVertexBuffer.h"
#include "Windows/DxGraphicsD3D11Calls.h"
#include "Windows/DxGraphicsD3D11Draw.h"
#include "Windows/DxGraphicsD3D11ShaderBank.h"
#include "Windows/DxGraphicsD3D11StateCache.h"
#include "Windows/DxGraphicsTextureSets.h"

namespace GameLib {

using namespace standin;

// ---- Shader choice ---------------------------------------------------------------------------------

int MV1_D3D11_MaterialVariant(const ModelMaterialData& material, bool specularOn) {
  // Returns 0 to 9. MV1_D3D11_ChooseShaders reserves exactly ten variant places per shader group,
  // so an eleventh variant would run into the next group's positions.
  const int type = material.base != nullptr ? material.base->type : 0;
  // Type 1 takes 4 to 7, one bit for each blend choice. With diffuseGradBlend 2, specularGradBlend
  // 1 and specular on, the result is 4 + 1 + 2 = 7.
  if (type == 1)
    return 4 + (material.diffuseGradBlend == 2 ? 1 : 0) + (material.specularGradBlend == 1 && specularOn ? 2 : 0);
  // Variant 8 needs both a sphere map and mode 1; a missing sphere map gives 9 whatever the mode
  // is.
  if (type == 2) return material.sphereMapTexture >= 0 && material.sphereMode == 1 ? 8 : 9;
  // A second texture is needed before the blend setting counts; with fewer than two the result is
  // 0, and an unlisted blend value gives 1.
  if (material.textureCount >= 2) {
    switch (material.multiTextureBlend) {
      case 1: return 2;
      case 2:
      case 3: return 3;
      default: return 1;
    }
  }
  return 0;
}

// The tests run in order of precedence: a shadow map pass beats the outline, the outline beats
// types 3 to 8, and those beat lighting. Positions are mixed-radix numbers, so the multipliers
// must match the order in which the shader pack is laid out.
ModelD3D11ShaderChoice MV1_D3D11_ChooseShaders(const ModelD3D11ShaderKey& key, bool (*hasCode)(int position)) {
  ModelD3D11ShaderChoice choice;
  const int s = key.skinning, b = key.bump, f = key.fogMode, m = key.shadowMaps, a = key.alphaTest;
  // Skinning (0 to 2), bump, fog (0 to 3) and shadow maps are packed as digits, and the last digit
  // is left 0 for the per-pixel flag. Skinning 1, no bump, fog 2 and shadow maps on give ((2 * 4 +
  // 2) * 2 + 1) * 2 = 42.
  const int plainVS = ((((s * 2 + b) * 4 + f) * 2 + m) * 2);
  if (key.drawingShadowMap != 0) {
    // Fog, received shadows, material variant and lights play no part in a shadow map pass, so
    // skinning, bump and alpha test are enough to pick the pair.
    choice.vertexShader = ModelPackIndex(kModelVSShadowMap, s * 2 + b);
    choice.pixelShader = ModelPackIndex(kModelPSPlainOutline, a);
    return choice;
  }
  if (key.outline != 0) {
    choice.vertexShader = ModelPackIndex(kModelVSOutline, (s * 4 + f) * 2 + m);
    // Outlines share the pixel group with the shadow map pass: places 0 and 1 belong to that pass,
    // 2 and 3 to outlines.
    choice.pixelShader = ModelPackIndex(kModelPSPlainOutline, 2 + a);
    return choice;
  }
  if (key.materialType >= 3 && key.materialType <= 8) {
    choice.vertexShader = ModelPackIndex(kModelVSPlain, plainVS);
    // Two places per type, without and with alpha test: type 5 with alpha test gives (5 - 3) * 2 +
    // 1 = 5.
    choice.pixelShader = ModelPackIndex(kModelPSSpecial, (key.materialType - 3) * 2 + a);
    return choice;
  }
  // The highest value is (9 * 2 + 1) * 2 + 1 = 39, which is why the per-pixel lit shaders start 40
  // places further on.
  const int plainPS = (key.variant * 2 + m) * 2 + a;
  if (key.lighting == 0) {
    choice.vertexShader = ModelPackIndex(kModelVSPlain, plainVS);
    choice.pixelShader = ModelPackIndex(kModelPSPlain, plainPS);
    return choice;
  }
  // More than three lights need per-pixel shaders. If the pack lacks either one, control falls
  // through to the vertex-lit pair, which takes account of just the three entries in lightTypes. A
  // null hasCode means the code is taken to be there.
  if (key.lightCount > 3) {
    const int vs = ModelPackIndex(kModelVSPlain, plainVS + 1);
    const int ps = ModelPackIndex(kModelPSPlain, 40 + plainPS);
    if (hasCode == nullptr || (hasCode(vs) && hasCode(ps))) {
      choice.vertexShader = vs;
      choice.pixelShader = ps;
      choice.perPixel = 1;
      return choice;
    }
  }
  // The vertex shader depends on the exact three light types, the pixel shader on a coarser class
  // of them. A combination without a number falls back to entry 0 instead of giving a negative
  // position.
  int l3 = ShaderCodeBank_ThreeLightNumber(key.lightTypes);
  int c3 = ShaderCodeBank_ThreeLightClassNumber(key.lightTypes);
  if (l3 < 0) l3 = 0;
  if (c3 < 0) c3 = 0;
  choice.vertexShader = ModelPackIndex(kModelVSVertexLit, ((((s * 2 + b) * 4 + f) * 2 + m) * 20) + l3);
  choice.pixelShader = ModelPackIndex(kModelPSVertexLit, ((c3 * 2 + m) * 10 + key.variant) * 2 + a);
  return choice;
}

int MV1_D3D11_LayoutShaderPosition(int bump, int skinning) {
  // This is the plainVS formula with fog, shadow maps and the last digit at zero, as none of them
  // changes the vertex format. Skinning 1 with bump gives 3 * 16 = 48.
  return ModelPackIndex(kModelVSPlain, ((skinning * 2 + bump) * 4) * 2 * 2);
}

// ---- Vertex format --------------------------------------------------------------------------------

int MV1_D3D11_GetVertexSize(int bump, int kind) {
  // These sizes must equal what MV1_D3D11_WriteVertex emits: 12 + 12 for position and normal, 4 +
  // 4 for colours and 16 + 16 for texture coordinates make 64. Tangent and binormal add 24, and
  // each set of four bones adds 4 + 16 = 20.
  const int extra = bump != 0 ? 24 : 0;
  switch (kind) {
    case ModelTriangleList_FourBone: return 84 + extra;
    case ModelTriangleList_EightBone: return 104 + extra;
    default: return 64 + extra;
  }
}

namespace {

// The pointer is taken by reference, so consecutive calls pack the fields without padding, and the
// order of the calls is the vertex layout.
void Put(std::uint8_t*& at, const void* data, std::size_t bytes) {
  std::memcpy(at, data, bytes);
  at += bytes;
}

// D3DCOLOR (B, G, R, A in memory) to R, G, B, A bytes.
std::uint32_t SwapRedBlue(std::uint32_t c) { return (c & 0xFF00FF00u) | ((c >> 16) & 0xFFu) | ((c & 0xFFu) << 16); }

}  // namespace

// Missing inputs are written as zeros so that the field offsets stay fixed. The caller's cursor
// moves past the vertex at the end, which lets callers write a run of vertices by calling this
// repeatedly.
void MV1_D3D11_WriteVertex(std::uint8_t** cursor, const ModelD3D11VertexIn& in) {
  static const float kZero[3] = {0, 0, 0};
  std::uint8_t* at = *cursor;
  Put(at, in.position != nullptr ? in.position : kZero, 12);
  Put(at, in.normal != nullptr ? in.normal : kZero, 12);
  const std::uint32_t diffuse = SwapRedBlue(in.diffuse), specular = SwapRedBlue(in.specular);
  Put(at, &diffuse, 4);
  Put(at, &specular, 4);
  const float uv0[4] = {in.uv0 != nullptr ? in.uv0[0] : 0.0f, in.uv0 != nullptr ? in.uv0[1] : 0.0f, 1.0f, 1.0f};
  // A mesh with one UV set repeats it in the second slot, so a second texture is still mapped by
  // the first set.
  const float* second = in.uv1 != nullptr ? in.uv1 : in.uv0;
  const float uv1[4] = {second != nullptr ? second[0] : 0.0f, second != nullptr ? second[1] : 0.0f, 1.0f, 1.0f};
  Put(at, uv0, 16);
  Put(at, uv1, 16);
  // One of the two is enough to write both, the absent one as zeros, so the block is either 24
  // bytes or left out entirely.
  if (in.tangent != nullptr || in.binormal != nullptr) {
    Put(at, in.tangent != nullptr ? in.tangent : kZero, 12);
    Put(at, in.binormal != nullptr ? in.binormal : kZero, 12);
  }
  for (int set = 0; set < in.boneSets; ++set) {
    std::uint8_t bones[4];
    // The index counts four-float rows, not bones: a bone matrix is three rows, so bone 5 is
    // stored as 15. The result has to fit a byte, which holds up to bone 85;
    // MV1_D3D11_SetBoneMatrices loads at most 54.
    for (int i = 0; i < 4; ++i) bones[i] = static_cast<std::uint8_t>(in.bones[set * 4 + i] * 3);
    Put(at, bones, 4);
    Put(at, in.weights + set * 4, 16);
  }
  *cursor = at;
}

// Non-null position and normal arguments replace those of the source vertex. The kind decides how
// many bone sets are written, and -1 stands for a rigid list that is repeated for queued copies.
void MV1_D3D11_WriteSourceVertex(std::uint8_t** cursor, const ModelSourceVertex& in, int kind, int bump, int uvSets,
                                 int boneOffset, const float* position, const float* normal) {
  ModelD3D11VertexIn v;
  v.position = position != nullptr ? position : in.position;
  v.normal = normal != nullptr ? normal : in.normal;
  v.diffuse = in.diffuse;
  v.specular = in.specular;
  v.uv0 = uvSets >= 1 ? in.uv[0] : nullptr;
  v.uv1 = uvSets >= 2 ? in.uv[1] : nullptr;
  static const float kZero[3] = {0, 0, 0};
  if (bump != 0) {
    v.tangent = in.tangent;
    v.binormal = in.binormal;
  }
  std::uint8_t bones[8]{};
  float weights[8]{};
  if (kind == ModelTriangleList_FourBone || kind == ModelTriangleList_EightBone) {
    v.boneSets = kind == ModelTriangleList_FourBone ? 1 : 2;
    // The offset moves each copy of a skinned list to its own range of matrices. With 10 bones per
    // copy, bone 3 of copy 2 becomes 23, which MV1_D3D11_WriteVertex then stores as 69.
    for (int i = 0; i < v.boneSets * 4; ++i) {
      bones[i] = static_cast<std::uint8_t>(in.bones[i] + boneOffset);
      weights[i] = in.weights[i];
    }
  } else if (boneOffset >= 0 && kind == -1) {
    // A rigid list replicated for queued copies: one bone per copy.
    v.boneSets = 1;
    // Full weight on a single bone makes the copy follow that matrix rigidly. The bone set makes
    // the vertex 84 bytes long, or 108 with tangents, so the buffer's stride has to allow for it.
    bones[0] = static_cast<std::uint8_t>(boneOffset);
    weights[0] = 1.0f;
  }
  v.bones = bones;
  v.weights = weights;
  // MV1_D3D11_WriteVertex leaves the tangent block out when both pointers are null, which would
  // shorten the vertex and shift those after it.
  if (bump != 0 && v.tangent == nullptr) v.tangent = kZero;
  MV1_D3D11_WriteVertex(cursor, v);
}

// ---- Work buffer ------------------------------------------------------------------------------------

int MV1_D3D11_SetupCommonBuffer(std::int64_t bytes) {
  // The buffer grows and is not shrunk here; a request that already fits returns at once and keeps
  // the contents.
  ModelD3D11WorkBuffer& w = MV1_D3D11_Work;
  if (bytes <= w.size) return 0;
  // Growing discards the old contents, and pointers into the old block become invalid. Data and
  // size are cleared before the allocation so that a failure leaves a consistent empty buffer.
  DXFREE(w.data);
  w.data = nullptr;
  w.size = 0;
  // The head-room keeps small increases from reallocating.
  const std::int64_t size = (bytes + 16384 + 15) / 16 * 16;
  // The size is kept in 32 bits, so a larger request skips the allocation and takes the failure
  // path below with data still null.
  if (size <= 0x7FFFFFFF) w.data = DXALLOC(static_cast<std::size_t>(size));
  if (w.data == nullptr) {
    AddLogFormatUTF16(u"モデル処理用の汎用バッファの作成に失敗しました( サイズ %lld byte )\n",
                      static_cast<long long>(size));
    return -1;
  }
  w.size = static_cast<std::int32_t>(size);
  return 0;
}

void MV1_D3D11_ReleaseCommonBuffer() {
  DXFREE(MV1_D3D11_Work.data);
  // Resetting the record along with the free lets the next MV1_D3D11_SetupCommonBuffer call
  // allocate again, and makes a second release start from the default record.
  MV1_D3D11_Work = ModelD3D11WorkBuffer{};
}

void MV1_D3D11_ResetForTests() {
  MV1_D3D11_ReleaseCommonBuffer();
  MV1_D3D11_Seams = ModelD3D11SeamHooks{};
}

// ---- Views ---------------------------------------------------------------------------------------------

ID3D11ShaderResourceView* MV1_D3D11_GetGraphTextureView(int graph) {
  if (graph == -1) return nullptr;
  // An installed hook replaces the handle lookup entirely; just the -1 test comes before it.
  if (MV1_D3D11_Seams.graphView != nullptr) return MV1_D3D11_Seams.graphView(graph);
  GraphHandleData* data = GetGraphHandleData(graph);
  if (data == nullptr || data->image == nullptr || data->image->pieces == nullptr || data->image->pieceCount <= 0)
    return nullptr;
  // The view comes from the first piece alone, so for an image split into several pieces the
  // others are not reached.
  auto* set = static_cast<D3D11TextureSet*>(data->image->pieces[0].texture);
  return set != nullptr ? set->view : nullptr;
}

ID3D11ShaderResourceView* MV1_D3D11_GetNoTextureView() {
  // True selects the white graph, which leaves a multiplied colour as it is.
  return MV1_D3D11_GetGraphTextureView(MV1_GetNoTextureGraph(true));
}

ID3D11ShaderResourceView* MV1_D3D11_GetModelTextureView(const ModelTextureData& texture) {
  // The first match wins: user graph, then the model's own graph, then the base's alpha variant,
  // then the base graph. A user graph of -1 therefore gives a null view and does not fall back to
  // the others.
  if (texture.hasUserGraph != 0) return MV1_D3D11_GetGraphTextureView(texture.userGraph);
  if (texture.hasOwnGraph != 0) return MV1_D3D11_GetGraphTextureView(texture.ownGraph);
  if (texture.base == nullptr) return nullptr;
  if (texture.base->hasAlphaVariant != 0) return MV1_D3D11_GetGraphTextureView(texture.base->alphaGraph);
  return MV1_D3D11_GetGraphTextureView(texture.base->graph);
}

// ---- Material ------------------------------------------------------------------------------------------

int MV1_D3D11_FrontEndBlendMode(int modelMode, bool alphaMultiply) {
  // Translates a model blend mode into a front-end one. Modes 1 and 2 have separate versions for
  // alpha-multiplied models, mode 3 becomes 16 in both cases, and -1 tells the caller to leave the
  // blend state as it is.
  switch (modelMode) {
    case 0:
    case 4:
    case 10:
    case 11:
    case 14: return modelMode;
    case 1: return alphaMultiply ? 17 : 1;
    case 2: return alphaMultiply ? 18 : 2;
    case 3: return 16;
    default: return -1;
  }
}

namespace {

int MeshBlendMode(const ModelMeshData& mesh) {
  // An override of -1 means none is set, so the material's value applies; the same holds for the
  // parameter below.
  return mesh.blendModeOverride != -1 ? mesh.blendModeOverride : mesh.material->blendMode;
}
int MeshBlendParam(const ModelMeshData& mesh) {
  return mesh.blendParamOverride != -1 ? mesh.blendParamOverride : mesh.material->blendParam;
}

// The factor colour, colour offset and blend that the material and the
// outline share.
void ApplyFactorOffsetBlend(const ModelMeshData& mesh, bool shadowMap) {
  const ModelMaterialData& material = *mesh.material;
  // The blend parameter is on a 0 to 255 scale and the opacity multiplies it: parameter 128 at
  // opacity 0.5 gives an alpha of about 0.251.
  const float factor[4] = {1.0f, 1.0f, 1.0f,
                           static_cast<float>(MeshBlendParam(mesh)) * mesh.values.effectiveOpacity / 255.0f};
  Graphics_D3D11_StateCache_SetBlendFactorColor(factor);
  int offset[3];
  // Offsets go from fractions to whole steps of 255, rounding halves away from zero: 0.5 becomes
  // 128 and -0.5 becomes -128.
  for (int i = 0; i < 3; ++i) offset[i] = static_cast<int>(std::lround(material.colorOffset[i] * 255.0f));
  SetDrawColorOffset(offset[0], offset[1], offset[2]);
  const bool alphaMultiply = mesh.frame != nullptr && mesh.frame->model != nullptr && mesh.frame->model->alphaMultiply;
  // A shadow map pass uses mode 0 whatever the mesh or material asks for.
  const int mode = MV1_D3D11_FrontEndBlendMode(shadowMap ? 0 : MeshBlendMode(mesh), alphaMultiply);
  if (mode >= 0) Graphics_D3D11_StateCache_SetBlend(mode, 0, 0, 0, 0, 0, 0, 0, D3D11StateCache.keepDestAlpha);
}

const ModelTextureData* ModelTexture(const ModelHandleData& model, int index) {
  // Negative and out-of-range indices both yield null, which callers treat as a material without
  // that texture.
  if (index < 0 || model.textures == nullptr || model.base == nullptr || index >= model.base->textureCount)
    return nullptr;
  return &model.textures[index];
}

}  // namespace

// Returns 0 when the mesh is fully transparent and 1 once the state is set. The mesh must have a
// material and a base mesh, as both are dereferenced unchecked.
int MV1_D3D11_SetupMeshMaterial(const ModelMeshData& mesh) {
  const ModelMaterialData& material = *mesh.material;
  const bool shadowMap = MV1_DrawingIntoShadowMap();
  D3D11MaterialParam p{};
  std::memcpy(p.diffuse, material.diffuse, sizeof p.diffuse);
  std::memcpy(p.ambient, material.ambient, sizeof p.ambient);
  std::memcpy(p.specular, material.specular, sizeof p.specular);
  std::memcpy(p.emissive, material.emissive, sizeof p.emissive);
  p.power = material.power;
  // The four rows of the scale belong to diffuse, ambient, specular and emissive in that order.
  // Scaling comes first because the transparency and specular tests below look at the scaled
  // values.
  if (mesh.values.effectiveScaleValid != 0) {
    const float(*scale)[4] = mesh.values.effectiveScale;
    for (int i = 0; i < 4; ++i) {
      p.diffuse[i] *= scale[0][i];
      p.ambient[i] *= scale[1][i];
      p.specular[i] *= scale[2][i];
      p.emissive[i] *= scale[3][i];
    }
  }
  // Leaves before any device state is touched, so a skipped mesh keeps the state of the previous
  // draw.
  if (p.diffuse[3] <= 1e-7f) return 0;
  Graphics_D3D11_StateCache_SetMaterialParam(p, material.extra);
  // The device no longer holds the front end's own material.
  GraphicsDrawState.materialChanged = 1;
  Graphics_D3D11_StateCache_SetCull(shadowMap ? 0 : mesh.baseMesh->cullMode);
  ApplyFactorOffsetBlend(mesh, shadowMap);
  // Specular is switched off when neither the vertices nor the scaled material colour supply any.
  // MV1_D3D11_ShaderSetup reads the cached specular state for its variant, so this has to run
  // before it.
  const bool specular =
      mesh.baseMesh->vertexSpecular != 0 || p.specular[0] > 1e-5f || p.specular[1] > 1e-5f || p.specular[2] > 1e-5f;
  Graphics_D3D11_StateCache_SetSpecular(specular ? 1 : 0);
  Graphics_D3D11_StateCache_SetVSFlagA(mesh.baseMesh->vertexDiffuse);
  Graphics_D3D11_StateCache_SetVSFlagB(mesh.baseMesh->vertexSpecular);
  return 1;
}

void MV1_D3D11_SetupOutlineMaterial(const ModelMeshData& mesh, float outlineWidth) {
  const ModelMaterialData& material = *mesh.material;
  // Ambient, specular and emissive stay zero, so the outline colour is carried by diffuse alone.
  // Its alpha is fixed at 1; the mesh's opacity enters through the factor colour set below.
  D3D11MaterialParam p{};
  p.diffuse[0] = material.outlineColor[0];
  p.diffuse[1] = material.outlineColor[1];
  p.diffuse[2] = material.outlineColor[2];
  p.diffuse[3] = 1.0f;
  p.power = material.power;
  Graphics_D3D11_StateCache_SetMaterialParam(p);
  Graphics_D3D11_StateCache_SetVSParam(outlineWidth);
  Graphics_D3D11_StateCache_SetCull(2);
  ApplyFactorOffsetBlend(mesh, MV1_DrawingIntoShadowMap());
  Graphics_D3D11_StateCache_SetSpecular(0);
}

// ---- Textures ------------------------------------------------------------------------------------------

namespace {

// A null texture leaves the slot's sampler as it was.
void TextureSampler(int slot, const ModelTextureData* texture) {
  if (texture == nullptr) return;
  static constexpr int kFilters[3] = {static_cast<int>(D3D11_FILTER_MIN_MAG_MIP_POINT),
                                      static_cast<int>(D3D11_FILTER_MIN_MAG_MIP_LINEAR),
                                      static_cast<int>(D3D11_FILTER_ANISOTROPIC)};
  // An unknown filter mode falls back to linear. Address modes of zero or less become wrap in the
  // lines below, and W is clamped in every case.
  const int filter = texture->filterMode >= 0 && texture->filterMode <= 2 ? kFilters[texture->filterMode] : kFilters[1];
  Graphics_D3D11_StateCache_SetSamplerFilter(filter, slot);
  const int u = texture->addressU > 0 ? texture->addressU : static_cast<int>(D3D11_TEXTURE_ADDRESS_WRAP);
  const int v = texture->addressV > 0 ? texture->addressV : static_cast<int>(D3D11_TEXTURE_ADDRESS_WRAP);
  Graphics_D3D11_StateCache_SetTextureAddressUVW(u, v, D3D11_TEXTURE_ADDRESS_CLAMP, slot);
}

// Used for lookup-type textures, where wrapping would blend one end of the range into the other.
void ClampLinear(int slot) {
  Graphics_D3D11_StateCache_SetSamplerFilter(static_cast<int>(D3D11_FILTER_MIN_MAG_MIP_LINEAR), slot);
  Graphics_D3D11_StateCache_SetTextureAddressUVW(D3D11_TEXTURE_ADDRESS_CLAMP, D3D11_TEXTURE_ADDRESS_CLAMP,
                                                 D3D11_TEXTURE_ADDRESS_CLAMP, slot);
}

// Sets the slot's sampler as a side effect, but just when the index is valid. The view can still
// be null for a valid texture without a graph.
ID3D11ShaderResourceView* ModelView(const ModelHandleData& model, int index, int slot) {
  const ModelTextureData* texture = ModelTexture(model, index);
  if (texture == nullptr) return nullptr;
  TextureSampler(slot, texture);
  return MV1_D3D11_GetModelTextureView(*texture);
}

// A gradation texture, or the default toon graph of the kind its negative
// index names.
ID3D11ShaderResourceView* GradationView(const ModelHandleData& model, int index, int slot) {
  if (index >= 0) return ModelView(model, index, slot);
  ClampLinear(slot);
  return MV1_D3D11_GetGraphTextureView(MV1_GetDefaultToonGraph(index));
}

ID3D11ShaderResourceView* SphereView(const ModelHandleData& model, const ModelMaterialData& material, int slot) {
  const ModelTextureData* texture = ModelTexture(model, material.sphereMapTexture);
  if (texture == nullptr) return nullptr;
  TextureSampler(slot, texture);
  // Follows the order of MV1_D3D11_GetModelTextureView, with one more test for a base without an
  // image, which needs the material's sphere mode to choose a neutral graph.
  if (texture->hasUserGraph != 0) return MV1_D3D11_GetGraphTextureView(texture->userGraph);
  if (texture->hasOwnGraph != 0) return MV1_D3D11_GetGraphTextureView(texture->ownGraph);
  const ModelBaseTexture* base = texture->base;
  if (base == nullptr) return nullptr;
  if (base->hasAlphaVariant != 0) return MV1_D3D11_GetGraphTextureView(base->alphaGraph);
  // Without an image, white changes nothing when multiplied and black
  // nothing when added.
  if (base->noImage != 0) {
    return MV1_D3D11_GetGraphTextureView(MV1_GetNoTextureGraph(material.sphereMode == 2));
  }
  return MV1_D3D11_GetGraphTextureView(base->graph);
}

}  // namespace

// Slots: 0 base colour, 1 normal map, 2 specular map, 3 and 4 gradations, 5 sphere map, 6
// luminance volume, 7 second texture, 8 to 10 shadow maps. The order has to match the registers
// the pixel shaders read.
int MV1_D3D11_SetupMeshTextures(const ModelMeshData& mesh) {
  const ModelHandleData& model = *mesh.frame->model;
  const ModelMaterialData& material = *mesh.material;
  const int type = material.base != nullptr ? material.base->type : 0;
  const bool toon = type == 1 || type == 2;
  const ModelTextureData* first = material.textureCount >= 1 ? ModelTexture(model, material.firstTexture) : nullptr;

  Matrix4x4F transform{};
  for (int i = 0; i < 4; ++i) transform.m[i][i] = 1.0f;
  if (mesh.frame->textureMatrixSet != 0) transform = mesh.frame->textureMatrix;
  // Scales within 0.0001 of 1 count as unscaled, so the texture transform can stay disabled for
  // ordinary meshes.
  const bool scaled =
      first != nullptr && (std::fabs(first->scaleU - 1.0f) > 1e-4f || std::fabs(first->scaleV - 1.0f) > 1e-4f);
  if (scaled) {
    // Just the two diagonal entries are multiplied, so the scale combines with a frame matrix but
    // leaves its translation alone.
    transform.m[0][0] *= first->scaleU;
    transform.m[1][1] *= first->scaleV;
  }
  Graphics_D3D11_StateCache_SetTexCoordTransform(mesh.frame->textureMatrixSet != 0 || scaled ? 1 : 0, transform);

  // Starts out all null, and all 11 entries are handed over at the end, so an unused slot is
  // passed as null and not with an earlier mesh's view.
  ID3D11ShaderResourceView* views[11]{};
  ID3D11ShaderResourceView* white = nullptr;
  // The white view is looked up on first need and reused, because up to three slots can fall back
  // to it.
  auto White = [&white]() {
    if (white == nullptr) white = MV1_D3D11_GetNoTextureView();
    return white;
  };
  views[0] = first != nullptr ? ModelView(model, material.firstTexture, 0) : nullptr;
  if (views[0] == nullptr) views[0] = White();
  if (material.base != nullptr && material.base->hasNormalMap != 0)
    views[1] = ModelView(model, material.normalMapTexture, 1);
  views[2] = material.specularMap != 0 ? ModelView(model, material.specularMapTexture, 2) : nullptr;
  if (views[2] == nullptr) views[2] = White();
  if (toon) {
    // With a negative index, type 1 gets a default toon graph through GradationView, while type 2
    // skips the lookup and ends up with white.
    if (material.diffuseGradTexture >= 0 || type == 1) views[3] = GradationView(model, material.diffuseGradTexture, 3);
    if (views[3] == nullptr) views[3] = White();
    views[4] = GradationView(model, material.specularGradTexture, 4);
    if (material.sphereMapTexture >= 0) views[5] = SphereView(model, material, 5);
    ClampLinear(6);
    views[6] = MV1_D3D11_Seams.maxLuminanceVolume != nullptr ? MV1_D3D11_Seams.maxLuminanceVolume() : nullptr;
  }
  if (material.textureCount >= 2) views[7] = ModelView(model, material.secondTexture, 7);
  for (int i = 0; i < 3; ++i) {
    // A handle of 0 marks an empty shadow map slot; its view stays null and its sampler is not
    // changed.
    const int handle = GraphicsDrawState.shadowMapSlots[i];
    if (handle == 0) continue;
    ClampLinear(8 + i);
    views[8 + i] = MV1_D3D11_Seams.shadowMapView != nullptr ? MV1_D3D11_Seams.shadowMapView(handle) : nullptr;
  }
  return Graphics_D3D11_StateCache_SetPSTextures(0, 11, views);
}

// ---- Matrices ------------------------------------------------------------------------------------------

namespace {

Matrix3x4D ViewAsMatrix3x4D() {
  Matrix3x4D view{};
  MatrixDoubleToMatrix3x4Double(&view, GraphicsDrawState.view);
  return view;
}

// Offset and count are in floats. The values go into the shared copy, and the dirty flag marks
// that buffer as changed; without a shared copy the call does nothing.
void WriteConstants(int which, int offset, const float* values, int count) {
  float* f = Graphics_D3D11_SharedConstants(which);
  if (f == nullptr) return;
  std::memcpy(f + offset, values, sizeof(float) * static_cast<std::size_t>(count));
  D3D11ConstantBuffers.shared[which]->dirty = 1;
}

constexpr int kWorldMatrixFloat = 44;  // LocalWorldMatrix in the vertex transform constants

}  // namespace

Matrix3x4F MV1_D3D11_DeviceMatrix(const void* matrix, bool shadowMapFlag) {
  Matrix3x4F out{};
  // The pointer is untyped, so the caller must pass a float matrix in single mode and a double
  // matrix in double mode; the wrong kind would be read as garbage.
  if (GraphicsDrawState.modelMatrixDoublePrecision == 0) {
    std::memcpy(&out, matrix, sizeof out);
    return out;
  }
  const auto& m = *static_cast<const Matrix3x4D*>(matrix);
  // A shadow map pass gets the world matrix without the camera's view folded in, and
  // LoadIdentityViewForDoubleMode accordingly leaves the view transform alone.
  if (shadowMapFlag) {
    Matrix3x4DoubleToFloat(&out, m);
    return out;
  }
  // Only view-space values reach the device: large world coordinates lose
  // no precision in the float conversion.
  Matrix3x4D product{};
  MV1_MultiplyMatrix3x4D(&product, m, ViewAsMatrix3x4D());
  Matrix3x4DoubleToFloat(&out, product);
  return out;
}

namespace {

void LoadIdentityViewForDoubleMode(bool shadowMapFlag) {
  // In double mode MV1_D3D11_DeviceMatrix has already multiplied the view in, so the device's view
  // must be identity or it would be applied twice. In single mode and in shadow map passes the
  // device's view is still needed.
  if (GraphicsDrawState.modelMatrixDoublePrecision == 0 || shadowMapFlag) return;
  Matrix4x4F identity{};
  for (int i = 0; i < 4; ++i) identity.m[i][i] = 1.0f;
  Graphics_D3D11_StateCache_SetViewTransform(identity);
}

}  // namespace

void MV1_D3D11_SetFrameWorldMatrix(const ModelFrameData& frame, bool shadowMapFlag) {
  // The precision mode picks the member here and the cast in MV1_D3D11_DeviceMatrix, so the two
  // tests must stay in step.
  const void* source = GraphicsDrawState.modelMatrixDoublePrecision != 0
                           ? static_cast<const void*>(&frame.localToWorldD)
                           : static_cast<const void*>(&frame.localToWorld);
  const Matrix3x4F m = MV1_D3D11_DeviceMatrix(source, shadowMapFlag);
  WriteConstants(kD3D11CbVertexTransforms, kWorldMatrixFloat, &m.m[0][0], 12);
  LoadIdentityViewForDoubleMode(shadowMapFlag);
}

void MV1_D3D11_SetBoneMatrices(const ModelFrameData& frame, const ModelTriangleList& list, bool shadowMapFlag) {
  // The clamp to 54 bones limits the write to 54 * 12 = 648 floats of the constant buffer.
  const int bones = list.boneCount < 0 ? 0 : list.boneCount > 54 ? 54 : list.boneCount;
  const int listed = frame.baseFrame != nullptr ? frame.baseFrame->boneListCount : 0;
  for (int b = 0; b < bones; ++b) {
    // Vertices use bone numbers local to the list; the table maps each to an entry of the frame's
    // bone list.
    const int entry = list.boneTable[b];
    Matrix3x4F m{};
    if (frame.boneList != nullptr && entry >= 0 && entry < listed && frame.boneList[entry] != nullptr) {
      m = MV1_D3D11_DeviceMatrix(frame.boneList[entry], shadowMapFlag);
    } else {
      // A table entry outside the frame's bone list draws unmoved.
      m.m[0][0] = m.m[1][1] = m.m[2][2] = 1.0f;
    }
    // Bone 2 starts at float 24, which is row 6, the same 2 * 3 that MV1_D3D11_WriteVertex stores
    // in the vertex.
    WriteConstants(kD3D11CbVertexExtra, b * 12, &m.m[0][0], 12);
  }
  LoadIdentityViewForDoubleMode(shadowMapFlag);
}

// ---- Shaders -------------------------------------------------------------------------------------------

namespace {

// The range test comes first, so MV1_D3D11_ChooseShaders can ask about any position without
// reading outside the pack.
bool PackHasCode(int position) {
  return position >= 0 && position < kShaderBankModelCount && ShaderCodeBank.model[position].code != nullptr;
}

}  // namespace

// Returns 0 when the pack, a shader or the input layout can't be set up. Lights, fog and specular
// are read from the state cache, so they must be in place before this call.
int MV1_D3D11_ShaderSetup(const ModelMeshData& mesh, int kind, int outline) {
  if (ShaderCodeBank_SetupModel() == 0) return 0;
  const ModelMaterialData& material = *mesh.material;
  ModelD3D11ShaderKey key;
  if (material.alphaTest != 0) {
    key.alphaTest = Graphics_D3D11_AlphaTestInUse(1, material.alphaTestMode);
    Graphics_D3D11_StateCache_SetAlphaTestMode(material.alphaTestMode);
    Graphics_D3D11_StateCache_SetAlphaTestRef(material.alphaTestRef);
  } else {
    // A reference of -1 turns the alpha test off, so that a setting from an earlier material
    // doesn't carry over.
    Graphics_D3D11_StateCache_SetAlphaTestRef(-1);
  }
  const D3D11StateCacheRecord& c = D3D11StateCache;
  key.outline = outline;
  key.drawingShadowMap = MV1_DrawingIntoShadowMap() ? 1 : 0;
  key.skinning = kind == ModelTriangleList_FourBone ? 1 : kind == ModelTriangleList_EightBone ? 2 : 0;
  key.bump = material.base != nullptr && material.base->hasNormalMap != 0 ? 1 : 0;
  // Disabled fog and unknown modes both become 0, which keeps the fog digit within its four
  // places.
  key.fogMode = c.fogEnable != 0 && c.fogMode >= 0 && c.fogMode <= 3 ? c.fogMode : 0;
  for (int slot : GraphicsDrawState.shadowMapSlots)
    if (slot != 0) key.shadowMaps = 1;
  key.lighting = c.lightingEnabled != 0 ? 1 : 0;
  // The enabled lights by type, largest first.
  int types[kD3D11Lights]{};
  for (int i = 0; i < kD3D11Lights; ++i) {
    if (c.lightEnabled[i] == 0) continue;
    // An unknown light type becomes 0 but the light is still counted, so it can push the count
    // past three and lead to per-pixel shaders.
    int t = c.lights[i].type;
    if (t < 1 || t > 3) t = 0;
    int at = key.lightCount++;
    // Insertion sort, largest first: lights of types 1, 3 and 2 end up as 3, 2, 1. Sorting makes
    // the choice independent of which light slots are in use.
    while (at > 0 && types[at - 1] < t) {
      types[at] = types[at - 1];
      --at;
    }
    types[at] = t;
  }
  // With more than three lights these are the three largest types, used if the per-pixel shaders
  // turn out to be absent. With fewer, the rest stay 0.
  for (int i = 0; i < 3; ++i) key.lightTypes[i] = types[i];
  key.materialType = material.base != nullptr ? material.base->type : 0;
  key.variant = MV1_D3D11_MaterialVariant(material, c.specularEnabled != 0);
  const ModelD3D11ShaderChoice choice = MV1_D3D11_ChooseShaders(key, &PackHasCode);

  // Shader objects are created on first use and kept in these arrays, so later draws with the same
  // choice skip the creation.
  ID3D11VertexShader** vs = &D3D11ShaderObjects.modelVS[choice.vertexShader];
  ID3D11PixelShader** ps = &D3D11ShaderObjects.modelPS[choice.pixelShader];
  if (*vs == nullptr && Graphics_D3D11_CreateVertexShaders(&ShaderCodeBank.model[choice.vertexShader], vs, 1) < 0) {
    AddLogTextUTF16(choice.perPixel != 0 ? u"MV1_D3D11_ShaderSetup で頂点シェーダーの作成に失敗しました その１\n"
                                         : u"MV1_D3D11_ShaderSetup で頂点シェーダーの作成に失敗しました その２\n");
    return 0;
  }
  if (*ps == nullptr && Graphics_D3D11_CreatePixelShaders(&ShaderCodeBank.model[choice.pixelShader], ps, 1) < 0) {
    AddLogTextUTF16(choice.perPixel != 0 ? u"MV1_D3D11_ShaderSetup でピクセルシェーダーの作成に失敗しました その１\n"
                                         : u"MV1_D3D11_ShaderSetup でピクセルシェーダーの作成に失敗しました その２\n");
    return 0;
  }
  Graphics_D3D11_StateCache_SetVertexShader(*vs, 0);
  // A geometry shader left from earlier drawing would sit between this vertex and pixel shader, so
  // it is removed.
  if (c.geometryShader != nullptr) Graphics_D3D11_StateCache_SetGeometryShader(nullptr);
  Graphics_D3D11_StateCache_SetPixelShader(*ps, 0);
  // The layout for this bump and skinning pair has to exist before it can be fetched and set on
  // the next line.
  if (Graphics_D3D11_InputLayout_Model_Create(key.bump, key.skinning) < 0) return 0;
  Graphics_D3D11_StateCache_SetInputLayout(Graphics_D3D11_InputLayout_Model(key.bump, key.skinning));
  return 1;
}

// ---- Free skinning ------------------------------------------------------------------------------------

namespace {

// out += m * weight (12 values).
template <class M>
void Accumulate(double out[12], const M& m, double weight) {
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 4; ++c) out[r * 4 + c] += static_cast<double>(m.m[r][c]) * weight;
}

}  // namespace

// Skins on the CPU and uploads the result. Returns -1 if the working copy can't be made; an empty
// list or a missing target buffer counts as success.
int MV1_D3D11_SkinFreeVertices(const ModelFrameData& frame, ModelTriangleList& list, const float* positions,
                               ID3D11Buffer* target) {
  const int bump = list.needsTangents != 0 ? 1 : 0;
  const int stride = MV1_D3D11_GetVertexSize(bump, ModelTriangleList_Free);
  if (list.vertexCount <= 0) return 0;
  const std::size_t bytes = static_cast<std::size_t>(stride) * static_cast<std::size_t>(list.vertexCount);
  // The first call builds a complete vertex copy that stays with the list. Later calls rewrite
  // just the positions and normals in it, so a change to source colours or texture coordinates
  // isn't picked up while the copy exists.
  if (list.freeSkinVertices == nullptr) {
    if (bytes > 0x7FFFFFFFu || list.vertices == nullptr) return -1;
    auto* copy = static_cast<std::uint8_t*>(DXALLOC(bytes));
    if (copy == nullptr) return -1;
    std::uint8_t* cursor = copy;
    const int uvSets = list.mesh != nullptr ? list.mesh->uvSetCount : 0;
    for (int v = 0; v < list.vertexCount; ++v)
      MV1_D3D11_WriteSourceVertex(&cursor, list.vertices[v], ModelTriangleList_Free, bump, uvSets, 0);
    list.freeSkinVertices = copy;
  }
  const bool useDouble = GraphicsDrawState.modelMatrixDoublePrecision != 0;
  const int listed = frame.baseFrame != nullptr ? frame.baseFrame->boneListCount : 0;
  // A source vertex is read for at most eight weights, so a larger count is cut to 8.
  const int pairs = list.weightsPerVertex < 0 ? 0 : list.weightsPerVertex > 8 ? 8 : list.weightsPerVertex;
  auto* out = static_cast<std::uint8_t*>(list.freeSkinVertices);
  for (int v = 0; v < list.vertexCount && list.vertices != nullptr; ++v) {
    const ModelSourceVertex& in = list.vertices[v];
    double m[12]{};
    for (int j = 0; j < pairs; ++j) {
      const float weight = in.weights[j];
      const int bone = in.bones[j];
      // Skipped pairs are not made up for by scaling the others. A vertex with no usable bone
      // keeps a zero matrix and lands at the origin.
      if (weight == 0.0f || frame.boneList == nullptr || bone >= listed || frame.boneList[bone] == nullptr) continue;
      const double w = j == 0 && weight == 1.0f ? 1.0 : weight;
      if (useDouble)
        Accumulate(m, *static_cast<const Matrix3x4D*>(frame.boneList[bone]), w);
      else
        Accumulate(m, *static_cast<const Matrix3x4F*>(frame.boneList[bone]), w);
      // A first weight of exactly 1 settles the vertex, so the remaining pairs are not read.
      if (j == 0 && weight == 1.0f) break;
    }
    // Replacement positions are three floats per vertex in list order; normals still come from the
    // source vertex.
    const float* p = positions != nullptr ? positions + static_cast<std::ptrdiff_t>(v) * 3 : in.position;
    float position[3], normal[3];
    for (int r = 0; r < 3; ++r) {
      // The fourth column is the translation. It is added to the position but left out of the
      // normal, which is a direction, and the normal is not brought back to unit length here.
      position[r] = static_cast<float>(m[r * 4] * p[0] + m[r * 4 + 1] * p[1] + m[r * 4 + 2] * p[2] + m[r * 4 + 3]);
      normal[r] =
          static_cast<float>(m[r * 4] * in.normal[0] + m[r * 4 + 1] * in.normal[1] + m[r * 4 + 2] * in.normal[2]);
    }
    std::uint8_t* at = out + static_cast<std::size_t>(v) * static_cast<std::size_t>(stride);
    // Position and normal are the first 24 bytes of the layout written by MV1_D3D11_WriteVertex,
    // so the rest of the vertex stays untouched.
    std::memcpy(at, position, 12);
    std::memcpy(at + 12, normal, 12);
  }
  // A model's own buffer holds only this list; the shared one holds it at
  // its base vertex.
  ID3D11Buffer* buffer = target;
  UINT first = 0;
  if (buffer == nullptr && list.shared != nullptr) {
    buffer = list.shared->d3d11.vertexBuffer;
    // The offset is in bytes: base vertex 100 at stride 64 starts at 6400, and 50 vertices then
    // end at 9600. The shared buffer must use this same stride.
    first = static_cast<UINT>(list.baseVertex) * static_cast<UINT>(stride);
  }
  if (buffer == nullptr) return 0;
  D3D11_BOX box{};
  // For a buffer, left and right are byte offsets. Bottom and back must be 1, since a box with no
  // height or depth is empty and would update nothing.
  box.left = first;
  box.right = first + static_cast<UINT>(bytes);
  box.bottom = 1;
  box.back = 1;
  // Called directly, never queued for another thread.
  D3D11Ctx_UpdateSubresource(buffer, 0, &box, list.freeSkinVertices, 0, 0, 0);
  return 0;
}

// ---- Vertex fill ------------------------------------------------------------------------------------------

void MV1_D3D11_FillVertexBuffers(ModelBaseHandleData& base) {
  for (int i = 0; i < base.triangleListCount; ++i) {
    const ModelTriangleList& list = base.triangleLists[i];
    // Lists without a shared buffer, system memory for it or source vertices are passed over.
    if (list.shared == nullptr || list.shared->systemVertices == nullptr || list.vertices == nullptr) continue;
    const int copies = MV1_CopiesPerDraw(base, list);
    const int bump = list.needsTangents != 0 ? 1 : 0;
    const int uvSets = list.mesh != nullptr ? list.mesh->uvSetCount : 0;
    // Rigid vertices carry no bone index, so queued copies need the -1 kind, which adds one bone
    // per copy.
    const bool rigidCopies = base.queuedCopies != 0 && list.kind == ModelTriangleList_Rigid;
    // At least 1, so that the offset still advances from copy to copy for a list without bones.
    const int bones = list.boneCount > 0 ? list.boneCount : 1;
    // Starts at the list's base vertex in shared memory. From there the cursor runs on through all
    // copies, so they lie one after another and each written vertex must be exactly one stride
    // long.
    auto* cursor = static_cast<std::uint8_t*>(list.shared->systemVertices) +
                   static_cast<std::size_t>(list.baseVertex) * static_cast<std::size_t>(list.shared->stride);
    for (int k = 0; k < copies; ++k) {
      for (int v = 0; v < list.vertexCount; ++v) {
        if (rigidCopies)
          MV1_D3D11_WriteSourceVertex(&cursor, list.vertices[v], -1, bump, uvSets, k);
        else
          MV1_D3D11_WriteSourceVertex(&cursor, list.vertices[v], list.kind, bump, uvSets, k * bones);
      }
    }
  }
}

}  // namespace GameLib
