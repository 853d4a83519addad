// A graph whose image brought mip levels, saved whole as DDS on the
// software renderer and on both Direct3D record devices: the file holds
// every level with that level's own pixels (a device graph keeps its
// levels; a software graph has only its first). Levels drawn apart from
// each other stay as drawn, whatever the texture's own pixel layout, and a
// reduced draw on a device shows the level it samples.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Core/PathResolver.h"
#include "DxGraphics.h"
#include "Library/Window/EachRendererFixture.h"
#include "Support/DdsFileWriter.h"
#include "Support/GameFolderFixture.h"

namespace {

using namespace GameLib;
using Bytes = std::vector<std::uint8_t>;

constexpr int kSize = 8;
constexpr int kLevels = 3;

// Level `level` of the chain: colours constant over squares of 4 >> level
// texels, so that every level is exactly the average of the one above it.
std::uint32_t LevelColor(int level, int x, int y) {
  const int i = x >> (2 - level), j = y >> (2 - level);
  return static_cast<std::uint32_t>((i * 90 + 30) << 16 | (j * 80 + 40) << 8 | (i * 50 + j * 20 + 60));
}

std::uint32_t U32(const Bytes& b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24);
}

// The 8-bit channel that `mask` picks out of `value`.
std::uint32_t Channel(std::uint32_t value, std::uint32_t mask) {
  if (mask == 0) return 0;
  while ((mask & 1) == 0) {
    mask >>= 1;
    value >>= 1;
  }
  return value & mask;
}

// Saves the whole kSize x kSize graph as DDS, every level it holds, and
// reads the file back into `saved`, which holds at least the header.
void SaveAsDds(int graph, Bytes* saved) {
  testsupport::GameFolderFixture folder;
  const std::string name = standin::core::WideToUtf8(folder.WindowsPath("saved.dds"));
  ASSERT_EQ(SaveGraphToFile(graph, 0, 0, kSize, kSize, name.c_str(), DX_IMAGESAVETYPE_DDS, 80, 1, 6), 0);
  std::ifstream in(folder.Path("saved.dds"), std::ios::binary);
  saved->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  ASSERT_GE(saved->size(), 128u);
}

class SavedLevelsTest : public windowtest::EachRendererFixture {};

TEST_P(SavedLevelsTest, AWholeGraphSavedAsDdsHoldsEachLevelsOwnPixels) {
  testsupport::DdsSpec dds;
  dds.width = kSize;
  dds.height = kSize;
  dds.flags = 0x1007 | 0x20000;  // with the mip count
  dds.mipMapCount = kLevels;
  dds.pixelFlags = 0x41;  // RGB with alpha
  dds.rgbBitCount = 32;
  dds.masks[0] = 0xFF0000;
  dds.masks[1] = 0xFF00;
  dds.masks[2] = 0xFF;
  dds.masks[3] = 0xFF000000u;
  dds.caps = 0x1000 | 0x8 | 0x400000;  // texture, complex, mip map
  for (int level = 0; level < kLevels; ++level) {
    const int size = kSize >> level;
    for (int y = 0; y < size; ++y)
      for (int x = 0; x < size; ++x) {
        const std::uint32_t c = 0xFF000000u | LevelColor(level, x, y);
        for (int k = 0; k < 4; ++k) dds.payload.push_back(static_cast<std::uint8_t>(c >> (8 * k)));
      }
  }
  const Bytes file = testsupport::BuildDds(dds);
  const int graph = CreateGraphFromMemoryImage(file.data(), static_cast<int>(file.size()));
  ASSERT_GT(graph, 0);

  Bytes saved;
  ASSERT_NO_FATAL_FAILURE(SaveAsDds(graph, &saved));
  ASSERT_EQ(U32(saved, 88), 32u);  // 32 bits a pixel, under the masks it names
  const std::uint32_t red = U32(saved, 92), green = U32(saved, 96), blue = U32(saved, 100);
  const int levels = OnSoftware() ? 1 : kLevels;
  EXPECT_EQ(static_cast<int>(std::max<std::uint32_t>(U32(saved, 28), 1)), levels);
  std::size_t at = 128;
  for (int level = 0; level < levels; ++level) {
    const int size = kSize >> level;
    ASSERT_LE(at + static_cast<std::size_t>(size * size * 4), saved.size()) << level;
    for (int y = 0; y < size; ++y)
      for (int x = 0; x < size; ++x, at += 4) {
        const std::uint32_t v = U32(saved, at);
        const std::uint32_t rgb = Channel(v, red) << 16 | Channel(v, green) << 8 | Channel(v, blue);
        ASSERT_EQ(rgb, LevelColor(level, x, y)) << "level " << level << " at " << x << ", " << y;
      }
  }
}

// A flat colour per level that no averaging of the level above gives.
constexpr std::uint32_t kOwnLevelColor[4] = {0xC02010, 0x10C020, 0x2010C0, 0xE0E0E0};

// An 8 x 8 DDS with four levels, each flat in its own colour, in 32-bit
// A8R8G8B8 or in 24-bit R8G8B8 (which no texture keeps as it is); a cube
// map repeats the chain for six faces.
Bytes OwnLevelsDds(int bits, bool cube) {
  testsupport::DdsSpec dds;
  dds.width = kSize;
  dds.height = kSize;
  dds.flags = 0x1007 | 0x20000;
  dds.mipMapCount = 4;
  dds.pixelFlags = 0x4;
  dds.fourCC = bits == 32 ? 21 : 20;
  dds.caps = 0x1000 | 0x8 | 0x400000;
  if (cube) dds.caps2 = 0x200 | 0xFC00;
  for (int face = 0; face < (cube ? 6 : 1); ++face) {
    for (int level = 0; level < 4; ++level) {
      const int size = kSize >> level;
      for (int i = 0; i < size * size; ++i) {
        const std::uint32_t c = kOwnLevelColor[level] ^ static_cast<std::uint32_t>(face * 0x040404);
        for (int k = 0; k < bits / 8; ++k) dds.payload.push_back(static_cast<std::uint8_t>((0xFF000000u | c) >> (8 * k)));
      }
    }
  }
  return testsupport::BuildDds(dds);
}

TEST_P(SavedLevelsTest, LevelsDrawnApartKeepTheirOwnColours) {
  for (int bits : {32, 24}) {
    for (bool cube : {false, true}) {
      if (cube && OnSoftware()) continue;  // software graphs hold no cube maps
      SCOPED_TRACE(::testing::Message() << bits << " bits" << (cube ? ", cube map" : ""));
      const Bytes file = OwnLevelsDds(bits, cube);
      const int graph = CreateGraphFromMemoryImage(file.data(), static_cast<int>(file.size()));
      ASSERT_GT(graph, 0);
      // A device loss brings the levels back from the file as they were.
      if (!OnSoftware()) {
        ASSERT_EQ(SetGraphRestoreCallback(nullptr), 0);
        ASSERT_EQ(Graphics_RestoreAfterDeviceLoss(), 0);
      }
      Bytes saved;
      ASSERT_NO_FATAL_FAILURE(SaveAsDds(graph, &saved));
      const std::uint32_t bytes = U32(saved, 88) / 8;
      const std::uint32_t red = U32(saved, 92), green = U32(saved, 96), blue = U32(saved, 100);
      const int levels = OnSoftware() ? 1 : 4;
      ASSERT_EQ(static_cast<int>(std::max<std::uint32_t>(U32(saved, 28), 1)), levels);
      std::size_t at = 128;
      for (int face = 0; face < (cube ? 6 : 1); ++face) {
        for (int level = 0; level < levels; ++level) {
          const int size = kSize >> level;
          ASSERT_LE(at + static_cast<std::size_t>(size * size) * bytes, saved.size());
          for (int i = 0; i < size * size; ++i, at += bytes) {
            std::uint32_t v = 0;
            for (std::uint32_t k = 0; k < bytes; ++k) v |= static_cast<std::uint32_t>(saved[at + k]) << (8 * k);
            const std::uint32_t rgb = Channel(v, red) << 16 | Channel(v, green) << 8 | Channel(v, blue);
            ASSERT_EQ(rgb, kOwnLevelColor[level] ^ static_cast<std::uint32_t>(face * 0x040404))
                << "face " << face << " level " << level << " texel " << i;
          }
        }
      }
      if (!cube && !OnSoftware()) {
        // A quarter-size draw with bilinear filtering (mode 1) samples
        // level 2 on a device.
        ASSERT_EQ(SelectDrawTarget(DX_SCREEN_BACK), 0);
        ASSERT_EQ(ClearDrawTarget(), 0);
        ASSERT_EQ(SetDrawFilterMode(1), 0);
        ASSERT_EQ(DrawGraphStretched(0, 0, 2, 2, graph, 0), 0);
        ASSERT_EQ(SetDrawFilterMode(0), 0);
        EXPECT_EQ(static_cast<std::uint32_t>(GetDrawTargetPixel(1, 1)) & 0xFFFFFF, kOwnLevelColor[2]);
      }
      DeleteGraphHandle(graph);
    }
  }
}

// A copy out of a graph reads the mip level asked for, within that level's
// size; a level the graph lacks (a software graph has only its first) is
// refused and leaves the destination as it was.
TEST_P(SavedLevelsTest, ACopyReadsTheLevelAskedFor) {
  const Bytes file = OwnLevelsDds(32, false);
  const int graph = CreateGraphFromMemoryImage(file.data(), static_cast<int>(file.size()));
  ASSERT_GT(graph, 0);
  for (bool drawable : {true, false}) {
    SCOPED_TRACE(drawable ? "into a drawable graph" : "into a plain graph");
    const int dest = drawable ? CreateDrawableGraph(4, 4, 0) : CreateEmptyGraph(4, 4);
    ASSERT_GT(dest, 0);
    ASSERT_EQ(FillGraphColor(dest, 1, 2, 3, 255), 0);
    for (int level = 0; level < 4; ++level) {
      const bool held = level == 0 || !OnSoftware();
      const int size = kSize >> level;
      EXPECT_EQ(Graphics_CopyGraphRect(graph, 0, level, 0, 0, std::min(size, 4), std::min(size, 4), 0, 0, dest),
                held ? 0 : -1)
          << level;
      EXPECT_EQ(Graphics_CopyGraphRect(graph, 0, level, 0, 0, size + 1, 1, 0, 0, dest), -1) << level;
      ASSERT_EQ(SelectDrawTarget(DX_SCREEN_BACK), 0);
      ASSERT_EQ(ClearDrawTarget(), 0);
      ASSERT_EQ(DrawGraphAt(0, 0, dest, 0), 0);
      EXPECT_EQ(static_cast<std::uint32_t>(GetDrawTargetPixel(0, 0)) & 0xFFFFFF,
                held ? kOwnLevelColor[level] : kOwnLevelColor[0])
          << level;
    }
    EXPECT_EQ(Graphics_CopyGraphRect(graph, 0, 4, 0, 0, 1, 1, 0, 0, dest), -1);
    DeleteGraphHandle(dest);
  }
}

INSTANTIATE_TEST_SUITE_P(EveryRenderer, SavedLevelsTest, ::testing::ValuesIn(windowtest::kEveryRenderer),
                         windowtest::RendererParamName);

}  // namespace
