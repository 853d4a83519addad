#include <algorithm>
#include <functional>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "PictureDrawTestSupport.h"

namespace {

using Lines = std::vector<std::string>;

const Lines kPlainState = {"Blend 1 255", "Tint 255 255 255"};
const Lines kRestore = {"Blend 0 255", "Tint 255 255 255"};

Lines Join(std::initializer_list<Lines> parts) {
  Lines all;
  for (const Lines& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

TEST_F(PictureDrawTest, InterpolationTruncatesTowardZeroAndReadsOddCountersSafely) {
  struct Case {
    std::int32_t target, start, remaining, total, expected;
  };
  const Case cases[] = {
      {-7, 0, 1, 2, -4},    // -7 + 7 / 2
      {0, -7, 1, 2, -3},    // 0 - 7 / 2
      {10, 20, -1, 5, 10},  // a negative remaining is 0
      {10, 20, 3, 0, 40},   // a total of 0 is 1
      {100, 0, 15, 20, 25},
  };
  for (const Case& c : cases)
    EXPECT_EQ(InterpolatePicture(c.target, c.start, c.remaining, c.total), c.expected) << c.target << " " << c.start;
  EXPECT_DOUBLE_EQ(InterpolatePicture(100.0, 200.0, 1, 4), 125.0);
  EXPECT_DOUBLE_EQ(InterpolatePicture(100.0, 200.0, 1, 3), 100.0 + 100.0 / 3);
}

TEST_F(PictureDrawTest, OneDrawSetsTheStateDrawsTheCellAndRestoresTheState) {
  Game_Picture p = Image(100, 80);
  EXPECT_EQ(Draw(p), Join({kPlainState, {"Stretch 100 80 140 100 7"}, kRestore}));
  EXPECT_EQ(p.drawnOpacity, 255);
  EXPECT_EQ(p.drawnLeft, 100.0);
  EXPECT_EQ(p.drawnBottom, 100.0);

  // Nearest sampling for this picture, then the game's mode (byte 18 is 1).
  p.nearestFilter = 1;
  EXPECT_EQ(Draw(p), Join({{"Filter 0"}, kPlainState, {"Stretch 100 80 140 100 7"}, kRestore, {"Filter 1"}}));

  // Everything handed over is in screen pixels.
  p.nearestFilter = 0;
  PixelScale = 2;
  EXPECT_EQ(Drawn(p), Lines{"Stretch 200 160 280 200 7"});
}

TEST_F(PictureDrawTest, TheAnchorPlacesTheUnrotatedRectangle) {
  struct Case {
    std::int16_t anchor;
    double zoomX, zoomY;
    std::string stretch;
  };
  // A 40 x 20 cell with its anchor at (100, 80).
  const Case cases[] = {
      {0, 100, 100, "Stretch 100 80 140 100 7"},  {1, 100, 100, "Stretch 80 70 120 90 7"},
      {2, 100, 100, "Stretch 100 60 140 80 7"},   {3, 100, 100, "Stretch 60 80 100 100 7"},
      {4, 100, 100, "Stretch 60 60 100 80 7"},    {5, 100, 100, "Stretch 80 80 120 100 7"},
      {6, 100, 100, "Stretch 80 60 120 80 7"},    {9, 100, 100, "Stretch 100 80 140 100 7"},
      {-3, 100, 100, "Stretch 100 80 140 100 7"}, {4, 200, 50, "Stretch 20 70 100 80 7"},
  };
  for (const Case& c : cases) {
    Game_Picture p = Image(100, 80);
    SetAnchor(p, c.anchor);
    SetZoom(p, c.zoomX, c.zoomY);
    EXPECT_EQ(Drawn(p), Lines{c.stretch}) << c.anchor;
  }
}

TEST_F(PictureDrawTest, EachContentKindDrawsWithItsOwnCalls) {
  const auto window = [](Game_Picture& p) {
    p.isWindow = 1;
    p.x = p.xStart = 10;
    p.y = p.yStart = 20;
    p.splitX = 100;
    p.splitY = 60;
    p.cellWidth = p.cellWidthStart = 8;
    p.cellHeight = p.cellHeightStart = 8;
    p.cellGraphs = {11, 12, 13, 14, 15, 16, 17, 18, 19};
  };
  const auto shape = [&](std::int32_t kind, std::int32_t param, std::int32_t filled) {
    return [=](Game_Picture& p) {
      window(p);
      p.cellGraphs.clear();
      p.shapeKind = kind;
      p.shapeParam = param;
      p.shapeFilled = filled;
    };
  };
  const Lines windowCorners = {"StretchF 10 20 18 28 11", "StretchF 102 20 110 28 13", "StretchF 10 72 18 80 17",
                               "StretchF 102 72 110 80 19"};
  struct Case {
    const char* name;
    std::function<void(Game_Picture&)> setUp;
    Lines drawn;
  };
  const Case cases[] = {
      {"free form zoomed about its centroid",
       [](Game_Picture& p) {
         p.freeForm = 1;
         const double xs[4] = {10, 50, 8, 52}, ys[4] = {10, 12, 40, 44};
         for (int i = 0; i < 4; ++i) {
           p.cornerX[i] = p.cornerXStart[i] = xs[i];
           p.cornerY[i] = p.cornerYStart[i] = ys[i];
         }
         SetZoom(p, 200, 200);
       },
       {"Quad -10 -6 70 -2 74 62 -14 54 7"}},
      {"rotated, top-left anchor", [](Game_Picture& p) { SetAngle(p, 900); }, {"RotateXY 120 90 20 10 1 1 1.5708 7"}},
      {"rotated, top-centre anchor",
       [](Game_Picture& p) {
         SetAngle(p, 900);
         SetAnchor(p, 5);
       },
       {"RotateXY 100 90 20 10 1 1 1.5708 7"}},
      {"rotated, bottom-centre anchor",
       [](Game_Picture& p) {
         SetAngle(p, 900);
         SetAnchor(p, 6);
       },
       {"RotateXY 100 70 20 10 1 1 1.5708 7"}},
      {"rotated and zoomed, older data with one scale",
       [](Game_Picture& p) {
         SetVersion(229);
         SetAngle(p, 900);
         SetAnchor(p, 1);
         SetZoom(p, 150, 100);
       },
       {"RotateF 100 80 1.5 1.5708 7"}},
      // Older data turns a top-centre picture about a point half a cell to
      // the right of its middle, as it always did.
      {"rotated, top-centre anchor, older data",
       [](Game_Picture& p) {
         SetVersion(229);
         SetAngle(p, 900);
         SetAnchor(p, 5);
       },
       {"RotateF 120 80 1 1.5708 7"}},
      {"cut from the cell",
       [](Game_Picture& p) {
         p.cutActive = 1;
         p.cutX = 2;
         p.cutY = 3;
         p.cutWidth = 10;
         p.cutHeight = 5;
       },
       {"SubGraph 2 3 10 5 7 -> 100", "Stretch 100 80 140 100 100", "DeleteGraph 100"}},
      {"window, stretched edges", window,
       Join({windowCorners,
             {"StretchF 10 28 18 72 14", "StretchF 102 28 110 72 16", "StretchF 18 20 102 28 12",
              "StretchF 18 28 102 72 15", "StretchF 18 72 102 80 18"}})},
      {"window, tiled edges centred along each side",
       [&](Game_Picture& p) {
         window(p);
         p.windowTiled = 1;
       },
       Join({windowCorners,
             {"Tiled 10 28 18 72 0 2 1 0 14", "Tiled 102 28 110 72 0 2 1 0 16", "Tiled 18 20 102 28 6 0 1 0 12",
              "Tiled 18 28 102 72 6 2 1 0 15", "Tiled 18 72 102 80 6 0 1 0 18"}})},
      {"window turned: only its tiled centre turns",
       [&](Game_Picture& p) {
         window(p);
         p.windowTiled = 1;
         SetAngle(p, 900);
       },
       Join({windowCorners,
             {"Tiled 10 28 18 72 0 2 1 0 14", "Tiled 102 28 110 72 0 2 1 0 16", "Tiled 18 20 102 28 6 0 1 0 12",
              "Tiled 18 28 102 72 6 2 1 1.5708 15", "Tiled 18 72 102 80 6 0 1 0 18"}})},
      {"box", shape(0, -1, 1), {"Box 10 20 110 80 ffffff 1"}},
      {"box frame", shape(0, -1, 0), {"Box 10 20 110 80 ffffff 0"}},
      {"line three wide", shape(1, -1, 3), {"Line 10 20 110 80 ffffff 3"}},
      {"ellipse", shape(2, -1, 1), {"Ellipse 60 50 50 30 ffffff 1 1"}},
      {"triangle down", shape(3, 1, 1), {"Triangle 10 20 110 20 60 80 ffffff 1"}},
      {"triangle left", shape(3, 2, 1), {"Triangle 110 20 110 80 10 50 ffffff 1"}},
      {"triangle right", shape(3, 3, 1), {"Triangle 10 20 10 80 110 50 ffffff 1"}},
      {"triangle up", shape(3, 4, 1), {"Triangle 10 80 110 80 60 20 ffffff 1"}},
      {"triangle of an unknown direction", shape(3, 9, 1), {}},
      {"gradient across x",
       [&](Game_Picture& p) {
         shape(4, 900009, 1)(p);
         p.splitX = 3;
         p.splitY = 2;
       },
       {"Box 10 20 11 22 ff0000 1", "Box 11 20 12 22 aa0055 1", "Box 12 20 13 22 5500aa 1",
        "Box 13 20 13 22 0000ff 1"}},
      {"gradient across y",
       [&](Game_Picture& p) {
         shape(5, 999, 1)(p);
         p.x = p.xStart = 0;
         p.y = p.yStart = 0;
         p.splitX = 2;
         p.splitY = 2;
       },
       {"Box 0 0 2 1 000000 1", "Box 0 1 2 2 7f7f7f 1", "Box 0 2 2 2 ffffff 1"}},
  };
  for (const Case& c : cases) {
    SetVersion(10000);
    Game_Picture p = Image(100, 80);
    c.setUp(p);
    EXPECT_EQ(Drawn(p), c.drawn) << c.name;
  }
}

// A shown window-or-shape picture of `width` x `height` game pixels at (x, y).
Game_Picture ShapePicture(std::int32_t kind, std::int32_t param, double x, double y, std::int32_t width,
                          std::int32_t height = 60) {
  Game_Picture p;
  p.number = 1;
  p.unloaded = 0;
  p.isWindow = 1;
  p.x = p.xStart = x;
  p.y = p.yStart = y;
  p.opacity = p.opacityStart = 255;
  p.splitX = width;
  p.splitY = height;
  p.totalFrames = 1;
  p.shapeKind = kind;
  p.shapeParam = param;
  p.shapeFilled = 1;
  return p;
}

// Coordinates go to screen pixels in 64 bits and stop at the int32 limits:
// at magnification 3 a picture far to the right (x 3 = 2^32 + 2) stays
// far to the right instead of wrapping round onto the screen.
TEST_F(PictureDrawTest, FarOffPicturesStayOffTheScreenWhenMagnified) {
  PixelScale = 3;
  constexpr double kFar = 1431655766;
  Game_Picture box = ShapePicture(0, -1, kFar, 20, 100);
  EXPECT_EQ(Drawn(box), Lines{"Box 2.14748e+09 60 2.14748e+09 240 ffffff 1"});
  Game_Picture gradient = ShapePicture(4, 900009, kFar, 20, 100);
  EXPECT_EQ(Drawn(gradient), Lines{"Box 2.14748e+09 60 2.14748e+09 240 0000ff 1"});
  Game_Picture image = Image(kFar, 20);
  SetAngle(image, 450);  // turned pictures are not culled
  EXPECT_EQ(Drawn(image), Lines{"RotateXY 2.14748e+09 90 20 10 3 3 0.785398 7"});

  Game_Picture window = ShapePicture(-1, 0, kFar, 20, 100);
  window.cellWidth = window.cellHeight = 8;
  window.cellGraphs = {11, 12, 13, 14, 15, 16, 17, 18, 19};
  for (const std::int32_t tiled : {0, 1}) {
    window.windowTiled = tiled;
    const Lines drawn = Drawn(window);
    ASSERT_EQ(drawn.size(), 9u);
    for (const std::string& line : drawn) {
      SCOPED_TRACE(line);
      std::istringstream fields(line.substr(line.find(' ') + 1));
      double left = 0.0;
      fields >> left;
      EXPECT_GT(left, 2.1e9);
    }
  }
}

// A gradient far wider (or higher) than the screen draws the bands the
// screen shows, each in the colour of its place along the whole gradient,
// and then the end colour past it.
TEST_F(PictureDrawTest, AGradientFarLargerThanTheScreenDrawsTheBandsOnIt) {
  // Red 255 to 0 over 20,000,000 pixels whose middle is at 0: the colour
  // there is 255 - 10,000,000 x 255 / 20,000,000 = 128.
  Game_Picture across = ShapePicture(4, 900000, -10000000, 20, 20000000);
  const Lines drawn = Drawn(across);
  ASSERT_EQ(drawn.size(), 641u);
  EXPECT_EQ(drawn[0], "Box 0 20 1 80 800000 1");
  EXPECT_EQ(drawn[639], "Box 639 20 640 80 800000 1");
  EXPECT_EQ(drawn[640], "Box 1e+07 20 1e+07 80 000000 1");

  PixelScale = 2;
  Game_Picture down = ShapePicture(5, 900000, 10, -10000000, 30, 20000000);
  const Lines high = Drawn(down);
  ASSERT_EQ(high.size(), 481u);
  EXPECT_EQ(high[0], "Box 20 0 80 2 800000 1");
  EXPECT_EQ(high[480], "Box 20 2e+07 80 2e+07 000000 1");
}

TEST_F(PictureDrawTest, AReversedWindowIsDrawnRightSideUpWhileALineKeepsItsDirection) {
  Game_Picture window = Image(10, 20);
  window.isWindow = 1;
  window.splitX = 100;
  window.splitY = 60;
  window.cellWidth = window.cellHeight = 8;
  window.cellGraphs = {11, 12, 13, 14, 15, 16, 17, 18, 19};
  SetZoom(window, -100, 100);
  DrawPicture(window, 0);
  EXPECT_EQ(window.drawnLeft, -90.0);
  EXPECT_EQ(window.drawnRight, 10.0);

  Game_Picture line = window;
  line.shapeKind = 1;
  EXPECT_EQ(Drawn(line), Lines{"Line 10 20 -90 80 ffffff 1"});
}

TEST_F(PictureDrawTest, AStringTurnsAboutTheMiddleOfItsText) {
  Game_Picture p = Image(100, 80);
  p.isString = 1;
  p.graph = 0;
  p.cellGraphs.clear();
  p.textBox.sourceText = "AB";
  p.textBox.instant = 1;
  GiveColors(p.textBox);
  PixelScale = 2;
  const Lines drawn = Drawn(p);
  EXPECT_FLOAT_EQ(p.textBox.originX, 200.0f);
  EXPECT_FLOAT_EQ(p.textBox.originY, 160.0f);
  EXPECT_NE(
      std::find_if(drawn.begin(), drawn.end(), [](const std::string& line) { return line.rfind("Text", 0) == 0; }),
      drawn.end());

  // Turned a quarter: the 40 x 20 rectangle's middle stays at (120, 90), so
  // its top-left corner lands at (130, 70).
  PixelScale = 1;
  SetAngle(p, 900);
  DrawPicture(p, 0);
  EXPECT_NEAR(p.textBox.originX, 130.0, 1e-3);
  EXPECT_NEAR(p.textBox.originY, 70.0, 1e-3);
}

TEST_F(PictureDrawTest, AMapLinkedStringScrollsAndWrapsInScreenPixels) {
  Game_Picture p = Image(100, 80);
  p.isString = 1;
  p.mapLinked = 1;
  PixelScale = 2;
  Game_Map& map = CurrentMap();
  map.width = 30;
  map.scrollX = 400;
  DrawPicture(p, 0);
  EXPECT_FLOAT_EQ(p.textBox.originX, 0.0f);  // (100 - 400 / 4) * 2
  EXPECT_EQ(p.wrapOffsetX, 0);

  // A whole map width (960 game pixels) of scroll on a looping map brings
  // it back; the wrap offset stays in game pixels.
  map.loopX = true;
  map.scrollX = 3840;
  DrawPicture(p, 0);
  EXPECT_FLOAT_EQ(p.textBox.originX, 200.0f);
  EXPECT_EQ(p.wrapOffsetX, 960);
}

// A 320 x 240 game at magnification 2 on a looping map of 10 x 10 tiles of
// 32 (as wide as the screen, taller than it): a string and an image at the
// same place wrap alike on both axes, the string in screen pixels and the
// image in game pixels. Scrolled by a whole map both come back where they
// were; one just past the left edge returns on the right. The game asked
// for 330 x 250 and was snapped to the 640 x 480 window: the screen the map
// shows, and the one the wrap measures, is 320 game pixels wide.
TEST_F(PictureDrawTest, StringsAndImagesWrapAlikeOnAMagnifiedScreen) {
  GameBasicSettings().int16s[BasicSettings::kScreenWidth] = 330;
  GameBasicSettings().int16s[BasicSettings::kScreenHeight] = 250;
  const int keptWidth = g_Shell.windowWidth, keptHeight = g_Shell.windowHeight;
  g_Shell.windowWidth = 640;
  g_Shell.windowHeight = 480;
  PixelScale = 2;
  Game_Map& map = CurrentMap();
  map.loopX = map.loopY = true;
  map.width = 10;
  map.height = 10;
  struct Case {
    double x, y;
    std::int32_t scrollX, scrollY;
    double drawnX, drawnY;
  } const cases[] = {
      {200, 200, 1280, 1280, 200, 200},  // a whole map of scroll
      {100, 50, 1280, 1280, 100, 50},
      {-30, -15, 0, 0, 290, -15},        // the map's far side is off the screen below
      {300, 230, 0, 0, 300, 230},        // still on the screen
      {325, 100, 0, 0, 5, 100},          // past the right edge
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.x) + ", " + std::to_string(c.y));
    map.scrollX = c.scrollX;
    map.scrollY = c.scrollY;
    Game_Picture image = Image(c.x, c.y);
    image.mapLinked = 1;
    DrawPicture(image, 0);
    EXPECT_EQ(image.drawnLeft, c.drawnX);
    EXPECT_EQ(image.drawnTop, c.drawnY);

    Game_Picture text = Image(c.x, c.y);
    text.isString = 1;
    text.mapLinked = 1;
    DrawPicture(text, 0);
    EXPECT_FLOAT_EQ(text.textBox.originX, static_cast<float>(c.drawnX * 2));
    EXPECT_FLOAT_EQ(text.textBox.originY, static_cast<float>(c.drawnY * 2));
    EXPECT_EQ(text.wrapOffsetX, image.wrapOffsetX);
    EXPECT_EQ(text.wrapOffsetY, image.wrapOffsetY);
    EXPECT_EQ(text.GetCurrentValue(0), image.GetCurrentValue(0));
  }
  g_Shell.windowWidth = keptWidth;
  g_Shell.windowHeight = keptHeight;
}

TEST_F(PictureDrawTest, AMotionIsDrawnAtTheHandWorkedFrames) {
  // x 0 -> 100, zoom 100 -> 200, opacity 100 -> 200 over 20 frames.
  struct Frame {
    std::int32_t remaining;
    std::string blend, stretch;
  };
  const Frame frames[] = {
      {20, "Blend 1 100", "Stretch 0 0 40 20 7"},   {15, "Blend 1 125", "Stretch 25 0 75 25 7"},
      {10, "Blend 1 150", "Stretch 50 0 110 30 7"}, {5, "Blend 1 175", "Stretch 75 0 145 35 7"},
      {0, "Blend 1 200", "Stretch 100 0 180 40 7"}, {-1, "Blend 1 200", "Stretch 100 0 180 40 7"},
  };
  for (const Frame& f : frames) {
    Game_Picture p = Image(100, 0);
    p.xStart = 0;
    p.zoomX = p.zoomY = 200;
    p.opacity = 200;
    p.opacityStart = 100;
    p.totalFrames = 20;
    p.remainingFrames = f.remaining;
    const Lines journal = Draw(p);
    ASSERT_EQ(journal.size(), 5u);
    EXPECT_EQ(journal[0], f.blend) << f.remaining;
    EXPECT_EQ(journal[2], f.stretch) << f.remaining;
  }
}

TEST_F(PictureDrawTest, AMotionOfNoFramesShowsItsTargetAndAFadeStandsStill) {
  Game_Picture p = Image(100, 80);
  p.xStart = 0;
  p.totalFrames = 0;
  EXPECT_EQ(Drawn(p), Lines{"Stretch 100 80 140 100 7"});
  EXPECT_EQ(p.totalFrames, 1);

  // An erase over 30 frames, half done, began while a move was running.
  Game_Picture fading = Image(100, 80);
  fading.xStart = 0;
  fading.opacity = fading.opacityStart = 200;
  fading.erasing = 1;
  fading.totalFrames = 30;
  fading.remainingFrames = 15;
  EXPECT_EQ(Draw(fading), Join({{"Blend 1 100", "Tint 255 255 255", "Stretch 100 80 140 100 7"}, kRestore}));
  EXPECT_EQ(fading.xStart, 100.0);
  EXPECT_EQ(fading.drawnOpacity, 100);
}

TEST_F(PictureDrawTest, PositiveColourOffsetsAddASecondAdditivePass) {
  struct Case {
    std::int32_t red;
    Lines journal;
  };
  const std::string stretch = "Stretch 100 80 140 100 7";
  const Case cases[] = {
      {0, Join({kPlainState, {stretch}, kRestore})},
      {100, Join({kPlainState, {stretch, "Tint 100 0 0", "Blend 2 255", stretch}, kRestore})},
      {-100, Join({{"Blend 1 255", "Tint 155 255 255", stretch}, kRestore})},
  };
  for (const Case& c : cases) {
    Game_Picture p = Image(100, 80);
    p.colorR = p.colorRStart = c.red;
    EXPECT_EQ(Draw(p), c.journal) << c.red;
  }
}

TEST_F(PictureDrawTest, OnlyUnrotatedImagesWhollyOffScreenAreCulled) {
  struct Case {
    const char* name;
    double x, y;
    std::int32_t angle, angleStart;
    double zoomX;
    bool drawn;
  };
  const Case cases[] = {
      {"right edge at -1", -41, 80, 0, 0, 100, false},
      {"right edge at 0", -40, 80, 0, 0, 100, true},
      {"bottom edge at -10", 100, -30, 0, 0, 100, true},
      {"bottom edge at -11", 100, -31, 0, 0, 100, false},
      {"left edge at the screen's width", 640, 80, 0, 0, 100, true},
      {"left edge past the screen", 641, 80, 0, 0, 100, false},
      {"turned by 45 degrees", -1000, 80, 450, 450, 100, true},
      {"a whole turn counts as unrotated", -41, 80, 3600, 3600, 100, false},
      {"turning from 0 to a whole turn", -1000, 80, 3600, 0, 100, true},
      {"mirrored, on screen", 100, 80, 0, 0, -100, true},
      {"mirrored, off the left", -1, 80, 0, 0, -100, false},
  };
  for (const Case& c : cases) {
    Game_Picture p = Image(c.x, c.y);
    p.angle = c.angle;
    p.angleStart = c.angleStart;
    p.remainingFrames = 1;
    p.zoomX = p.zoomXStart = c.zoomX;
    EXPECT_EQ(!Drawn(p).empty(), c.drawn) << c.name;
    EXPECT_EQ(p.drawnOpacity, c.drawn ? 255 : 0) << c.name;
  }
  Game_Picture mirrored = Image(100, 80);
  SetZoom(mirrored, -100, 100);
  EXPECT_EQ(Drawn(mirrored), Lines{"Stretch 100 80 60 100 7"});

  // A 320 x 240 game shown at magnification 2: its whole screen, right and
  // lower half too, is in view; culling starts past its own edges.
  GameBasicSettings().int16s[BasicSettings::kScreenWidth] = 320;
  GameBasicSettings().int16s[BasicSettings::kScreenHeight] = 240;
  PixelScale = 2;
  const struct {
    double x, y;
    bool drawn;
  } magnified[] = {{200, 80, true}, {100, 180, true}, {320, 240, true}, {321, 80, false}, {100, 241, false}};
  for (const auto& c : magnified) {
    Game_Picture p = Image(c.x, c.y);
    EXPECT_EQ(!Drawn(p).empty(), c.drawn) << c.x << ", " << c.y;
  }
}

TEST_F(PictureDrawTest, PictureBlendsMapToLibraryModes) {
  const std::pair<std::int32_t, int> cases[] = {{0, 1}, {1, 2}, {2, 3}, {3, 11}, {4, 10}, {7, 1}, {-1, 1}};
  for (const auto& [blend, mode] : cases) {
    EXPECT_EQ(PictureLibraryBlendMode(blend), mode) << blend;
    Game_Picture p = Image(100, 80);
    p.blendMode = blend;
    EXPECT_EQ(Draw(p).front(), "Blend " + std::to_string(mode) + " 255") << blend;
  }
}

TEST_F(PictureDrawTest, NegativePicturesOfNewerGamesTakeADarkScreenToneIntoTheirTint) {
  struct Case {
    std::int32_t version, number;
    std::int16_t toneRed;
    std::string tint;
  };
  const Case cases[] = {
      {306, -1, -50, "Tint 205 255 255"},
      {305, -1, -50, "Tint 255 255 255"},
      {306, -1, 50, "Tint 255 255 255"},
      {306, 1, -50, "Tint 255 255 255"},
  };
  for (const Case& c : cases) {
    SetVersion(c.version);
    LiveSystemState().toneCurrent[0] = c.toneRed;
    Game_Picture p = Image(100, 80, c.number);
    EXPECT_EQ(Draw(p)[1], c.tint) << c.version << " " << c.number << " " << c.toneRed;
  }
}

// Colours at the ends of the int range darken and brighten to the end of
// the range instead of wrapping to the other side.
TEST_F(PictureDrawTest, ColoursAtTheEndsOfTheIntRangeTintWithoutWrapping) {
  constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
  Game_Picture p = Image(100, 80);
  p.colorR = p.colorRStart = -kMax - 1;
  p.colorG = p.colorGStart = kMax;
  // The calls log their numbers as doubles of six digits: the darkening
  // pass's red is the far negative end, the brightening pass's green the far
  // positive one.
  std::vector<std::vector<double>> tints;
  for (const std::string& line : Draw(p)) {
    if (line.rfind("Tint ", 0) != 0) continue;
    std::istringstream in(line.substr(5));
    std::vector<double> rgb(3);
    in >> rgb[0] >> rgb[1] >> rgb[2];
    tints.push_back(rgb);
  }
  ASSERT_EQ(tints.size(), 3u);
  EXPECT_EQ(tints[0], (std::vector<double>{-2147480000.0, 255, 255}));
  EXPECT_EQ(tints[1][1], 2147480000.0);
  EXPECT_EQ(tints[1][0], 0);
  EXPECT_EQ(tints[1][2], 0);
}

TEST_F(PictureDrawTest, MapLinkedPicturesScrollAndWrapOnLoopingMaps) {
  struct Case {
    std::int32_t mapTiles, scrollX;
    double x;
    double left;
    std::int32_t wrap;
  };
  // 32-pixel tiles on a 640-pixel screen: a map of 30 tiles is wider than
  // the screen, one of 10 tiles narrower (its threshold is -160). A scroll
  // of a part of a pixel below 0 moves the picture by the pixel at or
  // before it, as it moves the ground.
  const Case cases[] = {
      {30, 0, 100, 100, 0},    {30, 3840, 100, 100, 960}, {30, 400, 100, 0, 0},     {10, 0, -100, -100, 0},
      {10, 0, -200, 120, 320}, {10, 0, 700, 380, -320},   {10, 0, 1400, 760, -640}, {30, -2, 100, 101, 0},
      {30, -6, 100, 102, 0},   {30, 2, 100, 100, 0},
  };
  for (const Case& c : cases) {
    Game_Map& map = CurrentMap();
    map.loopX = true;
    map.width = c.mapTiles;
    map.scrollX = c.scrollX;
    Game_Picture p = Image(c.x, 80);
    p.mapLinked = 1;
    p.wrapOffsetX = 12345;
    DrawPicture(p, 0);
    EXPECT_EQ(p.drawnLeft, c.left) << c.mapTiles << " " << c.scrollX << " " << c.x;
    EXPECT_EQ(p.wrapOffsetX, c.wrap) << c.mapTiles << " " << c.scrollX << " " << c.x;
    // The place read back is the place drawn.
    EXPECT_EQ(p.GetCurrentValue(0), c.left);
  }
  // Without the loop the picture only scrolls.
  CurrentMap().loopX = false;
  CurrentMap().scrollX = 3840;
  Game_Picture p = Image(100, 80);
  p.mapLinked = 1;
  DrawPicture(p, 0);
  EXPECT_EQ(p.drawnLeft, 100.0 - 3840 / 4);
  EXPECT_EQ(p.wrapOffsetX, 0);
}

TEST_F(PictureDrawTest, EffectsChangeColourPositionZoomAngleOpacityAndPattern) {
  const std::string plain = "Stretch 100 80 140 100 7";
  struct Case {
    const char* name;
    std::function<void(Game_Picture&)> setUp;
    Lines drawn;
    std::string alsoCalled;
  };
  // Full-strength effect colours come to 2.55 * 100 * 2 in doubles, a hair
  // below 510, so they truncate to 509 and half of one to 254.
  const Case cases[] = {
      {"flash of red 200, half run out",
       [](Game_Picture& p) {
         p.effects.flashColor = 0xC86464;
         p.effects.flashFrames = 30;
         p.effects.flashRemaining = 15;
       },
       {plain, plain},
       "Tint 254 0 0"},
      {"pulse at its peak gives half the full offset",
       [](Game_Picture& p) {
         p.effects.pulseColor = 0xC86464;
         p.effects.pulseFrames = 20;
         p.effects.pulseRemaining = 10;
       },
       {plain, plain},
       "Tint 254 0 0"},
      {"pulse of one frame adds nothing",
       [](Game_Picture& p) {
         p.effects.pulseColor = 0xC86464;
         p.effects.pulseFrames = 1;
         p.effects.pulseRemaining = 1;
       },
       {plain},
       "Tint 255 255 255"},
      {"tone with red 50",
       [](Game_Picture& p) { p.effects.toneColor = p.effects.toneColorStart = 0x326464; },
       {plain},
       "Tint 1 255 255"},
      {"tone half-way from neutral to red 0",
       [](Game_Picture& p) {
         p.effects.toneColor = 0x006464;
         p.effects.toneFrames = 60;
         p.effects.toneRemaining = 30;
       },
       {plain},
       "Tint 1 255 255"},
      {"blink at the top of its swing",
       [](Game_Picture& p) {
         p.effects.blinkColor = 0xC86464;
         p.effects.blinkPeriod = 10;
       },
       {plain, plain},
       "Tint 509 0 0"},
      // From a save: a phase far outside its cycle weighs no more than the
      // top of the swing.
      {"blink at a phase far below its cycle",
       [](Game_Picture& p) {
         p.effects.blinkColor = 0xC86464;
         p.effects.blinkPeriod = 10;
         p.effects.blinkPhase = std::numeric_limits<std::int32_t>::min();
       },
       {plain, plain},
       "Tint 509 0 0"},
      {"shift half-way to 10",
       [](Game_Picture& p) {
         p.effects.offsetX = 10;
         p.effects.offsetFrames = 10;
         p.effects.offsetRemaining = 5;
       },
       {"Stretch 105 80 145 100 7"},
       ""},
      {"first shake swing rising",
       [](Game_Picture& p) {
         p.effects.shakeX = 8;
         p.effects.shakeCount = 1;
         p.effects.shakePeriod = 4;
         p.effects.shakePhase = 2;
       },
       {"Stretch 104 80 144 100 7"},
       ""},
      {"second shake swing falling back",
       [](Game_Picture& p) {
         p.effects.shakeX = 8;
         p.effects.shakeCount = 2;
         p.effects.shakePeriod = 4;
         p.effects.shakePhase = 6;
       },
       {"Stretch 96 80 136 100 7"},
       ""},
      // From a save: the lowest amplitude at the end of the second swing
      // turns to the highest, far off the screen's right.
      {"lowest shake amplitude turned",
       [](Game_Picture& p) {
         p.effects.shakeX = std::numeric_limits<std::int32_t>::min();
         p.effects.shakeCount = 2;
         p.effects.shakePeriod = 4;
         p.effects.shakePhase = 4;
       },
       {},
       ""},
      {"zoom about the origin",
       [](Game_Picture& p) { p.effects.pointScaleRate = p.effects.pointScaleRateStart = 200; },
       {"Stretch 200 160 280 200 7"},
       ""},
      {"zoom about (100, 100)",
       [](Game_Picture& p) {
         p.effects.pointScaleRate = p.effects.pointScaleRateStart = 200;
         p.effects.pointScaleX = p.effects.pointScaleXStart = 100;
         p.effects.pointScaleY = p.effects.pointScaleYStart = 100;
       },
       {"Stretch 100 60 180 100 7"},
       ""},
      {"zoom scale to 200 percent across",
       [](Game_Picture& p) {
         p.effectActive[0] = 1;
         p.effects.zoomScaleX = p.effects.zoomScaleXStart = 200;
       },
       {"Stretch 100 80 180 100 7"},
       ""},
      {"zoom pulse half-way",
       [](Game_Picture& p) {
         p.effects.wavePeriod = 10;
         p.effects.wavePhase = 5;
         p.effects.waveX = 50;
       },
       {"Stretch 100 80 150 100 7"},
       ""},
      {"opacity offset",
       [](Game_Picture& p) {
         p.effectActive[1] = 1;
         p.effects.opacityOffset = p.effects.opacityOffsetStart = -55;
       },
       {plain},
       "Blend 1 200"},
      {"angle offset turns the picture",
       [](Game_Picture& p) {
         p.effectActive[1] = 1;
         p.effects.spinAngle = p.effects.spinAngleStart = 900;
       },
       {"RotateXY 120 90 20 10 1 1 1.5708 7"},
       ""},
      {"rotated offset at angle 0",
       [](Game_Picture& p) {
         p.effectActive[2] = 1;
         p.effects.rotOffsetX = p.effects.rotOffsetXStart = 10;
       },
       {"Stretch 110 80 150 100 7"},
       ""},
      {"pattern animation",
       [](Game_Picture& p) {
         p.cellGraphs = {7, 8};
         p.effects.animInterval = 5;
         p.effects.animPattern = 2;
       },
       {"Stretch 100 80 140 100 8"},
       ""},
      {"pattern animation past the cells shows the last",
       [](Game_Picture& p) {
         p.cellGraphs = {7, 8};
         p.effects.animInterval = 5;
         p.effects.animPattern = 5;
       },
       {"Stretch 100 80 140 100 8"},
       ""},
      {"pattern past the cells", [](Game_Picture& p) { p.pattern = 2; }, {}, ""},
      {"pattern 0", [](Game_Picture& p) { p.pattern = 0; }, {}, ""},
  };
  for (const Case& c : cases) {
    Game_Picture p = Image(100, 80);
    c.setUp(p);
    const Lines journal = Draw(p);
    EXPECT_EQ(Drawn(p), c.drawn) << c.name;
    if (!c.alsoCalled.empty())
      EXPECT_NE(std::find(journal.begin(), journal.end(), c.alsoCalled), journal.end())
          << c.name << ": " << testing::PrintToString(journal);
  }
}

TEST_F(PictureDrawTest, SoftwareModeKeepsCoordinatesInTheRendererRange) {
  SoftModeInForce() = 1;
  Game_Picture p = Image(-30000, 80);
  SetAngle(p, 450);
  EXPECT_EQ(Drawn(p), Lines{"RotateXY -20000 90 20 10 1 1 0.785398 7"});
}

TEST_F(PictureDrawTest, HiddenPicturesAreLeftAloneAndAGeometryPassDrawsNothing) {
  for (int which = 0; which < 2; ++which) {
    Game_Picture p = Image(100, 80);
    (which == 0 ? p.erased : p.unloaded) = 1;
    p.totalFrames = 0;
    EXPECT_TRUE(Draw(p).empty());
    EXPECT_EQ(p.drawnLeft, -100.0);
    EXPECT_EQ(p.totalFrames, 0);
  }
  Game_Picture p = Image(100, 80);
  graphics_.Clear();
  DrawPicture(p, 0);
  EXPECT_TRUE(graphics_.journal.empty());
  EXPECT_EQ(p.drawnRight, 140.0);
  EXPECT_EQ(p.drawnOpacity, -1);
}

}  // namespace
