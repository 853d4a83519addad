// The mask screen on the Direct3D 11 record device: boxes filled under a
// mask read back from the screen and compared with the software
// renderer's masked draws of the same mask; the reverse reading; the mask
// upload clipped to the draw area and the mask; growth keeping the mask
// and the drawing; release leaving nothing alive; a missing format.
//
// The back end's copy pass belongs to another module; the fixture installs
// a small one that draws the quad on the record device with the shader it
// is given. The mask shaders' bodies are the record device's own.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "DxGraphics.h"
#include "DxGraphicsBackend.h"
#include "DxGraphicsDispatch.h"
#include "DxGraphicsSystem.h"
#include "DxHandle.h"
#include "DxMask.h"
#include "Library/Core/LogTestUtil.h"
#include "Library/DeviceMask/SoftwareMaskReference.h"
#include "RuDSyncLoad.h"
#include "Support/D3D11DeviceStart.h"
#include "Windows/DxGraphicsD3D11.h"
#include "Windows/DxGraphicsD3D11Calls.h"
#include "Windows/DxGraphicsD3D11Draw.h"
#include "Windows/DxGraphicsD3D11ShaderBank.h"
#include "Windows/DxGraphicsDeviceMask.h"
#include "Windows/DxGraphicsFormatTables.h"
#include "Windows/DxGraphicsTextureSets.h"
#include "standin/d3d11record.h"

namespace devicemasktest {
namespace {

using namespace GameLib;
using namespace standin;
namespace rec = standin::d3d11record;

// ---- The test copy pass ----------------------------------------------------------------------

struct CopyVertex {
  float x, y, z, rhw;
  std::uint32_t color, specular;
  float u0, v0, u1, v1;
};
static_assert(sizeof(CopyVertex) == 40);

int g_copies = 0;

RECT Whole(ID3D11Texture2D* texture) {
  D3D11_TEXTURE2D_DESC d{};
  D3D11Tex2D_GetDesc(texture, &d);
  return RECT{0, 0, static_cast<LONG>(d.Width), static_cast<LONG>(d.Height)};
}

// One quad from the source rectangle onto the destination rectangle with
// point sampling, drawn directly on the context; the cached states are
// issued again afterwards.
int TestCopy(ID3D11Texture2D* source, ID3D11ShaderResourceView* sourceView, const RECT* sourceRect,
             ID3D11Texture2D* dest, ID3D11RenderTargetView* destView, const RECT* destRect, int, int alphaBlend,
             ID3D11VertexShader*, ID3D11PixelShader* pixelShader, ID3D11Texture2D* second,
             ID3D11ShaderResourceView* secondView, const RECT* secondRect) {
  ++g_copies;
  Graphics_D3D11_FlushVertices(-1, 0);
  const RECT s = sourceRect != nullptr ? *sourceRect : Whole(source);
  const RECT d = destRect != nullptr ? *destRect : Whole(dest);
  const RECT sw = Whole(source);
  const RECT dw = Whole(dest);
  RECT t{};
  RECT tw{0, 0, 1, 1};
  if (second != nullptr) {
    tw = Whole(second);
    t = secondRect != nullptr ? *secondRect : tw;
  }
  auto vertex = [&](int cx, int cy) {
    const LONG sx[2] = {s.left, s.right}, sy[2] = {s.top, s.bottom};
    const LONG dx[2] = {d.left, d.right}, dy[2] = {d.top, d.bottom};
    const LONG tx[2] = {t.left, t.right}, ty[2] = {t.top, t.bottom};
    return CopyVertex{static_cast<float>(dx[cx]),
                      static_cast<float>(dy[cy]),
                      0,
                      1,
                      0xFFFFFFFFu,
                      0,
                      static_cast<float>(sx[cx]) / static_cast<float>(sw.right),
                      static_cast<float>(sy[cy]) / static_cast<float>(sw.bottom),
                      static_cast<float>(tx[cx]) / static_cast<float>(tw.right),
                      static_cast<float>(ty[cy]) / static_cast<float>(tw.bottom)};
  };
  const CopyVertex quad[4] = {vertex(0, 0), vertex(1, 0), vertex(0, 1), vertex(1, 1)};
  D3D11_BUFFER_DESC bd{sizeof quad, D3D11_USAGE_DEFAULT, D3D11_BIND_VERTEX_BUFFER, 0, 0, 0};
  D3D11_SUBRESOURCE_DATA init{quad, 0, 0};
  ID3D11Buffer* buffer = nullptr;
  if (D3D11Dev_CreateBufferDirect(&bd, &init, &buffer) != S_OK) return -1;
  D3D11_SAMPLER_DESC sd{};
  sd.Filter = D3D11_FILTER_MIN_MAG_MIP_POINT;
  sd.AddressU = sd.AddressV = sd.AddressW = D3D11_TEXTURE_ADDRESS_CLAMP;
  sd.MaxAnisotropy = 1;
  sd.MaxLOD = 1000;
  ID3D11SamplerState* sampler = nullptr;
  D3D11Dev_CreateSamplerState(&sd, &sampler);
  D3D11_BLEND_DESC blend{};
  for (D3D11_RENDER_TARGET_BLEND_DESC& rt : blend.RenderTarget) {
    rt = {alphaBlend != 0 ? 1 : 0, D3D11_BLEND_SRC_ALPHA, D3D11_BLEND_INV_SRC_ALPHA, D3D11_BLEND_OP_ADD,
          D3D11_BLEND_ONE, D3D11_BLEND_ZERO, D3D11_BLEND_OP_ADD, D3D11_COLOR_WRITE_ENABLE_ALL};
  }
  ID3D11BlendState* blendState = nullptr;
  D3D11Dev_CreateBlendState(&blend, &blendState);

  D3D11Ctx_OMSetRenderTargets(1, &destView, nullptr);
  const D3D11_VIEWPORT viewport{0, 0, static_cast<float>(dw.right), static_cast<float>(dw.bottom), 0, 1};
  D3D11Ctx_RSSetViewports(1, &viewport);
  ID3D11ShaderResourceView* views[2] = {sourceView, secondView};
  D3D11Ctx_PSSetShaderResources(0, 2, views);
  ID3D11SamplerState* samplers[2] = {sampler, sampler};
  D3D11Ctx_PSSetSamplers(0, 2, samplers);
  const float factor[4] = {1, 1, 1, 1};
  D3D11Ctx_OMSetBlendState(blendState, factor, 0xFFFFFFFFu);
  D3D11Ctx_OMSetDepthStencilState(nullptr, 0);
  D3D11Ctx_IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP);
  D3D11Ctx_IASetInputLayout(nullptr);
  D3D11Ctx_VSSetShader(nullptr, nullptr, 0);
  D3D11Ctx_PSSetShader(pixelShader != nullptr ? pixelShader : D3D11ShaderObjects.simpleCopyPS[0], nullptr, 0);
  const UINT stride = sizeof(CopyVertex);
  const UINT offset = 0;
  D3D11Ctx_IASetVertexBuffers(0, 1, &buffer, &stride, &offset);
  D3D11Ctx_Draw(4, 0);

  D3D11Dev_ReleaseBufferDirect(buffer);
  D3D11Dev_ReleaseSamplerState(sampler);
  D3D11Dev_ReleaseBlendState(blendState);
  Graphics_D3D11_ReapplyAllStates();
  return 0;
}

// ---- The screen the tests draw on ------------------------------------------------------------

struct TestScreen {
  ID3D11Texture2D* texture = nullptr;
  ID3D11ShaderResourceView* view = nullptr;
  ID3D11RenderTargetView* targetView = nullptr;
};
TestScreen g_screen;

int TestScreenTarget(ID3D11Texture2D** texture, ID3D11ShaderResourceView** view, ID3D11RenderTargetView** target) {
  if (g_screen.targetView == nullptr) return -1;
  *texture = g_screen.texture;
  *view = g_screen.view;
  *target = g_screen.targetView;
  return 0;
}

// 0xRRGGBB of each pixel of an R8G8B8A8 texture.
std::vector<std::uint32_t> ReadColors(ID3D11Texture2D* texture) {
  UINT pitch = 0;
  const std::vector<std::uint8_t> bytes = rec::ReadSubresource(texture, 0, &pitch);
  const RECT size = Whole(texture);
  std::vector<std::uint32_t> out;
  for (LONG y = 0; y < size.bottom; ++y) {
    for (LONG x = 0; x < size.right; ++x) {
      const std::uint8_t* p = bytes.data() + static_cast<std::size_t>(y) * pitch + static_cast<std::size_t>(x) * 4;
      out.push_back(static_cast<std::uint32_t>(p[0]) << 16 | static_cast<std::uint32_t>(p[1]) << 8 | p[2]);
    }
  }
  return out;
}

// The R8 bytes of the mask image texture, row by row.
std::vector<std::uint8_t> ReadMaskImage() {
  UINT pitch = 0;
  const std::vector<std::uint8_t> bytes = rec::ReadSubresource(D3D11Mask.imageTexture, 0, &pitch);
  const RECT size = Whole(D3D11Mask.imageTexture);
  std::vector<std::uint8_t> out;
  for (LONG y = 0; y < size.bottom; ++y) {
    const std::uint8_t* row = bytes.data() + static_cast<std::size_t>(y) * pitch;
    out.insert(out.end(), row, row + size.right);
  }
  return out;
}

class D3D11MaskTest : public ::testing::Test {
 protected:
  std::unique_ptr<logtest::LogCapture> log_ = std::make_unique<logtest::LogCapture>();
  DeviceGraphicsBackend backend_;

  void SetUp() override {
    ASyncLoad_ResetForTests();
    Handle_ResetForTests();
    Graphics_ResetForTests();
    g_copies = 0;
  }
  void TearDown() override {
    ReleaseScreen();
    Graphics_D3D11_Shader_ResetForTests();
    Graphics_ResetForTests();
    Handle_ResetForTests();
    rec::Unregister();
  }

  void StartDevice() {
    rec::Register({});
    ASSERT_EQ(testsupport::StartD3D11Device(), 0);
    ASSERT_EQ(Graphics_D3D11_Shader_Setup(), 0);
    ASSERT_EQ(Graphics_D3D11_InputLayout_Batch_Create(), 0);
    D3D11FormatTable.color[49] = DXGI_FORMAT_R8G8B8A8_UNORM;
    D3D11FormatTable.color[50] = DXGI_FORMAT_R8_UNORM;
    ScreenModeSettings.screenWidth = kWidth;
    ScreenModeSettings.screenHeight = kHeight;
    ScreenModeSettings.colorBits = 32;
    ASSERT_EQ(Graphics_RegisterHandleTypes(), 0);
    GraphicsSetupState.setUp = 1;
    GraphicsApiSelector = kGraphicsApiD3D11;
    Graphics_InstallBackend(&backend_);
    GraphicsDrawState.drawRegion = RECT{0, 0, kWidth, kHeight};
    GraphicsDrawState.targetWidth = kWidth;
    GraphicsDrawState.targetHeight = kHeight;
    GraphicsDrawState.tint = 0xFFFFFF;
    ASSERT_EQ(Graphics_ResetDeviceStates(), 0);
    Graphics_RefreshDrawColor();
    ASSERT_EQ(Mask_Initialize(), 0);
    MakeScreen();
    D3D11MaskSeams.screenTarget = TestScreenTarget;
    D3D11MaskSeams.simpleCopy = TestCopy;
    Graphics_D3D11_StateCache_SetRenderTarget(g_screen.texture, g_screen.targetView, 0);
    Graphics_D3D11_StateCache_SetViewportRect(0, 0, kWidth, kHeight);
    const float background[4] = {0x20 / 255.0f, 0x30 / 255.0f, 0x40 / 255.0f, 1.0f};
    D3D11Ctx_ClearRenderTargetViewDirect(g_screen.targetView, background);
  }

  static void MakeScreen() {
    D3D11_TEXTURE2D_DESC d{};
    d.Width = kWidth;
    d.Height = kHeight;
    d.MipLevels = 1;
    d.ArraySize = 1;
    d.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
    d.SampleDesc = {1, 0};
    d.BindFlags = D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_RENDER_TARGET;
    ASSERT_EQ(D3D11Dev_CreateTexture2DDirect(&d, nullptr, &g_screen.texture), S_OK);
    ASSERT_EQ(D3D11Dev_CreateShaderResourceViewDirect(g_screen.texture, nullptr, &g_screen.view), S_OK);
    ASSERT_EQ(D3D11Dev_CreateRenderTargetViewDirect(g_screen.texture, nullptr, &g_screen.targetView), S_OK);
  }
  static void ReleaseScreen() {
    if (g_screen.targetView != nullptr) D3D11Dev_ReleaseRenderTargetView(g_screen.targetView);
    if (g_screen.view != nullptr) D3D11Dev_ReleaseShaderResourceView(g_screen.view);
    if (g_screen.texture != nullptr) D3D11Dev_ReleaseTexture2DDirect(g_screen.texture);
    g_screen = TestScreen{};
  }

  // A 64 x 64 graph of R8G8B8A8 textures (drawable or not) whose texels
  // are `texel(x, y)` (bytes r, g, b, a from the low byte up).
  static int MakeGraph(bool drawable, std::uint32_t (*texel)(int x, int y)) {
    for (int i = 0; i < 49; ++i) D3D11FormatTable.color[i] = DXGI_FORMAT_R8G8B8A8_UNORM;
    D3D11FormatTable.depth[0] = {DXGI_FORMAT_D16_UNORM, DXGI_FORMAT_R16_UNORM, DXGI_FORMAT_D16_UNORM};
    GraphicsSystemFlags.maxTextureSize = 1024;
    GraphSetupParams p;
    Graphics_InitGraphSetupParams(&p);
    p.alphaChannel = 1;
    p.drawable = drawable ? 1 : 0;
    const int graph = Handle_Add(HandleType_Graph, 0, -1);
    if (graph < 0 || Graphics_SetupGraphHandle(p, graph, 64, 64, 1, 0, 0, 0, -1) < 0) return -1;
    const auto* set = static_cast<const D3D11TextureSet*>(GetGraphHandleData(graph)->image->pieces[0].texture);
    if (set == nullptr || set->texture == nullptr) return -1;
    UINT pitch = 0;
    std::vector<std::uint8_t> bytes = rec::ReadSubresource(set->texture, 0, &pitch);
    for (int y = 0; y < 64; ++y) {
      for (int x = 0; x < 64; ++x) {
        const std::uint32_t t = texel(x, y);
        std::memcpy(bytes.data() + static_cast<std::size_t>(y) * pitch + static_cast<std::size_t>(x) * 4, &t, 4);
      }
    }
    return rec::WriteSubresource(set->texture, 0, bytes) ? graph : -1;
  }
  static const D3D11TextureSet* SetOf(int graph) {
    return static_cast<const D3D11TextureSet*>(GetGraphHandleData(graph)->image->pieces[0].texture);
  }

  // The boxes under the mask on the device; the screen's colours.
  std::vector<std::uint32_t> DeviceMaskedBoxes(MaskPattern pattern, bool reverse, const std::vector<Box>& boxes) {
    EXPECT_EQ(SetupMaskScreen(), 0);
    EXPECT_EQ(D3D11StateCache.renderTargetView[0], D3D11Mask.screenTargetView);
    DeviceMaskSettings.reverse = reverse ? 1 : 0;
    FillMaskBuffer(pattern, false);
    // As the front end's mask-image draw does after writing the buffer.
    Backend_MaskUpload(RECT{0, 0, kWidth, kHeight});
    for (const Box& b : boxes) EXPECT_EQ(DrawRect(b.x1, b.y1, b.x2, b.y2, static_cast<int>(b.color), 1), 0);
    Graphics_D3D11_FlushVertices(-1, 0);
    return ReadColors(g_screen.texture);
  }
};

// Each case: the device draws under the mask (reversed or not); the
// software renderer draws under the same mask, or under its opposite for
// the reversed reading.
TEST_F(D3D11MaskTest, MaskedBoxesMatchTheSoftwareRenderersMaskedDraws) {
  struct Case {
    const char* name;
    MaskPattern pattern;
    bool reverse;
  };
  const Case cases[] = {
      {"open", OpenMask, false},          {"closed", ClosedMask, false},   {"checker", CheckerMask, false},
      {"stripes", StripeMask, false},     {"open reversed", OpenMask, true}, {"checker reversed", CheckerMask, true},
      {"stripes reversed", StripeMask, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::uint32_t> software = SoftwareMaskedBoxes(c.pattern, c.reverse, CaseBoxes());
    ASSERT_EQ(software.size(), static_cast<std::size_t>(kWidth * kHeight));
    StartDevice();
    if (HasFatalFailure()) return;
    g_copies = 0;
    EXPECT_TRUE(SameScreens(DeviceMaskedBoxes(c.pattern, c.reverse, CaseBoxes()), software));
    // A prepare and an apply per box.
    EXPECT_EQ(g_copies, 6);
    TearDown();
    SetUp();
  }
}

// The fill after the front end cleared its buffer uploads the whole mask
// again: a closed mask holds every draw back, an open one lets it through.
TEST_F(D3D11MaskTest, ClearingTheMaskReachesTheDevice) {
  StartDevice();
  ASSERT_EQ(SetupMaskScreen(), 0);
  ASSERT_EQ(ClearMaskScreen(1), 0);
  EXPECT_EQ(ReadMaskImage(), std::vector<std::uint8_t>(kWidth * kHeight, 0xFF));
  const std::vector<std::uint32_t> before = ReadColors(g_screen.texture);
  ASSERT_EQ(DrawRect(5, 5, 50, 50, 0xFF0000, 1), 0);
  EXPECT_EQ(ReadColors(g_screen.texture), before);
  ASSERT_EQ(ClearMaskScreen(0), 0);
  EXPECT_EQ(ReadMaskImage(), std::vector<std::uint8_t>(kWidth * kHeight, 0));
  ASSERT_EQ(DrawRect(5, 5, 50, 50, 0xFF0000, 1), 0);
  EXPECT_EQ(ReadColors(g_screen.texture)[10 * kWidth + 10], 0xFF0000u);
}

// The upload takes only what lies inside the draw area and the mask, so the
// CPU image is never read past its rows; an empty box uploads nothing.
TEST_F(D3D11MaskTest, UploadsAreClippedToTheDrawAreaAndTheMask) {
  StartDevice();
  ASSERT_EQ(SetupMaskScreen(), 0);
  FillMaskBuffer([](int x, int y) { return static_cast<std::uint8_t>(1 + (x + y) % 200); }, false);
  struct Case {
    RECT rect, area;
    RECT expected;  // texels that take the CPU values; empty: none
  };
  const Case cases[] = {
      // A draw area larger than the mask (a larger draw target).
      {{600, 440, 700, 520}, {0, 0, 1000, 1000}, {600, 440, kWidth, kHeight}},  // past the mask
      {{-20, -10, 8, 6}, {0, 0, kWidth, kHeight}, {0, 0, 8, 6}},                    // before it
      {{0, 0, 100, 100}, {10, 20, 30, 40}, {10, 20, 30, 40}},                        // the draw area cuts
      {{5, 5, 5, 50}, {0, 0, kWidth, kHeight}, {0, 0, 0, 0}},                        // empty
      {{50, 60, 40, 70}, {0, 0, kWidth, kHeight}, {0, 0, 0, 0}},                     // reversed
      {{700, 500, 800, 600}, {0, 0, kWidth, kHeight}, {0, 0, 0, 0}},                 // wholly outside
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.rect.left << "," << c.rect.top << "," << c.rect.right << ","
                                      << c.rect.bottom);
    ASSERT_EQ(Graphics_D3D11_Mask_FillImage(0), 0);  // the texture back to the buffer...
    const std::vector<std::uint8_t> cpu = ReadMaskImage();
    std::vector<std::uint8_t> zero(cpu.size(), 0);
    D3D11_BOX all{0, 0, 0, kWidth, kHeight, 1};
    D3D11Ctx_UpdateSubresourceDirect(D3D11Mask.imageTexture, 0, &all, zero.data(), kWidth, 0);  // ...then cleared
    GraphicsDrawState.drawRegion = c.area;
    rec::Clear();
    EXPECT_EQ(Graphics_D3D11_Mask_UploadImage(c.rect), 0);
    GraphicsDrawState.drawRegion = RECT{0, 0, kWidth, kHeight};
    const bool empty = c.expected.left >= c.expected.right;
    int updates = 0;
    for (const std::string& call : rec::GetRecord().calls) updates += call.rfind("UpdateSubresource", 0) == 0;
    EXPECT_EQ(updates, empty ? 0 : 1);
    const std::vector<std::uint8_t> texels = ReadMaskImage();
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        const bool in = x >= c.expected.left && x < c.expected.right && y >= c.expected.top && y < c.expected.bottom;
        const std::size_t i = static_cast<std::size_t>(y) * kWidth + x;
        ASSERT_EQ(texels[i], in ? cpu[i] : 0) << x << "," << y;
      }
    }
  }
}

// A growth keeps the mask values and the mask screen's drawing of the old
// area and moves the target binding to the new screen; with the copy pass
// left at its default the region copy does the work.
TEST_F(D3D11MaskTest, GrowingKeepsTheMaskAndTheDrawing) {
  StartDevice();
  D3D11MaskSeams.simpleCopy = nullptr;
  ASSERT_EQ(Mask_ResizeScreen(1, 40, 30), 0);
  MaskScreenState.screenExists = 1;
  ASSERT_EQ(EnableMaskScreen(1), 0);
  ASSERT_EQ(D3D11StateCache.renderTargetView[0], D3D11Mask.screenTargetView);
  FillMaskBuffer(CheckerMask, false);
  Backend_MaskUpload(RECT{0, 0, 40, 30});
  const float drawn[4] = {1, 0, 0, 1};
  D3D11Ctx_ClearRenderTargetViewDirect(D3D11Mask.screenTargetView, drawn);
  ID3D11RenderTargetView* oldView = D3D11Mask.screenTargetView;

  ASSERT_EQ(Mask_ResizeScreen(1, 100, 70), 0);
  EXPECT_NE(D3D11Mask.screenTargetView, oldView);
  EXPECT_EQ(D3D11StateCache.renderTargetView[0], D3D11Mask.screenTargetView);
  EXPECT_EQ(D3D11Mask.width, 100);
  const std::vector<std::uint8_t> mask = ReadMaskImage();
  const std::vector<std::uint32_t> screen = ReadColors(D3D11Mask.screenTexture);
  ASSERT_EQ(mask.size(), 100u * 70u);
  for (int y = 0; y < 70; ++y) {
    for (int x = 0; x < 100; ++x) {
      const bool old = x < 40 && y < 30;
      const std::size_t i = static_cast<std::size_t>(y) * 100 + x;
      ASSERT_EQ(mask[i], old ? CheckerMask(x, y) : 0) << x << "," << y;
      ASSERT_EQ(screen[i], old ? 0xFF0000u : 0u) << x << "," << y;
    }
  }
}

// Set-up, growth, a masked draw and release of the mask screen with the
// mask on: every object made is gone again, and drawing goes back to the
// screen. A first round warms the state objects the draws keep cached.
TEST_F(D3D11MaskTest, ReleaseLeavesNothingAlive) {
  StartDevice();
  long live = 0;
  D3D11LiveObjectCountsRecord counts{};
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    live = rec::LiveObjects();
    counts = D3D11LiveObjectCounts;
    ASSERT_EQ(Mask_ResizeScreen(1, 40, 30), 0);
    MaskScreenState.screenExists = 1;
    ASSERT_EQ(EnableMaskScreen(1), 0);
    ASSERT_EQ(Mask_ResizeScreen(1, kWidth, kHeight), 0);
    ASSERT_EQ(DrawRect(1, 1, 20, 20, 0xFFFFFF, 1), 0);
    // A growth left unfinished keeps the old screen aside.
    Backend_MaskReleaseScreen();
    ASSERT_NE(D3D11Mask.oldScreenTexture, nullptr);
    ASSERT_EQ(ReleaseMaskScreen(), 0);
    EXPECT_EQ(D3D11StateCache.renderTargetView[0], g_screen.targetView);
    EXPECT_EQ(D3D11Mask.screenTexture, nullptr);
    EXPECT_EQ(D3D11Mask.imageTexture, nullptr);
    EXPECT_EQ(D3D11Mask.oldScreenTexture, nullptr);
  }
  EXPECT_EQ(rec::LiveObjects(), live);
  for (int k = 0; k < kD3D11ObjectKindCount; ++k) EXPECT_EQ(D3D11LiveObjectCounts.count[k], counts.count[k]) << k;
}

// A mask graph lends one channel: 0 lets the drawing through, 255 keeps
// what was there (the other way round when reversed); the mask image is
// not read. A graph that was deleted is forgotten and the mask image
// decides again.
TEST_F(D3D11MaskTest, AMaskGraphLendsTheChosenChannel) {
  StartDevice();
  // Red on the left half, green on the top half, blue nowhere, alpha on
  // every other column.
  const int graph = MakeGraph(false, [](int x, int y) -> std::uint32_t {
    return (x < 32 ? 0xFFu : 0) | (y < 32 ? 0xFF00u : 0) | (x % 2 != 0 ? 0xFF000000u : 0);
  });
  ASSERT_NE(graph, -1);
  ASSERT_EQ(SetupMaskScreen(), 0);
  ASSERT_EQ(ClearMaskScreen(1), 0);  // the mask image alone would hold everything back
  constexpr std::uint32_t kDrawn = 0xC08010;
  struct Case {
    int channel;
    bool reverse;
  };
  for (const Case c : {Case{0, false}, Case{1, false}, Case{2, false}, Case{3, false}, Case{0, true}, Case{1, true},
                       Case{2, true}, Case{3, true}}) {
    SCOPED_TRACE(::testing::Message() << "channel " << c.channel << " reverse " << c.reverse);
    const float background[4] = {0x20 / 255.0f, 0x30 / 255.0f, 0x40 / 255.0f, 1.0f};
    D3D11Ctx_ClearRenderTargetViewDirect(g_screen.targetView, background);
    DeviceMaskSettings = DeviceMaskSettingsRecord{c.reverse ? 1 : 0, graph, c.channel};
    ASSERT_EQ(DrawRect(0, 0, 64, 64, static_cast<int>(kDrawn), 1), 0);
    const std::vector<std::uint32_t> screen = ReadColors(g_screen.texture);
    for (int y = 0; y < 64; ++y) {
      for (int x = 0; x < 64; ++x) {
        const bool set[4] = {x % 2 != 0, x < 32, y < 32, false};
        const bool through = set[c.channel] == c.reverse;
        ASSERT_EQ(screen[static_cast<std::size_t>(y) * kWidth + x], through ? kDrawn : kBackground) << x << "," << y;
      }
    }
  }
  ASSERT_EQ(DeleteGraphHandle(graph), 0);
  ASSERT_EQ(ClearMaskScreen(0), 0);
  DeviceMaskSettings.reverse = 0;
  ASSERT_EQ(DrawRect(0, 0, 4, 4, 0x0000FF, 1), 0);
  EXPECT_EQ(DeviceMaskSettings.maskGraph, 0);
  EXPECT_EQ(ReadColors(g_screen.texture)[0], 0x0000FFu);
}

// With a drawable graph as the draw target, the redirect and the masked
// draw work on the graph's texture, slot 0's view; switching the mask off
// binds the graph again.
TEST_F(D3D11MaskTest, AGraphTargetIsMaskedLikeTheScreen) {
  StartDevice();
  const int target = MakeGraph(true, [](int, int) -> std::uint32_t { return 0xFF000000u; });
  ASSERT_NE(target, -1);
  GraphicsDrawState.drawTarget = GraphicsDrawState.renderTarget[0] = target;
  ASSERT_EQ(SetupMaskScreen(), 0);
  FillMaskBuffer(CheckerMask, false);
  Backend_MaskUpload(RECT{0, 0, kWidth, kHeight});
  ASSERT_EQ(DrawRect(0, 0, 64, 64, 0xFFFFFF, 1), 0);
  Graphics_D3D11_FlushVertices(-1, 0);
  const std::vector<std::uint32_t> graph = ReadColors(SetOf(target)->texture);
  for (int y = 0; y < 64; ++y) {
    for (int x = 0; x < 64; ++x) {
      ASSERT_EQ(graph[static_cast<std::size_t>(y) * 64 + x], CheckerMask(x, y) == 0 ? 0xFFFFFFu : 0u) << x << "," << y;
    }
  }
  EXPECT_EQ(ReadColors(g_screen.texture)[0], kBackground);  // the screen is not touched
  ASSERT_EQ(EnableMaskScreen(0), 0);
  EXPECT_EQ(D3D11StateCache.renderTargetView[0], SetOf(target)->targetViews[0]);
  GraphicsDrawState.drawTarget = GraphicsDrawState.renderTarget[0] = 0;
  ASSERT_EQ(DeleteGraphHandle(target), 0);
}

// Masking without a mask screen, and a mask screen without masking, leave
// the draw target alone; without the mask shader nothing is applied.
TEST_F(D3D11MaskTest, NothingIsRedirectedOrAppliedWithoutAMaskInForce) {
  StartDevice();
  ASSERT_EQ(Mask_ResizeScreen(1, kWidth, kHeight), 0);  // a mask screen, masking off
  EXPECT_EQ(Backend_MaskSwitchTarget(), 0);
  EXPECT_EQ(D3D11StateCache.renderTargetView[0], g_screen.targetView);
  g_copies = 0;
  EXPECT_EQ(Backend_MaskBegin(RECT{0, 0, 10, 10}), 0);
  EXPECT_EQ(Backend_MaskApply(RECT{0, 0, 10, 10}), 0);
  EXPECT_EQ(g_copies, 0);
  MaskScreenState.screenExists = 1;
  ASSERT_EQ(EnableMaskScreen(1), 0);
  ID3D11PixelShader* shader = D3D11ShaderObjects.maskPS[0];
  D3D11ShaderObjects.maskPS[0] = nullptr;
  EXPECT_EQ(Backend_MaskApply(RECT{0, 0, 10, 10}), -1);
  EXPECT_EQ(g_copies, 0);
  D3D11ShaderObjects.maskPS[0] = shader;
}

// A missing mask format fails the creation with its log line; so does the
// screen's.
TEST_F(D3D11MaskTest, AMissingFormatFailsTheCreation) {
  StartDevice();
  D3D11FormatTable.color[50] = DXGI_FORMAT_UNKNOWN;
  EXPECT_EQ(SetupMaskScreen(), -1);
  EXPECT_TRUE(log_->Contains("マスク描画用アルファチャンネルバッファで使用できるテクスチャフォーマットがありませんでした"));
  EXPECT_EQ(D3D11Mask.imageTexture, nullptr);
  D3D11FormatTable.color[50] = DXGI_FORMAT_R8_UNORM;
  D3D11FormatTable.color[49] = DXGI_FORMAT_UNKNOWN;
  EXPECT_EQ(Graphics_D3D11_Mask_CreateTextures(kWidth, kHeight), -1);
  EXPECT_TRUE(log_->Contains("マスク描画用カラーバッファで使用できるテクスチャフォーマットがありませんでした"));
}

}  // namespace
}  // namespace devicemasktest
