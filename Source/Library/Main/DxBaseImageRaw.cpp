// The two raw formats of the library itself: "BGRA" (a 16-byte header and
// blue, green, red, alpha pixels of 8 or 16 bits per channel) and "DBIM" (a
// dump of a BASEIMAGE with its pixel format, palette and pixel bytes).
//
// A dump carries its own pitch, sizes and pixel format, so each is checked
// against the others and against the bytes the stream holds before any
// pixels are trusted: rows must fit their pitch, the pixel data must hold
// every row, and the pixel format must be one the converters can walk.
#include <cstring>

#include "DxBaseImageInternal.h"
#include "DxBaseImageLoad.h"
#include "DxBaseImageLoadInternal.h"
#include "DxMemory.h"

namespace GameLib {

using namespace ImageLoadDetail;

namespace {

constexpr std::int64_t kMaxSide = 0x7FFFFFF;

bool ValidChannelFormat(const ColorData& cd) {
  if (cd.ChannelCount < 1 || cd.ChannelCount > 4) return false;
  if (cd.ChannelBits != 8 && cd.ChannelBits != 16 && cd.ChannelBits != 32) return false;
  return cd.PixelBytes == cd.ChannelCount * cd.ChannelBits / 8;
}

bool ValidMaskFormat(const ColorData& cd) {
  if (cd.PixelBytes < 1 || cd.PixelBytes > 4 || cd.ColorBits > 32 || cd.ColorBits == 0) return false;
  return cd.ColorBits <= cd.PixelBytes * 8;
}

}  // namespace

int BaseImage_LoadRawBgra(StreamData* stream, BASEIMAGE* image, int headerOnly) {
  std::uint8_t header[16];
  if (!ReadExact(stream, header, sizeof(header))) return -1;
  if (std::memcmp(header, "BGRA", 4) != 0) return -1;
  const bool wide = header[4] == 16 && header[5] == 16 && header[6] == 16 && header[7] == 16;
  const bool narrow = header[4] == 8 && header[5] == 8 && header[6] == 8 && header[7] == 8;
  if (!wide && !narrow) return -1;
  const std::int64_t width = static_cast<std::int32_t>(Le32(header + 8));
  const std::int64_t height = static_cast<std::int32_t>(Le32(header + 12));
  if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide) return -1;
  const std::int64_t outBytes = width * height * 4;
  const std::int64_t inBytes = wide ? outBytes * 2 : outBytes;
  if (!FitsAllocation(outBytes) || inBytes > StreamSize(stream) - Tell(stream)) return -1;

  ColorData_SetARGB8(&image->ColorData);
  image->Width = static_cast<int>(width);
  image->Height = static_cast<int>(height);
  image->Pitch = static_cast<int>(width * 4);
  image->Pixels = nullptr;
  if (headerOnly != 0) return 0;

  auto* pixels = static_cast<std::uint8_t*>(DXALLOC(static_cast<std::size_t>(outBytes)));
  if (pixels == nullptr) return -1;
  bool ok = true;
  if (narrow) {
    ok = ReadExact(stream, pixels, static_cast<std::size_t>(outBytes));
  } else {
    const std::size_t rowIn = static_cast<std::size_t>(width) * 8;
    auto* row = static_cast<std::uint8_t*>(DXALLOC(rowIn));
    ok = row != nullptr;
    for (std::int64_t y = 0; ok && y < height; ++y) {
      ok = ReadExact(stream, row, rowIn);
      // Each channel keeps the high byte of its little-endian 16-bit value.
      std::uint8_t* out = pixels + y * width * 4;
      for (std::size_t i = 0; ok && i < static_cast<std::size_t>(width) * 4; ++i) out[i] = row[i * 2 + 1];
    }
    if (row != nullptr) DXFREE(row);
  }
  if (!ok) {
    DXFREE(pixels);
    return -1;
  }
  image->Pixels = pixels;
  return 0;
}

int BaseImage_LoadDump(StreamData* stream, BASEIMAGE* image, int headerOnly) {
  std::uint8_t fixed[41];
  if (!ReadExact(stream, fixed, sizeof(fixed))) return -1;
  if (std::memcmp(fixed, "DBIM", 4) != 0) return -1;
  std::memset(image, 0, sizeof(*image));
  const std::int64_t width = static_cast<std::int32_t>(Le32(fixed + 4));
  const std::int64_t height = static_cast<std::int32_t>(Le32(fixed + 8));
  const std::int64_t pitch = static_cast<std::int32_t>(Le32(fixed + 12));
  const std::int32_t mipCount = static_cast<std::int32_t>(Le32(fixed + 16));
  const std::int32_t faceCount = static_cast<std::int32_t>(Le32(fixed + 20));
  const std::uint32_t dataOffset = Le32(fixed + 24);
  const std::uint32_t dataSize = Le32(fixed + 28);  // the high half is not used
  ColorData cd{};
  cd.FormatCode = fixed[36];
  cd.ChannelCount = fixed[37];
  cd.ChannelBits = fixed[38];
  cd.FloatFlag = fixed[39];
  cd.PixelBytes = fixed[40];
  if (cd.FormatCode == 0 && (cd.ChannelBits == 0 || cd.ChannelCount == 0)) {
    std::uint8_t masks[31];
    if (!ReadExact(stream, masks, sizeof(masks))) return -1;
    cd.ColorBits = masks[0];
    cd.SpareLoc = masks[1];
    cd.SpareWidth = masks[2];
    cd.RedWidth = masks[3];
    cd.GreenWidth = masks[4];
    cd.BlueWidth = masks[5];
    cd.AlphaWidth = masks[6];
    cd.RedLoc = masks[7];
    cd.GreenLoc = masks[8];
    cd.BlueLoc = masks[9];
    cd.AlphaLoc = masks[10];
    cd.RedMask = Le32(masks + 11);
    cd.GreenMask = Le32(masks + 15);
    cd.BlueMask = Le32(masks + 19);
    cd.AlphaMask = Le32(masks + 23);
    cd.SpareMask = Le32(masks + 27);
    if (!ValidMaskFormat(cd)) return -1;
    if (cd.ColorBits <= 8) {
      std::uint8_t index[4];
      if (!ReadExact(stream, index, sizeof(index))) return -1;
      cd.MaxPaletteIndex = static_cast<std::int32_t>(Le32(index));
      if (cd.MaxPaletteIndex < 0 || cd.MaxPaletteIndex > 255) return -1;
      if (!ReadExact(stream, cd.Palette, (std::size_t{1} << cd.ColorBits) * 4)) return -1;
    }
  } else if (cd.FormatCode == 0) {
    if (!ValidChannelFormat(cd)) return -1;
  } else if (ImageDetail::BlockBytesOfFormat(cd.FormatCode) == 0) {
    return -1;
  }

  // Every row must fit its pitch, and the data must hold every level of
  // every face: the block decoder, the texture uploads and the graph's
  // reload copy all walk the whole chain the record claims.
  if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide) return -1;
  if (faceCount != 0 && faceCount != 6) return -1;
  if (ImageDetail::BlockBytesOfFormat(cd.FormatCode) == 0 && pitch < width * cd.PixelBytes) return -1;
  BASEIMAGE described{};
  described.ColorData = cd;
  described.Width = static_cast<int>(width);
  described.Height = static_cast<int>(height);
  described.Pitch = static_cast<int>(pitch);
  described.MipCount = mipCount < 0 ? 0 : mipCount;
  described.FaceCount = faceCount;
  const int needed = BaseImage_GetDataSize(&described);
  if (needed < 0 || dataSize < static_cast<std::uint32_t>(needed) || !FitsAllocation(dataSize)) return -1;
  if (static_cast<std::int64_t>(dataOffset) + dataSize > StreamSize(stream)) return -1;

  *image = described;
  if (headerOnly != 0) return 0;

  Seek(stream, dataOffset, kStreamSeekSet);
  void* pixels = DXALLOC(dataSize == 0 ? 1 : dataSize);
  if (pixels == nullptr) return -1;
  if (!ReadExact(stream, pixels, dataSize)) {
    DXFREE(pixels);
    return -1;
  }
  image->Pixels = pixels;
  return 0;
}

}  // namespace GameLib
