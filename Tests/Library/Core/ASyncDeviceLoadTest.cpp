// Asynchronous loads on every renderer the library starts on, through the
// library's own start: a movie loaded as a graph, and fonts (by name and
// from font data) when there are more of them than loader threads. A job
// that waits for itself, or for a second job queued behind it, never
// returns: such a test hangs, and the test program's hang report and the
// test driver's time limit end it.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "DxChar.h"
#include "DxFont.h"
#include "DxGraphics.h"
#include "DxHandle.h"
#include "DxMovie.h"
#include "DxSoftImage.h"
#include "DxSystem.h"
#include "Graphics/RecordDeviceSetting.h"
#include "Library/Window/EachRendererFixture.h"
#include "RuDSyncLoad.h"
#include "Support/FontDataWriter.h"
#include "Support/ImageFileWriter.h"
#include "Support/TheoraFileWriter.h"
#include "Windows/DxWindow.h"
#include "standin/d3d11record.h"
#include "standin/d3d9record.h"
#include "standin/user32.h"

namespace {

using namespace GameLib;
using windowtest::RendererParam;
using Bytes = std::vector<std::uint8_t>;

class ASyncDeviceLoadTest : public windowtest::WindowFixture, public ::testing::WithParamInterface<RendererParam> {
 protected:
  void SetUp() override {
    WindowFixture::SetUp();
    ResetLibrary();
    Char_ResetForTests();
    SetCharCodeFormat(CharFormat_Utf8);
    if (GetParam().device != nullptr) {
      setenv("STANDIN_GRAPHICS_DEVICE", GetParam().device, 1);
      standin::ApplyRecordGraphicsDeviceSetting();
      unsetenv("STANDIN_GRAPHICS_DEVICE");
    }
    WindowState.windowMode = 1;
    ASSERT_EQ(SetUseHardwareRenderer(GetParam().device != nullptr ? 1 : 0), 0);
    ASSERT_EQ(ConfigureScreenMode(640, 480, 32, 0), 0);
    ASSERT_EQ(InitializeLibrary(), 0);
    ASSERT_EQ(IsHardwareRendering() != 0, GetParam().device != nullptr);
  }
  void TearDown() override {
    SetUseASyncLoad(0);
    // The end waits for every job still queued: a job that cannot end
    // hangs here too.
    EXPECT_EQ(TerminateLibrary(), 0);
    ResetLibrary();
    standin::d3d11record::Unregister();
    standin::d3d9record::Unregister();
    WindowFixture::TearDown();
  }
  static void ResetLibrary() {
    LibraryStartup_ResetForTests();
    Graphics_ResetForTests();
  }
  // Writes `bytes` as the file `name` of the test's folder; its path.
  std::string File(const std::string& name, const Bytes& bytes) const {
    const std::string path = log_.Folder() + "/" + name;
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path;
  }
  // A 32 x 16 Theora movie of `frames` frames as the file clip.ogv; its path.
  std::string MovieFile(int frames) const {
    testsupport::TheoraMovieSpec described;
    described.Width = 32;
    described.Height = 16;
    described.Frames = frames;
    return File("clip.ogv", testsupport::BuildTheoraMovie(described));
  }
  // A pixel shader the device in use takes. Direct3D 9 code: a version
  // word, then the end word; Direct3D 11: the record device's token.
  static Bytes PixelShaderCode() {
    const char* device = GetParam().device;
    if (device == nullptr || std::string(device) != "record-d3d9")
      return standin::d3d11record::MakeShaderToken(1, 900, 1);
    const std::uint32_t words[2] = {0xFFFF0200u, 0x0000FFFFu};
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(words);
    return Bytes(bytes, bytes + sizeof words);
  }
  // The software renderer runs no shaders: true there, where it refuses
  // `code`.
  static bool RefusedOnSoftware(const Bytes& code) {
    if (GetParam().device != nullptr) return false;
    EXPECT_EQ(CreatePixelShaderFromMemory(code.data(), static_cast<int>(code.size())), -1);
    return true;
  }
  // Asynchronous loading on, with `threads` loader threads allowed to run.
  static void StartLoading(int threads) {
    ASSERT_EQ(ASyncLoad_SetThreadCount(threads), 0);
    ASSERT_EQ(ASyncLoad_GetAllowedThreadCount(), threads);
    SetUseASyncLoad(1);
  }
};

// Every call that makes or refills a graph, three times over with one
// loader thread: each job does its device work through the main thread and
// looks up the graphs it fills without waiting for itself, so every later
// use returns. A movie file taken as a graph also fills the new graph with
// transparent black inside its job. The image loads show their colour when
// drawn.
TEST_P(ASyncDeviceLoadTest, EveryGraphLoadEndsWithMoreLoadsThanLoaderThreads) {
  constexpr std::uint32_t kColour = 0x336699;
  const Bytes png = testsupport::BuildRgbPng(8, 4, [](int, int) { return kColour; });
  const std::string pngFile = File("solid.png", png);
  testsupport::TheoraMovieSpec described;
  described.Width = 32;
  described.Height = 16;
  described.Frames = 2;
  const Bytes movie = testsupport::BuildTheoraMovie(described);
  const std::string movieFile = File("clip.ogv", movie);
  const int size = static_cast<int>(png.size());
  const int soft = CreateSoftImageXRGB8(8, 4);
  ASSERT_NE(soft, -1);
  const int reloaded = LoadGraphFromFile(pngFile.c_str());
  const int rebuilt = LoadGraphFromFile(pngFile.c_str());
  ASSERT_GT(reloaded, 0);
  ASSERT_GT(rebuilt, 0);

  struct Case {
    const char* name;
    std::function<int()> load;  // the graph to check, or -1
    int width, height;
    bool drawn;  // shows kColour
  };
  int pieces[2] = {};
  const Case cases[] = {
      {"file", [&] { return LoadGraphFromFile(pngFile.c_str()); }, 8, 4, true},
      {"memory", [&] { return CreateGraphFromMemoryImage(png.data(), size); }, 8, 4, true},
      {"memory with an alpha image", [&] { return CreateGraphFromMemoryImage(png.data(), size, png.data(), size); },
       8, 4, false},
      {"blend graph", [&] { return LoadBlendGraphFromFile(pngFile.c_str()); }, 8, 4, false},
      {"divided", [&] {
         return LoadDividedGraphsFromFile(pngFile.c_str(), 2, 2, 1, 4, 4, pieces) == 0 ? pieces[1] : -1;
       }, 4, 4, true},
      {"reload", [&] { return ReloadGraphFromFile(pngFile.c_str(), reloaded, 0) == 0 ? reloaded : -1; }, 8, 4, true},
      {"rebuild", [&] { return RebuildGraphFromMemory(png.data(), size, rebuilt) == 0 ? rebuilt : -1; }, 8, 4, true},
      {"soft image", [&] { return CreateGraphFromSoftImage(soft); }, 8, 4, false},
      {"empty", [] { return CreateEmptyGraph(8, 4); }, 8, 4, false},
      {"drawable", [] { return CreateDrawableGraph(8, 4, 0); }, 8, 4, false},
      {"movie file", [&] { return LoadGraphFromFile(movieFile.c_str()); }, 32, 16, false},
      {"movie in memory", [&] { return CreateGraphFromMemoryImage(movie.data(), static_cast<int>(movie.size())); },
       32, 16, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StartLoading(1);
    std::vector<int> graphs;
    for (int i = 0; i < 3; ++i) graphs.push_back(c.load());
    SetUseASyncLoad(0);
    for (const int graph : graphs) {
      ASSERT_GT(graph, 0);
      int width = 0, height = 0;
      EXPECT_EQ(GetGraphSize(graph, &width, &height), 0);
      EXPECT_EQ(width, c.width);
      EXPECT_EQ(height, c.height);
      if (!c.drawn) continue;
      EXPECT_EQ(DrawGraphAt(0, 0, graph, 0), 0);
      EXPECT_EQ(static_cast<std::uint32_t>(GetDrawTargetPixel(1, 1)) & 0xFFFFFF, kColour);
    }
  }
  DeleteSoftImageHandle(soft);
}

// Fonts whose set-ups outnumber the loader threads: each set-up makes its
// glyph-cache graph (on the devices) inside its own job, never as a second
// job that would need a loader thread of its own. By name (plain and with
// an edge, whose edge graph is cut from the cache graph) and from font data.
TEST_P(ASyncDeviceLoadTest, FontsOutnumberingTheLoaderThreadsLoad) {
  testsupport::FontDataSpec described;
  described.size = 12;
  described.glyphs = {testsupport::FontDataGlyphFromRows(u'A', {"#.#", ".#."}, 1, 1, 2, 5)};
  const std::vector<std::uint8_t> fontData = testsupport::MakeFontDataFile(described);
  struct Case {
    int threads, fonts;
  };
  for (const Case c : {Case{1, 1}, Case{1, 4}, Case{2, 12}}) {
    SCOPED_TRACE(testing::Message() << c.threads << " loader threads, " << c.fonts << " fonts of each kind");
    StartLoading(c.threads);
    std::vector<std::pair<int, int>> fonts;  // handle, size
    for (int i = 0; i < c.fonts; ++i) {
      fonts.emplace_back(CreateFontHandleByName(nullptr, 10 + i, -1, DX_FONTTYPE_NORMAL, -1, -1, 0), 10 + i);
      fonts.emplace_back(CreateFontHandleByName(nullptr, 10 + i, -1, DX_FONTTYPE_ANTIALIASING_EDGE, -1, 2, 0), 10 + i);
      FontCreateSettingsRecord settings;
      CaptureFontCreateSettings(&settings);
      fonts.emplace_back(
          CreateFontHandleFromData(&settings, fontData.data(), static_cast<int>(fontData.size()), 0, -1, 1), 12);
    }
    for (const auto& [font, size] : fonts) {
      ASSERT_NE(font, -1);
      EXPECT_EQ(GetFontHandleSize(font), size);
      EXPECT_EQ(GetFontHandleCacheIsTexture(font), GetParam().device != nullptr ? 1 : 0);
    }
    SetUseASyncLoad(0);
    for (const auto& entry : fonts) Handle_Delete(entry.first);
  }
}

// Fonts set up on eight loader threads while the caller makes graphs with
// creation option C on, then deletes all graphs: the caller's option stays
// as the caller set it, every graph the caller made goes, and the fonts'
// own cache graphs stay (the library keeps them through the deletion).
TEST_P(ASyncDeviceLoadTest, FontsLoadingBesideTheCallersGraphsLeaveItsCreationOptionsAlone) {
  testsupport::FontDataSpec described;
  described.size = 12;
  described.glyphs = {testsupport::FontDataGlyphFromRows(u'A', {"#.#", ".#."}, 1, 1, 2, 5)};
  const std::vector<std::uint8_t> fontData = testsupport::MakeFontDataFile(described);
  SetGraphCreateOptionC(1);
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    StartLoading(8);
    std::vector<int> fonts;
    for (int i = 0; i < 12; ++i) {
      FontCreateSettingsRecord settings;
      CaptureFontCreateSettings(&settings);
      fonts.push_back(CreateFontHandleFromData(&settings, fontData.data(), static_cast<int>(fontData.size()), 0, -1, 1));
    }
    SetUseASyncLoad(0);
    std::vector<int> graphs;
    for (int i = 0; i < 30; ++i) graphs.push_back(CreateEmptyGraph(8, 8));
    for (const int font : fonts) EXPECT_EQ(GetFontHandleSize(font), 12);
    EXPECT_EQ(GetGraphCreateOptionC(), 1);
    const int kept = GetGraphHandleCount() - static_cast<int>(graphs.size());
    ASSERT_EQ(DeleteAllGraphs(), 0);
    for (const int graph : graphs) EXPECT_EQ(IsValidGraph(graph), 0);
    EXPECT_EQ(GetGraphHandleCount(), kept);
    for (const int font : fonts) Handle_Delete(font);
  }
}

// Fonts (by name, antialiased with an edge, and from font data) and movies
// taken as graphs load on one or two loader threads, and after every fourth
// of them the caller deletes all graphs. Each of those loads makes graphs of
// its own (a font its glyph-cache graph, a movie its graph) and writes them
// after making them, so the deletion finishes every load of every kind
// before it walks the graphs: nothing is loading when it returns, the
// movies' graphs are gone, and every font keeps its cache and draws.
TEST_P(ASyncDeviceLoadTest, DeletingAllGraphsWhileLoadsOfEveryKindRunFinishesThemFirst) {
  testsupport::FontDataSpec described;
  described.size = 12;
  described.glyphs = {testsupport::FontDataGlyphFromRows(u'A', {"#.#", ".#."}, 1, 1, 2, 5)};
  const std::vector<std::uint8_t> fontData = testsupport::MakeFontDataFile(described);
  const std::string movieFile = MovieFile(2);
  for (const int threads : {1, 2}) {
    SCOPED_TRACE(testing::Message() << threads << " loader threads");
    StartLoading(threads);
    std::vector<std::pair<int, int>> fonts;  // handle, size
    std::vector<int> movies;
    for (int i = 0; i < 12; ++i) {
      if (i % 3 == 0) {
        fonts.emplace_back(CreateFontHandleByName(nullptr, 10 + i, -1, DX_FONTTYPE_ANTIALIASING_EDGE, -1, 1, 0),
                           10 + i);
      } else if (i % 3 == 1) {
        FontCreateSettingsRecord settings;
        CaptureFontCreateSettings(&settings);
        fonts.emplace_back(
            CreateFontHandleFromData(&settings, fontData.data(), static_cast<int>(fontData.size()), 0, -1, 1), 12);
      } else {
        movies.push_back(LoadGraphFromFile(movieFile.c_str()));
        ASSERT_GT(movies.back(), 0);
      }
      if (i % 4 != 3) continue;
      ASSERT_EQ(DeleteAllGraphs(), 0);
      EXPECT_EQ(ASyncLoad_GetQueuedCount(), 0);
      for (const int movie : movies) EXPECT_EQ(IsValidGraph(movie), 0);
      movies.clear();
    }
    SetUseASyncLoad(0);
    for (const auto& [font, size] : fonts) {
      ASSERT_NE(font, -1);
      EXPECT_EQ(GetFontHandleSize(font), size);
      EXPECT_EQ(DrawTextWithFont(0, 0, "A", 0xFFFFFF, font, 0xFF0000, 0), 0);
    }
    EXPECT_EQ(PresentFrame(), 0);
    for (const auto& entry : fonts) Handle_Delete(entry.first);
    for (const int movie : movies) DeleteGraphHandle(movie);
  }
}

// The other calls that empty or walk the graphs while fonts and movies
// load, whose jobs make graphs of their own: a screen-mode change (the
// graphics end and start again) and a restore after a lost device (every
// graph made again) finish every load of every kind first, so nothing is
// left loading when each returns and the fonts made before still draw.
TEST_P(ASyncDeviceLoadTest, EveryCallThatEmptiesOrWalksTheGraphsFinishesTheLoadsFirst) {
  const std::string movieFile = MovieFile(2);
  struct Road {
    const char* name;
    std::function<int()> call;
  };
  const Road roads[] = {
      {"a screen-mode change", [] { return ConfigureScreenMode(320, 240, 32, 0); }},
      {"a restore after a lost device", [] { return Graphics_RestoreAfterDeviceLoss(); }},
  };
  for (const Road& road : roads) {
    SCOPED_TRACE(road.name);
    StartLoading(1);
    std::vector<int> fonts;
    for (int i = 0; i < 4; ++i) {
      fonts.push_back(CreateFontHandleByName(nullptr, 12 + i, -1, DX_FONTTYPE_ANTIALIASING_EDGE, -1, 1, 0));
      ASSERT_NE(fonts.back(), -1);
      ASSERT_GT(LoadGraphFromFile(movieFile.c_str()), 0);
    }
    EXPECT_EQ(road.call(), 0);
    EXPECT_EQ(ASyncLoad_GetQueuedCount(), 0);
    SetUseASyncLoad(0);
    // A screen change deletes every font; a restore keeps them.
    for (const int font : fonts) {
      if (GetFontHandleSize(font) < 0) continue;
      EXPECT_EQ(DrawTextWithFont(0, 0, "A", 0xFFFFFF, font, 0xFF0000, 0), 0);
    }
    EXPECT_EQ(PresentFrame(), 0);
  }
}

// The window minimised and brought back while movies load as graphs on
// four loader threads: the deactivation pauses, and the activation
// resumes, only movies that have finished opening, and never reads one a
// loader is still filling (the race shows under ThreadSanitizer). Every
// load ends; a movie played before the rounds plays again after each one,
// and the loaded movies stay paused until played.
TEST_P(ASyncDeviceLoadTest, MinimisingAndRestoringWhileMoviesLoadTouchesOnlyOpenedMovies) {
  const std::string movieFile = MovieFile(4);
  const int playing = LoadGraphFromFile(movieFile.c_str());
  ASSERT_GT(playing, 0);
  ASSERT_EQ(PlayGraphMovie(playing, 1 | kMoviePlayLoopBit, 0), 0);
  const standin::HWND window = GetMainWindowHandle();
  std::vector<int> movies;
  for (int round = 0; round < 10; ++round) {
    SCOPED_TRACE(round);
    StartLoading(4);
    for (int i = 0; i < 6; ++i) {
      movies.push_back(LoadGraphFromFile(movieFile.c_str()));
      ASSERT_GT(movies.back(), 0);
    }
    standin::ShowWindow(window, standin::SW_MINIMIZE);
    standin::ShowWindow(window, standin::SW_RESTORE);
    ASSERT_EQ(WindowState.minimized, 0);
    EXPECT_EQ(ProcessWindowMessages(), 0);
    EXPECT_EQ(WindowState.active, 1);
    SetUseASyncLoad(0);
    EXPECT_EQ(GetGraphMovieState(playing), 1);
  }
  for (const int movie : movies) {
    int width = 0, height = 0;
    EXPECT_EQ(GetGraphSize(movie, &width, &height), 0);
    EXPECT_EQ(width, 32);
    EXPECT_EQ(GetGraphMovieState(movie), 0);
    EXPECT_EQ(DrawGraphAt(0, 0, movie, 0), 0);
  }
  EXPECT_EQ(PresentFrame(), 0);
}

// Shaders made asynchronously on the devices while the caller goes on
// drawing: each job creates its device object through the main thread,
// never beside the main thread's own device calls. (The race shows under
// ThreadSanitizer; every build checks that each shader is made.)
TEST_P(ASyncDeviceLoadTest, ShadersMadeAsynchronouslyLeaveTheDeviceToTheMainThread) {
  const Bytes code = PixelShaderCode();
  const int size = static_cast<int>(code.size());
  if (RefusedOnSoftware(code)) return;
  StartLoading(2);
  std::vector<int> shaders;
  for (int i = 0; i < 8; ++i) {
    shaders.push_back(CreatePixelShaderFromMemory(code.data(), size));
    EXPECT_EQ(DrawRect(0, 0, 20, 20, 0xFFFFFF, 1), 0);
    EXPECT_EQ(PresentFrame(), 0);
  }
  SetUseASyncLoad(0);
  for (const int shader : shaders) {
    ASSERT_GT(shader, 0);
    EXPECT_EQ(SelectPixelShader(shader), 0);
  }
  SelectPixelShader(0);
}

// A restore asked for at once while fonts of every kind load on two loader
// threads: the restore lets the loads finish before it touches the device,
// and every font is whole afterwards and draws its text.
TEST_P(ASyncDeviceLoadTest, ARestoreWhileFontsLoadWaitsForThem) {
  testsupport::FontDataSpec described;
  described.size = 12;
  described.glyphs = {testsupport::FontDataGlyphFromRows(u'A', {"#.#", ".#."}, 1, 1, 2, 5)};
  const std::vector<std::uint8_t> fontData = testsupport::MakeFontDataFile(described);
  // The software renderer's restore makes its vertical-blank object again.
  if (GetParam().device == nullptr) standin::d3d9record::RegisterDirectDraw();
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    StartLoading(2);
    std::vector<std::pair<int, int>> fonts;  // handle, size
    for (int i = 0; i < 12; ++i) {
      const int size = 10 + i % 6;
      for (const int type : {DX_FONTTYPE_NORMAL, DX_FONTTYPE_EDGE, DX_FONTTYPE_ANTIALIASING_EDGE})
        fonts.emplace_back(CreateFontHandleByName(nullptr, size, -1, type, -1, 1 + i % 2, 0), size);
      FontCreateSettingsRecord settings;
      CaptureFontCreateSettings(&settings);
      fonts.emplace_back(
          CreateFontHandleFromData(&settings, fontData.data(), static_cast<int>(fontData.size()), 0, -1, 1), 12);
    }
    EXPECT_EQ(Graphics_RestoreAfterDeviceLoss(), 0);
    SetUseASyncLoad(0);
    for (const auto& [font, size] : fonts) {
      ASSERT_NE(font, -1);
      EXPECT_EQ(GetFontHandleSize(font), size);
      EXPECT_EQ(DrawTextWithFont(0, 0, "A", 0xFFFFFF, font, 0xFF0000, 0), 0);
    }
    EXPECT_EQ(PresentFrame(), 0);
    for (const auto& entry : fonts) Handle_Delete(entry.first);
  }
  standin::d3d9record::UnregisterDirectDraw();
}

// Shaders made from memory asynchronously, half of them deleted while their
// loads may still run, then a restore at once: the restore makes again only
// the shaders that are left, each from its own code, and those still select.
TEST_P(ASyncDeviceLoadTest, ARestoreWhileShadersLoadMakesOnlyTheShadersLeft) {
  const Bytes code = PixelShaderCode();
  const int size = static_cast<int>(code.size());
  if (RefusedOnSoftware(code)) return;
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    StartLoading(2);
    std::vector<int> kept;
    for (int i = 0; i < 16; ++i) {
      const int shader = CreatePixelShaderFromMemory(code.data(), size);
      ASSERT_GT(shader, 0);
      if (i % 2 == 0)
        EXPECT_EQ(Handle_Delete(shader), 0);
      else
        kept.push_back(shader);
    }
    EXPECT_EQ(Graphics_RestoreAfterDeviceLoss(), 0);
    SetUseASyncLoad(0);
    for (const int shader : kept) EXPECT_EQ(SelectPixelShader(shader), 0);
    SelectPixelShader(0);
    for (const int shader : kept) EXPECT_EQ(Handle_Delete(shader), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(EveryRenderer, ASyncDeviceLoadTest, ::testing::ValuesIn(windowtest::kEveryRenderer),
                         windowtest::RendererParamName);

}  // namespace
