// The loading driver: the loader order with caller loaders first, whole-file
// reads through the stream table, header-only loads, mirroring, colour
// keying, premultiplied alpha, separate alpha images and their file names.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Core/PathResolver.h"
#include "DxBaseImage.h"
#include "DxBaseImageDib.h"
#include "DxBaseImageLoad.h"
#include "DxChar.h"
#include "DxFile.h"
#include "DxMemory.h"
#include "ImageLoadTestUtil.h"
#include "Support/DdsFileWriter.h"
#include "Support/GameFolderFixture.h"

namespace {

using namespace GameLib;
using imagetest::OwnedImage;
using imagetest::ToArgb;
using testsupport::Bytes;

// Fixture for the driver's tests. Loader defaults, the stream table and the character format
// belong to the process, so they are reset before and after a test; otherwise a default or a
// registered caller loader set by one test could reach the next. Tests load from memory through
// LoadMemory or from a temporary game folder through HostFile.
class ImageLoadDriverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Char_ResetForTests();
    // Paths reach the driver as char strings. HostFile returns UTF-8 and AlphaFileNames counts
    // UTF-8 bytes, so the format has to be fixed before a test body runs.
    SetCharCodeFormat(CharFormat_Utf8);
    StreamFunctionTable_ResetForTests();
    BaseImage_ResetModuleForTests();
    BaseImage_ResetLoadDefaultsForTests();
    BaseImage_InitModule();
  }
  void TearDown() override {
    BaseImage_ResetLoadDefaultsForTests();
    BaseImage_ResetModuleForTests();
    StreamFunctionTable_ResetForTests();
    Char_ResetForTests();
  }

  // The record takes the library's defaults as they are at this call, so a test that changes a
  // default must do so before calling it. The 0 asks for a full load;
  // HeaderOnlySkipsEveryConversion passes 1 instead.
  static BaseImageLoadParams Params() {
    BaseImageLoadParams params;
    BaseImageLoadParams_Init(&params, 0);
    return params;
  }

  // Frees what the previous load left in out, so one OwnedImage can serve several loads in a row.
  // The free also zeroes the record: after a failed load out is empty, not the earlier picture. No
  // path and no bitmap outputs are given, so the pixels come from the bytes and go to out.
  static int LoadMemory(const BaseImageLoadParams& params, const Bytes& file, OwnedImage& out, int mirror = 0,
                        int keepColor = 0) {
    BaseImage_Free(out.get());
    return LoadBaseImageOrDIB(&params, nullptr, file.data(), static_cast<std::int64_t>(file.size()), 1, 0, mirror,
                              keepColor, out.get(), nullptr, nullptr);
  }

  // Writes the bytes under the test's folder and returns the Windows form of the path in UTF-8,
  // ready to pass to the driver as a file name.
  std::string HostFile(const std::string& name, const Bytes& bytes) {
    folder_.WriteFile(name, std::string(bytes.begin(), bytes.end()));
    return standin::core::WideToUtf8(folder_.WindowsPath(name));
  }

  testsupport::GameFolderFixture folder_;
};

// The height is the number of rows given. Rows come top first, and a row holds width * 3 bytes in
// blue, green, red order.
Bytes Bmp24(int width, const std::vector<Bytes>& rows) {
  testsupport::BmpSpec layout;
  layout.width = width;
  layout.height = static_cast<int>(rows.size());
  layout.rows = rows;
  return testsupport::BuildBmp(layout);
}

// Two pixels in one row with palette indices 0 and 2. Nine palette bytes make three entries, so
// the highest index is 2, a value a decoder can report only if it looks at the palette's length.
Bytes PalettePng(bool interlaced) {
  testsupport::PngSpec layout;
  layout.width = 2;
  layout.colorType = 3;
  layout.interlace = interlaced ? 1 : 0;
  layout.palette = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  layout.rows = {{0, 2}};
  return testsupport::BuildPng(layout);
}

TEST_F(ImageLoadDriverTest, OwnDecoderReadsPngsAndLibpngTheDeclinedOnes) {
  // The own decoder knows the palette length; the libpng loader does not.
  OwnedImage image;
  ASSERT_EQ(LoadMemory(Params(), PalettePng(false), image), 0);
  EXPECT_EQ(image->ColorData.MaxPaletteIndex, 2);
  ASSERT_EQ(LoadMemory(Params(), PalettePng(true), image), 0);
  // The full range of 255 in place of 2 shows that the interlaced file went to the libpng loader.
  EXPECT_EQ(image->ColorData.MaxPaletteIndex, 255);
  EXPECT_EQ(image.Row(0)[1], 2);
}

TEST_F(ImageLoadDriverTest, CallerLoadersFirstEachOnARewoundStream) {
  // Static because the loaders are lambdas without captures, as a plain function pointer needs.
  // The value outlives the test body, so it is set to 0 on entry for repeated runs.
  static int calls;
  calls = 0;
  BaseImageLoadParams params = Params();
  // One that reads a byte and declines, one that accepts with a 1 x 1 image.
  params.CallerLoaders[0] = [](StreamData* s, BASEIMAGE*) {
    ++calls;
    std::uint8_t b;
    // Moves the stream off its start, which gives the next loader's position check something to
    // catch. The nonzero return then declines the file.
    s->Functions.Read(&b, 1, 1, s->Stream);
    return 1;
  };
  params.CallerLoaders[1] = [](StreamData* s, BASEIMAGE* image) {
    ++calls;
    EXPECT_EQ(s->Functions.Tell(s->Stream), 0);
    return BaseImage_CreateRGB24(1, 1, image);
  };
  params.CallerLoaderCount = 2;
  OwnedImage image;
  ASSERT_EQ(LoadMemory(params, Bmp24(3, {Bytes(9, 1)}), image), 0);
  EXPECT_EQ(calls, 2);
  // The file is 3 pixels wide and the accepting loader makes a 1-pixel image, so the width tells
  // whose result came out.
  EXPECT_EQ(image->Width, 1);

  // Declining caller loaders leave the built-in ones to read the file, from
  // its first byte.
  params.CallerLoaderCount = 1;
  ASSERT_EQ(LoadMemory(params, Bmp24(3, {Bytes(9, 1)}), image), 0);
  EXPECT_EQ(image->Width, 3);

  // The library's list reaches every new record.
  ASSERT_EQ(BaseImage_AddCallerLoader(params.CallerLoaders[1]), 0);
  // Needs a new record: params was filled before the loader was registered and holds its own list.
  BaseImageLoadParams fresh = Params();
  EXPECT_EQ(fresh.CallerLoaderCount, 1);
}

TEST_F(ImageLoadDriverTest, UnreadableDataLeavesTheOutputUntouched) {
  OwnedImage image;
  image->Width = 77;
  // Compared at the end of the test, so a block that a failing load allocates and keeps shows up
  // as a difference.
  const int blocks = GetMemAllocCount();
  const BaseImageLoadParams params = Params();
  EXPECT_EQ(LoadMemory(params, Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, image), -1);
  EXPECT_EQ(LoadMemory(params, Bytes{}, image), -1);
  // The two direct calls skip LoadMemory and its free: one has a null data pointer with a size of
  // 10, the other a path that does not exist.
  EXPECT_EQ(LoadBaseImageOrDIB(&params, nullptr, nullptr, 10, 1, 0, 0, 0, image.get(), nullptr, nullptr), -1);
  EXPECT_EQ(LoadBaseImageOrDIB(&params, "Z:\\no\\such\\file.png", nullptr, 0, 0, 0, 0, 0, image.get(), nullptr,
                               nullptr),
            -1);
  EXPECT_EQ(image->Width, 0);  // zeroed by LoadMemory's free; the failed loads wrote nothing
  image->Width = 77;
  // The signature is right but the data ends inside the file header, so recognising the format
  // must not be enough to succeed.
  EXPECT_EQ(LoadMemory(params, Bytes{'B', 'M', 0}, image), -1);
  EXPECT_EQ(GetMemAllocCount(), blocks);
}

TEST_F(ImageLoadDriverTest, FilesAreReadWholeThroughTheStreamTable) {
  const Bytes bmp = Bmp24(2, {{1, 2, 3, 4, 5, 6}});
  const std::string path = HostFile("Data/Pic.bmp", bmp);
  BaseImageLoadParams params = Params();
  OwnedImage image;
  ASSERT_EQ(LoadBaseImageOrDIB(&params, path.c_str(), nullptr, 0, 0, 0, 0, 0, image.get(), nullptr, nullptr), 0);
  EXPECT_EQ(Bytes(image.Row(0), image.Row(0) + 6), (Bytes{1, 2, 3, 4, 5, 6}));
  // A table without Open reads nothing.
  params.FileFunctions.Open = nullptr;
  OwnedImage none;
  // The same file loaded a moment ago. The table is part of the record, so clearing Open there
  // leaves the library's own table as it was.
  EXPECT_EQ(LoadBaseImageOrDIB(&params, path.c_str(), nullptr, 0, 0, 0, 0, 0, none.get(), nullptr, nullptr), -1);
}

TEST_F(ImageLoadDriverTest, HeaderOnlySkipsEveryConversion) {
  BaseImageLoadParams params;
  BaseImageLoadParams_Init(&params, 1);
  params.ConvertPremulAlpha = 1;
  params.UseTransColor = 1;
  OwnedImage image;
  // Mirroring, keying and premultiplying are all requested, yet there are no pixels to work on.
  // Keying would have widened the format to 4 bytes per pixel; the 3 checked below shows it did
  // not run.
  ASSERT_EQ(LoadMemory(params, Bmp24(2, {Bytes(6, 9)}), image, 1), 0);
  EXPECT_EQ(image->Pixels, nullptr);
  EXPECT_EQ(image->ColorData.PixelBytes, 3);
  EXPECT_EQ(image->Width, 2);
}

TEST_F(ImageLoadDriverTest, MirrorTurnsLeftAndRight) {
  OwnedImage image;
  ASSERT_EQ(LoadMemory(Params(), Bmp24(2, {{1, 2, 3, 4, 5, 6}}), image, 1), 0);
  // Whole pixels change places while the bytes inside a pixel keep their order.
  EXPECT_EQ(Bytes(image.Row(0), image.Row(0) + 6), (Bytes{4, 5, 6, 1, 2, 3}));
}

TEST_F(ImageLoadDriverTest, TransparentColourKeyingAndPremultipliedAlpha) {
  BaseImageLoadParams params = Params();
  params.ConvertPremulAlpha = 1;
  params.UseTransColor = 1;
  params.TransColor = 0x00FF00FF;
  // 24-bit: magenta becomes 0x00000000, the rest gets alpha 255.
  const Bytes rgb = Bmp24(2, {{0xFF, 0x00, 0xFF, 0x10, 0x20, 0x30}});
  OwnedImage image;
  ASSERT_EQ(LoadMemory(params, rgb, image), 0);
  // The second pixel is stored as blue 10, green 20, red 30 (hex), which reads as 302010 once red
  // is the high byte.
  EXPECT_EQ(ToArgb(image.image), (std::vector<std::uint32_t>{0x00000000u, 0xFF302010u}));
  EXPECT_EQ(image->ColorData.AlphaMask, 0xFF000000u);

  // The keep-colour flag: no keying; an image without alpha is left as it is.
  ASSERT_EQ(LoadMemory(params, rgb, image, 0, 1), 0);
  EXPECT_EQ(image->ColorData.PixelBytes, 3);

  // R5G6B5 magenta widens to 248, 0, 248 and is not the key.
  testsupport::BmpSpec spec565;
  spec565.bitCount = 16;
  spec565.compression = 3;
  spec565.masks = {0xF800, 0x07E0, 0x001F};
  // Little-endian 0xF81F: red 31, green 0, blue 31. Widening shifts 31 left by 3 to 248, so the
  // pixel is F800F8, not the key FF00FF, and stays opaque.
  spec565.rows = {{0x1F, 0xF8}};
  ASSERT_EQ(LoadMemory(params, testsupport::BuildBmp(spec565), image), 0);
  EXPECT_EQ(ToArgb(image.image), (std::vector<std::uint32_t>{0xFFF800F8u}));

  // Alpha present: premultiplied (alpha 128: 255 -> 128, 128 -> 64).
  testsupport::BmpSpec spec32;
  spec32.bitCount = 32;
  spec32.rows = {{0, 128, 255, 128}};
  ASSERT_EQ(LoadMemory(params, testsupport::BuildBmp(spec32), image), 0);
  // Green is 128 * 128 / 255 = 64.25, cut to 64. Alpha itself is not scaled.
  EXPECT_EQ(Bytes(image.Row(0), image.Row(0) + 4), (Bytes{0, 64, 128, 128}));
}

TEST_F(ImageLoadDriverTest, PremultiplyConvertsOtherAlphaFormatsFirst) {
  // A palette with alpha becomes A8R8G8B8.
  BASEIMAGE image{};
  ASSERT_EQ(BaseImage_CreatePal8(1, 1, &image, 1), 0);
  // Alpha 51 is exactly a fifth of 255, so 200, 100 and 50 become 40, 20 and 10 with no rounding
  // involved.
  image.ColorData.Palette[0] = ColorPaletteEntry{200, 100, 50, 51};
  static_cast<std::uint8_t*>(image.Pixels)[0] = 0;
  ASSERT_EQ(BaseImage_ConvertToPremultipliedAlpha(&image), 0);
  EXPECT_EQ(image.ColorData.PixelBytes, 4);
  const auto* p = static_cast<const std::uint8_t*>(image.Pixels);
  EXPECT_EQ(Bytes(p, p + 4), (Bytes{40, 20, 10, 51}));
  BaseImage_Free(&image);
}

// Keying and premultiplying convert every level of every face, so the
// result's data size is the size of the pixels it holds.
TEST_F(ImageLoadDriverTest, ConversionsKeepEveryLevelAndFace) {
  // Reads converted pixels out of the image's single block: from is an offset in bytes, count a
  // number of 32-bit pixels.
  auto words = [](const BASEIMAGE& image, std::size_t from, std::size_t count) {
    std::vector<std::uint32_t> out(count);
    std::memcpy(out.data(), static_cast<const std::uint8_t*>(image.Pixels) + from, count * 4);
    return out;
  };
  BaseImageLoadParams params = Params();
  params.ConvertPremulAlpha = 1;
  params.UseTransColor = 1;
  params.TransColor = 0x000000F8;  // R5G6B5 blue as it widens

  // R5G6B5, 4 x 4 and 2 x 2: red on the top level, keyed blue below.
  testsupport::DdsSpec mips;
  mips.width = mips.height = 4;
  mips.pixelFlags = 0x40;
  mips.rgbBitCount = 16;
  mips.masks[0] = 0xF800;
  mips.masks[1] = 0x07E0;
  mips.masks[2] = 0x001F;
  mips.flags |= 0x20000;
  mips.caps |= 0x400008;
  mips.mipMapCount = 2;
  for (int i = 0; i < 16; ++i) mips.payload.insert(mips.payload.end(), {0x00, 0xF8});
  for (int i = 0; i < 4; ++i) mips.payload.insert(mips.payload.end(), {0x1F, 0x00});
  OwnedImage image;
  ASSERT_EQ(LoadMemory(params, testsupport::BuildDds(mips), image), 0);
  EXPECT_EQ(image->MipCount, 2);
  // 16 + 4 pixels at 4 bytes each make 80, with the smaller level starting at byte 64. In the
  // 16-bit source both levels took 40 bytes.
  ASSERT_EQ(BaseImage_GetDataSize(image.get()), 80);
  EXPECT_EQ(words(image.image, 0, 16), std::vector<std::uint32_t>(16, 0xFFF80000u));
  EXPECT_EQ(words(image.image, 64, 4), std::vector<std::uint32_t>(4, 0u));

  // A4R4G4B4 cube map, 2 x 2, a colour per face: each face premultiplied.
  testsupport::DdsSpec cube;
  cube.width = cube.height = 2;
  cube.pixelFlags = 0x41;
  cube.rgbBitCount = 16;
  cube.masks[0] = 0x0F00;
  cube.masks[1] = 0x00F0;
  cube.masks[2] = 0x000F;
  cube.masks[3] = 0xF000;
  cube.caps2 = 0xFE00;
  // The face number goes into the green nibble: face 2 stores 0x8F29, alpha 8, red 15, green 2,
  // blue 9. A face converted from the wrong place would therefore show the wrong green.
  for (int face = 0; face < 6; ++face) {
    for (int i = 0; i < 4; ++i)
      cube.payload.insert(cube.payload.end(), {static_cast<std::uint8_t>(0x10 * face + 9), 0x8F});
  }
  const Bytes cubeFile = testsupport::BuildDds(cube);
  OwnedImage straight;
  // Loads the same file without premultiplying, to serve as the source of the expected values.
  params.ConvertPremulAlpha = 0;
  ASSERT_EQ(LoadMemory(params, cubeFile, straight), 0);
  params.ConvertPremulAlpha = 1;
  ASSERT_EQ(LoadMemory(params, cubeFile, image), 0);
  EXPECT_EQ(image->FaceCount, 6);
  ASSERT_EQ(BaseImage_GetDataSize(image.get()), 96);
  for (int face = 0; face < 6; ++face) {
    SCOPED_TRACE(face);
    // A view of one face that borrows the pixels of straight and must not be freed. A face is 4
    // pixels of 2 bytes, hence the step of 8; a FaceCount of 0 presents it as an ordinary image.
    BASEIMAGE straightFace = straight.image;
    straightFace.FaceCount = 0;
    straightFace.Pixels = static_cast<std::uint8_t*>(straight->Pixels) + face * 8;
    std::vector<std::uint32_t> expected;
    for (const std::uint32_t v : ToArgb(straightFace)) {
      const std::uint32_t a = v >> 24;
      // Scales one channel by alpha / 255, rounding down, and puts it back in its place.
      auto mul = [&](int shift) { return ((v >> shift & 0xFF) * a / 255) << shift; };
      expected.push_back(a << 24 | mul(16) | mul(8) | mul(0));
    }
    // Guards the comparison below: if premultiplying changed nothing here, a load that skipped it
    // would pass too.
    ASSERT_NE(expected[0], ToArgb(straightFace)[0]);
    EXPECT_EQ(words(image.image, static_cast<std::size_t>(face) * 16, 4), expected);
  }
}

// The results told apart are 0 for both images, 1 for the main image without an alpha image, and
// -1 when the main image fails, even if the alpha data is good. LoadBaseImageWithAlpha is called
// without LoadMemory's free, so each case has its own images.
TEST_F(ImageLoadDriverTest, AlphaImagesFromFilesAndMemory) {
  const Bytes main = Bmp24(1, {{1, 2, 3}});
  const Bytes alpha = Bmp24(1, {{9, 9, 9}});
  const std::string path = HostFile("Data/chara.bmp", main);
  HostFile("Data/chara_a.bmp", alpha);
  const std::string lonely = HostFile("Data/lonely.bmp", main);
  const BaseImageLoadParams params = Params();
  OwnedImage image, alphaImage;
  EXPECT_EQ(LoadBaseImageWithAlpha(&params, path.c_str(), nullptr, 0, 0, nullptr, 0, 0, image.get(),
                                   alphaImage.get(), 0, 0),
            0);
  // The main image starts with 1, so a 9 can come only from chara_a.bmp, found by its name alone.
  EXPECT_EQ(alphaImage.Row(0)[0], 9);
  OwnedImage image2, alpha2;
  EXPECT_EQ(LoadBaseImageWithAlpha(&params, lonely.c_str(), nullptr, 0, 0, nullptr, 0, 0, image2.get(),
                                   alpha2.get(), 0, 0),
            1);
  EXPECT_EQ(image2->Width, 1);
  OwnedImage image3, alpha3;
  EXPECT_EQ(LoadBaseImageWithAlpha(&params, nullptr, main.data(), static_cast<std::int64_t>(main.size()), 1,
                                   alpha.data(), static_cast<std::int64_t>(alpha.size()), 1, image3.get(),
                                   alpha3.get(), 0, 0),
            0);
  EXPECT_EQ(alpha3.Row(0)[0], 9);
  OwnedImage image4, alpha4;
  EXPECT_EQ(LoadBaseImageWithAlpha(&params, nullptr, main.data(), static_cast<std::int64_t>(main.size()), 1,
                                   alpha.data(), static_cast<std::int64_t>(alpha.size()), 2, image4.get(),
                                   alpha4.get(), 0, 0),
            1);
  OwnedImage image5;
  EXPECT_EQ(LoadBaseImageWithAlpha(&params, nullptr, main.data(), static_cast<std::int64_t>(main.size()), 1,
                                   alpha.data(), static_cast<std::int64_t>(alpha.size()), 1, image5.get(),
                                   nullptr, 0, 0),
            1);
  OwnedImage image6, alpha6;
  EXPECT_EQ(LoadBaseImageWithAlpha(&params, nullptr, alpha.data(), 3, 1, alpha.data(),
                                   static_cast<std::int64_t>(alpha.size()), 1, image6.get(), alpha6.get(), 0, 0),
            -1);
}

TEST_F(ImageLoadDriverTest, AlphaFileNames) {
  struct Case {
    const char* path;
    // The buffer size counts the terminator: 6 bytes hold "chara" and its zero. The kanji takes 3
    // bytes in UTF-8, so with a size of 3 no room is left for the zero and the name comes out
    // empty.
    std::size_t bytes;
    const char* expected;
  };
  const Case cases[] = {
      {"chara.png", 64, "chara_a.png"},
      {"a.b/c", 64, "a_a.b/c"},  // the last '.' wins, even in a folder name
      {"img", 64, "img_a"},
      {"chara.png", 6, "chara"},  // cut to the buffer
      {"顔.png", 64, "顔_a.png"},
      {"顔.png", 3, ""},  // a character that does not fit whole is not written
  };
  for (const Case& c : cases) {
    char out[64];
    // Filled with a nonzero character so that the terminator has to come from the call.
    std::memset(out, 'x', sizeof(out));
    MakeAlphaFileName(c.path, out, c.bytes);
    EXPECT_STREQ(out, c.expected) << c.path << " in " << c.bytes;
  }
}

TEST_F(ImageLoadDriverTest, DibOutputHandsOverOrCopiesThePixels) {
  const int blocks = GetMemAllocCount();
  const BaseImageLoadParams params = Params();
  struct Case {
    const char* name;
    Bytes file;
    int bitCount;
    Bytes firstRow;  // the bitmap's first row, padding included
  };
  testsupport::BmpSpec pal;
  pal.width = 3;
  pal.bitCount = 8;
  // Entry i has blue i, so the check of bmiColors[9] shows that the palette arrived in order.
  for (int i = 0; i < 256; ++i) pal.palette.insert(pal.palette.end(), {static_cast<std::uint8_t>(i), 0, 0, 0});
  pal.rows = {{7, 8, 9}};
  testsupport::BmpSpec argb;
  argb.width = 1;
  argb.bitCount = 32;
  argb.rows = {{1, 2, 3, 4}};
  const Case cases[] = {
      // 24-bit rows of 4 bytes already match the bitmap's stride.
      {"24-bit", Bmp24(1, {{1, 2, 3}}), 24, {1, 2, 3, 0}},
      {"8-bit", testsupport::BuildBmp(pal), 8, {7, 8, 9, 0}},
      // A8R8G8B8 drops its alpha into 24-bit rows.
      {"32-bit", testsupport::BuildBmp(argb), 24, {1, 2, 3, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    standin::BITMAPINFO* info = nullptr;
    void* bits = nullptr;
    OwnedImage unused;
    // The sixth argument asks for a bitmap. Header and pixels come back as two blocks that the
    // caller frees.
    ASSERT_EQ(LoadBaseImageOrDIB(&params, nullptr, c.file.data(), static_cast<std::int64_t>(c.file.size()), 1, 1, 0,
                                 0, unused.get(), &info, &bits),
              0);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->bmiHeader.biBitCount, c.bitCount);
    // A negative height marks a top-down bitmap, so the first row in bits is the top of the
    // picture.
    EXPECT_EQ(info->bmiHeader.biHeight, -1);
    EXPECT_EQ(info->bmiHeader.biCompression, standin::BI_RGB);
    const auto* row = static_cast<const std::uint8_t*>(bits);
    // Leaves out the last byte, which is padding in all three cases and whose value is not pinned.
    EXPECT_EQ(Bytes(row, row + c.firstRow.size() - 1), Bytes(c.firstRow.begin(), c.firstRow.end() - 1));
    if (c.bitCount == 8) EXPECT_EQ(info->bmiColors[9].rgbBlue, 9);
    DXFREE(info);
    DXFREE(bits);
  }
  EXPECT_EQ(GetMemAllocCount(), blocks);
}

TEST_F(ImageLoadDriverTest, BitmapRowsArePaddedToFourBytes) {
  // 8-bit width 8, pitch 8: handed out as it is; width 6, pitch 6: copied
  // into rows of 8 bytes.
  for (int width : {8, 6}) {
    SCOPED_TRACE(width);
    BASEIMAGE image{};
    // The image is put together by hand around the vector's memory, so it must not go to
    // BaseImage_Free.
    ColorData_SetGray8(&image.ColorData);
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * 2);
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint8_t>(i + 1);
    image.Width = width;
    image.Height = 2;
    image.Pitch = width;
    image.Pixels = pixels.data();
    std::vector<std::uint8_t> infoBytes(kBaseImageBitmapInfoBytes);
    auto* info = reinterpret_cast<standin::BITMAPINFO*>(infoBytes.data());
    void* bits = nullptr;
    const int result = BaseImageToBitmap(&image, info, &bits);
    // 0 means bits points at the image's own pixels and there is nothing to free; 1 means a new
    // block that the caller owns.
    if (width == 8) {
      EXPECT_EQ(result, 0);
      EXPECT_EQ(bits, pixels.data());
    } else {
      ASSERT_EQ(result, 1);
      const auto* b = static_cast<const std::uint8_t*>(bits);
      // The second row starts at byte 8 of the copy although it starts at byte 6 of the source,
      // where the value is 7.
      EXPECT_EQ(Bytes(b + 8, b + 14), (Bytes{7, 8, 9, 10, 11, 12}));
      DXFREE(bits);
    }
  }
}

TEST_F(ImageLoadDriverTest, DefaultsReachNewRecords) {
  // The setters run before Params, because a record copies the defaults when it is initialised.
  BaseImage_SetDefaultConvertPremulAlpha(1);
  BaseImage_SetDefaultDecodeBlockFormats(1);
  BaseImage_SetDefaultUseTransColor(1);
  BaseImage_SetDefaultTransColor(0x123456);
  const BaseImageLoadParams params = Params();
  EXPECT_EQ(params.ConvertPremulAlpha, 1);
  EXPECT_EQ(params.DecodeBlockFormats, 1);
  EXPECT_EQ(params.UseTransColor, 1);
  EXPECT_EQ(params.TransColor, 0x123456u);
  EXPECT_EQ(params.MemStreamFunctions.Read, GetMemStreamFunctions()->Read);
  EXPECT_EQ(params.FileFunctions.Open, GetStreamFunctionTable()->Open);
  EXPECT_EQ(params.HeaderOnly, 0);
}

}  // namespace
