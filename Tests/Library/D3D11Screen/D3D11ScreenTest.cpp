// The Direct3D 11 back end's render-target work on the record device: the
// plain copy (stretching, filtering, the wrap sampler, the state it puts
// back), the sub back buffer's format in memory-transfer mode, clearing the
// draw targets, filling and copying into graphs, the full-brightness
// volume and colour function, the flip read back from the swap chain, and
// the release of everything.
#include <algorithm>
#include <array>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "DxGraphicsBackend.h"
#include "DxGraphicsColorMath.h"
#include "DxHandle.h"
#include "DxMemImg.h"
#include "Library/Core/LogTestUtil.h"
#include "Library/D3D11Start/D3D11StartFixture.h"
#include "Windows/DxGraphicsD3D11Draw.h"
#include "Windows/DxGraphicsD3D11Screen.h"
#include "Windows/DxGraphicsD3D11ShaderBank.h"
#include "Windows/DxGraphicsD3D11StateCache.h"
#include "Windows/DxGraphicsTextureSets.h"
#include "Windows/DxWindow.h"
#include "standin/user32.h"

namespace {

using namespace d3d11start;

// 0xAABBGGRR, as an R8G8B8A8 texel reads back.
constexpr std::uint32_t Rgba(std::uint32_t r, std::uint32_t g, std::uint32_t b, std::uint32_t a = 255) {
  return a << 24 | b << 16 | g << 8 | r;
}

// A texture made for a test, with the views it asked for.
struct TestTexture {
  ID3D11Texture2D* texture = nullptr;
  ID3D11ShaderResourceView* view = nullptr;
  ID3D11RenderTargetView* target = nullptr;
  void Release() {
    if (target != nullptr) D3D11Dev_ReleaseRenderTargetView(target);
    if (view != nullptr) D3D11Dev_ReleaseShaderResourceView(view);
    if (texture != nullptr) D3D11Dev_ReleaseTexture2DDirect(texture);
    *this = TestTexture{};
  }
};

class D3D11ScreenTest : public D3D11StartTest {
 protected:
  void SetUp() override {
    Graphics_ResetForTests();
    Handle_ResetForTests();
    Window_ResetForTests();
    D3D11StartTest::SetUp();
  }
  void TearDown() override {
    for (TestTexture& t : textures_) t.Release();
    Graphics_ResetForTests();
    Handle_ResetForTests();
    D3D11StartTest::TearDown();
    Window_ResetForTests();
  }

  // The back end started on the record device (window mode, 64 x 48).
  void Start(const rec::Options& options = {}) {
    Prepare(options);
    ASSERT_EQ(Graphics_D3D11_Startup(), 0);
    ASSERT_EQ(Graphics_D3D11_AfterStartup(), 0);
  }

  // Graph handles and the device back end, for the graph operations.
  void EnableGraphs() {
    ASSERT_EQ(Graphics_RegisterHandleTypes(), 0);
    GraphicsSetupState.setUp = 1;
    GraphicsApiSelector = kGraphicsApiD3D11;
    ScreenModeSettings.colorBits = 32;
    Graphics_InstallBackend(&backend_);
  }

  static int MakeGraph(int width, int height, bool drawable) {
    GraphSetupParams p;
    Graphics_InitGraphSetupParams(&p);
    p.alphaChannel = 1;
    p.drawable = drawable ? 1 : 0;
    const int graph = Handle_Add(HandleType_Graph, 0, -1);
    if (graph < 0) return -1;
    if (Graphics_SetupGraphHandle(p, graph, width, height, p.alphaChannel, 0, 0, 0, -1) < 0) return -1;
    return graph;
  }
  static D3D11TextureSet* SetOf(int graph) {
    return static_cast<D3D11TextureSet*>(GetGraphHandleData(graph)->image->pieces[0].texture);
  }

  // An R8G8B8A8 texture with the given texels (rows of `width`), a shader
  // view and, when asked, a render-target view.
  TestTexture& MakeTexture(int width, int height, const std::vector<std::uint32_t>& texels, bool target) {
    D3D11_TEXTURE2D_DESC d{};
    d.Width = static_cast<UINT>(width);
    d.Height = static_cast<UINT>(height);
    d.MipLevels = 1;
    d.ArraySize = 1;
    d.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
    d.SampleDesc.Count = 1;
    d.BindFlags = D3D11_BIND_SHADER_RESOURCE | (target ? D3D11_BIND_RENDER_TARGET : 0);
    std::vector<std::uint32_t> pixels = texels;
    pixels.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    const D3D11_SUBRESOURCE_DATA init{pixels.data(), static_cast<UINT>(width * 4), 0};
    TestTexture t;
    EXPECT_EQ(D3D11Dev_CreateTexture2DDirect(&d, &init, &t.texture), S_OK);
    D3D11_SHADER_RESOURCE_VIEW_DESC vd{};
    vd.Format = d.Format;
    vd.ViewDimension = D3D11_VIEW_DIMENSION_TEXTURE2D;
    vd.Range.MipLevels = 1;
    EXPECT_EQ(D3D11Dev_CreateShaderResourceViewDirect(t.texture, &vd, &t.view), S_OK);
    if (target) {
      D3D11_RENDER_TARGET_VIEW_DESC rd{};
      rd.Format = d.Format;
      rd.ViewDimension = D3D11_VIEW_DIMENSION_TEXTURE2D;
      EXPECT_EQ(D3D11Dev_CreateRenderTargetViewDirect(t.texture, &rd, &t.target), S_OK);
    }
    textures_.push_back(t);
    return textures_.back();
  }

  static std::vector<std::uint32_t> Row(ID3D11Resource* resource, int y, int width) {
    std::vector<std::uint32_t> out;
    for (int x = 0; x < width; ++x) out.push_back(rec::ReadPixel(resource, 0, static_cast<UINT>(x), static_cast<UINT>(y)));
    return out;
  }

  static int Copy(const TestTexture& from, const TestTexture& to, int bilinear, ID3D11ShaderResourceView* third = nullptr,
                  int wrap = 0) {
    return Graphics_D3D11_SimpleCopy(from.texture, from.view, nullptr, to.texture, to.target, nullptr, bilinear, 0,
                                     nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, third, wrap);
  }

  DeviceGraphicsBackend backend_;
  std::deque<TestTexture> textures_;  // references stay valid as it grows
};

// ---- The full-brightness colour --------------------------------------------------------------

TEST(D3D11ScreenColorTest, FullBrightnessColour) {
  struct Case {
    std::array<int, 3> in, out;
  } const cases[] = {
      {{0, 0, 0}, {255, 255, 255}},
      {{40, 40, 40}, {255, 255, 255}},
      {{128, 64, 0}, {255, 127, 0}},
      // Channel order: the same colour with its channels moved around.
      {{64, 0, 128}, {127, 0, 255}},
      {{0, 128, 64}, {0, 255, 127}},
      // Two equal channels: both at the top, or both at the bottom
      // (s = 255 * 50 / 100 = 127, so the smallest become 128).
      {{200, 200, 0}, {255, 255, 0}},
      {{100, 50, 50}, {255, 128, 128}},
      {{300, 0, 0}, {255, 0, 0}},
      // Clamped to (255, 255, 255) first: a grey, not a division by zero.
      {{300, 255, 255}, {255, 255, 255}},
      {{-5, 0, 0}, {255, 255, 255}},
  };
  for (const Case& c : cases) {
    int r = -1, g = -1, b = -1;
    Graphics_RGBToMaxBrightnessRGB(c.in[0], c.in[1], c.in[2], &r, &g, &b);
    EXPECT_EQ((std::array<int, 3>{r, g, b}), c.out) << c.in[0] << "," << c.in[1] << "," << c.in[2];
  }
}

// The packed draw colour reaches the batch through the front end's
// refresh: alpha from the blend parameter unless blending is off, the tint
// in the order the feature level wants.
TEST(D3D11ScreenColorTest, DrawColourFollowsTintBlendAndOrder) {
  struct Case {
    int order, blendMode, blendParam;
    std::uint32_t tint, packed;
  } const cases[] = {
      {0, 0, 77, 0xFF0000u, 0xFF0000FFu},  // 9_x levels: red in the low byte
      {1, 0, 77, 0xFF0000u, 0xFFFF0000u},
      {1, 1, 128, 0x102030u, 0x80102030u},
      {0, 1, 128, 0x102030u, 0x80302010u},
  };
  Graphics_ResetForTests();
  GraphicsApiSelector = kGraphicsApiD3D11;
  for (const Case& c : cases) {
    GraphicsSystemFlags.vertexColorOrder = c.order;
    GraphicsDrawState.blendMode = c.blendMode;
    GraphicsDrawState.blendParam = c.blendParam;
    GraphicsDrawState.tint = c.tint;
    EXPECT_EQ(Graphics_D3D11_GetDrawVertexColor(), c.packed);
    D3D11Batch.drawColor = 0;
    ASSERT_EQ(Graphics_RefreshDrawColor(), 0);
    EXPECT_EQ(D3D11Batch.drawColor, c.packed);
  }
  Graphics_ResetForTests();
}

TEST_F(D3D11ScreenTest, VolumeHoldsFullBrightnessColours) {
  Start();
  ID3D11Texture3D* volume = D3D11Screen.volume;
  ASSERT_NE(volume, nullptr);
  ASSERT_NE(D3D11Screen.volumeView, nullptr);
  D3D11_SHADER_RESOURCE_VIEW_DESC vd{};
  D3DObject_GetDesc(D3D11Screen.volumeView, &vd);
  EXPECT_EQ(vd.ViewDimension, D3D11_SRV_DIMENSION_TEXTURE3D);
  UINT rowPitch = 0, depthPitch = 0;
  const std::vector<std::uint8_t> bytes = rec::ReadSubresource(volume, 0, &rowPitch, &depthPitch);
  ASSERT_EQ(rowPitch, 512u);
  ASSERT_EQ(depthPitch, 65536u);
  ASSERT_EQ(bytes.size(), 128u * 65536u);
  // Texel (x, y, z) stands for the colour (2x, 2y, 2z), stored B, G, R, A.
  auto texel = [&](int x, int y, int z) {
    const std::size_t at = static_cast<std::size_t>(z) * 65536 + static_cast<std::size_t>(y) * 512 + x * 4;
    return std::array<int, 4>{bytes[at], bytes[at + 1], bytes[at + 2], bytes[at + 3]};
  };
  EXPECT_EQ(texel(4, 4, 4), (std::array<int, 4>{255, 255, 255, 255}));  // (8, 8, 8): near black
  EXPECT_EQ(texel(7, 0, 7), (std::array<int, 4>{255, 255, 255, 255}));  // (14, 0, 14): still below 16
  EXPECT_EQ(texel(8, 0, 0), (std::array<int, 4>{0, 0, 255, 255}));      // (16, 0, 0) -> red
  EXPECT_EQ(texel(64, 32, 0), (std::array<int, 4>{0, 127, 255, 255}));  // (128, 64, 0) -> (255, 127, 0)
  EXPECT_EQ(texel(20, 20, 20), (std::array<int, 4>{255, 255, 255, 255}));
}

// ---- Plain copy --------------------------------------------------------------------------------

TEST_F(D3D11ScreenTest, CopyWithoutRectanglesStretchesTheWholeSource) {
  Start();
  const std::uint32_t a = Rgba(255, 0, 0), b = Rgba(0, 255, 0), c = Rgba(0, 0, 255), d = Rgba(255, 255, 255);
  const TestTexture& source = MakeTexture(2, 2, {a, b, c, d}, false);
  const TestTexture& dest = MakeTexture(4, 4, {}, true);
  ASSERT_EQ(Copy(source, dest, 0), 0);
  EXPECT_EQ(Row(dest.texture, 0, 4), (std::vector<std::uint32_t>{a, a, b, b}));
  EXPECT_EQ(Row(dest.texture, 1, 4), (std::vector<std::uint32_t>{a, a, b, b}));
  EXPECT_EQ(Row(dest.texture, 2, 4), (std::vector<std::uint32_t>{c, c, d, d}));
  EXPECT_EQ(Row(dest.texture, 3, 4), (std::vector<std::uint32_t>{c, c, d, d}));

  // Rectangles on both sides: the source's right column into the middle.
  const TestTexture& other = MakeTexture(4, 2, {}, true);
  const RECT from{1, 0, 2, 2}, to{1, 0, 3, 2};
  ASSERT_EQ(Graphics_D3D11_SimpleCopy(source.texture, source.view, &from, other.texture, other.target, &to, 0, 0,
                                      nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0),
            0);
  EXPECT_EQ(Row(other.texture, 0, 4), (std::vector<std::uint32_t>{0, b, b, 0}));
  EXPECT_EQ(Row(other.texture, 1, 4), (std::vector<std::uint32_t>{0, d, d, 0}));
}

TEST_F(D3D11ScreenTest, CopySamplingFollowsTheFlags) {
  Start();
  const TestTexture& source = MakeTexture(2, 1, {Rgba(0, 0, 0), Rgba(255, 255, 255)}, false);
  const TestTexture& wrapped = MakeTexture(1, 1, {Rgba(1, 2, 3)}, false);
  const TestTexture& dest = MakeTexture(4, 1, {}, true);

  ASSERT_EQ(Copy(source, dest, 0), 0);
  const std::vector<std::uint32_t> point = Row(dest.texture, 0, 4);
  EXPECT_EQ(point, (std::vector<std::uint32_t>{Rgba(0, 0, 0), Rgba(0, 0, 0), Rgba(255, 255, 255),
                                               Rgba(255, 255, 255)}));
  rec::RecordedDraw draw = rec::GetRecord().draws.back();
  EXPECT_EQ(draw.state.samplers[0].Filter, D3D11_FILTER_MIN_MAG_MIP_POINT);
  EXPECT_EQ(draw.state.samplers[2].AddressU, D3D11_TEXTURE_ADDRESS_CLAMP);
  EXPECT_EQ(draw.state.topology, D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP);
  EXPECT_EQ(draw.vertexCount, 4u);
  EXPECT_EQ(draw.stride, 24u);

  // Bilinear: the two middle pixels fall between the texels.
  ASSERT_EQ(Copy(source, dest, 1, wrapped.view, 1), 0);
  const std::vector<std::uint32_t> linear = Row(dest.texture, 0, 4);
  for (int x : {1, 2}) {
    const std::uint32_t red = linear[x] & 0xFF;
    EXPECT_GT(red, 0u) << x;
    EXPECT_LT(red, 255u) << x;
  }
  EXPECT_LT(linear[1] & 0xFF, linear[2] & 0xFF);
  draw = rec::GetRecord().draws.back();
  EXPECT_EQ(draw.state.samplers[0].Filter, D3D11_FILTER_MIN_MAG_MIP_LINEAR);
  EXPECT_EQ(draw.state.samplers[1].Filter, D3D11_FILTER_MIN_MAG_MIP_LINEAR);
  // The third texture goes through the point sampler with wrap addressing.
  EXPECT_EQ(draw.state.samplers[2].Filter, D3D11_FILTER_MIN_MAG_MIP_POINT);
  EXPECT_EQ(draw.state.samplers[2].AddressU, D3D11_TEXTURE_ADDRESS_WRAP);
  EXPECT_EQ(draw.state.samplers[2].AddressV, D3D11_TEXTURE_ADDRESS_WRAP);
  EXPECT_EQ(D3D11Screen.drawCalls, 2u);
}

// Corners given one by one (the 72-byte form): texture coordinates
// mirrored left to right mirror the picture.
TEST_F(D3D11ScreenTest, ExplicitQuadTakesItsCorners) {
  Start();
  const std::uint32_t a = Rgba(255, 0, 0), b = Rgba(0, 0, 255);
  const TestTexture& source = MakeTexture(2, 1, {a, b}, false);
  const TestTexture& dest = MakeTexture(4, 2, {}, true);
  float quad[4][21] = {};
  const float corners[4][4] = {{0, 0, 1, 0}, {4, 0, 0, 0}, {0, 2, 1, 1}, {4, 2, 0, 1}};  // x, y, u, v
  for (int i = 0; i < 4; ++i) std::copy(corners[i], corners[i] + 4, quad[i]);
  ASSERT_EQ(Graphics_D3D11_SimpleCopy(source.texture, source.view, nullptr, dest.texture, dest.target, nullptr, 0, 0,
                                      nullptr, nullptr, nullptr, nullptr, nullptr, &quad[0][0], nullptr, 0),
            0);
  EXPECT_EQ(Row(dest.texture, 0, 4), (std::vector<std::uint32_t>{b, b, a, a}));
  EXPECT_EQ(Row(dest.texture, 1, 4), (std::vector<std::uint32_t>{b, b, a, a}));
  EXPECT_EQ(rec::GetRecord().draws.back().stride, 72u);
}

TEST_F(D3D11ScreenTest, CopyPutsBackWhatTheCacheHolds) {
  Start();
  // Something other than the copy's own states, committed to the device.
  Graphics_D3D11_StateCache_SetBlend(1, 0, 0, 0, 0, 0, 0, 0, 0);
  Graphics_D3D11_StateCache_SetSamplerFilter(1, -1);
  Graphics_D3D11_StateCache_SetViewportRect(3, 4, 40, 30);
  ASSERT_EQ(Graphics_D3D11_StateCache_Commit(), 0);
  const TestTexture& source = MakeTexture(2, 2, {Rgba(9, 9, 9)}, false);
  const TestTexture& dest = MakeTexture(8, 8, {}, true);
  const TestTexture& slot1 = MakeTexture(1, 1, {}, false);
  ID3D11ShaderResourceView* bound[2] = {nullptr, slot1.view};
  Graphics_D3D11_StateCache_SetPSTextures(0, 2, bound);
  const rec::BoundState before = rec::GetRecord().current;
  const std::vector<std::string> callsBefore = rec::GetRecord().calls;

  ASSERT_EQ(Copy(source, dest, 1), 0);
  const rec::BoundState& after = rec::GetRecord().current;
  const D3D11StateCacheRecord& c = D3D11StateCache;
  EXPECT_EQ(after.topology, static_cast<D3D11_PRIMITIVE_TOPOLOGY>(c.primitiveTopology));
  EXPECT_EQ(std::memcmp(&after.viewport, &c.viewport, sizeof c.viewport), 0);
  EXPECT_EQ(after.viewport.TopLeftX, 3.0f);
  EXPECT_EQ(std::memcmp(&after.blend, &before.blend, sizeof before.blend), 0);
  EXPECT_EQ(after.blendBound, before.blendBound);
  EXPECT_EQ(std::memcmp(&after.rasterizer, &before.rasterizer, sizeof before.rasterizer), 0);
  EXPECT_EQ(std::memcmp(&after.depthStencil, &before.depthStencil, sizeof before.depthStencil), 0);
  for (int slot = 0; slot < 3; ++slot) {
    EXPECT_EQ(after.samplerBound[slot], before.samplerBound[slot]) << slot;
    EXPECT_EQ(std::memcmp(&after.samplers[slot], &before.samplers[slot], sizeof before.samplers[slot]), 0) << slot;
  }
  EXPECT_EQ(after.renderTargetCount, before.renderTargetCount);
  EXPECT_EQ(after.textureBound, before.textureBound);
  // The render targets and the third shader slot go back as they were.
  auto last = [](const std::vector<std::string>& calls, const std::string& prefix) {
    for (auto it = calls.rbegin(); it != calls.rend(); ++it) {
      if (it->rfind(prefix, 0) == 0) return *it;
    }
    return std::string();
  };
  EXPECT_EQ(last(rec::GetRecord().calls, "OMSetRenderTargets"), last(callsBefore, "OMSetRenderTargets"));
  // Slot 1 held a view before the copy bound its own there; slots 0 and 2
  // were empty.
  const std::string slot1Call = last(callsBefore, "PSSetShaderResources");
  const std::string prefix = "PSSetShaderResources 1 1 ";
  ASSERT_EQ(slot1Call.rfind(prefix, 0), 0u);
  EXPECT_EQ(last(rec::GetRecord().calls, "PSSetShaderResources"),
            "PSSetShaderResources 0 3 null " + slot1Call.substr(prefix.size()) + " null");
}

// ---- Sub back buffer -----------------------------------------------------------------------------

TEST_F(D3D11ScreenTest, MemoryTransferFormatFollowsTheLayout) {
  struct Case {
    const char* name;
    int layout;
    std::vector<DXGI_FORMAT> refused;
    DXGI_FORMAT format;
    int conversionBytes;  // 0: no conversion memory
  } const cases[] = {
      {"X8R8G8B8", 4, {}, DXGI_FORMAT_B8G8R8A8_UNORM, 0},
      {"X8R8G8B8 without BGRA", 4, {DXGI_FORMAT_B8G8R8A8_UNORM}, DXGI_FORMAT_R8G8B8A8_UNORM, 4},
      {"X8B8G8R8", 3, {}, DXGI_FORMAT_R8G8B8A8_UNORM, 0},
      {"X1R5G5B5", 2, {}, DXGI_FORMAT_B5G5R5A1_UNORM, 0},
      {"X1R5G5B5 without 5551", 2, {DXGI_FORMAT_B5G5R5A1_UNORM}, DXGI_FORMAT_B5G6R5_UNORM, 2},
      {"16-bit other masks", 1, {}, DXGI_FORMAT_B5G5R5A1_UNORM, 2},
      {"R5G6B5", 0, {}, DXGI_FORMAT_B5G6R5_UNORM, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Reset();
    rec::Options options;
    options.refusedFormats = c.refused;
    Start(options);
    D3D11Screen.memoryTransfer = 1;
    D3D11Screen.memoryLayout = c.layout;
    ASSERT_EQ(Graphics_D3D11_SubBackBuffer_Setup(), 0);
    EXPECT_EQ(D3D11Screen.subFormat, c.format);
    EXPECT_EQ(D3D11Screen.conversion != nullptr, c.conversionBytes != 0);
    EXPECT_EQ(D3D11Screen.conversionPitch, 64 * c.conversionBytes);
    // The device never draws into it: no target view, no multisampling.
    EXPECT_EQ(D3D11Screen.subTarget, nullptr);
    EXPECT_EQ(D3D11Screen.subMultisample, nullptr);
    D3D11_TEXTURE2D_DESC d{};
    D3D11Tex2D_GetDesc(D3D11Screen.subTexture, &d);
    EXPECT_EQ(d.BindFlags, D3D11_BIND_SHADER_RESOURCE);
    EXPECT_EQ(d.Width, 64u);
    EXPECT_EQ(d.Height, 48u);
    EXPECT_EQ(Graphics_D3D11_SubBackBuffer_Terminate(), 1);
    EXPECT_EQ(D3D11Screen.conversion, nullptr);
    Graphics_D3D11_End();
    D3D11Screen = D3D11ScreenRecord{};
  }
}

TEST_F(D3D11ScreenTest, SubBackBufferTakesOverAsRenderTarget) {
  Start();
  // What the back buffer showed carries over.
  const float green[4] = {0, 1, 0, 1};
  D3D11Ctx_ClearRenderTargetViewDirect(Main().backBufferRTV, green);
  ASSERT_EQ(Graphics_D3D11_SubBackBuffer_Setup(), 0);
  ASSERT_NE(D3D11Screen.subTarget, nullptr);
  EXPECT_EQ(rec::ReadPixel(D3D11Screen.subTexture, 0, 10, 10), Rgba(0, 255, 0));
  // The back buffer itself is cleared, and the cache draws into the sub one.
  EXPECT_EQ(rec::ReadPixel(Main().backBuffer, 0, 10, 10), 0u);
  EXPECT_EQ(D3D11StateCache.renderTargetView[0], D3D11Screen.subTarget);
  // A second set-up keeps what exists.
  ID3D11Texture2D* made = D3D11Screen.subTexture;
  ASSERT_EQ(Graphics_D3D11_SubBackBuffer_Setup(), 0);
  EXPECT_EQ(D3D11Screen.subTexture, made);
  EXPECT_EQ(Graphics_D3D11_SubBackBuffer_Terminate(), 1);
  EXPECT_EQ(D3D11StateCache.renderTargetView[0], nullptr);
  EXPECT_EQ(Graphics_D3D11_SubBackBuffer_Terminate(), 0);
}

// A step that fails leaves no part behind, and the next set-up makes the
// whole buffer.
TEST_F(D3D11ScreenTest, FailedSubBackBufferLeavesNothingHalfMade) {
  Start();
  const D3D11LiveObjectCountsRecord before = D3D11LiveObjectCounts;
  logtest::LogCapture log;
  rec::Options failing;
  failing.failCreationAt = 2;  // the render-target view, after the texture
  rec::Register(failing);
  EXPECT_EQ(Graphics_D3D11_SubBackBuffer_Setup(), -1);
  EXPECT_TRUE(log.Contains("サブバックバッファ用レンダーターゲットビューの作成に失敗しました  Format:28  SizeX:64  SizeY:48"));
  EXPECT_EQ(D3D11Screen.subTexture, nullptr);
  for (int kind = 0; kind < kD3D11ObjectKindCount; ++kind) {
    EXPECT_EQ(D3D11LiveObjectCounts.count[kind], before.count[kind]) << kind;
  }
  ASSERT_EQ(Graphics_D3D11_SubBackBuffer_Setup(), 0);
  EXPECT_NE(D3D11Screen.subTarget, nullptr);
  EXPECT_NE(D3D11Screen.subView, nullptr);
}

// Creation failures: the copy states keep what was made and a second
// set-up makes only the rest; the volume keeps nothing.
TEST_F(D3D11ScreenTest, CopyStateAndVolumeFailures) {
  Start();
  Graphics_D3D11_SimpleCopy_Terminate();
  Graphics_D3D11_MaxLuminanceVolume_Release();
  const D3D11LiveObjectCountsRecord before = D3D11LiveObjectCounts;
  logtest::LogCapture log;
  rec::Options failing;
  failing.failCreationAt = 3;  // the point sampler, after both blend states
  rec::Register(failing);
  EXPECT_EQ(Graphics_D3D11_SimpleCopy_Setup(), -1);
  EXPECT_TRUE(log.Contains("最近点サンプリング単純転送用の ID3D11SamplerState の作成に失敗しました"));
  ASSERT_NE(D3D11Screen.copyBlend, nullptr);
  ID3D11BlendState* kept = D3D11Screen.copyBlend;
  EXPECT_EQ(D3D11Screen.copySamplers[0], nullptr);
  EXPECT_EQ(Graphics_D3D11_SimpleCopy_Setup(), 0);
  EXPECT_EQ(D3D11Screen.copyBlend, kept);
  EXPECT_NE(D3D11Screen.copyDepthStencil, nullptr);

  rec::Options failView;
  failView.failCreationAt = 2;  // the volume's view, after its texture
  rec::Register(failView);
  EXPECT_EQ(Graphics_D3D11_MaxLuminanceVolume_Create(), -1);
  EXPECT_TRUE(log.Contains("ボリュームテクスチャ用シェーダーリソースビューの作成に失敗しました"));
  EXPECT_EQ(D3D11Screen.volume, nullptr);
  EXPECT_EQ(D3D11LiveObjectCounts.count[kD3D11Texture3D], before.count[kD3D11Texture3D]);
  EXPECT_EQ(Graphics_D3D11_MaxLuminanceVolume_Create(), 0);
}

// ---- Clearing, filling, copying into graphs -----------------------------------------------------------

TEST_F(D3D11ScreenTest, ClearDrawTargetsBySlotValue) {
  Start();
  GraphicsScreenSettings.backgroundColor[0] = 10;
  GraphicsScreenSettings.backgroundColor[1] = 20;
  GraphicsScreenSettings.backgroundColor[2] = 30;
  const std::uint32_t old = Rgba(7, 7, 7);
  const std::uint32_t background = Rgba(10, 20, 30);
  const TestTexture& one = MakeTexture(2, 2, {old}, true);
  const TestTexture& two = MakeTexture(2, 2, {old}, true);
  Graphics_D3D11_StateCache_SetRenderTarget(one.texture, one.target, 1);
  Graphics_D3D11_StateCache_SetRenderTarget(two.texture, two.target, 2);
  struct Case {
    const char* name;
    int slot0, slot1, slot2;
    bool screen, first, second;
  } const cases[] = {
      {"-6 in slot 1", DX_SCREEN_BACK, -6, 0, true, true, false},
      {"a screen value beyond slot 0", DX_SCREEN_BACK, DX_SCREEN_BACK, -6, true, false, true},
      {"nothing bound", 0, 0, 0, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (ID3D11RenderTargetView* v : {one.target, two.target, Main().backBufferRTV}) {
      const float grey[4] = {7 / 255.0f, 7 / 255.0f, 7 / 255.0f, 1};
      D3D11Ctx_ClearRenderTargetViewDirect(v, grey);
    }
    GraphicsDrawState.drawTarget = c.slot0;
    GraphicsDrawState.renderTarget[1] = c.slot1;
    GraphicsDrawState.renderTarget[2] = c.slot2;
    ASSERT_EQ(Graphics_D3D11_ClearDrawTargets(), 0);
    EXPECT_EQ(rec::ReadPixel(Main().backBuffer, 0, 1, 1), c.screen ? background : old);
    EXPECT_EQ(rec::ReadPixel(one.texture, 0, 1, 1), c.first ? background : old);
    EXPECT_EQ(rec::ReadPixel(two.texture, 0, 1, 1), c.second ? background : old);
  }
  // The depth buffer goes back to 1.
  EXPECT_NE(rec::GetRecord().calls.end(),
            std::find_if(rec::GetRecord().calls.begin(), rec::GetRecord().calls.end(),
                         [](const std::string& s) { return s.rfind("ClearDepthStencilView", 0) == 0; }));
}

TEST_F(D3D11ScreenTest, FillAndCopyIntoGraphs) {
  Start();
  EnableGraphs();
  const int drawable = MakeGraph(4, 4, true);
  const int plain = MakeGraph(4, 4, false);
  ASSERT_GT(drawable, 0);
  ASSERT_GT(plain, 0);
  EXPECT_EQ(Graphics_D3D11_FillGraph(GetGraphHandleData(plain), 1, 2, 3, 4), 2);
  EXPECT_EQ(Graphics_D3D11_FillGraph(nullptr, 1, 2, 3, 4), -1);
  // Texels as the graph's format holds them (red and blue may trade places).
  const bool bgra = SetOf(drawable)->format != DXGI_FORMAT_R8G8B8A8_UNORM;
  const auto texel = [bgra](std::uint32_t r, std::uint32_t g, std::uint32_t b) {
    return bgra ? Rgba(b, g, r) : Rgba(r, g, b);
  };
  ASSERT_EQ(Graphics_D3D11_FillGraph(GetGraphHandleData(drawable), 255, 0, 0, 255), 0);
  EXPECT_EQ(rec::ReadPixel(SetOf(drawable)->texture, 0, 3, 3), texel(255, 0, 0));

  // From the screen (the sub back buffer) into the graph at (1, 1).
  ASSERT_EQ(Graphics_D3D11_SubBackBuffer_Setup(), 0);
  const float screenBlue[4] = {0, 0, 1, 1};
  D3D11Ctx_ClearRenderTargetViewDirect(D3D11Screen.subTarget, screenBlue);
  ASSERT_EQ(Graphics_D3D11_CopyToGraph(drawable, -1, 0, RECT{0, 0, 2, 2}, 1, 1), 0);
  const std::uint32_t red = texel(255, 0, 0), blue = texel(0, 0, 255);
  EXPECT_EQ(Row(SetOf(drawable)->texture, 0, 4), (std::vector<std::uint32_t>(4, red)));
  EXPECT_EQ(Row(SetOf(drawable)->texture, 1, 4), (std::vector<std::uint32_t>{red, blue, blue, red}));

  // From one graph into another.
  const int second = MakeGraph(4, 4, true);
  ASSERT_EQ(Graphics_D3D11_FillGraph(GetGraphHandleData(second), 0, 255, 0, 255), 0);
  ASSERT_EQ(Graphics_D3D11_CopyToGraph(drawable, second, 0, RECT{0, 0, 1, 1}, 3, 0), 0);
  EXPECT_EQ(rec::ReadPixel(SetOf(drawable)->texture, 0, 3, 0), texel(0, 255, 0));
  EXPECT_EQ(rec::ReadPixel(SetOf(drawable)->texture, 0, 2, 0), red);
  EXPECT_EQ(Graphics_D3D11_CopyToGraph(-1, second, 0, RECT{0, 0, 1, 1}, 0, 0), -1);

  // A graph as draw target is cleared through its own target view.
  GraphicsScreenSettings.backgroundColor[0] = 40;
  GraphicsDrawState.drawTarget = second;
  ASSERT_EQ(Graphics_D3D11_ClearDrawTargets(), 0);
  EXPECT_EQ(rec::ReadPixel(SetOf(second)->texture, 0, 2, 2) & 0x00FFFFFFu, texel(40, 0, 0) & 0x00FFFFFFu);
}

// ---- Flip ------------------------------------------------------------------------------------------------

// A pattern every pixel of which differs: red = x * 4, green = y * 5.
std::vector<std::uint8_t> Pattern(int width, int height) {
  std::vector<std::uint8_t> bytes;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      bytes.insert(bytes.end(), {static_cast<std::uint8_t>(x * 4), static_cast<std::uint8_t>(y * 5), 9, 255});
    }
  }
  return bytes;
}

// The swap chain keeps what it showed as X8R8G8B8 words: blue first.
std::vector<std::uint8_t> AsPresented(std::vector<std::uint8_t> rgba) {
  for (std::size_t i = 0; i + 3 < rgba.size(); i += 4) std::swap(rgba[i], rgba[i + 2]);
  return rgba;
}

TEST_F(D3D11ScreenTest, FlipPresentsTheSubBackBuffer) {
  Start();
  GraphicsApiSelector = kGraphicsApiD3D11;  // as the back-end choice leaves it
  ASSERT_EQ(Graphics_D3D11_SubBackBuffer_Setup(), 0);
  ASSERT_TRUE(rec::WriteSubresource(D3D11Screen.subTexture, 0, Pattern(64, 48)));
  ASSERT_EQ(Graphics_D3D11_ScreenFlip(), 0);
  UINT width = 0, height = 0;
  const std::vector<std::uint8_t> shown = rec::LastPresented(Main().swapChain, &width, &height);
  ASSERT_EQ(width, 64u);
  ASSERT_EQ(height, 48u);
  EXPECT_EQ(shown, AsPresented(Pattern(64, 48)));
  EXPECT_EQ(D3D11Screen.presents, 1u);
  const auto& calls = rec::GetRecord().calls;
  const auto present = std::find(calls.begin(), calls.end(), "Present 1 0");  // waits for the vertical blank
  ASSERT_NE(present, calls.end());
  EXPECT_EQ(D3D11StateCache.renderTargetView[0], D3D11Screen.subTarget);
  // After the present the cached states go out again, the draw target among them.
  EXPECT_NE(std::find_if(present, calls.end(),
                         [](const std::string& call) { return call.rfind("OMSetRenderTargets ", 0) == 0; }),
            calls.end());

  // A source rectangle wholly off the screen shows nothing.
  D3D11Screen.flipSourceSet = 1;
  D3D11Screen.flipSource = RECT{100, 100, 200, 160};
  EXPECT_EQ(Graphics_D3D11_ScreenFlip(), -1);
  EXPECT_EQ(D3D11Screen.presents, 1u);
}

// Exclusive full screen on the 1920 x 1080 display: the display-sized back
// buffer is cleared to the background around the picture, which sits at
// the top-left unscaled in mode 2 and fills the height, centred, in mode 1.
TEST_F(D3D11ScreenTest, FullScreenFlipPlacesThePicture) {
  struct Case {
    int mode;
    RECT dest;
    std::array<int, 2> background, picture;  // a pixel of each
  } const cases[] = {
      {2, RECT{0, 0, 64, 48}, {100, 100}, {5, 7}},
      // 1080 * 64 / 48 = 1440 wide, (1920 - 1440) / 2 = 240 in.
      {1, RECT{240, 0, 1680, 1080}, {239, 540}, {240, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    Reset();
    Prepare(rec::Options{});
    WindowState.windowMode = 0;
    ScreenModeSettings.scalingModeInEffect = c.mode;
    ScreenModeSettings.scaleFilter = 1;  // point sampling: the corner texel stays exact
    GraphicsScreenSettings.backgroundColor[0] = 10;
    GraphicsScreenSettings.backgroundColor[1] = 20;
    GraphicsScreenSettings.backgroundColor[2] = 30;
    ASSERT_EQ(Graphics_D3D11_Startup(), 0);
    ASSERT_NE(D3D11Screen.subTexture, nullptr);  // made at start in full screen
    ASSERT_TRUE(rec::WriteSubresource(D3D11Screen.subTexture, 0, Pattern(64, 48)));
    ASSERT_EQ(Graphics_D3D11_ScreenFlip(), 0);
    EXPECT_EQ(D3D11Screen.lastDest.left, c.dest.left);
    EXPECT_EQ(D3D11Screen.lastDest.top, c.dest.top);
    EXPECT_EQ(D3D11Screen.lastDest.right, c.dest.right);
    EXPECT_EQ(D3D11Screen.lastDest.bottom, c.dest.bottom);
    UINT width = 0, height = 0;
    const std::vector<std::uint8_t> shown = rec::LastPresented(Main().swapChain, &width, &height);
    ASSERT_EQ(width, 1920u);
    ASSERT_EQ(height, 1080u);
    auto pixel = [&](const std::array<int, 2>& p) {
      const std::size_t at = (static_cast<std::size_t>(p[1]) * width + p[0]) * 4;
      return std::array<int, 3>{shown[at + 2], shown[at + 1], shown[at]};  // r, g, b
    };
    EXPECT_EQ(pixel(c.background), (std::array<int, 3>{10, 20, 30}));
    // Pattern texel (5, 7) at 1:1; texel (0, 0) at the scaled corner.
    EXPECT_EQ(pixel(c.picture), (c.mode == 2 ? std::array<int, 3>{20, 35, 9} : std::array<int, 3>{0, 0, 9}));
    Graphics_D3D11_End();
  }
}

TEST_F(D3D11ScreenTest, NarrowBackBufferShowsPartOfThePicture) {
  Start();
  ASSERT_EQ(Graphics_D3D11_SubBackBuffer_Setup(), 0);
  ASSERT_TRUE(rec::WriteSubresource(D3D11Screen.subTexture, 0, Pattern(64, 48)));
  // The client area is half as wide: the back buffer follows it, and the
  // 64-wide picture keeps its scale, losing its right half.
  WindowState.clientRect = RECT{0, 0, 32, 48};
  ASSERT_EQ(Graphics_D3D11_ScreenFlip(), 0);
  EXPECT_EQ(Main().backBufferDesc.Width, 32u);
  EXPECT_EQ(D3D11Screen.lastSource.right, 64);
  EXPECT_EQ(D3D11Screen.lastDest.right, 64);
  EXPECT_EQ(D3D11Screen.lastSource.bottom, 48);
  UINT width = 0, height = 0;
  const std::vector<std::uint8_t> shown = rec::LastPresented(Main().swapChain, &width, &height);
  ASSERT_EQ(width, 32u);
  const std::vector<std::uint8_t> whole = AsPresented(Pattern(64, 48));
  for (int y : {0, 47}) {
    for (int x : {0, 31}) {
      const std::size_t got = (static_cast<std::size_t>(y) * 32 + x) * 4;
      const std::size_t want = (static_cast<std::size_t>(y) * 64 + x) * 4;
      EXPECT_EQ(shown[got], whole[want]) << x << "," << y;
      EXPECT_EQ(shown[got + 1], whole[want + 1]) << x << "," << y;
    }
  }
}

// In memory-transfer mode the flip sends the CPU screen up first,
// converted when the device has no format that holds it as it is.
TEST_F(D3D11ScreenTest, MemoryTransferFlipShowsTheCpuScreen) {
  for (const bool bgra : {true, false}) {
    SCOPED_TRACE(bgra ? "BGRA texture" : "RGBA texture with conversion");
    Reset();
    rec::Options options;
    if (!bgra) options.refusedFormats = {DXGI_FORMAT_B8G8R8A8_UNORM};
    Start(options);
    D3D11Screen.memoryTransfer = 1;
    D3D11Screen.memoryLayout = 4;
    MEMIMG& screen = SoftwareDrawTargets.screen;
    ASSERT_EQ(MemImg_CreatePlain(&screen, 64, 48, MEMIMG_FORMAT_XRGB8888), 0);
    for (int y = 0; y < 48; ++y) {
      auto* row = reinterpret_cast<std::uint32_t*>(screen.pixels + static_cast<std::ptrdiff_t>(y) * screen.shared->pitch);
      for (int x = 0; x < 64; ++x) row[x] = static_cast<std::uint32_t>(x * 4) << 16 | static_cast<std::uint32_t>(y * 5) << 8 | 9;
    }
    ASSERT_EQ(Graphics_D3D11_ScreenFlip(), 0);
    EXPECT_EQ(D3D11Screen.conversion != nullptr, !bgra);
    UINT width = 0, height = 0;
    const std::vector<std::uint8_t> shown = rec::LastPresented(Main().swapChain, &width, &height);
    ASSERT_EQ(shown.size(), 64u * 48u * 4u);
    const std::vector<std::uint8_t> want = AsPresented(Pattern(64, 48));
    for (std::size_t i = 0; i < shown.size(); i += 4) {
      ASSERT_EQ(shown[i], want[i]) << i / 4;
      ASSERT_EQ(shown[i + 1], want[i + 1]) << i / 4;
      ASSERT_EQ(shown[i + 2], want[i + 2]) << i / 4;
    }
    MemImg_Release(&screen);
    Graphics_D3D11_End();
    D3D11Screen = D3D11ScreenRecord{};
  }
}

// A multisampled screen is resolved before it is shown.
TEST_F(D3D11ScreenTest, MultisampledScreenIsResolvedForTheFlip) {
  D3D11StartupState.screenSampleCount = 4;
  Start();
  ASSERT_EQ(Graphics_D3D11_SubBackBuffer_Setup(), 0);
  ASSERT_NE(D3D11Screen.subMultisample, nullptr);
  D3D11_RENDER_TARGET_VIEW_DESC rd{};
  D3DObject_GetDesc(D3D11Screen.subTarget, &rd);
  EXPECT_EQ(rd.ViewDimension, D3D11_VIEW_DIMENSION_TEXTURE2DMS);
  const float teal[4] = {0, 0.5f, 0.5f, 1};
  D3D11Ctx_ClearRenderTargetViewDirect(D3D11Screen.subTarget, teal);
  ASSERT_EQ(Graphics_D3D11_ScreenFlip(), 0);
  UINT width = 0, height = 0;
  const std::vector<std::uint8_t> shown = rec::LastPresented(Main().swapChain, &width, &height);
  ASSERT_FALSE(shown.empty());
  EXPECT_EQ(shown[0], 128);  // blue
  EXPECT_EQ(shown[1], 128);  // green
  EXPECT_EQ(shown[2], 0);    // red
}

// While the window is inactive and shows its held picture, nothing is shown.
TEST_F(D3D11ScreenTest, InactiveWindowWithHeldPictureSkipsThePresent) {
  Start();
  WindowState.active = 0;
  WindowState.inactiveImageGraph = 1;
  EXPECT_EQ(Graphics_D3D11_ScreenFlip(), 0);
  EXPECT_EQ(D3D11Screen.presents, 0u);
  WindowState.inactiveImageRepaint = 1;
  EXPECT_EQ(Graphics_D3D11_ScreenFlip(), 0);
  EXPECT_EQ(D3D11Screen.presents, 1u);
}

// A maximised window stretches the picture to fit (the window layer's
// zoom); whatever its size, the picture is centred in a larger client area.
TEST_F(D3D11ScreenTest, WindowPlacementOfThePicture) {
  struct Case {
    const char* name;
    int maximized, noStretch;
    double zoom;
    RECT dest;
    POINT cursor;  // where drawing point (2, 4) is shown in the client area
  } const cases[] = {
      // Fit: min(128 / 64, 72 / 48) = 1.5, so 96 x 72 in 128 x 96.
      {"maximised: fitted and centred", 1, 0, 1.0, RECT{16, 12, 112, 84}, POINT{19, 18}},
      {"maximised without stretching", 1, 1, 1.0, RECT{32, 24, 96, 72}, POINT{34, 28}},
      {"zoom 1.5 in a larger client area", 0, 0, 1.5, RECT{16, 12, 112, 84}, POINT{19, 18}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Reset();
    Window_ResetForTests();
    Start();
    GraphicsApiSelector = kGraphicsApiD3D11;  // as the back-end choice leaves it
    WindowState.clientRect = RECT{0, 0, 128, 96};
    WindowState.maximized = c.maximized;
    WindowState.maximizedClientRect = RECT{0, 0, 128, 72};
    WindowState.noStretch = c.noStretch;
    WindowState.zoomX = WindowState.zoomY = c.zoom;
    ASSERT_EQ(Graphics_D3D11_ScreenFlip(), 0);
    EXPECT_EQ(Main().backBufferDesc.Width, 128u);
    EXPECT_EQ(D3D11Screen.lastDest.left, c.dest.left);
    EXPECT_EQ(D3D11Screen.lastDest.top, c.dest.top);
    EXPECT_EQ(D3D11Screen.lastDest.right, c.dest.right);
    EXPECT_EQ(D3D11Screen.lastDest.bottom, c.dest.bottom);
    EXPECT_EQ(D3D11Screen.lastSource.right, 64);
    // The cursor follows the layout the flip used.
    ASSERT_EQ(MoveMouseCursor(2, 4), 0);
    POINT cursor{};
    ASSERT_TRUE(GetCursorPos(&cursor));
    EXPECT_EQ(cursor.x - WindowState.clientRect.left, c.cursor.x);
    EXPECT_EQ(cursor.y - WindowState.clientRect.top, c.cursor.y);
    Graphics_D3D11_End();
    D3D11Screen = D3D11ScreenRecord{};
  }
}

TEST_F(D3D11ScreenTest, FlipThroughTheBackEndAndFailedPresent) {
  rec::Options options;
  options.failPresentAt = 2;
  Start(options);
  GraphicsApiSelector = kGraphicsApiD3D11;
  Graphics_InstallBackend(&backend_);
  EXPECT_EQ(Backend_Flip(), 0);
  EXPECT_NE(D3D11Screen.subTexture, nullptr);
  EXPECT_EQ(Backend_Flip(), -1);
}

// A back end that hands out a blank screen image and notes the lock.
class LockRecordingBackend : public DeviceGraphicsBackend {
 public:
  int LockDrawTarget(const RECT& rect, BASEIMAGE* image, int handle, GraphHandleData*, int surface, int, int readOnly,
                     int) override {
    ++locks;
    lockedRect = rect;
    lockedHandle = handle;
    targetDuringLock = GraphicsDrawState.drawTarget;
    lockedSurface = surface;
    lockedReadOnly = readOnly;
    pixels.assign(static_cast<std::size_t>(rect.right - rect.left) * (rect.bottom - rect.top), 0);
    *image = BASEIMAGE{};
    image->ColorData = *Graphics_D3D11_GetColorDataOfFormat(DXGI_FORMAT_B8G8R8X8_UNORM);
    image->Width = rect.right - rect.left;
    image->Height = rect.bottom - rect.top;
    image->Pitch = image->Width * 4;
    image->Pixels = pixels.data();
    return fail ? -1 : 0;
  }
  int UnlockDrawTarget() override {
    ++unlocks;
    return 0;
  }
  bool fail = false;
  int locks = 0, unlocks = 0, lockedHandle = 0, targetDuringLock = 0, lockedSurface = -1, lockedReadOnly = 0;
  RECT lockedRect{};
  std::vector<std::uint32_t> pixels;
};

// A layered window takes the screen image instead of a present.
TEST_F(D3D11ScreenTest, LayeredWindowGetsTheLockedScreen) {
  Start();
  LockRecordingBackend locking;
  Graphics_InstallBackend(&locking);
  WindowState.layeredWindow = 1;
  const int graph = 0x04000123;  // some graph was the target
  GraphicsDrawState.drawTarget = graph;
  GraphicsDrawState.targetWidth = GraphicsDrawState.targetHeight = 8;
  Graphics_D3D11_ScreenFlip();
  EXPECT_EQ(locking.locks, 1);
  EXPECT_EQ(locking.unlocks, 1);
  EXPECT_EQ(locking.targetDuringLock, DX_SCREEN_BACK);
  EXPECT_EQ(locking.lockedSurface, 0);
  EXPECT_EQ(locking.lockedReadOnly, 1);
  EXPECT_EQ(locking.lockedRect.right, 64);
  EXPECT_EQ(locking.lockedRect.bottom, 48);
  EXPECT_EQ(D3D11Screen.presents, 0u);
  EXPECT_EQ(GraphicsDrawState.drawTarget, graph);
  EXPECT_EQ(GraphicsDrawState.targetWidth, 8);

  locking.fail = true;
  EXPECT_EQ(Graphics_D3D11_ScreenFlip(), -1);
  EXPECT_EQ(D3D11Screen.presents, 0u);
  Graphics_InstallBackend(nullptr);
}

// ---- Release -----------------------------------------------------------------------------------------------

TEST_F(D3D11ScreenTest, ReleasingTheDeviceObjectsBeforeARestoreKeepsOnlyTheDevice) {
  Start();
  EnableGraphs();
  const int graph = MakeGraph(8, 8, true);
  ASSERT_GT(graph, 0);
  ASSERT_EQ(Graphics_D3D11_ScreenFlip(), 0);
  ASSERT_NE(D3D11Screen.subTexture, nullptr);
  const int texturesBefore = D3D11LiveObjectCounts.count[kD3D11Texture2D];
  EXPECT_EQ(Graphics_ReleaseDeviceObjects(), 0);
  // The screen-sized objects and what hangs on handles go; the device, its
  // shaders and state objects stay for the rebuild.
  EXPECT_TRUE(Graphics_D3D11_HasDevice());
  EXPECT_EQ(D3D11Screen.subTexture, nullptr);
  EXPECT_LT(D3D11LiveObjectCounts.count[kD3D11Texture2D], texturesBefore);
  // The graph stays, without its textures, for the reload after the restore.
  EXPECT_EQ(IsValidGraph(graph), 1);
  ASSERT_EQ(Graphics_D3D11_TerminateBackEnd(), 0);
  for (int kind = 0; kind < kD3D11ObjectKindCount; ++kind) EXPECT_EQ(D3D11LiveObjectCounts.count[kind], 0) << kind;
  EXPECT_EQ(rec::LiveObjects(), live_);
  Graphics_InstallBackend(nullptr);
  GraphicsApiSelector = kGraphicsApiNone;
}

TEST_F(D3D11ScreenTest, TerminateBackEndLeavesNothingAlive) {
  Start();
  ASSERT_EQ(Graphics_D3D11_ScreenFlip(), 0);
  ASSERT_NE(D3D11Screen.subTexture, nullptr);
  ASSERT_NE(D3D11Screen.copyBlend, nullptr);
  ASSERT_EQ(Graphics_D3D11_TerminateBackEnd(), 0);
  for (int kind = 0; kind < kD3D11ObjectKindCount; ++kind) EXPECT_EQ(D3D11LiveObjectCounts.count[kind], 0) << kind;
  EXPECT_EQ(rec::LiveObjects(), live_);
  EXPECT_FALSE(Graphics_D3D11_HasDevice());
  EXPECT_EQ(D3D11Screen.subTexture, nullptr);
  EXPECT_EQ(D3D11Screen.volume, nullptr);
  EXPECT_EQ(ShaderCodeBank.baseBlock, nullptr);
  EXPECT_EQ(D3D11StateCache.renderTargetView[0], nullptr);
  // Without a device the operations say so.
  EXPECT_EQ(Graphics_D3D11_ScreenFlip(), -1);
  EXPECT_EQ(Graphics_D3D11_SubBackBuffer_Setup(), -1);
  EXPECT_EQ(Graphics_D3D11_ClearDrawTargets(), 0);
}

}  // namespace
