// Colour arithmetic shared by both Direct3D back ends.
#pragma once

namespace GameLib {

// The colour of the same hue and saturation at full brightness: the
// largest channel becomes 255 and the others scale with it (integer
// arithmetic, truncating). Black and greys (all channels equal) give white.
// Inputs are taken as 0-255; values outside are clamped first, so no input
// can reach a division by zero.
void Graphics_RGBToMaxBrightnessRGB(int red, int green, int blue, int* outRed, int* outGreen, int* outBlue);

// Fills the 128 x 128 x 128 lookup volume of both back ends: texel (x, y, z)
// holds the full-brightness form of the colour (2x, 2y, 2z) as blue, green,
// red, 255; colours with every channel under 16 map to white.
void Graphics_FillMaxLuminanceTexels(void* bits, int rowPitch, int slicePitch);

}  // namespace GameLib
