// The chip sizes and game screens the character tests run at.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

// A chip size and a game screen in game pixels (a 320 x 240 game is shown
// doubled, as the start-up makes it).
struct CharacterGeometry {
  std::int32_t chip, width, height;
  // The pixel magnification the start-up gives the screen.
  std::int32_t Magnification() const { return width == 320 && height == 240 ? 2 : 1; }
};

// Every chip size the basic settings allow, on screens of several sizes.
inline const CharacterGeometry kCharacterGeometries[] = {
    {32, 640, 480}, {16, 320, 240}, {40, 800, 600}, {48, 1280, 720}, {16, 800, 600}, {48, 320, 240},
};

inline std::string CharacterGeometryName(const testing::TestParamInfo<CharacterGeometry>& info) {
  return "Chip" + std::to_string(info.param.chip) + "Screen" + std::to_string(info.param.width) + "x" +
         std::to_string(info.param.height);
}
