// The DDS loader: Direct3D 9 numeric format codes, RGB mask formats, the
// DXT1 to DXT5 block formats and BC7 through the extended "DX10" header, with
// mip chains and cube maps. The pixel bytes are kept as the file stores them
// (a cube map face after face, each face with its whole mip chain); block
// decoding is left to the load driver.
//
// Every size is worked out in 64 bits and checked against the bytes the
// stream still holds before anything is allocated, so a damaged header can
// neither read past the end nor demand gigabytes.
#include <cstring>

#include "DxBaseImageLoad.h"
#include "DxBaseImageLoadInternal.h"
#include "DxMemory.h"

namespace GameLib {

using namespace ImageLoadDetail;

namespace {

// The header after the magic and its size field: file offsets 8 to 127.
constexpr int kHeaderBytes = 120;
constexpr int kHeaderBase = 8;

constexpr std::uint32_t kFlagPitch = 0x8;
constexpr std::uint32_t kFlagMipCount = 0x20000;
constexpr std::uint32_t kPixelFourCC = 0x4;
constexpr std::uint32_t kPixelRgb = 0x40;
constexpr std::uint32_t kCapsComplex = 0x8;
constexpr std::uint32_t kCapsMipMap = 0x400000;
constexpr std::uint32_t kCaps2Cube = 0x200;
constexpr std::uint32_t kCaps2AllFaces = 0xFC00;
constexpr std::uint32_t kDxgiBc7 = 98;
constexpr std::uint32_t kDxgiBc7Srgb = 99;

constexpr std::uint32_t FourCC(const char (&code)[5]) {
  return static_cast<std::uint8_t>(code[0]) | (static_cast<std::uint8_t>(code[1]) << 8) |
         (static_cast<std::uint8_t>(code[2]) << 16) |
         (static_cast<std::uint32_t>(static_cast<std::uint8_t>(code[3])) << 24);
}

// One row of the numeric format table: a mask format when bits is non-zero,
// else a channel format.
struct NumericFormat {
  std::uint32_t code;
  int bits;
  std::uint32_t red, green, blue, alpha;
  int channels, channelBits, isFloat;
};

constexpr NumericFormat kNumericFormats[] = {
    {20, 24, 0xFF0000, 0xFF00, 0xFF, 0, 0, 0, 0},
    {21, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000, 0, 0, 0},
    {22, 32, 0xFF0000, 0xFF00, 0xFF, 0, 0, 0, 0},
    {23, 16, 0xF800, 0x07E0, 0x001F, 0, 0, 0, 0},
    {24, 16, 0x7C00, 0x03E0, 0x001F, 0, 0, 0, 0},
    {25, 16, 0x7C00, 0x03E0, 0x001F, 0x8000, 0, 0, 0},
    {26, 16, 0x0F00, 0x00F0, 0x000F, 0xF000, 0, 0, 0},
    {27, 8, 0xE0, 0x1C, 0x03, 0, 0, 0, 0},
    {29, 16, 0xE0, 0x1C, 0x03, 0xFF00, 0, 0, 0},
    {30, 16, 0x0F00, 0x00F0, 0x000F, 0, 0, 0, 0},
    {31, 32, 0x3FF, 0xFFC00, 0x3FF00000, 0xC0000000, 0, 0, 0},
    {32, 32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000, 0, 0, 0},
    {33, 32, 0xFF, 0xFF00, 0xFF0000, 0, 0, 0, 0},
    {34, 0, 0, 0, 0, 0, 2, 16, 0},
    {35, 32, 0x3FF00000, 0xFFC00, 0x3FF, 0xC0000000, 0, 0, 0},
    {36, 0, 0, 0, 0, 0, 4, 16, 0},
    {81, 0, 0, 0, 0, 0, 1, 16, 0},
    {111, 0, 0, 0, 0, 0, 1, 16, 1},
    {112, 0, 0, 0, 0, 0, 2, 16, 1},
    {113, 0, 0, 0, 0, 0, 4, 16, 1},
    {114, 0, 0, 0, 0, 0, 1, 32, 1},
    {115, 0, 0, 0, 0, 0, 2, 32, 1},
    {116, 0, 0, 0, 0, 0, 4, 32, 1},
};

std::uint32_t Field(const std::uint8_t* header, int fileOffset) { return Le32(header + fileOffset - kHeaderBase); }

void SetBlockFormat(ColorData* cd, int formatCode) {
  ColorData_SetARGB8(cd);
  cd->FormatCode = static_cast<std::uint8_t>(formatCode);
  cd->ChannelCount = 0;
  cd->ChannelBits = 0;
  cd->ColorBits = formatCode == COLORDATA_FORMAT_DXT1 ? 4 : 8;
}

// Picks the ColorData of the file; false when the format is not supported.
bool ChooseFormat(StreamData* stream, const std::uint8_t* header, ColorData* cd) {
  const std::uint32_t pixelFlags = Field(header, 80);
  const std::uint32_t fourCC = Field(header, 84);
  if (pixelFlags == kPixelFourCC) {
    for (const NumericFormat& f : kNumericFormats) {
      if (f.code != fourCC) continue;
      if (f.bits != 0) {
        ColorData_SetFromMasks(cd, f.bits, f.red, f.green, f.blue, f.alpha, 0, 0, 0);
      } else {
        ColorData_SetFromMasks(cd, 0, 0, 0, 0, 0, f.channels, f.channelBits, f.isFloat);
      }
      return true;
    }
  }
  if ((pixelFlags & kPixelFourCC) != 0) {
    if (fourCC == FourCC("DX10")) {
      std::uint8_t extended[20];
      if (!ReadExact(stream, extended, sizeof(extended))) return false;
      const std::uint32_t dxgi = Le32(extended);
      if (dxgi == kDxgiBc7) {
        SetBlockFormat(cd, COLORDATA_FORMAT_BC7);
      } else if (dxgi == kDxgiBc7Srgb) {
        SetBlockFormat(cd, COLORDATA_FORMAT_BC7_SRGB);
      } else {
        return false;
      }
      return true;
    }
    const std::uint32_t dxtCodes[] = {FourCC("DXT1"), FourCC("DXT2"), FourCC("DXT3"), FourCC("DXT4"), FourCC("DXT5")};
    for (int i = 0; i < 5; ++i) {
      if (fourCC != dxtCodes[i]) continue;
      SetBlockFormat(cd, COLORDATA_FORMAT_DXT1 + i);
      return true;
    }
    return false;
  }
  if ((pixelFlags & kPixelRgb) == 0) return false;
  const std::uint32_t bits = Field(header, 88);
  const std::uint32_t red = Field(header, 92), green = Field(header, 96), blue = Field(header, 100);
  const std::uint32_t alpha = Field(header, 104);
  if (bits != 8 && bits != 16 && bits != 24 && bits != 32) return false;
  if (bits == 8 && red == 0xFF) {
    ColorData_SetFromMasks(cd, 0, 0, 0, 0, 0, 1, 8, 0);
  } else if (bits == 16 && red == 0xFF00 && green == 0xFF) {
    ColorData_SetFromMasks(cd, 0, 0, 0, 0, 0, 2, 8, 0);
  } else {
    ColorData_SetFromMasks(cd, static_cast<int>(bits), red, green, blue, alpha, 0, 0, 0);
  }
  return true;
}

// Bytes of one level of every face, halving from the full size `level` times
// (never below 1).
std::int64_t LevelBytes(std::int64_t width, std::int64_t height, int level, int pixelBytes, int faces) {
  for (int i = 0; i < level && (width > 1 || height > 1); ++i) {
    width = width > 1 ? width / 2 : 1;
    height = height > 1 ? height / 2 : 1;
  }
  // Both sides are below 2^31, so their product fits; a level past the
  // largest image is given as one byte more than that, which no stream holds.
  const std::int64_t perPixel = std::int64_t{pixelBytes} * faces;
  if (perPixel > 0 && width * height > kMaxImageBytes / perPixel) return kMaxImageBytes + 1;
  return width * height * perPixel;
}

}  // namespace

int BaseImage_LoadDds(StreamData* stream, BASEIMAGE* image, int headerOnly) {
  std::uint8_t magic[8];
  if (!ReadExact(stream, magic, sizeof(magic))) return -1;
  if (magic[0] != 'D' || magic[1] != 'D' || magic[2] != 'S') return -1;
  const std::uint32_t headerSize = Le32(magic + 4);
  if (headerSize < 4) return -1;
  // A shorter header leaves the missing fields zero; a longer one is read to
  // our size and the rest skipped.
  std::uint8_t header[kHeaderBytes] = {};
  const std::uint32_t wanted = headerSize - 4;
  const std::uint32_t take = wanted < kHeaderBytes ? wanted : kHeaderBytes;
  if (!ReadExact(stream, header, take)) return -1;
  if (wanted > take) {
    const std::int64_t end = StreamSize(stream);
    if (static_cast<std::int64_t>(wanted - take) > end - Tell(stream)) return -1;
    Seek(stream, wanted - take, kStreamSeekCurrent);
  }

  ColorData cd{};
  if (!ChooseFormat(stream, header, &cd)) return -1;

  const std::uint32_t flags = Field(header, 8);
  const std::int64_t height = static_cast<std::int32_t>(Field(header, 12));
  const std::int64_t width = static_cast<std::int32_t>(Field(header, 16));
  if (width <= 0 || height <= 0) return -1;
  const std::uint32_t caps = Field(header, 108);
  const std::uint32_t caps2 = Field(header, 112);
  int mipCount = 0;
  if ((flags & kFlagMipCount) != 0 && (caps & kCapsComplex) != 0 && (caps & kCapsMipMap) != 0) {
    const std::uint32_t count = Field(header, 28);
    // More levels than a 1 x 1 image has room for in 32-bit sizes are
    // cut to what the stream can hold below.
    mipCount = count > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(count);
  }
  const bool cube = (caps2 & kCaps2Cube) != 0 && (caps2 & kCaps2AllFaces) == kCaps2AllFaces;
  const int faces = cube ? 6 : 1;
  const int blockBytes = ImageDetail::BlockBytesOfFormat(cd.FormatCode);

  std::int64_t pitch = 0;
  if (blockBytes == 0) {
    const std::int64_t rowBytes = width * cd.PixelBytes;
    pitch = (flags & kFlagPitch) != 0 ? static_cast<std::int64_t>(Field(header, 20)) : rowBytes;
    // A pitch shorter than the pixels of a row would fold rows into each other.
    if (pitch < rowBytes) return -1;
  }

  const std::int64_t remaining = StreamSize(stream) - Tell(stream);
  std::int64_t dataBytes = 0;
  if (blockBytes != 0) {
    if (width > 0x7FFFFFFF - 3 || height > 0x7FFFFFFF - 3) return -1;
    const std::int64_t faceBytes =
        ImageDetail::BlockImageFaceBytes(static_cast<int>(width), static_cast<int>(height), mipCount, blockBytes);
    if (faceBytes <= 0 || faceBytes > kMaxImageBytes / faces) return -1;
    dataBytes = faceBytes * faces;
    if (dataBytes > remaining) return -1;
  } else if (mipCount == 0) {
    if (pitch > kMaxImageBytes / height / faces) return -1;
    dataBytes = pitch * height * faces;
    if (dataBytes > remaining) return -1;
  } else {
    // Only the levels the stream holds in full are kept. A cube map stores
    // each face's whole chain in turn, so a short one cannot be split into
    // faces and is refused.
    int levels = 0;
    std::int64_t total = 0;
    while (levels < mipCount) {
      const std::int64_t level = LevelBytes(width, height, levels, cd.PixelBytes, faces);
      // A format without a pixel size would count billions of empty levels.
      if (level <= 0) return -1;
      if (level > remaining - total || level > kMaxImageBytes - total) break;
      total += level;
      ++levels;
    }
    if (levels == 0 || (cube && levels < mipCount)) return -1;
    mipCount = levels;
    dataBytes = total;
    // The levels are read as unpadded rows, so that is the pitch the image
    // has; a padded pitch from the header would send row reads past the
    // buffer.
    pitch = width * cd.PixelBytes;
  }

  image->ColorData = cd;
  image->Width = static_cast<int>(width);
  image->Height = static_cast<int>(height);
  image->Pitch = headerOnly != 0 ? 0 : static_cast<int>(pitch);
  image->MipCount = mipCount;
  image->FaceCount = cube ? 6 : 0;
  image->Pixels = nullptr;
  if (headerOnly != 0) return 0;

  void* pixels = DXALLOC(static_cast<std::size_t>(dataBytes));
  if (pixels == nullptr) return -1;
  if (!ReadExact(stream, pixels, static_cast<std::size_t>(dataBytes))) {
    DXFREE(pixels);
    image->Pixels = nullptr;
    return -1;
  }
  image->Pixels = pixels;
  return 0;
}

}  // namespace GameLib
