// A small model for the mesh-drawing tests: one frame with one mesh of
// one triangle list of four vertices (a quad), its bone records and an
// optional shape, made as ModelBase and Model handles so the vertex-buffer
// set-up and the handle deletes run as in the program. The expected
// matrices are worked with GLM, apart from the code under test.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <vector>

#include "DxHandle.h"
#include "DxModel.h"
#include "DxModelVertexBuffer.h"

namespace modeltest {

using namespace GameLib;

// A Matrix3x4F holds the rows of the transform x' = row . (x, y, z, 1):
// with GLM's column-major, column-vector matrices that is m[c][r].
inline Matrix3x4F ToRows(const glm::mat4& m) {
  Matrix3x4F out{};
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 4; ++c) out.m[r][c] = m[c][r];
  return out;
}
inline Matrix3x4D ToRowsD(const glm::dmat4& m) {
  Matrix3x4D out{};
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 4; ++c) out.m[r][c] = m[c][r];
  return out;
}
// The front end keeps row-vector 4x4 matrices: element [r][c] of the
// transposed GLM matrix, which is GLM's m[r][c].
inline Matrix4x4D ToRowVector(const glm::dmat4& m) {
  Matrix4x4D out{};
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) out.m[r][c] = m[r][c];
  return out;
}

// The projection of the pixel tests: x and y from 0 to 1 (z from 0 to 4)
// onto the whole of a 4 x 4 target, y down.
inline Matrix4x4F QuadTargetProjection() {
  Matrix4x4F p{};
  p.m[0][0] = 2;
  p.m[1][1] = -2;
  p.m[2][2] = 0.25f;
  p.m[3][0] = -1;
  p.m[3][1] = 1;
  p.m[3][3] = 1;
  return p;
}

// A skin on the processor works in single precision: float bone records
// and a weighted sum of 3 x 4 products rounded at every step. Against the
// blend worked in double that leaves up to this much of a value's size
// above 1 (the worst of these tests' vertices: 2.8e-8).
inline constexpr double kProcessorSkinRounding = 3e-8;

struct ModelScene {
  int baseHandle = -1;
  int modelHandle = -1;
  ModelBaseHandleData* base = nullptr;
  ModelHandleData* model = nullptr;

  ModelBaseFrame baseFrame;
  ModelBaseMaterial baseMaterial;
  ModelBaseMesh baseMesh;
  ModelTriangleList list;
  ModelSourceVertex vertices[4];
  const std::uint16_t indices[6] = {0, 1, 2, 2, 1, 3};
  const std::uint16_t outline[3] = {2, 1, 0};
  ModelFrameData frame;
  ModelMaterialData material;
  ModelMeshData mesh;
  ModelOwnBuffer own[1];
  // Bone records (float or double form, by the draw state's switch).
  Matrix3x4F bones[3]{};
  Matrix3x4D bonesD[3]{};
  void* boneList[3]{};
  // Shape data: base positions and normals, the mesh's vertex list and one
  // shape moving vertex 1.
  float positions[4][3]{};
  float normals[4][3]{};
  ModelMeshVertexRef refs[4];
  std::int32_t meshVertexIndex[4] = {0, 1, 2, 3};
  float deformed[4][6]{};
  ModelShapeDelta deltas[1];
  ModelShapeMeshEntry shapeEntry;
  ModelBaseShape shape;
  ModelShapeState shapeState;

  // Fills the records; `kind` is the list's skinning kind. Call Attach
  // after the model layer has started.
  void Build(int kind) {
    for (int v = 0; v < 4; ++v) {
      ModelSourceVertex& s = vertices[v];
      s.position[0] = static_cast<float>(v % 2);
      s.position[1] = static_cast<float>(v / 2);
      s.position[2] = 2.0f;
      s.normal[2] = -1.0f;
      s.diffuse = 0xFF336699u;  // A R G B
      s.specular = 0x00000000u;
      s.uv[0][0] = 0.5f * static_cast<float>(v % 2);
      s.uv[0][1] = 0.5f * static_cast<float>(v / 2);
      // Vertex 0 follows bone 0 alone; the others blend bones 0 and 1.
      s.bones[0] = 0;
      s.bones[1] = 1;
      s.weights[0] = v == 0 ? 1.0f : 0.75f;
      s.weights[1] = v == 0 ? 0.0f : 0.25f;
      std::memcpy(positions[v], s.position, 12);
      std::memcpy(normals[v], s.normal, 12);
      refs[v] = {v, v};
    }
    baseFrame.meshCount = 1;
    baseFrame.meshes = &baseMesh;
    baseFrame.noCulling = 1;
    baseFrame.boneListCount = 2;
    baseFrame.positions = positions;
    baseFrame.normals = normals;
    baseMesh.frame = &baseFrame;
    baseMesh.material = &baseMaterial;
    baseMesh.triangleListCount = 1;
    baseMesh.triangleLists = &list;
    baseMesh.uvSetCount = 1;
    baseMesh.cullMode = 1;
    baseMesh.vertexCount = 4;
    baseMesh.vertexRefs = refs;
    list.mesh = &baseMesh;
    list.kind = kind;
    list.vertexCount = 4;
    list.indexCount = 6;
    list.outlineIndexCount = 3;
    list.vertices = vertices;
    list.indices = indices;
    list.outlineIndices = outline;
    list.boneCount = 2;
    list.boneTable[0] = 0;
    list.boneTable[1] = 1;
    list.weightsPerVertex = 2;
    list.meshVertexIndex = meshVertexIndex;
    frame.baseFrame = &baseFrame;
    frame.meshes = &mesh;
    frame.boneList = boneList;
    frame.localToWorld.m[0][0] = frame.localToWorld.m[1][1] = frame.localToWorld.m[2][2] = 1.0f;
    frame.localToWorldD.m[0][0] = frame.localToWorldD.m[1][1] = frame.localToWorldD.m[2][2] = 1.0;
    material.base = &baseMaterial;
    material.diffuse[3] = 1.0f;
    mesh.frame = &frame;
    mesh.baseMesh = &baseMesh;
    mesh.material = &material;
    mesh.deformed = deformed;
    deltas[0].vertex = 1;
    deltas[0].position[1] = 1.0f;
    deltas[0].normal[0] = 0.5f;
    shapeEntry = {&baseMesh, 1, deltas};
    shape.meshEntryCount = 1;
    shape.meshEntries = &shapeEntry;
  }

  // Gives the frame a shape (before Attach, so the buffer set-up makes the
  // model's own buffer).
  void AddShape(float rate) {
    baseFrame.shapeCount = 1;
    baseFrame.shapes = &shape;
    baseMesh.hasShape = 1;
    shapeState = {0, rate};
    frame.shapeStates = &shapeState;
  }

  // Checks the positions and normals of the four vertices as a processor
  // skin writes them at `stride` bytes apart: vertex 0 on bone 0 alone,
  // the others three quarters bone 0 and a quarter bone 1.
  void ExpectSkinned(const std::vector<std::uint8_t>& bytes, std::size_t stride, const glm::dmat4& b0,
                     const glm::dmat4& b1) const {
    ASSERT_GE(bytes.size(), 4 * stride);
    auto floatAt = [&](std::size_t at) {
      float value;
      std::memcpy(&value, bytes.data() + at, sizeof value);
      return value;
    };
    for (int v = 0; v < 4; ++v) {
      const ModelSourceVertex& s = vertices[v];
      const glm::dmat4 blend = v == 0 ? b0 : b0 * 0.75 + b1 * 0.25;
      const glm::dvec4 p = blend * glm::dvec4(s.position[0], s.position[1], s.position[2], 1.0);
      const glm::dvec4 n = blend * glm::dvec4(s.normal[0], s.normal[1], s.normal[2], 0.0);
      for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(floatAt(v * stride + i * 4), p[i], kProcessorSkinRounding * std::max(1.0, std::fabs(p[i])))
            << "position " << v << " " << i;
        EXPECT_NEAR(floatAt(v * stride + 12 + i * 4), n[i], kProcessorSkinRounding * std::max(1.0, std::fabs(n[i])))
            << "normal " << v << " " << i;
      }
    }
  }

  // Sets bone b (float and double records) to a transform.
  void SetBone(int b, const glm::dmat4& m) {
    bones[b] = ToRows(glm::mat4(m));
    bonesD[b] = ToRowsD(m);
  }

  // Makes the handles and links the records; bone records in the form the
  // draw state's precision switch asks for.
  void Attach() {
    baseHandle = Handle_Add(HandleType_ModelBase, 0, -1);
    base = MV1_GetModelBase(baseHandle);
    ASSERT_NE(base, nullptr);
    base->useCount = 2;
    base->frameCount = 1;
    base->frames = &baseFrame;
    base->materialCount = 1;
    base->materials = &baseMaterial;
    base->meshCount = 1;
    base->meshes = &baseMesh;
    base->shapeCount = baseFrame.shapeCount;
    base->shapes = baseFrame.shapes;
    base->triangleListCount = 1;
    base->triangleLists = &list;
    modelHandle = Handle_Add(HandleType_Model, 0, -1);
    model = MV1_GetModel(modelHandle);
    ASSERT_NE(model, nullptr);
    model->base = base;
    model->baseHandle = baseHandle;
    model->frames = &frame;
    model->meshes = &mesh;
    model->ownBuffers = own;
    base->firstModel = base->lastModel = model;
    base->modelCount = 1;
    frame.model = model;
    const bool useDouble = GraphicsDrawState.modelMatrixDoublePrecision != 0;
    model->boneRecords = useDouble ? static_cast<void*>(bonesD) : static_cast<void*>(bones);
    model->boneRecordSize = useDouble ? static_cast<int>(sizeof(Matrix3x4D)) : static_cast<int>(sizeof(Matrix3x4F));
    for (int b = 0; b < 3; ++b)
      boneList[b] = useDouble ? static_cast<void*>(&bonesD[b]) : static_cast<void*>(&bones[b]);
  }
};

}  // namespace modeltest
