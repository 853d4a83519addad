// Pixel formats of the Direct3D 9 record device: how many bytes a row of a
// format holds and how its pixels turn into and from 0xAARRGGBB.
#pragma once

#include <cstdint>

#include "standin/d3d9.h"

namespace standin::d3d9formats {

// Bytes per pixel of an uncompressed format; 0 for block-compressed and
// unknown formats.
UINT BytesPerPixel(D3DFORMAT format);
// Bytes per 4 x 4 block of a block-compressed format, else 0.
UINT BlockBytes(D3DFORMAT format);
// True when the format can be stored (its size is known).
bool IsKnown(D3DFORMAT format);
// The pitch of one row (one block row when compressed) and the number of
// such rows in `height` pixel rows.
UINT RowPitch(D3DFORMAT format, UINT width);
UINT RowCount(D3DFORMAT format, UINT height);
bool IsDepthFormat(D3DFORMAT format);
// True when pixels of the format can be read and written as colours.
bool IsColour(D3DFORMAT format);
// A colour pixel as 0xAARRGGBB (alpha 0xFF for formats without alpha;
// the narrower channels are widened by repeating their high bits).
std::uint32_t Read(D3DFORMAT format, const std::uint8_t* pixel);
// Writes 0xAARRGGBB into a colour pixel (channels cut to the format's
// width; alpha dropped where the format has none).
void Write(D3DFORMAT format, std::uint8_t* pixel, std::uint32_t argb);

// True for the floating-point colour formats (R16F, G16R16F,
// A16B16G16R16F, R32F, G32R32F, A32B32G32R32F).
bool IsFloatColour(D3DFORMAT format);
// Red, green, blue and alpha of a pixel of a floating-point colour format,
// unclamped; a channel the format lacks reads 1.0.
void ReadFloat(D3DFORMAT format, const std::uint8_t* pixel, float rgba[4]);

// A depth value 0..1 of a depth format (the stencil bits are left alone).
float ReadDepth(D3DFORMAT format, const std::uint8_t* pixel);
void WriteDepth(D3DFORMAT format, std::uint8_t* pixel, float depth);

}  // namespace standin::d3d9formats
