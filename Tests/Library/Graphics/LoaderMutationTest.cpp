// Damaged files through the whole loader chain: every fixture kind is
// mutated at random (single bytes, and 32-bit fields set to extreme values)
// and loaded. Each load must either fail or give a consistent image, never
// read outside its buffer (the sanitizers watch) and never keep a block.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "DxBaseImage.h"
#include "DxBaseImageLoad.h"
#include "DxMemory.h"
#include "ImageLoadTestUtil.h"
#include "Library/Core/LogTestUtil.h"

namespace {

using namespace GameLib;
using testsupport::Bytes;

// Builds small valid files of five formats in memory, then loads 200 damaged copies of each
// through one loader entry point. Both random generators have fixed seeds, so a failing fixture
// name and round can be reproduced. Adding or reordering fixtures or random draws changes the
// damage in the cases that follow. Blocks are counted once around all the loads, so a leak shows
// only at the end, without naming its round.
std::vector<std::pair<std::string, Bytes>> Fixtures() {
  std::vector<std::pair<std::string, Bytes>> out;
  std::mt19937 rng(5);
  auto noise = [&](std::size_t n) {
    Bytes b(n);
    // About one byte in four is random and the rest are 40, which gives runs of equal bytes as
    // well as changes.
    for (auto& v : b) v = static_cast<std::uint8_t>(rng() % 4 == 0 ? rng() : 40);
    return b;
  };
  {
    testsupport::PngSpec s;
    s.width = 5;
    s.height = 4;
    s.colorType = 6;
    s.filters = {0, 1, 2, 3, 4};
    for (int y = 0; y < 4; ++y) s.rows.push_back(noise(20));
    out.emplace_back("png rgba", testsupport::BuildPng(s));
    s.interlace = 1;
    out.emplace_back("png interlaced", testsupport::BuildPng(s));
  }
  {
    testsupport::PngSpec s;
    s.width = 9;
    s.height = 3;
    s.colorType = 3;
    s.depth = 2;
    s.palette = noise(12);
    s.trns = Bytes{0, 9};
    // Nine pixels of 2 bits take 18 bits, so each row needs 3 bytes.
    for (int y = 0; y < 3; ++y) s.rows.push_back(noise(3));
    out.emplace_back("png palette", testsupport::BuildPng(s));
  }
  {
    testsupport::BmpSpec s;
    s.width = 3;
    s.height = 2;
    s.rows = {noise(9), noise(9)};
    out.emplace_back("bmp 24", testsupport::BuildBmp(s));
    s.bitCount = 4;
    s.palette = noise(64);
    s.rows = {noise(2), noise(2)};
    out.emplace_back("bmp 4", testsupport::BuildBmp(s));
    s.compression = 1;
    s.bitCount = 8;
    s.palette = noise(1024);
    // Two pixels of 5, a move by (1, 1), one pixel of 7, end of line, three literal pixels 9 8 7
    // with a pad byte, end of bitmap. The move already leaves the 3 x 2 picture, so bounds matter
    // even before damage.
    s.data = {2, 5, 0, 2, 1, 1, 1, 7, 0, 0, 0, 3, 9, 8, 7, 0, 0, 1};
    out.emplace_back("bmp rle8", testsupport::BuildBmp(s));
  }
  {
    testsupport::TgaSpec s;
    s.type = 10;
    s.width = 4;
    s.height = 3;
    s.pixelDepth = 32;
    s.values = noise(48);
    s.footer = true;
    out.emplace_back("tga rle", testsupport::BuildTga(s));
    s.type = 1;
    s.colorMapType = 1;
    s.colorMapLength = 4;
    s.entryBits = 24;
    s.colorMap = noise(12);
    s.values = {0, 1, 2, 3, 3, 2, 1, 0, 0, 0, 1, 1};
    out.emplace_back("tga mapped", testsupport::BuildTga(s));
  }
  out.emplace_back("jpeg", imagetest::EncodeJpeg(16, 8, 3, noise(16 * 8 * 3)));
  {
    testsupport::TiffSpec s;
    s.width = 3;
    s.height = 5;
    // Five rows make strips of 2, 2 and 1, so the last one is short.
    s.rowsPerStrip = 2;
    s.pixels = noise(45);
    out.emplace_back("tiff", testsupport::BuildTiff(s));
  }
  return out;
}

TEST(LoaderMutationTest, DamagedFilesFailOrLoadConsistently) {
  // Damaged BMP headers may reach the GDI conversion, which logs.
  logtest::LogCapture log;
  BaseImage_ResetModuleForTests();
  BaseImage_InitModule();
  BaseImageLoadParams params;
  BaseImageLoadParams_Init(&params, 0);
  // Taken after the set-up, so that blocks held by the module or the parameters do not count as
  // leaks.
  const int blocks = GetMemAllocCount();
  std::mt19937 rng(77);
  const std::uint32_t extremes[] = {0, 0xFFFFFFFFu, 0x7FFFFFFFu, 0x80000000u, 0x00010000u, 0x0000FFFFu};
  for (const auto& [name, file] : Fixtures()) {
    for (int round = 0; round < 200; ++round) {
      Bytes damaged = file;
      const std::size_t at = rng() % damaged.size();
      if (round % 2 == 0) {
        damaged[at] = static_cast<std::uint8_t>(rng());
      } else {
        const std::uint32_t v = extremes[rng() % std::size(extremes)];
        for (std::size_t i = 0; i < 4 && at + i < damaged.size(); ++i) {
          // The byte order is drawn anew for each byte, so 0x00010000 may land as 00 00 01 00, 00
          // 01 00 00 or a mixture.
          damaged[at + i] = static_cast<std::uint8_t>(rng() % 2 == 0 ? v >> (8 * i) : v >> (24 - 8 * i));
        }
      }
      // Five is odd, so header-only rounds fall on both kinds of damage.
      params.HeaderOnly = round % 5 == 0 ? 1 : 0;
      BASEIMAGE image{};
      const int result = LoadBaseImageOrDIB(&params, nullptr, damaged.data(), static_cast<std::int64_t>(damaged.size()),
                                            1, 0, 0, 0, &image, nullptr, nullptr);
      ASSERT_TRUE(result == 0 || result == -1) << name << " round " << round;
      if (result == 0 && params.HeaderOnly == 0) {
        EXPECT_GT(image.Width, 0) << name << " round " << round;
        ASSERT_NE(image.Pixels, nullptr) << name << " round " << round;
        // Touch the last byte of the last row: the buffer holds every row.
        const auto* last = static_cast<const std::uint8_t*>(image.Pixels) +
                           static_cast<std::size_t>(image.Height - 1) * image.Pitch +
                           static_cast<std::size_t>(image.Width) * image.ColorData.PixelBytes - 1;
        // The volatile store keeps the read from being optimised away, so a sanitizer can see it.
        volatile std::uint8_t sink = *last;
        (void)sink;
      }
      // Runs after failed loads too, which is why the image starts zeroed.
      BaseImage_Free(&image);
    }
  }
  EXPECT_EQ(GetMemAllocCount(), blocks);
  BaseImage_ResetModuleForTests();
}

}  // namespace
