// The 3-D settings: camera, projection, screen projection and view frustum
// against GLM on random scenes, a few cases worked by hand, then lights,
// shaders, render targets, buffers and shadow maps.
//
// GLM is column-major and multiplies column vectors; our m[i][j] is GLM's
// g[i][j], so a row vector times our M is GLM's g * v.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <glm/ext/matrix_clip_space.hpp>
#include <glm/ext/matrix_transform.hpp>
#include <glm/glm.hpp>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "DxGraphics.h"
#include "DxThread.h"
#include "Library/Graphics/GraphicsFixture.h"
#include "RuDSyncLoad.h"

namespace {

using namespace GameLib;
using graphicstest::GraphicsFrontEnd;

class Graphics3DTest : public GraphicsFrontEnd {};

Matrix4x4D FromGlm(const glm::dmat4& g) {
  Matrix4x4D m;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) m.m[i][j] = g[i][j];
  return m;
}

// What our double-precision results may differ from GLM's, which does the
// same arithmetic with its operations in another order. Each is the worst
// difference these tests' scenes show, relative to the size the comment
// names; a wrong formula is many orders of magnitude above any of them.
// The camera and projection matrices: relative to the element's size above
// 1 (an element below 1 can come out of a difference of larger products).
constexpr double kGlmMatrixRounding = 7e-15;
// Screen points: relative to (|ndc x| + |ndc y| above 1) x (width + height),
// since the division by w magnifies the rounding near the camera plane; the
// depth relative to its size above 1.
constexpr double kGlmScreenRounding = 2e-15;
constexpr double kGlmDepthRounding = 1e-14;
// Frustum corners: relative to the corner's distance from the origin above
// 1; GLM inverts the whole camera transform, whose far / near ratio of up
// to several thousand magnifies the rounding of the elimination.
constexpr double kGlmInverseRounding = 5e-13;

void ExpectMatrixNear(const Matrix4x4D& ours, const glm::dmat4& ref, double tolerance) {
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) {
      const double scale = std::max(1.0, std::fabs(ref[i][j]));
      EXPECT_NEAR(ours.m[i][j], ref[i][j], tolerance * scale) << "[" << i << "][" << j << "]";
    }
  }
}

// A random scene: target size, camera, field of view, planes and a world
// matrix, all set through the front end.
struct Scene {
  int width, height;
  glm::dvec3 eye, target, up;
  double fov, nearZ, farZ;
  glm::dmat4 world;
};

Scene RandomScene(std::mt19937& random) {
  std::uniform_int_distribution<int> sizes(64, 1280);
  std::uniform_real_distribution<double> coordinate(-500.0, 500.0);
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  Scene s;
  s.width = sizes(random);
  s.height = sizes(random);
  s.eye = {coordinate(random), coordinate(random), coordinate(random)};
  do {
    s.target = {coordinate(random), coordinate(random), coordinate(random)};
  } while (glm::length(s.target - s.eye) < 10.0);
  do {
    s.up = {unit(random), unit(random), unit(random)};
  } while (glm::length(glm::cross(s.up, s.target - s.eye)) < 0.1 * glm::length(s.up) * glm::length(s.target - s.eye));
  s.fov = std::uniform_real_distribution<double>(0.3, 2.0)(random);
  s.nearZ = std::uniform_real_distribution<double>(0.5, 20.0)(random);
  s.farZ = s.nearZ + std::uniform_real_distribution<double>(50.0, 3000.0)(random);
  s.world =
      glm::translate(glm::dmat4(1.0), glm::dvec3(unit(random) * 50, unit(random) * 50, unit(random) * 50)) *
      glm::rotate(glm::dmat4(1.0), unit(random) * 3.0, glm::normalize(glm::dvec3(unit(random), 1.0, unit(random)))) *
      glm::scale(glm::dmat4(1.0), glm::dvec3(1.0 + unit(random) * 0.5));
  return s;
}

void ApplyScene(const Scene& s) {
  ScreenModeSettings.screenWidth = s.width;
  ScreenModeSettings.screenHeight = s.height;
  ASSERT_EQ(SelectDrawTarget(DX_SCREEN_BACK), 0);
  ASSERT_EQ(SetCameraPositionTargetUpD({s.eye.x, s.eye.y, s.eye.z}, {s.target.x, s.target.y, s.target.z},
                                       {s.up.x, s.up.y, s.up.z}),
            0);
  ASSERT_EQ(SetupCamera_PerspectiveD(s.fov), 0);
  ASSERT_EQ(SetCameraNearFarD(s.nearZ, s.farZ), 0);
  // Our world matrix multiplies row vectors: GLM's column matrix, same indices.
  ASSERT_EQ(SetWorldMatrixD(FromGlm(s.world)), 0);
}

// GLM's screen position of a world point: clip = P V W p, then the
// viewport that puts clip (-1, 1) at the top-left pixel.
glm::dvec4 GlmClip(const Scene& s, const glm::dvec3& p) {
  const glm::dmat4 view = glm::lookAtLH(s.eye, s.target, s.up);
  const glm::dmat4 projection = glm::perspectiveLH_ZO(s.fov, static_cast<double>(s.width) / s.height, s.nearZ, s.farZ);
  return projection * view * s.world * glm::dvec4(p, 1.0);
}

TEST_F(Graphics3DTest, CameraProjectionAndScreenPointsMatchGlm) {
  StartSoftware();
  std::mt19937 random(1234);
  for (int round = 0; round < 40; ++round) {
    const Scene s = RandomScene(random);
    SCOPED_TRACE(testing::Message() << "round " << round);
    ApplyScene(s);
    ExpectMatrixNear(GraphicsDrawState.view, glm::lookAtLH(s.eye, s.target, s.up), kGlmMatrixRounding);
    ExpectMatrixNear(GraphicsDrawState.projection,
                     glm::perspectiveLH_ZO(s.fov, static_cast<double>(s.width) / s.height, s.nearZ, s.farZ),
                     kGlmMatrixRounding);

    std::uniform_real_distribution<double> coordinate(-300.0, 300.0);
    for (int i = 0; i < 20; ++i) {
      const glm::dvec3 p{coordinate(random), coordinate(random), coordinate(random)};
      const glm::dvec4 clip = GlmClip(s, p);
      if (std::fabs(clip.w) < 1e-9) continue;  // on the camera's plane: no screen point
      const glm::dvec3 ndc = glm::dvec3(clip) / clip.w;
      const Vector3D screen = ProjectWorldToScreen({p.x, p.y, p.z});
      const double tolerance =
          kGlmScreenRounding * std::max(1.0, std::fabs(ndc.x) + std::fabs(ndc.y)) * (s.width + s.height);
      EXPECT_NEAR(screen.x, s.width * 0.5 + ndc.x * s.width * 0.5, tolerance);
      EXPECT_NEAR(screen.y, s.height * 0.5 - ndc.y * s.height * 0.5, tolerance);
      EXPECT_NEAR(screen.z, ndc.z, kGlmDepthRounding * std::max(1.0, std::fabs(ndc.z)));
    }
  }
}

TEST_F(Graphics3DTest, FrustumAgreesWithGlmClipSpace) {
  StartSoftware();
  std::mt19937 random(99);
  int inside = 0;
  int outside = 0;
  for (int round = 0; round < 30; ++round) {
    const Scene s = RandomScene(random);
    SCOPED_TRACE(testing::Message() << "round " << round);
    ApplyScene(s);
    // The frustum lies in world space: the world matrix plays no part.
    const glm::dmat4 toClip = glm::perspectiveLH_ZO(s.fov, static_cast<double>(s.width) / s.height, s.nearZ, s.farZ) *
                              glm::lookAtLH(s.eye, s.target, s.up);
    const glm::dmat4 fromClip = glm::inverse(toClip);

    // The corners are the draw region's corners at depth 0 and 1.
    for (int k = 0; k < 8; ++k) {
      const glm::dvec4 ndc{(k & 1) != 0 ? 1.0 : -1.0, (k & 2) != 0 ? -1.0 : 1.0, k >= 4 ? 1.0 : 0.0, 1.0};
      glm::dvec4 world = fromClip * ndc;
      world /= world.w;
      const Vector3D& c = GraphicsDrawState.frustumCorners[k];
      const double tolerance = kGlmInverseRounding * std::max(1.0, glm::length(glm::dvec3(world)));
      EXPECT_NEAR(c.x, world.x, tolerance) << "corner " << k;
      EXPECT_NEAR(c.y, world.y, tolerance) << "corner " << k;
      EXPECT_NEAR(c.z, world.z, tolerance) << "corner " << k;
    }

    // Points placed in clip space around the frustum; only one within
    // rounding of a face (1e-9 in clip space) may fall either side of it.
    std::uniform_real_distribution<double> xy(-1.6, 1.6);
    std::uniform_real_distribution<double> depth(-0.3, 1.3);
    for (int i = 0; i < 50; ++i) {
      const glm::dvec3 ndc{xy(random), xy(random), depth(random)};
      const double margin = std::min({std::fabs(std::fabs(ndc.x) - 1.0), std::fabs(std::fabs(ndc.y) - 1.0),
                                      std::fabs(ndc.z), std::fabs(ndc.z - 1.0)});
      if (margin < 1e-9) continue;
      glm::dvec4 world = fromClip * glm::dvec4(ndc, 1.0);
      if (std::fabs(world.w) < 1e-12) continue;
      world /= world.w;
      const bool expected = std::fabs(ndc.x) <= 1.0 && std::fabs(ndc.y) <= 1.0 && ndc.z >= 0.0 && ndc.z <= 1.0;
      bool ours = true;
      for (const PlaneD& plane : GraphicsDrawState.frustumPlanes) {
        ours = ours && plane.a * world.x + plane.b * world.y + plane.c * world.z + plane.d >= 0.0;
      }
      EXPECT_EQ(ours, expected) << "ndc " << ndc.x << "," << ndc.y << "," << ndc.z;
      (expected ? inside : outside) += 1;
    }
  }
  EXPECT_GT(inside, 100);
  EXPECT_GT(outside, 100);
}

TEST_F(Graphics3DTest, ProjectionBuildersFollowTargetAspectAndFactor) {
  StartSoftware();
  ScreenModeSettings.screenWidth = 800;
  ScreenModeSettings.screenHeight = 600;
  ASSERT_EQ(SelectDrawTarget(DX_SCREEN_BACK), 0);
  ASSERT_EQ(SetupCamera_PerspectiveD(0.9), 0);
  ASSERT_EQ(SetCameraNearFarD(1.0, 100.0), 0);
  ASSERT_EQ(SetCameraDotAspectD(2.0), 0);
  // Aspect height / width x factor = 1.5: GLM's width / height is 1 / 1.5.
  ExpectMatrixNear(GraphicsDrawState.projection, glm::perspectiveLH_ZO(0.9, 1.0 / 1.5, 1.0, 100.0), kGlmMatrixRounding);

  ASSERT_EQ(SetupCamera_OrthoD(300.0), 0);
  // 300 high and 300 / 1.5 wide.
  ExpectMatrixNear(GraphicsDrawState.projection, glm::orthoLH_ZO(-100.0, 100.0, -150.0, 150.0, 1.0, 100.0),
                   kGlmMatrixRounding);

  Matrix4x4D custom;
  SetIdentityMatrixDouble(&custom);
  custom.m[0][0] = 3.0;
  ASSERT_EQ(SetProjectionMatrixD(custom), 0);
  EXPECT_EQ(GraphicsDrawState.projectionKind, 2);
  EXPECT_EQ(GraphicsDrawState.projection.m[0][0], 3.0);
  // Near and far do not touch a caller's matrix.
  ASSERT_EQ(SetCameraNearFarD(5.0, 50.0), 0);
  EXPECT_EQ(GraphicsDrawState.projection.m[0][0], 3.0);
}

// The default camera's two pinned constants: 0.57735026 stands for tan 30
// degrees in the camera distance, and the field of view is the single
// float nearest 60 degrees. They disagree a little, so one world unit at
// z = 0 is k = 0.57735026 x cot(fov / 2) = 1 - 4.96e-8 pixels, not exactly
// one: 1.6e-5 pixels at the screen's edge.
constexpr double kDefaultFov = 1.0471975803375244;
double DefaultCameraUnit() { return 0.57735026 * std::cos(kDefaultFov / 2) / std::sin(kDefaultFov / 2); }
// Our camera chain against the same arithmetic written out: a few units in
// the last place of a 640-pixel screen (measured worst 7e-14); back from
// the screen the inverse of the whole chain rounds more (worst 2.6e-12).
constexpr double kDefaultCameraRounding = 1e-13;
constexpr double kDefaultCameraReturnRounding = 3e-12;

TEST_F(Graphics3DTest, DefaultCameraShowsTheScreenPlaneOneToOne) {
  StartSoftware();
  // For 640 x 480: d = 240 / 0.57735026 = 415.69220043; at that distance a
  // 60-degree view is 480 pixels high, so z = 0 maps each world unit onto
  // one pixel (k of a pixel). World y points up, screen y down.
  const double d = 240 / 0.57735026;
  const double k = DefaultCameraUnit();
  EXPECT_EQ(GraphicsDrawState.nearZ, 10.0);  // the reset's own planes until a target is chosen
  ASSERT_EQ(SelectDrawTarget(DX_SCREEN_FRONT), 0);
  EXPECT_EQ(GraphicsDrawState.nearZ, d * 0.1);
  EXPECT_EQ(GraphicsDrawState.farZ, d + 20000.0);
  // The centre is exact.
  const Vector3D centre = ProjectWorldToScreen({320, 240, 0});
  EXPECT_EQ(centre.x, 320.0);
  EXPECT_EQ(centre.y, 240.0);
  struct Case {
    double x, y, z;
    double sx, sy;  // the screen point for k = 1
  };
  // Further away shrinks toward the centre: at twice the distance, half the offset.
  const Case cases[] = {
      {0, 0, 0, 0, 480}, {640, 480, 0, 640, 0}, {100, 400, 0, 100, 80}, {0, 0, d, 160, 360}, {640, 0, d, 480, 360}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << "," << c.y << "," << c.z);
    const Vector3D screen = ProjectWorldToScreen({c.x, c.y, c.z});
    EXPECT_NEAR(screen.x, 320 + (c.sx - 320) * k, kDefaultCameraRounding);
    EXPECT_NEAR(screen.y, 240 + (c.sy - 240) * k, kDefaultCameraRounding);
    // Back from the screen at the same depth to the world point.
    const Vector3D back = ConvertScreenToWorldPos(screen);
    EXPECT_NEAR(back.x, c.x, kDefaultCameraReturnRounding);
    EXPECT_NEAR(back.y, c.y, kDefaultCameraReturnRounding);
    EXPECT_NEAR(back.z, c.z, kDefaultCameraReturnRounding);
  }
}

TEST_F(Graphics3DTest, BoxesAgainstTheFrustum) {
  StartSoftware();
  ASSERT_EQ(SelectDrawTarget(DX_SCREEN_FRONT), 0);
  const double d = 240 / 0.57735026;
  auto box = [](float x0, float y0, float z0, float x1, float y1, float z1) {
    std::vector<Vector3F> corners;
    for (int k = 0; k < 8; ++k)
      corners.push_back({(k & 1) != 0 ? x1 : x0, (k & 2) != 0 ? y1 : y0, (k & 4) != 0 ? z1 : z0});
    return corners;
  };
  const float nearPlane = static_cast<float>(-d + d * 0.1);
  struct Case {
    const char* name;
    std::vector<Vector3F> corners;
    int culled;
  };
  const Case cases[] = {
      {"inside", box(300, 200, 0, 340, 280, 10), 0},
      {"straddles the near plane", box(310, 230, nearPlane - 5, 330, 250, nearPlane + 5), 0},
      {"behind the camera", box(310, 230, static_cast<float>(-d - 50), 330, 250, static_cast<float>(-d - 10)), 1},
      {"beyond the far plane", box(300, 200, 30000, 340, 280, 30010), 1},
      {"left of the view", box(-1000, 200, 0, -900, 280, 10), 1},
      {"larger than the view", box(-5000, -5000, -100, 5000, 5000, 100), 0},
  };
  for (const Case& c : cases) EXPECT_EQ(TestBoxAgainstViewFrustum(c.corners.data()), c.culled) << c.name;
}

// Models place world-space boxes against the frustum while their own world
// matrix is set: moving the world must not move the frustum.
TEST_F(Graphics3DTest, AMovedWorldLeavesTheFrustumWhereTheCameraLooks) {
  StartSoftware();
  ASSERT_EQ(SelectDrawTarget(DX_SCREEN_FRONT), 0);
  Matrix4x4D moved;
  SetIdentityMatrixDouble(&moved);
  moved.m[3][0] = 1000.0;
  ASSERT_EQ(SetWorldMatrixD(moved), 0);
  std::vector<Vector3F> centre;
  for (int k = 0; k < 8; ++k)
    centre.push_back({(k & 1) != 0 ? 340.0f : 300.0f, (k & 2) != 0 ? 280.0f : 200.0f, (k & 4) != 0 ? 10.0f : 0.0f});
  EXPECT_EQ(TestBoxAgainstViewFrustum(centre.data()), 0);
  for (int k = 0; k < 8; ++k) {
    SCOPED_TRACE(k);
    const Vector3D screen{(k & 1) != 0 ? 640.0 : 0.0, (k & 2) != 0 ? 480.0 : 0.0, k >= 4 ? 1.0 : 0.0};
    const Vector3D world = ConvertScreenToWorldPos(screen);
    const Vector3D& corner = GraphicsDrawState.frustumCorners[k];
    EXPECT_EQ(corner.x, world.x);
    EXPECT_EQ(corner.y, world.y);
    EXPECT_EQ(corner.z, world.z);
  }
  // The near plane is a tenth of the way to the screen plane: the top-left
  // corner lies 32 pixels in from the left edge, 32 / k world units.
  EXPECT_NEAR(GraphicsDrawState.frustumCorners[0].x, 320 - 32 / DefaultCameraUnit(), kDefaultCameraRounding);
}

TEST_F(Graphics3DTest, CameraAngles) {
  StartSoftware();
  ASSERT_EQ(SetCameraPositionTargetUpD({0, 10, 0}, {0, 0, 0}, {0, 0, 1}), 0);
  EXPECT_EQ(GraphicsCamera.hAngle, 0.0);
  EXPECT_EQ(GraphicsCamera.vAngle, -1.5707963267948966);
  ASSERT_EQ(SetCameraPositionTargetUpD({0, 0, 0}, {5, 0, 0}, {0, 1, 0}), 0);
  EXPECT_EQ(GraphicsCamera.hAngle, 1.5707963267948966);
  EXPECT_EQ(GraphicsCamera.vAngle, 0.0);
  EXPECT_EQ(GraphicsCamera.tAngle, 0.0);
  ASSERT_EQ(SetCameraPositionTargetUpD({0, 0, 0}, {0, 1, 1}, {0, 1, 0}), 0);
  EXPECT_EQ(GraphicsCamera.vAngle, 0.7853981633974483);
  EXPECT_EQ(GraphicsCamera.mode, 1);
}

TEST_F(Graphics3DTest, DeviceGetsMatricesOnceAndAgainAfterDirectLoads) {
  StartDevice();
  Matrix4x4D identity;
  SetIdentityMatrixDouble(&identity);
  device_->Clear();
  ASSERT_EQ(SetWorldMatrixD(identity), 0);
  EXPECT_EQ(device_->Calls("SetWorldMatrix").size(), 1u);
  EXPECT_EQ(GraphicsDrawState.worldApplied, 1);
  ASSERT_EQ(Graphics_SetWorldTransformDirect(identity), 0);
  EXPECT_EQ(GraphicsDrawState.worldApplied, 0);
  device_->Clear();
  ASSERT_EQ(Graphics_Begin3DDraw(0), 0);
  EXPECT_EQ(device_->Calls("SetWorldMatrix").size(), 1u);
  EXPECT_EQ(GraphicsDrawState.state3DApplied, 1);
  device_->Clear();
  ASSERT_EQ(Graphics_Begin3DDraw(0), 0);
  EXPECT_TRUE(device_->journal.empty());
}

// ---- Lights ----------------------------------------------------------------------------------------

TEST_F(Graphics3DTest, LightsLifeCycleAndLimits) {
  StartSoftware();
  const int defaultLight = LightState.defaultLight;
  const LightRecord* def = GetLightRecord(defaultLight);
  ASSERT_NE(def, nullptr);
  EXPECT_EQ(def->direction.x, 0.57735026f);
  EXPECT_EQ(def->direction.y, -0.57735026f);
  EXPECT_EQ(HandleTypeOf(defaultLight), HandleType_Light);

  const int light = CreateDirectionalLight({3.0f, 0.0f, 4.0f});
  const LightRecord* record = GetLightRecord(light);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->direction.x, 0.6f);
  EXPECT_EQ(record->direction.z, 0.8f);
  EXPECT_EQ(record->range, 2000.0f);
  EXPECT_EQ(record->ambient[3], 0.33f);
  EXPECT_EQ(record->deviceIndex, -1);
  EXPECT_NE(HandleCheckOf(light), HandleCheckOf(defaultLight));
  const int other = CreateLightHandle();
  ASSERT_EQ(DeleteAllLights(), 0);
  EXPECT_EQ(GetLightRecord(light), nullptr);
  EXPECT_EQ(GetLightRecord(other), nullptr);
  EXPECT_NE(GetLightRecord(defaultLight), nullptr);
  EXPECT_EQ(LightState.count, 1);
  EXPECT_EQ(DeleteLight(light), -1);

  // Every slot in use: the next light is refused.
  for (int i = 1; i < kMaxLights; ++i) ASSERT_GE(CreateLightHandle(), 0) << i;
  EXPECT_EQ(LightState.count, kMaxLights);
  EXPECT_EQ(CreateLightHandle(), -1);
  // A freed slot is taken again, under a new check value.
  const int deleted = LightState.lights[100]->handle;
  ASSERT_EQ(DeleteLight(deleted), 0);
  const int again = CreateLightHandle();
  EXPECT_EQ(HandleIndexOf(again), 100);
  EXPECT_NE(again, deleted);
  EXPECT_EQ(GetLightRecord(deleted), nullptr);
}

TEST_F(Graphics3DTest, LightsGoToTheDeviceDirectionalFirst) {
  StartDevice();
  const int directional = LightState.defaultLight;
  const int point = CreateLightHandle();
  GetLightRecord(point)->type = 1;
  const int spot = CreateLightHandle();
  GetLightRecord(spot)->type = 2;
  device_->Clear();
  ASSERT_EQ(Graphics_ApplyLightHandles(), 0);
  const std::vector<std::string> expected = {
      "SetLighting 1",      "SetLight 0 3 " + std::to_string(directional),
      "EnableLight 0 1",    "SetLight 1 2 " + std::to_string(spot),
      "EnableLight 1 1",    "SetLight 2 1 " + std::to_string(point),
      "EnableLight 2 1",    "SetLighting 1",
      "AfterLightsChanged",
  };
  EXPECT_EQ(device_->journal, expected);

  // Nothing changed: only the lighting switch.
  device_->Clear();
  ASSERT_EQ(Graphics_ApplyLightHandles(), 0);
  EXPECT_EQ(device_->journal, (std::vector<std::string>{"SetLighting 1"}));

  // The spot goes: the point moves down to index 1 and index 2 is switched off.
  ASSERT_EQ(DeleteLight(spot), 0);
  ASSERT_EQ(EnableLighting(0), 0);
  device_->Clear();
  ASSERT_EQ(Graphics_ApplyLightHandles(), 0);
  const std::vector<std::string> afterDelete = {
      "SetLighting 0",   "SetLight 1 1 " + std::to_string(point),
      "EnableLight 1 1", "EnableLight 2 0",
      "SetLighting 0",   "AfterLightsChanged",
  };
  EXPECT_EQ(device_->journal, afterDelete);
}

// ---- Shaders, render targets, buffers, shadow maps -------------------------------------------------

TEST_F(Graphics3DTest, ShaderHandlesNeedADeviceThatRunsShaders) {
  StartSoftware();
  const char code[4] = {1, 2, 3, 4};
  EXPECT_EQ(CreateShaderHandleFromMemory(0, code, 4, 0), -1);
}

TEST_F(Graphics3DTest, ShaderSelectionAndTextures) {
  StartDevice();
  const char code[4] = {1, 2, 3, 4};
  EXPECT_EQ(CreateShaderHandleFromMemory(0, code, 4, 0), -1);  // no shader support
  GraphicsSystemFlags.shadersAvailable = 1;
  const int vertex = CreateShaderHandleFromMemory(0, code, 4, 0);
  const int pixel = CreateShaderHandleFromMemory(1, code, 4, 0);
  ASSERT_GT(vertex, 0);
  ASSERT_GT(pixel, 0);
  EXPECT_EQ(std::memcmp(GetShaderHandleData(vertex)->code, code, 4), 0);
  EXPECT_EQ(SelectPixelShader(vertex), -1);
  EXPECT_EQ(SelectVertexShader(pixel), -1);
  ASSERT_EQ(SelectVertexShader(vertex), 0);
  ASSERT_EQ(SelectPixelShader(pixel), 0);
  ASSERT_EQ(Handle_Delete(vertex), 0);
  EXPECT_EQ(ShaderSelection.vertexShader, 0);
  EXPECT_EQ(ShaderSelection.pixelShader, pixel);
  EXPECT_EQ(device_->Calls("ReleaseShader"), (std::vector<std::string>{"ReleaseShader 0"}));
  device_->failShaders = true;
  const int shadersBefore = HandleManagerArray[HandleType_Shader].Num;
  EXPECT_EQ(CreateShaderHandleFromMemory(1, code, 4, 0), -1);
  EXPECT_EQ(HandleManagerArray[HandleType_Shader].Num, shadersBefore);

  const int graph = CreateEmptyGraph(8, 8);
  EXPECT_EQ(SetShaderTexture(16, graph), -1);
  EXPECT_EQ(SetShaderTexture(3, graph + 1), -1);
  ASSERT_EQ(SetShaderTexture(3, graph), 0);
  EXPECT_EQ(ShaderSelection.textures[3], graph);
  ASSERT_EQ(SetShaderTexture(3, -1), 0);
  EXPECT_EQ(ShaderSelection.textures[3], 0);
}

TEST_F(Graphics3DTest, ShaderMadeByALoadingJob) {
  StartDevice();
  GraphicsSystemFlags.shadersAvailable = 1;
  ASSERT_EQ(ASyncLoad_Initialize(Thread_GetCurrentId()), 0);
  ASSERT_EQ(ASyncLoad_SetupThreads(2), 0);
  const char code[8] = {9, 8, 7, 6, 5, 4, 3, 2};
  const int shader = CreateShaderHandleFromMemory(1, code, 8, 5, 1);
  ASSERT_GT(shader, 0);
  ASSERT_NE(GetShaderHandleData(shader), nullptr);  // waits for the job
  EXPECT_EQ(GetShaderHandleData(shader)->header.ASyncResult, 0);
  EXPECT_EQ(device_->Calls("CreateShader"), (std::vector<std::string>{"CreateShader 1 8 5"}));

  device_->failShaders = true;
  const int failed = CreateShaderHandleFromMemory(0, code, 8, 0, 1);
  ASSERT_GT(failed, 0);
  EXPECT_EQ(GetShaderHandleData(failed), nullptr);  // deleted by the failed job
  EXPECT_EQ(SelectVertexShader(failed), -1);
}

TEST_F(Graphics3DTest, FurtherRenderTargetSlots) {
  StartDevice();
  const int target = CreateDrawableGraph(64, 64, 0);
  EXPECT_EQ(SetShaderRenderTarget(1, target, 0, 0), -1);  // one slot only
  GraphicsSystemFlags.maxRenderTargets = 4;
  device_->Clear();
  ASSERT_EQ(SetShaderRenderTarget(1, target, 0, 0), 0);
  EXPECT_EQ(GraphicsDrawState.renderTarget[1], target);
  EXPECT_EQ(device_->Calls("SetRenderTarget"),
            (std::vector<std::string>{"SetRenderTarget 1 " + std::to_string(target) + " 0 0"}));
  device_->Clear();
  ASSERT_EQ(DeleteGraphHandle(target), 0);
  EXPECT_EQ(GraphicsDrawState.renderTarget[1], -1);
  EXPECT_EQ(device_->Calls("SetRenderTarget"), (std::vector<std::string>{"SetRenderTarget 1 -1 0 0"}));

  const int other = CreateDrawableGraph(32, 32, 0);
  device_->failRenderTarget = true;
  EXPECT_EQ(SetShaderRenderTarget(2, other, 0, 0), -1);
  device_->failRenderTarget = false;
  ASSERT_EQ(SetShaderRenderTarget(0, other, 0, 1), 0);  // slot 0 at mip level 1
  EXPECT_EQ(GraphicsDrawState.drawTarget, other);
  EXPECT_EQ(GraphicsDrawState.targetWidth, 16);
  EXPECT_EQ(GraphicsDrawState.drawRegion.right, 16);
}

TEST_F(Graphics3DTest, BufferDataIsCheckedAgainstTheElementCount) {
  StartSoftware();
  const int vertices = Graphics_CreateBufferHandle(HandleType_VertexBuffer, 10, 4);
  const int indices = Graphics_CreateBufferHandle(HandleType_IndexBuffer, 4, 2);
  ASSERT_GT(vertices, 0);
  ASSERT_GT(indices, 0);
  EXPECT_EQ(Graphics_CreateBufferHandle(HandleType_Graph, 4, 2), -1);
  EXPECT_EQ(Graphics_CreateBufferHandle(HandleType_VertexBuffer, 0x10000, 0x10000), -1);
  const std::uint32_t data[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  const BufferHandleData* buffer = reinterpret_cast<BufferHandleData*>(Handle_GetData(vertices));
  struct Case {
    int start, count, handle, result;
  };
  const Case cases[] = {
      {5, 6, vertices, -1},  // one past the end
      {-1, 2, vertices, -1}, {0, -1, vertices, -1}, {0, 2, indices, 0}, {4, 6, vertices, 0}, {0, 1, indices + 1, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.start << "+" << c.count);
    const int result = c.handle == indices || c.handle == indices + 1
                           ? SetIndexBufferData(c.start, data, c.count, c.handle)
                           : SetVertexBufferData(c.start, data, c.count, c.handle);
    EXPECT_EQ(result, c.result);
  }
  std::uint32_t stored[10];
  std::memcpy(stored, buffer->data, sizeof stored);
  EXPECT_EQ((std::vector<std::uint32_t>(stored, stored + 10)),
            (std::vector<std::uint32_t>{0, 0, 0, 0, 1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(SetIndexBufferData(0, data, 1, vertices), -1);  // a vertex buffer is not an index buffer
}

TEST_F(Graphics3DTest, ShadowMapLightSpaceWorkedByHand) {
  StartSoftware();
  const int shadow = Graphics_CreateShadowMapHandle(512, 256);
  ASSERT_GT(shadow, 0);
  int w = 0, h = 0;
  ASSERT_EQ(GetGraphSize(shadow, &w, &h), 0);
  EXPECT_EQ(w, 512);
  EXPECT_EQ(h, 256);
  const ShadowMapHandleData* data = GetShadowMapHandleData(shadow);
  EXPECT_EQ(data->textures[0], -1);
  EXPECT_EQ(data->adjustDepth, 0.002);
  // Light straight down: z = (0, -1, 0); y x z vanishes, so x = z-axis x z
  // = (1, 0, 0) and y = z x x = (0, 0, 1).
  EXPECT_EQ(data->lightRotation.m[0][0], 1.0);
  EXPECT_EQ(data->lightRotation.m[2][1], 1.0);
  EXPECT_EQ(data->lightRotation.m[1][2], -1.0);

  ASSERT_EQ(SetShadowMapDrawArea(shadow, {-1, -1, -1}, {1, 1, 1}), 0);
  // World (0.5, -1, 0.25) is light (0.5, 0.25, 1); the box spans -1..1 on
  // every axis, so the view adds (0, 0, 1) and the projection scales by
  // (1, 1, 0.5): (0.5, 0.25, 1).
  Vector3D p;
  double pw;
  TransformVector4Double(&p, &pw, {0.5, -1.0, 0.25}, 1.0, data->lightViewProjection);
  EXPECT_EQ(p.x, 0.5);
  EXPECT_EQ(p.y, 0.25);
  EXPECT_EQ(p.z, 1.0);
  EXPECT_EQ(SetShadowMapDrawArea(shadow, {0, 0, 0}, {0, 0, 0}), -1);  // a flat box

  ASSERT_EQ(SetShaderTexture(2, shadow), 0);
  ASSERT_EQ(DeleteAllGraphs(), 0);
  EXPECT_EQ(GetShadowMapHandleData(shadow), nullptr);
  EXPECT_EQ(ShaderSelection.textures[2], 0);
}

}  // namespace
