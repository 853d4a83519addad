// What both back ends' texture uploads share: the record of a piece's
// device objects, the pieces a transfer meets, the bounds check of a source
// rectangle, the conversion of one face of an image into a texture's CPU
// layout, and the power-of-two sizes the mip staging rounds up to.
#pragma once

#include <cstddef>
#include <cstdint>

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

// Converts the rectangle `source` of face `face` of the image (with its
// alpha image, or null) into `dest` in the texture's layout. The
// transparent colour becomes alpha 0 only when asked, the texture has alpha
// bits and no alpha image comes along. The conversion's result.
inline int ConvertImageFaceToTexture(const BASEIMAGE& image, const BASEIMAGE* alphaImage, int face,
                                     const ColorData* textureColor, int transparent, std::uint32_t transparentColor,
                                     void* dest, int pitch, const standin::RECT& source) {
  const auto* pixels =
      static_cast<const std::uint8_t*>(image.Pixels) + static_cast<std::ptrdiff_t>(face) * image.Height * image.Pitch;
  const std::uint8_t* alphaPixels = nullptr;
  if (alphaImage != nullptr) {
    alphaPixels = static_cast<const std::uint8_t*>(alphaImage->Pixels) +
                  static_cast<std::ptrdiff_t>(face) * alphaImage->Height * alphaImage->Pitch;
  }
  const int transToAlpha = transparent != 0 && textureColor->AlphaWidth != 0 && alphaImage == nullptr ? 1 : 0;
  return ConvertPixelFormatBlt(dest, pitch, textureColor, pixels, image.Pitch, &image.ColorData, alphaPixels,
                               alphaImage != nullptr ? alphaImage->Pitch : 0,
                               alphaImage != nullptr ? &alphaImage->ColorData : nullptr, 0, 0, &source, transToAlpha,
                               transparentColor, 0, 0, 0);
}

// A blend graph's level is its blue channel. The Direct3D 9 stages that
// weigh a draw by it can only read a texture's alpha, and the plain blend
// graph multiplies by its alpha on both devices, so its texture carries the
// level in alpha as well. Works on 32-bit layouts with 8-bit channels.
inline void CopyBlendLevelToAlpha(const ColorData& layout, void* dest, int pitch, int width, int height) {
  const auto byteOf = [](std::uint32_t mask) {
    for (int i = 0; i < 4; ++i)
      if (mask == 0xFFu << (i * 8)) return i;
    return -1;
  };
  const int blue = byteOf(layout.BlueMask), alpha = byteOf(layout.AlphaMask);
  if (layout.PixelBytes != 4 || blue < 0 || alpha < 0) return;
  for (int y = 0; y < height; ++y) {
    auto* row = static_cast<std::uint8_t*>(dest) + static_cast<std::ptrdiff_t>(y) * pitch;
    for (int x = 0; x < width; ++x) row[x * 4 + alpha] = row[x * 4 + blue];
  }
}

// The smallest power of two not below `value` (1 for values up to 1).
inline int SmallestPowerOfTwoAtLeast(int value) {
  int p = 1;
  while (p < value) p <<= 1;
  return p;
}

}  // namespace GameLib
