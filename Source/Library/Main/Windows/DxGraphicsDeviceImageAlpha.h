// How a device draw lets a texture's own alpha decide, shared by both
// Direct3D back ends.
#pragma once

#include <cstdint>

#include "../DxGraphics.h"

namespace GameLib {

struct DeviceImageAlpha {
  int blend = 0;  // blend by the texels' alpha (mode 0 turns to alpha blending)
  int test = 0;   // drop the clear texels of a texture made for an alpha test
};

// `flags` are the draw's preparation flags: 0x1 drawn with transparency,
// 0x2 on whole pixels, 0x8000 textured, 0x10000 the texture has an alpha
// channel, 0x20000 it was made for an alpha test.
// A transparent draw in a blending mode, or one between pixels that is
// filtered, blends by the texels' alpha; otherwise in mode 0 (and 8) a
// texture with an alpha channel blends by it and one made for an alpha
// test drops its clear texels by a test. A test set by the caller replaces
// that one, and one that passes alpha 0 then draws a keyed graph's clear
// texels in their own colours; the glyphs of a text are not keyed graphs
// but the font's cache, whose clear texels are no colour of the text's: a
// glyph of a one-bit cache blends as one with an alpha channel does, so
// that its clear texels stay clear under any test, as an antialiased
// font's do.
inline DeviceImageAlpha Graphics_DeviceImageAlpha(std::uint32_t flags, const GraphicsDrawStateRecord& ds) {
  DeviceImageAlpha a;
  if ((flags & 0x8001u) != 0x8001u || (flags & 0x30000u) == 0) return a;
  if ((ds.blendMode != 0 && ds.blendMode != 8) || ((flags & 0x2u) == 0 && ds.samplingMode == 1)) {
    a.blend = 1;
    return a;
  }
  a.blend = (flags & 0x10000u) != 0 || ds.textDrawing != 0 ? 1 : 0;
  a.test = (flags & 0x20000u) != 0 ? 1 : 0;
  return a;
}

}  // namespace GameLib
