// Direct3D 11 graph drawing on the record device with the base shaders:
// unrotated draws at whole positions against the software renderer's draws
// of the same image, pixel for pixel; fractional positions and turns
// against pixels worked by hand (the device samples at pixel centres);
// graphs of several texture pieces; clipping at the draw area; free
// quadrangles as one quad or a grid and against their affine form; the
// untextured quadrangle; the refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <deque>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

#include "DxBaseImage.h"
#include "DxGraphics.h"
#include "DxGraphicsBackend.h"
#include "DxGraphicsDispatch.h"
#include "DxGraphicsSystem.h"
#include "DxHandle.h"
#include "DxMemImg.h"
#include "DxMemImgBlt.h"
#include "Library/Core/LogTestUtil.h"
#include "RuDSyncLoad.h"
#include "Support/D3D11BaseShaderFunctors.h"
#include "Windows/DxGraphicsD3D11.h"
#include "Windows/DxGraphicsD3D11Calls.h"
#include "Windows/DxGraphicsD3D11Draw.h"
#include "Windows/DxGraphicsD3D11Graph.h"
#include "Windows/DxGraphicsD3D11ShaderBank.h"
#include "Windows/DxGraphicsFormatTables.h"
#include "standin/d3d11record.h"

namespace {

using namespace GameLib;
using namespace standin;
namespace rec = standin::d3d11record;

constexpr int kWidth = 48;
constexpr int kHeight = 40;
constexpr std::uint32_t kBackground = 0x203040;

// Texel (x, y) of the test images: every texel its own colour; some clear
// and, where asked, some half transparent.
std::uint32_t Texel(int x, int y, bool clearTexels, bool halfTexels) {
  std::uint32_t alpha = 0xFF;
  if (clearTexels && (x + 2 * y) % 5 == 0) alpha = 0;
  if (halfTexels && (3 * x + y) % 7 == 1) alpha = 0x80;
  return alpha << 24 | static_cast<std::uint32_t>(16 + 5 * x) << 16 | static_cast<std::uint32_t>(24 + 7 * y) << 8 |
         static_cast<std::uint32_t>((0x35 + 13 * (x ^ y)) & 0xFF);
}

struct TestGraph {
  int handle = -1;
  int width = 0, height = 0;
  MEMIMG soft{};  // the same pixels for the software renderer
  GraphHandleData* Data() const { return GetGraphHandleData(handle); }
};

class D3D11GraphTest : public ::testing::Test {
 protected:
  logtest::LogCapture log_;
  DeviceGraphicsBackend backend_;
  ID3D11Texture2D* target_ = nullptr;
  ID3D11RenderTargetView* targetView_ = nullptr;
  MEMIMG softScreen_{};
  std::deque<TestGraph> graphs_;

  void SetUp() override {
    ASyncLoad_ResetForTests();
    Handle_ResetForTests();
    Graphics_ResetForTests();
    Graphics_D3D11_Shader_ResetForTests();
    Graphics_D3D11_GraphDraw_ResetForTests();
    D3D11Calls_ResetForTests();
    rec::Register({});
    ASSERT_EQ(Graphics_D3D11_Start(), 0);
    ASSERT_EQ(Graphics_D3D11_Shader_Setup(), 0);
    d3d11test::RegisterBaseShaderFunctors();
    ASSERT_EQ(Graphics_D3D11_InputLayout_Batch_Create(), 0);
    for (DXGI_FORMAT& f : D3D11FormatTable.color) f = DXGI_FORMAT_R8G8B8A8_UNORM;
    D3D11FormatTable.screen = DXGI_FORMAT_B8G8R8X8_UNORM;
    ScreenModeSettings.screenWidth = kWidth;
    ScreenModeSettings.screenHeight = kHeight;
    ScreenModeSettings.colorBits = 32;
    GraphicsSystemFlags.maxTextureSize = 256;
    GraphicsSystemFlags.vertexColorOrder = 1;
    ASSERT_EQ(Graphics_RegisterHandleTypes(), 0);
    GraphicsSetupState.setUp = 1;
    GraphicsApiSelector = kGraphicsApiD3D11;
    Graphics_InstallBackend(&backend_);
    ASSERT_EQ(Graphics_ResetDeviceStates(), 0);

    D3D11_TEXTURE2D_DESC desc{};
    desc.Width = kWidth;
    desc.Height = kHeight;
    desc.MipLevels = desc.ArraySize = 1;
    desc.Format = DXGI_FORMAT_B8G8R8A8_UNORM;
    desc.SampleDesc = {1, 0};
    desc.Usage = D3D11_USAGE_DEFAULT;
    desc.BindFlags = D3D11_BIND_RENDER_TARGET;
    ASSERT_EQ(D3D11Device.device->CreateTexture2D(&desc, nullptr, &target_), S_OK);
    ASSERT_EQ(D3D11Device.device->CreateRenderTargetView(target_, nullptr, &targetView_), S_OK);
    ASSERT_EQ(Graphics_D3D11_StateCache_SetRenderTarget(target_, targetView_, 0), 0);
    ASSERT_EQ(Graphics_D3D11_StateCache_BindRenderTargets(), 0);
    ASSERT_EQ(Graphics_D3D11_StateCache_SetViewportRect(0, 0, kWidth, kHeight), 0);
    ASSERT_EQ(MemImg_BuildTables(), 0);
    ASSERT_EQ(MemImg_Setup(&softScreen_, kWidth, kHeight, -1, 0, MEMIMG_FORMAT_XRGB8888, 0, 0, 0, nullptr), 0);
    SetArea(0, 0, kWidth, kHeight);
    SetBlend(0, 255);
    Clear();
  }

  void TearDown() override {
    for (TestGraph& g : graphs_) MemImg_Release(&g.soft);
    MemImg_Release(&softScreen_);
    Graphics_D3D11_Batch_SetTexture(nullptr, nullptr);
    Graphics_D3D11_StateCache_SetRenderTarget(nullptr, nullptr, 0);
    if (targetView_ != nullptr) targetView_->Release();
    if (target_ != nullptr) target_->Release();
    Graphics_ResetForTests();
    Graphics_D3D11_Shader_ResetForTests();
    Handle_ResetForTests();
    rec::Unregister();
  }

  static void SetArea(int left, int top, int right, int bottom) {
    GraphicsDrawState.drawRegion = RECT{left, top, right, bottom};
    GraphicsDrawState.drawRegionF[0] = static_cast<float>(left);
    GraphicsDrawState.drawRegionF[1] = static_cast<float>(top);
    GraphicsDrawState.drawRegionF[2] = static_cast<float>(right);
    GraphicsDrawState.drawRegionF[3] = static_cast<float>(bottom);
    const MemImgRect area{left, top, right, bottom};
    MemImg_SetDrawArea(&area);
  }

  // The same blend on both renderers; the device's draw colour follows.
  static void SetBlend(int mode, int param) {
    GraphicsDrawState.blendMode = mode;
    GraphicsDrawState.blendParam = param;
    GraphicsDrawState.tint = 0xFFFFFF;
    MemImg_SetBlendMode(mode, param);
    MemImg_SetDrawBright(0xFFFFFF);
    Graphics_RefreshDrawColor();
  }

  void Clear() {
    Graphics_D3D11_FlushVertices(-1, 0);
    const float color[4] = {0x20 / 255.0f, 0x30 / 255.0f, 0x40 / 255.0f, 1.0f};
    D3D11Ctx_ClearRenderTargetViewDirect(targetView_, color);
    MemImg_FillRaw(&softScreen_, nullptr, kBackground);
    rec::Clear();
  }

  TestGraph& MakeGraph(int width, int height, bool clearTexels = true, bool halfTexels = false) {
    BASEIMAGE image{};
    BaseImage_CreateARGB8(width, height, &image);
    for (int y = 0; y < height; ++y) {
      auto* row = reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(image.Pixels) + y * image.Pitch);
      for (int x = 0; x < width; ++x) row[x] = Texel(x, y, clearTexels, halfTexels);
    }
    TestGraph g;
    g.width = width;
    g.height = height;
    g.handle = CreateGraphFromBaseImage(&image);
    EXPECT_EQ(MemImg_Setup(&g.soft, width, height, -1, 0, MEMIMG_FORMAT_XRGB8888, 0, 1, 1, nullptr), 0);
    EXPECT_EQ(MemImg_CopyFromBaseImage(&image, nullptr, &g.soft, 0, 0, width, height, 0, 0, 0), 0);
    BaseImage_Free(&image);
    EXPECT_GT(g.handle, 0);
    graphs_.push_back(g);
    return graphs_.back();
  }

  // The target's pixels (0x00RRGGBB) after the batch is drawn.
  std::vector<std::uint32_t> DevicePixels() const {
    Graphics_D3D11_FlushVertices(-1, 0);
    std::vector<std::uint32_t> out;
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) out.push_back(rec::ReadPixel(target_, 0, x, y) & 0xFFFFFFu);
    }
    return out;
  }
  std::vector<std::uint32_t> SoftPixels() const {
    std::vector<std::uint32_t> out;
    for (int y = 0; y < kHeight; ++y) {
      const auto* row = reinterpret_cast<const std::uint32_t*>(softScreen_.pixels + y * softScreen_.shared->pitch);
      for (int x = 0; x < kWidth; ++x) out.push_back(row[x] & 0xFFFFFFu);
    }
    return out;
  }

  // Equal pixels, or with `tolerance` each channel may be off by that much
  // (the device blends in floats, the software renderer in 8-bit steps).
  static ::testing::AssertionResult SamePixels(const std::vector<std::uint32_t>& device,
                                               const std::vector<std::uint32_t>& expected, int tolerance = 0) {
    int wrong = 0;
    std::string report;
    for (int i = 0; i < kWidth * kHeight; ++i) {
      bool close = true;
      for (int shift = 0; shift < 24; shift += 8) {
        const int a = static_cast<int>(device[i] >> shift & 0xFF), b = static_cast<int>(expected[i] >> shift & 0xFF);
        close = close && std::abs(a - b) <= tolerance;
      }
      if (close) continue;
      if (++wrong <= 6) {
        char line[96];
        std::snprintf(line, sizeof(line), " (%d,%d) device %06X expected %06X;", i % kWidth, i / kWidth, device[i],
                      expected[i]);
        report += line;
      }
    }
    if (wrong == 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << wrong << " pixels differ:" << report;
  }

  static int CountDraws() { return static_cast<int>(rec::GetRecord().draws.size()); }
};

// ---- Unrotated draws agree with the software renderer ---------------------------------------------

// At whole positions the device's pixel centres fall in the middle of the
// texels, so plain and stretched draws show the software renderer's pixels:
// opaque, keyed out by a clear alpha, or mixed by a half alpha and by the
// blend parameter, and cut at a narrowed draw area.
TEST_F(D3D11GraphTest, UnrotatedDrawsAtWholePositionsMatchTheSoftwareRenderer) {
  struct Case {
    const char* what;
    std::function<int(GraphHandleData*)> device;
    std::function<void(MEMIMG*, const MEMIMG*)> soft;
  };
  const std::vector<Case> cases = {
      {"at a position", [](GraphHandleData* g) { return Graphics_D3D11_DrawGraphAt(5, 7, 5, 7, g, nullptr, 1, 1); },
       [](MEMIMG* d, const MEMIMG* s) { MemImg_DrawImage(d, s, 5, 7, 1, nullptr); }},
      {"partly left of and above the area",
       [](GraphHandleData* g) { return Graphics_D3D11_DrawGraphAt(-4, -3, -4, -3, g, nullptr, 1, 1); },
       [](MEMIMG* d, const MEMIMG* s) { MemImg_DrawImage(d, s, -4, -3, 1, nullptr); }},
      {"partly right of and below the area",
       [](GraphHandleData* g) { return Graphics_D3D11_DrawGraphAt(40, 35, 40, 35, g, nullptr, 1, 1); },
       [](MEMIMG* d, const MEMIMG* s) { MemImg_DrawImage(d, s, 40, 35, 1, nullptr); }},
      {"stretched twice the size",
       [](GraphHandleData* g) { return Graphics_D3D11_DrawGraphStretched(3, 2, 23, 20, 3, 2, 23, 20, g, nullptr, 1, 1); },
       [](MEMIMG* d, const MEMIMG* s) {
         const MemImgRect r{3, 2, 23, 20};
         MemImg_DrawStretched(d, s, &r, 1, nullptr);
       }},
      {"stretched and mirrored both ways",
       [](GraphHandleData* g) { return Graphics_D3D11_DrawGraphStretched(30, 36, 10, 9, 30, 36, 10, 9, g, nullptr, 1, 1); },
       [](MEMIMG* d, const MEMIMG* s) {
         const MemImgRect r{30, 36, 10, 9};
         MemImg_DrawStretched(d, s, &r, 1, nullptr);
       }},
      {"stretched across the area's edge",
       [](GraphHandleData* g) { return Graphics_D3D11_DrawGraphStretched(-10, 20, 30, 47, -10, 20, 30, 47, g, nullptr, 1, 1); },
       [](MEMIMG* d, const MEMIMG* s) {
         const MemImgRect r{-10, 20, 30, 47};
         MemImg_DrawStretched(d, s, &r, 1, nullptr);
       }},
  };
  struct Blend {
    int mode, param;
    bool halfTexels;
  };
  const TestGraph& g = MakeGraph(10, 9, true, false);
  const TestGraph& half = MakeGraph(10, 9, true, true);
  for (const Blend blend : {Blend{0, 255, false}, Blend{1, 255, true}, Blend{1, 102, false}}) {
    const TestGraph& graph = blend.halfTexels ? half : g;
    for (const bool narrowed : {false, true}) {
      for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.what) + ", blend " + std::to_string(blend.mode) + "/" +
                     std::to_string(blend.param) + (narrowed ? ", narrowed area" : ""));
        if (narrowed) {
          SetArea(4, 3, 33, 30);
        } else {
          SetArea(0, 0, kWidth, kHeight);
        }
        SetBlend(blend.mode, blend.param);
        Clear();
        ASSERT_EQ(c.device(graph.Data()), 0);
        c.soft(&softScreen_, &graph.soft);
        const std::vector<std::uint32_t> device = DevicePixels();
        // Opaque and clear texels give exact colours; partial alpha rounds
        // differently on the two renderers.
        const bool partial = blend.halfTexels || blend.param != 255;
        EXPECT_TRUE(SamePixels(device, SoftPixels(), partial ? 1 : 0));
        if (!narrowed) EXPECT_NE(device, std::vector<std::uint32_t>(kWidth * kHeight, kBackground));
      }
    }
  }
}

}  // namespace
