// Set-up, colour descriptions, sub-images, release and raw fills of the
// software image record.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "DxBaseImage.h"
#include "DxHeap.h"
#include "DxMemImg.h"
#include "DxMemory.h"
#include "Support/SoftRenderImages.h"

namespace {

using namespace GameLib;
using testsupport::GuardedSoftImage;
using testsupport::SoftImage;
using testsupport::SoftImageLayout;

// Exercises image records and the reference-counted block behind them. Setting up a record
// attaches a block holding the pixels and, when asked for, a palette, a premultiplied copy and a
// run table. Sub-images are further records on the same block, each adding a reference, so the
// block outlives the record that created it until the last release. A record must be zeroed before
// MemImg_Setup, while MemImg_CreatePlain clears it first. Several tests compare the allocation
// count before and after to prove that refusals and releases leave no block behind.
struct SetupCase {
  std::int32_t format, palette, alpha, width, pitch;
  std::int32_t wantPitch, wantShift, wantBytes, wantPalette, wantAlpha;
};

TEST(MemImgSetup, PitchBytesAndFlagsOfEveryFormat) {
  // A pitch of -1 asks for one derived from the row: width times bytes per pixel, rounded up to
  // 16. So 100 two-byte pixels are 200 bytes and get 208. Where the shift is not -1 it is the
  // exponent of the pitch, as in 1024 giving 10. A shift of -1 does not prove an odd pitch: with a
  // pitch of 16, rows of 12 and 16 bytes get 4, but rows of 2, 4 and 8 bytes get -1.
  const SetupCase cases[] = {
      // format, palette, alpha, width, pitch -> pitch, shift, bytes, palette, alpha
      {0, 0, 0, 100, -1, 208, -1, 2, 0, 0},
      {1, 0, 0, 64, -1, 256, 8, 4, 0, 0},
      {2, 0, 0, 4, -1, 16, -1, 1, 0, 0},
      {1, 0, 0, 5, -1, 32, 5, 4, 0, 0},
      {1, 0, 0, 10, 1000, 1000, -1, 4, 0, 0},
      {1, 0, 0, 10, 1024, 1024, 10, 4, 0, 0},
      {0, 0, 1, 3, -1, 16, 4, 4, 0, 1},    // 16-bit with alpha: 4-byte pixels
      {0, 1, 0, 20, -1, 32, 5, 1, 1, 0},   // palette: 1-byte indices
      {1, 1, 0, 20, -1, 32, 5, 1, 1, 0},
      {1, 1, 1, 20, -1, 32, 5, 1, 1, 0},   // palette wins over alpha
      {2, 1, 1, 8, -1, 16, -1, 1, 0, 0},   // single channels take no flags
      {3, 1, 1, 8, -1, 16, 4, 2, 0, 0},
      {3, 0, 0, 1, -1, 16, -1, 2, 0, 0},
  };
  for (const SetupCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << "format " << c.format << " palette " << c.palette << " alpha " << c.alpha
                                      << " width " << c.width << " pitch " << c.pitch);
    MEMIMG image{};
    ASSERT_EQ(MemImg_Setup(&image, c.width, 3, c.pitch, 0x1234, c.format, c.palette, c.alpha, 0, nullptr), 0);
    const MEMIMG_SHARED* s = image.shared;
    EXPECT_EQ(image.marker, MEMIMG_MARKER);
    EXPECT_EQ(image.width, c.width);
    EXPECT_EQ(image.height, 3);
    EXPECT_EQ(image.pixels, s->pixelBuffer);
    EXPECT_EQ(image.premultipliedPixels, nullptr);
    EXPECT_EQ(s->refCount, 1);
    EXPECT_EQ(s->pitch, c.wantPitch);
    EXPECT_EQ(s->pitchShift, c.wantShift);
    EXPECT_EQ(MemImg_BytesPerPixel(s), c.wantBytes);
    EXPECT_EQ(s->colorData->PixelBytes, c.wantBytes);
    EXPECT_EQ(s->hasPalette, c.wantPalette);
    EXPECT_EQ(s->hasAlpha, c.wantAlpha);
    // Looked up with the resulting flags, not the requested ones. For the row asking for both
    // palette and alpha, this must be the description without alpha.
    EXPECT_EQ(s->colorData, MemImg_GetColorData(c.format, c.wantAlpha, c.wantPalette));
    EXPECT_EQ(s->useTransparentColor, 1);
    EXPECT_EQ(s->transparentColor, 0x1234u);
    EXPECT_EQ(s->pixelsBorrowed, 0);
    EXPECT_EQ(s->runTable, nullptr);
    EXPECT_EQ(s->premultipliedBuffer, nullptr);
    // The palette and its copy lie in one run of 2048 bytes, the copy starting 1024 bytes in, so a
    // single comparison covers both.
    if (c.wantPalette) {
      ASSERT_NE(s->palette, nullptr);
      EXPECT_EQ(s->paletteCopy, s->palette + 1024);
      const std::vector<std::uint8_t> zeros(2048, 0);
      EXPECT_EQ(std::memcmp(s->palette, zeros.data(), zeros.size()), 0);
    } else {
      EXPECT_EQ(s->palette, nullptr);
      EXPECT_EQ(s->paletteCopy, nullptr);
    }
    // Every pixel of every row is writable (ASan checks the buffer size).
    for (std::int32_t y = 0; y < 3; ++y) {
      std::memset(image.pixels + y * s->pitch, 0xEE, static_cast<std::size_t>(c.width) * c.wantBytes);
    }
    MemImg_Release(&image);
  }
}

TEST(MemImgSetup, AuxiliaryBuffersWhenAskedFor) {
  // The premultiplied copy needs alpha as well as the request; the run table does not, but
  // single-channel format 2 gets none even when asked.
  struct Case { std::int32_t format, alpha; bool premultiplied, runTable; };
  for (const Case& c : {Case{1, 1, true, true}, Case{0, 1, true, true}, Case{1, 0, false, true},
                        Case{2, 0, false, false}, Case{3, 0, false, true}}) {
    MEMIMG image{};
    ASSERT_EQ(MemImg_Setup(&image, 7, 2, -1, 0, c.format, 0, c.alpha, 1, nullptr), 0);
    EXPECT_EQ(image.shared->premultipliedBuffer != nullptr, c.premultiplied) << c.format;
    // Holds in the cases without alpha too, since both pointers are then null.
    EXPECT_EQ(image.premultipliedPixels, image.shared->premultipliedBuffer);
    EXPECT_EQ(image.shared->runTable != nullptr, c.runTable) << c.format;
    // Writes 24 bytes so that a memory checker notices a table too small for a 7 by 2 image.
    if (c.runTable) std::memset(image.shared->runTable, 0, (7 + 5) * 2);
    // Set-up allocates these buffers but does not mark their contents as valid; both flags start
    // at 0.
    EXPECT_EQ(image.shared->runTableValid, 0);
    EXPECT_EQ(image.shared->premultipliedValid, 0);
    MemImg_Release(&image);
  }
}

TEST(MemImgSetup, BuffersCarryTheAllocationTagsTheBlockListReports) {
  // A failed ASSERT_NE returns from the lambda alone, so a null block does not reach Heap_TagOf
  // and the remaining buffers are still checked.
  auto expectTag = [](const void* block, int line, const char* what) {
    ASSERT_NE(block, nullptr) << what;
    const MemTag* tag = Heap_TagOf(const_cast<void*>(block));
    EXPECT_STREQ(tag->Name, "DxMemImg") << what;
    EXPECT_EQ(tag->Line, line) << what;
  };
  MEMIMG alpha{};
  // Alpha plus the request for auxiliary buffers yields four allocations from one image: block,
  // pixels, premultiplied copy and run table.
  ASSERT_EQ(MemImg_Setup(&alpha, 7, 2, -1, 0, MEMIMG_FORMAT_XRGB8888, 0, 1, 1, nullptr), 0);
  expectTag(alpha.shared, 298, "block");
  expectTag(alpha.shared->pixelBuffer, 415, "pixels");
  expectTag(alpha.shared->premultipliedBuffer, 429, "premultiplied copy");
  expectTag(alpha.shared->runTable, 437, "run table");
  MemImg_Release(&alpha);
  // The palette needs an image of its own, because a palette switches alpha off and the
  // premultiplied copy would then be absent above.
  MEMIMG palette{};
  ASSERT_EQ(MemImg_Setup(&palette, 7, 2, -1, 0, MEMIMG_FORMAT_RGB565, 1, 0, 0, nullptr), 0);
  expectTag(palette.shared->palette, 329, "palette");
  MemImg_Release(&palette);
}

TEST(MemImgSetup, RefusalsLeaveTheRecordAndAllocatorAsTheyWere) {
  const int blocks = GetMemAllocCount();
  MEMIMG image{};
  ASSERT_EQ(MemImg_Setup(&image, 4, 4, -1, 0, 1, 0, 0, 0, nullptr), 0);
  // A plain byte copy for comparison. It takes no reference, so it must not be released.
  const MEMIMG before = image;
  EXPECT_EQ(MemImg_Setup(&image, 8, 8, -1, 0, 0, 0, 0, 0, nullptr), -1);  // already set up
  EXPECT_EQ(std::memcmp(&image, &before, sizeof(image)), 0);
  MemImg_Release(&image);
  EXPECT_EQ(GetMemAllocCount(), blocks);

  struct Case { const char* what; std::int32_t width, height, pitch, format; };
  // Each row breaks one rule. Ten 4-byte pixels need 40 bytes, so a pitch of 39 is one short. A
  // pitch of -40 is refused although -1 is accepted as a request for the default. 0x4000 pixels
  // make rows of 65536 bytes, and 0x10000 such rows come to 4 GiB, which would wrap to 0 in 32
  // bits.
  const Case cases[] = {
      {"unknown format", 4, 4, -1, 4},
      {"negative format", 4, 4, -1, -1},
      {"negative width", -4, 4, -1, 1},
      {"negative height", 4, -1, -1, 1},
      {"pitch shorter than a row", 10, 4, 39, 1},
      {"negative pitch", 10, 4, -40, 1},
      {"more than 2 GiB of pixels", 0x4000, 0x10000, -1, 1},
      {"row size overflows", 0x7FFFFFFF, 1, -1, 1},
  };
  for (const Case& c : cases) {
    MEMIMG fresh{};
    // No release follows, since a refused record holds no block; the count below confirms that
    // nothing stayed allocated.
    EXPECT_EQ(MemImg_Setup(&fresh, c.width, c.height, c.pitch, 0, c.format, 0, 0, 0, nullptr), -1) << c.what;
    EXPECT_EQ(MemImg_IsReady(&fresh), 0) << c.what;
    EXPECT_EQ(fresh.shared, nullptr) << c.what;
    EXPECT_EQ(GetMemAllocCount(), blocks) << c.what;
  }
}

TEST(MemImgSetup, CreatePlainClearsTheRecordAndTakesTheDefaultFormat) {
  // The default format is state shared across calls, so it is reset here and again at the end to
  // keep it from reaching other tests.
  MemImg_ResetRenderState();
  for (std::int32_t defaultFormat : {0, 1}) {
    MemImg_SetDefaultFormat(defaultFormat);
    MEMIMG image;
    std::memset(&image, 0x5C, sizeof(image));  // garbage, including the block pointer
    ASSERT_EQ(MemImg_CreatePlain(&image, 9, 2, -1), 0);
    EXPECT_EQ(image.shared->format, defaultFormat);
    EXPECT_EQ(image.shared->hasPalette, 0);
    EXPECT_EQ(image.shared->hasAlpha, 0);
    EXPECT_EQ(image.shared->transparentColor, 0u);
    // Nine pixels take 36 bytes in format 1 and 18 in format 0, which round up to 48 and 32.
    EXPECT_EQ(image.shared->pitch, defaultFormat == 1 ? 48 : 32);
    MemImg_Release(&image);
  }
  MEMIMG image{};
  // The loop left the default at 1, so getting format 2 here shows that an explicit format takes
  // precedence.
  ASSERT_EQ(MemImg_CreatePlain(&image, 9, 2, 2), 0);
  EXPECT_EQ(image.shared->format, 2);
  MemImg_Release(&image);
  MemImg_ResetRenderState();
}

TEST(MemImgColorData, DescriptionsOfEveryFormat) {
  struct Case {
    std::int32_t format, alpha, palette;
    std::uint8_t bits, bytes;
    std::uint32_t red, green, blue, alphaMask;
  };
  // With a palette the pixel shrinks to an 8-bit index, yet the masks still describe the colours
  // of the format. Format 0 with alpha keeps its 16-bit colour masks in a 4-byte pixel and places
  // alpha in bits 16 to 23.
  const Case cases[] = {
      {0, 1, 1, 8, 1, 0xF800, 0x07E0, 0x001F, 0x00FF0000},
      {0, 1, 0, 32, 4, 0xF800, 0x07E0, 0x001F, 0x00FF0000},
      {0, 0, 1, 8, 1, 0xF800, 0x07E0, 0x001F, 0},
      {0, 0, 0, 16, 2, 0xF800, 0x07E0, 0x001F, 0},
      {1, 1, 1, 8, 1, 0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000},
      {1, 1, 0, 32, 4, 0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000},
      {1, 0, 1, 8, 1, 0x00FF0000, 0x0000FF00, 0x000000FF, 0},
      {1, 0, 0, 32, 4, 0x00FF0000, 0x0000FF00, 0x000000FF, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.format << " alpha " << c.alpha << " palette " << c.palette);
    const ColorData* cd = MemImg_GetColorData(c.format, c.alpha, c.palette);
    ASSERT_NE(cd, nullptr);
    EXPECT_EQ(cd, MemImg_GetColorData(c.format, c.alpha, c.palette));  // one static object
    EXPECT_EQ(cd->ColorBits, c.bits);
    EXPECT_EQ(cd->PixelBytes, c.bytes);
    EXPECT_EQ(cd->RedMask, c.red);
    EXPECT_EQ(cd->GreenMask, c.green);
    EXPECT_EQ(cd->BlueMask, c.blue);
    EXPECT_EQ(cd->AlphaMask, c.alphaMask);
  }
  // Loc is the lowest bit of a mask and Width its number of bits: 0x00FF0000 starts at bit 16, and
  // 0x07E0 spans six bits.
  EXPECT_EQ(MemImg_GetColorData(1, 0, 0)->RedLoc, 16);
  EXPECT_EQ(MemImg_GetColorData(0, 0, 0)->GreenWidth, 6);
  EXPECT_EQ(MemImg_GetColorData(0, 1, 0)->AlphaLoc, 16);

  // Single channels read as red, green, blue and alpha at once; the flags
  // do not select anything.
  struct Single { std::int32_t format; std::uint8_t bytes, bits; std::uint32_t mask; };
  for (const Single& s : {Single{2, 1, 8, 0xFF}, Single{3, 2, 16, 0xFFFF}}) {
    const ColorData* cd = MemImg_GetColorData(s.format, 0, 0);
    ASSERT_NE(cd, nullptr);
    EXPECT_EQ(cd, MemImg_GetColorData(s.format, 1, 1));
    EXPECT_EQ(cd->PixelBytes, s.bytes);
    EXPECT_EQ(cd->ColorBits, s.bits);
    for (std::uint32_t m : {cd->RedMask, cd->GreenMask, cd->BlueMask, cd->AlphaMask}) EXPECT_EQ(m, s.mask);
    for (std::uint8_t w : {cd->RedWidth, cd->GreenWidth, cd->BlueWidth, cd->AlphaWidth}) EXPECT_EQ(w, s.bits);
    for (std::uint8_t l : {cd->RedLoc, cd->GreenLoc, cd->BlueLoc, cd->AlphaLoc}) EXPECT_EQ(l, 0);
    EXPECT_EQ(cd->SpareMask, 0u);
    EXPECT_EQ(cd->FormatCode, 0);
    EXPECT_EQ(cd->ChannelCount, 0);
  }
  // The formats run from 0 to 3; a number on either side yields null, so callers must check the
  // result.
  EXPECT_EQ(MemImg_GetColorData(4, 0, 0), nullptr);
  EXPECT_EQ(MemImg_GetColorData(-1, 0, 0), nullptr);
}

TEST(MemImgRecord, IsReadyFollowsTheMarkerAndBlock) {
  MEMIMG image{};
  EXPECT_EQ(MemImg_IsReady(&image), 0);
  image.marker = MEMIMG_MARKER;  // a marker without a block is not ready
  EXPECT_EQ(MemImg_IsReady(&image), 0);
  image.marker = 0;
  ASSERT_EQ(MemImg_CreatePlain(&image, 2, 2, 1), 0);
  EXPECT_EQ(MemImg_IsReady(&image), 1);
  MemImg_Release(&image);
  EXPECT_EQ(MemImg_IsReady(&image), 0);
  // Release clears both marker and block pointer, which is what makes a second release on the same
  // record harmless.
  EXPECT_EQ(image.marker, 0u);
  EXPECT_EQ(image.shared, nullptr);
  MemImg_Release(&image);  // releasing again does nothing
}

TEST(MemImgSubImage, ViewsTheRectangleOfItsParent) {
  // 32-bit, 16-bit and palette images; pixel (x, y) holds x + 16 * y.
  for (const SoftImageLayout& layout : {SoftImageLayout{1, 0, 0, 0}, SoftImageLayout{0, 0, 0, 0}, SoftImageLayout{0, 1, 0, 0},
                                    SoftImageLayout{0, 0, 1, 0}}) {
    SCOPED_TRACE(::testing::Message() << "format " << layout.format << " palette " << layout.usePalette);
    std::vector<std::uint32_t> pixels;
    for (std::uint32_t y = 0; y < 5; ++y) {
      // The high hex digit is the row and the low one the column, so a wrong offset shows at once.
      // The largest value, 0x45, also fits a 1-byte palette index.
      for (std::uint32_t x = 0; x < 6; ++x) pixels.push_back(x + 16 * y);
    }
    SoftImage parent(6, 5, layout, pixels);
    MEMIMG sub{};
    // Column 2, row 1, three wide and four high: the values run from 0x12 to 0x44.
    MemImg_MakeSubImage(&sub, parent.get(), 2, 1, 3, 4);
    ASSERT_EQ(MemImg_IsReady(&sub), 1);
    EXPECT_EQ(sub.shared, parent->shared);
    EXPECT_EQ(parent->shared->refCount, 2);
    EXPECT_TRUE(testsupport::SoftPixelsEqual(sub, {0x12, 0x13, 0x14, 0x22, 0x23, 0x24, 0x32, 0x33, 0x34,
                                                   0x42, 0x43, 0x44}));

    // A view of a view is placed relative to the inner view.
    MEMIMG inner{};
    // Position (1, 2) in the view at (2, 1) is (3, 3) in the parent, hence 0x33 as the first
    // value.
    MemImg_MakeSubImage(&inner, &sub, 1, 2, 2, 2);
    EXPECT_TRUE(testsupport::SoftPixelsEqual(inner, {0x33, 0x34, 0x43, 0x44}));
    // The inner view counts on the shared block directly rather than on the view it was made from,
    // so three records mean three references.
    EXPECT_EQ(parent->shared->refCount, 3);
    MemImg_Release(&inner);
    MemImg_Release(&sub);
    EXPECT_EQ(parent->shared->refCount, 1);
  }
}

TEST(MemImgSubImage, RectanglesOutsideTheParentLeaveTheRecordUnchanged) {
  SoftImage parent(6, 5, SoftImageLayout{});
  struct Case { std::int32_t x, y, w, h; };
  // A view must satisfy x + w <= 6 and y + h <= 5; {5, 0, 2, 1} would end at column 7. In the last
  // row a 32-bit sum would wrap to a negative number and slip past a plain upper-bound check.
  const Case cases[] = {
      {-1, 0, 2, 2}, {0, -1, 2, 2}, {5, 0, 2, 1}, {0, 4, 1, 2}, {0, 0, 7, 1},
      {0, 0, -1, 2},                       // negative width
      {0, 0, 2, -3},                       // negative height
      {1, 0, 0x7FFFFFFF, 1},               // x + width overflows 32 bits
  };
  for (const Case& c : cases) {
    MEMIMG sub;
    // A non-zero pattern reveals even a record that was merely cleared before the refusal. As it
    // holds no real block, it must not be released.
    std::memset(&sub, 0x3C, sizeof(sub));
    MEMIMG before = sub;
    MemImg_MakeSubImage(&sub, parent.get(), c.x, c.y, c.w, c.h);
    EXPECT_EQ(std::memcmp(&sub, &before, sizeof(sub)), 0) << c.x << " " << c.y << " " << c.w << " " << c.h;
  }
  // Refused views must not take a reference, or the parent's block would never be freed.
  EXPECT_EQ(parent->shared->refCount, 1);

  // The whole parent and an empty view at its far corner are allowed.
  MEMIMG whole{}, empty{};
  MemImg_MakeSubImage(&whole, parent.get(), 0, 0, 6, 5);
  MemImg_MakeSubImage(&empty, parent.get(), 6, 5, 0, 0);
  EXPECT_EQ(MemImg_IsReady(&whole), 1);
  EXPECT_EQ(MemImg_IsReady(&empty), 1);
  MemImg_Release(&whole);
  MemImg_Release(&empty);

  // A parent that is not set up gives nothing.
  MEMIMG notSetUp{}, sub{};
  MemImg_MakeSubImage(&sub, &notSetUp, 0, 0, 0, 0);
  EXPECT_EQ(MemImg_IsReady(&sub), 0);
}

TEST(MemImgSubImage, PremultipliedViewFollowsThePixelView) {
  MEMIMG image{};
  ASSERT_EQ(MemImg_Setup(&image, 8, 4, -1, 0, 1, 0, 1, 1, nullptr), 0);
  MEMIMG sub{};
  MemImg_MakeSubImage(&sub, &image, 3, 2, 2, 2);
  // Offsets are in bytes: three 4-byte pixels plus two rows of 32 give 76. The premultiplied copy
  // shares the pitch, so the same offset applies to it.
  EXPECT_EQ(sub.pixels - image.pixels, 3 * 4 + 2 * 32);
  EXPECT_EQ(sub.premultipliedPixels - image.premultipliedPixels, 3 * 4 + 2 * 32);
  MemImg_Release(&sub);
  MemImg_Release(&image);
}

TEST(MemImgRelease, TheLastReferenceFreesTheBlock) {
  const int blocks = GetMemAllocCount();
  MEMIMG image{};
  ASSERT_EQ(MemImg_Setup(&image, 4, 4, -1, 0, 0, 1, 0, 0, nullptr), 0);  // block, palette, pixels
  EXPECT_EQ(GetMemAllocCount(), blocks + 3);
  MEMIMG a{}, b{};
  MemImg_MakeSubImage(&a, &image, 0, 0, 2, 2);
  MemImg_MakeSubImage(&b, &image, 2, 2, 2, 2);
  // The original goes first on purpose: the two views still hold the block, so no allocation may
  // disappear until b, the last one, is released.
  MemImg_Release(&image);
  MemImg_Release(&a);
  EXPECT_EQ(GetMemAllocCount(), blocks + 3);
  EXPECT_EQ(b.shared->refCount, 1);
  b.pixels[0] = 7;  // still the block's memory
  MemImg_Release(&b);
  EXPECT_EQ(GetMemAllocCount(), blocks);
}

TEST(MemImgRelease, BorrowedPixelsStayTheCallers) {
  const int blocks = GetMemAllocCount();
  // Four rows of 64 bytes, twice the 32 that eight pixels need, so the caller's pitch must be
  // honoured instead of a derived one.
  std::vector<std::uint8_t> pixels(64 * 4, 0x11);
  MEMIMG image{};
  ASSERT_EQ(MemImg_Setup(&image, 8, 4, 64, 0, 1, 0, 0, 0, pixels.data()), 0);
  EXPECT_EQ(image.pixels, pixels.data());
  EXPECT_EQ(image.shared->pixelsBorrowed, 1);
  EXPECT_EQ(image.shared->pitchShift, 6);
  MEMIMG sub{};
  MemImg_MakeSubImage(&sub, &image, 1, 1, 2, 2);
  // One row down is 64 bytes and one pixel across is 4.
  EXPECT_EQ(sub.pixels, pixels.data() + 64 + 4);
  MemImg_Release(&image);
  MemImg_Release(&sub);
  EXPECT_EQ(GetMemAllocCount(), blocks);  // only the block was the image's
  pixels[0] = 0;                          // and the caller's buffer lives on
}

TEST(MemImgFillRaw, StoresTheValueInsideTheClippedRectangle) {
  struct Case {
    SoftImageLayout layout;
    std::uint32_t value, stored;
  };
  // The value is stored unconverted, cut to the low bytes that fit the pixel: 0xAABBCCDD becomes
  // 0xCCDD in two bytes and 0xDD in one. Format 0 with alpha has 4-byte pixels and keeps it whole.
  const Case formats[] = {
      {SoftImageLayout{1, 0, 0, 0}, 0xAABBCCDDu, 0xAABBCCDDu},
      {SoftImageLayout{0, 0, 0, 0}, 0xAABBCCDDu, 0xCCDDu},
      {SoftImageLayout{0, 0, 1, 0}, 0xAABBCCDDu, 0xAABBCCDDu},
      {SoftImageLayout{1, 1, 0, 0}, 0xAABBCCDDu, 0xDDu},
      {SoftImageLayout{2, 0, 0, 0}, 0x1234u, 0x34u},
      {SoftImageLayout{3, 0, 0, 0}, 0x12345u, 0x2345u},
  };
  struct Area { const char* what; bool whole; MemImgRect rect; MemImgRect filled; };
  // Right and bottom are exclusive. On the 5 by 4 image, {3, -2, 9, 2} is clipped to {3, 0, 5, 2}.
  // A rectangle whose left exceeds its right is not swapped round but fills nothing.
  const Area areas[] = {
      {"whole image", true, {}, {0, 0, 5, 4}},
      {"inside", false, {1, 1, 3, 2}, {1, 1, 3, 2}},
      {"reaching past the image", false, {3, -2, 9, 2}, {3, 0, 5, 2}},
      {"inverted", false, {4, 1, 2, 3}, {0, 0, 0, 0}},
      {"outside", false, {6, 0, 8, 4}, {0, 0, 0, 0}},
  };
  for (const Case& f : formats) {
    for (const Area& a : areas) {
      SCOPED_TRACE(::testing::Message() << "format " << f.layout.format << " palette " << f.layout.usePalette
                                        << " alpha " << f.layout.useAlpha << ": " << a.what);
      // A new image for each case, so pixels left by an earlier fill cannot pass for this one's.
      GuardedSoftImage image(5, 4, f.layout, 0);
      MemImg_FillRaw(image.get(), a.whole ? nullptr : &a.rect, f.value);
      EXPECT_TRUE(image.VerifyOnlyInside(a.filled));
      // For an empty area this loop does not run, and the check above carries the case.
      for (std::int32_t y = a.filled.top; y < a.filled.bottom; ++y) {
        for (std::int32_t x = a.filled.left; x < a.filled.right; ++x) {
          ASSERT_EQ(testsupport::ReadSoftPixel(*image, x, y), f.stored) << x << " " << y;
        }
      }
    }
  }
}

TEST(MemImgFillRaw, ASubImageFillStaysInsideItsView) {
  GuardedSoftImage image(8, 6, SoftImageLayout{}, 0);
  MEMIMG sub{};
  MemImg_MakeSubImage(&sub, image.get(), 2, 1, 4, 3);
  MemImg_FillRaw(&sub, nullptr, 0x01020304);
  // Given in view coordinates and clipped to the 4 by 3 view, it becomes {1, 1, 4, 3}, which is
  // {3, 2, 6, 4} in the parent. Clipping against the parent instead would spill past column 5 and
  // row 3.
  const MemImgRect r{1, 1, 10, 10};
  MemImg_FillRaw(&sub, &r, 0x05060708);
  EXPECT_TRUE(image.VerifyOnlyInside(MemImgRect{2, 1, 6, 4}));
  // The view's first pixel lies outside the second rectangle and keeps the first value, while its
  // last pixel, (5, 3) in the parent, takes the second.
  EXPECT_EQ(testsupport::ReadSoftPixel(*image, 2, 1), 0x01020304u);
  EXPECT_EQ(testsupport::ReadSoftPixel(*image, 5, 3), 0x05060708u);
  MemImg_Release(&sub);
}

}  // namespace
