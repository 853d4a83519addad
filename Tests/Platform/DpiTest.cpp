// The shell's DPI procedures over the host's displays: a process is unaware
// until it sets its awareness once, and each awareness is told the DPI that
// Windows tells it (96, the primary display's, or each monitor's own).
#include <gtest/gtest.h>

#include "Host/Api/Host.h"
#include "Host/Headless/HeadlessHost.h"
#include "standin/kernel32.h"
#include "standin/module.h"
#include "standin/optional.h"
#include "standin/user32.h"

namespace {

using namespace standin;
using host::DisplayInfo;

class DpiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetDpiAwareness();
    // A primary display at 150 %, a second at 125 % and one whose scale
    // the host cannot tell.
    DisplayInfo primary;
    primary.width = 2560, primary.height = 1440, primary.dpiX = primary.dpiY = 144;
    DisplayInfo second;
    second.x = 2560, second.width = 1920, second.height = 1080, second.dpiX = second.dpiY = 120;
    DisplayInfo unknown;
    unknown.x = -1280, unknown.width = 1280, unknown.height = 1024;
    host_.SetDisplays({primary, second, unknown});
  }
  void TearDown() override { ResetDpiAwareness(); }

  // Each monitor's DPI (x and y agree here), as EnumDisplayMonitors hands them out.
  static std::vector<UINT> MonitorDpis() {
    std::vector<HMONITOR> monitors;
    EnumDisplayMonitors(
        nullptr, nullptr,
        [](HMONITOR monitor, HDC, LPRECT, LPARAM data) -> BOOL {
          reinterpret_cast<std::vector<HMONITOR>*>(data)->push_back(monitor);
          return TRUE;
        },
        reinterpret_cast<LPARAM>(&monitors));
    std::vector<UINT> dpis;
    for (HMONITOR monitor : monitors) {
      UINT x = 0, y = 0;
      EXPECT_EQ(GetDpiForMonitor(monitor, MDT_EFFECTIVE_DPI, &x, &y), S_OK);
      EXPECT_EQ(x, y);
      dpis.push_back(x);
    }
    return dpis;
  }

  host::HeadlessHost host_;
  host::ScopedHostForTesting scoped_{host_};
};

TEST_F(DpiTest, EachAwarenessIsToldItsOwnDpiAndTheFirstSettingStays) {
  PROCESS_DPI_AWARENESS awareness = PROCESS_PER_MONITOR_DPI_AWARE;
  ASSERT_EQ(GetProcessDpiAwareness(nullptr, &awareness), S_OK);
  EXPECT_EQ(awareness, PROCESS_DPI_UNAWARE);
  // An unaware process is scaled as a whole and sees 96 everywhere.
  EXPECT_EQ(MonitorDpis(), (std::vector<UINT>{96, 96, 96}));

  struct Case {
    PROCESS_DPI_AWARENESS awareness;
    std::vector<UINT> dpis;
  };
  const Case cases[] = {
      {PROCESS_DPI_UNAWARE, {96, 96, 96}},
      {PROCESS_SYSTEM_DPI_AWARE, {144, 144, 144}},  // the primary display's
      {PROCESS_PER_MONITOR_DPI_AWARE, {144, 120, 96}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.awareness);
    ResetDpiAwareness();
    EXPECT_EQ(SetProcessDpiAwareness(c.awareness), S_OK);
    EXPECT_EQ(SetProcessDpiAwareness(PROCESS_SYSTEM_DPI_AWARE), E_ACCESSDENIED);
    ASSERT_EQ(GetProcessDpiAwareness(GetCurrentProcess(), &awareness), S_OK);
    EXPECT_EQ(awareness, c.awareness);
    EXPECT_EQ(MonitorDpis(), c.dpis);
  }
}

TEST_F(DpiTest, BadArgumentsAreRefusedAndChangeNothing) {
  EXPECT_EQ(SetProcessDpiAwareness(static_cast<PROCESS_DPI_AWARENESS>(3)), E_INVALIDARG);
  EXPECT_EQ(SetProcessDpiAwareness(static_cast<PROCESS_DPI_AWARENESS>(-1)), E_INVALIDARG);
  PROCESS_DPI_AWARENESS awareness = PROCESS_PER_MONITOR_DPI_AWARE;
  EXPECT_EQ(GetProcessDpiAwareness(nullptr, nullptr), E_INVALIDARG);
  EXPECT_EQ(GetProcessDpiAwareness(reinterpret_cast<HANDLE>(0x1234), &awareness), E_INVALIDARG);
  ASSERT_EQ(GetProcessDpiAwareness(nullptr, &awareness), S_OK);
  EXPECT_EQ(awareness, PROCESS_DPI_UNAWARE);  // the refused settings left it unset

  ASSERT_EQ(SetProcessDpiAwareness(PROCESS_PER_MONITOR_DPI_AWARE), S_OK);
  UINT x = 7, y = 7;
  EXPECT_EQ(GetDpiForMonitor(nullptr, MDT_EFFECTIVE_DPI, &x, &y), E_INVALIDARG);
  EXPECT_EQ(GetDpiForMonitor(reinterpret_cast<HMONITOR>(4), MDT_EFFECTIVE_DPI, &x, &y), E_INVALIDARG);
  EXPECT_EQ(GetDpiForMonitor(reinterpret_cast<HMONITOR>(1), static_cast<MONITOR_DPI_TYPE>(3), &x, &y), E_INVALIDARG);
  EXPECT_EQ(GetDpiForMonitor(reinterpret_cast<HMONITOR>(1), MDT_EFFECTIVE_DPI, nullptr, &y), E_INVALIDARG);
  EXPECT_EQ(x, 7u);
  EXPECT_EQ(y, 7u);
  // The host knows no other density: the raw kind reports the scale too.
  EXPECT_EQ(GetDpiForMonitor(reinterpret_cast<HMONITOR>(2), MDT_RAW_DPI, &x, &y), S_OK);
  EXPECT_EQ(x, 120u);
}

}  // namespace
