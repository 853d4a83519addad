// What both back ends' texture uploads share: the record of a piece's
// device objects, the pieces a transfer meets, the bounds check of a source
// rectangle, the conversion of one face and level of an image into a
// texture's CPU layout, and the making of a piece's mip levels.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

#include "../DxBaseImage.h"
#include "../DxGraphics.h"
#include "../DxLog.h"
#include "../DxMemory.h"

namespace GameLib {

// The piece's record of device objects (a D3D11TextureSet or a
// D3D9TextureSet), made zeroed when the piece has none; null (logged) when
// memory is short.
template <class TextureSet>
TextureSet* PieceTextureSet(GraphTexturePiece& piece) {
  if (piece.texture == nullptr) {
    piece.texture = DXCALLOC(sizeof(TextureSet));
    if (piece.texture == nullptr) {
      AddLogTextUTF16(u"テクスチャ情報を保存するためのメモリの確保に失敗しました\n");
      return nullptr;
    }
  }
  return static_cast<TextureSet*>(piece.texture);
}

// The texture pieces a transfer of `source` (width x height from its
// corner) to (destX, destY) of the graph meets: every piece of the image
// with `wholeImage`, else those behind the graph's draw pieces. Calls
// `visit(piece, inTexture, inImage)` with the overlap in the piece's
// texture and in the image (rounded out to 4 x 4 blocks with `blocks`);
// stops at the first negative result and gives it, else 0.
template <class Visit>
int ForEachTransferPiece(GraphHandleData* data, const standin::RECT& source, int destX, int destY, int wholeImage,
                         int blocks, Visit&& visit) {
  GraphImageOrig* orig = data->image;
  const int width = source.right - source.left;
  const int height = source.bottom - source.top;
  if (wholeImage != 0) {
    for (int i = 0; i < orig->pieceCount; ++i) {
      standin::RECT inTexture{};
      standin::RECT inImage{};
      if (Graphics_ClipToTexturePiece(orig->pieces[i], source.left, source.top, width, height, destX, destY,
                                      &inTexture, &inImage, blocks) < 0) {
        continue;
      }
      if (visit(&orig->pieces[i], inTexture, inImage) < 0) return -1;
    }
    return 0;
  }
  GraphDrawPiece* pieces = GraphDrawPieces(data);
  for (int i = 0; i < data->drawPieceCount; ++i) {
    standin::RECT inTexture{};
    standin::RECT inImage{};
    if (Graphics_ClipToDrawPiece(pieces[i], source.left, source.top, width, height, destX, destY, &inTexture,
                                 &inImage, blocks) < 0) {
      continue;
    }
    if (visit(pieces[i].texture, inTexture, inImage) < 0) return -1;
  }
  return 0;
}

// True when `r` is a non-empty rectangle inside the image.
inline bool ImageContainsRect(const BASEIMAGE& image, const standin::RECT& r) {
  return r.left >= 0 && r.top >= 0 && r.left < r.right && r.top < r.bottom && r.right <= image.Width &&
         r.bottom <= image.Height;
}

// Where level `level` of face `face` of the image starts, and the pitch of
// its rows. An image that carries its own mip chain keeps each face's levels
// one after another from the largest, the rows of every level below the
// first unpadded (as the DDS loader reads them); any other image has one
// level per face.
inline const std::uint8_t* ImageLevelPixels(const BASEIMAGE& image, int face, int level, int* pitch) {
  const auto* base = static_cast<const std::uint8_t*>(image.Pixels);
  if (image.MipCount < 2) {
    *pitch = image.Pitch;
    return base + static_cast<std::ptrdiff_t>(face) * image.Height * image.Pitch;
  }
  const int pixelBytes = image.ColorData.PixelBytes;
  auto levelBytes = [&](int n) -> std::ptrdiff_t {
    const std::ptrdiff_t rowBytes = n == 0 ? image.Pitch : static_cast<std::ptrdiff_t>(std::max(1, image.Width >> n)) * pixelBytes;
    return rowBytes * std::max(1, image.Height >> n);
  };
  std::ptrdiff_t faceBytes = 0;
  for (int n = 0; n < image.MipCount; ++n) faceBytes += levelBytes(n);
  const std::uint8_t* at = base + face * faceBytes;
  for (int n = 0; n < level; ++n) at += levelBytes(n);
  *pitch = level == 0 ? image.Pitch : std::max(1, image.Width >> level) * pixelBytes;
  return at;
}

// Converts the rectangle `source` of level `level` of face `face` of the
// image (with its alpha image, or null) into `dest` in the texture's
// layout. The transparent colour becomes alpha 0 only when asked, the
// texture has alpha bits and no alpha image comes along. The conversion's
// result.
inline int ConvertImageFaceToTexture(const BASEIMAGE& image, const BASEIMAGE* alphaImage, int face,
                                     const ColorData* textureColor, int transparent, std::uint32_t transparentColor,
                                     void* dest, int pitch, const standin::RECT& source, int level = 0) {
  int imagePitch = 0;
  const std::uint8_t* pixels = ImageLevelPixels(image, face, level, &imagePitch);
  const std::uint8_t* alphaPixels = nullptr;
  int alphaPitch = 0;
  if (alphaImage != nullptr) alphaPixels = ImageLevelPixels(*alphaImage, face, level, &alphaPitch);
  const int transToAlpha = transparent != 0 && textureColor->AlphaWidth != 0 && alphaImage == nullptr ? 1 : 0;
  return ConvertPixelFormatBlt(dest, pitch, textureColor, pixels, imagePitch, &image.ColorData, alphaPixels, alphaPitch,
                               alphaImage != nullptr ? &alphaImage->ColorData : nullptr, 0, 0, &source, transToAlpha,
                               transparentColor, 0, 0, 0);
}

// A graph loaded as a blend graph holds one level a texel, its red channel,
// as the software renderer keeps it (an image of one 8-bit channel). Its
// texture carries that level in all four channels: the border fade weighs
// by the blue one, the Direct3D 9 stages can only read a texture's alpha,
// and the plain blend graph multiplies by its alpha and the cross-fade
// mixes toward the whole texel on both devices, so each reads the level
// the software renderer reads. Works on 32-bit layouts with 8-bit channels.
inline void SpreadBlendLevel(const ColorData& layout, void* dest, int pitch, int width, int height) {
  const auto byteOf = [](std::uint32_t mask) {
    for (int i = 0; i < 4; ++i)
      if (mask == 0xFFu << (i * 8)) return i;
    return -1;
  };
  const int red = byteOf(layout.RedMask);
  if (layout.PixelBytes != 4 || red < 0) return;
  for (int y = 0; y < height; ++y) {
    auto* row = static_cast<std::uint8_t*>(dest) + static_cast<std::ptrdiff_t>(y) * pitch;
    for (int x = 0; x < width; ++x) {
      const std::uint8_t level = row[x * 4 + red];
      row[x * 4] = row[x * 4 + 1] = row[x * 4 + 2] = row[x * 4 + 3] = level;
    }
  }
}

// The smallest power of two not below `value` (1 for values up to 1).
inline int SmallestPowerOfTwoAtLeast(int value) {
  int p = 1;
  while (p < value) p <<= 1;
  return p;
}

// The part of level `level` that the rectangle `r` of a level-0 area of
// width x height covers: its edges halved once per level, the far ones
// rounded up so that a texel the rectangle only half covers still counts,
// within the level's size; never empty.
inline standin::RECT MipLevelRect(const standin::RECT& r, int level, int width, int height) {
  const int round = (1 << level) - 1;
  standin::RECT out{r.left >> level, r.top >> level, std::min(std::max(1, width >> level), (r.right + round) >> level),
                    std::min(std::max(1, height >> level), (r.bottom + round) >> level)};
  if (out.right <= out.left) out.right = out.left + 1;
  if (out.bottom <= out.top) out.bottom = out.top + 1;
  return out;
}

// Makes the levels of one face of a mip-mapped texture piece from the
// rectangle `source` of the image, one after another, in `block`: two
// staging images of the rectangle's size rounded up to powers of two, rows
// of that width in the texture's layout. Level 0 is the rectangle
// converted. A further level is the image's own level where the image
// carries one that the rectangle's corner falls on (an image authored with
// levels keeps them), else the half of the level before. Past the
// converted texels each level repeats its last column and row, so that
// halving never averages in leftovers. `convert(level, dest, pitch, rect)`
// converts a rectangle of an image level, `upload(level, pixels, pitch)`
// hands a finished level on; the first negative result ends with -1.
template <class Convert, class Upload>
int MakeMipLevels(std::uint8_t* block, const BASEIMAGE& image, const BASEIMAGE* alphaImage, const ColorData& layout,
                  const standin::RECT& source, int mips, Convert&& convert, Upload&& upload) {
  const int pixelBytes = layout.PixelBytes;
  const int stageWidth = SmallestPowerOfTwoAtLeast(source.right - source.left);
  const int stageHeight = SmallestPowerOfTwoAtLeast(source.bottom - source.top);
  const int pitch = stageWidth * pixelBytes;
  std::uint8_t* current = block;
  std::uint8_t* other = block + static_cast<std::ptrdiff_t>(pitch) * stageHeight;
  auto repeatEdges = [&](int filledWidth, int filledHeight, int width, int height) {
    for (int y = 0; y < filledHeight; ++y) {
      std::uint8_t* row = current + static_cast<std::ptrdiff_t>(y) * pitch;
      for (int x = filledWidth; x < width; ++x) std::memcpy(row + x * pixelBytes, row + (filledWidth - 1) * pixelBytes, pixelBytes);
    }
    for (int y = filledHeight; y < height; ++y) {
      std::memcpy(current + static_cast<std::ptrdiff_t>(y) * pitch,
                  current + static_cast<std::ptrdiff_t>(filledHeight - 1) * pitch, static_cast<std::size_t>(pitch));
    }
  };
  const bool ownLevels = alphaImage == nullptr || alphaImage->MipCount >= image.MipCount;
  int width = stageWidth;
  int height = stageHeight;
  for (int n = 0; n < mips; ++n) {
    if (n > 0) {
      width = std::max(1, stageWidth >> n);
      height = std::max(1, stageHeight >> n);
    }
    const int step = (1 << n) - 1;
    const bool own = n == 0 || (ownLevels && n < image.MipCount && (source.left & step) == 0 &&
                                (source.top & step) == 0 && (source.left >> n) < std::max(1, image.Width >> n) &&
                                (source.top >> n) < std::max(1, image.Height >> n));
    if (own) {
      const standin::RECT rect = MipLevelRect(source, n, image.Width, image.Height);
      if (convert(n, current, pitch, rect) < 0) return -1;
      repeatEdges(std::min<int>(rect.right - rect.left, width), std::min<int>(rect.bottom - rect.top, height), width,
                  height);
    } else {
      // Only 16- and 32-bit texels can be halved; the levels of other
      // formats keep what they held rather than staging leftovers.
      if (BaseImage_HalfScaleBlt(&layout, other, pitch, current, pitch, 0, 0, 0, 0, std::max(1, stageWidth >> (n - 1)),
                                 std::max(1, stageHeight >> (n - 1))) < 0)
        return 0;
      std::swap(current, other);
    }
    if (upload(n, current, pitch) < 0) return -1;
  }
  return 0;
}

}  // namespace GameLib
