// The lighting the shader module reads comes from the Direct3D 9 state
// cache: lights, lighting, fog, material and ambient set through the
// cache reach the model shader choice and the light-colour constants.
#include <cstdint>
#include <vector>

#include "Library/D3D9Start/D3D9StartFixture.h"
#include "Windows/DxGraphicsD3D11ShaderBank.h"
#include "Windows/DxGraphicsD3D9Shader.h"

namespace d3d9starttest {
namespace {

using namespace GameLib;
using namespace standin;

class LightingSeamTest : public D3D9StartFixture {
 protected:
  void SetUp() override {
    D3D9StartFixture::SetUp();
    ASSERT_EQ(Start(), 0);
    ASSERT_EQ(GraphicsSystemFlags.shadersAvailable, 1);
  }
  void TearDown() override {
    D3D9StartFixture::TearDown();
    GraphicsSystemFlags.shadersAvailable = 0;
  }
  static D3DLIGHT9 Light(D3DLIGHTTYPE type, D3DCOLORVALUE ambient) {
    D3DLIGHT9 l{};
    l.Type = type;
    l.Ambient = ambient;
    l.Direction = D3DVECTOR{0, 0, 1};
    l.Range = 100;
    return l;
  }
  // Vertex (0) or pixel (1) float register as the device holds it.
  static std::vector<float> Register(int stage, int reg) {
    const std::vector<float>& f = rec::GetRecord().floatConstants[stage];
    if (f.size() < static_cast<std::size_t>(reg + 1) * 4) return {};
    return std::vector<float>(f.begin() + reg * 4, f.begin() + reg * 4 + 4);
  }
  static int ThreeLight(int a, int b, int c) {
    const int types[3] = {a, b, c};
    return ShaderCodeBank_ThreeLightNumber(types);
  }
};

TEST_F(LightingSeamTest, CachedLightsAndFogDriveTheModelShaderChoice) {
  // Drawing with shadow maps is the model drawing's to say; the cache
  // leaves it alone.
  D3D9ShaderSeam.lighting.shadowMapSet = 1;
  Graphics_D3D9_StateCache_SetLighting(1);
  Graphics_D3D9_StateCache_SetLight(0, Light(D3DLIGHT_DIRECTIONAL, {}));
  Graphics_D3D9_StateCache_SetLightEnable(0, 1);
  Graphics_D3D9_StateCache_SetLight(1, Light(D3DLIGHT_POINT, {}));
  Graphics_D3D9_StateCache_SetLightEnable(1, 1);

  const D3D9ShaderLightingState& l = D3D9ShaderSeam.lighting;
  EXPECT_EQ(l.lightingOn, 1);
  EXPECT_EQ(l.lightTypes[0], 3);
  EXPECT_EQ(l.lightTypes[1], 1);
  EXPECT_EQ(l.lightEnabled[1], 1);
  EXPECT_EQ(l.lightEnabled[2], 0);
  EXPECT_EQ(l.shadowMapSet, 1);
  // Shadow maps in use: H = 1 in the vertex value, S = 1 in the variant.
  const int lit = ThreeLight(3, 1, 0);
  ASSERT_GT(lit, 0);
  EXPECT_EQ(D3D9ModelShaderIndex.vertexIndex, (lit + 24 * 20) * 2);
  EXPECT_EQ(D3D9ModelShaderIndex.vertexVariant, 24);

  // Linear vertex fog switched on: the fog digit follows.
  Graphics_D3D9_StateCache_SetFogVertexMode(3);
  Graphics_D3D9_StateCache_SetFogEnable(1);
  EXPECT_EQ(l.fogMode, 3);
  EXPECT_EQ(D3D9ModelShaderIndex.vertexIndex, (lit + (3 + 24) * 20) * 2);
  EXPECT_EQ(D3D9ModelShaderIndex.vertexVariant, 3 + 24);

  // A light switched off, then lighting off altogether.
  Graphics_D3D9_StateCache_SetLightEnable(1, 0);
  EXPECT_EQ(D3D9ModelShaderIndex.vertexIndex, (ThreeLight(3, 0, 0) + (3 + 24) * 20) * 2);
  Graphics_D3D9_StateCache_SetLighting(0);
  EXPECT_EQ(l.lightingOn, 0);
  EXPECT_EQ(D3D9ModelShaderIndex.vertexIndex, (ThreeLight(0, 0, 0) + (3 + 24) * 20) * 2);
}

// Light 1's ambient (0.5, 0.25, 1, 1) and the global ambient 0x80FF4000
// against a material whose ambient is (0.5, 1, 0.5, 1) and whose emissive
// is (0.1, 0, 0, 0), worked by hand.
TEST_F(LightingSeamTest, LightColourConstantsFollowTheCache) {
  D3DMATERIAL9 m{};
  m.Ambient = D3DCOLORVALUE{0.5f, 1.0f, 0.5f, 1.0f};
  m.Emissive = D3DCOLORVALUE{0.1f, 0.0f, 0.0f, 0.0f};
  const float extra[4] = {};
  Graphics_D3D9_StateCache_SetMaterialParam(m, extra);
  Graphics_D3D9_StateCache_SetLight(1, Light(D3DLIGHT_POINT, {0.5f, 0.25f, 1.0f, 1.0f}));
  Graphics_D3D9_StateCache_SetLightEnable(1, 1);
  Graphics_D3D9_StateCache_SetAmbient(0x80FF4000u);

  const std::vector<float> lightAmbient = {0.25f, 0.25f, 0.5f, 1.0f};
  EXPECT_EQ(Register(0, 18 + 7), lightAmbient);
  EXPECT_EQ(Register(1, 11 + 3), lightAmbient);
  EXPECT_EQ(Register(1, 36 + 7), lightAmbient);
  // Global: (1, 0.25, 0) x (0.5, 1, 0.5) + (0.1, 0, 0), alpha 128/255.
  const std::vector<float> global = Register(0, 1);
  ASSERT_EQ(global.size(), 4u);
  EXPECT_FLOAT_EQ(global[0], 0.6f);
  EXPECT_NEAR(global[1], 64.0f / 255.0f, 1e-6);
  EXPECT_FLOAT_EQ(global[2], 0.0f);
  EXPECT_NEAR(global[3], 128.0f / 255.0f, 1e-6);
  EXPECT_EQ(Register(1, 1), global);
}

}  // namespace
}  // namespace d3d9starttest
