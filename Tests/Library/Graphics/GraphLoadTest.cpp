// Loading images into graphs: files of each format, memory images and
// CPU-side images into new and existing graphs, mirrored loads, divided
// loads of odd sizes and their refusals, and the transfer to a device.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DxBaseImage.h"
#include "DxGraphics.h"
#include "DxSystem.h"
#include "DxThread.h"
#include "Library/Graphics/GraphLoadFixture.h"
#include "RuDSyncLoad.h"

namespace {

using namespace GameLib;
using graphicstest::Bytes;
using graphicstest::GraphColors;
using graphicstest::PatternColor;
using graphicstest::PatternColors;
using graphicstest::PatternPng;

class GraphLoadTest : public graphicstest::GraphLoadTestBase {};

// The pattern as a 24-bit BMP and a true-colour TGA.
Bytes PatternBmp(int width, int height) {
  testsupport::BmpSpec bmp;
  bmp.width = width;
  bmp.height = height;
  for (int y = 0; y < height; ++y) {
    Bytes row;
    for (int x = 0; x < width; ++x) {
      const std::uint32_t c = PatternColor(x, y);
      row.insert(row.end(), {static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(c >> 8),
                             static_cast<std::uint8_t>(c >> 16)});
    }
    bmp.rows.push_back(row);
  }
  return testsupport::BuildBmp(bmp);
}

Bytes PatternTga(int width, int height) {
  testsupport::TgaSpec tga;
  tga.width = width;
  tga.height = height;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const std::uint32_t c = PatternColor(x, y);
      tga.values.insert(tga.values.end(), {static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(c >> 8),
                                           static_cast<std::uint8_t>(c >> 16)});
    }
  }
  return testsupport::BuildTga(tga);
}

TEST_F(GraphLoadTest, FilesOfEachFormatLoadIntoAGraphWithTheirPixels) {
  StartSoftwareScreen();
  const struct {
    const char* name;
    Bytes bytes;
  } cases[] = {{"Data/a.png", PatternPng(7, 5)}, {"Data/b.bmp", PatternBmp(7, 5)}, {"Data/c.tga", PatternTga(7, 5)}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const int graph = LoadGraphFromFile(File(c.name, c.bytes).c_str());
    ASSERT_GT(graph, 0);
    int w = 0, h = 0;
    GetGraphSize(graph, &w, &h);
    EXPECT_EQ(w, 7);
    EXPECT_EQ(h, 5);
    EXPECT_EQ(GraphColors(graph), PatternColors(0, 0, 7, 5));
    // The reload source names the file by its full path.
    const GraphReloadSource* source = GetGraphHandleData(graph)->reloadSource;
    ASSERT_NE(source, nullptr);
    ASSERT_NE(source->fileName, nullptr);
    EXPECT_EQ(std::u16string(source->fileName), folder_.WindowsPath(c.name));
  }
}

TEST_F(GraphLoadTest, MissingFileIsLoggedAndLeavesNoHandle) {
  StartSoftwareScreen();
  SetLogOutput(1);
  EXPECT_EQ(LoadGraphFromFile("Z:\\no\\such.png"), -1);
  EXPECT_EQ(GetGraphHandleCount(), 0);
  EXPECT_TRUE(logFile_.Contains("画像ファイル Z:\\no\\such.png がありません"));
  // A file no loader takes opens, but is no image either.
  EXPECT_EQ(LoadGraphFromFile(File("Data/junk.png", Bytes(40, 0x5A)).c_str()), -1);
  EXPECT_EQ(GetGraphHandleCount(), 0);
}

TEST_F(GraphLoadTest, MemoryImagesLoadMirroredAndReloadOnlyAtTheirSize) {
  StartSoftwareScreen();
  const Bytes png = PatternPng(6, 3);
  const int mirrored = CreateGraphFromMemoryImage(png.data(), static_cast<int>(png.size()), nullptr, 0, 1, 1);
  ASSERT_GT(mirrored, 0);
  EXPECT_EQ(GraphColors(mirrored), PatternColors(0, 0, 6, 3, 6));

  // Into the existing graph: same size only; a refusal leaves it as it was.
  const Bytes other = PatternPng(5, 3);
  EXPECT_EQ(RebuildGraphFromMemory(other.data(), static_cast<int>(other.size()), mirrored), -1);
  EXPECT_EQ(ReloadGraphFromFile(File("Data/o.png", other).c_str(), mirrored, 0), -1);
  EXPECT_EQ(GraphColors(mirrored), PatternColors(0, 0, 6, 3, 6));
  EXPECT_EQ(RebuildGraphFromMemory(png.data(), static_cast<int>(png.size()), mirrored), 0);
  EXPECT_EQ(GraphColors(mirrored), PatternColors(0, 0, 6, 3));
  EXPECT_EQ(CreateGraphFromMemoryImage(png.data(), 0), -1);
  EXPECT_EQ(GetGraphHandleCount(), 1);
}

TEST_F(GraphLoadTest, CallersImageIsMirroredForTheGraphAndGivenBackUnchanged) {
  StartSoftwareScreen();
  BASEIMAGE image{};
  ASSERT_EQ(BaseImage_CreateXRGB8(4, 2, &image), 0);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 4; ++x) BaseImage_SetPixel(&image, x, y, x * 60, y * 90, 5, 255);
  std::vector<std::uint8_t> before(static_cast<std::uint8_t*>(image.Pixels),
                                   static_cast<std::uint8_t*>(image.Pixels) + image.Pitch * 2);
  GraphLoadRequest request{};
  Graphics_InitGraphLoadParams(&request.params);
  request.handle = -1;
  request.image = &image;
  request.reverse = 1;
  const int graph = Graphics_RunLoadRequest(&request);
  Graphics_ReleaseGraphSetupParams(&request.params.setup);
  ASSERT_GT(graph, 0);
  EXPECT_EQ(GraphColors(graph)[0], (180u << 16) | 5u);  // column 3 first
  EXPECT_EQ(std::vector<std::uint8_t>(static_cast<std::uint8_t*>(image.Pixels),
                                      static_cast<std::uint8_t*>(image.Pixels) + image.Pitch * 2),
            before);
  // The graph keeps its own copy of the image to restore from, and a
  // restore shows it mirrored again.
  const GraphReloadSource* source = GetGraphHandleData(graph)->reloadSource;
  ASSERT_NE(source, nullptr);
  ASSERT_NE(source->image, nullptr);
  EXPECT_NE(source->image->Pixels, image.Pixels);
  EXPECT_EQ(source->reverse, 1);
  BaseImage_Free(&image);
  const std::vector<std::uint32_t> shown = GraphColors(graph);
  MemImg_FillRaw(&GetGraphHandleData(graph)->image->softImage, nullptr, 0);
  Graphics_ReloadGraphsFromSources();
  EXPECT_EQ(GraphColors(graph), shown);
}

TEST_F(GraphLoadTest, AsynchronousLoadsFinishBeforeFirstUse) {
  StartSoftwareScreen();
  ASyncLoad_ResetForTests();
  ASSERT_EQ(ASyncLoad_Initialize(Thread_GetCurrentId()), 0);
  ASSERT_EQ(ASyncLoad_SetupThreads(2), 0);
  SetUseASyncLoad(1);
  const Bytes png = PatternPng(8, 3);
  const Bytes junk(40, 0x5A);
  const int graph = CreateGraphFromMemoryImage(png.data(), static_cast<int>(png.size()), nullptr, 0, 1, 1);
  const int fromFile = LoadGraphFromFile(File("Data/a.png", png).c_str());
  const int bad = CreateGraphFromMemoryImage(junk.data(), static_cast<int>(junk.size()));
  // Handles come back at once; the loads run on the loader threads.
  ASSERT_GT(graph, 0);
  ASSERT_GT(fromFile, 0);
  ASSERT_GT(bad, 0);
  SetUseASyncLoad(0);
  EXPECT_EQ(GraphColors(graph), PatternColors(0, 0, 8, 3, 8));
  EXPECT_EQ(GraphColors(fromFile), PatternColors(0, 0, 8, 3));
  EXPECT_EQ(std::u16string(GetGraphHandleData(fromFile)->reloadSource->fileName), folder_.WindowsPath("Data/a.png"));
  EXPECT_EQ(IsValidGraph(bad), 0);  // its failed load took it away
  ASyncLoad_ResetForTests();
}

// ---- Divided loads -----------------------------------------------------------------------------

TEST_F(GraphLoadTest, DividedLoadsOfOddSizesCutTheGrid) {
  StartSoftwareScreen();
  // 10 x 5 pixels cut into five 3 x 2 pieces, three to a row: columns at 0,
  // 3 and 6 and rows at 0 and 2, leaving a ragged right and bottom edge.
  const Bytes png = PatternPng(10, 5);
  const std::string name = File("Data/div.png", png);
  for (int reverse = 0; reverse <= 1; ++reverse) {
    SCOPED_TRACE(reverse);
    int handles[5];
    ASSERT_EQ(CreateDividedGraphsFromMemoryImage(png.data(), static_cast<int>(png.size()), 5, 3, 2, 3, 2, handles, 1,
                                                 reverse),
              0);
    int fromFile[5];
    ASSERT_EQ(LoadDividedGraphsFromFile(name.c_str(), 5, 3, 2, 3, 2, fromFile, reverse), 0);
    for (int i = 0; i < 5; ++i) {
      SCOPED_TRACE(i);
      // Mirrored, the columns run from the right of the mirrored image:
      // piece 0 shows the image's own top-left corner, mirrored.
      const int column = i % 3;
      const int x = reverse != 0 ? (2 - column) * 3 : column * 3;
      const auto expected = PatternColors(x, (i / 3) * 2, 3, 2, reverse != 0 ? 10 : 0);
      EXPECT_EQ(GraphColors(handles[i]), expected);
      EXPECT_EQ(GraphColors(fromFile[i]), expected);
    }
    // All pieces share one image and one reload source.
    EXPECT_EQ(GetGraphHandleData(handles[4])->image, GetGraphHandleData(handles[0])->image);
    EXPECT_EQ(GetGraphHandleData(handles[4])->reloadSource, GetGraphHandleData(handles[0])->reloadSource);
    EXPECT_EQ(GetGraphHandleData(handles[0])->reloadSource->refCount, 5);
    EXPECT_EQ(GetGraphHandleData(handles[0])->image->refCount, 5);  // the base graph went
  }
  EXPECT_EQ(GetGraphHandleCount(), 20);
}

TEST_F(GraphLoadTest, DividedLoadTakesItsHandleValuesFromTheCreationSetting) {
  StartSoftwareScreen();
  // Two values that name free slots: made and deleted again.
  int wanted[2] = {CreateEmptyGraph(1, 1), CreateEmptyGraph(1, 1)};
  DeleteGraphHandle(wanted[0]);
  DeleteGraphHandle(wanted[1]);
  GraphCreateSettings.dividedHandles = wanted;
  GraphCreateSettings.dividedHandleCount = 2;
  const Bytes png = PatternPng(4, 2);
  int handles[2];
  ASSERT_EQ(CreateDividedGraphsFromMemoryImage(png.data(), static_cast<int>(png.size()), 2, 2, 1, 2, 2, handles), 0);
  EXPECT_EQ(handles[0], wanted[0]);
  EXPECT_EQ(handles[1], wanted[1]);
  EXPECT_EQ(GraphColors(handles[1]), PatternColors(2, 0, 2, 2));
  GraphCreateSettings.dividedHandles = nullptr;
  GraphCreateSettings.dividedHandleCount = 0;
}

TEST_F(GraphLoadTest, DividedLoadsThatDoNotFitLeaveNoHandleBehind) {
  StartSoftwareScreen();
  SetLogOutput(1);
  const Bytes png = PatternPng(10, 5);
  const struct {
    int count, columns, rows, width, height;
  } refused[] = {
      {0, 1, 1, 2, 2},   // no pieces
      {5, 2, 2, 2, 2},   // grid smaller than the count
      {4, 4, 1, 3, 2},   // four columns of 3 need 12 pixels
      {6, 3, 2, 3, 3},   // two rows of 3 need 6 pixels
      {1, 1, 1, 0, 2},   // empty pieces
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.count * 1000 + c.columns * 100 + c.width * 10 + c.height);
    int handles[8] = {7, 7, 7, 7, 7, 7, 7, 7};
    EXPECT_EQ(CreateDividedGraphsFromMemoryImage(png.data(), static_cast<int>(png.size()), c.count, c.columns, c.rows,
                                                 c.width, c.height, handles),
              -1);
    for (int i = 0; i < c.count; ++i) EXPECT_EQ(handles[i], -1);
    EXPECT_EQ(GetGraphHandleCount(), 0);
  }
  EXPECT_TRUE(logFile_.Contains("分割後の総サイズ"));
}

// ---- Devices ----------------------------------------------------------------------------------

TEST_F(GraphLoadTest, DeviceGraphsGetTheirPixelsThroughTheBackEnd) {
  StartDevice();
  const Bytes png = PatternPng(9, 4);
  const int graph = CreateGraphFromMemoryImage(png.data(), static_cast<int>(png.size()));
  ASSERT_GT(graph, 0);
  const auto transfers = device_->Calls("TransferImage");
  ASSERT_EQ(transfers.size(), 1u);
  // Source rectangle 0, 0, 9, 4 to 0, 0; no alpha image; option D on.
  EXPECT_EQ(transfers[0], "TransferImage " + std::to_string(graph) + " 0 0 9 4 0 0 0 1 0");
  device_->Clear();
  EXPECT_EQ(FillGraphColor(graph, 300, 2, 3, -4), 0);
  EXPECT_EQ(device_->Calls("FillGraph")[0], "FillGraph " + std::to_string(graph) + " 255 2 3 0");
}

TEST_F(GraphLoadTest, FillGraphColorFillsOnlyTheGraphsOwnRectangle) {
  StartSoftwareScreen();
  const Bytes png = PatternPng(6, 4);
  const int parent = CreateGraphFromMemoryImage(png.data(), static_cast<int>(png.size()));
  const int sub = CreateSubGraph(2, 1, 2, 2, parent);
  ASSERT_EQ(FillGraphColor(sub, 10, 20, 30, 255), 0);
  std::vector<std::uint32_t> expected = PatternColors(0, 0, 6, 4);
  for (int y = 1; y < 3; ++y)
    for (int x = 2; x < 4; ++x) expected[static_cast<std::size_t>(y * 6 + x)] = 0x0A141E;
  EXPECT_EQ(GraphColors(parent), expected);
}

}  // namespace
