// Mesh drawing and the shape refresh on the Direct3D 9 record device: bone
// and world matrices in the vertex constants (against GLM), the
// fixed-function route that skins on the processor, the outline pass and
// a morphed model's own buffer. The back end starts and ends in each test
// and leaves no record object alive.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "DxGraphicsDispatch.h"
#include "DxHandle.h"
#include "DxModelD3D9.h"
#include "DxModelMesh.h"
#include "Library/D3D9Start/D3D9StartFixture.h"
#include "Library/Model/ModelDrawScene.h"
#include "Windows/DxGraphicsD3D9Device.h"
#include "Windows/DxGraphicsD3D9Shader.h"

namespace {

using namespace GameLib;
using namespace standin;
using modeltest::ModelScene;
namespace rec = standin::d3d9record;

class ModelD3D9Mesh : public d3d9starttest::D3D9StartFixture {
 protected:
  void SetUp() override {
    D3D9StartFixture::SetUp();
    MV1_ResetCoreState();
    MV1_ResetMeshDrawForTests();
    Handle_ResetForTests();
  }
  void TearDown() override {
    MV1_Shutdown();
    MV1_D3D9_Seams = ModelD3D9SeamHooks{};
    MV1_ResetCoreState();
    MV1_ResetMeshDrawForTests();
    Handle_ResetForTests();
    GraphicsDrawState = GraphicsDrawStateRecord{};
    D3D9StartFixture::TearDown();
  }

  // Starts the back end, the model layer and the scene's buffers.
  void Begin(int kind, bool shaders, bool withShape = false) {
    ASSERT_EQ(Start(), 0);
    ASSERT_EQ(Graphics_D3D9_AfterStartup(), 0);
    GraphicsApiSelector = 1;
    GraphicsSystemFlags.deviceInUse = 1;
    GraphicsSystemFlags.shadersAvailable = shaders ? 1 : 0;
    ASSERT_EQ(MV1_Startup(), 0);
    MV1_Core.noTextureWhite = 1;
    MV1_Core.noTextureBlack = 2;
    MV1_D3D9_Seams.graphTexture = [](int) -> IDirect3DBaseTexture9* { return nullptr; };
    scene_.Build(kind);
    if (withShape) scene_.AddShape(1.0f);
    scene_.Attach();
    ASSERT_EQ(MV1_SetupBaseVertexBuffers(scene_.baseHandle, 0), 0);
  }

  // One mesh as the model draw runs it: inside the model's begin and end.
  void DrawMesh() {
    MV1_BeginModelDraw(scene_.model);
    MV1_DrawMesh(&scene_.mesh, -1);
    MV1_EndModelDraw();
  }

  static std::vector<std::string> Draws() {
    std::vector<std::string> out;
    for (const std::string& call : rec::GetRecord().calls)
      if (call.rfind("DrawIndexedPrimitive", 0) == 0) out.push_back(call);
    return out;
  }
  static float FloatAt(const std::vector<std::uint8_t>& bytes, std::size_t at) {
    float f = 0;
    if (at + 4 <= bytes.size()) std::memcpy(&f, bytes.data() + at, 4);
    return f;
  }
  static void ExpectRegisters(int reg, const Matrix3x4F& expected, const char* what) {
    const std::vector<float>& constants = rec::GetRecord().floatConstants[0];
    ASSERT_GE(constants.size(), static_cast<std::size_t>(reg * 4 + 12)) << what;
    for (int i = 0; i < 12; ++i) EXPECT_NEAR(constants[reg * 4 + i], (&expected.m[0][0])[i], 1e-5f) << what << " " << i;
  }

  ModelScene scene_;
};

// With shaders a four-bone list is drawn from the shared buffers, its bone
// matrices in the vertex constants from register 94, three registers each.
TEST_F(ModelD3D9Mesh, SkinnedListThroughShaders) {
  Begin(ModelTriangleList_FourBone, true);
  const glm::dmat4 b0 = glm::translate(glm::dmat4(1.0), glm::dvec3(1, -2, 3));
  const glm::dmat4 b1 = glm::rotate(glm::dmat4(1.0), 0.75, glm::dvec3(1, 1, 0));
  scene_.SetBone(0, b0);
  scene_.SetBone(1, b1);
  rec::Clear();
  DrawMesh();
  ASSERT_EQ(rec::GetRecord().draws.size(), 1u);
  const rec::RecordedDraw& draw = rec::GetRecord().draws[0];
  ASSERT_TRUE(draw.state.vertexShaderBound);
  EXPECT_EQ(draw.primitiveCount, 2u);
  EXPECT_EQ(draw.vertexCount, 4u);
  EXPECT_TRUE(draw.state.declarationBound);
  ExpectRegisters(94, modeltest::ToRows(glm::mat4(b0)), "bone 0");
  ExpectRegisters(97, modeltest::ToRows(glm::mat4(b1)), "bone 1");
}

// Queued copies through shaders: groups of up to copies-per-draw copies,
// each group's matrices from register 94, one draw call per group.
TEST_F(ModelD3D9Mesh, QueuedCopiesThroughShaders) {
  ASSERT_EQ(Start(), 0);
  ASSERT_EQ(Graphics_D3D9_AfterStartup(), 0);
  GraphicsApiSelector = 1;
  GraphicsSystemFlags.deviceInUse = 1;
  GraphicsSystemFlags.shadersAvailable = 1;
  ASSERT_EQ(MV1_Startup(), 0);
  MV1_Core.noTextureWhite = 1;
  MV1_D3D9_Seams.graphTexture = [](int) -> IDirect3DBaseTexture9* { return nullptr; };
  scene_.Build(ModelTriangleList_Rigid);
  scene_.list.copiesPerDraw = 3;
  scene_.Attach();
  scene_.base->queuedCopies = 1;
  scene_.base->matricesPerCopy = 1;
  ASSERT_EQ(MV1_SetupBaseVertexBuffers(scene_.baseHandle, 0), 0);
  Matrix3x4F copies[5]{};
  for (int k = 0; k < 5; ++k)
    copies[k] = modeltest::ToRows(glm::scale(glm::mat4(1.0f), glm::vec3(static_cast<float>(k + 1))));
  scene_.model->queuedCopyCount = 5;
  scene_.model->queuedCopyMatrices = copies;
  rec::Clear();
  DrawMesh();
  const std::vector<rec::RecordedDraw>& draws = rec::GetRecord().draws;
  ASSERT_EQ(draws.size(), 2u);
  EXPECT_EQ(draws[0].primitiveCount, 6u);
  EXPECT_EQ(draws[0].vertexCount, 12u);
  EXPECT_EQ(draws[1].primitiveCount, 4u);
  EXPECT_TRUE(draws[1].state.vertexShaderBound);
  ExpectRegisters(94, copies[3], "copy 3");
  ExpectRegisters(97, copies[4], "copy 4");
}

// Without shaders the same list is skinned on the processor: the draw
// reads the lit copy with the blended positions and normals, under the
// identity world.
TEST_F(ModelD3D9Mesh, SkinnedListOnTheProcessorWithoutShaders) {
  Begin(ModelTriangleList_FourBone, false);
  const glm::dmat4 b0 = glm::translate(glm::dmat4(1.0), glm::dvec3(0, 5, 0));
  const glm::dmat4 b1 = glm::rotate(glm::dmat4(1.0), 2.0, glm::dvec3(0, 0, 1));
  scene_.SetBone(0, b0);
  scene_.SetBone(1, b1);
  rec::Clear();
  DrawMesh();
  ASSERT_EQ(rec::GetRecord().draws.size(), 1u);
  const rec::RecordedDraw& draw = rec::GetRecord().draws[0];
  EXPECT_FALSE(draw.state.vertexShaderBound);
  EXPECT_EQ(draw.state.fvf, 0xD2u | 0x002A0300u);  // one UV set and the two lighting sets
  ASSERT_EQ(draw.stride, 80u);
  ASSERT_EQ(draw.vertices.size(), 4u * 80u);
  EXPECT_EQ(MV1_MeshDraw.identityWorldLoaded, 1);
  for (int v = 0; v < 4; ++v) {
    const ModelSourceVertex& s = scene_.vertices[v];
    const glm::dmat4 blend = v == 0 ? b0 : b0 * 0.75 + b1 * 0.25;
    const glm::dvec4 p = blend * glm::dvec4(s.position[0], s.position[1], s.position[2], 1.0);
    const glm::dvec4 n = blend * glm::dvec4(s.normal[0], s.normal[1], s.normal[2], 0.0);
    for (int i = 0; i < 3; ++i) {
      EXPECT_NEAR(FloatAt(draw.vertices, v * 80 + i * 4), p[i], 1e-4) << v;
      EXPECT_NEAR(FloatAt(draw.vertices, v * 80 + 12 + i * 4), n[i], 1e-4) << v;
    }
  }
}

// The fixed-function outline of a toon material: every vertex of the lit
// copy pushed out along its normal by the width, in the outline colour,
// drawn with the outline indices.
TEST_F(ModelD3D9Mesh, OutlineOnTheFixedFunctionRoute) {
  Begin(ModelTriangleList_Rigid, false);
  scene_.baseMaterial.type = 2;
  scene_.material.outlineWidth = 0.25f;
  scene_.material.outlineMinDots = 1e-3f;
  scene_.material.outlineColor[0] = 1.0f;
  scene_.material.outlineColor[1] = 0.5f;
  // A screen transform wide enough that the width is kept as it is.
  SetIdentityMatrixDouble(&GraphicsDrawState.view);
  SetIdentityMatrixDouble(&GraphicsDrawState.worldViewProjectionViewport);
  GraphicsDrawState.combinedValid = 1;
  rec::Clear();
  DrawMesh();
  ASSERT_EQ(rec::GetRecord().draws.size(), 2u);
  const rec::RecordedDraw& outline = rec::GetRecord().draws[1];
  EXPECT_EQ(outline.state.fvf, 0x42u);
  EXPECT_EQ(outline.primitiveCount, 1u);
  ASSERT_EQ(outline.stride, 16u);
  ASSERT_GE(outline.vertices.size(), 4u * 16u);
  for (int v = 0; v < 4; ++v) {
    EXPECT_NEAR(FloatAt(outline.vertices, v * 16 + 8), 2.0f - 0.25f, 1e-6f) << v;  // z + normal z x width
    std::uint32_t colour;
    std::memcpy(&colour, outline.vertices.data() + v * 16 + 12, 4);
    EXPECT_EQ(colour, 0xFFFF7F00u) << v;
  }
  // Not a toon material: no outline.
  scene_.baseMaterial.type = 0;
  rec::Clear();
  DrawMesh();
  EXPECT_EQ(rec::GetRecord().draws.size(), 1u);
}

// Free lists always take the fixed-function route, even with shaders.
TEST_F(ModelD3D9Mesh, FreeListNeverUsesShaders) {
  Begin(ModelTriangleList_Free, true);
  scene_.SetBone(0, glm::translate(glm::dmat4(1.0), glm::dvec3(0, 0, 1)));
  scene_.SetBone(1, glm::dmat4(1.0));
  rec::Clear();
  DrawMesh();
  ASSERT_EQ(rec::GetRecord().draws.size(), 1u);
  EXPECT_FALSE(rec::GetRecord().draws[0].state.vertexShaderBound);
  EXPECT_NEAR(FloatAt(rec::GetRecord().draws[0].vertices, 8), 3.0f, 1e-5f);  // vertex 0: z 2 + 1
}

// The model's shaders are bound through the state cache, so what comes
// after a list drawn with them binds its own: a list drawn without shaders
// unbinds them, and a 2-D draw gets its own pixel shader back.
TEST_F(ModelD3D9Mesh, DrawsAfterAShaderListBindTheirOwnShaders) {
  Begin(ModelTriangleList_Rigid, true);
  rec::Clear();
  DrawMesh();
  ASSERT_EQ(rec::GetRecord().draws.size(), 1u);
  const rec::DrawState model = rec::GetRecord().draws[0].state;
  ASSERT_NE(model.vertexShader, nullptr);
  ASSERT_NE(model.pixelShader, nullptr);
  GraphicsSystemFlags.shadersAvailable = 0;
  DrawMesh();
  ASSERT_EQ(rec::GetRecord().draws.size(), 2u);
  EXPECT_EQ(rec::GetRecord().draws[1].state.vertexShader, nullptr);
  EXPECT_EQ(rec::GetRecord().draws[1].state.pixelShader, nullptr);
  EXPECT_FALSE(rec::GetRecord().draws[1].state.declarationBound);

  GraphicsSystemFlags.shadersAvailable = 1;
  auto draw2D = [] {
    Graphics_D3D9_Batch_SetTexture(nullptr);
    Graphics_D3D9_PrepareDraw(0x800u);
    EXPECT_EQ(Graphics_D3D9_Batch_PutRect2D(0, 0, 4, 4, 0, 0, 1, 1, 0xFFFFFFFFu), 0);
    EXPECT_EQ(Graphics_D3D9_FlushVertices(0), 0);
    return rec::GetRecord().draws.back().state;
  };
  const rec::DrawState before = draw2D();
  ASSERT_NE(before.pixelShader, nullptr);  // the base untextured shader
  EXPECT_NE(before.pixelShader, model.pixelShader);
  DrawMesh();
  EXPECT_EQ(rec::GetRecord().draws.back().state.pixelShader, model.pixelShader);
  const rec::DrawState after = draw2D();
  EXPECT_EQ(after.vertexShader, nullptr);
  EXPECT_EQ(after.pixelShader, before.pixelShader);
  EXPECT_EQ(after.fvf, before.fvf);
}

// A morphed model: the refresh locks its own buffer and writes the
// deformed positions in the shared layout.
TEST_F(ModelD3D9Mesh, ShapeRefreshWritesTheOwnBuffer) {
  Begin(ModelTriangleList_Rigid, false, true);
  auto* own = static_cast<IDirect3DVertexBuffer9*>(scene_.own[0].vertexBuffer);
  ASSERT_NE(own, nullptr);
  ASSERT_EQ(MV1_RefreshShapeVertices(scene_.modelHandle), 0);
  void* data = nullptr;
  ASSERT_EQ(own->Lock(0, 0, &data, D3DLOCK_READONLY), D3D_OK);
  std::vector<std::uint8_t> bytes(static_cast<std::uint8_t*>(data), static_cast<std::uint8_t*>(data) + 4 * 64);
  own->Unlock();
  const int stride = scene_.list.shared->stride;
  ASSERT_EQ(stride, 64);
  EXPECT_NEAR(FloatAt(bytes, stride + 4), 1.0f, 1e-6f);  // vertex 1 moved up by its offset
  EXPECT_NEAR(FloatAt(bytes, 4), 0.0f, 1e-6f);
  EXPECT_EQ(scene_.model->shapesChanged, 0);
}

}  // namespace
