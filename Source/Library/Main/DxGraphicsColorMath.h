// Colour arithmetic shared by both Direct3D back ends.
#pragma once

namespace GameLib {

// The colour of the same hue and saturation at full brightness: the
// largest channel becomes 255 and the others scale with it (integer
// arithmetic, truncating). Black and greys (all channels equal) give white.
// Inputs are taken as 0-255; values outside are clamped first, so no input
// can reach a division by zero.
void Graphics_RGBToMaxBrightnessRGB(int red, int green, int blue, int* outRed, int* outGreen, int* outBlue);

}  // namespace GameLib
