// Test helpers for the software renderer's images.
#include "Support/SoftRenderImages.h"

#include <algorithm>
#include <cstring>
#include <sstream>

namespace testsupport {

using GameLib::MEMIMG;
using GameLib::MemImgRect;

namespace {

std::int32_t PixelBytesOf(const MEMIMG& image) { return GameLib::MemImg_BytesPerPixel(image.shared); }

// Limits the differences listed in a message; the total goes on counting past it.
constexpr int kMaxReported = 8;

// Index i runs row by row: in an image 4 wide, i = 6 lands on x = 2, y = 1. The count must not
// exceed width * height, as nothing here checks it.
void FillFrom(MEMIMG& image, const std::uint32_t* pixels, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    WriteSoftPixel(image, static_cast<std::int32_t>(i % image.width), static_cast<std::int32_t>(i / image.width),
                   pixels[i]);
  }
}

// Guard pattern: a byte that depends on its position, so a shifted copy of
// the guard still differs.
std::uint8_t GuardByte(std::size_t i) { return static_cast<std::uint8_t>(0xA5 ^ (i * 7)); }

}  // namespace

// The value is the stored one, zero-extended and not converted to a colour, so a one-byte pixel
// gives 0 to 255.
std::uint32_t ReadSoftPixel(const MEMIMG& image, std::int32_t x, std::int32_t y) {
  const std::uint8_t* p = GameLib::MemImg_PixelAddress(&image, x, y);
  switch (PixelBytesOf(image)) {
    case 1:
      return p[0];
    case 2:
      return GameLib::MemImg_Load16(p);
    default:
      return GameLib::MemImg_Load32(p);
  }
}

void WriteSoftPixel(MEMIMG& image, std::int32_t x, std::int32_t y, std::uint32_t value) {
  std::uint8_t* p = GameLib::MemImg_PixelAddress(&image, x, y);
  switch (PixelBytesOf(image)) {
    case 1:
      // Only the low 8 bits are kept; a larger value reads back different from what was passed.
      p[0] = static_cast<std::uint8_t>(value);
      break;
    case 2:
      GameLib::MemImg_Store16(p, value);
      break;
    default:
      GameLib::MemImg_Store32(p, value);
      break;
  }
}

std::vector<std::uint32_t> ReadSoftPixels(const MEMIMG& image) {
  std::vector<std::uint32_t> out;
  out.reserve(static_cast<std::size_t>(image.width) * image.height);
  for (std::int32_t y = 0; y < image.height; ++y) {
    for (std::int32_t x = 0; x < image.width; ++x) out.push_back(ReadSoftPixel(image, x, y));
  }
  return out;
}

::testing::AssertionResult SoftPixelsEqual(const MEMIMG& image, const std::vector<std::uint32_t>& expected) {
  const std::size_t count = static_cast<std::size_t>(image.width) * image.height;
  // The size must match before the loop, which indexes expected by the image's own width and
  // height.
  if (expected.size() != count) {
    return ::testing::AssertionFailure() << "image is " << image.width << "x" << image.height << " (" << count
                                         << " pixels) but " << expected.size() << " were expected";
  }
  std::ostringstream message;
  int differences = 0;
  for (std::int32_t y = 0; y < image.height; ++y) {
    for (std::int32_t x = 0; x < image.width; ++x) {
      const std::uint32_t want = expected[static_cast<std::size_t>(y) * image.width + x];
      const std::uint32_t got = ReadSoftPixel(image, x, y);
      if (got != want) {
        if (differences < kMaxReported) {
          // The switch back to decimal matters because the stream is reused: the next coordinates
          // would otherwise print in hex.
          message << "\n  (" << x << ", " << y << "): got 0x" << std::hex << got << ", want 0x" << want << std::dec;
        }
        ++differences;
      }
    }
  }
  if (differences == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << differences << " pixel(s) differ:" << message.str();
}

::testing::AssertionResult SoftImagesEqual(const MEMIMG& actual, const MEMIMG& expected) {
  // Sizes are compared first because the pixel list carries no shape: 2x3 and 3x2 images both give
  // six values. Layouts are not compared, only raw pixel values.
  if (actual.width != expected.width || actual.height != expected.height) {
    return ::testing::AssertionFailure() << "sizes differ: " << actual.width << "x" << actual.height << " and "
                                         << expected.width << "x" << expected.height;
  }
  return SoftPixelsEqual(actual, ReadSoftPixels(expected));
}

SoftImage::SoftImage(std::int32_t width, std::int32_t height, const SoftImageLayout& layout,
                     std::initializer_list<std::uint32_t> pixels)
    : SoftImage(width, height, layout, std::vector<std::uint32_t>(pixels)) {}

SoftImage::SoftImage(std::int32_t width, std::int32_t height, const SoftImageLayout& layout,
                     const std::vector<std::uint32_t>& pixels) {
  // Pitch -1 and a null buffer leave both to MemImg_Setup, unlike in GuardedSoftImage; the
  // clearing below therefore uses the pitch found in the image afterwards.
  ok_ = GameLib::MemImg_Setup(&image_, width, height, -1, layout.transparentColor, layout.format, layout.usePalette,
                              layout.useAlpha, 0, nullptr) == 0;
  if (!ok_) {
    ADD_FAILURE() << "set-up of a " << width << "x" << height << " test image failed";
    return;
  }
  // Bytes outside the given pixels (the pitch padding) are zero.
  std::memset(image_.shared->pixelBuffer, 0, static_cast<std::size_t>(image_.shared->pitch) * height);
  // An empty list is a valid request for an all-zero image, not a size mismatch.
  if (!pixels.empty()) {
    if (pixels.size() != static_cast<std::size_t>(width) * height) {
      ADD_FAILURE() << "test image " << width << "x" << height << " given " << pixels.size() << " pixels";
    }
    // After a mismatch the test has already failed, but filling goes on with the smaller count, so
    // neither the list nor the image is overrun.
    FillFrom(image_, pixels.data(), std::min(pixels.size(), static_cast<std::size_t>(width) * height));
  }
}

SoftImage::~SoftImage() { GameLib::MemImg_Release(&image_); }

// The buffer has to exist before MemImg_Setup runs, so the pixel size is worked out here from the
// layout instead of being read from the image. It must agree with what the set-up chooses, because
// the pitch, the origin and the guard check all build on it.
GuardedSoftImage::GuardedSoftImage(std::int32_t width, std::int32_t height, const SoftImageLayout& layout,
                                   std::uint32_t fill) {
  std::int32_t hasPalette = layout.usePalette ? 1 : 0;
  // A palette takes precedence over alpha, and formats from 2 up ignore both flags.
  std::int32_t hasAlpha = layout.useAlpha && !hasPalette ? 1 : 0;
  if (layout.format >= 2) hasPalette = hasAlpha = 0;
  if (layout.format == GameLib::MEMIMG_FORMAT_CHANNEL8 || hasPalette) {
    pixelBytes_ = 1;
  } else if (layout.format == GameLib::MEMIMG_FORMAT_XRGB8888 || hasAlpha) {
    pixelBytes_ = 4;
  } else {
    pixelBytes_ = 2;
  }
  // With 5 pixels of 4 bytes the pitch is 16 + 20 + 16 = 52. For a height of 2 the buffer holds 52
  // * (2 + 6) = 416 bytes, and pixel (0, 0) lies at 3 * 52 + 16 = 172.
  pitch_ = kGuardBytes + width * pixelBytes_ + kGuardBytes;
  buffer_.resize(static_cast<std::size_t>(pitch_) * (height + 2 * kGuardRows));
  for (std::size_t i = 0; i < buffer_.size(); ++i) buffer_[i] = GuardByte(i);
  origin_ = static_cast<std::size_t>(kGuardRows) * pitch_ + kGuardBytes;
  // The image gets the full pitch, guards included, so stepping one pitch from a pixel reaches the
  // pixel below it.
  ok_ = GameLib::MemImg_Setup(&image_, width, height, pitch_, layout.transparentColor, layout.format, layout.usePalette,
                              layout.useAlpha, 0, buffer_.data() + origin_) == 0;
  if (!ok_) {
    ADD_FAILURE() << "set-up of a guarded " << width << "x" << height << " test image failed";
    return;
  }
  for (std::int32_t y = 0; y < height; ++y) {
    for (std::int32_t x = 0; x < width; ++x) WriteSoftPixel(image_, x, y, fill);
  }
  // Taken after the fill, so the fill itself does not count as a change.
  Arm();
}

GuardedSoftImage::~GuardedSoftImage() { GameLib::MemImg_Release(&image_); }

// Call this again after a wanted draw to make its result the new baseline for the Verify methods.
void GuardedSoftImage::Arm() { reference_ = buffer_; }

::testing::AssertionResult GuardedSoftImage::VerifyGuard() const {
  // Every image pixel is allowed here, which leaves just the guard to fail.
  return VerifyOnlyInside(MemImgRect{0, 0, image_.width, image_.height});
}

::testing::AssertionResult GuardedSoftImage::VerifyUnchanged() const {
  // An empty rectangle allows no pixel, so a change anywhere in the buffer fails.
  return VerifyOnlyInside(MemImgRect{0, 0, 0, 0});
}

::testing::AssertionResult GuardedSoftImage::VerifyOnlyInside(const MemImgRect& area) const {
  MemImgRect inside = area;
  // Without the clip the bounds in a failure message could reach beyond the image.
  GameLib::MemImg_ClipRect(&inside, MemImgRect{0, 0, image_.width, image_.height});
  std::ostringstream message;
  int differences = 0;
  for (std::size_t i = 0; i < buffer_.size(); ++i) {
    if (buffer_[i] == reference_[i]) continue;
    // Where this byte lies relative to pixel (0, 0).
    const std::int64_t offset = static_cast<std::int64_t>(i) - static_cast<std::int64_t>(origin_);
    // Division truncates toward zero, so negative offsets are rounded down by hand. With a pitch
    // of 52, offset -1 gives row -1 and column 51; the step below turns that into row 0, column
    // -1, the last guard byte left of the first row.
    std::int64_t row = offset >= 0 ? offset / pitch_ : -((-offset + pitch_ - 1) / pitch_);
    std::int64_t column = offset - row * pitch_;
    if (column >= static_cast<std::int64_t>(pitch_) - kGuardBytes) {  // the guard left of the next row
      row += 1;
      column -= pitch_;
    }
    // Columns count bytes, not pixels: for 5 pixels of 4 bytes, 0 to 19 are image, 20 to 35 the
    // right guard and -16 to -1 the left guard.
    const bool inImage = row >= 0 && row < image_.height && column >= 0 &&
                         column < static_cast<std::int64_t>(image_.width) * pixelBytes_;
    const std::int64_t x = column >= 0 ? column / pixelBytes_ : -1;
    // Right and bottom are exclusive.
    const bool allowed = inImage && x >= inside.left && x < inside.right && row >= inside.top && row < inside.bottom;
    if (allowed) continue;
    if (differences < kMaxReported) {
      message << "\n  " << (inImage ? "pixel" : "guard byte at") << " (" << (inImage ? x : column) << ", " << row
              << ")" << (inImage ? "" : " [byte column]") << " changed from 0x" << std::hex
              << static_cast<int>(reference_[i]) << " to 0x" << static_cast<int>(buffer_[i]) << std::dec;
    }
    // Counts bytes, so one changed 4-byte pixel can add up to four.
    ++differences;
  }
  if (differences == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << differences << " byte(s) written outside {" << inside.left << ", "
                                       << inside.top << ", " << inside.right << ", " << inside.bottom
                                       << "}:" << message.str();
}

}  // namespace testsupport
