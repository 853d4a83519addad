// Model drawing against a started graphics front end: the default graphs
// (made once on first request, with the gradations and colours the toon and
// untextured paths expect, and made again after the graphs are deleted) and
// the view-frustum test of the default camera.
#include <gtest/gtest.h>

#include "DxGraphics.h"
#include "DxGraphicsSystem.h"
#include "DxModel.h"
#include "Library/Graphics/GraphicsFixture.h"
#include "Support/SoftRenderImages.h"

namespace {

using namespace GameLib;

class ModelGraphs : public graphicstest::GraphicsFrontEnd {
 protected:
  void SetUp() override {
    GraphicsFrontEnd::SetUp();
    MV1_ResetCoreState();
    StartSoftware();
  }
  void TearDown() override {
    MV1_ResetCoreState();
    GraphicsFrontEnd::TearDown();
  }
  static std::uint32_t Pixel(int graph, int x, int y) {
    const GraphHandleData* data = GetGraphHandleData(graph);
    return data == nullptr ? 0xDEADu : testsupport::ReadSoftPixel(data->softImage, x, y) & 0xFFFFFFu;
  }
};

TEST_F(ModelGraphs, ToonGradationsAreMadeOnceAndAgainAfterDeletion) {
  EXPECT_EQ(MV1_GetDefaultToonGraph(0), -1);
  EXPECT_EQ(MV1_GetDefaultToonGraph(-3), -1);

  const int ramp = MV1_GetDefaultToonGraph(-2);
  ASSERT_GT(ramp, 0);
  int w = 0, h = 0;
  GetGraphSize(ramp, &w, &h);
  EXPECT_EQ(w, 256);
  EXPECT_EQ(h, 8);
  for (int x : {0, 1, 127, 255}) EXPECT_EQ(Pixel(ramp, x, 7), 0x010101u * static_cast<std::uint32_t>(x)) << x;
  EXPECT_EQ(MV1_GetDefaultToonGraph(-2), ramp);

  const int bands = MV1_GetDefaultToonGraph(-1);
  ASSERT_GT(bands, 0);
  EXPECT_NE(bands, ramp);
  const struct {
    int x;
    std::uint32_t colour;
  } columns[] = {{0, 0x000000}, {63, 0x000000}, {64, 0x555555}, {128, 0xAAAAAA}, {191, 0xAAAAAA}, {255, 0xFFFFFF}};
  for (const auto& c : columns) EXPECT_EQ(Pixel(bands, c.x, 3), c.colour) << c.x;

  ASSERT_EQ(Handle_Delete(ramp), 0);
  EXPECT_EQ(MV1_Core.defaultToon[1], -1);  // the slot forgets a deleted graph
  const int again = MV1_GetDefaultToonGraph(-2);
  EXPECT_GT(again, 0);
  EXPECT_NE(again, ramp);
}

TEST_F(ModelGraphs, NoTextureGraphsAreWhiteAndBlack) {
  EXPECT_GT(MV1_CreateNoTextureGraphs(), 0);
  const int white = MV1_Core.noTextureWhite;
  const int black = MV1_Core.noTextureBlack;
  ASSERT_GT(white, 0);
  ASSERT_GT(black, 0);
  EXPECT_EQ(Pixel(white, 7, 7), 0xFFFFFFu);
  EXPECT_EQ(Pixel(black, 0, 0), 0x000000u);
  MV1_CreateNoTextureGraphs();  // both exist: nothing new
  EXPECT_EQ(MV1_Core.noTextureWhite, white);
  EXPECT_EQ(MV1_Core.noTextureBlack, black);
}

// A frame whose box lies behind the default camera is not drawn unless it
// opts out of culling; one at the screen's centre is drawn.
TEST_F(ModelGraphs, FramesOutsideTheViewAreSkipped) {
  GraphicsSystemFlags.deviceInUse = 1;
  ASSERT_EQ(MV1_Startup(), 0);
  ModelBaseFrame baseFrame;
  ModelBaseMesh baseMesh;
  ModelBaseMaterial baseMaterial;
  ModelMaterialData material;
  ModelBaseHandleData base;
  ModelHandleData model;
  ModelFrameData frame;
  ModelMeshData mesh;
  for (int i = 0; i < 3; ++i) {
    baseFrame.boxMin[i] = -1.0f;
    baseFrame.boxMax[i] = 1.0f;
  }
  baseFrame.meshCount = 1;
  baseMesh.material = &baseMaterial;
  material.base = &baseMaterial;
  base.frameCount = 1;
  base.frames = &baseFrame;
  base.meshCount = 1;
  base.meshes = &baseMesh;
  base.materials = &baseMaterial;
  model.base = &base;
  model.frames = &frame;
  frame.model = &model;
  frame.baseFrame = &baseFrame;
  frame.meshes = &mesh;
  mesh.frame = &frame;
  mesh.baseMesh = &baseMesh;
  mesh.material = &material;
  static int draws;
  MV1_Core.drawMesh = [](ModelMeshData*, int) { return ++draws, 0; };
  struct Case {
    float x, y, z;
    int noCulling;
    int drawn;
  };
  const Case cases[] = {
      {320, 240, 0, 0, 1}, {320, 240, -100000, 0, 0}, {320, 240, -100000, 1, 1}, {100000, 240, 0, 0, 0}};
  for (const Case& c : cases) {
    frame.localToWorld = Matrix3x4F{{{1, 0, 0, c.x}, {0, 1, 0, c.y}, {0, 0, 1, c.z}}};
    baseFrame.noCulling = c.noCulling;
    draws = 0;
    EXPECT_EQ(MV1_DrawQueuedModel(&model), 0);
    EXPECT_EQ(draws, c.drawn) << c.x << " " << c.z << " " << c.noCulling;
  }
  MV1_Shutdown();
}

}  // namespace
