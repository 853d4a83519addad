// Loading images into graphs: files of each format, memory images and
// CPU-side images into new and existing graphs, mirrored loads, divided
// loads of odd sizes and their refusals, and the transfer to a device.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "DxArchive_Stream.h"
#include "DxBaseImage.h"
#include "DxBaseImageDib.h"
#include "DxBaseImageLoad.h"
#include "DxGraphics.h"
#include "DxMemImg.h"
#include "DxSoftImage.h"
#include "DxSystem.h"
#include "DxThread.h"
#include "Library/Graphics/GraphLoadFixture.h"
#include "RuDSyncLoad.h"
#include "Support/DxArchiveWriter.h"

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

// The graph layer's settings are the image loaders' keying defaults: keying
// on from the start, by the colour new graphs take as transparent.
TEST_F(GraphLoadTest, NewLoadRecordsKeyTheGraphsTransparentColour) {
  StartSoftwareScreen();
  ASSERT_EQ(SetGraphTransparentColor(255, 0, 255), 0);
  BaseImageLoadParams params;
  BaseImageLoadParams_Init(&params, 0);
  EXPECT_EQ(params.UseTransColor, 1);
  EXPECT_EQ(params.TransColor, 0x00FF00FFu);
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

TEST_F(GraphLoadTest, TheCallersLoadParametersDecideInPlaceOfTheSettingsAndStayTheirs) {
  StartSoftwareScreen();
  const Bytes png = PatternPng(6, 3);
  const int wanted = CreateEmptyGraph(1, 1);  // a value naming a free slot once deleted
  DeleteGraphHandle(wanted);
  GraphLoadParams params;
  Graphics_InitGraphLoadParams(&params);
  params.setup.reuseHandle = wanted;
  const int graph =
      Graphics_CreateGraphFromMemoryParams(params, png.data(), static_cast<int>(png.size()), nullptr, 0, 1, 0);
  EXPECT_EQ(graph, wanted);
  EXPECT_EQ(GraphColors(graph), PatternColors(0, 0, 6, 3));
  // The same parameters serve again: mirrored into the graph just made.
  EXPECT_EQ(
      Graphics_ReloadGraphFromMemoryParams(params, png.data(), static_cast<int>(png.size()), graph, nullptr, 0, 1, 1),
      0);
  EXPECT_EQ(GraphColors(graph), PatternColors(0, 0, 6, 3, 6));
  Graphics_ReleaseGraphSetupParams(&params.setup);
  EXPECT_EQ(GetGraphHandleCount(), 1);
}

TEST_F(GraphLoadTest, ARectangleOfAnImageGoesToAPlaceInTheGraphWhichKeepsItsReloadSource) {
  BASEIMAGE image{};
  ASSERT_EQ(BaseImage_CreateXRGB8(4, 4, &image), 0);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) BaseImage_SetPixel(&image, x, y, 10 * x, 20 * y, 7, 255);
  EXPECT_EQ(TransferImageRectToGraph(nullptr, nullptr, nullptr, 0, &image, nullptr, standin::RECT{1, 2, 3, 4}, 0, 0, 1),
            -1);  // before the start
  StartSoftwareScreen();
  const Bytes png = PatternPng(6, 3);
  const int graph = CreateGraphFromMemoryImage(png.data(), static_cast<int>(png.size()));
  ASSERT_GT(graph, 0);
  ASSERT_EQ(
      TransferImageRectToGraph(nullptr, nullptr, nullptr, 0, &image, nullptr, standin::RECT{1, 2, 3, 4}, 3, 1, graph),
      0);
  std::vector<std::uint32_t> expected = PatternColors(0, 0, 6, 3);
  // Image pixel (1 + dx, 2 + dy) lands on graph pixel (3 + dx, 1 + dy).
  for (int dy = 0; dy < 2; ++dy)
    for (int dx = 0; dx < 2; ++dx)
      expected[static_cast<std::size_t>((1 + dy) * 6 + 3 + dx)] =
          (static_cast<std::uint32_t>(10 * (1 + dx)) << 16) | (static_cast<std::uint32_t>(20 * (2 + dy)) << 8) | 7u;
  EXPECT_EQ(GraphColors(graph), expected);
  ASSERT_NE(GetGraphHandleData(graph)->reloadSource, nullptr);
  EXPECT_NE(GetGraphHandleData(graph)->reloadSource->memImage, nullptr);  // still the memory image
  EXPECT_EQ(GetGraphHandleData(graph)->reloadSource->image, nullptr);
  BaseImage_Free(&image);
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

// The pattern as top-down 24-bit bitmap rows (blue, green, red), each
// padded to 4 bytes; `bottomUp` stores the last row first.
std::vector<std::uint8_t> PatternBitmapRows(int width, int height, bool bottomUp) {
  const int stride = (width * 3 + 3) / 4 * 4;
  std::vector<std::uint8_t> rows(static_cast<std::size_t>(stride) * height, 0);
  for (int y = 0; y < height; ++y) {
    std::uint8_t* row = rows.data() + static_cast<std::size_t>(bottomUp ? height - 1 - y : y) * stride;
    for (int x = 0; x < width; ++x) {
      const std::uint32_t c = PatternColor(x, y);
      row[x * 3] = static_cast<std::uint8_t>(c);
      row[x * 3 + 1] = static_cast<std::uint8_t>(c >> 8);
      row[x * 3 + 2] = static_cast<std::uint8_t>(c >> 16);
    }
  }
  return rows;
}

standin::BITMAPINFO BitmapHeader(int width, int height) {
  standin::BITMAPINFO info{};
  info.bmiHeader = standin::BITMAPINFOHEADER{
      sizeof(standin::BITMAPINFOHEADER), width, height, 1, 24, standin::BI_RGB, 0, 0, 0, 0, 0};
  return info;
}

// A DIB section is read under the colour description given; a transfer
// from it keeps a copy of its pixels to restore from once it is gone.
TEST_F(GraphLoadTest, DibSectionsTransferIntoGraphsUnderAColourDescription) {
  StartSoftwareScreen();
  constexpr int kWidth = 5;
  constexpr int kHeight = 2;
  const std::vector<std::uint8_t> rows = PatternBitmapRows(kWidth, kHeight, false);
  const standin::BITMAPINFO info = BitmapHeader(kWidth, -kHeight);
  ColorData rgb;
  ColorData_SetRGB24(&rgb);
  const int graph = CreateEmptyGraph(kWidth, kHeight);
  ASSERT_GT(graph, 0);

  standin::HBITMAP section = CreateDIBGraph(&info, rows.data());
  ASSERT_NE(section, nullptr);
  ASSERT_EQ(TransferImageToGraph(&rgb, section, nullptr, 1, nullptr, nullptr, 0, 0, graph), 0);
  EXPECT_EQ(GraphColors(graph), PatternColors(0, 0, kWidth, kHeight));
  const GraphReloadSource* source = GetGraphHandleData(graph)->reloadSource;
  ASSERT_NE(source, nullptr);
  ASSERT_NE(source->image, nullptr);
  ASSERT_TRUE(standin::DeleteObject(section));
  ASSERT_EQ(FillGraphColor(graph, 0, 0, 0, 0), 0);
  Graphics_ReloadGraphsFromSources();
  EXPECT_EQ(GraphColors(graph), PatternColors(0, 0, kWidth, kHeight));

  // A rectangle of a section: image row 0, columns 1-2, to graph (0, 1).
  section = CreateDIBGraph(&info, rows.data());
  ASSERT_EQ(
      TransferImageRectToGraph(&rgb, section, nullptr, 1, nullptr, nullptr, standin::RECT{1, 0, 3, 1}, 0, 1, graph), 0);
  std::vector<std::uint32_t> expected = PatternColors(0, 0, kWidth, kHeight);
  expected[kWidth] = PatternColor(1, 0);
  expected[kWidth + 1] = PatternColor(2, 0);
  EXPECT_EQ(GraphColors(graph), expected);

  // Refused: no section, and a description whose rows are wider than the
  // section's (5 pixels of 4 bytes against rows of 16 bytes).
  ColorData argb;
  ColorData_SetARGB8(&argb);
  EXPECT_EQ(TransferImageToGraph(&rgb, nullptr, nullptr, 1, nullptr, nullptr, 0, 0, graph), -1);
  EXPECT_EQ(TransferImageToGraph(&argb, section, nullptr, 1, nullptr, nullptr, 0, 0, graph), -1);
  EXPECT_EQ(
      TransferImageRectToGraph(&argb, section, nullptr, 1, nullptr, nullptr, standin::RECT{0, 0, 1, 1}, 0, 0, graph),
      -1);
  EXPECT_EQ(GraphColors(graph), expected);
  ASSERT_TRUE(standin::DeleteObject(section));
}

// A bitmap given to a load request with its rows becomes the graph (here a
// bottom-up one, drawn through GDI, mirrored), with its alpha bitmap; the
// graph restores from its own copy of the converted pixels.
TEST_F(GraphLoadTest, BitmapsLoadIntoNewGraphsWithTheirAlphaBitmaps) {
  StartSoftwareScreen();
  constexpr int kWidth = 4;
  constexpr int kHeight = 3;
  const std::vector<std::uint8_t> rows = PatternBitmapRows(kWidth, kHeight, true);
  const standin::BITMAPINFO info = BitmapHeader(kWidth, kHeight);
  const std::vector<std::uint8_t> alphaRows(rows.size(), 0x80);
  auto load = [&](const standin::BITMAPINFO* bitmap, const standin::BITMAPINFO* alpha, int reverse) {
    GraphLoadRequest request{};
    Graphics_InitGraphLoadParams(&request.params);
    request.handle = -1;
    request.bitmapInfo = bitmap;
    request.bitmapBits = rows.data();
    request.alphaBitmapInfo = alpha;
    request.alphaBitmapBits = alphaRows.data();
    request.reverse = reverse;
    const int graph = Graphics_RunLoadRequest(&request);
    Graphics_ReleaseGraphSetupParams(&request.params.setup);
    return graph;
  };

  const int mirrored = load(&info, nullptr, 1);
  ASSERT_GT(mirrored, 0);
  EXPECT_EQ(GraphColors(mirrored), PatternColors(0, 0, kWidth, kHeight, kWidth));
  const GraphReloadSource* source = GetGraphHandleData(mirrored)->reloadSource;
  ASSERT_NE(source, nullptr);
  ASSERT_NE(source->image, nullptr);
  ASSERT_EQ(FillGraphColor(mirrored, 0, 0, 0, 0), 0);
  Graphics_ReloadGraphsFromSources();
  EXPECT_EQ(GraphColors(mirrored), PatternColors(0, 0, kWidth, kHeight, kWidth));

  const int withAlpha = load(&info, &info, 0);
  ASSERT_GT(withAlpha, 0);
  EXPECT_EQ(GraphColors(withAlpha), PatternColors(0, 0, kWidth, kHeight));
  const MEMIMG& soft = GetGraphHandleData(withAlpha)->softImage;
  ASSERT_NE(soft.shared->hasAlpha, 0);
  EXPECT_EQ(testsupport::ReadSoftPixel(soft, 1, 1) >> 24, 0x80u);

  // A bitmap that cannot be converted leaves no handle behind.
  const standin::BITMAPINFO empty = BitmapHeader(0, kHeight);
  const int before = GetGraphHandleCount();
  EXPECT_EQ(load(&empty, nullptr, 0), -1);
  EXPECT_EQ(load(&info, &empty, 0), -1);
  EXPECT_EQ(GetGraphHandleCount(), before);
}

// A soft image becomes a graph of its pixels; nothing else that is not a
// live soft image does.
TEST_F(GraphLoadTest, SoftImagesBecomeGraphsOfTheirPixels) {
  StartSoftwareScreen();
  SoftImage_RegisterHandleType();  // already there when the start-up made it
  const int soft = CreateSoftImageXRGB8(5, 3);
  ASSERT_NE(soft, -1);
  BASEIMAGE* image = SoftImage_GetBaseImage(soft);
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 5; ++x) {
      const std::uint32_t c = graphicstest::PatternColor(x, y);
      BaseImage_SetPixel(image, x, y, static_cast<int>(c >> 16), static_cast<int>((c >> 8) & 0xFF),
                         static_cast<int>(c & 0xFF), 255);
    }
  }
  const int graph = CreateGraphFromSoftImage(soft);
  ASSERT_GT(graph, 0);
  EXPECT_EQ(GraphColors(graph), PatternColors(0, 0, 5, 3));
  for (const int notSoft : {-1, 0, graph}) EXPECT_EQ(CreateGraphFromSoftImage(notSoft), -1) << notSoft;
  ASSERT_EQ(DeleteSoftImageHandle(soft), 0);
  EXPECT_EQ(CreateGraphFromSoftImage(soft), -1);
  EXPECT_EQ(GetGraphHandleCount(), 1);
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

// The loads from memory may be queued with the image and the alpha image
// freed as soon as the calls return: the graphs still get their pixels,
// the same as loads run at once. Without loader threads the first use runs
// the job; with them a loader does.
TEST_F(GraphLoadTest, AsynchronousMemoryLoadsLetTheCallerFreeTheImagesAtOnce) {
  StartSoftwareScreen();
  const Bytes png = PatternPng(6, 4);
  const Bytes alphaPng = testsupport::BuildRgbPng(6, 4, [](int x, int y) { return 0x102030u * (x + 2 * y); });
  const auto copyOf = [](const Bytes& bytes) {
    auto* copy = new std::uint8_t[bytes.size()];
    std::memcpy(copy, bytes.data(), bytes.size());
    return copy;
  };
  const auto size = [](const Bytes& bytes) { return static_cast<int>(bytes.size()); };
  const auto pixels = [](int graph) {
    const GraphHandleData* data = GetGraphHandleData(graph);
    return data != nullptr ? testsupport::ReadSoftPixels(data->softImage) : std::vector<std::uint32_t>{};
  };
  const int reference = CreateGraphFromMemoryImage(png.data(), size(png), alphaPng.data(), size(alphaPng));
  ASSERT_GT(reference, 0);
  for (const int threads : {0, 2}) {
    SCOPED_TRACE(threads);
    ASyncLoad_ResetForTests();
    ASSERT_EQ(ASyncLoad_Initialize(Thread_GetCurrentId()), 0);
    if (threads > 0) ASSERT_EQ(ASyncLoad_SetupThreads(threads), 0);
    const int rebuilt = CreateGraphFromMemoryImage(png.data(), size(png));
    ASSERT_GT(rebuilt, 0);
    SetUseASyncLoad(1);
    std::uint8_t* image = copyOf(png);
    std::uint8_t* alpha = copyOf(alphaPng);
    const int withAlpha = CreateGraphFromMemoryImage(image, size(png), alpha, size(alphaPng));
    delete[] image;
    delete[] alpha;
    image = copyOf(png);
    EXPECT_EQ(RebuildGraphFromMemory(image, size(png), rebuilt, nullptr, 0, 1, 1), 0);
    delete[] image;
    SetUseASyncLoad(0);
    ASSERT_GT(withAlpha, 0);
    EXPECT_EQ(pixels(withAlpha), pixels(reference));
    EXPECT_EQ(GraphColors(rebuilt), PatternColors(0, 0, 6, 4, 6));
    // The reload sources hold their own copies too.
    const GraphReloadSource* source = GetGraphHandleData(withAlpha)->reloadSource;
    ASSERT_NE(source, nullptr);
    ASSERT_EQ(source->memSize, size(png));
    EXPECT_EQ(std::memcmp(source->memImage, png.data(), png.size()), 0);
    ASSERT_EQ(source->alphaMemSize, size(alphaPng));
    EXPECT_EQ(std::memcmp(source->alphaMemImage, alphaPng.data(), alphaPng.size()), 0);
    DeleteGraphHandle(withAlpha);
    DeleteGraphHandle(rebuilt);
  }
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

// With asynchronous loading on, a divided load hands its pieces back at
// once, each pending until the job has run (without loader threads, on first
// use; with them, on a loader); the job keeps its own copy of the image. A
// job whose image does not load takes every piece away.
TEST_F(GraphLoadTest, AsynchronousDividedLoadsLeaveEveryPiecePendingUntilTheJobEnds) {
  StartSoftwareScreen();
  const Bytes png = PatternPng(10, 5);
  const Bytes junk(40, 0x5A);
  for (const int threads : {0, 2}) {
    SCOPED_TRACE(threads);
    ASyncLoad_ResetForTests();
    ASSERT_EQ(ASyncLoad_Initialize(Thread_GetCurrentId()), 0);
    if (threads > 0) ASSERT_EQ(ASyncLoad_SetupThreads(threads), 0);
    auto* image = new std::uint8_t[png.size()];
    std::memcpy(image, png.data(), png.size());
    const int before = GetGraphHandleCount();
    SetUseASyncLoad(1);
    int handles[5];
    ASSERT_EQ(CreateDividedGraphsFromMemoryImage(image, static_cast<int>(png.size()), 5, 3, 2, 3, 2, handles), 0);
    delete[] image;
    int failing[2];
    ASSERT_EQ(
        CreateDividedGraphsFromMemoryImage(junk.data(), static_cast<int>(junk.size()), 2, 2, 1, 1, 1, failing), 0);
    SetUseASyncLoad(0);
    if (threads == 0) {
      for (const int piece : handles) EXPECT_EQ(Handle_GetASyncLoadState(piece), 1);
      for (const int piece : failing) EXPECT_EQ(Handle_GetASyncLoadState(piece), 1);
    }
    for (int i = 0; i < 5; ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(GraphColors(handles[i]), PatternColors((i % 3) * 3, (i / 3) * 2, 3, 2));
      EXPECT_EQ(Handle_GetASyncLoadState(handles[i]), 0);
    }
    EXPECT_EQ(GetGraphHandleData(handles[0])->reloadSource->refCount, 5);
    for (const int piece : failing) EXPECT_EQ(IsValidGraph(piece), 0);
    EXPECT_EQ(GetGraphHandleCount(), before + 5);  // neither base graph stayed
    for (const int piece : handles) DeleteGraphHandle(piece);
  }
  ASyncLoad_ResetForTests();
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

// An 8-bit palette image of the given size; pixel (x, y) takes index
// (x + 3y) mod `indices`.
BASEIMAGE PaletteImage(int width, int height, int indices, int alphaFlag = 0) {
  BASEIMAGE image{};
  EXPECT_EQ(BaseImage_CreatePal8(width, height, &image, alphaFlag), 0);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      static_cast<std::uint8_t*>(image.Pixels)[y * image.Pitch + x] = static_cast<std::uint8_t>((x + 3 * y) % indices);
  return image;
}

TEST_F(GraphLoadTest, PaletteImagesKeepTheirPaletteUnlessAlphaOrOptionBForbidIt) {
  StartSoftwareScreen();
  struct Case {
    const char* what;
    int alphaFlag;
    bool withAlphaImage;
    bool optionB;
    bool palette;
  };
  const Case cases[] = {
      {"plain palette image", 0, false, true, true},
      {"option B off", 0, false, false, false},
      {"with an alpha image", 0, true, true, false},
      {"palette with alpha in software", 1, false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetGraphCreateOptionB(c.optionB ? 1 : 0);
    BASEIMAGE image = PaletteImage(5, 4, 200, c.alphaFlag);
    BASEIMAGE alpha{};
    if (c.withAlphaImage) {
      ASSERT_EQ(BaseImage_CreateXRGB8(5, 4, &alpha), 0);
      BaseImage_Fill(&alpha, 255, 255, 255, 255);
    }
    const int graph = CreateGraphFromBaseImage(&image, c.withAlphaImage ? &alpha : nullptr);
    ASSERT_GT(graph, 0);
    const GraphImageOrig* orig = GetGraphHandleData(graph)->image;
    EXPECT_EQ(orig->desc.palette != 0, c.palette);
    EXPECT_EQ(orig->softImage.shared->hasPalette != 0, c.palette);
    // Either way the graph shows the image's colours (a palette graph's
    // pixels are indices into its palette).
    const std::vector<std::uint32_t> pixels = GraphColors(graph);
    for (int y = 0; y < 4; ++y) {
      for (int x = 0; x < 5; ++x) {
        const int index = (x + 3 * y) % 200;
        const ColorPaletteEntry& e = image.ColorData.Palette[index];
        std::uint32_t shown = pixels[static_cast<std::size_t>(y * 5 + x)];
        if (c.palette) {
          EXPECT_EQ(shown, static_cast<std::uint32_t>(index));
          shown = MemImg_Load32(orig->softImage.shared->palette + shown * 4) & 0xFFFFFFu;
        }
        EXPECT_EQ(shown, static_cast<std::uint32_t>(e.Red) << 16 | static_cast<std::uint32_t>(e.Green) << 8 | e.Blue)
            << x << "," << y;
      }
    }
    DeleteGraphHandle(graph);
    BaseImage_Free(&image);
    if (c.withAlphaImage) BaseImage_Free(&alpha);
  }
  SetGraphCreateOptionB(1);
}

TEST_F(GraphLoadTest, PaletteGraphsKeyOutTheFirstEntryOfTheTransparentColour) {
  StartSoftwareScreen();
  SetGraphTransparentColor(255, 0, 255);
  const struct {
    int firstMagenta;  // -1: none
    std::uint32_t expectedIndex;  // none keyed out when no entry has the colour
  } cases[] = {{37, 37}, {130, 130}, {-1, kNoPaletteIndex}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.firstMagenta);
    BASEIMAGE image = PaletteImage(6, 6, 250);
    for (ColorPaletteEntry& e : image.ColorData.Palette) e = ColorPaletteEntry{1, 2, 3, 0};
    if (c.firstMagenta >= 0) {
      image.ColorData.Palette[c.firstMagenta] = ColorPaletteEntry{255, 0, 255, 0};
      image.ColorData.Palette[200] = ColorPaletteEntry{255, 0, 255, 0};  // a later one is not taken
    }
    const int graph = CreateGraphFromBaseImage(&image);
    ASSERT_GT(graph, 0);
    const MEMIMG_SHARED* shared = GetGraphHandleData(graph)->image->softImage.shared;
    ASSERT_EQ(shared->hasPalette, 1);
    EXPECT_EQ(shared->useTransparentColor, 1);
    EXPECT_EQ(shared->transparentColor, c.expectedIndex);
    DeleteGraphHandle(graph);
    BaseImage_Free(&image);
  }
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

TEST_F(GraphLoadTest, DevicePaletteTexturesTakeFourBitsWhenEveryIndexIsBelowSixteen) {
  StartDevice();
  device_->palette4 = true;
  const struct {
    int indices;
    int recordedMax;  // 0 and 255 mean "not recorded": the pixels are scanned
    int colorBits;
  } cases[] = {{16, 0, 4}, {17, 0, 8}, {10, 255, 4}, {200, 9, 4}, {5, 40, 8}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.indices << " indices, recorded " << c.recordedMax);
    BASEIMAGE image = PaletteImage(10, 5, c.indices);  // (x + 3y) reaches 21
    image.ColorData.MaxPaletteIndex = c.recordedMax;
    const int graph = CreateGraphFromBaseImage(&image);
    ASSERT_GT(graph, 0);
    const TextureFormatDesc& desc = GetGraphHandleData(graph)->image->desc;
    EXPECT_EQ(desc.palette, 1);
    EXPECT_EQ(desc.colorBits, c.colorBits);
    DeleteGraphHandle(graph);
    BaseImage_Free(&image);
  }
}

TEST_F(GraphLoadTest, DeviceTransfersConvertWhatTheBackEndCannotTake) {
  StartDevice();
  SetGraphCreateOptionB(0);  // a plain texture, so that the transfer is asked about
  for (const bool convert : {false, true}) {
    SCOPED_TRACE(convert);
    device_->convertImages = convert;
    device_->Clear();
    BASEIMAGE image = PaletteImage(4, 4, 50);
    const int graph = CreateGraphFromBaseImage(&image);
    ASSERT_GT(graph, 0);
    EXPECT_EQ(device_->Calls("QueryTransferConversion"), std::vector<std::string>{"QueryTransferConversion 1 0"});
    EXPECT_EQ(device_->lastTransferPixelBytes, convert ? 4 : 1);
    DeleteGraphHandle(graph);
    BaseImage_Free(&image);
  }
  SetGraphCreateOptionB(1);
}


// Image files of each format inside an archive (stored, packed and
// Huffman-coded) load, reload into a graph and divide as the loose file
// and the memory image of the same bytes do.
TEST_F(GraphLoadTest, ImagesInAnArchiveLoadAsLooseFilesAndMemoryImagesDo) {
  StartSoftwareScreen();
  ArchiveTable_ResetForTests();
  const struct {
    const char* name;
    Bytes bytes;
  } cases[] = {{"a.png", PatternPng(7, 5)}, {"b.bmp", PatternBmp(9, 4)}, {"c.tga", PatternTga(5, 6)}};
  testsupport::ArchiveBuilder builder;
  builder.keyString = "GraphKey";
  int k = 0;
  for (const auto& c : cases) {
    const std::string data(c.bytes.begin(), c.bytes.end());
    builder.AddFile(std::string("Pics/") + c.name, data, {k == 1, k == 2});
    builder.AddFile(std::string("Pics/lz_") + c.name, data, {true, k != 0});
    ++k;
  }
  const Bytes archive = builder.Build().bytes;
  folder_.WriteFile("Data.velk", std::string(archive.begin(), archive.end()));
  SetArchiveExtension("velk");
  SetArchiveKeyString("GraphKey");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const int loose = LoadGraphFromFile(File(std::string("Loose/") + c.name, c.bytes).c_str());
    const int memory = CreateGraphFromMemoryImage(c.bytes.data(), static_cast<int>(c.bytes.size()));
    const std::string inside = standin::core::WideToUtf8(folder_.WindowsPath(std::string("Data/Pics/") + c.name));
    const std::string insideLz = standin::core::WideToUtf8(folder_.WindowsPath(std::string("Data/Pics/lz_") + c.name));
    const int archived = LoadGraphFromFile(inside.c_str());
    const int archivedLz = LoadGraphFromFile(insideLz.c_str());
    ASSERT_GT(loose, 0);
    ASSERT_GT(memory, 0);
    ASSERT_GT(archived, 0);
    ASSERT_GT(archivedLz, 0);
    EXPECT_EQ(GraphColors(memory), GraphColors(loose));
    EXPECT_EQ(GraphColors(archived), GraphColors(loose));
    EXPECT_EQ(GraphColors(archivedLz), GraphColors(loose));
    FillGraphColor(loose, 0, 0, 0, 0);
    EXPECT_EQ(ReloadGraphFromFile(inside.c_str(), loose, 0), 0);
    EXPECT_EQ(GraphColors(loose), GraphColors(memory));
    int handles[2] = {0, 0};
    int w = 0, h = 0;
    GetGraphSize(memory, &w, &h);
    EXPECT_EQ(LoadDividedGraphsFromFile(insideLz.c_str(), 2, 2, 1, w / 2, h, handles), 0);
    EXPECT_GT(handles[1], 0);
  }
  ArchiveTable_ResetForTests();
}

}  // namespace
