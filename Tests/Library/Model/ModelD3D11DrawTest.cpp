// Model drawing on the Direct3D 11 record device: the model vertex format,
// the buffers a base's lists are drawn from, the world and bone matrices
// in the constants (checked against GLM), queued copies, skinning of free
// lists on the processor, the outline pass and the shape refresh into a
// model's own buffer. Each test must leave no record object alive.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "DxGraphics.h"
#include "DxGraphicsDispatch.h"
#include "DxGraphicsSystem.h"
#include "DxHandle.h"
#include "DxModelD3D11.h"
#include "DxModelMesh.h"
#include "Library/Core/LogTestUtil.h"
#include "Library/Model/ModelDrawScene.h"
#include "Support/D3D11DeviceStart.h"
#include "Windows/DxGraphicsD3D11.h"
#include "Windows/DxGraphicsD3D11Calls.h"
#include "Windows/DxGraphicsD3D11Draw.h"
#include "Windows/DxGraphicsD3D11ShaderBank.h"
#include "Windows/DxGraphicsD3D11StateCache.h"
#include "standin/d3d11record.h"

namespace {

using namespace GameLib;
using namespace standin;
using modeltest::ModelScene;
namespace rec = standin::d3d11record;

class ModelD3D11Draw : public ::testing::Test {
 protected:
  void SetUp() override {
    log_ = std::make_unique<logtest::LogCapture>();
    MV1_ResetCoreState();
    MV1_ResetMeshDrawForTests();
    MV1_D3D11_ResetForTests();
    Handle_ResetForTests();
    Graphics_D3D11_Shader_ResetForTests();
    Graphics_D3D11_ResetForTests();
    Graphics_ResetSystemStateForTests();
    D3D11Calls_ResetForTests();
    rec::Register({});
    live_ = rec::LiveObjects();
    ASSERT_EQ(testsupport::StartD3D11Device(), 0);
    ASSERT_EQ(Graphics_D3D11_Shader_Setup(), 0);
    ASSERT_EQ(Graphics_D3D11_InputLayout_Batch_Create(), 0);
    ASSERT_EQ(Graphics_D3D11_ReapplyAllStates(), 0);
    GraphicsApiSelector = 2;
    GraphicsSystemFlags.deviceInUse = 1;
    GraphicsSystemFlags.shadersAvailable = 1;
    ASSERT_EQ(MV1_Startup(), 0);
    // Textures: one device texture stands in for every graph.
    MV1_Core.noTextureWhite = 1;
    MV1_Core.noTextureBlack = 2;
    MV1_D3D11_Seams.graphView = [](int) -> ID3D11ShaderResourceView* { return nullptr; };
  }
  void TearDown() override {
    MV1_Shutdown();
    MV1_D3D11_ResetForTests();
    Graphics_D3D11_Shader_ResetForTests();
    Graphics_D3D11_ResetForTests();
    EXPECT_EQ(rec::LiveObjects(), live_) << "a record object outlived the test";
    rec::Unregister();
    MV1_ResetCoreState();
    MV1_ResetMeshDrawForTests();
    Handle_ResetForTests();
    Graphics_ResetSystemStateForTests();
    // The precision switch and the shadow-map slots outlive a draw-state
    // reset.
    GraphicsDrawState = GraphicsDrawStateRecord{};
    log_.reset();
  }

  // Builds the scene, makes its handles and its buffers.
  void Make(int kind, bool withShape = false, float rate = 0.0f) {
    scene_.Build(kind);
    if (withShape) scene_.AddShape(rate);
    scene_.Attach();
    ASSERT_EQ(MV1_SetupBaseVertexBuffers(scene_.baseHandle, 0), 0);
  }

  static std::vector<std::string> DrawCalls() {
    std::vector<std::string> out;
    for (const std::string& call : rec::GetRecord().calls)
      if (call.rfind("DrawIndexed", 0) == 0) out.push_back(call);
    return out;
  }
  // The floats last uploaded to vertex-stage constant buffer `slot`.
  static std::vector<float> VertexConstants(int slot) {
    const std::vector<std::uint8_t>& bytes = rec::GetRecord().constants[0][slot];
    std::vector<float> out(bytes.size() / 4);
    if (!out.empty()) std::memcpy(out.data(), bytes.data(), out.size() * 4);
    return out;
  }
  static void ExpectRows(const std::vector<float>& constants, std::size_t at, const Matrix3x4F& expected,
                         const char* what) {
    ASSERT_GE(constants.size(), at + 12) << what;
    for (int i = 0; i < 12; ++i) EXPECT_EQ(constants[at + i], (&expected.m[0][0])[i]) << what << " " << i;
  }
  static std::vector<std::uint8_t> Bytes(ID3D11Buffer* buffer) { return rec::ReadSubresource(buffer, 0); }
  static float FloatAt(const std::vector<std::uint8_t>& bytes, std::size_t at) {
    float f = 0;
    if (at + 4 <= bytes.size()) std::memcpy(&f, bytes.data() + at, 4);
    return f;
  }

  std::unique_ptr<logtest::LogCapture> log_;
  long live_ = 0;
  ModelScene scene_;
};

// The vertex sizes of the three skinning kinds with and without bump data,
// and one rigid vertex written byte by byte.
TEST(ModelD3D11Vertex, SizesAndLayoutOfOneVertex) {
  struct Case {
    int bump, kind, size;
  };
  for (const Case c : {Case{0, 0, 64}, Case{1, 0, 88}, Case{0, 1, 84}, Case{1, 1, 108}, Case{0, 2, 104},
                       Case{1, 2, 128}, Case{0, 3, 64}, Case{1, 7, 88}})
    EXPECT_EQ(MV1_D3D11_GetVertexSize(c.bump, c.kind), c.size) << c.bump << " " << c.kind;

  ModelSourceVertex v;
  v.position[0] = 1.5f;
  v.normal[1] = -1.0f;
  v.diffuse = 0x80112233u;  // A R G B
  v.specular = 0x01445566u;
  v.uv[0][0] = 0.25f;
  v.uv[0][1] = 0.75f;
  v.bones[0] = 2;
  v.bones[1] = 5;
  v.weights[0] = 0.5f;
  v.weights[1] = 0.5f;
  std::uint8_t bytes[84]{};
  std::uint8_t* cursor = bytes;
  MV1_D3D11_WriteSourceVertex(&cursor, v, ModelTriangleList_FourBone, 0, 1, 1);
  EXPECT_EQ(cursor - bytes, 84);
  float f;
  std::memcpy(&f, bytes, 4);
  EXPECT_EQ(f, 1.5f);
  std::memcpy(&f, bytes + 16, 4);
  EXPECT_EQ(f, -1.0f);
  // Colours as R, G, B, A bytes.
  EXPECT_EQ(bytes[24], 0x11);
  EXPECT_EQ(bytes[25], 0x22);
  EXPECT_EQ(bytes[26], 0x33);
  EXPECT_EQ(bytes[27], 0x80);
  EXPECT_EQ(bytes[28], 0x44);
  // Both UV sets from the one set the mesh has, each u, v, 1, 1.
  const float uv[8] = {0.25f, 0.75f, 1.0f, 1.0f, 0.25f, 0.75f, 1.0f, 1.0f};
  EXPECT_EQ(std::memcmp(bytes + 32, uv, sizeof uv), 0);
  // Bone indices moved by the offset and times three, then the weights.
  EXPECT_EQ(bytes[64], 9);
  EXPECT_EQ(bytes[65], 18);
  std::memcpy(&f, bytes + 68, 4);
  EXPECT_EQ(f, 0.5f);
}

// The model input layouts put the skinning elements after the bump data.
TEST(ModelD3D11Vertex, InputLayoutElements) {
  D3D11_INPUT_ELEMENT_DESC desc[16];
  ASSERT_EQ(Graphics_D3D11_ModelVertexElements(1, 2, desc, 16), 12);
  EXPECT_STREQ(desc[6].SemanticName, "TANGENT");
  EXPECT_EQ(desc[7].AlignedByteOffset, 76u);
  EXPECT_STREQ(desc[8].SemanticName, "BLENDINDICES");
  EXPECT_EQ(desc[8].AlignedByteOffset, 88u);
  EXPECT_EQ(desc[9].AlignedByteOffset, 92u);
  EXPECT_EQ(desc[10].SemanticIndex, 1u);
  EXPECT_EQ(desc[10].AlignedByteOffset, 108u);
  EXPECT_EQ(desc[11].AlignedByteOffset, 112u);
  EXPECT_EQ(Graphics_D3D11_ModelVertexElements(0, 0, desc, 16), 6);
  EXPECT_EQ(Graphics_D3D11_ModelVertexElements(0, 3, desc, 16), 0);
}

// The work buffer grows with its head-room and is reused below it.
TEST(ModelD3D11Vertex, WorkBufferGrowsWithHeadRoom) {
  MV1_D3D11_ResetForTests();
  ASSERT_EQ(MV1_D3D11_SetupCommonBuffer(1), 0);
  EXPECT_EQ(MV1_D3D11_Work.size, 16400);
  void* first = MV1_D3D11_Work.data;
  ASSERT_EQ(MV1_D3D11_SetupCommonBuffer(16400), 0);
  EXPECT_EQ(MV1_D3D11_Work.data, first);
  ASSERT_EQ(MV1_D3D11_SetupCommonBuffer(16401), 0);
  EXPECT_EQ(MV1_D3D11_Work.size, 32800);
  // A request whose head-room passes the int range is refused, and the log
  // line names the size it asked for: 0x7FFFFFF0 + 16384.
  logtest::LogCapture log;
  SetLogOutput(1);
  EXPECT_EQ(MV1_D3D11_SetupCommonBuffer(0x7FFFFFF0), -1);
  EXPECT_EQ(MV1_D3D11_Work.size, 0);
  EXPECT_TRUE(log.Contains("サイズ 2147500016 byte")) << log.Bytes();
  MV1_D3D11_ResetForTests();
}

// Blend modes of the model as the front end's modes.
TEST(ModelD3D11Vertex, BlendModesMapToFrontEndModes) {
  struct Case {
    int mode;
    bool multiply;
    int expected;
  };
  for (const Case c : {Case{0, false, 0}, Case{1, false, 1}, Case{1, true, 17}, Case{2, true, 18}, Case{3, false, 16},
                       Case{4, true, 4}, Case{11, false, 11}, Case{5, false, -1}, Case{15, false, -1}})
    EXPECT_EQ(MV1_D3D11_FrontEndBlendMode(c.mode, c.multiply), c.expected) << c.mode << " " << c.multiply;
}

// Every key lands inside a vertex group for its vertex shader and a pixel
// group for its pixel shader (the pack alternates them, vertex first), and
// different lighting picks different pairs.
TEST(ModelD3D11Shaders, EveryChoiceStaysInsideItsGroup) {
  ShaderCodeBank_BuildLightTables();
  auto GroupOf = [](int position) {
    for (int g = 17; g >= 0; --g)
      if (position >= kModelPackGroupStart[g]) return g;
    return -1;
  };
  auto InGroup = [&](int position, int group) {
    const int end = group == 17 ? kShaderBankModelCount : kModelPackGroupStart[group + 1];
    return position >= kModelPackGroupStart[group] && position < end;
  };
  int checked = 0;
  for (int kind : {0, 1, 3, 5})  // plain lit, outline, shadow map, special
    for (int s = 0; s < 3; ++s)
      for (int b = 0; b < 2; ++b)
        for (int f = 0; f < 4; ++f)
          for (int m = 0; m < 2; ++m)
            for (int v = 0; v < 10; ++v)
              for (int a = 0; a < 2; ++a)
                for (int lights : {0, 1, 3, 4}) {
                  ModelD3D11ShaderKey key;
                  key.outline = kind == 1;
                  key.drawingShadowMap = kind == 3;
                  key.materialType = kind == 5 ? 3 + v % 6 : 0;
                  key.skinning = s;
                  key.bump = b;
                  key.fogMode = f;
                  key.shadowMaps = m;
                  key.variant = v;
                  key.alphaTest = a;
                  key.lighting = lights > 0;
                  key.lightCount = lights;
                  for (int i = 0; i < 3 && i < lights; ++i) key.lightTypes[i] = 3 - i;
                  const ModelD3D11ShaderChoice c = MV1_D3D11_ChooseShaders(key, nullptr);
                  const int vg = GroupOf(c.vertexShader), pg = GroupOf(c.pixelShader);
                  ASSERT_EQ(vg % 2, 0) << c.vertexShader;
                  ASSERT_EQ(pg % 2, 1) << c.pixelShader;
                  ASSERT_TRUE(InGroup(c.vertexShader, vg) && InGroup(c.pixelShader, pg));
                  ++checked;
                }
  EXPECT_GT(checked, 0);
  ModelD3D11ShaderKey lit;
  lit.lighting = 1;
  lit.lightCount = 1;
  lit.lightTypes[0] = 3;
  ModelD3D11ShaderKey point = lit;
  point.lightTypes[0] = 1;
  EXPECT_NE(MV1_D3D11_ChooseShaders(lit, nullptr).vertexShader, MV1_D3D11_ChooseShaders(point, nullptr).vertexShader);
  // More than three lights: the per-pixel pair when the pack holds it.
  lit.lightCount = 4;
  EXPECT_EQ(MV1_D3D11_ChooseShaders(lit, nullptr).perPixel, 1);
  EXPECT_EQ(MV1_D3D11_ChooseShaders(lit, [](int) { return false; }).perPixel, 0);
}

// A four-bone list: its bone matrices reach the bone constants in table
// order and one draw call covers its six indices from the shared buffers.
TEST_F(ModelD3D11Draw, SkinnedListSendsItsBoneMatrices) {
  Make(ModelTriangleList_FourBone);
  const glm::dmat4 b0 = glm::translate(glm::dmat4(1.0), glm::dvec3(1, 2, 3));
  const glm::dmat4 b1 =
      glm::rotate(glm::dmat4(1.0), 0.5, glm::dvec3(0, 0, 1)) * glm::scale(glm::dmat4(1.0), glm::dvec3(2, 2, 2));
  scene_.SetBone(0, b0);
  scene_.SetBone(1, b1);
  rec::Clear();
  MV1_DrawMesh(&scene_.mesh, -1);
  const std::vector<std::string> draws = DrawCalls();
  ASSERT_EQ(draws.size(), 1u);
  EXPECT_EQ(draws[0], "DrawIndexed 6 0 0");
  const std::vector<float> bones = VertexConstants(3);
  ExpectRows(bones, 0, modeltest::ToRows(glm::mat4(b0)), "bone 0");
  ExpectRows(bones, 12, modeltest::ToRows(glm::mat4(b1)), "bone 1");
  EXPECT_EQ(D3D11StateCache.indexFormat, DXGI_FORMAT_R16_UINT);
  EXPECT_EQ(D3D11StateCache.vertexStride, 84u);
  EXPECT_EQ(D3D11StateCache.inputLayout, Graphics_D3D11_InputLayout_Model(0, 1));
  // The shared buffer holds the four vertices with their bone indices x 3.
  const std::vector<std::uint8_t> vertices = Bytes(scene_.list.shared->d3d11.vertexBuffer);
  ASSERT_EQ(vertices.size(), 4u * 84u);
  EXPECT_EQ(vertices[84 + 64], 0);
  EXPECT_EQ(vertices[84 + 65], 3);
  EXPECT_EQ(FloatAt(vertices, 84 + 72), 0.25f);
}

// In double mode without a shadow map, the matrices reach the device
// already multiplied by the view (in double precision) and the device view
// is the identity for the draw; the float view comes back afterwards.
TEST_F(ModelD3D11Draw, DoubleModeSendsViewSpaceMatrices) {
  GraphicsDrawState.modelMatrixDoublePrecision = 1;
  Make(ModelTriangleList_FourBone);
  const glm::dmat4 view = glm::lookAt(glm::dvec3(1e6, 5, -10), glm::dvec3(1e6, 0, 0), glm::dvec3(0, 1, 0));
  GraphicsDrawState.view = modeltest::ToRowVector(view);
  MatrixDoubleToFloat(&GraphicsDrawState.viewF, GraphicsDrawState.view);
  const glm::dmat4 b0 = glm::translate(glm::dmat4(1.0), glm::dvec3(1e6 + 0.25, 1, 2));
  const glm::dmat4 b1 = glm::rotate(glm::dmat4(1.0), 1.0, glm::dvec3(0, 1, 0));
  scene_.SetBone(0, b0);
  scene_.SetBone(1, b1);
  rec::Clear();
  MV1_DrawMesh(&scene_.mesh, -1);
  const std::vector<float> bones = VertexConstants(3);
  ExpectRows(bones, 0, modeltest::ToRows(glm::mat4(view * b0)), "bone 0 in view space");
  ExpectRows(bones, 12, modeltest::ToRows(glm::mat4(view * b1)), "bone 1 in view space");
  // The draw saw an identity view (the view rows start at float 32)...
  const std::vector<float> transforms = VertexConstants(1);
  Matrix3x4F identity{};
  identity.m[0][0] = identity.m[1][1] = identity.m[2][2] = 1.0f;
  ExpectRows(transforms, 32, identity, "view during the draw");
  // ...and the cache holds the front end's float view again.
  const float* now = Graphics_D3D11_SharedConstants(kD3D11CbVertexTransforms);
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 4; ++c) EXPECT_EQ(now[32 + r * 4 + c], GraphicsDrawState.viewF.m[c][r]);

  // With a shadow map set, the matrices go as they are and the view stays.
  GraphicsDrawState.shadowMapSlots[0] = 5;
  rec::Clear();
  MV1_DrawMesh(&scene_.mesh, -1);
  ExpectRows(VertexConstants(3), 0, modeltest::ToRows(glm::mat4(b0)), "bone 0 with a shadow map");
}

// A rigid list sends its frame's world matrix; a list index draws only
// that list.
TEST_F(ModelD3D11Draw, RigidListSendsTheWorldMatrix) {
  Make(ModelTriangleList_Rigid);
  const glm::dmat4 world =
      glm::translate(glm::dmat4(1.0), glm::dvec3(-3, 4, 5)) * glm::rotate(glm::dmat4(1.0), 0.25, glm::dvec3(1, 0, 0));
  scene_.frame.localToWorld = modeltest::ToRows(glm::mat4(world));
  rec::Clear();
  MV1_DrawMesh(&scene_.mesh, -1);
  ASSERT_EQ(DrawCalls(), std::vector<std::string>{"DrawIndexed 6 0 0"});
  ExpectRows(VertexConstants(1), 44, modeltest::ToRows(glm::mat4(world)), "world");
  EXPECT_EQ(D3D11StateCache.vertexStride, 64u);
  rec::Clear();
  MV1_DrawMesh(&scene_.mesh, 1);  // the mesh has one list: nothing
  EXPECT_TRUE(DrawCalls().empty());
}

// A scaled diffuse alpha of 1e-7 or less hides the whole mesh.
TEST_F(ModelD3D11Draw, InvisibleDiffuseSkipsTheMesh) {
  Make(ModelTriangleList_Rigid);
  scene_.mesh.values.effectiveScaleValid = 1;
  for (auto& row : scene_.mesh.values.effectiveScale) row[0] = row[1] = row[2] = row[3] = 1.0f;
  scene_.mesh.values.effectiveScale[0][3] = 1e-7f;
  rec::Clear();
  MV1_DrawMesh(&scene_.mesh, -1);
  EXPECT_TRUE(DrawCalls().empty());
  scene_.mesh.values.effectiveScale[0][3] = 2e-7f;
  MV1_DrawMesh(&scene_.mesh, -1);
  EXPECT_EQ(DrawCalls().size(), 1u);
}

// Five queued copies, three per draw: two draws of three and two copies,
// the second draw's copy matrices packed from the start of the bone
// constants; the rigid list draws with the four-bone layout and its copies'
// vertices carry bone index k x 3.
TEST_F(ModelD3D11Draw, QueuedCopiesDrawInGroups) {
  scene_.Build(ModelTriangleList_Rigid);
  scene_.list.copiesPerDraw = 3;
  scene_.Attach();
  scene_.base->queuedCopies = 1;
  scene_.base->matricesPerCopy = 2;
  scene_.base->firstFrameMatrix = 1;  // entry 0 of a copy is a bone, entry 1 the frame
  ASSERT_EQ(MV1_SetupBaseVertexBuffers(scene_.baseHandle, 0), 0);
  Matrix3x4F copies[5][2]{};
  for (int k = 0; k < 5; ++k)
    copies[k][1] = modeltest::ToRows(glm::translate(glm::mat4(1.0f), glm::vec3(static_cast<float>(k), 0, 0)));
  scene_.model->queuedCopyCount = 5;
  scene_.model->queuedCopyMatrices = copies;
  rec::Clear();
  MV1_DrawMesh(&scene_.mesh, -1);
  EXPECT_EQ(DrawCalls(), (std::vector<std::string>{"DrawIndexed 18 0 0", "DrawIndexed 12 0 0"}));
  const std::vector<float> constants = VertexConstants(3);
  ExpectRows(constants, 0, copies[3][1], "copy 3");
  ExpectRows(constants, 12, copies[4][1], "copy 4");
  EXPECT_EQ(D3D11StateCache.vertexStride, 84u);
  const std::vector<std::uint8_t> vertices = Bytes(scene_.list.shared->d3d11.vertexBuffer);
  ASSERT_EQ(vertices.size(), 3u * 4u * 84u);
  EXPECT_EQ(vertices[64], 0);
  EXPECT_EQ(vertices[4 * 84 + 64], 3);
  EXPECT_EQ(vertices[8 * 84 + 64], 6);
  EXPECT_EQ(FloatAt(vertices, 8 * 84 + 68), 1.0f);
  // Copy k's indices follow with k whole lists added.
  const std::vector<std::uint8_t> indexBytes = Bytes(scene_.list.shared->d3d11.indexBuffer);
  std::vector<std::uint16_t> indices(indexBytes.size() / 2);
  std::memcpy(indices.data(), indexBytes.data(), indexBytes.size());
  ASSERT_EQ(indices.size(), 3u * 9u);
  EXPECT_EQ(indices[12], 8);  // copy 2, first index
  EXPECT_EQ(scene_.list.outlineStartIndex, 18);
  EXPECT_EQ(indices[18 + 3], 6);  // outline of copy 1: 2 + 4
}

// Queued copies per draw keep the bone matrices within the 54 slots and
// the copies' indices within 16 bits.
TEST(ModelCopiesPerDraw, StayWithinBoneSlotsAndSixteenBitIndices) {
  struct Case {
    int queued, kind, bones, vertices, asked, expected;
  };
  const Case cases[] = {
      {0, ModelTriangleList_Rigid, 0, 100, 8, 1},  // not a queued-copies base
      {1, ModelTriangleList_Rigid, 0, 100, 8, 8},     {1, ModelTriangleList_Rigid, 0, 100, 60, 54},  // one matrix each
      {1, ModelTriangleList_FourBone, 10, 100, 8, 5},  // 5 x 10 bones fit 54
      {1, ModelTriangleList_Rigid, 0, 30000, 5, 2},    // 3 x 30,000 would pass 65,535
      {1, ModelTriangleList_Rigid, 0, 32768, 2, 2},    // the highest index is 65,535
      {1, ModelTriangleList_Rigid, 0, 40000, 2, 1},   {1, ModelTriangleList_EightBone, 54, 10, 3, 1},
      {1, ModelTriangleList_Rigid, 0, 10, 0, 1},  // at least one
  };
  for (const Case& c : cases) {
    ModelBaseHandleData base;
    ModelTriangleList list;
    base.queuedCopies = c.queued;
    list.kind = c.kind;
    list.boneCount = c.bones;
    list.vertexCount = c.vertices;
    list.copiesPerDraw = c.asked;
    EXPECT_EQ(MV1_CopiesPerDraw(base, list), c.expected) << c.kind << " " << c.vertices << " " << c.asked;
  }
}

// A free list is skinned on the processor (each vertex by its weighted
// bones, a first weight of 1 taking its bone alone) into its range of the
// shared buffer, once per mesh draw: the outline pass reuses it.
TEST_F(ModelD3D11Draw, FreeListIsSkinnedOnTheProcessor) {
  Make(ModelTriangleList_Free);
  scene_.baseMaterial.type = 1;  // toon: the outline pass runs too
  scene_.material.outlineWidth = 0.1f;
  scene_.material.outlineMinDots = 0.0f;
  const glm::dmat4 b0 = glm::translate(glm::dmat4(1.0), glm::dvec3(0, 0, 10));
  const glm::dmat4 b1 = glm::rotate(glm::dmat4(1.0), 1.25, glm::dvec3(0, 1, 0));
  scene_.SetBone(0, b0);
  scene_.SetBone(1, b1);
  rec::Clear();
  MV1_DrawMesh(&scene_.mesh, -1);
  EXPECT_EQ(DrawCalls(), (std::vector<std::string>{"DrawIndexed 6 0 0", "DrawIndexed 3 6 0"}));
  EXPECT_EQ(scene_.list.freeSkinDone, 1) << "skinned once for both passes";
  scene_.ExpectSkinned(Bytes(scene_.list.shared->d3d11.vertexBuffer), 64, b0, b1);
  // The next mesh draw skins again with the bones as they are then.
  scene_.SetBone(0, glm::translate(glm::dmat4(1.0), glm::dvec3(0, 0, 20)));
  MV1_DrawMesh(&scene_.mesh, -1);
  EXPECT_EQ(FloatAt(Bytes(scene_.list.shared->d3d11.vertexBuffer), 8), 22.0f);
}

// The outline pass: toon materials only, never into a shadow map, never
// without a width; it draws the outline indices with the outline shaders
// and the white graph in slot 0, culling front faces.
TEST_F(ModelD3D11Draw, OutlinePassOfToonMaterials) {
  Make(ModelTriangleList_Rigid);
  static ID3D11ShaderResourceView* const kWhite = reinterpret_cast<ID3D11ShaderResourceView*>(0x1000);
  MV1_D3D11_Seams.graphView = [](int graph) -> ID3D11ShaderResourceView* { return graph == 1 ? kWhite : nullptr; };
  scene_.material.outlineWidth = 0.05f;
  scene_.material.outlineMinDots = 0.0f;
  struct Case {
    int type;
    bool shadowMap;
    float width, minimum;
    bool outline;
  };
  const Case cases[] = {{0, false, 0.05f, 0, false}, {1, false, 0.05f, 0, true}, {2, false, 0.05f, 0, true},
                        {1, true, 0.05f, 0, false},  {1, false, 0, 0, false},    {1, false, 0, 2.0f, true}};
  for (const Case& c : cases) {
    scene_.baseMaterial.type = c.type;
    scene_.material.outlineWidth = c.width;
    scene_.material.outlineMinDots = c.minimum;
    MV1_MeshDraw.drawingIntoShadowMap = c.shadowMap ? +[]() { return 1; } : nullptr;
    rec::Clear();
    MV1_DrawMesh(&scene_.mesh, -1);
    std::vector<std::string> expected{"DrawIndexed 6 0 0"};
    if (c.outline) expected.push_back("DrawIndexed 3 6 0");
    EXPECT_EQ(DrawCalls(), expected) << c.type << " " << c.shadowMap << " " << c.width;
    if (c.outline) {
      EXPECT_EQ(D3D11StateCache.psShaderResources[0], kWhite);
      EXPECT_EQ(D3D11StateCache.rasterizerDesc.CullMode, D3D11_CULL_FRONT);
      EXPECT_EQ(D3D11StateCache.pixelShader, D3D11ShaderObjects.modelPS[ModelPackIndex(kModelPSPlainOutline, 2)]);
      EXPECT_EQ(D3D11StateCache.vertexShader, D3D11ShaderObjects.modelVS[ModelPackIndex(kModelVSOutline, 0)]);
    }
  }
}

// The outline never thinner than its minimum in dots: widened to exactly
// the minimum, by 1e7 when it projects to nothing, 1.125 dots standing in
// for a minimum of 0.
TEST_F(ModelD3D11Draw, OutlineWidthKeepsItsMinimumInDots) {
  scene_.Build(ModelTriangleList_Rigid);
  // An identity view and a screen transform of 100 dots per unit across.
  SetIdentityMatrixDouble(&GraphicsDrawState.view);
  SetIdentityMatrixDouble(&GraphicsDrawState.worldViewProjectionViewport);
  GraphicsDrawState.worldViewProjectionViewport.m[0][0] = 100.0;
  GraphicsDrawState.combinedValid = 1;
  const double dotsPerUnit = 100.0;
  scene_.material.outlineWidth = 0.5f;  // wide enough
  scene_.material.outlineMinDots = 2.0f;
  EXPECT_EQ(MV1_OutlineWidth(scene_.frame, scene_.material), 0.5f);
  scene_.material.outlineWidth = 0.001f;
  EXPECT_EQ(MV1_OutlineWidth(scene_.frame, scene_.material), static_cast<float>(2.0 / dotsPerUnit));
  scene_.material.outlineMinDots = 0.0f;
  EXPECT_EQ(MV1_OutlineWidth(scene_.frame, scene_.material), static_cast<float>(1.125 / dotsPerUnit));
  scene_.material.outlineWidth = 1e-12f;
  EXPECT_EQ(MV1_OutlineWidth(scene_.frame, scene_.material), 1e-12f * 1e7f);
}

// A morphed model: the refresh writes base positions plus the rated
// offsets into the model's own buffer, and the draw binds that buffer with
// base vertex 0. Own rate 0.5 and an attached animation's 0.2 at blend 0.5
// make 0.6.
TEST_F(ModelD3D11Draw, ShapeRefreshWritesTheModelsOwnBuffer) {
  Make(ModelTriangleList_Rigid, true, 0.5f);
  ASSERT_NE(scene_.own[0].vertexBuffer, nullptr);
  ModelAttachSlot slot;
  slot.inUse = 1;
  const float animationRates[1] = {0.2f};
  ModelAttachFrameEntry entry{1, 0.5f, animationRates};
  scene_.model->attachSlotCount = 1;
  scene_.model->attachSlots = &slot;
  scene_.model->attachFrameEntries = &entry;
  ASSERT_EQ(scene_.model->shapesChanged, 1);
  ASSERT_EQ(MV1_RefreshShapeVertices(scene_.modelHandle), 0);
  EXPECT_EQ(scene_.model->shapesChanged, 0);
  EXPECT_EQ(scene_.frame.shapeChanged, 0);
  auto* own = static_cast<ID3D11Buffer*>(scene_.own[0].vertexBuffer);
  std::vector<std::uint8_t> bytes = Bytes(own);
  ASSERT_EQ(bytes.size(), 4u * 64u);
  EXPECT_EQ(FloatAt(bytes, 64 + 4), 0.0f + 0.6f);  // vertex 1's y
  EXPECT_EQ(FloatAt(bytes, 4), 0.0f);              // vertex 0 unmoved
  EXPECT_EQ(FloatAt(bytes, 64 + 12), 0.0f) << "a rigid list keeps its base normal";
  rec::Clear();
  MV1_DrawMesh(&scene_.mesh, -1);
  EXPECT_EQ(D3D11StateCache.vertexBuffer, own);
  EXPECT_EQ(DrawCalls(), std::vector<std::string>{"DrawIndexed 6 0 0"});

  // Unchanged: nothing is touched. Frozen rates: back to the base positions.
  rec::Clear();
  ASSERT_EQ(MV1_RefreshShapeVertices(scene_.modelHandle), 0);
  EXPECT_TRUE(rec::GetRecord().calls.empty());
  scene_.model->ratesFrozen = 1;
  scene_.model->shapesChanged = scene_.frame.shapeChanged = 1;
  ASSERT_EQ(MV1_RefreshShapeVertices(scene_.modelHandle), 0);
  EXPECT_EQ(FloatAt(Bytes(own), 64 + 4), 0.0f);
  // Rates below 1e-7 (or negative) move nothing.
  scene_.model->ratesFrozen = 0;
  scene_.model->attachSlotCount = 0;
  for (float rate : {5e-8f, -1.0f}) {
    scene_.shapeState.rate = rate;
    scene_.model->shapesChanged = scene_.frame.shapeChanged = 1;
    ASSERT_EQ(MV1_RefreshShapeVertices(scene_.modelHandle), 0);
    EXPECT_EQ(FloatAt(Bytes(own), 64 + 4), 0.0f) << rate;
  }
  EXPECT_EQ(MV1_RefreshShapeVertices(-5), -1);
}

// A skinned morphed list takes the deformed normal too.
TEST_F(ModelD3D11Draw, SkinnedShapeTakesTheDeformedNormal) {
  Make(ModelTriangleList_FourBone, true, 1.0f);
  ASSERT_EQ(MV1_RefreshShapeVertices(scene_.modelHandle), 0);
  const std::vector<std::uint8_t> bytes = Bytes(static_cast<ID3D11Buffer*>(scene_.own[0].vertexBuffer));
  ASSERT_EQ(bytes.size(), 4u * 84u);
  EXPECT_EQ(FloatAt(bytes, 84 + 4), 1.0f);
  EXPECT_EQ(FloatAt(bytes, 84 + 12), 0.5f);
  EXPECT_EQ(bytes[84 + 65], 3);  // bone data as in the shared layout
}

// The whole queued draw: the model core runs the shape refresh, the model
// begin, the meshes and the end, which puts the front end's world back.
TEST_F(ModelD3D11Draw, QueuedModelDrawsThroughTheCore) {
  Make(ModelTriangleList_Rigid, true, 1.0f);
  scene_.frame.values.effectiveVisible = 1;
  scene_.mesh.values.effectiveVisible = 1;
  scene_.model->depthTest = 1;
  scene_.model->wireFrame = 1;
  GraphicsDrawState.worldF = Matrix4x4F{};
  GraphicsDrawState.worldF.m[0][0] = GraphicsDrawState.worldF.m[1][1] = GraphicsDrawState.worldF.m[2][2] = 2.0f;
  GraphicsDrawState.worldF.m[3][3] = 1.0f;
  rec::Clear();
  ASSERT_EQ(MV1_DrawQueuedModel(scene_.model), 0);
  EXPECT_EQ(DrawCalls().size(), 1u);
  EXPECT_EQ(scene_.model->shapesChanged, 0);
  EXPECT_EQ(D3D11StateCache.depthStencilDesc.DepthEnable, 1u);
  EXPECT_EQ(D3D11StateCache.rasterizerDesc.FillMode, 2u);
  const float* transforms = Graphics_D3D11_SharedConstants(kD3D11CbVertexTransforms);
  EXPECT_EQ(transforms[44], 2.0f) << "the front end's world is back";
}

// The mesh's material state: blend mode by the model's alpha-multiply
// switch, the factor colour from the blend parameter and opacity, the
// cull mode, and everything neutral while drawing into a shadow map.
TEST_F(ModelD3D11Draw, MaterialStateOfAMesh) {
  Make(ModelTriangleList_Rigid);
  struct Case {
    int blend, param;
    float opacity;
    bool multiply, shadowMap;
    int row, cull;
    float factorAlpha;
  };
  const Case cases[] = {
      {1, 255, 1.0f, false, false, 1, D3D11_CULL_BACK, 1.0f},
      {1, 255, 1.0f, true, false, 17, D3D11_CULL_BACK, 1.0f},
      {3, 128, 0.5f, false, false, 16, D3D11_CULL_BACK, 128.0f * 0.5f / 255.0f},
      {2, 255, 1.0f, false, true, 0, D3D11_CULL_NONE, 1.0f},
  };
  for (const Case& c : cases) {
    scene_.material.blendMode = c.blend;
    scene_.material.blendParam = c.param;
    scene_.mesh.values.effectiveOpacity = c.opacity;
    scene_.model->alphaMultiply = c.multiply ? 1 : 0;
    MV1_MeshDraw.drawingIntoShadowMap = c.shadowMap ? +[]() { return 1; } : nullptr;
    ASSERT_EQ(MV1_D3D11_SetupMeshMaterial(scene_.mesh), 1);
    EXPECT_EQ(D3D11StateCache.blendMode, c.row) << c.blend << " " << c.multiply;
    EXPECT_EQ(D3D11StateCache.rasterizerDesc.CullMode, static_cast<UINT>(c.cull)) << c.blend;
    EXPECT_EQ(Graphics_D3D11_SharedConstants(kD3D11CbPixelBase)[3], c.factorAlpha) << c.blend;
  }
  // A blend mode the model layer does not map leaves the blend state alone.
  MV1_MeshDraw.drawingIntoShadowMap = nullptr;
  scene_.material.blendMode = 7;
  ASSERT_EQ(MV1_D3D11_SetupMeshMaterial(scene_.mesh), 1);
  EXPECT_EQ(D3D11StateCache.blendMode, 0);
}

// The texture slots: white in slot 0 and 2 without textures, the second
// texture in slot 7, the shadow maps in 8-10 clamped and linear.
TEST_F(ModelD3D11Draw, TextureSlotsOfAMesh) {
  Make(ModelTriangleList_Rigid);
  MV1_D3D11_Seams.graphView = [](int graph) -> ID3D11ShaderResourceView* {
    return reinterpret_cast<ID3D11ShaderResourceView*>(static_cast<std::uintptr_t>(0x1000 + graph * 0x10));
  };
  MV1_D3D11_Seams.shadowMapView = [](int handle) -> ID3D11ShaderResourceView* {
    return reinterpret_cast<ID3D11ShaderResourceView*>(static_cast<std::uintptr_t>(0x9000 + handle * 0x10));
  };
  auto View = [](int graph) { return reinterpret_cast<ID3D11ShaderResourceView*>(0x1000 + graph * 0x10); };
  ASSERT_EQ(MV1_D3D11_SetupMeshTextures(scene_.mesh), 0);
  EXPECT_EQ(D3D11StateCache.psShaderResources[0], View(1));
  EXPECT_EQ(D3D11StateCache.psShaderResources[2], View(1));
  EXPECT_EQ(D3D11StateCache.psShaderResources[7], nullptr);

  ModelBaseTexture baseTextures[2];
  baseTextures[0].graph = 5;
  baseTextures[1].graph = 6;
  ModelTextureData textures[2];
  textures[0].base = &baseTextures[0];
  textures[1].base = &baseTextures[1];
  textures[1].filterMode = 0;
  textures[1].addressU = D3D11_TEXTURE_ADDRESS_MIRROR;
  scene_.base->textureCount = 2;
  scene_.base->textures = baseTextures;
  scene_.model->textures = textures;
  scene_.material.textureCount = 2;
  scene_.material.firstTexture = 0;
  scene_.material.secondTexture = 1;
  GraphicsDrawState.shadowMapSlots[2] = 3;
  ASSERT_EQ(MV1_D3D11_SetupMeshTextures(scene_.mesh), 0);
  EXPECT_EQ(D3D11StateCache.psShaderResources[0], View(5));
  EXPECT_EQ(D3D11StateCache.psShaderResources[7], View(6));
  EXPECT_EQ(D3D11StateCache.samplerDesc[7].Filter, D3D11_FILTER_MIN_MAG_MIP_POINT);
  EXPECT_EQ(D3D11StateCache.samplerDesc[7].AddressU, D3D11_TEXTURE_ADDRESS_MIRROR);
  EXPECT_EQ(D3D11StateCache.samplerDesc[7].AddressW, D3D11_TEXTURE_ADDRESS_CLAMP);
  EXPECT_EQ(D3D11StateCache.psShaderResources[10], reinterpret_cast<ID3D11ShaderResourceView*>(0x9030));
  EXPECT_EQ(D3D11StateCache.samplerDesc[10].AddressU, D3D11_TEXTURE_ADDRESS_CLAMP);
  EXPECT_EQ(D3D11StateCache.psShaderResources[9], nullptr);
  // The textures go before the records they point into.
  Graphics_D3D11_StateCache_SetPSTextures(0, 11, std::vector<ID3D11ShaderResourceView*>(11).data());
  scene_.base->textureCount = 0;
  scene_.base->textures = nullptr;
  scene_.model->textures = nullptr;
}

// A buffer the set-up cannot make leaves the base without shared buffers
// (nothing kept alive, the lists unlinked); its lists are then not drawn.
TEST_F(ModelD3D11Draw, FailedBufferCreationKeepsNothing) {
  scene_.Build(ModelTriangleList_Rigid);
  scene_.Attach();
  const long before = rec::LiveObjects();
  rec::Options failing;
  failing.failCreateBuffer = true;
  rec::Register(failing);  // the device made before keeps working
  EXPECT_EQ(MV1_SetupBaseVertexBuffers(scene_.baseHandle, 0), -1);
  EXPECT_EQ(rec::LiveObjects(), before);
  EXPECT_EQ(scene_.list.shared, nullptr);
  EXPECT_EQ(scene_.base->totalRecordCount, 0);
  EXPECT_EQ(scene_.base->buffersSetUp, 0);
  rec::Clear();
  MV1_DrawMesh(&scene_.mesh, -1);
  EXPECT_TRUE(DrawCalls().empty());
  rec::Register({});
  EXPECT_EQ(MV1_SetupBaseVertexBuffers(scene_.baseHandle, 0), 0);
  EXPECT_NE(scene_.list.shared, nullptr);
}

// A model shader missing from the pack logs and skips the list.
TEST_F(ModelD3D11Draw, MissingShaderSkipsTheList) {
  Make(ModelTriangleList_Rigid);
  ASSERT_EQ(ShaderCodeBank_SetupModel(), 1);
  const int vs = ModelPackIndex(kModelVSPlain, 0);
  const ShaderCodeEntry kept = ShaderCodeBank.model[vs];
  ShaderCodeBank.model[vs] = ShaderCodeEntry{nullptr, 0};
  rec::Clear();
  MV1_DrawMesh(&scene_.mesh, -1);
  ShaderCodeBank.model[vs] = kept;
  EXPECT_TRUE(DrawCalls().empty());
  EXPECT_TRUE(log_->Contains("MV1_D3D11_ShaderSetup で頂点シェーダーの作成に失敗しました その２"));
}

// ---- Pixels of the model shaders -----------------------------------------------------------------

// The scene's quad (x and y 0-1 at z 2) drawn through the model shaders
// the record device binds itself, onto a 4 x 4 target that a projection
// of x' = 2x - 1, y' = 1 - 2y, z' = z / 4 fills (vertex 0 at the top
// left, the triangles clockwise on screen); every texture is white.
class ModelD3D11Pixels : public ModelD3D11Draw {
 protected:
  void SetUp() override {
    ModelD3D11Draw::SetUp();
    ID3D11Device* device = D3D11Device.device;
    D3D11_TEXTURE2D_DESC desc{};
    desc.Width = desc.Height = 4;
    desc.MipLevels = desc.ArraySize = 1;
    desc.Format = DXGI_FORMAT_B8G8R8A8_UNORM;
    desc.SampleDesc = {1, 0};
    desc.Usage = D3D11_USAGE_DEFAULT;
    desc.BindFlags = D3D11_BIND_RENDER_TARGET;
    ASSERT_EQ(device->CreateTexture2D(&desc, nullptr, &target_), S_OK);
    ASSERT_EQ(device->CreateRenderTargetView(target_, nullptr, &targetView_), S_OK);
    desc.Width = desc.Height = 1;
    desc.BindFlags = D3D11_BIND_SHADER_RESOURCE;
    const std::uint32_t white = 0xFFFFFFFFu;
    const D3D11_SUBRESOURCE_DATA data{&white, 4, 0};
    ASSERT_EQ(device->CreateTexture2D(&desc, &data, &white_), S_OK);
    ASSERT_EQ(device->CreateShaderResourceView(white_, nullptr, &whiteView_), S_OK);
    g_white = whiteView_;
    MV1_D3D11_Seams.graphView = [](int) { return g_white; };
  }
  void TearDown() override {
    D3D11Device.context->ClearState();
    Graphics_D3D11_ReapplyAllStates();
    for (IUnknown* o : std::initializer_list<IUnknown*>{whiteView_, white_, targetView_, target_})
      if (o != nullptr) o->Release();
    g_white = nullptr;
    ModelD3D11Draw::TearDown();
  }

  // Draws the mesh onto the cleared target; pixels (0, 0) and (3, 0).
  std::pair<std::uint32_t, std::uint32_t> Draw() {
    const float clear[4] = {0, 0, 0, 0};
    D3D11Device.context->ClearRenderTargetView(targetView_, clear);
    Graphics_D3D11_StateCache_SetRenderTarget(target_, targetView_, 0);
    Graphics_D3D11_StateCache_SetViewport(D3D11_VIEWPORT{0, 0, 4, 4, 0, 1});
    Matrix4x4F identity{};
    for (int i = 0; i < 4; ++i) identity.m[i][i] = 1;
    Graphics_D3D11_StateCache_SetViewTransform(identity);
    Graphics_D3D11_StateCache_SetProjectionMatrix(modeltest::QuadTargetProjection());
    MV1_DrawMesh(&scene_.mesh, -1);
    Graphics_D3D11_FlushVertices(0, 0);
    return {rec::ReadPixel(target_, 0, 0, 0), rec::ReadPixel(target_, 0, 3, 0)};
  }

  static inline ID3D11ShaderResourceView* g_white = nullptr;
  ID3D11Texture2D* target_ = nullptr;
  ID3D11RenderTargetView* targetView_ = nullptr;
  ID3D11Texture2D* white_ = nullptr;
  ID3D11ShaderResourceView* whiteView_ = nullptr;
};

// Unlit, the material's diffuse (0.6, 0.4, 0.2) or with the vertex-colour
// switch the vertices' 0x336699; lit by one directional light of (1, 0.5,
// 0.25) shining straight at the quad, the material's (0.6, 0.8, 0.8) x
// the light: 153, 102, 51 again. Nothing draws without a body.
TEST_F(ModelD3D11Pixels, UnlitAndLitMeshesGiveHandWorkedColours) {
  Make(ModelTriangleList_Rigid);
  const float diffuse[4] = {0.6f, 0.4f, 0.2f, 1.0f};
  std::copy(diffuse, diffuse + 4, scene_.material.diffuse);
  EXPECT_EQ(Draw().first, 0xFF996633u);
  scene_.baseMesh.vertexDiffuse = 1;
  EXPECT_EQ(Draw().first, 0xFF336699u);

  scene_.baseMesh.vertexDiffuse = 0;
  const float lit[4] = {0.6f, 0.8f, 0.8f, 1.0f};
  std::copy(lit, lit + 4, scene_.material.diffuse);
  D3D11Light light{};
  light.type = 3;
  light.diffuse[0] = 1.0f, light.diffuse[1] = 0.5f, light.diffuse[2] = 0.25f, light.diffuse[3] = 1.0f;
  light.direction[2] = 1.0f;
  light.range = 100.0f;
  light.attenuation0 = 1.0f;
  Graphics_D3D11_StateCache_SetLight(0, light);
  Graphics_D3D11_StateCache_SetLightEnable(0, 1);
  Graphics_D3D11_StateCache_SetLighting(1);
  const auto pixels = Draw();
  EXPECT_EQ(pixels.first, 0xFF996633u);
  EXPECT_EQ(pixels.second, 0xFF996633u);
  EXPECT_TRUE(rec::GetRecord().unboundTokens.empty());
}

// Four-bone skinning: both bones move the quad half its width to the left
// (vertex 0 by bone 0 alone, the others by 0.75 and 0.25 of both), so the
// left column is drawn and the right one stays clear.
TEST_F(ModelD3D11Pixels, BonesMoveASkinnedMesh) {
  Make(ModelTriangleList_FourBone);
  const float diffuse[4] = {0.6f, 0.4f, 0.2f, 1.0f};
  std::copy(diffuse, diffuse + 4, scene_.material.diffuse);
  const glm::dmat4 left = glm::translate(glm::dmat4(1.0), glm::dvec3(-0.5, 0, 0));
  scene_.SetBone(0, left);
  scene_.SetBone(1, left);
  const auto pixels = Draw();
  EXPECT_EQ(pixels.first, 0xFF996633u);
  EXPECT_EQ(pixels.second, 0u);
}

}  // namespace
