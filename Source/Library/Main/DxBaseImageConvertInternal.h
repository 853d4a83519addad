// The pixel-format conversion copy's view of a ColorData, shared between the
// decision steps, the reference path and the direct paths.
#pragma once

#include <cstdint>

#include "DxBaseImage.h"

namespace GameLib::ImageDetail {

enum class PixelKind {
  Invalid,
  Palette8,  // 8-bit index; the masks describe the 32-bit palette entry
  Mask,      // 8-, 16-, 24- or 32-bit little-endian value with masks
  Channel8,  // 1 to 4 channels of 8-bit integers, red in the lowest byte
  Channel16, // 1 to 4 channels of 16-bit integers
  Half,      // 1 to 4 channels of 16-bit floats
  Float,     // 1 to 4 channels of 32-bit floats
  Nibble4,   // 4-bit indexes (destination only)
};

enum { kRed = 0, kGreen = 1, kBlue = 2, kAlpha = 3 };

struct PixelFormat {
  PixelKind kind = PixelKind::Invalid;
  const ColorData* colorData = nullptr;
  int pixelBytes = 0;
  int channels = 0;  // channel kinds: channel count
  std::uint32_t mask[4] = {0, 0, 0, 0};
  int loc[4] = {0, 0, 0, 0};
  int width[4] = {0, 0, 0, 0};
  std::uint32_t spare = 0;
  bool hasAlpha = false;

  bool IsWide() const { return kind == PixelKind::Channel16 || kind == PixelKind::Half || kind == PixelKind::Float; }
  bool IsFloat() const { return kind == PixelKind::Half || kind == PixelKind::Float; }
  // Integer formats described by masks (palette entries, mask pixels and
  // 8-bit channels, whose channel i is the byte i).
  bool IsMasked() const {
    return kind == PixelKind::Palette8 || kind == PixelKind::Mask || kind == PixelKind::Channel8;
  }
};

PixelFormat DescribePixelFormat(const ColorData* cd);

// Options after the set-up steps of the conversion copy.
struct ConvertJob {
  std::uint8_t* dest;
  int destPitch;
  const std::uint8_t* src;
  int srcPitch;
  const std::uint8_t* alpha;  // null when no alpha image counts
  int alphaPitch;
  PixelFormat d;
  PixelFormat s;
  PixelFormat a;
  int destX;
  int destY;
  int srcX;
  int srcY;
  int width;
  int height;
  bool trans;
  std::uint32_t transColor;
  bool alphaOnly;
  bool alphaFromRed;
};

// Runs a direct path when the job's pair has one; false when it has none.
bool RunDirectPath(const ConvertJob& job);

}  // namespace GameLib::ImageDetail
