// Shared set-up of the image blit tests: the render state and tables, images
// with a transparency run table written here from the pixels, and random
// pixel fills that hit the colour key and the alpha extremes often.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "DxMemImg.h"
#include "DxMemImgBlt.h"
#include "Support/SoftRenderImages.h"

namespace blttest {

using namespace GameLib;
using testsupport::SoftImageLayout;

constexpr std::int32_t k16 = MEMIMG_FORMAT_RGB565;
constexpr std::int32_t k32 = MEMIMG_FORMAT_XRGB8888;

// Render state at the start of every test: wide draw area, copy mode, no
// tint, factor table all zero.
class BltTest : public ::testing::Test {
 protected:
  void SetUp() override {
    MemImg_ResetRenderState();
    MemImg_BuildTables();
    SetArea(0, 0, 1000, 1000);
    MemImg_SetBlendMode(MEMIMG_BLEND_COPY, 0);
    MemImg_SetDrawBright(MEMIMG_NO_TINT);
  }
  void TearDown() override { MemImg_ResetRenderState(); }

  static void SetArea(std::int32_t l, std::int32_t t, std::int32_t r, std::int32_t b) {
    const MemImgRect area{l, t, r, b};
    MemImg_SetDrawArea(&area);
  }
  // Factor table entry i = i, so a blend-image byte is its own factor.
  static void IdentityFactors() {
    for (int i = 0; i < 256; ++i) MemImgRenderState.blendGraphFactors[i] = static_cast<std::uint8_t>(i);
  }
};

// An image with an own buffer and an allocated run table, released on
// destruction. BuildRuns() writes the run codes from the pixels by the
// classes of a transparency run table and marks the table valid.
class RunImage {
 public:
  RunImage(std::int32_t width, std::int32_t height, const SoftImageLayout& layout) {
    ok_ = MemImg_Setup(&image_, width, height, -1, layout.transparentColor, layout.format, layout.usePalette,
                       layout.useAlpha, 1, nullptr) == 0 &&
          image_.shared->runTable != nullptr;
    if (!ok_) ADD_FAILURE() << "set-up of a run-table image failed";
  }
  ~RunImage() { MemImg_Release(&image_); }
  RunImage(const RunImage&) = delete;
  RunImage& operator=(const RunImage&) = delete;

  MEMIMG* get() { return &image_; }
  MEMIMG& operator*() { return image_; }
  bool ok() const { return ok_; }

  // 0 skip, 1 whole, 2 own alpha.
  int ClassOf(std::int32_t x, std::int32_t y) const {
    const MEMIMG_SHARED* s = image_.shared;
    const std::uint32_t v = testsupport::ReadSoftPixel(image_, x, y);
    if (s->hasPalette == 0 && s->hasAlpha != 0) {
      const std::uint32_t a = s->format == k32 ? v >> 24 : (v >> 16) & 0xFF;
      return a == 0 ? 0 : (a == 255 ? 1 : 2);
    }
    const std::uint32_t keyBits = s->format == k32 && s->hasPalette == 0 ? 0x00FFFFFFu : 0xFFFFFFFFu;
    return ((v ^ s->transparentColor) & keyBits) == 0 ? 0 : 1;
  }

  void BuildRuns() {
    std::uint8_t* out = image_.shared->runTable;
    for (std::int32_t y = 0; y < image_.height; ++y) {
      std::int32_t x = 0;
      while (x < image_.width) {
        const int kind = ClassOf(x, y);
        int n = 1;
        while (n < 64 && x + n < image_.width && ClassOf(x + n, y) == kind) ++n;
        *out++ = static_cast<std::uint8_t>(kind * 64 + n - 1);
        x += n;
      }
      *out++ = 0xC0;
    }
    image_.shared->runTableValid = 1;
  }

 private:
  MEMIMG image_{};
  bool ok_ = false;
};

// Random raw pixels for a source layout: a quarter of them equal to the
// transparent colour (palette and 16-bit; 32-bit in the colour bytes), alpha 0 and 255 a quarter of the
// time each (alpha sources), and runs of equal class long enough to cross
// the 64-pixel run limit now and then.
inline std::vector<std::uint32_t> RandomSourcePixels(std::mt19937& rng, std::int32_t count,
                                                     const SoftImageLayout& layout) {
  std::vector<std::uint32_t> out(static_cast<std::size_t>(count));
  std::uint32_t mode = 0;
  for (std::int32_t i = 0; i < count; ++i) {
    if (rng() % 16 == 0) mode = rng() % 4;  // change class now and then
    std::uint32_t v = rng();
    if (layout.usePalette) {
      v &= 0xFF;
      if (mode == 0) v = layout.transparentColor;
    } else if (layout.useAlpha) {
      if (layout.format == k16) v &= 0x00FFFFFF;  // byte 3 of a 16-bit alpha pixel is not read
      const std::uint32_t shift = layout.format == k32 ? 24 : 16;
      const std::uint32_t alpha = mode == 0 ? 0 : (mode == 1 ? 255 : (v >> shift) & 0xFF);
      v = (v & ~(0xFFu << shift)) | (alpha << shift);
    } else if (layout.format == k16) {
      v &= 0xFFFF;
      if (mode == 0) v = layout.transparentColor;
    } else if (mode == 0) {
      // Key-coloured 32-bit pixels with any fourth byte: the key ignores it.
      v = (layout.transparentColor & 0x00FFFFFFu) | (v & 0xFF000000u);
    }
    out[static_cast<std::size_t>(i)] = v;
  }
  return out;
}

inline std::vector<std::uint32_t> RandomValues(std::mt19937& rng, std::int32_t count, std::uint32_t mask) {
  std::vector<std::uint32_t> out(static_cast<std::size_t>(count));
  for (auto& v : out) v = rng() & mask;
  return out;
}

inline void FillPixels(MEMIMG& image, const std::vector<std::uint32_t>& pixels) {
  for (std::int32_t y = 0; y < image.height; ++y) {
    for (std::int32_t x = 0; x < image.width; ++x) {
      testsupport::WriteSoftPixel(image, x, y, pixels[static_cast<std::size_t>(y) * image.width + x]);
    }
  }
}

// Random palette entries (every entry of the block the image owns).
inline void RandomPalette(std::mt19937& rng, MEMIMG& image) {
  for (int i = 0; i < 1024; ++i) image.shared->palette[i] = static_cast<std::uint8_t>(rng());
}

}  // namespace blttest
