// The draw state: defaults after a reset, the setters (clamping, the
// nothing-changed shortcut, what reaches the back end and the software
// renderer), the draw region and target, the snapshot and the table sine.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "DxBaseFunc.h"
#include "DxBaseImage.h"
#include "DxGraphics.h"
#include "DxMemImg.h"
#include "Library/Graphics/GraphicsFixture.h"

namespace {

using namespace GameLib;
using graphicstest::GraphicsFrontEnd;

// The fixture adds nothing of its own. A test that needs graphics first calls StartSoftware for
// the software renderer or StartDevice for the recording back end, whose journal in device_ then
// shows which calls got through and in what order.
class DrawStateTest : public GraphicsFrontEnd {};

// Flattens the four edges in the order left, top, right, bottom, so that one EXPECT_EQ compares a
// whole rectangle and prints it on failure.
std::vector<int> Rect(const standin::RECT& r) { return {r.left, r.top, r.right, r.bottom}; }

TEST_F(DrawStateTest, ResetGivesTheDefaults) {
  StartSoftware();
  const GraphicsDrawStateRecord& s = GraphicsDrawState;
  // Integers, 32-bit masks and floats all fit a double exactly, so one table can hold them and
  // compare with plain equality. A float default has to be written with its f suffix: 0.2f widened
  // to double is not the same number as 0.2.
  struct Field {
    const char* name;
    double actual, expected;
  };
  const Field fields[] = {
      {"depth function", static_cast<double>(s.depth.function), 4},
      {"second depth function", static_cast<double>(s.depth3D.function), 4},
      {"cull mode", static_cast<double>(s.cullMode), 3},
      {"addressing U 15", static_cast<double>(s.addressU[15]), 3},
      {"addressing W 0", static_cast<double>(s.addressW[0]), 3},
      {"fog mode", static_cast<double>(s.fogMode), 3},
      {"fog colour", static_cast<double>(s.fogColor), 4294967295.0},
      {"fog end", s.fogEnd, 1500},
      {"2-D depth", s.drawDepth2D, 0.2f},
      {"anisotropy", static_cast<double>(s.maxAnisotropy), 1},
      {"blend graph", static_cast<double>(s.blendGraph), -1},
      {"alpha-test mode", static_cast<double>(s.alphaTestMode), -1},
      {"tint", static_cast<double>(s.tint), 0xFFFFFF},
      {"draw target", static_cast<double>(s.drawTarget), DX_SCREEN_FRONT},
      {"region right", static_cast<double>(s.drawRegion.right), 640},
      {"region bottom", static_cast<double>(s.drawRegion.bottom), 480},
      {"region empty", static_cast<double>(s.drawRegionEmpty), 0},
      {"near", s.nearZ, 10},
      {"far", s.farZ, 10000},
      {"field of view", s.fov, 1.0471975803375244},
      {"ortho size", s.orthoSize, 1},
      {"world 0,0", s.world.m[0][0], 1},
      {"view 3,2", s.view.m[3][2], 0},
      {"material diffuse", s.materialDiffuse[0], 0.8f},
      {"material power", s.materialPower, 20},
      {"viewport scale", s.cameraViewportScale, 1},
      {"dirty", static_cast<double>(s.dirty), 1},
  };
  for (const Field& f : fields) EXPECT_EQ(f.actual, f.expected) << f.name;
  EXPECT_EQ(GraphCreateSettings.alphaTest, 1);
  // This has to be an ASSERT, because the next line reads through the same pointer.
  ASSERT_NE(GetLightRecord(LightState.defaultLight), nullptr);
  EXPECT_EQ(GetLightRecord(LightState.defaultLight)->type, 3);
  // Only the three colour bytes are compared; the top byte of the renderer's tint is left open.
  EXPECT_EQ(MemImgRenderState.tint & 0xFFFFFFu, 0xFFFFFFu);
  EXPECT_EQ(Rect(MemImgRenderState.drawArea), (std::vector<int>{0, 0, 640, 480}));
}

TEST_F(DrawStateTest, ResetKeepsTheModelSettingAndReplacesTheDefaultLight) {
  StartSoftware();
  // Set away from 0 by hand, so that a reset which cleared it would show.
  GraphicsDrawState.modelMatrixDoublePrecision = 1;
  // The reset overwrites defaultLight, so the old handle is kept here. Afterwards it must find no
  // record, and a count of 1 shows that the old light was deleted rather than left beside the new
  // one.
  const int firstLight = LightState.defaultLight;
  ASSERT_EQ(Graphics_ResetDrawState(), 0);
  EXPECT_EQ(GraphicsDrawState.modelMatrixDoublePrecision, 1);
  EXPECT_EQ(GetLightRecord(firstLight), nullptr);
  EXPECT_NE(GetLightRecord(LightState.defaultLight), nullptr);
  EXPECT_EQ(LightState.count, 1);
}

TEST_F(DrawStateTest, BlendModeAndTintAreClampedAndRepeatsDoNothing) {
  StartDevice();
  // The rows run in order on the same state, so each expectation depends on the row before. After
  // {1, -5} the stored parameter is 0; {2, 0} then reaches the device because of its mode alone,
  // and the same row again does not.
  struct Case {
    int mode, param;
    int storedParam;
    bool reachesDevice;
  };
  const Case cases[] = {
      {1, 300, 255, true},  {1, 300, 255, true},  // 300 is not the stored 255: stored again
      {1, 255, 255, false}, {1, -5, 0, true},    {2, 0, 0, true}, {2, 0, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.mode << ", " << c.param);
    // Emptied for each row, so that the count below belongs to this one call.
    device_->Clear();
    GraphicsDrawState.dirty = 0;
    EXPECT_EQ(SetBlendModeAndParam(c.mode, c.param), 0);
    EXPECT_EQ(GraphicsDrawState.blendMode, c.mode);
    EXPECT_EQ(GraphicsDrawState.blendParam, c.storedParam);
    EXPECT_EQ(device_->Calls("ApplyBlendState").size(), c.reachesDevice ? 1u : 0u);
    // The software renderer's copy has to follow even while a device does the drawing.
    EXPECT_EQ(MemImgRenderState.blendMode, c.mode);
    EXPECT_EQ(MemImgRenderState.blendParam, c.storedParam);
  }
  // Only a new mode marks the state dirty.
  GraphicsDrawState.dirty = 0;
  // The mode is still 2 from the last row, so this call changes the parameter alone; the next one
  // changes the mode to 3.
  SetBlendModeAndParam(2, 10);
  EXPECT_EQ(GraphicsDrawState.dirty, 0);
  SetBlendModeAndParam(3, 10);
  EXPECT_EQ(GraphicsDrawState.dirty, 1);

  device_->Clear();
  // Each channel is clamped before packing: 300 becomes FF, 128 is 80 and -1 becomes 00, which
  // gives 0xFF8000. The second call packs to the same value, so the two calls together reach the
  // device once.
  EXPECT_EQ(SetDrawTintRGB(300, 128, -1), 0);
  EXPECT_EQ(GraphicsDrawState.tint, 0xFF8000u);
  EXPECT_EQ(SetDrawTintRGB(255, 128, 0), 0);
  EXPECT_EQ(device_->Calls("ApplyBlendState").size(), 1u);

  // The reference value is held to the byte range: 400 is stored as 255.
  EXPECT_EQ(SetAlphaTestMode(2, 400), 0);
  EXPECT_EQ(GraphicsDrawState.alphaTestMode, 2);
  EXPECT_EQ(GraphicsDrawState.alphaTestRef, 255);
}

TEST_F(DrawStateTest, GettersCopyTheStateAndScreenColoursAreDescribedByNumber) {
  StartSoftware();
  SetBlendModeAndParam(2, 77);
  SetDrawColorOffset(-3, 4, 5);
  SetDrawRegion(1, 2, 30, 40);
  int mode = 0, param = 0, red = 0, green = 0, blue = 0;
  standin::RECT region{};
  GetBlendModeAndParam(&mode, &param);
  GetDrawColorOffset(&red, &green, &blue);
  GetDrawRegion(&region);
  EXPECT_EQ((std::vector<int>{mode, param, red, green, blue}), (std::vector<int>{2, 77, -3, 4, 5}));
  EXPECT_EQ((std::vector<int>{region.left, region.top, region.right, region.bottom}), (std::vector<int>{1, 2, 30, 40}));
  EXPECT_EQ(IsHalfPixelOffsetFree(), 0);  // the software renderer has no pixel-centre rule of a device

  struct Case {
    int index, bits;
    std::uint32_t red, green, blue;
  };
  // Indexes 0 to 2 are 16-bit layouts: 5-6-5, then 5-5-5 with the lowest bit unused, then 5-5-5
  // with the highest bit unused. Indexes 3 and 4 are 32-bit and differ only in that red and blue
  // change places. The alpha mask is 0 in all five.
  const Case cases[] = {{0, 16, 0xF800, 0x07E0, 0x001F},
                        {1, 16, 0xF800, 0x07C0, 0x003E},
                        {2, 16, 0x7C00, 0x03E0, 0x001F},
                        {3, 32, 0x000000FF, 0x0000FF00, 0x00FF0000},
                        {4, 32, 0x00FF0000, 0x0000FF00, 0x000000FF}};
  for (const Case& c : cases) {
    const ColorData* data = Graphics_GetScreenColorData(c.index);
    ASSERT_NE(data, nullptr) << c.index;
    EXPECT_EQ(
        (std::vector<std::uint32_t>{data->ColorBits, data->RedMask, data->GreenMask, data->BlueMask, data->AlphaMask}),
        (std::vector<std::uint32_t>{static_cast<std::uint32_t>(c.bits), c.red, c.green, c.blue, 0}))
        << c.index;
  }
  // The first index past each end of the table gives null instead of a neighbouring entry.
  EXPECT_EQ(Graphics_GetScreenColorData(5), nullptr);
  EXPECT_EQ(Graphics_GetScreenColorData(-1), nullptr);
}

TEST_F(DrawStateTest, SoftwareRendererFollowsTintAndColourOffsetStaysInTheState) {
  StartSoftware();
  // Red is the high byte of the three: 10, 20, 30 pack to 0A, 14, 1E.
  SetDrawTintRGB(10, 20, 30);
  EXPECT_EQ(MemImgRenderState.tint & 0xFFFFFFu, 0x0A141Eu);
  // Unlike the tint, the offset is not clamped, so -20 and 300 are stored as given. The float copy
  // is the same number divided by 255, so 300 becomes about 1.18.
  SetDrawColorOffset(-20, 300, 5);
  EXPECT_EQ(GraphicsDrawState.colorOffset[0], -20);
  EXPECT_EQ(GraphicsDrawState.colorOffset[1], 300);
  EXPECT_FLOAT_EQ(GraphicsDrawState.colorOffsetF[1], 300.0f / 255.0f);
}

TEST_F(DrawStateTest, TextureAddressingByStageAllStagesOrNone) {
  StartDevice();
  struct Case {
    int u, v, stage;
    int deviceCalls;
  };
  // Rows build on each other. Stage -1 stands for all stages, so after {4, 4, -1} stage 0 already
  // holds 4 and the row for it makes no call. Stages 16 and -2 return 0 as well, but change
  // nothing.
  const Case cases[] = {
      {1, 1, 16, 0},  // no such stage
      {1, 2, 3, 1},  {1, 2, 3, 0}, {4, 4, -1, 1}, {4, 4, -1, 0}, {4, 4, 0, 0}, {1, 1, -2, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.u << "," << c.v << " stage " << c.stage);
    device_->Clear();
    EXPECT_EQ(SetTextureAddressingUV(c.u, c.v, c.stage), 0);
    EXPECT_EQ(static_cast<int>(device_->Calls("SetTextureAddressing").size()), c.deviceCalls);
    if (c.deviceCalls != 0) {
      // The pending batch goes out before the state changes.
      ASSERT_GE(device_->journal.size(), 2u);
      EXPECT_EQ(device_->journal[0], "FlushVertices");
    }
  }
  // Stage 3 was given 1 and 2 by an earlier row; the row for all stages replaced them, and it
  // reached the last stage too.
  EXPECT_EQ(GraphicsDrawState.addressU[3], 4);
  EXPECT_EQ(GraphicsDrawState.addressV[15], 4);
}

TEST_F(DrawStateTest, DrawRegionIsOrderedClampedAndMayBeEmpty) {
  StartDevice();
  struct Case {
    int l, t, r, b;
    std::vector<int> region;
    int empty;
  };
  // The first row has its corners swapped and comes out ordered. In the last row 700 and 800 both
  // clamp to 640, which leaves no width, so the region counts as empty just like the third row,
  // where left equals right from the start.
  const Case cases[] = {
      {100, 50, 10, 20, {10, 20, 100, 50}, 0},
      {-10, -10, 2000, 2000, {0, 0, 640, 480}, 0},
      {5, 5, 5, 100, {5, 5, 5, 100}, 1},
      {700, 0, 800, 10, {640, 0, 640, 10}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.l << "," << c.t << "," << c.r << "," << c.b);
    device_->Clear();
    EXPECT_EQ(SetDrawRegion(c.l, c.t, c.r, c.b), 0);
    // The rectangle is also kept exactly as asked for, neither ordered nor clamped.
    EXPECT_EQ(Rect(GraphicsDrawState.requestedRegion), (std::vector<int>{c.l, c.t, c.r, c.b}));
    EXPECT_EQ(Rect(GraphicsDrawState.drawRegion), c.region);
    EXPECT_EQ(Rect(MemImgRenderState.drawArea), c.region);
    EXPECT_EQ(GraphicsDrawState.drawRegionEmpty, c.empty);
    // An empty region is stored and flagged, but not sent to the device.
    EXPECT_EQ(device_->Calls("SetDrawArea").size(), c.empty != 0 ? 0u : 1u);
  }
}

TEST_F(DrawStateTest, RegionOfAVanishedTargetIsRefused) {
  StartSoftware();
  const int target = CreateDrawableGraph(50, 50, 0);
  ASSERT_EQ(SelectDrawTarget(target), 0);
  SetDrawRegion(1, 2, 30, 40);
  // The target goes without the switch to the front screen (graphics not
  // running any more): the region stays as it was.
  GraphicsSetupState.setUp = 0;
  ASSERT_EQ(DeleteGraphHandle(target), 0);
  // The rectangle itself is a valid one. It is refused because the state still names a target that
  // is gone.
  EXPECT_EQ(SetDrawRegion(0, 0, 10, 10), -1);
  EXPECT_EQ(Rect(GraphicsDrawState.drawRegion), (std::vector<int>{1, 2, 30, 40}));
  // The software renderer's target must be the screen by now, as a pointer to the deleted graph's
  // image would dangle.
  EXPECT_EQ(SoftwareDrawTargets.target, &SoftwareDrawTargets.screen);
}

TEST_F(DrawStateTest, RegionViewportMapsClipSpaceOntoTheRegion) {
  StartSoftware();
  ASSERT_EQ(SetDrawRegion(100, 50, 300, 250), 0);
  // Points are row vectors, so the translation sits in row 3. The region is 200 by 200 around
  // (200, 150): m[0][0] is 100 and m[3][0] is 200, so clip x of -1 gives 100. For y the scale is
  // -100, so clip y of 1 gives -100 + 150 = 50.
  const Matrix4x4D& m = GraphicsDrawState.regionViewport;
  // Clip (-1, 1) is the region's top-left corner, (1, -1) its bottom-right.
  EXPECT_DOUBLE_EQ(-1 * m.m[0][0] + m.m[3][0], 100.0);
  EXPECT_DOUBLE_EQ(1 * m.m[1][1] + m.m[3][1], 50.0);
  EXPECT_DOUBLE_EQ(1 * m.m[0][0] + m.m[3][0], 300.0);
  EXPECT_DOUBLE_EQ(-1 * m.m[1][1] + m.m[3][1], 250.0);
  Matrix4x4D product;
  // The stored inverse has to belong to the same region, so the product must be the identity up to
  // rounding.
  MultiplyMatrixDouble(&product, m, GraphicsDrawState.regionViewportInverse);
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) EXPECT_NEAR(product.m[i][j], i == j ? 1.0 : 0.0, 1e-12);

  // A device whose viewport y points up gets the height negated.
  GraphicsSystemFlags.viewportUpsideDown = 1;
  // The rectangle is the same as before, yet the matrix must be worked out again, since only the
  // flag has changed.
  ASSERT_EQ(SetDrawRegion(100, 50, 300, 250), 0);
  EXPECT_DOUBLE_EQ(GraphicsDrawState.regionViewport.m[1][1], 100.0);
}

TEST_F(DrawStateTest, SelectingAGraphGivesItsWholeAreaAndACentredCamera) {
  StartDevice();
  const int target = CreateDrawableGraph(200, 100, 0);
  ASSERT_GT(target, 0);
  // A tiny region is set first, so that the full 200 by 100 found later can only come from the
  // selection.
  SetDrawRegion(1, 2, 3, 4);
  device_->Clear();
  ASSERT_EQ(SelectDrawTarget(target), 0);
  EXPECT_EQ(GraphicsDrawState.drawTarget, target);
  EXPECT_EQ(Rect(GraphicsDrawState.drawRegion), (std::vector<int>{0, 0, 200, 100}));
  EXPECT_EQ(GraphicsDrawState.targetWidth, 200);
  // The front screen was the target before: it is presented first.
  ASSERT_FALSE(device_->journal.empty());
  EXPECT_EQ(device_->journal[0], "RefreshTargetState 1");
  EXPECT_EQ(device_->Calls("SetDrawTarget"), (std::vector<std::string>{"SetDrawTarget " + std::to_string(target) +
                                                                       " 0 0 " + std::to_string(target) + " -1"}));
  EXPECT_EQ(device_->Calls("AfterDrawTargetChange").size(), 1u);
  // The hook has to run last, once the new target is in place.
  EXPECT_EQ(device_->journal.back(), "AfterDrawTargetChange " + std::to_string(target));

  const CameraRecord& camera = GraphicsCamera;
  // Half the height over tan 30 degrees: 50 / 0.577 is about 86.6. From that distance a 60-degree
  // view covers exactly the 100 rows of the graph at z = 0. The near plane is then about 8.66 and
  // the far plane about 20086.6.
  const double d = 50 / 0.57735026;
  EXPECT_DOUBLE_EQ(camera.position.x, 100.0);
  EXPECT_DOUBLE_EQ(camera.position.y, 50.0);
  EXPECT_DOUBLE_EQ(camera.position.z, -d);
  EXPECT_DOUBLE_EQ(camera.target.z, -d + 1.0);
  EXPECT_DOUBLE_EQ(GraphicsDrawState.nearZ, d * 0.1);
  EXPECT_DOUBLE_EQ(GraphicsDrawState.farZ, d + 20000.0);
  EXPECT_DOUBLE_EQ(camera.screenCenterX, 100.0);
  // Straight down the z axis: the view is a pure translation.
  EXPECT_DOUBLE_EQ(GraphicsDrawState.view.m[0][0], 1.0);
  EXPECT_DOUBLE_EQ(GraphicsDrawState.view.m[2][2], 1.0);
  // The translation undoes the camera's x position of 100.
  EXPECT_DOUBLE_EQ(GraphicsDrawState.view.m[3][0], -100.0);
}

TEST_F(DrawStateTest, SelectDrawTargetRefusals) {
  StartDevice();
  const int plain = CreateEmptyGraph(16, 16);  // not a render target
  struct Case {
    int target;
    int result;
  };
  // The refused rows come first and the two screens last, so the draw target checked after the
  // loop is that of the final row, -3.
  const Case cases[] = {{plain, -1}, {plain + 1, -1}, {12345, -1}, {-5, -1}, {DX_SCREEN_BACK, 0}, {-3, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    EXPECT_EQ(SelectDrawTarget(c.target), c.result);
  }
  EXPECT_EQ(GraphicsDrawState.drawTarget, -3);
  // Without set-up even a screen that was accepted a moment ago is refused.
  GraphicsSetupState.setUp = 0;
  EXPECT_EQ(SelectDrawTarget(DX_SCREEN_BACK), -1);
}

TEST_F(DrawStateTest, SoftwareRefusalOfAnAlphaImageKeepsThePreviousTarget) {
  StartSoftware();
  const int withAlpha = CreateEmptyGraph(16, 16);
  ASSERT_EQ(SelectDrawTarget(DX_SCREEN_BACK), 0);
  // A region other than the whole screen, so that a refused switch which reset it on the way would
  // be noticed.
  SetDrawRegion(10, 10, 20, 20);
  EXPECT_EQ(SelectDrawTarget(withAlpha), -1);
  EXPECT_EQ(GraphicsDrawState.drawTarget, DX_SCREEN_BACK);
  EXPECT_EQ(GraphicsDrawState.targetWidth, 640);
  EXPECT_EQ(Rect(GraphicsDrawState.drawRegion), (std::vector<int>{10, 10, 20, 20}));
  EXPECT_EQ(SoftwareDrawTargets.target, &SoftwareDrawTargets.screen);
}

TEST_F(DrawStateTest, BlendGraphTypesAndRefusals) {
  StartDevice();
  const int blend = CreateEmptyGraph(32, 32);
  // The type is checked before anything is stored; 3 is out of range, while 0 and 1 are accepted
  // below.
  EXPECT_EQ(SetBlendGraph(blend, 3), -1);
  EXPECT_EQ(SetBlendGraph(blend + 1, 0, 10), -1);
  device_->Clear();
  // The border parameter is clamped from 300 to 255 and the range from -4 to 0, and the device
  // receives the clamped values.
  ASSERT_EQ(SetBlendGraph(blend, 1, 300, -4), 0);
  EXPECT_EQ(GraphicsDrawState.blendGraph, blend);
  EXPECT_EQ(GraphicsDrawState.blendGraphBorderParam, 255);
  EXPECT_EQ(GraphicsDrawState.blendGraphBorderRange, 0);
  EXPECT_EQ(device_->Calls("SetBlendGraph"),
            (std::vector<std::string>{"SetBlendGraph " + std::to_string(blend) + " 1 255 0"}));
  // The range is left out here and reaches the device as 0.
  ASSERT_EQ(SetBlendGraph(blend, 0, 128), 0);
  EXPECT_EQ(device_->Calls("SetBlendGraph").back(), "SetBlendGraph " + std::to_string(blend) + " 0 128 0");
  // A handle of -1 takes the blend graph off, and the device is told of that too.
  ASSERT_EQ(SetBlendGraph(-1, 0, 0), 0);
  EXPECT_EQ(GraphicsDrawState.blendGraph, -1);
  EXPECT_EQ(device_->Calls("SetBlendGraph").back(), "SetBlendGraph -1 0 0 0");
}

TEST_F(DrawStateTest, SoftwareBlendGraphCheckAndImage) {
  StartSoftware();
  const int blend = CreateEmptyGraph(32, 32);
  // Wider than the blend graph (40 against 32) but less tall (8 against 32).
  const int small = CreateEmptyGraph(40, 8);
  ASSERT_EQ(SetBlendGraph(blend, 1, 64, 32), 0);
  // A colour graph is read by a one-byte copy of its levels, of its size.
  ASSERT_NE(SoftwareDrawTargets.blendImage, nullptr);
  EXPECT_EQ(SoftwareDrawTargets.blendImage, &SoftwareDrawTargets.blendLevels);
  EXPECT_EQ(MemImg_BytesPerPixel(SoftwareDrawTargets.blendImage->shared), 1);
  EXPECT_EQ(SoftwareDrawTargets.blendImage->width, 32);
  EXPECT_EQ(SoftwareDrawTargets.blendImage->height, 32);
  EXPECT_EQ(Graphics_CheckBlendGraphSize(GetGraphHandleData(blend), GetGraphHandleData(blend)), 0);
  // Wider than the blend graph: drawn, the blend graph's edge reaching on.
  EXPECT_EQ(Graphics_CheckBlendGraphSize(GetGraphHandleData(small), GetGraphHandleData(blend)), 0);
  // With this option on, even a graph of exactly the same size is refused. It is put back to 0
  // before the deletion below.
  GraphicsDrawState.blendGraphOption = 1;
  EXPECT_EQ(Graphics_CheckBlendGraphSize(GetGraphHandleData(blend), GetGraphHandleData(blend)), -1);
  GraphicsDrawState.blendGraphOption = 0;
  // Deleting the graph in use must also take it out of the state and clear the image pointer, or
  // the renderer would go on reading levels of a graph that no longer exists.
  ASSERT_EQ(DeleteGraphHandle(blend), 0);
  EXPECT_EQ(GraphicsDrawState.blendGraph, -1);
  EXPECT_EQ(SoftwareDrawTargets.blendImage, nullptr);
}

TEST_F(DrawStateTest, SnapshotRestoresWhatItSaved) {
  StartDevice();
  const int target = CreateDrawableGraph(200, 150, 0);
  ASSERT_EQ(SelectDrawTarget(target), 0);
  SetBlendModeAndParam(2, 77);
  SetDrawFilterMode(1);
  SetDrawRegion(10, 20, 110, 120);
  SetTextureAddressingUV(1, 2, 5);
  Matrix4x4D world;
  SetIdentityMatrixDouble(&world);
  world.m[3][0] = 5.0;
  // A world matrix with a translation differs from the identity that a reset leaves, so the
  // element-wise comparison at the end means something.
  SetWorldMatrixD(world);
  SetupCamera_OrthoD(300.0);
  SetCameraNearFarD(2.0, 900.0);
  // These fields are written directly, past the setters, so the device has not heard of the
  // anisotropy of 4 until the restore sends it.
  GraphicsDrawState.triangleCulling = 1;
  GraphicsDrawState.maxAnisotropy = 4;
  GraphicsScreenSettings.backgroundColor[0] = 9;
  GraphicsScreenSettings.vsyncWait = 0;

  GraphicsDrawStateSnapshot snapshot;
  ASSERT_EQ(Graphics_SaveDrawState(&snapshot), 0);
  // A full copy of the record, needed for the matrices, whose expected values are not written out
  // here.
  const GraphicsDrawStateRecord before = GraphicsDrawState;
  ASSERT_EQ(Graphics_ResetDrawState(), 0);
  // The screen settings are changed by hand, so that a restore which skipped them could not pass
  // unnoticed.
  GraphicsScreenSettings.backgroundColor[0] = 0;
  GraphicsScreenSettings.vsyncWait = 1;
  // Cleared after the reset, so that the journal holds the calls of the restore alone.
  device_->Clear();
  ASSERT_EQ(Graphics_RestoreDrawState(snapshot), 0);

  const GraphicsDrawStateRecord& s = GraphicsDrawState;
  EXPECT_EQ(s.drawTarget, target);
  EXPECT_EQ(s.blendMode, 2);
  EXPECT_EQ(s.blendParam, 77);
  EXPECT_EQ(s.samplingMode, 1);
  EXPECT_EQ(Rect(s.drawRegion), (std::vector<int>{10, 20, 110, 120}));
  EXPECT_EQ(s.addressU[5], 1);
  EXPECT_EQ(s.addressV[5], 2);
  EXPECT_EQ(s.projectionKind, 1);
  EXPECT_DOUBLE_EQ(s.orthoSize, 300.0);
  EXPECT_DOUBLE_EQ(s.nearZ, 2.0);
  EXPECT_DOUBLE_EQ(s.farZ, 900.0);
  EXPECT_EQ(s.triangleCulling, 1);
  EXPECT_EQ(s.maxAnisotropy, 4);
  EXPECT_EQ(device_->Calls("SetMaxAnisotropy"), (std::vector<std::string>{"SetMaxAnisotropy 4"}));
  EXPECT_EQ(GraphicsScreenSettings.backgroundColor[0], 9);
  EXPECT_EQ(GraphicsScreenSettings.vsyncWait, 1);  // not changeable while running here
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) {
      EXPECT_DOUBLE_EQ(s.world.m[i][j], before.world.m[i][j]);
      EXPECT_DOUBLE_EQ(s.view.m[i][j], before.view.m[i][j]);
      // The projection gets an absolute tolerance, while the other three matrices are compared as
      // doubles within a few units in the last place.
      EXPECT_NEAR(s.projection.m[i][j], before.projection.m[i][j], 1e-15);
      EXPECT_DOUBLE_EQ(s.userViewport.m[i][j], before.userViewport.m[i][j]);
    }
  }
}

TEST_F(DrawStateTest, RestoreBeforeStartUpSetsTheRendererRequestAndVsync) {
  StartSoftware();
  GraphicsDrawStateSnapshot snapshot;
  ASSERT_EQ(Graphics_SaveDrawState(&snapshot), 0);
  EXPECT_EQ(snapshot.hardwareRendering, 0);
  // From here on graphics count as not running. The restore then records the renderer as a
  // request, and the vsync setting of 0 is accepted, unlike in a restore while running.
  GraphicsSetupState.setUp = 0;
  snapshot.hardwareRendering = 0;
  snapshot.vsyncWait = 0;
  ASSERT_EQ(Graphics_RestoreDrawState(snapshot), 0);
  EXPECT_EQ(GraphicsSystemFlags.softwareOnlyRequested, 1);
  EXPECT_EQ(GraphicsScreenSettings.vsyncWait, 0);
  ASSERT_EQ(Graphics_SaveDrawState(&snapshot), 0);
  EXPECT_EQ(snapshot.hardwareRendering, 0);  // software was asked for
}

TEST_F(DrawStateTest, FastSinCosReadsTheTableWithinTenRadians) {
  StartSoftware();
  // The table must be filled before FastSinCos reads it.
  BuildSineTable();
  // Neither start value is an expected result, so an output that was not written would show.
  float sine = -1.0f, cosine = -1.0f;
  FastSinCos(0.0f, &sine, &cosine);
  EXPECT_EQ(sine, 0.0f);
  EXPECT_EQ(cosine, 1.0f);
  // A quarter turn is table step 16384 exactly.
  FastSinCos(1.5707964f, &sine, &cosine);
  // A full turn is 65536 steps, so a quarter is 16384. The cosine is read a quarter turn further
  // on, at 32768. A negative quarter turn wraps round to 65536 - 16384 = 49152.
  EXPECT_EQ(sine, SineTable[16384]);
  EXPECT_EQ(cosine, SineTable[32768]);
  FastSinCos(-1.5707964f, &sine, &cosine);
  EXPECT_EQ(sine, SineTable[49152]);

  // The fixed seed gives the same angles on each run, so a failure can be repeated.
  std::mt19937 random(7);
  std::uniform_real_distribution<float> angles(-10.0f, 10.0f);
  for (int i = 0; i < 1000; ++i) {
    const float a = angles(random);
    FastSinCos(a, &sine, &cosine);
    // One table step is 2 pi / 65536 (about 1e-4); a float angle near 10
    // also carries its own rounding of the product.
    EXPECT_NEAR(sine, std::sin(static_cast<double>(a)), 2e-4) << a;
    EXPECT_NEAR(cosine, std::cos(static_cast<double>(a)), 2e-4) << a;
  }
  // Beyond ten radians the result is the library's double sine rounded to float, not a table
  // entry, so it is compared exactly.
  FastSinCos(11.0f, &sine, &cosine);
  EXPECT_EQ(sine, static_cast<float>(std::sin(11.0)));
  EXPECT_EQ(cosine, static_cast<float>(std::cos(11.0)));
}

// This needs neither renderer, so nothing is started.
TEST_F(DrawStateTest, WideStringLengthCountsUnitsBeforeTheTerminator) {
  EXPECT_EQ(WideStringLength(u""), 0);
  EXPECT_EQ(WideStringLength(u"abc"), 3);
  EXPECT_EQ(WideStringLength(u"\U0001F600x"), 3);  // a surrogate pair is two units
}

}  // namespace
