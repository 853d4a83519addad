// Direct3D 11 operations outside drawing, on the record device: pixel reads
// of float and packed targets, locks of drawn pixels, the draw area and its
// projection, draw targets with the depth buffer each gets, shader render
// targets, user shaders made from record-device tokens and run in a draw,
// shadow maps with their constants, buffer uploads and the release of views.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "DxBaseImage.h"
#include "DxGraphics.h"
#include "DxGraphicsBackend.h"
#include "DxGraphicsDispatch.h"
#include "DxHandle.h"
#include "DxMemory.h"
#include "DxThread.h"
#include "Library/Core/LogTestUtil.h"
#include "RuDSyncLoad.h"
#include "Support/D3D11DeviceStart.h"
#include "Windows/DxGraphicsD3D11.h"
#include "Windows/DxGraphicsD3D11Calls.h"
#include "Windows/DxGraphicsD3D11Device.h"
#include "Windows/DxGraphicsD3D11Draw.h"
#include "Windows/DxGraphicsD3D11Ops.h"
#include "Windows/DxGraphicsD3D11ShaderBank.h"
#include "Windows/DxGraphicsD3D11StateCache.h"
#include "Windows/DxGraphicsD3D11Texture.h"
#include "Windows/DxGraphicsFormatTables.h"
#include "standin/d3d11record.h"
#include "Support/LoaderThreads.h"

namespace {

using namespace GameLib;
using namespace standin;
namespace rec = standin::d3d11record;

// Half floats worked by hand: 0.5, 1.5, -0.2 (rounded), 1.0.
constexpr std::uint16_t kHalfHalf = 0x3800;
constexpr std::uint16_t kHalfOneAndHalf = 0x3E00;
constexpr std::uint16_t kHalfMinusPoint2 = 0xB266;
constexpr std::uint16_t kHalfOne = 0x3C00;

// The rows these tests draw into or read: plain and drawable colour, the
// one-channel float and integer rows and the depth rows.
void FillFormatTable() {
  D3D11FormatTableRecord& t = D3D11FormatTable;
  t = D3D11FormatTableRecord{};
  t.screen = DXGI_FORMAT_R8G8B8A8_UNORM;
  for (int i = 0; i < kColorFormatIndexCount; ++i) t.color[i] = DXGI_FORMAT_R8G8B8A8_UNORM;
  t.color[42] = DXGI_FORMAT_R16_UNORM;
  t.color[43] = DXGI_FORMAT_R16_FLOAT;
  t.color[44] = DXGI_FORMAT_R32_FLOAT;
  t.depth[0] = {DXGI_FORMAT_D16_UNORM, DXGI_FORMAT_R16_UNORM, DXGI_FORMAT_D16_UNORM};
  t.depth[1] = t.depth[0];
  t.depth[2] = {DXGI_FORMAT_R32_TYPELESS, DXGI_FORMAT_R32_FLOAT, DXGI_FORMAT_D32_FLOAT};
}

class D3D11OpsTest : public ::testing::Test {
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
    FillFormatTable();
    ScreenModeSettings.screenWidth = 64;
    ScreenModeSettings.screenHeight = 48;
    ScreenModeSettings.mainWidth = 64;
    ScreenModeSettings.mainHeight = 48;
    ScreenModeSettings.colorBits = 32;
    GraphicsSystemFlags.maxTextureSize = 256;
    GraphicsSystemFlags.maxRenderTargets = 8;
    GraphicsSystemFlags.textureSizeRule = 2;  // textures of the image's own size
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
    Graphics_UnlockDrawTarget();
    Handle_ResetForTests();
    Graphics_InstallBackend(nullptr);
    Graphics_ResetForTests();
    Graphics_D3D11_Ops_ResetForTests();
    Graphics_D3D11_Shader_ResetForTests();
    Graphics_D3D11_ResetForTests();
    GraphicsApiSelector = kGraphicsApiNone;
    rec::Unregister();
  }

  bool Journal(const std::string& prefix) const {
    for (const std::string& line : rec::GetRecord().calls) {
      if (line.rfind(prefix, 0) == 0) return true;
    }
    return false;
  }

  // A drawable graph; `channels` 1 with `floatChannels` gives the one-channel
  // 16-bit float row, else 32-bit colour (with alpha when asked).
  static int Drawable(int width, int height, bool alpha = false, int channels = 0, bool floatChannels = false,
                      int depthBits = 0, int samples = 0) {
    GraphSetupParams p;
    Graphics_InitGraphSetupParams(&p);
    p.drawable = 1;
    p.drawableAlpha = alpha ? 1 : 0;
    p.drawableChannelCount = channels;
    p.drawableFloat = floatChannels ? 1 : 0;
    p.channelBits = channels > 0 ? 16 : 0;
    p.drawableDepthBuffer = depthBits > 0 ? 1 : 0;
    p.depthBufferBits = depthBits;
    p.multisampleCount = samples;
    const int graph = Handle_Add(HandleType_Graph, 0, -1);
    if (graph < 0) return -1;
    if (Graphics_SetupGraphHandle(p, graph, width, height, alpha ? 1 : 0, 0, 0, 0, -1) < 0) {
      Handle_Delete(graph);
      return -1;
    }
    return graph;
  }
  static D3D11TextureSet* SetOf(int graph) {
    return static_cast<D3D11TextureSet*>(GetGraphHandleData(graph)->image->pieces[0].texture);
  }
  static const float* Constants(int which) { return Graphics_D3D11_SharedConstants(which); }
};

// ---- Pixels ---------------------------------------------------------------------------------------

// Each format's first pixel as red, green, blue, worked by hand: float
// channels saturate and truncate, channels a float format lacks are full,
// packed pixels split by their masks, 24-bit pixels are not read.
TEST(D3D11PixelToRGBTest, FormatsGiveTheirChannels) {
  struct Case {
    const char* what;
    DXGI_FORMAT format;
    std::vector<std::uint8_t> bytes;
    int red, green, blue;
  };
  auto halves = [](std::initializer_list<std::uint16_t> values) {
    std::vector<std::uint8_t> out;
    for (std::uint16_t v : values) {
      out.push_back(static_cast<std::uint8_t>(v));
      out.push_back(static_cast<std::uint8_t>(v >> 8));
    }
    return out;
  };
  auto floats = [](std::initializer_list<float> values) {
    std::vector<std::uint8_t> out(values.size() * 4);
    std::memcpy(out.data(), std::data(values), out.size());
    return out;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const Case cases[] = {
      {"half, one channel", DXGI_FORMAT_R16_FLOAT, halves({kHalfHalf}), 127, 255, 255},
      {"half above one", DXGI_FORMAT_R16_FLOAT, halves({kHalfOneAndHalf}), 255, 255, 255},
      {"half below zero", DXGI_FORMAT_R16_FLOAT, halves({kHalfMinusPoint2}), 0, 255, 255},
      {"half, two channels", DXGI_FORMAT_R16G16_FLOAT, halves({kHalfOne, kHalfHalf}), 255, 127, 255},
      {"float, four channels", DXGI_FORMAT_R32G32B32A32_FLOAT, floats({0.25f, 1.5f, -0.2f, 0.0f}), 63, 255, 0},
      {"float, one channel", DXGI_FORMAT_R32_FLOAT, floats({0.999f}), 254, 255, 255},
      {"float NaN", DXGI_FORMAT_R32_FLOAT, floats({nan}), 0, 255, 255},
      {"16-bit 5-6-5 red", DXGI_FORMAT_B5G6R5_UNORM, {0x00, 0xF8}, 255, 0, 0},
      {"16-bit 5-6-5 green", DXGI_FORMAT_B5G6R5_UNORM, {0xE0, 0x07}, 0, 255, 0},
      {"32-bit", DXGI_FORMAT_B8G8R8X8_UNORM, {0x33, 0x22, 0x11, 0x00}, 0x11, 0x22, 0x33},
      {"32-bit RGBA", DXGI_FORMAT_R8G8B8A8_UNORM, {0x11, 0x22, 0x33, 0x44}, 0x11, 0x22, 0x33},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ColorData* format = Graphics_D3D11_GetColorDataOfFormat(c.format);
    ASSERT_NE(format, nullptr);
    int r = -1, g = -1, b = -1;
    Graphics_D3D11_PixelToRGB(*format, c.bytes.data(), &r, &g, &b);
    EXPECT_EQ(r, c.red);
    EXPECT_EQ(g, c.green);
    EXPECT_EQ(b, c.blue);
  }
  // Pixels of another size are not read.
  ColorData rgb24{};
  ColorData_SetRGB24(&rgb24);
  const std::uint8_t bytes[3] = {0xFF, 0xFF, 0xFF};
  int r = -1, g = -1, b = -1;
  Graphics_D3D11_PixelToRGB(rgb24, bytes, &r, &g, &b);
  EXPECT_EQ(r + g + b, 0);
}

// Through the front end: a one-channel half-float target gives its red and
// full green and blue; alpha is always reported full.
TEST_F(D3D11OpsTest, PixelOfAHalfFloatTarget) {
  const int graph = Drawable(4, 2, false, 1, true);
  ASSERT_GT(graph, 0);
  ASSERT_EQ(GetGraphHandleData(graph)->image->formatIndex, 43);
  ASSERT_EQ(SelectDrawTarget(graph), 0);
  const std::vector<std::uint8_t> texels = {
      0x00, 0x38, 0x00, 0x3E, 0x66, 0xB2, 0x00, 0x00,  // 0.5, 1.5, -0.2, 0
      0x00, 0x3C, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // 1.0, 0 ...
  };
  ASSERT_TRUE(rec::WriteSubresource(SetOf(graph)->texture, 0, texels));
  EXPECT_EQ(static_cast<std::uint32_t>(GetDrawTargetPixel(0, 0)), 0xFF7FFFFFu);
  EXPECT_EQ(static_cast<std::uint32_t>(GetDrawTargetPixel(2, 0)), 0xFF00FFFFu);
  EXPECT_EQ(static_cast<std::uint32_t>(GetDrawTargetPixel(3, 0)), 0xFF00FFFFu);
  // 1.5 saturates to white, which reads as the -1 of a failure.
  EXPECT_EQ(static_cast<std::uint32_t>(GetDrawTargetPixel(1, 0)), 0xFFFFFFFFu);
  EXPECT_EQ(Graphics_IsDrawTargetLocked(), 0);
  EXPECT_EQ(D3D11OpsState.lockStaging, nullptr);
}

// What a batch draw put into a graph is what the lock maps; the unlock lets
// the staging copy go.
TEST_F(D3D11OpsTest, LockReadsBackDrawnPixels) {
  const int graph = Drawable(8, 4);
  ASSERT_GT(graph, 0);
  ASSERT_EQ(SelectDrawTarget(graph), 0);
  EXPECT_EQ(D3D11StateCache.renderTargetView[0], SetOf(graph)->targetViews[0]);
  EXPECT_EQ(D3D11StateCache.viewport.Width, 8.0f);
  EXPECT_EQ(D3D11StateCache.viewport.Height, 4.0f);
  ASSERT_EQ(Graphics_D3D11_DrawFillBox(2, 1, 6, 3, 0x00FF8040u), 0);
  Graphics_FlushVertices(0);  // the state objects of the draw are made now
  const long live = rec::LiveObjects();

  BASEIMAGE image{};
  ASSERT_EQ(Graphics_LockDrawTarget(RECT{1, 1, 7, 2}, &image, -1, 0, 0, 1, 0), 0);
  EXPECT_EQ(image.Width, 6);
  EXPECT_EQ(image.Height, 1);
  EXPECT_NE(D3D11OpsState.lockStaging, nullptr);
  std::vector<std::uint32_t> row(6);
  std::memcpy(row.data(), image.Pixels, 24);
  int red = 0, green = 0, blue = 0, alpha = 0;
  ColorData_SplitPixel(&image.ColorData, row[0], &red, &green, &blue, &alpha);
  EXPECT_EQ(red + green + blue, 0);  // left of the box
  ColorData_SplitPixel(&image.ColorData, row[1], &red, &green, &blue, &alpha);
  EXPECT_EQ(red, 0xFF);
  EXPECT_EQ(green, 0x80);
  EXPECT_EQ(blue, 0x40);
  ColorData_SplitPixel(&image.ColorData, row[5], &red, &green, &blue, &alpha);
  EXPECT_EQ(red + green + blue, 0);  // right of the box
  EXPECT_EQ(rec::LiveObjects(), live + 1);
  Graphics_UnlockDrawTarget();
  EXPECT_EQ(rec::LiveObjects(), live);
  EXPECT_EQ(static_cast<std::uint32_t>(GetDrawTargetPixel(5, 2)), 0xFFFF8040u);

  // The screen without a back buffer cannot be locked: logged, -1.
  ASSERT_EQ(SelectDrawTarget(DX_SCREEN_BACK), 0);
  EXPECT_EQ(Graphics_LockDrawTarget(RECT{0, 0, 1, 1}, &image, -1, 0, 0, 1, 0), -1);
  EXPECT_TRUE(log_.Contains("描画対象バッファのロックに失敗しました"));
  // A screen surface given by its owner is what the screen's lock reads.
  ID3D11Texture2D* screen = SetOf(graph)->texture;
  static ID3D11Texture2D* hooked = nullptr;
  hooked = screen;
  D3D11OpsHooks.screenSurface = [](D3D11ScreenSurface* out) {
    *out = D3D11ScreenSurface{hooked, nullptr, nullptr};
    return true;
  };
  EXPECT_EQ(static_cast<std::uint32_t>(GetDrawTargetPixel(2, 1)), 0xFFFF8040u);
}

// A multisampled graph is drawn into its multisample texture: a lock while
// it is still the target, and a switch away from it, bring the texture that
// is read up to date.
TEST_F(D3D11OpsTest, MultisampledTargetsAreResolvedBeforeTheyAreRead) {
  const int graph = Drawable(8, 8, false, 0, false, 0, 4);
  ASSERT_GT(graph, 0);
  ASSERT_NE(SetOf(graph)->multisampleTexture, nullptr);
  ASSERT_EQ(SelectDrawTarget(graph), 0);
  EXPECT_EQ(D3D11StateCache.renderTargetTexture[0], SetOf(graph)->multisampleTexture);
  ASSERT_EQ(Graphics_D3D11_DrawFillBox(0, 0, 8, 8, 0x00FF8040u), 0);
  Graphics_FlushVertices(0);
  EXPECT_EQ(rec::ReadPixel(SetOf(graph)->texture, 0, 3, 3), 0u);
  EXPECT_EQ(static_cast<std::uint32_t>(GetDrawTargetPixel(3, 3)), 0xFFFF8040u);

  ASSERT_EQ(Graphics_D3D11_DrawFillBox(0, 0, 8, 8, 0x00102030u), 0);
  ASSERT_EQ(SelectDrawTarget(DX_SCREEN_BACK), 0);
  EXPECT_EQ(rec::ReadPixel(SetOf(graph)->texture, 0, 3, 3), 0xFF302010u);  // R8G8B8A8 in memory order
}

// Clearing and copying are the screen module's: the back end hands them to
// its hooks while they are set, and refuses copies without them.
TEST_F(D3D11OpsTest, ClearAndCopyReachTheScreenModulesHooks) {
  const int from = Drawable(8, 8);
  const int to = Drawable(8, 8);
  EXPECT_EQ(Graphics_CopyGraphRect(from, 0, 0, 1, 2, 5, 6, 0, 0, to), -1);
  static std::vector<int> seen;
  seen.clear();
  D3D11OpsHooks.clearDrawTarget = [](const RECT* rect) {
    seen = {rect != nullptr ? static_cast<int>(rect->right) : -1};
    return 0;
  };
  D3D11OpsHooks.copyGraphRect = [](GraphHandleData* dest, GraphHandleData* source, int sourceHandle, int, int,
                                   int x1, int y1, int x2, int y2, int destX, int destY) {
    seen = {dest != nullptr, source != nullptr, sourceHandle, x1, y1, x2, y2, destX, destY};
    return 0;
  };
  const RECT rect{0, 0, 3, 3};
  ASSERT_EQ(ClearDrawTargetRect(&rect), 0);
  EXPECT_EQ(seen, (std::vector<int>{3}));
  ASSERT_EQ(Graphics_CopyGraphRect(from, 0, 0, 1, 2, 5, 6, 2, 1, to), 0);
  EXPECT_EQ(seen, (std::vector<int>{1, 1, from, 1, 2, 5, 6, 2, 1}));
}

// ---- Draw area and projection ----------------------------------------------------------------------

TEST_F(D3D11OpsTest, DrawAreaSetsViewportAndProjection) {
  GraphicsDrawStateRecord& s = GraphicsDrawState;
  const Matrix4x4F identity{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
  // The draw-area matrix moves x by 5; the 2-D projection scales x by 2 and
  // y by 3. Device projection = projection x draw area, stored column by
  // column: its first row reads (2, 0, 0, 5) and not (2, 0, 0, 10).
  s.regionViewportInverseF = identity;
  s.regionViewportInverseF.m[3][0] = 5;
  s.projection2DF = identity;
  s.projection2DF.m[0][0] = 2;
  s.projection2DF.m[1][1] = 3;
  s.mode2D = 1;
  s.drawRegion = RECT{4, 2, 20, 10};
  ASSERT_EQ(Graphics_D3D11_SetDrawArea(), 0);
  EXPECT_EQ(D3D11StateCache.viewport.TopLeftX, 4.0f);
  EXPECT_EQ(D3D11StateCache.viewport.TopLeftY, 2.0f);
  EXPECT_EQ(D3D11StateCache.viewport.Width, 16.0f);
  EXPECT_EQ(D3D11StateCache.viewport.Height, 8.0f);
  EXPECT_EQ(D3D11StateCache.viewport.MaxDepth, 1.0f);
  const float* vt = Constants(kD3D11CbVertexTransforms);
  constexpr int kProjection = 16;  // the projection's place in the transform constants
  const float* p = vt + kProjection;
  EXPECT_EQ(std::vector<float>(p, p + 8), (std::vector<float>{2, 0, 0, 5, 0, 3, 0, 0}));
  // The screen-to-clip constants map the area in force, (4, 2)-(20, 10),
  // onto clip space: x' = (x - 12) / 8 and y' = -(y - 6) / 4, whatever the
  // region's matrices say (a call that narrows the area for itself leaves
  // them as they were).
  EXPECT_EQ((std::vector<float>{vt[0], vt[3], vt[5], vt[7]}), (std::vector<float>{0.125f, -1.5f, -0.25f, 1.5f}));
  EXPECT_EQ(D3D11OpsState.drawAreaApplied, 1);

  // 3-D: projection x viewport first, then the draw area.
  s.mode2D = 0;
  s.projectionF = identity;
  s.projectionF.m[0][0] = 2;
  s.userViewportF = identity;
  s.userViewportF.m[1][1] = 4;
  ASSERT_EQ(Graphics_D3D11_RefreshProjection(), 0);
  EXPECT_EQ(std::vector<float>(p, p + 8), (std::vector<float>{2, 0, 0, 5, 0, 4, 0, 0}));

  // An empty area is refused and the viewport stays.
  for (const RECT empty : {RECT{7, 1, 7, 9}, RECT{1, 3, 9, 3}}) {
    s.drawRegion = empty;
    EXPECT_EQ(Graphics_D3D11_SetDrawArea(), -1);
    EXPECT_EQ(D3D11StateCache.viewport.Width, 16.0f);
    EXPECT_EQ(D3D11StateCache.viewport.TopLeftX, 4.0f);
  }
}

// ---- Targets -----------------------------------------------------------------------------------------

TEST(D3D11DepthChoiceTest, FirstRuleThatAppliesWins) {
  using S = D3D11DepthSource;
  struct Case {
    const char* what;
    D3D11DepthChoiceInput in;
    S expected;
  };
  auto screen = [](bool user, int uw, int uh) {
    D3D11DepthChoiceInput in;
    in.userDepthGraph = user;
    in.userWidth = uw;
    in.userHeight = uh;
    in.targetWidth = 64;
    in.targetHeight = 48;
    in.defaultWidth = 64;
    in.defaultHeight = 48;
    return in;
  };
  auto graph = [&](bool user, int uw, int uh, int tw, int th, bool own) {
    D3D11DepthChoiceInput in = screen(user, uw, uh);
    in.screenTarget = false;
    in.targetWidth = tw;
    in.targetHeight = th;
    in.targetHasOwnDepth = own;
    return in;
  };
  D3D11DepthChoiceInput shadow = graph(true, 64, 48, 64, 48, true);
  shadow.shadowMapTarget = true;
  shadow.explicitView = true;
  D3D11DepthChoiceInput given = graph(true, 64, 48, 64, 48, true);
  given.explicitView = true;
  D3D11DepthChoiceInput early = graph(true, 64, 48, 16, 16, true);
  early.handlesReady = false;
  const Case cases[] = {
      {"shadow map before everything", shadow, S::ShadowMap},
      {"explicit view", given, S::Explicit},
      {"handle table not set up", early, S::Default},
      {"screen, no user depth", screen(false, 0, 0), S::Default},
      {"screen, user depth of its size", screen(true, 64, 48), S::UserGraph},
      {"screen, user depth of another size", screen(true, 64, 40), S::Default},
      {"graph, own depth", graph(false, 0, 0, 16, 16, true), S::TargetOwn},
      {"graph without depth of the screen's size", graph(false, 0, 0, 64, 48, false), S::Default},
      {"graph without depth of another size", graph(false, 0, 0, 16, 16, false), S::None},
      {"graph, user depth narrower", graph(true, 15, 64, 16, 16, true), S::TargetOwn},
      {"graph, user depth lower", graph(true, 64, 15, 16, 16, false), S::None},
      {"graph, user depth large enough", graph(true, 16, 16, 16, 16, true), S::UserGraph},
      {"graph, user depth larger", graph(true, 32, 32, 16, 16, false), S::UserGraph},
  };
  for (const Case& c : cases) EXPECT_EQ(Graphics_D3D11_ChooseDepthSource(c.in), c.expected) << c.what;
}

// Render target 0 and its depth buffer for each kind of target, the mask's
// surface winning while the mask is on.
TEST_F(D3D11OpsTest, DrawTargetsBindTheirViewsAndDepth) {
  ASSERT_EQ(Graphics_D3D11_DepthBuffer_Create(), 0);
  const int plain = Drawable(16, 16);
  const int withDepth = Drawable(16, 16, false, 0, false, 16);
  const int screenSized = Drawable(64, 48);
  ASSERT_GT(plain, 0);
  ASSERT_GT(withDepth, 0);
  ASSERT_GT(screenSized, 0);
  ASSERT_NE(SetOf(withDepth)->depthTexture, nullptr);

  ASSERT_EQ(SelectDrawTarget(withDepth), 0);
  EXPECT_EQ(D3D11StateCache.renderTargetView[0], SetOf(withDepth)->targetViews[0]);
  EXPECT_EQ(D3D11StateCache.depthStencilView, SetOf(withDepth)->depthViews[0]);
  ASSERT_EQ(SelectDrawTarget(plain), 0);
  EXPECT_EQ(D3D11StateCache.depthStencilView, nullptr);
  ASSERT_EQ(SelectDrawTarget(screenSized), 0);
  EXPECT_EQ(D3D11StateCache.depthStencilView, D3D11Batch.depthView);
  // A user depth graph at least the target's size serves a graph target.
  GraphicsScreenSettings.depthGraph = withDepth;
  ASSERT_EQ(SelectDrawTarget(plain), 0);
  EXPECT_EQ(D3D11StateCache.depthStencilView, SetOf(withDepth)->depthViews[0]);
  GraphicsScreenSettings.depthGraph = -2;
  EXPECT_TRUE(Journal("OMSetRenderTargets"));

  // The screen while the mask is on: the mask's surface, not the screen.
  static ID3D11Texture2D* maskTexture = nullptr;
  static ID3D11RenderTargetView* maskView = nullptr;
  maskTexture = SetOf(screenSized)->texture;
  maskView = SetOf(screenSized)->targetViews[0];
  D3D11OpsHooks.maskColorTarget = [](ID3D11Texture2D** texture, ID3D11RenderTargetView** view) {
    *texture = maskTexture;
    *view = maskView;
    return true;
  };
  MaskScreenState.enabled = 1;
  ASSERT_EQ(Graphics_D3D11_SetDrawTargetCore(nullptr, nullptr, 0, nullptr, nullptr), 0);
  EXPECT_EQ(D3D11StateCache.renderTargetView[0], maskView);
  MaskScreenState.enabled = 0;
  ASSERT_EQ(Graphics_D3D11_SetDrawTargetCore(nullptr, nullptr, 0, nullptr, nullptr), 0);
  EXPECT_EQ(D3D11StateCache.renderTargetView[0], D3D11Device.backBufferView);
  // An explicit view is bound with its own texture.
  ASSERT_EQ(Graphics_D3D11_SetDrawTargetCore(nullptr, nullptr, 0, nullptr, SetOf(plain)->targetViews[0]), 0);
  EXPECT_EQ(D3D11StateCache.renderTargetView[0], SetOf(plain)->targetViews[0]);
  EXPECT_EQ(D3D11StateCache.renderTargetTexture[0], SetOf(plain)->texture);
}

// Drawing into a graph that has an alpha channel puts the batch in
// alpha-target mode; the screen and a second render target end it.
TEST_F(D3D11OpsTest, AlphaTargetModeFollowsTheTargets) {
  const int alpha = Drawable(8, 8, true);
  const int opaque = Drawable(8, 8);
  ASSERT_EQ(SelectDrawTarget(alpha), 0);
  EXPECT_EQ(D3D11OpsState.alphaTargetMode, 1);
  D3D11Batch.blendSetupPending = 0;
  ASSERT_EQ(SetShaderRenderTarget(1, opaque, 0, 0), 0);
  EXPECT_EQ(D3D11StateCache.renderTargetView[1], SetOf(opaque)->targetViews[0]);
  EXPECT_EQ(D3D11OpsState.alphaTargetMode, 0);
  EXPECT_EQ(D3D11Batch.blendSetupPending, 1);
  ASSERT_EQ(SetShaderRenderTarget(1, -1, 0, 0), 0);
  EXPECT_EQ(D3D11StateCache.renderTargetView[1], nullptr);
  EXPECT_EQ(D3D11OpsState.alphaTargetMode, 1);
  ASSERT_EQ(SelectDrawTarget(opaque), 0);
  EXPECT_EQ(D3D11OpsState.alphaTargetMode, 0);
  ASSERT_EQ(SelectDrawTarget(alpha), 0);
  ASSERT_EQ(SelectDrawTarget(DX_SCREEN_BACK), 0);
  EXPECT_EQ(D3D11OpsState.alphaTargetMode, 0);

  // Shader render targets need several render targets, a drawable graph and
  // a view for the surface and level asked.
  EXPECT_EQ(Graphics_D3D11_SetShaderRenderTarget(2, opaque, 0, 3), -1);
  GraphicsSystemFlags.maxRenderTargets = 1;
  EXPECT_EQ(Graphics_D3D11_SetShaderRenderTarget(1, opaque, 0, 0), -1);
}

// ---- Draw state through the device back end -------------------------------------------------------

// Sampling, addressing, lights and matrices set through the front end's
// back end land in the cache field by field.
TEST_F(D3D11OpsTest, DrawStateReachesTheCache) {
  ASSERT_EQ(SetDrawFilterMode(1), 0);
  EXPECT_EQ(D3D11StateCache.drawMode, 1);
  ASSERT_EQ(SetTextureAddressingUV(1, 2, 3), 0);
  EXPECT_EQ(D3D11StateCache.samplerDesc[3].AddressU, 1u);
  EXPECT_EQ(D3D11StateCache.samplerDesc[3].AddressV, 2u);

  LightRecord light{};
  light.type = 2;
  for (int i = 0; i < 4; ++i) {
    light.diffuse[i] = 0.1f * (i + 1);
    light.specular[i] = 0.2f * (i + 1);
    light.ambient[i] = 0.3f * (i + 1);
  }
  light.position = Vector3F{1, 2, 3};
  light.direction = Vector3F{4, 5, 6};
  light.range = 7;
  light.falloff = 8;
  light.attenuation[0] = 9;
  light.attenuation[1] = 10;
  light.attenuation[2] = 11;
  light.theta = 12;
  light.phi = 13;
  ASSERT_EQ(backend_.SetLight(2, light), 0);
  ASSERT_EQ(backend_.EnableLight(2, 1), 0);
  const D3D11Light& l = D3D11StateCache.lights[2];
  EXPECT_EQ(l.type, 2);
  EXPECT_EQ(l.diffuse[3], 0.4f);
  EXPECT_EQ(l.specular[1], 0.4f);
  EXPECT_FLOAT_EQ(l.ambient[2], 0.9f);
  EXPECT_EQ(std::vector<float>(l.position, l.position + 3), (std::vector<float>{1, 2, 3}));
  EXPECT_EQ(std::vector<float>(l.direction, l.direction + 3), (std::vector<float>{4, 5, 6}));
  EXPECT_EQ((std::vector<float>{l.range, l.falloff, l.attenuation0, l.attenuation1, l.attenuation2, l.theta, l.phi}),
            (std::vector<float>{7, 8, 9, 10, 11, 12, 13}));
  EXPECT_EQ(D3D11StateCache.lightEnabled[2], 1);

  // The world matrix goes to the transform constants column by column,
  // after what was gathered under the old one is drawn.
  const int graph = Drawable(4, 4);
  ASSERT_EQ(SelectDrawTarget(graph), 0);
  ASSERT_EQ(Graphics_D3D11_DrawFillBox(0, 0, 2, 2, 0x00FFFFFFu), 0);
  Matrix4x4F world{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
  world.m[3][0] = 7;
  rec::Clear();
  ASSERT_EQ(backend_.SetWorldMatrix(world), 0);
  EXPECT_EQ(rec::GetRecord().draws.size(), 1u);
  constexpr int kWorld = 44;  // the world matrix's place in the transform constants
  EXPECT_EQ(Constants(kD3D11CbVertexTransforms)[kWorld + 3], 7.0f);
}

// ---- Added colour and fog ------------------------------------------------------------------------

TEST_F(D3D11OpsTest, AddedColourAndFogSwitches) {
  ASSERT_EQ(SetDrawColorOffset(255, 51, 0), 0);
  const float* pb = Constants(kD3D11CbPixelBase);
  EXPECT_EQ(std::vector<float>(pb + 16, pb + 20), (std::vector<float>{1.0f, 0.2f, 0.0f, 0.0f}));
  EXPECT_EQ(D3D11ConstantBuffers.shared[kD3D11CbPixelBase]->dirty, 1);

  D3D11StateCache.drawStateChanged = 0;
  D3D11Batch.drawSettingsChanged = 0;
  ASSERT_EQ(Graphics_D3D11_SetFogEnable(1), 0);
  EXPECT_EQ(D3D11StateCache.fogEnable, 1);
  EXPECT_EQ(D3D11Batch.drawSettingsChanged, 1);
  D3D11Batch.drawSettingsChanged = 0;
  ASSERT_EQ(Graphics_D3D11_SetFogEnable(5), 0);  // the same switch: nothing to do
  EXPECT_EQ(D3D11Batch.drawSettingsChanged, 0);
  ASSERT_EQ(Graphics_D3D11_SetFogVertexMode(2), 0);
  EXPECT_EQ(D3D11StateCache.fogMode, 2);
  EXPECT_EQ(D3D11Batch.drawSettingsChanged, 1);
}

// A flat shape's draw set-up turns the device's fog off; the fog switch
// applied before a model's meshes must compare with the device's value, not
// with what was last asked for, or the model is drawn without fog.
TEST_F(D3D11OpsTest, FogThatAFlatDrawTurnedOffComesBackWhenTheSwitchIsApplied) {
  ASSERT_EQ(EnableFog(1), 0);
  EXPECT_EQ(D3D11StateCache.fogEnable, 1);
  ASSERT_EQ(Graphics_DrawLine(0, 0, 10, 10, 0xFFFFFFFFu), 0);
  EXPECT_EQ(D3D11StateCache.fogEnable, 0);
  ASSERT_EQ(Graphics_ApplyFogEnable(), 0);
  EXPECT_EQ(D3D11StateCache.fogEnable, 1);
  ASSERT_EQ(EnableFog(0), 0);
  EXPECT_EQ(D3D11StateCache.fogEnable, 0);
}

// ---- User shaders -----------------------------------------------------------------------------------

// Shader handles made from record-device tokens through the front end: the
// objects exist, bind through the handles and run in a draw; a type with no
// device shader keeps only the code; failures leave nothing behind.
TEST_F(D3D11OpsTest, UserShadersAreCreatedBoundAndRun) {
  constexpr UINT kGroup = 900;
  int ran = 0;
  rec::RegisterVertexFunctor(kGroup, 0, [](const rec::VertexInput& in, rec::VertexOutput& out) {
    in.Element("POSITION", 0, out.position);
    out.screenSpace = true;
  });
  rec::RegisterPixelFunctor(kGroup, 1, [&ran](const rec::PixelInput&, float out[4]) {
    ++ran;
    out[0] = 0.0f;
    out[1] = 1.0f;
    out[2] = 0.0f;
    out[3] = 1.0f;
    return true;
  });
  const std::vector<std::uint8_t> vsToken = rec::MakeShaderToken(0, kGroup, 0);
  const std::vector<std::uint8_t> psToken = rec::MakeShaderToken(1, kGroup, 1);
  const int vs = CreateShaderHandleFromMemory(0, vsToken.data(), static_cast<int>(vsToken.size()), 0);
  const int ps = CreateShaderHandleFromMemory(1, psToken.data(), static_cast<int>(psToken.size()), 0);
  ASSERT_GT(vs, 0);
  ASSERT_GT(ps, 0);
  ShaderHandleData* psData = GetShaderHandleData(ps);
  ASSERT_NE(Graphics_D3D11_ShaderObject(psData), nullptr);
  EXPECT_EQ(psData->codeSize, 16);
  EXPECT_EQ(std::memcmp(psData->code, psToken.data(), 16), 0);
  EXPECT_EQ(rec::LiveObjects(), startLive_ + 2);

  const int graph = Drawable(4, 4);
  ASSERT_EQ(SelectDrawTarget(graph), 0);
  ASSERT_EQ(Graphics_D3D11_StateCache_SetVertexShaderHandle(vs), 0);
  ASSERT_EQ(Graphics_D3D11_StateCache_SetPixelShaderHandle(ps), 0);
  EXPECT_EQ(static_cast<void*>(D3D11StateCache.pixelShader), Graphics_D3D11_ShaderObject(psData));
  const ShapeVertex triangle[3] = {{0, 0, 0, 1, 0xFFFFFFFFu}, {4, 0, 0, 1, 0xFFFFFFFFu}, {0, 4, 0, 1, 0xFFFFFFFFu}};
  ASSERT_EQ(Graphics_D3D11_DrawFromCommonBuffer(0, D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST, triangle, 3, 0), 0);
  EXPECT_GT(ran, 0);
  EXPECT_EQ(rec::ReadPixel(SetOf(graph)->texture, 0, 0, 0), 0xFF00FF00u);  // R8G8B8A8: green in byte 1

  // Type 3 makes no device object but keeps its code.
  const int allocations = GetMemAllocCount();
  const long live = rec::LiveObjects();
  const int other = Handle_Add(HandleType_Shader, 0, -1);
  ASSERT_EQ(Graphics_D3D11_CreateShader(other, 3, psToken.data(), 16, 0, 0), 0);
  EXPECT_EQ(rec::LiveObjects(), live);
  EXPECT_EQ(GetShaderHandleData(other)->kind, 3);
  EXPECT_EQ(GetShaderHandleData(other)->codeSize, 16);
  EXPECT_EQ(std::memcmp(GetShaderHandleData(other)->code, psToken.data(), 16), 0);
  EXPECT_EQ(Graphics_D3D11_ShaderObject(GetShaderHandleData(other)), nullptr);
  ASSERT_EQ(Handle_Delete(other), 0);
  EXPECT_EQ(GetMemAllocCount(), allocations);

  // Bytes that are no token: logged, -1; the caller's buffer freed on the
  // failure path as well when asked.
  void* junk = DXCALLOC(16);
  const int bad = Handle_Add(HandleType_Shader, 0, -1);
  EXPECT_EQ(Graphics_D3D11_CreateShader(bad, 1, junk, 16, 1, 0), -1);
  EXPECT_TRUE(log_.Contains("ピクセルシェーダーの作成に失敗しました"));
  ASSERT_EQ(Handle_Delete(bad), 0);
  EXPECT_EQ(GetMemAllocCount(), allocations);
  void* lost = DXCALLOC(16);
  EXPECT_EQ(Graphics_D3D11_CreateShader(-1, 1, lost, 16, 1, 0), -1);
  EXPECT_EQ(GetMemAllocCount(), allocations);

  // Deleting the handles releases their objects, bound ones unbound first.
  ASSERT_EQ(Handle_Delete(ps), 0);
  ASSERT_EQ(Handle_Delete(vs), 0);
  EXPECT_EQ(D3D11StateCache.pixelShader, nullptr);
  EXPECT_EQ(D3D11StateCache.vertexShader, nullptr);
  EXPECT_EQ(rec::LiveObjects(), live - 2);
}

struct LoaderWork {
  int shader;
  ShadowMapHandleData* shadow;
  const std::vector<std::uint8_t>* token;
  std::atomic<int> shaderMade{1}, shadowMade{1}, done{0};
};
LoaderWork* g_work = nullptr;

void LoaderJob(ASyncLoadData*) {
  g_work->shaderMade = Graphics_D3D11_CreateShader(g_work->shader, 1, g_work->token->data(), 16, 0, 1);
  g_work->shadowMade = Graphics_D3D11_CreateShadowMap(g_work->shadow, 1);
  g_work->done = 1;
}

// Shaders and shadow maps made by a loading thread reach the device only
// through the main thread.
TEST_F(D3D11OpsTest, LoadingThreadsCreateThroughTheMainThread) {
  const std::vector<std::uint8_t> token = rec::MakeShaderToken(1, 900, 1);
  const int shader = Handle_Add(HandleType_Shader, 0, -1);
  const int shadow = Graphics_CreateShadowMapHandle(8, 8);
  ASSERT_GT(shader, 0);
  ASSERT_GT(shadow, 0);
  LoaderWork work{shader, GetShadowMapHandleData(shadow), &token};
  g_work = &work;
  ASSERT_EQ(ASyncLoad_Initialize(Thread_GetCurrentId()), 0);
  ASSERT_EQ(ASyncLoad_SetupThreads(2), 0);
  ASyncLoadData* job = ASyncLoad_AllocData(0);
  ASSERT_NE(job, nullptr);
  job->Function = &LoaderJob;
  ASSERT_EQ(ASyncLoad_QueueData(job), 0);
  testsupport::ServeLoadersUntil([&] { return work.done.load() != 0; });
  ASSERT_EQ(work.done.load(), 1);
  g_work = nullptr;
  ASyncLoad_ResetForTests();

  EXPECT_EQ(work.shaderMade.load(), 0);
  EXPECT_EQ(work.shadowMade.load(), 0);
  EXPECT_TRUE(rec::GetRecord().offThreadCalls.empty());
  EXPECT_NE(Graphics_D3D11_ShaderObject(GetShaderHandleData(shader)), nullptr);
  EXPECT_NE(Graphics_D3D11_ShadowMapObjectsOf(GetShadowMapHandleData(shadow))->view, nullptr);
  ASSERT_EQ(Handle_Delete(shader), 0);
  ASSERT_EQ(Handle_Delete(shadow), 0);
  EXPECT_EQ(rec::LiveObjects(), startLive_);
}

// ---- Shadow maps ----------------------------------------------------------------------------------

TEST(D3D11ShadowMapFormatTest, RowsByBitDepthAndFloatFlag) {
  struct Case {
    int bits, floatFormat, color, depth;
  };
  for (const Case c : {Case{16, 1, 43, 0}, Case{16, 0, 42, 0}, Case{32, 1, 44, 2}, Case{32, 0, 44, 2},
                       Case{24, 0, 44, 2}}) {
    int color = -1, depth = -1;
    Graphics_D3D11_ShadowMapFormats(c.bits, c.floatFormat, &color, &depth);
    EXPECT_EQ(color, c.color) << c.bits << " " << c.floatFormat;
    EXPECT_EQ(depth, c.depth) << c.bits << " " << c.floatFormat;
  }
}

TEST_F(D3D11OpsTest, ShadowMapsMakeTheirObjectsConstantsAndReleaseEverything) {
  const int allocations = GetMemAllocCount();
  const int handle = Graphics_CreateShadowMapHandle(32, 16);
  ASSERT_GT(handle, 0);
  ShadowMapHandleData* shadow = GetShadowMapHandleData(handle);

  // No usable format for the row: logged, nothing made.
  D3D11FormatTable.color[43] = DXGI_FORMAT_UNKNOWN;
  EXPECT_EQ(Graphics_D3D11_CreateShadowMap(shadow, 0), -1);
  EXPECT_TRUE(log_.Contains("シャドウマップデータ用のフォーマットで作成できるテクスチャフォーマットがありませんでした"));
  EXPECT_EQ(rec::LiveObjects(), startLive_);
  D3D11FormatTable.color[43] = DXGI_FORMAT_R16_FLOAT;

  // The second creation (the depth view) fails: what was made before it
  // stays, and the next call completes the map.
  rec::Options failing;
  failing.failCreationAt = 2;
  rec::Register(failing);
  EXPECT_EQ(Graphics_D3D11_CreateShadowMap(shadow, 0), -1);
  EXPECT_TRUE(log_.Contains("シャドウマップ用深度ステンシルビューの作成に失敗しました"));
  const D3D11ShadowMapObjects* o = Graphics_D3D11_ShadowMapObjectsOf(shadow);
  ASSERT_NE(o, nullptr);
  EXPECT_NE(o->depthTexture, nullptr);
  EXPECT_EQ(o->depthView, nullptr);
  EXPECT_EQ(o->colorTexture, nullptr);
  rec::Register({});

  ASSERT_EQ(Graphics_D3D11_CreateShadowMap(shadow, 0), 0);
  ASSERT_EQ(Graphics_D3D11_ShadowMapObjectsOf(shadow), o);
  ASSERT_NE(o->colorTexture, nullptr);
  ASSERT_NE(o->view, nullptr);
  ASSERT_NE(o->targetView, nullptr);
  ASSERT_NE(o->depthView, nullptr);
  D3D11_TEXTURE2D_DESC d{};
  o->colorTexture->GetDesc(&d);
  EXPECT_EQ(d.Width, 32u);
  EXPECT_EQ(d.Height, 16u);
  EXPECT_EQ(d.Format, DXGI_FORMAT_R16_FLOAT);
  EXPECT_EQ(d.BindFlags, static_cast<UINT>(D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_RENDER_TARGET));
  o->depthTexture->GetDesc(&d);
  EXPECT_EQ(d.Format, DXGI_FORMAT_D16_UNORM);
  EXPECT_EQ(d.BindFlags, static_cast<UINT>(D3D11_BIND_DEPTH_STENCIL));
  EXPECT_EQ(rec::LiveObjects(), startLive_ + 5);
  // A second call finds everything made.
  ASSERT_EQ(Graphics_D3D11_CreateShadowMap(shadow, 0), 0);
  EXPECT_EQ(rec::LiveObjects(), startLive_ + 5);

  // Drawing into it binds its colour and depth views.
  ASSERT_EQ(Graphics_D3D11_SetDrawTargetCore(nullptr, nullptr, 0, shadow, nullptr), 0);
  EXPECT_EQ(D3D11StateCache.renderTargetView[0], o->targetView);
  EXPECT_EQ(D3D11StateCache.depthStencilView, o->depthView);

  // Constants: slot 0 holds the map, slots 1 and 2 none.
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) shadow->lightViewProjection.m[r][c] = r * 4 + c;
  }
  GraphicsDrawState.shadowMapSlots[0] = handle;
  ASSERT_EQ(Graphics_D3D11_UpdateShadowMapParams(), 0);
  ASSERT_EQ(Graphics_D3D11_UpdateShadowMapMatrices(), 0);
  const float* pe = Constants(kD3D11CbPixelExtra);
  EXPECT_EQ(std::vector<float>(pe, pe + 5), (std::vector<float>{0.002f, 0.0007f, 1, 1, 1}));
  EXPECT_EQ(std::vector<float>(pe + 8, pe + 13), (std::vector<float>{1, 0, 1, 1, 1}));
  EXPECT_EQ(std::vector<float>(pe + 16, pe + 21), (std::vector<float>{1, 0, 1, 1, 1}));
  const float* vt = Constants(kD3D11CbVertexTexTransform);
  EXPECT_EQ(std::vector<float>(vt, vt + 8), (std::vector<float>{0, 4, 8, 12, 1, 5, 9, 13}));  // transposed
  for (int slot = 1; slot < 3; ++slot) {
    for (int row = 0; row < 4; ++row) {
      const float* p = vt + slot * 16 + row * 4;
      EXPECT_EQ(std::vector<float>(p, p + 4), (std::vector<float>{0, 0, 0, -1})) << slot;
    }
  }
  EXPECT_EQ(D3D11ConstantBuffers.shared[kD3D11CbPixelExtra]->dirty, 1);
  EXPECT_EQ(D3D11ConstantBuffers.shared[kD3D11CbVertexTexTransform]->dirty, 1);

  // Deleting the handle releases every object and the record.
  ASSERT_EQ(Handle_Delete(handle), 0);
  EXPECT_EQ(D3D11StateCache.renderTargetView[0], nullptr);
  EXPECT_EQ(D3D11StateCache.depthStencilView, nullptr);
  EXPECT_EQ(rec::LiveObjects(), startLive_);
  EXPECT_EQ(GetMemAllocCount(), allocations);
}

// ---- Releases and buffers ----------------------------------------------------------------------------

TEST_F(D3D11OpsTest, ReleasedViewsAreUnboundFromEverySlot) {
  const int graph = Drawable(4, 4);
  ID3D11ShaderResourceView* view = SetOf(graph)->view;
  ID3D11ShaderResourceView* const views[2] = {view, view};
  ASSERT_EQ(Graphics_D3D11_StateCache_SetPSTextures(3, 2, views), 0);
  ASSERT_EQ(Graphics_D3D11_StateCache_SetPSTextures(100, 1, views), 0);
  Graphics_D3D11_Batch_SetTexture(SetOf(graph)->texture, view);
  const long live = rec::LiveObjects();
  ASSERT_EQ(DeleteGraphHandle(graph), 0);
  for (int slot = 0; slot < kD3D11ShaderResourceSlots; ++slot) EXPECT_EQ(D3D11StateCache.psShaderResources[slot], nullptr);
  EXPECT_EQ(D3D11Batch.textureView, nullptr);
  EXPECT_LT(rec::LiveObjects(), live);
  EXPECT_EQ(rec::LiveObjects(), startLive_);
}

// A constant buffer handle's device buffer goes with the handle, unbound
// from the slot that held it.
TEST_F(D3D11OpsTest, ConstantBufferHandlesReleaseTheirDeviceBuffer) {
  const int handle = Handle_Add(HandleType_ShaderConstantBuffer, 0, -1);
  ASSERT_GT(handle, 0);
  auto* record = reinterpret_cast<ConstantBufferHandleData*>(Handle_GetData(handle));
  D3D11ConstantBuffer* buffer = Graphics_D3D11_ConstantBuffer_Create(64, 0);
  ASSERT_NE(buffer, nullptr);
  record->backendBuffer = buffer;
  const int listed = D3D11ConstantBuffers.count;
  ASSERT_EQ(Graphics_D3D11_StateCache_SetPSConstantBuffers(5, 1, &buffer->buffer), 0);
  ASSERT_EQ(Handle_Delete(handle), 0);
  EXPECT_EQ(D3D11StateCache.psConstantBuffers[5], nullptr);
  EXPECT_EQ(D3D11ConstantBuffers.count, listed - 1);
  EXPECT_EQ(rec::LiveObjects(), startLive_);
}

TEST_F(D3D11OpsTest, BufferUploadsReachTheDeviceCopy) {
  const int allocations = GetMemAllocCount();
  const int handle = Graphics_CreateBufferHandle(HandleType_VertexBuffer, 4, 8);
  ASSERT_GT(handle, 0);
  const std::uint32_t first[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  ASSERT_EQ(SetVertexBufferData(0, first, 4, handle), 0);
  auto* buffer = reinterpret_cast<BufferHandleData*>(Handle_GetData(handle));
  ASSERT_NE(buffer->backendBuffer, nullptr);
  auto* device = static_cast<ID3D11Buffer*>(buffer->backendBuffer);
  const std::uint32_t second[2] = {90, 91};
  ASSERT_EQ(SetVertexBufferData(2, second, 1, handle), 0);
  std::vector<std::uint8_t> bytes = rec::ReadSubresource(device, 0);
  ASSERT_EQ(bytes.size(), 32u);
  std::uint32_t words[8];
  std::memcpy(words, bytes.data(), 32);
  EXPECT_EQ(std::vector<std::uint32_t>(words, words + 8), (std::vector<std::uint32_t>{1, 2, 3, 4, 90, 91, 7, 8}));
  // Ranges outside the buffer are refused.
  EXPECT_EQ(Graphics_D3D11_Buffer_UpdateRange(buffer, 3, second, 2), -1);
  EXPECT_EQ(Graphics_D3D11_Buffer_UpdateRange(buffer, -1, second, 1), -1);
  EXPECT_EQ(Graphics_D3D11_Buffer_UpdateRange(buffer, 0x7FFFFFFF, second, 1), -1);

  ASSERT_EQ(Handle_Delete(handle), 0);
  EXPECT_EQ(rec::LiveObjects(), startLive_);
  EXPECT_EQ(GetMemAllocCount(), allocations);
}

}  // namespace
