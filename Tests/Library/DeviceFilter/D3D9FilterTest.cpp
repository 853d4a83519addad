// Graph filters through the device filter frame on the Direct3D 9 record
// device: the calls of a run (scene, pass target, draw, the settings put
// back), the in-place path through a work texture, what a filter draw
// leaves of the user's shader binding, constant layers and draw settings,
// and the invert and monochrome filters read back.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "DxBaseImage.h"
#include "DxGraphics.h"
#include "DxGraphicsBackend.h"
#include "DxGraphicsDispatch.h"
#include "DxGraphicsFilter.h"
#include "DxHandle.h"
#include "Library/D3D9Start/D3D9StartFixture.h"
#include "Windows/DxGraphicsD3D9Calls.h"
#include "Windows/DxGraphicsD3D9Device.h"
#include "Windows/DxGraphicsD3D9Ops.h"
#include "Windows/DxGraphicsD3D9Shader.h"
#include "Windows/DxGraphicsD3D9StateCache.h"
#include "Windows/DxGraphicsDeviceFilter.h"
#include "Windows/DxGraphicsFormatTables.h"
#include "Windows/DxGraphicsTextureSets.h"

namespace d3d9filtertest {
namespace {

using namespace GameLib;
using namespace standin;
namespace rec = standin::d3d9record;

constexpr UINT kFilterGroup = 1401;  // the filter files of archive 1
constexpr UINT kMonoToken = 0;
constexpr UINT kInvertToken = 21;

// The device back end with what other modules will supply: pixel-shader
// objects for Shader handles and graph-to-graph copies.
class FilterTestBackend : public DeviceGraphicsBackend {
 public:
  int CreateShader(ShaderHandleData* shader, int kind, const void* code, int size, int) override {
    if (kind != 1) return -1;
    IDirect3DPixelShader9* object = nullptr;
    if (D3D9_CreatePixelShaderFromCode(code, static_cast<std::uint32_t>(size), &object) != D3D_OK) return -1;
    shader->backendData = shader->backendStorage;
    std::memcpy(shader->backendStorage, &object, sizeof(object));
    return 0;
  }
  int ReleaseShader(ShaderHandleData* shader) override {
    if (shader->backendData == nullptr) return 0;
    IDirect3DPixelShader9* object = nullptr;
    std::memcpy(&object, shader->backendData, sizeof(object));
    if (D3D9StateCache.pixelShader == object) Graphics_D3D9_StateCache_SetPixelShader(nullptr, 0);
    if (object != nullptr) D3D9_ReleaseObject(object, 0);
    shader->backendData = nullptr;
    return 0;
  }
  int CopyGraphRect(GraphHandleData* dest, GraphHandleData* source, int, int, int, int, int, int x1, int y1, int x2,
                    int y2, int destX, int destY) override {
    auto* to = static_cast<D3D9TextureSet*>(dest->image->pieces[0].texture);
    auto* from = static_cast<D3D9TextureSet*>(source->image->pieces[0].texture);
    const RECT s{x1, y1, x2, y2};
    const RECT d{destX, destY, destX + x2 - x1, destY + y2 - y1};
    ++copies;
    return D3D9Dev_StretchRect(from->surfaces[0], &s, to->surfaces[0], &d, D3DTEXF_POINT) == D3D_OK ? 0 : -1;
  }
  int copies = 0;
};

std::uint32_t Argb(std::uint32_t a, std::uint32_t r, std::uint32_t g, std::uint32_t b) {
  return a << 24 | r << 16 | g << 8 | b;
}
std::uint32_t Source(int x, int y) {
  return Argb(100u + static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(x * 40),
              static_cast<std::uint32_t>(y * 50), 200);
}
std::uint32_t Inverted(std::uint32_t c) { return (c & 0xFF000000u) | (~c & 0x00FFFFFFu); }

class D3D9FilterTest : public d3d9starttest::D3D9StartFixture {
 protected:
  FilterTestBackend backend_;
  std::vector<int> graphs_;

  void SetUp() override {
    D3D9StartFixture::SetUp();
    Handle_ResetForTests();
    Filter_ResetForTests();
    FilterShaders_Reset();
    Graphics_DeviceFilter_ResetForTests();
    ASSERT_EQ(Start(DeviceOptions()), 0);
    rec::RegisterPixelFunctor(kFilterGroup, kInvertToken, [](const rec::PixelInput& in, float out[4]) {
      float c[4];
      in.Sample(0, in.tex[0][0], in.tex[0][1], c);
      for (int i = 0; i < 3; ++i) out[i] = 1.0f - c[i];
      out[3] = c[3];
      return true;
    });
    rec::RegisterPixelFunctor(kFilterGroup, kMonoToken, [this](const rec::PixelInput& in, float out[4]) {
      const float* w = in.Float(0);
      const float* k = in.Float(1);
      seenC0[0] = w[0];
      seenC0[1] = w[1];
      seenC0[2] = w[2];
      seenBlendMode = GraphicsDrawState.blendMode;
      seenTarget1 = D3D9StateCache.renderTarget[1];
      float c[4];
      in.Sample(0, in.tex[0][0], in.tex[0][1], c);
      const float y = w[0] * c[0] + w[1] * c[1] + w[2] * c[2];
      for (int i = 0; i < 3; ++i) out[i] = std::fmin(1.0f, std::fmax(0.0f, y + k[i]));
      out[3] = c[3];
      return true;
    });
    GraphicsSystemFlags.maxTextureSize = 256;
    ASSERT_EQ(Graphics_RegisterHandleTypes(), 0);
    GraphicsSetupState.setUp = 1;
    GraphicsApiSelector = kGraphicsApiD3D9;
    GraphicsSystemFlags.shadersAvailable = 1;
    Graphics_InstallBackend(&backend_);
  }
  void TearDown() override {
    for (int graph : graphs_) DeleteGraphHandle(graph);
    DeleteAllGraphs();
    for (int& handle : FilterShaderHandles) {
      if (handle > 0) Handle_Delete(handle);
    }
    if (userShader_ > 0) Handle_Delete(userShader_);
    Graphics_InstallBackend(nullptr);
    Handle_ResetForTests();
    FilterShaders_Reset();
    Graphics_DeviceFilter_ResetForTests();
    Filter_ResetForTests();
    GraphicsApiSelector = kGraphicsApiNone;
    D3D9StartFixture::TearDown();
  }

  virtual rec::Options DeviceOptions() const { return rec::DefaultOptions(); }

  int MakeGraph(int width, int height, bool drawable, int samples = 0) {
    GraphSetupParams p;
    Graphics_InitGraphSetupParams(&p);
    p.alphaChannel = 1;
    p.drawable = drawable ? 1 : 0;
    p.multisampleCount = samples;
    p.drawableAlpha = 1;
    const int graph = Handle_Add(HandleType_Graph, 0, -1);
    if (graph < 0) return -1;
    if (Graphics_SetupGraphHandle(p, graph, width, height, 1, 0, 0, 0, -1) < 0) {
      Handle_Delete(graph);
      return -1;
    }
    graphs_.push_back(graph);
    return graph;
  }
  template <typename F>
  static void Fill(int graph, int width, int height, F pixel) {
    BASEIMAGE image{};
    ASSERT_EQ(BaseImage_CreateARGB8(width, height, &image), 0);
    for (int y = 0; y < height; ++y) {
      auto* row = reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(image.Pixels) + y * image.Pitch);
      for (int x = 0; x < width; ++x) row[x] = pixel(x, y);
    }
    EXPECT_EQ(Graphics_TransferBaseImage(RECT{0, 0, width, height}, 0, 0, graph, &image, nullptr, 0, 0), 0);
    BaseImage_Free(&image);
  }
  static IDirect3DSurface9* SurfaceOf(int graph) {
    return static_cast<D3D9TextureSet*>(GetGraphHandleData(graph)->image->pieces[0].texture)->surfaces[0];
  }
  static std::uint32_t Pixel(int graph, int x, int y) {
    D3DSURFACE_DESC d{};
    D3D9Surface_GetDesc(SurfaceOf(graph), &d);
    const std::vector<std::uint32_t> pixels = rec::ReadPixels(SurfaceOf(graph));
    return pixels.at(static_cast<std::size_t>(y) * d.Width + static_cast<std::size_t>(x));
  }
  static int Kind(GraphFilterType type) { return static_cast<int>(type); }

  float seenC0[3]{};
  int seenBlendMode = -1;
  IDirect3DSurface9* seenTarget1 = nullptr;
  int userShader_ = -1;
};

TEST_F(D3D9FilterTest, RunCallsInOrder) {
  const int a = MakeGraph(8, 4, false);
  const int b = MakeGraph(8, 4, true);
  ASSERT_GT(a, 0);
  ASSERT_GT(b, 0);
  Fill(a, 8, 4, Source);
  rec::GetRecord().calls.clear();
  ASSERT_EQ(ApplyGraphFilterBlt(a, b, Kind(GraphFilterType::Invert)), 0);
  // One pass straight into B: the scene, B's surface as target 0, one
  // two-triangle strip, then the depth surface back.
  EXPECT_EQ(DeviceFilterTrace.passes, 1);
  EXPECT_EQ(DeviceFilterTrace.passDest[0], b);
  EXPECT_EQ(DeviceFilterTrace.finishCopies, 0);
  const std::vector<std::string> calls =
      Calls({"BeginScene", "SetDepthStencilSurface", "DrawPrimitiveUP", "SetRenderTarget 0"});
  ASSERT_GE(calls.size(), 4u);
  EXPECT_EQ(calls.front(), "BeginScene");
  const auto draw = std::find(calls.begin(), calls.end(), "DrawPrimitiveUP 5 2");
  ASSERT_NE(draw, calls.end());
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "DrawPrimitiveUP 5 2"), 1);
  EXPECT_EQ(
      std::count_if(calls.begin(), draw, [](const std::string& c) { return c.rfind("SetRenderTarget 0", 0) == 0; }), 1);
  EXPECT_EQ(std::count_if(calls.begin(), draw,
                          [](const std::string& c) { return c.rfind("SetDepthStencilSurface", 0) == 0; }),
            1);
  EXPECT_EQ(
      std::count_if(draw, calls.end(), [](const std::string& c) { return c.rfind("SetDepthStencilSurface", 0) == 0; }),
      1);
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 8; ++x) EXPECT_EQ(Pixel(b, x, y), Inverted(Source(x, y))) << x << "," << y;
  }
  // The depth surface is the device's own again.
  IDirect3DSurface9* depth = nullptr;
  ASSERT_EQ(D3D9Dev_GetDepthStencilSurface(&depth), D3D_OK);
  EXPECT_EQ(depth, D3D9Device.depthSurface);
  if (depth != nullptr) D3D9_ReleaseObject(depth, 0);
}

// A device that draws with up to four samples a pixel.
class D3D9MultisampleFilterTest : public D3D9FilterTest {
 protected:
  rec::Options DeviceOptions() const override {
    rec::Options options = rec::DefaultOptions();
    options.maxMultiSample = 4;
    return options;
  }
};

TEST_F(D3D9MultisampleFilterTest, DestinationIsDrawnThroughItsOwnSurfaceAndCopiedIntoItsTexture) {
  Graphics_ConnectDeviceModules();
  const int a = MakeGraph(8, 4, false);
  const int b = MakeGraph(8, 4, true, 4);
  ASSERT_GT(a, 0);
  ASSERT_GT(b, 0);
  auto* set = static_cast<D3D9TextureSet*>(GetGraphHandleData(b)->image->pieces[0].texture);
  ASSERT_NE(set->multisampleTarget, nullptr);
  Fill(a, 8, 4, Source);
  rec::GetRecord().calls.clear();
  ASSERT_EQ(ApplyGraphFilterBlt(a, b, Kind(GraphFilterType::Invert)), 0);
  // The pass draws into the multisampled surface; the scene ends before the
  // copy into the texture, which is what a later draw of B samples.
  const std::vector<std::string> calls = Calls({"DrawPrimitiveUP", "EndScene", "StretchRect"});
  const auto draw = std::find(calls.begin(), calls.end(), "DrawPrimitiveUP 5 2");
  ASSERT_NE(draw, calls.end());
  const auto end = std::find(draw, calls.end(), "EndScene");
  ASSERT_NE(end, calls.end());
  EXPECT_NE(std::find_if(end, calls.end(), [](const std::string& c) { return c.rfind("StretchRect", 0) == 0; }),
            calls.end());
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 8; ++x) EXPECT_EQ(Pixel(b, x, y), Inverted(Source(x, y))) << x << "," << y;
  }
}

TEST_F(D3D9FilterTest, InPlaceRunGoesThroughAWorkTexture) {
  const int a = MakeGraph(8, 4, true);
  ASSERT_GT(a, 0);
  Fill(a, 8, 4, Source);
  ASSERT_EQ(ApplyGraphFilter(a, Kind(GraphFilterType::Invert)), 0);
  ASSERT_EQ(DeviceFilterTrace.passes, 1);
  const int work = DeviceFilterTrace.passDest[0];
  EXPECT_NE(work, a);
  EXPECT_EQ(work, FilterWorkTextures.d3d9[((0 * kFilterSizeClasses + 3) * kFilterSizeClasses + 2) * 2 + 1]);
  EXPECT_EQ(DeviceFilterTrace.finishCopies, 1);
  EXPECT_EQ(backend_.copies, 1);
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 8; ++x) EXPECT_EQ(Pixel(a, x, y), Inverted(Source(x, y))) << x << "," << y;
  }
  // The second run takes the same texture.
  ASSERT_EQ(ApplyGraphFilter(a, Kind(GraphFilterType::Invert)), 0);
  EXPECT_EQ(DeviceFilterTrace.passDest[0], work);
  EXPECT_EQ(DeviceFilterTrace.workTexturesMade, 1);
  EXPECT_EQ(Pixel(a, 3, 2), Source(3, 2));
}

// A sub-graph, and a graph held as several textures, are first gathered
// into a work texture of their own size, colour and alpha as they are: the
// sub-graph's own part of the parent's texture, each piece at its place.
TEST_F(D3D9FilterTest, PiecedAndSubGraphSourcesAreGatheredFirst) {
  Graphics_ConnectDeviceModules();
  const int parent = MakeGraph(16, 8, false);
  ASSERT_GT(parent, 0);
  Fill(parent, 16, 8, [](int x, int y) { return Source(x % 8, y); });
  const int sub = CreateSubGraph(4, 2, 4, 4, parent);
  // Drawable graphs are one texture: the destinations come first.
  const int dests[2] = {MakeGraph(4, 4, true), MakeGraph(8, 4, true)};
  GraphicsSystemFlags.maxTextureSize = 4;
  const int pieced = MakeGraph(8, 4, false);
  GraphicsSystemFlags.maxTextureSize = 256;
  ASSERT_GT(sub, 0);
  ASSERT_GT(pieced, 0);
  ASSERT_EQ(GetGraphHandleData(pieced)->drawPieceCount, 2);
  Fill(pieced, 8, 4, [](int x, int y) { return Source(x, y + 2); });
  struct Case {
    int source, dest, width, originX, originY;
  } const cases[] = {{sub, dests[0], 4, 4, 2}, {pieced, dests[1], 8, 0, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    const int dest = c.dest;
    ASSERT_GT(dest, 0);
    ASSERT_EQ(ApplyGraphFilterBlt(c.source, dest, Kind(GraphFilterType::Invert)), 0);
    ASSERT_EQ(DeviceFilterTrace.passes, 1);
    const int gathered = DeviceFilterTrace.passSource[0];
    EXPECT_NE(gathered, c.source);
    for (int y = 0; y < 4; ++y) {
      for (int x = 0; x < c.width; ++x) {
        const std::uint32_t source = Source(c.originX + x, c.originY + y);
        EXPECT_EQ(Pixel(gathered, x, y), source) << x << "," << y;
        EXPECT_EQ(Pixel(dest, x, y), Inverted(source)) << x << "," << y;
      }
    }
  }
}

TEST_F(D3D9FilterTest, DrawLeavesBindingLayersAndSettingsAsTheyWere) {
  const int a = MakeGraph(4, 1, false);
  const int b = MakeGraph(4, 1, true);
  const int extra = MakeGraph(4, 1, true);
  ASSERT_GT(a, 0);
  ASSERT_GT(b, 0);
  ASSERT_GT(extra, 0);
  const std::uint32_t in[4] = {Argb(9, 255, 0, 0), Argb(255, 0, 255, 0), Argb(128, 0, 0, 255), Argb(50, 100, 150, 200)};
  const int grey[4] = {76, 150, 29, 141};  // 0.299 r + 0.587 g + 0.114 b, by hand
  Fill(a, 4, 1, [&](int x, int) { return in[x]; });

  // The user's shaders and texture, a constant of layer 0, a second render
  // target and the front end's settings.
  const std::vector<DWORD> token = rec::MakeShaderToken(1, 77, 0);
  userShader_ = CreateShaderHandleFromMemory(1, token.data(), static_cast<int>(token.size() * 4), 0);
  ASSERT_GT(userShader_, 0);
  ASSERT_EQ(SelectPixelShader(userShader_), 0);
  ASSERT_EQ(SetShaderTexture(0, extra), 0);
  const float layer0[4] = {0.25f, 0.5f, 0.75f, 1.0f};
  ASSERT_EQ(Graphics_D3D9_ShaderConst_Write(&D3D9ShaderConstants, 3, 0, 0, layer0, 1, 1), 0);
  ASSERT_EQ(Graphics_D3D9_StateCache_SetRenderTarget(SurfaceOf(extra), 1), 0);
  GraphicsDrawState.drawRegion = RECT{0, 0, 640, 480};
  ASSERT_EQ(Graphics_D3D9_StateCache_SetRenderTarget(D3D9Device.backBuffer, 0), 0);
  IDirect3DSurface9* const target0 = D3D9Device.backBuffer;
  SetBlendModeAndParam(1, 128);
  SetAlphaTestMode(2, 10);
  SetDrawFilterMode(0);
  EnableFog(1);

  ASSERT_EQ(ApplyGraphFilterBlt(a, b, Kind(GraphFilterType::Mono), 0, 0), 0);
  // During the pass: the filter's constants in c0, blending replaced, no
  // second target.
  EXPECT_FLOAT_EQ(seenC0[0], 0.299f);
  EXPECT_FLOAT_EQ(seenC0[2], 0.114f);
  EXPECT_EQ(seenBlendMode, 14);
  EXPECT_EQ(seenTarget1, nullptr);
  for (int x = 0; x < 4; ++x) {
    const std::uint32_t p = Pixel(b, x, 0);
    for (int c = 0; c < 3; ++c) EXPECT_EQ(static_cast<int>((p >> (8 * c)) & 0xFF), static_cast<int>(grey[x])) << x;
    EXPECT_EQ(p >> 24, in[x] >> 24) << x;
  }

  // Afterwards everything is back.
  EXPECT_EQ(ShaderSelection.pixelShader, userShader_);
  EXPECT_EQ(ShaderSelection.vertexShader, 0);
  EXPECT_EQ(ShaderSelection.textures[0], extra);
  EXPECT_EQ(std::memcmp(D3D9ShaderConstants.deviceValues[3], layer0, sizeof layer0), 0);
  EXPECT_EQ(D3D9ShaderConstants.useArea[3][1].count, 0);
  EXPECT_EQ(D3D9StateCache.renderTarget[1], SurfaceOf(extra));
  // The screen's target and the draw region's viewport are in force again.
  EXPECT_EQ(D3D9StateCache.renderTarget[0], target0);
  EXPECT_EQ(D3D9StateCache.viewport.Width, 640u);
  EXPECT_EQ(D3D9StateCache.viewport.Height, 480u);
  const GraphicsDrawStateRecord& s = GraphicsDrawState;
  EXPECT_EQ(s.blendMode, 1);
  EXPECT_EQ(s.blendParam, 128);
  EXPECT_EQ(s.alphaTestMode, 2);
  EXPECT_EQ(s.alphaTestRef, 10);
  EXPECT_EQ(s.samplingMode, 0);
  EXPECT_EQ(s.fogEnable, 1);
  Graphics_D3D9_StateCache_SetRenderTarget(nullptr, 1);
}

TEST_F(D3D9FilterTest, HueFilterTakesTwoPassesWithoutTheLockAndOneWithIt) {
  static std::vector<int> tokens;
  static std::vector<float> c0;
  for (UINT index = 0; index < 120; ++index) {
    rec::RegisterPixelFunctor(kFilterGroup, index, [index](const rec::PixelInput& in, float out[4]) {
      if (tokens.empty() || tokens.back() != static_cast<int>(index)) tokens.push_back(static_cast<int>(index));
      c0.assign(in.Float(0), in.Float(0) + 4);
      out[0] = out[1] = out[2] = out[3] = 1.0f;
      return true;
    });
  }
  const int a = MakeGraph(8, 4, false);
  const int b = MakeGraph(8, 4, true);
  ASSERT_GT(a, 0);
  ASSERT_GT(b, 0);
  // Pass 0 converts into work slot 0, pass 1 converts back into B.
  ASSERT_EQ(ApplyGraphFilterBlt(a, b, Kind(GraphFilterType::Hsb), 0, 90, 0, 0), 0);
  ASSERT_EQ(DeviceFilterTrace.passes, 2);
  const int work = DeviceFilterTrace.passDest[0];
  EXPECT_EQ(work, FilterWorkTextures.d3d9[((0 * kFilterSizeClasses + 3) * kFilterSizeClasses + 2) * 2 + 0]);
  EXPECT_EQ(DeviceFilterTrace.passSource[1], work);
  EXPECT_EQ(DeviceFilterTrace.passDest[1], b);
  EXPECT_EQ(tokens, (std::vector<int>{111, 113}));  // to hue space, and back
  EXPECT_FLOAT_EQ(c0[0], 1.5f);                     // a quarter turn, times six

  tokens.clear();
  ASSERT_EQ(ApplyGraphFilterBlt(a, b, Kind(GraphFilterType::Hsb), 1, 90, 0, 0), 0);
  EXPECT_EQ(DeviceFilterTrace.passes, 1);
  EXPECT_EQ(DeviceFilterTrace.passDest[0], b);
  EXPECT_EQ(tokens, (std::vector<int>{19}));
}

// A shadow map is a pass's destination and source as a graph is: a graph
// inverted into a shadow map and back gives the graph's red channel again
// (the one channel every shadow-map format holds), each run one draw with
// no copy.
TEST_F(D3D9FilterTest, AShadowMapIsAPassesSourceAndDestination) {
  const int a = MakeGraph(8, 4, true);
  const int b = MakeGraph(8, 4, true);
  const int shadow = Graphics_CreateShadowMapHandle(8, 4);
  ASSERT_GT(a, 0);
  ASSERT_GT(b, 0);
  ASSERT_GT(shadow, 0);
  // The record adapter offers no one-channel formats; any drawable one
  // stands in.
  D3D9FormatTable.color[42] = D3DFMT_A8R8G8B8;
  ASSERT_EQ(Graphics_D3D9_CreateShadowMap(GetShadowMapHandleData(shadow)), 0);
  Fill(a, 8, 4, Source);
  for (const auto& [from, to] : {std::pair{a, shadow}, std::pair{shadow, b}}) {
    ASSERT_EQ(ApplyGraphFilterRectBlt(from, to, 0, 0, 8, 4, 0, 0, Kind(GraphFilterType::Invert)), 0);
    ASSERT_EQ(DeviceFilterTrace.passes, 1);
    EXPECT_EQ(DeviceFilterTrace.passSource[0], from);
    EXPECT_EQ(DeviceFilterTrace.passDest[0], to);
    EXPECT_EQ(DeviceFilterTrace.finishCopies, 0);
  }
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 8; ++x) EXPECT_EQ(Pixel(b, x, y) >> 16 & 0xFF, Source(x, y) >> 16 & 0xFF) << x << "," << y;
  }
  Handle_Delete(shadow);
}

TEST_F(D3D9FilterTest, LaterPassReadsWhereTheFirstWrote) {
  // Pass 0 copies, pass 1 inverts; the rectangle (2, 1)-(6, 3) of A goes
  // to (1, 2) of B, so pass 1 must read the work texture at (1, 2).
  rec::RegisterPixelFunctor(kFilterGroup, 111, [](const rec::PixelInput& in, float out[4]) {
    in.Sample(0, in.tex[0][0], in.tex[0][1], out);
    return true;
  });
  rec::RegisterPixelFunctor(kFilterGroup, 113, [](const rec::PixelInput& in, float out[4]) {
    float c[4];
    in.Sample(0, in.tex[0][0], in.tex[0][1], c);
    for (int i = 0; i < 3; ++i) out[i] = 1.0f - c[i];
    out[3] = c[3];
    return true;
  });
  const int a = MakeGraph(8, 4, false);
  const int b = MakeGraph(8, 4, true);
  ASSERT_GT(a, 0);
  ASSERT_GT(b, 0);
  Fill(a, 8, 4, Source);
  Fill(b, 8, 4, [](int, int) { return Argb(4, 3, 2, 1); });
  ASSERT_EQ(ApplyGraphFilterRectBlt(a, b, 2, 1, 6, 3, 1, 2, Kind(GraphFilterType::Hsb), 0, 0, 0, 0), 0);
  ASSERT_EQ(DeviceFilterTrace.passes, 2);
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 8; ++x) {
      const bool inside = x >= 1 && x < 5 && y >= 2 && y < 4;
      EXPECT_EQ(Pixel(b, x, y), inside ? Inverted(Source(x + 1, y - 1)) : Argb(4, 3, 2, 1)) << x << "," << y;
    }
  }
}

TEST_F(D3D9FilterTest, ShaderThatCannotBeMadeIsLoggedAndTriedAgainLater) {
  const int a = MakeGraph(4, 4, false);
  const int b = MakeGraph(4, 4, true);
  ASSERT_GT(a, 0);
  ASSERT_GT(b, 0);
  // Before the archive is ready no filter shader can be made.
  ShaderArchive.ready = 0;
  rec::GetRecord().draws.clear();
  // The pass that could not run fails the whole call.
  ASSERT_EQ(ApplyGraphFilterBlt(a, b, Kind(GraphFilterType::Invert_PMA)), -1);
  ShaderArchive.ready = 1;
  EXPECT_TRUE(rec::GetRecord().draws.empty());
  EXPECT_TRUE(Logged("フィルター用シェーダーの作成に失敗しました Invert_PMA.pso"));
  EXPECT_EQ(FilterShaderHandles[kFsInvert + 1], -1);
  // The settings the run put aside are back even so.
  EXPECT_EQ(FilterSavedDrawParams.depthStencil, nullptr);
  ASSERT_EQ(ApplyGraphFilterBlt(a, b, Kind(GraphFilterType::Invert_PMA)), 0);
  EXPECT_GT(FilterShaderHandles[kFsInvert + 1], 0);
  EXPECT_EQ(rec::GetRecord().draws.size(), 1u);
}

// A pass whose shader cannot be made fails: the run logs it, and an
// in-place run does not copy its unwritten work texture over the graph.
TEST_F(D3D9FilterTest, FailedPassIsLoggedAndLeavesAnInPlaceGraphAlone) {
  const int a = MakeGraph(8, 4, true);
  ASSERT_GT(a, 0);
  Fill(a, 8, 4, Source);
  ShaderArchive.ready = 0;
  const std::string failed = "グラフィックフィルターの処理に失敗しました";
  std::size_t logged = 0;
  for (const GraphFilterType kind :
       {GraphFilterType::Invert, GraphFilterType::PremultipliedAlpha, GraphFilterType::InterpolatedAlpha}) {
    SCOPED_TRACE(Kind(kind));
    const int copies = DeviceFilterTrace.finishCopies;
    // The failed pass fails the call, which reports it to the caller.
    EXPECT_EQ(ApplyGraphFilter(a, Kind(kind)), -1);
    EXPECT_EQ(DeviceFilterTrace.finishCopies, copies);
    const std::string log = log_->Bytes();
    std::size_t count = 0;
    for (std::size_t at = log.find(failed); at != std::string::npos; at = log.find(failed, at + 1)) ++count;
    EXPECT_EQ(count, ++logged);
    for (int y = 0; y < 4; ++y) {
      for (int x = 0; x < 8; ++x) EXPECT_EQ(Pixel(a, x, y), Source(x, y)) << x << "," << y;
    }
  }
  ShaderArchive.ready = 1;
}

TEST_F(D3D9FilterTest, GradientMapSamplesItsGraphAsTextureOneAndGivesTheUsersBack) {
  // Texture 1 of the pass is the gradient: the functor returns its texel.
  rec::RegisterPixelFunctor(kFilterGroup, 27, [](const rec::PixelInput& in, float out[4]) {
    in.Sample(1, 0.5f, 0.5f, out);
    return true;
  });
  const int a = MakeGraph(4, 4, false);
  const int b = MakeGraph(4, 4, true);
  const int gradient = MakeGraph(4, 4, false);
  const int users = MakeGraph(4, 4, false);
  ASSERT_GT(a, 0);
  ASSERT_GT(b, 0);
  ASSERT_GT(gradient, 0);
  ASSERT_GT(users, 0);
  Fill(gradient, 4, 4, [](int, int) { return Argb(200, 10, 20, 30); });
  ASSERT_EQ(SetShaderTexture(1, users), 0);
  ASSERT_EQ(ApplyGraphFilterBlt(a, b, Kind(GraphFilterType::GradientMap), gradient, 0), 0);
  EXPECT_EQ(Pixel(b, 2, 2), Argb(200, 10, 20, 30));
  EXPECT_EQ(ShaderSelection.textures[1], users);
  // Without a chroma graph the conversion clears texture 1 for its pass;
  // the user's comes back all the same.
  ASSERT_EQ(ApplyGraphFilterBlt(a, b, Kind(GraphFilterType::YuvToRgb)), 0);
  EXPECT_EQ(ShaderSelection.textures[1], users);
}

TEST_F(D3D9FilterTest, BeginCountsPassesByKind) {
  struct Case {
    int blend, kind, hueLock, passes;
  } const cases[] = {
      {0, 1, 0, 2},   // Gaussian
      {0, 5, 0, 2},   // hue, saturation, brightness: to and from HSL
      {0, 5, 1, 1},   // with the hue locked, one pass
      {0, 23, 0, 2},  // the premultiplied form
      {0, 6, 0, 1},   // invert
      {1, 1, 0, 1},   // a blend run of any kind
  };
  for (const Case& c : cases) {
    FilterPassInfo info{};
    info.blendFlag = c.blend;
    info.kind = c.kind;
    FilterParams params{};
    params.hsbHueKind = c.hueLock;
    ASSERT_EQ(Graphics_HardwareFilter_Begin(&info, &params), 0);
    EXPECT_EQ(info.passCount, c.passes) << c.kind;
    EXPECT_EQ(info.workGraph, 1) << c.kind;
    Graphics_HardwareFilter_End(&info);
  }
  // Without device filters a run is one pass.
  GraphicsSystemFlags.shadersAvailable = 0;
  FilterPassInfo info{};
  info.kind = 1;
  Graphics_HardwareFilter_Begin(&info, nullptr);
  EXPECT_EQ(info.passCount, 1);
  Graphics_HardwareFilter_End(&info);
}

}  // namespace
}  // namespace d3d9filtertest
