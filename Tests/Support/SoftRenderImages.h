// Test helpers for the software renderer: images built from literal pixel
// arrays, pixel-by-pixel comparison, and guarded images that catch writes
// outside the image or outside a draw area.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "DxMemImg.h"

namespace testsupport {

// Layout of a test image: format and flags as MemImg_Setup takes them.
struct SoftImageLayout {
  std::int32_t format = GameLib::MEMIMG_FORMAT_XRGB8888;
  std::int32_t usePalette = 0;
  std::int32_t useAlpha = 0;
  std::uint32_t transparentColor = 0;
};

// Reads and writes one raw pixel (1, 2 or 4 bytes by the image's layout).
std::uint32_t ReadSoftPixel(const GameLib::MEMIMG& image, std::int32_t x, std::int32_t y);
void WriteSoftPixel(GameLib::MEMIMG& image, std::int32_t x, std::int32_t y, std::uint32_t value);

// All raw pixels of an image, row by row.
std::vector<std::uint32_t> ReadSoftPixels(const GameLib::MEMIMG& image);

// Compares an image with expected raw pixels given row by row; on a mismatch
// the message lists the first differing pixels with their coordinates.
::testing::AssertionResult SoftPixelsEqual(const GameLib::MEMIMG& image,
                                           const std::vector<std::uint32_t>& expected);
// Compares two images of the same size pixel by pixel.
::testing::AssertionResult SoftImagesEqual(const GameLib::MEMIMG& actual, const GameLib::MEMIMG& expected);

// An image with its own buffer, filled from literal pixels (row by row) and
// released on destruction.
class SoftImage {
 public:
  SoftImage(std::int32_t width, std::int32_t height, const SoftImageLayout& layout,
            std::initializer_list<std::uint32_t> pixels = {});
  SoftImage(std::int32_t width, std::int32_t height, const SoftImageLayout& layout,
            const std::vector<std::uint32_t>& pixels);
  ~SoftImage();
  SoftImage(const SoftImage&) = delete;
  SoftImage& operator=(const SoftImage&) = delete;

  GameLib::MEMIMG* get() { return &image_; }
  GameLib::MEMIMG& operator*() { return image_; }
  GameLib::MEMIMG* operator->() { return &image_; }
  bool ok() const { return ok_; }

 private:
  GameLib::MEMIMG image_{};
  bool ok_ = false;
};

// An image whose pixels lie inside a larger buffer: guard rows above and
// below, guard bytes left and right of every row, all filled with a pattern.
// Arm() remembers every byte; VerifyOnlyInside() then fails when any byte
// outside the given pixel rectangle (clipped to the image), or in the guard
// band, has changed.
class GuardedSoftImage {
 public:
  static constexpr std::int32_t kGuardRows = 3;
  static constexpr std::int32_t kGuardBytes = 16;

  GuardedSoftImage(std::int32_t width, std::int32_t height, const SoftImageLayout& layout,
                   std::uint32_t fill = 0);
  ~GuardedSoftImage();
  GuardedSoftImage(const GuardedSoftImage&) = delete;
  GuardedSoftImage& operator=(const GuardedSoftImage&) = delete;

  GameLib::MEMIMG* get() { return &image_; }
  GameLib::MEMIMG& operator*() { return image_; }
  GameLib::MEMIMG* operator->() { return &image_; }
  bool ok() const { return ok_; }

  // Takes the reference copy of the whole buffer.
  void Arm();
  // Only the guard band must be unchanged.
  ::testing::AssertionResult VerifyGuard() const;
  // Nothing outside `area` (image pixels) or in the guard band has changed.
  ::testing::AssertionResult VerifyOnlyInside(const GameLib::MemImgRect& area) const;
  // Nothing at all has changed.
  ::testing::AssertionResult VerifyUnchanged() const;

 private:
  GameLib::MEMIMG image_{};
  std::vector<std::uint8_t> buffer_;
  std::vector<std::uint8_t> reference_;
  std::int32_t pitch_ = 0;
  std::int32_t pixelBytes_ = 0;
  std::size_t origin_ = 0;  // offset of pixel (0, 0) in buffer_
  bool ok_ = false;
};

}  // namespace testsupport
