// The fixture of the picture drawing, value and pass tests: the text
// fixture's recording text graphics and 640 x 480 game at magnification 1,
// the newest data version, no map scroll, and a helper that makes a shown
// image picture.
#pragma once

#include <string>
#include <vector>

#include "MessageTextTestSupport.h"
#include "Runtime/Map/GameMap.h"
#include "Runtime/Map/SystemState.h"
#include "Runtime/Picture/PictureDraw.h"
#include "Runtime/Shell/FrameTiming.h"
#include "Runtime/Shell/GameInput.h"
#include "Runtime/Shell/IniSettings.h"

class PictureDrawTest : public MessageTextTest {
 protected:
  // The graph of a plain image picture's one cell.
  static constexpr int kCell = 7;

  void SetUp() override {
    MessageTextTest::SetUp();
    GameInput_ResetForTests();
    graphics_.graphs[kCell] = {40, 20};
  }
  void TearDown() override {
    GameInput_ResetForTests();
    MessageTextTest::TearDown();
  }

  // A shown 40 x 20 image picture standing at (x, y) with opacity 255, no
  // motion, anchor top-left.
  static Game_Picture Image(double x, double y, std::int32_t number = 1) {
    Game_Picture p;
    p.number = number;
    p.unloaded = 0;
    p.graph = kCell;
    p.cellGraphs = {kCell};
    p.x = p.xStart = x;
    p.y = p.yStart = y;
    p.opacity = p.opacityStart = 255;
    p.cellWidth = p.cellWidthStart = 40;
    p.cellHeight = p.cellHeightStart = 20;
    p.totalFrames = 1;
    return p;
  }

  static void SetAngle(Game_Picture& p, std::int32_t angle) { p.angle = p.angleStart = angle; }
  static void SetAnchor(Game_Picture& p, std::int16_t anchor) { p.anchor = p.anchorStart = anchor; }
  static void SetZoom(Game_Picture& p, double x, double y) {
    p.zoomX = p.zoomXStart = x;
    p.zoomY = p.zoomYStart = y;
  }
  static void SetVersion(std::int32_t version) {
    GameBasicSettings().int16s[BasicSettings::kCompatibilityVersion] = static_cast<std::int16_t>(version);
  }

  // The journal of one draw of `p`.
  std::vector<std::string> Draw(Game_Picture& p) {
    graphics_.Clear();
    DrawPicture(p, 1);
    return graphics_.journal;
  }
  // Only the calls that put something on screen.
  std::vector<std::string> Drawn(Game_Picture& p) {
    std::vector<std::string> lines;
    for (const std::string& line : Draw(p))
      if (line.rfind("Blend ", 0) != 0 && line.rfind("Tint ", 0) != 0 && line.rfind("Filter ", 0) != 0)
        lines.push_back(line);
    return lines;
  }
};
