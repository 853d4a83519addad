// Direct3D 11 draw code that reaches the front end's handles, on the record
// device: the device objects of graphs, shadow maps, buffers and shaders
// made again after their release, and the shadow maps of the draw state in
// the blend set-up and the lit shader choice.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "DxGraphics.h"
#include "DxGraphicsBackend.h"
#include "DxGraphicsDispatch.h"
#include "DxHandle.h"
#include "Library/Core/LogTestUtil.h"
#include "RuDSyncLoad.h"
#include "Support/D3D11DeviceStart.h"
#include "Windows/DxGraphicsD3D11.h"
#include "Windows/DxGraphicsD3D11Device.h"
#include "Windows/DxGraphicsD3D11Draw.h"
#include "Windows/DxGraphicsD3D11Ops.h"
#include "Windows/DxGraphicsD3D11ShaderBank.h"
#include "Windows/DxGraphicsD3D11StateCache.h"
#include "Windows/DxGraphicsD3D11Texture.h"
#include "Windows/DxGraphicsFormatTables.h"
#include "standin/d3d11record.h"

namespace {

using namespace GameLib;
using namespace standin;
namespace rec = standin::d3d11record;

class D3D11BatchHandleTest : public ::testing::Test {
 protected:
  logtest::LogCapture log_;
  DeviceGraphicsBackend backend_;
  long startLive_ = 0;

  void SetUp() override {
    ASyncLoad_ResetForTests();
    Handle_ResetForTests();
    Graphics_ResetForTests();
    Graphics_D3D11_Ops_ResetForTests();
    Graphics_D3D11_Shader_ResetForTests();
    rec::Register({});
    ASSERT_EQ(testsupport::StartD3D11Device(), 0);
    ASSERT_EQ(Graphics_D3D11_Shader_Setup(), 0);
    ASSERT_EQ(Graphics_D3D11_InputLayout_Batch_Create(), 0);
    // Every colour row as 32-bit colour, the shadow-map rows and 16-bit depth.
    D3D11FormatTableRecord& t = D3D11FormatTable;
    t = D3D11FormatTableRecord{};
    t.screen = DXGI_FORMAT_R8G8B8A8_UNORM;
    for (int i = 0; i < kColorFormatIndexCount; ++i) t.color[i] = DXGI_FORMAT_R8G8B8A8_UNORM;
    t.color[43] = DXGI_FORMAT_R16_FLOAT;
    t.depth[0] = {DXGI_FORMAT_D16_UNORM, DXGI_FORMAT_R16_UNORM, DXGI_FORMAT_D16_UNORM};
    ScreenModeSettings.screenWidth = ScreenModeSettings.mainWidth = 64;
    ScreenModeSettings.screenHeight = ScreenModeSettings.mainHeight = 48;
    ScreenModeSettings.colorBits = 32;
    GraphicsSystemFlags.maxTextureSize = 256;
    GraphicsSystemFlags.textureSizeRule = 2;
    GraphicsSystemFlags.shadersAvailable = 1;
    ASSERT_EQ(Graphics_RegisterHandleTypes(), 0);
    GraphicsSetupState.setUp = 1;
    GraphicsApiSelector = kGraphicsApiD3D11;
    Graphics_InstallBackend(&backend_);
    ASSERT_EQ(Graphics_D3D11_ReapplyAllStates(), 0);
    rec::Clear();
    startLive_ = rec::LiveObjects();
  }
  void TearDown() override {
    Handle_ResetForTests();
    Graphics_InstallBackend(nullptr);
    Graphics_ResetForTests();
    Graphics_D3D11_Ops_ResetForTests();
    Graphics_D3D11_Shader_ResetForTests();
    Graphics_D3D11_ResetForTests();
    GraphicsApiSelector = kGraphicsApiNone;
    rec::Unregister();
  }

  static int Graph(int width, int height) {
    GraphSetupParams p;
    Graphics_InitGraphSetupParams(&p);
    const int graph = Handle_Add(HandleType_Graph, 0, -1);
    if (graph < 0) return -1;
    if (Graphics_SetupGraphHandle(p, graph, width, height, 0, 0, 0, 0, -1) < 0) {
      Handle_Delete(graph);
      return -1;
    }
    return graph;
  }
  static int ShadowMap() {
    const int handle = Graphics_CreateShadowMapHandle(8, 8);
    if (handle <= 0 || Graphics_D3D11_CreateShadowMap(GetShadowMapHandleData(handle), 0) != 0) return -1;
    return handle;
  }
  static BufferHandleData* Buffer(int handle) { return reinterpret_cast<BufferHandleData*>(Handle_GetData(handle)); }
  static std::vector<std::uint8_t> DeviceBytes(int handle) {
    return rec::ReadSubresource(static_cast<ID3D11Buffer*>(Buffer(handle)->backendBuffer), 0);
  }
};

// After the release before a new device, every handle gets its objects
// again from what it keeps: buffers with their CPU copies, shaders from
// their code, graphs and shadow maps in full. Nothing made is lost again
// by a second release.
TEST_F(D3D11BatchHandleTest, HandleObjectsAreMadeAgainAfterTheirRelease) {
  const int graph = Graph(16, 8);
  const int shadow = ShadowMap();
  const int vertices = Graphics_CreateBufferHandle(HandleType_VertexBuffer, 3, 8);
  const int indices = Graphics_CreateBufferHandle(HandleType_IndexBuffer, 4, 2);
  const std::vector<std::uint8_t> token = rec::MakeShaderToken(1, 900, 1);
  const int shader = CreateShaderHandleFromMemory(1, token.data(), static_cast<int>(token.size()), 0);
  ASSERT_GT(graph, 0);
  ASSERT_GT(shadow, 0);
  ASSERT_GT(vertices, 0);
  ASSERT_GT(indices, 0);
  ASSERT_GT(shader, 0);
  const std::uint32_t words[6] = {11, 12, 13, 14, 15, 16};
  ASSERT_EQ(SetVertexBufferData(0, words, 3, vertices), 0);
  const std::uint16_t shorts[4] = {0, 1, 2, 2};
  ASSERT_EQ(SetIndexBufferData(0, shorts, 4, indices), 0);
  const long made = rec::LiveObjects();

  ASSERT_EQ(Graphics_D3D11_ReleaseHandleDeviceObjects(), 0);
  EXPECT_EQ(Buffer(vertices)->backendBuffer, nullptr);
  EXPECT_EQ(Graphics_D3D11_ShaderObject(GetShaderHandleData(shader)), nullptr);
  EXPECT_EQ(rec::LiveObjects(), startLive_);

  ASSERT_EQ(Graphics_D3D11_RecreateHandleObjects(), 0);
  EXPECT_EQ(rec::LiveObjects(), made);
  EXPECT_NE(static_cast<D3D11TextureSet*>(GetGraphHandleData(graph)->image->pieces[0].texture)->texture, nullptr);
  const D3D11ShadowMapObjects* o = Graphics_D3D11_ShadowMapObjectsOf(GetShadowMapHandleData(shadow));
  ASSERT_NE(o, nullptr);
  EXPECT_NE(o->view, nullptr);
  EXPECT_NE(o->depthView, nullptr);
  std::vector<std::uint8_t> bytes = DeviceBytes(vertices);
  ASSERT_EQ(bytes.size(), 24u);
  EXPECT_EQ(std::memcmp(bytes.data(), words, 24), 0);
  bytes = DeviceBytes(indices);
  ASSERT_EQ(bytes.size(), 8u);
  EXPECT_EQ(std::memcmp(bytes.data(), shorts, 8), 0);
  EXPECT_NE(Graphics_D3D11_ShaderObject(GetShaderHandleData(shader)), nullptr);

  // A second re-creation finds everything made and makes nothing more.
  ASSERT_EQ(Graphics_D3D11_RecreateHandleObjects(), 0);
  EXPECT_EQ(rec::LiveObjects(), made);
  Handle_ResetForTests();
  EXPECT_EQ(rec::LiveObjects(), startLive_);
}

// A vertex buffer the device refuses is logged and left without a device
// buffer; the index buffer after it is still made.
TEST_F(D3D11BatchHandleTest, ARefusedBufferIsSkipped) {
  const int vertices = Graphics_CreateBufferHandle(HandleType_VertexBuffer, 2, 4);
  const int indices = Graphics_CreateBufferHandle(HandleType_IndexBuffer, 2, 2);
  ASSERT_GT(vertices, 0);
  ASSERT_GT(indices, 0);
  ASSERT_EQ(Graphics_D3D11_ReleaseHandleDeviceObjects(), 0);
  rec::Options failing;
  failing.failCreationAt = 1;
  rec::Register(failing);
  ASSERT_EQ(Graphics_D3D11_RecreateHandleObjects(), 0);
  EXPECT_TRUE(log_.Contains("頂点バッファハンドル用の頂点バッファの作成に失敗しました"));
  EXPECT_FALSE(log_.Contains("インデックスバッファハンドル用"));
  EXPECT_EQ(Buffer(vertices)->backendBuffer, nullptr);
  EXPECT_NE(Buffer(indices)->backendBuffer, nullptr);
}

// The draw state's shadow maps go to pixel slots 8-10 behind the texture,
// with clamped, linear samplers that a point-sampling draw mode leaves
// alone; the lit choice counts them. A slot naming no valid shadow map
// binds nothing.
TEST_F(D3D11BatchHandleTest, ShadowMapsOfTheDrawStateAreBoundForTheDraw) {
  const int shadow = ShadowMap();
  ASSERT_GT(shadow, 0);
  ID3D11ShaderResourceView* view = Graphics_D3D11_ShadowMapObjectsOf(GetShadowMapHandleData(shadow))->view;
  GraphicsDrawState.shadowMapSlots[0] = shadow + 1;  // not a shadow map
  GraphicsDrawState.shadowMapSlots[1] = shadow;
  GraphicsDrawState.shadowMapCount = 2;
  GraphicsDrawState.samplingMode = 0;

  D3D11Normal3DDrawState lit{};
  Graphics_D3D11_Shader_ReadDrawState(&lit);
  EXPECT_EQ(lit.shadowMapsInUse, 1);
  EXPECT_EQ(lit.drawingShadowMap, 0);

  ASSERT_EQ(Graphics_D3D11_PrepareDraw(0), 0);
  const D3D11StateCacheRecord& c = D3D11StateCache;
  EXPECT_EQ(c.psShaderResources[8], nullptr);
  EXPECT_EQ(c.psShaderResources[9], view);
  EXPECT_EQ(c.psShaderResources[10], nullptr);
  EXPECT_EQ(c.samplerDesc[9].Filter, 21u);
  EXPECT_EQ(c.samplerDesc[9].AddressU, 3u);
  EXPECT_EQ(c.samplerDesc[9].AddressW, 3u);
  EXPECT_EQ(c.samplerDesc[0].Filter, 0u);
  EXPECT_EQ(c.samplerDesc[8].Filter, 0u);

  GraphicsDrawState.shadowMapSlots[1] = 0;
  Graphics_D3D11_Shader_ReadDrawState(&lit);
  EXPECT_EQ(lit.shadowMapsInUse, 0);
  EXPECT_EQ(Graphics_D3D11_DrawShadowMapView(1), nullptr);
  EXPECT_EQ(Graphics_D3D11_DrawShadowMapView(3), nullptr);
}

}  // namespace
