// A movie played frame by frame onto the headless software screen: the
// frame callback uploads each changed frame into the movie's graph, the
// graph is drawn, and the screen is read back.
#include <gtest/gtest.h>

#include <vector>

#include "DxFont.h"
#include "DxGraphics.h"
#include "MovieTestUtil.h"
#include "Support/FakeClock.h"
#include "Support/SoftRenderImages.h"

namespace {

using namespace GameLib;

class MovieScreenTest : public movietest::MovieGraphicsTest {
 protected:
  // The frame the screen shows at (x, y), read from its bars.
  static int FrameOnScreen(int x, int y, int width, int height) {
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height * 4);
    for (int row = 0; row < height; ++row)
      for (int column = 0; column < width; ++column) {
        const std::uint32_t c = testsupport::ReadSoftPixel(SoftwareDrawTargets.screen, x + column, y + row);
        std::uint8_t* p = &pixels[(static_cast<std::size_t>(row) * width + column) * 4];
        p[0] = static_cast<std::uint8_t>(c);
        p[1] = static_cast<std::uint8_t>(c >> 8);
        p[2] = static_cast<std::uint8_t>(c >> 16);
      }
    return testsupport::ReadTheoraFrameNumber(pixels.data(), width * 4, width, height);
  }
};

// Uploads a changed frame into the graph the movie feeds.
void UploadFrame(MovieHandleData* movie, void* uploads) {
  if (movie->FrameUpdated == 0 && *static_cast<int*>(uploads) > 0) return;
  movie->FrameUpdated = 0;
  const BASEIMAGE* image = GetMovieFrameImage(movie->Header.Handle);
  ASSERT_NE(image, nullptr);
  ASSERT_EQ(TransferImageToGraph(nullptr, nullptr, nullptr, 0, image, nullptr, 0, 0, movie->TargetGraph), 0);
  ++*static_cast<int*>(uploads);
}

TEST_F(MovieScreenTest, PlaysFrameByFrameOntoTheSoftwareScreen) {
  testsupport::FakeClock clock;
  const movietest::Bytes file = movietest::Movie(64, 48, 24);
  const int graph = CreateEmptyGraph(64, 48);
  ASSERT_GT(graph, 0);
  int width = 0;
  int height = 0;
  const int movie =
      OpenMovieForGraph(graph, nullptr, nullptr, file.data(), file.size(), &width, &height, 0, 1, nullptr);
  ASSERT_GE(movie, 0);
  int uploads = 0;
  SetMovieFrameCallback(movie, &UploadFrame, &uploads);
  PlayMovieHandle(movie, -1, 0);
  std::vector<int> shown;
  for (int step = 0; step < 8; ++step) {
    UpdateMovieHandle(movie, 0);  // as a draw of the graph does first
    ASSERT_EQ(DrawGraphAt(100, 60, graph, 0), 0);
    shown.push_back(FrameOnScreen(100, 60, width, height));
    clock.AdvanceMilliseconds(100);  // three frames at 30 per second
  }
  EXPECT_EQ(shown, (std::vector<int>{0, 3, 6, 9, 12, 15, 18, 21}));
  EXPECT_EQ(uploads, 8);
  // Past the end: the last frame, then the stop, and it stays on screen.
  UpdateMovieHandle(movie, 0);
  EXPECT_EQ(GetMovieHandleState(movie), 1);
  UpdateMovieHandle(movie, 0);
  EXPECT_EQ(GetMovieHandleState(movie), 0);
  ASSERT_EQ(DrawGraphAt(100, 60, graph, 0), 0);
  EXPECT_EQ(FrameOnScreen(100, 60, width, height), 23);
}

}  // namespace
