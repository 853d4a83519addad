// A way the game's window can be laid out for a test: zoomed, maximised
// with or without stretching, or full screen in one of the scaling modes,
// and putting the window into it.
#pragma once

#include <gtest/gtest.h>

#include "DxGraphics.h"
#include "DxWindow.h"

namespace testsupport {

struct WindowLayout {
  const char* name;
  int maximized;
  int stretch;
  double zoomX, zoomY;
  int fullScreenMode = -1;  // the full-screen scaling mode; -1 a window
};

// Puts the window into the layout: a full-screen mode, or a window's
// resizing, zoom and maximised state.
inline void ApplyWindowLayout(const WindowLayout& l) {
  if (l.fullScreenMode >= 0) {
    EXPECT_EQ(GameLib::SetFullscreenScalingMode(l.fullScreenMode), 0);
    EXPECT_EQ(GameLib::ChangeWindowMode(0), 0) << l.name;
  } else {
    EXPECT_EQ(GameLib::SetWindowResizable(l.maximized, l.stretch), 0);
    EXPECT_EQ(GameLib::SetWindowZoomRate(l.zoomX, l.zoomY), 0);
    EXPECT_EQ(GameLib::SetWindowMaximizedFlag(l.maximized), 0);
  }
}

}  // namespace testsupport
