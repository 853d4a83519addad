// The base shaders at device start on the record device: which versions
// turn shaders on, every base object made from its file, missing files
// passed over, code the device refuses turning shaders off, the first
// constants, and release.
#include <algorithm>
#include <cstring>

#include "D3D9ShaderFixture.h"

namespace {

using namespace GameLib;
using namespace d3d9shadertest;
namespace rec = standin::d3d9record;

class ShaderSetupTest : public DeviceShaderTest {
 protected:
  void SetUp() override {
    DeviceShaderTest::SetUp();
    ASSERT_EQ(Graphics_D3D9_ShaderConst_SetLayers(&D3D9ShaderConstants, 1), 0);
  }
  static int BaseObjectsMade() {
    const D3D9ShaderObjectsRecord& o = D3D9ShaderObjects;
    int n = o.base2DVS != nullptr ? 1 : 0;
    for (auto* p : o.untexturedPS) n += p != nullptr;
    for (auto* p : o.texturedPS) n += p != nullptr;
    n += o.maskPS != nullptr;
    for (auto* p : o.maskChannelPS) n += p != nullptr;
    for (auto* p : o.inverseMaskChannelPS) n += p != nullptr;
    return n;
  }
};

TEST_F(ShaderSetupTest, MakesEveryBaseShaderAndTheFirstConstants) {
  EXPECT_EQ(Graphics_D3D9_Shader_Setup(), 1);
  EXPECT_EQ(GraphicsSystemFlags.shadersAvailable, 1);
  EXPECT_EQ(BaseObjectsMade(), 1 + 14 + 224 + 1 + 8);
  EXPECT_EQ(CountCalls("CreateVertexShader"), 1);
  EXPECT_EQ(CountCalls("CreatePixelShader"), 247);
  const std::vector<float>& vf = rec::GetRecord().floatConstants[0];
  const std::vector<float>& pf = rec::GetRecord().floatConstants[1];
  ASSERT_GE(vf.size(), 4u);
  ASSERT_GE(pf.size(), 4u);
  EXPECT_EQ(std::vector<float>(vf.begin(), vf.begin() + 4), (std::vector<float>{0, 1, 0, 0}));
  EXPECT_EQ(std::vector<float>(pf.begin(), pf.begin() + 4), (std::vector<float>{0, 0.5f, 1, 2}));
  EXPECT_EQ(D3D9ShaderConstants.useArea[0][0].count, 1);
  EXPECT_EQ(D3D9ShaderConstants.useArea[3][0].areas[0].end, 1);

  // A second start releases the first start's objects before making new ones.
  EXPECT_EQ(Graphics_D3D9_Shader_Setup(), 1);
  EXPECT_EQ(BaseObjectsMade(), 248);
  rec::Clear();
  EXPECT_EQ(Graphics_D3D9_Shader_Release(), 0);
  EXPECT_EQ(BaseObjectsMade(), 0);
  // Unbound through the state cache, whose vertex-shader reset takes the
  // declaration with it.
  EXPECT_EQ(Calls(),
            (std::vector<std::string>{"SetVertexShader null", "SetVertexDeclaration null", "SetPixelShader null"}));
  EXPECT_EQ(D3D9StateCache.vertexShader, nullptr);
  EXPECT_EQ(D3D9StateCache.pixelShader, nullptr);
}

TEST_F(ShaderSetupTest, ShadersNeedAVertexAndPixelPairOfOneVersion) {
  struct Case {
    D3D9ShaderVersions versions;
    int available;
  };
  const Case cases[] = {
      {{1, 1, 0, 0}, 1}, {{0, 0, 1, 1}, 1}, {{1, 0, 0, 1}, 0}, {{0, 1, 1, 0}, 0}, {{0, 0, 0, 0}, 0},
  };
  for (const Case& c : cases) {
    Graphics_D3D9_Shader_Release();
    D3D9ShaderSeam.versions = c.versions;
    rec::Clear();
    EXPECT_EQ(Graphics_D3D9_Shader_Setup(), 1);
    EXPECT_EQ(GraphicsSystemFlags.shadersAvailable, c.available);
    EXPECT_EQ(BaseObjectsMade(), c.available ? 248 : 0);
    // Without shaders the first constants are kept but never sent.
    EXPECT_EQ(CountCalls("SetVertexShaderConstantF"), c.available);
    float steps[4];
    std::memcpy(steps, D3D9ShaderConstants.deviceValues[3], sizeof(steps));
    EXPECT_EQ(steps[3], 2.0f);
  }
}

// Each name fills its own object and nothing else; files missing from the
// archive are passed over with shaders left on.
TEST_F(ShaderSetupTest, EachFileFillsItsObjectAndMissingFilesArePassedOver) {
  FixturePack archive(
      "pack a archive d3d9\n"
      "file ps_nonetex_type3_ach1.pso pixel 1 0\n"
      "file ps_blend2_type5_igcolor1_igtalpha0_ach1.pso pixel 1 1\n"
      "file ps_blend0_type0_igcolor0_igtalpha1_ach0.pso pixel 1 2\n"
      "file ps_mask_blend_use_grhandle_chr_reverse.pso pixel 1 3\n"
      "file ps_mask_blend_use_grhandle_chb.pso pixel 1 4\n");
  D3D9ShaderPackSources.archive1 = archive.Text();
  EXPECT_EQ(Graphics_D3D9_Shader_Setup(), 1);
  EXPECT_EQ(GraphicsSystemFlags.shadersAvailable, 1);
  const D3D9ShaderObjectsRecord& o = D3D9ShaderObjects;
  EXPECT_EQ(BaseObjectsMade(), 5);
  EXPECT_NE(o.untexturedPS[7], nullptr);
  EXPECT_NE(o.texturedPS[157], nullptr);
  EXPECT_NE(o.texturedPS[2], nullptr);
  EXPECT_NE(o.inverseMaskChannelPS[1], nullptr);
  EXPECT_NE(o.maskChannelPS[3], nullptr);
  EXPECT_EQ(o.base2DVS, nullptr);
  EXPECT_EQ(o.maskPS, nullptr);
}

// A file that is present but whose code the device refuses turns shaders
// off; so does a pack that cannot be expanded.
TEST_F(ShaderSetupTest, RefusedCodeOrAnUnexpandablePackTurnsShadersOff) {
  // Without the d3d9 option the tokens lack the end word the device needs.
  FixturePack noEnd("pack a archive\nfile ps_blend1_type2_igcolor0_igtalpha0_ach0.pso pixel 1 0\n");
  FixturePack noEndVS("pack a archive\nfile Base2DVertexShader.vso vertex 1 0\n");
  for (FixturePack* pack : {&noEnd, &noEndVS}) {
    Graphics_D3D9_Shader_ResetForTests();
    ASSERT_EQ(Graphics_D3D9_ShaderConst_SetLayers(&D3D9ShaderConstants, 1), 0);
    D3D9ShaderPackSources.archive1 = pack->Text();
    EXPECT_EQ(Graphics_D3D9_Shader_Setup(), 1);
    EXPECT_EQ(GraphicsSystemFlags.shadersAvailable, 0);
  }
  Graphics_D3D9_Shader_ResetForTests();
  D3D9ShaderPackSources.archive2 = ShaderPackText{nullptr, nullptr};
  EXPECT_EQ(Graphics_D3D9_Shader_Setup(), 1);
  EXPECT_EQ(GraphicsSystemFlags.shadersAvailable, 0);
  EXPECT_EQ(BaseObjectsMade(), 0);
}

// Code is copied to whole words and must end with the end word within its
// size; anything else is refused before the device reads it.
TEST_F(ShaderSetupTest, CodeWithoutItsEndWordIsRefused) {
  const std::vector<std::uint8_t> good = shaderpack::TokenBytes(shaderpack::Token{1, 5, 6}, true);
  standin::IDirect3DPixelShader9* shader = nullptr;
  // Off by one byte from a word boundary, as archive files may be.
  std::vector<std::uint8_t> unaligned(good.size() + 1);
  std::copy(good.begin(), good.end(), unaligned.begin() + 1);
  ASSERT_EQ(D3D9_CreatePixelShaderFromCode(unaligned.data() + 1, 24, &shader), standin::D3D_OK);
  ASSERT_NE(shader, nullptr);
  shader->Release();
  EXPECT_EQ(D3D9_CreatePixelShaderFromCode(good.data(), 20, &shader), standin::E_INVALIDARG);
  EXPECT_EQ(D3D9_CreatePixelShaderFromCode(good.data(), 23, &shader), standin::E_INVALIDARG);
  EXPECT_EQ(D3D9_CreatePixelShaderFromCode(nullptr, 24, &shader), standin::E_INVALIDARG);
  EXPECT_EQ(shader, nullptr);
  EXPECT_EQ(CountCalls("CreatePixelShader"), 1);
}

}  // namespace
