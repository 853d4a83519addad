// Direct3D 9 model set-up that needs no device.
#include "DxModelD3D9.h"

#include <cstring>

#include "DxMemory.h"

namespace GameLib {

using namespace standin;

void MV1_D3D9_SetBlend(ModelD3D9MaterialState& state, int blendMode, bool alphaMultiply) {
  const std::int32_t source = static_cast<std::int32_t>(alphaMultiply ? D3DBLEND_ONE : D3DBLEND_SRCALPHA);
  auto set = [&state](bool on, DWORD src, DWORD dest, DWORD op) {
    state.blendOn = on ? 1 : 0;
    state.srcBlend = static_cast<std::int32_t>(src);
    state.destBlend = static_cast<std::int32_t>(dest);
    state.blendOp = static_cast<std::int32_t>(op);
  };
  switch (blendMode) {
    case 0:
      state.blendOn = 0;
      state.srcBlend = state.destBlend = state.blendOp = -1;
      break;
    case 1: set(true, static_cast<DWORD>(source), D3DBLEND_INVSRCALPHA, D3DBLENDOP_ADD); break;
    case 2: set(true, static_cast<DWORD>(source), D3DBLEND_ONE, D3DBLENDOP_ADD); break;
    case 3: set(true, static_cast<DWORD>(source), D3DBLEND_ONE, D3DBLENDOP_REVSUBTRACT); break;
    case 4:
    case 11: set(true, D3DBLEND_ZERO, D3DBLEND_SRCCOLOR, D3DBLENDOP_ADD); break;
    case 10: set(true, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, D3DBLENDOP_ADD); break;
    case 14: set(true, D3DBLEND_ONE, D3DBLEND_ZERO, D3DBLENDOP_ADD); break;
    default: break;  // left as they are
  }
}

namespace {

// Special kinds share one shader family: the bits that select features the
// family lacks are taken out of the values before the features are added.
void ReduceForSpecialKind(ModelD3D9ShaderIndex& index, int kind) {
  index.pixelVariant -= 2 * ((index.pixelVariant / 2) % 84);
  index.pixelShader -= 2 * ((index.pixelShader / 2) % 10);
  index.vertexShader -= 3840 * ((index.vertexShader / 3840) % 3);
  index.vertexShader -= 2 * ((index.vertexShader / 2) % 20);
  index.vertexShader -= 40 * ((index.vertexShader / 40) % 4);
  index.vertexShader -= 160 * ((index.vertexShader / 160) % 2);
  index.vertexShader -= index.vertexShader % 2;
  index.pixelShader += kind * 230400;
}

}  // namespace

int MV1_D3D9_SetupMeshMaterial(ModelD3D9ShaderIndex& index, ModelD3D9MaterialState& state, const ModelMeshData& mesh,
                               bool shaders, bool shadowMap, bool lightingSwitch) {
  const ModelMaterialData& material = *mesh.material;
  const ModelBaseMaterial* baseMaterial = material.base;
  const int type = baseMaterial != nullptr ? baseMaterial->type : 0;
  const bool toon = type == 1 || type == 2;
  const bool special = type >= 3 && type <= 8;

  // Colours, scaled when the mesh has valid colour scales.
  const float* sources[4] = {material.diffuse, material.ambient, material.specular, material.emissive};
  float* targets[4] = {state.diffuse, state.ambient, state.specular, state.emissive};
  const bool scaled = mesh.values.effectiveScaleValid != 0;
  for (int c = 0; c < 4; ++c)
    for (int e = 0; e < 4; ++e)
      targets[c][e] = scaled ? sources[c][e] * mesh.values.effectiveScale[c][e] : sources[c][e];
  if (state.diffuse[3] <= 1e-7f) return 0;

  state.alphaTest = 1;
  state.alphaTestMode = material.alphaTestMode;
  state.alphaTestRef = material.alphaTestRef;
  const int blendParam = mesh.blendParamOverride != -1 ? mesh.blendParamOverride : material.blendParam;
  float alpha = static_cast<float>(blendParam) * mesh.values.effectiveOpacity;
  if (!(alpha > 0.0f)) alpha = 0.0f;  // also catches NaN
  if (alpha > 255.0f) alpha = 255.0f;
  state.textureFactor = (static_cast<std::uint32_t>(alpha) << 24) | 0x00FFFFFFu;
  const int blendMode = shadowMap ? 0 : (mesh.blendModeOverride != -1 ? mesh.blendModeOverride : material.blendMode);
  MV1_D3D9_SetBlend(state, blendMode,
                    mesh.frame != nullptr && mesh.frame->model != nullptr && mesh.frame->model->alphaMultiply != 0);
  state.textureCount = material.textureCount;

  bool specularOn = mesh.baseMesh->vertexSpecular != 0 || state.specular[0] > 1e-5f || state.specular[1] > 1e-5f ||
                    state.specular[2] > 1e-5f;
  if (toon && !shaders) specularOn = false;
  state.specularOn = specularOn ? 1 : 0;
  state.lightingOn = (toon || special) ? 0 : (lightingSwitch ? 1 : 0);

  if (special) ReduceForSpecialKind(index, type);
  if (type == 1) {
    index.pixelShader += 1920;
    index.pixelVariant += 161280;
    if (material.diffuseGradBlend == 2) {
      index.pixelShader += 160;
      index.pixelVariant += 1344;
    }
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
  if (material.textureCount >= 2) {
    index.pixelShader += (material.multiTextureBlend + 1) * 3840;
    index.pixelVariant += (material.multiTextureBlend + 1) * 16128;
  }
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

bool MV1_D3D9_BuildLitVertexCopy(ModelTriangleList& list) {
  if (list.litVertices != nullptr) return true;
  const int uvSets = list.mesh != nullptr ? list.mesh->uvSetCount : 0;
  const std::size_t entry = static_cast<std::size_t>(uvSets + 4) * 16;
  const std::size_t bytes = entry * static_cast<std::size_t>(list.vertexCount);
  if (list.vertexCount <= 0 || bytes > 0xFFFFFFFFu) return false;
  auto* out = static_cast<std::uint8_t*>(DXCALLOC(bytes));
  if (out == nullptr) return false;
  for (int v = 0; v < list.vertexCount && list.vertices != nullptr; ++v) {
    const ModelSourceVertex& in = list.vertices[v];
    std::uint8_t* at = out + entry * static_cast<std::size_t>(v);
    if (list.kind == ModelTriangleList_Rigid) {
      std::memcpy(at, in.position, 12);
      std::memcpy(at + 12, in.normal, 12);
    }
    std::memcpy(at + 24, &in.diffuse, 4);
    std::memcpy(at + 28, &in.specular, 4);
    for (int set = 0; set < uvSets && set < 8; ++set) {
      const float uv[4] = {in.uv[set][0], in.uv[set][1], 1.0f, 1.0f};
      std::memcpy(at + 32 + set * 16, uv, 16);
    }
  }
  list.litVertices = out;
  return true;
}

bool MV1_D3D9_BuildOutlinePositions(ModelTriangleList& list) {
  if (list.outlinePositions != nullptr) return true;
  const std::size_t bytes = (static_cast<std::size_t>(list.vertexCount < 0 ? 0 : list.vertexCount) + 1) * 16;
  if (bytes > 0xFFFFFFFFu) return false;
  auto* out = static_cast<float*>(MemAllocBase(static_cast<std::uint32_t>(bytes), 16, __FILE__, __LINE__));
  if (out == nullptr) return false;
  std::memset(out, 0, bytes);
  if (list.kind == ModelTriangleList_Rigid && list.vertices != nullptr) {
    const float width =
        list.mesh != nullptr && list.mesh->material != nullptr ? list.mesh->material->outlineWidth : 0.0f;
    for (int v = 0; v < list.vertexCount; ++v)
      for (int axis = 0; axis < 3; ++axis)
        out[v * 4 + axis] = list.vertices[v].position[axis] + list.vertices[v].normal[axis] * width;
  }
  list.outlinePositions = out;
  return true;
}

void MV1_D3D9_FilterModes(int mode, D3DTEXTUREFILTERTYPE out[3]) {
  switch (mode) {
    case 0: out[0] = D3DTEXF_POINT, out[1] = D3DTEXF_POINT, out[2] = D3DTEXF_NONE; break;
    case 2: out[0] = D3DTEXF_ANISOTROPIC, out[1] = D3DTEXF_LINEAR, out[2] = D3DTEXF_LINEAR; break;
    default: out[0] = D3DTEXF_LINEAR, out[1] = D3DTEXF_LINEAR, out[2] = D3DTEXF_NONE; break;
  }
}

void MV1_D3D9_NormalizeColourToMax(float red, float green, float blue, float* outRed, float* outGreen, float* outBlue) {
  float largest = red, smallest = red;
  if (green > largest) largest = green;
  if (blue > largest) largest = blue;
  if (green < smallest) smallest = green;
  if (blue < smallest) smallest = blue;
  if (red + green + blue < 1e-5f || largest - smallest < 1e-5f) {
    *outRed = *outGreen = *outBlue = 1.0f;
    return;
  }
  *outRed = red / largest;
  *outGreen = green / largest;
  *outBlue = blue / largest;
}

Matrix3x4D* MV1_MultiplyMatrix3x4D(Matrix3x4D* out, const Matrix3x4D& a, const Matrix3x4D& b) {
  // Rows hold the output coordinate: x' = row . (x, y, z, 1). Applying a
  // first then b gives b's rows over a's.
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 4; ++c) {
      double v = b.m[r][0] * a.m[0][c] + b.m[r][1] * a.m[1][c] + b.m[r][2] * a.m[2][c];
      if (c == 3) v += b.m[r][3];
      out->m[r][c] = v;
    }
  }
  return out;
}

}  // namespace GameLib
