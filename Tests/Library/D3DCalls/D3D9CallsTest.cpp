// The Direct3D 9 call layer on the record device: buffer creation with and
// without a device, loss detection, the multisample check and queued calls
// from a real loader thread.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "DxThread.h"
#include "RuDSyncLoad.h"
#include "Windows/DxGraphicsD3D9.h"
#include "standin/d3d9record.h"
#include "standin/module.h"
#include "Support/LoaderThreads.h"

namespace {

using namespace GameLib;
using namespace standin;
namespace rec = standin::d3d9record;

// Runs the Direct3D 9 calls against a record device and checks their return values and the count
// of live objects. The fixture fills the shared D3D9DeviceObjects by hand, in the order module,
// Direct3D object, device, and the tests then call the layer without passing a device. A test that
// needs other device options calls Start again, which replaces the device. The loader test queues
// a job and serves it from the main thread, with atomics carrying the results back.
class D3D9CallsTest : public ::testing::Test {
 protected:
  void SetUp() override { Start(rec::DefaultOptions()); }
  void Start(const rec::Options& options) {
    // Start also runs in the middle of a test, so the earlier device is released before its
    // pointers are overwritten; otherwise its objects would still count as live in TearDown.
    Close();
    ASyncLoad_ResetForTests();
    rec::Register(options);
    HMODULE module = LoadLibraryW(u"d3d9.dll");
    // A fatal ASSERT returns from Start alone, so a test that calls Start itself carries on after
    // a failure here.
    ASSERT_NE(module, nullptr);
    auto create = FromProc<PFN_DIRECT3D_CREATE9>(GetProcAddress(module, "Direct3DCreate9"));
    ASSERT_NE(create, nullptr);
    D3D9DeviceObjects.module = module;
    D3D9DeviceObjects.direct3D = create(D3D_SDK_VERSION);
    ASSERT_NE(D3D9DeviceObjects.direct3D, nullptr);
    D3DPRESENT_PARAMETERS p{};
    p.BackBufferWidth = 32;
    p.BackBufferHeight = 32;
    p.BackBufferFormat = D3DFMT_X8R8G8B8;
    p.BackBufferCount = 1;
    p.SwapEffect = D3DSWAPEFFECT_COPY;
    p.Windowed = 1;
    ASSERT_EQ(D3D9DeviceObjects.direct3D->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_SOFTWARE_VERTEXPROCESSING,
                                                       &p, &D3D9DeviceObjects.device),
              D3D_OK);
  }
  // Releases in the reverse order of creation, with the module last because the objects came from
  // it. The null checks let it run before anything is made, as at the first SetUp.
  void Close() {
    if (D3D9DeviceObjects.device != nullptr) D3D9DeviceObjects.device->Release();
    if (D3D9DeviceObjects.direct3D != nullptr) D3D9DeviceObjects.direct3D->Release();
    if (D3D9DeviceObjects.module != nullptr) FreeLibrary(D3D9DeviceObjects.module);
    Graphics_D3D9_ResetForTests();
  }
  void TearDown() override {
    ASyncLoad_ResetForTests();
    Close();
    // Checked after Close, so a buffer or texture that a test leaves behind fails that test here.
    EXPECT_EQ(rec::LiveObjects(), 0);
    rec::Unregister();
  }
};

TEST_F(D3D9CallsTest, BufferCreationGivesZeroOrMinusOneAndNeedsADevice) {
  EXPECT_EQ(D3D9_HasDirect3D(), 1);
  EXPECT_EQ(D3D9_IsDirect3D9Ex(), 0);
  EXPECT_TRUE(D3D9_HasDevice());
  const auto base = rec::LiveObjects();
  IDirect3DVertexBuffer9* vb = nullptr;
  IDirect3DIndexBuffer9* ib = nullptr;
  ASSERT_EQ(D3D9Dev_CreateVertexBuffer(256, 0, 0, D3DPOOL_MANAGED, &vb, 0), 0);
  ASSERT_EQ(D3D9Dev_CreateIndexBuffer(64, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &ib, 0), 0);
  EXPECT_EQ(rec::LiveObjects(), base + 2);
  // A platform failure (no length) is -1, not the platform's code.
  IDirect3DVertexBuffer9* none = nullptr;
  EXPECT_EQ(D3D9Dev_CreateVertexBuffer(0, 0, 0, D3DPOOL_MANAGED, &none, 0), -1);
  void* data = nullptr;
  ASSERT_EQ(D3D9Buffer_LockDirect(vb, 0, 0, &data, 0), D3D_OK);
  std::memset(data, 0x5A, 256);
  EXPECT_EQ(D3D9Buffer_UnlockDirect(vb), D3D_OK);
  EXPECT_EQ(D3D9_ReleaseObject(vb, 0), 0);
  EXPECT_EQ(D3D9_ReleaseObject(ib, 0), 0);
  EXPECT_EQ(rec::LiveObjects(), base);

  // The device is only set aside, not released. Close needs the pointer back, or the device would
  // stay live. The checks in between are EXPECT, not ASSERT, so a failing one still reaches the
  // line that restores it.
  IDirect3DDevice9* device = D3D9DeviceObjects.device;
  D3D9DeviceObjects.device = nullptr;
  EXPECT_FALSE(D3D9_HasDevice());
  EXPECT_EQ(D3D9Dev_CreateVertexBuffer(256, 0, 0, D3DPOOL_MANAGED, &vb, 0), -1);
  EXPECT_EQ(D3D9Dev_CreateIndexBuffer(64, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &ib, 0), -1);
  D3D9DeviceObjects.device = device;
}

TEST_F(D3D9CallsTest, LostDeviceIsReported) {
  EXPECT_EQ(D3D9Dev_IsLost(), 0);
  rec::LoseDevices();
  EXPECT_EQ(D3D9Dev_IsLost(), 1);
  rec::RestoreDevices();
  EXPECT_EQ(D3D9Dev_IsLost(), 1);  // not reset: still unusable
}

// Types up to 4 (type 1 never) with 3 quality levels each.
TEST_F(D3D9CallsTest, MultisampleCheckLowersTypeAndClampsQuality) {
  rec::Options options = rec::DefaultOptions();
  options.maxMultiSample = 4;
  options.multiSampleQualities = 3;
  Start(options);
  struct Case {
    D3DMULTISAMPLE_TYPE type;
    DWORD quality;
    int noFallback, result;
    D3DMULTISAMPLE_TYPE typeOut;
    DWORD qualityOut;
  };
  const Case cases[] = {
      {0, 5, 0, 0, 0, 0},   // asked once, accepted, quality cleared
      {4, 1, 0, 0, 4, 1},   // accepted, quality below the maximum kept
      {4, 9, 0, 0, 4, 2},   // quality lowered to levels - 1
      {8, 9, 0, 0, 4, 2},   // 8 to 5 refused: lowered to 4
      {8, 2, 1, -1, 8, 0},  // no fallback: refused, quality cleared
  };
  for (const Case& c : cases) {
    D3DMULTISAMPLE_TYPE type = c.type;
    DWORD quality = c.quality;
    EXPECT_EQ(D3D9_CheckMultiSampleDirect(D3DFMT_X8R8G8B8, &type, &quality, c.noFallback), c.result) << c.type;
    EXPECT_EQ(type, c.typeOut) << c.type;
    EXPECT_EQ(quality, c.qualityOut) << c.type;
  }
  // No multisampling offered: type 1 is refused and lowered to 0.
  options.maxMultiSample = 0;
  // The offered quality levels stay at 3, so the quality of 0 expected below comes from the type
  // falling to 0, as in the first case of the table.
  Start(options);
  D3DMULTISAMPLE_TYPE type = 1;
  DWORD quality = 4;
  EXPECT_EQ(D3D9_CheckMultiSampleDirect(D3DFMT_X8R8G8B8, &type, &quality, 0), 0);
  EXPECT_EQ(type, 0u);
  EXPECT_EQ(quality, 0u);
}

std::atomic<int> g_done{0};
// The starting values differ from the 0 each call should return, so a call that never ran shows up
// as a failure.
std::atomic<int> g_texture{1}, g_lock{1}, g_unlock{1}, g_release{-5};

void LoaderJob(ASyncLoadData*) {
  IDirect3DTexture9* texture = nullptr;
  g_texture = D3D9Dev_CreateTexture(8, 8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr, 1);
  if (texture != nullptr) {
    D3DLOCKED_RECT locked{};
    g_lock = D3D9Tex_LockRect(texture, 0, &locked, nullptr, 0, 1);
    // One row of eight texels at four bytes each; staying within the first row makes the pitch
    // irrelevant.
    if (g_lock == D3D_OK) std::memset(locked.pBits, 0xFF, 8 * 4);
    g_unlock = D3D9Tex_UnlockRect(texture, 0, 1);
    g_release = D3D9_ReleaseObject(texture, 1);
  }
  // Stored last, so a main thread that reads 1 also sees the four results. It stands outside the
  // if, so a failed texture ends the wait too.
  g_done = 1;
}

TEST_F(D3D9CallsTest, LoaderThreadCallsRunOnTheMainThread) {
  g_done = 0;
  const auto base = rec::LiveObjects();
  ASSERT_EQ(ASyncLoad_Initialize(Thread_GetCurrentId()), 0);
  ASSERT_EQ(ASyncLoad_SetupThreads(2), 0);
  ASyncLoadData* job = ASyncLoad_AllocData(0);
  ASSERT_NE(job, nullptr);
  job->Function = &LoaderJob;
  ASSERT_EQ(ASyncLoad_QueueData(job), 0);
  // The main thread has to keep serving while it waits, because the job's calls are handed to it;
  // a plain blocking wait would leave both threads waiting for each other.
  testsupport::ServeLoadersUntil([&] { return g_done.load() != 0; });
  ASSERT_EQ(g_done.load(), 1);
  EXPECT_EQ(g_texture.load(), D3D_OK);
  EXPECT_EQ(g_lock.load(), D3D_OK);
  EXPECT_EQ(g_unlock.load(), D3D_OK);
  EXPECT_EQ(g_release.load(), 0);
  EXPECT_EQ(rec::LiveObjects(), base);
}

}  // namespace
