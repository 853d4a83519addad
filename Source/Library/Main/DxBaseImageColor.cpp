// Colour values: screen colours, packing and splitting pixels of any
// ColorData, and the small colour record makers.
#include "DxBaseImage.h"
#include "DxBaseImageInternal.h"
#include "DxGraphicsSystem.h"
#include "DxMemImg.h"

namespace GameLib {

using namespace ImageDetail;

// Converts 8-bit red, green, blue and alpha values to and from packed pixel values. The screen
// pair picks its layout at call time from the drawing mode and screen depth, so a value made in
// one mode must be split in the same mode. The ColorData pair takes its layout from the caller's
// descriptor, and packing falls back to a nearest-colour palette search for one-byte pixels. The
// last two functions use fixed layouts and read no shared state.
int ImageDetail::NearestPaletteIndex(const ColorPaletteEntry* palette, int red, int green, int blue) {
  int best = 0;
  // A negative distance means no entry has been measured yet, so entry 0 is always accepted first.
  std::int64_t bestDistance = -1;
  for (int i = 0; i < 256; ++i) {
    const std::int64_t dr = palette[i].Red - red;
    const std::int64_t dg = palette[i].Green - green;
    const std::int64_t db = palette[i].Blue - blue;
    const std::int64_t d = dr * dr + dg * dg + db * db;
    // The strict comparison keeps the lowest index on a tie: for red 10, entries with red 0 and
    // red 20 (other channels equal) both score 100, and the earlier one wins.
    if (bestDistance < 0 || d < bestDistance) {
      bestDistance = d;
      best = i;
    }
  }
  return best;
}

namespace {

// The software screen's format: R5G6B5 at 16 bits, X8R8G8B8 otherwise.
const ColorData* SoftwareScreenColorData() { return MemImg_GetColorData(GetScreenColorBits() == 16 ? 0 : 1, 0, 0); }

}  // namespace

std::uint32_t MakeScreenColor(int red, int green, int blue) {
  if (Graphics_IsDeviceDrawing()) {
    // ORing in 0xFFFFFF00 leaves an opaque top byte after both shifts: 0x12, 0x34, 0x56 gives
    // 0xFF123456. Nothing is masked, so a green or blue above 255 would spill into its neighbour.
    return ((((static_cast<std::uint32_t>(red) | 0xFFFFFF00u) << 8) | static_cast<std::uint32_t>(green)) << 8) |
           static_cast<std::uint32_t>(blue);
  }
  const ColorData* cd = SoftwareScreenColorData();
  return (EightBitsToWidth(blue, cd->BlueWidth) << cd->BlueLoc) +
         (EightBitsToWidth(green, cd->GreenWidth) << cd->GreenLoc) +
         (EightBitsToWidth(red, cd->RedWidth) << cd->RedLoc) + cd->SpareMask;
}

int SplitScreenColor(std::uint32_t color, int* red, int* green, int* blue) {
  int r, g, b;
  if (Graphics_IsDeviceDrawing()) {
    r = static_cast<int>((color >> 16) & 0xFF);
    g = static_cast<int>((color >> 8) & 0xFF);
    b = static_cast<int>(color & 0xFF);
  } else {
    const ColorData* cd = SoftwareScreenColorData();
    r = WidthToEightBits((color & cd->RedMask) >> cd->RedLoc, cd->RedWidth);
    g = WidthToEightBits((color & cd->GreenMask) >> cd->GreenLoc, cd->GreenWidth);
    b = WidthToEightBits((color & cd->BlueMask) >> cd->BlueLoc, cd->BlueWidth);
  }
  // Each output is optional; a null pointer skips that channel.
  if (red != nullptr) *red = r;
  if (green != nullptr) *green = g;
  if (blue != nullptr) *blue = b;
  return 0;
}

std::uint32_t ColorData_PackColor(const ColorData* cd, int red, int green, int blue, int alpha) {
  // Byte-channel formats put red in the lowest byte: 0x11, 0x22, 0x33, 0x44 with four channels
  // packs to 0x44332211.
  if (cd->ChannelCount != 0 && cd->ChannelBits == 8) {
    std::uint32_t v = static_cast<std::uint32_t>(red) & 0xFF;
    if (cd->ChannelCount >= 2) v |= (static_cast<std::uint32_t>(green) & 0xFF) << 8;
    if (cd->ChannelCount >= 3) v |= (static_cast<std::uint32_t>(blue) & 0xFF) << 16;
    if (cd->ChannelCount >= 4) v |= (static_cast<std::uint32_t>(alpha) & 0xFF) << 24;
    return v;
  }
  if (cd->PixelBytes > 1) {
    std::uint32_t v = (EightBitsToWidth(blue, cd->BlueWidth) << cd->BlueLoc) +
                      (EightBitsToWidth(green, cd->GreenWidth) << cd->GreenLoc) +
                      (EightBitsToWidth(red, cd->RedWidth) << cd->RedLoc) + cd->SpareMask;
    if (cd->AlphaWidth != 0) v += EightBitsToWidth(alpha, cd->AlphaWidth) << cd->AlphaLoc;
    return v;
  }
  // A palettised pixel is an index, so alpha plays no part in the choice.
  return static_cast<std::uint32_t>(NearestPaletteIndex(cd->Palette, red, green, blue));
}

int ColorData_SplitPixel(const ColorData* cd, std::uint32_t pixel, int* red, int* green, int* blue,
                         int* alpha) {
  const std::uint32_t r = (pixel & cd->RedMask) >> cd->RedLoc;
  const std::uint32_t g = (pixel & cd->GreenMask) >> cd->GreenLoc;
  const std::uint32_t b = (pixel & cd->BlueMask) >> cd->BlueLoc;
  const std::uint32_t a = (pixel & cd->AlphaMask) >> cd->AlphaLoc;
  if (cd->RedWidth == 8 && cd->GreenWidth == 8 && cd->BlueWidth == 8) {
    if (red != nullptr) *red = static_cast<int>(r);
    if (green != nullptr) *green = static_cast<int>(g);
    if (blue != nullptr) *blue = static_cast<int>(b);
    // When the colours are 8 bits wide but there is no alpha field, the caller's alpha variable is
    // left unchanged; the narrower path below writes 0 instead.
    if (alpha != nullptr && cd->AlphaWidth != 0) {
      *alpha = cd->AlphaWidth == 8 ? static_cast<int>(a) : WidthToEightBits(a, cd->AlphaWidth);
    }
    return 0;
  }
  if (red != nullptr) *red = WidthToEightBits(r, cd->RedWidth);
  if (green != nullptr) *green = WidthToEightBits(g, cd->GreenWidth);
  if (blue != nullptr) *blue = WidthToEightBits(b, cd->BlueWidth);
  if (alpha != nullptr) *alpha = cd->AlphaWidth != 0 ? WidthToEightBits(a, cd->AlphaWidth) : 0;
  return 0;
}

ColorF MakeColorF(ColorF* out, float red, float green, float blue, float alpha) {
  out->r = red;
  out->g = green;
  out->b = blue;
  out->a = alpha;
  return *out;
}

// Packs as 0xAARRGGBB, keeping the low byte of each argument rather than clamping, so 256 becomes
// 0.
std::uint32_t MakeColorU8(int red, int green, int blue, int alpha) {
  const std::uint32_t r = static_cast<std::uint32_t>(red);
  const std::uint32_t g = static_cast<std::uint32_t>(green);
  const std::uint32_t b = static_cast<std::uint32_t>(blue);
  const std::uint32_t a = static_cast<std::uint32_t>(alpha);
  return ((r << 16) & 0x00FFFFFFu) | ((g << 8) & 0xFFFFu) | (b & 0xFFu) | (a << 24);
}

}  // namespace GameLib
