// The screen's picture scaled into the window with the linear filter, for
// the presents that hand the window an image of the screen (the software
// renderer's, and Direct3D 9's in a window, whose swap chain would stretch
// by the nearest pixel).
//
// Each window pixel's centre, mapped into the screen, lies between four
// screen pixel centres (the edge pixels standing in past the edges) and
// takes their channels weighted by its distance from each, as a device's
// bilinear sampler takes them. The weights are exact fractions, and the
// result is rounded to the nearest level, half a level up.
#pragma once

#include <cstdint>

#include "standin/gdi32.h"

namespace GameLib {

struct ColorData;

// An image of the screen: rows of pixels in a 16- or 32-bit mask format.
struct ScreenImageView {
  const void* pixels = nullptr;
  std::int32_t pitch = 0;
  std::int32_t width = 0, height = 0;
  const ColorData* format = nullptr;
};

// Scales `image` to `destWidth` x `destHeight` pixels and writes the part
// `visible` of that picture (picture coordinates) to `out` as 0x00RRGGBB,
// `outPitch` pixels a row. False for an image whose format cannot be read.
bool Graphics_ScaleScreenLinear(const ScreenImageView& image, int destWidth, int destHeight,
                                const standin::RECT& visible, std::uint32_t* out, int outPitch);

// Shows `image` scaled into `dest` (client coordinates) of the window that
// `dc` draws on; the part of `dest` outside the client area `client` is
// not worked out. 0, or -1 when nothing could be shown.
int Graphics_ShowScreenLinear(standin::HDC dc, const standin::RECT& client, const ScreenImageView& image,
                              const standin::RECT& dest);

}  // namespace GameLib
