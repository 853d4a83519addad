// Graphs loaded from a movie file: each draw moves the movie on and the
// graph takes the frame it reached; the graph's play controls reach the
// movie, and the movie goes with its graph.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string_view>
#include <utility>
#include <vector>

#include "DxFont.h"
#include "DxGraphics.h"
#include "DxGraphicsFilter.h"
#include "DxGraphicsSystem.h"
#include "DxModel.h"
#include "MovieTestUtil.h"
#include "Support/FakeClock.h"
#include "Support/GameFolderFixture.h"
#include "Support/SoftRenderImages.h"

namespace {

using namespace GameLib;

class GraphMovieTest : public movietest::MovieGraphicsTest {
 protected:
  // Writes `file` into the game folder and loads it as a graph.
  int Load(const movietest::Bytes& file, const char* name = "Data/Intro.ogv") {
    folder_.WriteFile(name, std::string_view(reinterpret_cast<const char*>(file.data()), file.size()));
    return LoadGraphFromFileW(folder_.WindowsPath(name).c_str());
  }
  static int MovieBehind(int graph) { return GetGraphHandleData(graph)->image->movieHandle; }
  // The frame number the graph's own pixels show.
  static int FrameInGraph(int graph) {
    const GraphHandleData* data = GetGraphHandleData(graph);
    const MEMIMG& image = data->image->softImage;
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(data->width) * data->height * 4);
    for (int y = 0; y < data->height; ++y)
      for (int x = 0; x < data->width; ++x) {
        const std::uint32_t c = testsupport::ReadSoftPixel(image, x, y);
        std::uint8_t* p = &pixels[(static_cast<std::size_t>(y) * data->width + x) * 4];
        p[0] = static_cast<std::uint8_t>(c);
        p[1] = static_cast<std::uint8_t>(c >> 8);
        p[2] = static_cast<std::uint8_t>(c >> 16);
      }
    return testsupport::ReadTheoraFrameNumber(pixels.data(), data->width * 4, data->width, data->height);
  }

  // Draws with `draw` once every 34 ms (a little over a frame at 30 frames
  // a second) and gives the frame the graph showed after each draw.
  template <class Draw>
  std::vector<int> FramesShown(int graph, int steps, Draw draw) {
    std::vector<int> shown;
    for (int step = 0; step < steps; ++step) {
      EXPECT_EQ(draw(), 0) << "step " << step;
      shown.push_back(FrameInGraph(graph));
      clock_.AdvanceMilliseconds(34);
    }
    return shown;
  }

  testsupport::FakeClock clock_;
  testsupport::GameFolderFixture folder_;
};

TEST_F(GraphMovieTest, EachDrawBringsTheGraphToTheFrameItsMovieReached) {
  const int graph = Load(movietest::Movie(64, 48, 24));
  ASSERT_GT(graph, 0);
  int width = 0;
  int height = 0;
  ASSERT_EQ(GetGraphSize(graph, &width, &height), 0);
  EXPECT_EQ(width, 64);
  EXPECT_EQ(height, 48);
  ASSERT_GE(MovieBehind(graph), 0);
  // Until it is first drawn the graph is transparent black.
  EXPECT_EQ(testsupport::ReadSoftPixel(GetGraphHandleData(graph)->image->softImage, 3, 3) & 0xFFFFFF, 0u);

  ASSERT_EQ(PlayGraphMovie(graph, 1, 0), 0);
  // 34 ms a step at 30 frames a second: after n steps the movie is at frame n.
  EXPECT_EQ(FramesShown(graph, 6, [&] { return DrawGraphAt(0, 0, graph, 0); }), (std::vector<int>{0, 1, 2, 3, 4, 5}));

  // A filter reading the graph sees the frame of now.
  const int copy = CreateEmptyGraph(64, 48);
  ASSERT_GT(copy, 0);
  ASSERT_EQ(ApplyGraphFilterBlt(graph, copy, static_cast<int>(GraphFilterType::Invert)), 0);
  ASSERT_EQ(ApplyGraphFilterBlt(copy, copy, static_cast<int>(GraphFilterType::Invert)), 0);
  EXPECT_EQ(FrameInGraph(copy), 6);
  EXPECT_EQ(FrameInGraph(graph), 6);
}

// A vertex list textured with a movie graph moves the movie on as the
// other draws do, also in software, where the list itself draws nothing.
TEST_F(GraphMovieTest, AVertexListOfAMovieGraphBringsItToTheFrameOfNow) {
  const int graph = Load(movietest::Movie(64, 48, 24));
  ASSERT_GT(graph, 0);
  ASSERT_EQ(PlayGraphMovie(graph, 1, 0), 0);
  const Vertex2D vertices[3]{};
  EXPECT_EQ(FramesShown(graph, 3, [&] { return DrawVertexList2D(vertices, 3, 4, graph, 0); }),
            (std::vector<int>{0, 1, 2}));
}

// Until its first frame a movie graph holds black. Copied out before then
// into a graph whose transparent colour is black, a keyed draw of the copy
// leaves the screen as it was.
// A movie file held in memory becomes a movie graph as a file does, and the
// caller may free its bytes as soon as the graph is made.
TEST_F(GraphMovieTest, AMovieInMemoryBecomesAGraphThatOutlivesTheCallersBytes) {
  int graph = -1;
  {
    movietest::Bytes file = movietest::Movie(64, 48, 24, 1.0);
    graph = CreateGraphFromMemoryImage(file.data(), static_cast<int>(file.size()), nullptr, 0, 1, 0);
    std::fill(file.begin(), file.end(), std::uint8_t{0});
  }
  ASSERT_GT(graph, 0);
  ASSERT_GE(MovieBehind(graph), 0);
  EXPECT_EQ(GetGraphMovieTotalFrames(graph), 24);
  ASSERT_EQ(PlayGraphMovie(graph, 1, 0), 0);
  EXPECT_EQ(FramesShown(graph, 4, [&] { return DrawGraphAt(0, 0, graph, 0); }), (std::vector<int>{0, 1, 2, 3}));
  ASSERT_EQ(DeleteGraphHandle(graph), 0);

  // Bytes that are neither an image nor a movie leave no graph and no movie.
  const movietest::Bytes noise(64, 0x5A);
  EXPECT_EQ(CreateGraphFromMemoryImage(noise.data(), static_cast<int>(noise.size()), nullptr, 0, 1, 0), -1);
  EXPECT_EQ(HandleManagerArray[HandleType_Movie].Num, 0);
}

TEST_F(GraphMovieTest, TheBlackOfAMovieGraphBeforeItsFirstFrameIsKeyedOutAsBlack) {
  ASSERT_EQ(SetGraphTransparentColor(0, 0, 0), 0);
  const int graph = Load(movietest::Movie(64, 48, 24));
  ASSERT_GT(graph, 0);
  const int copy = CreateDrawableGraph(64, 48, 0);
  ASSERT_GT(copy, 0);
  ASSERT_EQ(Graphics_CopyGraphRect(graph, 0, 0, 0, 0, 64, 48, 0, 0, copy), 0);
  DrawRect(0, 0, 640, 480, 0x102030, 1);
  ASSERT_EQ(DrawGraphAt(10, 10, copy, 1), 0);
  for (const auto& [x, y] : {std::pair{10, 10}, std::pair{40, 30}, std::pair{73, 57}})
    EXPECT_EQ(testsupport::ReadSoftPixel(SoftwareDrawTargets.screen, x, y) & 0xFFFFFF, 0x102030u) << x << ", " << y;
}

// A model whose texture shows a movie graph: each draw of the model moves
// the movie on, as a draw of the graph itself would.
TEST_F(GraphMovieTest, EachModelDrawMovesTheMovieOnItsTextureOn) {
  const int graph = Load(movietest::Movie(64, 48, 24));
  ASSERT_GT(graph, 0);
  ASSERT_EQ(PlayGraphMovie(graph, 1, 0), 0);
  // The model layer starts only on a device; the draw itself needs none.
  GraphicsSystemFlags.deviceInUse = 1;
  ASSERT_EQ(MV1_Startup(), 0);
  GraphicsSystemFlags.deviceInUse = 0;
  // Nothing here loads models: one base without frames, one texture.
  const int baseHandle = Handle_Add(HandleType_ModelBase, 0, -1);
  const int modelHandle = Handle_Add(HandleType_Model, 0, -1);
  ModelBaseHandleData* base = MV1_GetModelBase(baseHandle);
  ModelHandleData* model = MV1_GetModel(modelHandle);
  ASSERT_NE(base, nullptr);
  ASSERT_NE(model, nullptr);
  ModelBaseTexture baseTexture;
  ModelTextureData texture;
  texture.base = &baseTexture;
  texture.hasUserGraph = 1;
  texture.userGraph = graph;
  base->useCount = 1;
  base->textureCount = 1;
  base->textures = &baseTexture;
  base->modelCount = 1;
  base->firstModel = base->lastModel = model;
  model->base = base;
  model->baseHandle = baseHandle;
  model->textures = &texture;

  const std::vector<int> shown = FramesShown(graph, 3, [&] {
    MV1_Core.queuedModel = model;
    return MV1_FlushQueuedDraw();
  });
  EXPECT_EQ(shown, (std::vector<int>{0, 1, 2}));
  ASSERT_EQ(Handle_Delete(modelHandle), 0);
  EXPECT_EQ(MV1_GetModelBase(baseHandle), nullptr);
  MV1_Shutdown();
}

TEST_F(GraphMovieTest, PlayControlsReachTheMovieBehindTheGraph) {
  const int graph = Load(movietest::Movie(64, 48, 24));
  ASSERT_GT(graph, 0);
  const int movie = MovieBehind(graph);
  EXPECT_EQ(GetGraphMovieTotalFrames(graph), 24);
  EXPECT_EQ(GetGraphMovieFrameTime(graph), 33333);
  EXPECT_EQ(GetGraphMovieState(graph), 0);
  ASSERT_EQ(PlayGraphMovie(graph, 1, 0), 0);
  EXPECT_EQ(GetGraphMovieState(graph), 1);
  clock_.AdvanceMilliseconds(340);
  EXPECT_EQ(TellGraphMovieTime(graph), 340);  // the time played, in frame 10 (from 333.3 ms on)
  ASSERT_EQ(PauseGraphMovie(graph, 0), 0);
  EXPECT_EQ(GetGraphMovieState(graph), 0);
  ASSERT_EQ(SeekGraphMovie(graph, 500), 0);  // frame 15
  clock_.AdvanceMilliseconds(340);
  ASSERT_EQ(DrawGraphAt(0, 0, graph, 0), 0);
  EXPECT_EQ(FrameInGraph(graph), 15);  // paused: the sought frame stays
  EXPECT_EQ(SetGraphMoviePlayRate(graph, 2.0), 0);
  EXPECT_EQ(GetMovieHandleData(movie)->PlayRate, 2.0);
  EXPECT_EQ(SetGraphMovieVolume(5000, graph), 0);

  // The movie goes with its graph.
  ASSERT_EQ(DeleteGraphHandle(graph), 0);
  EXPECT_EQ(GetMovieHandleData(movie), nullptr);
}

// Planes uploaded as Y and UV graphs read right through the CPU body of the
// YUV filter too: the luma and U land in blue and V in green of the graphs'
// 32-bit pixels. Two 2 x 2 blocks, worked by hand in studio-range BT.601:
// Y 81, U 90, V 240 (red as the encoders store it) is red 254; Y 255 with
// neutral chroma is white.
TEST_F(GraphMovieTest, UploadedPlanesConvertThroughTheCpuFilter) {
  const std::uint8_t luma[2][4] = {{81, 81, 255, 255}, {81, 81, 255, 255}};
  const std::uint8_t chroma[4] = {90, 240, 128, 128};
  const MoviePlanes planes{&luma[0][0], 4, 4, 2, chroma, 4, 2, 1};
  int y = -1;
  int uv = -1;
  ASSERT_EQ(Movie_UploadYuvGraphs(planes, &y, &uv), 0);
  const int out = CreateEmptyGraph(4, 2);
  ASSERT_GT(out, 0);
  ASSERT_EQ(ApplyGraphFilterBlt(y, out, static_cast<int>(GraphFilterType::YuvToRgbUV), uv), 0);
  const MEMIMG& image = GetGraphHandleData(out)->softImage;
  EXPECT_EQ(testsupport::ReadSoftPixel(image, 1, 1) & 0xFFFFFF, 0xFE0000u);
  EXPECT_EQ(testsupport::ReadSoftPixel(image, 2, 0) & 0xFFFFFF, 0xFFFFFFu);
  // The slots follow their graphs.
  ASSERT_EQ(DeleteGraphHandle(uv), 0);
  EXPECT_EQ(uv, -1);
  ASSERT_EQ(DeleteGraphHandle(y), 0);
}

TEST_F(GraphMovieTest, GraphsWithoutAMovieAndBadHandles) {
  const int plain = CreateEmptyGraph(8, 8);
  ASSERT_GT(plain, 0);
  const std::vector<std::function<std::int64_t(int)>> controls = {
      [](int g) { return PlayGraphMovie(g, 1, 0); },     [](int g) { return PauseGraphMovie(g, 0); },
      [](int g) { return SeekGraphMovie(g, 100); },      [](int g) { return TellGraphMovieTime(g); },
      [](int g) { return SetGraphMovieVolume(100, g); }, [](int g) { return SetGraphMoviePlayRate(g, 1.5); },
      [](int g) { return GetGraphMovieState(g); },       [](int g) { return GetGraphMovieTotalFrames(g); },
      [](int g) { return GetGraphMovieFrameTime(g); },
  };
  for (std::size_t i = 0; i < controls.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(controls[i](plain), 0);
    EXPECT_EQ(controls[i](12345), -1);
  }

  // A file that is neither an image nor a movie leaves no graph and no movie.
  EXPECT_EQ(Load(movietest::Bytes(64, 0x5A), "Data/Noise.ogv"), -1);
  EXPECT_EQ(HandleManagerArray[HandleType_Movie].Num, 0);
}

}  // namespace
