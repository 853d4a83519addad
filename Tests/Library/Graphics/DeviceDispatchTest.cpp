// The platform dispatch: every row with each selector value and no device,
// the selector read at each call, the packed draw colour, the rows whose
// bodies are the dispatch's own, and the device state defaults.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "DeviceFixture.h"
#include "DxGraphicsBackend.h"
#include "DxGraphicsFilter.h"
#include "Support/D3D11DeviceStart.h"
#include "Support/HeadlessHost.h"
#include "Windows/DxGraphicsTextureSets.h"
#include "Windows/DxGraphicsD3D9.h"

namespace graphicstest {
namespace {

using namespace GameLib;

// Checks the layer that sends graphics calls to the back end picked by GraphicsApiSelector. A
// table of calls is run under several selector values with no device, then further tests start a
// device on the recording layer and compare return values, global state and recorded calls. The
// selector, the flags and the draw state are globals, so the fixtures reset them before and after
// each test. The colour packing and refresh-rate tests stand apart from the fixtures, and the
// defaults tests use the device that DeviceFixture has already started, reset once and cleared of
// recorded calls.
struct Row {
  const char* name;
  std::function<int()> call;
  // Results with selector 1 and with selector 2 when no device exists.
  int withoutD3D9Device;
  int withoutD3D11Device;
};

// The lambdas capture nothing, so the vertices, list and flags they use have to be static. That
// also keeps them alive after the function returns, when the rows are called. The arguments are
// fixed, so a row's result can change only with the selector and the global state.
std::vector<Row> DispatchRows() {
  static Vertex2D vertices[3]{};
  static const GraphVertex quad[4]{};
  static const GraphRectList list{1, quad, 0, 0};
  static int colorFlag = 0;
  static int alphaFlag = 0;
  return {
      {"HasDevice", [] { return Graphics_HasDevice(); }, 0, 0},
      {"QueryCompressedTransfer",
       [] { return Graphics_QueryCompressedTransfer(nullptr, 1, &colorFlag, -1, &alphaFlag); }, 0, 0},
      {"RefreshDrawColor", [] { return Graphics_RefreshDrawColor(); }, 0, 0},
      {"DrawCircle", [] { return Graphics_DrawCircle(5, 5, 3, 0xFFFFFFFFu, 1, 0, 0); }, -1, -1},
      {"DrawCircleThick", [] { return Graphics_DrawCircleThick(5, 5, 3, 0xFFFFFFFFu, 2); }, -1, -1},
      {"DrawOval", [] { return Graphics_DrawOval(5, 5, 3, 2, 0xFFFFFFFFu, 1, 0, 0); }, -1, -1},
      {"DrawOvalThick", [] { return Graphics_DrawOvalThick(5, 5, 3, 2, 0xFFFFFFFFu, 2); }, -1, -1},
      {"DrawFillBox", [] { return Graphics_DrawFillBox(0, 0, 4, 4, 0xFFFFFFFFu); }, -1, -1},
      {"DrawLineBox", [] { return Graphics_DrawLineBox(0, 0, 4, 4, 0xFFFFFFFFu); }, -1, -1},
      {"DrawLine", [] { return Graphics_DrawLine(0, 0, 4, 4, 0xFFFFFFFFu); }, -1, -1},
      {"DrawTriangle", [] { return Graphics_DrawTriangle(0, 0, 4, 0, 0, 4, 0xFFFFFFFFu, 1); }, -1, -1},
      {"DrawPrimitive2D", [] { return Graphics_DrawPrimitive2D(vertices, 3, 4, nullptr, 0, 0, 0); }, -1, -1},
      {"DrawGraphRectList", [] { return Graphics_DrawGraphRectList(list, 0, nullptr, nullptr); }, -1, -1},
      {"SetBlendGraph", [] { return Graphics_SetBlendGraph(static_cast<GraphHandleData*>(nullptr), 0, nullptr); }, -1,
       -1},
      {"FlushVertices", [] { return Graphics_FlushVertices(0); }, -1, -1},
      {"ResetDeviceStates", [] { return Graphics_ResetDeviceStates(); }, 0, -1},
      {"ReleasePooledTextures", [] { return Graphics_ReleasePooledTextures(); }, 0, 0},
      {"CheckDrawTargetUsable", [] { return Graphics_CheckDrawTargetUsable(-2, nullptr); }, 0, 0},
      {"SetMaxAnisotropy", [] { return Graphics_SetMaxAnisotropy(4); }, 0, 0},
      {"RefreshShaderSelection", [] { return Graphics_RefreshShaderSelection(); }, 0, 0},
      {"GetShaderModelVersion", [] { return GetShaderModelVersion(); }, 0, 0},
      {"AfterShadowMapSlotChange", [] { return Graphics_AfterShadowMapSlotChange(0, -1); }, 0, 0},
      // Only Direct3D 9 has a device part (its movie-frame copy).
      {"GraphCallbackDevicePart", [] { return Graphics_GraphCallbackDevicePart(-1, nullptr); }, -1, 0},
  };
}

// Gives a reset library and a registered record device that has not been started. Tests that want
// a device call StartD3D11Device themselves.
class GraphicsDispatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Graphics_ResetForTests();
    GraphicsDrawState.drawRegion = standin::RECT{0, 0, 64, 64};
    // The record device is there to be asked; no device is made on it.
    standin::d3d11record::Register();
  }
  // The library is reset while the record device is still registered, and only then is the record
  // taken away.
  void TearDown() override {
    Graphics_ResetForTests();
    standin::d3d11record::Unregister();
  }
};

TEST_F(GraphicsDispatchTest, WithoutADeviceEveryRowLeavesTheDrawingToTheSoftwareRenderer) {
  // The values 7 and -1 name no API. They must act like kGraphicsApiNone and give 0 from each row.
  for (const int selector : {kGraphicsApiNone, kGraphicsApiD3D9, kGraphicsApiD3D11, 7, -1}) {
    for (const Row& row : DispatchRows()) {
      SCOPED_TRACE(::testing::Message() << "selector " << selector << " " << row.name);
      GraphicsApiSelector = selector;
      // The table holds only the two columns that can differ from 0. DrawLine, for example, gives
      // -1 under both APIs and 0 under selector 7, while ResetDeviceStates gives 0 under Direct3D
      // 9 and -1 under Direct3D 11.
      const int expected = selector == kGraphicsApiD3D9    ? row.withoutD3D9Device
                           : selector == kGraphicsApiD3D11 ? row.withoutD3D11Device
                                                           : 0;
      EXPECT_EQ(row.call(), expected);
      // The record is not cleared between rows, so the first row that reaches the device makes
      // this check fail for the later ones too. The first failing trace names the culprit.
      EXPECT_TRUE(standin::d3d11record::GetRecord().calls.empty());
    }
    // The front end draws through the software back end.
    EXPECT_FALSE(Graphics_Backend().HasDevice());
    EXPECT_EQ(GraphicsSystemFlags.deviceInUse, 0);
  }
  EXPECT_EQ(Graphics_ApiBodies(kGraphicsApiNone), nullptr);
}

TEST_F(GraphicsDispatchTest, TheSelectorIsReadAtEveryCall) {
  // The device is started once and stays up for the whole test. Whatever changes below can
  // therefore come only from the selector.
  ASSERT_EQ(testsupport::StartD3D11Device(), 0);
  GraphicsApiSelector = kGraphicsApiD3D11;
  EXPECT_EQ(Graphics_HasDevice(), 1);
  EXPECT_EQ(GetShaderModelVersion(), 500);
  GraphicsApiSelector = kGraphicsApiNone;
  EXPECT_EQ(Graphics_HasDevice(), 0);
  EXPECT_EQ(GetShaderModelVersion(), 0);
  // A running Direct3D 11 device does not count for Direct3D 9: the answer is 0 although a device
  // exists.
  GraphicsApiSelector = kGraphicsApiD3D9;
  EXPECT_EQ(Graphics_HasDevice(), 0);
  // The on-screen log reads the same value.
  EXPECT_EQ(GraphicsSetupState.apiSelector, kGraphicsApiD3D9);
}

TEST_F(GraphicsDispatchTest, ShaderModelFollowsTheFeatureLevel) {
  // The model depends on the major level only: 9_1 and 9_3 both give 200, 10_0 and 10_1 give 400,
  // 11_0 and 11_1 give 500.
  const std::pair<standin::D3D_FEATURE_LEVEL, int> cases[] = {
      {standin::D3D_FEATURE_LEVEL_9_1, 200},  {standin::D3D_FEATURE_LEVEL_9_3, 200},
      {standin::D3D_FEATURE_LEVEL_10_0, 400}, {standin::D3D_FEATURE_LEVEL_10_1, 400},
      {standin::D3D_FEATURE_LEVEL_11_0, 500}, {standin::D3D_FEATURE_LEVEL_11_1, 500}};
  for (const auto& [level, model] : cases) {
    // SetUp has already registered a record with the default options. Each case starts over,
    // because the level has to be registered before the device is started on it.
    Graphics_ResetForTests();
    standin::d3d11record::Options options;
    options.featureLevel = level;
    standin::d3d11record::Register(options);
    ASSERT_EQ(testsupport::StartD3D11Device(), 0);
    GraphicsApiSelector = kGraphicsApiD3D11;
    EXPECT_EQ(GetShaderModelVersion(), model) << std::hex << level;
  }
}

TEST(PackDrawColorTest, AlphaComesFromTheBlendParameterAndRedAndBlueFollowTheColourOrder) {
  // With order 1 red sits in bits 16 to 23, with order 0 in the lowest byte; green and alpha keep
  // their places. Tint 0x102030 at parameter 128 (0x80) packs to 0x80102030 or 0x80302010.
  struct Case {
    std::uint32_t tint;
    int mode, param, order;
    std::uint32_t expected;
  };
  const Case cases[] = {
      {0xFF0000, 0, 77, 0, 0xFF0000FFu},  // no blending: opaque whatever the parameter
      {0xFF0000, 0, 77, 1, 0xFFFF0000u},  {0x102030, 1, 128, 1, 0x80102030u},  // alpha blending at half
      {0x102030, 1, 128, 0, 0x80302010u}, {0xFFFFFF, 2, 0, 1, 0x00FFFFFFu},    // additive at 0
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Graphics_PackDrawColor(c.tint, c.mode, c.param, c.order), c.expected)
        << std::hex << c.tint << " mode " << c.mode << " order " << c.order;
  }
}

TEST_F(GraphicsDispatchTest, TintAndBlendChangesRefreshTheBackEndsDrawColour) {
  // No device is started in this test. The packed colour is plain back-end state, so it has to
  // follow tint and blend changes even then.
  GraphicsApiSelector = kGraphicsApiD3D9;
  GraphicsSystemFlags.vertexColorOrder = 1;
  SetDrawTintRGB(255, 0, 0);
  EXPECT_EQ(D3D9State.drawColor, 0xFFFF0000u);
  // Only the alpha byte moves, to 64 = 0x40; the red tint set before stays in the colour.
  SetBlendModeAndParam(MEMIMG_BLEND_ALPHA, 64);
  EXPECT_EQ(D3D9State.drawColor, 0x40FF0000u);
  // The next change must land in the other back end's batch. The blend parameter is still 64, and
  // blue under order 0 takes bits 16 to 23, so the expected value equals the red one above
  // although the tint is now blue.
  GraphicsApiSelector = kGraphicsApiD3D11;
  GraphicsSystemFlags.vertexColorOrder = 0;
  SetDrawTintRGB(0, 0, 255);
  EXPECT_EQ(D3D11Batch.drawColor, 0x40FF0000u);
}

TEST_F(GraphicsDispatchTest, CompressedSourcesAreCopiedOnlyIntoATextureOfTheirOwnFormat) {
  GraphicsApiSelector = kGraphicsApiD3D11;
  D3D11TextureSet entry{};
  entry.width = entry.height = 4;
  // The piece points at the entry, so rewriting entry.format in the loop changes the format of the
  // whole image without rebuilding it.
  GraphTexturePiece piece{&entry, 0, 0, 4, 4, 4, 4};
  GraphImageOrig texture{};
  texture.desc.deviceImage = 1;
  texture.pieceCount = 1;
  texture.pieces = &piece;
  // All zero: no device image and no pieces, which is how the function meets an image held in
  // ordinary memory.
  GraphImageOrig software{};
  // A flag of 1 means the compressed source does not match the target. The kinds that match here
  // are 1 with format 71, 3 with 74, 5 with 77, 6 with 98 and 7 with 99. Kinds 0, -1 and 8 leave
  // the flag at 0 whatever the format, and the software image turns down kinds 1 and 7.
  struct Case {
    const GraphImageOrig* image;
    int format;  // of the texture
    int colorKind, alphaKind;
    int colorFlag, alphaFlag;
  };
  const Case cases[] = {
      {&texture, 71, 1, -1, 0, 0}, {&texture, 71, 2, -1, 1, 0}, {&texture, 74, 3, 3, 0, 0}, {&texture, 77, 4, 5, 1, 0},
      {&texture, 77, 5, 1, 0, 1},  {&texture, 98, 6, 7, 0, 1},  {&texture, 99, 7, 0, 0, 0}, {&texture, 71, 0, 8, 0, 0},
      {&software, 0, 1, 7, 1, 1},  {&software, 0, 0, -1, 0, 0},
  };
  for (const Case& c : cases) {
    entry.format = static_cast<standin::DXGI_FORMAT>(c.format);
    // Neither expected result is -5, so a flag the function forgot to write shows up even where 0
    // is expected.
    int colorFlag = -5;
    int alphaFlag = -5;
    EXPECT_EQ(Graphics_QueryCompressedTransfer(c.image, c.colorKind, &colorFlag, c.alphaKind, &alphaFlag), 0);
    EXPECT_EQ(colorFlag, c.colorFlag) << "format " << c.format << " kind " << c.colorKind;
    EXPECT_EQ(alphaFlag, c.alphaFlag) << "format " << c.format << " alpha kind " << c.alphaKind;
  }
  // Both flag pointers may be null; the call still returns 0.
  EXPECT_EQ(Graphics_QueryCompressedTransfer(&texture, 1, nullptr, 1, nullptr), 0);
}

TEST(DisplayRefreshRateTest, RatesBelowTwentyHertzCountAsUnknown) {
  // 20 is the lowest rate passed through and 19 the first reported as -1. A rate of 0 gets the
  // same -1.
  const std::pair<int, int> cases[] = {{60, 60}, {144, 144}, {20, 20}, {19, -1}, {1, -1}, {0, -1}};
  for (const auto& [reported, expected] : cases) {
    // The host lives for one case only, so the display list of one rate cannot leak into the next.
    testsupport::ScopedHeadlessHost host;
    standin::host::DisplayInfo display;
    display.width = 800;
    display.height = 600;
    display.refreshRate = reported;
    display.name = u"Test";
    host.host().SetDisplays({display});
    EXPECT_EQ(GetDisplayRefreshRate(), expected) << reported;
  }
}

// ---- Device state defaults ----------------------------------------------------------------------

class DeviceDefaultsTest : public DeviceFixture {};

TEST_F(DeviceDefaultsTest, TheDeviceStartsFromTheDefaultStates) {
  // These values differ from the defaults on purpose. The fixture has already run one reset, so
  // without them the checks below could pass on what that run left behind.
  FilterShaderHandles[3] = 17;
  GraphicsDrawState.addressU[0] = 1;  // wrap, set before the start-up
  GraphicsDrawState.addressV[0] = 0;
  D3D11Batch.drawColor = 0x12345678u;
  ASSERT_EQ(Graphics_ResetDeviceStates(), 0);

  const standin::d3d11record::BoundState& s = Record().current;
  ASSERT_TRUE(s.rasterizerBound && s.blendBound && s.depthStencilBound);
  // The numbers are the Direct3D 11 enum values: fill mode 3 is solid, cull mode 1 is none.
  // Triangles of either winding therefore reach the screen.
  EXPECT_EQ(s.rasterizer.FillMode, 3u);
  EXPECT_EQ(s.rasterizer.CullMode, 1u);
  EXPECT_EQ(s.rasterizer.DepthClipEnable, 1);
  EXPECT_EQ(s.rasterizer.MultisampleEnable, 1);
  EXPECT_EQ(s.rasterizer.ScissorEnable, 0);
  EXPECT_EQ(s.depthStencil.DepthEnable, 0);
  EXPECT_EQ(s.depthStencil.DepthWriteMask, 0u);
  EXPECT_EQ(s.depthStencil.DepthFunc, 4u);
  EXPECT_EQ(s.depthStencil.StencilReadMask, 0xFF);
  EXPECT_EQ(s.depthStencil.FrontFace.StencilFunc, 8u);
  EXPECT_EQ(s.depthStencil.BackFace.StencilPassOp, 1u);
  for (const auto& target : s.blend.RenderTarget) {
    // Blending is off, yet the factors are still set to one and zero with add, which would write
    // the source unchanged.
    EXPECT_EQ(target.BlendEnable, 0);
    EXPECT_EQ(target.SrcBlend, 2u);
    EXPECT_EQ(target.DestBlend, 1u);
    EXPECT_EQ(target.BlendOp, 1u);
    EXPECT_EQ(target.RenderTargetWriteMask, 15);
  }
  // Point sampling with clamped addressing on every sampler.
  for (int i = 0; i < 16; ++i) {
    ASSERT_TRUE(s.samplerBound[i]) << i;
    EXPECT_EQ(s.samplers[i].Filter, 0u) << i;
    EXPECT_EQ(s.samplers[i].AddressU, 3u) << i;
    EXPECT_EQ(s.samplers[i].AddressW, 3u) << i;
    EXPECT_EQ(s.samplers[i].MaxAnisotropy, 16u) << i;
    EXPECT_EQ(s.samplers[i].ComparisonFunc, 8u) << i;
    EXPECT_EQ(s.samplers[i].MinLOD, std::numeric_limits<float>::lowest()) << i;
    EXPECT_EQ(s.samplers[i].MaxLOD, std::numeric_limits<float>::max()) << i;
  }
  // The viewport takes the 64 x 64 screen size that the fixture wrote to ScreenModeSettings.
  EXPECT_EQ(s.viewport.Width, 64.0f);
  EXPECT_EQ(s.viewport.Height, 64.0f);
  EXPECT_EQ(s.viewport.MaxDepth, 1.0f);
  EXPECT_EQ(s.topology, 4u);
  EXPECT_EQ(s.renderTargetCount, 8u);
  EXPECT_FALSE(s.textureBound);

  // The front end's address settings: only unset ones become clamp.
  EXPECT_EQ(GraphicsDrawState.addressU[0], 1);
  EXPECT_EQ(GraphicsDrawState.addressV[0], 3);
  for (const std::int32_t handle : FilterShaderHandles) EXPECT_EQ(handle, -1);

  // World matrix (identity, three rows), material and fog constants as the
  // shaders get them.
  const auto& transforms = Record().constants[0][1];
  ASSERT_EQ(transforms.size(), 256u);
  float m[12];
  // The world matrix starts at float 44, byte 176, and its twelve floats end at byte 224 of the
  // 256.
  std::memcpy(m, transforms.data() + 44 * sizeof(float), sizeof(m));
  // In three rows of four the diagonal is at 0, 5 and 10, the multiples of 5 below 12.
  for (int i = 0; i < 12; ++i) EXPECT_EQ(m[i], i % 5 == 0 ? 1.0f : 0.0f) << i;
  EXPECT_EQ(D3D11StateCache.material.diffuse[0], 0.8f);
  EXPECT_EQ(D3D11StateCache.material.specular[3], 0.0f);
  EXPECT_EQ(D3D11StateCache.material.power, 20.0f);
  EXPECT_EQ(D3D11StateCache.specularEnabled, 1);
  const float fog[4] = {1.0f, -1.0f, 1.0f, 2.7182817f};
  const auto& vertexBase = Record().constants[0][0];
  ASSERT_EQ(vertexBase.size(), 768u);
  EXPECT_EQ(std::memcmp(vertexBase.data() + 184 * sizeof(float), fog, sizeof(fog)), 0);
  float fogAlpha = 0;
  // Float 191 is the last one in the buffer: 192 floats make the 768 bytes checked above.
  std::memcpy(&fogAlpha, vertexBase.data() + 191 * sizeof(float), sizeof(fogAlpha));
  EXPECT_EQ(fogAlpha, 1.0f);
  EXPECT_EQ(D3D11StateCache.fogEnable, 0);

  // The batch: empty, 2-D, textured, opaque white.
  EXPECT_EQ(D3D11Batch.count, 0);
  EXPECT_EQ(D3D11Batch.mode, 0);
  EXPECT_EQ(D3D11Batch.vertexType2D, 1);
  EXPECT_EQ(D3D11Batch.drawColor, 0xFFFFFFFFu);
  EXPECT_TRUE(D3D11Batch.mapped);
  // The reset forces its states out and must drop the force at its end, or later setters would
  // keep issuing values the cache already holds.
  EXPECT_EQ(D3D11StateCache.forceReissue, 0);
}

TEST_F(DeviceDefaultsTest, EveryDefaultIsIssuedEvenWhenTheCacheAlreadyHoldsIt) {
  ASSERT_EQ(Graphics_ResetDeviceStates(), 0);
  // This has to be a copy, because Clear empties the record before the comparison.
  const std::vector<std::string> first = Record().calls;
  standin::d3d11record::Clear();
  ASSERT_EQ(Graphics_ResetDeviceStates(), 0);
  EXPECT_EQ(Record().calls, first);
  // A setter with the value the cache holds issues nothing once the force
  // is over.
  standin::d3d11record::Clear();
  Graphics_D3D11_StateCache_SetSamplerFilter(0, -1);
  EXPECT_TRUE(Record().calls.empty());
}

TEST_F(DeviceDefaultsTest, WithoutADirect3D9DeviceOnlyTheFilterShadersAreForgotten) {
  // The Direct3D 11 device is still up, but the selector now points at an API that has none. The
  // shader handles are dropped, while the unset address stays 0 instead of becoming 3 as it does
  // with a device.
  GraphicsApiSelector = kGraphicsApiD3D9;
  GraphicsDrawState.addressW[5] = 0;
  FilterShaderHandles[0] = 9;
  ASSERT_EQ(Graphics_ResetDeviceStates(), 0);
  EXPECT_EQ(GraphicsDrawState.addressW[5], 0);
  for (const std::int32_t handle : FilterShaderHandles) EXPECT_EQ(handle, -1);
}

TEST_F(DeviceDefaultsTest, WithoutAnApiTheDefaultsAreLeftAlone) {
  GraphicsApiSelector = kGraphicsApiNone;
  FilterShaderHandles[0] = 9;
  GraphicsDrawState.addressU[2] = 0;
  EXPECT_EQ(Graphics_ResetDeviceStates(), 0);
  // The handle survives here, unlike in the Direct3D 9 case: with no API selected not even the
  // device-free part of the reset runs.
  EXPECT_EQ(FilterShaderHandles[0], 9);
  EXPECT_EQ(GraphicsDrawState.addressU[2], 0);
  EXPECT_TRUE(Record().calls.empty());
}

}  // namespace
}  // namespace graphicstest
