// ColorData makers, BASEIMAGE creators and the image module with its tables.
#include "DxBaseImage.h"

#include <cstring>

#include "DxBaseImageWic.h"
#include "DxMemory.h"

namespace GameLib {

// These four tables hold zeros until BaseImage_InitModule fills them, so that call must come
// before any lookup.
std::uint8_t ClampTable[1280];
std::int32_t YuvTables[2][5][256];
std::uint8_t MulTable[256][256];
std::uint8_t DivTable[256][256];

namespace {

bool g_moduleStarted = false;

// Lowest set bit and the run of set bits from there; a zero mask gives 0, 0.
void MaskLocWidth(std::uint32_t mask, std::uint8_t* loc, std::uint8_t* width) {
  // Only the lowest run of set bits is measured: 0x07E0 gives location 5 and width 6, and set bits
  // above a gap are not counted.
  int l = 0;
  int w = 0;
  // A zero mask has no set bit to stop the first loop. The bound on l + w in the second keeps a
  // mask that reaches bit 31, such as 0xFF000000, from being shifted by 32, which C++ leaves
  // undefined.
  if (mask != 0) {
    while (((mask >> l) & 1u) == 0) ++l;
    while (l + w < 32 && ((mask >> (l + w)) & 1u) != 0) ++w;
  }
  *loc = static_cast<std::uint8_t>(l);
  *width = static_cast<std::uint8_t>(w);
}

std::uint32_t AllColorBits(int colorBits) {
  // A shift by 32 is undefined, so the full mask is returned directly. Smaller counts are
  // computed: 16 gives 0xFFFF.
  if (colorBits >= 32) return 0xFFFFFFFFu;
  if (colorBits <= 0) return 0;
  return (1u << colorBits) - 1u;
}

// Common body of the makers: code and channel fields 0, sizes, masks and the
// widths and locations that follow from them.
void SetMaskFormat(ColorData* cd, int pixelBytes, std::uint32_t red, std::uint32_t green, std::uint32_t blue,
                   std::uint32_t alpha, std::uint32_t spare, int maxPaletteIndex) {
  // Every field except Palette is written here, so a palettised maker has to fill the palette
  // itself or leave it to its caller.
  cd->FormatCode = 0;
  cd->ChannelCount = 0;
  cd->ChannelBits = 0;
  cd->FloatFlag = 0;
  cd->PixelBytes = static_cast<std::uint8_t>(pixelBytes);
  cd->ColorBits = static_cast<std::uint8_t>(pixelBytes * 8);
  cd->RedMask = red;
  cd->GreenMask = green;
  cd->BlueMask = blue;
  cd->AlphaMask = alpha;
  cd->SpareMask = spare;
  MaskLocWidth(red, &cd->RedLoc, &cd->RedWidth);
  MaskLocWidth(green, &cd->GreenLoc, &cd->GreenWidth);
  MaskLocWidth(blue, &cd->BlueLoc, &cd->BlueWidth);
  MaskLocWidth(alpha, &cd->AlphaLoc, &cd->AlphaWidth);
  MaskLocWidth(spare, &cd->SpareLoc, &cd->SpareWidth);
  cd->MaxPaletteIndex = maxPaletteIndex;
}

int FinishCreate(int width, int height, BASEIMAGE* image) {
  // ColorData must already be set, since the pitch depends on PixelBytes. Rows are padded to a
  // multiple of 4 bytes: 5 pixels of 3 bytes take 15 bytes and get a pitch of 16.
  image->Width = width;
  image->Height = height;
  // The pitch is worked out in 64 bits: a width whose row does not fit in
  // 32 bits is refused rather than wrapped to a short or negative pitch.
  const std::int64_t pitch = (static_cast<std::int64_t>(width) * image->ColorData.PixelBytes + 3) / 4 * 4;
  image->Pitch = pitch > 0x7FFFFFFF ? 0 : static_cast<std::int32_t>(pitch);
  // The old pointer is overwritten without being freed, so a record that still owns pixels must go
  // through BaseImage_Free first. Clearing it before the size checks also leaves a refused image
  // with no stale pointer.
  image->Pixels = nullptr;
  const std::int64_t bytes = pitch * height;
  // Pitch and total size must each fit in a signed 32-bit integer. Negative sizes are tested
  // separately because a negative width can still round to a pitch of 0.
  if (width < 0 || height < 0 || pitch > 0x7FFFFFFF || bytes > 0x7FFFFFFF) return -1;
  image->Pixels = DXALLOC(bytes);
  if (image->Pixels == nullptr) return -1;
  image->MipCount = 0;
  image->FaceCount = 0;
  return 0;
}

}  // namespace

int ColorData_SetARGB8(ColorData* cd) {
  SetMaskFormat(cd, 4, 0x00FF0000u, 0x0000FF00u, 0x000000FFu, 0xFF000000u, 0, 0);
  return 0;
}

int ColorData_SetABGR8(ColorData* cd) {
  SetMaskFormat(cd, 4, 0x000000FFu, 0x0000FF00u, 0x00FF0000u, 0xFF000000u, 0, 0);
  return 0;
}

int ColorData_SetXRGB8(ColorData* cd) {
  // The top byte goes to the spare mask instead of alpha, so AlphaWidth is 0 and
  // ColorData_HasAlpha reports false.
  SetMaskFormat(cd, 4, 0x00FF0000u, 0x0000FF00u, 0x000000FFu, 0, 0xFF000000u, 0);
  return 0;
}

int ColorData_SetRGB24(ColorData* cd) {
  SetMaskFormat(cd, 3, 0x00FF0000u, 0x0000FF00u, 0x000000FFu, 0, 0, 0);
  return 0;
}

int ColorData_SetBGR24(ColorData* cd) {
  SetMaskFormat(cd, 3, 0x000000FFu, 0x0000FF00u, 0x00FF0000u, 0, 0, 0);
  return 0;
}

int ColorData_SetR5G6B5(ColorData* cd) {
  SetMaskFormat(cd, 2, 0xF800u, 0x07E0u, 0x001Fu, 0, 0, 0);
  return 0;
}

int ColorData_SetX1R5G5B5(ColorData* cd) {
  SetMaskFormat(cd, 2, 0x7C00u, 0x03E0u, 0x001Fu, 0, 0x8000u, 0);
  return 0;
}

int ColorData_SetGray8(ColorData* cd) {
  // A pixel here is one byte, an index; the masks describe the 32-bit palette entry it selects.
  SetMaskFormat(cd, 1, 0x00FF0000u, 0x0000FF00u, 0x000000FFu, 0, 0xFF000000u, 255);
  for (int i = 0; i < 256; ++i) {
    const auto v = static_cast<std::uint8_t>(i);
    cd->Palette[i] = ColorPaletteEntry{v, v, v, 0};
  }
  return 0;
}

int ColorData_SetPalette8(ColorData* cd) {
  // The palette is left as it was, and the caller supplies the colours.
  SetMaskFormat(cd, 1, 0x00FF0000u, 0x0000FF00u, 0x000000FFu, 0, 0xFF000000u, 255);
  return 0;
}

int ColorData_SetPal8(ColorData* cd, int alphaFlag) {
  SetMaskFormat(cd, 1, 0x00FF0000u, 0x0000FF00u, 0x000000FFu, alphaFlag ? 0xFF000000u : 0,
                alphaFlag ? 0 : 0xFF000000u, 255);
  for (int i = 0; i < 256; ++i) {
    ColorPaletteEntry& e = cd->Palette[i];
    // Three index bits are stretched over the full byte: 3 gives 3 * 255 / 7 = 109, and 7 gives
    // 255.
    e.Red = static_cast<std::uint8_t>((i & 7) * 255 / 7);
    e.Green = static_cast<std::uint8_t>(((i >> 3) & 7) * 255 / 7);
    e.Blue = static_cast<std::uint8_t>(((i >> 5) & 3) * 85);
    e.Alpha = alphaFlag ? 255 : 0;
  }
  return 0;
}

int ColorData_SetFromMasks(ColorData* cd, int colorBits, std::uint32_t redMask, std::uint32_t greenMask,
                           std::uint32_t blueMask, std::uint32_t alphaMask, int channelCount, int channelBits,
                           int floatFlag) {
  // Clearing first matters for channel formats, which return early and rely on ColorBits, all
  // masks and all widths being 0.
  std::memset(cd, 0, sizeof(*cd));
  if (channelCount != 0 && channelBits != 0) {
    cd->ChannelCount = static_cast<std::uint8_t>(channelCount);
    cd->ChannelBits = static_cast<std::uint8_t>(channelBits);
    cd->FloatFlag = static_cast<std::uint8_t>(floatFlag);
    // Four channels of 32 bits give 4 * 32 / 8 = 16 bytes per pixel.
    cd->PixelBytes = static_cast<std::uint8_t>(channelCount * channelBits / 8);
    return 0;
  }
  cd->ColorBits = static_cast<std::uint8_t>(colorBits);
  cd->PixelBytes = static_cast<std::uint8_t>(colorBits / 8);
  cd->RedMask = redMask;
  cd->GreenMask = greenMask;
  cd->BlueMask = blueMask;
  cd->AlphaMask = alphaMask;
  MaskLocWidth(redMask, &cd->RedLoc, &cd->RedWidth);
  MaskLocWidth(greenMask, &cd->GreenLoc, &cd->GreenWidth);
  MaskLocWidth(blueMask, &cd->BlueLoc, &cd->BlueWidth);
  MaskLocWidth(alphaMask, &cd->AlphaLoc, &cd->AlphaWidth);
  // Whatever no channel claims becomes spare: 16 bits with masks 0x7C00, 0x03E0 and 0x001F leave
  // 0x8000.
  cd->SpareMask = AllColorBits(colorBits) & ~(redMask | greenMask | blueMask | alphaMask);
  MaskLocWidth(cd->SpareMask, &cd->SpareLoc, &cd->SpareWidth);
  return 0;
}

int ColorData_UpdateSpareMask(ColorData* cd) {
  const int widths = cd->RedWidth + cd->GreenWidth + cd->BlueWidth + cd->AlphaWidth;
  // The width fields are read as well as the masks, so both must be filled in before the call.
  if (widths == cd->ColorBits) {
    cd->SpareMask = 0;
  } else {
    cd->SpareMask = AllColorBits(cd->ColorBits) & ~(cd->RedMask | cd->GreenMask | cd->BlueMask | cd->AlphaMask);
  }
  return 0;
}

int BaseImage_CreateARGB8(int width, int height, BASEIMAGE* image) {
  ColorData_SetARGB8(&image->ColorData);
  return FinishCreate(width, height, image);
}

int BaseImage_CreateXRGB8(int width, int height, BASEIMAGE* image) {
  ColorData_SetXRGB8(&image->ColorData);
  return FinishCreate(width, height, image);
}

int BaseImage_CreateRGB24(int width, int height, BASEIMAGE* image) {
  ColorData_SetRGB24(&image->ColorData);
  return FinishCreate(width, height, image);
}

int BaseImage_CreatePal8(int width, int height, BASEIMAGE* image, int alphaFlag) {
  ColorData_SetPal8(&image->ColorData, alphaFlag);
  return FinishCreate(width, height, image);
}

int BaseImage_CreateARGBF32(int width, int height, BASEIMAGE* image) {
  // With four channels of 32 bits given, the zero bit count and masks are ignored.
  ColorData_SetFromMasks(&image->ColorData, 0, 0, 0, 0, 0, 4, 32, 1);
  return FinishCreate(width, height, image);
}

int BaseImage_CreateFromColorData(int width, int height, BASEIMAGE* image, const ColorData* colorData) {
  // The source may be the image's own ColorData; memmove keeps that safe.
  std::memmove(&image->ColorData, colorData, sizeof(ColorData));
  return FinishCreate(width, height, image);
}

int BaseImage_Free(BASEIMAGE* image) {
  if (image->Pixels != nullptr) DXFREE(image->Pixels);
  // Zeroing also clears Pixels, so a second call on the same record frees nothing.
  std::memset(image, 0, sizeof(*image));
  return 0;
}

int BaseImage_InitModule() {
  if (g_moduleStarted) return -1;
  // The platform codecs first; their failure only leaves the platform loader
  // without a factory.
  BaseImage_InitializeWic();
  for (int i = -512; i < 768; ++i) {
    // The offset moves -512 to entry 0 and 767 to entry 1279, the last one.
    ClampTable[i + ClampTableOffset] = static_cast<std::uint8_t>(i < 0 ? 0 : i > 255 ? 255 : i);
  }
  for (int range = 0; range < 2; ++range) {
    // The first table index is the YuvRange value itself, so the enum's numbering and the table
    // order must stay in step.
    const auto r = static_cast<YuvRange>(range);
    auto& tables = YuvTables[range];
    for (int k = 0; k < 256; ++k) {
      tables[0][k] = YuvTerms::RedFromV(k, r);
      tables[1][k] = YuvTerms::GreenFromU(k, r);
      tables[2][k] = YuvTerms::GreenFromV(k, r);
      tables[3][k] = YuvTerms::BlueFromU(k, r);
      // Terms stay scaled by 16384 until YuvTerms::Channel shifts the sum. Studio luma 235 stores
      // 19070 * 219 = 4176330, which shifts down to 254; full-range 255 gives exactly 255.
      tables[4][k] = YuvTerms::Luma(k, r);
    }
  }
  for (int a = 0; a < 256; ++a) {
    for (int b = 0; b < 256; ++b) {
      // The division truncates: 128 * 128 / 255 gives 64. A factor of 255 leaves the other value
      // unchanged.
      MulTable[a][b] = static_cast<std::uint8_t>(a * b / 255);
      // Results above 255 arise whenever a exceeds b and are capped: 200 over 100 gives 510,
      // stored as 255, while 64 over 128 gives 127.
      const int d = b == 0 ? 0 : a * 255 / b;
      DivTable[a][b] = static_cast<std::uint8_t>(d > 255 ? 255 : d);
    }
  }
  g_moduleStarted = true;
  return 0;
}

int BaseImage_EndModule() {
  if (!g_moduleStarted) return -1;
  const int codecResult = BaseImage_TerminateWic();
  // The flag is cleared even when the codec reports failure, so the module can be started again.
  // The tables keep their contents.
  g_moduleStarted = false;
  return codecResult < 0 ? -1 : 0;
}

int BaseImage_IsModuleStarted() { return g_moduleStarted ? 1 : 0; }

void BaseImage_ResetModuleForTests() {
  // With the flag down, the next BaseImage_InitModule passes its guard and rebuilds the tables.
  g_moduleStarted = false;
  BaseImage_ResetWicForTests();
}

}  // namespace GameLib
