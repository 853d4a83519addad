// Decoding of DXT1 to DXT5 block-compressed images into A8R8G8B8.
#include "DxBaseImage.h"
#include "DxBaseImageInternal.h"
#include "DxMemory.h"

namespace GameLib {

namespace ImageDetail {

int BlockBytesOfFormat(int formatCode) {
  if (formatCode == COLORDATA_FORMAT_DXT1) return 8;
  if (formatCode >= COLORDATA_FORMAT_DXT2 && formatCode <= COLORDATA_FORMAT_BC7_SRGB) return 16;
  return 0;
}

std::int64_t BlockImageFaceBytes(int width, int height, int mipCount, int blockBytes) {
  if (width <= 0 || height <= 0) return 0;
  // Sizes are rounded up in 64 bits so that widths near the 32-bit limit
  // do not wrap.
  if (mipCount < 2) {
    return (static_cast<std::int64_t>(width) + 3) / 4 * ((static_cast<std::int64_t>(height) + 3) / 4) * blockBytes;
  }
  std::int64_t total = 0;
  std::int64_t w = (static_cast<std::int64_t>(width) + 3) / 4 * 4;
  std::int64_t h = (static_cast<std::int64_t>(height) + 3) / 4 * 4;
  for (int level = 0; level < mipCount; ++level) {
    if (w <= 4 && h <= 4) {
      // Every further level is one block: count them at once, so that a
      // damaged level count does not walk billions of levels.
      total += static_cast<std::int64_t>(mipCount - level) * blockBytes;
      break;
    }
    total += (w + 3) / 4 * ((h + 3) / 4) * blockBytes;
    w = w > 1 ? w / 2 : 1;
    h = h > 1 ? h / 2 : 1;
  }
  return total;
}

}  // namespace ImageDetail

namespace {

struct Rgba {
  std::uint32_t r, g, b, a;
};

Rgba FromR5G6B5(std::uint32_t c) {
  return Rgba{((c >> 11) & 31u) * 255u / 31u, ((c >> 5) & 63u) * 255u / 63u, (c & 31u) * 255u / 31u, 255u};
}

// Decodes one block into 16 A8R8G8B8 pixels, row by row.
void DecodeBlock(const std::uint8_t* block, int code, std::uint32_t out[16]) {
  const std::uint8_t* colorPart = code == COLORDATA_FORMAT_DXT1 ? block : block + 8;
  const std::uint32_t c0 = colorPart[0] | (colorPart[1] << 8);
  const std::uint32_t c1 = colorPart[2] | (colorPart[3] << 8);
  Rgba colors[4];
  colors[0] = FromR5G6B5(c0);
  colors[1] = FromR5G6B5(c1);
  const Rgba& a = colors[0];
  const Rgba& b = colors[1];
  // Only DXT1 has the three-colour mode: the colour half of the formats
  // with an alpha block always interpolates four colours, whatever the
  // order of its ends (the other decoders of these formats agree).
  if (c0 > c1 || code != COLORDATA_FORMAT_DXT1) {
    colors[2] = Rgba{(2 * a.r + b.r) / 3, (2 * a.g + b.g) / 3, (2 * a.b + b.b) / 3, 255u};
    colors[3] = Rgba{(a.r + 2 * b.r) / 3, (a.g + 2 * b.g) / 3, (a.b + 2 * b.b) / 3, 255u};
  } else {
    colors[2] = Rgba{(a.r + b.r) / 2, (a.g + b.g) / 2, (a.b + b.b) / 2, 255u};
    // The fourth entry is transparent black, as graphics hardware and the
    // other decoders of the format give it: a graph drawn without its
    // alpha shows the same texels on every renderer.
    colors[3] = Rgba{0u, 0u, 0u, 0u};
  }
  const std::uint32_t indexes = colorPart[4] | (colorPart[5] << 8) | (colorPart[6] << 16) |
                                (static_cast<std::uint32_t>(colorPart[7]) << 24);
  Rgba pixels[16];
  for (int i = 0; i < 16; ++i) pixels[i] = colors[(indexes >> (2 * i)) & 3u];

  if (code == COLORDATA_FORMAT_DXT2 || code == COLORDATA_FORMAT_DXT3) {
    std::uint64_t bits = 0;
    for (int i = 7; i >= 0; --i) bits = (bits << 8) | block[i];
    for (int i = 0; i < 16; ++i) pixels[i].a = static_cast<std::uint32_t>((bits >> (4 * i)) & 15u) * 17u;
  } else if (code == COLORDATA_FORMAT_DXT4 || code == COLORDATA_FORMAT_DXT5) {
    std::uint32_t table[8];
    table[0] = block[0];
    table[1] = block[1];
    if (table[0] > table[1]) {
      for (int i = 1; i <= 6; ++i) table[i + 1] = ((7 - i) * table[0] + i * table[1]) / 7;
    } else {
      for (int i = 1; i <= 4; ++i) table[i + 1] = ((5 - i) * table[0] + i * table[1]) / 5;
      table[6] = 0;
      table[7] = 255;
    }
    for (int group = 0; group < 2; ++group) {
      const std::uint8_t* g = block + 2 + 3 * group;
      const std::uint32_t bits = g[0] | (g[1] << 8) | (g[2] << 16);
      for (int i = 0; i < 8; ++i) pixels[group * 8 + i].a = table[(bits >> (3 * i)) & 7u];
    }
  }

  if (code == COLORDATA_FORMAT_DXT2 || code == COLORDATA_FORMAT_DXT4) {
    for (Rgba& p : pixels) {
      if (p.a == 0) {
        p.r = p.g = p.b = 0;
      } else {
        p.r = p.r * 255u / p.a > 255u ? 255u : p.r * 255u / p.a;
        p.g = p.g * 255u / p.a > 255u ? 255u : p.g * 255u / p.a;
        p.b = p.b * 255u / p.a > 255u ? 255u : p.b * 255u / p.a;
      }
    }
  }
  for (int i = 0; i < 16; ++i) out[i] = (pixels[i].a << 24) | (pixels[i].r << 16) | (pixels[i].g << 8) | pixels[i].b;
}

}  // namespace

int BaseImage_DecodeBlockCompressed(BASEIMAGE* image, int freeOld) {
  const int code = image->ColorData.FormatCode;
  if (code == COLORDATA_FORMAT_PLAIN) return 0;
  if (code > COLORDATA_FORMAT_DXT5) return -1;
  if (image->Pixels == nullptr || image->Width < 0 || image->Height < 0) return -1;

  const int faces = image->FaceCount != 0 ? 6 : 1;
  // Block counts in 64 bits: a width or height near the 32-bit limit is
  // refused by the size check instead of wrapping to a negative count.
  const std::int64_t blocksWide = (static_cast<std::int64_t>(image->Width) + 3) / 4;
  const std::int64_t blocksHigh = (static_cast<std::int64_t>(image->Height) + 3) / 4;
  const std::int64_t pitch = blocksWide * 16;
  // The buffer covers whole blocks. Decoded faces follow each other at
  // pitch x height, where every reader of a cube map's faces finds them: a
  // face's rows of padding under its height are kept only on the last face.
  const std::int64_t faceOutBytes = pitch * image->Height;
  const std::int64_t totalOut = faceOutBytes * (faces - 1) + pitch * blocksHigh * 4;
  if (totalOut > 0x7FFFFFFF) return -1;

  const int blockBytes = ImageDetail::BlockBytesOfFormat(code);
  // Each face is stored with its whole mip chain; only the top level of
  // each face is decoded.
  const std::int64_t faceInBytes =
      ImageDetail::BlockImageFaceBytes(image->Width, image->Height, image->MipCount, blockBytes);
  // Faces are found at multiples of that size: a cube map that claims more
  // block data than a buffer can hold is refused.
  if (faces > 1 && faceInBytes * faces > 0x7FFFFFFF) return -1;
  auto* pixels = static_cast<std::uint8_t*>(DXALLOC(totalOut));
  if (pixels == nullptr) return -1;
  const auto* source = static_cast<const std::uint8_t*>(image->Pixels);
  for (int face = 0; face < faces; ++face) {
    const std::uint8_t* in = source + face * faceInBytes;
    std::uint8_t* faceOut = pixels + face * faceOutBytes;
    for (int by = 0; by < blocksHigh; ++by) {
      for (int bx = 0; bx < blocksWide; ++bx) {
        std::uint32_t block[16];
        DecodeBlock(in, code, block);
        in += blockBytes;
        for (int py = 0; py < 4 && (face == faces - 1 || by * 4 + py < image->Height); ++py) {
          std::uint8_t* row =
              faceOut + (static_cast<std::int64_t>(by) * 4 + py) * pitch + static_cast<std::int64_t>(bx) * 16;
          for (int px = 0; px < 4; ++px) ImageDetail::StorePixel(row + px * 4, 4, block[py * 4 + px]);
        }
      }
    }
  }

  if (freeOld) DXFREE(image->Pixels);
  image->Pixels = pixels;
  ColorData_SetARGB8(&image->ColorData);
  image->Pitch = static_cast<std::int32_t>(pitch);
  // Only the top level of each face is kept.
  if (image->MipCount > 1) image->MipCount = 1;
  return 0;
}

}  // namespace GameLib
