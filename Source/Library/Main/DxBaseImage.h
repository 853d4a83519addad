// CPU-side images: the pixel-format description ColorData, the image record
// BASEIMAGE, their makers and creators, the lookup tables of the image
// module, colour values, the pixel-format conversion copy, the block
// decoder, half floats and the operations on whole images.
#pragma once

#include <cstdint>

#include "standin/types.h"

namespace GameLib {

// One palette entry: the bytes blue, green, red, alpha (a Windows RGBQUAD).
struct ColorPaletteEntry {
  std::uint8_t Blue;
  std::uint8_t Green;
  std::uint8_t Red;
  std::uint8_t Alpha;
};
static_assert(sizeof(ColorPaletteEntry) == 4);

// Block-compressed format codes of ColorData::FormatCode.
enum : std::uint8_t {
  COLORDATA_FORMAT_PLAIN = 0,
  COLORDATA_FORMAT_DXT1 = 1,
  COLORDATA_FORMAT_DXT2 = 2,
  COLORDATA_FORMAT_DXT3 = 3,
  COLORDATA_FORMAT_DXT4 = 4,
  COLORDATA_FORMAT_DXT5 = 5,
  COLORDATA_FORMAT_BC7 = 6,
  COLORDATA_FORMAT_BC7_SRGB = 7,
};

// Pixel-format description. Mask formats (ChannelCount 0) hold each pixel as
// one little-endian integer PixelBytes long, and the masks pick its channels;
// 8-bit mask formats are palettised, and there the masks apply to the 32-bit
// palette entry instead. Channel formats (ChannelCount 1 to 4) hold the
// channels red, green, blue, alpha in that order, ChannelBits each.
struct ColorData {
  std::uint8_t FormatCode;    // 0 plain; 1..11 block-compressed
  std::uint8_t ChannelCount;  // channel formats: 1..4; 0 for mask formats
  std::uint8_t ChannelBits;   // channel formats: 8, 16 or 32
  std::uint8_t FloatFlag;     // channel formats: 1 = IEEE floats (half or single)
  std::uint8_t PixelBytes;
  std::uint8_t ColorBits;     // mask formats: bits per pixel; 0 for channel formats
  std::uint8_t SpareLoc;
  std::uint8_t SpareWidth;
  std::uint8_t RedWidth;
  std::uint8_t GreenWidth;
  std::uint8_t BlueWidth;
  std::uint8_t AlphaWidth;
  std::uint8_t RedLoc;
  std::uint8_t GreenLoc;
  std::uint8_t BlueLoc;
  std::uint8_t AlphaLoc;
  std::uint32_t RedMask;
  std::uint32_t GreenMask;
  std::uint32_t BlueMask;
  std::uint32_t AlphaMask;
  std::uint32_t SpareMask;
  std::int32_t MaxPaletteIndex;
  ColorPaletteEntry Palette[256];
};
static_assert(sizeof(ColorData) == 16 + 5 * 4 + 4 + 256 * 4);

// A CPU-side image. Rows run top to bottom, Pitch bytes apart. The pixels
// belong to the record (BaseImage_Free) unless it was made by BaseImage_Derive.
struct BASEIMAGE {
  GameLib::ColorData ColorData;
  std::int32_t Width;
  std::int32_t Height;
  std::int32_t Pitch;
  void* Pixels;
  std::int32_t MipCount;   // 0: no mip chain; else the number of levels stored
  std::int32_t FaceCount;  // 0: ordinary image; 6: cube map
};

// Four floats red, green, blue, alpha.
struct ColorF {
  float r;
  float g;
  float b;
  float a;
};

// ---------------------------------------------------------------------------
// ColorData makers. Each returns 0.
int ColorData_SetARGB8(ColorData* colorData);
int ColorData_SetABGR8(ColorData* colorData);
int ColorData_SetXRGB8(ColorData* colorData);
int ColorData_SetRGB24(ColorData* colorData);
int ColorData_SetBGR24(ColorData* colorData);
int ColorData_SetR5G6B5(ColorData* colorData);
int ColorData_SetX1R5G5B5(ColorData* colorData);
int ColorData_SetGray8(ColorData* colorData);
int ColorData_SetPalette8(ColorData* colorData);
int ColorData_SetPal8(ColorData* colorData, int alphaFlag);
// Channel format when both channelCount and channelBits are non-zero, else a
// mask format of colorBits bits with the four masks.
int ColorData_SetFromMasks(ColorData* colorData, int colorBits, std::uint32_t redMask,
                           std::uint32_t greenMask, std::uint32_t blueMask, std::uint32_t alphaMask,
                           int channelCount, int channelBits, int floatFlag);
// Recomputes SpareMask after the masks were filled by hand.
int ColorData_UpdateSpareMask(ColorData* colorData);
// Whether pixels of the format carry alpha: a mask format with alpha bits,
// or a channel format whose fourth channel is alpha (channel formats leave
// the alpha width 0).
inline bool ColorData_HasAlpha(const ColorData& colorData) {
  return colorData.AlphaWidth != 0 || colorData.ChannelCount >= 4;
}

// ---------------------------------------------------------------------------
// BASEIMAGE creators: 0 on success, -1 when no memory is left for the pixels.
int BaseImage_CreateARGB8(int width, int height, BASEIMAGE* image);
int BaseImage_CreateXRGB8(int width, int height, BASEIMAGE* image);
int BaseImage_CreateRGB24(int width, int height, BASEIMAGE* image);
int BaseImage_CreatePal8(int width, int height, BASEIMAGE* image, int alphaFlag);
int BaseImage_CreateARGBF32(int width, int height, BASEIMAGE* image);
int BaseImage_CreateFromColorData(int width, int height, BASEIMAGE* image, const ColorData* colorData);
// Frees the pixels (when not null) and zeroes the record. Returns 0.
int BaseImage_Free(BASEIMAGE* image);

// ---------------------------------------------------------------------------
// Image module start and end, and the lookup tables it builds.
int BaseImage_InitModule();
int BaseImage_EndModule();
// 1 while the module is started.
int BaseImage_IsModuleStarted();
// Test support: ends the module state without running the end steps.
void BaseImage_ResetModuleForTests();

// Bytes for indexes -512 to 767, limited to 0..255; entry i + ClampTableOffset.
inline constexpr int ClampTableOffset = 512;
extern std::uint8_t ClampTable[1280];
// The sample range a YUV movie stream is coded in: studio (black at luma
// 16, white at 235, chroma 16..240 around 128), as video encoders put it
// unless told otherwise, or full (0..255 for all three, as JPEG keeps
// them), which streams mark in their headers.
enum class YuvRange : std::int32_t { Studio = 0, Full = 1 };

// Red from Cr, green from Cb, green from Cr, blue from Cb, luminance: the
// terms of YuvTerms below for every byte value, by range.
extern std::int32_t YuvTables[2][5][256];

// The BT.601 factors of one range, each scaled by 16384: luma is taken
// less its offset times its factor, chroma less 128.
struct YuvFactors {
  std::int32_t lumaOffset, luma, redFromV, greenFromU, greenFromV, blueFromU;
};
// Studio: 1.164383, 1.596027, 0.391762, 0.812968, 2.017232. Full: 1,
// 1.402, 0.344136, 0.714136, 1.772.
inline constexpr YuvFactors kYuvFactors[2] = {{16, 19070, 26148, 6406, 13320, 33062},
                                              {0, 16384, 22970, 5638, 11700, 29032}};

// The one colour conversion of every movie frame, whoever makes the pixels
// (the decoders' frame images, the movie renderer's converters, the YUV
// graph filter on the CPU and on the device), in the range the stream is
// coded in. A channel is the sum of the luma term and its chroma terms
// shifted down (arithmetically) by 14 and clamped to 0..255. Against the
// exact factors with the result rounded to the nearest level, a channel is
// that level or the one below it: the shift cuts, and the factors' own
// rounding stays under a quarter of a level. A grey of full range (chroma
// 128) keeps its luma exactly.
struct YuvTerms {
  static constexpr const YuvFactors& Of(YuvRange r) { return kYuvFactors[static_cast<int>(r)]; }
  static constexpr std::int32_t Luma(int y, YuvRange r) { return Of(r).luma * (y - Of(r).lumaOffset); }
  static constexpr std::int32_t RedFromV(int v, YuvRange r) { return Of(r).redFromV * (v - 128); }
  static constexpr std::int32_t GreenFromU(int u, YuvRange r) { return Of(r).greenFromU * (128 - u); }
  static constexpr std::int32_t GreenFromV(int v, YuvRange r) { return Of(r).greenFromV * (128 - v); }
  static constexpr std::int32_t BlueFromU(int u, YuvRange r) { return Of(r).blueFromU * (u - 128); }
  static constexpr std::uint8_t Channel(std::int32_t sum) {
    const std::int32_t level = sum >> 14;
    return static_cast<std::uint8_t>(level < 0 ? 0 : level > 255 ? 255 : level);
  }
};
// MulTable[a][b] = a * b / 255.
extern std::uint8_t MulTable[256][256];
// DivTable[a][b] = min(a * 255 / b, 255), 0 when b is 0.
extern std::uint8_t DivTable[256][256];

// ---------------------------------------------------------------------------
// Colour values.

// A colour for the drawing calls. With a Direct3D device it is 0xFFRRGGBB;
// with the software renderer it is a raw pixel in the screen's format.
std::uint32_t MakeScreenColor(int red, int green, int blue);
int SplitScreenColor(std::uint32_t color, int* red, int* green, int* blue);
// Packs 0..255 channel values into a pixel of the format (spare bits set; for
// palettised formats the nearest palette index).
std::uint32_t ColorData_PackColor(const ColorData* colorData, int red, int green, int blue, int alpha);
// Splits a pixel value into 0..255 channel values; each out may be null.
int ColorData_SplitPixel(const ColorData* colorData, std::uint32_t pixel, int* red, int* green, int* blue,
                         int* alpha);
ColorF MakeColorF(ColorF* out, float red, float green, float blue, float alpha);
std::uint32_t MakeColorU8(int red, int green, int blue, int alpha);

// ---------------------------------------------------------------------------
// Pixel-format conversion copy.

// Copies the source rectangle (right and bottom exclusive, not clipped here)
// to (destX, destY) converting between the two formats. alphaPixels (null =
// none) is an image covering the same rectangle whose red channel gives alpha.
// transColor is 0x00RRGGBB. Returns -1 when refused, else 0, except that a
// copy of 8-bit indices to 8-bit indices returns the highest index it copied.
int ConvertPixelFormatBlt(void* destPixels, int destPitch, const ColorData* destFormat, const void* srcPixels,
                          int srcPitch, const ColorData* srcFormat, const void* alphaPixels, int alphaPitch,
                          const ColorData* alphaFormat, int destX, int destY, const standin::RECT* srcRect,
                          int transToAlpha, std::uint32_t transColor, int alphaOnly, int alphaFromRed,
                          int paletteRemap);

// The same copy through the per-pixel reference path only, whatever the
// formats; the result every faster path is measured against.
int ConvertPixelFormatBltReference(void* destPixels, int destPitch, const ColorData* destFormat,
                                   const void* srcPixels, int srcPitch, const ColorData* srcFormat,
                                   const void* alphaPixels, int alphaPitch, const ColorData* alphaFormat,
                                   int destX, int destY, const standin::RECT* srcRect, int transToAlpha,
                                   std::uint32_t transColor, int alphaOnly, int alphaFromRed);

// Copies pixels read off a draw target or screen for a reader (a copy into
// an image, the layered window). A 16-bit source widens its channels exactly,
// so 31 of 31 reads 255 and each pixel reads as SplitScreenColor and the
// window show it; other sources take ConvertPixelFormatBlt's paths.
int ConvertScreenPixelsBlt(void* destPixels, int destPitch, const ColorData* destFormat, const void* srcPixels,
                           int srcPitch, const ColorData* srcFormat, int destX, int destY,
                           const standin::RECT* srcRect);

// Decodes DXT1 to DXT5 images into A8R8G8B8 in place (top mip level of each
// face). 0 for plain images, -1 for other codes or a failed allocation.
int BaseImage_DecodeBlockCompressed(BASEIMAGE* image, int freeOld);

float HalfToFloat(std::uint16_t half);
std::uint16_t FloatToHalf(float value);

// ---------------------------------------------------------------------------
// Operations on whole images. 0 on success, -1 on failure unless noted.
int BaseImage_BltRect(int srcX, int srcY, int width, int height, int destX, int destY, BASEIMAGE* src,
                      BASEIMAGE* dest);
int BaseImage_BltAll(int destX, int destY, BASEIMAGE* src, BASEIMAGE* dest);
int BaseImage_ClearRect(BASEIMAGE* image, int x, int y, int width, int height);
int BaseImage_Fill(BASEIMAGE* image, int red, int green, int blue, int alpha);
int BaseImage_FillRect(BASEIMAGE* image, int x, int y, int width, int height, int red, int green, int blue,
                       int alpha);
int BaseImage_DrawCircle(BASEIMAGE* image, int centerX, int centerY, int radius, int red, int green, int blue,
                         int alpha, int fillFlag);
int BaseImage_GetPixel(BASEIMAGE* image, int x, int y, int* red, int* green, int* blue, int* alpha);
// The pixel as 0xAARRGGBB, each channel's top bit moved to bit 7 of its byte.
// No bounds check: x and y must lie in the image. Null pixels give 0.
std::uint32_t BaseImage_GetPixelARGB(const BASEIMAGE* image, int x, int y);
int BaseImage_SetPixel(BASEIMAGE* image, int x, int y, int red, int green, int blue, int alpha);
int BaseImage_FlipVertical(BASEIMAGE* image);
int BaseImage_FlipHorizontal(BASEIMAGE* image);
// A record viewing (x1, y1)-(x2, y2) of the source's pixels; never freed.
int BaseImage_Derive(const BASEIMAGE* src, int x1, int y1, int x2, int y2, BASEIMAGE* derived);
// Half-size copy by averaging pairs or 2 x 2 blocks of 16- or 32-bit pixels.
int BaseImage_HalfScaleBlt(const ColorData* colorData, void* destPixels, int destPitch, const void* srcPixels,
                           int srcPitch, int destX, int destY, int srcX, int srcY, int srcWidth, int srcHeight);
// Bytes of pixel data the image holds (all faces and mip levels), -1 for an
// unknown format code.
int BaseImage_GetDataSize(const BASEIMAGE* image);
int BaseImage_GetMaxPaletteIndex(const BASEIMAGE* image);

// ---- Start and end of the CPU image layer -----------------------------------------------
// The library's start-up brings up the module (its lookup tables, which the
// movie conversion, the filters and the premultiplied loads read, and the
// platform codec), unless a test started it already; its end ends it. -1
// when already started or not started.
inline std::int32_t BaseImageSystemStarted = 0;
inline int StartupBaseImageSystem() {
  if (BaseImageSystemStarted != 0) return -1;
  if (BaseImage_IsModuleStarted() == 0) BaseImage_InitModule();
  BaseImageSystemStarted = 1;
  return 0;
}
inline int ShutdownBaseImageSystem() {
  if (BaseImageSystemStarted == 0) return -1;
  BaseImage_EndModule();
  BaseImageSystemStarted = 0;
  return 0;
}

// ---------------------------------------------------------------------------
// Image savers. Each replaces the file at the path in one step (a failed
// save leaves any old file as it was) and returns 0, or -1 on failure.
// Images are read through BaseImage_GetPixel unless the saver copies the
// format directly.

// 8-bit images keep their palette; 16-, 24- and 32-bit images are written as
// 24 bits. Formats without colour bits (channel formats) write nothing,
// report it in the log and return 0.
int BaseImage_SaveBmp(const char16_t* path, BASEIMAGE* image);
// `images` is an array of faces * levels records: one face (six for a
// cube map) of mipCount levels (one when mipCount is below 2), the largest
// level of a face first, then the next face. Every record shares the first
// record's pixel format.
int BaseImage_SaveDds(const char16_t* path, BASEIMAGE* images, int cubeMapFlag, int mipCount);
// 8-bit RGB, or RGBA when the image has alpha; compressionLevel is zlib's.
int BaseImage_SavePng(const char16_t* path, BASEIMAGE* image, int compressionLevel);
// Baseline RGB at the given quality (0..100).
int BaseImage_SaveJpeg(const char16_t* path, BASEIMAGE* image, int quality);
// Take the UTF-16 path, or when it is null the narrow path in the current
// char-string format.
int BaseImage_SavePngCore(const char16_t* path, const char* narrowPath, BASEIMAGE* image, int compressionLevel);
int BaseImage_SaveJpegCore(const char16_t* path, const char* narrowPath, BASEIMAGE* image, int quality);

}  // namespace GameLib
