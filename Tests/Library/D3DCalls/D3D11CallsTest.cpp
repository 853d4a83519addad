// The Direct3D 11 call layer on the record device: the object counters
// against the device's own live objects, main-thread queuing from a real
// loader thread, the multisample check and the shut-down dump.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "DxThread.h"
#include "RuDSyncLoad.h"
#include "Support/D3D11DeviceStart.h"
#include "Windows/DxGraphicsD3D11.h"
#include "Windows/DxGraphicsD3D11Calls.h"
#include "standin/d3d11record.h"
#include "Support/LoaderThreads.h"

namespace {

using namespace GameLib;
using namespace standin;
namespace rec = standin::d3d11record;

// Each test starts from a freshly reset back end and loader on a newly registered record device.
// The count table is global and not empty after start-up, so tests read it through Counter(), the
// difference from a snapshot. Tests that overwrite the table or check a full shut-down read the
// raw numbers instead.
class D3D11CallsTest : public ::testing::Test {
 protected:
  void SetUp() override { Start(); }
  // May be called again inside a test to swap the device for one with other options. The old back
  // end and loader state go before the new registration, and the snapshot comes last so that it
  // includes what the start-up made.
  void Start(const rec::Options& options = {}) {
    Graphics_D3D11_ResetForTests();
    ASyncLoad_ResetForTests();
    rec::Register(options);
    ASSERT_EQ(testsupport::StartD3D11Device(), 0);
    rec::Clear();
    // The back end's start-up made its own buffers through the counters.
    startCounts_ = D3D11LiveObjectCounts;
  }
  // The record device is unregistered last, so both resets still run with it in place.
  void TearDown() override {
    ASyncLoad_ResetForTests();
    Graphics_D3D11_ResetForTests();
    rec::Unregister();
  }

  // Counts made since the start-up.
  int Counter(D3D11ObjectKind kind) const { return D3D11LiveObjectCounts.count[kind] - startCounts_.count[kind]; }
  // Walks the kinds as indices from 0 up. A surplus in one kind can cancel a shortage in another,
  // so a sum of 0 alone does not prove balance; the first test also checks kind by kind.
  int CounterSum() const {
    int sum = 0;
    for (int kind = 0; kind < kD3D11ObjectKindCount; ++kind) sum += Counter(static_cast<D3D11ObjectKind>(kind));
    return sum;
  }
  D3D11LiveObjectCountsRecord startCounts_{};

  static D3D11_TEXTURE2D_DESC TextureDesc(UINT bind, DXGI_FORMAT format = DXGI_FORMAT_R8G8B8A8_UNORM) {
    D3D11_TEXTURE2D_DESC d{};
    d.Width = 8;
    d.Height = 8;
    d.MipLevels = 1;
    d.ArraySize = 1;
    d.Format = format;
    d.SampleDesc.Count = 1;
    d.Usage = D3D11_USAGE_DEFAULT;
    d.BindFlags = bind;
    return d;
  }
};

// Every counted kind once: each creation raises its own counter and the
// device's live objects by one; counting releases bring both back, and the
// back end's shut-down leaves nothing alive.
TEST_F(D3D11CallsTest, CountersFollowTheDevicesLiveObjects) {
  // The start-up objects are already alive here, so only the growth beyond this number is compared
  // with the counters.
  const long base = rec::LiveObjects();
  const auto vs = rec::MakeShaderToken(0, 0, 0);
  const auto ps = rec::MakeShaderToken(1, 0, 0);

  ID3D11Buffer* buffer = nullptr;
  D3D11_BUFFER_DESC bd{64, D3D11_USAGE_DEFAULT, D3D11_BIND_VERTEX_BUFFER, 0, 0, 0};
  ASSERT_EQ(D3D11Dev_CreateBufferDirect(&bd, nullptr, &buffer), S_OK);
  ID3D11Texture2D* tex = nullptr;
  // Both bind flags are needed because this one texture gets a shader view and a render target
  // view below. The depth view needs a texture of its own, which makes two 2D textures in all.
  const auto td = TextureDesc(D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_RENDER_TARGET);
  ASSERT_EQ(D3D11Dev_CreateTexture2DDirect(&td, nullptr, &tex), S_OK);
  ID3D11Texture2D* depthTex = nullptr;
  const auto dd = TextureDesc(D3D11_BIND_DEPTH_STENCIL, DXGI_FORMAT_D16_UNORM);
  ASSERT_EQ(D3D11Dev_CreateTexture2DDirect(&dd, nullptr, &depthTex), S_OK);
  ID3D11Texture3D* tex3 = nullptr;
  D3D11_TEXTURE3D_DESC t3{4, 4, 4, 1, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_USAGE_DEFAULT, D3D11_BIND_SHADER_RESOURCE, 0, 0};
  ASSERT_EQ(D3D11Dev_CreateTexture3D(&t3, nullptr, &tex3, 0), S_OK);
  ID3D11ShaderResourceView* srv = nullptr;
  ASSERT_EQ(D3D11Dev_CreateShaderResourceViewDirect(tex, nullptr, &srv), S_OK);
  ID3D11RenderTargetView* rtv = nullptr;
  ASSERT_EQ(D3D11Dev_CreateRenderTargetViewDirect(tex, nullptr, &rtv), S_OK);
  ID3D11DepthStencilView* dsv = nullptr;
  ASSERT_EQ(D3D11Dev_CreateDepthStencilViewDirect(depthTex, nullptr, &dsv), S_OK);
  ID3D11VertexShader* vertexShader = nullptr;
  ASSERT_EQ(D3D11Dev_CreateVertexShaderDirect(vs.data(), vs.size(), nullptr, &vertexShader), S_OK);
  ID3D11PixelShader* pixelShader = nullptr;
  ASSERT_EQ(D3D11Dev_CreatePixelShaderDirect(ps.data(), ps.size(), nullptr, &pixelShader), S_OK);
  D3D11_INPUT_ELEMENT_DESC element{"POSITION", 0, DXGI_FORMAT_R32G32B32A32_FLOAT, 0, 0, 0, 0};
  ID3D11InputLayout* layout = nullptr;
  // An input layout is checked against a vertex shader's input signature, so it takes the vertex
  // shader bytes again.
  ASSERT_EQ(D3D11Dev_CreateInputLayout(&element, 1, vs.data(), vs.size(), &layout), S_OK);
  D3D11_BLEND_DESC blendDesc{};
  ID3D11BlendState* blend = nullptr;
  ASSERT_EQ(D3D11Dev_CreateBlendState(&blendDesc, &blend), S_OK);
  D3D11_DEPTH_STENCIL_DESC dsDesc{};
  ID3D11DepthStencilState* depthState = nullptr;
  ASSERT_EQ(D3D11Dev_CreateDepthStencilState(&dsDesc, &depthState), S_OK);
  D3D11_RASTERIZER_DESC rsDesc{};
  // Zero is no valid fill or cull mode in Direct3D 11, so a cleared descriptor is not enough here.
  // The same goes for the sampler's address modes below.
  rsDesc.FillMode = D3D11_FILL_SOLID;
  rsDesc.CullMode = D3D11_CULL_NONE;
  ID3D11RasterizerState* raster = nullptr;
  ASSERT_EQ(D3D11Dev_CreateRasterizerState(&rsDesc, &raster), S_OK);
  D3D11_SAMPLER_DESC smDesc{};
  smDesc.AddressU = smDesc.AddressV = smDesc.AddressW = D3D11_TEXTURE_ADDRESS_CLAMP;
  ID3D11SamplerState* sampler = nullptr;
  ASSERT_EQ(D3D11Dev_CreateSamplerState(&smDesc, &sampler), S_OK);

  // A kind added to the enumeration without a creation above fails here with 0 instead of 1.
  for (int kind = 0; kind < kD3D11ObjectKindCount; ++kind)
    EXPECT_EQ(Counter(static_cast<D3D11ObjectKind>(kind)), kind == kD3D11Texture2D ? 2 : 1) << kind;
  // Fourteen objects were made above, two of them 2D textures, so both sides come to 14.
  EXPECT_EQ(rec::LiveObjects() - base, CounterSum());

  // A refused creation and an uncounted release change no counter.
  ID3D11PixelShader* bad = nullptr;
  const char junk[16] = {};
  EXPECT_NE(D3D11Dev_CreatePixelShaderDirect(junk, sizeof junk, nullptr, &bad), S_OK);
  EXPECT_EQ(Counter(kD3D11PixelShader), 1);
  // The extra reference is what the uncounted release drops. The object survives with its first
  // reference, which the counted release further down gives back.
  blend->AddRef();
  D3DObject_Release(blend);
  EXPECT_EQ(Counter(kD3D11BlendState), 1);

  // One counted release for each creation. In Direct3D 11 a view holds a reference to its
  // resource, so the views go before their textures.
  D3D11Dev_ReleaseBufferDirect(buffer);
  D3D11Dev_ReleaseShaderResourceView(srv);
  D3D11Dev_ReleaseRenderTargetView(rtv);
  D3D11Dev_ReleaseDepthStencilViewDirect(dsv);
  D3D11Dev_ReleaseTexture2DDirect(tex);
  D3D11Dev_ReleaseTexture2DDirect(depthTex);
  D3D11Dev_ReleaseTexture3DDirect(tex3);
  D3D11Dev_ReleaseVertexShaderDirect(vertexShader);
  D3D11Dev_ReleasePixelShaderDirect(pixelShader);
  D3D11Dev_ReleaseInputLayout(layout);
  D3D11Dev_ReleaseBlendState(blend);
  D3D11Dev_ReleaseDepthStencilState(depthState);
  D3D11Dev_ReleaseRasterizerState(raster);
  D3D11Dev_ReleaseSamplerState(sampler);
  EXPECT_EQ(rec::LiveObjects(), base);
  EXPECT_EQ(CounterSum(), 0);
  for (int kind = 0; kind < kD3D11ObjectKindCount; ++kind) EXPECT_EQ(Counter(static_cast<D3D11ObjectKind>(kind)), 0);

  // The back end's own buffers and state objects go through the counters
  // too: after its shut-down nothing is alive and nothing is counted.
  ASSERT_EQ(Graphics_D3D11_ReapplyAllStates(), 0);
  testing::internal::CaptureStderr();
  Graphics_D3D11_End();
  const std::string log = testing::internal::GetCapturedStderr();
  // Raw totals are checked here, not differences: the start-up objects are gone too, so if
  // start-up had made 3 buffers, Counter() would now read -3.
  EXPECT_EQ(rec::LiveObjects(), 0);
  for (int n : D3D11LiveObjectCounts.count) EXPECT_EQ(n, 0);
  EXPECT_NE(log.find("Direct3D11 のオブジェクト合計数 : 0"), std::string::npos) << log;
}

TEST_F(D3D11CallsTest, DumpListsOnlyPositiveCountersAndTheirTotal) {
  D3D11LiveObjectCounts.count[kD3D11Buffer] = 2;
  D3D11LiveObjectCounts.count[kD3D11Texture2D] = -1;
  D3D11LiveObjectCounts.count[kD3D11SamplerState] = 3;
  testing::internal::CaptureStderr();
  D3D11_DumpLiveObjectCounts();
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("Direct3D11 のオブジェクト数を出力"), std::string::npos);
  EXPECT_NE(log.find("ID3D11Buffer : 2"), std::string::npos);
  EXPECT_NE(log.find("ID3D11SamplerState : 3"), std::string::npos);
  EXPECT_EQ(log.find("ID3D11Texture2D"), std::string::npos);
  EXPECT_EQ(log.find("ID3D11PixelShader"), std::string::npos);
  // The total is 2 + 3 = 5; adding the skipped -1 would give 4. It also relies on the start-up
  // leaving no other kind above zero.
  EXPECT_NE(log.find("Direct3D11 のオブジェクト合計数 : 5"), std::string::npos) << log;
  // The invented numbers match no device objects and the table outlives the test, so they are
  // wiped.
  D3D11LiveObjectCounts = {};
}

// The back buffer handed out by a swap chain is counted as a 2D texture so
// that its counted release balances.
TEST_F(D3D11CallsTest, SwapChainBufferIsCountedAsTexture) {
  IDXGISwapChain* chain = nullptr;
  {
    HMODULE dxgi = LoadLibraryW(u"dxgi.dll");
    ASSERT_NE(dxgi, nullptr);
    auto create = FromProc<PFN_CREATE_DXGI_FACTORY>(GetProcAddress(dxgi, "CreateDXGIFactory"));
    ASSERT_NE(create, nullptr);
    void* factory = nullptr;
    ASSERT_EQ(create(IID_IDXGIFactory, &factory), S_OK);
    // DXGIFac_CreateSwapChain takes no factory argument, so the factory is placed in the global
    // first. The global then holds the reference that is released at the end of the test.
    DXGIObjects.factory = static_cast<IDXGIFactory*>(factory);
    EXPECT_EQ(DXGI_HasFactory(), 1);
    DXGI_SWAP_CHAIN_DESC desc{};
    desc.BufferDesc.Width = 16;
    desc.BufferDesc.Height = 16;
    desc.BufferDesc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
    desc.SampleDesc.Count = 1;
    desc.BufferCount = 1;
    // Just a non-null handle value; no window stands behind it.
    desc.OutputWindow = reinterpret_cast<HWND>(std::uintptr_t{1});
    desc.Windowed = 1;
    ASSERT_EQ(DXGIFac_CreateSwapChain(&desc, &chain), S_OK);
  }
  void* buffer = nullptr;
  ASSERT_EQ(DXGISwap_GetBuffer(chain, 0, IID_ID3D11Texture2D, &buffer), S_OK);
  EXPECT_EQ(Counter(kD3D11Texture2D), 1);
  D3D11Dev_ReleaseTexture2DDirect(static_cast<ID3D11Texture2D*>(buffer));
  EXPECT_EQ(Counter(kD3D11Texture2D), 0);
  // Swap chains and factories are not among the counted kinds, so the uncounted release is the
  // right one for both. The global is cleared afterwards so that no dead factory pointer is left
  // for TearDown.
  D3DObject_Release(chain);
  D3DObject_Release(DXGIObjects.factory);
  DXGIObjects = {};
}

// Multisample check against a device offering counts up to 4 with 3
// quality levels each.
TEST_F(D3D11CallsTest, MultisampleCheckLowersCountAndClampsQuality) {
  rec::Options options;
  options.maxSampleCount = 4;
  options.qualityLevels = 3;
  // SetUp has already started a device with default options; this second start replaces it so that
  // the limits above apply.
  Start(options);
  struct Case {
    UINT count, quality;
    int noFallback;
    int result;
    UINT countOut, qualityOut;
  };
  // With 3 quality levels the valid qualities are 0 to 2, so 9 becomes 2. In the fourth row the
  // requested 9 outlasts the refused counts and is clamped only once 4 is accepted.
  const Case cases[] = {
      {1, 7, 0, 0, 1, 0},   // no multisampling: quality cleared, device not asked
      {4, 1, 0, 0, 4, 1},   // supported, quality below the maximum kept
      {4, 9, 0, 0, 4, 2},   // quality lowered to levels - 1
      {8, 9, 0, 0, 4, 2},   // 8 and the odd 5..7 refused: lowered to 4
      {8, 5, 1, -1, 8, 0},  // no fallback: refused, quality cleared
  };
  for (const Case& c : cases) {
    // Count and quality are passed by pointer and rewritten by the check, so each case works on
    // copies.
    UINT count = c.count, quality = c.quality;
    rec::Clear();
    EXPECT_EQ(D3D11Dev_CheckMultiSampleDirect(DXGI_FORMAT_R8G8B8A8_UNORM, &count, &quality, c.noFallback), c.result)
        << c.count;
    EXPECT_EQ(count, c.countOut) << c.count;
    EXPECT_EQ(quality, c.qualityOut) << c.count;
  }
}

// ---- Loader thread -----------------------------------------------------------

std::atomic<int> g_done{0};
// Results cross from the loader thread to the test thread through these atomics. The starting
// values cannot pass for success: 1 is not S_OK, and -1 is no byte value.
std::atomic<int> g_countSeenByLoader{-1};
std::atomic<HRESULT> g_createResult{1};
std::atomic<int> g_firstByte{-1};

// The job uses each result at once, so a queued call must not return before the main thread has
// run it. Outcomes are stored for the test body to check.
void LoaderJob(ASyncLoadData*) {
  // Runs on a loader thread: every device call is handed to the main thread.
  D3D11_TEXTURE2D_DESC d{};
  d.Width = 4;
  d.Height = 4;
  d.MipLevels = 1;
  d.ArraySize = 1;
  d.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
  d.SampleDesc.Count = 1;
  d.Usage = D3D11_USAGE_DEFAULT;
  d.BindFlags = D3D11_BIND_SHADER_RESOURCE;
  ID3D11Texture2D* tex = nullptr;
  g_createResult = D3D11Dev_CreateTexture2D(&d, nullptr, &tex, 1);
  // On a failed creation the rest is skipped but g_done is still set, so the wait ends and the
  // stored result shows the failure.
  if (tex != nullptr) {
    std::uint32_t pixels[16];
    for (auto& p : pixels) p = 0x11223344u;
    // Row pitch is 4 pixels of 4 bytes = 16, and the whole image is 4 rows = 64. On a
    // little-endian machine 0x11223344 starts with byte 0x44, the value the test expects back.
    D3D11Ctx_UpdateSubresource(tex, 0, nullptr, pixels, 16, 64, 1);
    // Read between creation and release, while the texture is alive. This is the raw count, so the
    // test subtracts the start-up count itself.
    g_countSeenByLoader = D3D11LiveObjectCounts.count[kD3D11Texture2D];
    g_firstByte = static_cast<int>(rec::ReadPixel(tex, 0, 0, 0) & 0xFF);
    D3D11Dev_ReleaseTexture2D(tex, 1);
  }
  // Set last, so that a thread seeing 1 also sees every result stored before it.
  g_done = 1;
}

TEST_F(D3D11CallsTest, LoaderThreadCallsRunOnTheMainThread) {
  g_done = 0;
  ASSERT_EQ(ASyncLoad_Initialize(Thread_GetCurrentId()), 0);
  ASSERT_EQ(ASyncLoad_SetupThreads(2), 0);
  const long base = rec::LiveObjects();
  ASyncLoadData* job = ASyncLoad_AllocData(0);
  ASSERT_NE(job, nullptr);
  // Set before queuing, since a loader thread may pick the job up at once.
  job->Function = &LoaderJob;
  ASSERT_EQ(ASyncLoad_QueueData(job), 0);
  // This thread has to serve the requests while it waits. A plain blocking wait would leave the
  // loader stuck in its first device call.
  testsupport::ServeLoadersUntil([&] { return g_done.load() != 0; });
  ASSERT_EQ(g_done.load(), 1);
  EXPECT_EQ(g_createResult.load(), S_OK);
  EXPECT_EQ(g_countSeenByLoader.load() - startCounts_.count[kD3D11Texture2D], 1);
  EXPECT_EQ(g_firstByte.load(), 0x44);
  EXPECT_TRUE(rec::GetRecord().offThreadCalls.empty());
  EXPECT_EQ(Counter(kD3D11Texture2D), 0);
  EXPECT_EQ(rec::LiveObjects(), base);
}

// A request from a thread that is not a loader is refused without a
// device call.
TEST_F(D3D11CallsTest, QueuedCallFromAForeignThreadIsRefused) {
  ASSERT_EQ(ASyncLoad_Initialize(Thread_GetCurrentId()), 0);
  D3D11_BUFFER_DESC bd{64, D3D11_USAGE_DEFAULT, D3D11_BIND_VERTEX_BUFFER, 0, 0, 0};
  ID3D11Buffer* buffer = nullptr;
  // Starts as 0, the value of S_OK, so the -1 below can only come from the call.
  HRESULT result = 0;
  testing::internal::CaptureStderr();
  std::thread other([&] { result = D3D11Dev_CreateBuffer(&bd, nullptr, &buffer, 1); });
  // Joining without serving requests works only because the call is refused at once; a request
  // that waited for this thread would never finish.
  other.join();
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(result, -1);
  EXPECT_EQ(buffer, nullptr);
  EXPECT_EQ(Counter(kD3D11Buffer), 0);
  EXPECT_TRUE(rec::GetRecord().offThreadCalls.empty());
  EXPECT_NE(log.find("非同期読み込みスレッド以外から"), std::string::npos) << log;
}

}  // namespace
