// The Direct3D 11 vertex batch on the record device: the flush points of
// the 2-D vertex types, one flush per state change, the blend set-up's
// choice of row, alpha test, factor colour and shader variant, the input
// layouts and depth buffer of the start-up, the draw preparation's fill,
// anisotropy and texture-transform steps, the draw-call counter, flushes
// while quitting and from a loading thread, and a textured quad drawn
// through the batch with the base shaders.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "DxGraphics.h"
#include "DxGraphicsSystem.h"
#include "DxSystem.h"
#include "DxThread.h"
#include "Library/Core/LogTestUtil.h"
#include "RuDSyncLoad.h"
#include "Support/D3D11DeviceStart.h"
#include "Windows/DxGraphicsD3D11.h"
#include "Windows/DxGraphicsD3D11Calls.h"
#include "Windows/DxGraphicsD3D11Draw.h"
#include "Windows/DxGraphicsD3D11ShaderBank.h"
#include "standin/d3d11record.h"
#include "Support/LoaderThreads.h"

namespace {

using namespace GameLib;
using namespace standin;
namespace rec = standin::d3d11record;

class D3D11BatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    log_ = std::make_unique<logtest::LogCapture>();
    Graphics_D3D11_Shader_ResetForTests();
    Graphics_D3D11_ResetForTests();
    Graphics_ResetSystemStateForTests();
    GraphicsDrawState = GraphicsDrawStateRecord{};
    D3D11Calls_ResetForTests();
    rec::Register({});
    ASSERT_EQ(testsupport::StartD3D11Device(), 0);
    ASSERT_EQ(Graphics_D3D11_Shader_Setup(), 0);
    ASSERT_EQ(Graphics_D3D11_InputLayout_Batch_Create(), 0);
  }
  void TearDown() override {
    Graphics_D3D11_Shader_ResetForTests();
    Graphics_D3D11_ResetForTests();
    GraphicsDrawState = GraphicsDrawStateRecord{};
    rec::Unregister();
    log_.reset();
  }

  static int Draws() { return static_cast<int>(rec::GetRecord().draws.size()); }

  // Appends `quads` six-vertex quads of zeros to the 2-D batch.
  static void Gather(int quads) {
    for (int i = 0; i < quads; ++i) {
      std::uint8_t* write = Graphics_D3D11_Batch_Reserve(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST, 6);
      ASSERT_NE(write, nullptr);
      std::memset(write, 0, 6 * static_cast<std::size_t>(kCommonVertexSize[D3D11Batch.vertexType2D]));
      Graphics_D3D11_Batch_Advance(6);
    }
  }

  std::unique_ptr<logtest::LogCapture> log_;
};

// Each 2-D vertex type holds 64 KiB of whole vertices; a quad that would
// bring the count to that capacity draws the batch first, with the type's
// stride and input layout. Every capacity here is a whole number of quads,
// so the last quad's room is never filled.
TEST_F(D3D11BatchTest, TwoDimensionalBatchesFlushAtTheirCapacity) {
  struct Case {
    int textureKind, capacity, stride;
  };
  for (const Case c : {Case{0, 3276, 20}, Case{1, 2340, 28}, Case{2, 1638, 40}}) {
    Graphics_D3D11_FlushVertices(0, 0);
    D3D11Batch.vertexType2D = c.textureKind;
    rec::Clear();
    Gather(c.capacity / 6 - 1);
    EXPECT_EQ(Draws(), 0) << c.capacity;
    EXPECT_EQ(D3D11Batch.count, c.capacity - 6);
    Gather(1);  // it would reach the capacity: the batch goes first
    ASSERT_EQ(Draws(), 1) << c.capacity;
    const rec::RecordedDraw& d = rec::GetRecord().draws[0];
    EXPECT_EQ(d.vertexCount, static_cast<UINT>(c.capacity - 6));
    EXPECT_EQ(d.stride, static_cast<UINT>(c.stride));
    EXPECT_EQ(D3D11StateCache.inputLayout, D3D11Batch.layouts[c.textureKind]);
    EXPECT_EQ(D3D11StateCache.vertexShader, D3D11ShaderObjects.standardVS[c.textureKind]);
    EXPECT_EQ(D3D11Batch.count, 6);
  }
  EXPECT_EQ(Graphics_D3D11_BatchCapacity(3), 4096);
  EXPECT_EQ(Graphics_D3D11_BatchCapacity(6), 744);
}

// 3-D batches draw with the 3-D types; 3-D has no blend-texture type and
// falls back to type 0.
TEST_F(D3D11BatchTest, ThreeDimensionalBatchesUseTheThreeDimensionalTypes) {
  struct Case {
    int textureKind, type;
  };
  for (const Case c : {Case{0, 3}, Case{1, 4}, Case{2, 0}}) {
    Graphics_D3D11_FlushVertices(1, 0);
    D3D11Batch.vertexType2D = c.textureKind;
    std::memset(D3D11Batch.write, 0, 3 * static_cast<std::size_t>(kCommonVertexSize[c.type]));
    D3D11Batch.count = 3;
    rec::Clear();
    ASSERT_EQ(Graphics_D3D11_FlushVertices(-1, 0), 0);
    ASSERT_EQ(Draws(), 1) << c.type;
    EXPECT_EQ(rec::GetRecord().draws[0].stride, static_cast<UINT>(kCommonVertexSize[c.type]));
    EXPECT_EQ(D3D11StateCache.inputLayout, D3D11Batch.layouts[c.type]);
    EXPECT_EQ(D3D11Batch.mode, 1);
  }
}

// A changed setting draws what was gathered once; the same value again and
// a change on an empty batch draw nothing. An empty flush draws nothing
// but leaves the buffer mapped with the cursor at its start.
TEST_F(D3D11BatchTest, SettingChangesFlushOnce) {
  Gather(2);
  rec::Clear();
  const int user[7] = {};
  ASSERT_EQ(Graphics_D3D11_Batch_SetBlendMode(1, user, 0, 0), 0);
  EXPECT_EQ(Draws(), 1);
  EXPECT_EQ(rec::GetRecord().draws[0].vertexCount, 12u);
  EXPECT_EQ(D3D11Batch.blendSetupPending, 1);
  Gather(1);
  ASSERT_EQ(Graphics_D3D11_Batch_SetBlendMode(1, user, 0, 0), 0);
  EXPECT_EQ(Draws(), 1);
  ASSERT_EQ(Graphics_D3D11_Batch_SetAlphaTest(2, 40), 0);
  EXPECT_EQ(Draws(), 2);
  ASSERT_EQ(Graphics_D3D11_Batch_SetKeepDestAlpha(1), 0);
  EXPECT_EQ(Draws(), 2);

  Graphics_D3D11_FlushVertices(-1, 0);
  EXPECT_EQ(Draws(), 2);
  EXPECT_TRUE(D3D11Batch.mapped);
  EXPECT_NE(D3D11Batch.write, nullptr);
  EXPECT_EQ(D3D11Batch.count, 0);

  // A border parameter of 255 empties the batch without drawing.
  D3D11Batch.skip = 1;
  Gather(1);
  Graphics_D3D11_FlushVertices(-1, 0);
  EXPECT_EQ(Draws(), 2);
  EXPECT_EQ(D3D11Batch.count, 0);
}

// One-shot draws: the common buffer grows with 16 KiB to spare (rounded to
// 16 bytes), is kept while large enough, and replaced without a leak.
TEST_F(D3D11BatchTest, CommonBuffersGrowAndOneShotDrawsUseThem) {
  ASSERT_EQ(Graphics_D3D11_CommonBuffer_GrowVertexBuffer(100), 0);
  EXPECT_EQ(D3D11Batch.immediateBytes, 16496);
  ID3D11Buffer* const first = D3D11Batch.immediate;
  ASSERT_EQ(Graphics_D3D11_CommonBuffer_GrowVertexBuffer(16496), 0);
  EXPECT_EQ(D3D11Batch.immediate, first);
  const long live = rec::LiveObjects();
  ASSERT_EQ(Graphics_D3D11_CommonBuffer_GrowVertexBuffer(16497), 0);
  EXPECT_EQ(D3D11Batch.immediateBytes, 32896);
  EXPECT_EQ(rec::LiveObjects(), live);

  ASSERT_EQ(Graphics_D3D11_CommonBuffer_GrowIndexBuffer(6), 0);
  EXPECT_EQ(D3D11Batch.commonIndexBytes, 16400);
  ASSERT_EQ(Graphics_D3D11_CommonBuffer_ReleaseIndexBuffer(), 0);
  EXPECT_EQ(D3D11Batch.commonIndex, nullptr);
  // A size whose spare room would overflow is refused with the size logged.
  EXPECT_EQ(Graphics_D3D11_CommonBuffer_GrowIndexBuffer(0x7FFFFFF0), -1);
  EXPECT_EQ(D3D11Batch.commonIndexBytes, 0);
  EXPECT_TRUE(log_->Contains("汎用描画用のインデックスバッファの作成に失敗しました( サイズ 2147483632 byte )"));
  EXPECT_EQ(rec::LiveObjects(), live);

  // Three untextured 3-D vertices drawn at once with their own layout.
  std::uint8_t vertices[3 * 16] = {};
  rec::Clear();
  ASSERT_EQ(Graphics_D3D11_DrawFromCommonBuffer(3, D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST, vertices, 3, 1), 0);
  ASSERT_EQ(Draws(), 1);
  EXPECT_EQ(rec::GetRecord().draws[0].stride, 16u);
  EXPECT_EQ(D3D11StateCache.inputLayout, D3D11Batch.layouts[3]);
  EXPECT_EQ(D3D11StateCache.vertexShader, D3D11ShaderObjects.standardVS[3]);
  EXPECT_EQ(Graphics_D3D11_DrawFromCommonBuffer(7, D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST, vertices, 3, 1), -1);
  EXPECT_EQ(
      Graphics_D3D11_DrawFromCommonBuffer(6, D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST, vertices, 0x7FFFFFFF / 88 + 1, 1),
      -1);
  EXPECT_EQ(Draws(), 1);
}

// The blend set-up's choices, worked by hand from the row and border rules.
TEST(D3D11BlendSetupTest, ChoicesForBlendModesAndTextures) {
  struct Case {
    const char* what;
    D3D11BlendSetupInput in;
    int textureKind, row, kind, m, d, a;
    int test, testMode, testRef;
    float factor[4];
    int skip;
  };
  auto input = [](int tex, int blendTex, int mode) {
    D3D11BlendSetupInput in;
    in.hasTexture = tex;
    in.hasBlendTexture = blendTex;
    in.blendMode = mode;
    return in;
  };
  std::vector<Case> cases;
  {
    Case c{"untextured, no blending, depth off", input(0, 0, 0), 0, 0, 0, 0, 1, 0, 0, 5, -1, {}, 0};
    cases.push_back(c);
  }
  {
    D3D11BlendSetupInput in = input(1, 0, 0);
    in.useImageAlphaBlend = 1;
    cases.push_back({"image alpha turns mode 0 into row 1", in, 1, 1, 0, 0, 0, 0, 1, 5, 0, {}, 0});
  }
  {
    D3D11BlendSetupInput in = input(1, 0, 0);
    in.useImageAlphaTest = 1;
    cases.push_back({"image alpha test", in, 1, 0, 0, 0, 0, 0, 1, 5, 16, {}, 0});
  }
  {
    D3D11BlendSetupInput in = input(1, 0, 3);
    in.depthEnable = 1;
    cases.push_back({"subtraction row, depth on", in, 1, 16, 0, 0, 0, 0, 1, 5, 0, {}, 0});
  }
  {
    D3D11BlendSetupInput in = input(1, 0, 12);
    in.alphaTestMode = 2;
    in.alphaTestRef = 50;
    in.psSwitchM = 1;
    cases.push_back({"explicit test, kind 3, switch M", in, 1, 12, 3, 1, 1, 1, 1, 2, 50, {}, 0});
  }
  {
    D3D11BlendSetupInput in = input(0, 0, 20);
    cases.push_back({"untextured kind 5", in, 0, 20, 5, 0, 1, 0, 0, 5, -1, {}, 0});
  }
  {
    D3D11BlendSetupInput in = input(1, 1, 0);
    in.blendGraphKind = 0;
    in.blendRatio = 51;
    in.useImageAlphaBlend = 1;
    cases.push_back({"cross-fade", in, 2, 1, 0, 0, 0, 0, 1, 5, 0, {1, 1, 1, 0.2f}, 0});
  }
  {
    D3D11BlendSetupInput in = input(1, 1, 0);
    in.blendGraphKind = 1;
    in.borderParam = 100;
    in.borderRange = 1;
    cases.push_back({"hard border", in, 2, 0, 0, 0, 1, 1, 1, 7, 100, {0, 0, 1, 0}, 0});
  }
  {
    D3D11BlendSetupInput in = input(1, 1, 0);
    in.blendGraphKind = 1;
    in.borderParam = 0;
    in.borderRange = 1;
    in.useImageAlphaBlend = 1;
    cases.push_back({"hard border at 0 with image alpha", in, 2, 0, 0, 0, 0, 1, 1, 7, 1, {0, 0, 1, 0}, 0});
  }
  {
    D3D11BlendSetupInput in = input(1, 1, 0);
    in.blendGraphKind = 1;
    in.borderParam = 255;
    in.borderRange = 1;
    cases.push_back({"border 255 skips", in, 2, 0, 0, 0, 1, 1, 1, 7, 255, {0, 0, 1, 0}, 1});
  }
  {
    // O = 512: ((512 - 256) * 255 / 256) / 255 = 1.
    D3D11BlendSetupInput in = input(1, 1, 0);
    in.blendGraphKind = 1;
    in.borderRange = 200;
    cases.push_back({"wide border at 0 (no alpha test)", in, 2, 1, 0, 0, 1, 0, 0, 5, -1, {0, 0, 1, 1}, 0});
  }
  {
    // T = 1280, O = 0: (255 - 0) / -255 = -1.
    D3D11BlendSetupInput in = input(1, 1, 0);
    in.blendGraphKind = 1;
    in.borderParam = 255;
    in.borderRange = 64;
    cases.push_back({"narrow border at 255", in, 2, 1, 0, 0, 1, 0, 0, 5, -1, {0, 0, 4, -1}, 1});
  }
  {
    // T = 128 * 768 / 255 = 385, O = 383, 383 * 255 / 512 = 190:
    // (255 - 190) / -255.
    D3D11BlendSetupInput in = input(1, 1, 0);
    in.blendGraphKind = 1;
    in.borderParam = 128;
    in.borderRange = 100;
    cases.push_back({"middle border", in, 2, 1, 0, 0, 1, 0, 0, 5, -1, {0, 0, 2, -65.0f / 255}, 0});
  }
  {
    D3D11BlendSetupInput in = input(1, 1, 4);
    in.blendGraphKind = 2;
    cases.push_back({"plain blend graph, multiply row keeps no test", in, 2, 4, 1, 0, 1, 0, 1, 5, 0, {}, 0});
  }
  for (const Case& c : cases) {
    const D3D11BlendSetupChoice r = Graphics_D3D11_ChooseBlendSetup(c.in);
    EXPECT_EQ(r.textureKind, c.textureKind) << c.what;
    EXPECT_EQ(r.row, c.row) << c.what;
    EXPECT_EQ(r.kind, c.kind) << c.what;
    EXPECT_EQ(r.m, c.m) << c.what;
    EXPECT_EQ(r.d, c.d) << c.what;
    EXPECT_EQ(r.a, c.a) << c.what;
    EXPECT_EQ(r.alphaTestOn, c.test) << c.what;
    if (c.test != 0) {
      EXPECT_EQ(r.alphaTestMode, c.testMode) << c.what;
      EXPECT_EQ(r.alphaTestRef, c.testRef) << c.what;
    }
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(r.factor[i], c.factor[i], 1e-6) << c.what << " " << i;
    EXPECT_EQ(r.skip, c.skip) << c.what;
  }
}

// Input layouts: seven common types and two copies made at start; the
// colour elements follow the vertex-colour order; a vertex shader without
// code fails the creation with its message and leaves none behind.
TEST_F(D3D11BatchTest, InputLayoutsAreMadeAgainstTheirShaders) {
  for (ID3D11InputLayout* layout : D3D11Batch.layouts) EXPECT_NE(layout, nullptr);
  EXPECT_NE(D3D11Batch.copyLayout, nullptr);
  EXPECT_NE(D3D11Batch.copy8Layout, nullptr);
  EXPECT_TRUE(log_->Contains("各種 ID3D11InputLayout の作成.... 成功"));

  D3D11_INPUT_ELEMENT_DESC e[16];
  GraphicsSystemFlags.vertexColorOrder = 1;
  ASSERT_EQ(Graphics_D3D11_CommonVertexElements(2, e, 16), 5);
  EXPECT_EQ(std::string(e[2].SemanticName), "COLOR");
  EXPECT_EQ(e[2].SemanticIndex, 1u);
  EXPECT_EQ(e[2].Format, DXGI_FORMAT_B8G8R8A8_UNORM);
  EXPECT_EQ(e[4].AlignedByteOffset, 32u);
  GraphicsSystemFlags.vertexColorOrder = 0;
  ASSERT_EQ(Graphics_D3D11_CommonVertexElements(6, e, 16), 9);
  EXPECT_EQ(e[5].Format, DXGI_FORMAT_R8G8B8A8_UNORM);
  EXPECT_EQ(e[8].AlignedByteOffset, 80u);
  EXPECT_EQ(Graphics_D3D11_CommonVertexElements(7, e, 16), 0);

  const long live = rec::LiveObjects();
  const ShaderCodeEntry saved = ShaderCodeBank.base[kBaseStandardVS + 4];
  ShaderCodeBank.base[kBaseStandardVS + 4] = {nullptr, 0};
  EXPECT_EQ(Graphics_D3D11_InputLayout_Batch_Create(), -1);
  ShaderCodeBank.base[kBaseStandardVS + 4] = saved;
  EXPECT_TRUE(log_->Contains("標準描画用の ID3D11InputLayout の作成に失敗"));
  for (ID3D11InputLayout* layout : D3D11Batch.layouts) EXPECT_EQ(layout, nullptr);
  EXPECT_EQ(rec::LiveObjects(), live - 9);
}

// The depth buffer has the screen's size and the chosen depth format, is
// bound through the cache and cleared to 1.
TEST_F(D3D11BatchTest, DepthBufferOfTheScreen) {
  ScreenModeSettings.mainWidth = 320;
  ScreenModeSettings.mainHeight = 200;
  rec::Clear();
  ASSERT_EQ(Graphics_D3D11_DepthBuffer_Create(), 0);
  ASSERT_NE(D3D11Batch.depthTexture, nullptr);
  D3D11_TEXTURE2D_DESC desc{};
  D3D11Batch.depthTexture->GetDesc(&desc);
  EXPECT_EQ(desc.Width, 320u);
  EXPECT_EQ(desc.Height, 200u);
  EXPECT_EQ(desc.Format, DXGI_FORMAT_D16_UNORM);
  EXPECT_EQ(desc.BindFlags, static_cast<UINT>(D3D11_BIND_DEPTH_STENCIL));
  EXPECT_EQ(D3D11StateCache.depthStencilView, D3D11Batch.depthView);
  bool cleared = false;
  for (const std::string& call : rec::GetRecord().calls) cleared |= call.rfind("ClearDepthStencilView", 0) == 0;
  EXPECT_TRUE(cleared);
  // Made again: the old pair is released, not leaked.
  const long live = rec::LiveObjects();
  ASSERT_EQ(Graphics_D3D11_DepthBuffer_Create(), 0);
  EXPECT_EQ(rec::LiveObjects(), live);
}

// The preparation hands the draw state's fill mode, anisotropy (kept to
// 1-16) and a changed texture transform to the cache, once: a second
// preparation with nothing changed is not needed and issues nothing.
TEST_F(D3D11BatchTest, PreparationAppliesFillAnisotropyAndTextureTransform) {
  ASSERT_EQ(Graphics_D3D11_ReapplyAllStates(), 0);
  GraphicsDrawStateRecord& ds = GraphicsDrawState;
  struct Case {
    int fill, anisotropy, expectedAnisotropy;
  };
  for (const Case c : {Case{2, 8, 8}, Case{3, 0, 1}, Case{2, 40, 16}}) {
    ds.fillMode = c.fill;
    ds.maxAnisotropy = c.anisotropy;
    ds.dirty = 1;
    ASSERT_TRUE(Graphics_D3D11_NeedsPrepare(0));
    ASSERT_EQ(Graphics_D3D11_PrepareDraw(0), 0);
    EXPECT_EQ(ds.dirty, 0);
    EXPECT_EQ(D3D11StateCache.rasterizerDesc.FillMode, static_cast<UINT>(c.fill)) << c.fill;
    EXPECT_EQ(D3D11StateCache.maxAnisotropyAll, c.expectedAnisotropy) << c.anisotropy;
    for (const D3D11_SAMPLER_DESC& d : D3D11StateCache.samplerDesc) {
      EXPECT_EQ(d.MaxAnisotropy, static_cast<UINT>(c.expectedAnisotropy)) << c.anisotropy;
    }
  }

  // A transform of scale 2 and offset 0.25 in u.
  Matrix4x4F m{{{2, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0.25f, 0, 0, 1}}};
  ds.texTransformOn = 1;
  ds.texTransform = m;
  ds.texTransformApplied = 0;
  ASSERT_TRUE(Graphics_D3D11_NeedsPrepare(0));
  ASSERT_EQ(Graphics_D3D11_PrepareDraw(0), 0);
  EXPECT_EQ(ds.texTransformApplied, 1);
  EXPECT_EQ(D3D11StateCache.texTransformOn, 1);
  EXPECT_EQ(std::memcmp(&D3D11StateCache.texTransform, &m, sizeof(m)), 0);
  EXPECT_FALSE(Graphics_D3D11_NeedsPrepare(0));

  // Switched off again, the cache goes back to the identity.
  ds.texTransformOn = 0;
  ds.texTransformApplied = 0;
  ASSERT_EQ(Graphics_D3D11_PrepareDraw(0), 0);
  EXPECT_EQ(D3D11StateCache.texTransformOn, 0);
  EXPECT_EQ(D3D11StateCache.texTransform.m[3][0], 0.0f);
  EXPECT_EQ(D3D11StateCache.texTransform.m[0][0], 1.0f);
}

// Lighting follows the draw's flag and the front end's off switch; a changed
// material reaches the cache once; the material-colour switches choose the
// vertex colours; the blend switches of the draw state reach the blend
// set-up (the no-blend row turns mode 0 into the copying row 14).
TEST_F(D3D11BatchTest, PreparationTakesLightingMaterialAndBlendSwitchesFromTheDrawState) {
  ASSERT_EQ(Graphics_D3D11_ReapplyAllStates(), 0);
  GraphicsDrawStateRecord& ds = GraphicsDrawState;
  const LightStateRecord savedLights = LightState;
  LightState.lightsChanged = 0;
  struct Case {
    std::uint32_t flags;
    int lightingOff, expected;
  };
  for (const Case c : {Case{0x200u, 0, 1}, Case{0x200u, 1, 0}, Case{0, 0, 0}}) {
    LightState.lightingOff = c.lightingOff;
    ASSERT_EQ(Graphics_D3D11_PrepareDraw(c.flags), 0);
    EXPECT_EQ(D3D11StateCache.lightingEnabled, c.expected) << c.flags << " " << c.lightingOff;
  }
  LightState = savedLights;

  ds.materialDiffuse[1] = 0.5f;
  ds.materialPower = 20.0f;
  ds.materialChanged = 1;
  ds.materialDiffuseSwitch = 1;
  ASSERT_EQ(Graphics_D3D11_PrepareDraw(0), 0);
  EXPECT_EQ(ds.materialChanged, 0);
  EXPECT_EQ(D3D11StateCache.material.diffuse[1], 0.5f);
  EXPECT_EQ(D3D11StateCache.material.power, 20.0f);
  EXPECT_EQ(D3D11StateCache.useVertexDiffuse, 0);
  EXPECT_EQ(D3D11StateCache.useVertexSpecular, 1);
  // Unchanged, the material is not sent again over a cache value.
  D3D11StateCache.material.diffuse[1] = 0.25f;
  ASSERT_EQ(Graphics_D3D11_PrepareDraw(0), 0);
  EXPECT_EQ(D3D11StateCache.material.diffuse[1], 0.25f);

  ds.blendMode = 0;
  ds.noBlendRow = 1;
  ds.keepDestAlpha = 1;
  ds.shaderVariant = 1;
  ASSERT_EQ(Graphics_D3D11_PrepareDraw(0), 0);
  EXPECT_EQ(D3D11StateCache.blendMode, 14);
  EXPECT_EQ(D3D11StateCache.keepDestAlpha, 1);
  EXPECT_EQ(D3D11Batch.psSwitchM, 1);
}

// The three shader switches of the batch reach the pixel base constants the
// shaders read: switch M as 1.0 in floats 12-14, N as 1.0 in float 15, I as
// 1 in int 9; each off again as 0.
TEST_F(D3D11BatchTest, ShaderSwitchesReachThePixelBaseConstants) {
  const auto sent = [] {
    const std::vector<std::uint8_t>& bytes = rec::GetRecord().constants[1][1];
    std::vector<float> out(5, -1.0f);
    if (bytes.size() < 64) return out;
    std::memcpy(out.data(), bytes.data() + 48, 16);
    std::int32_t flag = 0;
    std::memcpy(&flag, bytes.data() + 36, 4);
    out[4] = static_cast<float>(flag);
    return out;
  };
  // The shared constant buffers bound as the device start-up binds them.
  ASSERT_EQ(Graphics_D3D11_ReapplyAllStates(), 0);
  ASSERT_EQ(Graphics_D3D11_Batch_SetPSFlagC(1), 0);
  ASSERT_EQ(Graphics_D3D11_Batch_SetPSFlagD(1), 0);
  ASSERT_EQ(Graphics_D3D11_Batch_SetPSIntFlag(1), 0);
  Gather(1);
  ASSERT_EQ(Graphics_D3D11_FlushVertices(-1, 0), 0);
  EXPECT_EQ(sent(), (std::vector<float>{1, 1, 1, 1, 1}));
  ASSERT_EQ(Graphics_D3D11_Batch_SetPSFlagC(0), 0);
  ASSERT_EQ(Graphics_D3D11_Batch_SetPSIntFlag(0), 0);
  Gather(1);
  ASSERT_EQ(Graphics_D3D11_FlushVertices(-1, 0), 0);
  EXPECT_EQ(sent(), (std::vector<float>{0, 0, 0, 1, 0}));
}

// Every device draw of the batch and of the one-shot buffer raises the
// frame's draw-call counter; empty and skipped flushes do not. While the
// program quits, gathered vertices are dropped undrawn and the batch is
// ready for more.
TEST_F(D3D11BatchTest, DrawCallsAreCountedAndQuittingDropsTheBatch) {
  GraphicsSystemFlags.frameDrawCalls = 0;
  Gather(1);
  ASSERT_EQ(Graphics_D3D11_FlushVertices(-1, 0), 0);
  EXPECT_EQ(GraphicsSystemFlags.frameDrawCalls, 1u);
  ASSERT_EQ(Graphics_D3D11_FlushVertices(-1, 0), 0);
  EXPECT_EQ(GraphicsSystemFlags.frameDrawCalls, 1u);
  D3D11Batch.skip = 1;
  Gather(1);
  ASSERT_EQ(Graphics_D3D11_FlushVertices(-1, 0), 0);
  EXPECT_EQ(GraphicsSystemFlags.frameDrawCalls, 1u);
  D3D11Batch.skip = 0;
  std::uint8_t vertices[3 * 16] = {};
  ASSERT_EQ(Graphics_D3D11_DrawFromCommonBuffer(3, D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST, vertices, 3, 1), 0);
  EXPECT_EQ(GraphicsSystemFlags.frameDrawCalls, 2u);

  rec::Clear();
  SetQuitFlag();
  Gather(2);
  const int result = Graphics_D3D11_FlushVertices(-1, 0);
  ClearQuitFlag();
  EXPECT_EQ(result, 0);
  EXPECT_EQ(Draws(), 0);
  EXPECT_EQ(GraphicsSystemFlags.frameDrawCalls, 2u);
  EXPECT_EQ(D3D11Batch.count, 0);
  EXPECT_TRUE(D3D11Batch.mapped);
  Gather(1);
  ASSERT_EQ(Graphics_D3D11_FlushVertices(-1, 0), 0);
  ASSERT_EQ(Draws(), 1);
  EXPECT_EQ(rec::GetRecord().draws[0].vertexCount, 6u);
}

// The lit shader choice binds through the state cache, so a 2-D batch
// drawn after it binds its own vertex shader again.
TEST_F(D3D11BatchTest, TwoDimensionalDrawsRebindTheirShaderAfterALitChoice) {
  Gather(1);
  ASSERT_EQ(Graphics_D3D11_FlushVertices(-1, 0), 0);
  ID3D11VertexShader* const flat = D3D11ShaderObjects.standardVS[D3D11Batch.vertexType2D];
  ASSERT_EQ(D3D11StateCache.vertexShader, flat);
  ASSERT_EQ(Graphics_D3D11_Shader_Normal3DDraw_Setup(), 1);
  EXPECT_NE(D3D11StateCache.vertexShader, flat);
  EXPECT_EQ(D3D11StateCache.pixelShaderFromBatch, 0);
  rec::Clear();
  Gather(1);
  ASSERT_EQ(Graphics_D3D11_FlushVertices(-1, 0), 0);
  ASSERT_EQ(Draws(), 1);
  EXPECT_EQ(D3D11StateCache.vertexShader, flat);
  bool rebound = false;
  for (const std::string& call : rec::GetRecord().calls) rebound |= call.rfind("VSSetShader", 0) == 0;
  EXPECT_TRUE(rebound);
}

// A loading thread's flush is run by the main thread: the batch the main
// thread gathered is drawn there, and no device call comes from the loader.
TEST_F(D3D11BatchTest, ALoadingThreadsFlushRunsOnTheMainThread) {
  Gather(2);
  rec::Clear();
  static std::atomic<int> result{1}, done{0};
  result = 1;
  done = 0;
  ASyncLoad_ResetForTests();
  ASSERT_EQ(ASyncLoad_Initialize(Thread_GetCurrentId()), 0);
  ASSERT_EQ(ASyncLoad_SetupThreads(2), 0);
  ASyncLoadData* job = ASyncLoad_AllocData(0);
  ASSERT_NE(job, nullptr);
  job->Function = [](ASyncLoadData*) {
    result = Graphics_D3D11_FlushVertices(-1, 1);
    done = 1;
  };
  ASSERT_EQ(ASyncLoad_QueueData(job), 0);
  testsupport::ServeLoadersUntil([&] { return done.load() != 0; });
  ASSERT_EQ(done.load(), 1);
  ASyncLoad_ResetForTests();
  EXPECT_EQ(result.load(), 0);
  ASSERT_EQ(Draws(), 1);
  EXPECT_EQ(rec::GetRecord().draws[0].vertexCount, 12u);
  EXPECT_TRUE(rec::GetRecord().offThreadCalls.empty());
  EXPECT_EQ(D3D11Batch.count, 0);
}

}  // namespace

namespace {

// A textured quad over a 2 x 2 target goes through the draw preparation,
// the batch and the base shaders: the image's alpha-test flag picks row 0
// with the test "greater than 16", so a texel of alpha 0x66 is drawn as it
// is and one of alpha 0x08 is dropped.
class D3D11BatchPixelsTest : public D3D11BatchTest {
 protected:
  ID3D11Texture2D* Texture(UINT size, UINT bind, std::uint32_t color) {
    D3D11_TEXTURE2D_DESC desc{};
    desc.Width = desc.Height = size;
    desc.MipLevels = desc.ArraySize = 1;
    desc.Format = DXGI_FORMAT_B8G8R8A8_UNORM;
    desc.SampleDesc = {1, 0};
    desc.Usage = D3D11_USAGE_DEFAULT;
    desc.BindFlags = bind;
    std::vector<std::uint32_t> texels(size * size, color);
    const D3D11_SUBRESOURCE_DATA data{texels.data(), size * 4, 0};
    ID3D11Texture2D* texture = nullptr;
    EXPECT_EQ(D3D11Device.device->CreateTexture2D(&desc, &data, &texture), S_OK);
    return texture;
  }

  std::uint32_t DrawQuad(std::uint32_t texel, std::uint32_t flags) {
    ID3D11Texture2D* target = Texture(2, D3D11_BIND_RENDER_TARGET, 0);
    ID3D11RenderTargetView* targetView = nullptr;
    EXPECT_EQ(D3D11Device.device->CreateRenderTargetView(target, nullptr, &targetView), S_OK);
    EXPECT_EQ(Graphics_D3D11_StateCache_SetRenderTarget(target, targetView, 0), 0);
    EXPECT_EQ(Graphics_D3D11_StateCache_BindRenderTargets(), 0);
    EXPECT_EQ(Graphics_D3D11_StateCache_SetViewportRect(0, 0, 2, 2), 0);

    ID3D11Texture2D* image = Texture(1, D3D11_BIND_SHADER_RESOURCE, texel);
    ID3D11ShaderResourceView* view = nullptr;
    EXPECT_EQ(D3D11Device.device->CreateShaderResourceView(image, nullptr, &view), S_OK);
    Graphics_D3D11_Batch_SetTexture(image, view);
    EXPECT_EQ(Graphics_D3D11_PrepareDraw(flags), 0);

    std::uint8_t* write = Graphics_D3D11_Batch_Reserve(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST, 6);
    EXPECT_NE(write, nullptr);
    if (write != nullptr) {
      const float corners[6][2] = {{0, 0}, {2, 0}, {0, 2}, {2, 0}, {2, 2}, {0, 2}};
      for (const auto& p : corners) {
        const float position[4] = {p[0], p[1], 0, 1};
        const std::uint32_t white = 0xFFFFFFFFu;
        const float uv[2] = {p[0] / 2, p[1] / 2};
        std::memcpy(write, position, 16);
        std::memcpy(write + 16, &white, 4);
        std::memcpy(write + 20, uv, 8);
        write += 28;
      }
      Graphics_D3D11_Batch_Advance(6);
    }
    Graphics_D3D11_FlushVertices(-1, 0);
    const std::uint32_t pixel = rec::ReadPixel(target, 0, 1, 1);

    Graphics_D3D11_Batch_SetTexture(nullptr, nullptr);
    Graphics_D3D11_StateCache_SetPSTextures(0, 1, std::vector<ID3D11ShaderResourceView*>{nullptr}.data());
    Graphics_D3D11_StateCache_SetRenderTarget(nullptr, nullptr, 0);
    view->Release();
    image->Release();
    targetView->Release();
    target->Release();
    return pixel;
  }
};

TEST_F(D3D11BatchPixelsTest, TexturedQuadThroughTheBatch) {
  ASSERT_EQ(Graphics_D3D11_ReapplyAllStates(), 0);
  GraphicsDrawState.blendMode = 0;
  // Transparent draw, pixel-aligned, textured, image asking for an alpha test.
  const std::uint32_t flags = 0x1u | 0x2u | 0x8000u | 0x20000u;
  EXPECT_EQ(DrawQuad(0x669933FFu, flags), 0x669933FFu);
  EXPECT_EQ(D3D11Batch.useImageAlphaTest, 1);
  EXPECT_EQ(D3D11Batch.useImageAlphaBlend, 0);
  EXPECT_EQ(D3D11StateCache.blendMode, 0);
  EXPECT_EQ(D3D11StateCache.alphaTestRef, 16);
  EXPECT_EQ(D3D11StateCache.alphaTestMode, 5);
  // Row 0, kind 0, M 0, D 0 (the image's alpha counts), A 0.
  EXPECT_EQ(D3D11StateCache.pixelShader, D3D11ShaderObjects.texturedPS[0]);
  EXPECT_EQ(D3D11StateCache.pixelShaderFromBatch, 1);
  EXPECT_EQ(DrawQuad(0x08FFFFFFu, flags), 0u);

  // With the alpha-channel flag as well, the draw blends by the image's
  // alpha: row 1, which drops only fully transparent texels.
  D3D11Batch.drawSettingsChanged = 1;
  const std::uint32_t blended = flags | 0x10000u;
  ASSERT_EQ(Graphics_D3D11_PrepareDraw(blended), 0);
  EXPECT_EQ(D3D11Batch.useImageAlphaBlend, 1);
  EXPECT_EQ(D3D11StateCache.alphaTestRef, -1);  // no texture bound after the quad
}

}  // namespace
