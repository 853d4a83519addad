// The opt-in DirectDraw 7 object: made through COM or ddraw.dll only once
// registered, and waiting on the host clock for the next vertical blank.
#include <gtest/gtest.h>

#include <cstdlib>

#include "Core/ComClasses.h"
#include "Graphics/RecordDeviceSetting.h"
#include "Support/FakeClock.h"
#include "standin/d3d11record.h"
#include "standin/d3d9record.h"
#include "standin/ddraw.h"
#include "standin/module.h"

namespace {

using namespace standin;

class D3D9DirectDrawTest : public ::testing::Test {
 protected:
  void TearDown() override {
    d3d9record::UnregisterDirectDraw();
    ResetComClassesForTests();
    ResetModuleRegistry();
  }
  IDirectDraw7* MakeThroughCom() {
    void* object = nullptr;
    EXPECT_EQ(CoCreateInstance(CLSID_DirectDraw7, nullptr, 0x17, IID_IDirectDraw7, &object), S_OK);
    return static_cast<IDirectDraw7*>(object);
  }
};

TEST_F(D3D9DirectDrawTest, NothingIsThereUntilATestRegistersIt) {
  ResetModuleRegistry();
  void* object = nullptr;
  EXPECT_EQ(CoCreateInstance(CLSID_DirectDraw7, nullptr, 0x17, IID_IDirectDraw7, &object), REGDB_E_CLASSNOTREG);
  EXPECT_EQ(LoadLibraryW(u"ddraw.dll"), nullptr);
  d3d9record::RegisterDirectDraw({60});
  HMODULE module = LoadLibraryW(u"DDRAW.DLL");
  ASSERT_NE(module, nullptr);
  auto create = FromProc<PFN_DIRECTDRAW_CREATE_EX>(GetProcAddress(module, "DirectDrawCreateEx"));
  ASSERT_NE(create, nullptr);
  EXPECT_EQ(create(nullptr, &object, IID_IUnknown, nullptr), DDERR_INVALIDPARAMS);
  ASSERT_EQ(create(nullptr, &object, IID_IDirectDraw7, nullptr), DD_OK);
  auto* made = static_cast<IDirectDraw7*>(object);
  EXPECT_EQ(made->Initialize(nullptr), DDERR_ALREADYINITIALIZED) << "DirectDrawCreateEx initialises";
  made->Release();
}

// The player registers it whatever device draws, so the software
// renderer's presents wait for the blank as the devices' do.
TEST_F(D3D9DirectDrawTest, ThePlayersDeviceSettingBringsItWithEveryDevice) {
  const char* const settings[] = {nullptr, "record-d3d11", "record-d3d9"};
  for (const char* setting : settings) {
    SCOPED_TRACE(setting == nullptr ? "unset" : setting);
    ResetModuleRegistry();
    if (setting == nullptr) {
      unsetenv("STANDIN_GRAPHICS_DEVICE");
    } else {
      setenv("STANDIN_GRAPHICS_DEVICE", setting, 1);
    }
    ApplyRecordGraphicsDeviceSetting();
    EXPECT_NE(LoadLibraryW(u"ddraw.dll"), nullptr);
    d3d11record::Unregister();
    d3d9record::Unregister();
    d3d9record::UnregisterDirectDraw();
  }
  unsetenv("STANDIN_GRAPHICS_DEVICE");
}

TEST_F(D3D9DirectDrawTest, AnObjectFromComMustBeInitialisedFirst) {
  d3d9record::RegisterDirectDraw({60});
  IDirectDraw7* ddraw = MakeThroughCom();
  ASSERT_NE(ddraw, nullptr);
  EXPECT_EQ(ddraw->WaitForVerticalBlank(DDWAITVB_BLOCKBEGIN, nullptr), DDERR_NOTINITIALIZED);
  EXPECT_EQ(ddraw->SetCooperativeLevel(nullptr, DDSCL_NORMAL), DDERR_NOTINITIALIZED);
  ASSERT_EQ(ddraw->Initialize(nullptr), DD_OK);
  EXPECT_EQ(ddraw->SetCooperativeLevel(nullptr, DDSCL_NORMAL), DD_OK);
  EXPECT_EQ(ddraw->SetCooperativeLevel(nullptr, DDSCL_NORMAL | DDSCL_EXCLUSIVE), DDERR_INVALIDPARAMS);
  EXPECT_EQ(ddraw->WaitForVerticalBlank(DDWAITVB_BLOCKBEGINEVENT, nullptr), DDERR_UNSUPPORTED);
  DWORD hertz = 0;
  ASSERT_EQ(ddraw->GetMonitorFrequency(&hertz), DD_OK);
  EXPECT_EQ(hertz, 60u);
  ddraw->Release();
}

// Blanks fall on whole multiples of the period on the host clock: a wait
// runs to the next one, so back-to-back waits are one period apart and a
// wait begun part-way through a frame takes the rest of it.
TEST_F(D3D9DirectDrawTest, WaitsEndOnTheNextBlankOfTheFakeClock) {
  testsupport::FakeClock clock;
  d3d9record::RegisterDirectDraw({75});
  IDirectDraw7* ddraw = MakeThroughCom();
  ASSERT_EQ(ddraw->Initialize(nullptr), DD_OK);
  const std::uint64_t period = 13'333'333;  // 1 s / 75, in whole nanoseconds
  clock.SetMonotonic(100 * period + 5);
  ASSERT_EQ(ddraw->WaitForVerticalBlank(DDWAITVB_BLOCKBEGIN, nullptr), DD_OK);
  EXPECT_EQ(clock.NowNanoseconds(), 101 * period);
  for (int i = 0; i < 10; ++i) {
    const std::uint64_t before = clock.NowNanoseconds();
    ddraw->WaitForVerticalBlank(DDWAITVB_BLOCKBEGIN, nullptr);
    EXPECT_EQ(clock.NowNanoseconds() - before, period);
  }
  clock.AdvanceMilliseconds(5);
  ddraw->WaitForVerticalBlank(DDWAITVB_BLOCKBEGIN, nullptr);
  EXPECT_EQ(clock.NowNanoseconds(), 112 * period);
  EXPECT_EQ(d3d9record::DirectDrawWaits(), 12u);
  ddraw->Release();
}

}  // namespace
