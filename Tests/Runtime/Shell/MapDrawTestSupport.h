// The fixture of the map-drawing tests: the library started on the headless
// host with its software renderer and a 640 x 480 back screen, a game folder
// whose data folder holds the test's images, 16-pixel chips, and helpers
// that build small maps and images and read the drawn pixels back.
//
// Images are solid blocks of colours chosen so that every chip, autotile
// piece and character cell can be told apart on screen:
//   "Tiles.png"  base tileset, 8 x 2 chips; chip k is ChipColour(k) with a
//                white pixel at its top-left corner.
//   "Water.png"  autotile of 4 frames, 5 shape rows: 64 x 80; half-chip
//                piece p is PieceColour(p).
//   "Hero.png"   character sheet of kind 0, three patterns, four facings,
//                cells 16 x 24; cell i is a CellColour(i) body on a
//                transparent ground (columns 2-13, rows 4-23 of the cell).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "DxGraphics.h"
#include "Runtime/Data/BasicSettings.h"
#include "Runtime/Data/RuntimeText.h"
#include "Runtime/Map/GameMap.h"
#include "Runtime/Picture/GraphicCache.h"
#include "ShellTestSupport.h"
#include "Support/GameFolderFixture.h"
#include "Support/ImageFileWriter.h"

namespace mapdrawtest {

inline constexpr std::int32_t kChip = 16;
inline constexpr std::int32_t kEmpty = GameRuntime::MapData::kEmptyCell;

// 0xRRGGBB colours of the test images.
inline std::uint32_t ChipColour(std::int32_t k) {
  return (static_cast<std::uint32_t>(40 + 12 * k) << 16) | (static_cast<std::uint32_t>(200 - 10 * k) << 8) | 0x30u;
}
inline std::uint32_t PieceColour(std::int32_t p) {
  return 0x100000u * static_cast<std::uint32_t>(p % 16) + 0x000400u * static_cast<std::uint32_t>(p / 16) + 0xC0u;
}
inline std::uint32_t CellColour(std::int32_t i) {
  return 0xF00000u | (static_cast<std::uint32_t>(10 * i) << 8) | static_cast<std::uint32_t>(255 - 10 * i);
}

class MapDrawTest : public shelltest::ShellScreenTest {
 protected:
  void SetUp() override {
    ShellScreenTest::SetUp();
    GameRuntime::GraphicCache_ResetForTests();
    GameRuntime::g_Shell.exeFolder = ShellFolder(game_.WindowsPath());
    GameRuntime::g_Shell.basePath = ShellFolder(game_.WindowsPath("Data"));
    GameRuntime::GameBasicSettings().bytes[GameRuntime::BasicSettings::kTileSize] = kChip;
    GameRuntime::PixelScale = 1;
    WriteStandardImages();
  }
  void TearDown() override {
    GameRuntime::ReleaseGraphicCache();
    GameRuntime::GraphicCache_ResetForTests();
    GameRuntime::PixelScale = 1;
    ShellScreenTest::TearDown();
  }

  static std::string ShellFolder(const std::u16string& windowsPath);

  // Writes an RGBA image of w x h pixels, `argb` giving each pixel.
  void WriteImage(const std::string& name, std::int32_t w, std::int32_t h,
                  const std::function<std::uint32_t(std::int32_t, std::int32_t)>& argb);
  // The standard images, the tileset and autotile cut for `chip`-pixel
  // chips.
  void WriteStandardImages(std::int32_t chip = kChip);

  // A map of w x h tiles: layer 0 all chip 0, layers 1 and 2 empty; the
  // tileset names "Tiles.png" and autotile slot 0 "Water.png", with flag
  // words for the 16 chips (all 0).
  static GameRuntime::Game_Map& MakeMap(std::int32_t w, std::int32_t h, bool loop = false);
  static void SetTile(std::int32_t layer, std::int32_t x, std::int32_t y, std::int32_t value);
  // The flag word of base chip k.
  static std::int32_t& ChipFlags(std::int32_t k);

  // The back screen's pixel as 0xRRGGBB.
  static std::uint32_t Pixel(std::int32_t x, std::int32_t y);
  static void ClearScreen();

  testsupport::GameFolderFixture game_;
};

inline std::string MapDrawTest::ShellFolder(const std::u16string& windowsPath) {
  std::string folder = GameRuntime::WideToUtf8(windowsPath.c_str());
  for (char& c : folder)
    if (c == '\\') c = '/';
  if (folder.empty() || folder.back() != '/') folder += '/';
  return folder;
}

inline void MapDrawTest::WriteImage(const std::string& name, std::int32_t w, std::int32_t h,
                                    const std::function<std::uint32_t(std::int32_t, std::int32_t)>& argb) {
  testsupport::PngSpec image;
  image.width = static_cast<std::uint32_t>(w);
  image.height = static_cast<std::uint32_t>(h);
  image.colorType = 6;
  for (std::int32_t y = 0; y < h; ++y) {
    testsupport::Bytes row;
    for (std::int32_t x = 0; x < w; ++x) {
      const std::uint32_t c = argb(x, y);
      row.insert(row.end(), {static_cast<std::uint8_t>(c >> 16), static_cast<std::uint8_t>(c >> 8),
                             static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(c >> 24)});
    }
    image.rows.push_back(row);
  }
  const testsupport::Bytes png = testsupport::BuildPng(image);
  game_.WriteFile("Data/" + name, std::string(png.begin(), png.end()));
}

inline void MapDrawTest::WriteStandardImages(std::int32_t chip) {
  WriteImage("Tiles.png", 8 * chip, 2 * chip, [chip](std::int32_t x, std::int32_t y) {
    if (x % chip == 0 && y % chip == 0) return 0xFFFFFFFFu;
    return 0xFF000000u | ChipColour(y / chip * 8 + x / chip);
  });
  const std::int32_t half = chip / 2;
  WriteImage("Water.png", 4 * chip, 5 * chip, [=](std::int32_t x, std::int32_t y) {
    return 0xFF000000u | PieceColour(y / half * 8 + x / half);
  });
  WriteImage("Hero.png", 3 * kChip, 4 * 24, [](std::int32_t x, std::int32_t y) {
    const std::int32_t cx = x % kChip, cy = y % 24;
    if (cx < 2 || cx > 13 || cy < 4) return 0u;
    return 0xFF000000u | CellColour(y / 24 * 3 + x / kChip + 1);
  });
}

inline GameRuntime::Game_Map& MapDrawTest::MakeMap(std::int32_t w, std::int32_t h, bool loop) {
  GameRuntime::Game_Map& map = GameRuntime::CurrentMap();
  map.mapId = 1;
  map.width = w;
  map.height = h;
  map.loopX = map.loopY = loop;
  for (std::int32_t layer = 0; layer < 3; ++layer) {
    map.mapData.layers[layer].assign(static_cast<std::size_t>(w),
                                     std::vector<std::int32_t>(static_cast<std::size_t>(h), layer == 0 ? 0 : kEmpty));
  }
  map.tileset.imageFiles.fill("");
  map.tileset.imageFiles[0] = "Tiles.png";
  map.tileset.imageFiles[1] = "Water.png";
  map.chipTable.assign(32 + 16, 0);
  return map;
}

inline void MapDrawTest::SetTile(std::int32_t layer, std::int32_t x, std::int32_t y, std::int32_t value) {
  GameRuntime::CurrentMap().mapData.layers[layer][static_cast<std::size_t>(x)][static_cast<std::size_t>(y)] = value;
}

inline std::int32_t& MapDrawTest::ChipFlags(std::int32_t k) {
  return GameRuntime::CurrentMap().chipTable[static_cast<std::size_t>(32 + k)];
}

inline std::uint32_t MapDrawTest::Pixel(std::int32_t x, std::int32_t y) {
  return static_cast<std::uint32_t>(GameLib::GetDrawTargetPixel(x, y)) & 0xFFFFFFu;
}

inline void MapDrawTest::ClearScreen() {
  GameLib::SetDrawTintRGB(255, 255, 255);
  GameLib::SetBlendModeAndParam(0, 255);
  GameLib::ClearDrawTarget();
}

}  // namespace mapdrawtest
