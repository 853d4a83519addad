// Saving the draw screen and graphs: the files are read back by libpng,
// djpeg and ImageMagick's identify and by the library's own loaders;
// refused rectangles write nothing; a failed write is reported; and on the
// recording device a whole cube-map graph goes to one DDS file with every
// face and level. Also the play controls of graphs without a movie.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "DxBaseImage.h"
#include "DxGraphics.h"
#include "Library/Graphics/ExternalTool.h"
#include "Library/Graphics/GraphLoadFixture.h"
#include "Library/Graphics/ImageLoadTestUtil.h"

namespace {

using namespace GameLib;
using graphicstest::GraphLoadTestBase;
using graphicstest::PatternColor;
using graphicstest::PatternPng;
using imagetest::Identify;
using testsupport::Bytes;

// Opens in binary so no byte is translated. A file that cannot be opened gives an empty result,
// not an error, so a missing save shows up in the caller's next decode or size check.
Bytes ReadHostFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Reads four bytes, lowest first: 00 FE 00 00 gives 0xFE00. The top byte is widened to unsigned
// before its shift, since shifting a promoted int by 24 could reach the sign bit. Nothing checks
// the range, so at + 3 must lie inside the buffer.
std::uint32_t U32(const Bytes& b, std::size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

class GraphSaveTest : public GraphLoadTestBase {
 protected:
  // The name of a file in the game folder as the library takes it.
  std::string Target(const std::string& name) { return standin::core::WideToUtf8(folder_.WindowsPath(name)); }
  // The same file as Target(name), but spelled for the host's own tools; the library's save calls
  // take Target instead.
  std::string Host(const std::string& name) { return folder_.Path(name).string(); }
  // Writes the pattern as a PNG and loads it through the library. Each call reuses the name
  // pattern.png, and callers compare the handle with -1 before using it.
  int PatternGraph(int width, int height) {
    return LoadGraphFromFile(File("pattern.png", PatternPng(width, height)).c_str());
  }
  // The pattern drawn at (3, 2) of the screen.
  void DrawPatternOnScreen(int width, int height) {
    DrawRect(0, 0, 640, 480, 0, 1);
    const int graph = PatternGraph(width, height);
    ASSERT_NE(graph, -1);
    DrawGraphAt(3, 2, graph, 0);
    // The graph can go once it is drawn, because the saves that follow read the screen's pixels
    // and not the graph.
    DeleteGraphHandle(graph);
  }
  // The expected pixels, row by row from the top, with alpha forced to FF so they compare directly
  // with opaque ARGB output.
  static std::vector<std::uint32_t> Pattern(int width, int height) {
    std::vector<std::uint32_t> out;
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) out.push_back(PatternColor(x, y) | 0xFF000000u);
    return out;
  }
};

TEST_F(GraphSaveTest, ScreenRectanglesSaveAsPngBmpAndDdsThatOtherDecodersRead) {
  StartSoftwareScreen();
  DrawPatternOnScreen(12, 9);
  // Right and bottom are exclusive: 3 to 15 is 12 columns and 2 to 11 is 9 rows, exactly the area
  // the pattern covers.
  ASSERT_EQ(SaveDrawScreenToFile(3, 2, 15, 11, Target("shot.png").c_str(), DX_IMAGESAVETYPE_PNG, 80, 1, 6), 0);
  ASSERT_EQ(SaveDrawScreenToFile(3, 2, 15, 11, Target("shot.bmp").c_str(), DX_IMAGESAVETYPE_BMP, 80, 1, 6), 0);
  ASSERT_EQ(SaveDrawScreenToFile(3, 2, 15, 11, Target("shot.dds").c_str(), DX_IMAGESAVETYPE_DDS, 80, 1, 6), 0);
  EXPECT_EQ(Identify(Host("shot.png")), "PNG 12 9");
  EXPECT_EQ(Identify(Host("shot.bmp")), "BMP3 12 9");  // a version-3 header
  EXPECT_EQ(Identify(Host("shot.dds")), "DDS 12 9");

  std::vector<std::uint32_t> decoded;
  int width = 0, height = 0;
  ASSERT_TRUE(imagetest::ReferencePngArgb(ReadHostFile(folder_.Path("shot.png")), decoded, width, height));
  EXPECT_EQ(decoded, Pattern(12, 9));
  const std::pair<const char*, BaseImageLoader> loaders[] = {{"shot.bmp", BaseImage_LoadBmp},
                                                              {"shot.dds", BaseImage_LoadDds}};
  for (const auto& [name, loader] : loaders) {
    SCOPED_TRACE(name);
    imagetest::OwnedImage back;
    ASSERT_EQ(imagetest::RunLoader(loader, ReadHostFile(folder_.Path(name)), back), 0);
    std::vector<std::uint32_t> argb = imagetest::ToArgb(back.image);
    // Alpha is made opaque on both sides, so this comparison covers the colours alone.
    for (auto& v : argb) v |= 0xFF000000u;
    EXPECT_EQ(argb, Pattern(12, 9));
  }
}

// A 16-bit screen saved as PNG (the player's screenshots) holds each
// pixel's channels widened as SplitScreenColor widens the pixel read back;
// a 24-bit BMP keeps them at the top of their bytes, low bits 0.
TEST_F(GraphSaveTest, SixteenBitScreenSavesItsPixelsWidened) {
  StartSoftwareScreen(16);
  ASSERT_EQ(DrawFilledBox(0, 0, 4, 4, static_cast<int>(MakeScreenColor(0x64, 0x04, 0xC8))), 0);
  int red = 0, green = 0, blue = 0;
  ASSERT_EQ(SplitScreenColor(static_cast<std::uint32_t>(GetDrawTargetPixel(0, 0)), &red, &green, &blue), 0);
  // With 5, 6 and 5 bits, 0x64 is stored as 12, 0x04 as 1 and 0xC8 as 25. Scaled to 255 and
  // rounded down, 12 x 255 / 31 is 98 (0x62), 1 x 255 / 63 is 4 and 25 x 255 / 31 is 205 (0xCD).
  ASSERT_EQ(static_cast<std::uint32_t>(red << 16 | green << 8 | blue), 0x6204CDu);
  ASSERT_EQ(SaveDrawScreenToFile(0, 0, 4, 4, Target("shot.png").c_str(), DX_IMAGESAVETYPE_PNG, 80, 1, 6), 0);
  ASSERT_EQ(SaveDrawScreenToFile(0, 0, 4, 4, Target("shot.bmp").c_str(), DX_IMAGESAVETYPE_BMP, 80, 1, 6), 0);
  std::vector<std::uint32_t> decoded;
  int width = 0, height = 0;
  ASSERT_TRUE(imagetest::ReferencePngArgb(ReadHostFile(folder_.Path("shot.png")), decoded, width, height));
  ASSERT_EQ(decoded.size(), 16u);
  // Index 5 is pixel (1, 1) of the 4 x 4 image; the box fills the whole image with one colour, and
  // the mask drops alpha.
  EXPECT_EQ(decoded[5] & 0xFFFFFFu, 0x6204CDu);
  imagetest::OwnedImage bmp;
  ASSERT_EQ(imagetest::RunLoader(BaseImage_LoadBmp, ReadHostFile(folder_.Path("shot.bmp")), bmp), 0);
  // Here the stored values are only shifted up: 12 << 3 is 0x60, 1 << 2 is 0x04 and 25 << 3 is
  // 0xC8.
  EXPECT_EQ(imagetest::ToArgb(bmp.image)[5] & 0xFFFFFFu, 0x6004C8u);
}

TEST_F(GraphSaveTest, JpegScreenshotsDecodeWithDjpeg) {
  StartSoftwareScreen();
  DrawRect(0, 0, 640, 480, 0x00C86432, 1);
  ASSERT_EQ(SaveDrawScreenToJpegFile(0, 0, 640, 480, Target("shot.jpg").c_str(), 95, 1), 0);
  EXPECT_EQ(Identify(Host("shot.jpg")), "JPEG 640 480");
  int status = 0;
  const std::string pnm = imagetest::RunTool("djpeg -pnm '" + Host("shot.jpg") + "'", &status);
  ASSERT_EQ(status, 0);
  std::istringstream header(pnm);
  std::string magic;
  int width = 0, height = 0, maxValue = 0;
  header >> magic >> width >> height >> maxValue;
  ASSERT_EQ(magic, "P6");
  EXPECT_EQ(width, 640);
  EXPECT_EQ(height, 480);
  // Offset of the first pixel byte, counted back from the end: the raster is the last 640 x 480 x
  // 3 = 921600 bytes, so the header's length need not be known.
  const std::size_t pixels = pnm.size() - static_cast<std::size_t>(width) * height * 3;
  // Steps 997 whole pixels, so i stays on a red byte. As 997 is not a multiple of 640, the sampled
  // column shifts by 357 each time instead of staying in one column.
  for (std::size_t i = pixels; i < pnm.size(); i += 3 * 997) {
    // JPEG is lossy, so each channel may be off by up to 3.
    EXPECT_NEAR(static_cast<std::uint8_t>(pnm[i]), 0xC8, 3);
    EXPECT_NEAR(static_cast<std::uint8_t>(pnm[i + 1]), 0x64, 3);
    EXPECT_NEAR(static_cast<std::uint8_t>(pnm[i + 2]), 0x32, 3);
  }
}

TEST_F(GraphSaveTest, GraphRectanglesSaveAndRefusedOnesWriteNothing) {
  StartSoftwareScreen();
  const int graph = PatternGraph(10, 8);
  ASSERT_NE(graph, -1);
  ASSERT_EQ(SaveGraphToPngFile(graph, 2, 1, 7, 8, Target("part.png").c_str(), 6), 0);
  std::vector<std::uint32_t> decoded;
  int width = 0, height = 0;
  ASSERT_TRUE(imagetest::ReferencePngArgb(ReadHostFile(folder_.Path("part.png")), decoded, width, height));
  ASSERT_EQ(width, 5);
  ASSERT_EQ(height, 7);
  EXPECT_EQ(decoded[0], PatternColor(2, 1) | 0xFF000000u);
  // The last pixel, row 6 and column 4 of the 5 x 7 part, comes from (2 + 4, 1 + 6) = (6, 7) of
  // the graph.
  EXPECT_EQ(decoded[6 * 5 + 4], PatternColor(6, 7) | 0xFF000000u);

  struct Refused {
    // In order: one past the right edge of the 10 x 8 graph, one past its bottom, a negative left,
    // zero width, and a bottom above the top.
    int x1, y1, x2, y2;
  } refused[] = {{0, 0, 11, 8}, {0, 0, 10, 9}, {-1, 0, 4, 4}, {4, 0, 4, 4}, {0, 5, 4, 4}};
  for (const Refused& r : refused) {
    EXPECT_EQ(SaveGraphToPngFile(graph, r.x1, r.y1, r.x2, r.y2, Target("refused.png").c_str(), 6), -1);
    // The x values are scaled by 100 to suit the 640-wide screen: 11 and 10 become 1100 and 1000,
    // beyond its right edge, while 4 becomes 400, so the last two cases are still refused for
    // their shape alone.
    EXPECT_EQ(SaveDrawScreenToFile(r.x1 * 100, r.y1, r.x2 * 100, r.y2, Target("refused.png").c_str(),
                                   DX_IMAGESAVETYPE_PNG, 80, 1, 6),
              -1);
  }
  EXPECT_FALSE(folder_.Exists("refused.png"));
  EXPECT_EQ(SaveGraphToPngFile(graph + 1, 0, 0, 2, 2, Target("refused.png").c_str(), 6), -1);
  // A type without a saver writes nothing.
  EXPECT_EQ(SaveGraphToFile(graph, 0, 0, 2, 2, Target("other.img").c_str(), 7, 80, 1, 6), 0);
  // The call above returns 0 as a successful save does, so only the absent file shows that nothing
  // was saved.
  EXPECT_FALSE(folder_.Exists("other.img"));
}

// Callers that do not check (screenshots) lose nothing by it, and callers
// that do check learn of it: the write failure is passed on.
TEST_F(GraphSaveTest, AFailedWriteIsReportedAndLeavesTheLockFree) {
  StartSoftwareScreen();
  // The folder "missing" is never created, so the rectangle is valid and it is the file that
  // cannot be written.
  EXPECT_EQ(SaveDrawScreenToJpegFile(0, 0, 640, 480, Target("missing/shot.jpg").c_str(), 95, 1), -1);
  EXPECT_EQ(Graphics_IsDrawTargetLocked(), 0);
  EXPECT_FALSE(folder_.Exists("missing/shot.jpg"));
}

TEST_F(GraphSaveTest, AWholeCubeGraphOnTheDeviceSavesEveryFaceAndLevel) {
  StartDevice();
  const int graph = CreateDrawableGraph(8, 4, 0);
  ASSERT_NE(graph, -1);
  GraphHandleData* data = GetGraphHandleData(graph);
  // The graph was created as a plain one; these two fields alone make the saver treat it as a cube
  // with three levels.
  data->image->desc.cubeMap = 1;
  data->image->mipLevels = 3;
  ASSERT_EQ(SaveGraphToFile(graph, 0, 0, 8, 4, Target("cube.dds").c_str(), DX_IMAGESAVETYPE_DDS, 80, 1, 6), 0);
  // One lock for each of 6 faces x 3 levels; the next check requires every one to be released.
  EXPECT_EQ(device_->Calls("LockDrawTarget").size(), 18u);
  EXPECT_EQ(device_->locksHeld, 0);
  const Bytes file = ReadHostFile(folder_.Path("cube.dds"));
  // Levels of 8 x 4, 4 x 2 and 2 x 1 at 4 bytes a pixel take 128 + 32 + 8 = 168 bytes. With the
  // 4-byte magic and 124-byte header, the file is 128 + 6 x 168 = 1136 bytes.
  const std::size_t faceBytes = 8 * 4 * 4 + 4 * 2 * 4 + 2 * 1 * 4;
  ASSERT_EQ(file.size(), 128 + 6 * faceBytes);
  EXPECT_EQ(U32(file, 28), 3u);          // mip count
  // 0x200 marks a cube map and 0xFC00 holds one bit for each of the six faces.
  EXPECT_EQ(U32(file, 112), 0xFE00u);    // all six faces
  for (int face = 0; face < 6; ++face) {
    // A face's levels lie together, at 0, 128 and 160 from its start. The first pixel of each is
    // expected to carry the face in bits 16 to 23 and the level in bits 8 to 15: face 2 starts at
    // 464, and its level 1, at 592, reads 0x020100.
    const std::size_t at = 128 + face * faceBytes;
    EXPECT_EQ(U32(file, at) & 0xFFFFFF, static_cast<std::uint32_t>(face << 16)) << face;
    EXPECT_EQ(U32(file, at + 128) & 0xFFFFFF, static_cast<std::uint32_t>(face << 16 | 1 << 8)) << face;
    EXPECT_EQ(U32(file, at + 160) & 0xFFFFFF, static_cast<std::uint32_t>(face << 16 | 2 << 8)) << face;
  }
  // A part of it is one plain image of face 0, level 0.
  device_->Clear();
  // The graph still claims six faces and three levels, but 4 of its 8 columns are not the whole
  // graph, so one lock is expected instead of 18.
  ASSERT_EQ(SaveGraphToFile(graph, 0, 0, 4, 4, Target("part.dds").c_str(), DX_IMAGESAVETYPE_DDS, 80, 1, 6), 0);
  EXPECT_EQ(device_->Calls("LockDrawTarget"),
            std::vector<std::string>{"LockDrawTarget 0 0 4 4 " + std::to_string(graph) + " 0 0 1"});
  // A lock that fails stops the save with nothing written.
  device_->failLock = true;
  EXPECT_EQ(SaveGraphToFile(graph, 0, 0, 8, 4, Target("failed.dds").c_str(), DX_IMAGESAVETYPE_DDS, 80, 1, 6), -1);
  EXPECT_FALSE(folder_.Exists("failed.dds"));
}

TEST_F(GraphSaveTest, GraphsWithoutAMovieTakeEveryControlAsDone) {
  StartSoftwareScreen();
  const int graph = PatternGraph(4, 4);
  ASSERT_NE(graph, -1);
  EXPECT_EQ(PlayGraphMovie(graph, 1, 1), 0);
  EXPECT_EQ(PauseGraphMovie(graph, 1), 0);
  EXPECT_EQ(SeekGraphMovie(graph, 500), 0);
  EXPECT_EQ(TellGraphMovieTime(graph), 0);
  EXPECT_EQ(SetGraphMovieVolume(128, graph), 0);
  EXPECT_EQ(SetGraphMoviePlayRate(graph, 2.0), 0);
  // Still 0 after the play call above, since there is no movie whose state could change.
  EXPECT_EQ(GetGraphMovieState(graph), 0);
  EXPECT_EQ(GetGraphMovieTotalFrames(graph), 0);
  EXPECT_EQ(GetGraphMovieFrameTime(graph), 0);
  // A handle that names no graph gives -1, which keeps a bad handle distinct from a graph without
  // a movie.
  EXPECT_EQ(PlayGraphMovie(graph + 1, 1, 1), -1);
  EXPECT_EQ(GetGraphMovieFrameTime(graph + 1), -1);
}

}  // namespace
