// The output windows on the record device: the main window's swap chain
// and its descriptions, multisample settings, resize and rebuild keeping
// the bound render target valid, further windows, the full-screen switch
// and pixel shaders made from code lists.
#include <algorithm>
#include <string>

#include "D3D11StartFixture.h"
#include "Windows/DxGraphicsD3D11ShaderBank.h"
#include "Library/Core/LogTestUtil.h"

namespace {

using namespace d3d11start;

class D3D11SwapChainTest : public D3D11StartTest {
 protected:
  void StartWith(const rec::Options& options = {}) {
    Prepare(options);
    ASSERT_EQ(Graphics_D3D11_Startup(), 0);
    rec::Clear();
  }

  static bool Called(const std::string& prefix) {
    const auto& calls = rec::GetRecord().calls;
    return std::any_of(calls.begin(), calls.end(), [&](const std::string& c) { return c.rfind(prefix, 0) == 0; });
  }

  // The resource the main back buffer's render-target view draws into.
  static ID3D11Resource* ViewResource(ID3D11RenderTargetView* view) {
    ID3D11Resource* resource = nullptr;
    D3DObject_GetFirst(view, &resource);
    if (resource != nullptr) D3DObject_Release(resource);
    return resource;
  }
};

TEST_F(D3D11SwapChainTest, MainWindowSwapChainDescription) {
  for (const int refresh : {0, 75}) {
    SCOPED_TRACE(refresh);
    Reset();
    Prepare(rec::Options{});
    ScreenModeSettings.refreshRate = refresh;
    ASSERT_EQ(Graphics_D3D11_Startup(), 0);
    const D3D11OutputWindow& e = Main();
    EXPECT_EQ(D3D11OutputWindows.count, 1);
    EXPECT_EQ(e.inUse, 1);
    EXPECT_EQ(e.window, window_);
    EXPECT_NE(e.mainTarget, 0);
    EXPECT_EQ(e.exclusiveFullscreen, 0);
    const DXGI_SWAP_CHAIN_DESC& d = e.swapChainDesc;
    EXPECT_EQ(d.BufferDesc.Width, 64u);
    EXPECT_EQ(d.BufferDesc.Height, 48u);
    EXPECT_EQ(d.BufferDesc.Format, DXGI_FORMAT_R8G8B8A8_UNORM);
    EXPECT_EQ(d.BufferDesc.RefreshRate.Numerator, refresh == 0 ? 60u : 75u);
    EXPECT_EQ(d.BufferDesc.RefreshRate.Denominator, 1u);
    EXPECT_EQ(d.SampleDesc.Count, 1u);
    EXPECT_EQ(d.BufferUsage, 0x30u);
    EXPECT_EQ(d.BufferCount, 2u);
    EXPECT_EQ(d.Windowed, TRUE);
    EXPECT_EQ(d.Flags, DXGI_SWAP_CHAIN_FLAG_ALLOW_MODE_SWITCH);
    EXPECT_EQ(e.backBufferDesc.Width, 64u);
    EXPECT_NE(e.backBufferSRV, nullptr);
    EXPECT_NE(e.output, nullptr);
    EXPECT_NE(e.output1, nullptr);
    EXPECT_EQ(D3D11Device.backBufferView, e.backBufferRTV);
    EXPECT_EQ(ViewResource(e.backBufferRTV), e.backBuffer);
  }
  // A window with an entry gets the same entry and nothing new is made.
  rec::Clear();
  EXPECT_EQ(Graphics_D3D11_OutWin_Create(window_, 1), 0);
  EXPECT_EQ(D3D11OutputWindows.count, 1);
  EXPECT_FALSE(Called("CreateSwapChain"));
}

TEST_F(D3D11SwapChainTest, MultisampleSettingIsLoweredAndWrittenBack) {
  struct Case {
    const char* name;
    int count, quality;
    UINT deviceMax, deviceLevels;
    int wantCount, wantQuality;
  } const cases[] = {
      {"4 on a 2-sample device", 4, 0, 2, 1, 2, 0},
      {"quality above the device's", 4, 5, 8, 3, 4, 2},
      {"quality below the device's kept", 4, 1, 8, 3, 4, 1},
      {"one sample has quality 0", 1, 3, 8, 3, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Reset();
    rec::Options options;
    options.maxSampleCount = c.deviceMax;
    options.qualityLevels = c.deviceLevels;
    Prepare(options);
    D3D11StartupState.screenSampleCount = c.count;
    D3D11StartupState.screenSampleQuality = c.quality;
    ASSERT_EQ(Graphics_D3D11_Startup(), 0);
    EXPECT_EQ(Main().swapChainDesc.SampleDesc.Count, static_cast<UINT>(c.wantCount));
    EXPECT_EQ(Main().swapChainDesc.SampleDesc.Quality, static_cast<UINT>(c.wantQuality));
    EXPECT_EQ(D3D11StartupState.screenSampleCount, c.wantCount);
    EXPECT_EQ(D3D11StartupState.screenSampleQuality, c.wantQuality);
  }
}

// The back buffer bound as the render target stays the render target
// across a resize and a rebuild, with views on the new buffer; one that
// is not bound stays unbound.
TEST_F(D3D11SwapChainTest, ResizeAndRebuildKeepTheBoundTargetValid) {
  StartWith();
  // The state cache makes its state objects when the states are first
  // issued; they stay cached, so they are counted from here on.
  ASSERT_EQ(Graphics_D3D11_ReissueStates(), 0);
  const long live = rec::LiveObjects();
  ASSERT_EQ(Graphics_D3D11_StateCache_SetRenderTarget(Main().backBuffer, Main().backBufferRTV, 0), 0);

  ASSERT_EQ(Graphics_D3D11_OutWin_ResizeBackBuffer(0, 100, 80), 0);
  EXPECT_TRUE(Called("ResizeBuffers 2 100 80 28 0"));
  EXPECT_EQ(Main().backBufferDesc.Width, 100u);
  EXPECT_EQ(Main().backBufferDesc.Height, 80u);
  EXPECT_EQ(Main().swapChainDesc.BufferDesc.Width, 100u);
  EXPECT_EQ(D3D11StateCache.renderTargetView[0], Main().backBufferRTV);
  EXPECT_EQ(D3D11Device.backBufferView, Main().backBufferRTV);
  EXPECT_EQ(ViewResource(Main().backBufferRTV), Main().backBuffer);
  EXPECT_EQ(rec::GetRecord().current.renderTargetCount, 8u);
  EXPECT_EQ(rec::LiveObjects(), live);

  rec::Clear();
  IDXGISwapChain* old = Main().swapChain;
  ASSERT_EQ(Graphics_D3D11_OutWin_Rebuild(0), 0);
  EXPECT_TRUE(Called("SetFullscreenState 0 null"));
  EXPECT_TRUE(Called("CreateSwapChain 64 48"));
  EXPECT_NE(Main().swapChain, nullptr);
  (void)old;
  EXPECT_EQ(Main().backBufferDesc.Width, 64u);
  EXPECT_EQ(D3D11StateCache.renderTargetView[0], Main().backBufferRTV);
  EXPECT_EQ(ViewResource(Main().backBufferRTV), Main().backBuffer);
  EXPECT_EQ(rec::LiveObjects(), live);

  // The restore step rebuilds the main entry and issues the states again.
  rec::Clear();
  ASSERT_EQ(Graphics_D3D11_OutWin_RebuildMain(), 0);
  EXPECT_TRUE(Called("CreateSwapChain 64 48"));
  EXPECT_TRUE(Called("OMSetRenderTargets 8"));
  EXPECT_EQ(D3D11StateCache.renderTargetView[0], Main().backBufferRTV);
  EXPECT_EQ(rec::LiveObjects(), live);

  // Bound in a further slot: the new buffer takes that same slot, and the
  // old view is not left behind in it.
  ASSERT_EQ(Graphics_D3D11_StateCache_SetRenderTarget(nullptr, nullptr, 0), 0);
  ASSERT_EQ(Graphics_D3D11_StateCache_SetRenderTarget(Main().backBuffer, Main().backBufferRTV, 2), 0);
  ASSERT_EQ(Graphics_D3D11_OutWin_ResizeBackBuffer(0, 40, 30), 0);
  EXPECT_EQ(D3D11StateCache.renderTargetView[2], Main().backBufferRTV);
  EXPECT_EQ(ViewResource(D3D11StateCache.renderTargetView[2]), Main().backBuffer);
  EXPECT_EQ(D3D11StateCache.renderTargetView[0], nullptr);
  EXPECT_EQ(rec::LiveObjects(), live);

  // Unbound: stays so.
  ASSERT_EQ(Graphics_D3D11_StateCache_SetRenderTarget(nullptr, nullptr, 2), 0);
  ASSERT_EQ(Graphics_D3D11_OutWin_ResizeBackBuffer(0, 32, 32), 0);
  EXPECT_EQ(D3D11StateCache.renderTargetView[0], nullptr);
  EXPECT_EQ(D3D11StateCache.renderTargetView[2], nullptr);
  EXPECT_NE(Main().backBufferRTV, nullptr);
}

TEST_F(D3D11SwapChainTest, ResizeRefusals) {
  StartWith();
  struct Case {
    int index, width, height;
  } const refused[] = {{0, 0, 80}, {0, 100, 0}, {0, -4, 80}, {256, 100, 80}, {-1, 100, 80}, {5, 100, 80}};
  for (const Case& c : refused) {
    EXPECT_EQ(Graphics_D3D11_OutWin_ResizeBackBuffer(c.index, c.width, c.height), -1)
        << c.index << " " << c.width << "x" << c.height;
  }
  EXPECT_FALSE(Called("ResizeBuffers"));
  EXPECT_NE(Main().backBufferRTV, nullptr);

  // A size the swap chain refuses leaves the entry without a back buffer
  // and the slot unbound.
  logtest::LogCapture log;
  ASSERT_EQ(Graphics_D3D11_StateCache_SetRenderTarget(Main().backBuffer, Main().backBufferRTV, 0), 0);
  EXPECT_EQ(Graphics_D3D11_OutWin_ResizeBackBuffer(0, 20000, 80), -1);
  EXPECT_TRUE(log.Contains("バックバッファのサイズ変更に失敗しました"));
  EXPECT_EQ(Main().backBuffer, nullptr);
  EXPECT_EQ(Main().backBufferRTV, nullptr);
  EXPECT_EQ(D3D11StateCache.renderTargetView[0], nullptr);
  EXPECT_EQ(D3D11Device.backBufferView, nullptr);
  // A later resize to a good size gives it one again.
  EXPECT_EQ(Graphics_D3D11_OutWin_ResizeBackBuffer(0, 64, 48), 0);
  EXPECT_NE(Main().backBufferRTV, nullptr);
}

TEST_F(D3D11SwapChainTest, FurtherWindowsHaveEntriesOfTheirOwn) {
  StartWith();
  const long live = rec::LiveObjects();
  logtest::LogCapture log;
  HWND other = MakeWindow(RECT{50, 60, 250, 160});
  RECT client{};
  GetClientRect(other, &client);

  const int index = Graphics_D3D11_OutWin_Create(other, 0);
  ASSERT_EQ(index, 1);
  EXPECT_EQ(D3D11OutputWindows.count, 2);
  const D3D11OutputWindow& e = D3D11OutputWindows.entries[index];
  EXPECT_EQ(e.swapChainDesc.BufferDesc.Width, static_cast<UINT>(client.right - client.left));
  EXPECT_EQ(e.swapChainDesc.BufferDesc.Height, static_cast<UINT>(client.bottom - client.top));
  EXPECT_TRUE(log.Contains("Not Main Target]"));
  // The main window's view is not this one's.
  EXPECT_NE(D3D11Device.backBufferView, e.backBufferRTV);

  EXPECT_EQ(Graphics_D3D11_OutWin_Release(other, 0), 0);
  EXPECT_EQ(D3D11OutputWindows.count, 1);
  EXPECT_EQ(rec::LiveObjects(), live);
  EXPECT_EQ(Graphics_D3D11_OutWin_Release(other, 0), -1);
  EXPECT_EQ(Graphics_D3D11_OutWin_Release(nullptr, 1), -1);
  EXPECT_EQ(Graphics_D3D11_OutWin_Release(nullptr, 256), -1);
  EXPECT_EQ(Graphics_D3D11_OutWin_Release(nullptr, -1), -1);
  // The freed entry is taken again first.
  EXPECT_EQ(Graphics_D3D11_OutWin_Create(other, 0), 1);
  EXPECT_EQ(Graphics_D3D11_OutWin_Release(nullptr, 1), 0);
  DestroyWindow(other);
}

TEST_F(D3D11SwapChainTest, FullscreenStateSwitchesOnlyOnChange) {
  StartWith();
  EXPECT_EQ(Graphics_D3D11_SetFullscreenState(1), 0);
  EXPECT_TRUE(Called("SetFullscreenState 1 output"));
  rec::Clear();
  EXPECT_EQ(Graphics_D3D11_SetFullscreenState(1), 0);
  EXPECT_FALSE(Called("SetFullscreenState"));
  EXPECT_EQ(Graphics_D3D11_SetFullscreenState(0), 0);
  EXPECT_TRUE(Called("SetFullscreenState 0 null"));
  EXPECT_EQ(D3D11StartupState.fullscreenState, 0);
}

TEST_F(D3D11SwapChainTest, PixelShadersFromCodeLists) {
  StartWith();
  const auto token = rec::MakeShaderToken(1, 0, 1);
  const std::uint8_t junk[16] = {1, 2, 3};
  const ShaderCodeEntry good[] = {{token.data(), std::uint32_t(token.size())}, {token.data(), std::uint32_t(token.size())}};
  ID3D11PixelShader* made[2] = {};
  ASSERT_EQ(Graphics_D3D11_CreatePixelShaders(good, made, 2), 0);
  EXPECT_NE(made[0], nullptr);
  EXPECT_NE(made[1], nullptr);
  for (ID3D11PixelShader* s : made) D3D11Dev_ReleasePixelShaderDirect(s);

  const ShaderCodeEntry bad[] = {
      {token.data(), std::uint32_t(token.size())}, {junk, sizeof junk}, {token.data(), std::uint32_t(token.size())}};
  ID3D11PixelShader* some[3] = {};
  EXPECT_EQ(Graphics_D3D11_CreatePixelShaders(bad, some, 3), -1);
  EXPECT_NE(some[0], nullptr);
  EXPECT_EQ(some[1], nullptr);
  EXPECT_EQ(some[2], nullptr);
  D3D11Dev_ReleasePixelShaderDirect(some[0]);
}

}  // namespace

namespace {

// Exclusive full-screen: the swap chain takes the display's size, is not
// windowed, and leaves full-screen before it is released.
TEST_F(D3D11SwapChainTest, ExclusiveFullScreenUsesTheDisplaySize) {
  Prepare(rec::Options{});
  WindowState.windowMode = 0;
  ScreenModeSettings.scalingModeInEffect = 1;
  logtest::LogCapture log;
  ASSERT_EQ(Graphics_D3D11_Startup(), 0);
  int width = 0, height = 0;
  GetDisplayDesktopState(&width, &height, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  ASSERT_GT(width, 0);
  EXPECT_EQ(Main().swapChainDesc.BufferDesc.Width, static_cast<UINT>(width));
  EXPECT_EQ(Main().swapChainDesc.BufferDesc.Height, static_cast<UINT>(height));
  EXPECT_EQ(Main().swapChainDesc.Windowed, FALSE);
  EXPECT_EQ(Main().exclusiveFullscreen, 1);
  EXPECT_EQ(D3D11StartupState.fullscreenState, 1);
  EXPECT_TRUE(log.Contains("[フルスクリーンモード " + std::to_string(width) + "x" + std::to_string(height) + "]"));
  rec::Clear();
  Graphics_D3D11_End();
  EXPECT_TRUE(Called("SetFullscreenState 0 null"));
}

// A screen-mode change that keeps the device makes no new device or swap
// chain; cached states can be issued again on it.
TEST_F(D3D11SwapChainTest, ModeChangeKeepingTheDevice) {
  StartWith();
  ID3D11Device* device = D3D11Device.device;
  ScreenModeSettings.changingMode = 1;
  D3D11StartupState.keepDeviceOnModeChange = 1;
  ASSERT_EQ(Graphics_D3D11_Startup(), 0);
  EXPECT_EQ(D3D11Device.device, device);
  EXPECT_EQ(GraphicsSystemFlags.deviceInUse, 1);
  EXPECT_FALSE(Called("D3D11CreateDevice"));
  EXPECT_FALSE(Called("CreateSwapChain"));

  ASSERT_EQ(Graphics_D3D11_StateCache_SetRenderTarget(Main().backBuffer, Main().backBufferRTV, 0), 0);
  rec::Clear();
  EXPECT_EQ(Graphics_D3D11_ReissueStates(), 0);
  EXPECT_TRUE(Called("OMSetRenderTargets 8"));
  EXPECT_EQ(D3D11StateCache.forceReissue, 0);
  Graphics_D3D11_End();
  EXPECT_EQ(Graphics_D3D11_ReissueStates(), -1);
  EXPECT_EQ(Graphics_D3D11_OutWin_RebuildMain(), -1);
}

}  // namespace
