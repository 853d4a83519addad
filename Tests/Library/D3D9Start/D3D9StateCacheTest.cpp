// The Direct3D 9 state mirror on the record device: compare, flush, issue,
// store as the journal shows it; the blend table; the stage programs'
// telling entries; the full re-issue; the colour descriptions.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "DxBaseImage.h"
#include "DxGraphics.h"
#include "DxGraphicsDispatch.h"
#include "Library/D3D9Start/D3D9StartFixture.h"
#include "Windows/DxGraphicsD3D9Shader.h"

namespace d3d9starttest {
namespace {

// The values the cache wrote into set 0 of the shader-constant manager.
const float* VertexF(int reg) {
  return reinterpret_cast<const float*>(GameLib::D3D9ShaderConstants.values[0][0] + reg * 16);
}
std::int32_t VertexB(int reg) {
  std::int32_t value;
  std::memcpy(&value, GameLib::D3D9ShaderConstants.values[2][0] + reg * 4, sizeof value);
  return value;
}
const float* PixelF(int reg) {
  return reinterpret_cast<const float*>(GameLib::D3D9ShaderConstants.values[3][0] + reg * 16);
}

using namespace GameLib;
using namespace standin;

// The batch flush shows up in the journal, so its place among the device
// calls can be checked.
void NoteFlush() { rec::GetRecord().calls.push_back("flush"); }

class StateCacheTest : public D3D9StartFixture {
 protected:
  void SetUp() override {
    D3D9StartFixture::SetUp();
    ASSERT_EQ(Start(), 0);
    D3D9StateCache.flushBatch = &NoteFlush;
    rec::Clear();
  }
  // The journal since the last call, without the shader constants.
  static std::vector<std::string> Take() {
    std::vector<std::string> out;
    for (const std::string& c : rec::GetRecord().calls)
      if (c.find("ShaderConstant") == std::string::npos) out.push_back(c);
    rec::Clear();
    return out;
  }
};

using V = std::vector<std::string>;

TEST_F(StateCacheTest, StartUpDefaultsReachTheDeviceEvenWhereTheCacheHoldsThem) {
  GraphicsApiSelector = kGraphicsApiD3D9;
  GraphicsDrawState.addressU[5] = 1;  // a wrap set before the start stays; 0 becomes clamp
  D3DMATERIAL9 material{};
  material.Diffuse = {0.5f, 0.25f, 0.125f, 1.0f};
  ASSERT_EQ(D3D9DeviceObjects.device->SetMaterial(&material), D3D_OK);
  Graphics_D3D9_StateCache_SetLighting(1);  // already what the defaults want
  rec::Clear();
  ASSERT_EQ(Graphics_ResetDeviceStates(), 0);
  const V calls = Take();
  auto has = [&](const std::string& call) { return std::find(calls.begin(), calls.end(), call) != calls.end(); };
  float one = 1.0f;
  std::uint32_t oneBits = 0;
  std::memcpy(&oneBits, &one, 4);
  for (const std::string& call :
       {std::string("SetSamplerState 5 1 1"), std::string("SetSamplerState 5 2 3"),
        std::string("SetSamplerState 0 1 3"), std::string("SetSamplerState 0 5 1"),
        std::string("SetSamplerState 15 7 1"),
        // the four vertex samplers: clamp, point, no mip levels
        std::string("SetSamplerState 257 1 3"), std::string("SetSamplerState 260 3 3"),
        std::string("SetSamplerState 260 5 1"), std::string("SetSamplerState 260 7 0"),
        std::string("SetRenderState 22 1"), std::string("SetRenderState 137 1"), std::string("SetRenderState 9 1"),
        std::string("SetRenderState 26 0"), std::string("SetRenderState 29 1"), std::string("SetRenderState 147 0"),
        std::string("SetRenderState 143 1"), std::string("SetRenderState 28 0"), std::string("SetRenderState 140 0"),
        std::string("SetRenderState 34 0"), "SetRenderState 37 " + std::to_string(oneBits),
        std::string("SetViewport 0 0 640 480"), std::string("BeginScene")})
    EXPECT_TRUE(has(call)) << call;
  EXPECT_EQ(GraphicsDrawState.addressU[5], 1);
  EXPECT_EQ(GraphicsDrawState.addressV[5], 3);
  EXPECT_EQ(D3D9StateCache.material.Diffuse.g, 0.25f);  // read back from the device
  EXPECT_EQ(D3D9StateCache.inScene, 1);
  EXPECT_EQ(D3D9StateCache.forceReissue, 0);
  GraphicsApiSelector = kGraphicsApiNone;
}

TEST_F(StateCacheTest, SettersCompareThenFlushThenIssueThenStore) {
  struct Step {
    const char* what;
    int (*call)();
    int result;
    V journal;
  };
  const Step steps[] = {
      {"cull 1 is counter-clockwise",
       [] { return Graphics_D3D9_StateCache_SetCull(1); },
       0,
       {"flush", "SetRenderState 22 3"}},
      {"same value: nothing", [] { return Graphics_D3D9_StateCache_SetCull(1); }, 0, {}},
      {"cull 2 is clockwise", [] { return Graphics_D3D9_StateCache_SetCull(2); }, 0, {"flush", "SetRenderState 22 2"}},
      {"depth enable 2 is issued as 0",
       [] { return Graphics_D3D9_StateCache_SetDepthEnable(2); },
       0,
       {"flush", "SetRenderState 7 0"}},
      {"depth enable 2 again: nothing", [] { return Graphics_D3D9_StateCache_SetDepthEnable(2); }, 0, {}},
      {"depth enable 1", [] { return Graphics_D3D9_StateCache_SetDepthEnable(1); }, 0, {"flush", "SetRenderState 7 1"}},
      {"vertex diffuse on",
       [] { return Graphics_D3D9_StateCache_SetUseVertexDiffuse(1); },
       0,
       {"flush", "SetRenderState 145 1"}},
      {"vertex specular on",
       [] { return Graphics_D3D9_StateCache_SetUseVertexSpecular(1); },
       0,
       {"flush", "SetRenderState 146 2"}},
      {"lighting does not flush", [] { return Graphics_D3D9_StateCache_SetLighting(1); }, 0, {"SetRenderState 137 1"}},
      {"anisotropy 8 on sampler 2 is capped",
       [] {
         D3D9Device.maxAnisotropy = 4;
         return Graphics_D3D9_StateCache_SetAnisotropy(8, 2);
       },
       0,
       {"flush", "SetSamplerState 2 10 4"}},
      {"anisotropy above slot 15 is ignored", [] { return Graphics_D3D9_StateCache_SetAnisotropy(2, 16); }, 0, {}},
      {"address of slot 16 is refused", [] { return Graphics_D3D9_StateCache_SetTextureAddress(1, 16); }, -1, {}},
      {"address of slot 3",
       [] { return Graphics_D3D9_StateCache_SetTextureAddressUVW(1, 3, 4, 3); },
       0,
       {"flush", "SetSamplerState 3 1 1", "SetSamplerState 3 2 3", "SetSamplerState 3 3 4"}},
      {"unknown draw mode", [] { return Graphics_D3D9_StateCache_SetDrawMode(5); }, -1, {}},
      {"light 300: the device hears of it",
       [] {
         D3DLIGHT9 light{};
         light.Type = D3DLIGHT_POINT;
         return Graphics_D3D9_StateCache_SetLight(300, light);
       },
       0,
       {"flush", "SetLight 300"}},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    EXPECT_EQ(s.call(), s.result);
    EXPECT_EQ(Take(), s.journal);
  }
  EXPECT_EQ(D3D9StateCache.cullMode, 2);
  EXPECT_EQ(D3D9StateCache.zEnable, 1);
  EXPECT_EQ(D3D9StateCache.maxAnisotropy[2], 4);
  EXPECT_EQ(D3D9StateCache.maxAnisotropyAll, -1);
  // Vertex register 43 carries both vertex-colour switches.
  EXPECT_EQ(VertexF(43)[0], 1.0f);
  EXPECT_EQ(VertexF(43)[1], 1.0f);
}

// Fog from 10 to 110 with density 0.5: register 10 holds end / (end -
// start) = 1.1, -1 / (end - start) = -0.01, the density and e.
TEST_F(StateCacheTest, FogAnisotropyAndTextureTransforms) {
  ASSERT_EQ(Graphics_D3D9_StateCache_SetFogStartEnd(10.0f, 110.0f), 0);
  EXPECT_EQ(Take(), (V{"flush", "SetRenderState 36 1092616192", "SetRenderState 37 1121714176"}));
  // Unchanged, but it still flushes.
  ASSERT_EQ(Graphics_D3D9_StateCache_SetFogStartEnd(10.0f, 110.0f), 0);
  EXPECT_EQ(Take(), V{"flush"});
  ASSERT_EQ(Graphics_D3D9_StateCache_SetFogDensity(0.5f), 0);
  EXPECT_EQ(Take(), (V{"flush", "SetRenderState 38 1056964608"}));
  const float* fog = VertexF(10);
  EXPECT_FLOAT_EQ(fog[0], 1.1f);
  EXPECT_FLOAT_EQ(fog[1], -0.01f);
  EXPECT_EQ(fog[2], 0.5f);
  EXPECT_EQ(fog[3], 2.7182817f);

  // All samplers: the first max(4, stages in use) that differ.
  D3D9Device.maxAnisotropy = 16;
  ASSERT_EQ(Graphics_D3D9_StateCache_SetAnisotropy(0, -1), 0);  // 0 means 1
  EXPECT_EQ(Take(), (V{"flush", "SetSamplerState 0 10 1", "SetSamplerState 1 10 1", "SetSamplerState 2 10 1",
                       "SetSamplerState 3 10 1"}));
  ASSERT_EQ(Graphics_D3D9_StateCache_SetAnisotropy(1, -1), 0);
  EXPECT_TRUE(Take().empty());

  // A texture transform on stage 1, then off again; off while off is left alone.
  D3DMATRIX m{};
  m.m[0][0] = m.m[1][1] = m.m[2][2] = m.m[3][3] = 2.0f;
  ASSERT_EQ(Graphics_D3D9_StateCache_SetTexCoordTransform(1, &m, 1), 0);
  EXPECT_EQ(Take(), (V{"flush", "SetTextureStageState 1 24 3", "SetTransform 17"}));
  ASSERT_EQ(Graphics_D3D9_StateCache_SetTexCoordTransform(0, nullptr, 1), 0);
  EXPECT_EQ(Take(), (V{"flush", "SetTextureStageState 1 24 0"}));
  ASSERT_EQ(Graphics_D3D9_StateCache_SetTexCoordTransform(0, nullptr, 1), 0);
  EXPECT_TRUE(Take().empty());
}

TEST_F(StateCacheTest, ForceReissueSendsUnchangedValues) {
  ASSERT_EQ(Graphics_D3D9_StateCache_SetFillMode(2), 0);
  Take();
  D3D9StateCache.forceReissue = 1;
  EXPECT_EQ(Graphics_D3D9_StateCache_SetFillMode(2), 0);
  D3D9StateCache.forceReissue = 0;
  EXPECT_EQ(Take(), (V{"flush", "SetRenderState 8 2"}));
}

TEST_F(StateCacheTest, WithoutADeviceSomeSettersFailAndNoneStores) {
  IDirect3DDevice9* device = D3D9DeviceObjects.device;
  D3D9DeviceObjects.device = nullptr;
  EXPECT_EQ(Graphics_D3D9_StateCache_SetDepthBias(3), -1);
  EXPECT_EQ(Graphics_D3D9_StateCache_SetFillMode(2), -1);
  EXPECT_EQ(Graphics_D3D9_StateCache_SetDrawMode(1), -1);
  EXPECT_EQ(Graphics_D3D9_StateCache_SetViewportRect(0, 0, 10, 10), -1);
  EXPECT_EQ(Graphics_D3D9_StateCache_SetRenderTarget(nullptr, 0), -1);
  EXPECT_EQ(Graphics_D3D9_StateCache_SetCull(2), 0);
  EXPECT_EQ(Graphics_D3D9_StateCache_SetSpecular(1), 0);
  D3D9DeviceObjects.device = device;
  EXPECT_EQ(D3D9StateCache.depthBias, 0);
  EXPECT_EQ(D3D9StateCache.cullMode, 0);
  EXPECT_EQ(D3D9StateCache.specularEnabled, 0);
  EXPECT_TRUE(Take().empty());
}

TEST_F(StateCacheTest, FailedViewportIsReportedAsFailureAndKeepsTheOldOne) {
  ASSERT_EQ(Graphics_D3D9_StateCache_SetViewportRect(0, 0, 320, 240), 0);
  const D3DVIEWPORT9 before = D3D9StateCache.viewport;
  // Larger than the 640 x 480 back buffer: the device refuses it.
  EXPECT_EQ(Graphics_D3D9_StateCache_SetViewportRect(0, 0, 1000, 1000), -1);
  EXPECT_TRUE(Logged("ビューポートのセットに失敗しました ErrorCode 8876086c"));
  EXPECT_EQ(D3D9StateCache.viewport.Width, before.Width);
  EXPECT_EQ(D3D9StateCache.viewport.Height, before.Height);
}

TEST_F(StateCacheTest, ViewportAndTargetsEndAnOpenScene) {
  ASSERT_EQ(D3D9Dev_BeginScene(), D3D_OK);
  D3D9StateCache.inScene = 1;
  Take();
  ASSERT_EQ(Graphics_D3D9_StateCache_SetViewportRect(0, 0, 100, 50), 0);
  EXPECT_EQ(Take(), (V{"flush", "EndScene", "SetViewport 0 0 100 50"}));
  EXPECT_EQ(D3D9StateCache.inScene, 0);
  ASSERT_EQ(Graphics_D3D9_StateCache_SetRenderTarget(D3D9Device.backBuffer, 0), 0);
  // Slot 0 with a surface also sets the viewport to the surface.
  EXPECT_EQ(Take(), (V{"flush", "SetRenderTarget 0", "flush", "SetViewport 0 0 640 480"}));
  EXPECT_EQ(Graphics_D3D9_StateCache_SetRenderTarget(nullptr, 8), -1);
}

// Light 1, a spot light, under a view that only moves by (10, 0, 0) and
// then one that turns x into y. Worked by hand: the position (1, 2, 3)
// becomes (11, 2, 3); the direction (1, 0, 0) is not moved, then turned to
// (0, 1, 0); equal cone angles give the 100000 spot scale.
TEST_F(StateCacheTest, LightsAndViewWriteTheirConstants) {
  GraphicsDrawState.view = Matrix4x4D{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {10, 0, 0, 1}}};
  D3DLIGHT9 light{};
  light.Type = D3DLIGHT_SPOT;
  light.Diffuse = {0.5f, 0.25f, 1.0f, 1.0f};
  light.Position = {1, 2, 3};
  light.Direction = {1, 0, 0};
  light.Range = 3.0f;
  light.Theta = light.Phi = 1.0f;
  ASSERT_EQ(Graphics_D3D9_StateCache_SetLight(1, light), 0);
  auto row = [](const float* r) { return std::vector<float>(r, r + 4); };
  using F = std::vector<float>;
  EXPECT_EQ(row(VertexF(21)), (F{11, 2, 3, 1}));
  EXPECT_EQ(row(VertexF(22)), (F{1, 0, 0, 0}));
  EXPECT_EQ(row(VertexF(23)), (F{0.5f, 0.25f, 1.0f, 1.0f}));
  EXPECT_EQ(VertexF(26)[0], 9.0f);               // range squared
  EXPECT_FLOAT_EQ(VertexF(27)[1], 0.87758255f);  // cos(0.5)
  EXPECT_EQ(VertexF(27)[2], 100000.0f);
  EXPECT_EQ(row(PixelF(12)), (F{0.5f, 0.25f, 1.0f, 1.0f}));  // pixel diffuse of light 1
  EXPECT_EQ(row(PixelF(39)), (F{11, 2, 3, 1}));
  EXPECT_EQ(VertexB(8), 1);
  EXPECT_EQ(VertexB(9), 1);

  D3DMATRIX turn{};
  turn.m[0][1] = 1;
  turn.m[1][0] = -1;
  turn.m[2][2] = 1;
  turn.m[3][3] = 1;
  Take();
  ASSERT_EQ(Graphics_D3D9_StateCache_SetViewTransform(turn), 0);
  EXPECT_EQ(Take(), V{"SetTransform 2"});  // neither compared nor flushed
  EXPECT_EQ(row(VertexF(22)), (F{0, 1, 0, 0}));
  EXPECT_EQ(row(VertexF(7)), (F{1, 0, 0, 0}));  // second column of the view
  GraphicsDrawState.view = Matrix4x4D{};
}

// ---- Blend table ---------------------------------------------------------------------------------

TEST(D3D9BlendTable, RowsAndUserFactors) {
  const std::int32_t none[7] = {};
  D3D9Device.blendOperations = 1;
  EXPECT_EQ(Graphics_D3D9_BlendRowOfMode(3, 0, 0), 16);
  D3D9Device.blendOperations = 0;
  EXPECT_EQ(Graphics_D3D9_BlendRowOfMode(3, 0, 0), 3);
  EXPECT_EQ(Graphics_D3D9_BlendRowOfMode(0, 1, 0), 14);
  EXPECT_EQ(Graphics_D3D9_BlendRowOfMode(0, 0, 1), 1);
  D3D9Device = D3D9DeviceRecord{};

  // Row 16: source alpha and one, reverse subtraction.
  D3D9BlendSetup s = Graphics_D3D9_BlendSetupOfRow(16, none, 0);
  EXPECT_EQ(s.srcBlend, static_cast<std::int32_t>(D3DBLEND_SRCALPHA));
  EXPECT_EQ(s.destBlend, static_cast<std::int32_t>(D3DBLEND_ONE));
  EXPECT_EQ(s.blendOp, static_cast<std::int32_t>(D3DBLENDOP_REVSUBTRACT));
  // Row 0 sets no factors.
  s = Graphics_D3D9_BlendSetupOfRow(0, none, 0);
  EXPECT_EQ(s.srcBlend, -1);
  EXPECT_EQ(s.alphaBlendEnable, 0);
  // Row 26 blends alpha separately.
  EXPECT_EQ(Graphics_D3D9_BlendSetupOfRow(26, none, 0).separateAlphaBlendEnable, 1);
  // Row 32 from user values: 6 destination colour, 8 destination alpha,
  // operation 2 reverse subtraction; keeping the destination alpha replaces
  // the alpha factors there as well.
  const std::int32_t user[7] = {1, 6, 8, 2, 9, 10, 4};
  s = Graphics_D3D9_BlendSetupOfRow(32, user, 0);
  EXPECT_EQ(s.srcBlend, static_cast<std::int32_t>(D3DBLEND_DESTCOLOR));
  EXPECT_EQ(s.destBlend, static_cast<std::int32_t>(D3DBLEND_DESTALPHA));
  EXPECT_EQ(s.blendOp, static_cast<std::int32_t>(D3DBLENDOP_REVSUBTRACT));
  EXPECT_EQ(s.srcBlendAlpha, static_cast<std::int32_t>(D3DBLEND_INVDESTALPHA));
  EXPECT_EQ(s.destBlendAlpha, static_cast<std::int32_t>(D3DBLEND_SRCALPHASAT));
  EXPECT_EQ(s.blendOpAlpha, static_cast<std::int32_t>(D3DBLENDOP_MAX));
  EXPECT_EQ(s.separateAlphaBlendEnable, 0);
  s = Graphics_D3D9_BlendSetupOfRow(32, user, 1);
  EXPECT_EQ(s.srcBlendAlpha, static_cast<std::int32_t>(D3DBLEND_ZERO));
  EXPECT_EQ(s.destBlendAlpha, static_cast<std::int32_t>(D3DBLEND_ONE));
  EXPECT_EQ(s.blendOpAlpha, static_cast<std::int32_t>(D3DBLENDOP_ADD));
  EXPECT_EQ(s.separateAlphaBlendEnable, 1);
  // The stage flag marks rows 1, 10, 12 and 32 only.
  for (int row = 0; row < 33; ++row)
    EXPECT_EQ(kD3D9BlendTable[row].stageFlag, row == 1 || row == 10 || row == 12 || row == 32 ? 1 : 0) << row;
}

// ---- Stage programs ------------------------------------------------------------------------------

struct StageWant {
  int colorOp, colorArg1, colorArg2, alphaOp, alphaArg1, alphaArg2, texCoord;
};

void ExpectStage(const D3D9StageProgramRecord& r, const StageWant& w) {
  EXPECT_EQ(r.colorOp, w.colorOp);
  if (w.colorArg1 >= 0) EXPECT_EQ(r.colorArg1, w.colorArg1);
  if (w.colorArg2 >= 0) EXPECT_EQ(r.colorArg2, w.colorArg2);
  EXPECT_EQ(r.alphaOp, w.alphaOp);
  if (w.alphaArg1 >= 0) EXPECT_EQ(r.alphaArg1, w.alphaArg1);
  if (w.alphaArg2 >= 0) EXPECT_EQ(r.alphaArg2, w.alphaArg2);
  EXPECT_EQ(r.texCoordIndex, w.texCoord);
}

constexpr int kDiffuse = D3DTA_DIFFUSE, kTexture = D3DTA_TEXTURE, kCurrent = D3DTA_CURRENT, kAny = -1;

TEST(D3D9StagePrograms, TellingEntries) {
  // [kind][texture case][vertex colour][blend switch][image alpha]
  const auto& plain = kD3D9StagePrograms[0][1][0][0][0];
  EXPECT_EQ(plain[0].countOrTexture, 1);
  ExpectStage(plain[0], {D3DTOP_SELECTARG1, kTexture, kAny, D3DTOP_SELECTARG2, kAny, kDiffuse, 0});
  EXPECT_EQ(plain[1].colorOp, D3DTOP_DISABLE);
  EXPECT_EQ(plain[1].alphaOp, D3DTOP_DISABLE);

  const auto& coloured = kD3D9StagePrograms[0][1][1][0][0];
  ExpectStage(coloured[0], {D3DTOP_MODULATE, kTexture, kDiffuse, D3DTOP_SELECTARG2, kAny, kDiffuse, 0});

  const auto& alpha = kD3D9StagePrograms[0][1][0][0][1];
  ExpectStage(alpha[0], {D3DTOP_SELECTARG1, kTexture, kAny, D3DTOP_SELECTARG1, kTexture, kAny, 0});

  const auto& ratio = kD3D9StagePrograms[0][2][0][0][1];
  EXPECT_EQ(ratio[0].countOrTexture, 2);
  EXPECT_EQ(ratio[0].colorArg1, kTexture);
  // Towards the blend texture (current) as the ratio rises.
  ExpectStage(ratio[1], {D3DTOP_BLENDFACTORALPHA, kCurrent, kTexture, D3DTOP_BLENDFACTORALPHA, kCurrent, kTexture, 1});
  EXPECT_EQ(ratio[2].colorOp, D3DTOP_DISABLE);
  EXPECT_EQ(Graphics_D3D9_StageTextureSource(0, 2, 0), 2);  // the blend texture
  EXPECT_EQ(Graphics_D3D9_StageTextureSource(0, 2, 1), 1);  // the image

  // Untextured kinds: alpha always the diffuse alpha.
  const int F = D3DTA_TFACTOR, NOT = D3DTA_COMPLEMENT, REP = D3DTA_ALPHAREPLICATE;
  const StageWant untextured[] = {
      {D3DTOP_SELECTARG2, kAny, kDiffuse, D3DTOP_SELECTARG2, kAny, kDiffuse, 0},
      {D3DTOP_BLENDDIFFUSEALPHA, kDiffuse, F, D3DTOP_SELECTARG2, kAny, kDiffuse, 0},
      {D3DTOP_SELECTARG1, kDiffuse | NOT, kAny, D3DTOP_SELECTARG2, kAny, kDiffuse, 0},
      {D3DTOP_MODULATE4X, kDiffuse, kTexture, D3DTOP_SELECTARG2, kAny, kDiffuse, 0},
      {D3DTOP_MODULATE, kDiffuse, kDiffuse | REP, D3DTOP_SELECTARG2, kAny, kDiffuse, 0},
      {D3DTOP_MODULATE, kDiffuse | NOT, kDiffuse | REP, D3DTOP_SELECTARG2, kAny, kDiffuse, 0},
      {D3DTOP_MODULATE4X, kDiffuse, kTexture, D3DTOP_SELECTARG2, kAny, kDiffuse, 0},
  };
  for (int kind = 0; kind < 7; ++kind) {
    SCOPED_TRACE(kind);
    const auto& p = kD3D9StagePrograms[kind][0][0][0][0];
    ExpectStage(p[0], untextured[kind]);
    EXPECT_EQ(p[0].countOrTexture, kind == 6 ? 2 : 1);
  }
  ExpectStage(kD3D9StagePrograms[6][0][0][0][0][1],
              {D3DTOP_MODULATE, kCurrent, kDiffuse | REP, D3DTOP_SELECTARG1, kCurrent, kAny, 0});
  EXPECT_EQ(Graphics_D3D9_StageTextureSource(3, 0, 0), 3);  // the white texture
  EXPECT_EQ(Graphics_D3D9_StageTextureSource(0, 0, 0), 0);

  // Every entry: a count that leaves room for the disabling stage, and that
  // stage right after the last one.
  for (int k = 0; k < 7; ++k)
    for (int t = 0; t < 4; ++t)
      for (int v = 0; v < 2; ++v)
        for (int b = 0; b < 2; ++b)
          for (int a = 0; a < 3; ++a) {
            const auto& p = kD3D9StagePrograms[k][t][v][b][a];
            ASSERT_GE(p[0].countOrTexture, 1);
            ASSERT_LT(p[0].countOrTexture, 16);
            EXPECT_EQ(p[p[0].countOrTexture].colorOp, D3DTOP_DISABLE);
          }
}

TEST_F(StateCacheTest, ExpandedProgramIsIssuedOnlyWhereItDiffers) {
  IDirect3DTexture9* image = nullptr;
  ASSERT_EQ(D3D9Dev_CreateTextureDirect(8, 8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &image, nullptr), D3D_OK);
  Take();
  D3D9BlendDescription d{};
  d.blend = Graphics_D3D9_BlendSetupOfRow(1, nullptr, 0);
  ASSERT_EQ(Graphics_D3D9_ExpandStageProgram(0, 1, 0, 0, 0, image, nullptr, nullptr, &d), 1);
  EXPECT_EQ(d.blend.stageCount, 2);
  EXPECT_EQ(d.stages[0].texture, image);
  ASSERT_EQ(Graphics_D3D9_StateCache_SetCustomBlend(d, 0), 0);
  const V first = Take();
  auto has = [&](const V& journal, const std::string& call) {
    return std::find(journal.begin(), journal.end(), call) != journal.end();
  };
  EXPECT_EQ(first.front(), "flush");
  EXPECT_TRUE(has(first, "SetRenderState 27 1"));  // alpha blending on
  EXPECT_TRUE(has(first, "SetTexture 0"));
  EXPECT_TRUE(has(first, "SetTextureStageState 0 1 2"));  // colour: select the texture
  EXPECT_TRUE(has(first, "SetTextureStageState 1 1 1"));  // stage 1 disabled
  EXPECT_EQ(D3D9StateCache.drawStateChanged, 1);
  EXPECT_EQ(D3D9StateCache.blendSetupPending, 1);
  // The same set-up again changes nothing on the device.
  ASSERT_EQ(Graphics_D3D9_StateCache_SetCustomBlend(d, 0), 0);
  EXPECT_EQ(Take(), V{"flush"});
  // A one-stage untextured set-up unbinds the texture.
  ASSERT_EQ(Graphics_D3D9_ExpandStageProgram(0, 0, 0, 0, 0, image, nullptr, nullptr, &d), 1);
  ASSERT_EQ(Graphics_D3D9_StateCache_SetCustomBlend(d, 0), 0);
  EXPECT_TRUE(has(Take(), "SetTexture 0 null"));
  image->Release();
}

// The untextured programs drawn by the record device's fixed-function
// stages with the diffuse colour 0x80FF4020 and the texture factor
// 0xFF204060, blending off. Worked by hand (alpha 0x80 = 128/255):
// kind 1 mixes toward the factor, red 0xFF * a + 0x20 * (1 - a) = 0x90,
// blue 0x20 * a + 0x60 * (1 - a) = 0x40; kind 4 scales by the alpha, 0xFF * a = 0x80, 0x40 * a = 0x20,
// 0x20 * a = 0x10; kind 5 does the same to the inverted colour.
TEST_F(StateCacheTest, UntexturedProgramsDrawWhatTheirKindMeans) {
  struct Case {
    int kind;
    std::uint32_t rgb;
  };
  const Case cases[] = {{0, 0xFF4020},
                        {1, 0x904040},
                        {2, 0x00BFDF},
                        {4, 0x80 << 16 | 0x20 << 8 | 0x10},
                        {5, 0x00 << 16 | 0x60 << 8 | 0x70}};
  struct Vertex {
    float x, y, z, rhw;
    DWORD colour;
  };
  const DWORD diffuse = 0x80FF4020u;
  const Vertex quad[6] = {{0, 0, 0, 1, diffuse}, {8, 0, 0, 1, diffuse}, {0, 8, 0, 1, diffuse},
                          {8, 0, 0, 1, diffuse}, {8, 8, 0, 1, diffuse}, {0, 8, 0, 1, diffuse}};
  D3D9Dev_SetRenderState(D3DRS_ZENABLE, 0);
  D3D9Dev_SetRenderState(D3DRS_LIGHTING, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    D3D9BlendDescription d{};
    d.blend = Graphics_D3D9_BlendSetupOfRow(0, nullptr, 0);
    d.blend.textureFactor = 0xFF204060u;
    ASSERT_GE(Graphics_D3D9_ExpandStageProgram(c.kind, 0, 0, 0, 0, nullptr, nullptr, nullptr, &d), 1);
    ASSERT_EQ(Graphics_D3D9_StateCache_SetCustomBlend(d, 0), 0);
    ASSERT_EQ(D3D9Dev_SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE), D3D_OK);
    ASSERT_EQ(D3D9Dev_BeginScene(), D3D_OK);
    ASSERT_EQ(D3D9Dev_DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, quad, sizeof(Vertex)), D3D_OK);
    ASSERT_EQ(D3D9Dev_EndScene(), D3D_OK);
    const std::uint32_t got = rec::ReadPixels(D3D9Device.backBuffer)[4 * 640 + 4] & 0xFFFFFFu;
    for (int shift = 0; shift < 24; shift += 8) {
      const int want = static_cast<int>((c.rgb >> shift) & 0xFF), have = static_cast<int>((got >> shift) & 0xFF);
      EXPECT_NEAR(have, want, 1) << std::hex << got;
    }
  }
}

// A device texture of one colour, filled through a system-memory copy.
IDirect3DTexture9* SolidTexture(D3DCOLOR colour) {
  IDirect3DTexture9* staging = nullptr;
  IDirect3DTexture9* texture = nullptr;
  if (D3D9Dev_CreateTextureDirect(8, 8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &staging, nullptr) != D3D_OK)
    return nullptr;
  D3DLOCKED_RECT locked{};
  if (D3D9Tex_LockRect(staging, 0, &locked, nullptr, 0, 0) == D3D_OK) {
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x)
        std::memcpy(static_cast<std::uint8_t*>(locked.pBits) + y * locked.Pitch + x * 4, &colour, 4);
    D3D9Tex_UnlockRect(staging, 0, 0);
  }
  if (D3D9Dev_CreateTextureDirect(8, 8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &texture, nullptr) == D3D_OK)
    D3D9Dev_UpdateTextureDirect(staging, texture);
  staging->Release();
  return texture;
}

// The telling textured programs drawn by the record device: the image
// 0xFF8040C0, the blend texture black, the diffuse 0xFF808080 (one half)
// and the factor alpha 0x40 (one quarter). By hand: the image alone gives
// 0x8040C0; times the diffuse (0x40, 0x20, 0x60); the image a quarter of
// the way towards the black blend texture (0x60, 0x30, 0x90).
TEST_F(StateCacheTest, TexturedProgramsDrawWhatTheirEntriesMean) {
  IDirect3DTexture9* image = SolidTexture(0xFF8040C0u);
  IDirect3DTexture9* blend = SolidTexture(0xFF000000u);
  ASSERT_NE(image, nullptr);
  ASSERT_NE(blend, nullptr);
  struct Case {
    int textureCase, vertexColour, imageAlpha;
    std::uint32_t rgb;
  };
  const Case cases[] = {{1, 0, 0, 0x8040C0}, {1, 1, 0, 0x402060}, {2, 0, 1, 0x603090}};
  struct Vertex {
    float x, y, z, rhw;
    DWORD colour;
    float u0, v0, u1, v1;
  };
  const DWORD diffuse = 0xFF808080u;
  const Vertex quad[6] = {{0, 0, 0, 1, diffuse, 0, 0, 0, 0}, {8, 0, 0, 1, diffuse, 1, 0, 1, 0},
                          {0, 8, 0, 1, diffuse, 0, 1, 0, 1}, {8, 0, 0, 1, diffuse, 1, 0, 1, 0},
                          {8, 8, 0, 1, diffuse, 1, 1, 1, 1}, {0, 8, 0, 1, diffuse, 0, 1, 0, 1}};
  D3D9Dev_SetRenderState(D3DRS_ZENABLE, 0);
  D3D9Dev_SetRenderState(D3DRS_LIGHTING, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.textureCase * 10 + c.vertexColour);
    D3D9BlendDescription d{};
    d.blend = Graphics_D3D9_BlendSetupOfRow(0, nullptr, 0);
    d.blend.textureFactor = 0x40FFFFFFu;
    ASSERT_GE(
        Graphics_D3D9_ExpandStageProgram(0, c.textureCase, c.vertexColour, 0, c.imageAlpha, image, blend, nullptr, &d),
        1);
    ASSERT_EQ(Graphics_D3D9_StateCache_SetCustomBlend(d, 0), 0);
    ASSERT_EQ(D3D9Dev_SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX2), D3D_OK);
    ASSERT_EQ(D3D9Dev_BeginScene(), D3D_OK);
    ASSERT_EQ(D3D9Dev_DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, quad, sizeof(Vertex)), D3D_OK);
    ASSERT_EQ(D3D9Dev_EndScene(), D3D_OK);
    const std::uint32_t got = rec::ReadPixels(D3D9Device.backBuffer)[4 * 640 + 4] & 0xFFFFFFu;
    for (int shift = 0; shift < 24; shift += 8) {
      const int want = static_cast<int>((c.rgb >> shift) & 0xFF), have = static_cast<int>((got >> shift) & 0xFF);
      EXPECT_NEAR(have, want, 1) << std::hex << got;
    }
  }
  // The stages let go of the textures before they are released.
  D3D9BlendDescription none{};
  Graphics_D3D9_ExpandStageProgram(0, 0, 0, 0, 0, nullptr, nullptr, nullptr, &none);
  Graphics_D3D9_StateCache_SetCustomBlend(none, 0);
  image->Release();
  blend->Release();
}

TEST_F(StateCacheTest, FullReissueSendsEveryStateAndTheConstantAreas) {
  ASSERT_EQ(Graphics_D3D9_StateCache_SetCull(2), 0);
  ASSERT_EQ(Graphics_D3D9_StateCache_SetDepthFunc(5), 0);
  rec::Clear();
  ASSERT_EQ(Graphics_D3D9_ReapplyAllStates(), 0);
  const V& calls = rec::GetRecord().calls;
  auto has = [&](const std::string& call) { return std::find(calls.begin(), calls.end(), call) != calls.end(); };
  EXPECT_TRUE(has("SetRenderState 22 2"));
  EXPECT_TRUE(has("SetRenderState 23 5"));
  EXPECT_TRUE(has("SetRenderState 26 0"));  // dither off from the base state
  EXPECT_TRUE(has("SetVertexShaderConstantF 0 256"));
  EXPECT_TRUE(has("SetPixelShaderConstantF 0 224"));
  EXPECT_EQ(D3D9StateCache.forceReissue, 0);
  EXPECT_EQ(D3D9StateCache.drawStateChanged, 1);
  // The base constants.
  EXPECT_EQ(PixelF(0)[1], 0.5f);
  EXPECT_EQ(VertexF(0)[1], 1.0f);
}

// ---- Colour descriptions -------------------------------------------------------------------------

TEST(D3D9FormatColorData, DescriptionsOfFormats) {
  const ColorData* c = Graphics_D3D9_FormatColorData(kD3D9FmtA2R10G10B10);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->ColorBits, 32);
  EXPECT_EQ(c->RedMask, 0x3FF00000u);
  EXPECT_EQ(c->BlueMask, 0x3FFu);
  EXPECT_EQ(c->AlphaMask, 0xC0000000u);
  c = Graphics_D3D9_FormatColorData(D3DFMT_R5G6B5);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->GreenMask, 0x7E0u);
  EXPECT_EQ(c->AlphaMask, 0u);
  c = Graphics_D3D9_FormatColorData(D3DFMT_G32R32F);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->ChannelCount, 2);
  EXPECT_EQ(c->ChannelBits, 32);
  EXPECT_EQ(c->FloatFlag, 1);
  c = Graphics_D3D9_FormatColorData(kD3D9FmtL16);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->ChannelCount, 1);
  EXPECT_EQ(c->ChannelBits, 16);
  EXPECT_EQ(c->FloatFlag, 0);
  EXPECT_EQ(Graphics_D3D9_FormatColorData(D3DFMT_DXT1), nullptr);
  EXPECT_EQ(Graphics_D3D9_FormatColorData(D3DFMT_D16), nullptr);
}

}  // namespace
}  // namespace d3d9starttest
