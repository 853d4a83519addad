// Start-up and shut-down of the graphics, the restore of graphs after a
// device loss (built-in reloader and the program's own function) and the
// internal textures.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "DxBaseImage.h"
#include "DxFile.h"
#include "DxFont.h"
#include "DxGraphics.h"
#include "DxMath.h"
#include "DxMemory.h"
#include "Library/Graphics/GraphLoadFixture.h"
#include "Support/FontDataWriter.h"

namespace {

using namespace GameLib;
using graphicstest::GraphColors;
using graphicstest::PatternColors;
using graphicstest::PatternPng;

class GraphicsStartupTest : public graphicstest::GraphLoadTestBase {};

int restoreCalls = 0;
void CountingRestore() { ++restoreCalls; }

// Every path the installed stream table is asked to open.
std::vector<std::u16string> openedPaths;
FileStreamHandle (*realOpen)(const char16_t*, int, int, int) = nullptr;
FileStreamHandle CountingOpen(const char16_t* path, int cacheFlag, int blockReadFlag, int threadReadFlag) {
  openedPaths.emplace_back(path);
  return realOpen(path, cacheFlag, blockReadFlag, threadReadFlag);
}
int OpensOf(const std::u16string& path) {
  int count = 0;
  for (const std::u16string& opened : openedPaths) count += opened == path ? 1 : 0;
  return count;
}

TEST_F(GraphicsStartupTest, StartWithoutAScreenSizeAndShutDownAgain) {
  Graphics_ResetForTests();
  const int allocations = GetMemAllocCount();
  ASSERT_EQ(Graphics_Startup(), 0);
  EXPECT_EQ(ScreenModeSettings.screenWidth, 640);
  EXPECT_EQ(ScreenModeSettings.screenHeight, 480);
  EXPECT_EQ(GetScreenColorBits(), 16);
  ASSERT_TRUE(MemImg_IsReady(&SoftwareDrawTargets.screen));
  EXPECT_EQ(SoftwareDrawTargets.screen.width, 640);
  EXPECT_EQ(SoftwareDrawTargets.screen.shared->format, MEMIMG_FORMAT_RGB565);
  EXPECT_EQ(SoftwareDrawTargets.target, &SoftwareDrawTargets.screen);
  EXPECT_EQ(HasGraphRestoreCallback(), 1);
  EXPECT_NE(GraphicsSystemFlags.lastFlipTime, 0u);
  // The projection's default aspect (height / width) follows the screen,
  // from the start-up's 640 x 480 to any later size.
  auto aspect = [] {
    Matrix4x4D m{};
    EXPECT_EQ(BuildPerspectiveMatrixDouble(&m, 1.0, 1.0, 100.0, -1.0), 0);
    return m.m[0][0] / m.m[1][1];
  };
  EXPECT_DOUBLE_EQ(aspect(), 0.75);
  Graphics_SetMainScreenSize(800, 200);
  EXPECT_DOUBLE_EQ(aspect(), 0.25);
  Graphics_SetMainScreenSize(640, 480);

  const auto png = PatternPng(5, 5);
  const int graph = CreateGraphFromMemoryImage(png.data(), static_cast<int>(png.size()));
  ASSERT_GT(graph, 0);
  EXPECT_EQ(DrawGraphAt(3, 3, graph, 0), 0);
  EXPECT_EQ(Graphics_Startup(), 0);  // already running
  EXPECT_EQ(Graphics_Shutdown(), 0);
  EXPECT_EQ(IsValidGraph(graph), 0);
  EXPECT_EQ(GraphicsSetupState.setUp, 0);
  EXPECT_FALSE(MemImg_IsReady(&SoftwareDrawTargets.screen));
  EXPECT_EQ(DrawGraphAt(3, 3, graph, 0), -1);
  EXPECT_EQ(Graphics_Shutdown(), 0);
  EXPECT_EQ(GetMemAllocCount(), allocations);
}

// The fixtures end a started graphics system with the resets for tests, the
// handle tables' before or after the graphics': whichever the order, the
// font system the start-up brought up goes with them, so that the next
// start brings it up again and makes fonts.
TEST_F(GraphicsStartupTest, AResetForTestsLetsTheNextStartMakeFonts) {
  testsupport::FontDataSpec described;
  described.size = 12;
  described.glyphs = {testsupport::FontDataGlyphFromRows(u'A', {"#.", ".#"}, 1, 0, 1, 3)};
  const testsupport::Bytes image = testsupport::MakeFontDataFile(described);
  for (const bool handlesFirst : {false, true}) {
    SCOPED_TRACE(handlesFirst ? "handle tables first" : "graphics first");
    StartSoftwareScreen();
    if (handlesFirst) Handle_ResetForTests();
    Graphics_ResetForTests();
    Handle_ResetForTests();
    ASSERT_EQ(Graphics_Startup(), 0);
    FontCreateSettingsRecord settings;
    CaptureFontCreateSettings(&settings);
    const int font = CreateFontHandleFromData(&settings, image.data(), static_cast<int>(image.size()), 0, -1, 0);
    EXPECT_GT(font, 0);
    EXPECT_EQ(GetFontHandleSize(font), 12);
    EXPECT_EQ(Graphics_Shutdown(), 0);
  }
}

TEST_F(GraphicsStartupTest, DeviceStartRunsTheBackEndStepsInOrder) {
  Graphics_ResetForTests();
  device_ = std::make_unique<testsupport::RecordingGraphicsBackend>();
  ASSERT_EQ(Graphics_Startup(), 0);
  std::vector<std::string> steps;
  for (const std::string& line : device_->journal)
    if (line == "Startup" || line == "SetupDevice" || line == "StartupSecondStep" || line == "Flip") steps.push_back(line);
  const std::vector<std::string> expected = {"Startup", "SetupDevice", "StartupSecondStep", "Flip", "Flip",
                                             "Flip",    "Flip",        "Flip",              "Flip"};
  EXPECT_EQ(steps, expected);
  // The start-up's flips, like the program's, run as flips: nothing in them
  // waits for an inactive window.
  EXPECT_EQ(device_->flipFlags, std::vector<int>(6, 1));
  EXPECT_EQ(GraphicsWindowLink.startupOrFlipInProgress, 0);
  EXPECT_FALSE(MemImg_IsReady(&SoftwareDrawTargets.screen));  // a device draws
  // A shader constant buffer keeps its CPU copy in its own record; the end
  // of the graphics releases its device buffer.
  const int constants = Handle_Add(HandleType_ShaderConstantBuffer, 0, -1);
  ASSERT_GT(constants, 0);
  auto* record = reinterpret_cast<ConstantBufferHandleData*>(Handle_GetData(constants));
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->data, record->storage);
  device_->Clear();
  EXPECT_EQ(Graphics_Shutdown(), 0);
  EXPECT_EQ(device_->Calls("Shutdown").size(), 1u);
  EXPECT_EQ(device_->Calls("ReleaseConstantBuffer"),
            std::vector<std::string>{"ReleaseConstantBuffer " + std::to_string(constants)});
}

// Every graph's software image overwritten, as a lost device loses its
// textures.
void WipeAllImages(const std::vector<int>& graphs) {
  for (int graph : graphs) MemImg_FillRaw(&GetGraphHandleData(graph)->image->softImage, nullptr, 0x010101);
}

TEST_F(GraphicsStartupTest, BuiltInReloaderBringsBackThePixelsOfEverySource) {
  StartSoftwareScreen();
  SetLogOutput(1);
  const auto png = PatternPng(11, 7);
  const int fromFile = LoadGraphFromFile(File("Data/f.png", png).c_str());
  const int fromMemory = CreateGraphFromMemoryImage(png.data(), static_cast<int>(png.size()), nullptr, 0, 1, 1);
  int pieces[4];
  ASSERT_EQ(LoadDividedGraphsFromFile(File("Data/d.png", png).c_str(), 4, 2, 2, 5, 3, pieces), 0);
  BASEIMAGE image{};
  ASSERT_EQ(BaseImage_CreateXRGB8(3, 2, &image), 0);
  BaseImage_Fill(&image, 9, 8, 7, 255);
  const int transferred = CreateEmptyGraph(3, 2);
  ASSERT_EQ(TransferImageToGraph(nullptr, nullptr, nullptr, 0, &image, nullptr, 0, 0, transferred), 0);
  const int fromImage = CreateGraphFromBaseImage(&image, nullptr);
  BaseImage_Free(&image);
  const int empty = CreateEmptyGraph(4, 4);
  const std::vector<int> graphs = {fromFile, fromMemory, pieces[0], pieces[3], transferred, fromImage, empty};
  for (int graph : graphs) ASSERT_GT(graph, 0);
  std::vector<std::vector<std::uint32_t>> before;
  for (int graph : graphs) before.push_back(GraphColors(graph));

  WipeAllImages(graphs);
  StreamFunctionTable* table = GetStreamFunctionTable();
  realOpen = table->Open;
  table->Open = CountingOpen;
  openedPaths.clear();
  Graphics_ReloadGraphsFromSources();
  table->Open = realOpen;
  // The four pieces share one source: their file is read once.
  EXPECT_EQ(OpensOf(folder_.WindowsPath("Data/d.png")), 1);
  EXPECT_EQ(OpensOf(folder_.WindowsPath("Data/f.png")), 1);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(GraphColors(graphs[static_cast<std::size_t>(i)]), before[static_cast<std::size_t>(i)]) << i;
  EXPECT_EQ(GraphColors(pieces[3]), PatternColors(5, 3, 5, 3));
  // A graph made straight from an image and an empty graph have no source.
  EXPECT_EQ(GraphColors(fromImage), std::vector<std::uint32_t>(6, 0x010101));
  EXPECT_EQ(GraphColors(empty), std::vector<std::uint32_t>(16, 0x010101));
  EXPECT_TRUE(logFile_.Contains("グラフィックを復帰します"));
  EXPECT_TRUE(logFile_.Contains("グラフィックの復帰が完了しました"));

  // A file that went away is logged and its graph kept, the rest restored.
  WipeAllImages({fromFile, fromMemory});
  std::filesystem::remove(folder_.Path("Data/f.png"));
  Graphics_ReloadGraphsFromSources();
  EXPECT_TRUE(logFile_.Contains("Image File Load Error : "));
  EXPECT_EQ(IsValidGraph(fromFile), 1);
  EXPECT_EQ(GraphColors(fromFile), std::vector<std::uint32_t>(77, 0x010101));
  EXPECT_EQ(GraphColors(fromMemory), before[1]);
}

TEST_F(GraphicsStartupTest, DeviceRestoreReloadsGraphsAndRemakesInternalTextures) {
  StartDevice(1024, 1);
  const auto png = PatternPng(6, 6);
  const int graph = CreateGraphFromMemoryImage(png.data(), static_cast<int>(png.size()));
  const int white = Graphics_GetWhiteTextureGraph();
  ASSERT_GT(white, 0);
  EXPECT_EQ(Graphics_GetWhiteTextureGraph(), white);
  EXPECT_EQ(GetGraphHandleData(white)->libraryInternal, 1);
  EXPECT_GT(Graphics_GetNoiseTextureGraph(), 0);
  SetGraphRestoreCallback(nullptr);
  device_->Clear();

  ASSERT_EQ(Graphics_RestoreAfterDeviceLoss(), 0);
  ASSERT_FALSE(device_->journal.empty());
  EXPECT_EQ(device_->journal[0], "RestoreOrChangeSetup");
  EXPECT_EQ(device_->Calls("TransferImage"), std::vector<std::string>{"TransferImage " + std::to_string(graph) + " 0 0 6 6 0 0 0 1 0"});
  EXPECT_EQ(IsValidGraph(white), 0);
  EXPECT_EQ(GetGraphHandleCount(), 1);
  const int whiteAgain = Graphics_GetWhiteTextureGraph();
  EXPECT_GT(whiteAgain, 0);
  EXPECT_NE(whiteAgain, white);

  // The program's own restore function runs in place of the reloader.
  restoreCalls = 0;
  SetGraphRestoreCallback(CountingRestore);
  device_->Clear();
  Graphics_RestoreAfterDeviceLoss();
  EXPECT_EQ(restoreCalls, 1);
  EXPECT_TRUE(device_->Calls("TransferImage").empty());
  SetGraphRestoreCallback(nullptr);
  EXPECT_EQ(HasGraphRestoreCallback(), 1);
  device_->Clear();
  Graphics_RestoreAfterDeviceLoss();
  EXPECT_EQ(device_->Calls("TransferImage").size(), 1u);
}

}  // namespace
