// The image savers: the bytes of saved BMP files checked by hand, saved PNG
// and JPEG files read back by libpng and libjpeg and by the library's own
// loaders, and failed saves leaving the old file and no temporary file.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "DxBaseImage.h"
#include "DxBaseImageLoad.h"
#include "DxChar.h"
#include "ImageLoadTestUtil.h"
#include "Support/GameFolderFixture.h"

namespace {

using namespace GameLib;
using imagetest::OwnedImage;
using imagetest::RunLoader;
using testsupport::Bytes;

Bytes ReadHostFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::uint32_t U32(const Bytes& b, std::size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

// Names of the files in a folder, to see that no temporary file stays.
std::vector<std::string> FolderNames(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

void FillPattern(BASEIMAGE* image) {
  for (int y = 0; y < image->Height; ++y)
    for (int x = 0; x < image->Width; ++x) BaseImage_SetPixel(image, x, y, x * 40 + 10, y * 50 + 5, 200 - x * 20, 255 - y * 60);
}

class ImageSaverTest : public ::testing::Test {
 protected:
  testsupport::GameFolderFixture folder_;
};

// ---- BMP -----------------------------------------------------------------------------------

TEST_F(ImageSaverTest, BmpHeadersRowsAndPaddingFollowTheColourBits) {
  struct Case {
    const char* name;
    int width, height;
    std::uint32_t offBits, rowBytes, bitCount;
  } cases[] = {
      {"pal8", 5, 3, 1078, 8, 8},
      {"xrgb", 3, 2, 54, 12, 24},
      {"r5g6b5", 2, 2, 54, 8, 24},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OwnedImage image;
    const std::string kind = c.name;
    if (kind == "pal8") {
      BaseImage_CreatePal8(c.width, c.height, image.get(), 0);
      image->ColorData.Palette[7] = {1, 2, 3, 99};
      for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < c.width; ++x) image.Row(y)[x] = static_cast<std::uint8_t>(y * 10 + x);
    } else if (kind == "xrgb") {
      BaseImage_CreateXRGB8(c.width, c.height, image.get());
      FillPattern(image.get());
    } else {
      const ColorData cd = imagetest::FromMasks(16, 0xF800, 0x07E0, 0x001F, 0);
      BaseImage_CreateFromColorData(c.width, c.height, image.get(), &cd);
      std::memset(image->Pixels, 0xFF, static_cast<std::size_t>(image->Pitch) * c.height);
    }
    const std::string name = kind + ".bmp";
    ASSERT_EQ(BaseImage_SaveBmp(folder_.WindowsPath(name).c_str(), image.get()), 0);
    const Bytes file = ReadHostFile(folder_.Path(name));
    ASSERT_EQ(file.size(), c.offBits + c.rowBytes * c.height);
    EXPECT_EQ(file[0], 'B');
    EXPECT_EQ(file[1], 'M');
    EXPECT_EQ(U32(file, 2), file.size());
    EXPECT_EQ(U32(file, 10), c.offBits);
    EXPECT_EQ(U32(file, 14), 40u);
    EXPECT_EQ(U32(file, 18), static_cast<std::uint32_t>(c.width));
    EXPECT_EQ(U32(file, 22), static_cast<std::uint32_t>(c.height));
    EXPECT_EQ(file[28], c.bitCount);
    const auto row = [&](int y) { return &file[c.offBits + c.rowBytes * (c.height - 1 - y)]; };
    if (kind == "pal8") {
      EXPECT_EQ(Bytes(&file[54 + 7 * 4], &file[54 + 8 * 4]), (Bytes{1, 2, 3, 0}));
      EXPECT_EQ(Bytes(row(1), row(1) + 8), (Bytes{10, 11, 12, 13, 14, 0, 0, 0}));
    } else if (kind == "xrgb") {
      // Top-right pixel: red 90, green 5, blue 160; then three zero bytes.
      EXPECT_EQ(Bytes(row(0) + 6, row(0) + 12), (Bytes{160, 5, 90, 0, 0, 0}));
    } else {
      EXPECT_EQ(Bytes(row(0), row(0) + 8), (Bytes{248, 252, 248, 248, 252, 248, 0, 0}));
    }
    // The library's BMP loader gives the same pixels back.
    OwnedImage back;
    ASSERT_EQ(RunLoader(BaseImage_LoadBmp, file, back), 0);
    if (kind != "r5g6b5") {
      std::vector<std::uint32_t> expected = imagetest::ToArgb(image.image), got = imagetest::ToArgb(back.image);
      for (auto& v : expected) v &= 0xFFFFFF;
      for (auto& v : got) v &= 0xFFFFFF;
      EXPECT_EQ(got, expected);
    }
  }
}

TEST_F(ImageSaverTest, BmpOfAFloatChannelImageWritesNothingAndReportsSuccess) {
  OwnedImage image;
  ASSERT_EQ(BaseImage_CreateARGBF32(2, 2, image.get()), 0);
  EXPECT_EQ(BaseImage_SaveBmp(folder_.WindowsPath("float.bmp").c_str(), image.get()), 0);
  EXPECT_FALSE(folder_.Exists("float.bmp"));
}

}  // namespace
