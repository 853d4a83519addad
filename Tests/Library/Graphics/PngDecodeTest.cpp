// The library's own PNG decoder, and the libpng loader beside it: every
// colour type and depth under every filter, compared with libpng's own
// decode of the same bytes; the transparency rules worked by hand; and the
// files the decoder declines.
#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <string>
#include <vector>

#include "DxBaseImage.h"
#include "DxBaseImageLoad.h"
#include "DxMemory.h"
#include "ImageLoadTestUtil.h"

namespace {

using namespace GameLib;
using imagetest::OwnedImage;
using imagetest::RunLoader;
using imagetest::ToArgb;
using testsupport::Bytes;
using testsupport::PngSpec;

// One PNG format to test. The colour type is PNG's own number: 0 grey, 2 RGB, 3 palette, 4 grey
// with alpha, 6 RGB with alpha. The depth is bits per sample, and trns asks for a tRNS chunk.
struct FormatCase {
  int colorType;
  int depth;
  bool trns;
};

// Samples stored per pixel. Grey and palette pixels both give 1, since a palette pixel is a single
// index.
int SamplesOf(int colorType) { return colorType == 2 ? 3 : colorType == 4 ? 2 : colorType == 6 ? 4 : 1; }

// A random image of the case's format. Keyed images take their samples from
// a small set that holds the key exactly and values whose high byte differs
// from the key's, so that both decoders agree on which pixels are keyed.
PngSpec RandomPng(const FormatCase& c, std::uint32_t width, std::uint32_t height, unsigned seed) {
  // The generator depends on the seed alone, so a failing case comes out the same on the next run.
  // Adding or moving a draw changes every sample after it.
  std::mt19937 rng(seed);
  PngSpec layout;
  layout.width = width;
  layout.height = height;
  layout.depth = c.depth;
  layout.colorType = c.colorType;
  const int maxSample = (1 << c.depth) - 1;
  // A palette may not hold more entries than the depth can index, nor the
  // tRNS chunk more than the palette has.
  const int paletteEntries = c.depth == 1 ? 2 : 7;
  if (c.colorType == 3) {
    for (int i = 0; i < paletteEntries * 3; ++i) layout.palette.push_back(static_cast<std::uint8_t>(rng()));
    // A palette's tRNS holds one alpha byte per entry, from entry 0 on. Three bytes for seven
    // entries leave entries 3 to 6 without one, which covers the rule that such entries are
    // opaque.
    if (c.trns) layout.trns = c.depth == 1 ? Bytes{0, 128} : Bytes{0, 128, 77};
  }
  std::vector<int> key(3, 0);
  if (c.trns && (c.colorType == 0 || c.colorType == 2)) {
    Bytes t;
    for (int i = 0; i < (c.colorType == 0 ? 1 : 3); ++i) {
      key[i] = static_cast<int>(rng() % (maxSample + 1));
      // PNG stores a key sample in two bytes, high byte first, at every depth: a 4-bit key of 5 is
      // written as 0, 5.
      t.push_back(static_cast<std::uint8_t>(key[i] >> 8));
      t.push_back(static_cast<std::uint8_t>(key[i]));
    }
    layout.trns = t;
  }
  const int samples = SamplesOf(c.colorType);
  for (std::uint32_t y = 0; y < height; ++y) {
    std::vector<int> row;
    // Only grey and RGB images have a key colour. A palette's tRNS holds alphas, so its rows must
    // not take the key branches below.
    const bool keyRow = layout.trns && c.colorType != 3;
    for (std::uint32_t x = 0; x < width; ++x) {
      // Drawn once per pixel and not per sample, because a pixel is keyed only when all its
      // samples match. About one pixel in three becomes the key.
      const bool useKey = keyRow && rng() % 3 == 0;
      for (int s = 0; s < samples; ++s) {
        int v;
        if (c.colorType == 3) {
          v = static_cast<int>(rng() % paletteEntries);
        } else if (useKey) {
          v = key[s];
        } else if (keyRow && c.depth == 16) {
          // Moves the high byte on by 1 to 200, modulo 256, so it can't land on the key's again:
          // 0xFF with the smallest step wraps to 0x00. The low byte is free. This keeps a
          // comparison of high bytes and one of whole samples in agreement.
          v = ((((key[s] >> 8) + 1 + static_cast<int>(rng() % 200)) & 0xFF) << 8) | static_cast<int>(rng() & 0xFF);
        } else if (keyRow) {
          // A step of 1 to maxSample, modulo maxSample + 1, reaches each value except the key. At
          // depth 1 the step is 1, so key 0 gives 1 and key 1 gives 0.
          v = (key[s] + 1 + static_cast<int>(rng() % maxSample)) % (maxSample + 1);
        } else {
          v = static_cast<int>(rng() % (maxSample + 1));
        }
        row.push_back(v);
      }
    }
    layout.rows.push_back(testsupport::PngPackRow(row, c.depth));
  }
  return layout;
}

// Each of the fifteen type and depth pairs that PNG allows appears without tRNS. Grey and RGB come
// again with a key at each depth, and palettes with alphas at depths 1 and 8. Types 4 and 6 have
// no tRNS case, since PNG forbids the chunk beside an alpha channel.
const FormatCase kFormats[] = {
    {0, 1, false}, {0, 2, false}, {0, 4, false}, {0, 8, false}, {0, 16, false}, {0, 1, true},  {0, 2, true},
    {0, 4, true},  {0, 8, true},  {0, 16, true}, {2, 8, false}, {2, 16, false}, {2, 8, true},  {2, 16, true},
    {3, 1, false}, {3, 2, false}, {3, 4, false}, {3, 8, false}, {3, 1, true},  {3, 8, true},  {4, 8, false},
    {4, 16, false}, {6, 8, false}, {6, 16, false},
};

std::string Name(const FormatCase& c) {
  return "type " + std::to_string(c.colorType) + " depth " + std::to_string(c.depth) + (c.trns ? " tRNS" : "");
}

TEST(PngDecodeTest, EveryFormatAndFilterMatchesLibpng) {
  for (const FormatCase& c : kFormats) {
    for (int rotation = 0; rotation < 5; ++rotation) {
      SCOPED_TRACE(Name(c) + " filters from " + std::to_string(rotation));
      // The seed differs for each format and rotation. A width of 13 leaves the last byte of a row
      // partly filled at low depths: 13 one-bit pixels take 13 of 16 bits.
      PngSpec layout = RandomPng(c, 13, 6, 1000u * c.colorType + 10u * c.depth + rotation + (c.trns ? 500 : 0));
      // Filters 0 to 4 are PNG's None, Sub, Up, Average and Paeth. Rotation 3 lists 3, 4, 0, 1, 2,
      // so over the five rotations each filter also gets its turn on the first row, which has no
      // row above it.
      for (int i = 0; i < 5; ++i) layout.filters.push_back((rotation + i) % 5);
      const Bytes png = testsupport::BuildPng(layout);
      std::vector<std::uint32_t> expected;
      int w = 0, h = 0;
      ASSERT_TRUE(imagetest::ReferencePngArgb(png, expected, w, h));

      OwnedImage own;
      ASSERT_EQ(RunLoader(BaseImage_DecodePng, png, own), 0);
      EXPECT_EQ(own->Width, 13);
      EXPECT_EQ(own->Height, 6);
      EXPECT_EQ(own->Pitch, 13 * own->ColorData.PixelBytes);
      // Both sides are brought to 32-bit ARGB first, because the decoder's own pixel format
      // changes with the colour type.
      EXPECT_EQ(ToArgb(own.image), expected);

      OwnedImage viaLibpng;
      ASSERT_EQ(RunLoader(BaseImage_LoadPng, png, viaLibpng), 0);
      EXPECT_EQ(ToArgb(viaLibpng.image), expected);
    }
  }
}

TEST(PngDecodeTest, OutputFormatsFollowTheColourType) {
  struct Expect {
    FormatCase format;
    int pixelBytes;
    std::uint32_t alphaMask;
  };
  // A grey or RGB key needs somewhere to put alpha, so those images widen to 4 bytes. A palette
  // image stays at 1 byte and shows its alpha only through the mask. 16-bit samples come out as
  // 8-bit channels.
  const Expect table[] = {
      {{0, 8, false}, 1, 0},          {{0, 8, true}, 4, 0xFF000000u}, {{2, 8, false}, 3, 0},
      {{2, 16, true}, 4, 0xFF000000u}, {{3, 4, false}, 1, 0},          {{3, 4, true}, 1, 0xFF000000u},
      {{4, 16, false}, 4, 0xFF000000u}, {{6, 8, false}, 4, 0xFF000000u},
  };
  for (const Expect& e : table) {
    SCOPED_TRACE(Name(e.format));
    OwnedImage image;
    ASSERT_EQ(RunLoader(BaseImage_DecodePng, testsupport::BuildPng(RandomPng(e.format, 3, 2, 7)), image), 0);
    EXPECT_EQ(image->ColorData.PixelBytes, e.pixelBytes);
    EXPECT_EQ(image->ColorData.AlphaMask, e.alphaMask);
    EXPECT_EQ(image->Pitch, 3 * e.pixelBytes);  // rows are not padded: 3 RGB pixels take 9 bytes
    EXPECT_EQ(image->MipCount, 0);
    EXPECT_EQ(image->FaceCount, 0);
  }
}

TEST(PngDecodeTest, LowDepthGreyLevelsAndKeyedGrey) {
  PngSpec layout;
  layout.width = 4;
  layout.depth = 2;
  layout.rows = {testsupport::PngPackRow({0, 1, 2, 3}, 2)};
  OwnedImage image;
  ASSERT_EQ(RunLoader(BaseImage_DecodePng, testsupport::BuildPng(layout), image), 0);
  // Levels are spread over the whole byte range: 2-bit samples are multiplied by 255 / 3 = 85.
  EXPECT_EQ(Bytes(image.Row(0), image.Row(0) + 4), (Bytes{0, 85, 170, 255}));

  layout.depth = 1;
  layout.rows = {testsupport::PngPackRow({1, 0, 0, 1}, 1)};
  ASSERT_EQ(RunLoader(BaseImage_DecodePng, testsupport::BuildPng(layout), image), 0);
  EXPECT_EQ(Bytes(image.Row(0), image.Row(0) + 4), (Bytes{255, 0, 0, 255}));

  // 4-bit grey keyed by sample 5: compared before expansion (5 x 17 = 85).
  layout.depth = 4;
  layout.rows = {testsupport::PngPackRow({5, 6, 15, 5}, 4)};
  layout.trns = Bytes{0, 5};
  ASSERT_EQ(RunLoader(BaseImage_DecodePng, testsupport::BuildPng(layout), image), 0);
  // Four bytes per pixel with alpha last. 6 x 17 = 102 and 15 x 17 = 255 stay opaque; only the two
  // samples of 5 get alpha 0.
  EXPECT_EQ(Bytes(image.Row(0), image.Row(0) + 16),
            (Bytes{85, 85, 85, 0, 102, 102, 102, 255, 255, 255, 255, 255, 85, 85, 85, 0}));
}

TEST(PngDecodeTest, SixteenBitKeysCompareHighBytesOnly) {
  // Key red 0x1200, green 0x3400, blue 0x5600. Pixel 0 matches only in its
  // high bytes, pixel 1 differs in green's high byte.
  PngSpec layout;
  layout.width = 2;
  layout.colorType = 2;
  layout.depth = 16;
  layout.trns = Bytes{0x12, 0x00, 0x34, 0x00, 0x56, 0x00};
  layout.rows = {testsupport::PngPackRow({0x12FF, 0x3401, 0x5677, 0x1200, 0x3500, 0x5600}, 16)};
  OwnedImage image;
  ASSERT_EQ(RunLoader(BaseImage_DecodePng, testsupport::BuildPng(layout), image), 0);
  // The bytes are blue, green, red, alpha, each channel being the high byte of its sample. Pixel 0
  // turns transparent although none of its low bytes match the key.
  EXPECT_EQ(Bytes(image.Row(0), image.Row(0) + 8), (Bytes{0x56, 0x34, 0x12, 0, 0x56, 0x35, 0x12, 255}));
  // The libpng loader keys the same pixels.
  layout.interlace = 1;
  // Interlaced files are declined by BaseImage_DecodePng, so this layout has to be decoded by
  // libpng itself.
  OwnedImage viaLibpng;
  ASSERT_EQ(RunLoader(BaseImage_LoadPng, testsupport::BuildPng(layout), viaLibpng), 0);
  EXPECT_EQ(Bytes(viaLibpng.Row(0), viaLibpng.Row(0) + 8), (Bytes{0x56, 0x34, 0x12, 0, 0x56, 0x35, 0x12, 255}));
}

TEST(PngDecodeTest, PaletteAlphaFromTrnsAndHighestIndex) {
  PngSpec layout;
  layout.width = 2;
  layout.colorType = 3;
  layout.palette = {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120};
  // Index 3 is both the last palette entry and the highest one used here, so the expected maximum
  // of 3 holds under either reading.
  layout.rows = {{0, 3}};
  OwnedImage image;
  ASSERT_EQ(RunLoader(BaseImage_DecodePng, testsupport::BuildPng(layout), image), 0);
  EXPECT_EQ(image->ColorData.MaxPaletteIndex, 3);
  EXPECT_EQ(image->ColorData.AlphaMask, 0u);
  EXPECT_EQ(image->ColorData.Palette[1].Red, 40);
  EXPECT_EQ(image->ColorData.Palette[1].Blue, 60);
  // Without tRNS the entries' alphas are 0 and so is the alpha mask. An alpha of 0 therefore
  // doesn't mean transparent until the mask has been checked.
  for (int i = 0; i < 256; ++i) ASSERT_EQ(image->ColorData.Palette[i].Alpha, 0) << i;

  layout.trns = Bytes{0, 100, 200};
  ASSERT_EQ(RunLoader(BaseImage_DecodePng, testsupport::BuildPng(layout), image), 0);
  EXPECT_EQ(image->ColorData.AlphaMask, 0xFF000000u);
  EXPECT_EQ(image->ColorData.Palette[0].Alpha, 0);
  EXPECT_EQ(image->ColorData.Palette[1].Alpha, 100);
  EXPECT_EQ(image->ColorData.Palette[2].Alpha, 200);
  // Entries past the three tRNS bytes are opaque, including those beyond the four the palette
  // defines.
  for (int i = 3; i < 256; ++i) ASSERT_EQ(image->ColorData.Palette[i].Alpha, 255) << i;
}

TEST(PngDecodeTest, TrnsIsIgnoredWithAnAlphaChannel) {
  PngSpec layout = RandomPng({6, 8, false}, 5, 3, 42);
  OwnedImage plain;
  ASSERT_EQ(RunLoader(BaseImage_DecodePng, testsupport::BuildPng(layout), plain), 0);
  // Six bytes have the shape of an RGB key. The file must still decode, with the same pixels as
  // before.
  layout.trns = Bytes{0, 1, 0, 2, 0, 3};
  OwnedImage withTrns;
  ASSERT_EQ(RunLoader(BaseImage_DecodePng, testsupport::BuildPng(layout), withTrns), 0);
  EXPECT_EQ(ToArgb(withTrns.image), ToArgb(plain.image));
}

// A zlib stream ends in a four-byte Adler-32 checksum. Without it the pixel data is complete but
// inflate can't report the end of the stream. The input must hold at least four bytes.
Bytes CutAdler(const Bytes& z) { return Bytes(z.begin(), z.end() - 4); }
Bytes GarbageAfterStream(const Bytes& z) {
  Bytes out = z;
  out.insert(out.end(), {0xDE, 0xAD, 0xBE, 0xEF});
  return out;
}
// The low four bits of a zlib stream's first byte name the method, 8 for deflate; zero is not
// valid there. The input must not be empty.
Bytes CorruptHeader(const Bytes& z) {
  Bytes out = z;
  out[0] = 0x00;
  return out;
}

TEST(PngDecodeTest, DeclinedFilesGoToTheLibpngLoader) {
  const PngSpec base = RandomPng({2, 8, false}, 6, 4, 3);
  struct Case {
    const char* name;
    PngSpec layout;
    // Whether BaseImage_LoadPng is expected to succeed on a file that BaseImage_DecodePng
    // declines.
    bool libpngDecodes;
  };
  std::vector<Case> cases;
  {
    PngSpec s = base;
    s.interlace = 1;
    cases.push_back({"interlaced", s, true});
  }
  {
    PngSpec s = RandomPng({3, 8, false}, 6, 4, 3);
    s.extraChunksBeforeIdat = {testsupport::PngChunk("PLTE", {1, 2, 3})};
    cases.push_back({"second PLTE", s, false});
  }
  {
    PngSpec s = base;
    // The same 6 x 4, 8-bit RGB header as the first, so the repetition is the only thing that can
    // be refused.
    Bytes ihdr = {0, 0, 0, 6, 0, 0, 0, 4, 8, 2, 0, 0, 0};
    s.extraChunksBeforeIdat = {testsupport::PngChunk("IHDR", ihdr)};
    cases.push_back({"second IHDR", s, false});
  }
  {
    PngSpec s = base;
    s.rows.push_back(s.rows[0]);  // inflates to one row more than the header says
    cases.push_back({"too much data", s, true});
  }
  {
    PngSpec s = base;
    // The header still promises four rows while the data holds three.
    s.rows.pop_back();
    cases.push_back({"too little data", s, false});
  }
  {
    PngSpec s = base;
    s.editZlib = CutAdler;
    cases.push_back({"stream without end", s, false});
  }
  {
    PngSpec s = base;
    s.editZlib = CorruptHeader;
    cases.push_back({"damaged zlib header", s, false});
  }
  {
    PngSpec s = base;
    s.writeIend = false;
    cases.push_back({"no IEND", s, false});
  }
  {
    PngSpec s = base;
    // PNG allows RGB only at 8 and 16 bits. The rows stay packed for 8, but the header alone rules
    // the file out.
    s.colorType = 2;
    s.depth = 4;
    cases.push_back({"RGB of 4 bits", s, false});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes png = testsupport::BuildPng(c.layout);
    OwnedImage image;
    EXPECT_EQ(RunLoader(BaseImage_DecodePng, png, image), -1);
    // A declined file must leave no pixel buffer in the image.
    EXPECT_EQ(image->Pixels, nullptr);
    OwnedImage viaLibpng;
    const int result = RunLoader(BaseImage_LoadPng, png, viaLibpng);
    if (c.libpngDecodes) {
      EXPECT_EQ(result, 0);
      std::vector<std::uint32_t> expected;
      int w = 0, h = 0;
      // Where the reference decode also fails there is nothing to compare, and only the loader's
      // result is checked.
      if (imagetest::ReferencePngArgb(png, expected, w, h)) {
        EXPECT_EQ(ToArgb(viaLibpng.image), expected);
      }
    } else {
      EXPECT_EQ(result, -1);
    }
  }
}

TEST(PngDecodeTest, SplitAndEmptyIdatChunksAndTrailingData) {
  PngSpec layout = RandomPng({6, 8, false}, 7, 5, 11);
  OwnedImage whole;
  ASSERT_EQ(RunLoader(BaseImage_DecodePng, testsupport::BuildPng(layout), whole), 0);
  const auto expected = ToArgb(whole.image);

  layout.idatSplit = 1;  // one byte per IDAT
  OwnedImage split;
  ASSERT_EQ(RunLoader(BaseImage_DecodePng, testsupport::BuildPng(layout), split), 0);
  EXPECT_EQ(ToArgb(split.image), expected);

  // An empty IDAT first, garbage after the zlib stream's end and an IDAT of
  // garbage after the one that ends the stream: none of it is read.
  layout.idatSplit = 0;
  layout.editZlib = GarbageAfterStream;
  // IEND is left out so that the garbage IDAT can be appended first and IEND added by hand after
  // it.
  layout.writeIend = false;
  layout.extraChunksBeforeIdat = {testsupport::PngChunk("IDAT", {})};
  Bytes png = testsupport::BuildPng(layout);
  for (const Bytes& chunk : {testsupport::PngChunk("IDAT", {1, 2, 3, 4, 5}), testsupport::PngChunk("IEND", {})}) {
    png.insert(png.end(), chunk.begin(), chunk.end());
  }
  OwnedImage trailing;
  ASSERT_EQ(RunLoader(BaseImage_DecodePng, png, trailing), 0);
  EXPECT_EQ(ToArgb(trailing.image), expected);
}

TEST(PngDecodeTest, UnknownFilterTypeCountsAsNone) {
  // One 3-pixel grey row with filter byte 7, zlib-compressed by hand.
  const Bytes scanline = {7, 9, 8, 7};
  // compressBound gives the worst-case size. compress then replaces it with the real length, and
  // the buffer must be cut to that or stray bytes would follow the stream in the IDAT.
  uLongf size = compressBound(4);
  Bytes z(size);
  ASSERT_EQ(compress(z.data(), &size, scanline.data(), 4), Z_OK);
  z.resize(size);
  Bytes png = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
  for (const Bytes& chunk : {testsupport::PngChunk("IHDR", {0, 0, 0, 3, 0, 0, 0, 1, 8, 0, 0, 0, 0}),
                             testsupport::PngChunk("IDAT", z), testsupport::PngChunk("IEND", {})}) {
    png.insert(png.end(), chunk.begin(), chunk.end());
  }
  OwnedImage image;
  ASSERT_EQ(RunLoader(BaseImage_DecodePng, png, image), 0);
  // The samples come back unchanged, as filter None leaves them.
  EXPECT_EQ(Bytes(image.Row(0), image.Row(0) + 3), (Bytes{9, 8, 7}));
}

TEST(PngDecodeTest, HeaderOnlyAndHugeSizes) {
  const Bytes png = testsupport::BuildPng(RandomPng({2, 16, false}, 3, 2, 5));
  const int before = GetMemAllocCount();
  OwnedImage image;
  // The last argument, 1, asks for the header only: size, pitch and format are filled in, but no
  // pixels.
  ASSERT_EQ(RunLoader(BaseImage_DecodePng, png, image, 1), 0);
  EXPECT_EQ(GetMemAllocCount(), before);  // nothing kept, nothing inflated
  EXPECT_EQ(image->Pixels, nullptr);
  EXPECT_EQ(image->Width, 3);
  EXPECT_EQ(image->Height, 2);
  // 3 pixels x 3 bytes: the pitch describes the 8-bit output, not the 18 bytes a 16-bit row takes
  // in the file.
  EXPECT_EQ(image->Pitch, 9);
  EXPECT_EQ(image->ColorData.PixelBytes, 3);

  // Sizes whose pixel buffer cannot be had are declined before allocating.
  Bytes huge = png;
  const std::uint8_t big[8] = {0x7F, 0xFF, 0xFF, 0xFF, 0x7F, 0xFF, 0xFF, 0xFF};
  // Width and height start at byte 16, after the 8-byte signature and the chunk's 4-byte length
  // and 4-byte type.
  std::copy(big, big + 8, huge.begin() + 16);
  EXPECT_EQ(RunLoader(BaseImage_DecodePng, huge, image, 1), -1);
  EXPECT_EQ(RunLoader(BaseImage_DecodePng, huge, image, 0), -1);
  // 20000 x 20000 fits an allocation, but a few bytes of image data cannot
  // inflate to it: declined from the header.
  const std::uint8_t large[8] = {0, 0, 0x4E, 0x20, 0, 0, 0x4E, 0x20};
  std::copy(large, large + 8, huge.begin() + 16);
  // At 6 bytes per pixel the rows would need 2.4 billion bytes, and deflate expands about 1032 to
  // 1 at best.
  EXPECT_EQ(RunLoader(BaseImage_DecodePng, huge, image, 0), -1);
}

TEST(PngDecodeTest, WorksOnMemoryStreamsOnly) {
  const Bytes png = testsupport::BuildPng(RandomPng({0, 8, false}, 2, 2, 1));
  MemStream* mem = MemStream_Open(png.data(), static_cast<std::uint32_t>(png.size()));
  StreamDataFunctions functions = *GetMemStreamFunctions();
  // The replacement reads exactly as before, but its address is no longer the library's own. Only
  // the function table tells this stream from a memory stream.
  functions.Read = [](void* buffer, std::size_t size, std::size_t count, void* stream) {
    return MemStream_Read(buffer, size, count, stream);
  };
  StreamData other{functions, mem};
  BASEIMAGE image{};
  EXPECT_EQ(BaseImage_DecodePng(&other, &image, 0), -1);
  // The libpng loader reads any stream.
  EXPECT_EQ(BaseImage_LoadPng(&other, &image, 0), 0);
  // This image is a bare BASEIMAGE, not an OwnedImage, so it is freed by hand.
  BaseImage_Free(&image);
  MemStream_Close(mem);
}

TEST(PngDecodeTest, EveryTruncationFailsCleanly) {
  for (const FormatCase& c : {FormatCase{3, 4, true}, FormatCase{6, 16, false}}) {
    // The 4-bit palette case runs once, not interlaced; the 16-bit case runs both ways.
    for (int interlace = 0; interlace < (c.depth >= 8 ? 2 : 1); ++interlace) {
      PngSpec layout = RandomPng(c, 5, 4, 9);
      layout.interlace = interlace;
      const Bytes png = testsupport::BuildPng(layout);
      // Lengths run from empty to one byte short. The full file is left out because it would load,
      // while a cut inside the closing IEND chunk must still fail.
      for (std::size_t n = 0; n < png.size(); ++n) {
        SCOPED_TRACE(Name(c) + " cut to " + std::to_string(n));
        const Bytes cut(png.begin(), png.begin() + n);
        // Counted before either loader runs, so a block kept by one of them shows up at this cut
        // length and not at a later one.
        const int blocks = GetMemAllocCount();
        OwnedImage image;
        EXPECT_EQ(RunLoader(BaseImage_DecodePng, cut, image), -1);
        EXPECT_EQ(RunLoader(BaseImage_LoadPng, cut, image), -1);
        // The jump out of libpng leaves no library block behind.
        EXPECT_EQ(GetMemAllocCount(), blocks);
      }
    }
  }
}

}  // namespace
