// Mesh drawing and the shape refresh on the Direct3D 9 record device: bone
// and world matrices in the vertex constants (against GLM), the
// fixed-function route that skins on the processor, the outline pass and
// a morphed model's own buffer. The back end starts and ends in each test
// and leaves no record object alive.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "DxGraphics.h"
#include "DxGraphicsDispatch.h"
#include "DxHandle.h"
#include "DxMath.h"
#include "DxModelD3D9.h"
#include "DxModelMesh.h"
#include "Library/D3D9Start/D3D9StartFixture.h"
#include "Library/Model/ModelDrawScene.h"
#include "Windows/DxGraphicsD3D9Device.h"
#include "Windows/DxGraphicsD3D9Draw.h"
#include "Windows/DxGraphicsD3D9Ops.h"
#include "Windows/DxGraphicsD3D9Shader.h"
#include "Windows/DxGraphicsD3D9StateCache.h"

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
    ReleaseUserShaders();
    ShaderSelection = ShaderSelectionRecord{};
    D3D9ModelShaderIndex = D3D9ModelShaderValues{};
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
    for (int i = 0; i < 12; ++i) EXPECT_EQ(constants[reg * 4 + i], (&expected.m[0][0])[i]) << what << " " << i;
  }

  // Two shader objects standing for the user's Shader handles 7 (vertex)
  // and 8 (pixel), handed to the back end through its seams as the front
  // end's handles are.
  static inline IDirect3DVertexShader9* userVertex_ = nullptr;
  static inline IDirect3DPixelShader9* userPixel_ = nullptr;
  void MakeUserShaders() {
    const std::vector<DWORD> vs = rec::MakeShaderToken(0, 900, 1), ps = rec::MakeShaderToken(1, 900, 2);
    ASSERT_EQ(D3D9_CreateVertexShaderFromCode(vs.data(), static_cast<std::uint32_t>(vs.size() * 4), &userVertex_),
              D3D_OK);
    ASSERT_EQ(D3D9_CreatePixelShaderFromCode(ps.data(), static_cast<std::uint32_t>(ps.size() * 4), &userPixel_),
              D3D_OK);
    D3D9DrawSeams.userVertexShader = [](int handle) { return handle == 7 ? userVertex_ : nullptr; };
    D3D9DrawSeams.userPixelShader = [](int handle) { return handle == 8 ? userPixel_ : nullptr; };
  }
  static void ReleaseUserShaders() {
    if (userVertex_ == nullptr && userPixel_ == nullptr) return;
    Graphics_D3D9_StateCache_SetVertexShader(nullptr, 0);
    Graphics_D3D9_StateCache_SetPixelShader(nullptr, 0);
    if (userVertex_ != nullptr) userVertex_->Release();
    if (userPixel_ != nullptr) userPixel_->Release();
    userVertex_ = nullptr;
    userPixel_ = nullptr;
    D3D9DrawSeams.userVertexShader = nullptr;
    D3D9DrawSeams.userPixelShader = nullptr;
  }
  // A toon mesh whose outline pass draws too, at its width as given.
  void ToonWithOutline(int type) {
    scene_.baseMaterial.type = type;
    scene_.material.outlineWidth = 0.25f;
    scene_.material.outlineMinDots = 1e-3f;
    scene_.material.outlineColor[0] = 0.5f;
    SetIdentityMatrixDouble(&GraphicsDrawState.view);
    SetIdentityMatrixDouble(&GraphicsDrawState.worldViewProjectionViewport);
    GraphicsDrawState.combinedValid = 1;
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
  scene_.ExpectSkinned(draw.vertices, 80, b0, b1);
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
    EXPECT_EQ(FloatAt(outline.vertices, v * 16 + 8), 2.0f - 0.25f) << v;  // z + normal z x width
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
  EXPECT_EQ(FloatAt(rec::GetRecord().draws[0].vertices, 8), 3.0f);  // vertex 0: z 2 + 1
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

// The model's own constants (texture transform at vertex registers 88-89,
// outline width at 42, outline colour and reciprocal width at pixel
// registers 6-7) go to set 2, which the model draw switches on beside set
// 0: set 0 keeps what it holds there, and a later draw of the front end,
// which switches set 2 off, gives the device set 0's values back.
TEST_F(ModelD3D9Mesh, ModelConstantsTakeTheirOwnSetAndGiveWayAfterTheDraw) {
  Begin(ModelTriangleList_Rigid, true);
  ToonWithOutline(1);
  struct Reg {
    int kind, reg;
  };
  const Reg regs[] = {{0, 88}, {0, 89}, {0, 42}, {3, 6}, {3, 7}};
  const float mark[4] = {7, 7, 7, 7};
  for (const Reg& r : regs)
    ASSERT_EQ(Graphics_D3D9_ShaderConst_Write(&D3D9ShaderConstants, r.kind, 0, r.reg, mark, 1, 1), 0);
  rec::Clear();
  DrawMesh();
  ASSERT_EQ(rec::GetRecord().draws.size(), 2u);  // the main pass and the outline
  ASSERT_TRUE(rec::GetRecord().draws[0].state.vertexShaderBound);
  auto device = [](const Reg& r) {
    const std::vector<float>& sent = rec::GetRecord().floatConstants[r.kind == 0 ? 0 : 1];
    return sent.size() > static_cast<std::size_t>(r.reg) * 4 ? sent[r.reg * 4] : -1.0f;
  };
  auto set = [](const Reg& r, int which) {
    return reinterpret_cast<const float*>(D3D9ShaderConstants.values[r.kind][which] + r.reg * 16)[0];
  };
  const float modelValues[] = {1.0f, 0.0f, 0.25f, 0.5f, 4.0f};  // identity row, row, width, red, 1 / width
  for (std::size_t i = 0; i < std::size(regs); ++i) {
    SCOPED_TRACE(regs[i].reg);
    EXPECT_EQ(D3D9ShaderConstants.written[regs[i].kind][2][regs[i].reg], 1);
    EXPECT_EQ(set(regs[i], 2), modelValues[i]);
    EXPECT_EQ(set(regs[i], 0), 7.0f) << "set 0 kept";
    EXPECT_EQ(device(regs[i]), modelValues[i]) << "the device had the model's value";
  }
  Graphics_D3D9_PrepareDrawForShader(0, -1, 1, 1);
  for (const Reg& r : regs) EXPECT_EQ(device(r), 7.0f) << r.reg << ": set 0's value is back";
}

// When models are to use the user's shaders, a set user vertex or pixel
// shader replaces the model's own in both passes of a toon mesh, each one
// alone or both; a handle that gives no shader sends the
// list to the fixed-function route. A plain mesh lit by lights out of type
// order (a point light before a directional one) has no model shader of
// its own, which only the user's pair can stand in for.
TEST_F(ModelD3D9Mesh, UserShadersTakeThePlaceOfTheModelsInBothPasses) {
  Begin(ModelTriangleList_FourBone, true);
  ToonWithOutline(2);
  MakeUserShaders();
  D3DLIGHT9 point{}, sun{};
  point.Type = D3DLIGHT_POINT;
  point.Range = 10.0f;
  point.Attenuation0 = 1.0f;
  sun.Type = D3DLIGHT_DIRECTIONAL;
  sun.Direction = {0, 0, 1};
  ASSERT_EQ(Graphics_D3D9_StateCache_SetLight(0, point), 0);
  ASSERT_EQ(Graphics_D3D9_StateCache_SetLight(1, sun), 0);
  struct Case {
    const char* what;
    int userSwitch, vertexHandle, pixelHandle;
    bool lightsOutOfOrder;
    bool shaderRoute, userVertex, userPixel;
  };
  const Case cases[] = {
      {"switch off", 0, 7, 8, false, true, false, false},
      {"both", 1, 7, 8, false, true, true, true},
      {"vertex only", 1, 7, 0, false, true, true, false},
      {"pixel only", 1, 0, 8, false, true, false, true},
      {"a handle without a shader", 1, 9, 8, false, false, false, false},
      {"lights out of order, no user shaders", 1, 0, 0, true, false, false, false},
      {"lights out of order, the user's pair", 1, 7, 8, true, true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MV1_MeshDraw.userShaders = c.userSwitch;
    ShaderSelection.vertexShader = c.vertexHandle;
    ShaderSelection.pixelShader = c.pixelHandle;
    scene_.baseMaterial.type = c.lightsOutOfOrder ? 0 : 2;  // a plain mesh has no outline
    for (int light = 0; light < 2; ++light)
      ASSERT_EQ(Graphics_D3D9_StateCache_SetLightEnable(light, c.lightsOutOfOrder ? 1 : 0), 0);
    rec::Clear();
    DrawMesh();
    const std::vector<rec::RecordedDraw>& draws = rec::GetRecord().draws;
    ASSERT_EQ(draws.size(), c.lightsOutOfOrder ? 1u : 2u);
    for (const rec::RecordedDraw& draw : draws) {
      const rec::DrawState& st = draw.state;
      EXPECT_EQ(st.vertexShaderBound, c.shaderRoute);
      if (!c.shaderRoute) {
        EXPECT_EQ(st.pixelShader, nullptr);
        continue;
      }
      EXPECT_TRUE(st.declarationBound);
      EXPECT_EQ(st.vertexShader == userVertex_, c.userVertex);
      EXPECT_EQ(st.pixelShader == userPixel_, c.userPixel);
      EXPECT_NE(st.vertexShader, nullptr);
      EXPECT_NE(st.pixelShader, nullptr);
    }
    if (!c.shaderRoute) continue;
    // The list keeps its four-bone declaration whichever shader reads it:
    // the main pass's with two coordinate sets, the outline's with one.
    const int sets = c.lightsOutOfOrder ? 2 : 1;  // the outline, when there is one, was drawn last
    EXPECT_EQ(D3D9StateCache.vertexDeclaration, D3D9VertexDeclarations.model[1 * 9 + sets]);
    if (c.lightsOutOfOrder) continue;
    scene_.list.outlineIndexCount = 0;
    DrawMesh();
    EXPECT_EQ(D3D9StateCache.vertexDeclaration, D3D9VertexDeclarations.model[1 * 9 + 2]);
    scene_.list.outlineIndexCount = 3;
  }
}

// The fixed-function toon lighting renormalises the normals when any bone
// of a skinned list's table scales an axis (squared length outside
// 0.999-1.001), weighed by a vertex or not. Bone 0 scales by a squared
// 0.9995, inside the band, so vertex 0's normal comes out 0.99975 long and
// its scalar diffuse intensity under a light straight onto it is 0.99975;
// a third bone that no vertex weighs decides whether it is renormalised
// to 1.
TEST_F(ModelD3D9Mesh, ToonNormalsFollowEveryBoneOfTheTable) {
  Begin(ModelTriangleList_FourBone, false);
  scene_.baseFrame.boneListCount = 3;
  scene_.baseMaterial.type = 2;
  scene_.list.boneCount = 3;
  scene_.list.boneTable[2] = 2;
  scene_.SetBone(0, glm::scale(glm::dmat4(1.0), glm::dvec3(std::sqrt(0.9995))));
  scene_.SetBone(1, glm::dmat4(1.0));
  D3DLIGHT9 sun{};
  sun.Type = D3DLIGHT_DIRECTIONAL;
  sun.Direction = {0, 0, 1};
  sun.Diffuse = {1, 1, 1, 1};
  const struct {
    double unweighedSquare;
    float intensity;
  } cases[] = {{0.9985, 1.0f}, {0.9995, static_cast<float>(std::sqrt(0.9995))}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.unweighedSquare);
    scene_.SetBone(2, glm::scale(glm::dmat4(1.0), glm::dvec3(std::sqrt(c.unweighedSquare))));
    MV1_BeginModelDraw(scene_.model);
    ASSERT_EQ(Graphics_D3D9_StateCache_SetLight(0, sun), 0);
    ASSERT_EQ(Graphics_D3D9_StateCache_SetLightEnable(0, 1), 0);
    rec::Clear();
    MV1_DrawMesh(&scene_.mesh, -1);
    MV1_EndModelDraw();
    ASSERT_FALSE(rec::GetRecord().draws.empty());
    const rec::RecordedDraw& draw = rec::GetRecord().draws[0];
    ASSERT_EQ(draw.stride, 80u);
    EXPECT_EQ(FloatAt(draw.vertices, 48), c.intensity);  // vertex 0, coordinate set 1
  }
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
  EXPECT_EQ(FloatAt(bytes, stride + 4), 1.0f);  // vertex 1 moved up by its offset
  EXPECT_EQ(FloatAt(bytes, 4), 0.0f);
  EXPECT_EQ(scene_.model->shapesChanged, 0);
}

// The quad of the Direct3D 11 pixel test drawn through the shaders on a
// 4 x 4 target with the same matrices: unlit, the material's diffuse
// (0.6, 0.4, 0.2) or the vertices' 0x336699; lit by one directional light
// of (1, 0.5, 0.25) straight at it, a diffuse of (0.6, 0.8, 0.8) gives
// 153, 102, 51 again, at both ends of the top row.
TEST_F(ModelD3D9Mesh, UnlitAndLitMeshesGiveTheColoursOfDirect3D11) {
  Begin(ModelTriangleList_Rigid, true);
  // The mesh's texture: one white texel, as on Direct3D 11.
  static IDirect3DTexture9* white = nullptr;
  ASSERT_EQ(D3D9DeviceObjects.device->CreateTexture(1, 1, 1, D3DUSAGE_DYNAMIC, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &white,
                                                    nullptr),
            D3D_OK);
  D3DLOCKED_RECT locked{};
  ASSERT_EQ(white->LockRect(0, &locked, nullptr, 0), D3D_OK);
  *static_cast<std::uint32_t*>(locked.pBits) = 0xFFFFFFFFu;
  white->UnlockRect(0);
  MV1_D3D9_Seams.graphTexture = [](int) -> IDirect3DBaseTexture9* { return white; };
  IDirect3DSurface9* target = nullptr;
  ASSERT_EQ(D3D9Dev_CreateRenderTarget(4, 4, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, TRUE, &target, nullptr, 0),
            D3D_OK);
  const auto draw = [&]() {
    Graphics_D3D9_StateCache_SetRenderTarget(target, 0);
    Graphics_D3D9_StateCache_SetViewport(D3DVIEWPORT9{0, 0, 4, 4, 0, 1});
    D3D9Dev_Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
    D3DMATRIX identity{};
    for (int i = 0; i < 4; ++i) identity.m[i][i] = 1;
    Graphics_D3D9_StateCache_SetViewTransform(identity);
    GraphicsDrawStateRecord& s = GraphicsDrawState;
    s.mode2D = 0;
    SetIdentityMatrix(&s.userViewportF);
    SetIdentityMatrix(&s.regionViewportInverseF);
    s.projectionF = modeltest::QuadTargetProjection();
    Graphics_D3D9_RefreshProjection();
    DrawMesh();
    Graphics_D3D9_FlushVertices();
    const std::vector<std::uint32_t> pixels = rec::ReadPixels(target);
    return std::make_pair(pixels.at(0), pixels.at(3));
  };
  const float diffuse[4] = {0.6f, 0.4f, 0.2f, 1.0f};
  std::copy(diffuse, diffuse + 4, scene_.material.diffuse);
  EXPECT_EQ(draw().first, 0xFF996633u);
  scene_.baseMesh.vertexDiffuse = 1;
  EXPECT_EQ(draw().first, 0xFF336699u);

  scene_.baseMesh.vertexDiffuse = 0;
  const float lit[4] = {0.6f, 0.8f, 0.8f, 1.0f};
  std::copy(lit, lit + 4, scene_.material.diffuse);
  D3DLIGHT9 light{};
  light.Type = D3DLIGHT_DIRECTIONAL;
  light.Diffuse = {1.0f, 0.5f, 0.25f, 1.0f};
  light.Direction = {0.0f, 0.0f, 1.0f};
  light.Range = 100.0f;
  light.Attenuation0 = 1.0f;
  Graphics_D3D9_StateCache_SetLight(0, light);
  Graphics_D3D9_StateCache_SetLightEnable(0, 1);
  Graphics_D3D9_StateCache_SetLighting(1);
  const auto pixels = draw();
  EXPECT_EQ(pixels.first, 0xFF996633u);
  EXPECT_EQ(pixels.second, 0xFF996633u);
  EXPECT_TRUE(rec::GetRecord().unboundTokens.empty());
  Graphics_D3D9_StateCache_SetRenderTarget(nullptr, 0);
  for (DWORD stage = 0; stage < 8; ++stage) D3D9Dev_SetTexture(stage, nullptr);
  target->Release();
  white->Release();
  white = nullptr;
}

}  // namespace
