// The fixture of the picture image, show, watch and mask tests: the message
// text fixture (game folder, recording text graphics, 640 x 480 game) with
// the picture image cache and the screen-mask record emptied around each
// test, and helpers that build show values and fetch live pictures.
#pragma once

#include <string>
#include <vector>

#include "MessageTextTestSupport.h"
#include "Runtime/Picture/PictureSource.h"
#include "Runtime/Picture/PictureWatch.h"
#include "Runtime/Picture/ScreenMask.h"

class PictureSourceTest : public MessageTextTest {
 protected:
  void SetUp() override {
    MessageTextTest::SetUp();
    PictureImageCache_ResetForTests();
    ScreenMask_ResetForTests();
  }
  void TearDown() override {
    PictureImageCache_ResetForTests();
    ScreenMask_ResetForTests();
    MessageTextTest::TearDown();
  }

  // A report line as the catalogue gives it in the current language.
  static std::string L(const char16_t* key) { return LocalizeMessage(key); }

  static std::vector<std::string> Names() {
    std::vector<std::string> names;
    for (const PictureImageEntry& entry : LivePictureImageCache().entries) names.push_back(entry.name);
    return names;
  }

  // Show values at (x, y), opacity 255 over `frames`.
  static PictureShowArgs At(std::int32_t x, std::int32_t y, std::int32_t frames = 0) {
    PictureShowArgs args;
    args.x = x;
    args.y = y;
    args.frames = frames;
    return args;
  }

  static Game_Picture& Live(std::int32_t number) {
    Game_Picture* picture = LivePictures().Find(number);
    EXPECT_NE(picture, nullptr) << "picture " << number;
    static Game_Picture missing;
    return picture != nullptr ? *picture : missing;
  }
};
