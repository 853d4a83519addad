// The Direct3D 9 back end started as the program starts it: the main window,
// then the graphics front end, on the record device (Direct3D 11 is not
// registered, so the choice falls to Direct3D 9). The start-up's half-pixel
// check draws with the front end's own calls, so the state cache ends in
// step with the device; a rebuild of the device finds the displays as they
// are at that time. Where both APIs must agree, a test registers the
// Direct3D 11 record device after the Direct3D 9 run and starts again.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "DxBaseImage.h"
#include "DxGraphicsDispatch.h"
#include "DxHandle.h"
#include "DxLog.h"
#include "Library/Window/WindowTestFixture.h"
#include "Support/FakeClock.h"
#include "Windows/DxDisplayWin.h"
#include "Windows/DxGraphicsD3D9.h"
#include "Windows/DxGraphicsD3D9Ops.h"
#include "Windows/DxGraphicsD3D9Present.h"
#include "Windows/DxGraphicsD3D9Texture.h"
#include "Windows/DxWinAPI.h"
#include "standin/d3d11record.h"
#include "standin/d3d9record.h"

namespace {

using namespace GameLib;
using namespace standin;
namespace rec = standin::d3d9record;

// The front end's blend modes.
constexpr int kNoBlend = 0;
constexpr int kAlphaBlend = 1;

host::DisplayInfo Desktop(int width, int height) {
  host::DisplayInfo d;
  d.width = width;
  d.height = height;
  d.modes = {{width, height, 32, 60}};
  return d;
}

DWORD RenderState(D3DRENDERSTATETYPE state) {
  DWORD value = 0xDEADBEEFu;
  EXPECT_EQ(D3D9DeviceObjects.device->GetRenderState(state, &value), D3D_OK);
  return value;
}

DWORD StageState(D3DTEXTURESTAGESTATETYPE state) {
  DWORD value = 0xDEADBEEFu;
  EXPECT_EQ(D3D9DeviceObjects.device->GetTextureStageState(0, state, &value), D3D_OK);
  return value;
}

class D3D9LibraryStartTest : public windowtest::WindowFixture {
 protected:
  void SetUp() override {
    WindowFixture::SetUp();
    Handle_ResetForTests();
    Graphics_ResetForTests();
    WinAPI_ReleaseFunctions();
    WinAPI_LoadFunctions();
    WindowState.windowMode = 1;
  }
  void TearDown() override {
    EndInputSystem();
    Graphics_Shutdown();
    Graphics_ResetForTests();
    rec::Unregister();
    rec::UnregisterDirectDraw();
    Handle_ResetForTests();
    LibraryRunState = LibraryRunStateRecord{};
    EndMainWindow();
    WinAPI_ReleaseFunctions();
    WindowFixture::TearDown();
  }

  void Start(const rec::Options& options, int width = 640, int height = 480) {
    rec::Register(options);
    rec::RegisterDirectDraw({60});
    ASSERT_EQ(SetUseHardwareRenderer(1), 0);
    ASSERT_EQ(ConfigureScreenMode(width, height, 32, 0), 0);
    ASSERT_EQ(InitMainWindow(), 0);
    ASSERT_EQ(Graphics_Startup(), 0);
    LibraryRunState.initialized = 1;
    ASSERT_EQ(GraphicsApiSelector, kGraphicsApiD3D9);
  }

  void CheckHalfPixelStart(float pixelCentre, float offsetX);

  testsupport::FakeClock clock_;
};

// The start-up's half-pixel check on a device with `pixelCentre`: the x
// shift it settles on, a cache that holds what the device holds, and a
// later blend that lands as the draw state says. The screen was cleared to
// a background colour that is not black, which the check must not take for
// the circle.
void D3D9LibraryStartTest::CheckHalfPixelStart(float pixelCentre, float offsetX) {
  GraphicsScreenSettings.backgroundColor[0] = 0x20;
  GraphicsScreenSettings.backgroundColor[1] = 0x40;
  GraphicsScreenSettings.backgroundColor[2] = 0x60;
  rec::Options options = rec::DefaultOptions();
  options.pixelCentreOffset = pixelCentre;
  ASSERT_NO_FATAL_FAILURE(Start(options));
  EXPECT_EQ(D3D9Device.drawOffsetX, offsetX);
  EXPECT_EQ(D3D9Device.drawOffsetY, -0.5f);
  EXPECT_EQ(D3D9Device.drawOffsetThird, 0.0f);

  const D3D9StateCacheRecord& cache = D3D9StateCache;
  EXPECT_EQ(RenderState(D3DRS_ALPHABLENDENABLE), static_cast<DWORD>(cache.blend.alphaBlendEnable));
  EXPECT_EQ(RenderState(D3DRS_ZENABLE), static_cast<DWORD>(cache.zEnable));
  const D3D9StageSetup& stage = cache.stage[0];
  for (auto [state, cached] : {std::pair{D3DTSS_COLOROP, stage.colorOp}, std::pair{D3DTSS_COLORARG2, stage.colorArg2},
                               std::pair{D3DTSS_ALPHAOP, stage.alphaOp}, std::pair{D3DTSS_ALPHAARG2, stage.alphaArg2}})
    if (cached >= 0) EXPECT_EQ(StageState(state), static_cast<DWORD>(cached)) << "stage state " << state;
  IDirect3DSurface9* target = nullptr;
  ASSERT_EQ(D3D9DeviceObjects.device->GetRenderTarget(0, &target), D3D_OK);
  EXPECT_EQ(target, cache.renderTarget[0]);
  if (target != nullptr) target->Release();

  // A translucent black box over a white one gives grey.
  ASSERT_EQ(DrawRect(0, 0, 8, 8, static_cast<int>(MakeScreenColor(255, 255, 255)), 1), 0);
  ASSERT_EQ(SetBlendModeAndParam(kAlphaBlend, 128), 0);
  ASSERT_EQ(DrawRect(0, 0, 8, 8, static_cast<int>(MakeScreenColor(0, 0, 0)), 1), 0);
  ASSERT_EQ(SetBlendModeAndParam(kNoBlend, 255), 0);
  const int blue = GetDrawTargetPixel(4, 4) & 0xFF;
  EXPECT_GE(blue, 0x70);
  EXPECT_LE(blue, 0x90);
}

TEST_F(D3D9LibraryStartTest, HalfPixelCheckKeepsTheShiftOnDirect3D9PixelCentres) {
  CheckHalfPixelStart(0.0f, -0.5f);
}

// There the -0.5 vertical shift moves the probed row away, so neither x
// shift passes and the shapes are left unshifted.
TEST_F(D3D9LibraryStartTest, HalfPixelCheckDropsTheShiftOnHalfCoordinateCentres) {
  CheckHalfPixelStart(0.5f, 0.0f);
}

// On a screen too narrow for the right probe point that point cannot be
// read: neither x shift passes, as when the circle is missed, and the
// shapes are left unshifted.
TEST_F(D3D9LibraryStartTest, HalfPixelCheckOnANarrowScreenCountsAnUnreadPointAsMissed) {
  ASSERT_NO_FATAL_FAILURE(Start(rec::DefaultOptions(), 24, 32));
  EXPECT_EQ(GraphicsDrawState.targetWidth, 24);
  EXPECT_EQ(D3D9Device.drawOffsetX, 0.0f);
  EXPECT_EQ(D3D9Device.drawOffsetY, -0.5f);
}

// The Direct3D 9 end frees the display list, so that a device rebuilt after
// a loss reads the displays anew: a desktop changed meanwhile is seen.
TEST_F(D3D9LibraryStartTest, RebuiltDeviceFindsTheDesktopAsItIsThen) {
  host_.host().SetDisplays({Desktop(1024, 768)});
  ASSERT_NO_FATAL_FAILURE(Start(rec::DefaultOptions()));
  int width = 0, height = 0;
  ASSERT_EQ(GetDisplayDesktopState(&width, &height, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                   nullptr),
            0);
  EXPECT_EQ(width, 1024);

  host_.host().SetDisplays({Desktop(1280, 720)});
  rec::LoseDevices();
  rec::RestoreDevices();
  EXPECT_EQ(Graphics_CheckDeviceLost(), 1);
  ASSERT_TRUE(D3D9_HasDevice());
  ASSERT_EQ(GetDisplayDesktopState(&width, &height, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                   nullptr),
            0);
  EXPECT_EQ(width, 1280);
  EXPECT_EQ(height, 720);
}

// The DirectDraw object the Direct3D 9 start-up makes for its blank waits
// is the one the library reports: the on-screen log can start on that
// device.
TEST_F(D3D9LibraryStartTest, TheOnScreenLogStartsOnTheDevice) {
  ASSERT_NO_FATAL_FAILURE(Start(rec::DefaultOptions()));
  EXPECT_NE(Graphics_GetDirectDraw7(), nullptr);
  EXPECT_TRUE(IsLogScreenDrawable());
  EXPECT_EQ(InitializeLogScreen(), 0);
  EXPECT_EQ(TerminateLogScreen(), 0);
}

// Direct3D 11 needs no half-pixel shift and subtracts natively, whatever a
// Direct3D 9 device of the same run (here one without blend operations)
// left in the front end's switches.
TEST_F(D3D9LibraryStartTest, Direct3D11AfterDirect3D9DropsItsHalfPixelShiftAndBlendEmulation) {
  rec::Options options = rec::DefaultOptions();
  options.caps.PrimitiveMiscCaps &= ~static_cast<DWORD>(D3DPMISCCAPS_BLENDOP);
  ASSERT_NO_FATAL_FAILURE(Start(options));
  EXPECT_EQ(IsHalfPixelOffsetFree(), 0);
  EXPECT_EQ(GraphicsSystemFlags.addBlendOnly, 1);
  Graphics_Shutdown();
  rec::Unregister();

  standin::d3d11record::Register();
  ASSERT_EQ(Graphics_Startup(), 0);
  ASSERT_EQ(GraphicsApiSelector, kGraphicsApiD3D11);
  EXPECT_EQ(IsHalfPixelOffsetFree(), 1);
  EXPECT_EQ(GraphicsSystemFlags.addBlendOnly, 0);
  Graphics_Shutdown();
  standin::d3d11record::Unregister();
}

// The device is made on the display the program chose, and in exclusive
// full screen that display's rectangle as the device finds it is the one
// the display queries report, though the displays were read earlier, when
// the window was made, and have moved since.
TEST_F(D3D9LibraryStartTest, TheDeviceTakesTheChosenDisplay) {
  host::DisplayInfo second = Desktop(640, 480);
  second.x = 640;
  host_.host().SetDisplays({Desktop(640, 480), second});
  WindowState.windowMode = 0;
  ASSERT_EQ(SetFullscreenScalingMode(2), 0);
  ASSERT_EQ(SelectDisplay(1), 0);
  rec::Register(rec::DefaultOptions());
  rec::RegisterDirectDraw({60});
  ASSERT_EQ(SetUseHardwareRenderer(1), 0);
  ASSERT_EQ(ConfigureScreenMode(640, 480, 32, 0), 0);
  ASSERT_EQ(InitMainWindow(), 0);
  int left = -1, top = -1;
  ASSERT_EQ(GetDisplayDesktopState(nullptr, nullptr, nullptr, nullptr, &left, &top, nullptr, nullptr, nullptr, nullptr),
            0);
  EXPECT_EQ(left, 640);

  second.x = 800;
  second.y = 16;
  host_.host().SetDisplays({Desktop(800, 600), second});
  ASSERT_EQ(Graphics_Startup(), 0);
  ASSERT_EQ(GraphicsApiSelector, kGraphicsApiD3D9);
  EXPECT_EQ(rec::GetRecord().lastDeviceAdapter, 1u);
  ASSERT_EQ(GetDisplayDesktopState(nullptr, nullptr, nullptr, nullptr, &left, &top, nullptr, nullptr, nullptr, nullptr),
            0);
  EXPECT_EQ(left, 800);
  EXPECT_EQ(top, 16);
}

// A shader render target in slot 0 is bound on the device like the other
// slots, at the mip level the caller names: that level's surface, which
// the graph keeps; a level the graph lacks is refused.
TEST_F(D3D9LibraryStartTest, ShaderRenderTargetSlotZeroBindsTheGraphsSurface) {
  ASSERT_NO_FATAL_FAILURE(Start(rec::DefaultOptions()));
  const int graph = windowtest::DrawableGraphWithLevels(16, 16, 2);
  ASSERT_GT(graph, 0);
  EXPECT_EQ(SetShaderRenderTarget(0, graph, 0, 2), -1);
  ASSERT_EQ(SetShaderRenderTarget(0, graph, 0, 1), 0);
  IDirect3DSurface9* bound = nullptr;
  ASSERT_EQ(D3D9DeviceObjects.device->GetRenderTarget(0, &bound), D3D_OK);
  EXPECT_NE(bound, Graphics_D3D9_GraphRenderSurface(GetGraphHandleData(graph), 0, 0));
  EXPECT_EQ(bound, Graphics_D3D9_GraphRenderSurface(GetGraphHandleData(graph), 0, 1));
  if (bound != nullptr) bound->Release();
  EXPECT_EQ(GetDrawTargetHandle(), graph);
  // A capture reads the level the drawing went to.
  ASSERT_EQ(DrawFilledBox(0, 0, 8, 8, static_cast<int>(MakeScreenColor(0, 255, 0))), 0);
  const int capture = CreateDrawableGraph(4, 4, 0);
  ASSERT_EQ(CaptureDrawTargetToGraph(2, 2, 6, 6, capture), 0);
  ASSERT_EQ(SelectDrawTarget(capture), 0);
  EXPECT_EQ(static_cast<std::uint32_t>(GetDrawTargetPixel(1, 1)) & 0xFFFFFF, 0x00FF00u);
}

// A change of the client area leaves bare window around the picture until
// it is painted: the next three presents fill it, and later ones do not.
TEST_F(D3D9LibraryStartTest, ResizingTheWindowFillsItsBordersOnTheNextThreePresents) {
  ASSERT_NO_FATAL_FAILURE(Start(rec::DefaultOptions()));
  for (int i = 0; i < 4; ++i) ASSERT_EQ(PresentFrame(), 0);
  ASSERT_EQ(D3D9Present.borderCountdown, 0);
  SetWindowPos(WindowState.mainWindow, nullptr, 0, 0, 800, 600, SWP_NOMOVE | SWP_NOZORDER);
  const int counts[] = {2, 1, 0, 0};
  for (const int left : counts) {
    ASSERT_EQ(PresentFrame(), 0);
    EXPECT_EQ(D3D9Present.borderCountdown, left);
  }
}

// Filling a drawable graph clears its textures on the device, on either
// API, rather than sending an image of the colour; the graph then reads
// back as the colour.
TEST_F(D3D9LibraryStartTest, FillingADrawableGraphClearsItOnTheDevice) {
  struct Api {
    const char* name;
    std::function<void()> start, stop;
    std::function<std::vector<std::string>()> calls;
    const char* fill;
    std::vector<const char*> transfers;
  };
  const Api apis[] = {
      {"Direct3D 9",
       [&] { Start(rec::DefaultOptions()); },
       [] {
         Graphics_Shutdown();
         rec::Unregister();
       },
       [] { return rec::GetRecord().calls; },
       "ColorFill 0xFF0A141E",
       {"UpdateSurface", "UpdateTexture"}},
      {"Direct3D 11",
       [] {
         standin::d3d11record::Register();
         ASSERT_EQ(Graphics_Startup(), 0);
         ASSERT_EQ(GraphicsApiSelector, kGraphicsApiD3D11);
       },
       [] {
         Graphics_Shutdown();
         standin::d3d11record::Unregister();
       },
       [] { return standin::d3d11record::GetRecord().calls; },
       "ClearRenderTargetView 0.0392157 0.0784314 0.117647 1",
       {"UpdateSubresource", "Map"}},
  };
  for (const Api& api : apis) {
    SCOPED_TRACE(api.name);
    ASSERT_NO_FATAL_FAILURE(api.start());
    const int graph = CreateDrawableGraph(8, 8, 1);
    ASSERT_GT(graph, 0);
    rec::Clear();
    standin::d3d11record::Clear();
    ASSERT_EQ(FillGraphColor(graph, 10, 20, 30, 255), 0);
    const std::vector<std::string> calls = api.calls();
    EXPECT_TRUE(std::find(calls.begin(), calls.end(), api.fill) != calls.end()) << api.fill;
    for (const char* transfer : api.transfers)
      EXPECT_TRUE(std::none_of(calls.begin(), calls.end(), [&](const std::string& c) {
        return c.rfind(transfer, 0) == 0;
      })) << transfer;
    ASSERT_EQ(SelectDrawTarget(graph), 0);
    EXPECT_EQ(GetDrawTargetPixel(3, 3) & 0xFFFFFF, static_cast<int>(MakeScreenColor(10, 20, 30) & 0xFFFFFF));
    ASSERT_EQ(SelectDrawTarget(DX_SCREEN_BACK), 0);
    api.stop();
  }
}

// The staging pools keep their entries over a device rebuild: each used
// entry gets its object again on the new device.
TEST_F(D3D9LibraryStartTest, PooledStagingObjectsAreMadeAgainOnARebuiltDevice) {
  ASSERT_NO_FATAL_FAILURE(Start(rec::DefaultOptions()));
  BASEIMAGE image{};
  ASSERT_EQ(BaseImage_CreateARGB8(16, 16, &image), 0);
  BaseImage_Fill(&image, 10, 20, 30, 255);
  ASSERT_GT(CreateGraphFromBaseImage(&image), 0);
  BaseImage_Free(&image);
  GetDrawTargetPixel(1, 1);
  const D3D9TextureStateRecord& pools = D3D9TextureState;
  const auto used = [](const auto& entries) {
    std::vector<int> out;
    for (int i = 0; i < kD3D9TexturePoolEntries; ++i)
      if (entries[i].used != 0) out.push_back(i);
    return out;
  };
  const std::vector<int> surfaces = used(pools.surfaces), textures = used(pools.textures);
  ASSERT_FALSE(surfaces.empty() && textures.empty());

  rec::LoseDevices();
  rec::RestoreDevices();
  EXPECT_EQ(Graphics_CheckDeviceLost(), 1);
  ASSERT_TRUE(D3D9_HasDevice());
  for (const int i : surfaces) {
    EXPECT_NE(pools.surfaces[i].used, 0) << "surface entry " << i;
    EXPECT_NE(pools.surfaces[i].surface, nullptr) << "surface entry " << i;
  }
  for (const int i : textures) {
    EXPECT_NE(pools.textures[i].used, 0) << "texture entry " << i;
    EXPECT_NE(pools.textures[i].texture, nullptr) << "texture entry " << i;
  }
}

// The pools' idle release, run by the message pump, counts the time an
// entry has lain unused on the 31-bit millisecond count: an entry given back
// just before the count wraps is released two seconds later on the far side
// of the wrap, and not before.
TEST_F(D3D9LibraryStartTest, PooledStagingObjectsGivenBackBeforeTheClocksWrapAreReleasedAfterIt) {
  ASSERT_NO_FATAL_FAILURE(Start(rec::DefaultOptions()));
  BASEIMAGE image{};
  ASSERT_EQ(BaseImage_CreateARGB8(16, 16, &image), 0);
  BaseImage_Fill(&image, 10, 20, 30, 255);
  ASSERT_GT(CreateGraphFromBaseImage(&image), 0);
  BaseImage_Free(&image);
  constexpr std::uint64_t kBeforeWrap = 0x7FFFFFFFu - 500;
  clock_.SetMonotonic(kBeforeWrap * 1'000'000);
  GetDrawTargetPixel(1, 1);
  const D3D9TextureStateRecord& pools = D3D9TextureState;
  const auto givenBack = [&] {
    int n = 0;
    const auto count = [&](const auto& e) {
      if (e.used != 0 && e.inUse == 0 && e.releaseTime >= static_cast<int>(kBeforeWrap)) ++n;
    };
    for (int i = 0; i < kD3D9TexturePoolEntries; ++i) {
      count(pools.surfaces[i]);
      count(pools.textures[i]);
    }
    return n;
  };
  const int entries = givenBack();
  ASSERT_GT(entries, 0);

  clock_.AdvanceMilliseconds(1000);
  ASSERT_EQ(ProcessWindowMessages(), 0);
  EXPECT_EQ(givenBack(), entries) << "idle for 1 s";
  clock_.AdvanceMilliseconds(1500);
  ASSERT_EQ(ProcessWindowMessages(), 0);
  EXPECT_EQ(givenBack(), 0) << "idle for 2.5 s";
}

}  // namespace
