// GetSystemMetrics: the screen metrics follow the host's primary display.
#include <gtest/gtest.h>

#include "Host/Api/Host.h"
#include "Host/Headless/HeadlessHost.h"
#include "standin/user32.h"

namespace {

using standin::host::DisplayInfo;
using standin::host::HeadlessHost;

TEST(SystemMetrics, ScreenSizesComeFromThePrimaryDisplay) {
  HeadlessHost host;
  standin::host::ScopedHostForTesting scoped(host);
  DisplayInfo left;
  left.x = -1280, left.width = 1280, left.height = 1024;
  DisplayInfo primary;
  primary.width = 2560, primary.height = 1440;
  host.SetDisplays({left, primary});
  EXPECT_EQ(standin::GetSystemMetrics(standin::SM_CXSCREEN), 2560);
  EXPECT_EQ(standin::GetSystemMetrics(standin::SM_CYSCREEN), 1440);
  // A full-screen window's client area: the display less the caption.
  EXPECT_EQ(standin::GetSystemMetrics(standin::SM_CXFULLSCREEN), 2560);
  EXPECT_EQ(standin::GetSystemMetrics(standin::SM_CYFULLSCREEN),
            1440 - standin::GetSystemMetrics(standin::SM_CYCAPTION));

  // Without a display at the origin the first one counts; without any, a
  // 640 x 480 screen.
  host.SetDisplays({left});
  EXPECT_EQ(standin::GetSystemMetrics(standin::SM_CXSCREEN), 1280);
  host.SetDisplays({});
  EXPECT_EQ(standin::GetSystemMetrics(standin::SM_CYSCREEN), 480);
}

}  // namespace
