// Image files written from the screen or from graphs: the chosen part is
// mapped for the CPU and handed to the image savers, which write a
// temporary file and rename it over the target.
#include <cstring>

#include "DxBaseImage.h"
#include "DxGraphics.h"
#include "DxGraphicsName.h"
#include "DxLog.h"
#include "DxMemory.h"

namespace GameLib {

namespace {

// Saves a locked image by saver type; types without a saver write nothing.
int SaveByType(const char16_t* path, BASEIMAGE* image, int type, int jpegQuality, int pngLevel) {
  switch (type) {
    case DX_IMAGESAVETYPE_BMP: return BaseImage_SaveBmp(path, image);
    case DX_IMAGESAVETYPE_JPEG: return BaseImage_SaveJpeg(path, image, jpegQuality);
    case DX_IMAGESAVETYPE_PNG: return BaseImage_SavePng(path, image, pngLevel);
    // A single locked rectangle goes out here, so the two values that SaveWholeGraphAsDds fills
    // with its cube flag and level count are both zero.
    case DX_IMAGESAVETYPE_DDS: return BaseImage_SaveDds(path, image, 0, 0);
    default: return 0;
  }
}

// Locks the rectangle of `graph` (-1: the draw target), saves it and unlocks.
int SaveLockedRect(const standin::RECT& rect, int graph, const char* fileName, int type, int jpegQuality,
                   int pngLevel) {
  // The name is converted before the lock is taken, so a failed conversion can return with nothing
  // to unlock. The object must outlive the save, because wide() points into its own buffer.
  const ConvertedName name(fileName, GetCharCodeFormat(), CharFormat_Utf16LE);
  if (name.wide() == nullptr) return -1;
  BASEIMAGE locked{};
  // A graph is read from face 0 and mip level 0, while the draw target takes -1 for both.
  if (Graphics_LockForReading(rect, &locked, graph, graph == -1 ? -1 : 0, graph == -1 ? -1 : 0, 0) < 0) return -1;
  // The result is held until after the unlock, so a failed save releases the lock too.
  const int result = SaveByType(name.wide(), &locked, type, jpegQuality, pngLevel);
  Graphics_UnlockDrawTarget();
  return result < 0 ? -1 : 0;
}

// Also frees the array itself. `count` is the number of images created so far, not the array's
// size.
void FreeImages(BASEIMAGE* images, int count) {
  for (int i = 0; i < count; ++i) BaseImage_Free(&images[i]);
  DXFREE(images);
}

// Every face and mip level of a device graph into one DDS file.
int SaveWholeGraphAsDds(int graph, const GraphHandleData& data, const char* fileName) {
  const ConvertedName name(fileName, GetCharCodeFormat(), CharFormat_Utf16LE);
  if (name.wide() == nullptr) return -1;
  const int faces = data.image->desc.cubeMap != 0 ? 6 : 1;
  // A graph with a mip count of 0 or 1 still has its one base level. A cube map with 4 levels
  // gives 6 * 4 = 24 images.
  const int levels = data.image->mipLevels > 1 ? data.image->mipLevels : 1;
  const int count = faces * levels;
  auto* images = static_cast<BASEIMAGE*>(DXALLOC(sizeof(BASEIMAGE) * static_cast<std::size_t>(count)));
  if (images == nullptr) {
    AddLogTextUTF16(
        u"描画対象にできるグラフィックハンドル保存処理で使用する BASEIMAGE "
        u"構造体配列を保存するためのメモリの確保に失敗しました\n");
    return -1;
  }
  std::memset(images, 0, sizeof(BASEIMAGE) * static_cast<std::size_t>(count));
  int made = 0;
  // Levels run inside faces, so an image sits at face * levels + level: with 3 levels, face 2
  // level 1 is image 7.
  for (int face = 0; face < faces; ++face) {
    for (int level = 0; level < levels; ++level) {
      int width = 0;
      int height = 0;
      Graphics_MipLevelSize(data.width, data.height, level, &width, &height);
      BASEIMAGE locked{};
      // A failed lock needs no unlock; only the copies made so far are freed.
      if (Graphics_LockForReading(standin::RECT{0, 0, width, height}, &locked, graph, face, level, 0) < 0) {
        FreeImages(images, made);
        return -1;
      }
      BASEIMAGE& image = images[made];
      // The copy takes the locked image's colour format, which lets the rows below be copied as
      // plain bytes.
      if (BaseImage_CreateFromColorData(width, height, &image, &locked.ColorData) != 0) {
        AddLogTextUTF16(u"描画対象にできるグラフィックハンドル保存処理で使用するメモリの確保に失敗しました\n");
        Graphics_UnlockDrawTarget();
        FreeImages(images, made);
        return -1;
      }
      ++made;
      // Only the pixels of a row are copied, since the two images may have different pitches: 3
      // pixels of 4 bytes copy 12 bytes even where a row takes 16.
      const std::size_t rowBytes = static_cast<std::size_t>(width) * locked.ColorData.PixelBytes;
      for (int y = 0; y < height; ++y) {
        std::memcpy(static_cast<std::uint8_t*>(image.Pixels) + static_cast<std::ptrdiff_t>(y) * image.Pitch,
                    static_cast<const std::uint8_t*>(locked.Pixels) + static_cast<std::ptrdiff_t>(y) * locked.Pitch,
                    rowBytes);
      }
      Graphics_UnlockDrawTarget();
    }
  }
  // By now every level is copied and unlocked, so the file is written without holding the graph.
  const int result = BaseImage_SaveDds(name.wide(), images, faces == 6 ? 1 : 0, levels);
  FreeImages(images, made);
  return result;
}

}  // namespace

int SaveDrawScreenToFile(int x1, int y1, int x2, int y2, const char* fileName, int type, int jpegQuality,
                         int /*jpegSampling*/, int pngLevel) {
  if (fileName == nullptr) return -1;
  const GraphicsDrawStateRecord& s = GraphicsDrawState;
  // x2 and y2 are exclusive: a whole 640 x 480 target is 0, 0, 640, 480. Empty or reversed
  // rectangles are refused.
  if (x1 < 0 || x1 >= x2 || x2 > s.targetWidth || y1 < 0 || y1 >= y2 || y2 > s.targetHeight) return -1;
  return SaveLockedRect(standin::RECT{x1, y1, x2, y2}, -1, fileName, type, jpegQuality, pngLevel);
}

int SaveDrawScreenToJpegFile(int x1, int y1, int x2, int y2, const char* fileName, int quality, int sampling) {
  return SaveDrawScreenToFile(x1, y1, x2, y2, fileName, DX_IMAGESAVETYPE_JPEG, quality, sampling, 0);
}

int SaveGraphToFile(int graph, int x1, int y1, int x2, int y2, const char* fileName, int type, int jpegQuality,
                    int /*jpegSampling*/, int pngLevel) {
  const GraphHandleData* data = GetGraphHandleData(graph);
  if (data == nullptr || data->image == nullptr || fileName == nullptr) return -1;
  const bool whole = x1 == 0 && y1 == 0 && x2 == data->width && y2 == data->height;
  // Only the exact full rectangle of a device graph keeps its faces and mip levels; a part of it,
  // or a software graph, is saved as one image below.
  if (whole && type == DX_IMAGESAVETYPE_DDS && data->image->desc.deviceImage != 0) {
    return SaveWholeGraphAsDds(graph, *data, fileName);
  }
  if (x1 < 0 || x1 >= x2 || x2 > data->width || y1 < 0 || y1 >= y2 || y2 > data->height) return -1;
  return SaveLockedRect(standin::RECT{x1, y1, x2, y2}, graph, fileName, type, jpegQuality, pngLevel);
}

int SaveGraphToPngFile(int graph, int x1, int y1, int x2, int y2, const char* fileName, int compressionLevel) {
  // 80 and 1 merely fill the JPEG parameters, which a PNG save does not use.
  return SaveGraphToFile(graph, x1, y1, x2, y2, fileName, DX_IMAGESAVETYPE_PNG, 80, 1, compressionLevel);
}

}  // namespace GameLib
