// Colour arithmetic shared by the Direct3D back ends and the software renderer.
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
// red, 255; colours with every channel under 16 map to white. The texels
// are worked out once a process and copied at every later call.
void Graphics_FillMaxLuminanceTexels(void* bits, int rowPitch, int slicePitch);

// The border fade of a blend graph of kind 1 with a range above 1: a blend
// level b (0-1) weighs the draw by clamp((b + offset / 255) x scale, 0, 1),
// where the offset is -numerator when `subtract` is set and +numerator
// otherwise (numerator 0-255). A wider range fades over more levels (scale
// 1, 2 or 4 for ranges above 128, 65-128 and up to 64); the parameter moves
// the fade's middle across the levels.
struct BlendBorderFade {
  int scale;
  int numerator;
  bool subtract;
};
BlendBorderFade Graphics_BlendBorderFade(int borderParam, int borderRange);

// The weight 0-255 that a blend graph of kind 1 gives blend level `level`
// (0-255): the fade above for a range above 1, for a range of 0 or 1 a
// step that keeps the levels from the parameter up, and 0 everywhere at a
// parameter of 255, which draws nothing.
int Graphics_BlendBorderWeight(int borderParam, int borderRange, int level);

}  // namespace GameLib
