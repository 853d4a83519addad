// The opt-in Direct3D 9 record device: the module and the Direct3D object,
// device creation with its checks and injected failures, device loss, and
// the pool rules of locks and copies.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "RecordJournalCheck.h"
#include "UseAfterReleaseCheck.h"
#include "Support/HeadlessHost.h"
#include "Window/WindowManager.h"
#include "standin/d3d9record.h"
#include "standin/module.h"
#include "standin/user32.h"

namespace {

using namespace standin;

// Holds one COM reference and gives it back when the scope ends, also when an ASSERT leaves the
// test early. The implicit copy takes over the bare pointer without an AddRef, so a Ref is meant
// to stay where it was declared.
template <class T>
struct Ref {
  T* p = nullptr;
  ~Ref() {
    if (p != nullptr) p->Release();
  }
  // Lets a Ref stand where a create call wants an out parameter. Whatever was held is not released
  // first, so it is to be used on an empty Ref.
  T** operator&() { return &p; }
  T* operator->() const { return p; }
  // Allows passing a Ref where a raw pointer is expected and comparing it with nullptr. Ownership
  // stays with the Ref.
  operator T*() const { return p; }
};

// The base that tests vary. Fields not set here are zero, so there is no device window, no
// multisampling and no automatic depth buffer. The copy swap effect goes with a single back
// buffer, and the default flag makes that buffer lockable.
D3DPRESENT_PARAMETERS Windowed(UINT width, UINT height, DWORD flags = D3DPRESENTFLAG_LOCKABLE_BACKBUFFER) {
  D3DPRESENT_PARAMETERS p{};
  p.BackBufferWidth = width;
  p.BackBufferHeight = height;
  p.BackBufferFormat = D3DFMT_X8R8G8B8;
  p.BackBufferCount = 1;
  p.SwapEffect = D3DSWAPEFFECT_COPY;
  p.Windowed = 1;
  p.Flags = flags;
  return p;
}

// Gives each test a registered module with default options. A test that needs others calls Start
// again before it creates any object, then MakeDevice or the entry points directly.
class D3D9RecordTest : public ::testing::Test {
 protected:
  void SetUp() override { Start(d3d9record::DefaultOptions()); }
  // Releases the device before the object that made it, and both before the module is
  // unregistered. It runs after the locals of the test body are gone, so whatever depends on such
  // a local has to be released in the body.
  void TearDown() override {
    if (device_ != nullptr) device_->Release();
    if (d3d_ != nullptr) d3d_->Release();
    d3d9record::Unregister();
    ResetModuleRegistry();
  }

  // May be called repeatedly: the registry is reset first, so the load below finds the module with
  // the new options, and both entry points are fetched again. Objects from an earlier call are not
  // released here.
  void Start(const d3d9record::Options& options) {
    ResetModuleRegistry();
    d3d9record::Register(options);
    // Upper case here and lower case in other tests: both spellings must find the module.
    HMODULE module = LoadLibraryW(u"D3D9.DLL");
    ASSERT_NE(module, nullptr);
    create9_ = FromProc<PFN_DIRECT3D_CREATE9>(GetProcAddress(module, "Direct3DCreate9"));
    create9Ex_ = FromProc<PFN_DIRECT3D_CREATE9_EX>(GetProcAddress(module, "Direct3DCreate9Ex"));
    // Only the plain entry point is required, since the options can leave out the extended one.
    // Like every ASSERT in a helper, this returns from the helper and not from the calling test.
    ASSERT_NE(create9_, nullptr);
  }

  // A plain object and a windowed 64 x 48 device with a lockable back buffer.
  void MakeDevice(D3DPRESENT_PARAMETERS parameters = Windowed(64, 48)) {
    // Overwrites d3d_ and, below, device_ without releasing them. A second call in one test
    // therefore needs both released and set to null beforehand.
    d3d_ = create9_(D3D_SDK_VERSION);
    ASSERT_NE(d3d_, nullptr);
    ASSERT_EQ(
        d3d_->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &parameters, &device_),
        D3D_OK);
  }

  PFN_DIRECT3D_CREATE9 create9_ = nullptr;
  PFN_DIRECT3D_CREATE9_EX create9Ex_ = nullptr;
  // Both raw pointers own a reference that TearDown releases when they are not null. A test that
  // releases one early must also clear it, or it would be released twice.
  IDirect3D9* d3d_ = nullptr;
  IDirect3DDevice9* device_ = nullptr;
};

// Uses no fixture, because the fixture's SetUp would already have registered a module before the
// first check.
TEST(D3D9RecordModuleTest, NoDirect3D9ModuleExistsUntilATestRegistersOne) {
  ResetModuleRegistry();
  EXPECT_EQ(LoadLibraryW(u"d3d9.dll"), nullptr);
  d3d9record::Options options = d3d9record::DefaultOptions();
  // Leaves the export out altogether, so the lookup gives null. This differs from failCreate9Ex,
  // where the function exists and returns an error.
  options.withoutCreate9Ex = true;
  d3d9record::Register(options);
  HMODULE module = LoadLibraryW(u"d3d9.dll");
  ASSERT_NE(module, nullptr);
  EXPECT_NE(GetProcAddress(module, "Direct3DCreate9"), nullptr);
  EXPECT_EQ(GetProcAddress(module, "Direct3DCreate9Ex"), nullptr);
  // Unregistering and resetting must bring back the state from the start of the test, or a module
  // would leak into the tests that follow.
  d3d9record::Unregister();
  ResetModuleRegistry();
  EXPECT_EQ(LoadLibraryW(u"d3d9.dll"), nullptr);
}

TEST_F(D3D9RecordTest, ObjectCreationFollowsTheOptionsAndTheSdkVersion) {
  // D3D_SDK_VERSION is 32, so 31 stands for a caller built against another header. The plain entry
  // point can only answer null, while the extended one has an error code.
  EXPECT_EQ(create9_(31), nullptr);
  IDirect3D9Ex* ex = nullptr;
  EXPECT_EQ(create9Ex_(31, &ex), D3DERR_INVALIDCALL);
  ASSERT_EQ(create9Ex_(D3D_SDK_VERSION, &ex), D3D_OK);
  ex->Release();

  d3d9record::Options options = d3d9record::DefaultOptions();
  options.failCreate9Ex = true;
  options.failCreate9 = true;
  Start(options);
  // ex still holds the address of the object released above, so the null check that follows proves
  // that a failing call clears its out parameter.
  EXPECT_EQ(create9Ex_(D3D_SDK_VERSION, &ex), D3DERR_NOTAVAILABLE);
  EXPECT_EQ(ex, nullptr);
  EXPECT_EQ(create9_(D3D_SDK_VERSION), nullptr);
}

// Each option set here departs from the defaults and must show up unchanged in the adapter's
// answers.
TEST_F(D3D9RecordTest, AdapterAnswersFromItsCapsFormatsModesAndDepthMatches) {
  d3d9record::Options options = d3d9record::DefaultOptions();
  options.caps.MaxTextureWidth = 0;
  options.caps.TextureCaps = D3DPTEXTURECAPS_POW2;
  // Each pair names a render-target format and a depth format that do not go together. The two
  // match checks below differ only in the target format, so the first hits this pair and the
  // second does not.
  options.depthMismatches = {{D3DFMT_R5G6B5, D3DFMT_D24S8}};
  options.modes = {{640, 480, 60, D3DFMT_R5G6B5}, {800, 600, 75, D3DFMT_X8R8G8B8}};
  Start(options);
  Ref<IDirect3D9> d3d;
  d3d.p = create9_(D3D_SDK_VERSION);
  D3DCAPS9 caps{};
  ASSERT_EQ(d3d->GetDeviceCaps(0, D3DDEVTYPE_HAL, &caps), D3D_OK);
  EXPECT_EQ(caps.MaxTextureWidth, 0u);
  EXPECT_EQ(caps.TextureCaps, D3DPTEXTURECAPS_POW2);
  // Modes are counted per format: of the two modes set above one is R5G6B5, and none is X1R5G5B5.
  EXPECT_EQ(d3d->GetAdapterModeCount(0, D3DFMT_R5G6B5), 1u);
  EXPECT_EQ(d3d->GetAdapterModeCount(0, D3DFMT_X1R5G5B5), 0u);

  struct FormatCase {
    DWORD usage;
    D3DRESOURCETYPE kind;
    D3DFORMAT format;
    HRESULT expected;
  };
  // The same format can be offered for one use and refused for another. DXT1 is asked for as a
  // render target, which block-compressed formats cannot be, and X8B8G8R8 is refused even as an
  // ordinary texture.
  const FormatCase cases[] = {
      {0, D3DRTYPE_TEXTURE, D3DFMT_A8R8G8B8, D3D_OK},
      {D3DUSAGE_RENDERTARGET, D3DRTYPE_TEXTURE, D3DFMT_A8R8G8B8, D3D_OK},
      {D3DUSAGE_RENDERTARGET, D3DRTYPE_TEXTURE, D3DFMT_DXT1, D3DERR_NOTAVAILABLE},
      {D3DUSAGE_QUERY_VERTEXTEXTURE, D3DRTYPE_TEXTURE, D3DFMT_R5G6B5, D3D_OK},
      {D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, D3DFMT_D24S8, D3D_OK},
      {0, D3DRTYPE_TEXTURE, D3DFMT_X8B8G8R8, D3DERR_NOTAVAILABLE},
  };
  for (const FormatCase& c : cases) {
    EXPECT_EQ(d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, c.usage, c.kind, c.format), c.expected)
        << "format " << c.format << " usage " << c.usage;
  }
  EXPECT_EQ(d3d->CheckDepthStencilMatch(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DFMT_R5G6B5, D3DFMT_D24S8),
            D3DERR_NOTAVAILABLE);
  EXPECT_EQ(d3d->CheckDepthStencilMatch(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_D24S8), D3D_OK);

  D3DADAPTER_IDENTIFIER9 id{};
  ASSERT_EQ(d3d->GetAdapterIdentifier(0, 0, &id), D3D_OK);
  EXPECT_STREQ(id.Driver, options.driver.c_str());
  EXPECT_NE(d3d->GetAdapterMonitor(0), nullptr);
}

// Follows the references between device, texture and surface by counting live objects. It makes
// its own objects instead of using the fixture's, so that it controls every release.
TEST(D3D9RecordLifetimeTest, EveryObjectIsGoneOnceTheLastReferenceIs) {
  ResetModuleRegistry();
  d3d9record::Register();
  // The count is compared with this starting value and not with zero, so objects alive beforehand
  // do not disturb the result.
  const std::int64_t before = d3d9record::LiveObjects();
  auto create = FromProc<PFN_DIRECT3D_CREATE9>(GetProcAddress(LoadLibraryW(u"d3d9.dll"), "Direct3DCreate9"));
  IDirect3D9* d3d = create(D3D_SDK_VERSION);
  D3DPRESENT_PARAMETERS p = Windowed(16, 16);
  IDirect3DDevice9* device = nullptr;
  ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &p, &device), D3D_OK);
  IDirect3DTexture9* texture = nullptr;
  ASSERT_EQ(device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
  IDirect3DSurface9* level = nullptr;
  ASSERT_EQ(texture->GetSurfaceLevel(0, &level), D3D_OK);
  // The device takes a reference of its own here, so the test's release on the next line does not
  // destroy the texture.
  device->SetTexture(0, texture);
  texture->Release();
  d3d->Release();
  // Ends the device and with it the binding from SetTexture. What remains is the texture and its
  // level, which makes the 2 in the next check.
  device->Release();
  // The level keeps its texture alive after the device let go of it.
  EXPECT_EQ(d3d9record::LiveObjects(), before + 2);
  // The level was the last holder of the texture, so this one release must make both disappear.
  level->Release();
  EXPECT_EQ(d3d9record::LiveObjects(), before);
  d3d9record::Unregister();
  ResetModuleRegistry();
}

TEST_F(D3D9RecordTest, AWindowedDeviceFillsInWhatTheParametersLeaveOpen) {
  // Size zero and flags zero: the size has to be filled in by the device, and the back buffer is
  // not lockable.
  D3DPRESENT_PARAMETERS p = Windowed(0, 0, 0);
  p.BackBufferFormat = D3DFMT_UNKNOWN;
  p.BackBufferCount = 0;
  MakeDevice(p);
  // The record keeps the parameters as the device completed them. With no device window given, the
  // open size becomes 640 x 480, the unknown format X8R8G8B8 and the count 1.
  const D3DPRESENT_PARAMETERS& used = d3d9record::GetRecord().presentParameters;
  EXPECT_EQ(used.BackBufferWidth, 640u);
  EXPECT_EQ(used.BackBufferHeight, 480u);
  EXPECT_EQ(used.BackBufferFormat, D3DFMT_X8R8G8B8);
  EXPECT_EQ(used.BackBufferCount, 1u);
  Ref<IDirect3DSurface9> back;
  ASSERT_EQ(device_->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
  D3DSURFACE_DESC desc{};
  back->GetDesc(&desc);
  EXPECT_EQ(desc.Width, 640u);
  // The back buffer counts as a render target although nobody asked for that usage.
  EXPECT_EQ(desc.Usage, D3DUSAGE_RENDERTARGET);
  D3DLOCKED_RECT locked{};
  EXPECT_EQ(back->LockRect(&locked, nullptr, D3DLOCK_READONLY), D3DERR_INVALIDCALL) << "not made lockable";
}

// Runs a table of parameter changes through CreateDeviceEx. Most refused cases have an accepted
// neighbour that differs in little, which pins the refusal to one rule.
TEST_F(D3D9RecordTest, DeviceParametersThatCannotWorkAreRefused) {
  d3d9record::Options options = d3d9record::DefaultOptions();
  options.maxMultiSample = 4;
  // Two quality levels mean that the valid values are 0 and 1. The table uses 1 for an accepted
  // case and 2 for a refused one.
  options.multiSampleQualities = 2;
  Start(options);
  Ref<IDirect3D9Ex> d3d;
  ASSERT_EQ(create9Ex_(D3D_SDK_VERSION, &d3d), D3D_OK);
  struct Case {
    const char* name;
    // Edits the parameters that Windowed(64, 48) made. The lambdas capture nothing, so they
    // convert to this plain function pointer.
    void (*change)(D3DPRESENT_PARAMETERS&);
    DWORD behaviour;
    // Whether a display mode is passed to CreateDeviceEx. A full-screen device needs one and a
    // windowed device must not get one, so both wrong combinations are in the table.
    bool withMode;
    HRESULT expected;
  };
  const Case cases[] = {
      {"plain window", [](D3DPRESENT_PARAMETERS&) {}, D3DCREATE_MIXED_VERTEXPROCESSING, false, D3D_OK},
      {"two kinds of vertex processing", [](D3DPRESENT_PARAMETERS&) {},
       D3DCREATE_MIXED_VERTEXPROCESSING | D3DCREATE_SOFTWARE_VERTEXPROCESSING, false, D3DERR_INVALIDCALL},
      {"multisampled and lockable",
       [](D3DPRESENT_PARAMETERS& p) {
         p.MultiSampleType = 4;
         // With discard set, the swap effect is no longer a reason to refuse, so only the lockable
         // flag inherited from Windowed can be.
         p.SwapEffect = D3DSWAPEFFECT_DISCARD;
       },
       D3DCREATE_SOFTWARE_VERTEXPROCESSING, false, D3DERR_INVALIDCALL},
      {"multisampled with copy",
       [](D3DPRESENT_PARAMETERS& p) {
         p.MultiSampleType = 4;
         // The counterpart of the case before: the lockable flag is gone and the copy swap effect
         // from Windowed remains as the reason for the refusal.
         p.Flags = 0;
       },
       D3DCREATE_SOFTWARE_VERTEXPROCESSING, false, D3DERR_INVALIDCALL},
      {"multisampled, discard, not lockable",
       [](D3DPRESENT_PARAMETERS& p) {
         p.MultiSampleType = 4;
         p.MultiSampleQuality = 1;
         p.Flags = 0;
         p.SwapEffect = D3DSWAPEFFECT_DISCARD;
       },
       D3DCREATE_SOFTWARE_VERTEXPROCESSING, false, D3D_OK},
      {"quality beyond the levels",
       [](D3DPRESENT_PARAMETERS& p) {
         p.MultiSampleType = 4;
         p.MultiSampleQuality = 2;
         p.Flags = 0;
         p.SwapEffect = D3DSWAPEFFECT_DISCARD;
       },
       D3DCREATE_SOFTWARE_VERTEXPROCESSING, false, D3DERR_INVALIDCALL},
      {"display mode given in a window", [](D3DPRESENT_PARAMETERS&) {}, D3DCREATE_SOFTWARE_VERTEXPROCESSING, true,
       D3DERR_INVALIDCALL},
      {"full screen in an offered mode",
       [](D3DPRESENT_PARAMETERS& p) {
         p.Windowed = 0;
         p.BackBufferWidth = 800;
         p.BackBufferHeight = 600;
       },
       D3DCREATE_SOFTWARE_VERTEXPROCESSING, true, D3D_OK},
      {"full screen without its display mode",
       [](D3DPRESENT_PARAMETERS& p) {
         p.Windowed = 0;
         p.BackBufferWidth = 800;
         p.BackBufferHeight = 600;
       },
       D3DCREATE_SOFTWARE_VERTEXPROCESSING, false, D3DERR_INVALIDCALL},
      {"full screen in a mode not offered",
       [](D3DPRESENT_PARAMETERS& p) {
         p.Windowed = 0;
         p.BackBufferWidth = 333;
         p.BackBufferHeight = 222;
       },
       D3DCREATE_SOFTWARE_VERTEXPROCESSING, true, D3DERR_INVALIDCALL},
  };
  for (const Case& c : cases) {
    // Starts from fresh parameters for each case, so that no change carries over into the next
    // one.
    D3DPRESENT_PARAMETERS p = Windowed(64, 48);
    c.change(p);
    // Built after the change has run, so the mode has the size of the back buffer. Mode and
    // parameters thus agree at 333 x 222 too, and that case fails only because the size is not
    // offered.
    D3DDISPLAYMODEEX mode{sizeof(D3DDISPLAYMODEEX),       p.BackBufferWidth, p.BackBufferHeight, 60, p.BackBufferFormat,
                          D3DSCANLINEORDERING_PROGRESSIVE};
    IDirect3DDevice9Ex* device = nullptr;
    EXPECT_EQ(d3d->CreateDeviceEx(0, D3DDEVTYPE_HAL, nullptr, c.behaviour, &p, c.withMode ? &mode : nullptr, &device),
              c.expected)
        << c.name;
    // The pointer must agree with the result: a refused creation leaves it null, a successful one
    // sets it.
    EXPECT_EQ(device != nullptr, c.expected == D3D_OK) << c.name;
    if (device != nullptr) device->Release();
  }
}

// The library's retry: an extended device that fails with both kinds of
// vertex processing is given up for the plain object, whose device works.
TEST_F(D3D9RecordTest, InjectedFailuresRunTheExtendedDeviceFallback) {
  d3d9record::Options options = d3d9record::DefaultOptions();
  // One result is used up per attempt to create a device, in this order. Once both are gone,
  // creation works normally again, which the plain device below relies on.
  options.createDeviceResults = {D3DERR_NOTAVAILABLE, D3DERR_OUTOFVIDEOMEMORY};
  Start(options);
  Ref<IDirect3D9Ex> ex;
  ASSERT_EQ(create9Ex_(D3D_SDK_VERSION, &ex), D3D_OK);
  D3DPRESENT_PARAMETERS p = Windowed(32, 32);
  IDirect3DDevice9Ex* exDevice = nullptr;
  EXPECT_EQ(ex->CreateDeviceEx(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_MIXED_VERTEXPROCESSING, &p, nullptr, &exDevice),
            D3DERR_NOTAVAILABLE);
  EXPECT_EQ(ex->CreateDeviceEx(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &p, nullptr, &exDevice),
            D3DERR_OUTOFVIDEOMEMORY);
  EXPECT_EQ(exDevice, nullptr);

  // Goes through Direct3DCreate9 and CreateDevice with the same parameters. It is the third
  // attempt, with no injected failure left.
  MakeDevice(p);
  EXPECT_FALSE(d3d9record::GetRecord().lastDeviceExtended);
  EXPECT_EQ(d3d9record::GetRecord().behaviourFlags, D3DCREATE_SOFTWARE_VERTEXPROCESSING);
  // Failed attempts are in the list as well. The number after a creation is the SDK version, the
  // number after a device call its behaviour flags: 0x80 is mixed and 0x20 software vertex
  // processing.
  const std::vector<std::string> expected = {"Direct3DCreate9Ex 32", "CreateDeviceEx 0x80", "CreateDeviceEx 0x20",
                                             "Direct3DCreate9 32", "CreateDevice 0x20"};
  EXPECT_EQ(d3d9record::GetRecord().calls, expected);
}

TEST_F(D3D9RecordTest, AnExtendedDeviceHasNoManagedPool) {
  Ref<IDirect3D9Ex> ex;
  ASSERT_EQ(create9Ex_(D3D_SDK_VERSION, &ex), D3D_OK);
  D3DPRESENT_PARAMETERS p = Windowed(32, 32);
  // Declared before the resources below, so it is destroyed after them: locals go in reverse
  // order, and the textures and the buffer are released before their device.
  Ref<IDirect3DDevice9Ex> device;
  ASSERT_EQ(ex->CreateDeviceEx(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_MIXED_VERTEXPROCESSING, &p, nullptr, &device),
            D3D_OK);
  EXPECT_TRUE(d3d9record::GetRecord().lastDeviceExtended);
  EXPECT_EQ(device->SetMaximumFrameLatency(1), D3D_OK);
  Ref<IDirect3DTexture9> managed, local;
  // Only the pool differs between this call and the next, so the refusal cannot come from size,
  // format or usage.
  EXPECT_EQ(device->CreateTexture(8, 8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &managed, nullptr), D3DERR_INVALIDCALL);
  EXPECT_EQ(device->CreateTexture(8, 8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &local, nullptr), D3D_OK);
  Ref<IDirect3DVertexBuffer9> buffer;
  EXPECT_EQ(device->CreateVertexBuffer(64, 0, 0, D3DPOOL_MANAGED, &buffer, nullptr), D3DERR_INVALIDCALL);
}

// Goes through the three states a device can report: working, lost while the display is away, and
// not reset once the display is back. The old device stays in the last state, and a new one has to
// take its place.
TEST_F(D3D9RecordTest, ALostDeviceMustBeMadeAgainOnceTheDisplayIsBack) {
  MakeDevice();
  EXPECT_EQ(device_->TestCooperativeLevel(), D3D_OK);
  EXPECT_EQ(device_->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);

  d3d9record::LoseDevices();
  EXPECT_EQ(device_->TestCooperativeLevel(), D3DERR_DEVICELOST);
  EXPECT_EQ(device_->Present(nullptr, nullptr, nullptr, nullptr), D3DERR_DEVICELOST);
  Ref<IDirect3DSwapChain9> chain;
  ASSERT_EQ(device_->GetSwapChain(0, &chain), D3D_OK);
  // Presenting through the swap chain must report the loss as well, not only presenting through
  // the device.
  EXPECT_EQ(chain->Present(nullptr, nullptr, nullptr, nullptr, 0), D3DERR_DEVICELOST);
  D3DPRESENT_PARAMETERS p = Windowed(64, 48);
  Ref<IDirect3DDevice9> during;
  // While the display is away, a new device cannot be made either, so a caller has to wait and try
  // again.
  EXPECT_EQ(d3d_->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &p, &during),
            D3DERR_DEVICELOST);

  d3d9record::RestoreDevices();
  // The display is back, but this device does not recover by itself. The status changes from lost
  // to not reset, which tells the caller that it is time to act.
  EXPECT_EQ(device_->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
  Ref<IDirect3DDevice9> again;
  ASSERT_EQ(d3d_->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &p, &again), D3D_OK);
  EXPECT_EQ(again->TestCooperativeLevel(), D3D_OK);
  EXPECT_EQ(again->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
  // Five presents were tried: one before the loss, two during it and one by the new device count
  // as four on devices and one on the chain is among those two; only the first and the last were
  // shown.
  EXPECT_EQ(d3d9record::GetRecord().presents, 2u) << "presents of a lost device show nothing";
}

// The adapters are the host's displays in order, each with the monitor of
// its display; a device is made on the adapter asked for.
TEST_F(D3D9RecordTest, AdaptersFollowTheHostsDisplays) {
  // Brings up a host whose displays the test can choose. It is destroyed at the end of the test
  // body, before TearDown runs.
  testsupport::ScopedHeadlessHost host;
  host::DisplayInfo left, right;
  left.width = 1920;
  left.height = 1080;
  // Placed directly to the right of the first display. Its monitor therefore reaches from 1920 to
  // 1920 + 1280 = 3200, as checked below.
  right.x = 1920;
  right.width = 1280;
  right.height = 1024;
  host.host().SetDisplays({left, right});
  d3d_ = create9_(D3D_SDK_VERSION);
  ASSERT_NE(d3d_, nullptr);
  EXPECT_EQ(d3d_->GetAdapterCount(), 2u);
  MONITORINFO info{};
  info.cbSize = sizeof info;
  ASSERT_TRUE(GetMonitorInfoW(d3d_->GetAdapterMonitor(1), &info));
  EXPECT_EQ(info.rcMonitor.left, 1920);
  EXPECT_EQ(info.rcMonitor.right, 3200);
  // Index 2 is one past the last adapter. The monitor query answers null and the caps query
  // answers with an error code.
  EXPECT_EQ(d3d_->GetAdapterMonitor(2), nullptr);
  D3DCAPS9 caps{};
  EXPECT_EQ(d3d_->GetDeviceCaps(2, D3DDEVTYPE_HAL, &caps), D3DERR_INVALIDCALL);
  D3DPRESENT_PARAMETERS p = Windowed(16, 16);
  // Asks for the second adapter, so that the recorded index cannot be confused with the default of
  // 0.
  ASSERT_EQ(d3d_->CreateDevice(1, D3DDEVTYPE_HAL, nullptr, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &p, &device_), D3D_OK);
  EXPECT_EQ(d3d9record::GetRecord().lastDeviceAdapter, 1u);
}

// A present shows the back buffer in the device window's client area, so the
// host counts and captures it like any other frame.
TEST_F(D3D9RecordTest, APresentShowsTheBackBufferInTheWindow) {
  testsupport::ScopedHeadlessHost host;
  window::ResetWindowState();
  WNDCLASSEXW cls{};
  cls.cbSize = sizeof cls;
  cls.lpfnWndProc = DefWindowProcW;
  cls.lpszClassName = u"D3D9Present";
  RegisterClassExW(&cls);
  // A popup without a border has a client area as large as the window, here 8 x 4, which is
  // exactly twice the 4 x 2 back buffer in both directions.
  HWND window =
      CreateWindowExW(0, u"D3D9Present", u"", WS_POPUP | WS_VISIBLE, 0, 0, 8, 4, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(window, nullptr);
  D3DPRESENT_PARAMETERS p = Windowed(4, 2);
  p.hDeviceWindow = window;
  MakeDevice(p);
  Ref<IDirect3DSurface9> back;
  ASSERT_EQ(device_->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
  const RECT left{0, 0, 2, 2};
  ASSERT_EQ(device_->ColorFill(back, nullptr, 0xFF0000FF), D3D_OK);
  // Paints the left half red over the blue fill, so the frame shows both that the image is
  // stretched and that left and right are not swapped.
  ASSERT_EQ(device_->ColorFill(back, &left, 0xFFFF0000), D3D_OK);
  const std::uint64_t before = host.PresentedFrames();
  ASSERT_EQ(device_->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
  EXPECT_EQ(host.PresentedFrames(), before + 1);
  // The host knows the window by its own handle and not by the HWND, so that handle is looked up
  // before the frame is fetched.
  const auto hostWindow = window::GetWindowInfo(window)->hostWindow;
  auto frame = host.LastFrame(hostWindow);
  ASSERT_EQ(frame.width, 8);
  ASSERT_EQ(frame.height, 4);
  // Frame pixel (3, 3) comes from back-buffer pixel (1, 1), the last red one, and (4, 0) comes
  // from (2, 0), the first blue one. The frame's pixels have zero in the top byte where the fill
  // had 0xFF.
  EXPECT_EQ(frame.Pixel(3, 3), 0x00FF0000u) << "each back-buffer pixel doubled";
  EXPECT_EQ(frame.Pixel(4, 0), 0x000000FFu);

  // A destination rectangle leaves the rest of the client area as it was.
  ASSERT_EQ(device_->ColorFill(back, nullptr, 0xFF00FF00), D3D_OK);
  const RECT corner{0, 0, 1, 1};
  // One source pixel is stretched to the 2 x 2 pixels at the bottom right. The whole back buffer
  // is green by now, so red at (0, 0) proves that nothing outside this rectangle was redrawn.
  const RECT target{6, 2, 8, 4};
  ASSERT_EQ(device_->Present(&corner, &target, nullptr, nullptr), D3D_OK);
  frame = host.LastFrame(hostWindow);
  EXPECT_EQ(frame.Pixel(7, 3), 0x0000FF00u);
  EXPECT_EQ(frame.Pixel(0, 0), 0x00FF0000u);
  // Released here because the host is a local and gone by the time TearDown runs. Clearing the
  // pointer keeps TearDown from releasing it again.
  device_->Release();
  device_ = nullptr;
  window::ResetWindowState();
}

// Each call is tried both outside and inside a scene, so the same call with the same arguments
// must fail in one place and succeed in the other.
TEST_F(D3D9RecordTest, ScenesNestNeitherDrawOutsideNorPresentInside) {
  MakeDevice();
  ASSERT_EQ(device_->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE), D3D_OK);
  // One vertex in the layout set above: x, y, z, rhw and a 32-bit colour, hence the stride of 5 x
  // 4 = 20 bytes. The float 0 in the last place has all bits clear and so reads as colour 0.
  const float vertex[5] = {1, 1, 0, 1, 0};
  EXPECT_EQ(device_->DrawPrimitiveUP(D3DPT_POINTLIST, 1, vertex, 20), D3DERR_INVALIDCALL);
  EXPECT_EQ(device_->EndScene(), D3DERR_INVALIDCALL);
  ASSERT_EQ(device_->BeginScene(), D3D_OK);
  EXPECT_EQ(device_->BeginScene(), D3DERR_INVALIDCALL);
  EXPECT_EQ(device_->DrawPrimitiveUP(D3DPT_POINTLIST, 1, vertex, 20), D3D_OK);
  EXPECT_EQ(device_->Present(nullptr, nullptr, nullptr, nullptr), D3DERR_INVALIDCALL);
  EXPECT_EQ(device_->EndScene(), D3D_OK);
  EXPECT_EQ(device_->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
}

// A journal that is not kept holds a frame's latest draws, however many the
// frame makes; a kept one holds them all.
TEST_F(D3D9RecordTest, AJournalNotKeptHoldsOnlyTheFramesLatestDraws) {
  for (const bool keep : {true, false}) {
    // The second round must let go of the first round's objects before Start replaces the module.
    // Clearing the pointers also protects TearDown if an ASSERT ends the round before new ones
    // exist.
    if (device_ != nullptr) device_->Release();
    if (d3d_ != nullptr) d3d_->Release();
    device_ = nullptr;
    d3d_ = nullptr;
    d3d9record::Options options = d3d9record::DefaultOptions();
    options.keepJournal = keep;
    Start(options);
    MakeDevice();
    ASSERT_EQ(device_->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE), D3D_OK);
    ASSERT_EQ(device_->BeginScene(), D3D_OK);
    // The check gets three callbacks: one makes draw number i and reports success, one gives the
    // journal text expected for it, and one moves on to the next frame.
    recordtest::CheckJournal(
        keep, d3d9record::kLatestDraws, d3d9record::GetRecord(),
        [&](std::size_t i) {
          std::vector<float> points;
          // Draw i has i % 3 + 1 points, so neighbouring entries differ and a shifted journal is
          // noticed. Draw 4, for example, has 2 points and reads "DrawPrimitiveUP 1 2", where the
          // 1 is the point list.
          for (std::size_t k = 0; k <= i % 3; ++k) points.insert(points.end(), {static_cast<float>(i), 1, 0, 1, 0});
          return device_->DrawPrimitiveUP(D3DPT_POINTLIST, static_cast<UINT>(i % 3 + 1), points.data(), 20) == D3D_OK;
        },
        [](std::size_t i) { return "DrawPrimitiveUP 1 " + std::to_string(i % 3 + 1); },
        [&] {
          // A present is refused inside a scene, so the scene is closed first. It is opened again
          // afterwards because the check goes on drawing when this returns.
          ASSERT_EQ(device_->EndScene(), D3D_OK);
          ASSERT_EQ(device_->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
          ASSERT_EQ(device_->BeginScene(), D3D_OK);
        });
    ASSERT_EQ(device_->EndScene(), D3D_OK);
  }
}

// ---- Pools, locks and copies ---------------------------------------------------------------

enum class Kind { Texture, RenderTarget, LockableRenderTarget, Plain, BackBuffer };

// One row of the lock table. The pool matters only for textures and plain surfaces and the usage
// only for textures; the other kinds ignore them.
struct LockCase {
  const char* name;
  Kind kind;
  D3DPOOL pool;
  DWORD usage;
  DWORD flags;
  HRESULT expected;
};

// Creates each kind of surface, locks it once and compares the result. Creation itself must
// succeed in every row, so a refusal always comes from the lock.
TEST_F(D3D9RecordTest, WhoMayLockFollowsThePoolAndUsage) {
  MakeDevice();
  const LockCase cases[] = {
      {"managed texture", Kind::Texture, D3DPOOL_MANAGED, 0, 0, D3D_OK},
      {"system-memory texture", Kind::Texture, D3DPOOL_SYSTEMMEM, 0, 0, D3D_OK},
      {"default texture", Kind::Texture, D3DPOOL_DEFAULT, 0, 0, D3DERR_INVALIDCALL},
      {"dynamic default texture", Kind::Texture, D3DPOOL_DEFAULT, D3DUSAGE_DYNAMIC, D3DLOCK_DISCARD, D3D_OK},
      {"render-target texture", Kind::Texture, D3DPOOL_DEFAULT, D3DUSAGE_RENDERTARGET, 0, D3DERR_INVALIDCALL},
      {"discard on a managed texture", Kind::Texture, D3DPOOL_MANAGED, 0, D3DLOCK_DISCARD, D3DERR_INVALIDCALL},
      {"render target", Kind::RenderTarget, D3DPOOL_DEFAULT, 0, 0, D3DERR_INVALIDCALL},
      {"lockable render target", Kind::LockableRenderTarget, D3DPOOL_DEFAULT, 0, D3DLOCK_READONLY, D3D_OK},
      {"default plain surface", Kind::Plain, D3DPOOL_DEFAULT, 0, 0, D3D_OK},
      {"system-memory plain surface", Kind::Plain, D3DPOOL_SYSTEMMEM, 0, 0, D3D_OK},
      {"lockable back buffer", Kind::BackBuffer, D3DPOOL_DEFAULT, 0, D3DLOCK_READONLY, D3D_OK},
  };
  for (const LockCase& c : cases) {
    Ref<IDirect3DSurface9> surface;
    Ref<IDirect3DTexture9> texture;
    // Reduces every kind to one surface, so the checks after the switch are the same for all. A
    // texture is kept as well, for the check of its own lock.
    switch (c.kind) {
      case Kind::Texture:
        ASSERT_EQ(device_->CreateTexture(16, 16, 1, c.usage, D3DFMT_A8R8G8B8, c.pool, &texture, nullptr), D3D_OK)
            << c.name;
        ASSERT_EQ(texture->GetSurfaceLevel(0, &surface), D3D_OK);
        break;
      case Kind::RenderTarget:
      case Kind::LockableRenderTarget:
        ASSERT_EQ(device_->CreateRenderTarget(16, 16, D3DFMT_A8R8G8B8, 0, 0, c.kind == Kind::LockableRenderTarget,
                                              &surface, nullptr),
                  D3D_OK);
        break;
      case Kind::Plain:
        ASSERT_EQ(device_->CreateOffscreenPlainSurface(16, 16, D3DFMT_A8R8G8B8, c.pool, &surface, nullptr), D3D_OK);
        break;
      case Kind::BackBuffer: ASSERT_EQ(device_->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &surface), D3D_OK); break;
    }
    D3DLOCKED_RECT locked{};
    EXPECT_EQ(surface->LockRect(&locked, nullptr, c.flags), c.expected) << c.name;
    if (texture != nullptr) {
      // The texture's own lock follows the same rule, and the level is one
      // storage: locked through the surface, it is locked for the texture.
      D3DLOCKED_RECT again{};
      // Refused in every row, for one of two reasons: either the pool, usage or flags forbid the
      // lock, or the surface lock above succeeded and still holds the level.
      EXPECT_EQ(texture->LockRect(0, &again, nullptr, c.flags), D3DERR_INVALIDCALL) << c.name;
    }
    if (c.expected == D3D_OK) {
      EXPECT_NE(locked.pBits, nullptr);
      // 16 pixels of 4 bytes need at least 64 bytes a row; more would be allowed.
      EXPECT_GE(locked.Pitch, 64);
      EXPECT_EQ(surface->UnlockRect(), D3D_OK);
    }
    // Nothing is locked at this point, whether the lock was refused or has just been undone, so
    // another unlock must fail in every row.
    EXPECT_EQ(surface->UnlockRect(), D3DERR_INVALIDCALL) << c.name;
  }
}

TEST_F(D3D9RecordTest, ALockedRectangleStartsAtItsCornerAndReadOnlyWritesAreLost) {
  MakeDevice();
  Ref<IDirect3DTexture9> texture;
  ASSERT_EQ(device_->CreateTexture(8, 4, 1, 0, D3DFMT_R5G6B5, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
  D3DLOCKED_RECT locked{};
  // The right edge 9 lies beyond the width of 8. A rectangle that sticks out is refused and not
  // cut to size.
  const RECT outside{6, 0, 9, 4};
  EXPECT_EQ(texture->LockRect(0, &locked, &outside, 0), D3DERR_INVALIDCALL);
  // Left and right are both 2, so the rectangle has no width. It lies inside the texture and is
  // refused all the same.
  const RECT empty{2, 2, 2, 3};
  EXPECT_EQ(texture->LockRect(0, &locked, &empty, 0), D3DERR_INVALIDCALL);
  const RECT corner{3, 2, 5, 4};
  ASSERT_EQ(texture->LockRect(0, &locked, &corner, 0), D3D_OK);
  // 8 pixels of 2 bytes: the pitch is that of the whole level, although only 2 pixels of each row
  // are locked.
  EXPECT_EQ(locked.Pitch, 16);
  const std::uint16_t red = 0xF800;
  // Written to the start of the locked memory, which belongs to pixel (3, 2), the corner of the
  // rectangle, and not to pixel (0, 0).
  std::memcpy(locked.pBits, &red, 2);
  ASSERT_EQ(texture->UnlockRect(0), D3D_OK);

  ASSERT_EQ(texture->LockRect(0, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
  const auto* row2 = reinterpret_cast<const std::uint16_t*>(static_cast<std::uint8_t*>(locked.pBits) + 2 * 16);
  EXPECT_EQ(row2[3], 0xF800);
  EXPECT_EQ(row2[2], 0);
  // Overwrites all four rows under a read-only lock. The pixels read back afterwards must still be
  // the old ones.
  std::memset(locked.pBits, 0xFF, 16 * 4);
  ASSERT_EQ(texture->UnlockRect(0), D3D_OK);
  Ref<IDirect3DSurface9> level;
  ASSERT_EQ(texture->GetSurfaceLevel(0, &level), D3D_OK);
  const std::vector<std::uint32_t> pixels = d3d9record::ReadPixels(level);
  ASSERT_EQ(pixels.size(), 32u);
  EXPECT_EQ(pixels[0], 0xFF000000u) << "a read-only lock wrote through";
  // Row 2, column 3 is index 2 x 8 + 3 = 19. ReadPixels gives 32-bit colours, so 0xF800 in 5-6-5
  // comes back as opaque red.
  EXPECT_EQ(pixels[2 * 8 + 3], 0xFFFF0000u);
}

TEST_F(D3D9RecordTest, MipChainsAndVolumesHaveTheirOwnSizesAndPitches) {
  MakeDevice();
  Ref<IDirect3DTexture9> texture;
  // Zero levels asks for the full chain: 8 x 2, 4 x 1, 2 x 1 and 1 x 1, which makes four. A side
  // that has reached 1 stays there.
  ASSERT_EQ(device_->CreateTexture(8, 2, 0, 0, D3DFMT_DXT1, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
  EXPECT_EQ(texture->GetLevelCount(), 4u);
  D3DSURFACE_DESC desc{};
  ASSERT_EQ(texture->GetLevelDesc(3, &desc), D3D_OK);
  EXPECT_EQ(desc.Width, 1u);
  EXPECT_EQ(desc.Height, 1u);
  D3DLOCKED_RECT locked{};
  ASSERT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
  EXPECT_EQ(locked.Pitch, 16) << "two 4 x 4 blocks of 8 bytes";
  texture->UnlockRect(0);
  Ref<IDirect3DTexture9> tooMany;
  // One level more than an 8 x 2 texture can have.
  EXPECT_EQ(device_->CreateTexture(8, 2, 5, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tooMany, nullptr),
            D3DERR_INVALIDCALL);

  Ref<IDirect3DVolumeTexture9> volume;
  ASSERT_EQ(device_->CreateVolumeTexture(4, 4, 8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &volume, nullptr), D3D_OK);
  D3DLOCKED_BOX box{};
  // The order is left, top, right, bottom, front, back: columns 1 to 2, rows 2 to 3 and slices 5
  // to 7, as the far edges do not belong to the box.
  const D3DBOX part{1, 2, 3, 4, 5, 8};
  ASSERT_EQ(volume->LockBox(0, &box, &part, 0), D3D_OK);
  // The pitches are those of the whole volume, not of the box: 4 pixels x 4 bytes = 16 a row and 4
  // rows x 16 = 64 a slice.
  EXPECT_EQ(box.RowPitch, 16);
  EXPECT_EQ(box.SlicePitch, 64);
  std::uint32_t mark = 0x12345678;
  std::memcpy(box.pBits, &mark, 4);
  ASSERT_EQ(volume->UnlockBox(0), D3D_OK);
  ASSERT_EQ(volume->LockBox(0, &box, nullptr, D3DLOCK_READONLY), D3D_OK);
  // Finds the box corner again from the start of the volume: slice 5, row 2 and column 1 are 320 +
  // 32 + 4 = 356 bytes in.
  std::memcpy(&mark, static_cast<std::uint8_t*>(box.pBits) + 5 * 64 + 2 * 16 + 1 * 4, 4);
  EXPECT_EQ(mark, 0x12345678u);
  volume->UnlockBox(0);
  // The back edge 9 is beyond the depth of 8, while the front edge still lies inside.
  const D3DBOX deep{0, 0, 1, 1, 7, 9};
  EXPECT_EQ(volume->LockBox(0, &box, &deep, 0), D3DERR_INVALIDCALL);
}

TEST_F(D3D9RecordTest, TextureSizesFollowTheCaps) {
  d3d9record::Options options = d3d9record::DefaultOptions();
  // Together these two bits allow sizes that are no power of two only under conditions, one being
  // a single level. That is why 100 x 60 works with 1 level and fails with 0, which asks for a
  // full chain.
  options.caps.TextureCaps = D3DPTEXTURECAPS_POW2 | D3DPTEXTURECAPS_NONPOW2CONDITIONAL;
  options.caps.MaxTextureWidth = 256;
  Start(options);
  MakeDevice();
  struct Case {
    UINT width, height, levels;
    HRESULT expected;
  };
  const Case cases[] = {
      {256, 64, 0, D3D_OK},           {512, 64, 1, D3DERR_INVALIDCALL},
      {100, 60, 1, D3D_OK},           {100, 60, 0, D3DERR_INVALIDCALL},
      {0, 16, 1, D3DERR_INVALIDCALL},
  };
  for (const Case& c : cases) {
    Ref<IDirect3DTexture9> texture;
    EXPECT_EQ(
        device_->CreateTexture(c.width, c.height, c.levels, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr),
        c.expected)
        << c.width << "x" << c.height << " levels " << c.levels;
  }
  // Sizes no memory could hold are refused up front.
  Ref<IDirect3DSurface9> huge;
  // 100000 x 100000 x 4 bytes are 40 billion, more than 32 bits can hold, so a size computed in 32
  // bits would wrap to something that looks affordable.
  EXPECT_EQ(device_->CreateOffscreenPlainSurface(100000, 100000, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &huge, nullptr),
            D3DERR_OUTOFVIDEOMEMORY);
  Ref<IDirect3DVertexBuffer9> hugeBuffer;
  EXPECT_EQ(device_->CreateVertexBuffer(0xFFFFFFF0u, 0, 0, D3DPOOL_SYSTEMMEM, &hugeBuffer, nullptr),
            D3DERR_OUTOFVIDEOMEMORY);
  Ref<IDirect3DVolumeTexture9> deep;
  // This volume would need only 16 x 16 x 4096 x 4 bytes = 4 MiB. It is refused for its depth and
  // not for lack of memory, hence the different error.
  EXPECT_EQ(device_->CreateVolumeTexture(16, 16, 4096, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &deep, nullptr),
            D3DERR_INVALIDCALL);
  Ref<IDirect3DTexture9> managedTarget;
  // Render targets belong in the default pool; the managed pool is refused at creation and not
  // first at use.
  EXPECT_EQ(device_->CreateTexture(16, 16, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &managedTarget,
                                   nullptr),
            D3DERR_INVALIDCALL);
}

// Surfaces for the copy table: 4 x 2 pixels of one format in each pool.
class D3D9CopyTest : public D3D9RecordTest {
 protected:
  // Creates a surface that the fixture owns. Callers use the pointer without releasing it, and it
  // stays valid until keep_ is emptied.
  IDirect3DSurface9* Plain(D3DPOOL pool, D3DFORMAT format = D3DFMT_A8R8G8B8, UINT w = 4, UINT h = 2) {
    IDirect3DSurface9* s = nullptr;
    EXPECT_EQ(device_->CreateOffscreenPlainSurface(w, h, format, pool, &s, nullptr), D3D_OK);
    keep_.push_back(s);
    return s;
  }
  IDirect3DSurface9* Target(UINT w = 4, UINT h = 2) {
    IDirect3DSurface9* s = nullptr;
    EXPECT_EQ(device_->CreateRenderTarget(w, h, D3DFMT_A8R8G8B8, 0, 0, FALSE, &s, nullptr), D3D_OK);
    keep_.push_back(s);
    return s;
  }
  // Writes 32-bit pixels, so the surface must have a 32-bit format and be lockable, and argb must
  // hold width x height entries, top row first.
  void Fill(IDirect3DSurface9* s, const std::vector<std::uint32_t>& argb) {
    D3DLOCKED_RECT locked{};
    ASSERT_EQ(s->LockRect(&locked, nullptr, 0), D3D_OK);
    D3DSURFACE_DESC d{};
    s->GetDesc(&d);
    // Copies row by row because the pitch may be larger than the width x 4 bytes of pixels.
    for (UINT y = 0; y < d.Height; ++y)
      std::memcpy(static_cast<std::uint8_t*>(locked.pBits) + y * locked.Pitch, argb.data() + y * d.Width, d.Width * 4);
    s->UnlockRect();
  }
  // The surfaces go first, while their device still exists; the base class then releases the
  // device.
  void TearDown() override {
    for (IDirect3DSurface9* s : keep_) s->Release();
    D3D9RecordTest::TearDown();
  }
  // Owns one reference to each surface made by Plain and Target. Whoever releases them early must
  // also clear the list, or TearDown would release them again.
  std::vector<IDirect3DSurface9*> keep_;
};

TEST_F(D3D9CopyTest, CopiesAreRefusedBetweenTheWrongPoolsAndShapes) {
  MakeDevice();
  IDirect3DSurface9* sys = Plain(D3DPOOL_SYSTEMMEM);
  IDirect3DSurface9* sys565 = Plain(D3DPOOL_SYSTEMMEM, D3DFMT_R5G6B5);
  IDirect3DSurface9* sysWide = Plain(D3DPOOL_SYSTEMMEM, D3DFMT_A8R8G8B8, 8, 2);
  IDirect3DSurface9* plain = Plain(D3DPOOL_DEFAULT);
  IDirect3DSurface9* rt = Target();
  IDirect3DSurface9* rtWide = Target(8, 2);
  // Half of a 4 x 2 surface. Stretching it over the whole target is refused for a plain source,
  // although the same pair is accepted at equal size.
  const RECT half{0, 0, 2, 2};
  const RECT left{0, 0, 4, 2};
  // Shares columns 2 and 3 with the rectangle above, while the next one only touches it at column
  // 4. So one copy within the surface overlaps and the other does not.
  const RECT right{2, 0, 6, 2};
  const RECT far{4, 0, 8, 2};
  struct Case {
    const char* name;
    HRESULT got;
    HRESULT expected;
  };
  // The calls run while the table is being filled, from top to bottom, so the loop below only
  // compares results that are already there.
  const Case cases[] = {
      {"update from system memory", device_->UpdateSurface(sys, nullptr, plain, nullptr), D3D_OK},
      {"update between default surfaces", device_->UpdateSurface(plain, nullptr, rt, nullptr), D3DERR_INVALIDCALL},
      {"update across formats", device_->UpdateSurface(sys565, nullptr, plain, nullptr), D3DERR_INVALIDCALL},
      {"update past the destination", device_->UpdateSurface(sysWide, nullptr, plain, nullptr), D3DERR_INVALIDCALL},
      {"read back a render target", device_->GetRenderTargetData(rt, sys), D3D_OK},
      {"read back a plain surface", device_->GetRenderTargetData(plain, sys), D3DERR_INVALIDCALL},
      {"read back into default memory", device_->GetRenderTargetData(rt, plain), D3DERR_INVALIDCALL},
      {"read back another size", device_->GetRenderTargetData(rt, sysWide), D3DERR_INVALIDCALL},
      {"stretch render targets", device_->StretchRect(rt, nullptr, rtWide, nullptr, D3DTEXF_LINEAR), D3D_OK},
      {"plain into target, same size", device_->StretchRect(plain, nullptr, rt, nullptr, D3DTEXF_NONE), D3D_OK},
      {"plain into target, stretched", device_->StretchRect(plain, &half, rt, nullptr, D3DTEXF_POINT),
       D3DERR_INVALIDCALL},
      {"target into plain", device_->StretchRect(rt, nullptr, plain, nullptr, D3DTEXF_NONE), D3DERR_INVALIDCALL},
      {"from system memory", device_->StretchRect(sys, nullptr, rt, nullptr, D3DTEXF_NONE), D3DERR_INVALIDCALL},
      {"overlapping within one surface", device_->StretchRect(rtWide, &left, rtWide, &right, D3DTEXF_NONE),
       D3DERR_INVALIDCALL},
      {"apart within one surface", device_->StretchRect(rtWide, &left, rtWide, &far, D3DTEXF_NONE), D3D_OK},
      {"anisotropic filter", device_->StretchRect(rt, nullptr, rtWide, nullptr, D3DTEXF_ANISOTROPIC),
       D3DERR_INVALIDCALL},
      {"fill a default plain surface", device_->ColorFill(plain, nullptr, 0xFF00FF00), D3D_OK},
      {"fill system memory", device_->ColorFill(sys, nullptr, 0xFF00FF00), D3DERR_INVALIDCALL},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.expected) << c.name;

  d3d9record::Options options = d3d9record::DefaultOptions();
  options.caps.StretchRectFilterCaps = D3DPTFILTERCAPS_MINFPOINT | D3DPTFILTERCAPS_MAGFPOINT;
  // New caps need a new module and device, so everything made so far is let go first: surfaces,
  // device, object. List and pointers are cleared because TearDown will go through them again.
  for (IDirect3DSurface9* s : keep_) s->Release();
  keep_.clear();
  device_->Release();
  device_ = nullptr;
  d3d_->Release();
  d3d_ = nullptr;
  Start(options);
  MakeDevice();
  EXPECT_EQ(device_->StretchRect(Target(), nullptr, Target(8, 2), nullptr, D3DTEXF_LINEAR), D3DERR_INVALIDCALL)
      << "linear filtering the caps do not offer";
}

TEST_F(D3D9CopyTest, CopiesMoveThePixelsTheyName) {
  MakeDevice();
  const std::uint32_t B = 0xFF000000, W = 0xFFFFFFFF, R = 0xFFFF0000, G = 0xFF00FF00;
  IDirect3DSurface9* sys = Plain(D3DPOOL_SYSTEMMEM);
  // Eight pixels in two rows of four: R G B W above W B G R.
  Fill(sys, {R, G, B, W, W, B, G, R});
  IDirect3DSurface9* plain = Plain(D3DPOOL_DEFAULT);
  ASSERT_EQ(device_->ColorFill(plain, nullptr, 0xFF0000FF), D3D_OK);
  // Takes G and B from the top row. The destination point is column 2 of row 1, so they land at
  // index 6 and 7, the last two of the eight.
  const RECT from{1, 0, 3, 1};
  const POINT at{2, 1};
  ASSERT_EQ(device_->UpdateSurface(sys, &from, plain, &at), D3D_OK);
  const std::uint32_t U = 0xFF0000FF;
  EXPECT_EQ(d3d9record::ReadPixels(plain), (std::vector<std::uint32_t>{U, U, U, U, U, U, G, B}));

  // Point and linear stretches of a black-white pair to four pixels,
  // worked by hand: destination centres 0.5 .. 3.5 fall on source
  // positions 0.25, 0.75, 1.25, 1.75.
  IDirect3DSurface9* pair = Target(2, 1);
  // The target cannot be locked, so the pattern is written into a plain surface and copied over at
  // the same size, the one form of plain-to-target stretch that is accepted.
  IDirect3DSurface9* pairSource = Plain(D3DPOOL_DEFAULT, D3DFMT_A8R8G8B8, 2, 1);
  Fill(pairSource, {B, W});
  ASSERT_EQ(device_->StretchRect(pairSource, nullptr, pair, nullptr, D3DTEXF_NONE), D3D_OK);
  IDirect3DSurface9* wide = Target(4, 1);
  ASSERT_EQ(device_->StretchRect(pair, nullptr, wide, nullptr, D3DTEXF_POINT), D3D_OK);
  IDirect3DSurface9* back = Plain(D3DPOOL_SYSTEMMEM, D3DFMT_A8R8G8B8, 4, 1);
  ASSERT_EQ(device_->GetRenderTargetData(wide, back), D3D_OK);
  EXPECT_EQ(d3d9record::ReadPixels(back), (std::vector<std::uint32_t>{B, B, W, W}));
  ASSERT_EQ(device_->StretchRect(pair, nullptr, wide, nullptr, D3DTEXF_LINEAR), D3D_OK);
  ASSERT_EQ(device_->GetRenderTargetData(wide, back), D3D_OK);
  // With source centres at 0.5 and 1.5, position 0.75 is a quarter of the way to white: 0.25 x 255
  // = 63.75, rounded to 0x40. Position 1.25 gives 191.25, which is 0xBF. The outer two lie beyond
  // the centres and take the edge pixel.
  EXPECT_EQ(d3d9record::ReadPixels(back), (std::vector<std::uint32_t>{B, 0xFF404040, 0xFFBFBFBF, W}));

  // A 16-bit target takes the colours cut to its channels.
  const RECT one{0, 0, 1, 1};
  Ref<IDirect3DSurface9> rt565;
  ASSERT_EQ(device_->CreateRenderTarget(1, 1, D3DFMT_R5G6B5, 0, 0, FALSE, &rt565, nullptr), D3D_OK);
  ASSERT_EQ(device_->ColorFill(rt565, &one, 0xFF123456), D3D_OK);
  // 0x12 keeps 5 bits and becomes 2, widened again to 0x10; 0x34 keeps 6 bits and comes back
  // unchanged; 0x56 becomes 10 in 5 bits and widens to 0x52.
  EXPECT_EQ(d3d9record::ReadPixels(rt565), (std::vector<std::uint32_t>{0xFF103452}));
}

TEST_F(D3D9CopyTest, UpdateTextureCopiesTheMatchingLevels) {
  MakeDevice();
  Ref<IDirect3DTexture9> source, dest, wrongPool;
  // A full chain of 8, 4, 2 and 1, while the destination has only 4 and 2. Levels are therefore
  // matched by size and not by number.
  ASSERT_EQ(device_->CreateTexture(8, 8, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &source, nullptr), D3D_OK);
  ASSERT_EQ(device_->CreateTexture(4, 4, 2, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &dest, nullptr), D3D_OK);
  ASSERT_EQ(device_->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &wrongPool, nullptr), D3D_OK);
  for (UINT level = 0; level < source->GetLevelCount(); ++level) {
    D3DLOCKED_RECT locked{};
    ASSERT_EQ(source->LockRect(level, &locked, nullptr, 0), D3D_OK);
    // Marks the first pixel of each source level with the level's number, so the copy shows where
    // it came from.
    const std::uint32_t mark = 0xFF000000u | level;
    std::memcpy(locked.pBits, &mark, 4);
    source->UnlockRect(level);
  }
  ASSERT_EQ(device_->UpdateTexture(source, dest), D3D_OK);
  for (UINT level = 0; level < 2; ++level) {
    Ref<IDirect3DSurface9> surface;
    ASSERT_EQ(dest->GetSurfaceLevel(level, &surface), D3D_OK);
    // Destination level 0 is 4 x 4 and comes from source level 1, and level 1 comes from source
    // level 2, hence the + 1.
    EXPECT_EQ(d3d9record::ReadPixels(surface)[0], 0xFF000000u | (level + 1)) << "level " << level;
  }
  // The source must be in system memory and the destination in the default pool. The first call
  // breaks the second half of that rule, the next one swaps the two textures.
  EXPECT_EQ(device_->UpdateTexture(source, wrongPool), D3DERR_INVALIDCALL);
  EXPECT_EQ(device_->UpdateTexture(dest, source), D3DERR_INVALIDCALL);
  EXPECT_EQ(device_->SetTexture(0, source), D3DERR_INVALIDCALL) << "system memory cannot be sampled";
}

TEST_F(D3D9CopyTest, CubeFacesAreSeparateImagesThatUpdateTogether) {
  MakeDevice();
  Ref<IDirect3DCubeTexture9> source, dest;
  ASSERT_EQ(device_->CreateCubeTexture(4, 1, D3DUSAGE_DYNAMIC, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &source, nullptr),
            D3D_OK);
  ASSERT_EQ(device_->CreateCubeTexture(4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &dest, nullptr), D3D_OK);
  for (UINT face = 0; face < 6; ++face) {
    D3DLOCKED_RECT locked{};
    ASSERT_EQ(source->LockRect(face, 0, &locked, nullptr, 0), D3D_OK);
    // A different mark for each face: if faces shared storage or were copied in the wrong order,
    // the comparison below would fail.
    const std::uint32_t mark = 0xFF000000u | face;
    std::memcpy(locked.pBits, &mark, 4);
    ASSERT_EQ(source->UnlockRect(face, 0), D3D_OK);
  }
  D3DLOCKED_RECT locked{};
  // Faces are numbered 0 to 5, so 6 is the first one that does not exist.
  EXPECT_EQ(source->LockRect(6, 0, &locked, nullptr, 0), D3DERR_INVALIDCALL);
  EXPECT_EQ(dest->LockRect(0, 0, &locked, nullptr, 0), D3DERR_INVALIDCALL) << "a default-pool cube is not lockable";
  // A single call has to carry all six faces over; they are read one by one afterwards.
  ASSERT_EQ(device_->UpdateTexture(source, dest), D3D_OK);
  for (UINT face = 0; face < 6; ++face) {
    Ref<IDirect3DSurface9> surface;
    ASSERT_EQ(dest->GetCubeMapSurface(face, 0, &surface), D3D_OK);
    EXPECT_EQ(d3d9record::ReadPixels(surface)[0], 0xFF000000u | face);
  }
}

// The memory of a large texture is kept, once the texture is released, for
// the next one of its size. A write through what a lock handed out before
// the release is still reported (under AddressSanitizer), and the next
// texture of that size starts zeroed like any other.
TEST_F(D3D9RecordTest, ALargeTexturesMemoryIsGuardedAfterItsReleaseAndComesBackZero) {
  MakeDevice();
  constexpr UINT kSide = 512;  // 1 MiB of A8R8G8B8
  const auto makeAndLock = [&](IDirect3DTexture9** texture, D3DLOCKED_RECT* locked) {
    ASSERT_EQ(device_->CreateTexture(kSide, kSide, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, texture, nullptr), D3D_OK);
    ASSERT_EQ((*texture)->LockRect(0, locked, nullptr, 0), D3D_OK);
  };
  // Outlives the texture on purpose: it keeps the address of the locked memory for the write at
  // the end.
  unsigned char* released = nullptr;
  // The second round asks for the same size right after the first texture was released, which is
  // when kept memory can come back. Both rounds must find only zeros.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    IDirect3DTexture9* texture = nullptr;
    D3DLOCKED_RECT locked{};
    makeAndLock(&texture, &locked);
    auto* bits = static_cast<unsigned char*>(locked.pBits);
    for (UINT y = 0; y < kSide; ++y) {
      const unsigned char* row = bits + static_cast<std::size_t>(y) * static_cast<std::size_t>(locked.Pitch);
      for (UINT x = 0; x < kSide * 4; ++x) ASSERT_EQ(row[x], 0) << x << "," << y;
    }
    // Leaves every byte non-zero before the release, so the next round would notice any that were
    // not cleared.
    std::memset(bits, 0x77, static_cast<std::size_t>(locked.Pitch) * kSide);
    ASSERT_EQ(texture->UnlockRect(0), D3D_OK);
    texture->Release();
    released = bits;
  }
  // The address lies 4096 bytes into the 1 MiB image of the last texture. No texture is made after
  // that release, so the memory has not been handed out again when the write happens.
  platformtest::ExpectWriteReportedAfterRelease(released + 4096);
}

}  // namespace
