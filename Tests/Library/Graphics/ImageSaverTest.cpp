// The image savers: the bytes of saved BMP files checked by hand, saved PNG
// and JPEG files read back by libpng and libjpeg and by the library's own
// loaders, and failed saves leaving the old file and no temporary file.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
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

// Takes a host path, as folder_.Path gives it, while the savers take the Windows form of the same
// name. A file that cannot be opened comes back as empty bytes, not as an error, so the size
// checks in the tests also catch a save that wrote nothing.
Bytes ReadHostFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Reads four bytes as a little-endian number: 44 44 53 20 gives 0x20534444. The top byte is made
// unsigned before the shift, since a byte of 0x80 or more shifted by 24 would not fit in an int.
// There is no bounds check, so b must hold at least at + 4 bytes.
std::uint32_t U32(const Bytes& b, std::size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

// Names of the files in a folder, to see that no temporary file stays.
std::vector<std::string> FolderNames(const std::filesystem::path& folder) {
  // Directory order is unspecified, so the names are sorted to let two listings be compared with
  // ==. Subfolders are listed too, but not entered.
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// Gives neighbouring pixels different values in each channel, so swapped rows, columns or channels
// show up. The values stay within 0 to 255 up to 7 columns and 5 rows; alpha at y = 4 is 15 and
// would be negative at y = 5. The BMP test has bytes worked out from this formula, so a change
// here must be carried over there.
void FillPattern(BASEIMAGE* image) {
  for (int y = 0; y < image->Height; ++y)
    for (int x = 0; x < image->Width; ++x)
      BaseImage_SetPixel(image, x, y, x * 40 + 10, y * 50 + 5, 200 - x * 20, 255 - y * 60);
}

// GoogleTest builds a new fixture object for each test, so folder_ is set up and torn down around
// every one and tests can reuse file names.
class ImageSaverTest : public ::testing::Test {
 protected:
  testsupport::GameFolderFixture folder_;
};

// ---- BMP -----------------------------------------------------------------------------------

TEST_F(ImageSaverTest, BmpHeadersRowsAndPaddingFollowTheColourBits) {
  // The expected sizes follow from the BMP layout. Pixels start after 14 + 40 = 54 header bytes,
  // and with a palette after 256 * 4 more, which is 1078. Rows are rounded up to 4 bytes: 5
  // one-byte pixels take 8, 3 three-byte pixels take 12 instead of 9, and 2 take 8 instead of 6.
  // The 16-bit image is expected as a 24-bit file.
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
      // The fourth value, 99, is there to show that the saver does not copy it: the file must hold
      // 0 in its place.
      image->ColorData.Palette[7] = {1, 2, 3, 99};
      for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < c.width; ++x) image.Row(y)[x] = static_cast<std::uint8_t>(y * 10 + x);
    } else if (kind == "xrgb") {
      BaseImage_CreateXRGB8(c.width, c.height, image.get());
      FillPattern(image.get());
    } else {
      // Sets every bit, so each pixel has its 5-bit channels at 31 and its 6-bit channel at 63.
      // The file is expected to hold 31 << 3 = 248 and 63 << 2 = 252, so the low bits stay zero
      // and white does not become 255.
      const ColorData cd = imagetest::FromMasks(16, 0xF800, 0x07E0, 0x001F, 0);
      BaseImage_CreateFromColorData(c.width, c.height, image.get(), &cd);
      std::memset(image->Pixels, 0xFF, static_cast<std::size_t>(image->Pitch) * c.height);
    }
    const std::string name = kind + ".bmp";
    ASSERT_EQ(BaseImage_SaveBmp(folder_.WindowsPath(name).c_str(), image.get()), 0);
    const Bytes file = ReadHostFile(folder_.Path(name));
    // Has to stop the test on a mismatch, because the checks below index the file at fixed
    // offsets. For pal8 the size is 1078 + 8 * 3 = 1102.
    ASSERT_EQ(file.size(), c.offBits + c.rowBytes * c.height);
    EXPECT_EQ(file[0], 'B');
    EXPECT_EQ(file[1], 'M');
    EXPECT_EQ(U32(file, 2), file.size());
    EXPECT_EQ(U32(file, 10), c.offBits);
    EXPECT_EQ(U32(file, 14), 40u);
    EXPECT_EQ(U32(file, 18), static_cast<std::uint32_t>(c.width));
    // A positive height means that the rows are stored from the bottom up, which the row lambda
    // below relies on.
    EXPECT_EQ(U32(file, 22), static_cast<std::uint32_t>(c.height));
    EXPECT_EQ(file[28], c.bitCount);
    // Finds image row y in the bottom-up file: with 3 rows of 8 bytes, row 0 starts 16 bytes after
    // offBits and row 2 right at it.
    const auto row = [&](int y) { return &file[c.offBits + c.rowBytes * (c.height - 1 - y)]; };
    if (kind == "pal8") {
      // Palette entries are 4 bytes each and begin at 54, so entry 7 lies at bytes 82 to 85.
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
    // The 16-bit image is checked only through its file bytes above. For the others the top byte
    // is masked off before comparing, since these files carry no alpha to restore.
    if (kind != "r5g6b5") {
      std::vector<std::uint32_t> expected = imagetest::ToArgb(image.image), got = imagetest::ToArgb(back.image);
      for (auto& v : expected) v &= 0xFFFFFF;
      for (auto& v : got) v &= 0xFFFFFF;
      EXPECT_EQ(got, expected);
    }
  }
}

// The return value alone does not tell a caller that a file exists: here it is 0 with nothing
// written, whereas the DDS saver answers -1 for a format it cannot store.
TEST_F(ImageSaverTest, BmpOfAFloatChannelImageWritesNothingAndReportsSuccess) {
  OwnedImage image;
  ASSERT_EQ(BaseImage_CreateARGBF32(2, 2, image.get()), 0);
  EXPECT_EQ(BaseImage_SaveBmp(folder_.WindowsPath("float.bmp").c_str(), image.get()), 0);
  EXPECT_FALSE(folder_.Exists("float.bmp"));
}

// ---- PNG and JPEG --------------------------------------------------------------------------

TEST_F(ImageSaverTest, PngSavesReadBackThroughLibpngAndTheLibraryLoader) {
  // Both rounds write the same shot.png, so the second also replaces an existing file.
  for (const bool withAlpha : {true, false}) {
    SCOPED_TRACE(withAlpha);
    OwnedImage image;
    if (withAlpha) {
      BaseImage_CreateARGB8(4, 3, image.get());
    } else {
      BaseImage_CreateXRGB8(4, 3, image.get());
    }
    FillPattern(image.get());
    ASSERT_EQ(BaseImage_SavePng(folder_.WindowsPath("shot.png").c_str(), image.get(), 6), 0);
    const Bytes file = ReadHostFile(folder_.Path("shot.png"));
    // The header fields read below have fixed places: 8 signature bytes, 8 for the chunk's length
    // and type, and 4 each for width and height put the bit depth at byte 24 and the colour type
    // at 25.
    ASSERT_GT(file.size(), 26u);
    EXPECT_EQ(file[24], 8);                  // bit depth
    EXPECT_EQ(file[25], withAlpha ? 6 : 2);  // RGBA or RGB
    std::vector<std::uint32_t> reference;
    int width = 0, height = 0;
    ASSERT_TRUE(imagetest::ReferencePngArgb(file, reference, width, height));
    EXPECT_EQ(width, 4);
    EXPECT_EQ(height, 3);
    // PNG is lossless, so the comparison is exact. Without alpha, ReferencePngArgb fills in 0xFF,
    // while the source's top byte means nothing, so the expected values are made opaque to match.
    std::vector<std::uint32_t> expected = imagetest::ToArgb(image.image);
    if (!withAlpha)
      for (auto& v : expected) v |= 0xFF000000;
    EXPECT_EQ(reference, expected);
    OwnedImage back;
    ASSERT_EQ(RunLoader(BaseImage_LoadPng, file, back), 0);
    std::vector<std::uint32_t> loaded = imagetest::ToArgb(back.image);
    if (!withAlpha)
      for (auto& v : loaded) v |= 0xFF000000;
    EXPECT_EQ(loaded, expected);
  }
}

TEST_F(ImageSaverTest, JpegSaveDecodesCloseToTheSourceWithLibjpeg) {
  OwnedImage image;
  BaseImage_CreateXRGB8(16, 8, image.get());
  // One flat colour leaves no edges for the compression or for reduced colour resolution to blur,
  // so only rounding and quantisation remain and a tolerance of 3 is enough.
  BaseImage_Fill(image.get(), 200, 100, 50, 255);
  ASSERT_EQ(BaseImage_SaveJpeg(folder_.WindowsPath("photo.jpg").c_str(), image.get(), 95), 0);
  const Bytes file = ReadHostFile(folder_.Path("photo.jpg"));
  int w = 0, h = 0, c = 0;
  const auto samples = imagetest::ReferenceJpeg(file, w, h, c);
  ASSERT_EQ(w, 16);
  ASSERT_EQ(h, 8);
  // The loop below steps by 3 and reads i + 2, so it may only run on three-component output.
  ASSERT_EQ(c, 3);
  for (std::size_t i = 0; i < samples.size(); i += 3) {
    EXPECT_NEAR(samples[i], 200, 3);
    EXPECT_NEAR(samples[i + 1], 100, 3);
    EXPECT_NEAR(samples[i + 2], 50, 3);
  }
}

// The narrow path is converted whole: a path of more than 1,024 bytes still
// names the file it names, and is not cut to a different one.
TEST_F(ImageSaverTest, NarrowPathsLongerThanAKilobyteAreConvertedWhole) {
  std::string relative;
  // Six names of 200 letters plus a slash make 1,206 bytes, well past 1,024, while each single
  // name stays below the usual limit of 255.
  for (int i = 0; i < 6; ++i) relative += std::string(200, static_cast<char>('a' + i)) + "/";
  // The folders must exist first, because the savers do not create missing ones, as the
  // failed-save test below shows.
  std::filesystem::create_directories(folder_.Path(relative));
  relative += "image.png";
  const std::u16string wide = folder_.WindowsPath(relative);
  ASSERT_GT(wide.size(), 1100u);
  const std::string narrow(wide.begin(), wide.end());  // the path is plain ASCII
  OwnedImage image;
  BaseImage_CreateARGB8(2, 2, image.get());
  // With no wide path given, the core function has to take the narrow one. Exists is then asked
  // for the full name, so a file written under a shortened path would not pass.
  ASSERT_EQ(BaseImage_SavePngCore(nullptr, narrow.c_str(), image.get(), 1), 0);
  EXPECT_TRUE(folder_.Exists(relative));
  ASSERT_EQ(BaseImage_SaveJpegCore(nullptr, (narrow + ".jpg").c_str(), image.get(), 80), 0);
  EXPECT_TRUE(folder_.Exists(relative + ".jpg"));
}

// ---- DDS -----------------------------------------------------------------------------------

// Levels follow each other unpadded, however small, as the format lays
// them out and the loader reads them: a cube map's faces, each with its
// chain down to 1 x 1, come back each from its own place.
TEST_F(ImageSaverTest, DdsMipLevelsFollowEachOtherUnpaddedAndReadBack) {
  OwnedImage levels[2];
  for (int i = 0; i < 2; ++i) {
    BaseImage_CreateARGB8(1, 1, levels[i].get());
    // Only red differs between the levels, 10 and 11, which is enough to tell them apart in the
    // saved bytes.
    BaseImage_SetPixel(levels[i].get(), 0, 0, 10 + i, 20, 30, 40);
  }
  // The saver takes a plain array of BASEIMAGE, so the structs are copied out of their owners. The
  // levels array has to outlive the save, as it still owns the pixels.
  BASEIMAGE images[2] = {levels[0].image, levels[1].image};
  ASSERT_EQ(BaseImage_SaveDds(folder_.WindowsPath("mips.dds").c_str(), images, 0, 2), 0);
  const Bytes file = ReadHostFile(folder_.Path("mips.dds"));
  // The magic and header take 128 bytes, and two 1 x 1 levels of 4 bytes follow. Any padding
  // between levels would make the file larger.
  ASSERT_EQ(file.size(), 128u + 8u);
  EXPECT_EQ(U32(file, 0), 0x20534444u);  // "DDS "
  EXPECT_EQ(U32(file, 8), 0x2100Fu);
  EXPECT_EQ(U32(file, 20), 4u);
  EXPECT_EQ(U32(file, 28), 2u);
  EXPECT_EQ(U32(file, 80), 0x41u);
  EXPECT_EQ(U32(file, 88), 32u);
  EXPECT_EQ(U32(file, 104), 0xFF000000u);
  EXPECT_EQ(U32(file, 108), 0x40100Au);
  // Pixels are stored as blue, green, red, alpha, so the colour (10, 20, 30, 40) becomes 30, 20,
  // 10, 40, and the second level begins at the very next byte.
  EXPECT_EQ(Bytes(file.begin() + 128, file.end()), (Bytes{30, 20, 10, 40, 30, 20, 11, 40}));

  // Six faces of 2 x 2, 1 x 1, each texel telling its face and level.
  OwnedImage chain[12];
  BASEIMAGE cube[12];
  for (int face = 0; face < 6; ++face)
    for (int level = 0; level < 2; ++level) {
      // The saver expects the images face by face, each face with its levels from large to small,
      // so face 2 level 1 sits at index 5. The shift gives 2 x 2 and then 1 x 1.
      OwnedImage& image = chain[face * 2 + level];
      BaseImage_CreateARGB8(2 >> level, 2 >> level, image.get());
      BaseImage_Fill(image.get(), face * 40, level * 100 + 7, 9, 255);
      cube[face * 2 + level] = image.image;
    }
  ASSERT_EQ(BaseImage_SaveDds(folder_.WindowsPath("cube.dds").c_str(), cube, 1, 2), 0);
  const Bytes cubeFile = ReadHostFile(folder_.Path("cube.dds"));
  // Each face takes 16 bytes for 2 x 2 and 4 for 1 x 1, so the file is 128 + 120 = 248 bytes long.
  EXPECT_EQ(cubeFile.size(), 128u + 6u * (16u + 4u));
  OwnedImage back;
  ASSERT_EQ(RunLoader(BaseImage_LoadDds, cubeFile, back), 0);
  ASSERT_EQ(back->FaceCount, 6);
  ASSERT_EQ(back->MipCount, 2);
  const auto* pixels = static_cast<const std::uint8_t*>(back->Pixels);
  for (int face = 0; face < 6; ++face) {
    // The loaded pixels keep the file's order, with 20 bytes per face. Texels 0 to 3 are the large
    // level and texel 4 the small one: for face 3, texel 4 starts at byte 76 and must hold red 120
    // and green 107.
    const std::uint8_t* at = pixels + face * (16 + 4);
    for (int texel = 0; texel < 5; ++texel) {
      const int level = texel < 4 ? 0 : 1;
      EXPECT_EQ(at[texel * 4 + 2], face * 40) << "face " << face << " texel " << texel;
      EXPECT_EQ(at[texel * 4 + 1], level * 100 + 7) << "face " << face << " texel " << texel;
    }
  }
}

TEST_F(ImageSaverTest, DdsCubeMapsAndChannelFormatsRoundTripThroughTheLoader) {
  OwnedImage faces[6];
  BASEIMAGE images[6];
  for (int i = 0; i < 6; ++i) {
    BaseImage_CreateXRGB8(2, 2, faces[i].get());
    BaseImage_Fill(faces[i].get(), i * 40, 0, 0, 255);
    images[i] = faces[i].image;
  }
  ASSERT_EQ(BaseImage_SaveDds(folder_.WindowsPath("cube.dds").c_str(), images, 1, 1), 0);
  Bytes file = ReadHostFile(folder_.Path("cube.dds"));
  // In the DDS header this field has one bit for a cube map and one for each of its six faces,
  // seven in all.
  EXPECT_EQ(U32(file, 112), 0xFE00u);
  EXPECT_EQ(U32(file, 108), 0x1000u);
  OwnedImage back;
  ASSERT_EQ(RunLoader(BaseImage_LoadDds, file, back), 0);
  EXPECT_EQ(back->FaceCount, 6);
  // With one level a 2 x 2 face takes 16 bytes, and red is the third byte of a pixel, so face 4 is
  // checked at byte 66 for 160.
  for (int i = 0; i < 6; ++i) EXPECT_EQ(static_cast<const std::uint8_t*>(back->Pixels)[i * 16 + 2], i * 40) << i;

  // The first three formats are named by a plain number in the fourCC field and leave the bit
  // count at 0. Two 8-bit channels are described by bit count instead, 2 * 8 = 16, with fourCC 0.
  struct Case {
    int channels, bits, isFloat;
    std::uint32_t flags, fourCC, bitCount;
  } cases[] = {
      {4, 32, 1, 0x4, 116, 0},
      {1, 16, 1, 0x4, 111, 0},
      {2, 16, 0, 0x4, 34, 0},
      {2, 8, 0, 0x40, 0, 16},
  };
  for (const Case& c : cases) {
    // One of the two is 0 in each case, so the sum is a distinct label: 116, 111, 34 or 16.
    SCOPED_TRACE(c.fourCC + c.bitCount);
    const ColorData cd = imagetest::Channels(c.channels, c.bits, c.isFloat);
    OwnedImage image;
    BaseImage_CreateFromColorData(3, 2, image.get(), &cd);
    ASSERT_EQ(BaseImage_SaveDds(folder_.WindowsPath("ch.dds").c_str(), image.get(), 0, 0), 0);
    file = ReadHostFile(folder_.Path("ch.dds"));
    EXPECT_EQ(U32(file, 80), c.flags);
    EXPECT_EQ(U32(file, 84), c.fourCC);
    EXPECT_EQ(U32(file, 88), c.bitCount);
    // RunLoader frees what the image held before it loads, so back can be used again after the
    // cube map and in each round.
    ASSERT_EQ(RunLoader(BaseImage_LoadDds, file, back), 0);
    EXPECT_EQ(back->ColorData.ChannelCount, c.channels);
    EXPECT_EQ(back->ColorData.PixelBytes, cd.PixelBytes);
  }
}

TEST_F(ImageSaverTest, DdsFormatsWithoutADdsFormWriteNothing) {
  // Three channels of 32-bit float or of 16 bits, and a palette image further down, are refused
  // with -1 before a file appears. They share one name, so a single check at the end covers them.
  for (const ColorData& cd : {imagetest::Channels(3, 32, 1), imagetest::Channels(3, 16, 0)}) {
    OwnedImage image;
    BaseImage_CreateFromColorData(2, 2, image.get(), &cd);
    EXPECT_EQ(BaseImage_SaveDds(folder_.WindowsPath("no.dds").c_str(), image.get(), 0, 0), -1);
  }
  OwnedImage pal;
  BaseImage_CreatePal8(2, 2, pal.get(), 0);
  EXPECT_EQ(BaseImage_SaveDds(folder_.WindowsPath("no.dds").c_str(), pal.get(), 0, 0), -1);
  EXPECT_FALSE(folder_.Exists("no.dds"));
}

// ---- Saved and loaded back ------------------------------------------------------------------

// Every format a saver takes, saved as PNG and as DDS and read back by the
// library's loader at an odd size: each pixel's colour comes back, and its
// alpha wherever the format has alpha (a fourth channel too). DDS gives
// the pixels of every format it describes exactly.
TEST_F(ImageSaverTest, EveryFormatSavedAsPngOrDdsLoadsBackWithItsPixels) {
  struct Format {
    const char* name;
    ColorData cd;
    bool dds;  // DDS describes it
  };
  ColorData argb, xrgb, abgr, rgb24, bgr24, r5g6b5, x1r5g5b5;
  ColorData_SetARGB8(&argb);
  ColorData_SetXRGB8(&xrgb);
  ColorData_SetABGR8(&abgr);
  ColorData_SetRGB24(&rgb24);
  ColorData_SetBGR24(&bgr24);
  ColorData_SetR5G6B5(&r5g6b5);
  ColorData_SetX1R5G5B5(&x1r5g5b5);
  const Format formats[] = {
      {"A8R8G8B8", argb, true},
      {"X8R8G8B8", xrgb, true},
      {"A8B8G8R8", abgr, true},
      {"R8G8B8", rgb24, true},
      {"B8G8R8", bgr24, true},
      {"R5G6B5", r5g6b5, true},
      {"X1R5G5B5", x1r5g5b5, true},
      {"A4R4G4B4", imagetest::FromMasks(16, 0xF00, 0xF0, 0xF, 0xF000), true},
      {"A2R10G10B10", imagetest::FromMasks(32, 0x3FF00000, 0xFFC00, 0x3FF, 0xC0000000), true},
      {"8-bit x 1", imagetest::Channels(1, 8, 0), true},
      {"8-bit x 2", imagetest::Channels(2, 8, 0), true},
      {"8-bit x 3", imagetest::Channels(3, 8, 0), true},
      {"8-bit x 4", imagetest::Channels(4, 8, 0), true},
      {"half x 4", imagetest::Channels(4, 16, 1), true},
      {"float x 2", imagetest::Channels(2, 32, 1), true},
      {"float x 4", imagetest::Channels(4, 32, 1), true},
  };
  // Five pixels make rows of 5, 10 or 15 bytes in the smaller formats, none a multiple of 4, so a
  // mix-up between padded and tightly packed rows would show.
  constexpr int kW = 5, kH = 3;
  for (const Format& f : formats) {
    SCOPED_TRACE(f.name);
    OwnedImage image;
    ASSERT_EQ(BaseImage_CreateFromColorData(kW, kH, image.get(), &f.cd), 0);
    // Clears the memory first, so that bits which no channel covers, and any row padding, have a
    // known value.
    std::memset(image->Pixels, 0, static_cast<std::size_t>(image->Pitch) * kH);
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x)
        BaseImage_SetPixel(image.get(), x, y, x * 53 + y * 17 + 9, (x * 29 + y * 91 + 200) & 0xFF,
                           (x * 7 + y * 131 + 77) & 0xFF, x * 41 + y * 37 + 20);
    // Formats described by masks show their alpha in AlphaWidth; those described by channels have
    // it when there are four.
    const bool alpha = f.cd.AlphaWidth != 0 || f.cd.ChannelCount == 4;
    // The savers read pixels as BaseImage_GetPixel gives them.
    const auto pixels = [](BASEIMAGE* of) {
      std::vector<std::uint32_t> out;
      for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) {
          int r = 0, g = 0, b = 0, a = 0;
          BaseImage_GetPixel(of, x, y, &r, &g, &b, &a);
          out.push_back(static_cast<std::uint32_t>(a << 24 | r << 16 | g << 8 | b));
        }
      }
      return out;
    };
    // Read back from the image rather than taken from the values passed to BaseImage_SetPixel, so
    // the precision a 4- or 5-bit channel loses on storing is already in the expected values.
    const std::vector<std::uint32_t> expected = pixels(image.get());
    // Both saves run while this array is being filled, and the loop below only checks and loads
    // the results. The name doubles as the file extension.
    struct Saved {
      const char* name;
      BaseImageLoader loader;
      bool saved;
    } saves[] = {
        {"png", BaseImage_LoadPng, BaseImage_SavePng(folder_.WindowsPath("back.png").c_str(), image.get(), 6) == 0},
        {"dds", BaseImage_LoadDds,
         f.dds && BaseImage_SaveDds(folder_.WindowsPath("back.dds").c_str(), image.get(), 0, 0) == 0},
    };
    for (const Saved& saved : saves) {
      SCOPED_TRACE(saved.name);
      // The skip must come before the assertion, because saved is false for a format marked as
      // having no DDS form.
      if (std::string(saved.name) == "dds" && !f.dds) continue;
      ASSERT_TRUE(saved.saved);
      OwnedImage back;
      ASSERT_EQ(RunLoader(saved.loader, ReadHostFile(folder_.Path(std::string("back.") + saved.name)), back), 0);
      std::vector<std::uint32_t> loaded = pixels(back.get());
      std::vector<std::uint32_t> want = expected;
      // Formats without alpha are compared by colour only: both sides are made opaque, on a copy,
      // so that expected stays as it was for the next saver.
      if (!alpha)
        for (std::size_t i = 0; i < want.size(); ++i) want[i] |= 0xFF000000u, loaded[i] |= 0xFF000000u;
      EXPECT_EQ(loaded, want);
    }
  }
}

// ---- Failed saves --------------------------------------------------------------------------

TEST_F(ImageSaverTest, AFailedSaveKeepsTheOldFileAndLeavesNoTemporaryFile) {
  OwnedImage image;
  BaseImage_CreateARGB8(3, 3, image.get());
  FillPattern(image.get());

  // A folder where the target should be: the final rename is refused.
  folder_.MakeFolder("out/taken.png");
  // The listing holds just taken.png. Comparing it after the three saves shows whether any of them
  // left a temporary file behind.
  const auto before = FolderNames(folder_.Path("out"));
  EXPECT_EQ(BaseImage_SavePng(folder_.WindowsPath("out/taken.png").c_str(), image.get(), 6), -1);
  EXPECT_EQ(BaseImage_SaveBmp(folder_.WindowsPath("out/taken.png").c_str(), image.get()), -1);
  EXPECT_EQ(BaseImage_SaveJpeg(folder_.WindowsPath("out/taken.png").c_str(), image.get(), 80), -1);
  EXPECT_EQ(FolderNames(folder_.Path("out")), before);
  EXPECT_TRUE(std::filesystem::is_directory(folder_.Path("out/taken.png")));

  // A folder that does not exist: nothing can be created.
  EXPECT_EQ(BaseImage_SavePng(folder_.WindowsPath("missing/a.png").c_str(), image.get(), 6), -1);
  EXPECT_FALSE(folder_.Exists("missing"));
}

// Folder modes do not bind the super-user, so when the tests run as root the
// saves run in a child process that has given up its rights first.
TEST_F(ImageSaverTest, ASaveIntoAReadOnlyFolderKeepsTheOldFile) {
  folder_.WriteFile("locked/old.png", "old contents");
  const auto lockedFolder = folder_.Path("locked");
  OwnedImage image;
  BaseImage_CreateARGB8(3, 3, image.get());
  const std::u16string target = folder_.WindowsPath("locked/old.png");
  // True only if both saves are refused. The BMP save aims at the same .png name, since only the
  // folder's mode matters here.
  const auto saveBoth = [&] {
    return BaseImage_SavePng(target.c_str(), image.get(), 6) == -1 &&
           BaseImage_SaveBmp(target.c_str(), image.get()) == -1;
  };
  // Creating or renaming a file needs write permission on its folder, not on the old file. A saver
  // that wrote straight into old.png might therefore still succeed and be caught here.
  chmod(lockedFolder.c_str(), 0555);
  if (geteuid() != 0) {
    EXPECT_TRUE(saveBoth());
  } else {
    // The child runs under another user id and must be able to pass through the root folder to
    // reach the locked one.
    chmod(folder_.Root().c_str(), 0755);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // The group is changed first, because the right to change it is gone once the user id is no
      // longer root's. Setting the real, effective and saved ids together means the child cannot
      // get its rights back, and access below judges by the real ids.
      if (setresgid(65534, 65534, 65534) != 0 || setresuid(65534, 65534, 65534) != 0) _exit(2);
      // The folder must be readable but not writable, so that only its mode makes the saves fail.
      if (access(lockedFolder.c_str(), R_OK | X_OK) != 0 || access(lockedFolder.c_str(), W_OK) == 0) _exit(3);
      // Leaves without running destructors, so the child does not tear down the folder its parent
      // still uses. Checks that fail in a child never reach the parent's results, so the outcome
      // travels in the exit code: 1 for a save that was not refused, 2 for ids not changed, 3 for
      // wrong folder access.
      _exit(saveBoth() ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }
  // Write permission is given back so that the folder's contents can be deleted afterwards.
  chmod(lockedFolder.c_str(), 0755);
  EXPECT_EQ(folder_.ReadFile("locked/old.png"), "old contents");
  EXPECT_EQ(FolderNames(lockedFolder), std::vector<std::string>{"old.png"});
}

// The temporary file's name does not grow with the target's: names up to
// the folder entry limit of 255 bytes are written, by every saver.
TEST_F(ImageSaverTest, NamesAtTheLengthLimitAreSaved) {
  OwnedImage image;
  BaseImage_CreateARGB8(2, 2, image.get());
  const struct {
    const char* extension;
    std::function<int(const char16_t*)> save;
  } savers[] = {
      {".png", [&](const char16_t* path) { return BaseImage_SavePng(path, image.get(), 6); }},
      {".bmp", [&](const char16_t* path) { return BaseImage_SaveBmp(path, image.get()); }},
      {".jpg", [&](const char16_t* path) { return BaseImage_SaveJpeg(path, image.get(), 80); }},
      {".dds", [&](const char16_t* path) { return BaseImage_SaveDds(path, image.get(), 0, 1); }},
  };
  // At 255 a temporary name made by adding even one character to the target's would be too long;
  // at 250 a suffix of six or more would be.
  for (const std::size_t length : {250u, 255u}) {
    for (const auto& saver : savers) {
      // Each extension is 4 characters long, so length - 4 letters bring the file name to exactly
      // the wanted length.
      const std::string name = "long/" + std::string(length - 4, 'n') + saver.extension;
      SCOPED_TRACE(std::string(saver.extension) + " " + std::to_string(length));
      // The folder is made anew for each save and removed at the end of the round, so the count of
      // one entry below concerns this save alone.
      folder_.MakeFolder("long");
      ASSERT_EQ(saver.save(folder_.WindowsPath(name).c_str()), 0);
      EXPECT_GT(ReadHostFile(folder_.Path(name)).size(), 0u);
      EXPECT_EQ(FolderNames(folder_.Path("long")).size(), 1u);  // no temporary file left
      std::filesystem::remove_all(folder_.Path("long"));
    }
  }
}

TEST_F(ImageSaverTest, ASuccessfulSaveReplacesTheOldFileWhole) {
  // The old file is far longer than the new one, so old bytes left at the end would show in the
  // size: 54 header bytes and one row of 6 bytes padded to 8.
  folder_.WriteFile("shot.bmp", std::string(5000, 'x'));
  OwnedImage image;
  BaseImage_CreateXRGB8(2, 1, image.get());
  // The name is given in capitals on purpose: it must find the existing shot.bmp and replace it
  // under its old spelling, not add a second file beside it.
  ASSERT_EQ(BaseImage_SaveBmp(folder_.WindowsPath("SHOT.BMP").c_str(), image.get()), 0);
  EXPECT_EQ(ReadHostFile(folder_.Path("shot.bmp")).size(), 54u + 8u);
  EXPECT_EQ(FolderNames(folder_.Root()), (std::vector<std::string>{"Data", "shot.bmp"}));
}

}  // namespace
