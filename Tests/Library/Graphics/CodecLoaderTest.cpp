// The JPEG and TIFF loaders: pixels compared with libjpeg's own decode of
// the same files and with the samples written into TIFF strips; the error
// paths leave no library block behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "Core/VirtualMemory.h"
#include "DxBaseImage.h"
#include "DxBaseImageLoad.h"
#include "DxMemory.h"
#include "ImageLoadTestUtil.h"

namespace {

using namespace GameLib;
using imagetest::OwnedImage;
using imagetest::RunLoader;
using testsupport::Bytes;

std::vector<std::uint8_t> Noise(std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<std::uint8_t> v(n);
  // Smooth values compress well; a little noise keeps every block busy.
  for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint8_t>((i * 5) % 200 + rng() % 40);
  return v;
}

// ---- JPEG ---------------------------------------------------------------------------------

TEST(JpegLoaderTest, GreyColourAndCmykMatchLibjpeg) {
  for (int components : {1, 3, 4}) {
    SCOPED_TRACE(components);
    const int width = 21, height = 13;
    const Bytes jpeg = imagetest::EncodeJpeg(width, height, components, Noise(width * height * components, 3));
    int w = 0, h = 0, c = 0;
    const auto reference = imagetest::ReferenceJpeg(jpeg, w, h, c);
    ASSERT_EQ(c, components);
    OwnedImage image;
    ASSERT_EQ(RunLoader(BaseImage_LoadJpeg, jpeg, image), 0);
    const int outBytes = components == 1 ? 1 : 3;
    EXPECT_EQ(image->Width, width);
    EXPECT_EQ(image->Height, height);
    EXPECT_EQ(image->Pitch, width * outBytes);
    EXPECT_EQ(image->ColorData.PixelBytes, outBytes);
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        const std::uint8_t* in = &reference[(static_cast<std::size_t>(y) * width + x) * c];
        const std::uint8_t* out = image.Row(y) + x * outBytes;
        Bytes expected;
        if (components == 1) {
          expected = {in[0]};
        } else if (components == 3) {
          expected = {in[2], in[1], in[0]};
        } else {
          expected = {static_cast<std::uint8_t>(in[2] * in[3] / 255), static_cast<std::uint8_t>(in[1] * in[3] / 255),
                      static_cast<std::uint8_t>(in[0] * in[3] / 255)};
        }
        ASSERT_EQ(Bytes(out, out + outBytes), expected) << x << "," << y;
      }
    }
  }
}

TEST(JpegLoaderTest, HeaderOnlyGivesTheSizeAlone) {
  const Bytes jpeg = imagetest::EncodeJpeg(9, 4, 3, Noise(9 * 4 * 3, 1));
  OwnedImage image;
  ASSERT_EQ(RunLoader(BaseImage_LoadJpeg, jpeg, image, 1), 0);
  EXPECT_EQ(image->Width, 9);
  EXPECT_EQ(image->Height, 4);
  EXPECT_EQ(image->Pitch, 0);
  EXPECT_EQ(image->Pixels, nullptr);
  EXPECT_EQ(image->ColorData.PixelBytes, 0);
}

TEST(JpegLoaderTest, TruncatedFilesFinishAndDamagedOnesFailWithoutLeaks) {
  const Bytes jpeg = imagetest::EncodeJpeg(32, 24, 3, Noise(32 * 24 * 3, 5));
  const int blocks = GetMemAllocCount();
  // Every cut either fails or, once the header is whole, gives the full
  // size: the missing data is ended by a supplied end-of-image marker.
  int finished = 0;
  for (std::size_t n = 0; n < jpeg.size(); ++n) {
    OwnedImage image;
    const int result = RunLoader(BaseImage_LoadJpeg, Bytes(jpeg.begin(), jpeg.begin() + n), image);
    if (result == 0) {
      ++finished;
      EXPECT_EQ(image->Width, 32);
      EXPECT_EQ(image->Height, 24);
      ASSERT_NE(image->Pixels, nullptr);
    } else {
      EXPECT_EQ(result, -1);
      EXPECT_EQ(image->Pixels, nullptr);
    }
  }
  EXPECT_GT(finished, 0);
  EXPECT_EQ(GetMemAllocCount(), blocks);

  // A first byte 0xFF that starts no JPEG fails inside libjpeg; another
  // first byte is declined at once.
  OwnedImage image;
  EXPECT_EQ(RunLoader(BaseImage_LoadJpeg, Bytes{0xFF, 0x00, 0x12, 0x34}, image), -1);
  EXPECT_EQ(RunLoader(BaseImage_LoadJpeg, Bytes{0xFF}, image), -1);
  EXPECT_EQ(RunLoader(BaseImage_LoadJpeg, Bytes{0x89, 'P', 'N', 'G'}, image), -1);
  EXPECT_EQ(GetMemAllocCount(), blocks);
}

TEST(JpegLoaderTest, ExifBlockOfTheFirstApp1Marker) {
  const Bytes exif = {'E', 'x', 'i', 'f', 0, 0, 'M', 'M', 0, 42};
  const Bytes withExif = imagetest::EncodeJpeg(8, 8, 1, Noise(64, 2), 90, &exif);
  const Bytes plain = imagetest::EncodeJpeg(8, 8, 1, Noise(64, 2));
  auto run = [](const Bytes& jpeg, void* buffer, int size) {
    MemStream* mem = MemStream_Open(jpeg.data(), static_cast<std::uint32_t>(jpeg.size()));
    StreamData stream{*GetMemStreamFunctions(), mem};
    BASEIMAGE image{};
    const int result = BaseImage_LoadJpegEx(&stream, &image, 0, 1, buffer, size);
    MemStream_Close(mem);
    return result;
  };
  EXPECT_EQ(run(withExif, nullptr, 0), 10);
  std::uint8_t small[4];
  EXPECT_EQ(run(withExif, small, sizeof(small)), -1);
  std::uint8_t buffer[16] = {};
  ASSERT_EQ(run(withExif, buffer, sizeof(buffer)), 10);
  EXPECT_EQ(Bytes(buffer, buffer + 10), exif);
  EXPECT_EQ(run(plain, nullptr, 0), -1);
}

// ---- TIFF ---------------------------------------------------------------------------------

TEST(TiffLoaderTest, StripsLandInTheirRowsInBothByteOrders) {
  struct Case {
    bool bigEndian;
    int samples;
    int height;
    int rowsPerStrip;
  };
  // Three strips of 16 rows over 40 rows put the last strip's 8 rows at 32-39.
  const Case cases[] = {{false, 3, 40, 16}, {true, 3, 40, 16}, {false, 4, 7, 3}, {true, 3, 5, 100}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.height) + " rows, " + std::to_string(c.rowsPerStrip) + " a strip" +
                 (c.bigEndian ? ", big-endian" : ""));
    testsupport::TiffSpec layout;
    layout.bigEndian = c.bigEndian;
    layout.width = 3;
    layout.height = c.height;
    layout.samples = c.samples;
    layout.rowsPerStrip = c.rowsPerStrip;
    layout.pixels = Noise(static_cast<std::size_t>(3) * c.height * c.samples, 8);
    if (c.samples == 4) {
      // Associated alpha: colour never above alpha.
      for (std::size_t i = 0; i < layout.pixels.size(); i += 4) {
        layout.pixels[i + 3] = 255 - static_cast<std::uint8_t>(i % 50);
        for (int k = 0; k < 3; ++k) layout.pixels[i + k] = std::min(layout.pixels[i + k], layout.pixels[i + 3]);
      }
    }
    const Bytes tiff = testsupport::BuildTiff(layout);
    OwnedImage image;
    ASSERT_EQ(RunLoader(BaseImage_LoadTiff, tiff, image), 0);
    EXPECT_EQ(image->Pitch, 12);
    EXPECT_EQ(image->ColorData.AlphaMask, 0xFF000000u);
    for (int y = 0; y < c.height; ++y) {
      for (int x = 0; x < 3; ++x) {
        const std::uint8_t* in = &layout.pixels[(static_cast<std::size_t>(y) * 3 + x) * c.samples];
        const std::uint8_t* out = image.Row(y) + x * 4;
        const Bytes expected = {in[2], in[1], in[0], c.samples == 4 ? in[3] : std::uint8_t{255}};
        ASSERT_EQ(Bytes(out, out + 4), expected) << x << "," << y;
      }
    }
  }
}

// A single strip may decode to more than the codec's bound for header data
// (4200 x 4200 RGBA is about 67 MiB): the image's own strip size sets the
// bound, within the loader's pixel limit.
TEST(TiffLoaderTest, OneStripAboveSixtyFourMebibytesLoads) {
  constexpr int kSide = 4200;
  testsupport::TiffSpec layout;
  layout.width = kSide;
  layout.height = kSide;
  layout.samples = 4;
  layout.rowsPerStrip = kSide;
  layout.compression = 8;
  layout.pixels = Bytes(static_cast<std::size_t>(kSide) * kSide * 4, 0);
  const std::size_t last = layout.pixels.size() - 4;
  std::copy_n(Bytes{10, 20, 30, 255}.begin(), 4, layout.pixels.begin());
  std::copy_n(Bytes{40, 50, 60, 255}.begin(), 4, layout.pixels.begin() + static_cast<std::ptrdiff_t>(last));
  const Bytes tiff = testsupport::BuildTiff(layout);
  layout.pixels = Bytes();
  OwnedImage image;
  ASSERT_EQ(RunLoader(BaseImage_LoadTiff, tiff, image), 0);
  ASSERT_EQ(image->Width, kSide);
  EXPECT_EQ(Bytes(image.Row(0), image.Row(0) + 8), (Bytes{30, 20, 10, 255, 0, 0, 0, 0}));
  EXPECT_EQ(Bytes(image.Row(kSide - 1) + (kSide - 1) * 4, image.Row(kSide - 1) + kSide * 4), (Bytes{60, 50, 40, 255}));
}

TEST(TiffLoaderTest, RefusalsAndTruncations) {
  testsupport::TiffSpec layout;
  layout.width = 2;
  layout.height = 2;
  layout.pixels = Bytes(12, 9);
  const Bytes tiff = testsupport::BuildTiff(layout);
  OwnedImage image;
  ASSERT_EQ(RunLoader(BaseImage_LoadTiff, tiff, image, 1), 0);
  EXPECT_EQ(image->Pixels, nullptr);
  EXPECT_EQ(image->Width, 2);
  EXPECT_EQ(image->Pitch, 8);
  Bytes mixed = tiff;
  mixed[1] = 'M';  // "IM"
  EXPECT_EQ(RunLoader(BaseImage_LoadTiff, mixed, image), -1);
  const int blocks = GetMemAllocCount();
  // Every cut into the header, the pixels or the directory fails; only the
  // directory's trailing next-directory offset may be missing.
  for (std::size_t n = 0; n + 4 < tiff.size(); ++n) {
    EXPECT_EQ(RunLoader(BaseImage_LoadTiff, Bytes(tiff.begin(), tiff.begin() + n), image), -1) << n;
  }
  EXPECT_EQ(GetMemAllocCount(), blocks);
}

// A little-endian RGB file of one strip, laid out by hand: the header, one
// directory of ten entries (ascending tags), the three bits-per-sample
// values, then `stored` bytes of strip data. The strip's offset and byte
// count are given, so that they may claim more than the file holds.
Bytes OneStripTiff(std::uint32_t width, std::uint32_t height, std::uint16_t compression, std::uint32_t stored,
                   std::uint32_t offsetShift, std::uint32_t claimedCount) {
  Bytes out;
  auto u16 = [&](std::uint32_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
  };
  auto u32 = [&](std::uint32_t v) {
    u16(v & 0xFFFF);
    u16(v >> 16);
  };
  constexpr std::uint32_t kEntries = 10;
  constexpr std::uint32_t kBitsAt = 8 + 2 + kEntries * 12 + 4;
  constexpr std::uint32_t kDataAt = kBitsAt + 6;
  constexpr std::uint16_t kShort = 3, kLong = 4;
  auto entry = [&](std::uint16_t tag, std::uint16_t type, std::uint32_t count, std::uint32_t value) {
    u16(tag);
    u16(type);
    u32(count);
    // A short value sits in the first two bytes of the field.
    if (type == kShort && count == 1) {
      u16(value);
      u16(0);
    } else {
      u32(value);
    }
  };
  out = {'I', 'I'};
  u16(42);
  u32(8);
  u16(kEntries);
  entry(256, kLong, 1, width);                  // image width
  entry(257, kLong, 1, height);                 // image length
  entry(258, kShort, 3, kBitsAt);               // bits per sample, 8 each
  entry(259, kShort, 1, compression);           // 1 none, 8 Deflate, 32773 PackBits
  entry(262, kShort, 1, 2);                     // RGB
  entry(273, kLong, 1, kDataAt + offsetShift);  // strip offset
  entry(277, kShort, 1, 3);                     // samples per pixel
  entry(278, kLong, 1, height);                 // rows per strip: all in one
  entry(279, kLong, 1, claimedCount);           // strip byte count
  entry(284, kShort, 1, 1);                     // samples interleaved
  u32(0);                                       // no next directory
  u16(8);
  u16(8);
  u16(8);
  for (std::uint32_t i = 0; i < stored; ++i) out.push_back(static_cast<std::uint8_t>(i * 7));
  return out;
}

// Files whose directory declares far more pixels than their strips hold (a
// fuzzed file of 169 bytes asked for gigabytes): each is refused before the
// pixels are allocated, so no allocation near the declared size is asked
// for. A file that holds its pixels still loads.
TEST(TiffLoaderTest, DeclaredSizesTheStripsCannotHoldAreRefusedBeforeAllocating) {
  // 200,000 x 128 pixels: 102 MB as ARGB, 77 MB as stored RGB samples.
  constexpr std::uint32_t kWide = 200000, kRows = 128;
  constexpr std::size_t kAllocationBound = std::size_t{48} << 20;
  struct Case {
    const char* name;
    Bytes file;
  };
  const Case cases[] = {
      {"uncompressed, the strip 12 bytes long", OneStripTiff(kWide, kRows, 1, 12, 0, 12)},
      {"uncompressed, a byte count past the file's end", OneStripTiff(kWide, kRows, 1, 12, 0, kWide * kRows * 3)},
      {"Deflate, 12 bytes for 77 MB", OneStripTiff(kWide, kRows, 8, 12, 0, 12)},
      {"PackBits, 1 MB for 77 MB", OneStripTiff(kWide, kRows, 32773, 1 << 20, 0, 1 << 20)},
      {"compressed, the strip past the file's end", OneStripTiff(kWide, kRows, 8, 12, 1000, 12)},
      {"compressed, a byte count past the file's end", OneStripTiff(kWide, kRows, 8, 12, 0, 1 << 20)},
  };
  OwnedImage image;
  for (const Case& c : cases) {
    standin::TakeLargestVirtualAllocRequestForTests();
    EXPECT_EQ(RunLoader(BaseImage_LoadTiff, c.file, image), -1) << c.name;
    EXPECT_LT(standin::TakeLargestVirtualAllocRequestForTests(), kAllocationBound) << c.name;
    // The header alone still reads.
    ASSERT_EQ(RunLoader(BaseImage_LoadTiff, c.file, image, 1), 0) << c.name;
    EXPECT_EQ(image->Width, static_cast<int>(kWide)) << c.name;
  }
  // Two pixels whose strip holds its six bytes.
  const Bytes whole = OneStripTiff(2, 1, 1, 6, 0, 6);
  ASSERT_EQ(RunLoader(BaseImage_LoadTiff, whole, image), 0);
  EXPECT_EQ(Bytes(image.Row(0), image.Row(0) + 8), (Bytes{14, 7, 0, 255, 35, 28, 21, 255}));
  EXPECT_EQ(RunLoader(BaseImage_LoadTiff, OneStripTiff(2, 1, 1, 5, 0, 5), image), -1);
}

}  // namespace
