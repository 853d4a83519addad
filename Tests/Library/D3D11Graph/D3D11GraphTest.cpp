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

#include "DxBaseFunc.h"
#include "DxBaseImage.h"
#include "DxGraphics.h"
#include "DxGraphicsBackend.h"
#include "DxGraphicsDispatch.h"
#include "DxGraphicsFilter.h"
#include "DxGraphicsSystem.h"
#include "DxHandle.h"
#include "DxMemImg.h"
#include "DxMemImgBlt.h"
#include "Library/Core/LogTestUtil.h"
#include "RuDSyncLoad.h"
#include "Support/D3D11DeviceStart.h"
#include "Windows/DxGraphicsD3D11.h"
#include "Windows/DxGraphicsD3D11Calls.h"
#include "Windows/DxGraphicsD3D11Draw.h"
#include "Windows/DxGraphicsD3D11Graph.h"
#include "Windows/DxGraphicsD3D11ShaderBank.h"
#include "Windows/DxGraphicsFormatTables.h"
#include "standin/d3d11record.h"

namespace {

// Settling texel-border ties moves both textures' coordinates a 512th of a
// pixel's worth of texels along the texture: at the scales drawn here a
// blend coordinate lies within this of where the graph's pixels put it, far
// below a texel (a 16th of these textures).
constexpr float kTieMove = 1.0f / 1024;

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
    D3D11Calls_ResetForTests();
    rec::Register({});
    ASSERT_EQ(testsupport::StartD3D11Device(), 0);
    ASSERT_EQ(Graphics_D3D11_Shader_Setup(), 0);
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
    BuildSineTable();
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
    return MakeGraphOf(width, height, [=](int x, int y) { return Texel(x, y, clearTexels, halfTexels); });
  }
  TestGraph& MakeGraphOf(int width, int height, const std::function<std::uint32_t(int x, int y)>& texel) {
    BASEIMAGE image{};
    BaseImage_CreateARGB8(width, height, &image);
    for (int y = 0; y < height; ++y) {
      auto* row = reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(image.Pixels) + y * image.Pitch);
      for (int x = 0; x < width; ++x) row[x] = texel(x, y);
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

  // Equal pixels, or with `above` each channel of the device may stand that
  // many levels above the expected one, never below; `raised`, when given,
  // counts the channels that stand above.
  static ::testing::AssertionResult SamePixels(const std::vector<std::uint32_t>& device,
                                               const std::vector<std::uint32_t>& expected, int above = 0,
                                               int* raised = nullptr) {
    int wrong = 0;
    std::string report;
    for (int i = 0; i < kWidth * kHeight; ++i) {
      bool close = true;
      for (int shift = 0; shift < 24; shift += 8) {
        const int step = static_cast<int>(device[i] >> shift & 0xFF) - static_cast<int>(expected[i] >> shift & 0xFF);
        close = close && step >= 0 && step <= above;
        if (raised != nullptr && step > 0) ++*raised;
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

  // What a pixel shows when the graph's texel (tx, ty) covers it, or the
  // background for (-1, -1).
  using TexelAt = std::function<void(int sx, int sy, int* tx, int* ty)>;
  static std::vector<std::uint32_t> Expected(const TexelAt& texelAt) {
    std::vector<std::uint32_t> out;
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        int tx = -1, ty = -1;
        texelAt(x, y, &tx, &ty);
        out.push_back(tx < 0 ? kBackground : Texel(tx, ty, false, false) & 0xFFFFFFu);
      }
    }
    return out;
  }
  // The texel of a graph placed unrotated over [left, left + w * scale) x
  // [top, top + h * scale).
  static TexelAt Placed(int left, int top, int w, int h, int scale = 1) {
    return [=](int sx, int sy, int* tx, int* ty) {
      if (sx < left || sy < top || sx >= left + w * scale || sy >= top + h * scale) return;
      *tx = (sx - left) / scale;
      *ty = (sy - top) / scale;
    };
  }
};

// The vertices of one recorded draw.
struct RecordedVertex {
  float x, y, z, rhw;
  std::uint32_t color;
  float u, v;                 // type 1; for type 2 the image's coordinates
  float blendU = 0, blendV = 0;  // type 2
};
std::vector<RecordedVertex> VerticesOf(const rec::RecordedDraw& draw) {
  std::vector<RecordedVertex> out;
  for (UINT i = 0; i < draw.vertexCount; ++i) {
    const std::uint8_t* v = draw.vertices.data() + static_cast<std::size_t>(i) * draw.stride;
    RecordedVertex r{};
    std::memcpy(&r, v, 20);
    if (draw.stride == 40) {
      std::memcpy(&r.blendU, v + 24, 8);
      std::memcpy(&r.u, v + 32, 8);
    } else if (draw.stride == 28) {
      std::memcpy(&r.u, v + 20, 8);
    }
    out.push_back(r);
  }
  return out;
}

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
  // The software renderer mixes by a weight of w / 256 and rounds down,
  // the device by w / 255 in floats and rounds to the nearest level (the
  // worked pixels below). For the two weights here, 128 (the half texels)
  // and 102 (the parameter), over every pair of levels, that leaves the
  // device on the software renderer's level or one above, never below.
  constexpr int kMixAbove = 1;
  int raised = 0;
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
        // Opaque and clear texels at the full parameter give exact colours;
        // a mix by a texel's alpha or by the parameter rounds its own way on
        // each renderer.
        const bool mixed = blend.halfTexels || blend.param != 255;
        EXPECT_TRUE(SamePixels(device, SoftPixels(), mixed ? kMixAbove : 0, &raised));
        if (!narrowed) EXPECT_NE(device, std::vector<std::uint32_t>(kWidth * kHeight, kBackground));
      }
    }
  }
  EXPECT_GT(raised, 0);
}

// One texel mixed over the background by its alpha: the software renderer
// weighs by alpha / 256 and rounds down, the device by alpha / 255 in floats
// and rounds to the nearest level, and nothing else parts them. At alpha 128
// they stand one level apart; at alpha 155 a red of 250 over 32 (163.99 on
// the software renderer, 164.51 on the device) two.
TEST_F(D3D11GraphTest, AMixByAlphaRoundsDownInSoftwareAndToTheNearestLevelOnTheDevice) {
  struct Case {
    std::uint32_t texel;
    std::uint32_t soft, device;
  };
  const Case cases[] = {
      // Red 0x29 over 0x20 at alpha 128: 36.50 in software, 36.52 on the device.
      {0x80291876, 0x24245B, 0x25245B},
      // Red 250 over 32 at 155: 163.99 and 164.51; green 16 over 48: 28.63
      // and 28.55.
      {0x9BFA1000, 0xA31C19, 0xA51D19},
  };
  SetBlend(1, 255);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.texel);
    const TestGraph& g = MakeGraphOf(1, 1, [&](int, int) { return c.texel; });
    Clear();
    ASSERT_EQ(Graphics_D3D11_DrawGraphAt(3, 4, 3, 4, g.Data(), nullptr, 1, 1), 0);
    MemImg_DrawImage(&softScreen_, &g.soft, 3, 4, 1, nullptr);
    EXPECT_EQ(SoftPixels()[4 * kWidth + 3], c.soft);
    EXPECT_EQ(DevicePixels()[4 * kWidth + 3], c.device);
  }
}

}  // namespace

namespace {

// ---- Pixel centres: positions and turns worked by hand --------------------------------------------------------

// Each case names the pixels the draw must cover and the texel each shows.
// Point sampling unless said; 4 x 4, 3 x 3 and 3 x 4 opaque graphs.
TEST_F(D3D11GraphTest, FractionalPositionsAndTurnsLandOnTheWorkedPixels) {
  const TestGraph& g4 = MakeGraph(4, 4, false);
  const TestGraph& g3 = MakeGraph(3, 3, false);
  const TestGraph& g34 = MakeGraph(3, 4, false);
  const double quarter = std::numbers::pi / 2;
  struct Case {
    const char* what;
    int samplingMode;
    std::function<int()> draw;
    TexelAt texel;
  };
  const std::vector<Case> cases = {
      // The software renderer truncates to (10, 5); the device covers the
      // pixels whose centres the quad at 10.75 contains.
      {"float position", 0, [&] { return Graphics_D3D11_DrawGraphAt(10, 5, 10.75f, 5.25f, g4.Data(), nullptr, 0, 0); },
       Placed(11, 5, 4, 4)},
      {"rotated, even size, whole position", 0,
       [&] { return Graphics_D3D11_DrawGraphRotated(10, 10, 10, 10, 1.0, 0.0, g4.Data(), nullptr, 0, 0, 0, 0); },
       Placed(8, 8, 4, 4)},
      {"rotated, odd size, whole position", 0,
       [&] { return Graphics_D3D11_DrawGraphRotated(10, 10, 10, 10, 1.0, 0.0, g3.Data(), nullptr, 0, 0, 0, 0); },
       Placed(9, 9, 3, 3)},
      {"rotated, odd width and even height", 0,
       [&] { return Graphics_D3D11_DrawGraphRotated(10, 10, 10, 10, 1.0, 0.0, g34.Data(), nullptr, 0, 0, 0, 0); },
       Placed(9, 8, 3, 4)},
      {"rotated at a fractional position: from the pixel's centre", 0,
       [&] { return Graphics_D3D11_DrawGraphRotated(10, 10, 10.3f, 10.6f, 1.0, 0.0, g3.Data(), nullptr, 0, 0, 0, 0); },
       Placed(9, 9, 3, 3)},
      {"rotated, scaled twice", 0,
       [&] { return Graphics_D3D11_DrawGraphRotated(10, 10, 10, 10, 2.0, 0.0, g3.Data(), nullptr, 0, 0, 0, 0); },
       Placed(7, 7, 3, 3, 2)},
      {"rotated, bilinear, exact position", 1,
       [&] { return Graphics_D3D11_DrawGraphRotated(10, 10, 10.5f, 10.5f, 1.0, 0.0, g3.Data(), nullptr, 0, 0, 0, 0); },
       Placed(9, 9, 3, 3)},
      {"quarter turn, even size", 0,
       [&] { return Graphics_D3D11_DrawGraphRotated(10, 10, 10, 10, 1.0, quarter, g4.Data(), nullptr, 0, 0, 0, 0); },
       [](int sx, int sy, int* tx, int* ty) {
         if (sx < 8 || sy < 8 || sx > 11 || sy > 11) return;
         *tx = sy - 8;
         *ty = 11 - sx;
       }},
      {"quarter turn, odd size", 0,
       [&] { return Graphics_D3D11_DrawGraphRotated(10, 10, 10, 10, 1.0, quarter, g3.Data(), nullptr, 0, 0, 0, 0); },
       [](int sx, int sy, int* tx, int* ty) {
         if (sx < 9 || sy < 9 || sx > 11 || sy > 11) return;
         *tx = sy - 9;
         *ty = 11 - sx;
       }},
      {"left-right turn", 0,
       [&] { return Graphics_D3D11_DrawGraphRotated(10, 10, 10, 10, 1.0, 0.0, g4.Data(), nullptr, 0, 1, 0, 0); },
       [](int sx, int sy, int* tx, int* ty) {
         if (sx < 8 || sy < 8 || sx > 11 || sy > 11) return;
         *tx = 11 - sx;
         *ty = sy - 8;
       }},
      {"up-down turn, left-right flag 2 ignored", 0,
       [&] { return Graphics_D3D11_DrawGraphRotated(10, 10, 10, 10, 1.0, 0.0, g4.Data(), nullptr, 0, 2, 1, 0); },
       [](int sx, int sy, int* tx, int* ty) {
         if (sx < 8 || sy < 8 || sx > 11 || sy > 11) return;
         *tx = sx - 8;
         *ty = 11 - sy;
       }},
      {"fast, quarter turn", 0,
       [&] {
         return Graphics_D3D11_DrawGraphRotatedFast(10, 10, 10, 10, 1.0f, static_cast<float>(quarter), g4.Data(),
                                                    nullptr, 0, 0, 0, 0);
       },
       [](int sx, int sy, int* tx, int* ty) {
         if (sx < 8 || sy < 8 || sx > 11 || sy > 11) return;
         *tx = sy - 8;
         *ty = 11 - sx;
       }},
      {"fast, position taken as given", 0,
       [&] {
         return Graphics_D3D11_DrawGraphRotatedFast(10, 10, 10.5f, 10.5f, 1.0f, 0.0f, g3.Data(), nullptr, 0, 0, 0, 0);
       },
       Placed(9, 9, 3, 3)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GraphicsDrawState.samplingMode = c.samplingMode;
    Clear();
    ASSERT_EQ(c.draw(), 0);
    EXPECT_TRUE(SamePixels(DevicePixels(), Expected(c.texel)));
  }
}

// A quarter turn at a fractional position under point sampling, drawn from
// the middle of the position's pixel, lands the edges of an even-sized
// graph on pixel centres; they move back half a pixel onto pixel edges. An
// odd-sized graph's edges already lie on pixel edges; at a whole position,
// or with bilinear sampling, nothing moves.
TEST_F(D3D11GraphTest, TurnedEdgesOnPixelCentresMoveBackHalfAPixel) {
  const TestGraph& g3 = MakeGraph(3, 3, false);
  const TestGraph& g4 = MakeGraph(4, 4, false);
  const float quarter = static_cast<float>(std::numbers::pi / 2);
  struct Case {
    const TestGraph* graph;
    float x, y;
    int samplingMode;
    float left, top;  // the corners span [left, left + size] x [top, top + size]
  };
  for (const Case c : {Case{&g4, 10.3f, 10.3f, 0, 8.0f, 8.0f}, Case{&g3, 10.3f, 10.3f, 0, 9.0f, 9.0f},
                       Case{&g4, 10.0f, 10.0f, 0, 8.0f, 8.0f}, Case{&g4, 10.3f, 10.3f, 1, 8.3f, 8.3f}}) {
    const float size = static_cast<float>(c.graph->width);
    SCOPED_TRACE(testing::Message() << size << " at " << c.x << " mode " << c.samplingMode);
    GraphicsDrawState.samplingMode = c.samplingMode;
    Clear();
    ASSERT_EQ(Graphics_D3D11_DrawGraphRotated(static_cast<int>(c.x), static_cast<int>(c.y), c.x, c.y, 1.0, quarter,
                                              c.graph->Data(), nullptr, 0, 0, 0, 0),
              0);
    Graphics_D3D11_FlushVertices(-1, 0);
    ASSERT_EQ(CountDraws(), 1);
    const std::vector<RecordedVertex> v = VerticesOf(rec::GetRecord().draws[0]);
    ASSERT_EQ(v.size(), 6u);
    // Turned clockwise: the image's top-left corner is at the top right.
    const float expected[4][2] = {
        {c.left + size, c.top}, {c.left + size, c.top + size}, {c.left, c.top}, {c.left, c.top + size}};
    for (int k = 0; k < 4; ++k) {
      EXPECT_NEAR(v[k].x, expected[k][0], 1e-4) << k;
      EXPECT_NEAR(v[k].y, expected[k][1], 1e-4) << k;
    }
  }
  GraphicsDrawState.samplingMode = 0;
}

// ---- Several texture pieces -------------------------------------------------------------------------------

// A graph larger than the largest texture is held as pieces; every draw
// walks them, switching the batch texture (and so drawing) once per piece,
// and the pieces meet without a seam: the pixels are those of the same
// image in one piece.
TEST_F(D3D11GraphTest, GraphsOfSeveralPiecesDrawSeamlessly) {
  const TestGraph& whole = MakeGraph(40, 24, false);
  GraphicsSystemFlags.maxTextureSize = 16;
  const TestGraph& pieces = MakeGraph(40, 24, false);
  const TestGraph& strip = MakeGraph(40, 10, false);
  ASSERT_EQ(whole.Data()->drawPieceCount, 1);
  ASSERT_EQ(pieces.Data()->drawPieceCount, 6);
  ASSERT_EQ(strip.Data()->drawPieceCount, 3);

  const double quarter = std::numbers::pi / 2;
  const std::vector<std::function<int(GraphHandleData*)>> draws = {
      [](GraphHandleData* g) { return Graphics_D3D11_DrawGraphAt(3, 4, 3, 4, g, nullptr, 0, 1); },
      [](GraphHandleData* g) { return Graphics_D3D11_DrawGraphStretched(44, 2, 4, 38, 44, 2, 4, 38, g, nullptr, 0, 1); },
      [&](GraphHandleData* g) {
        return Graphics_D3D11_DrawGraphRotated(24, 20, 24, 20, 1.0, quarter, g, nullptr, 0, 0, 0, 0);
      },
      [&](GraphHandleData* g) {
        return Graphics_D3D11_DrawGraphRotatedFast(24, 20, 24, 20, 1.0f, static_cast<float>(-quarter), g, nullptr, 0,
                                                   1, 0, 0);
      },
  };
  for (std::size_t i = 0; i < draws.size(); ++i) {
    SCOPED_TRACE(i);
    Clear();
    ASSERT_EQ(draws[i](whole.Data()), 0);
    const std::vector<std::uint32_t> expected = DevicePixels();
    Clear();
    ASSERT_EQ(draws[i](pieces.Data()), 0);
    EXPECT_TRUE(SamePixels(DevicePixels(), expected));
    EXPECT_EQ(CountDraws(), 6);
  }
  // Three pieces: the texture changes twice after the first, each time
  // with the set-up applied again (which binds the new view).
  Clear();
  ASSERT_EQ(Graphics_D3D11_DrawGraphAt(0, 0, 0, 0, strip.Data(), nullptr, 0, 1), 0);
  Graphics_D3D11_FlushVertices(-1, 0);
  EXPECT_EQ(CountDraws(), 3);
  int binds = 0;
  for (const std::string& call : rec::GetRecord().calls) binds += call.rfind("PSSetShaderResources", 0) == 0 ? 1 : 0;
  EXPECT_EQ(binds, 3);
}

// The filters read a graph of several textures piece by piece: the whole
// graph, a rectangle across four pieces and one inside a single piece come
// back as the image's own pixels; a sub-graph reads from its place.
TEST_F(D3D11GraphTest, AGraphOfSeveralPiecesIsReadWhole) {
  GraphicsSystemFlags.maxTextureSize = 16;
  const TestGraph& g = MakeGraph(40, 24, false);
  ASSERT_EQ(g.Data()->image->pieceCount, 6);
  const int sub = CreateSubGraph(13, 9, 20, 12, g.handle);
  ASSERT_GT(sub, 0);
  struct Case {
    int graph;
    const standin::RECT* rect;
    int width, height, originX, originY;
  };
  const standin::RECT across{10, 12, 30, 20};
  const standin::RECT inside{17, 1, 31, 15};
  const Case cases[] = {
      {g.handle, nullptr, 40, 24, 0, 0},
      {g.handle, &across, 20, 8, 10, 12},
      {g.handle, &inside, 14, 14, 17, 1},
      {sub, nullptr, 20, 12, 13, 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.originX * 100 + c.originY);
    BASEIMAGE image{};
    ASSERT_EQ(FilterPass_ReadGraphRect(c.graph, &image, c.rect), 0);
    ASSERT_EQ(image.Width, c.width);
    ASSERT_EQ(image.Height, c.height);
    int wrong = 0;
    for (int y = 0; y < c.height; ++y) {
      const auto* row =
          reinterpret_cast<const std::uint32_t*>(static_cast<std::uint8_t*>(image.Pixels) + y * image.Pitch);
      for (int x = 0; x < c.width; ++x) wrong += row[x] != Texel(c.originX + x, c.originY + y, false, false) ? 1 : 0;
    }
    EXPECT_EQ(wrong, 0);
    BaseImage_Free(&image);
  }
  // A lock names the piece it maps; a rectangle off that piece is refused.
  BASEIMAGE locked{};
  EXPECT_EQ(Graphics_LockDrawTarget(standin::RECT{0, 0, 20, 8}, &locked, g.handle, 0, 0, 1, 0), -1);
  EXPECT_EQ(Graphics_LockDrawTarget(standin::RECT{16, 0, 20, 8}, &locked, g.handle, 0, 0, 1, 0), -1);
  EXPECT_EQ(Graphics_LockDrawTarget(standin::RECT{0, 0, 4, 4}, &locked, g.handle, 0, 0, 1, 6), -1);
}

// ---- Clipping at the draw area ------------------------------------------------------------------------------

// A graph partly outside is cut at the area's edge with its texture
// coordinates moved by the cut distance; one wholly outside collapses to
// nothing; with the vertices transformed on the device nothing is cut.
TEST_F(D3D11GraphTest, DrawsAreCutAtTheDrawAreaUnlessTransformedOnTheDevice) {
  const TestGraph& g = MakeGraph(10, 9, false);  // in a 16 x 16 texture
  struct Case {
    const char* what;
    std::function<int()> draw;
    bool onDevice;
    float x0, y0, x1, y1, u0, v0, u1, v1;  // the quad as appended
  };
  const std::vector<Case> cases = {
      {"at, over the top-left corner", [&] { return Graphics_D3D11_DrawGraphAt(-4, -3, -4, -3, g.Data(), nullptr, 0, 1); },
       false, 0, 0, 6, 6, 4 / 16.0f, 3 / 16.0f, 10 / 16.0f, 9 / 16.0f},
      {"at, over the bottom-right corner",
       [&] { return Graphics_D3D11_DrawGraphAt(44, 36, 44, 36, g.Data(), nullptr, 0, 1); }, false, 44, 36, 48, 40, 0,
       0, 4 / 16.0f, 4 / 16.0f},
      {"at, transformed on the device",
       [&] { return Graphics_D3D11_DrawGraphAt(-4, -3, -4, -3, g.Data(), nullptr, 0, 1); }, true, -4, -3, 6, 6, 0, 0,
       10 / 16.0f, 9 / 16.0f},
      {"stretched twice, mirrored, over the left edge",
       [&] { return Graphics_D3D11_DrawGraphStretched(10, 0, -10, 18, 10, 0, -10, 18, g.Data(), nullptr, 0, 1); },
       false, 10, 0, 0, 18, 0, 0, 5 / 16.0f, 9 / 16.0f},
      {"wholly outside", [&] { return Graphics_D3D11_DrawGraphAt(60, 50, 60, 50, g.Data(), nullptr, 0, 1); }, false,
       48, 40, 48, 40, -12 / 16.0f, -10 / 16.0f, -12 / 16.0f, -10 / 16.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GraphicsDrawState.transform2DOnDevice = c.onDevice ? 1 : 0;
    Clear();
    ASSERT_EQ(c.draw(), 0);
    Graphics_D3D11_FlushVertices(-1, 0);
    ASSERT_EQ(CountDraws(), 1);
    const std::vector<RecordedVertex> v = VerticesOf(rec::GetRecord().draws[0]);
    ASSERT_EQ(v.size(), 6u);
    EXPECT_FLOAT_EQ(v[0].x, c.x0);
    EXPECT_FLOAT_EQ(v[0].y, c.y0);
    EXPECT_FLOAT_EQ(v[3].x, c.x1);
    EXPECT_FLOAT_EQ(v[3].y, c.y1);
    // Texture coordinates lean a 512th of a pixel along the screen's axes
    // (far below the 16th of a texel the cases tell apart), so that a
    // pixel centre on a texel border takes the texel that begins there on
    // the screen.
    EXPECT_NEAR(v[0].u, c.u0, 1 / 4096.0f);
    EXPECT_NEAR(v[0].v, c.v0, 1 / 4096.0f);
    EXPECT_NEAR(v[3].u, c.u1, 1 / 4096.0f);
    EXPECT_NEAR(v[3].v, c.v1, 1 / 4096.0f);
  }
  GraphicsDrawState.transform2DOnDevice = 0;
  Clear();
  ASSERT_EQ(Graphics_D3D11_DrawGraphAt(60, 50, 60, 50, g.Data(), nullptr, 0, 1), 0);
  EXPECT_EQ(DevicePixels(), std::vector<std::uint32_t>(kWidth * kHeight, kBackground));
}

// ---- Refusals ------------------------------------------------------------------------------------------------

TEST_F(D3D11GraphTest, RefusalsLeaveTheBatchAlone) {
  const TestGraph& g = MakeGraph(4, 4, false);
  GraphHandleData* d = g.Data();
  const QuadPoint quad[4] = {{0, 0}, {4, 0}, {0, 4}, {4, 4}};
  const QuadPointInt whole[4] = {{0, 0}, {4, 0}, {0, 4}, {5, 4}};
  Clear();
  EXPECT_EQ(Graphics_D3D11_DrawGraphStretched(3, 2, 3, 9, 3, 2, 3, 9, d, nullptr, 0, 1), -1);
  EXPECT_EQ(Graphics_D3D11_DrawGraphStretched(3, 2, 9, 2, 3, 2, 9, 2.5f, d, nullptr, 0, 1), -1);
  EXPECT_EQ(Graphics_D3D11_DrawGraphRotated(3, 2, 3, 2, 0.0, 1.0, d, nullptr, 0, 0, 0, 0), -1);
  EXPECT_EQ(Graphics_D3D11_DrawGraphRotatedFast(3, 2, 3, 2, 0.0f, 1.0f, d, nullptr, 0, 0, 0, 0), -1);
  std::uint8_t grid[28 * 8] = {};
  EXPECT_EQ(Graphics_D3D11_DrawVertexGridStrips(grid, 1, 8), 0);
  EXPECT_EQ(Graphics_D3D11_DrawVertexGridStrips(grid, 8, 1), 0);
  EXPECT_EQ(D3D11Batch.count, 0);
  EXPECT_TRUE(rec::GetRecord().calls.empty());

  // Without a device every member refuses.
  ID3D11Device* const device = D3D11Device.device;
  D3D11Device.device = nullptr;
  EXPECT_EQ(Graphics_D3D11_DrawGraphAt(0, 0, 0, 0, d, nullptr, 0, 1), -1);
  EXPECT_EQ(Graphics_D3D11_DrawGraphStretched(0, 0, 8, 8, 0, 0, 8, 8, d, nullptr, 0, 1), -1);
  EXPECT_EQ(Graphics_D3D11_DrawGraphRotated(0, 0, 0, 0, 1.0, 0.0, d, nullptr, 0, 0, 0, 0), -1);
  EXPECT_EQ(Graphics_D3D11_DrawGraphRotatedFast(0, 0, 0, 0, 1.0f, 0.0f, d, nullptr, 0, 0, 0, 0), -1);
  EXPECT_EQ(Graphics_D3D11_DrawGraphOnQuadF(quad, d, nullptr, 0, 0), -1);
  EXPECT_EQ(Graphics_D3D11_DrawGraphOnQuadAffine(whole, d, nullptr, 0, 0), -1);
  EXPECT_EQ(Graphics_D3D11_DrawPieceOnQuad(quad, GraphDrawPieces(d)[0], 0), -1);
  EXPECT_EQ(Graphics_D3D11_DrawVertexGridStrips(grid, 8, 8), -1);
  EXPECT_EQ(Graphics_D3D11_DrawColorQuadrangle(quad, 0xFFFFFF, 1), -1);
  D3D11Device.device = device;
  EXPECT_EQ(D3D11Batch.count, 0);
}

}  // namespace

namespace {

// ---- Free quadrangles -----------------------------------------------------------------------------------------

class D3D11QuadTest : public D3D11GraphTest {
 protected:
  // Sets `blend` as the blend graph of the draws that follow (a cross-fade
  // of ratio 0: the image alone shows).
  static void SetBlendGraph(const TestGraph& blend) {
    GraphicsDrawState.blendGraph = blend.handle;
    ASSERT_EQ(Graphics_D3D11_SetBlendGraph(blend.Data(), 0, nullptr), 0);
  }
  static void ClearBlendGraph() {
    GraphicsDrawState.blendGraph = 0;
    Graphics_D3D11_SetBlendGraph(nullptr, 0, nullptr);
  }
  // The first four vertices (TL, TR, BL, BR in clockwise order) of every
  // recorded draw.
  static std::vector<std::vector<RecordedVertex>> Quads() {
    std::vector<std::vector<RecordedVertex>> out;
    for (const rec::RecordedDraw& d : rec::GetRecord().draws) out.push_back(VerticesOf(d));
    return out;
  }
  static bool Called(const std::string& prefix) {
    for (const std::string& call : rec::GetRecord().calls) {
      if (call.rfind(prefix, 0) == 0) return true;
    }
    return false;
  }
};

// A parallelogram (to within a pixel) is one quad whose texture
// coordinates are pulled in by a sixteenth of a texel when filtered and
// exact under point sampling; an axis-aligned one
// shows the stretched draw's pixels. A trapezoid is an 8 x 8 vertex grid
// drawn at once as one strip of 124 indices, pulled in by a thousandth of a
// pixel's texel span on the edges inside the texture.
TEST_F(D3D11QuadTest, ParallelogramsAreOneQuadAndOtherShapesAGrid) {
  const TestGraph& g = MakeGraph(10, 9, true);  // a 16 x 16 texture
  const QuadPoint rectangle[4] = {{3, 2}, {23, 2}, {3, 20}, {23, 20}};
  ASSERT_EQ(Graphics_D3D11_DrawGraphOnQuadF(rectangle, g.Data(), nullptr, 1, 0), 0);
  const std::vector<std::uint32_t> quad = DevicePixels();
  EXPECT_FALSE(Called("DrawIndexed"));
  Clear();
  ASSERT_EQ(Graphics_D3D11_DrawGraphStretched(3, 2, 23, 20, 3, 2, 23, 20, g.Data(), nullptr, 1, 1), 0);
  EXPECT_TRUE(SamePixels(quad, DevicePixels()));

  // Sheared by less than a pixel between the top and bottom edges.
  Clear();
  const QuadPoint sheared[4] = {{3, 2}, {23, 2}, {8, 20}, {28.9f, 20.5f}};
  ASSERT_EQ(Graphics_D3D11_DrawGraphOnQuadF(sheared, g.Data(), nullptr, 1, 0), 0);
  Graphics_D3D11_FlushVertices(-1, 0);
  ASSERT_EQ(CountDraws(), 1);
  const std::vector<RecordedVertex> v = VerticesOf(rec::GetRecord().draws[0]);
  ASSERT_EQ(v.size(), 6u);
  // Both lean a 512th of a pixel along the screen's axes.
  EXPECT_NEAR(v[0].u, 0.0f, 1 / 4096.0f);
  EXPECT_NEAR(v[0].v, 0.0f, 1 / 4096.0f);
  EXPECT_NEAR(v[3].u, 10 / 16.0f, 1 / 4096.0f);
  EXPECT_NEAR(v[3].v, 9 / 16.0f, 1 / 4096.0f);
  EXPECT_FLOAT_EQ(v[3].x, 28.9f);
  // Filtered, the coordinates are pulled in by a sixteenth of a texel.
  Clear();
  GraphicsDrawState.samplingMode = 1;
  ASSERT_EQ(Graphics_D3D11_DrawGraphOnQuadF(sheared, g.Data(), nullptr, 1, 0), 0);
  Graphics_D3D11_FlushVertices(-1, 0);
  GraphicsDrawState.samplingMode = 0;
  const std::vector<RecordedVertex> filtered = VerticesOf(rec::GetRecord().draws[0]);
  ASSERT_EQ(filtered.size(), 6u);
  EXPECT_FLOAT_EQ(filtered[0].u, 0.0625f / 16);
  EXPECT_FLOAT_EQ(filtered[0].v, 0.0625f / 16);
  EXPECT_FLOAT_EQ(filtered[3].u, 10 / 16.0f - 0.0625f / 16);
  EXPECT_FLOAT_EQ(filtered[3].v, 9 / 16.0f - 0.0625f / 16);

  Clear();
  const QuadPoint trapezoid[4] = {{10, 2}, {30, 2}, {3, 30}, {37, 30}};
  ASSERT_EQ(Graphics_D3D11_DrawGraphOnQuadF(trapezoid, g.Data(), nullptr, 1, 0), 0);
  EXPECT_TRUE(Called("DrawIndexed 124 0 0"));
  ASSERT_EQ(CountDraws(), 1);
  const std::vector<RecordedVertex> strip = VerticesOf(rec::GetRecord().draws[0]);
  ASSERT_EQ(strip.size(), 124u);
  // The strip opens with row 1 and row 0 of column 0, and closes the first
  // row pair with column 7.
  EXPECT_FLOAT_EQ(strip[0].x, 9);
  EXPECT_FLOAT_EQ(strip[0].y, 6);
  EXPECT_FLOAT_EQ(strip[1].x, 10);
  EXPECT_FLOAT_EQ(strip[1].y, 2);
  EXPECT_FLOAT_EQ(strip[1].u, 0.0f);  // on the texture's border: not pulled in
  EXPECT_FLOAT_EQ(strip[1].v, 0.0f);
  EXPECT_FLOAT_EQ(strip[15].x, 30);
  EXPECT_NEAR(strip[15].u, 10 / 16.0f - 10 / 16.0f / 10 * 0.001f, 1e-7);
  EXPECT_NEAR(strip[14].v, (9 / 16.0f - 1 / 16.0f * 0.001f) / 7, 1e-7);
  // Everything inside the trapezoid away from its edges is drawn.
  const std::vector<std::uint32_t> pixels = DevicePixels();
  int drawn = 0;
  for (std::uint32_t p : pixels) drawn += p != kBackground ? 1 : 0;
  EXPECT_GT(drawn, 500);
}

// Several pieces on a parallelogram: the float quadrangle draws, from each
// piece's texture, the parts of the whole graph's two triangles that the
// piece covers; the affine form (taken with a blend graph) places each
// piece's corners by the triangle each lies in. On a parallelogram both lie
// on one plane: every vertex of the float form sits where the affine
// form's quad of the same piece puts its texture coordinates.
TEST_F(D3D11QuadTest, PiecesOnAParallelogramAgreeWithTheAffineForm) {
  GraphicsSystemFlags.maxTextureSize = 16;
  const TestGraph& g = MakeGraph(40, 24, false);
  const TestGraph& blend = MakeGraph(40, 24, false);
  ASSERT_EQ(g.Data()->drawPieceCount, 6);
  const QuadPoint corners[4] = {{5, 3}, {45, 9}, {1, 33}, {41, 39}};
  const QuadPointInt whole[4] = {{5, 3}, {45, 9}, {1, 33}, {41, 39}};

  ASSERT_EQ(Graphics_D3D11_DrawGraphOnQuadF(corners, g.Data(), nullptr, 0, 0), 0);
  Graphics_D3D11_FlushVertices(-1, 0);
  const auto parts = Quads();

  Clear();
  SetBlendGraph(blend);
  ASSERT_EQ(Graphics_D3D11_DrawGraphOnQuadAffine(whole, g.Data(), blend.Data(), 0, 0), 0);
  Graphics_D3D11_FlushVertices(-1, 0);
  const auto affine = Quads();
  ASSERT_EQ(parts.size(), 6u);
  ASSERT_EQ(affine.size(), 6u);
  for (int piece = 0; piece < 6; ++piece) {
    ASSERT_FALSE(parts[piece].empty());
    ASSERT_EQ(parts[piece].size() % 3, 0u);
    ASSERT_EQ(affine[piece].size(), 6u);
    EXPECT_EQ(rec::GetRecord().draws[piece].stride, 40u);
    // The affine quad's plane, from three of its corners o, p, q: a texture
    // point o + s (p - o) + t (q - o) lands on the screen point made of the
    // same s and t; within what each form moves its ties (a 512th of a
    // pixel's worth, on each side).
    const RecordedVertex& o = affine[piece][0];
    const RecordedVertex *p = &affine[piece][1], *q = &affine[piece][2];
    const double det = (p->u - o.u) * (q->v - o.v) - (q->u - o.u) * (p->v - o.v);
    ASSERT_NE(det, 0.0);
    for (const RecordedVertex& r : parts[piece]) {
      const double s = ((r.u - o.u) * (q->v - o.v) - (q->u - o.u) * (r.v - o.v)) / det;
      const double t = ((p->u - o.u) * (r.v - o.v) - (r.u - o.u) * (p->v - o.v)) / det;
      EXPECT_NEAR(r.x, o.x + s * (p->x - o.x) + t * (q->x - o.x), 1e-2) << piece;
      EXPECT_NEAR(r.y, o.y + s * (p->y - o.y) + t * (q->y - o.y), 1e-2) << piece;
    }
    // The blend piece of the same index: its coordinates start at 0 at the
    // piece's top-left corner.
    EXPECT_NEAR(affine[piece][0].blendU, 0.0f, kTieMove);
    EXPECT_NEAR(affine[piece][0].blendV, 0.0f, kTieMove);
  }

  // With a blend graph the float quadrangle takes the affine form, and an
  // axis-aligned rectangle becomes a stretched draw.
  Clear();
  const QuadPoint rectangle[4] = {{4.7f, 2.2f}, {44.9f, 2.8f}, {4.1f, 26.5f}, {44.0f, 26.0f}};
  ASSERT_EQ(Graphics_D3D11_DrawGraphOnQuadF(rectangle, g.Data(), blend.Data(), 0, 0), 0);
  Graphics_D3D11_FlushVertices(-1, 0);
  const auto stretched = Quads();
  ASSERT_EQ(stretched.size(), 6u);
  EXPECT_FLOAT_EQ(stretched[0][0].x, 4);
  EXPECT_FLOAT_EQ(stretched[0][0].y, 2);
  EXPECT_FLOAT_EQ(stretched[5][3].x, 44);
  EXPECT_FLOAT_EQ(stretched[5][3].y, 26);
  ClearBlendGraph();
}

// Corners given the other way round (mirrored) are drawn with the other
// vertex order, in the single quad and in the affine form alike.
TEST_F(D3D11QuadTest, MirroredQuadranglesTakeTheOtherVertexOrder) {
  const TestGraph& g = MakeGraph(10, 9, false);
  const TestGraph& blend = MakeGraph(10, 9, false);
  const QuadPoint mirrored[4] = {{30, 2}, {10, 2}, {30, 20}, {10, 20}};
  ASSERT_EQ(Graphics_D3D11_DrawGraphOnQuadF(mirrored, g.Data(), nullptr, 0, 0), 0);
  Graphics_D3D11_FlushVertices(-1, 0);
  auto v = Quads();
  ASSERT_EQ(v.size(), 1u);
  // TL, BL, TR, BR, TR, BL.
  EXPECT_FLOAT_EQ(v[0][1].x, 30);
  EXPECT_FLOAT_EQ(v[0][1].y, 20);
  EXPECT_FLOAT_EQ(v[0][2].x, 10);
  EXPECT_FLOAT_EQ(v[0][2].y, 2);
  // Texels run right to left: the left edge shows the image's right edge.
  const std::vector<std::uint32_t> pixels = DevicePixels();
  EXPECT_EQ(pixels[5 * kWidth + 29], Texel(0, 1, false, false) & 0xFFFFFFu);
  EXPECT_EQ(pixels[5 * kWidth + 10], Texel(9, 1, false, false) & 0xFFFFFFu);

  Clear();
  SetBlendGraph(blend);
  const QuadPointInt whole[4] = {{30, 2}, {10, 3}, {30, 20}, {10, 20}};
  ASSERT_EQ(Graphics_D3D11_DrawGraphOnQuadAffine(whole, g.Data(), blend.Data(), 0, 0), 0);
  Graphics_D3D11_FlushVertices(-1, 0);
  v = Quads();
  ASSERT_EQ(v.size(), 1u);
  EXPECT_FLOAT_EQ(v[0][1].x, 30);
  EXPECT_FLOAT_EQ(v[0][1].y, 20);
  // u and v lean a 512th of a pixel along the screen's axes.
  EXPECT_NEAR(v[0][1].u, 0.0f, 1 / 4096.0f);
  EXPECT_NEAR(v[0][1].v, 9 / 16.0f, 1 / 4096.0f);
  ClearBlendGraph();
}

// A blend graph's coordinates follow the graph's own pixels: from the
// untransformed corners, moved with a cut at the draw area.
TEST_F(D3D11QuadTest, BlendCoordinatesFollowTheGraphsPixels) {
  const TestGraph& g = MakeGraph(10, 9, false);
  const TestGraph& blend = MakeGraph(10, 9, false);
  SetBlendGraph(blend);
  ASSERT_EQ(Graphics_D3D11_DrawGraphAt(-4, -3, -4, -3, g.Data(), blend.Data(), 0, 1), 0);
  ASSERT_EQ(Graphics_D3D11_DrawGraphRotated(20, 20, 20, 20, 2.0, 1.0, g.Data(), blend.Data(), 0, 0, 0, 0), 0);
  Graphics_D3D11_FlushVertices(-1, 0);
  const auto v = Quads();
  ASSERT_EQ(v.size(), 1u);
  ASSERT_EQ(v[0].size(), 12u);
  EXPECT_NEAR(v[0][0].blendU, 4 / 16.0f, kTieMove);
  EXPECT_NEAR(v[0][0].blendV, 3 / 16.0f, kTieMove);
  EXPECT_NEAR(v[0][3].blendU, 10 / 16.0f, kTieMove);
  EXPECT_NEAR(v[0][3].blendV, 9 / 16.0f, kTieMove);
  EXPECT_NEAR(v[0][6].blendU, 0.0f, kTieMove);
  EXPECT_NEAR(v[0][9].blendU, 10 / 16.0f, kTieMove);
  EXPECT_NEAR(v[0][9].blendV, 9 / 16.0f, kTieMove);
  ClearBlendGraph();
}

// ---- Untextured quadrangle ------------------------------------------------------------------------------------------

// The filled form is the triangle list (p1, p2, p4), (p3, p4, p2), coloured
// by the caller's colour times the draw colour; the outline is four lines.
// The corners are pixel centres, as on the other renderers.
TEST_F(D3D11QuadTest, TheUntexturedQuadrangleFillsOrOutlines) {
  const TestGraph& g = MakeGraph(4, 4, false);
  ASSERT_EQ(Graphics_D3D11_DrawGraphAt(0, 0, 0, 0, g.Data(), nullptr, 0, 1), 0);  // a texture is bound
  // Corners around the shape: p1 top-left, p2 top-right, p3 bottom-right,
  // p4 bottom-left.
  const QuadPoint corners[4] = {{10, 10}, {30, 10}, {30, 20}, {10, 20}};
  struct Case {
    int order;
    std::uint32_t drawColor, expected;
  };
  // Draw colour alpha FF, channels 0x80, 0xC0, 0xFF in the order's places;
  // colour red 255, green 128, blue 0.
  for (const Case c : {Case{1, 0xFF80C0FFu, 0xFF806000u}, Case{0, 0xFFFFC080u, 0xFF006080u}}) {
    SCOPED_TRACE(c.order);
    GraphicsSystemFlags.vertexColorOrder = c.order;
    D3D11Batch.drawColor = c.drawColor;
    Clear();
    ASSERT_EQ(Graphics_D3D11_DrawColorQuadrangle(corners, 0xFF8000, 1), 0);
    EXPECT_EQ(D3D11Batch.texture, nullptr);
    Graphics_D3D11_FlushVertices(-1, 0);
    ASSERT_EQ(CountDraws(), 1);
    const rec::RecordedDraw& d = rec::GetRecord().draws[0];
    EXPECT_EQ(d.stride, 20u);
    EXPECT_EQ(d.state.topology, static_cast<D3D11_PRIMITIVE_TOPOLOGY>(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST));
    const std::vector<RecordedVertex> v = VerticesOf(d);
    ASSERT_EQ(v.size(), 6u);
    // The corners are pixel centres: half a pixel right and down.
    const int order[6] = {0, 1, 3, 2, 3, 1};
    for (int k = 0; k < 6; ++k) {
      EXPECT_EQ(v[k].x, corners[order[k]].x + 0.5f) << k;
      EXPECT_EQ(v[k].y, corners[order[k]].y + 0.5f) << k;
      EXPECT_EQ(v[k].color, c.expected) << k;
    }
  }
  GraphicsSystemFlags.vertexColorOrder = 1;
  D3D11Batch.drawColor = 0xFFFFFFFFu;
  Clear();
  ASSERT_EQ(Graphics_D3D11_DrawColorQuadrangle(corners, 0xFF8000, 1), 0);
  const std::vector<std::uint32_t> filled = DevicePixels();
  EXPECT_EQ(filled[15 * kWidth + 20], 0xFF8000u);
  EXPECT_EQ(filled[10 * kWidth + 10], 0xFF8000u);
  EXPECT_EQ(filled[20 * kWidth + 20], kBackground);

  Clear();
  ASSERT_EQ(Graphics_D3D11_DrawColorQuadrangle(corners, 0xFF8000, 0), 0);
  Graphics_D3D11_FlushVertices(-1, 0);
  ASSERT_EQ(CountDraws(), 1);
  const rec::RecordedDraw& lines = rec::GetRecord().draws[0];
  EXPECT_EQ(lines.state.topology, static_cast<D3D11_PRIMITIVE_TOPOLOGY>(D3D11_PRIMITIVE_TOPOLOGY_LINELIST));
  const std::vector<RecordedVertex> v = VerticesOf(lines);
  ASSERT_EQ(v.size(), 8u);
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(v[2 * k].x, corners[k].x + 0.5f);
    EXPECT_EQ(v[2 * k + 1].x, corners[(k + 1) % 4].x + 0.5f);
    EXPECT_EQ(v[2 * k + 1].y, corners[(k + 1) % 4].y + 0.5f);
  }
}

}  // namespace

namespace {

// ---- The front end's draws reach these bodies ------------------------------------------------------------------

// The front end's graph draws go through the device back end to the bodies
// above with the same arguments: the same pixels as the bodies called
// directly. The clockwise corners of the quadrangle draw arrive reordered.
// Another API's draws are refused until its bodies are wired.
TEST_F(D3D11GraphTest, TheFrontEndsDrawsReachTheBodies) {
  const TestGraph& g = MakeGraph(10, 9, true);
  GraphHandleData* d = g.Data();
  struct Case {
    const char* what;
    std::function<int()> frontEnd, body;
  };
  const QuadPoint quad[4] = {{5, 4}, {30, 6}, {3, 30}, {35, 33}};
  const std::vector<Case> cases = {
      {"at", [&] { return DrawGraphAt(5, 7, g.handle, 1); },
       [&] { return Graphics_D3D11_DrawGraphAt(5, 7, 5, 7, d, nullptr, 1, 1); }},
      {"at, float", [&] { return DrawGraphAtF(5.75f, 7.25f, g.handle, 1); },
       [&] { return Graphics_D3D11_DrawGraphAt(5, 7, 5.75f, 7.25f, d, nullptr, 1, 0); }},
      {"stretched", [&] { return DrawGraphStretched(30, 2, 4, 30, g.handle, 1); },
       [&] { return Graphics_D3D11_DrawGraphStretched(30, 2, 4, 30, 30, 2, 4, 30, d, nullptr, 1, 1); }},
      {"rotated", [&] { return DrawGraphRotatedF(20, 18, 1.5, 0.7, g.handle, 1, 1, 0); },
       [&] { return Graphics_D3D11_DrawGraphRotated(20, 18, 20, 18, 1.5, 0.7, d, nullptr, 1, 1, 0, 0); }},
      {"rotated, fast", [&] { return DrawGraphRotatedFastF(20.5f, 18, 2.0f, -1.0f, g.handle, 1, 0, 1); },
       [&] { return Graphics_D3D11_DrawGraphRotatedFast(20, 18, 20.5f, 18, 2.0f, -1.0f, d, nullptr, 1, 0, 1, 0); }},
      {"quadrangle", [&] { return DrawGraphOnQuadF(5, 4, 30, 6, 35, 33, 3, 30, g.handle, 1); },
       [&] { return Graphics_D3D11_DrawGraphOnQuadF(quad, d, nullptr, 1, 0); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Clear();
    ASSERT_EQ(c.body(), 0);
    const std::vector<std::uint32_t> expected = DevicePixels();
    ASSERT_NE(expected, std::vector<std::uint32_t>(kWidth * kHeight, kBackground));
    Clear();
    ASSERT_EQ(c.frontEnd(), 0);
    EXPECT_TRUE(SamePixels(DevicePixels(), expected));
  }
  GraphicsApiSelector = kGraphicsApiD3D9;
  const float corners[8] = {0, 0, 4, 0, 0, 4, 4, 4};
  EXPECT_EQ(backend_.DrawGraph(0, 0, 0, 0, d, nullptr, 1, 1), -1);
  EXPECT_EQ(backend_.DrawStretched(0, 0, 4, 4, 0, 0, 4, 4, d, nullptr, 1, 1), -1);
  EXPECT_EQ(backend_.DrawQuad(corners, d, nullptr, 1, 1), -1);
  EXPECT_EQ(backend_.DrawRotated(0, 0, 0, 0, 1.0, 0.0, d, nullptr, 1, 0, 0, 0), -1);
  EXPECT_EQ(backend_.DrawRotatedFast(0, 0, 0, 0, 1.0f, 0.0f, d, nullptr, 1, 0, 0, 0), -1);
  GraphicsApiSelector = kGraphicsApiD3D11;
}

}  // namespace

namespace {

// A tall grid is cut into runs of at most 1000 indices at a row pair; a
// grid too wide for one row pair per run, or with more vertices than 16-bit
// indices reach, is refused instead of overrunning the index array.
TEST_F(D3D11GraphTest, GridStripsAreDrawnInRunsOfAtMostAThousandIndices) {
  std::vector<std::uint8_t> vertices(28 * 8 * 60, 0);
  Clear();
  ASSERT_EQ(Graphics_D3D11_DrawVertexGridStrips(vertices.data(), 8, 60), 0);
  std::vector<std::string> draws;
  for (const std::string& call : rec::GetRecord().calls) {
    if (call.rfind("DrawIndexed", 0) == 0) draws.push_back(call);
  }
  // 55 row pairs of 16 indices with 18-index joins fill 988; 4 pairs remain.
  EXPECT_EQ(draws, (std::vector<std::string>{"DrawIndexed 988 0 0", "DrawIndexed 70 0 0"}));
  ASSERT_EQ(CountDraws(), 2);
  EXPECT_EQ(rec::GetRecord().draws[0].state.topology,
            static_cast<D3D11_PRIMITIVE_TOPOLOGY>(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP));
  EXPECT_EQ(Graphics_D3D11_DrawVertexGridStrips(vertices.data(), 500, 2), -1);
  EXPECT_EQ(Graphics_D3D11_DrawVertexGridStrips(vertices.data(), 300, 300), -1);
  EXPECT_EQ(CountDraws(), 2);
}

// Each piece pairs with the blend graph's piece at its own index when the
// two graphs are cut alike; otherwise all of them pair with piece 0.
TEST_F(D3D11GraphTest, BlendPiecesPairByIndexOrFallBackToTheFirst) {
  GraphicsSystemFlags.maxTextureSize = 16;
  const TestGraph& g = MakeGraph(40, 10, false);
  const TestGraph& paired = MakeGraph(40, 10, false);
  GraphicsSystemFlags.maxTextureSize = 256;
  const TestGraph& single = MakeGraph(40, 10, false);  // one 64 x 16 texture
  for (const TestGraph* blend : {&paired, &single}) {
    SCOPED_TRACE(blend == &single ? "single" : "paired");
    GraphicsDrawState.blendGraph = blend->handle;
    ASSERT_EQ(Graphics_D3D11_SetBlendGraph(blend->Data(), 0, nullptr), 0);
    Clear();
    ASSERT_EQ(Graphics_D3D11_DrawGraphAt(0, 0, 0, 0, g.Data(), blend->Data(), 0, 1), 0);
    Graphics_D3D11_FlushVertices(-1, 0);
    ASSERT_EQ(CountDraws(), 3);
    for (int piece = 0; piece < 3; ++piece) {
      const std::vector<RecordedVertex> v = VerticesOf(rec::GetRecord().draws[piece]);
      const float expected = blend == &single ? piece * 16 / 64.0f : 0.0f;
      EXPECT_NEAR(v[0].blendU, expected, kTieMove) << piece;
    }
    // Every piece samples its own texture: at ratio 0 the image shows as
    // the one-piece graph drawn without a blend graph.
    const std::vector<std::uint32_t> blended = DevicePixels();
    GraphicsDrawState.blendGraph = 0;
    Graphics_D3D11_SetBlendGraph(nullptr, 0, nullptr);
    Clear();
    ASSERT_EQ(Graphics_D3D11_DrawGraphAt(0, 0, 0, 0, single.Data(), nullptr, 0, 1), 0);
    EXPECT_TRUE(SamePixels(blended, DevicePixels()));
  }
  GraphicsDrawState.blendGraph = 0;
  Graphics_D3D11_SetBlendGraph(nullptr, 0, nullptr);
}

}  // namespace

namespace {

// The pieces of a graph on a trapezoid, each drawing its parts of one grid
// over the whole graph, meet without gaps: every pixel inside the shape
// the one-piece graph covers is covered by the pieced one too.
TEST_F(D3D11GraphTest, PiecesOnATrapezoidLeaveNoGaps) {
  const TestGraph& whole = MakeGraph(40, 24, false);
  GraphicsSystemFlags.maxTextureSize = 16;
  const TestGraph& pieces = MakeGraph(40, 24, false);
  const QuadPoint trapezoid[4] = {{12, 2}, {36, 5}, {1, 37}, {47, 39}};
  ASSERT_EQ(Graphics_D3D11_DrawGraphOnQuadF(trapezoid, whole.Data(), nullptr, 0, 0), 0);
  const std::vector<std::uint32_t> one = DevicePixels();
  Clear();
  ASSERT_EQ(Graphics_D3D11_DrawGraphOnQuadF(trapezoid, pieces.Data(), nullptr, 0, 0), 0);
  const std::vector<std::uint32_t> many = DevicePixels();
  int inside = 0, gaps = 0;
  for (int y = 1; y + 1 < kHeight; ++y) {
    for (int x = 1; x + 1 < kWidth; ++x) {
      const int i = y * kWidth + x;
      const bool interior = one[i] != kBackground && one[i - 1] != kBackground && one[i + 1] != kBackground &&
                            one[i - kWidth] != kBackground && one[i + kWidth] != kBackground;
      if (!interior) continue;
      ++inside;
      gaps += many[i] == kBackground ? 1 : 0;
    }
  }
  EXPECT_GT(inside, 800);
  EXPECT_EQ(gaps, 0);
}

}  // namespace

namespace {

// A piece whose texture is missing is skipped; the pieces around it still
// draw with their own textures.
TEST_F(D3D11GraphTest, APieceWithoutATextureIsSkipped) {
  GraphicsSystemFlags.maxTextureSize = 16;
  const TestGraph& g = MakeGraph(40, 10, false);
  ASSERT_EQ(g.Data()->drawPieceCount, 3);
  GraphTexturePiece& middle = g.Data()->image->pieces[1];
  void* const kept = middle.texture;
  middle.texture = nullptr;
  ASSERT_EQ(Graphics_D3D11_DrawGraphAt(2, 3, 2, 3, g.Data(), nullptr, 0, 1), 0);
  const std::vector<std::uint32_t> pixels = DevicePixels();
  middle.texture = kept;
  // Nothing went out in the untextured vertex size.
  EXPECT_EQ(CountDraws(), 2);
  for (const rec::RecordedDraw& d : rec::GetRecord().draws) EXPECT_EQ(d.stride, 28u);
  EXPECT_TRUE(SamePixels(pixels, Expected([](int sx, int sy, int* tx, int* ty) {
    if (sx < 2 || sy < 3 || sx >= 42 || sy >= 13 || (sx >= 18 && sx < 34)) return;
    *tx = sx - 2;
    *ty = sy - 3;
  })));
}

}  // namespace
