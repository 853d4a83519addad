// Direct3D 9 model set-up: material, blend, texture stages, outline and the
// toon lighting on the processor.
#include "DxModelD3D9.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "DxGraphics.h"
#include "DxGraphicsSystem.h"
#include "DxMemory.h"
#include "Windows/DxGraphicsD3D9Device.h"
#include "Windows/DxGraphicsD3D9Shader.h"

namespace GameLib {

using namespace standin;

// The factors set here are what MV1_D3D9_BlendDescription later hands to the device. With
// `alphaMultiply` modes 1 to 3 use a source factor of ONE, because colours that already carry
// their alpha must not be multiplied by it again. Mode 10 ignores the flag and keeps SRCALPHA.
void MV1_D3D9_SetBlend(ModelD3D9MaterialState& state, int blendMode, bool alphaMultiply) {
  const std::int32_t source = static_cast<std::int32_t>(alphaMultiply ? D3DBLEND_ONE : D3DBLEND_SRCALPHA);
  auto set = [&state](bool on, DWORD src, DWORD dest, DWORD op) {
    state.blendOn = on ? 1 : 0;
    state.srcBlend = static_cast<std::int32_t>(src);
    state.destBlend = static_cast<std::int32_t>(dest);
    state.blendOp = static_cast<std::int32_t>(op);
  };
  switch (blendMode) {
    // Mode 0 leaves -1 in the three factor fields instead of a value from an earlier mesh.
    case 0:
      state.blendOn = 0;
      state.srcBlend = state.destBlend = state.blendOp = -1;
      break;
    case 1: set(true, static_cast<DWORD>(source), D3DBLEND_INVSRCALPHA, D3DBLENDOP_ADD); break;
    case 2: set(true, static_cast<DWORD>(source), D3DBLEND_ONE, D3DBLENDOP_ADD); break;
    // REVSUBTRACT takes the source from the target: target minus source times its factor.
    case 3: set(true, static_cast<DWORD>(source), D3DBLEND_ONE, D3DBLENDOP_REVSUBTRACT); break;
    // A ZERO source factor with SRCCOLOR on the target gives target times source, a plain multiply
    // in which the source alpha plays no part.
    case 4:
    case 11: set(true, D3DBLEND_ZERO, D3DBLEND_SRCCOLOR, D3DBLENDOP_ADD); break;
    case 10: set(true, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, D3DBLENDOP_ADD); break;
    case 14: set(true, D3DBLEND_ONE, D3DBLEND_ZERO, D3DBLENDOP_ADD); break;
    // A mode with no case keeps the values `state` came in with, so the caller has to pass a state
    // whose blend fields already hold something usable.
    default: break;  // left as they are
  }
}

namespace {

// Special kinds share one shader family: the bits that select features the
// family lacks are taken out of the values before the features are added.
void ReduceForSpecialKind(ModelD3D9ShaderIndex& index, int kind) {
  // The shader numbers are mixed-radix: each feature is a digit with its own step. An expression
  // of the form step * ((value / step) % radix) isolates one digit, and subtracting it sets that
  // digit to zero without touching the others. Here the step is 2 and the radix 84, so 173 (168 +
  // 4 + 1) becomes 169: the low bit and the multiples of 168 stay.
  index.pixelVariant -= 2 * ((index.pixelVariant / 2) % 84);
  index.pixelShader -= 2 * ((index.pixelShader / 2) % 10);
  // The vertex shader loses its digits at steps 3840, 2, 40 and 160 and its low bit. For example
  // 4363 (3840 + 320 + 160 + 40 + 2 + 1) comes out as 320. As each line clears only its own digit,
  // their order does not matter.
  index.vertexShader -= 3840 * ((index.vertexShader / 3840) % 3);
  index.vertexShader -= 2 * ((index.vertexShader / 2) % 20);
  index.vertexShader -= 40 * ((index.vertexShader / 40) % 4);
  index.vertexShader -= 160 * ((index.vertexShader / 160) % 2);
  index.vertexShader -= index.vertexShader % 2;
  // The kind then picks a block of its own, 230400 numbers wide; kind 3 starts at 691200.
  index.pixelShader += kind * 230400;
}

}  // namespace

// Computes values only and sets no device state. The shader offsets are added to what `index`
// already holds, so the caller must pass a freshly prepared index for each mesh; a second call on
// the same one would count every feature twice. A return of 0 means the mesh is to be skipped: the
// colours in `state` have been written by then, but the index and the other state fields have not.
int MV1_D3D9_MeshMaterialValues(ModelD3D9ShaderIndex& index, ModelD3D9MaterialState& state, const ModelMeshData& mesh,
                                bool shaders, bool shadowMap, bool lightingSwitch) {
  const ModelMaterialData& material = *mesh.material;
  const ModelBaseMaterial* baseMaterial = material.base;
  const int type = baseMaterial != nullptr ? baseMaterial->type : 0;
  const bool toon = type == 1 || type == 2;
  const bool special = type >= 3 && type <= 8;

  // Colours, scaled when the mesh has valid colour scales.
  const float* sources[4] = {material.diffuse, material.ambient, material.specular, material.emissive};
  // Same order as `sources`, and the same order in which effectiveScale keeps its four rows:
  // diffuse, ambient, specular, emissive.
  float* targets[4] = {state.diffuse, state.ambient, state.specular, state.emissive};
  const bool scaled = mesh.values.effectiveScaleValid != 0;
  for (int c = 0; c < 4; ++c)
    for (int e = 0; e < 4; ++e)
      targets[c][e] = scaled ? sources[c][e] * mesh.values.effectiveScale[c][e] : sources[c][e];
  // Tested after scaling, so a mesh faded out through its colour scale is skipped as well as one
  // whose material is transparent.
  if (state.diffuse[3] <= 1e-7f) return 0;

  state.alphaTest = 1;
  state.alphaTestMode = material.alphaTestMode;
  state.alphaTestRef = material.alphaTestRef;
  // An override of -1 means the mesh has none and the material's own value counts.
  const int blendParam = mesh.blendParamOverride != -1 ? mesh.blendParamOverride : material.blendParam;
  // The opacity becomes the alpha byte of the texture factor, with the colour bytes left white. A
  // parameter of 255 at opacity 0.5 gives 127.5, cut to 127, so the factor is 0x7FFFFFFF. The
  // limits have to come before the cast, since converting a float outside the integer's range is
  // undefined.
  float alpha = static_cast<float>(blendParam) * mesh.values.effectiveOpacity;
  if (!(alpha > 0.0f)) alpha = 0.0f;  // also catches NaN
  if (alpha > 255.0f) alpha = 255.0f;
  state.textureFactor = (static_cast<std::uint32_t>(alpha) << 24) | 0x00FFFFFFu;
  // Drawing into a shadow map turns blending off whatever the mesh or material asks for.
  const int blendMode = shadowMap ? 0 : (mesh.blendModeOverride != -1 ? mesh.blendModeOverride : material.blendMode);
  MV1_D3D9_SetBlend(state, blendMode,
                    mesh.frame != nullptr && mesh.frame->model != nullptr && mesh.frame->model->alphaMultiply != 0);
  state.textureCount = material.textureCount;

  // The scaled colours are tested, so a scale can switch specular off. The alpha of the specular
  // colour does not count.
  bool specularOn = mesh.baseMesh->vertexSpecular != 0 || state.specular[0] > 1e-5f || state.specular[1] > 1e-5f ||
                    state.specular[2] > 1e-5f;
  // Without shaders the toon stages bring in the specular colour themselves, as a stage argument,
  // where they use it. Direct3D's own specular step adds it once more after the last stage, so it
  // has to stay off.
  if (toon && !shaders) specularOn = false;
  state.specularOn = specularOn ? 1 : 0;
  // Toon and special materials do not use the device's lighting, so the caller's switch matters
  // only for the remaining types.
  state.lightingOn = (toon || special) ? 0 : (lightingSwitch ? 1 : 0);

  // The reduction has to come before the additions below. Run after them, it would remove the
  // normal map and specular offsets this function is about to add.
  if (special) ReduceForSpecialKind(index, type);
  // Pixel shader and pixel variant are two numberings of the same choice, so each feature steps
  // both. A type 1 material with diffuseGradBlend 2, specularGradBlend 1 and specular on, but no
  // second texture, normal map or specular map, adds 1920 + 160 + 80 + 1 = 2161 to the first and
  // 161280 + 1344 + 672 + 1 = 163297 to the second.
  if (type == 1) {
    index.pixelShader += 1920;
    index.pixelVariant += 161280;
    if (material.diffuseGradBlend == 2) {
      index.pixelShader += 160;
      index.pixelVariant += 1344;
    }
    // The added specular gradation is chosen only when there is specular light to add.
    if (material.specularGradBlend == 1 && specularOn) {
      index.pixelShader += 80;
      index.pixelVariant += 672;
    }
  } else if (type == 2) {
    index.pixelShader += 2880;
    index.pixelVariant += 169344;
    if (material.sphereMode == 2) {
      index.pixelShader += 320;
      index.pixelVariant += 2688;
    } else if (material.sphereMode == 1) {
      index.pixelShader += 640;
      index.pixelVariant += 5376;
    }
  }
  // The + 1 keeps blend type 0 apart from having no second texture, which adds nothing. Blend type
  // 1 adds 2 * 3840 = 7680 to the pixel shader and 2 * 16128 = 32256 to the variant.
  if (material.textureCount >= 2) {
    index.pixelShader += (material.multiTextureBlend + 1) * 3840;
    index.pixelVariant += (material.multiTextureBlend + 1) * 16128;
  }
  // A normal map is the one feature here that changes the vertex variant as well as the other
  // three numbers.
  if (baseMaterial != nullptr && baseMaterial->hasNormalMap != 0) {
    index.vertexShader += 160;
    index.pixelShader += 20;
    index.vertexVariant += 4;
    index.pixelVariant += 168;
  }
  if (specularOn) {
    index.vertexShader += 1;
    index.pixelShader += 1;
    index.pixelVariant += 1;
  }
  if (material.specularMap != 0) {
    index.pixelShader += 40;
    index.pixelVariant += 336;
  }
  return 1;
}

// The number of source coordinate sets the stride is worked out from. The lower limit of 1 gives a
// list without a mesh or coordinates room for one set all the same.
int MV1_D3D9_LitVertexSets(const ModelTriangleList& list) {
  const int uvSets = list.mesh != nullptr ? list.mesh->uvSetCount : 0;
  return std::clamp(uvSets, 1, 6);
}

// Each vertex has 32 bytes of position, normal and two colours, then coordinate sets of 16 bytes
// each. The 4 stands for the two 16-byte rows of that head plus two sets beyond the counted ones.
// One set gives (1 + 4) * 16 = 80 bytes, enough for sets 0 to 2, of which
// MV1_D3D9_LightToonVertices fills 1 and 2. Six sets give 160 bytes.
int MV1_D3D9_LitVertexStride(const ModelTriangleList& list) { return (MV1_D3D9_LitVertexSets(list) + 4) * 16; }

// Builds the copy once and stores it in the list; later calls return at once, so changed source
// vertices are not picked up while the copy exists. An empty list, a size beyond 32 bits or a
// failed allocation returns false and leaves the list as it was.
bool MV1_D3D9_BuildLitVertexCopy(ModelTriangleList& list) {
  if (list.litVertices != nullptr) return true;
  const int uvSets = list.mesh != nullptr ? list.mesh->uvSetCount : 0;
  const std::size_t entry = MV1_D3D9_LitVertexStride(list);
  const std::size_t bytes = entry * static_cast<std::size_t>(list.vertexCount);
  if (list.vertexCount <= 0 || bytes > 0xFFFFFFFFu) return false;
  auto* out = static_cast<std::uint8_t*>(DXCALLOC(bytes));
  if (out == nullptr) return false;
  // With no source vertices the loop does not run, yet the copy is still stored and the call
  // succeeds.
  for (int v = 0; v < list.vertexCount && list.vertices != nullptr; ++v) {
    const ModelSourceVertex& in = list.vertices[v];
    std::uint8_t* at = out + entry * static_cast<std::size_t>(v);
    // Only a rigid list can take position and normal straight from its source. For the other kinds
    // bytes 0 to 23 are not written here, and whoever skins the list has to fill them before
    // MV1_D3D9_LightToonVertices reads them.
    if (list.kind == ModelTriangleList_Rigid) {
      std::memcpy(at, in.position, 12);
      std::memcpy(at + 12, in.normal, 12);
    }
    std::memcpy(at + 24, &in.diffuse, 4);
    std::memcpy(at + 28, &in.specular, 4);
    // The loop uses the unclamped count, up to eight sets. That still fits: above five sets the
    // stride is 160 bytes, and eight sets end at 32 + 8 * 16 = 160.
    for (int set = 0; set < uvSets && set < 8; ++set) {
      // Coordinates are padded to four floats, with 1 in the third and fourth.
      const float uv[4] = {in.uv[set][0], in.uv[set][1], 1.0f, 1.0f};
      std::memcpy(at + 32 + set * 16, uv, 16);
    }
  }
  list.litVertices = out;
  return true;
}

// Positions of the outline hull, four floats per vertex with the fourth left at 0. They are built
// once and kept in the list, so the outline width is baked in and a later change of the material's
// width has no effect while the array exists. For lists that are not rigid the array is only
// allocated and zeroed.
bool MV1_D3D9_BuildOutlinePositions(ModelTriangleList& list) {
  if (list.outlinePositions != nullptr) return true;
  // A negative count is taken as 0, and the extra entry means an empty list still asks for 16
  // bytes rather than none.
  const std::size_t bytes = (static_cast<std::size_t>(list.vertexCount < 0 ? 0 : list.vertexCount) + 1) * 16;
  if (bytes > 0xFFFFFFFFu) return false;
  auto* out = static_cast<float*>(MemAllocBase(static_cast<std::uint32_t>(bytes), 16, __FILE__, __LINE__));
  if (out == nullptr) return false;
  std::memset(out, 0, bytes);
  if (list.kind == ModelTriangleList_Rigid && list.vertices != nullptr) {
    const float width =
        list.mesh != nullptr && list.mesh->material != nullptr ? list.mesh->material->outlineWidth : 0.0f;
    // Each vertex moves along its normal by the width: position (1, 2, 3) with normal (0, 1, 0)
    // and width 0.5 gives (1, 2.5, 3).
    for (int v = 0; v < list.vertexCount; ++v)
      for (int axis = 0; axis < 3; ++axis)
        out[v * 4 + axis] = list.vertices[v].position[axis] + list.vertices[v].normal[axis] * width;
  }
  list.outlinePositions = out;
  return true;
}

// The order of `out` is a contract with ApplySampler, which passes the entries to sampler states
// 17, 16 and 18 in turn. Mode 2 is the only one that filters between mip levels, and an unknown
// mode is drawn as plain linear.
void MV1_D3D9_FilterModes(int mode, D3DTEXTUREFILTERTYPE out[3]) {
  switch (mode) {
    case 0: out[0] = D3DTEXF_POINT, out[1] = D3DTEXF_POINT, out[2] = D3DTEXF_NONE; break;
    case 2: out[0] = D3DTEXF_ANISOTROPIC, out[1] = D3DTEXF_LINEAR, out[2] = D3DTEXF_LINEAR; break;
    default: out[0] = D3DTEXF_LINEAR, out[1] = D3DTEXF_LINEAR, out[2] = D3DTEXF_NONE; break;
  }
}

// Splits the hue from the brightness: the largest channel becomes 1 and the others keep their
// ratio to it, so (0.5, 0.25, 0) gives (1, 0.5, 0). The toon lighting passes the brightness on
// separately, as a texture coordinate.
void MV1_D3D9_NormalizeColourToMax(float red, float green, float blue, float* outRed, float* outGreen, float* outBlue) {
  float largest = red, smallest = red;
  if (green > largest) largest = green;
  if (blue > largest) largest = blue;
  if (green < smallest) smallest = green;
  if (blue < smallest) smallest = blue;
  // Near black and near grey both give white. The test on the sum also protects the divisions
  // below, since a sum of at least 1e-5 means the largest channel is above zero.
  if (red + green + blue < 1e-5f || largest - smallest < 1e-5f) {
    *outRed = *outGreen = *outBlue = 1.0f;
    return;
  }
  *outRed = red / largest;
  *outGreen = green / largest;
  *outBlue = blue / largest;
}

// `out` must not be the same object as `a` or `b`: its cells are written while both inputs are
// still being read.
Matrix3x4D* MV1_MultiplyMatrix3x4D(Matrix3x4D* out, const Matrix3x4D& a, const Matrix3x4D& b) {
  // Rows hold the output coordinate: x' = row . (x, y, z, 1). Applying a
  // first then b gives b's rows over a's.
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 4; ++c) {
      // The fourth row of both matrices is taken as (0, 0, 0, 1), so b's translation enters only
      // in column 3. If a moves x by 1 and b doubles x, out.m[0][3] is 2 * 1 + 0 = 2.
      double v = b.m[r][0] * a.m[0][c] + b.m[r][1] * a.m[1][c] + b.m[r][2] * a.m[2][c];
      if (c == 3) v += b.m[r][3];
      out->m[r][c] = v;
    }
  }
  return out;
}

// ---- Hand-over points ---------------------------------------------------------------------

IDirect3DBaseTexture9* MV1_D3D9_SeamGraphTexture(int graph) {
  // Graph -1 and an unset hook both give null, which the callers treat as no texture and may
  // replace with a fallback.
  if (graph == -1 || MV1_D3D9_Seams.graphTexture == nullptr) return nullptr;
  return MV1_D3D9_Seams.graphTexture(graph);
}

IDirect3DBaseTexture9* MV1_D3D9_SeamMaxLuminanceVolume() {
  return MV1_D3D9_Seams.maxLuminanceVolume != nullptr ? MV1_D3D9_Seams.maxLuminanceVolume() : nullptr;
}

IDirect3DBaseTexture9* MV1_D3D9_SeamShadowMapTexture(int handle) {
  // Both 0 and -1 count as no shadow map here, unlike graphs, where only -1 does.
  if (handle == 0 || handle == -1 || MV1_D3D9_Seams.shadowMapTexture == nullptr) return nullptr;
  return MV1_D3D9_Seams.shadowMapTexture(handle);
}

namespace {

constexpr int kVertexFloatKind = 0;
constexpr int kPixelFloatKind = 3;
constexpr int kModelConstantSet = 2;

}  // namespace

// Material constants go to set 2; MV1_D3D9_SeamWriteMatrixConst writes to set 0 and passes 0 as
// the last argument.
void MV1_D3D9_SeamWriteVertexConst(int reg, const float (*values)[4], int count) {
  Graphics_D3D9_ShaderConst_Write(&D3D9ShaderConstants, kVertexFloatKind, kModelConstantSet, reg, values, count, 1);
}

void MV1_D3D9_SeamWritePixelConst(int reg, const float (*values)[4], int count) {
  Graphics_D3D9_ShaderConst_Write(&D3D9ShaderConstants, kPixelFloatKind, kModelConstantSet, reg, values, count, 1);
}

void MV1_D3D9_SeamWriteMatrixConst(int reg, const float (*values)[4], int count) {
  Graphics_D3D9_ShaderConst_Write(&D3D9ShaderConstants, kVertexFloatKind, 0, reg, values, count, 0);
}

// ---- Blend block ----------------------------------------------------------------------------

D3D9BlendDescription MV1_D3D9_BlendDescription(const ModelD3D9MaterialState& state) {
  D3D9BlendDescription d{};
  D3D9BlendSetup& b = d.blend;
  b.alphaTestEnable = state.alphaTest;
  // Comparison modes outside the device's range keep the current one.
  b.alphaFunc = state.alphaTestMode >= 1 && state.alphaTestMode <= 8 ? state.alphaTestMode : -1;
  // The reference is compared with an 8-bit alpha, so values outside 0 to 255 are brought to the
  // nearest end.
  b.alphaRef = std::clamp(state.alphaTestRef, 0, 255);
  b.alphaBlendEnable = state.blendOn;
  // Separate alpha blending is off, so alpha uses the same factors as colour; the three alpha
  // fields below are only carried along.
  b.separateAlphaBlendEnable = 0;
  b.textureFactor = state.textureFactor;
  b.srcBlend = state.srcBlend;
  b.destBlend = state.destBlend;
  b.blendOp = state.blendOp;
  b.srcBlendAlpha = state.reserved[0];
  b.destBlendAlpha = state.reserved[1];
  b.blendOpAlpha = state.reserved[2];
  // The limit keeps the copy below inside both stage arrays.
  b.stageCount = std::clamp(state.stageCount, 0, kD3D9Stages);
  for (int s = 0; s < b.stageCount; ++s) d.stages[s] = state.stages[s];
  return d;
}

namespace {

std::int16_t Op(DWORD value) { return static_cast<std::int16_t>(value); }

// One stage of the block: the texture, its coordinate set and the colour
// and alpha combinations.
void SetStage(ModelD3D9MaterialState& state, int s, IDirect3DBaseTexture9* texture, int texCoord, DWORD colorOp,
              DWORD colorArg1, DWORD colorArg2, DWORD alphaOp, DWORD alphaArg1, DWORD alphaArg2) {
  // A stage beyond the array is dropped without an error.
  if (s < 0 || s >= kD3D9Stages) return;
  D3D9StageSetup& st = state.stages[s];
  // The whole stage is reset first, which also clears resultToTemp. A caller that wants that flag
  // has to set it after this call.
  st = D3D9StageSetup{};
  st.texture = texture;
  st.texCoordIndex = texCoord;
  st.colorOp = Op(colorOp);
  st.colorArg1 = Op(colorArg1);
  st.colorArg2 = Op(colorArg2);
  st.alphaOp = Op(alphaOp);
  st.alphaArg1 = Op(alphaArg1);
  st.alphaArg2 = Op(alphaArg2);
  // The count only ever grows to the highest stage used, so the set-up functions put it back to 0
  // before their first stage.
  if (s + 1 > state.stageCount) state.stageCount = s + 1;
}

// Only the texture of a stage (the shader path leaves the operations to
// the pixel shader).
void SetStageTexture(ModelD3D9MaterialState& state, int s, IDirect3DBaseTexture9* texture) {
  if (s < 0 || s >= kD3D9Stages) return;
  state.stages[s] = D3D9StageSetup{};
  state.stages[s].texture = texture;
  // On the shader path the coordinate index equals the stage number. Stages left out in between
  // stay at their reset values but are still counted: textures in 0 and 7 alone give a count of 8.
  state.stages[s].texCoordIndex = s;
  if (s + 1 > state.stageCount) state.stageCount = s + 1;
}

// Returns null for an index outside the model's textures, so callers can pass the negative values
// that mean no texture without testing them first.
const ModelTextureData* ModelTexture(const ModelHandleData& model, int index) {
  if (index < 0 || model.textures == nullptr || model.base == nullptr || index >= model.base->textureCount)
    return nullptr;
  return &model.textures[index];
}

// The graph a model texture draws with: the user's, the model's own, or
// the loaded one.
int TextureGraph(const ModelTextureData* texture) {
  if (texture == nullptr) return -1;
  if (texture->hasUserGraph != 0) return texture->userGraph;
  if (texture->hasOwnGraph != 0) return texture->ownGraph;
  return texture->base != nullptr ? texture->base->graph : -1;
}

IDirect3DBaseTexture9* WhiteTexture() { return MV1_D3D9_SeamGraphTexture(MV1_GetNoTextureGraph(true)); }
IDirect3DBaseTexture9* BlackTexture() { return MV1_D3D9_SeamGraphTexture(MV1_GetNoTextureGraph(false)); }

// The sampler states a model texture brings to its stage.
void ApplySampler(int stage, const ModelTextureData* texture) {
  // With no texture the stage keeps the sampler states it had.
  if (texture == nullptr) return;
  // An address mode of 0 or less counts as unset and wraps. The third coordinate has no setting of
  // its own and uses the one for u.
  const int u = texture->addressU > 0 ? texture->addressU : static_cast<int>(D3DTADDRESS_WRAP);
  const int v = texture->addressV > 0 ? texture->addressV : static_cast<int>(D3DTADDRESS_WRAP);
  Graphics_D3D9_StateCache_SetTextureAddressUVW(u, v, u, stage);
  D3DTEXTUREFILTERTYPE filters[3];
  MV1_D3D9_FilterModes(texture->filterMode, filters);
  Graphics_D3D9_StateCache_SetSamplerFilter(stage, 17, static_cast<int>(filters[0]));
  Graphics_D3D9_StateCache_SetSamplerFilter(stage, 16, static_cast<int>(filters[1]));
  Graphics_D3D9_StateCache_SetSamplerFilter(stage, 18, static_cast<int>(filters[2]));
}

// For lookup textures, the volume and shadow maps. Clamping stops a coordinate at or past the edge
// from wrapping: a brightness of 1 would otherwise be filtered together with the dark end of a
// gradation.
void ClampLinear(int stage) {
  Graphics_D3D9_StateCache_SetTextureAddressUVW(D3DTADDRESS_CLAMP, D3DTADDRESS_CLAMP, D3DTADDRESS_CLAMP, stage);
  Graphics_D3D9_StateCache_SetSamplerFilter(stage, 17, D3DTEXF_LINEAR);
  Graphics_D3D9_StateCache_SetSamplerFilter(stage, 16, D3DTEXF_LINEAR);
  Graphics_D3D9_StateCache_SetSamplerFilter(stage, 18, D3DTEXF_NONE);
}

// A model texture's device texture and samplers, or the fallback graph's.
IDirect3DBaseTexture9* BindModelTexture(const ModelHandleData& model, int index, int stage,
                                        IDirect3DBaseTexture9* fallback) {
  const ModelTextureData* texture = ModelTexture(model, index);
  // There are two ways to the fallback: for an invalid index the sampler states stay untouched,
  // while a texture without a device texture has already set them.
  if (texture == nullptr) return fallback;
  ApplySampler(stage, texture);
  IDirect3DBaseTexture9* device = MV1_D3D9_SeamGraphTexture(TextureGraph(texture));
  return device != nullptr ? device : fallback;
}

// A gradation texture: a model texture, or the default toon graph of the
// kind (-1, -2) its index names.
IDirect3DBaseTexture9* GradationTexture(const ModelHandleData& model, int index, int stage) {
  if (index >= 0) return BindModelTexture(model, index, stage, nullptr);
  ClampLinear(stage);
  return MV1_D3D9_SeamGraphTexture(MV1_GetDefaultToonGraph(index));
}

// The sphere map: a texture without an image adds nothing (black) or
// multiplies by one (white).
IDirect3DBaseTexture9* SphereTexture(const ModelHandleData& model, const ModelMaterialData& material, int stage) {
  const ModelTextureData* texture = ModelTexture(model, material.sphereMapTexture);
  // A graph given by the user takes the place of the missing image, so the neutral texture is used
  // only without one.
  if (texture != nullptr && texture->base != nullptr && texture->base->noImage != 0 && texture->hasUserGraph == 0)
    return material.sphereMode == 2 ? WhiteTexture() : BlackTexture();
  return BindModelTexture(model, material.sphereMapTexture, stage, nullptr);
}

// The frame's texture transform with the first texture's scales on its
// diagonal.
Matrix4x4F TextureTransform(const ModelMeshData& mesh, const ModelTextureData* first, bool* scaled) {
  // Starts from the identity, which a frame with its own texture matrix replaces whole.
  Matrix4x4F m{};
  for (int i = 0; i < 4; ++i) m.m[i][i] = 1.0f;
  const ModelFrameData* frame = mesh.frame;
  if (frame != nullptr && frame->textureMatrixSet != 0) m = frame->textureMatrix;
  const float su = first != nullptr ? first->scaleU : 1.0f;
  const float sv = first != nullptr ? first->scaleV : 1.0f;
  *scaled = std::fabs(su - 1.0f) > 1e-4f || std::fabs(sv - 1.0f) > 1e-4f;
  // Only the two diagonal cells are scaled; the matrix's translation is not. Scales within 0.0001
  // of 1 count as unscaled.
  if (*scaled) {
    m.m[0][0] *= su;
    m.m[1][1] *= sv;
  }
  return m;
}

void ApplyBlock(ModelD3D9MaterialState& state, bool shaderPath) {
  const D3D9BlendDescription d = MV1_D3D9_BlendDescription(state);
  Graphics_D3D9_StateCache_SetCustomBlend(d, shaderPath ? 1 : 0);
}

// The stage that fades by the texture factor when it is not opaque, then
// the closing stage.
void FinishFixedStages(ModelD3D9MaterialState& state, int s, int blendMode) {
  // Skipped at full opacity, which saves a stage.
  if ((state.textureFactor >> 24) < 255u) {
    // Mode 11 multiplies the target, so it must fade towards white, not by alpha. BLENDFACTORALPHA
    // mixes the current colour with the factor's white: at alpha 127 a black pixel becomes about
    // 0.5, and at alpha 0 it is white and leaves the target unchanged. The other modes scale the
    // alpha instead.
    if (blendMode == 11)
      SetStage(state, s++, nullptr, 0, D3DTOP_BLENDFACTORALPHA, D3DTA_CURRENT, D3DTA_TFACTOR, D3DTOP_SELECTARG1,
               D3DTA_CURRENT, D3DTA_CURRENT);
    else
      SetStage(state, s++, nullptr, 0, D3DTOP_SELECTARG1, D3DTA_CURRENT, D3DTA_CURRENT, D3DTOP_MODULATE, D3DTA_CURRENT,
               D3DTA_TFACTOR);
  }
  // Direct3D stops at the first disabled stage, so this closes the chain and keeps operations of
  // an earlier, longer one from being applied.
  SetStage(state, s, nullptr, 0, D3DTOP_DISABLE, D3DTA_CURRENT, D3DTA_CURRENT, D3DTOP_DISABLE, D3DTA_CURRENT,
           D3DTA_CURRENT);
}

int MeshBlendMode(const ModelMeshData& mesh) {
  return mesh.blendModeOverride != -1 ? mesh.blendModeOverride : mesh.material->blendMode;
}

void ApplyMaterial(const float diffuse[4], const float ambient[4], const float specular[4], const float emissive[4],
                   float power, const float extra[4]) {
  D3DMATERIAL9 m{};
  m.Diffuse = {diffuse[0], diffuse[1], diffuse[2], diffuse[3]};
  m.Ambient = {ambient[0], ambient[1], ambient[2], ambient[3]};
  m.Specular = {specular[0], specular[1], specular[2], specular[3]};
  m.Emissive = {emissive[0], emissive[1], emissive[2], emissive[3]};
  m.Power = power;
  Graphics_D3D9_StateCache_SetMaterialParam(m, extra);
  // The device no longer holds the front end's own material.
  GraphicsDrawState.materialChanged = 1;
}

void ApplyColorOffset(const ModelMaterialData& material) {
  int v[3];
  // Rounded to the nearest value, so an offset of 0.5 gives 127.5 and then 128.
  for (int i = 0; i < 3; ++i) v[i] = static_cast<int>(std::lround(material.colorOffset[i] * 255.0f));
  SetDrawColorOffset(v[0], v[1], v[2]);
}

}  // namespace

// Returns 0 before any device state is touched when the mesh is invisible, so a skipped mesh
// leaves the cached states alone. `specularOn` may be null and is written only on success.
int MV1_D3D9_SetupMeshMaterial(ModelD3D9ShaderIndex& index, ModelD3D9MaterialState& state, const ModelMeshData& mesh,
                               bool shadowMap, int* specularOn) {
  const bool shaders = GraphicsSystemFlags.shadersAvailable != 0;
  if (MV1_D3D9_MeshMaterialValues(index, state, mesh, shaders, shadowMap, LightState.lightingOff == 0) == 0) return 0;
  const ModelMaterialData& material = *mesh.material;
  const int type = material.base != nullptr ? material.base->type : 0;
  const bool toon = type == 1 || type == 2;
  ApplyMaterial(state.diffuse, state.ambient, state.specular, state.emissive, material.power, material.extra);
  // In a shadow map the mesh's own cull mode is replaced by 0.
  Graphics_D3D9_StateCache_SetCull(shadowMap ? 0 : mesh.baseMesh->cullMode);
  ApplyColorOffset(material);
  Graphics_D3D9_StateCache_SetSpecular(state.specularOn);
  // Without shaders MV1_D3D9_LightToonVertices writes the lit colours into the vertices, so the
  // vertex colours have to be used even when the mesh has none of its own.
  if (toon && !shaders) {
    Graphics_D3D9_StateCache_SetUseVertexDiffuse(1);
    Graphics_D3D9_StateCache_SetUseVertexSpecular(1);
  } else {
    Graphics_D3D9_StateCache_SetUseVertexDiffuse(mesh.baseMesh->vertexDiffuse != 0 ? 1 : 0);
    Graphics_D3D9_StateCache_SetUseVertexSpecular(mesh.baseMesh->vertexSpecular != 0 ? 1 : 0);
  }
  // Toon and special materials switch the cached device lighting off directly. The others go
  // through the front end's EnableLighting, which follows the user's own switch.
  if (state.lightingOn == 0 && (toon || (type >= 3 && type <= 8)))
    Graphics_D3D9_StateCache_SetLighting(0);
  else
    EnableLighting(LightState.lightingOff == 0 ? 1 : 0);
  if (specularOn != nullptr) *specularOn = state.specularOn;
  return 1;
}

// The shader path gives each texture a fixed stage: 0 first, 1 normal map, 2 specular map, 3 and 4
// gradations, 5 sphere map, 6 luminance volume, 7 second texture and 8 to 10 shadow maps. The
// fixed path builds a chain without gaps, whose length depends on the material. Both collect the
// stages in `state` and send them in one go through ApplyBlock.
void MV1_D3D9_SetupMeshTextures(ModelHandleData& model, ModelD3D9MaterialState& state, const ModelMeshData& mesh,
                                bool shaderPath, bool specularOn) {
  const ModelMaterialData& material = *mesh.material;
  const int type = material.base != nullptr ? material.base->type : 0;
  const bool toon = type == 1 || type == 2;
  const ModelTextureData* first = material.textureCount >= 1 ? ModelTexture(model, material.firstTexture) : nullptr;
  state.stageCount = 0;
  // Clears what the previous mesh left, as the code below fills only the stages it needs.
  for (D3D9StageSetup& st : state.stages) st = D3D9StageSetup{};

  bool scaled = false;
  const Matrix4x4F transform = TextureTransform(mesh, first, &scaled);
  if (shaderPath) {
    // Two rows of the transform for the vertex shader: u' and v'.
    float rows[2][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}};
    // The matrix is applied to row vectors, so u' and v' are its first two columns. They are
    // turned into rows here so that the shader can form each with one dot product.
    if (scaled)
      for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 4; ++c) rows[r][c] = transform.m[c][r];
    MV1_D3D9_SeamWriteVertexConst(88, rows, 2);

    SetStageTexture(state, 0, BindModelTexture(model, material.textureCount >= 1 ? material.firstTexture : -1, 0,
                                               WhiteTexture()));
    if (material.base != nullptr && material.base->hasNormalMap != 0)
      SetStageTexture(state, 1, BindModelTexture(model, material.normalMapTexture, 1, nullptr));
    // A toon material without a specular map gets white here, which leaves a multiplied value as
    // it is.
    if (material.specularMap != 0)
      SetStageTexture(state, 2, BindModelTexture(model, material.specularMapTexture, 2, WhiteTexture()));
    else if (toon)
      SetStageTexture(state, 2, WhiteTexture());
    if (toon) {
      // Without a model texture type 1 uses a default toon graph, with any index below -2 treated
      // as -1, and type 2 uses white.
      if (material.diffuseGradTexture >= 0)
        SetStageTexture(state, 3, BindModelTexture(model, material.diffuseGradTexture, 3, nullptr));
      else
        SetStageTexture(state, 3, type == 1 ? GradationTexture(model, material.diffuseGradTexture < -2
                                                                          ? -1
                                                                          : material.diffuseGradTexture, 3)
                                            : WhiteTexture());
      SetStageTexture(state, 4, GradationTexture(model, material.specularGradTexture < -2 ? -1
                                                                                          : material.specularGradTexture,
                                                 4));
      if (material.sphereMapTexture >= 0) SetStageTexture(state, 5, SphereTexture(model, material, 5));
      if (type == 1) {
        IDirect3DBaseTexture9* volume = MV1_D3D9_SeamMaxLuminanceVolume();
        if (volume != nullptr) {
          ClampLinear(6);
          SetStageTexture(state, 6, volume);
        }
        const float colour[1][4] = {
            {material.outlineColor[0], material.outlineColor[1], material.outlineColor[2], material.outlineColor[3]}};
        MV1_D3D9_SeamWritePixelConst(6, colour, 1);
        // The reciprocal width, or 0 for a width of 0 or less to avoid dividing by it. A width of
        // 4 gives 0.25 in all four components.
        const float inverse = material.outlineWidth > 0.0f ? 1.0f / material.outlineWidth : 0.0f;
        const float widths[1][4] = {{inverse, inverse, inverse, inverse}};
        MV1_D3D9_SeamWritePixelConst(7, widths, 1);
      }
    }
    if (material.textureCount >= 2)
      SetStageTexture(state, 7, BindModelTexture(model, material.secondTexture, 7, nullptr));
    // The stage follows the slot, not the number of maps found: if slot 0 has no texture, slot 1
    // still goes to stage 9.
    for (int i = 0; i < 3 && i < GraphicsDrawState.shadowMapCount; ++i) {
      IDirect3DBaseTexture9* shadow = MV1_D3D9_SeamShadowMapTexture(GraphicsDrawState.shadowMapSlots[i]);
      if (shadow == nullptr) continue;
      ClampLinear(8 + i);
      SetStageTexture(state, 8 + i, shadow);
    }
    ApplyBlock(state, true);
    Graphics_D3D9_ResetTexCoordIndices();
    return;
  }

  // The cast relies on Matrix4x4F holding sixteen floats in the same order as D3DMATRIX.
  Graphics_D3D9_StateCache_SetTexCoordTransform(1, reinterpret_cast<const D3DMATRIX*>(&transform), -1);
  int s = 0;
  // The sampler stage is the literal 0 because `s++` stands in the same argument list, and C++
  // does not fix the order in which arguments are evaluated. Where a call below reads `s` for its
  // texture, the increment is a separate statement for the same reason.
  SetStage(state, s++,
           BindModelTexture(model, material.textureCount >= 1 ? material.firstTexture : -1, 0, WhiteTexture()), 0,
           D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE);
  // The second texture reads coordinate set 1. In toon materials that set holds the brightness for
  // the gradation, so they get no second texture on this path.
  if (!toon && material.textureCount >= 2) {
    DWORD op = D3DTOP_BLENDTEXTUREALPHA;
    if (material.multiTextureBlend == 1) op = D3DTOP_ADD;
    if (material.multiTextureBlend == 2) op = D3DTOP_MODULATE;
    if (material.multiTextureBlend == 3) op = D3DTOP_MODULATE2X;
    SetStage(state, s, BindModelTexture(model, material.secondTexture, s, nullptr), 1, op, D3DTA_TEXTURE,
             D3DTA_CURRENT, D3DTOP_SELECTARG1, D3DTA_CURRENT, D3DTA_CURRENT);
    ++s;
  }
  // Set 2 holds the sphere coordinates that MV1_D3D9_LightToonVertices derives from the normal.
  // Mode 1 adds, mode 3 leaves the stage out, and the remaining modes multiply.
  if (type == 2 && material.sphereMapTexture >= 0 && material.sphereMode != 3) {
    SetStage(state, s, SphereTexture(model, material, s), 2, material.sphereMode == 1 ? D3DTOP_ADD : D3DTOP_MODULATE,
             D3DTA_TEXTURE, D3DTA_CURRENT, D3DTOP_SELECTARG1, D3DTA_CURRENT, D3DTA_CURRENT);
    ++s;
  }
  if (toon) {
    const bool temp = D3D9Device.tempRegister != 0;
    const int gradStage = s;
    // Set 1 carries the light brightness written by MV1_D3D9_LightToonVertices, so the texture
    // turns brightness into a tone.
    SetStage(state, s, GradationTexture(model, material.diffuseGradTexture, s), 1,
             material.diffuseGradBlend == 0 ? D3DTOP_BLENDTEXTUREALPHA : D3DTOP_MODULATE, D3DTA_TEXTURE,
             D3DTA_CURRENT, D3DTOP_SELECTARG1, D3DTA_CURRENT, D3DTA_CURRENT);
    ++s;
    if (type == 1) {
      const int index = material.specularGradTexture;
      IDirect3DBaseTexture9* texture;
      if (index == -1 || (!temp && material.specularGradBlend == 1)) {
        ClampLinear(s);
        texture = MV1_D3D9_SeamGraphTexture(MV1_GetDefaultToonGraph(index));
      } else {
        texture = GradationTexture(model, index, s);
      }
      // With a temporary register the specular gradation can be tinted before it is combined. The
      // diffuse result is parked in TEMP, the next stage multiplies the gradation by the specular
      // colour, and the last one adds or blends the two. The flag is set after SetStage has filled
      // the gradation stage, because SetStage would clear it.
      if (temp) {
        state.stages[gradStage].resultToTemp = 1;
        SetStage(state, s++, texture, 2, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_SPECULAR, D3DTOP_SELECTARG1,
                 D3DTA_CURRENT, D3DTA_CURRENT);
        SetStage(state, s++, nullptr, 0,
                 material.specularGradBlend == 1 ? D3DTOP_ADD : D3DTOP_BLENDCURRENTALPHA, D3DTA_CURRENT, D3DTA_TEMP,
                 D3DTOP_SELECTARG1, D3DTA_CURRENT, D3DTA_CURRENT);
      } else {
        // Without the register there is nowhere to keep the diffuse result, so the gradation goes
        // straight onto the current colour, without the tint from the vertex specular colour.
        SetStage(state, s++, texture, 2,
                 material.specularGradBlend == 1 ? D3DTOP_ADD : D3DTOP_BLENDTEXTUREALPHA, D3DTA_TEXTURE,
                 D3DTA_CURRENT, D3DTOP_SELECTARG1, D3DTA_CURRENT, D3DTA_CURRENT);
      }
    } else {
      // Type 2 has no specular gradation; the specular colour computed per vertex is added
      // directly.
      SetStage(state, s++, nullptr, 0, D3DTOP_ADD, D3DTA_SPECULAR, D3DTA_CURRENT, D3DTOP_SELECTARG1, D3DTA_CURRENT,
               D3DTA_CURRENT);
    }
  }
  (void)specularOn;
  FinishFixedStages(state, s, MeshBlendMode(mesh));
  ApplyBlock(state, false);
}

void MV1_D3D9_SetupOutlineTextures(ModelHandleData& model, ModelD3D9MaterialState& state, const ModelMeshData& mesh,
                                   bool shaderPath) {
  (void)model;
  state.stageCount = 0;
  for (D3D9StageSetup& st : state.stages) st = D3D9StageSetup{};
  // Stage 0 gets white and stages 1 and 2 are passed on with null textures, giving a count of 3,
  // so the mesh's own textures do not take part in the outline.
  if (shaderPath) {
    SetStageTexture(state, 0, WhiteTexture());
    SetStageTexture(state, 1, nullptr);
    SetStageTexture(state, 2, nullptr);
    ApplyBlock(state, true);
    return;
  }
  // White times the diffuse colour leaves the outline colour itself, which the closing stages then
  // fade by the texture factor.
  SetStage(state, 0, WhiteTexture(), 0, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_MODULATE, D3DTA_TEXTURE,
           D3DTA_DIFFUSE);
  FinishFixedStages(state, 1, MeshBlendMode(mesh));
  ApplyBlock(state, false);
}

// Sets the state the outline pass draws with: the outline colour as diffuse with alpha 1, and no
// other light. Unlike MV1_D3D9_SetupMeshMaterial it never skips the mesh; opacity enters only
// through the texture factor. The result is that of the final lighting call.
int MV1_D3D9_SetupOutlineMaterial(ModelD3D9MaterialState& state, const ModelMeshData& mesh, float outlineWidth) {
  const ModelMaterialData& material = *mesh.material;
  const float diffuse[4] = {material.outlineColor[0], material.outlineColor[1], material.outlineColor[2], 1.0f};
  const float none[4] = {0, 0, 0, 0};
  std::memcpy(state.diffuse, diffuse, sizeof(diffuse));
  std::memset(state.ambient, 0, sizeof(state.ambient));
  std::memset(state.specular, 0, sizeof(state.specular));
  std::memset(state.emissive, 0, sizeof(state.emissive));
  ApplyMaterial(diffuse, none, none, none, 0.0f, nullptr);
  // The width is repeated in all four components, so the shader can scale a whole vector with the
  // one constant.
  const float width[1][4] = {{outlineWidth, outlineWidth, outlineWidth, outlineWidth}};
  MV1_D3D9_SeamWriteVertexConst(42, width, 1);
  // The cull mode is fixed for outlines and does not follow the mesh's.
  Graphics_D3D9_StateCache_SetCull(2);
  ApplyColorOffset(material);

  state.alphaTest = 1;
  state.alphaTestMode = material.alphaTestMode;
  state.alphaTestRef = material.alphaTestRef;
  const int blendParam = mesh.blendParamOverride != -1 ? mesh.blendParamOverride : material.blendParam;
  float alpha = static_cast<float>(blendParam) * mesh.values.effectiveOpacity;
  // Written this way round so that NaN also becomes 0.
  if (!(alpha > 0.0f)) alpha = 0.0f;
  if (alpha > 255.0f) alpha = 255.0f;
  state.textureFactor = (static_cast<std::uint32_t>(alpha) << 24) | 0x00FFFFFFu;
  // The outline has its own blend table: the source factor stays SRCALPHA even for models with
  // multiplied alpha, and modes without a case, such as 3 and 14, keep the factors already in
  // `state`.
  auto set = [&state](DWORD src, DWORD dest) {
    state.blendOn = 1;
    state.srcBlend = static_cast<std::int32_t>(src);
    state.destBlend = static_cast<std::int32_t>(dest);
    state.blendOp = static_cast<std::int32_t>(D3DBLENDOP_ADD);
  };
  switch (MeshBlendMode(mesh)) {
    case 0:
      state.blendOn = 0;
      state.srcBlend = state.destBlend = state.blendOp = -1;
      break;
    case 1:
    case 10: set(D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA); break;
    case 2: set(D3DBLEND_SRCALPHA, D3DBLEND_ONE); break;
    case 4:
    case 11: set(D3DBLEND_ZERO, D3DBLEND_SRCCOLOR); break;
    default: break;
  }
  state.textureCount = 0;
  state.specularOn = 0;
  state.lightingOn = 0;
  Graphics_D3D9_StateCache_SetSpecular(0);
  return Graphics_D3D9_StateCache_SetLighting(0);
}

// ---- Lighting on the processor -------------------------------------------------------------

namespace {

struct V3 {
  float x, y, z;
};
V3 Sub(V3 a, V3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
float Dot(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
V3 Normalised(V3 v) {
  const float length = std::sqrt(Dot(v, v));
  // A vector of practically no length is returned as it is, so a zero normal yields dot products
  // of 0 rather than NaN.
  return length > 1e-20f ? V3{v.x / length, v.y / length, v.z / length} : v;
}
V3 FromD3D(const D3DVECTOR& v) { return {v.x, v.y, v.z}; }

std::uint8_t ToByte(float value) {
  // NaN and negative values become 0. Fractions are cut off, not rounded, so 254.9999 is stored as
  // 254.
  if (!(value > 0.0f)) return 0;
  if (value >= 255.0f) return 255;
  return static_cast<std::uint8_t>(value);
}

// The channels (blue, green, red, alpha) of a D3DCOLOR as 0-255 floats.
void ColourBytes(std::uint32_t c, float out[4]) {
  // 0xFF804020 gives 32, 64, 128, 255: blue comes from the low byte. PackBytes is the reverse.
  for (int i = 0; i < 4; ++i) out[i] = static_cast<float>((c >> (8 * i)) & 0xFF);
}

std::uint32_t PackBytes(const float bgra[4]) {
  // Each byte is widened to 32 unsigned bits before the shift; as a plain int, a high alpha byte
  // shifted by 24 would reach the sign bit.
  return static_cast<std::uint32_t>(ToByte(bgra[0])) | static_cast<std::uint32_t>(ToByte(bgra[1])) << 8 |
         static_cast<std::uint32_t>(ToByte(bgra[2])) << 16 | static_cast<std::uint32_t>(ToByte(bgra[3])) << 24;
}

void MaterialBytes(const D3DCOLORVALUE& c, float out[4]) {
  // Reordered to blue, green, red, alpha so that material colours and vertex colours can stand in
  // for each other below.
  const float v[4] = {c.b, c.g, c.r, c.a};
  for (int i = 0; i < 4; ++i) out[i] = std::clamp(v[i] * 255.0f, 0.0f, 255.0f);
}

// One enabled light with its cone cosines, computed once per call instead of once per vertex. The
// pointer refers into the state cache.
struct PreparedLight {
  const D3DLIGHT9* light;
  float cosHalfTheta, cosHalfPhi;
};

}  // namespace

// Lights the list's vertex copy in place for the fixed toon stages. Colours go to bytes 24 to 31,
// the gradation coordinates to set 1 and, by type, specular brightness or sphere coordinates to
// set 2. The copy must exist with positions and normals filled in, and the material, lights and
// view must be current before the call. `world` is null when the copy is already in world space.
void MV1_D3D9_LightToonVertices(ModelTriangleList& list, bool normalizeNormals, const Matrix4x4F* world,
                                 bool sphereCoordinates) {
  if (list.litVertices == nullptr || list.mesh == nullptr || list.mesh->material == nullptr) return;
  const int type = list.mesh->material->type;
  if (type != 1 && type != 2) return;
  const D3D9StateCacheRecord& cache = D3D9StateCache;
  const D3DMATERIAL9& material = cache.material;
  float diffuseBytes[4], specularBytes[4];
  MaterialBytes(material.Diffuse, diffuseBytes);
  MaterialBytes(material.Specular, specularBytes);

  PreparedLight lights[kD3D9Lights];
  int lightCount = 0;
  for (int i = 0; i < kD3D9Lights; ++i) {
    if (cache.lightEnabled[i] == 0) continue;
    const D3DLIGHT9& l = cache.lights[i];
    lights[lightCount++] = {&l, std::cos(l.Theta * 0.5f), std::cos(l.Phi * 0.5f)};
  }
  // The eye in world space: the view's translation taken back through its
  // rotation.
  const Matrix4x4D& view = GraphicsDrawState.view;
  // With row vectors the view maps p to p * R + t, so the eye is -t times the transpose of R. This
  // holds only while R is a pure rotation. With no rotation and t = (0, 0, 5) the eye is at (0, 0,
  // -5).
  const V3 eye{static_cast<float>(-(view.m[3][0] * view.m[0][0] + view.m[3][1] * view.m[0][1] +
                                    view.m[3][2] * view.m[0][2])),
               static_cast<float>(-(view.m[3][0] * view.m[1][0] + view.m[3][1] * view.m[1][1] +
                                    view.m[3][2] * view.m[1][2])),
               static_cast<float>(-(view.m[3][0] * view.m[2][0] + view.m[3][1] * view.m[2][1] +
                                    view.m[3][2] * view.m[2][2]))};
  const bool sphere = type == 2 && sphereCoordinates;

  const std::size_t entry = MV1_D3D9_LitVertexStride(list);
  auto* bytes = static_cast<std::uint8_t*>(list.litVertices);
  for (int v = 0; v < list.vertexCount; ++v) {
    std::uint8_t* at = bytes + entry * static_cast<std::size_t>(v);
    float p[3], n[3];
    std::memcpy(p, at, 12);
    std::memcpy(n, at + 12, 12);
    V3 position{p[0], p[1], p[2]};
    V3 normal{n[0], n[1], n[2]};
    // The normal goes through the upper three rows only, so translation does not affect it, and it
    // comes out at unit length whatever `normalizeNormals` says. The flag makes a difference only
    // without a world matrix.
    if (world != nullptr) {
      const auto& m = world->m;
      position = {p[0] * m[0][0] + p[1] * m[1][0] + p[2] * m[2][0] + m[3][0],
                  p[0] * m[0][1] + p[1] * m[1][1] + p[2] * m[2][1] + m[3][1],
                  p[0] * m[0][2] + p[1] * m[1][2] + p[2] * m[2][2] + m[3][2]};
      normal = Normalised({n[0] * m[0][0] + n[1] * m[1][0] + n[2] * m[2][0],
                           n[0] * m[0][1] + n[1] * m[1][1] + n[2] * m[2][1],
                           n[0] * m[0][2] + n[1] * m[1][2] + n[2] * m[2][2]});
    }
    if (normalizeNormals) normal = Normalised(normal);
    const V3 toEye = Normalised(Sub(eye, position));

    // The cached global ambient is the starting value; every light in reach adds its own ambient
    // to it.
    float ambient[3] = {cache.ambient[0], cache.ambient[1], cache.ambient[2]};
    float diffuse[3] = {0, 0, 0}, specular[3] = {0, 0, 0};
    float intensity = 0.0f;
    for (int i = 0; i < lightCount; ++i) {
      const D3DLIGHT9& l = *lights[i].light;
      V3 toLight;
      float weight = 1.0f;
      if (l.Type == D3DLIGHT_DIRECTIONAL) {
        toLight = Normalised({-l.Direction.x, -l.Direction.y, -l.Direction.z});
      } else {
        const V3 offset = Sub(FromD3D(l.Position), position);
        const float d = std::sqrt(Dot(offset, offset));
        // A range of 0 or less means no limit. A light out of reach adds nothing, not even
        // ambient.
        if (l.Range > 0.0f && d > l.Range) continue;
        toLight = Normalised(offset);
        // Constant, linear and quadratic attenuation: with 1, 0.5 and 0 at distance 2 the weight
        // is 1 / 2 = 0.5. A denominator that is not positive counts as no attenuation.
        const float denominator = l.Attenuation0 + l.Attenuation1 * d + l.Attenuation2 * d * d;
        weight = denominator > 0.0f ? 1.0f / denominator : 1.0f;
        if (l.Type == D3DLIGHT_SPOT) {
          const float rho = Dot(Normalised(FromD3D(l.Direction)), {-toLight.x, -toLight.y, -toLight.z});
          // The spot fades evenly between the outer and inner cone. With half-angle cosines of 0.9
          // inside and 0.8 outside, a direction at 0.85 gives 0.5. The lower limit avoids a
          // division by zero when both cones are equal.
          float span = lights[i].cosHalfTheta - lights[i].cosHalfPhi;
          if (span < 1e-7f) span = 1e-7f;
          weight *= std::clamp((rho - lights[i].cosHalfPhi) / span, 0.0f, 1.0f);
        }
      }
      const float lambert = std::max(0.0f, Dot(normal, toLight));
      // Type 2 leaves the angle out of the colour, because the angle reaches the gradation texture
      // through `intensity`; with it the shading would be applied twice. Type 1 keeps it here and
      // separates the brightness afterwards.
      const float colourFactor = type == 2 ? weight : weight * lambert;
      diffuse[0] += l.Diffuse.r * colourFactor;
      diffuse[1] += l.Diffuse.g * colourFactor;
      diffuse[2] += l.Diffuse.b * colourFactor;
      intensity += lambert * weight;
      ambient[0] += l.Ambient.r * weight;
      ambient[1] += l.Ambient.g * weight;
      ambient[2] += l.Ambient.b * weight;
      // A surface turned away from the light gets no highlight. The others use the half vector
      // between eye and light, raised to the material's power.
      if (lambert > 0.0f) {
        const V3 half = Normalised({toEye.x + toLight.x, toEye.y + toLight.y, toEye.z + toLight.z});
        const float highlight = std::pow(std::max(0.0f, Dot(normal, half)), material.Power) * weight;
        specular[0] += l.Specular.r * highlight;
        specular[1] += l.Specular.g * highlight;
        specular[2] += l.Specular.b * highlight;
      }
    }

    std::uint32_t vertexDiffuse, vertexSpecular;
    std::memcpy(&vertexDiffuse, at + 24, 4);
    std::memcpy(&vertexSpecular, at + 28, 4);
    float baseDiffuse[4], baseSpecular[4];
    // The source vertices are preferred because the colours in the copy are overwritten below;
    // starting from them on the next call would light an already lit colour again.
    if (list.mesh->vertexDiffuse != 0)
      ColourBytes(list.vertices != nullptr ? list.vertices[v].diffuse : vertexDiffuse, baseDiffuse);
    else
      std::memcpy(baseDiffuse, diffuseBytes, sizeof(baseDiffuse));
    if (list.mesh->vertexSpecular != 0)
      ColourBytes(list.vertices != nullptr ? list.vertices[v].specular : vertexSpecular, baseSpecular);
    else
      std::memcpy(baseSpecular, specularBytes, sizeof(baseSpecular));
    // Channel order of the byte arrays: blue, green, red, alpha.
    float outDiffuse[4], outSpecular[4];
    float set1[2], set2[2];
    bool writeSet2 = true;
    if (type == 2) {
      const float materialAmbient[3] = {material.Ambient.b, material.Ambient.g, material.Ambient.r};
      // The light sums are in red, green, blue order and the byte arrays the other way round,
      // hence the index 2 - c. For blue, ambient 0.2 * material 0.5 * 255 + base 100 * light 0.8
      // is 105.5, stored as 105.
      for (int c = 0; c < 3; ++c) {
        const int light = 2 - c;  // blue is the third light channel
        outDiffuse[c] = std::min(ambient[light] * materialAmbient[c] * 255.0f + baseDiffuse[c] * diffuse[light],
                                 254.9999f);
        outSpecular[c] = std::min(baseSpecular[c] * specular[light], 254.9999f);
      }
      set1[0] = set1[1] = intensity;
      // Without sphere coordinates set 2 keeps what the copy already holds there.
      writeSet2 = sphere;
      if (sphere) {
        // The normal in view space picks the point on the sphere map, moved from -1..1 to 0..1. A
        // normal straight along the view axis hits the centre (0.5, 0.5); v is flipped because
        // texture rows run downwards, so a normal pointing up gives v = 0.
        set2[0] = 0.5f + 0.5f * static_cast<float>(normal.x * view.m[0][0] + normal.y * view.m[1][0] +
                                                   normal.z * view.m[2][0]);
        set2[1] = 0.5f - 0.5f * static_cast<float>(normal.x * view.m[0][1] + normal.y * view.m[1][1] +
                                                   normal.z * view.m[2][1]);
      }
    } else {
      // Red first here, matching the light sums, unlike the blue-first array of type 2.
      const float materialAmbient[3] = {material.Ambient.r, material.Ambient.g, material.Ambient.b};
      float lit[3], hue[3], shine[3];
      for (int c = 0; c < 3; ++c) lit[c] = diffuse[c] + ambient[c] * materialAmbient[c];
      // Only the hue goes into the vertex colour, while the brightness becomes the gradation
      // coordinate. Light of (0.5, 0.25, 0) gives the hue (1, 0.5, 0) and a coordinate of 0.5.
      // Keeping the brightness in both would darken the result twice.
      MV1_D3D9_NormalizeColourToMax(lit[0], lit[1], lit[2], &hue[0], &hue[1], &hue[2]);
      MV1_D3D9_NormalizeColourToMax(specular[0], specular[1], specular[2], &shine[0], &shine[1], &shine[2]);
      for (int c = 0; c < 3; ++c) {
        outDiffuse[c] = baseDiffuse[c] * hue[2 - c];
        outSpecular[c] = baseSpecular[c] * shine[2 - c];
      }
      // The same value goes into u and v, so a gradation works whether it runs across or down its
      // texture.
      set1[0] = set1[1] = std::max({lit[0], lit[1], lit[2]});
      set2[0] = set2[1] = std::max({specular[0], specular[1], specular[2]});
    }
    // Alpha is taken from the vertex or the material and is not changed by light.
    outDiffuse[3] = baseDiffuse[3];
    outSpecular[3] = baseSpecular[3];
    const std::uint32_t packedDiffuse = PackBytes(outDiffuse), packedSpecular = PackBytes(outSpecular);
    std::memcpy(at + 24, &packedDiffuse, 4);
    std::memcpy(at + 28, &packedSpecular, 4);
    // Offsets 48 and 64 are coordinate sets 1 and 2, written over any source coordinates copied
    // there. Only eight bytes are stored, so the padding in the third and fourth floats is left
    // alone.
    std::memcpy(at + 32 + 16, set1, 8);
    if (writeSet2) std::memcpy(at + 32 + 32, set2, 8);
  }
}

}  // namespace GameLib
