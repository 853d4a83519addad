// A model mesh drawn on each record device started the way the program
// starts it: the graphs that stand in for missing textures are made on
// first use, by either back end, and bound where the material has none.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "DxGraphics.h"
#include "DxGraphicsSystem.h"
#include "DxHandle.h"
#include "DxModel.h"
#include "DxModelD3D11.h"
#include "DxModelMesh.h"
#include "Library/Model/ModelDrawScene.h"
#include "Library/Window/WindowTestFixture.h"
#include "Windows/DxGraphicsD3D11StateCache.h"
#include "Windows/DxGraphicsD3D9StateCache.h"
#include "Windows/DxGraphicsD3D9Texture.h"
#include "standin/d3d9record.h"

namespace {

using namespace GameLib;

struct Device {
  const char* name;
  const char* setting;  // STANDIN_GRAPHICS_DEVICE
  bool d3d9;
};

class ModelDeviceStart : public windowtest::WindowFixture, public ::testing::WithParamInterface<Device> {
 protected:
  modeltest::ModelScene scene_;
  ModelBaseTexture baseTexture_;
  ModelTextureData texture_;

  void SetUp() override {
    WindowFixture::SetUp();
    MV1_ResetCoreState();
    MV1_ResetMeshDrawForTests();
    ASSERT_NO_FATAL_FAILURE(StartGraphics(GetParam().setting));
    ASSERT_NE(IsHardwareRendering(), 0);
    ASSERT_EQ(MV1_Startup(), 0);
    ASSERT_EQ(MV1_Core.started, 1);

    scene_.Build(ModelTriangleList_Rigid);
    scene_.Attach();
    baseTexture_.graph = -1;
    baseTexture_.noImage = 1;
    texture_.base = &baseTexture_;
    scene_.base->textureCount = 1;
    scene_.base->textures = &baseTexture_;
    scene_.model->textures = &texture_;
    ASSERT_EQ(MV1_SetupBaseVertexBuffers(scene_.baseHandle, 0), 0);
  }
  void TearDown() override {
    MV1_Shutdown();
    MV1_ResetMeshDrawForTests();
    MV1_ResetCoreState();
    EndGraphics();
    WindowFixture::TearDown();
  }

  // What texture slot `slot` held at the mesh's draw, and what the graph
  // `graph` is on the device (null when it is no graph).
  const void* DrawnSlot(int slot) {
    if (GetParam().d3d9) {
      const auto& draws = standin::d3d9record::GetRecord().draws;
      return draws.empty() ? nullptr : draws.back().state.textures[slot];
    }
    return D3D11StateCache.psShaderResources[slot];
  }
  const void* DeviceGraph(int graph) {
    if (GetParam().d3d9) return Graphics_D3D9_GraphTexture(graph);
    return MV1_D3D11_GetGraphTextureView(graph);
  }
};

// An untextured mesh binds the white graph; a toon sphere map without an
// image binds white where it multiplies and black where it adds.
TEST_P(ModelDeviceStart, MissingTexturesTakeTheMadeWhiteAndBlackGraphs) {
  struct Case {
    const char* what;
    int type, sphereMode, slot;
    bool white;
  };
  const Case cases[] = {
      {"untextured", 0, 0, 0, true},
      {"sphere map multiplied", 2, 2, 5, true},
      {"sphere map added", 2, 1, 5, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    scene_.baseMaterial.type = c.type;
    scene_.material.sphereMapTexture = c.type == 2 ? 0 : -1;
    scene_.material.sphereMode = c.sphereMode;
    MV1_BeginModelDraw(scene_.model);
    EXPECT_EQ(MV1_DrawMesh(&scene_.mesh, -1), 0);
    MV1_EndModelDraw();
    const int graph = c.white ? MV1_Core.noTextureWhite : MV1_Core.noTextureBlack;
    ASSERT_GT(graph, 0) << "made on first use";
    ASSERT_NE(DeviceGraph(graph), nullptr);
    EXPECT_EQ(DrawnSlot(c.slot), DeviceGraph(graph));
  }
}

// The four values after a material's power go with it to the device; the
// front end's material is marked changed, so that its next draw puts its
// own back in place of the model's.
TEST_P(ModelDeviceStart, MaterialValuesAfterThePowerReachTheDevice) {
  scene_.material.power = 8.0f;
  const float extra[4] = {0.25f, 0.5f, 2.0f, 4.0f};
  std::copy(std::begin(extra), std::end(extra), scene_.material.extra);
  GraphicsDrawState.materialChanged = 0;
  MV1_BeginModelDraw(scene_.model);
  EXPECT_EQ(MV1_DrawMesh(&scene_.mesh, -1), 0);
  MV1_EndModelDraw();
  const float* held = GetParam().d3d9 ? D3D9StateCache.materialExtra : D3D11StateCache.materialExtra;
  EXPECT_EQ(std::vector<float>(held, held + 4), std::vector<float>(std::begin(extra), std::end(extra)));
  EXPECT_EQ(GraphicsDrawState.materialChanged, 1);
}

INSTANTIATE_TEST_SUITE_P(Devices, ModelDeviceStart,
                         ::testing::Values(Device{"Direct3D11", "record-d3d11", false},
                                           Device{"Direct3D9", "record-d3d9", true}),
                         [](const ::testing::TestParamInfo<Device>& info) { return std::string(info.param.name); });

}  // namespace
