// Small helpers for the image tests: owned BASEIMAGE records, byte buffers
// with a guard band, and the ColorData of the formats the tests use.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "DxBaseImage.h"

namespace imagetest {

// A BASEIMAGE freed on destruction.
struct OwnedImage {
  // Zeroed at construction, so the destructor passes a defined record even if a test never fills
  // it.
  GameLib::BASEIMAGE image{};
  OwnedImage() = default;
  // A copy would hold the same Pixels pointer, and both destructors would hand it to
  // BaseImage_Free.
  OwnedImage(const OwnedImage&) = delete;
  OwnedImage& operator=(const OwnedImage&) = delete;
  ~OwnedImage() { GameLib::BaseImage_Free(&image); }
  GameLib::BASEIMAGE* operator->() { return &image; }
  GameLib::BASEIMAGE* get() { return &image; }
  // Pitch counts bytes, not pixels; y is not range-checked.
  std::uint8_t* Row(int y) { return static_cast<std::uint8_t*>(image.Pixels) + y * image.Pitch; }
};

inline GameLib::ColorData FromMasks(int bits, std::uint32_t r, std::uint32_t g, std::uint32_t b, std::uint32_t a) {
  GameLib::ColorData cd;
  GameLib::ColorData_SetFromMasks(&cd, bits, r, g, b, a, 0, 0, 0);
  return cd;
}

// Passes zero for the bit count and every mask, leaving the last three arguments to describe the
// format.
inline GameLib::ColorData Channels(int count, int bits, int isFloat) {
  GameLib::ColorData cd;
  GameLib::ColorData_SetFromMasks(&cd, 0, 0, 0, 0, 0, count, bits, isFloat);
  return cd;
}

inline GameLib::ColorData Argb8() {
  GameLib::ColorData cd;
  GameLib::ColorData_SetARGB8(&cd);
  return cd;
}

inline std::uint32_t Load(const std::uint8_t* p, int bytes) {
  std::uint32_t v = 0;
  // Lowest address is least significant, whatever the host's byte order: 0x34, 0x12 with bytes = 2
  // gives 0x1234.
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

inline void Store(std::uint8_t* p, int bytes, std::uint32_t v) {
  // Mirrors Load and drops higher bits; bytes must not exceed 4, since shifting by 32 is
  // undefined.
  for (int i = 0; i < bytes; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

inline float LoadF(const std::uint8_t* p) {
  float f;
  // memcpy lets p be unaligned.
  std::memcpy(&f, p, 4);
  return f;
}

inline void StoreF(std::uint8_t* p, float f) { std::memcpy(p, &f, 4); }

inline standin::RECT Rect(int left, int top, int right, int bottom) {
  return standin::RECT{left, top, right, bottom};
}

}  // namespace imagetest
