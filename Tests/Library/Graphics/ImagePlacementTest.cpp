// An image put into graphs from a point other than its corner, on the
// software renderer and on both Direct3D record devices: a transfer from
// (x, y) of an image, and the restore after a device loss of graphs that
// each show one part of a shared image (a divided load), whose reload
// hands every piece the image from its own corner onwards.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Core/PathResolver.h"
#include "DxBaseImage.h"
#include "DxGraphics.h"
#include "Library/Window/EachRendererFixture.h"
#include "Support/GameFolderFixture.h"
#include "Support/ImageFileWriter.h"

namespace {

using namespace GameLib;

constexpr int kWidth = 20;
constexpr int kHeight = 10;

// Every pixel of the image a colour of its own, never black.
std::uint32_t ImageColor(int x, int y) {
  return static_cast<std::uint32_t>((x * 11 + 5) << 16 | (y * 23 + 7) << 8 | (x * y + 3));
}

class ImagePlacementTest : public windowtest::EachRendererFixture {
 protected:
  // The graph drawn at the screen's corner, read back as width x height
  // colours, row by row.
  static std::vector<std::uint32_t> Shown(int graph, int width, int height) {
    EXPECT_EQ(SelectDrawTarget(DX_SCREEN_BACK), 0);
    EXPECT_EQ(ClearDrawTarget(), 0);
    EXPECT_EQ(DrawGraphAt(0, 0, graph, 0), 0);
    std::vector<std::uint32_t> out;
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) out.push_back(static_cast<std::uint32_t>(GetDrawTargetPixel(x, y)) & 0xFFFFFF);
    return out;
  }
  // The image's colours over width x height from (x0, y0); black where
  // that reaches past the image.
  static std::vector<std::uint32_t> Expected(int x0, int y0, int width, int height) {
    std::vector<std::uint32_t> out;
    for (int y = y0; y < y0 + height; ++y)
      for (int x = x0; x < x0 + width; ++x) out.push_back(x < kWidth && y < kHeight ? ImageColor(x, y) : 0);
    return out;
  }
};

TEST_P(ImagePlacementTest, ATransferFromAPointOfTheImageFillsTheGraphWithWhatLiesThere) {
  std::vector<std::uint32_t> pixels;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) pixels.push_back(0xFF000000u | ImageColor(x, y));
  const BASEIMAGE image = windowtest::ImageOver(pixels.data(), kWidth, kHeight, false);
  // A graph that the image covers from (5, 3), and one as large as the
  // image, whose right and bottom part the image does not reach from there.
  const int inside = CreateEmptyGraph(10, 5);
  const int whole = CreateEmptyGraph(kWidth, kHeight);
  ASSERT_GT(inside, 0);
  ASSERT_GT(whole, 0);
  ASSERT_EQ(TransferImageToGraph(nullptr, nullptr, nullptr, 0, &image, nullptr, 5, 3, inside), 0);
  EXPECT_EQ(Shown(inside, 10, 5), Expected(5, 3, 10, 5));
  ASSERT_EQ(TransferImageToGraph(nullptr, nullptr, nullptr, 0, &image, nullptr, 5, 3, whole), 0);
  EXPECT_EQ(Shown(whole, kWidth, kHeight), Expected(5, 3, kWidth, kHeight));
}

TEST_P(ImagePlacementTest, EveryPieceOfADividedLoadShowsItsPartAgainAfterADeviceLoss) {
  testsupport::GameFolderFixture folder;
  const testsupport::Bytes png = testsupport::BuildRgbPng(kWidth, kHeight, ImageColor);
  folder.WriteFile("pieces.png", std::string(png.begin(), png.end()));
  const std::string name = standin::core::WideToUtf8(folder.WindowsPath("pieces.png"));
  int pieces[4] = {};
  ASSERT_EQ(LoadDividedGraphsFromFile(name.c_str(), 4, 2, 2, 10, 5, pieces), 0);
  if (!OnSoftware()) {
    // Software graphs are never lost; a device rebuilds its textures and
    // the graphs get their pixels from their file again.
    ASSERT_EQ(SetGraphRestoreCallback(nullptr), 0);
    ASSERT_EQ(Graphics_RestoreAfterDeviceLoss(), 0);
  }
  for (int i = 0; i < 4; ++i) EXPECT_EQ(Shown(pieces[i], 10, 5), Expected(i % 2 * 10, i / 2 * 5, 10, 5)) << i;
}

INSTANTIATE_TEST_SUITE_P(EveryRenderer, ImagePlacementTest, ::testing::ValuesIn(windowtest::kEveryRenderer),
                         windowtest::RendererParamName);

}  // namespace
