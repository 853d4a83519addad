// The record device's DXGI side: factories by interface, adapters and
// outputs from the configured description, swap chains on a stand-in
// window whose Present reaches the headless host, ResizeBuffers and its
// outstanding-reference rule, full-screen state, the containing output,
// and an injected Present fault.
#include "D3D11RecordFixture.h"
#include "RecordJournalCheck.h"
#include "Support/HeadlessHost.h"
#include "Window/WindowManager.h"
#include "standin/user32.h"

namespace {

using namespace standin;

// Exercises factories, adapters, outputs and swap chains on top of the fixture's device. A test
// calls Factory with its options, which restarts the device and fills `factory`, then makes a
// window and a swap chain on it, and reads results from the returned objects, the global record or
// the headless host. Release order matters: tests give back chains and windows themselves, and
// TearDown gives back the factory before the base class compares the count of live record objects
// with the one taken at the start. Window state is reset on both sides of each test, so no window
// or class carries over.
class DxgiTest : public d3d11test::RecordDeviceTest {
 protected:
  void SetUp() override {
    window::ResetWindowState();
    RecordDeviceTest::SetUp();
  }

  void TearDown() override {
    if (factory != nullptr) factory->Release();
    factory = nullptr;
    RecordDeviceTest::TearDown();
    window::ResetWindowState();
  }

  // Starts with these options and makes a factory through
  // CreateDXGIFactory1 asking for `iid`.
  HRESULT Factory(const d3d11record::Options& options, REFIID iid = IID_IDXGIFactory) {
    // Start replaces the device SetUp made and takes a new baseline of live objects. A factory
    // still held would be counted in that baseline and its pointer overwritten below, so callers
    // that come here twice release it first.
    Start(options);
    HMODULE dxgi = LoadLibraryW(u"dxgi.dll");
    if (dxgi == nullptr) return E_FAIL;
    auto create = FromProc<PFN_CREATE_DXGI_FACTORY>(GetProcAddress(dxgi, "CreateDXGIFactory1"));
    return create(iid, reinterpret_cast<void**>(&factory));
  }

  // A visible window whose client area is `width` x `height` at (x, y).
  HWND Window(int x, int y, int width, int height) {
    WNDCLASSEXW cls{};
    cls.cbSize = sizeof cls;
    cls.lpfnWndProc = DefWindowProcW;
    cls.lpszClassName = u"SwapTest";
    // The result is ignored because a test that makes several windows registers the same class
    // name again; the first registration goes on serving.
    RegisterClassExW(&cls);
    // A WS_POPUP window has no border or caption, so the size passed here is also the client size.
    return CreateWindowExW(0, u"SwapTest", u"", WS_POPUP | WS_VISIBLE, x, y, width, height, nullptr, nullptr,
                           nullptr, nullptr);
  }

  IDXGISwapChain* SwapChain(HWND window, UINT width, UINT height, UINT samples = 1) {
    DXGI_SWAP_CHAIN_DESC desc{};
    desc.BufferDesc = {width, height, {60, 1}, DXGI_FORMAT_R8G8B8A8_UNORM, 0, 0};
    desc.SampleDesc = {samples, 0};
    desc.BufferUsage = DXGI_USAGE_SHADER_INPUT | DXGI_USAGE_RENDER_TARGET_OUTPUT;
    desc.BufferCount = 2;
    desc.OutputWindow = window;
    desc.Windowed = TRUE;
    IDXGISwapChain* chain = nullptr;
    // A gtest ASSERT cannot be used in a function that returns a value, so a failure is only
    // recorded here and the caller has to check the chain for null.
    EXPECT_EQ(factory->CreateSwapChain(device, &desc, &chain), S_OK);
    return chain;
  }

  IDXGIFactory* factory = nullptr;
  // As a member it is built before SetUp and destroyed after TearDown, so the host is there for
  // every window the test makes or resets.
  testsupport::ScopedHeadlessHost host_;
};

TEST_F(DxgiTest, FactoriesOfferTheInterfacesTheOptionsAllow) {
  struct Case {
    const char* name;
    bool two, six;
    // Expected results of asking the factory for IDXGIFactory2 and IDXGIFactory6.
    HRESULT asTwo, asSix;
  };
  const Case cases[] = {
      {"everything", true, true, S_OK, S_OK},
      {"no IDXGIFactory6", true, false, S_OK, E_NOINTERFACE},
      {"only IDXGIFactory1", false, false, E_NOINTERFACE, E_NOINTERFACE},
  };
  for (const Case& c : cases) {
    d3d11record::Options options;
    options.offerFactory2 = c.two;
    options.offerFactory6 = c.six;
    ASSERT_EQ(Factory(options), S_OK) << c.name;
    void* other = nullptr;
    EXPECT_EQ(factory->QueryInterface(IID_IDXGIFactory2, &other), c.asTwo) << c.name;
    // A successful QueryInterface adds a reference, which would keep the factory alive past its
    // own Release and fail the leak check.
    if (other != nullptr) static_cast<IUnknown*>(other)->Release();
    other = nullptr;
    EXPECT_EQ(factory->QueryInterface(IID_IDXGIFactory6, &other), c.asSix) << c.name;
    if (other != nullptr) static_cast<IUnknown*>(other)->Release();
    factory->Release();
    factory = nullptr;
  }
}

TEST_F(DxgiTest, AdaptersAndOutputsComeFromTheDescription) {
  d3d11record::Options options;
  d3d11record::AdapterLayout small;
  small.description = u"Small";
  // Sizes are in bytes: 64 << 20 is 64 MiB, and 1024 << 20 below is 1 GiB, which still fits in 32
  // bits.
  small.videoMemory = 64u << 20;
  small.outputs = {RECT{0, 0, 800, 600}};
  d3d11record::AdapterLayout large;
  large.description = u"Large";
  large.videoMemory = 1024u << 20;
  // The rectangles are desktop coordinates placed side by side: 800 to 2720 is 1920 wide, 2720 to
  // 3744 is 1024 wide. The left edge alone therefore tells which output was returned.
  large.outputs = {RECT{800, 0, 2720, 1080}, RECT{2720, 0, 3744, 768}};
  options.adapters = {small, large};
  ASSERT_EQ(Factory(options), S_OK);

  IDXGIAdapter* adapter = nullptr;
  ASSERT_EQ(factory->EnumAdapters(1, &adapter), S_OK);
  DXGI_ADAPTER_DESC adapterDesc{};
  ASSERT_EQ(adapter->GetDesc(&adapterDesc), S_OK);
  EXPECT_EQ(std::u16string(adapterDesc.Description), u"Large");
  IDXGIOutput* output = nullptr;
  ASSERT_EQ(adapter->EnumOutputs(1, &output), S_OK);
  DXGI_OUTPUT_DESC outputDesc{};
  ASSERT_EQ(output->GetDesc(&outputDesc), S_OK);
  EXPECT_EQ(outputDesc.DesktopCoordinates.left, 2720);
  EXPECT_EQ(output->WaitForVBlank(), S_OK);
  output->Release();
  // Index 2 is one past the last output. The call must also clear the pointer, which still holds
  // the output released above.
  EXPECT_EQ(adapter->EnumOutputs(2, &output), DXGI_ERROR_NOT_FOUND);
  EXPECT_EQ(output, nullptr);
  adapter->Release();
  EXPECT_EQ(factory->EnumAdapters(2, &adapter), DXGI_ERROR_NOT_FOUND);

  // By performance the larger adapter comes first; unspecified keeps the
  // factory's order.
  IDXGIFactory6* six = nullptr;
  ASSERT_EQ(factory->QueryInterface(IID_IDXGIFactory6, reinterpret_cast<void**>(&six)), S_OK);
  // The IDXGIAdapter1 asked for can be received in an IDXGIAdapter pointer because the interface
  // derives from it by single inheritance.
  ASSERT_EQ(six->EnumAdapterByGpuPreference(0, DXGI_GPU_PREFERENCE_HIGH_PERFORMANCE, IID_IDXGIAdapter1,
                                            reinterpret_cast<void**>(&adapter)),
            S_OK);
  adapter->GetDesc(&adapterDesc);
  EXPECT_EQ(std::u16string(adapterDesc.Description), u"Large");
  adapter->Release();
  ASSERT_EQ(six->EnumAdapterByGpuPreference(0, DXGI_GPU_PREFERENCE_UNSPECIFIED, IID_IDXGIAdapter,
                                            reinterpret_cast<void**>(&adapter)),
            S_OK);
  adapter->GetDesc(&adapterDesc);
  EXPECT_EQ(std::u16string(adapterDesc.Description), u"Small");
  adapter->Release();
  // Sorting by preference changes the order but not the number of adapters, so index 2 is past the
  // end here too.
  EXPECT_EQ(six->EnumAdapterByGpuPreference(2, DXGI_GPU_PREFERENCE_HIGH_PERFORMANCE, IID_IDXGIAdapter,
                                            reinterpret_cast<void**>(&adapter)),
            DXGI_ERROR_NOT_FOUND);
  six->Release();
}

TEST_F(DxgiTest, TheContainingOutputHoldsMostOfTheWindow) {
  d3d11record::Options options;
  d3d11record::AdapterLayout first;
  first.outputs = {RECT{0, 0, 1000, 800}};
  d3d11record::AdapterLayout second;
  second.outputs = {RECT{1000, 0, 2000, 800}};
  // Each output belongs to a different adapter, so the search for the containing output has to
  // look beyond the first adapter.
  options.adapters = {first, second};
  ASSERT_EQ(Factory(options), S_OK);
  struct Case {
    const char* name;
    int x;
    UINT adapter;
  };
  // A 200-pixel-wide window: mostly on the second output, mostly on the
  // first, and split evenly (the earlier output wins).
  const Case cases[] = {{"right", 950, 1}, {"left", 850, 0}, {"even", 900, 0}};
  for (const Case& c : cases) {
    HWND window = Window(c.x, 100, 200, 100);
    ASSERT_NE(window, nullptr);
    IDXGISwapChain* chain = SwapChain(window, 200, 100);
    IDXGIOutput* output = nullptr;
    ASSERT_EQ(chain->GetContainingOutput(&output), S_OK) << c.name;
    DXGI_OUTPUT_DESC desc{};
    output->GetDesc(&desc);
    EXPECT_EQ(desc.DesktopCoordinates.left, c.adapter == 0 ? 0 : 1000) << c.name;
    output->Release();
    chain->Release();
    DestroyWindow(window);
  }
}

TEST_F(DxgiTest, PresentShowsTheBackBufferInTheHostWindow) {
  ASSERT_EQ(Factory(d3d11record::Options{}), S_OK);
  HWND window = Window(0, 0, 4, 2);
  IDXGISwapChain* chain = SwapChain(window, 0, 0);  // zero takes the client size
  ASSERT_NE(chain, nullptr);
  DXGI_SWAP_CHAIN_DESC desc{};
  chain->GetDesc(&desc);
  EXPECT_EQ(desc.BufferDesc.Width, 4u);
  EXPECT_EQ(desc.BufferDesc.Height, 2u);

  ID3D11Texture2D* back = nullptr;
  ASSERT_EQ(chain->GetBuffer(0, IID_ID3D11Texture2D, reinterpret_cast<void**>(&back)), S_OK);
  void* none = nullptr;
  // The chain was described with two buffers, yet only buffer 0 can be fetched.
  EXPECT_EQ(chain->GetBuffer(1, IID_ID3D11Texture2D, &none), DXGI_ERROR_INVALID_CALL);
  ID3D11RenderTargetView* view = nullptr;
  ASSERT_EQ(device->CreateRenderTargetView(back, nullptr, &view), S_OK);
  const float colour[4] = {1.0f, 0.5f, 0.0f, 1.0f};  // R8G8B8A8: red 255, green 128
  context->ClearRenderTargetView(view, colour);
  ASSERT_EQ(chain->Present(1, 0), S_OK);

  UINT width = 0, height = 0;
  const std::vector<std::uint8_t> shown = d3d11record::LastPresented(chain, &width, &height);
  ASSERT_EQ(shown.size(), 4u * 2 * 4);
  const auto info = window::GetWindowInfo(window);
  ASSERT_TRUE(info.has_value());
  const auto record = host_.host().Window(info->hostWindow);
  ASSERT_TRUE(record.has_value());
  EXPECT_EQ(record->presentedFrames, 1u);
  // Pixel (3, 1) is the last of the 4 x 2 frame. The mask drops the top byte and leaves red,
  // green, blue: 1.0 gives FF, 0.5 x 255 = 127.5 rounds to 80 hex, and 0 gives 00.
  EXPECT_EQ(record->lastFrame.Pixel(3, 1) & 0xFFFFFFu, 0xFF8000u);
  EXPECT_EQ(d3d11record::GetRecord().calls.back(), "Present 1 0");

  // Resizing waits for every outside reference to the back buffer.
  EXPECT_EQ(chain->ResizeBuffers(2, 8, 8, DXGI_FORMAT_R8G8B8A8_UNORM, 0), DXGI_ERROR_INVALID_CALL);
  // Both have to go before the resize can succeed, since a view refers to its texture just as the
  // pointer from GetBuffer does.
  view->Release();
  back->Release();
  // DXGI_FORMAT_UNKNOWN keeps the present format, which the description read next confirms.
  ASSERT_EQ(chain->ResizeBuffers(2, 8, 6, DXGI_FORMAT_UNKNOWN, 0), S_OK);
  chain->GetDesc(&desc);
  EXPECT_EQ(desc.BufferDesc.Width, 8u);
  EXPECT_EQ(desc.BufferDesc.Format, DXGI_FORMAT_R8G8B8A8_UNORM);
  ASSERT_EQ(chain->GetBuffer(0, IID_ID3D11Texture2D, reinterpret_cast<void**>(&back)), S_OK);
  D3D11_TEXTURE2D_DESC backDesc{};
  back->GetDesc(&backDesc);
  EXPECT_EQ(backDesc.Height, 6u);
  // Released before the next resize, so that call is refused for its width and not for an
  // outstanding reference. 20000 is past the 16384 texels Direct3D 11 allows on a side.
  back->Release();
  EXPECT_EQ(chain->ResizeBuffers(2, 20000, 8, DXGI_FORMAT_UNKNOWN, 0), DXGI_ERROR_INVALID_CALL);

  BOOL fullscreen = TRUE;
  EXPECT_EQ(chain->SetFullscreenState(TRUE, nullptr), S_OK);
  chain->GetFullscreenState(&fullscreen, nullptr);
  EXPECT_TRUE(fullscreen);
  chain->GetDesc(&desc);
  EXPECT_FALSE(desc.Windowed);
  // DXGI wants a swap chain back in windowed mode before its last reference is released.
  EXPECT_EQ(chain->SetFullscreenState(FALSE, nullptr), S_OK);
  chain->Release();
  DestroyWindow(window);
}

// Without the journal (as the player runs) every Present empties the calls
// and draws, so a long game keeps none; the counters go on.
TEST_F(DxgiTest, WithoutTheJournalPresentForgetsTheFrame) {
  d3d11record::Options options;
  options.keepJournal = false;
  ASSERT_EQ(Factory(options), S_OK);
  HWND window = Window(0, 0, 4, 4);
  IDXGISwapChain* chain = SwapChain(window, 4, 4);
  ASSERT_NE(chain, nullptr);
  for (int frame = 0; frame < 3; ++frame) {
    context->Draw(3, 0);
    context->Draw(3, 0);
    EXPECT_EQ(d3d11record::GetRecord().draws.size(), 2u);
    ASSERT_EQ(chain->Present(0, 0), S_OK);
    // The Present just made is not left in the list of calls either; it is emptied along with the
    // draws before it.
    EXPECT_TRUE(d3d11record::GetRecord().draws.empty());
    EXPECT_TRUE(d3d11record::GetRecord().calls.empty());
  }
  // Three frames of two draws make 6, although the list of draws was emptied after each frame.
  EXPECT_EQ(d3d11record::GetRecord().drawCount, 6u);
  EXPECT_EQ(d3d11record::GetRecord().presents, 3u);
  chain->Release();
  DestroyWindow(window);
}

// Within a frame a journal that is not kept holds the latest draws,
// however many the frame makes; a kept one holds them all.
TEST_F(DxgiTest, AJournalNotKeptHoldsOnlyTheFramesLatestDraws) {
  for (const bool keep : {true, false}) {
    // The second round restarts the device through Factory, so the first round's factory must be
    // gone before the new baseline is taken.
    if (factory != nullptr) factory->Release();
    factory = nullptr;
    d3d11record::Options options;
    options.keepJournal = keep;
    ASSERT_EQ(Factory(options), S_OK);
    HWND window = Window(0, 0, 4, 4);
    IDXGISwapChain* chain = SwapChain(window, 4, 4);
    ASSERT_NE(chain, nullptr);
    // 60 bytes hold three vertices of 20 bytes, the most that one draw below reads.
    const D3D11_BUFFER_DESC desc{60, D3D11_USAGE_DYNAMIC, D3D11_BIND_VERTEX_BUFFER, D3D11_CPU_ACCESS_WRITE, 0, 0};
    ID3D11Buffer* buffer = nullptr;
    ASSERT_EQ(device->CreateBuffer(&desc, nullptr, &buffer), S_OK);
    const UINT stride = 20, offset = 0;
    context->IASetVertexBuffers(0, 1, &buffer, &stride, &offset);
    context->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_POINTLIST);
    // The callbacks make draw i, give the text expected for it, and end the frame. Draw i has i %
    // 3 + 1 vertices: i = 4 writes two of them and logs "Draw 2 0".
    recordtest::CheckJournal(
        keep, d3d11record::kLatestDraws, d3d11record::GetRecord(),
        [&](std::size_t i) {
          // The same buffer is overwritten for each draw, so a recorded draw can show its own
          // vertices only if they were copied when it was made. The first float is i, which tells
          // the draws apart.
          D3D11_MAPPED_SUBRESOURCE mapped{};
          if (context->Map(buffer, 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped) != S_OK) return false;
          for (std::size_t k = 0; k <= i % 3; ++k) {
            const float vertex[5] = {static_cast<float>(i), 1, 0, 1, 0};
            std::memcpy(static_cast<std::uint8_t*>(mapped.pData) + 20 * k, vertex, 20);
          }
          context->Unmap(buffer, 0);
          context->Draw(static_cast<UINT>(i % 3 + 1), 0);
          return true;
        },
        [](std::size_t i) { return "Draw " + std::to_string(i % 3 + 1) + " 0"; },
        [&] { ASSERT_EQ(chain->Present(0, 0), S_OK); });
    // Unbinds the vertex buffer, so the context no longer refers to it when it is released.
    context->ClearState();
    buffer->Release();
    chain->Release();
    DestroyWindow(window);
  }
}

TEST_F(DxgiTest, SwapChainsRefuseWhatTheDeviceCannotMakeAndPresentFailsWhenTold) {
  d3d11record::Options options;
  options.maxSampleCount = 2;
  // Counted from 1: the first Present succeeds and the second returns the fault.
  options.failPresentAt = 2;
  options.presentFault = DXGI_ERROR_DEVICE_REMOVED;
  ASSERT_EQ(Factory(options), S_OK);
  HWND window = Window(0, 0, 16, 16);
  DXGI_SWAP_CHAIN_DESC desc{};
  desc.BufferDesc = {16, 16, {60, 1}, DXGI_FORMAT_R8G8B8A8_UNORM, 0, 0};
  desc.SampleDesc = {4, 0};
  desc.BufferUsage = DXGI_USAGE_RENDER_TARGET_OUTPUT;
  desc.BufferCount = 2;
  desc.OutputWindow = window;
  desc.Windowed = TRUE;
  IDXGISwapChain* chain = nullptr;
  EXPECT_EQ(factory->CreateSwapChain(device, &desc, &chain), DXGI_ERROR_INVALID_CALL) << "4 samples past the cap";
  EXPECT_EQ(chain, nullptr);
  desc.OutputWindow = nullptr;
  // Two samples are within the cap, which leaves the null window as the one reason to refuse.
  desc.SampleDesc = {2, 0};
  EXPECT_EQ(factory->CreateSwapChain(device, &desc, &chain), DXGI_ERROR_INVALID_CALL) << "no window";

  chain = SwapChain(window, 16, 16, 2);
  ASSERT_NE(chain, nullptr);
  EXPECT_EQ(chain->Present(0, 0), S_OK);
  EXPECT_EQ(chain->Present(0, 0), DXGI_ERROR_DEVICE_REMOVED);
  // The fault stays: a Present after the failing one reports it again. Failed calls count as well,
  // hence 3 presents in the record.
  EXPECT_EQ(chain->Present(0, 0), DXGI_ERROR_DEVICE_REMOVED);
  EXPECT_EQ(d3d11record::GetRecord().presents, 3u);
  chain->Release();
  DestroyWindow(window);
}

}  // namespace
